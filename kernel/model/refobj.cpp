// Reference objects.
#include "model/refobj.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "model/attr.h"
#include "geometry/cnotools.h"
#include "compositing/xlibvisu.h"
#include "containers/kheap.h"
#include "document/kmessage.h"
#include "model/libobj.h"
#include "model/objbox.h"
#include "reuse/pfs.h"
#include "reuse/reuse_msg.h"
#include "model/xlib.h"
#include "containers/sgenlist.h"
#include "document/grssections.h"
#include "model/paint.h"
#include "ZADaduBase/LWQBox.h"

namespace {

bool Active(const OBJ* o) { return o->flags & OBJ_ACTIVE; }
bool Attached(const OBJ* o) { return o->flags & OBJ_ATTACHED; }

OBJ* Copy(OBJ* o) {
  OBJ* c = REFOBJ_new_empty();
  REFOBJ_of(c)->matrix = REFOBJ_of(o)->matrix;
  REFOBJ_set_definition(c, REFOBJ_of(o)->definition);
  REFOBJ_of(c)->ref_flags = REFOBJ_of(o)->ref_flags & 3;
  return c;
}

void Delete(OBJ** o) {
  REFOBJ* r = REFOBJ_of(*o);
  if (r->definition) {
    if (Active(*o)) LIBDEF_end_display(r->definition);
    // An attached reference gives back the attachment it holds on its definition (deleted while
    // still in an attached tree, it would leave the definition attached for good).
    if (Attached(*o)) LIBDEF_detach(r->definition);
    LIBDEF_release(&r->definition);
  }
  KRN_free(*o, sizeof(REFOBJ));
  *o = nullptr;
}

// The definition follows the placement (a placed file's display cache, and the display
// transform its repeated placements share).
void Announce(OBJ* o) {
  OBJ* def = REFOBJ_of(o)->definition;
  if (!def) return;
  XLIBDEF_update_placement(def, &REFOBJ_of(o)->matrix);
  LIBDEF_update_display_transform(def, &REFOBJ_of(o)->matrix);
}

void Transform(OBJ* o, const LWQ_TMatrix* t) {
  LWQ_MatrixConcat(&REFOBJ_of(o)->matrix, &REFOBJ_of(o)->matrix, t);
  Announce(o);
}

// The definitions whose boxes are being computed: a placement of a definition inside its own
// contents adds nothing to the box (its box would otherwise never end), so it is empty there.
struct Boxing {
  static std::vector<const OBJ*>& Open() {
    static std::vector<const OBJ*> open;
    return open;
  }
  const OBJ* definition;
  bool entered;
  explicit Boxing(const OBJ* d)
      : definition(d), entered(d && std::find(Open().begin(), Open().end(), d) == Open().end()) {
    if (entered) Open().push_back(d);
  }
  ~Boxing() {
    if (entered) Open().pop_back();
  }
  Boxing(const Boxing&) = delete;
  Boxing& operator=(const Boxing&) = delete;
};

LWQ_FBox* PlacedBox(LWQ_FBox* out, OBJ* o, LWQ_FBox* (*of)(LWQ_FBox*, OBJ*)) {
  REFOBJ* r = REFOBJ_of(o);
  const Boxing boxing(r->definition);
  if (!r->definition || !boxing.entered) {
    *out = LWQ_FBox{};
    return out;
  }
  LWQ_FBox b;
  of(&b, r->definition);
  return LWQ_BoxTransform(out, &b, &r->matrix);
}

LWQ_FBox* Box(LWQ_FBox* out, OBJ* o) { return PlacedBox(out, o, &BOX_get_bbox); }
LWQ_FBox* Tight(LWQ_FBox* out, OBJ* o) { return PlacedBox(out, o, &BOX_get_tight_bbox); }
LWQ_FBox* Geometry(LWQ_FBox* out, OBJ* o) { return PlacedBox(out, o, &LIBDEF_content_box); }

int Accepts(OBJ* o, ATTR* a) {
  OBJ* d = REFOBJ_of(o)->definition;
  if (!a) return 0;
  if (!d) return 1;
  if (LIBDEF_is_library(d)) return (ATTR_is_fillpaint(a) || ATTR_is_fillmask(a) || ATTR_is_strokepaint(a)) ? 1 : 0;
  return ATTR_is_fillpaint(a);
}

void ActiveChanged(OBJ* o, int on) {
  OBJ* d = REFOBJ_of(o)->definition;
  if (!d) return;
  if (on) {
    LIBDEF_begin_display(d);
    Announce(o);
  } else {
    LIBDEF_end_display(d);
  }
}

int PaintUsage(OBJ* o) {
  OBJ* d = REFOBJ_of(o)->definition;
  return d ? OBJ_paint_usage_default(d) : 0;
}

// The definitions whose paints (or contents, in a pick) are being walked: a form placing
// itself is walked once.
struct PaintWalk {
  static std::vector<const OBJ*>& Open() {
    static std::vector<const OBJ*> open;
    return open;
  }
  bool entered;
  explicit PaintWalk(const OBJ* d) : entered(d && std::find(Open().begin(), Open().end(), d) == Open().end()) {
    if (entered) Open().push_back(d);
  }
  ~PaintWalk() {
    if (entered) Open().pop_back();
  }
  PaintWalk(const PaintWalk&) = delete;
  PaintWalk& operator=(const PaintWalk&) = delete;
};

int PaintUpdate(OBJ* o) {
  OBJ* d = REFOBJ_of(o)->definition;
  const PaintWalk walk(d);
  return d && walk.entered ? OBJ_refresh_paints(d) : 0;
}

void InvalidatePaints(OBJ* o) {
  OBJ* d = REFOBJ_of(o)->definition;
  const PaintWalk walk(d);
  if (d && walk.entered) OBJ_invalidate_all_paints(d);
}

// The reference's own attributes are its marks; the definition's are drawn through it.
int HasMarks(OBJ* o) { return ATTR_chain_paints(OBJ_get_attributes(o)) ? 1 : 0; }

// A placed file (an external definition that is no library one) brings its own colours: a
// paint given to the reference is the nil paint in place of a document paint (or none), drawn
// normally, without overprint, fully opaque.
void AttributeAdded(OBJ* o, ATTR* a) {
  OBJ* d = REFOBJ_of(o)->definition;
  if (!d || !OBJ_is_libdef(d) || !LIBDEF_is_external(d) || LIBDEF_is_library(d)) return;
  PAINTREF* r = ATTR_get_paint_ref(a);
  if (!r) return;
  if (!r->paint || !r->paint->paint || (r->paint->paint->flags & PAI_PREPARED)) {
    if (PAINT_HANDLE* nil = GRS_own_paint_handle(nullptr)) {
      if (r->paint) PAI_handle_delete(&r->paint);
      r->paint = nil;
    }
  }
  r->flags &= ~(PAINTREF_BLEND_MASK | PAINTREF_OVERPRINT);
  r->opacity = 1.0f;
}

// The definition's tight box under the placement turned back by the angle.
LWQ_FBox* Rotated(LWQ_FBox* out, OBJ* o, double angle) {
  REFOBJ* r = REFOBJ_of(o);
  const Boxing boxing(r->definition);
  if (!r->definition || !boxing.entered) {
    *out = LWQ_FBox{};
    return out;
  }
  LWQ_FBox b;
  BOX_get_tight_bbox(&b, r->definition);
  LWQ_TMatrix turn, m;
  LWQ_MatrixRotate(&turn, -LWQ_DegToRad(angle));
  LWQ_MatrixConcat(&m, &r->matrix, &turn);
  return LWQ_BoxTransform(out, &b, &m);
}

int Frame(OBJ* o, LWQ_FPoint* origin, LWQ_FPoint* x, LWQ_FPoint* y) {
  REFOBJ* r = REFOBJ_of(o);
  LWQ_FBox b;
  if (r->definition) BOX_get_tight_bbox(&b, r->definition);
  LWQ_BoxFrame(&b, &r->matrix, origin, x, y);
  return 1;
}
void RotatedFrame(OBJ* o, double, LWQ_FPoint* origin, LWQ_FPoint* x, LWQ_FPoint* y) { Frame(o, origin, x, y); }

// A pick on a reference wraps the pick found in the definition's contents.
struct REFOBJ_PICK {
  PICK base;
  PICK* inner;
};

int Hit(OBJ* o, LWQ_FPoint p, double tolerance, SGL* list) {
  REFOBJ* r = REFOBJ_of(o);
  OBJ* contents = r->definition ? LIBDEF_get_contents(r->definition, static_cast<int>(r->ref_flags & 3)) : nullptr;
  LWQ_TMatrix inverse;
  // A form placing itself is picked once.
  const PaintWalk walk(contents);
  if (!contents || !walk.entered || !LWQ_MatrixInvert(&inverse, &r->matrix)) return 0;
  double sx = 1, sy = 1;
  LWQ_MatrixGetScale(&inverse, &sx, &sy);
  LWQ_FPoint local = p;
  LWQ_MatrixTransformPoint(&inverse, &local);
  SGL* found = SGL_new();
  const int any = OBJ_hit(contents, local, tolerance * std::max(sx, sy), found);
  while (PICK* inner = static_cast<PICK*>(found->first)) {
    SGL_remove(found, inner);
    if (!list) {
      OBJ_pick_free(&inner);
      continue;
    }
    auto* w = static_cast<REFOBJ_PICK*>(KRN_alloc(sizeof(REFOBJ_PICK)));
    *w = REFOBJ_PICK{PICK{{nullptr, nullptr}, 10, 0.0f, 0.0f, o, o}, inner};
    SGL_append(list, &w->base);
  }
  SGL_free(&found);
  return any ? 1 : 0;
}

LWQ_FPoint PickPosition(PICK* p, OBJ* o) {
  const REFOBJ_PICK* w = reinterpret_cast<const REFOBJ_PICK*>(p);
  LWQ_FPoint q = w->inner ? OBJ_pick_position(w->inner) : LWQ_FPoint{};
  LWQ_MatrixTransformPoint(&REFOBJ_of(o ? o : p->object)->matrix, &q);
  return q;
}
void PickFree(PICK** p) {
  auto* w = reinterpret_cast<REFOBJ_PICK*>(*p);
  if (w->inner) OBJ_pick_free(&w->inner);
  KRN_free(w, sizeof(REFOBJ_PICK));
  *p = nullptr;
}
int PickSize(PICK* p) {
  const REFOBJ_PICK* w = reinterpret_cast<const REFOBJ_PICK*>(p);
  return static_cast<int>(sizeof(REFOBJ_PICK)) + (w->inner ? OBJ_pick_size(w->inner) : 0);
}
PICK* PickCopy(PICK* p) {
  const REFOBJ_PICK* w = reinterpret_cast<const REFOBJ_PICK*>(p);
  auto* c = static_cast<REFOBJ_PICK*>(KRN_alloc(sizeof(REFOBJ_PICK)));
  *c = *w;
  c->base.reserved[0] = c->base.reserved[1] = nullptr;
  c->inner = w->inner ? OBJ_pick_copy(w->inner) : nullptr;
  return &c->base;
}

int Size(OBJ* o) {
  if (!OBJ_is_refobj(o)) KRN_error_print("class_error");
  return sizeof(REFOBJ);
}

void Print(OBJ* o, int depth) {
  REFOBJ* r = REFOBJ_of(o);
  OBJ_print_header(o, "REFOBJ", depth);
  OBJ_dump_indent(depth + 1);
  // An external definition names its placed file and page, a text definition is marked.
  OBJ* d = r->definition;
  OBJ* placed = d && OBJ_is_libdef(d) && LIBDEF_is_external(d) ? LIBDEF_of(d)->contents : nullptr;
  if (placed && OBJ_is_xlib(placed))
    KRN_print(" DEF=%06d=%s/#%d", d->hdr.serial, XLIB_of(placed)->path, XLIB_of(placed)->page);
  else if (d && OBJ_is_libdef(d) && (LIBDEF_of(d)->def_flags & 4))
    KRN_print(" TXTDEF=%06d", d->hdr.serial);
  else
    KRN_print(" DEF=%06d", d ? d->hdr.serial : 0);
  const LWQ_TMatrix& m = r->matrix;
  KRN_print("\n\tT =  %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f)", m.tx, m.ty, m.a, m.b, m.c, m.d);
}

// A placed file's definition names the file (the name and type of its path, at most 240
// characters of it); a text definition (a keyed one) and any other internal one their serial.
void Describe(OBJ* o, int, char* text) {
  OBJ* d = REFOBJ_of(o)->definition;
  const int serial = d ? d->hdr.serial : 0;
  OBJ* placed = d && LIBDEF_is_external(d) ? LIBDEF_of(d)->contents : nullptr;
  if (placed && OBJ_is_xlib(placed)) {
    char name[kPFS_PathMax];
    FileNameGetNameType(XLIB_of(placed)->path, name);
    std::sprintf(text, "External %.240s", name);
  } else if (d && (LIBDEF_of(d)->def_flags & 4)) {
    std::sprintf(text, "Internal Text Object %d", serial);
  } else {
    std::sprintf(text, "Internal Image Object %d", serial);
  }
}

}  // namespace

