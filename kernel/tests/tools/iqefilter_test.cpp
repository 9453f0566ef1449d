// Print-simulation preview filters on a six-separation tile, against the values computed per
// pixel from their rules; the rules' edge cases.
#include "tools/iqefilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

// Runs each preview filter over a small tile of random ink samples and compares every output pixel
// with a value the test works out itself from the same samples. A test fills a tile, points a
// filter at it with View, lets Run write the pixels and reads them back with Pixel. Most filters
// wrap a separation filter, which gives the grey they dim where their own rule does not mark the
// pixel. The highlight colours are set through free functions, so each test that needs one sets
// its own and does not depend on test order. Single-pixel cases go through OnePixel instead.
constexpr int kInks = 6, kRows = 5, kColumns = 7;
constexpr ptrdiff_t kRowStride = kColumns + 3;               // padding after each row
// Works out as 5 * 10 + 11 = 61 bytes, which is no multiple of the row stride of 10, so a filter
// that took one stride for the other would read wrong samples.
constexpr ptrdiff_t kPlaneStride = kRows * kRowStride + 11;  // and after each plane
constexpr ptrdiff_t kOutStride = (kColumns + 2) * 4;         // 32-bit pixels, padded rows

// A six-separation tile of planar rows with padding, and 32-bit output pixels.
struct Tile {
  // The padding keeps 0xEE (238), a value absent from kLevels, so a filter that strays into it
  // tends to show up as a wrong pixel.
  std::vector<uint8_t> planes = std::vector<uint8_t>(kInks * kPlaneStride, 0xEE);
  std::vector<uint8_t> out = std::vector<uint8_t>(kRows * kOutStride, 0x5A);
  uint8_t& At(int plane, int y, int x) { return planes[plane * kPlaneStride + y * kRowStride + x]; }
  // Writes the visible samples and leaves the padding as it was. The standard fixes the output of
  // mt19937, so a seed gives the same tile on every platform.
  void Fill(uint32_t seed, const std::vector<int>& levels) {
    std::mt19937 rng(seed);
    for (int p = 0; p < kInks; ++p)
      for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kColumns; ++x) At(p, y, x) = static_cast<uint8_t>(levels[rng() % levels.size()]);
  }
  // Hands over raw pointers into planes, so the tile must outlive the filter's use of them. With
  // coverage 1 a sample is the ink amount; with 0 it is inverted and the ink amount is 255 -
  // sample.
  void View(IQE_Filter& f, int coverage = 1) {
    f.rows = planes.data();
    f.row_stride = kRowStride;
    f.plane_stride = kPlaneStride;
    f.row_count = kRows;
    f.column_count = kColumns;
    f.coverage = coverage;
  }
  void Run(IQE_Filter& f) {
    uint8_t* base = out.data();
    // The three pointers are the first red, green and blue bytes, followed by the step between
    // pixels and the step between rows. Blue therefore comes first in memory, which is the order
    // Pixel undoes.
    f.Apply(base + 2, base + 1, base, 4, kOutStride);
  }
  // Red, green, blue of a pixel.
  std::array<int, 3> Pixel(int y, int x) const {
    const uint8_t* p = out.data() + y * kOutStride + x * 4;
    return {p[2], p[1], p[0]};
  }
  uint8_t Spare(int y, int x) const { return out[y * kOutStride + x * 4 + 3]; }
};

// Scales the distance from white and rounds it, so factor 1 keeps the value and 0 gives white.
// Dim(55, 0.25) is 255 - int(200 * 0.25 + 0.5) = 205.
int Dim(int v, double f) { return 255 - static_cast<int>((255 - v) * f + 0.5); }
std::array<int, 3> Grey(int v) { return {v, v, v}; }
std::array<int, 3> Dimmed(int grey, double f) { return Grey(Dim(grey, f)); }
std::array<int, 3> Colour(const uint8_t* c) { return {c[0], c[1], c[2]}; }

// Values sit on and beside the thresholds used below: 13 for the first dot, 128 for the tone
// range, 13 and 242 for the density window. Zero is listed twice to make pixels without some inks
// more frequent.
const std::vector<int> kLevels = {0, 0, 1, 5, 12, 13, 14, 40, 100, 127, 128, 200, 241, 242, 243, 254, 255};

