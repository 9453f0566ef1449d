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

// The definition's tight box (empty without a definition, or while that definition is being
// boxed further up).
bool DefinitionBox(OBJ* o, LWQ_FBox* b) {
  REFOBJ* r = REFOBJ_of(o);
  const Boxing boxing(r->definition);
  if (!r->definition || !boxing.entered) return false;
  BOX_get_tight_bbox(b, r->definition);
  return true;
}

// As seen in a frame rotated by the angle: the definition's tight box under the placement
// followed by the rotation back by the angle.
LWQ_FBox* Rotated(LWQ_FBox* out, OBJ* o, double angle) {
  LWQ_FBox b;
  if (!DefinitionBox(o, &b)) {
    *out = LWQ_FBox{};
    return out;
  }
  LWQ_TMatrix rotation, m;
  LWQ_MatrixRotate(&rotation, -LWQ_DegToRad(angle));
  LWQ_MatrixConcat(&m, &REFOBJ_of(o)->matrix, &rotation);
  return LWQ_BoxTransform(out, &b, &m);
}

// The definition's tight box carried by the placement: a parallelogram when the reference is
// rotated or sheared.
int Frame(OBJ* o, LWQ_FPoint* origin, LWQ_FPoint* x, LWQ_FPoint* y) {
  LWQ_FBox b{};
  DefinitionBox(o, &b);
  LWQ_BoxFrame(&b, &REFOBJ_of(o)->matrix, origin, x, y);
  return 1;
}
void RotatedFrame(OBJ* o, double, LWQ_FPoint* origin, LWQ_FPoint* x, LWQ_FPoint* y) { Frame(o, origin, x, y); }

int HasMarks(OBJ* o) { return ATTR_chain_paints(OBJ_get_attributes(o)) ? 1 : 0; }

// The definitions whose paints are being passed: like the boxes, a placement of a definition
// inside its own contents is passed over there.
struct Painting {
  static std::vector<const OBJ*>& Open() {
    static std::vector<const OBJ*> open;
    return open;
  }
  bool entered;
  explicit Painting(const OBJ* d) : entered(d && std::find(Open().begin(), Open().end(), d) == Open().end()) {
    if (entered) Open().push_back(d);
  }
  ~Painting() {
    if (entered) Open().pop_back();
  }
  Painting(const Painting&) = delete;
  Painting& operator=(const Painting&) = delete;
};

// The paints the reference shows are the definition's.
void InvalidatePaints(OBJ* o) {
  OBJ* d = REFOBJ_of(o)->definition;
  const Painting painting(d);
  if (painting.entered) OBJ_invalidate_all_paints(d);
}
int PaintUpdate(OBJ* o) {
  OBJ* d = REFOBJ_of(o)->definition;
  const Painting painting(d);
  return painting.entered ? OBJ_refresh_paints(d) : 0;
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
  c->active_changed = &ActiveChanged;
  c->paint_usage = &PaintUsage;
  c->paint_update = &PaintUpdate;
  c->invalidate_paints = &InvalidatePaints;
  c->has_marks = &HasMarks;
  c->rotated_bbox = &Rotated;
  c->frame = &Frame;
  c->rotated_frame = &RotatedFrame;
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
