// Contours fed to others: the point iterator (edit points, curves as corner-form pieces), the
// device-mapped walk, the contour engine (stroke pipeline), the scan converter's snapping sink
// and the renderer's path sink.
#include <algorithm>
#include <cmath>
#include <utility>

#include "ZADaduBase/LWQContour.h"
#include "ZADaduBase/LWQRaise.h"
#include "containers/darray.h"
#include "containers/sgenlist.h"
#include "tools/contour.h"
#include "model/objbox.h"
#include "tools/rendercontext.h"

namespace {

constexpr double kTolerance = 0.001;

// The renderer's feed and the sink a snapped contour goes to: one per render context (the
// calling thread's render).
struct Feed {
  const CNT_RENDER_FEED* feed = nullptr;
  const CNT_PATH_SINK* snap = nullptr;
};
Feed& Ctx() { return RENDER_context_part<Feed>(kRENDER_PartContourFeed); }

CNT_NODE* First(const NCNT* c) { return c->segments ? static_cast<CNT_NODE*>(c->segments->first) : nullptr; }
CNT_NODE* Last(const NCNT* c) { return c->segments ? static_cast<CNT_NODE*>(c->segments->last) : nullptr; }
int PointType(const CNT_NODE* n) { return static_cast<int>((n->flags & CNT_POINT_MASK) >> CNT_POINT_SHIFT); }

bool Near(LWQ_FPoint a, LWQ_FPoint b) {
  return std::fabs(static_cast<double>(a.x) - b.x) <= kTolerance &&
         std::fabs(static_cast<double>(a.y) - b.y) <= kTolerance;
}

double Cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

struct DPoint {
  double x, y;
};
DPoint D(LWQ_FPoint p) { return DPoint{p.x, p.y}; }
LWQ_FPoint F(DPoint p) { return LWQ_FPoint{static_cast<float>(p.x), static_cast<float>(p.y)}; }
DPoint Lerp(DPoint a, DPoint b, double t) { return DPoint{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// One cubic as a corner-form piece: the corner is where the end tangents meet, ahead of both
// ends; the ratios place the controls on the way to it. 0 when the tangents do not meet so.
bool CornerPiece(const DPoint q[4], CNT_EDIT_POINT* e) {
  const DPoint p0 = q[0], p3 = q[3];
  DPoint d0{q[1].x - p0.x, q[1].y - p0.y}, d3{q[2].x - p3.x, q[2].y - p3.y};
  const bool first = std::hypot(d0.x, d0.y) > 1e-9, second = std::hypot(d3.x, d3.y) > 1e-9;
  if (!first) d0 = DPoint{q[2].x - p0.x, q[2].y - p0.y};
  if (!second) d3 = DPoint{q[1].x - p3.x, q[1].y - p3.y};
  const double den = Cross(d0.x, d0.y, d3.x, d3.y);
  if (std::fabs(den) < 1e-12) return false;
  const DPoint w{p3.x - p0.x, p3.y - p0.y};
  const double s = Cross(w.x, w.y, d3.x, d3.y) / den, u = Cross(w.x, w.y, d0.x, d0.y) / den;
  if (!(s > 0) || !(u > 0)) return false;
  const DPoint corner{p0.x + s * d0.x, p0.y + s * d0.y};
  e->previous = F(p0);
  e->point = F(corner);
  e->end = F(p3);
  e->flags = CNT_EP_CURVE;
  // With d0 = c1 - p0, c1 = p0 + (1/s)(corner - p0); a dropped handle has ratio 0.
  e->r1 = first ? static_cast<float>(1.0 / s) : 0.0f;
  e->r2 = second ? static_cast<float>(1.0 / u) : 0.0f;
  return true;
}

// de Casteljau: the part of the cubic between parameters a < b.
void SubCubic(const DPoint q[4], double a, double b, DPoint out[4]) {
  auto split = [](const DPoint in[4], double t, DPoint left[4], DPoint right[4]) {
    const DPoint p01 = Lerp(in[0], in[1], t), p12 = Lerp(in[1], in[2], t), p23 = Lerp(in[2], in[3], t);
    const DPoint p012 = Lerp(p01, p12, t), p123 = Lerp(p12, p23, t), m = Lerp(p012, p123, t);
    if (left) {
      left[0] = in[0], left[1] = p01, left[2] = p012, left[3] = m;
    }
    if (right) {
      right[0] = m, right[1] = p123, right[2] = p23, right[3] = in[3];
    }
  };
  DPoint left[4];
  split(q, b, left, nullptr);
  if (a <= 0) {
    std::copy(left, left + 4, out);
    return;
  }
  split(left, a / b, nullptr, out);
}

// The cubic as one to three corner-form pieces: cut at its inflections (each piece then turns
// one way), and a piece whose end tangents do not meet ahead of both ends (a turn of half a
// circle or more) halved while there is room for another piece. A piece left over (a loop
// beside two inflections) gets the midpoint of its controls as the corner: the one
// approximation made here.
int CubicPieces(const DPoint q[4], CNT_EDIT_POINT out[3]) {
  const DPoint A{q[1].x - q[0].x, q[1].y - q[0].y};
  const DPoint B{q[2].x - 2 * q[1].x + q[0].x, q[2].y - 2 * q[1].y + q[0].y};
  const DPoint C{q[3].x - 3 * q[2].x + 3 * q[1].x - q[0].x, q[3].y - 3 * q[2].y + 3 * q[1].y - q[0].y};
  // cross(B'(t), B''(t)) is proportional to a + b t + c t^2.
  const double a = Cross(A.x, A.y, B.x, B.y), b = Cross(A.x, A.y, C.x, C.y), c = Cross(B.x, B.y, C.x, C.y);
  double cuts[2];
  int n = 0;
  auto add = [&](double t) {
    if (t > 1e-6 && t < 1 - 1e-6 && n < 2) cuts[n++] = t;
  };
  if (std::fabs(c) > 1e-12) {
    const double disc = b * b - 4 * a * c;
    if (disc >= 0) {
      const double r = std::sqrt(disc);
      add((-b - r) / (2 * c));
      add((-b + r) / (2 * c));
    }
  } else if (std::fabs(b) > 1e-12) {
    add(-a / b);
  }
  if (n == 2 && cuts[1] < cuts[0]) std::swap(cuts[0], cuts[1]);
  // Parameter ranges of the pieces, at most three.
  double from[3], to[3];
  int k = 0;
  double start = 0;
  for (int i = 0; i < n; ++i)
    if (cuts[i] - start > 1e-6) {
      from[k] = start, to[k] = cuts[i], ++k;
      start = cuts[i];
    }
  from[k] = start, to[k] = 1, ++k;
  for (int i = 0; i < k && k < 3;) {
    DPoint part[4];
    SubCubic(q, from[i], to[i], part);
    CNT_EDIT_POINT probe;
    if (CornerPiece(part, &probe)) {
      ++i;
      continue;
    }
    // Halve the piece: the ranges after it move up by one.
    for (int j = k; j > i + 1; --j) from[j] = from[j - 1], to[j] = to[j - 1];
    const double mid = (from[i] + to[i]) / 2;
    from[i + 1] = mid, to[i + 1] = to[i];
    to[i] = mid;
    ++k;
  }
  for (int i = 0; i < k; ++i) {
    DPoint part[4];
    SubCubic(q, from[i], to[i], part);
    CNT_EDIT_POINT& e = out[i];
    if (!CornerPiece(part, &e)) {
      e.previous = F(part[0]);
      e.point = F(Lerp(part[1], part[2], 0.5));
      e.end = F(part[3]);
      e.flags = CNT_EP_CURVE;
      e.r1 = e.r2 = 2.0f / 3.0f;
    }
  }
  return k;
}

// Fills the iterator's pieces for the curve node n starting at s.
void CurveNode(CNT_POINT_ITER* it, const CNT_NODE* n, LWQ_FPoint s) {
  const bool corner = (n->flags & CNT_FORM_MASK) == CNT_FORM_CORNER;
  const bool smooth = PointType(n) == 0;
  LWQ_FPoint c1, c2;
  if (corner) {
    c1 = LWQ_PointLerp(s, n->a, n->b.x);
    c2 = LWQ_PointLerp(n->point, n->a, n->b.y);
  } else {
    c1 = n->a;
    c2 = n->b;
  }
  bool dropFirst = false, dropSecond = false;
  if (it->clean_handles) {
    dropFirst = Near(c1, s);
    dropSecond = Near(c2, n->point);
  }
  it->piece = 0;
  if (dropFirst && dropSecond) {
    // Both handles gone: the curve is a line.
    CNT_EDIT_POINT& e = it->pieces[0];
    e = CNT_EDIT_POINT{s, n->point, n->point, CNT_EP_FIRST_DROPPED | CNT_EP_SECOND_DROPPED, 0, 0};
    if (smooth) e.flags |= CNT_EP_LINE_SMOOTH;
    it->count = 1;
    return;
  }
  if (corner) {
    CNT_EDIT_POINT& e = it->pieces[0];
    e = CNT_EDIT_POINT{s, n->a, n->point, CNT_EP_CURVE, dropFirst ? 0.0f : n->b.x, dropSecond ? 0.0f : n->b.y};
    it->count = 1;
  } else {
    const DPoint q[4] = {D(s), D(dropFirst ? s : c1), D(dropSecond ? n->point : c2), D(n->point)};
    it->count = CubicPieces(q, it->pieces);
    // The pieces join with one tangent.
    for (int i = 0; i + 1 < it->count; ++i) it->pieces[i].flags |= CNT_EP_CURVE_SMOOTH;
    // The pieces' end points are the node's own ones, exactly.
    it->pieces[0].previous = s;
    it->pieces[it->count - 1].end = n->point;
  }
  if (dropFirst) it->pieces[0].flags |= CNT_EP_FIRST_DROPPED;
  if (dropSecond) it->pieces[it->count - 1].flags |= CNT_EP_SECOND_DROPPED;
  if (smooth) it->pieces[it->count - 1].flags |= CNT_EP_CURVE_SMOOTH;
}

LWQ_TMatrix DeviceMatrix() {
  const CNT_RENDER_FEED* f = Ctx().feed;
  return f ? f->device : LWQ_TMatrix{};
}

// The renderer's device mapping: identity, axis-aligned scale plus offset, or full affine.
LWQ_FPoint Map(const CNT_RENDER_FEED* f, LWQ_FPoint p) {
  const LWQ_TMatrix& m = f->device;
  if (f->mapping == 0) return p;
  if (f->mapping == 1) return LWQ_FPoint{static_cast<float>(m.tx + m.a * p.x), static_cast<float>(m.ty + m.d * p.y)};
  LWQ_MatrixTransformPoint(&m, &p);
  return p;
}

// The engine's callbacks take floats; the walks give doubles.
void EngineMove(double x, double y) { LWQ_ContourMoveTo(static_cast<float>(x), static_cast<float>(y)); }
void EngineLine(double x, double y) { LWQ_ContourLineTo(static_cast<float>(x), static_cast<float>(y)); }
void EngineCurve(double x1, double y1, double x2, double y2, double x3, double y3) {
  LWQ_ContourCurveTo(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2), static_cast<float>(y2),
                     static_cast<float>(x3), static_cast<float>(y3));
}
void EngineWidth(double w) { LWQ_ContourSetWidthScaled(w); }
void EngineEnd(OBJ* c) {
  if (CNT_is_closed(c))
    LWQ_ContourClose();
  else
    LWQ_ContourEndOpen();
}

// The snapping sink of the scan converter, reached through plain walk callbacks.
void SnapMove(double x, double y) {
  const CNT_PATH_SINK* k = Ctx().snap;
  k->move(k->data, static_cast<float>(x), static_cast<float>(y));
}
void SnapLine(double x, double y) {
  const CNT_PATH_SINK* k = Ctx().snap;
  k->line(k->data, static_cast<float>(x), static_cast<float>(y));
}
void SnapCurve(double x1, double y1, double x2, double y2, double x3, double y3) {
  const CNT_PATH_SINK* k = Ctx().snap;
  k->curve(k->data, static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2), static_cast<float>(y2),
           static_cast<float>(x3), static_cast<float>(y3));
}

}  // namespace

