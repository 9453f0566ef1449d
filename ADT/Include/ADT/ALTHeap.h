// Binary min-heap of (key, value) pointer pairs ordered by a virtual comparison. Items stay
// addressable (each knows its slot), so they can be removed or moved up after a key change,
// and each carries a tie mark that is set whenever it met an equal key, so that all items with
// the smallest key can be collected without scanning the heap.
#pragma once

#include <ADT/Allocator.h>
#include <ADT/Array.h>

#include <cstdint>
#include <iosfwd>

namespace ADT {

struct TALTHeapItem {
  void* key;
  void* value;
  std::uint32_t position;  // low 31 bits: slot; top bit: tie mark

  static constexpr std::uint32_t kTieMark = 0x80000000u;
  std::uint32_t Slot() const { return position & ~kTieMark; }
  bool Tied() const { return (position & kTieMark) != 0; }
};

class TALTHeap {
 public:
  static constexpr std::uint64_t kItemSize = sizeof(TALTHeapItem);  // 24

  // Room for n items (0 counts as 1); uses the given allocator (not owned) or creates one
  // with n items per block, clamped to 32..16192.
  explicit TALTHeap(std::int32_t n = 0, TFixedSizeAllocator* allocator = nullptr);
  virtual ~TALTHeap();
  TALTHeap(const TALTHeap&) = delete;
  TALTHeap& operator=(const TALTHeap&) = delete;

  virtual std::int32_t Compare(void* key1, void* key2) const;
  virtual void PrintKey(std::ostream& os, void* key) const;
  virtual void PrintValue(std::ostream& os, void* value) const;

  TALTHeapItem* Insert(void* key, void* value);
  // The item in slot 1, or null when the heap is empty.
  TALTHeapItem* GetMin() const { return fCount > 0 ? fArray[1] : nullptr; }
  bool PopMin();
  bool Remove(TALTHeapItem* item);
  // The new key must not compare after the old one.
  bool DecreaseKey(TALTHeapItem* item, void* key);
  bool Check() const { return true; }
  void Print(std::ostream& os, std::int32_t level) const;

  std::int32_t Count() const { return fCount; }
  // The item in slot i (1..Count()), for callers that look below a tied minimum.
  TALTHeapItem* At(std::int32_t slot) const {
    return slot >= 1 && slot <= fCount ? fArray[slot] : nullptr;
  }
  std::int32_t ArraySize() const { return fArray.Size(); }
  const TFixedSizeAllocator* Allocator() const { return fAllocator; }

 private:
  void Place(TALTHeapItem* item, std::uint32_t slot);
  void SiftUp(TALTHeapItem* item, std::uint32_t slot);
  void FillHole(std::uint32_t slot, TALTHeapItem* item);

  std::int32_t fCount = 0;
  TArray<TALTHeapItem*> fArray;
  TFixedSizeAllocator* fAllocator;
  bool fOwnsAllocator;
};

template <class K, class V, class Impl>
class TQueue;

// Typed priority queue: keys K (ordered by key1.Compare(key2), printed with os << key) and
// values V, both held by pointer.
template <class K, class V>
class TQueue<K, V, TALTHeap> : public TALTHeap {
 public:
  using TALTHeap::TALTHeap;
  ~TQueue() override = default;

  std::int32_t Compare(void* key1, void* key2) const override {
    return static_cast<const K*>(key1)->Compare(*static_cast<const K*>(key2));
  }
  void PrintKey(std::ostream& os, void* key) const override {
    os << *static_cast<const K*>(key) << '\n';
  }

  TALTHeapItem* Insert(K* key, V* value) { return TALTHeap::Insert(key, value); }
  static K* Key(const TALTHeapItem* item) { return static_cast<K*>(item->key); }
  static V* Value(const TALTHeapItem* item) { return static_cast<V*>(item->value); }
};

}  // namespace ADT
