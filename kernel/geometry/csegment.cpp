// Contour segment tools over the segment nodes and point vectors of contours.
#include "geometry/csegment.h"

#include <algorithm>
#include <cmath>

#include "ZADaduBase/LWQCurves.h"
#include "ZADaduBase/LWQRaise.h"
#include "containers/kheap.h"
#include "containers/sgenlist.h"
#include "geometry/fsegment.h"

namespace {

// Works on contours stored as linked nodes, where a node holds its end point and the shape of the
// segment arriving from the previous node, so the geometry of a segment needs a pair of nodes. A
// curve has one of two forms: explicit, with a and b as its two handles, or corner, with a as a
// corner and b.x and b.y as the ratios from the start and the end towards it. Node functions turn
// both forms into a CNT_SEGMENT of plain control points, which the tangent and descriptor code
// reads. List functions count their steps with SGL_count, because a ring has no null end. The
// later functions work on contours kept as plain point arrays.
constexpr const char* kModule = "csegment";
constexpr double kPoint = 0.001;  // point tolerance
constexpr double kFine = 1e-6;    // fine tolerance

// The flag bits that describe the arriving segment. The point type is left out because it belongs
// to the node's point, so a reversal must not move it to another node.
constexpr std::uint32_t kCurveData = CNT_KIND_MASK | CNT_FORM_MASK | CNT_HANDLE_MASK;

int Kind(const CNT_NODE* n) { return static_cast<int>(n->flags & CNT_KIND_MASK); }
std::uint32_t Form(const CNT_NODE* n) { return n->flags & CNT_FORM_MASK; }
int PointType(const CNT_NODE* n) { return static_cast<int>((n->flags & CNT_POINT_MASK) >> CNT_POINT_SHIFT); }
void SetPointType(CNT_NODE* n, int type) {
  n->flags = (n->flags & ~CNT_POINT_MASK) | (static_cast<std::uint32_t>(type & 3) << CNT_POINT_SHIFT);
}
int HandleState(const CNT_NODE* n) { return static_cast<int>((n->flags & CNT_HANDLE_MASK) >> 4); }

LWQ_FPoint Vec(LWQ_FPoint from, LWQ_FPoint to) { return LWQ_PointVector(from, to); }
// Tests each component against the tolerance, not the length, so (0.001, 0.001) still counts as
// zero.
bool IsZero(LWQ_FPoint v) { return std::fabs(v.x) <= kPoint && std::fabs(v.y) <= kPoint; }
bool Near(LWQ_FPoint a, LWQ_FPoint b) { return LWQ_PointsCoincide(a, b) != 0; }
double Len2(LWQ_FPoint v) { return LWQ_Dot(v, v); }
LWQ_TPoint ToD(LWQ_FPoint p) { return {p.x, p.y}; }
LWQ_FPoint ToF(LWQ_TPoint p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }

[[noreturn]] void Raise(int line, int code) { LWQ_Raise(kModule, line, code); }

void Cubic(const CNT_SEGMENT* s, LWQ_TPoint cp[4]) {
  for (int i = 0; i < 4; ++i) cp[i] = ToD(s->p[i]);
}

// The direction from p0 to the first of the later points at a positive distance from it.
LWQ_FPoint FirstDirection(const LWQ_FPoint* p, int k) {
  // Skipping coincident points gives a tangent even when a handle sits on its end point: with p1
  // equal to p0 the direction runs to p2.
  for (int i = 1; i <= k; ++i)
    if (LWQ_PointDistance2(p[0], p[i]) > 0.0) return Vec(p[0], p[i]);
  // All points coincide, and the zero vector makes IsCorner report a corner.
  return {};
}
LWQ_FPoint LastDirection(const LWQ_FPoint* p, int k) {
  for (int i = k - 1; i >= 0; --i)
    if (LWQ_PointDistance2(p[i], p[k]) > 0.0) return Vec(p[i], p[k]);
  return {};
}
int LastIndex(const CNT_SEGMENT& s) { return s.kind == 3 ? 3 : 1; }

// Two tangents meet in a corner when either is a zero vector, they are not parallel or they
// turn back.
bool IsCorner(LWQ_FPoint in, LWQ_FPoint out) {
  // Ends of an open chain arrive here as zero vectors, so a segment without a neighbour to
  // continue ends in a corner.
  if (IsZero(in) || IsZero(out)) return true;
  const double c = LWQ_PointCross(in, out);
  // Dividing c * c by one squared length leaves the squared distance of the other vector's tip
  // from that line, so both tips must be at least 0.001 off. For (100, 0) and (1, 0.0005), c is
  // 0.05 and 0.0025 is below 0.01, so they count as parallel.
  if (c * c >= kFine * Len2(in) && c * c >= kFine * Len2(out)) return true;
  return LWQ_Dot(in, out) < 0.0;
}

// A new node with the contents of n.
CNT_NODE* Clone(const CNT_NODE* n) {
  // SEG_assign keeps the destination's links, which are null in a fresh node, so the clone belongs
  // to no list and the caller owns it.
  CNT_NODE* c = SEG_new();
  SEG_assign(c, n);
  return c;
}

// a and b keep their old values, which is harmless because readers look at them by form; SEG_equal
// skips them for the same reason.
void MakeLine(CNT_NODE* n) { n->flags &= ~(CNT_KIND_MASK | CNT_FORM_MASK); }

// One half of a corner-form split from start s to end e: the line through s along ds and the
// line through l along de meet in X, which becomes the corner with the ratios of the handle
// points h1 on s -> X and h2 on e -> X; parallel lines make the half a line when s, h1, h2
// are collinear. False when it cannot be represented.
bool CornerHalf(CNT_NODE* n, LWQ_FPoint s, LWQ_FPoint ds, LWQ_FPoint l, LWQ_FPoint de, LWQ_FPoint e, LWQ_FPoint h1,
                LWQ_FPoint h2) {
  LWQ_FPoint x;
  if (LWQ_LineIntersect(s, ds, l, de, &x, nullptr)) {
    SEG_set_corner(n, x, LWQ_ProjectionParameter(h1, s, x), LWQ_ProjectionParameter(h2, e, x));
    return true;
  }
  // Both callers pass h2 as l, and e lies on that line too. With parallel directions, s, h1 and h2
  // being collinear therefore puts e on the same line, and the half really is straight.
  if (!LWQ_NearlyCollinear(s, h1, h2)) return false;
  MakeLine(n);
  return true;
}

// Previous and next node of a list, wrapping around the ends.
const CNT_NODE* Prev(const SGL* list, const CNT_NODE* n) {
  // Wraps to the last node even when the list is not circular, so callers must stop by themselves
  // when they come back to their starting node.
  return n->previous ? n->previous : static_cast<const CNT_NODE*>(list->last);
}
const CNT_NODE* Next(const SGL* list, const CNT_NODE* n) {
  return n->next ? n->next : static_cast<const CNT_NODE*>(list->first);
}

// The incoming and outgoing handle points of a node (for its ratio).
LWQ_FPoint IncomingHandle(const SGL* list, const CNT_NODE* node) {
  const CNT_NODE* x = node;
  for (;;) {
    // A node with a non-zero point type ends the search, the starting node included, and its own
    // point serves as the handle.
    if (PointType(x) != 0) return x->point;
    // The arriving curve is stored in x itself, so its last handle is b in explicit form, or the
    // corner a that the handle points to.
    if (Kind(x) == CNT_KIND_CURVE) {
      if (Form(x) == CNT_FORM_CORNER) return x->a;
      if (Form(x) == CNT_FORM_EXPLICIT) return x->b;
      return x->point;
    }
    const CNT_NODE* y = Prev(list, x);
    // Passing over line nodes may lead all the way round; returning to the starting node ends the
    // loop in a list made of lines alone.
    if (!y || y == node) return x->point;
    x = y;
  }
}
LWQ_FPoint OutgoingHandle(const SGL* list, const CNT_NODE* node) {
  const CNT_NODE* x = node;
  for (;;) {
    if (PointType(x) != 0) return x->point;
    const CNT_NODE* y = Next(list, x);
    if (!y || y == node) return x->point;
    // The segment leaving x is stored in the next node. Its a serves both forms: the first handle
    // in explicit form, the corner in corner form.
    if (Kind(y) == CNT_KIND_CURVE) return y->a;
    x = y;
  }
}

void BoxAdd(LWQ_FBox* box, LWQ_FPoint p) {
  box->xmin = std::min(box->xmin, p.x);
  box->xmax = std::max(box->xmax, p.x);
  box->ymin = std::min(box->ymin, p.y);
  box->ymax = std::max(box->ymax, p.y);
}

}  // namespace

