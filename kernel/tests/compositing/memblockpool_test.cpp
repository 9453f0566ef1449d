// Memory block pools: size classes, pool blocks made and released, eviction in recency order
// with saves of dirty content only, lock conflicts, a handle the pool cannot serve, and the
// invariants the pool raises on.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "ADT/Exception.h"
#include "compositing/multifixblockpool.h"

namespace {

const std::int32_t kSizes[3] = {1024, 16384, 262144};
constexpr std::int32_t kPoolBlock = 4194304;

// A handle keeping its content in a vector while it is not in memory.
class Content : public LWQ_TMemoryBlockHandle {
 public:
  Content(std::int32_t size, LWQ_TMemoryBlockPool* pool) : LWQ_TMemoryBlockHandle(size, pool), kept(size, 0) {}
  ~Content() override = default;
  void Restore(std::uint8_t* b) override {
    ++restores;
    std::memcpy(b, kept.data(), kept.size());
  }
  void Save(const std::uint8_t* b) override {
    ++saves;
    if (failSave) throw std::runtime_error("save");
    std::memcpy(kept.data(), b, kept.size());
  }
  void CleanupFile() override { ++cleanups; }

  std::vector<std::uint8_t> kept;
  int saves = 0, restores = 0, cleanups = 0;
  bool failSave = false;
};

}  // namespace

TEST(MemoryBlockPools, SizeClassesServeTheirRangesFromPoolBlocks) {
  LWQ_TMultiFixedSizeBlockPool pool(3, kSizes, kPoolBlock, 10);
  EXPECT_EQ(pool.GetTotalSize(), 0u);
  EXPECT_EQ(pool.GetMaxBlockSize(), 262144);
  struct Case {
    std::int32_t size;
    int cls;
    std::uint32_t perPoolBlock;
  };
  for (const Case c : {Case{0, 0, 4096}, Case{1024, 0, 4096}, Case{1025, 1, 256}, Case{262144, 2, 16}}) {
    LWQ_TMemoryBlock* b = pool.AllocateBlock(c.size);
    ASSERT_NE(b, nullptr) << c.size;
    const LWQ_TFixedSizePoolBlockList& list = pool.SizeClass(static_cast<std::uint32_t>(c.cls));
    EXPECT_EQ(b->poolBlock->list, &list) << c.size;
    EXPECT_EQ(b->poolBlock->blockCount, c.perPoolBlock);
    EXPECT_TRUE(pool.OwnsMemory(b->data));
    // The highest address goes first.
    EXPECT_EQ(b->data, b->poolBlock->memory + (c.perPoolBlock - 1) * b->poolBlock->blockSize);
    EXPECT_EQ(pool.GetTotalSize(), static_cast<std::uint32_t>(kPoolBlock));
    pool.FreeBlock(b);
    // The pool block held only this block: it is released at once.
    EXPECT_EQ(pool.GetTotalSize(), 0u);
    EXPECT_EQ(pool.PoolBlockCount(), 0u);
  }
  EXPECT_EQ(pool.AllocateBlock(262145), nullptr);
  EXPECT_EQ(pool.AllocateBlock(-1), nullptr);
  int local = 0;
  EXPECT_FALSE(pool.OwnsMemory(&local));
}

TEST(MemoryBlockPools, ClassSizesRoundUpAndTheMaximumCoversTheClasses) {
  const std::int32_t sizes[2] = {1000, 3000};
  LWQ_TMultiFixedSizeBlockPool pool(2, sizes, 65536, 1);
  EXPECT_EQ(pool.MaxPoolBlocks(), 2u);
  EXPECT_EQ(pool.SizeClass(0).blockSize, 1008);
  EXPECT_EQ(pool.SizeClass(1).smallest, 1009);
  EXPECT_EQ(pool.SizeClass(1).blockSize, 3008);
  LWQ_TMemoryBlock* a = pool.AllocateBlock(1008);
  LWQ_TMemoryBlock* b = pool.AllocateBlock(1009);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->poolBlock->list, &pool.SizeClass(0));
  EXPECT_EQ(b->poolBlock->list, &pool.SizeClass(1));
  EXPECT_EQ(pool.GetTotalSize(), 65520u + 63168u);
  pool.FreeBlock(a);
  pool.FreeBlock(b);
  EXPECT_EQ(pool.GetTotalSize(), 0u);
}

