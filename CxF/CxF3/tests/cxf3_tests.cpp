// Tests of the CxF3 binding: reading real documents and fixtures, the reading rules and
// their codes, the simple value types, the writer's text, the extension schemas and the
// Argyll peer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "cxf3_core.h"
#include "cxf3_qd.h"
#include "cxf3_sic.h"

namespace fs = std::filesystem;
using lmx::elmx_error;

namespace {

// Namespaces are matched by their whole name, so these strings have to equal what the binding
// expects. The prefix in front is free, as the "other prefix" and "default namespace" cases below
// show.
const std::string kCore = "http://colorexchangeformat.com/CxF3-core";
const std::string kSic = "http://colorexchangeformat.com/CxF3-SpotInkCharacterisationV3";
const std::string kQd = "http://colorexchangeformat.com/CxF3-VelmoraLive_V1";

// Opened in binary so that line ends are not translated and two files can be compared byte for
// byte. A file that cannot be opened gives an empty string instead of an error, so callers see a
// mismatch rather than an exception.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string TempDir() {
    std::string t = std::string(QX_TEST_TMP_DIR) + "/cxf3XXXXXX";
    // mkdtemp replaces the six X in place and returns a pointer into t, so it needs the writable
    // buffer, and the path has to be copied before t goes out of scope.
    char* d = ::mkdtemp(t.data());
    return d ? std::string(d) : std::string(QX_TEST_TMP_DIR);
}

// Passes the length along with the pointer, so a document may hold zero bytes, which the damaged
// documents near the end rely on. The object is not cleared first: what it already holds can
// change the result, as the second reading of a Width shows.
template <class T>
elmx_error Read(T& obj, const std::string& doc, lmx::ErrorDetails* d = nullptr) {
    return obj.UnmarshalFromMemory(doc.data(), doc.size(), d);
}

// A document whose root is `root` in the core namespace (prefix cc) holding `body`.
std::string Doc(const std::string& root, const std::string& attrs, const std::string& body) {
    // The attributes and the body go in as raw markup, so callers escape what they need to. Empty
    // attributes add no blank. Doc("CxF", "", "") gives a start tag with the one namespace
    // declaration, directly followed by the end tag, not a self-closed element.
    return "<cc:" + root + " xmlns:cc=\"" + kCore + "\"" + (attrs.empty() ? "" : " " + attrs) + ">" + body + "</cc:" +
           root + ">";
}

// ---------------------------------------------------------------------------------------
// Real inputs: every document of the independent implementation's test suite reads, and
// reads back the same after our writer has written it.

TEST(Cxf3RealInputs, ReadWriteReadGivesTheSameTree) {
    fs::path dir = fs::path(QX_TESTDATA_DIR) / "cxf3" / "colour-cxf";
    // Counts the documents really read. Without the lower limit after the loop, a folder with no
    // matching file would let the test pass with nothing checked.
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() != ".cxf") continue;
        ++files;
        SCOPED_TRACE(e.path().filename().string());
        // Starts at a value that is not success, so a constructor that left the code alone could
        // not pass for a good reading. The constructor has no return value, which is why the code
        // comes back through a pointer.
        elmx_error code = -1;
        lmx::ErrorDetails d;
        cc::CxF first(cc::CxF::ConstructFromFile, e.path().string(), &code, &d);
        ASSERT_EQ(code, 0) << d.item << " line " << d.xml_line;
        EXPECT_EQ(d.code, 0);
        // After a good reading the details hold their initial values, so the program file is this
        // placeholder text and not a source path.
        EXPECT_STREQ(d.program_file, "(not set)");
        std::string text;
        ASSERT_EQ(first.MarshalToString(text), 0);
        cc::CxF second(cc::CxF::ConstructFromString, text, &code);
        ASSERT_EQ(code, 0) << text;
        // Compares the two object trees and not the file texts, because the writer has its own
        // layout and number forms and need not reproduce the input's bytes.
        EXPECT_TRUE(first == second);
        // Writing is stable: the second write gives the same text.
        std::string again;
        ASSERT_EQ(second.MarshalToString(again), 0);
        EXPECT_EQ(text, again);
    }
    EXPECT_GE(files, 10);
}

TEST(Cxf3RealInputs, ContentAsRead) {
    fs::path dir = fs::path(QX_TESTDATA_DIR) / "cxf3" / "colour-cxf";
    elmx_error code = -1;
    cc::CxF spectra(cc::CxF::ConstructFromFile, (dir / "spectral_data_boundaries.cxf").string(), &code);
    ASSERT_EQ(code, 0);
    const cc::Object& first = spectra.FindResources()->FindObjectCollection()->GetObject(0);
    EXPECT_EQ(first.GetId(), u"extreme1");
    const cc::inner_ColorValues& item = first.FindColorValues()->GetItems(0);
    // The index has to be checked before the pointer is fetched: the alternatives share one item,
    // and the Find functions give null for an alternative that is not the present one.
    ASSERT_EQ(item.Index(), cc::inner_ColorValues::kReflectanceSpectrum);
    const cc::ReflectanceSpectrum* rs = item.FindReflectanceSpectrum();
    ASSERT_NE(rs, nullptr);
    EXPECT_EQ(rs->GetStartWL(), 360);
    ASSERT_EQ(rs->CountValue(), 41u);
    EXPECT_DOUBLE_EQ(rs->GetValueAt(0), 2.95);
    EXPECT_DOUBLE_EQ(rs->GetValueAt(4), -0.09);

    cc::CxF strings(cc::CxF::ConstructFromFile, (dir / "string_edge_cases.cxf").string(), &code);
    ASSERT_EQ(code, 0);
    const cc::FileInformation* fi = strings.FindFileInformation();
    // Both flags start false and are set only inside the loop, so a tag that is absent fails the
    // test just as a wrong value does. The order of the tags in the document does not matter.
    bool tab = false, unicode = false;
    for (std::size_t i = 0; i < fi->CountTag(); ++i) {
        if (fi->GetTag(i).GetName() == u"Tab\tChar") tab = fi->GetTag(i).GetValue() == u"Value\twith\ttabs";
        // The character lies above U+FFFF and therefore takes two UTF-16 units. Searching for the
        // whole literal checks that both halves arrived next to each other and in order.
        if (fi->GetTag(i).GetName() == u"Unicode") unicode = fi->GetTag(i).GetValue().find(u"\U0001F3A8") != std::u16string::npos;
    }
    EXPECT_TRUE(tab);
    EXPECT_TRUE(unicode);

    cc::CxF custom(cc::CxF::ConstructFromFile, (dir / "custom_resources.cxf").string(), &code);
    ASSERT_EQ(code, 0);
    const cc::CustomResources* cr = custom.FindCustomResources();
    ASSERT_NE(cr, nullptr);
    ASSERT_EQ(cr->Size(), 5u);
    // The element name keeps the prefix written in the document, while the namespace is stored
    // beside it in resolved form. Code that looks for an extension by name alone depends on the
    // prefix its author chose.
    EXPECT_EQ(cr->Get(0).GetElement().name, "custom:VendorExtension");
    EXPECT_EQ(cr->Get(0).GetElement().ns, "http://example.com/custom-namespace");
    // The fragment reads on its own through its namespace context.
    lmx::c_xml_reader_memory r(cr->Get(1).GetElement());
    ASSERT_EQ(r.NextElement(), 0);
    EXPECT_EQ(r.CurrentUri(), "http://vendor.example.com/extensions");
    EXPECT_EQ(r.CurrentLocal(), "ProprietaryData");
}

TEST(Cxf3RealInputs, SharedFolderCopiesMatch) {
    // The committed copies are those of the shared sample folder, when it is there.
    fs::path shared = fs::path(QX_SHARED_TESTDATA_DIR) / "cxf3";
    // The shared folder is optional, so its absence skips the test instead of failing it.
    if (!fs::exists(shared)) GTEST_SKIP() << "no shared sample folder";
    for (const auto& e : fs::directory_iterator(shared)) {
        if (e.path().extension() != ".cxf") continue;
        // The comparison runs from the shared folder to the committed copies, so a shared file
        // with no committed copy shows up as a difference, because ReadFile gives an empty text
        // for it. An extra committed file is not noticed.
        EXPECT_EQ(ReadFile(e.path()), ReadFile(fs::path(QX_TESTDATA_DIR) / "cxf3" / "colour-cxf" / e.path().filename()));
    }
}

// ---------------------------------------------------------------------------------------
// Reading rules: codes and details.

struct ReadCase {
    // Printed with each failed check, since the cases run in one loop and share the same source
    // lines.
    const char* what;
    // Hides the type of the object being read, so that cases for different classes fit into one
    // table.
    std::function<elmx_error(const std::string&, lmx::ErrorDetails*)> read;
    std::string doc;
    elmx_error code;
    // Left empty when the case says nothing about the item; the loops then skip that comparison,
    // so an empty string here does not demand an empty item.
    std::string item;
};

// Builds a function that reads into a fresh T on each call and then drops it. The cases therefore
// cannot influence each other, and just the code and the details come out.
template <class T>
std::function<elmx_error(const std::string&, lmx::ErrorDetails*)> As() {
    return [](const std::string& doc, lmx::ErrorDetails* d) {
        T obj;
        return Read(obj, doc, d);
    };
}

std::string Lab(const std::string& attrs, const std::string& body) { return Doc("ColorCIELab", attrs, body); }