// ---------------------------------------------------------------- nodes

CNT_NODE* SEG_new() {
  CNT_NODE* n = static_cast<CNT_NODE*>(KRN_calloc(sizeof(CNT_NODE)));
  n->flags = 0x103;
  return n;
}

void SEG_free(CNT_NODE** node) {
  if (!node || !*node) return;
  // The size must match the one given to KRN_calloc in SEG_new. The neighbours' links are not
  // touched, so a node has to be out of its list before it is freed.
  KRN_free(*node, sizeof(CNT_NODE));
  *node = nullptr;
}

CNT_NODE* SEG_copy(const CNT_NODE* node) { return Clone(node); }

void CNT_chain_nodes(SGL* list) {
  if (!list || !list->first) return;
  auto* first = static_cast<CNT_NODE*>(list->first);
  // The copy first: a failed allocation leaves the list as it was.
  CNT_NODE* closing = SEG_copy(first);
  // A ring A, B, C becomes the chain A, B, C, A', whose segments are AB, BC and CA'. The curve
  // data of CA' comes with the copy, since the first node stores the segment that arrives at it.
  SGL_open_ring(list);
  SGL_append(list, closing);
}

void SEG_assign(CNT_NODE* destination, const CNT_NODE* source) {
  // Saving the links around the whole-struct copy lets a node take new contents while it stays in
  // its list.
  CNT_NODE* previous = destination->previous;
  CNT_NODE* next = destination->next;
  *destination = *source;
  destination->previous = previous;
  destination->next = next;
}

