// Dynamic arrays (DA: a heap record growing in whole steps, new room zero-filled; also a byte
// buffer for text), growable vectors (VEC: embedded in their owner, with a closed flag that
// allows rotation) and the sorted index arrays that follow edits of a closed point sequence.
//
// Allocations come from the kernel heap: a failed allocation raises kernel error 4197, for
// the vectors and the rotation scratch memory too. Indices are not checked against the count.
#pragma once

#include <cstdint>

struct DA {
  std::int32_t element_size;
  std::int32_t step;
  std::int32_t capacity;
  std::int32_t count;
  void* block;
};

struct VEC {
  void* block;
  std::int32_t element_size;
  std::int32_t count;
  std::int32_t capacity;
  std::int16_t step;
  std::int16_t closed;
};

DA* DA_new(int element_size, int step);
DA* DA_copy(const DA* array);
void DA_free(DA* array);
// Capacity at least n, rounded up to a whole number of steps; nothing for n below 1.
void DA_grow(DA* array, int n);
void DA_set_count(DA* array, int n);
void DA_truncate(DA* array, int n);
void* DA_append(DA* array, const void* source, int n);
void DA_insert(DA* array, int index, const void* source, int n);
void DA_remove(DA* array, int index, int n);
void* DA_at(DA* array, int index);
void DA_set(DA* array, int index, const void* source);
void DA_reverse(DA* array);
void DA_rotate(DA* array, int k);
char* DA_terminate(DA* array);
int DA_count(const DA* array);
void* DA_data(const DA* array);
long DA_alloc_size(const DA* array);
long DA_mem_size(const DA* array);

void VEC_init(VEC* v, int element_size, int initial_capacity);
void VEC_reserve(VEC* v, int n);
int VEC_append(VEC* v, const void* element);
void VEC_insert(VEC* v, int index, const void* element);
void VEC_remove(VEC* v, int index);
void VEC_clear(VEC* v);
void VEC_release(VEC* v);
void VEC_copy(VEC* destination, const VEC* source);
void VEC_reverse(VEC* v);
void VEC_rotate(VEC* v, int k);
void VEC_set_closed(VEC* v);
void VEC_set_open(VEC* v);
void* VEC_at(const VEC* v, int index);

// Sorted arrays of 32-bit point indices of a sequence of n points.
void DA_index_shift_up(DA* array, int a);
void DA_index_remove_value(DA* array, int a);
void DA_index_remove(DA* array, int a);
void DA_index_mirror(DA* array, int n);
void DA_index_rotate(DA* array, int k, int n);
