// Text on a path (see txtcurv.h).
#include "geometry/txtcurv.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "model/cntobj.h"
#include "model/objbox.h"
#include "model/object.h"
#include "model/superclass.h"
#include "tools/cntools.h"
#include "tools/contour.h"

namespace {

constexpr double kFlatness = 0.01;
constexpr double kDefaultResolution = 7200;

// The contour the text runs along: the path itself, or a contour object's first contour.
OBJ* PathContour(OBJ* path) {
  if (!path) return nullptr;
  if (OBJ_is_contour(path)) return path;
  if (!OBJ_is_cntobj(path)) return nullptr;
  OBJ_ITER it{};
  OBJ* c = nullptr;
  CNTOBJ_contour_iter_first(&it, path);
  return CNTOBJ_contour_iter_next(&it, &c) ? c : nullptr;
}

// The unit vector of (x, y); when it has no length, the vector with its components exchanged.
void Normalise(float n[2], double x, double y) {
  const double l = std::hypot(x, y);
  if (l > 0) {
    n[0] = static_cast<float>(x / l);
    n[1] = static_cast<float>(y / l);
  } else {
    const float t = n[0];
    n[0] = n[1];
    n[1] = t;
  }
}

TXTCURV_POINT* NewNode(float x, float y) {
  auto* n = new TXTCURV_POINT{};
  n->x = x;
  n->y = y;
  return n;
}

double Resolution(const TXTCURV_PATH* p) { return p->resolution > 0 ? p->resolution : kDefaultResolution; }

// Millimetres to whole text units, truncated. Points are floats: 25.4 mm is stored a little
// below it, and a length that is a whole number of units within the precision of its points
// counts as that number.
double Units(double mm, double resolution) {
  const double u = resolution * mm / 25.4;
  return std::trunc(u + 1e-6 * std::max(1.0, std::fabs(u)));
}

// The arc length at which the segment from a ends (the closing segment ends at the total).
double EndArc(const TXTCURV_PATH* p, const TXTCURV_POINT* a) { return a->next == p->points ? p->total : a->next->arc; }

struct Located {
  TXTCURV_POINT* node = nullptr;  // the segment's start node
  double s = 0;                   // the arc length, brought into the closed path's range
  double x = 0, y = 0;
  float normal[2] = {0, 0};
  double fraction = 0;
};

bool Locate(TXTCURV_PATH* p, double arc, Located* out) {
  TXTCURV_build(p);
  TXTCURV_POINT* first = p->points;
  double s = arc + p->start_offset;
  if (p->closed && p->total != 0 && std::isfinite(s)) {
    // Into 0 .. total: one step for the usual arc lengths, a remainder for far ones.
    if (s < -p->total || s > 2 * p->total) s = std::fmod(s, p->total);
    if (s < 0) s += p->total;
    if (s > p->total) s -= p->total;
  }
  out->s = s;
  if (p->count == 1) {
    // One point and no segment: every arc length is that point.
    out->node = first;
    out->x = first->x;
    out->y = first->y;
    out->normal[0] = first->normal[0];
    out->normal[1] = first->normal[1];
    out->fraction = 0;
    return true;
  }
  TXTCURV_POINT* a = nullptr;
  TXTCURV_POINT* last = first->previous;
  if (!p->closed && s <= first->arc) {
    a = first;
  } else if (!p->closed && s >= last->arc) {
    a = last->previous;
  } else {
    a = p->hint ? p->hint : first;
    if (!p->closed && a == last) a = last->previous;
    // Search from the hint: backwards when s lies before it, forwards otherwise. A closed path
    // visits each segment once at most; an open list may run off its end.
    const bool backwards = s < a->arc;
    int guard = p->count + 1;
    for (;;) {
      if (a->arc <= s && s <= EndArc(p, a)) break;
      if (--guard < 0) return false;
      if (backwards) {
        if (!p->closed && a == first) return false;
        a = a->previous;
      } else {
        a = a->next;
        if (!p->closed && a == last) return false;
      }
    }
  }
  p->hint = a;
  TXTCURV_POINT* b = a->next;
  const double span = EndArc(p, a) - a->arc;
  const double f = span != 0 ? (s - a->arc) / span : 0;
  out->node = a;
  out->x = (1 - f) * a->x + f * b->x;
  out->y = (1 - f) * a->y + f * b->y;
  out->normal[0] = out->normal[1] = 0;
  Normalise(out->normal, (1 - f) * a->normal[0] + f * b->normal[0], (1 - f) * a->normal[1] + f * b->normal[1]);
  out->fraction = f;
  return true;
}

// The factor that turns an offset across the path into millimetres along the normal.
double OffsetFactor(const TXTCURV_PATH* p, double offset) {
  const double k = -(offset * 25.4 / Resolution(p));
  return p->vertical ? -k : k;
}

}  // namespace

