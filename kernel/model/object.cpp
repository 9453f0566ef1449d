// Graphic objects: the generic half of every object type.
#include "model/object.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "tools/krnexit.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/libobj.h"
#include "model/refobj.h"
#include "containers/darray.h"
#include "containers/kheap.h"
#include "containers/plut.h"
#include "containers/sgenlist.h"
#include "document/kmessage.h"
#include "model/logger.h"
#include "model/objbox.h"
#include "reuse/reuse_msg.h"
#include "model/paint.h"
#include "model/patdef.h"
#include "model/quor_docobj.h"
#include "model/tags.h"
#include "tools/proofwin.h"
#include "tools/selection.h"
#include "compositing/worktime.h"

std::int32_t OBJ_attr_update_switch = 1;

namespace {

int gReporting = 1;
int gChecksDisabled = 0;
int gDocumentIo = 0;
int gPaintUsageMode = 15;
int gDumpFlags = 0;
int gDumpDepthLimit = 0;
PHT* gRefPoints = nullptr;

[[noreturn]] void Assert(int line) { LWQ_Raise("object", line, kLWQ_ErrorAssertion); }

bool Attached(const OBJ* o) { return (o->flags & OBJ_ATTACHED) != 0; }
bool Leaf(const OBJ* o) { return OBJ_class(o)->is_leaf != 0; }
bool InCurrentDocument(const OBJ* o) {
  const OBJ* doc = KRN_current_document();
  for (const OBJ* up = o; doc && up; up = up->parent)
    if (up == doc) return true;
  return false;
}

OBJ_CHANGE_COUNTERS gChanges{};
// Every change notice and paint change since the process started (never reset).
std::uint64_t gChangeSerial = 0;

void Send202(void* object, int level) {
  OBJ_CHANGE change{object, level};
  ++gChangeSerial;
  ++(level == OBJ_LEVEL_STRUCTURE ? gChanges.structure
     : level == OBJ_LEVEL_CONTENT ? gChanges.content
                                  : gChanges.redraw);
  send_object_message(202, &change);
}

// A change of the object: counted always (a change made while notices are off still changes
// what the document shows), its notice sent while notices are on.
void Report(void* object, int level) {
  ++gChangeSerial;
  if (gReporting) Send202(object, level);
}

// Pre-order walk of the subtree of root without recursion; visit answers whether to descend
// below the object it was given. visit must not change the tree's links.
template <typename Visit>
void PreOrder(OBJ* root, Visit visit) {
  OBJ* o = root;
  while (o) {
    if (visit(o) && !Leaf(o) && o->first_child) {
      o = o->first_child;
      continue;
    }
    while (o != root && !o->next) o = o->parent;
    if (o == root) break;
    o = o->next;
  }
}

void ForEachAttribute(OBJ* o, void (*fn)(ATTR*, int), int on) {
  for (ATTR* a = o->attributes; a; a = a->next) fn(a, on);
  for (ATTR* a = OBJ_tags(o); a; a = a->next) fn(a, on);
}

// Takes a child out of its parent; message 147 when it was attached. An object that names a
// parent without being among its children (a document's definition group) is no child to take
// out: the parent's child list is left as it is.
void TakeOut(OBJ* o) {
  OBJ* parent = o->parent;
  if (!parent) return;
  if (!o->previous && parent->first_child != o) return;
  if (o->previous) {
    o->previous->next = o->next;
  } else {
    parent->first_child = o->next;
  }
  if (o->next) o->next->previous = o->previous;
  o->previous = o->next = nullptr;
  o->parent = nullptr;
  if (Attached(o)) send_object_message(147, o);
}

// A sibling whose attributes hold a vignette of type 9 (it takes what lies below it) asks for
// its derived content to be dropped when the object after it changes.
bool AsksForDerived(OBJ* s) {
  if (!s || !OBJ_accepts_attributes(s)) return false;
  for (ATTR* a = s->attributes; a; a = a->next) {
    const PAINTREF* r = ATTR_get_paint_ref(a);
    if (r && r->vignette && static_cast<const VIG*>(r->vignette)->VigGeoType == 9) return true;
  }
  return false;
}

void InvalidatePreviousSibling(OBJ* o) {
  if (AsksForDerived(o->previous)) OBJ_invalidate_derived(o->previous);
}

void BeforeMove(OBJ* o, OBJ* newParent) {
  if (Attached(o)) {
    Report(o, OBJ_LEVEL_CONTENT);
    InvalidatePreviousSibling(o);
    send_object_message(113, o);
  }
  if (newParent != o->parent) {
    if (o->parent) OBJ_invalidate_bbox(o->parent);
    if (newParent) OBJ_invalidate_bbox(newParent);
  }
}

void AfterMove(OBJ* o, bool wasAttached) {
  OBJ_sync_with_parent(o);
  if (!o->parent || !Attached(o->parent)) return;
  const int level = wasAttached ? OBJ_LEVEL_CONTENT : OBJ_LEVEL_STRUCTURE;
  OBJ_invalidate_derived(o);
  Report(o, level);
  send_object_message(114, o);
}

// Links o into parent between previous and next (either may be null).
void LinkBetween(OBJ* parent, OBJ* previous, OBJ* next, OBJ* o) {
  o->parent = parent;
  o->previous = previous;
  o->next = next;
  if (previous) {
    previous->next = o;
  } else {
    parent->first_child = o;
  }
  if (next) next->previous = o;
}

template <typename Place>
void Move(OBJ* o, OBJ* newParent, Place place) {
  BeforeMove(o, newParent);
  TakeOut(o);
  const bool wasAttached = Attached(o);
  place();
  AfterMove(o, wasAttached);
}

// Whether the class keeps o for now (its delete would be refused).
bool RefusesDelete(OBJ* o) {
  int (*refuses)(OBJ*) = OBJ_class(o)->refuses_delete;
  return refuses && refuses(o);
}

// Frees what the header owns and the record itself, once its children are gone. The class was
// asked first (RefusesDelete): nothing here may fail half-way.
void DeleteOne(OBJ* o) {
  KRN_free(o->bbox);
  KRN_free(o->tight_bbox);
  o->bbox = o->tight_bbox = nullptr;
  OBJ_drop_ref_point(o);
  OBJ_delete_tags(o);
  ATTR_delete_chain(&o->attributes);
  PAINTREF_delete(&o->group);
  KREC_release(o);
  KRN_free(o->name);
  o->name = nullptr;
  OBJ_GCLASS* cls = OBJ_class(o);
  if (cls->del) {
    cls->del(&o);
  } else if (cls->is_leaf) {
    Assert(220);
  } else {
    if (!cls->free) Assert(218);
    cls->free(&o);
  }
}

void Detached(OBJ* o) {
  PreOrder(o, [](OBJ* x) {
    if (OBJ_class(x)->detached) {
      OBJ_class(x)->detached(x);
      return false;
    }
    return true;
  });
}

// The objects changed by a walk that hid them or made them unselectable; under the selection
// switch they leave the selection (both marks cleared) once the walk is over, since the
// selection's own updates may change the tree.
using Changed = std::vector<OBJ*>;
void DropSelectionMarks(const Changed& changed) {
  if (!KRN_selection_switch) return;
  for (OBJ* x : changed) {
    if (x->flags & OBJ_SELECTION_A) SEL_set_state(x, 0);
    if (x->flags & OBJ_SELECTION_B) SEL_set_point_state(x, 0);
  }
}

void SetFlagTree(OBJ* o, std::uint32_t bit, int on, bool layerMessage, Changed* changed = nullptr) {
  PreOrder(o, [=](OBJ* x) {
    const bool has = (x->flags & bit) != 0;
    if (has == (on != 0)) return false;
    x->flags = on ? (x->flags | bit) : (x->flags & ~bit);
    if (!on && changed) changed->push_back(x);
    if (layerMessage && OBJ_is_layer(x)) send_object_message(223, x);
    return true;
  });
}

void SetMaskTree(OBJ* o, int mask, bool selectable, Changed* changed = nullptr) {
  const std::uint8_t value = static_cast<std::uint8_t>(mask);
  PreOrder(o, [=](OBJ* x) {
    std::uint8_t& field = selectable ? x->selectable_mask : x->visible_mask;
    if (field == value) return false;
    field = value;
    if (selectable && value != 0xFF && changed) changed->push_back(x);
    if (OBJ_is_layer(x)) send_object_message(223, x);
    return true;
  });
}

int MatrixMode(int lock) { return lock == 2 ? 0 : lock == 1 ? 1 : 2; }

}  // namespace

