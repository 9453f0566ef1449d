/*
 * Converts text between byte encodings, and character codes to and from glyph names, with 16-bit
 * Unicode units as the common middle form. A conversion first goes from the source encoding to
 * Unicode and from there to the target, by fixed tables, by per-object maps or by iconv for the
 * platform code pages. Results report whether the text converted exactly, had characters replaced,
 * or failed. The shared instances and the glyph tables have a set-up order: GInitUnicodeTables
 * must run before glyph names can be found, including by the encoding constructors that look them
 * up.
 */
#include "foundation/GEncoding.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <iterator>
#include <string>
#include <utility>

namespace {
struct GGlyphListEntry {
    unsigned short code;
    const char* name;
};
struct GLatinRow {
    const char* name;
    unsigned char std, mac, win, pdf;
};
#include "GTablesData.inc"

// Shared by all the encodings here. It starts as '@' and stands in for a character the target
// cannot express.
unsigned char gReplacementChar = 0x40;

// The shared instances are null until SetInstance is called. Name lookups through gUnicode test
// for that and then report no result.
GUTF8Encoding* gUTF8 = nullptr;
GASCIIEncoding* gASCII = nullptr;
GUnicodeEncoding* gUnicode = nullptr;
GWinAnsiEncoding* gWinAnsi = nullptr;
GMacRomanEncoding* gMacRoman = nullptr;
GPDFDocEncoding* gPDFDoc = nullptr;
GStandardEncoding* gStandard = nullptr;
GMacExpertEncoding* gMacExpert = nullptr;
GPlatformEncodingFactory* gFactory = nullptr;

// Reverse byte tables (Unicode value below 256 -> lowest byte), static.
unsigned char gReverseMac[256];
unsigned char gReverseWin[256];
unsigned char gReversePDF[256];

// The glyph-name tables are constant data searched in place; between the library's start
// and its last stop they answer, before and after it they answer nothing.
bool gGlyphTablesStarted = false;

// Codes whose forward value is a deliberate substitute (PDFDoc 0x87 "fraction"
// read as U+00F7, 0x8A "minus" read as U+002D). They must not capture the reverse
// direction, or U+00F7 written to PDFDoc would come out as the fraction slash.
inline bool IsPDFDocSubstitute(int code) { return code == 0x87 || code == 0x8A; }

// The buffer borrows the pointer, so the text must outlive it. The constant tables passed in here
// do.
GBuffer MakeName(const char* s)
{
    GBuffer b;
    b.SetBorrowed(s);
    return b;
}

// Byte order of a glyph-list name (no zero byte in it) against the bytes key[0, n): below
// zero when the name sorts first, as GBuffer::Compare orders the two.
int CompareName(const char* name, const unsigned char* key, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (c == 0)
            return -1;
        if (c != key[i])
            return c < key[i] ? -1 : 1;
    }
    return name[n] == 0 ? 0 : 1;
}

// The glyph-list entry of a name, null when the list has no such name.
const GGlyphListEntry* FindGlyphName(const unsigned char* key, size_t n)
{
    const unsigned short* end = kGlyphNameOrder + std::size(kGlyphNameOrder);
    const unsigned short* at = std::partition_point(
        kGlyphNameOrder, end, [&](unsigned short i) { return CompareName(kGlyphList[i].name, key, n) < 0; });
    // The search stops at the first name that is not smaller than the key, which need not be equal
    // to it.
    if (at == end || CompareName(kGlyphList[*at].name, key, n) != 0)
        return nullptr;
    return &kGlyphList[*at];
}
// Lookups by buffer come through here, so this is where an unstarted table turns into "not found".
const GGlyphListEntry* FindGlyphName(const GBuffer& name)
{
    return gGlyphTablesStarted ? FindGlyphName(name.GetData(), size_t(std::max<int32_t>(name.GetLength(), 0)))
                               : nullptr;
}

// The run of kGlyphCodeOrder holding the names of a code, in their preferred order.
std::pair<const unsigned short*, const unsigned short*> FindGlyphCode(uint16_t code)
{
    const unsigned short* end = kGlyphCodeOrder + std::size(kGlyphCodeOrder);
    const unsigned short* first =
        std::partition_point(kGlyphCodeOrder, end, [&](unsigned short i) { return kGlyphList[i].code < code; });
    const unsigned short* last =
        std::partition_point(first, end, [&](unsigned short i) { return kGlyphList[i].code == code; });
    return {first, last};
}

// The compatibility pair whose first value is code, null when there is none.
const unsigned short* FindCompatPair(uint16_t code)
{
    const auto* begin = kCompatPairs;
    const auto* end = kCompatPairs + (std::size(kCompatPairs) - 1);  // the last row ends the list
    const auto* at = std::partition_point(begin, end, [&](const unsigned short* p) { return p[0] <= code; });
    return at != begin && at[-1][0] == code ? at[-1] : nullptr;
}

GSmallByteString Code2(uint16_t u) { return GSmallByteString::FromUInt16(u); }

// Common body of the ConvertTo methods in the base class: self turns src into Unicode, then slot
// turns that into the target form. Without a shared Unicode encoding out is emptied and the call
// fails. When the first step fails, slot is not called and out is left as it was.
template <class Slot>
int32_t ViaUnicode(GEncoding* self, const GBuffer& src, GBuffer& out, Slot slot)
{
    GUnicodeEncoding* u = GUnicodeEncoding::GetInstance();
    if (!u) {
        out.SetLength(0);
        return kGConvertFailed;
    }
    GBuffer tmp;
    int32_t r = self->ConvertToUnicode(src, u, tmp);
    if (r == kGConvertFailed)
        return kGConvertFailed;
    // The two results are combined, so a replacement made in the first step still shows when the
    // second one went well.
    return r | slot(u, tmp);
}

