// "Array": a growable sequence of typed cells (the value kinds of vuro.h) with a cursor; and
// "Dict": an array whose cells are addressed through keys held in a parallel key array. Both
// have a stream form. Indexes: -2 appends, -1 names the last element.
#pragma once

#include "vuro/vuro.h"

extern "C" {

struct VURO_Cell {
  int32_t kind;
  union {
    int32_t i;
    double d;
    void* p;
  } value;
};

struct VURO_Array {
  VURO_Object root;
  VURO_Cell* cells;
  int32_t dimensions;
  int32_t size;
  int32_t reserve;
  int32_t limit;  // 0: no limit
  int32_t cursor;  // -1: before the first element
  int32_t current;
  int32_t allocated;
};

struct VURO_Dict {
  VURO_Array values;
  VURO_Object* keys;  // an "Array", made on first use
};

enum : int {
  kVURO_ArSetDimension = kVURO_RootSlots,
  kVURO_ArSetSizes,
  kVURO_ArGetSizes,
  kVURO_ArSetIndex,
  kVURO_ArGetIndex,
  kVURO_ArPutAt,
  kVURO_ArPutBooleanAt,
  kVURO_ArPutIntAt,
  kVURO_ArPutDoubleAt,
  kVURO_ArPutStringAt,
  kVURO_ArPutStringCopyAt,
  kVURO_ArPutObjectAt,
  kVURO_ArPutObjectCopyAt,
  kVURO_ArPutPtrAt,
  kVURO_ArPutPtrCopyAt,
  kVURO_ArGetAt,
  kVURO_ArNext,
  kVURO_ArPrevious,
  kVURO_ArClearAt,
  kVURO_ArraySlots,
  kVURO_DiStringSymbolIndex = kVURO_ArraySlots,
  kVURO_DiSymbolIndex,
  kVURO_DiGetStringSymbol,
  kVURO_DiGetSymbol,
  kVURO_DiPutStringKey,
  kVURO_DiPutIntStringKey,
  kVURO_DiPutDoubleStringKey,
  kVURO_DiGetStringKey,
  kVURO_DiPutKey,
  kVURO_DiGetKey,
  kVURO_DiClearKey,
  kVURO_DictSlots
};

// Objects nested inside one another in a stream are at most this deep.
constexpr int kVURO_LoadDepthMax = 32;

VURO_Class* VURO_ArrayClass(void);
VURO_Class* VURO_DictClass(void);
// Copies the elements of source (and its keys, for dictionaries) into the empty container
// copy with the operations of "Array" itself; 0, or -2 when a copy fails.
int32_t VURO_ArCopyInto(VURO_Object* source, VURO_Object* copy);

void VURO_ArSetSizes(VURO_Object* a, int32_t initial, int32_t limit);
int32_t VURO_ArGetSizes(VURO_Object* a, int32_t* reserve, int32_t* limit);
int32_t VURO_ArSetIndex(VURO_Object* a, int32_t index);
int32_t VURO_ArGetIndex(VURO_Object* a, int32_t* index);
int32_t VURO_ArPutAt(VURO_Object* a, const void* value, int32_t kind, int32_t index);
int32_t VURO_ArPutIntAt(VURO_Object* a, int32_t value, int32_t index);
int32_t VURO_ArPutBooleanAt(VURO_Object* a, int32_t value, int32_t index);
int32_t VURO_ArPutDoubleAt(VURO_Object* a, double value, int32_t index);
int32_t VURO_ArPutStringAt(VURO_Object* a, const char* value, int32_t index);
int32_t VURO_ArPutStringCopyAt(VURO_Object* a, const char* value, int32_t index);
int32_t VURO_ArPutObjectAt(VURO_Object* a, VURO_Object* value, int32_t index);
int32_t VURO_ArPutObjectCopyAt(VURO_Object* a, VURO_Object* value, int32_t index);
int32_t VURO_ArPutPtrAt(VURO_Object* a, void* value, int32_t index);
int32_t VURO_ArPutPtrCopyAt(VURO_Object* a, void* value, int32_t index);
int32_t VURO_ArGetAt(VURO_Object* a, void** value, int32_t* kind, int32_t index);
int32_t VURO_ArNext(VURO_Object* a, void** value, int32_t* kind);
int32_t VURO_ArPrevious(VURO_Object* a, void** value, int32_t* kind);
int32_t VURO_ArClearAt(VURO_Object* a, int32_t index);

int32_t VURO_DiStringSymbolIndex(VURO_Object* d, const char* key);
int32_t VURO_DiSymbolIndex(VURO_Object* d, const void* key, int32_t keyKind);
const char* VURO_DiGetStringSymbol(VURO_Object* d, int32_t index);
int32_t VURO_DiGetSymbol(VURO_Object* d, void** key, int32_t* keyKind, int32_t index);
int32_t VURO_DiPutStringKey(VURO_Object* d, const void* value, int32_t kind, const char* key);
int32_t VURO_DiPutIntStringKey(VURO_Object* d, int32_t value, const char* key);
int32_t VURO_DiPutDoubleStringKey(VURO_Object* d, double value, const char* key);
int32_t VURO_DiGetStringKey(VURO_Object* d, void** value, int32_t* kind, const char* key);
int32_t VURO_DiPutKey(VURO_Object* d, const void* value, int32_t kind, const void* key,
                      int32_t keyKind);
int32_t VURO_DiGetKey(VURO_Object* d, void** value, int32_t* kind, const void* key,
                      int32_t keyKind);
int32_t VURO_DiClearKey(VURO_Object* d, const void* key, int32_t keyKind);
}
