#include "FileSpecFunctions.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <vector>

#include "AppleDouble.h"
#include "FileType.h"
#include "platform/os/os.h"

namespace Kelbar {
namespace {

bool gWriteFileTypes = false;
std::uint32_t gDefaultCreator = 0;

std::string Native(FileSpec& s) {
  std::string n;
  ToNativePath(s.GetPathUni16(), n);
  return n;
}

bool IsLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool IsDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A fresh name beside path that no entry has.
std::string SideName(const std::string& path, const char* tag) {
  const std::string folder = qxos::FolderOf(path);
  for (int i = 0; i < 1000; ++i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "/.kelbar-%s-%d-%d", tag, int(::getpid()), i);
    std::string candidate = (folder.empty() ? std::string(".") : folder) + buf;
    if (!Exists(candidate)) return candidate;
  }
  return std::string();
}

// Copies the bytes of a regular file into a temporary beside target, then renames it over
// target: a reader never sees a half-written copy.
bool CopyBytes(const std::string& from, const std::string& target, int& error) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return error = ErrorCodeFromErrno(errno), false;
  struct stat st {};
  ::fstat(in, &st);
  const std::string temp = SideName(target, "copy");
  const int out = temp.empty() ? -1 : ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    error = ErrorCodeFromErrno(errno);
    ::close(in);
    return false;
  }
  char buf[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buf + done, std::size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  if (ok && ::fsync(out) != 0) ok = false;
  if (::close(out) != 0) ok = false;
  ::close(in);
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    error = ErrorCodeFromErrno(errno);
    ::unlink(temp.c_str());
    return false;
  }
  error = 0;
  return true;
}

std::string JoinPath(const std::string& folder, const std::string& leaf) {
  return !folder.empty() && folder.back() == '/' ? folder + leaf : folder + "/" + leaf;
}

// The names in a folder, without "." and "..".
bool ListEntries(const std::string& folder, std::vector<std::string>& out) {
  out.clear();
  DIR* d = ::opendir(folder.c_str());
  if (!d) return false;
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") out.push_back(n);
  }
  ::closedir(d);
  return true;
}

// A folder spec of a folder that is not there: opening it fails as a missing path does.
int MissingFolderError(const FileSpec& folder) { return folder.GetLastError() ? folder.GetLastError() : 2; }

std::string TrashFolder() {
  const char* x = std::getenv("XDG_DATA_HOME");
  std::string base = x && x[0] == '/' ? std::string(x) : qxos::HomeFolder() + "/.local/share";
  return base + "/Trash";
}

}  // namespace
}  // namespace Kelbar

// Copies a folder's files below target; folders are re-created by name.
class FolderCopyEnumeration : public Kelbar::FolderTree {
 public:
  FolderCopyEnumeration(const Kelbar::FileSpec& target, int policy) : target_(target), policy_(policy) {
    packageAsFolder_ = 0;
  }
  void VisitFile(Kelbar::FileSpec& entry) override {
    Kelbar::FileSpecFunctions f;
    if (!target_.IsValid() || !f.CopyFileTo(entry, target_, policy_)) ++failures;
  }
  bool EnterFolder(Kelbar::FileSpec& entry) override {
    Kelbar::ustring name;
    entry.GetFolderName(name);
    if (!target_.IsValid() || !target_.MoveToSubfolder(name, true)) {
      target_.Clear();
      ++failures;
      return false;
    }
    return true;
  }
  void LeaveFolder(Kelbar::FileSpec&) override { target_.MoveToParent(); }
  int failures = 0;

 private:
  Kelbar::FileSpec target_;
  int policy_;
};

namespace Kelbar {

bool MoveToTrash(const std::string& path) {
  if (!Exists(path)) return false;
  const std::string trash = TrashFolder();
  if (!qxos::MakeDirectories(trash + "/files") || !qxos::MakeDirectories(trash + "/info")) return false;
  std::string leaf = path.substr(path.find_last_of('/') + 1);
  for (int i = 0; i < 10000; ++i) {
    const std::string name = i ? leaf + "." + std::to_string(i) : leaf;
    const std::string info = trash + "/info/" + name + ".trashinfo";
    const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    char when[32];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
    char encoded[3 * 4096 + 1];
    std::string absolute = qxos::AbsolutePath(path);
    std::string pathText;
    for (unsigned char c : absolute) {
      if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
        pathText += char(c);
      } else {
        std::snprintf(encoded, sizeof encoded, "%%%02X", c);
        pathText += encoded;
      }
    }
    const std::string text = "[Trash Info]\nPath=" + pathText + "\nDeletionDate=" + when + "\n";
    const bool wrote = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    if (wrote && ::rename(path.c_str(), (trash + "/files/" + name).c_str()) == 0) return true;
    ::unlink(info.c_str());
    return false;
  }
  return false;
}