TEST(MemoryBlockPools, EvictionSavesOnlyDirtyContentInRecencyOrder) {
  // One class of 1024 bytes, two blocks per pool block, one pool block.
  const std::int32_t size[1] = {1024};
  LWQ_TMultiFixedSizeBlockPool pool(1, size, 2048, 1);
  Content a(1000, &pool), b(1000, &pool), c(1000, &pool);
  std::uint8_t* w = a.LockForWrite();
  ASSERT_NE(w, nullptr);
  w[0] = 7;
  a.Unlock();
  ASSERT_NE(b.LockForRead(), nullptr);  // clean
  b.Unlock();
  EXPECT_EQ(a.restores, 1);
  // a is the least recently used: c takes its block, a saves once.
  ASSERT_NE(c.LockForRead(), nullptr);
  c.Unlock();
  EXPECT_FALSE(a.IsResident());
  EXPECT_EQ(a.saves, 1);
  EXPECT_EQ(a.kept[0], 7);
  // b is clean: evicted without a save.
  ASSERT_NE(a.LockForRead(), nullptr);
  EXPECT_FALSE(b.IsResident());
  EXPECT_EQ(b.saves, 0);
  EXPECT_EQ(a.Block()->data[0], 7);
  a.Unlock();
  EXPECT_EQ(pool.PoolBlockCount(), 1u);
  // Marked least recently used, c goes first even though it was touched last.
  ASSERT_NE(c.LockForRead(), nullptr);
  c.Unlock();
  pool.MarkLeastRecentlyUsed(c.Block());
  ASSERT_NE(b.LockForRead(), nullptr);
  b.Unlock();
  EXPECT_FALSE(c.IsResident());
  EXPECT_TRUE(a.IsResident());
}

TEST(MemoryBlockPools, LockedBlocksStayAndAHandleWithoutBlockGetsNone) {
  const std::int32_t size[1] = {1024};
  LWQ_TMultiFixedSizeBlockPool pool(1, size, 2048, 1);
  Content a(1024, &pool), b(1024, &pool), c(1024, &pool);
  ASSERT_NE(a.LockForRead(), nullptr);
  ASSERT_NE(b.LockForWrite(), nullptr);
  // Every block locked and the maximum reached: nothing changes owner.
  EXPECT_EQ(c.LockForRead(), nullptr);
  EXPECT_EQ(c.LockForWrite(), nullptr);
  c.Unlock();  // no block, nothing to release
  EXPECT_FALSE(c.IsResident());
  EXPECT_TRUE(a.IsResident());
  EXPECT_TRUE(b.IsResident());
  // Lock conflicts.
  EXPECT_EQ(a.LockForWrite(), nullptr);
  EXPECT_EQ(b.LockForRead(), nullptr);
  a.Unlock();
  b.Unlock();
  // Content larger than every class: no memory at all, and no lock.
  Content big(4096, &pool);
  EXPECT_EQ(big.LockForRead(), nullptr);
  EXPECT_EQ(big.LockForWrite(), nullptr);
  big.Unlock();
  EXPECT_FALSE(big.IsResident());
}

TEST(MemoryBlockPools, AFailingSaveLeavesTheBlockWithItsOwner) {
  const std::int32_t size[1] = {1024};
  LWQ_TMultiFixedSizeBlockPool pool(1, size, 1024, 1);
  Content a(1024, &pool), b(1024, &pool);
  ASSERT_NE(a.LockForWrite(), nullptr);
  a.Unlock();
  a.failSave = true;
  EXPECT_THROW(b.LockForRead(), std::runtime_error);
  EXPECT_TRUE(a.IsResident());
  EXPECT_FALSE(a.Block()->IsLocked());
  EXPECT_EQ(pool.LeastRecentlyUsed(), a.Block());
  a.failSave = false;
  ASSERT_NE(b.LockForRead(), nullptr);
  b.Unlock();
  EXPECT_FALSE(a.IsResident());
}

