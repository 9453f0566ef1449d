#include "fontdb/FontMapping.h"

#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "fontdb/FontDirDatabase.h"
#include "fontdb/FontEntry.h"
#include "fontdb/FontEntryCreate.h"
#include "fontdb/QxFontFile.h"
#include <cstring>
#include "fontdb/fontdb.h"
#include "reuse/pfs_path.h"
#include "reuse/reuse_misc.h"
#include "reuse/reuse_hooks.h"
#include <strings.h>
#include <algorithm>
#include "fontdb/GFParsedStreamManager.h"
#include "fontdb/GFSimpleEncodingSetup.h"
#include "fontdb/QxCharsets.h"
#include "fontformats/GFException.h"
#include "fontformats/GFFontKinds.h"

GFParsedStreamManager* fontdb_createSource(int32_t level);  // FontDataSources.cpp

namespace {
struct Table {
    int32_t next = FontMappingTable::kFirstBase;
    std::map<int32_t, std::unique_ptr<FontMapping>> byNumber;
    // One-entry caches: the last successful result of each look-up with its key, so that
    // repeated requests for one font skip the walk over every mapping. Emptied by Reset, the
    // only place mappings are destroyed.
    struct {
        const FontEntry* entry = nullptr;
        std::string cmap;
        FontMapping* mapping = nullptr;
    } byCMap;
    struct {
        const FontEntry* entry = nullptr;
        int32_t metrics = 0, id = 0;
        FontMapping* mapping = nullptr;
    } byId;
    struct {
        const GFEncoding* encoding = nullptr;
        const FontDirDatabase* dir = nullptr;
        FontMapping* mapping = nullptr;
    } byEncoding;
};
Table& TheTable()
{
    static Table* t = new Table;  // lives to the end of the process, as font numbers do
    return *t;
}

// Numbers and enters a new mapping; null when the number space is used up.
FontMapping* Register(std::unique_ptr<FontMapping> m)
{
    Table& t = TheTable();
    if (t.next > 0x7FFFFFFF - 4)
        return nullptr;
    m->SetNumber(t.next);
    t.next += 4;
    FontMapping* raw = m.get();
    t.byNumber.emplace(raw->baseNumber, std::move(m));
    return raw;
}

// A mapping made for an entry is numbered only when its base encoding can be built: not when the
// entry's font cannot be opened (its file is missing or unreadable; a later request tries again)
// nor when the font has no encoding of the kind asked for (a CMap other than Identity for a font
// that is not CID-keyed, a character set for a CID-keyed font). A mapping made for a given
// encoding object (withBase false) is given that encoding by its caller.
FontMapping* Make(FontEntry* entry, int32_t withMetrics, const std::string& charset, const std::string& cmap,
                  bool withBase = true)
{
    auto m = std::make_unique<FontMapping>();
    m->entry = entry;
    entry->AddRef();
    m->withMetrics = withMetrics;
    m->charsetName = charset;
    m->cmapName = cmap;
    m->encodingId = cmap.empty() ? parseQxCharsetName(charset) : kCIDCharsetCode;
    if (withBase && !m->GetBaseEncoding())
        return nullptr;
    return Register(std::move(m));
}
}  // namespace

FontMapping* FontMappingTable::FindByCMap(const FontEntry* entry, const std::string& cmapName)
{
    Table& t = TheTable();
    if (t.byCMap.mapping && t.byCMap.entry == entry && t.byCMap.cmap == cmapName)
        return t.byCMap.mapping;
    // Newest first: recently made mappings are the likeliest to be asked for again.
    for (auto it = t.byNumber.rbegin(); it != t.byNumber.rend(); ++it) {
        FontMapping* m = it->second.get();
        if (m->entry == entry && !m->forDocument && m->encodingId == kCIDCharsetCode && m->cmapName == cmapName) {
            t.byCMap.entry = entry;
            t.byCMap.cmap = cmapName;
            t.byCMap.mapping = m;
            return m;
        }
    }
    return nullptr;
}

FontMapping* FontMappingTable::FindByEncodingId(const FontEntry* entry, int32_t withMetrics, int32_t encodingId)
{
    if (encodingId == kCIDCharsetCode)
        return nullptr;
    Table& t = TheTable();
    if (t.byId.mapping && t.byId.entry == entry && t.byId.metrics == withMetrics && t.byId.id == encodingId)
        return t.byId.mapping;
    for (auto it = t.byNumber.rbegin(); it != t.byNumber.rend(); ++it) {
        FontMapping* m = it->second.get();
        if (m->entry == entry && !m->forDocument && m->withMetrics == withMetrics && m->cmapName.empty() &&
            (encodingId == -1 || m->encodingId == encodingId)) {
            t.byId.entry = entry;
            t.byId.metrics = withMetrics;
            t.byId.id = encodingId;
            t.byId.mapping = m;
            return m;
        }
    }
    return nullptr;
}

FontMapping::~FontMapping()
{
    GRefCount::Release(glyphEncoding_);
    GRefCount::Release(unicodeEncoding_);
    GRefCount::Release(baseEncoding_);
    if (entry) {
        // Only this mapping and the directory hold the entry: its loaded font data go.
        if (entry->refCount == 2)
            entry->ReleaseFont();
        entry->Release();
    }
}

namespace {
bool IsCIDKeyed(const GFFont& font)
{
    GFParsedStreamImp* imp = font.GetImp();
    GString r, o;
    int32_t s = 0;
    if (imp->GetKind() == &kGFKindFontType1)
        return static_cast<GFFontType1Imp*>(imp)->IsCIDKeyed();
    if (imp->GetKind() == &kGFKindFontCFF)
        return GFFontCFF(font).GetCIDSystemInfo(r, o, s);
    if (imp->GetKind() == &kGFKindFontOTFCFF)
        return GFFontOTFCFF(font).GetCIDSystemInfo(r, o, s);
    return false;
}

template <class E>
GFEncoding* WithToUnicode(E* e, FontEntry* entry)
{
    if (GFCMapUnicode* tu = entry->GetToUnicodeCMap(false))
        e->SetToUnicodeCMap(*tu);
    e->AddRef();
    return e;
}

GFEncoding* MakeComposite(FontEntry* entry, const GFFont& font, const std::string& name)
{
    auto* e = new GFEncodingComposite;
    try {
        e->SetFont(font);
        fontdb_getStreamManager(0)->SetupCompositeEncoding(font, true, name, *e);
        return WithToUnicode(e, entry);
    } catch (const GException&) {
        delete e;
        return nullptr;
    }
}

GFEncoding* MakeSimple(FontEntry* entry, const GFFont& font)
{
    auto* e = new GFEncodingSimple;
    try {
        GFSetupSimpleEncoding(font, true, GString(), *e);
        return WithToUnicode(e, entry);
    } catch (const GException&) {
        delete e;
        return nullptr;
    }
}

GFEncoding* MakeUnicode(FontEntry* entry, const GFFont& font, int32_t mode)
{
    auto* e = new GFEncodingUnicode(mode);
    try {
        e->SetFont(font);
        fontdb_getStreamManager(0)->SetupUnicodeEncoding(font, mode, *e);
        return WithToUnicode(e, entry);
    } catch (const GException&) {
        delete e;
        return nullptr;
    }
}
}  // namespace

