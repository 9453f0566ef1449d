// Charstrings of CFF fonts: the machine state with the Type 2 arithmetic, the
// interpreter of Type 1 and Type 2 charstrings with its hooks, the convertor
// that rewrites Type 1 positioning in Type 2 form, the Type 2 structure checker
// and an outline builder. Charstrings are outside data: the operand stack,
// the PostScript stack, the storage, the subroutine and accent nesting and the
// work of one glyph are all bounded (GFLimits.h).
#pragma once

#include "fontformats/GFCFF.h"
#include "fontformats/GFCFFCharset.h"
#include "fontformats/GFLimits.h"

#include "foundation/GOutlinePath.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// Bounds of charstring interpretation: GFCharStringLimits (fontformats/GFLimits.h).

// Notes of operands whose value cannot be known.
extern const char* const kGFNoteNotANumber;  // "operand is not a number"
extern const char* const kGFNoteMissingT1;   // "missing operands on T1 stack"
extern const char* const kGFNoteRandom;      // "random operator not supported"

// The operand stack and the storage of put and get. An operand is a number or a
// non-number carrying a note that says why its value is unknown; notes travel
// with their values through every stack operator.
class GFCFFOperandStack {
public:
    GFCFFOperandStack() = default;

    int32_t GetCount() const { return int32_t(values.size()); }
    double GetValue(int32_t fromBottom) const { return values[size_t(fromBottom)]; }
    void SetValue(int32_t fromBottom, double v) { values[size_t(fromBottom)] = v; }
    // The note of an operand; empty for a number.
    const std::string& GetNote(int32_t fromBottom) const;
    bool IsNumber(int32_t fromBottom) const { return notes[size_t(fromBottom)] == 0; }
    double Top(int32_t depth = 0) const { return values[values.size() - 1 - size_t(depth)]; }
    bool TopIsNumber(int32_t depth = 0) const { return notes[notes.size() - 1 - size_t(depth)] == 0; }
    const std::string& TopNote(int32_t depth = 0) const { return GetNote(GetCount() - 1 - depth); }

    void PushNumber(double value, int32_t depth = 0);
    void PushInteger(int32_t value, int32_t depth = 0) { PushNumber(double(value), depth); }
    void PushNote(const std::string& text);
    double Pop();
    void Drop(int32_t n);
    void RemoveAt(int32_t fromBottom);
    void Clear();
    // Pushes a copy of the operand (value and note).
    void PushCopy(int32_t fromBottom);

    // Type 2 operators (operand counts checked by the interpreter).
    void Abs();
    void Add();
    void Sub();
    void Mul();
    void Div();
    void Neg();
    void Sqrt();
    void Eq();
    void And();
    void Or();
    void Not();
    void IfElse();
    void Dup();
    void Exch();
    void Index();
    void Roll();
    void Put();
    void Get();

    // Moves the top operand with its note to another stack (empty: a
    // non-number "missing operands on T1 stack").
    void MoveTopTo(GFCFFOperandStack& other);

    // Empties the storage of put and get.
    void ResetStorage();

private:
    int32_t NoteId(const std::string& text);
    bool UnaryNote();
    bool BinaryNote();
    void PushNoteId(int32_t id);

    std::vector<double> values;
    // 0 for a number, else 1 + the index of the note's text.
    std::vector<int32_t> notes;
    std::vector<std::string> noteTexts;
    // Storage keyed by any slot number: a slot holds a number or a note id,
    // never both; the maps grow only with the puts the glyph performs.
    std::unordered_map<int32_t, double> storedNumbers;
    std::unordered_map<int32_t, int32_t> storedNotes;
};

// Operand stack, storage, stem count and the PostScript stack of Type 1 othersubrs.
struct GFCFFCharStringState {
    GFCFFOperandStack operands;
    int32_t stemCount = 0;
    GFCFFOperandStack postScript;

    void Clear() { operands.Clear(); }
    void Reset();
    void PopFromPostScriptStack();
    void MoveTopToPostScriptStack();
};

