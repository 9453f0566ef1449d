// Double-linked lists: documented edge cases, failures and invariants checked against std models.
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
// Arrays and lists

TEST(DListTest, AppendWalkAndClear) {
  TDList list;
  int values[4] = {1, 2, 3, 4};
  for (int& v : values) list.Append(&v);
  EXPECT_EQ(list.count, 4);
  std::vector<int> seen;
  for (TDListItem* it = list.first; it != nullptr; it = list.Next(it)) seen.push_back(*static_cast<int*>(it->data));
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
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
    TDList borrowed(&shared);
    for (int& v : values) borrowed.Append(&v);
    EXPECT_EQ(shared.BytesInUse(), 4 * TDList::kItemSize);
  }
  EXPECT_EQ(shared.BytesInUse(), 0u);

  TFailingAllocator refusing(TDList::kItemSize, 2);
  TDList limited(&refusing);
  limited.Append(&values[0]);
  limited.Append(&values[1]);
  ExpectFailure<TMemoryException>([&] { limited.Append(&values[2]); }, 329, ".\\ADT/dlist");
  EXPECT_EQ(limited.count, 2);
}

// A new item comes from the allocator unlinked and counted; a refused one raises "out of memory"
// and counts nothing.
TEST(DListTest, NewItemCountsAndFailsCleanly) {
  TFailingAllocator refusing(TDList::kItemSize, 1);
  TDList list(&refusing);
  TDListItem* item = list.NewItem();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(list.count, 1);
  EXPECT_EQ(list.first, nullptr);  // the caller links it
  ExpectFailure<TMemoryException>([&list] { list.NewItem(); }, 329, ".\\ADT/dlist");
  EXPECT_EQ(list.count, 1);
  refusing.Free(item, TDList::kItemSize);
  list.count = 0;
}
