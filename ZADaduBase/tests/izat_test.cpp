// Image zoom contexts against the triangle filter computed here in doubles (weights as the
// integral of the triangle over each input pixel, truncated to 1/65536): every output sample of
// a table of reductions and enlargements, the rows announced once each, and the refusals.
#include "ZADaduBase/izat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "reuse/reuse_msg.h"

namespace {

// Capture only appends here, so a test clears the string before each call whose message it wants
// to check.
std::string gPrinted;
// A printf-shaped sink for the KRN_print hook. A message longer than 255 characters is cut by
// vsnprintf rather than overrunning the buffer.
int Capture(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  gPrinted += line;
  return 0;
}

// The integer weights of output sample i along an axis of n inputs scaled to m.
std::vector<std::pair<int, std::int64_t>> Weights(int n, int m, int i) {
  // s is the input pixels per output sample and c the sample's centre in input coordinates. For 16
  // inputs to 4, s is 4 and sample 0 has c = 2, so its triangle runs from -2 to 6.
  const double s = static_cast<double>(n) / m, c = (i + 0.5) * s;
  // The area of the triangle (height 1, half-width s) to the left of x, rising from 0 to s. F(k +
  // 1) - F(k) is therefore the share of input pixel k.
  auto F = [&](double x) {
    if (x <= c - s) return 0.0;
    if (x <= c) return (x - c + s) * (x - c + s) / (2 * s);
    if (x < c + s) return s - (c + s - x) * (c + s - x) / (2 * s);
    return s;
  };
  // The two feet of the triangle, clipped to the axis. In the 16 to 4 example sample 0 gets lo = 0
  // and hi = 6, and pixel 6 has weight 0.
  const int lo = std::max(0, static_cast<int>(std::floor((i - 0.5) * s)));
  const int hi = std::min(n - 1, static_cast<int>(std::floor((i + 1.5) * s)));
  // Dividing by the area inside the image keeps border samples at full brightness: sample 0 above
  // has 3.5 of the 4 units inside.
  double sum = 0;
  for (int k = lo; k <= hi; ++k) sum += F(k + 1) - F(k);
  std::vector<std::pair<int, std::int64_t>> w;
  for (int k = lo; k <= hi; ++k) w.push_back({k, static_cast<std::int64_t>(65536.0 * (F(k + 1) - F(k)) / sum)});
  // A sample fed by one pixel takes it whole, 65536 standing for 1.
  if (w.size() == 1) w[0].second = 65536;
  return w;
}

struct Rows {
  std::vector<std::uint8_t> row;
  int calls = 0;
  std::vector<std::vector<std::uint8_t>> out;
};
// The row is copied because the same buffer receives the next output row.
void Collect(void* user) {
  auto* r = static_cast<Rows*>(user);
  ++r->calls;
  r->out.push_back(r->row);
}

TEST(ImageZoom, OutputSamplesFollowTheTriangleFilter) {
  struct Case {
    int rows, cols, new_rows, new_cols, stride;
  };
  for (const Case c : {Case{16, 16, 4, 4, 1}, Case{37, 53, 10, 7, 3}, Case{5, 6, 11, 13, 1}, Case{100, 3, 9, 3, 2},
                       Case{1, 1, 1, 1, 1}, Case{7, 9, 7, 9, 1}}) {
    std::vector<std::vector<std::uint8_t>> in(static_cast<size_t>(c.rows));
    // The seed depends on the sizes alone, so each case sees the same image on each run.
    std::uint32_t seed = static_cast<std::uint32_t>(c.rows * 131 + c.cols);
    for (auto& r : in) {
      // With a stride above 1 the bytes between samples hold noise too, so a zoomer that reads the
      // wrong byte of a group gives wrong samples.
      r.resize(static_cast<size_t>(c.cols * c.stride));
      for (auto& v : r) v = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    }
    IZAT_CONTEXT* z = izat_new(0);
    ASSERT_NE(z, nullptr);
    Rows rows;
    // The buffer gets its final size before its address is taken below; resizing it later could
    // leave that pointer dangling.
    rows.row.assign(static_cast<size_t>(c.new_cols), 0);
    ASSERT_EQ(izat_open(z, 1, c.rows, c.cols, c.new_rows, c.new_cols, &rows, Collect, c.stride, 1), 1);
    std::uint8_t* at = rows.row.data();
    for (const auto& r : in) ASSERT_EQ(izat_put_line(z, r.data(), &at, 0), 1);
    EXPECT_EQ(rows.calls, c.new_rows);
    EXPECT_EQ(izat_rows_done(z), c.new_rows);
    izat_free(z);
    ASSERT_EQ(rows.out.size(), static_cast<size_t>(c.new_rows));
    // The reference: along the columns first (rounded), then along the rows.
    std::vector<std::vector<std::int64_t>> across(static_cast<size_t>(c.rows));
    for (int y = 0; y < c.rows; ++y)
      for (int j = 0; j < c.new_cols; ++j) {
        // Half of 65536, so that the shift by 16 rounds to nearest instead of down.
        std::int64_t sum = 32768;
        for (auto [k, w] : Weights(c.cols, c.new_cols, j))
          sum += w * in[static_cast<size_t>(y)][static_cast<size_t>(k * c.stride)];
        across[static_cast<size_t>(y)].push_back(std::min<std::int64_t>(sum >> 16, 255));
      }
    // The second pass works on the already rounded bytes of the first. Swapping the passes would
    // round at other places and change the reference.
    for (int i = 0; i < c.new_rows; ++i)
      for (int j = 0; j < c.new_cols; ++j) {
        std::int64_t sum = 32768;
        for (auto [k, w] : Weights(c.rows, c.new_rows, i))
          sum += w * across[static_cast<size_t>(k)][static_cast<size_t>(j)];
        // Within 1: a pixel split in halves by the triangle's centre may truncate either way.
        EXPECT_NEAR(rows.out[static_cast<size_t>(i)][static_cast<size_t>(j)], std::min<std::int64_t>(sum >> 16, 255), 1)
            << c.rows << "x" << c.cols << " " << i << "," << j;
      }
  }
}

TEST(ImageZoom, AConstantImageStaysConstant) {
  IZAT_CONTEXT* z = izat_new(0);
  Rows rows;
  rows.row.assign(5, 0);
  ASSERT_EQ(izat_start(z, 40, 30, 7, 5, &rows, Collect, 1, 1), 1);
  std::vector<std::uint8_t> line(30, 200);
  std::uint8_t* at = rows.row.data();
  for (int y = 0; y < 45; ++y) izat_put_line(z, line.data(), &at, 0);  // lines past the height are ignored
  izat_free(z);
  ASSERT_EQ(rows.out.size(), 7u);
  for (const auto& r : rows.out)
    for (std::uint8_t v : r) EXPECT_NEAR(v, 200, 1);
}

TEST(ImageZoom, BadSizesAndZoomsAreRefused) {
  KRN_print = Capture;
  IZAT_CONTEXT* z = izat_new(0);
  gPrinted.clear();
  EXPECT_EQ(izat_start(z, 0, 10, 1, 1, nullptr, nullptr, 1, 1), 0);
  EXPECT_NE(gPrinted.find("izat_start: illegal image"), std::string::npos);
  gPrinted.clear();
  EXPECT_EQ(izat_start(z, 1000, 10, 1, 10, nullptr, nullptr, 1, 1), 0);
  EXPECT_NE(gPrinted.find("izat_start: max zoom factor exceeded"), std::string::npos);
  // No line is put into this context, so the null callback is not needed. The accepted 499 to 1
  // and the refused 1000 to 1 bracket the limit.
  EXPECT_EQ(izat_start(z, 499, 10, 1, 10, nullptr, nullptr, 1, 1), 1);
  std::uint8_t line[10] = {};
  EXPECT_EQ(izat_put_line(nullptr, line, nullptr, 0), 0);
  izat_free(z);
  // KRN_print is global, so the capture must not outlive this test.
  KRN_reset_print_hooks();
}

}  // namespace
