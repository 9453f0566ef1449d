// Small-object allocators of the geometry library and the shared basic allocator.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>

#include "ADT/Allocator.h"
#include "ADT/Exception.h"

namespace ADT {

namespace {
// Rounds up to a multiple of 8: 8 stays 8 and 13 becomes 16.
constexpr std::uint64_t RoundUp8(std::uint64_t n) { return (n + 7) & ~std::uint64_t{7}; }

// Chains the items of a fresh block in address order, the last pointing to null,
// and answers the first item.
void* ChainBlock(void* block, std::uint64_t strideBytes, std::uint64_t items) {
  // The links live in the first word of each free item, so the list needs no memory of its own.
  // Three items with a stride of 16 link offset 0 to 16, 16 to 32, and 32 to null.
  char* base = static_cast<char*>(block);
  for (std::uint64_t i = 0; i < items; ++i) {
    void* next = (i + 1 < items) ? base + (i + 1) * strideBytes : nullptr;
    *reinterpret_cast<void**>(base + i * strideBytes) = next;
  }
  return block;
}

// Walks the whole list, so the cost grows with the number of free items.
std::uint64_t ListLength(void* head) {
  std::uint64_t n = 0;
  for (void* p = head; p != nullptr; p = *static_cast<void**>(p)) ++n;
  return n;
}
}  // namespace

// Default for allocators that do not override Reset: the request is refused with an access
// exception.
void TAllocator::Reset() {
  throw TAccessException("access violation", kAccessViolation, "ADT/Private/Source/memory", 52);
}

// ---------------------------------------------------------------- basic allocator

void* TBasicAllocator::Allocate(std::uint64_t size) {
  void* p = std::malloc(size);
  if (p != nullptr) fAllocatedBytes += size;
  return p;
}

// No size is stored with the memory, so the caller must pass the size given to Allocate, or the
// statistics drift.
void TBasicAllocator::Free(void* pointer, std::uint64_t size) {
  fAllocatedBytes -= size;
  std::free(pointer);
}

void TBasicAllocator::PrintStatistics() {
  std::cout << "Basic Allocator Statistics:\n"
            << "allocated bytes: " << fAllocatedBytes << "\n";
}

// ---------------------------------------------------------------- fixed-size allocator

TFixedSizeAllocator::TFixedSizeAllocator(std::uint64_t itemSize, std::uint64_t itemsPerBlock)
    : fItemsPerBlock(itemsPerBlock == 0 ? 1 : itemsPerBlock) {
  // Items are rounded up to whole 8-byte words: 20 bytes take 3 words, so the stride is 24, and 10
  // items per block give a block size of 248.
  fStrideWords = (itemSize + 7) / 8;
  if (fStrideWords == 0) fStrideWords = 1;  // an item must hold the free-list link
  fStrideBytes = fStrideWords * 8;
  fBlockSize = RoundUp8(fStrideBytes * fItemsPerBlock) + 8;
}

TFixedSizeAllocator::~TFixedSizeAllocator() { ReleaseAll(); }

// The size only feeds the byte count. The memory handed out is one stride, set at construction, so
// a request must not exceed it.
void* TFixedSizeAllocator::Allocate(std::uint64_t size) {
  fBytesInUse += size;
  if (fFreeList == nullptr) {
    void* block = std::malloc(fBlockSize);
    if (block == nullptr) return nullptr;
    // The block is recorded before its items are counted and chained. If recording fails, the
    // block is freed and the free list and item total stay as they were.
    try {
      fBlocks.push_back(block);
    } catch (const std::bad_alloc&) {
      std::free(block);
      return nullptr;
    }
    fTotalItems += fItemsPerBlock;
    fFreeList = ChainBlock(block, fStrideBytes, fItemsPerBlock);
  }
  void* item = fFreeList;
  // The link must be read before the item is handed out, because the caller may overwrite it.
  fFreeList = *static_cast<void**>(item);
  return item;
}

// The item becomes the new list head, so the next Allocate returns it first. Its first word is
// overwritten by the link, and freeing it twice would tie the list into a loop.
void TFixedSizeAllocator::Free(void* pointer, std::uint64_t size) {
  fBytesInUse -= size;
  *static_cast<void**>(pointer) = fFreeList;
  fFreeList = pointer;
}

std::uint64_t TFixedSizeAllocator::FreeItems() const { return ListLength(fFreeList); }

// The free list runs through the blocks, so it must be dropped together with them. Items still
// held by callers become invalid.
void TFixedSizeAllocator::ReleaseAll() {
  for (void* b : fBlocks) std::free(b);
  fBlocks.clear();
  fFreeList = nullptr;
  fTotalItems = 0;
  fBytesInUse = 0;
}

// Works on all blocks or none: a single item in use keeps every block.
void TFixedSizeAllocator::Compact() {
  if (FreeItems() == fTotalItems) ReleaseAll();
}

void TFixedSizeAllocator::Reset() { ReleaseAll(); }

void TFixedSizeAllocator::PrintStatistics() {
  std::uint64_t freeItems = FreeItems();
  std::cout << "Fixed Size Allocator Statistics:\n"
            << "item size: " << fStrideBytes << ", used: " << (fTotalItems - freeItems) << ", free: " << freeItems
            << ", total bytes: " << (fBlocks.size() * fBlockSize) << "\n";
}

// ---------------------------------------------------------------- small allocator

TSmallAllocator::TSmallAllocator(std::uint64_t blockSize) {
  std::uint64_t body = RoundUp8(blockSize < 1024 ? 1024 : blockSize);
  fBlockSize = body + 8;
  // There is one class per byte size, and class 0 stays unused. With a body of 1024 bytes, size 20
  // takes 24 bytes per item and gets 42 items per block.
  for (unsigned size = 1; size < kSizeClasses; ++size) {
    fStrideWords[size] = (size + 7) / 8;
    fItemsPerBlock[size] = body / (fStrideWords[size] * 8);
  }
}

TSmallAllocator::~TSmallAllocator() { Reset(); }

void* TSmallAllocator::Allocate(std::uint64_t size) {
  fBytesInUse += size;
  // Large requests bypass the blocks. Free repeats this test on the size it is given, so a wrong
  // size there would choose the wrong way to release the memory.
  if (size >= kSizeClasses) {
    void* large = ::operator new(size, std::nothrow);
    if (large == nullptr) fBytesInUse -= size;  // a refused request holds nothing
    return large;
  }
  if (size == 0) return nullptr;  // not a valid request
  if (fFreeLists[size] == nullptr) {
    // A limit of 0 means no limit. Otherwise it caps the blocks of all size classes together, and
    // only when this class has no free item left.
    void* block = fBlockLimit != 0 && fBlockTotal >= fBlockLimit ? nullptr : std::malloc(fBlockSize);
    if (block == nullptr) {
      fBytesInUse -= size;
      return nullptr;
    }
    // A failed recording returns the block and takes back the byte count, so the refused request
    // leaves no trace.
    try {
      fBlocks[size].push_back(block);
    } catch (const std::bad_alloc&) {
      std::free(block);
      fBytesInUse -= size;
      return nullptr;
    }
    ++fBlockTotal;
    fItemCounts[size] += fItemsPerBlock[size];
    fFreeLists[size] = ChainBlock(block, fStrideWords[size] * 8, fItemsPerBlock[size]);
  }
  void* item = fFreeLists[size];
  fFreeLists[size] = *static_cast<void**>(item);
  return item;
}

void TSmallAllocator::Free(void* pointer, std::uint64_t size) {
  // With freeing disabled, small items never return to their lists; their blocks go only with
  // Reset or the destructor.
  if (fFreeDisabled) return;
  fBytesInUse -= size;
  if (size >= kSizeClasses) {
    ::operator delete(pointer);
    return;
  }
  // The size picks the list, so it must equal the requested size, even though sizes such as 9 and
  // 16 share a stride.
  if (size == 0 || pointer == nullptr) return;
  *static_cast<void**>(pointer) = fFreeLists[size];
  fFreeLists[size] = pointer;
}

std::uint64_t TSmallAllocator::FreeItems(unsigned size) const {
  return size < kSizeClasses ? ListLength(fFreeLists[size]) : 0;
}

void TSmallAllocator::ReleaseSize(unsigned size) {
  // This must come before the clear, which would lose the number of blocks to subtract.
  fBlockTotal -= fBlocks[size].size();
  for (void* b : fBlocks[size]) std::free(b);
  fBlocks[size].clear();
  fFreeLists[size] = nullptr;
  fItemCounts[size] = 0;
}

// Each size class is judged by itself, so one live item holds back only the blocks of its own
// size.
void TSmallAllocator::Compact() {
  for (unsigned size = 1; size < kSizeClasses; ++size) {
    if (!fBlocks[size].empty() && FreeItems(size) == fItemCounts[size]) ReleaseSize(size);
  }
}

void TSmallAllocator::Reset() {
  for (unsigned size = 1; size < kSizeClasses; ++size) ReleaseSize(size);
  fBytesInUse = 0;
}

void TSmallAllocator::PrintStatistics() {
  std::cout << "Small Size Allocator Statistics:\n";
  std::uint64_t systemBytes = 0;
  for (unsigned size = 1; size < kSizeClasses; ++size) {
    if (fBlocks[size].empty()) continue;
    std::uint64_t freeItems = FreeItems(size);
    std::uint64_t total = fBlocks[size].size() * fBlockSize;
    systemBytes += total;
    std::cout << "item size: " << size << ", used: " << (fItemCounts[size] - freeItems) << ", free: " << freeItems
              << ", total bytes: " << total << "\n";
  }
  // Bytes in use include large requests, while the system bytes count blocks only.
  std::cout << "bytes in use: " << fBytesInUse << "\n"
            << "system bytes allocated: " << systemBytes << "\n";
}

// ---------------------------------------------------------------- shared basic allocator

namespace {
int gBasicAllocatorUsers = 0;
TBasicAllocator* gBasicAllocator = nullptr;
}  // namespace

int InitBasicAllocator(int token) {
  // Only the first user creates the allocator; later calls just raise the count. Each call needs a
  // matching ExitBasicAllocator.
  if (gBasicAllocatorUsers++ == 0) gBasicAllocator = new TBasicAllocator;
  return token;
}

void ExitBasicAllocator() {
  // Surplus calls are ignored, so the count cannot drop below zero.
  if (gBasicAllocatorUsers <= 0) return;
  if (--gBasicAllocatorUsers == 0) {
    delete gBasicAllocator;
    gBasicAllocator = nullptr;
  }
}

// Null before the first InitBasicAllocator and after the last matching ExitBasicAllocator.
TBasicAllocator* GetBasicAllocator() { return gBasicAllocator; }

}  // namespace ADT
