// Colour mathematics and press-curve benchmarks: nearest-neighbour lookup of a sampled
// three-ink model, the Curvallo press-curve match (basic and with shape fit), a Curvallo
// table, and the constrained direction-set minimiser of the ink-recipe search.
#include "clg.h"
#include "condirmin.h"
#include "curvallo_curve.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace {

void Model(const double d[3], double lab[3])
{
    lab[0] = 95 - 50 * d[0] - 25 * d[1] - 10 * d[2];
    lab[1] = -40 * d[0] + 70 * d[1] - 5 * d[2] + 10 * d[0] * d[1];
    lab[2] = -30 * d[0] - 10 * d[1] + 80 * d[2] - 8 * d[1] * d[2];
}

clg *Lookup()
{
    static clg *c = [] {
        clg *l = clg_new(3, 0, 100, 0.5, -128, 128, 0.5, -128, 128, 0.5);
        const int n = 17;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k) {
                    const double d[3] = {i / 16.0, j / 16.0, k / 16.0};
                    double lab[3];
                    Model(d, lab);
                    clg_add_sample(l, d, lab);
                }
        return l;
    }();
    return c;
}

std::vector<std::array<double, 3>> Targets()
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<std::array<double, 3>> t(1024);
    for (auto &x : t) {
        const double d[3] = {u(rng), u(rng), u(rng)};
        Model(d, x.data());
    }
    return t;
}

void BM_ClgLookup(benchmark::State &state)
{
    clg *c = Lookup();
    auto targets = Targets();
    size_t i = 0;
    double dev[3], g;
    for (auto _ : state) {
        clg_lookup(c, targets[i++ & 1023].data(), dev, &g);
        benchmark::DoNotOptimize(dev[0]);
    }
}
BENCHMARK(BM_ClgLookup);

void BM_ClgLookupInHuePlane(benchmark::State &state)
{
    clg *c = Lookup();
    auto targets = Targets();
    size_t i = 0;
    double dev[3], g;
    for (auto _ : state) {
        const auto &t = targets[i++ & 1023];
        const double plane[4] = {0, -t[2], t[1], 0};
        clg_lookup_in_plane(c, t.data(), plane, dev, &g);
        benchmark::DoNotOptimize(dev[0]);
    }
}
BENCHMARK(BM_ClgLookupInHuePlane);

void BM_CurvalloMatch(benchmark::State &state)
{
    CCurvalloDefinition truth;
    truth.SetBasic('D', 52, 0.02, 0.97);
    CCurvalloCurve curve;
    curve.Define(truth);
    std::vector<CCurvalloPoint> pts;
    for (double x : {0.1, 0.25, 0.4, 0.5, 0.6, 0.75, 0.9})
        pts.push_back({x, curve.GetValue(x), 0});
    const double mode = static_cast<double>(state.range(0));
    for (auto _ : state) {
        double err;
        CCurvalloDefinition out;
        MatchCurvallo(static_cast<int>(pts.size()), pts.data(), truth, mode, &err, &out);
        benchmark::DoNotOptimize(err);
    }
}
BENCHMARK(BM_CurvalloMatch)->Arg(2)->Arg(22)->Unit(benchmark::kMillisecond);

void BM_CurvalloTable256(benchmark::State &state)
{
    CCurvalloDefinition d;
    d.Parse("<C45>0.03|0.96|0.01|25|0|33");
    std::vector<double> t(256);
    for (auto _ : state) {
        CurvalloTable(d, 256, t.data());
        benchmark::DoNotOptimize(t[128]);
    }
}
BENCHMARK(BM_CurvalloTable256);

double Recipe(void *ctx, void *, const double *x)
{
    const double *target = static_cast<const double *>(ctx);
    double d[3] = {x[0] / 100, x[1] / 100, x[2] / 100}, lab[3];
    Model(d, lab);
    return (lab[0] - target[0]) * (lab[0] - target[0]) + (lab[1] - target[1]) * (lab[1] - target[1]) +
           (lab[2] - target[2]) * (lab[2] - target[2]);
}

void BM_InkRecipeConstrained(benchmark::State &state)
{
    const double A[12] = {-1, 0, 0, 0, -1, 0, 0, 0, -1, 1, 1, 1};
    const double b[4] = {0, 0, 0, 200};
    lincon *set = lincon_new(A, b, 4, nullptr, nullptr, 0, 3);
    double target[3];
    const double d[3] = {0.9, 0.8, 0.7};
    Model(d, target);
    for (auto _ : state) {
        double u[3] = {30, 30, 30}, v;
        unsigned it;
        condirmin_constrained(u, 3, 1e-7, &it, &v, set, Recipe, target, nullptr);
        benchmark::DoNotOptimize(v);
    }
    lincon_free(set);
}
BENCHMARK(BM_InkRecipeConstrained);

} // namespace
