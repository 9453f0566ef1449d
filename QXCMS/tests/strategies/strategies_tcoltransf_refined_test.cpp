// The refined CMYK device link of a strategy (its CMYK link corrected by a device-link
// refinement, cached between conversions) and the colour-match link of absolute colorimetric
// conversions whose spot inks convert in several parts.
#include "qxcms_test_util.h"

#include "idb_ink.h"
#include "tcoltransf.h"
#include "tdevlinkrefinement.h"
#include "tdevlinkrefinementfactory.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclink.h"
#include "tproclinkpar.h"
#include "trefineddevicelink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSamples = 300;
// Largest CIELAB difference the colour-match link may leave on a colour of its own process.
constexpr double kMatchTolerance = 3.0;

class StrategyRefinedLinkTest : public ::testing::Test {
protected:
    qxtest::CmsTree tree;

    void SetUp() override
    {
        // A refinement that adds cyan in every hue region.
        TDevLinkRefinementFactory *fac = tree.lib()->GetDevLinkRefinementFactory();
        ASSERT_NE(fac, nullptr);
        std::vector<int32_t> matrix(4 * TDevLinkRefinement::kRegions, 0);
        for (int32_t k = 0; k < TDevLinkRefinement::kRegions; ++k)
            matrix[size_t(k)] = 12;
        std::unique_ptr<TDevLinkRefinement> r(fac->New(0, matrix.data()));
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(fac->Save(*r, "more cyan"), 0);
        refinement = *r;
        // One made for three inks, which a CMYK destination cannot use.
        std::ofstream f(fac->FilePath("three inks", "devlinkref"));
        f << "[DeviceLinkRefinement14]\nversion=1.00000\ninks=3\nprintprocess=1\nregions=14\n";
        for (int k = 0; k < 3 * 14; ++k)
            f << "matrixvalue=0.100000\n";
        f << "end=DeviceLinkRefinement14\n";
    }

    std::vector<std::unique_ptr<TInk>> inks_of(const char *process)
    {
        std::vector<std::unique_ptr<TInk>> out;
        TProc *p = tree.fac()->GetProc(process);
        if (!p)
            return out;
        for (int32_t k = 0; k < p->GetNrOfInks(); ++k)
            out.emplace_back(new TInk(tree.lib(), p->GetInkName(k), p->GetInkBook(k), 0));
        tree.fac()->ReleaseProc(p);
        return out;
    }

