// CMYK-to-CMYK strategies against lcms2: proof strategies between Ghostscript's default CMYK
// profile and a FOGRA39 coated profile (made from the FOGRA39L characterisation data by
// Argyll's colprof), in both directions, convert a grid of the CMYK cube, as interleaved
// pixels, as lcms2's relative colorimetric transforms between the same two profiles do,
// compared in CIELAB of the output profile.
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
#include <cstdio>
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

// Both directions: Ghostscript's profile has B2A tables but no gamut tag, so the strategy into
// it inverts through its own B2A table as the strategy into the FOGRA39 profile does.
TEST(StrategyConvertPeer, CMYKToCMYKAgreesWithLcms2)
{
    PeerTree t;
    if (!t.ready)
        GTEST_SKIP() << "colprof or Ghostscript's profiles are not installed";
    const std::string fogra = links_test::fogra39_profile();
    struct Direction {
        const char *source, *destination, *source_path, *destination_path;
    };
    const Direction directions[] = {
        {"default_cmyk.icc", "FOGRA39L_coated.icc", links_test::kGhostscriptCmyk, fogra.c_str()},
        {"FOGRA39L_coated.icc", "default_cmyk.icc", fogra.c_str(), links_test::kGhostscriptCmyk},
    };
    for (const Direction &dir : directions) {
        SCOPED_TRACE(std::string(dir.source) + " -> " + dir.destination);
        ColTransfProof strategy{t.lib(), "drvxu", dir.source, dir.destination, 1, 0, 3};
        ASSERT_TRUE(strategy.NeedsCMYKProcLink());
        TProc *src = t.fac()->GetProc(dir.source);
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
        ASSERT_EQ(strategy.InitConvert(inks.data(), nullptr, 4, 0, 0, 255, 4, 0, 255, 1, 0, 0, nullptr, nullptr, 0,
                                       nullptr, 0),
                  0)
            << strategy.message;
        ASSERT_EQ(strategy.outputCount, 4);
        ASSERT_EQ(strategy.ConvertInterleaved(in.data(), ours.data(), n), 0) << strategy.message;
        strategy.EndConvert(false);

        links_test::PeerDifference d;
        ASSERT_TRUE(links_test::difference_to_lcms2(dir.source_path, dir.destination_path, in, ours, &d));
        std::printf("[ peer   ] strategy %s -> %s: mean dE76 %.3f, worst %.3f over %d colours\n", dir.source,
                    dir.destination, d.mean, d.worst, n);
        const std::string key = dir.source == std::string("default_cmyk.icc") ? "" : "_reverse";
        RecordProperty("mean_dE76" + key, std::to_string(d.mean));
        RecordProperty("worst_dE76" + key, std::to_string(d.worst));
        EXPECT_LT(d.mean, 1.0) << "worst " << d.worst;
    }
}