void FileSpecFunctions::SetWriteFileTypes(bool on) { gWriteFileTypes = on; }
bool FileSpecFunctions::GetWriteFileTypes() { return gWriteFileTypes; }
void FileSpecFunctions::SetDefaultCreator(std::uint32_t c) { gDefaultCreator = c; }
std::uint32_t FileSpecFunctions::GetDefaultCreator() { return gDefaultCreator; }

bool FileSpecFunctions::ReplaceTarget(const std::string& target, int policy) {
  if (!Exists(target)) return true;
  if (policy == 0) return lastError_ = 80, false;  // ERROR_FILE_EXISTS
  if (policy == 2 && !MoveToTrash(target)) return lastError_ = ErrorCodeFromErrno(errno), false;
  return true;
}

bool FileSpecFunctions::CopyFileTo(FileSpec& source, FileSpec& target, int policy) {
  if (!source.Exists() || source.IsFolder()) return false;
  if (target.GetFolderFlag() && !target.IsExistingFolder()) return false;
  FileSpec destination = target;
  if (target.IsExistingFolder()) {
    ustring name;
    source.GetFileName(name);
    destination.SetName(name);
  }
  const std::string from = Native(source), to = Native(destination);
  if (from.empty() || to.empty()) return false;
  if (source == target || source == destination) return false;
  struct stat a {
  }, b{};
  if (::stat(from.c_str(), &a) == 0 && ::stat(to.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
    return false;  // the same file under another name
  if (Exists(to) && IsDir(to)) return lastError_ = 5, false;
  if (policy == 0 && Exists(to)) return lastError_ = 80, false;
  // The copy is complete beside the destination before an existing destination is given up.
  const std::string temp = SideName(to, "new");
  if (temp.empty() || !CopyBytes(from, temp, lastError_)) return false;
  if (policy == 2 && Exists(to) && !MoveToTrash(to)) {
    lastError_ = ErrorCodeFromErrno(errno);
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), to.c_str()) != 0) {
    lastError_ = ErrorCodeFromErrno(errno);
    ::unlink(temp.c_str());
    return false;
  }
  lastError_ = 0;
  return true;
}

bool FileSpecFunctions::MoveFileTo(FileSpec& source, FileSpec& targetFolder, const ustring* newName, int policy) {
  if (!source.Exists() || source.IsFolder() || !targetFolder.IsExistingFolder()) return false;
  ustring name;
  if (newName)
    name = *newName;
  else
    source.GetFileName(name);
  if (CheckFileName(name) != 0) return lastError_ = 123, false;
  FileSpec destination = targetFolder;
  destination.SetName(name);
  const std::string from = Native(source), to = Native(destination);
  if (from.empty() || to.empty() || from == to) return false;
  if (Exists(to) && policy == 0) return lastError_ = 80, false;
  if (Exists(to) && policy == 2 && !MoveToTrash(to)) return lastError_ = ErrorCodeFromErrno(errno), false;
  if (Exists(to) && policy != 1 && policy != 2) return lastError_ = 80, false;
  // rename() replaces the destination in one step, so a failed move keeps it.
  if (::rename(from.c_str(), to.c_str()) != 0) return lastError_ = ErrorCodeFromErrno(errno), false;
  lastError_ = 0;
  return true;
}

bool FileSpecFunctions::MoveFileByCopy(FileSpec& source, FileSpec& targetFolder, const ustring* newName, int policy) {
  // With a new name the destination is that file in the folder (no longer a folder spec, which
  // would copy under the source's name); a name that is no file name is refused.
  FileSpec destination = targetFolder;
  if (newName && !destination.SetFileName(*newName)) return lastError_ = 123, false;
  if (!CopyFileTo(source, destination, policy)) return false;
  return Delete(source, false);
}

