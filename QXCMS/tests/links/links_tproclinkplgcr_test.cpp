// The black-generation link: a separation of one process regenerated under a preset keeps its
// colour and moves grey from the chromatic inks into black; black mode 1, a process without
// black and ink-saving presets without smooth-black objects fail.
#include "tlibrary.h"
#include "tproc.h"
#include "tproc_records.h"
#include "tprocfac.h"
#include "tproclinkfac.h"
#include "tproclinkgcrpar.h"
#include "tproclinkpl.h"
#include "links_test_profiles.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Opens the tree in two steps and holds up to two processes for the length of a test. Either
// pointer may be null, so each test checks the one it uses.
struct Tree : qxtest::CmsTree {
    TProc *fogra = nullptr, *inks = nullptr;
    Tree() : CmsTree({.open = false})
    {
        // The profiles must be in place under root before open(), because the processes are
        // fetched by name straight afterwards.
        links_test::add_profiles(root);
        open();
        if (fac()) {
            fogra = fac()->GetProc("FOGRA39L_coated.icc");
            inks = fac()->GetProc("TCS Inks");
        }
    }
    // This body runs before the CmsTree destructor, so the processes go back while their factory
    // still exists.
    ~Tree()
    {
        for (TProc *p : {fogra, inks})
            if (p && fac())
                fac()->ReleaseProc(p);
    }
};

// The caller owns the preset. Link parameters take only its raw pointer, so it has to outlive the
// links made from it.
std::unique_ptr<TProcLinkGCRParClassic> heavy()
{
    const double keep[4] = {0.6, 0.6, 0.6, 0.6}, brk[4] = {0.3, 0.3, 0.3, 0.3}, end[3] = {0.3, 0.3, 0.3};
    return std::make_unique<TProcLinkGCRParClassic>("gcr", "heavy", 1.0, 0.9, 0.05, 0, keep, brk, end, false, false);
}

// Device values run from 1 for no ink down to 0 for full ink. For example {0.6, 0.63, 0.63, 1}
// sums to 2.86 and gives a coverage of 1.14.
double coverage(const double *d) { return 4 - d[0] - d[1] - d[2] - d[3]; }

} // namespace

