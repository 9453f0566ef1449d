// The composite font encoding: codes to CIDs through a CMap, CIDs to glyphs.
#include "fontformats/GFEncoding.h"
#include "fontformats/GFException.h"

#include <algorithm>
#include <cstring>

GFCIDToGIDMap::GFCIDToGIDMap(GInStream& stream) : identity_(false) { stream.ReadAll(bytes_, kMaxBytes); }

GFCIDToGIDMap::GFCIDToGIDMap(std::unique_ptr<std::string> text) : identity_(false)
{
    if (text)
        bytes_.Append(text->data(), int32_t(std::min(text->size(), kMaxBytes)));
}

GFCIDToGIDMap::GFCIDToGIDMap(GAutoBuffer& holder) : identity_(false)
{
    if (holder.Get())
        bytes_.Append(*holder.Get());
    holder.Reset();
}

GMemoryInStream* GFCIDToGIDMap::CreateStream() const
{
    return identity_ ? nullptr : new GMemoryInStream(new GBuffer(bytes_));
}

bool GFCIDToGIDMap::Lookup(int32_t cid, int32_t& gid) const
{
    if (identity_) {
        gid = cid;
        return true;
    }
    // Each CID takes two bytes, high byte first. CID 3 reads bytes 6 and 7, and 0x01 0x2C there
    // gives glyph 300. The 64-bit product keeps a very large CID from wrapping around and passing
    // the length check.
    if (cid < 0 || int64_t(2) * cid + 1 >= bytes_.GetLength())
        return false;
    gid = (bytes_.GetData()[2 * cid] << 8) | bytes_.GetData()[2 * cid + 1];
    return true;
}

bool GFCIDToGIDMap::Reverse(int32_t gid, int32_t& cid) const
{
    if (identity_) {
        cid = gid;
        return true;
    }
    // Finds the lowest CID when several share the glyph; glyph 0 therefore matches the first CID
    // whose entry is 0. The search is linear, so its cost grows with the table.
    for (int32_t c = 0; 2 * c + 1 < bytes_.GetLength(); ++c)
        if (((bytes_.GetData()[2 * c] << 8) | bytes_.GetData()[2 * c + 1]) == gid) {
            cid = c;
            return true;
        }
    return false;
}

// A new encoding starts on the fallback CMap, which HasFallbackCMap recognises by name. After
// Reset there is no CMap at all, and Decode fails until one is set.
GFEncodingComposite::GFEncodingComposite()
    : cmap_(std::string("LtvFB-Empty-H")), registry_("Lentiva"), ordering_("EmptyFallback")
{
}

// The CID-to-glyph map itself is copied, since each encoding deletes its own in the destructor; a
// shared pointer would be deleted twice.
GFEncodingComposite::GFEncodingComposite(const GFEncodingComposite& o)
    : GFEncoding(o), cmap_(o.cmap_), registry_(o.registry_), ordering_(o.ordering_), supplement_(o.supplement_),
      cidToGIDMap_(o.cidToGIDMap_ ? new GFCIDToGIDMap(*o.cidToGIDMap_) : nullptr), cidToUnicode_(o.cidToUnicode_),
      unicodeToCID_(o.unicodeToCID_)
{
}

GFEncodingComposite& GFEncodingComposite::operator=(const GFEncodingComposite& o)
{
    if (this == &o)
        return *this;
    GFEncoding::operator=(o);
    cmap_ = o.cmap_;
    registry_ = o.registry_;
    ordering_ = o.ordering_;
    supplement_ = o.supplement_;
    SetCIDToGIDMap(o.cidToGIDMap_ ? new GFCIDToGIDMap(*o.cidToGIDMap_) : nullptr);
    cidToUnicode_ = o.cidToUnicode_;
    unicodeToCID_ = o.unicodeToCID_;
    return *this;
}

GFEncodingComposite::~GFEncodingComposite() { delete cidToGIDMap_; }

const GBuffer& GFEncodingComposite::GetName() const
{
    static const GBuffer kName("GFEncodingComposite");
    return kName;
}

