// Reading CxF3 documents: codes and items, file entries, error lines, limits, groups, choices, damage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "cxf3_test_support.h"

namespace fs = std::filesystem;
using lmx::elmx_error;

namespace {

using namespace cxf3_test;

// ---------------------------------------------------------------------------------------
// Reading rules: codes and details.

std::string Lab(const std::string& attrs, const std::string& body) { return Doc("ColorCIELab", attrs, body); }

// Runs one table of small documents through the readers of many types. Each row gives a label, a
// function that reads into a fresh type, the document, the expected code and the expected item. A
// new rule for reading is best pinned by adding a row.
TEST(Cxf3Reading, CodesAndItems) {
    const std::string cs = "ColorSpecification=\"CS\"";
    // Builds nested entities: a0 is a short run of letters and each of a1 to a7 refers ten times
    // to the one before. Expanding a7 would repeat that run 10^7 times, from a document of well
    // under a thousand bytes. The reader has to stop during expansion, not after it.
    std::string bomb = "<!DOCTYPE cc:CxF [<!ENTITY a0 \"xxxxxxxxxxxxxxxx\">";
    for (int i = 1; i < 8; ++i) {
        bomb += "<!ENTITY a" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) bomb += "&a" + std::to_string(i - 1) + ";";
        bomb += "\">";
    }
    // The closing of the DOCTYPE comes before the root element, and the one reference to a7 sits
    // in a comment element, where text is allowed. The expansion is therefore the only thing wrong
    // with the document.
    bomb += "]>" + Doc("CxF", "", "<cc:FileInformation><cc:Comment>&a7;</cc:Comment></cc:FileInformation>");
    // The item follows a pattern. A fault in an element gives its name as written, prefix
    // included, such as x:CxF. A bad attribute value gives the attribute name, such as StartWL. A
    // missing attribute gives the name of the type without a prefix, so a Profile without
    // Direction reports ProfileType and dE2000 without LRatio reports DE2000Type. Values above a
    // bound and below it have different codes: a hue of 360.5 gives 36, an L of -0.01 gives 37. A
    // value in the wrong form, such as 380.0 for an integer, gives 35.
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
        {"collection first child", As<cc::ObjectCollection>(), Doc("ObjectCollection", "", "<cc:Comment/>"), 21,
         "cc:Comment"},
        {"object without Id", As<cc::Object>(),
         Doc("Object", "ObjectType=\"T\" Name=\"N\"", "<cc:CreationDate>2014-07-01T12:00:00Z</cc:CreationDate>"), 25,
         "Object"},
        {"object without date", As<cc::Object>(),
         Doc("Object", "ObjectType=\"T\" Name=\"N\" Id=\"1\"", "<cc:Comment>c</cc:Comment>"), 21, "cc:Comment"},
        {"date without time", As<cc::CreationDate>(), Doc("CreationDate", "", "2014-07-01"), 35, "cc:CreationDate"},
        {"Lab ok", As<cc::ColorCIELab>(), Lab(cs, "<cc:L>120</cc:L><cc:A>-300</cc:A><cc:B>450</cc:B>"), 0, ""},
        {"Lab L below 0", As<cc::ColorCIELab>(), Lab(cs, "<cc:L>-0.01</cc:L><cc:A>0</cc:A><cc:B>0</cc:B>"), 37, "cc:L"},
        {"Lab NaN L", As<cc::ColorCIELab>(), Lab(cs, "<cc:L>NaN</cc:L><cc:A>0</cc:A><cc:B>0</cc:B>"), 37, "cc:L"},
        {"Lab order", As<cc::ColorCIELab>(), Lab(cs, "<cc:L>1</cc:L><cc:B>0</cc:B><cc:A>0</cc:A>"), 21, "cc:B"},
        {"Lab no spec", As<cc::ColorCIELab>(), Lab("", "<cc:L>1</cc:L><cc:A>0</cc:A><cc:B>0</cc:B>"), 25,
         "ColorCIELab"},
        {"Lab prefixed attribute", As<cc::ColorCIELab>(), Lab(cs + " cc:Name=\"x\"", "<cc:L>1</cc:L>"), 39, "cc:Name"},
        {"Lab text between", As<cc::ColorCIELab>(), Lab(cs, "<cc:L>1</cc:L>text<cc:A>0</cc:A><cc:B>0</cc:B>"), 21, ""},
        {"Lab left over", As<cc::ColorCIELab>(), Lab(cs, "<cc:L>1</cc:L><cc:A>0</cc:A><cc:B>0</cc:B><cc:B>0</cc:B>"),
         10, "cc:ColorCIELab"},
        {"Lab value with child", As<cc::ColorCIELab>(), Lab(cs, "<cc:L>1<cc:x/></cc:L>"), 29, "cc:L"},
        {"LCh hue 360.5", As<cc::ColorCIELCh>(),
         Doc("ColorCIELCh", cs, "<cc:L>1</cc:L><cc:C>1</cc:C><cc:H>360.5</cc:H>"), 36, "cc:H"},
        {"xyY x INF", As<cc::ColorCIExyY>(), Doc("ColorCIExyY", cs, "<cc:x>INF</cc:x><cc:y>0</cc:y><cc:Y>1</cc:Y>"), 36,
         "cc:x"},
        {"emissive root for XYZ", As<cc::ColorCIEXYZ>(), Doc("ColorEmissiveCIEXYZ", cs, ""), 16,
         "cc:ColorEmissiveCIEXYZ"},
        {"CMYK black 100.5", As<cc::ColorCMYK>(),
         Doc("ColorCMYK", cs,
             "<cc:Cyan>0</cc:Cyan><cc:Magenta>0</cc:Magenta><cc:Yellow>0</cc:Yellow><cc:Black>100.5</cc:Black>"),
         36, "cc:Black"},
        {"RGB 40000", As<cc::ColorRGB>(), Doc("ColorRGB", cs, "<cc:R>40000</cc:R>"), 36, "cc:R"},
        {"RGB blanks", As<cc::ColorRGB>(), Doc("ColorRGB", cs, "<cc:R> 12 </cc:R><cc:G>-5</cc:G><cc:B>0</cc:B>"), 0,
         ""},
        {"density status blank", As<cc::ColorDensity>(),
         Doc("ColorDensity", cs, "<cc:Density>1</cc:Density><cc:Status> T</cc:Status><cc:Filter>A</cc:Filter>"), 38,
         "cc:Status"},
        {"spectrum commas", As<cc::ReflectanceSpectrum>(), Doc("ReflectanceSpectrum", cs, "0.1,0.2"), 35,
         "cc:ReflectanceSpectrum"},
        {"spectrum StartWL 350", As<cc::ReflectanceSpectrum>(),
         Doc("ReflectanceSpectrum", cs + " StartWL=\"350\"", "0.1"), 37, "StartWL"},
        {"spectrum StartWL 380.0", As<cc::ReflectanceSpectrum>(),
         Doc("ReflectanceSpectrum", cs + " StartWL=\"380.0\"", "0.1"), 35, "StartWL"},
        {"spectrum no spec", As<cc::ReflectanceSpectrum>(), Doc("ReflectanceSpectrum", "StartWL=\"380\"", "0.1"), 25,
         "ReflectanceSpectrum"},
        {"custom spectrum no point", As<cc::CustomSpectrum>(), Doc("CustomSpectrum", cs, "<cc:Comment/>"), 21,
         "cc:Comment"},
        {"illuminant d65", As<cc::Illuminant>(), Doc("Illuminant", "", "d65"), 38, "cc:Illuminant"},
        {"SPD list zero", As<cc::CustomIlluminant>(), Doc("CustomIlluminant", "", "<cc:SPDList>1 0 2</cc:SPDList>"), 37,
         "cc:SPDList"},
        {"WLStart too big", As<cc::CustomIlluminant>(), Doc("CustomIlluminant", "WLStart=\"40000\"", ""), 36,
         "WLStart"},
        {"observer 2_degree", As<cc::Observer>(), Doc("Observer", "", "2_degree"), 38, "cc:Observer"},
        {"observer angle 10.0", As<cc::Observer>(), Doc("Observer", "Angle=\"10.0\"", "2_Degree"), 35, "Angle"},
        {"width without units", As<cc::Width>(), Doc("Width", "", "2"), 25, "Width"},
        {"empty opacity", As<cc::Opacity>(), Doc("Opacity", "", ""), 35, "cc:Opacity"},
        {"attribute twice", As<cc::Width>(),
         "<cc:Width xmlns:cc=\"" + kCore + "\" Units=\"a\" Units=\"b\">1</cc:Width>", 3, ""},
        {"BRDF azimuth first", As<cc::BRDFAngle>(),
         Doc("BRDFAngle", "Notation=\"n\"", "<cc:IlluminationAngle>1</cc:IlluminationAngle><cc:Azimuth>1</cc:Azimuth>"),
         21, "cc:Azimuth"},
        {"geometry unknown child", As<cc::GeometryChoice>(), Doc("GeometryChoice", "", "<cc:Foo/>"), 31, "cc:Foo"},
        {"geometry empty text", As<cc::GeometryChoice>(),
         Doc("GeometryChoice", "", "<cc:UnknownGeometry></cc:UnknownGeometry>"), 20, "cc:UnknownGeometry"},
        {"geometry two alternatives", As<cc::GeometryChoice>(),
         Doc("GeometryChoice", "",
             "<cc:SphereGeometry>Diffuse</cc:SphereGeometry><cc:SphereGeometry>Diffuse</cc:SphereGeometry>"),
         10, "cc:GeometryChoice"},
        {"profile parameter name ab", As<cc::Profile>(),
         Doc("Profile", "Id=\"p\" Direction=\"Profile_Input\"",
             "<cc:ProfileChoice><cc:ProfileURI>x</cc:ProfileURI></cc:ProfileChoice><cc:Parameters><cc:Name>ab</"
             "cc:Name></cc:Parameters>"),
         19, "cc:Name"},
        {"integer value too big", As<cc::Profile>(),
         Doc("Profile", "Id=\"p\" Direction=\"Profile_Input\"",
             "<cc:ProfileChoice><cc:ProfileURI>x</cc:ProfileURI></cc:ProfileChoice><cc:Parameters><cc:Name>a</cc:Name>"
             "<cc:ValueChoice><cc:IntegerValue>2147483648</cc:IntegerValue></cc:ValueChoice></cc:Parameters>"),
         36, "cc:IntegerValue"},
        {"profile direction case", As<cc::Profile>(), Doc("Profile", "Id=\"p\" Direction=\"profile_input\"", ""), 38,
         "Direction"},
        {"profile type item", As<cc::Profile>(), Doc("Profile", "Id=\"p\"", ""), 25, "ProfileType"},
        {"nil density with text", As<cc::Colorant>(),
         Doc("Colorant", "Name=\"c\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"",
             "<cc:Density xsi:nil=\"true\">1.2</cc:Density><cc:Value>1</cc:Value>"),
         10, "cc:Density"},
        {"nil density", As<cc::Colorant>(),
         Doc("Colorant", "Name=\"c\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"",
             "<cc:Density xsi:nil=\"1\"/><cc:Value>1</cc:Value>"),
         0, ""},
        {"colorant no value", As<cc::Colorant>(), Doc("Colorant", "Name=\"c\"", "<cc:PartNumber>p</cc:PartNumber>"), 21,
         "cc:Colorant"},
        {"core element in custom resources", As<cc::CustomResources>(),
         Doc("CustomResources", "", "<x:a xmlns:x=\"urn:x\"/><cc:Comment/>"), 10, "cc:CustomResources"},
        {"colour values without alternative", As<cc::ColorValues>(), Doc("ColorValues", "", "<cc:ColorRGB/>"), 21,
         "cc:ColorRGB"},
        {"empty colour values", As<cc::ColorValues>(), Doc("ColorValues", "", ""), 0, ""},
        {"spot colour empty name", As<cc::SpotColor>(),
         Doc("SpotColor", "", "<cc:Name/><cc:Percentage>10</cc:Percentage>"), 20, "cc:Name"},
        {"spot colour type root", As<cc::SpotColor>(), Doc("SpotColorType", "", ""), 16, "cc:SpotColorType"},
        {"dE2000 without LRatio", As<cc::DeltaCIELab>(),
         Doc("DeltaCIELab", cs + " StandardRef=\"s\"", "<cc:dE2000>1</cc:dE2000>"), 25, "DE2000Type"},
        {"delta value comma", As<cc::DeltaCustom>(),
         Doc("DeltaCustom", cs + " StandardRef=\"s\"", "<cc:DeltaValue Label=\"a\">1,5</cc:DeltaValue>"), 35,
         "cc:DeltaValue"},
        {"undefined entity", As<cc::CxF>(), Doc("CxF", "", "&nope;"), 41, ""},
        {"external entity", As<cc::CxF>(),
         "<!DOCTYPE cc:CxF [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>" +
             Doc("CxF", "", "<cc:FileInformation><cc:Comment>&e;</cc:Comment></cc:FileInformation>"),
         17, ""},
        {"entity expansion", As<cc::CxF>(), bomb, 33, ""},
        {"bad bytes", As<cc::CxF>(),
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" +
             Doc("CxF", "", "<cc:FileInformation><cc:Comment>\xff\xfe</cc:Comment></cc:FileInformation>"),
         15, ""},
        {"unknown encoding", As<cc::CxF>(), "<?xml version=\"1.0\" encoding=\"X-NONE\"?>" + Doc("CxF", "", ""), 6, ""},
    };
    // The checks in the loop are all of the non-fatal kind, so one failing row does not hide the
    // rows after it. The label is printed to tell which row failed.
    for (const ReadCase& c : cases) {
        lmx::ErrorDetails d;
        elmx_error code = c.read(c.doc, &d);
        EXPECT_EQ(code, c.code) << c.what;
        // The returned code and the one in the details must agree, on success as well, where both
        // are 0.
        EXPECT_EQ(d.code, c.code) << c.what;
        // An empty item in a row means that the item is not compared, not that it has to be empty.
        if (!c.item.empty()) {
            EXPECT_EQ(d.item, c.item) << c.what;
        }
        // Failures must also say where they arose. The line is at least 1 even for the empty
        // input, which has no lines of its own.
        if (c.code) {
            EXPECT_STREQ(d.program_file, "CxF/CxF3/./CxF3") << c.what;
            EXPECT_GE(d.xml_line, 1) << c.what;
        }
    }
}

