// Refinement sessions of process refinements: measurements of the printed chart, closing
// cycles, open pairs, cycle dumps, and a session against a simulated press that is saved and
// read back.
#include "qxcms_test_util.h"
#include "refinement_test_refinement.h"
#include "tcgats.h"
#include "tcms_proc.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclink.h"
#include "tproclinkfac.h"
#include "tprocrefinement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstring>
#include <memory>

namespace fs = std::filesystem;
using namespace refinement_test;

namespace {

// A process refinement of four inks; its sessions refine the press process of the tree.
class PressProcRefinement : public TProcRefinement {
public:
    explicit PressProcRefinement(TLibraryRef lib)
        : TProcRefinement(std::move(lib), 4, "S", "", "C", 0, 0, "", "", false)
    {
    }
};

std::vector<std::array<double, 4>> chart()
{
    std::vector<std::array<double, 4>> c;
    for (double cy : {0.2, 0.6})
        for (double m : {0.3, 0.7})
            for (double y : {0.25, 0.75})
                c.push_back({1 - cy, 1 - m, 1 - y, 0.9});
    return c;
}

} // namespace

TEST(ProcRefinementSession, SessionAgainstSimulatedPress)
{
    qxtest::CmsTree tree;
    PressProcRefinement ref(tree.facade->GetLibrary());
    ASSERT_EQ(ref.BeginSession("no such process", false, nullptr, nullptr), 0);
    EXPECT_EQ(ref.GetProc(), nullptr);
    // An unknown process keeps the earlier tolerance.
    EXPECT_EQ(ref.GetTolerance(), 0.0);
    EXPECT_EQ(ref.BeginSession(nullptr, false, "no such link", nullptr), -1);
    // The session of the press process: its model and inversion are the process's own.
    ASSERT_EQ(ref.BeginSession(kPressProcess, true, nullptr, nullptr), 0);
    ASSERT_NE(ref.GetProc(), nullptr);
    EXPECT_EQ(ref.GetTolerance(), 0.5);
    EXPECT_FALSE(ref.RoundsToNearest(0));

    const auto c = chart();
    double start = 0;
    for (const auto &v : c) {
        double m[3], t[3];
        press_lab(ref, v.data(), 0.06, 3.0, m);
        ref.ModelDevToLab(v.data(), t);
        start += de76(t, m);
        const int32_t code = ref.AddMeasurement(v.data(), m);
        EXPECT_TRUE(code >= 1 && code <= 3) << code;
        EXPECT_EQ(ref.AddMeasurement(v.data(), m), -5);
    }
    start /= double(c.size());
    std::vector<int32_t> open;
    EXPECT_EQ(ref.GetOpenPairs(open), int32_t(c.size()));
    ASSERT_EQ(ref.FinishCycle(0), 0);
    EXPECT_EQ(ref.GetCycle(), 2); // no proofer: from the first chart straight to cycle 2
    for (int cycle = 0; cycle < 4; ++cycle) {
        for (const auto &v : c) {
            const int32_t i = ref.FindPair(v.data());
            ASSERT_GE(i, 0);
            const double *printed = ref.GetPair(i)->GetLastValues();
            if (!printed)
                continue;
            double m[3];
            press_lab(ref, printed, 0.06, 3.0, m);
            ref.AddMeasurement(v.data(), m);
        }
        ASSERT_EQ(ref.FinishCycle(0), 0);
    }
    double mean = 0;
    for (int32_t i = 0; i < ref.GetNrOfPairs(); ++i) {
        const double *printed = ref.GetPair(i)->GetLastValues();
        ASSERT_NE(printed, nullptr);
        double m[3];
        press_lab(ref, printed, 0.06, 3.0, m);
        mean += de76(ref.GetPair(i)->GetTarget(), m);
    }
    mean /= double(c.size());
    EXPECT_LT(mean, start / 3) << start << " -> " << mean;
    // Pairs that came within tolerance carry a copy with action 0 and are printed again; pairs
    // that cannot get closer are left out of the next chart.
    ref.GetOpenPairs(open);
    int32_t converged = 0;
    for (int32_t i = 0; i < ref.GetNrOfPairs(); ++i) {
        const int32_t a = ref.GetPair(i)->GetLastAction();
        const bool listed = std::find(open.begin(), open.end(), i) != open.end();
        converged += a == 0 ? 1 : 0;
        EXPECT_EQ(listed, a != 4 && a != 9 && a != 8 && a != -1 && a != -2 && a != -6) << i << " " << a;
    }
    EXPECT_GT(converged, 0);

    // Saved and read back: the same pairs and their corrected outputs.
    ASSERT_EQ(ref.Save("session"), 0);
    TProcRefinement back(tree.facade->GetLibrary(), "session");
    ASSERT_EQ(back.GetStatus(), 0);
    ASSERT_EQ(back.GetNrOfPairs(), ref.GetNrOfPairs());
    for (int32_t i = 0; i < ref.GetNrOfPairs(); ++i)
        EXPECT_EQ(std::memcmp(back.GetPair(i)->GetOutput(), ref.GetPair(i)->GetOutput(), 4), 0) << i;
    ref.EndSession();
}

