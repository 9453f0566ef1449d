/*
 * Builds two container classes on slot tables: an array of tagged cells that grows on demand, and
 * a dictionary that derives from it. The dictionary keeps its values in its own array cells and
 * its keys in a second array, so a key and its value share one index. Callers enter through the
 * extern "C" wrappers, which dispatch through the object's class to the static functions; these
 * nearly all resolve an index with Position, which also moves the cursor that the Next and
 * Previous walks use. The class functions must run before instances exist, because copying and key
 * storage rely on the class pointers they fill.
 */
#include "vuro/array_baseclass.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "vuro/stream_baseclass.h"

namespace {

// Class pointers are filled on the first call of VURO_ArrayClass or VURO_DictClass and stay set
// afterwards.
VURO_Class* gArrayBase = nullptr;
VURO_Class* gArray = nullptr;
VURO_Class* gDictBase = nullptr;
VURO_Class* gDict = nullptr;
// Counts how many streamed objects are being built inside one another. LoadCells raises and lowers
// it around each nested build.
int gLoadDepth = 0;

// Maps method names to slots. The entry with a null name ends the table, so new methods go in
// before it.
const VURO_Method kArrayMethods[] = {
    {"SetDimension", kVURO_ArSetDimension, 1}, {"SetSizes", kVURO_ArSetSizes, 1},
    {"GetSizes", kVURO_ArGetSizes, 1},         {"SetIndex", kVURO_ArSetIndex, 1},
    {"GetIndex", kVURO_ArGetIndex, 1},         {"PutAt", kVURO_ArPutAt, 1},
    {"PutBooleanAt", kVURO_ArPutBooleanAt, 1}, {"PutIntAt", kVURO_ArPutIntAt, 1},
    {"PutDoubleAt", kVURO_ArPutDoubleAt, 1},   {"PutStringAt", kVURO_ArPutStringAt, 1},
    {"PutStringCopyAt", kVURO_ArPutStringCopyAt, 1}, {"PutObjectAt", kVURO_ArPutObjectAt, 1},
    {"PutObjectCopyAt", kVURO_ArPutObjectCopyAt, 1}, {"PutPtrAt", kVURO_ArPutPtrAt, 1},
    {"PutPtrCopyAt", kVURO_ArPutPtrCopyAt, 1}, {"GetAt", kVURO_ArGetAt, 1},
    {"Next", kVURO_ArNext, 1},                 {"Previous", kVURO_ArPrevious, 1},
    {"ClearAt", kVURO_ArClearAt, 1},           {nullptr, 0, 0},
};
const VURO_Method kDictMethods[] = {
    {"StringSymbolIndex", kVURO_DiStringSymbolIndex, 1},
    {"SymbolIndex", kVURO_DiSymbolIndex, 1},
    {"GetStringSymbol", kVURO_DiGetStringSymbol, 1},
    {"GetSymbol", kVURO_DiGetSymbol, 1},
    {"PutStringKey", kVURO_DiPutStringKey, 1},
    {"PutIntStringKey", kVURO_DiPutIntStringKey, 1},
    {"PutDoubleStringKey", kVURO_DiPutDoubleStringKey, 1},
    {"GetStringKey", kVURO_DiGetStringKey, 1},
    {"PutKey", kVURO_DiPutKey, 1},
    {"GetKey", kVURO_DiGetKey, 1},
    {"ClearKey", kVURO_DiClearKey, 1},
    {nullptr, 0, 0},
};
// The info records hold the address of the base variable and not its value, because the variable
// is still null when these constants are set up.
const VURO_ClassInfo kArrayInfo = {"Array", &gArrayBase, 0x02030100, 0x000002, 3, kArrayMethods};
const VURO_ClassInfo kDictInfo = {"Dict", &gDictBase, 0x03030100, 0x020301, 0, kDictMethods};
// The prefixes A and D given here must match those passed to VURO_SET_ANSWERS in the class
// functions.
VURO_DEFINE_ANSWERS(A, kArrayInfo)
VURO_DEFINE_ANSWERS(D, kDictInfo)

VURO_Array* Ar(VURO_Object* o) { return reinterpret_cast<VURO_Array*>(o); }
VURO_Dict* Di(VURO_Object* o) { return reinterpret_cast<VURO_Dict*>(o); }

// Fetches an operation from the Array class itself, bypassing what the object's own class put in
// the slot. F must be the exact signature of the function stored there, and gArray must already be
// set.
template <typename F>
F ArrayOp(int slot) {
  return reinterpret_cast<F>(gArray->ops[slot]);
}

// Gives up what a cell owns and leaves it Null. Only the Copy kinds own their value; a plain
// String, Object or Ptr belongs to someone else and is merely forgotten. A block handed over as
// PtrCopy must come from malloc, since it ends in free.
void Release(VURO_Cell& cell) {
  switch (cell.kind) {
    case kVURO_StringCopy:
    case kVURO_PtrCopy:
      std::free(cell.value.p);
      break;
    case kVURO_ObjectCopy:
      VURO_Destruct(static_cast<VURO_Object*>(cell.value.p));
      break;
    default:
      break;
  }
  // Resetting the kind makes a second Release of the same cell do nothing, so a block is not freed
  // twice.
  cell.kind = kVURO_Null;
  cell.value.p = nullptr;
}

// The index a position names, or -6; grows the array when grow is set.
int32_t Position(VURO_Array* a, int32_t index, bool grow) {
  // Index -2 means one past the last element, which is how callers append.
  if (index == -2) {
    index = a->size;
  } else if (index == -1) {
    // Index -1 means the last element. On an empty array it becomes 0, so a put at -1 then writes
    // the first element.
    index = a->size > 0 ? a->size - 1 : 0;
  } else if (index < 0) {
    return kVURO_NoElement;
  }
  // A limit of 0 means unlimited. With a limit of 10 the highest index accepted is 9, and an
  // append to a full array is refused here too.
  if (a->limit > 0 && index >= a->limit) return kVURO_NoElement;
  if (!grow) {
    // Index 0 passes even when the array is empty, so that a walk can be rewound on it. Callers
    // that go on to touch the cell must therefore compare the result with size or allocated
    // themselves.
    if (index >= a->size && index != 0) return kVURO_NoElement;
  } else {
    // Keeps index + 1 below from overflowing.
    if (index == INT32_MAX) return kVURO_NoElement;
    if (index >= a->allocated) {
      // Rounds the need up to blocks of 32 cells. Index 40 in an array of 5 needs 41 cells and
      // gets 64; with a limit of 50 it gets 50, and with no limit but a reserve of 100 it gets
      // 100.
      int64_t cells = a->size > index + 1 ? a->size : index + 1;
      cells = (cells + 31) / 32 * 32;
      if (a->limit > 0 && cells > a->limit) cells = a->limit;
      if (cells < a->reserve) cells = a->reserve;
      // Bounds the byte count as well as the cell count, so the conversion to int32_t further down
      // cannot lose bits.
      if (cells > INT32_MAX / static_cast<int64_t>(sizeof(VURO_Cell))) return kVURO_NoMemory;
      auto* grown = static_cast<VURO_Cell*>(
          std::realloc(a->cells, static_cast<size_t>(cells) * sizeof(VURO_Cell)));
      // When realloc fails the old block is still valid and still held by the array, so its
      // contents and sizes are unchanged.
      if (!grown) return kVURO_NoMemory;
      // New cells must start zeroed, because AClearCells runs Release over the whole allocation
      // and would otherwise act on garbage kinds.
      std::memset(grown + a->allocated, 0,
                  static_cast<size_t>(cells - a->allocated) * sizeof(VURO_Cell));
      a->cells = grown;
      a->allocated = static_cast<int32_t>(cells);
    }
    // Writing past the end brings the cells in between into the array. A put at 7 in an array of 3
    // makes the size 8, with 3 to 6 empty.
    if (index + 1 > a->size) a->size = index + 1;
  }
  // A successful lookup also moves the cursor. Next therefore continues from the element last read
  // or written, and Search relies on this to learn where its new key landed.
  a->cursor = a->current = index;
  return index;
}

// Sets only the fields whose start value is not zero. The cursor value -1 means before the first
// element. Size, limit, reserve and cells are left as found, so the object's storage has to arrive
// zeroed.
int32_t AInit(VURO_Object* o) {
  if (const int32_t r = VURO_RootInit(o)) return r;
  VURO_Array* a = Ar(o);
  a->dimensions = 1;
  a->cursor = -1;
  return 0;
}

void AClearCells(VURO_Array* a) {
  // Goes through the allocated cells and not just those below size; the unused ones are zeroed and
  // Release passes over them.
  for (int32_t i = 0; i < a->allocated; ++i) Release(a->cells[i]);
  std::free(a->cells);
  a->cells = nullptr;
  // With everything back to zero, a second clear finds nothing to free and the array can be filled
  // again. The limit and reserve are lost as well.
  a->size = a->reserve = a->limit = a->allocated = 0;
  a->cursor = -1;
  a->current = 0;
}

// The cells go first, while the object is still intact, and the root part is cleared last.
void AClear(VURO_Object* o) {
  AClearCells(Ar(o));
  VURO_RootClear(o);
}

// Arrays stay at the one dimension set in AInit, so a request to change it is refused whatever the
// value.
int32_t ASetDimension(VURO_Object*, int32_t) { return kVURO_NotServed; }

// Only records the sizes; nothing is allocated or cut off here. A negative limit counts as no
// limit, and the reserve is held between 0 and the limit, so an initial size of 50 with a limit of
// 20 gives a reserve of 20. Position depends on the reserve not exceeding the limit.
void ASetSizes(VURO_Object* o, int32_t initial, int32_t limit) {
  VURO_Array* a = Ar(o);
  if (limit < 0) limit = 0;
  int32_t reserve = initial;
  if (limit > 0 && limit < reserve) reserve = limit;
  a->reserve = reserve < 0 ? 0 : reserve;
  a->limit = limit;
}

// The result is the larger of size and reserve, not the number of elements stored: 3 elements with
// a reserve of 10 give 10. Either output pointer may be null.
int32_t AGetSizes(VURO_Object* o, int32_t* reserve, int32_t* limit) {
  VURO_Array* a = Ar(o);
  if (reserve) *reserve = a->reserve;
  if (limit) *limit = a->limit;
  return a->size > a->reserve ? a->size : a->reserve;
}

// Moves the cursor without growing the array. Position returns the index found, which is turned
// into 0 for success here.
int32_t ASetIndex(VURO_Object* o, int32_t index) {
  const int32_t r = Position(Ar(o), index, false);
  return r < 0 ? r : 0;
}

int32_t AGetIndex(VURO_Object* o, int32_t* index) {
  VURO_Array* a = Ar(o);
  // A negative cursor means the walk has not begun or has stepped back past the first element.
  if (a->cursor < 0) return kVURO_NoElement;
  if (index) *index = a->cursor;
  return 0;
}

// Puts the borrowed and the owned form of a kind into one group, so they can be compared with each
// other. Numbers, Booleans and Null give 0, which callers treat as having no group.
int Family(int32_t kind) {
  switch (kind) {
    case kVURO_String:
    case kVURO_StringCopy: return 1;
    case kVURO_Object:
    case kVURO_ObjectCopy: return 2;
    case kVURO_Ptr:
    case kVURO_PtrCopy: return 3;
    default: return 0;
  }
}

// Stores a value under a kind that also decides ownership. StringCopy duplicates the text, while
// ObjectCopy and PtrCopy take over the very pointer passed in, so the caller must not free it
// after success. On failure the caller still owns it. Numbers are read through the pointer, and a
// null pointer stores zero.
int32_t APutAt(VURO_Object* o, const void* value, int32_t kind, int32_t index) {
  VURO_Array* a = Ar(o);
  if (kind < kVURO_Null || kind > kVURO_Boolean) return kVURO_WrongKind;
  const int32_t at = Position(a, index, true);
  if (at < 0) return at;
  VURO_Cell& cell = a->cells[at];
  const bool owned = cell.kind == kVURO_StringCopy || cell.kind == kVURO_ObjectCopy ||
                     cell.kind == kVURO_PtrCopy;
  // The caller is putting back the pointer this cell already owns. Releasing it first would
  // destroy the value about to be stored, so only the kind changes. Going from StringCopy to
  // String this way takes ownership from the cell.
  if (owned && Family(kind) == Family(cell.kind) && cell.value.p == value) {
    cell.kind = kind;
    return 0;
  }
  if (kind == kVURO_StringCopy && value) {
    // The text is duplicated before the old value is released. The source may lie inside the old
    // string, and if memory runs out the cell keeps what it had.
    char* copy = strdup(static_cast<const char*>(value));
    if (!copy) return kVURO_NoMemory;
    Release(cell);
    cell.kind = kind;
    cell.value.p = copy;
    return 0;
  }
  Release(cell);
  cell.kind = kind;
  switch (kind) {
    case kVURO_Integer:
    case kVURO_Boolean:
      cell.value.i = value ? *static_cast<const int32_t*>(value) : 0;
      break;
    case kVURO_Double:
      cell.value.d = value ? *static_cast<const double*>(value) : 0.0;
      break;
    case kVURO_Null:
      break;
    default:
      // The pointer is stored as it is for strings, objects and raw pointers. A null StringCopy
      // also ends up here, as an owned kind with nothing to free.
      cell.value.p = const_cast<void*>(value);
  }
  return 0;
}

// Hands out a pointer to the value, not a copy. For numbers it points into the cell itself, so it
// stops being valid when the array grows or is cleared. The outputs are set to null and Null
// first, so they are defined on failure too.
int32_t AGetAt(VURO_Object* o, void** value, int32_t* kind, int32_t index) {
  VURO_Array* a = Ar(o);
  if (value) *value = nullptr;
  if (kind) *kind = kVURO_Null;
  // The append position never holds an element, so reading it is refused before Position could
  // resolve it.
  if (index == -2) return kVURO_NoElement;
  // Reading inside the reserve creates the element: with size 3 and reserve 10, a read at 5 makes
  // the size 6 and gives Null.
  if (index >= a->size && index < a->reserve) {
    const int32_t r = Position(a, index, true);
    if (r < 0) return r;
  }
  const int32_t at = Position(a, index, false);
  if (at < 0) return at;
  if (at >= a->size) {
    if (at == 0 && a->size == 0) {
      // Index 0 of an empty array reads as Null and makes the array one element long.
      const int32_t r = Position(a, 0, true);
      if (r < 0) return r;
    } else {
      return kVURO_NoElement;
    }
  }
  VURO_Cell& cell = a->cells[at];
  if (kind) *kind = cell.kind;
  if (value) {
    switch (cell.kind) {
      case kVURO_Null: *value = nullptr; break;
      case kVURO_Integer:
      case kVURO_Boolean: *value = &cell.value.i; break;
      case kVURO_Double: *value = &cell.value.d; break;
      default: *value = cell.value.p;
    }
  }
  return 0;
}

// Returns the element under the cursor, then steps forward. On an empty array it reports the end
// without creating element 0, because the bound is tested before the read.
int32_t ANext(VURO_Object* o, void** value, int32_t* kind) {
  VURO_Array* a = Ar(o);
  if (a->cursor == -1) a->cursor = 0;
  if (a->cursor >= a->size) return kVURO_NoElement;
  // The index is kept in a local because the read goes through Position, which sets the cursor
  // again. The step is taken from this saved value, even when the read fails.
  const int32_t at = a->cursor;
  const int32_t r = VURO_ArGetAt(o, value, kind, at);
  a->cursor = at + 1;
  return r;
}

// Mirror of ANext: it returns the element under the cursor and then steps back. A cursor left at
// the end by a forward walk is first moved to the last element. After element 0 the cursor is -1,
// so the next call reports the end and a later ANext starts over at 0.
int32_t APrevious(VURO_Object* o, void** value, int32_t* kind) {
  VURO_Array* a = Ar(o);
  if (a->cursor == -1 || a->cursor > a->size) return kVURO_NoElement;
  if (a->cursor == a->size) {
    if (a->size == 0) return kVURO_NoElement;
    a->cursor = a->size - 1;
  }
  const int32_t at = a->cursor;
  const int32_t r = VURO_ArGetAt(o, value, kind, at);
  a->cursor = at - 1;
  return r;
}

// Empties a cell without moving the others or changing the size, so indexes held elsewhere keep
// their meaning. DClearKey depends on that. An array that never had storage counts as already
// clear.
int32_t AClearAt(VURO_Object* o, int32_t index) {
  VURO_Array* a = Ar(o);
  if (!a->cells) return 0;
  if (index == -2) return kVURO_NoElement;
  const int32_t at = Position(a, index, false);
  if (at < 0) return at;
  if (at < a->allocated) Release(a->cells[at]);
  return 0;
}

// Each typed put only supplies the kind and calls PutAt through the object's class, so a class
// that replaces PutAt sees these puts as well. Passing the address of the by-value argument works
// because APutAt copies numbers before it returns.
#define ARR_PUT(Name, Type, Kind, Expr)                                   \
  int32_t Name(VURO_Object* o, Type value, int32_t index) {               \
    return VURO_ArPutAt(o, Expr, Kind, index);                            \
  }
ARR_PUT(APutBooleanAt, int32_t, kVURO_Boolean, &value)
ARR_PUT(APutIntAt, int32_t, kVURO_Integer, &value)
ARR_PUT(APutDoubleAt, double, kVURO_Double, &value)
ARR_PUT(APutStringAt, const char*, kVURO_String, value)
ARR_PUT(APutStringCopyAt, const char*, kVURO_StringCopy, value)
ARR_PUT(APutObjectAt, VURO_Object*, kVURO_Object, value)
ARR_PUT(APutObjectCopyAt, VURO_Object*, kVURO_ObjectCopy, value)
ARR_PUT(APutPtrAt, void*, kVURO_Ptr, value)
ARR_PUT(APutPtrCopyAt, void*, kVURO_PtrCopy, value)
#undef ARR_PUT

int32_t AIsEqual(VURO_Object* o, VURO_Object* other) {
  // A Dict is also an Array, so it has to be excluded explicitly.
  if (!other || !VURO_IsA(other, "Array") || VURO_IsA(other, "Dict")) return 0;
  const int32_t n = VURO_ArGetSizes(o, nullptr, nullptr);
  if (n != VURO_ArGetSizes(other, nullptr, nullptr)) return 0;
  for (int32_t i = 0; i < n; ++i) {
    void *x = nullptr, *y = nullptr;
    int32_t kx = 0, ky = 0;
    if (VURO_ArGetAt(o, &x, &kx, i) != 0 || VURO_ArGetAt(other, &y, &ky, i) != 0) return 0;
    const int fx = Family(kx), fy = Family(ky);
    if (kx == kVURO_Null || ky == kVURO_Null) {
      if (kx != ky) return 0;
    } else if ((kx == kVURO_Integer || kx == kVURO_Double) &&
               (ky == kVURO_Integer || ky == kVURO_Double)) {
      // Two integers are compared exactly. Once a double is involved both sides become doubles
      // with a tolerance of 1e-6, so Integer 2 equals Double 2.0000005.
      if (kx == kVURO_Integer && ky == kVURO_Integer) {
        if (*static_cast<int32_t*>(x) != *static_cast<int32_t*>(y)) return 0;
      } else {
        const double a = kx == kVURO_Integer ? *static_cast<int32_t*>(x) : *static_cast<double*>(x);
        const double b = ky == kVURO_Integer ? *static_cast<int32_t*>(y) : *static_cast<double*>(y);
        if (std::fabs(a - b) > 1e-6) return 0;
      }
    } else if (fx != 0 && fx == fy) {
      // Ownership does not matter: a String equals a StringCopy with the same text. Objects are
      // compared with VURO_IsEqual unless one is null, in which case both must be null. Raw
      // pointers must be identical.
      if (fx == 1 && std::strcmp(static_cast<char*>(x), static_cast<char*>(y)) != 0) return 0;
      if (fx == 2 && (!x || !y ? x != y
                               : !VURO_IsEqual(static_cast<VURO_Object*>(x),
                                               static_cast<VURO_Object*>(y))))
        return 0;
      if (fx == 3 && x != y) return 0;
    } else if (kx == kVURO_Boolean && ky == kVURO_Boolean) {
      if (*static_cast<int32_t*>(x) != *static_cast<int32_t*>(y)) return 0;
    } else {
      return 0;
    }
  }
  return 1;
}

// Copies the elements of source into copy with the operations of "Array" itself; false when
// a copy of an owned object fails or the walk ends otherwise than at its end.
bool CopyElements(VURO_Object* source, VURO_Object* copy) {
  // The Array operations are used on purpose, even when source is a Dict. DNext would skip cells
  // without a key: with keys a, Null, c it would deliver element 2 while the index noted below is
  // 1, and values would drift away from their keys.
  ArrayOp<int32_t (*)(VURO_Object*, int32_t)>(kVURO_ArSetIndex)(source, 0);
  for (;;) {
    void* value = nullptr;
    int32_t kind = 0;
    // Notes the index before Next moves on, treating a cursor of -1 as 0 just as ANext does.
    // Putting at this same index keeps empty cells in place.
    const int32_t at = Ar(source)->cursor < 0 ? 0 : Ar(source)->cursor;
    const int32_t r = ArrayOp<int32_t (*)(VURO_Object*, void**, int32_t*)>(kVURO_ArNext)(
        source, &value, &kind);
    if (r == kVURO_NoElement) return true;
    if (r != 0) return false;
    if (kind == kVURO_ObjectCopy && value) {
      auto* object = static_cast<VURO_Object*>(value);
      // An owned object is cloned, since both arrays would otherwise destroy the same one. The
      // clone belongs to this function until the put succeeds, hence the destruct on failure.
      VURO_Object* inner = VURO_NewFromInst(object, object);
      if (!inner) return false;
      if (APutAt(copy, inner, kVURO_ObjectCopy, at) != 0) {
        VURO_Destruct(inner);
        return false;
      }
      continue;
    }
    // The size of a raw block is not known, so it cannot be duplicated. The copy borrows the
    // pointer, and only the source frees it.
    if (kind == kVURO_PtrCopy) kind = kVURO_Ptr;
    const void* put = value;
    if (APutAt(copy, put, kind, at) != 0) return false;
  }
}

// The result is a plain Array, and only elements are carried over, not the limit or reserve. A
// partly filled copy is destroyed, so callers get a complete copy or null.
VURO_Object* ANewFromInst(VURO_Object*, VURO_Object* source) {
  VURO_Object* copy = VURO_New(gArray);
  if (!copy) return nullptr;
  if (!CopyElements(source, copy)) {
    VURO_Destruct(copy);
    return nullptr;
  }
  return copy;
}

// Stream form.
int32_t SaveCells(VURO_Object* o, VURO_Object* stream, int32_t mode) {
  if (mode == 1) return kVURO_NotServed;
  VURO_StWriteLong(stream, VURO_ArGetSizes(o, nullptr, nullptr));
  VURO_ArSetIndex(o, 0);
  for (;;) {
    void* value = nullptr;
    int32_t kind = 0;
    const int32_t r = VURO_ArNext(o, &value, &kind);
    if (r == kVURO_NoElement) break;
    if (r != 0) return r;
    // Borrowed strings and objects are written as owned ones, because whoever loads them has no
    // other owner to rely on. Raw pointers mean nothing outside this process and are refused.
    if (kind == kVURO_String) kind = kVURO_StringCopy;
    if (kind == kVURO_Object) kind = kVURO_ObjectCopy;
    if (kind == kVURO_Ptr || kind == kVURO_PtrCopy) return kVURO_WrongKind;
    if (kind == kVURO_StringCopy && !value) kind = kVURO_Null;
    if (kind == kVURO_ObjectCopy && !value) kind = kVURO_Null;
    VURO_StWriteLong(stream, kind);
    switch (kind) {
      case kVURO_Integer: VURO_StWriteLong(stream, *static_cast<int32_t*>(value)); break;
      case kVURO_Double:
        // The eight bytes go out as they lie in memory, so the byte order is that of the machine.
        if (VURO_StWrite(stream, value, 8) != 8) return kVURO_NotServed;
        break;
      case kVURO_StringCopy: {
        const size_t n = std::strlen(static_cast<char*>(value));
        // The length must leave room for the terminator within int32_t. The stored length excludes
        // the NUL but the bytes include it: "abc" is written as 3 followed by 4 bytes.
        if (n >= INT32_MAX) return kVURO_NotServed;
        VURO_StWriteLong(stream, static_cast<int32_t>(n));
        if (VURO_StWrite(stream, value, static_cast<int32_t>(n + 1)) !=
            static_cast<int32_t>(n + 1))
          return kVURO_NotServed;
        break;
      }
      case kVURO_ObjectCopy: {
        auto* object = static_cast<VURO_Object*>(value);
        // The class name comes first, so that the loader can find the class before it reads the
        // object's own data.
        if (VURO_WriteClassName(object, stream) != 0) return kVURO_NotServed;
        if (const int32_t s = VURO_SaveToStream(object, stream, mode)) return s;
        break;
      }
      case kVURO_Boolean: VURO_StWriteByte(stream, *static_cast<int32_t*>(value)); break;
      default: break;
    }
    // The long and byte writes above are not checked one by one; the stream state catches their
    // failures once per element.
    if (VURO_StState(stream) != 0) return VURO_StState(stream);
  }
  return 0;
}

// Reads a text of n characters and its NUL; the storage grows with the bytes that arrive, so
// a length field larger than the data never allocates beyond it.
char* ReadText(VURO_Object* stream, int32_t n) {
  // Ruling out INT32_MAX first keeps n + 1 from overflowing. A negative answer for the available
  // bytes is not taken as a bound, and then only the reading itself shows whether the data
  // suffices.
  if (n < 0 || n == INT32_MAX) return nullptr;
  const int32_t available = VURO_StBytesAvailable(stream);
  if (available >= 0 && n + 1 > available) return nullptr;
  const int64_t total = static_cast<int64_t>(n) + 1;
  int64_t have = 0;
  int64_t room = total < 65536 ? total : 65536;
  auto* text = static_cast<char*>(std::malloc(static_cast<size_t>(room)));
  while (text && have < total) {
    if (have == room) {
      // Doubles up to the exact total: for 200000 bytes the room goes 65536, 131072, 200000.
      room = room * 2 < total ? room * 2 : total;
      auto* grown = static_cast<char*>(std::realloc(text, static_cast<size_t>(room)));
      if (!grown) break;
      text = grown;
    }
    const int32_t got = VURO_StRead(stream, text + have, static_cast<int32_t>(room - have));
    if (got <= 0) break;
    have += got;
  }
  // This one exit covers failed allocation, data that ended early and a missing terminator. The
  // caller must free a text that is returned.
  if (!text || have < total || text[n] != '\0') {
    std::free(text);
    return nullptr;
  }
  return text;
}

// Reads what SaveCells writes and puts each element at its own index. On failure the elements
// already read stay in the array, and clearing up is left to the caller.
int32_t LoadCells(VURO_Object* o, VURO_Object* stream, int32_t mode) {
  if (mode != 0) return kVURO_NotServed;
  const int32_t count = VURO_StReadLong(stream);
  // A read returns a plain number even when it fails, so the stream state has to be checked before
  // the number is used.
  if (VURO_StState(stream) != 0) return VURO_StState(stream);
  if (count < 0) return kVURO_NotServed;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t kind = VURO_StReadLong(stream);
    if (VURO_StState(stream) != 0) return VURO_StState(stream);
    int32_t r = 0;
    switch (kind) {
      // A Null is not put. Its cell comes into being when a later element is stored beyond it, so
      // Nulls at the end do not lengthen the array.
      case kVURO_Null: break;
      case kVURO_Integer: {
        const int32_t v = VURO_StReadLong(stream);
        if (VURO_StState(stream) != 0) return VURO_StState(stream);
        r = VURO_ArPutIntAt(o, v, i);
        break;
      }
      case kVURO_Double: {
        double v = 0;
        if (VURO_StRead(stream, &v, 8) != 8) return kVURO_NotServed;
        r = VURO_ArPutDoubleAt(o, v, i);
        break;
      }
      case kVURO_StringCopy: {
        const int32_t n = VURO_StReadLong(stream);
        if (VURO_StState(stream) != 0) return VURO_StState(stream);
        char* text = ReadText(stream, n);
        if (!text) return kVURO_NotServed;
        r = VURO_ArPutStringCopyAt(o, text, i);
        // The put made its own duplicate, so the temporary text is freed whether or not the put
        // succeeded.
        std::free(text);
        break;
      }
      case kVURO_ObjectCopy: {
        VURO_Class* cls = VURO_ReadClass(stream);
        // Only classes with a stream form of their own are built, and nesting is bounded.
        if (!cls || cls->ops[kVURO_LoadFromStream] ==
                        reinterpret_cast<VURO_Op>(VURO_RootLoadFromStream))
          return kVURO_NotServed;
        if (gLoadDepth >= kVURO_LoadDepthMax) return kVURO_NotServed;
        // A nested array comes back into LoadCells through VURO_NewFromStream, which takes no
        // depth argument, so the depth is kept in a global. It is lowered right after the call,
        // before the result is examined, so failures cannot leave it raised.
        ++gLoadDepth;
        VURO_Object* object = VURO_NewFromStream(cls, stream, 0);
        --gLoadDepth;
        if (!object) return kVURO_NotServed;
        r = VURO_ArPutObjectCopyAt(o, object, i);
        // The array owns the object only once the put has succeeded; until then it must be
        // destroyed here.
        if (r != 0) VURO_Destruct(object);
        break;
      }
      case kVURO_Boolean: {
        const int32_t v = VURO_StReadByte(stream);
        if (VURO_StState(stream) != 0) return VURO_StState(stream);
        r = VURO_ArPutBooleanAt(o, v != 0, i);
        break;
      }
      // Borrowed kinds and raw pointers are rejected too, since SaveCells does not write them.
      default:
        return kVURO_WrongKind;
    }
    if (r != 0) return r;
  }
  return 0;
}

