// The TDT search tree: queries against a plain scan of the same boxes, tolerance, records
// inserted after a sort, the automatic re-sort, filters and the efficiency measure.
#include "tdt_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

std::set<int32_t> Found(tdt_tree* tree, double x0, double x1, double y0, double y1, int filter = 0) {
  std::set<int32_t> out;
  tdt_result* r = tdt_query(tree, x0, x1, y0, y1, filter);
  int32_t index = 0, kind = 0;
  while (tdt_result_next(r, &index, &kind)) {
    EXPECT_EQ(kind, index % 3);
    EXPECT_TRUE(out.insert(index).second) << "record " << index << " found twice";
  }
  tdt_result_free(r);
  return out;
}

}  // namespace

TEST(TDTTree, QueriesMatchAPlainScan) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> at(0, 1000), size(0, 60);
  for (int records : {0, 1, 2, 3, 11, 12, 100, 1000}) {
    tdt_tree* tree = tdt_create();
    std::vector<std::array<double, 4>> boxes;
    for (int i = 0; i < records; ++i) {
      const double x = at(random), y = at(random);
      boxes.push_back({x, x + size(random), y, y + size(random)});
      ASSERT_EQ(tdt_insert(tree, boxes.back()[0], boxes.back()[1], boxes.back()[2], boxes.back()[3], i, i % 3), 1);
    }
    // Half before the sort (list only), then after it (tree only).
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) {
        ASSERT_EQ(tdt_sort(tree), 1);
        EXPECT_EQ(tree->newCount, 0);
        EXPECT_EQ(tree->unsorted, nullptr);
      }
      for (int q = 0; q < 50; ++q) {
        const double x = at(random) - 50, y = at(random) - 50, w = size(random) * 3, h = q % 5 == 0 ? 0 : size(random);
        std::set<int32_t> want;
        for (int i = 0; i < records; ++i) {
          const auto& b = boxes[static_cast<size_t>(i)];
          if (b[0] - (x + w) <= 1e-6 && x - b[1] <= 1e-6 && b[2] - (y + h) <= 1e-6 && y - b[3] <= 1e-6) want.insert(i);
        }
        EXPECT_EQ(Found(tree, x, x + w, y, y + h), want) << records << " records, pass " << pass;
      }
    }
    tdt_destroy(tree);
  }
}

TEST(TDTTree, EdgeCases) {
  // One record: the root, without children, found by a query that meets its box.
  tdt_tree* tree = tdt_create();
  EXPECT_EQ(tree->tolerance, static_cast<double>(1e-6f));
  ASSERT_EQ(tdt_insert(tree, 10, 20, 10, 20, 5, 2), 1);
  ASSERT_EQ(tdt_sort(tree), 1);
  ASSERT_NE(tree->root, nullptr);
  EXPECT_EQ(tree->root->left, nullptr);
  EXPECT_EQ(tree->root->right, nullptr);
  EXPECT_NE(tree->root->flags & TDT_PLACED, 0u);
  tdt_result* r = tdt_query(tree, 15, 15, 15, 15, 0);
  int32_t index = -1, kind = -1;
  ASSERT_EQ(tdt_result_next(r, &index, &kind), 1);
  EXPECT_EQ(index, 5);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(tdt_result_next(r, &index, &kind), 0);
  tdt_result_free(r);
  // Touching within the tolerance counts; a gap of twice the tolerance does not.
  struct {
    double x0, x1, y0, y1;
    bool found;
  } touches[] = {
      {20 + 0.9e-6, 30, 15, 16, true}, {0, 10 - 0.9e-6, 15, 16, true},   {12, 13, 20.0000009, 30, true},
      {20 + 2e-6, 30, 15, 16, false},  {0, 10 - 2e-6, 15, 16, false},    {12, 13, -5, 10 - 2e-6, false},
      {0, 100, 0, 100, true},          {10.5, 10.5, 19.99, 19.99, true},
  };
  for (const auto& t : touches) {
    tdt_result* q = tdt_query(tree, t.x0, t.x1, t.y0, t.y1, 0);
    EXPECT_EQ(q->count == 1, t.found) << t.x0 << " " << t.x1 << " " << t.y0 << " " << t.y1;
    tdt_result_free(q);
  }
  // A record inserted after the sort is found before the next one.
  ASSERT_EQ(tdt_insert(tree, 50, 60, 50, 60, 6, 0), 1);
  EXPECT_EQ(tree->newCount, 1);
  r = tdt_query(tree, 0, 100, 0, 100, 0);
  EXPECT_EQ(r->count, 2);
  tdt_result_free(r);
  // Filters: the caller's mark.
  tree->unsorted->flags |= TDT_MARK;
  r = tdt_query(tree, 0, 100, 0, 100, 1);
  ASSERT_EQ(r->count, 1);
  EXPECT_EQ(r->records[0]->index, 6);
  tdt_result_free(r);
  r = tdt_query(tree, 0, 100, 0, 100, 2);
  ASSERT_EQ(r->count, 1);
  EXPECT_EQ(r->records[0]->index, 5);
  tdt_result_free(r);
  tdt_destroy(tree);
}

