/*
 * Lists one folder lazily and builds a recursive walk on top of it. The enumerator reads the
 * system's listing one entry at a time into a cache of full paths, and index_ marks the current
 * one, so going back needs no second reading. Setting a folder only marks a restart; the listing
 * is opened by the next First, Next or Previous. FolderTree uses one enumerator for each folder
 * level and remembers the folders it has entered by device and inode.
 */
#include "FileEnumeration.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace Kelbar {

bool MatchesWildcard(const ustring& name, const ustring& pattern) {
  // Iterative matching with one back-track point for the last "*".
  std::size_t n = 0, p = 0, starP = ustring::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size()) {
      const bool escaped =
          pattern[p] == u'\\' && p + 1 < pattern.size() && (pattern[p + 1] == u'?' || pattern[p + 1] == u'*');
      if (escaped) {
        if (name[n] == pattern[p + 1]) {
          n++;
          p += 2;
          continue;
        }
      } else if (pattern[p] == u'*') {
        starP = p++;
        starN = n;
        continue;
      } else if (pattern[p] == u'?' || pattern[p] == name[n]) {
        ++n;
        ++p;
        continue;
      }
    }
    // On a mismatch the last "*" takes one character more and matching resumes after it. For "*ab"
    // on "aab", "a" fits but "b" meets the second "a"; the star then takes the first "a" and "ab"
    // fits the rest. Earlier stars never need to be tried again.
    if (starP == ustring::npos) return false;
    p = starP + 1;
    n = ++starN;
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

FileEnumerationWin::~FileEnumerationWin() {
  if (listing_) ::closedir(listing_);
}

bool FileEnumerationWin::SetFolder(const FileSpec& folder) {
  folder_ = folder;
  restart_ = true;
  return folder_.IsExistingFolder();
}

bool FileEnumerationWin::Start() {
  // Cleared before anything can fail, so a folder that cannot be opened is not tried again until
  // SetFolder or Restart.
  restart_ = false;
  cache_.clear();
  index_ = 0;
  if (listing_) ::closedir(listing_);
  listing_ = nullptr;
  if (!folder_.IsExistingFolder()) return false;
  prefix_ = FileSpec::Compose(folder_.GetPathUni16(), ustring());
  if (prefix_.empty() || prefix_.back() != u'/') prefix_ += u'/';
  std::string native;
  if (!ToNativePath(folder_.GetPathUni16(), native) || !(listing_ = ::opendir(native.c_str()))) return false;
  return TakeNext();
}

bool FileEnumerationWin::TakeNext() {
  if (!listing_) return false;
  while (dirent* e = ::readdir(listing_)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    ustring name;
    // A name that is not UTF-8 cannot be named by this library: it is left out.
    if (!FromNativePath(e->d_name, name)) continue;
    cache_.push_back(prefix_ + name);
    return true;
  }
  ::closedir(listing_);
  listing_ = nullptr;
  return false;
}

bool FileEnumerationWin::Accepted(const ustring& path) {
  ustring name = path.substr(path.rfind(u'/') + 1);
  if (!pattern_.empty() && !MatchesWildcard(name, pattern_)) return false;
  // Tested apart from the pattern: even ".*" finds no dot entries unless they were asked for.
  if (!includeDots_ && !name.empty() && name[0] == u'.') return false;
  return true;
}

bool FileEnumerationWin::First() {
  if (restart_ && !Start()) return false;
  index_ = 0;
  if (cache_.empty()) return false;
  if (Accepted(cache_[0])) return true;
  return Next();
}

bool FileEnumerationWin::Next() {
  if (restart_ && !Start()) return false;
  // Entry 0 is for First to return; Next moves on from index_, taking cached paths first and
  // reading the listing only when they run out.
  for (;;) {
    if (std::size_t(index_ + 1) < cache_.size()) {
      ++index_;
    } else {
      if (!TakeNext()) return false;
      index_ = int(cache_.size()) - 1;
    }
    // Without a filter every entry counts; under one, only an entry that makes a valid file
    // specification (a ":" other than ":AFP_Resource" in its name does not) and passes it.
    const ustring& path = cache_[std::size_t(index_)];
    if (pattern_.empty() && includeDots_) return true;
    if (FileSpec(path).IsValid() && Accepted(path)) return true;
  }
}

bool FileEnumerationWin::Previous() {
  if (restart_ && !Start()) return false;
  if (index_ == 0) return false;
  for (int i = index_ - 1; i >= 0; --i)
    if (Accepted(cache_[std::size_t(i)])) {
      index_ = i;
      return true;
    }
  --index_;
  return false;
}

bool FileEnumerationWin::Restart() {
  restart_ = true;
  return First();
}

FileSpec FileEnumerationWin::Current() {
  if (index_ < 0 || std::size_t(index_) >= cache_.size()) return FileSpec();
  current_ = FileSpec(cache_[std::size_t(index_)]);
  return current_;
}

bool FolderTree::MatchesPattern(FileSpec& entry, const ustring& pattern, bool foldersToo) {
  ustring name;
  if (entry.IsFolder()) {
    if (!foldersToo) return false;
    entry.GetFolderName(name);
  } else {
    entry.GetFileName(name);
  }
  return !name.empty() && MatchesWildcard(name, pattern);
}

bool FolderTree::Walk() {
  seen_.clear();
  return WalkOne(root_);
}

bool FolderTree::WalkOne(FileSpec folder) {
  std::string native;
  struct stat st {};
  if (!ToNativePath(folder.GetPathUni16(), native) || ::stat(native.c_str(), &st) != 0) return false;
  // stat follows links, so a link and its target give the same device and inode pair; a pair
  // already in the set ends this branch.
  if (!seen_.insert({static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)}).second)
    return false;
  FileEnumeration list(folder);
  list.SetIncludeDotEntries(includeDotEntries_);
  // An empty folder also answers false here, so for Walk false does not only mean a failure. The
  // recursive call below ignores the answer and the walk goes on.
  if (!list.First()) return false;
  do {
    FileSpec entry = list.Current();
    if (!entry.IsValid()) continue;
    // With packageAsFolder_ at 1 a package is entered like a folder; with another value it is
    // handed to VisitFile whole.
    if (!entry.IsFolder() || (packageAsFolder_ != 1 && entry.IsPackage())) {
      VisitFile(entry);
    } else {
      struct stat sub {};
      std::string subNative;
      // Checked before EnterFolder, so a folder met again gets neither EnterFolder nor
      // LeaveFolder.
      if (ToNativePath(entry.GetPathUni16(), subNative) && ::stat(subNative.c_str(), &sub) == 0 &&
          seen_.count({static_cast<unsigned long long>(sub.st_dev), static_cast<unsigned long long>(sub.st_ino)}))
        continue;  // a folder of this walk met again through a link
      // Returning false from EnterFolder skips the contents only; LeaveFolder is still called.
      if (EnterFolder(entry)) WalkOne(entry);
      LeaveFolder(entry);
    }
  } while (list.Next());
  return true;
}

}  // namespace Kelbar
