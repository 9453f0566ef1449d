// Conversion of ink planes whose inks pass straight into output channels: a proof between one
// ink process and itself with an extra output ink; inks needing a link are refused.
#include "qxcms_test_util.h"

#include "idb_ink.h"
#include "tcoltransf.h"
#include "tidb.h"
#include "tlibrary.h"

#include <gtest/gtest.h>

namespace {

class StrategyConvertTest : public ::testing::Test {
protected:
    qxtest::CmsTree tree;
    ColTransfProof t{tree.lib(), "drvxu", "TCS Inks", "TCS Inks", 1, 0, 3};
    std::unique_ptr<TInk> ink(const char *name)
    {
        TIdb *idb = dynamic_cast<TIdb *>(tree.lib()->GetIdb());
        return std::unique_ptr<TInk>(idb ? idb->GetInk("TCS", name) : nullptr);
    }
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

TEST_F(StrategyConvertTest, InksNeedingALinkAreRefused)
{
    auto spot = ink("TCS05");
    ASSERT_TRUE(spot);
    TInk *inks[1] = {spot.get()};
    qxtest::ErrorCapture errors;
    EXPECT_EQ(t.InitConvert(inks, nullptr, 1, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), -1);
    EXPECT_EQ(t.message, "Error in ColTransf::InitConvert : strategy . Ink TCS TCS05 needs a colour conversion "
                         "through a link");
    TInk *missing[1] = {nullptr};
    EXPECT_EQ(t.InitConvert(missing, nullptr, 1, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), -1);
    EXPECT_EQ(t.message, "Error in ColTransf::InitConvert : strategy . Could not load ink nr 0");
    t.EndConvert(false);
}

} // namespace