// Units below 256 use the reverse table; higher ones are searched for in the forward table, where
// the lowest matching code wins. The buffers must be different objects, because out is emptied
// before src is read.
int32_t UnicodeToTable(const GBuffer& src, GBuffer& out, const unsigned char* reverse, const uint16_t* forward,
                       bool winAnsi)
{
    out.SetLength(0);
    int32_t result = kGConvertOK;
    for (int32_t i = 0; i < src.GetUnitCount(); ++i) {
        uint16_t u = src.GetUnit(i);
        unsigned char b = 0;
        if (u < 256)
            b = reverse[u];
        else if (winAnsi && u == 0x2022)
            b = 0x95;
        else
            for (int j = 0; j < 256; ++j)
                if (forward[j] == u) {
                    b = uint8_t(j);
                    break;
                }
        // Zero means that no code was found. For this reason U+0000 itself is also replaced and
        // reported.
        if (b == 0) {
            b = gReplacementChar;
            result = kGConvertReplaced;
        }
        out.AppendByte(b);
    }
    return result;
}

// The buffer is never freed. Each caller keeps the reference in a local static, so this happens
// once per encoding name.
const GBuffer& ConstName(const char* s)
{
    // Names live as long as the process; borrowed from the literal.
    auto* b = new GBuffer();
    b->SetBorrowed(s);
    return *b;
}
}  // namespace

// --- base -------------------------------------------------------------------

int GEncoding::GetReplacementChar() { return gReplacementChar; }
void GEncoding::SetReplacementChar(int c) { gReplacementChar = uint8_t(c); }

// Counts bytes up to the first zero byte, and a null pointer counts as empty text. Text in
// two-byte units needs the Unicode version, since half of such a unit may be zero.
int32_t GEncoding::TextLength(const void* text) const
{
    return text ? int32_t(std::strlen(static_cast<const char*>(text))) : 0;
}

// This and the four methods after it differ in the last step alone. GUnicodeEncoding overrides
// them with the direct conversion, which is where the chain ends.
int32_t GEncoding::ConvertToPDFDoc(const GBuffer& src, GEncoding* target, GBuffer& out)
{
    return ViaUnicode(this, src, out,
                      [&](GUnicodeEncoding* u, const GBuffer& t) { return u->ConvertToPDFDoc(t, target, out); });
}
int32_t GEncoding::ConvertToPlatform(const GBuffer& src, GPlatformEncoding* target, GBuffer& out)
{
    return ViaUnicode(this, src, out,
                      [&](GUnicodeEncoding* u, const GBuffer& t) { return u->ConvertToPlatform(t, target, out); });
}
int32_t GEncoding::ConvertToWinAnsi(const GBuffer& src, GEncoding* target, GBuffer& out)
{
    return ViaUnicode(this, src, out,
                      [&](GUnicodeEncoding* u, const GBuffer& t) { return u->ConvertToWinAnsi(t, target, out); });
}
int32_t GEncoding::ConvertToASCII(const GBuffer& src, GEncoding* target, GBuffer& out)
{
    return ViaUnicode(this, src, out,
                      [&](GUnicodeEncoding* u, const GBuffer& t) { return u->ConvertToASCII(t, target, out); });
}
int32_t GEncoding::ConvertToMacRoman(const GBuffer& src, GEncoding* target, GBuffer& out)
{
    return ViaUnicode(this, src, out,
                      [&](GUnicodeEncoding* u, const GBuffer& t) { return u->ConvertToMacRoman(t, target, out); });
}

// --- tables -------------------------------------------------------------------

const uint16_t* GWinAnsiUnicodeTable() { return kWinAnsiUnicode; }
const uint16_t* GMacRomanUnicodeTable() { return kMacRomanUnicode; }
const uint16_t* GPDFDocUnicodeTable() { return kPDFDocUnicode; }
// Codes below 128 stand for themselves, and the table holds the upper half: code 0x80 reads entry
// 0. Codes from 256 up give 0.
uint16_t GMacOSRomanToUnicode(uint32_t code)
{
    return code < 128 ? uint16_t(code) : code < 256 ? kMacOSRomanUpperUnicode[code - 128] : 0;
}

bool GUnicodeTablesReady() { return gGlyphTablesStarted; }

// Fills the reverse tables from the forward ones and lets glyph lookups start. Calling it again
// while started does nothing. Until it has run, the reverse tables hold zeros and conversions from
// Unicode through them replace each unit below 256.
void GInitUnicodeTables()
{
    if (gGlyphTablesStarted)
        return;
    std::memset(gReverseMac, 0, sizeof gReverseMac);
    std::memset(gReverseWin, 0, sizeof gReverseWin);
    std::memset(gReversePDF, 0, sizeof gReversePDF);
    for (int j = 0; j < 256; ++j) {
        struct {
            const uint16_t* fwd;
            unsigned char* rev;
            bool skip;
        } t[3] = {{kMacRomanUnicode, gReverseMac, false},
                  {kWinAnsiUnicode, gReverseWin, false},
                  {kPDFDocUnicode, gReversePDF, IsPDFDocSubstitute(j)}};
        for (auto& e : t) {
            uint16_t v = e.fwd[j];
            // Codes are visited in rising order and a filled slot is kept, so the lowest code for
            // a value wins. Values of 256 and above have no slot here; UnicodeToTable searches for
            // those.
            if (v != 0 && v < 256 && e.rev[v] == 0 && !e.skip)
                e.rev[v] = uint8_t(j);
        }
    }
    // The glyph names and the compatibility pairs are searched in place in their constant
    // indexes: nothing is built, so a start after a last stop costs nothing more.
    gGlyphTablesStarted = true;
}

// Clears the flag and nothing else. Glyph lookups stop answering, while the reverse tables keep
// their contents until the next start fills them again.
void GFreeUnicodeTables() { gGlyphTablesStarted = false; }

// --- UTF-8 ------------------------------------------------------------------------

GUTF8Encoding* GUTF8Encoding::GetInstance() { return gUTF8; }
void GUTF8Encoding::SetInstance(GUTF8Encoding* e) { GSetSharedInstance(gUTF8, e); }

