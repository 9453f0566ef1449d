// The extension schemas of CxF3 (spot ink characterisation, VelmoraLive) and their rules.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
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
// The extension blocks.

class Cxf3Extensions : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so the tests may dereference root
    // and its custom resources without checking them again.
    void SetUp() override {
        // The codes start at -1 so that a reading constructor that never stored a result could not
        // pass for a success, which is 0.
        elmx_error code = -1;
        root = std::make_unique<cc::CxF>(cc::CxF::ConstructFromFile,
                                         std::string(QX_TESTDATA_DIR) + "/cxf3/extensions.cxf", &code);
        ASSERT_EQ(code, 0);
        ASSERT_NE(root->FindCustomResources(), nullptr);
    }
    // Looks an entry up by its name as written in the document, prefix included, so the lookup
    // depends on the prefixes the test file uses. The first match wins.
    const lmx::c_any_info& Entry(const std::string& name) {
        const cc::CustomResources& cr = *root->FindCustomResources();
        for (std::size_t i = 0; i < cr.Size(); ++i)
            if (cr.Get(i).GetElement().name == name) return cr.Get(i).GetElement();
        // The function returns a reference, so the fallback has to outlive the call. ADD_FAILURE
        // records the failure and goes on, because the fatal ASSERT macros cannot be used in a
        // function that returns a value. The caller then works on an empty element, which does not
        // read either.
        static lmx::c_any_info none;
        ADD_FAILURE() << "no entry " << name;
        return none;
    }
    // gtest builds a new fixture for each test, so every test reads its own document and may
    // change it freely.
    std::unique_ptr<cc::CxF> root;
};

TEST_F(Cxf3Extensions, SpotInkCharacterisationReadsIntoObjects) {
    // This block is read from its text alone, which works because the element resolves its own
    // prefix. The VelmoraLive block of the same document needs the captured element instead.
    const lmx::c_any_info& e = Entry("sic:SpotInkCharacterisation");
    elmx_error code = -1;
    sic::c_SpotInkCharacterisation sic(sic::c_SpotInkCharacterisation::ConstructFromString, e.text, &code);
    ASSERT_EQ(code, 0) << e.text;
    ASSERT_EQ(sic.CountSpotInkCharacterisationSet(), 2u);
    const auto& orange = sic.GetSpotInkCharacterisationSet(0);
    EXPECT_EQ(orange.GetSpotInkName(), u"Quor Orange");
    EXPECT_EQ(orange.GetSubstrateName(), u"Coated board");
    EXPECT_DOUBLE_EQ(orange.GetSpectralDensity(), 1.45);
    EXPECT_DOUBLE_EQ(orange.GetTVI50(), 14.5);
    EXPECT_EQ(orange.GetPrintProcessEnum(), 6);
    // Number 1 is the literal Y_Scaling. The numeric getters give 0 for a text that matches no
    // literal, so a nonzero number also shows that the literal was recognised.
    EXPECT_EQ(orange.GetOpacityMethodEnum(), 1);
    ASSERT_EQ(orange.CountMeasurementSet(), 2u);
    EXPECT_EQ(orange.GetMeasurementSet(1).GetBackgroundEnum(), 2);
    const auto& m = orange.GetMeasurementSet(0);
    ASSERT_EQ(m.CountMeasurement(), 3u);
    EXPECT_EQ(m.GetMeasurement(1).GetObjectRef(), u"2");
    EXPECT_DOUBLE_EQ(m.GetMeasurement(1).GetTintLevel(), 40);
    EXPECT_EQ(m.GetMeasurement(1).GetReflectanceSpectrumNameRef(), u"S2");
    // The spectrum name is optional: the second measurement carries one and the first does not.
    // IsSet tells an absent attribute from one that is present with an empty text.
    EXPECT_FALSE(m.GetMeasurement(0).IsSetReflectanceSpectrumNameRef());
    const auto& green = sic.GetSpotInkCharacterisationSet(1);
    EXPECT_FALSE(green.IsSetPrintProcess());
    EXPECT_EQ(green.GetMeasurementSet(0).GetBackgroundEnum(), 3);
    // Every ObjectRef names an object of the document.
    const cc::ObjectCollection& oc = *root->FindResources()->FindObjectCollection();
    for (std::size_t s = 0; s < sic.CountSpotInkCharacterisationSet(); ++s)
        for (std::size_t ms = 0; ms < sic.GetSpotInkCharacterisationSet(s).CountMeasurementSet(); ++ms)
            for (std::size_t i = 0; i < sic.GetSpotInkCharacterisationSet(s).GetMeasurementSet(ms).CountMeasurement();
                 ++i) {
                // Reading the block does not check references: the rule tests below read ObjectRef
                // 1 with no object anywhere near. The link from the block to the document's
                // objects is therefore followed here, by exact comparison with each object's Id.
                std::u16string ref =
                    sic.GetSpotInkCharacterisationSet(s).GetMeasurementSet(ms).GetMeasurement(i).GetObjectRef();
                bool found = false;
                for (std::size_t o = 0; o < oc.CountObject(); ++o) found |= oc.GetObject(o).GetId() == ref;
                EXPECT_TRUE(found);
            }
    // Written and read again, the block is the same.
    std::string text;
    ASSERT_EQ(sic.MarshalToString(text), 0);
    EXPECT_NE(text.find("<sic:SpotInkCharacterisation xmlns:sic=\"" + kSic + "\">"), std::string::npos) << text;
    // Reading back from the string works because the written outer element declares the prefix
    // itself, so no surrounding context is needed.
    sic::c_SpotInkCharacterisation back(sic::c_SpotInkCharacterisation::ConstructFromString, text, &code);
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(back == sic);
}

