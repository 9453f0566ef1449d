// Composite and Unicode encoding set-up: CMaps fetched by name from the
// manager, the collection's ordering CMaps attached, CID-to-glyph maps and
// ToUnicode CMaps made where the font needs them.
#include "fontdb/GFParsedStreamManager.h"
#include "fontdb/GFSimpleEncodingSetup.h"
#include "fontdb/GFToUnicodeCMap.h"
#include "fontformats/GFException.h"

namespace {
// Leaves r, o and s untouched when it returns false. Callers rely on that: they preload defaults
// and ignore the result.
bool CIDInfo(const GFFont& f, std::string& r, std::string& o, int32_t& s)
{
    if (f.IsEmpty())
        return false;
    GString rs, os;
    int32_t sup = -1;
    bool ok = false;
    if (f.GetRawImp()->IsKind(&kGFKindFontType1))
        ok = GFFontType1(f).GetCIDSystemInfo(rs, os, sup);
    else if (f.GetRawImp()->IsKind(&kGFKindFontCFF))
        ok = GFFontCFF(f).GetCIDSystemInfo(rs, os, sup);
    if (!ok)
        return false;
    r = rs.ToUTF8();
    o = os.ToUTF8();
    s = sup;
    return true;
}
}  // namespace

// The order matters, since the choosing methods below walk the list from the front and may stop at
// the first match. The static list lives until the program ends, so the reference stays valid.
const std::vector<std::string>& GFParsedStreamManager::GetDefaultCMapCandidates()
{
    static const std::vector<std::string> kList{"Identity",      "UniJIS-UTF16", "UniGB-UTF16",
                                                "UniHojo-UTF16", "UniKS-UTF16",  "UniCNS-UTF16"};
    return kList;
}

// The two results are looked up independently, and one that is not found keeps whatever the caller
// passed in. For "Adobe", "Japan1" and writing mode 1 the names are Adobe-Japan1-UCS2 and
// UniJIS-UTF16-V. Any writing mode other than 1 counts as horizontal.
void GFParsedStreamManager::GetOrderingCMaps(const std::string& registry, const std::string& ordering, int32_t,
                                             int32_t writingMode, GFCMapUnicode& unicode, GFCMapCID& cid)
{
    const char* hv = writingMode == 1 ? "V" : "H";
    // A GFException while loading is treated like a missing CMap, so a failure here does not
    // prevent the second lookup. Other exception types pass through.
    try {
        GFCMapUnicode u;
        if (GetCMapUnicode(registry + "-" + ordering + "-UCS2", u))
            unicode = u;
    } catch (const GFException&) {
    }
    // The table holds orderings of the Adobe registry only; the UCS2 lookup above is tried for
    // every registry.
    if (registry != "Adobe")
        return;
    static const std::pair<const char*, const char*> kTable[] = {{"GB1", "UniGB-UTF16-"},
                                                                 {"Japan1", "UniJIS-UTF16-"},
                                                                 {"Japan2", "UniHojo-UTF16-"},
                                                                 {"CNS1", "UniCNS-UTF16-"},
                                                                 {"Korea1", "UniKS-UTF16-"}};
    for (const auto& [o, stem] : kTable) {
        if (ordering != o)
            continue;
        try {
            GFCMapCID c;
            if (GetCMapCID(std::string(stem) + hv, c))
                cid = c;
        } catch (const GFException&) {
        }
    }
}

void GFParsedStreamManager::GetOrderingCMapsOf(const GFCMapCID& cmap, GFCMapUnicode& unicode, GFCMapCID& cid)
{
    std::string r, o;
    cmap.GetRegistry(r);
    cmap.GetOrdering(o);
    GetOrderingCMaps(r, o, cmap.GetSupplement(), cmap.GetWritingMode(), unicode, cid);
    // A Unicode-based CMap already leads from Unicode to CIDs, so it replaces whatever the table
    // lookup gave.
    if (cmap.IsUnicodeBased())
        cid = cmap;
}

// A CMap that was not found is handed on empty, together with the names and supplement as given.
void GFParsedStreamManager::SetupCIDSystemCMaps(const std::string& registry, const std::string& ordering,
                                                int32_t supplement, int32_t writingMode, GFEncodingComposite& e)
{
    GFCMapUnicode u;
    GFCMapCID c;
    GetOrderingCMaps(registry, ordering, supplement, writingMode, u, c);
    e.SetCIDSystemCMaps(u, c, registry, ordering, supplement);
}

