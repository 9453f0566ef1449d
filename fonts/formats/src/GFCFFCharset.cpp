// CFF charsets and encodings.
#include "fontformats/GFCFFCharset.h"

#include "GFCFFStandardTables.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace {
// Turns the charset and encoding entries of a CFF Top DICT into lookup tables, and packs such
// tables back into CFF bytes. A charset holds one SID per glyph; an encoding ties character codes
// to glyphs and SIDs. Reading starts at the Top DICT entry and ends in a predefined table or in
// custom data, with problems sent to the report. The encoding needs a finished charset, since it
// looks up glyphs by SID and SIDs by glyph there. The two Write functions work from their
// arguments alone.
const GCharBuffer* DataOf(GFCFFObject* o)
{
    if (!o || o->GetKind() != kGFCFFData)
        return nullptr;
    return &static_cast<GFCFFData*>(o)->GetBuffer();
}

// Top DICT n with a report on the Top DICT INDEX when there is none.
GFCFFDict* TopDict(GFCFFFontSet* set, int32_t n, GFReportCFF& r)
{
    GFCFFDictIndex* top = set ? set->GetTopDictIndex() : nullptr;
    GFCFFDict* d = top ? top->GetDict(n) : nullptr;
    if (!d)
        r.AddObjectError(top, 700302);
    return d;
}
}  // namespace

const char* GFCFFStandardString(int32_t sid)
{
    return sid >= 0 && sid < kGFCFFStandardStringCount ? kGFCFFStandardStrings[sid] : nullptr;
}

// The map is built once, on the first call. A null or unknown name gives -1, because 0 is a valid
// SID.
int32_t GFCFFStandardStringSID(const char* name)
{
    static const std::unordered_map<std::string, int32_t> map = [] {
        std::unordered_map<std::string, int32_t> m;
        for (int32_t i = 0; i < kGFCFFStandardStringCount; ++i)
            m.emplace(kGFCFFStandardStrings[i], i);
        return m;
    }();
    if (!name)
        return -1;
    auto it = map.find(name);
    return it == map.end() ? -1 : it->second;
}

// A code outside 0 to 255 gives SID 0, which is .notdef in CFF.
int32_t GFCFFStandardEncodingSID(int32_t code) { return code >= 0 && code < 256 ? kGFCFFEncodingStandard[code] : 0; }

// ---------------------------------------------------------------------------
GFCFFCharset::GFCFFCharset(GFCFFFontSet* set, int32_t n, GFReport& report)
{
    GFReportCFF r(&report, set);
    Read(set, n, r);
}

int32_t GFCFFCharset::GetSID(int32_t glyph) const
{
    return glyph >= 0 && glyph < GetCount() ? glyphs_[size_t(glyph)] : -1;
}

// The reverse map is built on the first lookup and then reused. With glyphs_ holding 0, 5, 5, SID
// 5 gives glyph 1; a SID that no glyph has gives -1.
int32_t GFCFFCharset::GetGlyphId(int32_t sid) const
{
    if (!mapBuilt_) {
        reverse_.clear();
        for (int32_t g = 0; g < GetCount(); ++g)
            reverse_.emplace(glyphs_[size_t(g)], g);  // emplace keeps the lowest glyph id
        mapBuilt_ = true;
    }
    auto it = reverse_.find(sid);
    return it == reverse_.end() ? -1 : it->second;
}

void GFCFFCharset::SetSIDs(const std::vector<int32_t>& sids)
{
    glyphs_ = sids;
    // Without this reset GetGlyphId would go on answering from the old list.
    mapBuilt_ = false;
}

// Glyph n takes entry n of the table. An unknown number, or a table shorter than the font, is an
// error and leaves the charset empty; a negative count gives no glyphs.
void GFCFFCharset::SetPredefined(int32_t number, int32_t glyphCount, GFReportCFF& report)
{
    glyphs_.clear();
    mapBuilt_ = false;
    const uint16_t* table = nullptr;
    int32_t size = 0;
    switch (number) {
    case 0:
        table = kGFCFFCharsetISOAdobe;
        size = int32_t(std::size(kGFCFFCharsetISOAdobe));
        break;
    case 1:
        table = kGFCFFCharsetExpert;
        size = int32_t(std::size(kGFCFFCharsetExpert));
        break;
    case 2:
        table = kGFCFFCharsetExpertSubset;
        size = int32_t(std::size(kGFCFFCharsetExpertSubset));
        break;
    default:
        report.AddTextError(700340, std::to_string(number), "");
        return;
    }
    if (size < glyphCount) {
        report.AddTextError(700350, std::to_string(number), std::to_string(glyphCount));
        return;
    }
    glyphs_.assign(table, table + std::max(0, glyphCount));
}

