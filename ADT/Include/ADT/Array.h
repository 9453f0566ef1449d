// Growable arrays and a doubly linked list of pointers, the storage of the planar map engine,
// the heap and the box tree. Element access is unchecked; callers keep indices in range.
#pragma once

#include <ADT/Allocator.h>
#include <ADT/Exception.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace ADT {

namespace Detail {
// Storage for n value-initialized elements; a negative or oversized request fails like a
// refused allocation.
template <class T>
T* NewElements(std::int32_t n, std::int32_t line) {
  if (n == 0) return nullptr;
  if (n < 0 || static_cast<std::uint64_t>(n) > PTRDIFF_MAX / sizeof(T)) {
    ThrowOutOfMemory(".\\ADT/array", line);
  }
  T* elements = new (std::nothrow) T[static_cast<std::size_t>(n)]();
  if (elements == nullptr) ThrowOutOfMemory(".\\ADT/array", line);
  return elements;
}
}  // namespace Detail

// Fixed-capacity array with an explicit resize.
template <class T>
class TArray {
 public:
  explicit TArray(std::int32_t n = 0) : fSize(n), fElements(Detail::NewElements<T>(n, 60)) {}
  virtual ~TArray() { delete[] fElements; }
  TArray(const TArray&) = delete;
  TArray& operator=(const TArray&) = delete;

  // New storage of n elements keeping the first min(n, size); returns the number copied.
  std::int32_t Resize(std::int32_t n) {
    T* elements = Detail::NewElements<T>(n, 172);
    const std::int32_t keep = n < fSize ? n : fSize;
    for (std::int32_t i = 0; i < keep; ++i) elements[i] = fElements[i];
    delete[] fElements;
    fElements = elements;
    fSize = n;
    return keep;
  }
  virtual void Clear() {
    delete[] fElements;
    fElements = nullptr;
    fSize = 0;
  }
  virtual std::int32_t GetCount() const { return fSize; }

  std::int32_t Size() const { return fSize; }
  T& operator[](std::int32_t i) { return fElements[i]; }
  const T& operator[](std::int32_t i) const { return fElements[i]; }
  T* Elements() { return fElements; }
  const T* Elements() const { return fElements; }

 protected:
  std::int32_t fSize;
  T* fElements;
};

// Array that grows when appended to: by the increment, or doubling when it is 0.
template <class T>
class TDynArray : public TArray<T> {
 public:
  explicit TDynArray(std::int32_t n = 0, std::int32_t increment = 0) : TArray<T>(n), fCount(0), fIncrement(increment) {}

  void Clear() override {
    TArray<T>::Clear();
    fCount = 0;
  }
  std::int32_t GetCount() const override { return fCount; }

  void Append(const T& element) {
    if (fCount >= this->fSize) {
      std::int32_t n;
      if (fCount == 0) {
        n = fIncrement != 0 ? fIncrement : 1;
      } else if (fIncrement != 0) {
        n = fCount + fIncrement;
      } else {
        n = fCount > INT32_MAX / 2 ? -1 : 2 * fCount;  // -1: refused like any oversized request
      }
      const T copy = element;  // the element may live in the storage being replaced
      this->Resize(n);
      this->fElements[fCount++] = copy;
      return;
    }
    this->fElements[fCount++] = element;
  }

  // No elements, the storage kept for reuse.
  void Empty() { fCount = 0; }
  // The first n elements kept (n below the count), the storage kept.
  void Truncate(std::int32_t n) {
    if (n >= 0 && n < fCount) fCount = n;
  }
  std::int32_t Increment() const { return fIncrement; }
  void SetIncrement(std::int32_t increment) { fIncrement = increment; }

 private:
  std::int32_t fCount;
  std::int32_t fIncrement;
};

struct TDListItem {
  TDListItem* next;
  TDListItem* previous;
  void* data;
};

// Doubly linked list of pointers whose items come from an allocator.
struct TDList {
  static constexpr std::uint64_t kItemSize = sizeof(TDListItem);  // 24

  // Uses the given allocator (not owned), or creates and owns a fixed-size one.
  explicit TDList(TAllocator* allocator = nullptr);
  ~TDList();
  TDList(const TDList&) = delete;
  TDList& operator=(const TDList&) = delete;

  // One item from the allocator; the caller fills it.
  TDListItem* NewItem();
  // Links a new item holding data after the last one and returns it.
  TDListItem* Append(void* data);
  // Neighbours; a null item raises TAccessException.
  TDListItem* Next(TDListItem* item) const;
  TDListItem* Prev(TDListItem* item) const;
  // Gives every item back to the allocator.
  void Clear();

  TDListItem* first = nullptr;
  TDListItem* last = nullptr;
  std::int32_t count = 0;
  TAllocator* allocator = nullptr;
  bool ownsAllocator = false;
};

}  // namespace ADT
