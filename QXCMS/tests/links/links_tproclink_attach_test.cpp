// What a process link attaches to its conversion: the device-link refinement its parameters name
// (kept only for the destination's number of inks, applied to every colour it converts) and the
// smooth-black object made for its preset.
#include "tdevlinkrefinement.h"
#include "tdevlinkrefinementfactory.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclink.h"
#include "tproclinkfac.h"
#include "tproclinkgcrpar.h"
#include "tproclinkpl.h"
#include "tsmoothblack.h"
#include "links_test_profiles.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Tree : qxtest::CmsTree {
    TProc *lab = nullptr, *cmyk = nullptr, *fogra = nullptr, *gs = nullptr;
    Tree() : CmsTree({.open = false})
    {
        links_test::add_profiles(root);
        open();
        if (fac()) {
            lab = fac()->GetProc("Lab D50");
            cmyk = fac()->GetProc("Offset CMYK");
            fogra = fac()->GetProc("FOGRA39L_coated.icc");
            gs = fac()->GetProc("default_cmyk.icc");
        }
    }
    ~Tree()
    {
        for (TProc *p : {lab, cmyk, fogra, gs})
            if (p && fac())
                fac()->ReleaseProc(p);
    }
    TDevLinkRefinementFactory *refinements() const { return lib() ? lib()->GetDevLinkRefinementFactory() : nullptr; }
};

// A link without tables: every colour goes through the conversion of the base.
class ColourLink : public TProcLink {
public:
    using TProcLink::TProcLink;
    int32_t Build(int32_t, void *, void *) override { return 0; }
    int32_t ConvertPlanes(const uint8_t *const *s, int32_t ss, uint8_t *const *d, int32_t ds, int32_t n) override
    {
        return ConvertPlanesByColour(s, ss, d, ds, n);
    }
};

std::unique_ptr<ColourLink> make_link(Tree &t, TProc *s, TProc *d, const char *refinement,
                                      const TProcLinkGCRPar *preset = nullptr)
{
    TCMS_ProcLinkParams b;
    b.useb2a = 0;
    b.cmatch = 3;
    b.gcrPreset = preset;
    if (refinement)
        b.refinementName = refinement;
    return std::make_unique<ColourLink>(t.lib(), "links", "attach", s, d, &b);
}

// A correction in every region for every ink: a colour of any hue moves.
std::vector<int32_t> warm_matrix(int32_t inks)
{
    std::vector<int32_t> m(size_t(inks) * TDevLinkRefinement::kRegions);
    for (size_t i = 0; i < m.size(); ++i)
        m[i] = int32_t(i % 3 == 0 ? 8 : -5); // percent of ink per full region weight
    return m;
}

const double kLabs[][3] = {{92, 0, 0}, {70, 30, 20}, {55, -40, 25}, {60, 10, -45}, {35, 5, 5}, {80, 0, 70}};

} // namespace

