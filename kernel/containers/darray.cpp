// Dynamic arrays, growable vectors and index arrays.
#include "containers/darray.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "ZADaduBase/LWQRaise.h"
#include "containers/kheap.h"

namespace {

unsigned char* B(void* p) { return static_cast<unsigned char*>(p); }

size_t Bytes(long elements, int element_size) {
  // Element counts are 32-bit; a size that cannot be represented is an allocation failure.
  const unsigned long long n = static_cast<unsigned long long>(elements) * static_cast<unsigned>(element_size);
  // The limit is 2 to the power 40 bytes. Callers compute sizes through here before they allocate
  // or copy, so a negative count raises instead of turning into a huge size.
  if (elements < 0 || n > (1ull << 40)) LWQ_Raise("darray", __LINE__, kLWQ_ErrorAllocation);
  return static_cast<size_t>(n);
}

// The rotation shift r = (c - k) mod c, from 0 to c - 1.
int RotationShift(int c, int k) {
  // The remainder takes the sign of the dividend, so a k beyond c gives a negative value that the
  // next line lifts back into range: c 5 and k 7 give -2, then 3, the same shift as for k 2.
  long r = (static_cast<long>(c) - k) % c;
  if (r < 0) r += c;
  return static_cast<int>(r);
}

// Rotates count elements of size es so that element k becomes the first, through scratch
// memory for the shorter part.
void RotateBlock(void* block, int count, int es, int k) {
  // This also keeps a count of zero away from the modulo in RotationShift.
  if (count < 2) return;
  const int r = RotationShift(count, k);
  if (r == 0) return;
  unsigned char* b = B(block);
  // With 5 elements and k 2, r is 3: elements 0 and 1 go to scratch, 2 to 4 move down, and the
  // result is 2 3 4 0 1. With k 4, r is 1 and only the last element needs scratch.
  if (r > count / 2) {
    // The first c - r elements go to scratch, the other r move down.
    const int head = count - r;
    unsigned char* scratch = static_cast<unsigned char*>(KRN_alloc(Bytes(head, es)));
    std::memcpy(scratch, b, Bytes(head, es));
    std::memmove(b, b + Bytes(head, es), Bytes(r, es));
    std::memcpy(b + Bytes(r, es), scratch, Bytes(head, es));
    KRN_free(scratch);
  } else {
    // The last r elements go to scratch, the others move up.
    unsigned char* scratch = static_cast<unsigned char*>(KRN_alloc(Bytes(r, es)));
    std::memcpy(scratch, b + Bytes(count - r, es), Bytes(r, es));
    std::memmove(b + Bytes(r, es), b, Bytes(count - r, es));
    std::memcpy(b, scratch, Bytes(r, es));
    KRN_free(scratch);
  }
}

// Swaps pairs from both ends inwards through one element of scratch; with an odd count the middle
// element stays where it is.
void ReverseBlock(void* block, int count, int es) {
  if (count < 2) return;
  unsigned char* scratch = static_cast<unsigned char*>(KRN_alloc(static_cast<size_t>(es)));
  for (int i = 0, j = count - 1; i < j; ++i, --j) {
    unsigned char* a = B(block) + Bytes(i, es);
    unsigned char* b = B(block) + Bytes(j, es);
    std::memcpy(scratch, a, es);
    std::memcpy(a, b, es);
    std::memcpy(b, scratch, es);
  }
  KRN_free(scratch);
}

std::int32_t* Ints(DA* a) { return static_cast<std::int32_t*>(a->block); }

void VecResize(VEC* v, int n) {
  v->block = v->capacity == 0 && !v->block ? KRN_alloc(Bytes(std::max(n, 1), v->element_size))
                                           : KRN_realloc(v->block, 0, Bytes(std::max(n, 1), v->element_size));
  v->capacity = n;
}

}  // namespace

DA* DA_new(int element_size, int step) {
  DA* a = static_cast<DA*>(KRN_alloc(sizeof(DA)));
  *a = DA{element_size, step > 0 ? step : 1, 0, 0, nullptr};
  return a;
}

DA* DA_copy(const DA* source) {
  DA* a = DA_new(source->element_size, source->step);
  // Growing can raise, and the half-made copy has no other owner yet, so it is freed before the
  // error goes on.
  try {
    DA_grow(a, source->count);
  } catch (...) {
    DA_free(a);
    throw;
  }
  // An empty source leaves the copy without a block, so there is nothing to copy from or to.
  if (source->count) std::memcpy(a->block, source->block, Bytes(source->count, source->element_size));
  a->count = source->count;
  return a;
}