// ---------------------------------------------------------------- creation and identity

void OBJ_init(OBJ* o, OBJ_GCLASS* cls) {
  const size_t size = cls->instance_size > sizeof(OBJ) ? cls->instance_size : sizeof(OBJ);
  std::memset(static_cast<void*>(o), 0, size);
  KREC_init(o, &cls->hdr);
  o->flags |= OBJ_NEW_FLAGS;
  o->selectable_mask = o->visible_mask = 0xFF;
  o->name = nullptr;
}

OBJ* OBJ_new(OBJ_GCLASS* cls) {
  const size_t size = cls->instance_size > sizeof(OBJ) ? cls->instance_size : sizeof(OBJ);
  OBJ* o = static_cast<OBJ*>(KRN_alloc(size));
  OBJ_init(o, cls);
  return o;
}

void OBJ_set_name(OBJ* o, const char* name) {
  if (name == o->name || (name && o->name && std::strcmp(name, o->name) == 0)) return;
  char* copy = KRN_strdup(name);
  KRN_free(o->name);
  o->name = copy;
  send_object_message(254, o);
}

const char* OBJ_get_name(const OBJ* o) { return o->name; }

void OBJ_print_header(OBJ* o, const char* class_name, int depth) {
  OBJ_dump_indent(depth);
  // Proof mode shows the selection marks first.
  if (KRN_proof_mode()) {
    const char mark = (o->flags & OBJ_SELECTION_A) ? 'X' : (o->flags & OBJ_SELECTION_B) ? '#' : ' ';
    KRN_print("[%c%c]", mark, (o->flags & OBJ_EXTRA_MARK) ? 'x' : ' ');
  }
  KRN_print("%-8s ID=%-4d %s %c%c%c MOT=%-4d ", class_name, OBJ_id(o), o->name ? o->name : "", Attached(o) ? ' ' : '!',
            (o->flags & OBJ_ACTIVE) ? ' ' : '@', o->mark ? '&' : ' ', o->parent ? OBJ_id(o->parent) : 0);
}

// ---------------------------------------------------------------- tree queries

OBJ* OBJ_first_child(const OBJ* o) { return Leaf(o) ? nullptr : o->first_child; }
namespace {
// The last child found or linked most recently, so that appending many children to one parent
// does not walk the siblings each time. Checked before use (still a child of that parent and
// still the last); forgotten when either record is released, so it never points at freed memory.
// One a thread: threads that render bands side by side each walk with a hint of their own (and
// drop it when their render ends, OBJ_forget_last_child_hint, as a record another thread
// releases is forgotten only in that thread's hint).
struct LastChildHint {
  const OBJ* parent = nullptr;
  OBJ* last = nullptr;
};
constinit thread_local LastChildHint gLastChild;
// The origin points set on objects, kept until the object is released.
std::unordered_map<const void*, LWQ_FPoint> gOrigins;
}  // namespace

void OBJ_forget_record(const void* record) {
  if (record == gLastChild.parent || record == gLastChild.last) gLastChild = LastChildHint{};
  if (!gOrigins.empty()) gOrigins.erase(record);
}

void OBJ_forget_last_child_hint() { gLastChild = LastChildHint{}; }

void OBJ_set_origin(OBJ* object, LWQ_FPoint point) {
  if (object) gOrigins[object] = point;
}

const LWQ_FPoint* OBJ_get_origin(const OBJ* object) {
  const auto it = object ? gOrigins.find(object) : gOrigins.end();
  return it == gOrigins.end() ? nullptr : &it->second;
}

OBJ* OBJ_last_child(const OBJ* o) {
  if (o && o == gLastChild.parent && !Leaf(o) && gLastChild.last->parent == o && !gLastChild.last->next)
    return gLastChild.last;
  OBJ* c = OBJ_first_child(o);
  while (c && c->next) c = c->next;
  if (c) gLastChild = LastChildHint{o, c};
  return c;
}
int OBJ_child_count(const OBJ* o) {
  int n = 0;
  for (OBJ* c = OBJ_first_child(o); c; c = c->next) ++n;
  return n;
}
int OBJ_is_leaf(const OBJ* o) { return Leaf(o) ? 1 : 0; }
OBJ* OBJ_get_parent(const OBJ* o) { return o->parent; }
OBJ* OBJ_get_document(OBJ* o) {
  while (o && !OBJ_is_document(o)) o = o->parent;
  return o;
}
OBJ* OBJ_get_page(OBJ* o) {
  while (o && !OBJ_is_page(o)) o = o->parent;
  return o;
}
int OBJ_is_descendant_of(const OBJ* ancestor, const OBJ* o) {
  for (const OBJ* p = o ? o->parent : nullptr; p; p = p->parent)
    if (p == ancestor) return 1;
  return 0;
}
int OBJ_is_empty(OBJ* o) {
  if (!o) return 1;
  if (OBJ_class(o)->is_empty) return OBJ_class(o)->is_empty(o);
  if (Leaf(o) || o->first_child) return 0;
  return 1;
}

// ---------------------------------------------------------------- iterators

void OBJ_child_iter_first(OBJ_ITER* it, const OBJ* o) { *it = OBJ_ITER{OBJ_first_child(o), nullptr, 1}; }
void OBJ_child_iter_last(OBJ_ITER* it, const OBJ* o) { *it = OBJ_ITER{OBJ_last_child(o), nullptr, 0}; }
void OBJ_next_siblings_iter(OBJ_ITER* it, const OBJ* o) { *it = OBJ_ITER{o->next, nullptr, 1}; }
void OBJ_prev_siblings_iter(OBJ_ITER* it, const OBJ* o) { *it = OBJ_ITER{o->previous, nullptr, 0}; }
int OBJ_child_iter_next(OBJ_ITER* it, OBJ** out) {
  OBJ* o = static_cast<OBJ*>(it->current);
  if (!o) return 0;
  *out = o;
  it->current = it->direction ? o->next : o->previous;
  return 1;
}
void OBJ_iter_copy(OBJ_ITER* destination, const OBJ_ITER* source) { *destination = *source; }

// ---------------------------------------------------------------- walks

void OBJ_for_all(OBJ_visit_fn visit, OBJ* o, void* data) {
  PreOrder(o, [&](OBJ* x) {
    visit(x, data);
    return true;
  });
}

void OBJ_for_all_below(OBJ_visit_fn visit, OBJ* o, void* data) {
  PreOrder(o, [&](OBJ* x) {
    if (x != o) visit(x, data);
    return true;
  });
}

void OBJ_walk_pruned(OBJ_visit_fn visit, OBJ* o, void* data) {
  PreOrder(o, [&](OBJ* x) { return visit(x, data) == 0; });
}

int OBJ_find(OBJ_visit_fn visit, OBJ* o, void* data) {
  int found = 0;
  PreOrder(o, [&](OBJ* x) {
    if (found) return false;
    found = visit(x, data);
    return found == 0;
  });
  return found;
}

int OBJ_collect(int (*test)(OBJ*), OBJ* o, SGL* list) {
  int any = 0;
  PreOrder(o, [&](OBJ* x) {
    if (!test(x)) return true;
    SGL_add_ptr(list, x);
    any = 1;
    return false;
  });
  return any;
}

// ---------------------------------------------------------------- insertion and moving

void OBJ_insert_first(OBJ* parent, OBJ* o) {
  if (parent->first_child == o) return;
  Move(o, parent, [&] { LinkBetween(parent, nullptr, parent->first_child, o); });
}

void OBJ_insert_last(OBJ* parent, OBJ* o) {
  if (o->parent == parent && !o->next) return;
  Move(o, parent, [&] { LinkBetween(parent, OBJ_last_child(parent), nullptr, o); });
  if (o->parent == parent && !o->next) gLastChild = LastChildHint{parent, o};
}

