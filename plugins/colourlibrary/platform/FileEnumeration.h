// Folder enumeration and the folder tree walker. FileEnumeration lists the entries directly
// inside one folder (in the order the system lists them, dot entries left out unless asked for,
// optionally filtered by a wildcard pattern); FolderTree walks a folder and its sub-folders depth
// first and hands what it meets to three virtual operations.
#pragma once

#include <dirent.h>

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "FileSpec.h"

namespace Kelbar {

// "?" matches one character and "*" any run; "\?" and "\*" are ordinary characters; case counts.
bool MatchesWildcard(const ustring& name, const ustring& pattern);

class FileEnumerationBase {
 public:
  virtual ~FileEnumerationBase() = default;
  virtual bool SetFolder(const FileSpec& folder) = 0;
  virtual FileSpec Current() = 0;
  virtual bool First() = 0;
  virtual bool Next() = 0;
  virtual bool Previous() = 0;
  virtual bool Restart() = 0;
};

class FileEnumerationImp : public FileEnumerationBase {
 public:
  virtual bool ValidatePattern(const ustring&) { return true; }
  bool SetPattern(const ustring& p) {
    pattern_ = p;
    return true;
  }
  bool GetPattern(ustring& out) const {
    out = pattern_;
    return true;
  }
  bool SetIncludeDotEntries(int v) {
    includeDots_ = v;
    return true;
  }
  int GetIncludeDotEntries() const { return includeDots_; }

 protected:
  bool restart_ = true;
  ustring pattern_;
  int includeDots_ = 0;
};

class FileEnumerationWin : public FileEnumerationImp {
 public:
  ~FileEnumerationWin() override;
  bool SetFolder(const FileSpec& folder) override;
  FileSpec Current() override;
  bool First() override;
  bool Next() override;
  bool Previous() override;
  bool Restart() override;
  virtual bool Start();

 private:
  bool Accepted(const ustring& path);
  bool TakeNext();
  FileSpec folder_;
  FileSpec current_;
  int index_ = 0;
  std::vector<ustring> cache_;
  DIR* listing_ = nullptr;
  ustring prefix_;
};

class FileEnumeration : public FileEnumerationBase {
 public:
  FileEnumeration() : imp_(new FileEnumerationWin) {}
  explicit FileEnumeration(const FileSpec& folder) : FileEnumeration() { imp_->SetFolder(folder); }
  bool SetFolder(const FileSpec& folder) override { return imp_->SetFolder(folder); }
  FileSpec Current() override { return imp_->Current(); }
  bool First() override { return imp_->First(); }
  bool Next() override { return imp_->Next(); }
  bool Previous() override { return imp_->Previous(); }
  bool Restart() override { return imp_->Restart(); }
  bool SetPattern(const ustring& p) { return imp_->SetPattern(p); }
  bool GetPattern(ustring& p) const { return imp_->GetPattern(p); }
  bool SetIncludeDotEntries(int v) { return imp_->SetIncludeDotEntries(v); }
  int GetIncludeDotEntries() const { return imp_->GetIncludeDotEntries(); }

 private:
  std::unique_ptr<FileEnumerationWin> imp_;
};

// A walker of folder trees. Folders reached twice on one walk (a symbolic link back to a folder
// being walked, or to one walked already) are not entered again, so link loops end.
class FolderTree {
 public:
  FolderTree() = default;
  explicit FolderTree(const FileSpec& root) : root_(root) {}
  virtual ~FolderTree() = default;
  virtual void VisitFile(FileSpec& entry) = 0;
  virtual bool EnterFolder(FileSpec&) { return true; }
  virtual void LeaveFolder(FileSpec&) {}

  void SetRoot(const FileSpec& root) { root_ = root; }
  bool Walk();
  bool WalkFolder(const FileSpec& folder) {
    SetRoot(folder);
    return Walk();
  }
  bool MatchesPattern(FileSpec& entry, const ustring& pattern, bool foldersToo);

 protected:
  unsigned char packageAsFolder_ = 1;
  int includeDotEntries_ = 0;
  FileSpec root_;

 private:
  bool WalkOne(FileSpec folder);
  std::set<std::pair<unsigned long long, unsigned long long>> seen_;
};

}  // namespace Kelbar