void FontMapping::BuildBase()
{
    if (baseTried_)
        return;
    baseTried_ = true;
    if (!entry)
        return;
    GFFont font;
    try {
        font = entry->GetFont();
    } catch (const GException&) {
        return;
    }
    if (font.IsEmpty())
        return;
    try {
        const GFKindTag kind = font.GetImp()->GetKind();
        const bool byCMap = !cmapName.empty();
        const bool force = cmapName == "Identity-H" || cmapName == "Identity-V";
        if (encodingId == 4096 && !byCMap) {
            baseEncoding_ = MakeUnicode(entry, font, 0);
        } else if (kind == &kGFKindFontTrueType) {
            baseEncoding_ = byCMap ? MakeComposite(entry, font, cmapName) : MakeUnicode(entry, font, 0);
        } else if (kind == &kGFKindFontType1 || kind == &kGFKindFontCFF || kind == &kGFKindFontOTFCFF) {
            const bool composite = IsCIDKeyed(font) || force;
            if (composite && byCMap)
                baseEncoding_ = MakeComposite(entry, font, cmapName);
            else if (!composite && !byCMap)
                baseEncoding_ = MakeSimple(entry, font);
        }
    } catch (const GException&) {
        GRefCount::Release(baseEncoding_);
    }
}

GFEncoding* FontMapping::GetBaseEncoding()
{
    BuildBase();
    return baseEncoding_;
}

GFEncoding* FontMapping::GetUnicodeEncoding()
{
    if (unicodeEncoding_)
        return unicodeEncoding_;
    GFEncoding* base = GetBaseEncoding();
    if (!base)
        return nullptr;
    if (dynamic_cast<GFEncodingUnicode*>(base)) {
        base->AddRef();
        unicodeEncoding_ = base;
        return base;
    }
    try {
        unicodeEncoding_ = MakeUnicode(entry, base->GetFont(), base->GetWritingMode());
    } catch (const GException&) {
        unicodeEncoding_ = nullptr;  // a later request tries again
    }
    return unicodeEncoding_;
}

GFEncoding* FontMapping::GetGlyphEncoding()
{
    if (glyphEncoding_ || glyphTried_)
        return glyphEncoding_;
    GFEncoding* base = GetBaseEncoding();
    if (!base)
        return nullptr;
    glyphTried_ = true;
    if (!dynamic_cast<GFEncodingSimple*>(base)) {
        base->AddRef();
        glyphEncoding_ = base;
        reencoded = false;
        glyphIds.clear();
        extraNames.clear();
        return glyphEncoding_;
    }
    try {
        const GFFont font = base->GetFont();
        // Without the Identity-H CMap there is no glyph encoding object; the code table still
        // gives glyph access.
        glyphEncoding_ = MakeComposite(entry, font, "Identity-H");
        glyphFont_ = font;
        reencoded = true;
        if (entry && entry->typeCode == kFontTypeQx)
            if (QxFontFile* qx = entry->GetQxFontFile()) {
                BuildQxCodeTable(*qx, font);
                return glyphEncoding_;
            }
        BuildCodeTable(font);
    } catch (const GException&) {
        GRefCount::Release(glyphEncoding_);
        glyphFont_ = GFFont();
        reencoded = false;
        glyphIds.clear();
        extraNames.clear();
    }
    return glyphEncoding_;
}

namespace {
// A text-keyed table of the base library (glyph name -> 16-bit value), freed on leaving.
struct NameTable {
    explicit NameTable(int slots)
        : table(
              Hash_tab_new(slots > 0 ? slots : 1, -1, 2, qxGlyphNameHash, qxGlyphNameEqual, nullptr, nullptr, nullptr))
    {
    }
    ~NameTable() { hash_tab_release(table); }
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;
    HASH_TAB* table;
};
}  // namespace

void FontMapping::BuildCodeTable(const GFFont& font)
{
    // Every glyph name of the font (cut to 159 characters; a glyph without a name enters the
    // empty name) goes into a table sized to the glyph count; a name met again keeps the later id.
    // The glyph-name hash crowds names such as "uni4E00" onto a few slots, so the names already
    // entered are kept beside the table: a new name is entered without a search along its probe
    // chain, and a name met again has its id replaced in its own slot.
    const int32_t count = std::max<int32_t>(font.GetGlyphCount(), 0);
    NameTable names(count);
    glyphIds.assign(256, -1);
    extraNames.clear();
    if (!names.table)
        return;                                   // no memory for the names: no glyph is reached by a code
    std::unordered_map<std::string, int> slotOf;  // name -> its slot in the table
    slotOf.reserve(static_cast<size_t>(count));
    for (int32_t id = 0; id < count && id <= 0xFFFF; ++id) {
        GBuffer name;
        std::string n;
        if (font.GetGlyphName(id, 2, name) && name.GetLength() > 0)
            n.assign(reinterpret_cast<const char*>(name.GetData()), static_cast<size_t>(name.GetLength()));
        n = n.substr(0, std::min<size_t>(n.find('\0'), 159));
        const uint8_t data[2] = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)};
        const auto known = slotOf.find(n);
        if (known != slotOf.end()) {
            void* slotData = nullptr;
            if (hash_tab_get_index(names.table, known->second, nullptr, &slotData) >= 0)
                std::memcpy(slotData, data, sizeof data);
            continue;
        }
        const int slot = hash_tab_insert_new(names.table, n.c_str(), data);  // never full: one key a slot
        if (slot >= 0)
            slotOf.emplace(n, slot);
    }
    const auto idOf = [&names, &slotOf](const char* name) {
        const auto it = slotOf.find(name);
        void* slotData = nullptr;
        if (it == slotOf.end() || hash_tab_get_index(names.table, it->second, nullptr, &slotData) < 0)
            return -1;
        const uint8_t* d = static_cast<const uint8_t*>(slotData);
        return static_cast<int32_t>(d[0] | (d[1] << 8));
    };
    // Codes 0 to 255: the font's built-in encoding or the character set's names.
    if (encodingId & 0x8000) {
        GFGlyphIndexArray builtIn;
        if (font.GetBuiltInEncoding(builtIn))
            for (int32_t c = 0; c < 256 && c < builtIn.GetCount(); ++c)
                glyphIds[static_cast<size_t>(c)] = builtIn[c];
    } else if (const char* const* table = qxCharsetTable(qxCharsetIndex(encodingId))) {
        for (int32_t c = 0; c < 256; ++c)
            if (table[c] && *table[c])
                glyphIds[static_cast<size_t>(c)] = idOf(table[c]);
    }
    std::vector<bool> placed(static_cast<size_t>(count), false);
    int32_t n = 0;
    for (int32_t id : glyphIds)
        if (id >= 0 && id < count && !placed[static_cast<size_t>(id)]) {
            placed[static_cast<size_t>(id)] = true;
            ++n;
        }
    // Codes from 256 reach the glyphs the first 256 codes do not, in the table's slot order.
    glyphIds.resize(static_cast<size_t>(count - n + 256), -1);
    int32_t next = 256;
    const int slots = hash_tab_slots(names.table);
    for (int slot = 0; slot < slots; ++slot) {
        const void* key = nullptr;
        void* data = nullptr;
        if (hash_tab_get_index(names.table, slot, &key, &data) < 0)
            continue;
        const uint8_t* d = static_cast<const uint8_t*>(data);
        const int32_t id = d[0] | (d[1] << 8);
        if (id >= count || placed[static_cast<size_t>(id)])
            continue;
        placed[static_cast<size_t>(id)] = true;
        glyphIds[static_cast<size_t>(next)] = id;
        extraNames.emplace(static_cast<const char*>(key), next++);
    }
}

