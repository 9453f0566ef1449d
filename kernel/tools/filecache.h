// The resolved-file cache of the document layer and the alignment settings of a load.
//
// The cache holds 64 entries of a requested name, the path the path layer resolved it to and the
// detected file type, so that repeated look-ups during one load do not search the disk again.
// An entry expires 5 seconds after it was cached, measured on a monotonic wall clock (tests set
// a clock of their own); a file whose size or modification time changed since its type was
// detected is examined again.
#pragma once

#include <cstdint>

struct SGL;

constexpr int kFILECACHE_Entries = 64;
constexpr int kFILECACHE_NameMax = 1536;          // bytes of a name or path field, with the zero
constexpr std::int64_t kFILECACHE_Expiry = 5000;  // milliseconds

struct FILECACHE_ENTRY {
  char name[kFILECACHE_NameMax];
  char path[kFILECACHE_NameMax];
  std::int32_t type;  // -1 not yet detected
  std::int64_t time;  // milliseconds of the cache clock
  std::int32_t valid;
  std::int64_t mtime_ns, size;  // the file when its type was detected
};

// After expiry: the first valid entry whose name or resolved path equals the name ignoring
// case; null when none.
FILECACHE_ENTRY* FILECACHE_find(const char* name);
// After expiry: the first invalid entry; when all are valid, the one cached first, invalidated.
FILECACHE_ENTRY* FILECACHE_slot();
// Resolves the name into out (kFILECACHE_NameMax bytes): with a search specification directly
// through the path layer; otherwise from the cache (1) or by resolving and caching it (the
// resolver's result, 0 when it fails).
int FILECACHE_find_file(char* out, const char* name, const char* search);
// The detected type of the file the name resolves to, cached with it; -1 when it does not
// resolve.
int FILECACHE_file_type(const char* name);
// The valid entries; all entries invalidated.
int FILECACHE_count();
void FILECACHE_clear();
// The cache clock in milliseconds (null: the monotonic wall clock).
void FILECACHE_set_clock(std::int64_t (*now_ms)());

// Older names of the cache.
inline int FTCACHE_get_type(const char* path) { return FILECACHE_file_type(path); }
inline int FTCACHE_count() { return FILECACHE_count(); }
inline void FTCACHE_clear() { FILECACHE_clear(); }

// ---------------------------------------------------------------- alignment settings
constexpr int kALIGN_NameMax = 510;

// The alignment file name: a name longer than 510 characters is refused (the name becomes
// empty and "DEBUG : Set_Align_Filename : name too long" is printed), since a cut name would
// name another file. Null clears it.
void ALIGN_set_filename(const char* name);
const char* ALIGN_get_filename();
// A new, empty alignment object list for a load (the previous one freed); the current list.
SGL* ALIGN_new_object_list();
// The object tools' new, empty collection list of a load (the alignment object list).
inline SGL* SEL_reset_list() { return ALIGN_new_object_list(); }
SGL* ALIGN_object_list();
// The alignment mode (3 removes the marked objects after a load) and its enable flag.
void ALIGN_set_mode(int mode, int enabled);
// In mode 3 with alignment enabled: every object of the current document carrying selection
// mark 0x2000 without 0x4000 is unlinked and deleted with each ancestor that becomes empty, up
// to the first page, layer or point-like object, which stays. The number of objects removed.
int ALIGN_remove_marked_objects();
// The object tools' pass over the current document after a load: the marked alignment objects
// go (ALIGN_remove_marked_objects); the number of objects removed.
inline int TOOLS_after_load() { return ALIGN_remove_marked_objects(); }
