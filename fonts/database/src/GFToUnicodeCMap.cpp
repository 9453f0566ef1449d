// The ToUnicode CMap writer.
#include "fontdb/GFToUnicodeCMap.h"

#include "fontformats/GFEncoding.h"
#include "fontformats/GFLimits.h"
#include "foundation/GInStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Writes ToUnicode CMaps as text and attaches them to encodings. Pairs of code and UTF-16BE text
// are collected first, for codes 0 to 255 of a simple encoding or from the codes of a CID CMap
// together with its code space ranges; the writer then lays them out as CMap text.
// GFBuildToUnicodeCMap parses that text back into a CMap object and sets it on the encoding, while
// GFToUnicodeCMapTextOf returns text, taken from the CMap's own file when that can be read.
void GFAppendHexDigit(int value, GBuffer& out) { out.AppendByte(uint8_t(value < 10 ? 48 + value : 55 + value)); }

void GFAppendHex(const GSmallByteString& code, GBuffer& out)
{
    for (int i = 0; i < code.GetLength(); ++i) {
        // High half first: byte 63 gives the digits 3 (48 + 3) and F (55 + 15).
        GFAppendHexDigit(code.GetData()[i] >> 4, out);
        GFAppendHexDigit(code.GetData()[i] & 15, out);
    }
}

namespace {
void Text(GBuffer& out, const char* s) { out.Append(s, int32_t(std::strlen(s))); }
}  // namespace

bool GFWriteToUnicodeCMapText(const std::vector<GFToUnicodePair>& pairs,
                              const std::vector<std::pair<GSmallByteString, GSmallByteString>>& ranges, bool simple,
                              GBuffer& out)
{
    out.SetLength(0);
    // Without pairs, or without ranges when the CMap is not simple, nothing is written and out
    // stays empty.
    if (pairs.empty() || (!simple && ranges.empty()))
        return false;
    Text(out, "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\nCIDSystemInfo\n"
              "<< /Registry (Adobe)\n/Ordering (UCS) /Supplement 0 >> def\n/CMapName /Adobe-Identity-UCS def\n"
              "/CMapType 2 def\n");
    if (simple) {
        Text(out, "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n");
    } else {
        Text(out, (std::to_string(ranges.size()) + " begincodespacerange\n").c_str());
        for (const auto& [low, high] : ranges) {
            Text(out, "<");
            GFAppendHex(low, out);
            Text(out, "> <");
            GFAppendHex(high, out);
            Text(out, ">\n");
        }
        Text(out, "endcodespacerange\n");
    }
    // Blocks hold at most 100 entries: 250 pairs give blocks of 100, 100 and 50.
    for (size_t i = 0; i < pairs.size(); i += 100) {
        size_t n = std::min<size_t>(100, pairs.size() - i);
        Text(out, (std::to_string(n) + " beginbfchar\n").c_str());
        for (size_t k = i; k < i + n; ++k) {
            Text(out, "<");
            GFAppendHex(pairs[k].code, out);
            Text(out, "> <");
            GFAppendHex(pairs[k].unicode, out);
            Text(out, ">\n");
        }
        Text(out, "endbfchar\n");
    }
    Text(out, "endcmap CMapName currentdict /CMap defineresource pop end end\n");
    return true;
}

void GFCollectToUnicodePairs(const GFCMapCID& cmap,
                             const std::function<bool(const GSmallByteString&, GSmallByteString&)>& toUnicode,
                             std::vector<GFToUnicodePair>& out, int64_t maxCodes)
{
    out.clear();
    GFCMapCIDCodeIterator it(cmap, false);
    // maxCodes limits the codes visited, not the pairs kept, so codes without Unicode text count
    // too.
    for (int64_t n = 0; n < maxCodes && it.Next(); ++n) {
        GFToUnicodePair p;
        p.code = it.GetCode();
        if (toUnicode(p.code, p.unicode) && p.unicode.GetLength() > 0)
            out.push_back(p);
    }
}

GFCMapUnicode GFMakeToUnicodeCMap(const std::vector<GFToUnicodePair>& pairs,
                                  const std::vector<std::pair<GSmallByteString, GSmallByteString>>& ranges, bool simple)
{
    GBuffer text;
    if (!GFWriteToUnicodeCMapText(pairs, ranges, simple, text))
        return GFCMapUnicode();
    GMemoryInStream s(text);
    // The cast selects the constructor that takes an input stream.
    return GFCMapUnicode(static_cast<const GInStream&>(s));
}

