/*
 * Keeps a path as portable text with '/' separators in path_, translates it to and from the
 * native, HFS, POSIX and network forms, and runs file-system operations on it. SetPath brings text
 * into normal form, while SetPathRaw is used for pieces that are to stay as cut. Structural
 * questions go to PWin32PathText on the UTF-16 text, so lengths and positions are UTF-16 units.
 * System calls get the UTF-8 POSIX text from GetFileSystemPath. Folders named by id are cached in
 * one process-wide table until ClearSpecialFolderCache empties it.
 */
#include "foundation/GPathName.h"

#include "foundation/GException.h"
#include "foundation/GHashTable.h"
#include "foundation/PWin32PathText.h"

#include <platform/os/os.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <cwctype>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace {
using U16 = std::u16string;

U16 ToU16(const GString& s)
{
    GBuffer u = s.ToUnicode();
    U16 r(size_t(u.GetUnitCount()), u'\0');
    for (int32_t i = 0; i < u.GetUnitCount(); ++i)
        r[size_t(i)] = u.GetUnit(i);
    return r;
}

GString FromU16(const U16& s)
{
    GBuffer b;
    b.Reserve(int32_t(s.size()) * 2);
    for (char16_t c : s)
        b.AppendUnit(uint16_t(c));
    GString r;
    r.Assign(b, GUnicodeEncoding::GetInstance());
    return r;
}

GString Utf8String(const std::string& s) { return GString::FromUTF8(s); }

// Keeps empty fields: "a//b" gives "a", "" and "b", and empty text gives one empty field. The
// result is therefore never empty, and f[0] can be read without a check.
std::vector<U16> SplitKeep(const U16& s, char16_t sep)
{
    std::vector<U16> f;
    size_t b = 0;
    for (size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == sep) {
            f.push_back(s.substr(b, i - b));
            b = i + 1;
        }
    return f;
}

U16 Join(const std::vector<U16>& f, size_t from, const U16& sep)
{
    U16 r;
    for (size_t i = from; i < f.size(); ++i) {
        if (i > from)
            r += sep;
        r += f[i];
    }
    return r;
}

void ReplaceAllChars(U16& s, char16_t a, const U16& b)
{
    U16 r;
    for (char16_t c : s)
        if (c == a)
            r += b;
        else
            r += c;
    s = r;
}

// Works unit by unit with towlower, so the result follows the C locale, and the length stays the
// same. Equals, Hash and IsInside must share this folding, or equal paths would get different
// hashes.
U16 Fold(U16 s)
{
    for (char16_t& c : s)
        c = char16_t(std::towlower(wint_t(c)));
    return s;
}

bool StartsWith(const U16& s, const U16& p) { return s.size() >= p.size() && s.compare(0, p.size(), p) == 0; }

// Structural predicates over the portable text: the path-text rules of PWin32PathText.
bool IsAbsoluteText(const U16& t) { return PWin32PathText::IsAbsolute(t); }
bool HasRootFolderText(const U16& t) { return PWin32PathText::RootHasSeparator(t); }
int32_t RootLengthText(const U16& t) { return PWin32PathText::GetRootLength(t); }
int32_t RootPrefixText(const U16& t) { return PWin32PathText::GetRootLengthWithSeparator(t); }
int32_t NameStartText(const U16& t) { return PWin32PathText::GetNameStart(t); }

// Normal form: no "." components, no "name/.." pairs, no trailing separator.
bool NormalizeText(const U16& t, U16& out)
{
    out = t;
    if (t.empty())
        return false;
    // The root is set aside before splitting, so a ".." can never remove a drive or a share.
    size_t p = size_t(std::min<int32_t>(RootPrefixText(t), int32_t(t.size())));
    std::vector<U16> f = SplitKeep(t.substr(p), u'/');
    bool removed = false;
    for (size_t j = 0; j < f.size();) {
        // A ".." takes the name before it along, but stays when it leads or follows another "..".
        // In "a/b/../c" the pair "b", ".." is erased at j = 2, leaving "a/c". The step back lets a
        // following ".." meet the name now before it, so "a/b/../.." collapses fully.
        if (j > 0 && f[j] == u".." && f[j - 1] != u".." && !f[j - 1].empty()) {
            f.erase(f.begin() + long(j) - 1, f.begin() + long(j) + 1);
            removed = true;
            --j;
        } else if (f[j] == u".") {
            f.erase(f.begin() + long(j));
            removed = true;
        } else {
            ++j;
        }
    }
    // An empty last field comes from a trailing separator: "a/" becomes "a". A remainder that is
    // just "/" splits into two empty fields and is kept.
    if (f.size() > 1 && f.back().empty() && !(f.size() == 2 && f[0].empty())) {
        f.pop_back();
        removed = true;
    }
    if (!removed)
        return false;
    out = t.substr(0, p) + Join(f, 0, u"/");
    return true;
}

std::string PosixOf(const GPathName& p) { return p.GetFileSystemPath(); }

// Created on first use. Clearing empties the table but keeps the object.
GHashTable<int32_t, GPathName>* gSpecial = nullptr;

std::string EnvOr(const char* name, const std::string& fallback)
{
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as not set.
    return v && *v ? std::string(v) : fallback;
}

std::string Home() { return EnvOr("HOME", "/tmp"); }
}  // namespace

// --- construction and conversions --------------------------------------------------

GPathName::GPathName(const GString& portable) { SetPath(portable); }
GPathName::GPathName(const char* portable) { SetPath(GString(portable)); }

GPathName::GPathName(const GPathName& folder, const GPathName& relative) : path_(folder.path_)
{
    // An absolute second part would make the joined text meaningless, so it is refused instead of
    // replacing the folder.
    if (relative.IsAbsolute())
        throw GSimpleException(kGErrNotRelative);
    AppendString(relative.path_);
}

