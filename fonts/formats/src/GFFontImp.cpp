// Font objects over FreeType.
#include "fontformats/GFFontImp.h"

#include "fontformats/GFEmbedding.h"
#include "fontformats/GFFreeType.h"
#include "fontformats/GFLimits.h"
#include "foundation/GNumeric.h"

#include FT_TYPE1_TABLES_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <cmath>
#include <limits>
#include <algorithm>

GFFontImp::GFFontImp(FT_Face face) : scale_(1.0), face_(face)
{
    if (face_->units_per_EM != 1000 && face_->units_per_EM != 0)
        scale_ = 1000.0 / face_->units_per_EM;
    if (face_->face_flags & FT_FACE_FLAG_HINTER) {
        FT_UInt px = face_->units_per_EM < 1000 ? face_->units_per_EM : 1000;
        if (px > 0 && FT_Set_Pixel_Sizes(face_, px, px) == 0)
            scaled_ = true;
    }
}

GFFontImp::~GFFontImp()
{
    if (face_)
        FT_Done_Face(face_);
}

bool GFFontImp::GetStyleName(GString& out)
{
    if (!face_->style_name || !*face_->style_name)
        return false;
    out = WinAnsiText(face_->style_name);
    return true;
}

void GFFontImp::GetNames(GStringArray& out)
{
    out.DestroyAll();
    GString ps;
    GetPostScriptName(ps);
    if (!ps.IsEmpty())
        out.Append(ps);
}

GString GFFontImp::WinAnsiText(const char* text) { return GString(text, GWinAnsiEncoding::GetInstance()); }

GRect GFFontImp::GetFontBBox() const
{
    const FT_BBox& b = face_->bbox;
    return GRect{b.xMin * scale_, b.yMin * scale_, b.xMax * scale_, b.yMax * scale_};
}

bool GFFontImp::GetFamilyName(GString& out) const
{
    if (!face_->family_name || !*face_->family_name)
        return false;
    out = WinAnsiText(face_->family_name);
    return true;
}

void GFFontImp::GetPostScriptName(GString& out) const
{
    const char* n = FT_Get_Postscript_Name(face_);
    out = n ? GString(n) : GString();
}

bool GFFontImp::GetNotice(GString& out)
{
    PS_FontInfoRec info;
    if (FT_Get_PS_Font_Info(face_, &info) != 0 || !info.notice || !*info.notice)
        return false;
    out = WinAnsiText(info.notice);
    return true;
}

bool GFFontImp::GetEmbeddingFlags(int32_t& out)
{
    out = FT_Get_FSType_Flags(face_);
    return out != 0;
}

bool GFFontImp::GetEmbeddingPermission(int32_t use)
{
    int32_t flags = 0;
    if (!GetEmbeddingFlags(flags))
        return true;
    return GFIsEmbeddingAllowed(flags, use);
}

double GFFontImp::GetStemV()
{
    int32_t index = GetGlyphIndexByName(GBuffer("I"), 2);
    if (index < 0)
        return 100.0;
    GFGlyph g = GetGlyph(index);
    const GPath& path = g.GetOutline();
    if (path.IsEmpty())
        return 100.0;
    GPoint cur = path.GetFirstPoint();
    double longest = 0, second = 0, xLongest = 0, xSecond = 0;
    GOutlinePathReader r(path);
    while (r.Next()) {
        GPoint p1, p2, p3;
        switch (r.GetKind()) {
        case kGMoveTo:
            cur = r.GetPoint();
            break;
        case kGLineTo: {
            GPoint p = r.GetPoint();
            if (GIsEqualWithin(p.x, cur.x, 0.001)) {
                double len = std::fabs(p.y - cur.y);
                if (len >= longest) {
                    second = longest;
                    xSecond = xLongest;
                    longest = len;
                    xLongest = p.x;
                } else if (len > second) {
                    second = len;
                    xSecond = p.x;
                }
            }
            cur = p;
            break;
        }
        case kGCurveTo:
            r.GetCurve(p1, p2, p3);
            cur = p3;
            break;
        default:
            break;
        }
    }
    if (longest != 0 && second != 0)
        return std::fabs(xLongest - xSecond);
    const GRect& b = g.GetBoundingBox();
    if (b.x0 == 0 && b.y0 == 0 && b.x1 == 0 && b.y1 == 0)
        return std::numeric_limits<double>::infinity();
    return b.x1 - b.x0;
}

