// Contour geometry tools over the contour representation: arcs, flattening, signed distances,
// shape tests, hit records and point types.
#include "tools/cntools.h"

#include <algorithm>
#include <cmath>

#include "ZADaduBase/LWQCurves.h"
#include "ZADaduBase/LWQRaise.h"
#include "containers/egenlist.h"
#include "containers/sgenlist.h"
#include "geometry/csegment.h"
#include "model/objbox.h"

namespace {

// Builds, measures and classifies contours that are either a vector of points or a list of segment
// nodes. Geometry code walks both forms through CNT_SEG_ITER, while node and point-type code works
// on the segment list and returns early for the vector form. Flattening and subdivision go through
// Rebuild, which copies a source into a new vector contour piece by piece. Signed distance takes
// two passes in order: lines and vertices first, then cubics refining that result. Point types are
// changed through CNT_set_point_type, so an attached contour gets its change notices.
constexpr const char* kModule = "cntools";
constexpr double kTwoPi = 2.0 * M_PI;

using FP = LWQ_FPoint;

// Bit 0 of the form selects the point vector; otherwise the contour is a list of nodes. Callers
// test this before they touch nodes.
bool Vector(OBJ* c) { return CNT_of(c)->form & 1; }
SGL* Nodes(OBJ* c) { return CNT_of(c)->segments; }
CNT_NODE* First(OBJ* c) { return Nodes(c) ? static_cast<CNT_NODE*>(Nodes(c)->first) : nullptr; }
CNT_NODE* Last(OBJ* c) { return Nodes(c) ? static_cast<CNT_NODE*>(Nodes(c)->last) : nullptr; }
int PointType(const CNT_NODE* n) { return static_cast<int>((n->flags & CNT_POINT_MASK) >> CNT_POINT_SHIFT); }
bool IsCurve(const CNT_NODE* n) { return n && (n->flags & CNT_KIND_MASK) == CNT_KIND_CURVE; }
// Index of the segment's last point: 3 for a cubic, 1 for a line, so p[SegmentEnd(s)] is its end
// and loops up to it cover every point in use.
int SegmentEnd(const CNT_SEGMENT& s) { return s.kind == 3 ? 3 : 1; }
bool ZeroWithin(FP v, double e) { return std::fabs(v.x) <= e && std::fabs(v.y) <= e; }
double Len2(FP v) { return LWQ_Dot(v, v); }

// Polar angle of q - p in [0, 2 pi).
double Angle(FP p, FP q) {
  const double dx = double(q.x) - p.x, dy = double(q.y) - p.y;
  const double length = std::hypot(dx, dy);
  if (length < 1e-6) return dy >= 0 ? 0.0 : kTwoPi;
  // Rounding can push the ratio slightly past 1, where acos gives NaN; the clamp prevents that.
  // acos covers only the upper half turn, so a negative dy mirrors the angle: for (0, -1) it gives
  // pi/2, returned as 3 pi/2.
  const double a = std::acos(std::clamp(dx / length, -1.0, 1.0));
  return dy < 0 ? kTwoPi - a : a;
}

FP Rotate(FP p, FP centre, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  const double dx = double(p.x) - centre.x, dy = double(p.y) - centre.y;
  return {static_cast<float>(centre.x + c * dx - s * dy), static_cast<float>(centre.y + s * dx + c * dy)};
}

// In and out directions of a segment (lines: the line; cubics: the first and last directions
// at a positive distance).
FP InTangent(const CNT_SEGMENT& s) {
  // A cubic whose first handle sits on its start has no direction there, so the next distinct
  // point gives it. When all points coincide the result is the zero vector.
  for (int i = 1; i <= SegmentEnd(s); ++i)
    if (LWQ_PointDistance2(s.p[0], s.p[i]) > 0.0) return LWQ_PointVector(s.p[0], s.p[i]);
  return {};
}
FP OutTangent(const CNT_SEGMENT& s) {
  const int k = SegmentEnd(s);
  // Walks back from the point before the end, so a last handle lying on the end is passed over;
  // the vector still points along the direction of travel.
  for (int i = k - 1; i >= 0; --i)
    if (LWQ_PointDistance2(s.p[i], s.p[k]) > 0.0) return LWQ_PointVector(s.p[i], s.p[k]);
  return {};
}

// The running squared distance with its sign.
struct Running {
  double d2;
  bool negative;
  // The strict comparison keeps the earlier candidate on a tie, sign included, so the order of
  // offers matters when distances are equal.
  void Offer(double candidate, bool neg) {
    if (candidate < d2) {
      d2 = candidate;
      negative = neg;
    }
  }
  double Value() const { return negative ? -std::sqrt(d2) : std::sqrt(d2); }
};

// A vertex V with the in-tangent of the segment leaving it and the out-tangent f of the one
// arriving.
void OfferVertex(Running& r, FP p, FP v, FP in, FP f) {
  // u tells the side of p against the leaving segment and w against the arriving one; below zero
  // is left.
  const FP l = LWQ_PointVector(v, p);
  const double d2 = Len2(l);
  if (!(d2 < r.d2)) return;
  const double u = LWQ_PointCross(l, in), w = LWQ_PointCross(l, f);
  bool negative = u < 0;
  // When the two sides disagree, the direction of the turn decides which one counts. Arriving
  // along (1, 0) and leaving along (0, 1), a point at (1, 1) from the vertex has u = 1 and w = -1;
  // cross(in, f) * w is 1, so u stands and the point is on the right, outside the left turn.
  if (u * w <= 0 && LWQ_PointCross(in, f) * w <= 0) negative = w < 0;
  r.Offer(d2, negative);
}

// Contour that CNT_flatten_lineto draws into. The callback ignores its data pointer, so the target
// has to travel through this variable.
OBJ* gFlatTarget = nullptr;

// A new vector contour walked from the source: its start, then piece(target, segment) for each
// segment; closed like the source (mode 0).
template <typename F>
OBJ* Rebuild(OBJ* source, F piece) {
  // The caller owns the result. A source without a start point gives an empty vector contour,
  // since neither the move nor any piece is made.
  OBJ* out = CNT_new_curve();
  CNT_SEG_ITER it;
  CNT_seg_iter_init(&it, source);
  FP start;
  // The start must be read before the first segment is taken; after it, each piece begins at the
  // target's current point and has to add only what follows.
  if (CNT_seg_iter_point(&it, &start)) {
    CNT_moveto(out, start);
    CNT_SEGMENT s;
    while (CNT_seg_iter_next(&it, &s)) piece(out, s);
    if (CNT_is_closed(source)) CNT_close_mode(out, 0);
  }
  CNT_make_vector(out);
  return out;
}

void AddHit(SGL* out, HIT* h) { SGL_append(out, &h->base); }

// Index -1 marks the record as referring to a node rather than a vector point.
HIT* NodeHit(OBJ* c, CNT_NODE* n, int type) {
  HIT* h = HIT_new(c);
  h->base.type = type;
  h->node = n;
  h->index = -1;
  return h;
}
// Only type 0 counts as smooth; corner, undecided and locked nodes are all reported as kind 8.
int AnchorType(const CNT_NODE* n) { return PointType(n) != 0 ? kHIT_Corner : kHIT_Node; }

// Every node of a segment-form contour in order.
template <typename F>
void ForNodes(OBJ* c, F f) {
  CNT_NODE* n = First(c);
  // The count bounds the walk because a circular list has no null at its end. The next pointer is
  // read after f returns, so f must leave n in the list.
  for (int i = 0, count = SGL_count(Nodes(c)); i < count && n; ++i, n = n->next) f(n, i);
}

void SetType(OBJ* c, CNT_NODE* n, int type) { CNT_set_point_type(c, n, type); }

// Every element of an element list in order, with whether it is the first.
template <typename F>
void ForElements(ELIST* list, F f) {
  ELIST_iterator it;
  ELIST_iter_first(&it, list);
  void* e = nullptr;
  for (bool first = true; ELIST_iter_next(&it, &e); first = false) f(e, first);
}

// Type-8 records of the vector contour's points that the test accepts.
template <typename Accept>
int VectorPointHits(OBJ* c, SGL* out, Accept accept) {
  // Returns 0 for the segment form, just as the node searches return 0 for the vector form, so a
  // caller may try both on one contour.
  if (!Vector(c)) return 0;
  const NCNT* v = CNT_of(c);
  int count = 0;
  for (int i = 0; i < v->count; ++i) {
    if (!accept(v->points[i])) continue;
    HIT* h = HIT_new(c);
    h->base.type = kHIT_Corner;
    h->index = i;
    AddHit(out, h);
    ++count;
  }
  return count;
}

}  // namespace

