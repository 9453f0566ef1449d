// Vignette colour ramps on vignette records given directly: ramp sizes, the midpoint rows, the
// ramp builder's segments and before and after entries, separation and opacity ramps, the
// values at one position and the preview colours.
#include "compositing/vigcalc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ZADaduBase/LWQMulDiv.h"
#include "kernel_test_util.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/paint.h"
#include "model/quor_docobj.h"
#include "model/vigpai.h"
#include "tools/ptb.h"
#include "tools/seprec.h"
#include "tools/solid.h"

namespace {

double Quintic(const double* c, double t) {
  double u = 0;
  const double binomial[6] = {1, 5, 10, 10, 5, 1};
  for (int i = 0; i < 6; ++i) u += binomial[i] * std::pow(t, i) * std::pow(1 - t, 5 - i) * c[i];
  return u;
}

// A vignette of stops without paints (for sizes) or with solid paints.
struct Vignette {
  explicit Vignette(int kind, std::vector<double> positions, int stops = -1,
                    std::vector<const VIGCALC_TCurve*> curves = {})
      : positions(std::move(positions)), curves(std::move(curves)) {
    v.stopCount = stops < 0 ? int(this->positions.size()) : stops;
    v.ramp = {kind, int(this->positions.size()), this->positions.data(), int(this->curves.size()), this->curves.data()};
  }
  ~Vignette() { VIGCALC_free_tables(&v); }
  void SetStops(std::vector<PAINT*> paints) {
    stops = std::move(paints);
    v.stops = stops.data();
    v.stopCount = int(stops.size());
  }
  std::vector<double> positions;
  std::vector<const VIGCALC_TCurve*> curves;
  std::vector<PAINT*> stops;
  VIGCALC_TVignette v{};
};

TEST(VignetteRamps, RampSizes) {
  struct Case {
    const char* name;
    int kind;
    std::vector<double> positions;
    int stops;
    VIGCALC_TCurve curve;
    bool withCurve;
    int size;
  };
  const Case cases[] = {
      {"two stops, linear", 0, {0, 1}, 2, {}, false, 256},
      {"stepped, three stops", 1, {0, 0.5, 1}, 3, {}, false, 3},
      {"stepped, more than 65535 stops", 1, {}, 70000, {}, false, 65535},
      {"one segment of 0.01", 0, {0.5, 0.51}, 2, {}, false, 25501},
      {"one segment of 0.002", 0, {0.5, 0.502}, 2, {}, false, 65533},
      {"a quintic of slope 5 over 0.5", 0, {0, 0.5}, 2, {1, 1, 0.5, 0.5, 0.4}, true, 2551},
      {"midpoint 0.05: row 13 (5 · 1 / 0.5)", 0, {0, 0.5}, 2, {2, 0.05, 0, 0, 0}, true, 2551},
      {"midpoint 0.95: row 87 (5 · (1 − 0) / 0.5)", 0, {0, 0.5}, 2, {2, 0.95, 0, 0, 0}, true, 2551},
      {"midpoint 0.3 over the whole ramp: 5 · c1 of row 30",
       0,
       {0, 1},
       2,
       {2, 0.3, 0, 0, 0},
       true,
       int(std::floor(255 * 5 * 0.387463 + 0.5)) + 1},
      {"a logarithmic curve has slope 1", 0, {0, 0.5}, 2, {3, 10, 0, 0, 0}, true, 511},
      {"positions run out: k / (stops − 1)", 0, {0}, 5, {}, false, 1021},
  };
  for (const Case& c : cases) {
    Vignette v(c.kind, c.positions, c.stops,
               c.withCurve ? std::vector<const VIGCALC_TCurve*>{&c.curve} : std::vector<const VIGCALC_TCurve*>{});
    int before = -1, after = -1;
    EXPECT_EQ(VIGCALC_ramp_size(&v.v, &before, &after), c.size) << c.name;
    EXPECT_EQ(before, c.kind == 1 ? 0 : 1) << c.name;
    EXPECT_EQ(after, c.kind == 1 ? 0 : 1) << c.name;
  }
}

TEST(VignetteRamps, MidpointRows) {
  // The rows as given, the straight row 50, the saturated ends and the symmetry.
  struct Row {
    int m;
    double c[4];
  };
  const Row rows[] = {{20, {0.621201, 0.911500, 1, 1}},
                      {30, {0.387463, 0.688993, 0.885651, 0.999346}},
                      {40, {0.268595, 0.528259, 0.718934, 0.937344}},
                      {49, {0.207910, 0.407872, 0.609818, 0.819048}},
                      {14, {0.917886, 1, 1, 1}},
                      {50, {0.2, 0.4, 0.6, 0.8}},
                      {0, {1, 1, 1, 1}},
                      {13, {1, 1, 1, 1}},
                      {87, {0, 0, 0, 0}},
                      {100, {0, 0, 0, 0}}};
  for (const Row& r : rows) {
    const double* c = VIGCALC_midpoint_row(r.m);
    EXPECT_EQ(c[0], 0) << r.m;
    EXPECT_EQ(c[5], 1) << r.m;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(c[i + 1], r.c[i], 1e-9) << r.m << " c" << i + 1;
  }
  for (int m = 0; m <= 100; ++m) {
    const double* a = VIGCALC_midpoint_row(m);
    const double* b = VIGCALC_midpoint_row(100 - m);
    for (int i = 0; i < 6; ++i) ASSERT_NEAR(a[i], 1 - b[5 - i], 1e-12) << m << " " << i;
    // Every reachable row reaches one half near its midpoint; the rows between the given ones
    // exactly, the given ones within their own rounding.
    if (m >= 13 && m <= 87) {
      EXPECT_NEAR(Quintic(a, m / 100.0), 0.5, 0.003) << m;
    }
    if (m > 14 && m < 86 && m != 20 && m != 30 && m != 40 && m != 49 && m != 51 && m != 60 && m != 70 && m != 80) {
      EXPECT_NEAR(Quintic(a, m / 100.0), 0.5, 1e-9) << m;
    }
  }
  // Curve type 2 takes row rnd(p1 · 100) limited to 13..87.
  const VIGCALC_TCurve low{2, 0.05, 0, 0, 0}, high{2, 0.95, 0, 0, 0}, mid{2, 0.3, 0, 0, 0};
  for (double t : {0.1, 0.3, 0.6}) {
    EXPECT_DOUBLE_EQ(VIGCALC_curve(&low, t), Quintic(VIGCALC_midpoint_row(13), t));
    EXPECT_DOUBLE_EQ(VIGCALC_curve(&high, t), Quintic(VIGCALC_midpoint_row(87), t));
    EXPECT_NEAR(VIGCALC_curve(&mid, t), Quintic(VIGCALC_midpoint_row(30), t), 1e-12);
  }
  const VIGCALC_TCurve log10{3, 10, 0, 0, 0}, logOne{3, 1, 0, 0, 0}, quintic{1, 0.2, 0.4, 0.6, 0.8};
  EXPECT_NEAR(VIGCALC_curve(&log10, 0.5), std::log(5.5) / std::log(10.0), 1e-12);
  EXPECT_DOUBLE_EQ(VIGCALC_curve(&logOne, 0.3), 0.3);
  EXPECT_NEAR(VIGCALC_curve(&quintic, 0.37), 0.37, 1e-12);
  EXPECT_DOUBLE_EQ(VIGCALC_curve(nullptr, 0.3), 0.3);
}

std::vector<int> Ramp(const VIGCALC_TColourRamp& ramp, std::vector<std::uint8_t> stops, int start, int end, int before,
                      int after, int size) {
  std::vector<std::uint8_t> out(std::size_t(size), 7);
  const std::uint8_t* in[1] = {stops.data()};
  std::uint8_t* o[1] = {out.data()};
  const int strides[1] = {1};
  VIGCALC_interpolate(&ramp, 1, int(stops.size()), in, start, end, before, after, o, strides);
  return std::vector<int>(out.begin(), out.end());
}

TEST(VignetteRamps, TheRampBuilder) {
  const double linear[2] = {0, 1};
  const VIGCALC_TColourRamp twoStops{0, 2, linear, 0, nullptr};
  // 0 to 255 gives entry i = i; before and after hold the first and the last stop.
  std::vector<int> r = Ramp(twoStops, {0, 255}, 0, 255, 256, 257, 258);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(r[size_t(i)], i);
  EXPECT_EQ(r[256], 0);
  EXPECT_EQ(r[257], 255);
  // Without before and after indexes the ends take them.
  r = Ramp(twoStops, {40, 200}, 0, 4, -1, -1, 5);
  EXPECT_EQ(r, (std::vector<int>{40, 80, 120, 160, 200}));
  // A stop on 0.25 starts the later segment; one on 0.75 ends the earlier one.
  const double quarter[3] = {0, 0.25, 1};
  r = Ramp({0, 3, quarter, 0, nullptr}, {0, 100, 200}, 0, 4, -1, -1, 5);
  EXPECT_EQ(r[1], 100);
  const double threeQuarters[3] = {0, 0.75, 1};
  r = Ramp({0, 3, threeQuarters, 0, nullptr}, {0, 100, 200}, 0, 4, -1, -1, 5);
  EXPECT_EQ(r[3], 100);
  // Stepped: the start stop below the segment's middle, the end stop from it.
  r = Ramp({1, 2, linear, 0, nullptr}, {10, 90}, 0, 4, -1, -1, 5);
  EXPECT_EQ(r, (std::vector<int>{10, 10, 90, 90, 90}));
  // No stops: zeros everywhere, before and after too.
  r = Ramp(twoStops, {}, 0, 3, 4, 5, 6);
  EXPECT_EQ(r, (std::vector<int>{0, 0, 0, 0, 0, 0}));
  // A curve bends the segment; kind 3 ignores it in the ramps.
  const VIGCALC_TCurve curve{3, 10, 0, 0, 0};
  const VIGCALC_TCurve* curves[1] = {&curve};
  r = Ramp({0, 2, linear, 1, curves}, {0, 255}, 0, 2, -1, -1, 3);
  EXPECT_EQ(r[1], int(std::floor(255 * std::log(5.5) / std::log(10.0) + 0.5)));
  r = Ramp({3, 2, linear, 1, curves}, {0, 255}, 0, 2, -1, -1, 3);
  EXPECT_EQ(r[1], 128);
  // Outside the stops: the first stop before the first position, the last after the last.
  const double inner[2] = {0.25, 0.75};
  r = Ramp({0, 2, inner, 0, nullptr}, {20, 220}, 0, 4, -1, -1, 5);
  EXPECT_EQ(r, (std::vector<int>{20, 20, 120, 220, 220}));
}

class VignettePaints : public KernelTest {
 public:
  void SetUp() override {
    KERNEL_setup_classes();
    INKDB_init();
    doc = DOC_new(1);
    DOC_of(doc)->ink_table = INKDB_table();
    KRN_set_current_document(doc);
    DOC_reset_paint_table(doc);
    spot = INK_create(nullptr, "Spot");
    INKDB_activate(spot);
    INKDB_for_process_inks(nullptr);
    SEP_rebuild();
  }
  void TearDown() override {
    for (PAINT*& p : paints) KREC_delete(reinterpret_cast<void**>(&p));
    KRN_set_current_document(nullptr);
    DOC_delete(&doc);
    INKDB_exit();
    SEP_exit();
    PTB_exit_used();
    INK_reset_settings_for_tests();
  }
  PAINT* Solid(double spotTint, double opacity, double cyan = 0) {
    PAINT* p = SOLID_new();
    SOLID_add_ink(p, spot, spotTint);
    if (cyan > 0) SOLID_add_ink(p, INKDB_process_ink("C"), cyan);
    SOLID_of(p)->opacity = opacity;
    paints.push_back(p);
    return p;
  }
  OBJ* doc = nullptr;
  INK* spot = nullptr;
  std::vector<PAINT*> paints;
};

TEST_F(VignettePaints, SeparationAndOpacityRampsAndSinglePositions) {
  Vignette v(0, {0, 1});
  v.SetStops({Solid(0, 1), Solid(1, 0.5)});
  const SEP_RECORD* s = SEP_of_ink(spot, SEP_get_mode());
  ASSERT_NE(s, nullptr);
  std::vector<std::uint8_t> ramp(2 * 258, 9);
  VIGCALC_ink_ramp(&v.v, s, ramp.data(), 0, 255, 256, 257, 2);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(ramp[size_t(2 * i)], i);
  EXPECT_EQ(ramp[2 * 256], 0);
  EXPECT_EQ(ramp[2 * 257], 255);
  EXPECT_EQ(ramp[1], 9);  // the stride leaves the bytes between
  std::vector<std::uint8_t> opacity(256);
  VIGCALC_stop_opacity_ramp(&v.v, 1.0, opacity.data(), 0, 255, -1, -1, 1);
  EXPECT_EQ(opacity[0], 255);
  EXPECT_EQ(opacity[255], 128);
  // Without its alpha table the paint's opacities are interpolated directly.
  std::vector<std::uint8_t> fast(256), direct(256);
  VIGCALC_opacity_ramp(&v.v, 0.5, fast.data(), 0, 255, -1, -1);
  VIGCALC_stop_opacity_ramp(&v.v, 0.5, direct.data(), 0, 255, -1, -1, 1);
  EXPECT_EQ(v.v.previewAlpha, nullptr);
  EXPECT_EQ(fast, direct);
  // The cached fast path: the preview alpha table through the scale, rebuilt when its flag is
  // clear.
  VIGCALC_preview_table(&v.v);
  ASSERT_NE(v.v.previewAlpha, nullptr);
  v.v.flags &= ~kVIGCALC_PreviewValid;
  v.v.previewAlpha[0] = 7;
  VIGCALC_opacity_ramp(&v.v, 0.5, fast.data(), 0, 255, -1, -1);
  EXPECT_TRUE(v.v.flags & kVIGCALC_PreviewValid);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(fast[size_t(i)], LWQ_Mul8(128, v.v.previewAlpha[i])) << i;
  for (int i = 0; i < 256; ++i) ASSERT_EQ(v.v.previewAlpha[i], opacity[size_t(i)]) << i;
  // Single positions.
  int s0 = -1, s1 = -1;
  EXPECT_DOUBLE_EQ(VIGCALC_locate(&v.v, &s0, &s1, 0.25), 0.25);
  EXPECT_EQ(s0, 0);
  EXPECT_EQ(s1, 1);
  EXPECT_DOUBLE_EQ(VIGCALC_ink_tint_at(&v.v, s, 0.25), 0.25);
  EXPECT_DOUBLE_EQ(VIGCALC_opacity_at(&v.v, 1.0, 0.5), 0.75);
  EXPECT_DOUBLE_EQ(VIGCALC_opacity_at(&v.v, 0.5, 2.0), 0.25);  // beyond the last stop
  EXPECT_DOUBLE_EQ(VIGCALC_locate(&v.v, &s0, &s1, -2), 0.0);   // the second stop, both ends
  EXPECT_EQ(s0, 1);
  EXPECT_EQ(s1, 1);
  PAINT_HANDLE* h = VIGCALC_solid_at(&v.v, 0.5);
  ASSERT_NE(h, nullptr);
  EXPECT_DOUBLE_EQ(SOLID_tint_of(h->paint, spot), 0.5);
  EXPECT_EQ(h->paint->flags & (PAI_FIXED | PAI_NO_PREPARE), 0);
  KREC_delete(reinterpret_cast<void**>(&h));
  // The colour carries the settings of the VIGNET paint the stops are read from.
  PAINT* vignette = VIGPAI_new_empty();
  vignette->flags |= PAI_FIXED | PAI_NO_PREPARE;
  vignette->ink_set = 3;
  v.v.paint = vignette;
  h = VIGCALC_solid_at(&v.v, 0.25);
  ASSERT_NE(h, nullptr);
  EXPECT_DOUBLE_EQ(SOLID_tint_of(h->paint, spot), 0.25);
  EXPECT_EQ(h->paint->flags & (PAI_FIXED | PAI_NO_PREPARE), PAI_FIXED | PAI_NO_PREPARE);
  EXPECT_EQ(h->paint->ink_set, 3);
  KREC_delete(reinterpret_cast<void**>(&h));
  v.v.paint = nullptr;
  PAI_delete(&vignette);
}

TEST_F(VignettePaints, PreviewColoursAreInterpolatedAndPremultiplied) {
  Vignette v(0, {0, 1});
  v.SetStops({Solid(0, 1, 0), Solid(0, 0.5, 1)});
  VIGCALC_preview_table(&v.v);
  ASSERT_NE(v.v.preview, nullptr);
  EXPECT_EQ(v.v.previewAlpha[0], 255);
  EXPECT_EQ(v.v.previewAlpha[255], 128);
  EXPECT_EQ(v.v.preview[0] >> 24, 255u);
  EXPECT_EQ(v.v.preview[255] >> 24, 128u);
  // Premultiplied: no colour byte above its alpha; the white stop stays white.
  for (int i = 0; i < 256; ++i) {
    const std::uint32_t c = v.v.preview[i], a = c >> 24;
    ASSERT_LE((c >> 16) & 255, a);
    ASSERT_LE((c >> 8) & 255, a);
    ASSERT_LE(c & 255, a);
  }
  EXPECT_EQ(v.v.preview[0], 0xFFFFFFFFu);
  // A stop that is not a solid paint.
  std::vector<PAINT*> bad = {Solid(0, 1), nullptr};
  Vignette w(0, {0, 1});
  w.SetStops(bad);
  EXPECT_EQ(RaisedCode([&] { VIGCALC_locate(&w.v, nullptr, nullptr, 0.9); }), 4297);
  EXPECT_EQ(RaisedCode([&] { VIGCALC_preview_table(&w.v); }), 4297);
  // The long table: n entries for a steep vignette, the 256-entry table otherwise.
  Vignette steep(0, {0.5, 0.51});
  steep.SetStops({Solid(0, 1), Solid(1, 1)});
  VIGCALC_table(&steep.v);
  EXPECT_EQ(steep.v.longCount, 25501);
  EXPECT_TRUE(steep.v.flags & kVIGCALC_LongValid);
  VIGCALC_table(&v.v);
  EXPECT_EQ(v.v.longTable, nullptr);
}

// A stepped vignette of more stops than preview entries keeps the positions of the stops it
// takes: here 299 stops crowd the first half and the last one sits at 1, so the second half
// steps from stop 298 to the last stop at its middle.
TEST_F(VignettePaints, ThinnedSteppedStopsKeepTheirPositions) {
  std::vector<double> positions;
  for (int k = 0; k < 299; ++k) positions.push_back(0.5 * k / 298);
  positions.push_back(1.0);
  Vignette v(1, positions);
  std::vector<PAINT*> stops;
  for (int k = 0; k < 299; ++k) stops.push_back(Solid(0, 1));
  stops.push_back(Solid(0, 0.5));
  v.SetStops(stops);
  VIGCALC_preview_table(&v.v);
  ASSERT_NE(v.v.previewAlpha, nullptr);
  EXPECT_EQ(v.v.previewAlpha[0], 255);
  EXPECT_EQ(v.v.previewAlpha[150], 255);  // 0.59: below the last segment's middle
  EXPECT_EQ(v.v.previewAlpha[200], 128);  // 0.78: the last stop
  EXPECT_EQ(v.v.previewAlpha[255], 128);
}

}  // namespace
