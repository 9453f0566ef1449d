// The font file registry: told where fonts live (folders, single files, file
// iterators such as the installed system fonts), it parses each font or CMap
// file once and keeps one font info record per font (per member of a
// collection), answers which file holds the font or CMap of a name and kind,
// and keeps the records between runs in a font info cache file.
#pragma once

#include "fontformats/GFParsedStream.h"

#include "foundation/GFSystemFontIterator.h"
#include "foundation/GHashTable.h"
#include "foundation/GIdleTime.h"

#include <cstdint>
#include <ctime>
#include <istream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// A file path as a key of the registry's table of files: hashed as the foundation library hashes
// path names (letter case folded), compared exactly (file names are case-sensitive here).
struct GFFilePathKey {
    std::string path;
    uint32_t hash = 0;
    bool operator==(const GFFilePathKey& o) const { return path == o.path; }
};
inline uint32_t GHashKey(const GFFilePathKey& k) { return k.hash; }

// A source of candidate font files that can tell files from folders and give
// their modification dates (the defaults ask the file system).
class GFFontFileIterator : public GFFileIterator {
public:
    // 1 an existing file, 2 a folder, 0 neither.
    virtual int32_t Classify(const std::string& path);
    // Seconds since 1970 (UTC); throws GException when the date cannot be read.
    virtual int64_t GetModificationDate(const std::string& path);
};

// Every file of a folder tree (hidden files left out, hidden folders and links
// to folders walked, each folder once so that links cannot make a cycle), or
// the one file the path names.
class GFFolderIterator : public GFFontFileIterator {
public:
    explicit GFFolderIterator(const GPathName& path);
    bool Next(GPathName& out) override;
    void Reset() override;
    int32_t Classify(const std::string&) override { return 1; }
    const GPathName& GetFolder() const { return folder_; }

private:
    GPathName folder_;
    int32_t kind_ = 1;  // 1 not yet known, 2 folder, 0 not a folder
    bool started_ = false;
    std::vector<std::string> pending_;  // folders still to list
    std::vector<std::string> files_;    // files of the folder being listed
    std::set<std::pair<uint64_t, uint64_t>> visited_;
};

// The fonts installed in the system.
class GFSystemFontIterator : public GFFontFileIterator {
public:
    bool Next(GPathName& out) override { return imp_.Next(out); }
    void Reset() override { imp_.Reset(); }

private:
    GFSystemFontIteratorDS imp_;
};

class GFFontCollection;

// One font or CMap of a file, or one member of a collection file.
class GFFileInfo {
public:
    virtual ~GFFileInfo() = default;
    std::string path;
    std::vector<std::string> names;  // UTF-8; the PostScript name first
    std::string kind = "Unknown";
    int64_t modDate = int64_t(std::time(nullptr));  // seconds since 1970, UTC
    bool isCIDFont = false;
    int32_t glyphCount = 0;
    int32_t collectionIndex = -1;
    int32_t writingMode = 0;
    bool hasFSType = false;
    uint32_t fsType = 0;

    const std::string& GetPath() const { return path; }
    const std::vector<std::string>& GetNames() const { return names; }
    const std::string& GetKind() const { return kind; }
    int32_t GetCollectionIndex() const { return collectionIndex; }
    bool IsCIDFont() const { return isCIDFont; }
    bool IsCMapCID() const { return kind == "CMapCID"; }
    int32_t GetGlyphCount() const { return glyphCount; }
    int32_t GetWritingMode() const { return writingMode; }
    bool IsTrueType() const { return kind == "FontTrueType"; }
    // TrueType, CFF and OpenType CFF fonts, and Type 1 fonts that are not CID-keyed.
    bool IsSimpleFont() const;
    // The primary name holds "-UCS2-" or "-UTF16-".
    bool IsUnicodeCMap() const;
    // True without embedding permissions, else whether they allow the use.
    bool IsEmbeddable(int32_t use) const;
};

class GFFileInfoCached : public GFFileInfo {
public:
    GFFileInfoCached() = default;
    // The record of a parsed font or CMap file (present, dated date).
    GFFileInfoCached(const std::string& path, const GFParsedStream& stream, int64_t date);
    // The record of member index of a font collection file.
    GFFileInfoCached(const std::string& path, const GFFontCollection& collection, int32_t index, int64_t date);
    bool present = false;
    int32_t staleState = 1;  // 2 once found modified or unreadable
    GFFontFileIterator* producer = nullptr;

    void SetPresent(bool p) { present = p; }
    bool GetPresentFlag() const { return present; }
    bool IsPresent() const { return !path.empty() && present; }
    void SetProducer(GFFontFileIterator* p) { producer = p; }
    GFFontFileIterator* GetProducer() const { return producer; }
    bool IsModified();
    // The cache form: key and value texts (UTF-8).
    void WriteTo(std::vector<std::pair<std::string, std::string>>& dict) const;
    void ReadFrom(const std::map<std::string, std::string>& dict);
};
using GFFileInfoRef = std::shared_ptr<GFFileInfoCached>;

// The records of a file: one, one per collection member, or none for a file
// that is no font or CMap.
void GFCollectFileInfos(const std::string& path, std::vector<GFFileInfoRef>& out, GFFontFileIterator* producer);
// Lower case without " ", "-", "_" and ",": Times-Roman and times roman are timesroman.
std::string GFNormalizeFontName(const std::string& utf8);
// PDF date texts of the cache ("D:YYYYMMDDHHMMSSZ" and zone offsets).
std::string GFFormatPDFDate(int64_t seconds);
bool GFParsePDFDate(const std::string& text, int64_t& seconds);

