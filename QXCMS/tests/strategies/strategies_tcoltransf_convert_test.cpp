// Conversion of ink planes through a strategy: inks passing straight into output channels (a
// proof between one ink process and itself with an extra output ink), spot inks through the
// spot-ink link and by their per-ink colour values, and the refusals of bad input.
#include "qxcms_test_util.h"

#include "reuse/reuse_error.h"

#include "idb_ink.h"
#include "tcoltransf.h"
#include "tidb.h"
#include "tcms_proc.h"
#include "tcoltransffac.h"
#include "tcorrectionpit.h"
#include "tcurvefactory.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclink.h"
#include "tproclinkfac.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

class StrategyConvertTest : public ::testing::Test {
protected:
    qxtest::CmsTree tree;
    ColTransfProof t{tree.lib(), "drvxu", "TCS Inks", "TCS Inks", 1, 0, 3};
    std::unique_ptr<TInk> ink(const char *name) { return tree.ink("TCS", name); }
};

TEST_F(StrategyConvertTest, PassThroughChannelsWithScales)
{
    ASSERT_EQ(t.AddExtraOutputInk("TCS", "TCS01", -1), 0);
    auto a = ink("TCS12"), b = ink("TCS01"), c = ink("TCS09");
    ASSERT_TRUE(a && b && c);
    TInk *inks[3] = {a.get(), b.get(), c.get()};
    // Input: 0 = no ink, 255 = full; output backwards, as for an RGB-like convention.
    ASSERT_EQ(t.InitConvert(inks, nullptr, 3, 1, 0, 255, 1, 255, 0, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), 0)
        << t.message;
    EXPECT_EQ(t.outputCount, 4);
    const uint8_t p0[2] = {0, 255}, p1[2] = {255, 51}, p2[2] = {102, 0};
    const uint8_t *in[3] = {p0, p1, p2};
    uint8_t o[4][2] = {};
    uint8_t *out[4] = {o[0], o[1], o[2], o[3]};
    ASSERT_EQ(t.Convert(in, out, 2), 0);
    // Channels: TCS09, TCS10, TCS12, then the extra output ink TCS01.
    EXPECT_EQ(o[0][0], 153);
    EXPECT_EQ(o[0][1], 255);
    EXPECT_EQ(o[1][0], 255);
    EXPECT_EQ(o[2][1], 0);
    EXPECT_EQ(o[3][0], 0);
    EXPECT_EQ(o[3][1], 204);
    EXPECT_EQ(t.EndConvert(false), 0);
    EXPECT_EQ(t.Convert(in, out, 2), -1);

    // Interleaved input and output.
    ASSERT_EQ(t.InitConvert(inks, nullptr, 3, 0, 0, 255, 4, 0, 255, 1, 0, 0, nullptr, nullptr, 0, nullptr, 0), 0);
    const uint8_t il[3] = {255, 0, 128};
    uint8_t ol[4] = {9, 9, 9, 9};
    ASSERT_EQ(t.ConvertInterleaved(il, ol, 1), 0);
    EXPECT_EQ(ol[0], 128);
    EXPECT_EQ(ol[1], 0);
    EXPECT_EQ(ol[2], 255);
    EXPECT_EQ(ol[3], 0);
    t.EndConvert(false);
}

TEST_F(StrategyConvertTest, RemovingAnExtraOutputInkThatIsNoneSucceeds)
{
    ASSERT_EQ(t.AddExtraOutputInk("TCS", "TCS01", -1), 0);
    EXPECT_EQ(t.RemoveExtraOutputInk("TCS", "TCS05"), 0);
    EXPECT_EQ(t.GetNumberOfExtraOutputInks(), 1);
    EXPECT_EQ(t.RemoveExtraOutputInk("TCS", "TCS01"), 0);
    EXPECT_EQ(t.GetNumberOfExtraOutputInks(), 0);
    EXPECT_EQ(t.RemoveExtraOutputInk("TCS", "TCS01"), 0);
}

TEST_F(StrategyConvertTest, ConversionTimeIsSummedAndReportedAtTheEnd)
{
    qxtest::ErrorCapture reports;
    const int debug = reuse_set_debug(1);
    auto a = ink("TCS12");
    ASSERT_TRUE(a);
    TInk *inks[1] = {a.get()};
    // A conversion that never converted has no time to report.
    ASSERT_EQ(t.InitConvert(inks, nullptr, 1, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), 0)
        << t.message;
    t.EndConvert(false);
    EXPECT_FALSE(reports.saw("Color Strategy Conversion took"));

    ASSERT_EQ(t.InitConvert(inks, nullptr, 1, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), 0);
    std::vector<uint8_t> plane(4096, 128);
    std::vector<std::vector<uint8_t>> o(size_t(t.outputCount), std::vector<uint8_t>(plane.size()));
    std::vector<uint8_t *> out;
    for (auto &p : o)
        out.push_back(p.data());
    const uint8_t *in[1] = {plane.data()};
    ASSERT_EQ(t.Convert(in, out.data(), int32_t(plane.size())), 0);
    const double once = t.conversionSeconds;
    EXPECT_GT(once, 0);
    ASSERT_EQ(t.Convert(in, out.data(), int32_t(plane.size())), 0);
    EXPECT_GT(t.conversionSeconds, once);
    t.EndConvert(false);
    reuse_set_debug(debug);
    EXPECT_TRUE(reports.saw("Color Strategy Conversion took"));
    EXPECT_EQ(t.conversionSeconds, 0);
}