TEST(Cxf3Reading, CodesAndItems) {
    const std::string cs = "ColorSpecification=\"CS\"";
    // Builds nested entities: a0 is 16 characters and each later one repeats its predecessor ten
    // times. By a7 that is 16 times 10 to the seventh, or 160 million characters, from a document
    // of well under a thousand bytes. The reader has to stop the expansion with 33.
    std::string bomb = "<!DOCTYPE cc:CxF [<!ENTITY a0 \"xxxxxxxxxxxxxxxx\">";
    for (int i = 1; i < 8; ++i) {
        bomb += "<!ENTITY a" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) bomb += "&a" + std::to_string(i - 1) + ";";
        bomb += "\">";
    }
    bomb += "]>" + Doc("CxF", "", "<cc:FileInformation><cc:Comment>&a7;</cc:Comment></cc:FileInformation>");
    // The codes follow the kind of mismatch. A root of another name or namespace gives 16, an
    // unknown attribute 39, and a missing mandatory attribute 25 with the type's name as the item.
    // A child that is not the one required next gives 21 and names the child found. Content left
    // over after the last permitted child gives 10 and names the parent. Errors in a value name
    // the element or attribute that holds it.
    const std::vector<ReadCase> cases = {
        {"other prefix", As<cc::CxF>(), "<x:CxF xmlns:x=\"" + kCore + "\"/>", 0, ""},
        {"default namespace", As<cc::CxF>(), "<CxF xmlns=\"" + kCore + "\"></CxF>", 0, ""},
        {"no namespace", As<cc::CxF>(), "<CxF/>", 16, "CxF"},
        {"other namespace", As<cc::CxF>(), "<x:CxF xmlns:x=\"urn:other\"/>", 16, "x:CxF"},
        {"letter case", As<cc::CxF>(), "<cc:cxf xmlns:cc=\"" + kCore + "\"/>", 16, "cc:cxf"},
        {"empty input", As<cc::CxF>(), "", 34, ""},
        {"only a comment", As<cc::CxF>(), "<?xml version=\"1.0\"?><!-- nothing -->", 34, ""},
        {"not XML", As<cc::CxF>(), "this is not XML", 5, ""},
        {"cut short", As<cc::CxF>(), "<cc:CxF xmlns:cc=\"" + kCore + "\"><cc:Resources>", 34, ""},
        {"bad end tag", As<cc::CxF>(), "<cc:CxF xmlns:cc=\"" + kCore + "\"><cc:Resources></cc:CxF>", 12, ""},
        {"order", As<cc::CxF>(), Doc("CxF", "", "<cc:Resources/><cc:FileInformation/>"), 10, "cc:CxF"},
        {"repeated", As<cc::CxF>(), Doc("CxF", "", "<cc:Resources/><cc:Resources/>"), 10, "cc:CxF"},
        {"unknown attribute", As<cc::CxF>(), Doc("CxF", "version=\"3\"", ""), 39, "version"},
        {"xml attribute", As<cc::CxF>(), Doc("CxF", "xml:lang=\"en\"", ""), 39, "xml:lang"},
        {"schema location passes", As<cc::CxF>(),
         Doc("CxF", "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"a b\"", ""), 0, ""},
        {"empty collection", As<cc::ObjectCollection>(), Doc("ObjectCollection", "", ""), 32, "cc:ObjectCollection"},
        {"collection first child", As<cc::ObjectCollection>(), Doc("ObjectCollection", "", "<cc:Comment/>"), 21, "cc:Comment"},
        {"object without Id", As<cc::Object>(),
         Doc("Object", "ObjectType=\"T\" Name=\"N\"", "<cc:CreationDate>2014-07-01T12:00:00Z</cc:CreationDate>"), 25, "Object"},
        {"object without date", As<cc::Object>(), Doc("Object", "ObjectType=\"T\" Name=\"N\" Id=\"1\"", "<cc:Comment>c</cc:Comment>"), 21, "cc:Comment"},
        {"date without time", As<cc::CreationDate>(), Doc("CreationDate", "", "2014-07-01"), 35, "cc:CreationDate"},
        {"Lab ok", As<cc::ColorCIELab>(), Lab(cs, "<cc:L>120</cc:L><cc:A>-300</cc:A><cc:B>450</cc:B>"), 0, ""},
        {"Lab L below 0", As<cc::ColorCIELab>(), Lab(cs, "<cc:L>-0.01</cc:L><cc:A>0</cc:A><cc:B>0</cc:B>"), 37, "cc:L"},
        {"Lab NaN L", As<cc::ColorCIELab>(), Lab(cs, "<cc:L>NaN</cc:L><cc:A>0</cc:A><cc:B>0</cc:B>"), 37, "cc:L"},
        {"Lab order", As<cc::ColorCIELab>(), Lab(cs, "<cc:L>1</cc:L><cc:B>0</cc:B><cc:A>0</cc:A>"), 21, "cc:B"},
        {"Lab no spec", As<cc::ColorCIELab>(), Lab("", "<cc:L>1</cc:L><cc:A>0</cc:A><cc:B>0</cc:B>"), 25, "ColorCIELab"},
        {"Lab prefixed attribute", As<cc::ColorCIELab>(), Lab(cs + " cc:Name=\"x\"", "<cc:L>1</cc:L>"), 39, "cc:Name"},
        {"Lab text between", As<cc::ColorCIELab>(), Lab(cs, "<cc:L>1</cc:L>text<cc:A>0</cc:A><cc:B>0</cc:B>"), 21, ""},
        {"Lab left over", As<cc::ColorCIELab>(), Lab(cs, "<cc:L>1</cc:L><cc:A>0</cc:A><cc:B>0</cc:B><cc:B>0</cc:B>"), 10, "cc:ColorCIELab"},
        {"Lab value with child", As<cc::ColorCIELab>(), Lab(cs, "<cc:L>1<cc:x/></cc:L>"), 29, "cc:L"},
        {"LCh hue 360.5", As<cc::ColorCIELCh>(), Doc("ColorCIELCh", cs, "<cc:L>1</cc:L><cc:C>1</cc:C><cc:H>360.5</cc:H>"), 36, "cc:H"},
        {"xyY x INF", As<cc::ColorCIExyY>(), Doc("ColorCIExyY", cs, "<cc:x>INF</cc:x><cc:y>0</cc:y><cc:Y>1</cc:Y>"), 36, "cc:x"},
        {"emissive root for XYZ", As<cc::ColorCIEXYZ>(), Doc("ColorEmissiveCIEXYZ", cs, ""), 16, "cc:ColorEmissiveCIEXYZ"},
        {"CMYK black 100.5", As<cc::ColorCMYK>(),
         Doc("ColorCMYK", cs, "<cc:Cyan>0</cc:Cyan><cc:Magenta>0</cc:Magenta><cc:Yellow>0</cc:Yellow><cc:Black>100.5</cc:Black>"), 36, "cc:Black"},
        {"RGB 40000", As<cc::ColorRGB>(), Doc("ColorRGB", cs, "<cc:R>40000</cc:R>"), 36, "cc:R"},
        {"RGB blanks", As<cc::ColorRGB>(), Doc("ColorRGB", cs, "<cc:R> 12 </cc:R><cc:G>-5</cc:G><cc:B>0</cc:B>"), 0, ""},
        {"density status blank", As<cc::ColorDensity>(),
         Doc("ColorDensity", cs, "<cc:Density>1</cc:Density><cc:Status> T</cc:Status><cc:Filter>A</cc:Filter>"), 38, "cc:Status"},
        {"spectrum commas", As<cc::ReflectanceSpectrum>(), Doc("ReflectanceSpectrum", cs, "0.1,0.2"), 35, "cc:ReflectanceSpectrum"},
        {"spectrum StartWL 350", As<cc::ReflectanceSpectrum>(), Doc("ReflectanceSpectrum", cs + " StartWL=\"350\"", "0.1"), 37, "StartWL"},
        {"spectrum StartWL 380.0", As<cc::ReflectanceSpectrum>(), Doc("ReflectanceSpectrum", cs + " StartWL=\"380.0\"", "0.1"), 35, "StartWL"},
        {"spectrum no spec", As<cc::ReflectanceSpectrum>(), Doc("ReflectanceSpectrum", "StartWL=\"380\"", "0.1"), 25, "ReflectanceSpectrum"},
        {"custom spectrum no point", As<cc::CustomSpectrum>(), Doc("CustomSpectrum", cs, "<cc:Comment/>"), 21, "cc:Comment"},
        {"illuminant d65", As<cc::Illuminant>(), Doc("Illuminant", "", "d65"), 38, "cc:Illuminant"},
        {"SPD list zero", As<cc::CustomIlluminant>(), Doc("CustomIlluminant", "", "<cc:SPDList>1 0 2</cc:SPDList>"), 37, "cc:SPDList"},
        {"WLStart too big", As<cc::CustomIlluminant>(), Doc("CustomIlluminant", "WLStart=\"40000\"", ""), 36, "WLStart"},
        {"observer 2_degree", As<cc::Observer>(), Doc("Observer", "", "2_degree"), 38, "cc:Observer"},
        {"observer angle 10.0", As<cc::Observer>(), Doc("Observer", "Angle=\"10.0\"", "2_Degree"), 35, "Angle"},
        {"width without units", As<cc::Width>(), Doc("Width", "", "2"), 25, "Width"},
        {"empty opacity", As<cc::Opacity>(), Doc("Opacity", "", ""), 35, "cc:Opacity"},
        {"attribute twice", As<cc::Width>(), "<cc:Width xmlns:cc=\"" + kCore + "\" Units=\"a\" Units=\"b\">1</cc:Width>", 3, ""},
        {"BRDF azimuth first", As<cc::BRDFAngle>(),
         Doc("BRDFAngle", "Notation=\"n\"", "<cc:IlluminationAngle>1</cc:IlluminationAngle><cc:Azimuth>1</cc:Azimuth>"), 21, "cc:Azimuth"},
        {"geometry unknown child", As<cc::GeometryChoice>(), Doc("GeometryChoice", "", "<cc:Foo/>"), 31, "cc:Foo"},
        {"geometry empty text", As<cc::GeometryChoice>(), Doc("GeometryChoice", "", "<cc:UnknownGeometry></cc:UnknownGeometry>"), 20, "cc:UnknownGeometry"},
        {"geometry two alternatives", As<cc::GeometryChoice>(),
         Doc("GeometryChoice", "", "<cc:SphereGeometry>Diffuse</cc:SphereGeometry><cc:SphereGeometry>Diffuse</cc:SphereGeometry>"), 10, "cc:GeometryChoice"},
        {"profile parameter name ab", As<cc::Profile>(),
         Doc("Profile", "Id=\"p\" Direction=\"Profile_Input\"",
             "<cc:ProfileChoice><cc:ProfileURI>x</cc:ProfileURI></cc:ProfileChoice><cc:Parameters><cc:Name>ab</cc:Name></cc:Parameters>"), 19, "cc:Name"},
        {"integer value too big", As<cc::Profile>(),
         Doc("Profile", "Id=\"p\" Direction=\"Profile_Input\"",
             "<cc:ProfileChoice><cc:ProfileURI>x</cc:ProfileURI></cc:ProfileChoice><cc:Parameters><cc:Name>a</cc:Name>"
             "<cc:ValueChoice><cc:IntegerValue>2147483648</cc:IntegerValue></cc:ValueChoice></cc:Parameters>"), 36, "cc:IntegerValue"},
        {"profile direction case", As<cc::Profile>(), Doc("Profile", "Id=\"p\" Direction=\"profile_input\"", ""), 38, "Direction"},
        {"profile type item", As<cc::Profile>(), Doc("Profile", "Id=\"p\"", ""), 25, "ProfileType"},
        {"nil density with text", As<cc::Colorant>(),
         Doc("Colorant", "Name=\"c\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"", "<cc:Density xsi:nil=\"true\">1.2</cc:Density><cc:Value>1</cc:Value>"), 10, "cc:Density"},
        {"nil density", As<cc::Colorant>(),
         Doc("Colorant", "Name=\"c\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"", "<cc:Density xsi:nil=\"1\"/><cc:Value>1</cc:Value>"), 0, ""},
        {"colorant no value", As<cc::Colorant>(), Doc("Colorant", "Name=\"c\"", "<cc:PartNumber>p</cc:PartNumber>"), 21, "cc:Colorant"},
        {"core element in custom resources", As<cc::CustomResources>(), Doc("CustomResources", "", "<x:a xmlns:x=\"urn:x\"/><cc:Comment/>"), 10, "cc:CustomResources"},
        {"colour values without alternative", As<cc::ColorValues>(), Doc("ColorValues", "", "<cc:ColorRGB/>"), 21, "cc:ColorRGB"},
        {"empty colour values", As<cc::ColorValues>(), Doc("ColorValues", "", ""), 0, ""},
        {"spot colour empty name", As<cc::SpotColor>(), Doc("SpotColor", "", "<cc:Name/><cc:Percentage>10</cc:Percentage>"), 20, "cc:Name"},
        {"spot colour type root", As<cc::SpotColor>(), Doc("SpotColorType", "", ""), 16, "cc:SpotColorType"},
        {"dE2000 without LRatio", As<cc::DeltaCIELab>(),
         Doc("DeltaCIELab", cs + " StandardRef=\"s\"", "<cc:dE2000>1</cc:dE2000>"), 25, "DE2000Type"},
        {"delta value comma", As<cc::DeltaCustom>(),
         Doc("DeltaCustom", cs + " StandardRef=\"s\"", "<cc:DeltaValue Label=\"a\">1,5</cc:DeltaValue>"), 35, "cc:DeltaValue"},
        {"undefined entity", As<cc::CxF>(), Doc("CxF", "", "&nope;"), 41, ""},
        {"external entity", As<cc::CxF>(),
         "<!DOCTYPE cc:CxF [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>" + Doc("CxF", "", "<cc:FileInformation><cc:Comment>&e;</cc:Comment></cc:FileInformation>"),
         17, ""},
        {"entity expansion", As<cc::CxF>(), bomb, 33, ""},
        {"bad bytes", As<cc::CxF>(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + Doc("CxF", "", "<cc:FileInformation><cc:Comment>\xff\xfe</cc:Comment></cc:FileInformation>"), 15, ""},
        {"unknown encoding", As<cc::CxF>(), "<?xml version=\"1.0\" encoding=\"X-NONE\"?>" + Doc("CxF", "", ""), 6, ""},
    };
    // The returned code and the recorded one are checked separately, as they reach the caller by
    // different ways. For failures the record must also carry the fixed program file text and a
    // document line of at least 1, even when the input is empty.
    for (const ReadCase& c : cases) {
        lmx::ErrorDetails d;
        elmx_error code = c.read(c.doc, &d);
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_EQ(d.code, c.code) << c.what;
        if (!c.item.empty()) { EXPECT_EQ(d.item, c.item) << c.what; }
        if (c.code) {
            EXPECT_STREQ(d.program_file, "CxF/CxF3/./CxF3.cpp") << c.what;
            EXPECT_GE(d.xml_line, 1) << c.what;
        }
    }
}