TEST(Cxf3Reading, FileEntries) {
    // The details and the code start with values that no reading here would produce. That makes it
    // visible that a file which cannot be opened sets the code but leaves the details as they
    // were.
    lmx::ErrorDetails d;
    d.item = "kept";
    d.code = 99;
    elmx_error code = -1;
    // The constructor reports failure through the code pointer and does not throw. The object it
    // leaves behind is empty but usable, and is read into again further down.
    cc::CxF root(cc::CxF::ConstructFromFile, "/nonexistent/dir/file.cxf", &code, &d);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(d.item, "kept");
    EXPECT_EQ(d.code, 99);
    EXPECT_FALSE(root.HasResources());
    // The details argument can be left out. The path has a character outside ASCII to exercise the
    // wide entry.
    cc::CxF wide(cc::CxF::ConstructFromWideFile, u"/nonexistent/\u00e9.cxf", &code);
    EXPECT_EQ(code, 1);
    // A folder is no document: it cannot be opened as one (its stream reports a size of
    // 2^63 - 1, which must not become an allocation).
    const std::string folder = TempDir();
    cc::CxF fromFolder(cc::CxF::ConstructFromFile, folder, &code, &d);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(d.code, 99);
    // fs::remove deletes a folder only if it is empty, which holds here since nothing is written
    // into it.
    fs::remove(folder);
    // A captured fragment with bindings but no markup is treated like a memory buffer of length 0:
    // both end with 34.
    lmx::c_any_info emptyFragment;
    emptyFragment.namespaces = {{"cc", kCore}};
    EXPECT_EQ(root.UnmarshalFromCaptured(emptyFragment), 34);
    EXPECT_EQ(root.UnmarshalFromMemory("", 0), 34);
    // A successful read gives the initial details.
    lmx::ErrorDetails ok;
    // The stale code has to be gone after the reading. Success resets the details, unlike the
    // failed opening above, which does not touch them.
    ok.code = 5;
    EXPECT_EQ(root.UnmarshalFromString(Doc("CxF", "", ""), &ok), 0);
    EXPECT_EQ(ok.code, 0);
    EXPECT_EQ(ok.item, "");
    EXPECT_STREQ(ok.program_file, "(not set)");
    EXPECT_EQ(ok.program_line, -1);
    EXPECT_EQ(ok.xml_line, -1);
}

