// Curve library reporter, digit-run order and the DTDs of its XML files.
#include "ccurve_messages.h"
#include "ccurve_vocab.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace CCurve;

namespace {

// The sink is a plain function with no object to write to, so what it receives has to be kept at
// namespace scope.
std::vector<std::pair<int, std::string>> g_seen;
// The text is copied into a string, so an entry does not depend on how long the reporter keeps its
// buffer.
void Collect(int severity, const char *text) { g_seen.emplace_back(severity, text); }

// The debug level and the sink belong to the library and not to an object, so each test saves both
// and puts them back. Without that, a level or a collecting sink would leak into the tests that
// run later in the same program.
class ReporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_seen.clear();
        oldLevel_ = GetDebugLevel();
        oldSink_ = GetMessageSink();
        SetMessageSink(Collect);
    }
    // This also runs after a failed ASSERT has left the test body, so the old level and sink
    // return in that case too.
    void TearDown() override
    {
        SetDebugLevel(oldLevel_);
        SetMessageSink(oldSink_);
    }
    int oldLevel_;
    MessageSink oldSink_;
};

// The first argument of ReportMessage is the debug level from which a message is told, the second
// the severity passed on to the sink. At level 0 only the message of level 0 arrives; at level 3
// the one of level 1 does and the one of level 4 does not.
TEST_F(ReporterTest, LevelsAndSink)
{
    SetDebugLevel(0);
    ReportMessage(0, 2, "failure");
    ReportMessage(1, 0, "Retrieving x");
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].first, 2);
    EXPECT_EQ(g_seen[0].second, "failure");
    // SetDebugLevel returns the level that was in force before, here 0.
    EXPECT_EQ(SetDebugLevel(3), 0);
    ReportMessage(1, 0, "progress");
    ReportMessage(4, 0, "clamp");
    EXPECT_EQ(g_seen.size(), 2u);
    // With no sink even a message of level 0 is dropped, so the count stays at 2.
    SetMessageSink(nullptr);
    ReportMessage(0, 2, "silenced");
    EXPECT_EQ(g_seen.size(), 2u);
}

TEST_F(ReporterTest, DebugLevelFromEnvironment)
{
    // Leading digits are enough ("2xyz" gives 2), while a number out of range is not clamped but
    // falls back to 0, as "7" and "-1" show. Text without digits and an empty value give 0 as
    // well.
    const struct {
        const char *value;
        int level;
    } cases[] = {{"3", 3}, {"4", 4}, {"7", 0}, {"abc", 0}, {"2xyz", 2}, {"-1", 0}, {"", 0}};
    for (const auto &c : cases) {
        // The last argument makes setenv overwrite; without it each later row would still read the
        // "3" of the first.
        setenv("CCURVE_DEBUG", c.value, 1);
        EXPECT_EQ(ReadDebugLevel(), c.level) << c.value;
    }
    unsetenv("CCURVE_DEBUG");
    EXPECT_EQ(ReadDebugLevel(), 0);
}

TEST(CurveVocab, SeverityWordsAndConsole)
{
    EXPECT_STREQ(Vocab::SeverityWord(0), "Info");
    EXPECT_STREQ(Vocab::SeverityWord(3), "Severe");
    // Severities on either side of 0 to 3 give an empty word and not a null pointer, so the result
    // can be printed without a check.
    EXPECT_STREQ(Vocab::SeverityWord(4), "");
    EXPECT_STREQ(Vocab::SeverityWord(-1), "");
    testing::internal::CaptureStdout();
    ConsoleMessageSink(1, "careful");
    // An unknown severity still prints its message: the word is empty and the separator stays,
    // which makes the line ": odd".
    ConsoleMessageSink(9, "odd");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: careful\n: odd\n");
    EXPECT_EQ(std::string(Vocab::kXmlDeclaration).size(), 39u);
}

// Runs are ordered by their number and not as text: "123" is above "45" although '1' sorts before
// '4'. With equal lengths the first differing digit decides, so "19" is below "21" despite its 9.
// Comparison ends where the digits end, which makes "12a" and "12b" equal; an empty run is below
// any digit, and two null pointers are equal.
TEST(CurveVocab, CompareDigitRuns)
{
    EXPECT_EQ(CompareDigitRuns("123", "45"), 1);
    EXPECT_EQ(CompareDigitRuns("045", "123"), -1);
    EXPECT_EQ(CompareDigitRuns("12a", "12b"), 0);
    EXPECT_EQ(CompareDigitRuns("19", "21"), -1);
    EXPECT_EQ(CompareDigitRuns("", "1"), -1);
    EXPECT_EQ(CompareDigitRuns("1", ""), 1);
    EXPECT_EQ(CompareDigitRuns(nullptr, nullptr), 0);
}

