// The background separation of absolute rendering: the CMYK device link renders "no ink" of the
// source as its paper; spot inks printed on it leave the paper where they print no ink and
// replace it where they cover it, instead of adding a paper of their own.
#include "qxcms_test_util.h"

#include "idb_ink.h"
#include "tcoltransf.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

class StrategyBackgroundTest : public ::testing::Test {
protected:
    qxtest::CmsTree tree;
    std::unique_ptr<TInk> ink(const char *name) { return tree.ink("TCS", name); }
    // The paper of the source as the strategy's CMYK link renders it.
    static std::vector<uint8_t> paper(ColTransf &t)
    {
        TProcLink *link = t.GetCMYKProcLink();
        const uint8_t none[4] = {0, 0, 0, 0};
        const uint8_t *np[4] = {&none[0], &none[1], &none[2], &none[3]};
        std::vector<uint8_t> p(4, 0);
        uint8_t *pp[4] = {&p[0], &p[1], &p[2], &p[3]};
        if (!link || link->ConvertPlanes(np, 1, pp, 1, 1) != 0)
            return {};
        return p;
    }
};

TEST_F(StrategyBackgroundTest, OnlyAbsoluteRenderingThroughTheLinkSeparatesTheBackground)
{
    auto spot = ink("TCS05");
    ASSERT_TRUE(spot);
    TInk *inks[1] = {spot.get()};
    for (int32_t intent : {5, 3}) {
        ColTransfProof t{tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, intent};
        ASSERT_EQ(t.InitConvert(inks, nullptr, 1, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), 0)
            << t.message;
        if (intent == 5) {
            const std::vector<uint8_t> p = paper(t);
            ASSERT_EQ(p.size(), 4u);
            EXPECT_EQ(t.GetBackgroundSeparation(), p);
        } else {
            EXPECT_TRUE(t.GetBackgroundSeparation().empty());
        }
        t.EndConvert(false);
        EXPECT_TRUE(t.GetBackgroundSeparation().empty());
    }
    // Without a CMYK link (source and destination the same) there is nothing to separate.
    ColTransfProof same{tree.lib(), "drvxu", "TCS Inks", "TCS Inks", 1, 0, 5};
    ASSERT_EQ(same.InitConvert(inks, nullptr, 1, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), 0);
    EXPECT_TRUE(same.GetBackgroundSeparation().empty());
    same.EndConvert(false);
}

TEST_F(StrategyBackgroundTest, SpotInksPrintOnTheBackground)
{
    ColTransfProof t{tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, 5};
    // TCS09 by its custom values (0, 60, 90, 10 %), TCS05 through the spot-ink link.
    const double v[4] = {1.0, 0.4, 0.1, 0.9};
    ASSERT_EQ(t.AdvItemAdd(-1, "TCS09", "TCS", 4, 4, v, nullptr), 0) << t.message;
    auto valued = ink("TCS09"), linked = ink("TCS05");
    ASSERT_TRUE(valued && linked);
    for (TInk *spot : {valued.get(), linked.get()}) {
        SCOPED_TRACE(spot->GetName());
        TInk *inks[1] = {spot};
        ASSERT_EQ(t.InitConvert(inks, nullptr, 1, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), 0)
            << t.message;
        const std::vector<uint8_t> bg = t.GetBackgroundSeparation();
        ASSERT_EQ(bg.size(), 4u);
        const uint8_t codes[3] = {0, 128, 255};
        const uint8_t *in[1] = {codes};
        uint8_t o[4][3] = {};
        uint8_t *out[4] = {o[0], o[1], o[2], o[3]};
        ASSERT_EQ(t.Convert(in, out, 3), 0) << t.message;
        t.EndConvert(false);
        // No ink leaves the paper.
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(o[j][0], bg[size_t(j)]) << "ink " << j;
        if (spot == valued.get()) {
            // Full coverage replaces the paper by the ink's own values (the paper is not
            // printed a second time below them); half coverage lies between the two.
            const int full[4] = {0, 153, 230, 26};
            for (int j = 0; j < 4; ++j) {
                EXPECT_NEAR(o[j][2], full[j], 1) << "ink " << j;
                EXPECT_GE(o[j][1] + 1, std::min<int>(bg[size_t(j)], full[j])) << "ink " << j;
                EXPECT_LE(o[j][1], std::max<int>(bg[size_t(j)], full[j]) + 1) << "ink " << j;
            }
            // The background is the source's paper as the CMYK link renders it.
            TProcLink *link = t.GetCMYKProcLink();
            ASSERT_NE(link, nullptr);
            const uint8_t none[4] = {0, 0, 0, 0};
            const uint8_t *np[4] = {&none[0], &none[1], &none[2], &none[3]};
            uint8_t paper[4] = {};
            uint8_t *pp[4] = {&paper[0], &paper[1], &paper[2], &paper[3]};
            ASSERT_EQ(link->ConvertPlanes(np, 1, pp, 1, 1), 0);
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(bg[size_t(j)], paper[j], 1) << "the source's paper, ink " << j;
        } else {
            // Printed over the paper, more ink never takes ink away.
            for (int j = 0; j < 4; ++j) {
                EXPECT_GE(o[j][1] + 1, o[j][0]) << "ink " << j;
                EXPECT_GE(o[j][2] + 1, o[j][1]) << "ink " << j;
            }
        }
    }
}

