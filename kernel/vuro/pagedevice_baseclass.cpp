#include "vuro/pagedevice_baseclass.h"

#include <reuse/reuse_hooks.h>

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

VURO_Class* gBase = nullptr;
VURO_Class* gClass = nullptr;
VURO_Class* gPipeBase = nullptr;
VURO_Class* gPipe = nullptr;
const VURO_ClassInfo kInfo = {"PageDevice", &gBase, 0x03050102, 0x020301, 2, nullptr};
const VURO_ClassInfo kPipeInfo = {"PageDevicePipe", &gPipeBase, 0x04070100, 0x030501, 2, nullptr};
VURO_DEFINE_ANSWERS(P, kInfo)
VURO_DEFINE_ANSWERS(Q, kPipeInfo)

const VURO_Option kPipeOptions[] = {
    {"CONSUMER", kVURO_Object, 0, 0, 8, 0, 0, 0},
    {nullptr, 0, 0, 0, 0, 0, 0, 0},
};

VURO_PageDevice* Pd(VURO_Object* o) { return reinterpret_cast<VURO_PageDevice*>(o); }

bool Counts(int32_t r) { return r != 0 && r != kVURO_AsDouble; }

VURO_Object* TypedArray(int32_t n, const double* values) {
  VURO_Object* a = VURO_New(VURO_ArrayTypedClass());
  if (!a) return nullptr;
  VURO_ArSetSizes(a, n, n);
  for (int32_t i = 0; i < n; ++i) {
    if (VURO_ArPutDoubleAt(a, values[i], i) != 0) {
      VURO_Destruct(a);
      return nullptr;
    }
  }
  return a;
}

// Stores the defaults into d; false when a step fails.
bool StoreDefaults(VURO_Object* d) {
  static const double kPage[] = {595, 842}, kBox[] = {0, 0, 595, 842}, kRes[] = {600, 600};
  auto putObject = [&](const char* key, VURO_Object* value) {
    if (!value) return false;
    if (VURO_DiPutStringKey(d, value, kVURO_ObjectCopy, key) != 0) {
      VURO_Destruct(value);
      return false;
    }
    return true;
  };
  const int32_t one = 1;
  return putObject("PageSize", TypedArray(2, kPage)) &&
         VURO_DiPutStringKey(d, nullptr, kVURO_Null, "InputAttributes") == 0 &&
         VURO_DtSetStringKeyType(d, "Null,Object-Dict", "InputAttributes") == 0 &&
         VURO_DiPutStringKey(d, nullptr, kVURO_Null, "NumCopies") == 0 &&
         VURO_DtSetStringKeyType(d, "Null,Integer", "NumCopies") == 0 &&
         VURO_DiPutStringKey(d, &one, kVURO_Integer, "MaxSeparations") == 0 &&
         VURO_DtSetStringKeyType(d, "Integer", "MaxSeparations") == 0 &&
         putObject("ImagingBBox", TypedArray(4, kBox)) &&
         VURO_DtSetStringKeyType(d, "Null,Object-Array", "ImagingBBox") == 0 &&
         VURO_DiPutStringKey(d, nullptr, kVURO_Null, "ImagingBBox") == 0 &&
         putObject("HWResolution", TypedArray(2, kRes)) &&
         VURO_DiPutStringKey(d, "DeviceCMYK", kVURO_StringCopy, "ProcessColorModel") == 0;
}

bool Build(VURO_Object* o) {
  VURO_PageDevice* p = Pd(o);
  if (p->dict) return true;
  VURO_Object* d = VURO_New(VURO_DictTypedClass());
  if (!d) return false;
  if (!p->noDefaults && !StoreDefaults(d)) {
    VURO_Destruct(d);
    return false;
  }
  p->dict = d;
  return true;
}

int32_t Validate(VURO_Object* d) {
  if (!d) return 0;
  if (!VURO_IsA(d, "Dict")) return kVURO_WrongKind;
  if (!VURO_VersionFits(VURO_CompileVersion(d, "Dict"), 0x030301, 0)) return kVURO_BadVersion;
  return 0;
}

