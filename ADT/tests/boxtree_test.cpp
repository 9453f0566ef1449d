// The box tree: documented edge cases, failures and invariants under long randomized sequences.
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
// Box tree

namespace {

TIntBox Box(int x0, int x1, int y0, int y1) { return TIntBox{x0, x1, y0, y1}; }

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
  EXPECT_FALSE(tree.Intersects(Box(11, 20, 10, 20)));

  // Pending nodes are found before and after a rebuild.
  TBoxTree two;
  TBoxTreeNode* a = two.Insert(Box(0, 5, 0, 5), &data[0]);
  TBoxTreeNode* b = two.Insert(Box(3, 8, 3, 8), &data[1]);
  std::unique_ptr<TDynArray<void*>> before(two.FindAll(Box(4, 4, 4, 4)));
  EXPECT_EQ(before->GetCount(), 2);
  EXPECT_EQ((*before)[0], b);  // most recent first
  two.Rebuild();
  EXPECT_EQ(two.PendingCount(), 0);
  std::unique_ptr<TDynArray<void*>> after(two.FindAll(Box(4, 4, 4, 4)));
  EXPECT_EQ(after->GetCount(), 2);

  // Removal of a built node hides it at once; the node count drops at the next rebuild.
  two.Remove(a);
  EXPECT_FALSE(two.Intersects(Box(0, 1, 0, 1)));
  EXPECT_EQ(two.CountAlive(), 1);
  EXPECT_EQ(two.NodeCount(), 2);
  two.Rebuild();
  EXPECT_EQ(two.NodeCount(), 1);
  EXPECT_EQ(two.DeadCount(), 0);

  TBoxTreeNode* seg = two.InsertSegment(10, 5, 2, 8, &data[2], 0);
  EXPECT_EQ(seg->box, Box(2, 10, 5, 8));
  EXPECT_EQ(seg->flags & (TBoxTreeNode::kSegment | TBoxTreeNode::kXReversed | TBoxTreeNode::kYReversed),
            TBoxTreeNode::kSegment | TBoxTreeNode::kXReversed);
  TBoxTreeNode* seg2 = two.InsertSegment(TIntSegment{1, 9, 3, -4}, &data[3], 2);
  EXPECT_EQ(seg2->box, Box(1, 4, 5, 9));
  EXPECT_NE(seg2->flags & TBoxTreeNode::kYReversed, 0);

  // Queries during an iteration are refused.
  TBoxTree::THandle h = two.BeginAll();
  ExpectFailure<TAccessException>([&] { two.BeginQuery(Box(0, 1, 0, 1)); }, 1522, "ADT/Private/Source/boxtree");
  ExpectFailure<TAccessException>([&] { two.FindAll(Box(0, 1, 0, 1)); }, 236, "ADT/Private/Source/boxtree");
  ExpectFailure<TAccessException>([&] { two.Intersects(Box(0, 1, 0, 1)); }, 184, "ADT/Private/Source/boxtree");
  ExpectFailure<TAccessException>([&] { two.FindNode(Box(0, 1, 0, 1), nullptr); }, 211, "ADT/Private/Source/boxtree");
  ExpectFailure<TAccessException>([&] { two.FindNode(Box(0, 1, 0, 1), nullptr, 1); }, 224,
                                  "ADT/Private/Source/boxtree");
  // Built hits first, then the pending ones, the most recent first.
  const std::vector<TBoxTreeNode*> all = Iterate(two, h);
  EXPECT_EQ(all, (std::vector<TBoxTreeNode*>{b, seg2, seg}));
  EXPECT_EQ(two.Next(h), nullptr);  // an ended handle
  EXPECT_TRUE(two.IsIdle());

  EXPECT_EQ(two.FindNode(Box(3, 8, 3, 8), &data[1]), b);
  EXPECT_EQ(two.FindNode(Box(1, 4, 5, 9), &data[3], 2), seg2);
  EXPECT_EQ(two.FindNode(Box(1, 4, 5, 9), &data[3], 3), nullptr);

  seg->SetMarked(true);
  b->SetMarked(true);
  EXPECT_EQ(Iterate(two, two.BeginAllMarked()).size(), 2u);
  EXPECT_TRUE(two.Intersects(Box(9, 9, 5, 5), true));
  two.ClearMarks();
  EXPECT_FALSE(two.Intersects(Box(0, 100, 0, 100), true));

  // Removing the pending node under the iteration's cursor moves the cursor on.
  two.Begin(false);
  EXPECT_EQ(two.Next(), b);
  two.Remove(seg2);
  EXPECT_EQ(two.Next(), seg);
  EXPECT_EQ(two.Next(), nullptr);
  two.End();
}