class GFFileManager : public GIdleTimeClient {
public:
    GFFileManager();
    explicit GFFileManager(const GPathName& cachePath);
    ~GFFileManager() override;
    GFFileManager(const GFFileManager&) = delete;
    GFFileManager& operator=(const GFFileManager&) = delete;

    void AddFolder(const GPathName& path);
    void AddIterator(std::unique_ptr<GFFontFileIterator> iterator);
    // Reads the cache, walks every source, rechecks dates and writes the cache.
    bool Update();
    bool FindInfo(const std::string& name, GFKindTag kind, GFFileInfoRef& out, int32_t allowCID);
    bool FindInfo(const std::string& name, const std::string& kind, GFFileInfoRef& out, int32_t allowCID);
    bool Contains(const GFFileInfoRef& record) const;
    bool OnIdle() override;

    void Rescan();
    void CatchUp();
    bool ScanStep();
    bool WriteCache();
    bool RecheckModifiedFiles();
    bool ReadCacheRecord();
    void ReadAllCacheRecords();
    // The records of a normalised name and kind, present or not; null when none.
    const std::vector<GFFileInfoRef>* GetInfoList(const std::string& normalised, const std::string& kind) const;
    // The present record of a normalised name and kind after bringing the
    // registry up to date, parsing its file again when it changed; null when none.
    GFFileInfoRef FindCurrentInfo(const std::string& normalised, const std::string& kind, int32_t allowCID);
    static void CollectFileInfos(const std::string& path, std::vector<GFFileInfoRef>& out, GFFontFileIterator* producer)
    {
        GFCollectFileInfos(path, out, producer);
    }
    // The cache file's parts, dictionary by dictionary. The header is accepted
    // with the entries read before a damaged line; a record is made only from
    // a dictionary read to its end line, and false ends the reading.
    static void WriteCacheHeader(std::string& out);
    static bool ReadCacheHeader(std::istream& in);
    static void WriteCacheRecord(std::string& out, const GFFileInfoCached& record);
    static bool ParseCacheRecord(std::istream& in, GFFileInfoRef& out);
    // Every record, grouped by file in the order the files were indexed.
    std::vector<GFFileInfoRef> GetAllRecords() const;

private:
    friend class GFFileManagerIterator;
    void AddInfo(const GFFileInfoRef& record, bool markDirty);
    void RemoveFile(const std::string& path);
    GFFileInfoRef FindPresentInfo(const std::string& normalised, const std::string& kind, int32_t allowCID);
    bool FindInfoOfKind(const std::string& name, const std::string& kind, GFFileInfoRef& out, int32_t allowCID);
    bool OpenCache();
    bool ListFolderOnce(const std::string& path);
    void BuildPathTable();

    std::unordered_map<std::string, std::unordered_map<std::string, std::vector<GFFileInfoRef>>> byName_;
    std::vector<std::string> pathOrder_;
    std::unordered_map<std::string, std::vector<GFFileInfoRef>> byPath_;
    // The files in the foundation table's slot order, in which the cache file lists them. Filled
    // from pathOrder_ when that order is first needed (a cache write, files found modified, a
    // removal), then kept with every change, so its slots are those of a table filled as the
    // files came: a start that changes nothing hashes no path.
    GHashTable<GFFilePathKey, int32_t> pathTable_;
    bool pathTableBuilt_ = false;
    std::vector<std::shared_ptr<GFFolderIterator>> folders_;
    std::vector<std::shared_ptr<GFFontFileIterator>> iterators_;
    std::string cachePath_;
    std::unique_ptr<std::vector<std::map<std::string, std::string>>> cacheRecords_;
    size_t cacheNext_ = 0;
    bool dirty_ = false;
    std::vector<GFFontFileIterator*> pendingIterators_;
    std::vector<std::string> pendingPaths_;
    std::vector<GFFontFileIterator*> pendingOwners_;
    bool modifiedCheckDone_ = true;
    std::set<std::pair<uint64_t, uint64_t>> listedFolders_;  // device and inode of folders listed by a scan
};

// Iterators over a registry's records, after bringing the registry up to date
// (rescan, cache, scan, modified files): every present record with a name
// (All, grouped by file), or one per name and kind, the first present record
// whose primary name is that name (Unique). They hand out what the registry
// held when they were made.
class GFFileManagerIterator {
public:
    virtual ~GFFileManagerIterator() = default;
    bool Next();
    GFFileInfoCached* Current() const { return index_ < list_.size() ? list_[index_].get() : nullptr; }

protected:
    static void Refresh(GFFileManager& m);
    static const std::vector<std::string>& PathOrder(const GFFileManager& m) { return m.pathOrder_; }
    static const std::unordered_map<std::string, std::vector<GFFileInfoRef>>& ByPath(const GFFileManager& m)
    {
        return m.byPath_;
    }
    static const std::unordered_map<std::string, std::unordered_map<std::string, std::vector<GFFileInfoRef>>>&
    ByName(const GFFileManager& m)
    {
        return m.byName_;
    }
    std::vector<GFFileInfoRef> list_;
    size_t index_ = size_t(-1);
};

class GFFileManagerIteratorAll : public GFFileManagerIterator {
public:
    explicit GFFileManagerIteratorAll(GFFileManager& m);
};

class GFFileManagerIteratorUnique : public GFFileManagerIterator {
public:
    explicit GFFileManagerIteratorUnique(GFFileManager& m);
};

// The cache file's dictionaries: "#BEGINDICT", quoted key and value lines,
// "#ENDDICT"; reading stops at the first damaged dictionary. Bounded: at most
// GFLimits-like caps on bytes, dictionaries and entries (see the source).
bool GFReadCacheText(const std::string& text, std::vector<std::map<std::string, std::string>>& out);
void GFWriteCacheDict(const std::vector<std::pair<std::string, std::string>>& dict, std::string& out);
