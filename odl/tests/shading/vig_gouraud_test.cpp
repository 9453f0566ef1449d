// The Gouraud vignette generator: raster size, quantisation and noise, row clamping, piece order,
// gap fills, linear and bilinear values against their formulas, degenerate triangles, refused
// levels, the random generator and the reproducible noise of one seed.
#include "vig_gouraud.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double kUnit = 10;  // nominal units per pixel in these tests
constexpr double kNom = 254000, kLpi = kNom / kUnit;

struct Vignette {
  vig_context* context;
  vig_descriptor* d = nullptr;
  int32_t rows = 0, columns = 0;
  Vignette(int32_t columns_, int32_t rows_, const std::vector<vig_point>& points, const std::vector<int32_t>& triangles,
           const std::vector<int32_t>& quads, double noise = 0, int seed = 1, int32_t levels = 255) {
    context = vig_create(0, seed);
    d = vig_load_gouraud(context, 0, 0, static_cast<int32_t>(columns_ * kUnit), static_cast<int32_t>(rows_ * kUnit),
                         static_cast<int32_t>(points.size()), points.data(), static_cast<int32_t>(triangles.size() / 3),
                         triangles.data(), static_cast<int32_t>(quads.size() / 4), quads.data(), kNom, kLpi, noise,
                         levels, 255, nullptr, &rows, &columns);
  }
  ~Vignette() { vig_destroy(context); }
  std::vector<uint8_t> Row(int32_t r) {
    const uint8_t* s = vig_row(d, r);
    return std::vector<uint8_t>(s, s + columns);
  }
};

vig_point P(double x, double y, double v) {
  return {static_cast<int32_t>(x * kUnit), static_cast<int32_t>(y * kUnit), v};
}

}  // namespace

TEST(VigGouraud, RasterSizeAndQuantisation) {
  // An extent below one pixel still gives one column and one row.
  {
    const std::vector<vig_point> pts = {{0, 0, 1}, {5, 0, 1}, {0, 5, 1}};
    vig_context* c = vig_create(0, 1);
    int32_t rows = 0, cols = 0;
    vig_descriptor* d = vig_load_gouraud(c, 100, 200, 6, 6, 3, pts.data(), 1, std::vector<int32_t>{0, 1, 2}.data(), 0,
                                         nullptr, kNom, kLpi, 0, 255, 255, nullptr, &rows, &cols);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(cols, 1);
    EXPECT_EQ(d->NCOLS, 1);
    // The output map is the identity with 255 levels.
    for (int i = 0; i <= 255; ++i) EXPECT_EQ(d->outputMap[i], i);
    EXPECT_EQ(c->count, 1);
    vig_destroy(c);
  }
  // A square of two triangles: 1.0 gives 255, 0.5 gives 128 (rounded half up), 0.0 and
  // uncovered pixels 0.
  struct {
    double value;
    int want;
  } cases[] = {{1.0, 255}, {0.5, 128}, {0.0, 0}, {0.2, 51}, {0.999, 255}};
  for (const auto& k : cases) {
    Vignette v(20, 10, {P(0, 0, k.value), P(10, 0, k.value), P(10, 10, k.value), P(0, 10, k.value)}, {0, 1, 2, 0, 2, 3},
               {});
    ASSERT_NE(v.d, nullptr);
    EXPECT_EQ(v.rows, 10);
    EXPECT_EQ(v.columns, 20);
    const std::vector<uint8_t> row = v.Row(5);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(row[static_cast<size_t>(i)], k.want) << k.value << " column " << i;
    for (int i = 13; i < 20; ++i) EXPECT_EQ(row[static_cast<size_t>(i)], 0) << "uncovered column " << i;
  }
}

TEST(VigGouraud, RowsAreClampedAndCached) {
  Vignette v(8, 8, {P(0, 0, 0), P(8, 0, 0), P(8, 8, 1), P(0, 8, 1)}, {}, {0, 1, 2, 3});
  ASSERT_NE(v.d, nullptr);
  const std::vector<uint8_t> first = v.Row(0), last = v.Row(7);
  EXPECT_EQ(v.Row(-5), first);
  EXPECT_EQ(v.Row(v.rows + 3), last);
  EXPECT_EQ(v.d->cachedRow, 7);
  // Rows downwards, then upwards again, give the same samples (noise off).
  std::vector<std::vector<uint8_t>> down, up(8);
  for (int r = 0; r < 8; ++r) down.push_back(v.Row(r));
  for (int r = 7; r >= 0; --r) up[static_cast<size_t>(r)] = v.Row(r);
  EXPECT_EQ(down, up);
  // The quad runs from 0 at the bottom row to 1 at the top, linearly in y.
  for (int r = 0; r < 8; ++r) EXPECT_NEAR(down[static_cast<size_t>(r)][3], (r + 0.5) / 8 * 255, 0.6) << r;
}

