// The paint table.
#include "tools/ptb.h"

#include <initializer_list>
#include <vector>

#include "containers/kheap.h"
#include "model/ink.h"
#include "document/kmessage.h"
#include "model/paint.h"
#include "model/quor_docobj.h"
#include "reuse/reuse_msg.h"
#include "tools/ptbindex.h"
#include "tools/solid.h"

namespace {

// Paints live in slots, which are handles on a table's lists, and a new paint ends up on an equal
// paint already there, in an unused slot of the current ink set, or in a new slot. Placing into a
// slot goes through TakeOver, which moves the paint, deletes the incoming handle and marks the
// slot used, so a slot handle outlives the paints it holds. Appends and paint changes are reported
// to the index that finds the candidates. Before slots are deleted, the copies that name them as
// mother are made to let go. Many functions work on the current table held here and do nothing
// without one.
PTB* gCurrent = nullptr;
// Options for one DOC_reset_paint_table: it clears both when it ends, whichever way it handled the
// table.
bool gKeepMarked = false, gKeepPalette = false;
// The table whose reset follows (PTB_set_table_reset_pending).
PTB* gResetPending = nullptr;

// 1 for a slot of the ink paints that the next reset of its table deletes.
bool GoesWithReset(PAINT_HANDLE* h) { return !(gKeepMarked && h->paint && (h->paint->flags & PAI_REFERENCED)); }

PAINT_HANDLE* H(void* r) { return static_cast<PAINT_HANDLE*>(r); }

long gComparisons = 0;

int Equal(PAINT* a, PAINT* b) {
  ++gComparisons;
  return PAINT_equal(a, b);
}

// Appends to the ink list, keeping the index in step when it was.
void Append(PTB* t, PAINT_HANDLE* h) {
  // Asked before the list grows, since afterwards it could no longer be told whether the index
  // matched the list; the answer is handed back once the handle is in.
  const bool token = PTB_index_before_append(t);
  KLIST_append(t->ink_paints, h);
  PTB_index_appended(t, token, h);
}

// The callback answers true to go on and false to end the walk. A null list is walked as an empty
// one.
template <typename Fn>
void ForList(KLIST* list, Fn fn) {
  if (!list) return;
  KLIST_ITER it;
  KLIST_iter_first(&it, list);
  void* r = nullptr;
  while (KLIST_iter_next(&it, &r))
    if (!fn(H(r))) return;
}

PAINT_HANDLE* NewSlot(PTB* t) {
  PAINT_HANDLE* h = PAI_handle_new(SOLID_new());
  PAI_handle_activate(h);
  // The set is stamped before Append, so that the index takes the slot in under the right set.
  h->paint->ink_set = static_cast<std::uint8_t>(t->current_set);
  Append(t, h);
  return h;
}

PTB* Table(PTB* t) { return t ? t : gCurrent; }

// The slot takes the paint over; the given handle is deleted.
// The slot's paint becomes the handle's (the slot's users told, its old paint freed unless the
// undo logger keeps it); the handle is left without a paint.
// A slot made by the same placement (fresh) has no users to look for in the document.
void MovePaint(PAINT_HANDLE* slot, PAINT_HANDLE* h, bool fresh = false) {
  // The handle gives the paint up, and the paint its owner, before the slot receives it, so that
  // two handles never hold the same paint. The note tells the index that the handle, if listed, is
  // now without one.
  PAINT* paint = h->paint;
  h->paint = nullptr;
  PTB_note_handle(h);
  paint->owner = nullptr;
  if (fresh)
    PAI_handle_set_paint_of_new(slot, paint);
  else
    PAI_handle_set_paint(slot, paint);
}

// The incoming handle is deleted here, so it must be a different handle from the slot, and the
// caller goes on with the returned slot. The set is stamped after the move and overrides whatever
// set the paint came with.
PAINT_HANDLE* TakeOver(PTB* t, PAINT_HANDLE* slot, PAINT_HANDLE* h, bool fresh = false) {
  MovePaint(slot, h, fresh);
  PAI_handle_delete(&h);
  if (!(slot->paint->flags & PAI_PREPARED)) PAI_handle_activate(slot);
  slot->paint->ink_set = static_cast<std::uint8_t>(t->current_set);
  PAI_mark_used_chain(slot);
  return slot;
}

bool InSet(PTB* t, PAINT_HANDLE* h) { return h->paint && h->paint->ink_set == t->current_set; }

void DeleteHandleRecord(void** r) {
  PAINT_HANDLE* h = H(*r);
  PAI_handle_delete(&h);
  *r = nullptr;
}

// Deletes the slot handles; first every paint standing for one of them (its copies in
// attributes, in other documents, in the undo history) lets go of it.
void DeleteSlots(std::vector<PAINT_HANDLE*>& gone) {
  PAI_forget_mothers(gone.data(), static_cast<int>(gone.size()));
  for (PAINT_HANDLE*& h : gone) PAI_handle_delete(&h);
  gone.clear();
}

void CollectList(KLIST* list, std::vector<PAINT_HANDLE*>& out) {
  ForList(list, [&out](PAINT_HANDLE* h) {
    out.push_back(h);
    return true;
  });
}

}  // namespace

