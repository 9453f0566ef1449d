#include "fontdb/FontDirDatabase.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "fontformats/GFLimits.h"
#include "fontdb/fontdb.h"
#include "fontdb/fontdb_internal.h"
#include "reuse/fdb.h"
#include "reuse/pfs_path.h"
#include "reuse/qx_file_utf8.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_hooks.h"
#include "reuse/reuse_misc.h"

namespace {

constexpr char kHeaderStart[] = "<FNTDB VERS=\"";     // 13 bytes
constexpr char kHeaderEnd[] = "\">\r\n</FNTDB>\r\n";  // 14 bytes, then a zero byte
constexpr int kLockInterval = 100;
// A database file larger than this is not read (it is no database this program wrote).
constexpr size_t kMaxDatabaseBytes = GFLimits::kMaxDatabaseBytes;

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool Exists(const std::string& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

bool IsWritableFolder(const std::string& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(p.c_str(), W_OK) == 0;
}

void DirectoryWarning(const char* format, const std::string& what)
{
    if (fontdb_fontlstDebug())
        QX_MessageWarning(format, what.c_str());
}

void PutU16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Takes the lock as opening and refreshing do: 3 s, then 300 s when the folder is writable.
bool LockForReading(FontDirDatabase& dir, std::unique_ptr<FileLock>& lock)
{
    std::string lockPath;
    if (!dir.GetLockPath(&lockPath))
        return false;
    try {
        lock = std::make_unique<FileLock>(lockPath.c_str(), kLockInterval);
    } catch (const std::out_of_range&) {
        internal_setError(FONTDB_ERR_LOCK, lockPath);
        return false;
    }
    if (lock->Acquire(3) == 0)
        return true;
    if (dir.CanWrite() && lock->Acquire(300) == 0)
        return true;
    QX_MessageWarning("Full timeout has been used for %s.", lockPath.c_str());
    lock.reset();
    return false;
}

}  // namespace

// ------------------------------------------------------------------ in-memory side

FontDirDatabase::FontDirDatabase(const char* p) : path(p ? p : "")
{
    if (path.empty())
        return;
    std::unique_ptr<FileLock> lock;
    LockForReading(*this, lock);
    if (GetFileTime() != 0)
        Read(false);
}

FontDirDatabase::~FontDirDatabase()
{
    keyIndex.clear();
    poolFonts.clear();
    for (FontEntry* e : entries) {
        e->directory = nullptr;
        e->Release();
    }
    entries.clear();
}

void FontDirDatabase::Release()
{
    if (--refCount <= 0)
        delete this;
}

FontEntry* FontDirDatabase::AddEntry(FontEntry* e, bool mark)
{
    if (e->directory)
        fatal_error_type1(28677);
    if (!loading) {
        bool skipActive = false;
        if (e->typeCode == kFontTypeQx) {
            const int32_t n = parseQxFileNumber(e->filePath);
            if (n != 0) {
                if (FontEntry* found = FindQxFont(n)) {
                    if (e->refCount == 0)
                        delete e;
                    return found;
                }
                e->UpdateActive(0);
                skipActive = true;
            }
        }
        if (!skipActive) {
            if (FontEntry* found = FindByKey(e->fileDigest, e->hasIndex ? e->collectionIndex : -1)) {
                if (e->refCount == 0)
                    delete e;
                return found;
            }
            if (e->postScriptName.empty())
                e->UpdateActive(0);
            else if (!FindByPostScriptName(e->postScriptName, e->typeCode))
                e->UpdateActive(1);
        }
        int32_t n = 1;
        while (FindByMappingKeyLoose(e->vendor, e->typeCode, e->family, e->styleText, !e->variantText.empty(), n))
            ++n;
        e->SetNameIndex(n);
    }
    e->directory = this;
    e->AddRef();
    entries.push_back(e);
    ++entryCount;
    if (mark)
        changed = 1;
    if (e->valid)
        RegisterMappingKey(e);
    return e;
}

int32_t FontDirDatabase::RemoveEntry(FontEntry* e)
{
    if (e->refCount >= 2)
        return 0;
    auto it = std::find(entries.begin(), entries.end(), e);
    if (it == entries.end())
        return internal_setError(FONTDB_ERR_FONT_UNKNOWN, e->name);
    if (e->valid)
        UnregisterMappingKey(e);
    entries.erase(it);
    --entryCount;
    e->directory = nullptr;
    e->Release();
    changed = 1;
    return 0;
}

void FontDirDatabase::RegisterMappingKey(FontEntry* e)
{
    const std::string key = e->MappingKey();
    if (!keyIndex.emplace(key, e).second)
        QX_MessageWarning(
            "Font mapping in font database at %s is not consistent - please verify output for unwanted font changes.",
            path.c_str());
}

void FontDirDatabase::UnregisterMappingKey(FontEntry* e)
{
    auto it = keyIndex.find(e->MappingKey());
    if (it == keyIndex.end())
        fatal_error_type1(28686);
    // The index keeps the first entry of a key; a later one of the same key is not in it.
    if (it->second == e)
        keyIndex.erase(it);
}

FontEntry* FontDirDatabase::FindByMappingKey(const std::string& vendor, int32_t typeCode, const std::string& family,
                                             const std::string& style, bool variant, int32_t nameIndex) const
{
    FontEntry probe;
    probe.vendor = vendor;
    probe.typeCode = typeCode;
    probe.family = family;
    probe.styleText = style;
    probe.variantText = variant ? "x" : "";
    probe.nameIndex = nameIndex;
    auto it = keyIndex.find(probe.MappingKey());
    return it == keyIndex.end() ? nullptr : it->second;
}

FontEntry* FontDirDatabase::FindByMappingKeyLoose(const std::string& vendor, int32_t typeCode,
                                                  const std::string& family, const std::string& style, bool variant,
                                                  int32_t nameIndex) const
{
    if (FontEntry* e = FindByMappingKey(vendor, typeCode, family, style, variant, nameIndex))
        return e;
    if (style.empty())
        return FindByMappingKey(vendor, typeCode, family, "Roman", variant, nameIndex);
    if (style == "Roman")
        return FindByMappingKey(vendor, typeCode, family, "", variant, nameIndex);
    return nullptr;
}

void FontDirDatabase::AddPoolFont(const PoolFont& font)
{
    poolFonts.push_back(font);
    changed = 1;
}

void FontDirDatabase::Clear(bool withPoolFonts)
{
    keyIndex.clear();
    for (FontEntry* e : entries) {
        e->directory = nullptr;
        e->Release();
    }
    entries.clear();
    entryCount = 0;
    if (withPoolFonts)
        poolFonts.clear();
}

FontEntry* FontDirDatabase::FindQxFont(int32_t n) const
{
    if (n == 0)
        return nullptr;
    for (FontEntry* e : entries)
        if (e->typeCode == kFontTypeQx && parseQxFileNumber(e->filePath) == n)
            return e;
    return nullptr;
}

FontEntry* FontDirDatabase::FindCIDFont(const std::string& name) const
{
    for (FontEntry* e : entries)
        if (e->typeCode == kFontTypeCIDType1 && e->active != 0 && e->postScriptName == name)
            return e;
    return nullptr;
}

FontEntry* FontDirDatabase::FindByKey(const std::string& digest, int32_t index) const
{
    const std::string wanted = Lower(digest);
    for (FontEntry* e : entries)
        if (Lower(e->fileDigest) == wanted && (e->hasIndex ? e->collectionIndex : -1) == index)
            return e;
    return nullptr;
}

FontEntry* FontDirDatabase::FindByPostScriptName(const std::string& name, int32_t t) const
{
    for (FontEntry* e : entries) {
        if (e->GetPostScriptName() != name)
            continue;
        if (t == -1 && e->active != 0)
            return e;
        if (t == 0 && e->typeCode == 0)
            return e;
        if (t > 0 && e->typeCode == t && e->active != 0)
            return e;
    }
    return nullptr;
}

int32_t FontDirDatabase::CheckFileName(const std::string& name) const
{
    if (name.empty())
        return FONTDB_ERR_FONT_UNKNOWN;
    for (FontEntry* e : entries)
        if (e->filePath == name)
            return 0;
    return internal_setError(FONTDB_ERR_FONT_UNKNOWN, name);
}

// ------------------------------------------------------------------ file side

std::string FontDirDatabase::Folder() const
{
    if (path.empty())
        return "";
    char out[PFS_NAME_MAX];
    if (PFSToLocalName(out, path.c_str(), nullptr) != 0)
        return "";
    std::string f = out;
    if (!f.empty() && f.back() != '/')
        f += '/';
    return f;
}

std::string FontDirDatabase::DatabaseFile() const { return Folder() + "fontdb.dat"; }

int32_t FontDirDatabase::GetLockPath(std::string* lockPath)
{
    if (path.empty())
        fatal_error_type1(28683);
    const std::string folder = Folder();
    *lockPath = folder + "lock.lck";
    if (!IsWritableFolder(folder)) {
        internal_setError(FONTDB_ERR_LOCK, folder);
        DirectoryWarning("directory %s does not exist or is write-protected.\n", folder);
        return 0;
    }
    if (Exists(*lockPath) && ::access(lockPath->c_str(), W_OK) != 0) {
        DirectoryWarning("file %s is write-protected.\n", *lockPath);
        return 0;
    }
    return 1;
}

int64_t FontDirDatabase::GetFileTime()
{
    if (path.empty())
        fatal_error_type1(28682);
    struct stat st;
    if (::stat(DatabaseFile().c_str(), &st) != 0)
        return 0;
    // Nanoseconds: two writes within one second are still told apart.
    const int64_t t = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return t != 0 ? t : 1;
}

bool FontDirDatabase::CanWrite()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const uint32_t seconds = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
    const uint32_t ms =
        static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 1000);
    const uint32_t n = ((static_cast<uint32_t>(::getpid()) & 0xFFFF) | seconds) * 1000u + ms;
    char name[64];
    std::snprintf(name, sizeof name, "dummy%x%s", n, ".txt");
    const std::string probe = Folder() + name;
    const QX_FILE_HANDLE h =
        QX_CreateFileUtf8(probe.c_str(), QX_GENERIC_WRITE, 0, nullptr, QX_OPEN_ALWAYS, QX_FILE_FLAG_WRITE_THROUGH, -1);
    if (h == QX_INVALID_HANDLE)
        return false;
    QX_CloseFileHandle(h);
    QX_RemoveFileUtf8(probe.c_str());
    return true;
}

