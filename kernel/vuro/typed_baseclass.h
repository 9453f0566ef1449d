// "ArrayTyped" and "DictTyped": containers whose elements must satisfy a type specification
// kept per element (alternatives such as "Null,Integer" or "Object-Dict", set explicitly or
// derived from the first value stored), with an access mode and a lock that freezes the
// specifications; and the printing of containers and values as indented text.
#pragma once

#include <cstdio>

#include "vuro/array_baseclass.h"

extern "C" {

// The typed part, behind the fields of "Array" or "Dict".
struct VURO_TypedPart {
  VURO_Object* specs;  // "Array" of StringCopy specifications
  int32_t lock;
  int32_t access;  // 0 read/write, 1 read-only
};
struct VURO_ArrayTyped {
  VURO_Array array;
  VURO_TypedPart typed;
};
struct VURO_DictTyped {
  VURO_Dict dict;
  VURO_TypedPart typed;
};

enum : int {
  kVURO_AtSetSlotType = kVURO_ArraySlots,
  kVURO_AtCheckSlotType,
  kVURO_AtSetAccess,
  kVURO_AtGetAccess,
  kVURO_AtSetLock,
  kVURO_ArrayTypedSlots,
  kVURO_DtSetStringKeyType = kVURO_DictSlots,
  kVURO_DtSetKeyType,
  kVURO_DtCheckStringKeyType,
  kVURO_DtCheckKeyType,
  kVURO_DtSetAccess,
  kVURO_DtGetAccess,
  kVURO_DtSetLock,
  kVURO_DictTypedSlots
};

VURO_Class* VURO_ArrayTypedClass(void);
VURO_Class* VURO_DictTypedClass(void);

int32_t VURO_AtSetSlotType(VURO_Object* a, const char* spec, int32_t index);
int32_t VURO_AtCheckSlotType(VURO_Object* a, const void* value, int32_t kind, int32_t index);
int32_t VURO_DtSetStringKeyType(VURO_Object* d, const char* spec, const char* key);
int32_t VURO_DtSetKeyType(VURO_Object* d, const char* spec, const void* key, int32_t keyKind);
int32_t VURO_DtCheckStringKeyType(VURO_Object* d, const void* value, int32_t kind, const char* key);
// Access and lock of either typed class.
int32_t VURO_TypedSetAccess(VURO_Object* c, int32_t mode);
int32_t VURO_TypedGetAccess(VURO_Object* c);
void VURO_TypedSetLock(VURO_Object* c, int32_t lock);

int32_t VURO_PrintArray(VURO_Object* array, int indent, FILE* stream);
int32_t VURO_PrintDict(VURO_Object* dict, int indent, FILE* stream);
int32_t VURO_PrintValue(const void* value, int32_t kind, FILE* stream);
// The graphics stream's name for VURO_PrintValue.
inline int32_t VURO_PrintTypedValue(const void* value, int32_t kind, FILE* stream) {
  return VURO_PrintValue(value, kind, stream);
}
}