int32_t ASave(VURO_Object* o, VURO_Object* stream, int32_t mode) { return SaveCells(o, stream, mode); }
int32_t ALoad(VURO_Object* o, VURO_Object* stream, int32_t mode) { return LoadCells(o, stream, mode); }

// Dict.
VURO_Object* Keys(VURO_Object* o) {
  VURO_Dict* d = Di(o);
  if (!d->keys) d->keys = VURO_New(gArray);
  return d->keys;
}

// Scans the keys from the start and returns the index of the match, or -1. With create set, a
// missing key is added and created tells the caller that it is new. The time grows with the number
// of keys.
int32_t Search(VURO_Object* o, const void* key, int32_t keyKind, bool create, bool* created) {
  if (created) *created = false;
  VURO_Object* keys = Keys(o);
  if (!keys) return -1;
  // Owned and borrowed forms of strings and objects are treated alike, so a key stored as
  // StringCopy is found by a String lookup.
  int32_t want = keyKind == kVURO_StringCopy ? kVURO_String
                                             : (keyKind == kVURO_ObjectCopy ? kVURO_Object : keyKind);
  VURO_Array* k = Ar(keys);
  int32_t freeSlot = -1;
  for (int32_t i = 0; i < k->size; ++i) {
    VURO_Cell& cell = k->cells[i];
    int32_t have = cell.kind == kVURO_StringCopy
                       ? kVURO_String
                       : (cell.kind == kVURO_ObjectCopy ? kVURO_Object : cell.kind);
    if (have == kVURO_Null) {
      // A cleared key leaves a slot that can be reused. The last one seen wins: with keys a, Null,
      // b, Null a new key goes to index 3. The scan must still go on, as the key may exist further
      // along.
      freeSlot = i;
      continue;
    }
    // Kinds have to agree, so Integer 1 and Double 1.0 are different keys. A null key matches
    // nothing and is not added either.
    if (have != want || !key) continue;
    bool same = false;
    switch (want) {
      case kVURO_Integer:
      case kVURO_Boolean: same = cell.value.i == *static_cast<const int32_t*>(key); break;
      case kVURO_Double: same = cell.value.d == *static_cast<const double*>(key); break;
      case kVURO_String:
        same = std::strcmp(static_cast<const char*>(cell.value.p), static_cast<const char*>(key)) == 0;
        break;
      // Objects and raw pointers are matched by identity, not by content.
      default: same = cell.value.p == key;
    }
    if (same) return i;
  }
  if (!create || !key || keyKind == kVURO_Null) return -1;
  if (APutAt(keys, key, keyKind, freeSlot >= 0 ? freeSlot : -2) != 0) return -1;
  if (created) *created = true;
  // APutAt left the cursor of the key array on the cell it wrote, which gives the index for both a
  // reused slot and an append.
  return k->cursor;
}

