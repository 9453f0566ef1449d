// Box objects and the corner-and-edge pick.
#include "model/bxo.h"

#include <cmath>
#include <cstdio>

#include "model/attr.h"
#include "containers/kheap.h"
#include "containers/sgenlist.h"
#include "reuse/reuse_msg.h"

namespace {

// An unchecked cast, so callers must already know that the object is a box.
BXO* B(OBJ* o) { return reinterpret_cast<BXO*>(o); }

// Corners come in perimeter order: edge i runs from corner i to corner (i + 1) & 3, and the edge
// numbers stored in picks depend on this.
void Corners(OBJ* o, LWQ_FPoint c[4]) {
  const BXO* b = B(o);
  c[0] = LWQ_FPoint{0, 0};
  c[1] = LWQ_FPoint{b->width, 0};
  c[2] = LWQ_FPoint{b->width, b->height};
  c[3] = LWQ_FPoint{0, b->height};
  for (int i = 0; i < 4; ++i) LWQ_MatrixTransformPoint(&b->matrix, &c[i]);
}

// Carries over the geometry only; the rest of the object stays as BXO_new_empty leaves it.
OBJ* Copy(OBJ* o) {
  OBJ* c = BXO_new_empty();
  B(c)->height = B(o)->height;
  B(c)->width = B(o)->width;
  B(c)->matrix = B(o)->matrix;
  return c;
}

void Delete(OBJ** o) {
  KRN_free(*o, sizeof(BXO));
  *o = nullptr;
}

// Moves any scaling out of the matrix and into width and height, so the matrix keeps normalised
// axes. With unit axes and width 10, a uniform scaling by 2 gives width 20 and axes still of
// length 1.
void Transform(OBJ* o, const LWQ_TMatrix* t) {
  BXO* b = B(o);
  LWQ_TMatrix n;
  LWQ_MatrixConcat(&n, &b->matrix, t);
  double sx = 1, sy = 1;
  LWQ_MatrixGetScale(&n, &sx, &sy);
  b->width = static_cast<float>(b->width * sx);
  b->height = static_cast<float>(b->height * sy);
  LWQ_MatrixNormalizeAxes(&b->matrix, &n);
  // Position comes from the full product; only the axes are taken from the normalising call.
  b->matrix.tx = static_cast<float>(n.tx);
  b->matrix.ty = static_cast<float>(n.ty);
}

LWQ_FBox* Box(LWQ_FBox* out, OBJ* o) {
  const LWQ_FBox local{0, B(o)->width, 0, B(o)->height};
  return LWQ_BoxTransform(out, &local, &B(o)->matrix);
}

// Turns the box by minus the angle (in degrees) after its own matrix, so the result is expressed
// in the turned axes and is not rotated back.
LWQ_FBox* Rotated(LWQ_FBox* out, OBJ* o, double angle) {
  LWQ_TMatrix r, m;
  LWQ_MatrixRotate(&r, -LWQ_DegToRad(angle));
  LWQ_MatrixConcat(&m, &B(o)->matrix, &r);
  const LWQ_FBox local{0, B(o)->width, 0, B(o)->height};
  return LWQ_BoxTransform(out, &local, &m);
}

int Frame(OBJ* o, LWQ_FPoint* origin, LWQ_FPoint* x, LWQ_FPoint* y) {
  const LWQ_FBox local{0, B(o)->width, 0, B(o)->height};
  LWQ_BoxFrame(&local, &B(o)->matrix, origin, x, y);
  return 1;
}
void RotatedFrame(OBJ* o, double, LWQ_FPoint* origin, LWQ_FPoint* x, LWQ_FPoint* y) { Frame(o, origin, x, y); }

int Accepts(OBJ*, ATTR* a) {
  return a && (ATTR_is_fillpaint(a) || ATTR_is_fillmask(a) || ATTR_is_strokepaint(a) || ATTR_is_strokemask(a) ||
               ATTR_is_runaround(a))
             ? 1
             : 0;
}

int Hit(OBJ* o, LWQ_FPoint p, double tolerance, SGL* list) {
  LWQ_FPoint c[4];
  Corners(o, c);
  return BXO_corner_edge_pick(o, c, p, tolerance, list);
}

int Size(OBJ* o) {
  if (!OBJ_is_box(o)) KRN_error_print("class_error");
  return sizeof(BXO);
}

void Print(OBJ* o, int depth) {
  OBJ_print_header(o, "BXO", depth);
  OBJ_dump_indent(depth + 1);
  LWQ_MatrixPrint("T=", &B(o)->matrix);
}

void Describe(OBJ*, int, char* text) { std::sprintf(text, "Box"); }

// Works from the current corners, so the position follows later changes to the box. With o given,
// the same edge and ratio are read on that object instead of the picked one; a corner pick has t 0
// and gives the corner itself.
LWQ_FPoint PickPosition(PICK* p, OBJ* o) {
  const BXO_PICK* b = reinterpret_cast<const BXO_PICK*>(p);
  LWQ_FPoint c[4];
  Corners(o ? o : p->object, c);
  const int i = b->edge & 3;
  return LWQ_PointLerp(c[i], c[(i + 1) & 3], b->t);
}

}  // namespace