bool Equal(const void* x, int32_t kx, const void* y, int32_t ky) {
  if (kx == kVURO_Null || ky == kVURO_Null) return kx == ky;
  auto number = [](const void* v, int32_t k) {
    return k == kVURO_Integer ? *static_cast<const int32_t*>(v) : *static_cast<const double*>(v);
  };
  if ((kx == kVURO_Integer || kx == kVURO_Double) && (ky == kVURO_Integer || ky == kVURO_Double)) {
    if (kx == kVURO_Integer && ky == kVURO_Integer)
      return *static_cast<const int32_t*>(x) == *static_cast<const int32_t*>(y);
    return std::fabs(number(x, kx) - number(y, ky)) <= 5.9604644775390625E-5;
  }
  const bool sx = kx == kVURO_String || kx == kVURO_StringCopy;
  const bool sy = ky == kVURO_String || ky == kVURO_StringCopy;
  if (sx || sy) return sx && sy && std::strcmp(static_cast<const char*>(x), static_cast<const char*>(y)) == 0;
  if (kx == kVURO_Boolean || ky == kVURO_Boolean)
    return kx == ky && *static_cast<const int32_t*>(x) == *static_cast<const int32_t*>(y);
  return x == y;
}

bool IsObjectKind(int32_t k) { return k == kVURO_Object || k == kVURO_ObjectCopy; }

int32_t CheckDicts(VURO_Object* t, VURO_Object* d, int depth);
int32_t MergeDicts(VURO_Object* t, VURO_Object* d, int depth);

// Nested proposals deeper than this are refused.
constexpr int kDepthMax = 32;

int32_t CheckArrays(VURO_Object* a, VURO_Object* b, int depth) {
  int32_t first = 0;
  const int32_t n = reinterpret_cast<VURO_Array*>(b)->size;
  for (int32_t i = 0; i < n; ++i) {
    void *bv = nullptr, *av = nullptr;
    int32_t bk = 0, ak = 0;
    if (VURO_ArGetAt(b, &bv, &bk, i) != 0) continue;
    if (VURO_ArGetAt(a, &av, &ak, i) == kVURO_NoElement) break;
    int32_t r;
    if (IsObjectKind(bk) && bv && av && (IsObjectKind(ak) || ak == kVURO_Null) &&
        VURO_IsA(static_cast<VURO_Object*>(bv), "Dict") && VURO_IsA(static_cast<VURO_Object*>(av), "DictTyped")) {
      r = CheckDicts(static_cast<VURO_Object*>(av), static_cast<VURO_Object*>(bv), depth + 1);
    } else if (IsObjectKind(bk) && bv && av && (IsObjectKind(ak) || ak == kVURO_Null) &&
               VURO_IsA(static_cast<VURO_Object*>(bv), "Array") &&
               VURO_IsA(static_cast<VURO_Object*>(av), "ArrayTyped")) {
      r = depth >= kDepthMax ? kVURO_WrongKind
                             : CheckArrays(static_cast<VURO_Object*>(av), static_cast<VURO_Object*>(bv), depth + 1);
    } else {
      r = VURO_AtCheckSlotType(a, bv, bk, i);
      if (!Counts(r) && VURO_TypedGetAccess(a) == 1 && !Equal(bv, bk, av, ak)) r = kVURO_Refused;
    }
    if (Counts(r) && !first) first = r;
  }
  return first;
}

// Visits the entries of d with their key and t's value for the key; visit gives an error.
template <typename Visit>
int32_t EachEntry(VURO_Object* t, VURO_Object* d, Visit visit) {
  int32_t first = 0;
  const int32_t n = reinterpret_cast<VURO_Array*>(d)->size;
  for (int32_t i = 0; i < n; ++i) {
    void *key = nullptr, *dv = nullptr, *tv = nullptr;
    int32_t keyKind = 0, dk = 0, tk = 0;
    if (VURO_DiGetSymbol(d, &key, &keyKind, i) != 0 || keyKind == kVURO_Null) continue;
    if (VURO_ArGetAt(d, &dv, &dk, i) != 0) continue;
    if (VURO_DiGetKey(t, &tv, &tk, key, keyKind) != 0) {
      if (!first) first = kVURO_NoElement;
      continue;
    }
    const int32_t r = visit(i, key, keyKind, dv, dk, tv, tk);
    if (Counts(r) && !first) first = r;
  }
  return first;
}

