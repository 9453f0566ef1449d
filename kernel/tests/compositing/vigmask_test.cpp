// Level masks of the parametric vignettes: every type against its formula per pixel within the
// level rounding, the edge cases of the degenerate and special points, the noise sequence
// reproducible from its seed (and message 131), the noise bounds and the ramp jumps.
#include "compositing/vigmask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "ZADaduBase/LWQBitmap.h"
#include "compositing/compo.h"
#include "compositing/visu.h"
#include "model/alfvig.h"
#include "model/cntobj.h"
#include "model/object.h"
#include "model/superclass.h"
#include "model/cmbobj.h"
#include "model/objbox.h"
#include "model/paintattr.h"
#include "model/smallobj.h"
#include "model/vigpai.h"
#include "document/kmessage.h"

namespace {

constexpr int kSize = 40;
constexpr int kLowest = 10, kHighest = 250, kBelow = 3, kAbove = 252;

struct Mask {
  explicit Mask(bool words = false) {
    bitmap = words ? LWQ_BitmapNewWords(0, kSize - 1, 0, kSize - 1) : LWQ_BitmapNewBytes(0, kSize - 1, 0, kSize - 1);
    m.bitmap = bitmap;
    m.firstRow = 0;
    m.endRow = kSize;
    m.firstColumn = 0;
    m.endColumn = kSize;
    m.lowest = kLowest;
    m.highest = kHighest;
    m.below = kBelow;
    m.above = kAbove;
  }
  ~Mask() { LWQ_BitmapFree(&bitmap); }
  int At(int r, int c) const {
    const std::uint8_t* row = bitmap->data + size_t(r) * size_t(bitmap->rowBytes);
    return bitmap->kind == kLWQ_BitmapWords ? reinterpret_cast<const std::uint16_t*>(row)[c] : row[c];
  }
  LWQ_TBitmap* bitmap;
  VIG_MASK m{};
};

// The level of t by the rules, on doubles.
int Level(double t, bool updown, double span = kHighest - kLowest) {
  if (updown) {
    if (t < 0 || t > 1) return kBelow;
    t = t <= 0.5 ? 2 * t : 2 * (1 - t);
  } else {
    if (t < 0) return kBelow;
    if (t > 1) return kAbove;
  }
  return kLowest + int(std::trunc(t * span + 0.5));
}

// Frame coordinates of a pixel centre.
struct Frame {
  double ox, oy, ux, uy, vx, vy, det;
  Frame(const float* p)
      : ox(p[0]),
        oy(p[1]),
        ux(p[2] - p[0]),
        uy(p[3] - p[1]),
        vx(p[4] - p[0]),
        vy(p[5] - p[1]),
        det(ux * vy - uy * vx) {}
  void At(double x, double y, double* a, double* b) const {
    const double dx = x - ox, dy = y - oy;
    *a = (dx * vy - dy * vx) / det;
    *b = (dy * ux - dx * uy) / det;
  }
};

double Ratio(double a, double fa) { return (a - fa) / ((fa > a ? -1.0 : 1.0) - fa); }

TEST(LevelMasks, EveryParametricTypeAgainstItsFormulaPerPixel) {
  const float frame[8] = {17.3f, 21.6f, 33.1f, 25.2f, 14.9f, 36.4f, 20.1f, 24.7f};  // origin, axes, focus
  struct Case {
    int type;
    bool updown;
    // t of a pixel centre (or of the pixel's integer corner for the linear types); a t that
    // comes within `edge` of 0 or 1 is not compared (the drawing accumulates it).
    std::function<double(double x, double y)> t;
  };
  const Frame f(frame);
  double fa, fb;
  f.At(frame[6], frame[7], &fa, &fb);
  auto ellipse = [&](double x, double y) {
    double a, b;
    f.At(x, y, &a, &b);
    if (std::fabs(a) > 1 || std::fabs(b) > 1) return 2.0;
    return std::sqrt(a * a + b * b);
  };
  auto eccentric = [&](double x, double y) {
    double a, b;
    f.At(x, y, &a, &b);
    if (std::fabs(a) > 1 || std::fabs(b) > 1) return 2.0;
    // The circle of radius t centred at (1 − t) F through the pixel, by bisection.
    auto g = [&](double t) {
      const double cx = (1 - t) * fa, cy = (1 - t) * fb;
      return std::hypot(a - cx, b - cy) - t;
    };
    double lo = 0, hi = 4;
    if (g(lo) <= 0) return 0.0;
    if (g(hi) > 0) return 2.0;
    for (int i = 0; i < 200; ++i) (g((lo + hi) / 2) > 0 ? lo : hi) = (lo + hi) / 2;
    return hi;
  };
  auto rectangle = [&](bool focus) {
    return [&, focus](double x, double y) {
      double a, b;
      f.At(x, y, &a, &b);
      return focus ? std::max(std::fabs(Ratio(a, fa)), std::fabs(Ratio(b, fb))) : std::max(std::fabs(a), std::fabs(b));
    };
  };
  auto smooth = [&](bool focus) {
    return [&, focus](double x, double y) {
      double a, b;
      f.At(x, y, &a, &b);
      const double p = focus ? Ratio(a, fa) : a, q = focus ? Ratio(b, fb) : b;
      return std::pow(std::pow(p, 8) + std::pow(q, 8), 0.125);
    };
  };
  auto conical = [&](double x, double y) {
    double a, b;
    f.At(x, y, &a, &b);
    double t = std::atan2(a, b) / (2 * M_PI);
    return t < 0 ? t + 1 : t;
  };
  // Linear from S (the foot of P2 on P0 P1) to P2, at the pixel's integer corner.
  auto linear = [&](double x, double y) {
    const double ux = frame[2] - frame[0], uy = frame[3] - frame[1];
    const double s = ((frame[4] - frame[0]) * ux + (frame[5] - frame[1]) * uy) / (ux * ux + uy * uy);
    const double sx = frame[0] + s * ux, sy = frame[1] + s * uy, dx = frame[4] - sx, dy = frame[5] - sy;
    return ((y - 0.5 - sy) * dy + (x - 0.5 - sx) * dx) / (dx * dx + dy * dy);
  };
  double linearStep;  // t per column of the linear types
  {
    const double ux = frame[2] - frame[0], uy = frame[3] - frame[1];
    const double s = ((frame[4] - frame[0]) * ux + (frame[5] - frame[1]) * uy) / (ux * ux + uy * uy);
    const double dx = frame[4] - (frame[0] + s * ux), dy = frame[5] - (frame[1] + s * uy);
    linearStep = dx / (dx * dx + dy * dy);
  }
  const std::vector<Case> cases = {
      {0, false, linear},           {1, true, linear},           {2, false, ellipse},
      {3, true, ellipse},           {16, false, eccentric},      {17, true, eccentric},
      {5, false, rectangle(false)}, {6, true, rectangle(false)}, {18, false, rectangle(true)},
      {19, true, rectangle(true)},  {12, false, smooth(false)},  {13, true, smooth(false)},
      {20, false, smooth(true)},    {21, true, smooth(true)},    {14, false, conical},
      {15, true, conical},
  };
  for (bool words : {false, true})
    for (const Case& c : cases) {
      Mask mask(words);
      const int count = c.type >= 16 ? 4 : 3;
      ASSERT_EQ(VIG_draw_parametric(&mask.m, c.type, frame, count), 1) << c.type;
      EXPECT_EQ(mask.m.drawn, 3);
      EXPECT_EQ(mask.m.type, c.type);
      int compared = 0;
      for (int r = 0; r < kSize; ++r)
        for (int x = 0; x < kSize; ++x) {
          const double t = c.t(x + 0.5, r + 0.5);
          // The linear drawing starts the levelled run of a row at exactly t = 0 (or 1) in the
          // column where t crosses it: that column is not compared.
          const double edge = c.type <= 1 ? std::fabs(linearStep) + 1e-6 : 1e-6;
          if (std::fabs(t) < edge || std::fabs(t - 1) < edge || std::fabs(t - 0.5) < 1e-6) continue;
          const int expected = Level(t, c.updown);
          const int got = mask.At(r, x);
          // Within the level rounding: a level of the range may be one off where t · span sits
          // on a half; the levels outside the range are exact.
          if (expected == kBelow || expected == kAbove)
            ASSERT_EQ(got, expected) << c.type << " at " << r << "," << x << " t " << t;
          else
            ASSERT_NEAR(got, expected, 1) << c.type << " at " << r << "," << x << " t " << t;
          ++compared;
        }
      EXPECT_GT(compared, kSize * kSize * 9 / 10) << c.type;
    }
}

TEST(LevelMasks, EdgeCases) {
  // Coincident linear points: the columns left of S.x below the range, the rest above.
  {
    Mask mask;
    const float p[4] = {12.5f, 3, 12.5f, 3};
    VIG_draw_parametric(&mask.m, 0, p, 2);
    for (int x = 0; x < kSize; ++x) EXPECT_EQ(mask.At(7, x), x < 12.5 ? kBelow : kAbove) << x;
  }
  // Three points whose first axis is shorter than the geometric tolerance (1e-4 px): the gradient
  // runs from P0 to P2, not from the foot of P2 on that axis.
  {
    Mask mask;
    const float p[6] = {10, 10, 10.0001f, 10, 30, 20};
    VIG_draw_parametric(&mask.m, 0, p, 3);
    const double dx = 20, dy = 10, length = dx * dx + dy * dy;
    for (int r = 0; r < kSize; r += 3)
      for (int x = 0; x < kSize; x += 3) {
        const double t = ((r - 10) * dy + (x - 10) * dx) / length;
        const double v = t * (kHighest - kLowest);
        if (std::fabs(v - std::floor(v) - 0.5) < 1e-6) continue;  // on a rounding edge
        EXPECT_EQ(mask.At(r, x), Level(t, false)) << r << "," << x;
      }
  }
  // Updown: t = 0.25 and 0.75 give the same level.
  {
    Mask mask;
    EXPECT_EQ(VIG_level(0.25, &mask.m, 1), VIG_level(0.75, &mask.m, 1));
    EXPECT_EQ(VIG_level(1.5, &mask.m, 1), kBelow);
    EXPECT_EQ(VIG_level(1.5, &mask.m, 0), kAbove);
  }
  // Conical: t = 0 at the origin pixel, 0.25 along the first axis.
  {
    Mask mask;
    const float p[6] = {20.5f, 20.5f, 30.5f, 20.5f, 20.5f, 30.5f};
    VIG_draw_parametric(&mask.m, 14, p, 3);
    EXPECT_EQ(mask.At(20, 20), kLowest);
    EXPECT_EQ(mask.At(20, 25), kLowest + int(0.25 * (kHighest - kLowest) + 0.5));
  }
  // An eccentric ellipse whose focus is its origin is the plain ellipse.
  {
    Mask plain, eccentric;
    const float p[8] = {18.2f, 19.7f, 35.1f, 22.3f, 15.4f, 33.8f, 18.2f, 19.7f};
    VIG_draw_parametric(&plain.m, 2, p, 3);
    VIG_draw_parametric(&eccentric.m, 16, p, 4);
    for (int r = 0; r < kSize; ++r)
      for (int x = 0; x < kSize; ++x) ASSERT_EQ(plain.At(r, x), eccentric.At(r, x)) << r << "," << x;
  }
  // A degenerate frame (|det| < 1) fills the whole bitmap with the level of t = 2, also
  // outside a smaller window.
  {
    Mask mask;
    mask.m.firstRow = 5;
    mask.m.endRow = 10;
    mask.m.firstColumn = 5;
    mask.m.endColumn = 10;
    const float p[6] = {10, 10, 10.5f, 10, 10, 10.5f};
    VIG_draw_parametric(&mask.m, 5, p, 3);
    EXPECT_EQ(mask.At(0, 0), kAbove);
    EXPECT_EQ(mask.At(7, 7), kAbove);
    EXPECT_EQ(mask.At(39, 39), kAbove);
  }
  // The window is kept within the bitmap; types that are not parametric draw nothing.
  {
    Mask mask;
    mask.m.firstRow = -100;
    mask.m.endColumn = 1000;
    const float p[6] = {20, 20, 30, 20, 20, 30};
    EXPECT_EQ(VIG_draw_parametric(&mask.m, 4, p, 3), 0);
    EXPECT_EQ(VIG_draw_parametric(&mask.m, 2, p, 3), 1);
    EXPECT_EQ(mask.m.firstRow, 0);
    EXPECT_EQ(mask.m.endColumn, kSize);
  }
}

TEST(LevelMasks, TheNoiseSequenceIsReproducibleFromItsSeed) {
  VIG_noise_reseed();
  std::uint32_t x = 122334;
  for (int i = 0; i < 1000; ++i) {
    x = (x * 1664525u + 1013904223u) & 0x7fffffffu;
    ASSERT_EQ(VIG_noise_next(), x) << i;
  }
  // Message 131 reseeds.
  send_message(131);
  EXPECT_EQ(VIG_noise_next(), (122334u * 1664525u + 1013904223u) & 0x7fffffffu);
}

// A band's noise starts from its first row: the same row gives the same sequence whatever was
// drawn before, row 0 the reseed's, and bands of different rows sequences apart.
TEST(LevelMasks, TheNoiseOfABandStartsFromItsFirstRow) {
  auto take = [](int row) {
    VIG_noise_seed_row(row);
    std::vector<std::uint32_t> v;
    for (int i = 0; i < 256; ++i) v.push_back(VIG_noise_next());
    return v;
  };
  const std::vector<std::uint32_t> row0 = take(0), row197 = take(197), row394 = take(394);
  for (int i = 0; i < 1000; ++i) VIG_noise_next();
  EXPECT_EQ(take(197), row197);
  EXPECT_EQ(take(0), row0);
  VIG_noise_reseed();
  EXPECT_EQ(VIG_noise_next(), row0[0]);
  for (int row : {-1, 1, 2, 197 * 12, 1 << 20}) {
    const std::vector<std::uint32_t> other = take(row);
    // No value of this band's first 256 is one of the other bands' first 256 in the same place,
    // nor does either start inside the other.
    for (const auto* near : {&row0, &row197, &row394}) {
      int same = 0;
      for (size_t i = 0; i < other.size(); ++i) same += other[i] == (*near)[i];
      EXPECT_EQ(same, 0) << row;
      EXPECT_EQ(std::find(near->begin(), near->end(), other[0]), near->end()) << row;
    }
  }
}

TEST(LevelMasks, NoiseAmountsAndBounds) {
  VIG_set_noise_switches(0, 0);
  const float p[6] = {0, 0, 40, 0, 0, 40};
  // Noise 0.01 over 10 levels: f = 100 < 500, nothing changes.
  {
    Mask mask;
    mask.m.lowest = 0;
    mask.m.highest = 10;
    VIG_draw_parametric(&mask.m, 5, p, 3);
    std::vector<int> before;
    for (int r = 0; r < kSize; ++r)
      for (int c = 0; c < kSize; ++c) before.push_back(mask.At(r, c));
    mask.m.noise = 0.01;
    VIG_add_noise(&mask.m);
    std::vector<int> after;
    for (int r = 0; r < kSize; ++r)
      for (int c = 0; c < kSize; ++c) after.push_back(mask.At(r, c));
    EXPECT_EQ(before, after);
  }
  // Own noise of 0.1 over 240 levels: each level moves by at most 12 and the same seed gives
  // the same mask; the sequence carries over between masks.
  std::vector<int> first, second;
  for (std::vector<int>* out : {&first, &second}) {
    VIG_noise_reseed();
    Mask mask;
    VIG_draw_parametric(&mask.m, 5, p, 3);
    std::vector<int> plain;
    for (int r = 0; r < kSize; ++r)
      for (int c = 0; c < kSize; ++c) plain.push_back(mask.At(r, c));
    mask.m.noise = 0.1;
    VIG_add_noise(&mask.m);
    int moved = 0;
    for (int r = 0; r < kSize; ++r)
      for (int c = 0; c < kSize; ++c) {
        const int a = plain[size_t(r * kSize + c)], b = mask.At(r, c);
        out->push_back(b);
        if (a == kAbove) continue;  // outside the frame
        if (b != kBelow && b != kAbove) {
          ASSERT_LE(std::abs(b - a), 13) << r << "," << c;
        }
        moved += a != b;
      }
    EXPECT_GT(moved, 100);
  }
  EXPECT_EQ(first, second);
  // The ramp mode (noise below 0.005, the default 0.02: at most 2.4 levels) moves only the
  // levels strictly inside the range.
  {
    VIG_noise_reseed();
    Mask mask;
    VIG_draw_parametric(&mask.m, 5, p, 3);
    const int ends[4] = {kLowest, kHighest, kBelow, kAbove};
    for (int i = 0; i < 4; ++i) mask.bitmap->data[i] = std::uint8_t(ends[i]);
    std::vector<int> plain;
    for (int r = 0; r < kSize; ++r)
      for (int c = 0; c < kSize; ++c) plain.push_back(mask.At(r, c));
    VIG_add_noise(&mask.m);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(mask.At(0, i), ends[i]);
    int moved = 0;
    for (int r = 0; r < kSize; ++r)
      for (int c = 0; c < kSize; ++c) {
        const int a = plain[size_t(r * kSize + c)], b = mask.At(r, c);
        ASSERT_LE(std::abs(a - b), 3) << r << "," << c;
        if (r > 0 || c >= 4) {
          ASSERT_TRUE(b >= kLowest && b <= kHighest) << r << "," << c;
        }
        moved += a != b;
      }
    EXPECT_GT(moved, 100);
  }
  // The no-noise switch.
  {
    Mask mask;
    VIG_draw_parametric(&mask.m, 5, p, 3);
    const int v = mask.At(20, 20);
    VIG_set_noise_switches(1, 0);
    mask.m.noise = 0.5;
    VIG_add_noise(&mask.m);
    EXPECT_EQ(mask.At(20, 20), v);
    VIG_set_noise_switches(0, 0);
  }
}

TEST(LevelMasks, RampJumpsMarkSharpSteps) {
  VIG_set_noise_switches(0, 1);
  LINEBUF* ramp = LINEBUF_new(1000, 2);
  for (int k = 0; k < 1000; ++k) {
    ramp->data[k] = std::uint8_t(k / 4);                     // smooth
    ramp->data[1000 + k] = std::uint8_t(k < 500 ? 0 : 200);  // a step at 500
  }
  VIG_build_ramp_jumps(ramp);
  // r = trunc(1000 · 0.02 · 0.5) = 10: entries whose c = trunc(i · 1000 / 256) lies within 10
  // of the step.
  for (int i = 0; i < 256; ++i) {
    const int c = i * 1000 / 256;
    EXPECT_EQ(VIG_ramp_jump(i), c - 10 < 500 && c + 10 >= 500 ? 1 : 0) << i;
  }
  LINEBUF_free(&ramp);
  VIG_set_noise_switches(0, 0);
}

}  // namespace