OBJ_GCLASS* REFOBJ_init_class() {
  if (!KRN_classes.refobj) KRN_classes.refobj = CLS_new_object_class();
  OBJ_GCLASS* c = KRN_classes.refobj;
  c->caches_boxes = 1;
  c->is_leaf = 1;
  c->copy = &Copy;
  c->del = &Delete;
  c->transform = &Transform;
  c->bbox = &Box;
  c->tight_bbox = &Tight;
  c->geometry_bbox = &Geometry;
  c->accepts_attribute = &Accepts;
  c->rotated_bbox = &Rotated;
  c->frame = &Frame;
  c->rotated_frame = &RotatedFrame;
  c->has_marks = &HasMarks;
  c->attribute_added = &AttributeAdded;
  c->active_changed = &ActiveChanged;
  c->invalidate_paints = &InvalidatePaints;
  c->paint_usage = &PaintUsage;
  c->paint_update = &PaintUpdate;
  c->hit_test = &Hit;
  c->pick_position = &PickPosition;
  c->pick_free = &PickFree;
  c->pick_size = &PickSize;
  c->pick_copy = &PickCopy;
  c->size = &Size;
  c->print = &Print;
  c->describe = &Describe;
  c->derived_object = &CNTOBJ_expand;
  c->instance_size = sizeof(REFOBJ);
  return c;
}

