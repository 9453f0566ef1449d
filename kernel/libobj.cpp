// Library and form definitions.
#include "libobj.h"

#include <cstdio>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "containers/darray.h"
#include "containers/kheap.h"
#include "containers/sgenlist.h"
#include "kmessage.h"
#include "objbox.h"
#include "refobj.h"
#include "reuse/reuse_msg.h"
#include "smallobj.h"
#include "tags.h"

namespace {

[[noreturn]] void Fatal(int line) { LWQ_Raise("libobj", line, kLWQ_ErrorAssertion); }

void UpdateAttached(OBJ* o) {
  LIBDEF* d = LIBDEF_of(o);
  const bool on = d->attaches > 0 || (o->parent && (o->parent->flags & OBJ_ATTACHED));
  const bool was = o->flags & OBJ_ATTACHED;
  if (on == was) return;
  if (on)
    o->flags |= OBJ_ATTACHED;
  else
    o->flags &= ~OBJ_ATTACHED;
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
  if (LIBDEF_is_library(o)) {
    OBJ_print_header(o, "LIBDEF", depth);
    KRN_print("KEY=%d/%d NAME=%s REFCNT=%2d/%2d/%2d", d->key1, d->key2, o->name ? o->name : "(null)", d->references,
              d->displays, d->walks);
  } else {
    OBJ_print_header(o, LIBDEF_is_external(o) ? "XLIBDEF" : "FORMDEF", depth);
    if (LIBDEF_is_form(o)) {
      if (d->def_flags & 0x20) KRN_print("ONEUP ");
      if (d->def_flags & 0x40) KRN_print("SCREENREG ");
    }
    KRN_print("REFCNT=%2d/%2d/%2d", d->references, d->displays, d->walks);
  }
  if (!d->contents) KRN_print("EMPTY\n");
}

// The reals of a tag of doubles, when it holds at least n of them.
const double* TagReals(OBJ* o, const char* key, const char* subkey, int n) {
  const TAG* t = TAG_find(o, key, subkey);
  if (!t || t->kind != TAG_DOUBLES || !t->value.doubles || DA_count(t->value.doubles) < n) return nullptr;
  return static_cast<const double*>(DA_data(t->value.doubles));
}

// A form's own geometry: its borders (height, width) and margins (top, bottom, left, right).
bool FormGeometry(OBJ* o, const double** borders, const double** margins) {
  if (!LIBDEF_is_form(o) || !OBJ_has_tags(o)) return false;
  *borders = TagReals(o, "InternalForm", "Borders", 2);
  *margins = TagReals(o, "InternalForm", "Margins", 4);
  return *borders && *margins;
}

LWQ_FBox* Box(LWQ_FBox* out, OBJ* o) {
  const double *b = nullptr, *m = nullptr;
  if (FormGeometry(o, &b, &m)) {
    *out = LWQ_FBox{static_cast<float>(-m[2]), static_cast<float>(b[1] + m[3]), static_cast<float>(-m[0]),
                    static_cast<float>(b[0] + m[1])};
    return out;
  }
  if (OBJ* c = LIBDEF_of(o)->contents) return BOX_get_bbox(out, c);
  *out = LWQ_FBox{};
  return out;
}
LWQ_FBox* Tight(LWQ_FBox* out, OBJ* o) {
  const double *b = nullptr, *m = nullptr;
  if (FormGeometry(o, &b, &m)) {
    *out = LWQ_FBox{0.0f, static_cast<float>(b[1]), 0.0f, static_cast<float>(b[0])};
    return out;
  }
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
    if (OBJ_is_libdef(c) && !LIBDEF_is_external(c) && LIBDEF_of(c)->key1 == key1 && LIBDEF_of(c)->key2 == key2)
      return c;
  return nullptr;
}

// ---------------------------------------------------------------- users

namespace {

thread_local OBJ* gUserTarget = nullptr;
constexpr int kMaxDepth = 4096;  // nesting followed into dynamic contents before giving up

bool Uses(OBJ* o, OBJ* def, int depth) {
  if (!o || depth > kMaxDepth) return false;
  if (OBJ_is_refobj(o)) return REFOBJ_of(o)->definition == def;
  if (!OBJ_is_dynobj(o)) return false;
  // A dynamic object uses the definition when its contents hold such a reference at any depth.
  OBJ* content = reinterpret_cast<DYNOBJ*>(o)->content;
  if (!content) return false;
  if (Uses(content, def, depth + 1)) return true;
  bool found = false;
  std::vector<OBJ*> stack{content};
  while (!stack.empty() && !found) {
    OBJ* x = stack.back();
    stack.pop_back();
    for (OBJ* c = x->first_child; c && !found; c = c->next) {
      if (Uses(c, def, depth + 1)) found = true;
      stack.push_back(c);
    }
  }
  return found;
}

void CollectRefs(OBJ* o, OBJ* def, SGL* list, int depth) {
  if (!o || depth > kMaxDepth) return;
  if (OBJ_is_refobj(o) && REFOBJ_of(o)->definition == def) SGL_add_ptr(list, o);
  if (OBJ_is_dynobj(o)) CollectRefs(reinterpret_cast<DYNOBJ*>(o)->content, def, list, depth + 1);
  for (OBJ* c = o->first_child; c; c = c->next) CollectRefs(c, def, list, depth + 1);
}

}  // namespace

int LIBDEF_uses(OBJ* object, OBJ* def) { return def && Uses(object, def, 0) ? 1 : 0; }
void LIBDEF_set_used_by(OBJ* def) { gUserTarget = def; }
int LIBDEF_is_used_by(OBJ* object) { return LIBDEF_uses(object, gUserTarget); }

SGL* LIBDEF_users(OBJ* root, OBJ* def) {
  SGL* list = SGL_new_ptrlist();
  for (OBJ* c = root ? root->first_child : nullptr; c; c = c->next) CollectRefs(c, def, list, 0);
  return list;
}

SGL* LIBDEF_users_deep(OBJ* root, OBJ* def) {
  SGL* list = SGL_new_ptrlist();
  if (!root) return list;
  OBJ* saved = gUserTarget;
  gUserTarget = def;
  for (OBJ* c = root->first_child; c; c = c->next) OBJ_collect(&LIBDEF_is_used_by, c, list);
  gUserTarget = saved;
  return list;
}

void OBJ_set_name_if_unset(OBJ* object, const char* name) {
  if (object && (!object->name || !object->name[0])) OBJ_set_name(object, name);
}

void LIBDEF_insert_in(OBJ* def, OBJ* group) {
  if (!def || !group) return;
  LIBDEF* d = LIBDEF_of(def);
  if (def->parent == group && d->references > 0) return;
  if (LIBDEF_is_external(def)) {
    OBJ_insert_last(group, def);
    send_message(154);
    return;
  }
  if (d->key1 == 0 && d->key2 == 0) {
    OBJ_insert_last(group, def);
    return;
  }
  // Keyed: before the first member whose first key is at least the new one and whose second
  // key is greater; else last.
  for (OBJ* c = group->first_child; c; c = c->next) {
    if (c == def || !OBJ_is_libdef(c)) continue;
    const LIBDEF* m = LIBDEF_of(c);
    if (m->key1 >= d->key1 && m->key2 > d->key2) {
      OBJ_insert_before(c, def);
      return;
    }
  }
  OBJ_insert_last(group, def);
}