enum Pairing { kNone, kDicts, kArrays };
Pairing Pair(void* dv, int32_t dk, void* tv, int32_t tk) {
  if (!IsObjectKind(dk) || !dv || !tv || !(IsObjectKind(tk) || tk == kVURO_Null)) return kNone;
  auto* d = static_cast<VURO_Object*>(dv);
  auto* t = static_cast<VURO_Object*>(tv);
  if (VURO_IsA(d, "Dict") && VURO_IsA(t, "DictTyped")) return kDicts;
  if (VURO_IsA(d, "Array") && !VURO_IsA(d, "Dict") && VURO_IsA(t, "ArrayTyped")) return kArrays;
  return kNone;
}

int32_t CheckDicts(VURO_Object* t, VURO_Object* d, int depth) {
  if (VURO_TypedGetAccess(t) == 1) return kVURO_Refused;
  if (depth >= kDepthMax) return kVURO_WrongKind;
  return EachEntry(t, d, [&](int32_t, void* key, int32_t keyKind, void* dv, int32_t dk, void* tv,
                             int32_t tk) -> int32_t {
    switch (Pair(dv, dk, tv, tk)) {
      case kDicts: return CheckDicts(static_cast<VURO_Object*>(tv), static_cast<VURO_Object*>(dv), depth + 1);
      case kArrays: return CheckArrays(static_cast<VURO_Object*>(tv), static_cast<VURO_Object*>(dv), depth + 1);
      default:
        return VURO_Slot<int32_t (*)(VURO_Object*, const void*, int32_t, const void*, int32_t)>(
            t, kVURO_DtCheckKeyType)(t, dv, dk, key, keyKind);
    }
  });
}

// Hands an owned value of the proposal over to the page device's container: the proposal's
// element becomes a reference to it.
void HandOver(VURO_Object* d, int32_t i, void* v, int32_t* k) {
  if (*k == kVURO_ObjectCopy || *k == kVURO_PtrCopy) {
    VURO_ArPutAt(d, v, *k == kVURO_ObjectCopy ? kVURO_Object : kVURO_Ptr, i);
  }
}

int32_t MergeArrays(VURO_Object* a, VURO_Object* b, int depth) {
  int32_t first = 0;
  const int32_t n = reinterpret_cast<VURO_Array*>(b)->size;
  for (int32_t i = 0; i < n; ++i) {
    void *bv = nullptr, *av = nullptr;
    int32_t bk = 0, ak = 0;
    if (VURO_ArGetAt(b, &bv, &bk, i) != 0) continue;
    if (VURO_ArGetAt(a, &av, &ak, i) == kVURO_NoElement) break;
    int32_t r;
    const Pairing pair = Pair(bv, bk, av, ak);
    if (pair == kDicts) {
      r = MergeDicts(static_cast<VURO_Object*>(av), static_cast<VURO_Object*>(bv), depth + 1);
    } else if (pair == kArrays) {
      r = MergeArrays(static_cast<VURO_Object*>(av), static_cast<VURO_Object*>(bv), depth + 1);
    } else {
      const int32_t owned = bk;
      HandOver(b, i, bv, &bk);
      r = VURO_ArPutAt(a, bv, owned, i);
    }
    if (Counts(r) && !first) first = r;
  }
  return first;
}

int32_t MergeDicts(VURO_Object* t, VURO_Object* d, int depth) {
  return EachEntry(t, d, [&](int32_t i, void* key, int32_t keyKind, void* dv, int32_t dk, void* tv,
                             int32_t tk) -> int32_t {
    const Pairing pair = Pair(dv, dk, tv, tk);
    if (pair != kNone) {
      const int32_t r = pair == kDicts
                            ? MergeDicts(static_cast<VURO_Object*>(tv), static_cast<VURO_Object*>(dv), depth + 1)
                            : MergeArrays(static_cast<VURO_Object*>(tv), static_cast<VURO_Object*>(dv), depth + 1);
      if (!Counts(r) && tk == kVURO_Null) VURO_DiPutKey(t, tv, kVURO_ObjectCopy, key, keyKind);
      return r;
    }
    const int32_t owned = dk;
    HandOver(d, i, dv, &dk);
    return VURO_DiPutKey(t, dv, owned, key, keyKind);
  });
}

