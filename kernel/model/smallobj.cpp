// Bitmap, point, vignette-modifier, dynamic, guide and cached-group objects.
#include "model/smallobj.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include <map>
#include <unordered_set>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "model/attr.h"
#include "model/bxo.h"
#include "document/kmessage.h"
#include "model/paintattr.h"
#include "containers/kheap.h"
#include "containers/sgenlist.h"
#include "model/objbox.h"
#include "tools/ptb.h"
#include "tools/selection.h"
#include "reuse/reuse_msg.h"

namespace {

// The cast is unchecked: it holds only when o really is a T, whose record begins with its OBJ.
template <typename T>
T* Of(OBJ* o) {
  return reinterpret_cast<T*>(o);
}

// Frees the record alone, with the size it was allocated with. Whatever the record owns has to be
// released before, since its fields are gone afterwards.
template <typename T>
void FreeRecord(OBJ** o) {
  KRN_free(*o, sizeof(T));
  *o = nullptr;
}

template <typename T>
int SizeOf(OBJ* o, int (*is)(const void*), int size) {
  if (!is(o)) KRN_error_print("class_error");
  return size;
}

void AppendPick(SGL* list, OBJ* o, int type) {
  PICK* p = static_cast<PICK*>(KRN_alloc(sizeof(PICK)));
  *p = PICK{{nullptr, nullptr}, type, 0.0f, 0.0f, o, o};
  SGL_append(list, p);
}

// ---- pick records: each class frees, sizes and copies its own
template <typename T>
int PickSizeOf(PICK*) {
  return sizeof(T);
}
template <typename T>
PICK* PickCopyOf(PICK* p) {
  T* c = static_cast<T*>(KRN_alloc(sizeof(T)));
  *c = *reinterpret_cast<T*>(p);
  // The assignment above copied the source's two reserved pointers as well. Cleared, they leave
  // the copy like a freshly built pick, tied to no list the source may hang in.
  c->base.reserved[0] = c->base.reserved[1] = nullptr;
  return &c->base;
}
template <typename T>
void PickFreeOf(PICK** p) {
  KRN_free(*p, sizeof(T));
  *p = nullptr;
}
// T must be the record type the class's hit test allocates and must start with a PICK named base:
// copying and freeing rely on sizeof(T).
template <typename T>
void SetPickSlots(OBJ_GCLASS* c) {
  c->pick_size = &PickSizeOf<T>;
  c->pick_copy = &PickCopyOf<T>;
  c->pick_free = &PickFreeOf<T>;
}
// Wraps a bare PICK so that it has the base member PickCopyOf needs; its picks come from
// AppendPick.
struct PlainPick {
  PICK base;
};

// ---- BMPOBJ
OBJ* (*gOutlineBuilder)(OBJ*) = nullptr;
constexpr int kDeactivated = 119;

// The rectangle before placement; callers put it through the object's matrix. Without a bitmap it
// is the empty box, which BMPOBJ_corners tests for.
LWQ_FBox PixelRect(const BMPOBJ* b) {
  LWQ_FBox r;
  if (b->bitmap)
    r = LWQ_BitmapRect(b->bitmap);
  else
    LWQ_BoxSetEmpty(&r);
  return r;
}
// The copy gets its own bitmap, because BmpDelete frees the one it finds. The substitute is not
// copied; BmpSubstitute builds one for the copy when it is asked for.
OBJ* BmpCopy(OBJ* o) {
  BMPOBJ* b = Of<BMPOBJ>(o);
  LWQ_TBitmap* copy = b->bitmap ? LWQ_BitmapCopy(b->bitmap) : nullptr;
  // A null copy is an error only if there was a bitmap to copy; an object without one is copied
  // without one.
  if (b->bitmap && !copy) LWQ_Raise("bmpobj", __LINE__, kLWQ_ErrorAllocation);
  return BMPOBJ_new(&b->matrix, copy);
}
// The field is cleared before the delete, so that code reached from OBJ_delete no longer finds the
// dying object through the bitmap. The next BmpSubstitute call may build a new one.
void BmpDropSubstitute(OBJ* o) {
  OBJ* s = Of<BMPOBJ>(o)->substitute;
  Of<BMPOBJ>(o)->substitute = nullptr;
  if (s) {
    s->parent = nullptr;
    OBJ_delete(&s);
  }
}
void BmpDelete(OBJ** o) {
  BmpDropSubstitute(*o);
  LWQ_BitmapFree(&Of<BMPOBJ>(*o)->bitmap);
  FreeRecord<BMPOBJ>(o);
}
// The cached substitute takes the same step as the matrix, so it stays in place over the bitmap
// and need not be rebuilt.
void BmpTransform(OBJ* o, const LWQ_TMatrix* m) {
  BMPOBJ* b = Of<BMPOBJ>(o);
  LWQ_MatrixConcat(&b->matrix, &b->matrix, m);
  if (b->substitute) OBJ_transform(b->substitute, m);
}
LWQ_FBox* BmpBox(LWQ_FBox* out, OBJ* o) {
  const LWQ_FBox r = PixelRect(Of<BMPOBJ>(o));
  return LWQ_BoxTransform(out, &r, &Of<BMPOBJ>(o)->matrix);
}
LWQ_FBox* BmpRotated(LWQ_FBox* out, OBJ* o, double angle) {
  const LWQ_FBox r = PixelRect(Of<BMPOBJ>(o));
  LWQ_TMatrix rotate, m;
  LWQ_MatrixRotate(&rotate, -angle);
  LWQ_MatrixConcat(&m, &Of<BMPOBJ>(o)->matrix, &rotate);
  return LWQ_BoxTransform(out, &r, &m);
}
int BmpAccepts(OBJ*, ATTR* a) { return ATTR_is_fillpaint(a) || ATTR_is_runaround(a); }
// The early return matters: without a bitmap the four corners fall together at (0, 0), and a point
// near the origin would be tested against them.
int BmpHit(OBJ* o, LWQ_FPoint at, double tolerance, SGL* list) {
  if (!Of<BMPOBJ>(o)->bitmap) return 0;
  LWQ_FPoint c[4];
  BMPOBJ_corners(o, c);
  return BXO_corner_edge_pick(o, c, at, tolerance, list);
}
int BmpSize(OBJ* o) {
  if (!OBJ_is_bmpobj(o)) KRN_error_print("class_error");
  return 200 + static_cast<int>(LWQ_BitmapMemorySize(Of<BMPOBJ>(o)->bitmap));
}
void BmpPrint(OBJ* o, int depth) { OBJ_print_header(o, "BMPOBJ", depth); }
void BmpDescribe(OBJ*, int, char* text) { std::sprintf(text, "BMP object"); }
// The position is worked out from the present corners, so it follows the object if that has moved
// since the pick. Edge i runs from corner i to the next one, wrapping at 3: with corners spanning
// 0 to 100 both ways, edge 3 and t = 0.25 go from (0, 100) towards (0, 0) and give (0, 75).
LWQ_FPoint EdgePickPosition(PICK* p, OBJ* o) {
  const BMPOBJ_PICK* b = reinterpret_cast<const BMPOBJ_PICK*>(p);
  LWQ_FPoint c[4];
  BMPOBJ_corners(o ? o : p->object, c);
  const int i = b->edge & 3;
  return LWQ_PointLerp(c[i], c[(i + 1) & 3], b->t);
}
// Built on the first request and then kept; the bitmap object owns the result and deletes it in
// BmpDropSubstitute. The result is null without a builder or a bitmap, and a builder that returned
// null is asked again next time.
OBJ* BmpSubstitute(OBJ* o) {
  BMPOBJ* b = Of<BMPOBJ>(o);
  if (!b->substitute && gOutlineBuilder && b->bitmap) b->substitute = gOutlineBuilder(o);
  return b->substitute;
}
void BmpAttributeAdded(OBJ*, ATTR* a) {
  // A bitmap is painted by its fill alone: the paint keeps no definition of its own.
  if (ATTR_is_fillpaint(a)) reinterpret_cast<FILLPAINT*>(a)->definition = nullptr;
}
// Runs for the message whatever object it carries, so null, objects of other classes and bitmap
// objects without a bitmap are passed over here.
void BmpDeactivated(void* argument) {
  OBJ* o = static_cast<OBJ*>(argument);
  if (o && OBJ_is_bmpobj(o) && Of<BMPOBJ>(o)->bitmap) LWQ_BitmapToOneBit(Of<BMPOBJ>(o)->bitmap);
}

// ---- class extensions
std::multimap<int, KRN_CLASS_EXTENSION>& Extensions() {
  // A function-local static is constructed at its first use, so steps can be registered from
  // static initialisers elsewhere before this file's own have run.
  static std::multimap<int, KRN_CLASS_EXTENSION> steps;
  return steps;
}
bool gExtensionsInstalled = false;

// ---- QDO
OBJ* QdoCopy(OBJ* o) { return QDO_new(Of<QDO>(o)->point); }
void QdoDelete(OBJ** o) { FreeRecord<QDO>(o); }
void QdoTransform(OBJ* o, const LWQ_TMatrix* m) { LWQ_MatrixTransformPoint(m, &Of<QDO>(o)->point); }
LWQ_FBox* QdoBox(LWQ_FBox* out, OBJ* o) {
  // The box has no width or height. The initialiser order is xmin, xmax, ymin, ymax, so the point
  // (3, 7) gives {3, 3, 7, 7}.
  const LWQ_FPoint p = Of<QDO>(o)->point;
  *out = LWQ_FBox{p.x, p.x, p.y, p.y};
  return out;
}
LWQ_FBox* QdoRotated(LWQ_FBox* out, OBJ* o, double) { return QdoBox(out, o); }
// The limit is strict: a point exactly at the tolerance misses, and a tolerance of 0 hits nothing.
// With a null list the call only tests.
int QdoHit(OBJ* o, LWQ_FPoint at, double tolerance, SGL* list) {
  if (LWQ_PointDistance(at, Of<QDO>(o)->point) >= tolerance) return 0;
  if (list) AppendPick(list, o, 10);
  return 1;
}
int QdoSize(OBJ* o) { return SizeOf<QDO>(o, &OBJ_is_qdo, 136); }
void QdoPrint(OBJ* o, int depth) { OBJ_print_header(o, "QDO", depth); }
LWQ_FPoint QdoPickPosition(PICK* p, OBJ* o) { return Of<QDO>(o ? o : p->object)->point; }

// ---- VIGOBJ
OBJ* VigobjShell(OBJ* o) {
  OBJ* c = VIGOBJ_new();
  Of<VIGOBJ>(c)->kind = Of<VIGOBJ>(o)->kind;
  if (double* p = Of<VIGOBJ>(o)->parameters) {
    // The pair is allocated anew because VigobjFree frees the block of each object; a shared one
    // would be freed twice. The children are not copied here.
    double* q = static_cast<double*>(KRN_alloc(2 * sizeof(double)));
    q[0] = p[0];
    q[1] = p[1];
    Of<VIGOBJ>(c)->parameters = q;
  }
  return c;
}
void VigobjFree(OBJ** o) {
  // The children must have been removed before the record goes; nothing below would free them.
  if ((*o)->first_child) LWQ_Raise("vigobj", 124, kLWQ_ErrorAssertion);
  KRN_free(Of<VIGOBJ>(*o)->parameters, 2 * sizeof(double));
  FreeRecord<VIGOBJ>(o);
}
int VigobjAccepts(OBJ*, ATTR* a) { return ATTR_is_fillpaint(a); }
// The points are tried first, in child order, and the line between them second, so that near an
// end the point wins over the line.
int VigobjHit(OBJ* o, LWQ_FPoint at, double tolerance, SGL* list) {
  LWQ_FPoint pts[3];
  int n = 0;
  for (OBJ* c = o->first_child; c; c = c->next) {
    if (!OBJ_is_qdo(c)) continue;
    const LWQ_FPoint p = Of<QDO>(c)->point;
    // The guard keeps the writes inside pts while n goes on counting: four points give n = 4, and
    // the line test below is left out, as it is for one point or three.
    if (n < 3) pts[n] = p;
    ++n;
    if (LWQ_PointDistance(at, p) < tolerance) {
      // This pick names the child c, not the modifier. It is a plain PICK without a t, the record
      // type that the pick slots of QDO are set up for.
      if (list) AppendPick(list, c, 10);
      return 1;
    }
  }
  if (n == 2) {
    // t is the fraction of the way from the first point to the second, and f the nearest point on
    // their line. For (0, 0) and (10, 0), a click at (4, 1) gives t = 0.4 and f = (4, 0), at
    // distance 1, a hit with tolerance 2. Beyond either end t leaves 0 to 1 and the line is
    // missed.
    const LWQ_FPoint d = LWQ_PointSub(pts[1], pts[0]);
    const double t = LWQ_VectorProjection(d, LWQ_PointSub(at, pts[0]));
    const LWQ_FPoint f = LWQ_PointAdd(pts[0], LWQ_PointScale(d, t));
    if (t >= 0 && t <= 1 && LWQ_PointDistance(at, f) < tolerance) {
      if (list) {
        VIGOBJ_PICK* p = static_cast<VIGOBJ_PICK*>(KRN_alloc(sizeof(VIGOBJ_PICK)));
        *p = VIGOBJ_PICK{PICK{{nullptr, nullptr}, 10, 0.0f, 0.0f, o, o}, t};
        SGL_append(list, &p->base);
      }
      return 1;
    }
  }
  return 0;
}
int VigobjSize(OBJ* o) { return SizeOf<VIGOBJ>(o, &OBJ_is_vigobj, Of<VIGOBJ>(o)->parameters ? 168 : 152); }
void VigobjPrint(OBJ* o, int depth) { OBJ_print_header(o, "VIGOBJ", depth); }
void VigobjDescribe(OBJ*, int, char* text) { std::sprintf(text, "Vignet Modifier"); }
// Used as the geometry box of VIGOBJ, so the modifier's points add no extent of their own there.
LWQ_FBox* EmptyBox(LWQ_FBox* out, OBJ*) {
  *out = LWQ_FBox{};
  return out;
}
// Looks at direct children only; an object nested deeper does not count.
int VigobjModifies(OBJ* o, OBJ* other) {
  for (OBJ* c = o->first_child; c; c = c->next)
    if (c == other) return 1;
  return 0;
}

// ---- COMBICT
OBJ* CombictShell(OBJ*) { return COMBICT_new(); }
void CombictFree(OBJ** o) { FreeRecord<COMBICT>(o); }
int CombictSize(OBJ* o) {
  int n = SizeOf<COMBICT>(o, &OBJ_is_combict, 168);
  // Each buffer present adds a flat 80 to the base of 168, so two of them give 328.
  for (void* b : Of<COMBICT>(o)->buffers)
    if (b) n += 80;
  return n;
}
void CombictPrint(OBJ* o, int depth) { OBJ_print_header(o, "COMBICT", depth); }
void CombictDescribe(OBJ*, int, char* text) { std::sprintf(text, "COMBI CT"); }
int AtomicOne(OBJ*) { return 1; }

// ---- DYNOBJ
OBJ* DynCopy(OBJ* o) {
  DYNOBJ* d = Of<DYNOBJ>(o);
  OBJ* c = DYNOBJ_new(d->content ? OBJ_copy(d->content) : nullptr);
  // DYNOBJ_new starts at the identity. The copied content already carries the transforms in its
  // own data, so the matrix is only recorded here and must not be applied again.
  Of<DYNOBJ>(c)->matrix = d->matrix;
  return c;
}
void DynDelete(OBJ** o) {
  // The content belongs to the dynamic object and goes first, while the record that points to it
  // still exists.
  OBJ_delete(&Of<DYNOBJ>(*o)->content);
  FreeRecord<DYNOBJ>(o);
}
// Each transform is applied to the content and also gathered in the matrix. The matrix thus tells
// DYNOBJ_set_content how to bring a later content to the same placement.
void DynTransform(OBJ* o, const LWQ_TMatrix* m) {
  DYNOBJ* d = Of<DYNOBJ>(o);
  LWQ_MatrixConcat(&d->matrix, &d->matrix, m);
  if (d->content) OBJ_transform(d->content, m);
}
LWQ_FBox* DynBox(LWQ_FBox* out, OBJ* o) {
  if (OBJ* c = Of<DYNOBJ>(o)->content) return BOX_get_bbox(out, c);
  *out = LWQ_FBox{};
  return out;
}
LWQ_FBox* DynTight(LWQ_FBox* out, OBJ* o) {
  if (OBJ* c = Of<DYNOBJ>(o)->content) return BOX_get_tight_bbox(out, c);
  *out = LWQ_FBox{};
  return out;
}
LWQ_FBox* DynRotated(LWQ_FBox* out, OBJ* o, double angle) {
  if (OBJ* c = Of<DYNOBJ>(o)->content) return BOX_get_rotated_bbox(out, c, angle);
  *out = LWQ_FBox{};
  return out;
}
int DynMarks(OBJ* o) { return Of<DYNOBJ>(o)->content ? OBJ_has_marks(Of<DYNOBJ>(o)->content) : 0; }
void DynActive(OBJ* o, int on) {
  if (OBJ* c = Of<DYNOBJ>(o)->content) OBJ_set_active(c, on);
}
// With no content to ask, any attribute is accepted.
int DynAccepts(OBJ* o, ATTR* a) {
  return Of<DYNOBJ>(o)->content ? OBJ_accepts_attribute(Of<DYNOBJ>(o)->content, a) : 1;
}
int DynSize(OBJ* o) {
  if (!OBJ_is_dynobj(o)) KRN_error_print("class_error");
  OBJ* c = Of<DYNOBJ>(o)->content;
  return 184 + (c ? static_cast<int>(OBJ_memory_size(c)) : 0);
}
void DynPrint(OBJ* o, int depth) {
  OBJ_print_header(o, "DYNOBJ", depth);
  KRN_print("\n");
  if (OBJ* c = Of<DYNOBJ>(o)->content) OBJ_dump(c, depth + 1);
}
void DynDescribe(OBJ*, int, char* text) { std::sprintf(text, "DYN object"); }
// Attributes are kept on the content, not on the dynamic object. Without content nothing is stored
// and DynAttributes returns null.
void DynSetAttributes(OBJ* o, ATTR* chain) {
  if (OBJ* c = Of<DYNOBJ>(o)->content) OBJ_set_attributes(c, chain);
}
ATTR* DynAttributes(OBJ* o) { return Of<DYNOBJ>(o)->content ? OBJ_get_attributes(Of<DYNOBJ>(o)->content) : nullptr; }
// Goes down one level only: a content that is itself dynamic is returned as it is.
OBJ* DynResolve(OBJ* o) { return Of<DYNOBJ>(o)->content ? Of<DYNOBJ>(o)->content : o; }

void DynContentPass(OBJ** o, void* context) {
  // The address of the field is handed on, so a pass that replaces the object updates the content
  // pointer in place.
  if (Of<DYNOBJ>(*o)->content) OBJ_content_pass(&Of<DYNOBJ>(*o)->content, context);
}
// The paint-table clean-up replaces paints and tells their users; the content's paints are
// left as they are while it runs.
void DynInvalidatePaints(OBJ* o) {
  if (PTB_cleanup_running()) return;
  if (OBJ* c = Of<DYNOBJ>(o)->content) OBJ_invalidate_all_paints(c);
}
int DynPaintUsage(OBJ* o) { return Of<DYNOBJ>(o)->content ? OBJ_paint_usage_default(Of<DYNOBJ>(o)->content) : 0; }
// A change of the dynamic object's selection clears the selection of everything in its content:
// the content is selected only through the dynamic object.
void DynSelectionCleared(OBJ* o, int) {
  OBJ* content = Of<DYNOBJ>(o)->content;
  if (!content) return;
  OBJ_for_all(
      [](OBJ* x, void*) {
        if (OBJ_selection_state(x) != 0) SEL_set_state(x, 0);
        return 1;
      },
      content, nullptr);
}
int DynPaintUpdate(OBJ* o) { return Of<DYNOBJ>(o)->content ? OBJ_refresh_paints(Of<DYNOBJ>(o)->content) : 0; }
// Goes through OBJ_pick_free instead of a plain KRN_free, because the picks found in the content
// can be of any class, with records of different sizes or with inner picks.
void FreeTemporaryPick(void** e) {
  PICK* p = static_cast<PICK*>(*e);
  OBJ_pick_free(&p);
  *e = nullptr;
}
// Picks found in the content are turned into picks on the dynamic object. Each keeps its position
// as a fraction of the content's box, so DynPickPosition can place it again after the content was
// moved, resized or replaced. The inner picks are temporary and are freed on every way out.
int DynHit(OBJ* o, LWQ_FPoint at, double tolerance, SGL* list) {
  OBJ* content = Of<DYNOBJ>(o)->content;
  if (!content) return 0;
  SGL* found = SGL_new();
  int hit = 0;
  try {
    hit = OBJ_hit(content, at, tolerance, found);
    LWQ_FBox box;
    BOX_get_bbox(&box, content);
    // A box without width or height gives the fraction 0 in that direction, which avoids a
    // division by zero.
    const double w = box.xmax - box.xmin, h = box.ymax - box.ymin;
    SGL_iterator it;
    SGL_iter_first(&it, found);
    void* e = nullptr;
    // A null list asks only whether there is a hit, so no picks are built.
    while (list && SGL_iter_next(&it, &e)) {
      // With a box from x = 10 to 30, a pick at x = 15 is stored as tx = 0.25.
      const LWQ_FPoint p = OBJ_pick_position(static_cast<PICK*>(e));
      DYNOBJ_PICK* d = static_cast<DYNOBJ_PICK*>(KRN_alloc(sizeof(DYNOBJ_PICK)));
      *d = DYNOBJ_PICK{PICK{{nullptr, nullptr}, 10, 0.0f, 0.0f, o, o}, w > 0 ? (p.x - box.xmin) / w : 0.0,
                       h > 0 ? (p.y - box.ymin) / h : 0.0};
      SGL_append(list, &d->base);
    }
  } catch (...) {
    // Only the temporary list is cleaned up; picks already appended to the caller's list stay
    // there and remain the caller's to free.
    SGL_delete(&found, &FreeTemporaryPick);
    throw;
  }
  SGL_delete(&found, &FreeTemporaryPick);
  return hit ? 1 : 0;
}
LWQ_FPoint DynPickPosition(PICK* p, OBJ* o) {
  // An object given by the caller comes first, so that a pick can be placed on another dynamic
  // object than the one it was made on.
  OBJ* target = o ? o : (p->object ? p->object : p->producer);
  if (!target || !OBJ_is_dynobj(target) || !Of<DYNOBJ>(target)->content) return LWQ_FPoint{0.0f, 0.0f};
  const DYNOBJ_PICK* d = reinterpret_cast<const DYNOBJ_PICK*>(p);
  LWQ_FBox box;
  // The reverse of the step in DynHit, with the box as it is now: tx = 0.25 in a box from x = 110
  // to 130 gives x = 115.
  BOX_get_bbox(&box, target);
  return LWQ_FPoint{static_cast<float>(box.xmin + d->tx * (box.xmax - box.xmin)),
                    static_cast<float>(box.ymin + d->ty * (box.ymax - box.ymin))};
}
LWQ_FPoint VigobjPickPosition(PICK* p, OBJ* o) {
  OBJ* v = o ? o : p->object;
  LWQ_FPoint pts[2] = {{0.0f, 0.0f}, {0.0f, 0.0f}};
  // Takes the first two QDO children, the same ends VigobjHit measured t between. A missing point
  // counts as (0, 0).
  int n = 0;
  for (OBJ* c = v ? v->first_child : nullptr; c && n < 2; c = c->next)
    if (OBJ_is_qdo(c)) pts[n++] = Of<QDO>(c)->point;
  return LWQ_PointLerp(pts[0], pts[1], reinterpret_cast<const VIGOBJ_PICK*>(p)->t);
}

// ---- GUIDE
OBJ* GuideCopy(OBJ* o) {
  GUIDE* g = Of<GUIDE>(o);
  OBJ* copy = GUIDE_new(g->kind, g->position, g->first, g->second);
  // GUIDE_new has no colour argument, so the colour is carried over separately.
  if (copy) Of<GUIDE>(copy)->colour = g->colour;
  return copy;
}
void GuideDelete(OBJ** o) { FreeRecord<GUIDE>(o); }
// Only the position follows the matrix; first and second keep their values.
void GuideTransform(OBJ* o, const LWQ_TMatrix* m) { LWQ_MatrixTransformPoint(m, &Of<GUIDE>(o)->position); }
LWQ_FBox* GuideBox(LWQ_FBox* out, OBJ* o) {
  const GUIDE* g = Of<GUIDE>(o);
  // FLT_MAX stands for an unbounded side. Subtracting the two sides of such a box overflows a
  // float, so its width or height should not be computed that way.
  const float x = g->position.x, y = g->position.y, M = FLT_MAX;
  const float a = static_cast<float>(g->first), b = static_cast<float>(g->second);
  // The kind decides how first and second are read. Kinds 0 and 1 are a vertical and a horizontal
  // line and ignore both, 2 and 4 cover the whole plane, 3 reaches first to each side of the
  // position, and 5 and 6 take the two as width and height from the position.
  switch (g->kind) {
    case 0:
      *out = LWQ_FBox{x, x, -M, M};
      break;
    case 1:
      *out = LWQ_FBox{-M, M, y, y};
      break;
    case 2:
    case 4:
      *out = LWQ_FBox{-M, M, -M, M};
      break;
    case 3:
      *out = LWQ_FBox{x - a, x + a, y - a, y + a};
      break;
    case 5:
      *out = LWQ_FBox{x, x + a, y, y + b};
      break;
    // Here the extents may be negative, so the sides are sorted: x = 10 with first = -4 gives 6 to
    // 10.
    case 6:
      *out = LWQ_FBox{std::min(x, x + a), std::max(x, x + a), std::min(y, y + b), std::max(y, y + b)};
      break;
    default:
      *out = LWQ_FBox{};
      break;
  }
  return out;
}
int GuideMarks(OBJ*) { return 1; }
int NeverHit(OBJ*, LWQ_FPoint, double, SGL*) { return 0; }
int GuideSize(OBJ* o) { return SizeOf<GUIDE>(o, &OBJ_is_guide, 160); }
void GuidePrint(OBJ* o, int depth) {
  OBJ_print_header(o, "GUIDE", depth);
  KRN_print("T=%2d", Of<GUIDE>(o)->kind);
}
void GuideDescribe(OBJ*, int, char* text) { std::sprintf(text, "Guide"); }

// The class record is created once and filled in again on later calls, so running a set-up twice
// keeps pointers to the class valid.
OBJ_GCLASS* Class(OBJ_GCLASS** variable, std::uint32_t caches, std::uint32_t leaf, std::uint32_t size) {
  if (!*variable) *variable = CLS_new_object_class();
  OBJ_GCLASS* c = *variable;
  c->caches_boxes = caches;
  c->is_leaf = leaf;
  c->instance_size = size;
  return c;
}

}  // namespace

