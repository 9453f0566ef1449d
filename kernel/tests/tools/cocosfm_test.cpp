// The kernel's colour settings and transforms over a copy of the test colour database with
// two ICC device processes added: the print process "crom_offs" over Ghostscript's default
// CMYK press profile and the screen process "calibrator" over colord's sRGB profile (plus an
// RGB process "rgbprint" of the same sRGB profile registered as a print process). The
// conversions are compared with lcms2's relative colorimetric transforms between the same
// two profiles. Also the non-separable blend and the inks' display colours.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "colour_process_util.h"
#include "compositing/worktime.h"
#include "kernel_test_util.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/ptra.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_hooks.h"
#include "reuse/reuse_msg.h"
#include "reuse/rdb.h"
#include "tcms_base.h"
#include "tidb_base.h"
#include "tools/cocosfm.h"
#include "tools/cocosfm_test_util.h"
#include "tools/seprec.h"
#include "tools/solid.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> Lcms(const char* from, cmsUInt32Number in_type, const char* to, cmsUInt32Number out_type,
                               const std::vector<std::uint8_t>& in, int in_channels, int out_channels) {
  cmsHPROFILE a = cmsOpenProfileFromFile(from, "r");
  cmsHPROFILE b = cmsOpenProfileFromFile(to, "r");
  cmsHTRANSFORM xf = cmsCreateTransform(a, in_type, b, out_type, INTENT_RELATIVE_COLORIMETRIC, 0);
  const size_t n = in.size() / size_t(in_channels);
  std::vector<std::uint8_t> out(n * size_t(out_channels));
  cmsDoTransform(xf, in.data(), out.data(), cmsUInt32Number(n));
  cmsDeleteTransform(xf);
  cmsCloseProfile(a);
  cmsCloseProfile(b);
  return out;
}

// Pixels of an n-channel cube with `levels` steps a channel, then pseudo-random ones.
std::vector<std::uint8_t> Grid(int channels, int levels, int extra) {
  std::vector<std::uint8_t> px;
  int total = 1;
  for (int k = 0; k < channels; ++k) total *= levels;
  for (int i = 0; i < total; ++i)
    for (int k = 0, r = i; k < channels; ++k, r /= levels)
      px.push_back(static_cast<std::uint8_t>(std::lround(255.0 * (r % levels) / (levels - 1))));
  std::mt19937 random(61);
  for (int i = 0; i < extra * channels; ++i) px.push_back(static_cast<std::uint8_t>(random() & 255));
  return px;
}

std::uint32_t PackCmyk(const std::uint8_t* c) {
  return std::uint32_t(c[0]) | std::uint32_t(c[1]) << 8 | std::uint32_t(c[2]) << 16 | std::uint32_t(c[3]) << 24;
}
std::uint32_t PackRgb(const std::uint8_t* c) {
  return std::uint32_t(c[0]) << 16 | std::uint32_t(c[1]) << 8 | std::uint32_t(c[2]);
}
int Channel(std::uint32_t px, int byte) { return int((px >> (8 * byte)) & 255); }

// The worst channel difference of RGB pixels against lcms2's RGB triples.
int WorstRgb(const std::vector<std::uint32_t>& ours, const std::vector<std::uint8_t>& peer) {
  int worst = 0;
  for (size_t i = 0; i < ours.size(); ++i)
    for (int c = 0; c < 3; ++c)
      worst = std::max(worst, std::abs(Channel(ours[i], 2 - c) - int(peer[i * 3 + size_t(c)])));
  return worst;
}

TEST_F(Cocosfm, CmykToRgbAgreesWithLcms2) {
  const std::vector<std::uint8_t> cmyk = Grid(4, 6, 500);
  const size_t n = cmyk.size() / 4;
  std::vector<std::uint32_t> in(n), out(n, 0);
  for (size_t i = 0; i < n; ++i) in[i] = PackCmyk(&cmyk[i * 4]);
  ASSERT_EQ(COCOSFM_cmyk_to_rgb(in.data(), out.data(), int(n), 1), 1);
  const std::vector<std::uint8_t> peer = Lcms(kCmyk, TYPE_CMYK_8, kSrgb, TYPE_RGB_8, cmyk, 4, 3);
  int over = 0;
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) over += std::abs(Channel(out[i], 2 - c) - int(peer[i * 3 + size_t(c)])) > 2;
  std::printf("[ peer   ] CMYK to RGB: worst %d levels over %zu pixels, %d values over 2\n", WorstRgb(out, peer), n,
              over);
  // The link's own table puts colours at the edge of the sRGB gamut, where its interpolation
  // runs between clipped and unclipped nodes, up to 10 levels from lcms2's (31 of 5388 values
  // of this grid more than 2 off); the rest agree within 2.
  EXPECT_LE(WorstRgb(out, peer), 10);
  EXPECT_LE(over * 100, int(n * 3));
  EXPECT_EQ(COCOSFM_cached_transforms() & 1u, 1u);
  // An input stride of two words converts every other pixel.
  std::vector<std::uint32_t> half(n / 2, 0);
  ASSERT_EQ(COCOSFM_cmyk_to_rgb(in.data(), half.data(), int(n / 2), 2), 1);
  for (size_t i = 0; i < n / 2; ++i) ASSERT_EQ(half[i] & 0xffffffu, out[2 * i] & 0xffffffu) << i;
}

