// File and folder operations on path names. On this platform a shortcut is a
// symbolic link (its name keeps the ".lnk" rule of shortcut names), "read-only"
// is the lack of the owner's write permission, and a copy is written through a
// temporary beside the destination, so a failed copy never leaves a half-written
// file. Failures raise PWin32SystemException with the system's error number while
// the path (or, for moves and copies, both paths) is the exception context;
// relative paths raise GSimpleException 40068.
#pragma once

#include "foundation/GDateTime.h"
#include "foundation/GFileKind.h"
#include "foundation/GPathName.h"

class GFileOps {
public:
    // True when created, false when the file existed (missing folders are made).
    static bool CreateFile(const GPathName& path);
    // True when created, false when the folder existed; a file in its place raises (EEXIST).
    static bool CreateFolder(const GPathName& path);
    // A read-only file loses that first (and gets it back when deleting fails).
    // False when there is nothing to delete.
    static bool DeleteFile(const GPathName& path);
    static bool DeleteFolder(const GPathName& path);
    // Renames a file (or shortcut) in place, with kind first giving the new name
    // the type's extension; a shortcut keeps the ".lnk" ending; a folder or a
    // missing entry raises ENOENT (RenameFolder renames folders). path takes the
    // new name.
    static void Rename(GPathName& path, const GString& newName, const GFileKind* kind = nullptr);
    // Renames a folder in place (it must exist as a folder, else ENOENT); path
    // takes the new name.
    static void RenameFolder(GPathName& path, const GString& newName);
    // Drive kinds of GetDriveKind.
    enum : int32_t {
        kDriveUnknown = 0,
        kDriveFixed = 1,
        kDriveRemote = 2,
        kDriveCDROM = 3,
        kDriveNoRoot = 4,
        kDriveRemovable = 5,
        kDriveRAMDisk = 6
    };
    // The kind of the volume that holds the path (with resolved: its shortcut's
    // target), from the mounted file system's type; every absolute path here
    // has a volume root.
    static int32_t GetDriveKind(const GPathName& path, bool resolved);
    // The file type of the path's extension (of its shortcut's target).
    static GFileKind* GetFileType(const GPathName& path);
    // path becomes its resolved path; with rename, a file whose extension is
    // not the type's is renamed to it.
    static void SetFileType(GPathName& path, const GFileKind& kind, bool rename);
    // CreateFile, after giving the path the type's extension when asked.
    static bool CreateFileOfType(GPathName& path, const GFileKind& kind, bool setExtension);
    // The target of a shortcut; false, raising nothing, when the path is no
    // shortcut, cannot be read or names no target.
    static bool TryResolveShortcut(const GPathName& link, GPathName& target);
    // Moves into folder (made when missing); the new path. A read-only file in the
    // way is replaced when replace is set, else the move raises PWin32SystemException
    // (EEXIST); the moved file keeps its times.
    static GPathName MoveToFolder(const GPathName& file, const GPathName& folder, bool replace);
    // Without replace an existing folder raises GSimpleException 40015.
    static GPathName MoveFolderToFolder(const GPathName& source, const GPathName& folder, bool replace);
    // Without replace an existing destination raises PWin32SystemException (EEXIST),
    // or GSimpleException 40015 when the source is a shortcut. With resolve the source
    // shortcut's target is copied, and an existing destination shortcut is written
    // through to its target.
    static void CopyFile(const GPathName& from, const GPathName& to, bool replace, bool resolve = false);
    static GPathName CopyToFolder(const GPathName& file, const GPathName& folder, bool replace);
    static void CreateShortcut(GPathName& link, const GPathName& target);
    // The shortcut at from saved again at to, pointing where from points. The new
    // link is made under a temporary name beside to and renamed over it, so an
    // existing entry at to is either replaced whole or left as it was.
    static void CopyShortcut(const GPathName& from, const GPathName& to);
    // Attribute masks of GetAttribute and SetAttribute.
    enum : int32_t { kAttrReadOnly = 1, kAttrHidden = 2 };
    // Whether every attribute of mask is on (of the entry itself, or with
    // resolved of the shortcut's target). Read-only is the lack of the owner's
    // write permission; hidden is a name starting with "." or a name listed in its
    // folder's ".hidden" file (as the desktop's file managers read it). A missing
    // entry raises.
    static bool GetAttribute(const GPathName& path, int32_t mask, bool resolved);
    // Sets or clears the attributes of mask; the file system is changed only for
    // an attribute whose value changes. Hiding adds the name to the folder's
    // ".hidden" file (rewritten atomically) and showing removes it; a name
    // starting with "." cannot be shown without renaming it and raises EINVAL.
    static void SetAttribute(const GPathName& path, int32_t mask, bool on, bool resolved);
    static bool IsHidden(const GPathName& path) { return GetAttribute(path, kAttrHidden, false); }
    static void SetHidden(const GPathName& path, bool hidden) { SetAttribute(path, kAttrHidden, hidden, false); }
    // Same file: equal texts ignoring case, or the same device and inode.
    static bool IsSameFile(const GPathName& a, const GPathName& b);
    // Whether both entries (their shortcut targets) lie on the same mounted volume.
    static bool IsSameVolume(const GPathName& a, const GPathName& b);
    // The major and minor version of a library file (its shortcut target) as the
    // version reader finds them; none raises GSimpleException 40071.
    static void GetFileVersion(const GPathName& path, int32_t& major, int32_t& minor);
    // A regular file the user may execute.
    static bool IsExecutable(const GPathName& path);
    // Moves the entry to the user's trash ($XDG_DATA_HOME/Trash, the desktop's
    // recycle bin), renamed on collision; failures raise GSimpleException 40072.
    static void MoveToRecycleBin(const GPathName& path);
    static bool IsReadOnly(const GPathName& path);
    static void SetReadOnly(const GPathName& path, bool readOnly);
    // Time kinds of GetTime and SetTime.
    enum : int32_t { kTimeModification = 0, kTimeCreation = 1 };
    // The modification or creation time (UTC); a file system without creation times
    // gives the modification time for both. SetTime sets the second given (with 777 ms)
    // as the modification time; the creation time cannot be set here and raises.
    static GDateTime GetTime(const GPathName& path, int32_t kind = kTimeModification);
    static void SetTime(const GPathName& path, const GDateTime& time, int32_t kind = kTimeModification);
};