void CNT_point_iter_init(CNT_POINT_ITER* it, OBJ* o) {
  NCNT* c = CNT_of(o);
  *it = CNT_POINT_ITER{};
  it->clean_handles = 1;
  if (c->form & 1) {
    it->form = 1;
    if (!c->points || c->count < 2) return;
    it->last = c->points + c->count - 1;
    it->current = c->closed ? *it->last : c->points[0];
    it->next = c->closed ? c->points : c->points + 1;
    it->valid = 1;
    return;
  }
  it->form = 0;
  if (CNT_is_empty(o)) return;
  const bool closed = c->segments->circular != 0;
  CNT_NODE* start = closed ? Last(c) : First(c);
  it->current = start->point;
  it->previous = start;
  it->node = closed ? First(c) : (start == Last(c) ? nullptr : start->next);
  it->end_node = Last(c);
  it->valid = 1;
}

int CNT_point_iter_next(CNT_POINT_ITER* it, CNT_EDIT_POINT* out) {
  if (!it->valid) return 0;
  if (it->form == 1) {
    if (it->next > it->last) {
      it->valid = 0;
      return 0;
    }
    *out = CNT_EDIT_POINT{it->current, *it->next, *it->next, 0, 0, 0};
    it->current = *it->next;
    ++it->next;
    return 1;
  }
  if (it->piece < it->count) {
    *out = it->pieces[it->piece++];
    if (it->piece == it->count) {
      it->current = it->node->point;
      it->previous = it->node;
      it->node = it->node == it->end_node ? nullptr : it->node->next;
      it->piece = it->count = 0;
    }
    return 1;
  }
  CNT_NODE* n = it->node;
  if (!n) {
    it->valid = 0;
    return 0;
  }
  if ((n->flags & CNT_KIND_MASK) == CNT_KIND_CURVE) {
    CurveNode(it, n, it->current);
    return CNT_point_iter_next(it, out);
  }
  *out = CNT_EDIT_POINT{it->current, n->point, n->point, PointType(n) == 0 ? CNT_EP_LINE_SMOOTH : 0, 0, 0};
  it->current = n->point;
  it->previous = n;
  it->node = n == it->end_node ? nullptr : n->next;
  return 1;
}