void TXTCURV_init(TXTCURV_PATH* path, OBJ* contour) {
  *path = TXTCURV_PATH{};
  path->path = contour;
  path->resolution = kDefaultResolution;
}

void TXTCURV_free_point(TXTCURV_POINT* node) { delete node; }

void TXTCURV_free(TXTCURV_PATH* p) {
  TXTCURV_POINT* n = p->points;
  for (int i = 0; n && i < p->count; ++i) {
    TXTCURV_POINT* next = n->next;
    TXTCURV_free_point(n);
    n = next;
  }
  p->points = nullptr;
  p->hint = nullptr;
  p->count = 0;
  p->built = 0;
}

void TXTCURV_build(TXTCURV_PATH* p) {
  if (p->built) return;
  TXTCURV_free(p);
  OBJ* contour = PathContour(p->path);
  OBJ* flat = contour ? CNT_flatten(contour, kFlatness) : nullptr;
  struct Owned {
    OBJ* o;
    ~Owned() {
      if (o) OBJ_delete(&o);
    }
  } owned{flat};
  const int n = flat ? CNT_count(flat) : 0;
  if (n <= 0) LWQ_Raise("txtcurv", 116, kLWQ_ErrorAssertion);
  const bool closed = CNT_is_closed(flat) != 0;
  // The points in walk order: the first segment's start, then every segment's end.
  std::vector<LWQ_FPoint> pts;
  pts.reserve(static_cast<std::size_t>(n) + 1);
  CNT_SEG_ITER it;
  CNT_SEGMENT seg;
  CNT_seg_iter_init(&it, flat);
  while (CNT_seg_iter_next(&it, &seg)) {
    if (pts.empty()) pts.push_back(seg.p[0]);
    pts.push_back(seg.p[seg.kind == 3 ? 3 : 1]);
  }
  if (pts.empty()) pts.push_back(CNT_start_point(flat));
  // A point on the previous one would give a segment without a direction (no normal): it is
  // the same node. So is the last point of a closed contour that repeats its first.
  std::vector<LWQ_FPoint> nodes;
  for (const LWQ_FPoint& q : pts)
    if (nodes.empty() || q.x != nodes.back().x || q.y != nodes.back().y) nodes.push_back(q);
  if (closed && nodes.size() > 1 && nodes.back().x == nodes.front().x && nodes.back().y == nodes.front().y)
    nodes.pop_back();
  const double r = Resolution(p);
  TXTCURV_POINT* head = NewNode(nodes[0].x, nodes[0].y);
  head->previous = head->next = head;
  p->points = head;
  p->count = 1;
  double sum = 0;
  TXTCURV_POINT* a = head;
  for (std::size_t i = 1; i < nodes.size(); ++i) {
    TXTCURV_POINT* b = NewNode(nodes[i].x, nodes[i].y);
    b->previous = a;
    b->next = head;
    a->next = b;
    head->previous = b;
    ++p->count;
    const double dx = static_cast<double>(b->x) - a->x, dy = static_cast<double>(b->y) - a->y;
    const double d = std::hypot(dx, dy);
    b->normal[0] = static_cast<float>(dy / d);
    b->normal[1] = static_cast<float>(-dx / d);
    sum += d;
    b->arc = static_cast<std::int32_t>(Units(sum, r));
    Normalise(a->normal, static_cast<double>(a->normal[0]) + b->normal[0],
              static_cast<double>(a->normal[1]) + b->normal[1]);
    a = b;
  }
  p->closed = closed && p->count > 1 ? 1 : 0;
  if (p->closed) {
    TXTCURV_POINT* last = head->previous;
    const double dx = static_cast<double>(head->x) - last->x, dy = static_cast<double>(head->y) - last->y;
    const double d = std::hypot(dx, dy);
    sum += d;
    const float closing[2] = {static_cast<float>(dy / d), static_cast<float>(-dx / d)};
    Normalise(last->normal, static_cast<double>(last->normal[0]) + closing[0],
              static_cast<double>(last->normal[1]) + closing[1]);
    Normalise(head->normal, static_cast<double>(head->normal[0]) + closing[0],
              static_cast<double>(head->normal[1]) + closing[1]);
  }
  p->built = 1;
  p->hint = head;
  p->total = Units(sum, r);
}

