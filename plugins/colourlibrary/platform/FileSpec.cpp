/*
 * Turns a caller's text into an absolute location, held as a folder and a name, which can be
 * moved, renamed and queried. Text enters through SetPath, which drops quotes, makes the path
 * absolute and ends in Refresh. Refresh asks the disk through StatNative, keeps a Windows-style
 * code in lastError_ and folds a name that proves to be a directory into folder_. Exists, IsFolder
 * and other queries run Refresh too, so asking can change or empty the object. The FileSpecBase
 * methods work out new names as plain strings and store them through the virtual SetName; Compose
 * joins folder and name again for output.
 */
#include "FileSpec.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/os/os.h"

namespace Kelbar {
namespace {

// Counted in bytes of the native absolute path, terminator included, so 4095 bytes is the longest
// path SetPath takes. It is separate from maxPath_, which SetPath does not consult.
constexpr std::size_t kFullPathLimit = 4096;

// Drops quotes anywhere in the text, not just an enclosing pair.
ustring WithoutQuotes(const ustring& s) {
  ustring out;
  for (uni16 c : s)
    if (c != u'"') out += c;
  return out;
}

// Looks the path up, following symbolic links, and puts 0 or a Windows-style code in code. st is
// meaningful only when the answer is true.
bool StatNative(const ustring& path, struct stat& st, int& code) {
  std::string native;
  if (!ToNativePath(path, native) || native.empty()) {
    code = 123;
    return false;
  }
  if (::stat(native.c_str(), &st) == 0) {
    code = 0;
    return true;
  }
  // Kept at once, because the parent lookup below makes calls that can overwrite errno.
  const int e = errno;
  if (e == ENOENT) {
    ustring parent, last;
    struct stat ps {};
    std::string nativeParent;
    const bool parentThere = SplitPath(path, parent, last) && ToNativePath(parent, nativeParent) &&
                             ::stat(nativeParent.c_str(), &ps) == 0 && S_ISDIR(ps.st_mode);
    // ENOENT alone does not tell which part is missing, so the parent is looked up as well. For
    // "/a/b/c.txt" the code is 2 when the directory "/a/b" exists and 3 when it does not.
    code = parentThere ? 2 : 3;
  } else {
    code = ErrorCodeFromErrno(e);
  }
  return false;
}

// The codes after which Refresh empties the file spec. Code 2 is left out on purpose of use: a
// missing file in an existing folder must stay named so that a caller can create it.
bool ClearsOn(int code) {
  return code == 3 || code == 5 || code == 21 || code == 53 || code == 67 || code == 123 || code == 1326;
}

// A text shorter than the prefix compares unequal, so no length check is needed first.
bool StartsWith(const ustring& s, const char* ascii) { return s.compare(0, std::strlen(ascii), U(ascii)) == 0; }

}  // namespace

// ENOENT gives 2 here; only StatNative, which knows the path, refines it to 3.
int ErrorCodeFromErrno(int e) {
  switch (e) {
    case 0:
      return 0;
    case ENOENT:
      return 2;
    case ENOTDIR:
      return 3;
    case EACCES:
    case EPERM:
    case EROFS:
      return 5;
    case EEXIST:
      return 183;
    case ENOTEMPTY:
      return 145;
    case EXDEV:
      return 17;
    case ENOSPC:
      return 112;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
    case ELOOP:  // a loop of symbolic links: no such name can be reached
      return 123;
    default:
      // For example EIO, errno 5, becomes 0x20000005 and is not mistaken for 5, access denied.
      return 0x20000000 | e;  // the customer bit keeps other errors apart from Windows codes
  }
}

// "/a/b" gives "/a" and "b", and "/a" gives "/" and "a". parent and last are left untouched when
// the answer is false.
bool SplitPath(const ustring& path, ustring& parent, ustring& last) {
  if (path.size() <= 1) return false;
  // The search starts one unit before the end, so a closing separator is not taken as the place to
  // split.
  const std::size_t sep = path.rfind(u'/', path.size() - 2);
  if (sep == ustring::npos) return false;
  if (StartsWith(path, "//")) {
    // In a "//host/share" path the host and share together are the root. There the separator after
    // the host, index 6, is also the last one, so the path does not split; "//host/share/dir"
    // splits at index 12.
    const std::size_t share = path.find(u'/', 2);
    if (share == ustring::npos || share == sep) return false;
  }
  last = path.substr(sep + 1);
  parent = sep == 0 ? U("/") : path.substr(0, sep);
  return true;
}

// ---- FileSpecBase

bool FileSpecBase::SplitName(ustring& base, ustring& extension, bool* hasExtension) const {
  ustring name;
  GetFileName(name);
  const std::size_t dot = name.rfind(u'.');
  if (hasExtension) *hasExtension = dot != ustring::npos;
  if (dot == ustring::npos) {
    base = name;
    extension.clear();
  } else {
    base = name.substr(0, dot);
    extension = name.substr(dot + 1);
  }
  return !name.empty();
}

// The answer is whether the name has a dot, so "a." answers true with an empty extension.
bool FileSpecBase::GetExtension(ustring& out) const {
  ustring base;
  bool has = false;
  SplitName(base, out, &has);
  return has;
}

bool FileSpecBase::GetBaseName(ustring& out) const {
  ustring ext;
  return SplitName(out, ext);
}

bool FileSpecBase::RemoveExtension() {
  ustring base, ext;
  SplitName(base, ext);
  if (base.size() > maxName_) return false;
  return SetName(base);
}

// Replaces what follows the last dot. A shortened name is still stored, but the answer is then
// false, so false does not mean that the name is unchanged.
bool FileSpecBase::SetExtension(const ustring& extension, bool addWhenMissing, int mode) {
  ustring base, ext;
  bool has = false;
  SplitName(base, ext, &has);
  if (!has && !addWhenMissing) return false;
  ustring name = base + u"." + extension;
  const bool tooLong = name.size() > maxName_;
  if (tooLong) {
    // d is the number of units over the limit. With a limit of 10, base "abcdefgh" and extension
    // "txt" make 12 units, so d is 2: mode 1 stores "abcdef.txt", mode 2 "abcdefgh.t" and any
    // other mode "abcdefgh".
    const std::size_t d = name.size() - maxName_;
    if (mode == 1) {
      name = (base.size() >= d ? base.substr(0, base.size() - d) : base) + u"." + extension;
    } else if (mode == 2) {
      // When the whole extension would be cut away, the dot goes too, so that the name does not
      // end in one.
      const ustring e = extension.size() > d ? extension.substr(0, extension.size() - d) : ustring();
      name = e.empty() ? base : base + u"." + e;
    } else {
      name = base;
    }
  }
  return SetName(name) && !tooLong;
}

// Adds to the whole name where SetExtension replaces: "a.txt" with "bak" becomes "a.txt.bak", not
// "a.bak". The modes shorten in the same way, with the current name, dots included, as the base.
bool FileSpecBase::AppendExtension(const ustring& extension, int mode) {
  ustring current;
  GetFileName(current);
  ustring name = current + u"." + extension;
  const bool tooLong = name.size() > maxName_;
  if (tooLong) {
    const std::size_t d = name.size() - maxName_;
    if (mode == 1) {
      name = (current.size() >= d ? current.substr(0, current.size() - d) : current) + u"." + extension;
    } else if (mode == 2) {
      const ustring e = extension.size() > d ? extension.substr(0, extension.size() - d) : ustring();
      name = e.empty() ? current : current + u"." + e;
    } else {
      name = current;
    }
  }
  const bool set = SetName(name);
  return !tooLong && set;
}

bool FileSpecBase::InsertBeforeExtension(const ustring& suffix) {
  ustring base, ext;
  bool has = false;
  SplitName(base, ext, &has);
  // A name without a "." keeps having none: appending an empty extension would end it with a
  // dot, which names another file on this file system.
  if (!has) {
    // Too long, it is shortened to the limit as the extension's mode 1 would (answer false).
    const ustring name = base + suffix;
    const bool tooLong = name.size() > maxName_;
    const bool set = SetName(tooLong ? name.substr(0, maxName_) : name);
    return !tooLong && set;
  }
  // The name is rebuilt in two steps: "photo.jpg" with "-1" is stored as "photo-1" and then gets
  // ".jpg". The second step must append, because SetExtension would take a dot inside the base or
  // the suffix for the start of an extension and cut there.
  if (!SetName(base + suffix)) return false;
  return AppendExtension(ext, 1);
}

// A root has no parent, so the call fails before anything moves. Once the parent is reached there
// is no way back: when FileSpec::MoveToSubfolder then refuses the name, the file spec is left
// empty.
bool FileSpecBase::MoveToSibling(const ustring& name, bool create) {
  if (!MoveToParent()) return false;
  return MoveToSubfolder(name, create);
}

// The order of the tests decides which code a name gets: length, then refused units from left to
// right, then dots alone, then device names.
int CheckFileName(const ustring& full) {
  if (full.empty() || full.size() >= 256) return -1;
  const ustring& name = full;
  bool onlyDots = true;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const uni16 c = name[i];
    if (c == u'.') continue;
    onlyDots = false;
    if (c < 32 || c == u'\\' || c == u'|') return c;
    if (c == u'"' || c == u'*' || c == u'/' || c == u'<' || c == u'>' || c == u'?') return c;
    if (c == u':') {
      const ustring rest = name.substr(i);
      // A colon is accepted only where one of these two stream names begins. The loop goes on
      // through the rest, so a second colon has to pass the same test.
      if (!StartsWith(rest, ":AFP_Resource") && !StartsWith(rest, ":AFP_AfpInfo")) return c;
    }
  }
  if (onlyDots) return 46;
  // A name that starts with a dot has an empty stem, which cannot be a device name.
  if (name[0] == u'.') return 0;
  // Device names count with any extension and in either case: "aux.txt" has the stem "AUX" and
  // gives -3.
  ustring stem = name.substr(0, name.find(u'.'));
  for (auto& c : stem)
    if (c >= u'a' && c <= u'z') c = uni16(c - 32);
  if (stem == u"AUX") return -3;
  if (stem == u"CON") return -4;
  if (stem == u"NUL") return -5;
  if (stem == u"PRN") return -6;
  if (stem == u"CLOCK$") return -2;
  // The digit's character code makes the result: "COM1" gives 42 - 49 = -7 and "COM9" gives -15.
  // The LPT line below carries on from there, with "LPT1" at 33 - 49 = -16.
  if (stem.size() == 4 && stem.compare(0, 3, u"COM") == 0) return 42 - int(stem[3]);
  if (stem.size() == 4 && stem.compare(0, 3, u"LPT") == 0) return 33 - int(stem[3]);
  return 0;
}