bool GFEncodingComposite::HasName(const GBuffer& name) const { return name == GetName() || GFEncoding::HasName(name); }

// The reference added here belongs to the caller, who must release it.
GFEncoding* GFEncodingComposite::Clone() const
{
    auto* e = new GFEncodingComposite(*this);
    e->AddRef();
    return e;
}

void GFEncodingComposite::Reset()
{
    GFEncoding::Reset();
    cmap_ = GFCMapCID();
    cidToUnicode_ = GFCMapUnicode();
    unicodeToCID_ = GFCMapCID();
    registry_.clear();
    ordering_.clear();
    supplement_ = -1;
    SetCIDToGIDMap(nullptr);
}

bool GFEncodingComposite::HasFallbackCMap() const
{
    return !cmap_.IsEmpty() && cmap_.Get()->GetName() == "LtvFB-Empty-H";
}

void GFEncodingComposite::SetCollection(const std::string& registry, const std::string& ordering, int32_t supplement)
{
    registry_ = registry;
    ordering_ = ordering;
    supplement_ = supplement;
    // Both maps are tied to the CIDs of the former collection, so they cannot be kept when the
    // collection changes.
    cidToUnicode_ = GFCMapUnicode();
    unicodeToCID_ = GFCMapCID();
}

void GFEncodingComposite::SetCIDSystemCMaps(const GFCMapUnicode& cidToUnicode, const GFCMapCID& unicodeToCID,
                                            const std::string& registry, const std::string& ordering,
                                            int32_t supplement)
{
    registry_ = registry;
    ordering_ = ordering;
    supplement_ = supplement;
    cidToUnicode_ = cidToUnicode;
    unicodeToCID_ = unicodeToCID;
}

void GFEncodingComposite::GetCollection(std::string& registry, std::string& ordering, int32_t& supplement,
                                        GFCMapUnicode& cidToUnicode, GFCMapCID& unicodeToCID) const
{
    registry = registry_;
    ordering = ordering_;
    supplement = supplement_;
    cidToUnicode = cidToUnicode_;
    unicodeToCID = unicodeToCID_;
}

// Takes the collection's names from the CID-to-Unicode map if there is one, else from the
// Unicode-to-CID map. Without either, or with an empty registry or ordering, the current
// collection and its maps stay as they are.
void GFEncodingComposite::SetCollectionFromMaps(const GFCMapUnicode& cidToUnicode, const GFCMapCID& unicodeToCID)
{
    const GFCMap* named = !cidToUnicode.IsEmpty()   ? static_cast<const GFCMap*>(&cidToUnicode)
                          : !unicodeToCID.IsEmpty() ? static_cast<const GFCMap*>(&unicodeToCID)
                                                    : nullptr;
    if (!named)
        return;
    std::string registry, ordering;
    named->GetRegistry(registry);
    named->GetOrdering(ordering);
    if (registry.empty() || ordering.empty())
        return;
    SetCIDSystemCMaps(cidToUnicode, unicodeToCID, registry, ordering, named->GetSupplement());
}

// Takes ownership of map; null removes the current one. Passing the map already held must do
// nothing, or it would be deleted and then kept.
void GFEncodingComposite::SetCIDToGIDMap(GFCIDToGIDMap* map)
{
    if (map == cidToGIDMap_)
        return;
    delete cidToGIDMap_;
    cidToGIDMap_ = map;
}

bool GFEncodingComposite::UnicodeCoded() const { return !cmap_.IsEmpty() && cmap_.IsUnicodeBased(); }

bool GFEncodingComposite::Decode(const GBuffer& text, GFCodeArray& codes)
{
    codes.DestroyAll();
    return !cmap_.IsEmpty() && cmap_.Decode(text, codes);
}

bool GFEncodingComposite::CodeToCID(const GSmallByteString& code, int32_t& cid)
{
    return !cmap_.IsEmpty() && cmap_.CodeToCID(code, cid);
}