void SEG_describe_pair(const CNT_NODE* previous, const CNT_NODE* node, CNT_SEGMENT* out) {
  // The first node of an open list has no arriving segment, so asking for its description is an
  // error here, whereas the tangent functions return zero for it.
  if (!previous) Raise(__LINE__, 4297);
  out->start_type = PointType(previous);
  out->end_type = PointType(node);
  const LWQ_FPoint start = previous->point;
  switch (Kind(node)) {
    case CNT_KIND_LINE:
      out->kind = 1;
      out->p[0] = start;
      out->p[1] = node->point;
      break;
    case CNT_KIND_CURVE:
      out->kind = 3;
      out->p[0] = start;
      out->p[1] = SEG_control1(previous, node);
      out->p[2] = SEG_control2(previous, node);
      out->p[3] = node->point;
      break;
    default:
      // The points are left unwritten for any other kind, so callers must check kind before
      // reading p.
      out->kind = 0;
      break;
  }
}

void SEG_describe(const CNT_NODE* node, CNT_SEGMENT* out) { SEG_describe_pair(node->previous, node, out); }

void SEG_describe_corners(const CNT_NODE* node, SEGD_CORNERS* out) {
  CNT_SEGMENT& s = out->segment;
  SEG_describe(node, &s);
  out->start_corner = out->end_corner = 0;
  if (s.kind == 3) {
    // A curve with both handles on the same end point is reduced to a line. Both corner flags are
    // set with it, so the tangent tests further down are skipped.
    const auto collapse = [&] {
      s.p[1] = s.p[3];
      s.kind = 1;
      out->start_corner = out->end_corner = 1;
    };
    if (Near(s.p[1], s.p[0])) {
      if (Near(s.p[2], s.p[0])) {
        collapse();
      } else {
        s.p[1] = s.p[0];
        out->start_corner = 1;
      }
    }
    // The kind is tested again because the block above may already have reduced the curve to a
    // line, whose p[2] no longer counts.
    if (s.kind == 3 && Near(s.p[2], s.p[3])) {
      if (Near(s.p[1], s.p[3]))
        collapse();
      else
        s.p[2] = s.p[3];
      out->end_corner = 1;
    }
  }
  const int k = LastIndex(s);
  // Tangents decide just the ends that a retracted handle has not already marked as corners.
  if (!out->start_corner) {
    const CNT_NODE* previous = node->previous;
    // When previous is itself the head of an open chain, its end tangent is zero and IsCorner
    // answers true.
    out->start_corner = !previous || IsCorner(SEG_end_tangent(previous), FirstDirection(s.p, k));
  }
  if (!out->end_corner) {
    const CNT_NODE* next = node->next;
    out->end_corner = !next || IsCorner(LastDirection(s.p, k), SEG_start_tangent(next));
  }
}

