// 10 million CMYK pixels to Lab: our 8-bit tetrahedral table (17 nodes per axis, filled from
// a CMYK profile) side by side with lcms2 converting with the same profile.
#include "md_tetra.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr size_t kPixels = 10'000'000;
const char *kProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// The bytes are made once, on the first call, which both benchmarks do ahead of their timed loop.
// The fixed seed makes runs comparable.
const std::vector<uint8_t> &pixels()
{
    static const std::vector<uint8_t> px = [] {
        std::vector<uint8_t> v(kPixels * 4);
        std::mt19937 rng(42);
        for (auto &b : v)
            b = uint8_t(rng());
        return v;
    }();
    return px;
}

cmsHTRANSFORM make_transform()
{
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(kProfile, "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // TYPE_Lab_8 writes three bytes a pixel, which sets the size of the output buffers and of a
    // table cell. The finished transform no longer needs the profiles, so they can be closed here.
    cmsHTRANSFORM xf = cmsCreateTransform(cmyk, TYPE_CMYK_8, lab, TYPE_Lab_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsCloseProfile(cmyk);
    cmsCloseProfile(lab);
    return xf;
}

void BM_Lcms2_CMYKtoLab(benchmark::State &state)
{
    cmsHTRANSFORM xf = make_transform();
    if (!xf) {
        state.SkipWithError("profile not available");
        return;
    }
    const auto &in = pixels();
    std::vector<uint8_t> out(kPixels * 3);
    for (auto _ : state) {
        cmsDoTransform(xf, in.data(), out.data(), cmsUInt32Number(kPixels));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
    cmsDeleteTransform(xf);
}
BENCHMARK(BM_Lcms2_CMYKtoLab)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Tetrab17_CMYKtoLab(benchmark::State &state)
{
    cmsHTRANSFORM xf = make_transform();
    if (!xf) {
        state.SkipWithError("profile not available");
        return;
    }
    // Four inputs, three outputs and 17 nodes per axis make 17^4 = 83,521 nodes to fill.
    md_tetrab_t *t = md_tetra_new_default(4, 3, 17);
    std::vector<int32_t> idx(4, 0);
    for (;;) {
        uint8_t node_in[4];
        // The call returns where the node's output is stored and sets node_in to the node's CMYK
        // input, so lcms2 can write its Lab result straight into the table.
        uint8_t *cell = md_tetrab_cell(t, idx.data(), node_in);
        cmsDoTransform(xf, node_in, cell, 1);
        // The index is advanced after the fill, so the node at 0,0,0,0 is included; a result of 0
        // ends the walk.
        if (md_tetrab_next_node(t, idx.data()) == 0)
            break;
    }
    // Only the fill needs lcms2; the timed loop below reads the table alone.
    cmsDeleteTransform(xf);
    const auto &in = pixels();
    std::vector<uint8_t> out(kPixels * 3);
    for (auto _ : state) {
        // Both buffers are interleaved: the input planes advance by 4 bytes and the output planes
        // by 3.
        const uint8_t *ip[4] = {&in[0], &in[1], &in[2], &in[3]};
        uint8_t *op[3] = {&out[0], &out[1], &out[2]};
        md_tetrab_eval(t, ip, 4, op, 3, long(kPixels), nullptr, 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
    md_tetrab_free(t);
}
BENCHMARK(BM_Tetrab17_CMYKtoLab)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