// ---- FileSpec

FileSpec::FileSpec() : FileSpecBase(260, 260) {}
// A constructor cannot report failure; a path that was refused shows afterwards as IsValid() being
// false.
FileSpec::FileSpec(const ustring& path) : FileSpec() { SetPath(path); }
FileSpec::FileSpec(const char* systemPath) : FileSpec() { SetPath(AnsiToUtf16(systemPath ? systemPath : "")); }

FileSpec FileSpec::FromUTF8(const std::string& path) {
  FileSpec s;
  s.SetPathUTF8(path);
  return s;
}

bool FileSpec::SetPathUTF8(const std::string& path) {
  ustring wide;
  if (!FromNativePath(path, wide)) {
    Clear();
    return false;
  }
  return SetPath(wide);
}

// The old location is dropped first, so a refused path leaves the file spec empty rather than at
// its former place. A path to something that does not exist yet is accepted when its parent
// directory exists.
bool FileSpec::SetPath(const ustring& input) {
  Clear();
  isFolder_ = false;
  const ustring text = WithoutQuotes(input);
  std::string native;
  if (text.empty() || !ToNativePath(text, native)) return false;
  const std::string absolute = qxos::AbsolutePath(native);
  ustring full;
  if (absolute.empty() || absolute.size() >= kFullPathLimit || !FromNativePath(absolute, full) || full[0] != u'/')
    return false;
  // Read from the caller's text, since a closing "/" is how a caller names a folder that is yet to
  // be made.
  const bool trailing = native.size() > 1 && native.back() == '/';
  if (full == u"/" || trailing) {
    folder_ = full;
    // folder_ is kept without a closing separator, except for the root "/". "/tmp/new/" becomes
    // folder "/tmp/new" with an empty name, and stays valid with code 2 if it is missing.
    if (folder_.size() > 1 && folder_.back() == u'/') folder_.pop_back();
    isFolder_ = true;
    Refresh();
    return IsValid();
  }
  struct stat st {};
  int code = 0;
  // Without a closing separator the disk decides: an existing directory becomes a folder, anything
  // else is split into parent and name.
  if (StatNative(full, st, code) && S_ISDIR(st.st_mode)) {
    folder_ = full;
    isFolder_ = true;
    Refresh();
    return IsValid();
  }
  ustring parent, last;
  if (!SplitPath(full, parent, last)) return false;
  const std::size_t colon = last.find(u':');
  // Of names with a colon, only those whose first colon begins exactly ":AFP_Resource" are taken
  // as a file.
  if (colon != ustring::npos && last.substr(colon) != u":AFP_Resource") return false;
  folder_ = parent;
  name_ = last;
  Refresh();
  // Refresh may have emptied the file spec, for example when the parent folder is missing, so
  // validity is asked again.
  return IsValid();
}

