#include "reuse/reuse_zone.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <vector>

namespace {
constexpr size_t kAlign = 16;
constexpr size_t kDefaultChunk = 8176;

size_t RoundUp(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }
}  // namespace

// The free space of a zone is kept as a map from a free run's address to its length, so that a
// released block merges with the runs directly before and after it.
struct ZONE {
  size_t chunkSize = kDefaultChunk;
  std::vector<std::unique_ptr<unsigned char[]>> chunks;
  std::vector<size_t> chunkBytes;  // the usable bytes of each chunk (from its aligned start)
  std::map<std::uintptr_t, size_t> freeRuns;
};

extern "C" {

ZONE* zone_new(int, size_t size) {
  ZONE* zone = new (std::nothrow) ZONE;
  if (zone && size > kDefaultChunk) zone->chunkSize = RoundUp(size);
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
  const size_t chunk = need > zone->chunkSize ? need : zone->chunkSize;
  unsigned char* block = new (std::nothrow) unsigned char[chunk + kAlign];
  if (!block) return nullptr;
  try {
    // Room in both lists first, so that the pushes below cannot fail.
    const size_t room = zone->chunks.size() < 4 ? 8 : 2 * zone->chunks.size();
    if (zone->chunks.size() == zone->chunks.capacity()) zone->chunks.reserve(room);
    if (zone->chunkBytes.size() == zone->chunkBytes.capacity()) zone->chunkBytes.reserve(room);
  } catch (const std::bad_alloc&) {
    delete[] block;
    return nullptr;
  }
  zone->chunks.emplace_back(block);
  zone->chunkBytes.push_back(chunk);
  const std::uintptr_t base = RoundUp(reinterpret_cast<std::uintptr_t>(block));
  if (chunk > need) zone->freeRuns.emplace(base + need, chunk - need);
  return reinterpret_cast<void*>(base);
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
  zone->freeRuns.emplace(at, length);
  return 0;
}

void zone_reset(ZONE* zone) {
  if (!zone) return;
  // Each chunk becomes one free run again; chunks are whole and apart, so no runs merge.
  zone->freeRuns.clear();
  for (size_t i = 0; i < zone->chunks.size(); ++i)
    zone->freeRuns.emplace(RoundUp(reinterpret_cast<std::uintptr_t>(zone->chunks[i].get())), zone->chunkBytes[i]);
}

void zone_delete(ZONE* zone) { delete zone; }

size_t zone_free_bytes(const ZONE* zone) {
  size_t total = 0;
  if (zone)
    for (const auto& run : zone->freeRuns) total += run.second;
  return total;
}
}