bool GFEncodingComposite::CIDToCode(int32_t cid, GSmallByteString& code)
{
    return !cmap_.IsEmpty() && cmap_.CIDToCode(cid, code);
}

// The CID is converted through one of the CMap's codes, so a CID that no code reaches fails with
// text unchanged. A later failure, inside CodeToUnicodeText, leaves the replacement character in
// text.
bool GFEncodingComposite::CIDToUnicodeText(int32_t cid, GBuffer& text)
{
    GSmallByteString code;
    if (!CIDToCode(cid, code))
        return false;
    return CodeToUnicodeText(code, text);
}

int32_t GFEncodingComposite::Vertical(int32_t gid) const
{
    if (!cmap_.IsEmpty() && cmap_.GetWritingMode() != 0 && FontIs(&kGFKindFontTrueType))
        return GFFontTrueType(font_).GetVerticalGlyph(gid);
    return gid;
}

bool GFEncodingComposite::FontGlyphOfUnicodeText(const GBuffer& text, int32_t& gid) const
{
    if (text.GetUnitCount() != 1)
        return false;
    int32_t g = -1;
    // Glyph 0 is the missing-glyph shape, so it counts as not found.
    if (!font_.GetGlyphIndexByUnicode(GSmallByteString::FromUInt16(text.GetUnit(0)), 0, g) || g <= 0)
        return false;
    gid = g;
    return true;
}

// Uses the first rule that applies: the explicit map, then the CID itself for CFF and Type 1
// fonts, then for TrueType a route that depends on the collection and the CMap. gid is written
// only on success. An entry of 0 in the explicit map is a success with glyph 0.
bool GFEncodingComposite::CIDToGID(int32_t cid, int32_t& gid, bool ignoreMap)
{
    if (!HasFont())
        return false;
    int32_t g = -1;
    if (cidToGIDMap_ && !ignoreMap) {
        if (!cidToGIDMap_->Lookup(cid, g))
            return false;
    } else if (FontIs(&kGFKindFontCFF) || FontIs(&kGFKindFontType1)) {
        g = cid;
    } else if (FontIs(&kGFKindFontTrueType)) {
        if (IsIdentityCollection()) {
            // In an Identity collection the CID serves as the glyph index, but an attached Unicode
            // map takes precedence if it leads to a glyph. CID 5 gives glyph 5 unless its Unicode
            // text finds, say, glyph 36.
            g = cid;
            GSmallByteString code;
            GBuffer u;
            int32_t f = -1;
            if (HasUnicodeCMap() && CIDToCode(cid, code) && unicodeMap_.CodeToUnicodeText(code, u) &&
                FontGlyphOfUnicodeText(u, f))
                g = Vertical(f);
        } else if (UnicodeCoded()) {
            GFCodeArray codes;
            cmap_.CIDToCodes(cid, codes);
            // The codes are Unicode here, so the font can be asked for them directly. One CID may
            // have several codes, and the first that the font has a glyph for wins.
            for (const GSmallByteString& c : codes) {
                int32_t f = -1;
                if (c.GetLength() == 2 && font_.GetGlyphIndexByUnicode(c, 0, f) && f > 0) {
                    g = Vertical(f);
                    break;
                }
            }
            if (g < 0)
                return false;
        } else if (!cidToUnicode_.IsEmpty()) {
            GBuffer u;
            int32_t f = -1;
            if (!cidToUnicode_.CodeToUnicodeText(GSmallByteString::FromUInt16(cid & 0xFFFF), u) ||
                !FontGlyphOfUnicodeText(u, f))
                return false;
            g = Vertical(f);
        } else {
            return false;
        }
    } else {
        return false;
    }
    // This check also covers the explicit map, whose entries can name glyphs that the font lacks.
    if (g < 0 || g >= font_.GetGlyphCount())
        return false;
    gid = g;
    return true;
}