TEST(Cxf3Reading, FileEntries) {
    lmx::ErrorDetails d;
    // The marks show that a file which cannot be opened leaves the caller's record untouched. The
    // code 1 therefore comes back through the code pointer alone, and d must not be consulted for
    // it.
    d.item = "kept";
    d.code = 99;
    elmx_error code = -1;
    cc::CxF root(cc::CxF::ConstructFromFile, "/nonexistent/dir/file.cxf", &code, &d);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(d.item, "kept");
    EXPECT_EQ(d.code, 99);
    EXPECT_FALSE(root.HasResources());
    cc::CxF wide(cc::CxF::ConstructFromWideFile, u"/nonexistent/\u00e9.cxf", &code);
    EXPECT_EQ(code, 1);
    // A folder is no document: it cannot be opened as one (its stream reports a size of
    // 2^63 - 1, which must not become an allocation).
    const std::string folder = TempDir();
    cc::CxF fromFolder(cc::CxF::ConstructFromFile, folder, &code, &d);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(d.code, 99);
    // Removes the folder only if it is empty, which it is, since the failed reading puts nothing
    // into it.
    fs::remove(folder);
    lmx::c_any_info emptyFragment;
    // A fragment with namespace bindings but no text is treated like an empty document: the
    // bindings alone give the parser no root element, so the code is 34 as for empty memory.
    emptyFragment.namespaces = {{"cc", kCore}};
    EXPECT_EQ(root.UnmarshalFromCaptured(emptyFragment), 34);
    EXPECT_EQ(root.UnmarshalFromMemory("", 0), 34);
    // A successful read gives the initial details.
    lmx::ErrorDetails ok;
    // A stale error is put in first, so the checks that follow prove that success resets the
    // record rather than leaving it as it was. This differs from the failed opening above, where
    // the record is kept.
    ok.code = 5;
    EXPECT_EQ(root.UnmarshalFromString(Doc("CxF", "", ""), &ok), 0);
    EXPECT_EQ(ok.code, 0);
    EXPECT_EQ(ok.item, "");
    EXPECT_STREQ(ok.program_file, "(not set)");
    EXPECT_EQ(ok.program_line, -1);
    EXPECT_EQ(ok.xml_line, -1);
}

TEST(Cxf3Reading, ErrorLineAndPartialTree) {
    std::string doc = Doc("ObjectCollection", "",
                          "\n<cc:Object ObjectType=\"a\" Name=\"n\" Id=\"1\"><cc:CreationDate>2014-07-01T12:00:00Z</cc:CreationDate></cc:Object>"
                          "\n<cc:Object ObjectType=\"a\" Name=\"n\" Id=\"2\">\n<cc:CreationDate>bad</cc:CreationDate></cc:Object>");
    cc::ObjectCollection oc;
    lmx::ErrorDetails d;
    EXPECT_EQ(Read(oc, doc, &d), 35);
    EXPECT_EQ(d.item, "cc:CreationDate");
    EXPECT_EQ(d.xml_line, 4);
    EXPECT_EQ(oc.CountObject(), 2u);  // the failed item stays in the discarded tree
    // The second object was appended before its children were read, and its date did not parse, so
    // the member stays unset although the object itself exists.
    EXPECT_FALSE(oc.GetObject(1).IsSetCreationDate());
}

TEST(Cxf3Reading, HugeTextNodeIsRefused) {
    std::string doc = "<cc:CxF xmlns:cc=\"" + kCore + "\"><cc:FileInformation><cc:Comment>";
    // Adds 100 MiB of plain character data, that is 104857600 bytes in a single text node. The
    // refusal names the element that holds the text, not the root.
    doc.append(std::size_t(100) << 20, 'x');
    doc += "</cc:Comment></cc:FileInformation></cc:CxF>";
    cc::CxF root;
    lmx::ErrorDetails d;
    EXPECT_EQ(Read(root, doc, &d), 29);
    EXPECT_EQ(d.item, "cc:Comment");
}

// Every captured extension element keeps the namespace bindings in scope. A small
// document with many bindings on the root and many extension elements would make that
// copy quadratic in the input; the reader stops it with 29 at the capture that passes
// the bound.
TEST(Cxf3Reading, ManyBindingsTimesManyCapturesAreBounded) {
    std::string doc = "<cc:CxF xmlns:cc=\"" + kCore + "\"";
    // With 1100 extra bindings on the root and 1000 captured elements, full copies would come to
    // about 1.1 million bindings from a short document. Neither number is extreme alone; the
    // product is what the bound is about.
    for (int i = 0; i < 1100; ++i) doc += " xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"";
    doc += "><cc:CustomResources>";
    for (int i = 0; i < 1000; ++i) doc += "<p1:x/>";
    doc += "</cc:CustomResources></cc:CxF>";
    cc::CxF root;
    lmx::ErrorDetails d;
    EXPECT_EQ(Read(root, doc, &d), 29);
    EXPECT_EQ(d.item, "p1:x");
    // The container and the captures made before the stop remain in the tree, and fewer than 1000
    // of them shows that the reader gave up midway and not after the last one.
    ASSERT_NE(root.FindCustomResources(), nullptr);
    EXPECT_LT(root.FindCustomResources()->Size(), 1000u);
}

TEST(Cxf3Reading, GroupsKeepDocumentOrder) {
    const std::string cs = "ColorSpecification=\"CS\"";
    const std::string lab = "<cc:ColorCIELab " + cs + "><cc:L>1</cc:L><cc:A>0</cc:A><cc:B>0</cc:B></cc:ColorCIELab>";
    const std::string ccs = "<cc:CustomColorSpace Name=\"n\" " + cs + "><cc:Value Label=\"a\">1</cc:Value></cc:CustomColorSpace>";
    cc::ColorValues v;
    // The spectrum stands between two Lab values on purpose. Grouping by kind would give two
    // items, while document order needs three, with the indexes 6, 0 and 6.
    ASSERT_EQ(Read(v, Doc("ColorValues", "", lab + "<cc:ReflectanceSpectrum " + cs + ">0.5</cc:ReflectanceSpectrum>" + lab)), 0);
    ASSERT_EQ(v.CountItems(), 3u);
    EXPECT_EQ(v.GetItems(0).Index(), 6);
    EXPECT_EQ(v.GetItems(1).Index(), 0);
    EXPECT_EQ(v.GetItems(2).Index(), 6);
    cc::ColorValues runs;
    // Neighbouring custom colour spaces share one item as a list, and another kind in between ends
    // the run. Three, a Lab value and one more therefore give items with counts 3, 0 and 1, not
    // five items.
    ASSERT_EQ(Read(runs, Doc("ColorValues", "", ccs + ccs + ccs + lab + ccs)), 0);
    ASSERT_EQ(runs.CountItems(), 3u);
    EXPECT_EQ(runs.GetItems(0).CountCustomColorSpace(), 3u);
    EXPECT_EQ(runs.GetItems(1).CountCustomColorSpace(), 0u);
    EXPECT_EQ(runs.GetItems(2).CountCustomColorSpace(), 1u);
    // Selecting another alternative destroys the present one.
    cc::inner_ColorValues& item = runs.GetItems(0);
    // A plain Get call changes the object here: it selects the Lab alternative and drops the three
    // colour spaces. Use the Find functions to look at an item without altering it.
    item.GetColorCIELab();
    EXPECT_EQ(item.Index(), cc::inner_ColorValues::kColorCIELab);
    EXPECT_EQ(item.CountCustomColorSpace(), 0u);
    item.GetColorCIELab(); // already present: kept
    EXPECT_FALSE(item.FindColorCIELab()->IsSetL());
    cc::inner_ColorValues list;
    list.AppendNewPrivateSpectrum();
    // A list alternative exists only as long as it has entries, so erasing the last one leaves the
    // item with no alternative chosen.
    list.ErasePrivateSpectrum(0);
    EXPECT_EQ(list.Index(), cc::inner_ColorValues::kNone);
    // The growing item access appends empty items.
    cc::ColorValues grow;
    // Asking for index 4 of an empty list creates the items 0 to 4, so the count becomes 5. An
    // item made this way has no alternative and reports 17.
    grow.GetItems(4);
    EXPECT_EQ(grow.CountItems(), 5u);
    EXPECT_EQ(grow.GetItems(4).Index(), 17);
}

// ---------------------------------------------------------------------------------------
// Simple value types and enumeration sets.

struct TypeCase {
    // Narrow text in UTF-8; Apply converts it to UTF-16 before the specification sees it.
    std::string text;
    elmx_error code;
};

// Checks one value type in isolation. The reader gets empty input because it is not asked to parse
// anything: it supplies the item name and takes the error record. The optional item pointer lets a
// caller see which name the record holds after a failure.
template <class T>
elmx_error Apply(const lmx::ValueSpecification<T>& spec, const std::string& text, lmx::ct_value<T>& h,
                 std::string* item = nullptr) {
    lmx::c_xml_reader_memory r("", 0);
    r.SetItem("cc:Test");
    elmx_error c = lmx::ApplySpecification(r, lmx::ToUtf16(text), h, spec, true);
    if (item) *item = r.GetErrorDetails().item;
    return c;
}

// Runs the texts in order, each with its own holder and its own reader. The item is compared for
// failures only, where the error record must name what was being read.
template <class T>
void CheckType(const char* name, const lmx::ValueSpecification<T>& spec, const std::vector<TypeCase>& cases) {
    for (const auto& c : cases) {
        lmx::ct_value<T> h;
        std::string item;
        EXPECT_EQ(Apply(spec, c.text, h, &item), c.code) << name << " [" << c.text << "]";
        if (c.code) { EXPECT_EQ(item, "cc:Test"); }
    }
}

