// The system's own QX font files (read only): a fixed header with names and metrics, glyph
// records indexed by character code (flat, or two-level), a glyph-name table, 256 widths, a
// pair table and an info text. Every section and record is checked against the file before
// use; a file that fails any check does not load.
//
// Glyph command streams are stored scrambled: each 16-bit little-endian word is XORed with the
// low 16 bits of a 32-bit linear congruential generator advanced before each word, seeded per
// glyph with the record's seed field plus kQxSeedConstant. The three constants below are this
// system's; the tool that writes QX font files uses the same ones.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr uint32_t kQxScrambleMultiplier = 1664525u;
inline constexpr uint32_t kQxScrambleIncrement = 1013904223u;
inline constexpr uint32_t kQxSeedConstant = 0x51584653u;  // "SFXQ"

// Size of the header view handed to the glyph engine.
inline constexpr size_t kQxHeaderViewSize = 184;

// The fixed part of a glyph record (little-endian 16-bit fields), then the prefix and the
// scrambled command stream. Read refuses a record whose length is not exactly 24 + prefix +
// 2 x word count.
struct QxGlyphRecord {
    int16_t seed = 0;
    uint16_t wordCount = 0;
    int16_t advance = 0;  // below -1: a non-spacing accent of the absolute width
    int16_t leftSideBearing = 0, horizontalMetric = 0;
    int16_t top = 0, bottom = 0, left = 0, right = 0;
    int16_t accentAttach = 0, smallCapAttach = 0;
    uint16_t prefixLength = 0;
    const uint8_t* prefix = nullptr;
    const uint8_t* commands = nullptr;  // 2 x wordCount bytes, scrambled

    static bool Read(const uint8_t* bytes, size_t length, QxGlyphRecord* out)
    {
        if (!bytes || length < 24 || !out)
            return false;
        auto s16 = [bytes](size_t at) { return static_cast<int16_t>(bytes[at] | (bytes[at + 1] << 8)); };
        auto u16 = [bytes](size_t at) { return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)); };
        QxGlyphRecord r;
        r.seed = s16(0);
        r.wordCount = u16(2);
        r.advance = s16(4);
        r.leftSideBearing = s16(6);
        r.horizontalMetric = s16(8);
        r.top = s16(10);
        r.bottom = s16(12);
        r.left = s16(14);
        r.right = s16(16);
        r.accentAttach = s16(18);
        r.smallCapAttach = s16(20);
        r.prefixLength = u16(22);
        if (length != 24u + r.prefixLength + 2u * r.wordCount)
            return false;
        r.prefix = bytes + 24;
        r.commands = bytes + 24 + r.prefixLength;
        *out = r;
        return true;
    }
};

class QxFontFile {
public:
    // Takes a copy of the file image and loads it; usable only when IsValid().
    explicit QxFontFile(const std::vector<uint8_t>& image);
    virtual ~QxFontFile() = default;
    QxFontFile(const QxFontFile&) = delete;
    QxFontFile& operator=(const QxFontFile&) = delete;

    bool IsValid() const { return valid_; }
    virtual const std::string& GetPostScriptName() const { return postScriptName_; }
    const std::string& GetFullName() const { return fullName_; }
    int32_t GetQxNumber() const { return qxNumber_; }
    const std::string& GetVendor() const { return vendor_; }  // the four identifier bytes
    int32_t GetStyleFlags() const { return styleFlags_; }
    int32_t GetCharsetCode() const { return charsetCode_; }
    int32_t GetMetricUnits() const { return metricUnits_; }
    int32_t GetOutlineUnits() const { return outlineUnits_; }
    // The 184-byte header view (null for an invalid file).
    const uint8_t* GetHeaderView() const { return valid_ ? header_.data() : nullptr; }