OBJ_GCLASS* BMPOBJ_init_class() {
  OBJ_GCLASS* c = Class(&KRN_classes.bmpobj, 1, 1, sizeof(BMPOBJ));
  c->copy = &BmpCopy;
  c->del = &BmpDelete;
  c->transform = &BmpTransform;
  // One function serves both boxes, since the transformed pixel rectangle has no looser form.
  c->bbox = c->tight_bbox = &BmpBox;
  c->rotated_bbox = &BmpRotated;
  c->accepts_attribute = &BmpAccepts;
  c->hit_test = &BmpHit;
  c->size = &BmpSize;
  c->print = &BmpPrint;
  c->describe = &BmpDescribe;
  c->pick_position = &EdgePickPosition;
  c->substitute = &BmpSubstitute;
  c->drop_substitute = &BmpDropSubstitute;
  c->attribute_added = &BmpAttributeAdded;
  SetPickSlots<BMPOBJ_PICK>(c);
  // Registered once however often the set-up runs.
  add_standing_message_handler(kDeactivated, &BmpDeactivated);
  return c;
}

OBJ* BMPOBJ_new_empty() {
  OBJ* o = OBJ_new(KRN_classes.bmpobj ? KRN_classes.bmpobj : BMPOBJ_init_class());
  Of<BMPOBJ>(o)->matrix = LWQ_TMatrix{};
  // The flag is set directly, so a new bitmap object starts out active without any announcement of
  // a change.
  o->flags |= OBJ_ACTIVE;
  return o;
}