// Resolves an id once and answers from the cache afterwards. Nested ids go through this same
// constructor, so asking for the CMap folder also caches the resources folder and the library
// file. An id outside the switch gives an empty path.
GPathName::GPathName(int32_t id)
{
    if (!gSpecial)
        gSpecial = new GHashTable<int32_t, GPathName>(7);
    if (const GPathName* cached = gSpecial->Lookup(id)) {
        path_ = cached->path_;
        return;
    }
    GPathName p;
    auto fromPosix = [&p](const std::string& s) { p.SetPosixPath(Utf8String(s)); };
    // The system's data and settings folders are created when missing; a folder that cannot
    // be made raises the shell error and nothing is cached.
    auto knownFolder = [&p, &fromPosix](const std::string& s) {
        fromPosix(s);
        // A relative value from the environment is kept as it is, without creating anything, since
        // CreateFolder demands an absolute path.
        if (!p.IsAbsolute() || p.FolderExists())
            return;
        try {
            p.CreateFolder();
        } catch (const GException&) {
            throw GSimpleException(kGErrShell);
        }
    };
    auto under = [&p](int32_t base, const char* name) {
        p = GPathName(base);
        // An unresolved base stays empty. Appending to it would give a relative path such as
        // "CMap", found under whatever folder is current.
        if (!p.IsEmpty())
            p.AppendString(GString(name));
    };
    switch (id) {
    case kWindowsFolder:
    case kSystemFolder:
        fromPosix("/");
        break;
    case kTempFolder:
        p.SetToTempFolder();
        break;
    case kCommonAppData:
        // QX_COMMON_DOCUMENTS is taken whole, while "/quor" is added only to the XDG or home
        // fallback.
        knownFolder(EnvOr("QX_COMMON_DOCUMENTS", EnvOr("XDG_DATA_HOME", Home() + "/.local/share") + "/quor"));
        break;
    case kUserAppData:
    case kUserAppData2:
        knownFolder(EnvOr("XDG_CONFIG_HOME", Home() + "/.config"));
        break;
    case kProgramFile: {
        char buf[PATH_MAX];
        // readlink writes no terminating zero, so the string is built from the returned length.
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n > 0)
            fromPosix(std::string(buf, size_t(n)));
        break;
    }
    case kLibraryFile: {
        Dl_info info;
        // The address of one of this class's own functions identifies the module that contains
        // this code, be it a shared library or the program itself. realpath then makes the name
        // absolute and resolves links.
        if (dladdr(reinterpret_cast<void*>(&GPathName::ClearSpecialFolderCache), &info) && info.dli_fname) {
            char buf[PATH_MAX];
            if (realpath(info.dli_fname, buf))
                fromPosix(buf);
        }
        break;
    }
    case kResources:
        p = GPathName(kLibraryFile).GetParent();
        if (!p.IsEmpty())
            p.AppendString(GString("Resources"));
        break;
    case kCMap:
        under(kResources, "CMap");
        break;
    case kFontMetrics:
        under(kResources, "FontMetrics");
        break;
    case kLng:
        under(kResources, "lng");
        break;
    case kICC:
        under(kResources, "ICC");
        break;
    case kXml:
        under(kResources, "xml");
        break;
    case kBrennick:
        under(kResources, "Brennick");
        break;
    case kCommonPrefs:
        under(kCommonAppData, "Lentiva Prefs Folder");
        break;
    case kUserPrefs:
        under(kUserAppData, "Lentiva Prefs Folder");
        break;
    case kUserLentiva:
        under(kUserAppData2, "Lentiva");
        break;
    default:
        break;
    }
    // Empty results are cached too, so a failed lookup is not tried again before the cache is
    // cleared.
    gSpecial->Insert(id, p);
    path_ = p.path_;
}

// Accepts four numbers and throws kGErrShell for others. The user folders and "/opt" are looked up
// anew on each call and created when missing; 35 goes through the cached special folder.
GPathName GPathName::GetShellFolder(int32_t csidl)
{
    std::string folder;
    switch (csidl) {
    case 5:
        folder = qxos::UserFolder("DOCUMENTS", "Documents");
        break;
    case 16:
        folder = qxos::UserFolder("DESKTOP", "Desktop");
        break;
    case 35:
        return GPathName(kCommonAppData);
    case 38:
        folder = "/opt";
        break;
    default:
        throw GSimpleException(kGErrShell);
    }
    GPathName p;
    p.SetFileSystemPath(folder);
    if (!p.FolderExists()) {
        try {
            p.CreateFolder();
        } catch (const GException&) {
            throw GSimpleException(kGErrShell);
        }
    }
    return p;
}

// The next request reads the environment again, so this is needed for a changed HOME or XDG
// variable to take effect.
void GPathName::ClearSpecialFolderCache()
{
    if (gSpecial)
        gSpecial->Clear();
}

void GPathName::SetPath(const GString& portable)
{
    SetPathRaw(portable);
    Normalize();
}

void GPathName::Normalize()
{
    U16 out;
    // path_ is reassigned only when something was removed; text already in normal form keeps its
    // stored encoding.
    if (NormalizeText(ToU16(path_), out)) {
        GString u = FromU16(out);
        GBuffer utf8;
        u.ConvertTo(utf8, GUTF8Encoding::GetInstance());
        path_.Assign(utf8, GUTF8Encoding::GetInstance());
    }
}

void GPathName::NormalizePath(GString& out, const GString& in) const
{
    GPathName t(in);
    out = t.path_;
}

void GPathName::PortableToNative(const GString& in, GString& out) const
{
    U16 t = ToU16(in);
    // An empty path stands for the current folder, which native text has to spell out.
    if (t.empty()) {
        out = GString(".");
        return;
    }
    std::replace(t.begin(), t.end(), u'/', u'\\');
    out = FromU16(t);
}

bool GPathName::NativeToPortable(const GString& in, GString& out) const
{
    U16 t = ToU16(in);
    // Removes the long-path prefix: \\?\C:\a becomes C:/a, and \\?\UNC\srv\x becomes //srv/x. The
    // result tells whether a backslash was left to replace after that.
    if (StartsWith(t, u"\\\\?\\")) {
        if (t.compare(4, 4, u"UNC\\") == 0)
            t = u"\\\\" + t.substr(8);
        else
            t = t.substr(4);
    }
    bool replaced = t.find(u'\\') != U16::npos;
    std::replace(t.begin(), t.end(), u'\\', u'/');
    out = FromU16(t);
    return replaced;
}