void GFCFFCharset::Read(GFCFFFontSet* set, int32_t n, GFReportCFF& r)
{
    glyphs_.clear();
    mapBuilt_ = false;
    GFCFFDict* top = TopDict(set, n, r);
    if (!top)
        return;
    GFCFFObject* cs = top->GetValue(17);
    if (!cs) {
        r.AddObjectError(nullptr, 700321);
        return;
    }
    if (cs->GetKind() != kGFCFFIndex) {
        r.AddObjectError(cs, 700306);
        return;
    }
    // The charset data carries no glyph count of its own, so the CharStrings index has to supply
    // it.
    int32_t count = static_cast<GFCFFIndex*>(cs)->GetCount();
    int32_t at = top->Find(15);
    // A Top DICT without a charset entry means predefined charset 0.
    if (at < 0) {
        SetPredefined(0, count, r);
        return;
    }
    GFCFFObject* value = top->GetValueAt(at);
    const GCharBuffer* data = DataOf(value);
    if (!data) {
        r.AddObjectWarning(value ? value : top, 700313);
        return;
    }
    if (data->GetLength() == 0) {
        r.AddObjectWarning(value, 700329);
        return;
    }
    int32_t number = 0;
    // Data that reads as a single integer is the number of a predefined charset, not a table.
    if (GFCFFOperandsAsInteger(*data, number)) {
        if (number >= 0 && number <= 2)
            SetPredefined(number, count, r);
        else
            r.AddObjectError(value, GFMessageWithInt(700340, number));
        return;
    }
    const unsigned char* p = data->GetData();
    int32_t len = data->GetLength();
    if (len == 1) {
        r.AddObjectError(value, 700329);
        return;
    }
    glyphs_.reserve(size_t(std::max(1, count)));
    // Glyph 0 is .notdef and is not stored in the data, so it is added here and the data starts
    // with glyph 1.
    glyphs_.push_back(0);
    int32_t pos = 1;
    int32_t format = p[0];
    if (format == 0) {
        int32_t want = count - 1;
        // Two bytes a glyph follow the format byte. With len 8 there are 3 SIDs; a font of 6
        // glyphs wants 5, so it gets a warning and keeps those 3 after .notdef.
        int32_t have = (len - 1) / 2;
        if (have < want)
            r.AddObjectWarning(value, 700329);
        for (int32_t i = 0; i < std::min(want, have); ++i, pos += 2)
            glyphs_.push_back(int32_t(GFCFFReadBigEndian(p + pos, 2)));
    } else if (format == 1 || format == 2) {
        int32_t rec = format == 1 ? 3 : 4;
        // A range cut off by the end of the data is not read. First 100 with left 3 gives SIDs 100
        // to 103.
        while (int32_t(glyphs_.size()) < count && pos + rec <= len) {
            int32_t first = int32_t(GFCFFReadBigEndian(p + pos, 2));
            int32_t left = int32_t(GFCFFReadBigEndian(p + pos + 2, rec - 2));
            pos += rec;
            // A range may overshoot the glyph count; it is kept up to one
            // range's worth so the count check below can say so.
            for (int32_t k = 0; k <= left; ++k)
                glyphs_.push_back(first + k);
        }
    } else {
        r.AddObjectWarning(value, GFMessageWithInt(700343, format));
        return;
    }
    // A wrong count or bytes left over only cause a warning; the SIDs already read are kept.
    if (int32_t(glyphs_.size()) == count) {
        if (pos < len)
            r.AddObjectWarning(value, 700341);
    } else {
        r.AddObjectWarning(value, 700344);
    }
}

// Compares the byte sizes of the three formats. SIDs 0, 5, 9 need 5, 7 and 9 bytes, so format 0
// wins; .notdef and a run of 4 need 9, 4 and 5, so format 1; .notdef and a run of 300 need 601, 7
// and 5, so format 2. Fewer than two glyphs give -1, as there is nothing to store.
int32_t GFCFFCharset::ChooseFormat(const std::vector<int32_t>& g)
{
    int64_t n = int64_t(g.size());
    if (n < 2)
        return -1;
    int64_t ranges1 = 0, runs2 = 0;
    int64_t len1 = 0;
    for (size_t i = 1; i < g.size(); ++i) {
        // Glyph 1 starts a run even when its SID is 1, because glyph 0 is not written and cannot
        // be the start of a range.
        bool cont = i > 1 && g[i] == g[i - 1] + 1;
        if (!cont) {
            ++runs2;
            ++ranges1;
            len1 = 1;
        } else if (++len1 > 256) {
            ++ranges1;
            len1 = 1;
        }
    }
    int64_t size0 = 2 * n - 1, size1 = 1 + 3 * ranges1, size2 = 1 + 4 * runs2;
    if (size2 < size1 && size1 < size0)
        return 2;
    if (size1 < size0 && size2 >= size1)
        return 1;
    if (size1 >= size0 && size2 < size0)
        return 2;
    return 0;
}