// Subroutine number bias of Type 2 charstrings (none for Type 1).
int32_t GFCFFSubrBias(int32_t n, int32_t type, const GFCFFIndex* index);

// Interprets Type 1 and Type 2 charstrings of a font set and hands each
// operator, number and width to hooks. Errors stop the walk and go to the
// caller's report with the path of the charstring.
class GFCFFCharStringProcessor : public GFReportCFF {
public:
    explicit GFCFFCharStringProcessor(GFCFFFontSet* font);
    ~GFCFFCharStringProcessor() override;

    void Clear() override { GFReportAdapter::Clear(); }
    void AddError(const GMessage& m) override;
    void AddWarning(const GMessage& m) override { GFReportAdapter::AddWarning(m); }
    using GFReportCFF::AddError;

    virtual bool Process(GFCFFIndex* index, int32_t item, int32_t fd);
    virtual void OnOperator(int32_t code) { (void)code; }
    virtual void OnWidth(double width) { (void)width; }
    virtual void OnNumber(double value) { (void)value; }

    void SetWeightVector(const std::vector<double>& v) { weightVector = v; }
    bool ProcessGlyph(int32_t glyph);
    bool ProcessAll();
    bool CheckAll(GFReport& report);
    bool ProcessGlyphWithReport(int32_t glyph, GFReport& report);
    bool ProcessItemWithReport(GFCFFIndex* index, int32_t item, int32_t fd, GFReport& report);

    void CallLocalSubr(int32_t n, int32_t fd);
    void CallGlobalSubr(int32_t n, int32_t fd);
    GFCFFIndex* GetCharStrings();
    int32_t GetCharStringType(int32_t fd);
    GFCFFIndex* GetLocalSubrs(int32_t fd);
    bool GetFDIndex(int32_t glyph, int32_t& fd);
    int32_t GetSeacGlyph(int32_t code);

    const GCharBuffer& GetMaskBytes() const { return maskBytes; }
    GFCFFCharStringState& GetState() { return state; }
    GFCFFOperandStack& GetOperands() { return state.operands; }
    int32_t GetDepth() const { return depth; }
    bool HasError() const { return errorFlag; }
    GFCFFFontSet* GetFont() const { return font; }
    int32_t GetGlyphCount();

protected:
    // Reports a charstring error (sets the error flag).
    void Fail(int32_t number);
    void Fail(int32_t number, const std::string& text);
    bool IsIntegral(int32_t fromTop);
    void TakeWidth(bool even);

    GFCFFFontSet* font;
    std::vector<double> weightVector;
    GFCFFCharStringState state;
    GCharBuffer maskBytes;
    int32_t depth = 0;
    bool errorFlag = false;
    bool widthSeen = false;

private:
    bool Walk(const unsigned char* p, int32_t n, int32_t type, int32_t fd);
    bool Escape(int32_t b, int32_t type, int32_t fd);
    void Mask(int32_t code, const unsigned char*& p, const unsigned char* end);
    void Accent();
    void ProcessSeacComponent(int32_t code);
    void CallOtherSubr();
    bool Needs(int32_t n);
    bool LoadFDSelect();

    std::vector<int32_t> fdOfGlyph;
    std::unique_ptr<GFReport> fdSelectReport;
    std::unique_ptr<GFCFFCharset> charsetLookup;
    GFReport ownReport;
    int32_t curItem_ = -1;
    int32_t subrDepth_ = 0;
    int32_t componentDepth_ = 0;
    int64_t steps_ = 0;
    int32_t operandLimit_ = 48;
};

// Rewrites what the interpreter reports as Type 2 operators: widths and side
// bearings from hsbw and sbw, moves without drawing folded into the next path
// operator, the absolute current point and accented characters.
class GFCFFCharStringConvertor : public GFCFFCharStringProcessor {
public:
    explicit GFCFFCharStringConvertor(GFCFFFontSet* font) : GFCFFCharStringProcessor(font) {}