// Takes over the bitmap, which BmpDelete later frees, so the caller must not free it. A null
// matrix leaves the identity placement.
OBJ* BMPOBJ_new(const LWQ_TMatrix* matrix, LWQ_TBitmap* bitmap) {
  OBJ* o = BMPOBJ_new_empty();
  if (matrix) Of<BMPOBJ>(o)->matrix = *matrix;
  Of<BMPOBJ>(o)->bitmap = bitmap;
  return o;
}

void BMPOBJ_corners(OBJ* o, LWQ_FPoint c[4]) {
  const BMPOBJ* b = Of<BMPOBJ>(o);
  const LWQ_FBox r = PixelRect(b);
  if (LWQ_BoxIsEmpty(&r)) {
    for (int i = 0; i < 4; ++i) c[i] = LWQ_FPoint{0.0f, 0.0f};
    return;
  }
  // The corners go round the rectangle, so that neighbouring indices share an edge;
  // EdgePickPosition depends on this order.
  c[0] = LWQ_FPoint{r.xmin, r.ymin};
  c[1] = LWQ_FPoint{r.xmax, r.ymin};
  c[2] = LWQ_FPoint{r.xmax, r.ymax};
  c[3] = LWQ_FPoint{r.xmin, r.ymax};
  for (int i = 0; i < 4; ++i) LWQ_MatrixTransformPoint(&b->matrix, &c[i]);
}