LWQ_FPoint SEG_control1(const CNT_NODE* previous, const CNT_NODE* node) {
  if (!previous) return node->point;
  switch (Form(node)) {
    case CNT_FORM_CORNER:
      // The handle is not stored but derived: start (0, 0), corner (6, 0) and ratio 0.5 give (3,
      // 0).
      return LWQ_PointLerp(previous->point, node->a, node->b.x);
    case CNT_FORM_EXPLICIT:
      return node->a;
    // Without a form the handles fall on the end points, so the curve runs straight from start to
    // end.
    case 0:
      return previous->point;
    default:
      return node->point;
  }
}

LWQ_FPoint SEG_control2(const CNT_NODE* /*previous*/, const CNT_NODE* node) {
  switch (Form(node)) {
    case CNT_FORM_CORNER:
      return LWQ_PointLerp(node->point, node->a, node->b.y);
    case CNT_FORM_EXPLICIT:
      return node->b;
    default:
      return node->point;
  }
}

LWQ_FPoint SEG_start_tangent(const CNT_NODE* node) {
  if (!node->previous) return {};
  CNT_SEGMENT s;
  SEG_describe(node, &s);
  if (s.kind != 1 && s.kind != 3) return {};
  return FirstDirection(s.p, LastIndex(s));
}

LWQ_FPoint SEG_end_tangent(const CNT_NODE* node) {
  if (!node->previous) return {};
  CNT_SEGMENT s;
  SEG_describe(node, &s);
  if (s.kind != 1 && s.kind != 3) return {};
  return LastDirection(s.p, LastIndex(s));
}

void SEG_make_curve(const CNT_NODE* previous, CNT_NODE* node) {
  if (Kind(node) != CNT_KIND_LINE) return;
  const LWQ_FPoint start = previous ? previous->point : node->point, end = node->point;
  node->flags = (node->flags & ~CNT_KIND_MASK) | CNT_KIND_CURVE;
  // Handle bits already set on the line select the explicit form and survive; without them the
  // corner form is used.
  if (node->flags & CNT_HANDLE_MASK) {
    node->flags = (node->flags & ~CNT_FORM_MASK) | CNT_FORM_EXPLICIT;
    node->a = LWQ_PointLerp(start, end, 1.0 / 3.0);
    node->b = LWQ_PointLerp(start, end, 2.0 / 3.0);
  } else {
    node->flags = (node->flags & ~0x78u) | CNT_FORM_CORNER;
    node->a = LWQ_PointMid(start, end);
    // Two thirds of the way to the midpoint is one third of the line, so both forms give the same
    // handles: on a line from 0 to 6 the corner is 3 and the handles are at 2 and 4.
    node->b = {0.6666667f, 0.6666667f};
  }
}

void SEG_set_explicit(CNT_NODE* node, LWQ_FPoint c1, LWQ_FPoint c2) {
  // Besides choosing the form, this sets the handle state to 1. A caller that wants to keep
  // another state must put it back afterwards, as SEG_split does.
  node->flags = (node->flags & ~0x64u) | 0x18u;
  node->a = c1;
  node->b = c2;
}

void SEG_set_corner(CNT_NODE* node, LWQ_FPoint corner, double r1, double r2) {
  // Clears the handle state to 0 along with the old form; the ratios are then narrowed to float.
  node->flags = (node->flags & ~0x78u) | 0x4u;
  node->a = corner;
  node->b = {static_cast<float>(r1), static_cast<float>(r2)};
}

void SEG_to_corner_form(const CNT_NODE* previous, CNT_NODE* node) {
  if (!previous || Kind(node) != CNT_KIND_CURVE || Form(node) != CNT_FORM_EXPLICIT) return;
  const LWQ_FPoint cp[4] = {previous->point, node->a, node->b, node->point};
  FSEGMENT s;
  // The node is written after both tests have passed, so a cubic that does not convert to a corner
  // curve keeps its explicit handles unchanged.
  if (!FSEG_from_cubic(&s, cp) || FSEG_kind(&s) != FSEG_CURVE) return;
  SEG_set_corner(node, s.p[1], s.t1, s.t2);
}

