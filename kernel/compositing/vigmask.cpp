// Level masks of the parametric vignettes and their noise.
#include "compositing/vigmask.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQGeometry.h"
#include "compositing/compo.h"
#include "compositing/vigdraw.h"
#include "compositing/visu.h"
#include "document/kmessage.h"
#include "geometry/vigpro.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/objbox.h"
#include "reuse/reuse_msg.h"
#include "tools/rendercontext.h"

namespace {

// Fills a vignette's level mask in two passes: a parameter t per pixel becomes a level, then noise
// is laid over the levels already in the bitmap. VIG_draw_mask cuts the window and offers the job
// to the hook, VIG_draw_geometry picks the drawing by type, and VIG_draw_parametric leads to
// Linear or Frame, which write through VIG_level. The switches and the hook are shared by the
// process, but the noise sequence and the jump table belong to the calling thread's render
// context, so the table has to be built on the thread that adds the noise.
constexpr int kSubLevels = 1000;
constexpr double kDefaultNoise = 0.02;
constexpr std::uint32_t kSeed = 122334;

// The switches, set before a render.
struct Switches {
  bool registered = false;
  bool noNoise = false;
  bool jumps = false;
};
Switches gSwitches;
VIG_TDrawHook gHook = nullptr;

// What a render's drawing writes: the sequence and the jump table of the ramp being drawn, one
// per render context (the calling thread's render).
struct Noise {
  std::uint32_t x = kSeed;
  bool table[256] = {};
};
Noise& N() { return RENDER_context_part<Noise>(kRENDER_PartNoise); }

void Reseed(void*) { N().x = kSeed; }

void EnsureRegistered() {
  if (gSwitches.registered) return;
  add_standing_message_handler(131, Reseed);
  gSwitches.registered = true;
}

// Row access to a kind 2 or kind 4 bitmap.
struct Levels {
  LWQ_TBitmap* b;
  bool words;
  bool Valid() const { return b && b->data && (b->kind == kLWQ_BitmapBytes || b->kind == kLWQ_BitmapWords); }
  // Row and column are in the bitmap's own coordinates and are not checked here; the level is
  // clamped to what a pixel holds, not wrapped.
  void Set(int row, int column, int level) const {
    std::uint8_t* r = b->data + std::size_t(row - b->firstRow) * std::size_t(b->rowBytes);
    if (words)
      reinterpret_cast<std::uint16_t*>(r)[column - b->firstColumn] = std::uint16_t(std::clamp(level, 0, 65535));
    else
      r[column - b->firstColumn] = std::uint8_t(std::clamp(level, 0, 255));
  }
  int Get(int row, int column) const {
    const std::uint8_t* r = b->data + std::size_t(row - b->firstRow) * std::size_t(b->rowBytes);
    return words ? reinterpret_cast<const std::uint16_t*>(r)[column - b->firstColumn] : r[column - b->firstColumn];
  }
};

// Narrows the mask's own window, so later passes see the cut one. False means an unusable bitmap
// or an empty window.
bool Begin(VIG_MASK* m, Levels* out) {
  *out = Levels{m->bitmap, m->bitmap && m->bitmap->kind == kLWQ_BitmapWords};
  if (!out->Valid()) {
    LWQ_DebugBreak();
    return false;
  }
  // The window within the bitmap.
  m->firstRow = std::max(m->firstRow, m->bitmap->firstRow);
  m->endRow = std::min(m->endRow, m->bitmap->lastRow + 1);
  m->firstColumn = std::max(m->firstColumn, m->bitmap->firstColumn);
  m->endColumn = std::min(m->endColumn, m->bitmap->lastColumn + 1);
  return m->firstRow < m->endRow && m->firstColumn < m->endColumn;
}

struct Point {
  double x, y;
};

// t is the pixel's projection on the line from s to e over the squared length, so it changes by
// the constant q per column. From (0, 0) to (10, 0), q is 10 / 100 = 0.1 and column 5 gets 0.5.
void Linear(VIG_MASK* m, const Levels& lv, const float* p, int count, bool updown) {
  Point s{p[0], p[1]}, e{p[2], p[3]};
  // Three points make the gradient run at right angles to P0-P1 and end at P2. (0, 0), (10, 0) and
  // (4, 5) give k = 0.4, s = (4, 0) and e = (4, 5).
  if (count >= 3) {
    const Point p0{p[0], p[1]}, p1{p[2], p[3]}, p2{p[4], p[5]};
    const double ux = p1.x - p0.x, uy = p1.y - p0.y, uu = ux * ux + uy * uy;
    // As the kernel's vector projection: an axis shorter than the geometric tolerance gives S = P0.
    const double k = std::sqrt(uu) < LWQ_Tolerance(1) ? 0.0 : ((p2.x - p0.x) * ux + (p2.y - p0.y) * uy) / uu;
    s = {p0.x + k * ux, p0.y + k * uy};
    e = p2;
  }
  const double dx = e.x - s.x, dy = e.y - s.y, length = dx * dx + dy * dy;
  const int below = VIG_level(-1, m, updown), above = VIG_level(2, m, updown);
  if (length < 1e-30) {
    for (int r = m->firstRow; r < m->endRow; ++r)
      for (int c = m->firstColumn; c < m->endColumn; ++c) lv.Set(r, c, c < s.x ? below : above);
    return;
  }
  const double q = dx / length;
  for (int r = m->firstRow; r < m->endRow; ++r) {
    const double t0 = ((r - s.y) * dy + (m->firstColumn - s.x) * dx) / length;
    int c = m->firstColumn;
    // t is constant along such a row, and the divisions by q further down need a q other than
    // zero.
    if (dx == 0) {
      const int level = VIG_level(t0, m, updown);
      for (; c < m->endColumn; ++c) lv.Set(r, c, level);
      continue;
    }
    // The run outside the range before the gradient starts; the column where t crosses into
    // the range takes its end (t = 0 or 1); every later column its own t (no drift).
    bool snapped = false;
    // With t0 = -0.35 and q = 0.1 from column 0, floor(3.5) = 3: columns 0 to 2 lie below, column
    // 3 takes 0 in place of -0.05, column 4 its own 0.05. The clamp precedes the conversion to int
    // because a tiny q makes the quotient huge.
    if (q > 0 && t0 < 0) {
      const int stop = int(std::clamp<double>(std::floor(m->firstColumn - t0 / q), c, m->endColumn));
      for (; c < stop; ++c) lv.Set(r, c, below);
      snapped = true;
    } else if (q < 0 && t0 > 1) {
      const int stop = int(std::clamp<double>(std::floor(m->firstColumn - (t0 - 1) / q), c, m->endColumn));
      for (; c < stop; ++c) lv.Set(r, c, above);
      snapped = true;
    }
    for (; c < m->endColumn; ++c) {
      double t = t0 + q * (c - m->firstColumn);
      if (snapped) {
        t = q > 0 ? 0.0 : 1.0;
        snapped = false;
      }
      if (q > 0 ? t > 1 : t < 0) break;
      lv.Set(r, c, VIG_level(t, m, updown));
    }
    for (; c < m->endColumn; ++c) lv.Set(r, c, q > 0 ? above : below);
  }
}

// Frame drawings: t of the frame coordinates (a, b) and the focus (fa, fb).
template <typename T>
void Frame(VIG_MASK* m, const Levels& lv, const float* p, int count, bool updown, bool singleDet, T tOf) {
  // Cramer's rule expresses a pixel centre in the frame with its origin at point 0 and unit axes
  // ending at points 1 and 2. Axes (10, 0) and (0, 20) from (0, 0) give det = 200, and the centre
  // (4.5, 9.5) becomes a = 0.45, b = 0.475.
  const double ox = p[0], oy = p[1], ux = p[2] - ox, uy = p[3] - oy, vx = p[4] - ox, vy = p[5] - oy;
  const double det = singleDet ? double(float(ux) * float(vy) - float(uy) * float(vx)) : ux * vy - uy * vx;
  if (std::fabs(det) < 1) {
    // A degenerate frame has no inside: the whole bitmap, not only the window, lies outside.
    const int level = VIG_level(2, m, updown);
    for (int r = lv.b->firstRow; r <= lv.b->lastRow; ++r)
      for (int c = lv.b->firstColumn; c <= lv.b->lastColumn; ++c) lv.Set(r, c, level);
    return;
  }
  double fa = 0, fb = 0;
  if (count >= 4) {
    const double dx = p[6] - ox, dy = p[7] - oy;
    fa = (dx * vy - dy * vx) / det;
    fb = (dy * ux - dx * uy) / det;
  }
  for (int r = m->firstRow; r < m->endRow; ++r)
    for (int c = m->firstColumn; c < m->endColumn; ++c) {
      const double dx = c + 0.5 - ox, dy = r + 0.5 - oy;
      const double a = (dx * vy - dy * vx) / det, b = (dy * ux - dx * uy) / det;
      lv.Set(r, c, VIG_level(tOf(a, b, fa, fb), m, updown));
    }
}

// The share of the way from the focus to the edge at -1 or 1, on the side where a lies. With fa =
// 0.5, both a = 0.75 (0.25 / 0.5) and a = -0.25 (-0.75 / -1.5) give 0.5. A focus strictly between
// the edges keeps the divisor from zero.
double FocusRatio(double a, double fa) {
  const double mm = fa > a ? -1.0 : 1.0;
  return (a - fa) / (mm - fa);
}

}  // namespace