GString GPathName::GetNativePath() const
{
    GString s;
    PortableToNative(path_, s);
    return s;
}

void GPathName::GetNativeLongPath(GString& out) const { out = FromU16(PWin32PathText::ToNativeLong(ToU16(path_))); }

void GPathName::SetNativePath(const GString& native)
{
    GString p;
    NativeToPortable(native, p);
    SetPath(p);
}

GString GPathName::GetUnixPath() const
{
    GString s;
    PortableToUnix(path_, s);
    return s;
}

void GPathName::SetUnixPath(const GString& unix)
{
    GString p;
    UnixToPortable(unix, p);
    SetPath(p);
}

GString GPathName::GetHFSPath() const
{
    GString s;
    PortableToHFS(path_, s);
    return s;
}

void GPathName::SetHFSPath(const GString& hfs)
{
    GString p;
    HFSToPortable(hfs, p);
    SetPath(p);
}

// Uses ':' as separator and an empty field for the parent folder. Absolute paths start with the
// volume name: "/Volumes/Disk/a" becomes the name of the volume mounted there, then ":a". Relative
// ones with more than one field get a leading ':', so "a/b" becomes ":a:b", while a single name
// stays bare.
void GPathName::PortableToHFS(const GString& in, GString& out) const
{
    out.Clear();
    U16 t = ToU16(in);
    if (t.empty())
        return;
    std::vector<U16> f = SplitKeep(t, u'/');
    size_t start;
    if (f[0].empty()) {
        U16 mount = u"/";
        if (f.size() >= 3 && f[1] == u"Volumes") {
            mount = u"/Volumes/" + f[2];
            f.erase(f.begin() + 1, f.begin() + 3);
        }
        f[0] = ToU16(VolumeNameOfMountPoint(FromU16(mount)));
        if (f.size() == 1) {
            f.push_back(U16());
            start = 2;
        } else
            start = 1;
    } else {
        if (f.size() > 1 || f[0] == u"..")
            f.insert(f.begin(), U16());
        start = 0;
    }
    // The parent marker needs a closing separator to be seen: ".." becomes "::".
    if (f.back() == u"..")
        f.push_back(U16());
    // Starts behind the volume name, which is already in HFS form. A ':' inside a name is swapped
    // for '/', because ':' now separates; HFSToPortable swaps it back.
    for (size_t i = start; i < f.size(); ++i) {
        if (f[i] == u"..")
            f[i].clear();
        else
            std::replace(f[i].begin(), f[i].end(), u':', u'/');
    }
    out = FromU16(Join(f, 0, u":"));
}

// Reverses PortableToHFS. A leading ':' or a single bare field means relative, otherwise the first
// field names a volume: "::a" gives "../a", and "Disk:a" gives the mount point of Disk followed by
// "/a".
void GPathName::HFSToPortable(const GString& in, GString& out) const
{
    out.Clear();
    U16 t = ToU16(in);
    if (t.empty())
        return;
    std::vector<U16> f = SplitKeep(t, u':');
    U16 mount;
    bool hasMount = false;
    if (f[0].empty())
        f.erase(f.begin());
    else if (f.size() > 1) {
        mount = ToU16(MountPointOfVolume(FromU16(f[0])));
        hasMount = true;
        f.erase(f.begin());
    }
    // A trailing ':' only marks a folder. Left in, its empty field would be read as "..".
    if (!f.empty() && f.back().empty())
        f.pop_back();
    for (U16& x : f) {
        if (x.empty())
            x = u"..";
        else
            std::replace(x.begin(), x.end(), u'/', u':');
    }
    U16 joined = Join(f, 0, u"/");
    if (hasMount && !mount.empty()) {
        U16 r = mount;
        if (r.back() != '/')
            r += u'/';
        joined = r + joined;
    }
    out = FromU16(joined);
}

void GPathName::PortableToPosix(const GString& in, GString& out)
{
    out = FromU16(PWin32PathText::ToURLPath(ToU16(in)));
}

void GPathName::PosixToPortable(const GString& in, GString& out)
{
    // A file-system path with two leading separators names the same file as with one (Linux
    // gives the pair no meaning of its own): it is kept as the network form, which reads back
    // with one separator, rather than losing one and becoming a root-relative path that no
    // file operation takes.
    U16 t = ToU16(in);
    out = FromU16(StartsWith(t, u"//") ? t : PWin32PathText::FromURLPath(t));
}

GString GPathName::GetPosixPath() const
{
    GString s;
    PortableToPosix(path_, s);
    return s;
}

void GPathName::SetPosixPath(const GString& posix)
{
    U16 t = ToU16(posix);
    // Thrown before anything is stored, so the path keeps its old value.
    if (StartsWith(t, u"http://") || StartsWith(t, u"ftp://"))
        throw GSimpleException(kGErrURLPath);
    GString p;
    PosixToPortable(posix, p);
    SetPath(p);
}

std::string GPathName::GetFileSystemPath() const { return GetPosixPath().ToUTF8(); }

void GPathName::SetFileSystemPath(const std::string& utf8) { SetPosixPath(Utf8String(utf8)); }

// A path starting with "//" only changes its separators, and a drive path goes through the share
// of this computer. Other paths come back as portable text.
GString GPathName::GetNetworkPath() const
{
    U16 t = ToU16(path_);
    if (StartsWith(t, u"//")) {
        std::replace(t.begin(), t.end(), u'/', u'\\');
        return FromU16(t);
    }
    if (t.size() >= 2 && t[1] == ':') {
        // A drive path through this computer's administrative share: the name is required.
        U16 host;
        if (!PWin32PathText::GetComputerName(host))
            throw PWin32SystemException(errno ? errno : EINVAL);
        return FromU16(PWin32PathText::ToUNC(t, host));
    }
    return path_;
}