TEST(Cxf3SimpleTypes, ChecksAndCodes) {
    CheckType("RealValue", cc::vs::RealValue,
              {{" 12.5 ", 0}, {"1e5", 0}, {".5", 0}, {"5.", 0}, {"-0.0", 0}, {"NaN", 0}, {"INF", 0}, {".", 35}, {"1e", 35},
               {"1,5", 35}, {"inf", 35}, {"+INF", 35}, {"", 35}});
    // Minus infinity is a well-formed number, so it fails on its range with 37 and not as bad text
    // with 35. NaN is not at or above any limit and ends with the same code.
    CheckType("NonNegativeRealValue", cc::vs::NonNegativeRealValue, {{"0", 0}, {"-0.0001", 37}, {"-INF", 37}, {"NaN", 37}, {"INF", 0}});
    // The code tells which bound was broken: above the upper one gives 36, below the lower one 37.
    // NaN satisfies neither comparison, and 37 is the code fixed for it.
    CheckType("PercentValue", cc::vs::PercentValue, {{"0", 0}, {"100", 0}, {"100.0001", 36}, {"INF", 36}, {"NaN", 37}});
    CheckType("HueAngleValue", cc::vs::HueAngleValue, {{"360", 0}, {"360.5", 36}, {"-1", 37}});
    CheckType("UnitIntervalValue", cc::vs::UnitIntervalValue, {{"1", 0}, {"1.01", 36}, {"-0.1", 37}});
    // "-1" has to give 37 although the value is held in an unsigned 16-bit integer. If the sign
    // were lost in a conversion, the number would turn into a large one and be reported as 36.
    CheckType("StartWavelengthValue", cc::vs::StartWavelengthValue,
              {{"360", 0}, {"+0380", 0}, {"400", 0}, {"359", 37}, {"401", 36}, {"-1", 37}, {"380.0", 35}, {"380.5", 35}});
    // A number that is too large for the type is a range error and not a parse error, so 32768
    // gives 36 and -32769 gives 37, each one step outside the limits. Leading zeros do not count
    // towards the size.
    CheckType("ShortValue", cc::vs::ShortValue, {{"-32768", 0}, {"00032767", 0}, {"32768", 36}, {"-32769", 37}, {"+10", 0}, {"10.0", 35}});
    CheckType("IntValue", cc::vs::IntValue, {{"2147483647", 0}, {"2147483648", 36}, {"-2147483649", 37}, {"+5", 0}, {" 7 ", 0}, {"5.0", 35}});
    CheckType("IntegerText", cc::vs::IntegerText, {{"7", 0}, {"+7", 0}, {"-0", 0}, {"123456789012345678901234567890", 0}, {"7.0", 35}, {"0x7", 35}});
    CheckType("BooleanValue", cc::vs::BooleanValue, {{"true", 0}, {"false", 0}, {"1", 0}, {"0", 0}, {"True", 35}, {"yes", 35}});
    // Only the shape of the text is checked: month 13 and day 45 pass, so code that uses the parts
    // must not take them for a real calendar date. The time part is required, and a two-digit year
    // is refused.
    CheckType("DateTimeValue", cc::vs::DateTimeValue,
              {{"2014-07-01T12:00:00Z", 0}, {"2014-07-01T12:00:00.25+02:00", 0}, {"2014-13-45T12:00:00", 0}, {"2014-07-01", 35},
               {"14-07-01T12:00:00", 35}});
    // Base64 comes in groups of four characters: "QUJD" is three bytes and "QQ==" is one byte with
    // two padding signs. Three or five characters leave a group incomplete, and a group with three
    // padding signs encodes nothing; these give 35. Empty text is an empty value and passes.
    CheckType("BinaryValue", cc::vs::BinaryValue, {{"", 0}, {"QUJD", 0}, {"QQ==", 0}, {"QUJ", 35}, {"Q===", 35}, {"QU*D", 35}, {"QUJDR", 35}});
    // A single blank counts as content because this type does not strip white space.
    CheckType("NonEmptyText", cc::vs::NonEmptyText, {{" ", 0}, {"", 20}});
    CheckType("SingleCharacterText", cc::vs::SingleCharacterText, {{"\xc3\xa9", 0}, {"a", 0}, {"ab", 19}, {"", 20}});
    CheckType("PlainText", cc::vs::PlainText, {{"", 0}, {" any ", 0}});
    // Surrounding blanks make a name unknown, so a document with " D65" is refused with 38 instead
    // of being tidied. "Other" is refused here although the substrate types accept it, because
    // each enumeration has its own set of names.
    CheckType("IlluminantEnum", cc::vs::IlluminantEnum, {{"D65", 0}, {"d65", 38}, {" D65", 38}, {"D65 ", 38}, {"Other", 38}, {"9300", 0}});
    CheckType("DensityFilterEnum", cc::vs::DensityFilterEnum, {{"A", 0}, {"B", 0}, {"Custom_CMF", 38}});
    CheckType("DensityStatusEnum", cc::vs::DensityStatusEnum, {{"A", 0}, {"DIN-NB", 0}});
    CheckType("ObserverEnum", cc::vs::ObserverEnum, {{"Custom_CMF", 0}, {"2_Degree ", 38}});
    CheckType("MethodEnum", cc::vs::MethodEnum, {{"unknown", 0}, {"Custom_CMF", 38}});
    CheckType("LuminanceUnitsEnum", cc::vs::LuminanceUnitsEnum, {{"cd/m2", 0}, {"cd/m^2", 38}});
    CheckType("BackgroundEnum", sic::vs::BackgroundEnum, {{"Substrate", 0}, {"substrate", 38}, {"Process Black", 38}, {"Other ", 38}});
    CheckType("QDTypeEnum", qd::vs::QDTypeEnum, {{"Palette", 0}, {"library", 38}, {"Palette ", 38}});
}

TEST(Cxf3SimpleTypes, Conversions) {
    lmx::ct_value<std::string> it;
    ASSERT_EQ(Apply(cc::vs::IntegerText, "+0042", it), 0);
    EXPECT_EQ(it.Get(), "42");
    lmx::ct_value<std::uint16_t> wl;
    ASSERT_EQ(Apply(cc::vs::StartWavelengthValue, "+0380", wl), 0);
    EXPECT_EQ(wl.Get(), 380);
    lmx::ct_value<double> d;
    // The check runs after the value has been stored, so code 37 does not mean that the holder is
    // empty. A caller that ignores the code would go on with -1.
    ASSERT_EQ(Apply(cc::vs::NonNegativeRealValue, "-1", d), 37);
    EXPECT_TRUE(d.IsSet());  // a value that fails only the value check stays stored
    EXPECT_EQ(d.Get(), -1);
    lmx::ct_value<std::u16string> t;
    // PlainText keeps white space as it is, while CollapsedText trims the ends and turns an inner
    // run of blanks and line breaks into one blank.
    ASSERT_EQ(Apply(cc::vs::PlainText, "  a  ", t), 0);
    EXPECT_EQ(t.Get(), u"  a  ");
    lmx::ct_value<std::u16string> c;
    ASSERT_EQ(Apply(cc::vs::CollapsedText, "  a \n b  ", c), 0);
    EXPECT_EQ(c.Get(), u"a b");
    // Lists: items split at any white space; a failing item stays appended.
    lmx::c_xml_reader_memory r("", 0);
    lmx::ct_value<std::vector<double>> list;
    EXPECT_EQ(lmx::ApplyListSpecification(r, u"0.5\n\t1   2", list, cc::vs::RealList), 0);
    EXPECT_EQ(list.Get().size(), 3u);
    lmx::ct_value<std::vector<double>> pos;
    // The zero is converted and appended before it is found not to be positive. The result has two
    // items, 1 and 0, and the 2 after them is not read.
    EXPECT_EQ(lmx::ApplyListSpecification(r, u"1 0 2", pos, cc::vs::PositiveRealList), 37);
    EXPECT_EQ(pos.Get().size(), 2u);
    lmx::ct_value<std::vector<double>> empty;
    EXPECT_EQ(lmx::ApplyListSpecification(r, u"  ", empty, cc::vs::PositiveRealList), 0);
    // A list of blanks is a value with no items, which differs from a list that was not given: it
    // counts as set and will be seen as present.
    EXPECT_TRUE(empty.IsSet());
    EXPECT_TRUE(empty.Get().empty());
}

TEST(Cxf3SimpleTypes, EnumerationIndexes) {
    cc::ColorDensity density;
    EXPECT_EQ(density.GetStatusEnum(), 0);
    EXPECT_TRUE(density.SetStatusEnum(6));
    EXPECT_EQ(density.GetStatus(), u"SpectralX");
    // Both ends of the index range are tried: 16 is refused for the status set, and 0 is the
    // answer for no known name, not a name of its own. The getter still says 6 afterwards, so
    // neither call touched the value.
    EXPECT_FALSE(density.SetStatusEnum(16));
    EXPECT_FALSE(density.SetStatusEnum(0));
    EXPECT_EQ(density.GetStatusEnum(), 6);
    EXPECT_TRUE(density.SetFilterEnum(10));
    EXPECT_EQ(density.GetFilter(), u"B");
    // The text setter does not compare the name with the set, and the lookup is case-sensitive.
    // The member is therefore filled while its index reads 0, and 0 alone does not prove that the
    // member is unset.
    density.SetStatus(u"spectralx");
    EXPECT_EQ(density.GetStatusEnum(), 0);
    cc::SubstrateType sub;
    EXPECT_TRUE(sub.SetValueEnum(11));
    EXPECT_EQ(sub.GetValue(), u"Other");
    EXPECT_FALSE(sub.SetValueEnum(12));
    cc::GeometryChoice g;
    g.SetSphereGeometryEnum(3);
    // The index is checked before the alternative is changed. If the choice switched first, the
    // refused call would destroy the sphere geometry and leave an emissive mode without a value.
    EXPECT_FALSE(g.SetEmissiveModeEnum(4));
    EXPECT_EQ(g.Index(), 1);
    EXPECT_TRUE(g.SetEmissiveModeEnum(2));
    EXPECT_EQ(g.Index(), 0);
    EXPECT_EQ(g.GetEmissiveMode(), u"EmissiveMode_Reflected");
    sic::c_SpotInkCharacterisationSet set;
    // This set has a single name, so 1 is the only index accepted among those tried.
    EXPECT_FALSE(set.SetOpacityMethodEnum(0));
    EXPECT_FALSE(set.SetOpacityMethodEnum(2));
    EXPECT_TRUE(set.SetOpacityMethodEnum(1));
}

// ---------------------------------------------------------------------------------------
// Objects: copying, lists, completeness.

