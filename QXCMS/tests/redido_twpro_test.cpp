// Tonewright strategies read from ".twpro" files.

#include "ccurve_api.h"
#include "ccurve_scrdgc.h"
#include "ccurve_twpro.h"
#include "ccurve_vocab.h"
#include "redido_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace CCurve;

namespace {

// Today's date as the strategy files write it (day, abbreviated month, year).
std::string LocalDate()
{
    char date[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%d%b%Y", &local);
    return date;
}

std::string Doc(const std::string &version, const std::string &dtdVersion, const std::string &tree)
{
    std::string dtd = Vocab::TonewrightDtd();
    const std::string fixed = "#FIXED \"1.0\"";
    dtd.replace(dtd.find(fixed), fixed.size(), "#FIXED \"" + dtdVersion + "\"");
    return std::string(Vocab::kXmlDeclaration) + dtd + "<colDgc_xml version=\"" + version +
           "\"><administration><creationDate>01Jan2026</creationDate><modificationDate>02Jan2026"
           "</modificationDate><annotation>note</annotation></administration>" +
           tree + "</colDgc_xml>\n";
}

const char kTree[] =
    "<colDgc isExpanded=\"true\">"
    "<ink inkBookName=\"process\" inkName=\"Cyan\" isExpanded=\"true\">"
    "<screenRuling lpi=\"85\" isExpanded=\"true\"><CVCurve series=\"B\" midpoint=\"30\" minimum=\"0\" maximum=\"1\"/>"
    "</screenRuling>"
    "<screenRuling lpi=\"150\" isExpanded=\"true\">"
    "<screenAngle degrees=\"0\" isExpanded=\"true\"><CVCurve series=\"C\" midpoint=\"40\" minimum=\"0\" "
    "maximum=\"1\"/></screenAngle>"
    "<screenAngle degrees=\"45\" isExpanded=\"true\"><CVCurve series=\"D\" midpoint=\"45\" minimum=\"0\" "
    "maximum=\"1\"/></screenAngle>"
    "<screenAngle degrees=\"75\" isExpanded=\"true\"><CVCurve series=\"E\" midpoint=\"55\" minimum=\"0\" "
    "maximum=\"1\"/></screenAngle>"
    "</screenRuling></ink>"
    "<ink inkBookName=\"\" inkName=\"Other Inks\" isExpanded=\"true\">"
    "<ct_lw value=\"CT\" isExpanded=\"true\"><NONE/></ct_lw>"
    "<ct_lw value=\"LW\" isExpanded=\"true\"><dgc fileName=\"missing.dgc\"/></ct_lw></ink>"
    "</colDgc>";

class TwproTest : public qxtest::CurveLibTest {
protected:
    std::string Name(DGC_TTWProStrategy &s, const CCurve_TContext &c)
    {
        CCurve_TResource *r = s.GetContextResource(&c);
        return r ? r->GetName() : "(none)";
    }
};

TEST_F(TwproTest, SelectsByContext)
{
    const std::string text = Doc("1.0", "1.0", kTree);
    DGC_TTWProStrategy s(text.data(), text.size(), lib_);
    EXPECT_EQ(s.status, DGC_TTWProStrategy::kNotAllLoaded); // missing.dgc
    EXPECT_TRUE(Saw("Not all resources for the strategy could be loaded"));
    CCurve_TContext c;
    c.inkName = "cyan";
    c.inkBookName = "PROCESS";
    c.dotShape = "Round";
    c.ruling = 117.5;
    c.angle = 30;
    EXPECT_EQ(Name(s, c), "<B30>0|1"); // 117.5 is as near to 85 as to 150: the first wins
    c.ruling = 5000;
    EXPECT_EQ(Name(s, c), "<D45>0|1"); // 30 is nearest to 45
    c.angle = 88;
    EXPECT_EQ(Name(s, c), "<C40>0|1"); // wraps to 0
    c.ruling = 0;
    try {
        s.GetContextResource(&c);
        ADD_FAILURE() << "no exception";
    } catch (const ContextException &e) {
        EXPECT_EQ(e.Word(), "lpi");
    }
    // Other inks: CT -> NONE, LW -> a dgc that did not load.
    c.inkName = "Magenta";
    c.ctlw = 1;
    std::string file;
    EXPECT_EQ(s.GetCompensationFileName(&file, &c), 0);
    EXPECT_EQ(file, "<none>");
    ASSERT_NE(s.GetContextResource(&c), nullptr); // an empty dot-gain curve: no compensation
    EXPECT_NEAR(s.GetCompensationValue(30, &c), 30, 1e-4);
    c.ctlw = 2;
    EXPECT_EQ(s.GetContextResource(&c), nullptr);
    EXPECT_EQ(s.GetCompensationFileName(&file, &c), DGC_TTWProStrategy::kNotAllLoaded);
    EXPECT_EQ(file, "missing.dgc");
    c.ctlw = 0;
    EXPECT_THROW(s.GetContextResource(&c), ContextException);
    std::string note;
    EXPECT_EQ(s.GetAnnotation(&note), 0);
    EXPECT_EQ(note, "note");
    std::vector<std::string> files;
    s.ListFiles(files);
    EXPECT_EQ(files, (std::vector<std::string>{"missing.dgc"}));
    // Lookups forward to the selected curve; a copy answers the same.
    c.inkName = "Cyan";
    c.inkBookName = "process";
    c.ruling = 150;
    c.angle = 45;
    EXPECT_NEAR(s.GetCompensationValue(50, &c), 45, 1e-6);
    DGC_TTWProStrategy copy(s);
    EXPECT_EQ(copy.modified, 1);
    EXPECT_NEAR(copy.GetCompensationValue(50, &c), 45, 1e-6);
    c.inkName = "Magenta";
    c.ctlw = 1;
    EXPECT_NEAR(copy.GetCompensationValue(30, &c), 30, 1e-4);
}

// Without a selected curve the queries answer as every strategy does: 0.0 for single values,
// -1 for tables, with the messages that name the context.
TEST_F(TwproTest, QueriesWithoutASelectedCurve)
{
    const std::string text = Doc("1.0", "1.0", kTree);
    DGC_TTWProStrategy s(text.data(), text.size(), lib_);
    CCurve_TContext c;
    c.inkName = "Magenta";
    c.dotShape = "Round";
    c.ruling = 150;
    c.angle = 45;
    c.ctlw = 2; // LW: the dgc leaf whose file is missing
    ASSERT_EQ(s.GetContextResource(&c), nullptr);
    const std::string ctx = c.Text();
    qxtest::CurveMessages::List().clear();
    EXPECT_EQ(s.GetCompensationValue(30, &c), 0.0);
    EXPECT_TRUE(SawLine("Could not retrieve the compensation value for context " + ctx)) << LastMessage();
    EXPECT_EQ(s.GetTone(30, &c), 0.0);
    EXPECT_TRUE(SawLine("Could not retrieve the inverted compensation value for context " + ctx)) << LastMessage();
    double table[11] = {};
    const double tones[2] = {10, 20};
    double values[2] = {};
    qxtest::CurveMessages::List().clear();
    EXPECT_EQ(s.GetCompensationTable(11, table, &c), -1);
    ASSERT_EQ(qxtest::CurveMessages::List().size(), 2u);
    EXPECT_EQ(qxtest::CurveMessages::List()[0].text, "Could not retrieve the compensation table");
    EXPECT_EQ(qxtest::CurveMessages::List()[0].severity, 2);
    EXPECT_EQ(qxtest::CurveMessages::List()[1].text, "Selection criteria used: " + ctx);
    qxtest::CurveMessages::List().clear();
    EXPECT_EQ(s.GetCompensationValues(2, tones, values, &c), -1);
    ASSERT_EQ(qxtest::CurveMessages::List().size(), 2u);
    EXPECT_EQ(qxtest::CurveMessages::List()[0].text, "Could not retrieve the advanced compensation table");
    EXPECT_EQ(qxtest::CurveMessages::List()[1].text, "Selection criteria used: " + ctx);
    EXPECT_EQ(s.GetDotGainValue(30, &c), 0.0);
    EXPECT_EQ(s.GetDotGainTable(11, table, &c), -1);
    EXPECT_EQ(s.GetDotGainValues(2, tones, values, &c), -1);
    EXPECT_EQ(s.GetCurveSegments(0, &c), nullptr);
}

// A Curvallo leaf whose parameters are out of range loads no curve: the strategy opens with
// -52 and the leaf answers without a resource, like a missing curve file.
TEST_F(TwproTest, CurvalloLeafOutOfRangeLoadsNoCurve)
{
    const std::string tree = "<colDgc isExpanded=\"true\">"
                             "<ct_lw value=\"CT\" isExpanded=\"true\"><CVCurve series=\"A\" midpoint=\"20\" "
                             "minimum=\"0.5\" maximum=\"1\"/></ct_lw>"
                             "<ct_lw value=\"LW\" isExpanded=\"true\"><CVCurve series=\"B\" midpoint=\"30\" "
                             "minimum=\"0\" maximum=\"1\"/></ct_lw></colDgc>";
    const std::string text = Doc("1.0", "1.0", tree);
    DGC_TTWProStrategy s(text.data(), text.size(), lib_);
    EXPECT_EQ(s.status, DGC_TTWProStrategy::kNotAllLoaded);
    EXPECT_TRUE(SawLine("Not all resources for the strategy could be loaded"));
    CCurve_TContext c;
    c.ctlw = 1;
    EXPECT_EQ(s.GetContextResource(&c), nullptr);
    c.ctlw = 2;
    ASSERT_NE(s.GetContextResource(&c), nullptr);
    EXPECT_EQ(s.GetContextResource(&c)->GetName(), "<B30>0|1");
    // A copy judges its Curvallo curves the same way.
    DGC_TTWProStrategy copy(s);
    c.ctlw = 1;
    EXPECT_EQ(copy.GetContextResource(&c), nullptr);
}

// Rulings read from the "lpi" attribute: an empty one reads as 0, a child without attributes
// is never chosen.
TEST_F(TwproTest, RulingWithEmptyLpiReadsAsZero)
{
    const std::string tree = "<colDgc isExpanded=\"true\">"
                             "<screenRuling lpi=\"\" isExpanded=\"true\"><NONE/></screenRuling>"
                             "<screenRuling lpi=\"150\" isExpanded=\"true\"><dgc fileName=\"missing.dgc\"/>"
                             "</screenRuling></colDgc>";
    const std::string text = Doc("1.0", "1.0", tree);
    DGC_TTWProStrategy s(text.data(), text.size(), lib_);
    CCurve_TContext c;
    c.ruling = 50; // nearer to 0 than to 150
    std::string file;
    EXPECT_EQ(s.GetCompensationFileName(&file, &c), 0);
    EXPECT_EQ(file, "<none>");
}

TEST_F(TwproTest, VersionsAndInvalidFiles)
{
    const std::string newer = Doc("2.0", "2.0", kTree);
    DGC_TTWProStrategy a(newer.data(), newer.size(), lib_);
    EXPECT_EQ(a.status, -55);
    EXPECT_TRUE(Saw("Version of the strategy file (version 2.0) is higher than the version this software can handle "
                    "(version 1.0)."));
    lib_->ClearLastError();
    const std::string minor = Doc("1.3", "1.3", "<colDgc isExpanded=\"true\"><NONE/></colDgc>");
    DGC_TTWProStrategy b(minor.data(), minor.size(), lib_);
    EXPECT_EQ(b.status, -54);
    EXPECT_TRUE(Saw("This higher version is compatible and should give correct output."));
    lib_->ClearLastError();
    const std::string mismatch = Doc("1.3", "1.0", "<colDgc isExpanded=\"true\"><NONE/></colDgc>");
    DGC_TTWProStrategy c(mismatch.data(), mismatch.size(), lib_);
    EXPECT_EQ(c.status, -1);
    const std::string both = Doc("1.0", "1.0",
                                 "<colDgc isExpanded=\"true\"><dgc fileName=\"a.dgc\"/>"
                                 "<ink inkBookName=\"p\" inkName=\"C\" isExpanded=\"true\"><NONE/></ink></colDgc>");
    DGC_TTWProStrategy d(both.data(), both.size(), lib_);
    EXPECT_EQ(d.status, -1);
    ClearMessages();
    DGC_TTWProStrategy e("garbage", 7, lib_);
    EXPECT_EQ(e.status, -1);
    // The XML strategy base's report of a file that does not parse.
    EXPECT_TRUE(Saw("Error while parsing XML file: "));
    EXPECT_EQ(e.GetContextResource(nullptr), nullptr);
}

TEST_F(TwproTest, OpensThroughTheLibrary)
{
    std::ofstream(root_ + "/s.twpro") << Doc("1.0", "1.0",
                                             "<colDgc isExpanded=\"true\"><ink inkBookName=\"\" inkName=\"Other Inks\""
                                             " isExpanded=\"true\"><CVCurve series=\"E\" midpoint=\"50\" minimum=\"0\""
                                             " maximum=\"1\"/></ink></colDgc>");
    CCurve_TResource *r = CCurve_OpenResource(lib_, "s.twpro");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(CCurve_GetCurveType(lib_, r), 8);
    EXPECT_EQ(CCurve_IsContextSensitive(lib_, r), 1);
    CCurve_TContext c;
    c.inkName = "Black";
    ASSERT_NE(r->GetContextResource(&c), nullptr);
    EXPECT_NEAR(r->GetCompensationValue(50, &c), 50, 1e-6);
    // Saving writes declaration, DTD and tree; the file reads back to the same selection.
    const std::string dayBefore = LocalDate();
    ASSERT_EQ(CCurve_SaveResource(lib_, r, "copy"), 0);
    const std::string dayAfter = LocalDate();
    EXPECT_EQ(r->GetName(), "copy.twpro");
    CCurve_FreeResource(lib_, r);
    std::ifstream in(root_ + "/copy.twpro");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.rfind(std::string(Vocab::kXmlDeclaration) + "<!DOCTYPE colDgc_xml [", 0), 0u);
    EXPECT_EQ(text.find("<modificationDate>02Jan2026"), std::string::npos); // today's date instead
    EXPECT_TRUE(text.find("<modificationDate>" + dayBefore + "<") != std::string::npos ||
                text.find("<modificationDate>" + dayAfter + "<") != std::string::npos)
        << dayBefore;
    CCurve_TResource *back = CCurve_OpenResource(lib_, "copy.twpro");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(CCurve_GetCurveType(lib_, back), 8);
    ASSERT_NE(back->GetContextResource(&c), nullptr);
    EXPECT_EQ(back->GetContextResource(&c)->GetName(), "<E50>0|1");
    CCurve_FreeResource(lib_, back);
}

TEST_F(TwproTest, NewStrategyAndAnnotation)
{
    CCurve_TResource *r = CCurve_NewStrategy(lib_, "fresh");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(CCurve_GetCurveType(lib_, r), 8);
    EXPECT_EQ(CCurve_IsModified(lib_, r), 0);
    char buf[255];
    EXPECT_EQ(CCurve_GetAnnotation(lib_, r, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(CCurve_SetAnnotation(lib_, r, "Press 3, coated"), 0);
    EXPECT_EQ(CCurve_IsModified(lib_, r), 1);
    EXPECT_EQ(CCurve_SetAnnotation(lib_, r, std::string(300, 'a').c_str()), -1);
    EXPECT_TRUE(Saw("Unable to set the annotation text (too long)"));
    CCurve_TContext c;
    c.inkName = "Cyan";
    std::string file;
    auto *s = static_cast<DGC_TTWProStrategy *>(r->GetCurve());
    EXPECT_EQ(s->GetCompensationFileName(&file, &c), 0);
    EXPECT_EQ(file, "<none>");
    ASSERT_EQ(CCurve_SaveResource(lib_, r, "fresh"), 0);
    CCurve_FreeResource(lib_, r);
    // The saved new strategy reads back valid, with its annotation.
    CCurve_TResource *back = CCurve_OpenResource(lib_, "fresh.twpro");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(CCurve_GetAnnotation(lib_, back, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "Press 3, coated");
    CCurve_TResource *cv = CCurve_OpenResource(lib_, "<D50>");
    EXPECT_EQ(CCurve_GetAnnotation(lib_, cv, buf, sizeof buf), -1);
    EXPECT_TRUE(Saw("Could not retrieve the annotation text: wrong curve type"));
    CCurve_FreeResource(lib_, cv);
    CCurve_FreeResource(lib_, back);
}

} // namespace

// Found by fuzzing: a strategy whose text XML cannot hold.
TEST_F(TwproTest, StrategyWithTextXmlCannotHoldIsNotWritten)
{
    // A control character in a curve name of a screen set reaches the converted strategy;
    // writing it fails cleanly (and frees the writer).
    const std::string text = "[general]\ndots=Round\n[round]\nnum=2\nmodulo=90\n"
                             "1=133,45,a,a\x0e"
                             "2=150,15,a,nONE\n";
    std::vector<char> exact(text.begin(), text.end());
    DGC_TScrDGC set(exact.data(), exact.size(), lib_);
    ASSERT_TRUE(IsUsableStatus(set.status));
    DGC_TTWProStrategy tw(set, lib_);
    ASSERT_TRUE(IsUsableStatus(tw.status));
    char *bytes = nullptr;
    ClearMessages();
    EXPECT_EQ(tw.GetBytestream(&bytes), -1);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_TRUE(Saw("error while streaming XML DGC strategy to file") ||
                Saw("Error while streaming XML DGC strategy to file"));
    std::free(bytes);
    // Saving it writes nothing.
    CCurve_TResource res(lib_, "", &tw);
    EXPECT_NE(res.Save("bad"), 0);
    EXPECT_FALSE(std::filesystem::exists(root_ + "/bad.twpro"));
}

TEST_F(TwproTest, KeptByTheXmlStrategyBase)
{
    const std::string text = Doc("1.0", "1.0", kTree);
    DGC_TTWProStrategy s(text.data(), text.size(), lib_);
    TXMLStrategyBase &base = s;
    ASSERT_NE(base.Document(), nullptr);
    ASSERT_NE(base.RootElement(), nullptr);
    EXPECT_EQ(ElementTag(base.RootElement()), Vocab::kColDgcXml);
    int32_t major = -1, minor = -1;
    base.GetVersion(&major, &minor);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
    // The document type it writes is the Tonewright one, whole.
    ASSERT_EQ(base.GetDocTypeLength(), std::string(Vocab::TonewrightDtd()).size());
    std::string dtd(base.GetDocTypeLength(), '\0');
    base.CopyDocType(dtd.data());
    EXPECT_EQ(dtd, Vocab::TonewrightDtd());
    // The base's file image reads back as the same strategy.
    char *image = nullptr;
    const int32_t n = base.TXMLStrategyBase::GetBytestream(&image);
    ASSERT_GT(n, 0);
    const std::string written(image, static_cast<size_t>(n));
    std::free(image);
    EXPECT_EQ(written.find(std::string(Vocab::kXmlDeclaration) + Vocab::TonewrightDtd()), 0u);
    lib_->ClearLastError();
    DGC_TTWProStrategy again(written.data(), written.size(), lib_);
    EXPECT_EQ(again.status, s.status);
    std::vector<std::string> a, b;
    s.ListFiles(a);
    again.ListFiles(b);
    EXPECT_EQ(a, b);
    // A copy owns its own document; a new strategy builds one in memory.
    DGC_TTWProStrategy copy(s);
    EXPECT_NE(copy.Document(), s.Document());
    EXPECT_NE(copy.TopNode(), nullptr);
    DGC_TTWProStrategy fresh(lib_);
    EXPECT_NE(fresh.Document(), nullptr);
    EXPECT_EQ(fresh.Parser(), nullptr);
    EXPECT_NE(s.Parser(), nullptr);
    // Leaves are found through the base's context search too.
    CCurve_TContext c{};
    EXPECT_EQ(base.FindContextNode(nullptr, &c), nullptr);
}
