// Simple encoding set-up for fonts shown without a CMap and for PDF fonts.
#include "fontdb/GFSimpleEncodingSetup.h"

#include "fontdb/GFToUnicodeCMap.h"
#include "fontformats/GFFontImp.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {
bool Is(const GBuffer& b, const char* s)
{
    return b.GetLength() == int32_t(std::strlen(s)) && std::memcmp(b.GetData(), s, size_t(b.GetLength())) == 0;
}

bool IsTrueType(const GFFont& f) { return !f.IsEmpty() && f.GetRawImp()->IsKind(&kGFKindFontTrueType); }

std::string Str(const GBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.GetData()), size_t(b.GetLength()));
}

// Step 4 of the set-up: a ToUnicode CMap only when some code reaches Unicode
// although its glyph name does not through the standard glyph list.
void CheckToUnicode(GFEncodingSimple& e)
{
    for (int c = 0; c < 256; ++c) {
        GBuffer name;
        e.CodeToGlyphName(GFByteCode(c), name);
        if (!name.IsEmpty()) {
            GSmallByteString u;
            GUnicodeEncoding::GetInstance()->GlyphNameToCode(name, u);
            if (!u.IsEmpty())
                continue;
        }
        GBuffer text, u;
        text.AppendByte(uint8_t(c));
        if (e.ConvertToUnicode(text, GUnicodeEncoding::GetInstance(), u) == kGConvertOK && !u.IsEmpty()) {
            // One such code is enough: the CMap is built for the whole encoding.
            GFBuildToUnicodeCMap(e);
            return;
        }
    }
}

// Gives glyph names one-byte codes as far as they fit. Names that WinAnsiEncoding already encodes
// keep that code; the others become differences on free codes, from 255 down. Codes 0 and 32 are
// kept for .notdef and space, which leaves 254.
void LayGlyphNames(const GFFont& font, const GString& sample, GFEncodingSimple& e)
{
    e.SetBaseEncodingName(GBuffer("WinAnsiEncoding"));
    std::vector<std::string> names;
    for (int32_t g = 0; g < font.GetGlyphCount(); ++g) {
        GBuffer n;
        if (font.GetGlyphName(g, 2, n) && !n.IsEmpty())
            names.push_back(Str(n));
    }
    const std::pair<int, const char*> fixed[] = {{0, ".notdef"}, {32, "space"}};
    for (const auto& [code, name] : fixed) {
        auto it = std::find(names.begin(), names.end(), name);
        if (it != names.end())
            names.erase(it);
    }
    // Sorting makes the layout depend on the names and not on the glyph order.
    std::sort(names.begin(), names.end());
    GEncoding* win = GWinAnsiEncoding::GetInstance();
    auto winCode = [&](const std::string& n) {
        GSmallByteString c;
        win->GlyphNameToCode(GBuffer(n.data(), int32_t(n.size())), c);
        return c;
    };
    const size_t kFree = 256 - 2;
    if (names.size() > kFree) {
        std::set<std::string> wanted;
        GBuffer u;
        sample.ConvertTo(u, GUnicodeEncoding::GetInstance());
        for (int32_t i = 0; i < u.GetUnitCount(); ++i) {
            GBufferArray list;
            GUnicodeEncoding::GetInstance()->GetGlyphNames(GSmallByteString::FromUInt16(u.GetUnit(i)), list);
            for (const GBuffer& n : list)
                wanted.insert(Str(n));
        }
        // Drops names from the end of the sorted list, sparing those WinAnsiEncoding encodes or
        // the sample needs, and stops at 254. More remain if too many are spared; those that then
        // find no free code stay unencoded.
        for (size_t i = names.size(); i-- > 0 && names.size() > kFree;)
            if (winCode(names[i]).IsEmpty() && !wanted.count(names[i]))
                names.erase(names.begin() + std::ptrdiff_t(i));
    }
    if (names.empty())
        return;
    std::set<int> used{0, 32};
    for (const auto& [code, name] : fixed) {
        GBuffer cur;
        e.CodeToGlyphName(GFByteCode(code), cur);
        if (!Is(cur, name))
            e.SetDifference(uint8_t(code), GBuffer(name));
    }
    std::vector<std::string> unplaced;
    // Names that already have a code claim it first; placing the others in the same pass could
    // overwrite a code that a later name needs.
    for (const std::string& n : names) {
        GSmallByteString c;
        e.GlyphNameToCode(GBuffer(n.data(), int32_t(n.size())), c);
        if (c.GetLength() == 1)
            used.insert(c.GetData()[0]);
        else
            unplaced.push_back(n);
    }
    // With 255 used, 254 and 253 free, and alpha and beta unplaced, beta gets 254 and alpha 253.
    for (int c = 255; c >= 0 && !unplaced.empty(); --c) {
        if (used.count(c))
            continue;
        const std::string& n = unplaced.back();
        e.SetDifference(uint8_t(c), GBuffer(n.data(), int32_t(n.size())));
        unplaced.pop_back();
    }
}
}  // namespace

