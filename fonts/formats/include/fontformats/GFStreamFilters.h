// Font stream filters: hexadecimal text to bytes, a TrueType face as one
// standalone file (collection members get a table directory of their own), the
// raw bytes of one sfnt table, and the Type 1 file strippers.
#pragma once

#include "fontformats/GFFreeType.h"

#include "foundation/GInStream.h"

#include <vector>

class GFFontImp;

class GFStripperASCIIHex : public GInStream {
public:
    // Takes the source over.
    explicit GFStripperASCIIHex(GInStream* source) : source_(source) {}
    ~GFStripperASCIIHex() override { delete source_; }
    GInStream* Clone() const override { return new GFStripperASCIIHex(source_->Clone()); }
    int32_t Read(GBuffer& out, int32_t count) override;
    void Reset() override { source_->Reset(); }

private:
    GInStream* source_;
};

// One sfnt table directory entry as the font file holds it.
struct GFSfntTableRecord {
    uint32_t tag;
    uint32_t checksum;
    uint32_t offset;
    uint32_t length;
};

// Reads the table directory of face `index` of an sfnt file or collection:
// every offset and length is checked to lie inside the stream (64-bit sums, no
// wrap). False for damaged or foreign data.
bool GFReadSfntDirectory(GInStream& stream, int32_t index, uint32_t& version, std::vector<GFSfntTableRecord>& tables,
                         bool& isCollection);

// Sum of the bytes as big-endian 32-bit words (a short last word padded with zeros).
uint32_t GFSfntStreamChecksum(const GInStream& stream);

class GFStripperTTC : public GInStreamConnector {
public:
    // The font program of a TrueType face (700025 for another driver); keeps the
    // font object alive.
    GFStripperTTC(FT_Face face, GFFontImp* font);
};

// A stream over the bytes of one sfnt table, loaded through FreeType: 700030 for
// a face that is not an sfnt, GFFreeTypeException for a missing table.
class GFStripperOTFTable : public GInStreamConnector {
public:
    GFStripperOTFTable(FT_Face face, uint32_t tag);
};

class GFStripperPFB : public GInStream {
public:
    explicit GFStripperPFB(GInStream* source);
    // Over a source kept at its position (clones).
    GFStripperPFB(GInStream* source, bool rewind) : source_(source)
    {
        if (rewind)
            source_->Reset();
    }
    ~GFStripperPFB() override { delete source_; }
    GInStream* Clone() const override;
    int32_t Read(GBuffer& out, int32_t count) override;
    void Reset() override;
    static bool IsPFB(const GInStream& stream);

private:
    GInStream* source_;
    int64_t segmentLength_ = 0;
    int64_t segmentPosition_ = 0;
    bool ended_ = false;
};

class GFStripperPFA : public GInStreamConnector {
public:
    // Takes the source over (also when construction fails).
    explicit GFStripperPFA(GInStream* source);
    static bool ScanSections(const GInStream& stream, int32_t& eexecOffset, int32_t& dataStart, int32_t& dataLength,
                             int32_t& trailerLength, bool& isHex);
    static bool ScanSections(const GInStream& stream, int32_t& dataStart, int32_t& dataLength, int32_t& trailerLength);
    static bool IsHexDigit(int c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
};

// The streams the font objects hand out.
GInStream* GFMakeTrueTypeStripper(GFFontImp* font);
GInStream* GFMakeOTFTableStripper(GFFontImp* font, uint32_t tag);
// PFB segments removed (when it starts like a PFB), then hex eexec data decoded.
GInStream* GFMakeType1Stripper(GInStream* raw);