TEST(Cxf3Reading, ErrorLineAndPartialTree) {
    std::string doc =
        Doc("ObjectCollection", "",
            "\n<cc:Object ObjectType=\"a\" Name=\"n\" "
            "Id=\"1\"><cc:CreationDate>2014-07-01T12:00:00Z</cc:CreationDate></cc:Object>"
            "\n<cc:Object ObjectType=\"a\" Name=\"n\" Id=\"2\">\n<cc:CreationDate>bad</cc:CreationDate></cc:Object>");
    cc::ObjectCollection oc;
    lmx::ErrorDetails d;
    // The first object is valid and the second fails on its date, so the error comes in the middle
    // of the list.
    EXPECT_EQ(Read(oc, doc, &d), 35);
    EXPECT_EQ(d.item, "cc:CreationDate");
    EXPECT_EQ(d.xml_line, 4);
    EXPECT_EQ(oc.CountObject(), 2u);  // the failed item stays in the discarded tree
    // The second object was appended before its children were read, and the bad text was not
    // stored as its date.
    EXPECT_FALSE(oc.GetObject(1).IsSetCreationDate());
}

TEST(Cxf3Reading, HugeTextNodeIsRefused) {
    // The text is put together by hand around 104,857,600 letters, all in one comment element. No
    // entity is involved, so this reaches a different limit from the entity row in the table
    // above, with 29 instead of 33.
    std::string doc = "<cc:CxF xmlns:cc=\"" + kCore + "\"><cc:FileInformation><cc:Comment>";
    doc.append(std::size_t(100) << 20, 'x');
    doc += "</cc:Comment></cc:FileInformation></cc:CxF>";
    cc::CxF root;
    lmx::ErrorDetails d;
    EXPECT_EQ(Read(root, doc, &d), 29);
    // The item names the element that holds the text, which tells the user where the oversized
    // content is.
    EXPECT_EQ(d.item, "cc:Comment");
}

