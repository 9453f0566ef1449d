// A CMYK-to-CMYK strategy against lcms2: a proof strategy between Ghostscript's default CMYK
// profile and a FOGRA39 coated profile (made from the FOGRA39L characterisation data by
// Argyll's colprof) converts a grid of the CMYK cube, as interleaved pixels, as lcms2's
// relative colorimetric transform between the same two profiles does, compared in CIELAB of
// the output profile.
#include "idb_ink.h"
#include "links/links_test_lcms2.h"
#include "links/links_test_profiles.h"
#include "qxcms_test_util.h"
#include "tcoltransf.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

struct PeerTree : qxtest::CmsTree {
    bool ready = false;
    PeerTree() : CmsTree({.open = false})
    {
        ready = links_test::add_profiles(root);
        open();
    }
};

} // namespace

TEST(StrategyConvertPeer, CMYKToCMYKAgreesWithLcms2)
{
    PeerTree t;
    if (!t.ready)
        GTEST_SKIP() << "colprof or Ghostscript's profiles are not installed";
    const std::string fogra = links_test::fogra39_profile();
    ColTransfProof strategy{t.lib(), "drvxu", "default_cmyk.icc", "FOGRA39L_coated.icc", 1, 0, 3};
    ASSERT_TRUE(strategy.NeedsCMYKProcLink());
    TProc *src = t.fac()->GetProc("default_cmyk.icc");
    ASSERT_NE(src, nullptr);
    std::vector<std::unique_ptr<TInk>> owned;
    std::vector<TInk *> inks;
    for (int32_t k = 0; k < src->GetNrOfInks(); ++k) {
        owned.emplace_back(new TInk(t.lib(), src->GetInkName(k), src->GetInkBook(k), 0));
        inks.push_back(owned.back().get());
    }
    t.fac()->ReleaseProc(src);
    ASSERT_EQ(inks.size(), 4u);

    const std::vector<uint8_t> in = links_test::cmyk_grid(9);
    const int n = int(in.size() / 4);
    std::vector<uint8_t> ours(in.size());
    // Interleaved samples, as an image of CMYK pixels.
    ASSERT_EQ(
        strategy.InitConvert(inks.data(), nullptr, 4, 0, 0, 255, 4, 0, 255, 1, 0, 0, nullptr, nullptr, 0, nullptr, 0),
        0)
        << strategy.message;
    ASSERT_EQ(strategy.outputCount, 4);
    ASSERT_EQ(strategy.ConvertInterleaved(in.data(), ours.data(), n), 0) << strategy.message;
    strategy.EndConvert(false);

    links_test::PeerDifference d;
    ASSERT_TRUE(links_test::difference_to_lcms2(links_test::kGhostscriptCmyk, fogra.c_str(), in, ours, &d));
    RecordProperty("mean_dE76", std::to_string(d.mean));
    RecordProperty("worst_dE76", std::to_string(d.worst));
    EXPECT_LT(d.mean, 1.0) << "worst " << d.worst;
}
