// Open-addressing hash table with linear probing and no removal: keys and values in two
// arrays, a power-of-two capacity (at least 8), growth to twice the capacity when a new key
// would pass 7/8 of it. One key value (the empty key) marks free slots and is never stored.
// The planar map uses the pointer form as a visited set of chains; the curve store indexes its
// noted grid ends by a 64-bit key.
#pragma once

#include <ADT/Array.h>
#include <ADT/Exception.h>

#include <cstdint>

namespace ADT {

// Home slot of a key: the key with its low `shift` bits dropped.
template <class K>
struct THashFunctor;

template <>
struct THashFunctor<void*> {
  std::uint64_t operator()(void* key, std::uint32_t shift) const {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key)) >> shift;
  }
};

// 64-bit keys: the bits mixed (the finaliser of splitmix64) so that keys differing only in
// their high bits or by a fixed stride still spread over the slots; the shift drops low bits of
// the mixed value.
template <>
struct THashFunctor<std::uint64_t> {
  std::uint64_t operator()(std::uint64_t key, std::uint32_t shift) const {
    key ^= key >> 30;
    key *= 0xBF58476D1CE4E5B9ull;
    key ^= key >> 27;
    key *= 0x94D049BB133111EBull;
    key ^= key >> 31;
    return key >> shift;
  }
};

template <class K, class V, class H = THashFunctor<K>>
class THashTable {
 public:
  static constexpr std::uint32_t kSmallestBits = 3;

  // A table of at least `capacity` slots (and at least minCapacity).
  THashTable(std::uint32_t capacity, K emptyKey, V defaultValue, std::uint32_t shift = 0, std::uint32_t minCapacity = 0)
      : fMinCapacity(minCapacity), fEmpty(emptyKey), fDefault(defaultValue), fShift(shift) {
    SetCapacity(capacity);
  }
  virtual ~THashTable() {
    delete fKeys;
    delete fValues;
  }
  THashTable(const THashTable&) = delete;
  THashTable& operator=(const THashTable&) = delete;

  // Empties the table at the smallest power of two >= 8, >= n and >= the minimum capacity.
  void SetCapacity(std::uint32_t n) {
    const std::uint32_t capacity = CapacityFor(n);
    // Both arrays are built before either replaces the old ones, so a failed allocation
    // leaves the table as it was.
    auto* keys = new TArray<K>(static_cast<std::int32_t>(capacity));
    TArray<V>* values = nullptr;
    try {
      values = new TArray<V>(static_cast<std::int32_t>(capacity));
    } catch (...) {
      delete keys;
      throw;
    }
    delete fKeys;
    delete fValues;
    fKeys = keys;
    fValues = values;
    fCapacity = capacity;
    fCount = 0;
    fMask = capacity - 1;
    fShrinkAt = fMinCapacity < capacity ? capacity / 4 : 0;
    fGrowAt = static_cast<std::uint32_t>(static_cast<std::uint64_t>(capacity) * 7 / 8);
    for (std::uint32_t i = 0; i < capacity; ++i) {
      (*fKeys)[static_cast<std::int32_t>(i)] = fEmpty;
      (*fValues)[static_cast<std::int32_t>(i)] = fDefault;
    }
  }

  // True when the key was added; false when it was there already (its value unchanged).
  bool Insert(K key, V value) {
    if (key == fEmpty) ThrowAccessViolation(".\\ADT/hashtable.h", 189);
    std::uint32_t slot = 0;
    if (FindSlot(key, slot)) return false;
    (*fKeys)[static_cast<std::int32_t>(slot)] = key;
    (*fValues)[static_cast<std::int32_t>(slot)] = value;
    ++fCount;
    return true;
  }

  // Sets the value of a key, adding the key when it is absent; true when it was added.
  bool Assign(K key, V value) {
    if (key == fEmpty) ThrowAccessViolation(".\\ADT/hashtable.h", 189);
    std::uint32_t slot = 0;
    const bool found = FindSlot(key, slot);
    (*fKeys)[static_cast<std::int32_t>(slot)] = key;
    (*fValues)[static_cast<std::int32_t>(slot)] = value;
    if (!found) ++fCount;
    return !found;
  }