namespace {

int gHookCalls = 0;
VIG_MASK* gHookMask = nullptr;
int CountingHook(VIG*, OBJ*, ATTR*, VIG_MASK* mask) {
  ++gHookCalls;
  gHookMask = mask;
  return 1;
}

TEST(LevelMasks, TheEntryCutsTheCompositorWindowToTheBitmapAndAsksTheHookFirst) {
  COMPO_reset();
  COMPO_set_window(-5, 30, 10, 90);
  VIG* v = VIG_new();
  Mask mask;
  const VIG_TDrawHook previous = VIG_set_draw_hook(CountingHook);
  gHookCalls = 0;
  VIG_draw_mask(v, nullptr, nullptr, &mask.m, 0, nullptr);
  EXPECT_EQ(gHookCalls, 1);
  EXPECT_EQ(gHookMask, &mask.m);
  EXPECT_EQ(mask.m.vignette, v);
  EXPECT_EQ((std::vector<int>{mask.m.firstRow, mask.m.endRow, mask.m.firstColumn, mask.m.endColumn}),
            (std::vector<int>{0, 30, 10, kSize}));
  // A window outside the bitmap draws nothing, not even through the hook.
  COMPO_set_window(100, 120, 0, 10);
  VIG_draw_mask(v, nullptr, nullptr, &mask.m, 0, nullptr);
  EXPECT_EQ(gHookCalls, 1);
  EXPECT_EQ(VIG_set_draw_hook(previous), CountingHook);
  VIG_delete(&v);
  COMPO_reset();
}

}  // namespace