// Brings the flag, the parts and lastError_ in line with the disk. An empty file spec gets code 0,
// which is why callers test IsValid() together with lastError_.
void FileSpec::Refresh() {
  lastError_ = 0;
  if (!IsValid()) return;
  struct stat st {};
  int code = 0;
  if (!StatNative(Compose(folder_, name_), st, code)) {
    lastError_ = code;
    // The code is stored before clearing and outlives it, so GetLastError still tells why the file
    // spec became empty.
    if (ClearsOn(code)) Clear();
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    if (!name_.empty()) {
      // Folder "/a" with name "b" becomes folder "/a/b" with no name once "/a/b" is found to be a
      // directory.
      folder_ = Compose(folder_, name_);
      name_.clear();
    }
    isFolder_ = true;
  }
}

// The root already ends in a separator, so "/" and "a" give "/a" and not "//a", which IsUNC would
// read as a network path.
ustring FileSpec::Compose(const ustring& folder, const ustring& name) {
  // A folder alone composes without a trailing "/": a path with one would name what a symbolic
  // link points to instead of the link.
  if (name.empty()) return folder;
  if (folder.empty() || folder.back() == u'/') return folder + name;
  return folder + u"/" + name;
}

bool FileSpec::ClearName() {
  name_.clear();
  return true;
}

