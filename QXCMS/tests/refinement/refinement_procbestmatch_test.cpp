// The best match of a process (ProcBestMatch) on real processes of the test tree: the press
// process over Ghostscript's CMYK output profile and an ink process of six CIE test-colour
// samples; its start, black, difference formula, CMYK policy with tolerance and the extra
// channels; and the refinement step of a six-ink refinement through it.
#include "refinement_test_refinement.h"

#include "tcms_proc.h"
#include "tcolorimetry.h"
#include "tcolorrefinement.h"
#include "tprocfac.h"
#include "trefinementpair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <vector>

using namespace refinement_test;

namespace {

// The test tree with an ink process of six test-colour samples (no black ink).
class SixInkTree {
public:
    SixInkTree() : tree(qxtest::CmsTree::Options{.open = false, .curves = true})
    {
        std::ofstream(tree / "w/cmn/qxcms_proc.res", std::ios::app)
            << "[TCS Six]\ntype=print\nsubtype=inkproc\nnrinks=6\ninkn1=TCS09\ninkn2=TCS10\ninkn3=TCS12\n"
               "inkn4=TCS05\ninkn5=TCS01\ninkn6=TCS03\ngrpn1=TCS\ngrpn2=TCS\ngrpn3=TCS\ngrpn4=TCS\ngrpn5=TCS\n"
               "grpn6=TCS\nkink=-1\nillum=CIE Illuminant D50\nwenc=0\nbenc=200\ncdb_supp=1\n";
        tree.open();
        proc = tree.fac() ? tree.fac()->GetProc("TCS Six") : nullptr;
    }
    ~SixInkTree()
    {
        if (proc)
            tree.fac()->ReleaseProc(proc);
    }
    bool Lab(const double *percent, double *lab) const
    {
        double v[6];
        for (int i = 0; i < 6; ++i)
            v[i] = 1.0 - percent[i] / 100.0;
        return TCMS_ProcDevToLab(proc, 1, v, lab, nullptr, 1, nullptr) == 0;
    }
    qxtest::CmsTree tree;
    TProc *proc = nullptr;
};

double formula_difference(const double *lab, const double *reference, int32_t formula)
{
    return std::sqrt(DeltaESquared(lab, reference, formula));
}

} // namespace

TEST(ProcBestMatch, StartBlackAndTheProcessModel)
{
    ModelRefinement ref;
    TProc *press = ref.GetProc();
    ASSERT_NE(press, nullptr);
    auto lab_of = [&](const double *percent, double *lab) {
        double v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = 1.0 - percent[i] / 100.0;
        return ref.ModelDevToLab(v, lab) == 0;
    };
    const double build[4] = {60, 45, 40, 30};
    double target[3];
    ASSERT_TRUE(lab_of(build, target));
    // From a start of other colour inks and the same black: the black held (black generation
    // 4), the colour reached; the difference returned is the difference of the result.
    const double start[4] = {30, 30, 30, 30};
    double out[4], got[3];
    const double d = ProcBestMatch(press, target, 1, out, start, 1, 1, 0, nullptr, 0, 0.0, 4);
    ASSERT_GE(d, 0);
    EXPECT_LT(d, 0.05);
    EXPECT_DOUBLE_EQ(out[3], 30);
    ASSERT_TRUE(lab_of(out, got));
    EXPECT_NEAR(de76(got, target), d, 1e-6);
    // The mask holds an ink at its start.
    ASSERT_GE(ProcBestMatch(press, target, 1, out, start, 1, 1, 0, "+-++", 0, 0.0, 4), 0);
    EXPECT_DOUBLE_EQ(out[1], 30);
    // The first option takes the start as it is; without it the search starts from the
    // process's own inversion (which prints no black), so a free black stays near none there
    // and near the start's black from the start.
    const double dark[4] = {20, 20, 20, 70};
    double fromStart[4], fromInversion[4];
    ASSERT_GE(ProcBestMatch(press, target, 1, fromStart, dark, 1, 1, 0, nullptr, 0, 0.0, 0), 0);
    ASSERT_GE(ProcBestMatch(press, target, 1, fromInversion, dark, 0, 1, 0, nullptr, 0, 0.0, 0), 0);
    EXPECT_GT(fromStart[3], fromInversion[3] + 10) << fromStart[3] << " " << fromInversion[3];
    // Bad arguments.
    EXPECT_EQ(ProcBestMatch(nullptr, target, 1, out, start, 1, 1, 0, nullptr, 0, 0.0, 4), -1);
    EXPECT_EQ(ProcBestMatch(press, nullptr, 1, out, start, 1, 1, 0, nullptr, 0, 0.0, 4), -1);
}

