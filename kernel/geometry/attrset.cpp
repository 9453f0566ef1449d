// Attribute sets.
#include "geometry/attrset.h"

#include <cstdint>
#include <cstdio>

#include "reuse/reuse_zone.h"

namespace {

// Null until ATTRSET_set_zone runs; sets of up to two values work without it, but adding a third
// then fails with the memory message.
ZONE* gZone = nullptr;

}  // namespace

int ATTRSET_set_zone() {
  if (!gZone) gZone = zone_new(0, 0);
  return gZone ? 1 : 0;
}

// Overwrites the union without releasing anything, so a set that still owns an array must be freed
// first.
void ATTRSET_init(ATTRSET* set) {
  set->s.word = 0;
  set->count = 0;
  set->pad[0] = set->pad[1] = set->pad[2] = 0;
}

ATTRSET* ATTRSET_init_one(ATTRSET* set, int attribute) {
  ATTRSET_init(set);
  set->s.inl[0] = static_cast<std::int16_t>(attribute);
  set->count = 1;
  return set;
}

// The array pointer, if there is one, stays in the union unreleased, and with count 0 a later
// ATTRSET_free skips it.
ATTRSET* ATTRSET_zero(ATTRSET* set) {
  set->count = 0;
  return set;
}

int ATTRSET_count(const ATTRSET* set) { return set->count; }

const std::int16_t* ATTRSET_values(const ATTRSET* set) { return set->count > 2 ? set->s.values : set->s.inl; }

int ATTRSET_contains(const ATTRSET* set, int attribute) {
  if (set->count <= 0) return 0;
  if (set->count <= 2) return set->s.inl[0] == attribute || (set->count == 2 && set->s.inl[1] == attribute);
  return ATTRSET_member(set, attribute);
}

// Binary search, which relies on the ascending order ATTRSET_add keeps: for 9 in {3, 7, 9}, mid 1
// holds 7, lo becomes 2 and the value is found.
int ATTRSET_member(const ATTRSET* set, int attribute) {
  const std::int16_t* v = ATTRSET_values(set);
  int lo = 0;
  int hi = set->count - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (v[mid] == attribute) return 1;
    if (v[mid] < attribute)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return 0;
}

void ATTRSET_add(ATTRSET* set, int a) {
  if (a < 0) {
    std::printf("neg attr %d\n", a);
    return;
  }
  // A value is stored as a signed 16-bit number and so is the count: a value above 32767, or a
  // 32768th value, would wrap round and break the order; it is refused like a negative one.
  if (a > INT16_MAX) {
    std::printf("attr %d out of range\n", a);
    return;
  }
  if (ATTRSET_contains(set, a)) return;
  const int n = set->count;
  if (n >= INT16_MAX) {
    std::printf("attr %d out of range\n", a);
    return;
  }
  if (n == 0) {
    set->s.word = 0;
    set->s.inl[0] = static_cast<std::int16_t>(a);
    set->count = 1;
    return;
  }
  if (n == 1) {
    const std::int16_t v = set->s.inl[0];
    if (a < v) {
      set->s.inl[0] = static_cast<std::int16_t>(a);
      set->s.inl[1] = v;
    } else {
      set->s.inl[1] = static_cast<std::int16_t>(a);
    }
    set->count = 2;
    return;
  }
  // The array is sized exactly, so each insertion allocates a new one: adding 6 to {4, 9} takes 6
  // bytes and fills 4, 6, 9. A failure here leaves the set untouched.
  auto* array = gZone ? static_cast<std::int16_t*>(zone_alloc(gZone, static_cast<size_t>(n + 1) * 2)) : nullptr;
  if (!array) {
    std::printf("Not enough memory [attr 1]\n");
    return;
  }
  // For n of 2 this points at the inline slots, which share storage with s.values, so the new
  // pointer is stored only after the copy.
  const std::int16_t* old = ATTRSET_values(set);
  int j = 0;
  bool placed = false;
  for (int i = 0; i < n; ++i) {
    if (!placed && old[i] > a) {
      array[j++] = static_cast<std::int16_t>(a);
      placed = true;
    }
    array[j++] = old[i];
  }
  if (!placed) array[j++] = static_cast<std::int16_t>(a);
  // The size must match the allocation; earlier by-value copies of the set now point to released
  // memory.
  if (n > 2) zone_release(gZone, set->s.values, static_cast<size_t>(n) * 2);
  set->s.values = array;
  set->count = static_cast<std::int16_t>(n + 1);
}

void ATTRSET_free(ATTRSET* set) {
  // Tests the count, so a second call without a reset would release the same array again.
  if (set->count > 2 && gZone) zone_release(gZone, set->s.values, static_cast<size_t>(set->count) * 2);
}

void ATTRSET_clear(ATTRSET* set) {
  ATTRSET_free(set);
  set->s.word = 0;
  set->count = 0;
}
