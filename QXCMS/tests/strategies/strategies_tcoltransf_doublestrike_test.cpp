// Output channels beyond the destination inks: a custom value above 100 percent for a
// destination ink prints that ink a second time in a channel of its own (a double strike), and
// only the extra output inks that receive ink take a channel while a conversion is prepared.
#include "qxcms_test_util.h"

#include "idb_ink.h"
#include "tcoltransf.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tspectrum.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// A strategy between the ink process of the book "TCS" and itself: its destination inks are
// TCS09, TCS10 and TCS12, in that order, so every output channel names an ink of the database.
class StrategyDoubleStrikeTest : public ::testing::Test {
protected:
    qxtest::CmsTree tree;
    ColTransfProof t{tree.lib(), "drvxu", "TCS Inks", "TCS Inks", 1, 0, 3};
    std::unique_ptr<TInk> ink(const char *name) { return tree.ink("TCS", name); }
    // Custom values in percent, stored as device values (1 = no ink).
    int32_t custom(const char *name, const std::vector<double> &percent)
    {
        std::vector<double> v;
        for (double p : percent)
            v.push_back(1.0 - p / 100.0);
        return t.AdvItemAdd(-1, name, "TCS", 4, int32_t(v.size()), v.data(), nullptr);
    }
    // Converts the inks at the codes (one plane per ink); out[channel][sample].
    bool run(const std::vector<TInk *> &inks, const std::vector<std::vector<uint8_t>> &codes,
             std::vector<std::vector<uint8_t>> *out, bool end = true)
    {
        if (t.InitConvert(inks.data(), nullptr, int32_t(inks.size()), 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr,
                          0, nullptr, 0) != 0)
            return false;
        out->assign(size_t(t.outputCount), std::vector<uint8_t>(codes[0].size(), 7));
        std::vector<uint8_t *> op;
        for (auto &p : *out)
            op.push_back(p.data());
        std::vector<const uint8_t *> ip;
        for (const auto &c : codes)
            ip.push_back(c.data());
        const bool ok = t.Convert(ip.data(), op.data(), int32_t(codes[0].size())) == 0;
        if (end)
            t.EndConvert(false);
        return ok;
    }
};

TEST_F(StrategyDoubleStrikeTest, ValuesAbove100PercentPrintTwice)
{
    // TCS09 at 130 %, TCS10 at exactly 100 % (no second strike), TCS12 at 120 %.
    ASSERT_EQ(custom("TCS05", {130, 100, 120}), 0) << t.message;
    auto spot = ink("TCS05");
    ASSERT_TRUE(spot);
    std::vector<std::vector<uint8_t>> out;
    ASSERT_TRUE(run({spot.get()}, {{0, 255, 128}}, &out, false)) << t.message;
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(t.GetNumberOfOutputInks(), 5);
    std::vector<std::string> books, names;
    ASSERT_EQ(t.GetNamesOfOutputInk(&books, &names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"TCS09", "TCS10", "TCS12", "TCS09", "TCS12"}));
    EXPECT_EQ(books, std::vector<std::string>(5, "TCS"));
    EXPECT_EQ(t.GetDoubleStrikeChannels(), (std::vector<std::pair<int32_t, int32_t>>{{0, 3}, {2, 4}}));
    t.EndConvert(false);

    // Full ink: 100 % in each destination channel, the rest in the second strikes.
    const int full[5] = {255, 255, 255, 77, 51};
    for (size_t j = 0; j < 5; ++j) {
        EXPECT_EQ(out[j][0], 0) << "channel " << j;
        EXPECT_NEAR(out[j][1], full[j], 1) << "channel " << j;
        // Half the ink: half of each.
        EXPECT_NEAR(out[j][2], full[j] * 128.0 / 255.0, 1.5) << "channel " << j;
    }
    // Without a prepared conversion the layout has no double strikes.
    EXPECT_EQ(t.GetNumberOfOutputInks(), 3);
    EXPECT_TRUE(t.GetDoubleStrikeChannels().empty());
}

