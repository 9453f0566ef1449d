// Arrays: documented edge cases, failures, and invariants under long randomized sequences
// checked against std models.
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

TEST(ArrayTest, GrowthResizeAndClear) {
  // Size is the capacity and GetCount the number of elements. The fifth append finds all 4 slots
  // taken and moves the capacity to 8, and the ninth moves it to 16.
  TDynArray<int> doubling;
  std::vector<int> sizes;
  for (int i = 0; i < 9; ++i) {
    doubling.Append(i * 10);
    sizes.push_back(doubling.Size());
  }
  EXPECT_EQ(sizes, (std::vector<int>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
  EXPECT_EQ(doubling.GetCount(), 9);
  EXPECT_EQ(doubling[8], 80);

  // With a second constructor argument the capacity grows by that fixed step instead of doubling:
  // 33 elements need three steps of 16, hence 48.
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
  // This append fills the only slot, so the next one has to reallocate while its argument comes
  // from the block being replaced.
  self.Append(7);
  self.Append(self[0]);
  EXPECT_EQ(self[1], 7);

  TArray<double> a(5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i], 0.0);  // value records start zeroed
  for (int i = 0; i < 5; ++i) a[i] = i;
  // Resize returns how many old elements survive, the smaller of the two sizes: 5 to 3 gives 3, 3
  // to 6 gives 3, 6 to 0 gives 0.
  EXPECT_EQ(a.Resize(3), 3);
  EXPECT_EQ(a.GetCount(), 3);
  EXPECT_EQ(a[2], 2.0);
  EXPECT_EQ(a.Resize(6), 3);
  EXPECT_EQ(a[5], 0.0);
  EXPECT_EQ(a.Resize(0), 0);
  EXPECT_EQ(a.Elements(), nullptr);
  // Clear gives up the storage but keeps the growth step.
  stepped.Clear();
  EXPECT_EQ(stepped.GetCount(), 0);
  EXPECT_EQ(stepped.Size(), 0);
  EXPECT_EQ(stepped.Increment(), 16);

  ExpectFailure<TMemoryException>([] { TArray<int> bad(-1); }, 60, ".\\ADT/array");
  ExpectFailure<TMemoryException>([&a] { a.Resize(-5); }, 172, ".\\ADT/array");
  EXPECT_EQ(a.Size(), 0);  // a failed resize changes nothing
}
