// Font stream filters.
#include "fontformats/GFStreamFilters.h"

#include "fontformats/GFFontImp.h"
#include "fontformats/GFLimits.h"
#include "fontformats/GFOpener.h"

#include "foundation/GFilterStreams.h"
#include "foundation/GWhiteSpaceSet.h"

#include FT_TRUETYPE_TABLES_H

#include <cstring>

namespace {
// Unwraps font programs into bytes a consumer can use directly: a TrueType collection member
// becomes a file of its own, a single table becomes a stream, and the wrappers of Type 1 programs
// are removed. For a collection, the member's table directory is read, and a new directory is
// joined to slices of the source. For Type 1, GFMakeType1Stripper drops PFB segment headers if
// there are any, then GFStripperPFA finds the section after eexec and turns it from hex into
// binary where needed. Scanning moves a stream's position, so the code rewinds first or works on a
// clone.
int HexValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

uint32_t Be32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint16_t Be16(const unsigned char* p) { return uint16_t((p[0] << 8) | p[1]); }

// Reads exactly n bytes at an absolute offset of a rewound clone; false when short.
bool ReadAt(GInStream& s, int64_t offset, int32_t n, GBuffer& out)
{
    s.Reset();
    if (s.Skip(offset) != offset)
        return false;
    out.SetLength(0);
    GBuffer chunk;
    // A single Read may deliver less than asked, so pieces are gathered until n bytes are there.
    while (out.GetLength() < n) {
        int32_t r = s.Read(chunk, n - out.GetLength());
        if (r <= 0)
            return false;
        out.Append(chunk);
    }
    return true;
}
}  // namespace

int32_t GFStripperASCIIHex::Read(GBuffer& out, int32_t n)
{
    out.SetLength(0);
    if (n <= 0)
        return -1;
    int pending = -1;
    GBuffer chunk;
    while (out.GetLength() < n) {
        // Asks for no more digits than still fit: with 4 bytes missing that is 8, or 7 if a first
        // digit is waiting. A call that fills up therefore ends on a whole byte, and no half byte
        // needs carrying into the next call.
        int32_t want = 2 * (n - out.GetLength()) - (pending >= 0 ? 1 : 0);
        if (want > 10240)
            want = 10240;
        if (want < 1)
            want = 1;
        if (source_->Read(chunk, want) <= 0)
            break;
        for (int32_t i = 0; i < chunk.GetLength(); ++i) {
            int v = HexValue(chunk.GetData()[i]);
            // Line breaks and other characters that are not digits are dropped; the outer loop
            // then asks again for what is missing.
            if (v < 0)
                continue;
            if (pending < 0) {
                pending = v;
            } else {
                out.AppendByte(uint8_t((pending << 4) | v));
                pending = -1;
            }
        }
    }
    // A digit is left over only when the source has ended. It becomes the high half of a last
    // byte, so a lone "7" yields 0x70.
    if (pending >= 0)
        out.AppendByte(uint8_t(pending << 4));
    return out.GetLength() > 0 ? out.GetLength() : -1;
}

