// The glyph engine: font selection, widths, outlines and compositions of plain and variant
// glyph codes, the unit system, and the two process-wide record caches.
#include "fontdb/QxGlyphContext.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "fontdb/FontEntry.h"
#include "fontdb/FontMapping.h"
#include "fontdb/QxCharsets.h"
#include "fontdb/QxFontFile.h"
#include "fontdb/fontdb.h"
#include "fontformats/GFLimits.h"

namespace {

// Composite records may name composites in turn; deeper chains are refused. The caches' key
// counts are bounded: at the limit a cache is emptied before the new key.
constexpr int kMaxDepth = GFLimits::kMaxQxCompositeDepth;
constexpr size_t kMaxDataKeys = GFLimits::kMaxQxDataKeys;
constexpr size_t kMaxGlyphKeys = GFLimits::kMaxQxGlyphKeys;

int32_t get16(const uint8_t* p, size_t at) { return static_cast<int16_t>(p[at] | (p[at + 1] << 8)); }

int16_t clampCoord(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, kPathMoveTo - 1)); }

int16_t clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

struct DataKey {
    int32_t fontnr;
    uint32_t sub;
    bool operator==(const DataKey& o) const { return fontnr == o.fontnr && sub == o.sub; }
};
struct DataKeyHash {
    size_t operator()(const DataKey& k) const
    {
        return static_cast<size_t>(std::llabs(static_cast<int64_t>(k.fontnr) * 256 + k.sub));
    }
};
std::unordered_map<DataKey, std::vector<uint8_t>, DataKeyHash> gData, gGlyphs;

int gLiveContexts = 0;
QxGlyphOutline gResult;

}  // namespace

int32_t roundDiv(int64_t a, int64_t b)
{
    if (b <= 0)
        return 0;
    const int64_t q = a >= 0 ? (a + (b - 2) / 2) / b : (a - b / 2 - 1) / b;
    return static_cast<int32_t>(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX));
}

namespace qxcache {

const uint8_t* GetData(int32_t fontnr, char letter, size_t* length)
{
    const DataKey key{fontnr, static_cast<uint8_t>(letter)};
    auto it = gData.find(key);
    if (it == gData.end()) {
        FontMapping* m = FontMappingTable::Find(fontnr);
        if (!m)
            return nullptr;
        std::vector<uint8_t> record;
        if (letter == 'I') {
            const uint8_t* info = m->GetInfoRecord();
            if (info)
                record.assign(info, info + kQxHeaderViewSize);
        } else if (letter == 'W') {
            const int16_t* w = m->GetWidthTable();
            if (w)
                record.assign(reinterpret_cast<const uint8_t*>(w), reinterpret_cast<const uint8_t*>(w) + 512);
        } else if (letter == 'T') {
            int32_t count = 0;
            if (const int16_t* pairs = m->GetPairTable(&count))
                record.assign(reinterpret_cast<const uint8_t*>(pairs),
                              reinterpret_cast<const uint8_t*>(pairs + 4 * static_cast<size_t>(count)));
        }
        if (record.empty())
            return nullptr;
        if (gData.size() >= kMaxDataKeys)
            gData.clear();
        it = gData.emplace(key, std::move(record)).first;
    }
    if (length)
        *length = it->second.size();
    return it->second.data();
}

const uint8_t* GetGlyph(int32_t fontnr, uint32_t code, size_t* length)
{
    const DataKey key{fontnr, code & 0xFFFF};
    auto it = gGlyphs.find(key);
    if (it == gGlyphs.end()) {
        FontMapping* m = FontMappingTable::Find(fontnr);
        if (!m)
            return nullptr;
        size_t n = 0;
        const uint8_t* r = m->GetGlyphRecord(code & 0xFFFF, false, &n);
        if (!r || n < 24)
            return nullptr;
        if (gGlyphs.size() >= kMaxGlyphKeys)
            gGlyphs.clear();
        it = gGlyphs.emplace(key, std::vector<uint8_t>(r, r + n)).first;
    }
    if (length)
        *length = it->second.size();
    return it->second.data();
}

size_t DataKeys() { return gData.size(); }
size_t GlyphKeys() { return gGlyphs.size(); }

}  // namespace qxcache

