// The paints a document really references: the marking pass, the collection of referenced
// handles, the users of a paint, merging ink sets into set 1 and refreshing paints after ink
// changes.
#include <algorithm>
#include <vector>

#include "model/attr.h"
#include "model/ctobj.h"
#include "model/ctxt.h"
#include "model/fontd.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/libobj.h"
#include "model/object.h"
#include "tools/paiobj.h"
#include "model/patdef.h"
#include "tools/solid.h"
#include "model/superclass.h"
#include "model/paint.h"
#include "tools/ptb.h"
#include "model/ptra.h"
#include "model/quor_docobj.h"
#include "model/logger.h"
#include "model/smallobj.h"
#include "tools/attrtpl.h"

namespace {

bool gMerging = false;
PTRA* gUsed = nullptr;

// Bounded: object trees are shallow, a mother chain this long is a cycle.
constexpr int kMaxDepth = 256;
constexpr int kMaxChain = 10000;

PAINT_HANDLE* Root(PAINT_HANDLE* h) {
  PAINT_HANDLE* previous = nullptr;
  for (int guard = 0; guard < kMaxChain && h->paint && h->paint->mother && h->paint->mother != previous; ++guard) {
    previous = h;
    h = h->paint->mother;
  }
  return h;
}

void MarkHandle(PAINT_HANDLE* h) {
  if (!h || !h->paint) return;
  h->paint->flags |= PAI_REFERENCED;
  if (gMerging)
    if (PAINT_HANDLE* root = Root(h); root->paint) root->paint->flags |= PAI_REFERENCED;
}
void MarkRef(PAINTREF* r) {
  if (r) MarkHandle(r->paint);
}

bool IsCt(OBJ* o) { return KRN_classes.ctobj && OBJ_class(o) == KRN_classes.ctobj; }
bool IsText(OBJ* o) { return KRN_classes.textobj && OBJ_class(o) == KRN_classes.textobj; }

// The paints an object holds outside its attributes: a CT object's channel paints, a text's
// item paints.
template <typename F>
void ForOwnHandles(OBJ* o, F f) {
  if (IsCt(o)) {
    for (int i = 0; i < CTOBJ_of(o)->channel_count; ++i) f(CTOBJ_get_channel_paint(o, i));
  } else if (IsText(o)) {
    const int n = CTXT_item_count(o);
    for (int i = 0; i < n; ++i) f(CTXT_item(o, i)->paint);
  }
}

void Mark(OBJ* o, int depth) {
  if (!o || depth > kMaxDepth) return;
  if (OBJ_accepts_attributes(o))
    for (ATTR* a = OBJ_get_attributes(o); a; a = a->next) MarkRef(ATTR_get_paint_ref(a));
  MarkRef(o->group);
  ForOwnHandles(o, &MarkHandle);
  for (OBJ* c = OBJ_first_child(o); c; c = c->next) Mark(c, depth + 1);
}

struct Collection {
  PTB* table;
  bool deep;
  int depth;
  std::vector<OBJ*> definitions;  // visited once each
};

void Collect(PTB* table, PAINT_HANDLE* h) {
  if (!h || !h->paint) return;
  PAINT* p = h->paint;
  if (!(p->flags & PAI_REFERENCED)) return;
  const bool prepared = (p->flags & PAI_PREPARED) != 0;
  if (prepared && p->ink_set != 9) return;
  PTRA_push(gUsed, h);
  p->flags &= ~PAI_REFERENCED;
  if (prepared && table && KLIST_index_of(table->ink_paints, h) >= 0) KLIST_remove(table->ink_paints, h);
}

// A definition's own inks stand for the document's: unregistered inks of its SOLID paints
// are replaced by the registered ink of the same identity (added when there is none).
INK* Registered(INK* ink) { return !ink || INK_is_registered(ink) ? ink : INKDB_find_or_add(ink); }
int RebindInks(OBJ* o, void*) {
  if (OBJ_accepts_attributes(o))
    for (ATTR* a = OBJ_get_attributes(o); a; a = a->next)
      if (PAINTREF* r = ATTR_get_paint_ref(a); r && r->paint && r->paint->paint && PAI_is_solid(r->paint->paint))
        SOLID_map_inks(r->paint->paint, &Registered);
  return 1;
}

OBJ* DefinitionContents(void* def) {
  if (!def) return nullptr;
  if (OBJ_is_patdef(def)) return PATDEF_of(static_cast<OBJ*>(def))->contents;
  if (OBJ_is_libdef(def)) return LIBDEF_of(static_cast<OBJ*>(def))->contents;
  return nullptr;
}

int CollectIn(OBJ* o, void* data);

void CollectDefinition(Collection* c, void* def) {
  OBJ* contents = DefinitionContents(def);
  if (!contents || c->depth >= kMaxDepth) return;
  OBJ* key = static_cast<OBJ*>(def);
  if (std::find(c->definitions.begin(), c->definitions.end(), key) != c->definitions.end()) return;
  c->definitions.push_back(key);
  OBJ_for_all(&RebindInks, contents, nullptr);
  Mark(contents, 0);
  ++c->depth;
  OBJ_for_all(&CollectIn, contents, c);
  --c->depth;
}

int CollectIn(OBJ* o, void* data) {
  Collection* c = static_cast<Collection*>(data);
  if (OBJ_accepts_attributes(o))
    for (ATTR* a = OBJ_get_attributes(o); a; a = a->next) {
      if (c->deep)
        if (void** slot = static_cast<void**>(ATTR_get_definition_ref(a))) CollectDefinition(c, *slot);
      if (PAINTREF* r = ATTR_get_paint_ref(a)) Collect(c->table, r->paint);
    }
  ForOwnHandles(o, [c](PAINT_HANDLE* h) { Collect(c->table, h); });
  return 1;
}

void CollectUsed(PTRA_ITER* it, bool deep) {
  if (!gUsed) gUsed = PTRA_new(16);
  PTRA_clear(gUsed);
  if (OBJ* doc = KRN_current_document()) {
    OBJ_mark_paints(doc);
    Collection c{PTB_current(), deep, 0, {}};
    OBJ_for_all(&CollectIn, doc, &c);
  }
  PTRA_iter_init(it, gUsed);
}

void Users(OBJ* o, PAINT_HANDLE* root, PTRA* out, int depth) {
  if (!o || depth > kMaxDepth) return;
  if (OBJ_accepts_attributes(o))
    for (ATTR* a = OBJ_get_attributes(o); a; a = a->next)
      if (PAINTREF* r = ATTR_get_paint_ref(a); r && r->paint && Root(r->paint) == root) PTRA_push(out, a);
  for (OBJ* c = OBJ_first_child(o); c; c = c->next) Users(c, root, out, depth + 1);
}

// Whether an object below o (its attributes, its own paint reference, the channel paints of a CT
// object, the item paints of a text, the contents of a dynamic object, which are no children
// of it) names a paint whose root is the given one.
bool Names(OBJ* o, PAINT_HANDLE* root, int depth) {
  if (!o || depth > kMaxDepth) return false;
  auto hit = [root](PAINT_HANDLE* h) { return h && h->paint && Root(h) == root; };
  if (OBJ_accepts_attributes(o))
    for (ATTR* a = OBJ_get_attributes(o); a; a = a->next)
      if (PAINTREF* r = ATTR_get_paint_ref(a); r && hit(r->paint)) return true;
  if (o->group && hit(o->group->paint)) return true;
  bool own = false;
  ForOwnHandles(o, [&](PAINT_HANDLE* h) { own = own || hit(h); });
  if (own) return true;
  if (OBJ_is_dynobj(o) && Names(reinterpret_cast<DYNOBJ*>(o)->content, root, depth + 1)) return true;
  for (OBJ* c = OBJ_first_child(o); c; c = c->next)
    if (Names(c, root, depth + 1)) return true;
  return false;
}

}  // namespace

