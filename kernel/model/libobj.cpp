// Library and form definitions.
#include "model/libobj.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "containers/darray.h"
#include "containers/kheap.h"
#include "containers/sgenlist.h"
#include "model/cmbobj.h"
#include "model/ink.h"
#include "document/iotools.h"
#include "document/kmessage.h"
#include "model/objbox.h"
#include "platform/os/os.h"
#include "model/quor_docobj.h"
#include "model/refobj.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_msg.h"
#include "model/xlib.h"
#include "model/smallobj.h"
#include "model/tags.h"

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
  // A definition still referenced is not freed: its references would outlive it.
  if (LIBDEF_of(*o)->references > 0) Fatal(__LINE__);
  KRN_free(*o, sizeof(LIBDEF));
  *o = nullptr;
}

int Size(OBJ* o) {
  if (!OBJ_is_libdef(o)) KRN_error_print("class error");
  return sizeof(LIBDEF);
}

void Print(OBJ* o, int depth) {
  LIBDEF* d = LIBDEF_of(o);
  if (!LIBDEF_is_external(o) && LIBDEF_is_library(o)) {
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

}  // namespace

int FORMDEF_get_form_tags(OBJ* def, double* border1, double* border2, double* margin1, double* margin2, double* margin3,
                          double* margin4) {
  if (!def || !OBJ_has_tags(def)) return 0;
  const double* b = TagReals(def, "InternalForm", "Borders", 2);
  const double* m = TagReals(def, "InternalForm", "Margins", 4);
  if (b) {
    *border1 = b[0];
    *border2 = b[1];
  }
  if (m) {
    *margin1 = m[0];
    *margin2 = m[1];
    *margin3 = m[2];
    *margin4 = m[3];
  }
  return b && m ? 1 : 0;
}

namespace {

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
int PaintUpdate(OBJ* o) { return LIBDEF_of(o)->contents ? OBJ_refresh_paints(LIBDEF_of(o)->contents) : 0; }
void DropSubstitute(OBJ* o) {
  OBJ* c = LIBDEF_of(o)->contents;
  if (c && OBJ_class(c)->drop_substitute) OBJ_class(c)->drop_substitute(c);
}
// Forms, and placed files whose header is complete, have their paints invalidated.
void InvalidatePaints(OBJ* o) {
  OBJ* c = LIBDEF_of(o)->contents;
  if (!c) return;
  if (LIBDEF_is_form(o) || (OBJ_is_xlib(c) && XLIB_of(c)->header_complete)) OBJ_invalidate_all_paints(c);
}
LWQ_FBox* Geometry(LWQ_FBox* out, OBJ* o) { return LIBDEF_content_box(out, o); }

void OnRecount(void*);
void OnFileStamps(void*);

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
  c->tight_bbox = &Tight;
  c->geometry_bbox = &Geometry;
  c->rotated_bbox = &Rotated;
  c->paint_usage = &PaintUsage;
  c->paint_update = &PaintUpdate;
  c->drop_substitute = &DropSubstitute;
  c->invalidate_paints = &InvalidatePaints;
  c->instance_size = sizeof(LIBDEF);
  LIBDEF_install_handlers();
  return c;
}

OBJ* LIBDEF_new(OBJ* contents) {
  OBJ* o = OBJ_new(KRN_classes.libdef ? KRN_classes.libdef : LIBDEF_init_class());
  LIBDEF* d = LIBDEF_of(o);
  if (contents) {
    OBJ_insert_first(o, contents);
    d->contents = contents;
    if (OBJ_is_xlib(contents))
      d->def_flags = XLIB_of(contents)->header_complete ? 1 : (1 | 8);
    else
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
int LIBDEF_is_library(OBJ* o) {
  LIBDEF* d = LIBDEF_of(o);
  if (d->contents && OBJ_is_xlib(d->contents)) return XLIB_of(d->contents)->header_complete ? 0 : 1;
  return !LIBDEF_is_external(o) && (d->def_flags & 8) ? 1 : 0;
}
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

namespace {

// The first display of a placed file: its inks resolved again, the document's kind and print
// process from the file when the document has none.
void FirstDisplayOfPlacedFile(OBJ* xo) {
  XLIB* x = XLIB_of(xo);
  XLIB_resolve_inks(xo);
  OBJ* doc = KRN_current_document();
  if (!doc) return;
  if (DOC_get_file_type(doc) == 0) {
    if (x->file_kind >= 2 && x->file_kind <= 5)
      DOC_set_file_type(doc, 2);
    else if (x->file_kind == 17 || x->file_kind == 19)
      DOC_set_file_type(doc, 17);
  }
  // A document being read or written keeps its own print process.
  if (IO_state_active()) return;
  const char* process = XLIB_get_print_process(xo);
  if (!process || !*process) return;
  if (DOC_of(doc)->print_process[0])
    DOC_check_print_process(doc, x->path, process);
  else
    DOC_set_print_process(doc, process);
}

}  // namespace

void LIBDEF_begin_display(OBJ* o) {
  LIBDEF* d = LIBDEF_of(o);
  if (d->displays == 0) {
    if (OBJ* xo = LIBDEF_is_external(o) ? XLIBDEF_xlib(o) : nullptr) FirstDisplayOfPlacedFile(xo);
    if (d->contents) OBJ_set_active(d->contents, 1);
  }
  ++d->displays;
  if (!DOC_page_switch_active()) ++d->walks;
  send_message(192);
}

void LIBDEF_end_display(OBJ* o) {
  LIBDEF* d = LIBDEF_of(o);
  --d->displays;
  if (!DOC_page_switch_active()) --d->walks;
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

OBJ* LIBDEF_get_contents(OBJ* o, int) {
  if (OBJ* xo = XLIBDEF_xlib(o)) {
    OBJ* shown = nullptr;
    XLIB_representation(xo, &shown);
    return shown;
  }
  return LIBDEF_of(o)->contents;
}

OBJ* LIBDEF_find_keyed_in(OBJ* group, int key1, int key2) {
  for (OBJ* c = group ? group->first_child : nullptr; c; c = c->next)
    if (OBJ_is_libdef(c) && !LIBDEF_is_external(c) && LIBDEF_of(c)->key1 == key1 && LIBDEF_of(c)->key2 == key2)
      return c;
  return nullptr;
}

// ---------------------------------------------------------------- users

namespace {

thread_local OBJ* gUserTarget = nullptr;

// The walks below follow every nesting (groups in groups, contents of dynamic objects) without
// recursion and enter each object once (DYNOBJ_walk_deep): a reference held at any depth is
// found, so a definition in use is never taken for an unused one.
struct RefSearch {
  OBJ* def;
  SGL* list;  // null: stop at the first reference
};

int VisitRef(OBJ* o, void* context) {
  auto* s = static_cast<RefSearch*>(context);
  if (!OBJ_is_refobj(o) || REFOBJ_of(o)->definition != s->def) return 0;
  if (!s->list) return 1;
  SGL_add_ptr(s->list, o);
  return 0;
}

bool Uses(OBJ* o, OBJ* def) {
  if (!o) return false;
  if (OBJ_is_refobj(o)) return REFOBJ_of(o)->definition == def;
  if (!OBJ_is_dynobj(o)) return false;
  // A dynamic object uses the definition when its contents hold such a reference at any depth.
  OBJ* content = reinterpret_cast<DYNOBJ*>(o)->content;
  RefSearch search{def, nullptr};
  return content && DYNOBJ_walk_deep(content, &VisitRef, &search) != 0;
}

void CollectRefs(OBJ* o, OBJ* def, SGL* list) {
  RefSearch search{def, list};
  DYNOBJ_walk_deep(o, &VisitRef, &search);
}

}  // namespace

int LIBDEF_uses(OBJ* object, OBJ* def) { return def && Uses(object, def) ? 1 : 0; }
void LIBDEF_set_used_by(OBJ* def) { gUserTarget = def; }
int LIBDEF_is_used_by(OBJ* object) { return LIBDEF_uses(object, gUserTarget); }

SGL* LIBDEF_users(OBJ* root, OBJ* def) {
  SGL* list = SGL_new_ptrlist();
  for (OBJ* c = root ? root->first_child : nullptr; c; c = c->next) CollectRefs(c, def, list);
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
  if (def->parent) OBJ_unlink(def);
  if (LIBDEF_is_external(def)) {
    OBJ_insert_last(group, def);
    XLIB_assign_file_id(def);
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

// ---------------------------------------------------------------- the document's groups

OBJ* LIBDEF_document_container(OBJ* doc) { return doc ? DOC_of(doc)->containers[kDOC_DefinitionContainer] : nullptr; }

OBJ* LIBDEF_document_container_made(OBJ* doc) {
  if (!doc) return nullptr;
  OBJ*& group = DOC_of(doc)->containers[kDOC_DefinitionContainer];
  if (!group) {
    // The group is the document's own (it is not one of the document's children): its parent
    // is the document, so that the definitions in it find their document.
    group = COMBI_new();
    OBJ_set_attached(group, 1);
    group->parent = doc;
  }
  return group;
}

int LIBDEF_in_external_group(OBJ* o) { return o && OBJ_is_libdef(o) && LIBDEF_is_external(o) ? 1 : 0; }
int LIBDEF_in_library_group(OBJ* o) {
  return o && OBJ_is_libdef(o) && !LIBDEF_is_external(o) && LIBDEF_is_library(o) ? 1 : 0;
}
int LIBDEF_in_form_group(OBJ* o) { return o && OBJ_is_libdef(o) && LIBDEF_is_form(o) ? 1 : 0; }

// ---------------------------------------------------------------- creation and look-up

OBJ* XLIBDEF_new(const char* name, const char* path, int page) {
  if (!path || !*path) return nullptr;
  OBJ* xlib = XLIB_new(nullptr, page);
  // As the native reader does with its links: a file that cannot be placed gives none.
  if (!XLIB_set_file(xlib, path, page)) {
    OBJ_delete(&xlib);
    return nullptr;
  }
  OBJ* def = LIBDEF_new(xlib);
  if (name && *name) OBJ_set_name_if_unset(def, name);
  return def;
}

namespace {

bool SameInks(XLIB* x, int count, INK* const* inks) {
  if (inks) {
    if (count != x->ink_count) return false;
    for (int i = 0; i < count; ++i) {
      INK* mapped = x->db_map ? x->db_map[i] : nullptr;
      if (!inks[i] && !mapped) continue;
      if (!inks[i] || !mapped || !INK_equal_full(inks[i], mapped)) return false;
    }
    return true;
  }
  if (x->ink_count <= 0) return true;
  int n = 0;
  INK** page = XLIB_page_inks(&x->obj, &n);
  bool same = true;
  for (int i = 0; i < n && same; ++i) {
    if (!page[i]) continue;  // not used on the selected page
    INK* mapped = x->db_map ? x->db_map[i] : nullptr;
    same = mapped && INK_equal_full(page[i], mapped);
  }
  KRN_free(page);
  return same;
}

}  // namespace

OBJ* XLIBDEF_find_in(const char* path, int page, int ink_count, INK* const* inks, OBJ* group) {
  if (!path || !group) return nullptr;
  for (OBJ* c = group->first_child; c; c = c->next) {
    OBJ* xo = XLIBDEF_xlib(c);
    if (!xo) continue;
    XLIB* x = XLIB_of(xo);
    if (std::strcmp(x->path, path) != 0) continue;
    if (x->page != page && !(x->page_count == 1 && page < 1)) continue;
    if (SameInks(x, ink_count, inks)) return c;
  }
  return nullptr;
}

OBJ* XLIBDEF_find(const char* path, int page) {
  return XLIBDEF_find_in(path, page, 0, nullptr, LIBDEF_document_container(KRN_current_document()));
}

OBJ* LIBDEF_find_keyed(int key1, int key2) {
  OBJ* group = LIBDEF_document_container(KRN_current_document());
  for (OBJ* c = group ? group->first_child : nullptr; c; c = c->next) {
    if (!LIBDEF_in_library_group(c)) continue;
    const LIBDEF* d = LIBDEF_of(c);
    if (d->key1 == key1 && d->key2 == key2) return c;
    if (d->key1 >= key1 && d->key2 > key2) return nullptr;  // past the key: the group is in key order
  }
  return nullptr;
}

void LIBDEF_insert_for(OBJ* def, OBJ* doc) {
  if (!def || !doc) return;
  LIBDEF_insert_in(def, LIBDEF_document_container_made(doc));
}

void LIBDEF_insert(OBJ* def) { LIBDEF_insert_for(def, KRN_current_document()); }

namespace {
int gFileIdCounter = 0;
}  // namespace

int XLIB_assign_file_id(OBJ* def) {
  OBJ* xo = XLIBDEF_xlib(def);
  if (!xo) return 0;
  XLIB* x = XLIB_of(xo);
  OBJ* group = def->parent ? def->parent : LIBDEF_document_container(KRN_current_document());
  int highest = 0;
  for (OBJ* c = group ? group->first_child : nullptr; c; c = c->next) {
    OBJ* other = XLIBDEF_xlib(c);
    if (!other || c == def) continue;
    XLIB* y = XLIB_of(other);
    highest = std::max(highest, y->file_id);
    if (y->file_id >= 1 && std::strcmp(y->path, x->path) == 0) {
      x->file_id = y->file_id;
      return x->file_id;
    }
  }
  // A new id: above every id of the group, so that no two paths share one.
  gFileIdCounter = std::max(gFileIdCounter, highest) + 1;
  if (x->file_id < 1 || x->file_id <= highest) x->file_id = gFileIdCounter;
  return x->file_id;
}

// ---------------------------------------------------------------- document lists

namespace {

// Destroys the members the test selects whose reference count is 0. With `repeat`, pass after
// pass until one removes nothing (a destroyed form releases the definitions it places); without,
// one pass: a member already looked at stays even when a later destroy releases it to 0 (the
// next refresh takes it). The group is detached meanwhile.
void DestroyUnreferenced(OBJ* group, int (*select)(OBJ*), bool repeat) {
  OBJ_set_attached(group, 0);
  for (bool removed = true; removed;) {
    removed = false;
    // The members this pass kept: a destroy may take other members with it, so the walk starts
    // again from the first member after each one and skips those already kept.
    std::unordered_set<OBJ*> kept;
    for (OBJ* c = group->first_child; c;) {
      if (kept.count(c) != 0) {
        c = c->next;
      } else if (select(c) && LIBDEF_of(c)->references == 0) {
        OBJ_unlink(c);
        OBJ_destroy(c);
        removed = true;
        c = group->first_child;
      } else {
        kept.insert(c);
        c = c->next;
      }
    }
    if (!repeat) break;
  }
  OBJ_set_attached(group, 1);
}

int ExternalOrLibrary(OBJ* o) { return LIBDEF_in_external_group(o) || LIBDEF_in_library_group(o); }
// Local definitions: neither library definitions nor placed files (those are the library lists').
int LocalDefinition(OBJ* o) { return o && OBJ_is_libdef(o) && !ExternalOrLibrary(o) ? 1 : 0; }

}  // namespace

void DOC_purge_local_definitions(OBJ* doc) {
  if (!doc) return;
  OBJ* group = LIBDEF_document_container(doc);
  if (!group) {
    LIBDEF_document_container_made(doc);
    return;
  }
  // Every local definition nothing uses goes, also those only the removed ones used; library
  // definitions and placed files stay for the library lists' own refresh.
  DestroyUnreferenced(group, &LocalDefinition, true);
}

void DOC_refresh_library_lists(OBJ* doc) {
  if (!doc) return;
  // The library group first, in one pass, then the forms: a definition only a removed form or
  // a removed definition before it placed goes at the next refresh.
  if (OBJ* group = LIBDEF_document_container(doc)) {
    DestroyUnreferenced(group, &ExternalOrLibrary, false);
    DOC_refresh_form_group(doc);
  } else {
    LIBDEF_document_container_made(doc);
  }
  send_message(154);
}

void DOC_release_placed_contents(OBJ* doc) {
  OBJ* group = LIBDEF_document_container(doc);
  for (OBJ* c = group ? group->first_child : nullptr; c; c = c->next)
    if (OBJ* x = XLIBDEF_xlib(c)) XLIB_release_contents(x);
  send_message(154);
}

void LIBDEF_remove_temporary(OBJ* doc) {
  OBJ* group = LIBDEF_document_container(doc);
  for (OBJ* c = group ? group->first_child : nullptr; c;) {
    OBJ* next = c->next;
    if (LIBDEF_in_library_group(c) && (LIBDEF_of(c)->def_flags & 2)) OBJ_destroy(c);
    c = next;
  }
}

void LIBDEF_release_group(OBJ* group) {
  if (!group) return;
  while (OBJ* c = group->first_child) {
    if (OBJ_is_libdef(c) && LIBDEF_of(c)->references != 0) {
      // Its references keep it: it goes with the last of them (LIBDEF_release).
      OBJ_unlink(c);
      OBJ_sync_with_parent(c);
      UpdateAttached(c);
    } else {
      OBJ_destroy(c);
    }
  }
}

void LIBDEF_delete_group(OBJ** group) {
  if (!group || !*group) return;
  OBJ_set_attached_tree(*group, 0);
  LIBDEF_release_group(*group);
  OBJ_delete(group);
}

// ---------------------------------------------------------------- counts

void LIBDEF_update_attached(OBJ* def) { UpdateAttached(def); }

namespace {

constexpr int kMaxDefinitionNesting = 64;  // forms placing forms: deeper (or cyclic) ones are not followed

void CountWalks(OBJ* root, int nesting) {
  if (!root || nesting > kMaxDefinitionNesting) return;
  std::vector<OBJ*> stack{root};
  while (!stack.empty()) {
    OBJ* o = stack.back();
    stack.pop_back();
    if (OBJ_is_refobj(o)) {
      OBJ* def = REFOBJ_of(o)->definition;
      if (def && OBJ_is_libdef(def)) {
        ++LIBDEF_of(def)->walks;
        if (!LIBDEF_is_external(def) && !LIBDEF_is_library(def)) CountWalks(LIBDEF_of(def)->contents, nesting + 1);
      }
      continue;
    }
    if (OBJ_is_dynobj(o)) {
      if (OBJ* c = reinterpret_cast<DYNOBJ*>(o)->content) stack.push_back(c);
    }
    for (OBJ* c = o->first_child; c; c = c->next) stack.push_back(c);
  }
}

void OnRecount(void*) { LIBDEF_recount(); }
void OnFileStamps(void*) { LIBDEF_check_file_stamps(); }

int gFileTrace = 0;
constexpr std::int64_t kNanosPerSecond = 1000000000;  // the file stamps are in nanoseconds

}  // namespace

void LIBDEF_install_handlers() {
  for (int m : {131, 183, 271}) {
    remove_message_handler(m, &OnRecount);
    add_message_handler(m, &OnRecount);
  }
  remove_message_handler(184, &OnFileStamps);
  add_message_handler(184, &OnFileStamps);
}

void LIBDEF_recount() {
  OBJ* doc = KRN_current_document();
  if (!doc) return;
  OBJ* group = LIBDEF_document_container(doc);
  for (OBJ* c = group ? group->first_child : nullptr; c; c = c->next)
    if (LIBDEF_in_external_group(c) || LIBDEF_in_form_group(c)) LIBDEF_of(c)->walks = 0;
  // Only references count walks: with none alive anywhere (the class's count of live records)
  // the walk over the document would count nothing.
  if (!KRN_classes.refobj || KRN_classes.refobj->hdr.live == 0) return;
  CountWalks(doc, 0);
}

int LIBDEF_set_file_trace(int on) {
  const int was = gFileTrace;
  gFileTrace = on;
  return was;
}

void LIBDEF_check_file_stamps() {
  OBJ* doc = KRN_current_document();
  OBJ* group = LIBDEF_document_container(doc);
  for (OBJ* c = group ? group->first_child : nullptr; c; c = c->next) {
    OBJ* xo = XLIBDEF_xlib(c);
    if (!xo) continue;
    XLIB* x = XLIB_of(xo);
    qxos::FileStat st;
    x->current_stamp = x->path[0] && qxos::StatPath(x->path, st) ? st.modificationTime : 0;
    if (x->header_stamp == 0 || x->header_stamp >= x->current_stamp || !XLIB_reread_header(xo)) continue;
    if (gFileTrace)  // the stamps in seconds
      KRN_print("INFOSTAMP : %s : %d > %d\n", x->path, static_cast<int>(x->current_stamp / kNanosPerSecond),
                static_cast<int>(x->header_stamp / kNanosPerSecond));
    x->header_stamp = 0;
    XLIB_SAVED_MAP* saved = XLIB_save_ink_map(xo);
    XLIB_release(xo);
    XLIB_header_read(xo);
    XLIB_restore_ink_map(xo, saved);
    send_object_message(209, xo);
  }
}

// ---------------------------------------------------------------- boxes and placement

LWQ_FBox* LIBDEF_content_box(LWQ_FBox* out, OBJ* def) {
  OBJ* c = LIBDEF_of(def)->contents;
  if (!c) {
    *out = LWQ_FBox{};
    return out;
  }
  if (OBJ_class(c)->geometry_bbox) return OBJ_class(c)->geometry_bbox(out, c);
  if (LIBDEF_is_library(def)) return BOX_get_tight_bbox(out, c);
  return BOX_get_object_bbox(out, c);
}

void XLIBDEF_update_placement(OBJ* def, const LWQ_TMatrix* matrix) {
  OBJ* xo = def && matrix ? XLIBDEF_xlib(def) : nullptr;
  if (!xo) return;
  // The display cache of a placed file can follow one placement only: while every reference
  // places the file alike it keeps that placement, otherwise the file's own space.
  bool alike = true;
  if (OBJ* doc = KRN_current_document()) {
    SGL* users = LIBDEF_users(doc, def);
    SGL_iterator it;
    SGL_iter_first(&it, users);
    void* u = nullptr;
    while (alike && SGL_next_ptr(&it, &u)) alike = LWQ_MatrixEqual(&REFOBJ_of(static_cast<OBJ*>(u))->matrix, matrix);
    SGL_free_ptrlist(&users);
  }
  const LWQ_TMatrix m = alike ? *matrix : LWQ_TMatrix{};
  double* p = XLIB_of(xo)->matrix;
  p[0] = m.a;
  p[1] = m.b;
  p[2] = m.c;
  p[3] = m.d;
  p[4] = m.tx;
  p[5] = m.ty;
}