TEST_F(StrategyConvertTest, ExtraOutputInksThatCannotBeLoadedAreReportedAndKept)
{
    qxtest::ErrorCapture reports;
    EXPECT_EQ(t.AddExtraOutputInk("TCS", "TCS01", -1, true), 0);
    EXPECT_FALSE(reports.saw("Unable to load the extra output ink"));
    EXPECT_EQ(t.AddExtraOutputInk("TCS", "NoSuchInk", 2, true), 0);
    EXPECT_TRUE(reports.saw("ColTransf::AddExtraOutputInk :Unable to load the extra output ink TCS NoSuchInk"));
    ASSERT_EQ(t.extraOutputInks.size(), 2u);
    EXPECT_EQ(t.extraOutputInks[1]->customValuesIndex, 2);
    // Without load nothing is looked up.
    EXPECT_EQ(t.AddExtraOutputInk("TCS", "NoSuchInk2", -1), 0);
    EXPECT_FALSE(reports.saw("NoSuchInk2"));
}

TEST_F(StrategyConvertTest, ARefinementThatCannotBeLoadedOnlyWarns)
{
    auto a = ink("TCS09");
    ASSERT_TRUE(a);
    TInk *inks[1] = {a.get()};
    for (const char *none : {"None", "nONe", ""}) {
        ASSERT_EQ(t.InitConvert(inks, nullptr, 1, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, none, 0, nullptr, 0), 0);
        EXPECT_EQ(t.message, "");
        t.EndConvert(false);
    }
    ASSERT_EQ(
        t.InitConvert(inks, nullptr, 1, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, "no such refinement", 0, nullptr, 0),
        0);
    EXPECT_EQ(t.message, "Profile refinement ignored - failed to load the refinement file.");
    EXPECT_EQ(t.messageIsWarning, 1);
    // Loading one on its own fails the same way, and nothing else changes.
    EXPECT_EQ(t.LoadProcessRefinement("no such refinement"), -1);
    EXPECT_EQ(t.LoadProcessRefinement(nullptr), -1);
    // The conversion goes on without it.
    const uint8_t p[2] = {0, 200};
    const uint8_t *in[1] = {p};
    uint8_t o[3][2] = {};
    uint8_t *out[3] = {o[0], o[1], o[2]};
    ASSERT_EQ(t.Convert(in, out, 2), 0);
    EXPECT_EQ(o[0][1], 200);
    t.EndConvert(false);
}

// Two input inks printed into one output channel go through the multiplying blender's 8-bit
// tables one after the other: out = X[M[N(out)][I(in)]] from no ink, with the input planes
// normalised by the input table (input 0..255) and the output by the output tables (20..230).
TEST_F(StrategyConvertTest, InksPrintedIntoOneChannelCombineThroughTheBlenderTables)
{
    auto a = ink("TCS09"), b = ink("TCS09");
    ASSERT_TRUE(a && b);
    TInk *inks[2] = {a.get(), b.get()};
    ASSERT_EQ(t.InitConvert(inks, nullptr, 2, 1, 0, 255, 1, 20, 230, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), 0)
        << t.message;
    ASSERT_EQ(t.outputCount, 3);
    std::vector<uint8_t> pa(256), pb(256);
    for (int32_t s = 0; s < 256; ++s) {
        pa[size_t(s)] = uint8_t(s);
        pb[size_t(s)] = uint8_t((s * 37 + 11) % 256);
    }
    const uint8_t *in[2] = {pa.data(), pb.data()};
    std::vector<std::vector<uint8_t>> o(3, std::vector<uint8_t>(256, 99));
    uint8_t *out[3] = {o[0].data(), o[1].data(), o[2].data()};
    ASSERT_EQ(t.Convert(in, out, 256), 0);

    TProcLinkMulBlender ref(1, 20, 230, 0, 255, TProcLinkMulBlender::MakeMultiplyTable());
    const uint8_t *N = ref.output_normal(), *X = ref.output_expand(), *I = ref.input_remap();
    const uint8_t *const *M = ref.multiplication();
    int32_t differing = 0;
    for (int32_t s = 0; s < 256; ++s) {
        uint8_t want = 20;
        want = X[M[N[want]][I[pa[size_t(s)]]]];
        want = X[M[N[want]][I[pb[size_t(s)]]]];
        EXPECT_EQ(o[0][size_t(s)], want) << "sample " << s;
        differing += o[0][size_t(s)] != want;
        // The other channels receive no ink.
        EXPECT_EQ(o[1][size_t(s)], 20);
        EXPECT_EQ(o[2][size_t(s)], 20);
    }
    EXPECT_EQ(differing, 0);
    t.EndConvert(false);
}

