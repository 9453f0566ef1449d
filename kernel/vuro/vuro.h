// VURO: the kernel's object framework of plain records and operation tables. A class is a
// prototype instance (its class record) holding the instance size, the table size and the
// operation table; an object is a copy of its class record followed by its own fields. Derived
// classes copy their base's table and replace or append entries, so every operation keeps its
// slot in all descendants. Operations answer 0 for success and a negative code otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef void (*VURO_Op)(void);

// Header of every class record and every object.
struct VURO_Object {
  int32_t instanceSize;
  int32_t tableSize;
  VURO_Op* ops;
};
typedef VURO_Object VURO_Class;

// Value kinds shared by option tables, arrays and dictionaries.
enum VURO_Kind : int32_t {
  kVURO_Null = 0,
  kVURO_Integer = 1,
  kVURO_Double = 2,
  kVURO_String = 3,
  kVURO_StringCopy = 4,
  kVURO_Object = 5,
  kVURO_ObjectCopy = 6,
  kVURO_Ptr = 7,
  kVURO_PtrCopy = 8,
  kVURO_Boolean = 9,
};

// Result codes, one meaning throughout.
enum : int32_t {
  kVURO_Ok = 0,
  kVURO_NotServed = -2,
  kVURO_WrongKind = -3,
  kVURO_Refused = -4,
  kVURO_NoMemory = -5,
  kVURO_NoElement = -6,
  kVURO_BadVersion = -7,
  kVURO_NoListen = -8,
  kVURO_AsDouble = -10,
  kVURO_NotAvailable = -11,
};

// Slots of the root class "DOVUDI".
enum : int {
  kVURO_New = 0,
  kVURO_Init,
  kVURO_Destruct,
  kVURO_Clear,
  kVURO_CompileVersion,
  kVURO_HasMethod,
  kVURO_IsOfType,
  kVURO_NewFromStream,
  kVURO_SaveToStream,
  kVURO_LoadFromStream,
  kVURO_NewFromInst,
  kVURO_IsEqual,
  kVURO_RootSlots
};

constexpr uint32_t kVURO_RootVersion = 0x00000203;
// Class names (and their suffixed forms) are at most this many characters.
constexpr int kVURO_NameMax = 127;
// Callers of IsOfType with an empty buffer provide at least this many bytes.
constexpr int kVURO_TypeBuffer = 256;

// Entry of a method table; a null name ends the table. Flag 1: answered by HasMethod.
struct VURO_Method {
  const char* name;
  int32_t slot;
  int32_t flag;
};

// Entry of an option table; a null name ends the table. A "*" in the name marks the shortest
// accepted abbreviation. Equal bounds of Integer and Double options mean unbounded; the upper
// bound of a StringCopy option is the largest number of characters kept.
struct VURO_Option {
  const char* name;
  uint8_t kind;
  uint8_t spare;
  uint16_t position;
  int16_t length;
  int16_t spare2;
  float lower;
  float upper;
};

VURO_Class* VURO_RootClass(void);
VURO_Class* VURO_NewClass(VURO_Class* base, int32_t instanceSize, int32_t tableSize);
// The registered class of a type name (the one that introduced it when derived classes answer
// the same name), or null.
VURO_Class* VURO_FindClass(const char* name);
// Creates the object of the module named by the environment variable of the class name. The
// module is loaded only when the variable holds a full path; see vuro.cpp.
VURO_Object* VURO_CreateByName(const char* className, const char* interfaceName, uint32_t revision, uint32_t minLevel);
// The process's installed global objects, by name. Installing replaces the object of that name
// (null removes it) and answers the one it replaced; the caller keeps owning both.
VURO_Object* VURO_SetGlobalObject(const char* name, VURO_Object* object);
// The installed global object of that name when it is of class className at an interface
// version that answers interfaceVersion (upper 24 bits) at level minLevel (low byte); with none
// installed, the object of the module the environment variable of that name names
// (VURO_CreateByName) is made and installed. Null when there is none or it does not fit.
VURO_Object* VURO_GetGlobalObject(const char* name, const char* className, uint32_t interfaceVersion,
                                  uint32_t minLevel);
// 0 stored, 1 no such option, 2 text cut to the bound, 3 out of bounds, 4 kind does not fit.
int VURO_SetTypedField(const char* owner, const VURO_Option* table, void* base, const char* name, const void* value,
                       int32_t kind);

// Looks a name up in a table of entries of entrySize bytes, each beginning with its name (a
// null name ends the table); the entry or null. Letters compare without regard to case, a name
// ends at the first character that is not a letter, a digit, "$" or "_", one leading such
// character of the asked name is skipped, and a "*" in an entry's name marks where
// abbreviations may stop.
const void* VURO_OptLookup(const char* name, const void* table, size_t entrySize);
// The keyword matcher under the name the option tables of the C libraries use.
inline const void* opt_lookup(const char* name, const void* table, size_t entrySize) {
  return VURO_OptLookup(name, table, entrySize);
}
// The same matcher under the name the option and header-field tables of the CT/LP code use.
inline const void* keyword_match(const char* name, const void* table, size_t entrySize) {
  return VURO_OptLookup(name, table, entrySize);
}

