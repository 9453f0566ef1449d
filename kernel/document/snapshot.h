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
// The memory manager's pool statistics: written only when a manager that keeps them installed
// its source and it reports allocated memory (this system's own manager keeps none). Level bit 4
// writes the used and allocated memory in bytes, else in kilobytes.
void SNAPSHOT_memory(int level);
struct SNAPSHOT_PoolStatistics {
  long long used = 0;       // bytes handed out from the pools
  long long allocated = 0;  // bytes the pools hold
  int shares[3] = {};       // percent of the allocated memory in the small, middle and large pools
  long long big = 0;        // bytes in big blocks outside the pools
  long long detail = 0;     // bytes of the detail allocator
  int leaks = 0;            // blocks the manager counts as lost
};
typedef bool (*SNAPSHOT_PoolSource)(SNAPSHOT_PoolStatistics* out);
SNAPSHOT_PoolSource SNAPSHOT_set_pool_statistics(SNAPSHOT_PoolSource source);
// The process's memory status: working set, swapped-out memory (the page file's part) and the
// virtual memory still available to the process (to its address-space limit when it has one,
// else the system's available memory and free swap), in kilobytes, as one line through print.
typedef void (*MEM_PrintFn)(const char* format, ...);
void MEM_print_process_status(MEM_PrintFn print);
// Bytes in use on the process's heap.
size_t KRN_heap_in_use();
// Memory of the compositor's display buffers (0 when no compositor has registered a source).
typedef long (*SNAPSHOT_MemorySource)();
void SNAPSHOT_set_visu_memory(SNAPSHOT_MemorySource source);
// Tests: forget the level, the file and the previous values, so they are read again.
void SNAPSHOT_reset();
