#include "containers/kheap.h"

#include <cstring>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQRaise.h"

namespace {
long gBudget = -1;

bool Refused() {
  if (gBudget < 0) return false;
  if (gBudget == 0) return true;
  --gBudget;
  return false;
}
}  // namespace

void KRN_set_alloc_budget(long successes) { gBudget = successes; }

void* KRN_alloc(size_t size) {
  void* block = Refused() ? nullptr : LWQ_Malloc(size);
  if (!block) LWQ_Raise("kheap", __LINE__, kLWQ_ErrorAllocation);
  return block;
}

void* KRN_calloc(size_t size) {
  void* block = KRN_alloc(size);
  std::memset(block, 0, size);
  return block;
}

void* KRN_realloc(void* block, size_t oldSize, size_t newSize) {
  void* moved = Refused() ? nullptr : LWQ_Realloc(block, oldSize, newSize);
  if (!moved) LWQ_Raise("kheap", __LINE__, kLWQ_ErrorAllocation);
  return moved;
}

void KRN_free(void* block, size_t size) { LWQ_Free(block, size); }

char* KRN_strdup(const char* text) {
  if (!text) return nullptr;
  const size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(KRN_alloc(n));
  std::memcpy(copy, text, n);
  return copy;
}

void KRN_raise_allocation_failure(const char* source, int line) { LWQ_Raise(source, line, kLWQ_ErrorAllocation); }
