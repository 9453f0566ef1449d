/*
 * Writes timing and memory lines, most values paired with their change since the previous
 * snapshot. SNAPSHOT_trace leads into SNAPSHOT_times, which samples the clock and the heap and
 * hands over to SNAPSHOT_memory and the process status; all their text ends in SNAPSHOT_log. The
 * level and the file are looked up on first use and then kept in globals, as are the previous
 * values, until SNAPSHOT_reset. These globals have no lock, so calls from several threads must not
 * overlap.
 */
#include "document/snapshot.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <ZADaduBase/LWQBox.h>
#include <reuse/pfs_path.h>
#include <reuse/rdb.h>
#include <reuse/reuse_msg.h>

#include "model/object.h"
#include "model/quor_docobj.h"

namespace {

int gLevel = -1;
int gFileTried = 0;
FILE* gFile = nullptr;
long gPreviousTime = 0;
long long gPreviousMemory = 0;
SNAPSHOT_MemorySource gVisu = nullptr;

// The configuration item of topic "QUOR_DEBUG", else the environment variable; empty when
// neither is set.
std::string Setting(const char* item, const char* variable) {
  const char* value = nullptr;
  // An item that is present but empty still wins: the environment variable is not consulted then.
  if (cfg_get("QUOR_DEBUG", item, &value) && value) return value;
  const char* env = std::getenv(variable);
  return env ? env : "";
}

// The file name resolved by the path layer, with "USERPROFILE:" as the default folder of a
// bare name; the name as given when the layer cannot resolve it.
std::string Resolve(const std::string& name) {
  char spec[PFS_NAME_MAX];
  char local[PFS_NAME_MAX];
  // "log.txt" gets the default folder, while "tmp/log.txt" skips this branch. If either step
  // fails, the bare name is still tried as given below.
  if (name.find('/') == std::string::npos && name.find(':') == std::string::npos &&
      FileNameParse(spec, name.c_str(), "USERPROFILE:", 0) == 0 && PFSToLocalName(local, spec, nullptr) == 0)
    return local;
  if (PFSToLocalName(local, name.c_str(), nullptr) == 0) return local;
  return name;
}

void OpenFile() {
  // Set before any early return, so a missing name or a failed open is not retried for every line;
  // output then goes to KRN_print.
  gFileTried = 1;
  const std::string name = Setting("SNAPSHOTFILE", "QUOR_SNAPSHOTFILE");
  if (name.empty()) return;
  const std::string path = Resolve(name);
  gFile = std::fopen(path.c_str(), "w");
  if (!gFile) {
    KRN_print("Cannot open snapshot file %s\n", path.c_str());
    return;
  }
  KRN_print("Logging in file %s\n", path.c_str());
  std::fputs("all timings in 1/100 sec\n", gFile);
  std::fputs("all memory in 1024 bytes\n", gFile);
  std::fputs("MEM=total heap memory (including non-commited)\n", gFile);
  std::fputs("MM_=memory owned by lwquor memory-pools\n", gFile);
  std::fputs("all data as ABS_VALUE/DELTA_VALUE\n", gFile);
  std::fflush(gFile);
}

SNAPSHOT_PoolSource gPools = nullptr;
long long gPreviousUsed = 0;
long long gPreviousBig = 0;

// The value of a "Name:   123 kB" line of a /proc file; -1 when the file or the line is missing.
long ProcValue(const char* file, const char* name) {
  FILE* f = std::fopen(file, "r");
  if (!f) return -1;
  const size_t n = std::strlen(name);
  long value = -1;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    // The colon must follow directly, so a longer key that merely starts with the name does not
    // match.
    if (std::strncmp(line, name, n) == 0 && line[n] == ':') {
      value = std::strtol(line + n + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return value;
}

}  // namespace

size_t KRN_heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  // glibc counts blocks served by mmap apart from those in its arenas, so large allocations appear
  // only through hblkhd.
  return m.uordblks + m.hblkhd;
}

void SNAPSHOT_set_visu_memory(SNAPSHOT_MemorySource source) { gVisu = source; }

SNAPSHOT_PoolSource SNAPSHOT_set_pool_statistics(SNAPSHOT_PoolSource source) {
  const SNAPSHOT_PoolSource old = gPools;
  gPools = source;
  return old;
}

void MEM_print_process_status(MEM_PrintFn print) {
  if (!print) return;
  const long rss = std::max(ProcValue("/proc/self/status", "VmRSS"), 0L);
  const long swap = std::max(ProcValue("/proc/self/status", "VmSwap"), 0L);
  const long size = std::max(ProcValue("/proc/self/status", "VmSize"), 0L);
  long available = 0;
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    // The limit is in bytes and VmSize in kB: a limit of 4194304 kB with 1000000 kB mapped leaves
    // 3194304.
    const long long left = static_cast<long long>(limit.rlim_cur / 1024) - size;
    available = left > 0 ? static_cast<long>(left) : 0;
  } else {
    available =
        std::max(ProcValue("/proc/meminfo", "MemAvailable"), 0L) + std::max(ProcValue("/proc/meminfo", "SwapFree"), 0L);
  }
  print("WORKINGSET = %5ldk PAGEFILE = %5ldk AVAILABLE = %5ldk\n", rss, swap, available);
}

