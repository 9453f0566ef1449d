// The CFF object model: raw data, INDEX, DICT and DICT INDEX objects, the DICT
// number codec, the font set and the reports that collect the messages of CFF
// work. Every accessor checks its index against the data it reads: objects may
// hold bytes of any font, so nothing is trusted.
#pragma once

#include "fontformats/GFException.h"

#include "foundation/GBuffer.h"
#include "foundation/GHolder.h"
#include "foundation/GLocalizedString.h"

#include <string>
#include <vector>

using GCharBuffer = GBuffer;
using GMessage = GLocalizedString;

class GFCFFObject;
class GFCFFDict;
class GFCFFFontSet;
class GFReportCFF;
using GFCFFRef = GSharedRef<GFCFFObject>;

enum : int32_t { kGFCFFData = 1, kGFCFFIndex = 2, kGFCFFDict = 3, kGFCFFDictIndex = 4 };

struct GFCFFOffsetFixup {
    int32_t position;
    uint8_t pair;
    uint8_t width;
    GFCFFObject* target;
    GFCFFDict* base;
};
using GFCFFFixups = std::vector<GFCFFOffsetFixup>;
using GFCFFFixup = GFCFFOffsetFixup;

class GFCFFObject {
public:
    explicit GFCFFObject(int32_t kind) : kind_(kind) {}
    virtual ~GFCFFObject() = default;
    GFCFFObject(const GFCFFObject&) = delete;
    GFCFFObject& operator=(const GFCFFObject&) = delete;
    int32_t GetKind() const { return kind_; }
    virtual int32_t GetSize(int32_t offsetWidth) const = 0;
    int32_t Size(int32_t offsetWidth) const { return GetSize(offsetWidth); }
    virtual void Write(int32_t offsetWidth, GCharBuffer& out, GFCFFFixups& fixups) const = 0;
    // Parses the object from the bytes; the bytes used, or -1.
    virtual int32_t Read(const unsigned char* data, int32_t length, bool copy, GFReportCFF& report) = 0;
    // The same with a silent report (copying unless told otherwise).
    int32_t Read(const unsigned char* data, int32_t length, bool copy = true);

private:
    int32_t kind_;
};

class GFCFFData : public GFCFFObject {
public:
    GFCFFData() : GFCFFData(kGFCFFData) {}
    explicit GFCFFData(GHolder<GCharBuffer>& holder);
    GFCFFData(const GFCFFData& other);
    explicit GFCFFData(int32_t kind) : GFCFFObject(kind), buffer_(new GCharBuffer), owns_(true) {}
    ~GFCFFData() override;
    const GCharBuffer& GetBuffer() const { return *buffer_; }
    void SetBuffer(GHolder<GCharBuffer>& holder);
    int32_t GetSize(int32_t) const override { return buffer_->GetLength(); }
    void Write(int32_t, GCharBuffer& out, GFCFFFixups&) const override { out.Append(*buffer_); }
    int32_t Read(const unsigned char* data, int32_t length, bool copy, GFReportCFF& report) override;
    using GFCFFObject::Read;

protected:
    void Replace(GCharBuffer* b, bool owns);
    GCharBuffer* buffer_;
    bool owns_;
};

class GFCFFIndex : public GFCFFData {
public:
    GFCFFIndex();
    explicit GFCFFIndex(const std::vector<GCharBuffer>& items);
    int32_t GetCount() const;
    int32_t GetOffSize() const;
    int32_t GetDataBase() const;
    // False for an item outside the INDEX or offsets that leave its bytes.
    bool GetItemRange(int32_t i, int32_t& start, int32_t& end) const;
    int32_t GetItemStart(int32_t i) const;
    bool GetItem(int32_t i, GCharBuffer& out) const;
    bool GetItemView(int32_t i, GCharBuffer& out) const;
    void GetItems(std::vector<GCharBuffer>& out) const;
    // False (nothing changed) for more than 65535 items.
    bool SetItems(const std::vector<GCharBuffer>& items);
    bool SetItem(int32_t i, const GCharBuffer& item);
    bool Subset(const std::vector<int32_t>& indices);
    int32_t Read(const unsigned char* data, int32_t length, bool copy, GFReportCFF& report) override;
    using GFCFFObject::Read;
    // Validates an INDEX at the start of the bytes: its total length, or -1.
    static int32_t Measure(GFCFFObject* object, const unsigned char* data, int32_t length, GFReportCFF& report);

private:
    uint32_t Offset(int32_t i) const;
};