// Substitutes built earlier are kept; the new builder serves only objects that have none.
void BMPOBJ_set_outline_builder(OBJ* (*builder)(OBJ*)) { gOutlineBuilder = builder; }

// A null step is ignored. A step registered after the installation waits until
// KRN_reset_class_extensions and a further install.
void KRN_register_class_extension(int order, KRN_CLASS_EXTENSION step) {
  if (step) Extensions().emplace(order, step);
}

int KRN_install_class_extensions(int merge_buffer_size) {
  if (gExtensionsInstalled) return 0;
  // Set before the steps run, so that a step calling this function again returns at once instead
  // of starting a second round.
  gExtensionsInstalled = true;
  // The steps run by ascending order number, and equal numbers in the order of registration:
  // orders 10, 5, 10 run the 5 first and then the two 10s as registered.
  for (const auto& [order, step] : Extensions()) step(merge_buffer_size);
  return 1;
}

// Clears only the flag; the registered steps stay and all run again at the next install.
void KRN_reset_class_extensions() { gExtensionsInstalled = false; }

OBJ_GCLASS* QDO_init_class() {
  OBJ_GCLASS* c = Class(&KRN_classes.qdo, 0, 1, sizeof(QDO));
  c->copy = &QdoCopy;
  c->del = &QdoDelete;
  c->transform = &QdoTransform;
  c->bbox = c->tight_bbox = &QdoBox;
  c->rotated_bbox = &QdoRotated;
  c->hit_test = &QdoHit;
  c->size = &QdoSize;
  c->print = &QdoPrint;
  c->pick_position = &QdoPickPosition;
  SetPickSlots<PlainPick>(c);
  return c;
}