void SEG_copy_reversed(CNT_NODE* destination, const CNT_NODE* from) {
  const CNT_NODE copy = *from;  // the destination may be the source
  const CNT_NODE* source = &copy;
  // The destination keeps its point, point type and links; just the segment that arrives at it is
  // replaced.
  destination->flags = (destination->flags & ~kCurveData) | (source->flags & kCurveData);
  if (Form(source) == CNT_FORM_CORNER) {
    destination->a = source->a;
    // The corner is shared by both directions, while the ratios swap because start and end change
    // places.
    destination->b = {source->b.y, source->b.x};
  } else if (Form(source) == CNT_FORM_EXPLICIT) {
    destination->a = source->b;
    destination->b = source->a;
  }
}

int SEG_equal(const CNT_NODE* a, const CNT_NODE* b) {
  const std::uint32_t mask = kCurveData | CNT_POINT_MASK;
  if ((a->flags & mask) != (b->flags & mask)) return 0;
  if (!(a->point == b->point)) return 0;
  // For other forms a and b may hold leftovers from an earlier shape, so they are not compared.
  if (Form(a) == CNT_FORM_CORNER || Form(a) == CNT_FORM_EXPLICIT) {
    if (!(a->a == b->a) || !(a->b == b->b)) return 0;
  }
  return 1;
}

void SEG_transform(CNT_NODE* node, const LWQ_TMatrix* m) {
  LWQ_MatrixTransformPoint(m, &node->point);
  // Holds for rotation with uniform scale, such as a = d = 0, b = 1, c = -1, and fails for unequal
  // scales such as a = 2, d = 1 or for a mirror image.
  const bool similarity = m->a == m->d && m->b == -m->c;
  // Handle state 2 does not survive a matrix that distorts angles or lengths unevenly; it drops to
  // 0 for the corner form and to 1 otherwise.
  if (HandleState(node) == 2 && !similarity) {
    const std::uint32_t state = Form(node) == CNT_FORM_CORNER ? 0u : 1u;
    node->flags = (node->flags & ~CNT_HANDLE_MASK) | (state << 4);
  }
  if (Form(node) == CNT_FORM_CORNER) {
    // The ratios in b need no change, because an affine map keeps the proportions along a line.
    LWQ_MatrixTransformPoint(m, &node->a);
  } else if (Form(node) == CNT_FORM_EXPLICIT) {
    LWQ_MatrixTransformPoint(m, &node->a);
    LWQ_MatrixTransformPoint(m, &node->b);
  }
}

int SEG_split(const CNT_NODE* node, double t, CNT_NODE** first, CNT_NODE** second) {
  const CNT_NODE* previous = node->previous;
  if (!previous) return 0;
  const LWQ_FPoint b = previous->point, c = node->point;
  // A curve node without one of the two handle forms is split like a line.
  const bool curve = Kind(node) == CNT_KIND_CURVE && (Form(node) == CNT_FORM_CORNER || Form(node) == CNT_FORM_EXPLICIT);
  CNT_NODE* f = Clone(node);
  CNT_NODE* s = Clone(node);
  f->previous = f->next = s->previous = s->next = nullptr;
  // The new join gets point type 1, while the second half keeps the type of the original node, as
  // it ends at the same point.
  SetPointType(f, 1);
  if (!curve) {
    f->point = LWQ_PointLerp(b, c, t);
  } else {
    const LWQ_FPoint c1 = SEG_control1(previous, node), c2 = SEG_control2(previous, node);
    // De Casteljau's construction: the halves have the control points b, p, u, m and m, w, r, c,
    // and they meet at m.
    const LWQ_FPoint p = LWQ_PointLerp(b, c1, t), q = LWQ_PointLerp(c1, c2, t), r = LWQ_PointLerp(c2, c, t);
    const LWQ_FPoint u = LWQ_PointLerp(p, q, t), w = LWQ_PointLerp(q, r, t);
    const LWQ_FPoint m = LWQ_PointLerp(u, w, t);
    f->point = m;
    if (Form(node) == CNT_FORM_EXPLICIT) {
      SEG_set_explicit(f, p, u);
      SEG_set_explicit(s, w, r);
    } else {
      const LWQ_FPoint k = node->a;
      // Each half needs its own corner. With b (0, 0), corner (6, 0), c (6, 6), both ratios 0.5
      // and t = 0.5, u is (3, 0.75) and m is (4.125, 1.875); the line through them meets the first
      // leg at (2.25, 0), giving the first half the ratios 2/3 and 0.6.
      if (!CornerHalf(f, b, Vec(b, k), u, Vec(u, m), m, p, u) || !CornerHalf(s, m, Vec(m, w), r, Vec(k, c), c, w, r)) {
        SEG_free(&f);
        SEG_free(&s);
        return 0;
      }
    }
  }
  const std::uint32_t handles = node->flags & CNT_HANDLE_MASK;
  // The form setters have overwritten the handle state, so both halves get the original one back.
  f->flags = (f->flags & ~CNT_HANDLE_MASK) | handles;
  s->flags = (s->flags & ~CNT_HANDLE_MASK) | handles;
  *first = f;
  *second = s;
  return 1;
}

