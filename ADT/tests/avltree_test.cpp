// The AVL tree: documented edge cases, failures and invariants under long randomized sequences.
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
// AVL tree

namespace {

// Integer keys are carried in the pointer value itself and cast back, so a key is never
// dereferenced and needs no storage that outlives the tree.
class TIntTree : public TAVLTree {
 public:
  using TAVLTree::TAVLTree;
  std::int32_t Compare(void* a, void* b) const override {
    const auto x = reinterpret_cast<std::intptr_t>(a);
    const auto y = reinterpret_cast<std::intptr_t>(b);
    // Subtracting the two comparison results gives -1, 0 or 1 without the overflow that x - y
    // could hit; 3 against 5 gives 0 - 1 = -1.
    return (x > y) - (x < y);
  }
  void PrintKey(std::ostream& os, void* key) const override { os << reinterpret_cast<std::intptr_t>(key); }
  void* MergeValue(void* oldValue, void* newValue) override {
    // The tree calls this when an inserted key is already present, and the pointer returned
    // becomes the item's value. The counter lets a test tell a merge from a new item.
    ++merges;
    return mergeKeepsOld ? oldValue : newValue;
  }
  int merges = 0;
  bool mergeKeepsOld = false;
};

std::intptr_t KeyOf(const TAVLItem* item) { return reinterpret_cast<std::intptr_t>(item->key); }

// Follows the First and Next links, not the child links. Comparing the result with InOrder shows
// that both structures describe the same sequence.
std::vector<std::intptr_t> Keys(const TAVLTree& t) {
  std::vector<std::intptr_t> keys;
  for (TAVLItem* it = t.First(); it != nullptr; it = t.Next(it)) keys.push_back(KeyOf(it));
  return keys;
}

// In-order traversal through the tree links.
void InOrder(const TAVLItem* x, std::vector<std::intptr_t>& out) {
  // An item with negative height ends a branch just as null does, so the walk also stops at a
  // placeholder item standing for an empty subtree.
  if (x == nullptr || x->height < 0) return;
  InOrder(x->left, out);
  out.push_back(KeyOf(x));
  InOrder(x->right, out);
}

}  // namespace