void LockAll(VURO_Object* c, int32_t v, int depth) {
  if (depth < kDepthMax) {
    const int32_t n = reinterpret_cast<VURO_Array*>(c)->size;
    for (int32_t i = 0; i < n; ++i) {
      void* value = nullptr;
      int32_t kind = 0;
      if (VURO_ArGetAt(c, &value, &kind, i) != 0 || !value) continue;
      if (!IsObjectKind(kind) && kind != kVURO_Null) continue;
      auto* inner = static_cast<VURO_Object*>(value);
      if (VURO_IsA(inner, "ArrayTyped") || VURO_IsA(inner, "DictTyped")) LockAll(inner, v, depth + 1);
    }
  }
  VURO_TypedSetLock(c, v);
}

int32_t PInit(VURO_Object* o) {
  Pd(o)->noDefaults = 0;
  return VURO_Slot<int32_t (*)(VURO_Object*)>(gBase, kVURO_Init)(o);
}

void PClear(VURO_Object* o) {
  VURO_Talk(o, kVURO_MsgKill, nullptr);
  VURO_Destruct(Pd(o)->dict);
  Pd(o)->dict = nullptr;
  VURO_BroadcasterClear(o);
}

VURO_Object* PGetDict(VURO_Object* o) { return Build(o) ? Pd(o)->dict : nullptr; }

int32_t PCheckDict(VURO_Object* o, VURO_Object* d) {
  if (!Build(o)) return kVURO_NoMemory;
  if (const int32_t v = Validate(d)) return v;
  if (const int32_t r = VURO_Talk(o, kVURO_MsgPchk, d)) return r;
  return d ? CheckDicts(Pd(o)->dict, d, 0) : 0;
}

int32_t PSetDict(VURO_Object* o, VURO_Object* d) {
  if (!Build(o)) return kVURO_NoMemory;
  if (const int32_t v = Validate(d)) return v;
  int32_t r = VURO_PdCheckDict(o, d);
  if (r == kVURO_AsDouble) r = 0;
  if (r == 0 && d) {
    r = MergeDicts(Pd(o)->dict, d, 0);
    if (r == kVURO_AsDouble) r = 0;
  }
  struct {
    int32_t result;
    VURO_Object* dict;
  } pair{r, d};
  const int32_t heard = VURO_Talk(o, kVURO_MsgPset, &pair);
  return r != 0 ? r : heard;
}

int32_t PLock(VURO_Object* o, int32_t v) {
  if (!Build(o)) return kVURO_NoMemory;
  LockAll(Pd(o)->dict, v, 0);
  return VURO_Talk(o, kVURO_MsgLock, &v);
}

void PSetController(VURO_Object* o, VURO_Object* c) {
  if (c && VURO_VersionFits(VURO_CompileVersion(c, "Control"), 0x030502, 1)) Pd(o)->controller = c;
}

int32_t PResetDict(VURO_Object* o) {
  VURO_Object* d = VURO_New(VURO_DictTypedClass());
  if (!d) return kVURO_NoMemory;
  Pd(o)->noDefaults = 1;
  VURO_Destruct(Pd(o)->dict);
  Pd(o)->dict = d;
  return 0;
}

int32_t PInitDict(VURO_Object* o) {
  if (Pd(o)->dict && !Pd(o)->noDefaults) StoreDefaults(Pd(o)->dict);
  return VURO_Talk(o, kVURO_MsgPini, nullptr);
}

int32_t POption(VURO_Object*, const char*, const void*, int32_t) { return kVURO_NotServed; }

// The pipe: everything goes to the consumer.
VURO_Object* Consumer(VURO_Object* o) { return reinterpret_cast<VURO_PageDevicePipe*>(o)->consumer; }