OBJ_GCLASS* VIGOBJ_init_class() {
  OBJ_GCLASS* c = Class(&KRN_classes.vigobj, 1, 0, sizeof(VIGOBJ));
  // VIGOBJ has children, so it fills copy_shell and free where leaf classes here fill copy and
  // del. Both deal with the object's own record and leave the children to their caller.
  c->copy_shell = &VigobjShell;
  c->free = &VigobjFree;
  c->accepts_attribute = &VigobjAccepts;
  c->hit_test = &VigobjHit;
  c->size = &VigobjSize;
  c->print = &VigobjPrint;
  c->describe = &VigobjDescribe;
  c->geometry_bbox = &EmptyBox;
  c->modifies = &VigobjModifies;
  c->pick_position = &VigobjPickPosition;
  SetPickSlots<VIGOBJ_PICK>(c);
  return c;
}

OBJ_GCLASS* COMBICT_init_class() {
  OBJ_GCLASS* c = Class(&KRN_classes.combict, 1, 0, sizeof(COMBICT));
  c->copy_shell = &CombictShell;
  c->free = &CombictFree;
  c->size = &CombictSize;
  c->print = &CombictPrint;
  c->describe = &CombictDescribe;
  c->atomic_kind = &AtomicOne;
  return c;
}

OBJ_GCLASS* DYNOBJ_init_class() {
  // Marked as a leaf although it has a content: the content hangs in its own field, not in the
  // child list. Whatever must reach it needs one of the forwarding slots below or
  // DYNOBJ_walk_deep.
  OBJ_GCLASS* c = Class(&KRN_classes.dynobj, 1, 1, sizeof(DYNOBJ));
  c->copy = &DynCopy;
  c->del = &DynDelete;
  c->transform = &DynTransform;
  c->bbox = &DynBox;
  c->tight_bbox = &DynTight;
  c->rotated_bbox = &DynRotated;
  c->has_marks = &DynMarks;
  c->active_changed = &DynActive;
  c->accepts_attribute = &DynAccepts;
  c->size = &DynSize;
  c->print = &DynPrint;
  c->describe = &DynDescribe;
  c->set_attributes = &DynSetAttributes;
  c->attributes = &DynAttributes;
  c->resolve = &DynResolve;
  c->content_pass = &DynContentPass;
  c->invalidate_paints = &DynInvalidatePaints;
  c->paint_usage = &DynPaintUsage;
  c->paint_update = &DynPaintUpdate;
  c->selection_cleared = &DynSelectionCleared;
  c->hit_test = &DynHit;
  c->pick_position = &DynPickPosition;
  SetPickSlots<DYNOBJ_PICK>(c);
  return c;
}