// ---------------------------------------------------------------- arcs

double CNT_arc_ratio(FP a, FP b, FP c, FP d, double radius) {
  // Solves for the ratio r at which the cubic's point at t = 1/2 falls on m, the circle's point
  // towards the corner. That condition is r * (2c - b - d) = 4/3 * (2m - b - d), and crossing both
  // sides with d - c leaves one equation for r. For the unit quarter circle b = (1, 0), c = (1,
  // 1), d = (0, 1), m is (0.7071, 0.7071), num is 0.5523, den is 1, and r is 0.5523.
  const double ca = LWQ_PointDistance(a, c);
  if (!(ca > 0.0)) return 0.0;
  const double mx = a.x + radius * (double(c.x) - a.x) / ca, my = a.y + radius * (double(c.y) - a.y) / ca;
  const double kx = 4.0 / 3.0 * (2 * mx - b.x - d.x), ky = 4.0 / 3.0 * (2 * my - b.y - d.y);
  const double dcx = double(d.x) - c.x, dcy = double(d.y) - c.y;
  const double num = kx * dcy - ky * dcx;
  const double den = (double(c.x) - b.x) * dcy - (double(c.y) - b.y) * dcx;
  const double r = num / den;
  // Written as a negated test so that NaN from 0 / 0, when the points are in line, also ends as 0.
  if (!(r > 0.0)) return 0.0;
  return r >= 1.0 ? 1.0 : r;
}

