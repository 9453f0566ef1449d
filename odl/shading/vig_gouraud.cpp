// The Gouraud vignette generator: loading, the process-wide random generator, and the row fill
// (pieces crossing the row found with the TDT tree, spans at two heights, linear and bilinear
// interpolation, gap fills, dithered quantisation).
#include "vig_gouraud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "reuse/reuse_zone.h"
#include "tdt_tree.h"

// Turns triangles and quads with a value at each corner into rows of quantised bytes. vig_create
// makes the context with its zone and random table; vig_load_gouraud then copies and checks the
// pieces and indexes their boxes in a TDT tree. vig_row passes a row that is not cached to
// Produce, which slides a window of three rows, fills the lacking ones through FillRow, mends gaps
// from the neighbouring rows and quantises with noise. Descriptors hang on their context and take
// their arrays from its zone. The random seed and the trace level are shared by all contexts in
// the process.
int vig_trace_level = 0;

// The corners are indices into the descriptor's points in ring order, possibly rotated by
// Classify. The shape selects the edge table FillRow uses.
struct vig_quad {
  int32_t p[4];
  int32_t shape;  // 0 convex, 1 self-intersecting (P1P2 crosses P3P0), 2 reflex P0, 3 reflex P2
};

namespace {

constexpr size_t kZoneBlock = 196608;
// vig_create resets it and Produce draws from it for each row, so the noise in a row depends on
// which rows were produced before.
uint16_t gSeed = 0;

void Report(const char* module, const char* kind, const char* message, const char* detail) {
  (void)module;
  // An out-of-memory report prints the detail and leaves the message out.
  if (std::strcmp(kind, "NEM") == 0) {
    if (detail)
      std::fprintf(stderr, "Vignette out of memory (%s)\n", detail);
    else
      std::fprintf(stderr, "Vignette out of memory\n");
  } else if (message && detail) {
    std::fprintf(stderr, "Vignette internal error: %s (%s)\n", message, detail);
  } else if (message) {
    std::fprintf(stderr, "Vignette internal error: %s\n", message);
  } else {
    std::fprintf(stderr, "Vignette internal error\n");
  }
}

// A linear congruential step modulo 65536 that passes through all 65536 states before repeating:
// from 0 it goes to 999, then 12002. The product stays below 2^32.
void Step() { gSeed = static_cast<uint16_t>((15821u * gSeed + 999u) & 0xFFFFu); }

// Zone blocks of a descriptor: every array is released with the size it was taken with.
template <typename T>
T* Take(vig_context* c, size_t n) {
  return static_cast<T*>(zone_alloc(c->zone, sizeof(T) * n));
}
// The pointer is taken by reference and cleared, so giving back the same array twice, or one never
// taken, does nothing.
template <typename T>
void Give(vig_context* c, T*& p, size_t n) {
  if (p) zone_release(c->zone, p, sizeof(T) * n);
  p = nullptr;
}

// Twice the signed area of a, b, p: the sign tells on which side of the line a-b the point lies,
// and 0 means on it. Converting to double first keeps the differences from overflowing 32 bits.
double Side(const vig_point& a, const vig_point& b, const vig_point& p) {
  return (static_cast<double>(b.x) - a.x) * (static_cast<double>(p.y) - a.y) -
         (static_cast<double>(b.y) - a.y) * (static_cast<double>(p.x) - a.x);
}

// Classifies a quad and rotates the cases that the others cover (the bilinear surface is the same).
vig_quad Classify(const vig_point* pts, const int32_t* q) {
  vig_quad out = {{q[0], q[1], q[2], q[3]}, 0};
  const vig_point &P0 = pts[q[0]], &P1 = pts[q[1]], &P2 = pts[q[2]], &P3 = pts[q[3]];
  const double a0 = Side(P1, P3, P0), a2 = Side(P1, P3, P2);
  const double b1 = Side(P0, P2, P1), b3 = Side(P0, P2, P3);
  // A diagonal separates when the other two corners lie strictly on opposite sides of it; a corner
  // on the line gives 0 and does not count. In a convex quad both diagonals separate.
  const bool sep13 = a0 * a2 < 0, sep02 = b1 * b3 < 0;
  bool rotate = false;
  if (sep13 && sep02) {
    out.shape = 0;
  } else if (sep13) {
    out.shape = std::fabs(a0) <= std::fabs(a2) ? 2 : 3;
  } else if (sep02) {
    // Reflex corner P1 or P3: after the rotation it is P2 or P0.
    out.shape = std::fabs(b1) <= std::fabs(b3) ? 3 : 2;
    rotate = true;
  } else {
    out.shape = 1;
    // If P2 and P3 lie on opposite sides of P0P1, it is P0P1 that crosses P2P3. One rotation turns
    // this into the crossing of P1P2 with P3P0 that shape 1 stands for. Corners (0,0), (4,4),
    // (4,0), (0,4) are such a case.
    rotate = Side(P0, P1, P2) * Side(P0, P1, P3) < 0;
  }
  if (rotate) out = {{q[3], q[0], q[1], q[2]}, out.shape};
  return out;
}

// The positions are in ascending order: s[0]..s[1] is the span, and s[2]..s[3] a second one when
// the count is 4.
struct Span {
  int count = 0;  // crossings; 4 only with two spans
  double s[4] = {0, 0, 0, 0};
};

// The crossings of the polygon's edges with the horizontal line at height Y.
Span Cross(const vig_point* const* corner, const int (*edges)[2], int nedges, double Y) {
  Span out;
  for (int e = 0; e < nedges; ++e) {
    const vig_point& a = *corner[edges[e][0]];
    const vig_point& b = *corner[edges[e][1]];
    // An edge that ends on the line counts, so a corner on the line is met once from each of its
    // two edges. Horizontal edges are skipped, which also keeps the division below from a zero
    // divisor.
    if ((a.y > Y && b.y > Y) || (a.y < Y && b.y < Y) || a.y == b.y) continue;
    // For the triangle (0,0), (4,0), (2,4) at Y = 2 the two slanted edges give 3 and 1, sorted to
    // the span 1..3.
    if (out.count < 4) out.s[out.count] = a.x + (Y - a.y) * (static_cast<double>(b.x) - a.x) / (b.y - a.y);
    ++out.count;
  }
  if (out.count > 4) out.count = 4;
  for (int i = 1; i < out.count; ++i)  // at most four: insertion
    for (int j = i; j > 0 && out.s[j] < out.s[j - 1]; --j) std::swap(out.s[j], out.s[j - 1]);
  // The span is s[0] .. s[1]: one crossing gives (x, x), three the smallest and the largest;
  // four that pair up make one span (and count as two crossings).
  if (out.count == 3) {
    out.s[1] = out.s[2];
  } else if (out.count == 1) {
    out.s[1] = out.s[0];
  } else if (out.count == 4 && out.s[0] == out.s[1] && out.s[2] == out.s[3]) {
    out.s[1] = out.s[2];
    out.count = 2;
  }
  return out;
}

// The outer interval lo..hi decides which pixels are written; ilo..ihi is the range the sample
// positions are pulled into.
struct Item {
  int32_t piece;  // triangle index, or the triangle count plus the quad index
  double lo, hi, ilo, ihi;
};

// Owns its array and frees it on destruction, so it is handed on by reference and not copied.
struct Items {
  Item* items = nullptr;
  size_t count = 0, capacity = 0;
  bool failed = false;
  void Add(int32_t piece, double lo, double hi, double ilo, double ihi) {
    if (count == capacity) {
      const size_t grown = capacity ? capacity * 2 : 64;
      void* more = std::realloc(items, sizeof(Item) * grown);
      // The old array survives a failed realloc and is still freed by the destructor. The flag
      // stays set, and FillRow turns it into an error code.
      if (!more) {
        failed = true;
        return;
      }
      items = static_cast<Item*>(more);
      capacity = grown;
    }
    items[count++] = {piece, lo, hi, ilo, ihi};
  }
  ~Items() { std::free(items); }
};

// One item from the spans at the two heights (the triangle rule).
void Merge(Items& items, int32_t piece, const Span& lo, const Span& hi) {
  // Pixels come from the union of both spans and sample positions from their average: 1..3 and
  // 2..6 give lo 1, hi 6, ilo 1.5, ihi 4.5.
  if (lo.count && hi.count)
    items.Add(piece, std::min(lo.s[0], hi.s[0]), std::max(lo.s[1], hi.s[1]), (lo.s[0] + hi.s[0]) / 2,
              (lo.s[1] + hi.s[1]) / 2);
  else if (lo.count)
    items.Add(piece, lo.s[0], lo.s[1], lo.s[0], lo.s[1]);
  else if (hi.count)
    items.Add(piece, hi.s[0], hi.s[1], hi.s[0], hi.s[1]);
}

// A position outside is moved just inside the nearer end: with 2..5 and margin 0.001, 1 becomes
// 2.001 and 5.4 becomes 4.999.
double Inside(double x, double lo, double hi, double margin) {
  if (x < lo) x = lo + margin;
  if (x > hi) x = hi - margin;
  return x;
}

double Cross2(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// The parameter of the bilinear map along one direction: the roots of a*u^2 + b*u + c that lie
// in 0..1 with the point between the opposite edges' points at u; false when none.
bool Root(double a, double b, double c, double qx, double qy, const vig_point& A0, const vig_point& A1,
          const vig_point& B0, const vig_point& B1, const char* message, bool trace, double& u) {
  // Without a quadratic term, as in a parallelogram, the single root is clamped to 0..1 instead of
  // being rejected. With no linear term either, the equation does not determine u, and the middle
  // is used.
  if (a == 0) {
    if (b == 0) {
      if (trace) std::printf("%s", message);
      u = 0.5;
      return true;
    }
    u = std::clamp(-c / b, 0.0, 1.0);
    return true;
  }
  const double disc = b * b - 4 * a * c;
  if (disc < 0) return false;
  const double r = std::sqrt(disc);
  const double roots[2] = {(-b + r) / (2 * a), (-b - r) / (2 * a)};
  bool found = false;
  for (double v : roots) {
    // Written as a negation so that a root that is not a number is dropped too.
    if (!(v >= 0 && v <= 1)) continue;
    const double ax = A0.x + v * (A1.x - A0.x), ay = A0.y + v * (A1.y - A0.y);
    const double bx = B0.x + v * (B1.x - B0.x), by = B0.y + v * (B1.y - B0.y);
    // When the two edge points are at most 1 apart in x their x range says little, so the test
    // uses y instead.
    const bool between = std::fabs(ax - bx) <= 1 ? (qy >= std::min(ay, by) && qy <= std::max(ay, by))
                                                 : (qx >= std::min(ax, bx) && qx <= std::max(ax, bx));
    if (!between) continue;
    // If both roots qualify, the larger one wins.
    if (!found || v > u) u = v;
    found = true;
  }
  return found;
}

// The value of the quad at (x, y), or false when the point has no parameters.
bool QuadValue(const vig_point* pts, const vig_quad& q, double x, double y, double& value) {
  const vig_point &P0 = pts[q.p[0]], &P1 = pts[q.p[1]], &P2 = pts[q.p[2]], &P3 = pts[q.p[3]];
  const double Ex = P1.x - static_cast<double>(P0.x), Ey = P1.y - static_cast<double>(P0.y);
  const double Fx = P3.x - static_cast<double>(P0.x), Fy = P3.y - static_cast<double>(P0.y);
  // The surface is P0 + s*E + t*F + s*t*G. G measures how far the quad is from a parallelogram and
  // is zero for one.
  const double Gx = static_cast<double>(P0.x) - P1.x + P2.x - P3.x;
  const double Gy = static_cast<double>(P0.y) - P1.y + P2.y - P3.y;
  const double Hx = x - P0.x, Hy = y - P0.y;
  double s = 0, t = 0;
  // Crossing H - s*E with F + s*G removes t and leaves a quadratic in s; the second call does the
  // same for t. For the square (0,0), (4,0), (4,4), (0,4) and the point (1,2), b = -16 and c = 4
  // give s = 0.25, then b = 16 and c = -8 give t = 0.5.
  if (!Root(Cross2(Gx, Gy, Ex, Ey), Cross2(Hx, Hy, Gx, Gy) - Cross2(Ex, Ey, Fx, Fy), Cross2(Hx, Hy, Fx, Fy), x, y, P0,
            P1, P3, P2, "au and bu are zero \n", vig_trace_level > 0, s))
    return false;
  if (!Root(Cross2(Gx, Gy, Fx, Fy), Cross2(Hx, Hy, Gx, Gy) - Cross2(Fx, Fy, Ex, Ey), Cross2(Hx, Hy, Ex, Ey), x, y, P0,
            P3, P1, P2, "av and bv are zero \n", vig_trace_level != 0, t))
    return false;
  value = (1 - t) * ((1 - s) * P0.value + s * P1.value) + t * ((1 - s) * P3.value + s * P2.value);
  return true;
}

// Row r into the slot's buffer: 0, or an error code.
int FillRow(vig_descriptor* d, double* out, int32_t r) {
  // The height of the row's centre: with NOMPPI 600 and LPI 100 a row is 6 units high, so row 0
  // lies just below 3. Produce also asks for row -1 and for the row after the last, which the
  // formula allows.
  const double y = (2.0 * r + 1) * d->NOMPPI / (2 * d->LPI) - 1e-10;
  const double h = d->NOMPPI / d->LPI;
  const double c = static_cast<double>(d->DXB) / d->NCOLS;
  // Crossings are taken a hundredth of a row apart around y, so a piece that ends between the two
  // heights is still seen at one of them.
  const double ylo = y - h / 200, yhi = y + h / 200;
  Items items;
  tdt_result* found = tdt_query(d->tree, 0, d->DXB, y - 0.5, y + 0.5, 0);
  if (!found) return VIG_ERR_FILL_MEMORY;
  int32_t index = 0, kind = 0;
  static const int kTriangle[3][2] = {{0, 1}, {1, 2}, {2, 0}};
  static const int kConvex[4][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
  // With P1P2 crossing P3P0, the order P0, P1, P3, P2 walks the outer outline, in which the
  // crossing edges are the diagonals.
  static const int kCrossed[4][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};
  static const int kReflex0[3][2] = {{1, 2}, {2, 3}, {3, 1}};
  static const int kReflex2[3][2] = {{0, 1}, {1, 3}, {3, 0}};
  while (tdt_result_next(found, &index, &kind)) {
    if (kind == 0) {
      const int32_t* t = d->triangles + 3 * index;
      const vig_point* corner[3] = {&d->points[t[0]], &d->points[t[1]], &d->points[t[2]]};
      Merge(items, index, Cross(corner, kTriangle, 3, ylo), Cross(corner, kTriangle, 3, yhi));
      continue;
    }
    const vig_quad& q = d->quads[index];
    const vig_point* corner[4] = {&d->points[q.p[0]], &d->points[q.p[1]], &d->points[q.p[2]], &d->points[q.p[3]]};
    const int(*edges)[2] = q.shape == 0 ? kConvex : q.shape == 1 ? kCrossed : q.shape == 2 ? kReflex0 : kReflex2;
    const int nedges = q.shape <= 1 ? 4 : 3;
    const Span lo = Cross(corner, edges, nedges, ylo), hi = Cross(corner, edges, nedges, yhi);
    // Quads are numbered after the triangles, so one integer tells both the kind and the index.
    const int32_t piece = d->ntriangles + index;
    // Two separate spans at one height are taken as they stand, since they need not pair up with
    // the spans at the other height.
    if (lo.count == 4) {
      items.Add(piece, lo.s[0], lo.s[1], lo.s[0], lo.s[1]);
      items.Add(piece, lo.s[2], lo.s[3], lo.s[2], lo.s[3]);
    } else if (hi.count == 4) {
      items.Add(piece, hi.s[0], hi.s[1], hi.s[0], hi.s[1]);
      items.Add(piece, hi.s[2], hi.s[3], hi.s[2], hi.s[3]);
    } else if (lo.count == 0) {
      if (hi.count == 2) Merge(items, piece, lo, hi);
    } else {
      Merge(items, piece, lo, hi);
    }
  }
  tdt_result_free(found);
  if (items.failed) return VIG_ERR_FILL_MEMORY;
  // Later pieces overwrite earlier ones, so the order decides overlaps. Sorting by piece puts
  // quads over triangles and higher indices over lower ones, whatever order the tree returned.
  std::sort(items.items, items.items + items.count, [](const Item& a, const Item& b) { return a.piece < b.piece; });
  // Corner values are clamped to 0..1 on loading, so -1 can mark a pixel without a value.
  for (int32_t i = 0; i < d->NCOLS + 2; ++i) out[i] = -1;
  for (size_t k = 0; k < items.count; ++k) {
    const Item& it = items.items[k];
    // With c = 2 and a span of 5..9, first is trunc(4 / 2) = 2 and last is trunc(8 / 2 + 2) - 1 =
    // 5. Pixel 5 has its centre at 11, beyond the span; Inside brings its sample position back.
    const int32_t first = std::max<int32_t>(0, static_cast<int32_t>(std::trunc((it.lo - c / 2) / c)));
    const int32_t last = std::min<int32_t>(d->NCOLS + 1, static_cast<int32_t>(std::trunc((it.hi - c / 2) / c + 2)) - 1);
    if (it.piece < d->ntriangles) {
      const int32_t* t = d->triangles + 3 * it.piece;
      const vig_point &A = d->points[t[0]], &B = d->points[t[1]], &C = d->points[t[2]];
      const double vmin = std::min({A.value, B.value, C.value}), vmax = std::max({A.value, B.value, C.value});
      const double ux = B.x - static_cast<double>(A.x), uy = B.y - static_cast<double>(A.y);
      const double wx = C.x - static_cast<double>(A.x), wy = C.y - static_cast<double>(A.y);
      const double det = ux * wy - uy * wx;
      const bool flat = vmax - vmin < 1e-20;
      // A triangle with collinear corners has no plane: it takes the mean of its corners.
      const double mean = (A.value + B.value + C.value) / 3;
      for (int32_t i = first; i <= last; ++i) {
        if (flat) {
          out[i] = A.value;
          continue;
        }
        if (det == 0) {
          out[i] = mean;
          continue;
        }
        const double x = Inside((i + 0.5) * c, it.ilo, it.ihi, 1e-15);
        const double dx = x - A.x, dy = y - A.y;
        // Solves P - A = a*(B - A) + b*(C - A) by Cramer's rule, so a is 1 at corner B and b is 1
        // at corner C.
        const double a = (dx * wy - dy * wx) / det, b = (ux * dy - uy * dx) / det;
        out[i] = A.value + a * (B.value - A.value) + b * (C.value - A.value);
      }
    } else {
      const vig_quad& q = d->quads[it.piece - d->ntriangles];
      for (int32_t i = first; i <= last; ++i) {
        const double x = Inside((i + 0.5) * c, it.ilo, it.ihi, 0.001);
        double v;
        // A point without parameters leaves the pixel as it was, either -1 or the value of an
        // earlier piece.
        if (QuadValue(d->points, q, x, y, v)) out[i] = v;
      }
    }
  }
  // Horizontal gap fill: a gap gets at most its last pixel from the right, its first from the left.
  bool flag = false;
  // The flag keeps a value copied from the left from spreading on. With six columns, 0.2, -1, -1,
  // -1, 0.6, 0.6 becomes 0.2, 0.2, -1, 0.6, 0.6, 0.6.
  for (int32_t i = 0; i < d->NCOLS; ++i) {
    if (!(out[i] < -0.99)) continue;
    if (i < d->NCOLS - 2 && out[i + 1] >= 0) {
      out[i] = out[i + 1];
    } else if (!flag && i > 0 && out[i - 1] >= 0) {
      out[i] = out[i - 1];
      flag = true;
    } else {
      flag = false;
    }
  }
  return 0;
}

int FillSlot(vig_descriptor* d, int slot, int32_t row) {
  if (slot < 0 || slot > 2) {
    Report("VIGGOURAUD", "SWE", "Software error", "GOURAUD_FILLROW");
    return VIG_ERR_FILLROW;
  }
  const int result = FillRow(d, d->window[slot], row);
  // The row number is recorded only on success, so the slot does not claim a row that was not
  // filled.
  if (result == 0) d->windowRow[slot] = row;
  return result;
}

void Produce(vig_descriptor* d, int32_t r) {
  int32_t p = vig_random(VIG_RANDOM_SIZE);
  double** w = d->window;
  int32_t* rows = d->windowRow;
  const bool held = rows[1] == r;
  // Moving up one row: a window of 4, 5, 6 asked for row 4 becomes empty, 4, 5, and only row 3 has
  // to be filled. The next branch mirrors this for moving down.
  if (rows[0] == r) {
    double* spare = w[2];
    w[2] = w[1], rows[2] = rows[1];
    w[1] = w[0], rows[1] = rows[0];
    w[0] = spare, rows[0] = -2;
  } else if (rows[2] == r) {
    double* spare = w[0];
    w[0] = w[1], rows[0] = rows[1];
    w[1] = w[2], rows[1] = rows[2];
    w[2] = spare, rows[2] = -2;
  }
  int result = 0;
  for (int s = 0; s < 3; ++s)
    if (rows[s] != r - 1 + s) result = FillSlot(d, s, r - 1 + s);
  if (result != 0) {
    // cachedRow is not touched, so asking for the row again makes another attempt, while outputRow
    // keeps the bytes it had.
    d->context->error = result;
    for (int s = 0; s < 3; ++s)
      if (rows[s] != r - 1 + s) rows[s] = -2;
    return;
  }
  double *above = w[0], *mid = w[1], *below = w[2];
  if (!held)
    for (int32_t i = 0; i < d->NCOLS; ++i) {
      // Accepts -1 but not -2. When the pixel borrows from one neighbour, a gap in the other is
      // marked -2, so that row does not later take the borrowed value in turn and stretch it over
      // several rows.
      if (!(mid[i] < -0.99 && mid[i] > -1.1)) continue;
      if (below[i] >= 0) {
        mid[i] = below[i];
        if (above[i] < -0.99) above[i] = -2;
      } else if (above[i] >= 0) {
        mid[i] = above[i];
        if (below[i] < -0.99) below[i] = -2;
      }
    }
  const int32_t* table = d->context->random;
  const double ires = d->IRES;
  for (int32_t i = 0; i < d->NCOLS; ++i) {
    const double v = mid[i];
    double x = 0;
    // The table term shifts the level by between -noise and just under +noise. With v = 0.5, IRES
    // 255, noise 1 and an entry of 49152, x is 127.5 + 0.25 = 127.75, which rounds to 128. Pixels
    // at or below 0, gaps included, stay at level 0 without noise.
    if (v > 0) x = (v * 65536.0 * ires + (table[p] - 32768.0) * d->noise) * (1.0 / 65536.0);
    x = std::clamp(x, 0.0, ires);
    d->outputRow[i] = d->outputMap[static_cast<int32_t>(std::trunc(x + 0.5))];
    if (++p >= VIG_RANDOM_SIZE) p = 0;
  }
  d->cachedRow = r;
}

// A coordinate relative to the origin, held inside the 32-bit range.
int32_t Relative(int32_t v, int32_t origin) {
  // The difference is formed in 64 bits: 2147483647 relative to -1 would be 2147483648 and is held
  // at 2147483647.
  return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(v) - origin, -2147483647, 2147483647));
}

// Also serves half-built descriptors: the structure starts zeroed and null arrays are skipped. The
// sizes are worked out from the descriptor's fields, so these must be set before the first array
// is taken and not changed later.
void FreeArrays(vig_descriptor* d) {
  vig_context* c = d->context;
  const size_t row = static_cast<size_t>(d->NCOLS) + 2;
  if (d->window) {
    for (int s = 0; s < 3; ++s) Give(c, d->window[s], row);
    Give(c, d->window, 3);
  }
  Give(c, d->outputRow, static_cast<size_t>(d->NCOLS));
  Give(c, d->outputMap, static_cast<size_t>(d->VIGINTRES) + 1);
  Give(c, d->intensityMap, static_cast<size_t>(d->IRES) + 2);
  Give(c, d->points, static_cast<size_t>(d->npoints));
  Give(c, d->triangles, static_cast<size_t>(d->ntriangles) * 3);
  Give(c, d->quads, static_cast<size_t>(d->nquads));
  tdt_destroy(d->tree);
  d->tree = nullptr;
}

}  // namespace

