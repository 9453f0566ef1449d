// The TrueType, OpenType-CFF, Type 1, collection and multiple master objects.
#include "fontformats/GFFontKinds.h"

#include "fontformats/GFBuiltinEncodings.h"
#include "fontformats/GFCFFFromType1.h"
#include "fontformats/GFEmbedding.h"
#include "fontformats/GFGsub.h"
#include "fontformats/GFLimits.h"
#include "fontformats/GFStreamFilters.h"
#include "fontformats/GFVendors.h"

#include FT_MULTIPLE_MASTERS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include FT_TYPE1_TABLES_H

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <vector>

// ---------------------------------------------------------------------------
// TrueType

GFFontTrueTypeImp::GFFontTrueTypeImp(FT_Face face) : GFFontImp(face) {}
GFFontTrueTypeImp::~GFFontTrueTypeImp() = default;

// The base call must come first: it empties the array before adding the PostScript name, so names
// collected earlier would be lost.
void GFFontTrueTypeImp::GetNames(GStringArray& out)
{
    GFFontImp::GetNames(out);
    GFSfntCollectNames(face_, out);
}

// The helper's return value says whether the font's tables gave an answer, and the answer itself
// lands in a. An angle of 0 read from the tables is therefore final, and the base class is asked
// only when the helper returns false.
double GFFontTrueTypeImp::GetItalicAngle()
{
    double a = 0;
    return GFSfntGetItalicAngle(face_, a) ? a : GFFontImp::GetItalicAngle();
}

// A false found in the tables counts as an answer and does not fall through to the base class.
// IsScript and IsSerif follow the same rule.
bool GFFontTrueTypeImp::IsSmallCap()
{
    bool a = false;
    return GFSfntIsSmallCaps(face_, a) ? a : GFFontImp::IsSmallCap();
}

bool GFFontTrueTypeImp::IsScript()
{
    bool a = false;
    return GFSfntIsScript(face_, a) ? a : GFFontImp::IsScript();
}

bool GFFontTrueTypeImp::IsSerif()
{
    bool a = false;
    return GFSfntIsSerif(face_, a) ? a : GFFontImp::IsSerif();
}

// Returns 0 without an Apple Roman or MS Symbol charmap, 1 when such a map stands beside a Unicode
// one, and 2 when it stands without one. A font with only a (3,0) map gives 2; one with (1,0) and
// (3,1) gives 1.
int32_t GFFontTrueTypeImp::GetSymbolicKind()
{
    bool symbol = false, unicode = false;
    for (int i = 0; i < face_->num_charmaps; ++i) {
        FT_Encoding e = face_->charmaps[i]->encoding;
        symbol = symbol || e == FT_ENCODING_APPLE_ROMAN || e == FT_ENCODING_MS_SYMBOL;
        unicode = unicode || e == FT_ENCODING_UNICODE;
    }
    if (!symbol)
        return 0;
    return unicode ? 1 : 2;
}

bool GFFontTrueTypeImp::GetVendor(GString& out) { return GFGetVendorName(face_, out) || GFFontImp::GetVendor(out); }

bool GFFontTrueTypeImp::GetManufacturer(GString& out)
{
    return GFSfntGetManufacturer(face_, out) || GFFontImp::GetManufacturer(out);
}

bool GFFontTrueTypeImp::GetDesigner(GString& out)
{
    return GFSfntGetDesigner(face_, out) || GFFontImp::GetDesigner(out);
}

bool GFFontTrueTypeImp::GetNotice(GString& out) { return GFSfntGetNotice(face_, out) || GFFontImp::GetNotice(out); }

// Compares the raw platform and encoding ids of the charmaps FreeType lists, not FreeType's own
// encoding tag.
bool GFFontTrueTypeImp::HasCharMap(int32_t platform, int32_t encoding) const
{
    for (int i = 0; i < face_->num_charmaps; ++i)
        if (face_->charmaps[i]->platform_id == platform && face_->charmaps[i]->encoding_id == encoding)
            return true;
    return false;
}