// The blenders of a prepared conversion: one into the outputs at the conversion's scales, and one
// more (input scale on both sides) only when several inputs feed one channel of the CMYK link.
TEST(StrategyBlenders, APreparedConversionHoldsItsBlenders)
{
    qxtest::CmsTree tree;
    TProc *offset = tree.fac()->GetProc("Offset CMYK");
    ASSERT_NE(offset, nullptr);
    std::vector<std::unique_ptr<TInk>> process;
    for (int32_t k = 0; k < 4; ++k)
        process.emplace_back(new TInk(tree.lib(), offset->GetInkName(k), offset->GetInkBook(k), 0));
    std::unique_ptr<TInk> second_cyan(new TInk(tree.lib(), offset->GetInkName(0), offset->GetInkBook(0), 0));
    tree.fac()->ReleaseProc(offset);

    ColTransfProof t{tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, 3};
    EXPECT_EQ(t.GetMainBlender(), nullptr);
    TInk *four[4] = {process[0].get(), process[1].get(), process[2].get(), process[3].get()};
    ASSERT_EQ(t.InitConvert(four, nullptr, 4, 1, 0, 255, 1, 255, 0, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), 0)
        << t.message;
    const TProcLinkMulBlender *main = t.GetMainBlender();
    ASSERT_NE(main, nullptr);
    TProcLinkMulBlender want(1, 255, 0, 0, 255, TProcLinkMulBlender::MakeMultiplyTable());
    EXPECT_TRUE(std::equal(main->output_normal(), main->output_normal() + 256, want.output_normal()));
    EXPECT_TRUE(std::equal(main->input_remap(), main->input_remap() + 256, want.input_remap()));
    // The rows of the shared multiplication table.
    EXPECT_EQ(main->multiplication()[7], TProcLinkMulBlender::MakeMultiplyTable()[7]);
    EXPECT_EQ(t.GetProcessMixBlender(), nullptr);
    t.EndConvert(false);
    EXPECT_EQ(t.GetMainBlender(), nullptr);

    // Two cyan inputs: both are printed into the cyan channel of the CMYK link.
    TInk *five[5] = {process[0].get(), process[1].get(), process[2].get(), process[3].get(), second_cyan.get()};
    ASSERT_EQ(t.InitConvert(five, nullptr, 5, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), 0)
        << t.message;
    const TProcLinkMulBlender *mix = t.GetProcessMixBlender();
    ASSERT_NE(mix, nullptr);
    EXPECT_EQ(mix->output_normal()[0], 255);
    EXPECT_EQ(mix->output_normal()[255], 0);
    const uint8_t c1[2] = {128, 0}, c2[2] = {128, 200}, none[2] = {0, 0};
    const uint8_t *in[5] = {c1, none, none, none, c2};
    uint8_t o[4][2] = {};
    uint8_t *out[4] = {o[0], o[1], o[2], o[3]};
    ASSERT_EQ(t.Convert(in, out, 2), 0);
    // The link sees the two cyans printed over each other.
    const uint8_t *const *M = TProcLinkMulBlender::MakeMultiplyTable();
    const uint8_t mixed[2] = {uint8_t(255 - M[255 - 128][255 - 128]), uint8_t(255 - M[255][255 - 200])};
    const uint8_t *lin[4] = {mixed, none, none, none};
    uint8_t lo[4][2] = {};
    uint8_t *lp[4] = {lo[0], lo[1], lo[2], lo[3]};
    ASSERT_EQ(t.GetCMYKProcLink()->ConvertPlanes(lin, 1, lp, 1, 2), 0);
    for (int j = 0; j < 4; ++j)
        for (int s = 0; s < 2; ++s)
            EXPECT_EQ(o[j][s], lo[j][s]) << "ink " << j << " sample " << s;
    t.EndConvert(false);
}

// Reloading a strategy resets it: nothing of a prepared conversion or of its CMYK link is kept,
// and the sample scale is back at 0 and 255.
TEST(StrategyReset, ReloadingDropsTheConversionAndItsLinks)
{
    qxtest::CmsTree tree;
    TProc *offset = tree.fac()->GetProc("Offset CMYK");
    ASSERT_NE(offset, nullptr);
    std::vector<std::unique_ptr<TInk>> process;
    for (int32_t k = 0; k < 4; ++k)
        process.emplace_back(new TInk(tree.lib(), offset->GetInkName(k), offset->GetInkBook(k), 0));
    tree.fac()->ReleaseProc(offset);
    ColTransfProof t{tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, 3};
    TInk *four[4] = {process[0].get(), process[1].get(), process[2].get(), process[3].get()};
    ASSERT_EQ(t.InitConvert(four, nullptr, 4, 1, 10, 250, 1, 240, 5, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), 0)
        << t.message;
    ASSERT_NE(t.GetCMYKProcLink(), nullptr);
    ASSERT_NE(t.GetMainBlender(), nullptr);
    ASSERT_EQ(t.Reload(nullptr), 0);
    EXPECT_EQ(t.convertInitialised, 0);
    EXPECT_EQ(t.GetMainBlender(), nullptr);
    EXPECT_EQ(t.GetCMYKProcLink(), nullptr);
    EXPECT_EQ(t.inputInkCount, 0);
    EXPECT_EQ(t.outputCount, 0);
    EXPECT_EQ(t.inputZero, 0);
    EXPECT_EQ(t.inputFull, 255);
    EXPECT_EQ(t.outputZero, 0);
    EXPECT_EQ(t.outputFull, 255);
}

TEST_F(StrategyConvertTest, MissingInksAndBadScalesAreRefused)
{
    qxtest::ErrorCapture errors;
    TInk *missing[1] = {nullptr};
    EXPECT_EQ(t.InitConvert(missing, nullptr, 1, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), -1);
    EXPECT_EQ(t.message, "Error in ColTransf::InitConvert : strategy . Could not load ink nr 0");
    t.EndConvert(false);
    auto a = ink("TCS09");
    ASSERT_TRUE(a);
    TInk *inks[1] = {a.get()};
    // Equal ends of a scale cannot tell ink from no ink.
    EXPECT_EQ(t.InitConvert(inks, nullptr, 1, 1, 7, 7, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), -1);
    EXPECT_EQ(t.InitConvert(inks, nullptr, 1, 0, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), -1);
    t.EndConvert(false);
    const uint8_t p[1] = {1};
    const uint8_t *in[1] = {p};
    uint8_t o[3];
    uint8_t *out[3] = {o, o + 1, o + 2};
    EXPECT_EQ(t.Convert(in, out, 1), -1);
}

} // namespace