void GPathName::SetNetworkPath(const GString& network)
{
    GString p;
    NetworkToPortable(network, p);
    SetPath(p);
}

void GPathName::NetworkToPortable(const GString& network, GString& out)
{
    U16 host;  // without a computer name no administrative share is recognised
    PWin32PathText::GetComputerName(host);
    out = FromU16(PWin32PathText::FromNative(ToU16(network), host));
}

void GPathName::GetURL(GString& out) const
{
    GPathName p(*this);
    // A URL needs a full path, so a relative one is resolved against the current folder in a copy;
    // this object stays as it is.
    if (IsRelative()) {
        p.SetToCurrentFolder();
        p.AppendString(path_);
    }
    U16 t = ToU16(p.path_);
    ReplaceAllChars(t, u' ', u"%20");
    U16 r = u"file://";
    if (t.empty() || t[0] != '/')
        r += u"/";
    out = FromU16(r + t);
}

void GPathName::ReplaceIllegalChars(GString& text, int32_t flags, uint16_t replacement)
{
    U16 set;
    if (flags & (1 | 4))
        set += u':';
    if (flags & (2 | 4 | 8))
        set += u'/';
    if (flags & 4)
        set += u"\\*?\"<>|";
    U16 t = ToU16(text);
    for (char16_t c : set)
        std::replace(t.begin(), t.end(), c, char16_t(replacement));
    text = FromU16(t);
}

// Ignores case on every file system, so "A" and "a" are one path here even where the disk keeps
// two files.
bool GPathName::Equals(const GPathName& o) const { return Fold(ToU16(path_)) == Fold(ToU16(o.path_)); }

uint32_t GPathName::Hash() const { return FromU16(Fold(ToU16(path_))).Hash(); }

