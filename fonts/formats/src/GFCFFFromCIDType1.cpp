// CID-keyed Type 1 fonts as CID-keyed CFF. FreeType does not hand out the
// font dictionaries, subroutines or CIDMap of its CID faces, so the font
// program is read here: the clear text up to StartData by a small bounded
// scanner, and the binary data (CIDMap, SubrMaps, charstrings) with every
// width, count and offset held against the data.
#include "fontformats/GFCFFFromType1.h"

#include "fontformats/GFFreeType.h"
#include "fontformats/GFLimits.h"

#include FT_CID_H

#include <cstdlib>
#include <cstring>

// Builds a CID-keyed CFF Top DICT from a CID-keyed Type 1 font program. ReadProgram takes the
// whole font from the face's stream, splits it at StartData and fills a CIDProgram: top-level
// values, one CIDFontDict per Private dictionary with its subroutines already decrypted, and the
// raw binary data. FillCIDTopDict runs it first, since the later steps work from that result. The
// font dictionaries keep their order in the FDArray, because the FD indices of the CIDMap point
// into it. Charstrings are decrypted last, each with the lenIV of its own font dictionary.
struct GFCFFFromType1::CIDFontDict {
    int32_t paintType = 0;
    std::vector<double> matrix;
    PS_PrivateRec priv{};
    int32_t lenIV = 4;
    int64_t subrMapOffset = 0;
    int32_t sdBytes = 0;
    int64_t subrCount = 0;
    std::vector<GCharBuffer> subrs;
};

struct GFCFFFromType1::CIDProgram {
    // Counted from the start of data, as are the offsets stored in the maps.
    int64_t cidMapOffset = 0;
    // Widths in bytes of the two parts of a CIDMap entry. fdBytes may be 0, and then each CID uses
    // font dictionary 0.
    int32_t fdBytes = 0, gdBytes = 0;
    int64_t cidCount = 0;
    double cidFontVersion = 0;
    int32_t cidFontType = 0;
    std::vector<double> bbox;
    std::vector<double> xuid;
    std::vector<CIDFontDict> dicts;
    std::string data;  // the binary data
};

namespace {
using CIDFontDict = GFCFFFromType1::CIDFontDict;
using CIDProgram = GFCFFFromType1::CIDProgram;

// The numbers after a key in a piece of clear text: one number, or the
// numbers of an array or procedure that follows it.
std::vector<double> Numbers(const std::string& text, const char* key, size_t from = 0, size_t to = std::string::npos)
{
    std::vector<double> out;
    std::string k = std::string("/") + key;
    size_t at = text.find(k, from);
    // The limit applies to where the key starts; the values after it may run past it.
    while (at != std::string::npos && at < to) {
        // The key must end where the name ends.
        char next = at + k.size() < text.size() ? text[at + k.size()] : ' ';
        // A letter or digit here means a longer name that only begins with the key, so the search
        // goes on.
        if (!std::isalnum(static_cast<unsigned char>(next)))
            break;
        at = text.find(k, at + 1);
    }
    if (at == std::string::npos || at >= to)
        return out;
    size_t p = at + k.size();
    auto skip = [&] {
        while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p])))
            ++p;
    };
    skip();
    bool list = p < text.size() && (text[p] == '[' || text[p] == '{');
    if (list)
        ++p;
    // Reading stops at the first thing that is not a number, such as the closing bracket, or after
    // 256 numbers. "/FontBBox [0 -120 1000 880]" gives four numbers, "/CIDCount 8284 def" gives
    // one.
    for (int32_t i = 0; i < 256; ++i) {
        skip();
        if (p >= text.size())
            break;
        char* end = nullptr;
        double v = std::strtod(text.c_str() + p, &end);
        if (end == text.c_str() + p)
            break;
        out.push_back(v);
        p = size_t(end - text.c_str());
        if (!list)
            break;
    }
    return out;
}

// Gives the first number after the key, or def if the key is missing or no number follows it.
double Number(const std::string& text, const char* key, double def, size_t from = 0, size_t to = std::string::npos)
{
    std::vector<double> v = Numbers(text, key, from, to);
    return v.empty() ? def : v[0];
}

bool True(const std::string& text, const char* key, size_t from, size_t to)
{
    size_t at = text.find(std::string("/") + key, from);
    if (at == std::string::npos || at >= to)
        return false;
    size_t v = text.find_first_not_of(" \t\r\n", at + std::strlen(key) + 1);
    return v != std::string::npos && text.compare(v, 4, "true") == 0;
}