// The current set must be assigned before NewSlot, which stamps it on the paint; a new table thus
// begins with one slot of set 1. The nil handle belongs to the table but to none of its lists, so
// the slot count leaves it out.
PTB* PTB_new() {
  PTB* t = static_cast<PTB*>(KRN_calloc(sizeof(PTB)));
  t->ink_paints = KLIST_new();
  t->palette = KLIST_new();
  t->special = KLIST_new();
  t->current_set = 1;
  t->nil = PAI_handle_new(SOLID_new());
  PAI_handle_activate(t->nil);
  t->nil->paint->flags |= PAI_FIXED;
  NewSlot(t);
  return t;
}

void PTB_delete(PTB** table) {
  if (!table || !*table) return;
  PTB* t = *table;
  PTB_index_free(t);
  {
    // The mother links are cut for the handles of all lists and the nil paint together, while
    // every one of them still exists. Deleting list by list first would leave copies elsewhere
    // pointing at freed slots.
    std::vector<PAINT_HANDLE*> slots;
    for (KLIST* list : {t->ink_paints, t->palette, t->special}) CollectList(list, slots);
    if (t->nil) slots.push_back(t->nil);
    PAI_forget_mothers(slots.data(), static_cast<int>(slots.size()));
  }
  KLIST_delete(&t->ink_paints, &DeleteHandleRecord);
  KLIST_delete(&t->palette, &DeleteHandleRecord);
  KLIST_delete(&t->special, &DeleteHandleRecord);
  PAI_handle_delete(&t->nil);
  if (gCurrent == t) gCurrent = nullptr;
  KRN_free(t, sizeof(PTB));
  *table = nullptr;
}

PTB* PTB_current() { return gCurrent; }
void PTB_set_current(PTB* t) { gCurrent = t; }
int PTB_current_set() { return gCurrent ? gCurrent->current_set : 1; }
// Existing slots keep their set; the change affects later placings and position counts. Without a
// current table nothing is stored and the answer is 1.
int PTB_set_current_set(int set) {
  const int old = PTB_current_set();
  if (gCurrent) gCurrent->current_set = set;
  return old;
}
PAINT_HANDLE* PTB_get_nil_paint() { return gCurrent ? gCurrent->nil : nullptr; }

int PTB_nil_needs_refresh() {
  PAINT_HANDLE* nil = PTB_get_nil_paint();
  return nil && PAI_handle_has_level(nil) && PAI_handle_apply_level(nil, nullptr) ? 1 : 0;
}
// The list links its records directly, so the first record is the handle itself.
PAINT_HANDLE* PTB_first_ink_paint() { return gCurrent ? H(gCurrent->ink_paints->first) : nullptr; }

