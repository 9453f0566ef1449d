// An allocator that can be told to refuse one size of request, as the system's allocator does
// when memory is exhausted. It replaces the program's operator new: include it in exactly one
// source file of a test program.
#pragma once

#include <cstdlib>
#include <new>

namespace qxtest {
inline std::size_t g_refused = 0;  // a request of this many bytes fails (0: none does)
inline bool g_refuseOnce = false;  // only the first such request fails

struct Refused {
  explicit Refused(std::size_t n, bool once = false) {
    g_refuseOnce = once;
    g_refused = n;
  }
  ~Refused() {
    g_refused = 0;
    g_refuseOnce = false;
  }
  Refused(const Refused&) = delete;
  Refused& operator=(const Refused&) = delete;
};

// Whether a request of n bytes is to fail now.
inline bool RefuseNow(std::size_t n) {
  if (g_refused == 0 || n != g_refused) return false;
  if (g_refuseOnce) g_refused = 0;
  return true;
}
}  // namespace qxtest

// The replacements pair malloc with free throughout.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  if (qxtest::RefuseNow(n)) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (qxtest::RefuseNow(n)) return nullptr;
  return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop
