// The multi-size pool.
#include "compositing/multifixblockpool.h"

#include <algorithm>
#include <cstdlib>

#include "ADT/Exception.h"

// Serves blocks from size classes and, at the cap on pool blocks, makes room by evicting unlocked
// blocks from the least recently used end of one list shared by all classes. AllocateBlock does
// not put its result on that list; a block joins through MarkRecentlyUsed or MarkLeastRecentlyUsed
// and can be evicted only from then on. Pool blocks are created through NewPoolBlock, and outside
// the destructor and DeallocatePoolBlocks they go through DeallocatePoolBlock, which keep
// fPoolBlocks in step with the class lists.
LWQ_TMultiFixedSizeBlockPool::LWQ_TMultiFixedSizeBlockPool(std::uint32_t classCount, const std::int32_t* sizes,
                                                           std::int32_t poolBlockSize, std::uint32_t maxPoolBlocks)
    : fClasses(new LWQ_TFixedSizePoolBlockList[classCount]),
      fMaxPoolBlocks(std::max(maxPoolBlocks, classCount)),
      fClassCount(classCount),
      fPoolBlockSize(poolBlockSize) {
  std::int32_t previous = -1;
  for (std::uint32_t i = 0; i < classCount; ++i) {
    // Rounding in 64 bits keeps the added 15 from overflowing near INT32_MAX.
    const std::int64_t rounded = (static_cast<std::int64_t>(std::max(sizes[i], 0)) + 15) / 16 * 16;
    // Classes cover adjoining ranges: sizes 20 and 100 become 0 to 32 and 33 to 112. Sizes 20 and
    // 30 both round to 32, so the second class gets the range 33 to 32 and matches nothing.
    fClasses[i].smallest = previous + 1;
    fClasses[i].blockSize = static_cast<std::int32_t>(std::min<std::int64_t>(rounded, INT32_MAX & ~15));
    previous = fClasses[i].blockSize;
  }
}

LWQ_TMultiFixedSizeBlockPool::~LWQ_TMultiFixedSizeBlockPool() noexcept(false) {
  // Noted now because the list is empty by the time the exception is raised.
  const bool inUse = fHead != nullptr;
  // Take every block in use from its owner so that no handle keeps a block of freed memory.
  for (LWQ_TMemoryBlock* b = fHead; b;) {
    LWQ_TMemoryBlock* next = b->second;
    DetachFromOwner(b, false);
    b->first = b->second = nullptr;
    b->poolBlock->PushFree(b);
    b = next;
  }
  fHead = fTail = nullptr;
  // Blocks handed out without an owner (raw allocations) are counted free as well now.
  for (std::uint32_t i = 0; i < fClassCount; ++i)
    while (LWQ_TFixedSizePoolBlock* pb = fClasses[i].head) {
      fClasses[i].Unlink(pb);
      delete pb;
      --fPoolBlocks;
    }
  if (inUse)
    throw ADT::TGenericException("MultiFixedSizeBlockPool::DeallocatePoolBlocks()", ADT::kGenericFailure,
                                 "multifixblockpool", 46);
}

// Relies on the ascending order of the classes.
std::int32_t LWQ_TMultiFixedSizeBlockPool::GetMaxBlockSize() const {
  return fClassCount ? fClasses[fClassCount - 1].blockSize : 0;
}

std::uint32_t LWQ_TMultiFixedSizeBlockPool::GetTotalSize() const {
  std::uint32_t total = 0;
  for (std::uint32_t i = 0; i < fClassCount; ++i)
    for (const LWQ_TFixedSizePoolBlock* pb = fClasses[i].head; pb; pb = pb->next)
      total += pb->blockSize * pb->blockCount;
  return total;
}

bool LWQ_TMultiFixedSizeBlockPool::OwnsMemory(const void* address) const {
  for (std::uint32_t i = 0; i < fClassCount; ++i)
    for (const LWQ_TFixedSizePoolBlock* pb = fClasses[i].head; pb; pb = pb->next)
      if (pb->Contains(address)) return true;
  return false;
}

LWQ_TFixedSizePoolBlock* LWQ_TMultiFixedSizeBlockPool::NewPoolBlock(LWQ_TFixedSizePoolBlockList* list,
                                                                    std::uint8_t* memory) {
  auto* pb = new LWQ_TFixedSizePoolBlock(static_cast<std::uint32_t>(list->blockSize), fPoolBlockSize, memory);
  list->PushFront(pb);
  ++fPoolBlocks;
  return pb;
}

// A block alone in the list has two null links, so only the head tells it from an unlisted one.
bool LWQ_TMultiFixedSizeBlockPool::InList(const LWQ_TMemoryBlock* b) const {
  return b->first || b->second || fHead == b;
}

void LWQ_TMultiFixedSizeBlockPool::Unlink(LWQ_TMemoryBlock* b) {
  // Without this test an unlisted block, with both links null, would set head and tail to null and
  // lose the whole list.
  if (b->free || !InList(b)) return;
  if (b->first)
    b->first->second = b->second;
  else
    fHead = b->second;
  if (b->second)
    b->second->first = b->first;
  else
    fTail = b->first;
  b->first = b->second = nullptr;
}

