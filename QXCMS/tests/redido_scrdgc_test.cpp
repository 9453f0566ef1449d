// Screen-dependent curve sets: reading ".scrdgc" files and choosing the entry for a context.
#include "ccurve_api_dgc.h"
#include "ccurve_scrdgc.h"
#include "ccurve_twpro.h"
#include "redido_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace CCurve;

namespace {

class ScrDgcTest : public qxtest::CurveLibTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(qxtest::CurveLibTest::SetUp());
        for (const char *name : {"c85_0", "c85_45", "c133_0", "c133_45", "e15", "e45", "e75", "lw"}) {
            CCurve_TResource *r = CCurve_NewDgc(lib_, name);
            static_cast<DGC_TDGC *>(r->GetCurve())->SetForm(DGC_TDGC::kBinaryForm);
            ASSERT_EQ(CCurve_SaveDgc(lib_, r, name), 0);
            CCurve_FreeResource(lib_, r);
        }
    }
    std::string Pick(DGC_TScrDGC &set, const char *shape, double ruling, double angle, int ctlw = 1)
    {
        CCurve_TContext c;
        c.dotShape = shape;
        c.ruling = ruling;
        c.angle = angle;
        c.ctlw = ctlw;
        std::string name;
        EXPECT_EQ(set.GetScreenDgcName(&name, &c), 0);
        return name;
    }
};

const char kSet[] =
    "[general]\n"
    "dots=Round,Ellipse Dot\n"
    "[round]\n"
    "num=4\nmodulo=90\n"
    "1=85,0,c85_0,lw\n2=85,45,c85_45,NONE\n3=133,0,/some/where/c133_0.dgc,lw\n4=133,45,c133_45,C133_45\n"
    "[ellipse dot]\n"
    "num=3\nmodulo=90\n"
    "1=150,15,e15,e15\n2=150,45,e45,e45\n3=150,75,HD1:[press]e75,none\n";

TEST_F(ScrDgcTest, ChoosesTheNearestRulingAndAngle)
{
    DGC_TScrDGC set(kSet, sizeof kSet - 1, lib_);
    EXPECT_EQ(set.status, 0);
    ASSERT_EQ(set.Entries().size(), 7u);
    EXPECT_EQ(set.Entries()[4].dotShape, "ellipse");
    struct Case {
        const char *shape;
        double ruling, angle;
        const char *expected;
    } cases[] = {
        {"Round", 110, 40, "c133_45.dgc"}, // 25 above 85, 23 below 133
        {"round", 109, 40, "c85_45.dgc"},  // 24 against 24: the lower ruling
        {"round", -1, 0, "c85_0.dgc"},     // undefined ruling: the lowest
        {"round", 85, -1, "c85_0.dgc"},    // undefined angle counts as 89: 1 from 0 across the wrap
        {"ellipse", 150, 89, "e75.dgc"},   // 14 against 16 across the wrap
        {"ellipse", 150, 2, "e15.dgc"},    // 13 against 17 across the wrap
        {"ellipse", 150, 60, "e45.dgc"},   // 15 against 15: the lower angle
        {"square", 150, 0, "c133_0.dgc"},  // unknown shape, no default: the first shape
    };
    for (const Case &c : cases)
        EXPECT_EQ(Pick(set, c.shape, c.ruling, c.angle), c.expected) << c.shape << " " << c.ruling << " " << c.angle;
    EXPECT_EQ(Pick(set, "round", 85, 45, 2), "<none>");
    EXPECT_EQ(Pick(set, "round", 133, 0, 2), "lw.dgc");
    EXPECT_EQ(Pick(set, "round", 133, 45, 2), "c133_45.dgc"); // LW equal to CT but for case
    EXPECT_EQ(Pick(set, "round", 133, 0, 0), "");

    // Lookups go to the chosen curve; an entry without LW curve answers none.
    CCurve_TContext c;
    c.dotShape = "round";
    c.ruling = 133;
    c.ruling = 85;
    c.angle = 45;
    c.ctlw = 2;
    ASSERT_NE(set.GetContextResource(&c), nullptr); // "NONE": an empty curve
    EXPECT_NEAR(set.GetCompensationValue(30, &c), 30, 1e-4);
    std::vector<std::string> files;
    set.ListFiles(files);
    EXPECT_EQ(files.size(), 8u);

    DGC_TScrDGC copy(set);
    EXPECT_EQ(Pick(copy, "round", 110, 40), "c133_45.dgc");
}