namespace {

// Spot inks of the book "TCS" (colours given by reflectance spectra) proofed from the offset
// process on the press process: process inks go through the CMYK device link, spot inks
// through the spot-ink link or by their own colour values.
class StrategySpotConvertTest : public ::testing::Test {
protected:
    qxtest::CmsTree tree;
    TIdb *idb() { return dynamic_cast<TIdb *>(tree.lib()->GetIdb()); }
    std::unique_ptr<TInk> ink(const char *book, const char *name)
    {
        return std::unique_ptr<TInk>(idb() ? idb()->GetInk(book, name) : nullptr);
    }
    // Converts one ink at the given input codes (0 no ink .. 255 full ink); out[j][s].
    static bool convert_one(ColTransf &t, TInk *ink, const std::vector<uint8_t> &codes,
                            std::vector<std::vector<uint8_t>> *out)
    {
        TInk *inks[1] = {ink};
        if (t.InitConvert(inks, nullptr, 1, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0) != 0)
            return false;
        out->assign(size_t(t.outputCount), std::vector<uint8_t>(codes.size(), 7));
        std::vector<uint8_t *> op;
        for (auto &p : *out)
            op.push_back(p.data());
        const uint8_t *ip[1] = {codes.data()};
        const bool ok = t.Convert(ip, op.data(), int32_t(codes.size())) == 0;
        t.EndConvert(false);
        return ok;
    }
    // The files of the library's tree, sorted.
    std::vector<std::string> files_of_tree() const
    {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::recursive_directory_iterator(tree.root))
            if (e.is_regular_file())
                names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // CIELAB of 8-bit CMYK output through a process, relative to its paper (intent 3) or
    // absolute (intent 5).
    static bool lab_of(TProc *p, const std::vector<std::vector<uint8_t>> &out, size_t s, double lab[3],
                       int32_t intent = 3)
    {
        double v[4];
        for (size_t k = 0; k < 4; ++k)
            v[k] = 1.0 - out[k][s] / 255.0;
        return p->DevToLab(v, lab, intent, nullptr, nullptr, nullptr, nullptr, 0) == 0;
    }
};

TEST_F(StrategySpotConvertTest, SpectralSpotInksReachTheirGamutMappedColour)
{
    TProc *press = tree.fac()->GetProc("Press CMYK");
    ASSERT_NE(press, nullptr);
    for (int32_t intent : {5, 3})
        for (const char *name : {"TCS05", "TCS03", "TCS13"}) {
            SCOPED_TRACE(std::string(name) + " intent " + std::to_string(intent));
            ColTransfProof t{tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, intent};
            auto spot = ink("TCS", name);
            ASSERT_TRUE(spot);
            std::vector<std::vector<uint8_t>> out;
            ASSERT_TRUE(convert_one(t, spot.get(), {0, 64, 128, 192, 255}, &out)) << t.message;
            ASSERT_EQ(out.size(), 4u);
            // No ink leaves the paper of the source as the CMYK link renders it; more ink never
            // takes ink away.
            TProcLink *link = t.GetCMYKProcLink();
            ASSERT_NE(link, nullptr);
            const uint8_t none[4] = {0, 0, 0, 0};
            const uint8_t *np[4] = {&none[0], &none[1], &none[2], &none[3]};
            uint8_t paper[4] = {};
            uint8_t *pp[4] = {&paper[0], &paper[1], &paper[2], &paper[3]};
            ASSERT_EQ(link->ConvertPlanes(np, 1, pp, 1, 1), 0);
            for (size_t k = 0; k < 4; ++k) {
                EXPECT_EQ(out[k][0], paper[k]) << "ink " << k;
                for (size_t s = 1; s < 5; ++s)
                    EXPECT_GE(out[k][s] + 2, out[k][s - 1]) << "ink " << k << " sample " << s;
            }
            double want[3], got[3], percent[4];
            ASSERT_EQ(t.InkLab(spot.get(), want), 0);
            ASSERT_TRUE(lab_of(press, out, 4, got, intent));
            // The nearest colour the press can print, and the spot's distance from it: relative
            // to its paper, or for the absolute intent absolute (the press's own absolute
            // inversion and its absolute colour of the result).
            double gamut = press->FindSmallestDeltaE(want, 1, 0, percent, nullptr);
            ASSERT_LT(gamut, 1000000);
            if (intent == 5) {
                double v[4], back[3];
                ASSERT_EQ(TCMS_ProcLabToDev(press, 0, want, v, nullptr, nullptr, 0, nullptr, 1, nullptr, 0, 0, 0), 0);
                ASSERT_EQ(TCMS_ProcDevToLab(press, 0, v, back, nullptr, 1, nullptr), 0);
                gamut = std::hypot(back[0] - want[0], back[1] - want[1], back[2] - want[2]);
            }
            const double d = std::hypot(got[0] - want[0], got[1] - want[1], got[2] - want[2]);
            RecordProperty(std::string(name) + "_" + std::to_string(intent) + "_dE", std::to_string(d));
            RecordProperty(std::string(name) + "_" + std::to_string(intent) + "_gamut", std::to_string(gamut));
            EXPECT_LE(d, gamut + 4.0) << "gamut distance " << gamut;
        }
    tree.fac()->ReleaseProc(press);
}

TEST_F(StrategySpotConvertTest, SpotAndProcessInksCombineAsPrinted)
{
    ColTransfProof t{tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, 3};
    // The process inks as the source process names them.
    TProc *offset = tree.fac()->GetProc("Offset CMYK");
    ASSERT_NE(offset, nullptr);
    std::vector<std::unique_ptr<TInk>> process;
    for (int32_t k = 0; k < 4; ++k)
        process.emplace_back(new TInk(tree.lib(), offset->GetInkName(k), offset->GetInkBook(k), 0));
    tree.fac()->ReleaseProc(offset);
    auto spot = ink("TCS", "TCS05");
    ASSERT_TRUE(spot);
    TInk *inks[5] = {process[0].get(), process[1].get(), process[2].get(), process[3].get(), spot.get()};
    ASSERT_EQ(t.InitConvert(inks, nullptr, 5, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), 0)
        << t.message;
    ASSERT_EQ(t.outputCount, 4);
    // Samples: process inks alone, the spot alone, both.
    const uint8_t pc[3] = {200, 0, 200}, pm[3] = {40, 0, 40}, py[3] = {90, 0, 90}, pk[3] = {10, 0, 10},
                  ps[3] = {0, 255, 255};
    const uint8_t *in[5] = {pc, pm, py, pk, ps};
    uint8_t o[4][3] = {};
    uint8_t *out[4] = {o[0], o[1], o[2], o[3]};
    ASSERT_EQ(t.Convert(in, out, 3), 0) << t.message;
    // Process inks alone: exactly the CMYK link's output.
    TProcLink *link = t.GetCMYKProcLink();
    ASSERT_NE(link, nullptr);
    uint8_t lo[4] = {};
    uint8_t *lp[4] = {&lo[0], &lo[1], &lo[2], &lo[3]};
    ASSERT_EQ(link->ConvertPlanes(in, 1, lp, 1, 1), 0);
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(o[j][0], lo[j]) << "ink " << j;
    // Both: each channel prints the two inks over each other (transmissions multiply); the
    // spot alone was printed over the paper the link makes of no process ink.
    const uint8_t none[4] = {0, 0, 0, 0};
    const uint8_t *np[4] = {&none[0], &none[1], &none[2], &none[3]};
    ASSERT_EQ(link->ConvertPlanes(np, 1, lp, 1, 1), 0);
    for (int j = 0; j < 4; ++j) {
        const double tp = 1 - o[j][0] / 255.0, ts = (1 - o[j][1] / 255.0) / (1 - lo[j] / 255.0);
        EXPECT_NEAR(o[j][2], 255 * (1 - tp * ts), 1.5) << "ink " << j;
    }
    t.EndConvert(false);
}

TEST_F(StrategySpotConvertTest, AnOpaqueSpotInkCoversTheProcessInks)
{
    ColTransfProof t{tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, 3};
    TProc *offset = tree.fac()->GetProc("Offset CMYK");
    ASSERT_NE(offset, nullptr);
    std::vector<std::unique_ptr<TInk>> process;
    for (int32_t k = 0; k < 4; ++k)
        process.emplace_back(new TInk(tree.lib(), offset->GetInkName(k), offset->GetInkBook(k), 0));
    tree.fac()->ReleaseProc(offset);
    auto spot = ink("TCS", "TCS13");
    ASSERT_TRUE(spot);
    TInk *inks[5] = {process[0].get(), process[1].get(), process[2].get(), process[3].get(), spot.get()};
    // The spot ink is printed last, fully opaque.
    const double opacity[5] = {0, 0, 0, 0, 1.0};
    ASSERT_EQ(t.InitConvert(inks, opacity, 5, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), 0)
        << t.message;
    // Samples: the spot alone, the spot over full cyan, half the spot over full cyan.
    const uint8_t pc[3] = {0, 255, 255}, none[3] = {0, 0, 0}, ps[3] = {255, 255, 128};
    const uint8_t *in[5] = {pc, none, none, none, ps};
    uint8_t o[4][3] = {};
    uint8_t *out[4] = {o[0], o[1], o[2], o[3]};
    ASSERT_EQ(t.Convert(in, out, 3), 0) << t.message;
    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(o[j][1], o[j][0], 1) << "ink " << j;
    // Half of the opaque ink lets half of the cyan through.
    EXPECT_GT(o[0][2], o[0][0] / 2);
    t.EndConvert(false);
}

TEST_F(StrategySpotConvertTest, PerInkMethodsGiveTheirValues)
{
    ColTransf *t = tree.lib()->GetColTransfFac()->GetColTransf("Spot inks to CMYK", true);
    ASSERT_NE(t, nullptr);
    // "Custom Values" of TCS09: 0, 60, 90 and 10 percent at full ink, scaled by the ink.
    auto a = ink("TCS", "TCS09");
    ASSERT_TRUE(a);
    std::vector<std::vector<uint8_t>> out;
    ASSERT_TRUE(convert_one(*t, a.get(), {0, 128, 255}, &out)) << t->message;
    ASSERT_EQ(out.size(), 4u);
    const int full[4] = {0, 153, 230, 26};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(out[k][0], 0) << "ink " << k;
        EXPECT_EQ(out[k][2], full[k]) << "ink " << k;
        EXPECT_EQ(out[k][1], int(full[k] * (1 - 127.0 / 255))) << "ink " << k;
    }
    // Printed fully opaque over cyan, the custom values replace what lies below.
    {
        TProc *offset = tree.fac()->GetProc("Offset CMYK");
        ASSERT_NE(offset, nullptr);
        std::unique_ptr<TInk> cyan(new TInk(tree.lib(), offset->GetInkName(0), offset->GetInkBook(0), 0));
        tree.fac()->ReleaseProc(offset);
        TInk *inks[2] = {cyan.get(), a.get()};
        const double opacity[2] = {0, 1.0};
        ASSERT_EQ(t->InitConvert(inks, opacity, 2, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), 0)
            << t->message;
        const uint8_t pc[2] = {255, 255}, pa[2] = {0, 255};
        const uint8_t *in[2] = {pc, pa};
        uint8_t o[4][2] = {};
        uint8_t *op[4] = {o[0], o[1], o[2], o[3]};
        ASSERT_EQ(t->Convert(in, op, 2), 0);
        EXPECT_EQ(o[0][0], 255); // cyan alone
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ(o[k][1], full[k]) << "ink " << k;
        t->EndConvert(false);
    }
    // "Smallest CIELAB Delta E" of TCS12: the process's nearest colour.
    ASSERT_EQ(t->AdvItemAdd(-1, "TCS12", "TCS", 9, 0, nullptr, nullptr), 0) << t->message;
    auto b = ink("TCS", "TCS12");
    ASSERT_TRUE(b);
    ASSERT_TRUE(convert_one(*t, b.get(), {255}, &out)) << t->message;
    TProc *offset = tree.fac()->GetProc("Offset CMYK");
    ASSERT_NE(offset, nullptr);
    double want[3], got[3], percent[4];
    ASSERT_EQ(t->InkLab(b.get(), want), 0);
    const double nearest = offset->FindSmallestDeltaE(want, 1, 0, percent, nullptr);
    ASSERT_TRUE(lab_of(offset, out, 0, got));
    EXPECT_LE(std::hypot(got[0] - want[0], got[1] - want[1], got[2] - want[2]), nearest + 1.5);
    // "Do not Proof": the ink leaves no trace.
    ASSERT_EQ(t->AdvItemAdd(-1, "TCS05", "TCS", 8, 0, nullptr, nullptr), 0) << t->message;
    auto d = ink("TCS", "TCS05");
    ASSERT_TRUE(convert_one(*t, d.get(), {255}, &out)) << t->message;
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(out[k][0], 0);
    tree.fac()->ReleaseProc(offset);
    tree.lib()->GetColTransfFac()->ReleaseColTransf(t);
}