void CNT_arcto(OBJ* c, FP centre, FP target, int direction) {
  if (CNT_is_empty(c)) LWQ_Raise(kModule, __LINE__, 4297);
  const FP s = CNT_last_point(c);
  // The target supplies only an angle; the radius comes from the current end point, so the arc
  // need not end exactly at the target. The sweep is brought into [0, 2 pi) for a nonzero
  // direction and (-2 pi, 0] otherwise.
  double d = Angle(centre, target) - Angle(centre, s);
  double degrees;
  if (direction != 0) {
    while (d < 0) d += kTwoPi;
    while (d >= kTwoPi) d -= kTwoPi;
    degrees = d * 180.0 / M_PI;
  } else {
    while (d > 0) d -= kTwoPi;
    while (d <= -kTwoPi) d += kTwoPi;
    degrees = -d * 180.0 / M_PI;
  }
  // Pieces are counted from whole degrees, one for each quarter turn begun: 200 gives 3 pieces of
  // about 66.7 degrees, while 90.4 rounds to 90 and stays one piece.
  const long whole = std::lround(degrees);
  const long pieces = whole / 90 + (whole % 90 > 0 ? 1 : 0);
  // A sweep that rounds to zero degrees becomes a line, or nothing when the target is within 0.001
  // of the current end.
  if (pieces <= 0) {
    if (LWQ_PointDistance(target, s) > 0.001) CNT_lineto(c, target);
    return;
  }
  const double radius = LWQ_PointDistance(s, centre);
  const double delta = d / static_cast<double>(pieces);
  // A piece spans little more than 90 degrees at most, so this cosine stays near 0.7 or above and
  // the divisions by it are well defined.
  const double h = std::cos(delta / 2);
  if (radius <= 0.001 || radius / h <= 0.001) return;
  // The tangents at both ends of a piece meet on its bisector at radius / h from the centre, so
  // the start is pushed out by 1 / h (1.4142 for 90 degrees) and then turned by half a piece.
  const double reach = radius / h / radius;
  FP corner{static_cast<float>(centre.x + (double(s.x) - centre.x) * reach),
            static_cast<float>(centre.y + (double(s.y) - centre.y) * reach)};
  corner = Rotate(corner, centre, delta / 2);
  FP start = s;
  for (long i = 0; i < pieces; ++i) {
    const FP end = Rotate(start, centre, delta);
    const double r = CNT_arc_ratio(centre, start, corner, end, radius);
    CNT_curveto_corner(c, corner, end, r, r);
    // Joins inside the arc are marked smooth. The last node keeps the type it was given, since
    // what follows the arc is not known here.
    if (i + 1 < pieces && !Vector(c)) SetType(c, Last(c), 0);
    corner = Rotate(corner, centre, delta);
    start = end;
  }
}