// Every captured extension element keeps the namespace bindings in scope. A small
// document with many bindings on the root and many extension elements would make that
// copy quadratic in the input; the reader stops it with 29 at the capture that passes
// the bound.
TEST(Cxf3Reading, ManyBindingsTimesManyCapturesAreBounded) {
    // The root carries 1,101 bindings, cc included, and there are 1,000 extension elements.
    // Copying all bindings for each would make about 1.1 million copies, although the elements
    // themselves take only 7 bytes each.
    std::string doc = "<cc:CxF xmlns:cc=\"" + kCore + "\"";
    for (int i = 0; i < 1100; ++i) doc += " xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"";
    doc += "><cc:CustomResources>";
    // The prefix p1 is bound on the root and not on the element, so a captured element makes sense
    // only together with the bindings from outside it.
    for (int i = 0; i < 1000; ++i) doc += "<p1:x/>";
    doc += "</cc:CustomResources></cc:CxF>";
    cc::CxF root;
    lmx::ErrorDetails d;
    EXPECT_EQ(Read(root, doc, &d), 29);
    EXPECT_EQ(d.item, "p1:x");
    // The resources found before the stop are still in the tree. The pointer is checked with
    // ASSERT because the next line uses it.
    ASSERT_NE(root.FindCustomResources(), nullptr);
    // Fewer than 1,000 captures shows that the reading stopped on the way. The exact number is
    // left open, so the bound can be tuned without changing this test.
    EXPECT_LT(root.FindCustomResources()->Size(), 1000u);
}