void GFParsedStreamManager::SetupCompositeEncoding(const GFFont& font, bool trueTypeIdentity,
                                                   const std::string& cmapName, GFEncodingComposite& e)
{
    GFCMapCID cmap;
    // The lookup comes first, so a missing CMap throws before e has been changed.
    if (!GetCMapCID(cmapName, cmap))
        throw GFException(kGFErrCMapNotFound);
    ConfigureCompositeEncoding(font, trueTypeIdentity, cmap, e);
}

// Reset() has to come first, as everything after it fills e again. The CID-to-glyph map and the
// ToUnicode CMap come last because they depend on the final registry and ordering, and both are
// left out when there is no font.
void GFParsedStreamManager::ConfigureCompositeEncoding(const GFFont& font, bool trueTypeIdentity, const GFCMapCID& cmap,
                                                       GFEncodingComposite& e)
{
    e.Reset();
    e.SetCMap(cmap);
    if (font.IsEmpty())
        e.ClearFont();
    else
        e.SetFont(font);
    std::string r, o;
    cmap.GetRegistry(r);
    cmap.GetOrdering(o);
    int32_t s = cmap.GetSupplement();
    // The CMap's own collection is the default, and a CID font's collection overrides it. A font
    // of Adobe-Japan1 used with Identity-H ends with ordering "Japan1", so the UniJIS-UTF16 CMap
    // is attached and identity below is false.
    CIDInfo(font, r, o, s);
    GFCMapUnicode u;
    GFCMapCID k;
    GetOrderingCMaps(r, o, s, cmap.GetWritingMode(), u, k);
    e.SetCIDSystemCMaps(u, k, r, o, s);
    if (font.IsEmpty())
        return;
    bool identity = r == "Adobe" && o == "Identity";
    // CIDInfo() asks only Type 1 and CFF fonts, so for TrueType the collection is the CMap's.
    // Identity-H then gets a default-constructed map, while a CMap such as UniJIS-UTF16-H gets one
    // built by the encoding.
    if (font.GetRawImp()->IsKind(&kGFKindFontTrueType) && trueTypeIdentity) {
        if (identity)
            e.SetCIDToGIDMap(new GFCIDToGIDMap);
        else
            e.BuildCIDToGIDMap();
    }
    // An identity collection has no entry in the ordering table, so Unicode values have to come
    // from a CMap built for this encoding.
    if (!cmap.IsUnicodeBased() && identity)
        GFBuildToUnicodeCMap(e);
}

void GFParsedStreamManager::SetupUnicodeEncoding(const GFFont& font, int32_t writingMode, GFEncodingUnicode& e)
{
    e.Reset();
    std::string r, o;
    int32_t s = -1;
    CIDInfo(font, r, o, s);
    if (font.IsEmpty())
        e.ClearFont();
    else
        e.SetFont(font);
    e.SetWritingMode(writingMode);
    // A font without CID information leaves the names empty and s at -1, and then no CID CMap is
    // set. Only the CID CMap is used here; the Unicode one is dropped.
    if (!r.empty() && !o.empty() && s >= 0) {
        GFCMapUnicode u;
        GFCMapCID c;
        GetOrderingCMaps(r, o, s, writingMode == 1 ? 1 : 0, u, c);
        if (!c.IsEmpty())
            e.SetCIDCMap(c);
    }
}

// ---------------------------------------------------------------------------
// Choosing a CID CMap for a font and a sample text.

namespace {
// UTF-16 units (native order) as the big-endian bytes of CMap codes.
GBuffer BigEndianUnits(const GBuffer& units)
{
    // Unit 0x3042 becomes the bytes 30 42 on any host. A surrogate pair stays two units and gives
    // four bytes.
    GBuffer out;
    for (int32_t i = 0; i < units.GetUnitCount(); ++i) {
        uint16_t u = units.GetUnit(i);
        out.AppendByte(uint8_t(u >> 8));
        out.AppendByte(uint8_t(u));
    }
    return out;
}

// "UniJIS-UTF16" with writing mode 1 gives "UniJIS-UTF16-V"; any other mode gives "-H".
std::string CandidateName(const std::string& stem, int32_t writingMode)
{
    return stem + (writingMode == 1 ? "-V" : "-H");
}

// An empty list means the default list, not an empty search. The result refers to the caller's
// vector or to the static one, so it must not outlive the argument.
const std::vector<std::string>& OrDefault(const std::vector<std::string>& candidates)
{
    return candidates.empty() ? GFParsedStreamManager::GetDefaultCMapCandidates() : candidates;
}

// The empty test must come first, because GetRawImp() is dereferenced after it.
bool HasKind(const GFFont& f, GFKindTag tag) { return !f.IsEmpty() && f.GetRawImp()->IsKind(tag); }

// Every CID has a code in the CMap (tested from the last to the first).
bool EveryCIDHasCode(const GFCMapCID& cmap, const GFCIDArray& cids)
{
    // An empty array passes, and the first CID without a code ends the test.
    for (int32_t i = cids.GetCount() - 1; i >= 0; --i) {
        GSmallByteString code;
        if (!cmap.FindCodeForCID(cids[i], code))
            return false;
    }
    return true;
}
}  // namespace