TEST(ProcRefinementSession, AbortAdvancesOneCycleAndDumps)
{
    qxtest::CmsTree tree;
    const std::string folder = tree.root;
    ASSERT_EQ(TProcRefinement::SetDumpFolder(nullptr), -1);
    ASSERT_EQ(TProcRefinement::SetDumpFolder(folder.c_str()), 0);
    PressProcRefinement ref(tree.facade->GetLibrary());
    ASSERT_EQ(ref.BeginSession(kPressProcess, true, nullptr, "run"), 0);
    EXPECT_EQ(ref.GetDumpPath(), folder + "/run Cycle 0.txt");
    const double v[4] = {0.5, 0.5, 0.5, 1};
    const double m[3] = {60, 0, 0};
    ref.AddMeasurement(v, m);
    ASSERT_EQ(ref.FinishCycle(1), 0);
    EXPECT_EQ(ref.GetCycle(), 1);
    EXPECT_GT(fs::file_size(folder + "/run Cycle 0.txt"), 0u);
    // A dump name that would lead out of the folder writes nothing.
    PressProcRefinement other(tree.facade->GetLibrary());
    other.SetDumpName("../escape");
    EXPECT_TRUE(other.GetDumpPath().empty());
}

TEST(ProcRefinementSession, ChartPairsAnchorTheRefinement)
{
    const char *path = "/usr/share/color/icc/FOGRA39L.ti3";
    if (!fs::exists(path))
        GTEST_SKIP() << "icc-profiles-free is not installed";
    qxtest::CmsTree tree;
    PressProcRefinement ref(tree.facade->GetLibrary());
    ASSERT_EQ(ref.BeginSession(kPressProcess, true, nullptr, nullptr), 0);
    TCgats chart(path);
    ASSERT_EQ(chart.GetError(), 0);
    ASSERT_EQ(ref.LoadChart(&chart), 0);
    EXPECT_NE(ref.GetChartData(), nullptr);
    EXPECT_GT(ref.GetNrOfChartPairs(), 1000); // the distinct patches of the chart
    // One pair per distinct patch of the chart, none twice.
    for (int32_t i = 0; i < ref.GetNrOfChartPairs(); ++i)
        EXPECT_EQ(ref.FindPair(ref.GetPair(i)->GetFirstValues()), i) << i;
    EXPECT_EQ(ref.GetNrOfPairs(), ref.GetNrOfChartPairs());
    EXPECT_EQ(ref.LoadChart(&chart), -1);
    std::vector<int32_t> open;
    EXPECT_EQ(ref.GetOpenPairs(open), 0);
    // Paper is a chart pair: its input is no ink at all.
    const double paper[4] = {1, 1, 1, 1};
    EXPECT_EQ(ref.FindPair(paper), 0);
}