void QxGlyphOutline::Scale(int32_t vertical, int32_t horizontal)
{
    auto sx = [&](int32_t v) { return static_cast<int32_t>(static_cast<int64_t>(v) * horizontal / 10000); };
    auto sy = [&](int32_t v) { return static_cast<int32_t>(static_cast<int64_t>(v) * vertical / 10000); };
    advance = sx(advance);
    leftSideBearing = sx(leftSideBearing);
    third = sx(third);
    left = sx(left);
    right = sx(right);
    top = sy(top);
    bottom = sy(bottom);
    for (size_t i = 0; i < path.size();) {
        if (path[i] >= kPathMoveTo) {
            ++i;
            continue;
        }
        if (i + 1 >= path.size())
            break;
        path[i] = clampCoord(sx(path[i]));
        path[i + 1] = clampCoord(sy(path[i + 1]));
        i += 2;
    }
}

QxGlyphOutline QxGlyphOutline::Combine(const QxGlyphOutline& other, int32_t v, int32_t h) const
{
    QxGlyphOutline r = *this;
    if (!r.path.empty())
        r.path.pop_back();  // the final entry gives way to the other's first
    for (size_t i = 0; i < other.path.size();) {
        if (other.path[i] >= kPathMoveTo) {
            r.path.push_back(other.path[i++]);
            continue;
        }
        if (i + 1 >= other.path.size())
            break;
        r.path.push_back(clampCoord(static_cast<int64_t>(other.path[i]) + h));
        r.path.push_back(clampCoord(static_cast<int64_t>(other.path[i + 1]) + v));
        i += 2;
    }
    r.valueCount = valueCount + other.valueCount;
    const bool mine = valueCount > 0, theirs = other.valueCount > 0;
    if (theirs) {
        const int32_t ot = other.top + v, ob = other.bottom + v, ol = other.left + h, orr = other.right + h;
        if (mine) {
            r.top = std::max(top, ot);
            r.bottom = std::min(bottom, ob);
            r.left = std::min(left, ol);
            r.right = std::max(right, orr);
        } else {
            r.top = ot;
            r.bottom = ob;
            r.left = ol;
            r.right = orr;
        }
    }
    return r;
}

QxGlyphContext::QxGlyphContext()
{
    for (uint32_t i = 0; i < 256; ++i)
        codeMap[i] = i;
}

QxGlyphContext* QxGlyphContext::Create()
{
    ++gLiveContexts;
    return new QxGlyphContext();
}

void QxGlyphContext::Destroy(QxGlyphContext* context)
{
    if (!context)
        return;
    delete context;
    if (--gLiveContexts == 0) {
        gData.clear();
        gGlyphs.clear();
        gResult = QxGlyphOutline();
    }
}

int32_t QxGlyphContext::HeaderField(size_t offset) const
{
    return offset + 1 < sizeof header ? get16(header, offset) : 0;
}