TEST_F(StrategyDoubleStrikeTest, InksSharingADoubleStrikeAndExtraOutputInks)
{
    // TCS01 is an extra output ink with a custom-values column; TCS02 one without, unused.
    ASSERT_EQ(t.AddExtraOutputInk("TCS", "TCS01", -1), 0);
    ASSERT_EQ(t.AddExtraOutputInk("TCS", "TCS02", -1), 0);
    ASSERT_GE(t.EnableExtraOutputInkValues(0), 0);
    EXPECT_EQ(t.GetNumberOfOutputInks(), 5);
    // Two inks ask for a second strike of TCS09: one channel serves both. 100.5 % is above 100.
    ASSERT_EQ(custom("TCS05", {130, 0, 0, 40}), 0) << t.message;
    ASSERT_EQ(custom("TCS06", {100.5, 0, 0, 0}), 0) << t.message;
    auto a = ink("TCS05"), b = ink("TCS06");
    ASSERT_TRUE(a && b);
    std::vector<std::vector<uint8_t>> out;
    ASSERT_TRUE(run({a.get(), b.get()}, {{255, 0}, {0, 255}}, &out, false)) << t.message;
    // Destination inks, the extra output ink that receives ink, then the one double strike.
    ASSERT_EQ(out.size(), 5u);
    std::vector<std::string> books, names;
    ASSERT_EQ(t.GetNamesOfOutputInk(&books, &names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"TCS09", "TCS10", "TCS12", "TCS01", "TCS09"}));
    EXPECT_EQ(t.GetDoubleStrikeChannels(), (std::vector<std::pair<int32_t, int32_t>>{{0, 4}}));
    EXPECT_EQ(t.usedExtraOutputInkCount, 1);
    t.EndConvert(false);
    EXPECT_EQ(out[0][0], 255);
    EXPECT_EQ(out[3][0], 102); // 40 % of TCS01
    EXPECT_EQ(out[4][0], 77);  // 30 % more TCS09
    EXPECT_EQ(out[0][1], 255);
    EXPECT_EQ(out[3][1], 0);
    EXPECT_EQ(out[4][1], 1); // 0.5 %

    // One ink at full strength through the strategy's single-ink conversion.
    std::vector<uint8_t> one;
    ASSERT_EQ(t.ConvertInk("TCS", "TCS05", &one), 0) << t.message;
    EXPECT_EQ(one, (std::vector<uint8_t>{255, 0, 0, 102, 77}));
}

TEST_F(StrategyDoubleStrikeTest, ValuesBeyondTwoFullStrikesAreCapped)
{
    // 250 % cannot print more than twice the ink; the second strike carries one full coverage
    // (a remainder above 100 would wrap around the 8-bit scale).
    ASSERT_EQ(custom("TCS05", {250, 0, 0}), 0) << t.message;
    auto spot = ink("TCS05");
    ASSERT_TRUE(spot);
    std::vector<std::vector<uint8_t>> out;
    ASSERT_TRUE(run({spot.get()}, {{255}}, &out)) << t.message;
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0][0], 255);
    EXPECT_EQ(out[3][0], 255);
}

TEST_F(StrategyDoubleStrikeTest, MissingDoubleStrikeInkFailsThePreparation)
{
    // A destination whose inks the ink database does not hold cannot strike twice.
    ColTransfProof s{tree.lib(), "drvxu", "Offset CMYK", "Offset CMYK", 1, 0, 3};
    const double v[4] = {-0.2, 1, 1, 1};
    ASSERT_EQ(s.AdvItemAdd(-1, "TCS05", "TCS", 4, 4, v, nullptr), 0) << s.message;
    auto spot = ink("TCS05");
    ASSERT_TRUE(spot);
    TInk *inks[1] = {spot.get()};
    qxtest::ErrorCapture errors;
    ASSERT_EQ(s.InitConvert(inks, nullptr, 1, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), -1);
    EXPECT_EQ(s.message.rfind("ColTransf::LoadDoubleStrikeInksInInput : Unable to load double strike ink ", 0), 0u)
        << s.message;
    EXPECT_EQ(s.messageIsWarning, 0);
    s.EndConvert(false);
}

} // namespace

