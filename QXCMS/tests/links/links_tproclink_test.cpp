// The process-link base: the constructors, the black map, matching, the plane conversions
// through one colour at a time, the parameter accessors and the refusals of the base.
#include "tlibrary.h"
#include "tproc.h"
#include "tproc_records.h"
#include "tprocfac.h"
#include "tproclink.h"
#include "tproclinkfac.h"
#include "tproclinkgcrpar.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Tree : qxtest::CmsTree {
    TProc *lab = nullptr, *cmyk = nullptr, *spec = nullptr;
    Tree()
    {
        if (fac()) {
            lab = fac()->GetProc("Lab D50");
            cmyk = fac()->GetProc("Offset CMYK");
            spec = fac()->GetProc("spec");
        }
    }
    ~Tree()
    {
        for (TProc *p : {lab, cmyk, spec})
            if (p && fac())
                fac()->ReleaseProc(p);
    }
};

// A link kind for the tests: no tables; its colour conversion records what it was given and
// answers with fixed values (or a failure).
class TestLink : public TProcLink {
public:
    using TProcLink::TProcLink;
    int32_t Build(int32_t, void *, void *) override { return 0; }
    int32_t ConvertPlanes(const uint8_t *const *s, int32_t ss, uint8_t *const *d, int32_t ds, int32_t n) override
    {
        return ConvertPlanesByColour(s, ss, d, ds, n);
    }
    int32_t ConvertColour(const double *src, double *dst, double *, int32_t a, int32_t b) override
    {
        seen.emplace_back(src, src + GetParameters()->GetSrcInkCount());
        flags.push_back({a, b});
        for (int32_t i = 0; i < GetParameters()->GetDstInkCount(); ++i)
            dst[i] = answer;
        return fail ? -1 : 0;
    }
    std::vector<std::vector<double>> seen;
    std::vector<std::pair<int32_t, int32_t>> flags;
    double answer = 0.0;
    bool fail = false;
};

std::unique_ptr<TestLink> make(Tree &t, TProc *s, TProc *d, const TCMS_ProcLinkParams &b, const char *name = "l")
{
    return std::make_unique<TestLink>(t.lib(), "links", name, s, d, &b);
}

} // namespace

TEST(ProcLink, ConstructorsAndStatus)
{
    Tree t;
    ASSERT_NE(t.cmyk, nullptr);
    ASSERT_NE(t.spec, nullptr);
    TCMS_ProcLinkParams b;
    auto ok = make(t, t.lab, t.cmyk, b, "first");
    EXPECT_EQ(ok->GetStatus(), 0);
    ASSERT_NE(ok->GetGCRPreset(), nullptr);
    EXPECT_TRUE(ok->GetGCRPreset()->IsEmpty());
    EXPECT_EQ(ok->GetGCRPresetName(), nullptr);
    EXPECT_STREQ(ok->GetProduct(), "links");
    EXPECT_STREQ(ok->GetSrcProcFileName(), t.lab->GetFileName());
    EXPECT_STREQ(ok->GetDstProcFileName(), t.cmyk->GetFileName());
    EXPECT_EQ(ok->GetIlluminant(), t.lib()->GetIlluminant());

    // A spectral destination cannot be linked to.
    EXPECT_EQ(make(t, t.lab, t.spec, b)->GetStatus(), 1);
    // Missing processes: unusable.
    EXPECT_EQ(make(t, nullptr, t.cmyk, b)->GetStatus(), 1);

    // A copy under another name: same parameters, own preset.
    TestLink copy(*ok, "second");
    EXPECT_EQ(copy.GetStatus(), 0);
    EXPECT_STREQ(copy.GetName(), "second");
    EXPECT_TRUE(copy.HasProcesses(t.lab, t.cmyk));
    EXPECT_NE(copy.GetGCRPreset(), ok->GetGCRPreset());
    EXPECT_EQ(copy.HasNames("LINKS", "SECOND"), 1);
    EXPECT_EQ(copy.HasKey(MakeLinkKey("links", "second")), 1);
    // A copy of an unusable link is unusable.
    TestLink none(t.lib());
    EXPECT_EQ(TestLink(none, "x").GetStatus(), 1);

    // From a parameter object with a preset.
    TProcLinkGCRPar preset;
    TestLink from_par(*ok->GetParameters(), &preset);
    EXPECT_EQ(from_par.GetStatus(), 0);
    EXPECT_NE(from_par.GetGCRPreset(), &preset);
    EXPECT_TRUE(from_par.GetGCRPreset()->Equals(&preset));
}