void FontDirDatabase::NoteFile()
{
    struct stat st;
    if (::stat(DatabaseFile().c_str(), &st) == 0) {
        fileInode_ = st.st_ino;
        fileBytes_ = st.st_size;
    } else {
        fileInode_ = 0;
        fileBytes_ = -1;
    }
}

bool FontDirDatabase::FileDiffers()
{
    const int64_t t = GetFileTime();
    if (t != fileTime)
        return true;
    if (t == 0)
        return false;
    struct stat st;
    if (::stat(DatabaseFile().c_str(), &st) != 0)
        return true;
    return st.st_ino != fileInode_ || st.st_size != fileBytes_;
}

bool FontDirDatabase::centralFlag() const
{
    FontDatabase* db = fontdb_database();
    return db && db->central == this;
}

int32_t FontDirDatabase::EnsureDirectory()
{
    if (path.empty())
        return -2;
    const std::string folder = Folder();
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return 0;
    // Parents too: a job's "localfonts" folder may be the first thing made below it.
    std::string partial;
    for (size_t i = 0; i < folder.size(); ++i) {
        partial += folder[i];
        if (folder[i] == '/' && partial.size() > 1 && !Exists(partial))
            QX_MakeDirUtf8(partial.c_str());
    }
    if (!IsWritableFolder(folder)) {
        QX_MessageWarning("directory %s does not exist or is write-protected.\n", folder.c_str());
        return -1;
    }
    // A new folder other than the central one would be hidden on the original platform; on this
    // system hiding means a leading dot, which would change the folder's name, so it stays visible.
    (void)centralFlag();
    return 0;
}