// ---------------------------------------------------------------- signed distance

double CNT_signed_distance(OBJ* c, FP p, double best) {
  // The incoming best carries both a distance and a sign, so a result can be passed on as the
  // start for another contour; only strictly nearer places replace it.
  Running r{best * best, best < 0};
  CNT_SEG_ITER it;
  CNT_seg_iter_init(&it, c);
  CNT_SEGMENT s;
  bool any = false;
  FP firstStart{}, firstIn{}, lastOut{}, lastEnd{};
  while (CNT_seg_iter_next(&it, &s)) {
    const FP in = InTangent(s), out = OutTangent(s);
    if (any) {
      // A vertex needs the directions on both sides of it, so it is offered when the segment after
      // it arrives.
      OfferVertex(r, p, s.p[0], in, lastOut);
    } else {
      firstStart = s.p[0];
      firstIn = in;
    }
    if (s.kind == 1) {
      const FP m = LWQ_PointVector(s.p[0], s.p[1]), l = LWQ_PointVector(s.p[0], p);
      const double mm = Len2(m);
      const double t = mm < 1e-6 ? 0.0 : LWQ_Dot(l, m) / mm;
      // Only the inside of a line is tested here, as its ends are handled as vertices. A line with
      // squared length below 1e-6 gets t = 0 and is left to its vertices.
      if (t > 0 && t < 1) {
        const double dx = m.x * t - l.x, dy = m.y * t - l.y;
        r.Offer(dx * dx + dy * dy, LWQ_PointCross(m, l) > 0);
      }
    }
    lastOut = out;
    lastEnd = s.p[SegmentEnd(s)];
    any = true;
  }
  if (!any) return best;
  if (CNT_is_closed(c)) {
    // The closing vertex had to wait until the last segment's out direction was known.
    OfferVertex(r, p, firstStart, firstIn, lastOut);
  } else {
    r.Offer(LWQ_PointDistance2(p, lastEnd), LWQ_PointCross(LWQ_PointVector(p, lastEnd), lastOut) < 0);
    r.Offer(LWQ_PointDistance2(p, firstStart), LWQ_PointCross(LWQ_PointVector(firstStart, p), firstIn) < 0);
  }
  return r.Value();
}

double CNT_signed_distance_curves(OBJ* c, FP p, double best) {
  // Expects the result of CNT_signed_distance: only places strictly inside a cubic are tried here,
  // while its ends were already offered as vertices there.
  double value = best;
  CNT_SEG_ITER it;
  CNT_seg_iter_init(&it, c);
  CNT_SEGMENT s;
  while (CNT_seg_iter_next(&it, &s)) {
    if (s.kind != 3) continue;
    // A cubic stays within the box of its control points, so a point outside that box grown by the
    // current distance cannot be nearer to it, and the costlier search is skipped. The box test
    // tightens as value shrinks.
    const double grow = std::fabs(value);
    float xmin = s.p[0].x, xmax = xmin, ymin = s.p[0].y, ymax = ymin;
    for (int i = 1; i < 4; ++i) {
      xmin = std::min(xmin, s.p[i].x), xmax = std::max(xmax, s.p[i].x);
      ymin = std::min(ymin, s.p[i].y), ymax = std::max(ymax, s.p[i].y);
    }
    if (!(p.x > xmin - grow && p.x < xmax + grow && p.y > ymin - grow && p.y < ymax + grow)) continue;
    double t = 0, d2 = 0;
    SEGD_nearest(&s, p, &t, &d2);
    if (!(d2 < value * value) || !(t > 0 && t < 1)) continue;
    const LWQ_TPoint cp[4] = {{s.p[0].x, s.p[0].y}, {s.p[1].x, s.p[1].y}, {s.p[2].x, s.p[2].y}, {s.p[3].x, s.p[3].y}};
    const LWQ_TPoint tangent = LWQ_BezierDerivative(cp, t), at = LWQ_BezierPoint(cp, t);
    // A positive cross product puts p left of the tangent, which makes the distance negative as it
    // is for lines.
    const double cross = tangent.x * (p.y - at.y) - tangent.y * (p.x - at.x);
    value = cross > 0 ? -std::sqrt(d2) : std::sqrt(d2);
  }
  return value;
}