TEST(ProcLink, BlackMapFromModesAndInks)
{
    Tree t;
    ASSERT_NE(t.cmyk, nullptr);
    struct Case {
        const char *what;
        bool from_lab, to_lab;
        int32_t kmap;
        int32_t black, keep, generate, intent;
    };
    // The destination "Offset CMYK" is an ICC device process: its intent is the link's (3).
    const Case cases[] = {
        {"lab to cmyk, mode 0", true, false, 0, 3, 0, 1, 3},
        {"lab to cmyk, mode 1 without source black", true, false, 1, 3, 0, 1, 3},
        {"cmyk to cmyk, mode 1", false, false, 1, 3, 1, 0, 3},
        {"cmyk to cmyk, mode 2", false, false, 2, 3, 0, 1, 3},
        {"cmyk to lab, mode 0", false, true, 0, -1, 1, 0, 5},
        {"cmyk to lab, mode 1", false, true, 1, -1, 0, 0, 5},
    };
    for (const Case &c : cases) {
        TCMS_ProcLinkParams b;
        b.kmap = c.kmap;
        auto l = make(t, c.from_lab ? t.lab : t.cmyk, c.to_lab ? t.lab : t.cmyk, b);
        ASSERT_EQ(l->GetStatus(), 0) << c.what;
        ASSERT_EQ(l->BuildBlackMap(), 0) << c.what;
        const TMap *m = l->GetBlackMap();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->GetBlackIndex(), c.black) << c.what;
        EXPECT_EQ(m->GetKeepBlack(), c.keep) << c.what;
        EXPECT_EQ(m->GetBlackMode(), c.generate) << c.what;
        EXPECT_EQ(m->GetModeValue(), 4) << c.what;
        EXPECT_EQ(m->GetIntent(), c.intent) << c.what;
        EXPECT_EQ(l->BuildBlackMap(), 0); // made once
        EXPECT_EQ(l->GetBlackMap(), m);
    }
    // A CMY-only selection asks for no black at all (maximum black 1).
    TCMS_ProcLinkParams cmy;
    cmy.outputChannels = "+++-";
    auto l = make(t, t.lab, t.cmyk, cmy);
    ASSERT_EQ(l->BuildBlackMap(), 0);
    EXPECT_EQ(l->GetBlackMap()->GetMaxBlack(), 1.0);
}

