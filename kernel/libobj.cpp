// Library and form definitions.
#include "libobj.h"

#include <cstdio>

#include "ZADaduBase/LWQRaise.h"
#include "containers/kheap.h"
#include "kmessage.h"
#include "objbox.h"
#include "reuse/reuse_msg.h"

namespace {

[[noreturn]] void Fatal(int line) { LWQ_Raise("libobj", line, kLWQ_ErrorAssertion); }

void UpdateAttached(OBJ* o) {
  LIBDEF* d = LIBDEF_of(o);
  const bool on = d->attaches > 0 || (o->parent && (o->parent->flags & OBJ_ATTACHED));
  const bool was = o->flags & OBJ_ATTACHED;
  if (on == was) return;
  if (on) o->flags |= OBJ_ATTACHED;
  else o->flags &= ~OBJ_ATTACHED;
  if (d->contents) OBJ_set_attached_tree(d->contents, on ? 1 : 0);
}

void Free(OBJ** o) {
  KRN_free(*o, sizeof(LIBDEF));
  *o = nullptr;
}

int Size(OBJ* o) {
  if (!OBJ_is_libdef(o)) KRN_error_print("class error");
  return sizeof(LIBDEF);
}

void Print(OBJ* o, int depth) {
  LIBDEF* d = LIBDEF_of(o);
  OBJ_print_header(o, LIBDEF_is_external(o) ? "XLIBDEF" : LIBDEF_is_form(o) ? "FORMDEF" : "LIBDEF", depth);
  KRN_print("REF=%d DISP=%d KEY=%d/%d", d->references, d->displays, d->key1, d->key2);
}

LWQ_FBox* Box(LWQ_FBox* out, OBJ* o) {
  if (OBJ* c = LIBDEF_of(o)->contents) return BOX_get_bbox(out, c);
  *out = LWQ_FBox{};
  return out;
}
LWQ_FBox* Tight(LWQ_FBox* out, OBJ* o) {
  if (OBJ* c = LIBDEF_of(o)->contents) return BOX_get_tight_bbox(out, c);
  *out = LWQ_FBox{};
  return out;
}
LWQ_FBox* Rotated(LWQ_FBox* out, OBJ* o, double angle) {
  if (OBJ* c = LIBDEF_of(o)->contents) return BOX_get_rotated_bbox(out, c, angle);
  *out = LWQ_FBox{};
  return out;
}
int PaintUsage(OBJ* o) { return LIBDEF_of(o)->contents ? OBJ_paint_usage_default(LIBDEF_of(o)->contents) : 0; }

}  // namespace

OBJ_GCLASS* LIBDEF_init_class() {
  if (!KRN_classes.libdef) KRN_classes.libdef = CLS_new_object_class();
  OBJ_GCLASS* c = KRN_classes.libdef;
  c->caches_boxes = 0;
  c->is_leaf = 0;
  c->free = &Free;
  c->size = &Size;
  c->print = &Print;
  c->bbox = &Box;
  c->tight_bbox = c->geometry_bbox = &Tight;
  c->rotated_bbox = &Rotated;
  c->paint_usage = &PaintUsage;
  c->instance_size = sizeof(LIBDEF);
  return c;
}

OBJ* LIBDEF_new(OBJ* contents) {
  OBJ* o = OBJ_new(KRN_classes.libdef ? KRN_classes.libdef : LIBDEF_init_class());
  LIBDEF* d = LIBDEF_of(o);
  if (contents) {
    OBJ_insert_first(o, contents);
    d->contents = contents;
    d->def_flags = OBJ_is_combi(contents) ? 0 : 8;
  } else {
    d->def_flags = 8;
  }
  return o;
}

OBJ* FORMDEF_new(OBJ* group) {
  OBJ* o = LIBDEF_new(group);
  LIBDEF_of(o)->def_flags &= ~8;
  return o;
}

OBJ* LIBDEF_new_keyed(OBJ* contents, int key1, int key2) {
  OBJ* o = LIBDEF_new(contents);
  LIBDEF_of(o)->def_flags |= 4;
  LIBDEF_of(o)->key1 = key1;
  LIBDEF_of(o)->key2 = key2;
  return o;
}

int LIBDEF_is_external(OBJ* o) { return (LIBDEF_of(o)->def_flags & 1) ? 1 : 0; }
int LIBDEF_is_library(OBJ* o) { return !LIBDEF_is_external(o) && (LIBDEF_of(o)->def_flags & 8) ? 1 : 0; }
int LIBDEF_is_form(OBJ* o) { return (LIBDEF_of(o)->def_flags & (1 | 8)) ? 0 : 1; }

void LIBDEF_acquire(OBJ* o) { ++LIBDEF_of(o)->references; }

void LIBDEF_release(OBJ** v) {
  if (!v || !*v) return;
  OBJ* o = *v;
  LIBDEF* d = LIBDEF_of(o);
  if (d->references <= 0) Fatal(__LINE__);
  if (--d->references > 0) return;
  if (o->parent) return;
  OBJ_destroy(o);
  *v = nullptr;
}

void LIBDEF_begin_display(OBJ* o) {
  LIBDEF* d = LIBDEF_of(o);
  if (d->displays == 0 && d->contents) OBJ_set_active(d->contents, 1);
  ++d->displays;
  ++d->walks;
  send_message(192);
}

void LIBDEF_end_display(OBJ* o) {
  LIBDEF* d = LIBDEF_of(o);
  --d->displays;
  --d->walks;
  if (d->displays < 0) Fatal(__LINE__);
  if (d->displays == 0 && d->contents) OBJ_set_active(d->contents, 0);
  send_message(192);
}

void LIBDEF_attach(OBJ* o) {
  ++LIBDEF_of(o)->attaches;
  UpdateAttached(o);
}

void LIBDEF_detach(OBJ* o) {
  --LIBDEF_of(o)->attaches;
  UpdateAttached(o);
}

OBJ* LIBDEF_get_contents(OBJ* o, int) { return LIBDEF_of(o)->contents; }

OBJ* LIBDEF_find_keyed_in(OBJ* group, int key1, int key2) {
  for (OBJ* c = group ? group->first_child : nullptr; c; c = c->next)
    if (OBJ_is_libdef(c) && !LIBDEF_is_external(c) && LIBDEF_of(c)->key1 == key1 && LIBDEF_of(c)->key2 == key2) return c;
  return nullptr;
}