void CNT_walk_device(OBJ* o, CNT_moveto_fn moveto, CNT_lineto_fn lineto, CNT_curveto_fn curveto) {
  const LWQ_TMatrix m = DeviceMatrix();
  CNT_walk_matrix(o, moveto, lineto, curveto, &m);
}

const CNT_RENDER_FEED* CNT_set_render_feed(const CNT_RENDER_FEED* feed) {
  const CNT_RENDER_FEED* old = Ctx().feed;
  Ctx().feed = feed;
  return old;
}
const CNT_RENDER_FEED* CNT_render_feed() { return Ctx().feed; }

void CNT_feed_engine(OBJ* o) {
  CNT_walk(o, &EngineMove, &EngineLine, &EngineCurve, &EngineWidth);
  EngineEnd(o);
}

void CNT_feed_engine_device(OBJ* o) {
  CNT_walk_device(o, &EngineMove, &EngineLine, &EngineCurve);
  EngineEnd(o);
}

void CNT_feed_engine_matrix(OBJ* o, const LWQ_TMatrix* m) {
  CNT_walk_matrix(o, &EngineMove, &EngineLine, &EngineCurve, m);
  EngineEnd(o);
}

void CNT_feed_scan_snapped(OBJ* o) {
  Feed& c = Ctx();
  if (!c.feed || !CNT_is_closed(o) || !c.feed->snap.move) return;
  c.snap = &c.feed->snap;
  CNT_walk_device(o, &SnapMove, &SnapLine, &SnapCurve);
  if (c.snap->close) c.snap->close(c.snap->data);
  c.snap = nullptr;
}

