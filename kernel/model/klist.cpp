// Kernel record lists.
#include "model/klist.h"

#include "containers/kheap.h"

namespace {

// Keeps doubly linked chains that run through the records' own links, so a record can sit on one
// list at a time and joining a list allocates nothing. Each change of membership or shape advances
// the stamp and keeps first, last, count and, in a ring, the closing links in step. Walks stop at
// the last record or by count, since a ring has no null end. Clearing or deleting frees records
// only through a callback the caller passes.
KLIST_LINKED* K(void* r) { return static_cast<KLIST_LINKED*>(r); }

}  // namespace

KLIST* KLIST_new() {
  KLIST* l = static_cast<KLIST*>(KRN_calloc(sizeof(KLIST)));
  KREC_init(l, KRN_record_class(&KRN_classes.klist));
  return l;
}

void KLIST_append(KLIST* l, void* record) {
  ++l->stamp;
  KLIST_LINKED* r = K(record);
  if (l->last) {
    KLIST_LINKED* last = K(l->last);
    // In a ring the old last's next is the first record, in an open list null, so copying it is
    // right for both.
    r->next = last->next;
    r->prev = last;
    last->next = r;
    l->last = r;
    if (l->circular) K(l->first)->prev = r;
  } else {
    r->prev = r->next = l->circular ? r : nullptr;
    l->first = l->last = r;
  }
  ++l->count;
}

void KLIST_prepend(KLIST* l, void* record) {
  ++l->stamp;
  KLIST_LINKED* r = K(record);
  if (l->first) {
    KLIST_LINKED* first = K(l->first);
    r->prev = first->prev;
    r->next = first;
    first->prev = r;
    l->first = r;
    if (l->circular) K(l->last)->next = r;
  } else {
    r->prev = r->next = l->circular ? r : nullptr;
    l->first = l->last = r;
  }
  ++l->count;
}

void KLIST_insert_after(KLIST* l, void* position, void* record) {
  // A null position means the end here, while KLIST_insert_before takes it as the front. Past this
  // line the position has a successor, so p->next needs no null test.
  if (!position || position == l->last) return KLIST_append(l, record);
  ++l->stamp;
  KLIST_LINKED* p = K(position);
  KLIST_LINKED* r = K(record);
  r->prev = p;
  r->next = p->next;
  p->next = r;
  r->next->prev = r;
  ++l->count;
}

void KLIST_insert_before(KLIST* l, void* position, void* record) {
  if (!position || position == l->first) return KLIST_prepend(l, record);
  ++l->stamp;
  KLIST_LINKED* p = K(position);
  KLIST_LINKED* r = K(record);
  r->next = p;
  r->prev = p->prev;
  p->prev = r;
  r->prev->next = r;
  ++l->count;
}

// The record must be on this list: membership is not checked and the count drops regardless.
// Taking A from the ring A, B makes B first and leaves both of B's links pointing at B.
void KLIST_remove(KLIST* l, void* record) {
  ++l->stamp;
  KLIST_LINKED* r = K(record);
  const bool only = l->count == 1;
  if (record == l->first) {
    l->first = r->next;
    if (l->circular && !only) K(l->last)->next = K(l->first);
  } else if (r->prev) {
    r->prev->next = r->next;
  }
  if (record == l->last) {
    l->last = r->prev;
    if (l->circular && !only) K(l->first)->prev = K(l->last);
  } else if (r->next) {
    r->next->prev = r->prev;
  }
  r->prev = r->next = nullptr;
  if (--l->count <= 0 || only) {
    l->count = 0;
    l->first = l->last = nullptr;
  }
}

void KLIST_make_circular(KLIST* l) {
  ++l->stamp;
  if (l->first) {
    K(l->first)->prev = K(l->last);
    K(l->last)->next = K(l->first);
  }
  // On an empty list only the flag changes; the first record added then links to itself.
  l->circular = 1;
}

int KLIST_index_of(KLIST* l, void* r) {
  KLIST_LINKED* e = K(l->first);
  for (int i = 0; i < l->count && e; ++i, e = e->next)
    if (e == r) return i;
  return -1;
}

int KLIST_size(KLIST* l, int (*size)(void*)) {
  int total = sizeof(KLIST);
  for (KLIST_LINKED* e = K(l->first); e;) {
    total += size(e);
    e = e->next;
    if (e == l->first) break;
  }
  return total;
}

void KLIST_iter_first(KLIST_ITER* it, KLIST* l) { *it = KLIST_ITER{nullptr, l->first, l->last, 1, nullptr}; }
void KLIST_iter_filtered(KLIST_ITER* it, KLIST* l, int (*filter)(void*)) {
  KLIST_iter_first(it, l);
  it->filter = filter;
}
void KLIST_iter_empty(KLIST_ITER* it) { *it = KLIST_ITER{nullptr, nullptr, nullptr, 1, nullptr}; }

int KLIST_iter_next(KLIST_ITER* it, void** out) {
  while (it->next) {
    KLIST_LINKED* c = K(it->next);
    it->current = c;
    // The successor is fetched before the record is handed out, so the caller may remove or free
    // the current record, but not the one after it.
    it->next = c == it->stop ? nullptr : (it->forward ? c->next : c->prev);
    if (!it->filter || it->filter(c)) {
      *out = c;
      return 1;
    }
  }
  return 0;
}

void KLIST_clear(KLIST* l, void (*free_record)(void**)) {
  ++l->stamp;
  if (l->first) {
    // Cutting the ring open lets the loop below end on null; the list stays open afterwards.
    K(l->first)->prev = nullptr;
    K(l->last)->next = nullptr;
  }
  l->circular = 0;
  for (KLIST_LINKED* e = K(l->first); e;) {
    // Read first, because the callback may free the record.
    KLIST_LINKED* next = e->next;
    void* r = e;
    if (free_record) {
      free_record(&r);
    } else {
      e->prev = e->next = nullptr;
    }
    e = next;
  }
  l->first = l->last = nullptr;
  l->count = 0;
}

KLIST* KLIST_copy(KLIST* l, void* (*copy)(void*)) {
  KLIST* result = KLIST_new();
  for (KLIST_LINKED* e = K(l->first); e; e = e->next) {
    // Appending overwrites the links that the copy brought along.
    KLIST_append(result, copy(e));
    if (e == l->last) break;
  }
  if (l->circular) KLIST_make_circular(result);
  return result;
}

// Releases the list record alone; records still on it keep their links, which is why KLIST_delete
// clears first.
void KLIST_free(KLIST** l) {
  if (!*l) return;
  KREC_release(*l);
  KRN_free(*l, sizeof(KLIST));
  *l = nullptr;
}

void KLIST_delete(KLIST** l, void (*free_record)(void**)) {
  if (!*l) return;
  KLIST_clear(*l, free_record);
  KLIST_free(l);
}