void QxGlyphContext::SetHeaderField(size_t offset, int32_t value)
{
    header[offset] = static_cast<uint8_t>(value);
    header[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void QxGlyphContext::Deselect()
{
    fontNumber = 0;
    mapping = nullptr;
}

const int16_t* QxGlyphContext::SelectFont(int32_t n)
{
    const int32_t kind = n & 3;
    if (n == 0 || (kind != 1 && kind != 3))
        return nullptr;
    if (n == fontNumber && HeaderField(120) > 0)
        return widths;
    const int32_t previous = variantState;
    Deselect();
    const uint8_t* info = qxcache::GetData(n, 'I', nullptr);
    FontMapping* m = FontMappingTable::Find(n);
    if (!info || !m)
        return nullptr;
    std::memcpy(header, info, sizeof header);
    header[4] = static_cast<uint8_t>(n);
    header[5] = static_cast<uint8_t>(n >> 8);
    header[6] = static_cast<uint8_t>(n >> 16);
    header[7] = static_cast<uint8_t>(n >> 24);
    if (kind == 3)
        SetHeaderField(0, 5);
    if (HeaderField(120) <= 0 || HeaderField(122) <= 0)
        return nullptr;  // a header without units cannot scale anything
    if (((CharsetCode() >> 8) & 0x7F) == 0x13) {
        // CID fonts are named with their CMap.
        std::string ps(reinterpret_cast<const char*>(header + 63),
                       strnlen(reinterpret_cast<const char*>(header + 63), 51));
        ps += "-" + m->cmapName;
        if (ps.size() >= 51)
            return nullptr;
        std::memset(header + 63, 0, 51);
        std::memcpy(header + 63, ps.data(), ps.size());
    }
    mapping = m;
    extraCode = m->entry && !m->entry->extraCode.empty();
    if (HeaderKind() == 5) {
        for (uint32_t c = 0; c < 256; ++c) {
            size_t len = 0;
            const uint8_t* r = m->GetGlyphRecord(c, true, &len);
            widths[c] = r && len >= 24 ? static_cast<int16_t>(get16(r, 4)) : -1;
        }
    } else {
        size_t len = 0;
        const uint8_t* w = qxcache::GetData(n, 'W', &len);
        if (!w || len < 512) {
            mapping = nullptr;
            return nullptr;
        }
        for (size_t c = 0; c < 256; ++c) {
            widths[c] = static_cast<int16_t>(get16(w, 2 * c));
            if (extraCode && widths[c] < -1)
                widths[c] = static_cast<int16_t>(-widths[c]);
        }
    }
    fontNumber = n;
    unitSource = HeaderField(120);
    unitTarget = unitSource;
    if (previous != 0) {
        variantState = 0;
        for (uint32_t i = 0; i < 256; ++i)
            codeMap[i] = i;
        applyVariants(this, previous);
    }
    if (unitMode == 2)
        ApplyUnitSystem();
    return widths;
}

uint32_t QxGlyphContext::MapCode(uint32_t code) const { return code < 256 ? codeMap[code] : code; }

const uint8_t* QxGlyphContext::Record(uint32_t code, size_t* length)
{
    if (!mapping)
        return nullptr;
    if ((fontNumber & 3) == 3)
        return mapping->GetGlyphRecord(code & 0x0FFFFFFF, true, length);
    return qxcache::GetGlyph(fontNumber, code & 0x0FFFFFFF, length);
}

int32_t QxGlyphContext::WidthOf(uint32_t code, bool measure)
{
    if (!fontNumber || code == 0xFFFFFFFFu)
        return -1;
    const uint32_t kindBits = code & kCodeKindMask;
    auto baseOf = [&](uint32_t c) {
        const uint32_t b = c & 0xFFFF;
        return (c & kCodeDirect) ? MapCode(b) : (b | kCodeDirect);
    };
    if (kindBits == 0) {
        if (code < 256 && !measure) {
            const int32_t w = widths[code];
            return extraCode ? std::abs(w) : w;
        }
        size_t len = 0;
        const uint8_t* r = Record(code & 0x0FFFFFFF, &len);
        if (!r)
            return -1;
        int32_t w = get16(r, 4);
        if ((variantState & kVariantSpacingAccents) && w < -1)
            w = -w;
        if (unitMode == 2 && unitSource > 0)
            w = roundDiv(static_cast<int64_t>(w) * unitTarget, unitSource);
        return w;
    }
    if (kindBits == kCodeTabular)
        return HeaderField(136);
    if (kindBits == kCodeComposite)
        return WidthOf(baseOf(code), false);
    if (kindBits == kCodeSmallCap) {
        const int32_t scale = HeaderField(140);
        const int32_t w = WidthOf(baseOf(code), false);
        if (scale == 0 || w == -1)
            return -1;
        return static_cast<int32_t>(static_cast<int64_t>(w) * scale / 10000);
    }
    return -1;
}

bool QxGlyphContext::Convert(const uint8_t* r, size_t length, int32_t dx, int32_t dy, int depth, QxGlyphOutline* out)
{
    if (length < 24)
        return false;
    const size_t prefix = static_cast<uint16_t>(get16(r, 22));
    const size_t words = static_cast<uint16_t>(get16(r, 2));
    if (24 + prefix + 2 * words > length)
        return false;
    const uint8_t* s = r + 24 + prefix;
    const size_t size = 2 * words;
    int32_t w = get16(r, 4);
    if (unitMode == 2 && HeaderKind() != 2 && unitSource > 0 && unitTarget > 0) {
        const int32_t scaled = roundDiv(static_cast<int64_t>(w) * unitTarget, unitSource);
        const int32_t residue = w - roundDiv(static_cast<int64_t>(scaled) * unitSource, unitTarget);
        dx += roundDiv(static_cast<int64_t>(residue) * HeaderField(122), unitSource);
    }
    if (size < 2 || s[0] < 16 || s[0] > 23)
        return false;
    if (s[1] == '0') {
        // A composite record: base and accent codes 0-255 in the two bytes after the opcode.
        if (size < 4 || depth >= kMaxDepth)
            return false;
        const uint32_t baseCode = s[2], accentCode = s[3];
        QxGlyphOutline base, accent;
        if (!Outline(baseCode, depth + 1, &base) || !AccentOutline(accentCode, depth + 1, &accent))
            return false;
        if (accent.advance >= -1)
            return false;
        const int32_t mu = HeaderField(120), ou = HeaderField(122);
        const int32_t sum = HeaderKind() == 2 ? base.advance : base.advance + accent.advance;
        const int32_t b = roundDiv(static_cast<int64_t>(sum) * ou, mu);
        std::string name;
        glyphNameOfCode(this, static_cast<int32_t>(MapCode(baseCode)), &name);
        const int32_t v = (name.size() == 1 && std::strchr("bdfhklt", name[0])) ? HeaderField(168) : 0;
        *out = base.Combine(accent, v, b / 2 + base.accentAttach);
        return true;
    }
    QxGlyphOutline o;
    o.advance = w;
    o.leftSideBearing = get16(r, 6);
    o.third = get16(r, 8);
    o.accentAttach = get16(r, 18);
    o.smallCapAttach = get16(r, 20);
    o.prefix.assign(r + 24, r + 24 + prefix);
    int32_t top = -32760, bottom = 32760, left = 32760, right = -32760;
    bool any = false;
    int32_t x = 0, y = 0, fx = 0, fy = 0;
    bool open = false;
    auto point = [&](int32_t px, int32_t py) {
        o.path.push_back(clampCoord(static_cast<int64_t>(px) + dx));
        o.path.push_back(clampCoord(static_cast<int64_t>(py) + dy));
        o.valueCount += 2;
        top = std::max(top, py + dy);
        bottom = std::min(bottom, py + dy);
        left = std::min(left, px + dx);
        right = std::max(right, px + dx);
        any = true;
    };
    auto endContour = [&]() {
        if (open)
            o.path.push_back(kPathContourEnd);
        open = false;
    };
    size_t p = 0;
    bool ended = false;
    while (p < size) {
        QxOutlineCommand cmd;
        if (!decodeOutlineCommand(s + p, size - p, &cmd) || cmd.consumed == 0)
            return false;
        p += cmd.consumed;
        const std::vector<int32_t>& a = cmd.operands;
        if (cmd.opcode == 0) {
            ended = true;
            break;
        }
        if (cmd.opcode == '7') {
            if (a.size() != 2)
                return false;
            endContour();
            y = a[0];
            x = a[1];
            fx = x;
            fy = y;
            o.path.push_back(kPathMoveTo);
            point(x, y);
            open = true;
        } else if (!open) {
            return false;  // every contour starts with a move
        } else if (cmd.opcode == '9') {
            if (a.size() % 2)
                return false;
            for (size_t i = 0; i < a.size(); i += 2) {
                if (a[i] == 0 && a[i + 1] == 0)
                    continue;
                y += a[i];
                x += a[i + 1];
                point(x, y);
            }
        } else if (cmd.opcode == '=') {
            if (a.size() % 6)
                return false;
            for (size_t i = 0; i < a.size(); i += 6) {
                o.path.push_back(kPathCurveTo);
                for (size_t j = 0; j < 6; j += 2) {
                    y += a[i + j];
                    x += a[i + j + 1];
                    point(x, y);
                }
            }
        } else if (cmd.opcode == '8') {
            if (x != fx || y != fy)
                point(fx, fy);
            x = fx;
            y = fy;
            o.path.push_back(kPathClose);
            endContour();
        } else {
            return false;
        }
    }
    if (!ended)
        return false;
    endContour();
    o.path.push_back(kPathGlyphEnd);
    if (any) {
        o.top = top;
        o.bottom = bottom;
        o.left = left;
        o.right = right;
    }
    if ((variantState & kVariantSpacingAccents) && o.advance < -1)
        o.advance = -o.advance;
    if (unitMode == 2 && HeaderKind() != 2 && unitSource > 0) {
        o.advance = roundDiv(static_cast<int64_t>(o.advance) * unitTarget, unitSource);
        o.leftSideBearing = roundDiv(static_cast<int64_t>(o.leftSideBearing) * unitTarget, unitSource);
        o.third = roundDiv(static_cast<int64_t>(o.third) * unitTarget, unitSource);
    }
    *out = std::move(o);
    return true;
}

bool QxGlyphContext::PlainOutline(uint32_t code, bool raw, int32_t dx, int32_t dy, int depth, QxGlyphOutline* out)
{
    size_t len = 0;
    const uint8_t* r = Record(code, &len);
    if (!r)
        return false;
    if (raw) {
        dx = dy = 0;
        const int32_t saved = unitMode;
        unitMode = 4;
        const bool ok = Convert(r, len, 0, 0, depth, out);
        unitMode = saved;
        return ok;
    }
    // The record buffer may be reused by a nested look-up: work on a copy.
    const std::vector<uint8_t> copy(r, r + len);
    return Convert(copy.data(), copy.size(), dx, dy, depth, out);
}

bool QxGlyphContext::AccentOutline(uint32_t code, int depth, QxGlyphOutline* out)
{
    const int32_t saved = variantState;
    variantState &= ~kVariantSpacingAccents;
    const bool ok = Outline(code, depth, out);
    variantState = saved;
    return ok;
}

int32_t QxGlyphContext::AboveShift(uint32_t base)
{
    std::string name;
    glyphNameOfCode(this, static_cast<int32_t>(base), &name);
    if (name.size() == 1 && std::strchr("bdfhklt", name[0]))
        return HeaderField(168);
    if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z')
        return HeaderField(180);
    return 0;
}

bool QxGlyphContext::Outline(uint32_t code, int depth, QxGlyphOutline* out)
{
    if (!fontNumber || code == 0xFFFFFFFFu || depth > kMaxDepth)
        return false;
    if (code < 256)
        code = codeMap[code];
    const uint32_t kindBits = code & kCodeKindMask;
    const int32_t mu = HeaderField(120), ou = HeaderField(122);
    if (kindBits == 0) {
        int32_t dx = 0, dy = 0;
        if (variantState & kVariantVertical) {
            size_t len = 0;
            const uint8_t* r = Record(code, &len);
            if (!r)
                return false;
            dx = -(std::abs(get16(r, 4)) / 2);
            dy = -880;
        }
        return PlainOutline(code, false, dx, dy, depth, out);
    }
    const uint32_t b = code & 0xFFFF;
    auto mapped = [&](uint32_t c) { return c < 256 ? (codeMap[c] < 256 ? codeMap[c] | kCodeDirect : codeMap[c]) : c; };
    if (kindBits == kCodeTabular) {
        const int32_t tab = HeaderField(136);
        if (tab <= 0)
            return false;
        QxGlyphOutline base;
        if (!Outline((code & kCodeDirect) ? mapped(b) : (b | kCodeDirect), depth + 1, &base))
            return false;
        QxGlyphOutline empty;
        empty.advance = tab;
        empty.path.push_back(kPathGlyphEnd);
        const int32_t h =
            (roundDiv(static_cast<int64_t>(tab) * ou, mu) - roundDiv(static_cast<int64_t>(base.advance) * ou, mu)) / 2;
        *out = empty.Combine(base, 0, h);
        return true;
    }
    const uint32_t a = (code >> 16) & 0x7FF;
    if (kindBits == kCodeComposite) {
        uint32_t accentCode = mapped(a), baseCode = mapped(b);
        if (HeaderKind() == 4) {
            accentCode = a | (a < 256 ? kCodeDirect : 0);
            if (!(code & kCodeDirect))
                baseCode = b | (b < 256 ? kCodeDirect : 0);
        }
        QxGlyphOutline accent, base;
        const bool haveAccent = a != 0 && AccentOutline(accentCode, depth + 1, &accent);
        if (!Outline(baseCode, depth + 1, &base))
            return false;
        if (!haveAccent) {
            *out = std::move(base);
            return true;
        }
        int32_t h = roundDiv(static_cast<int64_t>(accent.advance + base.advance) * ou, unitSource) / 2;
        int32_t v = 0;
        if (code & kCodeAccentAbove) {
            v = AboveShift(baseCode);
            h += base.accentAttach;
        }
        *out = base.Combine(accent, v, h);
        return true;
    }
    if (kindBits == kCodeSmallCap) {
        const int32_t sx = HeaderField(140), sy = HeaderField(142);
        QxGlyphOutline accent, base;
        const bool haveAccent = a != 0 && AccentOutline(mapped(a), depth + 1, &accent);
        bool haveBase = false;
        if (sx != 0 && sy != 0) {
            if ((code & kCodeDirect) && b <= 255 && (codeMap[b] & kCodeKindMask) == 0) {
                haveBase = Outline(b | kCodeDirect, depth + 1, &base);
            } else {
                std::string name;
                if (glyphNameOfCode(this, static_cast<int32_t>(b | kCodeDirect), &name) >= 0) {
                    int32_t c = resolveGlyphName(this, name);
                    if (c >= 0 && c < 256 && variantState != 0)
                        c = static_cast<int32_t>(static_cast<uint32_t>(c) | kCodeDirect);
                    haveBase = c != -1 && Outline(static_cast<uint32_t>(c), depth + 1, &base);
                }
            }
            if (haveBase)
                base.Scale(sy, sx);
        }
        if (!haveBase)
            return false;
        if (!haveAccent) {
            *out = std::move(base);
            return true;
        }
        int32_t h = roundDiv(static_cast<int64_t>(base.advance + accent.advance) * ou, unitSource) / 2;
        int32_t v = 0;
        if (code & kCodeAccentAbove) {
            v = HeaderField(170);
            h += base.smallCapAttach + HeaderField(172);
        }
        *out = base.Combine(accent, v, h);
        return true;
    }
    return false;
}

const QxGlyphOutline* QxGlyphContext::GetOutline(uint32_t code, bool raw)
{
    if (!fontNumber)
        return nullptr;
    QxGlyphOutline o;
    const uint32_t mapped = code < 256 ? codeMap[code] : code;
    bool ok;
    if (raw && (mapped & kCodeKindMask) == 0)
        ok = PlainOutline(mapped, true, 0, 0, 0, &o);
    else
        ok = Outline(code, 0, &o);
    if (!ok)
        return nullptr;
    gResult = std::move(o);
    return &gResult;
}

int QxGlyphContext::GetComposition(uint32_t code, GlyphComposition* out)
{
    *out = GlyphComposition();
    if (!fontNumber || code == 0xFFFFFFFFu)
        return 0;
    if (code < 256)
        code = codeMap[code];
    const uint32_t kindBits = code & kCodeKindMask;
    const int32_t mu = HeaderField(120), ou = HeaderField(122);
    QxGlyphOutline o;
    if (!Outline(code, 0, &o))
        return 0;
    auto box = [&](const QxGlyphOutline& g) {
        out->top = clamp16(g.top);
        out->bottom = clamp16(g.bottom);
        out->left = clamp16(g.left);
        out->right = clamp16(g.right);
    };
    const uint32_t b = code & 0xFFFF, a = (code >> 16) & 0x7FF;
    auto mapped = [&](uint32_t c) { return c < 256 ? (codeMap[c] < 256 ? codeMap[c] | kCodeDirect : codeMap[c]) : c; };
    if (kindBits == 0) {
        out->width = clamp16(WidthOf(code, false));
        box(o);
        out->kind = 0;
        out->count = 1;
        out->parts[0].code = static_cast<int32_t>(code & 0x0FFFFFFF);
        return 1;
    }
    const uint32_t baseCode = (code & kCodeDirect) ? mapped(b) : b;
    if (kindBits == kCodeTabular) {
        const int32_t tab = HeaderField(136);
        out->width = clamp16(tab);
        box(o);
        out->kind = 1;
        out->count = 1;
        out->parts[0].code = static_cast<int32_t>(baseCode & 0x0FFFFFFF);
        const int32_t bw = WidthOf(baseCode | (baseCode < 256 ? kCodeDirect : 0), false);
        out->parts[0].dx =
            clamp16((roundDiv(static_cast<int64_t>(tab) * ou, mu) - roundDiv(static_cast<int64_t>(bw) * ou, mu)) / 2);
        return 1;
    }
    if (kindBits == kCodeComposite || kindBits == kCodeSmallCap) {
        const bool small = kindBits == kCodeSmallCap;
        out->width = clamp16(WidthOf(code, false));
        box(o);
        out->kind = small ? 4 : 2;
        out->parts[0].code = static_cast<int32_t>(baseCode & 0x0FFFFFFF);
        if (small) {
            out->parts[0].scaleX = clamp16(HeaderField(140));
            out->parts[0].scaleY = clamp16(HeaderField(142));
        }
        out->count = 1;
        if (a != 0) {
            out->count = 2;
            QxGlyphOutline accent, base;
            uint32_t accentCode = mapped(a);
            if (HeaderKind() == 4 && !small)
                accentCode = a | (a < 256 ? kCodeDirect : 0);
            uint32_t bc = baseCode;
            if (HeaderKind() == 4 && !small && !(code & kCodeDirect))
                bc = b | (b < 256 ? kCodeDirect : 0);
            if (AccentOutline(accentCode, 0, &accent) && Outline(bc, 0, &base)) {
                if (small)
                    base.Scale(HeaderField(142), HeaderField(140));
                out->parts[1].code = static_cast<int32_t>(accentCode & 0x0FFFFFFF);
                int32_t h = roundDiv(static_cast<int64_t>(accent.advance + base.advance) * ou, unitSource) / 2;
                int32_t v = 0;
                if (code & kCodeAccentAbove) {
                    if (small) {
                        v = HeaderField(170);
                        h += base.smallCapAttach + HeaderField(172);
                    } else {
                        v = AboveShift(bc);
                        h += base.accentAttach;
                    }
                }
                out->parts[1].dx = clamp16(h);
                out->parts[1].dy = clamp16(v);
            }
        }
        return 1;
    }
    return 0;
}

void QxGlyphContext::ApplyUnitSystem()
{
    if (!fontNumber)
        return;
    const int32_t q = fontdb_getQxFontnr(fontNumber);
    const int32_t own = HeaderField(120);
    int32_t target = 54;
    if (q >= 1200 && q <= 1234)
        target = 1000;
    else if (q >= 1400)
        target = own;
    unitTarget = target;
    if (target == own || unitSource <= 0)
        return;
    auto conv = [&](int32_t v) { return roundDiv(static_cast<int64_t>(v) * target, unitSource); };
    SetHeaderField(120, target);
    for (size_t f : {124, 126, 136, 138})
        SetHeaderField(f, conv(HeaderField(f)));
    for (int16_t& w : widths)
        if (w != -1)
            w = clamp16(conv(w));
    if (q >= 1200 && q <= 1234 && q != 1212 && q != 1230) {
        int16_t old[256];
        std::memcpy(old, widths, sizeof old);
        auto named = [&](int32_t code, const char* name) {
            const int32_t g = lookupGlyphName(this, name);
            if (g < 0)
                return;
            codeMap[code] = static_cast<uint32_t>(g) | (g < 256 ? kCodeDirect : 0);
            widths[code] = clamp16(g < 256 ? old[g] : WidthOf(static_cast<uint32_t>(g), false));
        };
        auto moved = [&](int32_t code, int32_t from) {
            codeMap[code] = static_cast<uint32_t>(from) | kCodeDirect;
            widths[code] = old[from];
        };
        named(96, "backslash");
        moved(138, 96);
        moved(139, 128);
        named(140, "braceleft");
        named(141, "braceright");
        moved(142, 184);
        moved(143, 185);
        named(153, "currency");
        moved(157, 174);
        named(174, "paragraph");
        moved(175, 157);
        SetHeaderField(118, (CharsetCode() & 0x80FF) | (6 << 8));
    }
}

namespace {
QxGlyphContext* gDatabaseContext = nullptr;  // the font database's own, made on first use
}  // namespace

QxGlyphContext* fontdb_glyphContext()
{
    if (!gDatabaseContext)
        gDatabaseContext = QxGlyphContext::Create();
    return gDatabaseContext;
}

void fontdb_destroyGlyphContext()
{
    QxGlyphContext::Destroy(gDatabaseContext);
    gDatabaseContext = nullptr;
}

int fontdb_getGlyphComposition(int32_t fontnr, uint32_t code, GlyphComposition* out)
{
    *out = GlyphComposition();
    QxGlyphContext* context = fontdb_glyphContext();
    if (!context || !context->SelectFont(fontnr))
        return 0;
    return context->GetComposition(code, out);
}

void fontdb_getGlyphComponents(int32_t fontnr, uint32_t code, std::vector<GlyphComponent>* list, double* advance)
{
    list->clear();
    *advance = 0;
    FontMapping* m = FontMappingTable::Find(fontnr);
    if (!m)
        return;
    const int32_t kind = fontnr & 3;
    // The code itself as one glyph, with the advance of its glyph.
    auto single = [&] {
        GlyphComponent one;
        one.fontNumber = fontnr;
        one.glyph = static_cast<int32_t>(code);
        list->push_back(one);
        const GFGlyph g = fontdb_getGlyph(fontnr, code, nullptr);
        if (g.IsValid())
            *advance = g.GetWidth();
    };
    if (kind == 0 || kind == 2) {
        single();
        return;
    }
    // Glyph-access and Unicode numbers go through the glyph engine, which composes variants
    // (accented letters, tabular figures, small capitals) from the font's own glyphs.
    GlyphComposition comp;
    QxGlyphContext* context = fontdb_glyphContext();
    const bool selected = context && context->SelectFont(fontnr) != nullptr;
    if (selected && context->GetComposition(code, &comp) && comp.count > 0) {
        const int32_t units = context->HeaderField(120);
        if (units <= 0)
            return;
        const int32_t glyphNumber = (fontnr & ~3) | 2;
        for (int i = 0; i < comp.count && i < 2; ++i) {
            const GlyphCompositionPart& p = comp.parts[i];
            const int32_t gid = p.code < 0 ? -1 : m->GetGlyphId(static_cast<uint32_t>(p.code));
            if (gid < 0) {
                list->clear();
                *advance = 0;
                return;
            }
            GlyphComponent c;
            c.fontNumber = glyphNumber;
            c.glyph = gid;
            c.a = p.scaleX / 10000.0;
            c.d = p.scaleY / 10000.0;
            c.tx = p.dx * c.a * 1000 / units;
            c.ty = p.dy * c.d * 1000 / units;
            list->push_back(c);
        }
        *advance = static_cast<double>(context->GetWidth(code)) * 1000 / units;
        return;
    }
    if (kind == 3)
        single();
}

int32_t fontdb_glyph_pieces(int32_t fontnr, uint32_t code, std::vector<FONTDB_GLYPH_PIECE>* pieces,
                            FONTDB_GLYPH_METRICS* metrics)
{
    if (pieces)
        pieces->clear();
    if (metrics)
        *metrics = FONTDB_GLYPH_METRICS();
    // Only the glyph-access and Unicode numbers compose characters; a composite is a base and
    // an accent.
    const int32_t kind = fontnr & 3;
    GlyphComposition comp;
    if (!pieces || (kind != 1 && kind != 3) || !fontdb_getGlyphComposition(fontnr, code, &comp) || comp.kind != 2 ||
        comp.count != 2)
        return 0;
    std::vector<GlyphComponent> parts;
    double advance = 0;
    fontdb_getGlyphComponents(fontnr, code, &parts, &advance);
    if (parts.size() != 2)
        return 0;
    for (const GlyphComponent& c : parts) {
        FONTDB_GLYPH_PIECE p;
        p.font = c.fontNumber;
        p.code = c.glyph;
        p.hscale = c.a;
        p.vscale = c.d;
        p.x = c.tx;
        p.y = c.ty;
        pieces->push_back(p);
    }
    if (metrics)
        metrics->advance = advance;
    return static_cast<int32_t>(pieces->size());
}

int32_t fontdb_char_pieces(int32_t fontnr, int32_t code, std::vector<FONTDB_GLYPH_PIECE>* pieces, double* advance)
{
    if (pieces)
        pieces->clear();
    if (advance)
        *advance = 0;
    if (!pieces || code < 0 || !FontMappingTable::Find(fontnr))
        return 0;
    FONTDB_GLYPH_METRICS metrics;
    if (fontdb_glyph_pieces(fontnr, static_cast<uint32_t>(code), pieces, &metrics) > 0) {
        if (advance)
            *advance = metrics.advance;
        return static_cast<int32_t>(pieces->size());
    }
    FONTDB_GLYPH_PIECE plain;
    plain.font = fontnr;
    plain.code = code;
    pieces->push_back(plain);
    if (advance) {
        int32_t metricsFont = 0;
        const int32_t mapped = fontdb_map_char(fontnr, code, &metricsFont);
        FONTDB_METRICS m;
        if (mapped >= 0 && fontdb_load_metrics(&m, metricsFont) && m.unitsPerEm > 0) {
            // Accents carry negated widths in the table; the advance is the width itself.
            const int32_t w = std::abs(static_cast<int32_t>(fontdb_char_width(&m, mapped)));
            *advance = w * 1000.0 / m.unitsPerEm;
        }
    }
    return 1;
}

int32_t fontdb_metrics_font(int32_t fontnr) { return FontMappingTable::Find(fontnr) ? (fontnr | 1) : -1; }

int32_t fontdb_outline_font(int32_t fontnr) { return FontMappingTable::Find(fontnr) ? (fontnr | 2) : -1; }