// Does no bounds check: the callers first hold the whole map against the data. n is at most 4, to
// fit the result, and 0 bytes give 0.
uint32_t BigEndian(const std::string& d, int64_t at, int32_t n)
{
    uint32_t v = 0;
    for (int32_t i = 0; i < n; ++i)
        v = (v << 8) | uint8_t(d[size_t(at + i)]);
    return v;
}

// Type 1 charstring decryption (key 4330), then the lenIV bytes dropped.
GCharBuffer Decrypt(const std::string& d, int64_t start, int64_t end, int32_t lenIV)
{
    GCharBuffer out;
    // A negative lenIV means the charstrings are not encrypted, so the bytes are taken as they
    // are.
    if (lenIV < 0) {
        out.Set(reinterpret_cast<const unsigned char*>(d.data()) + start, int32_t(end - start));
        return out;
    }
    uint16_t r = 4330;
    std::vector<unsigned char> plain;
    plain.reserve(size_t(end - start));
    for (int64_t i = start; i < end; ++i) {
        auto c = uint8_t(d[size_t(i)]);
        plain.push_back(uint8_t(c ^ (r >> 8)));
        // The key moves on with the encrypted byte, not the plain one. A first byte of 16 decrypts
        // to 0, as 4330 >> 8 is 16, and the next key is 48945.
        r = uint16_t((c + r) * 52845u + 22719u);
    }
    // Data no longer than lenIV leaves an empty buffer.
    if (int64_t(plain.size()) > lenIV)
        out.Set(plain.data() + lenIV, int32_t(plain.size()) - lenIV);
    return out;
}

// Extra values are dropped, as max is the size of FreeType's fixed array; fractions are cut off.
void FillShorts(const std::vector<double>& v, FT_Short* to, FT_Byte& count, size_t max)
{
    count = FT_Byte(std::min(v.size(), max));
    for (size_t i = 0; i < count; ++i)
        to[i] = FT_Short(v[i]);
}