OBJ_GCLASS* GUIDE_init_class() {
  OBJ_GCLASS* c = Class(&KRN_classes.guide, 0, 1, sizeof(GUIDE));
  c->copy = &GuideCopy;
  c->del = &GuideDelete;
  c->transform = &GuideTransform;
  c->bbox = c->tight_bbox = &GuideBox;
  c->has_marks = &GuideMarks;
  c->hit_test = &NeverHit;
  c->size = &GuideSize;
  c->print = &GuidePrint;
  c->describe = &GuideDescribe;
  SetPickSlots<BMPOBJ_PICK>(c);
  return c;
}

OBJ* QDO_new(LWQ_FPoint point) {
  // The class is set up at the first object if that has not been done yet; the other constructors
  // here do the same.
  OBJ* o = OBJ_new(KRN_classes.qdo ? KRN_classes.qdo : QDO_init_class());
  Of<QDO>(o)->point = point;
  return o;
}

OBJ* VIGOBJ_new() { return OBJ_new(KRN_classes.vigobj ? KRN_classes.vigobj : VIGOBJ_init_class()); }

OBJ* COMBICT_new() {
  OBJ* o = OBJ_new(KRN_classes.combict ? KRN_classes.combict : COMBICT_init_class());
  o->flags |= OBJ_ACTIVE;
  return o;
}