TEST(ProcLink, MatchingAgainstRequests)
{
    Tree t;
    ASSERT_NE(t.cmyk, nullptr);
    TCMS_ProcLinkParams b;
    b.kmap = 1;
    auto l = make(t, t.cmyk, t.cmyk, b);
    ASSERT_EQ(l->GetStatus(), 0);
    auto request = [&](const TCMS_ProcLinkParams &x) {
        return TProcLinkPar::FromParams(t.lib(), "links", "l", t.cmyk, t.cmyk, &x, 0);
    };
    // The very preset object the link owns serves; an equal preset elsewhere does not.
    EXPECT_EQ(l->Matches(request(b), l->GetGCRPreset(), 0), 1);
    TProcLinkGCRPar other;
    EXPECT_TRUE(other.Equals(l->GetGCRPreset()));
    EXPECT_EQ(l->Matches(request(b), &other, 0), 0);
    EXPECT_EQ(l->HasSameParameters(*std::unique_ptr<TProcLinkPar>(request(b)), &other), 1);
    TCMS_ProcLinkParams nobm = b;
    nobm.kmap = 2;
    EXPECT_EQ(l->Matches(request(nobm), l->GetGCRPreset(), 0), 0);
    EXPECT_EQ(l->Matches(nullptr, l->GetGCRPreset(), 0), 0);

    // Mapped parameters: the inversion record's intent and black generation must fit.
    const TIlluminant *ill = l->GetIlluminant();
    EXPECT_EQ(l->MatchesMappedParams("", t.cmyk, t.cmyk, ill, nullptr, 0, nullptr), 1);
    TMap fits(3, 1, 4, 0, 1.0, 4, 3, 0), other_intent(3, 1, 4, 0, 1.0, 4, 2, 0), generates(3, 0, 4, 1, 1.0, 4, 3, 0);
    EXPECT_EQ(l->MatchesMappedParams("links", t.cmyk, t.cmyk, ill, nullptr, 0, &fits), 1);
    EXPECT_EQ(l->MatchesMappedParams("links", t.cmyk, t.cmyk, ill, nullptr, 0, &other_intent), 0);
    EXPECT_EQ(l->MatchesMappedParams("links", t.cmyk, t.cmyk, ill, nullptr, 0, &generates), 0);
    EXPECT_EQ(l->MatchesMappedParams("links", t.cmyk, t.cmyk, ill, nullptr, 1, nullptr), 0);
    // A link whose black map cannot be built answers 0.
    TestLink bare(t.lib());
    EXPECT_EQ(bare.MatchesMappedParams(nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(l->MatchesNameAndRanges("links", "L", 0, 255, 0, 255), 1);
}

TEST(ProcLink, PlanesConvertColourByColour)
{
    Tree t;
    ASSERT_NE(t.cmyk, nullptr);
    TCMS_ProcLinkParams b;
    auto l = make(t, t.cmyk, t.cmyk, b);
    ASSERT_EQ(l->GetStatus(), 0);
    // Count 0 converts nothing and calls nothing.
    EXPECT_EQ(l->ConvertPlanesByColour(nullptr, 1, nullptr, 1, 0), 0);
    EXPECT_TRUE(l->seen.empty());

    // Two samples, interleaved CMYK: byte 0 reaches the conversion as 1.0, 255 as 0.0; a
    // destination value 0.0 leaves as byte 255.
    const uint8_t src[8] = {0, 255, 0, 255, 255, 0, 255, 0};
    uint8_t dst[8] = {};
    EXPECT_EQ(l->ConvertInterleaved(src, 4, dst, 4, 2), 0);
    ASSERT_EQ(l->seen.size(), 2u);
    EXPECT_EQ(l->seen[0], (std::vector<double>{1.0, 0.0, 1.0, 0.0}));
    EXPECT_EQ(l->seen[1], (std::vector<double>{0.0, 1.0, 0.0, 1.0}));
    for (uint8_t v : dst)
        EXPECT_EQ(v, 255);
    // CMYK policy 2 (forced for a destination that is not multi-colour) sets the second flag.
    EXPECT_EQ(l->flags[0], std::make_pair(1, 1));

    // A failed colour is remembered, the rest still converts.
    l->seen.clear();
    l->fail = true;
    l->answer = 1.0;
    uint8_t c[2] = {10, 20}, m[2] = {}, y[2] = {}, k[2] = {}, o[4][2] = {};
    const uint8_t *sp[4] = {c, m, y, k};
    uint8_t *dp[4] = {o[0], o[1], o[2], o[3]};
    EXPECT_EQ(l->ConvertPlanes(sp, 1, dp, 1, 2), -1);
    EXPECT_EQ(l->seen.size(), 2u);
    EXPECT_EQ(o[3][1], 0);
    EXPECT_NEAR(l->seen[1][0], 1.0 - 20.0 / 255.0, 1e-12);
    // The caller's plane pointers are not advanced.
    EXPECT_EQ(sp[0], c);

    // Equal byte codes cannot encode.
    b.inFrom = b.inTo = 7;
    auto bad = make(t, t.cmyk, t.cmyk, b);
    qxtest::ErrorCapture cap;
    EXPECT_EQ(bad->ConvertPlanes(sp, 1, dp, 1, 1), -1);
    EXPECT_TRUE(cap.saw("Error in encode"));
}

TEST(ProcLink, AccessorsAndLimits)
{
    Tree t;
    ASSERT_NE(t.cmyk, nullptr);
    TCMS_ProcLinkParams b;
    b.refinementName = "ref";
    auto l = make(t, t.lab, t.cmyk, b);
    l->SetRefinementName(std::string(127, 'x').c_str());
    EXPECT_STREQ(l->GetRefinementName(), "ref");
    l->SetRefinementName(nullptr);
    EXPECT_STREQ(l->GetRefinementName(), "ref");
    l->SetOutputChannels("+++++++");
    EXPECT_STREQ(l->GetOutputChannels(), "+++++++");
    l->SetOutputChannels("++++-+++");
    EXPECT_STREQ(l->GetOutputChannels(), "++++-++");
    EXPECT_EQ(l->SetIntent(2), 0);
    EXPECT_EQ(l->GetIntent(), 2);
    EXPECT_EQ(l->IsIntentCompatible(3), 0); // an ICC destination keeps intents apart
    l->SetBlackMode(1);
    EXPECT_EQ(l->AcceptsBlackMode(2), 1); // the source has no black ink
    l->SetUseB2A(0);
    EXPECT_EQ(l->GetUseB2A(), 0);
    l->SetLinkMode(3);
    EXPECT_EQ(l->GetLinkMode(), 3);
    l->SetGamutMapping(1);
    EXPECT_EQ(l->GetGamutMapping(), 1);
    EXPECT_EQ(l->GetNrOfSubLinks(), 1);
    TProcLink *subs[1] = {};
    l->GetSubLinks(subs);
    EXPECT_EQ(subs[0], l.get());
    EXPECT_EQ(l->GetWorkingLink(), l.get());
    EXPECT_EQ(l->IsUnified(), 0);
    EXPECT_FALSE(l->UsesSmoothBlack());
    EXPECT_EQ(l->SetGCRPreset(nullptr), 0);
    EXPECT_TRUE(l->GetGCRPreset()->IsEmpty());

    TCMS_ProcLinkParams back;
    l->GetParams(&back);
    EXPECT_EQ(back.gcrPreset, l->GetGCRPreset());
    EXPECT_EQ(back.cmatch, 2);
    TCMS_ProcLinkParamsFree(&back);

    auto k = make(t, t.cmyk, t.cmyk, b);
    k->SetBlackMode(1);
    EXPECT_EQ(k->AcceptsBlackMode(2), 0);
    EXPECT_EQ(k->AcceptsBlackMode(1), 1);
}

TEST(ProcLink, TheBaseRefusesWhatOnlyStoredLinksDo)
{
    Tree t;
    ASSERT_NE(t.cmyk, nullptr);
    TCMS_ProcLinkParams b;
    auto l = make(t, t.lab, t.cmyk, b);
    qxtest::ErrorCapture cap;
    EXPECT_EQ(l->Save(1, nullptr, nullptr), -1);
    EXPECT_EQ(l->AddToLinkList(), -1);
    EXPECT_TRUE(cap.saw("Unable to save this type of device link"));
    EXPECT_EQ(l->MakePermanent(1), -1);
    EXPECT_TRUE(cap.saw("Unable to make this type of device link permanent"));
    char message[64] = "x";
    EXPECT_EQ(l->Export("file", "kind", message, sizeof message), -1);
    EXPECT_STREQ(message, "Export not implemented on this level.");
    char tiny[8];
    EXPECT_EQ(l->ExportToStream(nullptr, tiny, sizeof tiny), -1);
    EXPECT_STREQ(tiny, "Export "); // cut to the buffer, terminated
    EXPECT_EQ(l->Export("file", "kind", nullptr, 0), -1);
    EXPECT_EQ(l->LoadTables(nullptr, nullptr), -1);
    EXPECT_EQ(l->LoadStoredTable(), -1);
    EXPECT_EQ(l->Recalculate(), -1);
    EXPECT_EQ(l->ReleaseTables(), 1);
    EXPECT_FALSE(qxtest::LinkHasTables(&*l));
    EXPECT_EQ(l->GetRepresentation(), nullptr);
    EXPECT_EQ(l->IsPermanent(), 0);
    EXPECT_EQ(l->Prepare(nullptr, nullptr), 0);
    int user = 0;
    EXPECT_EQ(l->SetProgress(&user, [](void *, int32_t, int32_t, int32_t) { return 0; }), 0);
    EXPECT_EQ(l->GetProgressUser(), &user);
}

// Real values through a link from a press to the CIELAB process, both sides in the byte range
// 0..255 (as the stabiliser's "dic" link): Lab comes back as L = (255 - o0) * 110 / 255,
// a = 128 - o1, b = 128 - o2 of the link's own colour conversion, which is the press's model.
TEST(ProcLink, RealValuesInTheLinksRanges)
{
    Tree t;
    ASSERT_NE(t.cmyk, nullptr);
    TProc *lab = t.fac()->GetLabProc(5000);
    ASSERT_NE(lab, nullptr);
    TCMS_ProcLinkParams block;
    TProcLink *link = t.lib()->GetProcLinkFac()->MakeProcLink("dic", t.cmyk, lab, &block);
    ASSERT_NE(link, nullptr);
    const double amounts[3][4] = {{0, 0, 0, 0}, {0.6, 0.2, 0, 0.1}, {1, 1, 1, 1}};
    for (const auto &a : amounts) {
        double in[4], out[3] = {-1, -1, -1};
        for (int k = 0; k < 4; ++k)
            in[k] = a[k] * 255;
        ASSERT_EQ(link->ConvertDoubles(in, 4, out, 3, 1), 0);
        double dev[4], ref[3 + 64] = {};
        for (int k = 0; k < 4; ++k)
            dev[k] = 1 - a[k];
        ASSERT_EQ(link->ConvertColour(dev, ref, nullptr, 1, 0), 0);
        EXPECT_NEAR((255 - out[0]) * 110 / 255, ref[0], 1e-9);
        EXPECT_NEAR(128 - out[1], ref[1], 1e-9);
        EXPECT_NEAR(128 - out[2], ref[2], 1e-9);
        // The press's own model gives the same colour.
        double model[3 + 64] = {};
        ASSERT_EQ(t.cmyk->DevToLab(dev, model, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(ref[k], model[k], 0.05) << k;
    }
    // Two samples with wider strides; counts short of the channels are refused.
    const double two[10] = {0, 0, 0, 0, 9, 255, 255, 255, 255, 9};
    double outs[8] = {};
    ASSERT_EQ(link->ConvertDoubles(two, 5, outs, 4, 2), 0);
    EXPECT_GT(outs[4], outs[0]); // full ink is darker than paper
    EXPECT_EQ(link->ConvertDoubles(two, 3, outs, 3, 1), -1);
    EXPECT_EQ(link->ConvertDoubles(two, 4, outs, 2, 1), -1);
    EXPECT_EQ(link->ConvertDoubles(nullptr, 4, outs, 3, 1), -1);
    EXPECT_EQ(link->ConvertDoubles(nullptr, 4, nullptr, 3, 0), 0);
    t.lib()->GetProcLinkFac()->Release(link);
    t.fac()->ReleaseProc(lab);
}