// ---------------------------------------------------------------- descriptors

LWQ_FBox* SEGD_box(LWQ_FBox* out, const CNT_SEGMENT* segment) {
  if (segment->kind == 3) {
    LWQ_TPoint cp[4];
    // Widened to double so that the box is computed in higher precision than the stored floats.
    Cubic(segment, cp);
    *out = LWQ_BezierTightBox(cp);
    return out;
  }
  LWQ_FBox box;
  BoxAdd(&box, segment->p[0]);
  BoxAdd(&box, segment->p[1]);
  *out = box;
  return out;
}

void SEGD_nearest(const CNT_SEGMENT* segment, LWQ_FPoint q, double* t, double* distance2) {
  if (segment->kind == 3) {
    LWQ_TPoint cp[4];
    Cubic(segment, cp);
    double param = 0.0;
    const double d2 = LWQ_BezierNearest(cp, ToD(q), &param);
    if (t) *t = param;
    if (distance2) *distance2 = d2;
    return;
  }
  const LWQ_FPoint d = Vec(segment->p[0], segment->p[1]), v = Vec(segment->p[0], q);
  const double param = LWQ_VectorProjection(d, v);
  // The vector from q to the point at param. For a line from (0, 0) to (10, 0) and q (4, 3), param
  // is 0.4 and the squared distance is 9.
  const double dx = d.x * param - v.x, dy = d.y * param - v.y;
  if (t) *t = param;
  if (distance2) *distance2 = dx * dx + dy * dy;
}

void SEGD_split(const CNT_SEGMENT* segment, double t, CNT_SEGMENT* first, CNT_SEGMENT* second) {
  const CNT_SEGMENT s = *segment;  // first or second may alias the segment
  *first = s;
  *second = s;
  if (s.kind == 3) {
    LWQ_TPoint cp[4], left[4], right[4];
    Cubic(&s, cp);
    LWQ_BezierSplit(cp, t, left, right);
    // The outer end points are left out of the loops or copied from s, so the start of first and
    // the end of second keep their exact original values.
    for (int i = 1; i < 4; ++i) first->p[i] = ToF(left[i]);
    for (int i = 0; i < 3; ++i) second->p[i] = ToF(right[i]);
    // Using one rounded point for both parts keeps the join free of a gap.
    second->p[0] = first->p[3];
  } else {
    const LWQ_FPoint m = LWQ_PointLerp(s.p[0], s.p[1], t);
    first->p[1] = m;
    second->p[0] = m;
  }
  first->end_type = 0;
  second->start_type = 0;
}

// ---------------------------------------------------------------- segment lists

void SEGL_reverse(SGL* list) {
  if (!list || !list->first) return;
  // The first node is overwritten in the first pass, yet its segment is needed for the last node,
  // so it is saved beforehand.
  CNT_NODE* keep = Clone(static_cast<CNT_NODE*>(list->first));
  CNT_NODE* n = static_cast<CNT_NODE*>(list->first);
  for (int i = 0, count = SGL_count(list); i < count; ++i) {
    const CNT_NODE* successor = n == list->last ? keep : n->next;
    CNT_NODE* following = n->next;
    // After reversal the segment that used to leave n is the one that arrives at it, and that one
    // is stored in the successor. In a ring A, B, C, A takes AB, B takes BC and C takes CA, each
    // turned round.
    SEG_copy_reversed(n, successor);
    n = following;
  }
  SEG_free(&keep);
  // The links are reversed last because the loop above relies on the old order to find each
  // successor.
  SGL_reverse(list);
}

int SEGL_equal(const SGL* a, const SGL* b) {
  // Comparing the counts first lets the loop step through both lists together. Nodes are matched
  // from the first one on, so two equal rings that start at different nodes are not equal here.
  if ((a->circular != 0) != (b->circular != 0) || SGL_count(a) != SGL_count(b)) return 0;
  const CNT_NODE* x = static_cast<const CNT_NODE*>(a->first);
  const CNT_NODE* y = static_cast<const CNT_NODE*>(b->first);
  for (int i = 0, n = SGL_count(a); i < n; ++i, x = x->next, y = y->next)
    if (!SEG_equal(x, y)) return 0;
  return 1;
}