TEST(LinksBlackGenerationLink, RegeneratesBlackAndKeepsTheColour)
{
    Tree t;
    if (!t.fogra)
        GTEST_SKIP() << "no FOGRA39 profile (colprof missing)";
    auto preset = heavy();
    TCMS_ProcLinkParams b;
    b.reuse = 0;
    b.useb2a = 0;
    b.gcrPreset = preset.get();
    TProcLinkFac *links = t.lib()->GetProcLinkFac();
    // Source and destination are the same process, so one DevToLab can judge both sides of the
    // conversion.
    TProcLink *l = links->MakeProcLink("gcr", t.fogra, t.fogra, &b);
    ASSERT_NE(l, nullptr);
    auto *gcr = dynamic_cast<TProcLinkPlGCR *>(l);
    ASSERT_NE(gcr, nullptr);
    EXPECT_EQ(gcr->IsBlackGenerationLink(), 1);
    ASSERT_EQ(gcr->BuildBlackMap(), 0);
    // The index counts from zero: 3 is the fourth channel, d[3] below.
    EXPECT_EQ(gcr->GetBlackMap()->GetBlackIndex(), 3);
    // A grey of the chromatic inks only: black takes over, the colour stays.
    for (double v : {0.6, 0.4, 0.25}) {
        // Black starts at 1.0, no ink, so a d[3] under 0.95 can only come from the link.
        const double src[4] = {v, v * 1.05, v * 1.05, 1.0};
        double d[4], e = 1, in[3], out[3];
        ASSERT_EQ(l->ConvertColour(src, d, &e, 0, 0), 0) << v;
        EXPECT_LT(d[3], 0.95) << "black generated for " << v;
        EXPECT_LT(coverage(d), coverage(src)) << v;
        ASSERT_EQ(t.fogra->DevToLab(src, in, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
        ASSERT_EQ(t.fogra->DevToLab(d, out, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
        // Straight-line distance in Lab between the source and the regenerated separation.
        EXPECT_LT(std::hypot(in[0] - out[0], in[1] - out[1], in[2] - out[2]), 2.0) << v;
    }
    links->Release(l);
}

// An ink-saving preset separates through the link's smooth-black object: a grey of the chromatic
// inks gains black and loses total ink while its colour stays; a separation that the object
// leaves as it is comes back unchanged.
TEST(LinksBlackGenerationLink, InkSavingPresetSeparatesThroughSmoothBlack)
{
    Tree t;
    if (!t.fogra)
        GTEST_SKIP() << "no FOGRA39 profile (colprof missing)";
    TProcLinkGCRParInkSave preset("gcr", "save", 0, 300, 0.9, 0.05, 0.5, false);
    ASSERT_EQ(preset.GetKind(), 1);
    TCMS_ProcLinkParams b;
    b.reuse = 0;
    b.useb2a = 0;
    b.gcrPreset = &preset;
    TProcLinkFac *links = t.lib()->GetProcLinkFac();
    // The first argument differs from the "gcr" used above, yet the cast below expects the same
    // class.
    TProcLink *l = links->MakeProcLink("links", t.fogra, t.fogra, &b);
    ASSERT_NE(l, nullptr);
    ASSERT_NE(dynamic_cast<TProcLinkPlGCR *>(l), nullptr) << "an ink-saving preset makes a black-generation link";
    for (double v : {0.5, 0.3, 0.15}) {
        const double src[4] = {v, v * 1.04, v * 1.06, 1.0};
        double d[4], in[3], out[3];
        ASSERT_EQ(l->ConvertColour(src, d, nullptr, 0, 0), 0) << v;
        EXPECT_LT(d[3], 0.97) << "black generated for " << v;
        // At v = 0.15 the source is {0.15, 0.156, 0.159, 1}, a coverage of 2.535 that the result
        // must undercut.
        EXPECT_LT(coverage(d), coverage(src)) << v;
        EXPECT_LE(coverage(d), 3.0 + 0.05) << v;
        ASSERT_EQ(t.fogra->DevToLab(src, in, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
        ASSERT_EQ(t.fogra->DevToLab(d, out, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
        EXPECT_LT(std::hypot(in[0] - out[0], in[1] - out[1], in[2] - out[2]), 3.0) << v;
    }
    // Paper stays paper.
    const double paper[4] = {1, 1, 1, 1};
    double d[4];
    // With no ink there is nothing to move into black, hence the far tighter tolerance than for
    // the greys.
    ASSERT_EQ(l->ConvertColour(paper, d, nullptr, 0, 0), 0);
    for (double x : d)
        EXPECT_NEAR(x, 1.0, 1e-9);
    links->Release(l);
}

// The links are built directly on the stack, without the factory or Release. Refusal shows up as
// -1 from ConvertColour, not at construction.
TEST(LinksBlackGenerationLink, RefusedConversions)
{
    Tree t;
    auto preset = heavy();
    TCMS_ProcLinkParams b;
    b.gcrPreset = preset.get();
    b.kmap = 1;
    if (t.fogra) {
        TProcLinkPlGCR keep_black(t.lib(), "gcr", "k", t.fogra, &b);
        const double src[4] = {0.5, 0.5, 0.5, 0.5};
        double d[4];
        EXPECT_EQ(keep_black.ConvertColour(src, d, nullptr, 0, 0), -1) << "black mode 1";
        // Back to 0 so that the next failure is due to the preset and not to the black mode.
        b.kmap = 0;
        TProcLinkGCRParInkSave saving;
        b.gcrPreset = &saving;
        TProcLinkPlGCR ink_saving(t.lib(), "gcr", "s", t.fogra, &b);
        EXPECT_EQ(ink_saving.ConvertColour(src, d, nullptr, 0, 0), -1) << "no smooth-black separation";
    }
    ASSERT_NE(t.inks, nullptr);
    // Still 1 here if the block above was skipped.
    b.kmap = 0;
    // The ink-saving preset went out of scope with the block, so the pointer must be set again
    // before b is used.
    b.gcrPreset = preset.get();
    TProcLinkPlGCR no_black(t.lib(), "gcr", "n", t.inks, &b);
    ASSERT_EQ(no_black.BuildBlackMap(), 0);
    // With three channels, 0 to 2, index 3 lies past the last one and means no black, though the
    // same value names the black channel in a four-ink process. Building the map succeeds; only
    // the conversion is refused.
    EXPECT_EQ(no_black.GetBlackMap()->GetBlackIndex(), 3);
    const double src[3] = {0.5, 0.5, 0.5};
    double d[3];
    EXPECT_EQ(no_black.ConvertColour(src, d, nullptr, 0, 0), -1);
}
