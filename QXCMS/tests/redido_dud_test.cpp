// DUD strategies: transfer curves per separation, lookups by ink, editing and the upgrade to
// a Tonewright strategy.
#include "ccurve_api_dgc.h"
#include "ccurve_dud.h"
#include "ccurve_twpro.h"
#include "ccurve_twpro_select.h"
#include "redido_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace CCurve;

namespace {

const char kDud[] = "<?xml version=\"1.0\"?>\n"
                    "<TransferCurveSet version=\"1.0\">\n"
                    "  <TransferCurve Separation=\"Cyan\" Curve=\"0 0 0.5 0.6 1 1\"/>\n"
                    "  <TransferCurve Separation=\"All\" Curve=\"0 0 50 40 100 100\"/>\n"
                    "  <TransferCurve Separation=\"Spot\" Curve=\"0 0 x 1\"/>\n"
                    "</TransferCurveSet>\n";

class DudTest : public qxtest::CurveLibTest {
protected:
    static double Value(DGC_TTEDStrategy &s, const char *ink, double tone)
    {
        CCurve_TContext c;
        c.inkName = ink;
        return s.GetCompensationValue(tone, &c);
    }
};

TEST_F(DudTest, CurvesBySeparation)
{
    DGC_TTEDStrategy s(kDud, sizeof kDud - 1, lib_);
    EXPECT_EQ(s.status, DGC_TTEDStrategy::kNotAllLoaded); // "Spot" holds a letter
    EXPECT_TRUE(Saw("No values found for Curve. "));
    ASSERT_EQ(s.Curves().size(), 3u);
    EXPECT_EQ(s.Curves().begin()->first, "All");
    EXPECT_NEAR(Value(s, "cyan", 60), 50, 1.0);    // scaled to percent, case ignored; smoothed
    EXPECT_NEAR(Value(s, "Magenta", 40), 50, 1.0); // the "All" curve
    EXPECT_NEAR(Value(s, "Spot", 30), 30, 1e-4);   // no curve: the identity
    CCurve_TContext none;
    EXPECT_THROW(s.GetContextResource(&none), ContextException);

    EXPECT_EQ(s.SetCurve("Magenta", "0 0 1 1"), 0);
    EXPECT_EQ(s.modified, 1);
    EXPECT_NEAR(Value(s, "Magenta", 40), 40, 1e-4);
    EXPECT_EQ(s.RemoveCurve("All"), 0);
    EXPECT_EQ(s.RemoveCurve("All"), -1);
    EXPECT_NEAR(Value(s, "Yellow", 40), 40, 1e-4);

    DGC_TTEDStrategy copy(s);
    EXPECT_NEAR(Value(copy, "cyan", 60), Value(s, "cyan", 60), 1e-9);
    char *bytes = nullptr;
    const int32_t n = copy.GetBytestream(&bytes);
    ASSERT_GT(n, 0);
    const std::string text(bytes, static_cast<size_t>(n));
    std::free(bytes);
    EXPECT_EQ(text.find("<!DOCTYPE"), std::string::npos);
    EXPECT_NE(text.find("Separation=\"Magenta\""), std::string::npos);
}

TEST_F(DudTest, VersionsAndBadFiles)
{
    struct Case {
        const char *what;
        std::string text;
        int32_t status;
    } cases[] = {
        {"major 3", "<TransferCurveSet version=\"3.0\"/>", DGC_TTEDStrategy::kVersionTooNew},
        {"major 2", "<TransferCurveSet version=\"2.0\"/>", 0},
        {"minor", "<TransferCurveSet version=\"1.2\"/>", DGC_TTEDStrategy::kMinorNewer},
        {"no set", "<Other/>", 0},
        {"garbage", "\x01\x02<<<", -1},
        {"truncated", std::string(kDud).substr(0, 90), -1},
        {"entity", "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><TransferCurveSet>&e;</TransferCurveSet>",
         -1},
        // Pairs beyond 1024 are ignored: the curve loads from the first 1024.
        {"too many pairs",
         "<TransferCurveSet><TransferCurve Separation=\"Cyan\" Curve=\"" +
             [] {
                 std::string s;
                 for (int i = 0; i < 1100; ++i)
                     s += "1 1 ";
                 return s;
             }() +
             "\"/></TransferCurveSet>",
         0},
        {"letter", "<TransferCurveSet><TransferCurve Separation=\"Cyan\" Curve=\"0 0 1e-3 1\"/></TransferCurveSet>",
         DGC_TTEDStrategy::kNotAllLoaded},
    };
    for (const Case &c : cases) {
        ClearMessages();
        lib_->ClearLastError(); // as the library does before each load
        DGC_TTEDStrategy s(c.text.data(), c.text.size(), lib_);
        EXPECT_EQ(s.status, c.status) << c.what;
        CCurve_TContext ctx;
        ctx.inkName = "Cyan";
        double t[3];
        s.GetCompensationTable(3, t, &ctx);
    }
}

// The first curve of a separation wins and a second one is reported; a curve nested in another
// element of the set is loaded but never selected; a copy of a newer minor version is 1.0.
TEST_F(DudTest, DuplicatesNestingAndTheVersionOfACopy)
{
    const std::string text = "<?xml version=\"1.0\"?>\n<TransferCurveSet version=\"2.1\">\n"
                             "  <TransferCurve Separation=\"Cyan\" Curve=\"0 0 0.5 0.6 1 1\"/>\n"
                             "  <TransferCurve Separation=\"cyan\" Curve=\"0 0 0.5 0.2 1 1\"/>\n"
                             "  <TransferCurve Separation=\"Cyan\" Curve=\"0 0 0.5 0.9 1 1\"/>\n"
                             "  <Group><TransferCurve Separation=\"Black\" Curve=\"0 0 0.5 0.9 1 1\"/></Group>\n"
                             "</TransferCurveSet>\n";
    ClearMessages();
    DGC_TTEDStrategy s(text.data(), text.size(), lib_);
    EXPECT_EQ(s.status, DGC_TTEDStrategy::kMinorNewer);
    EXPECT_TRUE(Saw("This higher version is compatible and should give correct output."));
    EXPECT_TRUE(Saw("Several nodes for same Separation. "));
    int32_t major = 0, minor = 0;
    s.GetVersion(&major, &minor);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 1);
    // Separations are keys by their bytes: "Cyan" and "cyan" are two entries, "Black" a third.
    EXPECT_EQ(s.Curves().size(), 3u);
    EXPECT_NE(s.Curves().at("Black"), nullptr);
    EXPECT_NEAR(Value(s, "Cyan", 60), 50, 1.0);   // the first "Cyan" curve
    EXPECT_NEAR(Value(s, "Black", 40), 40, 1e-4); // nested: not selected, the identity
    DGC_TTEDStrategy copy(s);
    copy.GetVersion(&major, &minor);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
    EXPECT_NEAR(Value(copy, "Cyan", 60), 50, 1.0);
}