class IqeFilterTest : public ::testing::TestWithParam<int> {};  // the coverage flag

TEST_P(IqeFilterTest, SeparationAndTAC) {
  const int cov = GetParam();
  Tile t;
  t.Fill(1, kLevels);
  // Turns a stored sample into ink coverage for either flag, so the expected values below are
  // written once.
  auto c = [&](int p, int y, int x) { return cov ? t.At(p, y, x) : 255 - t.At(p, y, x); };
  IQE_SeparationFilter colour;
  colour.plane = 2;
  t.View(colour, cov);
  t.Run(colour);
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kColumns; ++x) {
      EXPECT_EQ(t.Pixel(y, x), Grey(255 - c(2, y, x)));
      EXPECT_EQ(t.Spare(y, x), 0x5A);  // the fourth byte is left alone
    }

  // Limit 0 blackens a pixel with any counted ink at all, while five counted planes can reach
  // 1275, so even 1000 can be exceeded.
  for (int limit : {0, 300, 689, 1000}) {
    IQE_TACFilter tac(kInks, limit, &colour);
    // The argument is a list of plane indexes with its length, not one flag per plane.
    const int32_t technical[] = {4};
    tac.SetTechnicalFlags(technical, 1);
    t.View(tac, cov);
    t.Run(tac);
    for (int y = 0; y < kRows; ++y)
      for (int x = 0; x < kColumns; ++x) {
        int sum = 0;
        for (int p = 0; p < kInks; ++p) sum += p == 4 ? 0 : c(p, y, x);
        // The limit itself is still allowed: only a sum above it turns black.
        EXPECT_EQ(t.Pixel(y, x), sum > limit ? Grey(0) : Dimmed(255 - c(2, y, x), 0.25)) << limit << " " << y << x;
      }
  }
}

TEST_P(IqeFilterTest, BreakOut) {
  const int cov = GetParam();
  Tile t;
  t.Fill(2, kLevels);
  auto c = [&](int p, int y, int x) { return cov ? t.At(p, y, x) : 255 - t.At(p, y, x); };
  IQE_SeparationFilter colour;
  IQE_set_breakout_colour(10, 20, 30);
  const uint8_t hl[3] = {10, 20, 30};
  // With first dot 1 nothing may be highlighted, because the smallest non-zero coverage is already
  // 1.
  for (int first : {1, 13, 128}) {
    IQE_BreakOutFilter b(kInks, first, 0.4, &colour);
    const int32_t technical[] = {1, 5};
    b.SetTechnicalFlags(technical, 2);
    // Only the outer filter gets a view here; colour never has one of its own, so the expected
    // greys depend on b passing the planes on to it.
    t.View(b, cov);
    t.Run(b);
    for (int y = 0; y < kRows; ++y)
      for (int x = 0; x < kColumns; ++x) {
        // Starting at 255 means a pixel with no counted ink never falls below the first dot.
        // Coverages 0, 5 and 200 give 5, since zeros are skipped.
        int m = 255;
        for (int p = 0; p < kInks; ++p)
          if (p != 1 && p != 5 && c(p, y, x) != 0) m = std::min(m, c(p, y, x));
        EXPECT_EQ(t.Pixel(y, x), m < first ? Colour(hl) : Dimmed(255 - c(0, y, x), 0.4));
      }
  }
}