// Reads the mask's span, which VIG_draw_parametric sets before drawing. The form !(t >= 0) sends
// an undefined t below as well.
int VIG_level(double t, const VIG_MASK* m, int updown) {
  const int below = m->below < 0 ? m->lowest : m->below, above = m->above < 0 ? m->highest : m->above;
  if (updown) {
    if (!(t >= 0) || t > 1) return below;
    // Folds the range at its middle: 0.25 and 0.75 both become 0.5, and 0.5 becomes 1.
    t = t <= 0.5 ? 2 * t : 2 * (1 - t);
  } else {
    if (!(t >= 0)) return below;
    if (t > 1) return above;
  }
  return m->lowest + int(t * m->span + 0.5);
}

// 0 means null input, an unfit type or too few points, with the mask untouched; 1 is also the
// answer when no window is left to draw.
int VIG_draw_parametric(VIG_MASK* m, int type, const float* points, int count) {
  if (!m || !points) return 0;
  const bool updown =
      type == 1 || type == 3 || type == 6 || type == 13 || type == 15 || type == 17 || type == 19 || type == 21;
  const bool focus = type >= 16 && type <= 21;
  const int used = focus ? std::min(count, 4) : std::min(count, type <= 1 ? 3 : 3);
  const bool parametric = type <= 3 || type == 5 || type == 6 || (type >= 12 && type <= 21);
  if (!parametric || count < 2 || (type > 1 && count < 3) || (focus && count < 4)) return 0;
  for (int i = 0; i < 2 * std::min(count, 4); ++i) m->points[i] = points[i];
  m->type = type;
  m->drawn = 3;
  m->span = double(m->highest - m->lowest);
  Levels lv;
  if (!Begin(m, &lv)) return 1;
  switch (type) {
    case 0:
    case 1:
      Linear(m, lv, points, used, updown);
      break;
    case 2:
    case 3:
    case 16:
    case 17:
      Frame(m, lv, points, used, updown, false, [focus](double a, double b, double fa, double fb) {
        if (std::fabs(a) > 1 || std::fabs(b) > 1) return 2.0;
        if (!focus) return std::sqrt(a * a + b * b);
        // t is the share of the way from the focus to the unit circle through the point, a root of
        // (1 - P) t^2 + (2P - 2K) t + (2K - P - N) = 0. Focus (0.5, 0) and point (0.75, 0) give
        // the roots 0.5 and -1/6; the smallest non-negative one counts, and without one the point
        // is outside.
        const double P = fa * fa + fb * fb, K = a * fa + b * fb, N = a * a + b * b;
        double roots[2];
        const int n = LWQ_SolveQuadratic(2 * K - P - N, 2 * P - 2 * K, 1 - P, roots);
        double best = -1;
        for (int i = 0; i < n; ++i)
          if (roots[i] >= 0 && (best < 0 || roots[i] < best)) best = roots[i];
        return best < 0 ? 2.0 : best;
      });
      break;
    case 5:
    case 6:
    case 18:
    case 19:
      Frame(m, lv, points, used, updown, false, [focus](double a, double b, double fa, double fb) {
        const double x = focus ? std::fabs(FocusRatio(a, fa)) : std::fabs(a);
        const double y = focus ? std::fabs(FocusRatio(b, fb)) : std::fabs(b);
        // The larger coordinate decides, which makes the lines of equal t parallelograms along the
        // axes.
        return std::max(x, y);
      });
      break;
    case 12:
    case 13:
    case 20:
    case 21:
      Frame(m, lv, points, used, updown, true, [focus](double a, double b, double fa, double fb) {
        const double x = focus ? FocusRatio(a, fa) : a, y = focus ? FocusRatio(b, fb) : b;
        // Even powers drop the sign, so no fabs is needed. The corners come out rounded: x = y =
        // 0.5 gives about 0.545, not the 0.5 of the rectangle types.
        return std::pow(std::pow(x, 8) + std::pow(y, 8), 1.0 / 8);
      });
      break;
    default:  // 14, 15
      Frame(m, lv, points, used, updown, false, [](double a, double b, double, double) {
        if (a == 0 && b == 0) return 0.0;
        // The angle starts at the second axis and turns towards the first: (0, 1) gives 0, (1, 0)
        // gives 0.25, and (-1, 0) gives -0.25, moved up to 0.75.
        double t = std::atan2(a, b) / (2 * M_PI);
        if (t < 0) t += 1;
        return t;
      });
      break;
  }
  return 1;
}

