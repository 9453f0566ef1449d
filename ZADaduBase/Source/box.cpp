// Points, boxes, heap calls, tolerance, angles and time of the kernel run time.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "ZADaduBase/LWQBox.h"

namespace {
// Provides the arithmetic under the geometry code: float points and boxes, with sums and products
// widened to double where precision matters and narrowed again through F. The tolerance table is
// shared mutable state: LWQ_SetTolerance rewrites it, and the coincidence, parallel and projection
// tests read it through LWQ_Tolerance, so a change shifts their answers at once. It has no lock,
// so set it while no other thread runs those tests. Box union, growth and transform handle the
// empty box, a minimum above its maximum, before they combine edges.
double gTolerance[7] = {1.0, 1e-3, 1e-6, 1e-9, 1e-12, 1e-15, 1e-18};
float F(double v) { return static_cast<float>(v); }
}  // namespace

// malloc(0) may return null, so asking for one byte leaves null to mean failure alone.
void* LWQ_Malloc(size_t size) { return std::malloc(size ? size : 1); }
void LWQ_Free(void* block, size_t) { std::free(block); }
// realloc to zero bytes may free the block; one byte keeps it alive. On failure the old block
// stays valid and still belongs to the caller.
void* LWQ_Realloc(void* block, size_t, size_t newSize) { return std::realloc(block, newSize ? newSize : 1); }

// Entry i becomes epsilon to the power i: 0.01 gives 1e-2, 1e-4, 1e-6 and so on. Squared
// quantities are compared with entry 2.
void LWQ_SetTolerance(double epsilon) {
  gTolerance[0] = 1.0;
  for (int i = 1; i < 7; ++i) gTolerance[i] = gTolerance[i - 1] * epsilon;
}
// Powers outside 1 to 6 fall back to the first power, so 0 yields epsilon and not 1.
double LWQ_Tolerance(int power) { return power >= 1 && power <= 6 ? gTolerance[power] : gTolerance[1]; }

void LWQ_AngleNormalize(double* degrees) {
  if (!std::isfinite(*degrees)) {
    *degrees = 0.0;
    return;
  }
  double a = std::fmod(*degrees, 360.0);
  // fmod keeps the sign of its input, so -90 stays -90 here and becomes 270.
  if (a < 0.0) a += 360.0;
  // A tiny negative such as -1e-20 rounds to exactly 360 in the addition above; this brings it
  // back into [0, 360).
  if (a >= 360.0) a -= 360.0;
  *degrees = a;
}

double LWQ_DegToRad(double degrees) { return degrees * (M_PI / 180.0); }

double LWQ_RadToDeg(double radians) {
  double degrees = radians * (180.0 / M_PI);
  LWQ_AngleNormalize(&degrees);
  return degrees;
}

void LWQ_RegisterExitHook(void (*)()) {}

long LWQ_ElapsedTime() {
  using Clock = std::chrono::steady_clock;
  // Set by the first call, which therefore reports about 0. The result counts hundredths of a
  // second: 1234 ms gives 123.
  static const Clock::time_point start = Clock::now();
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count() / 10);
}

// ------------------------------------------------------------------ points

LWQ_FPoint LWQ_PointAdd(LWQ_FPoint a, LWQ_FPoint b) { return {a.x + b.x, a.y + b.y}; }
LWQ_FPoint LWQ_PointSub(LWQ_FPoint a, LWQ_FPoint b) { return {a.x - b.x, a.y - b.y}; }
LWQ_FPoint LWQ_PointVector(LWQ_FPoint a, LWQ_FPoint b) { return {b.x - a.x, b.y - a.y}; }
LWQ_FPoint LWQ_PointScale(LWQ_FPoint p, double f) { return {F(p.x * f), F(p.y * f)}; }
LWQ_FPoint LWQ_PointLerp(LWQ_FPoint a, LWQ_FPoint b, double t) {
  return {F(a.x + t * (double(b.x) - a.x)), F(a.y + t * (double(b.y) - a.y))};
}
LWQ_FPoint LWQ_PointMid(LWQ_FPoint a, LWQ_FPoint b) { return LWQ_PointLerp(a, b, 0.5); }
LWQ_FPoint LWQ_PointPerp(LWQ_FPoint p) { return {-p.y, p.x}; }
double LWQ_PointCross(LWQ_FPoint a, LWQ_FPoint b) { return double(a.x) * b.y - double(a.y) * b.x; }
double LWQ_PointDistance(LWQ_FPoint a, LWQ_FPoint b) { return std::hypot(double(b.x) - a.x, double(b.y) - a.y); }