TEST(Cxf3Reading, GroupsKeepDocumentOrder) {
    const std::string cs = "ColorSpecification=\"CS\"";
    const std::string lab = "<cc:ColorCIELab " + cs + "><cc:L>1</cc:L><cc:A>0</cc:A><cc:B>0</cc:B></cc:ColorCIELab>";
    const std::string ccs =
        "<cc:CustomColorSpace Name=\"n\" " + cs + "><cc:Value Label=\"a\">1</cc:Value></cc:CustomColorSpace>";
    // Lab, reflectance, Lab must give three items with the indexes 6, 0, 6. Gathering values of
    // the same kind would lose the order of the document.
    cc::ColorValues v;
    ASSERT_EQ(
        Read(v, Doc("ColorValues", "", lab + "<cc:ReflectanceSpectrum " + cs + ">0.5</cc:ReflectanceSpectrum>" + lab)),
        0);
    ASSERT_EQ(v.CountItems(), 3u);
    EXPECT_EQ(v.GetItems(0).Index(), 6);
    EXPECT_EQ(v.GetItems(1).Index(), 0);
    EXPECT_EQ(v.GetItems(2).Index(), 6);
    // Custom colour spaces that follow each other share one item, and another kind of value ends
    // the run. Three, a Lab and one more therefore give three items holding 3, 0 and 1 colour
    // spaces. Asking the Lab item for its count gives 0 and does not raise.
    cc::ColorValues runs;
    ASSERT_EQ(Read(runs, Doc("ColorValues", "", ccs + ccs + ccs + lab + ccs)), 0);
    ASSERT_EQ(runs.CountItems(), 3u);
    EXPECT_EQ(runs.GetItems(0).CountCustomColorSpace(), 3u);
    EXPECT_EQ(runs.GetItems(1).CountCustomColorSpace(), 0u);
    EXPECT_EQ(runs.GetItems(2).CountCustomColorSpace(), 1u);
    // Selecting another alternative destroys the present one.
    cc::inner_ColorValues& item = runs.GetItems(0);
    item.GetColorCIELab();
    EXPECT_EQ(item.Index(), cc::inner_ColorValues::kColorCIELab);
    EXPECT_EQ(item.CountCustomColorSpace(), 0u);
    item.GetColorCIELab();  // already present: kept
    EXPECT_FALSE(item.FindColorCIELab()->IsSetL());
    // Erasing the last entry of a list alternative also clears the selection, so an item does not
    // stay on a list with nothing in it.
    cc::inner_ColorValues list;
    list.AppendNewPrivateSpectrum();
    list.ErasePrivateSpectrum(0);
    EXPECT_EQ(list.Index(), cc::inner_ColorValues::kNone);
    // The growing item access appends empty items.
    cc::ColorValues grow;
    // Index 4 on an empty object creates items 0 to 4, and an item nobody has filled reports 17.
    grow.GetItems(4);
    EXPECT_EQ(grow.CountItems(), 5u);
    EXPECT_EQ(grow.GetItems(4).Index(), 17);
}

