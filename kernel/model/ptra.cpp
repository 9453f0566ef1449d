// Kernel pointer arrays.
#include "model/ptra.h"

#include <cstring>

#include "containers/kheap.h"

// Keeps growable arrays of pointers whose targets stay with the caller: deleting, clearing or
// removing gives up the slots and leaves what they point to alone. Copying and pushing go through
// PTRA_set, which reserves room in steps and raises the count, so a write past the end leaves null
// entries in between. The iterator reads through the bounds-checked PTRA_get and passes over such
// nulls.
PTRA* PTRA_new(int step) {
  PTRA* a = static_cast<PTRA*>(KRN_calloc(sizeof(PTRA)));
  KREC_init(a, KRN_record_class(&KRN_classes.ptra));
  a->step = step > 0 ? step : 1;
  return a;
}

PTRA* PTRA_copy(PTRA* source) {
  PTRA* a = PTRA_new(source->count);
  PTRA_assign(a, source);
  return a;
}

void PTRA_assign(PTRA* d, PTRA* s) {
  PTRA_clear(d);
  for (int i = 0; i < s->count; ++i) PTRA_set(d, i, s->elements[i]);
}

void PTRA_delete(PTRA** a) {
  if (!a || !*a) return;
  KRN_free((*a)->elements);
  KREC_release(*a);
  KRN_free(*a, sizeof(PTRA));
  *a = nullptr;
}

void PTRA_clear(PTRA* a) {
  KRN_free(a->elements);
  a->elements = nullptr;
  a->capacity = a->count = 0;
}

void* PTRA_get(PTRA* a, int index) { return a && index >= 0 && index < a->count ? a->elements[index] : nullptr; }

void PTRA_reserve(PTRA* a, int n) {
  // The target is the first multiple of step above n, so at least one slot is spare: with step 4,
  // n = 3 gives 4 and n = 4 gives 8.
  const long target = (static_cast<long>(n) / a->step + 1) * a->step;
  if (a->capacity >= target) return;
  const size_t bytes = static_cast<size_t>(target) * sizeof(void*);
  void** grown = static_cast<void**>(a->elements ? KRN_realloc(a->elements, 0, bytes) : KRN_alloc(bytes));
  for (long i = a->capacity; i < target; ++i) grown[i] = nullptr;
  a->elements = grown;
  a->capacity = static_cast<int>(target);
}

void PTRA_set(PTRA* a, int index, void* element) {
  if (index < 0) return;
  PTRA_reserve(a, index + 1);
  a->elements[index] = element;
  if (a->count <= index) a->count = index + 1;
}

void PTRA_push(PTRA* a, void* element) {
  if (a->count >= 0) PTRA_set(a, a->count, element);
}

int PTRA_index_of(PTRA* a, void* element) {
  for (int i = 0; i < a->count; ++i)
    if (a->elements[i] == element) return i;
  return -1;
}

void PTRA_remove(PTRA* a, void* element) {
  const int i = PTRA_index_of(a, element);
  if (i < 0) return;
  std::memmove(a->elements + i, a->elements + i + 1, static_cast<size_t>(a->count - i - 1) * sizeof(void*));
  --a->count;
}

int PTRA_equal(PTRA* a, PTRA* b) {
  if (a->count != b->count) return 0;
  for (int i = 0; i < a->count; ++i)
    if (a->elements[i] != b->elements[i]) return 0;
  return 1;
}

void PTRA_iter_init(PTRA_ITER* it, PTRA* a) { *it = PTRA_ITER{a, 1, 0, a ? a->count - 1 : -1, nullptr}; }

void PTRA_iter_init_filtered(PTRA_ITER* it, PTRA* a, int (*filter)(void*)) {
  PTRA_iter_init(it, a);
  it->filter = filter;
}

int PTRA_iter_next(PTRA_ITER* it, void** out) {
  *out = nullptr;
  // last is fixed when the walk starts, so entries pushed meanwhile are not visited. Removing an
  // entry already passed shifts the later ones down, and a forward walk then misses one.
  while (it->direction ? it->current <= it->last : it->current >= it->last) {
    void* e = PTRA_get(it->array, it->current);
    it->current += it->direction ? 1 : -1;
    if (e && (!it->filter || it->filter(e))) {
      *out = e;
      return 1;
    }
  }
  return 0;
}