// ---------------------------------------------------------------------------
bool GFReadSfntDirectory(GInStream& s, int32_t index, uint32_t& version, std::vector<GFSfntTableRecord>& tables,
                         bool& isCollection)
{
    // The outputs are reset first. isCollection can be true even when the function returns false,
    // which TrueTypeItems uses to tell a damaged collection from a plain file; on failure the
    // table list may be incomplete.
    tables.clear();
    isCollection = false;
    int64_t length = 0;
    s.Reset();
    length = s.GetLength();
    GBuffer head;
    if (!ReadAt(s, 0, 12, head))
        return false;
    int64_t dirOffset = 0;
    if (Be32(head.GetData()) == 0x74746366u) {  // 'ttcf'
        isCollection = true;
        uint32_t count = Be32(head.GetData() + 8);
        if (count == 0 || count > GFLimits::kMaxCollectionFaces || index < 0 || uint32_t(index) >= count)
            return false;
        GBuffer off;
        // The offsets of the members follow the 12-byte collection header, four bytes each, so
        // member 2 has its offset at byte 20.
        if (!ReadAt(s, 12 + 4 * int64_t(index), 4, off))
            return false;
        dirOffset = Be32(off.GetData());
        // From here on head holds the member's own header in place of the collection's, so the
        // code below serves both cases.
        if (dirOffset + 12 > length || !ReadAt(s, dirOffset, 12, head))
            return false;
    } else if (index != 0) {
        return false;
    }
    version = Be32(head.GetData());
    uint16_t n = Be16(head.GetData() + 4);
    // The directory must fit before it is read: 10 tables need 12 + 160 = 172 bytes from
    // dirOffset.
    if (dirOffset + 12 + 16 * int64_t(n) > length)
        return false;
    GBuffer dir;
    if (n > 0 && !ReadAt(s, dirOffset + 12, 16 * n, dir))
        return false;
    for (uint16_t i = 0; i < n; ++i) {
        const unsigned char* p = dir.GetData() + 16 * i;
        GFSfntTableRecord r{Be32(p), Be32(p + 4), Be32(p + 8), Be32(p + 12)};
        // 64-bit sums: a range that wraps or runs past the end is damage.
        if (int64_t(r.offset) + int64_t(r.length) > length)
            return false;
        tables.push_back(r);
    }
    return true;
}

// Adds the stream up as big-endian 32-bit words, wrapping at 2^32. It reads a clone, so the
// position of the given stream stays where it was.
uint32_t GFSfntStreamChecksum(const GInStream& stream)
{
    GInStream* c = stream.Clone();
    c->Reset();
    uint32_t sum = 0;
    GBuffer chunk;
    for (;;) {
        int32_t n = c->Read(chunk, 1024);
        if (n <= 0)
            break;
        const unsigned char* p = chunk.GetData();
        int32_t whole = n & ~3;
        for (int32_t i = 0; i < whole; i += 4)
            sum += Be32(p + i);
        if (whole != n) {
            // The last one to three bytes count as a word filled with zeros: a final 0x80 adds
            // 0x80000000.
            unsigned char last[4] = {0, 0, 0, 0};
            std::memcpy(last, p + whole, size_t(n - whole));
            sum += Be32(last);
            break;
        }
    }
    delete c;
    return sum;
}

namespace {
// Yields the pieces which, read one after another, form a single TrueType file. A plain file is
// one piece; a collection member becomes a new directory followed by its tables.
GDynamicArray<GInStream*> TrueTypeItems(FT_Face face, GFFontImp* font)
{
    GDynamicArray<GInStream*> items;
    if (std::strcmp(GFDriverName(face), "truetype") != 0)
        GFException::Throw(kGFErrNotTrueType);
    GFFreeTypeStreamAdapter whole(face->stream, font);
    uint32_t version = 0;
    std::vector<GFSfntTableRecord> tables;
    bool collection = false;
    // FreeType keeps a named-instance number in the upper half of face_index; the lower 16 bits
    // are the position in the collection.
    const bool read = GFReadSfntDirectory(whole, int32_t(face->face_index & 0xFFFF), version, tables, collection);
    // A collection member whose directory cannot be read has no program of its own to hand
    // out; the whole collection file is not one.
    if (!read && collection)
        GFException::Throw(kGFErrNotReadable);
    if (!read || !collection) {
        // A plain file (or one whose directory we cannot read): the bytes as they are.
        whole.Reset();
        items.Append(whole.Clone());
        return items;
    }
    try {
        uint16_t n = uint16_t(tables.size());
        uint16_t a = 1, e = 0;
        // Finds the largest power of two not above n, and its exponent, for the search fields of
        // the header. With 10 tables a = 8 and e = 3, so the fields written below are 128, 3 and
        // 32.
        while (a * 2 <= n) {
            a = uint16_t(a * 2);
            ++e;
        }
        if (n == 0)
            a = 0;
        GBuffer* dir = new GBuffer;
        auto put16 = [dir](uint32_t v) {
            dir->AppendByte(uint8_t(v >> 8));
            dir->AppendByte(uint8_t(v));
        };
        auto put32 = [&put16](uint32_t v) {
            put16(v >> 16);
            put16(v & 0xFFFF);
        };
        put32(version);
        put16(n);
        put16(a * 16u);
        put16(e);
        put16((n - a) * 16u);
        // The directory goes in first so that it precedes the tables; its records are still
        // appended to the same buffer in the loop below.
        items.Append(new GMemoryInStream(dir));
        // Offsets in a collection count from the start of the whole file, so new ones are given
        // out, beginning right behind the new directory: 172 for 10 tables.
        uint32_t offset = 12 + 16u * n;
        for (const GFSfntTableRecord& r : tables) {
            GInStream* part = new GPartialInStream(whole, r.offset, r.length);
            uint32_t len = r.length, sum = r.checksum;
            // Each table fills whole 4-byte words so that the next one starts aligned: a length of
            // 5 becomes 8, and the checksum is taken anew over the padded bytes. Other tables keep
            // their recorded checksum.
            if (len % 4 != 0) {
                part = new GPaddedInStream(part, 4, 0);
                len = (len + 3) & ~3u;
                sum = GFSfntStreamChecksum(*part);
            }
            items.Append(part);
            put32(r.tag);
            put32(sum);
            put32(offset);
            put32(len);
            offset += len;
        }
    } catch (...) {
        // The array holds plain pointers, so the pieces made so far are deleted by hand.
        for (GInStream* p : items)
            delete p;
        throw;
    }
    return items;
}
}  // namespace

