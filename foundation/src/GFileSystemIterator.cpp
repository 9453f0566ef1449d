/*
 * Walks a folder tree one entry at a time, reading folders with readdir and handing each entered
 * folder or shortcut to a nested iterator. Start notes the folder and the masks, and the folder is
 * opened at the first GetNext, which then moves between listing, an active child and finished.
 * Classify decides about a found entry, both whether to report it and whether to enter it, so a
 * reported folder comes before its contents. Children point back to their parents, which lets Open
 * recognise a folder already being walked. GFileSystemIterator keeps the current path on top of
 * this and holds null at the end.
 */
#include "foundation/GFileSystemIterator.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace {
// Nested iterators deeper than this are not started: a backstop beside the cycle
// check, against absurdly deep trees.
constexpr int32_t kMaxDepth = 256;

// The values equal the mask bits tested in Classify, where 1 is files, 2 folders and 4 shortcuts;
// bit 8 there admits hidden entries.
enum { kKindFile = 1, kKindFolder = 2, kKindShortcut = 4 };

// True when the name can be appended to the folder's text as it stands. Names with a backslash, a
// colon or a byte over 127 go through SetFileSystemPath instead.
bool IsPlainAscii(const char* s)
{
    for (; *s; ++s) {
        unsigned char c = static_cast<unsigned char>(*s);
        if (c >= 0x80 || c == '\\' || c == ':')
            return false;
    }
    return true;
}

// The result points into the argument's own buffer and is valid as long as that string lives
// unchanged.
const char* BaseNameOf(const std::string& posix)
{
    size_t slash = posix.find_last_of('/');
    return posix.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// Follows a single link step. A relative target is joined to the link's folder, so "/a/l" holding
// "../b" gives "/a/../b". Failure, or a target that fills the buffer and may be cut, gives an
// empty string.
std::string ReadLinkTarget(const std::string& link)
{
    std::string buf(PATH_MAX, '\0');
    ssize_t n = readlink(link.c_str(), buf.data(), buf.size());
    if (n <= 0 || size_t(n) >= buf.size())
        return std::string();
    buf.resize(size_t(n));
    if (buf[0] != '/') {
        size_t slash = link.find_last_of('/');
        buf = (slash == std::string::npos ? std::string(".") : link.substr(0, slash)) + "/" + buf;
    }
    return buf;
}
}  // namespace

PWin32FileSystemIteratorImp::~PWin32FileSystemIteratorImp()
{
    Close();
    if (ownsChild_)
        delete child_;
}