const GBuffer& GUTF8Encoding::GetName() const
{
    static const GBuffer& n = ConstName("UTF-8Encoding");
    return n;
}

// Null as the source encoding gives empty text and counts as success. A source that fails returns
// its result with out left empty.
int32_t GUTF8Encoding::ConvertFrom(const GBuffer& src, GEncoding* srcEncoding, GBuffer& out)
{
    out.SetLength(0);
    if (!srcEncoding)
        return kGConvertOK;
    GBuffer tmp;
    int32_t r = srcEncoding->ConvertToUnicode(src, GUnicodeEncoding::GetInstance(), tmp);
    if (r != kGConvertOK && r != kGConvertReplaced)
        return r;
    // Enough for the largest case: a unit of two bytes becomes at most three bytes.
    out.Reserve(tmp.GetLength() * 3 / 2 + 4);
    // Each unit is encoded by itself. U+00E9 gives C3 (0xC0 | 3) and A9 (0x80 | 0x29); U+20AC
    // gives E2 82 AC. The halves of a surrogate pair become three bytes each, the form
    // ConvertToUnicode reads back.
    for (int32_t i = 0; i < tmp.GetUnitCount(); ++i) {
        uint16_t u = tmp.GetUnit(i);
        if (u < 0x80)
            out.AppendByte(uint8_t(u));
        else if (u < 0x800) {
            out.AppendByte(uint8_t(0xC0 | (u >> 6)));
            out.AppendByte(uint8_t(0x80 | (u & 0x3F)));
        } else {
            out.AppendByte(uint8_t(0xE0 | (u >> 12)));
            out.AppendByte(uint8_t(0x80 | ((u >> 6) & 0x3F)));
            out.AppendByte(uint8_t(0x80 | (u & 0x3F)));
        }
    }
    return r;
}

// Stops at the first malformed sequence and returns failure, with the units read so far left in
// out.
int32_t GUTF8Encoding::ConvertToUnicode(const GBuffer& src, GEncoding*, GBuffer& out)
{
    out.SetLength(0);
    int32_t result = kGConvertOK;
    const unsigned char* p = src.GetData();
    int32_t n = src.GetLength();
    out.Reserve(2 * n);
    for (int32_t i = 0; i < n; ++i) {
        unsigned char b = p[i];
        if (b == 0) {
            out.AppendUnit(0);
            // A zero byte is kept as U+0000 but reported as a replacement, so callers that ask for
            // kGConvertOK turn such text down.
            result = kGConvertReplaced;
        } else if (b < 0x80) {
            out.AppendUnit(b);
        } else {
            // A sequence of two or three bytes: the right number of continuation
            // bytes and no overlong form. Four-byte sequences are not read: text is
            // kept in 16-bit units, a surrogate pair as two three-byte sequences.
            int32_t extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : -1;
            // Refuses unsupported lead bytes and a sequence cut off by the end of the text, which
            // also keeps p[i + k] within the buffer.
            if (extra < 0 || extra > n - 1 - i)
                return kGConvertFailed;
            // Keeps the payload bits of the lead byte: five for a two-byte form, four for a
            // three-byte form. For E2 82 AC, c goes from 2 to 0x82 and then to 0x20AC.
            uint32_t c = b & (0x7F >> (extra + 1));
            for (int32_t k = 1; k <= extra; ++k) {
                if ((p[i + k] & 0xC0) != 0x80)
                    return kGConvertFailed;
                c = (c << 6) | (p[i + k] & 0x3F);
            }
            // Refuses overlong forms: C0 80 decodes to 0, which is below 0x80 and belongs in a
            // single byte.
            if (c < (extra == 1 ? 0x80u : 0x800u))
                return kGConvertFailed;
            out.AppendUnit(uint16_t(c));
            i += extra;
        }
    }
    return result;
}

// The code is the character's UTF-8 bytes. They must decode exactly, and the name is then looked
// up by the resulting Unicode code.
int32_t GUTF8Encoding::CodeToGlyphName(const GSmallByteString& code, GBuffer& name)
{
    name.SetLength(0);
    GBuffer bytes(code.GetData(), code.GetLength()), units;
    if (ConvertToUnicode(bytes, GUnicodeEncoding::GetInstance(), units) != kGConvertOK ||
        !GUnicodeEncoding::GetInstance())
        return 0;
    GSmallByteString ucode;
    ucode.SetFromUnicode(units);
    return GUnicodeEncoding::GetInstance()->CodeToGlyphName(ucode, name);
}

// Goes from the name to its Unicode code and encodes that as UTF-8. An unknown name, or no shared
// Unicode encoding, leaves code empty.
void GUTF8Encoding::GlyphNameToCode(const GBuffer& name, GSmallByteString& code)
{
    GUnicodeEncoding* u = GUnicodeEncoding::GetInstance();
    GSmallByteString ucode;
    if (u)
        u->GlyphNameToCode(name, ucode);
    if (ucode.GetLength() != 2) {
        code.Clear();
        return;
    }
    GBuffer text, bytes;
    ucode.CopyToUnicode(text);
    ConvertFrom(text, u, bytes);
    code.SetBuffer(bytes);
}

// --- ASCII ------------------------------------------------------------------------

GASCIIEncoding* GASCIIEncoding::GetInstance() { return gASCII; }
void GASCIIEncoding::SetInstance(GASCIIEncoding* e) { GSetSharedInstance(gASCII, e); }

const GBuffer& GASCIIEncoding::GetName() const
{
    static const GBuffer& n = ConstName("ASCIIEncoding");
    return n;
}

// Accepts 0x07 to 0x7F and gives 0 for the rest, which ConvertToUnicode treats as not valid.
static inline uint16_t AsciiValue(unsigned char b) { return (b >= 0x07 && b <= 0x7F) ? b : 0; }

int32_t GASCIIEncoding::ConvertFrom(const GBuffer& src, GEncoding* srcEncoding, GBuffer& out)
{
    if (!srcEncoding) {
        out.SetLength(0);
        return kGConvertOK;
    }
    return srcEncoding->ConvertToASCII(src, this, out);
}