TEST_F(ScrDgcTest, MissingCurvesAndOddFiles)
{
    const char text[] = "[general]\ndots=Round\n[round]\nnum=2\nmodulo=90\n1=85,0,gone,None\n";
    DGC_TScrDGC set(text, sizeof text - 1, lib_);
    EXPECT_EQ(set.status, DGC_TScrDGC::kNotAllLoaded);
    EXPECT_EQ(set.Entries().size(), 1u); // item 2 is missing
    CCurve_TContext c;
    c.dotShape = "round";
    c.ctlw = 1;
    EXPECT_EQ(set.GetContextResource(&c), nullptr);
    EXPECT_EQ(set.GetCompensationTable(3, nullptr, &c), -1);
    // "None" is a file name (not found here), still shown as no curve.
    EXPECT_EQ(Pick(set, "round", 85, 0, 2), "<none>");
    c.ctlw = 2;
    EXPECT_EQ(set.GetContextResource(&c), nullptr);

    for (const std::string &bad : {std::string(), std::string("garbage\0\x01\xff", 11)}) {
        DGC_TScrDGC odd(bad.data(), bad.size(), lib_);
        EXPECT_TRUE(odd.Entries().empty());
        EXPECT_EQ(Pick(odd, "a", 100, 10), "");
    }
    // Period 0 and unreadable numbers: the entry is still chosen, without angle search.
    const char zero[] = "[general]\ndots=a\n[a]\nnum=5\nmodulo=0\n1=x,y\n";
    DGC_TScrDGC odd(zero, sizeof zero - 1, lib_);
    EXPECT_EQ(Pick(odd, "a", 100, 10), "<none>");

    // The library opens sets by extension and answers the file name through the resource.
    std::ofstream(root_ + "/press.scrdgc") << kSet;
    CCurve_TResource *res = CCurve_LoadResource(lib_, "press.scrdgc", 0);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(CCurve_GetCurveType(lib_, res), kKindScrDGC);
    char name[64];
    ASSERT_EQ(CCurve_GetDgcName(lib_, res, name, sizeof name, "Cyan", "process", "round", 133, 45, 1), 0);
    EXPECT_STREQ(name, "c133_45.dgc");
    CCurve_FreeResource(lib_, res);
}

std::string TreeText(DGC_TTWProStrategy &s)
{
    char *bytes = nullptr;
    const int32_t n = s.GetBytestream(&bytes);
    std::string text(bytes ? bytes : "", n > 0 ? static_cast<size_t>(n) : 0);
    std::free(bytes);
    // Only the top node, without blanks and line breaks.
    text = text.substr(text.find("<colDgc "));
    std::string out;
    for (char c : text)
        if (c != '\n' && c != ' ')
            out += c;
    return out;
}

