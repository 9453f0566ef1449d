// The resolved-file cache and the alignment settings.
#include "tools/filecache.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "containers/sgenlist.h"
#include "document/iotools.h"
#include "model/object.h"
#include "model/quor_docobj.h"
#include "platform/os/os.h"
#include "reuse/pfs.h"
#include "reuse/reuse_msg.h"
#include "tools/objtools.h"

namespace {

FILECACHE_ENTRY gEntries[kFILECACHE_Entries];
std::int64_t (*gClock)() = nullptr;

std::int64_t Now() {
  if (gClock) return gClock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The test is strict: an entry cached at 1000 is still valid at 6000 and expires at 6001. Hits do
// not renew the time, so a name in constant use is still resolved again.
void Expire() {
  const std::int64_t now = Now();
  for (FILECACHE_ENTRY& e : gEntries)
    if (e.valid && now - e.time > kFILECACHE_Expiry) e.valid = 0;
}

// On failure the outputs keep the caller's values. Nanoseconds are kept so that two writes within
// one second can be told apart.
bool Stamp(const char* path, std::int64_t* mtime_ns, std::int64_t* size) {
  struct stat st {};
  if (::stat(path, &st) != 0) return false;
  *mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  *size = static_cast<std::int64_t>(st.st_size);
  return true;
}

// The path layer's resolution; a name it cannot hold (its buffers take 255 characters) that
// names an existing file is taken as its absolute path.
int Resolve(char* out, const char* name) {
  char resolved[kPFS_PathMax];
  if (PFS_find_file(resolved, name, nullptr)) {
    std::strcpy(out, resolved);
    return 1;
  }
  // A name short enough for the path layer has had its chance above and fails here; only longer
  // names reach the disk check.
  if (std::strlen(name) < kPFS_PathMax || ::access(name, F_OK) != 0) return 0;
  const std::string absolute = qxos::AbsolutePath(name);
  if (absolute.size() >= static_cast<size_t>(kFILECACHE_NameMax)) return 0;
  std::memcpy(out, absolute.c_str(), absolute.size() + 1);
  return 1;
}

// The entry of a name, resolved and cached when it is not there; null when it does not
// resolve (or is too long for an entry).
FILECACHE_ENTRY* Lookup(const char* name) {
  if (FILECACHE_ENTRY* e = FILECACHE_find(name)) return e;
  if (std::strlen(name) >= static_cast<size_t>(kFILECACHE_NameMax)) return nullptr;
  char path[kFILECACHE_NameMax];
  // Resolved into a local buffer before a slot is taken, so a name that fails to resolve pushes
  // out no valid entry.
  if (!Resolve(path, name)) return nullptr;
  FILECACHE_ENTRY* e = FILECACHE_slot();
  std::strcpy(e->name, name);
  std::strcpy(e->path, path);
  e->type = -1;
  e->time = Now();
  e->valid = 1;
  // Type and stamps start at -1, which makes the first FILECACHE_file_type call detect the type.
  e->mtime_ns = e->size = -1;
  return e;
}

}  // namespace

FILECACHE_ENTRY* FILECACHE_find(const char* name) {
  Expire();
  if (!name) return nullptr;
  for (FILECACHE_ENTRY& e : gEntries)
    if (e.valid && (strcasecmp(e.name, name) == 0 || strcasecmp(e.path, name) == 0)) return &e;
  return nullptr;
}

// The returned slot is invalid and still holds its old strings; the caller fills it and sets
// valid. Among entries of equal age the lowest index is reused.
FILECACHE_ENTRY* FILECACHE_slot() {
  Expire();
  FILECACHE_ENTRY* oldest = &gEntries[0];
  for (FILECACHE_ENTRY& e : gEntries) {
    if (!e.valid) return &e;
    if (e.time < oldest->time) oldest = &e;
  }
  oldest->valid = 0;
  return oldest;
}

int FILECACHE_find_file(char* out, const char* name, const char* search) {
  if (!out || !name || !*name) return 0;
  // A result found with a search specification is neither looked up nor stored, because entries
  // are keyed by name alone and could not tell two searches apart.
  if (search) {
    char resolved[kPFS_PathMax];
    if (!PFS_find_file(resolved, name, search)) return 0;
    std::strcpy(out, resolved);
    return 1;
  }
  FILECACHE_ENTRY* e = Lookup(name);
  if (!e) return 0;
  std::strcpy(out, e->path);
  return 1;
}

int FILECACHE_file_type(const char* name) {
  if (!name || !*name) return -1;
  FILECACHE_ENTRY* e = Lookup(name);
  if (!e) return -1;
  std::int64_t mtime = -1, size = -1;
  const bool present = Stamp(e->path, &mtime, &size);
  // A file that changed since (rewritten, or gone) is examined again.
  if (e->type != -1 && present && mtime == e->mtime_ns && size == e->size) return e->type;
  // The entry is dropped, so the next call resolves the name afresh instead of returning the path
  // of a missing file.
  if (!present) {
    e->valid = 0;
    return -1;
  }
  e->type = IO_detect_file_type(e->path);
  // The stamp stored was taken before detection, so a file rewritten meanwhile no longer matches
  // and is examined again next time.
  e->mtime_ns = mtime;
  e->size = size;
  return e->type;
}

int FILECACHE_count() {
  Expire();
  int n = 0;
  for (const FILECACHE_ENTRY& e : gEntries) n += e.valid ? 1 : 0;
  return n;
}

void FILECACHE_clear() {
  for (FILECACHE_ENTRY& e : gEntries) e.valid = 0;
}

void FILECACHE_set_clock(std::int64_t (*now_ms)()) { gClock = now_ms; }

// ---------------------------------------------------------------- alignment settings

namespace {
char gAlignName[kALIGN_NameMax + 2] = {};
SGL* gAlignList = nullptr;
int gAlignMode = 0;
int gAlignEnabled = 0;

// 0x2000 alone counts; with both bits set (0x6000) the object is not marked, though its children
// are still searched.
bool IsMarked(const OBJ* o) { return (o->flags & 0x2000u) && !(o->flags & 0x4000u); }

// Does not descend into a marked object, so no collected object lies inside another and deleting
// one cannot free a later one. The starting object itself is not tested.
void CollectMarked(OBJ* o, std::vector<OBJ*>* out) {
  for (OBJ* c = o->first_child; c; c = c->next) {
    if (IsMarked(c))
      out->push_back(c);
    else if (!OBJ_is_leaf(c))
      CollectMarked(c, out);
  }
}

bool Keeps(const OBJ* o) { return OBJ_is_page(o) || OBJ_is_layer(o) || OBJ_is_qdo_like(o) || OBJ_is_document(o); }
}  // namespace

void ALIGN_set_filename(const char* name) {
  // Cleared before the checks, so a null or refused name leaves an empty string and not the
  // previous name.
  std::memset(gAlignName, 0, sizeof gAlignName);
  if (!name) return;
  if (std::strlen(name) > static_cast<size_t>(kALIGN_NameMax)) {
    KRN_print("DEBUG : Set_Align_Filename : name too long");
    return;
  }
  std::strcpy(gAlignName, name);
}

const char* ALIGN_get_filename() { return gAlignName; }

SGL* ALIGN_new_object_list() {
  // The list belongs to this module: pointers obtained earlier from either list function become
  // invalid here.
  if (gAlignList) SGL_free_ptrlist(&gAlignList);
  gAlignList = SGL_new_ptrlist();
  return gAlignList;
}

SGL* ALIGN_object_list() { return gAlignList; }

void ALIGN_set_mode(int mode, int enabled) {
  gAlignMode = mode;
  gAlignEnabled = enabled;
}

int ALIGN_remove_marked_objects() {
  if (gAlignMode != 3 || !gAlignEnabled) return 0;
  OBJ* doc = KRN_current_document();
  if (!doc) return 0;
  std::vector<OBJ*> marked;
  // Collected in full before anything is deleted, since unlinking during the walk would break the
  // sibling chain it follows.
  CollectMarked(doc, &marked);
  for (OBJ* o : marked) {
    // The parent is read first because the object is gone after OBJ_delete.
    OBJ* parent = o->parent;
    OBJ_unlink(o);
    OBJ_delete(&o);
    // If a group holds only a marked object and stands alone in another group on a page, both
    // groups go and the page stays. An ancestor that still holds another marked object is not
    // empty, so it survives until that one's turn.
    while (parent && !parent->first_child && !Keeps(parent)) {
      OBJ* up = parent->parent;
      OBJ_unlink(parent);
      OBJ_delete(&parent);
      parent = up;
    }
  }
  // Counts the marked objects only, not the emptied ancestors deleted with them.
  return static_cast<int>(marked.size());
}