// Stores the name without checking its characters, its length or the disk, and leaves the folder
// flag alone. CheckFileName is applied by SetFileName, and the length limit by GetFileName when
// the name is read.
bool FileSpec::SetName(const ustring& name) {
  name_ = WithoutQuotes(name);
  return true;
}

// Moves the folder and keeps the name: "/a/b" with "c.txt" becomes "/a" with "c.txt". At a root
// nothing changes and the answer is false.
bool FileSpec::MoveToParent() {
  ustring parent, last;
  if (!IsValid() || !SplitPath(folder_, parent, last)) return false;
  folder_ = parent;
  return true;
}

// For a file this leaves the folder that holds it: "/a/b.txt" becomes "/a".
bool FileSpec::SetToFolder() {
  if (!isFolder_) {
    name_.clear();
    isFolder_ = true;
  }
  return true;
}

// Goes down one level and keeps name_. An empty input is a successful move to nowhere, even on an
// empty file spec; the other failures leave the file spec cleared.
bool FileSpec::MoveToSubfolder(const ustring& input, bool create) {
  if (input.empty()) return true;
  if (!IsValid()) return false;
  lastError_ = 0;
  const ustring name = WithoutQuotes(input);
  // A sub-folder name is one component: no separators, no "." or "..".
  if (name.empty() || name.find(u'/') != ustring::npos || name == u"." || name == u"..") {
    lastError_ = 123;
    Clear();
    return false;
  }
  // When the lookup fails, this call leaves its code in lastError_, where it remains after the
  // Clear below.
  const bool exists = SubfolderExists(name);
  if (!exists && !create) {
    Clear();
    return false;
  }
  if (!exists) {
    std::string native;
    // Makes a single level, with 0777 narrowed by the process's umask. A regular file of that name
    // does not count as a sub-folder, so mkdir is tried and fails with EEXIST, code 183.
    if (!ToNativePath(Compose(folder_, name), native) || ::mkdir(native.c_str(), 0777) != 0) {
      lastError_ = native.empty() ? 123 : ErrorCodeFromErrno(errno);
      Clear();
      return false;
    }
  }
  folder_ = Compose(folder_, name);
  return true;
}

