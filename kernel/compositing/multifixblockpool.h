// The multi-size pool: size classes of fixed block sizes, each carved from pool blocks of one
// size; a cap on the number of pool blocks; a recency list of the blocks in use from which the
// least recently used unlocked blocks are evicted (their owners saving dirty content) when room
// is needed. Pool memory freed by an eviction goes straight to a pool block of the class that
// needs it.
#pragma once

#include <cstdint>
#include <memory>

#include "compositing/fixblock.h"
#include "compositing/memblockpool.h"

class LWQ_TMultiFixedSizeBlockPool : public LWQ_TMemoryBlockPool {
 public:
  // classCount sizes in ascending order, each rounded up to a multiple of 16; no pool block is
  // allocated yet. The maximum is raised to the number of classes.
  LWQ_TMultiFixedSizeBlockPool(std::uint32_t classCount, const std::int32_t* sizes, std::int32_t poolBlockSize,
                               std::uint32_t maxPoolBlocks);
  // Blocks still in use raise "MultiFixedSizeBlockPool::DeallocatePoolBlocks()" (after they
  // have been taken from their owners and all memory released, so nothing dangles or leaks).
  ~LWQ_TMultiFixedSizeBlockPool() noexcept(false) override;

  std::int32_t GetMaxBlockSize() const override;
  std::uint32_t GetTotalSize() const override;
  bool OwnsMemory(const void* address) const override;
  LWQ_TMemoryBlock* AllocateBlock(std::int32_t size) override;
  void FreeBlock(LWQ_TMemoryBlock* block) override;
  void MarkRecentlyUsed(LWQ_TMemoryBlock* block) override;
  void MarkLeastRecentlyUsed(LWQ_TMemoryBlock* block) override;

  // True when the pool now holds no more pool blocks than the new maximum (unlocked blocks are
  // evicted until it does).
  bool SetMaxPoolBlocks(std::uint32_t n);
  // A pool block with blocks in use raises; memory handed to *memory when asked, else released.
  void DeallocatePoolBlock(LWQ_TFixedSizePoolBlock* block, std::uint8_t** memory = nullptr);
  // Every pool block; raises when the recency list is not empty.
  void DeallocatePoolBlocks();

  std::uint32_t MaxPoolBlocks() const { return fMaxPoolBlocks; }
  std::uint32_t PoolBlockCount() const { return fPoolBlocks; }
  std::uint32_t ClassCount() const { return fClassCount; }
  std::int32_t PoolBlockSize() const { return fPoolBlockSize; }
  const LWQ_TFixedSizePoolBlockList& SizeClass(std::uint32_t i) const { return fClasses[i]; }
  // The blocks in use, least recently used first.
  const LWQ_TMemoryBlock* LeastRecentlyUsed() const { return fHead; }

 private:
  LWQ_TFixedSizePoolBlock* NewPoolBlock(LWQ_TFixedSizePoolBlockList* list, std::uint8_t* memory);
  void Unlink(LWQ_TMemoryBlock* block);
  void Append(LWQ_TMemoryBlock* block);
  bool InList(const LWQ_TMemoryBlock* block) const;

  std::unique_ptr<LWQ_TFixedSizePoolBlockList[]> fClasses;
  LWQ_TMemoryBlock* fHead = nullptr;  // least recently used
  LWQ_TMemoryBlock* fTail = nullptr;  // most recently used
  std::uint32_t fMaxPoolBlocks;
  std::uint32_t fPoolBlocks = 0;
  std::uint32_t fClassCount;
  std::int32_t fPoolBlockSize;
};