bool ReadProgram(FT_Face face, CIDProgram& prog, GFReportCFF& report)
{
    std::string bytes;
    try {
        GFFreeTypeStreamAdapter s(face->stream, nullptr);
        GBuffer chunk;
        // The size is checked before each chunk, so the last one may go over the limit by less
        // than its own length.
        while (int64_t(bytes.size()) < GFLimits::kMaxFontBytes && s.Read(chunk, 65536) > 0)
            bytes.append(reinterpret_cast<const char*>(chunk.GetData()), size_t(chunk.GetLength()));
    } catch (const GException&) {
        report.AddError(700618);
        return false;
    }
    size_t start = bytes.find("StartData");
    if (start == std::string::npos || start > GFLimits::kMaxCIDHeaderBytes) {
        report.AddError(700618);
        return false;
    }
    std::string text = bytes.substr(0, start);
    // The last parenthesis before StartData opens the word that tells hexadecimal data from
    // binary.
    size_t open = text.rfind('(');
    bool hex = open != std::string::npos && text.compare(open, 5, "(Hex)") == 0;
    size_t dataStart = start + 9 + 1;  // "StartData" and one white-space character
    if (dataStart > bytes.size()) {
        report.AddError(700618);
        return false;
    }
    if (hex) {
        // Hexadecimal binary data up to its end: two digits a byte.
        int hi = -1;
        for (size_t i = dataStart; i < bytes.size(); ++i) {
            int c = std::isxdigit(static_cast<unsigned char>(bytes[i]))
                        ? std::stoi(std::string(1, bytes[i]), nullptr, 16)
                        : -1;
            // White space and other characters between the digits are skipped, and > ends the
            // data. The digits 4 and A give 4 * 16 + 10 = 74; a single digit left at the end is
            // dropped.
            if (c < 0) {
                if (bytes[i] == '>')
                    break;
                continue;
            }
            if (hi < 0)
                hi = c;
            else {
                prog.data.push_back(char(hi * 16 + c));
                hi = -1;
            }
        }
    } else {
        prog.data = bytes.substr(dataStart);
    }
    size_t fdArray = text.find("/FDArray");
    if (fdArray == std::string::npos) {
        report.AddError(700618);
        return false;
    }
    // Top-level keys are looked for only before the FDArray, so that a key of a font dictionary is
    // not taken for one of them.
    std::string top = text.substr(0, fdArray);
    // The default of -1 marks a missing value, which the range check below rejects.
    prog.cidMapOffset = int64_t(Number(top, "CIDMapOffset", -1));
    prog.fdBytes = int32_t(Number(top, "FDBytes", -1));
    prog.gdBytes = int32_t(Number(top, "GDBytes", -1));
    prog.cidCount = int64_t(Number(top, "CIDCount", -1));
    prog.cidFontVersion = Number(top, "CIDFontVersion", 0);
    prog.cidFontType = int32_t(Number(top, "CIDFontType", 0));
    prog.bbox = Numbers(top, "FontBBox");
    prog.xuid = Numbers(top, "XUID");
    if (prog.fdBytes < 0 || prog.fdBytes > 4 || prog.gdBytes < 1 || prog.gdBytes > 4 || prog.cidCount < 0 ||
        prog.cidCount > 65535 || prog.cidMapOffset < 0) {
        report.AddError(700618);
        return false;
    }
    // Each font dictionary holds one Private dictionary.
    std::vector<size_t> privates;
    // At most 256 dictionaries are taken, so an FD index fits the single byte it gets in the
    // FDSelect. The step of 8 is the length of "/Private".
    for (size_t at = text.find("/Private", fdArray); at != std::string::npos && privates.size() < 256;
         at = text.find("/Private", at + 8))
        privates.push_back(at);
    if (privates.empty()) {
        report.AddError(700618);
        return false;
    }
    size_t dictStart = fdArray;
    for (size_t i = 0; i < privates.size(); ++i) {
        size_t end = i + 1 < privates.size() ? privates[i + 1] : text.size();
        // If EndPrivateDict is missing, find gives npos and the minimum falls back to the next
        // Private or the end of the text.
        size_t privEnd = std::min(end, text.find("EndPrivateDict", privates[i]));
        CIDFontDict d;
        // PaintType and FontMatrix belong to the font dictionary around the Private one, so they
        // are searched between the previous Private dictionary and this one.
        d.paintType = int32_t(Number(text, "PaintType", 0, dictStart, privates[i]));
        d.matrix = Numbers(text, "FontMatrix", dictStart, privates[i]);
        size_t a = privates[i], b = privEnd;
        PS_PrivateRec& p = d.priv;
        FillShorts(Numbers(text, "BlueValues", a, b), p.blue_values, p.num_blue_values, 14);
        FillShorts(Numbers(text, "OtherBlues", a, b), p.other_blues, p.num_other_blues, 10);
        FillShorts(Numbers(text, "FamilyBlues", a, b), p.family_blues, p.num_family_blues, 14);
        FillShorts(Numbers(text, "FamilyOtherBlues", a, b), p.family_other_blues, p.num_family_other_blues, 10);
        // FreeType holds this value multiplied by 1000 and in 16.16 fixed point: 0.039625 becomes
        // about 39.625 * 65536.
        p.blue_scale = FT_Fixed(Number(text, "BlueScale", 0.039625, a, b) * 1000 * 65536);
        p.blue_shift = int32_t(Number(text, "BlueShift", 7, a, b));
        p.blue_fuzz = int32_t(Number(text, "BlueFuzz", 1, a, b));
        p.standard_width[0] = FT_UShort(Number(text, "StdHW", 0, a, b));
        p.standard_height[0] = FT_UShort(Number(text, "StdVW", 0, a, b));
        FillShorts(Numbers(text, "StemSnapH", a, b), p.snap_widths, p.num_snap_widths, 13);
        FillShorts(Numbers(text, "StemSnapV", a, b), p.snap_heights, p.num_snap_heights, 13);
        p.force_bold = True(text, "ForceBold", a, b);
        p.language_group = FT_Long(Number(text, "LanguageGroup", 0, a, b));
        p.expansion_factor = FT_Fixed(Number(text, "ExpansionFactor", 0.06, a, b) * 65536);
        d.lenIV = int32_t(Number(text, "lenIV", 4, a, b));
        // The three subroutine map keys are searched up to the next Private, so they are also
        // found after EndPrivateDict.
        d.subrMapOffset = int64_t(Number(text, "SubrMapOffset", 0, a, end));
        d.sdBytes = int32_t(Number(text, "SDBytes", 0, a, end));
        d.subrCount = int64_t(Number(text, "SubrCount", 0, a, end));
        if (d.sdBytes < 0 || d.sdBytes > 4 || d.subrCount < 0 || d.subrCount > 65535 || d.subrMapOffset < 0 ||
            d.lenIV > 255) {
            report.AddError(700618);
            return false;
        }
        if (d.subrCount > 0) {
            // The map has one offset more than there are subroutines, to mark the end of the last:
            // 3 subroutines at 2 bytes take 8 bytes.
            const int64_t mapEnd = d.subrMapOffset + (d.subrCount + 1) * d.sdBytes;
            if (d.sdBytes == 0 || mapEnd > int64_t(prog.data.size())) {
                report.AddError(700618);
                return false;
            }
            int64_t prev = -1;
            // Neighbouring offsets bound one subroutine, so the first only sets the start. Offsets
            // 100, 140, 140 give one of 40 bytes and an empty one, which keeps its place so that
            // later subroutine numbers stay right.
            for (int64_t j = 0; j <= d.subrCount; ++j) {
                int64_t off = BigEndian(prog.data, d.subrMapOffset + j * d.sdBytes, d.sdBytes);
                if (off < prev || off > int64_t(prog.data.size())) {
                    report.AddError(700618);
                    return false;
                }
                if (j > 0)
                    d.subrs.push_back(Decrypt(prog.data, prev, off, d.lenIV));
                prev = off;
            }
        }
        prog.dicts.push_back(std::move(d));
        // The next dictionary's own keys start after this Private dictionary.
        dictStart = privEnd;
    }
    return true;
}
}  // namespace

