// The four reading entries of single elements (memory, captured element, narrow and wide file
// names) over every element class from EmissiveSpectrum to Width, and the entries, values and
// written form of the two extension blocks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <tuple>

#include "cxf3_test_support.h"

namespace fs = std::filesystem;
using lmx::elmx_error;

namespace {

using namespace cxf3_test;

// A record that a read which must not write it keeps as it was.
lmx::ErrorDetails Marked() {
    lmx::ErrorDetails d;
    d.code = 77;
    d.item = "kept";
    d.program_line = 5;
    d.xml_line = 9;
    return d;
}

void ExpectMarked(const lmx::ErrorDetails& d, const std::string& what) {
    EXPECT_EQ(d.code, 77) << what;
    EXPECT_EQ(d.item, "kept") << what;
    EXPECT_EQ(d.program_line, 5) << what;
    EXPECT_EQ(d.xml_line, 9) << what;
}

// The written text with each start tag on one line: the writer may break a tag between its
// attributes (a line break and tabs), which counts as one blank here.
std::string OneLinePerElement(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == '\t') {
            std::size_t j = i + 1;
            while (j < text.size() && text[j] == '\t') ++j;
            if (j < text.size() && text[j] != '<') {
                out += ' ';
                i = j - 1;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

template <class T>
void CheckEntries(const std::string& name, const std::string& folder) {
    const std::string what = name;
    // The element under any prefix bound to the core namespace, or under the default
    // namespace, passes the element check (what its content then gives is its own matter).
    for (const std::string& doc :
         {"<x:" + name + " xmlns:x=\"" + kCore + "\"/>", "<" + name + " xmlns=\"" + kCore + "\"/>"}) {
        T obj;
        lmx::ErrorDetails d;
        EXPECT_NE(Read(obj, doc, &d), 16) << what << ": " << doc;
        EXPECT_NE(d.code, 16) << what;
    }
    // No namespace, another namespace, another letter case: 16 with the name as written, and
    // nothing stored.
    std::string lower = name;
    lower[0] = char(std::tolower(static_cast<unsigned char>(lower[0])));
    const std::tuple<std::string, std::string> refused[] = {
        {"<" + name + "/>", name},
        {"<x:" + name + " xmlns:x=\"urn:other\"/>", "x:" + name},
        {"<cc:" + lower + " xmlns:cc=\"" + kCore + "\"/>", "cc:" + lower},
    };
    for (const auto& [doc, item] : refused) {
        T obj;
        lmx::ErrorDetails d;
        EXPECT_EQ(Read(obj, doc, &d), 16) << what << ": " << doc;
        EXPECT_EQ(d.code, 16) << what;
        EXPECT_EQ(d.item, item) << what;
        EXPECT_STREQ(d.program_file, "CxF/CxF3/./CxF3") << what;
        EXPECT_TRUE(obj == T()) << what << ": " << doc;
    }
    // A prefix that no declaration binds names no namespace of the binding: 16 with the name
    // as written.
    {
        T obj;
        lmx::ErrorDetails d;
        EXPECT_EQ(Read(obj, "<cc:" + name + "/>", &d), 16) << what;
        EXPECT_EQ(d.item, "cc:" + name) << what;
        EXPECT_TRUE(obj == T()) << what;
    }
    // Nothing to read: 34.
    {
        T obj;
        lmx::ErrorDetails d;
        EXPECT_EQ(obj.UnmarshalFromMemory("", 0, &d), 34) << what;
        EXPECT_EQ(d.code, 34) << what;
        lmx::c_any_info empty;
        EXPECT_EQ(obj.UnmarshalFromCapturedElement(empty, &d), 34) << what;
        const std::string blank = "<?xml version=\"1.0\"?>\n  <!-- none -->\n";
        EXPECT_EQ(Read(obj, blank), 34) << what;
    }
    // A prefix bound only on an ancestor resolves through the captured element's context, and
    // not from the text alone.
    {
        lmx::c_any_info captured;
        captured.name = "p:" + name;
        captured.ns = kCore;
        captured.text = "<p:" + name + "/>";
        captured.namespaces = {{"p", "urn:outer"}, {"p", kCore}};
        T fromCaptured;
        EXPECT_NE(fromCaptured.UnmarshalFromCapturedElement(captured), 16) << what;
        T fromText;
        EXPECT_EQ(Read(fromText, captured.text), 16) << what;
    }
    // A file that does not exist: 1, the record as it was.
    {
        T obj;
        lmx::ErrorDetails d = Marked();
        EXPECT_EQ(obj.UnmarshalFromFile(folder + "/missing-" + name + ".xml", &d), 1) << what;
        ExpectMarked(d, what);
        const std::string wide = folder + "/missing-\xC3\xA9" + name + ".xml";
        EXPECT_EQ(obj.UnmarshalFromWideFile(lmx::ToUtf16(wide), &d), 1) << what;
        ExpectMarked(d, what);
        EXPECT_TRUE(obj == T()) << what;
    }
    // A file gives what the same bytes in memory give, with the same details.
    {
        const std::string doc =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<cc:" + name + " xmlns:cc=\"" + kCore + "\" Unknown=\"1\"/>";
        const std::string file = folder + "/\xC3\xA9l\xC3\xA9ment-" + name + ".xml";
        {
            std::ofstream out(file, std::ios::binary);
            out << doc;
        }
        T inMemory, fromFile, fromWideFile;
        lmx::ErrorDetails dm, df, dw;
        const elmx_error m = Read(inMemory, doc, &dm);
        EXPECT_NE(m, 0) << what;  // the unknown attribute, or a missing part before it
        EXPECT_EQ(fromFile.UnmarshalFromFile(file, &df), m) << what;
        EXPECT_EQ(fromWideFile.UnmarshalFromWideFile(lmx::ToUtf16(file), &dw), m) << what;
        for (const lmx::ErrorDetails* d : {&df, &dw}) {
            EXPECT_EQ(d->code, dm.code) << what;
            EXPECT_EQ(d->item, dm.item) << what;
            EXPECT_EQ(d->xml_line, 2) << what;
            EXPECT_EQ(dm.xml_line, 2) << what;
        }
        fs::remove(file);
    }
}

template <class... T>
struct Classes {};

template <class... T>
void CheckAll(Classes<T...>, const std::vector<std::string>& names, const std::string& folder) {
    std::size_t i = 0;
    (CheckEntries<T>(names.at(i++), folder), ...);
}

TEST(Cxf3EntryPoints, EveryClassFromEmissiveSpectrumToWidth) {
    const std::string folder = TempDir();
    const std::vector<std::string> names = {"EmissiveSpectrum",
                                            "FileInformation",
                                            "FinishType",
                                            "GeometryChoice",
                                            "Gloss",
                                            "Height",
                                            "Illuminant",
                                            "Image",
                                            "Length",
                                            "LuminanceUnitsType",
                                            "MeasurementSpec",
                                            "MeasurementType",
                                            "Method",
                                            "Object",
                                            "ObjectCollection",
                                            "Observer",
                                            "Opacity",
                                            "PhysicalAttributes",
                                            "PrivateColorValues",
                                            "PrivateSpectrum",
                                            "Process",
                                            "Profile",
                                            "ProfileCollection",
                                            "Quantity",
                                            "ReflectanceSpectrum",
                                            "Resources",
                                            "SerialNumber",
                                            "SingleAngleConfiguration",
                                            "SpectralPoint",
                                            "SpotColor",
                                            "Substrate",
                                            "SubstrateType",
                                            "Tag",
                                            "TagCollection",
                                            "TargetType",
                                            "Thickness",
                                            "TransmittanceSpectrum",
                                            "TristimulusSpec",
                                            "WavelengthRange",
                                            "Width"};
    CheckAll(Classes<cc::EmissiveSpectrum, cc::FileInformation, cc::FinishType, cc::GeometryChoice, cc::Gloss,
                     cc::Height, cc::Illuminant, cc::Image, cc::Length, cc::LuminanceUnitsType, cc::MeasurementSpec,
                     cc::MeasurementType, cc::Method, cc::Object, cc::ObjectCollection, cc::Observer, cc::Opacity,
                     cc::PhysicalAttributes, cc::PrivateColorValues, cc::PrivateSpectrum, cc::Process, cc::Profile,
                     cc::ProfileCollection, cc::Quantity, cc::ReflectanceSpectrum, cc::Resources, cc::SerialNumber,
                     cc::SingleAngleConfiguration, cc::SpectralPoint, cc::SpotColor, cc::Substrate, cc::SubstrateType,
                     cc::Tag, cc::TagCollection, cc::TargetType, cc::Thickness, cc::TransmittanceSpectrum,
                     cc::TristimulusSpec, cc::WavelengthRange, cc::Width>(),
             names, folder);
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(folder, ec));
    fs::remove_all(folder, ec);
}

// A successful read hands out the reader's initial details, and the reading constructors
// give the entry's result.
TEST(Cxf3EntryPoints, SuccessDetailsAndConstructors) {
    const std::string doc = Doc("Width", "Units=\"mm\"", " 2.5 ");
    lmx::ErrorDetails d = Marked();
    cc::Width w;
    ASSERT_EQ(Read(w, doc, &d), 0);
    EXPECT_EQ(d.code, 0);
    EXPECT_EQ(d.item, "");
    EXPECT_STREQ(d.program_file, "(not set)");
    EXPECT_EQ(d.program_line, -1);
    EXPECT_EQ(d.xml_line, -1);
    EXPECT_EQ(w.GetValue(), 2.5);
    elmx_error code = -1;
    cc::Width fromString(cc::Width::ConstructFromString, doc, &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(fromString == w);
    cc::Width fromMemory(cc::Width::ConstructFromMemory, doc.data(), doc.size(), &code);
    EXPECT_EQ(code, 0);
    cc::Width wrong(cc::Width::ConstructFromString, Doc("Height", "Units=\"mm\"", "1"), &code);
    EXPECT_EQ(code, 16);
    cc::Width missing(cc::Width::ConstructFromFile, std::string("/nonexistent/w.xml"), &code);
    EXPECT_EQ(code, 1);
}

// ---------------------------------------------------------------------------------------
// The spot-ink characterisation block.

std::string SicSet(const std::string& prefix, const std::string& attrs) {
    const std::string m = "<" + prefix + "Measurement ObjectRef=\"1\" TintLevel=\"50\"/>";
    return "<" + prefix + "SpotInkCharacterisationSet SpotInkName=\"a\" SubstrateName=\"b\"" + attrs + "><" + prefix +
           "MeasurementSet Background=\"Other\">" + m + m + m + "</" + prefix + "MeasurementSet></" + prefix +
           "SpotInkCharacterisationSet>";
}

TEST(Cxf3SpotInkBlock, NamespacesEnumerationsAndWrittenForm) {
    // The default namespace and any prefix read; a prefix bound only outside the text reads
    // through the captured element only.
    sic::c_SpotInkCharacterisation byDefault;
    EXPECT_EQ(Read(byDefault,
                   "<SpotInkCharacterisation xmlns=\"" + kSic + "\">" + SicSet("", "") + "</SpotInkCharacterisation>"),
              0);
    const std::string text =
        "<z:SpotInkCharacterisation>" + SicSet("z:", " PrintProcess=\"Other\"") + "</z:SpotInkCharacterisation>";
    sic::c_SpotInkCharacterisation alone;
    EXPECT_EQ(Read(alone, text), 16);
    EXPECT_EQ(alone.CountSpotInkCharacterisationSet(), 0u);
    lmx::c_any_info captured;
    captured.text = text;
    captured.namespaces = {{"z", kSic}};
    sic::c_SpotInkCharacterisation viaCapture;
    ASSERT_EQ(viaCapture.UnmarshalFromCapturedElement(captured), 0);
    const sic::c_SpotInkCharacterisationSet& set = viaCapture.GetSpotInkCharacterisationSet(0);
    EXPECT_EQ(set.GetPrintProcessEnum(), 8);
    EXPECT_EQ(set.GetMeasurementSet(0).GetBackgroundEnum(), 3);
    EXPECT_FALSE(set.IsSetTVI50());
    EXPECT_FALSE(set.GetMeasurementSet(0).GetMeasurement(0).IsSetReflectanceSpectrumNameRef());
    elmx_error code = -1;
    sic::c_SpotInkCharacterisation constructed(sic::c_SpotInkCharacterisation::ConstructFromString, text, &code);
    EXPECT_EQ(code, 16);

    // Numeric setters: in range stores the literal; out of range leaves the attribute.
    sic::c_SpotInkCharacterisationSet s;
    EXPECT_TRUE(s.SetOpacityMethodEnum(1));
    EXPECT_EQ(s.GetOpacityMethod(), u"Y_Scaling");
    EXPECT_FALSE(s.SetOpacityMethodEnum(0));
    EXPECT_FALSE(s.SetOpacityMethodEnum(2));
    EXPECT_EQ(s.GetOpacityMethod(), u"Y_Scaling");
    EXPECT_EQ(s.SetPrintProcess(u"Offset"), 0);  // the text setter takes any text
    EXPECT_EQ(s.GetPrintProcessEnum(), 0);

    // Written: the declaration, the prefix sic declared on the outer element, children under
    // sic, numbers with 14 significant digits, attributes in declared order.
    sic::c_SpotInkCharacterisation root;
    sic::c_SpotInkCharacterisationSet& w = root.AppendSpotInkCharacterisationSet();
    w.SetOpacity(1.0 / 3.0);
    w.SetSubstrateName(u"Board & <paper>");
    w.SetSpotInkName(u"Blue");
    sic::c_MeasurementSet& ms = w.AppendMeasurementSet();
    ms.SetBackgroundEnum(1);
    sic::c_Measurement& m = ms.AppendMeasurement();
    m.SetTintLevel(-0.0);
    m.SetObjectRef(u"o1");
    std::string written;
    ASSERT_EQ(root.MarshalToString(written), 0);
    const std::string out = OneLinePerElement(written);
    EXPECT_EQ(out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u) << out;
    EXPECT_NE(out.find("<sic:SpotInkCharacterisation xmlns:sic=\"" + kSic + "\">"), std::string::npos) << out;
    EXPECT_NE(out.find("<sic:SpotInkCharacterisationSet SpotInkName=\"Blue\" SubstrateName=\"Board &amp; "
                       "&lt;paper>\" Opacity=\"0.33333333333333\">"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("<sic:Measurement ObjectRef=\"o1\" TintLevel=\"-0.0\"/>"), std::string::npos) << out;
    EXPECT_EQ(out.find("xsi:"), std::string::npos) << out;

    // An incomplete object: 46, no file left, an existing file kept.
    const std::string folder = TempDir();
    const std::string file = folder + "/block.xml";
    sic::c_SpotInkCharacterisation incomplete;
    incomplete.AppendSpotInkCharacterisationSet().SetSpotInkName(u"x");
    EXPECT_EQ(incomplete.MarshalToFile(file), 46);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(incomplete.MarshalToWideFile(lmx::ToUtf16(folder + "/no/such/folder/b.xml")), 1);
    ASSERT_EQ(root.MarshalToFile(file), 0);
    EXPECT_EQ(ReadFile(file), written);
    EXPECT_EQ(incomplete.MarshalToFile(file), 46);
    EXPECT_EQ(ReadFile(file), written);
    fs::remove_all(folder);
}

// ---------------------------------------------------------------------------------------
// The VelmoraLIVE V1 block.

std::string QdColour(const std::string& p, const std::string& attrs, const std::string& substrate) {
    return "<" + p + "QDColor ref=\"R1\" Tint=\"1\" Status=\"1\" Revision=\"1\" Code=\"c\"" + attrs + "><" + p +
           "MasterStandard name=\"m\">a</" + p + "MasterStandard><" + p + "DependentStandard name=\"d\">b</" + p +
           "DependentStandard>" + substrate + "<" + p + "PrintingCondition name=\"p\" type=\"t\">pc</" + p +
           "PrintingCondition><" + p + "WorkingStandard name=\"w\">ws</" + p + "WorkingStandard><" + p +
           "Finish name=\"f\">fi</" + p + "Finish></" + p + "QDColor>";
}

std::string QdDoc(const std::string& p, const std::string& libAttrs, const std::string& colours) {
    const std::string decl =
        p.empty() ? " xmlns=\"" + kQd + "\"" : " xmlns:" + p.substr(0, p.size() - 1) + "=\"" + kQd + "\"";
    return "<" + p + "VelmoraLive" + decl + " version=\"1\"><" + p + "QDLibrary QDType=\"Library\" name=\"n\"" +
           libAttrs + " Revision=\"1\" GUID=\"g\">" + colours + "</" + p + "QDLibrary></" + p + "VelmoraLive>";
}

TEST(Cxf3StandardsBlock, IntegersTypesTextsAndWrittenForm) {
    const std::string sub = "<Substrate name=\"s\">sub</Substrate>";
    // Integers are kept as canonical decimal text of any length.
    const std::tuple<std::string, elmx_error, std::u16string> statuses[] = {
        {"7", 0, u"7"},         {"+7", 0, u"7"},
        {"007", 0, u"7"},       {"-0", 0, u"0"},
        {" -0012 ", 0, u"-12"}, {"123456789012345678901234567890", 0, u"123456789012345678901234567890"},
        {"7.0", 35, u""},       {"0x7", 35, u""},
    };
    for (const auto& [status, code, held] : statuses) {
        qd::c_VelmoraLive v;
        lmx::ErrorDetails d;
        EXPECT_EQ(Read(v, QdDoc("", " Status=\"" + status + "\"", QdColour("", "", sub)), &d), code) << status;
        if (code) {
            EXPECT_EQ(d.item, "Status") << status;
            continue;
        }
        EXPECT_EQ(lmx::ToUtf16(v.GetQDLibrary().GetStatus()), held) << status;
    }
    // The library type: exact literals only.
    for (const auto& [type, number] : std::vector<std::pair<std::string, int>>{
             {"Library", 1}, {"Palette", 2}, {"Other", 3}, {"library", -1}, {"Palette ", -1}}) {
        std::string doc = QdDoc("q:", " Status=\"1\"", QdColour("q:", "", "<q:Substrate name=\"s\"/>"));
        doc.replace(doc.find("QDType=\"Library\""), 16, "QDType=\"" + type + "\"");
        qd::c_VelmoraLive v;
        lmx::ErrorDetails d;
        const elmx_error code = Read(v, doc, &d);
        if (number < 0) {
            EXPECT_EQ(code, 38) << type;
            EXPECT_EQ(d.item, "QDType") << type;
            EXPECT_EQ(v.GetQDLibrary().GetQDTypeEnum(), 0) << type;
        } else {
            EXPECT_EQ(code, 0) << type;
            EXPECT_EQ(v.GetQDLibrary().GetQDTypeEnum(), number) << type;
        }
    }
    // A self-closed substrate holds an empty but present text; a prefix bound only outside
    // the text reads through the captured element alone.
    const std::string text = "<q:VelmoraLive version=\"1\"><q:QDLibrary QDType=\"Palette\" name=\"n\" Status=\"1\" "
                             "Revision=\"2\" GUID=\"g\">" +
                             QdColour("q:", " stdref=\"R1\"", "<q:Substrate name=\"s\"/>") +
                             "</q:QDLibrary></q:VelmoraLive>";
    elmx_error code = -1;
    qd::c_VelmoraLive alone(qd::c_VelmoraLive::ConstructFromString, text, &code);
    EXPECT_NE(code, 0);
    EXPECT_EQ(alone.GetQDLibrary().CountQDColor(), 0u);
    lmx::c_any_info captured;
    captured.text = text;
    captured.namespaces = {{"q", kQd}};
    qd::c_VelmoraLive v;
    ASSERT_EQ(v.UnmarshalFromCapturedElement(captured), 0);
    const qd::c_QDLibrary& lib = v.GetQDLibrary();
    ASSERT_EQ(lib.CountQDColor(), 1u);
    const qd::c_QDColor& colour = lib.GetQDColor(0);
    ASSERT_NE(colour.FindSubstrate(), nullptr);
    EXPECT_TRUE(colour.FindSubstrate()->IsSetValue());
    EXPECT_EQ(colour.FindSubstrate()->GetValue(), u"");
    ASSERT_NE(colour.FindDependentStandard(), nullptr);
    EXPECT_EQ(colour.FindDependentStandard()->GetValue(), u"b");
    EXPECT_EQ(colour.FindWorkflowRestriction(), nullptr);
    try {
        (void)lib.GetQDColor(1);
        ADD_FAILURE() << "no out-of-range error";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
    }

    // Written: the default namespace on the root, attributes and children in declared order,
    // the text on the element's line, an element without text or children self-closed.
    std::string written;
    ASSERT_EQ(v.MarshalToString(written), 0);
    const std::string out = OneLinePerElement(written);
    EXPECT_EQ(out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u) << out;
    EXPECT_NE(out.find("<VelmoraLive xmlns=\"" + kQd + "\" version=\"1\">"), std::string::npos) << out;
    EXPECT_NE(out.find("<QDLibrary QDType=\"Palette\" name=\"n\" Status=\"1\" Revision=\"2\" GUID=\"g\">"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("<QDColor ref=\"R1\" Tint=\"1\" Status=\"1\" Revision=\"1\" Code=\"c\" stdref=\"R1\">"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("<MasterStandard name=\"m\">a</MasterStandard>"), std::string::npos) << out;
    EXPECT_NE(out.find("<Substrate name=\"s\"/>"), std::string::npos) << out;
    EXPECT_LT(out.find("<PrintingCondition"), out.find("<WorkingStandard")) << out;
    qd::c_VelmoraLive back;
    ASSERT_EQ(Read(back, written), 0) << written;
    EXPECT_TRUE(back == v);

    // Adopting none hands the held child over and leaves the member empty; the creating
    // getter fills it again.
    qd::c_QDColor c;
    qd::c_DependentStandard* held = c.AssignDependentStandard(nullptr);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(c.FindDependentStandard(), nullptr);
    delete held;
    EXPECT_FALSE(c.GetDependentStandard().IsSetName());
    EXPECT_NE(c.FindDependentStandard(), nullptr);
}

// A prefix used without a declaration puts its element or attribute in a namespace of its
// own: nothing takes it where it stands, a foreign element among the custom resources is kept,
// and the reading goes on to the code of the place (not a failure of the whole input).
TEST(Cxf3UndeclaredPrefixes, NamesInNoNamespaceOfTheBinding) {
    const std::vector<ReadCase> cases = {
        {"root", As<cc::CxF>(), "<cc:CxF/>", 16, "cc:CxF"},
        {"root on a later line", As<cc::CxF>(), "<?xml version=\"1.0\"?>\n<!-- c -->\n<cc:CxF\n/>", 16, "cc:CxF"},
        {"child where nothing is required", As<cc::CxF>(), Doc("CxF", "", "<x:FileInformation/>"), 10, "cc:CxF"},
        {"child where one is required", As<cc::ObjectCollection>(), Doc("ObjectCollection", "", "<x:Object/>"), 21,
         "x:Object"},
        {"attribute", As<cc::CxF>(), Doc("CxF", "x:version=\"3\"", ""), 39, "x:version"},
        {"attribute of the schema instance prefix", As<cc::CxF>(), Doc("CxF", "xsi:schemaLocation=\"a b\"", ""), 39,
         "xsi:schemaLocation"},
        {"spot-ink root", As<sic::c_SpotInkCharacterisation>(), "<sic:SpotInkCharacterisation/>", 16,
         "sic:SpotInkCharacterisation"},
        {"an end tag that is not the start tag's", As<cc::CxF>(),
         "<cc:CxF xmlns:cc=\"" + kCore + "\"><cc:Resources></x:Resources></cc:CxF>", 12, ""},
    };
    for (const ReadCase& c : cases) {
        lmx::ErrorDetails d;
        EXPECT_EQ(c.read(c.doc, &d), c.code) << c.what;
        EXPECT_EQ(d.code, c.code) << c.what;
        if (!c.item.empty()) {
            EXPECT_EQ(d.item, c.item) << c.what;
        }
    }
    // Kept among the custom resources with no namespace, and written out again as it stood.
    cc::CxF root;
    ASSERT_EQ(Read(root, Doc("CxF", "", "<cc:CustomResources><x:Block a=\"1\"><x:In/></x:Block></cc:CustomResources>")),
              0);
    const cc::CustomResources* cr = root.FindCustomResources();
    ASSERT_NE(cr, nullptr);
    ASSERT_EQ(cr->Size(), 1u);
    const lmx::c_any_info& kept = cr->Get(0).GetElement();
    EXPECT_EQ(kept.name, "x:Block");
    EXPECT_EQ(kept.ns, "");
    EXPECT_NE(kept.text.find("<x:In"), std::string::npos) << kept.text;
    for (const auto& binding : kept.namespaces) EXPECT_NE(binding.first, "x");
}

}  // namespace