int32_t FontDirDatabase::Read(bool reload)
{
    if (path.empty())
        fatal_error_type1(28684);
    fileTime = GetFileTime();
    NoteFile();
    if (fileTime == 0)
        return internal_setError(FONTDB_ERR_CORRUPT, path);
    const std::string file = DatabaseFile();
    std::vector<uint8_t> bytes;
    bool ok = false;
    {
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        if (in) {
            const std::streamoff size = in.tellg();
            if (size >= 0 && static_cast<uint64_t>(size) <= kMaxDatabaseBytes) {
                bytes.resize(static_cast<size_t>(size));
                in.seekg(0);
                in.read(reinterpret_cast<char*>(bytes.data()), size);
                ok = in.gcount() == size;
            }
        }
    }
    if (!ok) {
        damaged = 1;
        QX_MessageWarning("Reading font database failed at %s", path.c_str());
        return internal_setError(FONTDB_ERR_SAVE, path);
    }
    const uint8_t before = loading;
    loading = reload ? 0 : 1;
    const bool failed = internal_parsedb(this, bytes.data(), bytes.size());
    loading = before;
    damaged = failed ? 1 : 0;
    if (failed)
        return internal_setError(FONTDB_ERR_CORRUPT, path);
    return 0;
}

FontEntry* addFontFromPayload(FontDirDatabase* dir, const uint8_t*& cursor, size_t& remaining)
{
    auto* e = new FontEntry(cursor, remaining);
    if (!e->valid) {
        delete e;
        return nullptr;
    }
    return dir->AddEntry(e, false);
}

