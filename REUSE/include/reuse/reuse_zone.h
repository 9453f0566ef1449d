// Memory zones: blocks rounded up to 16 bytes, carved from chunks of the C heap (at least
// 8176 bytes each) and returned to a free list that merges neighbouring free space. A zone's
// chunks are given back to the heap when the zone is deleted.
#pragma once

#include <cstddef>

struct ZONE;

extern "C" {
// A new zone; flags 0 and a size of 0 give the default chunk size, a larger size gives larger
// chunks. Null when memory runs out.
ZONE* zone_new(int flags, size_t size);
// A block of at least bytes (rounded up to 16); null for 0 bytes or when memory runs out.
void* zone_alloc(ZONE* zone, size_t bytes);
// Returns a block of that size to the zone; 0, or -1 when the zone is null or holds no chunk.
int zone_release(ZONE* zone, void* block, size_t bytes);
// Makes every block of the zone free again at once (all earlier blocks become invalid); the
// chunks stay with the zone for the blocks that follow (null is accepted).
void zone_reset(ZONE* zone);
// Frees every chunk and the zone itself (null is accepted).
void zone_delete(ZONE* zone);
// Bytes of free space inside the zone's chunks (diagnostics and tests).
size_t zone_free_bytes(const ZONE* zone);
}
