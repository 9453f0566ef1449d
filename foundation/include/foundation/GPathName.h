// GPathName: a file location kept as one portable text with "/" separators.
//
// Portable forms: drive ("C:/dir"), UNC ("//server/share/dir"), volume ("Data:"),
// root-relative ("/dir") and relative. On this platform a POSIX path maps to the
// portable form as the POSIX conversions say ("/home/x" <-> "//home/x",
// "/C/dir" <-> "C:/dir"), and every file-system call uses the POSIX form.
#pragma once

#include "foundation/GString.h"

#include <string>

struct GDateRecord {
    int day = 1, month = 1, year = 1980, hour = 0, minute = 0, second = 0;
};

class GPathName;
class GFileKind;
class GDateTime;

class PWin32PathNameImp {
public:
    virtual ~PWin32PathNameImp() = default;
    virtual void SetPath(const GString& portable) = 0;
    virtual const GString& GetPath() const = 0;
    virtual void PortableToNative(const GString& in, GString& out) const = 0;
    virtual bool NativeToPortable(const GString& in, GString& out) const = 0;

    // The file and folder operations on this path (GFileOps has them for any
    // path, and GPathName its own queries; these forward there).
    bool IsFile() const;
    bool IsFolder() const;
    // The path must be absolute (else GSimpleException 40068); then IsFile.
    bool Exists() const;
    bool IsShortcut() const;
    bool IsSameFile(const GPathName& other) const;
    bool IsInUse() const;
    // 2 (kReadOnlyYes) for a read-only entry, 1 (kReadOnlyNo) otherwise: compare with the
    // constants, the answer is never 0.
    enum : int32_t { kReadOnlyNo = 1, kReadOnlyYes = 2 };
    int32_t IsReadOnly() const;
    bool IsHidden() const;
    // Time kind 0 the modification time, 1 the creation time (GFileOps::kTime...).
    GDateTime GetTime(int32_t kind = 0) const;
    void SetTime(const GDateTime& time, int32_t kind = 0) const;
    int32_t GetDriveKind(bool resolved) const;
    bool IsSameVolume(const GPathName& other) const;
    bool IsExecutable() const;
    void GetFileVersion(int32_t& major, int32_t& minor) const;
    GFileKind* GetFileType() const;
    bool CreateFile() const;
    bool CreateFileOfType(const GFileKind& kind, bool setExtension);
    bool CreateFolder() const;
    bool DeleteFile() const;
    bool DeleteFolder() const;
    void MoveToRecycleBin() const;
    void Rename(const GString& newName, const GFileKind* kind = nullptr);
    void RenameFolder(const GString& newName);
    void SetFileType(const GFileKind& kind, bool rename);
    GPathName MoveToFolder(const GPathName& folder, bool replace) const;
    GPathName MoveFolderToFolder(const GPathName& folder, bool replace) const;
    void CopyFile(const GPathName& to, bool replace, bool resolve = false) const;
    GPathName CopyToFolder(const GPathName& folder, bool replace) const;
    void CreateShortcut(const GPathName& target);
    bool ResolveShortcut(GPathName& target) const;
    bool TryResolveShortcut(GPathName& target) const;
    void CopyShortcut(const GPathName& to) const;
    GPathName ResolvedPath() const;
    void ToNativeLong(GString& out) const;
    void SetReadOnly(bool readOnly) const;
    void SetHidden(bool hidden) const;
    bool GetAttribute(int32_t mask, bool resolved) const;
    void SetAttribute(int32_t mask, bool on, bool resolved) const;

private:
    const GPathName& Self() const;
    GPathName& Self();
};

// Volume kinds given by GPathName::GetVolumeKind.
enum : int32_t {
    kGVolumeUnknown = 0,
    kGVolumeNoRoot = 1,
    kGVolumeRemovable = 2,
    kGVolumeFixed = 3,
    kGVolumeRemote = 4,
    kGVolumeOptical = 5,
    kGVolumeRAMDisk = 6
};

class GPathName : public PWin32PathNameImp {
public:
    // Special-folder identifiers.
    enum : int32_t {
        kWindowsFolder = -1,
        kTempFolder = -2,
        kCommonAppData = -3,
        kUserAppData = -4,
        kProgramFile = -5,
        kLibraryFile = -6,
        kSystemFolder = -7,
        kUserAppData2 = -8,
        kResources = 11,
        kCMap = 7,
        kFontMetrics = 21,
        kLng = 22,
        kICC = 23,
        kXml = 52,
        kBrennick = 54,
        kCommonPrefs = 33,
        kUserPrefs = 35,
        kUserLentiva = 53
    };