    bool Process(GFCFFIndex* index, int32_t item, int32_t fd) override;
    void OnOperator(int32_t code) override;
    // One Type 2 operator; its operands are on the operand stack.
    virtual void Emit(int32_t code) = 0;

    bool GetWidth(double& x, double& y) const
    {
        x = width[0];
        y = width[1];
        return widthSet;
    }
    void GetCurrentPoint(double& x, double& y) const
    {
        x = currentPoint[0];
        y = currentPoint[1];
    }
    void GetSideBearing(double& x, double& y) const;
    void MoveCurrentPoint(double x, double y);

protected:
    struct Component {
        int32_t accentState = 0;
        double accentOffset[2] = {0, 0};
        double sideBearing[2] = {0, 0};
    };
    bool widthSet = false;
    double width[2] = {0, 0};
    double pendingOffset[2] = {0, 0};
    double origin[2] = {0, 0};
    std::vector<Component> components;
    double currentPoint[2] = {0, 0};

private:
    void TrackCurrentPoint(int32_t code);
    bool CopyOperands(std::vector<double>& out);
    void SplitCurve(bool vh, std::vector<double> ops, size_t at);
    void EmitWith(int32_t code, std::initializer_list<double> ops);
};

// Checks the structure Type 2 prescribes; findings are warnings.
class GFCFFCharStringChecker : public GFCFFCharStringProcessor {
public:
    explicit GFCFFCharStringChecker(GFCFFFontSet* font) : GFCFFCharStringProcessor(font) {}
    bool Process(GFCFFIndex* index, int32_t item, int32_t fd) override;
    virtual void ResetGlyph() = 0;
};

class GFCFFCharStringChecker2 : public GFCFFCharStringChecker {
public:
    explicit GFCFFCharStringChecker2(GFCFFFontSet* font) : GFCFFCharStringChecker(font) {}
    void OnOperator(int32_t code) override;
    void OnWidth(double width) override;
    void ResetGlyph() override
    {
        section = 1;
        stemKind = 1;
        stemTotal = 0;
    }
    static int32_t GetSection(int32_t code);
    static std::string GetSectionName(int32_t section);

private:
    int32_t section = 1;
    int32_t stemKind = 1;
    int32_t stemTotal = 0;
};

// Builds the outline of a glyph in font units from the convertor's Type 2
// operators, Type 1 flex included: every charstring of the font set drawn the
// way a rasteriser draws it, unhinted.
class GFCFFOutlineBuilder : public GFCFFCharStringConvertor {
public:
    explicit GFCFFOutlineBuilder(GFCFFFontSet* font) : GFCFFCharStringConvertor(font) {}
    // The glyph's outline (closed contours) and advance; false on an error.
    bool BuildGlyph(int32_t glyph, GOutlinePath& path, double& advance, GFReport& report);
    void Emit(int32_t code) override;
    void OnWidth(double w) override
    {
        width_ = w;
        hasWidth_ = true;
    }

private:
    void Close();
    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void Curves(const double* v, int32_t n, bool startHorizontal);

    GOutlinePath* path_ = nullptr;
    double x_ = 0, y_ = 0;
    bool open_ = false;
    bool flex_ = false;
    std::vector<double> flexPoints_;
    double flexStartX_ = 0, flexStartY_ = 0;
    double width_ = 0;
    bool hasWidth_ = false;
};

// Resolves the offsets of a CFF font program read by GFCFFReadFontSet that the
// interpreter and the charset need: CharStrings, charset, Encoding and
// FDSelect of each Top DICT and the Subrs of each Private DICT become objects
// of their own. False with messages when one lies outside the data.
bool GFCFFResolveCharStringData(const unsigned char* data, int32_t length, GFCFFFontSet& set, GFReportCFF& report);
// GFCFFReadFontSet followed by GFCFFResolveCharStringData.
bool GFCFFReadFontProgram(const unsigned char* data, int32_t length, GFCFFFontSet& set, GFReportCFF& report);