int32_t QInit(VURO_Object* o) {
  if (const int32_t r = PInit(o)) return r;
  return VURO_PdOption(o, "CONSUMER", nullptr, kVURO_Object);
}
int32_t QOption(VURO_Object* o, const char* name, const void* value, int32_t kind) {
  switch (VURO_SetTypedField("PageDevicePipe", kPipeOptions, &reinterpret_cast<VURO_PageDevicePipe*>(o)->consumer,
                             name, value, kind)) {
    case 0: return 0;
    case 1: return POption(o, name, value, kind);
    case 2:
    case 3:
    case 4: return kVURO_WrongKind;
    default: fatal_error_type2(4100);
  }
}
int32_t QAddListener(VURO_Object* o, VURO_Object* l) { return Consumer(o) ? VURO_AddListener(Consumer(o), l) : 0; }
void QRemoveListener(VURO_Object* o, VURO_Object* l) {
  if (Consumer(o)) VURO_RemoveListener(Consumer(o), l);
}
int32_t QAddCListener(VURO_Object* o, void* c, VURO_ListenProc f) {
  return Consumer(o) ? VURO_AddCListener(Consumer(o), c, f) : 0;
}
void QRemoveCListener(VURO_Object* o, void* c) {
  if (Consumer(o)) VURO_RemoveCListener(Consumer(o), c);
}
int32_t QTalk(VURO_Object* o, int32_t m, void* d) { return Consumer(o) ? VURO_Talk(Consumer(o), m, d) : 0; }
int32_t QSpecialTalk(VURO_Object* o, VURO_Object* s, int32_t m, void* d) {
  return Consumer(o) ? VURO_SpecialTalk(Consumer(o), s, m, d) : 0;
}
VURO_Object* QGetDict(VURO_Object* o) { return Consumer(o) ? VURO_PdGetDict(Consumer(o)) : nullptr; }
int32_t QSetDict(VURO_Object* o, VURO_Object* d) { return Consumer(o) ? VURO_PdSetDict(Consumer(o), d) : kVURO_NotServed; }
int32_t QLock(VURO_Object* o, int32_t v) { return Consumer(o) ? VURO_PdLock(Consumer(o), v) : kVURO_NotServed; }
void QSetController(VURO_Object* o, VURO_Object* c) {
  if (Consumer(o)) VURO_PdSetController(Consumer(o), c);
}
int32_t QCheckDict(VURO_Object* o, VURO_Object* d) { return Consumer(o) ? VURO_PdCheckDict(Consumer(o), d) : kVURO_NotServed; }
int32_t QResetDict(VURO_Object* o) { return Consumer(o) ? VURO_PdResetDict(Consumer(o)) : kVURO_NotServed; }
int32_t QInitDict(VURO_Object* o) { return Consumer(o) ? VURO_PdInitDict(Consumer(o)) : kVURO_NotServed; }

void PipeClear(VURO_Object* o) {
  // The "Kill" goes to the consumer's listeners; the pipe's own dictionary is never built.
  VURO_Talk(o, kVURO_MsgKill, nullptr);
  VURO_Destruct(Pd(o)->dict);
  Pd(o)->dict = nullptr;
  VURO_BroadcasterClear(o);
}

}  // namespace