TEST_F(StrategySpotConvertTest, SmallestDeltaEOfAnInkNotMatchedAsASolid)
{
    ColTransf *t = tree.lib()->GetColTransfFac()->GetColTransf("Spot inks to CMYK", true);
    ASSERT_NE(t, nullptr);
    TProcLinkFac *links = tree.lib()->GetProcLinkFac();
    ASSERT_NE(links, nullptr);
    TProc *offset = tree.fac()->GetProc("Offset CMYK");
    ASSERT_NE(offset, nullptr);
    for (const char *name : {"TCS12", "TCS05", "TCS03"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(t->AdvItemAdd(-1, name, "TCS", 9, 0, nullptr, nullptr), 0) << t->message;
        auto spot = ink("TCS", name);
        ASSERT_TRUE(spot);
        std::vector<std::vector<uint8_t>> out;
        // Matched as a solid first: the links a conversion keeps are made then.
        ASSERT_EQ(t->SetMatchInksOrSolids(1), 0);
        ASSERT_TRUE(convert_one(*t, spot.get(), {255}, &out)) << t->message;
        const int32_t kept = links->Count();
        const std::vector<std::string> files = files_of_tree();
        ASSERT_EQ(t->SetMatchInksOrSolids(0), 0);
        ASSERT_TRUE(convert_one(*t, spot.get(), {0, 255}, &out)) << t->message;
        ASSERT_EQ(out.size(), 4u);
        // The temporary link of the search's start is gone again, listed and on disk.
        EXPECT_EQ(links->Count(), kept);
        EXPECT_EQ(files_of_tree(), files);
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ(out[k][0], 0) << "ink " << k;
        // The ink printed on its paper, and the nearest colour the process can print.
        const bool paper = t->renderingIntent != 5;
        double want[3], got[3], percent[4];
        ASSERT_EQ(t->InkLab(spot.get(), paper, want), 0);
        const double nearest = offset->FindSmallestDeltaE(want, paper, 0, percent, nullptr);
        ASSERT_LT(nearest, 1000000);
        ASSERT_TRUE(lab_of(offset, out, 1, got));
        const double d = std::hypot(got[0] - want[0], got[1] - want[1], got[2] - want[2]);
        RecordProperty(std::string(name) + "_dE", std::to_string(d));
        EXPECT_LE(d, nearest + 1.5);
    }
    tree.fac()->ReleaseProc(offset);
    tree.lib()->GetColTransfFac()->ReleaseColTransf(t);
}

TEST_F(StrategySpotConvertTest, SmallestDeltaEOfAnInkWithoutColourFails)
{
    ColTransf *t = tree.lib()->GetColTransfFac()->GetColTransf("Spot inks to CMYK", true);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->AdvItemAdd(-1, "NoSuchInk", "TCS", 9, 0, nullptr, nullptr), 0) << t->message;
    TInk bare(tree.lib(), "NoSuchInk", "TCS", 0);
    TProcLinkFac *links = tree.lib()->GetProcLinkFac();
    const int32_t kept = links->Count();
    std::vector<std::vector<uint8_t>> out;
    qxtest::ErrorCapture errors;
    // Not matched as a solid, the ink process of the search's start cannot be made; matched
    // as one, the ink has no colour to search for.
    const struct {
        int32_t match;
        const char *message;
    } cases[] = {{0, "Error creating source profile for smallest dE algorithm"},
                 {1, "Error creating baseline for smallest dE algorithm"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.match);
        ASSERT_EQ(t->SetMatchInksOrSolids(c.match), 0);
        EXPECT_FALSE(convert_one(*t, &bare, {255}, &out));
        EXPECT_EQ(t->message, c.message);
        EXPECT_EQ(links->Count(), kept);
    }
    tree.lib()->GetColTransfFac()->ReleaseColTransf(t);
}