TEST_F(DudTest, UpgradesToATonewrightStrategy)
{
    fs::create_directories(root_ + "/sub");
    std::ofstream(root_ + "/sub/calib.dud") << kDud;
    CCurve_TResource *res = CCurve_LoadResource(lib_, "sub/calib.dud", 0);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(CCurve_GetCurveType(lib_, res), kKindDUD);
    EXPECT_EQ(res->Upgrade(), 0);
    EXPECT_EQ(res->GetName(), "calib_dud.twpro");
    EXPECT_EQ(CCurve_GetCurveType(lib_, res), kKindTWPro);
    EXPECT_TRUE(fs::exists(root_ + "/calib_dud_Cyan.dgc"));
    EXPECT_TRUE(fs::exists(root_ + "/calib_dud_All.dgc"));
    char name[64];
    ASSERT_EQ(CCurve_GetDgcName(lib_, res, name, sizeof name, "Cyan", "process", "", 0, 0, 1), 0);
    EXPECT_STREQ(name, "calib_dud_Cyan.dgc");
    ASSERT_EQ(CCurve_GetDgcName(lib_, res, name, sizeof name, "Orange", "", "", 0, 0, 1), 0);
    EXPECT_STREQ(name, "calib_dud_All.dgc");
    ASSERT_EQ(CCurve_GetDgcName(lib_, res, name, sizeof name, "Spot", "designer", "", 0, 0, 1), 0);
    EXPECT_STREQ(name, "<none>");
    double v = 0;
    ASSERT_EQ(CCurve_GetCompensationValue(lib_, res, 60, &v, "Cyan", "process", "", 0, 0, 1), 0);
    EXPECT_NEAR(v, 50, 1.0); // the saved .dgc keeps the curve
    // A context without ink asks a strategy with ink nodes for a selector it lacks: a failure,
    // never an exception through the interface.
    double t3[3];
    ClearMessages();
    EXPECT_EQ(CCurve_GetCompensationTable(lib_, res, 3, t3, "", "", "", 0, 0, 1), -1);
    EXPECT_TRUE(Saw("lacks the selection criterion \"ink\""));
    CCurve_FreeResource(lib_, res);
}

// A DUD strategy without curves makes no ink level, so the import finds no catch-all node:
// it reports the catch-all path and the upgrade fails. One with only the curve of all
// separations gets it as the leaf of the top node.
TEST_F(DudTest, ImportWithoutInkNodes)
{
    std::ofstream(root_ + "/empty.dud") << "<?xml version=\"1.0\"?>\n<TransferCurveSet version=\"1.0\"/>\n";
    CCurve_TResource *res = CCurve_LoadResource(lib_, "empty.dud", 0);
    ASSERT_NE(res, nullptr);
    ClearMessages();
    EXPECT_EQ(res->Upgrade(), -1);
    const std::string vt(1, '\x0B');
    EXPECT_TRUE(SawLine("No matching node found for path ID: \"<I" + vt + vt + "Other Inks>\""));
    EXPECT_EQ(CCurve_GetCurveType(lib_, res), kKindDUD);
    CCurve_FreeResource(lib_, res);

    std::ofstream(root_ + "/all.dud") << "<?xml version=\"1.0\"?>\n<TransferCurveSet version=\"1.0\">\n"
                                         "  <TransferCurve Separation=\"All\" Curve=\"0 0 50 40 100 100\"/>\n"
                                         "</TransferCurveSet>\n";
    res = CCurve_LoadResource(lib_, "all.dud", 0);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res->Upgrade(), 0);
    char name[64];
    ASSERT_EQ(CCurve_GetDgcName(lib_, res, name, sizeof name, "Orange", "", "", 0, 0, 1), 0);
    EXPECT_STREQ(name, "all_dud_All.dgc");
    CCurve_FreeResource(lib_, res);
}

} // namespace