int PTB_slot_in_use(OBJ* document, PAINT_HANDLE* slot) {
  if (!slot || !slot->paint) return 0;
  PAINT_HANDLE* root = Root(slot);
  if (document) {
    if (Names(document, root, 0)) return 1;
    if (OBJ_is_document(document))
      for (OBJ* tree : DOC_of(document)->containers)
        if (Names(tree, root, 0)) return 1;
  }
  // Holders outside the document's trees: the paint selection, the attribute templates, and
  // the undo history, whose objects may come back with the paints they were logged with.
  if (PAI_selection_holds(root) || ATTRTPL_holds_paint(root)) return 1;
  return LOGGER_current() ? 1 : 0;
}

int OBJ_set_mark_paints_merging(int on) {
  const int old = gMerging ? 1 : 0;
  gMerging = on != 0;
  return old;
}

void OBJ_mark_paints(OBJ* object) { Mark(object, 0); }

void ATTR_prepare(ATTR* attribute, int mark_used) {
  PAINTREF* r = attribute ? ATTR_get_paint_ref(attribute) : nullptr;
  if (!r || !r->paint || !r->paint->paint) return;
  PAI_prepare(r->paint->paint);
  if (mark_used) r->paint->paint->flags |= PAI_REFERENCED;
}

void OBJ_prepare(OBJ* object) {
  if (!object) return;
  OBJ_for_all(
      [](OBJ* o, void*) {
        if (OBJ_accepts_attributes(o))
          for (ATTR* a = OBJ_get_attributes(o); a; a = a->next) ATTR_prepare(a, 0);
        return 1;
      },
      object, nullptr);
  Mark(object, 0);
}

void PTB_collect_used(PTRA_ITER* it) { CollectUsed(it, false); }
// The deep collection also goes into the pattern and library definitions that attributes
// refer to, binding their inks to the document's first.
void PTB_collect_used_deep(PTRA_ITER* it) { CollectUsed(it, true); }