double GFFontImp::GetMaxAdvanceWidth()
{
    double w = face_->max_advance_width * scale_;
    if (w != 0)
        return w;
    bool restricted = glyphAccessRestricted_;
    glyphAccessRestricted_ = false;
    try {
        for (int32_t i = GetGlyphCount() - 1; i >= 0; --i)
            w = std::max(w, GetGlyph(i).GetWidth());
    } catch (...) {
        glyphAccessRestricted_ = restricted;
        throw;
    }
    glyphAccessRestricted_ = restricted;
    return w;
}

bool GFFontImp::GetKerning(int32_t left, int32_t right, double& x, double& y)
{
    x = y = 0;
    int32_t n = GetGlyphCount();
    if (left < 0 || left >= n || right < 0 || right >= n)
        return false;
    FT_Vector v;
    if (FT_Get_Kerning(face_, FT_UInt(left), FT_UInt(right), FT_KERNING_UNSCALED, &v) != 0)
        return false;
    if (face_->units_per_EM == 1000 || face_->units_per_EM == 0) {
        x = double(v.x);
        y = double(v.y);
    } else {
        x = std::round(double(v.x) * 1000.0 / face_->units_per_EM);
        y = std::round(double(v.y) * 1000.0 / face_->units_per_EM);
    }
    return true;
}

GFGlyph GFFontImp::GetGlyph(int32_t index)
{
    if (glyphAccessRestricted_ && glyphAccessOverrides_ == 0)
        GFException::Throw(kGFErrGlyphAccess);
    int32_t count = GetGlyphCount();
    if (index < 0 || index >= count)
        GFException::Throw(kGFErrGlyphNotFound);
    if (int32_t(glyphs_.size()) <= index)
        glyphs_.resize(size_t(count));
    GFGlyph& slot = glyphs_[size_t(index)];
    if (slot.IsValid())
        return slot;
    // The cache is bounded: a full cache starts again (handles handed out keep
    // their glyphs; .notdef stays so that stand-ins keep sharing it).
    if (cachedGlyphs_ >= GFLimits::kMaxCachedGlyphs) {
        for (size_t i = 1; i < glyphs_.size(); ++i)
            glyphs_[i] = GFGlyph();
        cachedGlyphs_ = glyphs_[0].IsValid() ? 1 : 0;
    }
    FT_Set_Transform(face_, nullptr, nullptr);
    FT_Int32 flags = FT_LOAD_NO_BITMAP | (scaled_ ? 0 : FT_LOAD_NO_SCALE);
    if (FT_Load_Glyph(face_, FT_UInt(index), flags) == 0 && face_->glyph) {
        slot = GFGlyph(new GFGlyphImp(face_, scaled_));
        ++cachedGlyphs_;
    } else if (index != 0) {
        slot = GetGlyph(0);
    } else {
        slot = GFGlyph(new GFGlyphImp());
        ++cachedGlyphs_;
    }
    return slot;
}

bool GFFontImp::IsPrivateUse(uint32_t c)
{
    return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
}

bool GFFontImp::PreferUnicode(uint32_t v, uint32_t c)
{
    if (v == 0x03A9 && c == 0x2126)
        return true;
    if (v == 0x2126 && c == 0x03A9)
        return false;
    if (!IsPrivateUse(v))
        return !IsPrivateUse(c) && c < v;
    return !IsPrivateUse(c) || c < v;
}

bool GFCodeGlyphTable::PreferUnicode(uint32_t v, uint32_t c) { return GFFontImp::PreferUnicode(v, c); }

void GFCodeGlyphTable::Reset(int32_t glyphCount)
{
    table_.clear();
    pending_.clear();
    glyphCode_.assign(size_t(glyphCount > 0 ? glyphCount : 0), kNone);
    glyphMap_.assign(glyphCode_.size(), 0);
    map_ = 0;
}

void GFCodeGlyphTable::BeginMap(size_t expected)
{
    ++map_;
    pending_.clear();
    pending_.reserve(expected);
}