int32_t GASCIIEncoding::ConvertToUnicode(const GBuffer& src, GEncoding*, GBuffer& out)
{
    out.SetLength(0);
    out.Reserve(2 * src.GetLength());
    int32_t result = kGConvertOK;
    for (int32_t i = 0; i < src.GetLength(); ++i) {
        uint16_t v = AsciiValue(src.GetData()[i]);
        if (v == 0) {
            v = gReplacementChar;
            result = kGConvertReplaced;
        }
        out.AppendUnit(v);
    }
    return result;
}

int32_t GASCIIEncoding::CodeToGlyphName(const GSmallByteString& code, GBuffer& name)
{
    if (code.GetLength() != 1 || !gUnicode) {
        name.SetLength(0);
        return 0;
    }
    return gUnicode->CodeToGlyphName(Code2(AsciiValue(code.GetData()[0])), name);
}

void GASCIIEncoding::GlyphNameToCode(const GBuffer& name, GSmallByteString& code)
{
    GSmallByteString tmp;
    if (gUnicode)
        gUnicode->GlyphNameToCode(name, tmp);
    if (tmp.GetLength() == 2) {
        GBuffer units, bytes;
        tmp.CopyToUnicode(units);
        // A replaced character must not count here, or a glyph outside ASCII would be given the
        // code of the replacement character.
        if (gUnicode->ConvertToASCII(units, this, bytes) == kGConvertOK && bytes.GetLength() == 1) {
            code.SetUInt8(bytes.GetData()[0]);
            return;
        }
    }
    code.Clear();
}

// --- Unicode ------------------------------------------------------------------------

GUnicodeEncoding* GUnicodeEncoding::GetInstance() { return gUnicode; }
void GUnicodeEncoding::SetInstance(GUnicodeEncoding* e) { GSetSharedInstance(gUnicode, e); }

const GBuffer& GUnicodeEncoding::GetName() const
{
    static const GBuffer& n = ConstName("UnicodeEncoding");
    return n;
}

int32_t GUnicodeEncoding::ConvertFrom(const GBuffer& src, GEncoding* srcEncoding, GBuffer& out)
{
    if (!srcEncoding) {
        out.SetLength(0);
        return kGConvertOK;
    }
    return srcEncoding->ConvertToUnicode(src, this, out);
}

int32_t GUnicodeEncoding::ConvertToUnicode(const GBuffer& src, GEncoding*, GBuffer& out)
{
    // Source and target may be the same buffer, in which case there is nothing to copy.
    if (&out != &src)
        out.Set(src.GetData(), src.GetLength());
    return kGConvertOK;
}

// This conversion and the next two need the tables filled by GInitUnicodeTables. The target
// argument is not used.
int32_t GUnicodeEncoding::ConvertToPDFDoc(const GBuffer& src, GEncoding*, GBuffer& out)
{
    return UnicodeToTable(src, out, gReversePDF, kPDFDocUnicode, false);
}
int32_t GUnicodeEncoding::ConvertToWinAnsi(const GBuffer& src, GEncoding*, GBuffer& out)
{
    return UnicodeToTable(src, out, gReverseWin, kWinAnsiUnicode, true);
}
int32_t GUnicodeEncoding::ConvertToMacRoman(const GBuffer& src, GEncoding*, GBuffer& out)
{
    return UnicodeToTable(src, out, gReverseMac, kMacRomanUnicode, false);
}
int32_t GUnicodeEncoding::ConvertToASCII(const GBuffer& src, GEncoding*, GBuffer& out)
{
    out.SetLength(0);
    int32_t result = kGConvertOK;
    for (int32_t i = 0; i < src.GetUnitCount(); ++i) {
        uint16_t u = src.GetUnit(i);
        if (u >= 7 && u <= 127)
            out.AppendByte(uint8_t(u));
        else {
            out.AppendByte(gReplacementChar);
            result = kGConvertReplaced;
        }
    }
    return result;
}
int32_t GUnicodeEncoding::ConvertToPlatform(const GBuffer& src, GPlatformEncoding* target, GBuffer& out)
{
    if (!target) {
        out.SetLength(0);
        return kGConvertFailed;
    }
    return target->ConvertFromUnicode(src, out);
}

// Returns the names in the order of the table, so the first one is the preferred name that
// CodeToGlyphName picks. The list is emptied first and stays empty when the code is not one or two
// bytes long or the tables are not started.
void GUnicodeEncoding::GetGlyphNames(const GSmallByteString& code, GBufferArray& names)
{
    names.DestroyAll();
    if (code.GetLength() < 1 || code.GetLength() > 2 || !gGlyphTablesStarted)
        return;
    auto [first, last] = FindGlyphCode(uint16_t(code.ToUInt()));
    for (const unsigned short* i = first; i != last; ++i)
        names.Append(MakeName(kGlyphList[*i].name));
}

int32_t GUnicodeEncoding::CodeToGlyphName(const GSmallByteString& code, GBuffer& name)
{
    name.SetLength(0);
    GBufferArray names;
    GetGlyphNames(code, names);
    if (names.GetCount() == 0)
        return 0;
    name = names[0];
    return 1;
}

void GUnicodeEncoding::GlyphNameToCode(const GBuffer& name, GSmallByteString& code)
{
    if (const GGlyphListEntry* e = FindGlyphName(name))
        code.SetUInt16(e->code);
    else
        code.Clear();
}

// When there is no pair, out is not touched.
bool GUnicodeEncoding::GetCompatibilityCode(const GSmallByteString& code, GSmallByteString& out)
{
    if (code.GetLength() > 2 || !gGlyphTablesStarted)
        return false;
    const unsigned short* pair = FindCompatPair(uint16_t(code.ToUInt()));
    if (!pair)
        return false;
    out.SetUInt16(pair[1]);
    return true;
}