void OBJ_insert_after(OBJ* reference, OBJ* o) {
  if (o == reference) return;
  Move(o, reference->parent, [&] { LinkBetween(reference->parent, reference, reference->next, o); });
}

void OBJ_insert_before(OBJ* reference, OBJ* o) {
  if (o == reference) return;
  Move(o, reference->parent, [&] { LinkBetween(reference->parent, reference->previous, reference, o); });
}

void OBJ_unlink(OBJ* o) { TakeOut(o); }

void OBJ_detach(OBJ* o) {
  if (Attached(o)) Assert(2115);
  if (o->parent) OBJ_invalidate_bbox(o->parent);
  TakeOut(o);
  OBJ_sync_with_parent(o);
}

void OBJ_reverse_children(OBJ* o) {
  OBJ* c = OBJ_first_child(o);
  OBJ* last = nullptr;
  while (c) {
    OBJ* next = c->next;
    c->next = c->previous;
    c->previous = next;
    last = c;
    c = next;
  }
  if (last) o->first_child = last;
}

void OBJ_move_before_and_destroy(OBJ* o, OBJ* reference) {
  OBJ_deactivate(o);
  OBJ_insert_before(reference, o);
  OBJ_destroy(o);
}

OBJ* OBJ_replace_by_only_child(OBJ* o, OBJ* child) {
  if (!o || !child || child == o || child->parent != o) return nullptr;
  OBJ_unlink(child);
  if (o->parent) OBJ_insert_before(o, child);
  OBJ_destroy(o);
  return child;
}

void OBJ_remove_with_empty_parents(OBJ* o) {
  // A selected object that is deactivated deselects its whole ancestry (the selection's leaving
  // handler); the parents that stay get back the selection mark A they had before.
  std::vector<std::pair<OBJ*, std::uint32_t>> marks;
  for (OBJ* up = o->parent; up; up = up->parent) marks.emplace_back(up, up->flags & OBJ_SELECTION_A);
  OBJ* parent = o->parent;
  OBJ_deactivate(o);
  OBJ_destroy(o);
  std::size_t gone = 0;
  while (parent && !OBJ_is_page(parent) && !OBJ_is_layer(parent) && !OBJ_is_qdo(parent) && OBJ_is_empty(parent)) {
    OBJ* up = parent->parent;
    OBJ_deactivate(parent);
    OBJ_destroy(parent);
    parent = up;
    ++gone;
  }
  for (std::size_t i = gone; i < marks.size(); ++i)
    if ((marks[i].first->flags & OBJ_SELECTION_A) != marks[i].second)
      SEL_set_state(marks[i].first, static_cast<int>(marks[i].second >> 11));
}

void OBJ_set_attached_tree(OBJ* o, int on) {
  PreOrder(o, [on](OBJ* x) {
    if (((x->flags & OBJ_ATTACHED) != 0) == (on != 0)) return false;
    // A definition decides for itself: it stays attached while users count on it, and a library
    // definition takes its contents along.
    if (OBJ_is_libdef(x) || OBJ_is_ctdef(x)) {
      ForEachAttribute(x, &ATTR_set_attached, on);
      OBJ_mark_attach(x, on, 0);
      if (OBJ_is_libdef(x))
        LIBDEF_update_attached(x);
      else
        CTDEF_update_attached(x);
      return false;
    }
    x->flags = on ? (x->flags | OBJ_ATTACHED) : (x->flags & ~OBJ_ATTACHED);
    ForEachAttribute(x, &ATTR_set_attached, on);
    OBJ_mark_attach(x, on, 0);
    // A placed image or a reference counts its definition as attached while it is.
    if (OBJ_is_ctobj(x)) {
      if (OBJ* def = CTOBJ_of(x)->definition) on ? CTDEF_attach(def) : CTDEF_detach(def);
    } else if (OBJ_is_refobj(x)) {
      if (OBJ* def = REFOBJ_of(x)->definition) on ? LIBDEF_attach(def) : LIBDEF_detach(def);
    }
    return true;
  });
}

void OBJ_sync_with_parent(OBJ* o) {
  OBJ* p = o->parent;
  if (p) {
    // Each step leaves a subtree alone whose root already has the parent's state; the tests
    // here only spare the calls.
    if ((o->flags ^ p->flags) & OBJ_ATTACHED) OBJ_set_attached_tree(o, Attached(p));
    if (!(p->flags & OBJ_SELECTABLE)) SetFlagTree(o, OBJ_SELECTABLE, 0, false);
    if (o->selectable_mask != p->selectable_mask) SetMaskTree(o, p->selectable_mask, true);
    // The parent's byte is copied as it is (it was given by the proof window already).
    if (o->visible_mask != p->visible_mask) SetMaskTree(o, p->visible_mask, false);
    if ((o->flags ^ p->flags) & OBJ_ACTIVE) OBJ_set_active(o, (p->flags & OBJ_ACTIVE) != 0);
  } else {
    OBJ_set_attached_tree(o, 0);
    SetMaskTree(o, 0, true);
    SetMaskTree(o, 0, false);  // a mask byte of the kernel's own, not a value to translate
    OBJ_set_active(o, 0);
  }
}

// ---------------------------------------------------------------- destruction and copying

void OBJ_destroy(OBJ* o) {
  const bool wasAttached = Attached(o);
  if (wasAttached) {
    Report(o, OBJ_LEVEL_STRUCTURE);
    InvalidatePreviousSibling(o);
    send_object_message(113, o);
  }
  if (o->parent) OBJ_invalidate_bbox(o->parent);
  TakeOut(o);
  OBJ_sync_with_parent(o);
  Detached(o);
  if (!wasAttached || !(LOGGER_active(0) || LOGGER_is_undoing())) OBJ_delete(&o);
}

void OBJ_destroy_children(OBJ* o) {
  while (OBJ* c = OBJ_first_child(o)) OBJ_destroy(c);
  if (!Leaf(o)) o->first_child = nullptr;
}

namespace {

// The post-order delete of OBJ_delete; whole (when given) gets every subtree the walk does not
// go through itself: one left alive (kept, or kept by its class) and one its class deletes.
void DeleteTree(OBJ** object, void (*whole)(OBJ*)) {
  OBJ* root = object ? *object : nullptr;
  if (!root) return;
  if (root->flags & OBJ_KEPT) {
    if (whole) whole(root);
    return;
  }
  // A refused delete changes nothing of the object; the caller's handle goes.
  if (RefusesDelete(root)) {
    if (whole) whole(root);
    *object = nullptr;
    return;
  }
  // Post-order without recursion: descend to a container without children (or an object
  // whose class deletes its own content), delete it, go back to its parent.
  OBJ* o = root;
  for (;;) {
    while (!Leaf(o) && !OBJ_class(o)->del && o->first_child) {
      OBJ* c = o->first_child;
      if ((c->flags & OBJ_KEPT) || RefusesDelete(c)) {
        TakeOut(c);  // kept objects and those their class keeps survive, whole and loose
        if (whole) whole(c);
        continue;
      }
      o = c;
    }
    OBJ* parent = o == root ? nullptr : o->parent;
    if (parent) TakeOut(o);
    if (whole && OBJ_class(o)->del) whole(o);
    DeleteOne(o);
    if (!parent) break;
    o = parent;
  }
  *object = nullptr;
}

}  // namespace

void OBJ_delete(OBJ** object) { DeleteTree(object, nullptr); }

void OBJ_delete_children(OBJ* o) { OBJ_delete_children_with(o, nullptr); }

void OBJ_delete_children_with(OBJ* o, void (*whole)(OBJ*)) {
  while (OBJ* c = OBJ_first_child(o)) {
    TakeOut(c);
    DeleteTree(&c, whole);
  }
}

