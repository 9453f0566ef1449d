// Kernel pointer arrays (PTRA): growable arrays of borrowed pointers that are kernel records
// themselves (kind 1, counted per class).
#pragma once

#include <cstdint>

#include "model/superclass.h"

// Declares a counted array of pointers it does not own and the iterator that walks it; an array
// starts with PTRA_new, which sets its header and step, and ends with PTRA_delete, which also
// nulls the caller's pointer.
struct PTRA {
  KREC hdr;
  std::int32_t step;
  std::int32_t capacity;
  std::int32_t count;
  void** elements;
};

struct PTRA_ITER {
  PTRA* array;
  // Nonzero walks up from current to last, zero walks down; PTRA_iter_init sets up the upward
  // walk.
  std::int32_t direction;
  std::int32_t current;
  std::int32_t last;
  int (*filter)(void*);
};

PTRA* PTRA_new(int step);
PTRA* PTRA_copy(PTRA* source);
void PTRA_assign(PTRA* destination, PTRA* source);
void PTRA_delete(PTRA** array);
void PTRA_clear(PTRA* array);
void* PTRA_get(PTRA* array, int index);
inline int PTRA_count(const PTRA* array) { return array ? array->count : 0; }
void PTRA_set(PTRA* array, int index, void* element);
void PTRA_push(PTRA* array, void* element);
int PTRA_index_of(PTRA* array, void* element);
void PTRA_remove(PTRA* array, void* element);
inline void LIST_remove_object(PTRA* list, void* object) { PTRA_remove(list, object); }
int PTRA_equal(PTRA* a, PTRA* b);
void PTRA_reserve(PTRA* array, int n);
void PTRA_iter_init(PTRA_ITER* it, PTRA* array);
void PTRA_iter_init_filtered(PTRA_ITER* it, PTRA* array, int (*filter)(void*));
int PTRA_iter_next(PTRA_ITER* it, void** out);
