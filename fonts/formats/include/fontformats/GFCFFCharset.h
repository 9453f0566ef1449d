// The charset (glyph id to SID, or CID) and the encoding (code to glyph) of a
// font of a CFF font set: read from the object model with every count held
// against the data, looked up both ways and written back as CFF bytes.
#pragma once

#include "fontformats/GFCFF.h"

#include <map>
#include <unordered_map>
#include <vector>

class GFCFFCharset {
public:
    GFCFFCharset() = default;
    // Reads the charset of the font of Top DICT n; problems go to the report.
    GFCFFCharset(GFCFFFontSet* set, int32_t n, GFReport& report);

    int32_t GetCount() const { return int32_t(glyphs_.size()); }
    // SID (CID) of a glyph; -1 outside the charset.
    int32_t GetSID(int32_t glyph) const;
    // Lowest glyph id with that SID; -1 when none.
    int32_t GetGlyphId(int32_t sid) const;
    void SetPredefined(int32_t number, int32_t glyphCount, GFReportCFF& report);
    void SetSIDs(const std::vector<int32_t>& sids);
    const std::vector<int32_t>& GetSIDs() const { return glyphs_; }

    // The smallest format for the SID list (-1 for fewer than two glyphs).
    static int32_t ChooseFormat(const std::vector<int32_t>& glyphs);
    static void Write(const std::vector<int32_t>& glyphs, GCharBuffer& out);

private:
    void Read(GFCFFFontSet* set, int32_t n, GFReportCFF& report);
    std::vector<int32_t> glyphs_;
    mutable bool mapBuilt_ = false;
    mutable std::unordered_map<int32_t, int32_t> reverse_;
};

class GFCFFEncoding {
public:
    GFCFFEncoding(GFCFFFontSet* set, int32_t n, GFReport& report);
    GFCFFEncoding(GFCFFFontSet* set, int32_t n, GFReport& report, const GFCFFCharset& charset);

    // Glyph of a code (-1 none) and SID of a code (-1 none).
    int32_t GetGlyph(int32_t code) const;
    int32_t GetCodeSID(int32_t code) const;
    bool GetCode(int32_t glyph, int32_t& code) const;
    void SetCode(int32_t glyph, int32_t code, int32_t sid);

    struct CodeSID {
        int32_t code;
        int32_t sid;
    };
    // Writes an encoding from glyph id to (code, SID), a glyph with several codes entered once
    // per code (in the order of entry: the first is its main code). Format 0 lists the main
    // codes of the run of encoded glyphs from glyph 1; every other code (of a glyph after the
    // run or a further code of any glyph) is a supplement naming its glyph by SID, so that a
    // glyph without code gets none. No glyph above glyph 0 encoded: an encoding of no codes.
    static void Write(const std::multimap<int32_t, CodeSID>& map, GCharBuffer& out);

private:
    void Read(GFCFFFontSet* set, int32_t n, GFReportCFF& report, const GFCFFCharset& charset);
    void SetPredefined(int32_t number, const GFCFFCharset& charset);
    void ReadCustom(const GCharBuffer& data, GFCFFObject* object, GFReportCFF& report, const GFCFFCharset& charset);
    std::vector<int32_t> codeToGlyph_;
    std::vector<int32_t> codeToSID_;
    std::unordered_map<int32_t, int32_t> glyphToCode_;
};

// The charset and Encoding writers under their other names.
inline void GFCFFWriteCharset(const std::vector<int32_t>& sids, GCharBuffer& out) { GFCFFCharset::Write(sids, out); }
inline void GFCFFWriteEncoding(const std::multimap<int32_t, GFCFFEncoding::CodeSID>& map, GCharBuffer& out)
{
    GFCFFEncoding::Write(map, out);
}

// The CFF standard strings: the name of a SID below 391 (null above), and the
// SID of a standard name (-1 when it is not one).
const char* GFCFFStandardString(int32_t sid);
int32_t GFCFFStandardStringSID(const char* name);
// SID of a code of the predefined Standard encoding.
int32_t GFCFFStandardEncodingSID(int32_t code);