namespace {

TEST(LevelMasks, TheGeometryOfAnObjectIsDrawnThroughItsDeviceControlPoints) {
  KERNEL_setup_classes();
  COMPO_reset();
  COMPO_set_window(0, kSize, 0, kSize);
  OBJ* box = CNTOBJ_new_rectangle(4, 6, 30, 26);
  VIG* v = VIG_new();
  VIG_set_type(v, 2);
  const LWQ_FPoint geometry[3] = {{20, 20}, {35, 21}, {19, 36}};
  VIG_set_geometry(v, geometry, 3);
  VIG_set_noise_switches(1, 0);  // the levels alone
  Mask drawn, direct;
  VIG_draw_mask(v, box, nullptr, &drawn.m, 0, nullptr);
  EXPECT_EQ(drawn.m.drawn, 3);
  EXPECT_EQ(drawn.m.type, 2);
  ASSERT_EQ(VIG_draw_parametric(&direct.m, 2, drawn.m.points, 3), 1);
  int inRange = 0;
  for (int r = 0; r < kSize; ++r)
    for (int c = 0; c < kSize; ++c) {
      ASSERT_EQ(drawn.At(r, c), direct.At(r, c)) << r << "," << c;
      inRange += drawn.At(r, c) >= kLowest && drawn.At(r, c) < kHighest;
    }
  EXPECT_GT(inRange, 200);
  // Without an object or global geometry nothing is drawn.
  Mask none;
  VIG_draw_geometry(v, nullptr, nullptr, &none.m, nullptr);
  EXPECT_EQ(none.m.drawn, 0);
  VIG_set_noise_switches(0, 0);
  VIG_delete(&v);
  OBJ_delete(&box);
  COMPO_reset();
}

}  // namespace

