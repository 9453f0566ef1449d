#include "vuro/typed_baseclass.h"

#include "vuro/stream_baseclass.h"

#include <reuse/reuse_hooks.h>

#include <cstring>
#include <string>

namespace {

VURO_Class* gArrayBase = nullptr;
VURO_Class* gArrayTyped = nullptr;
VURO_Class* gDictBase = nullptr;
VURO_Class* gDictTyped = nullptr;

const VURO_Method kArrayMethods[] = {
    {"SetSlotType", kVURO_AtSetSlotType, 1}, {"CheckSlotType", kVURO_AtCheckSlotType, 1},
    {"SetAccess", kVURO_AtSetAccess, 1},     {"GetAccess", kVURO_AtGetAccess, 1},
    {"SetLock", kVURO_AtSetLock, 0},         {nullptr, 0, 0},
};
const VURO_Method kDictMethods[] = {
    {"SetStringKeyType", kVURO_DtSetStringKeyType, 1},
    {"SetKeyType", kVURO_DtSetKeyType, 1},
    {"CheckStringKeyType", kVURO_DtCheckStringKeyType, 1},
    {"CheckKeyType", kVURO_DtCheckKeyType, 1},
    {"SetAccess", kVURO_DtSetAccess, 1},
    {"GetAccess", kVURO_DtGetAccess, 1},
    {"SetLock", kVURO_DtSetLock, 0},
    {nullptr, 0, 0},
};
const VURO_ClassInfo kArrayInfo = {"ArrayTyped", &gArrayBase, 0x03030100, 0x020301, 0, kArrayMethods};
const VURO_ClassInfo kDictInfo = {"DictTyped", &gDictBase, 0x04030100, 0x030301, 0, kDictMethods};
VURO_DEFINE_ANSWERS(TA, kArrayInfo)
VURO_DEFINE_ANSWERS(TD, kDictInfo)

bool IsDict(VURO_Object* o) { return o->ops == gDictTyped->ops || VURO_IsA(o, "DictTyped"); }
VURO_Class* Base(VURO_Object* o) { return IsDict(o) ? gDictBase : gArrayBase; }
VURO_TypedPart* Part(VURO_Object* o) {
  return IsDict(o) ? &reinterpret_cast<VURO_DictTyped*>(o)->typed
                   : &reinterpret_cast<VURO_ArrayTyped*>(o)->typed;
}
VURO_Cell* Cell(VURO_Object* o, int32_t i) {
  auto* a = reinterpret_cast<VURO_Array*>(o);
  return i >= 0 && i < a->allocated ? &a->cells[i] : nullptr;
}

template <typename F>
F BaseOp(VURO_Object* o, int slot) {
  return reinterpret_cast<F>(Base(o)->ops[slot]);
}

// 0 admitted, -10 admitted after conversion to a Double, -3 not admitted.
int32_t Admits(const char* spec, const void* value, int32_t kind) {
  if (kind < kVURO_Null || kind > kVURO_Boolean) return kVURO_WrongKind;
  if (kind != kVURO_Null && !value) return kVURO_WrongKind;
  bool converted = false;
  const char* p = spec ? spec : "";
  while (*p) {
    const char* end = std::strchr(p, ',');
    const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (n > 0 && n <= 63) {
      const std::string alt(p, n);
      auto starts = [&](const char* name) { return alt.rfind(name, 0) == 0; };
      switch (kind) {
        case kVURO_Null: if (starts("Null")) return 0; break;
        case kVURO_Integer:
          if (starts("Integer")) return 0;
          if (starts("Double")) converted = true;
          break;
        case kVURO_Double: if (starts("Double")) return 0; break;
        case kVURO_String:
        case kVURO_StringCopy: if (starts("String")) return 0; break;
        case kVURO_Object:
        case kVURO_ObjectCopy:
          if (starts("Object-") &&
              VURO_IsA(const_cast<VURO_Object*>(static_cast<const VURO_Object*>(value)), alt.c_str() + 7))
            return 0;
          break;
        case kVURO_Ptr:
        case kVURO_PtrCopy: if (starts("Pointer")) return 0; break;
        default: if (starts("Boolean")) return 0; break;
      }
    }
    p += n;
    if (*p == ',') ++p;
  }
  return converted ? kVURO_AsDouble : kVURO_WrongKind;
}

std::string Derived(VURO_Object* o, const void* value, int32_t kind) {
  if (kind != kVURO_Null && !value) return "";
  switch (kind) {
    case kVURO_Null: return "Null";
    case kVURO_Integer: return "Integer";
    case kVURO_Double: return "Double";
    case kVURO_String:
    case kVURO_StringCopy: return "String";
    case kVURO_Ptr:
    case kVURO_PtrCopy: return "Pointer";
    case kVURO_Boolean: return "Boolean";
    default: {
      auto* object = const_cast<VURO_Object*>(static_cast<const VURO_Object*>(value));
      if (IsDict(o)) {
        if (VURO_IsA(object, "Dict")) return "Object-Dict";
        if (VURO_IsA(object, "Array")) return "Object-Array";
        return "Object-DOVUDI";
      }
      char name[kVURO_TypeBuffer] = {};
      if (!VURO_IsOfType(object, name)) fatal_error_type2(0);
      return std::string("Object-") + name;
    }
  }
}

int32_t SetSpecAt(VURO_Object* o, const char* spec, int32_t index) {
  VURO_TypedPart* t = Part(o);
  if (!t->specs) return kVURO_NoMemory;
  if (t->lock) return kVURO_Refused;
  return VURO_ArPutStringCopyAt(t->specs, spec, index);
}

int32_t Check(VURO_Object* o, const void* value, int32_t kind, int32_t index) {
  VURO_TypedPart* t = Part(o);
  if (!t->specs) return kVURO_NoMemory;
  void* spec = nullptr;
  int32_t specKind = 0;
  const int32_t r = VURO_ArGetAt(t->specs, &spec, &specKind, index);
  std::string text;
  if (t->lock) {
    if (r != 0) return r;
    if (specKind == kVURO_Null) return 0;  // frozen without a specification: untyped
    text = static_cast<const char*>(spec);
  } else if (r == kVURO_NoElement || (r == 0 && specKind == kVURO_Null)) {
    text = Derived(o, value, kind);
    int32_t s;
    if (IsDict(o)) {
      void* key = nullptr;
      int32_t keyKind = 0;
      if (VURO_DiGetSymbol(o, &key, &keyKind, index) != 0) return kVURO_NoElement;
      s = VURO_DtSetKeyType(o, text.c_str(), key, keyKind);
    } else {
      s = VURO_AtSetSlotType(o, text.c_str(), index);
    }
    if (s != 0) return s;
  } else if (r != 0) {
    return r;
  } else {
    text = static_cast<const char*>(spec);
  }
  return Admits(text.c_str(), value, kind);
}

int32_t Resolve(VURO_Object* o, int32_t index) {
  const int32_t size = reinterpret_cast<VURO_Array*>(o)->size;
  if (index == -2) return size;
  if (index == -1) return size > 0 ? size - 1 : 0;
  return index;
}

int32_t TPutAt(VURO_Object* o, const void* value, int32_t kind, int32_t index) {
  const int32_t i = Resolve(o, index);
  if (i < 0) return kVURO_NoElement;
  const int32_t c = Check(o, value, kind, i);
  if (c != 0 && c != kVURO_AsDouble) return c;
  if (Part(o)->access == 1) return kVURO_Refused;
  using PutFn = int32_t (*)(VURO_Object*, const void*, int32_t, int32_t);
  if (c == kVURO_AsDouble) {
    const double d = *static_cast<const int32_t*>(value);
    return BaseOp<PutFn>(o, kVURO_ArPutAt)(o, &d, kVURO_Double, i);
  }
  VURO_Cell* cell = i < reinterpret_cast<VURO_Array*>(o)->size ? Cell(o, i) : nullptr;
  if (cell) {
    if (kind == kVURO_Null) {
      if (cell->kind == kVURO_ObjectCopy) {
        cell->kind = kVURO_Null;  // detached, kept for a later store of the same object
        return 0;
      }
      if (cell->kind == kVURO_Null) return 0;
    } else if (kind == kVURO_ObjectCopy && cell->kind == kVURO_Null && cell->value.p == value) {
      cell->kind = kVURO_ObjectCopy;
      return 0;
    }
    if (cell->kind == kVURO_Null && cell->value.p) {
      VURO_Destruct(static_cast<VURO_Object*>(cell->value.p));
      cell->value.p = nullptr;
    }
  }
  return BaseOp<PutFn>(o, kVURO_ArPutAt)(o, value, kind, i);
}

int32_t TGetAt(VURO_Object* o, void** value, int32_t* kind, int32_t index) {
  const int32_t r = BaseOp<int32_t (*)(VURO_Object*, void**, int32_t*, int32_t)>(o, kVURO_ArGetAt)(
      o, value, kind, index);
  if (r == 0 && kind && *kind == kVURO_Null && value) {
    VURO_Cell* cell = Cell(o, reinterpret_cast<VURO_Array*>(o)->current);
    *value = cell ? cell->value.p : nullptr;
  }
  return r;
}

void DestroyDetached(VURO_Object* o, int32_t i) {
  VURO_Cell* cell = Cell(o, i);
  if (cell && cell->kind == kVURO_Null && cell->value.p) {
    VURO_Destruct(static_cast<VURO_Object*>(cell->value.p));
    cell->value.p = nullptr;
  }
}

int32_t TClearAt(VURO_Object* o, int32_t index) {
  if (const int32_t r = VURO_ArSetIndex(o, index)) return r;
  const int32_t i = reinterpret_cast<VURO_Array*>(o)->current;
  DestroyDetached(o, i);
  if (VURO_TypedPart* t = Part(o); t->specs && i < reinterpret_cast<VURO_Array*>(t->specs)->size) {
    if (const int32_t r = VURO_ArClearAt(t->specs, i)) return r;
  }
  return BaseOp<int32_t (*)(VURO_Object*, int32_t)>(o, kVURO_ArClearAt)(o, i);
}

int32_t TInit(VURO_Object* o) {
  if (const int32_t r = BaseOp<int32_t (*)(VURO_Object*)>(o, kVURO_Init)(o)) return r;
  VURO_TypedPart* t = Part(o);
  t->specs = VURO_New(VURO_ArrayClass());
  t->lock = 0;
  t->access = 0;
  return t->specs ? 0 : kVURO_NoMemory;
}

void TClear(VURO_Object* o) {
  VURO_TypedPart* t = Part(o);
  VURO_Destruct(t->specs);
  t->specs = nullptr;
  const int32_t n = reinterpret_cast<VURO_Array*>(o)->allocated;
  for (int32_t i = 0; i < n; ++i) DestroyDetached(o, i);
  BaseOp<void (*)(VURO_Object*)>(o, kVURO_Clear)(o);
}

VURO_Object* TNewFromInst(VURO_Object*, VURO_Object* source) {
  VURO_Object* copy = VURO_New(IsDict(source) ? gDictTyped : gArrayTyped);
  if (!copy) return nullptr;
  VURO_TypedPart* from = Part(source);
  VURO_TypedPart* to = Part(copy);
  if (VURO_ArCopyInto(source, copy) != 0) {
    VURO_Destruct(copy);
    return nullptr;
  }
  VURO_Destruct(to->specs);
  to->specs = from->specs ? VURO_NewFromInst(from->specs, from->specs) : VURO_New(VURO_ArrayClass());
  if (!to->specs) {
    VURO_Destruct(copy);
    return nullptr;
  }
  return copy;
}

int32_t TSave(VURO_Object* o, VURO_Object* stream, int32_t mode) {
  VURO_TypedPart* t = Part(o);
  if (const int32_t r = VURO_SaveToStream(t->specs, stream, mode)) return r;
  if (const int32_t r = BaseOp<int32_t (*)(VURO_Object*, VURO_Object*, int32_t)>(
          o, kVURO_SaveToStream)(o, stream, mode))
    return r;
  VURO_StWriteByte(stream, t->lock);
  VURO_StWriteLong(stream, t->access);
  return VURO_StState(stream);
}

int32_t TLoad(VURO_Object* o, VURO_Object* stream, int32_t mode) {
  VURO_TypedPart* t = Part(o);
  if (const int32_t r = VURO_LoadFromStream(t->specs, stream, mode)) return r;
  // The values arrive with their specifications in place; the lock and access follow them.
  if (const int32_t r = BaseOp<int32_t (*)(VURO_Object*, VURO_Object*, int32_t)>(
          o, kVURO_LoadFromStream)(o, stream, mode))
    return r;
  t->lock = VURO_StReadByte(stream);
  t->access = VURO_StReadLong(stream);
  return VURO_StState(stream);
}

int32_t ASetSlotType(VURO_Object* o, const char* spec, int32_t index) { return SetSpecAt(o, spec, index); }
int32_t ACheckSlotType(VURO_Object* o, const void* v, int32_t k, int32_t index) { return Check(o, v, k, index); }
int32_t DSetKeyType(VURO_Object* o, const char* spec, const void* key, int32_t keyKind) {
  if (!Part(o)->specs) return kVURO_NoMemory;
  if (Part(o)->lock) return kVURO_Refused;
  const int32_t i = VURO_DiSymbolIndex(o, key, keyKind);
  if (i < 0) return kVURO_NoElement;
  return SetSpecAt(o, spec, i);
}
int32_t DSetStringKeyType(VURO_Object* o, const char* spec, const char* key) {
  return DSetKeyType(o, spec, key, kVURO_String);
}
int32_t DCheckKeyType(VURO_Object* o, const void* v, int32_t k, const void* key, int32_t keyKind) {
  if (!Part(o)->specs) return kVURO_NoMemory;
  const int32_t i = VURO_DiSymbolIndex(o, key, keyKind);
  if (i < 0) return kVURO_NoElement;
  return Check(o, v, k, i);
}
int32_t DCheckStringKeyType(VURO_Object* o, const void* v, int32_t k, const char* key) {
  return DCheckKeyType(o, v, k, key, kVURO_String);
}
int32_t SetAccess(VURO_Object* o, int32_t mode) {
  if (Part(o)->lock) return kVURO_Refused;
  Part(o)->access = mode;
  return 0;
}
int32_t GetAccess(VURO_Object* o) { return Part(o)->access; }
void SetLock(VURO_Object* o, int32_t lock) { Part(o)->lock = lock; }

void SetCommon(VURO_Class* cls) {
  VURO_SetSlot(cls, kVURO_Init, TInit);
  VURO_SetSlot(cls, kVURO_Clear, TClear);
  VURO_SetSlot(cls, kVURO_SaveToStream, TSave);
  VURO_SetSlot(cls, kVURO_LoadFromStream, TLoad);
  VURO_SetSlot(cls, kVURO_NewFromInst, TNewFromInst);
  VURO_SetSlot(cls, kVURO_ArPutAt, TPutAt);
  VURO_SetSlot(cls, kVURO_ArGetAt, TGetAt);
  VURO_SetSlot(cls, kVURO_ArClearAt, TClearAt);
}

const char* Indent(int n) {
  static const char kBlanks[] = "                                                          ";
  if (n < 0) n = 0;
  if (n > 57) n = 57;
  return kBlanks + (sizeof(kBlanks) - 1 - static_cast<size_t>(n));
}

int32_t PrintContainer(VURO_Object* c, int indent, FILE* out, bool dict);

int32_t PrintElement(const void* value, int32_t kind, int indent, FILE* out) {
  if (kind != kVURO_Object && kind != kVURO_ObjectCopy) {
    const int32_t r = VURO_PrintValue(value, kind, out);
    std::fputc('\n', out);
    return r;
  }
  auto* object = const_cast<VURO_Object*>(static_cast<const VURO_Object*>(value));
  if (!object) {
    std::fputs("**NULL**\n", out);
    return 0;
  }
  char name[kVURO_TypeBuffer] = {};
  if (!VURO_IsOfType(object, name)) return kVURO_WrongKind;
  std::fprintf(out, "%s\n", name);
  if (VURO_IsA(object, "Dict")) return PrintContainer(object, indent + 2, out, true);
  if (VURO_IsA(object, "Array")) return PrintContainer(object, indent + 2, out, false);
  return 0;
}

int32_t PrintContainer(VURO_Object* c, int indent, FILE* out, bool dict) {
  if (!out) out = stderr;
  if (!c) {
    std::fputs("**NULL**\n", out);
    return kVURO_WrongKind;
  }
  if (VURO_IsA(c, dict ? "DictTyped" : "ArrayTyped")) {
    const int32_t access = Part(c)->access;
    const char* text = access == 0 ? "Read/Write" : access == 1 ? (dict ? "ReadOnly" : "Read Only") : "Unknown";
    std::fprintf(out, "%s %s%s", Indent(indent), text, Part(c)->lock ? " Locked\n" : " NotLocked\n");
  }
  int32_t first = 0;
  VURO_ArSetIndex(c, 0);
  const int32_t size = reinterpret_cast<VURO_Array*>(c)->size;
  for (int32_t i = 0; i < size; ++i) {
    void* value = nullptr;
    int32_t kind = 0;
    const int32_t r = VURO_ArGetAt(c, &value, &kind, i);
    if (r != 0) {
      std::fprintf(out, "%s !!Error %d\n", Indent(indent), r);
      if (!first) first = r;
      continue;
    }
    if (dict) {
      void* key = nullptr;
      int32_t keyKind = 0;
      if (VURO_DiGetSymbol(c, &key, &keyKind, i) != 0 || keyKind == kVURO_Null) continue;
      std::fprintf(out, "%s [", Indent(indent));
      if (VURO_PrintValue(key, keyKind, out) != 0) {
        std::fputc('\n', out);
        continue;
      }
      std::fputs("] = ", out);
    } else {
      std::fprintf(out, "%s [%d] = ", Indent(indent), i);
    }
    const int32_t e = PrintElement(value, kind, indent, out);
    if (e && !first) first = e;
  }
  return first;
}

}  // namespace

