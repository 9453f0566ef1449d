// Process refinement files: what is written, what reads back, and damaged or foreign files
// refused without touching the stored refinement.
#include "qxcms_test_util.h"
#include "tcgats.h"
#include "tcms_proc.h"
#include "tlibrary.h"
#include "tproclinkblack.h"
#include "tproclinkgcrpar.h"
#include "tproclinkgcrparfac.h"
#include "tprocrefinement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string read_all(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_all(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

struct Tree {
    qxtest::CmsTree tree;
    TLibraryRef lib() const { return tree.facade->GetLibrary(); }
    std::string path(const char *name) const { return TProcRefinement::FilePath(tree.lib(), name); }
};

// A CMYK refinement in cycle 3 with two measured pairs, one refined once.
std::unique_ptr<TProcRefinement> sample(const Tree &t)
{
    auto r = std::make_unique<TProcRefinement>(t.lib(), 4, "My Strategy", "Proofer A", "Chart 1", 0, 0, "", "", false);
    r->SetTolerance(1.0);
    const double in1[4] = {0.5, 0.5, 0.5, 1.0}, in2[4] = {0.2, 0.9, 0.9, 0.8};
    const double t1[3] = {50, 10, -20}, m1[3] = {53, 10, -20}, t2[3] = {40, -30, -40}, m2[3] = {41, -29, -40};
    r->AddPairWithValues(in1, nullptr, t1, nullptr, m1);
    r->AddPairWithValues(in2, nullptr, t2, nullptr, m2);
    const double next[4] = {0.45, 0.5, 0.5, 1.0};
    r->GetPair(0)->AddRefinement(next, t1, 2, false);
    r->SetCycle(3);
    return r;
}

} // namespace

TEST(ProcRefinementFile, RoundTripOfPairsNamesAndVersion)
{
    Tree t;
    auto r = sample(t);
    ASSERT_EQ(r->Save("press one"), 0);
    const std::string text = read_all(t.path("press one"));
    EXPECT_NE(text.find("Version=100"), std::string::npos) << text;
    EXPECT_NE(text.find("RefinementVersion=10.1 LX"), std::string::npos);
    EXPECT_NE(text.find("NrPairs=2"), std::string::npos);
    EXPECT_NE(text.find("[Pair_1]"), std::string::npos);
    EXPECT_LT(text.find("Strategy="), text.find("Proofer="));

    TProcRefinement back(t.lib(), "press one");
    ASSERT_EQ(back.GetStatus(), 0);
    EXPECT_EQ(back.GetNrOfInks(), 4);
    EXPECT_EQ(back.GetInkSet(), 0);
    EXPECT_EQ(back.GetNrOfPairs(), 2);
    EXPECT_EQ(back.GetCycle(), 2); // the longest history read
    EXPECT_EQ(back.GetStrategyName(), "My Strategy");
    EXPECT_EQ(back.GetChartName(), "Chart 1");
    EXPECT_EQ(back.FindPair(r->GetPair(0)->GetFirstValues()), 0);
    EXPECT_NEAR(back.GetPair(0)->GetLastValues()[0], 0.45, 1e-9);
    // Loading into an object that already holds inks reads nothing.
    EXPECT_EQ(back.Load("press one"), 1);
}

TEST(ProcRefinementFile, EarlyCyclesStoreNoPairs)
{
    Tree t;
    auto r = sample(t);
    r->SetCycle(2);
    ASSERT_EQ(r->Save("early"), 0);
    EXPECT_NE(read_all(t.path("early")).find("NrPairs=0"), std::string::npos);
    TProcRefinement back(t.lib(), "early");
    ASSERT_EQ(back.GetStatus(), 0);
    EXPECT_EQ(back.GetNrOfPairs(), 0);
    EXPECT_EQ(back.GetCycle(), 0);
}