// CMYK pixels (byte 0 C ... byte 3 K) in CIELAB D50 through lcms2's reading of the press
// profile (relative colorimetric).
std::vector<double> CmykLab(const std::vector<std::uint8_t>& cmyk) {
  cmsHPROFILE a = cmsOpenProfileFromFile(kCmyk, "r");
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM xf = cmsCreateTransform(a, TYPE_CMYK_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  std::vector<double> out(cmyk.size() / 4 * 3);
  cmsDoTransform(xf, cmyk.data(), out.data(), cmsUInt32Number(cmyk.size() / 4));
  cmsDeleteTransform(xf);
  cmsCloseProfile(a);
  cmsCloseProfile(lab);
  return out;
}

TEST_F(Cocosfm, RgbToCmykAgreesWithLcms2) {
  const std::vector<std::uint8_t> rgb = Grid(3, 9, 300);
  const size_t n = rgb.size() / 3;
  std::vector<std::uint32_t> in(n), out(n, 0);
  for (size_t i = 0; i < n; ++i) in[i] = PackRgb(&rgb[i * 3]);
  ASSERT_EQ(COCOSFM_rgb_to_cmyk(in.data(), out.data(), int(n), 1), 1);
  const std::vector<std::uint8_t> peer = Lcms(kSrgb, TYPE_RGB_8, kCmyk, TYPE_CMYK_8, rgb, 3, 4);
  std::vector<std::uint8_t> ours(n * 4);
  int worst = 0, over = 0;
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < 4; ++c) {
      ours[i * 4 + size_t(c)] = static_cast<std::uint8_t>(Channel(out[i], c));
      const int d = std::abs(Channel(out[i], c) - int(peer[i * 4 + size_t(c)]));
      worst = std::max(worst, d);
      over += d > 2;
    }
  // The link is built with the profile's B2A tables switched off: the colour database inverts
  // the press profile with its own black generation, where lcms2 reads the B2A tables with the
  // profile's. The two separations of a colour differ (up to 230 levels of this grid, most in
  // K and in the CMY it replaces), so they are compared as the colours they print.
  const std::vector<double> a = CmykLab(ours), b = CmykLab(peer);
  // The source colours in CIELAB; the in-gamut ones are those lcms2 prints within 2 of them.
  std::vector<double> source(n * 3);
  {
    cmsHPROFILE sp = cmsOpenProfileFromFile(kSrgb, "r");
    cmsHPROFILE lp = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM xf = cmsCreateTransform(sp, TYPE_RGB_8, lp, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsDoTransform(xf, rgb.data(), source.data(), cmsUInt32Number(n));
    cmsDeleteTransform(xf);
    cmsCloseProfile(sp);
    cmsCloseProfile(lp);
  }
  auto delta = [](const double* x, const double* y) { return std::hypot(x[0] - y[0], x[1] - y[1], x[2] - y[2]); };
  double worstE = 0, sumE = 0, worstIn = 0, sumIn = 0;
  int inGamut = 0;
  for (size_t i = 0; i < n; ++i) {
    const double e = delta(&a[3 * i], &b[3 * i]);
    worstE = std::max(worstE, e);
    sumE += e;
    if (delta(&source[3 * i], &b[3 * i]) > 2) continue;
    const double own = delta(&source[3 * i], &a[3 * i]);
    worstIn = std::max(worstIn, own);
    sumIn += own;
    ++inGamut;
  }
  std::printf(
      "[ peer   ] RGB to CMYK: worst %d levels over %zu pixels, %d values over 2; printed colours "
      "apart by dE %.2f at worst, %.2f on average; %d in gamut printed %.2f from the source at worst, "
      "%.2f on average\n",
      worst, n, over, worstE, sumE / double(n), inGamut, worstIn, sumIn / inGamut);
  // Measured: 260 of the 1029 colours in gamut, printed 0.96 from the source on average and
  // 9.4 at worst; outside the gamut the two systems' gamut mappings leave the printed colours
  // 7.8 apart on average and 30.2 at worst.
  ASSERT_GT(inGamut, 200);
  EXPECT_LE(sumIn / inGamut, 1.5);
  EXPECT_LE(worstIn, 12.0);
  EXPECT_LE(sumE / double(n), 10.0);
  EXPECT_LE(worstE, 35.0);
  double cmyk[4];
  const double white[3] = {1, 1, 1};
  COCOSFM_rgb_colour_to_cmyk(white, cmyk);
  for (double v : cmyk) EXPECT_LE(v, 3 / 255.0);  // white paper needs no ink
}

TEST_F(Cocosfm, SettingsAndWhatTheyDrop) {
  EXPECT_STREQ(COCOSFM_get_print_process(), "crom_offs");
  EXPECT_STREQ(COCOSFM_get_screen_process(), "calibrator");
  EXPECT_EQ(COCOSFM_get_rendering_intent(), 3);
  std::uint32_t px = 0, rgb = 0;
  ASSERT_EQ(COCOSFM_cmyk_to_rgb(&px, &rgb, 1, 1), 1);
  ASSERT_EQ(COCOSFM_rgb_to_cmyk(&rgb, &px, 1, 1), 1);
  EXPECT_EQ(COCOSFM_cached_transforms(), 3u);
  // The same screen process twice drops nothing; another drops both links.
  EXPECT_EQ(COCOSFM_set_screen_process("calibrator"), 0);
  EXPECT_EQ(COCOSFM_cached_transforms(), 3u);
  // An RGB print process is refused: "crom_offs" stays current and the links are dropped.
  EXPECT_EQ(COCOSFM_set_print_process("rgbprint"), 0);
  EXPECT_STREQ(COCOSFM_get_print_process(), "crom_offs");
  EXPECT_EQ(COCOSFM_print_process_is_cmyk(), 1);
  EXPECT_EQ(COCOSFM_cached_transforms(), 0u);
  EXPECT_EQ(COCOSFM_set_print_process(nullptr), 1);  // the fallback, current already
  // Names of 256 characters or more do not fit their fields: refused, the old name kept.
  const std::string longName(256, 'p');
  EXPECT_EQ(COCOSFM_set_print_process(longName.c_str()), 0);
  EXPECT_STREQ(COCOSFM_get_print_process(), "crom_offs");
  COCOSFM_set_screen_process(longName.c_str());
  EXPECT_STREQ(COCOSFM_get_screen_process(), "calibrator");
  // The switches answer their previous values.
  EXPECT_EQ(COCOSFM_set_reverse_ink_order(1), 0);
  EXPECT_EQ(COCOSFM_set_reverse_ink_order(0), 1);
  EXPECT_EQ(COCOSFM_set_disallow_cmyk_simulation(1), 0);
  EXPECT_EQ(COCOSFM_set_force_cmyk_simulation(1), 0);  // disallowed: nothing changes
  EXPECT_EQ(COCOSFM_set_force_cmyk_simulation(1), 0);
  EXPECT_EQ(COCOSFM_set_disallow_cmyk_simulation(0), 1);
  EXPECT_EQ(COCOSFM_set_force_cmyk_simulation(1), 0);
  EXPECT_EQ(COCOSFM_set_force_cmyk_simulation(0), 1);
  COCOSFM_set_black_point_compensation(1);
  EXPECT_EQ(COCOSFM_get_black_point_compensation(), 1);
  EXPECT_EQ(COCOSFM_is_cmyk_process("crom_offs"), 1);
  EXPECT_EQ(COCOSFM_is_cmyk_process("calibrator"), 0);
  EXPECT_EQ(COCOSFM_is_cmyk_process("no such process"), 0);
}

// ---------------------------------------------------------------- display colours

TEST_F(Cocosfm, InkTints) {
  // Process K at 0.5 converts the pixel with K = 128.
  INK* k = INK_create_process("Black");
  inks_.push_back(k);
  double rgb[3];
  ASSERT_EQ(INK_tint_rgb(k, 0.5, rgb), 1);
  const std::uint32_t px = 128u << 24;
  std::uint32_t expected = 0;
  ASSERT_EQ(COCOSFM_cmyk_to_rgb(&px, &expected, 1, 1), 1);
  EXPECT_DOUBLE_EQ(rgb[0], Channel(expected, 2) / 255.0);
  EXPECT_DOUBLE_EQ(rgb[2], Channel(expected, 0) / 255.0);
  // A book ink with a cached display colour of (0.2, 0.4, 0.6) at 0.5 gives (0.6, 0.7, 0.8).
  INK* spot = INK_create(INKDB_default_book(), "Cached Spot");
  inks_.push_back(spot);
  const float cached[3] = {0.2f, 0.4f, 0.6f};
  std::memcpy(spot->rgb, cached, sizeof cached);
  spot->colour_flags |= INK_RGB_VALID;
  ASSERT_EQ(INK_tint_rgb(spot, 0.5, rgb), 1);
  EXPECT_NEAR(rgb[0], 0.6, 1e-6);
  EXPECT_NEAR(rgb[1], 0.7, 1e-6);
  EXPECT_NEAR(rgb[2], 0.8, 1e-6);
  // A bookless ink without colours has none.
  INK* bare = INK_create_empty();
  inks_.push_back(bare);
  EXPECT_EQ(INK_tint_rgb(bare, 1.0, rgb), 0);
  // CMYK equivalents: a process ink's own channel at the tint.
  double cmyk[4];
  INK* m = INK_create_process("Magenta");
  inks_.push_back(m);
  EXPECT_EQ(INK_tint_cmyk(m, 0.25, cmyk), 1);
  EXPECT_EQ(cmyk[1], 0.25);
  EXPECT_EQ(cmyk[0] + cmyk[2] + cmyk[3], 0);
}

// A process ink the colour database's book does not hold shows as the print process's ink of
// its channel on the screen, with or without a display colour given to it (a host's own
// conversion of its CMYK values), so a live document and its job read back draw alike.
TEST_F(Cocosfm, ProcessInkOutsideTheBookShowsThePrintProcess) {
  const std::uint32_t px = 255u << 8;
  std::uint32_t expected = 0;
  ASSERT_EQ(COCOSFM_cmyk_to_rgb(&px, &expected, 1, 1), 1);
  INK* given = INK_create_process("Magenta");
  inks_.push_back(given);
  const float naive[3] = {1, 0, 1};
  std::memcpy(given->rgb, naive, sizeof naive);
  given->colour_flags |= INK_RGB_VALID;
  given->state |= INK_COLOUR_GIVEN;
  INK* plain = INK_create_process("Magenta");
  inks_.push_back(plain);
  const char* screen = COCOSFM_get_screen_process();
  for (INK* ink : {given, plain}) {
    TInk* t = COCOSFM_ink_object(ink, screen);
    ASSERT_NE(t, nullptr);
    double v[16] = {};
    int32_t count = 0;
    EXPECT_EQ(TInk_GetValueBasic(t, screen, nullptr, v, 0, 0, 0, 0, &count), 0);
    TCMS_ObjDelete(t);
    ASSERT_EQ(count, 3);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(v[c], Channel(expected, 2 - c) / 255.0, 0.02) << c;
  }
}

TEST_F(Cocosfm, SolidDisplayColour) {
  INK* c = INK_create_process("Cyan");
  INK* spot = INK_create_empty();
  std::snprintf(spot->name, sizeof spot->name, "%s", "Red Spot");
  const float red[3] = {1, 0, 0};
  std::memcpy(spot->rgb, red, sizeof red);
  spot->colour_flags |= INK_RGB_VALID;
  PAINT* solid = SOLID_new();
  SOLID_add_ink(solid, c, 1.0);
  SOLID_add_ink(solid, spot, 0.5);
  SOLID_display_rgb(solid);
  const std::uint32_t px = 255u;
  std::uint32_t cyan = 0;
  ASSERT_EQ(COCOSFM_cmyk_to_rgb(&px, &cyan, 1, 1), 1);
  EXPECT_NEAR(SOLID_of(solid)->rgb[0], Channel(cyan, 2) / 255.0, 1e-6);
  EXPECT_NEAR(SOLID_of(solid)->rgb[1], Channel(cyan, 1) / 255.0 * 0.5, 1e-6);
  EXPECT_NEAR(SOLID_of(solid)->rgb[2], Channel(cyan, 0) / 255.0 * 0.5, 1e-6);
  double cc, mm, yy, kk, r, g, b;
  SOLID_mix_values(solid, &cc, &mm, &yy, &kk, &r, &g, &b);
  EXPECT_EQ(cc, 1.0);
  EXPECT_EQ(mm + yy + kk, 0);
  EXPECT_DOUBLE_EQ(r, 1.0);
  EXPECT_DOUBLE_EQ(g, 0.5);
  // In view 3 an ink held by no separation whose view mask lacks bit 3 does not count.
  INK* held = SOLID_entry(solid, 1)->ink;
  ASSERT_EQ(std::string(held->name), "Red Spot");
  held->view_mask = 0xff & ~(1u << 3);
  EXPECT_EQ(INK_shown_in_view(held, -1), 1);
  ASSERT_EQ(SEP_find(held), nullptr);
  EXPECT_EQ(INK_shown_in_view(held, 2), 1);
  INK_set_view(3);
  EXPECT_EQ(INK_no_view(), 0);
  EXPECT_EQ(INK_shown_in_view(held, 3), 0);
  SOLID_display_rgb(solid);
  EXPECT_NEAR(SOLID_of(solid)->rgb[1], Channel(cyan, 1) / 255.0, 1e-6);
  INK_reset_view();
  EXPECT_EQ(INK_no_view(), 1);
  PAI_delete(&solid);
  INK_free(&spot);
  INK_free(&c);
}

// ---------------------------------------------------------------- non-separable blend

struct Pixel {
  std::uint8_t r, g, b, a;
};
Pixel Blend(Pixel backdrop, Pixel source, int lum, int hue, int sat) {
  std::uint8_t bp[4] = {backdrop.r, backdrop.g, backdrop.b, backdrop.a};
  std::uint8_t sp[4] = {source.r, source.g, source.b, source.a};
  std::uint8_t* b[4] = {&bp[0], &bp[1], &bp[2], &bp[3]};
  const std::uint8_t* s[4] = {&sp[0], &sp[1], &sp[2], &sp[3]};
  COCOSFM_blend_nonseparable(b, s, 1, lum, hue, sat);
  return {bp[0], bp[1], bp[2], bp[3]};
}

TEST(CocosfmBlend, LuminosityOfWhiteOverRedPinsRedAndGivesWhite) {
  const Pixel p = Blend({255, 0, 0, 10}, {255, 255, 255, 200}, 1, 0, 0);
  EXPECT_EQ(p.r, 255);
  EXPECT_EQ(p.g, 255);
  EXPECT_EQ(p.b, 255);
  EXPECT_EQ(p.a, 200);  // the fourth plane follows the luminosity source
  EXPECT_EQ(Blend({255, 0, 0, 10}, {255, 255, 255, 200}, 0, 1, 1).a, 10);
}

TEST(CocosfmBlend, GreyHueGivesTheWeightedSumAsGrey) {
  const struct {
    Pixel backdrop, source;
    int lum, hue, sat;
  } cases[] = {
      {{10, 200, 30, 0}, {90, 90, 90, 0}, 0, 1, 0},    // hue mode: grey source hue
      {{90, 90, 90, 0}, {10, 200, 30, 0}, 1, 0, 0},    // luminosity mode over grey
      {{120, 120, 120, 0}, {250, 3, 70, 0}, 0, 0, 1},  // saturation from the source, grey hue
      {{0, 0, 0, 0}, {255, 255, 255, 0}, 1, 0, 0},
  };
  for (const auto& c : cases) {
    const Pixel lum = c.lum ? c.source : c.backdrop;
    const int grey = int(std::floor(0.3 * lum.r + 0.59 * lum.g + 0.11 * lum.b + 0.5));
    const Pixel p = Blend(c.backdrop, c.source, c.lum, c.hue, c.sat);
    EXPECT_EQ(p.r, grey);
    EXPECT_EQ(p.g, grey);
    EXPECT_EQ(p.b, grey);
  }
}

TEST(CocosfmBlend, ResultsKeepLuminosityAndStayInTheCube) {
  std::mt19937 random(117);
  for (int i = 0; i < 2000; ++i) {
    const Pixel b{std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random()), 0};
    const Pixel s{std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random()), 0};
    for (int mode = 12; mode <= 15; ++mode) {
      const int lum = mode == 15, hue = mode == 12 || mode == 14, sat = mode == 13 || mode == 14;
      const Pixel p = Blend(b, s, lum, hue, sat);
      const Pixel l = lum ? s : b;
      const double want = 0.3 * l.r + 0.59 * l.g + 0.11 * l.b;
      const double got = 0.3 * p.r + 0.59 * p.g + 0.11 * p.b;
      // Pinned results keep the luminosity unless the cube's corner cannot hold it.
      if (p.r != 0 && p.r != 255 && p.g != 0 && p.g != 255 && p.b != 0 && p.b != 255) {
        EXPECT_NEAR(got, want, 1.0) << mode;
      }
    }
  }
}