// Counts the encoding records the cmap header declares, which can be more than face_->num_charmaps
// because FreeType lists only subtables it can use. An unreadable or short table, or a version
// other than 0, gives 0.
int32_t GFFontTrueTypeImp::GetCMapEncodingCount() const
{
    // A null buffer with length 0 makes FreeType report the table's size, so the four-byte read
    // below is known to stay inside the table.
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face_, TTAG_cmap, 0, nullptr, &length) != 0 || length < 4)
        return 0;
    FT_Byte head[4];
    FT_ULong n = 4;
    if (FT_Load_Sfnt_Table(face_, TTAG_cmap, 0, head, &n) != 0)
        return 0;
    if (head[0] != 0 || head[1] != 0)
        return 0;
    // Big-endian count: header bytes 00 00 00 03 give 3.
    return (head[2] << 8) | head[3];
}

namespace {
// The first charmap with this pair of ids wins when several carry it; null when there is none.
FT_CharMap FindMap(FT_Face face, int platform, int encoding)
{
    for (int i = 0; i < face->num_charmaps; ++i)
        if (face->charmaps[i]->platform_id == platform && face->charmaps[i]->encoding_id == encoding)
            return face->charmaps[i];
    return nullptr;
}

// A Mac Roman code as Unicode: the value "MacRomanEncodingTT" gives it (202 a plain space),
// else Apple's complete Mac OS Roman table (the mathematical symbols, the logo); never the
// code itself. 0 (no character) above 255.
uint32_t MacToUnicode(uint32_t code)
{
    // AddMap leaves out a nonzero code that converts to 0, so such a code never reaches the
    // Unicode table.
    if (code > 255)
        return 0;
    GSimpleEncoding* e = GFGetMacRomanTTEncoding();
    const uint16_t u = e ? e->GetUnicodeValue(int(code)) : 0;
    return u ? u : GMacOSRomanToUnicode(code);
}
}  // namespace

namespace {
using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

// Whether the Mac Roman subtable holds symbols rather than Mac Roman text: many
// glyphs that it and the Unicode subtables share get different characters from
// them. walk(map) gives a map's (code, glyph) pairs, or null.
template <class Walk>
bool MacCMapSymbolic(FT_Face face, FT_CharMap mac, int32_t n, Walk&& walk)
{
    // One slot per glyph, holding the character of the first Mac code that reaches it, or kNone.
    // Glyph numbers are checked against n before they index the vector, since a damaged map may
    // name glyphs the font lacks.
    std::vector<uint32_t> macCode(size_t(std::max(n, 0)), GFCodeGlyphTable::kNone);
    if (const Pairs* pairs = walk(mac))
        for (const auto& [c, g] : *pairs)
            if (int32_t(g) < n && macCode[g] == GFCodeGlyphTable::kNone)
                macCode[g] = MacToUnicode(c);
    bool msSymbol = false, anyCollected = false;
    std::vector<uint8_t> collected(macCode.size(), 0);
    // Each Unicode map marks the glyphs it reaches and strikes out the Mac character when both
    // agree. If Mac code 0x41 and U+0041 both lead to glyph 36, macCode[36] becomes kNone and
    // glyph 36 no longer counts. Agreement with a single Unicode map is enough.
    for (int i = 0; i < face->num_charmaps; ++i) {
        FT_CharMap m = face->charmaps[i];
        msSymbol = msSymbol || m->encoding == FT_ENCODING_MS_SYMBOL;
        const Pairs* pairs = m->encoding == FT_ENCODING_UNICODE ? walk(m) : nullptr;
        if (!pairs)
            continue;
        for (const auto& [c, g] : *pairs) {
            if (int32_t(g) >= n)
                continue;
            collected[g] = 1;
            anyCollected = true;
            // Both tables give the glyph the same character: no evidence.
            if (macCode[g] == c)
                macCode[g] = GFCodeGlyphTable::kNone;
        }
    }
    // With no usable pair from a Unicode map there is nothing to compare, so the presence of an MS
    // Symbol map decides.
    if (!anyCollected)
        return msSymbol;
    // Counts glyphs reached from both sides whose characters never agreed. Up to 25 such
    // differences are tolerated as ordinary variation; the 26th makes the map symbolic.
    int32_t shared = 0;
    for (size_t g = 0; g < macCode.size(); ++g)
        shared += macCode[g] != GFCodeGlyphTable::kNone && collected[g] ? 1 : 0;
    return shared > 25;
}
}  // namespace

// Walking through WalkMap keeps the pairs cached, so the AddMap calls that follow in
// BuildUnicodeTables do not read the same maps again.
bool GFFontTrueTypeImp::IsMacCMapSymbolic(FT_CharMap mac)
{
    return MacCMapSymbolic(face_, mac, GetGlyphCount(), [this](FT_CharMap m) { return WalkMap(m); });
}

