// Contour straightening (see straight.h).
#include "geometry/straight.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "model/cntobj.h"
#include "model/superclass.h"
#include "reuse/reuse_zone.h"
#include "tools/contour.h"

namespace {

constexpr const char* kModule = "straight";

// The tolerances in stored units (see STRAIGHT_setup).
struct Params {
  int shift = 7;
  // The defaults below equal what STRAIGHT_setup(1, -1, 7) computes: 128 stored units to the input
  // unit, a short edge of 2 * 128 + 1 and a heavy edge of 3 * 128 + 1.
  double a = 128.0;  // corner distance
  double a2 = 128.0 * 128.0;
  double n2 = 257;                      // short edge
  double n3 = 385;                      // heavy edge
  double g = (128.0 - 0.7071) / 1.118;  // fitting tolerance
  double g2 = g / 2;                    // half of it
  double scale = 1.0 / 128.0;
};
Params gP;
// Object units per input unit of the engine: Input divides by it and STRAIGHT_output_contour
// multiplies by it, so it must not change between the two.
double gUnit = 1.0;

// Out of memory: kernel error 4197 with the line number that names the place of the failure
// (the numbers of the error reports, kept whatever the layout of this file).
enum FailLine : int {
  kSetOfObject = 127,      // the point set of a contour object
  kContourOfObject = 137,  // a contour node of a contour object's set
  kFitOfObject = 148,      // the fit of a contour object's set
  kSetOfContour = 180,     // the point set of a single contour
  kContourOfContour = 183,
  kFitOfContour = 187,
  kPoint = 221,         // a point of a contour
  kClosingPoint = 226,  // the repeated first point of a closed contour
};
[[noreturn]] void Fail(FailLine line) { LWQ_Raise(kModule, line, kLWQ_ErrorAllocation); }

// Length without a square root: the larger extent plus half the smaller, with integer halving. (3,
// 4) gives 4 + 1 = 5, and (100, 100) gives 150 where the true length is about 141. The 64-bit
// arguments hold the difference of any two 32-bit coordinates.
std::int64_t Oct(std::int64_t dx, std::int64_t dy) {
  dx = std::llabs(dx);
  dy = std::llabs(dy);
  return std::max(dx, dy) + std::min(dx, dy) / 2;
}
std::int64_t Oct(const STRAIGHT_POINT* a, const STRAIGHT_POINT* b) {
  return Oct(std::int64_t(b->x) - a->x, std::int64_t(b->y) - a->y);
}

double Cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }
double Sq(double x, double y) { return x * x + y * y; }

// The squared smallest height of the triangle: squared cross product over the largest squared
// side; 0 when the three points coincide.
double TriangleHeight(const STRAIGHT_POINT* a, const STRAIGHT_POINT* p, const STRAIGHT_POINT* b) {
  // The cross product is twice the triangle's area, so its square over the squared longest side is
  // the squared height on that side. For a (0,0), p (5,2), b (10,0): 400 / 100 = 4, a height of 2.
  // Callers compare it with squared tolerances.
  const double c = Cross(double(p->x) - a->x, double(p->y) - a->y, double(b->x) - a->x, double(b->y) - a->y);
  const double s = std::max({Sq(double(p->x) - a->x, double(p->y) - a->y), Sq(double(b->x) - p->x, double(b->y) - p->y),
                             Sq(double(b->x) - a->x, double(b->y) - a->y)});
  return s > 0 ? c * c / s : 0.0;
}