TXTCURV_POINT* TXTCURV_locate(TXTCURV_PATH* p, double arc, double* x, double* y, float normal[2], double* fraction) {
  Located l;
  if (!Locate(p, arc, &l)) return nullptr;
  *x = l.x;
  *y = l.y;
  if (normal) {
    normal[0] = l.normal[0];
    normal[1] = l.normal[1];
  }
  if (fraction) *fraction = l.fraction;
  return l.node;
}

TXTCURV_POINT* TXTCURV_point(TXTCURV_PATH* p, double arc, double offset, double* x, double* y) {
  float n[2];
  double px, py;
  TXTCURV_POINT* node = TXTCURV_locate(p, arc, &px, &py, n, nullptr);
  if (!node) return nullptr;
  const double k = OffsetFactor(p, offset);
  *x = px + k * n[0];
  *y = py + k * n[1];
  return node;
}

int TXTCURV_place_char(TXTCURV_PATH* p, const TXTCURV_CHAR* c, TXTCURV_PLACEMENT* out) {
  const bool vertical = p->vertical != 0;
  const double from = vertical ? c->ymin : c->xmin, to = vertical ? c->ymax : c->xmax;
  const double across = vertical ? c->h : c->v, along = vertical ? c->v : c->h;
  double sx, sy, ex, ey;
  if (!TXTCURV_point(p, from, across, &sx, &sy) || !TXTCURV_point(p, to, across, &ex, &ey)) return 0;
  out->x = sx;
  out->y = sy;
  if (to != from) {
    const double f = (along - from) / (to - from);
    out->x = sx + f * (ex - sx);
    out->y = sy + f * (ey - sy);
  }
  out->angle = c->angle + std::atan2(ey - sy, ex - sx) * 180.0 / M_PI - (vertical ? 90.0 : 0.0);
  const double mm = 25.4 / Resolution(p);
  out->vs = c->vs * mm;
  out->hs = c->hs * mm;
  out->slant = c->slant;
  out->font = c->font;
  out->code = c->code;
  return 1;
}

LWQ_FBox TXTCURV_bbox(TXTCURV_PATH* p, double vertical_size, double horizontal_size) {
  TXTCURV_build(p);
  LWQ_FBox tight, out;
  BOX_get_tight_bbox(&tight, p->path);
  const double grow =
      std::max(std::fabs(vertical_size), std::fabs(horizontal_size)) * 1.4142135623730951 * 25.4 / Resolution(p);
  LWQ_BoxGrow(&out, &tight, grow);
  return out;
}

void TXTCURV_trace(TXTCURV_PATH* p, double offset, double from, double to, TXTCURV_point_fn moveto,
                   TXTCURV_point_fn lineto, void* data) {
  if (from > to) std::swap(from, to);
  Located a, b;
  if (!Locate(p, from, &a) || !Locate(p, to, &b)) return;
  const double k = OffsetFactor(p, offset);
  moveto(a.x + k * a.normal[0], a.y + k * a.normal[1], data);
  if (p->count > 1) {
    // The nodes after the start's segment up to the start of the end's segment; on a closed
    // path a range that wraps past the closing point within one segment goes all the way round.
    int steps = 0;
    if (a.node != b.node) {
      for (TXTCURV_POINT* n = a.node; n != b.node && steps <= p->count; n = n->next) ++steps;
    } else if (p->closed && b.s < a.s) {
      steps = p->count;
    }
    TXTCURV_POINT* n = a.node;
    for (int i = 0; i < steps; ++i) {
      n = n->next;
      lineto(n->x + k * n->normal[0], n->y + k * n->normal[1], data);
    }
  }
  lineto(b.x + k * b.normal[0], b.y + k * b.normal[1], data);
}