  bool Contains(K key) const {
    if (key == fEmpty) ThrowAccessViolation(".\\ADT/hashtable.h", 229);
    return Probe(key) >= 0;
  }
  // The stored value of a key; false when the key is absent.
  bool Lookup(K key, V& value) const {
    if (key == fEmpty) ThrowAccessViolation(".\\ADT/hashtable.h", 229);
    const std::int64_t slot = Probe(key);
    if (slot < 0) return false;
    value = (*fValues)[static_cast<std::int32_t>(slot)];
    return true;
  }

  // Re-inserts every key into a table of at least n and at least count + 1 slots.
  bool Grow(std::uint32_t n) {
    TArray<K>* oldKeys = fKeys;
    TArray<V>* oldValues = fValues;
    const std::uint32_t oldCapacity = fCapacity;
    fKeys = nullptr;
    fValues = nullptr;
    try {
      SetCapacity(n > fCount + 1 ? n : fCount + 1);
    } catch (...) {
      fKeys = oldKeys;
      fValues = oldValues;
      throw;
    }
    for (std::uint32_t i = 0; i < oldCapacity; ++i) {
      const K key = (*oldKeys)[static_cast<std::int32_t>(i)];
      if (key == fEmpty) continue;
      std::uint32_t slot = HomeSlot(key);
      while ((*fKeys)[static_cast<std::int32_t>(slot)] != fEmpty) slot = (slot + 1) & fMask;
      (*fKeys)[static_cast<std::int32_t>(slot)] = key;
      (*fValues)[static_cast<std::int32_t>(slot)] = (*oldValues)[static_cast<std::int32_t>(i)];
      ++fCount;
    }
    delete oldKeys;
    delete oldValues;
    return true;
  }

  std::uint32_t Capacity() const { return fCapacity; }
  std::uint32_t Count() const { return fCount; }
  std::uint32_t GrowThreshold() const { return fGrowAt; }
  std::uint32_t ShrinkThreshold() const { return fShrinkAt; }

 private:
  std::uint32_t CapacityFor(std::uint32_t n) const {
    std::uint32_t capacity = 1u << kSmallestBits;
    while (capacity < n || capacity < fMinCapacity) {
      if (capacity >= (1u << 30)) ThrowOutOfMemory(".\\ADT/hashtable.h", 120);
      capacity <<= 1;
    }
    return capacity;
  }
  std::uint32_t HomeSlot(K key) const { return static_cast<std::uint32_t>(H()(key, fShift) & fMask); }
  std::int64_t Probe(K key) const {
    std::uint32_t slot = HomeSlot(key);
    for (;;) {
      const K at = (*fKeys)[static_cast<std::int32_t>(slot)];
      if (at == key) return slot;
      if (at == fEmpty) return -1;
      slot = (slot + 1) & fMask;
    }
  }
  // Found: the key's slot. Not found: a free slot, after growing when the table is full enough.
  bool FindSlot(K key, std::uint32_t& slot) {
    for (;;) {
      slot = HomeSlot(key);
      while (true) {
        const K at = (*fKeys)[static_cast<std::int32_t>(slot)];
        if (at == key) return true;
        if (at == fEmpty) break;
        slot = (slot + 1) & fMask;
      }
      if (fCount < fGrowAt) return false;
      Grow(fCapacity * 2);
    }
  }

  TArray<K>* fKeys = nullptr;
  TArray<V>* fValues = nullptr;

 public:
  // Settings a caller may keep with the table; the table itself does not read them.
  std::int32_t settings[3] = {1, 1, 1};

 private:
  std::uint32_t fMinCapacity;
  std::uint32_t fCapacity = 0;
  std::uint32_t fCount = 0;
  std::uint32_t fShrinkAt = 0;
  std::uint32_t fGrowAt = 0;
  std::uint32_t fMask = 0;
  K fEmpty;
  V fDefault;
  std::uint32_t fShift;
};

// Pointer keys (the null pointer is the empty key, the two low bits dropped) to values.
template <class V>
class TPtrHashDict : public THashTable<void*, V, THashFunctor<void*>> {
 public:
  explicit TPtrHashDict(std::uint32_t capacity = 10, V defaultValue = V())
      : THashTable<void*, V, THashFunctor<void*>>(capacity, nullptr, defaultValue, 2) {}
};

}  // namespace ADT
