// Contour objects.
#include "model/cntobj.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "ZADaduBase/LWQRaise.h"
#include "model/attr.h"
#include "geometry/cnotools.h"
#include "containers/kheap.h"
#include "tools/contour.h"
#include "model/objbox.h"
#include "document/settings.h"
#include "reuse/reuse_msg.h"

namespace {

// Built once by CNTOBJ_init_class and handed out again on later calls.
OBJ_GCLASS* gClass = nullptr;

OBJ* CopyShell(OBJ* o) { return CNTOBJ_new_like(o); }

void Free(OBJ** o) {
  if ((*o)->first_child) LWQ_Raise("cntobj", __LINE__, kLWQ_ErrorAssertion);
  KRN_free(*o, sizeof(CNTOBJ));
  *o = nullptr;
}

void Transform(OBJ* o, const LWQ_TMatrix* m) {
  CNTOBJ* c = CNTOBJ_of(o);
  // Mirroring reverses the direction in which contours wind, so positive and negative areas trade
  // places; swapping the rule keeps the same areas filled. Even-odd and non-zero do not depend on
  // direction and stay.
  if (LWQ_MatrixIsMirrored(m)) {
    if (c->fill_rule == 2)
      c->fill_rule = 3;
    else if (c->fill_rule == 3)
      c->fill_rule = 2;
  }
  for (OBJ* k = o->first_child; k; k = k->next) OBJ_transform(k, m);
}

int Accepts(OBJ* o, ATTR* a) { return CNTOBJ_accepts_attribute(o, a); }
// While technical inks must knock out (technical separations off, the setting's answer 1),
// paints of technical inks overprint (or multiply) when they join a contour object, as on text.
void AttributeAdded(OBJ* o, ATTR* a) {
  if (IO_get_technical_separations()) OBJ_fix_technical_paint(o, a);
}

int Size(OBJ* o) {
  if (!OBJ_is_cntobj(o)) KRN_error_print("class error");
  return sizeof(CNTOBJ);
}

void Print(OBJ* o, int depth) {
  static const char* const kRules[4] = {"EVEN-ODD", "NON-ZERO", "POSITIVE", "NEGATIVE"};
  // CNTOBJ_set_fill_rule stores its number unchecked, hence the range test before the table is
  // indexed.
  const int r = CNTOBJ_of(o)->fill_rule;
  OBJ_print_header(o, "CNTOBJ", depth);
  OBJ_dump_indent(depth + 1);
  KRN_print("%s", r >= 0 && r < 4 ? kRules[r] : "????");
}

void Describe(OBJ* o, int, char* text) {
  int segments = 0;
  for (OBJ* k = o->first_child; k; k = k->next) segments += CNT_segment_count(k);
  std::sprintf(text, "Object of %d segments in %d contours", segments, CNTOBJ_contour_count(o));
}

int Frame(OBJ* o, LWQ_FPoint* origin, LWQ_FPoint* x, LWQ_FPoint* y) { return CNTOBJ_frame(o, origin, x, y); }
void RotatedFrame(OBJ* o, double angle, LWQ_FPoint* origin, LWQ_FPoint* x, LWQ_FPoint* y) {
  CNTOBJ_frame_at_angle(o, angle, origin, x, y);
}

// The contour read as a parallelogram: four corners of straight edges (a closing duplicate
// allowed) whose diagonals share their midpoint. The corner is the lowest (then leftmost)
// one; the two edges from it are ordered counter-clockwise.
int Parallelogram(OBJ* contour, LWQ_FPoint* origin, LWQ_FPoint* x, LWQ_FPoint* y) {
  if (!CNT_is_closed(contour) || CNT_has_curves(contour)) return 0;
  LWQ_FPoint q[5];
  int n = 0;
  CNT_SEG_ITER it;
  CNT_seg_iter_init(&it, contour);
  CNT_SEGMENT s;
  while (CNT_seg_iter_next(&it, &s)) {
    // Four edges plus one closing duplicate fill the array; a sixth segment rules the shape out
    // before it could be written past the end.
    if (n == 5) return 0;
    // Start points are enough, because in a closed contour each segment ends where the next one
    // starts.
    q[n++] = s.p[0];
  }
  const double tol = LWQ_Tolerance();
  auto same = [tol](LWQ_FPoint a, LWQ_FPoint b) { return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol; };
  if (n == 5) {
    // A zero-length edge (a closing duplicate) is dropped.
    int k = -1;
    // The modulus also compares the last point with the first, which is where a closing duplicate
    // normally sits. Should several pairs coincide, the last one found is used.
    for (int i = 0; i < 5; ++i)
      if (same(q[i], q[(i + 1) % 5])) k = i;
    if (k < 0) return 0;
    // Shifts the later points down over q[k]. With k = 1 the points 0, 2, 3, 4 remain; with k = 4
    // nothing moves and the last point falls away through n = 4.
    for (int i = k; i < 4; ++i) q[i] = q[i + 1];
    n = 4;
  }
  if (n != 4) return 0;
  // A quadrilateral is a parallelogram exactly when its diagonals halve each other: (0,0), (4,0),
  // (5,2), (1,2) has the midpoint (2.5, 1) on both. Collinear points can pass too and are caught
  // by the area test below.
  if (!same(LWQ_PointMid(q[0], q[2]), LWQ_PointMid(q[1], q[3]))) return 0;
  int c = 0;
  for (int i = 1; i < 4; ++i)
    if (q[i].y < q[c].y || (q[i].y == q[c].y && q[i].x < q[c].x)) c = i;
  // The neighbours after and before the chosen corner, as vectors from it.
  LWQ_FPoint a = LWQ_PointSub(q[(c + 1) % 4], q[c]), b = LWQ_PointSub(q[(c + 3) % 4], q[c]);
  // The contour may run either way round; a negative cross product means the edges came in
  // clockwise order, so they are swapped.
  if (LWQ_PointCross(a, b) < 0) std::swap(a, b);
  // The cross product is the area, so a shape collapsed to a line or a point is refused. The
  // outputs are written after this last test, which leaves them untouched whenever 0 is returned.
  if (std::fabs(LWQ_PointCross(a, b)) <= tol * tol) return 0;
  *origin = q[c];
  *x = a;
  *y = b;
  return 1;
}

int AtomicKind(OBJ*) { return 1; }

}  // namespace