TEST(VigGouraud, PieceOrderAndGaps) {
  // Two overlapping triangles: the later one wins; a quad wins over any triangle.
  {
    Vignette v(20, 10, {P(0, 0, 0.2), P(20, 0, 0.2), P(0, 10, 0.2), P(0, 0, 0.8), P(20, 0, 0.8), P(0, 10, 0.8)},
               {0, 1, 2, 3, 4, 5}, {});
    EXPECT_EQ(v.Row(2)[3], 204);
  }
  {
    Vignette v(20, 10,
               {P(0, 0, 0.6), P(20, 0, 0.6), P(20, 10, 0.6), P(0, 10, 0.6), P(0, 0, 0.2), P(20, 0, 0.2), P(0, 10, 0.2)},
               {4, 5, 6}, {0, 1, 2, 3});
    EXPECT_EQ(v.Row(2)[3], 153);
  }
  // The left piece ends at 4.5 and paints through column 5 (a span reaches one pixel beyond the
  // last centre it covers); the right piece starts at column 7 or 9. A crack of one pixel is
  // filled from its neighbour; a gap of three keeps its middle pixel at 0.
  struct {
    double rightStart;
    std::vector<int> zeros;
  } gaps[] = {{7.5, {}}, {9.5, {7}}};
  for (const auto& g : gaps) {
    Vignette v(14, 4,
               {P(0, 0, 0.5), P(4.5, 0, 0.5), P(4.5, 4, 0.5), P(0, 4, 0.5), P(g.rightStart, 0, 0.5), P(13, 0, 0.5),
                P(13, 4, 0.5), P(g.rightStart, 4, 0.5)},
               {}, {0, 1, 2, 3, 4, 5, 6, 7});
    const std::vector<uint8_t> row = v.Row(2);
    for (int i = 0; i < 13; ++i) {
      const bool zero = std::find(g.zeros.begin(), g.zeros.end(), i) != g.zeros.end();
      EXPECT_EQ(row[static_cast<size_t>(i)], zero ? 0 : 128) << "right piece at " << g.rightStart << " column " << i;
    }
  }
}

TEST(VigGouraud, LinearAndBilinearValues) {
  // A triangle: the plane through its corners at the pixel centres.
  {
    const std::vector<vig_point> pts = {P(0, 0, 0), P(40, 0, 1), P(0, 40, 0.5)};
    Vignette v(40, 40, pts, {0, 1, 2}, {});
    for (int r = 2; r < 30; r += 5)
      for (int i = 1; i < 38 - r; i += 3) {
        const double x = i + 0.5, y = r + 0.5;
        const double want = (x / 40) * 1 + (y / 40) * 0.5;
        EXPECT_NEAR(v.Row(r)[static_cast<size_t>(i)], want * 255, 0.51) << i << "," << r;
      }
  }
  // A quad that is not a parallelogram: the bilinear map inverted at the pixel centres.
  {
    const double X[4] = {0, 40, 30, 5}, Y[4] = {0, 4, 36, 30}, V[4] = {0, 1, 0.25, 0.75};
    std::vector<vig_point> pts;
    for (int k = 0; k < 4; ++k) pts.push_back(P(X[k], Y[k], V[k]));
    Vignette v(40, 40, pts, {}, {0, 1, 2, 3});
    int checked = 0;
    for (double s = 0.1; s < 0.95; s += 0.1)
      for (double t = 0.1; t < 0.95; t += 0.1) {
        const double x = (1 - t) * ((1 - s) * X[0] + s * X[1]) + t * ((1 - s) * X[3] + s * X[2]);
        const double y = (1 - t) * ((1 - s) * Y[0] + s * Y[1]) + t * ((1 - s) * Y[3] + s * Y[2]);
        const double want = (1 - t) * ((1 - s) * V[0] + s * V[1]) + t * ((1 - s) * V[3] + s * V[2]);
        // The pixel whose centre lies nearest; the value moves by at most a slope's worth there.
        const int i = static_cast<int>(x), r = static_cast<int>(y);
        EXPECT_NEAR(v.Row(r)[static_cast<size_t>(i)], want * 255, 0.05 * 255) << s << "," << t;
        ++checked;
      }
    EXPECT_EQ(checked, 81);
  }
  // A folded (self-intersecting) quad and a concave one still paint their bilinear values.
  for (const std::vector<double>& xy :
       {std::vector<double>{0, 0, 30, 30, 30, 0, 0, 30}, std::vector<double>{0, 0, 30, 0, 8, 8, 0, 30}}) {
    std::vector<vig_point> pts;
    for (int k = 0; k < 4; ++k) pts.push_back(P(xy[2 * k], xy[2 * k + 1], 0.5));
    Vignette v(30, 30, pts, {}, {0, 1, 2, 3});
    EXPECT_EQ(v.Row(2)[3], 128);
  }
}

