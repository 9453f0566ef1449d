#include "vuro/idregistry_baseclass.h"

#include <reuse/reuse_hooks.h>

#include <cstdlib>
#include <cstring>

namespace {

VURO_Class* gBase = nullptr;
VURO_Class* gClass = nullptr;
const VURO_ClassInfo kInfo = {"IDRegistry", &gBase, 0x02030100, 0x000002, 3, nullptr};
VURO_DEFINE_ANSWERS(R, kInfo)

constexpr int32_t kGroupBase = 0x40000000;
constexpr int32_t kGroupStep = 0x100000;

VURO_IDRegistry* Reg(VURO_Object* o) { return reinterpret_cast<VURO_IDRegistry*>(o); }

// A pool's fields.
struct Pool {
  VURO_Object* array;
  int32_t capacity;
  int32_t reuse;
  int32_t mark;
  uint8_t* bits;
};

int32_t IntAt(VURO_Object* a, int32_t i) {
  void* v = nullptr;
  int32_t k = 0;
  return VURO_ArGetAt(a, &v, &k, i) == 0 && v ? *static_cast<int32_t*>(v) : 0;
}

Pool Fields(VURO_Object* array) {
  void* bits = nullptr;
  int32_t kind = 0;
  VURO_ArGetAt(array, &bits, &kind, 3);
  return {array, IntAt(array, 0), IntAt(array, 1), IntAt(array, 2), static_cast<uint8_t*>(bits)};
}

VURO_Object* NewPool(int32_t capacity, int32_t reuse) {
  VURO_Object* a = VURO_New(VURO_ArrayClass());
  if (!a) return nullptr;
  capacity = (capacity + 7) / 8 * 8;
  void* bits = std::calloc(static_cast<size_t>(capacity) / 8, 1);
  if (!bits || VURO_ArPutIntAt(a, capacity, 0) != 0 || VURO_ArPutBooleanAt(a, reuse, 1) != 0 ||
      VURO_ArPutIntAt(a, 0, 2) != 0 || VURO_ArPutPtrCopyAt(a, bits, 3) != 0) {
    std::free(bits);
    VURO_Destruct(a);
    return nullptr;
  }
  return a;
}

bool Bit(const Pool& p, int32_t n) { return (p.bits[n / 8] >> (n % 8)) & 1; }
void SetBit(Pool& p, int32_t n, bool on) {
  if (on) p.bits[n / 8] = static_cast<uint8_t>(p.bits[n / 8] | (1 << (n % 8)));
  else p.bits[n / 8] = static_cast<uint8_t>(p.bits[n / 8] & ~(1 << (n % 8)));
}
// One above the highest claimed number below limit, 0 when none.
int32_t HighestPlusOne(const Pool& p, int32_t limit) {
  for (int32_t n = limit - 1; n >= 0; --n)
    if (Bit(p, n)) return n + 1;
  return 0;
}

int32_t Claim(VURO_Object* array) {
  Pool p = Fields(array);
  int32_t n = -1;
  if (p.mark < p.capacity) {
    n = p.mark;
    SetBit(p, n, true);
    if (VURO_ArPutIntAt(array, p.mark + 1, 2) != 0) return -1;
    return n;
  }
  if (!p.reuse) return -1;
  for (int32_t i = 0; i < p.capacity; ++i) {
    if (!Bit(p, i)) {
      SetBit(p, i, true);
      return i;
    }
  }
  return -1;
}

bool IsClaimed(VURO_Object* array, int32_t n) {
  Pool p = Fields(array);
  return n >= 0 && n < p.mark && Bit(p, n);
}

void Release(VURO_Object* array, int32_t n) {
  Pool p = Fields(array);
  if (n < 0 || n >= p.mark) fatal_error_type2(8197);
  if (!Bit(p, n)) fatal_error_type2(8198);
  SetBit(p, n, false);
  if (p.reuse && n == p.mark - 1) VURO_ArPutIntAt(array, HighestPlusOne(p, p.mark), 2);
}

int32_t ReleaseLast(VURO_Object* array) {
  Pool p = Fields(array);
  if (p.mark == 0) return -1;
  if (p.reuse) {
    SetBit(p, p.mark - 1, false);
    if (VURO_ArPutIntAt(array, HighestPlusOne(p, p.mark), 2) != 0) return -1;
    return p.mark - 1;
  }
  const int32_t high = HighestPlusOne(p, p.mark) - 1;
  if (high < 0) return -1;
  SetBit(p, high, false);
  return high;
}

VURO_Object* Lookup(VURO_Object* dict, int32_t key) {
  void* v = nullptr;
  int32_t k = 0;
  if (!dict || VURO_DiGetKey(dict, &v, &k, &key, kVURO_Integer) != 0) return nullptr;
  return k == kVURO_Object || k == kVURO_ObjectCopy ? static_cast<VURO_Object*>(v) : nullptr;
}

VURO_Object* Add(VURO_Object* dict, int32_t key, VURO_Object* part) {
  if (!part) return nullptr;
  if (VURO_DiPutKey(dict, part, kVURO_ObjectCopy, &key, kVURO_Integer) != 0) {
    VURO_Destruct(part);
    return nullptr;
  }
  return part;
}

int32_t DropIdentifiers(VURO_IDRegistry* r, int32_t kind, int32_t group) {
  VURO_Object* groups = Lookup(r->identifiers, kind);
  if (!groups) return kVURO_NoElement;
  return VURO_DiClearKey(groups, &group, kVURO_Integer);
}

int32_t RInit(VURO_Object* o) {
  if (const int32_t base = VURO_RootInit(o)) return base;
  VURO_IDRegistry* r = Reg(o);
  r->groups = VURO_New(VURO_DictClass());
  r->identifiers = VURO_New(VURO_DictClass());
  return r->groups && r->identifiers ? 0 : kVURO_NotServed;
}

void RClear(VURO_Object* o) {
  VURO_IDRegistry* r = Reg(o);
  VURO_Destruct(r->groups);
  VURO_Destruct(r->identifiers);
  r->groups = r->identifiers = nullptr;
  VURO_RootClear(o);
}

int32_t NewGroup(VURO_Object* o, int32_t kind) {
  VURO_IDRegistry* r = Reg(o);
  VURO_Object* pool = Lookup(r->groups, kind);
  if (!pool) pool = Add(r->groups, kind, NewPool(1024, 1));
  if (!pool) return -1;
  const int32_t g = Claim(pool);
  return g < 0 ? -1 : kGroupBase | (g * kGroupStep);
}

int32_t FreeGroup(VURO_Object* o, int32_t kind, int32_t group) {
  VURO_IDRegistry* r = Reg(o);
  if (VURO_Object* pool = Lookup(r->groups, kind)) Release(pool, (group & ~kGroupBase) / kGroupStep);
  return DropIdentifiers(r, kind, group);
}

int32_t FreeLastGroup(VURO_Object* o, int32_t kind) {
  VURO_IDRegistry* r = Reg(o);
  VURO_Object* pool = Lookup(r->groups, kind);
  if (!pool) return -1;
  const int32_t g = ReleaseLast(pool);
  if (g < 0) return -1;
  const int32_t group = kGroupBase | (g * kGroupStep);
  DropIdentifiers(r, kind, group);
  return group;
}

int32_t NewId(VURO_Object* o, int32_t kind, int32_t group) {
  VURO_IDRegistry* r = Reg(o);
  VURO_Object* groups = Lookup(r->identifiers, kind);
  if (!groups) groups = Add(r->identifiers, kind, VURO_New(VURO_DictClass()));
  if (!groups) return -1;
  VURO_Object* pool = Lookup(groups, group);
  if (!pool) pool = Add(groups, group, NewPool(kGroupStep, 0));
  if (!pool) return -1;
  const int32_t n = Claim(pool);
  return n < 0 ? -1 : group + n;
}

int32_t FreeLastId(VURO_Object* o, int32_t kind, int32_t group) {
  VURO_Object* pool = Lookup(Lookup(Reg(o)->identifiers, kind), group);
  if (!pool) return -1;
  const int32_t n = ReleaseLast(pool);
  return n < 0 ? -1 : group + n;
}

VURO_Object* PoolOf(VURO_Object* o, int32_t kind, int32_t group) {
  VURO_Object* groups = Lookup(Reg(o)->identifiers, kind);
  if (!groups) fatal_error_type2(8192);
  VURO_Object* pool = Lookup(groups, group);
  if (!pool) fatal_error_type2(8193);
  return pool;
}

void FreeId(VURO_Object* o, int32_t kind, int32_t group, int32_t id) {
  Release(PoolOf(o, kind, group), id - group);
}

int32_t IsIdClaimed(VURO_Object* o, int32_t kind, int32_t group, int32_t id) {
  return IsClaimed(PoolOf(o, kind, group), id - group) ? 1 : 0;
}

}  // namespace

