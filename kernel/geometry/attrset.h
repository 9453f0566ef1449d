// Attribute sets (ATTRSET): the sorted, duplicate-free sets of attribute numbers (0 to 4095:
// separations, object tags) with which the geometry code labels contours. Passed by value;
// up to two attributes live inside the set, from three on an array of exactly count values
// taken from the process-wide attribute zone. A by-value copy shares that array; the code that
// built the set releases it once.
#pragma once

#include <cstdint>

struct ATTRSET {
  union {
    std::int16_t inl[4];   // count 0 to 2: the values themselves
    std::int16_t* values;  // count 3 and more: the array from the attribute zone
    std::int64_t word;
  } s;
  std::int16_t count;
  std::int16_t pad[3];
};
static_assert(sizeof(ATTRSET) == 16, "an attribute set is 16 bytes");

// Creates the attribute zone (default 8176-byte chunks); once, at the kernel start. Later calls
// keep the zone, which lives as long as the process (sets may outlive a kernel close). 1 when
// the zone exists.
int ATTRSET_set_zone();

void ATTRSET_init(ATTRSET* set);
ATTRSET* ATTRSET_init_one(ATTRSET* set, int attribute);
ATTRSET* ATTRSET_zero(ATTRSET* set);
int ATTRSET_count(const ATTRSET* set);
// Inserts in ascending order; a negative value prints "neg attr %d\n" and changes nothing, a
// value already there changes nothing, an exhausted zone prints "Not enough memory [attr 1]\n"
// and changes nothing.
void ATTRSET_add(ATTRSET* set, int attribute);
int ATTRSET_contains(const ATTRSET* set, int attribute);
int ATTRSET_member(const ATTRSET* set, int attribute);
// Releases the array of a set of three or more, then count 0.
void ATTRSET_clear(ATTRSET* set);
// Releases the array of a set of three or more; the count is left as it is.
void ATTRSET_free(ATTRSET* set);
// The merge engine's names of an id set.
inline void mrg_idset_init(ATTRSET* set) { ATTRSET_init(set); }
inline void mrg_idset_add(ATTRSET* set, int id) { ATTRSET_add(set, id); }
inline void mrg_idset_free(ATTRSET* set) { ATTRSET_free(set); }
// The values in ascending order (the inline slots or the array).
const std::int16_t* ATTRSET_values(const ATTRSET* set);
