// An allocator that can be told to refuse one size of request, as the system's allocator does
// when memory is exhausted. It replaces the program's operator new: include it in exactly one
// source file of a test program.
#pragma once

#include <cstdlib>
#include <new>

namespace qxtest {
inline std::size_t g_refused = 0;  // a request of this many bytes fails (0: none does)

struct Refused {
  explicit Refused(std::size_t n) { g_refused = n; }
  ~Refused() { g_refused = 0; }
  Refused(const Refused&) = delete;
  Refused& operator=(const Refused&) = delete;
};
}  // namespace qxtest

// The replacements pair malloc with free throughout.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  if (qxtest::g_refused != 0 && n == qxtest::g_refused) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (qxtest::g_refused != 0 && n == qxtest::g_refused) return nullptr;
  return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop
