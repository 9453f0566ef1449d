/*
 * Exercises three allocators: one that cuts blocks into items of a single size, one that keeps
 * such items in a list per small size, and one that counts the bytes it hands out. Callers pass
 * the size again when they free, and the byte counters are checked against those sizes. Most tests
 * work on an allocator of their own, but the shared instance is global state, so its test has to
 * start and end with no use held. The last test compares the printed statistics word for word.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ADT/Allocator.h"
#include "ADT/Exception.h"

namespace {

TEST(FixedSizeAllocator, BlocksAreMadeOnDemandAndItemsComeInAddressOrder) {
  ADT::TFixedSizeAllocator alloc(72, 256);
  // A block is its items plus 8 bytes: 72 * 256 + 8 = 18440. The next test shows the same with one
  // item, 8 + 8 = 16.
  EXPECT_EQ(alloc.BlockSize(), 72u * 256u + 8u);
  std::vector<char*> items;
  for (int i = 0; i < 256; ++i) items.push_back(static_cast<char*>(alloc.Allocate(72)));
  EXPECT_EQ(alloc.BlockCount(), 1u);
  // The comparison stops at item 255, since the 257th item comes from a second block whose address
  // has no fixed relation to the first.
  for (int i = 1; i < 256; ++i) EXPECT_EQ(items[i] - items[i - 1], 72);
  items.push_back(static_cast<char*>(alloc.Allocate(72)));
  EXPECT_EQ(alloc.BlockCount(), 2u);
  EXPECT_EQ(alloc.BytesInUse(), 257u * 72u);

  // Last in, first out.
  alloc.Free(items[10], 72);
  // Getting the same address back also keeps items[10] valid, so the loop below frees each item
  // exactly once.
  EXPECT_EQ(alloc.Allocate(72), items[10]);

  // Compact with items in use releases nothing; with everything free releases all.
  alloc.Compact();
  EXPECT_EQ(alloc.BlockCount(), 2u);
  for (char* p : items) alloc.Free(p, 72);
  alloc.Compact();
  EXPECT_EQ(alloc.BlockCount(), 0u);
  EXPECT_EQ(alloc.TotalItems(), 0u);
  EXPECT_EQ(alloc.BytesInUse(), 0u);
}

TEST(FixedSizeAllocator, ZeroItemsPerBlockMeansOne) {
  // Three bytes are rounded up to a stride of 8, and with one item per block the second request
  // needs a second block. Reset then gives up both blocks although a and b were not freed.
  ADT::TFixedSizeAllocator alloc(3, 0);
  EXPECT_EQ(alloc.StrideBytes(), 8u);
  EXPECT_EQ(alloc.BlockSize(), 16u);
  void* a = alloc.Allocate(3);
  void* b = alloc.Allocate(3);
  EXPECT_NE(a, b);
  EXPECT_EQ(alloc.BlockCount(), 2u);
  alloc.Reset();
  EXPECT_EQ(alloc.BlockCount(), 0u);
}

TEST(SmallAllocator, SizeClassesAreExact) {
  ADT::TSmallAllocator alloc(100);
  // The 100 asked for is too little and the block comes out as 1024 + 8 bytes. Sizes 20 and 24
  // both take 24 bytes per item, and 1024 / 24 gives 42 whole items.
  EXPECT_EQ(alloc.BlockSize(), 1032u);
  EXPECT_EQ(alloc.ItemsPerBlock(24), 42u);
  EXPECT_EQ(alloc.ItemsPerBlock(20), 42u);
  char* a = static_cast<char*>(alloc.Allocate(24));
  char* b = static_cast<char*>(alloc.Allocate(24));
  EXPECT_EQ(b - a, 24);
  void* c = alloc.Allocate(20);
  EXPECT_EQ(alloc.BlockCount(20), 1u);
  EXPECT_EQ(alloc.BlockCount(24), 1u);
  alloc.Free(c, 20);
  // Two of the 42 items are out, which leaves 40; had the 20-byte item landed in this list it
  // would be 41. Sizes with the same stride still have separate lists, so Free must get the size
  // that was given to Allocate.
  EXPECT_EQ(alloc.FreeItems(24), 40u);  // the 20-byte item went to its own list
  EXPECT_EQ(alloc.FreeItems(20), 42u);

  void* big = alloc.Allocate(256);
  EXPECT_EQ(alloc.BytesInUse(), 24u + 24u + 256u);
  EXPECT_EQ(alloc.BlockCount(255), 0u);
  alloc.Free(big, 256);

  alloc.Compact();  // size 20 is unused, size 24 is not
  EXPECT_EQ(alloc.BlockCount(20), 0u);
  EXPECT_EQ(alloc.BlockCount(24), 1u);
  alloc.Free(a, 24);
  alloc.Free(b, 24);
  EXPECT_EQ(alloc.BytesInUse(), 0u);
}

TEST(SmallAllocator, DisableFreeKeepsListsAndCounters) {
  ADT::TSmallAllocator alloc(1024);
  void* a = alloc.Allocate(16);
  alloc.DisableFree();
  std::uint64_t freeBefore = alloc.FreeItems(16);
  alloc.Free(a, 16);
  // Once freeing is disabled, Free neither puts the item back on its list nor lowers BytesInUse;
  // the 16 bytes stay counted until Reset.
  EXPECT_EQ(alloc.FreeItems(16), freeBefore);
  EXPECT_EQ(alloc.BytesInUse(), 16u);
  alloc.Reset();
  EXPECT_EQ(alloc.BytesInUse(), 0u);
  EXPECT_EQ(alloc.BlockCount(16), 0u);
}

// A block limit stands for exhausted memory: a request that needs one more block returns null
// and holds nothing; items of blocks already taken are still handed out; after a reset or
// with the limit lifted blocks are taken again.
TEST(SmallAllocator, BlockLimitRefusesLikeTheSystem) {
  ADT::TSmallAllocator alloc(1024);
  void* a = alloc.Allocate(100);
  ASSERT_NE(a, nullptr);
  // One block is already taken, so the limit of 1 is used up at once.
  alloc.SetBlockLimit(1);
  EXPECT_EQ(alloc.Allocate(40), nullptr);  // another size class needs a block
  EXPECT_EQ(alloc.BytesInUse(), 100u);
  std::vector<void*> more;
  while (void* p = alloc.Allocate(100)) more.push_back(p);
  // The loop ends at the first null, when the block has no item left. The + 1 stands for a, which
  // was taken before the loop.
  EXPECT_EQ(more.size() + 1, alloc.ItemsPerBlock(100));
  EXPECT_EQ(alloc.BytesInUse(), 100u * alloc.ItemsPerBlock(100));
  alloc.Reset();
  // The limit of 1 still holds here; the request succeeds because Reset gave the earlier block
  // back. The 100-byte request below needs a second block, hence the limit of 0, which lifts it.
  EXPECT_NE(alloc.Allocate(40), nullptr);
  alloc.SetBlockLimit(0);
  EXPECT_NE(alloc.Allocate(100), nullptr);
  EXPECT_EQ(alloc.BlockCount(40) + alloc.BlockCount(100), 2u);
}

TEST(BasicAllocator, CountsAndResetThrows) {
  ADT::TBasicAllocator alloc;
  void* p = alloc.Allocate(100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(alloc.AllocatedBytes(), 100u);
  alloc.Free(p, 100);
  EXPECT_EQ(alloc.AllocatedBytes(), 0u);
  try {
    // This allocator cannot be reset as a whole: the call throws even with nothing allocated.
    alloc.Reset();
    FAIL() << "Reset must throw";
  } catch (const ADT::TAccessException& e) {
    EXPECT_EQ(e.Line(), 52);
    EXPECT_EQ(e.Code(), ADT::kAccessViolation);
    EXPECT_STREQ(e.Message(), "access violation");
  }
}

TEST(BasicAllocator, SharedInstanceIsCounted) {
  // The counts below start from zero uses, so a use left over from elsewhere in the process must
  // stop the test here.
  ASSERT_EQ(ADT::GetBasicAllocator(), nullptr);
  EXPECT_EQ(ADT::InitBasicAllocator(7), 7);
  ADT::TBasicAllocator* first = ADT::GetBasicAllocator();
  ASSERT_NE(first, nullptr);
  ADT::InitBasicAllocator();
  EXPECT_EQ(ADT::GetBasicAllocator(), first);
  // Two starts were made, so the first release keeps the instance and the second one ends it.
  ADT::ReleaseBasicAllocator();
  EXPECT_EQ(ADT::GetBasicAllocator(), first);
  ADT::ReleaseBasicAllocator();
  EXPECT_EQ(ADT::GetBasicAllocator(), nullptr);
  ADT::ExitBasicAllocator();  // an exit without a start changes nothing
  EXPECT_EQ(ADT::GetBasicAllocator(), nullptr);

  // Uses held by two sources: the allocator lives from the first start to the last exit.
  {
    // A unique_ptr lets the first use end while the second is still alive, which nested scopes
    // alone could not do.
    auto one = std::make_unique<ADT::TBasicAllocatorUse>();
    ADT::TBasicAllocator* shared = ADT::GetBasicAllocator();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->AllocatedBytes(), 0u);
    {
      ADT::TBasicAllocatorUse two;
      EXPECT_EQ(ADT::GetBasicAllocator(), shared);
      one.reset();
      EXPECT_EQ(ADT::GetBasicAllocator(), shared) << "the first exit keeps it for the second use";
    }
    EXPECT_EQ(ADT::GetBasicAllocator(), nullptr);
  }
}

}  // namespace

namespace {

// The statistics of the three allocators on standard output.
TEST(AllocatorStatistics, PrintsOfTheThreeAllocators) {
  ADT::TBasicAllocator basic;
  void* p = basic.Allocate(40);
  testing::internal::CaptureStdout();
  basic.PrintStatistics();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Basic Allocator Statistics:\nallocated bytes: 40\n");
  basic.Free(p, 40);

  ADT::TFixedSizeAllocator fixed(72, 4);
  void* a = fixed.Allocate(72);
  void* b = fixed.Allocate(72);
  fixed.Free(b, 72);
  testing::internal::CaptureStdout();
  fixed.PrintStatistics();
  // The first request makes a block of 4 items; one stays in use and the freed one counts as free
  // again, giving 1 and 3.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Fixed Size Allocator Statistics:\nitem size: 72, used: 1, free: 3, total bytes: " +
                std::to_string(fixed.BlockSize()) + "\n");
  fixed.Free(a, 72);

  ADT::TSmallAllocator small(1024);
  void* s8 = small.Allocate(8);
  void* s24 = small.Allocate(24);
  testing::internal::CaptureStdout();
  small.PrintStatistics();
  const std::string block = std::to_string(small.BlockSize());
  // Sizes are listed in ascending order, and sizes without a block do not appear. The totals are 8
  // + 24 = 32 bytes in use and two blocks, one per size.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Small Size Allocator Statistics:\n"
            "item size: 8, used: 1, free: " +
                std::to_string(small.ItemsPerBlock(8) - 1) + ", total bytes: " + block +
                "\n"
                "item size: 24, used: 1, free: " +
                std::to_string(small.ItemsPerBlock(24) - 1) + ", total bytes: " + block +
                "\n"
                "bytes in use: 32\n"
                "system bytes allocated: " +
                std::to_string(2 * small.BlockSize()) + "\n");
  small.Free(s8, 8);
  small.Free(s24, 24);
}

}  // namespace