void PTB_iter_ink_paints(KLIST_ITER* it) {
  if (gCurrent)
    KLIST_iter_first(it, gCurrent->ink_paints);
  else
    KLIST_iter_empty(it);
}
PAINT_HANDLE* PTB_find_ink_paint(const INK* ink) {
  if (!gCurrent || !ink) return nullptr;
  PAINT_HANDLE* equal = nullptr;
  KLIST_ITER it;
  KLIST_iter_first(&it, gCurrent->ink_paints);
  for (void* r = nullptr; KLIST_iter_next(&it, &r);) {
    PAINT_HANDLE* h = static_cast<PAINT_HANDLE*>(r);
    INK* main = PAI_handle_main_ink(h);
    if (main == ink) return h;
    // The first equal ink is only a fallback, as the walk goes on for the ink itself. With an
    // equal ink in the second slot and the very same ink in the fifth, the fifth slot is answered.
    if (!equal && main && INK_equal(main, ink)) equal = h;
  }
  return equal;
}

int PTB_is_ink_paint(PAINT_HANDLE* handle) {
  if (!gCurrent || !handle) return 0;
  KLIST_ITER it;
  KLIST_iter_first(&it, gCurrent->ink_paints);
  for (void* r = nullptr; KLIST_iter_next(&it, &r);)
    if (r == handle) return 1;
  return 0;
}

void PTB_iter_palette_paints(KLIST_ITER* it) {
  if (gCurrent)
    KLIST_iter_first(it, gCurrent->palette);
  else
    KLIST_iter_empty(it);
}
void PTB_iter_used_ink_paints(KLIST_ITER* it) {
  if (!gCurrent) return KLIST_iter_empty(it);
  KLIST_iter_filtered(it, gCurrent->ink_paints,
                      [](void* r) { return H(r)->paint && (H(r)->paint->flags & PAI_USED) ? 1 : 0; });
}
void PTB_iter_marked_ink_paints(KLIST_ITER* it) {
  if (!gCurrent) return KLIST_iter_empty(it);
  KLIST_iter_filtered(it, gCurrent->ink_paints,
                      [](void* r) { return H(r)->paint && (H(r)->paint->flags & PAI_REFERENCED) ? 1 : 0; });
}

int PTB_count_marked() {
  int n = 0;
  if (gCurrent)
    ForList(gCurrent->ink_paints, [&](PAINT_HANDLE* h) {
      if (h->paint && (h->paint->flags & PAI_REFERENCED)) ++n;
      return true;
    });
  return n;
}

int PTB_ink_paint_count() { return gCurrent ? gCurrent->ink_paints->count : 0; }

void PTB_ink_paints_changed() {
  if (gCurrent)
    ForList(gCurrent->ink_paints, [](PAINT_HANDLE* h) {
      if (h->paint) PAI_changed(h->paint);
      return true;
    });
}

int PTB_is_palette_paint(PAINT_HANDLE* h) { return gCurrent && KLIST_index_of(gCurrent->palette, h) >= 0 ? 1 : 0; }

PAINT_HANDLE* PTB_find_palette_paint(PTB* t, const INK* ink) {
  t = Table(t);
  PAINT_HANDLE* found = nullptr;
  if (t)
    ForList(t->palette, [&](PAINT_HANDLE* h) {
      // The match is by the ink's address and looks at the first entry of a solid paint only, so
      // an equal ink at another address is not found, unlike in PTB_find_ink_paint.
      SOLID_ENTRY* e = PAI_is_solid(h->paint) ? SOLID_entry(h->paint, 0) : nullptr;
      if (e && e->ink == ink) {
        found = h;
        return false;
      }
      return true;
    });
  return found;
}
PAINT_HANDLE* PTB_find_palette_paint(const INK* ink) { return PTB_find_palette_paint(nullptr, ink); }

