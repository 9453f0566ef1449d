// Pool blocks of the multi-size pool: one allocation of the pool block size carved into equal
// memory blocks of one size class, with their records and free list.
#pragma once

#include <cstdint>

#include "compositing/memblockpool.h"

class LWQ_TFixedSizePoolBlockList;

class LWQ_TFixedSizePoolBlock {
 public:
  // Carves memory (taken over; null: a fresh allocation of poolBlockSize bytes) into
  // poolBlockSize / blockSize blocks, pushed on the free list in index order so that the
  // highest address is handed out first. Memory that cannot be had raises
  // ADT::TMemoryException (unit fixblock, line 116).
  LWQ_TFixedSizePoolBlock(std::uint32_t blockSize, std::int32_t poolBlockSize, std::uint8_t* memory);
  LWQ_TFixedSizePoolBlock(const LWQ_TFixedSizePoolBlock&) = delete;
  LWQ_TFixedSizePoolBlock& operator=(const LWQ_TFixedSizePoolBlock&) = delete;
  // Releases the records and the memory still held.
  virtual ~LWQ_TFixedSizePoolBlock();

  LWQ_TMemoryBlock* PopFree();
  void PushFree(LWQ_TMemoryBlock* block);
  // Hands the memory over; the pool block then holds none.
  std::uint8_t* TakeMemory();
  bool Contains(const void* address) const;
  bool WhollyFree() const { return freeCount == static_cast<std::int32_t>(blockCount); }

  std::uint8_t* memory = nullptr;
  std::uint32_t blockCount = 0;
  std::uint32_t blockSize = 0;
  LWQ_TMemoryBlock* freeHead = nullptr;
  std::int32_t freeCount = 0;
  LWQ_TFixedSizePoolBlock* next = nullptr;
  LWQ_TFixedSizePoolBlock* previous = nullptr;
  LWQ_TFixedSizePoolBlockList* list = nullptr;

 private:
  LWQ_TMemoryBlock* fRecords = nullptr;
};

// One size class: sizes from smallest to blockSize, and its pool blocks.
class LWQ_TFixedSizePoolBlockList {
 public:
  LWQ_TFixedSizePoolBlockList() = default;
  LWQ_TFixedSizePoolBlockList(const LWQ_TFixedSizePoolBlockList&) = delete;
  LWQ_TFixedSizePoolBlockList& operator=(const LWQ_TFixedSizePoolBlockList&) = delete;
  virtual ~LWQ_TFixedSizePoolBlockList() = default;

  void PushFront(LWQ_TFixedSizePoolBlock* block);
  void Unlink(LWQ_TFixedSizePoolBlock* block);

  std::int32_t smallest = 0;
  std::int32_t blockSize = 0;
  LWQ_TFixedSizePoolBlock* head = nullptr;
};