// The clamp comes before the cast because converting a double outside the 32-bit range is
// undefined. 2.5 gives 3 and -2.5 gives -3; NaN and infinities give 0.
std::int32_t RoundHalfAway(double v) {
  if (!std::isfinite(v)) return 0;
  v = std::clamp(v, -2147483647.0, 2147483647.0);
  return static_cast<std::int32_t>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

STRAIGHT_POINT* NewPoint(STRAIGHT_SET* s, std::int32_t x, std::int32_t y) {
  auto* p = static_cast<STRAIGHT_POINT*>(zone_alloc(s->zone, sizeof(STRAIGHT_POINT)));
  if (!p) {
    // The failure is also kept in the set, so that STRAIGHT_fit can find it after steps that
    // return nothing.
    s->status |= kSTRAIGHT_AllocFailed;
    return nullptr;
  }
  *p = STRAIGHT_POINT{nullptr, nullptr, x, y, 0, 0};
  return p;
}

bool Closed(const STRAIGHT_CONTOUR* c) { return (c->flags & kSTRAIGHT_Closed) != 0; }

// Points of a contour as a vector (ring order from first).
std::vector<STRAIGHT_POINT*> PointsOf(const STRAIGHT_CONTOUR* c) {
  std::vector<STRAIGHT_POINT*> v;
  STRAIGHT_POINT* p = c->first;
  // The count ends the walk, since a ring has no null link to stop at.
  for (int i = 0; p && i < c->count; ++i, p = p->next) v.push_back(p);
  return v;
}

// Rebuilds the links of a contour from a vector (ring when closed, chain otherwise).
void Relink(STRAIGHT_CONTOUR* c, const std::vector<STRAIGHT_POINT*>& v) {
  // Points left out of the vector are merely unlinked; their memory stays in the zone until the
  // set is freed.
  const int n = static_cast<int>(v.size());
  c->count = n;
  c->first = n ? v[0] : nullptr;
  c->last = n ? v[static_cast<std::size_t>(n - 1)] : nullptr;
  for (int i = 0; i < n; ++i) {
    STRAIGHT_POINT* p = v[static_cast<std::size_t>(i)];
    const bool ring = Closed(c);
    p->next = i + 1 < n ? v[static_cast<std::size_t>(i + 1)] : (ring ? v[0] : nullptr);
    p->previous = i > 0 ? v[static_cast<std::size_t>(i - 1)] : (ring ? v[static_cast<std::size_t>(n - 1)] : nullptr);
  }
}

// Ends: a contour whose last point equals its first becomes a ring without the repeat.
void TreatEnds(STRAIGHT_SET* s) {
  for (STRAIGHT_CONTOUR* c = s->first; c; c = c->next) {
    std::vector<STRAIGHT_POINT*> v = PointsOf(c);
    // The flag is derived afresh from the coordinates. A square given as five points becomes a
    // ring of four. A ring already stripped of its repeated point would turn into an open chain
    // here, so a set passes through this once.
    c->flags &= ~kSTRAIGHT_Closed;
    if (v.size() > 1 && v.front()->x == v.back()->x && v.front()->y == v.back()->y) {
      v.pop_back();
      c->flags |= kSTRAIGHT_Closed;
    }
    Relink(c, v);
  }
}

// Drops the points where the path goes straight on (or stands still): cross product 0.
bool Collinear(const STRAIGHT_POINT* a, const STRAIGHT_POINT* p, const STRAIGHT_POINT* b) {
  // The product is also 0 when the path turns straight back: for a (0,0), p (10,0), b (4,0) the
  // tip p goes, and with it a spike of no width.
  return Cross(double(p->x) - a->x, double(p->y) - a->y, double(b->x) - p->x, double(b->y) - p->y) == 0.0;
}

void DropCollinear(STRAIGHT_CONTOUR* c) {
  const std::vector<STRAIGHT_POINT*> in = PointsOf(c);
  std::vector<STRAIGHT_POINT*> v;
  v.reserve(in.size());
  // The vector works as a stack. A new point can make the one before it redundant, and removing
  // that can expose another, so popping goes on until the last two points and the new one form a
  // real corner.
  for (STRAIGHT_POINT* p : in) {
    while (v.size() >= 2 && Collinear(v[v.size() - 2], v.back(), p)) v.pop_back();
    v.push_back(p);
  }
  if (Closed(c)) {
    // Round the seam of the ring.
    for (bool changed = true; changed && v.size() >= 3;) {
      changed = false;
      if (Collinear(v[v.size() - 2], v.back(), v.front())) {
        v.pop_back();
        changed = true;
      } else if (Collinear(v.back(), v.front(), v[1])) {
        v.erase(v.begin());
        changed = true;
      }
    }
  }
  // Coinciding neighbours left in a short contour.
  if (v.size() == 2 && v[0]->x == v[1]->x && v[0]->y == v[1]->y) v.pop_back();
  Relink(c, v);
}

// Looks for points where the path turns back by more than a right angle within a narrow triangle.
// Such a tip is either removed or, if it is long and lopsided enough, pulled back. The end points
// of an open contour stay as they are.
void SmoothSpikes(STRAIGHT_CONTOUR* c) {
  std::vector<STRAIGHT_POINT*> v = PointsOf(c);
  const bool ring = Closed(c);
  for (std::size_t i = 0; i < v.size() && v.size() >= 3;) {
    const std::size_t m = v.size();
    if (!ring && (i == 0 || i + 1 == m)) {
      ++i;
      continue;
    }
    const STRAIGHT_POINT* a = v[(i + m - 1) % m];
    STRAIGHT_POINT* p = v[i];
    const STRAIGHT_POINT* b = v[(i + 1) % m];
    const double pax = double(p->x) - a->x, pay = double(p->y) - a->y;
    const double bpx = double(b->x) - p->x, bpy = double(b->y) - p->y;
    // A dot product of 0 or more means a turn of at most a right angle, which is no spike.
    if (pax * bpx + pay * bpy >= 0) {
      ++i;
      continue;
    }
    const double d = TriangleHeight(a, p, b);
    if (d > gP.a2) {
      ++i;
      continue;
    }
    const double ab2 = Sq(double(b->x) - a->x, double(b->y) - a->y);
    const double la2 = Sq(pax, pay), lb2 = Sq(bpx, bpy);
    // Pulling back needs neighbours more than 2a apart, a height above a / 8 and clearly unequal
    // legs; other spikes lose their tip.
    if (ab2 > 4 * gP.a2 && d > gP.a2 / 64 && std::fabs(la2 - lb2) >= 4 * gP.a2) {
      // The tip goes back along its longer leg until that leg is as long as the shorter.
      const STRAIGHT_POINT* far = la2 > lb2 ? a : b;
      // With a = 128, neighbours (0,0) and (1000,0) and the tip (2000,60), the squared legs are
      // 4003600 and 1003600. Their ratio has the root 0.5007, so the tip moves to (1001,30), where
      // its leg from (0,0) is about as long as the shorter leg was.
      const double f = std::sqrt(std::min(la2, lb2) / std::max(la2, lb2));
      p->x = RoundHalfAway(far->x + (double(p->x) - far->x) * f);
      p->y = RoundHalfAway(far->y + (double(p->y) - far->y) * f);
      ++i;
      continue;
    }
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
    if (i > 0) --i;  // the neighbours are looked at again
  }
  Relink(c, v);
}

void RemoveShort(STRAIGHT_SET* s) {
  STRAIGHT_CONTOUR** link = &s->first;
  // The tail pointer is rebuilt from the contours that stay, because STRAIGHT_set_add_contour
  // appends through it; it remains null when none stays.
  s->last = nullptr;
  while (*link) {
    STRAIGHT_CONTOUR* c = *link;
    if (c->count < (Closed(c) ? 3 : 2)) {
      *link = c->next;  // its nodes go with the zone
      continue;
    }
    s->last = c;
    link = &c->next;
  }
}

// ---------------------------------------------------------------- fitting

using Line = STRAIGHT_LINE;

// The normal is scaled by the octagonal rule, so this is a scaled distance: exact for horizontal
// and vertical lines, and down to about 0.894 of the true one at a slope of 1:2.
double Distance(double nx, double ny, double r, const STRAIGHT_POINT* p) {
  return std::fabs(nx * p->x + ny * p->y - r);
}

// Normalises a normal by the octagonal rule (larger component + half the smaller = 1).
bool Normalise(double* nx, double* ny) {
  const double ax = std::fabs(*nx), ay = std::fabs(*ny);
  const double len = std::max(ax, ay) + std::min(ax, ay) / 2;
  if (!(len > 0)) return false;
  *nx /= len;
  *ny /= len;
  return true;
}

void AddMoment(STRAIGHT_LINE& m, const STRAIGHT_POINT* p, double weight) {
  m.w += weight;
  m.wx += weight * p->x;
  m.wy += weight * p->y;
  m.wxy += weight * double(p->x) * p->y;
  m.wxx += weight * double(p->x) * p->x;
  m.wyy += weight * double(p->y) * p->y;
}
// Both ends get the weight of the edge, so long edges pull the line more than short ones, and an
// inner point counts once for each of its edges that is added.
void AddEdge(STRAIGHT_LINE& m, const STRAIGHT_POINT* a, const STRAIGHT_POINT* b, double weight) {
  AddMoment(m, a, weight);
  AddMoment(m, b, weight);
}

// The weighted least-squares line through the moments, with its normal on the left of the run
// from p0 to pn; false when the moments give none.
bool Regression(const STRAIGHT_LINE& m, const STRAIGHT_POINT* p0, const STRAIGHT_POINT* pn, double* nx, double* ny,
                double* r) {
  if (!(m.w > 0)) return false;
  const double dx = double(pn->x) - p0->x, dy = double(pn->y) - p0->y;
  double ux, uy;  // direction of the line
  // The regression runs along the axis of the greater extent, so the slope stays finite for steep
  // runs. The sign changes below make the direction follow the run from p0 to pn, on which the
  // side of the normal depends.
  if (std::fabs(dy) > std::fabs(dx)) {
    const double den = m.w * m.wyy - m.wy * m.wy;
    const double slope = den != 0 ? (m.w * m.wxy - m.wx * m.wy) / den : 0.0;  // dx/dy
    ux = slope;
    uy = 1;
    if (dy < 0) ux = -ux, uy = -uy;
  } else {
    const double den = m.w * m.wxx - m.wx * m.wx;
    const double slope = den != 0 ? (m.w * m.wxy - m.wx * m.wy) / den : 0.0;  // dy/dx
    ux = 1;
    uy = slope;
    if (dx < 0) ux = -ux, uy = -uy;
  }
  *nx = -uy;
  *ny = ux;
  // The line passes through the weighted mean of the points, so r is taken there, after the normal
  // has its final scale.
  if (!Normalise(nx, ny)) return false;
  *r = *nx * (m.wx / m.w) + *ny * (m.wy / m.w);
  return true;
}

}  // namespace