// Finds or adds the key, then stores the value at the same index. A failed search is reported as
// NoMemory whatever its cause, a null key included.
int32_t DPutKey(VURO_Object* o, const void* value, int32_t kind, const void* key, int32_t keyKind) {
  bool created = false;
  const int32_t at = Search(o, key, keyKind, true, &created);
  if (at < 0) return kVURO_NoMemory;
  const int32_t r = VURO_ArPutAt(o, value, kind, at);
  // If the value cannot be stored, a key added just now is taken out again and its slot becomes
  // reusable. A key that already existed stays.
  if (r != 0 && created) {
    AClearAt(o, at);
    AClearAt(Di(o)->keys, at);
  }
  return r;
}
int32_t DGetKey(VURO_Object* o, void** value, int32_t* kind, const void* key, int32_t keyKind) {
  const int32_t at = Search(o, key, keyKind, false, nullptr);
  if (at < 0) {
    if (value) *value = nullptr;
    if (kind) *kind = kVURO_Null;
    return kVURO_NoElement;
  }
  return VURO_ArGetAt(o, value, kind, at);
}
// Empties the value first and the key second, so a failure in between leaves the entry still
// findable. Neither array shrinks, and the other keys keep their indexes.
int32_t DClearKey(VURO_Object* o, const void* key, int32_t keyKind) {
  const int32_t at = Search(o, key, keyKind, false, nullptr);
  if (at < 0) return kVURO_NoElement;
  if (const int32_t r = VURO_ArClearAt(o, at)) return r;
  return AClearAt(Di(o)->keys, at);
}
int32_t DPutStringKey(VURO_Object* o, const void* value, int32_t kind, const char* key) {
  // The key is stored as StringCopy, so the caller's buffer need not outlive the call. An existing
  // key is matched and not duplicated again.
  return VURO_DiPutKey(o, value, kind, key, kVURO_StringCopy);
}
int32_t DPutIntStringKey(VURO_Object* o, int32_t value, const char* key) {
  return VURO_DiPutStringKey(o, &value, kVURO_Integer, key);
}
int32_t DPutDoubleStringKey(VURO_Object* o, double value, const char* key) {
  return VURO_DiPutStringKey(o, &value, kVURO_Double, key);
}
int32_t DGetStringKey(VURO_Object* o, void** value, int32_t* kind, const char* key) {
  return VURO_DiGetKey(o, value, kind, key, kVURO_String);
}
int32_t DSymbolIndex(VURO_Object* o, const void* key, int32_t keyKind) {
  return Search(o, key, keyKind, false, nullptr);
}
int32_t DStringSymbolIndex(VURO_Object* o, const char* key) {
  return Search(o, key, kVURO_String, false, nullptr);
}
// Returns 1 for failure instead of the kVURO codes used elsewhere. It reads the key array
// directly, so the cursor of the dictionary itself does not move.
int32_t DGetSymbol(VURO_Object* o, void** key, int32_t* keyKind, int32_t index) {
  VURO_Object* keys = Di(o)->keys;
  if (!keys) return 1;
  return AGetAt(keys, key, keyKind, index) != 0 ? 1 : 0;
}
// Gives null both for a missing index and for a key that is not a string. The text returned
// belongs to the key array or to whoever lent it.
const char* DGetStringSymbol(VURO_Object* o, int32_t index) {
  void* key = nullptr;
  int32_t kind = 0;
  if (DGetSymbol(o, &key, &kind, index) != 0) return nullptr;
  return kind == kVURO_String || kind == kVURO_StringCopy ? static_cast<const char*>(key) : nullptr;
}