void GUnicodeEncoding::FoldText(GBuffer& text)
{
    if (GPlatformEncoding* p = GGetPlatformEncoding())
        p->FoldUnicode(text);
}

// Counts bytes, without the closing zero unit. A unit ends the text only when both of its bytes
// are zero: 41 00 42 00 00 00 gives 4. The byte order does not matter for this test.
int32_t GUnicodeEncoding::TextLength(const void* text) const
{
    if (!text)
        return 0;
    auto* p = static_cast<const unsigned char*>(text);
    int32_t n = 0;
    while (p[2 * n] != 0 || p[2 * n + 1] != 0)
        ++n;
    return 2 * n;
}

// --- custom and simple encodings ------------------------------------------------

int32_t GCustomEncoding::ConvertFrom(const GBuffer& src, GEncoding* srcEncoding, GBuffer& out)
{
    out.SetLength(0);
    if (!srcEncoding)
        return kGConvertOK;
    GBuffer tmp;
    int32_t r = srcEncoding->ConvertToUnicode(src, GUnicodeEncoding::GetInstance(), tmp);
    if (r == kGConvertOK) {
        r = ConvertFromUnicode(tmp, out);
        if (r == kGConvertOK)
            return kGConvertOK;
    }
    // Kept because the second try writes to out as well and may have to be given up.
    GBuffer saved(out.GetData(), out.GetLength());
    out.SetLength(0);
    bool unicodeSource = srcEncoding == GUnicodeEncoding::GetInstance();
    // Unicode text is taken two bytes at a time; other sources are taken as one byte per code.
    int32_t step = unicodeSource ? 2 : 1;
    GBuffer name;
    GSmallByteString code, target;
    for (int32_t i = 0; i + step <= src.GetLength(); i += step) {
        if (unicodeSource)
            code.SetUInt16(src.GetUnit(i / 2));
        else
            code.SetUInt8(src.GetData()[i]);
        srcEncoding->CodeToGlyphName(code, name);
        target.Clear();
        if (!name.IsEmpty())
            GlyphNameToCode(name, target);
        // The second try counts only as a whole. One code without a match brings back the output
        // and the result of the first try.
        if (target.IsEmpty()) {
            out.Set(saved.GetData(), saved.GetLength());
            return r;
        }
        out.Append(target);
    }
    return kGConvertOK;
}

GSimpleEncoding::GSimpleEncoding(const char* name) : nameToCode_(7), unicodeToCode_(7)
{
    name_ = name;
    // A flag of its own records that a code has been named, so an empty name set with force
    // differs from no name.
    std::memset(named_, 0, sizeof named_);
}

GSimpleEncoding::~GSimpleEncoding() = default;

// Forward entries take the latest value, while the reverse maps keep the first code given for a
// name or Unicode value. When several codes share a name, the one that must be found by that name
// has to be set first. An empty name without force, or an empty unicode, leaves that half
// unchanged.
void GSimpleEncoding::SetCode(int code, const GBuffer& glyphName, const GSmallByteString& unicode, bool force)
{
    code &= 0xFF;
    if (force || !glyphName.IsEmpty()) {
        glyphNames_[code].Set(glyphName.GetData(), glyphName.GetLength());
        named_[code] = 1;
        int32_t pos;
        if (nameToCode_.Find(glyphNames_[code], pos) < 0)
            nameToCode_.Insert(glyphNames_[code], uint8_t(code));
    }
    if (!unicode.IsEmpty()) {
        unicode_[code] = unicode;
        int32_t pos;
        if (unicodeToCode_.Find(unicode, pos) < 0)
            unicodeToCode_.Insert(unicode, uint8_t(code));
    }
}

void GSimpleEncoding::SetCode(int code, const char* glyphName, uint16_t unicode)
{
    GBuffer n;
    n.SetBorrowed(glyphName);
    SetCode(code, n, Code2(unicode), false);
}

// The empty Unicode value means the code keeps the one it already has.
void GSimpleEncoding::SetGlyphName(int code, const char* glyphName)
{
    GBuffer n;
    n.SetBorrowed(glyphName);
    SetCode(code, n, GSmallByteString(), false);
}

// Follows the same rule as SetCode: the first code set for a value is the one ConvertFromUnicode
// will write. The two-byte form from Code2 is used for storing and for looking up, so the keys
// match.
void GSimpleEncoding::SetUnicode(int code, uint16_t value)
{
    code &= 0xFF;
    GSmallByteString u = Code2(value);
    unicode_[code] = u;
    int32_t pos;
    if (unicodeToCode_.Find(u, pos) < 0)
        unicodeToCode_.Insert(u, uint8_t(code));
}

void GSimpleEncoding::SetUnicodeCode(int code, const GSmallByteString& unicode)
{
    SetCode(code, GBuffer(), unicode, false);
}

bool GSimpleEncoding::IsDefined(int code) const { return named_[code & 0xFF] || !unicode_[code & 0xFF].IsEmpty(); }

uint16_t GSimpleEncoding::GetUnicodeValue(int code) const { return uint16_t(unicode_[code & 0xFF].ToUInt()); }

// A code without a Unicode value becomes the replacement character, so there is one unit of output
// for each byte of input.
int32_t GSimpleEncoding::ConvertToUnicode(const GBuffer& src, GEncoding*, GBuffer& out)
{
    out.SetLength(0);
    out.Reserve(2 * src.GetLength());
    int32_t result = kGConvertOK;
    for (int32_t i = 0; i < src.GetLength(); ++i) {
        const GSmallByteString& u = unicode_[src.GetData()[i]];
        if (!u.IsEmpty())
            out.AppendUnit(uint16_t(u.ToUInt()));
        else {
            out.AppendUnit(gReplacementChar);
            result = kGConvertReplaced;
        }
    }
    return result;
}