bool FileSpecFunctions::MoveFolder(FileSpec& source, FileSpec& targetFolder, const ustring* newName, int policy) {
  if (!source.IsExistingFolder() || !targetFolder.IsExistingFolder()) return false;
  if (AreOnDifferentVolumes(source, targetFolder))
    return (options_ & 1) ? MoveFolderByCopy(source, targetFolder, newName, policy) : false;
  ustring name;
  if (newName)
    name = *newName;
  else
    source.GetFolderName(name);
  if (CheckFileName(name) != 0) return lastError_ = 123, false;
  FileSpec destination = targetFolder;
  destination.SetName(name);
  const std::string from = Native(source), to = Native(destination);
  if (from.empty() || to.empty() || from == to) return false;
  if (to.compare(0, from.size() + 1, from + "/") == 0) return lastError_ = 5, false;  // into itself
  std::string setAside;
  if (Exists(to)) {
    // Only policies 1 and 2 give up what holds the name, and only a sub-folder: a file (or a
    // link) of that name stays and the move fails, whatever the policy.
    if ((policy != 1 && policy != 2) || IsLink(to) || !IsDir(to)) return lastError_ = 183, false;
    // The old folder is set aside and given up only once the move succeeded.
    setAside = SideName(to, "old");
    if (setAside.empty() || ::rename(to.c_str(), setAside.c_str()) != 0)
      return lastError_ = ErrorCodeFromErrno(errno), false;
  }
  if (::rename(from.c_str(), to.c_str()) != 0) {
    lastError_ = ErrorCodeFromErrno(errno);
    if (!setAside.empty()) ::rename(setAside.c_str(), to.c_str());
    return false;
  }
  if (!setAside.empty()) {
    if (policy == 2) {
      if (!MoveToTrash(setAside)) qxos::RemoveTree(setAside);
    } else {
      qxos::RemoveTree(setAside);
    }
  }
  source.Clear();
  lastError_ = 0;
  return true;
}

bool FileSpecFunctions::MoveFolderByCopy(FileSpec& source, FileSpec& targetFolder, const ustring* newName, int policy) {
  if (!source.IsExistingFolder() || !targetFolder.IsExistingFolder()) return false;
  int copyPolicy = policy == 1 ? 1 : policy == 2 ? 2 : 0;
  ustring name;
  if (newName) {
    name = *newName;
  } else {
    source.GetFolderName(name);
    if (policy == 0 && targetFolder.SubfolderExists(name)) return false;
    copyPolicy = 1;
  }
  // A new folder into which nothing is copied (policy 0 with a new name) would lose the source.
  if (copyPolicy == 0) copyPolicy = 3;
  FileSpec into = targetFolder;
  if (!into.MoveToSubfolder(name, true)) return false;
  int failures = 0;
  const bool copied = CopyFolderContents(source, into, copyPolicy, &failures);
  // The source goes only when every file reached its copy.
  if (!copied || failures) return false;
  return DeleteFolder(source, false, false);
}