// Also true for values stored by index beyond the last key, so walks pass over them just as they
// do over cleared entries.
bool KeyIsNull(VURO_Object* o, int32_t at) {
  VURO_Object* keys = Di(o)->keys;
  return !keys || at >= Ar(keys)->size || Ar(keys)->cells[at].kind == kVURO_Null;
}

// Moves the cursor over cells without a key and leaves the rest to ANext. With keys a, Null, c the
// calls deliver index 0, then 2, then the end.
int32_t DNext(VURO_Object* o, void** value, int32_t* kind) {
  VURO_Array* a = Ar(o);
  if (a->cursor == -1) a->cursor = 0;
  while (a->cursor < a->size && KeyIsNull(o, a->cursor)) ++a->cursor;
  return ANext(o, value, kind);
}

int32_t DPrevious(VURO_Object* o, void** value, int32_t* kind) {
  VURO_Array* a = Ar(o);
  // The end position must become the last element before the loop, which would otherwise stop at
  // once and leave a final cell without a key to be returned.
  if (a->cursor == a->size && a->size > 0) a->cursor = a->size - 1;
  while (a->cursor >= 0 && a->cursor < a->size && KeyIsNull(o, a->cursor)) --a->cursor;
  if (a->cursor < 0) return kVURO_NoElement;
  return APrevious(o, value, kind);
}

