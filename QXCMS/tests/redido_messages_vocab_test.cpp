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

std::vector<std::pair<int, std::string>> g_seen;
void Collect(int severity, const char *text) { g_seen.emplace_back(severity, text); }

class ReporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_seen.clear();
        oldLevel_ = GetDebugLevel();
        oldSink_ = GetMessageSink();
        SetMessageSink(Collect);
    }
    void TearDown() override
    {
        SetDebugLevel(oldLevel_);
        SetMessageSink(oldSink_);
    }
    int oldLevel_;
    MessageSink oldSink_;
};

TEST_F(ReporterTest, LevelsAndSink)
{
    SetDebugLevel(0);
    ReportMessage(0, 2, "failure");
    ReportMessage(1, 0, "Retrieving x");
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].first, 2);
    EXPECT_EQ(g_seen[0].second, "failure");
    EXPECT_EQ(SetDebugLevel(3), 0);
    ReportMessage(1, 0, "progress");
    ReportMessage(4, 0, "clamp");
    EXPECT_EQ(g_seen.size(), 2u);
    SetMessageSink(nullptr);
    ReportMessage(0, 2, "silenced");
    EXPECT_EQ(g_seen.size(), 2u);
}

TEST_F(ReporterTest, DebugLevelFromEnvironment)
{
    const struct {
        const char *value;
        int level;
    } cases[] = {{"3", 3}, {"4", 4}, {"7", 0}, {"abc", 0}, {"2xyz", 2}, {"-1", 0}, {"", 0}};
    for (const auto &c : cases) {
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
    EXPECT_STREQ(Vocab::SeverityWord(4), "");
    EXPECT_STREQ(Vocab::SeverityWord(-1), "");
    testing::internal::CaptureStdout();
    ConsoleMessageSink(1, "careful");
    ConsoleMessageSink(9, "odd");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: careful\n: odd\n");
    EXPECT_EQ(std::string(Vocab::kXmlDeclaration).size(), 39u);
}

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
        if (std::system("command -v xmllint > /dev/null 2>&1") != 0)
            GTEST_SKIP() << "xmllint not installed";
    }
    bool Valid(const std::string &dtd, const std::string &body)
    {
        const std::string path = dir_.path() + "/doc.xml";
        std::ofstream(path) << Vocab::kXmlDeclaration << dtd << body;
        const std::string cmd = "xmllint --noout --valid --nonet '" + path + "' > /dev/null 2>&1";
        return std::system(cmd.c_str()) == 0;
    }
    qxtest::ScratchDir dir_;
};

const char kAdmin[] =
    "<administration><creationDate>01Jan2024</creationDate><modificationDate>02Jan2024</modificationDate>"
    "<annotation>x</annotation></administration>";

TEST_F(DtdTest, Tonewright)
{
    const std::string dtd = Vocab::TonewrightDtd();
    EXPECT_EQ(dtd.rfind("<!DOCTYPE colDgc_xml [", 0), 0u);
    EXPECT_EQ(dtd.substr(dtd.size() - 3), "]>\n");
    EXPECT_EQ(dtd.size(), Vocab::TonewrightDtdLength());
    const std::string head = "<colDgc_xml version=\"1.0\">" + std::string(kAdmin);
    EXPECT_TRUE(Valid(dtd, head +
                               "<colDgc isExpanded=\"true\">"
                               "<ink inkBookName=\"process\" inkName=\"Cyan\" isExpanded=\"false\">"
                               "<dotshape name=\"round\" isExpanded=\"true\"><dgc fileName=\"a.dgc\"/></dotshape>"
                               "</ink>"
                               "<ink inkBookName=\"\" inkName=\"Other Inks\" isExpanded=\"false\">"
                               "<CVCurve series=\"D\" midpoint=\"50\" minimum=\"0\" maximum=\"1\"/></ink>"
                               "</colDgc></colDgc_xml>\n"));
    EXPECT_FALSE(Valid(dtd, head +
                                "<colDgc isExpanded=\"true\"><dgc fileName=\"a.dgc\"/>"
                                "<ink inkBookName=\"process\" inkName=\"Cyan\" isExpanded=\"false\"><NONE/></ink>"
                                "</colDgc></colDgc_xml>\n"));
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

TEST_F(DtdTest, CurvalloAndDgcx)
{
    const std::string dtd = Vocab::CurvalloDtd();
    EXPECT_EQ(dtd.size(), Vocab::CurvalloDtdLength());
    EXPECT_STREQ(Vocab::CurvalloDtdPart(6), "]>\n");
    EXPECT_EQ(Vocab::CurvalloDtdPart(7), nullptr);
    const std::string head =
        "<colDgc_xml version=\"1.0\"><administration><creationDate>a</creationDate>"
        "<modificationDate>b</modificationDate><annotation/><tags><NONE/></tags></administration>";
    EXPECT_TRUE(Valid(dtd, head +
                               "<strategy><ink name=\"C\" inkBookName=\"process\" inkName=\"Cyan\">"
                               "<CVCurveAdv series=\"D\" midpoint=\"50\" minimum=\"0\" maximum=\"1\" keep0=\"0.01\""
                               " shapeHL=\"12\"/></ink></strategy></colDgc_xml>\n"));
    EXPECT_FALSE(Valid(dtd, head +
                                "<strategy><ink name=\"C\" inkBookName=\"process\" inkName=\"Cyan\">"
                                "<CVCurve series=\"D\" midpoint=\"50\" minimum=\"0\" maximum=\"1\" keep0=\"0.01\"/>"
                                "</ink></strategy></colDgc_xml>\n"));
    EXPECT_TRUE(Valid(Vocab::DgcxDtd(),
                      "<dgcx_xml><administration><annotation>n</annotation></administration>"
                      "<dgcx version=\"1\"><CompensationVals><value x=\"0\" y=\"0\"/></CompensationVals>"
                      "<MeasuredVals/><Polynoms><segment a=\"1\" b=\"0\" c=\"0\" d=\"0\"/></Polynoms>"
                      "<Parameters compensationValsFlag=\"externalData\" min=\"0\" max=\"1\" zeroRange=\"0\""
                      " isReferenceUsed=\"false\" keep0=\"false\" keep100=\"false\" GUIFlags=\"0\""
                      " maxDensity=\"1.6\" smoothingFactor=\"0.03\"/></dgcx></dgcx_xml>\n"));
}

} // namespace