bool FileSpecFunctions::CopyFolderContents(FileSpec& source, FileSpec& target, int policy, int* failures) {
  if (failures) *failures = 0;
  if (!source.IsExistingFolder() || !target.IsExistingFolder()) return false;
  if (policy == 0) return false;
  const int filePolicy = policy == 1 || policy == 4 ? 1 : policy == 2 || policy == 5 ? 2 : 0;
  if (policy != 1 && policy != 2) {
    FolderCopyEnumeration copy(target, filePolicy);
    copy.SetRoot(source);
    const bool walked = copy.Walk();
    if (failures) *failures = copy.failures;
    return walked;
  }
  // Policies 1 and 2 replace the target's contents. The old entries are set aside in a hidden
  // folder inside the target (same file system, so every move is a rename) and given up only
  // once every file reached its copy; otherwise the copies are removed and the old entries go
  // back, so a failed copy never leaves the target emptier than it was.
  const std::string from = Native(source), to = Native(target);
  if (from.empty() || to.empty()) return false;
  const auto inside = [](const std::string& a, const std::string& b) {  // a is b or below it
    std::string x = a, y = b;
    while (x.size() > 1 && x.back() == '/') x.pop_back();
    while (y.size() > 1 && y.back() == '/') y.pop_back();
    return x == y || x.compare(0, y.size() + 1, y + "/") == 0;
  };
  if (inside(from, to) || inside(to, from)) return lastError_ = 5, false;
  std::vector<std::string> oldEntries;
  if (!ListEntries(to, oldEntries)) return lastError_ = ErrorCodeFromErrno(errno), false;
  std::string aside;
  if (!oldEntries.empty()) {
    aside = SideName(JoinPath(to, "entry"), "old");
    if (aside.empty() || ::mkdir(aside.c_str(), 0700) != 0) return lastError_ = ErrorCodeFromErrno(errno), false;
    for (std::size_t i = 0; i < oldEntries.size(); ++i) {
      const std::string& leaf = oldEntries[i];
      if (::rename(JoinPath(to, leaf).c_str(), JoinPath(aside, leaf).c_str()) != 0) {
        lastError_ = ErrorCodeFromErrno(errno);
        for (std::size_t j = 0; j < i; ++j)
          ::rename(JoinPath(aside, oldEntries[j]).c_str(), JoinPath(to, oldEntries[j]).c_str());
        ::rmdir(aside.c_str());
        return false;
      }
    }
  }
  const std::string asideLeaf = aside.empty() ? std::string() : aside.substr(aside.find_last_of('/') + 1);
  FolderCopyEnumeration copy(target, filePolicy);
  copy.SetRoot(source);
  const bool walked = copy.Walk();
  if (failures) *failures = copy.failures;
  if (aside.empty()) return walked;  // nothing was replaced
  if (!walked || copy.failures) {
    // Undo: drop the copies, put the old entries back.
    std::vector<std::string> now;
    ListEntries(to, now);
    for (const std::string& leaf : now)
      if (leaf != asideLeaf) qxos::RemoveTree(JoinPath(to, leaf));
    for (const std::string& leaf : oldEntries) ::rename(JoinPath(aside, leaf).c_str(), JoinPath(to, leaf).c_str());
    ::rmdir(aside.c_str());
    return false;
  }
  // Every file was copied: the old entries go, one by one into the trash for policy 2.
  for (const std::string& leaf : oldEntries) {
    const std::string path = JoinPath(aside, leaf);
    if (policy == 2 && MoveToTrash(path)) continue;
    qxos::RemoveTree(path);
  }
  qxos::RemoveTree(aside);
  return true;
}

bool FileSpecFunctions::MakeHardLink(FileSpec& existing, FileSpec& link, int policy) {
  if (!existing.Exists()) return false;
  const std::string from = Native(existing), to = Native(link);
  if (from.empty() || to.empty()) return false;
  if (Exists(to)) {
    if (IsDir(to) || policy == 0) return false;
    const std::string temp = SideName(to, "link");
    if (temp.empty() || ::link(from.c_str(), temp.c_str()) != 0) return false;
    if (policy == 2 && !MoveToTrash(to)) {
      ::unlink(temp.c_str());
      return false;
    }
    if (::rename(temp.c_str(), to.c_str()) != 0) {
      ::unlink(temp.c_str());
      return false;
    }
    return true;
  }
  return ::link(from.c_str(), to.c_str()) == 0;
}

