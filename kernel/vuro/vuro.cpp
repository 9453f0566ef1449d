// The class system: the root class, class records, the class list, version checks, option
// tables and the creation of classes from modules.
#include "vuro/vuro.h"

#include <dlfcn.h>
#include <limits.h>
#include <reuse/reuse_env.h>
#include <reuse/reuse_hooks.h>
#include <reuse/reuse_zone.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "vuro/vuro_module.h"

namespace {

// The installed global objects; made on first use so that installing works during static
// initialisation too.
std::map<std::string, VURO_Object*>& Globals() {
  static std::map<std::string, VURO_Object*> globals;
  return globals;
}
std::mutex& GlobalsMutex() {
  static std::mutex mutex;
  return mutex;
}

struct ClassNode {
  VURO_Class* cls;
  ClassNode* next;
};

ZONE* gZone = nullptr;
// Blocks of the zone handed out and not given back: the sanitizers do not see inside the zone,
// so leak tests of objects count them here.
int64_t gLiveBlocks = 0;
ClassNode* gClasses = nullptr;
VURO_Class* gRoot = nullptr;
std::string gModuleFolder;

const VURO_Method kRootMethods[] = {
    {"New", kVURO_New, 1},
    {"Destruct", kVURO_Destruct, 1},
    {"CompileVersion", kVURO_CompileVersion, 1},
    {"HasMethod", kVURO_HasMethod, 1},
    {"IsOfType", kVURO_IsOfType, 1},
    {"NewFromStream", kVURO_NewFromStream, 1},
    {"SaveToStream", kVURO_SaveToStream, 1},
    {"LoadFromStream", kVURO_LoadFromStream, 1},
    {"NewFromInst", kVURO_NewFromInst, 1},
    {"IsEqual", kVURO_IsEqual, 1},
    {nullptr, 0, 0},
};

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '$' || c == '_'; }

// 1 when asked names entry (see VURO_OptLookup).
bool NameMatches(const char* entry, const char* asked) {
  bool abbreviable = false;
  for (;;) {
    if (*entry == '*') {
      abbreviable = true;
      ++entry;
      continue;
    }
    const bool askedEnds = !IsNameChar(*asked);
    const bool entryEnds = !IsNameChar(*entry);
    if (askedEnds) return entryEnds || abbreviable;
    if (entryEnds) return false;
    if (std::tolower(static_cast<unsigned char>(*asked)) != std::tolower(static_cast<unsigned char>(*entry)))
      return false;
    ++asked;
    ++entry;
  }
}

bool PushClass(VURO_Class* cls) {
  auto* node = static_cast<ClassNode*>(VURO_Alloc(sizeof(ClassNode)));
  if (!node) return false;
  node->cls = cls;
  node->next = gClasses;
  gClasses = node;
  return true;
}

// The folder holding the code of this framework.
std::string OwnFolder() { return !gModuleFolder.empty() ? gModuleFolder : std::string(KRN_own_folder()); }

// The module's handle when path is a full path of a file directly inside the framework's own
// folder; null otherwise (a bare name would be searched along the loader's path, which an
// outside party can steer).
void* OpenModule(const char* path) { return KRN_open_module_in_folder(path, OwnFolder().c_str()); }

}  // namespace

namespace {

std::string gOwnFolder;

}  // namespace

const char* KRN_own_folder() {
  if (gOwnFolder.empty()) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&KRN_own_folder), &info) != 0 && info.dli_fname != nullptr) {
      char resolved[PATH_MAX];
      if (realpath(info.dli_fname, resolved) != nullptr) {
        const std::string path(resolved);
        const std::size_t slash = path.rfind('/');
        if (slash != std::string::npos) gOwnFolder = path.substr(0, slash);
      }
    }
  }
  return gOwnFolder.c_str();
}