bool PWin32FileSystemIteratorImp::Start(const GPathName& folder, int32_t reportMask, int32_t descendMask)
{
    Close();
    posix_ = folder.GetFileSystemPath();
    folder_ = folder;
    struct stat st;
    // A starting folder that is itself a link is walked at its target, so entries appear under the
    // target's path. A single entry keeps its own path, which is why singleEntry_ must be set
    // before Start.
    if (!singleEntry_ && lstat(posix_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::string target = ReadLinkTarget(posix_);
        if (!target.empty()) {
            posix_ = target;
            folder_.SetFileSystemPath(target);
        }
    }
    reportMask_ = reportMask;
    descendMask_ = descendMask;
    state_ = kNotStarted;
    findHandle_ = nullptr;
    // Kept with a closing slash, so Classify can make an entry's path by appending the name.
    folderText_ = folder_.GetPath().ConvertTo(GUTF8Encoding::GetInstance());
    if (folderText_.GetLength() == 0 || folderText_.GetData()[folderText_.GetLength() - 1] != '/')
        folderText_.AppendByte('/');
    return true;
}

// May be called repeatedly: the handle is cleared after closing, so it is not closed twice.
void PWin32FileSystemIteratorImp::Close()
{
    if (findHandle_) {
        closedir(static_cast<DIR*>(findHandle_));
        findHandle_ = nullptr;
    }
    state_ = kFinished;
}

// Asks the iterators above this one, not itself. Single entries are passed over because they open
// no folder and so record no identity.
bool PWin32FileSystemIteratorImp::OnChain(uint64_t dev, uint64_t ino) const
{
    for (const PWin32FileSystemIteratorImp* p = parent_; p; p = p->parent_)
        if (!p->singleEntry_ && p->dev_ == dev && p->ino_ == ino)
            return true;
    return false;
}

bool PWin32FileSystemIteratorImp::Open()
{
    if (singleEntry_) {
        struct stat st;
        return stat(posix_.c_str(), &st) == 0;
    }
    DIR* d = opendir(posix_.c_str());
    if (!d)
        return false;
    struct stat st;
    // The identity is taken from the opened folder, so it belongs to the one that will be listed.
    if (fstat(dirfd(d), &st) == 0) {
        dev_ = uint64_t(st.st_dev);
        ino_ = uint64_t(st.st_ino);
        if (OnChain(dev_, ino_)) {  // reached again through shortcuts: a cycle
            closedir(d);
            return false;
        }
    }
    findHandle_ = d;
    return true;
}

void PWin32FileSystemIteratorImp::StartChild(const GPathName& path, const std::string& posix, bool single)
{
    if (ownsChild_)
        delete child_;
    child_ = new PWin32FileSystemIteratorImp();
    ownsChild_ = true;
    // These fields must be set before Start, which looks at singleEntry_, and before the first
    // GetNext, where Open climbs through parent_.
    child_->singleEntry_ = single;
    child_->parent_ = this;
    child_->depth_ = depth_ + 1;
    child_->Start(path, reportMask_, descendMask_);
    // Start derives posix_ from the path; the file system's own spelling replaces it here, so the
    // child opens exactly the name that was found.
    child_->posix_ = posix;
}

// Decides about one found entry: starts a nested iterator when it is to be
// entered and fills entry when it is to be reported (the result).
bool PWin32FileSystemIteratorImp::Classify(const std::string& name, int kind, GPathName& entry)
{
    std::string posix;
    if (singleEntry_) {
        posix = posix_;
        entry = folder_;
    } else {
        if (name == "." || name == "..")
            return false;
        posix = posix_;
        if (posix.empty() || posix.back() != '/')
            posix += '/';
        posix += name;
        if (IsPlainAscii(name.c_str())) {
            GBuffer text(folderText_);
            text.Append(name.data(), int32_t(name.size()));
            entry.SetPathRaw(GString(text, GUTF8Encoding::GetInstance()));
        } else {
            entry.SetFileSystemPath(posix);
        }
    }
    const char* base = singleEntry_ ? BaseNameOf(posix) : name.c_str();
    const bool hidden = base[0] == '.';
    // The first iterator has depth 0, so the deepest one started has depth 256. Folders at the
    // limit are still reported, just not entered.
    const bool canDescend = depth_ < kMaxDepth;
    if (kind == kKindFolder) {
        if ((descendMask_ & 2) && (!hidden || (descendMask_ & 8)) && canDescend) {
            StartChild(entry, posix, false);
            // The child is made ready but not read yet: this call still returns the folder itself,
            // and the next GetNext begins with its contents.
            state_ = kInFolder;
        }
        return (reportMask_ & 2) && (!hidden || (reportMask_ & 8));
    }
    const bool shortcut = kind == kKindShortcut;
    if (shortcut && (descendMask_ & 4) && (!hidden || (descendMask_ & 8)) && canDescend) {
        // A shortcut that leads (through any chain of links) to a file is that file under the
        // shortcut's own path, as every reader of the path sees it (the alternatives links
        // of the font packages, for one); a shortcut to a folder is walked at its target, where
        // a folder already on the walk's chain (a cycle) is not entered again.
        struct stat st;
        const bool toFile = stat(posix.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
        const std::string target = toFile ? std::string() : ReadLinkTarget(posix);
        if (toFile) {
            StartChild(entry, posix, true);
            state_ = kInShortcut;
        } else if (!target.empty()) {
            GPathName t;
            t.SetFileSystemPath(target);
            // The target is visited as a single entry; if it is a folder, that child's own
            // Classify then enters it when bit 2 allows.
            StartChild(t, target, true);
            state_ = kInShortcut;
        }
    }
    // Reporting does not depend on entering. With report bits 1 and 4 and descend bit 4, a visible
    // shortcut to a file comes twice, first as a shortcut and then from the child as a file.
    return (reportMask_ & (shortcut ? 4 : 1)) && (!hidden || (reportMask_ & 8));
}

bool PWin32FileSystemIteratorImp::GetNext(GPathName& entry)
{
    while (state_ != kFinished) {
        if (state_ == kNotStarted) {
            // A folder that cannot be opened, or that closes a cycle, ends this iterator quietly;
            // a parent then goes on with its next entry.
            if (!Open()) {
                entry.Clear();
                state_ = kFinished;
                return false;
            }
            state_ = kListing;
            if (singleEntry_) {
                // The one path visited: classified by what it finally points to.
                struct stat st;
                int kind = stat(posix_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? kKindFolder : kKindFile;
                if (Classify(std::string(), kind, entry))
                    return true;
            }
            continue;
        }
        if (state_ == kListing) {
            // A single entry has nothing to list: it was handled on opening, and control returns
            // here after it or its child is done.
            if (singleEntry_) {
                entry.Clear();
                state_ = kFinished;
                return false;
            }
            dirent* e = readdir(static_cast<DIR*>(findHandle_));
            if (!e) {
                closedir(static_cast<DIR*>(findHandle_));
                findHandle_ = nullptr;
                entry.Clear();
                state_ = kFinished;
                return false;
            }
            int kind;
            switch (e->d_type) {
            case DT_DIR:
                kind = kKindFolder;
                break;
            case DT_LNK:
                kind = kKindShortcut;
                break;
            // Some file systems do not tell the type in the listing. lstat is used so that a link
            // shows as a shortcut and not as its target.
            case DT_UNKNOWN: {
                struct stat st;
                std::string p = posix_ + "/" + e->d_name;
                if (lstat(p.c_str(), &st) != 0)
                    continue;  // gone meanwhile
                kind = S_ISDIR(st.st_mode) ? kKindFolder : S_ISLNK(st.st_mode) ? kKindShortcut : kKindFile;
                break;
            }
            default:
                kind = kKindFile;
                break;
            }
            if (Classify(e->d_name, kind, entry))
                return true;
            continue;
        }
        // A nested iterator is active.
        if (child_->GetNext(entry))
            return true;
        // The child is used up. The open folder handle has kept its place, so listing resumes
        // after the entry that was entered.
        entry.Clear();
        child_->Close();
        state_ = kListing;
    }
    return false;
}

// Moves to the first entry at once, so a new iterator already has a current path, or none if
// nothing matches.
GFileSystemIterator::GFileSystemIterator(const GPathName& folder, int32_t reportMask, int32_t descendMask)
{
    Start(folder, reportMask, descendMask);
    Next();
}

GFileSystemIterator::~GFileSystemIterator()
{
    Close();
    if (ownsCurrent_)
        delete current_;
}

GFileSystemIterator& GFileSystemIterator::Next()
{
    if (GetState() == kFinished) {
        if (ownsCurrent_)
            delete current_;
        current_ = nullptr;
        return *this;
    }
    if (!current_)
        current_ = new GPathName();
    // At the end the path is deleted and set to null, which is the mark of the end that operator==
    // tests.
    if (!GetNext(*current_)) {
        Close();
        delete current_;
        current_ = nullptr;
    }
    return *this;
}

// Two iterators without a current path are equal whatever folders they walked, so a loop can
// compare against any finished one. Otherwise both path and state must match.
bool GFileSystemIterator::operator==(const GFileSystemIterator& o) const
{
    if (!current_ || !o.current_)
        return !current_ && !o.current_;
    return *current_ == *o.current_ && GetState() == o.GetState();
}