OBJ* OBJ_copy_filtered(OBJ* o, int (*filter)(OBJ*), int with_attributes) {
  if (filter && !filter(o)) return nullptr;
  OBJ_GCLASS* cls = OBJ_class(o);
  OBJ* copy;
  if (cls->copy) {
    copy = cls->copy(o);
    // A class that names its copy itself (image definitions give a copy its own default name)
    // keeps that name.
    if (!copy->name) OBJ_set_name(copy, o->name);
  } else {
    if (!cls->copy_shell) Assert(349);
    copy = cls->copy_shell(o);
    copy->flags = (copy->flags & ~(OBJ_VISIBLE | OBJ_SELECTABLE)) | (o->flags & (OBJ_VISIBLE | OBJ_SELECTABLE));
    OBJ_set_name(copy, o->name);
    OBJ* previous = nullptr;
    for (OBJ* c = OBJ_first_child(o); c; c = c->next) {
      if (OBJ_is_empty(c)) continue;
      OBJ* child = OBJ_copy_filtered(c, filter, with_attributes);
      if (!child) continue;
      if (previous) {
        OBJ_insert_after(previous, child);
      } else {
        OBJ_insert_first(copy, child);
      }
      previous = child;
    }
  }
  if (with_attributes) {
    if (o->attributes && !copy->attributes) {
      copy->attributes = ATTR_copy_chain(o->attributes);
      for (ATTR* a = copy->attributes; a; a = a->next) {
        a->owner = copy;
        ATTR_sync_with_owner(a);
      }
    }
    if (OBJ_tags(o)) {
      ATTR* tags = ATTR_copy_chain(OBJ_tags(o));
      copy->hdr.own = tags;
      for (ATTR* a = tags; a; a = a->next) a->owner = copy;
    }
  }
  if (o->group && !copy->group) copy->group = PAINTREF_copy(o->group);
  const std::uint32_t locks = OBJ_TRANSLATION_LOCK | OBJ_ROTATION_LOCK | OBJ_SCALE_LOCK;
  copy->flags = (copy->flags & ~locks) | (o->flags & locks);
  if (float* p = OBJ_get_ref_point(o)) OBJ_set_ref_point(copy, p[0], p[1]);
  return copy;
}

OBJ* OBJ_copy(OBJ* o) { return OBJ_copy_filtered(o, nullptr, 1); }
OBJ* OBJ_copy_bare(OBJ* o) { return OBJ_copy_filtered(o, nullptr, 0); }

// ---------------------------------------------------------------- attributes on objects

ATTR* OBJ_get_attributes(OBJ* o) { return OBJ_class(o)->attributes ? OBJ_class(o)->attributes(o) : o->attributes; }
int OBJ_accepts_attributes(const OBJ* o) { return OBJ_class(o)->accepts_attribute ? 1 : 0; }
int OBJ_accepts_attribute(OBJ* o, ATTR* a) {
  if (!a || !(o->flags & OBJ_TAKES_ATTRIBUTES) || !OBJ_class(o)->accepts_attribute) return 0;
  if (ATTR_is_tag(a)) return 1;
  return OBJ_class(o)->accepts_attribute(o, a) ? 1 : 0;
}

void OBJ_attr_iter_first(OBJ_ITER* it, OBJ* o) { ATTR_chain_iter_first(it, OBJ_get_attributes(o)); }
void OBJ_attr_iter_last(OBJ_ITER* it, OBJ* o) { ATTR_chain_iter_last(it, OBJ_get_attributes(o)); }

void OBJ_insert_attribute_first(OBJ* o, ATTR* a) {
  if (o->attributes) return ATTR_insert_before(o->attributes, a);
  if (!OBJ_accepts_attribute(o, a)) return;
  a->previous = a->next = nullptr;
  a->owner = o;
  o->attributes = a;
  ATTR_sync_with_owner(a);
  OBJ_invalidate_bbox(o);
  if (Attached(o)) {
    OBJ_invalidate_derived(o);
    Report(o, OBJ_LEVEL_CONTENT);
  }
}

void OBJ_append_attribute(OBJ* o, ATTR* a) {
  ATTR* last = o->attributes;
  while (last && last->next) last = last->next;
  if (last) return ATTR_insert_after(last, a);
  OBJ_insert_attribute_first(o, a);
}

void OBJ_delete_attributes(OBJ* o) {
  while (ATTR* a = o->attributes) ATTR_remove_and_delete(a);
}

void OBJ_set_attributes(OBJ* o, ATTR* chain) {
  OBJ_GCLASS* cls = OBJ_class(o);
  if (!cls->accepts_attribute) Assert(3783);
  OBJ_delete_attributes(o);
  if (cls->set_attributes) {
    cls->set_attributes(o, chain);
  } else {
    ATTR* last = chain;
    while (last && last->next) last = last->next;
    while (last) {
      ATTR* previous = last->previous;
      last->previous = last->next = nullptr;
      last->owner = nullptr;
      OBJ_insert_attribute_first(o, last);
      last = previous;
    }
  }
  if (cls->attribute_added)
    for (ATTR* a = OBJ_get_attributes(o); a; a = a->next) cls->attribute_added(o, a);
  send_object_message(161, o);
}

ATTR* OBJ_find_attribute(OBJ* o, int (*test)(const void*)) {
  for (ATTR* a = OBJ_get_attributes(o); a; a = a->next)
    if (test(a)) return a;
  return nullptr;
}

int OBJ_has_mask_attribute(OBJ* o) { return OBJ_find_attribute(o, &ATTR_is_mask) ? 1 : 0; }

void OBJ_attributes_changed(OBJ* o, ATTR* a) {
  void (*added)(OBJ*, ATTR*) = OBJ_class(o)->attribute_added;
  if (!added) return;
  if (a) return added(o, a);
  for (ATTR* x = OBJ_get_attributes(o); x; x = x->next) added(o, x);
}

// ---------------------------------------------------------------- state

void OBJ_set_visible(OBJ* o, int on) {
  Changed changed;
  SetFlagTree(o, OBJ_VISIBLE, on, true, &changed);
  DropSelectionMarks(changed);
}
void OBJ_set_selectable(OBJ* o, int on) {
  Changed changed;
  SetFlagTree(o, OBJ_SELECTABLE, on, false, &changed);
  DropSelectionMarks(changed);
}

void OBJ_set_active(OBJ* o, int on) {
  PreOrder(o, [on](OBJ* x) {
    if (((x->flags & OBJ_ACTIVE) != 0) == (on != 0)) return false;
    if (Attached(x) || (!on && (x->flags & OBJ_NOTIFY_DEACTIVATED))) send_object_message(on ? 142 : 119, x);
    x->flags = on ? (x->flags | OBJ_ACTIVE) : (x->flags & ~OBJ_ACTIVE);
    OBJ_mark_active(x, on, 0);
    ForEachAttribute(x, &ATTR_set_active, on);
    if (OBJ_class(x)->active_changed) OBJ_class(x)->active_changed(x, on);
    return true;
  });
}

void OBJ_set_selectable_mask(OBJ* o, int mask) {
  Changed changed;
  SetMaskTree(o, mask, true, &changed);
  DropSelectionMarks(changed);
}
// A negative mask is every separation (255). Otherwise the proof window, when one is bound,
// gives the byte for the value; without one the value is the byte. The kernel's own
// propagation (parents to children, single separations switched) stores computed bytes as they
// are.
void OBJ_set_separation_mask(OBJ* o, int mask) {
  const int byte = mask < 0 ? 0xFF : PROOFWIN_is_bound() ? PROOFWIN_separation_value(mask) : mask;
  SetMaskTree(o, byte, false);
}

int OBJ_set_visible_in_separation(OBJ* o, int on, int separation) {
  int mask;
  if (separation < 0) {
    mask = on ? 0xFF : 0;
  } else {
    const int bit = 1 << (separation & 7);
    mask = on ? (o->visible_mask | bit) : (o->visible_mask & ~bit);
  }
  if (mask == o->visible_mask) return 0;
  // The mask is computed here bit by bit: stored as it is.
  SetMaskTree(o, mask, false);
  Report(o, OBJ_LEVEL_STRUCTURE);
  return 1;
}