PTRA* PTB_collect_paint_users(OBJ* object, PAINT_HANDLE* handle) {
  PTRA* out = PTRA_new(8);
  if (handle) Users(object, Root(handle), out, 0);
  return out;
}

void PTB_merge_sets(OBJ* document) {
  PTB* t = PTB_current();
  if (!t || !document) return;
  std::vector<PAINT_HANDLE*> slots;
  KLIST_ITER it;
  KLIST_iter_first(&it, t->ink_paints);
  for (void* r = nullptr; KLIST_iter_next(&it, &r);) slots.push_back(static_cast<PAINT_HANDLE*>(r));
  for (PAINT_HANDLE* h : slots)
    if (h->paint) h->paint->flags &= ~PAI_REFERENCED;
  const int old = OBJ_set_mark_paints_merging(1);
  OBJ_mark_paints(document);
  OBJ_set_mark_paints_merging(old);
  // Walk the slots in their current order; a moved paint becomes the running position.
  std::size_t pos = 0;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    PAINT_HANDLE* h = slots[i];
    if (!h->paint || !(h->paint->flags & PAI_REFERENCED) || h->paint->ink_set == 1) continue;
    h->paint->ink_set = 1;
    PTB_note_handle(h);
    std::size_t u = pos;
    while (u < slots.size() && (slots[u] == h || !slots[u]->paint || (slots[u]->paint->flags & PAI_USED))) ++u;
    if (u < slots.size() && u < i) {
      PAINT_HANDLE* unused = slots[u];
      KLIST_remove(t->ink_paints, h);
      KLIST_insert_before(t->ink_paints, unused, h);
      KLIST_remove(t->ink_paints, unused);
      KLIST_append(t->ink_paints, unused);
      slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(i));
      slots.insert(slots.begin() + static_cast<std::ptrdiff_t>(u), h);
      slots.erase(std::find(slots.begin() + static_cast<std::ptrdiff_t>(u) + 1, slots.end(), unused));
      slots.push_back(unused);
      pos = u;
      --i;  // the slot that followed the moved paint now stands at i
    } else {
      pos = i;
    }
  }
}

void PAI_refresh_inks(PAINT_HANDLE* h, double hint) {
  if (!h || !h->paint) return;
  PAINT* p = h->paint;
  if (PAI_is_solid(p)) {
    if (hint >= 0 && !(p->flags & PAI_CHANGED)) return;  // up to date
    bool changed = false;
    for (int i = 0; i < SOLID_ink_count(p) && !changed; ++i) changed = INK_is_changed(SOLID_entry(p, i)->ink);
    if (!changed) return;
    PAI_changed(p);
    PAI_handle_refresh_inks(h);
    return;
  }
  OBJ_PCLASS* cls = PAI_class(p);
  if (cls->is_composite && cls->sub_paints) {
    PAINT_HANDLE* part = nullptr;
    for (int i = 0; i < kMaxChain && cls->sub_paints(p, i, &part); ++i)
      if (part && part != h) PAI_refresh_inks(part, -1);
  }
  PAI_handle_refresh_inks(h);
}

namespace {

// The document's changed inks are brought up to date before the paints that use them.
void RefreshChangedInks(bool clear) {
  for (int i = 0; INKDB_table() && i < INKDB_count(); ++i)
    if (INK* ink = INKDB_get(i); ink && INK_is_changed(ink)) {
      if (clear)
        ink->state &= ~INK_CHANGED;
      else
        INK_refresh_opacity(ink);
    }
}

}  // namespace

void PTB_refresh_list(KLIST* list) {
  if (!list) return;
  RefreshChangedInks(false);
  KLIST_ITER it;
  KLIST_iter_first(&it, list);
  for (void* r = nullptr; KLIST_iter_next(&it, &r);) PAI_refresh_inks(static_cast<PAINT_HANDLE*>(r), -1);
  RefreshChangedInks(true);
}

void PTB_refresh_inks() {
  if (PTB* t = PTB_current()) PTB_refresh_list(t->ink_paints);
}

int PAI_is_technical(PAINT_HANDLE* handle) {
  if (PAINT* solid = handle ? PAI_handle_solid(handle) : nullptr)
    for (int i = 0; SOLID_ENTRY* e = SOLID_entry(solid, i); ++i)
      if (e->ink && INK_is_technical(e->ink)) return 1;
  return 0;
}

void PTB_order_inks(OBJ* document) {
  if (!document || document != KRN_current_document() || !INKDB_table() || INKDB_count() == 0) return;
  INKDB_renumber(nullptr);
}

void PTB_update_flagged_paints() {
  for (int i = 0; INKDB_table() && i < INKDB_count(); ++i)
    if (INK* ink = INKDB_get(i); ink && (ink->state & INK_KEPT)) INK_mark_changed(ink);
  PTB_refresh_inks();
}

void PTB_update_inks(int with_process) {
  INKDB_mark_used(with_process);
  INKDB_flush_changed();
}

void PTB_exit_used() { PTRA_delete(&gUsed); }