// v is twice the signed triangle area, so the root is in length units: (0,0), (4,0), (0,2) gives v
// = 8 and about 2.83.
double LWQ_PointsAreaRoot(LWQ_FPoint p0, LWQ_FPoint p1, LWQ_FPoint p2) {
  const double v = (double(p2.y) - p0.y) * (double(p1.x) - p0.x) - (double(p1.y) - p0.y) * (double(p2.x) - p0.x);
  return std::sqrt(std::fabs(v));
}

// Returns the multiple of c that is the foot of d on c: c = (2,0), d = (3,5) gives 6 / 4 = 1.5. A
// c shorter than the tolerance gives 0 instead of a huge quotient.
double LWQ_VectorProjection(LWQ_FPoint c, LWQ_FPoint d) {
  const double cc = double(c.x) * c.x + double(c.y) * c.y;
  if (std::sqrt(cc) < LWQ_Tolerance(1)) return 0.0;
  return (double(c.x) * d.x + double(c.y) * d.y) / cc;
}

double LWQ_Dot(LWQ_FPoint a, LWQ_FPoint b) { return double(a.x) * b.x + double(a.y) * b.y; }

double LWQ_PointDistance2(LWQ_FPoint a, LWQ_FPoint b) {
  const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
  return dx * dx + dy * dy;
}

double LWQ_PointAngle(LWQ_FPoint a, LWQ_FPoint b) { return std::atan2(double(b.y) - a.y, double(b.x) - a.x); }

LWQ_FPoint LWQ_UnitVector(LWQ_FPoint p, LWQ_FPoint q) {
  const double dx = double(q.x) - p.x, dy = double(q.y) - p.y;
  const double length = LWQ_Pythag(dx, dy);
  // The negated comparison also sends a NaN length to the default direction.
  if (!(length >= 1e-30)) return {1.0f, 0.0f};
  return {F(dx / length), F(dy / length)};
}

int LWQ_PointsCoincide(LWQ_FPoint a, LWQ_FPoint b) {
  const double e = LWQ_Tolerance(1);
  return std::fabs(double(a.x) - b.x) <= e && std::fabs(double(a.y) - b.y) <= e ? 1 : 0;
}

// The foot of q on the line is 0 at a and 1 at b, without clamping: a = (0,0), b = (4,0), q =
// (6,3) gives 24 / 16 = 1.5.
double LWQ_ProjectionParameter(LWQ_FPoint q, LWQ_FPoint a, LWQ_FPoint b) {
  const double ab2 = LWQ_PointDistance2(a, b);
  // With no usable direction, -1 lies outside the segment range 0 to 1, so q counts as off the
  // segment unless it coincides with a.
  if (ab2 < LWQ_Tolerance(2)) return LWQ_PointsCoincide(q, a) ? 0.0 : -1.0;
  return ((double(q.x) - a.x) * (double(b.x) - a.x) + (double(q.y) - a.y) * (double(b.y) - a.y)) / ab2;
}

int LWQ_parallel(LWQ_FPoint a, LWQ_FPoint b) {
  const double e2 = LWQ_Tolerance(2);
  const LWQ_FPoint zero{};
  if (LWQ_PointsCoincide(a, zero) || LWQ_PointsCoincide(b, zero)) return 1;
  const double c = LWQ_PointCross(a, b), c2 = c * c;
  // c2 / |a|² is the squared distance of b's tip from the line along a, so this tests a distance,
  // not an angle. At epsilon 0.001, (1,0) and (1,0.0005) are parallel, while (1000,0) and
  // (1000,0.5) are not.
  return c2 < e2 * LWQ_Dot(a, a) || c2 < e2 * LWQ_Dot(b, b) ? 1 : 0;
}

int LWQ_NearlyCollinear(LWQ_FPoint p0, LWQ_FPoint p1, LWQ_FPoint p2) {
  if (LWQ_PointsCoincide(p0, p1) || LWQ_PointsCoincide(p1, p2) || LWQ_PointsCoincide(p0, p2)) return 1;
  const LWQ_FPoint u = LWQ_PointVector(p0, p1), v = LWQ_PointVector(p0, p2);
  const double c = (double(p1.x) - p0.x) * (double(p2.y) - p0.y) - (double(p1.y) - p0.y) * (double(p2.x) - p0.x);
  const double longest = std::max({LWQ_Dot(u, u), LWQ_Dot(v, v), LWQ_PointDistance2(p1, p2)});
  // c is twice the triangle area, so this asks whether the height over the longest side is below
  // epsilon.
  return c * c < LWQ_Tolerance(2) * longest ? 1 : 0;
}

void LWQ_LineInit(LWQ_TLine* line, LWQ_FPoint point, LWQ_FPoint direction) {
  line->point = point;
  const double length = LWQ_Pythag(direction.x, direction.y);
  if (!(length >= 1e-30))
    line->direction = {1.0, 0.0};
  else
    line->direction = {direction.x / length, direction.y / length};
}