// A reader whose error handling lets every report go, as a caller may install.
class LenientReader : public lmx::c_xml_reader_memory {
public:
    using lmx::c_xml_reader_memory::c_xml_reader_memory;
    // Holds the reported codes in the order they came, so a test can check which rules were broken
    // and that nothing else was.
    std::vector<elmx_error> seen;
    // Returning 0 in place of the code tells the reader to carry on. The code is recorded first,
    // since the caller would otherwise see only success.
    elmx_error HandleError(elmx_error code, std::string_view, const char*, int) override {
        seen.push_back(code);
        return 0;
    }
};

TEST(Cxf3Reading, ErrorHandlingThatGoesOn) {
    const std::string cs = "ColorSpecification=\"CS\"";
    // The root is the emissive element while the class expects the plain one. The children are the
    // same for both, so once the wrong root is let through the values can still be read.
    std::string doc = Doc("ColorEmissiveCIExyY", cs, "<cc:x>0.3</cc:x><cc:y>0.4</cc:y><cc:Y>20</cc:Y>");
    LenientReader r(doc.data(), doc.size());
    elmx_error code = -1;
    cc::ColorCIExyY xyY(cc::ColorCIExyY::ConstructFromReader, r, &code);
    EXPECT_EQ(code, 0);
    // Exactly one report is expected: ignoring the root name must not cause further errors.
    ASSERT_EQ(r.seen, std::vector<elmx_error>{16});
    EXPECT_TRUE(xyY.HasRequiredMembers());
    EXPECT_DOUBLE_EQ(xyY.GetY(), 20);
    // The details keep the last report although the constructor gave 0. With a lenient reader, the
    // details and not the returned code show that something was wrong.
    EXPECT_EQ(r.GetErrorDetails().code, 16);

    // The document ends after A. The missing B is reported once, and the two values already read
    // stay in the object.
    std::string noB = Lab(cs, "<cc:L>1</cc:L><cc:A>2</cc:A>");
    LenientReader r2(noB.data(), noB.size());
    cc::ColorCIELab lab;
    EXPECT_EQ(lab.UnmarshalElement(r2), 0);
    EXPECT_EQ(r2.seen, std::vector<elmx_error>{21});
    EXPECT_TRUE(lab.IsSetL());
    EXPECT_TRUE(lab.IsSetA());
    EXPECT_FALSE(lab.IsSetB());
    std::string text;
    // Lenient reading does not loosen the rules for writing: without B the object is refused with
    // 46.
    EXPECT_EQ(lab.MarshalToString(text), 46);

    // The illuminant that should come first is left out. After the report the reader must go on
    // with Observer in its place and not skip it, or the method after it would not be reached.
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
    EXPECT_EQ(Read(w, Doc("Width", "Units=\"cm\"", "3"), &d), 3);
    EXPECT_EQ(d.item, "@Units");
}