TEST(Cxf3Objects, CopiesListsAndCompleteness) {
    cc::ObjectCollection oc;
    EXPECT_FALSE(oc.HasRequiredMembers());
    cc::Object& o = oc.AppendObject();
    // HasRequiredMembers is already true with an object that has neither name, Id nor date, so it
    // asks whether a member is there and not whether that member is itself complete.
    EXPECT_TRUE(oc.HasRequiredMembers());
    o.SetName(u"n");
    o.GetColorValues().GetItems(0).GetReflectanceSpectrum().AppendValue(0.5);
    o.AppendTagCollection();
    o.AppendTagCollection();
    o.AppendTagCollection();
    // The copy is deep: renaming the object in it leaves the source alone, and the tag collections
    // have addresses of their own. A copy that shared its children would pass the equality check
    // and fail the two after it.
    cc::ObjectCollection copy(oc);
    EXPECT_TRUE(copy == oc);
    copy.GetObject(0).SetName(u"changed");
    EXPECT_EQ(oc.GetObject(0).GetName(), u"n");
    EXPECT_NE(&copy.GetObject(0).GetTagCollection(0), &oc.GetObject(0).GetTagCollection(0));
    // Access through a const reference cannot grow the list, so an index past the end throws,
    // whereas the same call on the non-const object would append. Index 1 is the first invalid
    // one, as there is one object.
    const cc::ObjectCollection& cref = oc;
    try {
        cref.GetObject(1);
        FAIL() << "no error";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
    }
    cc::ProfileType profile;
    // The same growing access as for colour items: index 2 on an empty list leaves three
    // parameters.
    profile.GetParameters(2);
    EXPECT_EQ(profile.CountParameters(), 3u);
    EXPECT_TRUE(profile.HasProfileChoice());  // created with the object
    profile.SetId(u"p");
    profile.SetDirectionEnum(1);
    EXPECT_TRUE(profile.IsComplete());
    cc::Profile p2;
    // Cloning through the base pointer has to give the derived class. A copy made with the base
    // type's constructor would lose it, and the cast below would return null.
    cc::ProfileType* base = &p2;
    std::unique_ptr<cc::ProfileType> clone(base->Clone());
    EXPECT_NE(dynamic_cast<cc::Profile*>(clone.get()), nullptr);
    cc::anon_Illuminant choice;
    choice.GetCustomIlluminant().SetName(u"c");
    // The call hands back the previous object, which the unique_ptr then owns and deletes. Passing
    // null empties the place but keeps the custom illuminant as the chosen alternative, and the
    // next Get call builds a new object, which is why the name is no longer set.
    std::unique_ptr<cc::CustomIlluminant> released(choice.AssignCustomIlluminant(nullptr));
    EXPECT_EQ(released->GetName(), u"c");
    EXPECT_EQ(choice.Index(), cc::anon_Illuminant::kCustomIlluminant);
    EXPECT_FALSE(choice.GetCustomIlluminant().IsSetName());
    qd::c_VelmoraLive vl;
    EXPECT_EQ(vl.GetQDLibrary().CountQDColor(), 0u);
}

// ---------------------------------------------------------------------------------------
// Writing.

TEST(Cxf3Writing, ExactText) {
    cc::ColorCIELab lab;
    lab.SetName(u"Red");
    lab.SetColorSpecification(u"CS1");
    // A whole number is written without a decimal point, but zero comes out as "0.0". The three
    // values cover these two forms and an ordinary fraction.
    lab.SetL(50);
    lab.SetA(-12.5);
    lab.SetB(0);
    std::string text;
    ASSERT_EQ(lab.MarshalToString(text), 0);
    EXPECT_EQ(text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<cc:ColorCIELab xmlns:cc=\"http://colorexchangeformat.com/CxF3-core\"\n"
              "\t\txmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
              "\t\tName=\"Red\"\n"
              "\t\tColorSpecification=\"CS1\">\n"
              "\t<cc:L>50</cc:L>\n"
              "\t<cc:A>-12.5</cc:A>\n"
              "\t<cc:B>0.0</cc:B>\n"
              "</cc:ColorCIELab>\n");
    cc::ColorHTML html;
    // Two characters matter here: the greater-than sign is written as an entity, while the bracket
    // before it stays. The empty specification is a value that was set, so the attribute appears
    // with empty quotes instead of being left out.
    html.SetHTML(u"a]>b");
    html.SetColorSpecification(u"");
    ASSERT_EQ(html.MarshalToString(text), 0);
    EXPECT_NE(text.find("\t\tHTML=\"a]&gt;b\"\n\t\tColorSpecification=\"\"/>\n"), std::string::npos) << text;
    cc::CxF empty;
    // MarshalToString replaces what the string held before, so text can be used again for the next
    // object. An object without children is closed in its start tag, and the output still ends
    // with a line break.
    ASSERT_EQ(empty.MarshalToString(text), 0);
    EXPECT_NE(text.find("<cc:CxF xmlns:cc="), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("XMLSchema-instance\"/>\n"), std::string::npos);
}

TEST(Cxf3Writing, MissingMembersGive46) {
    cc::ColorCustom custom;
    custom.SetName(u"c");
    custom.SetColorSpecification(u"cs");
    std::ostringstream os;
    lmx::ErrorDetails d;
    // With no spot colour at all the failure is found before the root's start tag, so the stream
    // holds just the XML declaration.
    EXPECT_EQ(custom.MarshalToStream(os, &d), 46);
    EXPECT_EQ(os.str(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    EXPECT_EQ(d.code, 0);  // an occurrence failure leaves the writer's details alone
    cc::SpotColorType& s1 = custom.AppendSpotColor();
    // The writer lets an empty name through and writes an empty element, although reading the same
    // element back would give 20. Being set is what counts for writing.
    s1.SetName(u"");
    s1.SetPercentage(10);
    // The second spot colour has no percentage, so the write ends when its turn comes. The first
    // one has already gone to the stream, but neither the second nor the root's end tag has.
    custom.AppendSpotColor().SetName(u"second");
    std::ostringstream partial;
    EXPECT_EQ(custom.MarshalToStream(partial), 46);
    EXPECT_NE(partial.str().find("<cc:Name/>"), std::string::npos);
    EXPECT_EQ(partial.str().find("second"), std::string::npos);
    EXPECT_EQ(partial.str().find("</cc:ColorCustom>"), std::string::npos);
    std::string target = "unchanged";
    // Unlike a stream, the string is changed only after the whole write has succeeded, so a failed
    // call cannot leave half a document in it.
    EXPECT_EQ(custom.MarshalToString(target), 46);
    EXPECT_EQ(target, "unchanged");
    cc::GeometryChoiceType none;
    std::ostringstream gos;
    lmx::c_xml_writer w(gos);
    // A choice with no alternative selected is a different failure from a missing member: the code
    // is 7, and this one is recorded in the writer's details under the type's name.
    EXPECT_EQ(none.MarshalChildren(w), 7);
    EXPECT_EQ(w.GetErrorDetails().item, "GeometryChoiceType");
}

TEST(Cxf3Writing, FilesAreReplacedOnlyOnSuccess) {
    std::string dir = TempDir();
    std::string file = dir + "/doc.cxf";
    {
        std::ofstream(file) << "old content";
    }
    cc::ObjectCollection incomplete;
    // An empty collection lacks its mandatory object, so this write fails, and the old content
    // must survive. The same path is then written with a valid root, which must replace it.
    EXPECT_EQ(incomplete.MarshalToFile(file), 46);
    EXPECT_EQ(ReadFile(file), "old content");
    cc::CxF root;
    EXPECT_EQ(root.MarshalToFile(file), 0);
    EXPECT_NE(ReadFile(file).find("<cc:CxF"), std::string::npos);
    // The missing folder is not created; the write ends with 1, the same code as for a file that
    // cannot be opened for reading.
    EXPECT_EQ(root.MarshalToFile(dir + "/missing/doc.cxf"), 1);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 1);  // no temporary file is left behind
    fs::remove_all(dir);
}

TEST(Cxf3Writing, ValuesRoundTrip) {
    cc::ColorValues values;
    cc::ReflectanceSpectrum& rs = values.GetItems(0).GetReflectanceSpectrum();
    // XML readers turn a plain tab or line break inside an attribute value into a blank. The round
    // trip therefore succeeds only if the writer gives these characters, and the carriage return,
    // as character references, next to the usual escapes for quotes and markup.
    rs.SetColorSpecification(u"cs \"q\" & <x>\ttab\nnl\r");
    // The values cover the difficult forms: negative zero, a third that needs 17 digits to come
    // back exactly, the special words and a very small exponent. The text check below also fixes
    // the sign of -0.0, which an equality test would miss, since -0.0 equals 0.0.
    for (double v : std::vector<double>{0.0, -0.0, 0.1, 1.0 / 3, NAN, INFINITY, -INFINITY, 1e-300, 123456789.123})
        rs.AppendValue(v);
    cc::PrivateColorValues& pcv = values.GetItems(1).GetPrivateColorValues(0);
    pcv.SetKeyID(u"k");
    pcv.SetColorSpecification(u"c");
    // The bytes include 0 and values above 127, so handling them as text or as signed characters
    // would show.
    pcv.SetValue({0, 1, 2, 253, 254, 255});
    std::string text;
    cc::ColorValues clean;
    clean.GetItems(0) = values.GetItems(0);
    clean.GetItems(1) = values.GetItems(1);
    ASSERT_EQ(clean.MarshalToString(text), 0);
    cc::ColorValues back;
    ASSERT_EQ(Read(back, text), 0) << text;
    // The spectrum holds NaN, which is not equal to itself as a plain double. The comparison of
    // trees has to treat two NaN values as equal, or this line could not pass.
    EXPECT_TRUE(back == clean) << text;
    EXPECT_NE(text.find("0.0 -0.0 0.1 0.33333333333333331 NaN INF -INF"), std::string::npos) << text;
}

TEST(Cxf3Writing, MultiAngleGroupsReadBackAsOne) {
    cc::MultiAngleType multi;
    // Makes two groups of one angle each, with aspecular angles 15 and 16, so that the two can be
    // told apart.
    for (int g = 0; g < 2; ++g) {
        cc::BRDFAngle& a = multi.AppendGroups().AppendBRDFAngle();
        a.SetNotation(u"n");
        a.SetIlluminationAngle(45);
        a.SetAspecular(15 + g);
    }
    cc::GeometryChoice geo;
    geo.SetMultiAngle(multi);
    std::string text;
    ASSERT_EQ(geo.MarshalToString(text), 0);
    cc::GeometryChoice back;
    ASSERT_EQ(Read(back, text), 0) << text;
    ASSERT_NE(back.FindMultiAngle(), nullptr);
    // The text has no element for a group, only the angles one after the other. Two groups in
    // memory therefore come back as one group of two, and a tree with several groups does not
    // compare equal after a round trip.
    ASSERT_EQ(back.FindMultiAngle()->CountGroups(), 1u);
    EXPECT_EQ(back.FindMultiAngle()->GetGroups(0).CountBRDFAngle(), 2u);
    cc::MultiAngleType emptyGroup;
    emptyGroup.AppendGroups();
    std::ostringstream os;
    lmx::c_xml_writer w(os);
    // A group has to hold at least one angle, so an empty one gives the occurrence code.
    EXPECT_EQ(emptyGroup.Marshal(w, "cc:MultiAngle"), 46);
}

// ---------------------------------------------------------------------------------------
// The extension blocks.

class Cxf3Extensions : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests may use root and its
    // custom resources without asking for null again.
    void SetUp() override {
        elmx_error code = -1;
        root = std::make_unique<cc::CxF>(cc::CxF::ConstructFromFile, std::string(QX_TESTDATA_DIR) + "/cxf3/extensions.cxf", &code);
        ASSERT_EQ(code, 0);
        ASSERT_NE(root->FindCustomResources(), nullptr);
    }
    // Finds a captured element by its name as written, prefix included. ASSERT cannot be used in a
    // function that returns a value, so a miss is recorded as a failure and an empty static entry
    // is returned, which gives the reference something to refer to.
    const lmx::c_any_info& Entry(const std::string& name) {
        const cc::CustomResources& cr = *root->FindCustomResources();
        for (std::size_t i = 0; i < cr.Size(); ++i)
            if (cr.Get(i).GetElement().name == name) return cr.Get(i).GetElement();
        static lmx::c_any_info none;
        ADD_FAILURE() << "no entry " << name;
        return none;
    }
    std::unique_ptr<cc::CxF> root;
};

