/*
 * Recognises the format of a stream from its content. GetKind runs the tests in a fixed order and
 * returns the first match, while IsKind runs just the test for the kind asked about; both work on
 * a clone of the stream. The tests read the head of the stream again into the caller's buffer,
 * then look for signature text, magic bytes, a font table directory or a size field that agrees
 * with the stream length. Macintosh resource forks have no signature, so a small reader walks
 * their structure and checks that the offsets are consistent.
 */
#include "foundation/GException.h"
#include "foundation/GInStream.h"
#include "foundation/GLanguage.h"

#include <memory>

namespace {
constexpr int32_t kHead = 4096;

bool Has(const GBuffer& h, const char* text, int32_t start = 0)
{
    GBuffer p;
    p.SetBorrowed(text);
    return h.Find(p, start, false) >= 0;
}
int32_t FindText(const GBuffer& h, const char* text, int32_t start = 0)
{
    GBuffer p;
    p.SetBorrowed(text);
    return h.Find(p, start, false);
}
bool StartsWith(const GBuffer& h, const void* bytes, int32_t n)
{
    return h.GetLength() >= n && std::memcmp(h.GetData(), bytes, size_t(n)) == 0;
}
uint32_t BE32(const unsigned char* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint16_t BE16(const unsigned char* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t LE32(const unsigned char* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

int32_t FirstLineEnd(const GBuffer& h, int32_t from)
{
    // The result is an index into the whole head, not relative to from; callers take -1 to mean
    // that the line is not complete within the head and reject the format.
    for (int32_t i = from; i < h.GetLength(); ++i)
        if (h.GetData()[i] == '\r' || h.GetData()[i] == '\n')
            return i;
    return -1;
}

bool Type1Text(const GBuffer& h) { return Has(h, "%!PS-AdobeFont") || Has(h, "%!FontType1"); }
bool Placeholder(const GBuffer& h) { return Has(h, "%This file serves as a place holder in the Windows font registry"); }

std::unique_ptr<GInStream> CloneOf(const GInStream& s)
{
    // The caller of Clone owns the result; a null one becomes an exception here, so users of
    // CloneOf need no check.
    GInStream* c = s.Clone();
    if (!c)
        throw GSimpleException(kGErrGeneral);
    return std::unique_ptr<GInStream>(c);
}

// The Macintosh resource-fork reader: header, map, types and references, each
// read once, big-endian; short reads raise 2453.
class GMacResourceForkReader {
public:
    struct Header {
        uint32_t dataOffset = 0, mapOffset = 0, dataLength = 0, mapLength = 0;
        // Becomes 2 once the fields are filled. It is set last, so a read that throws leaves the
        // header unread and the next call tries again.
        int state = 0;
    };
    struct Map {
        uint32_t typeListOffset = 0, nameListOffset = 0;
        uint32_t typeCount = 0;
        int state = 0;
    };
    struct Type {
        // count is the real number of references, and refListOffset is counted from the start of
        // the stream.
        uint32_t type = 0, count = 0, refListOffset = 0;
    };
    struct Reference {
        uint32_t id = 0, dataOffset = 0, second = 0;
    };

    explicit GMacResourceForkReader(const GInStream& s) : s_(CloneOf(s)) {}

    const Header& GetHeader()
    {
        if (header_.state != 2) {
            GBuffer b = ReadAt(0, 16);
            header_.dataOffset = BE32(b.GetData());
            header_.mapOffset = BE32(b.GetData() + 4);
            header_.dataLength = BE32(b.GetData() + 8);
            header_.mapLength = BE32(b.GetData() + 12);
            header_.state = 2;
        }
        return header_;
    }
    const Map& GetMap()
    {
        if (map_.state != 2) {
            const Header& h = GetHeader();
            // The first 24 bytes of the map hold a copy of the header and fields not needed here.
            // Both list offsets are relative to the map, so mapOffset is added to make them stream
            // positions.
            GBuffer b = ReadAt(int64_t(h.mapOffset) + 24, 6);
            map_.typeListOffset = BE16(b.GetData()) + h.mapOffset;
            map_.nameListOffset = BE16(b.GetData() + 2) + h.mapOffset;
            // Counts are stored less one: a stored 0 means one type. GetType does the same for
            // references.
            map_.typeCount = uint32_t(BE16(b.GetData() + 4)) + 1;
            map_.state = 2;
        }
        return map_;
    }
    Type GetType(uint32_t index)
    {
        const Map& m = GetMap();
        if (index >= m.typeCount)
            throw GSimpleException(kGErrUnexpectedEnd);
        // The type list opens with its two-byte count, then come entries of 8 bytes: index 2 is
        // read at list offset 2 + 16 = 18.
        GBuffer b = ReadAt(int64_t(m.typeListOffset) + 2 + 8 * int64_t(index), 8);
        Type t;
        t.type = BE32(b.GetData());
        t.count = uint32_t(BE16(b.GetData() + 4)) + 1;
        t.refListOffset = BE16(b.GetData() + 6) + m.typeListOffset;
        return t;
    }
    // The index is not checked against t.count; the caller keeps it below that.
    Reference GetReference(const Type& t, uint32_t index)
    {
        GBuffer b = ReadAt(int64_t(t.refListOffset) + 12 * int64_t(index), 12);
        Reference r;
        r.id = BE16(b.GetData());
        uint32_t off24 = (uint32_t(b.GetData()[5]) << 16) | (uint32_t(b.GetData()[6]) << 8) | b.GetData()[7];
        // The 24-bit offset is relative to the data area, and the 4 steps over the length word in
        // front of each resource's data.
        r.dataOffset = off24 + GetHeader().dataOffset + 4;
        r.second = BE32(b.GetData() + 8);
        return r;
    }

private:
    GBuffer ReadAt(int64_t offset, int32_t n)
    {
        // Each read starts again from the beginning, so header, map and entries can be asked for
        // in any order.
        s_->Reset();
        // A shorter skip means that the stream ends before the offset.
        if (s_->Skip(offset) != offset)
            throw GSimpleException(kGErrUnexpectedEnd);
        GBuffer b;
        s_->ReadExactly(b, n);
        return b;
    }
    std::unique_ptr<GInStream> s_;
    Header header_;
    Map map_;
};

// The sfnt table count, limited to the entries the head holds.
int32_t TableCount(const GBuffer& h) { return h.GetLength() > 12 ? BE16(h.GetData() + 4) : 0; }
}  // namespace

// Scans the 16-byte directory entries behind the 12-byte sfnt header, each made of tag, checksum,
// offset and length. The offset is written as soon as the tag matches, so it is also set when the
// result is false because the table would start at or past the stream end.
bool GFindSfntTable(const GBuffer& head, const char* tag, int64_t length, int32_t tableCount, uint32_t& offset)
{
    // Only whole entries inside the head are looked at: a head of 4096 bytes holds (4096 - 12) /
    // 16 = 255. A larger tableCount can't lead past the buffer.
    int32_t fit = head.GetLength() >= 12 ? (head.GetLength() - 12) / 16 : 0;
    int32_t n = std::min(tableCount, fit);
    for (int32_t i = 0; i < n; ++i) {
        const unsigned char* e = head.GetData() + 12 + 16 * i;
        if (std::memcmp(e, tag, 4) == 0) {
            offset = BE32(e + 8);
            return int64_t(offset) < length;
        }
    }
    return false;
}

bool GInStream::IsPDF(GBuffer& h)
{
    ReadHead(h, kHead);
    if (h.IsEmpty())
        return false;
    // The marker may stand anywhere in the head, so leading bytes in front of it do no harm.
    if (Has(h, "%PDF-"))
        return true;
    int32_t a = FindText(h, "%!PS-Adobe");
    if (a < 0)
        return false;
    int32_t b = FirstLineEnd(h, a);
    if (b < 0)
        return false;
    GBuffer line = h.Mid(0, b);
    int32_t p = FindText(line, "PDF", a);
    return p >= a && p < a + 10;
}

bool GInStream::IsPostScript(GBuffer& h)
{
    ReadHead(h, kHead);
    return !h.IsEmpty() && Has(h, "%!PS-Adobe");
}

bool GInStream::IsEPS(GBuffer& h)
{
    ReadHead(h, kHead);
    GBuffer t;
    static const unsigned char kDosEps[4] = {0xC5, 0xD0, 0xD3, 0xC6};
    // A DOS EPS file opens with a binary header whose bytes 4 to 7 give the little-endian offset
    // of its PostScript part; that part is then tested in place of the head.
    if (h.GetLength() > 8 && StartsWith(h, kDosEps, 4)) {
        Reset();
        Skip(LE32(h.GetData() + 4));
        // A failed read leaves an empty buffer, which the check below turns into false.
        if (Read(t, kHead) < 0)
            t.SetLength(0);
    } else {
        t = h;
    }
    if (t.IsEmpty())
        return false;
    int32_t a = FindText(t, "%!PS-Adobe");
    if (a < 0)
        return false;
    int32_t b = FirstLineEnd(t, a);
    if (b < 0)
        return false;
    // The line is cut from index 0 rather than from a, so a remains a valid start for the search.
    // A first line such as "%!PS-Adobe-3.0 EPSF-3.0" passes; without EPSF on that line the stream
    // is plain PostScript.
    GBuffer line = t.Mid(0, b);
    return FindText(line, "EPSF", a) >= 0;
}

bool GIsJPEG(GInStream& s, GBuffer& h)
{
    s.ReadHead(h, 4);
    static const unsigned char a[4] = {0xFF, 0xD8, 0xFF, 0xE0}, b[4] = {0xFF, 0xD9, 0xFF, 0xE0};
    return h.GetLength() >= 4 && (StartsWith(h, a, 4) || StartsWith(h, b, 4));
}

bool GInStream::IsGIF(GBuffer& h)
{
    ReadHead(h, 6);
    return h.GetLength() >= 6 && (StartsWith(h, "GIF87a", 6) || StartsWith(h, "GIF89a", 6));
}

bool GIsTIFF(GInStream& s, GBuffer& h)
{
    s.ReadHead(h, 4);
    // Both byte orders are accepted: "II" with 42 stored low byte first, and "MM" with 42 stored
    // high byte first.
    static const unsigned char a[4] = {0x49, 0x49, 0x2A, 0x00}, b[4] = {0x4D, 0x4D, 0x00, 0x2A};
    return h.GetLength() >= 4 && (StartsWith(h, a, 4) || StartsWith(h, b, 4));
}

bool GIsBitmap(GInStream& s, GBuffer& h, int64_t length)
{
    s.ReadHead(h, 6);
    // The file size in bytes 2 to 5, low byte first, must equal the stream length exactly.
    return h.GetLength() >= 6 && int64_t(LE32(h.GetData() + 2)) == length;
}

bool GInStream::IsCMap(GBuffer& h)
{
    ReadHead(h, kHead);
    if (h.IsEmpty())
        return false;
    int32_t a = FindText(h, "%!PS-Adobe-");
    // The second text is searched from the first one on, so it counts only when it follows the
    // PostScript marker.
    return a >= 0 && FindText(h, "Resource-CMap", a) >= 0;
}

bool GInStream::IsAFM(GBuffer& h)
{
    ReadHead(h, kHead);
    return !h.IsEmpty() && Has(h, "StartFontMetrics");
}

bool GInStream::IsPFB(GBuffer& h)
{
    ReadHead(h, kHead);
    // A PFB opens with the segment marker byte 0x80, and that alone separates it from a PFA.
    // Type1Text fails on an empty head, so byte 0 is read only when there is one.
    return Type1Text(h) && !Placeholder(h) && h.GetData()[0] == 0x80;
}

bool GInStream::IsPFA(GBuffer& h)
{
    ReadHead(h, kHead);
    return Type1Text(h) && !Placeholder(h) && h.GetData()[0] != 0x80;
}

bool GInStream::IsMMType1(GBuffer& h)
{
    ReadHead(h, kHead);
    return Type1Text(h) && Has(h, "BlendDesignPositions");
}

bool GInStream::GetSfntKind(GBuffer& h, int64_t length, GStreamKind& kind)
{
    // Set first, so that kind holds a defined value on each false return.
    kind = kGStreamNotImplemented;
    ReadHead(h, kHead);
    if (h.GetLength() <= 12)
        return false;
    int32_t n = TableCount(h);
    bool otto = StartsWith(h, "OTTO", 4);
    // Only the upper half of the version number is compared, which is 1 for TrueType outlines.
    bool tt = BE16(h.GetData()) == 1;
    // The directory must be shorter than the stream and name at least 8 tables: with n = 8 the
    // stream has to exceed 128 bytes.
    if (!(otto || tt) || !(int64_t(n) * 16 < length) || !(n > 7))
        return false;
    uint32_t off;
    auto has = [&](const char* tag) { return GFindSfntTable(h, tag, length, n, off); };
    if (otto && !has("CFF "))
        return false;
    if (!otto && !(has("glyf") && has("loca")))
        return false;
    for (const char* t : {"cmap", "head", "hhea", "hmtx", "maxp", "post"})
        if (!has(t))
            return false;
    // A font with both outline forms gets the combined kind, whichever of the two its first bytes
    // announce.
    if ((otto && has("glyf") && has("loca")) || (!otto && has("CFF ")))
        kind = kGStreamOpenTypeCFFTrueType;
    else
        kind = otto ? kGStreamOpenTypeCFF : kGStreamTrueType;
    return true;
}

bool GInStream::IsMacTrueType(GBuffer& h, int64_t length)
{
    ReadHead(h, kHead);
    if (h.GetLength() <= 12 || !StartsWith(h, "true", 4))
        return false;
    int32_t n = TableCount(h);
    // Nine tables are required by name below, so fewer than nine can't pass.
    if (!(8 < n && int64_t(n) * 16 < length))
        return false;
    uint32_t off;
    for (const char* t : {"cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "post"})
        if (!GFindSfntTable(h, t, length, n, off))
            return false;
    return true;
}

bool GInStream::IsTrueTypeCollection(GBuffer& h, int64_t length)
{
    ReadHead(h, kHead);
    return h.GetLength() > 16 && StartsWith(h, "ttcf", 4) && int64_t(BE32(h.GetData() + 8)) < length;
}

bool GInStream::IsType1Sfnt(GBuffer& h, int64_t length)
{
    ReadHead(h, kHead);
    if (h.GetLength() <= 6 || !StartsWith(h, "typ1", 4))
        return false;
    int32_t n = BE16(h.GetData() + 4);
    return n != 0 && int64_t(n) * 16 < length;
}

bool GInStream::IsXML(GBuffer& h)
{
    ReadHead(h, 6);
    return h.GetLength() >= 6 && StartsWith(h, "<?xml ", 6);
}

bool GIsICCProfile(GInStream& s, GBuffer& h, int64_t length)
{
    s.ReadHead(h, 4);
    // A profile states its own size in its first four bytes, high byte first.
    return length >= 127 && h.GetLength() >= 4 && int64_t(BE32(h.GetData())) == length;
}

bool GIsMacResourceFork(GInStream& s, int64_t L)
{
    if (L <= 0)
        return false;
    try {
        GMacResourceForkReader r(s);
        const auto& h = r.GetHeader();
        // Widened to 64 bits so that the sums can't wrap: in 32 bits, 0xFFFFFFFF + 1 would be 0
        // and pass the length check.
        uint64_t D = h.dataOffset, DL = h.dataLength, M = h.mapOffset, ML = h.mapLength;
        uint64_t len = uint64_t(L);
        if (D + DL > len || M + ML > len)
            return false;
        // The data area and the map may touch but not overlap, in either order.
        if (!(M >= D + DL || D >= M + ML))
            return false;
        const auto& m = r.GetMap();
        uint64_t T = m.typeListOffset, C = m.typeCount, N = m.nameListOffset;
        if (T + 8 * C > len || N > len)
            return false;
        // The type list must start inside the map. The name list may also start exactly at its
        // end, which is where an empty one lies.
        if (!(M < T && T < M + ML) || !(M < N && N <= M + ML))
            return false;
        if (N >= T && N < T + 8 * C)
            return false;
        for (uint32_t i = 0; i < C; ++i) {
            auto t = r.GetType(i);
            uint64_t R = t.refListOffset, K = t.count;
            // The reference list must start inside the map, outside the type entries and not where
            // the names begin.
            if (R > len || !(M < R && R < M + ML) || (R >= T && R < T + 8 * C) || R == N || K >= len)
                return false;
            for (uint32_t k = 0; k < K; ++k) {
                auto ref = r.GetReference(t, k);
                // GetReference adds in 32 bits; a sum that wraps comes out below D and is rejected
                // here.
                if (!(D + DL < len) || ref.dataOffset < D || DL < ref.second)
                    return false;
            }
        }
        return true;
    } catch (const GException&) {
        // Reads past the end of the stream arrive as exceptions and mean that this is no resource
        // fork.
        return false;
    }
}

GStreamKind GInStream::GetKind() const
{
    auto c = CloneOf(*this);
    int64_t L = c->GetLength();
    GBuffer h;
    c->ReadHead(h, kHead);
    if (L == 0)
        return kGStreamEmpty;
    GStreamKind sfnt;
    if (GIsMacResourceFork(*c, L))
        return kGStreamMacResourceFork;
    if (c->IsPDF(h))
        return kGStreamPDF;
    if (c->IsCMap(h))
        return kGStreamCMap;
    // Must come before the PFB and PFA tests, which accept the same fonts without looking for the
    // blend data.
    if (c->IsMMType1(h))
        return kGStreamMMType1;
    if (c->IsPFB(h))
        return kGStreamPFB;
    if (c->IsPFA(h))
        return kGStreamPFA;
    if (c->IsType1Sfnt(h, L))
        return kGStreamType1Sfnt;
    if (c->IsTrueTypeCollection(h, L))
        return kGStreamTTC;
    if (c->GetSfntKind(h, L, sfnt))
        return sfnt;
    if (c->IsMacTrueType(h, L))
        return kGStreamMacTrueType;
    if (c->IsEPS(h))
        return kGStreamEPS;
    // Accepts whatever holds "%!PS-Adobe" in its head, so the more specific CMap and EPS tests
    // have to run earlier.
    if (c->IsPostScript(h))
        return kGStreamPostScript;
    if (GIsJPEG(*c, h))
        return kGStreamJPEG;
    if (c->IsGIF(h))
        return kGStreamGIF;
    if (GIsTIFF(*c, h))
        return kGStreamTIFF;
    if (GIsBitmap(*c, h, L))
        return kGStreamBitmap;
    if (GIsICCProfile(*c, h, L))
        return kGStreamICC;
    if (c->IsAFM(h))
        return kGStreamAFM;
    if (c->IsXML(h))
        return kGStreamXML;
    return kGStreamNotImplemented;
}

// Answers for one kind without the order used in GetKind, so a stream can be of several kinds: an
// EPS also passes as PostScript.
bool GInStream::IsKind(GStreamKind kind) const
{
    if (kind < 2 || kind > 22)
        return false;
    auto c = CloneOf(*this);
    GBuffer h;
    c->ReadHead(h, kHead);
    c->Reset();
    // A function rather than a value, so the length is asked for only by the tests that need it.
    auto L = [&c]() { return c->GetLength(); };
    GStreamKind k;
    switch (kind) {
    case kGStreamPDF: return c->IsPDF(h);
    case kGStreamPostScript: return c->IsPostScript(h);
    case kGStreamEPS: return c->IsEPS(h);
    case kGStreamJPEG: return GIsJPEG(*c, h);
    case kGStreamGIF: return c->IsGIF(h);
    case kGStreamTIFF: return GIsTIFF(*c, h);
    case kGStreamBitmap: return GIsBitmap(*c, h, L());
    case kGStreamCMap: return c->IsCMap(h);
    case kGStreamMMType1: return c->IsMMType1(h);
    case kGStreamPFB: return c->IsPFB(h);
    case kGStreamPFA: return c->IsPFA(h);
    case kGStreamOpenTypeCFF:
    case kGStreamTrueType:
    // One test serves three kinds, so the kind it found must also be the one asked about.
    case kGStreamOpenTypeCFFTrueType: return c->GetSfntKind(h, L(), k) && k == kind;
    case kGStreamTTC: return c->IsTrueTypeCollection(h, L());
    case kGStreamType1Sfnt: return c->IsType1Sfnt(h, L());
    case kGStreamMacTrueType: return c->IsMacTrueType(h, L());
    case kGStreamMacResourceFork: return GIsMacResourceFork(*c, L());
    case kGStreamICC: return GIsICCProfile(*c, h, L());
    case kGStreamAFM: return c->IsAFM(h);
    case kGStreamXML: return c->IsXML(h);
    default: return false;
    }
}

bool GInStream::IsTrueTypeFont(int32_t& length) const
{
    auto c = CloneOf(*this);
    // The length is measured by skipping to the end. The output is capped at INT32_MAX, while the
    // checks below use the full value; it is set even when the answer is false.
    int64_t L = c->Skip(INT64_MAX);
    length = int32_t(std::min<int64_t>(L, INT32_MAX));
    c->Reset();
    GBuffer h;
    if (c->Read(h, kHead) <= 12)
        return false;
    int32_t n = TableCount(h);
    if (!(int64_t(n) * 16 < L))
        return false;
    uint32_t off;
    auto has = [&](const char* t) { return GFindSfntTable(h, t, L, n, off); };
    // Looser than GetSfntKind: two tables are enough here, as long as they are the character map
    // and the CFF outlines.
    if (StartsWith(h, "OTTO", 4) && n > 1)
        return has("cmap") && has("CFF ");
    if (h.GetData()[0] == 0 && h.GetData()[1] == 1 && n > 6) {
        for (const char* t : {"head", "hhea", "loca", "maxp", "glyf", "hmtx", "cmap"})
            if (!has(t))
                return false;
        return true;
    }
    return false;
}

GString GGetStreamKindName(int32_t kind)
{
    // Kinds 0 to 21 map to the strings 7201 to 7222, so kind 3 gives 7204; other values get 7100.
    int32_t id = (kind >= 0 && kind <= 21) ? 7201 + kind : 7100;
    return GGetString(id);
}