void DA_free(DA* a) {
  if (!a) return;
  KRN_free(a->block);
  KRN_free(a, sizeof(DA));
}

// Rounds the capacity up to a multiple of the step: with step 8, n 9 gives 16. Only newly added
// memory is zeroed, and the count is left to the caller.
void DA_grow(DA* a, int n) {
  if (n < 1) return;
  const long target = (static_cast<long>(n - 1) / a->step + 1) * a->step;
  if (a->capacity >= target) return;
  if (target > INT_MAX) LWQ_Raise("darray", __LINE__, kLWQ_ErrorAllocation);
  const size_t bytes = Bytes(target, a->element_size);
  a->block = a->block ? KRN_realloc(a->block, Bytes(a->capacity, a->element_size), bytes) : KRN_alloc(bytes);
  const size_t old = Bytes(a->capacity, a->element_size);
  std::memset(B(a->block) + old, 0, bytes - old);
  a->capacity = static_cast<int>(target);
}

// Raising the count after a truncation brings the old element bytes back, since zeroing happens
// only when the block grows.
void DA_set_count(DA* a, int n) {
  DA_grow(a, n);
  a->count = n;
}

void DA_truncate(DA* a, int n) {
  if (n < a->count) a->count = n;
}

// The source must lie outside this array, because growing may move the block. The returned pointer
// holds only until the next growth, for the same reason.
void* DA_append(DA* a, const void* source, int n) {
  if (a->count + n > a->capacity) DA_grow(a, a->count + n);
  void* destination = B(a->block) + Bytes(a->count, a->element_size);
  if (n > 0) std::memcpy(destination, source, Bytes(n, a->element_size));
  a->count += n;
  return destination;
}

void DA_insert(DA* a, int index, const void* source, int n) {
  const int es = a->element_size;
  if (index < a->count) {
    DA_grow(a, a->count + n);
    std::memmove(B(a->block) + Bytes(index + n, es), B(a->block) + Bytes(index, es), Bytes(a->count - index, es));
    a->count += n;
  } else {
    // An insertion at or past the end extends the array: count 3, index 5 and n 2 give count 7,
    // and elements 3 and 4 are not written here.
    DA_grow(a, index + n + 1);
    a->count = index + n;
  }
  if (n > 0) std::memcpy(B(a->block) + Bytes(index, es), source, Bytes(n, es));
}

// The range must lie within the count, as it is not checked. Capacity is kept.
void DA_remove(DA* a, int index, int n) {
  const int es = a->element_size;
  const int behind = a->count - index - n;
  if (behind > 0) std::memmove(B(a->block) + Bytes(index, es), B(a->block) + Bytes(index + n, es), Bytes(behind, es));
  a->count -= n;
}

// Access extends the array: an index past the end grows the block and raises the count to include
// it, so this is no plain read.
void* DA_at(DA* a, int index) {
  DA_grow(a, index + 1);
  if (a->count < index + 1) a->count = index + 1;
  return B(a->block) + Bytes(index, a->element_size);
}

void DA_set(DA* a, int index, const void* source) {
  void* element = DA_at(a, index);
  if (source) {
    std::memcpy(element, source, a->element_size);
  } else {
    // A reused element may still hold old bytes, so a null source has to clear it explicitly.
    std::memset(element, 0, a->element_size);
  }
}

void DA_reverse(DA* a) { ReverseBlock(a->block, a->count, a->element_size); }
void DA_rotate(DA* a, int k) { RotateBlock(a->block, a->count, a->element_size, k); }

// The zero byte is written at a byte offset equal to the count, which suits one-byte elements. The
// count does not include it, so the next append overwrites it.
char* DA_terminate(DA* a) {
  if (a->count + 1 > a->capacity) DA_grow(a, a->count + 1);
  B(a->block)[a->count] = 0;
  return static_cast<char*>(a->block);
}

int DA_count(const DA* a) { return a->count; }
void* DA_data(const DA* a) { return a->block; }
long DA_alloc_size(const DA* a) { return a ? static_cast<long>(a->capacity) * a->element_size : 0; }
long DA_mem_size(const DA* a) {
  return static_cast<long>(sizeof(DA)) + (a->block ? static_cast<long>(a->capacity) * a->element_size : 0);
}

// ---------------------------------------------------------------- growable vectors

void VEC_init(VEC* v, int element_size, int initial_capacity) {
  *v = VEC{nullptr, element_size, 0, 0, 10, 0};
  VecResize(v, std::max(initial_capacity, 1));
}