// The result counts the slots of the handle's own set that precede it. With slots of sets 1, 2, 1,
// 2, the fourth has index 1. A handle that is not in the list gives -1.
int PAI_ink_slot_index(PAINT_HANDLE* handle) {
  if (!gCurrent || !handle->paint) return -1;
  int i = 0, found = -1;
  ForList(gCurrent->ink_paints, [&](PAINT_HANDLE* h) {
    if (h == handle) {
      found = i;
      return false;
    }
    if (h->paint && h->paint->ink_set == handle->paint->ink_set) ++i;
    return true;
  });
  return found;
}

long PTB_placing_comparisons() { return gComparisons; }

// The list is searched from its end, as the index gives the candidates in list order: the
// candidates are the handles whose paint has the same equality key, so that only those are
// compared, and each is still confirmed by PAINT_equal.
PAINT_HANDLE* PTB_add_paint(PTB* t, PAINT_HANDLE** handle, int mode) {
  t = Table(t);
  PAINT_HANDLE* h = *handle;
  *handle = nullptr;
  PTB_INDEX* index = PTB_index(t);
  const auto* candidates = h->paint ? PTB_index_candidates(index, h->paint) : nullptr;
  // Only the low byte of the mode counts, so 0x100 is mode 0 as well. In mode 0 the handle itself
  // joins the list, and an equal paint of any set, used or not, stands for it. The other modes
  // move the paint into a slot of the current set.
  if ((mode & 0xff) == 0) {
    // This must come before the search: the candidates include listed handles, and an equal one
    // found there would lead to the deletion of a handle that is still in the list.
    if (PTB_index_holds(index, h)) return h;
    if (candidates)
      for (auto c = candidates->rbegin(); c != candidates->rend(); ++c) {
        PAINT_HANDLE* s = c->second;
        if (s->paint && Equal(s->paint, h->paint)) {
          PAI_handle_delete(&h);
          return s;
        }
      }
    Append(t, h);
    return h;
  }
  // From here on the handle needs a paint. One that is already prepared is not placed: the handle
  // comes back as it was and no slot changes.
  if (h->paint->flags & PAI_PREPARED) {
    LWQ_DebugBreak();
    return h;
  }
  if (candidates)
    for (auto c = candidates->rbegin(); c != candidates->rend(); ++c) {
      PAINT_HANDLE* s = c->second;
      // An equal paint in an unused slot does not count here; the next step picks the first unused
      // slot whatever it contains.
      if (InSet(t, s) && (s->paint->flags & PAI_USED) && Equal(s->paint, h->paint)) {
        PAI_handle_delete(&h);
        return s;
      }
    }
  // An existing slot may still have users to be told, so just the slot made on the following line
  // is passed as fresh.
  if (PAINT_HANDLE* free_slot = PTB_index_first_unused(index, t->current_set)) return TakeOver(t, free_slot, h);
  return TakeOver(t, NewSlot(t), h, true);
}

// No equal paint is looked for, so the paint gets a slot of its own even when the table already
// has its like. A current table is required.
PAINT_HANDLE* PTB_assign_free_slot(PAINT_HANDLE* h) {
  PTB* t = gCurrent;
  if (PAINT_HANDLE* slot = PTB_index_first_unused(PTB_index(t), t->current_set)) return TakeOver(t, slot, h);
  return TakeOver(t, NewSlot(t), h, true);
}

// The count covers the slots of all sets, while the added ones get the current set. With 3 slots
// and a count of 5, two are made; a smaller count removes nothing.
void PTB_ensure_slots(int count) {
  PTB* t = gCurrent;
  while (t && t->ink_paints->count < count) NewSlot(t);
}