// ---------------------------------------------------------------- colour-management start

std::vector<std::string>* gMessages = nullptr;
void Collect(int32_t, const char* format, va_list args) {
  char text[256];
  std::vsnprintf(text, sizeof text, format, args);
  if (gMessages) gMessages->push_back(text);
}

TEST(CocosfmStart, MissingColourDataIsReportedOnce) {
  if (TCMS_IsInitialized()) GTEST_SKIP() << "the colour management runs already";
  const char* was = std::getenv("QX_CMS");
  const std::string saved = was ? was : "";
  ::setenv("QX_CMS", "/nonexistent/cocosfm/colour/data", 1);
  CMS_reset_for_tests();
  std::vector<std::string> messages;
  gMessages = &messages;
  QX_PushMessageHandler(&Collect);
  EXPECT_EQ(CMS_ensure_started(), 0);
  EXPECT_EQ(CMS_ensure_started(), 0);
  EXPECT_EQ(KRN_start_colour(0), 0);
  QX_PopMessageHandler(&Collect);
  gMessages = nullptr;
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "WARNING-QX_CMS-NOT_FOUND");
  CMS_reset_for_tests();
  if (was)
    ::setenv("QX_CMS", saved.c_str(), 1);
  else
    ::unsetenv("QX_CMS");
}