TEST_P(IqeFilterTest, FlexoPrintAndPlate) {
  const int cov = GetParam();
  Tile t;
  t.Fill(3, kLevels);
  auto c = [&](int p, int y, int x) { return cov ? t.At(p, y, x) : 255 - t.At(p, y, x); };
  // Lifts the first printable tone to jump and runs in a straight line up to range, above which
  // tones are unchanged. For 13, 26, 128 the tone 40 becomes int(27 / 115 * 102 + 26.5) = 50.
  // Testing first before range also keeps the division away from a zero or negative span.
  auto tone = [](int i, int first, int jump, int range) {
    if (i < first) return 0;
    if (i < range)
      return static_cast<int>(static_cast<double>(i - first) / (range - first) * (range - jump) + jump + 0.5);
    return i;
  };
  IQE_SeparationFilter colour;
  for (int plane : {0, 3}) {  // plane 3 is technical: copied unchanged
    colour.plane = plane;
    IQE_FlexoPrintFilter f(13, 26, 128, kInks, &colour);
    const int32_t technical[] = {3};
    f.SetTechnicalFlags(technical, 1);
    t.View(f, cov);
    t.Run(f);
    for (int y = 0; y < kRows; ++y)
      for (int x = 0; x < kColumns; ++x) {
        const int expect = plane == 3 ? c(3, y, x) : tone(c(0, y, x), 13, 26, 128);
        EXPECT_EQ(t.Pixel(y, x), Grey(255 - expect)) << plane << " " << y << x;
      }
  }

  // Plate colours: below the first dot the light colour, then dark + (full - dark) x (i/255)^3.
  struct Plate {
    int light[3], dark[3], full[3];
  };
  const Plate plates[5] = {{{248, 209, 198}, {213, 97, 61}, {242, 164, 143}},
                           {{167, 184, 222}, {132, 134, 98}, {150, 148, 182}},
                           {{201, 227, 216}, {98, 129, 117}, {152, 198, 172}},
                           {{250, 232, 171}, {243, 155, 54}, {246, 206, 99}},
                           {{255, 255, 255}, {0, 0, 128}, {0, 0, 0}}};
  for (int index = 0; index < 5; ++index) {
    // The caller owns the new filter, hence the unique_ptr.
    std::unique_ptr<IQE_FlexoPlateFilter> f(IQE_new_flexo_plate_filter(index));
    ASSERT_TRUE(f);
    f->SetFirstDot(13);
    f->plane = 4;
    t.View(*f, cov);
    t.Run(*f);
    for (int y = 0; y < kRows; ++y)
      for (int x = 0; x < kColumns; ++x) {
        const int i = c(4, y, x);
        std::array<int, 3> expect;
        for (int k = 0; k < 3; ++k) {
          const Plate& p = plates[index];
          // The floor matters because full - dark can be negative. For the last plate's blue at
          // 255, floor(-128 + 0.5) + 128 is 0, whereas a plain cast would truncate to -127 and
          // leave 1.
          expect[k] =
              i < 13 ? p.light[k]
                     : static_cast<int>(std::floor((p.full[k] - p.dark[k]) * std::pow(i / 255.0, 3) + 0.5)) + p.dark[k];
        }
        EXPECT_EQ(t.Pixel(y, x), expect) << index << " " << i;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Coverage, IqeFilterTest, ::testing::Values(1, 0));

TEST(IqeFilter, MoireAgainstPairsOfInks) {
  Tile t;
  t.Fill(4, kLevels);
  // Angles 15 and 45 share their angle modulo 30, 50 does not; plane 5 is technical.
  PREVIEW_SCREEN_ENTRY screens[kInks];
  // Each switch has its own pairs to find: planes 3 and 5 share 45 degrees, plane 4 differs in
  // angle group and ruling, and plane 5 differs in dot shape.
  const double angles[kInks] = {15, 75, 0, 45, 50.2, 45};
  const double rulings[kInks] = {150, 150, 150, 150, 120, 150};
  const int shapes[kInks] = {1, 1, 1, 1, 1, 2};
  const double lightness[kInks] = {55, 48, 89, 16, 70, 60};
  for (int i = 0; i < kInks; ++i) {
    screens[i].separation_index = i;
    screens[i].angle = angles[i];
    screens[i].ruling = rulings[i];
    screens[i].dot_shape = shapes[i];
    screens[i].lightness = lightness[i];
  }
  IQE_SeparationFilter colour;
  IQE_set_screening_colour(0, 255, 0);
  const uint8_t hl[3] = {0, 255, 0};
  // Each bit turns on one rule, so 5 means angle groups and ruling together. Zero, with no rule
  // on, is left out.
  for (int switches = 1; switches < 16; ++switches) {
    const int a30 = switches & 1, same = switches >> 1 & 1, rul = switches >> 2 & 1, shape = switches >> 3 & 1;
    for (auto window : {std::array<double, 4>{5, 95, 0, 85}, std::array<double, 4>{0, 100, 0, 100}}) {
      IQE_MoireFilter m(kInks, 0.3, &colour, a30, same, rul, shape, window[0], window[1], window[2], window[3]);
      // Plane 2 has lightness 89, which the first window excludes anyway. In the second window
      // only this flag keeps it out of the comparison.
      const int32_t technical[] = {2};
      m.SetTechnicalFlags(technical, 1);
      screens[5].technical = 0;
      m.SetScreens(screens, kInks);
      t.View(m);
      t.Run(m);
      // Percent becomes a byte value: 5 gives int(13.25) = 13 and 95 gives int(242.75) = 242.
      const int lo = static_cast<int>(window[0] * 2.55 + 0.5), hi = static_cast<int>(window[1] * 2.55 + 0.5);
      for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kColumns; ++x) {
          bool conflict = false;
          for (int i = 0; i < kInks; ++i)
            for (int j = i + 1; j < kInks; ++j) {
              auto in = [&](int p) {
                const int b = t.At(p, y, x);
                // Density limits are exclusive and lightness limits inclusive. Even the 0 to 100
                // window thus leaves out bare paper and solid ink.
                return p != 2 && b > lo && b < hi && lightness[p] >= window[2] && lightness[p] <= window[3];
              };
              if (!in(i) || !in(j)) continue;
              // Angles are compared as whole degrees, so 50.2 counts as 50 and falls in group 20
              // modulo 30, while 15, 45 and 75 fall in group 15.
              const long ai = std::lround(angles[i]), aj = std::lround(angles[j]);
              conflict |= same && ai == aj;
              conflict |= a30 && ai % 30 != aj % 30;
              conflict |= rul && std::fabs(rulings[i] - rulings[j]) >= 0.0001;
              conflict |= shape && shapes[i] != shapes[j];
            }
          EXPECT_EQ(t.Pixel(y, x), conflict ? Colour(hl) : Dimmed(255 - t.At(0, y, x), 0.3))
              << switches << " " << window[1] << " " << y << x;
        }
    }
  }
}

// One pixel of the given coverages through a filter; its red, green, blue.
std::array<int, 3> OnePixel(IQE_Filter& f, std::vector<uint8_t> coverages) {
  // The vector dies when this function returns, so f needs a new view before it is applied again.
  // It must hold a value for each plane the filter reads.
  f.rows = coverages.data();
  f.row_stride = 0;
  f.plane_stride = 1;
  f.row_count = 1;
  f.column_count = 1;
  f.coverage = 1;
  uint8_t px[4] = {};
  f.Apply(px + 2, px + 1, px, 4, 0);
  return {px[2], px[1], px[0]};
}

TEST(IqeFilter, EdgeCases) {
  IQE_SeparationFilter colour;  // plane 0
  // TAC 689: 700 is black, 689 dimmed; a technical varnish does not count.
  IQE_TACFilter tac(5, 689, &colour);
  EXPECT_EQ(OnePixel(tac, {200, 200, 200, 100, 0}), Grey(0));
  EXPECT_EQ(OnePixel(tac, {200, 200, 200, 89, 0}), Dimmed(55, 0.25));
  const int32_t varnish[] = {4};
  tac.SetTechnicalFlags(varnish, 1);
  // Counting the varnish would make the sum 944 and the pixel black.
  EXPECT_EQ(OnePixel(tac, {200, 200, 200, 89, 255}), Dimmed(55, 0.25));
  // Break-out with first dot 13: coverage 5 highlighted, no ink at all not.
  IQE_set_breakout_colour(255, 0, 0);
  IQE_BreakOutFilter b(2, 13, 0.25, &colour);
  EXPECT_EQ(OnePixel(b, {0, 5}), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(OnePixel(b, {0, 0}), Grey(255));
  // Flexo print with first dot 13, jump 26, range 128.
  int32_t tone[256];
  IQE_make_flexo_tone_table(13, 26, 128, tone);
  EXPECT_EQ(tone[5], 0);
  EXPECT_EQ(tone[13], 26);
  EXPECT_EQ(tone[128], 128);
  EXPECT_EQ(tone[200], 200);
  // Range at or below the first dot: no division, every tone from the first dot on is itself.
  for (int range : {13, 5, 0}) {
    IQE_make_flexo_tone_table(13, 26, range, tone);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(tone[i], i < 13 ? 0 : i) << range << " " << i;
  }
  // Plate colour 4: black at full coverage, white at none; indexes outside 0..4 are refused.
  std::unique_ptr<IQE_FlexoPlateFilter> plate(IQE_new_flexo_plate_filter(4));
  plate->SetFirstDot(13);
  EXPECT_EQ(OnePixel(*plate, {255}), Grey(0));
  EXPECT_EQ(OnePixel(*plate, {0}), Grey(255));
  for (int bad : {-1, 5, 1000}) {
    EXPECT_EQ(IQE_new_flexo_plate_filter(bad), nullptr);
    EXPECT_EQ(IQE_plate_colour_name(bad), nullptr);
  }
  EXPECT_STREQ(IQE_plate_colour_name(3), "Safron Yellow");
  EXPECT_STREQ(IQE_plate_colour_name(4), "High Contrast Blue&White");
  // Dimming tables: 1 keeps, 0 whitens.
  uint8_t keep[256], white[256];
  IQE_make_dimming_table(1, keep);
  IQE_make_dimming_table(0, white);
  for (int v = 0; v < 256; ++v) ASSERT_TRUE(keep[v] == v && white[v] == 255);
}

TEST(IqeFilter, ScreeningWindowAndAngleGroups) {
  IQE_SeparationFilter colour;
  PREVIEW_SCREEN_ENTRY s[2];
  s[0].angle = s[1].angle = 45;
  s[0].ruling = s[1].ruling = 150;
  s[0].dot_shape = s[1].dot_shape = 1;
  s[0].lightness = s[1].lightness = 50;
  IQE_set_screening_colour(0, 0, 255);
  IQE_MoireFilter on(2, 0.25, &colour, 0, 1, 0, 0, 5, 95, 0, 85);
  EXPECT_EQ(on.min_density, 13);
  EXPECT_EQ(on.max_density, 242);
  on.SetScreens(s, 2);
  EXPECT_EQ(OnePixel(on, {128, 128}), (std::array<int, 3>{0, 0, 255}));
  // 250 lies above 242, so the second ink drops out and no pair is left to conflict.
  EXPECT_EQ(OnePixel(on, {128, 250}), Dimmed(127, 0.25));
  IQE_MoireFilter off(2, 0.25, &colour, 0, 1, 0, 0, 0, 100, 0, 100);
  off.SetScreens(s, 2);
  EXPECT_EQ(OnePixel(off, {1, 254}), (std::array<int, 3>{0, 0, 255}));
  // Solid ink is outside even the widest window. The remaining distance from white, 1 * 0.25,
  // rounds to 0, so the expected pixel is pure white.
  EXPECT_EQ(OnePixel(off, {1, 255}), Dimmed(254, 0.25));
  // Angle difference 30: 15 and 45 in one group, 15 and 50 in two.
  IQE_MoireFilter a30(2, 0.25, &colour, 1, 0, 0, 0, 0, 100, 0, 100);
  s[0].angle = 15;
  a30.SetScreens(s, 2);
  a30.Group();
  EXPECT_EQ(a30.groups[1].size(), 1u);
  s[1].angle = 50;
  // Only Group runs after the angle changes, so the expected second group relies on the filter
  // reading the caller's array rather than a copy; s has to outlive its use.
  a30.Group();
  EXPECT_EQ(a30.groups[1].size(), 2u);
  // A screening table longer than the planes reads no plane beyond them.
  PREVIEW_SCREEN_ENTRY three[3] = {s[0], s[1], s[1]};
  // The filter was built for two planes and OnePixel supplies two bytes, so the third entry has no
  // sample behind it. The first two, at 15 and 50 degrees, still conflict.
  a30.SetScreens(three, 3);
  EXPECT_EQ(OnePixel(a30, {128, 128}), (std::array<int, 3>{0, 0, 255}));
}

}  // namespace