bool FileSpecFunctions::RenameFile(FileSpec& file, const ustring& newName, int policy) {
  if (!file.Exists() || file.IsFolder()) return false;
  if (CheckFileName(newName) != 0) return lastError_ = 123, false;
  FileSpec destination = file;
  destination.SetName(newName);
  const std::string from = Native(file), to = Native(destination);
  if (from.empty() || to.empty()) return false;
  // The file's own name exists: policy 0 refuses it; the others keep the file as it is (giving
  // up the "existing" file first would lose the file itself).
  if (from == to) return policy == 0 ? (lastError_ = 183, false) : true;
  if (Exists(to)) {
    // Only policies 1 and 2 give up an existing file; with any other the rename fails.
    if ((policy != 1 && policy != 2) || IsDir(to)) return lastError_ = 183, false;
    if (policy == 2 && !MoveToTrash(to)) return lastError_ = ErrorCodeFromErrno(errno), false;
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return lastError_ = ErrorCodeFromErrno(errno), false;
  return true;
}

bool FileSpecFunctions::RenameFolder(FileSpec& folder, const ustring& newName, int policy) {
  if (!folder.IsExistingFolder()) return false;
  if (CheckFileName(newName) != 0) return lastError_ = 123, false;
  FileSpec parent = folder;
  if (!parent.MoveToParent()) return false;
  FileSpec destination = parent;
  destination.SetName(newName);
  const std::string from = Native(folder), to = Native(destination);
  if (from.empty() || to.empty()) return false;
  if (Exists(to)) {
    // Only policy 2 gives up what holds the new name, and only a folder (into the trash); a
    // file there, or a folder under any other policy, makes the rename fail (rename() would
    // replace an empty folder).
    if (policy != 2 || !IsDir(to) || IsLink(to)) return lastError_ = 183, false;
    if (!MoveToTrash(to)) return lastError_ = ErrorCodeFromErrno(errno), false;
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return lastError_ = ErrorCodeFromErrno(errno), false;
  folder.Clear();
  lastError_ = 0;
  return true;
}

bool FileSpecFunctions::Delete(FileSpec& file, bool toTrash) {
  const std::string path = Native(file);
  if (path.empty()) return lastError_ = 2, false;
  if (!IsLink(path)) {
    if (file.IsFolder()) return lastError_ = 267, false;
    if (!file.Exists()) return lastError_ = 2, false;
  }
  if (toTrash) {
    const bool ok = MoveToTrash(path);
    lastError_ = ok ? 0 : ErrorCodeFromErrno(errno);
    return ok;
  }
  if (::unlink(path.c_str()) == 0) return lastError_ = 0, true;
  lastError_ = ErrorCodeFromErrno(errno);
  return false;
}

bool FileSpecFunctions::DeleteFolder(FileSpec& folder, bool toTrash, bool contentsOnly) {
  const std::string path = Native(folder);
  if (path.empty() || IsLink(path) || !folder.IsExistingFolder()) return false;
  FileEnumeration list(folder);
  list.SetIncludeDotEntries(1);
  bool ok = true;
  std::vector<FileSpec> entries;
  if (list.First()) do
      entries.push_back(list.Current());
    while (list.Next());
  for (FileSpec& e : entries) {
    std::string n = Native(e);
    // A link to a folder is an entry of its own: the link goes, never what it points to.
    if (IsLink(n) || !IsDir(n)) {
      if (!Delete(e, toTrash)) ok = false;
    } else if (!DeleteFolder(e, toTrash, false)) {
      ok = false;
    }
  }
  if (contentsOnly) return ok;
  // The file spec is cleared whether or not the folder could be removed.
  const bool removed = ::rmdir(path.c_str()) == 0;
  lastError_ = removed ? 0 : ErrorCodeFromErrno(errno);
  folder.Clear();
  return removed;
}

bool FileSpecFunctions::CreateEmptyFile(FileSpec& file) {
  if (!file.IsValid()) return lastError_ = 1616, false;
  if (file.Exists()) return lastError_ = 183, false;
  const std::string path = Native(file);
  const int fd = path.empty() ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return lastError_ = path.empty() ? 123 : ErrorCodeFromErrno(errno), false;
  ::close(fd);
  lastError_ = 0;
  return true;
}

bool FileSpecFunctions::CreateFileWithTypeAndCreator(FileSpec& file, std::uint32_t creator, std::uint32_t type) {
  if (!CreateEmptyFile(file)) return false;
  if (type || creator) SetTypeAndCreator(file, type, creator);
  return true;
}

bool FileSpecFunctions::CreateFileWithType(FileSpec& file, std::uint32_t type) {
  return CreateFileWithTypeAndCreator(file, gDefaultCreator, type);
}

bool FileSpecFunctions::CreateFileWithFileType(FileSpec& file, const FileType&) { return CreateEmptyFile(file); }

bool FileSpecFunctions::SetFileType(FileSpec&, const FileType& type) {
  (void)type.FirstTypeCode();
  (void)type.FirstCreatorCode();
  return false;
}

std::tm* FileSpecFunctions::LocalTime(const std::int64_t* seconds) {
  thread_local std::tm local{};
  if (!seconds) return nullptr;
  const std::time_t t = std::time_t(*seconds);
  return ::localtime_r(&t, &local);
}

std::int64_t FileSpecFunctions::CurrentTime(std::int64_t* now) {
  const std::int64_t t = std::int64_t(std::time(nullptr));
  if (now) *now = t;
  return t;
}

std::uint64_t FileSpecFunctions::GetFileLength(FileSpec& file) {
  struct stat st {};
  const std::string path = Native(file);
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return std::uint64_t(st.st_size);
}

std::int64_t FileSpecFunctions::GetModificationTime(FileSpec& file) {
  // A folder has no time of its own here; asking is refused as opening it for its attributes is.
  if (file.IsExistingFolder()) return lastError_ = 5, -1;  // ERROR_ACCESS_DENIED
  if (file.IsFolder()) return lastError_ = MissingFolderError(file), -1;
  if (!file.Exists()) return -1;
  struct stat st {};
  const std::string path = Native(file);
  if (::stat(path.c_str(), &st) != 0) return lastError_ = ErrorCodeFromErrno(errno), -1;
  return std::int64_t(st.st_mtime);
}

std::int64_t FileSpecFunctions::GetCreationTime(FileSpec& file) {
  // A folder has no time of its own here; asking is refused as opening it for its attributes is.
  if (file.IsExistingFolder()) return lastError_ = 5, -1;  // ERROR_ACCESS_DENIED
  if (file.IsFolder()) return lastError_ = MissingFolderError(file), -1;
  if (!file.Exists()) return -1;
  struct statx sx {};
  const std::string path = Native(file);
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0)
    return lastError_ = ErrorCodeFromErrno(errno), -1;
  // Without a birth time the oldest time the file system keeps answers.
  return (sx.stx_mask & STATX_BTIME) ? std::int64_t(sx.stx_btime.tv_sec) : std::int64_t(sx.stx_mtime.tv_sec);
}

std::tm* FileSpecFunctions::GetModificationTimeLocal(std::tm* out, FileSpec& file) {
  *out = std::tm{};
  const std::int64_t t = GetModificationTime(file);
  std::time_t tt = std::time_t(t);
  if (t >= 0) ::localtime_r(&tt, out);
  return out;
}

std::tm* FileSpecFunctions::GetCreationTimeLocal(std::tm* out, FileSpec& file) {
  *out = std::tm{};
  const std::int64_t t = GetCreationTime(file);
  std::time_t tt = std::time_t(t);
  if (t >= 0) ::localtime_r(&tt, out);
  return out;
}

bool FileSpecFunctions::SetCreationTime(FileSpec& file, std::uint64_t) {
  if (!file.IsFolder() && !file.Exists()) return false;
  lastError_ = 50;  // ERROR_NOT_SUPPORTED
  return false;
}

bool FileSpecFunctions::SetModificationTime(FileSpec& file, std::uint64_t seconds) {
  // A folder has no time of its own here; setting one is refused as opening it for its
  // attributes is.
  if (file.IsExistingFolder()) return lastError_ = 5, false;  // ERROR_ACCESS_DENIED
  if (file.IsFolder()) return lastError_ = MissingFolderError(file), false;
  if (!file.Exists()) return false;
  const std::string path = Native(file);
  timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return lastError_ = ErrorCodeFromErrno(errno), false;
  return true;
}

std::uint32_t FileSpecFunctions::GetPermissions(FileSpec& file) {
  struct stat st {};
  const std::string path = Native(file);
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return 0;
  // The whole mode, the kind of file (regular, folder, ...) with the permission bits.
  return std::uint32_t(st.st_mode);
}

bool FileSpecFunctions::SetPermissions(FileSpec& file, std::uint32_t bits, std::uint32_t remove) {
  struct stat st {};
  const std::string path = Native(file);
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  // Requests: 4 read, 2 write, 1 execute, for the owner.
  if (remove & 4) mode &= ~mode_t(S_IRUSR);
  if (remove & 2) mode &= ~mode_t(S_IWUSR);
  if (remove & 1) mode &= ~mode_t(S_IXUSR);
  if (bits & 4) mode |= S_IRUSR;
  if (bits & 2) mode |= S_IWUSR;
  if (bits & 1) mode |= S_IXUSR;
  return ::chmod(path.c_str(), mode) == 0;
}

bool FileSpecFunctions::AddPermissions(FileSpec& file, std::uint32_t bits) { return SetPermissions(file, bits, 0); }

bool FileSpecFunctions::SetReadOnly(FileSpec& file) {
  struct stat st {};
  const std::string path = Native(file);
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return lastError_ = ErrorCodeFromErrno(errno), false;
  if (::chmod(path.c_str(), st.st_mode & 07555) != 0) return lastError_ = ErrorCodeFromErrno(errno), false;
  return lastError_ = 0, true;
}

bool FileSpecFunctions::ClearReadOnly(FileSpec& file) {
  struct stat st {};
  const std::string path = Native(file);
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return lastError_ = ErrorCodeFromErrno(errno), false;
  if (::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) return lastError_ = ErrorCodeFromErrno(errno), false;
  return lastError_ = 0, true;
}

bool FileSpecFunctions::GetTypeAndCreator(FileSpec&, std::uint32_t* type, std::uint32_t* creator) {
  if (type) *type = 0;
  if (creator) *creator = 0;
  return false;
}

bool FileSpecFunctions::SetTypeAndCreator(FileSpec& file, std::uint32_t type, std::uint32_t creator) {
  if (!file.Exists()) return false;
  if (!gWriteFileTypes) return true;
  if (!WriteAfpInfo(file, type, creator)) {
    AppleDoubleFile side(file);
    side.SetFinderTypeCreator(type, creator);
    side.Save();
  }
  return true;
}

bool WriteAfpInfo(FileSpec& file, std::uint32_t type, std::uint32_t creator) {
  unsigned char info[32] = {};
  for (int i = 0; i < 4; ++i) {
    info[i] = static_cast<unsigned char>(type >> (24 - 8 * i));
    info[4 + i] = static_cast<unsigned char>(creator >> (24 - 8 * i));
  }
  // The AFP information is rewritten only where the file already has it; elsewhere the caller
  // keeps the codes in the AppleDouble side file.
  const std::string path = Native(file);
  return !path.empty() && ::setxattr(path.c_str(), "user.AFP_AfpInfo", info, sizeof info, XATTR_REPLACE) == 0;
}

bool ReadAfpInfo(FileSpec& file, std::uint32_t& type, std::uint32_t& creator) {
  unsigned char info[32] = {};
  const std::string path = Native(file);
  if (path.empty() || ::getxattr(path.c_str(), "user.AFP_AfpInfo", info, sizeof info) != ssize_t(sizeof info))
    return false;
  type = creator = 0;
  for (int i = 0; i < 4; ++i) {
    type = (type << 8) | info[i];
    creator = (creator << 8) | info[4 + i];
  }
  return true;
}

bool FileSpecFunctions::AreOnDifferentVolumes(FileSpec& a, FileSpec& b) {
  struct stat sa {
  }, sb{};
  std::string pa = Native(a), pb = Native(b);
  // A file yet to be made lies on the volume of its folder.
  if (!pa.empty() && ::stat(pa.c_str(), &sa) != 0) pa = qxos::FolderOf(pa);
  if (!pb.empty() && ::stat(pb.c_str(), &sb) != 0) pb = qxos::FolderOf(pb);
  if (pa.empty() || pb.empty() || ::stat(pa.c_str(), &sa) != 0 || ::stat(pb.c_str(), &sb) != 0) return false;
  return sa.st_dev != sb.st_dev;
}

FileSpec FileSpecFunctions::GetVolumeRoot(const FileSpec& spec) {
  FileSpec s = spec;
  s.SetToFolder();
  std::string path = Native(s);
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return FileSpec();
  // Up while the parent lies on the same device.
  for (;;) {
    FileSpec up = s;
    if (!up.MoveToParent()) break;
    struct stat pst {};
    const std::string p = Native(up);
    if (p.empty() || ::stat(p.c_str(), &pst) != 0 || pst.st_dev != st.st_dev) break;
    s = up;
  }
  return s;
}

void FileSpecFunctions::MakeUniqueName(FileSpec& folder, ustring& name, bool isFile, int randomStart,
                                       bool alwaysNumber) {
  static std::once_flag seeded;
  std::call_once(seeded, [] { std::srand(unsigned(std::time(nullptr))); });
  ustring base, extension;
  auto taken = [&](const ustring& candidate) {
    if (isFile) {
      FileSpec f = folder;
      f.SetName(candidate);
      return f.Exists();
    }
    return folder.SubfolderExists(candidate);
  };
  if (!name.empty()) {
    if (!alwaysNumber && !taken(name)) return;
    if (isFile) {
      const auto dot = name.rfind(u'.');
      base = dot == ustring::npos ? name : name.substr(0, dot);
      extension = dot == ustring::npos ? ustring() : name.substr(dot);
    } else {
      base = name;
    }
    if (!base.empty()) base += u' ';
  }
  // The start lies in 1 to 10001 whatever the generator's range: 15 random bits, as a generator
  // of range 32767 gives.
  int number = randomStart == 1 ? int((std::rand() & 0x7FFF) / 3.2767) + 1 : 1;
  ustring candidate;
  for (int tries = 0; tries < 1000000; ++tries, ++number) {
    candidate = base + U(std::to_string(number).c_str()) + extension;
    if (!taken(candidate)) break;
  }
  name = candidate;
}

}  // namespace Kelbar