bool GFEncodingComposite::GIDToCID(int32_t gid, int32_t& cid)
{
    if (!HasFont())
        return false;
    if (cidToGIDMap_)
        return cidToGIDMap_->Reverse(gid, cid);
    if (FontIs(&kGFKindFontCFF) || FontIs(&kGFKindFontType1)) {
        cid = gid;
        return true;
    }
    if (!FontIs(&kGFKindFontTrueType))
        return false;
    // A TrueType glyph index is not taken as a CID, so the way back leads over the glyph's Unicode
    // value and this encoding's code for it. UnicodeToBytes returns false when it can offer only a
    // replacement, which keeps the replacement's CID from being reported for this glyph.
    GSmallByteString u;
    if (!font_.GetGlyphUnicode(gid, 0, u) || u.GetLength() != 2)
        return false;
    GBuffer bytes;
    if (!UnicodeToBytes(uint16_t(u.ToUInt()), bytes))
        return false;
    GFCIDArray cids;
    if (!cmap_.TextToCIDs(bytes, cids) || cids.GetCount() != 1)
        return false;
    cid = cids[0];
    return true;
}

namespace {
// Writes each pair into a two-byte CID-to-glyph table (the layout of a PDF
// CIDToGIDMap stream); CIDs past the table are dropped.
class CIDToGIDCreator : public GFEncodingComposite::CIDGIDProcessor {
public:
    explicit CIDToGIDCreator(GBuffer* bytes) : bytes_(bytes) {}
    void Process(int32_t cid, int32_t gid) override
    {
        // A glyph index above 0xFFFF does not fit into two bytes, so its entry stays as it was.
        // Glyph 300 is written as 0x01, 0x2C.
        if (cid < 0 || int64_t(2) * cid + 1 >= bytes_->GetLength() || gid < 0 || gid > 0xFFFF)
            return;
        bytes_->GetData()[2 * cid] = uint8_t(gid >> 8);
        bytes_->GetData()[2 * cid + 1] = uint8_t(gid);
    }

private:
    GBuffer* bytes_;
};
}  // namespace

void GFEncodingComposite::EnumerateCIDToGID(CIDGIDProcessor& processor)
{
    if (!HasFont())
        GFException::Throw(kGFErrFontNotFound);
    const int32_t count = font_.GetGlyphCount();
    // Pairs each CID with the glyph of the same number. It starts at 1 because glyph 0 is not
    // reported on the other routes either.
    auto sequence = [&] {
        for (int32_t cid = 1; cid < count; ++cid)
            processor.Process(cid, cid);
    };
    if (cidToGIDMap_) {
        if (cidToGIDMap_->IsIdentity()) {
            sequence();
            return;
        }
        const GBuffer& b = cidToGIDMap_->GetBytes();
        const unsigned char* d = b.GetData();
        for (int32_t cid = 0; 2 * cid + 1 < b.GetLength(); ++cid) {
            int32_t gid = (d[2 * cid] << 8) | d[2 * cid + 1];
            if (gid != 0 && gid < count)
                processor.Process(cid, gid);
        }
        return;
    }
    if (!FontIs(&kGFKindFontTrueType)) {
        sequence();
        return;
    }
    if (IsIdentityCollection() && !HasUnicodeCMap()) {
        sequence();
        return;
    }
    // Only two-byte CIDs reach a TrueType font through these routes.
    for (int32_t cid = 0; cid <= 0xFFFF; ++cid) {
        int32_t gid = -1;
        if (UnicodeCoded() && !IsIdentityCollection()) {
            GFCodeArray codes;
            cmap_.CIDToCodes(cid, codes);
            for (const GSmallByteString& c : codes) {
                int32_t f = -1;
                if (c.GetLength() == 2 && font_.GetGlyphIndexByUnicode(c, 0, f) && f > 0) {
                    f = Vertical(f);
                    // CIDToGID settles on the first glyph it finds and then checks its range; here
                    // the search goes on to the CID's next code when the vertical glyph lies
                    // outside the font.
                    if (f > 0 && f < count) {
                        gid = f;
                        break;
                    }
                }
            }
        } else if (!CIDToGID(cid, gid, true)) {
            gid = -1;
        }
        if (gid > 0 && gid < count)
            processor.Process(cid, gid);
    }
}