TEST_F(Cxf3Extensions, SpotInkCharacterisationReadsIntoObjects) {
    const lmx::c_any_info& e = Entry("sic:SpotInkCharacterisation");
    elmx_error code = -1;
    // Reads from the text of the fragment alone. This works because the text declares the prefix
    // it uses; the next test has a block where it does not.
    sic::c_SpotInkCharacterisation sic(sic::c_SpotInkCharacterisation::ConstructFromString, e.text, &code);
    ASSERT_EQ(code, 0) << e.text;
    ASSERT_EQ(sic.CountSpotInkCharacterisationSet(), 2u);
    const auto& orange = sic.GetSpotInkCharacterisationSet(0);
    EXPECT_EQ(orange.GetSpotInkName(), u"Quor Orange");
    EXPECT_EQ(orange.GetSubstrateName(), u"Coated board");
    EXPECT_DOUBLE_EQ(orange.GetSpectralDensity(), 1.45);
    EXPECT_DOUBLE_EQ(orange.GetTVI50(), 14.5);
    EXPECT_EQ(orange.GetPrintProcessEnum(), 6);
    EXPECT_EQ(orange.GetOpacityMethodEnum(), 1);
    ASSERT_EQ(orange.CountMeasurementSet(), 2u);
    EXPECT_EQ(orange.GetMeasurementSet(1).GetBackgroundEnum(), 2);
    const auto& m = orange.GetMeasurementSet(0);
    ASSERT_EQ(m.CountMeasurement(), 3u);
    EXPECT_EQ(m.GetMeasurement(1).GetObjectRef(), u"2");
    EXPECT_DOUBLE_EQ(m.GetMeasurement(1).GetTintLevel(), 40);
    EXPECT_EQ(m.GetMeasurement(1).GetReflectanceSpectrumNameRef(), u"S2");
    // An optional attribute that is absent has to read as unset. The second measurement has the
    // reference and the first has not, so both states are seen in one set.
    EXPECT_FALSE(m.GetMeasurement(0).IsSetReflectanceSpectrumNameRef());
    const auto& green = sic.GetSpotInkCharacterisationSet(1);
    EXPECT_FALSE(green.IsSetPrintProcess());
    EXPECT_EQ(green.GetMeasurementSet(0).GetBackgroundEnum(), 3);
    // Every ObjectRef names an object of the document.
    const cc::ObjectCollection& oc = *root->FindResources()->FindObjectCollection();
    for (std::size_t s = 0; s < sic.CountSpotInkCharacterisationSet(); ++s)
        for (std::size_t ms = 0; ms < sic.GetSpotInkCharacterisationSet(s).CountMeasurementSet(); ++ms)
            for (std::size_t i = 0; i < sic.GetSpotInkCharacterisationSet(s).GetMeasurementSet(ms).CountMeasurement(); ++i) {
                std::u16string ref = sic.GetSpotInkCharacterisationSet(s).GetMeasurementSet(ms).GetMeasurement(i).GetObjectRef();
                bool found = false;
                for (std::size_t o = 0; o < oc.CountObject(); ++o) found |= oc.GetObject(o).GetId() == ref;
                EXPECT_TRUE(found);
            }
    // Written and read again, the block is the same.
    std::string text;
    ASSERT_EQ(sic.MarshalToString(text), 0);
    // The block is written with its own namespace alone: the start tag closes straight after that
    // declaration, without the schema instance namespace that the core roots carry.
    EXPECT_NE(text.find("<sic:SpotInkCharacterisation xmlns:sic=\"" + kSic + "\">"), std::string::npos) << text;
    sic::c_SpotInkCharacterisation back(sic::c_SpotInkCharacterisation::ConstructFromString, text, &code);
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(back == sic);
}