TEST_F(StrategySpotConvertTest, MappedInkToAMissingInkFails)
{
    ColTransfProof t{tree.lib(), "drvxu", "Offset CMYK", "Offset CMYK", 1, 0, 3};
    ASSERT_EQ(t.AddInkMapping("TCS", "TCS05", "TCS", "NoSuchInk"), 0);
    auto a = ink("TCS", "TCS05");
    ASSERT_TRUE(a);
    std::vector<std::vector<uint8_t>> out;
    qxtest::ErrorCapture errors;
    EXPECT_FALSE(convert_one(t, a.get(), {255}, &out));
    EXPECT_EQ(t.message, "ColTransf::DoInkMap :Unable to load the mapped output ink TCS NoSuchInk");
}

TEST_F(StrategySpotConvertTest, MappedInksAreReportedToTheDebugReport)
{
    ColTransfProof t{tree.lib(), "drvxu", "Offset CMYK", "Offset CMYK", 1, 0, 3};
    ASSERT_EQ(t.AddInkMapping("TCS", "TCS05", "TCS", "TCS01"), 0);
    auto a = ink("TCS", "TCS05");
    ASSERT_TRUE(a);
    std::vector<std::vector<uint8_t>> out;
    qxtest::ErrorCapture reports;
    const int debug = reuse_set_debug(1);
    EXPECT_TRUE(convert_one(t, a.get(), {255}, &out)) << t.message;
    reuse_set_debug(debug);
    EXPECT_TRUE(reports.saw("Ink Mapping : The ink 'TCS TCS05' is mapped to :'TCS TCS01'"));
}

} // namespace