// Memory of objects and of the framework's own buffers (the process-wide zone).
void* VURO_Alloc(size_t bytes);
void VURO_Free(void* block, size_t bytes);
// The number of blocks allocated and not yet freed (leak tests: the zone's blocks are out of the
// sanitizers' sight).
int64_t VURO_LiveBlocks(void);

// The root operations, for derived classes that call "the base".
VURO_Object* VURO_RootNew(VURO_Class* cls);
int32_t VURO_RootInit(VURO_Object* self);
void VURO_RootDestruct(VURO_Object* self);
void VURO_RootClear(VURO_Object* self);
uint32_t VURO_RootCompileVersion(VURO_Object* self, const char* interfaceName);
VURO_Op VURO_RootHasMethod(VURO_Object* self, const char* name);
int32_t VURO_RootIsOfType(VURO_Object* self, char* buffer);
VURO_Object* VURO_RootNewFromStream(VURO_Class* cls, VURO_Object* stream, int32_t mode);
int32_t VURO_RootSaveToStream(VURO_Object* self, VURO_Object* stream, int32_t mode);
int32_t VURO_RootLoadFromStream(VURO_Object* self, VURO_Object* stream, int32_t mode);
VURO_Object* VURO_RootNewFromInst(VURO_Object* prototype, VURO_Object* source);
int32_t VURO_RootIsEqual(VURO_Object* self, VURO_Object* other);

// Calls through an object's table.
VURO_Object* VURO_New(VURO_Class* cls);
void VURO_Destruct(VURO_Object* self);
uint32_t VURO_CompileVersion(VURO_Object* self, const char* interfaceName);
VURO_Op VURO_HasMethod(VURO_Object* self, const char* name);
int32_t VURO_IsOfType(VURO_Object* self, char* buffer);
int32_t VURO_IsA(VURO_Object* self, const char* typeName);
VURO_Object* VURO_NewFromStream(VURO_Class* cls, VURO_Object* stream, int32_t mode);
int32_t VURO_SaveToStream(VURO_Object* self, VURO_Object* stream, int32_t mode);
int32_t VURO_LoadFromStream(VURO_Object* self, VURO_Object* stream, int32_t mode);
VURO_Object* VURO_NewFromInst(VURO_Object* prototype, VURO_Object* source);
int32_t VURO_IsEqual(VURO_Object* self, VURO_Object* other);

// 1 when version answers revision (upper 24 bits) at least at level (low byte).
int VURO_VersionFits(uint32_t version, uint32_t revision, uint32_t minLevel);
// The version a class's own CompileVersion gives: own when the base reports exactly
// revision and level, else 0.
uint32_t VURO_OwnVersion(VURO_Class* base, uint32_t own, uint32_t revision, uint32_t level);
// A getter's check of its base: the base record when its CompileVersion for baseName fits
// revision and level, else null.
VURO_Class* VURO_CheckBase(VURO_Class* base, const char* baseName, uint32_t revision, uint32_t minLevel);
// The folder a module named by DOVUDI_GBL_CONTROLLER (or another class variable) must lie
// in: the folder of the program or library holding the framework. Tests may name another.
void VURO_SetModuleFolder(const char* folder);
}

// Typed access to a table slot.
template <typename F>
inline F VURO_Slot(const VURO_Object* object, int slot) {
  return reinterpret_cast<F>(object->ops[slot]);
}
template <typename F>
inline void VURO_SetSlot(VURO_Class* cls, int slot, F function) {
  cls->ops[slot] = reinterpret_cast<VURO_Op>(function);
}

// The helpers of a class that answers for its own name in CompileVersion, HasMethod and
// IsOfType and passes other names to its base.
struct VURO_ClassInfo {
  const char* name;
  VURO_Class** base;  // the base's class record, set by the getter
  uint32_t own;
  uint32_t baseRevision;
  uint32_t baseLevel;
  const VURO_Method* methods;  // null: none
};
uint32_t VURO_InfoCompileVersion(const VURO_ClassInfo& info, VURO_Object* self, const char* interfaceName);
VURO_Op VURO_InfoHasMethod(const VURO_ClassInfo& info, VURO_Object* self, const char* name);
int32_t VURO_InfoIsOfType(const VURO_ClassInfo& info, VURO_Object* self, char* buffer);

// Defines the three answering operations of a class from its VURO_ClassInfo.
#define VURO_DEFINE_ANSWERS(prefix, info)                                       \
  static uint32_t prefix##CompileVersion(VURO_Object* self, const char* name) { \
    return VURO_InfoCompileVersion(info, self, name);                           \
  }                                                                             \
  static VURO_Op prefix##HasMethod(VURO_Object* self, const char* name) {       \
    return VURO_InfoHasMethod(info, self, name);                                \
  }                                                                             \
  static int32_t prefix##IsOfType(VURO_Object* self, char* buffer) { return VURO_InfoIsOfType(info, self, buffer); }
#define VURO_SET_ANSWERS(cls, prefix)                              \
  VURO_SetSlot(cls, kVURO_CompileVersion, prefix##CompileVersion); \
  VURO_SetSlot(cls, kVURO_HasMethod, prefix##HasMethod);           \
  VURO_SetSlot(cls, kVURO_IsOfType, prefix##IsOfType)