class GFCFFDict : public GFCFFObject {
public:
    enum : int32_t { kInline = 1, kOffset = 2, kSizeOffset = 3, kLocalOffset = 4, kLocalSizeOffset = 5 };
    GFCFFDict() : GFCFFObject(kGFCFFDict) {}
    int32_t GetCount() const { return int32_t(ops_.size()); }
    uint16_t GetOperator(int32_t i) const { return InRange(i) ? ops_[size_t(i)] : 0; }
    GFCFFObject* GetValueAt(int32_t i) const { return InRange(i) ? values_[size_t(i)].Get() : nullptr; }
    const GFCFFRef* GetRefAt(int32_t i) const { return InRange(i) ? &values_[size_t(i)] : nullptr; }
    int32_t GetEntryKind(int32_t i) const { return InRange(i) ? kinds_[size_t(i)] : 0; }
    int32_t Find(uint16_t op) const;
    GFCFFObject* GetValue(uint16_t op) const { return GetValueAt(Find(op)); }
    // The operand bytes of the first entry with op (inline data), or null.
    const GCharBuffer* GetOperands(uint16_t op) const;
    void Append(uint16_t op, const GFCFFRef& value, int32_t kind);
    void Set(uint16_t op, const GFCFFRef& value, int32_t kind);
    bool Remove(uint16_t op);
    void RemoveAt(int32_t i);
    void Move(int32_t i, int32_t j);
    void Clear();
    int32_t GetSize(int32_t offsetWidth) const override;
    void Write(int32_t offsetWidth, GCharBuffer& out, GFCFFFixups& fixups) const override;
    int32_t Read(const unsigned char* data, int32_t length, bool copy, GFReportCFF& report) override;
    using GFCFFObject::Read;

private:
    bool InRange(int32_t i) const { return i >= 0 && i < GetCount(); }
    std::vector<uint16_t> ops_;
    std::vector<GFCFFRef> values_;
    std::vector<int32_t> kinds_;
};

class GFCFFDictIndex : public GFCFFObject {
public:
    GFCFFDictIndex() : GFCFFObject(kGFCFFDictIndex) {}
    int32_t GetCount() const { return int32_t(dicts_.size()); }
    // Null outside the list.
    GFCFFDict* GetDict(int32_t i) const
    {
        return i >= 0 && i < GetCount() ? static_cast<GFCFFDict*>(dicts_[size_t(i)].Get()) : nullptr;
    }
    GFCFFDict* GetLastDict() const { return GetDict(GetCount() - 1); }
    const GFCFFRef* GetRef(int32_t i) const { return i >= 0 && i < GetCount() ? &dicts_[size_t(i)] : nullptr; }
    void AppendDict(const GFCFFRef& dict) { dicts_.push_back(dict); }
    int32_t GetSize(int32_t offsetWidth) const override;
    void Write(int32_t offsetWidth, GCharBuffer& out, GFCFFFixups& fixups) const override;
    int32_t Read(const unsigned char* data, int32_t length, bool copy, GFReportCFF& report) override
    {
        return ReadItems(data, length, copy, report, -1);
    }
    using GFCFFObject::Read;
    int32_t ReadItems(const unsigned char* data, int32_t length, bool copy, GFReportCFF& report, int32_t which);

private:
    int32_t ComputeLayout(int32_t offsetWidth, int32_t& offSize) const;
    std::vector<GFCFFRef> dicts_;
};