void OBJ_set_transform_locks(OBJ* o, int translation, int rotation, int scale) {
  o->flags &= ~(OBJ_TRANSLATION_LOCK | OBJ_ROTATION_LOCK | OBJ_SCALE_LOCK);
  o->flags |= (translation ? std::uint32_t{OBJ_TRANSLATION_LOCK} : 0u) |
              (static_cast<std::uint32_t>(rotation & 3) << 4) | (static_cast<std::uint32_t>(scale & 3) << 6);
}

void OBJ_clear_extra_mark(OBJ* o) { o->flags &= ~OBJ_EXTRA_MARK; }

void OBJ_mark_for_conversion(OBJ* o, int on) {
  if (!o) return;
  // Every object of the subtree: a child may differ from its parent.
  PreOrder(o, [=](OBJ* x) {
    x->flags = on ? (x->flags | OBJ_CONVERSION_MARK) : (x->flags & ~OBJ_CONVERSION_MARK);
    return true;
  });
}
int OBJ_is_marked_for_conversion(const OBJ* o) { return o && (o->flags & OBJ_CONVERSION_MARK) ? 1 : 0; }

int OBJ_set_paint_usage_mode(int mode) {
  const int previous = gPaintUsageMode;
  gPaintUsageMode = mode;
  return previous;
}
int OBJ_get_paint_usage_mode() { return gPaintUsageMode; }

int OBJ_is_visible_in(const OBJ* o, int separation) {
  if (!(o->flags & OBJ_VISIBLE)) return 0;
  return separation < 0 || (o->visible_mask >> (separation & 7)) & 1 ? 1 : 0;
}

int OBJ_is_selectable_in(const OBJ* o, int separation) {
  if (!(o->flags & OBJ_SELECTABLE)) return 0;
  return separation < 0 || (o->selectable_mask >> (separation & 7)) & 1 ? 1 : 0;
}

int OBJ_all_visible_in(OBJ* o, int separation) {
  int all = 1;
  PreOrder(o, [&](OBJ* x) {
    if (!OBJ_is_visible_in(x, separation)) all = 0;
    return all != 0;
  });
  return all;
}

int OBJ_selection_state(OBJ* o) {
  if (OBJ_is_page(o) || OBJ_is_layer(o)) return 0;
  if (Leaf(o) || !o->first_child) return static_cast<int>((o->flags & OBJ_SELECTION_A) >> 11);
  for (OBJ* c = o->first_child; c; c = c->next)
    if (!OBJ_selection_state(c)) return 0;
  return 1;
}

int OBJ_has_marks(OBJ* o) {
  if (OBJ_class(o)->has_marks) return OBJ_class(o)->has_marks(o);
  if (o->attributes) return ATTR_chain_paints(o->attributes);
  for (OBJ* c = OBJ_first_child(o); c; c = c->next)
    if (OBJ_has_marks(c)) return 1;
  return 0;
}

int OBJ_atomic_kind(OBJ* o) { return OBJ_class(o)->atomic_kind ? OBJ_class(o)->atomic_kind(o) : 0; }
OBJ* OBJ_resolve(OBJ* o) { return OBJ_class(o)->resolve ? OBJ_class(o)->resolve(o) : o; }

// ---------------------------------------------------------------- transform and changes

int OBJ_set_change_reporting(int on) {
  const int previous = gReporting;
  gReporting = on;
  return previous;
}
int OBJ_set_transform_checks_disabled(int on) {
  const int previous = gChecksDisabled;
  gChecksDisabled = on;
  return previous;
}
int OBJ_transform_checks_disabled() { return gChecksDisabled; }
int OBJ_set_document_io_active(int on) {
  const int previous = gDocumentIo;
  gDocumentIo = on;
  return previous;
}

int OBJ_check_transform(OBJ* o, const LWQ_TMatrix* m) {
  if (gChecksDisabled) return 1;
  const int translation = (o->flags & OBJ_TRANSLATION_LOCK) ? 1 : 0;
  const int rotation = static_cast<int>((o->flags & OBJ_ROTATION_LOCK) >> 4);
  const int scale = static_cast<int>((o->flags & OBJ_SCALE_LOCK) >> 6);
  if (!translation && !rotation && !scale) return 1;
  if (!(translation && rotation == 2 && scale == 2) &&
      LWQ_MatrixClassify(m, !translation, MatrixMode(scale), MatrixMode(rotation)))
    return 1;
  if (!gDocumentIo) return 0;
  DA* values = DA_new(sizeof(double), 6);
  const double six[6] = {m->tx, m->ty, m->a, m->b, m->c, m->d};
  DA_append(values, six, 6);
  TAG_new(o, "QUOR", "LoadTrafo", TAG_DOUBLES, values);
  return 1;
}

void OBJ_transform_ex(OBJ* o, const LWQ_TMatrix* m, int own_done, int pass_on, int parts, int derived) {
  if (!OBJ_check_transform(o, m)) {
    send_object_message(155, o);
    return;
  }
  if (OBJ_accepts_attributes(o))
    for (ATTR* a = o->attributes; a; a = a->next) ATTR_prepare_change(a);
  OBJ_GCLASS* cls = OBJ_class(o);
  if (pass_on || parts) {
    if (!own_done && cls->transform_parts) cls->transform_parts(o, m, pass_on, parts);
    for (ATTR* a = o->attributes; a; a = a->next) ATTR_transform(a, m, pass_on, parts);
    // The transparency group's vignettes follow like an attribute's.
    if (o->group) {
      ATTR_VIG_ITER it{o->group, nullptr, 0};
      for (VIG* v = nullptr; ATTR_vignette_iter_next(&it, &v);) VIG_transform(v, m, pass_on, parts);
    }
  }
  // Patterns of the object's attributes follow it: their anchor before the transform, moved by
  // it, is where the tile origin must go. Only objects inside the current document follow (a
  // loose copy, such as the writer's transformed copy of a definition's contents, leaves the
  // patterns it shares alone), and an undo replays the patterns' own records instead.
  bool follow = false;
  LWQ_FPoint anchor{0, 0};
  if (derived && !own_done && OBJ_accepts_attributes(o) && InCurrentDocument(o) && !LOGGER_is_replaying()) {
    for (ATTR* a = o->attributes; a && !follow; a = a->next) {
      void** ref = static_cast<void**>(ATTR_get_definition_ref(a));
      OBJ* pattern = ref ? static_cast<OBJ*>(*ref) : nullptr;
      if (!pattern || !OBJ_is_patdef(pattern)) continue;
      anchor = PATDEF_origin(o, pattern);
      LWQ_MatrixTransformXY(m, &anchor.x, &anchor.y);
      follow = true;
    }
  }
  if (!own_done && cls->transform) {
    cls->transform(o, m);
    OBJ_invalidate_bbox(o);
    own_done = 1;
    pass_on = 0;
  }
  // A transform that asks for derived content to follow fully (2) gives a shared pattern to
  // the transformed object alone.
  if (follow) PATDEF_follow_transform(o, m, 1, anchor, derived >= 2);
  if (Leaf(o)) return;
  for (OBJ* c = o->first_child; c; c = c->next) OBJ_transform_ex(c, m, own_done, pass_on, parts, derived);
  OBJ_invalidate_bbox(o);
}

void OBJ_transform_full(OBJ* o, const LWQ_TMatrix* m, int pass_on, int parts, int derived) {
  if (!OBJ_check_transform(o, m)) {
    send_object_message(155, o);
    return;
  }
  if (Attached(o) && gReporting) {
    Send202(o, OBJ_LEVEL_STRUCTURE);
    InvalidatePreviousSibling(o);
  }
  OBJ_transform_ex(o, m, 0, pass_on, parts, derived);
  if (Attached(o)) {
    OBJ_invalidate_derived(o);
    Report(o, OBJ_LEVEL_STRUCTURE);
  }
  if (float* p = OBJ_get_ref_point(o)) LWQ_MatrixTransformXY(m, &p[0], &p[1]);
  OBJ_invalidate_bbox(o);
  send_object_message(112, o);
}

void OBJ_transform(OBJ* o, const LWQ_TMatrix* m) { OBJ_transform_full(o, m, 1, 2, 2); }