std::vector<std::string>* gTexts = nullptr;
int KeepText(const char* text) {
  if (gTexts) gTexts->push_back(text ? text : "");
  return 1;
}
std::vector<int32_t> gFatalCodes;
void RecordFatal(int32_t code) { gFatalCodes.push_back(code); }

// A colour management that cannot start is reported once through the message callback and the
// fatal-stop handler (code 4); the handler returns and the kernel goes on: the conversions
// answer 0 and leave their output alone, and the next call does not report again.
TEST(CocosfmStart, FailedStartCallsTheFatalStopHandlerAndGoesOn) {
  if (TCMS_IsInitialized()) GTEST_SKIP() << "the colour management runs already";
  ASSERT_NE(TCMS_InitCMSRootDirSpec("/nonexistent/cocosfm/colour/data"), 0);
  COCOSFM_reset_for_tests();
  std::vector<std::string> texts;
  gTexts = &texts;
  gFatalCodes.clear();
  const msg_callback_fn saved = msg_set_callback(&KeepText);
  fatal_error_set_handler1(&RecordFatal);
  EXPECT_EQ(COCOSFM_start_cms(), 0);
  std::uint32_t px = 0x11223344u, out = 0xdeadbeefu;
  EXPECT_EQ(COCOSFM_cmyk_to_rgb(&px, &out, 1, 1), 0);
  EXPECT_EQ(out, 0xdeadbeefu);
  EXPECT_EQ(COCOSFM_start_cms(), 0);
  fatal_error_set_handler1(nullptr);
  msg_set_callback(saved);
  gTexts = nullptr;
  EXPECT_EQ(gFatalCodes, std::vector<int32_t>{4});
  EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string("Failed to initialise QXCMS (TCMS)\n")), 1);
  // Without a handler the failure is still only reported: the process is not ended.
  COCOSFM_reset_for_tests();
  EXPECT_EQ(COCOSFM_start_cms(), 0);
  COCOSFM_reset_for_tests();
  TCMS_InitCMSRootDirSpec("");  // the next start reads the environment again
}

}  // namespace