PAINT_HANDLE* PTB_assign_slot(PAINT_HANDLE* h, int index) {
  if (index < 0) return PTB_assign_free_slot(h);
  PTB* t = gCurrent;
  PAINT_HANDLE* slot = nullptr;
  int k = 0;
  ForList(t->ink_paints, [&](PAINT_HANDLE* s) {
    if (!InSet(t, s)) return true;
    if (k++ == index) {
      slot = s;
      return false;
    }
    return true;
  });
  // The set has fewer slots: free ones are made for the positions before it (a later paint of
  // the set may take them), then the slot at the position.
  while (!slot) {
    // After the walk k equals the number of slots in the set. With 2 slots and index 4, positions
    // 2, 3 and 4 are made and the last one is taken.
    PAINT_HANDLE* made = NewSlot(t);
    if (k++ == index) slot = made;
  }
  // The slot's former paint is replaced even when it is in use; PTB_add_at is the entry that
  // protects used slots.
  return TakeOver(t, slot, h);
}

PAINT_HANDLE* PTB_add_at(PAINT_HANDLE* h, int position) {
  PTB* t = gCurrent;
  if (!t || !h) return h;
  if (position < 0 || !h->paint) return PTB_add(h);
  PAINT_HANDLE* slot = nullptr;
  int k = 0;
  ForList(t->ink_paints, [&](PAINT_HANDLE* s) {
    if (!InSet(t, s)) return true;
    if (k++ == position) {
      slot = s;
      return false;
    }
    return true;
  });
  if (slot && slot->paint && (slot->paint->flags & PAI_USED)) {
    // Tested before the comparison below, which would find the paint equal to itself and delete
    // the slot.
    if (slot == h) return slot;
    if (!(h->paint->flags & PAI_PREPARED) && Equal(slot->paint, h->paint)) {
      PAI_handle_delete(&h);
      return slot;
    }
    return PTB_add(h);
  }
  // Here the slot is unused or does not exist. PTB_assign_slot counts positions in the same way,
  // so it reaches this same slot or makes the slots up to it.
  return PTB_assign_slot(h, position);
}

PAINT_HANDLE* PTB_slot_at(int position) {
  PTB* t = gCurrent;
  if (!t || position < 0) return nullptr;
  PAINT_HANDLE* slot = nullptr;
  int k = 0;
  ForList(t->ink_paints, [&](PAINT_HANDLE* s) {
    if (!InSet(t, s)) return true;
    if (k++ == position) {
      slot = s;
      return false;
    }
    return true;
  });
  return slot;
}

void PTB_release_slot(PAINT_HANDLE* slot) {
  if (!slot || !slot->paint || !(slot->paint->flags & PAI_USED)) return;
  // The paint stays in the slot and only the mark goes. The index has to be told, because it
  // answers which slot is the first unused one.
  slot->paint->flags &= ~PAI_USED;
  PTB_note_handle(slot);
}

PAINT_HANDLE* PTB_add_special(PAINT_HANDLE* h) {
  PTB* t = gCurrent;
  if (!t || !h || !h->paint) return h;
  if (t->current_set != 9) return PTB_add(h);
  PAINT_HANDLE* found = nullptr;
  // The index covers just the ink paints, so this list is searched from its start, one paint after
  // the other.
  ForList(t->special, [&](PAINT_HANDLE* s) {
    if (s == h || (s->paint && Equal(s->paint, h->paint))) {
      found = s;
      return false;
    }
    return true;
  });
  if (found) {
    // The handle may have matched itself, being on the list already; then it must survive.
    if (found != h) PAI_handle_delete(&h);
    return found;
  }
  if (!(h->paint->flags & PAI_PREPARED)) PAI_handle_activate(h);
  h->paint->ink_set = static_cast<std::uint8_t>(t->current_set);
  KLIST_append(t->special, h);
  PAI_mark_used_chain(h);
  return h;
}

void PTB_iter_special_paints(KLIST_ITER* it) {
  if (gCurrent)
    KLIST_iter_first(it, gCurrent->special);
  else
    KLIST_iter_empty(it);
}

