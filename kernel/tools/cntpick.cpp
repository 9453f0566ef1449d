// Picking contours: pick records for vertices, control points and the nearest point on a
// segment, the position a pick stands for, and the pick records' size and copies.
#include <algorithm>
#include <cmath>

#include "ZADaduBase/LWQCurves.h"
#include "ZADaduBase/LWQRaise.h"
#include "containers/kheap.h"
#include "containers/sgenlist.h"
#include "model/superclass.h"
#include "tools/cnthit.h"
#include "tools/cntools.h"
#include "tools/contour.h"

namespace {

[[noreturn]] void Fatal(int line) { LWQ_Raise("contour", line, kLWQ_ErrorAssertion); }

CNT_NODE* First(const NCNT* c) { return c->segments ? static_cast<CNT_NODE*>(c->segments->first) : nullptr; }
CNT_NODE* Last(const NCNT* c) { return c->segments ? static_cast<CNT_NODE*>(c->segments->last) : nullptr; }
CNT_NODE* Next(const NCNT* c, CNT_NODE* x) { return x == Last(c) ? nullptr : x->next; }
bool Vector(const NCNT* c) { return c->form & 1; }

// The segment ending at node x: its start (the previous node's point, the list's last for the
// first node) and its controls.
void NodeSegment(const NCNT* c, const CNT_NODE* x, LWQ_FPoint q[4]) {
  const CNT_NODE* previous = x == First(c) ? Last(c) : x->previous;
  q[0] = previous ? previous->point : x->point;
  q[3] = x->point;
  if ((x->flags & CNT_FORM_MASK) == CNT_FORM_CORNER) {
    q[1] = LWQ_PointLerp(q[0], x->a, x->b.x);
    q[2] = LWQ_PointLerp(q[3], x->a, x->b.y);
  } else {
    q[1] = x->a;
    q[2] = x->b;
  }
}

LWQ_FPoint Cubic(const LWQ_FPoint q[4], double t) {
  const LWQ_TPoint cp[4] = {{q[0].x, q[0].y}, {q[1].x, q[1].y}, {q[2].x, q[2].y}, {q[3].x, q[3].y}};
  const LWQ_TPoint p = LWQ_BezierPoint(cp, t);
  return {static_cast<float>(p.x), static_cast<float>(p.y)};
}

struct Picker {
  OBJ* contour;
  SGL* list;
  int found = 0;
  void Add(int type, CNT_NODE* node, int index, double parameter) {
    found = 1;
    if (!list) return;
    HIT* k = HIT_new(contour);
    k->base.type = type;
    k->node = node;
    k->index = index;
    k->parameter = parameter;
    SGL_append(list, &k->base);
  }
};

// Vertices and control points that the test accepts.
template <typename Accept>
void PickPoints(OBJ* o, Picker& k, Accept accept) {
  NCNT* c = CNT_of(o);
  if (Vector(c)) {
    for (int i = 0; i < c->count; ++i)
      if (accept(c->points[i])) k.Add(8, nullptr, i, 0);
    return;
  }
  for (CNT_NODE* x = First(c); x; x = Next(c, x)) {
    const int type = static_cast<int>((x->flags & CNT_POINT_MASK) >> CNT_POINT_SHIFT);
    if (accept(x->point)) k.Add(type == 0 ? 1 : 8, x, -1, 0);
    const bool move = !c->segments->circular && x == First(c);
    if (move || (x->flags & CNT_KIND_MASK) != CNT_KIND_CURVE) continue;
    if ((x->flags & CNT_FORM_MASK) == CNT_FORM_CORNER) {
      if (accept(x->a)) k.Add(7, x, -1, 0);
    } else {
      if (accept(x->a)) k.Add(4, x, -1, 0);
      if (accept(x->b)) k.Add(5, x, -1, 0);
    }
  }
}

void PickFree(PICK** p) {
  HIT* h = reinterpret_cast<HIT*>(*p);
  HIT_free(&h);
  *p = nullptr;
}

}  // namespace