TEST(VigGouraud, DegenerateTrianglesAndRefusedLevels) {
  // Collinear corners with different values: the mean of the corners.
  {
    Vignette v(20, 20, {P(5, 0, 0), P(5, 10, 0.3), P(5, 20, 0.9)}, {0, 1, 2}, {});
    ASSERT_NE(v.d, nullptr);
    EXPECT_EQ(v.Row(4)[5], 102);
  }
  // Fewer output levels than the intensity resolution: refused with the generator's code.
  {
    testing::internal::CaptureStderr();
    Vignette v(10, 10, {P(0, 0, 0), P(10, 0, 1), P(0, 10, 1)}, {0, 1, 2}, {}, 0, 1, 100);
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(v.d, nullptr);
    EXPECT_EQ(v.context->error, VIG_ERR_OUTMAP);
    EXPECT_EQ(v.context->count, 0);
    EXPECT_NE(text.find("Vignette internal error: Software error (OUTMAP)"), std::string::npos) << text;
  }
  // Indices outside the points are refused before anything is read.
  {
    testing::internal::CaptureStderr();
    Vignette v(10, 10, {P(0, 0, 0), P(10, 0, 1), P(0, 10, 1)}, {0, 1, 3}, {});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(v.d, nullptr);
    EXPECT_EQ(v.context->error, VIG_ERR_TRIANGLES);
  }
}

TEST(VigGouraud, RandomGeneratorAndNoise) {
  // The table: entry k is 2 s_k - 32768 with s_k the seed after k + 1 steps.
  vig_context* c = vig_create(0, 1234);
  uint32_t seed = 1234;
  for (int k = 0; k < VIG_RANDOM_SIZE; ++k) {
    seed = (15821 * seed + 999) % 65536;
    ASSERT_EQ(c->random[k], 2 * static_cast<int32_t>(seed) - 32768) << k;
  }
  vig_destroy(c);
  EXPECT_EQ(vig_random(-7), -7);
  EXPECT_EQ(vig_random(0), 0);
  seed = 0;
  for (int a : {65536, 100, 20000, 65536}) {
    seed = (15821 * seed + 999) % 65536;
    EXPECT_EQ(vig_random(a), a == 65536 ? static_cast<int32_t>(seed) : static_cast<int32_t>((a * seed) >> 16));
  }
  // Noise -1 dithers by at most one level; the same seed gives the same rows.
  const std::vector<vig_point> pts = {P(0, 0, 0.1), P(60, 0, 0.9), P(60, 20, 0.9), P(0, 20, 0.1)};
  std::vector<std::vector<uint8_t>> first, second;
  int moved = 0;
  for (auto* rows : {&first, &second}) {
    Vignette v(60, 20, pts, {}, {0, 1, 2, 3}, -1.0, 99);
    for (int r = 0; r < 20; ++r) rows->push_back(v.Row(r));
  }
  EXPECT_EQ(first, second);
  for (int r = 0; r < 20; ++r)
    for (int i = 0; i < 59; ++i) {
      const double exact = (0.1 + 0.8 * (i + 0.5) / 60) * 255;
      const int got = first[static_cast<size_t>(r)][static_cast<size_t>(i)];
      EXPECT_LE(std::fabs(got - exact), 1.5) << i << "," << r;
      moved += got != static_cast<int>(exact + 0.5);
    }
  EXPECT_GT(moved, 100);  // the noise is on
}

TEST(VigGouraud, TraceLines) {
  testing::internal::CaptureStdout();
  vig_context* c = vig_create(2, 1);
  const std::vector<vig_point> pts = {P(0, 0, 0), P(10, 0, 1), P(0, 10, 1)};
  const int32_t tri[3] = {0, 1, 2};
  int32_t rows, cols;
  vig_load_gouraud(c, 3, 4, 100, 50, 3, pts.data(), 1, tri, 0, nullptr, kNom, kLpi, -1.0, 255, 255, nullptr, &rows,
                   &cols);
  vig_destroy(c);
  const std::string text = testing::internal::GetCapturedStdout();
  for (const char* line : {"INITING RANDOM GENERATOR \n", "vig_load_gouraud XB=3 YB=4 DXB=100 DYB=50 \n",
                           "npoints 3 npatches3 1 npatches4 0 \n", " RESULT : VIG_TYPE=256 \n", "   DXB=10 DYB=5 \n",
                           "--> NROWS=5 NCOLS=10 \n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_EQ(vig_trace_level, 2);
  vig_trace_level = 0;
}
