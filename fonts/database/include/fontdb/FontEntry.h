// One font of a font directory: its names, its font file and optional metrics file with their
// identities, its type code, character set, style features and CID state, and (while in use)
// the opened library font. Entries are reference counted and belong to one directory database,
// which stores them in fontdb.dat as framed payloads (the payload form is below).
//
// Payload fields, little-endian: I = 'I' + 16-bit value, L = 'L' + 32-bit value,
// S = 'S' + 16-bit length + bytes. Readers refuse a missing tag, a short field and any field
// running past the bytes present.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fontformats/GFCMap.h"
#include "fontformats/GFFont.h"

class FontDirDatabase;
class QxFontFile;
struct FontMapping;
struct FontFileInfo;
struct FontInfo;
struct FontGUIInfo;

// Type codes of entries.
enum : int32_t {
    kFontTypeQx = 0,
    kFontTypeType1 = 1,
    kFontTypeCIDType1 = 2,
    kFontTypeTrueType = 3,
    kFontTypeOpenTypeCFF = 9,
    kFontTypeCIDCFF = 10,
    kFontTypeCFF = 11
};

// The character-set code of CID fonts and its name.
inline constexpr int32_t kCIDCharsetCode = 4864;
extern const char* const kCIDCharsetName;  // "QX4864"

class FontEntry {
public:
    // An empty entry (not valid) for the creating code to fill.
    FontEntry();
    // Reads a stored entry in the old form (version 1 files) or in the framed form of the given
    // version; valid() tells whether it read completely. The cursor and the remaining count
    // advance past what was read.
    FontEntry(const uint8_t*& cursor, size_t& remaining);
    FontEntry(const uint8_t*& cursor, size_t& remaining, int32_t version);
    ~FontEntry();
    FontEntry(const FontEntry&) = delete;
    FontEntry& operator=(const FontEntry&) = delete;

    void AddRef() { ++refCount; }
    // Drops one reference; deletes the entry at 0.
    void Release();

    // The readers; true for failure.
    bool ReadOld(const uint8_t*& cursor, size_t& remaining);
    bool ReadFramed(const uint8_t*& cursor, size_t& remaining, int32_t version);
    // Appends the framed form of the given version to out (or only counts with out null). An
    // invalid entry, or one with a text too long for a field (65535 bytes), writes nothing and
    // counts 0.
    size_t Write(std::vector<uint8_t>* out, int32_t version) const;
    bool Storable() const;

    // Accessors.
    QxFontFile* GetQxFontFile();
    const GFFont& GetFont();
    void ReleaseFont();
    const std::string& GetPostScriptName();
    const char* GetCMapName() const;  // "Identity-H" for CID fonts, else null
    GFCMapUnicode* GetToUnicodeCMap(bool reload);
    // Full font path (fontPath, PFS_NAME_MAX bytes), metrics kind and full metrics path.
    void GetFileInfo(int32_t* type, char* fontPath, int32_t* kind, char* metricsPath);
    std::string FullFontPath();
    int32_t GetFileClass() const;
    int32_t GetEmbeddingClass() const;
    int32_t GetOriginClass();
    void SetNameIndex(int32_t n);
    int32_t UpdateActive(int32_t candidate);
    void FixCharset();
    void MarkChanged();
    // The entry's mapping with an encoding id (-1: its own character set), made when new
    // (FontMappingTable::Get). The composite id 4864 is a fatal error (composite mappings are
    // made by CMap name); an entry whose own character set is the composite one has none.
    FontMapping* GetMapping(int32_t withMetrics, int32_t encodingId);
    // The entry's mapping through a CMap (FontMappingTable::GetByCMap); an empty name is a
    // fatal error.
    FontMapping* GetMappingByCMap(const std::string& cmapName);
    // The entry's part of the font information record (names, identities, times: a time that
    // is not valid is the current time; active flag, extra code, remark); the rest is zero.
    void GetFontInfo(FontInfo* info);
    // The entry's part of the description for users at a location (names, vendor, directory,
    // type, keep flag, feature flags; the alias name of the central directory when it has one).
    void GetGUIInfo(int32_t location, int32_t withMetrics, FontGUIInfo* out);
    // The number of the entry's character set ("QX<number>"), 0 for another name.
    int32_t GetCharsetNumber() const;
    // The mapping key of the directory index.
    std::string MappingKey() const;

    // Fields (in stored order; see the format above).
    std::string name, filePath;
    int32_t typeCode = 0;
    int32_t fileTime = 0;
    std::string fileDigest;
    int32_t fileSize = 0;
    std::string metricsPath;
    int32_t metricsKind = 0;
    int32_t metricsTime = 0;
    std::string metricsDigest;
    int32_t metricsSize = 0;
    std::string postScriptName, vendor, family, styleText, variantText;
    int32_t nameIndex = 0, keepFlag = 0, active = 1;
    std::string features = "       ";
    std::string extraCode;
    std::string charsetName;
    std::string remark;
    std::string cidRegistry;
    std::string familyAgain, fullStyle;
    std::string opaque10 = std::string(10, '\0');
    int32_t isType9 = 0, embedding = 0, hasIndex = 0, collectionIndex = 0;
    uint8_t isCID = 0;
    uint8_t toUnicodeLoaded = 0;
    std::unique_ptr<GFCMapUnicode> toUnicode;
    GFFont font;
    std::unique_ptr<QxFontFile> qxFont;
    FontDirDatabase* directory = nullptr;  // borrowed: the directory holding the entry
    int32_t originClass = -1;
    uint8_t valid = 0;
    int32_t refCount = 0;

private:
    bool ReadBase(const uint8_t*& cursor, size_t& remaining);
    bool AfterRead();  // true when the entry read is damaged
};

// Field codecs (true for failure in the readers).
size_t writePayloadShort(std::vector<uint8_t>* out, int32_t value);
size_t writePayloadLong(std::vector<uint8_t>* out, int32_t value);
size_t writePayloadString(std::vector<uint8_t>* out, const std::string& value);
bool readPayloadShort(const uint8_t*& cursor, size_t& remaining, int32_t* value);
bool readPayloadLong(const uint8_t*& cursor, size_t& remaining, int32_t* value);
bool readPayloadString(const uint8_t*& cursor, size_t& remaining, std::string* value);
uint16_t readRawShort(const uint8_t* p);
uint32_t readRawLong(const uint8_t* p);

// The QX number of a file name "QS<digits>.fnt" (or "QU<digits>.fnt": negative), else 0.
int32_t parseQxFileNumber(const std::string& fileName);
// The number after "QX" (decimal digits to the end), 0 for anything else.
int32_t parseQxCharsetName(const std::string& text);
std::string trimBlanks(const std::string& text);
void stripSubsetPrefix(std::string& text);