TEST(ProcRefinementSession, ProoferBytesAndMissingLink)
{
    EXPECT_EQ(TProcRefinement::ProoferByte(127.5), 128);
    EXPECT_EQ(TProcRefinement::ProoferByte(126.5), 126);
    EXPECT_EQ(TProcRefinement::ProoferByte(126.6), 127);
    EXPECT_EQ(TProcRefinement::ProoferByte(126.495), 126);
    EXPECT_EQ(TProcRefinement::ProoferByte(300), 255);
    qxtest::CmsTree tree;
    PressProcRefinement ref(tree.facade->GetLibrary());
    const double v[4] = {0.5, 0.5, 0.5, 1};
    EXPECT_EQ(ref.AddProoferPair(v), -2);
    EXPECT_EQ(ref.GetNrOfPairs(), 0);
}

namespace {

// A stored proofer link of the tree: the offset process proofed on the press.
void store_proofer_link(qxtest::CmsTree &tree, const char *name, bool reversedBytes = false)
{
    TProc *s = tree.fac()->GetProc("Offset CMYK"), *d = tree.fac()->GetProc(kPressProcess);
    ASSERT_TRUE(s && d);
    TCMS_ProcLinkParams b;
    b.reuse = 0;
    if (reversedBytes) {
        b.inFrom = b.outFrom = 255;
        b.inTo = b.outTo = 0;
    }
    TProcLink *l = tree.lib()->GetProcLinkFac()->MakeProcLink("drvxu", s, d, &b);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->SetName(name), 0);
    ASSERT_EQ(tree.lib()->GetProcLinkFac()->StoreLink(l, 1), 0);
    tree.lib()->GetProcLinkFac()->Release(l);
    tree.fac()->ReleaseProc(s);
    tree.fac()->ReleaseProc(d);
}

} // namespace

// With a proofer link the pairs' bytes are rounded to nearest, and their lookup rounds alike;
// output values without a measurement make a proofer pair.
TEST(ProcRefinementSession, ProoferSessionRoundsAndMakesProoferPairs)
{
    qxtest::CmsTree tree;
    store_proofer_link(tree, "Proofer");
    const double half[4] = {0.5, 0.5, 0.5, 1.0};
    const double target[3] = {50, 0, 0};
    {
        PressProcRefinement plain(tree.facade->GetLibrary());
        ASSERT_EQ(plain.AddPairWithTarget(half, target), 0);
        EXPECT_EQ(plain.GetPair(0)->GetInput()[0], 127);
        EXPECT_EQ(plain.FindPair(half), 0);
        // Output values without a measurement outside a proofer session: an initial pair.
        const double out[4] = {0.4, 0.5, 0.5, 1.0};
        const int32_t i = plain.AddPairWithValues(half, out, target, nullptr, nullptr);
        EXPECT_NE(plain.GetPair(i)->GetLastAction(), 6);
    }
    PressProcRefinement ref(tree.facade->GetLibrary());
    ASSERT_EQ(ref.BeginSession(kPressProcess, true, "Proofer", nullptr), 0);
    EXPECT_TRUE(ref.RoundsToNearest(0));
    // A pair of input byte 127 (made before rounding counts) is not the one of 0.5 any more.
    const double byte127[4] = {1 - 127.2 / 255, 1 - 127.2 / 255, 1 - 127.2 / 255, 1.0};
    ASSERT_EQ(ref.AddPairWithTarget(byte127, target), 0);
    EXPECT_EQ(ref.FindPair(half), -1);
    EXPECT_EQ(ref.FindPair(byte127), 0);
    const double out[4] = {0.45, 0.5, 0.5, 1.0};
    const int32_t p = ref.AddPairWithValues(half, out, target, nullptr, nullptr);
    ASSERT_EQ(p, 1);
    EXPECT_EQ(ref.GetPair(p)->GetLastAction(), 6);
    EXPECT_EQ(ref.GetPair(p)->GetInput()[0], 128);
    EXPECT_EQ(ref.FindPair(half), 1);
    // With a measurement it stays an initial measurement.
    const double meas[3] = {51, 0, 0};
    const double other[4] = {0.3, 0.5, 0.5, 1.0};
    const int32_t q = ref.AddPairWithValues(other, out, target, nullptr, meas);
    EXPECT_EQ(ref.GetPair(q)->GetLastAction(), -3);
    // A proofer pair from the link: added once, refused the second time.
    const double v[4] = {0.6, 0.4, 0.7, 0.9};
    EXPECT_EQ(ref.AddProoferPair(v), 6);
    const int32_t n = ref.GetNrOfPairs();
    EXPECT_EQ(ref.GetPair(n - 1)->GetLastAction(), 6);
    EXPECT_EQ(ref.AddProoferPair(v), -5);
    EXPECT_EQ(ref.GetNrOfPairs(), n);
    ref.EndSession();
    EXPECT_FALSE(ref.RoundsToNearest(0));
}