LWQ_FBox* SEGL_control_box(LWQ_FBox* out, const SGL* list) {
  LWQ_FBox box;
  const CNT_NODE* n = static_cast<const CNT_NODE*>(list->first);
  for (int i = 0, count = SGL_count(list); i < count; ++i, n = n->next) {
    BoxAdd(&box, n->point);
    // The first node of an open list may carry curve data, but no segment arrives at it, so that
    // data must not enlarge the box.
    if (Kind(n) != CNT_KIND_CURVE || (i == 0 && !list->circular)) continue;
    if (Form(n) == CNT_FORM_CORNER) {
      // The corner lies at or beyond the handles for ratios up to 1, so this box can be larger
      // than the tight one.
      BoxAdd(&box, n->a);
    } else if (Form(n) == CNT_FORM_EXPLICIT) {
      BoxAdd(&box, n->a);
      BoxAdd(&box, n->b);
    }
  }
  *out = box;
  return out;
}

LWQ_FBox* SEGL_tight_box_rotated(LWQ_FBox* out, OBJ* contour, double angle) {
  LWQ_TMatrix m;
  // Turning the contour by the negative angle makes the box axes parallel to the coordinate axes;
  // the result stays in that turned frame.
  LWQ_MatrixRotate(&m, -angle);
  LWQ_FBox box;
  CNT_SEG_ITER it;
  CNT_seg_iter_init(&it, contour);
  LWQ_FPoint p;
  if (CNT_seg_iter_point(&it, &p)) {
    LWQ_MatrixTransformPoint(&m, &p);
    BoxAdd(&box, p);
  }
  CNT_SEGMENT s;
  while (CNT_seg_iter_next(&it, &s)) {
    // Transforming the control points transforms the whole cubic, so the tight box can be taken
    // afterwards. Only the points in use for the kind are touched.
    for (int i = 0; i <= LastIndex(s); ++i) LWQ_MatrixTransformPoint(&m, &s.p[i]);
    LWQ_FBox piece;
    SEGD_box(&piece, &s);
    LWQ_BoxUnion(&box, &box, &piece);
  }
  *out = box;
  return out;
}

void SEGL_walk(OBJ* contour, SEGL_point_fn start, SEGL_point_fn line, SEGL_curve_fn curve, void* data) {
  CNT_SEG_ITER it;
  CNT_seg_iter_init(&it, contour);
  LWQ_FPoint p;
  // Without a starting point no callback is called at all.
  if (!CNT_seg_iter_point(&it, &p)) return;
  if (start) start(p, data);
  CNT_SEGMENT s;
  while (CNT_seg_iter_next(&it, &s)) {
    if (s.kind == 3) {
      // A curve callback gets all four points, its start included, whereas a line callback gets
      // just the end point, so a line's start is the end of the step before.
      if (curve) curve(s.p, data);
    } else if (line) {
      line(s.p[1], data);
    }
  }
}

void SEGL_transform(SGL* list, const LWQ_TMatrix* m) {
  CNT_NODE* n = static_cast<CNT_NODE*>(list->first);
  for (int i = 0, count = SGL_count(list); i < count; ++i, n = n->next) SEG_transform(n, m);
}

double SEGL_node_ratio(const SGL* list, const CNT_NODE* node) {
  // Counterpart of SEGL_set_node_by_ratio: a ratio read before the handles move can be used
  // afterwards to put the node back in the same proportion between them.
  return LWQ_ProjectionParameter(node->point, IncomingHandle(list, node), OutgoingHandle(list, node));
}

void SEGL_set_node_by_ratio(const SGL* list, CNT_NODE* node, double s) {
  // With handles at (0, 0) and (8, 0), s = 0.25 gives (2, 0). A node with a non-zero point type
  // stays where it is, since both handles are then its own point.
  node->point = LWQ_PointLerp(IncomingHandle(list, node), OutgoingHandle(list, node), s);
}

// ---------------------------------------------------------------- point vectors

void VEC_transform(OBJ* contour, const LWQ_TMatrix* m) {
  NCNT* c = CNT_of(contour);
  for (int i = 0; i < c->count; ++i) LWQ_MatrixTransformPoint(m, &c->points[i]);
}