TEST(Cxf3Reading, ChoicesAndDensities) {
    // Besides the choice, this reads a list split by a blank and by a newline, giving three
    // values, and an angle with a plus sign, giving 10.
    cc::TristimulusSpec ts;
    ASSERT_EQ(Read(ts, Doc("TristimulusSpec", "",
                           "<cc:CustomIlluminant Name=\"c\"><cc:SPDList>1 2\n 3</cc:SPDList>"
                           "<cc:SpectralPoint WL=\"400\">1</cc:SpectralPoint></cc:CustomIlluminant>"
                           "<cc:Observer Angle=\"+10\">2_Degree</cc:Observer><cc:Method>unknown</cc:Method>")),
              0);
    ASSERT_TRUE(ts.HasIlluminantChoice());
    cc::anon_Illuminant& choice = ts.GetIlluminantChoice();
    EXPECT_EQ(choice.Index(), 1);
    EXPECT_EQ(choice.GetCustomIlluminant().CountSPDList(), 3u);
    EXPECT_EQ(ts.FindObserver()->GetAngle(), 10);
    // Asking for the other alternative switches the choice and destroys the custom illuminant, so
    // references to it must not be used afterwards. The check uses the Find method, which returns
    // null, because the Get method would switch the choice back.
    choice.GetIlluminant();
    EXPECT_EQ(choice.Index(), 0);
    EXPECT_EQ(choice.FindCustomIlluminant(), nullptr);

    // A nil density is present but has no value, which is not the same as no density at all.
    // HasDensity is therefore true and IsNil tells the two apart.
    cc::Colorant c;
    ASSERT_EQ(Read(c, Doc("Colorant", "Name=\"c\" isBase=\"1\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"",
                          "<cc:PartNumber>p</cc:PartNumber><cc:Density xsi:nil=\"true\"/><cc:Value>1.5</cc:Value>")),
              0);
    EXPECT_TRUE(c.GetIsBase());
    ASSERT_TRUE(c.HasDensity());
    EXPECT_TRUE(c.FindDensity()->IsNil());
    std::string text;
    ASSERT_EQ(c.MarshalToString(text), 0);
    // The tab and the newline belong to the search: the nil element stands on its own line, with
    // no text in it.
    EXPECT_NE(text.find("\t<cc:Density xsi:nil=\"true\"/>\n"), std::string::npos) << text;
    // Reading the written text back must keep the nil mark, or the comparison would fail.
    cc::Colorant back;
    ASSERT_EQ(Read(back, text), 0);
    EXPECT_TRUE(back == c);
    // Setting a value ends the nil state. This comes after the round trip because it changes the
    // object being compared.
    c.GetDensity().SetValue(0.7);
    EXPECT_FALSE(c.FindDensity()->IsNil());

    // The file content is base64 broken by a newline and a blank. Its eight characters give the
    // six bytes A to F, and the blanks between them are dropped. The parameter name is one
    // character of two bytes in UTF-8; it passes where the two letters ab fail in the table above,
    // so the length is counted in characters.
    cc::ProfileCollection pc;
    ASSERT_EQ(
        Read(pc,
             Doc("ProfileCollection", "",
                 "<cc:Profile Id=\"p\" Direction=\"Profile_Both\"><cc:ProfileChoice><cc:ProfileFile "
                 "ProfileName=\"a.icc\">"
                 "QUJD\n "
                 "REVG</cc:ProfileFile></cc:ProfileChoice><cc:Parameters><cc:Name>\xc3\xa9</cc:Name><cc:ValueChoice>"
                 "<cc:IntegerValue> +7 </cc:IntegerValue></cc:ValueChoice></cc:Parameters>"
                 "<cc:Created>2014-07-01T12:00:00Z</cc:Created></cc:Profile>")),
        0);
    const cc::ProfileType& p = pc.GetProfile(0);
    EXPECT_EQ(p.GetDirectionEnum(), 3);
    EXPECT_EQ(p.FindProfileChoice()->FindProfileFile()->GetValue(),
              (std::vector<std::uint8_t>{'A', 'B', 'C', 'D', 'E', 'F'}));
    // The blanks around +7 are removed and the sign is accepted.
    EXPECT_EQ(p.GetParameters(0).FindValueChoice()->GetIntegerValue(), 7);
    ASSERT_EQ(pc.MarshalToString(text), 0);
    // The data is written in one piece, without the break it was read with, so the text may differ
    // from the source while the bytes are the same.
    EXPECT_NE(text.find(">QUJDREVG</cc:ProfileFile>"), std::string::npos) << text;
    cc::ProfileCollection pc2;
    ASSERT_EQ(Read(pc2, text), 0);
    EXPECT_TRUE(pc2 == pc);
}

