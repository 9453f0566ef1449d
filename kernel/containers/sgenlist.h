// Generic lists of the graphics kernel: doubly linked lists whose elements carry their own
// links (the first two pointer fields of an element are previous, next), linear or circular,
// with range iterators in either direction and an optional filter; and pointer lists, whose
// cells (previous, next, held pointer) are allocated by the list.
//
// Headers and cells come from the kernel heap; a failed allocation raises kernel error 4197.
// Structural misuse (freeing a non-empty header, making a foreign element first) raises 4297.
#pragma once

#include <cstdint>

// The links every list element starts with.
struct SGL_link {
  SGL_link* previous;
  SGL_link* next;
};

// A pointer-list cell.
struct SGL_ptrcell {
  SGL_ptrcell* previous;
  SGL_ptrcell* next;
  void* pointer;
};

struct SGL {
  void* first;
  void* last;
  std::uint32_t count;  // read directly by callers
  std::int32_t circular;
};

typedef int (*SGL_filter_fn)(void* element);
typedef void (*SGL_free_fn)(void** element);  // may free the element and clear the variable
typedef void* (*SGL_copy_fn)(void* element);
typedef long (*SGL_size_fn)(void* element);
typedef void (*SGL_ptr_fn)(void** held);  // gets the address of a cell's held pointer

struct SGL_iterator {
  void* current;
  void* next;
  void* end;
  std::int32_t direction;  // 1 next links, 0 previous links
  SGL_filter_fn filter;    // for pointer lists it sees the held pointer
};

// ---------------------------------------------------------------- generic lists
SGL* SGL_new();
void SGL_append(SGL* list, void* element);
void SGL_prepend(SGL* list, void* element);
void SGL_insert_after(SGL* list, void* position, void* element);
void SGL_insert_before(SGL* list, void* position, void* element);
void SGL_remove(SGL* list, void* element);
// Moves the second list's elements behind the first's; frees the second header and clears the
// caller's pointer; the first moved element, or null.
void* SGL_concat(SGL* list, SGL** second);
long SGL_mem_size(SGL* list, SGL_size_fn size);
inline long SGL_size_sum(SGL* list, SGL_size_fn size) { return SGL_mem_size(list, size); }
inline int SGL_count(const SGL* list) { return list ? static_cast<int>(list->count) : 0; }
void SGL_clear(SGL* list, SGL_free_fn free_element);
void SGL_delete(SGL** list, SGL_free_fn free_element);
// Frees an empty header (4297 when it is not empty) and clears the pointer.
void SGL_free(SGL** list);
void SGL_open_ring(SGL* list);
inline void SGL_make_linear(SGL* list) { SGL_open_ring(list); }
void SGL_make_circular(SGL* list);
void SGL_set_first(SGL* list, void* element);
void SGL_reverse(SGL* list);
SGL* SGL_copy(SGL* list, SGL_copy_fn copy);

void SGL_iter_first(SGL_iterator* it, SGL* list);
void SGL_iter_last(SGL_iterator* it, SGL* list);
void SGL_iter_range(SGL_iterator* it, void* first, void* end, int direction);
int SGL_iter_next(SGL_iterator* it, void** element);

// ---------------------------------------------------------------- pointer lists
SGL* SGL_new_ptrlist();
SGL_ptrcell* SGL_add_ptr(SGL* list, void* pointer);
SGL_ptrcell* SGL_prepend_ptr(SGL* list, void* pointer);
int SGL_find_ptr(SGL* list, void* pointer, SGL_ptrcell** cell);
// The cell holding the pointer, or null.
inline SGL_ptrcell* SGL_find_ptrcell(SGL* list, void* pointer) {
  SGL_ptrcell* cell = nullptr;
  return SGL_find_ptr(list, pointer, &cell) ? cell : nullptr;
}
void SGL_remove_ptrcell(SGL* list, SGL_ptrcell* cell);
void* SGL_concat_ptrlist(SGL* list, SGL** second);
SGL* SGL_copy_ptrlist(SGL* list);
// A new pointer list of the pointers of the list that pass the test (in order); an empty list
// for a null list, every pointer for a null test.
SGL* SGL_filter_list(SGL* list, int (*test)(const void* pointer));
void SGL_clear_ptrlist(SGL* list);
void SGL_clear_ptrlist_with(SGL* list, SGL_ptr_fn fn);
void SGL_free_ptrlist(SGL** list);
void SGL_delete_ptrlist_with(SGL** list, SGL_ptr_fn fn);
int SGL_next_ptr(SGL_iterator* it, void** pointer);
int SGL_next_ptrcell(SGL_iterator* it, SGL_ptrcell** cell);

// Calls f with each held pointer of a pointer list, cast to T* (nothing for a null list).
template <typename T, typename F>
void SGL_each_ptr(SGL* list, F f) {
  if (!list) return;
  SGL_iterator it;
  SGL_iter_first(&it, list);
  void* p = nullptr;
  while (SGL_next_ptr(&it, &p)) f(static_cast<T*>(p));
}