// Writes one byte for each unit, because units that are not in the map are replaced and not
// dropped.
int32_t GSimpleEncoding::ConvertFromUnicode(const GBuffer& src, GBuffer& out)
{
    out.SetLength(0);
    int32_t result = kGConvertOK;
    for (int32_t i = 0; i < src.GetUnitCount(); ++i) {
        const uint8_t* c = unicodeToCode_.Lookup(Code2(src.GetUnit(i)));
        if (c)
            out.AppendByte(*c);
        else {
            out.AppendByte(gReplacementChar);
            result = kGConvertReplaced;
        }
    }
    return result;
}

int32_t GSimpleEncoding::CodeToGlyphName(const GSmallByteString& code, GBuffer& name)
{
    name.SetLength(0);
    if (code.GetLength() != 1 || !named_[code.GetData()[0]])
        return 0;
    const GBuffer& g = glyphNames_[code.GetData()[0]];
    name.Set(g.GetData(), g.GetLength());
    return 1;
}

void GSimpleEncoding::GlyphNameToCode(const GBuffer& name, GSmallByteString& code)
{
    const uint8_t* c = nameToCode_.Lookup(name);
    if (c)
        code.SetUInt8(*c);
    else
        code.Clear();
}

// --- the table encodings ------------------------------------------------------------

namespace {
enum Column { kStd, kMac, kWin, kPdf };
int RowCode(const GLatinRow& r, Column c) { return c == kStd ? r.std : c == kMac ? r.mac : c == kWin ? r.win : r.pdf; }
// Code 0 in a column means that the encoding lacks the glyph, and the row is skipped. Where a name
// occurs on several rows, the first row decides which code the name leads back to.
void SetLatinNames(GSimpleEncoding& e, Column c)
{
    for (int i = 0; i < kLatinTableRows; ++i)
        if (int code = RowCode(kLatinTable[i], c))
            e.SetGlyphName(code, kLatinTable[i].name);
}
// Gives 0 for a name that is not listed, and for all names while the glyph tables are not started.
uint16_t UnicodeOfName(const char* name)
{
    const GGlyphListEntry* e = FindGlyphName(MakeName(name));
    return e ? e->code : 0;
}
}  // namespace

GWinAnsiEncoding::GWinAnsiEncoding() : GSimpleEncoding("WinAnsiEncoding")
{
    // Comes first so that both reverse maps tie the bullet to 0x95. The loop below gives the same
    // name to other codes, and they must not take its place.
    SetCode(0x95, "bullet", 0x2022);
    SetLatinNames(*this, kWin);
    // Unused codes from 33 up are named "bullet". This has to run before the Unicode values are
    // set, because IsDefined also counts a code with a Unicode value as defined and the loop would
    // pass it over.
    for (int c = 33; c <= 255; ++c)
        if (!IsDefined(c))
            SetGlyphName(c, "bullet");
    for (int c = 0; c < 256; ++c)
        if (kWinAnsiUnicode[c])
            SetUnicode(c, kWinAnsiUnicode[c]);
}
GWinAnsiEncoding* GWinAnsiEncoding::GetInstance() { return gWinAnsi; }
void GWinAnsiEncoding::SetInstance(GWinAnsiEncoding* e) { GSetSharedInstance(gWinAnsi, e); }

// Unicode values are set from code 0 upwards, so a value that occurs twice is written back as its
// lowest code.
GMacRomanEncoding::GMacRomanEncoding() : GSimpleEncoding("MacRomanEncoding")
{
    SetLatinNames(*this, kMac);
    for (int c = 0; c < 256; ++c)
        if (kMacRomanUnicode[c])
            SetUnicode(c, kMacRomanUnicode[c]);
}
GMacRomanEncoding* GMacRomanEncoding::GetInstance() { return gMacRoman; }
void GMacRomanEncoding::SetInstance(GMacRomanEncoding* e) { GSetSharedInstance(gMacRoman, e); }

GPDFDocEncoding::GPDFDocEncoding() : GSimpleEncoding("PDFDocEncoding")
{
    SetLatinNames(*this, kPdf);
    // The substitute values go last so that the reverse table keeps the proper code.
    for (int c = 0; c < 256; ++c)
        if (kPDFDocUnicode[c] && !IsPDFDocSubstitute(c))
            SetUnicode(c, kPDFDocUnicode[c]);
    SetUnicode(0x87, kPDFDocUnicode[0x87]);
    SetUnicode(0x8A, kPDFDocUnicode[0x8A]);
}
GPDFDocEncoding* GPDFDocEncoding::GetInstance() { return gPDFDoc; }
void GPDFDocEncoding::SetInstance(GPDFDocEncoding* e) { GSetSharedInstance(gPDFDoc, e); }

GStandardEncoding::GStandardEncoding() : GSimpleEncoding("StandardEncoding")
{
    SetLatinNames(*this, kStd);
    // The Unicode values are derived from the glyph names, so the tables must be started before
    // this object is built. Otherwise the codes have names but no Unicode values.
    for (int i = 0; i < kLatinTableRows; ++i)
        if (int code = kLatinTable[i].std)
            if (uint16_t u = UnicodeOfName(kLatinTable[i].name))
                SetUnicode(code, u);
}
GStandardEncoding* GStandardEncoding::GetInstance() { return gStandard; }
void GStandardEncoding::SetInstance(GStandardEncoding* e) { GSetSharedInstance(gStandard, e); }

// Like the standard encoding, this takes its Unicode values from the names and needs started glyph
// tables. A name missing from the glyph list leaves its code without a Unicode value.
GMacExpertEncoding::GMacExpertEncoding() : GSimpleEncoding("MacExpertEncoding")
{
    for (int c = 0; c < 256; ++c)
        if (kMacExpertNames[c]) {
            SetGlyphName(c, kMacExpertNames[c]);
            if (uint16_t u = UnicodeOfName(kMacExpertNames[c]))
                SetUnicode(c, u);
        }
}
GMacExpertEncoding* GMacExpertEncoding::GetInstance() { return gMacExpert; }
void GMacExpertEncoding::SetInstance(GMacExpertEncoding* e) { GSetSharedInstance(gMacExpert, e); }

