// What the container tests share: an allocator that runs out, checking the place a failure
// names, and keys made from integers.
#pragma once

#include <ADT/Allocator.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace adt_test {

// A fixed-size allocator that refuses memory after a number of allocations.
class TFailingAllocator : public ADT::TFixedSizeAllocator {
 public:
  TFailingAllocator(std::uint64_t itemSize, int allowed) : ADT::TFixedSizeAllocator(itemSize, 16), fAllowed(allowed) {}
  void* Allocate(std::uint64_t size) override {
    if (fAllowed-- <= 0) return nullptr;
    return ADT::TFixedSizeAllocator::Allocate(size);
  }

 private:
  int fAllowed;
};

// f throws an E that names the given source line and file.
template <class E, class F>
void ExpectFailure(F&& f, std::int32_t line, const char* source) {
  try {
    f();
    ADD_FAILURE() << "no exception";
  } catch (const E& e) {
    EXPECT_EQ(e.Line(), line);
    EXPECT_STREQ(e.SourceFile(), source);
  }
}

// An integer as the key or value of a container of pointers.
inline void* K(std::intptr_t v) { return reinterpret_cast<void*>(v); }

}  // namespace adt_test