TEST_F(StrategyBackgroundTest, AnOpaqueSpotInkCoversTheProcessInksOnTheBackground)
{
    ColTransfProof t{tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, 5};
    TProc *offset = tree.fac()->GetProc("Offset CMYK");
    ASSERT_NE(offset, nullptr);
    std::vector<std::unique_ptr<TInk>> process;
    for (int32_t k = 0; k < 4; ++k)
        process.emplace_back(new TInk(tree.lib(), offset->GetInkName(k), offset->GetInkBook(k), 0));
    tree.fac()->ReleaseProc(offset);
    auto spot = ink("TCS13");
    ASSERT_TRUE(spot);
    TInk *inks[5] = {process[0].get(), process[1].get(), process[2].get(), process[3].get(), spot.get()};
    const double opacity[5] = {0, 0, 0, 0, 1.0};
    ASSERT_EQ(t.InitConvert(inks, opacity, 5, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), 0)
        << t.message;
    const std::vector<uint8_t> bg = t.GetBackgroundSeparation();
    ASSERT_EQ(bg.size(), 4u);
    // Samples: nothing, the spot alone, the spot over full cyan.
    const uint8_t pc[3] = {0, 0, 255}, none[3] = {0, 0, 0}, ps[3] = {0, 255, 255};
    const uint8_t *in[5] = {pc, none, none, none, ps};
    uint8_t o[4][3] = {};
    uint8_t *out[4] = {o[0], o[1], o[2], o[3]};
    ASSERT_EQ(t.Convert(in, out, 3), 0) << t.message;
    t.EndConvert(false);
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(o[j][0], bg[size_t(j)]) << "ink " << j;
        // Fully opaque, the spot hides the cyan below it.
        EXPECT_NEAR(o[j][2], o[j][1], 1) << "ink " << j;
    }
}

TEST_F(StrategyBackgroundTest, BackwardsOutputScaleKeepsThePaperToo)
{
    // An RGB-like output: 255 no ink, 0 full ink.
    ColTransfProof t{tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, 5};
    auto spot = ink("TCS05");
    ASSERT_TRUE(spot);
    TInk *inks[1] = {spot.get()};
    ASSERT_EQ(t.InitConvert(inks, nullptr, 1, 1, 0, 255, 1, 255, 0, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), 0)
        << t.message;
    const std::vector<uint8_t> bg = t.GetBackgroundSeparation();
    ASSERT_EQ(bg.size(), 4u);
    const uint8_t codes[3] = {0, 128, 255};
    const uint8_t *in[1] = {codes};
    uint8_t o[4][3] = {};
    uint8_t *out[4] = {o[0], o[1], o[2], o[3]};
    ASSERT_EQ(t.Convert(in, out, 3), 0) << t.message;
    t.EndConvert(false);
    bool inked = false;
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(o[j][0], bg[size_t(j)]) << "ink " << j;
        // More ink lowers the values of a backwards scale.
        EXPECT_LE(o[j][1], o[j][0] + 1) << "ink " << j;
        EXPECT_LE(o[j][2], o[j][1] + 1) << "ink " << j;
        inked = inked || o[j][2] + 10 < o[j][0];
    }
    EXPECT_TRUE(inked);
}

} // namespace