FontEntry* addFontFromFramedPayload(FontDirDatabase* dir, const uint8_t*& cursor, size_t& remaining, int32_t version)
{
    auto* e = new FontEntry(cursor, remaining, version);
    if (!e->valid) {
        delete e;
        return nullptr;
    }
    return dir->AddEntry(e, false);
}

bool internal_parsedb(FontDirDatabase* dir, const uint8_t* p, size_t n)
{
    if (n < 13 || std::memcmp(p, kHeaderStart, 13) != 0)
        return true;
    p += 13;
    n -= 13;
    if (n <= 3)
        return true;
    int32_t version = 0;
    for (int i = 0; i < 4; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return true;
        version = version * 10 + (p[i] - '0');
    }
    p += 4;
    n -= 4;
    if (version == 0) {
        QX_MessageWarning("The version of the font database is too low (%d).", static_cast<int>(version));
        return true;
    }
    if (version > 2) {
        QX_MessageWarning("This version of the font database is not supported (%d).", static_cast<int>(version));
        return true;
    }
    if (n <= 14 || std::memcmp(p, kHeaderEnd, 14) != 0 || p[14] != 0)
        return true;
    p += 15;
    n -= 15;
    dir->version = version;
    if (version == 2) {
        if (n < 4)
            return true;
        p += 4;  // the record count; the records run to the end of the file whatever it says
        n -= 4;
    }
    while (n > 0) {
        if (version == 1) {
            if (!addFontFromPayload(dir, p, n))
                return true;
            continue;
        }
        if (n < 3 || std::memcmp(p, "/FT", 3) != 0)
            return true;
        if (n < 9)
            return true;
        const int32_t cls = readRawShort(p + 3);
        const size_t length = readRawLong(p + 5);
        p += 9;
        n -= 9;
        if (n < length)
            return true;
        if (cls > 5) {
            PoolFont pool;
            pool.fontClass = cls;
            pool.payload.assign(p, p + length);
            // Pool fonts are part of the file, not a change of it; a reload keeps one copy of each.
            bool known = false;
            for (const PoolFont& held : dir->poolFonts)
                if (!dir->loading && held.fontClass == pool.fontClass && held.payload == pool.payload)
                    known = true;
            if (!known) {
                const uint8_t before = dir->changed;
                dir->AddPoolFont(pool);
                dir->changed = before;
            }
        } else {
            // The entry reads inside its frame only, and the next record starts at the frame's end
            // whatever the entry read.
            const uint8_t* q = p;
            size_t left = length;
            if (!addFontFromFramedPayload(dir, q, left, cls))
                return true;
        }
        p += length;
        n -= length;
    }
    return false;
}