// Damaged documents (bytes changed, cut short) never crash the reader: each reading ends
// with a code, and whatever was read stays usable and writable.
TEST(Cxf3Reading, DamagedDocumentsEndWithACode) {
    const std::string good = ReadFile(fs::path(QX_TESTDATA_DIR) / "cxf3" / "extensions.cxf");
    // A fixed seed gives the same edits in each run, so a failing round can be repeated. The
    // arithmetic wraps at 32 bits by design.
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after a few steps, the lowest one simply
        // alternating. Dropping eight of them keeps the small remainders taken below from
        // following a pattern.
        return seed >> 8;
    };
    // The pool holds characters that matter to markup, a byte that is not valid in UTF-8 and a
    // zero byte. Its size less 1 leaves out only the terminator added by the language, so the
    // written zero byte can still be picked.
    const char pool[] = "<>/=\"' &;:x\n\xff\x00";
    int failures = 0;
    for (int round = 0; round < 400; ++round) {
        std::string doc = good;
        // Each round makes one to four edits, which overwrite a byte, remove up to eight, or cut
        // the document at the chosen position.
        int edits = 1 + next() % 4;
        for (int e = 0; e < edits; ++e) {
            std::size_t at = next() % doc.size();
            switch (next() % 3) {
            case 0:
                doc[at] = pool[next() % (sizeof pool - 1)];
                break;
            case 1:
                // Near the end fewer bytes may remain than asked for; erase then stops at the end
                // of the string.
                doc.erase(at, 1 + next() % 8);
                break;
            default:
                doc.resize(at);
                break;
            }
            // A cut at position 0 leaves nothing, and the next edit would take a remainder by
            // zero. The empty document is still read below.
            if (doc.empty()) break;
        }
        cc::CxF root;
        lmx::ErrorDetails d;
        elmx_error code = Read(root, doc, &d);
        EXPECT_EQ(code, d.code);
        if (code) ++failures;
        std::string out;
        // The result is ignored on purpose: a partly read tree may be refused as incomplete. What
        // counts is that the call returns.
        root.MarshalToString(out);
        // The pointer is null when the damage came before the custom resources or removed them.
        if (const cc::CustomResources* cr = root.FindCustomResources()) {
            for (std::size_t i = 0; i < cr->Size(); ++i) {
                // Each captured element is offered to both extension types without looking at its
                // name. Both objects are then written whatever the reading returned, which covers
                // partly filled trees of these types as well.
                sic::c_SpotInkCharacterisation s;
                s.UnmarshalFromCaptured(cr->Get(i).GetElement());
                qd::c_VelmoraLive v;
                v.UnmarshalFromCaptured(cr->Get(i).GetElement());
                s.MarshalToString(out);
                v.MarshalToString(out);
            }
        }
    }
    // More than half of the 400 rounds must fail. Without this the test could pass with edits too
    // mild to reach the error paths.
    EXPECT_GT(failures, 200);
}

}  // namespace