TEST_F(Cxf3Extensions, VelmoraLiveReadsIntoObjects) {
    const lmx::c_any_info& e = Entry("qd:VelmoraLive");
    elmx_error code = -1;
    // The prefix is declared on the document element only: the text alone does not resolve.
    qd::c_VelmoraLive alone(qd::c_VelmoraLive::ConstructFromString, e.text, &code);
    // Code 16 is the answer for a root whose namespace does not match. The object is still usable
    // afterwards and has an empty library.
    EXPECT_EQ(code, 16);
    EXPECT_EQ(alone.GetQDLibrary().CountQDColor(), 0u);
    // The captured form brings the bindings that were in scope in the source document, so the same
    // text now resolves. Prefer it to the bare text for fragments taken out of a larger document.
    qd::c_VelmoraLive vl(qd::c_VelmoraLive::ConstructFromCaptured, e, &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(vl.GetVersion(), u"1.0");
    const qd::c_QDLibrary& lib = vl.GetQDLibrary();
    EXPECT_EQ(lib.GetQDTypeEnum(), 1);
    EXPECT_EQ(lib.GetStatus(), "7");
    EXPECT_EQ(lib.GetRevision(), "12");
    ASSERT_EQ(lib.CountQDColor(), 2u);
    const qd::c_QDColor& c0 = lib.GetQDColor(0);
    EXPECT_EQ(c0.GetRef(), u"R2");
    EXPECT_EQ(c0.GetStdref(), u"R3");
    EXPECT_DOUBLE_EQ(c0.GetTint(), 40);
    // The batch number has 30 digits, more than a 64-bit integer can hold, so this member is kept
    // as text.
    EXPECT_EQ(c0.GetLibraryUpdateBatch(), "123456789012345678901234567890");
    ASSERT_NE(c0.FindDependentStandard(), nullptr);
    EXPECT_EQ(c0.FindDependentStandard()->GetValue(), u"Quor Orange 40");
    // An element that is present but empty counts as a set value with no characters, which is not
    // the same as a missing one.
    EXPECT_TRUE(c0.FindSubstrate()->IsSetValue());
    EXPECT_EQ(c0.FindSubstrate()->GetValue(), u"");
    EXPECT_TRUE(c0.HasWorkflowRestriction());
    EXPECT_FALSE(lib.GetQDColor(1).HasWorkflowRestriction());
    std::string text;
    ASSERT_EQ(vl.MarshalToString(text), 0);
    // This block is written with a default namespace and no prefix, in contrast to the other
    // extension. The written text declares what it uses, so it can be read as a plain string.
    EXPECT_NE(text.find("<VelmoraLive xmlns=\"" + kQd + "\""), std::string::npos) << text;
    qd::c_VelmoraLive back(qd::c_VelmoraLive::ConstructFromString, text, &code);
    ASSERT_EQ(code, 0) << text;
    EXPECT_TRUE(back == vl);
    // The whole document round-trips with its blocks.
    std::string doc;
    ASSERT_EQ(root->MarshalToString(doc), 0);
    cc::CxF again(cc::CxF::ConstructFromString, doc, &code);
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(again == *root);
    // Takes the block from the rewritten document. Its bindings must have survived the second
    // writing, or the captured form would fail with 16.
    qd::c_VelmoraLive fromRewritten(qd::c_VelmoraLive::ConstructFromCaptured,
                                    again.FindCustomResources()->Get(1).GetElement(), &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(fromRewritten == vl);
}

TEST(Cxf3ExtensionRules, CodesAndItems) {
    // Wraps the inner markup in one set with its two mandatory attributes, so that each case
    // varies a single thing. The prefix is "s" and not the writer's own, which also shows that the
    // reader goes by the namespace.
    auto sicDoc = [](const std::string& inner) {
        return "<s:SpotInkCharacterisation xmlns:s=\"" + kSic + "\"><s:SpotInkCharacterisationSet SpotInkName=\"a\" SubstrateName=\"b\">" +
               inner + "</s:SpotInkCharacterisationSet></s:SpotInkCharacterisation>";
    };
    const std::string m = "<s:Measurement ObjectRef=\"1\" TintLevel=\"50\"/>";
    auto readSic = [](const std::string& d, lmx::ErrorDetails* e) {
        sic::c_SpotInkCharacterisation s;
        return Read(s, d, e);
    };
    auto qdDoc = [](const std::string& lib) { return "<VelmoraLive xmlns=\"" + kQd + "\" version=\"1\">" + lib + "</VelmoraLive>"; };
    // A colour with its parts in the order the reader asks for. The failing cases below leave a
    // part out or take it away from the start.
    const std::string color =
        "<QDColor ref=\"R1\" Tint=\"1\" Status=\"1\" Revision=\"1\" Code=\"c\"><MasterStandard name=\"m\">a</MasterStandard>"
        "<DependentStandard name=\"d\">b</DependentStandard><Substrate name=\"s\"/><PrintingCondition name=\"p\" type=\"t\"/>"
        "<WorkingStandard name=\"w\"/><Finish name=\"f\"/></QDColor>";
    // Builds a library with its mandatory attributes set; extra attributes go in after them and
    // need a leading blank of their own. With an empty body it still has a separate end tag, which
    // the table treats differently from the self-closed form.
    auto lib = [&](const std::string& attrs, const std::string& body) {
        return "<QDLibrary QDType=\"Library\" name=\"n\" Status=\"1\" Revision=\"1\" GUID=\"g\"" + attrs + ">" + body + "</QDLibrary>";
    };
    auto readQd = [](const std::string& d, lmx::ErrorDetails* e) {
        qd::c_VelmoraLive v;
        return Read(v, d, e);
    };
    // The two forms of an empty library differ: self-closed it gives 32, with separate tags 21. In
    // the status case both calls of lib give the same text, so the position found in one is valid
    // in the other, and the 10 characters replaced are exactly the attribute Status="1".
    const std::vector<ReadCase> cases = {
        {"sic ok", readSic, sicDoc("<s:MeasurementSet Background=\"Substrate\">" + m + m + m + "</s:MeasurementSet>"), 0, ""},
        {"sic two measurements", readSic, sicDoc("<s:MeasurementSet Background=\"Substrate\">" + m + m + "</s:MeasurementSet>"), 21, ""},
        {"sic background case", readSic, sicDoc("<s:MeasurementSet Background=\"substrate\">" + m + m + m + "</s:MeasurementSet>"), 38, "Background"},
        {"sic no background", readSic, sicDoc("<s:MeasurementSet>" + m + "</s:MeasurementSet>"), 25, "MeasurementSet"},
        {"sic tint +INF", readSic, sicDoc("<s:MeasurementSet Background=\"Other\"><s:Measurement ObjectRef=\"1\" TintLevel=\"+INF\"/></s:MeasurementSet>"), 35, "TintLevel"},
        {"sic measurement text", readSic, sicDoc("<s:MeasurementSet Background=\"Other\"><s:Measurement ObjectRef=\"1\" TintLevel=\"1\">x</s:Measurement></s:MeasurementSet>"), 10, "s:Measurement"},
        {"sic prefixed attribute", readSic, sicDoc("<s:MeasurementSet Background=\"Other\"><s:Measurement s:ObjectRef=\"1\" TintLevel=\"1\"/></s:MeasurementSet>"), 39, "s:ObjectRef"},
        {"sic empty set", readSic, "<s:SpotInkCharacterisation xmlns:s=\"" + kSic + "\">  </s:SpotInkCharacterisation>", 32, ""},
        {"sic no namespace", readSic, "<SpotInkCharacterisation/>", 16, "SpotInkCharacterisation"},
        {"qd ok", readQd, qdDoc(lib("", color)), 0, ""},
        {"qd no version", readQd, "<VelmoraLive xmlns=\"" + kQd + "\">" + lib("", color) + "</VelmoraLive>", 25, "VelmoraLive"},
        {"qd library self-closed", readQd, qdDoc("<QDLibrary QDType=\"Library\" name=\"n\" Status=\"1\" Revision=\"1\" GUID=\"g\"/>"), 32, ""},
        {"qd library without colour", readQd, qdDoc(lib("", "")), 21, ""},
        {"qd status 7.0", readQd, qdDoc(lib("", "").replace(lib("", "").find("Status=\"1\""), 10, "Status=\"7.0\"")), 35, "Status"},
        {"qd unknown attribute", readQd, qdDoc(lib(" Extra=\"1\"", color)), 39, "Extra"},
        {"qd dependent first", readQd,
         qdDoc(lib("", "<QDColor ref=\"R1\" Tint=\"1\" Status=\"1\" Revision=\"1\" Code=\"c\"><DependentStandard name=\"d\">b</DependentStandard></QDColor>")), 21, "DependentStandard"},
        {"qd substrate without name", readQd,
         qdDoc(lib("", "<QDColor ref=\"R1\" Tint=\"1\" Status=\"1\" Revision=\"1\" Code=\"c\"><MasterStandard name=\"m\">a</MasterStandard>"
                       "<DependentStandard name=\"d\">b</DependentStandard><Substrate/></QDColor>")), 25, "Substrate"},
    };
    // Compares the returned code with the expected one and, where the case names an item, the item
    // in the record.
    for (const ReadCase& c : cases) {
        lmx::ErrorDetails d;
        elmx_error code = c.read(c.doc, &d);
        EXPECT_EQ(code, c.code) << c.what;
        if (!c.item.empty()) { EXPECT_EQ(d.item, c.item) << c.what; }
    }
    // A measurement set with fewer than three measurements is written, and refused on reading.
    sic::c_SpotInkCharacterisation s;
    auto& set = s.AppendSpotInkCharacterisationSet();
    set.SetSpotInkName(u"a");
    set.SetSubstrateName(u"b");
    auto& mset = set.AppendMeasurementSet();
    mset.SetBackgroundEnum(1);
    // One measurement instead of three: the writer does not enforce the lower count, so text that
    // was written with code 0 can still be refused with 21 when read. Callers have to supply the
    // three themselves.
    mset.AppendMeasurement().SetObjectRef(u"1");
    mset.GetMeasurement(0).SetTintLevel(100);
    std::string text;
    ASSERT_EQ(s.MarshalToString(text), 0);
    sic::c_SpotInkCharacterisation back;
    EXPECT_EQ(Read(back, text), 21);
    sic::c_SpotInkCharacterisation incomplete;
    // The set exists but has neither of its names, so writing fails with 46, and the string given
    // as target keeps its content.
    incomplete.AppendSpotInkCharacterisationSet();
    std::string keep = "keep";
    EXPECT_EQ(incomplete.MarshalToString(keep), 46);
    EXPECT_EQ(keep, "keep");
}

// ---------------------------------------------------------------------------------------
// Real peer: Argyll's cxf2ti3 reads the reflectance spectra our writer wrote.

TEST(Cxf3Peer, ArgyllReadsOurSpectra) {
    // The shell's lookup returns zero only if the tool is found. The test depends on a program
    // outside the build, so it is skipped where that is not installed.
    if (std::system("command -v cxf2ti3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "cxf2ti3 not installed";
    std::string dir = TempDir();
    cc::CxF root;
    cc::FileInformation& fi = root.GetFileInformation();
    fi.SetCreator(u"quor tests");
    lmx::c_datetime when = lmx::ParseDateTime("2026-01-15T09:30:00Z");
    fi.SetCreationDate(when);
    cc::ColorSpecification& spec = root.GetResources().GetColorSpecificationCollection().AppendColorSpecification();
    spec.SetId(u"CS1");
    cc::TristimulusSpec& ts = spec.GetTristimulusSpec();
    ts.GetIlluminantChoice().GetIlluminant().SetValue(u"D50");
    ts.GetObserver().SetValue(u"2_Degree");
    ts.SetMethod(u"E308_Table5");
    cc::MeasurementSpec& ms = spec.GetMeasurementSpec();
    ms.SetMeasurementType(u"Spectrum_Reflectance");
    // Selects the single angle alternative with an empty object first; the calls that follow then
    // fill that same object through the getter.
    ms.GetGeometryChoice().SetSingleAngle(cc::SingleAngleType());
    ms.GetGeometryChoice().GetSingleAngle().SetSingleAngleConfiguration(u"Annular");
    ms.GetGeometryChoice().GetSingleAngle().SetIlluminationAngle(45);
    ms.GetGeometryChoice().GetSingleAngle().SetMeasurementAngle(0);
    ms.GetWavelengthRange().SetStartWL(380);
    ms.GetWavelengthRange().SetIncrement(10);
    // Keeps the numbers that were written, one row for each patch, so that the peer's table can be
    // compared with them and not with a second run of the formula.
    std::vector<std::vector<double>> spectra;
    cc::ObjectCollection& oc = root.GetResources().GetObjectCollection();
    for (int o = 0; o < 5; ++o) {
        cc::Object& obj = oc.AppendObject();
        obj.SetObjectType(u"Target");
        obj.SetName(u"Patch " + lmx::ToUtf16(std::to_string(o + 1)));
        obj.SetId(lmx::ToUtf16(std::to_string(o + 1)));
        obj.SetCreationDate(when);
        cc::ReflectanceSpectrum& rs = obj.GetColorValues().GetItems(0).GetReflectanceSpectrum();
        rs.SetColorSpecification(u"CS1");
        rs.SetStartWL(380);
        std::vector<double> values;
        // The sine is scaled to lie between 0.05 and 0.95, which keeps each reflectance positive,
        // and the patch number shifts the curve so that rows differ. For the first value of the
        // first patch this is 0.05 + 0.9 * 0.5 = 0.5. Rounding to five decimals keeps the written
        // text short.
        for (int i = 0; i < 36; ++i) values.push_back(std::round((0.05 + 0.9 * (0.5 + 0.5 * std::sin(0.2 * i + o))) * 1e5) / 1e5);
        for (double v : values) rs.AppendValue(v);
        spectra.push_back(values);
        cc::ColorCIELab& lab = obj.GetColorValues().GetItems(1).GetColorCIELab();
        lab.SetColorSpecification(u"CS1");
        lab.SetL(50 + o);
        lab.SetA(-10.25);
        lab.SetB(20.5);
    }
    std::string file = dir + "/spectra.cxf";
    ASSERT_EQ(root.MarshalToFile(file), 0);
    // Changes into the scratch folder so that the result and the log are created there. The quotes
    // allow blanks in the path, and the log is printed if the tool fails.
    std::string cmd = "cd '" + dir + "' && cxf2ti3 spectra.cxf fromcxf >cxf2ti3.log 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadFile(dir + "/cxf2ti3.log");
    fs::path out;
    // Looks for the output by the start of its name, because the command gives no extension. The
    // input and the log begin differently and cannot be taken for it.
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("fromcxf", 0) == 0) out = e.path();
    ASSERT_FALSE(out.empty());
    // Parse the CGATS table: fields, then the data rows.
    std::istringstream in(ReadFile(out));
    std::string line;
    std::vector<std::string> fields;
    std::vector<std::vector<std::string>> rows;
    // The flags say which part of the file the current line belongs to. Marker lines change them
    // and are skipped at once, so a marker is not taken for a field name or for data.
    bool inFields = false, inData = false;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string tok;
        ls >> tok;
        // The first word is compared as a whole, so this marker and BEGIN_DATA below are not
        // confused although one begins with the other.
        if (tok == "BEGIN_DATA_FORMAT") { inFields = true; continue; }
        if (tok == "END_DATA_FORMAT") { inFields = false; continue; }
        if (tok == "BEGIN_DATA") { inData = true; continue; }
        if (tok == "END_DATA") { inData = false; continue; }
        if (inFields) {
            std::istringstream fs2(line);
            std::string f;
            while (fs2 >> f) fields.push_back(f);
        } else if (inData && !tok.empty()) {
            // Fields are separated by blanks; quoted strings may hold blanks.
            std::vector<std::string> row;
            std::string cur;
            bool quoted = false;
            // The blank added at the end closes the last field, which would otherwise stay in cur
            // and be lost. Quote signs are dropped and switch the meaning of blanks, so "Patch 1"
            // stays one field and the columns keep matching the field names. Runs of blanks
            // produce no empty fields.
            for (char ch : line + " ") {
                if (ch == '"') { quoted = !quoted; continue; }
                if ((ch == ' ' || ch == '\t') && !quoted) {
                    if (!cur.empty()) row.push_back(cur);
                    cur.clear();
                } else {
                    cur += ch;
                }
            }
            rows.push_back(row);
        }
    }
    // The row count has to match before the loops below use one index for both tables.
    ASSERT_EQ(rows.size(), spectra.size()) << ReadFile(out);
    int compared = 0;
    for (std::size_t f = 0; f < fields.size(); ++f) {
        // Picks the spectral columns by their prefix. The five characters of the prefix are then
        // skipped to read the wavelength: "SPEC_390" gives 390 and so index (390 - 380) / 10 = 1.
        if (fields[f].rfind("SPEC_", 0) != 0) continue;
        int nm = std::atoi(fields[f].c_str() + 5);
        int idx = (nm - 380) / 10;
        // The index comes from the other program's output, so both limits are checked before it is
        // used; the 36 bands run from 380 to 730.
        ASSERT_GE(idx, 0);
        ASSERT_LT(idx, 36);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            double theirs = std::atof(rows[r][f].c_str());
            // Argyll keeps reflectance in percent or as a factor depending on its version.
            double ours = spectra[r][idx];
            // Tells the two scales apart by size. For 0.5, a result of 50 is above 0.75 and is
            // taken as percent, while 0.5 is not. The tolerance grows with the scale, 0.01 for
            // percent and 0.0001 for factors.
            double scale = theirs > 1.5 * ours + 1e-9 ? 100.0 : 1.0;
            EXPECT_NEAR(theirs, ours * scale, 1e-4 * scale) << fields[f] << " row " << r;
            ++compared;
        }
    }
    // Demands all 180 comparisons. Without it, a table with missing or differently named spectral
    // columns would pass with few values compared or none.
    EXPECT_EQ(compared, 36 * 5) << ReadFile(out);
    fs::remove_all(dir);
}

}  // namespace