    // The glyph record of a code (24-byte header, prefix, unscrambled stream) in a buffer that
    // the next call overwrites; its length in *length. Null when absent.
    const uint8_t* GetGlyph(uint32_t code, size_t* length = nullptr);
    // The name table image with its 6-byte prefix (slot count, slot-area size, rest size).
    const std::vector<uint8_t>* GetNameTable();
    const std::vector<int16_t>* GetPairTable();  // four values per pair
    const std::vector<int16_t>* GetWidths();     // 256 widths
    const char* GetInfoText();
    int32_t GetPairCount() const { return pairCount_; }
    // The code of a glyph name in the file's name table, or -1.
    int32_t LookupGlyphName(const std::string& name);
    // The (name, code) entries of the name table in slot order; slots whose key lies outside the
    // table are left out.
    std::vector<std::pair<std::string, int32_t>> GetNameEntries();
    // Fields of the header.
    int32_t HeaderField(size_t offset) const;

    bool Load();

private:
    struct Section {
        uint32_t offset = 0, length = 0;
    };
    struct Entry {
        uint32_t offset = 0, length = 0;
    };
    bool DerivePostScriptName();
    bool ReadIndex();

    std::vector<uint8_t> image_;
    bool valid_ = false;
    int32_t version_ = 0, layout_ = 0, split_ = 0, qxNumber_ = 0;
    int32_t styleFlags_ = 0, charsetCode_ = 0, metricUnits_ = 0, outlineUnits_ = 0;
    int32_t nameCount_ = 0, dCount_ = 0, pairCount_ = 0;
    std::string vendor_, fullName_, postScriptName_;
    std::vector<uint8_t> header_;
    Section names_, index_, c_, widthsSection_, d_, pairs_, f_, info_;
    std::vector<Entry> first_, second_;  // two-level: first_ holds (first second entry, count)
    std::vector<uint8_t> glyph_;
    std::vector<uint8_t> nameTable_;
    std::vector<int16_t> pairTable_, widths_;
    std::string infoText_;
    bool namesBuilt_ = false, pairsBuilt_ = false, widthsBuilt_ = false, infoBuilt_ = false;
};

// The Type 1 program (PFA) made from a loaded QX font file; empty when it cannot be made.
std::string synthesizeType1Font(QxFontFile& font);
// One number in Type 1 charstring encoding.
void appendCharStringNumber(int32_t value, std::string& charstring);
// One CharStrings entry ("/name <length> RD <encrypted charstring> ND") for a glyph record of
// the font, in the given metric and outline units. True for failure (a damaged record).
bool appendType1Glyph(std::string& out, QxFontFile& font, const std::string& name, const std::vector<uint8_t>& record,
                      int32_t metricUnits, int32_t outlineUnits);
// The path commands of a glyph record appended to a charstring from the current point
// (*x, *y), which is moved to where the outline ends. True for failure.
bool appendType1Outline(std::string& charstring, QxFontFile& font, int32_t* x, int32_t* y,
                        const std::vector<uint8_t>& record, int32_t metricUnits, int32_t outlineUnits);

// The QX font file at a path, or null when it cannot be read or does not load.
std::unique_ptr<QxFontFile> loadQxFontFile(const std::string& path);
// The hash of glyph names in the base library's text-keyed tables (the name table of a QX file,
// the glyph-name tables of font mappings): the name's length times the codes of its last and
// first characters, 0 for the empty name; and the equality of two names.
unsigned long qxGlyphNameHash(const void* key, void* user);
int qxGlyphNameEqual(const void* a, const void* b, void* user);
// Removes one trailing suffix in place: a final "(", or "TT", or "TTM", with a blank right
// before it.
void stripNameSuffix(std::string& name);
// Scrambles or unscrambles (the same operation) a command stream of words in place.
void qxScrambleStream(uint8_t* words, size_t wordCount, int16_t seed);

// The outline command codec. decodeOutlineCommand reads one command from at most size bytes;
// false when it does not fit. Operands of "!" are the raw bytes.
struct QxOutlineCommand {
    int32_t opcode = 0;
    std::vector<int32_t> operands;
    size_t consumed = 0;
};
bool decodeOutlineCommand(const uint8_t* stream, size_t size, QxOutlineCommand* out);
void encodeOutlineCommand(int32_t opcode, const std::vector<int32_t>& operands, std::vector<uint8_t>* out);
