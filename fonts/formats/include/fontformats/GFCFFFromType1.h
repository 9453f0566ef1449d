// Type 1 fonts as CFF: the in-memory CFF font built from what FreeType parsed
// of a Type 1 face, the rewriting of its Type 1 charstrings as self-contained
// Type 2 charstrings, and the writer that turns a CFF font set into bytes.
#pragma once

#include "fontformats/GFCFFCharString.h"
#include "fontformats/GFCFFToCFF.h"

#include "foundation/GEncoding.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TYPE1_TABLES_H

#include <array>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// Rewrites every Type 1 charstring of a font set as a Type 2 charstring:
// subroutines, othersubrs and accented characters are run and inlined, stems
// are collected per glyph and declared once (hint replacement becomes
// hintmask groups), Type 1 flex becomes flex, consecutive moves are merged and
// the width is measured against defaultWidthX and nominalWidthX.
class GFCFFCharStringToType2 : public GFCFFCharStringConvertor {
public:
    explicit GFCFFCharStringToType2(GFCFFFontSet* font);
    bool ConvertFont(GFReport& report, bool check);
    // 0 failure, 1 nothing to do, 2 converted.
    int32_t ConvertCharStrings();
    bool ConvertGlyph(int32_t fd, GFCFFIndex* index, int32_t glyph, GCharBuffer& out);
    void Emit(int32_t code) override;
    // Integers from -32768 to 32767 and fractions in [-32768, 32768) (16.16,
    // truncated toward zero); false for anything else, with nothing written.
    static bool EncodeNumber(double value, GCharBuffer& out);
    static void WriteOperator(int32_t code, GCharBuffer& out);
    double GetPrivateNumber(int32_t fd, uint16_t op, double def);
    // defaultWidthX and nominalWidthX of a font DICT's Private DICT (0 when
    // absent), each kept for the FD last asked for.
    double GetDefaultWidthX(int32_t fd);
    double GetNominalWidthX(int32_t fd);

    // One stem hint, shared by the glyph's stem list and every hint set or
    // counter mask that holds it; a stem nothing but the list holds is not written.
    struct StemInfo : GRefCount {
        double position = 0;   // lower edge in glyph space
        double stemWidth = 0;  // never negative
        int32_t number = -1;   // index in the written charstring, -1 until written
    };
    // A counted reference to a StemInfo.
    class StemRef {
    public:
        StemRef() = default;
        explicit StemRef(StemInfo* s) : p(s)
        {
            if (p)
                p->AddRef();
        }
        StemRef(const StemRef& o) : StemRef(o.p) {}
        StemRef(StemRef&& o) noexcept : p(o.p) { o.p = nullptr; }
        StemRef& operator=(StemRef o) noexcept
        {
            std::swap(p, o.p);
            return *this;
        }
        ~StemRef() { GRefCount::Release(p); }
        StemInfo* operator->() const { return p; }
        StemInfo* get() const { return p; }
        bool operator==(const StemRef& o) const { return p == o.p; }

    private:
        StemInfo* p = nullptr;
    };
    struct StemRefHash {
        size_t operator()(const StemRef& r) const { return std::hash<const StemInfo*>()(r.get()); }
    };
    // Stems by identity.
    using StemSet = std::unordered_set<StemRef, StemRefHash>;
    // A closed stretch of path and the stems in force for it.
    struct HintGroup {
        GCharBuffer path;
        StemSet stemSet;
    };
    enum { kHorizontal = 0, kVertical = 1 };
    // Type 2 hint masks address at most 96 stems.
    static constexpr size_t kMaxStemHints = 96;
    // Stems written by one hstem/vstem operator.
    static constexpr size_t kStemsPerOperator = 10;

private:
    void ResetGlyph();
    // mode 1: hstem/vstem (the last pair counts), 3: hstem3/vstem3 (the last
    // three), -1: hstemhm/vstemhm (every pair, Type 2 relative form).
    void AddStems(int32_t direction, int32_t mode);
    StemRef FindOrAddStem(int32_t direction, double position, double width);
    void CloseHintGroup();
    void ReplaceHints();
    void AccumulateMove(int32_t code);
    void FlushMove();
    void WritePathOperator(int32_t code);
    void HandleOtherSubr();
    // Writes a number into a glyph's bytes; error 700605 when it cannot be encoded.
    bool WriteNumber(double value, GCharBuffer& out);
    bool WriteGlyph(int32_t fd, GCharBuffer& out);
    bool WriteStems(bool masks, GCharBuffer& out);
    bool WriteStemList(int32_t op, std::vector<StemRef>& list, int32_t& number, GCharBuffer& out);
    void WriteMask(const StemSet& set, GCharBuffer& out) const;
    // Counter control (othersubrs 12 and 13) becoming cntrmask groups.
    void CollectCounterArgs();
    void BuildCounterMasks();
    bool ParseCounterGroups(int32_t direction, size_t& index, std::vector<StemSet>& out);
    bool ParseCounterGroup(int32_t direction, size_t& index, StemSet& out);
    void MergeCounterMasks(std::vector<StemSet>& h, std::vector<StemSet>& v);
    double SideBearing(int32_t direction) const;

    std::pair<double, int32_t> defaultWidthCache{0, -2}, nominalWidthCache{0, -2};
    std::vector<StemRef> stems[2];  // sorted by position, then width
    GCharBuffer pathBytes;
    StemSet hintSet;
    std::vector<HintGroup> groups;
    std::vector<StemSet> counterMasks;
    double pendingMove[2] = {0, 0};
    bool movePending = false;
    std::vector<std::pair<double, double>> flexPoints;
    std::vector<double> counterData;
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
    // FontMatrix from FreeType's normalised matrix (16.16 xx, xy, yx, yy), its
    // translation in font units and the units per em; the CFF default
    // [0.001 0 0 0.001 0 0] gives no entry (and removes one that is there).
    bool AddFontMatrix(GFCFFDict* dict, const FT_Matrix& matrix, const FT_Vector& offset, int32_t unitsPerEm);
    // The same from a PostScript FontMatrix [a b c d tx ty].
    bool AddFontMatrix(GFCFFDict* dict, const std::vector<double>& psMatrix);
    // FontBBox in font units; all zero gives no entry (and removes one that is there).
    bool AddFontBBox(GFCFFDict* dict, const std::array<double, 4>& box);

    // What a CID-keyed Type 1 program holds beyond FreeType's face (read by
    // the CID converter).
    struct CIDFontDict;
    struct CIDProgram;
    // The Top DICT of a CID-keyed Type 1 face: ROS, font information, FDArray
    // with Private DICTs and Subrs, charset of CIDs, CharStrings, FDSelect;
    // false with messages.
    bool FillCIDTopDict(GFCFFDict* top);
    bool AddFDArray(GFCFFDict* top, const CIDProgram& program);
    bool AddCIDPrivate(GFCFFDict* fontDict, const CIDFontDict& fontInfo);
    void AddCIDSubrs(GFCFFDict* priv, const CIDFontDict& fontInfo);
    bool AddCIDCharStrings(GFCFFDict* top, const CIDProgram& program);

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
