// The stabiliser and the refinement loop on a real printing process: a measured process made
// from the FOGRA39L characterisation chart (icc-profiles-free).
#include "processes/chart_reader.h"
#include "qxcms_test_util.h"
#include "tcolorrefinement.h"
#include "tlibrary.h"
#include "tprocfac.h"
#include "tprocmeas.h"
#include "tstabilizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

const char *kChart = "/usr/share/color/icc/FOGRA39L.ti3";

// A CMYK print process modelled from the FOGRA39L chart, held by the process factory of the
// tree like any process of a session.
struct FograProcess {
    qxtest::CmsTree tree{{.open = false, .curves = true}};
    TProc *proc = nullptr;
    ~FograProcess()
    {
        if (proc && tree.fac())
            tree.fac()->ReleaseProc(proc);
    }
    bool Make()
    {
        TestChart chart;
        if (!read_test_chart(kChart, chart))
            return false;
        std::vector<double> device = chart.take({"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"});
        for (double &v : device)
            v = 1.0 - v / 100.0;
        std::vector<double> lab = chart.take({"LAB_L", "LAB_A", "LAB_B"});
        std::ofstream(tree.root + "/w/cmn/qxcms_proc.res", std::ios::app)
            << "\n[FOGRA39 Press]\ntype=print\nnrinks=4\ninkn1=cyan\ninkn2=magenta\ninkn3=yellow\ninkn4=black\n"
               "kink=3\nwenc=0\nbenc=100\n";
        tree.open();
        TProcFac *fac = tree.fac();
        TProc *description = fac ? fac->GetProc("FOGRA39 Press") : nullptr;
        if (!description)
            return false;
        auto made = std::make_unique<TProcMeas>(*description, static_cast<long>(chart.rows.size()), device.data(),
                                                lab.data(), 17, 1.0);
        fac->ReleaseProc(description);
        if (made->Load() != 0)
            return false;
        proc = fac->AdoptProc(std::move(made));
        return proc != nullptr;
    }
    bool Lab(const double *values, double *lab) const
    {
        return proc->DevToLab(values, lab, 3, nullptr, nullptr, nullptr, nullptr, 0) == 0;
    }
};

double de76(const double *x, const double *y)
{
    return std::sqrt((x[0] - y[0]) * (x[0] - y[0]) + (x[1] - y[1]) * (x[1] - y[1]) + (x[2] - y[2]) * (x[2] - y[2]));
}

// Refinement of the FOGRA39 process, paper-relative: its model, inversion and best match are
// the process's own.
class FograRefinement : public TColorRefinement {
public:
    explicit FograRefinement(FograProcess &p) : TColorRefinement(p.tree.facade->GetLibrary(), 4, 0)
    {
        SetProc(p.proc);
        SetPaperRelative(true);
    }
    int32_t FinishCycle(int32_t abort) override { return abort ? -1 : 0; }
};

// The press prints 6 % more dot gain at 50 % on every ink and turns hues by 3 degrees.
void press(const FograProcess &p, const double *values, double *lab)
{
    double v[4];
    for (int i = 0; i < 4; ++i) {
        const double a = 1.0 - values[i];
        v[i] = 1.0 - std::clamp(a + 4.0 * 0.06 * a * (1.0 - a), 0.0, 1.0);
    }
    p.Lab(v, lab);
    const double h = 3.0 * 3.14159265358979 / 180.0;
    const double a = lab[1] * std::cos(h) - lab[2] * std::sin(h);
    const double b = lab[1] * std::sin(h) + lab[2] * std::cos(h);
    lab[1] = a;
    lab[2] = b;
}

} // namespace

TEST(FograRefinement, StabiliserServesAFourInkProcess)
{
    if (!fs::exists(kChart))
        GTEST_SKIP() << "icc-profiles-free is not installed";
    FograProcess p;
    ASSERT_TRUE(p.Make());
    TStabilizer *s = p.proc->GetStabilizer();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->GetStatus(), 0);
    EXPECT_EQ(p.proc->GetStabilizer(), s);
    const double in[4] = {0.6, 0.4, 0.7, 0.9};
    double lab[3];
    ASSERT_TRUE(p.Lab(in, lab));
    double out[4] = {};
    ASSERT_EQ(p.proc->BestMatchInks(nullptr, lab, out, nullptr, nullptr, nullptr, 0), 0);
    double back[3];
    ASSERT_TRUE(p.Lab(out, back));
    EXPECT_LT(de76(back, lab), 1.0);
    // A proof strategy's defaults leave a four-ink build alone; twice the same answer.
    const TStabilizePar proof(1);
    int32_t changed = -1;
    double first[4], second[4];
    ASSERT_EQ(p.proc->StabilizedBestMatchInks(&proof, lab, first, &changed, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(changed, 0);
    ASSERT_EQ(p.proc->StabilizedBestMatchInks(&proof, lab, second, &changed, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_TRUE(std::equal(first, first + 4, second));
}

TEST(FograRefinement, LoopAgainstDistortedPressConverges)
{
    if (!fs::exists(kChart))
        GTEST_SKIP() << "icc-profiles-free is not installed";
    FograProcess p;
    ASSERT_TRUE(p.Make());
    FograRefinement ref(p);
    ASSERT_NE(ref.GetProc(), nullptr);
    ref.SetTolerance(0.5);
    // A small grid: cyan, magenta and yellow at 20, 50 and 80 %, black at 10 %.
    const double steps[] = {0.2, 0.5, 0.8};
    double start = 0;
    int32_t n = 0;
    for (double c : steps)
        for (double m : steps)
            for (double y : steps) {
                const double in[4] = {1 - c, 1 - m, 1 - y, 0.9};
                double target[3], measured[3];
                ASSERT_TRUE(p.Lab(in, target));
                press(p, in, measured);
                start += de76(target, measured);
                ++n;
                ref.AddPair(std::make_unique<TRefinementPair>(&ref, in, in, target, target, measured));
            }
    start /= n;
    double mean = 0;
    const int32_t cycles = 5;
    for (int32_t cycle = 1; cycle <= cycles; ++cycle) {
        ref.SetCycle(cycle);
        for (int32_t i = 0; i < ref.GetNrOfPairs(); ++i) {
            double measured[3];
            press(p, ref.GetPair(i)->GetLastValues(), measured);
            ref.RefinePair(i, measured);
        }
    }
    for (int32_t i = 0; i < ref.GetNrOfPairs(); ++i) {
        double measured[3];
        press(p, ref.GetPair(i)->GetLastValues(), measured);
        mean += de76(ref.GetPair(i)->GetTarget(), measured);
    }
    mean /= n;
    std::printf("FOGRA39L press with 6%% dot gain and 3 degree hue turn: mean dE76 %.3f -> %.3f after %d cycles\n",
                start, mean, int(cycles));
    EXPECT_GT(start, 2.0);
    EXPECT_LT(mean, start / 3);
}