// Returns false at the first step that fails, and entries already added to top stay there.
bool GFCFFFromType1::FillCIDTopDict(GFCFFDict* top)
{
    FT_Face face = cidFace;
    CIDProgram prog;
    if (!ReadProgram(face, prog, report))
        return false;
    const char* registry = nullptr;
    const char* ordering = nullptr;
    FT_Int supplement = 0;
    FT_Get_CID_Registry_Ordering_Supplement(face, &registry, &ordering, &supplement);
    // This goes in before the other entries, because the Top DICT of a CID-keyed CFF font has to
    // begin with its registry, ordering and supplement.
    if (!AddNumbers(
            top, 0x0C1E,
            {double(GetSID(registry ? registry : "")), double(GetSID(ordering ? ordering : "")), double(supplement)}) ||
        !AddFontInfo(top))
        return false;
    const char* name = FT_Get_Postscript_Name(face);
    if (!AddString(top, 0x0C26, name) || (prog.cidFontVersion != 0 && !AddNumber(top, 0x0C1F, prog.cidFontVersion)) ||
        !AddInteger(top, 0x0C21, prog.cidFontType, 0))
        return false;
    // A box without exactly four numbers is left out and is not an error.
    if (prog.bbox.size() == 4 && !AddFontBBox(top, {prog.bbox[0], prog.bbox[1], prog.bbox[2], prog.bbox[3]}))
        return false;
    if (!prog.xuid.empty() && !AddNumbers(top, 14, prog.xuid))
        return false;
    if (!AddFDArray(top, prog) || !AddCIDCharStrings(top, prog))
        return false;
    // The embedding flags travel as a piece of PostScript text: 4 becomes "/FSType 4 def". The
    // value 0 is not written.
    FT_UShort fsType = FT_Get_FSType_Flags(face);
    if (fsType != 0 && !AddString(top, 0x0C15, ("/FSType " + std::to_string(fsType) + " def").c_str()))
        return false;
    return true;
}

bool GFCFFFromType1::AddFDArray(GFCFFDict* top, const CIDProgram& prog)
{
    auto* fdArray = new GFCFFDictIndex;
    // The index is attached before it is filled, so it already belongs to top when a later step
    // returns false.
    top->Append(0x0C24, GFCFFRef(fdArray), GFCFFDict::kOffset);
    for (const CIDFontDict& d : prog.dicts) {
        auto* fd = new GFCFFDict;
        fdArray->AppendDict(GFCFFRef(fd));
        if (!AddInteger(fd, 0x0C05, d.paintType, 0))
            return false;
        // A matrix is written only with all six numbers; otherwise the dictionary gets none.
        if (d.matrix.size() == 6 && !AddFontMatrix(fd, d.matrix))
            return false;
        if (!AddCIDPrivate(fd, d))
            return false;
    }
    return true;
}

