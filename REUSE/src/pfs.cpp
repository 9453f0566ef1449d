/*
 * Builds and tests paths, lists folders, picks temporary names and finds the files that a load
 * asks for. Path results are composed in a string first and copied to the caller's buffer once
 * their length is known to fit. Folder listings share one entry list, which PFS_open_dir fills and
 * PFS_read_dir walks with a cursor held by each listing. PFS_search_file tries the name itself,
 * the user's earlier choices, the search folders, the found folders, the reference folder and at
 * last the user. All this state is process-wide and has no lock, so calls must not overlap between
 * threads.
 */
#include "reuse/pfs.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "reuse/fdb.h"
#include "reuse/reuse_msg.h"

namespace {
int gMode[2] = {0, 0};
unsigned gTempCounter = 0;

// Strictly less, because the terminating zero needs a place in the buffer too.
bool Fits(const std::string& s) { return s.size() < static_cast<size_t>(kPFS_PathMax); }

// A folder is made at each slash only, so the path must end in one for its last part to be
// created: "/a/b/" makes both folders, "/a/b" just "/a/".
bool MakeDirs(const std::string& path) {
  std::string partial;
  for (size_t i = 0; i < path.size(); ++i) {
    partial += path[i];
    if (path[i] != '/' || partial.size() == 1) continue;
    if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  // EEXIST does not tell a folder from a file of that name, so this test decides the result.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

namespace {
// Puts exactly one slash at the joint: "a" and "b", or "a/" and "/b", both give "a/b". With an
// empty folder the name keeps its leading slash.
std::string Joined(const char* folder, const char* name) {
  std::string path = folder ? folder : "";
  if (!path.empty() && path.back() != '/') path += '/';
  if (name) path += (*name == '/' && !path.empty()) ? name + 1 : name;
  return path;
}
}  // namespace

namespace {
bool gStarted = false;
int gDebugLevel = 0;
}  // namespace

int PFS_Init() {
  // Repeated calls change nothing, so a level set through PFS_set_debug_level lasts until
  // PFS_Exit.
  if (gStarted) return 0;
  gStarted = true;
  // PFS_DEBUG: a decimal level; anything else (or nothing) leaves the traces off.
  gDebugLevel = 0;
  if (const char* v = std::getenv("PFS_DEBUG"); v && *v) {
    char* end = nullptr;
    errno = 0;
    const long level = std::strtol(v, &end, 10);
    // The whole text must be a number: "3x" and "-1" leave the level at 0, and "500" is held to
    // 99.
    if (errno == 0 && end != v && *end == '\0' && level > 0) gDebugLevel = level > 99 ? 99 : static_cast<int>(level);
  }
  return 0;
}

// Clearing gStarted makes the next PFS_Init read PFS_DEBUG again. Only the search lists are
// emptied; the search's flags and its ask function stay.
void PFS_Exit() {
  PFS_clear_search_lists();
  gStarted = false;
  gDebugLevel = 0;
}

int PFS_debug_level() { return gDebugLevel; }

int PFS_set_debug_level(int level) {
  const int old = gDebugLevel;
  gDebugLevel = level < 0 ? 0 : level;
  return old;
}

int PFS_concat(char* out, const char* folder, const char* name) {
  if (!out || !folder) return 0;
  // Built apart from the output, so out may be the same buffer as folder or name.
  const std::string path = Joined(folder, name);
  if (!Fits(path)) return 0;
  std::memcpy(out, path.c_str(), path.size() + 1);
  if (gDebugLevel > 0) KRN_print("PFS_concat %s %s = %s \n", folder, name ? name : "", out);
  return 1;
}

int PFS_create_dir(char* destination, const char* folder, const char* name) {
  std::string path = Joined(folder, name);
  // MakeDirs creates the last part only when a slash follows it.
  if (path.empty() || path.back() != '/') path += '/';
  if (!Fits(path)) return 0;
  std::memcpy(destination, path.c_str(), path.size() + 1);
  // The destination is already filled here, even if the folder cannot be made. A folder that
  // exists counts as success, unlike in PFS_create_folder.
  return MakeDirs(path) ? 1 : 0;
}

// The parent keeps its trailing slash: "/a/b/" gives "/a/", a bare "b" gives an empty string, and
// "/" stays "/".
int PFS_superdir(char* out, const char* folder) {
  if (!out || !folder || !Fits(folder)) return 0;
  std::string path(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::memcpy(out, path.c_str(), path.size() + 1);
  return 1;
}

int PFS_no_directory(const char* path) { return !path || !std::strchr(path, '/') ? 1 : 0; }

int PFS_create_folder(char* out, const char* folder, const char* name) {
  if (!out || !folder) return 0;
  const std::string path = Joined(folder, name);
  if (!Fits(path)) return 0;
  std::memcpy(out, path.c_str(), path.size() + 1);
  std::string target = path;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  if (target.empty()) return 0;
  if (::mkdir(target.c_str(), 0777) == 0) return 1;
  // An existing name gives 0, so a result of 1 means that this very call made the folder. The path
  // is in out either way.
  if (errno == EEXIST) return 0;
  // The ancestors from the root down, then the folder itself once more.
  for (size_t i = 1; i < target.size(); ++i)
    if (target[i] == '/') ::mkdir(target.substr(0, i).c_str(), 0777);
  // Failures on the ancestors are ignored, since some of them usually exist; only this last
  // attempt counts.
  return ::mkdir(target.c_str(), 0777) == 0 ? 1 : 0;
}

namespace {

struct DirEntry {
  std::string name;
  bool folder;
};

// The layer's one shared entry list and the folder it was read from.
struct DirState {
  std::vector<DirEntry> entries;
  std::string folder;
  bool read = false;
  bool sorting = true;
};
// Built at first use, so it does not depend on the order in which static objects are initialised.
DirState& Dirs() {
  static DirState state;
  return state;
}

void ReadFolder(const std::string& folder) {
  DirState& d = Dirs();
  d.entries.clear();
  // Recorded before the folder is opened. A folder that cannot be opened thus counts as read and
  // empty, and a listing with reuse does not try it again.
  d.folder = folder;
  d.read = true;
  if (folder.empty()) return;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;  // hidden, and the folder's own "." and ".."
    bool isFolder = false;
    struct stat st;
    const std::string full = folder + (folder.back() == '/' ? "" : "/") + e->d_name;
    // stat follows links, so a link to a folder counts as a folder. The entry's own type is used
    // only when stat fails.
    if (::stat(full.c_str(), &st) == 0)
      isFolder = S_ISDIR(st.st_mode);
    else if (e->d_type == DT_DIR)
      isFolder = true;
    d.entries.push_back({e->d_name, isFolder});
  }
  ::closedir(dir);
  if (d.sorting)
    std::stable_sort(d.entries.begin(), d.entries.end(), [](const DirEntry& a, const DirEntry& b) {
      // Case is ignored; names that differ only in case keep the order in which the system gave
      // them.
      return ::strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
    });
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Wildcard match of a whole name: "*" any run, "?" one character, letters ignoring case.
bool Matches(const char* p, const char* pe, const char* n, const char* ne) {
  // The pattern position after the last "*", and the place in the name where its run currently
  // ends. Both are kept for a retry.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (n < ne) {
    if (p < pe && (*p == '?' || Lower(*p) == Lower(*n))) {
      ++p;
      ++n;
    } else if (p < pe && *p == '*') {
      // The run starts out empty and grows only when a later character fails to match.
      star = ++p;
      resume = n;
    } else if (star) {
      // Gives the last "*" one more character and tries again. For "*ab" against "aab" the first
      // try fails at the second "a", and the next one, starting there, succeeds.
      p = star;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pe && *p == '*') ++p;
  // The name is used up, so the pattern must be as well, apart from closing stars.
  return p == pe;
}

bool NameMatches(const std::string& patterns, const std::string& name) {
  // As the whole list, "*.*" also takes names without a dot; as one entry among others it requires
  // one.
  if (patterns == "*.*" || patterns == "*") return true;
  // The name less a trailing version: "." followed by digits only.
  size_t end = name.size();
  // "part.prt.3" is compared as "part.prt", so "*.prt" finds each version. A name that ends in a
  // dot is not cut.
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot + 1 < name.size() &&
      name.find_first_not_of("0123456789", dot + 1) == std::string::npos)
    end = dot;
  size_t from = 0;
  // Walks the comma-separated entries; one match is enough. Empty entries are skipped, and blanks
  // are not trimmed but belong to the pattern.
  while (from <= patterns.size()) {
    size_t comma = patterns.find(',', from);
    if (comma == std::string::npos) comma = patterns.size();
    const char* p = patterns.c_str() + from;
    const char* pe = patterns.c_str() + comma;
    if (pe > p && Matches(p, pe, name.c_str(), name.c_str() + end)) return true;
    from = comma + 1;
  }
  return false;
}

}  // namespace

// Holds a cursor and the filter, while the entries stay in the shared DirState; finish one listing
// before opening another folder. The block comes from malloc and belongs to the caller, and
// reaching the end does not free it.
struct PFS_DirListing {
  size_t next;
  int folders;       // folders are listed beside files
  char patterns[1];  // zero-terminated, allocated to its length
};

PFS_DirListing* PFS_open_dir(const char* folder, const char* patterns, int reuse) {
  const char* list = patterns && *patterns ? patterns : "*.*";
  const size_t length = std::strlen(list);
  // The array's one element already covers the terminating zero, so adding the bare length is
  // enough.
  auto* listing = static_cast<PFS_DirListing*>(std::malloc(sizeof(PFS_DirListing) + length));
  if (!listing) return nullptr;
  listing->next = 0;
  listing->folders = 0;
  std::memcpy(listing->patterns, list, length + 1);
  // Resolved as PFS_find_file resolves a name, into room of the listing's own (a folder's name
  // may be longer than the path buffers of the layer's callers).
  std::string where;
  // A folder that is null or cannot be resolved leaves where empty. The caller then gets a valid
  // listing without names; null is returned only when memory runs out.
  if (folder) {
    char resolved[FDB_SPEC_MAX];
    struct stat st;
    if (fdb_file_spec(resolved, folder, "") > 0 && std::strlen(resolved) < static_cast<size_t>(kPFS_DirNameMax) &&
        ::stat(resolved, &st) == 0)
      where = resolved;
  }
  DirState& d = Dirs();
  // The shared list is kept only on request and for the same resolved folder; otherwise the disk
  // is read again.
  if (!(reuse && d.read && d.folder == where)) ReadFolder(where);
  return listing;
}

int PFS_read_dir(PFS_DirListing* listing, char* out) {
  if (!listing || !out) return 0;
  const DirState& d = Dirs();
  while (listing->next < d.entries.size()) {
    // The cursor moves on before the tests, so a rejected entry is not looked at twice.
    const DirEntry& e = d.entries[listing->next++];
    if ((e.folder && !listing->folders) || !NameMatches(listing->patterns, e.name)) continue;
    // A name too long for the caller's buffer is passed over, as a shortened one would name no
    // real file.
    if (e.name.size() >= static_cast<size_t>(kPFS_DirNameMax)) continue;
    std::memcpy(out, e.name.c_str(), e.name.size() + 1);
    return 1;
  }
  return 0;
}

PFS_DirListing* PFS_list_open(const char* folder, const char* pattern, int folders) {
  PFS_DirListing* listing = PFS_open_dir(folder, pattern, 0);
  // Can be set after opening because folders are filtered while reading, not while the list is
  // filled.
  if (listing) listing->folders = folders ? 1 : 0;
  return listing;
}

int PFS_list_next(PFS_DirListing* listing, char* out) { return PFS_read_dir(listing, out); }

int PFS_make_folder(char* result, const char* folder, const char* name) {
  if (!result || !folder) return 0;
  return PFS_create_dir(result, folder, name);
}

// Works on empty folders only, as rmdir does. Success is 0 and failure -1, unlike the functions
// here that return 1 for success.
int PFS_remove_folder(const char* folder) {
  if (!folder || !*folder) return -1;
  std::string target = folder;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  return ::rmdir(target.c_str()) == 0 ? 0 : -1;
}

// Takes effect at the next read from disk; a list already in memory keeps its order.
bool PFS_set_dir_sorting(bool on) { return std::exchange(Dirs().sorting, on); }

// The third argument is ignored. Anything that exists is accepted, folders included, and out is
// written only on success.
int PFS_find_file(char* out, const char* name, const char*) {
  if (!name) return 0;
  char resolved[FDB_SPEC_MAX];
  if (fdb_file_spec(resolved, name, "") <= 0) return 0;
  const std::string path(resolved);
  struct stat st;
  if (!Fits(path) || ::stat(path.c_str(), &st) != 0) return 0;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return 1;
}

namespace {
// The layer's temporary root: QX_TMP when it names a writable folder (the kernel sets it from
// its set-up's temporary folder), else TMPDIR, else /tmp; without a trailing separator.
std::string TempFolder() {
  std::string folder = "/tmp";
  for (const char* var : {"QX_TMP", "TMPDIR"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    struct stat st;
    // Only QX_TMP is tested; a TMPDIR that is set is taken as it stands.
    if (std::strcmp(var, "QX_TMP") == 0 && (::stat(v, &st) != 0 || !S_ISDIR(st.st_mode) || ::access(v, W_OK) != 0))
      continue;
    folder = v;
    break;
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}
}  // namespace

int PFS_get_temp_folder(int max_length, char* buffer) {
  const std::string folder = TempFolder();
  // max_length leaves out the terminating zero: "/tmp" passes with 4 but fills 5 bytes.
  if (!buffer || max_length < 0 || folder.size() > static_cast<size_t>(max_length)) return 0;
  std::memcpy(buffer, folder.c_str(), folder.size() + 1);
  return 1;
}

// Only picks a name that does not exist yet; creating the file is left to the caller.
int PFS_make_temp(char* buffer, const char* prefix) {
  std::string folder = TempFolder();
  if (folder.back() != '/') folder += '/';
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char name[64];
    // The process id separates processes and the counter separates calls. In process 42 the first
    // name is "42_1.tmp", after the prefix if there is one.
    std::snprintf(name, sizeof name, "%u_%u.%s", static_cast<unsigned>(::getpid()), ++gTempCounter, "tmp");
    const std::string path = folder + (prefix ? prefix : "") + name;
    // Later attempts would not be shorter, so there is no point in going on.
    if (!Fits(path)) break;
    if (::access(path.c_str(), F_OK) != 0) {
      std::memcpy(buffer, path.c_str(), path.size() + 1);
      return 1;
    }
  }
  KRN_print("PFS_make_temp %s : FAILED\n", prefix ? prefix : "");
  return 0;
}

// Returns only the former first value; the second must be read beforehand with PFS_get_mode(1).
int PFS_set_mode(int first, int second) {
  const int previous = gMode[0];
  gMode[0] = first;
  gMode[1] = second;
  return previous;
}

int PFS_get_mode(int which) { return which == 1 ? gMode[1] : gMode[0]; }

int LWQ_Access(const char* path, int mode) {
  // Leaves 0, 2, 4 and 6: the execute bit is refused. Mode 6 asks for reading and writing
  // together.
  if (!path || mode < 0 || mode > 7 || (mode & 1)) return -1;
  // The layer's modes are the system's own access bits (existence 0, write 2, read 4).
  const int bits = mode == 0 ? F_OK : ((mode & 2) ? W_OK : 0) | ((mode & 4) ? R_OK : 0);
  return ::access(path, bits) == 0 ? 0 : -1;
}

// Changes the letters A to Z only, whatever the locale, so bytes of multi-byte characters stay
// intact.
void LWQ_StrLower(char* text) {
  if (!text) return;
  for (; *text; ++text)
    if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
}

int LWQ_StrDiffers(const char* text, const char* other) {
  // Two null pointers count as equal, a single one as different.
  if (!text || !other) return text == other ? 0 : 1;
  return std::strcmp(text, other) == 0 ? 0 : 1;
}

// Keeps everything up to and including the last separator, so "a/b.c" gives "a/" and a bare name
// gives an empty string. The output needs kPFS_PathMax bytes; longer text is cut.
void FileNameGetDirectory(const char* spec, char* out) {
  const char* base = spec ? spec : "";
  const char* end = base;
  for (const char* p = base; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') end = p + 1;
  const size_t length = static_cast<size_t>(end - base);
  const size_t n = length < static_cast<size_t>(kPFS_PathMax - 1) ? length : kPFS_PathMax - 1;
  std::memcpy(out, base, n);
  out[n] = 0;
}

// The counterpart of FileNameGetDirectory: "a/b.c" gives "b.c". It uses the same separators, so
// the two results together make up the input as long as neither is cut.
void FileNameGetNameType(const char* spec, char* out) {
  const char* base = spec ? spec : "";
  for (const char* p = base; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  const size_t n = std::strlen(base) < static_cast<size_t>(kPFS_PathMax - 1) ? std::strlen(base) : kPFS_PathMax - 1;
  std::memcpy(out, base, n);
  out[n] = 0;
}

// ---------------------------------------------------------------- the file search of a load

namespace {

struct SearchState {
  std::vector<std::string> search;                                 // index 0 is search folder 1; searched from the back
  std::vector<std::string> found;                                  // remembered folders, searched from the front
  std::vector<std::pair<std::string, std::string>> substitutions;  // name, the user's file
  // Zero keeps PFS_search_file from asking the user, even when an ask function is set.
  int missing_mode = 1;
  int missing_policy = 0;
  PFS_AskUserFn ask = nullptr;
  // Stays set across searches until PFS_set_search_cancelled clears it, so that one cancel ends
  // the questions for a whole load.
  bool cancelled = false;
  bool skipped = false;
  bool accepts = true;
};

SearchState& S() {
  static SearchState s;
  return s;
}

bool IsFile(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The name-and-type part of a name; '\' counts as a separator, as in names written elsewhere.
std::string NameAndType(const std::string& name) {
  const size_t cut = name.find_last_of("/\\:");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

// The caller's buffer must hold kPFS_FoundPathMax bytes; a path that does not fit leaves it
// unchanged.
bool Put(char* found, const std::string& path) {
  if (path.size() >= static_cast<size_t>(kPFS_FoundPathMax)) return false;
  std::memcpy(found, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

// The result code tells where the file was found. found is emptied before name is read, so the two
// must not share a buffer; it stays empty when nothing is found.
int PFS_search_file(char* found, const char* name, const char* reference_folder) {
  if (!found || !name || !*name) return kPFS_NotFound;
  found[0] = 0;
  const std::string given(name);
  if (given.size() >= static_cast<size_t>(kPFS_FoundPathMax)) return kPFS_NotFound;
  const std::string reference = reference_folder ? reference_folder : "";
  SearchState& s = S();
  s.skipped = false;  // tells about this search's file only
  // The name unchanged first.
  if (IsFile(given)) return Put(found, given) ? kPFS_FoundAsNamed : kPFS_NotFound;
  // After a cancel only the unchanged name is still tried, not the folders or the user.
  if (s.cancelled) return kPFS_NotFound;
  // Compares the full name as given, not just its last part, and passes over a choice whose file
  // has gone.
  for (const auto& [from, to] : s.substitutions)
    if (from == given && IsFile(to)) return Put(found, to) ? kPFS_FoundByUser : kPFS_NotFound;
  // Folders in the name are dropped from here on: "x\y\a.prt" is looked up as "a.prt". A name that
  // ends in a separator leaves nothing to look for.
  const std::string leaf = NameAndType(given);
  if (leaf.empty()) return kPFS_NotFound;
  // Counts down so that the folder added last wins. A hit at index 1 returns 102, the number
  // PFS_add_search_folder gave for that folder.
  for (size_t i = s.search.size(); i-- > 0;) {
    const std::string path = Joined(s.search[i].c_str(), leaf.c_str());
    if (IsFile(path)) return Put(found, path) ? 101 + static_cast<int>(i) : kPFS_NotFound;
  }
  for (size_t i = 0; i < s.found.size(); ++i) {
    const std::string path = Joined(s.found[i].c_str(), leaf.c_str());
    if (IsFile(path)) return Put(found, path) ? 201 + static_cast<int>(i) : kPFS_NotFound;
  }
  if (!reference.empty()) {
    const std::string path = Joined(reference.c_str(), leaf.c_str());
    if (IsFile(path)) return Put(found, path) ? kPFS_FoundBesideReference : kPFS_NotFound;
  }
  if (s.ask && s.missing_mode) {
    char chosen[kPFS_FoundPathMax] = "";
    const int answer = s.ask(name, chosen);
    s.skipped = answer == kPFS_AskSkip;
    // An answer of 0 cancels, kPFS_AskSkip skips this file, and 1 means that chosen holds a path.
    // Any other answer is just a file not found.
    s.cancelled = answer == 0;
    if (answer != 1) return kPFS_NotFound;
    // The buffer was filled by the callback, so its end is enforced before it is read as a string.
    chosen[kPFS_FoundPathMax - 1] = 0;
    if (IsFile(chosen)) {
      // Remembered so that the same name is not asked for again. A choice that is not a file is
      // not kept.
      s.substitutions.emplace_back(given, chosen);
      return Put(found, chosen) ? kPFS_FoundByUser : kPFS_NotFound;
    }
  }
  return kPFS_NotFound;
}

int PFS_add_search_folder(const char* folder) {
  SearchState& s = S();
  if (!folder || !*folder || std::strlen(folder) >= static_cast<size_t>(kPFS_FoundPathMax) ||
      s.search.size() >= static_cast<size_t>(kPFS_SearchListMax))
    return 0;
  s.search.emplace_back(folder);
  // The first folder gives 101, the same code that PFS_search_file returns for a hit in it. 0
  // means refused; duplicates are accepted.
  return 100 + static_cast<int>(s.search.size());
}

int PFS_add_found_folder(const char* folder) {
  SearchState& s = S();
  if (!folder || !*folder || std::strlen(folder) >= static_cast<size_t>(kPFS_FoundPathMax)) return 0;
  // Tested before the limit, so a folder already known succeeds even when the list is full.
  for (const std::string& f : s.found)
    if (f == folder) return 1;
  if (s.found.size() >= static_cast<size_t>(kPFS_SearchListMax)) return 0;
  s.found.emplace_back(folder);
  return 1;
}

// The returned count serves as a mark: handed to PFS_restore_search_folders, it removes the search
// folders added since.
int PFS_reset_found_names() {
  S().substitutions.clear();
  return static_cast<int>(S().search.size());
}

void PFS_restore_search_folders(int count) {
  SearchState& s = S();
  s.substitutions.clear();
  // Can only shorten the list. With a mark of 2 and four folders the last two go; a negative or
  // larger count leaves the folders alone.
  if (count >= 0 && static_cast<size_t>(count) < s.search.size()) s.search.resize(static_cast<size_t>(count));
}

void PFS_clear_search_lists() {
  SearchState& s = S();
  s.search.clear();
  s.found.clear();
  s.substitutions.clear();
}

int PFS_search_folder_count() { return static_cast<int>(S().search.size()); }
int PFS_found_folder_count() { return static_cast<int>(S().found.size()); }

int PFS_set_missing_file_mode(int mode, int policy) {
  S().missing_policy = policy;
  // Only the former mode is returned; a caller that wants to restore the policy reads
  // PFS_missing_policy first.
  return std::exchange(S().missing_mode, mode);
}
int PFS_missing_policy() { return S().missing_policy; }

// Null turns the question off. The former function is returned so that it can be put back.
PFS_AskUserFn PFS_set_ask_user(PFS_AskUserFn ask) { return std::exchange(S().ask, ask); }

bool PFS_search_cancelled() { return S().cancelled; }
// Passing false lets later searches use the folders and the user again after a cancel.
bool PFS_set_search_cancelled(bool cancelled) { return std::exchange(S().cancelled, cancelled); }
bool PFS_search_skipped() { return S().skipped; }
bool PFS_set_search_skipped(bool skipped) { return std::exchange(S().skipped, skipped); }
bool PFS_search_accepts() { return S().accepts; }
bool PFS_set_search_accepts(bool accepts) { return std::exchange(S().accepts, accepts); }