GFStripperTTC::GFStripperTTC(FT_Face face, GFFontImp* font) : GInStreamConnector(TrueTypeItems(face, font), true) {}

namespace {
GDynamicArray<GInStream*> TableItems(FT_Face face, uint32_t tag)
{
    if (!FT_IS_SFNT(face))
        GFException::Throw(kGFErrNotOpenType);
    FT_ULong length = 0;
    // With no buffer and a length of zero FreeType only reports the table's size; the second call
    // fetches the bytes.
    FT_Error e = FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length);
    if (e)
        throw GFFreeTypeException(e);
    auto* bytes = new GBuffer;
    bytes->SetLength(int32_t(length));
    e = FT_Load_Sfnt_Table(face, tag, 0, bytes->GetData(), &length);
    if (e) {
        delete bytes;
        throw GFFreeTypeException(e);
    }
    GDynamicArray<GInStream*> items;
    items.Append(new GMemoryInStream(bytes));
    return items;
}
}  // namespace

GFStripperOTFTable::GFStripperOTFTable(FT_Face face, uint32_t tag) : GInStreamConnector(TableItems(face, tag), true) {}

GInStream* GFMakeTrueTypeStripper(GFFontImp* font) { return new GFStripperTTC(font->GetFace(), font); }

GInStream* GFMakeOTFTableStripper(GFFontImp* font, uint32_t tag)
{
    return new GFStripperOTFTable(font->GetFace(), tag);
}

// ---------------------------------------------------------------------------
// Type 1 strippers

GFStripperPFB::GFStripperPFB(GInStream* source) : source_(source) { source_->Reset(); }

GInStream* GFStripperPFB::Clone() const
{
    auto* c = new GFStripperPFB(source_->Clone(), false);
    // The counters belong to the position in the source. Were a clone in mid-segment to start with
    // them at zero, it would take font data for a segment header.
    c->segmentLength_ = segmentLength_;
    c->segmentPosition_ = segmentPosition_;
    c->ended_ = ended_;
    return c;
}

void GFStripperPFB::Reset()
{
    source_->Reset();
    // Equal counters mean that the current segment is used up, so the next Read begins by parsing
    // a header.
    segmentLength_ = segmentPosition_ = 0;
    ended_ = false;
}

// Needs a full 6-byte header starting with the 0x80 marker; a shorter stream is not taken for a
// PFB. A clone is read, so the stream keeps its position.
bool GFStripperPFB::IsPFB(const GInStream& stream)
{
    GInStream* c = stream.Clone();
    c->Reset();
    GBuffer b;
    int32_t n = c->Read(b, 6);
    bool pfb = n == 6 && b.GetData()[0] == 0x80;
    delete c;
    return pfb;
}

