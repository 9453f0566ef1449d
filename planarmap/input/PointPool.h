// Block pool of the input points (8-byte entries) and segment ids (4-byte entries). Entries are
// appended in runs and never move, so chains keep raw pointers into the blocks for the life
// of the store.
#pragma once

#include <ADT/Exception.h>
#include <ADT/Point.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace GeoMapper::Input {

template <class T>
class TPointPool {
 public:
  static constexpr std::uint64_t kBlockEntries = 8192;
  static constexpr std::uint64_t kFailure = ~std::uint64_t{0};

  TPointPool() = default;
  ~TPointPool() { Reset(); }
  TPointPool(const TPointPool&) = delete;
  TPointPool& operator=(const TPointPool&) = delete;

  // Stores n entries as one run (reversed when !forward); the global index of the first entry,
  // or kFailure when n is 0, above a block, or the index space is exhausted.
  std::uint64_t Add(std::uint64_t n, const T* source, bool forward) {
    if (n == 0 || n > kBlockEntries || kFailure - n < fUsed) return kFailure;
    if (kBlockEntries - fFill < n) OpenBlock();
    T* dest = Entries(fBlocks.back()) + fFill;
    if (forward) {
      std::memcpy(static_cast<void*>(dest), source, n * sizeof(T));
    } else {
      for (std::uint64_t i = 0; i < n; ++i) dest[i] = source[n - 1 - i];
    }
    const std::uint64_t index = fUsed;
    fFill += n;
    ++fRuns;
    fUsed += n;
    return index;
  }

  // The three frame points (-M,-M), middle, (M,M) as one run.
  std::uint64_t AddFramePoints(const ADT::TIntPoint& middle) {
    static_assert(sizeof(T) == sizeof(ADT::TIntPoint));
    const ADT::TIntPoint run[3] = {{-536870911, -536870911}, middle, {536870911, 536870911}};
    return Add(3, reinterpret_cast<const T*>(run), true);
  }

  T* EntryAddress(std::uint64_t index) const {
    if (index == kFailure) return nullptr;
    return Entries(fBlocks[index >> 13]) + (index & 8191);
  }

  // Entries left in the current block.
  std::uint64_t Left() const { return kBlockEntries - fFill; }

  void Reset() {
    for (void* b : fBlocks) std::free(b);
    fBlocks.clear();
    while (fFreeBlocks != nullptr) {
      void* next = *static_cast<void**>(fFreeBlocks);
      std::free(fFreeBlocks);
      fFreeBlocks = next;
    }
    fFreeCount = 0;
    fFill = kBlockEntries;
    fRuns = 0;
    fUsed = 0;
  }

  std::uint64_t UsedEntries() const { return fUsed; }
  std::uint64_t RunCount() const { return fRuns; }
  std::uint64_t BlockCount() const { return fBlocks.size(); }
  std::uint64_t FreeBlockCount() const { return fFreeCount; }
  static constexpr std::uint64_t BlockBytes() { return 8 + kBlockEntries * sizeof(T); }

 private:
  static T* Entries(void* block) { return reinterpret_cast<T*>(static_cast<char*>(block) + 8); }
  void OpenBlock() {
    if (!fBlocks.empty()) {
      // The skipped tail of the old block counts as used, zero-filled.
      T* tail = Entries(fBlocks.back()) + fFill;
      std::memset(static_cast<void*>(tail), 0, (kBlockEntries - fFill) * sizeof(T));
      fUsed += kBlockEntries - fFill;
    }
    void* block = fFreeBlocks;
    if (block != nullptr) {
      fFreeBlocks = *static_cast<void**>(block);
      --fFreeCount;
    } else {
      block = sizeof(T) == 8 ? std::calloc(1, BlockBytes()) : std::malloc(BlockBytes());
      if (block == nullptr) ADT::ThrowOutOfMemory("planarmap/input/PointPool.h", __LINE__);
    }
    *static_cast<void**>(block) = nullptr;
    // Growth of the block vector by half its size; when it cannot grow the block goes back.
    if (fBlocks.size() == fBlocks.capacity()) {
      try {
        fBlocks.reserve(fBlocks.size() + fBlocks.size() / 2 + 1);
      } catch (const std::bad_alloc&) {
        std::free(block);
        ADT::ThrowOutOfMemory("planarmap/input/PointPool.h", __LINE__);
      }
    }
    fBlocks.push_back(block);
    fFill = 0;
  }

  std::vector<void*> fBlocks;
  std::uint64_t fReserved = 32;
  void* fFreeBlocks = nullptr;
  std::uint64_t fFreeCount = 0;
  std::uint64_t fFill = kBlockEntries;
  std::uint64_t fRuns = 0;
  std::uint64_t fUsed = 0;
};

}  // namespace GeoMapper::Input