// The same link with and without its refinement: the refined link's output is exactly the plain
// output passed through the refinement, for single colours and for byte planes.
TEST(LinksAttachment, RefinementCorrectsEveryConvertedColour)
{
    Tree t;
    ASSERT_NE(t.lab, nullptr);
    ASSERT_NE(t.cmyk, nullptr);
    TDevLinkRefinementFactory *fac = t.refinements();
    ASSERT_NE(fac, nullptr);
    const std::vector<int32_t> m = warm_matrix(4);
    std::unique_ptr<TDevLinkRefinement> ref(fac->New(0, m.data()));
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(fac->Save(*ref, "warm press"), 0);

    auto plain = make_link(t, t.lab, t.cmyk, nullptr);
    auto refined = make_link(t, t.lab, t.cmyk, "warm press");
    ASSERT_EQ(plain->GetStatus(), 0);
    ASSERT_EQ(refined->GetStatus(), 0);
    EXPECT_EQ(refined->GetDevLinkRefinement(), nullptr) << "looked up by the first conversion";
    double largest = 0;
    for (const auto &lab : kLabs) {
        double a[8] = {1, 1, 1, 1, 1, 1, 1, 1}, b[8] = {1, 1, 1, 1, 1, 1, 1, 1}, want[8];
        ASSERT_EQ(plain->ConvertColour(lab, a, nullptr, 0, 0), 0);
        ASSERT_EQ(refined->ConvertColour(lab, b, nullptr, 0, 0), 0);
        ASSERT_EQ(TDevLinkRefinement::Refine(ref.get(), nullptr, a, want), 0);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(b[i], want[i], 1e-12) << lab[0] << " ink " << i;
            largest = std::max(largest, std::fabs(b[i] - a[i]));
        }
    }
    EXPECT_GT(largest, 0.03) << "the refinement moves the inks";
    ASSERT_NE(refined->GetDevLinkRefinement(), nullptr);
    EXPECT_EQ(refined->GetDevLinkRefinement()->GetNrOfInks(), 4);
    EXPECT_EQ(plain->GetDevLinkRefinement(), nullptr);

    // Byte planes go through the same conversion: grey, a red and a blue as 8-bit Lab.
    const uint8_t in[3][3] = {{200, 128, 128}, {140, 180, 160}, {110, 140, 70}};
    for (const auto &px : in) {
        uint8_t pa[4] = {}, pb[4] = {};
        ASSERT_EQ(plain->ConvertInterleaved(px, 3, pa, 4, 1), 0);
        ASSERT_EQ(refined->ConvertInterleaved(px, 3, pb, 4, 1), 0);
        double va[8] = {1, 1, 1, 1, 1, 1, 1, 1}, want[8];
        for (int i = 0; i < 4; ++i)
            va[i] = 1 - pa[i] / 255.0;
        ASSERT_EQ(TDevLinkRefinement::Refine(ref.get(), nullptr, va, want), 0);
        for (int i = 0; i < 4; ++i)
            // The plain bytes are rounded before the expectation refines them.
            EXPECT_NEAR(pb[i], (1 - want[i]) * 255, 2.5) << int(px[0]) << " ink " << i;
    }
}

// The link works without refinement, silently, when the named one is missing, does not read, is
// made for another number of inks than the destination prints, or no name is given.
TEST(LinksAttachment, RefinementsThatDoNotFitAreNotAttached)
{
    Tree t;
    ASSERT_NE(t.lab, nullptr);
    ASSERT_NE(t.cmyk, nullptr);
    TDevLinkRefinementFactory *fac = t.refinements();
    ASSERT_NE(fac, nullptr);
    const std::vector<int32_t> six = warm_matrix(6), four = warm_matrix(4);
    std::unique_ptr<TDevLinkRefinement> r6(fac->New(7, six.data())); // CMYK + red and green
    ASSERT_NE(r6, nullptr);
    ASSERT_EQ(r6->GetNrOfInks(), 6);
    ASSERT_EQ(fac->Save(*r6, "six inks"), 0);
    std::unique_ptr<TDevLinkRefinement> r4(fac->New(0, four.data()));
    ASSERT_NE(r4, nullptr);
    ASSERT_EQ(fac->Save(*r4, "four inks"), 0);
    std::ofstream(fac->FilePath("cut short", "devlinkref")) << "[DeviceLinkRefinement14]\nversion=1.0\ninks=4\n";

    struct Case {
        const char *name;
        TProc *Tree::*destination;
    } const cases[] = {
        {"six inks", &Tree::cmyk},  // six corrections for four inks
        {"four inks", &Tree::lab},  // four corrections for a Lab destination
        {"cut short", &Tree::cmyk}, // the file ends before its corrections
        {"absent", &Tree::cmyk},    // no such file
        {"", &Tree::cmyk},          // no name
    };
    for (const Case &c : cases) {
        TProc *d = t.*c.destination;
        auto plain = make_link(t, t.lab, d, nullptr);
        auto named = make_link(t, t.lab, d, c.name);
        for (const auto &lab : kLabs) {
            double a[8] = {1, 1, 1, 1, 1, 1, 1, 1}, b[8] = {1, 1, 1, 1, 1, 1, 1, 1};
            ASSERT_EQ(plain->ConvertColour(lab, a, nullptr, 0, 0), 0) << c.name;
            ASSERT_EQ(named->ConvertColour(lab, b, nullptr, 0, 0), 0) << c.name;
            for (int i = 0; i < d->GetNrOfInks(); ++i)
                EXPECT_EQ(a[i], b[i]) << c.name << " " << lab[0] << " value " << i;
        }
        EXPECT_EQ(named->GetDevLinkRefinement(), nullptr) << c.name;
    }
}