TEST(ProcRefinementFile, VersionsAndLinearisation)
{
    Tree t;
    auto r = sample(t);
    std::vector<std::vector<double>> lin(4, std::vector<double>(101));
    for (auto &l : lin)
        for (size_t i = 0; i < l.size(); ++i)
            l[i] = double(i);
    lin[0][12] = 12.3456;
    ASSERT_EQ(r->SetLinearisation(lin), 0);
    EXPECT_EQ(r->SetLinearisation({{1, 2}}), -1);
    EXPECT_EQ(r->GetFileVersion(), 102);
    ASSERT_EQ(r->Save("lin"), 0);
    const std::string text = read_all(t.path("lin"));
    EXPECT_NE(text.find("[LinearizationForInk_k]"), std::string::npos);
    EXPECT_NE(text.find("MappingForPercentages_81-100="), std::string::npos);
    TProcRefinement back(t.lib(), "lin");
    ASSERT_EQ(back.GetStatus(), 0);
    std::vector<std::vector<double>> got;
    back.GetLinearisation(got);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_NEAR(got[0][12], 12.346, 1e-9);
    EXPECT_EQ(got[3][100], 100.0);
    EXPECT_EQ(got[3][0], 0.0);

    // Newer versions are refused; without a version the ink set is not read.
    std::string newer = text;
    newer.replace(newer.find("Version=102"), 11, "Version=103");
    write_all(t.path("newer"), newer);
    EXPECT_EQ(TProcRefinement(t.lib(), "newer").GetStatus(), -2);
    std::string old = read_all(t.path("lin"));
    old.replace(old.find("Version=102"), 11, "Versio=102 ");
    old.replace(old.find("InkSet=0"), 8, "InkSet=5");
    write_all(t.path("old"), old);
    TProcRefinement oldRef(t.lib(), "old");
    ASSERT_EQ(oldRef.GetStatus(), 0);
    EXPECT_EQ(oldRef.GetInkSet(), 0);
    oldRef.GetLinearisation(got);
    EXPECT_TRUE(got.empty());
}

TEST(ProcRefinementFile, DamagedFilesAreRefused)
{
    Tree t;
    auto r = sample(t);
    ASSERT_EQ(r->Save("good"), 0);
    const std::string good = read_all(t.path("good"));
    ASSERT_EQ(TProcRefinement(t.lib(), "good").GetStatus(), 0);
    auto with = [&](const std::string &from, const std::string &to) {
        std::string s = good;
        const size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        s.replace(at, from.size(), to);
        return s;
    };
    const std::string cases[] = {
        good.substr(0, good.size() / 3),       // cut short in a pair
        good.substr(0, good.find("[Pair_1]")), // a declared pair missing
        good.substr(0, 40),                    // cut short in the general topic
        with("Measured_0= 53.00000", "Measured_0= nan"),
        with("NrPairs=2", "NrPairs=2000000000"),
        with("NrInks=4", "NrInks=-3"),
        std::string(),            // empty
        std::string("\0\0\0", 3), // zero bytes
    };
    for (const std::string &text : cases) {
        write_all(t.path("bad"), text);
        TProcRefinement bad(t.lib(), "bad");
        EXPECT_EQ(bad.GetStatus(), -1) << text.substr(0, 200);
        EXPECT_EQ(read_all(t.path("bad")), text);
    }
    EXPECT_EQ(TProcRefinement(t.lib(), "never saved").GetStatus(), -1);
    EXPECT_EQ(read_all(t.path("good")), good);
}

// The file's text ends at its first zero byte: zero padding after a whole file (as left by
// some copies and file systems) reads as the file, a zero byte inside a pair cuts it short.
TEST(ProcRefinementFile, TextEndsAtTheFirstZeroByte)
{
    Tree t;
    auto r = sample(t);
    ASSERT_EQ(r->Save("good"), 0);
    const std::string good = read_all(t.path("good"));
    write_all(t.path("padded"), good + std::string(512, '\0'));
    TProcRefinement padded(t.lib(), "padded");
    EXPECT_EQ(padded.GetStatus(), 0);
    EXPECT_EQ(padded.GetNrOfPairs(), 2);
    std::string cut = good;
    cut[good.find("[Pair_1]") + 3] = '\0';
    write_all(t.path("cut"), cut);
    EXPECT_EQ(TProcRefinement(t.lib(), "cut").GetStatus(), -1);
}