void GFEncodingComposite::BuildCIDToGIDMap()
{
    // An existing map is kept. Without a font EnumerateCIDToGID would throw, so that case ends
    // here quietly.
    if (cidToGIDMap_ || !HasFont())
        return;
    if (IsIdentityCollection()) {
        SetCIDToGIDMap(new GFCIDToGIDMap);
        return;
    }
    // One pass over the 65536 CIDs of a two-byte map; CIDs without a glyph stay 0.
    GBuffer bytes;
    bytes.SetLength(131072);
    std::memset(bytes.GetData(), 0, 131072);
    CIDToGIDCreator creator(&bytes);
    EnumerateCIDToGID(creator);
    // From here on CIDToGID answers from the table. A two-byte CID without a glyph, which made it
    // fail before, now succeeds with glyph 0.
    SetCIDToGIDMap(new GFCIDToGIDMap(bytes));
}

int32_t GFEncodingComposite::TextLength(const void* text) const
{
    if (!text)
        return 0;
    if (UnicodeCoded())
        return GUnicodeEncoding::GetInstance()->TextLength(text);
    return GEncoding::TextLength(text);
}

void GFEncodingComposite::AdjustCodeBytes(GBuffer& bytes)
{
    // With an explicit map, CIDToGID reads the glyph from the table without going through
    // Vertical, so for vertical writing the code itself is exchanged for one that shows the
    // vertical glyph. Requiring the map also prevents a loop: GIDToCID, called through
    // GlyphIndexToCode, then uses Reverse and not UnicodeToBytes, which could call back into this
    // method.
    if (!cidToGIDMap_ || GetWritingMode() != 1 || !FontIs(&kGFKindFontTrueType))
        return;
    GFCodeArray codes;
    if (!Decode(bytes, codes))
        return;
    bool changed = false;
    for (GSmallByteString& c : codes) {
        int32_t gid = -1;
        if (!CodeToGlyphIndex(c, gid))
            continue;
        int32_t v = GFFontTrueType(font_).GetVerticalGlyph(gid);
        GSmallByteString vc;
        if (v != gid && GlyphIndexToCode(v, vc)) {
            c = vc;
            changed = true;
        }
    }
    if (changed) {
        GBuffer out;
        AppendCodesBytes(codes, out);
        bytes = out;
    }
}

bool GFEncodingComposite::CodeToGlyphIndex(const GSmallByteString& code, int32_t& gid)
{
    return CodeToGlyphIndex(code, gid, false);
}

bool GFEncodingComposite::CodeToGlyphIndex(const GSmallByteString& code, int32_t& gid, bool ignoreMap)
{
    int32_t cid = -1;
    return CodeToCID(code, cid) && CIDToGID(cid, gid, ignoreMap);
}

bool GFEncodingComposite::GlyphIndexToCode(int32_t gid, GSmallByteString& code)
{
    int32_t cid = -1, back = -1;
    GSmallByteString c;
    // The code found must lead back to gid. Two glyphs can share a Unicode value, so glyph 70 may
    // yield a code that shows glyph 12; such a code is refused and the caller's code stays
    // unchanged.
    if (!GIDToCID(gid, cid) || !CIDToCode(cid, c) || !CodeToGlyphIndex(c, back) || back != gid)
        return false;
    code = c;
    return true;
}

int32_t GFEncodingComposite::GetGlyphStatus(const GSmallByteString& code)
{
    if (!HasFont())
        return 1;
    int32_t gid = -1;
    if (!CodeToGlyphIndex(code, gid))
        return 2;
    // A glyph equal to glyph 0 counts as missing even under another index. The status is 1 without
    // a font, 2 for a code with no glyph of its own, and 0 otherwise.
    if (gid != 0 && font_.GetGlyph(gid) == font_.GetGlyph(0))
        return 2;
    return 0;
}