namespace {
// The code's Unicode text as big-endian UTF-16, only when every character
// converted without a replacement.
bool CodeToUnicodeBE(GFEncoding& e, const GSmallByteString& code, GSmallByteString& out)
{
    GBuffer text, u;
    e.AppendCodeBytes(code, text);
    if (e.ConvertToUnicode(text, GUnicodeEncoding::GetInstance(), u) != kGConvertOK || u.GetUnitCount() == 0)
        return false;
    out.SetFromUnicode(u);
    return true;
}

void CollectRanges(const GFCMapImp* imp, std::vector<std::pair<GSmallByteString, GSmallByteString>>& out)
{
    // A CMap that declares no code space of its own takes its parent's.
    for (int depth = 0; imp && depth < GFLimits::kMaxUseCMapDepth; imp = imp->GetParent(), ++depth) {
        // The walk stops at the first level that declares ranges, so a child's ranges are not
        // mixed with its parent's. If no level has any, out stays empty and the writer refuses the
        // CMap.
        for (const GFCodeSpan& s : imp->GetOwnCodeSpace())
            out.emplace_back(s.low.ToBytes(), s.high.ToBytes());
        if (!out.empty())
            return;
    }
}
}  // namespace

bool GFBuildToUnicodeCMap(GFEncoding& encoding)
{
    // An existing ToUnicode CMap is kept, not rebuilt.
    if (encoding.HasToUnicodeCMap())
        return true;
    std::vector<GFToUnicodePair> pairs;
    std::vector<std::pair<GSmallByteString, GSmallByteString>> ranges;
    static const GBuffer kSimple("GFEncodingSimple");
    bool simple = encoding.GetName() == kSimple;
    if (simple) {
        for (int c = 0; c < 256; ++c) {
            GFToUnicodePair p;
            p.code = GSmallByteString::FromUInt8(c);
            if (CodeToUnicodeBE(encoding, p.code, p.unicode))
                pairs.push_back(p);
        }
    } else {
        GFCMapCID cmap;
        if (!encoding.GetCIDCMap(cmap) || cmap.IsEmpty())
            return false;
        GFCollectToUnicodePairs(
            cmap, [&](const GSmallByteString& c, GSmallByteString& u) { return CodeToUnicodeBE(encoding, c, u); },
            pairs);
        CollectRanges(cmap.Get(), ranges);
    }
    GFCMapUnicode map = GFMakeToUnicodeCMap(pairs, ranges, simple);
    // An empty map is not set, so a failed build leaves the encoding as it was and the return
    // below is false.
    if (!map.IsEmpty())
        encoding.SetToUnicodeCMap(map);
    return encoding.HasToUnicodeCMap();
}

bool GFToUnicodeCMapTextOf(GFEncoding& encoding, GBuffer& out)
{
    out.SetLength(0);
    GFCMapUnicode map;
    if (!encoding.GetUnicodeCMap(map) || map.IsEmpty())
        return false;
    // A CMap read from a file is written as it was.
    const GFPathNameArray& paths = map.GetPathNames();
    if (paths.GetCount() > 0) {
        const GPathName& first = paths[0];
        if (FILE* f = std::fopen(first.GetFileSystemPath().c_str(), "rb")) {
            char block[8192];
            size_t n = 0;
            while ((n = std::fread(block, 1, sizeof block, f)) > 0)
                out.Append(block, int32_t(n));
            // A read error or an empty file does not end the call: what was read is dropped and
            // the text is generated from the parsed map instead.
            const bool ok = !std::ferror(f);
            std::fclose(f);
            if (ok && out.GetLength() > 0)
                return true;
            out.SetLength(0);
        }
    }
    // Asks the map itself rather than the encoding, so the generated text reflects this CMap and
    // not another route to Unicode.
    const auto toUnicode = [&map](const GSmallByteString& code, GSmallByteString& u) {
        GBuffer text;
        if (!map.CodeToUnicodeText(code, text) || text.GetUnitCount() == 0)
            return false;
        u.SetFromUnicode(text);
        return true;
    };
    std::vector<GFToUnicodePair> pairs;
    std::vector<std::pair<GSmallByteString, GSmallByteString>> ranges;
    GFCMapCID cmap;
    // An encoding without a CID CMap is treated as one-byte, and all 256 codes are tried.
    const bool simple = !encoding.GetCIDCMap(cmap) || cmap.IsEmpty();
    if (simple) {
        for (int c = 0; c < 256; ++c) {
            GFToUnicodePair p;
            p.code = GSmallByteString::FromUInt8(c);
            if (toUnicode(p.code, p.unicode))
                pairs.push_back(p);
        }
    } else {
        GFCollectToUnicodePairs(cmap, toUnicode, pairs);
        CollectRanges(cmap.Get(), ranges);
    }
    // Gives false with out empty when no code had text, or when a CID CMap has no code space to
    // declare.
    return GFWriteToUnicodeCMapText(pairs, ranges, simple, out);
}
