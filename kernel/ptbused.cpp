// The paints a document really references: the marking pass, the collection of referenced
// handles, the users of a paint, merging ink sets into set 1 and refreshing paints after ink
// changes.
#include <algorithm>
#include <vector>

#include "attr.h"
#include "object.h"
#include "paint.h"
#include "ptb.h"
#include "ptra.h"
#include "quor_docobj.h"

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

void MarkRef(PAINTREF* r) {
  if (!r || !r->paint || !r->paint->paint) return;
  r->paint->paint->flags |= PAI_REFERENCED;
  if (gMerging)
    if (PAINT_HANDLE* root = Root(r->paint); root->paint) root->paint->flags |= PAI_REFERENCED;
}

void Mark(OBJ* o, int depth) {
  if (!o || depth > kMaxDepth) return;
  if (OBJ_accepts_attributes(o))
    for (ATTR* a = OBJ_get_attributes(o); a; a = a->next) MarkRef(ATTR_get_paint_ref(a));
  MarkRef(o->group);
  for (OBJ* c = OBJ_first_child(o); c; c = c->next) Mark(c, depth + 1);
}

void Collect(PTB* table, PAINTREF* r) {
  if (!r || !r->paint || !r->paint->paint) return;
  PAINT* p = r->paint->paint;
  if (!(p->flags & PAI_REFERENCED)) return;
  const bool prepared = (p->flags & PAI_PREPARED) != 0;
  if (prepared && p->ink_set != 9) return;
  PTRA_push(gUsed, r->paint);
  p->flags &= ~PAI_REFERENCED;
  if (prepared && table && KLIST_index_of(table->ink_paints, r->paint) >= 0) KLIST_remove(table->ink_paints, r->paint);
}

int CollectIn(OBJ* o, void* data) {
  PTB* table = static_cast<PTB*>(data);
  if (OBJ_accepts_attributes(o))
    for (ATTR* a = OBJ_get_attributes(o); a; a = a->next) Collect(table, ATTR_get_paint_ref(a));
  return 1;
}

void CollectUsed(PTRA_ITER* it) {
  if (!gUsed) gUsed = PTRA_new(16);
  PTRA_clear(gUsed);
  if (OBJ* doc = KRN_current_document()) {
    OBJ_mark_paints(doc);
    OBJ_for_all(&CollectIn, doc, PTB_current());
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

}  // namespace

int OBJ_set_mark_paints_merging(int on) {
  const int old = gMerging ? 1 : 0;
  gMerging = on != 0;
  return old;
}

void OBJ_mark_paints(OBJ* object) { Mark(object, 0); }

void PTB_collect_used(PTRA_ITER* it) { CollectUsed(it); }
// Library and pattern definitions keep their own paints here: there is nothing deeper to
// rebind, so the deep collection is the flat one.
void PTB_collect_used_deep(PTRA_ITER* it) { CollectUsed(it); }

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

void PTB_refresh_list(KLIST* list) {
  if (!list) return;
  KLIST_ITER it;
  KLIST_iter_first(&it, list);
  for (void* r = nullptr; KLIST_iter_next(&it, &r);)
    if (auto* h = static_cast<PAINT_HANDLE*>(r); h->paint) PAI_handle_refresh_inks(h);
}

void PTB_refresh_inks() {
  if (PTB* t = PTB_current()) PTB_refresh_list(t->ink_paints);
}

void PTB_exit_used() { PTRA_delete(&gUsed); }