void GFMakeSampleText(const GString& sample, const GFFont& font, GBuffer& out)
{
    out.SetLength(0);
    sample.ConvertTo(out, GUnicodeEncoding::GetInstance());
    int32_t n = out.GetUnitCount();
    if (n >= 50 || font.IsEmpty())
        return;
    int32_t g = font.GetGlyphCount();
    // Spreads the picks over the font. With 10 units in the sample and 400 glyphs, 40 more are
    // wanted and 400 / 40 takes every tenth glyph; with 40 glyphs or fewer each one is tried.
    // Glyphs without Unicode are skipped, so the result can stay under 50 units.
    int32_t step = (50 - n) < g ? g / (50 - n) : 1;
    for (int32_t id = 0; id < g; id += step) {
        GSmallByteString u;
        if (font.GetGlyphUnicode(id, 2, u) && !u.IsEmpty()) {
            GBuffer t;
            u.CopyToUnicode(t);
            out.Append(t);
        }
    }
}

// Callers test the result for 0 and for 2; the 1 given for an empty font, or one that is not
// TrueType, matches neither.
int32_t GFGetCMapKind(const GFFont& font)
{
    // The font's own answer, which counts every Unicode subtable (platform 0
    // in all its encodings, and 3/1 and 3/10).
    return IsTrueType(font) ? font.GetCMapKind() : 1;
}

int32_t GFCountEncodableChars(const GBuffer& sample, GEncoding* encoding)
{
    int32_t count = 0;
    for (int32_t i = 0; i < sample.GetUnitCount(); ++i) {
        GBuffer one, out;
        one.AppendUnit(sample.GetUnit(i));
        if (encoding->ConvertFrom(one, GUnicodeEncoding::GetInstance(), out) == kGConvertOK)
            ++count;
    }
    return count;
}

// Counts the sample units whose glyph the built-in encoding can reach; a font without such an
// encoding scores 0.
int32_t GFCountBuiltInGlyphHits(const GBuffer& sample, const GFFont& font)
{
    GFGlyphIndexArray ids;
    if (!font.GetBuiltInEncoding(ids))
        return 0;
    std::set<int32_t> set;
    for (int32_t id : ids)
        if (id >= 0)
            set.insert(id);
    int32_t count = 0;
    for (int32_t i = 0; i < sample.GetUnitCount(); ++i) {
        int32_t g = -1;
        if (font.GetGlyphIndexByUnicode(GSmallByteString::FromUInt16(sample.GetUnit(i)), 1, g) && set.count(g))
            ++count;
    }
    return count;
}

void GFSetupSimpleEncoding(const GFFont& font, bool builtIn, const GString& sample, GFEncodingSimple& e)
{
    e.Reset();
    e.SetFont(font);
    if (IsTrueType(font)) {
        int32_t k = GFGetCMapKind(font);
        const char* base = "BuiltInEncoding";
        // A request for the built-in encoding is honoured without counting unless the kind is 0,
        // which also rules that encoding out in the comparison below.
        if (!builtIn || k == 0) {
            GBuffer p;
            GFMakeSampleText(sample, font, p);
            int32_t w = GFCountEncodableChars(p, GWinAnsiEncoding::GetInstance());
            int32_t m = GFCountEncodableChars(p, GMacRomanEncoding::GetInstance());
            base = "WinAnsiEncoding";
            if (m > w) {
                base = "MacRomanEncoding";
                w = m;
            }
            // The built-in encoding must reach more than twice as many units as the better of the
            // two named ones: with w at 20, 41 hits win and 40 do not.
            if (k != 0 && GFCountBuiltInGlyphHits(p, font) > 2 * w)
                base = "BuiltInEncoding";
        }
        e.SetBaseEncodingName(GBuffer(base));
    } else if (!font.IsEmpty()) {
        LayGlyphNames(font, sample, e);
    }
    // Runs last because it tests the finished mapping from codes to names and text.
    CheckToUnicode(e);
}