// Tries the cheapest proof first: the text already uses this very CMap, then it shares the
// collection, and last it goes through Unicode.
bool GFParsedStreamManager::CMapCoversText(const GFCMapCID& cmap, const GString& text)
{
    if (auto* composite = dynamic_cast<GFEncodingComposite*>(text.GetEncoding())) {
        const GFCMapCID& own = composite->GetCMap();
        if (!own.IsEmpty() && own.GetRawImp() == cmap.GetRawImp())
            return true;
        std::string r, o;
        cmap.GetRegistry(r);
        cmap.GetOrdering(o);
        // With equal registry and ordering a CID means the same character in both CMaps, so the
        // CIDs can be compared without a detour through Unicode. A decoding failure here is final
        // and does not fall back to the Unicode route.
        if (!own.IsEmpty() && composite->GetRegistry() == r && composite->GetOrdering() == o) {
            GFCIDArray cids;
            if (!own.DecodeToCIDs(text.GetBuffer(), cids))
                return false;
            return EveryCIDHasCode(cmap, cids);
        }
    }
    GBuffer units;
    if (text.ConvertTo(units, GUnicodeEncoding::GetInstance()) != kGConvertOK)
        return false;
    GBuffer bytes = BigEndianUnits(units);
    GFCIDArray cids;
    // The codes of such a CMap are the UTF-16 bytes themselves, so decoding them is the whole
    // test.
    if (cmap.IsUnicodeKeyed())
        return cmap.DecodeToCIDs(bytes, cids);
    // Otherwise the text goes from Unicode to CIDs through the collection's ordering CMap, and
    // each CID must then have a code in cmap. Without an ordering CMap nothing can be shown, and
    // the answer is false.
    GFCMapUnicode u;
    GFCMapCID ordering;
    GetOrderingCMapsOf(cmap, u, ordering);
    if (ordering.IsEmpty() || !ordering.DecodeToCIDs(bytes, cids))
        return false;
    return EveryCIDHasCode(cmap, cids);
}

// Expects out to be empty on entry, as ChooseCMap() leaves it, because the fallback is stored only
// while out is empty.
void GFParsedStreamManager::ChooseCMapForCIDFont(const GString& sample, const std::string& registry,
                                                 const std::string& ordering, int32_t, int32_t writingMode,
                                                 const std::vector<std::string>& candidates, GFCMapCID& out)
{
    for (const std::string& stem : OrDefault(candidates)) {
        GFCMapCID k;
        if (!GetCMapCID(CandidateName(stem, writingMode), k) || k.IsEmpty())
            continue;
        // Identity is taken as soon as it loads, with no test of collection or text, and it
        // replaces a fallback stored earlier. Its place in the list therefore decides whether
        // later stems are tried.
        if (stem == "Identity") {
            out = k;
            return;
        }
        std::string r, o;
        k.GetRegistry(r);
        k.GetOrdering(o);
        if (r != registry || o != ordering)
            continue;
        if (CMapCoversText(k, sample)) {
            out = k;
            return;
        }
        if (out.IsEmpty())
            out = k;  // the first CMap of the collection is the fallback
    }
}

