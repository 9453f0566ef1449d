// Generic lists and pointer lists.
#include "containers/sgenlist.h"

#include "ZADaduBase/LWQRaise.h"
#include "containers/kheap.h"

namespace {

// Keeps doubly linked lists by rewriting the two link fields at the start of each element, so
// through those links an element can be in one list at a time. The header's ends, count and
// circular flag must stay in step with the links, which is why insertion and removal update both
// together. Pointer lists wrap a pointer in a heap cell and hand that cell to the generic
// functions as an ordinary element. Both families iterate through one shared step and differ in
// what the filter is shown: the element itself or the held pointer.
SGL_link* L(void* p) { return static_cast<SGL_link*>(p); }

// One step of an iteration: the candidate becomes current; next follows the direction unless
// the candidate is the end. `accept` sees the candidate.
template <typename Accept>
int Step(SGL_iterator* it, void** out, Accept accept) {
  while (it->next) {
    void* candidate = it->next;
    it->current = candidate;
    // The successor is read before the candidate is returned, so the caller may unlink or free
    // that element and still go on. Comparing with end also stops a walk round a ring: for A, B,
    // C, next becomes null at C instead of leading back to A.
    it->next = candidate == it->end ? nullptr : (it->direction ? L(candidate)->next : L(candidate)->previous);
    // accept runs only when a filter is set, so the callers' lambdas can call it->filter without
    // testing it.
    if (!it->filter || accept(candidate)) {
      *out = candidate;
      return 1;
    }
  }
  // The output is left untouched when the range is used up.
  return 0;
}

SGL_ptrcell* NewCell(void* pointer) {
  SGL_ptrcell* cell = static_cast<SGL_ptrcell*>(KRN_alloc(sizeof(SGL_ptrcell)));
  *cell = SGL_ptrcell{nullptr, nullptr, pointer};
  return cell;
}

}  // namespace

// A zeroed header is a valid empty linear list: null ends, count 0, circular 0.
SGL* SGL_new() { return static_cast<SGL*>(KRN_calloc(sizeof(SGL))); }

void SGL_append(SGL* list, void* element) {
  SGL_link* e = L(element);
  if (!list->last) {
    list->first = list->last = e;
    // A lone ring element is its own neighbour on both sides.
    e->previous = e->next = list->circular ? e : nullptr;
  } else {
    SGL_link* last = L(list->last);
    // last->next is null in a linear list and the first element in a ring, so copying it suits
    // both forms. A ring then needs only the first element's back link changed.
    e->next = last->next;
    e->previous = last;
    last->next = e;
    list->last = e;
    if (list->circular) L(list->first)->previous = e;
  }
  ++list->count;
}

void SGL_prepend(SGL* list, void* element) {
  SGL_link* e = L(element);
  if (!list->first) {
    list->first = list->last = e;
    e->previous = e->next = list->circular ? e : nullptr;
  } else {
    SGL_link* first = L(list->first);
    // Mirror of the append: first->previous is null or, in a ring, the last element.
    e->previous = first->previous;
    e->next = first;
    first->previous = e;
    list->first = e;
    if (list->circular) L(list->last)->next = e;
  }
  ++list->count;
}

void SGL_insert_after(SGL* list, void* position, void* element) {
  // A null position means the end. The last element takes this path too, because append is what
  // moves list->last; past this test p->next is a real element.
  if (!position || position == list->last) return SGL_append(list, element);
  SGL_link* p = L(position);
  SGL_link* e = L(element);
  e->previous = p;
  e->next = p->next;
  p->next->previous = e;
  p->next = e;
  ++list->count;
}

void SGL_insert_before(SGL* list, void* position, void* element) {
  // A null position means the front; the first element goes the same way so that list->first is
  // moved.
  if (!position || position == list->first) return SGL_prepend(list, element);
  SGL_link* p = L(position);
  SGL_link* e = L(element);
  e->next = p;
  e->previous = p->previous;
  p->previous->next = e;
  p->previous = e;
  ++list->count;
}