// The same test for a bare face without a font object. It keeps its own cache of pairs and puts
// the face's selected charmap back before returning. A face without a (1,0) map is not symbolic.
bool GFIsMacCMapSymbolic(FT_Face face)
{
    FT_CharMap mac = nullptr;
    for (int i = 0; i < face->num_charmaps && !mac; ++i)
        if (face->charmaps[i]->platform_id == 1 && face->charmaps[i]->encoding_id == 0)
            mac = face->charmaps[i];
    if (!mac)
        return false;
    FT_CharMap selected = face->charmap;
    std::vector<std::unique_ptr<Pairs>> walked(size_t(face->num_charmaps));
    // Walking a map requires selecting it, which changes the face's state. The pairs are held by
    // walked, so the returned pointers stay valid until this function ends; a map that cannot be
    // selected gives null.
    auto walk = [&](FT_CharMap m) -> const Pairs* {
        int i = FT_Get_Charmap_Index(m);
        if (i < 0 || i >= face->num_charmaps)
            return nullptr;
        if (!walked[size_t(i)] && FT_Set_Charmap(face, m) == 0) {
            auto pairs = std::make_unique<Pairs>();
            FT_UInt g = 0;
            for (FT_ULong c = FT_Get_First_Char(face, &g); g != 0; c = FT_Get_Next_Char(face, c, &g))
                pairs->emplace_back(uint32_t(c), uint32_t(g));
            walked[size_t(i)] = std::move(pairs);
        }
        return walked[size_t(i)].get();
    };
    bool answer = MacCMapSymbolic(face, mac, int32_t(face->num_glyphs), walk);
    // FT_Set_Charmap refuses a null map, so a face that had none selected gets the field cleared
    // directly.
    if (selected)
        FT_Set_Charmap(face, selected);
    else
        face->charmap = nullptr;
    return answer;
}

// Fills the tables in order of precedence, because EndMap lets a code keep the glyph an earlier
// map gave it: the (3,1) map, then the Mac map, then glyph names, then the remaining Unicode maps.
// Substitutes come last since they copy codes found by then.
void GFFontTrueTypeImp::BuildUnicodeTables()
{
    int32_t count = GetGlyphCount();
    unicode_.Reset(count);
    symbol_.Reset(count);
    if (FT_CharMap ms = FindMap(face_, 3, 1))
        AddMap(ms, unicode_);
    if (FT_CharMap mac = FindMap(face_, 1, 0)) {
        // A symbolic Mac map goes to symbol_ with its raw codes, so they are not mistaken for
        // characters. Otherwise its codes are converted to Unicode and only add to what the (3,1)
        // map supplied.
        if (IsMacCMapSymbolic(mac))
            AddMap(mac, symbol_);
        else
            AddMap(mac, unicode_, MacToUnicode);
    }
    if (GUnicodeEncoding* ue = GUnicodeEncoding::GetInstance()) {
        unicode_.BeginMap();
        GBuffer name;
        GSmallByteString u;
        // Glyphs that still lack a code are tried by name, from the highest index down so that
        // glyph 0 comes last. If glyphs 70, 12 and 0 all yield one code, EndMap replaces 70 with
        // 12 and then ignores 0, leaving 12.
        for (int32_t i = count - 1; i >= 0; --i) {
            if (unicode_.HasCode(i))
                continue;
            if (!GFFontImp::FindGlyphName(i, 0, name) || name.IsEmpty())
                continue;
            ue->GlyphNameToCode(name, u);
            // Only two-byte and four-byte codes stand for a single character here; a name that
            // yields another length adds nothing.
            if (u.GetLength() == 2 || u.GetLength() == 4)
                unicode_.Enter(u.ToUInt(), i);
        }
        unicode_.EndMap();
    }
    // Seeded with the pairs the loop must pass over. Each pair read is added as well, so a second
    // map with the same ids is skipped.
    std::vector<std::pair<int, int>> read{{3, 1}, {3, 0}, {1, 0}};
    for (int i = 0; i < face_->num_charmaps; ++i) {
        FT_CharMap m = face_->charmaps[i];
        std::pair<int, int> pair{m->platform_id, m->encoding_id};
        if (m->encoding != FT_ENCODING_UNICODE || std::find(read.begin(), read.end(), pair) != read.end())
            continue;
        // A map FreeType cannot select is not walked and leaves its pair to the next one.
        if (!WalkMap(m))
            continue;
        read.push_back(pair);
        AddMap(m, unicode_);
    }
    // The cached pairs may go only after the last AddMap. The list of maps already added is keyed
    // by their addresses and is cleared with them, so a reused address cannot pass for an old map.
    EndWalks();
    // Vertical forms answer the code of their horizontal glyph.
    PropagateToSubstitutes(1);
}