void VIG_draw_geometry(VIG* v, OBJ* object, ATTR* attribute, VIG_MASK* m, const VIGPRO* profile) {
  if (!v || !m) return;
  const int type = v->VigGeoType;
  // A profile of mode 1 at value 0 asks for the levels as drawn.
  const bool quiet = profile && profile->kind == 1 && profile->param == 0;
  if (type == 7 || type == 9) {
    // The stroke and soft-mask drawings take their geometry from the shape itself, not from
    // control points. A soft mask is noised only when it was drawn from an outline: the
    // uniform level of a missing shape and the pixels of an image shape stay as they are.
    m->noise = v->VigGeoNoise;
    int drawn = 1;
    if (type == 7)
      VIG_draw_stroke(v, object, attribute, m);
    else
      drawn = VIG_draw_softmask(v, object, attribute, m);
    if (drawn == 1 && !quiet) VIG_add_noise(m);
    return;
  }
  // The control points come from the object's box or the global geometry: without either there
  // is nothing to place the vignette on.
  if (!object && !v->global) return;
  LWQ_FPoint user[4];
  const int n = VIG_get_control_points(v, object, user);
  if (n <= 0) return;
  if (type == 8) {
    // The image (no noise).
    if (n >= 3) VIG_draw_ct(v, user, m);
    return;
  }
  if (type == 22) {
    // The soft-mask group (no noise).
    if (n >= 3) VIG_draw_group(v, user, m);
    return;
  }
  float device[8];
  for (int i = 0; i < std::min(n, 4); ++i) COMPO_paint_point_to_device(user[i], &device[2 * i], &device[2 * i + 1]);
  m->noise = v->VigGeoNoise;
  if (!VIG_draw_parametric(m, type, device, std::min(n, 4))) return;
  if (quiet) return;
  VIG_add_noise(m);
}