// The key array is a separate object held only by the dictionary, so it goes first, while the
// pointer to it can still be read; AClear ends by clearing the root part.
void DClear(VURO_Object* o) {
  VURO_Dict* d = Di(o);
  VURO_Destruct(d->keys);
  d->keys = nullptr;
  AClear(o);
}

int32_t DSave(VURO_Object* o, VURO_Object* stream, int32_t mode) {
  // Makes sure there is a key array, even an empty one, because DLoad expects a record of keys
  // ahead of the record of values.
  VURO_Object* keys = Keys(o);
  if (!keys) return 1;
  if (const int32_t r = SaveCells(keys, stream, mode)) return r;
  return SaveCells(o, stream, mode);
}

// Must read keys and values in the order DSave writes them. Both records have the layout of
// LoadCells, so swapping them would go unnoticed until the lookups fail.
int32_t DLoad(VURO_Object* o, VURO_Object* stream, int32_t mode) {
  VURO_Object* keys = Keys(o);
  if (!keys) return 1;
  if (const int32_t r = LoadCells(keys, stream, mode)) return r;
  return LoadCells(o, stream, mode);
}

VURO_Object* DNewFromInst(VURO_Object*, VURO_Object* source) {
  VURO_Object* copy = VURO_New(gDict);
  if (!copy) return nullptr;
  VURO_Object* keys = Di(source)->keys;
  // Values keep their indexes here and the keys keep theirs below, so the pairs still match in the
  // copy.
  if (!CopyElements(source, copy)) {
    VURO_Destruct(copy);
    return nullptr;
  }
  if (keys) {
    Di(copy)->keys = ANewFromInst(keys, keys);
    if (!Di(copy)->keys) {
      // Destroying the copy also releases the values already placed in it.
      VURO_Destruct(copy);
      return nullptr;
    }
  }
  return copy;
}

}  // namespace