namespace {
class CocosfmInks : public Cocosfm {
 protected:
  void TearDown() override {
    for (SEP_RECORD*& s : made_) SEP_delete(&s);
    Cocosfm::TearDown();
  }
  // A separation record of its own ink (freed with the record).
  SEP_RECORD* Separation(INK* ink) {
    SEP_RECORD* s = SEP_alloc();
    s->own_ink = ink;
    made_.push_back(s);
    return s;
  }
  SEP_RECORD* Process(const char* name) { return Separation(INK_create_process(name)); }
  PTRA* Array(std::initializer_list<SEP_RECORD*> seps) {
    PTRA* a = PTRA_new(4);
    for (SEP_RECORD* s : seps) PTRA_push(a, s);
    return a;
  }
  std::vector<SEP_RECORD*> made_;
};

// A multi-ink row of the four process separations gives the same CMYK, and the same RGB as
// that CMYK would.
TEST_F(CocosfmInks, ProcessSeparationsConvertAsTheirCmyk) {
  PTRA* seps = Array({Process("Cyan"), Process("Magenta"), Process("Yellow"), Process("Black")});
  COCOSFM_set_separations(seps);
  const std::vector<std::uint8_t> cmyk = Grid(4, 5, 200);
  const int n = int(cmyk.size() / 4);
  const size_t count = size_t(n);
  std::vector<std::uint8_t> planes(count * 4);
  for (size_t i = 0; i < count; ++i)
    for (size_t p = 0; p < 4; ++p) planes[p * count + i] = cmyk[i * 4 + p];
  const std::uint8_t* in[4] = {&planes[0], &planes[count], &planes[2 * count], &planes[3 * count]};
  std::vector<std::uint8_t> out(count * 4, 77);
  std::uint8_t* o[4] = {&out[0], &out[count], &out[2 * count], &out[3 * count]};
  COCOSFM_mink_to_cmyk(in, o, n, seps);
  EXPECT_EQ(out, planes);

  std::vector<std::uint32_t> px(count), viaCmyk(count), viaInks(count, 0);
  for (size_t i = 0; i < count; ++i) px[i] = PackCmyk(&cmyk[i * 4]);
  ASSERT_EQ(COCOSFM_cmyk_to_rgb(px.data(), viaCmyk.data(), n, 1), 1);
  EXPECT_EQ(COCOSFM_mink_to_rgb(&planes[0], viaInks.data(), n, n, seps), 0);
  int worst = 0, over = 0;
  for (size_t i = 0; i < count; ++i)
    for (int b = 0; b < 3; ++b) {
      const int d = std::abs(Channel(viaInks[i], b) - Channel(viaCmyk[i], b));
      worst = std::max(worst, d);
      over += d > 2;
    }
  std::printf("[ peer   ] multi-ink to RGB against CMYK to RGB: worst %d levels, %d of %zu values over 2\n", worst,
              over, count * 3);
  // The strategy converts the process inks by their colours, the CMYK link by the profile:
  // they part by up to 17 levels in the darkest overprints (about one value in a hundred
  // more than 2 off).
  EXPECT_LE(worst, 20);
  EXPECT_LE(over * 50, int(count * 3));
  PTRA_delete(&seps);
}

// A multi-ink build is announced to the busy callbacks once, with its text, and ended; a
// conversion through the kept strategy announces nothing.
std::vector<std::string> gBusy;
TEST_F(CocosfmInks, MultiInkBuildsAreAnnouncedAsBusy) {
  WT_HOOKS hooks{};
  hooks.status_message = [](const char* text) { gBusy.emplace_back(text ? text : "(null)"); };
  hooks.status_message_end = [] { gBusy.emplace_back("end"); };
  WT_set_hooks(&hooks);
  gBusy.clear();
  PTRA* seps = Array({Process("Cyan"), Process("Magenta")});
  COCOSFM_set_separations(seps);
  std::vector<std::uint8_t> rows(2 * 8, 100);
  std::vector<std::uint32_t> out(8, 0);
  COCOSFM_mink_to_rgb(rows.data(), out.data(), 8, 8, seps);
  COCOSFM_mink_to_rgb(rows.data(), out.data(), 8, 8, seps);
  WT_reset_for_tests();
  EXPECT_EQ(gBusy, (std::vector<std::string>{"Initializing multi ink process\n", "end"}));
  PTRA_delete(&seps);
}

// The ink order of the conversions is the separations handed over, in the caller's order (a
// copy; reversed only under reverse ink order).
TEST_F(CocosfmInks, TheInkOrderIsTheSeparationsHandedOver) {
  SEP_RECORD* c = Process("Cyan");
  SEP_RECORD* m = Process("Magenta");
  PTRA* list = Array({m, c});
  COCOSFM_set_ink_order(list);
  PTRA* used = COCOSFM_separations();
  ASSERT_NE(used, nullptr);
  EXPECT_NE(used, list);
  ASSERT_EQ(PTRA_count(used), 2);
  EXPECT_EQ(PTRA_get(used, 0), m);
  EXPECT_EQ(PTRA_get(used, 1), c);
  const int before = COCOSFM_set_reverse_ink_order(1);
  COCOSFM_set_ink_order(list);
  ASSERT_EQ(PTRA_count(COCOSFM_separations()), 2);
  EXPECT_EQ(PTRA_get(COCOSFM_separations(), 0), c);
  COCOSFM_set_reverse_ink_order(before);
  PTRA_delete(&list);
}

// A separation the caller's rows lack reads the zero row, and then the conversion runs in
// chunks of 16 384 pixels: 20 000 pixels in two, with the same pixels as one pass over rows
// that hold the missing plane as zeros.
TEST_F(CocosfmInks, MissingSeparationsConvertInChunks) {
  SEP_RECORD* c = Process("Cyan");
  SEP_RECORD* m = Process("Magenta");
  PTRA* list = Array({c, m});
  PTRA* onlyCyan = Array({c});
  COCOSFM_set_separations(list);
  constexpr int n = 20000;
  std::vector<std::uint8_t> rows(2 * size_t(n), 0);
  for (int i = 0; i < n; ++i) rows[size_t(i)] = static_cast<std::uint8_t>(i * 7);
  std::vector<std::uint32_t> chunked(n, 0), whole(n, 0);
  COCOSFM_mink_to_rgb(rows.data(), chunked.data(), n, n, onlyCyan);
  EXPECT_EQ(COCOSFM_last_chunk_count(), 2);
  COCOSFM_mink_to_rgb(rows.data(), whole.data(), n, n, list);
  EXPECT_EQ(COCOSFM_last_chunk_count(), 1);
  for (int i = 0; i < n; ++i) ASSERT_EQ(chunked[size_t(i)] & 0xffffffu, whole[size_t(i)] & 0xffffffu) << i;
  EXPECT_NE(whole[0] & 0xffffffu, whole[1] & 0xffffffu);
  PTRA_delete(&list);
  PTRA_delete(&onlyCyan);
}

// The process and recipe inks are added after the conversion: two K separations of 128 give
// 255 - mul(127, 127) = 192 (as K with the recipe (0, 0, 0, 1) over a K coverage of 128 with
// an input of 128), and a recipe channel of half strength multiplies its input.
TEST_F(CocosfmInks, ProcessAndRecipeInksCombineOnTheOutput) {
  ASSERT_NO_FATAL_FAILURE(MakeTestInkBook());
  INK* recipe = INK_create(INKDB_default_book(), "Test Red 123");
  const float kOnly[4] = {0, 0, 0, 1};
  std::memcpy(recipe->cmyk, kOnly, sizeof kOnly);
  recipe->colour_flags |= INK_CMYK_VALID;
  PTRA* seps = Array({Process("Black"), Separation(recipe), Process("Black")});
  COCOSFM_set_separations(seps);
  std::vector<std::uint8_t> a(4, 128), b(4, 0), c(4, 128);
  const std::uint8_t* in[3] = {a.data(), b.data(), c.data()};
  std::vector<std::uint8_t> out(16, 9);
  std::uint8_t* o[4] = {&out[0], &out[4], &out[8], &out[12]};
  COCOSFM_mink_to_cmyk(in, o, 4, seps);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(out[i], 0);
    EXPECT_EQ(out[12 + i], 192);
  }
  // K with its recipe over K: the same 192.
  std::vector<std::uint8_t> zero(4, 0);
  const std::uint8_t* in2[3] = {a.data(), c.data(), zero.data()};
  COCOSFM_mink_to_cmyk(in2, o, 4, seps);
  EXPECT_EQ(out[12], 192);
  // Half-strength magenta in the recipe: mul(200, 128) = 100.
  const float halfMagenta[4] = {0, 0.5f, 0, 0};
  std::memcpy(recipe->cmyk, halfMagenta, sizeof halfMagenta);
  std::vector<std::uint8_t> d(4, 200);
  const std::uint8_t* in3[3] = {zero.data(), d.data(), zero.data()};
  COCOSFM_mink_to_cmyk(in3, o, 4, seps);
  EXPECT_EQ(out[4], 100);
  EXPECT_EQ(out[12], 0);
  PTRA_delete(&seps);
}

