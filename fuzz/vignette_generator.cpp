// Random triangles and quads (indices in and out of range, any corner order, folded and
// degenerate pieces), values, levels, intensity resolutions and raster sizes into the Gouraud
// vignette generator. A load either succeeds with a raster of at least one row and column or is
// refused with an error code; every row read, in any order, holds samples within the intensity
// resolution, and the same seed gives the same rows.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vig_gouraud.h"

namespace {

constexpr int32_t kMaxPoints = 64;
constexpr int64_t kMaxSamples = 1 << 18;

struct Input {
  int32_t XB, YB, DXB, DYB, levels, IRES, seed;
  double LPI, noise;
  std::vector<vig_point> points;
  std::vector<int32_t> triangles, quads;
  std::vector<int32_t> rows;
};

std::vector<uint8_t> Render(const Input& in, bool& loaded) {
  std::vector<uint8_t> out;
  vig_context* c = vig_create(0, in.seed);
  if (!c) std::abort();
  int32_t nrows = 0, ncols = 0;
  vig_descriptor* d = vig_load_gouraud(c, in.XB, in.YB, in.DXB, in.DYB, static_cast<int32_t>(in.points.size()),
                                       in.points.data(), static_cast<int32_t>(in.triangles.size() / 3),
                                       in.triangles.data(), static_cast<int32_t>(in.quads.size() / 4), in.quads.data(),
                                       254000, in.LPI, in.noise, in.levels, in.IRES, nullptr, &nrows, &ncols);
  loaded = d != nullptr;
  if (!d) {
    if (c->error == 0 || c->count != 0) std::abort();
  } else {
    if (nrows < 1 || ncols < 1 || c->count != 1 || c->error != 0) std::abort();
    for (int32_t r : in.rows) {
      const uint8_t* row = vig_row(d, r);
      for (int32_t i = 0; i < ncols; ++i)
        if (row[i] > in.IRES) std::abort();
      out.insert(out.end(), row, row + ncols);
    }
    vig_free(d);
    if (c->count != 0) std::abort();
  }
  vig_destroy(c);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider p(data, size);
  Input in;
  in.seed = p.ConsumeIntegral<uint16_t>();
  in.XB = p.ConsumeIntegral<int32_t>();
  in.YB = p.ConsumeIntegral<int32_t>();
  in.DXB = p.ConsumeIntegralInRange<int32_t>(-10, 1 << 16);
  in.DYB = p.ConsumeIntegralInRange<int32_t>(-10, 1 << 16);
  in.LPI = p.ConsumeFloatingPointInRange<double>(1, 2540);
  in.noise = p.ConsumeFloatingPointInRange<double>(-2, 2);
  in.IRES = p.ConsumeIntegralInRange<int32_t>(-1, 300);
  in.levels = p.ConsumeBool() ? in.IRES : p.ConsumeIntegralInRange<int32_t>(-1, 300);
  // Rasters beyond a bounded sample count are not loaded (their size is the caller's choice).
  const int64_t cols = static_cast<int64_t>(in.DXB * in.LPI / 254000) + 1,
                rows = static_cast<int64_t>(in.DYB * in.LPI / 254000) + 1;
  if (cols * rows > kMaxSamples) return 0;
  const int32_t npoints = p.ConsumeIntegralInRange<int32_t>(0, kMaxPoints);
  const bool local = p.ConsumeBool();  // points near the origin, or anywhere
  for (int32_t i = 0; i < npoints; ++i) {
    vig_point v;
    v.x = local ? in.XB + p.ConsumeIntegralInRange<int32_t>(-100, in.DXB + 100) : p.ConsumeIntegral<int32_t>();
    v.y = local ? in.YB + p.ConsumeIntegralInRange<int32_t>(-100, in.DYB + 100) : p.ConsumeIntegral<int32_t>();
    v.value = p.ConsumeFloatingPointInRange<double>(-0.5, 1.5);
    in.points.push_back(v);
  }
  const int32_t ntriangles = p.ConsumeIntegralInRange<int32_t>(0, 32),
                nquads = p.ConsumeIntegralInRange<int32_t>(0, 32);
  // Indices outside the points now and then (the load refuses them).
  const bool bad = npoints == 0 || p.ConsumeIntegral<uint8_t>() < 16;
  const int32_t lo = bad ? -1 : 0, hi = bad ? npoints : npoints - 1;
  for (int32_t i = 0; i < 3 * ntriangles; ++i) in.triangles.push_back(p.ConsumeIntegralInRange<int32_t>(lo, hi));
  for (int32_t i = 0; i < 4 * nquads; ++i) in.quads.push_back(p.ConsumeIntegralInRange<int32_t>(lo, hi));
  const int32_t reads = p.ConsumeIntegralInRange<int32_t>(0, 64);
  for (int32_t i = 0; i < reads; ++i)
    in.rows.push_back(p.ConsumeIntegralInRange<int32_t>(-5, static_cast<int32_t>(rows) + 5));
  bool first = false, second = false;
  const std::vector<uint8_t> a = Render(in, first), b = Render(in, second);
  if (first != second || a != b) std::abort();
  return 0;
}