void CNTOBJ_free(OBJ** object) { Free(object); }

OBJ_GCLASS* CNTOBJ_init_class() {
  if (gClass) return gClass;
  gClass = CLS_new_object_class();
  gClass->caches_boxes = 1;
  gClass->is_leaf = 0;
  gClass->copy_shell = &CopyShell;
  gClass->free = &Free;
  gClass->transform = &Transform;
  gClass->accepts_attribute = &Accepts;
  gClass->attribute_added = &AttributeAdded;
  gClass->size = &Size;
  gClass->print = &Print;
  gClass->describe = &Describe;
  gClass->derived_object = &CNTOBJ_expand;
  gClass->frame = &Frame;
  gClass->rotated_frame = &RotatedFrame;
  gClass->atomic_kind = &AtomicKind;
  gClass->instance_size = sizeof(CNTOBJ);
  return gClass;
}

// Falls back to building the class when the kernel's class table has no entry for it yet.
OBJ* CNTOBJ_new() { return OBJ_new(KRN_classes.cntobj ? KRN_classes.cntobj : CNTOBJ_init_class()); }

OBJ* CNTOBJ_new_like(OBJ* o) {
  OBJ* c = CNTOBJ_new();
  // The fill rule is the one thing taken over; the new object starts without contours.
  CNTOBJ_of(c)->fill_rule = CNTOBJ_of(o)->fill_rule;
  return c;
}

// Repeated calls reverse the order: adding A, B, C leaves C, B, A. CNTOBJ_append_contour keeps the
// order of the calls.
void CNTOBJ_add_contour(OBJ* o, OBJ* contour) { OBJ_insert_first(o, contour); }

void CNTOBJ_append_contour(OBJ* o, OBJ* contour) {
  if (OBJ* last = OBJ_last_child(o))
    OBJ_insert_after(last, contour);
  else
    OBJ_insert_first(o, contour);
}

void CNTOBJ_contour_iter_first(OBJ_ITER* it, OBJ* o) { OBJ_child_iter_first(it, o); }
int CNTOBJ_contour_iter_next(OBJ_ITER* it, OBJ** contour) { return OBJ_child_iter_next(it, contour); }
int CNTOBJ_contour_count(OBJ* o) { return OBJ_child_count(o); }

int CNTOBJ_has_curve_contour(OBJ* o) {
  for (OBJ* k = o->first_child; k; k = k->next)
    if (OBJ_is_contour(k) && CNT_is_curve_form(k)) return 1;
  return 0;
}