namespace {
// True when SetFileSystemPath leaves the text as it is apart from the leading separator the
// portable form adds: no normalisation step, drive form, URL or network form applies.
bool IsPlainFileSystemPath(const std::string& t)
{
    // The second separator matters because text starting with "//" is kept as the network form and
    // gets no separator added.
    if (t.size() < 3 || t[0] != '/' || t[1] == '/')
        return false;
    size_t first = t.find('/', 1);
    if ((first == std::string::npos ? t.size() : first) == 2)
        return false;  // "/c" or "/c/...": a drive letter
    if (t.back() == '/')
        return false;
    size_t start = 1;
    for (size_t i = 1; i <= t.size(); ++i) {
        if (i == t.size() || t[i] == '/') {
            size_t n = i - start;
            // Empty, "." and ".." components would be changed by normalisation, so the
            // added-separator shortcut does not hold for them.
            if (n == 0 || (n == 1 && t[start] == '.') || (n == 2 && t[start] == '.' && t[start + 1] == '.'))
                return false;
            start = i + 1;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(t[i]);
        // Beyond plain ASCII the folding works on decoded characters rather than bytes, so such
        // text takes the full conversion.
        if (c < 0x20 || c >= 0x7f || c == '\\' || c == ':' || c == '%')
            return false;
    }
    return true;
}
}  // namespace

// Gives the same value as Hash() on a path set from this text, without building the path in the
// plain case. A change to Fold, to the portable form or to the buffer hash must be repeated here,
// or lookups by file-system path will miss.
uint32_t GPathName::HashOfFileSystemPath(const std::string& utf8)
{
    if (!IsPlainFileSystemPath(utf8)) {
        GPathName p;
        p.SetFileSystemPath(utf8);
        return p.Hash();
    }
    // The portable text is "/" + the path, folded as Fold folds it, hashed over its UTF-16
    // units as stored, as GBuffer::Hash does.
    uint32_t h = uint32_t(2 * (utf8.size() + 1));
    auto unit = [&h](char16_t u) {
        unsigned char b[2];
        std::memcpy(b, &u, 2);
        h = (h >> 28) ^ (h << 4) ^ b[0];
        h = (h >> 28) ^ (h << 4) ^ b[1];
    };
    unit(u'/');
    for (char c : utf8)
        unit(char16_t(std::towlower(wint_t(static_cast<unsigned char>(c)))));
    return h;
}

GBuffer GPathName::Units() const { return path_.ToUnicode(); }

// --- structure ----------------------------------------------------------------------------

bool GPathName::IsAbsolute() const { return IsAbsoluteText(ToU16(path_)); }
bool GPathName::HasRootFolder() const { return HasRootFolderText(ToU16(path_)); }
int32_t GPathName::GetRootLength() const { return RootLengthText(ToU16(path_)); }
int32_t GPathName::GetRootPrefixLength() const { return RootPrefixText(ToU16(path_)); }
int32_t GPathName::GetNameStart() const { return NameStartText(ToU16(path_)); }

void GPathName::GetVolumeString(GString& out) const { out = FromU16(ToU16(path_).substr(0, size_t(GetRootLength()))); }

GPathName GPathName::GetVolume() const
{
    GPathName p;
    GString s;
    GetVolumeString(s);
    p.SetPathRaw(s);
    return p;
}

GPathName GPathName::GetRootFolder() const
{
    GPathName p;
    p.SetPathRaw(FromU16(ToU16(path_).substr(0, size_t(GetRootPrefixLength()))));
    return p;
}

GPathName GPathName::GetRelativePart() const
{
    U16 t = ToU16(path_);
    // Limited to the text's length because substr throws when the start lies past the end.
    size_t p = std::min(size_t(GetRootPrefixLength()), t.size());
    GPathName r;
    r.SetPathRaw(FromU16(t.substr(p)));
    return r;
}

void GPathName::GetName(GString& out) const
{
    int32_t s = GetNameStart();
    // A negative start means that the path has no name, as opposed to 0 for a bare name.
    if (s < 0) {
        out = FromU16(U16());
        return;
    }
    out = FromU16(ToU16(path_).substr(size_t(s)));
}

void GPathName::GetBaseName(GString& out) const
{
    U16 n = ToU16(GetName());
    size_t dot = n.rfind(u'.');
    // The last dot splits, and a leading dot belongs to the name: "a.tar.gz" gives "a.tar",
    // ".profile" stays whole.
    if (dot != U16::npos && dot > 0)
        n = n.substr(0, dot);
    out = FromU16(n);
}

void GPathName::GetExtension(GString& out) const
{
    U16 n = ToU16(GetName());
    size_t dot = n.rfind(u'.');
    // No extension for ".profile" or for "a.", where nothing follows the dot.
    if (dot == U16::npos || dot == 0 || dot + 1 == n.size())
        out = FromU16(U16());
    else
        out = FromU16(n.substr(dot + 1));
}

bool GPathName::HasExtension() const
{
    U16 n = ToU16(GetName());
    // Any dot after the first character counts, so "a." has an extension here although
    // GetExtension returns it empty. SetBaseName builds on this: a new base "b" for "a." gives
    // "b." with the dot kept.
    return !n.empty() && n.find(u'.', 1) != U16::npos;
}

bool GPathName::HasFolderPart() const
{
    int32_t s = GetNameStart();
    return s > 0 || (s < 0 && IsRooted());
}

// Takes a name start as from GetNameStart and returns what lies before it without the separator.
// For "C:/a/b", 5 gives "C:/a". At the root the separator is part of the path: for "C:/a", 3 gives
// "C:/". -1 returns the whole path, and 0 an empty one.
GPathName GPathName::GetPrefix(int32_t n) const
{
    U16 t = ToU16(path_);
    GPathName r;
    if (n == -1)
        return *this;
    if (n <= 0)
        return r;
    U16 part;
    if (n == 1)
        part = t.substr(0, 1);
    else if (n == GetRootPrefixLength())
        part = t.substr(0, size_t(n));
    else
        part = t.substr(0, size_t(n - 1));
    r.SetPath(FromU16(part));
    return r;
}

// A path without a name is its own parent. Code that climbs, such as CreateFolder and GetDepth,
// therefore compares the parent with the path to stop.
GPathName GPathName::GetParent() const { return GetPrefix(GetNameStart()); }

// Looks for the last '/' in the text and not for the name start. Text that is empty or ends in '/'
// is returned unchanged.
GPathName GPathName::GetParentBySeparator() const
{
    U16 t = ToU16(path_);
    int32_t p;
    if (t.empty() || t.back() == '/')
        p = -1;
    else {
        size_t s = t.rfind(u'/');
        p = s == U16::npos ? 0 : int32_t(s) + 1;
    }
    return GetPrefix(p);
}

// Counts the steps up to the root: "a/b" goes to "a" and then to empty, so its depth is 2. The
// limit of 4096 bounds the climb.
int32_t GPathName::GetDepth() const
{
    int32_t depth = 0;
    GPathName p(*this);
    int32_t root = GetRootPrefixLength();
    for (int guard = 0; guard < 4096; ++guard) {
        if (int32_t(ToU16(p.path_).size()) <= root)
            break;
        GPathName q = p.GetParent();
        ++depth;
        if (q.path_ == p.path_)
            break;
        p = q;
    }
    return depth;
}

bool GPathName::IsInside(const GPathName& folder) const
{
    U16 t = ToU16(path_), f = ToU16(folder.path_);
    size_t n = f.size();
    // Folding keeps the length, so the prefix can be cut before it is folded. A folder counts as
    // inside itself.
    if (t.size() < n || Fold(t.substr(0, n)) != Fold(f))
        return false;
    if (t.size() == n)
        return true;
    // The prefix must end at a separator, or "C:/ab" would pass as inside "C:/a". A folder that
    // ends in '/' brings its own.
    if (n > 0 && f.back() == '/')
        return t[n - 1] == '/';
    return t[n] == '/';
}

// Both paths must be rooted on the same volume, or an exception is thrown. After the common
// leading names, compared without case, each name left in the base becomes "..": "C:/a/b" against
// "C:/a/c/d" gives "../../b". Equal paths give an empty one.
GPathName GPathName::MakeRelative(const GPathName& base) const
{
    if (!IsRooted() || !base.IsRooted())
        throw GSimpleException(kGErrNotRooted);
    if (!(GetVolume() == base.GetVolume()))
        throw GSimpleException(kGErrDifferentVolumes);
    auto fields = [](const U16& s) {
        std::vector<U16> f;
        for (U16& x : SplitKeep(s, u'/'))
            if (!x.empty())
                f.push_back(x);
        return f;
    };
    std::vector<U16> a = fields(ToU16(path_)), b = fields(ToU16(base.path_));
    size_t m = 0;
    while (m < a.size() && m < b.size() && Fold(a[m]) == Fold(b[m]))
        ++m;
    std::vector<U16> r;
    for (size_t i = m; i < b.size(); ++i)
        r.push_back(u"..");
    for (size_t i = m; i < a.size(); ++i)
        r.push_back(a[i]);
    GPathName p;
    p.SetPathRaw(FromU16(Join(r, 0, u"/")));
    p.Normalize();
    return p;
}

// --- building ------------------------------------------------------------------------------

void GPathName::Append(const GPathName& relative)
{
    // AppendString does not make this check, so text passed there directly must already be
    // relative.
    if (relative.IsAbsolute())
        throw GSimpleException(kGErrNotRelative);
    AppendString(relative.path_);
}

void GPathName::AppendString(const GString& relative)
{
    U16 r = ToU16(relative);
    if (r.empty())
        return;
    U16 t = ToU16(path_);
    // No separator is put in front of the first part, because it would turn a relative path into a
    // rooted one.
    if (t.empty()) {
        SetPath(relative);
        return;
    }
    if (t.back() != '/')
        t += u'/';
    // SetPath normalises the joined text, so appending ".." moves up to the parent.
    SetPath(FromU16(t + r));
}

// Replaces the last component, or appends one when the path has no name. The name is read as
// native text, so backslashes in it become separators.
void GPathName::SetName(const GString& name)
{
    GString portableName;
    NativeToPortable(name, portableName);
    U16 t = ToU16(path_);
    int32_t s = GetNameStart();
    if (s >= 0) {
        // AppendString puts the separator back, so it is cut together with the name: "C:/a/b" is
        // cut at 4 to "C:/a". For "/a" the name starts at 1 and the '/' is kept, since it is the
        // root itself.
        int32_t cut = (s >= 1 && t[size_t(s) - 1] == '/' && s != 1) ? s - 1 : s;
        t = t.substr(0, size_t(cut));
    }
    if (t.empty()) {
        SetPathRaw(portableName);
        return;
    }
    SetPathRaw(FromU16(t));
    AppendString(portableName);
}

void GPathName::SetBaseName(const GString& base)
{
    if (!HasExtension()) {
        SetName(base);
        return;
    }
    GString ext;
    GetExtension(ext);
    U16 n = ToU16(base) + u"." + ToU16(ext);
    SetName(FromU16(n));
}

// Expects the extension without its dot. "a", "a." and "a.old" all become "a.txt" for "txt", and
// ".profile" becomes ".profile.txt". A path without a name is left alone.
void GPathName::SetExtension(const GString& ext)
{
    if (!HasName())
        return;
    U16 n = ToU16(GetName());
    U16 e = ToU16(ext);
    size_t dot = n.rfind(u'.');
    if (dot == U16::npos || dot == 0)
        n += u"." + e;
    else if (dot + 1 == n.size())
        n += e;
    else
        n = n.substr(0, dot) + u"." + e;
    SetName(FromU16(n));
}

void GPathName::SetToCurrentFolder()
{
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf))
        GThrowErrno(errno);
    SetFileSystemPath(buf);
}