// The proofer link of a session converts bytes 0 ... 255 (no ink ... full ink) both ways,
// whatever byte ranges the stored link was kept with.
TEST(ProcRefinementSession, ProoferLinkTakesTheSessionsByteRanges)
{
    qxtest::CmsTree tree;
    store_proofer_link(tree, "Reversed", true);
    TProcLinkFac *fac = tree.lib()->GetProcLinkFac();
    TProcLink *plain = fac->GetProcLink("drvxu", "Reversed", 0, 255, 0, 255);
    ASSERT_NE(plain, nullptr);
    const double v[4] = {0.6, 0.4, 0.7, 0.9};
    uint8_t in[4], expected[4];
    for (int c = 0; c < 4; ++c)
        in[c] = TProcRefinement::ProoferByte((1.0 - v[c]) * 255.0);
    ASSERT_EQ(plain->ConvertInterleaved(in, 4, expected, 4, 1), 0);
    fac->Release(plain);
    PressProcRefinement ref(tree.facade->GetLibrary());
    ASSERT_EQ(ref.BeginSession(kPressProcess, true, "Reversed", nullptr), 0);
    ASSERT_EQ(ref.AddProoferPair(v), 6);
    const TRefinementPair *pair = ref.GetPair(ref.GetNrOfPairs() - 1);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(pair->GetInput()[c], expected[c]) << c;
    ref.EndSession();
}

// The grid charts of a closing cycle are paid for by the patches that finished or failed: pairs
// that came within tolerance are printed again and pay for none.
TEST(ProcRefinementSession, ReprintedPairsPayForNoGridChart)
{
    qxtest::CmsTree tree;
    PressProcRefinement ref(tree.facade->GetLibrary());
    ASSERT_EQ(ref.BeginSession(kPressProcess, true, nullptr, nullptr), 0);
    const double target[3] = {50, 0, 0}, measured[3] = {55, 4, 4};
    ref.SetCycle(0);
    for (int k = 0; k < 7; ++k) {
        const double v[4] = {0.3 + 0.05 * k, 0.5, 0.6, 0.9};
        const int32_t i = ref.AddPairWithValues(v, nullptr, target, nullptr, measured);
        ASSERT_EQ(ref.GetPair(i)->RepeatLast(k == 0 ? -1 : 0), 0);
    }
    ref.SetCycle(2);
    ASSERT_EQ(ref.FinishCycle(0), 0);
    // One failed pair against a threshold of three freed patches: no grid chart.
    EXPECT_EQ(ref.GetPair(0)->GetLastAction(), -1);
    for (int k = 1; k < 7; ++k)
        EXPECT_EQ(ref.GetPair(k)->GetLastAction(), 0) << k;
    ref.EndSession();
}