void CNTOBJ_set_fill_rule(OBJ* o, int rule) { CNTOBJ_of(o)->fill_rule = rule; }

int CNTOBJ_accepts_attribute(OBJ* o, ATTR* a) {
  if (!a) return 0;
  // A fill mask needs at least one closed contour once the object has children. An object that is
  // still empty skips this test and accepts the mask below, so attributes can be set before the
  // contours arrive.
  if (ATTR_is_fillmask(a) && o->first_child) {
    for (OBJ* k = o->first_child; k; k = k->next)
      if (OBJ_is_contour(k) && CNT_is_closed(k)) return 1;
    return 0;
  }
  return (ATTR_is_fillpaint(a) || ATTR_is_fillmask(a) || ATTR_is_strokepaint(a) || ATTR_is_strokemask(a) ||
          ATTR_is_runaround(a))
             ? 1
             : 0;
}

OBJ* CNTOBJ_new_rectangle(double x, double y, double w, double h) {
  OBJ* o = CNTOBJ_new();
  OBJ* c = CNT_new_vector(4);
  const float x0 = static_cast<float>(x), y0 = static_cast<float>(y);
  // The far corner is summed in double and narrowed once, and corners share these values, so the
  // sides are exactly horizontal and vertical.
  const float x1 = static_cast<float>(x + w), y1 = static_cast<float>(y + h);
  CNT_moveto(c, LWQ_FPoint{x0, y0});
  CNT_lineto(c, LWQ_FPoint{x1, y0});
  CNT_lineto(c, LWQ_FPoint{x1, y1});
  CNT_lineto(c, LWQ_FPoint{x0, y1});
  CNT_close(c);
  CNTOBJ_add_contour(o, c);
  return o;
}

int CNTOBJ_frame(OBJ* o, LWQ_FPoint* origin, LWQ_FPoint* x, LWQ_FPoint* y) {
  // More than one contour, or one that is no parallelogram, falls through to the box. The outputs
  // are filled either way; the result tells which case applied.
  if (CNTOBJ_contour_count(o) == 1 && Parallelogram(o->first_child, origin, x, y)) return 1;
  LWQ_FBox b;
  BOX_get_tight_bbox(&b, o);
  *origin = LWQ_FPoint{b.xmin, b.ymin};
  *x = LWQ_FPoint{b.xmax - b.xmin, 0.0f};
  *y = LWQ_FPoint{0.0f, b.ymax - b.ymin};
  return 0;
}

void CNTOBJ_frame_at_angle(OBJ* o, double angle, LWQ_FPoint* origin, LWQ_FPoint* x, LWQ_FPoint* y) {
  // A parallelogram keeps its own edges here, and the angle is ignored.
  if (CNTOBJ_contour_count(o) == 1 && Parallelogram(o->first_child, origin, x, y)) return;
  // The box of the object turned back by the angle, turned forward again.
  LWQ_FBox b;
  BOX_get_rotated_bbox(&b, o, angle);
  LWQ_TMatrix m;
  LWQ_MatrixRotate(&m, angle * 3.14159265358979323846 / 180.0);
  LWQ_FPoint p{b.xmin, b.ymin}, e1{b.xmax - b.xmin, 0.0f}, e2{0.0f, b.ymax - b.ymin};
  LWQ_MatrixTransformPoint(&m, &p);
  // The edges are directions, not positions, so they must be turned without being shifted; the
  // origin above went through the full matrix.
  m.tx = m.ty = 0;
  LWQ_MatrixTransformPoint(&m, &e1);
  LWQ_MatrixTransformPoint(&m, &e2);
  *origin = p;
  *x = e1;
  *y = e2;
}

int CNT_parallelogram_frame(OBJ* contour, LWQ_FPoint* origin, LWQ_FPoint* x, LWQ_FPoint* y) {
  return contour ? Parallelogram(contour, origin, x, y) : 0;
}

// The class slots under their own names.
void CNTOBJ_transform(OBJ* object, const LWQ_TMatrix* matrix) { Transform(object, matrix); }
int CNTOBJ_size(OBJ* object) { return Size(object); }
void CNTOBJ_print(OBJ* object, int depth) { Print(object, depth); }
void CNTOBJ_describe(OBJ* object, int depth, char* text) { Describe(object, depth, text); }