void GFEncodingComposite::GetCodeRanges(GFCodeRanges& ranges)
{
    // The ranges of the CMap's last usecmap ancestor, as the CMap reports them.
    ranges.clear();
    const GFCMapImp* last = cmap_.IsEmpty() ? nullptr : cmap_.Get();
    while (last && last->GetParent())
        last = last->GetParent();
    if (last)
        for (const GFCodeSpan& s : last->GetOwnCodeSpace())
            ranges.emplace_back(s.low.ToBytes(), s.high.ToBytes());
}

// Turns any nonzero mode into 1, the value that AdjustCodeBytes tests for.
int32_t GFEncodingComposite::GetWritingMode() { return !cmap_.IsEmpty() && cmap_.GetWritingMode() != 0 ? 1 : 0; }

bool GFEncodingComposite::MapCodeToUnicode(const GSmallByteString& code, GBuffer& unicode)
{
    int32_t cid = -1;
    if (!CodeToCID(code, cid))
        return false;
    if (UnicodeCoded()) {
        code.CopyToUnicode(unicode);
        return !unicode.IsEmpty();
    }
    if (!cidToUnicode_.IsEmpty() &&
        cidToUnicode_.CodeToUnicodeText(GSmallByteString::FromUInt16(cid & 0xFFFF), unicode) && !unicode.IsEmpty())
        return true;
    unicode.SetLength(0);
    int32_t gid = -1;
    GSmallByteString u;
    if (CIDToGlyphIndex(cid, gid) && font_.GetGlyphUnicode(gid, 0, u) && !u.IsEmpty()) {
        u.CopyToUnicode(unicode);
        return !unicode.IsEmpty();
    }
    return false;
}

// Appends to bytes, so callers pass an empty buffer. The attempts go from the unit itself as a
// code, through the collection's Unicode-to-CID map, to a glyph lookup in the font.
bool GFEncodingComposite::MapUnicodeToBytes(uint16_t unit, GBuffer& bytes)
{
    GSmallByteString u = GSmallByteString::FromUInt16(unit);
    int32_t cid = -1;
    GSmallByteString code;
    if (UnicodeCoded() && CodeToCID(u, cid)) {
        bytes.Append(u);
        return true;
    }
    if (!unicodeToCID_.IsEmpty() && unicodeToCID_.CodeToCID(u, cid) && CIDToCode(cid, code)) {
        bytes.Append(code);
        return true;
    }
    if (!HasFont())
        return false;
    int32_t g = -1;
    if (!font_.GetGlyphIndexByUnicode(u, 0, g) || g < 0)
        return false;
    g = Vertical(g);
    if (cidToGIDMap_) {
        if (!cidToGIDMap_->Reverse(g, cid))
            return false;
    } else if (FontIs(&kGFKindFontTrueType) && !IsIdentityCollection()) {
        // Glyph indexes are not CIDs here, so the glyph's own Unicode value is looked up in the
        // collection. After Vertical the glyph can be another one, and its value can then differ
        // from the unit asked for.
        GSmallByteString own;
        if (unicodeToCID_.IsEmpty() || !font_.GetGlyphUnicode(g, 0, own) || !unicodeToCID_.CodeToCID(own, cid))
            return false;
    } else {
        cid = g;
    }
    if (!CIDToCode(cid, code))
        return false;
    bytes.Append(code);
    return true;
}

bool GFEncodingComposite::MapCodeToGlyphName(const GSmallByteString& code, GBuffer& name)
{
    name.SetLength(0);
    GBuffer u;
    // The result must be checked, because a failed call leaves the replacement character in u and
    // an unmapped code would get that character's name. A ligature that maps to two units has no
    // single name and fails too.
    if (!CodeToUnicodeText(code, u) || u.GetUnitCount() != 1)
        return false;
    GBufferArray names;
    GUnicodeEncoding::GetInstance()->GetGlyphNames(GSmallByteString::FromUInt16(u.GetUnit(0)), names);
    if (names.GetCount() == 0)
        return false;
    name = names[0];
    if (HasFont())
        for (const GBuffer& n : names)
            if (!n.IsEmpty() && font_.HasGlyphNamed(n)) {
                name = n;
                break;
            }
    return !name.IsEmpty();
}