// Scores each candidate by how much of the sample it covers and keeps the best. The comparison is
// strict, so with scores 3, 5, 5 the second candidate stays chosen.
void GFParsedStreamManager::ChooseCMapForTrueType(const GFFont& font, bool trueTypeIdentity, const GString& sample,
                                                  int32_t writingMode, const std::vector<std::string>& candidates,
                                                  GFCMapCID& out)
{
    GBuffer units;
    GFMakeSampleText(sample, font, units);
    const GBuffer p = BigEndianUnits(units);
    // Starting at -1 lets the first usable CMap in even with a score of 0, so out is filled
    // although nothing matched.
    int32_t best = -1;
    for (const std::string& stem : OrDefault(candidates)) {
        const std::string name = CandidateName(stem, writingMode);
        GFCMapCID k;
        if (stem == "Identity") {
            // Identity is accepted only while no earlier candidate has covered anything, that is
            // with best at -1 or 0. Once one has scored 1 or more, Identity is passed over.
            if (trueTypeIdentity && best <= 0 && GetCMapCID(name, k) && !k.IsEmpty()) {
                out = k;
                return;
            }
            continue;
        }
        if (!GetCMapCID(name, k) || k.IsEmpty())
            continue;
        GFCIDArray cids;
        if (k.IsUnicodeKeyed()) {
            // Full coverage ends the search at once; after a failed decoding the number of CIDs
            // obtained serves as the score.
            if (k.DecodeToCIDs(p, cids)) {
                out = k;
                return;
            }
            if (cids.GetCount() > best) {
                out = k;
                best = cids.GetCount();
            }
            continue;
        }
        std::string r, o;
        k.GetRegistry(r);
        k.GetOrdering(o);
        GFCMapUnicode u;
        GFCMapCID ordering;
        GetOrderingCMaps(r, o, k.GetSupplement(), k.GetWritingMode(), u, ordering);
        if (ordering.IsEmpty())
            continue;
        // The result is ignored on purpose of scoring: CIDs from a partly decoded sample still
        // count. Unlike the Unicode-keyed case, a full count does not end the search.
        ordering.DecodeToCIDs(p, cids);
        int32_t count = 0;
        for (int32_t cid : cids) {
            GSmallByteString code;
            count += k.FindCodeForCID(cid, code) ? 1 : 0;
        }
        if (count > best) {
            out = k;
            best = count;
        }
    }
}

// Picks the strategy by font kind. An empty font, or one of another kind, selects nothing and ends
// in the exception below.
void GFParsedStreamManager::ChooseCMap(const GFFont& font, bool trueTypeIdentity, const GString& sample,
                                       int32_t writingMode, const std::vector<std::string>& candidates, GFCMapCID& out)
{
    // Clearing out first makes the final test reliable and gives the CID search its empty start.
    out = GFCMapCID();
    const bool cff = HasKind(font, &kGFKindFontCFF);
    if (cff || HasKind(font, &kGFKindFontType1)) {
        GString r, o;
        int32_t s = -1;
        bool cid = cff ? GFFontCFF(font).GetCIDSystemInfo(r, o, s) : GFFontType1(font).GetCIDSystemInfo(r, o, s);
        // A Type 1 or CFF font without CID information takes the Identity CMap directly, and the
        // candidates are not consulted.
        if (cid)
            ChooseCMapForCIDFont(sample, r.ToUTF8(), o.ToUTF8(), s, writingMode, candidates, out);
        else
            GetCMapCID(writingMode == 1 ? "Identity-V" : "Identity-H", out);
    } else if (HasKind(font, &kGFKindFontTrueType)) {
        ChooseCMapForTrueType(font, trueTypeIdentity, sample, writingMode, candidates, out);
    }
    if (out.IsEmpty())
        throw GFException(kGFErrCMapNotFound);
}

void GFParsedStreamManager::ChooseCMap(const GFFont& font, bool trueTypeIdentity, const GString& sample,
                                       int32_t writingMode, GFCMapCID& out)
{
    ChooseCMap(font, trueTypeIdentity, sample, writingMode, GetDefaultCMapCandidates(), out);
}

void GFParsedStreamManager::SetupCompositeEncodingForText(const GFFont& font, bool trueTypeIdentity,
                                                          const GString& sample, int32_t writingMode,
                                                          const std::vector<std::string>& candidates,
                                                          GFEncodingComposite& e)
{
    GFCMapCID cmap;
    // The choice may throw, and e is still unchanged at that point.
    ChooseCMap(font, trueTypeIdentity, sample, writingMode, candidates, cmap);
    ConfigureCompositeEncoding(font, trueTypeIdentity, cmap, e);
}

void GFParsedStreamManager::SetupCompositeEncodingForText(const GFFont& font, bool trueTypeIdentity,
                                                          const GString& sample, int32_t writingMode,
                                                          GFEncodingComposite& e)
{
    SetupCompositeEncodingForText(font, trueTypeIdentity, sample, writingMode, GetDefaultCMapCandidates(), e);
}