// The anchor hits (points of a vector contour, nodes of a segment list), then the first segment
// within reach; the number of records. Without a list the records are made and freed again.
int CNT_pick_near(OBJ* o, LWQ_FPoint p, double tolerance, SGL* list) {
  SGL* out = list ? list : SGL_new();
  int count = Vector(CNT_of(o)) ? CNT_hit_vector_points(o, p, tolerance, out) : CNT_hit_nodes(o, p, tolerance, out);
  if (HIT* segment = CNT_hit_segment(o, p, tolerance)) {
    SGL_append(out, &segment->base);
    ++count;
  }
  if (!list) {
    SGL_clear(out, [](void** r) { OBJ_pick_free(reinterpret_cast<PICK**>(r)); });
    SGL_free(&out);
  }
  return count;
}

int CNT_pick_in_box(OBJ* o, const LWQ_FBox* box, SGL* list) {
  Picker k{o, list};
  PickPoints(o, k, [&](LWQ_FPoint q) { return LWQ_BoxContainsPoint(q, box) != 0; });
  return k.found;
}

LWQ_FPoint CNT_pick_point(PICK* pick, OBJ* o) {
  if (!o) o = pick->object;
  const CNT_PICK* k = reinterpret_cast<const CNT_PICK*>(pick);
  if (pick->type == 9) return LWQ_FPoint{0.0f, 0.0f};
  NCNT* c = CNT_of(o);
  if (Vector(c)) {
    const int i = k->index;
    if (i < 0 || i >= c->count) Fatal(__LINE__);
    if (pick->type == 8) return c->points[i];
    if (pick->type != 2) Fatal(__LINE__);
    if (i == 0 && !c->closed) Fatal(__LINE__);  // nothing comes before an open contour's start
    return LWQ_PointLerp(c->points[i == 0 ? c->count - 1 : i - 1], c->points[i], k->parameter);
  }
  const CNT_NODE* x = k->node;
  if (!x) Fatal(__LINE__);
  LWQ_FPoint q[4];
  switch (pick->type) {
    case 2:
      NodeSegment(c, x, q);
      if ((x->flags & CNT_KIND_MASK) == CNT_KIND_CURVE) return Cubic(q, k->parameter);
      if ((x->flags & CNT_KIND_MASK) == CNT_KIND_LINE) return LWQ_PointLerp(q[0], q[3], k->parameter);
      return LWQ_FPoint{0.0f, 0.0f};
    case 4:
    case 5:
      NodeSegment(c, x, q);
      return pick->type == 4 ? q[1] : q[2];
    case 7:
      return (x->flags & CNT_FORM_MASK) == CNT_FORM_CORNER ? x->a : x->point;
    case 1:
    case 8:
      return x->point;
    default:
      Fatal(__LINE__);
  }
}

int CNT_pick_size(PICK*) { return static_cast<int>(sizeof(CNT_PICK)); }

PICK* CNT_pick_copy(PICK* pick) {
  auto* c = static_cast<CNT_PICK*>(KRN_alloc(sizeof(CNT_PICK)));
  *c = *reinterpret_cast<CNT_PICK*>(pick);
  c->base.reserved[0] = c->base.reserved[1] = nullptr;
  return &c->base;
}

int CNT_pick_is_contour(PICK* pick) {
  if (!pick) return 0;
  OBJ* o = pick->producer ? pick->producer : pick->object;
  return o && OBJ_is_contour(o) ? 1 : 0;
}

// The contour class's pick slots.
void CNT_install_pick_slots(OBJ_GCLASS* cls) {
  cls->hit_test = &CNT_pick_near;
  cls->hit_test_parts = &CNT_pick_in_box;
  cls->pick_position = &CNT_pick_point;
  cls->pick_free = &PickFree;
  cls->pick_size = &CNT_pick_size;
  cls->pick_copy = &CNT_pick_copy;
}