// The class object is created once and kept in KRN_classes; calling again refills the same
// entries.
OBJ_GCLASS* BXO_init_class() {
  if (!KRN_classes.box) KRN_classes.box = CLS_new_object_class();
  OBJ_GCLASS* c = KRN_classes.box;
  c->caches_boxes = 0;
  c->is_leaf = 1;
  c->copy = &Copy;
  c->del = &Delete;
  c->transform = &Transform;
  c->bbox = c->tight_bbox = &Box;
  c->rotated_bbox = &Rotated;
  c->frame = &Frame;
  c->rotated_frame = &RotatedFrame;
  c->accepts_attribute = &Accepts;
  c->hit_test = &Hit;
  c->size = &Size;
  c->print = &Print;
  c->describe = &Describe;
  c->pick_position = &PickPosition;
  c->pick_size = &BXO_pick_size;
  c->pick_copy = &BXO_pick_copy;
  c->pick_free = &BXO_pick_free;
  c->instance_size = sizeof(BXO);
  return c;
}

OBJ* BXO_new_empty() {
  OBJ* o = OBJ_new(KRN_classes.box ? KRN_classes.box : BXO_init_class());
  B(o)->matrix = LWQ_TMatrix{};
  return o;
}

// The lengths of x and y become the size and their directions the matrix axes: x = (3, 4) gives
// width 5 and axis (0.6, 0.8). Both vectors need a non-zero length, as each is divided by it.
OBJ* BXO_new(LWQ_FPoint origin, LWQ_FPoint x, LWQ_FPoint y) {
  OBJ* o = BXO_new_empty();
  BXO* b = B(o);
  const double w = std::hypot(x.x, x.y), h = std::hypot(y.x, y.y);
  b->width = static_cast<float>(w);
  b->height = static_cast<float>(h);
  b->matrix = LWQ_TMatrix{origin.x, origin.y, x.x / w, x.y / w, y.x / h, y.y / h};
  return o;
}

void BXO_get_corners(OBJ* o, float out[8]) {
  LWQ_FPoint c[4];
  Corners(o, c);
  for (int i = 0; i < 4; ++i) {
    out[2 * i] = c[i].x;
    out[2 * i + 1] = c[i].y;
  }
}

// Compares cross products with the signed area e instead of dividing, border included. For sides
// (10, 0) and (0, 5), e is 50 and point (4, 2) gives g = 20 and l = 20, so it is inside. A
// mirrored box has negative e, hence the reversed comparisons.
int BXO_contains(OBJ* o, LWQ_FPoint p) {
  LWQ_FPoint c[4];
  Corners(o, c);
  const LWQ_FPoint u = LWQ_PointSub(c[1], c[0]), v = LWQ_PointSub(c[3], c[0]), w = LWQ_PointSub(p, c[0]);
  const double e = LWQ_PointCross(u, v), g = LWQ_PointCross(w, v), l = LWQ_PointCross(u, w);
  if (e < 0) return (e <= g && g <= 0 && e <= l && l <= 0) ? 1 : 0;
  return (0 <= g && g <= e && 0 <= l && l <= e) ? 1 : 0;
}

// Signed distance to the outline, negative inside: on a 10 by 5 box at the origin, (4, 2) gives
// -2, while (13, 9) projects beyond every edge and gets 5 from corner (10, 5).
double BXO_distance(OBJ* o, LWQ_FPoint p) {
  LWQ_FPoint c[4];
  Corners(o, c);
  double best = HUGE_VAL;
  for (int i = 0; i < 4; ++i) {
    best = std::fmin(best, LWQ_PointDistance(p, c[i]));
    const LWQ_FPoint e = LWQ_PointSub(c[(i + 1) & 3], c[i]);
    const double t = LWQ_VectorProjection(e, LWQ_PointSub(p, c[i]));
    if (t >= 0 && t <= 1) best = std::fmin(best, LWQ_PointDistance(p, LWQ_PointAdd(c[i], LWQ_PointScale(e, t))));
  }
  return BXO_contains(o, p) ? -best : best;
}

// Takes the corners from the caller and records owner in each pick. A null list only asks whether
// anything is hit; the comparison is strict, so a tolerance of 0 finds nothing.
int BXO_corner_edge_pick(OBJ* owner, const LWQ_FPoint c[4], LWQ_FPoint p, double r, SGL* list) {
  int found = 0;
  auto add = [&](int edge, double t) {
    found = 1;
    if (!list) return;
    BXO_PICK* k = static_cast<BXO_PICK*>(KRN_alloc(sizeof(BXO_PICK)));
    *k = BXO_PICK{PICK{{nullptr, nullptr}, 10, 0.0f, 0.0f, owner, owner}, edge, t};
    SGL_append(list, &k->base);
  };
  // Corners go in before edges, so they come first in the list. A point near corner 0 can add that
  // corner, then edge 0 and edge 3 as well.
  for (int i = 0; i < 4; ++i)
    if (LWQ_PointDistance(p, c[i]) < r) add(i, 0);
  for (int i = 0; i < 4; ++i) {
    const LWQ_FPoint e = LWQ_PointSub(c[(i + 1) & 3], c[i]);
    const double t = LWQ_VectorProjection(e, LWQ_PointSub(p, c[i]));
    if (t >= 0 && t <= 1 && LWQ_PointDistance(p, LWQ_PointAdd(c[i], LWQ_PointScale(e, t))) < r) add(i, t);
  }
  return found;
}

int BXO_pick_size(PICK*) { return sizeof(BXO_PICK); }
PICK* BXO_pick_copy(PICK* p) {
  BXO_PICK* c = static_cast<BXO_PICK*>(KRN_alloc(sizeof(BXO_PICK)));
  *c = *reinterpret_cast<BXO_PICK*>(p);
  // The copy refers to the same objects, but its reserved pointers start null as in a new pick.
  c->base.reserved[0] = c->base.reserved[1] = nullptr;
  return &c->base;
}
void BXO_pick_free(PICK** p) {
  KRN_free(*p, sizeof(BXO_PICK));
  *p = nullptr;
}