// The DTDs are checked with xmllint as a peer, without network access (--nonet).
class DtdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, so without xmllint the prefix and
        // length checks in these tests are left out along with the validation.
        if (std::system("command -v xmllint > /dev/null 2>&1") != 0)
            GTEST_SKIP() << "xmllint not installed";
    }
    // The document type is written into the document itself, so xmllint validates against exactly
    // the text the library produces. Any nonzero exit counts as invalid, malformed XML included; a
    // body meant to be refused must therefore be well formed and break only the rule under test,
    // or it would pass for the wrong reason.
    bool Valid(const std::string &dtd, const std::string &body)
    {
        const std::string path = dir_.path() + "/doc.xml";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before xmllint opens it. Each call overwrites the same file.
        std::ofstream(path) << Vocab::kXmlDeclaration << dtd << body;
        const std::string cmd = "xmllint --noout --valid --nonet '" + path + "' > /dev/null 2>&1";
        return std::system(cmd.c_str()) == 0;
    }
    qxtest::ScratchDir dir_;
};

// The order of these elements matters, since validation checks child elements in sequence.
const char kAdmin[] =
    "<administration><creationDate>01Jan2024</creationDate><modificationDate>02Jan2024</modificationDate>"
    "<annotation>x</annotation></administration>";

TEST_F(DtdTest, Tonewright)
{
    const std::string dtd = Vocab::TonewrightDtd();
    // Searching backwards from position 0 can only match at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(dtd.rfind("<!DOCTYPE colDgc_xml [", 0), 0u);
    EXPECT_EQ(dtd.substr(dtd.size() - 3), "]>\n");
    // The length is given by a function of its own and has to agree with the text, so a change to
    // the declarations must keep the two in step.
    EXPECT_EQ(dtd.size(), Vocab::TonewrightDtdLength());
    const std::string head = "<colDgc_xml version=\"1.0\">" + std::string(kAdmin);
    // The accepted document shows that levels may be left out: the first ink reaches its curve
    // through a dot shape, the second holds its curve directly.
    EXPECT_TRUE(Valid(dtd, head +
                               "<colDgc isExpanded=\"true\">"
                               "<ink inkBookName=\"process\" inkName=\"Cyan\" isExpanded=\"false\">"
                               "<dotshape name=\"round\" isExpanded=\"true\"><dgc fileName=\"a.dgc\"/></dotshape>"
                               "</ink>"
                               "<ink inkBookName=\"\" inkName=\"Other Inks\" isExpanded=\"false\">"
                               "<CVCurve series=\"D\" midpoint=\"50\" minimum=\"0\" maximum=\"1\"/></ink>"
                               "</colDgc></colDgc_xml>\n"));
    // A node holds either a curve or a list of child nodes; the curve beside the ink is what makes
    // this one invalid.
    EXPECT_FALSE(Valid(dtd, head +
                                "<colDgc isExpanded=\"true\"><dgc fileName=\"a.dgc\"/>"
                                "<ink inkBookName=\"process\" inkName=\"Cyan\" isExpanded=\"false\"><NONE/></ink>"
                                "</colDgc></colDgc_xml>\n"));
    // The only thing wrong here is keep0, an attribute that the plain CVCurve does not declare.
    EXPECT_FALSE(Valid(dtd, head +
                                "<colDgc isExpanded=\"true\">"
                                "<ink inkBookName=\"process\" inkName=\"Cyan\" isExpanded=\"false\">"
                                "<CVCurve series=\"D\" midpoint=\"50\" minimum=\"0\" maximum=\"1\" keep0=\"0.1\"/>"
                                "</ink></colDgc></colDgc_xml>\n"));
    // A node never has children of its own kind.
    EXPECT_FALSE(Valid(dtd, head +
                                "<colDgc isExpanded=\"true\">"
                                "<ink inkBookName=\"a\" inkName=\"b\" isExpanded=\"false\">"
                                "<ink inkBookName=\"a\" inkName=\"c\" isExpanded=\"false\"><NONE/></ink></ink>"
                                "</colDgc></colDgc_xml>\n"));
}