    // Converts kSamples pseudo-random samples of the four process inks of "Offset CMYK".
    bool convert(ColTransf &t, std::vector<std::vector<uint8_t>> *out)
    {
        auto inks = inks_of("Offset CMYK");
        if (inks.size() != 4)
            return false;
        TInk *p[4] = {inks[0].get(), inks[1].get(), inks[2].get(), inks[3].get()};
        if (t.InitConvert(p, nullptr, 4, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0) != 0)
            return false;
        std::vector<std::vector<uint8_t>> in(4, std::vector<uint8_t>(kSamples));
        uint32_t x = 77;
        for (auto &plane : in)
            for (auto &v : plane)
                v = uint8_t((x = x * 1103515245u + 12345u) >> 24);
        out->assign(size_t(t.outputCount), std::vector<uint8_t>(kSamples, 0));
        const uint8_t *ip[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
        std::vector<uint8_t *> op;
        for (auto &plane : *out)
            op.push_back(plane.data());
        return t.Convert(ip, op.data(), kSamples) == 0;
    }

    // The refinement applied to one sample of 8-bit CMYK output (0 no ink, 255 full ink).
    void refine(uint8_t cmyk[4]) const
    {
        double in[4], out[4];
        for (int k = 0; k < 4; ++k)
            in[k] = out[k] = 1.0 - cmyk[k] / 255.0;
        TDevLinkRefinement::Refine(const_cast<TDevLinkRefinement *>(&refinement), nullptr, in, out);
        for (int k = 0; k < 4; ++k)
            cmyk[k] = uint8_t(std::lround((1.0 - out[k]) * 255.0));
    }

    TDevLinkRefinement refinement{0};
};

TEST_F(StrategyRefinedLinkTest, ARefinedStrategyConvertsByTheRefinementsCorrections)
{
    ColTransfProof plain{tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, 3};
    ColTransfProof refined{tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, 3};
    ASSERT_EQ(refined.SetDevLinkRefinementFile("more cyan"), 0);
    std::vector<std::vector<uint8_t>> a, b;
    ASSERT_TRUE(convert(plain, &a)) << plain.message;
    ASSERT_TRUE(convert(refined, &b)) << refined.message;
    EXPECT_EQ(plain.refinedCmykLink, nullptr);
    ASSERT_NE(refined.refinedCmykLink, nullptr);
    EXPECT_EQ(refined.refinedCmykLink->GetUcpl(), 1);
    EXPECT_EQ(refined.refinedCmykLink->GetSrcProc(), refined.refinedCmykLink->GetDstProc());
    ASSERT_EQ(a.size(), 4u);
    ASSERT_EQ(b.size(), 4u);
    // The refined output is the plain output corrected by the refinement, sample by sample;
    // only cyan changes, and it never loses ink.
    int more = 0;
    for (int s = 0; s < kSamples; ++s) {
        uint8_t want[4] = {a[0][size_t(s)], a[1][size_t(s)], a[2][size_t(s)], a[3][size_t(s)]};
        refine(want);
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(b[size_t(k)][size_t(s)], want[k]) << "sample " << s << " ink " << k;
        EXPECT_GE(b[0][size_t(s)], a[0][size_t(s)]);
        more += b[0][size_t(s)] > a[0][size_t(s)];
        for (int k = 1; k < 4; ++k)
            EXPECT_EQ(b[size_t(k)][size_t(s)], a[size_t(k)][size_t(s)]);
    }
    EXPECT_GT(more, kSamples / 2);
    plain.EndConvert(false);
    refined.EndConvert(false);
}

TEST_F(StrategyRefinedLinkTest, TheCacheServesLaterConversions)
{
    ColTransfProof t{tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, 3};
    ASSERT_EQ(t.SetDevLinkRefinementFile("more cyan"), 0);
    std::vector<std::vector<uint8_t>> first, again;
    ASSERT_TRUE(convert(t, &first)) << t.message;
    TProcLink *made = t.refinedCmykLink;
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(t.refinedLinkCache.size(), 1u);
    EXPECT_EQ(t.FindRefinedLink("MORE CYAN", t.GetCMYKProcLink()), made);
    t.EndConvert(false);
    // The refined link outlives the conversion and serves the next one.
    EXPECT_EQ(t.refinedCmykLink, made);
    ASSERT_TRUE(convert(t, &again)) << t.message;
    EXPECT_EQ(t.refinedCmykLink, made);
    EXPECT_EQ(t.refinedLinkCache.size(), 1u);
    EXPECT_EQ(again, first);
    t.EndConvert(false);

    // Without a refinement the strategy converts unrefined, and the cached link comes back
    // with the refinement.
    ASSERT_EQ(t.SetDevLinkRefinementFile(""), 0);
    ASSERT_TRUE(convert(t, &again)) << t.message;
    EXPECT_EQ(t.refinedCmykLink, nullptr);
    EXPECT_NE(again, first);
    t.EndConvert(false);
    ASSERT_EQ(t.SetDevLinkRefinementFile("more cyan"), 0);
    ASSERT_TRUE(convert(t, &again)) << t.message;
    EXPECT_EQ(t.refinedCmykLink, made);
    EXPECT_EQ(again, first);

    // Releasing the links empties the cache and drops the CMYK link.
    t.ReleaseLinks();
    EXPECT_TRUE(t.refinedLinkCache.empty());
    EXPECT_EQ(t.refinedCmykLink, nullptr);
    EXPECT_EQ(t.GetCMYKProcLink(), nullptr);
    EXPECT_EQ(t.convertInitialised, 0);
}

TEST_F(StrategyRefinedLinkTest, UnusableRefinementsAreIgnored)
{
    ColTransfProof plain{tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, 3};
    std::vector<std::vector<uint8_t>> a, b;
    ASSERT_TRUE(convert(plain, &a)) << plain.message;
    for (const char *file : {"three inks", "no such refinement"}) {
        SCOPED_TRACE(file);
        qxtest::ErrorCapture errors;
        ColTransfProof t{tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, 3};
        ASSERT_EQ(t.SetDevLinkRefinementFile(file), 0);
        ASSERT_TRUE(convert(t, &b)) << t.message;
        EXPECT_EQ(t.refinedCmykLink, nullptr);
        EXPECT_TRUE(t.refinedLinkCache.empty());
        EXPECT_EQ(t.message, "");
        EXPECT_EQ(b, a);
        t.EndConvert(false);
    }
    // Cache records need a link and a name.
    ColTransfProof t{tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, 3};
    EXPECT_EQ(t.AddRefinedLink("more cyan", nullptr, plain.GetCMYKProcLink()), -1);
    EXPECT_EQ(t.AddRefinedLink("", plain.GetCMYKProcLink(), plain.GetCMYKProcLink()), -1);
    EXPECT_EQ(t.FindRefinedLink("more cyan", nullptr), nullptr);
    EXPECT_EQ(t.MakeRefinedLink("more cyan", nullptr), nullptr);
    plain.EndConvert(false);
}

TEST_F(StrategyRefinedLinkTest, RefinementOfSpotColoursStillRefinesProcessInks)
{
    // With the refinement applying to spot inks too, it corrects the combined outputs; a
    // separation of process inks alone is refined all the same.
    ColTransfProof plain{tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, 3};
    ColTransfProof spots{tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, 3};
    ColTransfProof process{tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, 3};
    ASSERT_EQ(spots.SetDevLinkRefinementFile("more cyan"), 0);
    spots.devLinkRefinementSpotColors = 1;
    ASSERT_EQ(process.SetDevLinkRefinementFile("more cyan"), 0);
    std::vector<std::vector<uint8_t>> a, b, c;
    ASSERT_TRUE(convert(plain, &a)) << plain.message;
    ASSERT_TRUE(convert(spots, &b)) << spots.message;
    ASSERT_TRUE(convert(process, &c)) << process.message;
    EXPECT_NE(spots.GetRefinedOutputLink(), nullptr);
    EXPECT_EQ(process.GetRefinedOutputLink(), nullptr);
    EXPECT_NE(b, a);
    EXPECT_EQ(b, c);
    plain.EndConvert(false);
    spots.EndConvert(false);
    process.EndConvert(false);
}

TEST(RefinedDeviceLinkTest, ConvertsAtAnyScaleInPlace)
{
    qxtest::CmsTree tree;
    TProc *press = tree.fac()->GetProc("Press CMYK");
    ASSERT_NE(press, nullptr);
    std::vector<int32_t> matrix(4 * TDevLinkRefinement::kRegions, 0);
    for (int32_t k = 0; k < TDevLinkRefinement::kRegions; ++k)
        matrix[size_t(3 * TDevLinkRefinement::kRegions + k)] = -20; // less black
    TDevLinkRefinement r(matrix.data(), 0);
    ASSERT_FALSE(r.Failed());
    TProcLinkDeviceRefined link(tree.lib(), "drvxu", "refined", press, r);
    ASSERT_EQ(link.GetStatus(), 0);
    // A grey of 60 % black, then no ink, on a backwards scale (255 no ink, 0 full ink).
    uint8_t c[2] = {255, 255}, m[2] = {255, 255}, y[2] = {255, 255}, k[2] = {102, 255};
    uint8_t *planes[4] = {c, m, y, k};
    ASSERT_EQ(ConvertPlanesInPlace(&link, planes, 1, 2, 255, 0), 0);
    double in[4] = {1, 1, 1, 0.4}, out[4] = {1, 1, 1, 0.4};
    TDevLinkRefinement::Refine(&r, nullptr, in, out);
    EXPECT_LT(1.0 - out[3], 0.6);
    EXPECT_EQ(k[0], uint8_t(std::lround(255 - (1.0 - out[3]) * 255)));
    EXPECT_EQ(c[0], 255);
    EXPECT_EQ(k[1], 255); // no ink stays no ink
    EXPECT_EQ(ConvertPlanesInPlace(&link, planes, 1, 2, 7, 7), -1);
    // Without a process there is no link.
    TProcLinkDeviceRefined bad(tree.lib(), "drvxu", "bad", nullptr, r);
    EXPECT_NE(bad.GetStatus(), 0);
    tree.fac()->ReleaseProc(press);
}

// Spot inks of the book "TCS" proofed on the press process itself: no CMYK link is needed, and
// six spot inks convert in two parts (the test tree's links take at most five inks at once).
class StrategyColourMatchTest : public ::testing::Test {
protected:
    qxtest::CmsTree tree;
    std::vector<std::unique_ptr<TInk>> spots(int n)
    {
        std::vector<std::unique_ptr<TInk>> out;
        TIdb *idb = dynamic_cast<TIdb *>(tree.lib()->GetIdb());
        const char *names[] = {"TCS01", "TCS03", "TCS05", "TCS09", "TCS13", "TCS02"};
        for (int i = 0; i < n && idb; ++i)
            out.emplace_back(idb->GetInk("TCS", names[i]));
        return out;
    }
    int32_t prepare(ColTransf &t, std::vector<std::unique_ptr<TInk>> &inks)
    {
        std::vector<TInk *> p;
        for (auto &i : inks)
            p.push_back(i.get());
        return t.InitConvert(p.data(), nullptr, int32_t(p.size()), 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0,
                             nullptr, 0);
    }
};

TEST_F(StrategyColourMatchTest, AbsoluteWorkInSeveralPartsIsColourMatched)
{
    ColTransfProof t{tree.lib(), "drvxu", "Press CMYK", "Press CMYK", 1, 0, 5};
    ASSERT_FALSE(t.NeedsCMYKProcLink());
    auto inks = spots(6);
    ASSERT_EQ(inks.size(), 6u);
    ASSERT_EQ(prepare(t, inks), 0) << t.message;
    TProcLink *match = t.GetColourMatchLink();
    ASSERT_NE(match, nullptr);
    EXPECT_STREQ(match->GetProduct(), "duzori1554");
    EXPECT_EQ(match->GetIntent(), 6);
    EXPECT_EQ(match->GetSrcProc(), t.dstProc);
    EXPECT_EQ(match->GetDstProc(), t.dstProc);
    ASSERT_NE(match->GetParameters(), nullptr);
    TProcLink *reference = match->GetParameters()->GetMatchLink();
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->GetDstProc(), t.dstProc);