bool FontDirDatabase::KeepDamagedFileAside()
{
    const std::string file = DatabaseFile();
    if (!Exists(file))
        return true;
    for (int i = 0; i < 1000; ++i) {
        const std::string aside = i == 0 ? file + ".bad" : file + ".bad" + std::to_string(i + 1);
        if (Exists(aside))
            continue;
        if (::rename(file.c_str(), aside.c_str()) != 0)
            return false;
        QX_MessageWarning("The damaged font database %s is kept as %s.", file.c_str(), aside.c_str());
        damaged = 0;
        return true;
    }
    return false;
}

int32_t FontDirDatabase::Write()
{
    if (path.empty())
        fatal_error_type1(28679);
    const std::string file = DatabaseFile();
    if (damaged && !KeepDamagedFileAside()) {
        QX_MessageWarning("Writing font database failed at %s", path.c_str());
        return internal_setError(FONTDB_ERR_SAVE, path);
    }
    if (entries.empty() && poolFonts.empty()) {
        ::unlink(file.c_str());
        fileTime = 0;
        NoteFile();
        changed = 0;
        return 0;
    }
    std::vector<uint8_t> out;
    out.reserve(307200);
    const char header[] = "<FNTDB VERS=\"0002\">\r\n</FNTDB>\r\n";
    out.insert(out.end(), header, header + 31);
    out.push_back(0);
    PutU32(out, static_cast<uint32_t>(entries.size() + poolFonts.size()));
    for (FontEntry* e : entries) {
        const int32_t cls = e->GetFileClass();
        if (cls >= 6)
            continue;
        const size_t length = e->Write(nullptr, cls);
        if (length == 0) {
            QX_MessageWarning("The font %s cannot be stored in the font database at %s.", e->name.c_str(),
                              path.c_str());
            continue;
        }
        out.insert(out.end(), {'/', 'F', 'T'});
        PutU16(out, static_cast<uint32_t>(cls));
        PutU32(out, static_cast<uint32_t>(length));
        e->Write(&out, cls);
    }
    for (const PoolFont& pool : poolFonts) {
        if (pool.fontClass < 6)
            QX_MessageWarning("PoolFonts array contains known fonttypes.");
        out.insert(out.end(), {'/', 'F', 'T'});
        PutU16(out, static_cast<uint32_t>(pool.fontClass));
        PutU32(out, static_cast<uint32_t>(pool.payload.size()));
        out.insert(out.end(), pool.payload.begin(), pool.payload.end());
    }
    // A temporary beside the file renamed over it: a failed write leaves the old file whole.
    if (fdb_write_file_atomic(file.c_str(), out.data(), out.size()) != 0) {
        QX_MessageWarning("Writing font database failed at %s", path.c_str());
        return internal_setError(FONTDB_ERR_SAVE, path);
    }
    fileTime = GetFileTime();
    NoteFile();
    changed = 0;
    return 0;
}

int64_t FontDirDatabase::Refresh()
{
    if (path.empty())
        return 0;
    if (!FileDiffers())
        return fileTime;
    std::unique_ptr<FileLock> lock;
    LockForReading(*this, lock);
    if (GetFileTime() == 0) {
        fileTime = 0;
        NoteFile();
    } else if (FileDiffers()) {
        Read(true);
    }
    return fileTime;
}

int64_t FontDirDatabase::RefreshUnlocked()
{
    if (GetFileTime() == 0) {
        fileTime = 0;
        NoteFile();
        return 0;
    }
    if (FileDiffers())
        Read(true);
    return fileTime;
}