// --- platform encodings ---------------------------------------------------------------

int32_t GPlatformEncoding::CodeToGlyphName(const GSmallByteString& code, GBuffer& name)
{
    name.SetLength(0);
    if (code.IsEmpty() || !gUnicode)
        return 0;
    unsigned v = code.ToUInt();
    // The fewest bytes that hold the value. Narrower widths are not tried, since they would cut
    // off its high bytes.
    int m = (v & 0xFF000000u) ? 4 : (v & 0xFF0000u) ? 3 : (v & 0xFF00u) ? 2 : 1;
    for (int k = 4; k >= 1; --k) {
        unsigned char bytes[4];
        // Lays the value out with its highest byte first, padded with zeros on the left when k
        // exceeds m.
        for (int i = 0; i < k; ++i)
            bytes[i] = uint8_t(v >> (8 * (k - 1 - i)));
        GBuffer src(bytes, k), units;
        int32_t r = ConvertToUnicode(src, gUnicode, units);
        bool one = units.GetLength() == 2;
        if (r == kGConvertOK && one)
            return gUnicode->CodeToGlyphName(Code2(units.GetUnit(0)), name);
        if (k == m) {
            // At the narrowest width a converted character with a replacement reported is still
            // accepted; an outright failure is not.
            if (one && (r & kGConvertFailed) == 0)
                return gUnicode->CodeToGlyphName(Code2(units.GetUnit(0)), name);
            return 0;
        }
    }
    return 0;
}

void GPlatformEncoding::GlyphNameToCode(const GBuffer& name, GSmallByteString& code)
{
    GSmallByteString u;
    if (gUnicode)
        gUnicode->GlyphNameToCode(name, u);
    if (u.GetLength() == 2) {
        GBuffer units, bytes;
        u.CopyToUnicode(units);
        // Asks for an exact conversion, so a replacement character is never taken for the glyph's
        // code, and for at most the four bytes that CodeToGlyphName can read back.
        if (gUnicode->ConvertToPlatform(units, this, bytes) == kGConvertOK && bytes.GetLength() <= 4) {
            code.SetBuffer(bytes);
            return;
        }
    }
    code.Clear();
}

namespace {
// Names the byte order outright, so that iconv neither writes nor expects a byte order mark and
// the units have the machine's own order.
const char* kUnicodeCharset = (std::endian::native == std::endian::little) ? "UTF-16LE" : "UTF-16BE";

// Runs iconv over the whole input. onError is called at an invalid or incomplete
// sequence with the input position and returns how many input bytes to skip
// (0 stops the conversion).
template <class OnError>
bool RunIconv(iconv_t cd, const GBuffer& src, GBuffer& out, OnError onError)
{
    out.SetLength(0);
    // The descriptor is reused between calls, and a run that was stopped early may have left it in
    // the middle of a state.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(src.GetData()));
    size_t inLeft = size_t(src.GetLength());
    std::string buf(inLeft * 4 + 16, '\0');
    while (inLeft > 0) {
        char* o = buf.data();
        size_t oLeft = buf.size();
        size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        // Appended before the error is dealt with, so whatever onError adds lands after the text
        // converted so far.
        out.Append(buf.data(), int32_t(buf.size() - oLeft));
        if (r == size_t(-1)) {
            // A full buffer is no fault of the input. The converted part has been saved and in has
            // moved on, so the loop carries on with an empty buffer.
            if (errno == E2BIG)
                continue;
            size_t skip = onError(in, inLeft);
            if (skip == 0)
                return false;
            // Keeps the skip within the input when fewer bytes are left than the caller asked to
            // pass over.
            skip = std::min(skip, inLeft);
            in += skip;
            inLeft -= skip;
        }
    }
    char* o = buf.data();
    size_t oLeft = buf.size();
    // A call without input makes iconv write what is needed to return to its initial state, which
    // matters for encodings with shift sequences.
    iconv(cd, nullptr, nullptr, &o, &oLeft);
    out.Append(buf.data(), int32_t(buf.size() - oLeft));
    return true;
}
}  // namespace

// Opens one descriptor for each direction; code page 932 becomes "CP932". A failed iconv_open
// returns -1, stored here as null so that the other methods can test the pointer. A descriptor
// carries conversion state, so one object can run one conversion at a time.
PWinPlatformEncoding::PWinPlatformEncoding(uint32_t codePage) : codePage_(codePage)
{
    std::string n = "WinPlatformEncoding_CodePage" + std::to_string(codePage);
    name_.Set(n.data(), int32_t(n.size()));
    std::string cs = "CP" + std::to_string(codePage);
    iconv_t a = iconv_open(kUnicodeCharset, cs.c_str());
    iconv_t b = iconv_open(cs.c_str(), kUnicodeCharset);
    toUnicode_ = a == iconv_t(-1) ? nullptr : a;
    fromUnicode_ = b == iconv_t(-1) ? nullptr : b;
}

PWinPlatformEncoding::~PWinPlatformEncoding()
{
    if (toUnicode_)
        iconv_close(iconv_t(toUnicode_));
    if (fromUnicode_)
        iconv_close(iconv_t(fromUnicode_));
}

bool PWinPlatformEncoding::IsAvailable() const { return toUnicode_ && fromUnicode_; }

int32_t PWinPlatformEncoding::ConvertToUnicode(const GBuffer& src, GEncoding*, GBuffer& out)
{
    if (!toUnicode_) {
        out.SetLength(0);
        return kGConvertFailed;
    }
    // Strict first; on invalid input convert again, marking each bad byte with U+FFFD.
    if (RunIconv(iconv_t(toUnicode_), src, out, [](const char*, size_t) { return size_t(0); }))
        return kGConvertOK;
    GBuffer& o = out;
    // Here out holds readable text with a U+FFFD for each byte passed over, yet the result remains
    // a failure. Callers that can live with damaged text may still use it.
    RunIconv(iconv_t(toUnicode_), src, out, [&o](const char*, size_t) {
        o.AppendUnit(0xFFFD);
        return size_t(1);
    });
    return kGConvertFailed;
}