// The given handle is not consumed: either an existing slot is answered or a copy of the handle is
// placed, and the caller still owns what it passed. The equal slot found here need not be marked
// used, unlike in PTB_add_paint. A current table is required.
PAINT_HANDLE* PTB_find_or_assign(PAINT_HANDLE* h) {
  PTB* t = gCurrent;
  PTB_INDEX* index = PTB_index(t);
  if (PTB_index_holds(index, h) && h->paint && (h->paint->flags & PAI_REFERENCED)) return h;
  // The first equal paint of the current set in list order.
  if (const auto* candidates = h->paint ? PTB_index_candidates(index, h->paint) : nullptr)
    for (const auto& c : *candidates)
      if (InSet(t, c.second) && Equal(c.second->paint, h->paint)) return c.second;
  return PTB_assign_free_slot(PAI_handle_copy(h));
}

// Each call makes another paint, even for an ink that has one; PTB_add_ink_palette searches first.
// Without a current table the handle is on no list and stays with the caller.
PAINT_HANDLE* PTB_add_palette_paint(INK* ink) {
  PAINT_HANDLE* h = SOLID_new_handle(ink, 1.0);
  PAI_handle_activate(h);
  PAI_mark_used(h);
  h->paint->flags |= PAI_FIXED;
  if (gCurrent) KLIST_append(gCurrent->palette, h);
  return h;
}

// Neither equal paints nor unused slots are considered: the list grows by one with each call.
PAINT_HANDLE* PTB_add_ink_paint(PAINT_HANDLE* h) {
  PTB* t = gCurrent;
  PAINT_HANDLE* slot = NewSlot(t);
  return TakeOver(t, slot, h, true);
}

PAINT_HANDLE* PTB_add_ink_palette(INK* ink) {
  if (!gCurrent) return nullptr;
  if (PAINT_HANDLE* h = PTB_find_palette_paint(ink)) return h;
  return PTB_add_palette_paint(ink);
}

PAINT_HANDLE* PTB_own_handle(PAINT_HANDLE* slot) {
  if (!slot) return nullptr;
  PAINT_HANDLE* own = PAI_handle_copy(slot);
  // The mother link is what leads PAI_mark_used_chain from the copy back to the slot, and what
  // PAI_forget_mothers has to cut before the slot is deleted.
  if (own && own->paint) own->paint->mother = slot;
  PAI_handle_activate(own);
  return own;
}

void PAI_mark_used(PAINT_HANDLE* h) {
  if (!h || !h->paint) return;
  // The message goes out only when the mark changes from clear to set; repeated calls are silent.
  if (h->paint->flags & PAI_USED) return;
  h->paint->flags |= PAI_USED;
  if (messages_enabled()) send_object_message(140, h);
}

void PAI_mark_used_chain(PAINT_HANDLE* h) {
  PAINT_HANDLE* root = h;
  // Remembering one step back ends a cycle of two: if A's mother is B and B's mother is A, the
  // walk goes from A to B, sees that the next step is A again and stops at B.
  PAINT_HANDLE* previous = nullptr;
  // Bounded: a chain of mothers longer than this is a cycle the back-link test missed.
  for (int guard = 0; guard < 10000 && root->paint && root->paint->mother && root->paint->mother != previous; ++guard) {
    previous = root;
    root = root->paint->mother;
  }
  // Only the two ends of the chain are marked, not the handles between them. A handle without a
  // mother is its own root, and the second call then finds the mark set.
  PAI_mark_used(root);
  PAI_mark_used(h);
}

namespace {
int gCleanupDepth = 0;
// Counts a pass for the length of a scope, on every way out. A depth instead of a flag keeps an
// outer pass counted when a nested one ends; a copy would count down twice, so copying is ruled
// out.
struct CleanupPass {
  CleanupPass() { ++gCleanupDepth; }
  ~CleanupPass() { --gCleanupDepth; }
  CleanupPass(const CleanupPass&) = delete;
  CleanupPass& operator=(const CleanupPass&) = delete;
};
}  // namespace

int PTB_cleanup_running() { return gCleanupDepth > 0 ? 1 : 0; }

