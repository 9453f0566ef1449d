// Groups (COMBI): graphic objects whose only content is their ordered list of children, with
// an atomic level (bit 0 atomic, bit 1 is-atomic, bit 2 deep atomic, bit 3 inline).
#pragma once

#include "model/object.h"

enum : std::uint32_t { COMBI_ATOMIC = 0x1, COMBI_IS_ATOMIC = 0x2, COMBI_DEEP = 0x4, COMBI_INLINE = 0x8 };

struct COMBI {
  OBJ obj;  // obj.first_child holds the children
  std::uint32_t group_flags;
};

OBJ_GCLASS* COMBI_init_class();
OBJ* COMBI_new();
// Each flag argument: 0 or 1 sets the bit; any other value (callers pass -1) leaves it.
void COMBI_set_flags(OBJ* group, int is_atomic, int atomic, int deep);
inline void COMBI_set_atomic_flags(OBJ* group, int is_atomic, int atomic, int deep) {
  COMBI_set_flags(group, is_atomic, atomic, deep);
}
// The flags for a document builder's atomic level.
void COMBI_set_atomic_level(OBJ* group, int level);
inline COMBI* COMBI_of(OBJ* o) { return reinterpret_cast<COMBI*>(o); }
