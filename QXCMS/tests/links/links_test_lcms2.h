// CMYK grids and their comparison with lcms2 for the peer tests of links and strategies.
#pragma once

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace links_test {

// The levels^4 corners of a grid over the CMYK cube, as interleaved 8-bit pixels.
inline std::vector<uint8_t> cmyk_grid(int levels)
{
    const int n = levels * levels * levels * levels;
    std::vector<uint8_t> in(size_t(n) * 4);
    for (int i = 0; i < n; ++i)
        for (int k = 0, r = i; k < 4; ++k, r /= levels)
            in[size_t(i) * 4 + size_t(k)] = uint8_t(std::lround(255.0 * (r % levels) / (levels - 1)));
    return in;
}

struct PeerDifference {
    double mean = 0, worst = 0;
};

// Our CMYK output for the pixels against lcms2's relative colorimetric transform from the source
// to the destination profile, both printed through the destination profile and compared in
// CIELAB (ΔE76). False when lcms2 cannot open the profiles or make the transforms.
inline bool difference_to_lcms2(const char *source, const char *destination, const std::vector<uint8_t> &in,
                                const std::vector<uint8_t> &ours, PeerDifference *d)
{
    const auto n = cmsUInt32Number(in.size() / 4);
    cmsHPROFILE a = cmsOpenProfileFromFile(source, "r");
    cmsHPROFILE b = cmsOpenProfileFromFile(destination, "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM xf =
        a && b ? cmsCreateTransform(a, TYPE_CMYK_8, b, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC, 0) : nullptr;
    cmsHTRANSFORM to_lab = b && lab ? cmsCreateTransform(b, TYPE_CMYK_8, lab, TYPE_Lab_DBL,
                                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE)
                                    : nullptr;
    const bool ok = xf && to_lab && ours.size() == in.size() && n > 0;
    if (ok) {
        std::vector<uint8_t> peer(in.size());
        cmsDoTransform(xf, in.data(), peer.data(), n);
        std::vector<double> lab_ours(size_t(n) * 3), lab_peer(size_t(n) * 3);
        cmsDoTransform(to_lab, ours.data(), lab_ours.data(), n);
        cmsDoTransform(to_lab, peer.data(), lab_peer.data(), n);
        double sum = 0, worst = 0;
        for (size_t i = 0; i < n; ++i) {
            const double *p = &lab_ours[i * 3], *q = &lab_peer[i * 3];
            const double e = std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
            sum += e;
            worst = std::max(worst, e);
        }
        *d = PeerDifference{sum / n, worst};
    }
    for (cmsHTRANSFORM x : {xf, to_lab})
        if (x)
            cmsDeleteTransform(x);
    for (cmsHPROFILE p : {a, b, lab})
        if (p)
            cmsCloseProfile(p);
    return ok;
}

} // namespace links_test