int32_t FontDirDatabase::Flush()
{
    const int32_t ensured = EnsureDirectory();
    if (ensured < 0)
        return ensured;
    if (!changed && !FileDiffers())
        return 0;
    std::string lockPath;
    const bool lockable = GetLockPath(&lockPath) != 0;
    if (!CanWrite() || !lockable)
        return internal_setError(FONTDB_ERR_LOCK, lockPath);
    std::unique_ptr<FileLock> lock;
    try {
        lock = std::make_unique<FileLock>(lockPath.c_str(), kLockInterval);
    } catch (const std::out_of_range&) {
        return internal_setError(FONTDB_ERR_LOCK, lockPath);
    }
    if (lock->Acquire(300) != 0) {
        QX_MessageWarning("Full timeout has been used for %s. Please, check your writing rights.", lockPath.c_str());
        return internal_setError(FONTDB_ERR_LOCK, lockPath);
    }
    // Under the lock, what another process wrote since the last reading is merged in (its file
    // differs in time, size or identity), so it is never written over.
    RefreshUnlocked();
    return changed ? Write() : 0;
}

// ------------------------------------------------------------------ aliases

int32_t FontDatabase::LoadAliases(const std::string& directoryPath)
{
    char folder[PFS_NAME_MAX];
    if (PFSToLocalName(folder, directoryPath.c_str(), nullptr) != 0)
        return 1;
    std::string file = folder;
    if (!file.empty() && file.back() != '/')
        file += '/';
    file += "fontalias.dat";
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return 1;
    static const char header[] = "<ALIAS VERS=\"0000\">\r\n</ALIAS>\r\n";
    char head[32];
    in.read(head, 32);
    if (in.gcount() != 32 || std::memcmp(head, header, 31) != 0 || head[31] != 0)
        return 1;
    aliases.clear();
    aliasSource = directoryPath;
    uint8_t c[2];
    in.read(reinterpret_cast<char*>(c), 2);
    if (in.gcount() != 2)
        return 0;
    const int count = readRawShort(c);
    auto readShort = [&](int32_t* v) {
        uint8_t b[2];
        in.read(reinterpret_cast<char*>(b), 2);
        if (in.gcount() != 2)
            return false;
        *v = readRawShort(b);
        return true;
    };
    auto readText = [&](std::string* s) {
        int32_t n = 0;
        if (!readShort(&n))
            return false;
        s->assign(static_cast<size_t>(n), '\0');
        in.read(s->data(), n);
        return in.gcount() == n;
    };
    bool lastValid = true;
    for (int i = 0; i < count; ++i) {
        FontAliasEntry a;
        a.valid = readShort(&a.nameIndex) && readShort(&a.withMetrics) && readShort(&a.typeCode) &&
                  readText(&a.family) && readText(&a.displayText) && readText(&a.vendor);
        if (a.withMetrics)
            a.withMetrics = 1;
        aliases.push_back(a);
        lastValid = a.valid;
        if (!a.valid)
            break;
    }
    return lastValid ? 0 : 1;
}

const FontAliasEntry* FontDatabase::FindAlias(const std::string& vendor, const std::string& family, int32_t nameIndex,
                                              int32_t typeCode, int32_t withMetrics)
{
    if (aliasSource.empty()) {
        std::string spec, canonical;
        if (internal_centraldir(&spec, &canonical) == 0)
            LoadAliases(canonical);
    }
    withMetrics = withMetrics ? 1 : 0;
    for (const FontAliasEntry& a : aliases) {
        if (a.nameIndex != nameIndex || a.typeCode != typeCode)
            continue;
        if (typeCode == 1 && a.withMetrics != withMetrics)
            continue;
        if (a.family == family && a.vendor == vendor)
            return &a;
    }
    return nullptr;
}

int32_t FontDatabase::GetAliasName(const std::string& vendor, const std::string& family, int32_t nameIndex,
                                   int32_t typeCode, int32_t withMetrics, std::string* out)
{
    const FontAliasEntry* a = FindAlias(vendor, family, nameIndex, typeCode, withMetrics);
    if (!a)
        return 0;
    *out = a->displayText;
    return 1;
}