// The declaration of curve-set files: six parts in their order, each declaration on a line of
// its own indented by three blanks, the definitions of an attribute list on lines of their own
// indented by seven, the list closed by ">" alone on its line.
TEST(CurvalloDtdText, LayoutAndOrderOfTheDeclarations)
{
    const std::string dtd = Vocab::CurvalloDtd();
    EXPECT_EQ(dtd.rfind("<!DOCTYPE colDgc_xml [\n"
                        "   <!ELEMENT colDgc_xml (administration,strategy,setup*,measurement*,history*)>\n"
                        "   <!ATTLIST colDgc_xml\n"
                        "       version CDATA #REQUIRED\n"
                        "   >\n",
                        0),
              0u);
    // Each text is searched for byte by byte, so the uneven blanks in some of them, as in
    // "|pDeltaE )", are part of what is checked.
    for (const char *line :
         {"   <!ELEMENT administration (creationDate,modificationDate,annotation,tags)>\n",
          "   <!ELEMENT tags (NONE|tag*)>\n", "   <!ELEMENT strategy (NONE|ink*)>\n",
          "   <!ATTLIST strategy\n       isExpanded (true | false) \"true\"\n   >\n",
          "   <!ELEMENT ink (NONE|CVCurve|CVCurveAdv)>\n",
          "   <!ATTLIST ink\n       name CDATA #REQUIRED\n       inkBookName CDATA #REQUIRED\n"
          "       inkName CDATA #REQUIRED\n       isExpanded (true | false) \"true\"\n   >\n",
          "       name (Density | pDotArea | DeltaE |pDeltaE ) #REQUIRED\n",
          "       logic (3C_K | CMYK | NONE) #REQUIRED\n", "   <!ELEMENT usedCurvalloCurves (NONE | ink+)>\n",
          "   <!ELEMENT grayBalance (paperLab , solidLab, grayPatch_SolidMeasurement*, "
          "(grayPatch_testChartMeasurement* | grayPatch_controlStripMeasurement* ) )>\n",
          "   <!ELEMENT record (action?, strategy?)>\n"})
        EXPECT_NE(dtd.find(line), std::string::npos) << line;

    // Every line of the six parts is a declaration, an attribute definition or a list's end.
    for (int part = 1; part < 6; ++part) {
        // Part 0 is left out because the opening DOCTYPE line follows another pattern, and so is
        // part 6, which holds just the closing "]>".
        const std::string text = Vocab::CurvalloDtdPart(part);
        size_t from = 0;
        // The start of the next line has to be set before nl moves on, since it is taken from the
        // old newline; the comma runs the two steps in that order.
        for (size_t nl = text.find('\n'); nl != std::string::npos; from = nl + 1, nl = text.find('\n', from)) {
            const std::string line = text.substr(from, nl - from);
            // Testing line[7] for a non-blank makes the indent exactly seven. The index is valid
            // even for a line of just seven blanks, because a string may be read at its own length
            // and gives a null character there.
            const bool ok = line.rfind("   <!ELEMENT ", 0) == 0 || line.rfind("   <!ATTLIST ", 0) == 0 ||
                            (line.rfind("       ", 0) == 0 && line[7] != ' ') || line == "   >";
            EXPECT_TRUE(ok) << "part " << part << ": \"" << line << "\"";
        }
    }

    // The element declarations of each part in their order.
    const std::vector<std::vector<const char *>> order = {
        {"administration", "creationDate", "modificationDate", "annotation", "tags", "tag"},
        {"strategy", "ink", "CVCurve", "CVCurveAdv", "NONE", "ERROR"},
        {"setup",
         "toneMeasurementChannelSetup",
         "toneMeasurementType",
         "refCurve",
         "_USERDEFINED_",
         "_LINEAR_",
         "_TARGETPROFILE_",
         "_NPD_K_",
         "_NPD_CMY_",
         "_CMSINKROFILE_",
         "dgc",
         "desiredPaperSolid",
         "toneTestChartPatches",
         "tonePatch",
         "toneControlStripPatches",
         "grayBalanceSetup",
         "grayMeasurementType",
         "grayChannelInks",
         "grayInk",
         "grayTarget",
         "GRAYTARGET_USER",
         "GRAYTARGET_LINEAR",
         "GRAYTARGET_GRACOLG7",
         "GRAYTARGET_USETARGETPROFILE",
         "GRAYTARGET_FROMPROFILE",
         "desiredPaperLAB",
         "desiredSolidLAB",
         "profile_solids",
         "profilePatch",
         "profile",
         "grayTestChartPatches",
         "grayPatch",
         "grayControlStripPatches"},
        {"measurement", "usedCurvalloCurves", "toneMeasurementChannel", "measuredPaperSolid",
         "tonePatch_testChartMeasurement", "tonePatch_controlStripMeasurement", "grayBalance", "paperLab", "solidLab",
         "grayPatch_SolidMeasurement", "grayPatch_testChartMeasurement", "measurementSample",
         "grayPatch_controlStripMeasurement"},
        {"history", "lastRecord", "action", "record"},
    };
    // The table starts with part 1 at index 0, hence the 1 added to the index here and in the
    // message.
    for (size_t part = 0; part < order.size(); ++part) {
        const std::string text = Vocab::CurvalloDtdPart(static_cast<int>(part) + 1);
        std::vector<std::string> found;
        for (size_t at = text.find("<!ELEMENT "); at != std::string::npos; at = text.find("<!ELEMENT ", at + 1)) {
            // The 10 is the length of "<!ELEMENT " with its blank. The name runs from there to the
            // next blank, so "<!ELEMENT tags (NONE|tag*)>" gives "tags".
            const size_t start = at + 10;
            found.push_back(text.substr(start, text.find(' ', start) - start));
        }
        // Whole lists are compared, so a missing, an extra and a swapped declaration all fail.
        EXPECT_EQ(found, std::vector<std::string>(order[part].begin(), order[part].end())) << "part " << part + 1;
    }
}