void OBJ_changed(OBJ* o, int level) {
  Report(o, level);
  InvalidatePreviousSibling(o);
}
void OBJ_changed_here(OBJ* o, int level) {
  OBJ_invalidate_derived(o);
  Report(o, level);
}

void OBJ_invalidate_derived(OBJ* o) {
  if (!o) return;
  // A single contour's derived content is its contour object's.
  OBJ* target = OBJ_is_contour(o) && o->parent ? o->parent : o;
  if (OBJ_accepts_attributes(target))
    for (ATTR* a = target->attributes; a; a = a->next) ATTR_reset_derived(a);
  if (PAINTREF* g = target->group) {
    for (OBJ*& derived : g->derived) OBJ_delete(&derived);
    g->position_state[0] = g->position_state[1] = -1;
  }
  InvalidatePreviousSibling(target);
}
void OBJ_refresh(OBJ* o) {
  if (!o) return;
  // Each object of the subtree drops its cached boxes and its attributes' derived content;
  // both are made again from the object's present state when next asked for.
  for (OBJ* c = o->first_child; c; c = c->next) OBJ_refresh(c);
  OBJ_invalidate_derived(o);
  OBJ_invalidate_bbox(o);
  KRN_free(o->bbox);
  KRN_free(o->tight_bbox);
  o->bbox = o->tight_bbox = nullptr;
}
void OBJ_report_change(OBJ* o, int level) { Send202(o, level); }
OBJ_CHANGE_COUNTERS OBJ_change_counters() { return gChanges; }
void OBJ_refresh_change_counters() { gChanges = OBJ_CHANGE_COUNTERS{}; }
std::uint64_t OBJ_change_serial() { return gChangeSerial; }
void OBJ_note_change() { ++gChangeSerial; }

void OBJ_activate(OBJ* o) {
  OBJ_set_active(o, 1);
  OBJ_invalidate_derived(o);
  Report(o, OBJ_LEVEL_STRUCTURE);
}

void OBJ_deactivate(OBJ* o) {
  ++gChangeSerial;
  if (Attached(o) && (o->flags & OBJ_ACTIVE) && gReporting) {
    Send202(o, OBJ_LEVEL_STRUCTURE);
    InvalidatePreviousSibling(o);
  }
  OBJ_set_active(o, 0);
}

void OBJ_after_build(OBJ* o) {
  if (!o) return;
  // Depth first without recursion: a built tree may be deep.
  std::vector<OBJ*> pending{o};
  while (!pending.empty()) {
    OBJ* x = pending.back();
    pending.pop_back();
    if (OBJ_class(x)->after_build) {
      OBJ_class(x)->after_build(x, 0);
    } else {
      for (OBJ* c = OBJ_first_child(x); c; c = c->next) pending.push_back(c);
    }
    OBJ_invalidate_bbox(x);
  }
}

void OBJ_regenerate(OBJ* o, int reason) {
  // A class's own regeneration invalidates what it changes itself: it may have destroyed the
  // object (a blend left without its second contour removes itself).
  if (OBJ_class(o)->regenerate) {
    OBJ_class(o)->regenerate(o, reason);
    return;
  }
  for (OBJ* c = OBJ_first_child(o); c; c = c->next) OBJ_regenerate(c, reason);
  OBJ_invalidate_bbox(o);
}

// ---------------------------------------------------------------- reference points

void OBJ_set_ref_point(OBJ* o, float x, float y) {
  if (!gRefPoints) gRefPoints = PHT_new(0, 6);
  float* p = static_cast<float*>(PHT_lookup(gRefPoints, o));
  if (!p) {
    p = static_cast<float*>(KRN_alloc(2 * sizeof(float)));
    try {
      PHT_insert(gRefPoints, o, p);
    } catch (...) {
      KRN_free(p);
      throw;
    }
  }
  p[0] = x;
  p[1] = y;
}

float* OBJ_get_ref_point(OBJ* o) { return gRefPoints ? static_cast<float*>(PHT_lookup(gRefPoints, o)) : nullptr; }

void OBJ_drop_ref_point(OBJ* o) {
  float* p = OBJ_get_ref_point(o);
  if (!p) return;
  PHT_remove(gRefPoints, o);
  KRN_free(p);
}

// ---------------------------------------------------------------- picks

void OBJ_pick_init(PICK* pick, OBJ* o) { *pick = PICK{{nullptr, nullptr}, 9, 0.0f, 0.0f, o, o}; }

PICK* OBJ_pick_new_corner(OBJ* o) {
  PICK* pick = static_cast<PICK*>(KRN_alloc(sizeof(PICK)));
  *pick = PICK{{nullptr, nullptr}, 6, 0.0f, 0.0f, o, o};
  return pick;
}

LWQ_FPoint OBJ_pick_position(PICK* pick) {
  if (pick->type == 6) {
    LWQ_FBox box;
    BOX_get_bbox(&box, pick->object);
    return LWQ_FPoint{box.xmin + pick->dx, box.ymin + pick->dy};
  }
  if (pick->type == 9) return LWQ_FPoint{0.0f, 0.0f};
  OBJ_GCLASS* cls = OBJ_class(pick->object);
  if (!cls->pick_position) Assert(1711);
  return cls->pick_position(pick, pick->object);
}

void OBJ_pick_free(PICK** pick) {
  if (!*pick) return;
  if ((*pick)->type == 6 || (*pick)->type == 9) {
    KRN_free(*pick, sizeof(PICK));
    *pick = nullptr;
    return;
  }
  OBJ_GCLASS* cls = OBJ_class((*pick)->object);
  if (!cls->pick_free) Assert(1736);
  cls->pick_free(pick);
}

int OBJ_pick_size(PICK* pick) {
  if (pick->type == 6 || pick->type == 9) return static_cast<int>(sizeof(PICK));
  OBJ_GCLASS* cls = OBJ_class(pick->object);
  if (!cls->pick_size) Assert(1755);
  return cls->pick_size(pick);
}

PICK* OBJ_pick_copy(PICK* pick) {
  if (pick->type == 6 || pick->type == 9) {
    PICK* copy = static_cast<PICK*>(KRN_alloc(sizeof(PICK)));
    *copy = *pick;
    copy->reserved[0] = copy->reserved[1] = nullptr;
    return copy;
  }
  OBJ_GCLASS* cls = OBJ_class(pick->object);
  if (!cls->pick_copy) Assert(1773);
  return cls->pick_copy(pick);
}

// ---------------------------------------------------------------- sizes and dumps

long OBJ_memory_size(OBJ* o) {
  long total = 0;
  PreOrder(o, [&](OBJ* x) {
    total += (x->bbox ? 16 : 0) + (x->tight_bbox ? 16 : 0);
    for (ATTR* a = x->attributes; a; a = a->next) total += ATTR_size(a);
    if (!OBJ_class(x)->size) Assert(1215);
    total += OBJ_class(x)->size(x);
    if (!Leaf(x))
      for (OBJ* c = x->first_child; c; c = c->next)
        if (c->parent && c->parent != x) KRN_error_print("OBJ : backpointer error\n");
    return true;
  });
  return total;
}

void OBJ_dump_indent(int depth) {
  for (int i = 0; i < depth; ++i) KRN_print("  ");
}

void OBJ_set_dump_options(int flags, int depth_limit) {
  gDumpFlags = flags;
  gDumpDepthLimit = depth_limit;
}