void GFCFFCharset::Write(const std::vector<int32_t>& g, GCharBuffer& out)
{
    out.SetLength(0);
    int32_t format = ChooseFormat(g);
    // With .notdef alone or no glyph at all, the number 0 is written in place of a table, and Read
    // takes it as predefined charset 0.
    if (format < 0) {
        GFCFFAppendInteger(out, 0);
        return;
    }
    out.AppendByte(uint8_t(format));
    if (format == 0) {
        for (size_t i = 1; i < g.size(); ++i)
            GFCFFAppendBigEndian(out, uint32_t(g[i]), 2);
        return;
    }
    int32_t maxLeft = format == 1 ? 255 : 65535;
    size_t i = 1;
    while (i < g.size()) {
        size_t j = i;
        while (j + 1 < g.size() && g[j + 1] == g[j] + 1 && int32_t(j + 1 - i) < maxLeft)
            ++j;
        GFCFFAppendBigEndian(out, uint32_t(g[i]), 2);
        // The stored number leaves out the first glyph: SIDs 7, 8, 9 become first 7 and left 2.
        GFCFFAppendBigEndian(out, uint32_t(j - i), format == 1 ? 1 : 2);
        i = j + 1;
    }
}

// ---------------------------------------------------------------------------
GFCFFEncoding::GFCFFEncoding(GFCFFFontSet* set, int32_t n, GFReport& report)
{
    GFCFFCharset charset(set, n, report);
    if (report.HasErrors())
        return;
    GFReportCFF r(&report, set);
    Read(set, n, r, charset);
}

GFCFFEncoding::GFCFFEncoding(GFCFFFontSet* set, int32_t n, GFReport& report, const GFCFFCharset& charset)
{
    GFReportCFF r(&report, set);
    Read(set, n, r, charset);
}

int32_t GFCFFEncoding::GetGlyph(int32_t code) const
{
    return code >= 0 && code < int32_t(codeToGlyph_.size()) ? codeToGlyph_[size_t(code)] : -1;
}

int32_t GFCFFEncoding::GetCodeSID(int32_t code) const
{
    return code >= 0 && code < int32_t(codeToSID_.size()) ? codeToSID_[size_t(code)] : -1;
}

bool GFCFFEncoding::GetCode(int32_t glyph, int32_t& code) const
{
    auto it = glyphToCode_.find(glyph);
    if (it == glyphToCode_.end())
        return false;
    code = it->second;
    return true;
}

// Codes outside 0 to 255 are ignored. The two code tables grow together, with -1 in the gaps, so
// they keep the same length.
void GFCFFEncoding::SetCode(int32_t glyph, int32_t code, int32_t sid)
{
    if (code < 0 || code > 255)
        return;
    if (int32_t(codeToGlyph_.size()) <= code) {
        codeToGlyph_.resize(size_t(code) + 1, -1);
        codeToSID_.resize(size_t(code) + 1, -1);
    }
    codeToGlyph_[size_t(code)] = glyph;
    codeToSID_[size_t(code)] = sid;
    // A glyph may have several codes; the one set last is what GetCode returns. A glyph of -1 is
    // not entered here, though its code and SID are kept above.
    if (glyph >= 0)
        glyphToCode_[glyph] = code;
}

void GFCFFEncoding::SetPredefined(int32_t number, const GFCFFCharset& charset)
{
    const uint16_t* table = number == 1 ? kGFCFFEncodingExpert : kGFCFFEncodingStandard;
    for (int32_t code = 0; code < 256; ++code) {
        int32_t sid = int32_t(table[code]);
        int32_t glyph = -1;
        // SID 0 marks an unused code, which gets glyph -1. If it were looked up, unused codes
        // would lead to .notdef and replace the code of glyph 0.
        if (sid != 0 || code == 0)
            glyph = charset.GetGlyphId(sid);
        SetCode(glyph, code, sid);
    }
}

void GFCFFEncoding::Read(GFCFFFontSet* set, int32_t n, GFReportCFF& r, const GFCFFCharset& charset)
{
    GFCFFDict* top = TopDict(set, n, r);
    if (!top)
        return;
    int32_t at = top->Find(16);
    if (at < 0) {
        SetPredefined(0, charset);
        return;
    }
    GFCFFObject* value = top->GetValueAt(at);
    const GCharBuffer* data = DataOf(value);
    if (!data) {
        r.AddObjectError(value ? value : top, 700313);
        return;
    }
    // An inline entry is a predefined number; other kinds carry a custom table.
    if (top->GetEntryKind(at) != GFCFFDict::kInline) {
        ReadCustom(*data, value, r, charset);
        return;
    }
    int32_t number = -1;
    if (GFCFFOperandsAsInteger(*data, number) && (number == 0 || number == 1))
        SetPredefined(number, charset);
    else
        r.AddObjectError(value, 700352);
}

