// The snapshot log: elapsed time and memory use written at fixed points of the kernel's work
// (after a load, a save, a reset of the document database) for tuning. The level ("SNAPSHOT"
// of topic "QUOR_DEBUG", else QUOR_SNAPSHOT) is read once: bit 1 writes times, bit 2 memory,
// 0 switches the log off. Lines go to the snapshot file ("SNAPSHOTFILE", else
// QUOR_SNAPSHOTFILE, resolved with "USERPROFILE:" as its default folder) or, without one, to
// the kernel's message printer.
#pragma once

#include <cstddef>

int SNAPSHOT_level();
void SNAPSHOT_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "---- text" followed by a snapshot.
void SNAPSHOT_trace(const char* text);
void SNAPSHOT_times();
// The memory manager's pool statistics; this system's manager keeps none, so nothing is written.
void SNAPSHOT_memory(int level);
// Bytes in use on the process's heap.
size_t KRN_heap_in_use();
// Memory of the compositor's display buffers (0 when no compositor has registered a source).
typedef long (*SNAPSHOT_MemorySource)();
void SNAPSHOT_set_visu_memory(SNAPSHOT_MemorySource source);
// Tests: forget the level, the file and the previous values, so they are read again.
void SNAPSHOT_reset();