// ---------------------------------------------------------------- shape tests

int CNT_is_flat(OBJ* c) {
  LWQ_FBox box;
  CNT_bbox(&box, c);
  // A box without width or height is flat whatever segments it holds, curves included.
  if (box.xmin >= box.xmax || box.ymin >= box.ymax) return 1;
  CNT_SEG_ITER it;
  CNT_seg_iter_init(&it, c);
  CNT_SEGMENT s;
  int straight = 0;
  while (CNT_seg_iter_next(&it, &s)) {
    // Up to two lines of nonzero length count as flat, for example a diagonal and its return. Any
    // further segment after two such lines, or any cubic, makes the contour not flat.
    if (s.kind == 3 || straight >= 2) return 0;
    if (LWQ_PointDistance2(s.p[0], s.p[1]) > 0.0) ++straight;
  }
  return 1;
}

int CNT_is_rectangle(OBJ* c, FP* origin, FP* edge1, FP* edge2) {
  CNT_SEG_ITER it;
  CNT_seg_iter_init(&it, c);
  CNT_SEGMENT s;
  FP p[4];
  int n = 0;
  while (CNT_seg_iter_next(&it, &s)) {
    if (s.kind != 1 || n == 4) return 0;
    // Only starts are collected, so four segments give the four corners; a fifth segment or a
    // curve rejects the contour.
    p[n++] = s.p[0];
  }
  if (n != 4) return 0;
  const FP b = LWQ_PointVector(p[0], p[1]), cc = LWQ_PointVector(p[3], p[2]);
  const FP d = LWQ_PointVector(p[0], p[3]), e = LWQ_PointVector(p[1], p[2]);
  const auto small = [](double v) { return std::fabs(v) <= 0.0001; };
  // Right angles at p[0], p[1] and p[3] are tested; the fourth follows from them. The outputs are
  // written only on success, and each may be null.
  if (!small(LWQ_VectorProjection(b, d)) || !small(LWQ_VectorProjection(b, e)) || !small(LWQ_VectorProjection(cc, d)))
    return 0;
  if (origin) *origin = p[0];
  if (edge1) *edge1 = b;
  if (edge2) *edge2 = d;
  return 1;
}

int CNT_shape_kind(OBJ* c) {
  if (!c || CNT_is_empty(c)) return CNT_SHAPE_EMPTY;
  FP origin, e1, e2;
  if (!CNT_is_rectangle(c, &origin, &e1, &e2)) return CNT_SHAPE_OTHER;
  const auto small = [](double v) { return std::fabs(v) <= 0.0001; };
  // The first edge may run along either axis, depending on which corner the contour starts at.
  const bool axes = (small(e1.y) && small(e2.x)) || (small(e1.x) && small(e2.y));
  return axes ? CNT_SHAPE_RECT : CNT_SHAPE_ROTATED_RECT;
}

// ---------------------------------------------------------------- flattening

void CNT_flatten_lineto(float x, float y, void*) { CNT_lineto(gFlatTarget, FP{x, y}); }

OBJ* CNT_flatten(OBJ* c, double flatness) {
  // The previous target is put back at the end, so a flattening begun while another is under way
  // leaves the outer one's target intact.
  OBJ* outer = gFlatTarget;
  OBJ* flat = Rebuild(c, [&](OBJ* target, const CNT_SEGMENT& s) {
    if (s.kind != 3) return CNT_lineto(target, s.p[1]);
    const float points[8] = {s.p[0].x, s.p[0].y, s.p[1].x, s.p[1].y, s.p[2].x, s.p[2].y, s.p[3].x, s.p[3].y};
    gFlatTarget = target;
    LWQ_BezierFlatten(points, CNT_flatten_lineto, nullptr, flatness);
  });
  gFlatTarget = outer;
  return flat;
}