void GPathName::SetToTempFolder()
{
    std::string t = EnvOr("TMPDIR", "/tmp");
    // Text of 32766 bytes or more leaves the path empty instead of raising an error.
    if (t.size() >= 32766) {
        Clear();
        return;
    }
    SetFileSystemPath(t);
}

void GPathName::SetToDebugFolder()
{
    SetToTempFolder();
    // When the temporary location is itself a file, the debug folder is placed next to it,
    // otherwise inside it.
    if (IsFile())
        SetName(GString("LentivaDebug"));
    else
        AppendString(GString("LentivaDebug"));
}

// The system would resolve a relative path against the process's current folder, which may change
// between calls, so file operations refuse one up front.
void GPathName::RequireAbsolute() const
{
    if (IsRelative())
        throw GSimpleException(kGErrNotAbsolute);
}

// --- file system -----------------------------------------------------------------------------

namespace {
// stat of the path: 0 missing, 1 file, 2 folder, 3 other; raises for errors other than missing.
int Kind(const std::string& p, bool follow)
{
    struct stat st;
    int r = follow ? stat(p.c_str(), &st) : lstat(p.c_str(), &st);
    if (r != 0) {
        // A parent that is not a folder also means missing. When links are followed, so does a
        // dangling link or a loop of links.
        if (errno == ENOENT || errno == ENOTDIR)
            return 0;
        if (follow && errno == ELOOP)
            return 0;
        GThrowErrno(errno);
    }
    // 4 is a link itself and is returned only when links are not followed, so callers that need to
    // tell links apart ask with follow set to false.
    if (!follow && S_ISLNK(st.st_mode))
        return 4;
    if (S_ISREG(st.st_mode))
        return 1;
    if (S_ISDIR(st.st_mode))
        return 2;
    return 3;
}
}  // namespace

bool GPathName::IsFile() const
{
    RequireAbsolute();
    GExceptionContextScope scope(*this);
    int k = Kind(PosixOf(*this), true);
    if (k == 0 && Kind(PosixOf(*this), false) == 4)
        return true;  // a link whose target cannot be resolved counts as a file
    // Kind 3, such as a device, pipe or socket, counts as a file too.
    return k == 1 || k == 3;
}

bool GPathName::IsFolder() const
{
    // Answered before RequireAbsolute: the empty path counts as an existing folder.
    if (IsEmpty())
        return true;
    RequireAbsolute();
    GExceptionContextScope scope(*this);
    return Kind(PosixOf(*this), true) == 2;
}

bool GPathName::IsShortcut() const
{
    RequireAbsolute();
    GExceptionContextScope scope(*this);
    return Kind(PosixOf(*this), false) == 4;
}

// Follows one link only, so the target may be a link again. Returns false, with target untouched,
// when the path is no link or cannot be read.
bool GPathName::ResolveShortcut(GPathName& target) const
{
    RequireAbsolute();
    GExceptionContextScope scope(*this);
    char buf[PATH_MAX];
    ssize_t n = readlink(PosixOf(*this).c_str(), buf, sizeof buf - 1);
    if (n <= 0)
        return false;
    std::string t(buf, size_t(n));
    // A relative target is meant from the folder that holds the link, not from the current folder.
    if (t[0] != '/')
        t = GetParent().GetFileSystemPath() + "/" + t;
    target.SetFileSystemPath(t);
    return true;
}

// Creates missing parents first, by recursion. True means that this call made the folder, false
// that it was there already.
bool GPathName::CreateFolder() const
{
    RequireAbsolute();
    GExceptionContextScope scope(*this);
    std::string p = PosixOf(*this);
    if (Kind(p, true) == 2)
        return false;
    GPathName parent = GetParent();
    // Ends the recursion at the root, where the parent no longer changes and nothing can be
    // created.
    if (parent == *this || parent.IsEmpty())
        throw GSimpleException(kGErrNotAbsolute);
    if (!parent.IsFolder())
        parent.CreateFolder();
    if (mkdir(p.c_str(), 0777) != 0) {
        // Another process may have created the folder since the check above; that is not an error.
        if (errno == EEXIST && Kind(p, true) == 2)
            return false;
        GThrowErrno(errno);
    }
    return true;
}