OBJ* DYNOBJ_new(OBJ* content) {
  OBJ* o = OBJ_new(KRN_classes.dynobj ? KRN_classes.dynobj : DYNOBJ_init_class());
  Of<DYNOBJ>(o)->matrix = LWQ_TMatrix{};
  if (content) {
    Of<DYNOBJ>(o)->content = content;
    // The content now belongs to the dynamic object. It is not unlinked here, so it must hang in
    // no tree; DYNOBJ_set_content takes care of one that does.
    content->flags |= kOBJ_OwnedByDynamic;
  }
  return o;
}

// Replaces the content and deletes the old one at the end, so the new content must be a different
// object from the present one. A null content just empties the dynamic object.
void DYNOBJ_set_content(OBJ* o, OBJ* content, int mode) {
  DYNOBJ* d = Of<DYNOBJ>(o);
  OBJ_changed(o, OBJ_LEVEL_STRUCTURE);
  OBJ* old = d->content;
  if (old) {
    OBJ_set_active(old, 0);  // still the content: its deactivation is announced
    // No longer a content: once it hangs in a tree (a kept object outlives the delete below),
    // only its tree's state decides what it announces.
    old->flags &= ~kOBJ_OwnedByDynamic;
  }
  d->content = content;
  if (content) {
    // A content that still hangs in a tree is taken out first; otherwise it would be owned both by
    // its parent and by the dynamic object.
    if (content->parent) {
      OBJ_deactivate(content);
      OBJ_unlink(content);
      OBJ_set_attached_tree(content, 0);
    }
    // The new content takes on the active state of the dynamic object, whatever state it came
    // with.
    OBJ_set_active(content, (o->flags & OBJ_ACTIVE) ? 1 : 0);
    content->flags |= kOBJ_OwnedByDynamic;
    // Mode 0 is for content in its unplaced coordinates: if the matrix holds a scaling by 2 and
    // then a move by 10, a point at x = 3 lands at 16. Mode 1 takes the content as it stands and
    // starts the matrix afresh. Other modes change neither.
    if (mode == 0)
      OBJ_transform(content, &d->matrix);
    else if (mode == 1)
      d->matrix = LWQ_TMatrix{};
    // The old content's attributes pass to the new one if it accepts attributes. They are cut from
    // the old object first, or its deletion below would take them along, and their owner links are
    // cleared because they still name the old object.
    if (old && old->attributes && OBJ_accepts_attributes(content)) {
      ATTR* chain = old->attributes;
      old->attributes = nullptr;
      for (ATTR* a = chain; a; a = a->next) a->owner = nullptr;
      OBJ_set_attributes(content, chain);
    }
  }
  OBJ_delete(&old);
  // The boxes come from the content, so any cached ones are stale once it has changed.
  OBJ_invalidate_bbox(o);
  OBJ_changed_here(o, OBJ_LEVEL_STRUCTURE);
}