void LWQ_TMultiFixedSizeBlockPool::Append(LWQ_TMemoryBlock* b) {
  b->second = nullptr;
  b->first = fTail;
  if (fTail)
    fTail->second = b;
  else
    fHead = b;
  fTail = b;
}

// Tries in turn a free block of the class, a new pool block below the cap, then eviction. Null
// means no class fits or too little could be evicted.
LWQ_TMemoryBlock* LWQ_TMultiFixedSizeBlockPool::AllocateBlock(std::int32_t size) {
  if (size < 0) return nullptr;
  LWQ_TFixedSizePoolBlockList* cls = nullptr;
  for (std::uint32_t i = 0; i < fClassCount && !cls; ++i)
    if (size >= fClasses[i].smallest && size <= fClasses[i].blockSize) cls = &fClasses[i];
  if (!cls || cls->blockSize <= 0 || cls->blockSize > fPoolBlockSize) return nullptr;
  LWQ_TFixedSizePoolBlock* from = nullptr;
  for (LWQ_TFixedSizePoolBlock* pb = cls->head; pb && !from; pb = pb->next)
    if (pb->freeCount > 0) from = pb;
  if (!from && fPoolBlocks < fMaxPoolBlocks) from = NewPoolBlock(cls, nullptr);
  for (LWQ_TMemoryBlock* b = fHead; b && !from;) {
    LWQ_TMemoryBlock* next = b->second;
    if (b->IsLocked()) {
      b = next;
      continue;
    }
    LWQ_TFixedSizePoolBlock* pb = b->poolBlock;
    DetachFromOwner(b, true);
    Unlink(b);
    pb->PushFree(b);
    // One evicted block is enough in its own class; another class must first empty a whole pool
    // block.
    if (pb->list == cls) {
      from = pb;
    } else if (pb->WhollyFree()) {
      // Memory can change class because pool blocks all have fPoolBlockSize bytes. The count drops
      // by one and rises again, so the cap holds.
      std::uint8_t* memory = nullptr;
      DeallocatePoolBlock(pb, &memory);
      from = NewPoolBlock(cls, memory);
    }
    b = next;
  }
  return from ? from->PopFree() : nullptr;
}

// A pool block is released with its last used block, not kept for reuse.
void LWQ_TMultiFixedSizeBlockPool::FreeBlock(LWQ_TMemoryBlock* b) {
  if (!b || b->free) return;
  Unlink(b);
  LWQ_TFixedSizePoolBlock* pb = b->poolBlock;
  pb->PushFree(b);
  if (pb->WhollyFree()) DeallocatePoolBlock(pb);
}

void LWQ_TMultiFixedSizeBlockPool::MarkRecentlyUsed(LWQ_TMemoryBlock* b) {
  if (!b || b->free) return;
  Unlink(b);
  Append(b);
}

void LWQ_TMultiFixedSizeBlockPool::MarkLeastRecentlyUsed(LWQ_TMemoryBlock* b) {
  if (!b || b->free) return;
  Unlink(b);
  b->first = nullptr;
  b->second = fHead;
  if (fHead)
    fHead->first = b;
  else
    fTail = b;
  fHead = b;
}

bool LWQ_TMultiFixedSizeBlockPool::SetMaxPoolBlocks(std::uint32_t n) {
  // The new cap stays in force even when false is returned.
  fMaxPoolBlocks = std::max(n, fClassCount);
  if (fPoolBlocks <= fMaxPoolBlocks) return true;
  for (LWQ_TMemoryBlock* b = fHead; b;) {
    LWQ_TMemoryBlock* next = b->second;
    if (!b->IsLocked()) {
      LWQ_TFixedSizePoolBlock* pb = b->poolBlock;
      DetachFromOwner(b, true);
      Unlink(b);
      pb->PushFree(b);
      // Evicting from a pool block that still has used blocks does not lower the count, so the
      // walk goes on.
      if (pb->WhollyFree()) {
        DeallocatePoolBlock(pb);
        if (fPoolBlocks <= fMaxPoolBlocks) return true;
      }
    }
    b = next;
  }
  return false;
}

void LWQ_TMultiFixedSizeBlockPool::DeallocatePoolBlock(LWQ_TFixedSizePoolBlock* pb, std::uint8_t** memory) {
  if (!pb->WhollyFree())
    throw ADT::TGenericException("MultiFixedSizeBlockPool::DeallocatePoolBlock()", ADT::kGenericFailure,
                                 "multifixblockpool", 75);
  pb->list->Unlink(pb);
  // Taken before the delete so that the memory outlives its pool block.
  std::uint8_t* m = pb->TakeMemory();
  delete pb;
  --fPoolBlocks;
  if (memory)
    *memory = m;
  else
    std::free(m);
}

void LWQ_TMultiFixedSizeBlockPool::DeallocatePoolBlocks() {
  if (fHead)
    throw ADT::TGenericException("MultiFixedSizeBlockPool::DeallocatePoolBlocks()", ADT::kGenericFailure,
                                 "multifixblockpool", 46);
  for (std::uint32_t i = 0; i < fClassCount; ++i)
    while (LWQ_TFixedSizePoolBlock* pb = fClasses[i].head) {
      fClasses[i].Unlink(pb);
      delete pb;
      --fPoolBlocks;
    }
}