// A spot separation converts through the strategy; a released separation leaves the list and
// the ink cache, and the multi-ink conversions leave their output alone until the next list.
TEST_F(CocosfmInks, SpotSeparationAndItsRelease) {
  ASSERT_NO_FATAL_FAILURE(MakeTestInkBook());
  SEP_RECORD* red = Separation(INK_create(INKDB_default_book(), "Test Red 123"));
  PTRA* seps = Array({red});
  COCOSFM_set_separations(seps);
  std::vector<std::uint8_t> row = {0, 255, 0, 255};
  std::vector<std::uint32_t> out(4, 0);
  COCOSFM_mink_to_rgb(row.data(), out.data(), 4, 4, seps);
  EXPECT_EQ(out[0] & 0xffffffu, 0xffffffu) << std::hex << out[0];  // no ink: white
  EXPECT_GT(Channel(out[1], 2), 150);                              // the red ink
  EXPECT_LT(Channel(out[1], 1), 80);
  EXPECT_EQ(COCOSFM_ink_cache_count(), 1);
  EXPECT_NE(COCOSFM_cached_transforms() & 8u, 0u);
  COCOSFM_on_record_released(red);
  EXPECT_EQ(COCOSFM_separations(), nullptr);
  EXPECT_EQ(COCOSFM_ink_cache_count(), 0);
  EXPECT_EQ(COCOSFM_cached_transforms() & 12u, 0u);
  std::vector<std::uint32_t> untouched(4, 0x12345678u);
  COCOSFM_mink_to_rgb(row.data(), untouched.data(), 4, 4, seps);
  EXPECT_EQ(untouched[0], 0x12345678u);
  PTRA_delete(&seps);
}

}  // namespace