OBJ* GUIDE_new(int kind, LWQ_FPoint position, double first, double second) {
  OBJ* o = OBJ_new(KRN_classes.guide ? KRN_classes.guide : GUIDE_init_class());
  GUIDE* g = Of<GUIDE>(o);
  g->kind = kind;
  g->position = position;
  g->first = first;
  g->second = second;
  return o;
}

// Gives the corners of the upright bounding box in the same order as BMPOBJ_corners, without a
// further transform.
void COMBICT_corners(OBJ* o, LWQ_FPoint c[4]) {
  LWQ_FBox b;
  BOX_get_bbox(&b, o);
  c[0] = LWQ_FPoint{b.xmin, b.ymin};
  c[1] = LWQ_FPoint{b.xmax, b.ymin};
  c[2] = LWQ_FPoint{b.xmax, b.ymax};
  c[3] = LWQ_FPoint{b.xmin, b.ymax};
}

int DYNOBJ_walk_deep(OBJ* root, int (*visit)(OBJ* o, void* context), void* context) {
  if (!root || !visit) return 0;
  // An explicit stack is used instead of recursion, so deep nesting does not use up the call
  // stack.
  std::vector<OBJ*> stack{root};
  std::unordered_set<OBJ*> seen;
  std::vector<OBJ*> children;
  while (!stack.empty()) {
    OBJ* o = stack.back();
    stack.pop_back();
    // An object reachable by more than one path is visited once, which also ends the walk if the
    // links form a loop.
    if (!seen.insert(o).second) continue;
    // A non-zero result stops the walk and is reported as 1. The visitor may change the links
    // below o, which are read only afterwards, but must not free o or objects still waiting on the
    // stack.
    if (visit(o, context)) return 1;
    // Pushed in reverse, so that the content comes first and the children in their order.
    children.clear();
    for (OBJ* c = o->first_child; c; c = c->next) children.push_back(c);
    // For a dynamic object with content X and children A and B the stack receives B, A, X, so X is
    // visited first, with all below it, then A, then B.
    stack.insert(stack.end(), children.rbegin(), children.rend());
    if (OBJ_is_dynobj(o))
      if (OBJ* content = reinterpret_cast<DYNOBJ*>(o)->content) stack.push_back(content);
  }
  return 0;
}