TEST_F(DtdTest, CurvalloAndDgcx)
{
    const std::string dtd = Vocab::CurvalloDtd();
    EXPECT_EQ(dtd.size(), Vocab::CurvalloDtdLength());
    // The parts end at index 6, and the null pointer for 7 is what a loop over them can stop at.
    EXPECT_STREQ(Vocab::CurvalloDtdPart(6), "]>\n");
    EXPECT_EQ(Vocab::CurvalloDtdPart(7), nullptr);
    const std::string head =
        "<colDgc_xml version=\"1.0\"><administration><creationDate>a</creationDate>"
        "<modificationDate>b</modificationDate><annotation/><tags><NONE/></tags></administration>";
    // The strategy and the ink leave out isExpanded, which is allowed because the declaration
    // gives it a default of "true". Setup, measurement and history may be absent too, since each
    // is declared with a star.
    EXPECT_TRUE(Valid(dtd, head +
                               "<strategy><ink name=\"C\" inkBookName=\"process\" inkName=\"Cyan\">"
                               "<CVCurveAdv series=\"D\" midpoint=\"50\" minimum=\"0\" maximum=\"1\" keep0=\"0.01\""
                               " shapeHL=\"12\"/></ink></strategy></colDgc_xml>\n"));
    // The same ink with a plain CVCurve is refused on account of keep0, which only CVCurveAdv
    // takes here.
    EXPECT_FALSE(Valid(dtd, head +
                                "<strategy><ink name=\"C\" inkBookName=\"process\" inkName=\"Cyan\">"
                                "<CVCurve series=\"D\" midpoint=\"50\" minimum=\"0\" maximum=\"1\" keep0=\"0.01\"/>"
                                "</ink></strategy></colDgc_xml>\n"));
    // This format has a root of its own, dgcx_xml, and accepts an empty MeasuredVals, so a curve
    // without measured points is still a valid file.
    EXPECT_TRUE(Valid(Vocab::DgcxDtd(),
                      "<dgcx_xml><administration><annotation>n</annotation></administration>"
                      "<dgcx version=\"1\"><CompensationVals><value x=\"0\" y=\"0\"/></CompensationVals>"
                      "<MeasuredVals/><Polynoms><segment a=\"1\" b=\"0\" c=\"0\" d=\"0\"/></Polynoms>"
                      "<Parameters compensationValsFlag=\"externalData\" min=\"0\" max=\"1\" zeroRange=\"0\""
                      " isReferenceUsed=\"false\" keep0=\"false\" keep100=\"false\" GUIFlags=\"0\""
                      " maxDensity=\"1.6\" smoothingFactor=\"0.03\"/></dgcx></dgcx_xml>\n"));
}

} // namespace
