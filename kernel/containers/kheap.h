// The kernel heap: the C heap through the run time's calls, with the kernel's answer to
// running out of memory. The checked calls raise kernel error 4197 (through LWQ_Raise) when
// the heap cannot supply the block, so no container hands out a null record.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

// Checked: a block of size bytes (zeroed for KRN_calloc), or the raise of 4197.
void* KRN_alloc(size_t size);
void* KRN_calloc(size_t size);
// Checked resize (contents kept); the raise of 4197 leaves the old block untouched.
void* KRN_realloc(void* block, size_t oldSize, size_t newSize);
void KRN_free(void* block, size_t size = 0);
// A heap copy of a text (null for null).
char* KRN_strdup(const char* text);

// Stands in for the C heap running out, for tests of the out-of-memory paths: after
// `successes` more successful allocations every allocation fails until the budget is reset
// with -1 (no limit, the default).
void KRN_set_alloc_budget(long successes);

// Raises kernel error 4197 (a failed allocation) for source and line.
[[noreturn]] void KRN_raise_allocation_failure(const char* source, int line);

// The boundary of a kernel entry whose work uses the standard library's containers: runs body
// and answers its result; a failed allocation inside it (std::bad_alloc) leaves the entry as
// kernel error 4197, as the kernel heap's own failures do, instead of a C++ exception that the
// C-style callers do not expect. The body cleans up what it built (owners or catch-rethrow).
template <typename Body>
decltype(auto) KRN_guard_allocation(const char* source, int line, Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const std::bad_alloc&) {
    KRN_raise_allocation_failure(source, line);
  }
}