// Begins a line with the edge from p0 to its successor, which must exist. The line keeps two
// states: nx, ny, r and end describe the best line so far, while the cur_ fields and examined
// follow the trial that is still growing.
void STRAIGHT_line_start(STRAIGHT_LINE* line, STRAIGHT_POINT* p0) {
  STRAIGHT_LINE& L = *line;
  L = STRAIGHT_LINE{};
  L.first = p0;
  STRAIGHT_POINT* p1 = p0->next;
  p1->flags &= ~kSTRAIGHT_Settled;
  double nx = -(double(p1->y) - p0->y), ny = double(p1->x) - p0->x;
  Normalise(&nx, &ny);
  L.nx = L.cur_nx = nx;
  L.ny = L.cur_ny = ny;
  L.r = L.cur_r = nx * p0->x + ny * p0->y;
  L.end = L.examined = p1;
  L.best_length = double(Oct(p0, p1));
  // The first edge is rated as if it deviated by half the tolerance. Without such a value its
  // perfect fit would beat every longer line that deviates at all.
  L.best_deviation = gP.g2;
  L.count = 2;
  L.single = 1;
}

// Tries to take pn into the line. 0 means that growing is over, 1 that another point may be tried;
// 1 does not mean that the line now ends at pn, since end moves when the fit is also good enough
// for its length.
int STRAIGHT_line_extend(STRAIGHT_LINE* line, STRAIGHT_POINT* pn) {
  STRAIGHT_LINE& L = *line;
  STRAIGHT_POINT* p0 = L.first;
  STRAIGHT_POINT* p1 = p0->next;
  STRAIGHT_POINT* pc = L.examined;
  double nx = L.cur_nx, ny = L.cur_ny, r = L.cur_r;
  pn->flags &= ~kSTRAIGHT_Settled;
  const double wc = pc->weight;
  // Step test, on heavy edges only.
  if (wc > gP.n3) {
    // A long edge can carry the line away in one step. Against an established line, pn must lie
    // within 3a of it; otherwise the triangle of p0, pc and pn may be at most 2a high. The second
    // test is left out when the line is still a single edge that is not heavy.
    if (L.w > 8 * gP.a && L.w > wc) {
      if (Distance(nx, ny, r, pn) > 3 * gP.a) return 0;
    } else if (!(L.count == 2 && p0->weight <= gP.n3)) {
      if (TriangleHeight(p0, pc, pn) > 4 * gP.a2) return 0;
    }
  }
  ++L.count;
  L.examined = pn;
  const double l = double(Oct(std::int64_t(pn->x) - p0->x, std::int64_t(pn->y) - p0->y));
  bool pass;
  // The moments stay empty until a second edge arrives; then both edges are added together.
  const bool first = !(L.w > 0);
  if (first) {
    AddEdge(L, p0, p1, p0->weight);
    AddEdge(L, p1, pn, p1->weight);
  }
  // An edge that is tiny beside the line's weight is not worth a new regression: its end is tested
  // against the current line and its weight is not added. After a failed trial this shortcut is
  // closed, because the earlier points have to be checked again.
  const bool light = !first && (((wc < gP.g) && L.w > 8 * gP.a) || wc < 0.03 * L.w);
  if (!L.pending && light) {
    const double d = Distance(nx, ny, r, pn);
    L.deviation = std::max(L.deviation, d);
    pass = d <= gP.g;
  } else {
    if (!first) AddEdge(L, pc, pn, wc);
    double cx = nx, cy = ny, cr = r;
    if (Regression(L, p0, pn, &cx, &cy, &cr)) nx = cx, ny = cy, r = cr;
    double dev = Distance(nx, ny, r, p0);
    pass = dev <= gP.g;
    const double dn = Distance(nx, ny, r, pn);
    dev = std::max(dev, dn);
    pass = pass && dn <= gP.g;
    // Testing the whole run again for each new point costs quadratic time. Beyond 10000 points,
    // those within half the tolerance are marked as settled and skipped in later trials.
    const bool mark = L.count > 10000;
    for (STRAIGHT_POINT* q = p0->next; q && q != pn; q = q->next) {
      if (q->flags & kSTRAIGHT_Settled) continue;
      const double d = Distance(nx, ny, r, q);
      dev = std::max(dev, d);
      if (d > gP.g) {
        pass = false;
        if (!mark) break;
      }
      if (mark && d <= gP.g2) q->flags |= kSTRAIGHT_Settled;
    }
    if (mark && dn <= gP.g2) pn->flags |= kSTRAIGHT_Settled;
    L.deviation = dev;
  }
  L.cur_nx = nx, L.cur_ny = ny, L.cur_r = r;
  if (!pass) {
    // One failed trial is tolerated, as the next point may bring the line back within tolerance; a
    // second in a row ends the growth. The best line found before is unaffected.
    if (L.pending) return 0;
    L.pending = 1;
  } else {
    L.pending = 0;
    // Compares deviation per length, multiplied out to avoid a division: the new end wins if its
    // ratio is no worse than the best one. With a best length of 100 and deviation of 56, a line
    // of length 200 may deviate by up to 112.
    if (L.best_deviation * l >= L.best_length * L.deviation) {
      L.end = pn;
      L.nx = nx, L.ny = ny, L.r = r;
      L.best_length = l;
      L.best_deviation = L.deviation;
      L.single = 0;
    }
  }
  return 1;
}