extern "C" {

VURO_Class* VURO_ArrayTypedClass(void) {
  if (gArrayTyped) return gArrayTyped;
  gArrayBase = VURO_CheckBase(VURO_ArrayClass(), "Array", 0x020301, 0);
  if (!gArrayBase || !VURO_DictTypedClass()) return nullptr;
  VURO_Class* cls = VURO_NewClass(gArrayBase, sizeof(VURO_ArrayTyped),
                                  kVURO_ArrayTypedSlots * sizeof(VURO_Op));
  if (!cls) return nullptr;
  SetCommon(cls);
  VURO_SET_ANSWERS(cls, TA);
  VURO_SetSlot(cls, kVURO_AtSetSlotType, ASetSlotType);
  VURO_SetSlot(cls, kVURO_AtCheckSlotType, ACheckSlotType);
  VURO_SetSlot(cls, kVURO_AtSetAccess, SetAccess);
  VURO_SetSlot(cls, kVURO_AtGetAccess, GetAccess);
  VURO_SetSlot(cls, kVURO_AtSetLock, SetLock);
  gArrayTyped = cls;
  return gArrayTyped;
}

VURO_Class* VURO_DictTypedClass(void) {
  if (gDictTyped) return gDictTyped;
  gDictBase = VURO_CheckBase(VURO_DictClass(), "Dict", 0x030301, 0);
  if (!gDictBase) return nullptr;
  VURO_Class* cls =
      VURO_NewClass(gDictBase, sizeof(VURO_DictTyped), kVURO_DictTypedSlots * sizeof(VURO_Op));
  if (!cls) return nullptr;
  SetCommon(cls);
  VURO_SET_ANSWERS(cls, TD);
  VURO_SetSlot(cls, kVURO_DtSetStringKeyType, DSetStringKeyType);
  VURO_SetSlot(cls, kVURO_DtSetKeyType, DSetKeyType);
  VURO_SetSlot(cls, kVURO_DtCheckStringKeyType, DCheckStringKeyType);
  VURO_SetSlot(cls, kVURO_DtCheckKeyType, DCheckKeyType);
  VURO_SetSlot(cls, kVURO_DtSetAccess, SetAccess);
  VURO_SetSlot(cls, kVURO_DtGetAccess, GetAccess);
  VURO_SetSlot(cls, kVURO_DtSetLock, SetLock);
  gDictTyped = cls;
  return gDictTyped;
}

int32_t VURO_AtSetSlotType(VURO_Object* a, const char* spec, int32_t index) {
  return VURO_Slot<int32_t (*)(VURO_Object*, const char*, int32_t)>(a, kVURO_AtSetSlotType)(a, spec, index);
}
int32_t VURO_AtCheckSlotType(VURO_Object* a, const void* v, int32_t k, int32_t index) {
  return VURO_Slot<int32_t (*)(VURO_Object*, const void*, int32_t, int32_t)>(a, kVURO_AtCheckSlotType)(
      a, v, k, index);
}
int32_t VURO_DtSetStringKeyType(VURO_Object* d, const char* spec, const char* key) {
  return VURO_Slot<int32_t (*)(VURO_Object*, const char*, const char*)>(d, kVURO_DtSetStringKeyType)(
      d, spec, key);
}
int32_t VURO_DtSetKeyType(VURO_Object* d, const char* spec, const void* key, int32_t keyKind) {
  return VURO_Slot<int32_t (*)(VURO_Object*, const char*, const void*, int32_t)>(d, kVURO_DtSetKeyType)(
      d, spec, key, keyKind);
}
int32_t VURO_DtCheckStringKeyType(VURO_Object* d, const void* v, int32_t k, const char* key) {
  return VURO_Slot<int32_t (*)(VURO_Object*, const void*, int32_t, const char*)>(
      d, kVURO_DtCheckStringKeyType)(d, v, k, key);
}
int32_t VURO_TypedSetAccess(VURO_Object* c, int32_t mode) { return SetAccess(c, mode); }
int32_t VURO_TypedGetAccess(VURO_Object* c) { return GetAccess(c); }
void VURO_TypedSetLock(VURO_Object* c, int32_t lock) { SetLock(c, lock); }

int32_t VURO_PrintArray(VURO_Object* array, int indent, FILE* stream) {
  return PrintContainer(array, indent, stream, false);
}
int32_t VURO_PrintDict(VURO_Object* dict, int indent, FILE* stream) {
  return PrintContainer(dict, indent, stream, true);
}

int32_t VURO_PrintValue(const void* value, int32_t kind, FILE* out) {
  if (!out) out = stderr;
  if (kind < 0 || kind > kVURO_Boolean) {
    std::fputs("***???***", out);
    return 0;
  }
  if (kind != kVURO_Null && !value) {
    std::fputs("-Null-", out);
    return kVURO_WrongKind;
  }
  switch (kind) {
    case kVURO_Null: std::fputs("-Null-", out); break;
    case kVURO_Integer: std::fprintf(out, "-Integer- <%d>", *static_cast<const int32_t*>(value)); break;
    case kVURO_Double: std::fprintf(out, "-Double- <%f>", *static_cast<const double*>(value)); break;
    case kVURO_String: std::fprintf(out, "-String- <%s>", static_cast<const char*>(value)); break;
    case kVURO_StringCopy: std::fprintf(out, "-String- (owner) <%s>", static_cast<const char*>(value)); break;
    case kVURO_Object: std::fputs("-Object-DOVUDI-", out); break;
    case kVURO_ObjectCopy: std::fputs("-Object-DOVUDI- (owner)", out); break;
    case kVURO_Ptr: std::fprintf(out, "-Pointer- <%p>", value); break;
    case kVURO_PtrCopy: std::fprintf(out, "-Pointer- (owner) <%p>", value); break;
    default:
      std::fputs(*static_cast<const int32_t*>(value) ? "-Boolean- <true>" : "-Boolean- <false>", out);
  }
  return 0;
}
}