void PTB_drop_unused(PTB* t) {
  t = Table(t);
  if (!t) return;
  const CleanupPass pass;
  std::vector<PAINT_HANDLE*> gone;
  for (void* r = t->ink_paints->first; r;) {
    // The successor and the test for the last record are taken before the handle can leave the
    // list, as removal changes the links and the list's end.
    void* next = reinterpret_cast<KLIST_LINKED*>(r)->next;
    const bool last = r == t->ink_paints->last;
    PAINT_HANDLE* h = H(r);
    if (h->paint && !(h->paint->flags & PAI_USED)) {
      // A slot whose paint still has a use count cannot go: it keeps its place and gets a new
      // SOLID. The others leave the list now and are deleted together after the walk.
      if (h->paint->use_count) {
        PAI_handle_set_paint(h, SOLID_new());
      } else {
        KLIST_remove(t->ink_paints, h);
        gone.push_back(h);
      }
    }
    if (last) break;
    r = next;
  }
  DeleteSlots(gone);
}

// Covers the ink slots, the palette and the nil paint; paints on the special list keep their mark.
void PTB_clear_marks() {
  if (!gCurrent) return;
  auto clear = [](PAINT_HANDLE* h) {
    if (h->paint) h->paint->flags &= ~PAI_REFERENCED;
    return true;
  };
  ForList(gCurrent->ink_paints, clear);
  ForList(gCurrent->palette, clear);
  if (gCurrent->nil->paint) gCurrent->nil->paint->flags &= ~PAI_REFERENCED;
}

// Only palette paints lose the mark. The ink slots keep theirs, so this call does not free them
// for new paints.
void PTB_clear_used() {
  if (!gCurrent) return;
  auto clear = [](PAINT_HANDLE* h) {
    if (h->paint) h->paint->flags &= ~PAI_USED;
    return true;
  };
  ForList(gCurrent->palette, clear);
}

PTB* PTB_set_table_reset_pending(PTB* table) {
  PTB* previous = gResetPending;
  gResetPending = table;
  return previous;
}

void PTB_remove_ink(INK* ink) {
  if (!gCurrent) return;
  const bool resetFollows = gResetPending == gCurrent;
  ForList(gCurrent->ink_paints, [&](PAINT_HANDLE* h) {
    if (resetFollows && GoesWithReset(h)) return true;
    if (h->paint && (h->paint->flags & PAI_USED) && PAI_is_solid(h->paint) && SOLID_has_ink(h->paint, ink)) {
      // The users are told first, while the paint still contains the ink. The removal gets the
      // address of the paint pointer and may therefore change which paint the slot holds.
      PAI_handle_notify_users(h, 254);
      PAI_remove_ink(&h->paint, ink);
    }
    return true;
  });
}

void PTB_replace_ink(INK* old_ink, INK* new_ink) {
  if (!gCurrent) return;
  ForList(gCurrent->ink_paints, [&](PAINT_HANDLE* h) {
    if (h->paint && (h->paint->flags & PAI_USED)) {
      PAI_handle_notify_users(h, 254);
      PAI_replace_ink(&h->paint, old_ink, new_ink);
    }
    return true;
  });
  // Palette paints are edited whether marked used or not, and without a notice to users, in
  // contrast to the slots above.
  ForList(gCurrent->palette, [&](PAINT_HANDLE* h) {
    if (h->paint) PAI_replace_ink(&h->paint, old_ink, new_ink);
    return true;
  });
}

int PTB_recompute_all() {
  int changed = 0;
  if (gCurrent)
    ForList(gCurrent->ink_paints, [&](PAINT_HANDLE* h) {
      // The walk goes on after the first change, because every slot has to be derived again. A
      // paint that is not a SOLID counts as changed, so one such paint is enough for an answer of
      // 1.
      if (h->paint && PAI_handle_rederive(h)) changed = 1;
      return true;
    });
  return changed;
}

