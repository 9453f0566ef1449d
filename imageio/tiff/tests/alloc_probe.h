// The C++ allocator of a test program, replaced so that a test can make one chosen allocation
// fail (the k-th request of exactly n bytes after arming, or every request from a size on) and
// can measure the most memory held at once while it runs. Include this header in exactly one source file of a test
// program.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace allocprobe {

inline std::atomic<std::size_t> g_failSize{0};
inline std::atomic<int> g_failOrdinal{0};
inline std::atomic<bool> g_failed{false};
inline std::atomic<std::size_t> g_failFrom{0};
inline std::atomic<std::size_t> g_live{0};
inline std::atomic<std::size_t> g_peak{0};

// Makes the 'ordinal'-th allocation of exactly 'size' bytes from now on fail (once).
inline void FailAllocation(std::size_t size, int ordinal = 1) {
  g_failed = false;
  g_failOrdinal = ordinal;
  g_failSize = size;
}
// Makes every allocation of at least 'size' bytes fail from now on, until Disarm.
inline void FailAllocationsFrom(std::size_t size) {
  g_failed = false;
  g_failFrom = size;
}
inline void Disarm() {
  g_failSize = 0;
  g_failFrom = 0;
}
// Whether the armed allocation was met (and failed).
inline bool Failed() { return g_failed; }

// Peak of the bytes held through operator new since the last reset.
inline void ResetPeak() { g_peak = g_live.load(); }
inline std::size_t PeakSince() { return g_peak - 0; }
inline std::size_t Live() { return g_live; }

// Header before each block: its size (16 bytes keep the block aligned for any fundamental type).
constexpr std::size_t kHeader = 16;

inline void* Allocate(std::size_t size, bool nothrow) {
  const std::size_t from = g_failFrom;
  if (from != 0 && size >= from) {
    g_failed = true;
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  const std::size_t armed = g_failSize;
  if (armed != 0 && size == armed && g_failOrdinal.fetch_sub(1) == 1) {
    g_failSize = 0;
    g_failed = true;
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  void* raw = std::malloc(size + kHeader);
  if (!raw) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  *static_cast<std::size_t*>(raw) = size;
  const std::size_t now = g_live += size;
  std::size_t peak = g_peak;
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(raw) + kHeader;
}

inline void Release(void* p) {
  if (!p) return;
  void* raw = static_cast<char*>(p) - kHeader;
  g_live -= *static_cast<std::size_t*>(raw);
  std::free(raw);
}

}  // namespace allocprobe

void* operator new(std::size_t size) { return allocprobe::Allocate(size, false); }
void* operator new[](std::size_t size) { return allocprobe::Allocate(size, false); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocprobe::Allocate(size, true); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocprobe::Allocate(size, true); }
void operator delete(void* p) noexcept { allocprobe::Release(p); }
void operator delete[](void* p) noexcept { allocprobe::Release(p); }
void operator delete(void* p, std::size_t) noexcept { allocprobe::Release(p); }
void operator delete[](void* p, std::size_t) noexcept { allocprobe::Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { allocprobe::Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { allocprobe::Release(p); }