void CNT_flatten_in_place(OBJ* c, double flatness) {
  // Without curves there is nothing to approximate, so only the representation changes.
  if (!CNT_has_curves(c)) {
    CNT_make_vector(c);
    return;
  }
  OBJ* flat = CNT_flatten(c, flatness);
  CNT_replace_contents(c, &flat);
}

OBJ* CNT_subdivide(OBJ* c, double maximum, double flatness) {
  OBJ* flat = CNT_flatten(c, flatness);
  OBJ* out = Rebuild(flat, [&](OBJ* target, const CNT_SEGMENT& s) {
    if (s.kind != 1) {
      // The raise does not come back here, so both working contours are freed first.
      CNT_free(&flat);
      CNT_free(&target);
      LWQ_Raise(kModule, __LINE__, 4297);
    }
    // Rounding up keeps every piece within the maximum: length 10 with maximum 3 gives 4 pieces of
    // 2.5. A maximum of zero or less, a zero-length line, or a count of a million or more leaves
    // the line whole.
    const double pieces = maximum > 0 ? std::ceil(LWQ_PointDistance(s.p[0], s.p[1]) / maximum) : 1.0;
    const int k = pieces >= 1.0 && pieces < 1e6 ? static_cast<int>(pieces) : 1;
    for (int i = 1; i < k; ++i) CNT_lineto(target, LWQ_PointLerp(s.p[0], s.p[1], double(i) / k));
    // The end is added as stored rather than interpolated, so the vertices of the flattened
    // contour stay exact.
    CNT_lineto(target, s.p[1]);
  });
  CNT_free(&flat);
  return out;
}

// ---------------------------------------------------------------- from lists

OBJ* CNT_from_points(ELIST* points) {
  OBJ* c = CNT_new_curve();
  ForElements(points, [&](void* e, bool first) {
    const double* xy = static_cast<const double*>(e);
    const FP p{static_cast<float>(xy[0]), static_cast<float>(xy[1])};
    if (first)
      CNT_moveto(c, p);
    else
      CNT_lineto(c, p);
  });
  if (points->circular) CNT_close_mode(c, 0);
  return c;
}

OBJ* CNT_from_edit_points(ELIST* points) {
  SGL* list = SGL_new();
  ForElements(points, [&](void* e, bool first) {
    const CNT_EDIT_POINT& ep = *static_cast<const CNT_EDIT_POINT*>(e);
    // An open list needs a leading node for its start point. In a circular list the first node's
    // segment starts at the last node, so none is added.
    if (first && !points->circular) {
      CNT_NODE* move = SEG_new();
      move->point = ep.previous;
      move->flags = CNT_KIND_LINE | (1u << CNT_POINT_SHIFT);
      SGL_append(list, move);
    }
    const bool curve = (ep.flags & 3) == 1;
    // The smoothness bits are 6 and 7 for curves and 4 and 5 for the other kinds; zero there makes
    // a corner. Flags 0x41 give a smooth curve node, while 0x11 is a curve with bits 6 and 7 clear
    // and so a corner.
    const int smooth = curve ? (ep.flags >> 6) & 3 : (ep.flags >> 4) & 3;
    CNT_NODE* n = SEG_new();
    n->flags = static_cast<std::uint32_t>(ep.flags & 3) | (smooth == 0 ? 1u : 0u) << CNT_POINT_SHIFT;
    // For a curve, ep.point is the control corner, placed with the ratios r1 and r2, and the node
    // itself sits at ep.end.
    n->point = curve ? ep.end : ep.point;
    if (curve) SEG_set_corner(n, ep.point, ep.r1, ep.r2);
    SGL_append(list, n);
  });
  if (points->circular) SGL_make_circular(list);
  return CNT_new_on_list(list);
}

// ---------------------------------------------------------------- hit records

HIT* CNT_hit_start(OBJ* c) {
  if (Vector(c)) {
    HIT* h = HIT_new(c);
    h->base.type = kHIT_Corner;
    h->index = 0;
    return h;
  }
  CNT_NODE* n = First(c);
  // An empty contour still yields a record, of kind 9 and without a node, so the caller never gets
  // null.
  return NodeHit(c, n, n ? AnchorType(n) : kHIT_Nothing);
}