OBJ* REFOBJ_new_empty() {
  OBJ* o = OBJ_new(KRN_classes.refobj ? KRN_classes.refobj : REFOBJ_init_class());
  REFOBJ_of(o)->matrix = LWQ_TMatrix{};
  return o;
}

OBJ* REFOBJ_new(const LWQ_TMatrix* m, OBJ* def) {
  OBJ* o = REFOBJ_new_empty();
  REFOBJ_of(o)->matrix = *m;
  REFOBJ_set_definition(o, def);
  return o;
}

void REFOBJ_set_definition(OBJ* o, OBJ* def) {
  REFOBJ* r = REFOBJ_of(o);
  if (def == r->definition) return;
  const bool replaced = r->definition != nullptr;
  if (r->definition) {
    if (Active(o)) LIBDEF_end_display(r->definition);
    if (Attached(o)) LIBDEF_detach(r->definition);
    LIBDEF_release(&r->definition);
  }
  r->definition = def;
  if (def) {
    LIBDEF_acquire(def);
    if (Active(o)) {
      LIBDEF_begin_display(def);
      Announce(o);
    }
    if (Attached(o)) LIBDEF_attach(def);
  }
  OBJ_invalidate_bbox(o);
  if (replaced) send_object_message(112, o);
}

void REFOBJ_get_corners(OBJ* o, LWQ_FPoint c[4]) {
  LWQ_FBox b;
  if (REFOBJ_of(o)->definition) BOX_get_bbox(&b, REFOBJ_of(o)->definition);
  c[0] = LWQ_FPoint{b.xmin, b.ymin};
  c[1] = LWQ_FPoint{b.xmax, b.ymin};
  c[2] = LWQ_FPoint{b.xmax, b.ymax};
  c[3] = LWQ_FPoint{b.xmin, b.ymax};
  for (int i = 0; i < 4; ++i) LWQ_MatrixTransformPoint(&REFOBJ_of(o)->matrix, &c[i]);
}