void VIG_draw_mask(VIG* v, OBJ* object, ATTR* attribute, VIG_MASK* m, int bounded, const VIGPRO* profile) {
  if (!v || !m || !m->bitmap) return;
  // The attribute's owner replaces the object passed in, for the bounds as well as the drawing.
  if (attribute && attribute->owner) object = static_cast<OBJ*>(attribute->owner);
  m->vignette = v;
  int y0, y1, x0, x1;
  if (bounded && object) {
    LWQ_FBox box;
    BOX_vignette_area(&box, v, object);
    if (!COMPO_content_box_to_window(0, &box, &y0, &y1, &x0, &x1)) return;
  } else {
    COMPO_get_window(&y0, &y1, &x0, &x1);
  }
  m->firstRow = std::max(y0, m->bitmap->firstRow);
  m->endRow = std::min(y1, m->bitmap->lastRow + 1);
  m->firstColumn = std::max(x0, m->bitmap->firstColumn);
  m->endColumn = std::min(x1, m->bitmap->lastColumn + 1);
  if (m->firstRow >= m->endRow || m->firstColumn >= m->endColumn) return;
  // A non-zero answer from the hook replaces the whole drawing, noise included; the hook sees the
  // window already cut.
  if (gHook && gHook(v, object, attribute, m)) return;
  VIG_draw_geometry(v, object, attribute, m, profile);
}

VIG_TDrawHook VIG_set_draw_hook(VIG_TDrawHook hook) {
  const VIG_TDrawHook previous = gHook;
  gHook = hook;
  return previous;
}

namespace {
// A linear congruential step kept to 31 bits; from the seed 122334 the first value is 630959013.
std::uint32_t Next(Noise& n) {
  n.x = (n.x * 1664525u + 1013904223u) & 0x7fffffffu;
  return n.x;
}
}  // namespace