void OBJ_dump(OBJ* o, int depth) {
  if (gDumpDepthLimit && depth > gDumpDepthLimit) return;
  if (!o) {
    KRN_print("NULL OBJECT\n");
    return;
  }
  if (OBJ_class(o)->print) OBJ_class(o)->print(o, depth);
  KRN_print("\n");
  if (PAINTREF* g = o->group) {
    OBJ_dump_indent(depth + 1);
    KRN_print("TRANSPARENCY GROUP ");
    if (g->opacity < 1.0f) KRN_print("CA=%8.3f ", g->opacity);
    // The group's paint by its id, marked "#" while it is not prepared for drawing.
    if (g->paint && g->paint->paint)
      KRN_print("P=%04d%c", g->paint->paint->hdr.serial, (g->paint->paint->flags & PAI_PREPARED) ? ' ' : '#');
    KRN_print("BM=%d ", static_cast<int>(g->flags & PAINTREF_BLEND_MASK));
    KRN_print("OP=%d ", (g->flags & PAINTREF_OVERPRINT) ? 1 : 0);
    if (g->flags & PAINTREF_ISOLATED) KRN_print("I ");
    if (g->flags & PAINTREF_KNOCKOUT) KRN_print("K ");
    if (g->flags & PAINTREF_ALPHA_IS_SHAPE) KRN_print("AIS ");
    KRN_print("\n");
    if (g->vignette) VIG_print(static_cast<const VIG*>(g->vignette), depth + 2);
    if (g->alpha_vignette) ALFVIG_print(static_cast<const ALFVIG*>(g->alpha_vignette), depth + 2);
  }
  if (!(gDumpFlags & 2) && OBJ_tags(o)) {
    KRN_print("ANNOTATIONS\n");
    for (ATTR* t = OBJ_tags(o); t; t = t->next) ATTR_print(t, depth);
  }
  if (o->name) KRN_print("NAME=%s\n", o->name);
  for (ATTR* a = o->attributes; a; a = a->next) ATTR_print(a, depth);
  if (Leaf(o)) return;
  if (gDumpDepthLimit && depth + 1 > gDumpDepthLimit) {
    KRN_print("...\n");
    return;
  }
  if ((gDumpFlags & 4) && OBJ_is_cntobj(o)) return;
  if (gDumpFlags & 1) {
    for (OBJ* c = OBJ_last_child(o); c; c = c->previous) OBJ_dump(c, depth + 1);
  } else {
    for (OBJ* c = o->first_child; c; c = c->next) OBJ_dump(c, depth + 1);
  }
}

int OBJ_frame(OBJ* o, LWQ_FPoint* origin, LWQ_FPoint* x_edge, LWQ_FPoint* y_edge) {
  if (OBJ_class(o)->frame) {
    OBJ_class(o)->frame(o, origin, x_edge, y_edge);
    return 1;
  }
  LWQ_FBox box;
  BOX_get_tight_bbox(&box, o);
  if (LWQ_BoxIsEmpty(&box)) {
    *origin = *x_edge = *y_edge = LWQ_FPoint{};
    return 0;
  }
  *origin = LWQ_FPoint{box.xmin, box.ymin};
  *x_edge = LWQ_FPoint{box.xmax - box.xmin, 0.0f};
  *y_edge = LWQ_FPoint{0.0f, box.ymax - box.ymin};
  return 0;
}

// ---------------------------------------------------------------- more walks and passes

namespace {

int gHitSeparation = 0;

int BlendCounts(const PAINTREF* r) { return r && (r->flags & PAINTREF_BLEND_MASK) >= 15 ? 1 : 0; }

// Leaves below a container with the selection mark B equal to value.
int AllLeavesMarked(OBJ* o, std::uint32_t value) {
  if (OBJ_is_page(o) || OBJ_is_layer(o)) return 0;
  int all = 1;
  PreOrder(o, [&](OBJ* x) {
    if (Leaf(x) && ((x->flags & OBJ_SELECTION_B) >> 13) != value) all = 0;
    return all != 0;
  });
  return all;
}

}  // namespace

int OBJ_set_hit_separation(int separation) {
  const int previous = gHitSeparation;
  gHitSeparation = separation;
  return previous;
}

int OBJ_hit(OBJ* o, LWQ_FPoint point, double tolerance, SGL* list) {
  if (gHitSeparation >= 0 && !((o->selectable_mask >> (gHitSeparation & 7)) & 1)) return 0;
  if ((o->flags & (OBJ_VISIBLE | OBJ_SELECTABLE)) != (OBJ_VISIBLE | OBJ_SELECTABLE)) return 0;
  if (!OBJ_is_page(o) && !OBJ_is_layer(o) && !OBJ_is_guide(o) && !OBJ_is_box(o)) {
    LWQ_FBox box;
    BOX_get_bbox(&box, o);
    LWQ_BoxGrow(&box, &box, tolerance);
    if (LWQ_PointOutsideBox(point, &box)) return 0;
  }
  if (OBJ_class(o)->hit_test) return OBJ_class(o)->hit_test(o, point, tolerance, list);
  if (Leaf(o)) return 0;
  int any = 0;
  for (OBJ* c = o->first_child; c; c = c->next) any |= OBJ_hit(c, point, tolerance, list);
  return any;
}

namespace {
// The paint-usage step of the vignettes of an attribute (its paint's, its alpha vignette's and
// its stroke width's) and of a transparency group: 1 when one of them answers non-zero. A
// negative mode is the default step.
int VignetteUsage(const VIG* v, int mode) {
  return (mode < 0 ? VIG_library_paint_usage(v) : VIG_library_paint_usage_mode(v, mode)) ? 1 : 0;
}
int AttributeVignettesUsage(ATTR* a, int mode) {
  int any = 0;
  ATTR_VIG_ITER it;
  ATTR_vignette_iter_init(&it, a);
  VIG* v;
  while (ATTR_vignette_iter_next(&it, &v)) any |= VignetteUsage(v, mode);
  return any;
}
int GroupVignettesUsage(const PAINTREF* group, int mode) {
  if (!group) return 0;
  int any = 0;
  if (group->vignette) any |= VignetteUsage(static_cast<const VIG*>(group->vignette), mode);
  if (group->alpha_vignette)
    if (const VIG* v = static_cast<const ALFVIG*>(group->alpha_vignette)->vignette) any |= VignetteUsage(v, mode);
  return any;
}
}  // namespace

int OBJ_paint_usage(OBJ* o, int mode) {
  int blend = 0;
  if ((mode & 2) && mode != 7 && OBJ_class(o)->paint_usage) blend |= OBJ_class(o)->paint_usage(o) ? 1 : 0;
  if ((mode & 1) && OBJ_accepts_attributes(o)) {
    for (ATTR* a = OBJ_get_attributes(o); a; a = a->next) {
      PAINTREF* r = ATTR_get_paint_ref(a);
      if (!r) continue;
      // Mode 3 leaves out registration paints (a level override): their inks are not
      // really printed by the object.
      if (r->paint && mode != 7 && !(mode == 3 && PAI_handle_has_level(r->paint))) PAI_handle_mark_inks_used(r->paint);
      blend |= BlendCounts(r);
      // A soft-mask vignette's contents use their paints too.
      blend |= AttributeVignettesUsage(a, mode);
    }
  }
  for (OBJ* c = OBJ_first_child(o); c; c = c->next) blend |= OBJ_paint_usage(c, mode);
  return blend | BlendCounts(o->group) | GroupVignettesUsage(o->group, mode);
}

int OBJ_paint_usage_default(OBJ* o) { return OBJ_paint_usage(o, gPaintUsageMode); }
int OBJ_paint_usage_basic(OBJ* o) { return OBJ_paint_usage(o, 3); }

int OBJ_paint_update(OBJ* o, int mode) {
  int blend = 0;
  if ((mode & 2) && OBJ_class(o)->paint_update) blend |= OBJ_class(o)->paint_update(o) ? 1 : 0;
  if (mode & 1) {
    for (ATTR* a = o->attributes; a; a = a->next) {
      PAINTREF* r = ATTR_get_paint_ref(a);
      if (r && r->paint) PAI_handle_refresh_inks(r->paint);
      blend |= BlendCounts(r);
    }
  }
  for (OBJ* c = OBJ_first_child(o); c; c = c->next) blend |= OBJ_paint_update(c, mode);
  return blend | BlendCounts(o->group);
}

int OBJ_refresh_paints(OBJ* o) { return OBJ_paint_update(o, 15); }