TEST_F(Cxf3Extensions, VelmoraLiveReadsIntoObjects) {
    const lmx::c_any_info& e = Entry("qd:VelmoraLive");
    elmx_error code = -1;
    // The prefix is declared on the document element only: the text alone does not resolve.
    qd::c_VelmoraLive alone(qd::c_VelmoraLive::ConstructFromString, e.text, &code);
    // Without a binding for qd the root element is in no namespace the reader knows, so it is
    // refused with 16 before any content is stored. The library member still exists and is empty,
    // which is why it can be asked for its count.
    EXPECT_EQ(code, 16);
    EXPECT_EQ(alone.GetQDLibrary().CountQDColor(), 0u);
    // The captured element carries the namespace bindings that were in scope where it stood, so
    // the same text that failed above now resolves.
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
    // Integers are held as decimal text, not as a machine integer. These 30 digits would overflow
    // 64 bits, which end at about 20 digits, and must come back digit for digit.
    EXPECT_EQ(c0.GetLibraryUpdateBatch(), "123456789012345678901234567890");
    ASSERT_NE(c0.FindDependentStandard(), nullptr);
    EXPECT_EQ(c0.FindDependentStandard()->GetValue(), u"Quor Orange 40");
    // An empty text and an unset text are different states. The empty one can be written, while a
    // substrate whose text is unset makes writing fail with 46.
    EXPECT_TRUE(c0.FindSubstrate()->IsSetValue());
    EXPECT_EQ(c0.FindSubstrate()->GetValue(), u"");
    EXPECT_TRUE(c0.HasWorkflowRestriction());
    EXPECT_FALSE(lib.GetQDColor(1).HasWorkflowRestriction());
    std::string text;
    ASSERT_EQ(vl.MarshalToString(text), 0);
    // The searched text stops before the version attribute, because the writer may break a tag
    // between its attributes and a longer match would depend on that layout.
    EXPECT_NE(text.find("<VelmoraLive xmlns=\"" + kQd + "\""), std::string::npos) << text;
    qd::c_VelmoraLive back(qd::c_VelmoraLive::ConstructFromString, text, &code);
    ASSERT_EQ(code, 0) << text;
    // The first object was read under the prefix qd and the second under the default namespace, so
    // equality rests on the content and not on the prefix.
    EXPECT_TRUE(back == vl);
    // The whole document round-trips with its blocks.
    std::string doc;
    ASSERT_EQ(root->MarshalToString(doc), 0);
    cc::CxF again(cc::CxF::ConstructFromString, doc, &code);
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(again == *root);
    // The block must survive two steps: captured in the first document, written with it, then
    // captured again. Index 1 relies on the order of the blocks in the test file, which rewriting
    // keeps.
    qd::c_VelmoraLive fromRewritten(qd::c_VelmoraLive::ConstructFromCaptured,
                                    again.FindCustomResources()->Get(1).GetElement(), &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(fromRewritten == vl);
}

TEST(Cxf3ExtensionRules, CodesAndItems) {
    // The frame around the inner text is valid, so the code of a case comes from the part that
    // case supplies. The prefix s differs from the sic that the writer uses, which shows that the
    // reader goes by namespace.
    auto sicDoc = [](const std::string& inner) {
        return "<s:SpotInkCharacterisation xmlns:s=\"" + kSic +
               "\"><s:SpotInkCharacterisationSet SpotInkName=\"a\" SubstrateName=\"b\">" + inner +
               "</s:SpotInkCharacterisationSet></s:SpotInkCharacterisation>";
    };
    // One measurement with just its required attributes. A set needs at least three of them to
    // read, hence the repeated m in the cases.
    const std::string m = "<s:Measurement ObjectRef=\"1\" TintLevel=\"50\"/>";
    // Every call reads into a new object, so no case sees what an earlier one stored. Just the
    // code and the details leave the lambda.
    auto readSic = [](const std::string& d, lmx::ErrorDetails* e) {
        sic::c_SpotInkCharacterisation s;
        return Read(s, d, e);
    };
    auto qdDoc = [](const std::string& lib) {
        return "<VelmoraLive xmlns=\"" + kQd + "\" version=\"1\">" + lib + "</VelmoraLive>";
    };
    // A complete colour without optional parts, its children in the order the reader demands. The
    // self-closed children show that an empty text is accepted on reading.
    const std::string color = "<QDColor ref=\"R1\" Tint=\"1\" Status=\"1\" Revision=\"1\" Code=\"c\"><MasterStandard "
                              "name=\"m\">a</MasterStandard>"
                              "<DependentStandard name=\"d\">b</DependentStandard><Substrate "
                              "name=\"s\"/><PrintingCondition name=\"p\" type=\"t\"/>"
                              "<WorkingStandard name=\"w\"/><Finish name=\"f\"/></QDColor>";
    // Extra attributes go after the required ones, so attrs must begin with a blank, as in the
    // case with Extra.
    auto lib = [&](const std::string& attrs, const std::string& body) {
        return "<QDLibrary QDType=\"Library\" name=\"n\" Status=\"1\" Revision=\"1\" GUID=\"g\"" + attrs + ">" + body +
               "</QDLibrary>";
    };
    auto readQd = [](const std::string& d, lmx::ErrorDetails* e) {
        qd::c_VelmoraLive v;
        return Read(v, d, e);
    };
    // Attributes are judged before children: the set without Background has one measurement but
    // gives 25, not 21, and Status 7.0 gives 35 although the library has no colour. That case
    // replaces 10 characters, the length of Status="1". For 25 the item is the element lacking the
    // attribute; for 35, 38 and 39 it is the attribute itself. A self-closed library gives 32,
    // while one with separate start and end tags and no colour gives 21.
    const std::vector<ReadCase> cases = {
        {"sic ok", readSic, sicDoc("<s:MeasurementSet Background=\"Substrate\">" + m + m + m + "</s:MeasurementSet>"),
         0, ""},
        {"sic two measurements", readSic,
         sicDoc("<s:MeasurementSet Background=\"Substrate\">" + m + m + "</s:MeasurementSet>"), 21, ""},
        {"sic background case", readSic,
         sicDoc("<s:MeasurementSet Background=\"substrate\">" + m + m + m + "</s:MeasurementSet>"), 38, "Background"},
        {"sic no background", readSic, sicDoc("<s:MeasurementSet>" + m + "</s:MeasurementSet>"), 25, "MeasurementSet"},
        {"sic tint +INF", readSic,
         sicDoc("<s:MeasurementSet Background=\"Other\"><s:Measurement ObjectRef=\"1\" "
                "TintLevel=\"+INF\"/></s:MeasurementSet>"),
         35, "TintLevel"},
        {"sic measurement text", readSic,
         sicDoc("<s:MeasurementSet Background=\"Other\"><s:Measurement ObjectRef=\"1\" "
                "TintLevel=\"1\">x</s:Measurement></s:MeasurementSet>"),
         10, "s:Measurement"},
        {"sic prefixed attribute", readSic,
         sicDoc("<s:MeasurementSet Background=\"Other\"><s:Measurement s:ObjectRef=\"1\" "
                "TintLevel=\"1\"/></s:MeasurementSet>"),
         39, "s:ObjectRef"},
        {"sic empty set", readSic, "<s:SpotInkCharacterisation xmlns:s=\"" + kSic + "\">  </s:SpotInkCharacterisation>",
         32, ""},
        {"sic no namespace", readSic, "<SpotInkCharacterisation/>", 16, "SpotInkCharacterisation"},
        {"qd ok", readQd, qdDoc(lib("", color)), 0, ""},
        {"qd no version", readQd, "<VelmoraLive xmlns=\"" + kQd + "\">" + lib("", color) + "</VelmoraLive>", 25,
         "VelmoraLive"},
        {"qd library self-closed", readQd,
         qdDoc("<QDLibrary QDType=\"Library\" name=\"n\" Status=\"1\" Revision=\"1\" GUID=\"g\"/>"), 32, ""},
        {"qd library without colour", readQd, qdDoc(lib("", "")), 21, ""},
        {"qd status 7.0", readQd, qdDoc(lib("", "").replace(lib("", "").find("Status=\"1\""), 10, "Status=\"7.0\"")),
         35, "Status"},
        {"qd unknown attribute", readQd, qdDoc(lib(" Extra=\"1\"", color)), 39, "Extra"},
        {"qd dependent first", readQd,
         qdDoc(lib("", "<QDColor ref=\"R1\" Tint=\"1\" Status=\"1\" Revision=\"1\" Code=\"c\"><DependentStandard "
                       "name=\"d\">b</DependentStandard></QDColor>")),
         21, "DependentStandard"},
        {"qd substrate without name", readQd,
         qdDoc(lib("", "<QDColor ref=\"R1\" Tint=\"1\" Status=\"1\" Revision=\"1\" Code=\"c\"><MasterStandard "
                       "name=\"m\">a</MasterStandard>"
                       "<DependentStandard name=\"d\">b</DependentStandard><Substrate/></QDColor>")),
         25, "Substrate"},
    };
    for (const ReadCase& c : cases) {
        lmx::ErrorDetails d;
        elmx_error code = c.read(c.doc, &d);
        EXPECT_EQ(code, c.code) << c.what;
        // An empty item in the table means that the item is not compared, not that it has to be
        // empty.
        if (!c.item.empty()) {
            EXPECT_EQ(d.item, c.item) << c.what;
        }
    }
    // A measurement set with fewer than three measurements is written, and refused on reading.
    sic::c_SpotInkCharacterisation s;
    // The references returned by the Append calls point into s, so what is set through them is
    // what MarshalToString writes below.
    auto& set = s.AppendSpotInkCharacterisationSet();
    set.SetSpotInkName(u"a");
    set.SetSubstrateName(u"b");
    auto& mset = set.AppendMeasurementSet();
    mset.SetBackgroundEnum(1);
    mset.AppendMeasurement().SetObjectRef(u"1");
    mset.GetMeasurement(0).SetTintLevel(100);
    std::string text;
    ASSERT_EQ(s.MarshalToString(text), 0);
    sic::c_SpotInkCharacterisation back;
    EXPECT_EQ(Read(back, text), 21);
    // The appended set lacks its required names, so writing is refused. The target string must
    // keep its old content, because a caller may still need it after a failure.
    sic::c_SpotInkCharacterisation incomplete;
    incomplete.AppendSpotInkCharacterisationSet();
    std::string keep = "keep";
    EXPECT_EQ(incomplete.MarshalToString(keep), 46);
    EXPECT_EQ(keep, "keep");
}

}  // namespace