std::uint32_t VIG_noise_next() {
  EnsureRegistered();
  return Next(N());
}

void VIG_noise_reseed() { Reseed(nullptr); }

void VIG_noise_seed_row(int row) {
  EnsureRegistered();
  // A multiplicative hash of the row moves each band's start far along the sequence from its
  // neighbours'; row 0 starts where the reseed does.
  N().x = (kSeed + std::uint32_t(row) * 2654435761u) & 0x7fffffffu;
}

void VIG_set_noise_switches(int noNoise, int jumps) {
  gSwitches.noNoise = noNoise != 0;
  gSwitches.jumps = jumps != 0;
}

int VIG_ramp_jump(int i) { return i >= 0 && i < 256 && N().table[i] ? 1 : 0; }

// Works in place, in thousandths of a level. A mask noise of at least 0.005 shifts pixels by up to
// half the spread f, even across the ends of the range; a smaller one selects the ramp mode, with
// the default noise and fixed ends.
void VIG_add_noise(VIG_MASK* m) {
  EnsureRegistered();
  if (!m || gSwitches.noNoise) return;
  Noise& noise = N();
  const long long c = kSubLevels, h = c / 2, R = c * (long long)(m->highest - m->lowest);
  double e = m->noise;
  const bool ramp = e < 0.005;
  if (ramp) e = kDefaultNoise;
  const long long f = (long long)(double(R) * e);
  // A spread under half a level ends here, which also keeps the modulus below from being zero. At
  // the default noise this stops ranges of fewer than 25 levels.
  if (f < h) return;
  Levels lv;
  if (!Begin(m, &lv)) return;
  const int below = m->below < 0 ? m->lowest : m->below, above = m->above < 0 ? m->highest : m->above;
  for (int r = m->firstRow; r < m->endRow; ++r)
    for (int col = m->firstColumn; col < m->endColumn; ++col) {
      int l = lv.Get(r, col);
      if (!ramp) {
        // Pixels marked as outside count as the matching end of the range, so the noise also
        // roughens the border between inside and outside.
        if (l == below)
          l = m->lowest;
        else if (l == above)
          l = m->highest;
        if (l < m->lowest || l > m->highest) continue;
        // h makes the division round to nearest. Level 100 of 0 to 255 with f = 5100 gives o from
        // 97950 to 103049, so levels 97 to 103.
        const long long o = (h - f / 2) + c * (l - m->lowest) + (long long)(Next(noise) % std::uint64_t(f));
        lv.Set(r, col, o < h ? below : o > R + h ? above : m->lowest + int(o / c));
      } else {
        if (l <= m->lowest || l >= m->highest) continue;
        if (gSwitches.jumps && noise.table[(long long)(l - m->lowest) * 256 / (m->highest - m->lowest)]) continue;
        const long long mm = c * (l - m->lowest);
        // The spread shrinks to the distance from the nearer end, so the noise cannot pass it:
        // level 2 of 0 to 255 gets w = 2000 and ends between 1 and 3.
        const long long w = mm < f ? mm : (R - mm < f ? R - mm : f);
        if (w <= 0) continue;
        const long long x = (long long)(Next(noise) % std::uint64_t(w));
        lv.Set(r, col, m->lowest + int((mm + x - w / 2 + h) / c));
      }
    }
}

// Marks the entries where some row of the ramp changes by 33 or more across the noise's reach;
// VIG_add_noise leaves pixels of those levels alone. With 256 samples the reach is int(2.56) = 2,
// so entry 100 compares samples 98 and 102.
void VIG_build_ramp_jumps(const LINEBUF* ramp) {
  if (!gSwitches.jumps) return;
  bool* table = N().table;
  std::memset(table, 0, sizeof(Noise::table));
  if (!ramp || !ramp->data) return;
  const int n = ramp->length;
  const int reach = int(n * kDefaultNoise * 0.5);
  for (int i = 0; i < 256; ++i) {
    const int c = int((long long)i * n / 256);
    // Entries whose reach leaves the ramp stay unmarked.
    if (c - reach < 0 || c + reach >= n) continue;
    for (int j = 0; j < ramp->n; ++j) {
      const std::uint8_t* s = ramp->data + std::size_t(j) * std::size_t(n);
      if (std::abs(int(s[c + reach]) - int(s[c - reach])) >= 33) {
        table[i] = true;
        break;
      }
    }
  }
}