// Only the glyph-to-code direction is extended, and only for targets without a code. If glyph 10
// has U+3001 and its vertical form is 900, FindCode(900) then gives U+3001 while FindGlyph(U+3001)
// still gives 10.
void GFFontTrueTypeImp::PropagateToSubstitutes(int32_t kind)
{
    for (const auto& [source, target] : GetSubstitutionMap(kind)) {
        uint32_t c = 0;
        if (unicode_.FindCode(source, c))
            unicode_.SetCodeIfAbsent(target, c);
        if (symbol_.FindCode(source, c))
            symbol_.SetCodeIfAbsent(target, c);
    }
}

// Variant 1 looks in the symbol table first and falls back to Unicode, variant 2 does the reverse,
// and other variants use Unicode alone. A code that is not two or four bytes long gives -1.
int32_t GFFontTrueTypeImp::FindGlyphIndexByUnicode(const GSmallByteString& ch, int32_t variant)
{
    if (ch.GetLength() != 2 && ch.GetLength() != 4)
        return -1;
    EnsureTables();
    uint32_t c = ch.ToUInt();
    if (variant == 1) {
        int32_t g = symbol_.FindGlyph(c);
        return g >= 0 ? g : unicode_.FindGlyph(c);
    }
    if (variant == 2) {
        int32_t g = unicode_.FindGlyph(c);
        return g >= 0 ? g : symbol_.FindGlyph(c);
    }
    return unicode_.FindGlyph(c);
}

// Mirrors the variant order of FindGlyphIndexByUnicode, so both directions prefer the same table.
// When no table knows the glyph, out is left as it was.
bool GFFontTrueTypeImp::FindUnicode(int32_t index, int32_t variant, GSmallByteString& out)
{
    EnsureTables();
    uint32_t c = 0;
    bool found = false;
    if (variant == 1)
        found = symbol_.FindCode(index, c) || unicode_.FindCode(index, c);
    else if (variant == 2)
        found = unicode_.FindCode(index, c) || symbol_.FindCode(index, c);
    else
        found = unicode_.FindCode(index, c);
    if (found)
        MakeUnicodeChar(c, out);
    return found;
}

// Reverses the base class's order: the name derived from the glyph's character wins, and the name
// stored in the font is used only when that yields nothing.
bool GFFontTrueTypeImp::GetGlyphName(int32_t index, int32_t variant, GBuffer& out)
{
    GSmallByteString u;
    if (FindUnicode(index, variant, u)) {
        if (GUnicodeEncoding* ue = GUnicodeEncoding::GetInstance())
            ue->CodeToGlyphName(u, out);
        if (!out.IsEmpty())
            return true;
    }
    return GFFontImp::FindGlyphName(index, variant, out);
}

// Goes through Unicode before the font's own names, matching GetGlyphName. A name whose character
// is not in the tables still gets a lookup among the stored names.
int32_t GFFontTrueTypeImp::GetGlyphIndexByName(const GBuffer& name, int32_t variant)
{
    GSmallByteString u;
    GEncoding::GlyphNameToUnicode(name, u);
    if (!u.IsEmpty()) {
        int32_t g = FindGlyphIndexByUnicode(u, variant);
        if (g >= 0)
            return g;
    }
    return FindGlyphIndexByGlyphName(name, variant);
}

// FillBuiltInEncoding walks whichever charmap is selected, so it runs only after a successful
// selection. The (3,0) map is preferred; as only the low byte picks the slot, code 0xF041 fills
// entry 0x41. The chosen map stays selected afterwards.
bool GFFontTrueTypeImp::GetBuiltInEncoding(GFGlyphIndexArray& out)
{
    FT_CharMap ms = FindMap(face_, 3, 0);
    FT_CharMap mac = FindMap(face_, 1, 0);
    if (ms && FT_Set_Charmap(face_, ms) == 0)
        return FillBuiltInEncoding(out);
    if (mac && FT_Set_Charmap(face_, mac) == 0)
        return FillBuiltInEncoding(out);
    return false;
}

