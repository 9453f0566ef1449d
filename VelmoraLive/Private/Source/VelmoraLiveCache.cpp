/*
 * Keeps a small resource file that records the last user id and, for each stored library, its
 * name, id and version. Reading locates the file, creating an empty one when none is found, loads
 * it whole and walks its topics. Writing checks the texts, locates the file the same way and
 * replaces the whole content, so a caller that wants to change one entry reads everything, edits
 * the lists and writes them back. The three library lists run in parallel: one index stands for
 * one library.
 */
#include "VelmoraLiveCache.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ClientState.h"
#include "VelmoraLiveLog.h"
#include "platform/os/os.h"
#include "reuse/rdb.h"
#include "reuse/reuse_error.h"
#include "reuse/reuse_text.h"

namespace {

constexpr const char* kFolder = "velmoraLIVE";
constexpr const char* kName = "VelmoraLiveCache";
constexpr const char* kExtension = "res";
using VelmoraLive::kPathSize;

// Text that does not fit into REUSE_MESSAGE_SIZE is cut by vsnprintf. The file and line handed on
// are those of this function, so the message itself has to say which step failed.
void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Report(const char* format, ...) {
  char line[REUSE_MESSAGE_SIZE];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  reuse_error(line, __FILE__, __LINE__);
}

// Creates the empty cache file: one empty topic "general". 0, or the errno of the step that
// failed (a full or read-only disk).
int CreateEmpty(const char* path) {
  const std::string folder = qxos::FolderOf(path);
  // Cleared first so that a value left by an earlier call is not returned as the cause. Where a
  // step fails without setting errno, EIO takes its place, so a failure never comes back as 0.
  errno = 0;
  if (!folder.empty() && !qxos::MakeDirectories(folder)) return errno ? errno : EIO;
  int fileno = 0;
  RDB* h = rdb_create(path, &fileno);
  if (!h) return errno ? errno : EIO;
  rdb_add_topic(h, fileno, "general", "");
  // The result is taken before rdb_close, which may change errno.
  const int flushed = rdb_flush(h) ? 0 : (errno ? errno : EIO);
  rdb_close(h);
  return flushed;
}

// Finds (or creates) the cache file. 0 with its path; -1 after the reader's message when no
// path can be built; 1 when the file cannot be found even after creating it.
int FindFile(VelmoraLive::InkBookStore& lib, char* path, bool reader) {
  char writable[kPathSize];
  // The writable path is built before the search, so a path that cannot be built gives -1 even
  // when a cache file exists.
  if (lib.GetPath(writable, kPathSize, kFolder, kName, kExtension, "w") != 0) {
    if (reader)
      Report("Unable to get cache file path for VelmoraLiveCache");
    else
      Report("Error in %s : Could not get path of cache file\n", "Cache_Write_Cachefile");
    return -1;
  }
  if (lib.SearchFile(path, kPathSize, kFolder, kName, kExtension) == 0) return 0;
  if (lib.GetPath(writable, kPathSize, kFolder, kName, kExtension, "w") != 0) {
    if (reader) Report("Unable to get cache file path for VelmoraLiveCache");
    return -1;
  }
  // The result is kept until after the second search, which may change errno. It is 0 when the
  // file was created but still cannot be found; the caller then sees a failure without a system
  // reason.
  const int made = CreateEmpty(writable);
  if (lib.SearchFile(path, kPathSize, kFolder, kName, kExtension) == 0) return 0;
  errno = made;  // the caller names the system's reason
  return 1;
}

}  // namespace

namespace VelmoraLive {

// Refuses over-long text and control characters, line breaks among them; "]" is refused only in
// text that goes into a topic name. Empty text passes, so callers that need a value test for that
// themselves.
bool CacheTextAllowed(const std::string& text, bool asTopic) {
  if (text.size() > kMaxCacheText) return false;
  // The type matters: as a signed char, a UTF-8 byte such as 0xC3 would be negative, hence below
  // 0x20, and accented names would be refused.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
    if (asTopic && c == ']') return false;
  }
  return true;
}

}  // namespace VelmoraLive

