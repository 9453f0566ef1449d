// Curvallo curve-set strategies read from and written to ".cvset" files.

#include "ccurve_api.h"
#include "ccurve_cvstrategy.h"
#include "ccurve_lib.h"
#include "ccurve_messages.h"
#include "ccurve_resource.h"
#include "ccurve_twpro_select.h"
#include "ccurve_vocab.h"
#include "redido_test_util.h"

#include <gtest/gtest.h>

#include <climits>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace CCurve;

namespace {

// The two dates differ on purpose: saving replaces the modification date and keeps the creation
// date, and the old-file test tells the two apart by searching the saved text for these strings.
// Changing either date here means changing those searches too.
const char kAdmin[] =
    "<administration><creationDate>01Jan2026</creationDate><modificationDate>02Jan2026</modificationDate>"
    "<annotation>press 4</annotation><tags><NONE/></tags></administration>";

// Pastes its arguments in unescaped. rootAttrs follows the root element's name directly, so it has
// to start with a space, and an empty string gives a root without a version. The strategy text may
// be followed by setup, measurement and history records, as the workflow test does.
std::string Doc(const std::string &rootAttrs, const std::string &strategy)
{
    return std::string(Vocab::kXmlDeclaration) + Vocab::CurvalloDtd() + "<colDgc_xml" + rootAttrs + ">" + kAdmin +
           strategy + "</colDgc_xml>\n";
}

// The third argument, the general name, becomes the attribute "name", while the second becomes
// "inkName". The curve argument is ready markup and is not checked, so passing kB30 twice builds
// an ink that the declaration refuses.
std::string Ink(const std::string &book, const std::string &ink, const std::string &general, const std::string &curve)
{
    return "<ink name=\"" + general + "\" inkBookName=\"" + book + "\" inkName=\"" + ink + "\">" + curve + "</ink>";
}

// The series letter is lower case here while expected names are formatted from "B", so tests that
// compare with such a name also check that the letter's case is folded. kTree reads this string in
// its own initializer, so it has to stay defined above kTree.
const std::string kB30 = "<CVCurve series=\"b\" midpoint=\"30\" minimum=\"0.0000000\" maximum=\"1.0000000\"/>";
// Four inks that give three resources: Cyan and Magenta name the same curve, Orange has an
// advanced one, and the last ink has none. The ink with the empty book name "Other Inks" is the
// catch-all, which answers for contexts that match no other node.
const std::string kTree =
    "<strategy isExpanded=\"true\">" + Ink("process", "Cyan", "Cyan", kB30) +
    Ink("process", "Magenta", "Magenta", kB30) +
    Ink("designer", "Orange", "Orange",
        "<CVCurveAdv series=\"E\" midpoint=\"55\" minimum=\"0.0500000\" maximum=\"0.9500000\" keep0=\"0.1000000\""
        " shapeHL=\"10\" keep100=\"0.5000000\" shapeSH=\"20\"/>") +
    Ink("", "Other Inks", "Other Inks", "<NONE/>") + "</strategy>";

// Takes the names in the same order as Ink(), so equal arguments describe a node and the context
// that selects it.
CCurve_TContext Ctx(const std::string &book, const std::string &ink, const std::string &general)
{
    CCurve_TContext c;
    c.inkBookName = book;
    c.inkName = ink;
    c.generalInkName = general;
    return c;
}

class CvStrategyTest : public qxtest::CurveLibTest {
protected:
    void SetUp() override
    {
        qxtest::CurveLibTest::SetUp();
        // SoftwareVersion() reads this variable from the process environment. A value inherited
        // from the shell would turn the expected major version 1 into 2.
        unsetenv("DIALSMITH_CURVALLO_SHOWADVDGCFIT");
    }
    // Callers pass temporaries such as Load(Doc(...)), so the text is gone once the statement ends
    // and the strategy must not need it after construction. An object comes back for a refused
    // file too, and its status tells how the load went. Clearing the last error first means that a
    // later GetLastError() speaks of this load.
    std::unique_ptr<DGC_TCurvalloStrategy> Load(const std::string &text)
    {
        lib_->ClearLastError();
        return std::make_unique<DGC_TCurvalloStrategy>(text.data(), text.size(), lib_);
    }
    // Turns a failing return code into its own text. The name alone can't show the failure,
    // because GetCurveNameForContext() also writes the "none" name when it returns -1, the same
    // text that an ink without a curve gives with return code 0.
    static std::string CurveName(DGC_TCurvalloStrategy &s, const CCurve_TContext &c)
    {
        std::string name;
        return s.GetCurveNameForContext(&name, &c) == 0 ? name : "(no curve)";
    }
};

TEST_F(CvStrategyTest, SelectsInkNodeByContext)
{
    auto s = Load(Doc(" version=\"1.0\"", kTree));
    ASSERT_EQ(s->status, 0) << LastMessage();
    EXPECT_EQ(s->GetKind(), kKindCurvalloStrategy);
    EXPECT_STREQ(s->GetExtension(), ".cvset");
    // Cyan and Magenta share one resource; Orange is advanced; NONE adds "<none>".
    EXPECT_EQ(s->ResourceCount(), 3u);

    // The expected name comes from the library's own formatter, so the test doesn't depend on how
    // many decimals a name carries.
    std::string b30;
    ASSERT_EQ(FormatCurvalloName("B", 30, 0.0, 1.0, &b30), 0);
    // "?adv" is a marker, not a curve name. For that row the loop just looks for "E55" in the
    // answer instead of comparing the whole advanced name.
    struct Case {
        CCurve_TContext context;
        std::string name;
    } cases[] = {
        {Ctx("process", "Cyan", "Cyan"), b30},
        {Ctx("PROCESS", "cyan", "cyan"), b30}, // case is ignored
        {Ctx("process", "Magenta", "Magenta"), b30},
        {Ctx("", "Orange", "Orange"), "?adv"},          // empty book falls back to "designer"
        {Ctx("process", "Orange", "Orange"), "<none>"}, // other book: catch-all
        {Ctx("pantone", "Green", "Green"), "<none>"},
    };
    for (const auto &c : cases) {
        const std::string got = CurveName(*s, c.context);
        if (c.name == "?adv")
            EXPECT_NE(got.find("E55"), std::string::npos) << got;
        else
            EXPECT_EQ(got, c.name) << c.context.Text();
    }
    // Equal pointers show that Cyan and Magenta really share one resource, not two equal ones. The
    // checks from here on pick rows of the table by index (0, 2 and 5), so a row added above them
    // shifts what they test.
    EXPECT_EQ(s->GetContextResource(&cases[0].context), s->GetContextResource(&cases[2].context));

    // Evaluation goes through the selected Curvallo curve.
    DGC_TCVDGC direct('B', 30, 0.0, 1.0, lib_);
    // The direct curve gets a null context because it has one definition to answer from. The set
    // needs the context to choose among its inks.
    for (double tone : {10.0, 50.0, 80.0})
        EXPECT_NEAR(s->GetCompensationValue(tone, &cases[0].context), direct.GetCompensationValue(tone, nullptr), 1e-9);
    // NONE answers with the empty dot-gain curve: no compensation.
    EXPECT_NEAR(s->GetCompensationValue(40.0, &cases[5].context), 40.0, 1e-6);

    // The book and ink names match a node here, yet the empty general ink name alone makes the
    // call throw. CCurve_TResource answers the same kind of context without an exception, which
    // the resource layer test checks.
    CCurve_TContext noGeneral = Ctx("process", "Cyan", "");
    EXPECT_THROW(s->GetContextResource(&noGeneral), ContextException);
}

TEST_F(CvStrategyTest, WithoutCatchAllNoCurveIsSelected)
{
    auto s = Load(Doc(" version=\"1.0\"", "<strategy>" + Ink("process", "Cyan", "Cyan", kB30) + "</strategy>"));
    ASSERT_EQ(s->status, 0);
    const CCurve_TContext c = Ctx("process", "Black", "Black");
    std::string name;
    // Return code and name have to be read together. In kTree an unknown ink reaches the catch-all
    // and gives 0 with the "none" name, while here no node applies and the same text comes with
    // -1.
    EXPECT_EQ(s->GetCurveNameForContext(&name, &c), -1);
    EXPECT_EQ(name, "<none>");
    EXPECT_EQ(s->GetContextResource(&c), nullptr);
}

TEST_F(CvStrategyTest, VersionRules)
{
    // A status other than 0 doesn't always mean an empty set. Version 2.1 reports -54 but keeps
    // its three resources, while 3.0 reports -55 and loads none. Version 2.0 loads without
    // complaint although the software version is 1.0 while the variable is unset.
    struct Case {
        const char *attrs;
        const char *env;
        int32_t status, major, minor;
        size_t resources;
    } cases[] = {
        {" version=\"2.0\"", nullptr, 0, 2, 0, 3},
        {" version=\"2.1\"", nullptr, -54, 2, 1, 3},
        {" version=\"3.0\"", nullptr, -55, 3, 0, 0},
        {"", nullptr, -1, 0, 0, 0}, // version is required by the declaration
    };
    for (const auto &c : cases) {
        // Drops the messages of the previous row, so that Saw() can't be satisfied by an older
        // warning.
        ClearMessages();
        auto s = Load(Doc(c.attrs, kTree));
        EXPECT_EQ(s->status, c.status) << c.attrs;
        EXPECT_EQ(s->ResourceCount(), c.resources) << c.attrs;
        // The row without a version attribute fails validation, so its version columns are fillers
        // and are left out of the comparison.
        if (c.status != -1) {
            int32_t major = 0, minor = 0;
            s->GetVersion(&major, &minor);
            EXPECT_EQ(major, c.major);
            EXPECT_EQ(minor, c.minor);
            EXPECT_EQ(lib_->GetLastError(), c.status);
        }
        if (c.status == -54) {
            EXPECT_TRUE(Saw("This higher version is compatible and should give correct output."));
        }
        if (c.status == -55) {
            EXPECT_TRUE(Saw("Version of the Curvallo curve set file (version 3.0) is higher"));
        }
    }
    int32_t major = 0, minor = 0;
    EXPECT_EQ(DGC_TCurvalloStrategy::SoftwareVersion(&major, &minor), 0);
    EXPECT_EQ(major, 1);
    setenv("DIALSMITH_CURVALLO_SHOWADVDGCFIT", "1", 1);
    // The return value is the number read from the variable, not an error code. Here 1 goes with
    // major version 2, and with the variable unset 0 goes with major version 1.
    EXPECT_EQ(DGC_TCurvalloStrategy::SoftwareVersion(&major, &minor), 1);
    EXPECT_EQ(major, 2);
    // A new set takes its version from the software version, so it reports 2 while the variable is
    // set.
    DGC_TCurvalloStrategy fresh(lib_);
    fresh.GetVersion(&major, &minor);
    EXPECT_EQ(major, 2);
    // The value is read as a bounded integer: a number beyond the 32-bit range still counts as
    // positive, text and negative numbers do not switch the version.
    struct EnvCase {
        // Reading skips leading blanks and stops at the first character that isn't part of the
        // number: "  7 and more" gives 7 and so major version 2. "-3" is returned as -3 but leaves
        // the major version at 1, because only a positive result switches it.
        const char *value;
        int32_t result, major;
    } envCases[] = {{"99999999999999999999", INT32_MAX, 2},
                    {"  7 and more", 7, 2},
                    {"-3", -3, 1},
                    {"yes", 0, 1},
                    {"", 0, 1},
                    {"0", 0, 1}};
    for (const EnvCase &c : envCases) {
        setenv("DIALSMITH_CURVALLO_SHOWADVDGCFIT", c.value, 1);
        EXPECT_EQ(DGC_TCurvalloStrategy::SoftwareVersion(&major, &minor), c.result) << c.value;
        EXPECT_EQ(major, c.major) << c.value;
        EXPECT_EQ(minor, 0) << c.value;
    }
    // The environment belongs to the whole process, so the variable is removed again before tests
    // of other fixtures run.
    unsetenv("DIALSMITH_CURVALLO_SHOWADVDGCFIT");
}

TEST_F(CvStrategyTest, RefusesInvalidAndTruncatedFiles)
{
    const std::string good = Doc(" version=\"1.0\"", kTree);
    // In order: two curves in one ink, a curve without its required midpoint, no document type
    // declaration, a cut-off end, and no text at all. The cut of 20 characters takes the 14 of the
    // closing root tag with its line break and 6 more from the closing strategy tag, which leaves
    // that tag broken in mid-name.
    const std::string bad[] = {
        Doc(" version=\"1.0\"", "<strategy>" + Ink("p", "C", "C", kB30 + kB30) + "</strategy>"),
        Doc(" version=\"1.0\"",
            "<strategy>" + Ink("p", "C", "C", "<CVCurve series=\"B\" minimum=\"0\" maximum=\"1\"/>") + "</strategy>"),
        std::string(Vocab::kXmlDeclaration) + "<colDgc_xml version=\"1.0\">" + kAdmin + kTree + "</colDgc_xml>",
        good.substr(0, good.size() - 20),
        "",
    };
    for (const auto &text : bad) {
        auto s = Load(text);
        EXPECT_EQ(s->status, -1);
        EXPECT_EQ(s->ResourceCount(), 0u);
        // A refused set has no image to give: the length is 0 and the pointer stays null, so there
        // is nothing to free.
        char *buffer = nullptr;
        EXPECT_EQ(s->GetBytestream(&buffer), 0);
        EXPECT_EQ(buffer, nullptr);
    }
    // Only the given length is read: a valid prefix of a longer buffer loads.
    const std::string padded = good + "garbage after the document";
    DGC_TCurvalloStrategy s(padded.data(), good.size(), lib_);
    EXPECT_EQ(s.status, 0);
}

TEST_F(CvStrategyTest, OtherKindOfFileHasNoCurves)
{
    // This document brings a declaration of its own and is valid against it. Status 0 therefore
    // says that the file was read, not that it holds a strategy, and code that needs the tree has
    // to check StrategyNode() for null.
    const std::string dtd = std::string("<!DOCTYPE colDgc_xml [\n<!ELEMENT colDgc_xml (other)>\n"
                                        "<!ATTLIST colDgc_xml version CDATA #REQUIRED>\n<!ELEMENT other EMPTY>\n]>\n");
    const std::string text =
        std::string(Vocab::kXmlDeclaration) + dtd + "<colDgc_xml version=\"1.0\"><other/></colDgc_xml>";
    auto s = Load(text);
    EXPECT_EQ(s->status, 0);
    EXPECT_EQ(s->StrategyNode(), nullptr);
    const CCurve_TContext c = Ctx("process", "Cyan", "Cyan");
    EXPECT_EQ(s->GetContextResource(&c), nullptr);
}

TEST_F(CvStrategyTest, InvalidParametersKeepTheResource)
{
    // "K" is a series letter that the definition rejects. "Z" stands for the "none" definition and
    // is accepted without error when a DGC_TCVDGC is built directly, but as the series of an ink
    // in a file it gives -101 just the same.
    for (const char *series : {"K", "Z"}) {
        ClearMessages();
        auto s = Load(Doc(" version=\"1.0\"", "<strategy>" +
                                                  Ink("p", "C", "C",
                                                      std::string("<CVCurve series=\"") + series +
                                                          "\" midpoint=\"30\" minimum=\"0\" maximum=\"1\"/>") +
                                                  "</strategy>"));
        EXPECT_EQ(s->status, -101) << series;
        EXPECT_TRUE(Saw("Node with invalid Curvallo parameters")) << series;
        // Has to be a fatal check, since the next line dereferences the first entry of the map.
        ASSERT_EQ(s->ResourceCount(), 1u);
        EXPECT_NE(s->Resources().begin()->second, nullptr);
        // Stored under the definition's own name, which selection finds again.
        const CCurve_TContext c = Ctx("p", "C", "C");
        EXPECT_EQ(s->GetContextResource(&c), s->Resources().begin()->second) << series;
    }
}

TEST_F(CvStrategyTest, OldFileIsRenamedAndSavedInTheCurrentForm)
{
    // The old declaration is derived from the current one by text replacement. A pattern that
    // isn't found changes nothing and reports nothing, so a change to the spacing or wording of
    // CurvalloDtd() has to be carried over to the patterns below.
    std::string dtd = Vocab::CurvalloDtd();
    // Works in place and goes on searching behind the inserted text, so a replacement that
    // contains its own search text can't loop forever.
    auto replaceAll = [](std::string &s, const std::string &from, const std::string &to) {
        for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
            s.replace(p, from.size(), to);
    };
    replaceAll(dtd, "colDgc_xml", "curvalloStrat_xml");
    replaceAll(dtd, "strategy", "curvalloStrat");
    replaceAll(dtd, "(NONE|CVCurve|CVCurveAdv)", "(NONE|dgc|CVCurveAdv)");
    // Inks of the old form write their curve as a "dgc" element with series, midpoint and limits
    // but no file name. The declaration has to make fileName optional and allow the other four, or
    // the document below would fail validation before it could be renamed.
    replaceAll(dtd, "<!ATTLIST dgc\n       fileName CDATA #REQUIRED\n",
               "<!ATTLIST dgc fileName CDATA #IMPLIED series CDATA #IMPLIED midpoint CDATA #IMPLIED"
               " minimum CDATA #IMPLIED maximum CDATA #IMPLIED\n");
    // The reference curve in this setup is a "dgc" element with a file name. The document thus
    // uses one element name in two roles, and on saving the ink's curve becomes "CVCurve" while
    // this one has to stay as it is.
    const std::string setup =
        "<setup setupVersion=\"s1\" logic=\"CMYK\"><toneMeasurementChannelSetup name=\"Cyan\">"
        "<toneMeasurementType name=\"Density\" measurementCondition=\"M0\"/><refCurve><dgc "
        "fileName=\"ref.dgc\"/></refCurve>"
        "<desiredPaperSolid paper=\"0\" solid=\"1\"/><toneTestChartPatches><tonePatch targetDotArea=\"50\" "
        "desiredValue=\"60\"/>"
        "</toneTestChartPatches><toneControlStripPatches><tonePatch targetDotArea=\"50\" desiredValue=\"60\"/>"
        "</toneControlStripPatches></toneMeasurementChannelSetup><grayBalanceSetup>"
        "<grayMeasurementType name=\"Lab\" measurementCondition=\"M0\"/><grayChannelInks>"
        "<grayInk name=\"Cyan\" inkBookName=\"process\" "
        "inkName=\"Cyan\"/></grayChannelInks><grayTarget><GRAYTARGET_LINEAR/>"
        "</grayTarget><desiredPaperLAB Lab=\"95 0 0\"/><desiredSolidLAB Lab=\"20 0 0\"/><profile_solids>"
        "<profilePatch composition=\"c\" Lab=\"1 2 3\"/></profile_solids><profile><profilePatch composition=\"c\" "
        "Lab=\"1 2 3\"/></profile><grayTestChartPatches><grayPatch grayTone=\"50\" grayComposition=\"c\" "
        "grayLab=\"1\"/>"
        "</grayTestChartPatches><grayControlStripPatches><grayPatch grayTone=\"50\" grayComposition=\"c\" "
        "grayLab=\"1\"/>"
        "</grayControlStripPatches></grayBalanceSetup></setup>";
    const std::string text =
        std::string(Vocab::kXmlDeclaration) + dtd + "<curvalloStrat_xml version=\"1.0\">" + kAdmin + "<curvalloStrat>" +
        Ink("process", "Cyan", "Cyan", "<dgc series=\"B\" midpoint=\"30\" minimum=\"0\" maximum=\"1\"/>") +
        Ink("", "Other Inks", "Other Inks", "<NONE/>") + "</curvalloStrat>" + setup + "</curvalloStrat_xml>";
    auto s = Load(text);
    ASSERT_EQ(s->status, 0) << LastMessage();
    std::string b30;
    FormatCurvalloName("B", 30, 0.0, 1.0, &b30);
    EXPECT_EQ(CurveName(*s, Ctx("process", "Cyan", "Cyan")), b30);

    char *buffer = nullptr;
    // The call allocates the buffer and the caller releases it with std::free. The length is
    // checked before the string is built, because a negative value cast to size_t would become a
    // huge count.
    const int32_t length = s->GetBytestream(&buffer);
    ASSERT_GT(length, 0);
    const std::string saved(buffer, static_cast<size_t>(length));
    std::free(buffer);
    // A backward search that starts at position 0 can match only there, so this asks whether the
    // saved text begins with the declaration and the current document type.
    EXPECT_EQ(saved.rfind(std::string(Vocab::kXmlDeclaration) + Vocab::CurvalloDtd(), 0), 0u);
    // One search covers the old root name, the old strategy element and the old declaration, since
    // the word is part of all three.
    EXPECT_EQ(saved.find("curvalloStrat"), std::string::npos);
    EXPECT_NE(saved.find("<CVCurve"), std::string::npos);
    EXPECT_NE(saved.find("<dgc fileName=\"ref.dgc\"/>"), std::string::npos); // the setup keeps its own "dgc"
    EXPECT_EQ(saved.find("02Jan2026"), std::string::npos);                   // modification date is today
    EXPECT_NE(saved.find("01Jan2026"), std::string::npos);

    // The saved image is a valid current file with the same selection.
    auto again = Load(saved);
    ASSERT_EQ(again->status, 0) << LastMessage();
    EXPECT_EQ(CurveName(*again, Ctx("process", "Cyan", "Cyan")), b30);
    EXPECT_EQ(CurveName(*again, Ctx("x", "y", "z")), "<none>");
}

// A set with the workflow records (setup, measurement, history) is valid against the
// declaration it carries; the strategy keeps the records as read and writes them back, and the
// saved image loads again.
TEST_F(CvStrategyTest, WorkflowRecordsAreKeptAndStayValid)
{
    // The records are tied together by their version ids: this setup is "s1", the measurement
    // names "s1" and is itself "m1", and the history names both. An id changed in one record has
    // to be changed in the others as well.
    const std::string setup =
        "<setup setupVersion=\"s1\" logic=\"CMYK\"><toneMeasurementChannelSetup name=\"Cyan\">"
        "<toneMeasurementType name=\"pDotArea\" measurementCondition=\"M1\"/><refCurve><_LINEAR_/></refCurve>"
        "<desiredPaperSolid paper=\"0\" solid=\"1.4\"/><toneTestChartPatches><tonePatch targetDotArea=\"50\" "
        "desiredValue=\"65\"/></toneTestChartPatches><toneControlStripPatches><tonePatch targetDotArea=\"50\" "
        "desiredValue=\"65\"/></toneControlStripPatches></toneMeasurementChannelSetup><grayBalanceSetup>"
        "<grayMeasurementType name=\"Lab\" measurementCondition=\"M1\"/><grayChannelInks><grayInk name=\"Cyan\" "
        "inkBookName=\"process\" inkName=\"Cyan\"/></grayChannelInks><grayTarget><GRAYTARGET_GRACOLG7/></grayTarget>"
        "<desiredPaperLAB Lab=\"95 0 -2\"/><desiredSolidLAB Lab=\"20 0 0\"/><profile_solids><profilePatch "
        "composition=\"100 0 0 0\" Lab=\"55 -37 -50\"/></profile_solids><profile><profilePatch composition=\"50 0 0 "
        "0\" "
        "Lab=\"75 -20 -25\"/></profile><grayTestChartPatches><grayPatch grayTone=\"50\" grayComposition=\"50 40 40 0\" "
        "grayLab=\"60 0 0\"/></grayTestChartPatches><grayControlStripPatches><grayPatch grayTone=\"50\" "
        "grayComposition=\"50 40 40 0\" grayLab=\"60 0 0\"/></grayControlStripPatches></grayBalanceSetup></setup>";
    const std::string measurement =
        "<measurement type=\"TestChart\" measVersion=\"m1\" setupVersion=\"s1\"><usedCurvalloCurves>" +
        Ink("process", "Cyan", "Cyan", kB30) +
        "</usedCurvalloCurves><toneMeasurementChannel name=\"Cyan\"><measuredPaperSolid paper=\"0\" solid=\"1.4\"/>"
        "<tonePatch_testChartMeasurement targetDotArea=\"50\" searchedDotArea=\"47\"/></toneMeasurementChannel>"
        "<grayBalance><paperLab Lab=\"95 0 -2\"/><solidLab Lab=\"20 0 0\"/><grayPatch_SolidMeasurement Lab=\"21 0 0\"/>"
        "<grayPatch_testChartMeasurement grayTone=\"50\" searchedGrayComposition=\"50 41 41 0\">"
        "<measurementSample sampleComposition=\"50 40 40 0\" sampleLab=\"60 1 0\"/></grayPatch_testChartMeasurement>"
        "</grayBalance></measurement>";
    // The last record holds a strategy element of its own, without a curve. That Cyan still
    // answers with a B30 name after loading shows that this nested element isn't taken for the
    // set's live tree.
    const std::string history =
        "<history><lastRecord dateTime=\"d2\"><action type=\"Measurement\" dateTime=\"d2\" measVersion=\"m1\" "
        "graybalanceAim=\"FULL\" status=\"ok\"/><strategy><NONE/></strategy></lastRecord><record dateTime=\"d1\">"
        "<action type=\"Setup\" dateTime=\"d1\" setupVersion=\"s1\" graybalanceAim=\"NONE\" status=\"ok\"/></record>"
        "</history>";
    auto s = Load(Doc(" version=\"1.0\"", kTree + setup + measurement + history));
    ASSERT_EQ(s->status, 0) << LastMessage();
    EXPECT_EQ(CurveName(*s, Ctx("process", "Cyan", "Cyan")).substr(0, 4), "<B30");
    char *buffer = nullptr;
    const int32_t length = s->GetBytestream(&buffer);
    ASSERT_GT(length, 0);
    const std::string saved(buffer, static_cast<size_t>(length));
    std::free(buffer);
    // The fragments come from all three records: the gray target from the setup, the solid patch
    // and the searched dot area from the measurement, the other two from the history. They are
    // compared as plain text, so attribute order and quoting matter in the saved image.
    for (const char *kept : {"<grayPatch_SolidMeasurement Lab=\"21 0 0\"/>", "searchedDotArea=\"47\"",
                             "<GRAYTARGET_GRACOLG7/>", "graybalanceAim=\"FULL\"", "<lastRecord dateTime=\"d2\">"})
        EXPECT_NE(saved.find(kept), std::string::npos) << kept;
    auto again = Load(saved);
    ASSERT_EQ(again->status, 0) << LastMessage();
    EXPECT_EQ(CurveName(*again, Ctx("process", "Cyan", "Cyan")), CurveName(*s, Ctx("process", "Cyan", "Cyan")));

    // The declaration is enforced: a measurement naming no setup of the file is refused.
    std::string wrong = Doc(" version=\"1.0\"", kTree + setup + measurement + history);
    // Both attributes are searched together because this pair stands side by side only in the
    // measurement element. Searching for the setup version alone would hit the setup itself first.
    const std::string ref = "measVersion=\"m1\" setupVersion=\"s1\"";
    wrong.replace(wrong.find(ref), ref.size(), "measVersion=\"m1\" setupVersion=\"s9\"");
    EXPECT_LT(Load(wrong)->status, 0);
}

TEST_F(CvStrategyTest, NewCopiedAndAnnotatedSets)
{
    DGC_TCurvalloStrategy fresh(lib_);
    ASSERT_EQ(fresh.status, 0);
    // A new set counts as unchanged until something edits it; SetAnnotation() below sets the flag
    // to 1.
    EXPECT_EQ(fresh.modified, 0);
    // An empty tree: no context finds a curve, and the root node has no children or curve.
    EXPECT_EQ(CurveName(fresh, Ctx("process", "Cyan", "Cyan")), "(no curve)");
    std::string none;
    const CCurve_TContext cyan = Ctx("process", "Cyan", "Cyan");
    EXPECT_EQ(fresh.GetCurveNameForContext(&none, &cyan), -1);
    EXPECT_EQ(none, "<none>");
    EXPECT_EQ(fresh.ResourceCount(), 0u);
    DGC_TCurvalloStrategy::NodeInfo root;
    ASSERT_EQ(fresh.GetRootInfo(&root), 0);
    EXPECT_EQ(root.childCount, 0);
    // The empty text means that the root has no curve at all, which differs from the "none" name
    // that the root shows after an ink without a curve was removed as the last one.
    EXPECT_STREQ(root.curveName, "");
    EXPECT_STREQ(root.loaded, "false");
    ASSERT_EQ(fresh.SetAnnotation("first run"), 0);
    EXPECT_EQ(fresh.modified, 1);
    char *buffer = nullptr;
    const int32_t length = fresh.GetBytestream(&buffer);
    ASSERT_GT(length, 0);
    const std::string saved(buffer, static_cast<size_t>(length));
    std::free(buffer);
    auto reloaded = Load(saved);
    ASSERT_EQ(reloaded->status, 0) << LastMessage();
    std::string note;
    ASSERT_EQ(reloaded->GetAnnotation(&note), 0);
    EXPECT_EQ(note, "first run");
    EXPECT_NE(saved.find("<strategy isExpanded=\"true\"/>"), std::string::npos);
    EXPECT_EQ(CurveName(*reloaded, Ctx("process", "Cyan", "Cyan")), "(no curve)");

    auto s = Load(Doc(" version=\"1.0\"", kTree));
    DGC_TCurvalloStrategy copy(*s);
    s.reset(); // the copy owns its document and resources
    // A copy counts as changed from the start, although its source was loaded and not edited.
    EXPECT_EQ(copy.modified, 1);
    EXPECT_EQ(copy.ResourceCount(), 3u);
    const CCurve_TContext c = Ctx("process", "Cyan", "Cyan");
    DGC_TCVDGC direct('B', 30, 0.0, 1.0, lib_);
    EXPECT_NEAR(copy.GetCompensationValue(50.0, &c), direct.GetCompensationValue(50.0, nullptr), 1e-9);
}

TEST_F(CvStrategyTest, ResourceLayerOpensAndCopiesCurveSets)
{
    {
        // The inner block closes the stream, which flushes the text to disk before the resource
        // below opens the file by its bare name under root_.
        std::ofstream out(root_ + "/press.cvset", std::ios::binary);
        out << Doc(" version=\"1.0\"", kTree);
    }
    CCurve_TResource r(lib_, "press.cvset", false);
    ASSERT_NE(r.GetCurve(), nullptr);
    EXPECT_EQ(r.GetCurve()->GetKind(), kKindCurvalloStrategy);
    const CCurve_TContext c = Ctx("process", "Magenta", "Magenta");
    DGC_TCVDGC direct('B', 30, 0.0, 1.0, lib_);
    EXPECT_NEAR(r.GetCompensationValue(30.0, &c), direct.GetCompensationValue(30.0, nullptr), 1e-9);
    CCurve_TResource copy(r);
    ASSERT_NE(copy.GetCurve(), nullptr);
    // Copying a resource gives the copy a curve set of its own, so the two pointers have to differ
    // while the values agree.
    EXPECT_NE(copy.GetCurve(), r.GetCurve());
    EXPECT_NEAR(copy.GetCompensationValue(30.0, &c), direct.GetCompensationValue(30.0, nullptr), 1e-9);
    // A set with one invalid curve is kept: its other inks still answer.
    {
        std::ofstream out(root_ + "/odd.cvset", std::ios::binary);
        out << Doc(" version=\"1.0\"",
                   "<strategy>" +
                       Ink("p", "C", "C", "<CVCurve series=\"K\" midpoint=\"30\" minimum=\"0\" maximum=\"1\"/>") +
                       Ink("process", "Magenta", "Magenta", kB30) + "</strategy>");
    }
    CCurve_TResource odd(lib_, "odd.cvset", false);
    ASSERT_NE(odd.GetCurve(), nullptr);
    // The resource passes on the set's status but still keeps the curve set, so a caller can't
    // take a nonzero status as "no curve".
    EXPECT_EQ(odd.Status(), -101);
    EXPECT_NEAR(odd.GetCompensationValue(30.0, &c), direct.GetCompensationValue(30.0, nullptr), 1e-9);
    // A context without general ink name is answered with a failure, not an exception.
    const CCurve_TContext partial = Ctx("process", "Magenta", "");
    EXPECT_NO_THROW(r.GetContextResource(&partial));
}

TEST(CvStrategyNames, MakeSplitAndParse)
{
    std::string name, expected;
    // The series may be given as a word: "brown" gives the same name as "B", so its first letter
    // counts and is turned to upper case.
    EXPECT_EQ(DGC_TCurvalloStrategy::MakeCurvalloName("brown", 30, 0.05, 0.95, &name), 0);
    ASSERT_EQ(FormatCurvalloName("B", 30, 0.05, 0.95, &expected), 0);
    EXPECT_EQ(name, expected);
    EXPECT_EQ(DGC_TCurvalloStrategy::MakeCurvalloNameFromText("b", "30", "0.05", "0.95", &name), 0);
    EXPECT_EQ(name, expected);
    EXPECT_NE(DGC_TCurvalloStrategy::MakeCurvalloName("K", 30, 0, 1, &name), 0);
    EXPECT_EQ(DGC_TCurvalloStrategy::MakeAdvancedCurvalloNameFromText("e", "55", "0.05", "0.95", "0.1", "10", "0.5",
                                                                      "20", &name),
              0);
    ASSERT_EQ(FormatCurvalloName("E", 55, 0.05, 0.95, 0.1, 10, 0.5, 20, &expected), 0);
    EXPECT_EQ(name, expected);
    // Advanced values are not applied to rejected basic ones.
    EXPECT_EQ(DGC_TCurvalloStrategy::MakeAdvancedCurvalloName("E", 10, 0, 1, 0.9, 10, 0.5, 20, &name),
              CCurvalloDefinition::kMidpointRange);

    // Limits are pulled into their ranges, not refused: 0.3 comes back as "0.250", 0.7 as "0.750"
    // and 1.2 as "1.000". Without limits the minimum stays empty while the maximum is filled in.
    // The failures are -1 for a missing opening bracket, -2 for a missing closing one, -3 for a
    // one-digit midpoint and -4 for midpoint 10. The empty limits in those rows are fillers.
    struct Case {
        const char *name;
        int32_t rc;
        const char *minimum, *maximum;
    } basic[] = {
        {"<D50>", 0, "", "1.000"},    {"<D50>0.3|0.7", 0, "0.250", "0.750"}, {"<D50>0.1|1.2", 0, "0.100", "1.000"},
        {"<D10>0.1|0.9", -4, "", ""}, {"D50>0.1|0.9", -1, "", ""},           {"<D50", -2, "", ""},
        {"<D5>", -3, "", ""},
    };
    for (const auto &c : basic) {
        DGC_TCurvalloStrategy::NameParts parts;
        EXPECT_EQ(DGC_TCurvalloStrategy::SplitCurvalloName(c.name, &parts), c.rc) << c.name;
        if (c.rc == 0) {
            EXPECT_EQ(parts.series, "D");
            EXPECT_EQ(parts.midpoint, "50");
            EXPECT_EQ(parts.minimum, c.minimum) << c.name;
            EXPECT_EQ(parts.maximum, c.maximum) << c.name;
        }
    }
    DGC_TCurvalloStrategy::NameParts parts;
    EXPECT_EQ(DGC_TCurvalloStrategy::SplitAdvancedCurvalloName("<C40>", &parts), 0);
    // The joined text reads as 0.000, 1.000, 0.000, 0, 0.000 and 0. A name without values gets a
    // default for each part here, whereas the basic split leaves the minimum empty.
    EXPECT_EQ(parts.minimum + parts.maximum + parts.keep0 + parts.shapeHL + parts.keep100 + parts.shapeSH,
              "0.0001.0000.00000.0000");
    // With four of the six values given, the limits are used but the incomplete advanced group is
    // not: keep0 falls back to 0.000 although the text says 0.2.
    EXPECT_EQ(DGC_TCurvalloStrategy::SplitAdvancedCurvalloName("<C40>0.1|0.9|0.2|5", &parts), 0);
    EXPECT_EQ(parts.keep0, "0.000");
    EXPECT_EQ(parts.maximum, "0.900");
    DGC_TCurvalloStrategy::NameValues values;
    // The result 1 is a success here and says that advanced values were read. The basic parse
    // below returns 0 for success.
    EXPECT_EQ(DGC_TCurvalloStrategy::ParseAdvancedCurvalloName("<C40>0.1|0.9|0.2|5|0.5|7", &values), 1);
    EXPECT_EQ(values.series, 'C');
    EXPECT_EQ(values.midpoint, 40);
    EXPECT_DOUBLE_EQ(values.keep0, 0.2);
    EXPECT_EQ(values.shapeHL, 5);
    EXPECT_DOUBLE_EQ(values.keep100, 0.5);
    EXPECT_EQ(values.shapeSH, 7);
    EXPECT_EQ(DGC_TCurvalloStrategy::ParseCurvalloName("<C40>0.1|0.9", &values), 0);
    EXPECT_DOUBLE_EQ(values.minimum, 0.1);
    EXPECT_DOUBLE_EQ(values.maximum, 0.9);
}

TEST_F(CvStrategyTest, InkCurveNameFollowsTheInkSearch)
{
    auto s = Load(Doc(" version=\"1.0\"", kTree));
    ASSERT_EQ(s->status, 0);
    std::string b30;
    FormatCurvalloName("B", 30, 0.0, 1.0, &b30);
    const CCurve_TContext cyan = Ctx("process", "CYAN", "cyan");
    const CCurve_TContext other = Ctx("process", "Green", "Green");
    const CCurve_TContext orange = Ctx("", "Orange", "Orange");
    // This search works from a given node and follows the same rules as the selection by context:
    // case is ignored, an empty book finds the "designer" ink, and unknown inks reach the
    // catch-all. Without a catch-all the answer is an empty text, with no return code to check.
    EXPECT_EQ(s->GetInkCurveName(s->StrategyNode(), &cyan), b30);
    EXPECT_EQ(s->GetInkCurveName(s->StrategyNode(), &other), "<none>");
    EXPECT_NE(s->GetInkCurveName(s->StrategyNode(), &orange).find("E55"), std::string::npos);
    auto bare = Load(Doc(" version=\"1.0\"", "<strategy>" + Ink("process", "Cyan", "Cyan", kB30) + "</strategy>"));
    EXPECT_EQ(bare->GetInkCurveName(bare->StrategyNode(), &other), "");
}

class CvStrategyEditTest : public CvStrategyTest {
protected:
    // Saves and reloads: the edited document must stay valid against its declaration.
    std::unique_ptr<DGC_TCurvalloStrategy> RoundTrip(DGC_TCurvalloStrategy &s)
    {
        // Fatal gtest checks work only in functions that return void, so this helper uses EXPECT
        // and guards the null buffer and the length by hand. A failed save then loads an empty
        // text, which comes back with status -1.
        char *buffer = nullptr;
        const int32_t length = s.GetBytestream(&buffer);
        EXPECT_GT(length, 0);
        const std::string saved(buffer ? buffer : "", length > 0 ? static_cast<size_t>(length) : 0);
        std::free(buffer);
        return Load(saved);
    }
    // Lists the root's children as "book/ink" in document order; the empty path stands for the
    // root. The walk ends at the first index for which GetChildInfo() fails, so no count is
    // needed.
    static std::vector<std::string> Inks(DGC_TCurvalloStrategy &s)
    {
        std::vector<std::string> out;
        DGC_TCurvalloStrategy::NodeInfo info;
        for (int32_t i = 0; s.GetChildInfo("", i, &info) == 0; ++i)
            out.push_back(std::string(info.value1) + "/" + info.value2);
        return out;
    }
};

TEST_F(CvStrategyEditTest, BuildsASetFromEmpty)
{
    DGC_TCurvalloStrategy s(lib_);
    ASSERT_EQ(s.status, 0);
    std::string cyan;
    ASSERT_EQ(s.InsertNode("", 'I', "process", "Cyan", "Cyan", &cyan), 0);
    // A path id is the type letter and the three ink names, separated by the character 0x0B, in
    // angle brackets. The literals are split before "Cyan" because C is a hex digit, and the
    // compiler would otherwise read it as part of the escape.
    EXPECT_EQ(cyan, std::string("<I\x0Bprocess\x0B") + "Cyan\x0B" + "Cyan>");
    // Inserting the first ink into an empty tree also adds the catch-all, which nobody asked for
    // by name.
    EXPECT_EQ(Inks(s), (std::vector<std::string>{"process/Cyan", "/Other Inks"}));
    std::string path;
    EXPECT_EQ(s.InsertNode(cyan, 'I', "PROCESS", "cyan", "CYAN", &path), DGC_TCurvalloStrategy::kDuplicate);
    ASSERT_EQ(s.InsertNode(cyan, 'I', "designer", "Orange", "Orange", &path), 0);
    ASSERT_EQ(s.InsertNode("", 'I', "process", "Black", "Black", &path), 0);
    ASSERT_EQ(s.InsertNode("", 'I', "process", "Magenta", "Magenta", &path), 0);
    ASSERT_EQ(s.InsertNode("", 'I', "", "", "", &path), 0);
    // The place of an ink isn't simply the order of insertion. Magenta was inserted after Black
    // but stands before it, and Orange, inserted at Cyan's path, ends up behind the process inks.
    // The insert with empty names became "undefined" at the very end.
    EXPECT_EQ(Inks(s), (std::vector<std::string>{"process/Cyan", "process/Magenta", "process/Black", "designer/Orange",
                                                 "/Other Inks", "/undefined"}));
    // The path given here matches no node and still gets an answer, so the result can't be used to
    // test whether a node exists.
    EXPECT_EQ(s.GetInsertionTypes("whatever"), "I");

    // Curves by name: basic, advanced and none.
    std::string b30;
    FormatCurvalloName("B", 30, 0.0, 1.0, &b30);
    // The short name is enough: limits left out become 0.0 and 1.0, and the stored name is the
    // full one. The returned path equals the old one because the ink names did not change.
    ASSERT_EQ(s.ChangeNode(cyan, "process", "Cyan", "Cyan", "<B30>", &path), 0);
    EXPECT_EQ(path, cyan);
    const std::string magenta = std::string("<I\x0Bprocess\x0B") + "Magenta\x0BMagenta>";
    ASSERT_EQ(s.ChangeNode(magenta, "process", "Magenta", "Magenta", "<E55>0.05|0.95|0.1|10|0.5|20", &path), 0);
    EXPECT_EQ(CurveName(s, Ctx("process", "Cyan", "Cyan")), b30);
    EXPECT_NE(CurveName(s, Ctx("process", "Magenta", "Magenta")).find("E55"), std::string::npos);
    DGC_TCurvalloStrategy::NodeInfo info;
    ASSERT_EQ(s.GetChildInfo("", 0, &info), 0);
    EXPECT_EQ(info.type, 'I');
    EXPECT_STREQ(info.curveName, b30.c_str());
    EXPECT_STREQ(info.loaded, "true");
    ASSERT_EQ(s.GetRootInfo(&info), 0);
    EXPECT_EQ(info.type, 'T');
    EXPECT_EQ(info.childCount, 6);
    EXPECT_EQ(s.SetNodeExpanded(cyan, 0), 0);
    // Node details are asked for again after the change. The expanded state is reported as text,
    // not as a number.
    ASSERT_EQ(s.GetChildInfo("", 0, &info), 0);
    EXPECT_STREQ(info.expanded, "false");
    EXPECT_EQ(s.SetNodeExpanded("<I\x0Bnone\x0Bnone\x0Bnone>", 1), -1);
    EXPECT_TRUE(Saw("No matching node found for path ID: "));

    auto again = RoundTrip(s);
    ASSERT_EQ(again->status, 0) << LastMessage();
    EXPECT_EQ(CurveName(*again, Ctx("process", "Cyan", "Cyan")), b30);
    EXPECT_EQ(Inks(*again), Inks(s));
}

TEST_F(CvStrategyEditTest, RemovesAndChangesNodes)
{
    auto s = Load(Doc(" version=\"1.0\"", kTree));
    ASSERT_EQ(s->status, 0);
    // The empty book name leaves two separators side by side in the path.
    const std::string other = std::string("<I\x0B\x0BOther Inks\x0BOther Inks>");
    // The catch-all is protected while other inks are in the tree. Without it, contexts such as
    // Magenta's after the removal below would find no curve.
    EXPECT_EQ(s->RemoveNode(other), DGC_TCurvalloStrategy::kKeepOtherInks);
    EXPECT_EQ(s->RemoveNode(""), -1);
    EXPECT_TRUE(Saw("The root node cannot be removed"));
    const std::string magenta = std::string("<I\x0Bprocess\x0B") + "Magenta\x0BMagenta>";
    ASSERT_EQ(s->RemoveNode(magenta), 0);
    EXPECT_EQ(CurveName(*s, Ctx("process", "Magenta", "Magenta")), "<none>");

    // Renaming onto an existing ink is refused; "<none>" on a NONE curve is a bad name.
    const std::string cyan = std::string("<I\x0Bprocess\x0B") + "Cyan\x0B" + "Cyan>";
    std::string path;
    // The refused rename leaves the node as it was, so the old path still works in the next call.
    EXPECT_EQ(s->ChangeNode(cyan, "designer", "Orange", "Orange", "<none>", &path), DGC_TCurvalloStrategy::kDuplicate);
    ASSERT_EQ(s->ChangeNode(cyan, "process", "Cyan", "Cyan", "<none>", &path), 0);
    // An error code doesn't mean that nothing happened. The node already has no curve, so setting
    // none again gives -4, but the rename to "Cyan2" is done before that and stays.
    EXPECT_EQ(s->ChangeNode(cyan, "process", "Cyan2", "Cyan2", "<none>", &path), -4);
    EXPECT_TRUE(Saw("Invalid Curvallo curve attributes"));
    EXPECT_NE(s->FindNodeByPath(std::string("<I\x0Bprocess\x0B") + "Cyan2\x0B" + "Cyan2>"), nullptr);

    // Names holding ">" still resolve.
    std::string odd;
    // The ids contain the closing bracket inside the names as well, so a path can't be cut at the
    // first one found.
    ASSERT_EQ(
        s->InsertNode(std::string("<I\x0Bprocess\x0B") + "Cyan2\x0B" + "Cyan2>", 'I', "book>x", "ink>y", "gen", &odd),
        0);
    EXPECT_NE(s->FindNodeByPath(odd), nullptr);
    EXPECT_EQ(odd, std::string("<I\x0B") + "book>x\x0Bink>y\x0Bgen>");

    // Annotation limit.
    EXPECT_EQ(s->SetAnnotation(std::string(255, 'a').c_str()), 0);
    // A text over the limit is refused as a whole, not shortened: the note set before, with its
    // 255 characters, is still there.
    EXPECT_EQ(s->SetAnnotation(std::string(256, 'a').c_str()), -1);
    std::string note;
    ASSERT_EQ(s->GetAnnotation(&note), 0);
    EXPECT_EQ(note.size(), 255u);
    auto again = RoundTrip(*s);
    EXPECT_EQ(again->status, 0) << LastMessage();
}

TEST_F(CvStrategyEditTest, SetsInkCurvesDirectly)
{
    auto s = Load(Doc(" version=\"1.0\"", kTree));
    ASSERT_EQ(s->status, 0);
    std::string c40;
    FormatCurvalloName("C", 40, 0.0, 1.0, &c40);
    // An ink that isn't in the tree yet is created; one that exists gets its curve replaced.
    ASSERT_EQ(s->SetInkCurve("process", "Yellow", "Yellow", 'C', 40, 0.0, 1.0), 0);  // new ink
    ASSERT_EQ(s->SetInkCurve("", "Other Inks", "Other Inks", 'C', 40, 0.0, 1.0), 0); // NONE becomes a curve
    EXPECT_EQ(CurveName(*s, Ctx("process", "Yellow", "Yellow")), c40);
    EXPECT_EQ(CurveName(*s, Ctx("x", "Green", "Green")), c40);
    ASSERT_EQ(s->SetInkAdvancedCurve("process", "Cyan", "Cyan", 'E', 55, 0.05, 0.95, 0.1, 10, 0.5, 20), 0);
    std::string adv;
    FormatCurvalloName("E", 55, 0.05, 0.95, 0.1, 10, 0.5, 20, &adv);
    EXPECT_EQ(CurveName(*s, Ctx("process", "Cyan", "Cyan")), adv);
    // Ctx() returns a temporary, whose address can't be taken directly, so the cast to a const
    // reference makes that possible. The object lives until the end of the full expression, long
    // enough for this call but not for a stored pointer.
    EXPECT_NE(s->GetContextResource(&static_cast<const CCurve_TContext &>(Ctx("process", "Cyan", "Cyan"))), nullptr);
    ASSERT_EQ(s->SetInkNoCurve("process", "Magenta", "Magenta"), 0);
    // An ink set to no curve still matches its context. The catch-all has the C40 curve by now,
    // yet Magenta answers "none", while Yellow falls through to C40 once its node is removed.
    EXPECT_EQ(CurveName(*s, Ctx("process", "Magenta", "Magenta")), "<none>");
    EXPECT_EQ(s->RemoveInk("process", "Nothing", "Nothing"), -1);
    ASSERT_EQ(s->RemoveInk("process", "Yellow", "Yellow"), 0);
    EXPECT_EQ(CurveName(*s, Ctx("process", "Yellow", "Yellow")), c40); // now the catch-all's
    EXPECT_EQ(s->modified, 1);
    auto again = RoundTrip(*s);
    ASSERT_EQ(again->status, 0) << LastMessage();
    EXPECT_EQ(CurveName(*again, Ctx("process", "Cyan", "Cyan")), adv);
}

TEST_F(CvStrategyEditTest, RemovingTheLastInkKeepsAValidFile)
{
    auto s = Load(Doc(" version=\"1.0\"", "<strategy>" + Ink("process", "Cyan", "Cyan", kB30) + "</strategy>"));
    ASSERT_EQ(s->status, 0);
    ASSERT_EQ(s->RemoveNode(std::string("<I\x0Bprocess\x0B") + "Cyan\x0B" + "Cyan>"), 0);
    std::string b30;
    FormatCurvalloName("B", 30, 0.0, 1.0, &b30);
    // When the last ink goes, its curve passes to the root and from then on answers for whatever
    // context is asked, even one that has nothing to do with Cyan. The reload shows that this form
    // is also valid in a saved file.
    EXPECT_EQ(CurveName(*s, Ctx("any", "ink", "at all")), b30);
    auto again = RoundTrip(*s);
    ASSERT_EQ(again->status, 0) << LastMessage();
    EXPECT_EQ(CurveName(*again, Ctx("any", "ink", "at all")), b30);

    auto none = Load(Doc(" version=\"1.0\"", "<strategy>" + Ink("process", "Cyan", "Cyan", "<NONE/>") + "</strategy>"));
    ASSERT_EQ(none->RemoveNode(std::string("<I\x0Bprocess\x0B") + "Cyan\x0B" + "Cyan>"), 0);
    DGC_TCurvalloStrategy::NodeInfo info;
    ASSERT_EQ(none->GetRootInfo(&info), 0);
    // The same happens with an ink that has no curve: the root takes over the "none" entry and
    // shows its name, where a newly created set shows an empty text.
    EXPECT_STREQ(info.curveName, "<none>");
    EXPECT_EQ(RoundTrip(*none)->status, 0);
}

} // namespace