void CNT_output_path(OBJ* o, int option, int keep_order) {
  const CNT_RENDER_FEED* f = Ctx().feed;
  if (!f || !f->path.move) return;
  const bool closed = CNT_is_closed(o) != 0;
  // Open paths are never filled: they go out only while the renderer strokes.
  if (!closed && !f->stroking) return;
  if (!option && !f->no_clip && f->visible) {
    LWQ_FBox box;
    BOX_get_tight_bbox(&box, o);
    const int level = f->visible(f->data, &box);
    if (level == 0) return;
    if (f->set_scan_level) f->set_scan_level(f->data, level - 1);
  }
  const CNT_PATH_SINK& s = f->path;
  auto finish = [&] {
    if (closed) {
      if (s.close) s.close(s.data);
    } else if (s.end_open) {
      s.end_open(s.data);
    }
  };
  NCNT* c = CNT_of(o);
  if (c->form & 1) {
    const int n = c->count;
    if (n == 0) return;
    const DA* w = c->side_arrays ? c->side_arrays->widths : nullptr;
    const int e = w ? DA_count(w) : 0;
    const double* wv = e ? static_cast<const double*>(DA_data(w)) : nullptr;
    // The width of point i; a closed contour's start point takes the last width, as in the walk.
    auto width = [&](int i) {
      if (!f->set_width || e == 0) return;
      if (closed && i == n - 1)
        f->set_width(f->data, wv[e - 1]);
      else if (i < e)
        f->set_width(f->data, wv[i]);
    };
    auto emit = [&](int i, bool first) {
      width(i);
      const LWQ_FPoint p = Map(f, c->points[i]);
      (first ? s.move : s.line)(s.data, p.x, p.y);
    };
    const bool forward = keep_order || !(c->points[0].x < c->points[n - 1].x);
    if (forward) {
      if (closed) {
        emit(n - 1, true);
        for (int i = 0; i < n - 1; ++i) emit(i, false);
      } else {
        for (int i = 0; i < n; ++i) emit(i, i == 0);
      }
    } else {
      for (int i = n - 1; i >= 0; --i) emit(i, i == n - 1);
    }
    finish();
    return;
  }
  CNT_SEG_ITER it;
  CNT_seg_iter_init(&it, o);
  LWQ_FPoint p;
  if (!CNT_seg_iter_point(&it, &p)) return;
  p = Map(f, p);
  s.move(s.data, p.x, p.y);
  CNT_SEGMENT g;
  while (CNT_seg_iter_next(&it, &g)) {
    if (g.kind == 3) {
      const LWQ_FPoint a = Map(f, g.p[1]), b = Map(f, g.p[2]), d = Map(f, g.p[3]);
      if (s.curve) s.curve(s.data, a.x, a.y, b.x, b.y, d.x, d.y);
    } else {
      const LWQ_FPoint a = Map(f, g.p[1]);
      s.line(s.data, a.x, a.y);
    }
  }
  finish();
}