// Returns 0 with the lists filled, or -1. A file that had to be created holds only the empty topic
// "general", so it reads as a success with no libraries, and user keeps the value the caller
// passed in.
int32_t Cache_Read_Cachefile(VelmoraLive::LibraryHandle library, std::string& user, std::vector<std::string>& names,
                             std::vector<std::string>& ids, std::vector<int32_t>& versions) {
  VelmoraLive_Log(3, "CF - Cache_Read_Cachefile()");
  if (!library) {
    Report("Unable to get cache file path for VelmoraLiveCache");
    return -1;
  }
  char path[kPathSize];
  if (FindFile(*library, path, true) != 0) {
    // Reporting may change errno, and VelmoraLive_SyncLibrary reads it after this call to name the
    // reason.
    const int e = errno;
    Report("The cache file of VelmoraLiveCache cannot be made");
    errno = e;
    return -1;
  }
  std::string text;
  if (!qxos::PathExists(path)) {
    Report("Unable to open file %s", path);
    return -1;
  }
  if (!qxos::ReadWholeFile(path, text, VelmoraLive::kMaxCacheFileBytes)) {
    Report("File %s could not be read", path);
    return -1;
  }
  // Emptied only now, so a read that failed above leaves the caller's lists as they were.
  names.clear();
  ids.clear();
  versions.clear();
  const char* cursor = text.c_str();  // the text ends at its first zero byte
  char topic[RDB_NAME_MAX + 1];
  char id[RDB_VALUE_MAX + 1], name[RDB_VALUE_MAX + 1], version[RDB_VALUE_MAX + 1], value[RDB_VALUE_MAX + 1];
  while (rdb_next_token(&cursor, topic) == 0) {
    if (reuse_strcmp_nocase(topic, "General") == 0) {
      if (rdb_text_find_item(&cursor, "userid", value) == 0)
        user = value;
      else
        Report("Unable to get field \"userid\"");
    } else if (reuse_strncmp_nocase(topic, "library ", 8) == 0) {
      // The prefix compared above is the 8 characters of "library " with its space, in either
      // case. The id comes from the libraryId field, not from the rest of the topic name.
      int32_t v = 0;
      if (rdb_text_find_item(&cursor, "libraryId", id) != 0) {
        Report("Unable to get field \"libraryId\"");
      } else if (rdb_text_find_item(&cursor, "libraryName", name) != 0) {
        Report("Unable to get field \"libraryName\"");
      } else if (rdb_text_find_item(&cursor, "Version", version) != 0 || !VelmoraLive::ReadDecimal(version, v)) {
        Report("Unable to get field \"Version\"");
      } else {
        // Reached only when all three fields were found and the version is a decimal number. A
        // library that lacks one is left out of every list, which keeps the lists equally long, as
        // the writer demands.
        names.push_back(name);
        ids.push_back(id);
        versions.push_back(v);
      }
    }
  }
  VelmoraLive_Log(3, "CF - user %s, %d libraries", user.c_str(), int(names.size()));
  return 0;
}