// Leaves folder and name alone but overwrites lastError_ when the lookup fails. Something that
// exists without being a directory answers false and sets no code.
bool FileSpec::SubfolderExists(const ustring& name) {
  if (name.empty() || name.find(u'/') != ustring::npos) return false;
  struct stat st {};
  int code = 0;
  if (StatNative(Compose(folder_, name), st, code)) return S_ISDIR(st.st_mode);
  // A folder that cannot be reached (no such path, no access, a network mount that is gone)
  // is no sub-folder; this platform makes no network connections on its own.
  lastError_ = code;
  return false;
}

bool FileSpec::SetFileName(const ustring& name) {
  if (CheckFileName(name) != 0) {
    Clear();
    return false;
  }
  // Must run before the new name is stored: if the old name is in fact a directory, it is first
  // folded into folder_, and the new file lies inside it instead of replacing it.
  Refresh();
  name_ = WithoutQuotes(name);
  isFolder_ = false;
  return true;
}

// Leaves lastError_ and the folder flag as they are, so the code that led to the clearing can
// still be read.
bool FileSpec::Clear() {
  folder_.clear();
  name_.clear();
  return true;
}

bool FileSpec::Exists() {
  Refresh();
  return IsValid() && lastError_ == 0;
}

// Whether this file spec names a folder (its folder flag), existing or yet to be made.
bool FileSpec::IsFolder() {
  Refresh();
  return IsValid() && isFolder_;
}

// Stricter than IsFolder: for a missing "/tmp/new/" the flag is set but lastError_ is 2, so
// IsFolder answers true and this answers false.
bool FileSpec::IsExistingFolder() {
  Refresh();
  return IsValid() && lastError_ == 0 && isFolder_;
}

// What is empty or missing counts as visible; otherwise a leading dot hides it. Exists runs first,
// so isFolder_ is up to date when the name is chosen.
bool FileSpec::IsVisible() {
  if (!IsValid() || !Exists()) return true;
  ustring n;
  if (isFolder_)
    GetFolderName(n);
  else
    GetFileName(n);
  return !n.empty() && n[0] != u'.';
}

bool FileSpec::GetFileName(ustring& out) const {
  out.clear();
  if (isFolder_ || !IsValid()) return false;
  // The cut applies to the copy handed out; name_ stays whole, and the composed paths use it
  // whole.
  out = name_.substr(0, maxName_);
  return true;
}

namespace {
// The whole name or nothing: capacity includes the terminator, so an 8-unit name needs 9. The
// buffer is emptied first, so a caller that ignores the answer reads an empty string.
bool CopyName(bool found, const ustring& name, uni16* buffer, int capacity) {
  if (!buffer || capacity <= 0) return false;
  buffer[0] = 0;
  if (!found || name.size() + 1 > static_cast<std::size_t>(capacity)) return false;
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = 0;
  return true;
}
bool CopyName(bool found, const ustring& name, char* buffer, int capacity) {
  if (!buffer || capacity <= 0) return false;
  buffer[0] = 0;
  return found && Utf16ToAnsi(name.c_str(), buffer, capacity) > 0;
}
}  // namespace

bool FileSpec::GetName(uni16* buffer, int capacity) const {
  // The name cut to the buffer: at most capacity - 1 units and the terminator.
  ustring name;
  const bool found = GetFileName(name);
  if (found && capacity > 0 && name.size() >= static_cast<std::size_t>(capacity))
    name.resize(std::size_t(capacity - 1));
  return CopyName(found, name, buffer, capacity);
}
bool FileSpec::GetName(char* buffer, int capacity) const {
  ustring name;
  const bool found = GetFileName(name);
  return CopyName(found, name, buffer, capacity);
}
bool FileSpec::GetFolderName(uni16* buffer, int capacity) const {
  ustring name;
  const bool found = GetFolderName(name);
  return CopyName(found, name, buffer, capacity);
}
bool FileSpec::GetFolderName(char* buffer, int capacity) const {
  ustring name;
  const bool found = GetFolderName(name);
  return CopyName(found, name, buffer, capacity);
}