// State 1 means not counted yet, 2 good and 0 not good, so the walk over all glyphs is not
// repeated once it has an answer.
bool GFFontTrueTypeImp::HasGoodGlyphNames()
{
    if (glyphNamesState_ == 1) {
        int32_t n = GetGlyphCount(), named = 0;
        for (int32_t i = 0; i < n; ++i) {
            GBuffer name;
            if (GetGlyphName(i, 2, name))
                ++named;
        }
        // At least three quarters of the glyphs must have a name: of 100 glyphs, 75 pass (300 >=
        // 300) and 74 do not (296). A font without glyphs passes.
        glyphNamesState_ = n == 0 || named * 4 >= n * 3 ? 2 : 0;
    }
    return glyphNamesState_ == 2;
}

// Each kind is read once and kept, even when the result is empty. Only kind 1, the vertical forms,
// reads anything from the font; other kinds get an empty map. The returned reference points into
// the cache.
const std::unordered_map<int32_t, int32_t>& GFFontTrueTypeImp::GetSubstitutionMap(int32_t kind)
{
    auto it = substitutions_.find(kind);
    if (it == substitutions_.end()) {
        auto map = std::make_shared<std::unordered_map<int32_t, int32_t>>();
        if (kind == 1)
            GFReadVerticalSubstitutions(face_, *map);
        it = substitutions_.emplace(kind, map).first;
    }
    return *it->second;
}

bool GFFontTrueTypeImp::HasSubstitutions(int32_t kind) { return !GetSubstitutionMap(kind).empty(); }

// A glyph without a substitute comes back unchanged, so callers need not test for one first.
int32_t GFFontTrueTypeImp::Substitute(int32_t glyph, int32_t kind)
{
    const auto& m = GetSubstitutionMap(kind);
    auto it = m.find(glyph);
    return it == m.end() ? glyph : it->second;
}

// The new stream is made before the old one is deleted, so an exception leaves out as it was. The
// caller must pass null or a stream it owns.
void GFFontTrueTypeImp::GetFontStream(GInStream*& out, GFKindTag& tag)
{
    GInStream* s = GFMakeTrueTypeStripper(this);
    delete out;
    out = s;
    tag = &kGFKindFontTrueType;
}

// ---------------------------------------------------------------------------
// OpenType-CFF: the sfnt answers of the TrueType object.

void GFFontOTFCFFImp::GetNames(GStringArray& out)
{
    // Calls GFFontImp directly rather than GFFontCFFImp, whereas the other methods of this class
    // fall back to GFFontCFFImp.
    GFFontImp::GetNames(out);
    GFSfntCollectNames(face_, out);
}

double GFFontOTFCFFImp::GetItalicAngle()
{
    double a = 0;
    return GFSfntGetItalicAngle(face_, a) ? a : GFFontCFFImp::GetItalicAngle();
}

bool GFFontOTFCFFImp::IsSmallCap()
{
    bool a = false;
    return GFSfntIsSmallCaps(face_, a) ? a : GFFontCFFImp::IsSmallCap();
}

bool GFFontOTFCFFImp::IsScript()
{
    bool a = false;
    return GFSfntIsScript(face_, a) ? a : GFFontCFFImp::IsScript();
}

bool GFFontOTFCFFImp::IsSerif()
{
    bool a = false;
    return GFSfntIsSerif(face_, a) ? a : GFFontCFFImp::IsSerif();
}

bool GFFontOTFCFFImp::GetVendor(GString& out) { return GFGetVendorName(face_, out) || GFFontCFFImp::GetVendor(out); }

bool GFFontOTFCFFImp::GetManufacturer(GString& out)
{
    return GFSfntGetManufacturer(face_, out) || GFFontCFFImp::GetManufacturer(out);
}

bool GFFontOTFCFFImp::GetDesigner(GString& out)
{
    return GFSfntGetDesigner(face_, out) || GFFontCFFImp::GetDesigner(out);
}

bool GFFontOTFCFFImp::GetNotice(GString& out) { return GFSfntGetNotice(face_, out) || GFFontCFFImp::GetNotice(out); }

// Replaces the caller's stream with one limited to the CFF table, again creating the new one
// before deleting the old.
void GFFontOTFCFFImp::OpenCFFTable(GInStream*& out)
{
    GInStream* s = GFMakeOTFTableStripper(this, TTAG_CFF);
    delete out;
    out = s;
}

