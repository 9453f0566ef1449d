// Heap blocks with an emergency reserve, and the process-wide ring of 2048 temporaries.
//
// QX_MemAlloc never returns null for a non-zero size: when the heap is exhausted it releases
// an emergency reserve of 128 KB (set aside on first use, so that the exception can still be
// built) and raises QX_EOutOfMemory.
//
// Temporaries: QX_TempAlloc hands out a buffer from the next place of a ring of 2048 places.
// The caller never frees it and may use it until 2048 further temporaries have been taken
// anywhere in the process. QX_TempObject hands a heap object to the same ring, which deletes
// it when its place comes round again.
#pragma once

#include <QXTypes/qx_types.h>

class QX_IInterface;

// Size 0 gives null; failure raises QX_EOutOfMemory.
void* QX_MemAlloc(std::size_t size);
// Null block behaves as QX_MemAlloc; size 0 frees the block and gives null. Failure raises
// QX_EOutOfMemory and leaves the old block valid.
void* QX_MemRealloc(void* block, std::size_t size);
// Null is ignored.
void QX_MemFree(void* block);

// A buffer of at least `size` bytes (contents undefined) from the ring of temporaries.
void* QX_TempAlloc(std::size_t size);
// Hands the object to the ring; returns it. It is deleted when 2048 further temporaries have been taken.
QX_IInterface* QX_TempObject(QX_IInterface* object);

constexpr std::size_t QX_kTempRingSize = 2048;
constexpr std::size_t QX_kMemReserveSize = 0x20000;