namespace {

using namespace cxf3_test;

// The cases of the two extension blocks that the table above leaves out: attributes, child
// order of a standards colour, what a failed read keeps, and writing.
TEST(Cxf3ExtensionRules, MoreCodesAndWhatStays) {
    const std::string m = "<s:Measurement ObjectRef=\"1\" TintLevel=\"50\"/>";
    // Here the attributes of the set are a parameter too, so that a case can leave out a required
    // one or add TVI50.
    auto sicDoc = [](const std::string& setAttrs, const std::string& inner) {
        return "<s:SpotInkCharacterisation xmlns:s=\"" + kSic + "\"><s:SpotInkCharacterisationSet " + setAttrs + ">" +
               inner + "</s:SpotInkCharacterisationSet></s:SpotInkCharacterisation>";
    };
    const std::string both = "SpotInkName=\"a\" SubstrateName=\"b\"";
    auto mset = [](const std::string& body) {
        return "<s:MeasurementSet Background=\"Other\">" + body + "</s:MeasurementSet>";
    };
    auto readSic = [](const std::string& d, lmx::ErrorDetails* e) {
        sic::c_SpotInkCharacterisation s;
        return Read(s, d, e);
    };
    // Finish and the optional restriction are kept apart from the other children so that the cases
    // can leave them out, swap them or repeat them.
    const std::string children = "<MasterStandard name=\"m\">a</MasterStandard><DependentStandard name=\"d\">b</"
                                 "DependentStandard><Substrate name=\"s\"/><PrintingCondition name=\"p\" type=\"t\"/>"
                                 "<WorkingStandard name=\"w\"/>";
    const std::string finish = "<Finish name=\"f\"/>";
    const std::string restriction = "<WorkflowRestriction name=\"r\"/>";
    auto qdDoc = [](const std::string& colours) {
        return "<q:VelmoraLive xmlns:q=\"" + kQd +
               "\" version=\"1\"><q:QDLibrary QDType=\"Library\" name=\"n\" Status=\"1\" Revision=\"1\" GUID=\"g\">" +
               colours + "</q:QDLibrary></q:VelmoraLive>";
    };
    auto colour = [](const std::string& body) {
        std::string c = "<QDColor ref=\"R1\" Tint=\"1\" Status=\"1\" Revision=\"1\" Code=\"c\">" + body + "</QDColor>";
        // Puts q: after each < or </, since qdDoc binds that prefix and no default namespace.
        // <Finish becomes <q:Finish and </Finish becomes </q:Finish. Adding 3 steps past the <
        // just handled, so the search moves on and ends. A < inside a text or value would be
        // changed as well, so the bodies must not contain one.
        for (std::size_t at = 0; (at = c.find('<', at)) != std::string::npos; at += 3)
            c.insert(at + (c[at + 1] == '/' ? 2 : 1), "q:");
        return c;
    };
    auto readQd = [](const std::string& d, lmx::ErrorDetails* e) {
        qd::c_VelmoraLive v;
        return Read(v, d, e);
    };
    // The 8 characters replaced are exactly Tint="1", which occurs once in the colour. If the
    // attribute in colour() changes, this length and the search text have to change with it.
    auto withTint = [&](const std::string& tint) {
        std::string c = colour(children + finish);
        return c.replace(c.find("Tint=\"1\""), 8, "Tint=\"" + tint + "\"");
    };
    // Most measurement cases put the odd element third, after two good ones, so that the minimum
    // of three is met and cannot cause the code. Tint takes surrounding blanks, 250, 5., .5 and
    // -INF, but not +INF or a per cent sign. Order matters for the colour: a restriction before
    // Finish gives 21 because Finish is still required, while a further child after the
    // restriction gives 10 with the name of the parent.
    const std::vector<ReadCase> cases = {
        {"sic without substrate", readSic, sicDoc("SpotInkName=\"a\"", mset(m + m + m)), 25,
         "SpotInkCharacterisationSet"},
        {"sic measurement with a child", readSic,
         sicDoc(both, mset(m + m + "<s:Measurement ObjectRef=\"1\" TintLevel=\"1\"><s:x/></s:Measurement>")), 10,
         "s:Measurement"},
        {"sic comment attribute", readSic,
         sicDoc(both, mset(m + m + "<s:Measurement ObjectRef=\"1\" TintLevel=\"1\" Comment=\"c\"/>")), 39, "Comment"},
        {"sic schema type passes", readSic,
         sicDoc(both, mset(m + m +
                           "<s:Measurement xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"t\" "
                           "ObjectRef=\"1\" TintLevel=\"-10\"/>")),
         0, ""},
        {"sic tint 250 and forms", readSic,
         sicDoc(both, mset("<s:Measurement ObjectRef=\"1\" TintLevel=\" 250 \"/><s:Measurement ObjectRef=\"1\" "
                           "TintLevel=\"5.\"/><s:Measurement ObjectRef=\"1\" TintLevel=\"-INF\"/>")),
         0, ""},
        {"sic tint per cent", readSic, sicDoc(both, mset(m + m + "<s:Measurement ObjectRef=\"1\" TintLevel=\"50%\"/>")),
         35, "TintLevel"},
        {"sic root only child unknown", readSic,
         "<s:SpotInkCharacterisation xmlns:s=\"" + kSic + "\"><s:Other/></s:SpotInkCharacterisation>", 21, "s:Other"},
        {"sic undeclared prefix", readSic, "<s:SpotInkCharacterisation/>", 16, ""},
        {"qd colour ok", readQd, qdDoc(colour(children + finish + restriction)), 0, ""},
        {"qd colour without finish", readQd, qdDoc(colour(children)), 21, ""},
        {"qd restriction before finish", readQd, qdDoc(colour(children + restriction + finish)), 21, ""},
        {"qd element after restriction", readQd, qdDoc(colour(children + finish + restriction + finish)), 10,
         "q:QDColor"},
        {"qd tint 0.5%", readQd, qdDoc(withTint("0.5%")), 35, "Tint"},
        {"qd tint +INF", readQd, qdDoc(withTint("+INF")), 35, "Tint"},
        {"qd tint .5", readQd, qdDoc(withTint(" .5 ")), 0, ""},
    };
    for (const ReadCase& c : cases) {
        lmx::ErrorDetails d;
        EXPECT_EQ(c.read(c.doc, &d), c.code) << c.what;
        if (!c.item.empty()) {
            EXPECT_EQ(d.item, c.item) << c.what;
        }
    }

    // A failed read keeps what came before the error; the library is there from the start.
    sic::c_SpotInkCharacterisation kept;
    // The second set holds one good measurement and one without TintLevel, where the read stops
    // with 25. The count of 2 below includes that failing one: it joins the list before its
    // attributes are found incomplete.
    EXPECT_EQ(Read(kept, sicDoc(both + " TVI50=\"12\"", mset(m + m + m) + "<s:MeasurementSet Background=\"Other\">" +
                                                            m + "<s:Measurement ObjectRef=\"1\"/></s:MeasurementSet>")),
              25);
    ASSERT_EQ(kept.CountSpotInkCharacterisationSet(), 1u);
    const sic::c_SpotInkCharacterisationSet& set = kept.GetSpotInkCharacterisationSet(0);
    EXPECT_EQ(set.GetTVI50(), 12);
    ASSERT_EQ(set.CountMeasurementSet(), 2u);
    EXPECT_EQ(set.GetMeasurementSet(0).CountMeasurement(), 3u);
    EXPECT_EQ(set.GetMeasurementSet(1).CountMeasurement(), 2u);
    // Here the version is missing, so the read fails at the root's attributes and never reaches a
    // library element.
    qd::c_VelmoraLive failed;
    EXPECT_EQ(Read(failed, "<q:VelmoraLive xmlns:q=\"" + kQd + "\"/>"), 25);
    EXPECT_EQ(failed.GetQDLibrary().CountQDColor(), 0u);

    // Writing: a colour whose substrate has no text gives 46; a restriction without text is
    // written as an empty element; the numeric type setter refuses 4.
    qd::c_VelmoraLive vl;
    ASSERT_EQ(Read(vl, qdDoc(colour(children + finish + restriction))), 0);
    std::string text;
    ASSERT_EQ(vl.MarshalToString(text), 0);
    // The restriction was read from a self-closed element and goes out in the same form, so the
    // comparison after reading back also covers an empty text.
    EXPECT_NE(text.find("<WorkflowRestriction name=\"r\"/>"), std::string::npos) << text;
    qd::c_VelmoraLive back;
    ASSERT_EQ(Read(back, text), 0) << text;
    EXPECT_TRUE(back == vl);
    qd::c_QDLibrary& lib = vl.GetQDLibrary();
    // A refused number returns false and leaves the stored literal, as the next check shows. The
    // valid numbers run from 1 to 3.
    EXPECT_FALSE(lib.SetQDTypeEnum(4));
    EXPECT_EQ(lib.GetQDType(), u"Library");
    // The self-closed substrate had an empty but present text, and the object could be written
    // above. Unsetting that text is the one change that turns the result into 46. It comes last
    // because vl cannot be written after it.
    lib.GetQDColor(0).GetSubstrate().UnsetValue();
    std::string keep = "keep";
    EXPECT_EQ(vl.MarshalToString(keep), 46);
    EXPECT_EQ(keep, "keep");
}

// The operations on the colour list of a library: writable access appends default colours up
// to the index, insertion before an index (appending at or past the end), replacing, copying
// into an index, the last colour, erasing and clearing.
TEST(Cxf3ExtensionRules, ColourListOperations) {
    // Gives a new colour as a raw pointer. The calls below hand it over to the library, and the
    // test deletes none of them.
    auto colour = [](const char16_t* ref) {
        auto* c = new qd::c_QDColor;
        c->SetRef(ref);
        return c;
    };
    qd::c_QDLibrary lib;
    // Index 1 on an empty list creates colours 0 and 1, and just the second gets a ref. Since
    // writable access grows the list, a mistaken index would add colours instead of failing, so
    // the counts are asserted between the steps.
    lib.GetQDColor(1).SetRef(u"R1");
    ASSERT_EQ(lib.CountQDColor(), 2u);
    EXPECT_FALSE(lib.GetQDColor(0).IsSetRef());
    lib.AppendQDColor(colour(u"R2"));
    EXPECT_EQ(lib.LastQDColor().GetRef(), u"R2");
    // The list is now unset, R1, R2. R0 goes to the front, R3 with index 99 goes to the end, and
    // the new default colour enters at 1: R0, unset, unset, R1, R2, R3, which makes six.
    lib.InsertQDColor(0, colour(u"R0"));
    lib.InsertQDColor(99, colour(u"R3"));
    lib.InsertNewQDColor(1);
    ASSERT_EQ(lib.CountQDColor(), 6u);
    EXPECT_EQ(lib.GetQDColor(0).GetRef(), u"R0");
    EXPECT_FALSE(lib.GetQDColor(1).IsSetRef());
    EXPECT_EQ(lib.GetQDColor(5).GetRef(), u"R3");
    qd::c_QDColor* replacing = colour(u"R9");
    // Replacing returns the pointer it was given, so the library holds that very object and not a
    // copy.
    EXPECT_EQ(lib.ReplaceQDColor(0, replacing), replacing);
    EXPECT_EQ(lib.GetQDColor(0).GetRef(), u"R9");
    qd::c_QDColor* appended = colour(u"R10");
    // Index 6 equals the count, so there is nothing to replace and the colour is appended as the
    // seventh.
    EXPECT_EQ(lib.ReplaceQDColor(6, appended), appended);
    ASSERT_EQ(lib.CountQDColor(), 7u);
    // A separate copy, so the source does not depend on the list while the next call makes it
    // longer.
    const qd::c_QDColor model = lib.GetQDColor(0);
    // With seven colours, index 8 first needs a default colour at 7 and then takes the copy, which
    // gives nine. The differing addresses below show that the colours at 8 and 0 are two objects.
    lib.SetQDColor(8, model);
    ASSERT_EQ(lib.CountQDColor(), 9u);
    EXPECT_EQ(lib.GetQDColor(8).GetRef(), u"R9");
    EXPECT_NE(&lib.GetQDColor(8), &lib.GetQDColor(0));
    // Erasing R9 at the front moves the rest down by one, so the unset colour from index 1 is now
    // first.
    lib.EraseQDColor(0);
    ASSERT_EQ(lib.CountQDColor(), 8u);
    EXPECT_FALSE(lib.GetQDColor(0).IsSetRef());
    // The const reference selects the reading getter, which throws for index 8 in a list of eight.
    // The same call on lib would append a colour instead.
    const qd::c_QDLibrary& reading = lib;
    EXPECT_THROW(reading.GetQDColor(8), std::out_of_range);
    lib.ClearQDColor();
    EXPECT_EQ(lib.CountQDColor(), 0u);
}

}  // namespace