extern "C" {

VURO_Class* VURO_PageDeviceClass(void) {
  if (gClass) return gClass;
  gBase = VURO_CheckBase(VURO_BroadcasterClass(), "Broadcaster", 0x020301, 2);
  if (!gBase || !VURO_DictTypedClass() || !VURO_ArrayTypedClass()) return nullptr;
  VURO_Class* cls = VURO_NewClass(gBase, sizeof(VURO_PageDevice), kVURO_PageDeviceSlots * sizeof(VURO_Op));
  if (!cls) return nullptr;
  VURO_SetSlot(cls, kVURO_Init, PInit);
  VURO_SetSlot(cls, kVURO_Clear, PClear);
  VURO_SET_ANSWERS(cls, P);
  VURO_SetSlot(cls, kVURO_PdGetDict, PGetDict);
  VURO_SetSlot(cls, kVURO_PdSetDict, PSetDict);
  VURO_SetSlot(cls, kVURO_PdLock, PLock);
  VURO_SetSlot(cls, kVURO_PdSetController, PSetController);
  VURO_SetSlot(cls, kVURO_PdCheckDict, PCheckDict);
  VURO_SetSlot(cls, kVURO_PdResetDict, PResetDict);
  VURO_SetSlot(cls, kVURO_PdInitDict, PInitDict);
  VURO_SetSlot(cls, kVURO_PdOption, POption);
  gClass = cls;
  return gClass;
}

VURO_Class* VURO_PageDevicePipeClass(void) {
  if (gPipe) return gPipe;
  gPipeBase = VURO_CheckBase(VURO_PageDeviceClass(), "PageDevice", 0x030501, 2);
  if (!gPipeBase) return nullptr;
  VURO_Class* cls = VURO_NewClass(gPipeBase, sizeof(VURO_PageDevicePipe), gPipeBase->tableSize);
  if (!cls) return nullptr;
  VURO_SetSlot(cls, kVURO_Init, QInit);
  VURO_SetSlot(cls, kVURO_Clear, PipeClear);
  VURO_SET_ANSWERS(cls, Q);
  VURO_SetSlot(cls, kVURO_PdOption, QOption);
  VURO_SetSlot(cls, kVURO_AddListener, QAddListener);
  VURO_SetSlot(cls, kVURO_RemoveListener, QRemoveListener);
  VURO_SetSlot(cls, kVURO_AddCListener, QAddCListener);
  VURO_SetSlot(cls, kVURO_RemoveCListener, QRemoveCListener);
  VURO_SetSlot(cls, kVURO_Talk, QTalk);
  VURO_SetSlot(cls, kVURO_SpecialTalk, QSpecialTalk);
  VURO_SetSlot(cls, kVURO_PdGetDict, QGetDict);
  VURO_SetSlot(cls, kVURO_PdSetDict, QSetDict);
  VURO_SetSlot(cls, kVURO_PdLock, QLock);
  VURO_SetSlot(cls, kVURO_PdSetController, QSetController);
  VURO_SetSlot(cls, kVURO_PdCheckDict, QCheckDict);
  VURO_SetSlot(cls, kVURO_PdResetDict, QResetDict);
  VURO_SetSlot(cls, kVURO_PdInitDict, QInitDict);
  gPipe = cls;
  return gPipe;
}

VURO_Object* VURO_PdGetDict(VURO_Object* p) {
  return VURO_Slot<VURO_Object* (*)(VURO_Object*)>(p, kVURO_PdGetDict)(p);
}
int32_t VURO_PdSetDict(VURO_Object* p, VURO_Object* d) {
  return VURO_Slot<int32_t (*)(VURO_Object*, VURO_Object*)>(p, kVURO_PdSetDict)(p, d);
}
int32_t VURO_PdLock(VURO_Object* p, int32_t v) {
  return VURO_Slot<int32_t (*)(VURO_Object*, int32_t)>(p, kVURO_PdLock)(p, v);
}
void VURO_PdSetController(VURO_Object* p, VURO_Object* c) {
  VURO_Slot<void (*)(VURO_Object*, VURO_Object*)>(p, kVURO_PdSetController)(p, c);
}
int32_t VURO_PdCheckDict(VURO_Object* p, VURO_Object* d) {
  return VURO_Slot<int32_t (*)(VURO_Object*, VURO_Object*)>(p, kVURO_PdCheckDict)(p, d);
}
int32_t VURO_PdResetDict(VURO_Object* p) {
  return VURO_Slot<int32_t (*)(VURO_Object*)>(p, kVURO_PdResetDict)(p);
}
int32_t VURO_PdInitDict(VURO_Object* p) {
  return VURO_Slot<int32_t (*)(VURO_Object*)>(p, kVURO_PdInitDict)(p);
}
int32_t VURO_PdOption(VURO_Object* p, const char* name, const void* value, int32_t kind) {
  return VURO_Slot<int32_t (*)(VURO_Object*, const char*, const void*, int32_t)>(p, kVURO_PdOption)(
      p, name, value, kind);
}
}