int SNAPSHOT_level() {
  if (gLevel < 0) {
    const std::string value = Setting("SNAPSHOT", "QUOR_SNAPSHOT");
    gLevel = value.empty() ? 0 : static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
    // A negative setting must become 0, because a negative level means "not read yet" and would
    // cause a new lookup on every call.
    if (gLevel < 0) gLevel = 0;
  }
  return gLevel;
}

void SNAPSHOT_log(const char* format, ...) {
  if (SNAPSHOT_level() == 0) return;
  if (!gFileTried) OpenFile();
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (gFile) {
    std::fputs(line, gFile);
    // Flushed line by line, so what was logged survives if the process dies.
    std::fflush(gFile);
  } else {
    // The text is already formatted; passed as the format itself, a percent sign in it would be
    // interpreted again.
    KRN_print("%s", line);
  }
}

void SNAPSHOT_trace(const char* text) {
  if (SNAPSHOT_level() == 0) return;
  SNAPSHOT_log("---- %s\n", text ? text : "");
  SNAPSHOT_times();
}

void SNAPSHOT_times() {
  const int level = SNAPSHOT_level();
  if (level == 0) return;
  const long t = LWQ_ElapsedTime();
  // Both samples are taken before anything is logged, so memory allocated by opening the file or
  // writing counts towards the next snapshot.
  const auto m = static_cast<long long>(KRN_heap_in_use());
  if (level & 1) {
    const long dt = t - gPreviousTime;
    SNAPSHOT_log("USR=%4ld/%4ld TOT=%4ld/%4ld ELA=%4ld/%4ld\n", t, dt, t, dt, t, dt);
  }
  if (level & 2) {
    // The difference is taken in bytes and then divided, so growth from 2047 to 2048 bytes shows
    // as 2k/0k. The first snapshot's delta equals its full value.
    SNAPSHOT_log("MEM=%5lldk/%5lldk\n", m / 1024, (m - gPreviousMemory) / 1024);
    // Reached only with bit 2 set, so level 4 alone prints nothing; level 6 gives memory with pool
    // figures in bytes.
    SNAPSHOT_memory(level);
    OBJ* doc = KRN_current_document();
    const long visu = gVisu ? gVisu() : 0;
    const long dbase = doc ? OBJ_memory_size(doc) : 0;
    SNAPSHOT_log("VISU = %5ldk DBASE = %5ldk\n", visu / 1024, dbase / 1024);
    MEM_print_process_status(SNAPSHOT_log);
  }
  gPreviousTime = t;
  gPreviousMemory = m;
}

void SNAPSHOT_memory(int level) {
  SNAPSHOT_PoolStatistics p;
  if (!gPools || !gPools(&p) || p.allocated <= 0) return;
  // The lines keep their integer fields; a value beyond them is written as the largest.
  const auto field = [](long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); };
  // Deltas are computed in 64 bits before clamping: 3221225472 bytes used prints as 2147483647,
  // yet a small change still shows exactly.
  const int used = field(p.used), used_delta = field(p.used - gPreviousUsed), allocated = field(p.allocated);
  const int big = field(p.big / 1024), big_delta = field((p.big - gPreviousBig) / 1024);
  if (level & 4)
    SNAPSHOT_log("MM_USED %8d/%8d MM_ALLOC %8d=|%02d|%02d|%02d| BIG=%5dk/%5dk\n", used, used_delta, allocated,
                 p.shares[0], p.shares[1], p.shares[2], big, big_delta);
  else
    SNAPSHOT_log("MM_USED %5dk/%5dk MM_ALLOC %5dk=|%02d|%02d|%02d| BIG=%5dk/%5dk\n", field(p.used / 1024),
                 field((p.used - gPreviousUsed) / 1024), field(p.allocated / 1024), p.shares[0], p.shares[1],
                 p.shares[2], big, big_delta);
  SNAPSHOT_log("DTL_ALLOC : %5dk\n", field(p.detail / 1024));
  SNAPSHOT_log("MM_leak : %d\n", p.leaks);
  // Moves only when the lines were produced, so the next delta spans any calls where the source
  // reported nothing.
  gPreviousUsed = p.used;
  gPreviousBig = p.big;
}

void SNAPSHOT_reset() {
  if (gFile) std::fclose(gFile);
  // The next logged line opens the file again in mode "w", which discards its earlier contents.
  // The registered sources gVisu and gPools are kept.
  gFile = nullptr;
  gFileTried = 0;
  gLevel = -1;
  gPreviousTime = 0;
  gPreviousMemory = 0;
  gPreviousUsed = 0;
  gPreviousBig = 0;
}