void* KRN_open_module_in_folder(const char* path, const char* folder) {
  if (path == nullptr || path[0] != '/') return nullptr;
  if (folder == nullptr) folder = KRN_own_folder();
  if (folder == nullptr || folder[0] == '\0') return nullptr;
  char resolved[PATH_MAX];
  char folderResolved[PATH_MAX];
  if (realpath(path, resolved) == nullptr || realpath(folder, folderResolved) == nullptr) return nullptr;
  const std::string file(resolved);
  const std::size_t slash = file.rfind('/');
  if (slash == std::string::npos || file.compare(0, slash, folderResolved) != 0 || std::strlen(folderResolved) != slash)
    return nullptr;
  struct stat st {};
  if (stat(resolved, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  return dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
}

extern "C" {

void* VURO_Alloc(size_t bytes) {
  if (!gZone) gZone = zone_new(0, 0);
  if (!gZone || bytes == 0) return nullptr;
  void* block = zone_alloc(gZone, bytes);
  if (block) {
    std::memset(block, 0, bytes);
    ++gLiveBlocks;
  }
  return block;
}

void VURO_Free(void* block, size_t bytes) {
  if (!block) return;
  if (zone_release(gZone, block, bytes) != 0) fatal_error_type1(0);
  --gLiveBlocks;
}

int64_t VURO_LiveBlocks(void) { return gLiveBlocks; }

void VURO_SetModuleFolder(const char* folder) { gModuleFolder = folder ? folder : ""; }

const void* VURO_OptLookup(const char* name, const void* table, size_t entrySize) {
  if (!name || !table) return nullptr;
  if (*name && !IsNameChar(*name)) ++name;
  for (auto* entry = static_cast<const char*>(table);; entry += entrySize) {
    const char* entryName = *reinterpret_cast<const char* const*>(entry);
    if (!entryName) return nullptr;
    if (NameMatches(entryName, name)) return entry;
  }
}

VURO_Class* VURO_RootClass(void) {
  if (gRoot) return gRoot;
  if (!gZone) gZone = zone_new(0, 0);
  if (!gZone) return nullptr;
  auto* root = static_cast<VURO_Class*>(VURO_Alloc(sizeof(VURO_Object)));
  auto* ops = static_cast<VURO_Op*>(VURO_Alloc(kVURO_RootSlots * sizeof(VURO_Op)));
  if (!root || !ops) {
    VURO_Free(root, sizeof(VURO_Object));
    VURO_Free(ops, kVURO_RootSlots * sizeof(VURO_Op));
    return nullptr;
  }
  root->instanceSize = sizeof(VURO_Object);
  root->tableSize = kVURO_RootSlots * sizeof(VURO_Op);
  root->ops = ops;
  VURO_SetSlot(root, kVURO_New, VURO_RootNew);
  VURO_SetSlot(root, kVURO_Init, VURO_RootInit);
  VURO_SetSlot(root, kVURO_Destruct, VURO_RootDestruct);
  VURO_SetSlot(root, kVURO_Clear, VURO_RootClear);
  VURO_SetSlot(root, kVURO_CompileVersion, VURO_RootCompileVersion);
  VURO_SetSlot(root, kVURO_HasMethod, VURO_RootHasMethod);
  VURO_SetSlot(root, kVURO_IsOfType, VURO_RootIsOfType);
  VURO_SetSlot(root, kVURO_NewFromStream, VURO_RootNewFromStream);
  VURO_SetSlot(root, kVURO_SaveToStream, VURO_RootSaveToStream);
  VURO_SetSlot(root, kVURO_LoadFromStream, VURO_RootLoadFromStream);
  VURO_SetSlot(root, kVURO_NewFromInst, VURO_RootNewFromInst);
  VURO_SetSlot(root, kVURO_IsEqual, VURO_RootIsEqual);
  if (!PushClass(root)) {
    VURO_Free(root, sizeof(VURO_Object));
    VURO_Free(ops, kVURO_RootSlots * sizeof(VURO_Op));
    return nullptr;
  }
  gRoot = root;
  return gRoot;
}

VURO_Class* VURO_NewClass(VURO_Class* base, int32_t instanceSize, int32_t tableSize) {
  if (base && (instanceSize < base->instanceSize || tableSize < base->tableSize)) fatal_error_type1(0);
  if (instanceSize < static_cast<int32_t>(sizeof(VURO_Object)) || tableSize <= 0) return nullptr;
  auto* cls = static_cast<VURO_Class*>(VURO_Alloc(static_cast<size_t>(instanceSize)));
  auto* ops = static_cast<VURO_Op*>(VURO_Alloc(static_cast<size_t>(tableSize)));
  if (!cls || !ops || !PushClass(cls)) {
    VURO_Free(cls, static_cast<size_t>(instanceSize));
    VURO_Free(ops, static_cast<size_t>(tableSize));
    return nullptr;
  }
  if (base) {
    std::memcpy(ops, base->ops, static_cast<size_t>(base->tableSize));
    std::memcpy(cls, base, static_cast<size_t>(base->instanceSize));
  }
  cls->instanceSize = instanceSize;
  cls->tableSize = tableSize;
  cls->ops = ops;
  return cls;
}

VURO_Class* VURO_CheckBase(VURO_Class* base, const char* baseName, uint32_t revision, uint32_t minLevel) {
  if (!base) return nullptr;
  if (!VURO_VersionFits(VURO_CompileVersion(base, baseName), revision, minLevel)) return nullptr;
  return base;
}

VURO_Class* VURO_FindClass(const char* name) {
  if (!name) return nullptr;
  // The list holds the newest class first. A class made on a base without a type of its own
  // answers its base's name: the class of the name is the one that introduced it, the oldest.
  VURO_Class* found = nullptr;
  for (ClassNode* node = gClasses; node; node = node->next) {
    char buffer[kVURO_TypeBuffer] = {};
    if (VURO_IsOfType(node->cls, buffer) && std::strcmp(buffer, name) == 0) found = node->cls;
  }
  return found;
}

VURO_Object* VURO_CreateByName(const char* className, const char* interfaceName, uint32_t revision, uint32_t minLevel) {
  if (!className || std::strlen(className) + std::strlen("_CLASS") > kVURO_NameMax) return nullptr;
  const char* moduleValue = QX_GetEnv(className);
  if (!moduleValue) return nullptr;
  const std::string module(moduleValue);
  std::string symbol;
  const std::string classVariable = std::string(className) + "_CLASS";
  if (const char* given = QX_GetEnv(classVariable.c_str())) {
    symbol = given;
  } else {
    const size_t slash = module.rfind('/');
    symbol = module.substr(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = symbol.rfind('.');
    if (dot != std::string::npos && dot > 0) symbol.resize(dot);
    const size_t at = symbol.find("class");
    if (at != std::string::npos) symbol = symbol.substr(0, at) + "_baseclass";
  }
  if (symbol.empty() || symbol.size() + std::strlen("_init") > kVURO_NameMax) return nullptr;
  void* handle = OpenModule(module.c_str());
  if (!handle) return nullptr;
  void* init = dlsym(handle, (symbol + "_init").c_str());
  void* named = dlsym(handle, symbol.c_str());
  if (!init || !named) return nullptr;
  auto* cls = reinterpret_cast<VURO_Class* (*)(void)>(init)();
  if (!cls) return nullptr;
  VURO_Object* object = VURO_New(cls);
  if (!object) return nullptr;
  if (!VURO_IsA(object, interfaceName) ||
      !VURO_VersionFits(VURO_CompileVersion(object, interfaceName), revision, minLevel)) {
    VURO_Destruct(object);
    return nullptr;
  }
  return object;
}

VURO_Object* VURO_SetGlobalObject(const char* name, VURO_Object* object) {
  if (!name) return nullptr;
  const std::lock_guard<std::mutex> lock(GlobalsMutex());
  auto& globals = Globals();
  VURO_Object* previous = nullptr;
  const auto found = globals.find(name);
  if (found != globals.end()) {
    previous = found->second;
    globals.erase(found);
  }
  if (object) globals.emplace(name, object);
  return previous;
}

VURO_Object* VURO_GetGlobalObject(const char* name, const char* className, uint32_t interfaceVersion,
                                  uint32_t minLevel) {
  if (!name || !className) return nullptr;
  const std::lock_guard<std::mutex> lock(GlobalsMutex());
  auto& globals = Globals();
  auto found = globals.find(name);
  if (found == globals.end()) {
    VURO_Object* made = VURO_CreateByName(name, className, interfaceVersion, minLevel);
    if (!made) return nullptr;
    found = globals.emplace(name, made).first;
  }
  VURO_Object* object = found->second;
  if (!VURO_IsA(object, className) ||
      !VURO_VersionFits(VURO_CompileVersion(object, className), interfaceVersion, minLevel))
    return nullptr;
  return object;
}

int VURO_SetTypedField(const char* /*owner*/, const VURO_Option* table, void* base, const char* name, const void* value,
                       int32_t kind) {
  const auto* entry = static_cast<const VURO_Option*>(VURO_OptLookup(name, table, sizeof(VURO_Option)));
  if (!entry) return 1;
  const int32_t want = entry->kind;
  int32_t intValue = 0;
  double doubleValue = 0;
  const void* pointer = nullptr;
  bool copied = false;
  if (kind == want) {
    if (want == kVURO_Integer || want == kVURO_Boolean) {
      intValue = value ? *static_cast<const int32_t*>(value) : 0;
      if (want == kVURO_Boolean) intValue = intValue != 0;
    } else if (want == kVURO_Double) {
      doubleValue = value ? *static_cast<const double*>(value) : 0.0;
    } else {
      pointer = value;
    }
  } else if (kind == kVURO_Null) {
    if (want < kVURO_String || want > kVURO_PtrCopy) return 4;
    if (want == kVURO_PtrCopy) return 4;  // a copy needs a source
    pointer = nullptr;
  } else if (kind == kVURO_Integer && want == kVURO_Double) {
    doubleValue = *static_cast<const int32_t*>(value);
  } else if (kind == kVURO_Integer && want == kVURO_Boolean) {
    intValue = *static_cast<const int32_t*>(value) != 0;
  } else if (kind == kVURO_Object && want == kVURO_ObjectCopy) {
    auto* object = const_cast<VURO_Object*>(static_cast<const VURO_Object*>(value));
    if (object) {
      pointer = VURO_NewFromInst(object, object);
      if (!pointer) return 4;
      copied = true;
    }
  } else {
    return 4;
  }
  (void)copied;
  char* field = static_cast<char*>(base) + entry->position;
  switch (want) {
    case kVURO_Integer: {
      const auto lower = static_cast<int32_t>(entry->lower);
      const auto upper = static_cast<int32_t>(entry->upper);
      if (lower != upper && (intValue < lower || intValue > upper)) return 3;
      if (entry->length != 4) fatal_error_type1(0);
      std::memcpy(field, &intValue, 4);
      return 0;
    }
    case kVURO_Double:
      if (entry->lower != entry->upper && (doubleValue < entry->lower || doubleValue > entry->upper)) return 3;
      std::memcpy(field, &doubleValue, sizeof(double));
      return 0;
    case kVURO_String:
    case kVURO_Object:
    case kVURO_Ptr:
      std::memcpy(field, &pointer, sizeof(pointer));
      return 0;
    case kVURO_StringCopy: {
      if (!pointer) return 0;
      const auto* text = static_cast<const char*>(pointer);
      const auto limit = static_cast<size_t>(entry->upper < 0 ? 0 : entry->upper);
      const size_t length = std::strlen(text);
      if (length > limit) {
        std::memcpy(field, text, limit);
        field[limit] = '\0';
        return 2;
      }
      std::memcpy(field, text, length + 1);
      return 0;
    }
    case kVURO_ObjectCopy: {
      VURO_Object* held = nullptr;
      std::memcpy(&held, field, sizeof(held));
      if (held && held != pointer) VURO_Destruct(held);
      std::memcpy(field, &pointer, sizeof(pointer));
      return 0;
    }
    case kVURO_PtrCopy:
      if (entry->length > 0) std::memcpy(field, pointer, static_cast<size_t>(entry->length));
      return 0;
    case kVURO_Boolean:
      if (entry->length != 4) fatal_error_type1(0);
      std::memcpy(field, &intValue, 4);
      return 0;
    default:
      fatal_error_type2(0);
  }
}

int VURO_VersionFits(uint32_t version, uint32_t revision, uint32_t minLevel) {
  return version != 0 && (version >> 8) == revision && (version & 0xFF) >= minLevel;
}

uint32_t VURO_OwnVersion(VURO_Class* base, uint32_t own, uint32_t revision, uint32_t level) {
  if (!base) return 0;
  const uint32_t baseVersion = VURO_CompileVersion(base, nullptr);
  return (baseVersion >> 8) == revision && (baseVersion & 0xFF) == level ? own : 0;
}

// Root operations.
VURO_Object* VURO_RootNew(VURO_Class* cls) {
  if (!cls) return nullptr;
  auto* object = static_cast<VURO_Object*>(VURO_Alloc(static_cast<size_t>(cls->instanceSize)));
  if (!object) return nullptr;
  std::memcpy(object, cls, static_cast<size_t>(cls->instanceSize));
  if (VURO_Slot<int32_t (*)(VURO_Object*)>(object, kVURO_Init)(object) != 0) {
    VURO_Destruct(object);
    return nullptr;
  }
  return object;
}
int32_t VURO_RootInit(VURO_Object*) { return 0; }
void VURO_RootDestruct(VURO_Object* self) {
  VURO_Slot<void (*)(VURO_Object*)>(self, kVURO_Clear)(self);
  VURO_Free(self, static_cast<size_t>(self->instanceSize));
}
void VURO_RootClear(VURO_Object*) {}
uint32_t VURO_RootCompileVersion(VURO_Object*, const char* name) {
  return !name || std::strcmp(name, "DOVUDI") == 0 ? kVURO_RootVersion : 0;
}
VURO_Op VURO_RootHasMethod(VURO_Object* self, const char* name) {
  const auto* entry = static_cast<const VURO_Method*>(VURO_OptLookup(name, kRootMethods, sizeof(VURO_Method)));
  return entry && entry->flag ? self->ops[entry->slot] : nullptr;
}
int32_t VURO_RootIsOfType(VURO_Object*, char* buffer) {
  if (!buffer) return 0;
  if (!buffer[0]) {
    std::strcpy(buffer, "DOVUDI");
    return 1;
  }
  return std::strcmp(buffer, "DOVUDI") == 0;
}
VURO_Object* VURO_RootNewFromStream(VURO_Class* cls, VURO_Object* stream, int32_t mode) {
  VURO_Object* object = VURO_New(cls);
  if (!object) return nullptr;
  if (VURO_LoadFromStream(object, stream, mode) != 0) {
    VURO_Destruct(object);
    return nullptr;
  }
  return object;
}
int32_t VURO_RootSaveToStream(VURO_Object*, VURO_Object*, int32_t) { return kVURO_NotAvailable; }
int32_t VURO_RootLoadFromStream(VURO_Object*, VURO_Object*, int32_t) { return kVURO_NotAvailable; }
VURO_Object* VURO_RootNewFromInst(VURO_Object*, VURO_Object*) { return nullptr; }
int32_t VURO_RootIsEqual(VURO_Object* self, VURO_Object* other) { return self == other; }

// Calls through the table.
VURO_Object* VURO_New(VURO_Class* cls) {
  return cls ? VURO_Slot<VURO_Object* (*)(VURO_Class*)>(cls, kVURO_New)(cls) : nullptr;
}
void VURO_Destruct(VURO_Object* self) {
  if (self) VURO_Slot<void (*)(VURO_Object*)>(self, kVURO_Destruct)(self);
}
uint32_t VURO_CompileVersion(VURO_Object* self, const char* name) {
  return VURO_Slot<uint32_t (*)(VURO_Object*, const char*)>(self, kVURO_CompileVersion)(self, name);
}
VURO_Op VURO_HasMethod(VURO_Object* self, const char* name) {
  return VURO_Slot<VURO_Op (*)(VURO_Object*, const char*)>(self, kVURO_HasMethod)(self, name);
}
int32_t VURO_IsOfType(VURO_Object* self, char* buffer) {
  return VURO_Slot<int32_t (*)(VURO_Object*, char*)>(self, kVURO_IsOfType)(self, buffer);
}
int32_t VURO_IsA(VURO_Object* self, const char* typeName) {
  if (!self || !typeName || !typeName[0] || std::strlen(typeName) >= kVURO_TypeBuffer) return 0;
  char buffer[kVURO_TypeBuffer];
  std::strcpy(buffer, typeName);
  return VURO_IsOfType(self, buffer);
}
VURO_Object* VURO_NewFromStream(VURO_Class* cls, VURO_Object* stream, int32_t mode) {
  return VURO_Slot<VURO_Object* (*)(VURO_Class*, VURO_Object*, int32_t)>(cls, kVURO_NewFromStream)(cls, stream, mode);
}
int32_t VURO_SaveToStream(VURO_Object* self, VURO_Object* stream, int32_t mode) {
  return VURO_Slot<int32_t (*)(VURO_Object*, VURO_Object*, int32_t)>(self, kVURO_SaveToStream)(self, stream, mode);
}
int32_t VURO_LoadFromStream(VURO_Object* self, VURO_Object* stream, int32_t mode) {
  return VURO_Slot<int32_t (*)(VURO_Object*, VURO_Object*, int32_t)>(self, kVURO_LoadFromStream)(self, stream, mode);
}
VURO_Object* VURO_NewFromInst(VURO_Object* prototype, VURO_Object* source) {
  return VURO_Slot<VURO_Object* (*)(VURO_Object*, VURO_Object*)>(prototype, kVURO_NewFromInst)(prototype, source);
}
int32_t VURO_IsEqual(VURO_Object* self, VURO_Object* other) {
  return VURO_Slot<int32_t (*)(VURO_Object*, VURO_Object*)>(self, kVURO_IsEqual)(self, other);
}

}  // extern "C"

uint32_t VURO_InfoCompileVersion(const VURO_ClassInfo& info, VURO_Object*, const char* name) {
  if (!name || std::strcmp(name, info.name) == 0)
    return VURO_OwnVersion(*info.base, info.own, info.baseRevision, info.baseLevel);
  return *info.base ? VURO_CompileVersion(*info.base, name) : 0;
}

VURO_Op VURO_InfoHasMethod(const VURO_ClassInfo& info, VURO_Object* self, const char* name) {
  if (info.methods) {
    const auto* entry = static_cast<const VURO_Method*>(VURO_OptLookup(name, info.methods, sizeof(VURO_Method)));
    if (entry && entry->flag == 1) return self->ops[entry->slot];
  }
  // The base's HasMethod answers with slots of this object's own table.
  return *info.base ? VURO_Slot<VURO_Op (*)(VURO_Object*, const char*)>(*info.base, kVURO_HasMethod)(self, name)
                    : nullptr;
}

int32_t VURO_InfoIsOfType(const VURO_ClassInfo& info, VURO_Object* self, char* buffer) {
  if (!buffer) return 0;
  if (!buffer[0]) {
    std::strcpy(buffer, info.name);
    return 1;
  }
  if (std::strcmp(buffer, info.name) == 0) return 1;
  return *info.base ? VURO_Slot<int32_t (*)(VURO_Object*, char*)>(*info.base, kVURO_IsOfType)(self, buffer) : 0;
}