TEST(ProcRefinementFile, SavingIsAtomic)
{
    Tree t;
    auto r = sample(t);
    ASSERT_EQ(r->Save("atomic"), 0);
    const std::string first = read_all(t.path("atomic"));
    // A refinement that cannot be put in place (a folder stands at its path) fails and leaves
    // neither a half-written file nor a temporary one behind.
    fs::create_directories(t.path("blocked"));
    EXPECT_EQ(r->Save("blocked"), -1);
    EXPECT_TRUE(fs::is_directory(t.path("blocked")));
    for (const auto &e : fs::directory_iterator(fs::path(t.path("atomic")).parent_path()))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
    // Saving again replaces the file as a whole.
    r->SetCycle(1);
    ASSERT_EQ(r->Save("atomic"), 0);
    EXPECT_NE(read_all(t.path("atomic")), first);
    EXPECT_NE(read_all(t.path("atomic")).find("NrPairs=0"), std::string::npos);
}

TEST(ProcRefinementFile, ReportAndDelete)
{
    Tree t;
    auto r = sample(t);
    const std::string report = t.tree / "report.txt";
    ASSERT_EQ(r->WriteReport(report.c_str()), 0);
    const std::string text = read_all(report);
    EXPECT_NE(text.find("Average dE:   2.21\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Maximum dE:   3.00 (sample 1)\n"), std::string::npos) << text;
    r->SetInkSet(77);
    EXPECT_EQ(r->WriteReport((t.tree / "report2.txt").c_str()), -1);
    EXPECT_FALSE(fs::exists(t.tree / "report2.txt"));

    r->SetInkSet(0);
    ASSERT_EQ(r->Save("doomed"), 0);
    const std::string relin = TProcRefinement::FilePath(t.tree.lib(), "doomed_relin", "txt");
    write_all(relin, "CGATS.17\n");
    EXPECT_EQ(TProcRefinement::DeleteFile(t.tree.lib(), "doomed"), 0);
    EXPECT_FALSE(fs::exists(t.path("doomed")));
    EXPECT_TRUE(fs::exists(relin));
}

// A step of a CMYK refinement through the real model and inversion of a press that prints
// with black: the inputs are separations whose black follows the classic preset "Tree Medium"
// of the tree along the press's grey ramp, the press prints them off target, and the step
// keeps the black on the preset's curve for the target while it corrects with the colour inks
// (the process's inversion alone would hold the black at none).
// The step runs against the paper and absolute alike.
class ProcRefinementStep : public ::testing::TestWithParam<bool> {};

TEST_P(ProcRefinementStep, ACmykStepOfABlackUsingPressKeepsItsBlackOnThePresetsCurve)
{
    using namespace proclink_black;
    Tree t;
    TProcRefinement r(t.lib(), 4, "Strategy", "Proofer A", "Chart 1", 0, 0, "", "", false);
    ASSERT_EQ(r.BeginSession("Press CMYK", GetParam(), "", ""), 0);
    ASSERT_NE(r.GetProc(), nullptr);
    r.SetTolerance(0.5);
    TProcLinkGCRParFac *presets = t.tree.lib()->GetGCRParFac();
    ASSERT_NE(presets, nullptr);
    std::unique_ptr<TProcLinkGCRPar> stored(presets->GetPreset("gcr", "Tree Medium"));
    const auto *preset = dynamic_cast<const TProcLinkGCRParClassic *>(stored.get());
    ASSERT_NE(preset, nullptr);
    double curve[kSteps] = {};
    BuildBlackCurve(*preset, curve);
    GreyRamp ramp;
    ASSERT_EQ(BuildGreyRamp(r.GetProc(), 3, ramp), 0);
    struct Case {
        double target[3];
        double shift[3];
    };
    const Case cases[] = {
        {{38, 1, -2}, {3.0, 1.5, 2.0}},
        {{44, -2, 3}, {-2.0, 2.0, -1.5}},
        {{50, 3, 1}, {2.5, -2.0, 1.0}},
        {{41, 0, 0}, {2.0, 1.0, -1.0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target[0]);
        // The separation: black from the preset's curve, the colour inks solved around it.
        const double black = NeutralBlackValue(*preset, curve, ramp, c.target[0]);
        ASSERT_LT(black, 0.95) << "the preset prints black here";
        const double start[4] = {50, 50, 50, 100.0 * (1.0 - black)};
        double percent[4];
        ASSERT_GE(ProcBestMatch(r.GetProc(), c.target, GetParam() ? 1 : 0, percent, start, 1, 1, 0, nullptr, 0, 0.0, 4),
                  0);
        EXPECT_NEAR(percent[3], start[3], 1e-9);
        double in[4], target[3], measured[3];
        for (int k = 0; k < 4; ++k)
            in[k] = 1.0 - percent[k] / 100.0;
        ASSERT_EQ(r.ModelDevToLab(in, target), 0);
        for (int k = 0; k < 3; ++k)
            measured[k] = target[k] + c.shift[k];
        const int32_t index = r.AddPairWithValues(in, nullptr, target, nullptr, measured);
        ASSERT_GE(index, 0);
        r.SetCycle(1);
        const int32_t code = r.RefinePair(index, measured);
        EXPECT_GE(code, 1);
        EXPECT_LE(code, 3);
        const double *next = r.GetPair(index)->GetLastValues();
        ASSERT_NE(next, nullptr);
        // The black stays where the preset puts it for the target's lightness.
        EXPECT_NEAR(next[3], NeutralBlackValue(*preset, curve, ramp, target[0]), 0.5 / 255.0);
        double moved = 0;
        for (int k = 0; k < 3; ++k)
            moved += std::fabs(next[k] - in[k]);
        EXPECT_GT(moved, 0.004);
        // The step corrects towards the target: the model's colour of the new input lies on the
        // other side of the target from the measurement.
        double lab[3];
        ASSERT_EQ(r.ModelDevToLab(next, lab), 0);
        const double dot =
            (lab[0] - target[0]) * c.shift[0] + (lab[1] - target[1]) * c.shift[1] + (lab[2] - target[2]) * c.shift[2];
        EXPECT_LT(dot, 0);
    }
    r.EndSession();
}

INSTANTIATE_TEST_SUITE_P(WhiteModes, ProcRefinementStep, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "PaperRelative" : "Absolute";
                         });