TEST(AVLTreeTest, DocumentedBehaviour) {
  TIntTree tree;
  // Ascending keys are the worst case for a plain search tree, which would become a chain of
  // height 6. Balancing gives the full tree of 7 items with 4 at the root and height 2, a single
  // item having height 0.
  for (int i = 1; i <= 7; ++i) tree.Insert(K(i), K(100 + i));
  EXPECT_EQ(tree.Height(), 2);
  EXPECT_EQ(KeyOf(tree.Root()), 4);
  EXPECT_TRUE(tree.Check());

  // Equal key: merge, count unchanged.
  TAVLItem* again = tree.Insert(K(3), K(999));
  EXPECT_EQ(tree.Count(), 7);
  EXPECT_EQ(tree.merges, 1);
  EXPECT_EQ(again->value, K(999));
  // From here a merge keeps the old value, so inserting 3 with value 5 leaves 999 in place.
  tree.mergeKeepsOld = true;
  tree.Insert(K(3), K(5));
  EXPECT_EQ(tree.Find(K(3))->value, K(999));

  // Both neighbour searches are strict: for the stored key 5 they give 4 and 6, not 5, and they
  // give null when nothing lies on that side.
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
  // A null position stands for an end of the list: InsertBefore puts 9 last, as InsertAfter above
  // puts 0 first.
  tree.InsertBefore(nullptr, K(9), nullptr);
  tree.InsertBefore(tree.Find(K(5)), K(4), nullptr);
  tree.InsertAfter(tree.Find(K(7)), K(8), nullptr);
  EXPECT_EQ(Keys(tree), (std::vector<std::intptr_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(tree.Check());

  // Reversal of a run: the list and the tree's in-order walk both show the new order.
  TAVLItem* two = tree.Find(K(2));
  TAVLItem* four = tree.Find(K(4));
  // Reverse takes the first and last item of the run in list order. Until the run is turned back
  // the keys are not ascending, so searches by key and Check wait for the second call, which names
  // four first because it now leads the run.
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
  // Declared before the tree so that it is destroyed after it; the tree's items live in this
  // allocator.
  TFixedSizeAllocator allocator(TAVLTree::kItemSize, 64);
  TIntTree tree(&allocator);
  std::set<std::intptr_t> model;
  for (int step = 0; step < 6000; ++step) {
    // Only 500 keys for 6000 steps, so repeated inserts, successful removals and misses all come
    // up often.
    const std::intptr_t key = static_cast<std::intptr_t>(rng() % 500);
    switch (rng() % 6) {
      case 0:
      case 1:
      case 2:
        tree.Insert(K(key), nullptr);
        model.insert(key);
        break;
      case 3:
        ASSERT_EQ(tree.Remove(K(key)), model.erase(key) == 1);
        break;
      case 4: {
        TAVLItem* item = tree.Find(K(key));
        ASSERT_EQ(item != nullptr, model.count(key) == 1);
        // This case removes through the item pointer, while case 3 removes by key.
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
        // Moves b up to five items forward, stopping at the last one, so b never precedes a and
        // the pair is a valid run for Reverse.
        for (int k = static_cast<int>(rng() % 6); k > 0 && tree.Next(b) != nullptr; --k) b = tree.Next(b);
        tree.Reverse(a, b);
        std::vector<std::intptr_t> walk;
        InOrder(tree.Root(), walk);
        ASSERT_EQ(walk, Keys(tree));
        // The ends are swapped because b now comes first. The order has to be restored before the
        // next step, which searches by key.
        tree.Reverse(b, a);
        break;
      }
    }
    ASSERT_EQ(tree.Count(), static_cast<std::int32_t>(model.size()));
    // The full comparison visits every item, so it runs at every 50th step and then at each step
    // from 5901 on.
    if (step % 50 == 0 || step > 5900) {
      ASSERT_TRUE(tree.Check()) << step;
      ASSERT_EQ(Keys(tree), std::vector<std::intptr_t>(model.begin(), model.end()));
      // An AVL tree of n items is at most 1.44 log2(n + 2) high.
      ASSERT_LE(tree.Height(), 1.45 * std::log2(model.size() + 2.0));
    }
  }
  tree.Clear();
  EXPECT_EQ(tree.Count(), 0);
  // Clear must hand every item back to the allocator, not merely empty the tree.
  EXPECT_EQ(allocator.BytesInUse(), 0u);
  EXPECT_TRUE(tree.Check());
}

// A key that orders and prints itself.
struct TSelfKey {
  int v;
  std::int32_t Compare(const TSelfKey& o) const { return (v > o.v) - (v < o.v); }
  friend std::ostream& operator<<(std::ostream& s, const TSelfKey& k) { return s << "k" << k.v; }
};
using TSelfSeq = TSortSeq<TSelfKey, int, TAVLTree>;

TEST(AVLTreeTest, SortedSequenceAndAllocationFailure) {
  struct TKey {
    int v;
    std::int32_t Compare(const TKey& o) const { return (v > o.v) - (v < o.v); }
  };
  struct TKeyPrint {};
  (void)sizeof(TKeyPrint);
  // Supplies order and output by overriding the typed hooks, whereas TSelfSeq below relies on the
  // key's own Compare and stream operator.
  class TSeq : public TSortSeqBase<TKey, int, TAVLTree> {
   public:
    using TSortSeqBase::TSortSeqBase;
    std::int32_t CompareKeys(const TKey* a, const TKey* b) const override { return a->Compare(*b); }
    void PrintTypedKey(std::ostream& os, const TKey* k) const override { os << k->v << ' '; }
  };
  TKey keys[5] = {{5}, {1}, {4}, {2}, {3}};
  int payload = 0;
  TSeq seq;
  // The sequence receives addresses, and Value later returns the very pointer passed in. The keys
  // and the payload are declared before seq and so outlive it.
  for (TKey& k : keys) seq.Insert(&k, &payload);
  std::ostringstream os;
  seq.Print(os, false);
  EXPECT_EQ(os.str(), "1 2 3 4 5 \n");
  EXPECT_EQ(TSeq::Key(seq.First())->v, 1);
  EXPECT_EQ(TSeq::Value(seq.Last()), &payload);

  // The sequence whose keys order and print themselves; a value prints through PrintValue.
  TSelfKey own[3] = {{7}, {2}, {9}};
  TSelfSeq sorted;
  for (TSelfKey& k : own) sorted.Insert(&k, nullptr);
  std::ostringstream plain;
  sorted.Print(plain, false);
  // Here each key is followed by a line break, and Print adds one more at the end, hence the empty
  // last line.
  EXPECT_EQ(plain.str(), "k2\nk7\nk9\n\n");
  EXPECT_EQ(TSelfSeq::Key(sorted.First())->v, 2);
  TIntTree valued;
  valued.Insert(K(5), &payload);
  std::ostringstream dump, value;
  valued.Print(dump, true);
  valued.PrintValue(value, &payload);
  // The text of a pointer value depends on the platform, so the expected part is taken from
  // PrintValue instead of being spelled out.
  EXPECT_NE(dump.str().find("val= " + value.str() + ")"), std::string::npos) << dump.str();

  TFailingAllocator refusing(TAVLTree::kItemSize, 3);
  TIntTree limited(&refusing);
  for (int i = 0; i < 3; ++i) limited.Insert(K(i), nullptr);
  ExpectFailure<TMemoryException>([&] { limited.Insert(K(10), nullptr); }, 836, "ADT/Private/Source/avltree");
  // The failed insertion must leave the three earlier items and the balance as they were.
  EXPECT_EQ(limited.Count(), 3);
  EXPECT_TRUE(limited.Check());
}