    // The conversion runs with it; the link goes with the conversion.
    std::vector<std::vector<uint8_t>> in(6, std::vector<uint8_t>{0, 255, 128});
    std::vector<const uint8_t *> ip;
    for (auto &p : in)
        ip.push_back(p.data());
    std::vector<std::vector<uint8_t>> out(size_t(t.outputCount), std::vector<uint8_t>(3, 7));
    std::vector<uint8_t *> op;
    for (auto &p : out)
        op.push_back(p.data());
    ASSERT_EQ(t.Convert(ip.data(), op.data(), 3), 0);
    t.EndConvert(false);
    EXPECT_EQ(t.GetColourMatchLink(), nullptr);
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : name_(name)
    {
        const char *old = std::getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    bool had_ = false;
};

TEST_F(StrategyColourMatchTest, TheColourMatchLinkKeepsTheDestinationsColours)
{
    // The six spot inks convert in two parts: TCS01 .. TCS13 in the first, TCS02 in the second.
    struct Case {
        const char *env;
        const char *first_ink_of_reference;
    } cases[] = {{nullptr, "TCS01"}, {"", "TCS01"}, {"1", "TCS02"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.env ? std::string("TCMS_COLOR_MATCH=") + c.env : std::string("unset"));
        ScopedEnv env("TCMS_COLOR_MATCH", c.env);
        ColTransfProof t{tree.lib(), "drvxu", "Press CMYK", "Press CMYK", 1, 0, 5};
        auto inks = spots(6);
        ASSERT_EQ(prepare(t, inks), 0) << t.message;
        TProcLink *match = t.GetColourMatchLink();
        ASSERT_NE(match, nullptr);
        TProcLink *reference = match->GetParameters() ? match->GetParameters()->GetMatchLink() : nullptr;
        ASSERT_NE(reference, nullptr);
        ASSERT_NE(reference->GetSrcProc(), nullptr);
        EXPECT_STREQ(reference->GetSrcProc()->GetInkName(0), c.first_ink_of_reference);

        // Colours the destination prints come back as themselves, within a small difference.
        const std::vector<std::array<uint8_t, 4>> samples = {{0, 0, 0, 0},       {255, 0, 0, 0},    {0, 255, 0, 0},
                                                             {0, 0, 255, 0},     {0, 0, 0, 255},    {128, 64, 32, 0},
                                                             {40, 160, 200, 20}, {200, 200, 60, 0}, {90, 90, 90, 90}};
        std::vector<std::vector<uint8_t>> in(4, std::vector<uint8_t>(samples.size()));
        for (size_t s = 0; s < samples.size(); ++s)
            for (size_t k = 0; k < 4; ++k)
                in[k][s] = samples[s][k];
        std::vector<std::vector<uint8_t>> out(4, std::vector<uint8_t>(samples.size(), 7));
        const uint8_t *ip[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
        uint8_t *op[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
        ASSERT_EQ(match->ConvertPlanes(ip, 1, op, 1, int32_t(samples.size())), 0);
        double worst = 0;
        for (size_t s = 0; s < samples.size(); ++s) {
            double a[4], b[4], la[3], lb[3];
            for (size_t k = 0; k < 4; ++k) {
                a[k] = 1.0 - in[k][s] / 255.0;
                b[k] = 1.0 - out[k][s] / 255.0;
            }
            ASSERT_EQ(t.dstProc->DevToLab(a, la, 0, nullptr, nullptr, nullptr, nullptr, 0), 0);
            ASSERT_EQ(t.dstProc->DevToLab(b, lb, 0, nullptr, nullptr, nullptr, nullptr, 0), 0);
            const double d = std::hypot(la[0] - lb[0], la[1] - lb[1], la[2] - lb[2]);
            worst = std::max(worst, d);
            EXPECT_LT(d, kMatchTolerance) << "sample " << s;
        }
        RecordProperty("worst_dE", std::to_string(worst));
        t.EndConvert(false);
    }
}

TEST_F(StrategyColourMatchTest, OtherWorkIsNotColourMatched)
{
    struct Case {
        int intent;
        int inks;
        const char *dst;
    } cases[] = {{3, 6, "Press CMYK"}, {5, 5, "Press CMYK"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.intent) + " " + std::to_string(c.inks) + " " + c.dst);
        ColTransfProof t{tree.lib(), "drvxu", c.dst, c.dst, 1, 0, c.intent};
        auto inks = spots(c.inks);
        ASSERT_EQ(prepare(t, inks), 0) << t.message;
        EXPECT_EQ(t.GetColourMatchLink(), nullptr);
        t.EndConvert(false);
    }
}

} // namespace