// ---------------------------------------------------------------------------
// Type 1

double GFFontType1Imp::GetItalicAngle()
{
    // FreeType holds this angle as an integer, so fractions of a degree are not available here.
    PS_FontInfoRec info;
    if (FT_Get_PS_Font_Info(face_, &info) != 0)
        return GFFontImp::GetItalicAngle();
    return double(info.italic_angle);
}

// Takes the stem widths and bold flag of a CID-keyed font from the font's own text, reading only
// the first Private dictionary after /FDArray. The result is kept for GetStemH, GetStemV and
// IsForceBold.
const GFFontType1Imp::CIDPrivate& GFFontType1Imp::GetCIDPrivate()
{
    if (cidPrivate_.read)
        return cidPrivate_;
    // Set before parsing, so a font that fails to read or parse is not tried again on each call;
    // the fields then keep their initial values.
    cidPrivate_.read = true;
    // The font dictionaries lie in the clear text before the binary data.
    std::string text;
    try {
        GFFreeTypeStreamAdapter s(face_->stream, this);
        GBuffer chunk;
        // Searching the whole text after each chunk also finds a marker split between two chunks.
        // The size limit stops a font without the marker from being read to its end, though the
        // last chunk may overshoot it.
        while (text.size() < GFLimits::kMaxCIDHeaderBytes && s.Read(chunk, 65536) > 0) {
            text.append(reinterpret_cast<const char*>(chunk.GetData()), size_t(chunk.GetLength()));
            if (text.find("%%BeginData") != std::string::npos)
                break;
        }
    } catch (const GException&) {
        return cidPrivate_;
    }
    // A failed find gives npos, the largest size_t, so the minimum becomes the end of the text.
    // The stop computation below relies on the same property.
    size_t end = std::min(text.find("%%BeginData"), text.size());
    size_t fd = text.find("/FDArray");
    if (fd == std::string::npos || fd > end)
        return cidPrivate_;
    // Skips the eight characters of "/FDArray" and reads the count: "/FDArray 5 array" gives 5. A
    // count of 0 means there are no dictionaries, and the stem methods then use the base class.
    cidPrivate_.haveDicts = std::atoi(text.c_str() + fd + 8) > 0;
    size_t priv = text.find("/Private", fd);
    if (!cidPrivate_.haveDicts || priv == std::string::npos || priv > end)
        return cidPrivate_;
    // Ends at the nearest of the font dictionary's end, the next /Private or the end of the clear
    // text, so values of a later dictionary are not picked up.
    size_t stop = std::min({text.find("EndFontDict", priv), text.find("/Private", priv + 8), end});
    std::string dict = text.substr(priv, stop - priv);
    // Reads the first number after a key, stepping over blanks and an opening bracket, so "/StdVW
    // [85] def" gives 85. A missing key leaves the field untouched.
    auto number = [&dict](const char* key, double& out) {
        size_t at = dict.find(key);
        if (at == std::string::npos)
            return;
        at += std::strlen(key);
        while (at < dict.size() && (dict[at] == ' ' || dict[at] == '[' || dict[at] == '\t'))
            ++at;
        out = std::atof(dict.c_str() + at);
    };
    number("/StdHW", cidPrivate_.stdHW);
    number("/StdVW", cidPrivate_.stdVW);
    size_t bold = dict.find("/ForceBold");
    // If the key is missing, npos is passed on and the flag becomes false. Otherwise the search
    // starts past the ten characters of "/ForceBold".
    size_t value = bold == std::string::npos ? bold : dict.find_first_not_of(" ", bold + 10);
    cidPrivate_.forceBold = value != std::string::npos && dict.compare(value, 4, "true") == 0;
    return cidPrivate_;
}

// CID-keyed fonts take the value parsed from the text; others ask FreeType. Both are multiplied by
// scale_ to reach units of 1000 per em, so 60 in a 2000-unit font becomes 30.
double GFFontType1Imp::GetStemH()
{
    if (IsCIDKeyed()) {
        const CIDPrivate& c = GetCIDPrivate();
        return c.haveDicts ? c.stdHW * scale_ : GFFontImp::GetStemH();
    }
    PS_PrivateRec priv;
    if (FT_Get_PS_Font_Private(face_, &priv) != 0)
        return GFFontImp::GetStemH();
    return double(priv.standard_width[0]) * scale_;
}