bool GFCFFFromType1::AddCIDPrivate(GFCFFDict* fontDict, const CIDFontDict& d)
{
    auto* priv = new GFCFFDict;
    // The Private operator takes two operands, the size and the offset.
    fontDict->Append(18, GFCFFRef(priv), GFCFFDict::kSizeOffset);
    if (!FillPrivate(priv, d.priv))
        return false;
    // Has to follow FillPrivate, so that a subroutine entry made there is replaced and not added
    // after this one.
    AddCIDSubrs(priv, d);
    return true;
}

void GFCFFFromType1::AddCIDSubrs(GFCFFDict* priv, const CIDFontDict& d)
{
    // The subroutines were read with their lenIV bytes dropped; a font
    // dictionary with a single subroutine gets none.
    int32_t at = priv->Find(19);
    if (at >= 0)
        priv->RemoveAt(at);
    // Local subroutines are found by an offset from the start of their Private DICT, not from the
    // start of the file.
    if (d.subrs.size() > 1)
        priv->Append(19, GFCFFRef(new GFCFFIndex(d.subrs)), GFCFFDict::kLocalOffset);
}

bool GFCFFFromType1::AddCIDCharStrings(GFCFFDict* top, const CIDProgram& prog)
{
    // The CIDMap: an FD index and an offset per CID, one entry more for the end.
    int32_t entry = prog.fdBytes + prog.gdBytes;
    // With 1 FD byte and 3 offset bytes an entry takes 4 bytes, so 10 CIDs need 44. This check
    // covers the reads in the loop, including the entry after the last CID.
    if (prog.cidMapOffset + (prog.cidCount + 1) * entry > int64_t(prog.data.size())) {
        report.AddError(700618);
        return false;
    }
    std::vector<int32_t> cids;
    std::vector<GCharBuffer> charstrings;
    GCharBuffer fdSelect;
    // FDSelect format 0: after this byte comes one FD index for each glyph, in glyph order.
    fdSelect.AppendByte(0);
    for (int64_t cid = 0; cid < prog.cidCount; ++cid) {
        int64_t at = prog.cidMapOffset + cid * entry;
        uint32_t fd = prog.fdBytes ? BigEndian(prog.data, at, prog.fdBytes) : 0;
        int64_t start = BigEndian(prog.data, at + prog.fdBytes, prog.gdBytes);
        // A charstring ends where the next entry's starts, so this reads the offset of the
        // following entry, past its FD index.
        int64_t end = BigEndian(prog.data, at + entry + prog.fdBytes, prog.gdBytes);
        // A CID that names no existing font dictionary gets no glyph, and its offsets are not
        // checked.
        if (fd >= prog.dicts.size())
            continue;
        // Offsets must rise and stay inside the data.
        if (end < start || end > int64_t(prog.data.size())) {
            report.AddError(700618);
            return false;
        }
        // The CID, its charstring and its FDSelect byte are added in the same pass, so the three
        // lists stay in step when a CID is skipped.
        cids.push_back(int32_t(cid));
        if (end == start) {
            // An empty interval still gets a glyph, made of a lone endchar (14) and assigned to
            // font dictionary 0.
            fd = 0;
            GCharBuffer endchar;
            endchar.AppendByte(14);
            charstrings.push_back(endchar);
        } else {
            charstrings.push_back(Decrypt(prog.data, start, end, prog.dicts[fd].lenIV));
        }
        fdSelect.AppendByte(uint8_t(fd));
    }
    if (cids.empty()) {
        report.AddError(700618);
        return false;
    }
    GCharBuffer charset;
    GFCFFWriteCharset(cids, charset);
    GHolder<GCharBuffer> cs(new GCharBuffer(charset), true);
    // A result of one byte is stored in the DICT as an operand; a longer one is a table reached by
    // an offset.
    top->Append(15, GFCFFRef(new GFCFFData(cs)), charset.GetLength() == 1 ? GFCFFDict::kInline : GFCFFDict::kOffset);
    top->Append(17, GFCFFRef(new GFCFFIndex(charstrings)), GFCFFDict::kOffset);
    GHolder<GCharBuffer> sel(new GCharBuffer(fdSelect), true);
    top->Append(0x0C25, GFCFFRef(new GFCFFData(sel)), GFCFFDict::kOffset);
    return true;
}