namespace {
TEST(Cxf3Objects, CustomIlluminantListOperations) {
    cc::CustomIlluminant ci;
    // Setting index 3 of an empty list fills the gap with the value given, not with zero, so four
    // items of 0.5 result.
    ci.SetSPDListItem(3, 0.5);
    EXPECT_EQ(ci.CountSPDList(), 4u);
    EXPECT_EQ(ci.GetSPDListAt(0), 0.5);
    ci.InsertSPDList(0, 2.0);
    // A position past the end means append. After the insertion at the front the list has five
    // items, so the new one lands at index 5.
    ci.InsertSPDList(99, 3.0);
    EXPECT_EQ(ci.GetSPDListAt(0), 2.0);
    EXPECT_EQ(ci.GetSPDListAt(5), 3.0);
    ci.SetListIncrement(-10);  // no sign check when set
    EXPECT_EQ(ci.GetList_Increment(), -10);
    std::string text;
    ASSERT_EQ(ci.MarshalToString(text), 0);
    EXPECT_NE(text.find("<cc:SPDList>2 0.5 0.5 0.5 0.5 3</cc:SPDList>"), std::string::npos) << text;
    cc::CustomIlluminant empty;
    ASSERT_EQ(empty.MarshalToString(text), 0);
    // Nothing is mandatory in this type, so an object without members writes as a self-closed
    // element with code 0.
    EXPECT_NE(text.find("XMLSchema-instance\"/>"), std::string::npos) << text;
}
}  // namespace

namespace {
// A reader whose error handling lets every report go, as a caller may install.
class LenientReader : public lmx::c_xml_reader_memory {
public:
    using lmx::c_xml_reader_memory::c_xml_reader_memory;
    // Collects the codes in the order they are reported, so a test can demand both the kind and
    // the number of reports.
    std::vector<elmx_error> seen;
    // The value returned decides how the reading continues: 0 clears the error and lets it go on,
    // so the final code is 0 although errors occurred.
    elmx_error HandleError(elmx_error code, std::string_view, const char*, int) override {
        seen.push_back(code);
        return 0;
    }
};

TEST(Cxf3Reading, ErrorHandlingThatGoesOn) {
    const std::string cs = "ColorSpecification=\"CS\"";
    std::string doc = Doc("ColorEmissiveCIExyY", cs, "<cc:x>0.3</cc:x><cc:y>0.4</cc:y><cc:Y>20</cc:Y>");
    LenientReader r(doc.data(), doc.size());
    elmx_error code = -1;
    cc::ColorCIExyY xyY(cc::ColorCIExyY::ConstructFromReader, r, &code);
    EXPECT_EQ(code, 0);
    // Exactly one report is expected. The children of both types have the same names, so once the
    // wrong root is let go nothing else is wrong.
    ASSERT_EQ(r.seen, std::vector<elmx_error>{16});
    EXPECT_TRUE(xyY.HasRequiredMembers());
    EXPECT_DOUBLE_EQ(xyY.GetY(), 20);
    // The details still hold the last report although the reading returned 0. With such a handler
    // the record, and not the code, shows that something was wrong.
    EXPECT_EQ(r.GetErrorDetails().code, 16);

    std::string noB = Lab(cs, "<cc:L>1</cc:L><cc:A>2</cc:A>");
    LenientReader r2(noB.data(), noB.size());
    cc::ColorCIELab lab;
    // Tolerating the missing child does not supply it: L and A are read, B stays unset, and
    // writing the object afterwards fails with 46.
    EXPECT_EQ(lab.UnmarshalElement(r2), 0);
    EXPECT_EQ(r2.seen, std::vector<elmx_error>{21});
    EXPECT_TRUE(lab.IsSetL());
    EXPECT_TRUE(lab.IsSetA());
    EXPECT_FALSE(lab.IsSetB());
    std::string text;
    EXPECT_EQ(lab.MarshalToString(text), 46);

    // The mandatory illuminant is absent from the front. After the one report the observer and the
    // method still have to be matched to their own members, and not be taken as content left over.
    std::string tri = Doc("TristimulusSpec", "", "<cc:Observer>2_Degree</cc:Observer><cc:Method>E308_1nm</cc:Method>");
    LenientReader r3(tri.data(), tri.size());
    cc::TristimulusSpec ts;
    EXPECT_EQ(ts.UnmarshalElement(r3), 0);
    EXPECT_EQ(r3.seen, std::vector<elmx_error>{21});
    EXPECT_FALSE(ts.HasIlluminantChoice());
    EXPECT_EQ(ts.GetMethodEnum(), 3);

    // Reading into an object that holds data: an attribute read again is reported with 3.
    cc::Width w;
    ASSERT_EQ(Read(w, Doc("Width", "Units=\"mm\"", "2")), 0);
    lmx::ErrorDetails d;
    // The object still has its unit from the first reading, and the second document sets it again.
    // Use a fresh object to read a new value, or the reading ends with 3 and the attribute named
    // with an at sign.
    EXPECT_EQ(Read(w, Doc("Width", "Units=\"cm\"", "3"), &d), 3);
    EXPECT_EQ(d.item, "@Units");
}

TEST(Cxf3Reading, ChoicesAndDensities) {
    cc::TristimulusSpec ts;
    ASSERT_EQ(Read(ts, Doc("TristimulusSpec", "",
                           "<cc:CustomIlluminant Name=\"c\"><cc:SPDList>1 2\n 3</cc:SPDList>"
                           "<cc:SpectralPoint WL=\"400\">1</cc:SpectralPoint></cc:CustomIlluminant>"
                           "<cc:Observer Angle=\"+10\">2_Degree</cc:Observer><cc:Method>unknown</cc:Method>")), 0);
    ASSERT_TRUE(ts.HasIlluminantChoice());
    cc::anon_Illuminant& choice = ts.GetIlluminantChoice();
    EXPECT_EQ(choice.Index(), 1);
    EXPECT_EQ(choice.GetCustomIlluminant().CountSPDList(), 3u);
    EXPECT_EQ(ts.FindObserver()->GetAngle(), 10);
    // Asking for the named illuminant switches the choice and destroys the custom one, so pointers
    // or references into the custom illuminant must not be used after this line.
    choice.GetIlluminant();
    EXPECT_EQ(choice.Index(), 0);
    EXPECT_EQ(choice.FindCustomIlluminant(), nullptr);

    cc::Colorant c;
    ASSERT_EQ(Read(c, Doc("Colorant", "Name=\"c\" isBase=\"1\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"",
                          "<cc:PartNumber>p</cc:PartNumber><cc:Density xsi:nil=\"true\"/><cc:Value>1.5</cc:Value>")), 0);
    EXPECT_TRUE(c.GetIsBase());
    // A nil density is present as an object and has no value, so both the presence and the nil
    // state have to be asked before the value is used.
    ASSERT_TRUE(c.HasDensity());
    EXPECT_TRUE(c.FindDensity()->IsNil());
    std::string text;
    ASSERT_EQ(c.MarshalToString(text), 0);
    EXPECT_NE(text.find("\t<cc:Density xsi:nil=\"true\"/>\n"), std::string::npos) << text;
    cc::Colorant back;
    ASSERT_EQ(Read(back, text), 0);
    EXPECT_TRUE(back == c);
    // Setting a value ends the nil state by itself; there is no separate call to clear it.
    c.GetDensity().SetValue(0.7);
    EXPECT_FALSE(c.FindDensity()->IsNil());

    cc::ProfileCollection pc;
    // The binary text is split over two lines: white space between the groups is ignored, and the
    // 8 characters give 6 bytes. The parameter name is one character in two bytes, which satisfies
    // the single character rule.
    ASSERT_EQ(Read(pc, Doc("ProfileCollection", "",
                           "<cc:Profile Id=\"p\" Direction=\"Profile_Both\"><cc:ProfileChoice><cc:ProfileFile ProfileName=\"a.icc\">"
                           "QUJD\n REVG</cc:ProfileFile></cc:ProfileChoice><cc:Parameters><cc:Name>\xc3\xa9</cc:Name><cc:ValueChoice>"
                           "<cc:IntegerValue> +7 </cc:IntegerValue></cc:ValueChoice></cc:Parameters>"
                           "<cc:Created>2014-07-01T12:00:00Z</cc:Created></cc:Profile>")), 0);
    const cc::ProfileType& p = pc.GetProfile(0);
    EXPECT_EQ(p.GetDirectionEnum(), 3);
    EXPECT_EQ(p.FindProfileChoice()->FindProfileFile()->GetValue(), (std::vector<std::uint8_t>{'A', 'B', 'C', 'D', 'E', 'F'}));
    EXPECT_EQ(p.GetParameters(0).FindValueChoice()->GetIntegerValue(), 7);
    ASSERT_EQ(pc.MarshalToString(text), 0);
    // The writer joins the data into one run, so the text differs from the input while the trees
    // compare equal.
    EXPECT_NE(text.find(">QUJDREVG</cc:ProfileFile>"), std::string::npos) << text;
    cc::ProfileCollection pc2;
    ASSERT_EQ(Read(pc2, text), 0);
    EXPECT_TRUE(pc2 == pc);
}
}  // namespace

namespace {
// Damaged documents (bytes changed, cut short) never crash the reader: each reading ends
// with a code, and whatever was read stays usable and writable.
TEST(Cxf3Reading, DamagedDocumentsEndWithACode) {
    const std::string good = ReadFile(fs::path(QX_TESTDATA_DIR) / "cxf3" / "extensions.cxf");
    // The fixed seed gives the same 400 documents on each run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    // A linear congruential step in 32-bit arithmetic, where overflow wraps by definition for
    // unsigned numbers. The low bits of such a generator repeat after short periods, so they are
    // shifted away before the small remainders below are taken.
    auto next = [&] { seed = seed * 1664525u + 1013904223u; return seed >> 8; };
    // Bytes that matter to an XML parser, with an invalid UTF-8 byte and a zero byte at the end.
    // The size less one leaves out just the terminator of the literal, so the zero byte stays in
    // the draw.
    const char pool[] = "<>/=\"' &;:x\n\xff\x00";
    int failures = 0;
    for (int round = 0; round < 400; ++round) {
        std::string doc = good;
        int edits = 1 + next() % 4;
        for (int e = 0; e < edits; ++e) {
            std::size_t at = next() % doc.size();
            // One of three kinds of damage: overwrite a byte, remove up to eight, or cut the rest
            // off. A removal near the end takes only what is there.
            switch (next() % 3) {
                case 0: doc[at] = pool[next() % (sizeof pool - 1)]; break;
                case 1: doc.erase(at, 1 + next() % 8); break;
                default: doc.resize(at); break;
            }
            // Cutting at position 0 empties the document, and another edit would then take a
            // remainder by zero.
            if (doc.empty()) break;
        }
        cc::CxF root;
        lmx::ErrorDetails d;
        elmx_error code = Read(root, doc, &d);
        // The returned code and the record have to agree for good readings as well, where both are
        // 0.
        EXPECT_EQ(code, d.code);
        if (code) ++failures;
        std::string out;
        // The code is not looked at, since a damaged tree may well be incomplete. What matters is
        // that writing a partly read tree ends normally.
        root.MarshalToString(out);
        if (const cc::CustomResources* cr = root.FindCustomResources()) {
            for (std::size_t i = 0; i < cr->Size(); ++i) {
                // Each captured fragment is offered to both extension types, so at least one of
                // them meets a root that is not its own and must turn it down cleanly. Both
                // objects are then written, whatever was read into them.
                sic::c_SpotInkCharacterisation s;
                s.UnmarshalFromCaptured(cr->Get(i).GetElement());
                qd::c_VelmoraLive v;
                v.UnmarshalFromCaptured(cr->Get(i).GetElement());
                s.MarshalToString(out);
                v.MarshalToString(out);
            }
        }
    }
    // Some edits hit harmless places and leave a document that still reads. More than half of the
    // 400 rounds have to fail, which shows that the damage really reaches the reader's error
    // paths.
    EXPECT_GT(failures, 200);
}
}  // namespace