int CNT_hit_nodes(OBJ* c, FP p, double distance, SGL* out) {
  if (Vector(c)) return 0;
  int count = 0;
  ForNodes(c, [&](CNT_NODE* n, int) {
    // Distances are compared squared and strictly, so a distance of zero finds nothing.
    if (LWQ_PointDistance2(p, n->point) < distance * distance) {
      AddHit(out, NodeHit(c, n, AnchorType(n)));
      ++count;
    }
  });
  return count;
}

int CNT_hit_vector_points(OBJ* c, FP p, double distance, SGL* out) {
  return VectorPointHits(c, out, [&](FP q) { return LWQ_PointDistance2(p, q) < distance * distance; });
}

HIT* CNT_hit_segment(OBJ* c, FP p, double distance) {
  if (Vector(c)) {
    int index = 0;
    double t = 0;
    if (!VEC_hit(c, p, distance, &index, &t)) return nullptr;
    HIT* h = HIT_new(c);
    h->base.type = kHIT_Segment;
    h->index = index;
    h->parameter = t;
    return h;
  }
  CNT_SEG_ITER it;
  CNT_seg_iter_init(&it, c);
  CNT_SEGMENT s;
  while (CNT_seg_iter_next(&it, &s)) {
    LWQ_FBox box;
    for (int i = 0; i <= SegmentEnd(s); ++i) {
      box.xmin = std::min(box.xmin, s.p[i].x), box.xmax = std::max(box.xmax, s.p[i].x);
      box.ymin = std::min(box.ymin, s.p[i].y), box.ymax = std::max(box.ymax, s.p[i].y);
    }
    LWQ_BoxGrow(&box, &box, distance);
    // The grown box of the segment's points cheaply rules out segments before the nearest-point
    // search.
    if (!LWQ_BoxContainsPoint(p, &box)) continue;
    double t = 0, d2 = 0;
    SEGD_nearest(&s, p, &t, &d2);
    if (!(t >= 0 && t <= 1) || !(d2 < distance * distance)) continue;
    // Taken right after the iterator's step, it.previous is the node ending this segment. The walk
    // stops at the first segment within reach, even if a later one is nearer.
    HIT* h = NodeHit(c, it.previous, kHIT_Segment);
    h->parameter = t;
    return h;
  }
  return nullptr;
}

int CNT_box_nodes(OBJ* c, const LWQ_FBox* box, SGL* out) {
  if (Vector(c)) return 0;
  int count = 0;
  const bool open = !CNT_is_closed(c);
  const auto offer = [&](CNT_NODE* n, FP q, int type) {
    if (!LWQ_BoxContainsPoint(q, box)) return;
    AddHit(out, NodeHit(c, n, type));
    ++count;
  };
  ForNodes(c, [&](CNT_NODE* n, int i) {
    // An open contour's first node only marks the start and has no segment arriving, so its
    // control points are ignored.
    if (!(open && i == 0) && IsCurve(n)) {
      // Corner form has one shared control point (kind 7), explicit form two handles (4 and 5).
      // One node can thus add up to three records, its handles before its own point.
      if ((n->flags & CNT_FORM_MASK) == CNT_FORM_CORNER) {
        offer(n, n->a, 7);
      } else if ((n->flags & CNT_FORM_MASK) == CNT_FORM_EXPLICIT) {
        offer(n, n->a, 4);
        offer(n, n->b, 5);
      }
    }
    offer(n, n->point, AnchorType(n));
  });
  return count;
}

int CNT_box_vector_points(OBJ* c, const LWQ_FBox* box, SGL* out) {
  return VectorPointHits(c, out, [&](FP q) { return LWQ_BoxContainsPoint(q, box) != 0; });
}

// ---------------------------------------------------------------- point types

void CNT_set_point_type(OBJ* c, CNT_NODE* n, int type) {
  // Only the low two bits of the type count. An unchanged type returns before any notice, so
  // repeated resolving does not report changes.
  if (!n || PointType(n) == (type & 3)) return;
  const bool attached = c && (c->flags & OBJ_ATTACHED);
  // The notice goes out while the node still has its old type, and the second call follows the
  // change. A null or unattached contour is changed silently.
  if (attached) OBJ_changed(c, OBJ_LEVEL_STRUCTURE);
  n->flags = (n->flags & ~CNT_POINT_MASK) | (static_cast<std::uint32_t>(type & 3) << CNT_POINT_SHIFT);
  if (attached) OBJ_changed_here(c, OBJ_LEVEL_STRUCTURE);
}

