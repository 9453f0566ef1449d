// Generic balanced trees.
#include "containers/gentree.h"

#include <algorithm>
#include <random>
#include <vector>

#include "kernel_test_util.h"

namespace {

// Compare ignores the tag, so it tells apart records whose keys are equal.
struct Key {
  int key;
  char tag;
};

// Negative, zero or positive orders a before, with or after b. The subtraction needs keys whose
// difference fits an int; the tests use 1 to 100000 and 0 to 499.
int Compare(const void* a, const void* b) {
  return static_cast<const Key*>(a)->key - static_cast<const Key*>(b)->key;
}
// Nonzero accepts a datum; the first zero ends a filtered iteration.
int IsFive(const void* d) { return static_cast<const Key*>(d)->key == 5; }

// The loop must run until the iterator yields 0, because that is when it frees itself; no
// GTREE_iter_free follows.
std::vector<int> InOrder(GTREE* t) {
  std::vector<int> out;
  GTREE_iterator* it = GTREE_iter_new(t);
  void* d;
  while (GTREE_iter_next(it, &d)) out.push_back(static_cast<Key*>(d)->key);
  return out;
}

TEST(BalancedTree, RotatesOnInsertionAndKeepsEqualKeysInOrder) {
  GTREE* t = GTREE_new(&Compare);
  EXPECT_EQ(GTREE_count(t), 0);
  // The tree stores pointers to these records, so they must outlive it. Ascending keys 1, 2, 3
  // would form a chain to the right; a rotation lifts 2 to the root, with balance 0.
  Key k[3] = {{1, 'a'}, {2, 'b'}, {3, 'c'}};
  for (Key& key : k) GTREE_insert(t, &key);
  EXPECT_EQ(static_cast<Key*>(t->root->datum)->key, 2);
  EXPECT_EQ(t->root->balance, 0);
  EXPECT_EQ(static_cast<Key*>(t->first->datum)->key, 1);
  EXPECT_EQ(static_cast<Key*>(t->last->datum)->key, 3);
  GTREE_free(&t);

  GTREE* eq = GTREE_new(&Compare);
  Key same[3] = {{5, 'A'}, {5, 'B'}, {5, 'C'}};
  // An equal key goes behind those already there, so iteration gives the order of insertion.
  for (Key& key : same) GTREE_insert(eq, &key);
  std::vector<char> tags;
  GTREE_iterator* it = GTREE_iter_new(eq);
  void* d;
  while (GTREE_iter_next(it, &d)) tags.push_back(static_cast<Key*>(d)->tag);
  EXPECT_EQ(tags, (std::vector<char>{'A', 'B', 'C'}));
  GTREE_free(&eq);
  GTREE* unique = GTREE_new(&Compare);
  // With equal keys switched off, inserting a second 5 returns the node already there and adds
  // nothing.
  unique->equal_keys = 0;
  GTREE_node* a = GTREE_insert(unique, &same[0]);
  EXPECT_EQ(GTREE_insert(unique, &same[1]), a);
  EXPECT_EQ(GTREE_count(unique), 1);
  GTREE_free(&unique);
}

TEST(BalancedTree, IteratorsFollowInsertionAndRemoval) {
  GTREE* t = GTREE_new(&Compare);
  Key k10{10, 0}, k20{20, 0}, k30{30, 0}, k40{40, 0};
  GTREE_insert(t, &k10);
  GTREE_node* n30 = GTREE_insert(t, &k30);
  GTREE_iterator* it = GTREE_iter_new(t);
  void* d;
  ASSERT_EQ(GTREE_iter_next(it, &d), 1);
  EXPECT_EQ(d, &k10);
  // The 20 falls between the 10 just yielded and the 30 waiting, and the running iterator must not
  // miss it.
  GTREE_insert(t, &k20);
  ASSERT_EQ(GTREE_iter_next(it, &d), 1);
  EXPECT_EQ(d, &k20);
  GTREE_insert(t, &k40);
  GTREE_remove_node(t, n30);  // the node it yields next
  ASSERT_EQ(GTREE_iter_next(it, &d), 1);
  EXPECT_EQ(d, &k40);
  // Reading the current datum does not advance, so 40 comes back once more.
  EXPECT_EQ(GTREE_iter_current(it, &d), 1);
  EXPECT_EQ(d, &k40);
  EXPECT_EQ(GTREE_iter_next(it, &d), 0);  // frees itself
  EXPECT_EQ(t->iterators->count, 0u);
  GTREE_free(&t);
}

TEST(BalancedTree, FilteredCopyEndsAtTheFirstRejection) {
  GTREE* t = GTREE_new(&Compare);
  Key keys[4] = {{3, 0}, {5, 'a'}, {5, 'b'}, {7, 0}};
  for (Key& k : keys) GTREE_insert(t, &k);
  GTREE_iterator* it = GTREE_iter_new(t);
  void* d;
  ASSERT_EQ(GTREE_iter_next(it, &d), 1);
  // The copy takes over the position behind 3, so it starts at the first 5. It ends at 7 and frees
  // itself, which leaves one registered iterator.
  GTREE_iterator* fives = GTREE_iter_copy(it, &IsFive);
  std::vector<char> seen;
  while (GTREE_iter_next(fives, &d)) seen.push_back(static_cast<Key*>(d)->tag);
  EXPECT_EQ(seen, (std::vector<char>{'a', 'b'}));
  EXPECT_EQ(t->iterators->count, 1u);
  // This iterator has not run to its end, so it must be freed by hand.
  GTREE_iter_free(it);
  EXPECT_EQ(t->iterators->count, 0u);
  GTREE_free(&t);
}

TEST(BalancedTree, RandomInsertionsAndRemovalsKeepTheInvariants) {
  GTREE* t = GTREE_new(&Compare);
  // The fixed seed makes a failing run repeatable.
  std::mt19937 random(7);
  // Sized in advance, because the tree keeps pointers to the elements and a reallocation would
  // leave them dangling.
  std::vector<Key> keys(3000);
  std::vector<GTREE_node*> nodes;
  for (size_t i = 0; i < keys.size(); ++i) {
    // 3000 records share 500 keys, about six each, so a removal has to find the given node among
    // its equals.
    keys[i] = Key{static_cast<int>(random() % 500), 0};
    nodes.push_back(GTREE_insert(t, &keys[i]));
  }
  ASSERT_EQ(GTREE_check(t), 1);
  std::shuffle(nodes.begin(), nodes.end(), random);
  std::vector<int> expected;
  for (size_t i = 0; i < nodes.size(); ++i) {
    // Every third node goes, 1000 in all, with the tree checked after each removal; the other 2000
    // keys are collected for comparison.
    if (i % 3 == 0) {
      GTREE_remove_node(t, nodes[i]);
      ASSERT_EQ(GTREE_check(t), 1) << i;
    } else {
      expected.push_back(static_cast<Key*>(nodes[i]->datum)->key);
    }
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(InOrder(t), expected);
  // A datum whose key changed is found only by the full search.
  GTREE_node* moved = t->first;
  // 100000 is larger than every other key, yet the node stays leftmost. A search by key goes right
  // and misses it, so the ordered removal raises.
  static_cast<Key*>(moved->datum)->key = 100000;
  EXPECT_EQ(RaisedCode([&] { GTREE_remove_node(t, moved); }), kLWQ_ErrorAssertion);
  GTREE_remove_node_any(t, moved);
  EXPECT_EQ(GTREE_check(t), 1);
  long trees, nodesLive, iterators;
  GTREE_counters(&trees, &nodesLive, &iterators);
  // The counters take no tree, so this equality holds only while no other tree has live nodes.
  EXPECT_EQ(nodesLive, GTREE_count(t));
  GTREE_iterator* detached = GTREE_iter_new(t);
  GTREE_free(&t);
  void* d;
  EXPECT_EQ(GTREE_iter_next(detached, &d), 0);  // detached by the free; releases itself
}

TEST(BalancedTree, FailedAllocationsRaise4197) {
  EXPECT_EQ(RaisedWithHeapBudget(1, [] { GTREE_new(&Compare); }), kLWQ_ErrorAllocation);
  GTREE* t = GTREE_new(&Compare);
  Key k{1, 0};
  EXPECT_EQ(RaisedWithHeapBudget(0, [&] { GTREE_insert(t, &k); }), kLWQ_ErrorAllocation);
  EXPECT_EQ(GTREE_count(t), 0);
  EXPECT_EQ(RaisedWithHeapBudget(1, [&] { GTREE_iter_new(t); }), kLWQ_ErrorAllocation);
  // An iterator that could not be completed must not stay registered with the tree.
  EXPECT_EQ(t->iterators->count, 0u);
  GTREE_free(&t);
}

}  // namespace