void FontMapping::BuildQxCodeTable(QxFontFile& qx, const GFFont& font)
{
    // The codes of a QX font file are those of its glyph-name table (which may reach past 255),
    // codes 0 to 255 following the character set unless the file keeps its own encoding.
    const std::vector<std::pair<std::string, int32_t>> names = qx.GetNameEntries();
    int32_t highest = -1;
    for (const auto& entryName : names)
        highest = std::max(highest, entryName.second);
    glyphIds.assign(static_cast<size_t>(std::max(256, highest + 1)), -1);
    extraNames.clear();
    const auto idOf = [&font](const std::string& name) {
        int32_t id = -1;
        GBuffer n;
        n.Set(name.data(), static_cast<int32_t>(name.size()));
        return font.GlyphNameToId(n, 2, id) && id >= 0 ? id : -1;
    };
    for (const auto& [name, code] : names) {
        if (code < 0)
            continue;
        extraNames.emplace(name, code);
        const int32_t id = idOf(name);
        if (id >= 0)
            glyphIds[static_cast<size_t>(code)] = id;
    }
    if (encodingId & 0x8000)
        return;
    const char* const* table = qxCharsetTable(qxCharsetIndex(encodingId));
    for (int32_t c = 0; c < 256; ++c)
        glyphIds[static_cast<size_t>(c)] = table && table[c] ? idOf(table[c]) : -1;
}

int32_t FontMapping::GetGlyphId(uint32_t code)
{
    GetGlyphEncoding();
    if (reencoded)
        return code < glyphIds.size() ? glyphIds[code] : -1;
    // Not re-encoded, the glyph encoding's codes are the glyph-access codes themselves: a
    // component's code stays a code of the glyph encoding's number (kind 2), which turns it into
    // its glyph when drawn.
    return static_cast<int32_t>(code);
}

GFGlyph FontMapping::GetGlyph(uint32_t code)
{
    GFEncoding* g = GetGlyphEncoding();
    try {
        if (reencoded) {
            const int32_t gid = code < glyphIds.size() ? glyphIds[code] : -1;
            if (gid < 0 || gid >= glyphFont_.GetGlyphCount())
                return GFGlyph();
            return glyphFont_.GetGlyph(gid);
        }
        if (!g)
            return GFGlyph();
        // The code's bytes in the glyph encoding; a code without a real glyph gives none.
        g->AddRef();
        const GSmallByteString bytes = fontdb_code_to_bytes(g, code);
        GFGlyph glyph;
        if (bytes.IsEmpty() || g->GetGlyphStatus(bytes) != 0 || !g->TryGetGlyph(bytes, glyph))
            return GFGlyph();
        return glyph;
    } catch (const GException&) {
        return GFGlyph();
    }
}

int32_t FontMapping::ConvertCode(const GSmallByteString& code, GFEncoding* source)
{
    // The code is read in the encoding it was given in (the base, glyph or Unicode encoding of
    // the number's kind): its glyph, then the glyph-access code of that glyph. Converting the
    // code's text into the glyph encoding instead would lose every glyph of a composite glyph
    // encoding that the formats library cannot turn back into a code of it.
    GFEncoding* glyph = GetGlyphEncoding();
    int32_t result = -1;
    try {
        int32_t gid = -1;
        if (source && !reencoded && source == glyph) {
            // A code of the glyph encoding itself is its own glyph-access code (another code
            // may show the same glyph).
            result = static_cast<int32_t>(code.ToUInt());
        } else if (source && (glyph || reencoded) && (!reencoded || source->GetGlyphStatus(code) == 0) &&
                   source->CodeToGlyphIndex(code, gid) && gid >= 0) {
            if (reencoded) {
                const auto it = std::find(glyphIds.begin(), glyphIds.end(), gid);
                if (it != glyphIds.end())
                    result = static_cast<int32_t>(it - glyphIds.begin());
            } else {
                GSmallByteString out;
                if (glyph->GlyphIndexToCode(gid, out))
                    result = static_cast<int32_t>(out.ToUInt());
            }
        }
    } catch (const GException&) {
        result = -1;
    }
    GRefCount::Release(source);
    return result;
}

GFEncoding* fontdb_getEncoding(int32_t fontnr)
{
    FontMapping* m = FontMappingTable::Find(fontnr);
    if (!m)
        return nullptr;
    GFEncoding* e = nullptr;
    switch (fontnr & 3) {
    case 0:
        e = m->GetBaseEncoding();
        break;
    case 2:
        e = m->GetGlyphEncoding();
        break;
    case 3:
        e = m->GetUnicodeEncoding();
        break;
    default:
        break;
    }
    if (e)
        e->AddRef();
    return e;
}

GSmallByteString fontdb_code_to_bytes(GFEncoding* encoding, uint32_t code)
{
    if (!encoding)
        return GSmallByteString();
    // The caller's reference is taken over: released on every way out, after the ranges are read.
    GFCodeRanges ranges;
    try {
        encoding->GetCodeRanges(ranges);
    } catch (const GException&) {
        GRefCount::Release(encoding);
        return GSmallByteString();
    }
    GRefCount::Release(encoding);
    for (const GFCodeRange& r : ranges) {
        const int n = r.first.GetLength();
        if (n < 1 || n > 4)
            continue;
        if (code >= r.first.ToUInt() && code <= r.second.ToUInt())
            return GSmallByteString(code, n);
    }
    return GSmallByteString();
}

GFGlyph fontdb_getGlyph(int32_t fontnr, uint32_t code, int32_t* vertical)
{
    if (vertical)
        *vertical = 0;
    FontMapping* m = FontMappingTable::Find(fontnr);
    if (!m)
        return GFGlyph();
    if ((fontnr & 3) == 1)
        return m->GetGlyph(code);
    GFEncoding* e = fontdb_getEncoding(fontnr);
    if (!e)
        return GFGlyph();
    GFGlyph glyph;
    try {
        e->AddRef();
        const GSmallByteString bytes = fontdb_code_to_bytes(e, code);
        if (!bytes.IsEmpty())
            e->FindGlyph(bytes, glyph);
        if (vertical)
            *vertical = e->GetWritingMode() == 1 ? 1 : 0;
    } catch (const GException&) {
        glyph = GFGlyph();
    }
    GRefCount::Release(e);
    return glyph;
}