TEST(MemoryBlockPools, FreedPoolBlockMemoryGoesToTheClassThatNeedsIt) {
  const std::int32_t sizes[2] = {1024, 4096};
  LWQ_TMultiFixedSizeBlockPool pool(2, sizes, 4096, 2);
  Content small1(1024, &pool), small2(1024, &pool), large1(4096, &pool), large2(4096, &pool);
  ASSERT_NE(small1.LockForWrite(), nullptr);
  small1.Unlock();
  ASSERT_NE(large1.LockForWrite(), nullptr);
  large1.Unlock();
  ASSERT_EQ(pool.PoolBlockCount(), 2u);
  // The small block's pool block becomes wholly free and is rebuilt for the large class.
  ASSERT_NE(large2.LockForWrite(), nullptr);
  large2.Unlock();
  EXPECT_EQ(pool.PoolBlockCount(), 2u);
  EXPECT_FALSE(small1.IsResident());
  EXPECT_TRUE(large1.IsResident());
  EXPECT_EQ(small1.saves, 1);
  // Lowering the maximum evicts down to it.
  EXPECT_TRUE(pool.SetMaxPoolBlocks(0));
  EXPECT_EQ(pool.MaxPoolBlocks(), 2u);
  ASSERT_NE(small2.LockForRead(), nullptr);
  EXPECT_EQ(pool.PoolBlockCount(), 2u);
  const std::int32_t one[1] = {1024};
  LWQ_TMultiFixedSizeBlockPool single(1, one, 2048, 2);
  Content x(1024, &single), y(1024, &single), z(1024, &single);
  ASSERT_NE(x.LockForRead(), nullptr);
  ASSERT_NE(y.LockForRead(), nullptr);
  ASSERT_NE(z.LockForRead(), nullptr);
  y.Unlock();
  EXPECT_EQ(single.PoolBlockCount(), 2u);
  // x and z stay locked, one in each pool block: the pool cannot get down to one.
  EXPECT_FALSE(single.SetMaxPoolBlocks(1));
  EXPECT_FALSE(y.IsResident());
  z.Unlock();
  EXPECT_TRUE(single.SetMaxPoolBlocks(1));
  EXPECT_FALSE(z.IsResident());
  x.Unlock();
  EXPECT_EQ(single.PoolBlockCount(), 1u);
  small2.Unlock();
}

TEST(MemoryBlockPools, BrokenInvariantsRaise) {
  const std::int32_t size[1] = {1024};
  auto* pool = new LWQ_TMultiFixedSizeBlockPool(1, size, 4096, 1);
  Content a(1024, pool);
  ASSERT_NE(a.LockForRead(), nullptr);
  a.Unlock();
  LWQ_TMemoryBlock* raw = pool->AllocateBlock(10);
  ASSERT_NE(raw, nullptr);
  try {
    LWQ_TMemoryBlock* r = raw;
    pool->ReleaseMemoryBlock(r);
    ADD_FAILURE() << "a block without owner was released";
  } catch (const ADT::TGenericException& e) {
    EXPECT_STREQ(e.Message(), "LWQ_TMemoryBlockPool::ReleaseMemoryBlock ()");
    EXPECT_EQ(e.Line(), 89);
    EXPECT_STREQ(e.SourceFile(), "memblockpool");
  }
  try {
    pool->DeallocatePoolBlock(raw->poolBlock);
    ADD_FAILURE();
  } catch (const ADT::TGenericException& e) {
    EXPECT_EQ(e.Line(), 75);
  }
  try {
    pool->DeallocatePoolBlocks();
    ADD_FAILURE();
  } catch (const ADT::TGenericException& e) {
    EXPECT_STREQ(e.Message(), "MultiFixedSizeBlockPool::DeallocatePoolBlocks()");
    EXPECT_EQ(e.Line(), 46);
  }
  // Destroying the pool with a block in use raises, after taking the block from its owner.
  EXPECT_THROW(delete pool, ADT::TGenericException);
  EXPECT_FALSE(a.IsResident());
  EXPECT_EQ(a.Pool(), nullptr);
  EXPECT_EQ(a.LockForRead(), nullptr);
}