// Unlinks without freeing. The element must belong to this list, since its neighbours and the
// count are changed on that assumption.
void SGL_remove(SGL* list, void* element) {
  SGL_link* e = L(element);
  // A ring of one skips both branches: its links lead to itself, and the count reaching 0 below
  // clears the ends.
  if (list->circular && list->count > 1) {
    // In a ring every element has both neighbours.
    e->previous->next = e->next;
    e->next->previous = e->previous;
    if (element == list->first) list->first = e->next;
    if (element == list->last) list->last = e->previous;
  } else if (!list->circular) {
    if (element == list->first) {
      list->first = e->next;
    } else {
      e->previous->next = e->next;
    }
    if (element == list->last) {
      list->last = e->previous;
    } else {
      e->next->previous = e->previous;
    }
  }
  // SGL_set_first reads a null previous link as an element outside the ring, so the links are
  // cleared here.
  e->previous = e->next = nullptr;
  if (--list->count == 0) list->first = list->last = nullptr;
}

void* SGL_concat(SGL* list, SGL** second) {
  SGL* other = *second;
  void* moved = other->first;
  if (moved) {
    if (list->last) {
      // Only the seam is relinked; the elements themselves are not copied.
      L(list->last)->next = L(moved);
      L(moved)->previous = L(list->last);
    } else {
      list->first = moved;
    }
    list->last = other->last;
    list->count += other->count;
  }
  KRN_free(other, sizeof(SGL));
  *second = nullptr;
  return moved;
}

long SGL_mem_size(SGL* list, SGL_size_fn size) {
  long total = sizeof(SGL);
  for (SGL_link* e = L(list->first); e;) {
    total += size(e);
    e = e->next;
    // In a ring the walk comes back to the first element; in a linear list e turns null and the
    // loop condition ends it.
    if (e == list->first) break;
  }
  return total;
}

void SGL_clear(SGL* list, SGL_free_fn free_element) {
  // Opening the ring gives the walk a null end; otherwise it would come back to freed elements.
  // The list stays linear afterwards.
  SGL_open_ring(list);
  for (SGL_link* e = L(list->first); e;) {
    SGL_link* next = e->next;
    // The callback receives the address of a local variable, so clearing it does not disturb the
    // list.
    void* variable = e;
    free_element(&variable);
    e = next;
  }
  list->first = list->last = nullptr;
  list->count = 0;
}

void SGL_delete(SGL** list, SGL_free_fn free_element) {
  if (!*list) return;
  SGL_clear(*list, free_element);
  KRN_free(*list, sizeof(SGL));
  *list = nullptr;
}

void SGL_free(SGL** list) {
  if ((*list)->count != 0) LWQ_Raise("sgenlist", __LINE__, kLWQ_ErrorAssertion);
  KRN_free(*list, sizeof(SGL));
  *list = nullptr;
}

void SGL_open_ring(SGL* list) {
  if (list->first) L(list->first)->previous = nullptr;
  if (list->last) L(list->last)->next = nullptr;
  list->circular = 0;
}

void SGL_make_circular(SGL* list) {
  if (list->first) {
    L(list->first)->previous = L(list->last);
    L(list->last)->next = L(list->first);
  }
  // The flag is set for an empty list as well, so elements added later form a ring.
  list->circular = 1;
}

// Rotates a ring by moving the header's ends only: with A, B, C, choosing B gives the order B, C,
// A. A linear list is left alone.
void SGL_set_first(SGL* list, void* element) {
  if (!list->circular) return;
  if (!L(element)->previous) LWQ_Raise("sgenlist", __LINE__, kLWQ_ErrorAssertion);
  list->first = element;
  list->last = L(element)->previous;
}

void SGL_reverse(SGL* list) {
  const int circular = list->circular;
  SGL_open_ring(list);
  for (SGL_link* e = L(list->first); e;) {
    SGL_link* next = e->next;
    // Each element's links are exchanged; the old successor was saved because next is overwritten
    // here.
    e->next = e->previous;
    e->previous = next;
    e = next;
  }
  void* first = list->first;
  list->first = list->last;
  list->last = first;
  if (circular) SGL_make_circular(list);
}

SGL* SGL_copy(SGL* list, SGL_copy_fn copy) {
  SGL* result = SGL_new();
  for (SGL_link* e = L(list->first); e; e = e->next) {
    SGL_append(result, copy(e));
    // Ends the walk in a ring, where no link is null. The copy is built linear and closed
    // afterwards.
    if (e == list->last) break;
  }
  if (list->circular) SGL_make_circular(result);
  return result;
}

// An empty list gives a null next, so the first step returns 0. The filter is reset, so set it
// after this call.
void SGL_iter_first(SGL_iterator* it, SGL* list) { *it = SGL_iterator{nullptr, list->first, list->last, 1, nullptr}; }
void SGL_iter_last(SGL_iterator* it, SGL* list) { *it = SGL_iterator{nullptr, list->last, list->first, 0, nullptr}; }
// Both ends are included, and end must be reachable from first in the chosen direction.
void SGL_iter_range(SGL_iterator* it, void* first, void* end, int direction) {
  *it = SGL_iterator{nullptr, first, end, direction, nullptr};
}