TEST(TDTTree, EfficiencyAndAutomaticSort) {
  tdt_tree* tree = tdt_create();
  EXPECT_EQ(tdt_efficiency(tree), 100.0f);
  for (int i = 0; i < 100; ++i) tdt_insert(tree, i, i + 1, 0, 1, i, 0);
  // Threshold -1: never sorted by an insertion.
  EXPECT_EQ(tree->newCount, 100);
  EXPECT_EQ(tree->root, nullptr);
  // Nothing built: ideal 10 log2(100) against 100 new records.
  EXPECT_NEAR(tdt_efficiency(tree), 100 * 10 * std::log2(100.0) / 100, 1e-4);
  tdt_sort(tree);
  EXPECT_NEAR(tdt_efficiency(tree), 100.0, 1e-4);
  for (int i = 0; i < 10; ++i) tdt_insert(tree, i, i + 1, 5, 6, 100 + i, 0);
  EXPECT_NEAR(tdt_efficiency(tree), 100 * 10 * std::log2(110.0) / (10 * std::log2(100.0) + 10), 1e-4);
  tdt_destroy(tree);
  // With a threshold the tree is sorted once more than 40 records wait and the efficiency has
  // fallen below it (10 log2(n) / n < 0.9 from 68 records of an empty tree on).
  tree = tdt_create();
  tree->autoSort = 90;
  for (int i = 0; i < 67; ++i) tdt_insert(tree, i, i + 1, 0, 1, i, 0);
  EXPECT_EQ(tree->newCount, 67);
  tdt_insert(tree, 67, 68, 0, 1, 67, 0);
  EXPECT_EQ(tree->newCount, 0);
  EXPECT_NE(tree->root, nullptr);
  for (int i = 68; i < 100; ++i) tdt_insert(tree, i, i + 1, 0, 1, i, 0);
  EXPECT_EQ(tree->count, 100);
  EXPECT_EQ(tree->newCount, 32);
  tdt_result* r = tdt_query(tree, -1, 100, -1, 2, 0);
  EXPECT_EQ(r->count, 100);
  tdt_result_free(r);
  tdt_destroy(tree);
}

TEST(TDTTree, SortTraceLine) {
  tdt_tree* tree = tdt_create();
  tree->trace = 1;
  std::snprintf(tree->name, sizeof tree->name, "pieces");
  tdt_insert(tree, 0, 1, 0, 1, 0, 0);
  testing::internal::CaptureStdout();
  tdt_sort(tree);
  const std::string text = testing::internal::GetCapturedStdout();
  EXPECT_NE(text.find("sorting search tree pieces at 0x"), std::string::npos) << text;
  EXPECT_NE(text.find("(1 nodes) ..."), std::string::npos) << text;
  tdt_destroy(tree);
}
