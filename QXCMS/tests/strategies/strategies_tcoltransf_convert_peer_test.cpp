// A CMYK-to-CMYK strategy against lcms2: a proof strategy between Ghostscript's default CMYK
// profile and a FOGRA39 coated profile (made from the FOGRA39L characterisation data by
// Argyll's colprof) converts a grid of the CMYK cube, as interleaved pixels, as lcms2's
// relative colorimetric transform between the same two profiles does, compared in CIELAB of
// the output profile.
#include "idb_ink.h"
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

    const int levels = 9;
    const int n = levels * levels * levels * levels;
    std::vector<uint8_t> in(size_t(n) * 4), ours(size_t(n) * 4), peer(size_t(n) * 4);
    for (int i = 0; i < n; ++i) {
        int r = i;
        for (int k = 0; k < 4; ++k) {
            in[size_t(i) * 4 + size_t(k)] = uint8_t(std::lround(255.0 * (r % levels) / (levels - 1)));
            r /= levels;
        }
    }
    // Interleaved samples, as an image of CMYK pixels.
    ASSERT_EQ(
        strategy.InitConvert(inks.data(), nullptr, 4, 0, 0, 255, 4, 0, 255, 1, 0, 0, nullptr, nullptr, 0, nullptr, 0),
        0)
        << strategy.message;
    ASSERT_EQ(strategy.outputCount, 4);
    ASSERT_EQ(strategy.ConvertInterleaved(in.data(), ours.data(), n), 0) << strategy.message;
    strategy.EndConvert(false);

    cmsHPROFILE a = cmsOpenProfileFromFile(links_test::kGhostscriptCmyk, "r");
    cmsHPROFILE b = cmsOpenProfileFromFile(fogra.c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    ASSERT_TRUE(a && b && lab);
    cmsHTRANSFORM xf = cmsCreateTransform(a, TYPE_CMYK_8, b, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHTRANSFORM to_lab =
        cmsCreateTransform(b, TYPE_CMYK_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    ASSERT_TRUE(xf && to_lab);
    cmsDoTransform(xf, in.data(), peer.data(), cmsUInt32Number(n));
    std::vector<double> lab_ours(size_t(n) * 3), lab_peer(size_t(n) * 3);
    cmsDoTransform(to_lab, ours.data(), lab_ours.data(), cmsUInt32Number(n));
    cmsDoTransform(to_lab, peer.data(), lab_peer.data(), cmsUInt32Number(n));
    double sum = 0, worst = 0;
    for (int i = 0; i < n; ++i) {
        const double *p = &lab_ours[size_t(i) * 3], *q = &lab_peer[size_t(i) * 3];
        const double e = std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
        sum += e;
        worst = std::max(worst, e);
    }
    const double mean = sum / n;
    RecordProperty("mean_dE76", std::to_string(mean));
    RecordProperty("worst_dE76", std::to_string(worst));
    EXPECT_LT(mean, 1.0) << "worst " << worst;
    cmsDeleteTransform(xf);
    cmsDeleteTransform(to_lab);
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    cmsCloseProfile(lab);
}
