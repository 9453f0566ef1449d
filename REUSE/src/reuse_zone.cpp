#include "reuse/reuse_zone.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <utility>

namespace {
constexpr size_t kAlign = 16;
constexpr size_t kDefaultChunk = 8176;

size_t RoundUp(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }
}  // namespace

// The free space of a zone is kept as a map from a free run's address to its length, so that a
// released block merges with the runs directly before and after it. Chunks are keyed by their
// aligned start, so that a run covering a whole chunk is found in one look-up.
struct ZONE {
  struct Chunk {
    std::unique_ptr<unsigned char[]> memory;
    size_t bytes;  // usable bytes from the aligned start
  };
  int flags = 0;
  size_t chunkSize = kDefaultChunk;
  std::map<std::uintptr_t, Chunk> chunks;
  std::map<std::uintptr_t, size_t> freeRuns;
};

namespace {
// A new chunk of at least need bytes (the zone's chunk size when larger); its aligned start, or
// 0 when memory runs out. The chunk's space beyond need is free.
std::uintptr_t AddChunk(ZONE* zone, size_t need) {
  const size_t chunk = need > zone->chunkSize ? need : zone->chunkSize;
  std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[chunk + kAlign]);
  if (!block) return 0;
  const std::uintptr_t base = RoundUp(reinterpret_cast<std::uintptr_t>(block.get()));
  try {
    auto placed = zone->chunks.emplace(base, ZONE::Chunk{std::move(block), chunk});
    if (chunk > need) {
      try {
        zone->freeRuns.emplace(base + need, chunk - need);
      } catch (const std::bad_alloc&) {
        zone->chunks.erase(placed.first);
        return 0;
      }
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return base;
}
}  // namespace

extern "C" {

ZONE* zone_new(int flags, size_t size) {
  ZONE* zone = new (std::nothrow) ZONE;
  if (!zone) return nullptr;
  zone->flags = flags;
  // Flag 2: the given block size, never below the default; otherwise the default.
  if ((flags & kZONE_GivenBlockSize) && size > kDefaultChunk) zone->chunkSize = RoundUp(size);
  // Flag 1: one block ready before the first piece is asked for.
  if ((flags & kZONE_Preallocate) && !AddChunk(zone, 0)) {
    delete zone;
    return nullptr;
  }
  return zone;
}

void* zone_alloc(ZONE* zone, size_t bytes) {
  if (!zone || bytes == 0 || bytes > SIZE_MAX - kAlign) return nullptr;
  const size_t need = RoundUp(bytes);
  for (auto it = zone->freeRuns.begin(); it != zone->freeRuns.end(); ++it) {
    if (it->second < need) continue;
    const std::uintptr_t at = it->first;
    const size_t rest = it->second - need;
    zone->freeRuns.erase(it);
    if (rest) zone->freeRuns.emplace(at + need, rest);
    return reinterpret_cast<void*>(at);
  }
  return reinterpret_cast<void*>(AddChunk(zone, need));
}

int zone_release(ZONE* zone, void* block, size_t bytes) {
  if (!zone || zone->chunks.empty()) return -1;
  if (!block || bytes == 0) return 0;
  std::uintptr_t at = reinterpret_cast<std::uintptr_t>(block);
  size_t length = RoundUp(bytes);
  auto next = zone->freeRuns.lower_bound(at);
  if (next != zone->freeRuns.begin()) {
    auto previous = std::prev(next);
    if (previous->first + previous->second == at) {
      at = previous->first;
      length += previous->second;
      zone->freeRuns.erase(previous);
    }
  }
  if (next != zone->freeRuns.end() && next->first == at + length) {
    length += next->second;
    zone->freeRuns.erase(next);
  }
  // Flag 4: a chunk that became wholly free goes back to the heap.
  if (zone->flags & kZONE_GiveBack) {
    const auto chunk = zone->chunks.find(at);
    if (chunk != zone->chunks.end() && chunk->second.bytes == length) {
      zone->chunks.erase(chunk);
      return 0;
    }
  }
  zone->freeRuns.emplace(at, length);
  return 0;
}

void zone_reset(ZONE* zone) {
  if (!zone) return;
  // Each chunk becomes one free run again; chunks are whole and apart, so no runs merge.
  zone->freeRuns.clear();
  for (const auto& chunk : zone->chunks) zone->freeRuns.emplace(chunk.first, chunk.second.bytes);
}

int zone_delete(ZONE* zone) {
  if (!zone) return 0;
  // The free runs must lie inside the chunks and add up to no more than them; a zone whose
  // records disagree is left as it is.
  size_t total = 0, free = 0;
  for (const auto& chunk : zone->chunks) total += chunk.second.bytes;
  for (const auto& run : zone->freeRuns) free += run.second;
  if (free > total) return -1;
  delete zone;
  return 0;
}

size_t zone_free_bytes(const ZONE* zone) {
  size_t total = 0;
  if (zone)
    for (const auto& run : zone->freeRuns) total += run.second;
  return total;
}
}