extern "C" {

// Fills an object made by the caller, which should be new: cells beyond the end of source are not
// removed, and the keys pointer is overwritten. For a Dict source the copy needs the Dict layout.
// After a failure the partly filled copy stays with the caller.
int32_t VURO_ArCopyInto(VURO_Object* source, VURO_Object* copy) {
  if (!CopyElements(source, copy)) return kVURO_NotServed;
  if (VURO_IsA(source, "Dict") && Di(source)->keys) {
    VURO_Object* keys = Di(source)->keys;
    Di(copy)->keys = ANewFromInst(keys, keys);
    if (!Di(copy)->keys) return kVURO_NotServed;
  }
  return 0;
}

// Builds the class on the first call and returns the same one afterwards.
VURO_Class* VURO_ArrayClass(void) {
  if (gArray) return gArray;
  gArrayBase = VURO_CheckBase(VURO_RootClass(), "DOVUDI", 0x000002, 3);
  if (!gArrayBase) return nullptr;
  VURO_Class* cls =
      VURO_NewClass(gArrayBase, sizeof(VURO_Array), kVURO_ArraySlots * sizeof(VURO_Op));
  if (!cls) return nullptr;
  VURO_SetSlot(cls, kVURO_Init, AInit);
  VURO_SetSlot(cls, kVURO_Clear, AClear);
  VURO_SET_ANSWERS(cls, A);
  VURO_SetSlot(cls, kVURO_SaveToStream, ASave);
  VURO_SetSlot(cls, kVURO_LoadFromStream, ALoad);
  VURO_SetSlot(cls, kVURO_NewFromInst, ANewFromInst);
  VURO_SetSlot(cls, kVURO_IsEqual, AIsEqual);
  VURO_SetSlot(cls, kVURO_ArSetDimension, ASetDimension);
  VURO_SetSlot(cls, kVURO_ArSetSizes, ASetSizes);
  VURO_SetSlot(cls, kVURO_ArGetSizes, AGetSizes);
  VURO_SetSlot(cls, kVURO_ArSetIndex, ASetIndex);
  VURO_SetSlot(cls, kVURO_ArGetIndex, AGetIndex);
  VURO_SetSlot(cls, kVURO_ArPutAt, APutAt);
  VURO_SetSlot(cls, kVURO_ArPutBooleanAt, APutBooleanAt);
  VURO_SetSlot(cls, kVURO_ArPutIntAt, APutIntAt);
  VURO_SetSlot(cls, kVURO_ArPutDoubleAt, APutDoubleAt);
  VURO_SetSlot(cls, kVURO_ArPutStringAt, APutStringAt);
  VURO_SetSlot(cls, kVURO_ArPutStringCopyAt, APutStringCopyAt);
  VURO_SetSlot(cls, kVURO_ArPutObjectAt, APutObjectAt);
  VURO_SetSlot(cls, kVURO_ArPutObjectCopyAt, APutObjectCopyAt);
  VURO_SetSlot(cls, kVURO_ArPutPtrAt, APutPtrAt);
  VURO_SetSlot(cls, kVURO_ArPutPtrCopyAt, APutPtrCopyAt);
  VURO_SetSlot(cls, kVURO_ArGetAt, AGetAt);
  VURO_SetSlot(cls, kVURO_ArNext, ANext);
  VURO_SetSlot(cls, kVURO_ArPrevious, APrevious);
  VURO_SetSlot(cls, kVURO_ArClearAt, AClearAt);
  // Set only after all slots are filled, so a failed attempt leaves it null and the next call
  // tries again.
  gArray = cls;
  return gArray;
}

VURO_Class* VURO_DictClass(void) {
  if (gDict) return gDict;
  // This also makes sure gArray is set, which Keys and CopyElements need before a dictionary can
  // be used.
  gDictBase = VURO_CheckBase(VURO_ArrayClass(), "Array", 0x020301, 0);
  if (!gDictBase) return nullptr;
  VURO_Class* cls = VURO_NewClass(gDictBase, sizeof(VURO_Dict), kVURO_DictSlots * sizeof(VURO_Op));
  if (!cls) return nullptr;
  VURO_SetSlot(cls, kVURO_Clear, DClear);
  VURO_SET_ANSWERS(cls, D);
  VURO_SetSlot(cls, kVURO_SaveToStream, DSave);
  VURO_SetSlot(cls, kVURO_LoadFromStream, DLoad);
  VURO_SetSlot(cls, kVURO_NewFromInst, DNewFromInst);
  // Next and Previous are replaced so that walks skip entries without a key. Index operations such
  // as GetAt are not replaced here and still reach those cells.
  VURO_SetSlot(cls, kVURO_ArNext, DNext);
  VURO_SetSlot(cls, kVURO_ArPrevious, DPrevious);
  VURO_SetSlot(cls, kVURO_DiStringSymbolIndex, DStringSymbolIndex);
  VURO_SetSlot(cls, kVURO_DiSymbolIndex, DSymbolIndex);
  VURO_SetSlot(cls, kVURO_DiGetStringSymbol, DGetStringSymbol);
  VURO_SetSlot(cls, kVURO_DiGetSymbol, DGetSymbol);
  VURO_SetSlot(cls, kVURO_DiPutStringKey, DPutStringKey);
  VURO_SetSlot(cls, kVURO_DiPutIntStringKey, DPutIntStringKey);
  VURO_SetSlot(cls, kVURO_DiPutDoubleStringKey, DPutDoubleStringKey);
  VURO_SetSlot(cls, kVURO_DiGetStringKey, DGetStringKey);
  VURO_SetSlot(cls, kVURO_DiPutKey, DPutKey);
  VURO_SetSlot(cls, kVURO_DiGetKey, DGetKey);
  VURO_SetSlot(cls, kVURO_DiClearKey, DClearKey);
  gDict = cls;
  return gDict;
}

// Calls whatever the class of the object has in the slot, so a Dict passed to VURO_ArNext runs
// DNext. The macro expects the object to be named a, and the type must match the signature of the
// stored function exactly, as the compiler cannot check it.
#define AR_CALL(slot, type, ...) VURO_Slot<type>(a, slot)(a, ##__VA_ARGS__)
void VURO_ArSetSizes(VURO_Object* a, int32_t i, int32_t l) {
  AR_CALL(kVURO_ArSetSizes, void (*)(VURO_Object*, int32_t, int32_t), i, l);
}
int32_t VURO_ArGetSizes(VURO_Object* a, int32_t* r, int32_t* l) {
  return AR_CALL(kVURO_ArGetSizes, int32_t (*)(VURO_Object*, int32_t*, int32_t*), r, l);
}
int32_t VURO_ArSetIndex(VURO_Object* a, int32_t i) {
  return AR_CALL(kVURO_ArSetIndex, int32_t (*)(VURO_Object*, int32_t), i);
}
int32_t VURO_ArGetIndex(VURO_Object* a, int32_t* i) {
  return AR_CALL(kVURO_ArGetIndex, int32_t (*)(VURO_Object*, int32_t*), i);
}
int32_t VURO_ArPutAt(VURO_Object* a, const void* v, int32_t k, int32_t i) {
  return AR_CALL(kVURO_ArPutAt, int32_t (*)(VURO_Object*, const void*, int32_t, int32_t), v, k, i);
}
int32_t VURO_ArPutIntAt(VURO_Object* a, int32_t v, int32_t i) {
  return AR_CALL(kVURO_ArPutIntAt, int32_t (*)(VURO_Object*, int32_t, int32_t), v, i);
}
int32_t VURO_ArPutBooleanAt(VURO_Object* a, int32_t v, int32_t i) {
  return AR_CALL(kVURO_ArPutBooleanAt, int32_t (*)(VURO_Object*, int32_t, int32_t), v, i);
}
int32_t VURO_ArPutDoubleAt(VURO_Object* a, double v, int32_t i) {
  return AR_CALL(kVURO_ArPutDoubleAt, int32_t (*)(VURO_Object*, double, int32_t), v, i);
}
int32_t VURO_ArPutStringAt(VURO_Object* a, const char* v, int32_t i) {
  return AR_CALL(kVURO_ArPutStringAt, int32_t (*)(VURO_Object*, const char*, int32_t), v, i);
}
int32_t VURO_ArPutStringCopyAt(VURO_Object* a, const char* v, int32_t i) {
  return AR_CALL(kVURO_ArPutStringCopyAt, int32_t (*)(VURO_Object*, const char*, int32_t), v, i);
}
int32_t VURO_ArPutObjectAt(VURO_Object* a, VURO_Object* v, int32_t i) {
  return AR_CALL(kVURO_ArPutObjectAt, int32_t (*)(VURO_Object*, VURO_Object*, int32_t), v, i);
}
int32_t VURO_ArPutObjectCopyAt(VURO_Object* a, VURO_Object* v, int32_t i) {
  return AR_CALL(kVURO_ArPutObjectCopyAt, int32_t (*)(VURO_Object*, VURO_Object*, int32_t), v, i);
}
int32_t VURO_ArPutPtrAt(VURO_Object* a, void* v, int32_t i) {
  return AR_CALL(kVURO_ArPutPtrAt, int32_t (*)(VURO_Object*, void*, int32_t), v, i);
}
int32_t VURO_ArPutPtrCopyAt(VURO_Object* a, void* v, int32_t i) {
  return AR_CALL(kVURO_ArPutPtrCopyAt, int32_t (*)(VURO_Object*, void*, int32_t), v, i);
}
int32_t VURO_ArGetAt(VURO_Object* a, void** v, int32_t* k, int32_t i) {
  return AR_CALL(kVURO_ArGetAt, int32_t (*)(VURO_Object*, void**, int32_t*, int32_t), v, k, i);
}
int32_t VURO_ArNext(VURO_Object* a, void** v, int32_t* k) {
  return AR_CALL(kVURO_ArNext, int32_t (*)(VURO_Object*, void**, int32_t*), v, k);
}
int32_t VURO_ArPrevious(VURO_Object* a, void** v, int32_t* k) {
  return AR_CALL(kVURO_ArPrevious, int32_t (*)(VURO_Object*, void**, int32_t*), v, k);
}
int32_t VURO_ArClearAt(VURO_Object* a, int32_t i) {
  return AR_CALL(kVURO_ArClearAt, int32_t (*)(VURO_Object*, int32_t), i);
}
int32_t VURO_DiStringSymbolIndex(VURO_Object* a, const char* k) {
  return AR_CALL(kVURO_DiStringSymbolIndex, int32_t (*)(VURO_Object*, const char*), k);
}
int32_t VURO_DiSymbolIndex(VURO_Object* a, const void* k, int32_t kk) {
  return AR_CALL(kVURO_DiSymbolIndex, int32_t (*)(VURO_Object*, const void*, int32_t), k, kk);
}
const char* VURO_DiGetStringSymbol(VURO_Object* a, int32_t i) {
  return AR_CALL(kVURO_DiGetStringSymbol, const char* (*)(VURO_Object*, int32_t), i);
}
int32_t VURO_DiGetSymbol(VURO_Object* a, void** k, int32_t* kk, int32_t i) {
  return AR_CALL(kVURO_DiGetSymbol, int32_t (*)(VURO_Object*, void**, int32_t*, int32_t), k, kk, i);
}
int32_t VURO_DiPutStringKey(VURO_Object* a, const void* v, int32_t k, const char* key) {
  return AR_CALL(kVURO_DiPutStringKey, int32_t (*)(VURO_Object*, const void*, int32_t, const char*),
                 v, k, key);
}
int32_t VURO_DiPutIntStringKey(VURO_Object* a, int32_t v, const char* key) {
  return AR_CALL(kVURO_DiPutIntStringKey, int32_t (*)(VURO_Object*, int32_t, const char*), v, key);
}
int32_t VURO_DiPutDoubleStringKey(VURO_Object* a, double v, const char* key) {
  return AR_CALL(kVURO_DiPutDoubleStringKey, int32_t (*)(VURO_Object*, double, const char*), v, key);
}
int32_t VURO_DiGetStringKey(VURO_Object* a, void** v, int32_t* k, const char* key) {
  return AR_CALL(kVURO_DiGetStringKey, int32_t (*)(VURO_Object*, void**, int32_t*, const char*), v,
                 k, key);
}
int32_t VURO_DiPutKey(VURO_Object* a, const void* v, int32_t k, const void* key, int32_t kk) {
  return AR_CALL(kVURO_DiPutKey,
                 int32_t (*)(VURO_Object*, const void*, int32_t, const void*, int32_t), v, k, key,
                 kk);
}
int32_t VURO_DiGetKey(VURO_Object* a, void** v, int32_t* k, const void* key, int32_t kk) {
  return AR_CALL(kVURO_DiGetKey, int32_t (*)(VURO_Object*, void**, int32_t*, const void*, int32_t),
                 v, k, key, kk);
}
int32_t VURO_DiClearKey(VURO_Object* a, const void* key, int32_t kk) {
  return AR_CALL(kVURO_DiClearKey, int32_t (*)(VURO_Object*, const void*, int32_t), key, kk);
}
#undef AR_CALL
}