// The in-memory CFF font set: header version, Name INDEX, Top DICT INDEX,
// String INDEX, Global Subr INDEX and an optional trailing object.
class GFCFFFontSet {
public:
    GFCFFFontSet();
    uint8_t major = 1, minor = 0;
    GFCFFIndex* GetNameIndex() const { return static_cast<GFCFFIndex*>(nameIndex.Get()); }
    GFCFFDictIndex* GetTopDictIndex() const { return static_cast<GFCFFDictIndex*>(topDictIndex.Get()); }
    GFCFFIndex* GetStringIndex() const { return static_cast<GFCFFIndex*>(stringIndex.Get()); }
    GFCFFIndex* GetGlobalSubrIndex() const { return static_cast<GFCFFIndex*>(globalSubrIndex.Get()); }
    GFCFFObject* GetTrailer() const { return trailer.Get(); }
    void SetTrailer(const GFCFFRef& t) { trailer = t; }
    const GFCFFRef& GetTopDictRef() const { return topDictIndex; }
    void GetVersion(uint8_t& ma, uint8_t& mi) const
    {
        ma = major;
        mi = minor;
    }
    void SetVersion(uint8_t ma, uint8_t mi)
    {
        major = ma;
        minor = mi;
    }
    // Share the given objects (of the class each field holds).
    void SetNameIndex(const GFCFFRef& r) { nameIndex = r; }
    void SetTopDictIndex(const GFCFFRef& r) { topDictIndex = r; }
    void SetStringIndex(const GFCFFRef& r) { stringIndex = r; }
    void SetGlobalSubrIndex(const GFCFFRef& r) { globalSubrIndex = r; }

private:
    GFCFFRef nameIndex, topDictIndex, stringIndex, globalSubrIndex, trailer;
};

// ---------------------------------------------------------------------------
// Reports

class GFReport {
public:
    GFReport() = default;
    virtual ~GFReport() = default;
    virtual void Clear()
    {
        errors_.clear();
        warnings_.clear();
    }
    virtual void AddError(const GMessage& m) { errors_.push_back(m); }
    virtual void AddWarning(const GMessage& m) { warnings_.push_back(m); }
    // The recorders under their other names.
    void Error(const GMessage& m) { AddError(m); }
    void Warning(const GMessage& m) { AddWarning(m); }
    void AddError(int32_t number) { AddError(GMessage(number)); }
    void AddWarning(int32_t number) { AddWarning(GMessage(number)); }
    bool HasErrors() const { return !errors_.empty(); }
    bool HasWarnings() const { return !warnings_.empty(); }
    const std::vector<GMessage>& GetErrors() const { return errors_; }
    const std::vector<GMessage>& GetWarnings() const { return warnings_; }
    void AddFrom(const GFReport& other);

private:
    std::vector<GMessage> errors_;
    std::vector<GMessage> warnings_;
};

class GFReportAdapter : public GFReport {
public:
    explicit GFReportAdapter(GFReport* target = nullptr) : target_(target) {}
    void SetTarget(GFReport* target) { target_ = target; }
    void Clear() override
    {
        if (target_)
            target_->Clear();
    }
    void AddError(const GMessage& m) override
    {
        if (target_)
            target_->AddError(m);
    }
    void AddWarning(const GMessage& m) override
    {
        if (target_)
            target_->AddWarning(m);
    }
    using GFReport::AddError;
    using GFReport::AddWarning;

private:
    GFReport* target_;
};

class GFReportCFF : public GFReportAdapter {
public:
    explicit GFReportCFF(GFReport* target = nullptr, GFCFFFontSet* fontSet = nullptr)
        : GFReportAdapter(target), fontSet_(fontSet)
    {
    }
    void SetFontSet(GFCFFFontSet* f) { fontSet_ = f; }
    void SetFont(GFCFFFontSet* f) { SetFontSet(f); }
    void SetCurrent(GFCFFObject* o, int32_t index)
    {
        current_ = o;
        currentIndex_ = index;
    }
    GFCFFObject* GetCurrent() const { return current_; }
    void AddObjectError(GFCFFObject* o, const GMessage& m) { AddObject(o, -1, m, true); }
    void AddObjectError(GFCFFObject* o, int32_t index, const GMessage& m) { AddObject(o, index, m, true); }
    void AddObjectError(GFCFFObject* o, int32_t number) { AddObject(o, -1, GMessage(number), true); }
    void AddObjectError(GFCFFObject* o, int32_t number, const std::string& text);
    void AddObjectWarning(GFCFFObject* o, const GMessage& m) { AddObject(o, -1, m, false); }
    void AddObjectWarning(GFCFFObject* o, int32_t index, const GMessage& m) { AddObject(o, index, m, false); }
    void AddObjectWarning(GFCFFObject* o, int32_t number) { AddObject(o, -1, GMessage(number), false); }
    void AddObjectWarning(GFCFFObject* o, int32_t number, const std::string& text);
    // An error about one operator of a DICT, and about a whole object.
    void ReportOperator(GFCFFObject* dict, uint16_t op, const GMessage& m) { AddObject(dict, op, m, true); }
    void ReportObject(GFCFFObject* o, const GMessage& m) { AddObject(o, -1, m, true); }
    void AddTextError(int32_t number, const std::string& a, const std::string& b);
    void AddError(int32_t number, const std::string& text);
    using GFReportAdapter::AddError;

private:
    void AddObject(GFCFFObject* o, int32_t index, const GMessage& m, bool error);
    GFCFFFontSet* fontSet_;
    GFCFFObject* current_ = nullptr;
    int32_t currentIndex_ = -1;
};