// Alternates between copying segment data and parsing the next header until n bytes are gathered
// or the data ends. Text and binary segments are joined alike, with no mark between them.
int32_t GFStripperPFB::Read(GBuffer& out, int32_t n)
{
    out.SetLength(0);
    if (n <= 0)
        return -1;
    int32_t delivered = 0;
    GBuffer chunk;
    while (!ended_) {
        int64_t take = std::min<int64_t>(n - delivered, segmentLength_ - segmentPosition_);
        if (take > 0) {
            int32_t got = source_->Read(chunk, int32_t(take));
            if (got > 0) {
                out.Append(chunk);
                delivered += got;
                segmentPosition_ += got;
            }
            if (got < take) {
                // The data ends inside the segment: what came counts.
                ended_ = true;
                break;
            }
        }
        if (segmentPosition_ == segmentLength_) {
            GBuffer header;
            int32_t got = 0;
            while (got < 6) {
                if (source_->Read(chunk, 6 - got) <= 0)
                    break;
                header.Append(chunk);
                got = header.GetLength();
            }
            if (got == 0) {
                ended_ = true;
                break;
            }
            const unsigned char* h = header.GetData();
            // A wrong marker discards what this call had gathered and ends the stream, so later
            // calls return -1 as well.
            if (h[0] != 0x80) {
                out.SetLength(0);
                ended_ = true;
                return -1;
            }
            // The closing record is only two bytes, 0x80 and 3, so a short header is expected
            // here. The length test comes first because h[1] exists only from two bytes on.
            if (got < 2 || h[1] == 3 || got < 6) {
                ended_ = true;
                break;
            }
            // A declared length is only a bound: reading stops where the data does.
            uint32_t len = uint32_t(h[2]) | (uint32_t(h[3]) << 8) | (uint32_t(h[4]) << 16) | (uint32_t(h[5]) << 24);
            // The length is stored low byte first: 00 10 00 00 is 4096. A length of zero leaves
            // the counters equal, and the next round reads another header.
            segmentLength_ = len;
            segmentPosition_ = 0;
        }
        if (delivered >= n)
            break;
    }
    return delivered > 0 ? delivered : -1;
}

namespace {
// The tokens of a Type 1 file: the library's white space and "0" are single-byte
// separators, everything else forms words.
bool IsSeparator(unsigned char c) { return GWhiteSpaceSet::Contains(c) || c == '0'; }

// The whole stream, up to the Type 1 limit.
void ReadWhole(const GInStream& stream, GBuffer& bytes)
{
    GInStream* c = stream.Clone();
    c->Reset();
    GBuffer chunk;
    while (c->Read(chunk, 65536) > 0) {
        // The sum is formed in 64 bits and checked before appending, so the buffer never grows
        // past the limit.
        if (int64_t(bytes.GetLength()) + chunk.GetLength() > GFLimits::kMaxType1Bytes) {
            delete c;
            throw GFException(kGFErrNotReadable);
        }
        bytes.Append(chunk);
    }
    delete c;
}
}  // namespace

