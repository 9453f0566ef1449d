// The kernel's image memory: a budget derived once from the machine's physical memory (and
// changeable by configuration), the process-wide image pool made on first need with that
// budget, and the process-wide tile file-name template whose private folder (made with mkdtemp
// beneath the host's temporary folder, owner-only) receives the tiles the pool spills. When no
// folder can be made the pool works in memory, and the first spill raises kernel error 4398.
#pragma once

#include <cstdint>

#include "compositing/filenametemp.h"

class LWQ_TImageHandle;
class LWQ_TImagePool;

struct LWQ_IMAGE_MEMORY_LIMITS {
  std::uint32_t minimum, preset, maximum;  // bytes
};

constexpr std::uint32_t kLWQ_ImageChunk = 4u << 20;  // the pool's block size

// First call only: the limits and the requested settings from the physical memory.
void LWQ_ImageMemoryInit();
// Creates the pool and the template, or applies changed settings to the pool.
void LWQ_ImagePoolUpdate();
// LWQ_ImagePoolUpdate, then a new image on the pool and the template; null when it cannot be
// made.
LWQ_TImageHandle* LWQ_NewImageHandle(int planes, int rows, int columns, int bits);
// The pool's usage in bytes (0 without a pool).
std::uint32_t LWQ_ImagePoolUsage();
// The requested budget in bytes.
std::uint32_t LWQ_ImageMemoryBudget();
// The names the image readers and writers ask the pool's usage and budget by.
inline std::uint32_t LWQ_GetImagePoolUsage() { return LWQ_ImagePoolUsage(); }
inline std::uint32_t LWQ_GetImagePoolBudget() { return LWQ_ImageMemoryBudget(); }
// The budget becomes the minimum below it, else at most the maximum; then the pool update.
void LWQ_SetImageMemoryBudget(std::uint32_t bytes);
// The names of the same budget as the kernel's services give them: the current limit and its
// clamped setting.
inline std::uint32_t LWQ_ImageMemoryLimit() { return LWQ_ImageMemoryBudget(); }
inline void LWQ_ImageSetMemoryLimit(std::uint32_t bytes) { LWQ_SetImageMemoryBudget(bytes); }
// The tile-file callback of the template (made when there is none).
void LWQ_SetTileFileCallback(LWQ_TFailureCallback callback);
// Exit handler: the pool releases its spill files and memory, the template goes.
void LWQ_ImageMemoryShutdown();
LWQ_IMAGE_MEMORY_LIMITS LWQ_ImageMemoryLimits();
// The physical memory the limits are taken from (0: the machine's, read with sysconf); the
// limits are set again from it at the next call. For tests.
void LWQ_ImageMemorySetPhysical(std::uint64_t bytes);
// The limits a physical memory gives.
LWQ_IMAGE_MEMORY_LIMITS LWQ_ImageMemoryLimitsFor(std::uint64_t physical_bytes);