// Needs a unit direction, as LWQ_LineInit stores it; otherwise s would not be the distance along
// the line.
LWQ_FPoint LWQ_LineProject(LWQ_FPoint p, const LWQ_TLine* line) {
  const double s =
      (double(p.x) - line->point.x) * line->direction.x + (double(p.y) - line->point.y) * line->direction.y;
  return {F(line->point.x + s * line->direction.x), F(line->point.y + s * line->direction.y)};
}

namespace {
int IntersectLines(LWQ_FPoint P, LWQ_FPoint p, LWQ_FPoint Q, LWQ_FPoint q, LWQ_FPoint* at, double* t) {
  const double c = LWQ_PointCross(q, p);
  if (c == 0.0) return 0;
  // Crossing both line equations with p removes P's parameter, so s runs along Q and q. P = (3,0),
  // p = (0,1), Q = (0,2), q = (2,0) gives s = 1.5 and the point (3,2).
  const double s = ((double(P.x) - Q.x) * p.y - (double(P.y) - Q.y) * p.x) / c;
  if (t) *t = s;
  if (at) *at = {F(Q.x + s * q.x), F(Q.y + s * q.y)};
  return 1;
}
}  // namespace

int LWQ_LineIntersect(LWQ_FPoint P, LWQ_FPoint p, LWQ_FPoint Q, LWQ_FPoint q, LWQ_FPoint* at, double* t) {
  if (LWQ_parallel(p, q)) return 0;
  return IntersectLines(P, p, Q, q, at, t);
}

int LWQ_LineIntersectExact(LWQ_FPoint P, LWQ_FPoint p, LWQ_FPoint Q, LWQ_FPoint q, LWQ_FPoint* at, double* t) {
  return IntersectLines(P, p, Q, q, at, t);
}

double LWQ_LineDistanceSq(LWQ_FPoint a, LWQ_FPoint b, LWQ_FPoint c) {
  auto near = [](LWQ_FPoint p, LWQ_FPoint q) { return std::fabs(p.x - q.x) <= 0.001 && std::fabs(p.y - q.y) <= 0.001; };
  // The fixed 0.001 is independent of the tolerance table. Testing a against b also keeps the
  // division below from a zero length.
  if (near(a, b) || near(a, c) || near(b, c)) return 0.0;
  const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
  const double cross = dx * (double(c.y) - a.y) - dy * (double(c.x) - a.x);
  return cross * cross / (dx * dx + dy * dy);
}

void LWQ_MatrixTransformPoint(const LWQ_TMatrix* m, LWQ_FPoint* p) { LWQ_MatrixTransformXY(m, &p->x, &p->y); }

// ------------------------------------------------------------------ boxes

void LWQ_BoxSetEmpty(LWQ_FBox* box) { *box = LWQ_FBox{}; }
// The comparison is strict, so a box of zero width or height is not empty; LWQ_BoxTransform relies
// on this for its one-point boxes.
int LWQ_BoxIsEmpty(const LWQ_FBox* b) { return b->xmin > b->xmax || b->ymin > b->ymax ? 1 : 0; }
LWQ_FBox LWQ_BoxSet(float ymin, float ymax, float xmin, float xmax) { return LWQ_FBox{xmin, xmax, ymin, ymax}; }

LWQ_FBox* LWQ_BoxUnion(LWQ_FBox* out, const LWQ_FBox* a, const LWQ_FBox* b) {
  if (LWQ_BoxIsEmpty(a)) {
    *out = *b;
  } else if (LWQ_BoxIsEmpty(b)) {
    *out = *a;
  } else {
    *out = LWQ_FBox{std::min(a->xmin, b->xmin), std::max(a->xmax, b->xmax), std::min(a->ymin, b->ymin),
                    std::max(a->ymax, b->ymax)};
  }
  return out;
}

LWQ_FBox* LWQ_BoxIntersect(LWQ_FBox* out, const LWQ_FBox* a, const LWQ_FBox* b) {
  LWQ_FBox r{std::max(a->xmin, b->xmin), std::min(a->xmax, b->xmax), std::max(a->ymin, b->ymin),
             std::min(a->ymax, b->ymax)};
  // Boxes that only touch give an empty result here, although LWQ_BoxesDisjoint, with its strict
  // comparisons, does not call them disjoint.
  if (LWQ_BoxIsEmpty(a) || LWQ_BoxIsEmpty(b) || r.xmin >= r.xmax || r.ymin >= r.ymax) r = LWQ_FBox{};
  *out = r;
  return out;
}