int32_t fontdb_convertCode(int32_t fontnr, uint32_t code, int32_t* glyphFontnr)
{
    FontMapping* m = FontMappingTable::Find(fontnr);
    if (!m)
        return -1;
    if (glyphFontnr)
        *glyphFontnr = (fontnr & ~3) | 1;
    if ((fontnr & 3) == 1)
        return -1;
    GFEncoding* e = fontdb_getEncoding(fontnr);
    if (!e)
        return -1;
    // One reference of the encoding goes to the byte form, the other to the conversion; each
    // releases its own.
    e->AddRef();
    const GSmallByteString bytes = fontdb_code_to_bytes(e, code);
    if (bytes.IsEmpty()) {
        GRefCount::Release(e);
        return -1;
    }
    return m->ConvertCode(bytes, e);
}

FontMapping* FontMappingTable::Get(FontEntry* entry, int32_t withMetrics, const std::string& charset)
{
    if (!entry)
        return nullptr;
    // The metrics flag survives only for Type 1 entries with a metrics file.
    const int32_t metrics = withMetrics && entry->typeCode == kFontTypeType1 && entry->metricsKind != 0 ? 1 : 0;
    const std::string& name = charset.empty() ? entry->charsetName : charset;
    if (FontMapping* m = FindByEncodingId(entry, metrics, parseQxCharsetName(name)))
        return m;
    return Make(entry, metrics, name, "");
}

FontMapping* FontMappingTable::GetByCMap(FontEntry* entry, const std::string& cmapName)
{
    if (!entry || cmapName.empty())
        return nullptr;
    if (FontMapping* m = FindByCMap(entry, cmapName))
        return m;
    return Make(entry, 0, entry->charsetName, cmapName);
}

FontMapping* FontEntry::GetMapping(int32_t withMetrics, int32_t encodingId)
{
    if (encodingId == kCIDCharsetCode)
        fatal_error_type1(0x700F);
    const int32_t id = encodingId == -1 ? parseQxCharsetName(charsetName) : encodingId;
    // A CID-keyed entry's own character set is reached through a CMap only: asked for it, the
    // entry has no mapping (the caller gets no number) rather than stopping the process.
    if (id == kCIDCharsetCode)
        return nullptr;
    return FontMappingTable::Get(this, withMetrics, "QX" + std::to_string(id));
}

FontMapping* FontEntry::GetMappingByCMap(const std::string& cmapName)
{
    if (cmapName.empty())
        fatal_error_type1(0x7010);
    return FontMappingTable::GetByCMap(this, cmapName);
}

int32_t FontMapping::GetEncodingSpec(std::string* text, const char** cmap) const
{
    if ((encodingId == kCIDCharsetCode) != !cmapName.empty())
        fatal_error_type1(0x7011);
    if (text)
        *text = "QX" + std::to_string(encodingId);
    if (cmap)
        *cmap = cmapName.empty() ? nullptr : cmapName.c_str();
    return encodingId;
}

FontMapping* FontMappingTable::Find(int32_t fontnr)
{
    if (fontnr <= 0)
        return nullptr;
    auto& map = TheTable().byNumber;
    auto it = map.find(fontnr & ~3);
    return it == map.end() ? nullptr : it->second.get();
}

void FontMappingTable::Keep(int32_t fontnr)
{
    if (FontMapping* m = Find(fontnr))
        m->kept = true;
}

void FontMappingTable::Reset()
{
    auto& map = TheTable().byNumber;
    for (auto it = map.begin(); it != map.end();) {
        if (it->second->kept)
            ++it;
        else
            it = map.erase(it);
    }
    Table& t = TheTable();
    t.byCMap = {};
    t.byId = {};
    t.byEncoding = {};
}

void FontMapping::SetBaseEncoding(GFEncoding* encoding)
{
    if (encoding)
        encoding->AddRef();
    GRefCount::Release(baseEncoding_);
    baseEncoding_ = encoding;
    baseTried_ = true;
}

bool GFEncodingEquals(GFEncoding* a, GFEncoding* b)
{
    if (!a || !b)
        return a == b;
    if (auto* sa = dynamic_cast<GFEncodingSimple*>(a)) {
        auto* sb = dynamic_cast<GFEncodingSimple*>(b);
        return sb && sa->GetBaseEncodingName() == sb->GetBaseEncodingName() &&
               sa->GetDifferences().size() == sb->GetDifferences().size() &&
               std::equal(sa->GetDifferences().begin(), sa->GetDifferences().end(), sb->GetDifferences().begin(),
                          [](const auto& x, const auto& y) { return x.first == y.first && x.second == y.second; });
    }
    if (dynamic_cast<GFEncodingComposite*>(a)) {
        if (!dynamic_cast<GFEncodingComposite*>(b))
            return false;
        GFCMapCID ca, cb;
        const bool ha = a->GetCIDCMap(ca), hb = b->GetCIDCMap(cb);
        if (ha != hb)
            return false;
        // Two encodings without a CID CMap name none, so their names agree.
        if (ha) {
            std::string na, nb;
            ca.GetName(na);
            cb.GetName(nb);
            if (na != nb)
                return false;
        }
        // Then the CID-to-glyph maps: two identity maps are equal, two tables when their bytes are.
        const GFCIDToGIDMap* ma = static_cast<GFEncodingComposite*>(a)->GetCIDToGIDMap();
        const GFCIDToGIDMap* mb = static_cast<GFEncodingComposite*>(b)->GetCIDToGIDMap();
        if (!ma || !mb)
            return ma == mb;
        if (ma->IsIdentity() || mb->IsIdentity())
            return ma->IsIdentity() == mb->IsIdentity();
        const GBuffer &ba = ma->GetBytes(), &bb = mb->GetBytes();
        return ba.GetLength() == bb.GetLength() &&
               (ba.GetLength() == 0 ||
                std::memcmp(ba.GetData(), bb.GetData(), static_cast<size_t>(ba.GetLength())) == 0);
    }
    if (dynamic_cast<GFEncodingUnicode*>(a)) {
        auto* ub = dynamic_cast<GFEncodingUnicode*>(b);
        return ub && a->GetWritingMode() == ub->GetWritingMode();
    }
    // Mappings hold only the three kinds above.
    fatal_error_type2(0x701B);
}

FontMapping* FontMappingTable::FindByEncoding(GFEncoding* e, const FontDirDatabase* dir, const std::string& digest,
                                              int32_t size)
{
    Table& t = TheTable();
    // A hit must still hold the encoding: a mapping's base encoding can be replaced, and a
    // released encoding's address reused by another.
    if (t.byEncoding.mapping && t.byEncoding.encoding == e && t.byEncoding.dir == dir &&
        t.byEncoding.mapping->PeekBaseEncoding() == e && t.byEncoding.mapping->entry->directory == dir)
        return t.byEncoding.mapping;
    for (auto it = t.byNumber.rbegin(); it != t.byNumber.rend(); ++it) {
        FontMapping* m = it->second.get();
        if (!m->entry || m->entry->directory != dir)
            continue;
        bool match = m->PeekBaseEncoding() == e;
        if (!match && !digest.empty() && m->entry->fileDigest == digest && m->entry->fileSize == size &&
            GFEncodingEquals(e, m->GetBaseEncoding())) {
            m->SetBaseEncoding(e);
            match = true;
        }
        if (match) {
            t.byEncoding.encoding = e;
            t.byEncoding.dir = dir;
            t.byEncoding.mapping = m;
            return m;
        }
    }
    return nullptr;
}

