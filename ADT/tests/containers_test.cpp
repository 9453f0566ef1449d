// Arrays, lists, the AVL tree, the heap, the box tree and the ring generator: documented edge
// cases, failures, and invariants under long randomized sequences checked against std models.
#include <ADT/ALTHeap.h>
#include <ADT/AVLTree.h>
#include <ADT/Array.h>
#include <ADT/BoxTree.h>
#include <ADT/Exception.h>
#include <ADT/Random.h>
#include <ADT/Segment.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <vector>

using namespace ADT;

namespace {

// A fixed-size allocator that refuses memory after a number of allocations.
class TFailingAllocator : public TFixedSizeAllocator {
 public:
  // The second argument is the number of requests to grant before the allocator starts refusing;
  // the tests set it just below the number of items they try to store.
  TFailingAllocator(std::uint64_t itemSize, int allowed)
      : TFixedSizeAllocator(itemSize, 16), fAllowed(allowed) {}
  void* Allocate(std::uint64_t size) override {
    // The old value is tested before it is decremented: with 2 allowed, the calls see 2, 1 and
    // then 0, so the third returns null. A null return, not an exception, is what the container
    // gets, so the TMemoryException the tests expect has to be raised above this class.
    if (fAllowed-- <= 0) return nullptr;
    return TFixedSizeAllocator::Allocate(size);
  }