// Outside the gamut the formula decides which build is closest: each search answers the
// difference of its own formula, and no other formula's result is closer under it.
TEST(ProcBestMatch, TheDifferenceFormulaIsTheOneSearched)
{
    ModelRefinement ref;
    TProc *press = ref.GetProc();
    ASSERT_NE(press, nullptr);
    const double targets[][3] = {{55, 75, -70}, {85, -60, 70}, {30, 60, 60}};
    const double start[4] = {40, 40, 40, 0};
    for (const auto &target : targets) {
        SCOPED_TRACE(target[0]);
        double out[4][4] = {}, lab[4][3] = {}, reached[4] = {};
        for (int32_t f = 0; f < 4; ++f) {
            reached[f] = ProcBestMatch(press, target, 1, out[f], start, 1, 1, f, nullptr, 0, 0.0, 4);
            ASSERT_GE(reached[f], 0) << f;
            double v[4];
            for (int i = 0; i < 4; ++i)
                v[i] = 1.0 - out[f][i] / 100.0;
            ASSERT_EQ(ref.ModelDevToLab(v, lab[f]), 0);
            EXPECT_NEAR(reached[f], formula_difference(lab[f], target, f), 1e-6) << f;
            EXPECT_GT(reached[f], 1.0) << f; // out of gamut indeed
        }
        for (int32_t f = 1; f < 4; ++f)
            EXPECT_LE(reached[f], formula_difference(lab[0], target, f) + 1e-3) << f;
        // The CIEDE2000 build is another one than the CIE 1976 build.
        EXPECT_GT(de76(lab[0], lab[2]), 0.1);
    }
}

// With more than four inks: policy 2 keeps the first four inks, policy 1 keeps them while they
// stay within the tolerance, policy 0 uses every ink; the second option keeps extra channels
// the start leaves at none at none.
TEST(ProcBestMatch, CmykPolicyToleranceAndExtraChannelsOfASixInkProcess)
{
    SixInkTree six;
    ASSERT_NE(six.proc, nullptr);
    ASSERT_EQ(six.proc->GetNrOfInks(), 6);
    // A colour that needs the fifth and sixth inks.
    const double build[6] = {0, 0, 0, 0, 0, 100};
    double target[3];
    ASSERT_TRUE(six.Lab(build, target));
    const double start[6] = {20, 20, 20, 20, 0, 0};
    double all[6], cmyk[6], loose[6], strict[6], kept[6], free[6];
    const double dAll = ProcBestMatch(six.proc, target, 1, all, start, 1, 0, 0, nullptr, 0, 0.0, 0);
    const double dCmyk = ProcBestMatch(six.proc, target, 1, cmyk, start, 1, 0, 0, nullptr, 2, 0.0, 0);
    ASSERT_GE(dAll, 0);
    ASSERT_GE(dCmyk, 0);
    EXPECT_LT(dAll, 0.5);
    EXPECT_GT(dCmyk, dAll + 1.0);
    EXPECT_EQ(cmyk[4], 0);
    EXPECT_EQ(cmyk[5], 0);
    // Policy 1: the four-ink build when it is within the tolerance, else every ink.
    EXPECT_NEAR(ProcBestMatch(six.proc, target, 1, loose, start, 1, 0, 0, nullptr, 1, dCmyk + 1.0, 0), dCmyk, 1e-9);
    EXPECT_EQ(loose[4], 0);
    EXPECT_EQ(loose[5], 0);
    EXPECT_NEAR(ProcBestMatch(six.proc, target, 1, strict, start, 1, 0, 0, nullptr, 1, dCmyk / 2, 0), dAll, 1e-9);
    EXPECT_GT(strict[4] + strict[5], 10);
    // The second option: extra channels at none in the start stay at none; one in use moves.
    ASSERT_GE(ProcBestMatch(six.proc, target, 1, kept, start, 1, 1, 0, nullptr, 0, 0.0, 0), 0);
    EXPECT_EQ(kept[4], 0);
    EXPECT_EQ(kept[5], 0);
    const double using5[6] = {20, 20, 20, 20, 30, 0};
    ASSERT_GE(ProcBestMatch(six.proc, target, 1, free, using5, 1, 1, 0, nullptr, 0, 0.0, 0), 0);
    EXPECT_NE(free[4], 30);
    EXPECT_EQ(free[5], 0);
}