namespace {

TEST(LevelMasks, ABoundedDrawOfAGlobalVignettePaintsTheObjectsBeforeItsModifier) {
  KERNEL_setup_classes();
  COMPO_reset();
  COMPO_set_window(0, kSize, 0, kSize);
  // A modifier of three point objects and, before it, a rectangle filled with a VIGNET paint
  // laid out by the vignette that names the modifier as its starting object.
  OBJ* modifier = VIGOBJ_new();
  reinterpret_cast<VIGOBJ*>(modifier)->kind = 2;
  for (LWQ_FPoint p : {LWQ_FPoint{20, 20}, LWQ_FPoint{35, 21}, LWQ_FPoint{19, 36}})
    OBJ_insert_last(modifier, QDO_new(p));
  VIG* v = VIG_new();
  VIG_set_type(v, 2);
  v->global = modifier;
  PAINT* paint = VIGPAI_new_empty();
  VIG_delete(&VIGPAI_of(paint)->geometry);
  VIGPAI_of(paint)->geometry = v;
  OBJ* page = COMBI_new();
  OBJ* box = CNTOBJ_new_rectangle(4, 6, 26, 20);
  ATTR* fill = FILLPAINT_new_with(PAI_handle_new(paint));
  OBJ_append_attribute(box, fill);
  OBJ_insert_last(page, box);
  OBJ_insert_last(page, modifier);
  VIG_set_noise_switches(1, 0);  // the levels alone

  // The bounded draw paints the window of the rectangle's box, with the levels of a full-window
  // draw there, and nothing outside it.
  Mask bounded, full;
  VIG_draw_mask(v, box, fill, &bounded.m, 1, nullptr);
  VIG_draw_mask(v, box, fill, &full.m, 0, nullptr);
  EXPECT_EQ(bounded.m.drawn, 3);
  LWQ_FBox area;
  BOX_get_visual_bbox(&area, box);
  int y0, y1, x0, x1;
  ASSERT_EQ(COMPO_content_box_to_window(0, &area, &y0, &y1, &x0, &x1), 1);
  EXPECT_EQ((std::vector<int>{bounded.m.firstRow, bounded.m.endRow, bounded.m.firstColumn, bounded.m.endColumn}),
            (std::vector<int>{std::max(y0, 0), std::min(y1, kSize), std::max(x0, 0), std::min(x1, kSize)}));
  int painted = 0;
  for (int r = 0; r < kSize; ++r)
    for (int c = 0; c < kSize; ++c) {
      const bool inside =
          r >= bounded.m.firstRow && r < bounded.m.endRow && c >= bounded.m.firstColumn && c < bounded.m.endColumn;
      ASSERT_EQ(bounded.At(r, c), inside ? full.At(r, c) : 0) << r << "," << c;
      painted += inside && bounded.At(r, c) != 0;
    }
  EXPECT_GT(painted, 200);

  VIG_set_noise_switches(0, 0);
  VIGPAI_of(paint)->geometry = nullptr;
  OBJ_delete(&page);
  VIG_delete(&v);
  COMPO_reset();
}

}  // namespace