int SGL_iter_next(SGL_iterator* it, void** element) {
  return Step(it, element, [it](void* e) { return it->filter(e) != 0; });
}

// ---------------------------------------------------------------- pointer lists

SGL* SGL_new_ptrlist() { return SGL_new(); }

SGL_ptrcell* SGL_add_ptr(SGL* list, void* pointer) {
  SGL_ptrcell* cell = NewCell(pointer);
  const int circular = list->circular;
  // The flag is cleared for the call only, so that append takes its linear branch, and is then
  // restored.
  list->circular = 0;
  SGL_append(list, cell);
  list->circular = circular;
  return cell;
}

SGL_ptrcell* SGL_prepend_ptr(SGL* list, void* pointer) {
  SGL_ptrcell* cell = NewCell(pointer);
  const int circular = list->circular;
  list->circular = 0;
  SGL_prepend(list, cell);
  list->circular = circular;
  return cell;
}

// Finds the first cell with this address; a duplicate further on is not reported. The walk relies
// on a null link at the end.
int SGL_find_ptr(SGL* list, void* pointer, SGL_ptrcell** cell) {
  for (SGL_ptrcell* c = static_cast<SGL_ptrcell*>(list->first); c; c = c->next) {
    if (c->pointer == pointer) {
      *cell = c;
      return 1;
    }
  }
  *cell = nullptr;
  return 0;
}

void SGL_remove_ptrcell(SGL* list, SGL_ptrcell* cell) {
  const int circular = list->circular;
  list->circular = 0;
  SGL_remove(list, cell);
  list->circular = circular;
  KRN_free(cell, sizeof(SGL_ptrcell));
}

void* SGL_concat_ptrlist(SGL* list, SGL** second) { return SGL_concat(list, second); }

SGL* SGL_copy_ptrlist(SGL* list) {
  SGL* result = SGL_new_ptrlist();
  // The held pointers are copied, not what they point to, and the new list is linear.
  for (SGL_ptrcell* c = static_cast<SGL_ptrcell*>(list->first); c; c = c->next) SGL_add_ptr(result, c->pointer);
  return result;
}

SGL* SGL_filter_list(SGL* list, int (*test)(const void* pointer)) {
  SGL* result = SGL_new_ptrlist();
  if (!list) return result;
  for (SGL_ptrcell* c = static_cast<SGL_ptrcell*>(list->first); c; c = c->next)
    if (!test || test(c->pointer)) SGL_add_ptr(result, c->pointer);
  return result;
}

void SGL_clear_ptrlist_with(SGL* list, SGL_ptr_fn fn) {
  for (SGL_ptrcell* c = static_cast<SGL_ptrcell*>(list->first); c;) {
    SGL_ptrcell* next = c->next;
    // The callback may change the held pointer in place, since the cell is freed only after it.
    if (fn) fn(&c->pointer);
    KRN_free(c, sizeof(SGL_ptrcell));
    c = next;
  }
  list->first = list->last = nullptr;
  list->count = 0;
}

void SGL_clear_ptrlist(SGL* list) { SGL_clear_ptrlist_with(list, nullptr); }

void SGL_delete_ptrlist_with(SGL** list, SGL_ptr_fn fn) {
  if (!*list) return;
  SGL_clear_ptrlist_with(*list, fn);
  KRN_free(*list, sizeof(SGL));
  *list = nullptr;
}

void SGL_free_ptrlist(SGL** list) { SGL_delete_ptrlist_with(list, nullptr); }

int SGL_next_ptr(SGL_iterator* it, void** pointer) {
  void* cell;
  if (!Step(it, &cell, [it](void* c) { return it->filter(static_cast<SGL_ptrcell*>(c)->pointer) != 0; })) return 0;
  *pointer = static_cast<SGL_ptrcell*>(cell)->pointer;
  return 1;
}

int SGL_next_ptrcell(SGL_iterator* it, SGL_ptrcell** cell) {
  void* c;
  if (!Step(it, &c, [it](void* p) { return it->filter(static_cast<SGL_ptrcell*>(p)->pointer) != 0; })) return 0;
  *cell = static_cast<SGL_ptrcell*>(c);
  return 1;
}
