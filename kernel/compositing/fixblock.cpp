// Pool blocks and size classes.
#include "compositing/fixblock.h"

#include <cstdlib>
#include <new>

#include "ADT/Exception.h"

LWQ_TFixedSizePoolBlock::LWQ_TFixedSizePoolBlock(std::uint32_t size, std::int32_t poolBlockSize, std::uint8_t* m)
    : blockSize(size) {
  // The division drops any remainder: a 1000-byte pool block with size 300 gives 3 blocks and
  // leaves 100 bytes unused. A zero size or non-positive pool size gives 0, which ends in the
  // exception below.
  blockCount = size && poolBlockSize > 0 ? static_cast<std::uint32_t>(poolBlockSize) / size : 0;
  fRecords = blockCount ? new (std::nothrow) LWQ_TMemoryBlock[blockCount] : nullptr;
  if (!m && fRecords) m = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(poolBlockSize)));
  // Memory passed in is freed here as well, so the caller has lost it even when the constructor
  // throws.
  if (!fRecords || !m) {
    delete[] fRecords;
    std::free(m);
    throw ADT::TMemoryException("LWQ_TFixedSizePoolBlock::LWQ_TFixedSizePoolBlock(unsigned int,int,unsigned char*)",
                                ADT::kOutOfMemory, "fixblock", 116);
  }
  memory = m;
  for (std::uint32_t i = 0; i < blockCount; ++i) {
    LWQ_TMemoryBlock& r = fRecords[i];
    r.data = memory + static_cast<std::size_t>(i) * blockSize;
    r.poolBlock = this;
    PushFree(&r);
  }
}

LWQ_TFixedSizePoolBlock::~LWQ_TFixedSizePoolBlock() {
  delete[] fRecords;
  std::free(memory);
}

LWQ_TMemoryBlock* LWQ_TFixedSizePoolBlock::PopFree() {
  LWQ_TMemoryBlock* b = freeHead;
  if (!b) return nullptr;
  // While a block is free, its first field links to the next free record.
  freeHead = b->first;
  --freeCount;
  b->free = 0;
  b->first = b->second = nullptr;
  return b;
}

// The block must not be on the free list already, or it would be linked and counted twice.
void LWQ_TFixedSizePoolBlock::PushFree(LWQ_TMemoryBlock* b) {
  b->free = 1;
  b->owner = nullptr;
  b->readLocks = 0;
  b->writeLocked = 0;
  b->dirty = 0;
  b->second = nullptr;
  b->first = freeHead;
  freeHead = b;
  ++freeCount;
}

std::uint8_t* LWQ_TFixedSizePoolBlock::TakeMemory() {
  std::uint8_t* m = memory;
  // With null here the destructor frees only the records, and Contains answers false.
  memory = nullptr;
  return m;
}

bool LWQ_TFixedSizePoolBlock::Contains(const void* address) const {
  const auto* p = static_cast<const std::uint8_t*>(address);
  return memory && p >= memory && p < memory + static_cast<std::size_t>(blockSize) * blockCount;
}

void LWQ_TFixedSizePoolBlockList::PushFront(LWQ_TFixedSizePoolBlock* b) {
  b->list = this;
  b->previous = nullptr;
  b->next = head;
  if (head) head->previous = b;
  head = b;
}

void LWQ_TFixedSizePoolBlockList::Unlink(LWQ_TFixedSizePoolBlock* b) {
  // A block without a predecessor moves the head only if it is the head, so unlinking twice
  // changes nothing.
  if (b->previous)
    b->previous->next = b->next;
  else if (head == b)
    head = b->next;
  if (b->next) b->next->previous = b->previous;
  b->next = b->previous = nullptr;
}