namespace {

// A six-ink refinement of the ink process, paper-relative, with a CMYK policy of its own.
class SixInkRefinement : public TColorRefinement {
public:
    SixInkRefinement(SixInkTree &six, int32_t policy)
        : TColorRefinement(six.tree.facade->GetLibrary(), 6, 0), policy_(policy)
    {
        SetSessionProcess("TCS Six", true, 0.0, nullptr);
    }
    int32_t FinishCycle(int32_t abort) override { return abort ? -1 : 0; }
    int32_t GetSeparationMode() const override { return policy_; }

private:
    int32_t policy_;
};

} // namespace

// A step of a six-ink refinement goes through the best match from the current input: a pair
// that prints no extra channel keeps them at none, one that prints them may move them, and
// under CMYK policy 2 no step reaches beyond the fourth ink.
TEST(ProcBestMatch, ASixInkRefinementStepKeepsToTheChannelsItMayUse)
{
    SixInkTree six;
    ASSERT_NE(six.proc, nullptr);
    struct Case {
        double in[6]; // percentages
        int32_t policy;
        bool extrasMayMove;
    };
    const Case cases[] = {
        {{40, 30, 50, 20, 0, 0}, 0, false},
        {{40, 30, 50, 20, 30, 20}, 0, true},
        {{40, 30, 50, 20, 30, 20}, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.policy * 10 + c.extrasMayMove);
        SixInkRefinement ref(six, c.policy);
        ASSERT_NE(ref.GetProc(), nullptr);
        ref.SetTolerance(0.5);
        double in[6], target[3], measured[3];
        for (int i = 0; i < 6; ++i)
            in[i] = 1.0 - c.in[i] / 100.0;
        ASSERT_EQ(ref.ModelDevToLab(in, target), 0);
        const double shift[3] = {2.5, -2.0, 2.0};
        for (int k = 0; k < 3; ++k)
            measured[k] = target[k] + shift[k];
        const int32_t index = ref.AddPair(std::make_unique<TRefinementPair>(&ref, in, in, target, target, measured));
        ASSERT_EQ(ref.GetPair(index)->UsesExtraChannels(), c.in[4] > 0 || c.in[5] > 0);
        ref.SetCycle(1);
        const int32_t code = ref.RefinePair(index, measured);
        EXPECT_GE(code, 1);
        EXPECT_LE(code, 3);
        const double *next = ref.GetPair(index)->GetLastValues();
        ASSERT_NE(next, nullptr);
        double extraMove = 0, move = 0;
        for (int i = 0; i < 6; ++i)
            (i >= 4 ? extraMove : move) += std::fabs(next[i] - in[i]);
        EXPECT_GT(move + extraMove, 0.004);
        if (!c.extrasMayMove) {
            if (c.policy == 2) {
                // The four-ink candidate has no extra channel: the step takes them towards none.
                EXPECT_GT(next[4], in[4]);
                EXPECT_GT(next[5], in[5]);
            } else {
                EXPECT_EQ(extraMove, 0.0);
            }
        } else {
            EXPECT_GT(extraMove, 0.0);
        }
        // The step corrects towards the target.
        double lab[3];
        ASSERT_EQ(ref.ModelDevToLab(next, lab), 0);
        EXPECT_LT((lab[0] - target[0]) * shift[0] + (lab[1] - target[1]) * shift[1] + (lab[2] - target[2]) * shift[2],
                  0);
    }
}
