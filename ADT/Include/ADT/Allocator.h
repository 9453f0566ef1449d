// Small-object allocators of the geometry library. They hand out many equal or small items
// quickly, keep byte statistics and can release all memory at once. They never throw on
// allocation: a refused heap request returns null and the caller raises TMemoryException.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ADT {

class TAllocator {
 public:
  virtual ~TAllocator() = default;
  // Memory for size bytes, or null when the system refuses memory.
  virtual void* Allocate(std::uint64_t size) = 0;
  // Gives back memory obtained from Allocate with the same size.
  virtual void Free(void* pointer, std::uint64_t size) = 0;
  // Releases blocks that hold no item in use.
  virtual void Compact() {}
  // From now on Free is ignored.
  virtual void DisableFree() {}
  // Writes statistics to standard output.
  virtual void PrintStatistics() {}
  // Releases every block at once; all items become invalid. The base cannot and throws
  // TAccessException.
  virtual void Reset();

 protected:
  TAllocator() = default;
  TAllocator(const TAllocator&) = delete;
  TAllocator& operator=(const TAllocator&) = delete;
};

// Plain C-heap allocator with a byte count.
class TBasicAllocator : public TAllocator {
 public:
  void* Allocate(std::uint64_t size) override;
  void Free(void* pointer, std::uint64_t size) override;
  void PrintStatistics() override;
  std::uint64_t AllocatedBytes() const { return fAllocatedBytes; }

 private:
  std::uint64_t fAllocatedBytes = 0;
};

// Items of one size carved from blocks; free items are chained through their first 8 bytes.
class TFixedSizeAllocator : public TAllocator {
 public:
  TFixedSizeAllocator(std::uint64_t itemSize, std::uint64_t itemsPerBlock);
  ~TFixedSizeAllocator() override;

  void* Allocate(std::uint64_t size) override;
  void Free(void* pointer, std::uint64_t size) override;
  void Compact() override;
  void Reset() override;
  void PrintStatistics() override;

  std::uint64_t BytesInUse() const { return fBytesInUse; }
  std::uint64_t BlockSize() const { return fBlockSize; }
  std::uint64_t TotalItems() const { return fTotalItems; }
  std::uint64_t BlockCount() const { return fBlocks.size(); }
  std::uint64_t StrideBytes() const { return fStrideBytes; }
  std::uint64_t FreeItems() const;

 private:
  void ReleaseAll();

  std::uint64_t fBytesInUse = 0;
  std::uint64_t fBlockSize = 0;
  void* fFreeList = nullptr;
  std::uint64_t fTotalItems = 0;
  std::vector<void*> fBlocks;
  std::uint64_t fItemsPerBlock = 1;
  std::uint64_t fStrideWords = 1;
  std::uint64_t fStrideBytes = 8;
};

// One free list per exact request size 1..255; larger requests go to the general heap.
class TSmallAllocator : public TAllocator {
 public:
  static constexpr unsigned kSizeClasses = 256;

  explicit TSmallAllocator(std::uint64_t blockSize = 1024);
  ~TSmallAllocator() override;

  void* Allocate(std::uint64_t size) override;
  void Free(void* pointer, std::uint64_t size) override;
  void Compact() override;
  void DisableFree() override { fFreeDisabled = true; }
  void Reset() override;
  void PrintStatistics() override;
  // Caps the blocks taken from the system for small items (0: none); a request that needs one
  // more block then returns null, as a refused heap request does.
  void SetBlockLimit(std::uint64_t blocks) { fBlockLimit = blocks; }

  std::uint64_t BytesInUse() const { return fBytesInUse; }
  std::uint64_t BlockSize() const { return fBlockSize; }
  std::uint64_t ItemCount(unsigned size) const { return size < kSizeClasses ? fItemCounts[size] : 0; }
  std::uint64_t BlockCount(unsigned size) const { return size < kSizeClasses ? fBlocks[size].size() : 0; }
  std::uint64_t ItemsPerBlock(unsigned size) const { return size < kSizeClasses ? fItemsPerBlock[size] : 0; }
  std::uint64_t FreeItems(unsigned size) const;

 private:
  void ReleaseSize(unsigned size);

  std::uint64_t fBytesInUse = 0;
  bool fFreeDisabled = false;
  std::uint64_t fBlockSize = 0;
  std::uint64_t fBlockLimit = 0;
  std::uint64_t fBlockTotal = 0;
  void* fFreeLists[kSizeClasses] = {};
  std::uint64_t fItemCounts[kSizeClasses] = {};
  std::vector<void*> fBlocks[kSizeClasses + 1];
  std::uint64_t fStrideWords[kSizeClasses] = {};
  std::uint64_t fItemsPerBlock[kSizeClasses] = {};
};

// Process-wide basic allocator shared by the library's units, counted by their static
// initialisers: the first InitBasicAllocator creates it, the last ExitBasicAllocator
// destroys it (an exit without a matching start does nothing). InitBasicAllocator returns its
// argument unchanged (a per-unit token).
int InitBasicAllocator(int token = 0);
void ExitBasicAllocator();
inline void ReleaseBasicAllocator() { ExitBasicAllocator(); }
TBasicAllocator* GetBasicAllocator();

// One use of the shared allocator, held by a source of a library that uses the memory
// functions: started by its static initialisation, ended when the library is unloaded.
class TBasicAllocatorUse {
 public:
  TBasicAllocatorUse() { InitBasicAllocator(); }
  ~TBasicAllocatorUse() { ExitBasicAllocator(); }
  TBasicAllocatorUse(const TBasicAllocatorUse&) = delete;
  TBasicAllocatorUse& operator=(const TBasicAllocatorUse&) = delete;
};

}  // namespace ADT
