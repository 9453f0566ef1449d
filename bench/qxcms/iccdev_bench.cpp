// 1 million CMYK values to CIELAB through the ICC device process (its sampled table, and the
// exact tables one value at a time) side by side with an lcms2 transform of the same profile,
// both in doubles. The profile is the FOGRA39 coated profile made from the FOGRA39L
// measurements by Argyll's colprof (set QX_BENCH_PROFILE to use another CMYK profile).
#include "tprociccdev.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kValues = 1'000'000;

const std::string &profile()
{
    static const std::string path = [] {
        if (const char *p = std::getenv("QX_BENCH_PROFILE"))
            return std::string(p);
        const std::string dir = std::filesystem::temp_directory_path().string() + "/qx_bench_fogra39";
        const std::string icc = dir + "/FOGRA39L_coated.icc";
        if (!std::filesystem::exists(icc)) {
            std::filesystem::create_directories(dir);
            std::filesystem::copy_file("/usr/share/color/icc/FOGRA39L.ti3", dir + "/FOGRA39L.ti3",
                                       std::filesystem::copy_options::overwrite_existing);
            const std::string cmd = "cd '" + dir +
                                    "' && colprof -qm -D FOGRA39L_coated -O FOGRA39L_coated.icc.part FOGRA39L "
                                    ">/dev/null 2>&1 && mv FOGRA39L_coated.icc.part FOGRA39L_coated.icc";
            if (std::system(cmd.c_str()) != 0)
                return std::string();
        }
        return icc;
    }();
    return path;
}

// Device values in percent of ink (lcms2) and as process values (1 no ink).
const std::vector<double> &percent()
{
    static const std::vector<double> v = [] {
        std::vector<double> out(kValues * 4);
        std::mt19937 rng(42);
        std::uniform_real_distribution<double> d(0.0, 100.0);
        for (double &x : out)
            x = d(rng);
        return out;
    }();
    return v;
}

const std::vector<double> &device()
{
    static const std::vector<double> v = [] {
        std::vector<double> out(percent().size());
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = 1.0 - percent()[i] / 100.0;
        return out;
    }();
    return v;
}

void BM_Lcms2_CMYKtoLab_double(benchmark::State &state)
{
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(profile().c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM xf = cmyk ? cmsCreateTransform(cmyk, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL,
                                                 INTENT_RELATIVE_COLORIMETRIC, 0)
                            : nullptr;
    if (cmyk)
        cmsCloseProfile(cmyk);
    cmsCloseProfile(lab);
    if (!xf) {
        state.SkipWithError("profile not available");
        return;
    }
    std::vector<double> out(kValues * 3);
    for (auto _ : state) {
        cmsDoTransform(xf, percent().data(), out.data(), cmsUInt32Number(kValues));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kValues));
    cmsDeleteTransform(xf);
}
BENCHMARK(BM_Lcms2_CMYKtoLab_double)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProcICCDev_DevToLabFast(benchmark::State &state)
{
    TProcICCDev proc(nullptr, profile().c_str(), nullptr);
    std::vector<double> out(kValues * 3);
    // The sampled table is built on the first call, outside the timing.
    if (proc.GetStatus() != 0 || proc.DevToLabFast(device().data(), out.data(), 1) != 0) {
        state.SkipWithError("profile not available");
        return;
    }
    for (auto _ : state) {
        proc.DevToLabFast(device().data(), out.data(), int64_t(kValues));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kValues));
}
BENCHMARK(BM_ProcICCDev_DevToLabFast)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProcICCDev_DevToLabExact(benchmark::State &state)
{
    TProcICCDev proc(nullptr, profile().c_str(), nullptr);
    if (proc.GetStatus() != 0) {
        state.SkipWithError("profile not available");
        return;
    }
    std::vector<double> out(kValues * 3);
    for (auto _ : state) {
        for (size_t i = 0; i < kValues; ++i)
            proc.DevToLab(&device()[i * 4], &out[i * 3], 3, nullptr, nullptr, nullptr, nullptr, 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kValues));
}
BENCHMARK(BM_ProcICCDev_DevToLabExact)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
