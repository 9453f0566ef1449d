// Memory zones: blocks rounded up to 16 bytes, carved from chunks of the C heap (at least
// 8176 bytes each) and returned to a free list that merges neighbouring free space. A zone's
// chunks are given back to the heap when the zone is deleted, or (flag 4) as soon as a chunk
// is wholly free.
#pragma once

#include <cstddef>

struct ZONE;

extern "C" {
// Zone flags: 1 takes one chunk at creation; 2 uses the given chunk size (at least the default
// 8176 bytes; without the flag the size is ignored); 4 gives a chunk back to the heap as soon
// as all of it is free.
enum : int { kZONE_Preallocate = 1, kZONE_GivenBlockSize = 2, kZONE_GiveBack = 4 };
// A new zone with these flags. Null when memory runs out.
ZONE* zone_new(int flags, size_t size);
// A block of at least bytes (rounded up to 16); null for 0 bytes or when memory runs out.
void* zone_alloc(ZONE* zone, size_t bytes);
// Returns a block of that size to the zone; 0, or -1 when the zone is null or holds no chunk.
int zone_release(ZONE* zone, void* block, size_t bytes);
// Makes every block of the zone free again at once (all earlier blocks become invalid); the
// chunks stay with the zone for the blocks that follow (null is accepted).
void zone_reset(ZONE* zone);
// Frees every chunk and the zone itself; 0, or -1 when the zone's free space does not add up
// within its chunks (the zone is then left as it is). Null is accepted (0).
int zone_delete(ZONE* zone);
// Bytes of free space inside the zone's chunks (diagnostics and tests).
size_t zone_free_bytes(const ZONE* zone);
}