FontMapping* FontMapping::ForEncoding(GFEncoding* encoding) { return FontMappingTable::ForEncoding(encoding); }

FontMapping* FontMappingTable::FindEqual(const FontEntry* entry, FontMapping* other)
{
    if (!entry || !other)
        return nullptr;
    GFEncoding* base = other->GetBaseEncoding();
    if (!base)
        return nullptr;
    Table& t = TheTable();
    for (auto it = t.byNumber.rbegin(); it != t.byNumber.rend(); ++it) {
        FontMapping* m = it->second.get();
        if (m == other || m->entry != entry || m->forDocument != other->forDocument ||
            m->withMetrics != other->withMetrics || m->encodingId != other->encodingId ||
            m->cmapName != other->cmapName)
            continue;
        GFEncoding* mine = m->GetBaseEncoding();
        if (mine && typeid(*mine) == typeid(*base) && GFEncodingEquals(base, mine))
            return m;
    }
    return nullptr;
}

FontMapping* FontMapping::CloneForEntry(FontEntry* entry, FontMapping* other)
{
    if (!entry || !other || !other->entry)
        return nullptr;
    FontEntry* from = other->entry;
    // The metrics flag is kept only where the new entry has a metrics file of a Type 1 font.
    const int32_t metrics = other->withMetrics && entry->typeCode == kFontTypeType1 && entry->metricsKind != 0 ? 1 : 0;
    // Encodings hold glyph names and codes of one font file: they carry over only to the same
    // file. The metrics file matters only to a mapping that uses it. An empty digest names no
    // file: two of them are not the same file.
    if (entry->fileDigest.empty() || entry->fileDigest != from->fileDigest ||
        (metrics && (entry->metricsDigest.empty() || entry->metricsDigest != from->metricsDigest)))
        return nullptr;
    GFEncoding* base = other->GetBaseEncoding();
    if (!base)
        return nullptr;
    GFFont font;
    try {
        font = entry->GetFont();
    } catch (const GException&) {
        return nullptr;
    }
    if (font.IsEmpty())
        return nullptr;
    auto m = std::make_unique<FontMapping>();
    m->entry = entry;
    entry->AddRef();
    m->withMetrics = metrics;
    m->charsetName = other->charsetName;
    m->cmapName = other->cmapName;
    m->encodingId = other->encodingId;
    m->forDocument = other->forDocument;
    const auto cloneOnto = [&font](GFEncoding* e) -> GFEncoding* {
        GFEncoding* c = e->Clone();  // one reference
        try {
            c->SetFont(font);
        } catch (const GException&) {
            GRefCount::Release(c);
            return nullptr;
        }
        return c;
    };
    try {
        m->baseEncoding_ = cloneOnto(base);
        m->baseTried_ = true;
        if (m->baseEncoding_ && other->unicodeEncoding_)
            m->unicodeEncoding_ = other->unicodeEncoding_ == base ? (m->baseEncoding_->AddRef(), m->baseEncoding_)
                                                                  : cloneOnto(other->unicodeEncoding_);
    } catch (const GException&) {
        GRefCount::Release(m->baseEncoding_);
    }
    if (!m->baseEncoding_)
        return nullptr;
    const bool hadGlyphs = other->glyphEncoding_ != nullptr || other->reencoded;
    FontMapping* registered = Register(std::move(m));
    if (registered && hadGlyphs)
        registered->GetGlyphEncoding();
    return registered;
}

FontMapping* FontMappingTable::ForEncoding(GFEncoding* e)
{
    if (!e || !e->HasFont())
        return nullptr;
    FontDatabase* db = fontdb_database();
    if (!db)
        return nullptr;
    GFFont font;
    try {
        font = e->GetFont();
    } catch (const GException&) {
        return nullptr;
    }
    FontDirDatabase* dir = nullptr;
    std::string firstFile;
    try {
        const GFPathNameArray& paths = font.GetPathNames();
        if (paths.GetCount() > 0)
            firstFile = paths[0].GetFileSystemPath();
    } catch (const GException&) {
    }
    if (firstFile.empty()) {
        dir = db->GetDirectory(4, nullptr, nullptr, false);
    } else {
        char spec[PFS_NAME_MAX], canonical[PFS_NAME_MAX];
        if (PFS_make_dirspec(spec, firstFile.c_str()) != 0 || FileNameToOut(canonical, spec, nullptr) != 0)
            return nullptr;
        FontDirDatabase* central = db->GetDirectory(0, nullptr, nullptr, false);
        dir = central && strcasecmp(central->path.c_str(), canonical) == 0 ? central
                                                                           : db->OpenDirectory(canonical, false);
    }
    if (!dir)
        return nullptr;
    // The digest of the font's data: its file, or what its stream delivers (so that each new
    // encoding object of an embedded font finds the mapping of an equal one).
    std::string digest;
    int32_t size = 0, time = 0;
    if (!firstFile.empty())
        fileIdentity(firstFile, &digest, &time, &size);
    else
        fontDataIdentity(font, &digest, &size);
    if (FontMapping* m = FindByEncoding(e, dir, digest, size))
        return m;
    FontEntry* held = addFontFromStream(dir, font, -1);
    if (!held)
        return nullptr;
    held->Release();  // the directory keeps its own reference
    const bool composite = dynamic_cast<GFEncodingComposite*>(e) != nullptr;
    const bool unicode = dynamic_cast<GFEncodingUnicode*>(e) != nullptr;
    std::string cmap;
    if (composite) {
        GFCMapCID c;
        if (e->GetCIDCMap(c))
            c.GetName(cmap);
        if (cmap.empty())
            cmap = "Identity-H";
    }
    // A mapping of its own: one made through the entry's character set or CMap may hold another
    // encoding of the same font (another writing mode, say), which this one must not replace.
    if (!composite && !unicode && held->charsetName.compare(0, 2, "QX") != 0)
        fatal_error_type1(0x7004);  // every entry is given a QX character set when it is made
    // The metrics flag follows the entry: set for a Type 1 font that has a metrics file.
    const int32_t metrics = held->typeCode == kFontTypeType1 && held->metricsKind != 0 ? 1 : 0;
    FontMapping* m =
        Make(held, metrics, unicode ? std::string("QX4096") : held->charsetName, composite ? cmap : "", false);
    if (m) {
        m->forDocument = true;
        m->SetBaseEncoding(e);
    }
    return m;
}

int32_t fontdb_getEncodingFontnr(GFEncoding* encoding)
{
    FontMapping* m = FontMappingTable::ForEncoding(encoding);
    GRefCount::Release(encoding);
    return m ? m->baseNumber : 0;
}

