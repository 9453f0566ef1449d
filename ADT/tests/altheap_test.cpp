// The heap: documented edge cases, failures and invariants under long randomized sequences.
#include <ADT/ALTHeap.h>
#include <ADT/AVLTree.h>
#include <ADT/Array.h>
#include <ADT/BoxTree.h>
#include <ADT/Exception.h>
#include <ADT/Random.h>
#include <ADT/Segment.h>

#include <gtest/gtest.h>

#include "containers_support.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <vector>

using namespace ADT;
using namespace adt_test;

// ---------------------------------------------------------------------------------------------
// Heap

namespace {

// Keys are integers carried in the pointer values themselves and are never dereferenced. Comparing
// instead of subtracting avoids overflow and always gives -1, 0 or 1.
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
  // Slots count from 1 and the parent of slot i is i / 2. Equal keys on parent and child are
  // allowed, since duplicates are legal.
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
  // An empty heap answers false and null rather than throwing.
  EXPECT_FALSE(heap.PopMin());
  EXPECT_EQ(heap.GetMin(), nullptr);
  for (int k : {5, 3, 8, 3}) heap.Insert(K(k), nullptr);
  EXPECT_EQ(HeapKey(heap.GetMin()), 3);
  EXPECT_TRUE(heap.GetMin()->Tied());
  EXPECT_TRUE(heap.PopMin());
  EXPECT_EQ(HeapKey(heap.GetMin()), 3);
  // The tie mark outlives its partner: one 3 is already gone, yet the remaining one is still
  // marked. A mark therefore means a possible tie, while its absence rules one out.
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
  // Worked through: at count 1, 1 + 2 reaches 3, so the size becomes 4; at count 2 it becomes 6;
  // at count 3, 5 is below 6 and nothing grows; at count 4 it becomes 10.
  EXPECT_EQ(sizes, (std::vector<int>{3, 4, 6, 6, 10, 10}));
  // Removing the last slot only shortens the heap.
  TALTHeapItem* last = growing.At(growing.Count());
  EXPECT_TRUE(growing.Remove(last));
  EXPECT_EQ(growing.Count(), 5);
  EXPECT_TRUE(HeapValid(growing));
  // Removing null is refused with false.
  EXPECT_FALSE(growing.Remove(nullptr));

  TIntHeap big(100000), small(10);
  // Item memory is not taken until the first insertion.
  EXPECT_EQ(big.Allocator()->TotalItems(), 0u);
  big.Insert(K(1), nullptr);
  small.Insert(K(1), nullptr);
  // The block size does not simply follow the constructor argument: 100000 gives 16192 items and
  // 10 gives 32.
  EXPECT_EQ(big.Allocator()->TotalItems(), 16192u);
  EXPECT_EQ(small.Allocator()->TotalItems(), 32u);

  std::ostringstream os;
  TIntHeap printed;
  int value = 0;
  printed.Insert(K(2), &value);
  printed.Insert(K(1), nullptr);
  printed.Print(os, 0);
  EXPECT_EQ(os.str(), "items = 2, array size = 4\n");
  // Level 1 adds the keys, level 2 the values too (the default prints write the pointers and a
  // line end; a null value prints "<0>").
  std::ostringstream keys, values, key1, key2, value2;
  printed.Print(keys, 1);
  printed.Print(values, 2);
  printed.PrintKey(key1, K(1));
  printed.PrintKey(key2, K(2));
  printed.PrintValue(value2, &value);
  std::ostringstream pointer;
  // The text of a printed pointer depends on the platform, so the expected string is built with a
  // stream instead of being written out.
  pointer << K(1) << '\n';
  EXPECT_EQ(key1.str(), pointer.str());
  const std::string head = "items = 2, array size = 4\n";
  // Items print in slot order, so key 1 comes first although it was inserted second.
  EXPECT_EQ(keys.str(), head + "key(1) = " + key1.str() + "key(2) = " + key2.str());
  EXPECT_EQ(values.str(),
            head + "key(1) = " + key1.str() + "val = <0>\n" + "key(2) = " + key2.str() + "val = " + value2.str());

  TFailingAllocator refusing(TALTHeap::kItemSize, 1);
  TIntHeap limited(4, &refusing);
  limited.Insert(K(1), nullptr);
  ExpectFailure<TMemoryException>([&] { limited.Insert(K(2), nullptr); }, 326, "ADT/Private/Source/altheap");
  // A failed insertion must leave the count and the slots as they were before it.
  EXPECT_EQ(limited.Count(), 1);
  EXPECT_TRUE(HeapValid(limited));
}

TEST(ALTHeapTest, RandomOperationsAgreeWithMultiset) {
  // The fixed seed makes a failing sequence repeatable.
  std::mt19937 rng(21);
  TIntHeap heap(0);
  std::multiset<std::intptr_t> model;
  std::vector<TALTHeapItem*> items;  // live items
  for (int step = 0; step < 20000; ++step) {
    const int op = static_cast<int>(rng() % 10);
    // Half of the steps insert and four in ten remove, so the heap grows to roughly 2000 items. An
    // empty model forces an insertion, which keeps the other branches from choosing among no
    // items.
    if (op < 5 || model.empty()) {
      // Only 200 distinct keys are drawn, so duplicates and ties are frequent.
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
      // The pointer leaves the live list before PopMin, because it must not be used once its item
      // is gone.
      items.erase(std::find(items.begin(), items.end(), min));
      // Erasing by iterator removes one entry; erasing by key would drop all its duplicates.
      model.erase(model.begin());
      ASSERT_TRUE(heap.PopMin());
    } else if (op < 9) {
      const std::size_t i = rng() % items.size();
      TALTHeapItem* item = items[i];
      model.erase(model.find(HeapKey(item)));
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
      ASSERT_TRUE(heap.Remove(item));
    } else {
      TALTHeapItem* item = items[rng() % items.size()];
      const std::intptr_t old = HeapKey(item);
      // The decrease runs from 0 to 19, so an unchanged key and negative keys are covered too. The
      // item keeps its address, so the live list needs no update.
      const std::intptr_t lower = old - static_cast<std::intptr_t>(rng() % 20);
      model.erase(model.find(old));
      model.insert(lower);
      ASSERT_TRUE(heap.DecreaseKey(item, K(lower)));
    }
    ASSERT_EQ(heap.Count(), static_cast<std::int32_t>(model.size()));
    // The full check visits every slot, so it runs only on every 97th step, while the count is
    // compared on each one.
    if (step % 97 == 0) {
      ASSERT_TRUE(HeapValid(heap)) << step;
    }
  }
  // Draining yields the sorted sequence.
  std::vector<std::intptr_t> drained;
  while (heap.GetMin() != nullptr) {
    drained.push_back(HeapKey(heap.GetMin()));
    heap.PopMin();
  }
  // The multiset iterates in ascending order with duplicates, exactly what repeated PopMin must
  // produce.
  EXPECT_EQ(drained, std::vector<std::intptr_t>(model.begin(), model.end()));
}

namespace {
struct TEvent {
  int y;
  // Gives the order of the typed queue: the smallest y comes out first.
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
  for (int i = 0; i < 3; ++i) queue.Insert(&events[i], &infos[i]);
  // The smallest y is -2, whose info has id 1, so this checks that key and value stay paired.
  // After the pop, 4 is next, ahead of 7.
  EXPECT_EQ(decltype(queue)::Value(queue.GetMin())->id, 1);
  queue.PopMin();
  EXPECT_EQ(decltype(queue)::Key(queue.GetMin())->y, 4);
}