void GFEncodingComposite::MapGlyphNameToCode(const GBuffer& name, GSmallByteString& code)
{
    code.Clear();
    GSmallByteString u;
    GUnicodeEncoding::GetInstance()->GlyphNameToCode(name, u);
    GBuffer bytes;
    // UnicodeToBytes can fill bytes even when it fails, so its result decides whether they may be
    // decoded as the code for this name.
    if (u.GetLength() != 2 || !UnicodeToBytes(uint16_t(u.ToUInt()), bytes))
        return;
    if (!DecodeOne(bytes, code))
        code.Clear();
}

int32_t GFEncodingComposite::ConvertFromSameKind(const GBuffer& text, GEncoding* source, GBuffer& out)
{
    auto* src = static_cast<GFEncodingComposite*>(source);
    // CIDs carry over only between collections of the same name. In an Identity collection CID 34
    // can be a different character in each font, so the conversion goes through glyphs or Unicode.
    if (IsIdentityCollection() || registry_ != src->registry_ || ordering_ != src->ordering_)
        return ConvertFromOther(text, source, out);
    if (cmap_ == src->cmap_) {
        out = text;
        return kGConvertOK;
    }
    GFCodeArray codes;
    if (!src->Decode(text, codes))
        return kGConvertFailed;
    out.SetLength(0);
    int32_t result = kGConvertOK;
    for (const GSmallByteString& c : codes) {
        int32_t cid = -1;
        GSmallByteString mine;
        // The CID is the common ground: if the source code 0x0041 has CID 34, the output gets this
        // CMap's code for CID 34. Only codes without such a counterpart are converted one by one
        // through ConvertFromOther.
        if (src->CodeToCID(c, cid) && CIDToCode(cid, mine)) {
            AppendCodeBytes(mine, out);
            continue;
        }
        GBuffer one, converted;
        one.Append(c);
        int32_t r = ConvertFromOther(one, source, converted);
        if (r == kGConvertOK || r == kGConvertReplaced) {
            out.Append(converted);
            if (r == kGConvertReplaced)
                result = kGConvertReplaced;
        } else {
            return kGConvertFailed;
        }
    }
    return result;
}

// Looks for a code for '?' and ends with a two-byte zero code if there is none. It returns true on
// every path, so callers can count on a replacement.
bool GFEncodingComposite::GetReplacementCode(GSmallByteString& code)
{
    GSmallByteString q = GSmallByteString::FromUInt16('?');
    int32_t cid = -1;
    if (UnicodeCoded()) {
        code = q;
        return true;
    }
    GSmallByteString c;
    if (!unicodeToCID_.IsEmpty() && unicodeToCID_.CodeToCID(q, cid) && CIDToCode(cid, c)) {
        code = c;
        return true;
    }
    GBuffer bytes;
    if (HasUnicodeCMap() && unicodeMap_.UnicodeToCodeBytes('?', bytes) && DecodeOne(bytes, c)) {
        code = c;
        return true;
    }
    code = GSmallByteString::FromUInt16(0);
    return true;
}

bool GFEncodingComposite::GetCIDCMap(GFCMapCID& out) const
{
    if (cmap_.IsEmpty())
        return false;
    out = cmap_;
    return true;
}

// Only a missing font makes this fail; a CID without a glyph gets glyph 0. GetGlyphByCID therefore
// throws for a missing font, not for an unknown CID.
bool GFEncodingComposite::FindGlyphByCID(int32_t cid, GFGlyph& glyph)
{
    if (!HasFont())
        return false;
    int32_t gid = 0;
    if (!CIDToGlyphIndex(cid, gid))
        gid = 0;
    glyph = font_.GetGlyph(gid);
    return true;
}

GFGlyph GFEncodingComposite::GetGlyphByCID(int32_t cid)
{
    GFGlyph g;
    if (!FindGlyphByCID(cid, g))
        throw GFException(kGFErrGlyphNotFound);
    return g;
}