 private:
  int fAllowed;
};

// Runs f and compares the line and file carried by the exception with exact values. These are
// positions reported by the library, not places in the tests. An exception of a type unrelated to
// E isn't caught here and leaves through the caller. The file names are compared as text, not as
// pointers.
template <class E, class F>
void ExpectFailure(F&& f, std::int32_t line, const char* source) {
  try {
    f();
    ADD_FAILURE() << "no exception";
  } catch (const E& e) {
    EXPECT_EQ(e.Line(), line);
    EXPECT_STREQ(e.SourceFile(), source);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Arrays and lists

TEST(ArrayTest, GrowthResizeAndClear) {
  TDynArray<int> doubling;
  std::vector<int> sizes;
  for (int i = 0; i < 9; ++i) {
    doubling.Append(i * 10);
    sizes.push_back(doubling.Size());
  }
  // Size() is the capacity and GetCount() the number of elements. With no increment given, a full
  // array doubles: the fifth append finds 4 slots taken and moves to 8, the ninth finds 8 taken
  // and moves to 16.
  EXPECT_EQ(sizes, (std::vector<int>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
  EXPECT_EQ(doubling.GetCount(), 9);
  EXPECT_EQ(doubling[8], 80);

  // An increment of 16 replaces doubling with fixed steps, so 33 elements need capacities of 16,
  // 32 and then 48.
  TDynArray<int> stepped(0, 16);
  for (int i = 0; i < 33; ++i) stepped.Append(i);
  EXPECT_EQ(stepped.Size(), 48);
  TDynArray<int> preset(64);
  for (int i = 0; i < 64; ++i) preset.Append(i);
  EXPECT_EQ(preset.Size(), 64);
  preset.Append(64);
  EXPECT_EQ(preset.Size(), 128);
  // Appending an element of the array itself survives the reallocation.
  TDynArray<int> self(1);
  // The capacity of 1 is used up here, so the next append has to reallocate while its argument
  // still refers to slot 0 of the old storage. The value must be read before that storage is given
  // up.
  self.Append(7);
  self.Append(self[0]);
  EXPECT_EQ(self[1], 7);

  TArray<double> a(5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i], 0.0);  // value records start zeroed
  for (int i = 0; i < 5; ++i) a[i] = i;
  // The three resizes return 3, 3 and 0, in each case the smaller of the old and new counts, which
  // is the number of elements kept. Growing from 3 to 6 therefore returns 3, and the added slots
  // read as zero.
  EXPECT_EQ(a.Resize(3), 3);
  EXPECT_EQ(a.GetCount(), 3);
  EXPECT_EQ(a[2], 2.0);
  EXPECT_EQ(a.Resize(6), 3);
  EXPECT_EQ(a[5], 0.0);
  EXPECT_EQ(a.Resize(0), 0);
  EXPECT_EQ(a.Elements(), nullptr);
  // Clear gives up the capacity as well as the elements but keeps the increment, so the array
  // would go on growing in steps of 16.
  stepped.Clear();
  EXPECT_EQ(stepped.GetCount(), 0);
  EXPECT_EQ(stepped.Size(), 0);
  EXPECT_EQ(stepped.Increment(), 16);

  ExpectFailure<TMemoryException>([] { TArray<int> bad(-1); }, 60, ".\\ADT/array");
  ExpectFailure<TMemoryException>([&a] { a.Resize(-5); }, 172, ".\\ADT/array");
  EXPECT_EQ(a.Size(), 0);  // a failed resize changes nothing
}

TEST(DListTest, AppendWalkAndClear) {
  TDList list;
  int values[4] = {1, 2, 3, 4};
  // The list stores the addresses, not copies, so the values must stay alive as long as the items
  // are read.
  for (int& v : values) list.Append(&v);
  EXPECT_EQ(list.count, 4);
  std::vector<int> seen;
  for (TDListItem* it = list.first; it != nullptr; it = list.Next(it)) seen.push_back(*static_cast<int*>(it->data));
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
  // Stepping past either end gives null, while stepping from null throws. A walk must therefore
  // test the item before it asks for the next one, as the loop above does.
  EXPECT_EQ(list.Next(list.last), nullptr);
  EXPECT_EQ(list.Prev(list.first), nullptr);
  EXPECT_EQ(list.Prev(list.last)->data, &values[2]);
  ExpectFailure<TAccessException>([&list] { list.Next(nullptr); }, 112, ".\\ADT/dlist");
  ExpectFailure<TAccessException>([&list] { list.Prev(nullptr); }, 122, ".\\ADT/dlist");
  list.Clear();
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.first, nullptr);

  // On a caller's allocator every item goes back to it, and the allocator stays alive.
  TFixedSizeAllocator shared(TDList::kItemSize, 8);
  {
    // The inner scope destroys the list while the allocator is still alive, so the check after it
    // sees what the list's destructor gave back.
    TDList borrowed(&shared);
    for (int& v : values) borrowed.Append(&v);
    EXPECT_EQ(shared.BytesInUse(), 4 * TDList::kItemSize);
  }
  EXPECT_EQ(shared.BytesInUse(), 0u);

  TFailingAllocator refusing(TDList::kItemSize, 2);
  TDList limited(&refusing);
  limited.Append(&values[0]);
  limited.Append(&values[1]);
  // The third item can't be allocated. The count staying at 2 shows that a failed append doesn't
  // leave a half-linked item behind.
  ExpectFailure<TMemoryException>([&] { limited.Append(&values[2]); }, 329, ".\\ADT/dlist");
  EXPECT_EQ(limited.count, 2);
}

// ---------------------------------------------------------------------------------------------
// AVL tree

namespace {

// A tree whose keys are integers carried in the pointer itself, so nothing is dereferenced or
// owned. Key 0 becomes a null pointer and is used as an ordinary key. The two extra members let a
// test count merges and choose which value wins.
class TIntTree : public TAVLTree {
 public:
  using TAVLTree::TAVLTree;
  std::int32_t Compare(void* a, void* b) const override {
    const auto x = reinterpret_cast<std::intptr_t>(a);
    const auto y = reinterpret_cast<std::intptr_t>(b);
    // Subtracting the two comparison results gives -1, 0 or 1 and can't overflow, which x - y
    // narrowed to 32 bits could.
    return (x > y) - (x < y);
  }
  void PrintKey(std::ostream& os, void* key) const override {
    os << reinterpret_cast<std::intptr_t>(key);
  }
  // Called when an insertion meets an equal key; what it returns becomes the value of the item
  // already in the tree.
  void* MergeValue(void* oldValue, void* newValue) override {
    ++merges;
    return mergeKeepsOld ? oldValue : newValue;
  }
  int merges = 0;
  bool mergeKeepsOld = false;
};

void* K(std::intptr_t v) { return reinterpret_cast<void*>(v); }
std::intptr_t KeyOf(const TAVLItem* item) { return reinterpret_cast<std::intptr_t>(item->key); }

// Collects keys through First and Next, whereas InOrder follows the left and right links.
// Comparing the two results catches an operation that updates one set of links and not the other.
std::vector<std::intptr_t> Keys(const TAVLTree& t) {
  std::vector<std::intptr_t> keys;
  for (TAVLItem* it = t.First(); it != nullptr; it = t.Next(it)) keys.push_back(KeyOf(it));
  return keys;
}

// In-order traversal through the tree links.
void InOrder(const TAVLItem* x, std::vector<std::intptr_t>& out) {
  // A branch ends at a null pointer or at an item with a negative height, so both must stop the
  // recursion.
  if (x == nullptr || x->height < 0) return;
  InOrder(x->left, out);
  out.push_back(KeyOf(x));
  InOrder(x->right, out);
}

}  // namespace

TEST(AVLTreeTest, DocumentedBehaviour) {
  TIntTree tree;
  for (int i = 1; i <= 7; ++i) tree.Insert(K(i), K(100 + i));
  // Ascending insertion is the worst case for an unbalanced tree, where 7 keys would form a chain
  // of height 6. Balancing gives 4 at the root and height 2; a single item counts as height 0.
  EXPECT_EQ(tree.Height(), 2);
  EXPECT_EQ(KeyOf(tree.Root()), 4);
  EXPECT_TRUE(tree.Check());

  // Equal key: merge, count unchanged.
  TAVLItem* again = tree.Insert(K(3), K(999));
  EXPECT_EQ(tree.Count(), 7);
  EXPECT_EQ(tree.merges, 1);
  EXPECT_EQ(again->value, K(999));
  // The first merge took the new value, 999. With this flag set, the next insertion of key 3 must
  // drop its 5 and leave 999 in place.
  tree.mergeKeepsOld = true;
  tree.Insert(K(3), K(5));
  EXPECT_EQ(tree.Find(K(3))->value, K(999));

  // Both searches are strict: asked about 5, which is present, they return its neighbours 4 and 6.
  // Beyond the smallest or largest key they return null.
  EXPECT_EQ(tree.FindLastBefore(K(0)), nullptr);
  EXPECT_EQ(KeyOf(tree.FindLastBefore(K(5))), 4);
  EXPECT_EQ(KeyOf(tree.FindFirstAfter(K(5))), 6);
  EXPECT_EQ(tree.FindFirstAfter(K(7)), nullptr);
  EXPECT_EQ(tree.Find(K(8)), nullptr);
  EXPECT_FALSE(tree.Remove(K(8)));
  EXPECT_EQ(tree.Count(), 7);

  // Removing the root (two children) puts its predecessor in its place.
  EXPECT_TRUE(tree.Remove(K(4)));
  EXPECT_EQ(KeyOf(tree.Root()), 3);
  EXPECT_TRUE(tree.Check());
  EXPECT_EQ(Keys(tree), (std::vector<std::intptr_t>{1, 2, 3, 5, 6, 7}));

  // Positional insertion without comparisons (keys chosen to keep the order valid).
  tree.InsertAfter(nullptr, K(0), nullptr);
  tree.InsertBefore(nullptr, K(9), nullptr);
  // With a null item, InsertAfter put 0 at the front and InsertBefore put 9 at the back. Here the
  // neighbour is given explicitly, and it's up to the caller to pick one that keeps the keys in
  // order.
  tree.InsertBefore(tree.Find(K(5)), K(4), nullptr);
  tree.InsertAfter(tree.Find(K(7)), K(8), nullptr);
  EXPECT_EQ(Keys(tree), (std::vector<std::intptr_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(tree.Check());

  // Reversal of a run: the list and the tree's in-order walk both show the new order.
  TAVLItem* two = tree.Find(K(2));
  TAVLItem* four = tree.Find(K(4));
  // The arguments are the first and last items of the run. Afterwards four comes before two, so
  // undoing it takes the arguments the other way round. While the run is reversed the keys are out
  // of order, so the items are looked up beforehand and Check is called only after the second
  // reversal.
  tree.Reverse(two, four);
  EXPECT_EQ(Keys(tree), (std::vector<std::intptr_t>{0, 1, 4, 3, 2, 5, 6, 7, 8, 9}));
  std::vector<std::intptr_t> walk;
  InOrder(tree.Root(), walk);
  EXPECT_EQ(walk, Keys(tree));
  tree.Reverse(four, two);
  EXPECT_EQ(Keys(tree), (std::vector<std::intptr_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(tree.Check());

  std::ostringstream text;
  tree.Print(text, false);
  EXPECT_EQ(text.str(), "0123456789\n");
  TIntTree empty;
  std::ostringstream verbose;
  empty.Print(verbose, true);
  EXPECT_EQ(verbose.str(), "root =  NIL\nnumber of items = 0, height = 0\n");
  TIntTree one;
  one.Insert(K(5), nullptr);
  std::ostringstream dump;
  one.Print(dump, true);
  EXPECT_EQ(dump.str(),
            "root = 5(h= 0, prv= NIL, nxt= NIL, par = NIL, val= <0>)\n  l=  NIL\n  r=  NIL\n"
            "number of items = 1, height = 0\n");
}

TEST(AVLTreeTest, RandomOperationsKeepInvariants) {
  std::mt19937 rng(12);
  TFixedSizeAllocator allocator(TAVLTree::kItemSize, 64);
  TIntTree tree(&allocator);
  // The reference for the tree: a set also holds each key once, so inserting a key that is present
  // leaves both counts alone. With 500 possible keys and 6000 steps, repeated and absent keys both
  // come up often.
  std::set<std::intptr_t> model;
  for (int step = 0; step < 6000; ++step) {
    const std::intptr_t key = static_cast<std::intptr_t>(rng() % 500);
    switch (rng() % 6) {
      case 0:
      case 1:
      case 2:
        tree.Insert(K(key), nullptr);
        model.insert(key);
        break;
      case 3:
        // The model is updated inside the assertion: erase returns 1 exactly when the key was
        // there, which must match what Remove reports.
        ASSERT_EQ(tree.Remove(K(key)), model.erase(key) == 1);
        break;
      case 4: {
        TAVLItem* item = tree.Find(K(key));
        ASSERT_EQ(item != nullptr, model.count(key) == 1);
        if (item != nullptr) {
          ASSERT_TRUE(tree.RemoveItem(item));
          model.erase(key);
        }
        break;
      }
      default: {
        // Reverse a run and reverse it back: the structure must survive both.
        TAVLItem* a = tree.Find(K(key));
        if (a == nullptr) break;
        TAVLItem* b = a;
        // Moves b up to five items past a, stopping at the last item. When b stays at a, the run
        // has a single item.
        for (int k = static_cast<int>(rng() % 6); k > 0 && tree.Next(b) != nullptr; --k) b = tree.Next(b);
        tree.Reverse(a, b);
        std::vector<std::intptr_t> walk;
        InOrder(tree.Root(), walk);
        ASSERT_EQ(walk, Keys(tree));
        // The order must be restored before the next step, because Find and Insert rely on
        // comparisons that assume sorted keys. Since b now comes first, it is passed first.
        tree.Reverse(b, a);
        break;
      }
    }
    ASSERT_EQ(tree.Count(), static_cast<std::int32_t>(model.size()));
    // The count is compared at each step, but the checks that go through the whole tree run at
    // every 50th step and for the last 99 steps. With all 500 keys present, the height limit below
    // is about 13.
    if (step % 50 == 0 || step > 5900) {
      ASSERT_TRUE(tree.Check()) << step;
      ASSERT_EQ(Keys(tree), std::vector<std::intptr_t>(model.begin(), model.end()));
      // An AVL tree of n items is at most 1.44 log2(n + 2) high.
      ASSERT_LE(tree.Height(), 1.45 * std::log2(model.size() + 2.0));
    }
  }
  tree.Clear();
  EXPECT_EQ(tree.Count(), 0);
  // The tree still exists here, so the zero shows that Clear itself returned the items.
  EXPECT_EQ(allocator.BytesInUse(), 0u);
  EXPECT_TRUE(tree.Check());
}

TEST(AVLTreeTest, SortedSequenceAndAllocationFailure) {
  struct TKey {
    int v;
    std::int32_t Compare(const TKey& o) const { return (v > o.v) - (v < o.v); }
  };
  struct TKeyPrint {};
  (void)sizeof(TKeyPrint);
  // A typed layer over the tree: keys and values go in as pointers to TKey and int, and Key and
  // Value turn an item's contents back into those types. Comparison reads through the key
  // pointers, so the key objects must outlive their use in the sequence.
  class TSeq : public TSortSeqBase<TKey, int, TAVLTree> {
   public:
    using TSortSeqBase::TSortSeqBase;
    std::int32_t CompareKeys(const TKey* a, const TKey* b) const override { return a->Compare(*b); }
    void PrintTypedKey(std::ostream& os, const TKey* k) const override { os << k->v << ' '; }
  };
  TKey keys[5] = {{5}, {1}, {4}, {2}, {3}};
  int payload = 0;
  TSeq seq;
  for (TKey& k : keys) seq.Insert(&k, &payload);
  std::ostringstream os;
  seq.Print(os, false);
  EXPECT_EQ(os.str(), "1 2 3 4 5 \n");
  EXPECT_EQ(TSeq::Key(seq.First())->v, 1);
  EXPECT_EQ(TSeq::Value(seq.Last()), &payload);

  TFailingAllocator refusing(TAVLTree::kItemSize, 3);
  TIntTree limited(&refusing);
  // Uses up the three allowed allocations. Key 10 is new and needs a fourth, so that insertion
  // fails; the tree must then still hold three items and pass Check.
  for (int i = 0; i < 3; ++i) limited.Insert(K(i), nullptr);
  ExpectFailure<TMemoryException>([&] { limited.Insert(K(10), nullptr); }, 836,
                                  "ADT/Private/Source/avltree");
  EXPECT_EQ(limited.Count(), 3);
  EXPECT_TRUE(limited.Check());
}

// ---------------------------------------------------------------------------------------------
// Heap

namespace {

class TIntHeap : public TALTHeap {
 public:
  using TALTHeap::TALTHeap;
  std::int32_t Compare(void* a, void* b) const override {
    const auto x = reinterpret_cast<std::intptr_t>(a);
    const auto y = reinterpret_cast<std::intptr_t>(b);
    return (x > y) - (x < y);
  }
};

std::intptr_t HeapKey(const TALTHeapItem* item) { return reinterpret_cast<std::intptr_t>(item->key); }

// Heap order and positions hold for every slot.
bool HeapValid(const TALTHeap& h) {
  // Slots are numbered from 1 and the parent of slot i is i / 2, so slot 5 is compared with slot
  // 2. Equal keys are allowed between parent and child. Each item also records its own slot, and
  // the first test catches an item that was moved without updating that record.
  for (int i = 1; i <= h.Count(); ++i) {
    if (h.At(i)->Slot() != static_cast<std::uint32_t>(i)) return false;
    if (i > 1 && HeapKey(h.At(i / 2)) > HeapKey(h.At(i))) return false;
  }
  return true;
}

}  // namespace

TEST(ALTHeapTest, DocumentedBehaviour) {
  TIntHeap heap;
  EXPECT_EQ(heap.ArraySize(), 3);
  EXPECT_FALSE(heap.PopMin());
  EXPECT_EQ(heap.GetMin(), nullptr);
  // The two equal keys of 3 set the tie mark. After one is popped, the other is still marked
  // though it is now the only 3, so the mark doesn't prove that a second equal key is present. The
  // random test relies only on the reverse: an unmarked minimum is unique.
  for (int k : {5, 3, 8, 3}) heap.Insert(K(k), nullptr);
  EXPECT_EQ(HeapKey(heap.GetMin()), 3);
  EXPECT_TRUE(heap.GetMin()->Tied());
  EXPECT_TRUE(heap.PopMin());
  EXPECT_EQ(HeapKey(heap.GetMin()), 3);
  EXPECT_TRUE(heap.GetMin()->Tied());
  EXPECT_TRUE(heap.PopMin());
  EXPECT_EQ(HeapKey(heap.GetMin()), 5);
  EXPECT_FALSE(heap.GetMin()->Tied());

  // Growth: 2 * count + 2 slots when count + 2 reaches the size.
  TIntHeap growing;
  std::vector<int> sizes;
  for (int i = 0; i < 6; ++i) {
    growing.Insert(K(i), nullptr);
    sizes.push_back(growing.ArraySize());
  }
  // The count in the growth rule is the one before the insertion. The second insertion finds 1 + 2
  // = 3, equal to the size, and grows to 4; the third grows to 6; the fourth finds 5 and fits; the
  // fifth finds 6 and grows to 10.
  EXPECT_EQ(sizes, (std::vector<int>{3, 4, 6, 6, 10, 10}));
  // Removing the last slot only shortens the heap.
  TALTHeapItem* last = growing.At(growing.Count());
  EXPECT_TRUE(growing.Remove(last));
  EXPECT_EQ(growing.Count(), 5);
  EXPECT_TRUE(HeapValid(growing));
  EXPECT_FALSE(growing.Remove(nullptr));

  TIntHeap big(100000), small(10);
  // No items are reserved until the first insertion. The pool then follows the requested size only
  // loosely: 16192 items for a request of 100000, and 32 for a request of 10.
  EXPECT_EQ(big.Allocator()->TotalItems(), 0u);
  big.Insert(K(1), nullptr);
  small.Insert(K(1), nullptr);
  EXPECT_EQ(big.Allocator()->TotalItems(), 16192u);
  EXPECT_EQ(small.Allocator()->TotalItems(), 32u);

  std::ostringstream os;
  TIntHeap printed;
  int value = 0;
  printed.Insert(K(2), &value);
  printed.Insert(K(1), nullptr);
  printed.Print(os, 0);
  EXPECT_EQ(os.str(), "items = 2, array size = 4\n");

  TFailingAllocator refusing(TALTHeap::kItemSize, 1);
  // With 4 slots the second insertion needs no larger array, so the failure comes from allocating
  // the item. The heap must keep its one item and stay valid.
  TIntHeap limited(4, &refusing);
  limited.Insert(K(1), nullptr);
  ExpectFailure<TMemoryException>([&] { limited.Insert(K(2), nullptr); }, 326,
                                  "ADT/Private/Source/altheap");
  EXPECT_EQ(limited.Count(), 1);
  EXPECT_TRUE(HeapValid(limited));
}

TEST(ALTHeapTest, RandomOperationsAgreeWithMultiset) {
  std::mt19937 rng(21);
  TIntHeap heap(0);
  std::multiset<std::intptr_t> model;
  // These pointers are kept across many operations, so an item's address must stay valid while it
  // changes slots, until it is popped or removed.
  std::vector<TALTHeapItem*> items;  // live items
  for (int step = 0; step < 20000; ++step) {
    const int op = static_cast<int>(rng() % 10);
    // Inserting whenever the model is empty guarantees that the other branches have an item to
    // work on; without it, the modulo by items.size() could divide by zero.
    if (op < 5 || model.empty()) {
      const std::intptr_t key = static_cast<std::intptr_t>(rng() % 200);
      items.push_back(heap.Insert(K(key), nullptr));
      model.insert(key);
    } else if (op < 7) {
      TALTHeapItem* min = heap.GetMin();
      ASSERT_EQ(HeapKey(min), *model.begin());
      // A minimum without the tie mark is the only item with its key.
      if (!min->Tied()) {
        ASSERT_EQ(model.count(HeapKey(min)), 1u);
      }
      // The pointer is dropped from the list and one copy of the key from the model before PopMin,
      // after which the item must no longer be used.
      items.erase(std::find(items.begin(), items.end(), min));
      model.erase(model.begin());
      ASSERT_TRUE(heap.PopMin());
    } else if (op < 9) {
      const std::size_t i = rng() % items.size();
      TALTHeapItem* item = items[i];
      // Erasing through an iterator removes one copy. Erasing by key would remove all equal keys
      // and put the model out of step with the heap.
      model.erase(model.find(HeapKey(item)));
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
      ASSERT_TRUE(heap.Remove(item));
    } else {
      TALTHeapItem* item = items[rng() % items.size()];
      const std::intptr_t old = HeapKey(item);
      // The reduction is 0 to 19, so an unchanged key is also tried, and keys may fall below zero.
      // The old key is read first because the model needs it to find the entry to replace.
      const std::intptr_t lower = old - static_cast<std::intptr_t>(rng() % 20);
      model.erase(model.find(old));
      model.insert(lower);
      ASSERT_TRUE(heap.DecreaseKey(item, K(lower)));
    }
    ASSERT_EQ(heap.Count(), static_cast<std::int32_t>(model.size()));
    if (step % 97 == 0) {
      ASSERT_TRUE(HeapValid(heap)) << step;
    }
  }
  // Draining yields the sorted sequence.
  std::vector<std::intptr_t> drained;
  // GetMin returns null once the heap is empty, which ends the loop. The multiset iterates in
  // ascending order with its duplicates, so the two sequences must match element for element.
  while (heap.GetMin() != nullptr) {
    drained.push_back(HeapKey(heap.GetMin()));
    heap.PopMin();
  }
  EXPECT_EQ(drained, std::vector<std::intptr_t>(model.begin(), model.end()));
}

namespace {
struct TEvent {
  int y;
  std::int32_t Compare(const TEvent& o) const { return (y > o.y) - (y < o.y); }
  friend std::ostream& operator<<(std::ostream& os, const TEvent& e) { return os << e.y; }
};
struct TInfo {
  int id;
};
}  // namespace

TEST(ALTHeapTest, TypedQueue) {
  TQueue<TEvent, TInfo, TALTHeap> queue(4);
  TEvent events[3] = {{7}, {-2}, {4}};
  TInfo infos[3] = {{0}, {1}, {2}};
  // The queue is ordered by y, so -2 comes out first with id 1, and 4 is next after the pop.
  for (int i = 0; i < 3; ++i) queue.Insert(&events[i], &infos[i]);
  EXPECT_EQ(decltype(queue)::Value(queue.GetMin())->id, 1);
  queue.PopMin();
  EXPECT_EQ(decltype(queue)::Key(queue.GetMin())->y, 4);
}

// ---------------------------------------------------------------------------------------------
// Box tree

namespace {

// Takes both x bounds and then both y bounds, unlike InsertSegment, whose four numbers are two
// points.
TIntBox Box(int x0, int x1, int y0, int y1) { return TIntBox{x0, x1, y0, y1}; }

// Runs a walk to its end and then ends the handle, so the tree is ready for the next query when
// this returns.
std::vector<TBoxTreeNode*> Iterate(TBoxTree& tree, TBoxTree::THandle h) {
  std::vector<TBoxTreeNode*> out;
  while (TBoxTreeNode* n = tree.Next(h)) out.push_back(n);
  tree.End(h);
  return out;
}

}  // namespace

TEST(BoxTreeTest, DocumentedBehaviour) {
  TBoxTree tree;
  int data[4];
  TBoxTreeNode* only = tree.Insert(Box(0, 10, 0, 10), &data[0], 7);
  tree.Rebuild();
  EXPECT_EQ(tree.Root(), only);
  EXPECT_EQ(only->left, nullptr);
  EXPECT_EQ(only->right, nullptr);
  EXPECT_TRUE(tree.Intersects(Box(10, 20, 10, 20)));  // corner touch: closed boxes
  // The y ranges still touch at 10, but x starts one unit past the box, and both axes must meet.
  EXPECT_FALSE(tree.Intersects(Box(11, 20, 10, 20)));

  // Pending nodes are found before and after a rebuild.
  TBoxTree two;
  TBoxTreeNode* a = two.Insert(Box(0, 5, 0, 5), &data[0]);
  TBoxTreeNode* b = two.Insert(Box(3, 8, 3, 8), &data[1]);
  // FindAll hands over a new array that the caller must delete, hence the unique_ptr.
  std::unique_ptr<TDynArray<void*>> before(two.FindAll(Box(4, 4, 4, 4)));
  EXPECT_EQ(before->GetCount(), 2);
  EXPECT_EQ((*before)[0], b);  // most recent first
  two.Rebuild();
  EXPECT_EQ(two.PendingCount(), 0);
  std::unique_ptr<TDynArray<void*>> after(two.FindAll(Box(4, 4, 4, 4)));
  EXPECT_EQ(after->GetCount(), 2);

  // Removal of a built node hides it at once; the node count drops at the next rebuild.
  two.Remove(a);
  // Only the removed box reaches this query, since the other one starts at 3. The node is hidden
  // but still counted by NodeCount until the rebuild.
  EXPECT_FALSE(two.Intersects(Box(0, 1, 0, 1)));
  EXPECT_EQ(two.CountAlive(), 1);
  EXPECT_EQ(two.NodeCount(), 2);
  two.Rebuild();
  EXPECT_EQ(two.NodeCount(), 1);
  EXPECT_EQ(two.DeadCount(), 0);

  TBoxTreeNode* seg = two.InsertSegment(10, 5, 2, 8, &data[2], 0);
  // The ends are (10, 5) and (2, 8). The box stores each axis in ascending order, and the flag
  // records that x ran downwards; y rises from 5 to 8, so its flag stays clear.
  EXPECT_EQ(seg->box, Box(2, 10, 5, 8));
  EXPECT_EQ(seg->flags & (TBoxTreeNode::kSegment | TBoxTreeNode::kXReversed | TBoxTreeNode::kYReversed),
            TBoxTreeNode::kSegment | TBoxTreeNode::kXReversed);
  TBoxTreeNode* seg2 = two.InsertSegment(TIntSegment{1, 9, 3, -4}, &data[3], 2);
  // The segment is a start point and an offset: (1, 9) plus (3, -4) ends at (4, 5), so here y is
  // the reversed axis.
  EXPECT_EQ(seg2->box, Box(1, 4, 5, 9));
  EXPECT_NE(seg2->flags & TBoxTreeNode::kYReversed, 0);

  // Queries during an iteration are refused.
  TBoxTree::THandle h = two.BeginAll();
  // Each refused call throws without disturbing the walk that is open, as the complete result
  // collected from h afterwards shows. The two forms of FindNode, with and without a tag, report
  // different lines.
  ExpectFailure<TAccessException>([&] { two.BeginQuery(Box(0, 1, 0, 1)); }, 1522,
                                  "ADT/Private/Source/boxtree");
  ExpectFailure<TAccessException>([&] { two.FindAll(Box(0, 1, 0, 1)); }, 236,
                                  "ADT/Private/Source/boxtree");
  ExpectFailure<TAccessException>([&] { two.Intersects(Box(0, 1, 0, 1)); }, 184,
                                  "ADT/Private/Source/boxtree");
  ExpectFailure<TAccessException>([&] { two.FindNode(Box(0, 1, 0, 1), nullptr); }, 211,
                                  "ADT/Private/Source/boxtree");
  ExpectFailure<TAccessException>([&] { two.FindNode(Box(0, 1, 0, 1), nullptr, 1); }, 224,
                                  "ADT/Private/Source/boxtree");
  // Built hits first, then the pending ones, the most recent first.
  const std::vector<TBoxTreeNode*> all = Iterate(two, h);
  EXPECT_EQ(all, (std::vector<TBoxTreeNode*>{b, seg2, seg}));
  EXPECT_EQ(two.Next(h), nullptr);  // an ended handle
  EXPECT_TRUE(two.IsIdle());

  EXPECT_EQ(two.FindNode(Box(3, 8, 3, 8), &data[1]), b);
  EXPECT_EQ(two.FindNode(Box(1, 4, 5, 9), &data[3], 2), seg2);
  // The box and data match a node, but the tag given must match too.
  EXPECT_EQ(two.FindNode(Box(1, 4, 5, 9), &data[3], 3), nullptr);

  seg->SetMarked(true);
  b->SetMarked(true);
  // One marked node is pending and the other is built, so the marked walk has to cover both parts.
  EXPECT_EQ(Iterate(two, two.BeginAllMarked()).size(), 2u);
  // Of the two marked boxes, only the segment's contains x = 9; the other ends at 8.
  EXPECT_TRUE(two.Intersects(Box(9, 9, 5, 5), true));
  two.ClearMarks();
  EXPECT_FALSE(two.Intersects(Box(0, 100, 0, 100), true));

  // Removing the pending node under the iteration's cursor moves the cursor on.
  two.Begin(false);
  // After returning b, the walk already stands on seg2, the next pending node. Remove must move it
  // on to seg, or the following Next would use a node that is gone.
  EXPECT_EQ(two.Next(), b);
  two.Remove(seg2);
  EXPECT_EQ(two.Next(), seg);
  EXPECT_EQ(two.Next(), nullptr);
  two.End();
}

TEST(BoxTreeTest, Efficiency) {
  TBoxTree tree;
  for (int i = 0; i < 1000; ++i) tree.Insert(Box(i, i + 1, i, i + 1), nullptr);
  tree.Rebuild();
  EXPECT_DOUBLE_EQ(tree.GetEfficiency(), 1.0);
  for (int i = 0; i < 100; ++i) tree.Insert(Box(i, i + 1, -i, -i), nullptr);
  // A freshly built tree and an empty one both report 1. Pending nodes lower the figure: 100 of
  // them beside 1000 built nodes bring it to about 0.183.
  EXPECT_NEAR(tree.GetEfficiency(), 11.0 / 60.0, 1e-12);
  TBoxTree empty;
  EXPECT_DOUBLE_EQ(empty.GetEfficiency(), 1.0);
}

TEST(BoxTreeTest, RandomQueriesAgreeWithLinearScan) {
  std::mt19937 rng(33);
  TFixedSizeAllocator allocator(TBoxTree::kNodeSize, 128);
  {
    TBoxTree tree(&allocator);
    std::vector<TBoxTreeNode*> live;
    // The cast comes before the subtraction because the generator returns unsigned values, which
    // would wrap below zero. The range is -500 to 499.
    auto coord = [&rng]() { return static_cast<int>(rng() % 1000) - 500; };
    for (int round = 0; round < 40; ++round) {
      const int inserts = static_cast<int>(rng() % 60);
      for (int i = 0; i < inserts; ++i) {
        const int x = coord(), y = coord();
        live.push_back(tree.Insert(Box(x, x + static_cast<int>(rng() % 80), y, y + static_cast<int>(rng() % 80)),
                                   nullptr, static_cast<std::uint16_t>(i)));
        if (rng() % 5 == 0) live.back()->SetMarked(true);
      }
      for (int i = 0; i < 10 && !live.empty(); ++i) {
        const std::size_t k = rng() % live.size();
        tree.Remove(live[k]);
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
      }
      // Rebuilding only every third round lets the queries meet trees that mix built nodes,
      // pending nodes and removed ones not yet cleared out.
      if (round % 3 == 0) tree.Rebuild();
      for (int q = 0; q < 30; ++q) {
        const int x = coord(), y = coord();
        const TIntBox box = Box(x, x + static_cast<int>(rng() % 200), y, y + static_cast<int>(rng() % 200));
        const bool markedOnly = q % 4 == 0;
        std::set<TBoxTreeNode*> expect;
        for (TBoxTreeNode* n : live) {
          if (n->box.Meets(box) && (!markedOnly || n->IsMarked())) expect.insert(n);
        }
        std::unique_ptr<TDynArray<void*>> found(tree.FindAll(box, markedOnly));
        std::set<TBoxTreeNode*> got;
        for (int i = 0; i < found->GetCount(); ++i) got.insert(static_cast<TBoxTreeNode*>((*found)[i]));
        // A set would hide a node reported twice, so its size is compared with the raw count
        // first.
        ASSERT_EQ(got.size(), static_cast<std::size_t>(found->GetCount()));  // no duplicates
        ASSERT_EQ(got, expect);
        ASSERT_EQ(tree.Intersects(box, markedOnly), !expect.empty());
        // The same box goes through the walk as a third way of querying. Iterate ends each walk,
        // without which the next FindAll would throw.
        const auto iterated = Iterate(tree, markedOnly ? tree.BeginQueryMarked(box) : tree.BeginQuery(box));
        ASSERT_EQ(std::set<TBoxTreeNode*>(iterated.begin(), iterated.end()), expect);
      }
      ASSERT_EQ(Iterate(tree, tree.BeginAll()).size(), live.size());
      if (!live.empty()) {
        TBoxTreeNode* n = live[rng() % live.size()];
        // All nodes carry null data, so the lookup has to tell them apart by box and tag.
        ASSERT_EQ(tree.FindNode(n->box, nullptr, n->tag), n);
      }
    }
  }
  EXPECT_EQ(allocator.BytesInUse(), 0u);  // every node went back to the caller's allocator
}

// ---------------------------------------------------------------------------------------------
// Random points

TEST(RandomTest, MinimalStandardSequenceAndRing) {
  TRandom r;
  r.seed = 1;
  EXPECT_EQ(r.Draw(), 16807);
  EXPECT_EQ(r.Draw(), 282475249);  // 16807^2, below the modulus
  // The 10000th value from seed 1 is the published check value of this generator.
  r.seed = 1;
  // Nine thousand nine hundred and ninety-nine draws are discarded, so the next one is the
  // 10000th. The seed had to be reset because the two draws above had advanced it.
  for (int i = 0; i < 9999; ++i) r.Draw();
  EXPECT_EQ(r.Draw(), 1043618065);

  TRandom ring;
  ring.seed = 42;
  for (int i = 0; i < 1000; ++i) {
    float x, y;
    // Equal radii reduce the ring to a circle. The coordinates are floats, so the distance is
    // compared with a tolerance.
    ring.PointInRing(x, y, 5, 5);
    EXPECT_NEAR(std::hypot(x, y), 5.0, 1e-5);
    ring.PointInRing(x, y, 4, 2);
    const double d = std::hypot(x, y);
    EXPECT_GE(d, 2.0 - 1e-5);
    EXPECT_LE(d, 4.0 + 1e-5);
  }
  // Reproducible from the seed.
  TRandom a, b;
  a.seed = b.seed = 777;
  float ax, ay, bx, by;
  a.PointInRing(ax, ay, 1, 3);
  b.PointInRing(bx, by, 1, 3);
  // Exact comparison is right here: both objects do the same arithmetic from the same seed.
  // Drawing from them in turn also shows that neither advances the other's state.
  EXPECT_EQ(ax, bx);
  EXPECT_EQ(ay, by);
}