bool GFStripperPFA::ScanSections(const GInStream& stream, int32_t& eexecOffset, int32_t& dataStart, int32_t& dataLength,
                                 int32_t& trailerLength, bool& isHex)
{
    eexecOffset = dataStart = dataLength = trailerLength = 0;
    isHex = false;
    GBuffer bytes;
    ReadWhole(stream, bytes);
    const unsigned char* p = bytes.GetData();
    int32_t n = bytes.GetLength();
    // Tokens: one separator byte, or a maximal run of other bytes.
    auto wordEnd = [&](int32_t i) {
        while (i < n && !IsSeparator(p[i]))
            ++i;
        return i;
    };
    int32_t i = 0;
    bool found = false;
    while (i < n) {
        if (IsSeparator(p[i])) {
            ++i;
            continue;
        }
        int32_t e = wordEnd(i);
        // Only a whole token counts; "eexec" inside a longer word is not the operator.
        if (e - i == 5 && std::memcmp(p + i, "eexec", 5) == 0) {
            eexecOffset = i;
            i = e;
            found = true;
            break;
        }
        i = e;
    }
    if (!found) {
        dataStart = i;
        return false;
    }
    // A zero is a separator for the tokens, but here it may be the first digit of the data, so it
    // is not skipped.
    while (i < n && IsSeparator(p[i]) && p[i] != '0')
        ++i;
    dataStart = i;
    if (i < n) {
        // The first token is data whatever it is, so a leading 0 does not enter the count of
        // trailer zeros.
        int32_t e = p[i] == '0' ? i + 1 : wordEnd(i);
        dataLength = e - i;
        i = e;
    }
    // zeros counts the current run, and pending the bytes it covers with the line breaks inside
    // it. Whether they are data or trailer is open until the run is broken, which gives them to
    // the data, or reaches 400 zeros.
    int32_t zeros = 0, pending = 0;
    bool trailer = false;
    while (i < n && !trailer) {
        unsigned char c = p[i];
        if (c == '0') {
            ++zeros;
            ++pending;
            ++i;
            if (zeros >= 400)
                trailer = true;
        } else if (c == 0x0D || c == 0x0A) {
            if (zeros > 0)
                ++pending;
            else
                ++dataLength;
            ++i;
        } else if (IsSeparator(c)) {
            dataLength += pending + 1;
            pending = zeros = 0;
            ++i;
        } else {
            int32_t e = wordEnd(i);
            dataLength += pending + (e - i);
            pending = zeros = 0;
            i = e;
        }
    }
    // Start, data and trailer together cover the file exactly. With 512 zeros in eight lines of 64
    // and then "cleartomark", the loop stops with pending = 406; 125 bytes remain, so the trailer
    // is 531 long.
    trailerLength = pending + (n - i);
    // The data counts as hex only if its first four bytes exist and are all hex digits; otherwise
    // it is binary.
    isHex = dataStart + 4 <= n;
    for (int32_t k = 0; isHex && k < 4; ++k)
        isHex = IsHexDigit(p[dataStart + k]);
    return true;
}

bool GFStripperPFA::ScanSections(const GInStream& stream, int32_t& dataStart, int32_t& dataLength,
                                 int32_t& trailerLength)
{
    int32_t eexec = 0;
    bool hex = false;
    return ScanSections(stream, eexec, dataStart, dataLength, trailerLength, hex);
}

namespace {
GDynamicArray<GInStream*> PFAParts(GInStream* source)
{
    GDynamicArray<GInStream*> parts;
    // Takes over the source. On the hex path it is destroyed on return, so the parts must not
    // depend on this object.
    std::unique_ptr<GInStream> s(source);
    int32_t eexec = 0, start = 0, length = 0, trailer = 0;
    bool hex = false;
    if (GFStripperPFA::ScanSections(*s, eexec, start, length, trailer, hex) && hex) {
        s->Reset();
        try {
            // Copies the clear text through the word eexec, 5 letters long. The white space behind
            // it is replaced by the single line feed that follows, so the binary data starts at a
            // known place.
            parts.Append(new GPartialInStream(*s, 0, eexec + 5));
            static const unsigned char kLF = 0x0A;
            parts.Append(new GMemoryInStream(new GBuffer(&kLF, 1)));
            parts.Append(new GFStripperASCIIHex(new GPartialInStream(*s, start, length)));
            parts.Append(new GPartialInStream(*s, int64_t(start) + length, trailer));
        } catch (...) {
            for (GInStream* p : parts)
                delete p;
            throw;
        }
        return parts;
    }
    // Binary data or a file without eexec passes through unchanged, rewound because it is handed
    // on itself.
    s->Reset();
    parts.Append(s.release());
    return parts;
}
}  // namespace

GFStripperPFA::GFStripperPFA(GInStream* source) : GInStreamConnector(PFAParts(source), true) {}

GInStream* GFMakeType1Stripper(GInStream* raw)
{
    GInStream* s = raw;
    // The segment headers must go first: they would otherwise shift the offsets and mix into the
    // data that the next stage scans.
    if (GFStripperPFB::IsPFB(*s))
        s = new GFStripperPFB(s);
    return new GFStripperPFA(s);
}