void CNT_merge_point_type(OBJ* c, CNT_NODE* n, int type) {
  const int own = PointType(n);
  // Precedence runs locked, then corner, then undecided when both are undecided. With a smooth
  // type on either side the node is resolved against its successor, which can alter an undecided
  // node but leaves a smooth one between two neighbours alone.
  if (type == 3 || own == 3) return SetType(c, n, 3);
  if (own == 1) return;
  if (type == 1) return SetType(c, n, 1);
  if (type != 0 && own != 0) return SetType(c, n, 2);
  const SGL* list = Nodes(c);
  CNT_NODE* next = n->next;
  // On a closed contour the last node is followed by the first; at the end of an open one there is
  // no successor and the type stays.
  if (!next && list && list->circular) next = static_cast<CNT_NODE*>(list->first);
  if (next) CNT_resolve_point_type(n, next, c);
}

void CNT_resolve_point_type(CNT_NODE* n, CNT_NODE* next, OBJ* c) {
  const int type = PointType(n);
  // With no node before it, there is no arriving direction to compare: undecided becomes a corner,
  // and so does a smooth node that is not a curve.
  if (!n->previous) {
    if (type == 2 || (type == 0 && !IsCurve(n))) SetType(c, n, 1);
    return;
  }
  if (!next) {
    if (type == 2 || (type == 0 && !IsCurve(next))) SetType(c, n, 1);
    return;
  }
  if (type != 2) return;
  const FP a = SEG_end_tangent(n), b = SEG_start_tangent(next);
  // Parallel directions alone are not enough: (1, 0) followed by (-2, 0) is parallel but doubles
  // back, and the negative dot product makes it a corner. A vanishing direction on either side
  // also gives a corner.
  const bool smooth = !ZeroWithin(a, 0.001) && !ZeroWithin(b, 1e-6) && LWQ_parallel(a, b) && LWQ_Dot(a, b) > 0;
  SetType(c, n, smooth ? 0 : 1);
}

void CNT_resolve_point_types(OBJ* c) {
  if (Vector(c) || CNT_is_empty(c)) return;
  CNT_NODE* last = Last(c);
  ForNodes(c, [&](CNT_NODE* n, int) {
    // The last node is left out because its successor depends on whether the contour is closed; it
    // is settled after the walk.
    if (n != last && PointType(n) != 3) CNT_resolve_point_type(n, n->next, c);
  });
  if (PointType(last) == 3) return;
  if (CNT_is_closed(c))
    CNT_resolve_point_type(last, First(c), c);
  else
    SetType(c, last, 1);
}

void CNT_resolve_auto_point_types(OBJ* c) {
  if (Vector(c) || CNT_is_empty(c)) return;
  CNT_NODE* last = Last(c);
  ForNodes(c, [&](CNT_NODE* n, int) {
    if (n != last) CNT_resolve_point_type(n, n->next, c);
  });
  // Unlike CNT_resolve_point_types, the last node is resolved against the first even on an open
  // contour, rather than being made a corner.
  CNT_resolve_point_type(last, First(c), c);
}

// ---------------------------------------------------------------- edits

void CNT_append_node(OBJ* c, CNT_NODE* node) {
  // Conversion must come first, because the node is appended to the segment list.
  if (Vector(c)) CNT_make_segments(c);
  const bool attached = c->flags & OBJ_ATTACHED;
  if (attached) OBJ_changed(c, OBJ_LEVEL_STRUCTURE);
  SGL_append(Nodes(c), node);
  if (attached) OBJ_changed_here(c, OBJ_LEVEL_STRUCTURE);
  // Boxes are dropped after the append, when one is cached or a parent may depend on this
  // contour's extent.
  if (c->bbox || c->tight_bbox || c->parent) OBJ_invalidate_bbox(c);
}

void CNT_set_start_type(OBJ* c, int type) {
  if (Vector(c) || CNT_is_empty(c)) return;
  // The start's type is kept on the last node, where a closed contour returns to its start.
  // Merging means a corner or locked node there is not weakened to smooth.
  CNT_merge_point_type(c, Last(c), type);
}
