// Composite and Unicode encoding set-up: CMaps fetched by name from the
// manager, the collection's ordering CMaps attached, CID-to-glyph maps and
// ToUnicode CMaps made where the font needs them.
#include "fontdb/GFParsedStreamManager.h"
#include "fontdb/GFToUnicodeCMap.h"
#include "fontformats/GFException.h"

namespace {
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

const std::vector<std::string>& GFParsedStreamManager::GetDefaultCMapCandidates()
{
    static const std::vector<std::string> kList{"Identity",    "UniJIS-UTF16", "UniGB-UTF16",
                                                "UniHojo-UTF16", "UniKS-UTF16", "UniCNS-UTF16"};
    return kList;
}

void GFParsedStreamManager::GetOrderingCMaps(const std::string& registry, const std::string& ordering, int32_t,
                                             int32_t writingMode, GFCMapUnicode& unicode, GFCMapCID& cid)
{
    const char* hv = writingMode == 1 ? "V" : "H";
    try {
        GFCMapUnicode u;
        if (GetCMapUnicode(registry + "-" + ordering + "-UCS2", u))
            unicode = u;
    } catch (const GFException&) {
    }
    if (registry != "Adobe")
        return;
    static const std::pair<const char*, const char*> kTable[] = {{"GB1", "UniGB-UTF16-"},     {"Japan1", "UniJIS-UTF16-"},
                                                                 {"Japan2", "UniHojo-UTF16-"}, {"CNS1", "UniCNS-UTF16-"},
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
    if (cmap.IsUnicodeBased())
        cid = cmap;
}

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
    if (!GetCMapCID(cmapName, cmap))
        throw GFException(kGFErrCMapNotFound);
    ConfigureCompositeEncoding(font, trueTypeIdentity, cmap, e);
}

void GFParsedStreamManager::ConfigureCompositeEncoding(const GFFont& font, bool trueTypeIdentity,
                                                       const GFCMapCID& cmap, GFEncodingComposite& e)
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
    CIDInfo(font, r, o, s);
    GFCMapUnicode u;
    GFCMapCID k;
    GetOrderingCMaps(r, o, s, cmap.GetWritingMode(), u, k);
    e.SetCIDSystemCMaps(u, k, r, o, s);
    if (font.IsEmpty())
        return;
    bool identity = r == "Adobe" && o == "Identity";
    if (font.GetRawImp()->IsKind(&kGFKindFontTrueType) && trueTypeIdentity) {
        if (identity)
            e.SetCIDToGIDMap(new GFCIDToGIDMap);
        else
            e.BuildCIDToGIDMap();
    }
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
    if (!r.empty() && !o.empty() && s >= 0) {
        GFCMapUnicode u;
        GFCMapCID c;
        GetOrderingCMaps(r, o, s, writingMode == 1 ? 1 : 0, u, c);
        if (!c.IsEmpty())
            e.SetCIDCMap(c);
    }
}