// A walk that runs to its end without End leaves the tree idle, so the next query is accepted;
// so does a walk of an empty tree and one whose last pending node is removed under its cursor.
TEST(BoxTreeTest, AWalkThatRunsOutEndsByItself) {
  TBoxTree tree;
  int data[3] = {};
  EXPECT_EQ(tree.Next(tree.BeginAll()), nullptr);  // empty: ends at once
  EXPECT_TRUE(tree.IsIdle());
  TBoxTreeNode* built = tree.Insert(Box(0, 4, 0, 4), &data[0]);
  tree.Rebuild();
  TBoxTreeNode* pending = tree.Insert(Box(10, 12, 10, 12), &data[1]);
  for (int round = 0; round < 2; ++round) {
    TBoxTree::THandle h = round == 0 ? tree.BeginAll() : tree.BeginQuery(Box(0, 20, 0, 20));
    EXPECT_EQ(tree.Next(h), built);
    EXPECT_EQ(tree.Next(h), pending);
    EXPECT_EQ(tree.Next(h), nullptr);
    EXPECT_TRUE(tree.IsIdle());
    EXPECT_TRUE(tree.Intersects(Box(1, 1, 1, 1)));  // refused with 184 while a walk runs
    EXPECT_EQ(tree.Next(h), nullptr);               // the ended handle stays ended
    tree.End(h);                                    // and ending it again is harmless
  }
  TBoxTree pendingOnly;
  TBoxTreeNode* first = pendingOnly.Insert(Box(0, 1, 0, 1), &data[2]);
  TBoxTreeNode* second = pendingOnly.Insert(Box(2, 3, 2, 3), &data[2]);
  pendingOnly.Begin(false);
  EXPECT_EQ(pendingOnly.Next(), second);
  pendingOnly.Remove(first);  // the walk's only node left
  EXPECT_TRUE(pendingOnly.IsIdle());
  std::unique_ptr<TDynArray<void*>> left(pendingOnly.FindAll(Box(0, 20, 0, 20)));
  EXPECT_EQ(left->GetCount(), 1);
}

TEST(BoxTreeTest, Efficiency) {
  TBoxTree tree;
  for (int i = 0; i < 1000; ++i) tree.Insert(Box(i, i + 1, i, i + 1), nullptr);
  tree.Rebuild();
  EXPECT_DOUBLE_EQ(tree.GetEfficiency(), 1.0);
  for (int i = 0; i < 100; ++i) tree.Insert(Box(i, i + 1, -i, -i), nullptr);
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
        ASSERT_EQ(got.size(), static_cast<std::size_t>(found->GetCount()));  // no duplicates
        ASSERT_EQ(got, expect);
        ASSERT_EQ(tree.Intersects(box, markedOnly), !expect.empty());
        const auto iterated = Iterate(tree, markedOnly ? tree.BeginQueryMarked(box) : tree.BeginQuery(box));
        ASSERT_EQ(std::set<TBoxTreeNode*>(iterated.begin(), iterated.end()), expect);
      }
      ASSERT_EQ(Iterate(tree, tree.BeginAll()).size(), live.size());
      if (!live.empty()) {
        TBoxTreeNode* n = live[rng() % live.size()];
        ASSERT_EQ(tree.FindNode(n->box, nullptr, n->tag), n);
      }
    }
  }
  EXPECT_EQ(allocator.BytesInUse(), 0u);  // every node went back to the caller's allocator
}

// Discarding the tree puts every live node back into the pending list, where queries still
// find it; the next rebuild makes the tree again.
TEST(BoxTreeTest, DiscardTreeKeepsEveryNodeFindable) {
  TBoxTree tree;
  int data[6] = {};
  for (int i = 0; i < 6; ++i) tree.Insert({i * 10, i * 10 + 5, 0, 5}, &data[i]);
  TBoxTreeNode* gone = tree.Insert({100, 105, 0, 5}, &data[0]);
  tree.Rebuild();
  EXPECT_EQ(tree.PendingCount(), 0);
  EXPECT_EQ(tree.CountAlive(), 7);
  tree.Remove(gone);
  tree.DiscardTree();
  EXPECT_EQ(tree.CountAlive(), 0);
  EXPECT_EQ(tree.PendingCount(), 6);
  EXPECT_EQ(tree.DeadCount(), 0);  // the removed node is freed
  std::unique_ptr<TDynArray<void*>> hits(tree.FindAll({0, 55, 0, 5}));
  ASSERT_NE(hits, nullptr);
  EXPECT_EQ(hits->GetCount(), 6);
  EXPECT_FALSE(tree.Intersects({100, 105, 0, 5}));
  tree.Rebuild();
  EXPECT_EQ(tree.CountAlive(), 6);
  EXPECT_TRUE(tree.Intersects({20, 22, 1, 2}));
}