void GFCFFEncoding::ReadCustom(const GCharBuffer& data, GFCFFObject* value, GFReportCFF& r, const GFCFFCharset& charset)
{
    const unsigned char* p = data.GetData();
    int32_t len = data.GetLength();
    if (len == 0) {
        r.AddObjectError(value, 700328);
        return;
    }
    // The low seven bits are the format and the top bit announces supplements: 0x81 is format 1
    // with supplements.
    int32_t format = p[0] & 0x7F;
    bool supplements = (p[0] & 0x80) != 0;
    if (format > 1) {
        r.AddObjectError(value, 700351);
        return;
    }
    SetCode(0, 0, 0);
    int32_t pos = 2;
    bool complete = true;
    int32_t count = len >= 2 ? p[1] : 0;
    if (len < 2) {
        r.AddObjectWarning(value, 700329);
        return;
    }
    int32_t glyph = 1;
    if (format == 0) {
        if (len < count + 2) {
            r.AddObjectWarning(value, 700329);
            // Once the main part is cut short, the place where the supplements start is unknown,
            // so they are skipped too.
            complete = false;
            count = len - 2;
        }
        for (int32_t i = 0; i < count; ++i, ++glyph)
            SetCode(glyph, p[2 + i], charset.GetSID(glyph));
        pos = 2 + count;
    } else {
        if (len < 2 + 2 * count) {
            r.AddObjectWarning(value, 700329);
            complete = false;
            count = (len - 2) / 2;
        }
        for (int32_t i = 0; i < count; ++i) {
            int32_t first = p[2 + 2 * i], left = p[3 + 2 * i];
            // Codes wrap after 255: first 250 with left 10 covers 250 to 255 and then 0 to 4. The
            // glyph number runs on across ranges.
            for (int32_t k = 0; k <= left; ++k, ++glyph)
                SetCode(glyph, (first + k) % 256, charset.GetSID(glyph));
        }
        pos = 2 + 2 * count;
    }
    if (!supplements || !complete)
        return;
    if (pos >= len) {
        r.AddObjectWarning(value, 700329);
        return;
    }
    int32_t sups = p[pos++];
    if (len - pos < 3 * sups) {
        r.AddObjectWarning(value, 700329);
        // Each supplement takes three bytes, a code and a SID; with 7 bytes left only 2 are read.
        sups = (len - pos) / 3;
    }
    for (int32_t i = 0; i < sups; ++i, pos += 3) {
        int32_t code = p[pos];
        int32_t sid = int32_t(GFCFFReadBigEndian(p + pos + 1, 2));
        // A supplement gives a further code to a glyph found by SID. If the charset lacks the SID,
        // the code is set to glyph -1.
        SetCode(charset.GetGlyphId(sid), code, sid);
    }
}

// Writes format 0. If glyph 1 has code 65, glyph 2 has 66 and 97, and glyph 4 has 70, the run is
// 65, 66 and the supplements are 97 and 70. Glyph 0 is left out, as its code is implied.
void GFCFFEncoding::Write(const std::multimap<int32_t, CodeSID>& map, GCharBuffer& out)
{
    out.SetLength(0);
    // The main codes of glyphs 1, 2, ... as long as each is encoded (at most 255).
    std::vector<uint8_t> run;
    // The run has no room for a gap, since a code's position stands for its glyph. upper_bound
    // steps to the next glyph, past further codes of this one.
    for (auto it = map.lower_bound(1); it != map.end() && run.size() < 255 && it->first == int32_t(run.size()) + 1;
         it = map.upper_bound(it->first))
        run.push_back(uint8_t(it->second.code));
    std::vector<std::pair<int32_t, int32_t>> sups;
    for (auto it = map.lower_bound(1); it != map.end(); ++it) {
        // Only the first entry of a glyph inside the run is its main code; equal keys keep their
        // order of insertion.
        const bool main = it->first <= int32_t(run.size()) && it == map.lower_bound(it->first);
        // The count is a byte; 256 codes with none in the run cannot all be written.
        if (!main && sups.size() < 255)
            sups.emplace_back(it->second.code, it->second.sid);
    }
    out.AppendByte(sups.empty() ? 0 : 0x80);
    out.AppendByte(uint8_t(run.size()));
    for (uint8_t code : run)
        out.AppendByte(code);
    if (sups.empty())
        return;
    out.AppendByte(uint8_t(sups.size()));
    for (auto& [code, sid] : sups) {
        out.AppendByte(uint8_t(code));
        GFCFFAppendBigEndian(out, uint32_t(sid), 2);
    }
}
