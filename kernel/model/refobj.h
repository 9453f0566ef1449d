// Reference objects (REFOBJ): a library definition shown at a placement matrix; each reference
// holds a reference on its definition and, while active, a display use.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQGeometry.h"
#include "model/object.h"

struct REFOBJ {
  OBJ obj;
  OBJ* definition;
  LWQ_TMatrix matrix;
  std::uint32_t ref_flags;  // bits 0-1: the representation shown
};

inline REFOBJ* REFOBJ_of(OBJ* o) { return reinterpret_cast<REFOBJ*>(o); }

OBJ_GCLASS* REFOBJ_init_class();
OBJ* REFOBJ_new_empty();
OBJ* REFOBJ_new(const LWQ_TMatrix* matrix, OBJ* definition);
inline OBJ* LIBREF_new(const LWQ_TMatrix* matrix, OBJ* definition) { return REFOBJ_new(matrix, definition); }
// A new instance of a library definition: a reference object at the identity placement.
inline OBJ* LIBDEF_instance(OBJ* definition) {
  const LWQ_TMatrix identity{};
  return REFOBJ_new(&identity, definition);
}
void REFOBJ_set_definition(OBJ* reference, OBJ* definition);
void REFOBJ_get_corners(OBJ* reference, LWQ_FPoint corners[4]);