namespace {

// Grows one line from p0. stop(last taken, next) answers whether next may not be taken.
template <typename Stop>
Line GrowLine(STRAIGHT_POINT* p0, Stop stop) {
  Line L;
  STRAIGHT_line_start(&L, p0);
  // Growth may run past the best end before it stops, so callers continue from end and not from
  // examined.
  for (;;) {
    STRAIGHT_POINT* pn = L.examined->next;
    if (!pn || stop(L.examined, pn) || !STRAIGHT_line_extend(&L, pn)) break;
  }
  return L;
}

struct Out {
  std::vector<std::int32_t> xy;
  void Put(double x, double y) {
    xy.push_back(RoundHalfAway(x));
    xy.push_back(RoundHalfAway(y));
  }
};

// The foot of the perpendicular from p onto the line.
void Foot(const Line& L, const STRAIGHT_POINT* p, double* x, double* y) {
  const double nn = L.nx * L.nx + L.ny * L.ny;
  // The normal is not of unit length, hence the division by its squared length. For the normal
  // (2/3, 2/3), r = 0 and p = (3,0), e is 2.25 and the foot is (1.5, -1.5). A zero normal leaves
  // the point where it is.
  const double e = nn > 0 ? (L.nx * p->x + L.ny * p->y - L.r) / nn : 0.0;
  *x = p->x - e * L.nx;
  *y = p->y - e * L.ny;
}

// Replaces a corner by two points, the feet of p on the two lines, for cases where the
// intersection would land too far from the contour.
void Bevel(const Line& lp, const Line& lq, const STRAIGHT_POINT* p, Out* out) {
  double x, y;
  Foot(lp, p, &x, &y);
  out->Put(x, y);
  Foot(lq, p, &x, &y);
  out->Put(x, y);
}

// Joins two consecutive fitted lines, which share the point lq.first. The usual corner is their
// intersection. Two untouched edges keep the original point exactly, and an intersection that
// misrepresents the contour gives way to a bevel.
void Corner(const Line& lp, const Line& lq, bool ring, Out* out) {
  const STRAIGHT_POINT* p = lq.first;
  if (lp.single && lq.single) {
    out->Put(p->x, p->y);
    return;
  }
  const double det = lp.nx * lq.ny - lp.ny * lq.nx;
  const double numX = lp.r * lq.ny - lq.r * lp.ny;
  const double numY = lp.nx * lq.r - lq.nx * lp.r;
  // Nearly parallel lines meet far away. A coordinate beyond 1e9 counts as no usable corner, and
  // testing by multiplication settles this before the division.
  if (std::fabs(numX) > 1e9 * std::fabs(det) || std::fabs(numY) > 1e9 * std::fabs(det)) {
    Bevel(lp, lq, p, out);
    return;
  }
  const double ix = RoundHalfAway(numX / det), iy = RoundHalfAway(numY / det);
  const double a = gP.a;
  auto far = [&](const STRAIGHT_POINT* q) { return std::hypot(ix - q->x, iy - q->y) >= a; };
  // Turning the left-hand normals back by a right angle gives the directions in which the two
  // lines run.
  const double dpx = lp.ny, dpy = -lp.nx, dqx = lq.ny, dqy = -lq.nx;
  bool reject = (lp.nx * lq.nx + lp.ny * lq.ny) < 0 && std::hypot(ix - p->x, iy - p->y) > a;
  // Backwards over the previous line's points.
  for (const STRAIGHT_POINT* q = p; !reject && q;) {
    // While the intersection lies behind q along the previous line and at least a away, using it
    // would cut q off. That is accepted if q is within a of the new line and the intersection is
    // not ahead of q along it; otherwise the corner is bevelled.
    const double ex = ix - q->x, ey = iy - q->y;
    if (!(ex * dpx + ey * dpy <= 0 && far(q))) break;
    if (ex * dqx + ey * dqy > 0 || Distance(lq.nx, lq.ny, lq.r, q) > a) reject = true;
    if (q == lq.end) break;
    q = q->previous;
    if (q == p) break;
    (void)ring;
  }
  // Forwards over the new line's points.
  for (const STRAIGHT_POINT* q = p; !reject && q;) {
    const double ex = ix - q->x, ey = iy - q->y;
    if (!(ex * dqx + ey * dqy >= 0 && far(q))) break;
    if (ex * dpx + ey * dpy < 0 || Distance(lp.nx, lp.ny, lp.r, q) > a) reject = true;
    if (q == lq.examined) break;
    q = q->next;
    if (q == p) break;
  }
  if (reject) {
    Bevel(lp, lq, p, out);
    return;
  }
  out->Put(ix, iy);
}

bool PutContour(const Out& out, STRAIGHT_SET* result);

}  // namespace