bool GPathName::CreateEmptyFile() const
{
    RequireAbsolute();
    GExceptionContextScope scope(*this);
    GPathName parent = GetParent();
    if (!parent.IsEmpty() && !(parent == *this) && !parent.IsFolder())
        parent.CreateFolder();
    // O_EXCL makes the test and the creation one step, so an existing file is never truncated and
    // two callers cannot both get true.
    int fd = open(PosixOf(*this).c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        GThrowErrno(errno);
    }
    close(fd);
    return true;
}

bool GPathName::IsInUse() const
{
    RequireAbsolute();
    int fd = open(PosixOf(*this).c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened counts as in use, and so does a missing one.
    if (fd < 0)
        return true;
    // Every open of the library's file class holds a lock on the file (readers a shared one).
    bool busy = flock(fd, LOCK_EX | LOCK_NB) != 0;
    // Closing the descriptor also releases the lock, if it was obtained.
    close(fd);
    return busy;
}

namespace {
// The file-system type of the path, or of its nearest existing parent; false when none exists.
bool FileSystemType(const GPathName& path, long& type)
{
    std::string p = PosixOf(path);
    struct statfs fs;
    // Climbs until statfs succeeds: "/a/b", "/a", "/", then empty text ends the loop. A file not
    // created yet thus gets the type of the folder it would go into.
    while (!p.empty()) {
        if (statfs(p.c_str(), &fs) == 0) {
            type = long(fs.f_type);
            return true;
        }
        size_t cut = p.find_last_of('/');
        if (cut == std::string::npos)
            break;
        p = cut == 0 ? (p.size() > 1 ? "/" : "") : p.substr(0, cut);
    }
    return false;
}

int32_t VolumeKindOfType(long type)
{
    // f_type is signed on some platforms. Cutting to 32 bits lets a value with the top bit set,
    // such as 0xFF534D42, match after it was widened from a negative number.
    switch (static_cast<unsigned long>(type) & 0xFFFFFFFFul) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x564C:      // NCP
    case 0x65735546:  // FUSE (sshfs and the like)
    case 0x00C36400:  // Ceph
        return kGVolumeRemote;
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
        return kGVolumeRAMDisk;
    case 0x9660:      // ISO 9660
    case 0x15013346:  // UDF
        return kGVolumeOptical;
    case 0x4D44:      // FAT (removable media in practice)
    case 0x2011BAB0:  // exFAT
        return kGVolumeRemovable;
    default:
        return kGVolumeFixed;
    }
}
}  // namespace

bool GPathName::GetNetworkConnection(GPathName& out) const
{
    RequireAbsolute();
    long type = 0;
    if (!FileSystemType(*this, type) || VolumeKindOfType(type) != kGVolumeRemote)
        return false;
    out = *this;
    return true;
}

void GPathName::GetVolumeKind(int32_t& kind) const
{
    RequireAbsolute();
    long type = 0;
    // kGVolumeNoRoot means that not even a parent could be examined.
    kind = FileSystemType(*this, type) ? VolumeKindOfType(type) : kGVolumeNoRoot;
}

bool GPathName::IsFixedDrive() const
{
    int32_t kind = kGVolumeUnknown;
    GetVolumeKind(kind);
    return kind == kGVolumeFixed;
}

// Rewrites a path below a network mount as "//server/share/...": with share "data" of "srv" on
// "/mnt/s", "/mnt/s/a" becomes "//srv/data/a". Without such a mount it returns false and changes
// nothing.
bool GPathName::ToNetworkPath()
{
    RequireAbsolute();
    const std::string p = GetFileSystemPath();
    const qxos::NetworkMount* best = nullptr;
    // best points into this vector, so it has to live until the new path is built.
    const std::vector<qxos::NetworkMount> mounts = qxos::NetworkMounts();
    for (const qxos::NetworkMount& m : mounts) {
        const std::string& mp = m.mountPoint;
        // The character after the mount point must be a separator, so "/mnt/sx" is not taken as
        // lying in "/mnt/s".
        const bool inside = p == mp || (p.size() > mp.size() && p.compare(0, mp.size(), mp) == 0 &&
                                        (mp.back() == '/' || p[mp.size()] == '/'));
        if (inside && (!best || mp.size() > best->mountPoint.size()))
            best = &m;  // the innermost mount holds the file
    }
    if (!best)
        return false;
    std::string rest = p.substr(best->mountPoint.size());
    if (!rest.empty() && rest[0] != '/')
        rest.insert(0, 1, '/');
    SetPath(Utf8String("//" + best->server + "/" + best->share + rest));
    return true;
}

void GPathName::GetModificationDate(GDateRecord& out) const
{
    RequireAbsolute();
    GExceptionContextScope scope(*this);
    struct stat st;
    if (stat(PosixOf(*this).c_str(), &st) != 0)
        GThrowErrno(errno);
    struct tm tmv;
    // The date is in UTC. struct tm counts months from 0 and years from 1900, hence the two
    // corrections below.
    gmtime_r(&st.st_mtime, &tmv);
    out = GDateRecord{tmv.tm_mday, tmv.tm_mon + 1, tmv.tm_year + 1900, tmv.tm_hour, tmv.tm_min, tmv.tm_sec};
}

bool GPathName::RemoveFile() const
{
    RequireAbsolute();
    GExceptionContextScope scope(*this);
    std::string p = PosixOf(*this);
    // Looks at the link itself: unlink removes the link and leaves its target in place.
    int k = Kind(p, false);
    if (k == 0 || k == 2)
        return false;
    if (k == 4 && Kind(p, true) == 2)
        return false;  // a link to a folder
    if (unlink(p.c_str()) != 0) {
        // Already gone since the check: reported as false, as for a file that was never there.
        if (errno == ENOENT)
            return false;
        GThrowErrno(errno);
    }
    return true;
}

// Removes an empty folder, or a link to a folder, in which case the target stays. Missing paths,
// files and links to files return false.
bool GPathName::RemoveFolder() const
{
    RequireAbsolute();
    GExceptionContextScope scope(*this);
    std::string p = PosixOf(*this);
    int k = Kind(p, false);
    if (k == 0 || k == 1 || k == 3)
        return false;
    if (k == 4) {
        if (Kind(p, true) != 2)
            return false;  // a link to a file
        if (unlink(p.c_str()) != 0)
            GThrowErrno(errno);
        return true;
    }
    if (rmdir(p.c_str()) != 0) {
        if (errno == ENOENT)
            return false;
        GThrowErrno(errno);  // a folder that is not empty, or no permission
    }
    return true;
}