double GFFontType1Imp::GetStemV()
{
    if (IsCIDKeyed()) {
        const CIDPrivate& c = GetCIDPrivate();
        return c.haveDicts ? c.stdVW * scale_ : GFFontImp::GetStemV();
    }
    PS_PrivateRec priv;
    if (FT_Get_PS_Font_Private(face_, &priv) != 0)
        return 0.0;
    // Despite its name, standard_height is where FreeType stores StdVW, the vertical stem width;
    // StdHW is in standard_width, which GetStemH reads.
    return double(priv.standard_height[0]) * scale_;
}

bool GFFontType1Imp::IsForceBold()
{
    if (IsCIDKeyed())
        return GetCIDPrivate().forceBold;
    PS_PrivateRec priv;
    if (FT_Get_PS_Font_Private(face_, &priv) != 0)
        return false;
    return priv.force_bold != 0;
}

// When the font itself carries no flags, its PostScript name is looked up among the restricted
// families. Without a match the method returns false, which GetEmbeddingPermission takes as
// permission granted.
bool GFFontType1Imp::GetEmbeddingFlags(int32_t& out)
{
    if (GFFontImp::GetEmbeddingFlags(out))
        return true;
    GString ps;
    GetPostScriptName(ps);
    if (GFRestrictedFamilies* r = GFGetRestrictedFamilies())
        if (!ps.IsEmpty() && r->Contains(ps.GetBuffer())) {
            out = 4;
            return true;
        }
    out = 0;
    return false;
}

// Only whether FreeType can describe the axes matters; the description it allocates must still be
// released through the library that made it.
bool GFFontType1Imp::IsMultipleMaster() const
{
    FT_MM_Var* var = nullptr;
    if (FT_Get_MM_Var(face_, &var) != 0)
        return false;
    FT_Done_MM_Var(face_->glyph->library, var);
    return true;
}

// The four arrays run parallel, one entry per axis. They are emptied only once the axes have been
// read, so a false return leaves the caller's arrays alone.
bool GFFontType1Imp::GetDesignAxes(GStringArray& names, GFGlyphIndexArray& minima, GFGlyphIndexArray& maxima,
                                   GFGlyphIndexArray& values) const
{
    FT_MM_Var* var = nullptr;
    if (FT_Get_MM_Var(face_, &var) != 0)
        return false;
    names.DestroyAll();
    minima.DestroyAll();
    maxima.DestroyAll();
    values.DestroyAll();
    for (FT_UInt i = 0; i < var->num_axis; ++i) {
        std::string n = var->axis[i].name ? var->axis[i].name : "";
        names.Append(GString(n.c_str()));
        // Axis limits are 16.16 fixed point, and the shift keeps the whole part: 65536000 becomes
        // 1000.
        minima.Append(int32_t(var->axis[i].minimum >> 16));
        maxima.Append(int32_t(var->axis[i].maximum >> 16));
        // An axis without an entry in designMap_ reports 0, which need not lie within its limits.
        auto it = designMap_.find(n);
        values.Append(it == designMap_.end() ? 0 : it->second);
    }
    FT_Done_MM_Var(face_->glyph->library, var);
    return true;
}

bool GFFontType1Imp::IsCIDKeyed() const { return std::strcmp(GFDriverName(face_), "t1cid") == 0; }

void GFFontType1Imp::GetFontStream(GInStream*& out, GFKindTag& tag)
{
    FT_Multi_Master mm;
    // The FT_Get_Multi_Master call serves purely as a test; mm itself is not used.
    if (FT_Get_Multi_Master(face_, &mm) == 0 || IsCIDKeyed()) {
        // CID-keyed and multiple master fonts are handed out converted to CFF.
        GFReportException report;
        GFCFFFromType1 converter(face_);
        std::unique_ptr<GFCFFFontSet> set = converter.Convert(&report, true, false);
        auto bytes = std::make_unique<GBuffer>();
        // Throwing before the delete leaves the caller's stream intact when conversion fails.
        if (!set || !GFCFFToCFF::WriteBytes(*set, *bytes, report))
            GFException::Throw(kGFErrNotFont);
        delete out;
        out = new GMemoryInStream(bytes.release());
        tag = &kGFKindFontCFF;
        return;
    }
    // Must start as null because the base method deletes whatever stream it is handed. The tag it
    // returns is dropped in favour of the Type 1 tag.
    GInStream* raw = nullptr;
    GFKindTag t = nullptr;
    GFFontImp::GetFontStream(raw, t);
    GInStream* s = GFMakeType1Stripper(raw);
    delete out;
    out = s;
    tag = &kGFKindFontType1;
}

