// The kernel's image memory budget, pool and tile file names.
#include "model/imagemem.h"

#include <unistd.h>

#include <new>

#include "ADT/Exception.h"
#include "compositing/imagepool.h"

namespace {

// Derives an image memory budget from the machine's physical memory and keeps the process-wide
// image pool in step with it. The requested budget and count sit beside the values last applied,
// so the pool update can make the pool on first need and later pass on just what changed. The
// budget and limit functions run the lazy initialisation first, so callers need no set-up call.
constexpr std::uint32_t kMiB = 1u << 20;

bool gInitialised = false;
std::uint64_t gPhysical = 0;  // 0: the machine's
LWQ_IMAGE_MEMORY_LIMITS gLimits{};
std::uint32_t gBudget = 0, gAppliedBudget = 0;
std::int32_t gCount = 0, gAppliedCount = 0;

std::uint64_t PhysicalMemory() {
  if (gPhysical) return gPhysical;
  const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
}

std::int32_t ChunkLimit(std::uint32_t budget) {
  // Rounds up to whole chunks: a budget of 10 MiB with 4 MiB chunks gives 3. The sum is widened to
  // 64 bits so that a budget near 4 GiB does not wrap.
  return static_cast<std::int32_t>((static_cast<std::uint64_t>(budget) + kLWQ_ImageChunk - 1) / kLWQ_ImageChunk);
}

}  // namespace

LWQ_IMAGE_MEMORY_LIMITS LWQ_ImageMemoryLimitsFor(std::uint64_t physical) {
  // An unknown physical memory (0 when sysconf fails) also lands here and gets the smallest
  // limits.
  if (physical <= std::uint64_t{512} * kMiB) return {64 * kMiB, 64 * kMiB, 64 * kMiB};
  const double x = static_cast<double>(physical / kMiB) * 0.4;
  if (x > 800) return {128 * kMiB, 800 * kMiB, 1024 * kMiB};
  // 1024 MiB gives x = 409.6 and q = 102, so the preset is 408 MiB and the maximum 816 MiB.
  const std::uint32_t q = static_cast<std::uint32_t>(x) / 4;
  return {128 * kMiB, q * 4 * kMiB, q * 8 * kMiB};
}

void LWQ_ImageMemoryInit() {
  if (gInitialised) return;
  gLimits = LWQ_ImageMemoryLimitsFor(PhysicalMemory());
  gBudget = gLimits.preset;
  gCount = 1;
  gInitialised = true;
}

void LWQ_ImageMemorySetPhysical(std::uint64_t bytes) {
  gPhysical = bytes;
  // The next initialisation also puts the budget back to the preset, so a budget set earlier is
  // lost.
  gInitialised = false;
}

LWQ_IMAGE_MEMORY_LIMITS LWQ_ImageMemoryLimits() {
  LWQ_ImageMemoryInit();
  return gLimits;
}

void LWQ_ImagePoolUpdate() {
  LWQ_ImageMemoryInit();
  // Equal settings are not enough to return early: without a pool one must still be made.
  if (gBudget == gAppliedBudget && gCount == gAppliedCount && LWQ_KernelImagePoolIfAny()) return;
  if (LWQ_TImagePool* pool = LWQ_KernelImagePoolIfAny()) {
    if (gBudget != gAppliedBudget) LWQ_ImagePoolSetChunkLimit(pool, ChunkLimit(gBudget));
    if (gCount != gAppliedCount) LWQ_ImagePoolSetCount(pool, gCount);
  } else {
    LWQ_KernelTileTemplate();
    static const std::int32_t kSizes[3] = {1024, 16384, 262144};
    static const std::int32_t kSecond[3] = {1024, 131072, 4194304};
    LWQ_TImagePool* made =
        new LWQ_TImagePool(3, kSizes, kSecond, static_cast<std::int32_t>(kLWQ_ImageChunk), ChunkLimit(gBudget));
    LWQ_KernelImagePoolInstall(made);
    if (gCount != 0) LWQ_ImagePoolSetCount(made, gCount);
  }
  gAppliedBudget = gBudget;
  gAppliedCount = gCount;
}

LWQ_TImageHandle* LWQ_NewImageHandle(int planes, int rows, int columns, int bits) {
  return LWQ_ImageNew(planes, rows, columns, bits);
}

std::uint32_t LWQ_ImagePoolUsage() {
  LWQ_ImageMemoryInit();
  return LWQ_ImagePoolUsageOf(LWQ_KernelImagePoolIfAny());
}

std::uint32_t LWQ_ImageMemoryBudget() {
  LWQ_ImageMemoryInit();
  return gBudget;
}

void LWQ_SetImageMemoryBudget(std::uint32_t bytes) {
  LWQ_ImageMemoryInit();
  gBudget = bytes < gLimits.minimum ? gLimits.minimum : bytes < gLimits.maximum ? bytes : gLimits.maximum;
  LWQ_ImagePoolUpdate();
}

void LWQ_SetTileFileCallback(LWQ_TFailureCallback callback) {
  LWQ_ImagePoolUpdate();
  LWQ_KernelTileTemplate()->SetSaveFailureCallback(callback);
}

void LWQ_ImageMemoryShutdown() { LWQ_ImageShutdown(); }