int STRAIGHT_fit_open(STRAIGHT_CONTOUR* c, STRAIGHT_SET* result) {
  std::vector<Line> lines;
  Out out;
  {
    STRAIGHT_POINT* last = c->last;
    STRAIGHT_POINT* p0 = c->first;
    while (p0 != last) {
      lines.push_back(GrowLine(p0, [](const STRAIGHT_POINT*, const STRAIGHT_POINT*) { return false; }));
      // A line ends at least one point after its start, so the walk reaches the last point. The
      // next line begins on the point where this one ended.
      p0 = lines.back().end;
    }
    if (lines.empty()) return STRAIGHT_set_add_contour(result) ? 1 : 0;
    double x, y;
    // The ends of the contour are projected onto their lines as well, so they may move slightly;
    // on an untouched edge the foot is the end point itself, apart from rounding.
    Foot(lines.front(), c->first, &x, &y);
    out.Put(x, y);
    for (std::size_t i = 1; i < lines.size(); ++i) Corner(lines[i - 1], lines[i], false, &out);
    Foot(lines.back(), last, &x, &y);
    out.Put(x, y);
  }
  return PutContour(out, result) ? 1 : 0;
}

int STRAIGHT_fit_closed(STRAIGHT_CONTOUR* c, STRAIGHT_SET* result) {
  std::vector<Line> lines;
  Out out;
  {
    STRAIGHT_POINT* start = c->first;
    for (STRAIGHT_POINT* p = start; p;) {
      p->flags &= ~kSTRAIGHT_Used;
      p = p->next == start ? nullptr : p->next;
    }
    STRAIGHT_POINT* p0 = start;
    for (int guard = 0; guard <= c->count; ++guard) {
      // No line takes a used point (the start point excepted) or goes past the start point.
      Line L = GrowLine(p0, [&](const STRAIGHT_POINT* pc, const STRAIGHT_POINT* q) {
        // The start point is marked as used by the first line, yet the last line must be able to
        // end on it, which is why it is excepted. Once a line has examined the start point it goes
        // no further.
        return pc == start || (q != start && (q->flags & kSTRAIGHT_Used) != 0);
      });
      for (STRAIGHT_POINT* q = p0; q != L.end; q = q->next) q->flags |= kSTRAIGHT_Used;
      lines.push_back(L);
      p0 = L.end;
      if (p0 == start) break;
    }
    if (lines.size() < 2) {
      // One line round the whole ring: nothing to straighten into a polygon; keep the points.
      for (STRAIGHT_POINT* q = start; q;) {
        out.Put(q->x, q->y);
        q = q->next == start ? nullptr : q->next;
      }
      // The first point is repeated because TreatEnds recognises a ring by equal end points;
      // without the repeat the result would come out open. The branch below repeats its first
      // corner for the same reason.
      out.Put(start->x, start->y);
    } else {
      for (std::size_t i = 1; i < lines.size(); ++i) Corner(lines[i - 1], lines[i], true, &out);
      Corner(lines.back(), lines.front(), true, &out);
      if (out.xy.size() >= 2) {
        const std::int32_t x = out.xy[0], y = out.xy[1];
        out.xy.push_back(x);
        out.xy.push_back(y);
      }
    }
  }
  return PutContour(out, result) ? 1 : 0;
}