// A refinement that continues one which is gone opens and converts with its own pairs; only a
// new session that asks for the earlier correction fails.
TEST(ProcRefinementFile, MissingPreviousRefinementStillOpens)
{
    Tree t;
    auto r = sample(t);
    ASSERT_EQ(r->Save("good"), 0);
    std::string text = read_all(t.path("good"));
    const size_t at = text.find("DifferenceFunction=0");
    ASSERT_NE(at, std::string::npos);
    text.insert(at, "Previous=gone away\n");
    write_all(t.path("continues"), text);
    TProcRefinement ref(t.lib(), "continues");
    ASSERT_EQ(ref.GetStatus(), 0);
    EXPECT_EQ(ref.GetNrOfPairs(), 2);
    const double in[4] = {0.5, 0.5, 0.5, 1.0};
    double out[4] = {};
    EXPECT_EQ(ref.ApplyPrevious(in, out), -1);
    ASSERT_EQ(ref.PrepareConvert(0, 255, 1), 0);
    uint8_t px[4] = {127, 127, 127, 0};
    EXPECT_EQ(ref.ConvertPixel(px, px, true), 0);
    ref.EndConvert();
}

// A copy keeps the chart data it was made from, and the names, counts and pairs.
TEST(ProcRefinementFile, CopyKeepsTheChartData)
{
    const char *path = "/usr/share/color/icc/FOGRA39L.ti3";
    if (!fs::exists(path))
        GTEST_SKIP() << "icc-profiles-free is not installed";
    Tree t;
    auto r = std::make_unique<TProcRefinement>(t.lib(), 4, "My Strategy", "", "Chart 1", 0, 0, "", "", false);
    TCgats chart(path);
    ASSERT_EQ(chart.GetError(), 0);
    ASSERT_EQ(r->LoadChart(&chart), 0);
    r->SetCycle(3);
    TProcRefinement copy(*r);
    EXPECT_EQ(copy.GetStatus(), 0);
    ASSERT_NE(copy.GetChartData(), nullptr);
    EXPECT_NE(copy.GetChartData(), r->GetChartData());
    EXPECT_EQ(copy.GetChartData()->GetNrOfSamples(0), r->GetChartData()->GetNrOfSamples(0));
    EXPECT_EQ(copy.GetNrOfPairs(), r->GetNrOfPairs());
    EXPECT_EQ(copy.GetNrOfChartPairs(), 0);
    EXPECT_EQ(copy.GetCycle(), r->GetCycle());
}