extern "C" {

int32_t vig_random(int32_t a) {
  // Zero or a negative argument reseeds the generator and is returned unchanged; a positive one up
  // to 65536 gives a value in 0..a-1. After seeding with 0, vig_random(100) steps to 999 and
  // returns 99900 >> 16 = 1.
  if (a <= 0) {
    gSeed = static_cast<uint16_t>(a);
    return a;
  }
  Step();
  if (a == 65536) return gSeed;
  return static_cast<int32_t>((static_cast<uint32_t>(a) * gSeed) >> 16);
}

vig_context* vig_create(int debug, int seed) {
  if (debug > 0) std::printf("INITING RANDOM GENERATOR \n");
  auto* c = static_cast<vig_context*>(std::calloc(1, sizeof(vig_context)));
  if (!c) return nullptr;
  c->debug = debug;
  c->zone = zone_new(2, kZoneBlock);
  if (!c->zone) {
    Report("VIGGEN", "NEM", "Not enough memory", "ZONE_CREATE");
    std::free(c);
    return nullptr;
  }
  // Only the low 16 bits of the seed count, and contexts that already exist draw from the new
  // sequence as well.
  gSeed = static_cast<uint16_t>(seed);
  c->random = Take<int32_t>(c, VIG_RANDOM_SIZE);
  if (!c->random) {
    Report("VIGGEN", "NEM", "Not enough memory", "RAN");
    c->error = VIG_ERR_RAN;
    zone_delete(c->zone);
    std::free(c);
    return nullptr;
  }
  for (int k = 0; k < VIG_RANDOM_SIZE; ++k) {
    Step();
    // The entries are even numbers from -32768 to 98302, centred near the 32768 that Produce
    // subtracts.
    c->random[k] = 2 * static_cast<int32_t>(gSeed) - 32768;
  }
  c->randomEnd = c->random + VIG_RANDOM_SIZE;
  return c;
}

// On failure it returns null with the code in the context's error, and what was taken is given
// back. NROWS and NCOLS are written only on success.
vig_descriptor* vig_load_gouraud(vig_context* c, int32_t XB, int32_t YB, int32_t DXB, int32_t DYB, int32_t npoints,
                                 const vig_point* points, int32_t npatches3, const int32_t* triangles,
                                 int32_t npatches4, const int32_t* quads, double NOMPPI, double LPI, double noise,
                                 int32_t levels, int32_t IRES, const int32_t* intensityMap, int32_t* NROWS,
                                 int32_t* NCOLS) {
  if (!c) return nullptr;
  vig_trace_level = c->debug;
  c->error = 0;
  if (c->debug > 0) {
    std::printf("vig_load_gouraud XB=%d YB=%d DXB=%d DYB=%d \n", XB, YB, DXB, DYB);
    std::printf("npoints %d npatches3 %d npatches4 %d \n", npoints, npatches3, npatches4);
    std::printf("noiselevel %f NOMPPI=%f LPI=%f vigintres=%d \n", noise, NOMPPI, LPI, levels);
  }
  // Levels below the intensity resolution would index past the output map, and the output map
  // holds bytes; counts and indices that do not fit the data are refused before anything is
  // allocated.
  if (IRES < 1 || IRES > 255 || levels < IRES) {
    Report("VIGGOURAUD", "SWE", "Software error", "OUTMAP");
    c->error = VIG_ERR_OUTMAP;
    return nullptr;
  }
  // The negated comparisons also refuse a resolution that is not a number.
  if (npoints < 0 || npatches3 < 0 || npatches4 < 0 || (npoints > 0 && !points) || (npatches3 > 0 && !triangles) ||
      (npatches4 > 0 && !quads) || !(NOMPPI > 0) || !(LPI > 0)) {
    Report("VIGGOURAUD", "SWE", "Software error", "GOURAUDSET");
    c->error = VIG_ERR_GOURAUDSET;
    return nullptr;
  }
  // Every index is checked here because Classify and FillRow use them without a test of their own.
  for (int32_t i = 0; i < 3 * npatches3; ++i)
    if (triangles[i] < 0 || triangles[i] >= npoints) {
      Report("VIGGOURAUD", "SWE", "Software error", "DATA");
      c->error = VIG_ERR_TRIANGLES;
      return nullptr;
    }
  for (int32_t i = 0; i < 4 * npatches4; ++i)
    if (quads[i] < 0 || quads[i] >= npoints) {
      Report("VIGGOURAUD", "SWE", "Software error", "DATA");
      c->error = VIG_ERR_QUADS;
      return nullptr;
    }
  auto* d = Take<vig_descriptor>(c, 1);
  if (!d) {
    Report("VIGGOURAUD", "NEM", "Not enough memory", "DESCR");
    c->error = VIG_ERR_DESCR;
    return nullptr;
  }
  std::memset(d, 0, sizeof *d);
  d->context = c;
  d->type = VIG_TYPE_GOURAUD;
  d->XB = XB, d->YB = YB, d->DXB = DXB, d->DYB = DYB;
  d->noise = noise, d->NOMPPI = NOMPPI, d->LPI = LPI;
  d->IRES = IRES;
  // As levels is at least IRES after the check above, this gives IRES, the ratio is 1 and the
  // output map below maps each level to itself.
  d->VIGINTRES = std::min(levels, IRES);
  d->IRES_IRES = static_cast<double>(d->VIGINTRES) / IRES;
  d->cachedRow = -1;
  d->npoints = npoints, d->ntriangles = npatches3, d->nquads = npatches4;
  // A width of 1000 with LPI 100 and NOMPPI 600 gives 166 columns. FillRow then uses a column
  // width of 1000 / 166, so the columns span the full width. An extent too small for one pixel
  // still gets one.
  d->NCOLS = std::max<int32_t>(1, static_cast<int32_t>(std::trunc(DXB * LPI / NOMPPI)));
  d->NROWS = std::max<int32_t>(1, static_cast<int32_t>(std::trunc(DYB * LPI / NOMPPI)));
  auto fail = [&](const char* detail, int code) {
    Report("VIGGOURAUD", "NEM", "Not enough memory", detail);
    c->error = code;
    FreeArrays(d);
    zone_release(c->zone, d, sizeof *d);
    return nullptr;
  };
  d->window = Take<double*>(c, 3);
  if (!d->window) return fail("GOURAUDSET", VIG_ERR_ROW_WINDOW);
  // The slots must be null before the next step that can fail, since FreeArrays looks at them as
  // soon as the window exists.
  for (int s = 0; s < 3; ++s) d->window[s] = nullptr;
  d->points = Take<vig_point>(c, static_cast<size_t>(npoints));
  if (npoints && !d->points) return fail("DATA", VIG_ERR_POINTS);
  for (int32_t i = 0; i < npoints; ++i)
    d->points[i] = {Relative(points[i].x, XB), Relative(points[i].y, YB), std::clamp(points[i].value, 0.0, 1.0)};
  d->triangles = Take<int32_t>(c, static_cast<size_t>(npatches3) * 3);
  if (npatches3 && !d->triangles) return fail("DATA", VIG_ERR_TRIANGLES);
  if (npatches3) std::memcpy(d->triangles, triangles, sizeof(int32_t) * 3 * static_cast<size_t>(npatches3));
  d->quads = Take<vig_quad>(c, static_cast<size_t>(npatches4));
  if (npatches4 && !d->quads) return fail("DATA", VIG_ERR_QUADS);
  // Works on the copied, relative points, so these must be filled in first.
  for (int32_t i = 0; i < npatches4; ++i) d->quads[i] = Classify(d->points, quads + 4 * i);
  d->tree = tdt_create();
  if (!d->tree) return fail("GOURAUDSET", VIG_ERR_GOURAUDSET);
  for (int32_t i = 0; i < npatches3; ++i) {
    const int32_t* t = d->triangles + 3 * i;
    const vig_point *a = &d->points[t[0]], *b = &d->points[t[1]], *e = &d->points[t[2]];
    if (!tdt_insert(d->tree, std::min({a->x, b->x, e->x}), std::max({a->x, b->x, e->x}), std::min({a->y, b->y, e->y}),
                    std::max({a->y, b->y, e->y}), i, 0))
      return fail("GOURAUDSET", VIG_ERR_GOURAUDSET);
  }
  for (int32_t i = 0; i < npatches4; ++i) {
    const vig_quad& q = d->quads[i];
    int32_t x0 = d->points[q.p[0]].x, x1 = x0, y0 = d->points[q.p[0]].y, y1 = y0;
    for (int k = 1; k < 4; ++k) {
      x0 = std::min(x0, d->points[q.p[k]].x), x1 = std::max(x1, d->points[q.p[k]].x);
      y0 = std::min(y0, d->points[q.p[k]].y), y1 = std::max(y1, d->points[q.p[k]].y);
    }
    if (!tdt_insert(d->tree, x0, x1, y0, y1, i, 1)) return fail("GOURAUDSET", VIG_ERR_GOURAUDSET);
  }
  // Automatic sorting is off in a new tree, so the records stay in the list until this call builds
  // the tree.
  if (!tdt_sort(d->tree)) return fail("GOURAUDSET", VIG_ERR_GOURAUDSET);
  d->intensityMap = Take<int32_t>(c, static_cast<size_t>(IRES) + 2);
  if (!d->intensityMap) return fail("INTENSMAP", VIG_ERR_GOURAUDSET);
  // A caller's map must hold IRES + 1 entries; without one, each level maps to itself.
  for (int32_t i = 0; i <= IRES; ++i) d->intensityMap[i] = intensityMap ? intensityMap[i] : i;
  d->intensityMap[IRES + 1] = d->intensityMap[IRES];
  d->outputMap = Take<uint8_t>(c, static_cast<size_t>(d->VIGINTRES) + 1);
  if (!d->outputMap) return fail("OUTMAP", VIG_ERR_OUTMAP);
  for (int32_t i = 0; i <= d->VIGINTRES; ++i)
    d->outputMap[i] = static_cast<uint8_t>(static_cast<int64_t>(i) * IRES / d->VIGINTRES);
  d->outputRow = Take<uint8_t>(c, static_cast<size_t>(d->NCOLS));
  if (!d->outputRow) return fail("DATA", VIG_ERR_INTENSITY);
  // If the very first row fails, vig_row hands out these zeros.
  std::memset(d->outputRow, 0, static_cast<size_t>(d->NCOLS));
  for (int s = 0; s < 3; ++s) {
    d->window[s] = Take<double>(c, static_cast<size_t>(d->NCOLS) + 2);
    if (!d->window[s]) return fail("GOURAUD INTENSITY", VIG_ERR_INTENSITY);
    // The lowest row Produce asks for is -1, so -2 never matches and marks an empty slot.
    d->windowRow[s] = -2;
  }
  if (c->debug >= 2) {
    std::printf(" RESULT : VIG_TYPE=%d \n", d->type);
    std::printf("   DXB=%d DYB=%d \n", d->NCOLS, d->NROWS);
    std::printf("   NOMPPI=%f LPI=%f VIGINTRES=%d IRES_IRES=%f \n", NOMPPI, LPI, d->VIGINTRES, d->IRES_IRES);
  }
  if (c->debug > 0) std::printf("--> NROWS=%d NCOLS=%d \n", d->NROWS, d->NCOLS);
  // Linked in after the last step that can fail, so vig_destroy does not meet an unfinished
  // descriptor.
  d->next = c->descriptors;
  c->descriptors = d;
  ++c->count;
  if (NROWS) *NROWS = d->NROWS;
  if (NCOLS) *NCOLS = d->NCOLS;
  return d;
}

// The returned bytes belong to the descriptor and are overwritten when another row is produced.
// Out-of-range rows are clamped: with 10 rows, 12 gives row 9. Asking for the cached row again
// returns the same bytes, noise included.
const uint8_t* vig_row(vig_descriptor* d, int32_t row) {
  row = std::clamp(row, 0, d->NROWS - 1);
  if (row != d->cachedRow) Produce(d, row);
  return d->outputRow;
}

void vig_free(vig_descriptor* d) {
  if (!d) return;
  vig_context* c = d->context;
  FreeArrays(d);
  // Walking the links themselves lets the first descriptor be removed in the same way as a later
  // one.
  for (vig_descriptor** link = &c->descriptors; *link; link = &(*link)->next)
    if (*link == d) {
      *link = d->next;
      --c->count;
      break;
    }
  zone_release(c->zone, d, sizeof *d);
}

// The descriptors go first because their trees are allocated outside the zone and would not be
// released with it.
void vig_destroy(vig_context* c) {
  if (!c) return;
  while (c->descriptors) vig_free(c->descriptors);
  if (c->random) zone_release(c->zone, c->random, sizeof(int32_t) * VIG_RANDOM_SIZE);
  zone_delete(c->zone);
  std::free(c);
}
}