// Throws the first error it receives as a GFException.
class GFReportException : public GFReport {
public:
    void AddError(const GMessage& m) override
    {
        GFReport::AddError(m);
        throw GFException(m);
    }
    using GFReport::AddError;
};

// A message with one text argument.
GMessage GFMessageWithText(int32_t number, const std::string& text);
GMessage GFMessageWithInt(int32_t number, int32_t value);
void GFCFFDecorateMessage(GFCFFFontSet* fontSet, GFCFFObject* object, int32_t index, GMessage& message);
bool GFCFFGetObjectPath(GFCFFFontSet* fontSet, GFCFFObject* object, std::string& path);
std::string GFCFFDictOperatorName(uint16_t op);

// ---------------------------------------------------------------------------
// Big-endian numbers and the DICT number codec

uint32_t GFCFFReadBigEndian(const unsigned char* bytes, int32_t n);
bool GFCFFAppendBigEndian(GCharBuffer& out, uint32_t value, int32_t n);
bool GFCFFWriteBigEndian(unsigned char* dest, uint32_t value, int32_t n);
GHolder<GCharBuffer> GFCFFMakeEmptyIndex();

bool GFCFFEncodeInteger(GCharBuffer& dest, int32_t value, int32_t size);
int32_t GFCFFIntegerSize(int32_t value);
bool GFCFFEncodeIntegerShortest(GCharBuffer& dest, int32_t value);
bool GFCFFAppendInteger(GCharBuffer& out, int32_t value);
bool GFCFFAppendNumber(GCharBuffer& out, double value);
// The DICT number encoders under their other names: integers in the shortest
// form, other numbers as reals with at most six digits after the point.
inline bool GFCFFEncodeInteger(GCharBuffer& out, int32_t value) { return GFCFFAppendInteger(out, value); }
inline bool GFCFFEncodeReal(GCharBuffer& out, double value) { return GFCFFAppendNumber(out, value); }
// A DICT integer of exactly width bytes (1, 2, 3 or 5) written at place, which
// holds that many bytes; false, with nothing written, when the form cannot hold it.
bool GFCFFEncodeIntegerFixed(int32_t value, int32_t width, unsigned char* place);
// As GFCFFAppendNumber, but a real with the fewest digits that read back as the same double
// (a FontMatrix of 1/2048 stays 1/2048).
bool GFCFFAppendExactNumber(GCharBuffer& out, double value);
int32_t GFCFFDecodeNumber(const unsigned char* bytes, const unsigned char* end, double& result);
int32_t GFCFFDecodeReal(const unsigned char* bytes, const unsigned char* end, double& result);
bool GFCFFOperandsAsInteger(const GCharBuffer& b, int32_t& result);
bool GFCFFOperandsAsNumber(const GCharBuffer& b, double& result);
bool GFCFFOperandsAsIntegerPair(const GCharBuffer& b, int32_t& first, int32_t& second);
int32_t GFCFFOperandsAsIntegerArray(const GCharBuffer& b, std::vector<int32_t>& list);
int32_t GFCFFOperandLength(const GCharBuffer& b, int32_t position, int32_t& cls);
int32_t GFCFFFirstOperandClass(const GCharBuffer& b);

// Names of the Type 1 and Type 2 charstring operators ("operator" and the code
// for others), and the way back.
std::string GFCharStringOperatorName(uint16_t code);
bool GFCharStringOperatorFromName(const std::string& name, uint16_t& code);

// Reads a whole CFF font program (header, Name INDEX, Top DICT INDEX, String
// INDEX, Global Subr INDEX) and, per Top DICT, its Private DICT and FDArray
// with their Private DICTs; false with messages in the report when it is damaged.
bool GFCFFReadFontSet(const unsigned char* data, int32_t length, GFCFFFontSet& set, GFReportCFF& report);