    GPathName() = default;
    GPathName(const GString& portable);
    GPathName(const char* portable);
    GPathName(const GPathName& folder, const GPathName& relative);
    explicit GPathName(int32_t specialFolder);
    GPathName(const GPathName&) = default;
    GPathName& operator=(const GPathName&) = default;
    ~GPathName() override = default;

    // Platform hooks and conversions (slots of the class).
    void SetPath(const GString& portable) override;
    const GString& GetPath() const override { return path_; }
    void PortableToNative(const GString& in, GString& out) const override;
    bool NativeToPortable(const GString& in, GString& out) const override;
    virtual const GString& GetPortablePath() const { return path_; }
    virtual void PortableToUnix(const GString& in, GString& out) const { PortableToUnixDefault(in, out); }
    virtual void UnixToPortable(const GString& in, GString& out) const { UnixToPortableDefault(in, out); }
    virtual void PortableToHFS(const GString& in, GString& out) const;
    virtual void HFSToPortable(const GString& in, GString& out) const;
    virtual void PortableToUnixDefault(const GString& in, GString& out) const { out = in; }
    virtual void UnixToPortableDefault(const GString& in, GString& out) const { out = in; }
    virtual void NormalizePath(GString& out, const GString& in) const;
    virtual void SetPathRaw(const GString& text) { path_ = text; }

    bool IsEmpty() const { return path_.IsEmpty(); }
    void Clear() { path_.Clear(); }
    bool operator==(const GPathName& o) const { return Equals(o); }
    bool operator!=(const GPathName& o) const { return !Equals(o); }
    bool Equals(const GPathName& o) const;
    uint32_t Hash() const;
    uint32_t HashValue() const { return Hash(); }
    // The Hash() of the path SetFileSystemPath(utf8) gives, without building it: a plain
    // absolute path (ASCII, no "." or ".." parts, no empty part, no trailing separator,
    // a first part longer than a drive letter) is hashed from its text in one pass; any
    // other path goes through the path object.
    static uint32_t HashOfFileSystemPath(const std::string& utf8);

    GString GetNativePath() const;
    // The native text with the long-path prefix ("\\?\", or "\\?\UNC" for a UNC
    // path) when it is longer than 246 units; other native texts unchanged.
    void GetNativeLongPath(GString& out) const;
    void SetNativePath(const GString& native);
    GString GetUnixPath() const;
    void SetUnixPath(const GString& unix);
    GString GetHFSPath() const;
    void SetHFSPath(const GString& hfs);
    GString GetPosixPath() const;
    void SetPosixPath(const GString& posix);
    GString GetNetworkPath() const;
    void SetNetworkPath(const GString& network);
    // The network (UNC, backslash) form of the path, and back: a path on a drive is the
    // administrative share of this computer ("\\host\c$\rest"), which NetworkToPortable
    // turns back into the drive form.
    void PortableToNetwork(GString& out) const { out = GetNetworkPath(); }
    static void NetworkToPortable(const GString& in, GString& out);
    // Volume names and mount points are the same text on this platform.
    static GString VolumeNameOfMountPoint(const GString& mountPoint) { return mountPoint; }
    static GString MountPointOfVolume(const GString& volume) { return volume; }
    void GetURL(GString& out) const;
    static void ReplaceIllegalChars(GString& text, int32_t flags, uint16_t replacement);
    static void PortableToPosix(const GString& in, GString& out);
    // The POSIX form of this path (GetPosixPath) under its other name.
    void PortableToPosix(GString& out) const { out = GetPosixPath(); }
    static void PosixToPortable(const GString& in, GString& out);
    // The POSIX form as a UTF-8 file-system path.
    std::string GetFileSystemPath() const;
    void SetFileSystemPath(const std::string& utf8);