int LWQ_BoxContainsPoint(LWQ_FPoint p, const LWQ_FBox* b) {
  if (LWQ_BoxIsEmpty(b)) return 0;
  return p.x >= b->xmin && p.x <= b->xmax && p.y >= b->ymin && p.y <= b->ymax ? 1 : 0;
}
int LWQ_PointOutsideBox(LWQ_FPoint p, const LWQ_FBox* b) { return LWQ_BoxContainsPoint(p, b) ? 0 : 1; }

int LWQ_BoxesDisjoint(const LWQ_FBox* a, const LWQ_FBox* b) {
  if (LWQ_BoxIsEmpty(a) || LWQ_BoxIsEmpty(b)) return 1;
  return a->xmax < b->xmin || b->xmax < a->xmin || a->ymax < b->ymin || b->ymax < a->ymin ? 1 : 0;
}

int LWQ_BoxIsInside(const LWQ_FBox* a, const LWQ_FBox* b) {
  // Tested before b, so an empty box is inside every box, an empty one included.
  if (LWQ_BoxIsEmpty(a)) return 1;
  if (LWQ_BoxIsEmpty(b)) return 0;
  return a->xmin >= b->xmin && a->xmax <= b->xmax && a->ymin >= b->ymin && a->ymax <= b->ymax ? 1 : 0;
}

LWQ_FBox* LWQ_BoxGrow(LWQ_FBox* out, const LWQ_FBox* b, double m) {
  if (LWQ_BoxIsEmpty(b)) {
    *out = *b;
  } else {
    *out = LWQ_FBox{F(b->xmin - m), F(b->xmax + m), F(b->ymin - m), F(b->ymax + m)};
  }
  return out;
}

LWQ_FBox* LWQ_BoxTransform(LWQ_FBox* out, const LWQ_FBox* b, const LWQ_TMatrix* m) {
  if (LWQ_BoxIsEmpty(b)) {
    *out = *b;
    return out;
  }
  const LWQ_FPoint corners[4] = {{b->xmin, b->ymin}, {b->xmax, b->ymin}, {b->xmin, b->ymax}, {b->xmax, b->ymax}};
  // Must start empty so that the first union simply copies the first corner. Working in r lets out
  // be the same box as b.
  LWQ_FBox r;
  for (LWQ_FPoint p : corners) {
    LWQ_MatrixTransformPoint(m, &p);
    LWQ_FBox one{p.x, p.x, p.y, p.y};
    LWQ_BoxUnion(&r, &r, &one);
  }
  *out = r;
  return out;
}

void LWQ_BoxFrame(const LWQ_FBox* b, const LWQ_TMatrix* m, LWQ_FPoint* origin, LWQ_FPoint* xAxis, LWQ_FPoint* yAxis) {
  LWQ_FPoint o{b->xmin, b->ymin}, x{b->xmax, b->ymin}, y{b->xmin, b->ymax};
  LWQ_MatrixTransformPoint(m, &o);
  LWQ_MatrixTransformPoint(m, &x);
  LWQ_MatrixTransformPoint(m, &y);
  *origin = o;
  *xAxis = LWQ_PointSub(x, o);
  *yAxis = LWQ_PointSub(y, o);
}

LWQ_FBox* LWQ_BoxFromOrigin(LWQ_FBox* out, float x, float y, float width, float height) {
  *out = LWQ_FBox{x, F(double(x) + width), y, F(double(y) + height)};
  return out;
}

LWQ_TMatrix* LWQ_MatrixBoxToBox(LWQ_TMatrix* out, const LWQ_FBox* s, const LWQ_FBox* t) {
  const double sw = double(s->xmax) - s->xmin, sh = double(s->ymax) - s->ymin;
  const double tw = double(t->xmax) - t->xmin, th = double(t->ymax) - t->ymin;
  // A source side of zero length keeps scale 1, so that axis is only moved. For x from 1..3 to
  // 10..20, a is 5 and the translation 10 - 5 = 5.
  const double a = sw != 0.0 ? tw / sw : 1.0, d = sh != 0.0 ? th / sh : 1.0;
  *out = LWQ_TMatrix{t->xmin - a * s->xmin, t->ymin - d * s->ymin, a, 0.0, 0.0, d};
  return out;
}

void LWQ_MatrixSplit(const LWQ_TMatrix* m, float translation[2], LWQ_TMatrix* linear) {
  // Read before linear is written, because linear may be m itself and its translation is cleared
  // below.
  const double tx = m->tx, ty = m->ty;
  if (linear) {
    *linear = *m;
    linear->tx = linear->ty = 0.0;
  }
  if (translation) {
    translation[0] = F(tx);
    translation[1] = F(ty);
  }
}
