// Balanced binary search tree of (key, value) pointer pairs ordered by a virtual comparison,
// with the items also threaded into a doubly linked list in key order. Besides keyed insert,
// find and remove it inserts next to a given item and reverses a run of neighbouring items
// without comparisons, which is what a sweep line needs.
#pragma once

#include <ADT/Allocator.h>

#include <cstdint>
#include <iosfwd>

namespace ADT {

struct TAVLItem {
  void* key;
  void* value;
  std::int32_t height;  // a leaf has 0; the sentinel -1
  TAVLItem* parent;     // the sentinel for the root
  TAVLItem* left;       // the sentinel when absent
  TAVLItem* right;
  TAVLItem* next;  // in-order neighbours; the sentinel closes the ring
  TAVLItem* previous;
};

class TAVLTree {
 public:
  static constexpr std::uint64_t kItemSize = sizeof(TAVLItem);  // 64
  static constexpr int kMaxHeight = 35;

  // Uses the given allocator (not owned), or creates and owns one.
  explicit TAVLTree(TFixedSizeAllocator* allocator = nullptr);
  virtual ~TAVLTree();
  TAVLTree(const TAVLTree&) = delete;
  TAVLTree& operator=(const TAVLTree&) = delete;

  virtual void PrintKey(std::ostream& os, void* key) const;
  virtual void PrintValue(std::ostream& os, void* value) const;
  // The value kept when a key is inserted again; by default CombineEqual's.
  virtual void* MergeValue(void* oldValue, void* newValue);
  // The default combination of an equal key's values: the new value.
  static void* CombineEqual(void* /*oldValue*/, void* newValue) { return newValue; }
  // Negative when key1 orders before key2, 0 when equal, positive after.
  virtual std::int32_t Compare(void* key1, void* key2) const;

  // Inserts or, for an equal key, merges the value; returns the item.
  TAVLItem* Insert(void* key, void* value);
  // Positional insertion without comparisons; the caller guarantees the order. A null item
  // appends at the end (InsertBefore) or puts the new item first (InsertAfter).
  TAVLItem* InsertBefore(TAVLItem* item, void* key, void* value);
  TAVLItem* InsertAfter(TAVLItem* item, void* key, void* value);
  TAVLItem* Find(void* key) const;
  TAVLItem* FindLastBefore(void* key) const;
  TAVLItem* FindFirstAfter(void* key) const;
  bool Remove(void* key);
  bool RemoveItem(TAVLItem* item);
  // Reverses the consecutive items from first to last, in the tree and in the list.
  void Reverse(TAVLItem* first, TAVLItem* last);
  // Every item back to the allocator; the tree is empty.
  void Clear();
  // Empties the tree without giving the items back.
  void Reset();

  std::int32_t Count() const { return fCount; }
  TAVLItem* First() const { return fSentinel.next == fNil ? nullptr : fSentinel.next; }
  TAVLItem* Last() const { return fSentinel.previous == fNil ? nullptr : fSentinel.previous; }
  TAVLItem* Next(const TAVLItem* item) const { return item->next == fNil ? nullptr : item->next; }
  TAVLItem* Prev(const TAVLItem* item) const { return item->previous == fNil ? nullptr : item->previous; }
  TAVLItem* Root() const { return fRoot == fNil ? nullptr : fRoot; }
  std::int32_t Height() const { return fRoot == fNil ? 0 : fRoot->height; }

  // Verifies order, links, balance, heights and the count.
  bool Check() const;
  void Print(std::ostream& os, bool verbose) const;

 private:
  TAVLItem* NewItem(void* key, void* value, TAVLItem* parent);
  void ReplaceChild(TAVLItem* parent, TAVLItem* oldChild, TAVLItem* newChild);
  void Update(TAVLItem* x);
  TAVLItem* RotateRight(TAVLItem* x);
  TAVLItem* RotateLeft(TAVLItem* x);
  void RebalanceUp(TAVLItem* x, bool stopEarly);
  void LinkAfter(TAVLItem* item, TAVLItem* previous);
  TAVLItem* Attach(TAVLItem* parent, bool left, void* key, void* value, TAVLItem* predecessor);
  void SwapPositions(TAVLItem* a, TAVLItem* b);
  void FreeAll();
  int CheckSubtree(const TAVLItem* x, bool& ok) const;
  void Dump(std::ostream& os, const TAVLItem* x, int depth) const;

  std::int32_t fCount = 0;
  TAVLItem* fRoot;
  TAVLItem fSentinel;
  TAVLItem* fNil;
  TFixedSizeAllocator* fAllocator;
  bool fOwnsAllocator;
};

template <class K, class V, class Impl>
class TSortSeqBase;

// Typed sorted sequence: keys K and values V held by pointer; the comparison is abstract.
template <class K, class V>
class TSortSeqBase<K, V, TAVLTree> : public TAVLTree {
 public:
  explicit TSortSeqBase(TFixedSizeAllocator* allocator = nullptr) : TAVLTree(allocator) {}

  virtual std::int32_t CompareKeys(const K* key1, const K* key2) const = 0;
  virtual void PrintTypedKey(std::ostream& os, const K* key) const = 0;

  std::int32_t Compare(void* key1, void* key2) const final {
    return CompareKeys(static_cast<const K*>(key1), static_cast<const K*>(key2));
  }
  void PrintKey(std::ostream& os, void* key) const final { PrintTypedKey(os, static_cast<const K*>(key)); }

  TAVLItem* Insert(K* key, V* value) { return TAVLTree::Insert(key, value); }
  // Inserts the key once: for an equal key already present its item stays, with the values
  // combined by MergeValue. Gives the item in the sequence; `existed` tells which case it was.
  TAVLItem* InsertUnique(K* key, V* value, bool* existed = nullptr) {
    if (existed != nullptr) *existed = TAVLTree::Find(key) != nullptr;
    return TAVLTree::Insert(key, value);
  }
  TAVLItem* Find(K* key) const { return TAVLTree::Find(key); }
  bool Remove(K* key) { return TAVLTree::Remove(key); }
  static K* Key(const TAVLItem* item) { return static_cast<K*>(item->key); }
  static V* Value(const TAVLItem* item) { return static_cast<V*>(item->value); }
};

template <class K, class V, class Impl>
class TSortSeq;

// Sorted sequence whose keys order themselves: key1.Compare(key2) and os << key.
template <class K, class V>
class TSortSeq<K, V, TAVLTree> : public TSortSeqBase<K, V, TAVLTree> {
 public:
  using TSortSeqBase<K, V, TAVLTree>::TSortSeqBase;
  std::int32_t CompareKeys(const K* key1, const K* key2) const override { return key1->Compare(*key2); }
  void PrintTypedKey(std::ostream& os, const K* key) const override { os << *key << '\n'; }
};

}  // namespace ADT