// Stores exactly what is passed in: a library missing from the lists is gone from the file
// afterwards.
int32_t Cache_Write_Cachefile(VelmoraLive::LibraryHandle library, const std::string& user,
                              const std::vector<std::string>& names, const std::vector<std::string>& ids,
                              const std::vector<int32_t>& versions) {
  const char* self = "Cache_Write_Cachefile";
  VelmoraLive_Log(3, "CF - Cache_Write_Cachefile(%s, %d libraries)", user.c_str(), int(names.size()));
  // The loops below index all three lists by the positions of names, so unequal lengths could read
  // past the end of one.
  if (names.size() != ids.size() || names.size() != versions.size()) {
    Report("Error in %s : the library lists differ in length\n", self);
    return -1;
  }
  // Every text is checked before anything is written: a refused one leaves the file as it was.
  if (!VelmoraLive::CacheTextAllowed(user, false)) {
    Report("Error in %s : user id cannot be stored\n", self);
    return -1;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The id becomes part of the topic name, so the 8 characters of "library " count towards its
    // length: an id of 20 bytes makes a topic of 28.
    if (!VelmoraLive::CacheTextAllowed(ids[i], true) || ids[i].empty() ||
        !VelmoraLive::CacheTextAllowed(names[i], false) ||
        std::strlen("library ") + ids[i].size() > VelmoraLive::kMaxCacheText) {
      Report("Error in %s : library %zu cannot be stored (control character, \"]\" or over-long text)\n", self, i);
      return -1;
    }
  }
  if (!library) {
    Report("Error in %s : Could not get path of cache file\n", self);
    return -1;
  }
  char path[kPathSize];
  // A file that cannot be made (a full or read-only disk) is a failure, never a write that
  // succeeded: the caller would take the libraries for recorded. errno keeps the reason.
  const int found = FindFile(*library, path, false);
  if (found < 0) return -1;
  if (found > 0) {
    const int e = errno;
    Report("Error in %s : the cache file cannot be made\n", self);
    errno = e;
    return -1;
  }

  // The existing file is read and emptied in memory, and the new content replaces it in one
  // atomic write (rdb_flush writes beside the file and renames). A file that cannot be read is
  // replaced the same way from a fresh resource file built beside it.
  const std::string temp = std::string(path) + ".new";
  bool fresh = false;
  int fileno = 0;
  RDB* h = rdb_open(path, &fileno);
  if (h) {
    rdb_set_case_mode(h, 1);
    // The names are collected before the first removal, because removing a topic could shift the
    // positions this walk counts by. The topic "_internal_" stays in the file.
    std::vector<std::string> topics;
    for (int i = 0, n = rdb_topic_count(h, fileno); i < n; ++i)
      if (const char* t = rdb_topic_at(h, fileno, i)) topics.push_back(t);
    for (const std::string& t : topics)
      if (t != "_internal_") rdb_remove_topic(h, fileno, t.c_str());
  } else {
    fresh = true;
    h = rdb_create(temp.c_str(), &fileno);
    if (!h) {
      Report("Error in %s : Resource file %s could not be created\n", self, path);
      return -1;
    }
    rdb_set_case_mode(h, 1);
  }
  // Common exit of the steps below. A topicName selects the formats with three strings, nullptr
  // those with two; a half-built temporary file is deleted after its handle is closed.
  auto fail = [&](const char* format, const char* topicName) {
    if (topicName)
      Report(format, self, topicName, path);
    else
      Report(format, self, path);
    rdb_close(h);
    if (fresh) qxos::RemoveFile(temp);
    return -1;
  };
  if (!rdb_add_topic(h, fileno, "General", "")) return fail("%s : Unable to add topic 'General' to file %s", nullptr);
  if (!rdb_add_item(h, "General", "userid", user.c_str(), ""))
    return fail("%s : Unable to add field 'userid' .File %s", nullptr);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // An id of "A1" gives the topic "library A1", which the reader recognises by its prefix.
    const std::string topic = "library " + ids[i];
    const std::string version = std::to_string(versions[i]);
    if (!rdb_add_topic(h, fileno, topic.c_str(), ""))
      return fail("%s : Unable to add topic %s to file %s", topic.c_str());
    if (!rdb_add_item(h, topic.c_str(), "libraryId", ids[i].c_str(), ""))
      return fail("%s : Unable to add field 'libraryId' .File %s", nullptr);
    if (!rdb_add_item(h, topic.c_str(), "libraryName", names[i].c_str(), ""))
      return fail("%s : Unable to add field 'libraryName' .File %s", nullptr);
    if (!rdb_add_item(h, topic.c_str(), "Version", version.c_str(), ""))
      return fail("%s : Unable to add field 'Version' .File %s", nullptr);
  }
  if (!rdb_flush(h)) return fail("Error in %s : Resource file %s could not be written\n", nullptr);
  rdb_close(h);
  // Only a fresh file needs the rename; for one that could be opened, the flush has already put
  // the content at path.
  if (fresh && !qxos::RenamePath(temp, path)) {
    qxos::RemoveFile(temp);
    Report("Error in %s : Resource file %s could not be written\n", self, path);
    return -1;
  }
  return 0;
}

// Works on the library held in State(), so that has to be set before the call. The library lists
// are read along and dropped.
int32_t Cache_Get_LastUsed_UserId(std::string& user) {
  VelmoraLive_Log(3, "CF - Cache_Get_LastUsed_UserId()");
  std::vector<std::string> names, ids;
  std::vector<int32_t> versions;
  if (Cache_Read_Cachefile(VelmoraLive::State().library, user, names, ids, versions) != 0) {
    Report("Error when reading VelmoraLive Cache file");
    return -1;
  }
  VelmoraLive_Log(3, " ...%s", user.c_str());
  return 0;
}

// Reads everything first because a write replaces the whole file: without the lists read here,
// setting the user would lose the recorded libraries. When the read fails, nothing is written.
int32_t Cache_Set_LastUsed_UserId(const std::string& user) {
  VelmoraLive_Log(3, "CF - Cache_Set_LastUsed_UserId(%s)", user.c_str());
  std::string stored;
  std::vector<std::string> names, ids;
  std::vector<int32_t> versions;
  if (Cache_Read_Cachefile(VelmoraLive::State().library, stored, names, ids, versions) != 0) {
    Report("Error when reading VelmoraLive Cache file");
    return -1;
  }
  if (Cache_Write_Cachefile(VelmoraLive::State().library, user, names, ids, versions) != 0) {
    Report("Error when writing VelmoraLive Cache file");
    return -1;
  }
  return 0;
}

// Unlike the two functions above, this one reads from the library handed in, not from State(). The
// stored user is dropped.
int32_t VelmoraLive_ReadCachedLibraries(VelmoraLive::LibraryHandle library, std::vector<std::string>& names,
                                        std::vector<std::string>& ids, std::vector<int32_t>& versions) {
  std::string user;
  if (Cache_Read_Cachefile(std::move(library), user, names, ids, versions) != 0) {
    Report("Error when reading VelmoraLive Cache file");
    return -1;
  }
  return 0;
}
