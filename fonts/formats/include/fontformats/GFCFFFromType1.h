// Type 1 fonts as CFF: the in-memory CFF font built from what FreeType parsed
// of a Type 1 face, the rewriting of its Type 1 charstrings as self-contained
// Type 2 charstrings, and the writer that turns a CFF font set into bytes.
#pragma once

#include "fontformats/GFCFFCharString.h"
#include "fontformats/GFCFFToCFF.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TYPE1_TABLES_H

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// Rewrites every Type 1 charstring of a font set as a Type 2 charstring:
// subroutines, othersubrs and accented characters are run and inlined, stems
// are collected per glyph and declared once (hint replacement becomes
// hintmask groups), Type 1 flex becomes flex, consecutive moves are merged and
// the width is measured against defaultWidthX and nominalWidthX.
class GFCFFCharStringToType2 : public GFCFFCharStringConvertor {
public:
    explicit GFCFFCharStringToType2(GFCFFFontSet* font) : GFCFFCharStringConvertor(font) {}
    bool ConvertFont(GFReport& report, bool check);
    // 0 failure, 1 nothing to do, 2 converted.
    int32_t ConvertCharStrings();
    bool ConvertGlyph(int32_t fd, GFCFFIndex* index, int32_t glyph, GCharBuffer& out);
    void Emit(int32_t code) override;
    bool EncodeNumber(double value, GCharBuffer& out);
    static void WriteOperator(int32_t code, GCharBuffer& out);
    double GetPrivateNumber(int32_t fd, uint16_t op, double def);
    // defaultWidthX and nominalWidthX of a font DICT's Private DICT (0 when
    // absent), each kept for the FD last asked for.
    double GetDefaultWidthX(int32_t fd);
    double GetNominalWidthX(int32_t fd);

private:
    struct Stem {
        double position;
        double width;
        bool operator<(const Stem& o) const { return position != o.position ? position < o.position : width < o.width; }
        bool operator==(const Stem& o) const { return position == o.position && width == o.width; }
    };
    struct Group {
        GCharBuffer path;
        std::vector<Stem> h, v;
    };
    void ResetGlyph();
    void FlushMove();
    void CloseGroup();
    bool WriteGlyph(int32_t fd, GCharBuffer& out);
    void Append(int32_t code, int32_t from);
    // Counter control (othersubrs 12 and 13) becoming cntrmask groups.
    void CollectCounterArgs();
    void BuildCounterMasks();
    bool ParseCounterGroups(bool horizontal, size_t& index, std::vector<std::vector<Stem>>& out);
    Stem CounterStem(double position, double width);

    std::vector<Stem> hStems_, vStems_;  // every stem of the glyph
    std::vector<Stem> hSet_, vSet_;      // the stems in force
    GCharBuffer path_;
    std::vector<Group> groups_;
    bool replaced_ = false;
    double move_[2] = {0, 0};
    bool movePending_ = false;
    bool flex_ = false;
    std::vector<double> flexMoves_;
    bool encodeError_ = false;
    std::vector<double> counterData_;
    struct CounterMask {
        std::vector<Stem> h, v;
    };
    std::vector<CounterMask> counterMasks_;
    std::pair<double, int32_t> defaultWidth_{0, -2}, nominalWidth_{0, -2};
};

// Builds the CFF font model of a Type 1 (or CID-keyed Type 1) face opened by FreeType.
class GFCFFFromType1 {
public:
    explicit GFCFFFromType1(FT_Face face);
    GFCFFFromType1(const GFCFFFromType1&) = delete;
    GFCFFFromType1& operator=(const GFCFFFromType1&) = delete;
    ~GFCFFFromType1();

    // The new font (owned by the caller), or null when the conversion failed.
    std::unique_ptr<GFCFFFontSet> Convert(GFReport* report, bool convertCharStrings, bool check);
    int32_t GetSID(const std::string& text);

    // Value writers of DICT entries.
    bool AddString(GFCFFDict* dict, uint16_t op, const char* text);
    bool AddInteger(GFCFFDict* dict, uint16_t op, int32_t value, int32_t def);
    bool AddFixed(GFCFFDict* dict, uint16_t op, FT_Fixed value, FT_Fixed def);
    bool AddNumber(GFCFFDict* dict, uint16_t op, double value);
    // Reals with at most six digits after the point; exact: with the digits that read back as
    // the same double (FontMatrix entries, whose scale is 1/units per em).
    bool AddNumbers(GFCFFDict* dict, uint16_t op, const std::vector<double>& values, bool exact = false);
    bool AddDelta(GFCFFDict* dict, uint16_t op, const FT_Short* values, int32_t count);
    bool AddFontInfo(GFCFFDict* dict);
    bool FillPrivate(GFCFFDict* priv, const PS_PrivateRec& p);

    FT_Face GetType1Face() const { return type1Face; }
    FT_Face GetCIDFace() const { return cidFace; }
    GFReportCFF& GetReport() { return report; }
    GFCFFFontSet* GetFont() const { return font; }

private:
    bool FillTopDict(GFCFFDict* top);
    bool AddEncoding(GFCFFDict* top);
    bool ConvertCharStrings(bool check);

    FT_Face type1Face = nullptr;
    FT_Face cidFace = nullptr;
    GFCFFFontSet* font = nullptr;
    GFReportCFF report;
    std::vector<std::string> customStrings;
    std::unordered_map<std::string, int32_t> sidMap;
};

// Fills the Top DICT of a CID-keyed Type 1 face (ROS, font information,
// FDArray with Private DICTs and Subrs, charset of CIDs, CharStrings, FDSelect)
// from our own bounded reader of the CID font program; false with messages.
bool GFCFFFillCIDTopDict(GFCFFFromType1& converter, GFCFFDict* top);