// For the file "/a/b/c.txt" this is "b". A root does not split and gives itself, such as "/".
bool FileSpec::GetFolderName(ustring& out) const {
  out.clear();
  if (!IsValid()) return false;
  // This state arises when SetName is called on a file spec already marked as a folder; the name
  // is then the innermost folder.
  if (isFolder_ && !name_.empty()) {
    out = name_;
    return true;
  }
  ustring parent, last;
  out = SplitPath(folder_, parent, last) ? last : folder_;
  return !out.empty();
}

bool FileSpec::GetPath(ustring& out) {
  // The full path: the folder, a separator unless the folder already ends with one, and the
  // name; a file spec without a name therefore ends with the separator.
  out = Compose(folder_, name_);
  if (name_.empty() && !out.empty() && out.back() != u'/') out += u'/';
  return true;
}

bool FileSpec::GetPath(uni16* buffer, int capacity) {
  if (!buffer || capacity <= 0) return false;
  buffer[0] = 0;
  ustring path;
  GetPath(path);
  if (path.size() + 1 > static_cast<std::size_t>(capacity)) return false;
  std::copy(path.begin(), path.end(), buffer);
  buffer[path.size()] = 0;
  return true;
}

bool FileSpec::GetPath(char* buffer, int capacity) {
  if (!buffer || capacity <= 0) return false;
  buffer[0] = 0;
  ustring path;
  GetPath(path);
  if (Utf16ToAnsi(path.c_str(), buffer, capacity) > 0) return true;
  // Emptied again, since the failed conversion may have written part of the path.
  buffer[0] = 0;
  return false;
}

bool FileSpec::GetFileNameA(std::string& out) const {
  ustring name;
  out.clear();
  if (!GetFileName(name)) return false;
  // Three bytes for each unit and one for the terminator, 781 with the limit of 260. GetFileName
  // has already cut the name to maxName_, so sizing by the limit is enough.
  std::vector<char> buf(std::size_t(maxName_) * 3 + 1);
  Utf16ToAnsi(name.c_str(), buf.data(), int(buf.size()));
  out = buf.data();
  return true;
}

bool FileSpec::GetFolderNameA(std::string& out) const {
  ustring name;
  out.clear();
  if (!GetFolderName(name)) return false;
  std::vector<char> buf(name.size() * 3 + 1);
  Utf16ToAnsi(name.c_str(), buf.data(), int(buf.size()));
  out = buf.data();
  return true;
}

bool FileSpec::GetPath(std::string& utf8) {
  ustring w;
  GetPath(w);
  if (!ToNativePath(w, utf8)) return utf8.clear(), false;
  return true;
}

// Unlike GetPath, a folder comes without a closing separator: "/a/b", not "/a/b/". The reference
// is to a member that the next call rewrites, so copy the text to keep it.
const std::string& FileSpec::GetPathUTF8() {
  utf8Cache_.clear();
  ToNativePath(Compose(folder_, name_), utf8Cache_);
  return utf8Cache_;
}

// The same form in UTF-16, with its own cache; the reference likewise changes with the next call
// and ends with the object.
const ustring& FileSpec::GetPathUni16() {
  pathCache_ = Compose(folder_, name_);
  return pathCache_;
}

// True for "/" and for a bare "//host/share", the paths SplitPath refuses to split.
bool FileSpec::IsRoot() const {
  ustring parent, last;
  return IsValid() && !SplitPath(Compose(folder_, name_), parent, last);
}

bool FileSpec::IsUNC() const { return IsValid() && StartsWith(Compose(folder_, name_), "//"); }

bool FileSpec::GetUNCRoot(ustring& out) const {
  out.clear();
  if (!IsUNC()) return false;
  const ustring full = Compose(folder_, name_);
  const std::size_t share = full.find(u'/', 2);
  if (share == ustring::npos) return false;
  // For "//host/share/dir" the cut falls at index 12 and gives "//host/share". With nothing after
  // the share, find returns npos and the whole path is taken.
  out = full.substr(0, full.find(u'/', share + 1));
  return true;
}

