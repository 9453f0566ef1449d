/*
 * Carries out file and folder operations on absolute paths with POSIX calls, from creating,
 * renaming, copying and trashing to attributes, times and identity checks. A symbolic link plays
 * the part of a shortcut, so many operations look at the entry with lstat first and treat a link
 * apart from what it leads to. System errors leave as exceptions through Fail, while several
 * expected outcomes, such as a file that is already there or already gone, come back as false. The
 * logic sits in the GFileOps functions, which call one another for parent folders, shortcut
 * resolution and link copies. The path members at the end pass the path itself on to them or to
 * the path's own queries.
 */
#include "foundation/GFileOps.h"

#include "foundation/CDLLVersion.h"
#include "foundation/GException.h"

#include "platform/os/atomic_file.h"
#include "platform/os/os.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {
// Requires an absolute path before converting it, so that the system calls below do not depend on
// the process's current folder.
std::string Posix(const GPathName& p)
{
    p.RequireAbsolute();
    return p.GetFileSystemPath();
}

// Throws for an errno value. Zero is turned into EIO, so the exception never carries "no error".
// Callers that clean up first save errno, because a close, chmod or unlink in between may
// overwrite it.
[[noreturn]] void Fail(int err) { throw PWin32SystemException(err ? err : EIO); }

bool LstatOk(const std::string& p, struct stat& st) { return lstat(p.c_str(), &st) == 0; }

// A rename that never replaces an entry already at the new path (a plain rename would
// drop a file or an empty folder of that name): 0, or -1 with errno (EEXIST when taken).
int RenameNoReplace(const std::string& from, const std::string& to)
{
    // Renaming an entry to its own name is a success that changes nothing; the exclusive rename
    // below would find the entry itself at the new path and answer EEXIST.
    if (from == to)
        return 0;
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL comes from a file system without the flag, ENOSYS from a kernel without the call.
    // Other errors, EEXIST among them, are the real answer and must not reach the plain rename
    // below.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    struct stat st;  // a file system without the exclusive rename: look first
    if (lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return rename(from.c_str(), to.c_str());
}

// Two spellings count, ".lnk" and ".LNK"; a mixed one such as "a.Lnk" is taken as having no
// suffix. The length test comes first because size() - 4 would wrap around on a shorter name.
bool HasLnk(const GString& name)
{
    std::string n = name.ToUTF8();
    return n.size() >= 4 && (n.compare(n.size() - 4, 4, ".lnk") == 0 || n.compare(n.size() - 4, 4, ".LNK") == 0);
}

// Copies content and permission bits through an AtomicFile. A failed read or write leaves before
// commit is reached. Since open follows links, a link given as the source yields the bytes of its
// target.
void CopyBytes(const std::string& from, const std::string& to)
{
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        Fail(errno);
    struct stat st;
    fstat(in, &st);
    qxos::AtomicFile out;
    if (!out.open(to)) {
        // close may change errno, so the reason of the failure is kept aside first.
        int e = errno;
        close(in);
        Fail(e);
    }
    char buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        // A signal that interrupts the read is no error and no end of file; the same read is tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        // A short read is normal, so just the n bytes received are written. Zero means end of file
        // and passes this test to reach the break below.
        if (n < 0 || (n > 0 && !out.write(buf, size_t(n)))) {
            int e = errno;
            close(in);
            Fail(e);
        }
        if (n == 0)
            break;
    }
    close(in);
    // The mode is set on the open descriptor before the commit, so the file already has its
    // permissions when it takes its final name. The mask drops the file type bits of st_mode,
    // which are no part of a mode to set.
    fchmod(out.descriptor(), st.st_mode & 07777);
    if (!out.commit(false))
        Fail(errno);
}

// The text a symbolic link holds; read with a growing buffer up to a bound, so a
// long target is never cut.
std::string ReadLinkText(const std::string& p)
{
    constexpr size_t kLinkTextLimit = 65536;
    for (size_t size = 1024;; size *= 4) {
        std::vector<char> buf(size);
        ssize_t n = readlink(p.c_str(), buf.data(), buf.size());
        if (n < 0)
            Fail(errno);
        // readlink cuts silently and adds no terminator, so a buffer filled to the brim may hold a
        // cut text. A target of exactly 1024 bytes is therefore read again with 4096; the sizes go
        // 1024, 4096, 16384, 65536, and a target that fills the last one raises ENAMETOOLONG.
        if (size_t(n) < buf.size())
            return std::string(buf.data(), size_t(n));
        if (size >= kLinkTextLimit)
            Fail(ENAMETOOLONG);
    }
}

// The folder's ".hidden" file: one name per line, read by the desktop's file
// managers. Files over the bound are not ours to rewrite.
constexpr std::streamoff kHiddenListLimit = 1 << 20;