extern "C" {

VURO_Class* VURO_IDRegistryClass(void) {
  if (gClass) return gClass;
  gBase = VURO_CheckBase(VURO_RootClass(), "DOVUDI", 0x000002, 3);
  if (!gBase || !VURO_DictClass()) return nullptr;
  VURO_Class* cls = VURO_NewClass(gBase, sizeof(VURO_IDRegistry),
                                  kVURO_IDRegistrySlots * sizeof(VURO_Op));
  if (!cls) return nullptr;
  VURO_SetSlot(cls, kVURO_Init, RInit);
  VURO_SetSlot(cls, kVURO_Clear, RClear);
  VURO_SET_ANSWERS(cls, R);
  VURO_SetSlot(cls, kVURO_IdNewGroup, NewGroup);
  VURO_SetSlot(cls, kVURO_IdFreeLastGroup, FreeLastGroup);
  VURO_SetSlot(cls, kVURO_IdFreeGroup, FreeGroup);
  VURO_SetSlot(cls, kVURO_IdNewId, NewId);
  VURO_SetSlot(cls, kVURO_IdFreeLastId, FreeLastId);
  VURO_SetSlot(cls, kVURO_IdFreeId, FreeId);
  VURO_SetSlot(cls, kVURO_IdIsIdClaimed, IsIdClaimed);
  gClass = cls;
  return gClass;
}

int32_t VURO_IdNewGroup(VURO_Object* r, int32_t kind) {
  return VURO_Slot<int32_t (*)(VURO_Object*, int32_t)>(r, kVURO_IdNewGroup)(r, kind);
}
int32_t VURO_IdFreeLastGroup(VURO_Object* r, int32_t kind) {
  return VURO_Slot<int32_t (*)(VURO_Object*, int32_t)>(r, kVURO_IdFreeLastGroup)(r, kind);
}
int32_t VURO_IdFreeGroup(VURO_Object* r, int32_t kind, int32_t group) {
  return VURO_Slot<int32_t (*)(VURO_Object*, int32_t, int32_t)>(r, kVURO_IdFreeGroup)(r, kind, group);
}
int32_t VURO_IdNewId(VURO_Object* r, int32_t kind, int32_t group) {
  return VURO_Slot<int32_t (*)(VURO_Object*, int32_t, int32_t)>(r, kVURO_IdNewId)(r, kind, group);
}
int32_t VURO_IdFreeLastId(VURO_Object* r, int32_t kind, int32_t group) {
  return VURO_Slot<int32_t (*)(VURO_Object*, int32_t, int32_t)>(r, kVURO_IdFreeLastId)(r, kind, group);
}
void VURO_IdFreeId(VURO_Object* r, int32_t kind, int32_t group, int32_t id) {
  VURO_Slot<void (*)(VURO_Object*, int32_t, int32_t, int32_t)>(r, kVURO_IdFreeId)(r, kind, group, id);
}
int32_t VURO_IdIsIdClaimed(VURO_Object* r, int32_t kind, int32_t group, int32_t id) {
  return VURO_Slot<int32_t (*)(VURO_Object*, int32_t, int32_t, int32_t)>(r, kVURO_IdIsIdClaimed)(
      r, kind, group, id);
}
}