TEST_F(ScrDgcTest, ConvertsToATonewrightStrategy)
{
    const char one[] = "[general]\ndots=Round\n[round]\nnum=2\nmodulo=90\n1=150,15,e15,E15\n2=150,75,e75,e75\n";
    DGC_TScrDGC set(one, sizeof one - 1, lib_);
    ASSERT_EQ(set.status, 0);
    DGC_TTWProStrategy s(set, lib_);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.modified, 1);
    // The single dot shape and the single ruling make no levels of their own.
    EXPECT_EQ(TreeText(s), "<colDgcisExpanded=\"true\"><screenAngledegrees=\"15\"isExpanded=\"true\"><dgcfileName="
                           "\"e15.dgc\"/></screenAngle><screenAngledegrees=\"75\"isExpanded=\"true\"><dgcfileName="
                           "\"e75.dgc\"/></screenAngle></colDgc></colDgc_xml>");
    CCurve_TContext c;
    c.dotShape = "round"; // angles are read by the period of the dot shape
    c.ruling = 150;
    c.angle = 70;
    c.ctlw = 1;
    std::string file;
    EXPECT_EQ(s.GetCompensationFileName(&file, &c), 0);
    EXPECT_EQ(file, "e75.dgc");

    // Two shapes without "def": the first is copied as "Other Dotshapes"; CT and LW differ.
    DGC_TScrDGC two(kSet, sizeof kSet - 1, lib_);
    DGC_TTWProStrategy t2(two, lib_);
    const std::string tree = TreeText(t2);
    EXPECT_NE(tree.find("<dotshapeisExpanded=\"true\"name=\"ROUND\""), std::string::npos);
    EXPECT_NE(tree.find("<dotshapeisExpanded=\"true\"name=\"ELLIPSE\""), std::string::npos);
    EXPECT_NE(tree.find("<dotshapeisExpanded=\"true\"name=\"OtherDotshapes\""), std::string::npos);
    EXPECT_NE(tree.find("<ct_lwisExpanded=\"true\"value=\"LW\"><NONE/></ct_lw>"), std::string::npos);
    c.dotShape = "ellipse";
    c.angle = 45;
    EXPECT_EQ(t2.GetCompensationFileName(&file, &c), 0);
    EXPECT_EQ(file, "e45.dgc");

    // Through the library: upgrading a set gives an unnamed strategy; saving a set writes one.
    std::ofstream(root_ + "/press.scrdgc") << kSet;
    CCurve_TResource *res = CCurve_OpenResource(lib_, "press.scrdgc");
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(CCurve_GetCurveType(lib_, res), kKindTWPro);
    EXPECT_EQ(res->GetName(), "");
    CCurve_FreeResource(lib_, res);
    res = CCurve_LoadResource(lib_, "press.scrdgc", 0);
    ASSERT_EQ(CCurve_SaveResource(lib_, res, "converted"), 0);
    EXPECT_EQ(CCurve_GetCurveType(lib_, res), kKindTWPro);
    EXPECT_TRUE(fs::exists(root_ + "/converted.twpro"));
    CCurve_FreeResource(lib_, res);
    res = CCurve_OpenResource(lib_, "converted.twpro");
    ASSERT_NE(res, nullptr);
    char name[64];
    ASSERT_EQ(CCurve_GetDgcName(lib_, res, name, sizeof name, "Cyan", "process", "round", 110, 40, 1), 0);
    EXPECT_STREQ(name, "c133_45.dgc");
    CCurve_FreeResource(lib_, res);
}

} // namespace

// Found by fuzzing: rulings listed out of order.
TEST_F(ScrDgcTest, ScreenSetWithRulingsOutOfOrder)
{
    const std::string text = "[general]\ndots=Round\n[round]\nnum=3\nmodulo=90\n"
                             "1=200,0,c200,l200\n2=100,0,c100,l100\n3=150,0,c150,l150\n";
    std::vector<char> exact(text.begin(), text.end());
    DGC_TScrDGC set(exact.data(), exact.size(), lib_);
    ASSERT_EQ(set.Entries().size(), 3u);
    struct Case {
        double ruling;
        const char *ct;
    } cases[] = {{300, "c200.dgc"}, {120, "c200.dgc"}, {-1, "c200.dgc"}};
    for (const Case &c : cases) {
        CCurve_TContext ctx;
        ctx.dotShape = "Round";
        ctx.ruling = c.ruling;
        ctx.angle = 45;
        std::string name;
        EXPECT_EQ(set.GetScreenDgcName(&name, &ctx), 0) << c.ruling;
        EXPECT_EQ(name, c.ct) << c.ruling;
    }
}

namespace {

TEST_F(ScrDgcTest, NamesInTheOldCodePageFindTheirCurves)
{
    // "Kälte" as the set of an older editor writes it (0xE4 for the a umlaut), the curve file
    // named in UTF-8.
    CCurve_TResource *r = CCurve_NewDgc(lib_, "K\xc3\xa4lte");
    static_cast<DGC_TDGC *>(r->GetCurve())->SetForm(DGC_TDGC::kBinaryForm);
    ASSERT_EQ(CCurve_SaveDgc(lib_, r, "K\xc3\xa4lte"), 0);
    CCurve_FreeResource(lib_, r);
    const char text[] = "[general]\ndots=Round\n[round]\nnum=1\nmodulo=90\n1=85,0,K\xe4lte,none\n";
    DGC_TScrDGC set(text, sizeof text - 1, lib_);
    EXPECT_EQ(set.status, 0);
    ASSERT_EQ(set.Entries().size(), 1u);
    EXPECT_EQ(Pick(set, "round", 85, 0), "K\xc3\xa4lte.dgc");
    CCurve_TContext c;
    c.dotShape = "round";
    c.ruling = 85;
    c.angle = 0;
    c.ctlw = 1;
    EXPECT_NE(set.GetContextResource(&c), nullptr);
}

} // namespace