namespace {
int32_t gDefaultUnicode[2] = {0, 0};  // horizontal, vertical: 0 not looked for, -1 none
}

GFEncoding* fontdb_getDefaultEncoding(int32_t request)
{
    if (request == 2 || request == 3) {
        int32_t& cached = gDefaultUnicode[request - 2];
        if (cached > 0)
            return fontdb_getEncoding(cached);
        if (cached == 0) {
            cached = -1;
            for (const char* name : {"ArialUnicodeMS", "MS-PGothic", "PMingLiU", "Gulim"}) {
                GFParsedStream found;
                if (!fontdb_createSource(2)->FindStream(name, "Font", found, 1))
                    continue;
                auto* u = new GFEncodingUnicode(request == 2 ? 0 : 1);
                u->AddRef();
                try {
                    u->SetFont(GFFont(found));
                } catch (const GException&) {
                    GRefCount::Release(u);
                    continue;
                }
                u->AddRef();  // one for the caller, one consumed below
                const int32_t n = fontdb_getEncodingFontnr(u);
                if (n > 0) {
                    cached = n;
                    FontMappingTable::Keep(n);
                    return u;
                }
                GRefCount::Release(u);
            }
        }
    }
    int32_t index = 0;
    switch (request) {
    case 0:
        index = 2;
        break;
    case 1:
        index = 3;
        break;
    case 2:
        index = 6;
        break;
    case 3:
        index = 7;
        break;
    default:
        return nullptr;
    }
    int32_t n = fontdb_getdefaultfont(index, "Identity");
    if (n < 0 && (request == 2 || request == 3))
        n = fontdb_getdefaultfont(2, "Identity");
    if (n <= 0)
        return nullptr;
    if ((n & 3) != 1)
        fatal_error_type1(0);
    return fontdb_getEncoding(n & ~3);
}

bool isAccentGlyphName(const char* name)
{
    if (!name || !*name)
        return false;
    static const char* const kAccents[35] = {"acute",
                                             "grave",
                                             "circumflex",
                                             "dieresis",
                                             "tilde",
                                             "caron",
                                             "macron",
                                             "breve",
                                             "ring",
                                             "dotaccent",
                                             "hungarumlaut",
                                             "cedilla",
                                             "ogonek",
                                             "dieresisacute",
                                             "asper",
                                             "asperacute",
                                             "aspergrave",
                                             "aspertilde",
                                             "lenis",
                                             "lenisacute",
                                             "lenisgrave",
                                             "lenistilde",
                                             "breveunder",
                                             "brevecyr",
                                             "caronunder",
                                             "circumflexunder",
                                             "commaaccentunder",
                                             "commaaccentmirrorunder",
                                             "dieresisgrave",
                                             "dieresistilde",
                                             "dotaccentunder",
                                             "iotasubscript",
                                             "macronunder",
                                             "monoaccent",
                                             "ringunder"};
    for (const char* a : kAccents) {
        if (std::strcmp(name, a) == 0)
            return true;
        // The same names with a capital first letter.
        if (name[0] == a[0] - 32 && std::strcmp(name + 1, a + 1) == 0)
            return true;
    }
    return false;
}