void GFCodeGlyphTable::EndMap()
{
    if (pending_.empty())
        return;
    // Within one map the first glyph of a code stays unless a later one is
    // smaller and not 0. FreeType walks a map in code order, so the sort is
    // usually skipped.
    auto byCode = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(pending_.begin(), pending_.end(), byCode))
        std::stable_sort(pending_.begin(), pending_.end(), byCode);
    size_t out = 0;
    for (size_t i = 0; i < pending_.size(); ++i) {
        if (out > 0 && pending_[out - 1].first == pending_[i].first) {
            int32_t g = pending_[i].second;
            if (g != 0 && g < pending_[out - 1].second)
                pending_[out - 1].second = g;
            continue;
        }
        pending_[out++] = pending_[i];
    }
    pending_.resize(out);
    if (table_.empty()) {
        table_.swap(pending_);
        return;
    }
    // The codes no earlier map has (a code of an earlier map keeps its glyph);
    // maps that repeat another one, as Unicode maps of one font often do, add none.
    size_t fresh = 0;
    for (size_t i = 0, j = 0; j < pending_.size(); ++j) {
        while (i < table_.size() && table_[i].first < pending_[j].first)
            ++i;
        if (i == table_.size() || table_[i].first != pending_[j].first)
            pending_[fresh++] = pending_[j];
    }
    pending_.resize(fresh);
    if (!pending_.empty()) {
        size_t middle = table_.size();
        table_.insert(table_.end(), pending_.begin(), pending_.end());
        std::inplace_merge(table_.begin(), table_.begin() + ptrdiff_t(middle), table_.end(),
                           [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    pending_.clear();
}

int32_t GFCodeGlyphTable::FindGlyph(uint32_t c) const
{
    auto it = std::lower_bound(table_.begin(), table_.end(), c,
                               [](const std::pair<uint32_t, int32_t>& e, uint32_t v) { return e.first < v; });
    return it != table_.end() && it->first == c ? it->second : -1;
}

bool GFCodeGlyphTable::FindCode(int32_t g, uint32_t& c) const
{
    if (!HasCode(g))
        return false;
    c = glyphCode_[size_t(g)];
    return true;
}

void GFCodeGlyphTable::SetCodeIfAbsent(int32_t g, uint32_t c)
{
    if (g >= 0 && size_t(g) < glyphCode_.size() && glyphCode_[size_t(g)] == kNone)
        glyphCode_[size_t(g)] = c;
}

namespace {
// The last Unicode code point: a damaged map may claim codes up to 2^32 - 1,
// which would make the walk enter billions of pairs; codes beyond this one are
// no characters and stay out.
constexpr uint64_t kGFLastUnicode = 0x10FFFF;

// The length of the face's cmap table; 0 when it has none or it cannot be read.
// FreeType has bounded the table by the font file when it read the directory.
uint64_t CMapLength(FT_Face face)
{
    FT_ULong length = 0;
    if (!FT_IS_SFNT(face) || FT_Load_Sfnt_Table(face, TTAG_cmap, 0, nullptr, &length) != 0)
        return 0;
    return length;
}

// The subtable offset of each of the face's charmaps, from the cmap table's
// encoding records (FreeType lists the usable subtables in record order);
// -1 where the table cannot be read, a record is not found, or the record
// cannot be told apart: when several records carry the charmap's platform
// and encoding, FreeType may have skipped a damaged one, so the offset could
// be that of a subtable it never validated.
std::vector<int64_t> SubtableOffsets(FT_Face face)
{
    std::vector<int64_t> out(size_t(std::max(face->num_charmaps, 0)), -1);
    const uint64_t cmapLength = CMapLength(face);
    if (cmapLength < 4)
        return out;
    FT_ULong length = 4;
    unsigned char head[4];
    if (FT_Load_Sfnt_Table(face, TTAG_cmap, 0, head, &length) != 0)
        return out;
    const size_t records = size_t(head[2]) << 8 | head[3];
    if (records == 0 || 4 + uint64_t(records) * 8 > cmapLength)
        return out;
    std::vector<unsigned char> b(records * 8);
    length = FT_ULong(b.size());
    if (FT_Load_Sfnt_Table(face, TTAG_cmap, 4, b.data(), &length) != 0)
        return out;
    auto u16 = [&](size_t at) { return int32_t(b[at]) << 8 | b[at + 1]; };
    for (int i = 0; i < face->num_charmaps; ++i) {
        const FT_CharMap m = face->charmaps[i];
        size_t found = records, matches = 0;
        for (size_t k = 0; k < records; ++k)
            if (u16(k * 8) == m->platform_id && u16(k * 8 + 2) == m->encoding_id && matches++ == 0)
                found = k;
        if (matches != 1)
            continue;
        const uint64_t offset = uint64_t(b[found * 8 + 4]) << 24 | uint64_t(b[found * 8 + 5]) << 16 |
                                uint64_t(b[found * 8 + 6]) << 8 | uint64_t(b[found * 8 + 7]);
        if (offset < cmapLength)
            out[size_t(i)] = int64_t(offset);
    }
    return out;
}

// The pairs of a format 12 subtable (sequential groups of 32-bit codes) read
// directly, as FreeType walks them: a code whose glyph is 0 or beyond the
// font's glyphs is left out. False, with nothing entered, when the subtable
// is not as FreeType's validation accepts it (the caller then walks the map
// through FreeType): its header, length and group count must lie within the
// cmap table, so nothing larger than the table is ever read.
bool WalkFormat12(FT_Face face, int64_t offset, std::vector<std::pair<uint32_t, uint32_t>>& out)
{
    const uint64_t cmapLength = CMapLength(face);
    if (offset < 0 || uint64_t(offset) > cmapLength || cmapLength - uint64_t(offset) < 16)
        return false;
    unsigned char head[16];
    FT_ULong length = sizeof head;
    if (FT_Load_Sfnt_Table(face, TTAG_cmap, FT_Long(offset), head, &length) != 0)
        return false;
    auto u32 = [](const unsigned char* p) {
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    };
    const uint32_t tableLength = u32(head + 4), groups = u32(head + 12);
    if (head[0] != 0 || head[1] != 12 || tableLength < 16 || tableLength > cmapLength - uint64_t(offset) ||
        groups > (tableLength - 16) / 12)
        return false;
    std::vector<unsigned char> b(size_t(groups) * 12);
    length = FT_ULong(b.size());
    if (groups > 0 && FT_Load_Sfnt_Table(face, TTAG_cmap, FT_Long(offset + 16), b.data(), &length) != 0)
        return false;
    const uint64_t glyphs = uint64_t(std::max<FT_Long>(face->num_glyphs, 0));
    uint64_t lastEnd = 0;
    for (uint32_t n = 0; n < groups; ++n) {
        const unsigned char* p = b.data() + size_t(n) * 12;
        const uint32_t start = u32(p), end = u32(p + 4);
        if (start > end || (n > 0 && start <= lastEnd))
            return false;
        lastEnd = end;
    }
    out.clear();
    for (uint32_t n = 0; n < groups; ++n) {
        const unsigned char* p = b.data() + size_t(n) * 12;
        const uint64_t start = u32(p), end = std::min<uint64_t>(u32(p + 4), kGFLastUnicode), startGlyph = u32(p + 8);
        for (uint64_t c = start; c <= end; ++c) {
            const uint64_t g = startGlyph + (c - start);
            if (g >= glyphs)
                break;  // the rest of the group is beyond the glyphs too
            if (g != 0)
                out.emplace_back(uint32_t(c), uint32_t(g));
        }
    }
    return true;
}
}  // namespace

const GFFontImp::GFMapPairs* GFFontImp::WalkMap(FT_CharMap map)
{
    int i = FT_Get_Charmap_Index(map);
    if (i < 0 || i >= face_->num_charmaps)
        return nullptr;
    if (walked_.size() != size_t(face_->num_charmaps)) {
        walked_.clear();
        walked_.resize(size_t(face_->num_charmaps));
        walkedDone_.assign(size_t(face_->num_charmaps), 0);
        subtableOffsets_ = SubtableOffsets(face_);
    }
    // A map sharing its subtable with an earlier one has the same pairs.
    const int64_t offset = subtableOffsets_[size_t(i)];
    for (int j = 0; offset >= 0 && j < i; ++j)
        if (subtableOffsets_[size_t(j)] == offset)
            return WalkMap(face_->charmaps[j]);
    if (!walkedDone_[size_t(i)]) {
        walkedDone_[size_t(i)] = 1;
        auto direct = std::make_unique<GFMapPairs>();
        if (offset >= 0 && FT_Get_CMap_Format(map) == 12 && WalkFormat12(face_, offset, *direct)) {
            walked_[size_t(i)] = std::move(direct);
        } else if (FT_Set_Charmap(face_, map) == 0) {
            auto pairs = std::make_unique<GFMapPairs>();
            // A map holds about one code per glyph: one allocation instead of regrowth.
            pairs->reserve(size_t(std::clamp<FT_Long>(face_->num_glyphs, 0, 1 << 20)));
            FT_UInt g = 0;
            FT_ULong c = FT_Get_First_Char(face_, &g);
            const bool unicode = map->encoding == FT_ENCODING_UNICODE;
            while (g != 0 && !(unicode && c > kGFLastUnicode)) {
                pairs->emplace_back(uint32_t(c), uint32_t(g));
                c = FT_Get_Next_Char(face_, c, &g);
            }
            walked_[size_t(i)] = std::move(pairs);
        }
    }
    return walked_[size_t(i)].get();
}

void GFFontImp::EndWalks()
{
    walked_.clear();
    walkedDone_.clear();
    subtableOffsets_.clear();
    added_.clear();
}

void GFFontImp::AddMap(FT_CharMap map, GFCodeGlyphTable& table, uint32_t (*convert)(uint32_t))
{
    const GFMapPairs* pairs = WalkMap(map);
    if (!pairs)
        return;
    // The same pairs entered again would add no code and change no glyph's code.
    const auto key = std::make_tuple(static_cast<const GFCodeGlyphTable*>(&table), pairs, convert);
    if (std::find(added_.begin(), added_.end(), key) != added_.end())
        return;
    added_.push_back(key);
    table.BeginMap(pairs->size());
    for (const auto& [c, g] : *pairs) {
        // A converted code without a character (convert gives 0) stays out of the table.
        const uint32_t u = convert ? convert(c) : c;
        if (convert && u == 0 && c != 0)
            continue;
        table.Enter(u, int32_t(g));
    }
    table.EndMap();
}

void GFFontImp::BuildUnicodeTables()
{
    unicode_.Reset(GetGlyphCount());
    std::vector<std::pair<int, int>> walked;
    for (int i = 0; i < face_->num_charmaps; ++i) {
        FT_CharMap m = face_->charmaps[i];
        if (m->encoding != FT_ENCODING_UNICODE)
            continue;
        std::pair<int, int> pair{m->platform_id, m->encoding_id};
        if (std::find(walked.begin(), walked.end(), pair) != walked.end())
            continue;
        // A map FreeType cannot select (a variation-sequence subtable) is not
        // walked and leaves its pair to the next map that has it.
        if (!WalkMap(m))
            continue;
        walked.push_back(pair);
        AddMap(m, unicode_);
    }
    EndWalks();
}

size_t GFFontImp::GetUnicodeCount()
{
    EnsureTables();
    return unicode_.GetCodeCount();
}

void GFFontImp::MakeUnicodeChar(uint32_t c, GSmallByteString& out) { out.SetUInt(c, c < 0x10000 ? 2 : 4); }

int32_t GFFontImp::FindGlyphIndexByGlyphName(const GBuffer& name, int32_t variant)
{
    std::string n(reinterpret_cast<const char*>(name.GetData()), size_t(name.GetLength()));
    FT_UInt g = FT_Get_Name_Index(face_, n.c_str());
    if (g != 0)
        return int32_t(g);
    // A damaged font may have no glyph at all: nothing to compare with.
    if (GetGlyphCount() == 0)
        return -1;
    GBuffer zero;
    if (GetGlyphName(0, variant, zero) && zero == name)
        return 0;
    return -1;
}

int32_t GFFontImp::FindGlyphIndexByUnicode(const GSmallByteString& ch, int32_t)
{
    if (ch.GetLength() != 2 && ch.GetLength() != 4)
        return -1;
    EnsureTables();
    return unicode_.FindGlyph(ch.ToUInt());
}

bool GFFontImp::FindGlyphName(int32_t index, int32_t, GBuffer& out)
{
    if (index < 0 || index >= GetGlyphCount())
        GFException::Throw(kGFErrGlyphNotFound);
    // Most names fit a small buffer on the stack; a longer one is read again into a larger one.
    char small[128];
    if (FT_Get_Glyph_Name(face_, FT_UInt(index), small, FT_UInt(sizeof small)) != 0)
        return false;
    const size_t smallLength = strnlen(small, sizeof small);
    if (smallLength + 1 < sizeof small) {
        out.Set(small, int32_t(smallLength));
        return true;
    }
    std::vector<char> buf(sizeof small + 100);
    for (;;) {
        if (FT_Get_Glyph_Name(face_, FT_UInt(index), buf.data(), FT_UInt(buf.size())) != 0)
            return false;
        size_t len = strnlen(buf.data(), buf.size());
        // FreeType truncates to the buffer: a name that fills it may be longer.
        if (len + 1 < buf.size() || int32_t(buf.size()) >= GFLimits::kMaxGlyphNameLength) {
            out.Set(buf.data(), int32_t(len));
            return true;
        }
        buf.resize(buf.size() + 100);
    }
}

bool GFFontImp::FindUnicode(int32_t index, int32_t, GSmallByteString& out)
{
    EnsureTables();
    uint32_t c = 0;
    if (!unicode_.FindCode(index, c))
        return false;
    MakeUnicodeChar(c, out);
    return true;
}

bool GFFontImp::GetGlyphName(int32_t index, int32_t variant, GBuffer& out)
{
    if (FindGlyphName(index, variant, out))
        return true;
    GSmallByteString u;
    if (!FindUnicode(index, variant, u))
        return false;
    if (GUnicodeEncoding* ue = GUnicodeEncoding::GetInstance())
        ue->CodeToGlyphName(u, out);
    return !out.IsEmpty();
}

bool GFFontImp::GetGlyphUnicode(int32_t index, int32_t variant, GSmallByteString& out)
{
    if (FindUnicode(index, variant, out))
        return true;
    GBuffer name;
    if (!FindGlyphName(index, variant, name) || name.IsEmpty())
        return false;
    GEncoding::GlyphNameToUnicode(name, out);
    return !out.IsEmpty();
}

int32_t GFFontImp::GetGlyphIndexByName(const GBuffer& name, int32_t variant)
{
    int32_t g = FindGlyphIndexByGlyphName(name, variant);
    if (g >= 0)
        return g;
    GSmallByteString u;
    GEncoding::GlyphNameToUnicode(name, u);
    if (!u.IsEmpty())
        return FindGlyphIndexByUnicode(u, variant);
    return g;
}

int32_t GFFontImp::GetGlyphIndexByUnicode(const GSmallByteString& ch, int32_t variant)
{
    int32_t g = FindGlyphIndexByUnicode(ch, variant);
    if (g >= 0)
        return g;
    GBuffer name;
    if (GUnicodeEncoding* ue = GUnicodeEncoding::GetInstance())
        ue->CodeToGlyphName(ch, name);
    if (!name.IsEmpty())
        return FindGlyphIndexByGlyphName(name, variant);
    return g;
}

bool GFFontImp::FillBuiltInEncoding(GFGlyphIndexArray& out)
{
    out.DestroyAll();
    out.Reserve(256);
    for (int i = 0; i < 256; ++i)
        out.Append(-1);
    FT_UInt g = 0;
    FT_ULong c = FT_Get_First_Char(face_, &g);
    FT_ULong high = c & ~FT_ULong(0xFF);
    while (g != 0) {
        if ((c & ~FT_ULong(0xFF)) == high && out[int32_t(c & 0xFF)] < 0)
            out[int32_t(c & 0xFF)] = int32_t(g);
        c = FT_Get_Next_Char(face_, c, &g);
    }
    return true;
}

bool GFFontImp::GetBuiltInEncoding(GFGlyphIndexArray& out)
{
    static const FT_Encoding kTries[] = {FT_ENCODING_ADOBE_CUSTOM, FT_ENCODING_ADOBE_STANDARD,
                                         FT_ENCODING_ADOBE_LATIN_1, FT_ENCODING_ADOBE_EXPERT};
    for (FT_Encoding e : kTries)
        if (FT_Select_Charmap(face_, e) == 0)
            return FillBuiltInEncoding(out);
    return false;
}

void GFFontImp::GetFontStream(GInStream*& out, GFKindTag& tag)
{
    GInStream* s = new GFFreeTypeStreamAdapter(face_->stream, this);
    delete out;
    out = s;
    tag = GetKind();
}
