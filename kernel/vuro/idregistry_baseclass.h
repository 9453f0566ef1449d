// "IDRegistry": 32-bit identifiers in two tiers. Groups per kind (pool of 1024, released
// numbers reused) numbered 0x40000000 + g * 0x100000, and identifiers within a group (pool
// of 0x100000, never reused) numbered group + n. Each pool is an "Array" of capacity, reuse
// switch, high-water mark and claim bitmap.
#pragma once

#include "vuro/array_baseclass.h"

extern "C" {

struct VURO_IDRegistry {
  VURO_Object root;
  VURO_Object* groups;       // Dict: Integer kind -> group pool
  VURO_Object* identifiers;  // Dict: Integer kind -> Dict: Integer group -> identifier pool
};

enum : int {
  kVURO_IdNewGroup = kVURO_RootSlots,
  kVURO_IdFreeLastGroup,
  kVURO_IdFreeGroup,
  kVURO_IdNewId,
  kVURO_IdFreeLastId,
  kVURO_IdFreeId,
  kVURO_IdIsIdClaimed,
  kVURO_IDRegistrySlots
};

VURO_Class* VURO_IDRegistryClass(void);
int32_t VURO_IdNewGroup(VURO_Object* r, int32_t kind);
int32_t VURO_IdFreeLastGroup(VURO_Object* r, int32_t kind);
int32_t VURO_IdFreeGroup(VURO_Object* r, int32_t kind, int32_t group);
int32_t VURO_IdNewId(VURO_Object* r, int32_t kind, int32_t group);
int32_t VURO_IdFreeLastId(VURO_Object* r, int32_t kind, int32_t group);
void VURO_IdFreeId(VURO_Object* r, int32_t kind, int32_t group, int32_t id);
int32_t VURO_IdIsIdClaimed(VURO_Object* r, int32_t kind, int32_t group, int32_t id);
}
