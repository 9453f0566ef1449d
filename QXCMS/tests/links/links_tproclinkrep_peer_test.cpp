// A link representation built by sampling a real CMYK-to-CMYK link (lcms2's transform between
// Ghostscript's default_cmyk.icc and ps_cmyk.icc, relative colorimetric) converts samples as
// lcms2's own 8-bit transform does, and keeps doing so after a round trip through a file and a
// mirror into the convention where byte 255 is full ink (lcms2's).
#include "tproclinkrep.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

const char kSource[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char kDestination[] = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";

cmsHTRANSFORM g_float = nullptr;

// Device values (1.0 = no ink) through lcms2's float transform (ink percentages).
int LcmsLink(TProcLink *, const double *in, double *out, double *gamut)
{
    float ink[4], res[4];
    for (int i = 0; i < 4; ++i)
        ink[i] = float((1.0 - in[i]) * 100.0);
    cmsDoTransform(g_float, ink, res, 1);
    for (int i = 0; i < 4; ++i)
        out[i] = 1.0 - double(res[i]) / 100.0;
    *gamut = 0;
    return 0;
}

struct Profiles {
    cmsHPROFILE src = cmsOpenProfileFromFile(kSource, "r");
    cmsHPROFILE dst = cmsOpenProfileFromFile(kDestination, "r");
    ~Profiles()
    {
        if (src)
            cmsCloseProfile(src);
        if (dst)
            cmsCloseProfile(dst);
    }
};

TEST(LinkRepPeer, SampledLinkConvertsAsLcms2)
{
    Profiles p;
    if (!p.src || !p.dst)
        GTEST_SKIP() << "Ghostscript's CMYK profiles are not installed";
    g_float = cmsCreateTransform(p.src, TYPE_CMYK_FLT, p.dst, TYPE_CMYK_FLT, INTENT_RELATIVE_COLORIMETRIC,
                                 cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    cmsHTRANSFORM bytes = cmsCreateTransform(p.src, TYPE_CMYK_8, p.dst, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_NE(g_float, nullptr);
    ASSERT_NE(bytes, nullptr);

    TProcLinkRepDef d;
    d.nr_inputs = d.nr_outputs = 4;
    d.table_inputs = d.table_outputs = 4;
    d.grid_points = 17;
    for (int i = 0; i < 4; ++i)
        d.input_map[i] = d.output_map[i] = uint8_t(i);
    std::unique_ptr<TProcLinkRep> rep(
        TProcLinkRep::BuildFromLink(d, 2, "default to ps", nullptr, 0, LcmsLink, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(rep);

    qxtest::ScratchDir dir;
    ASSERT_EQ(rep->Save((dir.path() + "/").c_str(), "peer.pl"), 1);
    LinkMirrorRequest r;
    r.nr_inputs = r.nr_outputs = 4;
    r.ic1 = 0, r.ic0 = 255, r.oc1 = 0, r.oc0 = 255; // byte 255 = full ink, as lcms2's CMYK bytes
    for (int i = 0; i < 4; ++i)
        r.input_map[i] = r.output_map[i] = uint8_t(i);
    std::unique_ptr<TProcLinkRep> mirrored(qxcms_pl_load_master((dir.path() + "/").c_str(), "peer.pl", r));
    ASSERT_TRUE(mirrored);

    std::mt19937 rng(17);
    std::uniform_int_distribution<int> u(0, 255);
    const int n = 20000;
    std::vector<uint8_t> ink(4 * n), ours(4 * n), peer(4 * n), paper(4 * n), back(4 * n);
    for (auto &b : ink)
        b = uint8_t(u(rng));
    for (size_t i = 0; i < ink.size(); ++i)
        paper[i] = uint8_t(255 - ink[i]);
    cmsDoTransform(bytes, ink.data(), peer.data(), n);
    ASSERT_EQ(rep->ConvertInterleaved(paper.data(), 1, back.data(), 1, n), 1);
    ASSERT_EQ(mirrored->ConvertInterleaved(ink.data(), 1, ours.data(), 1, n), 1);
    double sum = 0, sum_m = 0;
    int worst = 0, worst_m = 0;
    for (size_t i = 0; i < ink.size(); ++i) {
        const int e = std::abs(int(255 - back[i]) - int(peer[i]));
        const int em = std::abs(int(ours[i]) - int(peer[i]));
        sum += e, sum_m += em;
        worst = std::max(worst, e);
        worst_m = std::max(worst_m, em);
    }
    // Measured: mean 0.37 and worst 3 codes; 0.51 and 4 after the file and the mirror.
    EXPECT_LT(sum / double(ink.size()), 0.6);
    EXPECT_LE(worst, 5);
    EXPECT_LT(sum_m / double(ink.size()), 0.8);
    EXPECT_LE(worst_m, 6);
    cmsDeleteTransform(bytes);
    cmsDeleteTransform(g_float);
    g_float = nullptr;
}

} // namespace