    // Structure.
    bool IsAbsolute() const;
    bool IsRelative() const { return !IsAbsolute(); }
    bool HasRootFolder() const;
    int32_t GetRootLength() const;
    int32_t GetRootPrefixLength() const;
    int32_t GetNameStart() const;
    void GetVolumeString(GString& out) const;
    GPathName GetVolume() const;
    GPathName GetRootFolder() const;
    GPathName GetRelativePart() const;
    void GetName(GString& out) const;
    GString GetName() const
    {
        GString s;
        GetName(s);
        return s;
    }
    void GetBaseName(GString& out) const;
    void GetExtension(GString& out) const;
    bool HasExtension() const;
    bool HasName() const { return GetNameStart() != -1; }
    bool IsRooted() const { return HasRootFolder() || IsAbsolute(); }
    bool HasFolderPart() const;
    GPathName GetParent() const;
    GPathName GetParentBySeparator() const;
    GPathName GetPrefix(int32_t n) const;
    int32_t GetDepth() const;
    bool IsInside(const GPathName& folder) const;
    GPathName MakeRelative(const GPathName& base) const;

    // Building.
    void Append(const GPathName& relative);
    void AppendString(const GString& relative);
    void SetName(const GString& name);
    // The last component, and the portable text set, under their other names.
    GString GetFileName() const { return GetName(); }
    void SetFromString(const GString& portable) { SetPath(portable); }
    // The path of a special folder (the GPathName(int32_t) constructor).
    static GPathName GetSpecialFolder(int32_t specialFolder) { return GPathName(specialFolder); }
    // The path set to the program's own file or to the resources folder.
    void SetToProgramFile() { *this = GPathName(kProgramFile); }
    void SetToModuleFile() { *this = GPathName(kLibraryFile); }
    void SetToResourcesFolder() { *this = GPathName(kResources); }
    void SetToWindowsFolder() { *this = GPathName(kWindowsFolder); }
    // The shell folders offered beside the special folders, by their shell numbers: 5 the
    // documents and 16 the desktop folder (the XDG user folders), 35 the all-users
    // application-data folder (the special folder -3), 38 the program-files folder (/opt).
    // A missing folder is created; one that cannot be made, or another number, raises
    // GSimpleException 40072. Nothing is cached.
    static GPathName GetShellFolder(int32_t csidl);
    void SetBaseName(const GString& base);
    void SetExtension(const GString& ext);
    void Normalize();
    void SetToCurrentFolder();
    void SetToCurrentDirectory() { SetToCurrentFolder(); }
    // The shortcut's target when the path is a shortcut, else a copy of the path.
    GPathName ResolvedPath() const;
    void SetToTempFolder();
    void SetToDebugFolder();
    void RequireAbsolute() const;

    // File system.
    bool CreateEmptyFile() const;
    bool CreateFolder() const;
    bool IsFile() const;
    bool IsFolder() const;
    bool IsInUse() const;
    bool IsShortcut() const;
    bool ResolveShortcut(GPathName& target) const;
    void GetModificationDate(GDateRecord& out) const;
    // On this platform: true, with a copy of the path, when the path lies on a
    // network file system (NFS, SMB/CIFS and the like); false otherwise.
    bool GetNetworkConnection(GPathName& out) const;
    // The kind of the volume holding the path, numbered as the drive types:
    // kGVolumeNoRoot when nothing of the path exists, removable, fixed, remote,
    // optical or RAM disk from the file system type.
    void GetVolumeKind(int32_t& kind) const;
    // Whether the volume holding the path is a fixed disk (GetVolumeKind).
    bool IsFixedDrive() const;
    // For a path below the mount point of another machine's folder (an SMB or
    // NFS mount, the counterpart of a mapped network drive) the path becomes the
    // same file named through the share: "//server/share/rest" ("//server/export/
    // rest" for NFS), a text that names the file the same way on every machine
    // that mounts it; true then. Otherwise the path is not changed and the result
    // is false. On this platform every absolute path begins with "//", so only the
    // mount table tells a network path from a local one.
    bool ToNetworkPath();
    bool RemoveFile() const;
    bool RemoveFolder() const;
    bool FileExists() const;
    bool FolderExists() const;
    bool DeleteFolderContents(int32_t deleteMask, int32_t recurseMask) const;
    bool DeleteFolderTree(int32_t deleteMask, int32_t recurseMask) const;
    bool IsStringFile(const GString& prefix, int32_t lowest, int32_t highest, int32_t digits,
                      const GString& filter) const;

    static void ClearSpecialFolderCache();

private:
    // The text in the shared Unicode encoding (structural operations index units).
    GBuffer Units() const;
    GString path_;
};

// The cache of special folders under the name the library's stop uses.
struct GSpecialFolders {
    static void Clear() { GPathName::ClearSpecialFolderCache(); }
};

inline uint32_t GHashKey(const GPathName& p) { return p.Hash(); }

#include "foundation/GDateTime.h"
#include "foundation/GFileSystemIterator.h"