namespace {

// Dot-gain and tuning curves in a conversion: a curve file in the library's curve folder shapes
// the inks it is given for (input side) and the output channels it is given for (output side).
class StrategyCurveConvertTest : public ::testing::Test {
protected:
    qxtest::CmsTree tree{{.open = false}};
    ColTransfProof *t = nullptr;
    std::unique_ptr<ColTransfProof> owned;
    std::unique_ptr<TInk> a, b;
    bool ready = false;
    void SetUp() override
    {
        // The curve folder lies beside the colour-database tree.
        const std::string dgc = tree.dir / "qx_data_dgc_v010";
        std::filesystem::create_directories(dgc);
        std::filesystem::copy_file(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata/r/pit/offset_coated.dgc",
                                   dgc + "/offset_coated.dgc");
        tree.open();
        owned = std::make_unique<ColTransfProof>(tree.lib(), "drvxu", "TCS Inks", "TCS Inks", 1, 0, 3);
        t = owned.get();
        TIdb *idb = dynamic_cast<TIdb *>(tree.lib()->GetIdb());
        a.reset(idb ? idb->GetInk("TCS", "TCS09") : nullptr);
        b.reset(idb ? idb->GetInk("TCS", "TCS10") : nullptr);
        ready = a && b && t->CurveFileReadable("offset_coated");
    }
    // The curve's value in percent at an 8-bit code.
    double curve(int code)
    {
        const double in = 100.0 * code / 255.0;
        double out = -1;
        tree.lib()->GetCurveFactory()->TCMS_DGCConvert("offset_coated", &in, &out, 1);
        return out;
    }
    // Converts the two inks at the codes; out[channel][sample].
    bool run(const std::vector<uint8_t> &ca, const std::vector<uint8_t> &cb, std::vector<std::vector<uint8_t>> *out)
    {
        TInk *inks[2] = {a.get(), b.get()};
        if (t->InitConvert(inks, nullptr, 2, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0) != 0)
            return false;
        out->assign(size_t(t->outputCount), std::vector<uint8_t>(ca.size()));
        std::vector<uint8_t *> op;
        for (auto &p : *out)
            op.push_back(p.data());
        const uint8_t *ip[2] = {ca.data(), cb.data()};
        const bool ok = t->Convert(ip, op.data(), int32_t(ca.size())) == 0;
        t->EndConvert(false);
        return ok;
    }
};

TEST_F(StrategyCurveConvertTest, CurveListsAndFilesThatDoNotReadAsCurves)
{
    ASSERT_TRUE(ready);
    // A file of the curve's name that is no dot-gain curve counts as missing.
    std::ofstream(tree.dir / "qx_data_dgc_v010/damaged.dgc") << "not a curve\n";
    EXPECT_TRUE(t->CurveFileReadable("offset_coated"));
    EXPECT_FALSE(t->CurveFileReadable("damaged"));
    EXPECT_EQ(t->GetUseOptimizedDGCs(), 1);
    t->SetUseOptimizedDGCs(0);
    EXPECT_EQ(t->GetUseOptimizedDGCs(), 0);
    t->SetGeneralDGC("damaged");
    EXPECT_STREQ(t->GetGeneralDGC(), "damaged");
    ASSERT_EQ(t->AddInkBasedDGC("TCS", "TCS09", "offset_coated"), 0);
    EXPECT_EQ(t->GetMissingDGCFiles(), std::vector<std::string>{"damaged"});
    t->SetGeneralDGC("");
    EXPECT_TRUE(t->GetMissingDGCFiles().empty());

    EXPECT_EQ(t->GetNumberOfTuningCurves(), 0);
    ASSERT_EQ(t->AddTuningCurve("TCS", "TCS10", "offset_coated"), 0);
    ASSERT_EQ(t->AddTuningCurve("TCS", "TCS12", "damaged"), 0);
    ASSERT_EQ(t->AddTuningCurve("tcs", "tcs10", "damaged"), 0); // the same ink: replaced
    ASSERT_EQ(t->GetNumberOfTuningCurves(), 2);
    std::string book, ink, curve;
    ASSERT_EQ(t->GetTuningCurve(0, &book, &ink, &curve), 0);
    EXPECT_EQ(book + "/" + ink + "/" + curve, "tcs/tcs10/damaged");
    EXPECT_EQ(t->GetTuningCurve(2, &book, &ink, &curve), -1);
    EXPECT_EQ(book + ink + curve, "");
    EXPECT_EQ(t->GetMissingTuningCurveFiles(), (std::vector<std::string>{"damaged", "damaged"}));
    t->ClearTuningCurves();
    EXPECT_EQ(t->GetNumberOfTuningCurves(), 0);
}

TEST_F(StrategyCurveConvertTest, AnInkShapedByItsCurveIsNotPassedThrough)
{
    ASSERT_TRUE(ready);
    TInk *inks[2] = {a.get(), b.get()};
    const int32_t first[2] = {1, 0}, second[2] = {0, 1};
    ASSERT_EQ(t->InitConvert(inks, nullptr, 2, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), 0)
        << t->message;
    EXPECT_EQ(t->AnyInkNeedsConversion(first), 0);
    EXPECT_EQ(t->AnyInkNeedsConversion(second), 0);
    t->EndConvert(false);
    // With a dot-gain curve TCS09 goes through its curve; TCS10 still passes straight through.
    ASSERT_EQ(t->AddInkBasedDGC("TCS", "TCS09", "offset_coated"), 0);
    ASSERT_EQ(t->InitConvert(inks, nullptr, 2, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), 0)
        << t->message;
    EXPECT_EQ(t->AnyInkNeedsConversion(first), 1);
    EXPECT_EQ(t->AnyInkNeedsConversion(second), 0);
    t->EndConvert(false);
    // A tuning curve on a destination channel reshapes every input.
    ASSERT_EQ(t->ClearDGCs(), 0);
    t->AddTuningCurve("TCS", "TCS12", "offset_coated");
    ASSERT_EQ(t->InitConvert(inks, nullptr, 2, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), 0)
        << t->message;
    EXPECT_EQ(t->AnyInkNeedsConversion(second), 1);
    t->EndConvert(false);
}

TEST_F(StrategyCurveConvertTest, DotGainOnInputsAndTuningOnOutputs)
{
    ASSERT_TRUE(ready);
    const std::vector<uint8_t> codes = {0, 26, 64, 128, 191, 255};
    std::vector<std::vector<uint8_t>> out;
    // Without curves the inks pass straight into their channels (TCS09, TCS10, TCS12).
    ASSERT_TRUE(run(codes, codes, &out)) << t->message;
    EXPECT_EQ(out[0], codes);
    EXPECT_EQ(out[1], codes);
    // A dot-gain curve for TCS09 shapes its input; TCS10 has none.
    ASSERT_EQ(t->AddInkBasedDGC("TCS", "TCS09", "offset_coated"), 0);
    TInk *inks[2] = {a.get(), b.get()};
    ASSERT_EQ(t->InitConvert(inks, nullptr, 2, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), 0);
    EXPECT_TRUE(t->ConversionUsesCurves());
    t->EndConvert(false);
    EXPECT_FALSE(t->ConversionUsesCurves());
    ASSERT_TRUE(run(codes, codes, &out)) << t->message;
    bool changed = false;
    for (size_t s = 0; s < codes.size(); ++s) {
        EXPECT_EQ(out[0][s], int(255 * curve(codes[s]) / 100)) << "code " << int(codes[s]);
        changed = changed || out[0][s] != codes[s];
    }
    EXPECT_TRUE(changed);
    EXPECT_EQ(out[1], codes);
    // A tuning curve for the TCS10 channel shapes that output.
    ASSERT_EQ(t->ClearDGCs(), 0);
    t->AddTuningCurve("TCS", "TCS10", "offset_coated");
    ASSERT_TRUE(run(codes, codes, &out)) << t->message;
    EXPECT_EQ(out[0], codes);
    for (size_t s = 0; s < codes.size(); ++s)
        EXPECT_EQ(out[1][s], int(255 * curve(codes[s]) / 100)) << "code " << int(codes[s]);
    // A curve that cannot be read stops the preparation.
    t->AddTuningCurve("TCS", "TCS12", "no such curve");
    qxtest::ErrorCapture errors;
    EXPECT_FALSE(run(codes, codes, &out));
    EXPECT_EQ(t->message,
              "Error in ColTransf::InitConvert : strategy . Tuning Curve could not be loaded for TCS TCS12");
}

TEST_F(StrategyCurveConvertTest, TheCurveReadWhenItWasSetShapesTheConversion)
{
    ASSERT_TRUE(ready);
    const std::vector<uint8_t> codes = {0, 26, 64, 128, 191, 255};
    std::vector<std::vector<uint8_t>> expected, out;
    const std::string dgc = tree.dir / "qx_data_dgc_v010";
    std::filesystem::copy_file(dgc + "/offset_coated.dgc", dgc + "/later.dgc");
    ASSERT_EQ(t->AddInkBasedDGC("TCS", "TCS09", "later"), 0);
    ASSERT_EQ(t->AddTuningCurve("TCS", "TCS10", "later"), 0);
    ASSERT_TRUE(run(codes, codes, &expected)) << t->message;
    // The file goes after the curves were set: the strategy keeps what it read then, and
    // only the missing-file queries see the change.
    std::filesystem::remove(dgc + "/later.dgc");
    EXPECT_EQ(t->GetMissingDGCFiles(), std::vector<std::string>{"later"});
    EXPECT_EQ(t->GetMissingTuningCurveFiles(), std::vector<std::string>{"later"});
    ASSERT_TRUE(run(codes, codes, &out)) << t->message;
    EXPECT_EQ(out, expected);
    for (size_t s = 0; s < codes.size(); ++s) {
        EXPECT_EQ(out[0][s], int(255 * curve(codes[s]) / 100)) << "code " << int(codes[s]);
        EXPECT_EQ(out[1][s], int(255 * curve(codes[s]) / 100)) << "code " << int(codes[s]);
    }
    // Set again now, the curve cannot be read: the preparation stops.
    ASSERT_EQ(t->AddInkBasedDGC("TCS", "TCS09", "later"), 0);
    qxtest::ErrorCapture errors;
    EXPECT_FALSE(run(codes, codes, &out));
    EXPECT_EQ(t->message, "Error in ColTransf::InitConvert : strategy . Dgc file could not be loaded for TCS TCS09");
}

} // namespace