namespace {

class StrategyOpaqueExtraInkTest : public ::testing::Test {
protected:
    qxtest::CmsTree tree;
};

TEST_F(StrategyOpaqueExtraInkTest, AnOpaqueExtraOutputInkCoversTheDestinationInks)
{
    ColTransfProof t{tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, 3};
    ASSERT_EQ(t.AddExtraOutputInk("TCS", "TCS01", -1), 0);
    TProc *offset = tree.fac()->GetProc("Offset CMYK");
    ASSERT_NE(offset, nullptr);
    std::unique_ptr<TInk> cyan(new TInk(tree.lib(), offset->GetInkName(0), offset->GetInkBook(0), 0));
    tree.fac()->ReleaseProc(offset);
    TIdb *idb = dynamic_cast<TIdb *>(tree.lib()->GetIdb());
    std::unique_ptr<TInk> extra(idb ? idb->GetInk("TCS", "TCS01") : nullptr);
    ASSERT_TRUE(extra);
    TInk *inks[2] = {cyan.get(), extra.get()};
    // The extra output ink is printed last, fully opaque.
    const double opacity[2] = {0, 1.0};
    ASSERT_EQ(t.InitConvert(inks, opacity, 2, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), 0)
        << t.message;
    ASSERT_EQ(t.outputCount, 5);
    // Through the spot-ink link the opaque ink prints as the destination's own paper: the
    // colour of no ink in every channel of the destination process, fully opaque.
    TProc *spot = t.GetSpotInkProcess();
    ASSERT_NE(spot, nullptr);
    ASSERT_GE(spot->GetNrOfInks(), 1);
    std::unique_ptr<TInk> white(idb->GetInk(spot->GetInkBook(0), spot->GetInkName(0)));
    ASSERT_TRUE(white) << spot->GetInkBook(0) << " " << spot->GetInkName(0);
    TIlluminantFactory *lights = tree.lib()->GetIlluminantFactory();
    const TIlluminant *d50 = lights ? lights->GetIlluminant("CIE Illuminant D50") : nullptr;
    ASSERT_NE(d50, nullptr);
    double white_xyz[3], paper_xyz[3];
    ASSERT_EQ(white->GetXYZ(d50, nullptr, white_xyz), 0);
    TProc *press = tree.fac()->GetProc("Press CMYK");
    ASSERT_NE(press, nullptr);
    const double none[4] = {1, 1, 1, 1};
    ASSERT_EQ(press->DevToXYZ(none, paper_xyz, 0, d50, nullptr, nullptr, 0), 0);
    tree.fac()->ReleaseProc(press);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(white_xyz[i], paper_xyz[i], 1e-9) << i;
    EXPECT_DOUBLE_EQ(white->GetOpacity(), 1.0);
    // Samples: cyan alone, the extra ink over cyan, the extra ink alone, nothing.
    const uint8_t pc[4] = {255, 255, 0, 0}, px[4] = {0, 255, 255, 0};
    const uint8_t *in[2] = {pc, px};
    uint8_t o[5][4] = {};
    uint8_t *out[5] = {o[0], o[1], o[2], o[3], o[4]};
    ASSERT_EQ(t.Convert(in, out, 4), 0) << t.message;
    t.EndConvert(false);
    EXPECT_GT(o[0][0], 150); // cyan
    for (int j = 0; j < 4; ++j) {
        // Where the opaque ink prints, nothing of the cyan below shows; it is white and adds
        // no ink of its own (it may hide the paper the link renders for no ink).
        EXPECT_NEAR(o[j][1], o[j][2], 1) << "ink " << j;
        EXPECT_LE(o[j][2], o[j][3] + 1) << "ink " << j;
    }
    EXPECT_EQ(o[4][0], 0);
    EXPECT_EQ(o[4][1], 255);
    EXPECT_EQ(o[4][2], 255);
}

} // namespace