LWQ_FBox* VEC_box(LWQ_FBox* out, OBJ* contour) {
  const NCNT* c = CNT_of(contour);
  LWQ_FBox box;
  for (int i = 0; i < c->count; ++i) BoxAdd(&box, c->points[i]);
  *out = box;
  return out;
}

LWQ_FBox* VEC_box_rotated(LWQ_FBox* out, OBJ* contour, double angle) {
  const NCNT* c = CNT_of(contour);
  LWQ_TMatrix m;
  LWQ_MatrixRotate(&m, -angle);
  LWQ_FBox box;
  for (int i = 0; i < c->count; ++i) {
    // Works on a copy, so the contour's own points stay unturned.
    LWQ_FPoint p = c->points[i];
    LWQ_MatrixTransformPoint(&m, &p);
    BoxAdd(&box, p);
  }
  *out = box;
  return out;
}

int VEC_hit(OBJ* contour, LWQ_FPoint q, double r, int* index, double* t) {
  const NCNT* c = CNT_of(contour);
  const auto edge = [&](LWQ_FPoint a, LWQ_FPoint b, int i) {
    const LWQ_FPoint d = Vec(a, b), v = Vec(a, q);
    const double dd = Len2(d);
    // An edge of practically no length is treated as its start point, which avoids a division by
    // zero.
    const double s = dd < 1e-30 ? 0.0 : LWQ_Dot(v, d) / dd;
    if (!(s >= 0.0 && s <= 1.0)) return false;
    const double dx = a.x + s * d.x - q.x, dy = a.y + s * d.y - q.y;
    // The comparison is strict, so a radius of 0 hits nothing. For an edge from (0, 0) to (10, 0),
    // q (4, 1) and r 2, s is 0.4 and 1 < 4 is a hit.
    if (!(dx * dx + dy * dy < r * r)) return false;
    if (index) *index = i;
    if (t) *t = s;
    return true;
  };
  // Edges are tried in order and the first one within reach is returned, even if a later one is
  // nearer.
  for (int i = 1; i < c->count; ++i)
    if (edge(c->points[i - 1], c->points[i], i)) return 1;
  // The closing edge reports index 0, which is free because the edge ending at point i has index
  // i, starting from 1.
  if (c->closed && c->count > 1 && edge(c->points[c->count - 1], c->points[0], 0)) return 1;
  return 0;
}

// ---------------------------------------------------------------- offset ratio

double SEG_offset_ratio(LWQ_TPoint a, LWQ_TPoint b, LWQ_TPoint c, LWQ_TPoint d, double x, LWQ_FPoint* point) {
  const double cax = c.x - a.x, cay = c.y - a.y;
  const double length = std::hypot(cax, cay);
  // No direction from a to c exists here, so the ratio is 1 and the output point is left
  // unwritten.
  if (length < 1e-30) return 1.0;
  // v points from a towards c with length |x|, so the sign of x has no effect.
  const double vx = cax * std::fabs(x) / length, vy = cay * std::fabs(x) / length;
  if (point) *point = ToF(LWQ_TPoint{a.x + vx, a.y + vy});
  const auto cross = [](double ux, double uy, double wx, double wy) { return ux * wy - uy * wx; };
  // A cubic from b to d with corner c and equal ratios r passes its middle at (b + d) / 2 + 3r / 8
  // * (2c - b - d). Setting that equal to a + v gives k = r * (2c - b - d), and the cross product
  // with d - c then leaves r = num / den.
  const double kx = 4.0 / 3.0 * (2 * (a.x + vx) - b.x - d.x), ky = 4.0 / 3.0 * (2 * (a.y + vy) - b.y - d.y);
  const double den = cross(c.x - b.x, c.y - b.y, d.x - c.x, d.y - c.y);
  const double num = cross(kx, ky, d.x - c.x, d.y - c.y);
  // Different signs would give a negative ratio, so the result is held at 0; the next test holds
  // it at 1 from above.
  if (num * den <= 0.0) return 0.0;
  if (std::fabs(num) >= std::fabs(den) || std::fabs(den) < 1e-30) return 1.0;
  // For a quarter circle with a (0, 0), b (1, 0), c (1, 1), d (0, 1) and x = 1, den is 1 and num
  // about 0.5523, the usual handle ratio for a quarter arc.
  return num / den;
}