// Turns a GException from IsFile into false, so this suits tests where a path that cannot be
// examined is treated as absent.
bool GPathName::FileExists() const
{
    if (IsRelative())
        return false;
    try {
        return IsFile();
    } catch (const GException&) {
        return false;
    }
}

bool GPathName::FolderExists() const
{
    if (IsRelative())
        return false;
    try {
        return IsFolder();
    } catch (const GException&) {
        return false;
    }
}

namespace {
// The folders being emptied on this thread, outermost first (their real paths): a link is
// followed only into a folder that holds none of them, so links that point at each other
// across two trees end too.
thread_local std::vector<std::string> gEmptying;

// Keeps a folder on the gEmptying list while its contents are deleted. The destructor removes the
// entry on exceptions too, and only when one was added, so the list stays in step with the
// recursion.
struct Emptying {
    bool pushed = false;
    explicit Emptying(const GPathName& folder)
    {
        char f[PATH_MAX];
        if (realpath(folder.GetFileSystemPath().c_str(), f)) {
            gEmptying.emplace_back(f);
            pushed = true;
        }
    }
    ~Emptying()
    {
        if (pushed)
            gEmptying.pop_back();
    }
    Emptying(const Emptying&) = delete;
    Emptying& operator=(const Emptying&) = delete;
};

// Whether the link's target holds a folder being emptied (or it cannot be resolved):
// following such a link would never end.
bool LinksToAncestor(const GPathName& link)
{
    char t[PATH_MAX];
    if (!realpath(link.GetFileSystemPath().c_str(), t))
        return true;  // a target that cannot be resolved is not followed
    const std::string target(t);
    // The root holds every folder. It is tested by itself because the prefix built below would be
    // "//", which matches none.
    if (target == "/")
        return true;
    for (const std::string& here : gEmptying)
        if (here == target || here.compare(0, target.size() + 1, target + "/") == 0)
            return true;
    return false;
}
}  // namespace

// Bits in deleteMask allow removal: 1 files, 2 folders, 4 links, 8 hidden entries. recurseMask
// uses 2, 4 and 8 likewise for descending. Returns true only when no entry was refused or failed
// to go; an entry that had to stay does not stop the others from being handled.
bool GPathName::DeleteFolderContents(int32_t deleteMask, int32_t recurseMask) const
{
    RequireAbsolute();
    const Emptying emptying(*this);
    GDynamicArray<GPathName> entries;
    // The entries are collected before the first deletion, so the iterator never walks a folder
    // that is changing.
    for (GFileSystemIterator it(*this, -1, 0); !it.AtEnd(); ++it)
        entries.Append(*it.get());
    bool result = true;
    for (const GPathName& e : entries) {
        // IsFile and IsFolder follow links, so this flag is what tells a link from its target in
        // the branches below.
        bool s = e.IsShortcut();
        GString name;
        e.GetName(name);
        bool h = name.ToUTF8().rfind(".", 0) == 0;  // hidden: a name starting with "."
        bool eligible = !h || (deleteMask & 8);
        if (e.IsFile()) {
            // ".DS_Store" goes whatever the masks say, as it would otherwise keep its folder from
            // being removed.
            if (name == GString(".DS_Store") || ((deleteMask & (s ? 4 : 1)) && eligible))
                result = e.RemoveFile() && result;
            else
                result = false;
        } else if (e.IsFolder()) {
            int32_t k = s ? 4 : 2;
            if (recurseMask & k) {
                // The contents go first (through the link for a shortcut), so a link or folder
                // whose contents could not all be removed stays in place.
                if ((h && !(recurseMask & 8)) || (s && LinksToAncestor(e)) ||
                    !e.DeleteFolderContents(deleteMask, recurseMask) || !(deleteMask & k) || !eligible) {
                    result = false;
                } else if ((recurseMask & 4) && s) {
                    GPathName target;
                    // The target is read before RemoveFolder unlinks the link. Then the target
                    // folder, emptied through the link, is removed as well.
                    if (e.ResolveShortcut(target) && e.RemoveFolder())
                        result = target.RemoveFolder() && result;
                    else
                        result = false;
                } else {
                    result = e.RemoveFolder() && result;
                }
            } else {
                if (!(deleteMask & k))
                    result = false;
                else if (s && eligible)
                    result = e.RemoveFolder() && result;
                else if (!s && eligible && GFileSystemIterator(e, -1, 0).AtEnd())
                    result = e.RemoveFolder() && result;
                else
                    result = false;
            }
        } else if (s && (deleteMask & 4)) {
            unlink(e.GetFileSystemPath().c_str());
        }
    }
    return result;
}

// The result tells whether a folder was found, not whether the tree is gone: it is true as well
// when some contents had to stay.
bool GPathName::DeleteFolderTree(int32_t deleteMask, int32_t recurseMask) const
{
    if (!FolderExists())
        return false;
    // Without the link bit in recurseMask just the link is removed, and the folder it leads to
    // keeps its contents.
    if (IsShortcut() && !(recurseMask & 4)) {
        RemoveFolder();
        return true;
    }
    if (!DeleteFolderContents(deleteMask, recurseMask))
        return true;
    if (IsShortcut()) {
        GPathName target;
        // Must come before the link is removed, since afterwards its target can no longer be read.
        ResolveShortcut(target);
        RemoveFolder();
        target.RemoveFolder();
    } else {
        RemoveFolder();
    }
    return true;
}

// Follows a single link; a path that is not a link comes back unchanged. IsShortcut demands an
// absolute path, so a relative one throws.
GPathName GPathName::ResolvedPath() const
{
    GPathName target;
    if (IsShortcut() && ResolveShortcut(target))
        return target;
    return *this;
}