void GFApplyPDFEncodingRules(const GString& postScriptName, bool trueType, bool symbolicCMapOnly, bool symbolic,
                             bool nonsymbolic, bool embedded, const GBuffer& n,
                             const std::map<uint8_t, GBuffer>& differences, const GFCMapUnicode& toUnicode,
                             GFEncodingSimple& e)
{
    e.Reset();
    // Differences go in before the base is chosen, since HasDifferences steers that choice for
    // symbolic TrueType fonts.
    for (const auto& [code, name] : differences)
        e.SetDifference(code, name);
    if (!toUnicode.IsEmpty())
        e.SetToUnicodeCMap(toUnicode);
    bool roman = Is(n, "MacRomanEncoding") || Is(n, "WinAnsiEncoding");
    // Outside TrueType only the base name is decided, with no delegate and no lookup mode. An
    // empty n gives BuiltInEncoding for a symbolic font and StandardEncoding otherwise; an
    // unrecognised name gives BuiltInEncoding.
    if (!trueType) {
        GBuffer base = n;
        if (n.IsEmpty())
            base = symbolic ? "BuiltInEncoding" : "StandardEncoding";
        else if (!roman && !Is(n, "MacExpertEncoding"))
            base = "BuiltInEncoding";
        e.SetBaseEncodingName(base);
        return;
    }
    GFEncodingSimple* delegate = nullptr;
    // With no base name, no differences and no nonsymbolic flag, the font's built-in encoding is
    // used.
    if (nonsymbolic || !n.IsEmpty() || !differences.empty()) {
        if (!symbolic) {
            GBuffer base = n;
            if (n.IsEmpty())
                base = "StandardEncoding";
            else if (Is(n, "MacExpertEncoding"))
                base = "NoEncoding";
            else if (!roman)
                base = "StandardEncoding";
            e.SetBaseEncodingName(base);
        } else {
            auto* a = new GFEncodingSimple;
            a->AddRef();
            if (roman) {
                e.SetBaseEncodingName(n);
                a->SetBaseEncodingName(GBuffer("WinAnsiEncoding"));
            } else if (n.IsEmpty() || Is(n, "MacExpertEncoding") || e.HasDifferences()) {
                e.SetBaseEncodingName(GBuffer("WinAnsiEncoding"));
                a->SetBaseEncodingName(GBuffer("WinAnsiEncoding"));
            } else {
                e.SetBaseEncodingName(GBuffer("BuiltInEncoding"));
                a->SetBaseEncodingName(GBuffer("BuiltInEncoding"));
            }
            if (symbolicCMapOnly)
                a->SetBaseEncodingName(GBuffer("BuiltInEncoding"));
            // The delegate is attached only when it can answer differently from e:
            // MacRomanEncoding in e beside WinAnsiEncoding in a qualifies, WinAnsiEncoding in both
            // without differences does not.
            if (!(a->GetBaseEncodingName() == e.GetBaseEncodingName()) || e.HasDifferences()) {
                e.SetGlyphDelegate(a);
                delegate = a;
            }
            // Gives up the reference taken by AddRef. delegate is still used below, which relies
            // on e holding its own reference.
            GRefCount::Release(a);
        }
    } else {
        e.SetBaseEncodingName(GBuffer("BuiltInEncoding"));
    }
    // The mode follows the delegate's base when there is one. BuiltInEncoding gives 2; another
    // base gives 0 if not embedded and 2 if embedded, except that an embedded font named Symbol
    // gets 0 when symbolic and 1 when not. Both encodings receive the same mode.
    GFEncodingSimple& r = delegate ? *delegate : e;
    int32_t mode = 2;
    if (!Is(r.GetBaseEncodingName(), "BuiltInEncoding")) {
        mode = 0;
        if (embedded) {
            mode = 2;
            if (postScriptName == GString("Symbol"))
                mode = symbolic ? 0 : 1;
        }
    }
    e.SetLookupMode(mode);
    if (delegate)
        delegate->SetLookupMode(mode);
}

void GFSetupPDFSimpleEncoding(const GFFont& font, bool symbolic, bool nonsymbolic, bool embedded,
                              const GBuffer& baseName, const std::map<uint8_t, GBuffer>& differences,
                              const GFCMapUnicode& toUnicode, GFEncodingSimple& encoding)
{
    GString ps;
    if (!font.IsEmpty())
        font.GetPostScriptName(ps);
    GFApplyPDFEncodingRules(ps, IsTrueType(font), GFGetCMapKind(font) == 2, symbolic, nonsymbolic, embedded, baseName,
                            differences, toUnicode, encoding);
    // The rules begin with Reset, so the font is set after them.
    encoding.SetFont(font);
}

void GFSetupPDFSimpleEncodingByName(const GString& postScriptName, bool trueType, bool symbolic, bool nonsymbolic,
                                    bool embedded, const GBuffer& baseName,
                                    const std::map<uint8_t, GBuffer>& differences, const GFCMapUnicode& toUnicode,
                                    GFEncodingSimple& encoding)
{
    // There is no font here whose cmap could be inspected, so symbolicCMapOnly is passed as false,
    // and the encoding is not given a font.
    GFApplyPDFEncodingRules(postScriptName, trueType, false, symbolic, nonsymbolic, embedded, baseName, differences,
                            toUnicode, encoding);
}