// ---------------------------------------------------------------------------
// Collections and multiple master fonts

GFFontCollectionImp::GFFontCollectionImp(const GPathName& path, FT_Face face) : path_(path) { Adopt(face); }

GFFontCollectionImp::GFFontCollectionImp(const GInStream& stream, FT_Face face) : stream_(stream.Clone())
{
    // The destructor does not run when a constructor throws, so the cloned stream has to be
    // deleted here.
    try {
        Adopt(face);
    } catch (...) {
        delete stream_;
        throw;
    }
}

// Sizes the member list from the face count, clamped to between 1 and the limit, and places the
// open face in its own slot. The other slots stay empty until GetFont asks for them.
void GFFontCollectionImp::Adopt(FT_Face face)
{
    FT_Long n = face->num_faces;
    if (n < 1 || n > FT_Long(GFLimits::kMaxCollectionFaces))
        n = n < 1 ? 1 : FT_Long(GFLimits::kMaxCollectionFaces);
    // The low 16 bits hold the face's position in the file and the higher ones a named instance,
    // so 0x00020001 gives 1. A position beyond the clamped count falls back to slot 0.
    FT_Long index = face->face_index & 0xFFFF;
    members_.resize(size_t(n));
    GFFontImp* f = GFParsedStreamFactory::GetInstance()->CreateFontImp(face);
    if (!path_.IsEmpty())
        f->SetPathName(path_);
    members_[size_t(index < n ? index : 0)].SetImp(f);
}

GFFontCollectionImp::~GFFontCollectionImp()
{
    // Members may have been opened from stream_, so they are released while it still exists.
    members_.clear();
    delete stream_;
}

// Opens a member on first request, from the stream if there is one and otherwise from the path,
// then keeps it. The pointer belongs to the collection and must not outlive it.
GFFontImp* GFFontCollectionImp::GetFont(int32_t index)
{
    if (index < 0 || index >= GetCount())
        GFException::Throw(kGFErrFontNotFound);
    GFParsedStream& m = members_[size_t(index)];
    if (m.IsEmpty()) {
        GFParsedStreamFactory* f = GFParsedStreamFactory::GetInstance();
        m.SetImp(stream_ ? f->OpenFaceFromStream(*stream_, index) : f->OpenFaceFromFile(path_, index));
    }
    return static_cast<GFFontImp*>(m.GetRawImp());
}

// The face is closed before the stream is deleted, as it may still refer to it.
GFFontMMType1Imp::~GFFontMMType1Imp()
{
    if (face_)
        FT_Done_Face(face_);
    delete stream_;
}

// The coordinates are both input and output: after the instance is opened they are replaced by the
// design map it actually has. The cast relies on the factory returning a Type 1 object.
GFFontImp* GFFontMMType1Imp::CreateInstance(GFDesignCoordinates& coordinates)
{
    GFParsedStreamFactory* f = GFParsedStreamFactory::GetInstance();
    GFFontImp* inst =
        stream_ ? f->OpenMMInstanceFromStream(*stream_, coordinates) : f->OpenMMInstanceFromFile(path_, coordinates);
    coordinates = static_cast<GFFontType1Imp*>(inst)->GetDesignMap();
    return inst;
}

void GFFontMMType1Imp::GetPostScriptName(GString& out) const
{
    const char* n = FT_Get_Postscript_Name(face_);
    out = n ? GString(n) : GString();
}

// Unlike GetDesignAxes, this throws when the axes cannot be read, and by then the arrays have
// already been emptied.
void GFFontMMType1Imp::GetAxes(GStringArray& names, GFGlyphIndexArray& minima, GFGlyphIndexArray& maxima) const
{
    names.DestroyAll();
    minima.DestroyAll();
    maxima.DestroyAll();
    FT_MM_Var* var = nullptr;
    FT_Error e = FT_Get_MM_Var(face_, &var);
    if (e)
        throw GFFreeTypeException(e);
    for (FT_UInt i = 0; i < var->num_axis; ++i) {
        names.Append(GString(var->axis[i].name ? var->axis[i].name : ""));
        minima.Append(int32_t(var->axis[i].minimum >> 16));
        maxima.Append(int32_t(var->axis[i].maximum >> 16));
    }
    FT_Done_MM_Var(face_->glyph->library, var);
}