// Sets the capacity to exactly n, which can also shrink it: count 3, capacity 20 and n 5 give 5.
// It never drops below the count.
void VEC_reserve(VEC* v, int n) {
  if (v->count >= n || v->capacity == n) return;
  VecResize(v, n);
}

int VEC_append(VEC* v, const void* element) {
  if (v->count >= v->capacity) VEC_reserve(v, v->count + v->step);
  std::memcpy(B(v->block) + Bytes(v->count, v->element_size), element, v->element_size);
  return v->count++;
}

void VEC_insert(VEC* v, int index, const void* element) {
  if (v->count >= v->capacity) VEC_reserve(v, v->count + v->step);
  const int es = v->element_size;
  std::memmove(B(v->block) + Bytes(index + 1, es), B(v->block) + Bytes(index, es), Bytes(v->count - index, es));
  std::memcpy(B(v->block) + Bytes(index, es), element, es);
  ++v->count;
}

void VEC_remove(VEC* v, int index) {
  const int es = v->element_size;
  std::memmove(B(v->block) + Bytes(index, es), B(v->block) + Bytes(index + 1, es), Bytes(v->count - index - 1, es));
  --v->count;
}

void VEC_clear(VEC* v) { v->count = 0; }

void VEC_release(VEC* v) {
  // Both fields are reset below, so a second release does nothing.
  if (v->capacity > 0 || v->block) KRN_free(v->block);
  v->block = nullptr;
  v->capacity = 0;
}

// Both vectors must have the same element size: the target is allocated with its own and filled
// with the source's. The target's step is kept.
void VEC_copy(VEC* d, const VEC* s) {
  const int n = std::max(s->count, 0);
  if (d->count < n && d->capacity != n) VecResize(d, n);
  d->count = n;
  d->closed = s->closed;
  if (n) std::memcpy(d->block, s->block, Bytes(n, s->element_size));
}

void VEC_reverse(VEC* v) { ReverseBlock(v->block, v->count, v->element_size); }
void VEC_rotate(VEC* v, int k) {
  // Only a closed vector can start at another element; an open one is left unchanged.
  if (v->closed) RotateBlock(v->block, v->count, v->element_size, k);
}
void VEC_set_closed(VEC* v) { v->closed = 1; }
void VEC_set_open(VEC* v) { v->closed = 0; }
// Unlike DA_at, this neither grows the vector nor checks the index.
void* VEC_at(const VEC* v, int index) { return B(v->block) + Bytes(index, v->element_size); }

// ---------------------------------------------------------------- index arrays

void DA_index_shift_up(DA* a, int v) {
  for (int i = 0; i < a->count; ++i)
    if (Ints(a)[i] >= v) ++Ints(a)[i];
}

// A binary search, so the values must be in ascending order. At most one occurrence is removed,
// and a missing value changes nothing.
void DA_index_remove_value(DA* a, int v) {
  int low = 0, high = a->count - 1;
  while (high >= low) {
    const int middle = (low + high) / 2;
    if (v < Ints(a)[middle]) {
      high = middle - 1;
    } else if (v > Ints(a)[middle]) {
      low = middle + 1;
    } else {
      DA_remove(a, middle, 1);
      return;
    }
  }
}

// Drops v and closes the gap in the numbering: 1 3 5 without 3 becomes 1 4.
void DA_index_remove(DA* a, int v) {
  DA_index_remove_value(a, v);
  for (int i = 0; i < a->count; ++i)
    if (Ints(a)[i] > v) --Ints(a)[i];
}

void DA_index_mirror(DA* a, int n) {
  for (int i = 0; i < a->count; ++i) Ints(a)[i] = n - 1 - Ints(a)[i];
  // Mirroring turns ascending values into descending ones, so reversing restores the order: with n
  // 6, 1 2 5 becomes 4 3 0, then 0 3 4.
  DA_reverse(a);
}

void DA_index_rotate(DA* a, int k, int n) {
  int firstNotBelow = -1;
  for (int i = 0; i < a->count; ++i) {
    // The test needs the old value, so it comes before the renumbering.
    if (firstNotBelow < 0 && Ints(a)[i] >= k) firstNotBelow = i;
    Ints(a)[i] = static_cast<int>((static_cast<long>(Ints(a)[i]) + n - k) % n);
  }
  // Values below k wrap to the top and must move behind the others: with k 2 and n 6, 0 3 5
  // becomes 4 1 3, then 1 3 4. At 0 or -1 nothing is out of order.
  if (firstNotBelow > 0) DA_rotate(a, firstNotBelow);
}