std::string HiddenListOf(const std::string& p) { return qxos::FolderOf(p) + "/.hidden"; }

// Without a slash, find_last_of gives npos and npos + 1 wraps to 0, so the whole text is the name.
// A path that ends in a slash gives an empty name, which is why callers test for empty before
// looking at the first character.
std::string NameOf(const std::string& p) { return p.substr(p.find_last_of('/') + 1); }

// False when the list is absent; true with its names otherwise.
bool ReadHiddenList(const std::string& listPath, std::vector<std::string>& names)
{
    std::ifstream in(listPath, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    // A size that cannot be told (-1) is refused like one over the bound; exactly 1048576 bytes
    // still pass. Raising matters because SetHiddenEntry writes back what was read here, and a
    // partly read list would lose names.
    if (size < 0 || size > kHiddenListLimit)
        Fail(EFBIG);
    in.seekg(0);
    std::string line;
    while (std::getline(in, line)) {
        // A list with CR LF line ends would otherwise give "a.txt\r", which never equals the name
        // "a.txt". Blank lines are dropped as well, so a rewrite of the list does not keep them.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            names.push_back(line);
    }
    return true;
}

// A leading dot decides without opening the list. When the folder has no list, names stays empty
// and the answer is false; a list over the bound raises instead.
bool IsHiddenEntry(const std::string& p)
{
    std::string name = NameOf(p);
    if (!name.empty() && name[0] == '.')
        return true;
    std::vector<std::string> names;
    ReadHiddenList(HiddenListOf(p), names);
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Hides or shows an entry by editing its folder's list. A dot name is hidden by the name itself,
// so hiding it needs no work and showing it raises.
void SetHiddenEntry(const std::string& p, bool hidden)
{
    std::string name = NameOf(p);
    if (!name.empty() && name[0] == '.') {
        if (!hidden)
            Fail(EINVAL);  // only renaming would show it
        return;
    }
    std::string listPath = HiddenListOf(p);
    std::vector<std::string> names;
    ReadHiddenList(listPath, names);
    auto it = std::find(names.begin(), names.end(), name);
    // Stops when the list already says what is asked. Hiding twice therefore adds no second line,
    // and showing an entry that was not listed creates no list file.
    if ((it != names.end()) == hidden)
        return;
    // Showing removes all lines with the name, so a list that held it twice does not keep the
    // entry hidden.
    if (hidden)
        names.push_back(name);
    else
        names.erase(std::remove(names.begin(), names.end(), name), names.end());
    // The whole list is written anew with plain line feeds. When the last name goes, the file
    // stays behind with no content.
    std::string text;
    for (const std::string& n : names)
        text += n + "\n";
    if (!qxos::WriteFileAtomically(listPath, text.data(), text.size()))
        Fail(errno);
}

// The entry an attribute is read or set on: the path itself, or with resolved
// the final target of a shortcut.
std::string AttributeTarget(const GPathName& path, bool resolved)
{
    std::string p = Posix(path);
    struct stat st;
    if (!LstatOk(p, st))
        Fail(errno);
    if (!resolved || !S_ISLNK(st.st_mode))
        return p;
    // realpath follows the full chain and also resolves links among the parent folders, so a later
    // look at ".hidden" uses the folder where the target really lies. A shortcut that leads
    // nowhere raises here.
    char real[PATH_MAX];
    if (!realpath(p.c_str(), real))
        Fail(errno);
    return real;
}
}  // namespace

// Creates an empty file, and the folders above it where they are missing. False means that the
// name was already taken; that entry is left as it was.
bool GFileOps::CreateFile(const GPathName& path)
{
    GExceptionContextScope scope(path);
    std::string p = Posix(path);
    std::string folder = qxos::FolderOf(p);
    if (!folder.empty() && !qxos::IsDirectory(folder) && !qxos::MakeDirectories(folder))
        Fail(errno);
    // O_EXCL makes the test and the creation one step. An existing file is not truncated, and a
    // link at this path, even one that leads nowhere, gives EEXIST instead of being followed. The
    // process's umask narrows 0666.
    int fd = open(p.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        Fail(errno);
    }
    close(fd);
    return true;
}

// Creates missing parents first by calling itself: for "/a/b/c" with just "/a" present, the inner
// call makes "/a/b" and this one then makes "c". True means that this call made the last folder,
// false that it was there already.
bool GFileOps::CreateFolder(const GPathName& path)
{
    GExceptionContextScope scope(path);
    std::string p = Posix(path);
    if (qxos::IsDirectory(p))
        return false;
    if (qxos::PathExists(p))
        Fail(EEXIST);
    std::string parent = qxos::FolderOf(p);
    if (!parent.empty() && !qxos::IsDirectory(parent)) {
        // A path that is its own parent has nothing above it to create; without this test the
        // recursion would not end.
        if (parent == p)
            throw GSimpleException(kGErrNotAbsolute);
        GPathName pp;
        pp.SetFileSystemPath(parent);
        CreateFolder(pp);
    }
    if (mkdir(p.c_str(), 0777) != 0) {
        // Another process may have made the folder since the test at the top. That counts as
        // already there, while a file of this name still raises.
        if (errno == EEXIST && qxos::IsDirectory(p))
            return false;
        Fail(errno);
    }
    return true;
}

// Looks at the owner's write bit alone and follows links. A path that cannot be examined, a
// missing one included, answers false and does not raise.
bool GFileOps::IsReadOnly(const GPathName& path)
{
    struct stat st;
    return stat(Posix(path).c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
}

void GFileOps::SetReadOnly(const GPathName& path, bool readOnly)
{
    GExceptionContextScope scope(path);
    std::string p = Posix(path);
    struct stat st;
    if (stat(p.c_str(), &st) != 0)
        Fail(errno);
    // Setting takes the write bit from owner, group and others; clearing gives it back to the
    // owner alone. A file of mode 0666 thus becomes 0444 and then 0644, not 0666 again.
    mode_t m = readOnly ? (st.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (st.st_mode | S_IWUSR);
    if (chmod(p.c_str(), m & 07777) != 0)
        Fail(errno);
}

// Removes a file, or a shortcut that does not lead to a folder. A missing entry or a folder gives
// false; other failures raise.
bool GFileOps::DeleteFile(const GPathName& path)
{
    GExceptionContextScope scope(path);
    std::string p = Posix(path);
    struct stat st;
    if (!LstatOk(p, st) || S_ISDIR(st.st_mode))
        return false;
    struct stat target;
    if (S_ISLNK(st.st_mode) && stat(p.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
        return false;  // a shortcut to a folder is no file (DeleteFolder removes it)
    // Links are left out because chmod follows them and would change the target's mode. A
    // read-only file gets the owner's write bit for the attempt, and its old mode back if the
    // unlink fails.
    const bool readOnly = !S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR);
    if (readOnly)
        chmod(p.c_str(), (st.st_mode | S_IWUSR) & 07777);
    if (unlink(p.c_str()) != 0) {
        // The chmod that restores the mode may overwrite errno, so the unlink's error is saved
        // before it.
        int e = errno;
        if (readOnly)
            chmod(p.c_str(), st.st_mode & 07777);
        if (e == ENOENT)
            return false;
        Fail(e);
    }
    return true;
}

bool GFileOps::DeleteFolder(const GPathName& path)
{
    GExceptionContextScope scope(path);
    std::string p = Posix(path);
    struct stat st;
    if (!LstatOk(p, st))
        return false;
    if (S_ISLNK(st.st_mode)) {  // a shortcut to a folder (or to nothing): the link goes
        struct stat target;
        // A link that leads nowhere fails the stat and so goes on to the unlink below. DeleteFile
        // accepts such a link too.
        if (stat(p.c_str(), &target) == 0 && !S_ISDIR(target.st_mode))
            return false;  // a shortcut to a file is no folder (DeleteFile removes it)
        if (unlink(p.c_str()) == 0)
            return true;
        if (errno == ENOENT)
            return false;
        Fail(errno);
    }
    if (!S_ISDIR(st.st_mode))
        return false;
    if (rmdir(p.c_str()) != 0) {
        if (errno == ENOENT)
            return false;
        Fail(errno);  // a folder that is not empty raises, as every other failure
    }
    return true;
}

// Renames a file or a shortcut within its folder and never replaces an entry that holds the new
// name. With a kind given, the new name first takes that kind's extension.
void GFileOps::Rename(GPathName& path, const GString& newName, const GFileKind* kind)
{
    std::string p = Posix(path);
    GString name(newName);
    if (kind) {
        // The extension is set on a scratch copy of the path, so the path's own rules decide how
        // the name is put together while the caller's path stays as it is.
        GPathName typed(path);
        typed.SetName(name);
        typed.SetExtension(kind->GetExtension());
        name = typed.GetName();
    }
    struct stat st;
    // The suffix is added after the kind's extension, so a link given the name "b.txt" ends as
    // "b.txt.lnk".
    if (LstatOk(p, st) && S_ISLNK(st.st_mode) && !HasLnk(name))
        name.Append(GString(".lnk"));
    GPathName target(path);
    target.SetName(name);
    GExceptionContextScope scope(kGErrMoving, path, target);
    // Tested here and not earlier, so that the exception is raised while the scope with both paths
    // is in place. A real folder is refused; RenameFolder takes those.
    if (!LstatOk(p, st) || S_ISDIR(st.st_mode))
        Fail(ENOENT);
    if (RenameNoReplace(p, Posix(target)) != 0)
        Fail(errno);
    // The caller's path changes after the rename has succeeded; when an exception leaves this
    // function it still names the old entry.
    path = target;
}

void GFileOps::RenameFolder(GPathName& path, const GString& newName)
{
    const std::string p = Posix(path);
    // A shortcut to a folder counts as a folder: the link itself is renamed and
    // keeps its ".lnk".
    struct stat st;
    const bool link = LstatOk(p, st) && S_ISLNK(st.st_mode);
    GString name(newName);
    if (link && !HasLnk(name))
        name.Append(GString(".lnk"));
    GPathName target(path);
    target.SetName(name);
    GExceptionContextScope scope(kGErrMoving, path, target);
    struct stat followed;
    // stat follows links, so a shortcut to a folder passes. A shortcut to a file, or one that
    // leads nowhere, raises ENOENT.
    if (stat(p.c_str(), &followed) != 0 || !S_ISDIR(followed.st_mode))
        Fail(ENOENT);
    if (RenameNoReplace(p, Posix(target)) != 0)
        Fail(errno);
    path = target;
}

int32_t GFileOps::GetDriveKind(const GPathName& path, bool resolved)
{
    GPathName at(path);
    GPathName target;
    if (resolved && TryResolveShortcut(path, target))
        at = target;
    // Starts as unknown, so a query that leaves the value alone ends in the default case below.
    int32_t volume = kGVolumeUnknown;
    at.GetVolumeKind(volume);
    switch (volume) {
    case kGVolumeFixed:
        return kDriveFixed;
    case kGVolumeRemote:
        return kDriveRemote;
    case kGVolumeOptical:
        return kDriveCDROM;
    case kGVolumeNoRoot:
        return kDriveNoRoot;
    case kGVolumeRemovable:
        return kDriveRemovable;
    case kGVolumeRAMDisk:
        return kDriveRAMDisk;
    default:
        return kDriveUnknown;
    }
}

// Goes by the extension alone, without opening the file. A shortcut takes the type of its target;
// one that cannot be resolved is looked up by its own extension.
GFileKind* GFileOps::GetFileType(const GPathName& path)
{
    GPathName at(path);
    GPathName target;
    if (TryResolveShortcut(path, target))
        at = target;
    GString extension;
    at.GetExtension(extension);
    return GFileKindTable::FindByExtension(extension);
}

// Even with rename false this has an effect: a path that is a shortcut is replaced by its target.
void GFileOps::SetFileType(GPathName& path, const GFileKind& kind, bool rename)
{
    GPathName target;
    if (TryResolveShortcut(path, target))
        path = target;
    if (!rename)
        return;
    GString extension;
    path.GetExtension(extension);
    // The comparison ignores letter case, so a file whose extension differs just in capitals keeps
    // its name.
    if (extension.EqualsNoCase(kind.GetExtension()))
        return;
    GPathName renamed(path);
    renamed.SetExtension(kind.GetExtension());
    // No kind is passed because the name already carries the new extension. Rename also updates
    // the caller's path.
    Rename(path, renamed.GetName());
}

// The caller's path keeps the new extension even when the file already exists and the result is
// false.
bool GFileOps::CreateFileOfType(GPathName& path, const GFileKind& kind, bool setExtension)
{
    if (setExtension)
        path.SetExtension(kind.GetExtension());
    return CreateFile(path);
}

// Reports failure by its result and lets no exception out, so callers can fall back to the path
// they were given.
bool GFileOps::TryResolveShortcut(const GPathName& link, GPathName& target)
{
    try {
        // Resolved into a local first, so target keeps its old value whenever the result is false.
        GPathName t;
        if (!link.IsShortcut() || !link.ResolveShortcut(t) || t.GetFileSystemPath().empty())
            return false;
        target = t;
        return true;
    } catch (...) {  // a relative path or an unreadable entry: no target
        return false;
    }
}

// Moves a file into a folder under its own name and returns the new path. The folder is created
// when missing.
GPathName GFileOps::MoveToFolder(const GPathName& file, const GPathName& folder, bool replace)
{
    GPathName target(folder);
    target.AppendString(file.GetName());
    GExceptionContextScope scope(kGErrMoving, file, target);
    std::string from = Posix(file), to = Posix(target);
    struct stat st;
    if (!LstatOk(from, st) || S_ISDIR(st.st_mode))
        Fail(ENOENT);
    struct stat old;
    // lstat is used so that a shortcut at the new path counts as taken, even one that leads
    // nowhere. If an entry is there, the folder exists too, so CreateFolder is needed just in the
    // other branch.
    if (LstatOk(to, old)) {
        if (!replace)
            Fail(EEXIST);  // as the system refuses a move onto an existing file
    } else {
        CreateFolder(folder);
    }
    if (rename(from.c_str(), to.c_str()) != 0) {
        if (errno != EXDEV)
            Fail(errno);
        CopyBytes(from, to);  // another volume: copy, keep the times, then remove
        // The times come from the lstat made before the copy, because reading the source may
        // itself have moved its access time.
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        utimensat(AT_FDCWD, to.c_str(), times, 0);
        // The source goes last: when the copy raises, control does not get here and the source is
        // still in place.
        unlink(from.c_str());
    }
    return target;
}

GPathName GFileOps::MoveFolderToFolder(const GPathName& source, const GPathName& folder, bool replace)
{
    GPathName target(folder);
    target.AppendString(source.GetName());
    GExceptionContextScope scope(kGErrMoving, source, target);
    std::string from = Posix(source), to = Posix(target);
    if (!qxos::IsDirectory(from))
        Fail(ENOENT);
    if (qxos::IsDirectory(to)) {
        if (!replace)
            throw GSimpleException(kGErrDestinationExists);
        // rename can replace an empty folder but not a filled one, so the old tree has to be gone
        // before it.
        if (!qxos::RemoveTree(to))
            Fail(errno);
    } else {
        CreateFolder(folder);
    }
    // There is no copying fallback as in MoveToFolder: a move to another volume raises with EXDEV.
    if (rename(from.c_str(), to.c_str()) != 0)
        Fail(errno);
    return target;
}

// Copies a file's content, or with an unresolved shortcut the link itself. Missing destination
// folders are created.
void GFileOps::CopyFile(const GPathName& from, const GPathName& to, bool replace, bool resolve)
{
    GExceptionContextScope scope(kGErrCopying, from, to);
    // Resolving copies what the shortcuts lead to: the source's target, into the
    // target of a destination shortcut that exists.
    GPathName source(from), dest(to), target;
    if (resolve && TryResolveShortcut(from, target))
        source = target;
    if (resolve && TryResolveShortcut(to, target))
        dest = target;
    std::string src = Posix(source);
    struct stat st;
    if (!LstatOk(src, st))
        Fail(ENOENT);
    // st describes the source after any resolving, so this holds just when a link itself is to be
    // copied: "a.lnk" copied to "b" is written as "b.lnk". The name is settled before the test for
    // an existing destination, which must look at the final name.
    if (S_ISLNK(st.st_mode) && !HasLnk(dest.GetName())) {
        GString n = dest.GetName();
        n.Append(GString(".lnk"));
        dest.SetName(n);
    }
    std::string dst = Posix(dest);
    std::string parent = qxos::FolderOf(dst);
    if (!parent.empty() && !qxos::IsDirectory(parent))
        CreateFolder(dest.GetParent());
    // An existing destination without replacing: a shortcut raises 40015, a file the
    // system's "file exists" error, as a copy that may not overwrite does.
    struct stat existing;
    if (LstatOk(dst, existing) && !replace) {
        if (S_ISLNK(st.st_mode))
            throw GSimpleException(kGErrDestinationExists);
        Fail(EEXIST);
    }
    if (S_ISLNK(st.st_mode)) {
        CopyShortcut(source, dest);
        return;
    }
    CopyBytes(src, dst);
}

GPathName GFileOps::CopyToFolder(const GPathName& file, const GPathName& folder, bool replace)
{
    GPathName target(folder);
    GString name = file.GetName();
    target.AppendString(name);
    CopyFile(file, target, replace);
    return target;
}

// The link's path gains ".lnk" in the caller's object, and keeps it even if the creation then
// fails.
void GFileOps::CreateShortcut(GPathName& link, const GPathName& target)
{
    if (!HasLnk(link.GetName())) {
        GString n = link.GetName();
        n.Append(GString(".lnk"));
        link.SetName(n);
    }
    GExceptionContextScope scope(kGErrCreatingAlias, link, target);
    // symlink does not look at the target, so a shortcut to a missing entry can be made. A link
    // name that is taken raises EEXIST.
    if (symlink(Posix(target).c_str(), Posix(link).c_str()) != 0)
        Fail(errno);
}

// Makes a new link with the same text and replaces what is at the destination. It does not ask
// about overwriting; CopyFile does that before calling.
void GFileOps::CopyShortcut(const GPathName& from, const GPathName& to)
{
    GExceptionContextScope scope(kGErrCopying, from, to);
    std::string src = Posix(from), dst = Posix(to);
    struct stat st;
    if (!LstatOk(src, st))
        Fail(errno);
    if (!S_ISLNK(st.st_mode))
        Fail(EINVAL);
    std::string target = ReadLinkText(src);
    std::string temp;
    for (int attempt = 0;; ++attempt) {
        // symlink cannot replace an entry, so the link is made under a spare name and renamed over
        // the destination. The spare name lies in the same folder, which keeps the rename on one
        // file system. The numbers run from 0 to 100 before a taken name raises.
        temp = dst + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        if (symlink(target.c_str(), temp.c_str()) == 0)
            break;
        if (errno != EEXIST || attempt >= 100)
            Fail(errno);
    }
    if (rename(temp.c_str(), dst.c_str()) != 0) {
        int e = errno;
        unlink(temp.c_str());
        Fail(e);
    }
}

// Answers whether all the attributes in the mask hold together: with both bits set, a hidden but
// writable file gives false. A mask with neither bit gives true for an existing entry.
bool GFileOps::GetAttribute(const GPathName& path, int32_t mask, bool resolved)
{
    GExceptionContextScope scope(path);
    std::string p = AttributeTarget(path, resolved);
    struct stat st;
    if (!LstatOk(p, st))
        Fail(errno);
    bool all = true;
    if (mask & kAttrReadOnly)
        all = all && !S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR);
    if (mask & kAttrHidden)
        all = all && IsHiddenEntry(p);
    return all;
}

void GFileOps::SetAttribute(const GPathName& path, int32_t mask, bool on, bool resolved)
{
    GExceptionContextScope scope(path);
    std::string p = AttributeTarget(path, resolved);
    struct stat st;
    if (!LstatOk(p, st))
        Fail(errno);
    if (mask & kAttrReadOnly) {
        const bool readOnly = !S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR);
        // Clearing read-only on a link finds nothing to change and passes; setting it on a link is
        // what raises.
        if (readOnly != on) {
            if (S_ISLNK(st.st_mode))
                Fail(EPERM);  // a link has no permissions of its own
            mode_t m = on ? (st.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (st.st_mode | S_IWUSR);
            if (chmod(p.c_str(), m & 07777) != 0)
                Fail(errno);
        }
    }
    if (mask & kAttrHidden)
        SetHiddenEntry(p, on);
}

// Follows links, so a shortcut gives the time of its target. The result is in UTC and whole
// seconds.
GDateTime GFileOps::GetTime(const GPathName& path, int32_t kind)
{
    GExceptionContextScope scope(path);
    struct statx sx {};
    if (statx(AT_FDCWD, Posix(path).c_str(), 0, STATX_MTIME | STATX_BTIME, &sx) != 0)
        Fail(errno);
    // The creation time where the file system keeps one; else the modification time,
    // the nearest it has.
    const bool birth = kind == kTimeCreation && (sx.stx_mask & STATX_BTIME);
    std::tm t{};
    time_t s = time_t(birth ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec);
    gmtime_r(&s, &t);
    // std::tm counts months from 0 and years from 1900, hence the additions: tm_mon 0 and tm_year
    // 100 stand for January 2000.
    return GDateTime(t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, true);
}

void GFileOps::SetTime(const GPathName& path, const GDateTime& time, int32_t kind)
{
    GExceptionContextScope scope(path);
    // No Linux call sets a file's creation time: asking for it fails, nothing changes.
    if (kind == kTimeCreation)
        Fail(ENOTSUP);
    std::tm t{};
    t.tm_mday = time.day;
    t.tm_mon = time.month - 1;
    t.tm_year = time.year - 1900;
    t.tm_hour = time.hour;
    t.tm_min = time.minute;
    t.tm_sec = time.second;
    struct timespec times[2];
    // The access time stays untouched; with UTIME_OMIT the seconds beside it are ignored.
    times[0].tv_nsec = UTIME_OMIT;
    times[0].tv_sec = 0;
    // timegm reads the fields as UTC, matching gmtime_r in GetTime, so a time set here reads back
    // the same to the second. mktime would shift it by the local zone.
    times[1].tv_sec = timegm(&t);
    times[1].tv_nsec = 777 * 1000000L;  // as the system stores it: 777 ms
    if (utimensat(AT_FDCWD, Posix(path).c_str(), times, 0) != 0)
        Fail(errno);
}

bool GFileOps::IsSameFile(const GPathName& a, const GPathName& b)
{
    // Names are compared exactly: file names here tell letter case apart, so "Doc.txt"
    // and "doc.txt" are two files; one file under two spellings (a case-insensitive
    // mount, a link) is found by its identity below.
    if (a.GetPath() == b.GetPath())
        return true;
    // Inode numbers are unique within one file system, so the device must match as well. If either
    // path cannot be examined the answer is false, whereas two equal paths were answered above
    // without touching the disk.
    struct stat sa, sb;
    return stat(Posix(a).c_str(), &sa) == 0 && stat(Posix(b).c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Compares the device numbers of what the paths lead to. A path that does not exist gives false,
// even beside one on the same volume.
bool GFileOps::IsSameVolume(const GPathName& a, const GPathName& b)
{
    struct stat sa, sb;
    if (stat(Posix(a).c_str(), &sa) != 0 || stat(Posix(b).c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev;
}

void GFileOps::GetFileVersion(const GPathName& path, int32_t& major, int32_t& minor)
{
    GExceptionContextScope scope(path);
    major = minor = 0;
    int32_t third = 0;
    char real[PATH_MAX];
    const std::string p = Posix(path);
    // Links are resolved first, so the version is asked of the real file.
    if (!realpath(p.c_str(), real) || !CDLLVersion::GetFileVersion(real, major, minor, third)) {
        // A failed query may have filled one of the numbers already; both are zero again when the
        // exception leaves.
        major = minor = 0;
        throw GSimpleException(kGErrHResult);
    }
}

// The regular file test is needed because on folders the execute permission means the right to
// enter, and access would grant it there too.
bool GFileOps::IsExecutable(const GPathName& path)
{
    std::string p = Posix(path);
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

// Moves an entry to the user's trash folder as a pair that shares one name: the entry under
// "files" and a description under "info".
void GFileOps::MoveToRecycleBin(const GPathName& path)
{
    GExceptionContextScope scope(path);
    std::string p = Posix(path);
    const char* data = std::getenv("XDG_DATA_HOME");
    // A variable that is set but empty counts as unset.
    std::string trash = (data && *data ? std::string(data) : qxos::HomeFolder() + "/.local/share") + "/Trash";
    if (!qxos::MakeDirectories(trash + "/files") || !qxos::MakeDirectories(trash + "/info"))
        throw GSimpleException(kGErrShell);
    std::string base = p.substr(p.find_last_of('/') + 1), name = base;
    // The name must be free in both places, since the pair shares it. A second "a.txt" becomes
    // "a.txt.2", a third "a.txt.3".
    for (int n = 2;
         qxos::PathExists(trash + "/files/" + name) || qxos::PathExists(trash + "/info/" + name + ".trashinfo"); ++n)
        name = base + "." + std::to_string(n);
    GDateTime now(true);
    char date[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02d", now.year, now.month, now.day, now.hour,
                  now.minute, now.second);
    // The trash's Path key holds the path escaped as in URLs: a blank, a per cent sign or a
    // line end in a name must not break the info file for the file managers that read it.
    std::string escaped;
    // Slashes stay, so "/a b%" becomes "/a%20b%25". The byte is unsigned because a name in UTF-8
    // has bytes over 127; as negative values they would index outside kHex.
    for (unsigned char c : p) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            escaped += char(c);
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            escaped += '%';
            escaped += kHex[c >> 4];
            escaped += kHex[c & 15];
        }
    }
    std::string info = "[Trash Info]\nPath=" + escaped + "\nDeletionDate=" + date + "\n";
    const std::string infoPath = trash + "/info/" + name + ".trashinfo";
    // The description is written before the move, so an entry does not arrive in the trash without
    // one. If the move fails, it is removed again.
    if (!qxos::WriteFileAtomically(infoPath, info.data(), info.size()))
        throw GSimpleException(kGErrShell);
    if (rename(p.c_str(), (trash + "/files/" + name).c_str()) != 0) {
        unlink(infoPath.c_str());
        throw GSimpleException(kGErrShell);  // another volume, or not allowed
    }
}

// --- The operations as members of the path ----------------------------------------

const GPathName& PWin32PathNameImp::Self() const { return static_cast<const GPathName&>(*this); }
// The downcast holds just for objects that are in fact a GPathName; these members must not be
// called on a bare PWin32PathNameImp.
GPathName& PWin32PathNameImp::Self() { return static_cast<GPathName&>(*this); }

bool PWin32PathNameImp::IsFile() const { return Self().IsFile(); }
bool PWin32PathNameImp::IsFolder() const { return Self().IsFolder(); }
// Gives the answer of IsFile, but insists on an absolute path first.
bool PWin32PathNameImp::Exists() const
{
    Self().RequireAbsolute();
    return Self().IsFile();
}
bool PWin32PathNameImp::IsShortcut() const { return Self().IsShortcut(); }
bool PWin32PathNameImp::IsSameFile(const GPathName& other) const { return GFileOps::IsSameFile(Self(), other); }
bool PWin32PathNameImp::IsInUse() const { return Self().IsInUse(); }
int32_t PWin32PathNameImp::IsReadOnly() const { return GFileOps::IsReadOnly(Self()) ? kReadOnlyYes : kReadOnlyNo; }
bool PWin32PathNameImp::IsHidden() const { return GFileOps::IsHidden(Self()); }
GDateTime PWin32PathNameImp::GetTime(int32_t kind) const { return GFileOps::GetTime(Self(), kind); }
void PWin32PathNameImp::SetTime(const GDateTime& time, int32_t kind) const { GFileOps::SetTime(Self(), time, kind); }
int32_t PWin32PathNameImp::GetDriveKind(bool resolved) const { return GFileOps::GetDriveKind(Self(), resolved); }
bool PWin32PathNameImp::IsSameVolume(const GPathName& other) const { return GFileOps::IsSameVolume(Self(), other); }
bool PWin32PathNameImp::IsExecutable() const { return GFileOps::IsExecutable(Self()); }
void PWin32PathNameImp::GetFileVersion(int32_t& major, int32_t& minor) const
{
    GFileOps::GetFileVersion(Self(), major, minor);
}
GFileKind* PWin32PathNameImp::GetFileType() const { return GFileOps::GetFileType(Self()); }
bool PWin32PathNameImp::CreateFile() const { return GFileOps::CreateFile(Self()); }
// Not const, unlike CreateFile, because the extension may be set on this very path.
bool PWin32PathNameImp::CreateFileOfType(const GFileKind& kind, bool setExtension)
{
    return GFileOps::CreateFileOfType(Self(), kind, setExtension);
}
bool PWin32PathNameImp::CreateFolder() const { return GFileOps::CreateFolder(Self()); }
bool PWin32PathNameImp::DeleteFile() const { return GFileOps::DeleteFile(Self()); }
bool PWin32PathNameImp::DeleteFolder() const { return GFileOps::DeleteFolder(Self()); }
void PWin32PathNameImp::MoveToRecycleBin() const { GFileOps::MoveToRecycleBin(Self()); }
void PWin32PathNameImp::Rename(const GString& newName, const GFileKind* kind)
{
    GFileOps::Rename(Self(), newName, kind);
}
void PWin32PathNameImp::RenameFolder(const GString& newName) { GFileOps::RenameFolder(Self(), newName); }
void PWin32PathNameImp::SetFileType(const GFileKind& kind, bool rename) { GFileOps::SetFileType(Self(), kind, rename); }
GPathName PWin32PathNameImp::MoveToFolder(const GPathName& folder, bool replace) const
{
    return GFileOps::MoveToFolder(Self(), folder, replace);
}
GPathName PWin32PathNameImp::MoveFolderToFolder(const GPathName& folder, bool replace) const
{
    return GFileOps::MoveFolderToFolder(Self(), folder, replace);
}
void PWin32PathNameImp::CopyFile(const GPathName& to, bool replace, bool resolve) const
{
    GFileOps::CopyFile(Self(), to, replace, resolve);
}
GPathName PWin32PathNameImp::CopyToFolder(const GPathName& folder, bool replace) const
{
    return GFileOps::CopyToFolder(Self(), folder, replace);
}
// This path is the link to be made and the argument is what it leads to. It is not const because
// the link's name may gain ".lnk".
void PWin32PathNameImp::CreateShortcut(const GPathName& target) { GFileOps::CreateShortcut(Self(), target); }
bool PWin32PathNameImp::ResolveShortcut(GPathName& target) const { return Self().ResolveShortcut(target); }
bool PWin32PathNameImp::TryResolveShortcut(GPathName& target) const
{
    return GFileOps::TryResolveShortcut(Self(), target);
}
void PWin32PathNameImp::CopyShortcut(const GPathName& to) const { GFileOps::CopyShortcut(Self(), to); }
GPathName PWin32PathNameImp::ResolvedPath() const { return Self().ResolvedPath(); }
void PWin32PathNameImp::ToNativeLong(GString& out) const { Self().GetNativeLongPath(out); }
void PWin32PathNameImp::SetReadOnly(bool readOnly) const { GFileOps::SetReadOnly(Self(), readOnly); }
void PWin32PathNameImp::SetHidden(bool hidden) const { GFileOps::SetHidden(Self(), hidden); }
bool PWin32PathNameImp::GetAttribute(int32_t mask, bool resolved) const
{
    return GFileOps::GetAttribute(Self(), mask, resolved);
}
void PWin32PathNameImp::SetAttribute(int32_t mask, bool on, bool resolved) const
{
    GFileOps::SetAttribute(Self(), mask, on, resolved);
}