int32_t maxDigitWidth(const GFFont& font)
{
    double widest = 0;
    for (const char* d : {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"}) {
        GBuffer name;
        name.Set(d, static_cast<int32_t>(std::strlen(d)));
        int32_t id = -1;
        try {
            if (font.GetGlyphIndexByName(name, 2, id) && id >= 0)
                widest = std::max(widest, font.GetGlyph(id).GetWidth());
        } catch (const GException&) {
        }
    }
    return static_cast<int32_t>(widest + 0.5);
}

std::string FontMapping::GetGlyphName(int32_t code)
{
    if (code < 0 || (!GetGlyphEncoding() && !reencoded))
        return "";
    std::string out;
    try {
        if (reencoded) {
            if (!(encodingId & 0x8000) && code < 256) {
                const char* const* table = qxCharsetTable(qxCharsetIndex(encodingId));
                return table && table[code] ? table[code] : "";
            }
            if (static_cast<size_t>(code) >= glyphIds.size() || glyphIds[static_cast<size_t>(code)] < 0)
                return "";
            GBuffer name;
            if (glyphFont_.GetGlyphName(glyphIds[static_cast<size_t>(code)], 2, name))
                out.assign(reinterpret_cast<const char*>(name.GetData()), static_cast<size_t>(name.GetLength()));
        } else {
            glyphEncoding_->AddRef();
            const GSmallByteString bytes = fontdb_code_to_bytes(glyphEncoding_, static_cast<uint32_t>(code));
            GBuffer name;
            if (!bytes.IsEmpty() && glyphEncoding_->CodeToGlyphName(bytes, name))
                out.assign(reinterpret_cast<const char*>(name.GetData()), static_cast<size_t>(name.GetLength()));
        }
    } catch (const GException&) {
        return "";
    }
    if (out == ".notdef")
        return "";
    if (out.size() > 159)
        out.resize(159);
    return out;
}

int32_t FontMapping::GetCodeForGlyphName(const std::string& name)
{
    GFEncoding* g = GetGlyphEncoding();
    if (reencoded) {
        auto it = extraNames.find(name);
        if (it != extraNames.end())
            return it->second;
        if (encodingId & 0x8000)
            return -1;
        return lookupCharsetName(qxCharsetIndex(encodingId), name);
    }
    if (!g)
        return -1;
    try {
        GBuffer n;
        n.Set(name.data(), static_cast<int32_t>(name.size()));
        GSmallByteString code;
        g->GlyphNameToCode(n, code);
        if (!code.IsEmpty() && g->GetGlyphStatus(code) == 0)
            return static_cast<int32_t>(code.ToUInt());
        // The name gives no code with a real glyph (composite and Unicode encodings name few
        // codes): the code that selects the font's glyph of that name.
        int32_t id = -1;
        code = GSmallByteString();
        if (!g->GetFont().GlyphNameToId(n, 2, id) || id < 0 || !g->GlyphToCode(id, code) || code.IsEmpty())
            return -1;
        return static_cast<int32_t>(code.ToUInt());
    } catch (const GException&) {
        return -1;
    }
}

namespace {
uint8_t gInfoRecord[kQxHeaderViewSize];

// The top of the font's glyph of a name, in 1/1000 em; false when it has no such glyph or the
// glyph has no outline.
bool GlyphTop(const GFFont& font, const char* name, double* top)
{
    GBuffer n;
    n.Set(name, static_cast<int32_t>(std::strlen(name)));
    int32_t id = -1;
    if (!font.GetGlyphIndexByName(n, 2, id) || id < 0)
        return false;
    const GRect& box = font.GetGlyph(id).GetBoundingBox();
    if (box.y1 <= box.y0)
        return false;
    *top = box.y1;
    return true;
}
int16_t gWidthTable[256];
}  // namespace

const int16_t* FontMapping::GetWidthTable()
{
    if (entry && entry->typeCode == kFontTypeQx)
        if (QxFontFile* qx = entry->GetQxFontFile())
            if (const std::vector<int16_t>* w = qx->GetWidths())
                return w->data();
    for (int16_t& w : gWidthTable)
        w = -1;
    GFEncoding* g = GetGlyphEncoding();
    if (!g && !reencoded)
        return gWidthTable;
    if (reencoded) {
        // The character set's name of the code (or the font's name of its glyph) tells accents.
        for (int32_t c = 0; c < 256; ++c) {
            const GFGlyph glyph = GetGlyph(static_cast<uint32_t>(c));
            if (!glyph.IsValid())
                continue;
            int32_t w = static_cast<int32_t>(glyph.GetWidth() + 0.5);
            if (isAccentGlyphName(GetGlyphName(c).c_str()))
                w = -w;
            gWidthTable[c] = static_cast<int16_t>(w);
        }
        return gWidthTable;
    }
    try {
        // The font's own name of the code's glyph tells accents, asked by the lookup mode its
        // cmap kind calls for.
        const GFFont font = g->GetFont();
        const int32_t mode = font.GetCMapKind() == 2 ? 1 : 2;
        for (int32_t c = 0; c < 256; ++c) {
            g->AddRef();
            const GSmallByteString bytes = fontdb_code_to_bytes(g, static_cast<uint32_t>(c));
            int32_t gid = -1;
            if (bytes.IsEmpty() || g->GetGlyphStatus(bytes) != 0 || !g->CodeToGlyph(bytes, gid) || gid < 0 ||
                gid >= font.GetGlyphCount())
                continue;
            int32_t w = static_cast<int32_t>(font.GetGlyph(gid).GetWidth() + 0.5);
            GBuffer name;
            if (font.GetGlyphName(gid, mode, name) && name.GetLength() > 0 &&
                isAccentGlyphName(
                    std::string(reinterpret_cast<const char*>(name.GetData()), static_cast<size_t>(name.GetLength()))
                        .c_str()))
                w = -w;
            gWidthTable[c] = static_cast<int16_t>(w);
        }
    } catch (const GException&) {
    }
    return gWidthTable;
}

const int16_t* FontMapping::GetPairTable(int32_t* count)
{
    *count = 0;
    if (entry && entry->typeCode == kFontTypeQx)
        if (QxFontFile* qx = entry->GetQxFontFile()) {
            const std::vector<int16_t>* pairs = qx->GetPairTable();
            if (!pairs || pairs->empty())
                return nullptr;
            // The header's count, bounded by what the table holds.
            *count = std::min<int32_t>(qx->GetPairCount(), static_cast<int32_t>(pairs->size() / 4));
            return pairs->data();
        }
    GetGlyphEncoding();  // computed as for the other records
    return nullptr;
}

const uint8_t* FontMapping::GetInfoRecord()
{
    if (entry && entry->typeCode == kFontTypeQx)
        if (QxFontFile* qx = entry->GetQxFontFile())
            return qx->GetHeaderView();
    GFEncoding* g = GetGlyphEncoding();
    std::memset(gInfoRecord, 0, sizeof gInfoRecord);
    auto put16 = [](size_t at, int32_t v) {
        gInfoRecord[at] = static_cast<uint8_t>(v);
        gInfoRecord[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    int32_t kind = 0;
    if (reencoded)
        kind = 3;
    else if (dynamic_cast<GFEncodingComposite*>(g))
        kind = 4;
    else if (dynamic_cast<GFEncodingUnicode*>(g))
        kind = 5;
    else
        fatal_error_type2(0x7015);
    put16(0, kind);
    put16(2, 3);
    std::memcpy(&gInfoRecord[8], "ADB", 4);
    const std::string name = entry ? entry->name.substr(0, 50) : "";
    std::memcpy(&gInfoRecord[12], name.data(), name.size());
    const std::string ps = entry ? entry->GetPostScriptName().substr(0, 50) : "";
    std::memcpy(&gInfoRecord[63], ps.data(), ps.size());
    GFFont font = reencoded ? glyphFont_ : g->GetFont();
    try {
        put16(116, classifyFontStyle(font));
        put16(118, encodingId);
        put16(120, 1000);
        put16(122, 1000);
        put16(124, 700);
        put16(126, 450);
        const GRect box = font.GetFontBBox();
        put16(128, static_cast<int32_t>(box.y1));
        put16(130, static_cast<int32_t>(box.y0));
        put16(132, static_cast<int32_t>(box.x0));
        put16(134, static_cast<int32_t>(box.x1));
        put16(136, maxDigitWidth(font));
        put16(140, 7500);
        put16(142, 7500);
        put16(174, static_cast<int32_t>(font.GetUnderlinePosition()));
        // Accents are drawn for lower-case letters; over capitals and ascenders the glyph engine
        // raises them by these shifts, measured from the font's own x, H and d.
        double x = 0, cap = 0, ascender = 0;
        if (GlyphTop(font, "x", &x)) {
            if (GlyphTop(font, "H", &cap) && cap > x)
                put16(180, static_cast<int32_t>(cap - x + 0.5));
            if (GlyphTop(font, "d", &ascender) && ascender > x)
                put16(168, static_cast<int32_t>(ascender - x + 0.5));
        }
    } catch (const GException&) {
    }
    return gInfoRecord;
}

namespace {
std::vector<uint8_t> gGlyphRecord;
}  // namespace

const uint8_t* FontMapping::GetGlyphRecord(uint32_t code, bool unicode, size_t* length)
{
    GFGlyph glyph;
    bool vertical = false;
    if (unicode) {
        GFEncoding* u = GetUnicodeEncoding();
        if (!u)
            return nullptr;
        try {
            u->AddRef();
            const GSmallByteString bytes = fontdb_code_to_bytes(u, code);
            if (bytes.IsEmpty() || u->GetGlyphStatus(bytes) != 0 || !u->FindGlyph(bytes, glyph))
                return nullptr;
            vertical = u->GetWritingMode() == 1;
        } catch (const GException&) {
            return nullptr;
        }
    } else {
        if (entry && entry->typeCode == kFontTypeQx)
            if (QxFontFile* qx = entry->GetQxFontFile())
                return qx->GetGlyph(code, length);
        glyph = GetGlyph(code);
        GFEncoding* g = GetGlyphEncoding();
        vertical = g && g->GetWritingMode() == 1;
    }
    if (!glyph.IsValid())
        return nullptr;
    const double dx = vertical ? -glyph.GetVerticalOriginX() : 0, dy = vertical ? -glyph.GetVerticalOriginY() : 0;
    std::vector<uint8_t> stream;
    int32_t values = 0;
    int32_t yMax = -32768, yMin = 32767, xMin = 32767, xMax = -32768;
    auto widen = [&](double x, double y) {
        const int32_t ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y);
        xMax = std::max(xMax, ix);
        xMin = std::min(xMin, ix);
        yMax = std::max(yMax, iy);
        yMin = std::min(yMin, iy);
    };
    double cx = 0, cy = 0;
    GOutlinePathReader reader(glyph.GetOutline());
    while (reader.Next()) {
        switch (reader.GetKind()) {
        case 0:
            break;
        case kGMoveTo: {
            const GPoint p = reader.GetPoint();
            const double x = p.x + dx, y = p.y + dy;
            encodeOutlineCommand('7', {static_cast<int32_t>(y), static_cast<int32_t>(x)}, &stream);
            values += 2;
            widen(x, y);
            cx = x;
            cy = y;
            break;
        }
        case kGLineTo: {
            const GPoint p = reader.GetPoint();
            const double x = p.x + dx, y = p.y + dy;
            encodeOutlineCommand('9', {static_cast<int32_t>(y - cy), static_cast<int32_t>(x - cx)}, &stream);
            values += 2;
            widen(x, y);
            cx = x;
            cy = y;
            break;
        }
        case kGCurveTo: {
            GPoint a, b, c;
            reader.GetCurve(a, b, c);
            const double x1 = a.x + dx, y1 = a.y + dy, x2 = b.x + dx, y2 = b.y + dy, x3 = c.x + dx, y3 = c.y + dy;
            encodeOutlineCommand('=',
                                 {static_cast<int32_t>(y1 - cy), static_cast<int32_t>(x1 - cx),
                                  static_cast<int32_t>(y2 - y1), static_cast<int32_t>(x2 - x1),
                                  static_cast<int32_t>(y3 - y2), static_cast<int32_t>(x3 - x2)},
                                 &stream);
            values += 6;
            widen(x3, y3);
            cx = x3;
            cy = y3;
            break;
        }
        case kGClosePath:
            encodeOutlineCommand('8', {}, &stream);
            break;
        default:
            fatal_error_type2(0x7016);
        }
    }
    encodeOutlineCommand(0, {}, &stream);
    double width = glyph.GetWidth();
    if (entry && entry->typeCode == kFontTypeQx)
        if (QxFontFile* qx = entry->GetQxFontFile())
            width = width * qx->GetMetricUnits() / 1000;
    int32_t advance = static_cast<int32_t>(width + 0.5);
    if (isAccentGlyphName(GetGlyphName(static_cast<int32_t>(code)).c_str()))
        advance = -advance;
    if (yMax < yMin)
        yMax = yMin = 0;
    if (xMax < xMin)
        xMax = xMin = 0;
    gGlyphRecord.assign(24, 0);
    auto put16 = [](size_t at, int32_t v) {
        gGlyphRecord[at] = static_cast<uint8_t>(v);
        gGlyphRecord[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put16(0, values);
    put16(2, static_cast<int32_t>((stream.size() + 1) / 2));
    put16(4, advance);
    put16(10, yMax);
    put16(12, yMin);
    put16(14, xMin);
    put16(16, xMax);
    gGlyphRecord.insert(gGlyphRecord.end(), stream.begin(), stream.end());
    if (stream.size() % 2)
        gGlyphRecord.push_back(0);
    if (length)
        *length = gGlyphRecord.size();
    return gGlyphRecord.data();
}

int32_t fontdb_load_metrics(FONTDB_METRICS* metrics, int32_t fontnr)
{
    if (!metrics)
        return 0;
    *metrics = FONTDB_METRICS();
    FontMapping* m = FontMappingTable::Find(fontnr);
    const int16_t* widths = m ? m->GetWidthTable() : nullptr;
    if (!widths)
        return 0;
    metrics->font = (fontnr & ~3) | 1;
    metrics->unitsPerEm = 1000;
    std::copy(widths, widths + 256, metrics->widths);
    return 1;
}

namespace {
FontMapping* MappingOf(const FONTDB_METRICS* metrics)
{
    return metrics && metrics->font > 0 ? FontMappingTable::Find(metrics->font) : nullptr;
}
int16_t S16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
}  // namespace

const uint8_t* fontdb_char_outline(const FONTDB_METRICS* metrics, int32_t code, size_t* length)
{
    if (length)
        *length = 0;
    FontMapping* m = MappingOf(metrics);
    if (!m || code < 0)
        return nullptr;
    size_t n = 0;
    const uint8_t* r = m->GetGlyphRecord(static_cast<uint32_t>(code), false, &n);
    if (!r || n < 24)
        return nullptr;
    if (length)
        *length = n;
    return r;
}

int16_t fontdb_char_width(const FONTDB_METRICS* metrics, int32_t code)
{
    if (!metrics || metrics->font <= 0 || code < 0)
        return 0;
    if (code < 256)
        return metrics->widths[code] == -1 ? 0 : metrics->widths[code];
    const uint8_t* r = fontdb_char_outline(metrics, code);
    return r ? S16(r + 4) : 0;
}

int32_t fontdb_glyph_code(const FONTDB_METRICS* metrics, const char* name)
{
    FontMapping* m = MappingOf(metrics);
    return m && name && *name ? m->GetCodeForGlyphName(name) : -1;
}

int32_t fontdb_glyph_name(const FONTDB_METRICS* metrics, int32_t code, char* out, size_t size)
{
    FontMapping* m = MappingOf(metrics);
    if (!m || code < 0 || !out || size == 0)
        return 0;
    const std::string name = m->GetGlyphName(code);
    if (name.empty() || name.size() + 1 > size)
        return 0;
    std::memcpy(out, name.c_str(), name.size() + 1);
    return static_cast<int32_t>(name.size());
}

namespace {

// Whether a code of a font number shows the space: its glyph is named "space" or its text is
// U+0020 alone.
bool CodeIsSpace(FontMapping* m, int32_t fontnr, int32_t code)
{
    if ((fontnr & 3) == 1)
        return m->GetGlyphName(code) == "space";
    GFEncoding* e = fontdb_getEncoding(fontnr);
    if (!e)
        return false;
    bool space = false;
    try {
        e->AddRef();
        const GSmallByteString bytes = fontdb_code_to_bytes(e, static_cast<uint32_t>(code));
        if (!bytes.IsEmpty()) {
            GBuffer name;
            if (e->CodeToGlyphName(bytes, name) != 0 && name.GetLength() == 5 &&
                std::memcmp(name.GetData(), "space", 5) == 0)
                space = true;
            GBuffer text;
            if (!space && e->CodeToUnicodeText(bytes, text) && text.GetUnitCount() == 1 && text.GetUnit(0) == 0x20)
                space = true;
        }
    } catch (const GException&) {
        space = false;
    }
    GRefCount::Release(e);
    return space;
}

}  // namespace

int32_t fontdb_code_convert(int32_t fontnr, int32_t code, int32_t* fontOut)
{
    FontMapping* m = FontMappingTable::Find(fontnr);
    if (!m || code < 0)
        return -1;
    if (fontOut)
        *fontOut = fontnr;
    return CodeIsSpace(m, fontnr, code) ? 32 : code;
}

int32_t fontdb_map_char(int32_t fontnr, int32_t code, int32_t* metricsFont)
{
    if (!FontMappingTable::Find(fontnr) || code < 0)
        return -1;
    if ((fontnr & 3) == 1) {
        if (metricsFont)
            *metricsFont = fontnr;
        return code;
    }
    return fontdb_convertCode(fontnr, static_cast<uint32_t>(code), metricsFont);
}
