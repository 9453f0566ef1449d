// The database of one font directory (its entries, the stored records of other kinds written
// back unchanged, and the index of mapping keys), its file "fontdb.dat" with the lock
// "lock.lck", and the process-wide registry of directories (FontDatabase).
//
// File form of fontdb.dat (version 2 written; 1 and 2 read), little-endian:
//   31 bytes "<FNTDB VERS=\"0002\">\r\n</FNTDB>\r\n", a zero byte, a 32-bit record count, then
//   records "/FT" + 16-bit class + 32-bit length + payload to the end of the file. Classes 0-5
//   are font entries (FontEntry payload with the class as version), 6 and above pool fonts.
//   Version 1: the same header with "0001", then old-form entries to the end, no framing.
//
// Safety of the file: a file is written to a temporary beside it and renamed over it, under
// the lock; a flush with changes re-reads the file under the lock first, so what another
// process wrote since is merged and kept; a file that cannot be read whole is moved aside
// ("fontdb.dat.bad", numbered when taken) before the first write replaces it.
//
// Nothing here is thread-safe; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fontdb/FontEntry.h"

struct PoolFont {
    int32_t fontClass = 6;
    std::vector<uint8_t> payload;
};

// An alias of fontalias.dat.
struct FontAliasEntry {
    int32_t nameIndex = 0, withMetrics = 0, typeCode = 0;
    std::string family, displayText, vendor;
    bool valid = false;
};

class FontDirDatabase {
public:
    // With a non-empty path (a canonical name "file:/folder/") the directory's file is read under
    // its lock. The new database has no reference yet.
    explicit FontDirDatabase(const char* path);
    ~FontDirDatabase();
    FontDirDatabase(const FontDirDatabase&) = delete;
    FontDirDatabase& operator=(const FontDirDatabase&) = delete;
    void AddRef() { ++refCount; }
    void Release();

    // In-memory side.
    FontEntry* AddEntry(FontEntry* entry, bool mark);
    int32_t RemoveEntry(FontEntry* entry);
    void RegisterMappingKey(FontEntry* entry);
    void UnregisterMappingKey(FontEntry* entry);
    FontEntry* FindByMappingKey(const std::string& vendor, int32_t typeCode, const std::string& family,
                                const std::string& style, bool variant, int32_t nameIndex) const;
    FontEntry* FindByMappingKeyLoose(const std::string& vendor, int32_t typeCode, const std::string& family,
                                     const std::string& style, bool variant, int32_t nameIndex) const;
    void AddPoolFont(const PoolFont& font);
    void Clear(bool withPoolFonts);
    FontEntry* FindQxFont(int32_t number) const;
    FontEntry* FindCIDFont(const std::string& name) const;
    FontEntry* FindByKey(const std::string& digest, int32_t index) const;
    FontEntry* FindByPostScriptName(const std::string& name, int32_t typeCode) const;
    int32_t CheckFileName(const std::string& name) const;
    bool IsPath(const std::string& text) const { return path == text; }

    // File side.
    int32_t GetLockPath(std::string* lockPath);
    int64_t GetFileTime();
    bool CanWrite();
    int32_t EnsureDirectory();
    int32_t Read(bool reload);
    int32_t Write();
    int64_t Refresh();
    int64_t RefreshUnlocked();
    int32_t Flush();
    // The local folder of the directory ("/folder/"), empty without path.
    std::string Folder() const;
    std::string DatabaseFile() const;

    // The location of this directory seen from a job directory (0-4 or 6).
    int32_t GetLocation(const char* jobDir);

    std::vector<FontEntry*> entries;  // one reference each
    uint64_t entryCount = 0;
    std::string path;
    int64_t fileTime = 0;  // nanoseconds since 1970 of fontdb.dat when last read or written
    int32_t version = 0;
    std::vector<PoolFont> poolFonts;
    std::map<std::string, FontEntry*> keyIndex;
    uint8_t loading = 0;
    uint8_t changed = 0;
    // Set when the file on disk could not be read whole: it is moved aside before a write.
    uint8_t damaged = 0;
    int32_t refCount = 0;

private:
    // Whether fontdb.dat differs from the file last read or written: its time, its size or its
    // file (every write renames a new file into place) changed.
    bool FileDiffers();
    void NoteFile();
    uint64_t fileInode_ = 0;
    int64_t fileBytes_ = -1;
    int32_t ParseFile(const std::vector<uint8_t>& bytes);
    bool KeepDamagedFileAside();
    bool centralFlag() const;
};

// Reads a database image into the directory; true for failure (the entries read before the
// damage stay).
bool internal_parsedb(FontDirDatabase* dir, const uint8_t* cursor, size_t remaining);
FontEntry* addFontFromPayload(FontDirDatabase* dir, const uint8_t*& cursor, size_t& remaining);
FontEntry* addFontFromFramedPayload(FontDirDatabase* dir, const uint8_t*& cursor, size_t& remaining, int32_t version);

// The process-wide registry of font directories.
class FontDatabase {
public:
    FontDatabase() = default;
    ~FontDatabase();
    FontDatabase(const FontDatabase&) = delete;
    FontDatabase& operator=(const FontDatabase&) = delete;

    FontDirDatabase* OpenDirectory(const char* path, bool noCreate);
    FontDirDatabase* GetDirectory(int32_t location, const char* jobDir, const char* path, bool noCreate);

    int32_t LoadAliases(const std::string& directoryPath);
    const FontAliasEntry* FindAlias(const std::string& vendor, const std::string& family, int32_t nameIndex,
                                    int32_t typeCode, int32_t withMetrics);
    int32_t GetAliasName(const std::string& vendor, const std::string& family, int32_t nameIndex, int32_t typeCode,
                         int32_t withMetrics, std::string* out);

    FontDirDatabase* central = nullptr;
    FontDirDatabase* system = nullptr;
    FontDirDatabase* embedded = nullptr;
    std::vector<FontDirDatabase*> directories;
    std::string aliasSource;
    std::vector<FontAliasEntry> aliases;
};

// The process-wide registry (null outside fontdb_init ... fontdb_exit).
FontDatabase* fontdb_database();

// The central folder spec ("/folder/") and canonical name; 0, or -2 when QX_DATA_FONTS is not
// set.
int32_t internal_centraldir(std::string* folderSpec, std::string* canonical);
// The local folder of location 1 or 2 relative to a job directory; empty when there is none.
std::string internal_localdir(int32_t location, const char* jobDir);
void internal_filespec(int32_t location, const char* jobDir, const char* fileName, std::string* out);