int32_t PWinPlatformEncoding::ConvertFromUnicode(const GBuffer& src, GBuffer& out)
{
    if (!fromUnicode_) {
        out.SetLength(0);
        return kGConvertFailed;
    }
    int32_t result = kGConvertOK;
    // Drops an odd last byte, so that iconv gets whole units: a length of 5 becomes 4.
    GBuffer units(src.GetData(), src.GetLength() & ~1);
    GBuffer& o = out;
    RunIconv(iconv_t(fromUnicode_), units, out, [&o, &result](const char*, size_t) {
        o.AppendByte(uint8_t(GEncoding::GetReplacementChar()));
        result = kGConvertReplaced;
        // Passes over one whole unit. As this is never zero, the run always reaches the end and
        // its return value can be ignored.
        return size_t(2);
    });
    return result;
}

void PWinPlatformEncoding::FoldUnicode(GBuffer&)
{
    // The text is kept as it is: no composition or width folding on this platform.
}

// Takes ownership of f and deletes the factory it replaces. Setting the current one again leaves
// it in place.
void GPlatformEncodingFactory::SetInstance(GPlatformEncodingFactory* f)
{
    if (gFactory != f)
        delete gFactory;
    gFactory = f;
}

GPlatformEncodingFactory* GPlatformEncodingFactory::GetInstance() { return gFactory; }

// Creates the factory at the first call. When a factory of another kind has been set, the cast
// fails and the result is null.
PWinPlatformEncodingFactory* PWinPlatformEncodingFactory::GetInstance()
{
    if (!gFactory)
        gFactory = new PWinPlatformEncodingFactory();
    return dynamic_cast<PWinPlatformEncodingFactory*>(gFactory);
}

// The default and Japanese encodings carry a reference of their own besides the one held by the
// cache, so both are released.
PWinPlatformEncodingFactory::~PWinPlatformEncodingFactory()
{
    GRefCount::Release(defaultEncoding);
    GRefCount::Release(japaneseEncoding);
    for (int32_t i = 0; i < cache.GetSize(); ++i) {
        if (cache.IsOccupied(i)) {
            PWinPlatformEncoding* e = cache.ValueAt(i);
            GRefCount::Release(e);
        }
    }
}

uint32_t PWinPlatformEncodingFactory::GetSystemANSICodePage() { return kDefaultAnsiCodePage; }

// The caller gets no reference of its own and must call AddRef to keep the encoding beyond the
// factory. A code page that iconv does not know is cached as well, and IsAvailable tells the
// difference.
PWinPlatformEncoding* PWinPlatformEncodingFactory::GetEncoding(uint32_t codePage)
{
    if (PWinPlatformEncoding** e = cache.Lookup(int32_t(codePage)))
        return *e;
    auto* e = new PWinPlatformEncoding(codePage);
    e->AddRef();  // the cache's reference
    cache.Insert(int32_t(codePage), e);
    return e;
}

// The code page is settled at the first call and kept from then on, together with a separate
// reference.
GPlatformEncoding* PWinPlatformEncodingFactory::GetDefault()
{
    if (!defaultEncoding) {
        defaultCodePage = int32_t(GetSystemANSICodePage());
        defaultEncoding = GetEncoding(uint32_t(defaultCodePage));
        defaultEncoding->AddRef();
    }
    return defaultEncoding;
}

GPlatformEncoding* PWinPlatformEncodingFactory::GetJapanese()
{
    if (!japaneseEncoding) {
        japaneseEncoding = GetEncoding(932);
        japaneseEncoding->AddRef();
    }
    return japaneseEncoding;
}

// Sets up the Windows-style factory when none is installed, so another factory has to be set
// before the first call to be the one asked from the start.
GPlatformEncoding* GGetPlatformEncoding()
{
    if (!gFactory)
        PWinPlatformEncodingFactory::GetInstance();
    return gFactory ? gFactory->GetDefaultEncoding() : nullptr;
}
GPlatformEncoding* GGetJapanesePlatformEncoding()
{
    if (!gFactory)
        PWinPlatformEncodingFactory::GetInstance();
    return gFactory ? gFactory->GetJapaneseEncoding() : nullptr;
}

void GEncoding::GlyphNameToUnicode(const GBuffer& name, GSmallByteString& out)
{
    out.Clear();
    if (GUnicodeEncoding* u = GUnicodeEncoding::GetInstance())
        u->GlyphNameToCode(name, out);
}

// The listed encodings must convert the bytes without any replacement: one byte above 0x7F is
// enough to refuse ASCII. Other encodings are accepted without a trial, and null gives false.
bool GEncoding::CanDecode(const GBuffer& bytes, GEncoding* encoding)
{
    if (!encoding)
        return false;
    static const char* const kOwn[] = {"ASCIIEncoding", "MacRomanEncoding", "PDFDocEncoding",
                                       "UTF-8Encoding", "UnicodeEncoding",  "WinAnsiEncoding"};
    bool own = false;
    for (const char* n : kOwn)
        own = own || encoding->GetName() == GBuffer(n);
    if (!own)
        return true;
    GBuffer units;
    return encoding->ConvertToUnicode(bytes, GUnicodeEncoding::GetInstance(), units) == kGConvertOK;
}

// Knows four names and gives null for others. The first three may also give null while their
// shared instance is not set; the Japanese one sets up its factory if needed.
GEncoding* GBuffer::GetEncodingByName(const GBuffer& name)
{
    if (name == GBuffer("WinAnsiEncoding"))
        return GWinAnsiEncoding::GetInstance();
    if (name == GBuffer("MacRomanEncoding"))
        return GMacRomanEncoding::GetInstance();
    if (name == GBuffer("UnicodeEncoding"))
        return GUnicodeEncoding::GetInstance();
    if (name == GBuffer("ShiftJISEncoding"))
        return GGetJapanesePlatformEncoding();
    return nullptr;
}