bool FileSpec::SetLocalShare(const ustring& share) {
  // A share of this machine is a folder of the root: "/" + share (a drive form "C:" names the
  // root itself).
  if (share.size() == 2 && share[1] == u':') return SetPath(U("/"));
  if (share.empty() || share.find(u'/') != ustring::npos || share == u".." || share == u".") {
    Clear();
    return false;
  }
  // The closing "/" makes SetPath treat the share as a folder even when it is missing. It then
  // stays valid with code 2, which is why the result is tested once more below.
  if (!SetPath(u"/" + share + u"/")) return false;
  if (lastError_ == 0 && isFolder_) return true;
  // A share that is not there is a network name not found, which leaves nothing to name.
  Clear();
  // Set after SetPath, whose Refresh would have replaced it with its own code.
  lastError_ = 67;
  return false;
}

bool FileSpec::SetNetworkShare(const ustring& share, const std::string&, const ustring& host) {
  if (host.empty() || host == u"localhost" || host == u"127.0.0.1") return SetLocalShare(share);
  // A share of another host is reached only through a local mount of it.
  const ustring root = FindMappedDrive(u"\\\\" + host + u"\\" + share + u"\\");
  // The mount point ends in "/", so SetPath takes it as a folder.
  if (!root.empty()) return SetPath(root);
  Clear();
  return false;
}

namespace {

// Works on bytes and changes A to Z alone, so the bytes of other UTF-8 characters pass through
// unaltered, whatever the locale.
std::string FoldAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

}  // namespace

ustring FindMappedDrive(const ustring& unc) {
  // "\\host\share" with an optional closing separator; nothing else is a share's root.
  auto separator = [](char16_t c) { return c == u'\\' || c == u'/'; };
  // The shortest accepted form is two separators, a one-unit host, a separator and a one-unit
  // share: 5 units.
  if (unc.size() < 5 || !separator(unc[0]) || !separator(unc[1])) return {};
  std::size_t at = 2;
  const std::size_t hostEnd = std::find_if(unc.begin() + 2, unc.end(), separator) - unc.begin();
  if (hostEnd == at || hostEnd >= unc.size()) return {};
  at = hostEnd + 1;
  std::size_t shareEnd = std::find_if(unc.begin() + std::ptrdiff_t(at), unc.end(), separator) - unc.begin();
  // In "\\host\share\" the share ends at index 12 and the size is 13, so the separator is the last
  // unit and is accepted. With a folder after it the text is no longer a share's root and is
  // refused.
  if (shareEnd == at || (shareEnd < unc.size() && shareEnd + 1 != unc.size())) return {};
  std::string host, share;
  if (!ToNativePath(unc.substr(2, hostEnd - 2), host) || !ToNativePath(unc.substr(at, shareEnd - at), share)) return {};
  host = FoldAscii(host);
  share = FoldAscii(share);
  // The first matching mount in the list wins when a share is mounted more than once.
  for (const auto& m : qxos::NetworkMounts())
    if (FoldAscii(m.server) == host && FoldAscii(m.share) == share) {
      ustring root;
      if (!FromNativePath(m.mountPoint + "/", root)) return {};
      return root;
    }
  return {};
}

bool IsShareMapped(const ustring& host, const ustring& share) {
  // Checked here because the text built below needs both parts.
  if (host.empty() || share.empty()) return false;
  return !FindMappedDrive(u"\\\\" + host + u"\\" + share + u"\\").empty();
}

// Asks the disk directly instead of through Refresh, so the file spec does not change. Mode 0444
// gives true; 0644 leaves 0200 and gives false, as does a path that cannot be looked up.
bool FileSpec::IsReadOnly() {
  std::string native;
  struct stat st {};
  if (!ToNativePath(Compose(folder_, name_), native) || ::stat(native.c_str(), &st) != 0) return false;
  // The attribute is the mode's: no one may write. Whether this process could write anyway (root
  // can) is another question.
  return (st.st_mode & 0222) == 0;
}

// Orders by the composed path, unit by unit and with regard to case. In a FileSpecSet the folder
// "/a/b" and the name "b" in "/a" therefore take the same place.
bool FileSpec::operator<(const FileSpec& o) const { return Compose(folder_, name_) < Compose(o.folder_, o.name_); }

}  // namespace Kelbar