namespace {

// The fitted points as a new contour of the result.
bool PutContour(const Out& out, STRAIGHT_SET* result) {
  STRAIGHT_CONTOUR* o = STRAIGHT_set_add_contour(result);
  if (!o) return false;
  for (std::size_t i = 0; i + 1 < out.xy.size(); i += 2) {
    STRAIGHT_POINT* q = NewPoint(result, out.xy[i], out.xy[i + 1]);
    if (!q) return false;
    if (!o->first) o->first = q;
    if (o->last) {
      o->last->next = q;
      q->previous = o->last;
    }
    o->last = q;
    ++o->count;
  }
  return true;
}

void Weights(STRAIGHT_CONTOUR* c) {
  STRAIGHT_POINT* p = c->first;
  // The weight of a point is the length of the edge that leaves it. The last point of an open
  // contour has no such edge and gets 0.
  for (int i = 0; p && i < c->count; ++i, p = p->next)
    p->weight = p->next ? static_cast<std::int32_t>(std::min<std::int64_t>(Oct(p, p->next), INT32_MAX)) : 0;
}

// Moves the start of a ring to a distinct corner. Lines begin at the start point and do not run
// past it, so a corner chosen here cannot be swallowed by a fitted line. It reads the edge
// weights, so Weights has to run first; if no point qualifies, the start stays.
void ChooseStart(STRAIGHT_CONTOUR* c) {
  if (!Closed(c)) return;
  STRAIGHT_POINT* m = c->first;
  for (int i = 0; i < c->count; ++i, m = m->next) {
    const STRAIGHT_POINT* l = m->previous;
    const STRAIGHT_POINT* n = m->next;
    const double w1 = l->weight, w2 = m->weight;
    if (w1 <= gP.n3 || w2 <= gP.n3) continue;
    const double turn = Cross(double(m->x) - l->x, double(m->y) - l->y, double(n->x) - m->x, double(n->y) - m->y);
    // Only a positive cross product can pass. With a = 128 and two edges of 1000 at a right angle,
    // 1000000 exceeds 256 * 1000, so the point is taken.
    if (turn > 2 * gP.a * std::max(w1, w2)) {
      c->first = m;
      c->last = m->previous;
      return;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- engine

STRAIGHT_SET* STRAIGHT_set_new() {
  ZONE* z = zone_new(0, 0);
  if (!z) return nullptr;
  auto* s = static_cast<STRAIGHT_SET*>(zone_alloc(z, sizeof(STRAIGHT_SET)));
  if (!s) {
    zone_delete(z);
    return nullptr;
  }
  *s = STRAIGHT_SET{};
  s->zone = z;
  // While this is set, added coordinates are scaled up to stored units. STRAIGHT_fit clears it for
  // both sets, since fitted points are in stored units already.
  s->input = 1;
  return s;
}

void STRAIGHT_set_free(STRAIGHT_SET** set) {
  if (!set || !*set) return;
  // The set lives in its own zone, so the zone pointer must be read before the set is let go.
  // Deleting the zone releases the set, its contours and its points together.
  ZONE* z = (*set)->zone;
  *set = nullptr;
  zone_delete(z);
}

STRAIGHT_CONTOUR* STRAIGHT_set_add_contour(STRAIGHT_SET* s) {
  if (!s) return nullptr;
  auto* c = static_cast<STRAIGHT_CONTOUR*>(zone_alloc(s->zone, sizeof(STRAIGHT_CONTOUR)));
  if (!c) {
    s->status |= kSTRAIGHT_AllocFailed;
    return nullptr;
  }
  *c = STRAIGHT_CONTOUR{};
  if (s->last)
    s->last->next = c;
  else
    s->first = c;
  s->last = c;
  return c;
}

int STRAIGHT_contour_add_point(STRAIGHT_SET* s, STRAIGHT_CONTOUR* c, std::int32_t x, std::int32_t y) {
  if (!s || !c) return 0;
  if (s->input) {
    // Coordinates beyond the fixed-point range are clamped rather than wrapped.
    const std::int64_t lim = (std::int64_t(1) << (30 - gP.shift));
    // With a shift of 7 the limit is 8388608, which becomes 1073741824 after scaling and so fits
    // 32 bits; an input of 10000000 is stored as that same value.
    x = static_cast<std::int32_t>(std::clamp<std::int64_t>(x, -lim, lim) * (std::int64_t(1) << gP.shift));
    y = static_cast<std::int32_t>(std::clamp<std::int64_t>(y, -lim, lim) * (std::int64_t(1) << gP.shift));
  }
  STRAIGHT_POINT* p = NewPoint(s, x, y);
  if (!p) return 0;
  if (!c->first) c->first = p;
  if (c->last) {
    c->last->next = p;
    p->previous = c->last;
  }
  c->last = p;
  ++c->count;
  return 1;
}

// Steps a reading position through the contours and removes nothing. After the last contour it
// returns null and resets, so the next call starts again at the first.
STRAIGHT_CONTOUR* STRAIGHT_set_pop_contour(STRAIGHT_SET* s) {
  if (!s) return nullptr;
  s->reading = s->reading ? s->reading->next : s->first;
  if (!s->reading) {
    s->reading = nullptr;
    s->cursor = nullptr;
    s->left = 0;
    return nullptr;
  }
  s->cursor = s->reading->first;
  // A ring is read with its first point repeated at the end: four stored points give five reads.
  s->left = s->reading->count + (Closed(s->reading) && s->reading->count > 0 ? 1 : 0);
  return s->reading;
}

int STRAIGHT_contour_pop_point(STRAIGHT_SET* s, double* x, double* y) {
  if (!s || !s->reading || s->left <= 0 || !s->cursor) return 0;
  *x = s->cursor->x * gP.scale;
  *y = s->cursor->y * gP.scale;
  --s->left;
  s->cursor = s->left == 1 && Closed(s->reading) ? s->reading->first : s->cursor->next;
  if (!s->cursor && s->left > 0) s->cursor = s->reading->first;
  return 1;
}

// Derives the tolerances from t, given in input units. With t = 0.5 and a shift of 7, a is 64, a
// short edge is up to 129 and a heavy one above 193. The values are global and also scale points
// on reading, so they must stay the same from the input of a set to its output.
void STRAIGHT_setup(double t, double scale, int shift) {
  gP.shift = std::clamp(shift, 0, 16);
  const double unitShift = double(1 << gP.shift);
  const double a = std::isfinite(t) ? std::fabs(t) * unitShift : 0.0;
  gP.a = a;
  gP.a2 = a * a;
  gP.n2 = std::floor(2 * a) + 1;
  gP.n3 = std::floor(3 * a) + 1;
  gP.g = std::fabs((a - 0.7071) / 1.118);
  gP.g2 = gP.g / 2;
  gP.scale = scale < 0 ? 1.0 / unitShift : scale;
}

// Collinear points go first so that the spike test sees real corners, and again afterwards because
// removing a tip can leave new ones. Contours that are too short are dropped last, as the steps
// before can shrink them.
void STRAIGHT_cleanup(STRAIGHT_SET* s) {
  if (!s) return;
  for (STRAIGHT_CONTOUR* c = s->first; c; c = c->next) {
    DropCollinear(c);
    SmoothSpikes(c);
    DropCollinear(c);
  }
  RemoveShort(s);
}

int STRAIGHT_edge_intersection(const std::int32_t A[2], const std::int32_t B[2], const std::int32_t C[2],
                               const std::int32_t D[2], std::int32_t out[2]) {
  auto lo = [](std::int32_t p, std::int32_t q) { return std::min(p, q); };
  auto hi = [](std::int32_t p, std::int32_t q) { return std::max(p, q); };
  // Edges whose bounding boxes are apart cannot meet, which settles most pairs cheaply and
  // exactly.
  for (int k = 0; k < 2; ++k)
    if (hi(A[k], B[k]) < lo(C[k], D[k]) || hi(C[k], D[k]) < lo(A[k], B[k])) return 0;
  for (const std::int32_t* p : {A, B})
    for (const std::int32_t* q : {C, D})
      if (p[0] == q[0] && p[1] == q[1]) {
        out[0] = p[0];
        out[1] = p[1];
        return 1;
      }
  // Side values in units of the L-infinity length of the other segment.
  auto side = [](const std::int32_t* p, const std::int32_t* q0, const std::int32_t* q1) {
    const double ex = double(q1[0]) - q0[0], ey = double(q1[1]) - q0[1];
    const double len = std::max(std::fabs(ex), std::fabs(ey));
    return len > 0 ? Cross(ex, ey, double(p[0]) - q0[0], double(p[1]) - q0[1]) / len : 0.0;
  };
  // Says whether an edge reaches across the other's line, with one unit of slack. Both ends beyond
  // the slack on one side means no; so does having both ends within it, where the edges run almost
  // along each other and have no definite crossing.
  auto spans = [](double s0, double s1) {
    if (s0 > 1 && s1 > 1) return false;
    if (s0 < -1 && s1 < -1) return false;
    if (std::fabs(s0) <= 1 && std::fabs(s1) <= 1) return false;
    return true;
  };
  const double sa = side(A, C, D), sb = side(B, C, D), sc = side(C, A, B), sd = side(D, A, B);
  if (!spans(sa, sb) || !spans(sc, sd)) return 0;
  auto inGrown = [](const std::int32_t* p, const std::int32_t* q0, const std::int32_t* q1) {
    return p[0] >= std::min(q0[0], q1[0]) - 1 && p[0] <= std::max(q0[0], q1[0]) + 1 &&
           p[1] >= std::min(q0[1], q1[1]) - 1 && p[1] <= std::max(q0[1], q1[1]) + 1;
  };
  const struct {
    const std::int32_t* p;
    double s;
    const std::int32_t *q0, *q1;
  } ends[4] = {{A, sa, C, D}, {B, sb, C, D}, {C, sc, A, B}, {D, sd, A, B}};
  // An end that lies within one unit of the other edge is returned as it stands, which avoids a
  // rounded point right beside an existing one.
  for (const auto& e : ends)
    if (std::fabs(e.s) <= 1 && inGrown(e.p, e.q0, e.q1)) {
      out[0] = e.p[0];
      out[1] = e.p[1];
      return 1;
    }
  if (sa == sb) return 0;
  // The side values have opposite signs at a crossing and share one scale, so their ratio gives
  // the position along A to B: 10 and -30 give 10 / 40, a quarter of the way.
  const double t = sa / (sa - sb);
  out[0] = RoundHalfAway(A[0] + t * (double(B[0]) - A[0]));
  out[1] = RoundHalfAway(A[1] + t * (double(B[1]) - A[1]));
  return 1;
}

// Removes short edges whose two neighbouring edges actually cross, as in a small loop: both ends
// of the short edge are replaced by the crossing. Neighbours that would meet only when extended
// are left alone.
void STRAIGHT_merge_short_edges(STRAIGHT_SET* s) {
  if (!s) return;
  for (STRAIGHT_CONTOUR* c = s->first; c; c = c->next) {
    std::vector<STRAIGHT_POINT*> v = PointsOf(c);
    const bool ring = Closed(c);
    for (std::size_t i = 0; v.size() >= (ring ? 4u : 4u) && i < v.size(); ++i) {
      const std::size_t m = v.size();
      if (!ring && (i == 0 || i + 2 >= m)) continue;  // an edge with a neighbour on both sides
      STRAIGHT_POINT* p = v[i];
      STRAIGHT_POINT* q = v[(i + 1) % m];
      if (Oct(p, q) > gP.n2) continue;
      const STRAIGHT_POINT* before = v[(i + m - 1) % m];
      const STRAIGHT_POINT* after = v[(i + 2) % m];
      const std::int32_t A[2] = {before->x, before->y}, B[2] = {p->x, p->y}, C[2] = {q->x, q->y},
                         D[2] = {after->x, after->y};
      std::int32_t I[2];
      if (!STRAIGHT_edge_intersection(A, B, C, D, I)) continue;
      p->x = I[0];
      p->y = I[1];
      v.erase(v.begin() + static_cast<std::ptrdiff_t>((i + 1) % m));
      // The step back cancels the loop's increment, so the moved point is examined again with its
      // new successor.
      if (i > 0) --i;
    }
    Relink(c, v);
  }
  STRAIGHT_cleanup(s);
}

// Straightens the whole set: ends and cleanup, edge weights and start points, the fit of each
// contour into a new set, then the merging of short edges. The argument is modified along the way
// and may itself be the return value. Null means that memory ran out; the argument then still
// belongs to the caller.
STRAIGHT_SET* STRAIGHT_fit(STRAIGHT_SET* s) {
  if (!s) return nullptr;
  s->input = 0;
  TreatEnds(s);
  STRAIGHT_cleanup(s);
  if (gP.g == 0.0) return s;
  STRAIGHT_SET* result = STRAIGHT_set_new();
  if (!result) return nullptr;
  result->input = 0;
  for (STRAIGHT_CONTOUR* c = s->first; c; c = c->next) {
    Weights(c);
    ChooseStart(c);
  }
  for (STRAIGHT_CONTOUR* c = s->first; c; c = c->next) {
    c->flags |= kSTRAIGHT_Busy;
    const bool ok = (Closed(c) ? STRAIGHT_fit_closed(c, result) : STRAIGHT_fit_open(c, result)) != 0;
    c->flags = (c->flags & ~kSTRAIGHT_Busy) | kSTRAIGHT_Visited;
    if (!ok) {
      STRAIGHT_set_free(&result);
      return nullptr;
    }
  }
  // The fitted contours are plain chains with a repeated first point; they have to become rings
  // before the short edges are merged, or the seam would be skipped.
  TreatEnds(result);
  STRAIGHT_merge_short_edges(result);
  if (result->status & kSTRAIGHT_AllocFailed) {
    STRAIGHT_set_free(&result);
    return nullptr;
  }
  return result;
}

// ---------------------------------------------------------------- kernel objects

namespace {

bool Straightenable(OBJ* c) {
  return OBJ_is_contour(c) && !CNT_is_empty(c) && (CNT_is_vector(c) || !CNT_has_curves(c));
}

// The filter function receives nothing but the object under test, so the root to compare with is
// passed through this variable.
OBJ* gRoot = nullptr;
int OnlyRoot(OBJ* o) { return o == gRoot ? 1 : 0; }

// With a unit of 0.001, 1.2346 becomes 1235, which is stored as 158080 at a shift of 7.
std::int32_t Input(double v) { return RoundHalfAway(v / gUnit); }

// Runs the engine on the set; the fitted set (the caller frees both).
STRAIGHT_SET* Fit(STRAIGHT_SET* set) {
  STRAIGHT_SET* out = STRAIGHT_fit(set);
  if (!out) {
    STRAIGHT_set_free(&set);
    Fail(kFitOfContour);
  }
  return out;
}

}  // namespace

void STRAIGHT_input_contour(STRAIGHT_SET* set, STRAIGHT_CONTOUR* target, OBJ* contour) {
  if (!set || !target || !contour) return;
  CNT_SEG_ITER it;
  CNT_seg_iter_init(&it, contour);
  CNT_SEGMENT seg{};
  bool any = false;
  std::int32_t fx = 0, fy = 0, lx = 0, ly = 0;
  auto add = [&](LWQ_FPoint p) {
    const std::int32_t x = Input(p.x), y = Input(p.y);
    if (!STRAIGHT_contour_add_point(set, target, x, y)) {
      // The set is freed through this function's own copy of the pointer. The caller's pointer is
      // stale once the error arrives, so callers may release their other objects but must not
      // touch the set.
      STRAIGHT_set_free(&set);
      Fail(kPoint);
    }
    if (!any) fx = x, fy = y;
    lx = x, ly = y;
    any = true;
  };
  while (CNT_seg_iter_next(&it, &seg)) {
    if (!any) add(seg.p[0]);
    add(seg.kind == 3 ? seg.p[3] : seg.p[1]);
  }
  if (!any) {
    if (CNT_count(contour) > 0) add(CNT_start_point(contour));
    return;
  }
  // A closed contour ends where it starts, which marks it closed for the engine.
  if (CNT_is_closed(contour) && (lx != fx || ly != fy)) {
    if (!STRAIGHT_contour_add_point(set, target, fx, fy)) {
      STRAIGHT_set_free(&set);
      Fail(kClosingPoint);
    }
  }
}

// Reads the contour last selected by STRAIGHT_set_pop_contour, which must come first. The repeated
// point of a ring is taken off again and expressed by the closed state.
OBJ* STRAIGHT_output_contour(STRAIGHT_SET* set) {
  if (!set || !set->reading) return nullptr;
  std::vector<LWQ_FPoint> pts;
  double x, y;
  while (STRAIGHT_contour_pop_point(set, &x, &y))
    pts.push_back({static_cast<float>(x * gUnit), static_cast<float>(y * gUnit)});
  const bool closed = pts.size() > 1 && pts.front() == pts.back();
  if (closed) pts.pop_back();
  OBJ* c = CNT_new_vector(static_cast<int>(std::max<std::size_t>(pts.size(), 1)));
  for (std::size_t i = 0; i < pts.size(); ++i) {
    if (i == 0)
      CNT_moveto(c, pts[i]);
    else
      CNT_lineto(c, pts[i]);
  }
  if (closed) CNT_set_closed(c);
  return c;
}

OBJ* STRAIGHT_contour(OBJ* contour) {
  if (!contour) return nullptr;
  LWQ_TExceptionModeScope mode(0);
  if (!Straightenable(contour)) return OBJ_copy(contour);
  STRAIGHT_SET* set = STRAIGHT_set_new();
  if (!set) Fail(kSetOfContour);
  STRAIGHT_CONTOUR* c = STRAIGHT_set_add_contour(set);
  if (!c) {
    STRAIGHT_set_free(&set);
    Fail(kContourOfContour);
  }
  STRAIGHT_input_contour(set, c, contour);
  STRAIGHT_SET* out = Fit(set);
  OBJ* result = nullptr;
  if (STRAIGHT_set_pop_contour(out)) result = STRAIGHT_output_contour(out);
  // STRAIGHT_fit can return its argument, in which case freeing both pointers would release one
  // zone twice.
  if (out != set) STRAIGHT_set_free(&out);
  STRAIGHT_set_free(&set);
  // A contour that the cleanup removed entirely, such as a single point, comes back as an empty
  // curve contour.
  return result ? result : CNT_new_curve();
}

OBJ* STRAIGHT_cntobj(OBJ* object) {
  if (!object) return nullptr;
  LWQ_TExceptionModeScope mode(0);
  gRoot = object;
  OBJ* result = OBJ_copy_filtered(object, OnlyRoot, 1);
  gRoot = nullptr;
  STRAIGHT_SET* set = STRAIGHT_set_new();
  if (!set) {
    OBJ_delete(&result);
    Fail(kSetOfObject);
  }
  OBJ_ITER it;
  OBJ* child = nullptr;
  CNTOBJ_contour_iter_first(&it, object);
  while (CNTOBJ_contour_iter_next(&it, &child)) {
    if (!Straightenable(child)) {
      // These copies are appended during the loop, the straightened contours after it. Contours
      // L1, C, L2, where C has curves, therefore come out as C, L1, L2.
      CNTOBJ_append_contour(result, OBJ_copy(child));
      continue;
    }
    STRAIGHT_CONTOUR* c = STRAIGHT_set_add_contour(set);
    if (!c) {
      STRAIGHT_set_free(&set);
      OBJ_delete(&result);
      Fail(kContourOfObject);
    }
    // A point that cannot be stored frees the set and raises: the copy made so far goes too.
    try {
      STRAIGHT_input_contour(set, c, child);
    } catch (...) {
      OBJ_delete(&result);
      throw;
    }
  }
  STRAIGHT_SET* out = STRAIGHT_fit(set);
  if (!out) {
    STRAIGHT_set_free(&set);
    OBJ_delete(&result);
    Fail(kFitOfObject);
  }
  while (STRAIGHT_set_pop_contour(out)) CNTOBJ_append_contour(result, STRAIGHT_output_contour(out));
  if (out != set) STRAIGHT_set_free(&out);
  STRAIGHT_set_free(&set);
  return result;
}

OBJ* STRAIGHT_object(OBJ* object, double tolerance, double unit) {
  if (!object) return nullptr;
  gUnit = unit > 0 && std::isfinite(unit) ? unit : 1.0;
  // The tolerance is divided by the unit because the engine measures in input units: 0.05 with a
  // unit of 0.001 is 50, or 6400 stored units. This has to precede the conversion of the points,
  // which uses the shift set here.
  STRAIGHT_setup(tolerance / gUnit, -1, 7);
  if (OBJ_is_cntobj(object)) return STRAIGHT_cntobj(object);
  if (OBJ_is_contour(object)) return STRAIGHT_contour(object);
  return OBJ_copy(object);
}