// Naming another refinement on a link that already converted takes effect at its next colour;
// clearing the name (or a name the link cannot use) leaves the plain conversion.
TEST(LinksAttachment, RenamedRefinementAppliesFromTheNextColour)
{
    Tree t;
    ASSERT_NE(t.lab, nullptr);
    ASSERT_NE(t.cmyk, nullptr);
    TDevLinkRefinementFactory *fac = t.refinements();
    ASSERT_NE(fac, nullptr);
    const std::vector<int32_t> m = warm_matrix(4);
    std::unique_ptr<TDevLinkRefinement> ref(fac->New(0, m.data()));
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(fac->Save(*ref, "late"), 0);

    auto link = make_link(t, t.lab, t.cmyk, nullptr);
    const double lab[3] = {60, 20, -10};
    double a[8] = {1, 1, 1, 1, 1, 1, 1, 1}, b[8] = {1, 1, 1, 1, 1, 1, 1, 1}, c[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    double want[8];
    ASSERT_EQ(link->ConvertColour(lab, a, nullptr, 0, 0), 0);
    ASSERT_EQ(link->SetRefinementName("late"), 0);
    EXPECT_STREQ(link->GetRefinementName(), "late");
    ASSERT_EQ(link->ConvertColour(lab, b, nullptr, 0, 0), 0);
    ASSERT_EQ(TDevLinkRefinement::Refine(ref.get(), nullptr, a, want), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(b[i], want[i], 1e-12) << i;
    ASSERT_NE(link->GetDevLinkRefinement(), nullptr);

    ASSERT_EQ(link->SetRefinementName(""), 0);
    ASSERT_EQ(link->ConvertColour(lab, c, nullptr, 0, 0), 0);
    EXPECT_EQ(link->GetDevLinkRefinement(), nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c[i], a[i]) << i;

    // The stored file changes after the lookup: the link keeps what it loaded until renamed.
    ASSERT_EQ(link->SetRefinementName("late"), 0);
    ASSERT_EQ(link->ConvertColour(lab, b, nullptr, 0, 0), 0);
    ASSERT_EQ(fac->Remove("late"), 0);
    ASSERT_EQ(link->ConvertColour(lab, c, nullptr, 0, 0), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c[i], b[i]) << i;
}

// The smooth-black object a link makes for its preset: the minimal kind for a preset without
// any black-generation setting (every setting zero), the GCR kind otherwise; none for a link
// that cannot measure its processes. The caller owns it; the link keeps none of it.
TEST(LinksAttachment, SmoothBlackKindFollowsThePreset)
{
    Tree t;
    ASSERT_NE(t.lab, nullptr);
    ASSERT_NE(t.cmyk, nullptr);
    const double zeros[4] = {0, 0, 0, 0};
    const double keep[4] = {0.6, 0.6, 0.6, 0.6}, brk[4] = {0.3, 0.3, 0.3, 0.3}, end[3] = {0.3, 0.3, 0.3};
    TProcLinkGCRParClassic all_zero("gcr", "zero", 0, 0, 0, 0, zeros, zeros, zeros, true, false);
    TProcLinkGCRParClassic heavy("gcr", "heavy", 1.0, 0.9, 0.05, 0, keep, brk, end, true, false);
    TProcLinkGCRParInkSave saving("gcr", "save", 0, 300, 0.9, 0.05, 0.5, false);
    ASSERT_TRUE(all_zero.IsEmpty());
    ASSERT_FALSE(heavy.IsEmpty());

    struct Case {
        const char *what;
        const TProcLinkGCRPar *preset;
        int32_t gcr_kind;
    } const cases[] = {
        {"no preset", nullptr, 0},
        {"every setting zero", &all_zero, 0},
        {"classic", &heavy, 1},
        {"ink saving", &saving, 1},
    };
    for (const Case &c : cases) {
        auto link = make_link(t, t.cmyk, t.cmyk, nullptr, c.preset);
        ASSERT_EQ(link->GetStatus(), 0) << c.what;
        std::unique_ptr<TSmoothBlack> sb(link->MakeSmoothBlack());
        ASSERT_NE(sb, nullptr) << c.what;
        EXPECT_FALSE(sb->Failed()) << c.what;
        EXPECT_EQ(sb->IsGCRKind(), c.gcr_kind) << c.what;
        EXPECT_EQ(dynamic_cast<TSmoothBlackMinimal *>(sb.get()) != nullptr, c.gcr_kind == 0) << c.what;
        // Measured from the link's processes: paper is light, the solid dark.
        EXPECT_GT(sb->SourceWhiteLab()[0], 80) << c.what;
        EXPECT_LT(sb->SourceSolidLab()[0], 40) << c.what;
        EXPECT_EQ(link->GetSmoothBlack(), nullptr) << c.what;
    }

    // A link without processes cannot measure its end points.
    class Bare : public TProcLink {
    public:
        Bare() : TProcLink(static_cast<TLibrary *>(nullptr)) {}
        int32_t Build(int32_t, void *, void *) override { return 0; }
    } bare;
    EXPECT_EQ(bare.MakeSmoothBlack(), nullptr);
}

// A grey ramp through a link whose smooth preset gets its object from MakeSmoothBlack: the
// object is the GCR kind, paper stays paper, black rises smoothly along the ramp and never beyond
// the preset's maximum, and the total ink keeps within the preset's limit.
TEST(LinksAttachment, SmoothBlackGreyRampRisesWithinThePresetsLimits)
{
    Tree t;
    if (!t.fogra || !t.gs)
        GTEST_SKIP() << "no FOGRA39 profile (colprof missing)";
    const double keep[4] = {0.6, 0.6, 0.6, 0.6}, brk[4] = {0.3, 0.3, 0.3, 0.3}, end[3] = {0.3, 0.3, 0.3};
    const double max_k = 0.05;
    TProcLinkGCRParClassic preset("gcr", "heavy", 1.0, 0.9, max_k, 0, keep, brk, end, true, false);
    auto link = make_link(t, t.gs, t.fogra, nullptr, &preset);
    ASSERT_EQ(link->GetStatus(), 0);
    std::vector<double> black;
    for (double v = 1.0; v >= -1e-9; v -= 0.05) {
        const double src[4] = {v, v, v, 1};
        double d[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        ASSERT_EQ(link->ConvertColour(src, d, nullptr, 0, 0), 0) << v;
        const double tac = (1 - d[0]) + (1 - d[1]) + (1 - d[2]) + (1 - d[3]);
        EXPECT_LE(tac, preset.GetInkLimit() + 0.05) << v;
        EXPECT_LE(1 - d[3], 1 - max_k + 0.07) << v;
        black.push_back(1 - d[3]);
    }
    TSmoothBlack *sb = link->GetSmoothBlack();
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(sb->IsGCRKind(), 1);
    EXPECT_FALSE(sb->Failed());
    EXPECT_LT(black.front(), 0.02) << "paper stays paper";
    EXPECT_GT(black.back(), 0.3) << "the darkest grey carries black";
    for (size_t i = 1; i < black.size(); ++i) {
        EXPECT_GE(black[i], black[i - 1] - 0.02) << "black rises, step " << i;
        EXPECT_LE(black[i] - black[i - 1], 0.2) << "no jump, step " << i;
    }
}

// A link the factory makes fills its table through the same conversion: the table of a link
// naming a refinement holds the refined colours, and byte planes through it come out as the
// plain link's refined (up to the interpolation between the table's nodes).
TEST(LinksAttachment, LinkTablesHoldTheRefinedColours)
{
    Tree t;
    ASSERT_NE(t.cmyk, nullptr);
    TDevLinkRefinementFactory *fac = t.refinements();
    ASSERT_NE(fac, nullptr);
    const std::vector<int32_t> m = warm_matrix(4);
    std::unique_ptr<TDevLinkRefinement> ref(fac->New(0, m.data()));
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(fac->Save(*ref, "table press"), 0);
    TProcLinkFac *links = t.lib()->GetProcLinkFac();
    ASSERT_NE(links, nullptr);
    auto make = [&](const char *name) {
        TCMS_ProcLinkParams b;
        b.reuse = 0;
        if (name)
            b.refinementName = name;
        TProcLink *l = links->MakeProcLink("links", t.cmyk, t.cmyk, &b);
        if (l)
            l->SetUcpl(1); // a table from the first sample on
        return std::unique_ptr<TProcLink, std::function<void(TProcLink *)>>(l, [links](TProcLink *p) {
            if (p)
                links->Release(p);
        });
    };
    auto plain = make(nullptr), refined = make("table press");
    ASSERT_TRUE(plain && refined);
    ASSERT_NE(plain.get(), refined.get());

    constexpr int kSamples = 300;
    std::vector<uint8_t> in(size_t(kSamples) * 4), a(in.size()), b(in.size());
    uint32_t x = 4711;
    for (auto &v : in) {
        x = x * 1103515245u + 12345u;
        v = uint8_t(x >> 24);
    }
    ASSERT_EQ(plain->ConvertInterleaved(in.data(), 4, a.data(), 4, kSamples), 0);
    ASSERT_EQ(refined->ConvertInterleaved(in.data(), 4, b.data(), 4, kSamples), 0);
    EXPECT_TRUE(qxtest::LinkHasTables(&*refined));
    double moved = 0, off = 0;
    for (int n = 0; n < kSamples; ++n) {
        double va[8] = {1, 1, 1, 1, 1, 1, 1, 1}, want[8];
        for (int i = 0; i < 4; ++i)
            va[i] = 1 - a[size_t(n) * 4 + size_t(i)] / 255.0;
        ASSERT_EQ(TDevLinkRefinement::Refine(ref.get(), nullptr, va, want), 0);
        for (int i = 0; i < 4; ++i) {
            const double got = b[size_t(n) * 4 + size_t(i)];
            moved += std::fabs(got - a[size_t(n) * 4 + size_t(i)]);
            off += std::fabs(got - (1 - want[i]) * 255);
        }
    }
    moved /= kSamples * 4, off /= kSamples * 4;
    EXPECT_GT(moved, 4.0) << "the refined table moves the inks";
    EXPECT_LT(off, 1.5) << "by the refinement's corrections";
}

// The black-generation link (same process on both sides) corrects its regenerated separation by
// its refinement as well.
TEST(LinksAttachment, BlackGenerationLinkRefinesItsSeparation)
{
    Tree t;
    if (!t.fogra)
        GTEST_SKIP() << "no FOGRA39 profile (colprof missing)";
    TDevLinkRefinementFactory *fac = t.refinements();
    ASSERT_NE(fac, nullptr);
    const std::vector<int32_t> m = warm_matrix(4);
    std::unique_ptr<TDevLinkRefinement> ref(fac->New(0, m.data()));
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(fac->Save(*ref, "gcr press"), 0);
    const double keep[4] = {0.6, 0.6, 0.6, 0.6}, brk[4] = {0.3, 0.3, 0.3, 0.3}, end[3] = {0.3, 0.3, 0.3};
    TProcLinkGCRParClassic preset("gcr", "heavy", 1.0, 0.9, 0.05, 0, keep, brk, end, false, false);
    TProcLinkFac *links = t.lib()->GetProcLinkFac();
    ASSERT_NE(links, nullptr);
    auto make = [&](const char *name) {
        TCMS_ProcLinkParams b;
        b.reuse = 0;
        b.useb2a = 0;
        b.gcrPreset = &preset;
        if (name)
            b.refinementName = name;
        return std::unique_ptr<TProcLink, std::function<void(TProcLink *)>>(
            links->MakeProcLink("gcr", t.fogra, t.fogra, &b), [links](TProcLink *p) {
                if (p)
                    links->Release(p);
            });
    };
    auto plain = make(nullptr), refined = make("gcr press");
    ASSERT_NE(dynamic_cast<TProcLinkPlGCR *>(plain.get()), nullptr);
    ASSERT_NE(dynamic_cast<TProcLinkPlGCR *>(refined.get()), nullptr);
    for (double v : {0.6, 0.4, 0.25}) {
        const double src[4] = {v, v * 1.05, v * 1.05, 1.0};
        double a[4], b[4], want[4];
        ASSERT_EQ(plain->ConvertColour(src, a, nullptr, 0, 0), 0) << v;
        ASSERT_EQ(refined->ConvertColour(src, b, nullptr, 0, 0), 0) << v;
        ASSERT_EQ(TDevLinkRefinement::Refine(ref.get(), nullptr, a, want), 0);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(b[i], want[i], 1e-12) << v << " ink " << i;
    }
    ASSERT_NE(refined->GetDevLinkRefinement(), nullptr);
}