namespace {
// The Lab version: with exactly the four process inks C, M, Y, K in the document, in that
// order, the print process itself converts (version 2); any other set, also the same inks in
// another order, a process built from the inks (version 1).
TEST_F(CocosfmInks, LabVersionFollowsTheDocumentInks) {
  EXPECT_EQ(COCOSFM_lab_version(0), 0);
  EXPECT_EQ(COCOSFM_lab_version(1), 1);
  ASSERT_EQ(INKDB_count(), 0);
  EXPECT_EQ(COCOSFM_lab_version(2), 1);
  INK* registered[4] = {};
  const char* names[4] = {"Cyan", "Magenta", "Yellow", "Black"};
  for (int i = 0; i < 4; ++i) {
    INK* ink = INK_create_process(names[i]);
    registered[i] = INKDB_register(&ink);
    EXPECT_EQ(COCOSFM_lab_version(2), i == 3 ? 2 : 1) << i;
  }
  INKDB_move_to_front(registered[3]);
  EXPECT_EQ(COCOSFM_lab_version(2), 1);
  INKDB_move_to_back(registered[3]);
  EXPECT_EQ(COCOSFM_lab_version(2), 2);
}
}  // namespace

namespace {
// The kernel's colour start takes the screen process from "TASK SETUP" "monitorprocess"; the
// check of the colour management runs only outside print mode and passes on a running one.
TEST_F(Cocosfm, StartTakesTheMonitorProcessFromTheSetting) {
  ASSERT_EQ(cfg_open((folder_ / "qx.cfg").string().c_str()), 1);
  ASSERT_EQ(cfg_set("TASK SETUP", "monitorprocess", "rgbprint"), 1);
  EXPECT_EQ(KRN_start_colour(0), 1);
  EXPECT_STREQ(COCOSFM_get_screen_process(), "rgbprint");
  EXPECT_EQ(INK_no_view(), 1);
  ASSERT_EQ(cfg_set("TASK SETUP", "monitorprocess", ""), 1);
  COCOSFM_set_screen_process("calibrator");
  EXPECT_EQ(KRN_open_cms(1), 1);
  EXPECT_STREQ(COCOSFM_get_screen_process(), "calibrator");
  cfg_close();
}
}  // namespace