// Differs from TakeOver in that the handle is not deleted and the slot is neither activated nor
// given the current set. Passing the slot as its own source is refused.
void PAI_handle_take_paint(PAINT_HANDLE* slot, PAINT_HANDLE* h) {
  if (!slot || !h || slot == h || !h->paint) return;
  MovePaint(slot, h);
  PAI_mark_used_chain(slot);
}

void PAI_handle_set_refresh(PAINT_HANDLE* h, int value) {
  if (!h || !h->paint) return;
  if (value)
    PAI_changed(h->paint);
  else
    h->paint->flags &= ~PAI_CHANGED;
}

int PAI_handle_up_to_date(PAINT_HANDLE* h) { return h && h->paint && !PAI_handle_is_changed(h) ? 1 : 0; }

int PAI_handle_rederive(PAINT_HANDLE* h) {
  if (!h || !h->paint) return 0;
  // A SOLID tells its change by its colour signature; other paints are taken as changed.
  const bool solid = PAI_is_solid(h->paint);
  // The signature has to be read before the refresh, which may alter the paint; it is compared
  // with the one afterwards. A SOLID that has no paint left after the refresh counts as changed.
  const std::uint32_t before = solid ? SOLID_cmyk_signature(h->paint) : 0;
  PAI_handle_refresh_inks(h);
  return !solid || !h->paint || SOLID_cmyk_signature(h->paint) != before ? 1 : 0;
}

int PTB_list_size(KLIST** list) {
  if (!list || !*list) return 0;
  // Two handles, one without a paint and one whose paint has size 100, add twice the handle size
  // plus 100 to this base.
  long n = sizeof(KLIST*) + sizeof(KLIST);
  ForList(*list, [&](PAINT_HANDLE* h) {
    n += sizeof(PAINT_HANDLE) + (h->paint ? PAI_size(h->paint) : 0);
    return true;
  });
  return static_cast<int>(n);
}

int PTB_size(PTB* t) {
  if (!t) return 0;
  // The list pointers are part of the table record, so each list adds just its own record and its
  // handles. The nil paint and the index are not in the sum.
  long n = sizeof(PTB);
  for (KLIST* list : {t->ink_paints, t->palette, t->special}) {
    n += sizeof(KLIST);
    ForList(list, [&](PAINT_HANDLE* h) {
      n += sizeof(PAINT_HANDLE) + (h->paint ? PAI_size(h->paint) : 0);
      return true;
    });
  }
  return static_cast<int>(n);
}

void PTB_keep_marked_on_reset() { gKeepMarked = true; }
void PTB_keep_palette_on_reset() { gKeepPalette = true; }

void DOC_reset_paint_table(OBJ* doc) {
  DOC* d = DOC_of(doc);
  // The current table is emptied in place, so its address, its nil paint and the kept slots remain
  // valid for whoever holds them. A document with another table, or with none, gets a new table,
  // which becomes the current one.
  if (d->paint_table && d->paint_table == gCurrent) {
    PTB* t = gCurrent;
    std::vector<PAINT_HANDLE*> gone;
    auto drop = [&gone](KLIST* list) {
      for (void* r = list->first; r;) {
        void* next = reinterpret_cast<KLIST_LINKED*>(r)->next;
        const bool last = r == list->last;
        PAINT_HANDLE* h = H(r);
        // Without the keep-marked option every handle goes; with it, those marked referenced stay,
        // on the palette too.
        if (GoesWithReset(h)) {
          KLIST_remove(list, h);
          gone.push_back(h);
        }
        if (last) break;
        r = next;
      }
    };
    drop(t->ink_paints);
    drop(t->special);
    if (!gKeepPalette) drop(t->palette);
    DeleteSlots(gone);
    // As in a new table, at least one slot must exist. When marked paints were kept, none is
    // added.
    if (t->ink_paints->count == 0) NewSlot(t);
  } else {
    PTB_delete(&d->paint_table);
    d->paint_table = PTB_new();
    gCurrent = d->paint_table;
  }
  // Cleared on both paths, so that an option set for this reset cannot affect a later one.
  gKeepMarked = gKeepPalette = false;
}