void OBJ_invalidate_paints(OBJ* o, int mode) {
  if (mode & 2) {
    if (o->group && o->group->paint) PAI_handle_changed(o->group->paint);
    // A soft-mask group's contents paint too.
    if (o->group && o->group->alpha_vignette)
      if (const VIG* v = static_cast<ALFVIG*>(o->group->alpha_vignette)->vignette) VIG_invalidate_library_paints(v);
    if (OBJ_class(o)->invalidate_paints) OBJ_class(o)->invalidate_paints(o);
  }
  if ((mode & 1) && OBJ_accepts_attributes(o)) {
    for (ATTR* a = o->attributes; a; a = a->next) ATTR_paint_changed(a, 1);
    return;
  }
  for (OBJ* c = OBJ_first_child(o); c; c = c->next) OBJ_invalidate_paints(c, mode);
}

void OBJ_invalidate_all_paints(OBJ* o) { OBJ_invalidate_paints(o, 3); }

void OBJ_content_pass(OBJ** object, void* context) {
  OBJ* o = *object;
  if (OBJ_class(o)->content_pass) {
    WT_map(1, 1);
    OBJ_class(o)->content_pass(object, context);
    WT_endmap();
    if (*object) OBJ_invalidate_bbox(*object);
    return;
  }
  if (Leaf(o)) return;
  WT_map(1, OBJ_child_count(o));
  for (OBJ* c = o->first_child; c;) {
    OBJ* next = c->next;
    OBJ_content_pass(&c, context);
    c = next;
  }
  WT_endmap();
}

void OBJ_copy_masks_down(OBJ* o) {
  if (OBJ_accepts_attributes(o)) {
    if (o->parent) {
      SetMaskTree(o, o->parent->selectable_mask, true);
      SetMaskTree(o, o->parent->visible_mask, false);  // the parent's byte as it is
    }
    return;
  }
  for (OBJ* c = OBJ_first_child(o); c; c = c->next) OBJ_copy_masks_down(c);
}

void OBJ_set_attributes_deep(OBJ* o, ATTR* chain) {
  PreOrder(o, [chain](OBJ* x) {
    if (OBJ_accepts_attributes(x)) OBJ_set_attributes(x, ATTR_copy_chain(chain));
    return true;
  });
}

int OBJ_all_selected(OBJ* o) { return AllLeavesMarked(o, 1); }
int OBJ_all_part_selected(OBJ* o) { return AllLeavesMarked(o, 2); }

int OBJ_paint_usage_except(OBJ* o, int tag_subkey) {
  if (tag_subkey && TAG_find_by_ids(o, 0, tag_subkey)) return 0;
  int blend = 0;
  if (OBJ_class(o)->paint_usage) blend |= OBJ_class(o)->paint_usage(o) ? 1 : 0;
  if (OBJ_accepts_attributes(o)) {
    for (ATTR* a = OBJ_get_attributes(o); a; a = a->next) {
      PAINTREF* r = ATTR_get_paint_ref(a);
      if (!r) continue;
      if (r->paint && !PAI_handle_has_level(r->paint)) PAI_handle_mark_inks_used(r->paint);
      blend |= BlendCounts(r);
      blend |= AttributeVignettesUsage(a, -1);
    }
  }
  for (OBJ* c = OBJ_first_child(o); c; c = c->next) blend |= OBJ_paint_usage_except(c, tag_subkey);
  return blend | BlendCounts(o->group) | GroupVignettesUsage(o->group, -1);
}

SGL* OBJ_modifiers(OBJ* o) {
  SGL* list = SGL_new_ptrlist();
  for (OBJ* p = o->parent; p; p = p->parent)
    if (OBJ_class(p)->modifies && OBJ_class(p)->modifies(p, o)) SGL_add_ptr(list, p);
  return list;
}

namespace {

// Walks from the last child down; true once the target is reached (the walk stops there).
bool BlendWalk(OBJ* o, const LWQ_FBox* box, OBJ* target, int mode, int* found) {
  if (o == target) return true;
  LWQ_FBox b;
  if (OBJ_accepts_attributes(o)) {
    BOX_get_position_bbox(&b, o, mode);
  } else {
    BOX_get_bbox(&b, o);
  }
  const bool meets = !LWQ_BoxesDisjoint(&b, box);
  if (meets) {
    if (BlendCounts(o->group)) *found = 1;
    for (ATTR* a = o->attributes; a; a = a->next) {
      PAINTREF* r = ATTR_get_paint_ref(a);
      if (r && r->paint) PAI_handle_refresh_inks(r->paint);
      if (BlendCounts(r)) *found = 1;
    }
    if (OBJ_class(o)->paint_update && OBJ_class(o)->paint_update(o)) *found = 1;
  }
  for (OBJ* c = OBJ_last_child(o); c; c = c->previous)
    if (BlendWalk(c, box, target, mode, found)) return true;
  return false;
}

}  // namespace

int OBJ_blend_above(OBJ* o, const LWQ_FBox* box, OBJ* target, int mode) {
  int found = 0;
  BlendWalk(o, box, target, mode, &found);
  return found;
}

int OBJ_blend_above_all(OBJ* o, const LWQ_FBox* box, OBJ* target) { return OBJ_blend_above(o, box, target, 1); }

// ---------------------------------------------------------------- technical paints

int KRN_colour_process_mode = 0;
int KRN_selection_switch = 1;

namespace {
bool TechnicalFixApplies(OBJ* o, ATTR* a) {
  PAINTREF* r = ATTR_get_paint_ref(a);
  if (!r || !r->paint) return false;
  if (!PAI_handle_has_technical_ink(r->paint) || PAI_handle_has_level(r->paint)) return false;
  for (OBJ* up = o ? o->parent : nullptr; up; up = up->parent)
    if (up->group && (up->group->flags & PAINTREF_BLEND_MASK) > 1) return false;
  const std::uint32_t blend = r->flags & PAINTREF_BLEND_MASK;
  return !(blend == 1 || (blend == 0 && (r->flags & PAINTREF_OVERPRINT)));
}
}  // namespace

int OBJ_fix_technical_paint(OBJ* o, ATTR* a) {
  if (!TechnicalFixApplies(o, a)) return 0;
  PAINTREF* r = ATTR_get_paint_ref(a);
  if (KRN_colour_process_mode == 2) {
    r->flags = (r->flags & ~(PAINTREF_BLEND_MASK | PAINTREF_OVERPRINT)) | 1;
  } else {
    r->flags = (r->flags & ~PAINTREF_BLEND_MASK) | PAINTREF_OVERPRINT;
  }
  if (r->opacity != 1.0f) r->opacity = 1.0f;
  ALFVIG* alpha = static_cast<ALFVIG*>(r->alpha_vignette);
  ALFVIG_delete(&alpha);
  r->alpha_vignette = nullptr;
  return 1;
}

int OBJ_count_technical_paints(OBJ* object) {
  int count = 0;
  PreOrder(object, [&count](OBJ* o) {
    if (OBJ_accepts_attributes(o))
      for (ATTR* a = OBJ_get_attributes(o); a; a = a->next)
        if (TechnicalFixApplies(o, a)) ++count;
    return true;
  });
  return count;
}

void OBJ_fit_vignettes(OBJ* root) {
  if (!root) return;
  PreOrder(root, [](OBJ* o) {
    if (OBJ_accepts_attributes(o))
      for (ATTR* a = o->attributes; a; a = a->next) ATTR_fit_vignettes(a, nullptr);
    if (PAINTREF* g = o->group) {
      LWQ_FBox box;
      BOX_get_tight_bbox(&box, o);
      if (g->vignette) VIG_set_default_geometry(static_cast<VIG*>(g->vignette), &box);
      if (g->alpha_vignette)
        if (VIG* v = static_cast<ALFVIG*>(g->alpha_vignette)->vignette) VIG_set_default_geometry(v, &box);
    }
    return true;
  });
}

namespace {
OBJ_MARK_HOOK gMarkAttach = nullptr, gMarkActive = nullptr;
}
void OBJ_set_mark_hooks(OBJ_MARK_HOOK attach, OBJ_MARK_HOOK active) {
  gMarkAttach = attach;
  gMarkActive = active;
}
void OBJ_mark_attach(OBJ* o, int on, int extra) {
  if (gMarkAttach) gMarkAttach(o, on, extra);
}
void OBJ_mark_active(OBJ* o, int on, int extra) {
  if (gMarkActive) gMarkActive(o, on, extra);
}
