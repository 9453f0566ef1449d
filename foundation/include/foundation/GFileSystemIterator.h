// Walking folders: GFileSystemIterator reports the entries of a folder one at a
// time, depth first and in pre-order (a folder before its contents), in the
// order the system lists them.
//
// Two masks steer the walk, the report mask (which entries are reported) and
// the descend mask (which entries are entered):
//   1  files that are not shortcuts (report only)
//   2  folders / sub-folders
//   4  shortcuts / the targets of shortcuts
//   8  hidden entries may be reported / hidden folders and shortcuts are entered
// -1 sets every bit. On this platform a shortcut is a symbolic link and a hidden
// entry is one whose name starts with ".". A shortcut entered that leads to a
// file (through any chain of links) gives that file under the shortcut's own
// path; one that leads to a folder is walked at its target. A folder reached
// again through a chain of shortcuts (a cycle) is reported but not entered a
// second time.
//
// A folder that does not exist or cannot be listed gives an iterator at its
// end; nothing is raised.
#pragma once

#include "foundation/GAllocator.h"
#include "foundation/GPathName.h"

#include <cstdint>
#include <string>

enum : int32_t { kGIterFiles = 1, kGIterFolders = 2, kGIterShortcuts = 4, kGIterHidden = 8, kGIterAll = -1 };

class PWin32FileSystemIteratorImp : public GNonCopyable {
public:
    enum : int32_t { kNotStarted = 1, kListing = 2, kInFolder = 3, kInShortcut = 4, kFinished = 5 };

    PWin32FileSystemIteratorImp() = default;
    virtual ~PWin32FileSystemIteratorImp();

    bool Start(const GPathName& folder, int32_t reportMask, int32_t descendMask);
    // The next reported entry; false when the walk is over (entry cleared).
    bool GetNext(GPathName& entry);
    void Close();
    int32_t GetState() const { return state_; }

private:
    bool Open();
    bool Classify(const std::string& name, int kind, GPathName& entry);
    void StartChild(const GPathName& path, const std::string& posix, bool single);
    bool OnChain(uint64_t dev, uint64_t ino) const;

    int32_t state_ = kNotStarted;
    GPathName folder_;
    std::string posix_;           // the folder (or single entry) as a file-system path
    void* findHandle_ = nullptr;  // the open folder listing (DIR*)
    int32_t reportMask_ = 0;
    int32_t descendMask_ = 0;
    bool singleEntry_ = false;
    bool ownsChild_ = true;
    PWin32FileSystemIteratorImp* child_ = nullptr;
    // Guards against cycles: the iterator that created this one, and the
    // identity of the folder this one lists.
    const PWin32FileSystemIteratorImp* parent_ = nullptr;
    int32_t depth_ = 0;
    uint64_t dev_ = 0, ino_ = 0;
    GBuffer folderText_;  // the folder's portable text with a trailing "/"
};

class GFileSystemIterator : public PWin32FileSystemIteratorImp {
public:
    // An iterator at its end.
    GFileSystemIterator() = default;
    // Starts the walk at the first reported entry (a folder that is a shortcut is
    // replaced by its target).
    GFileSystemIterator(const GPathName& folder, int32_t reportMask = -1, int32_t descendMask = 0);
    ~GFileSystemIterator() override;

    GFileSystemIterator& Next();
    // The current entry's full path; null at the end. Owned by the iterator.
    const GPathName* GetCurrent() const { return current_; }
    const GPathName* get() const { return current_; }
    bool IsValid() const { return current_ != nullptr; }
    bool AtEnd() const { return current_ == nullptr; }
    GFileSystemIterator& operator++() { return Next(); }
    bool operator==(const GFileSystemIterator& o) const;
    bool operator!=(const GFileSystemIterator& o) const { return !(*this == o); }

private:
    GPathName* current_ = nullptr;
    bool ownsCurrent_ = true;
};
