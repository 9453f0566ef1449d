// An append-only pool split into fixed-size pages: elements never move, so their addresses stay
// valid for the pool's whole life. Global index i lives in page i >> PageBits at slot
// i & (page size - 1). A run of elements always lies on one page, contiguous in memory; when
// the last page has too little room for a run, its rest is filled with default elements that
// still take up indexes, so that indexes stay aligned to pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace ADT {

template <class T, unsigned PageBits>
class TPagedPool {
 public:
  static constexpr std::size_t kPageSize = std::size_t{1} << PageBits;
  static constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();

  // At most `capacity` indexes are ever given out (0: every push fails); fresh slots hold
  // `fill`. The page vector holds at most `maxPages` pages (by default as many as a vector can):
  // a push that needs one more raises std::length_error "vector<T> too long" and changes
  // nothing.
  explicit TPagedPool(std::uint64_t capacity = 0, const T& fill = T{},
                      std::size_t maxPages = std::vector<std::unique_ptr<T[]>>().max_size())
      : fCapacity(capacity), fFill(fill), fMaxPages(maxPages) {}
  TPagedPool(const TPagedPool&) = delete;
  TPagedPool& operator=(const TPagedPool&) = delete;

  // Appends one element: its address and index, or null when the pool is full.
  T* Push(const T& value, std::uint64_t* index = nullptr) { return PushRun(1, &value, true, index); }

  // Appends n elements on one page (in reverse order when !forward): the address of the first
  // and its index, or null when n is 0, larger than a page or more than the indexes left. A
  // run counts as one item.
  T* PushRun(std::size_t n, const T* values, bool forward, std::uint64_t* index = nullptr) {
    if (index != nullptr) *index = 0;
    if (n == 0 || n > kPageSize || fCapacity == 0 || fNext >= fCapacity || fCapacity - fNext < n) return nullptr;
    if (kPageSize - fUsed < n) {
      // The skipped rest of the last page takes up indexes too.
      const std::uint64_t skipped = kPageSize - fUsed;
      if (fCapacity - fNext < skipped + n) return nullptr;
      OpenPage(skipped);
    }
    T* slot = fPages.back().get() + fUsed;
    for (std::size_t k = 0; k < n; ++k) slot[k] = values[forward ? k : n - 1 - k];
    if (index != nullptr) *index = fNext;
    fUsed += n;
    fNext += n;
    ++fItems;
    return slot;
  }

  // The element at a global index, null at or beyond the next index.
  T* At(std::uint64_t index) const {
    if (index >= fNext) return nullptr;
    return fPages[static_cast<std::size_t>(index >> PageBits)].get() + (index & (kPageSize - 1));
  }

  std::uint64_t NextIndex() const { return fNext; }
  std::uint64_t ItemCount() const { return fItems; }
  std::uint64_t Capacity() const { return fCapacity; }
  std::size_t PageCount() const { return fPages.size(); }

  // Forgets every element; the pages are kept for reuse.
  void Clear() {
    for (auto& p : fPages) fSpare.push_back(std::move(p));
    fPages.clear();
    fUsed = kPageSize;
    fItems = 0;
    fNext = 0;
  }

 private:
  void OpenPage(std::uint64_t skipped) {
    if (fPages.size() >= fMaxPages) throw std::length_error("vector<T> too long");
    if (!fPages.empty()) {
      T* last = fPages.back().get();
      for (std::size_t k = fUsed; k < kPageSize; ++k) last[k] = fFill;
    }
    std::unique_ptr<T[]> page;
    if (!fSpare.empty()) {
      page = std::move(fSpare.back());
      fSpare.pop_back();
    } else {
      page = std::make_unique<T[]>(kPageSize);
    }
    for (std::size_t k = 0; k < kPageSize; ++k) page[k] = fFill;
    fPages.push_back(std::move(page));  // a failed growth leaves the pool as it was
    fNext += skipped;
    fUsed = 0;
  }

  std::vector<std::unique_ptr<T[]>> fPages;
  std::vector<std::unique_ptr<T[]>> fSpare;
  std::uint64_t fCapacity;
  T fFill;
  std::size_t fMaxPages;
  std::size_t fUsed = kPageSize;  // a full last page, so the first push opens one
  std::uint64_t fItems = 0;
  std::uint64_t fNext = 0;
};

}  // namespace ADT
