// ICC tag types: the tag base class, colour values, curves, colorant tables, data, text,
// text descriptions, multi-localized text, unknown tags, and the transform types derived
// from other tags (normalisations, colorant matrix, Lab and L from XYZ, XYZ relative to
// the illuminant, and their inverses).
#pragma once

#include "icc_number.h"
#include "tcolorimetry.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

struct mat_t;
class TICCTagTable;

// Status codes of the ICC objects.
enum : uint32_t {
    ICC_OK = 0,
    ICC_NOMEM = 1,
    ICC_INVALID = 2,
    ICC_NOT_PROFILE = 3,
    ICC_BAD_VALUE = 4,
    ICC_FILE_ERROR = 5,
    ICC_TAG_MISSING = 6,
    ICC_LUT8_ENTRIES = 7,
};

// Writes bytes followed by zero bytes up to a multiple of 4.
void icc_write_padded(std::ostream &os, const uint8_t *bytes, size_t n);
inline void icc_write_padded(std::ostream &os, const std::vector<uint8_t> &b)
{
    icc_write_padded(os, b.data(), b.size());
}

class TICCTag {
public:
    TICCTag(uint32_t signature, uint32_t stored, uint32_t in = 0, uint32_t out = 0)
        : signature_(signature), stored_(stored), in_(in), out_(out)
    {
    }
    TICCTag(const TICCTag &) = delete;
    TICCTag &operator=(const TICCTag &) = delete;
    virtual ~TICCTag() = default;
    // Transforms answer 0 (or 2 on failure); other tags answer -1.
    virtual int32_t Evaluate(const double *in, double *out, double *aux, int32_t device);
    virtual const void *GetData() { return nullptr; }
    virtual uint32_t GetSize() { return size_; }
    virtual void Write(std::ostream &os, int32_t *status);
    virtual void Print(std::FILE *f);
    virtual int GetGridPointCount() { return 0; }
    // Inverse of a forward transform; tags that are no forward transform answer 2.
    virtual int32_t EvaluateInverse(const double *in, double *out);
    // The bytes a stored tag was read from, for tags that keep them; null otherwise.
    virtual const std::vector<uint8_t> *SourceBytes() const { return nullptr; }

    uint32_t GetStatus() const { return status_; }
    uint32_t Signature() const { return signature_; }
    uint32_t Stored() const { return stored_; }
    uint32_t InputChannels() const { return in_; }
    uint32_t OutputChannels() const { return out_; }

protected:
    void PrintSignature(std::FILE *f) const;

    uint32_t signature_;
    uint32_t status_ = 0;
    uint32_t stored_;
    uint32_t size_ = 0;
    uint32_t in_;
    uint32_t out_;
};

class TICCXYZType : public TICCTag {
public:
    TICCXYZType(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored);
    TICCXYZType(uint32_t sig, double x, double y, double z, uint32_t stored);
    TICCXYZType(uint32_t sig, const uint8_t *s15f16x3, uint32_t stored);
    // X, Y, Z scaled to the unit range (values over 150 / 2.5 / 1.5 are taken as percent-like).
    int32_t GetXYZ(double *xyz) const;
    const float *Raw() const { return xyz_; }
    void Write(std::ostream &os, int32_t *status) override;
    void Print(std::FILE *f) override;

private:
    float xyz_[3] = {};
};

// Curves: "curv" (sampled or gamma) and "para" (parametric).
class TICCCurveType : public TICCTag {
public:
    TICCCurveType(uint32_t sig, uint32_t stored) : TICCTag(sig, stored, 1, 1) {}
    // A curve of a type that is not understood carries the status it was given.
    TICCCurveType(uint32_t sig, uint32_t stored, uint32_t status) : TICCTag(sig, stored, 1, 1) { status_ = status; }
    int32_t Evaluate(const double *in, double *out, double *aux, int32_t device) override;
    int32_t EvaluateInverse(const double *in, double *out) override;
};

class TICCSampledCurveType : public TICCCurveType {
public:
    TICCSampledCurveType(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored);
    int32_t Evaluate(const double *in, double *out, double *aux, int32_t device) override;
    int32_t EvaluateInverse(const double *in, double *out) override;
    void Write(std::ostream &os, int32_t *status) override;
    void Print(std::FILE *f) override;
    uint32_t PointCount() const { return uint32_t(values_.size() > 1 ? values_.size() : n_); }

private:
    uint32_t n_ = 0;
    double gamma_ = 1;
    std::vector<uint16_t> values_;
    std::vector<double> y_; // values / scale at x = i / (n - 1)
    bool rising_ = true;
};

class TICCParametricCurveType : public TICCCurveType {
public:
    TICCParametricCurveType(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored);
    int32_t Evaluate(const double *in, double *out, double *aux, int32_t device) override;
    int32_t EvaluateInverse(const double *in, double *out) override;
    void Write(std::ostream &os, int32_t *status) override;
    void Print(std::FILE *f) override;
    double Eval(double x) const;
    double EvalInverse(double y) const;

private:
    uint16_t type_ = 0;
    int count_ = 0;
    double p_[7] = {1, 0, 0, 0, 0, 0, 0}; // g a b c d e f
};

// Makes the curve of a "curv" or "para" block; other types give a TICCCurveType with status 4.
TICCTag *ICCCurveFactory(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored);
// Bytes a curve block occupies (its size), or 0 when it cannot be told.
uint32_t ICCCurveBlockSize(const uint8_t *data, uint32_t avail);

class TICCColorantTableType : public TICCTag {
public:
    TICCColorantTableType(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored);
    void Write(std::ostream &os, int32_t *status) override;
    uint32_t Count() const { return uint32_t(names_.size()); }
    const std::string &Name(uint32_t i) const { return names_[i]; }
    const double *Pcs(uint32_t i) const { return &pcs_[3 * i]; }

private:
    std::vector<uint8_t> bytes_;
    std::vector<std::string> names_;
    std::vector<double> pcs_;
};

class TICCDataType : public TICCTag {
public:
    TICCDataType(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored);
    TICCDataType(uint32_t sig, int32_t length, int32_t binary, const uint8_t *bytes, uint32_t stored);
    const void *GetData() override { return bytes_.data(); }
    void Write(std::ostream &os, int32_t *status) override;
    void Print(std::FILE *f) override;
    int32_t GetLength() const { return int32_t(bytes_.size()); }
    int32_t StartsWith(const char *text) const;
    bool Binary() const { return binary_; }

private:
    std::vector<uint8_t> bytes_;
    bool binary_ = false;
};

class TICCTextType : public TICCTag {
public:
    TICCTextType(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored);
    TICCTextType(uint32_t sig, const char *text, uint32_t stored);
    const void *GetData() override { return text_.c_str(); }
    void Write(std::ostream &os, int32_t *status) override;
    void Print(std::FILE *f) override;
    int32_t StartsWith(const char *text) const;

private:
    std::string text_;
};

class TICCTextDescrType : public TICCTag {
public:
    TICCTextDescrType(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored);
    TICCTextDescrType(uint32_t sig, const char *text, uint32_t stored);
    const void *GetData() override { return ascii_.c_str(); }
    void SetText(const char *text);
    void Write(std::ostream &os, int32_t *status) override;
    void Print(std::FILE *f) override;

private:
    std::string ascii_;
    uint32_t lang_ = 0;
    std::vector<uint8_t> unicode_; // 2 x count bytes, file order
    uint16_t script_code_ = 0;
    std::vector<uint8_t> script_;
};

// Named colours ("ncl2"): a prefix and a suffix, then per colour its root name, its value in
// the connection space and its device coordinates, as 16-bit encodings the way they are stored.
// The tag is written back as read.
class TICCNamedColor2Type : public TICCTag {
public:
    struct Colour {
        std::string name;
        uint16_t pcs[3];
        std::vector<uint16_t> device;
    };
    TICCNamedColor2Type(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored);
    void Write(std::ostream &os, int32_t *status) override;
    void Print(std::FILE *f) override;

    uint32_t VendorFlags() const { return flags_; }
    uint32_t DeviceChannels() const { return channels_; }
    const std::string &Prefix() const { return prefix_; }
    const std::string &Suffix() const { return suffix_; }
    uint32_t Count() const { return uint32_t(colours_.size()); }
    // Colour index (below Count()).
    const Colour &At(uint32_t index) const { return colours_[index]; }

private:
    bool Parse(const uint8_t *data, uint32_t size);

    std::vector<uint8_t> bytes_;
    uint32_t flags_ = 0, channels_ = 0;
    std::string prefix_, suffix_;
    std::vector<Colour> colours_;
};

class MultiLocalizedUnicodeType : public TICCTag {
public:
    MultiLocalizedUnicodeType(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored);
    const void *GetData() override;
    // The records read: their count, language and country codes (two letters each, as stored)
    // and texts in UTF-8 (up to the first zero).
    uint32_t RecordCount() const { return uint32_t(records_.size()); }
    uint16_t RecordLanguage(uint32_t index) const { return records_[index].lang; }
    uint16_t RecordCountry(uint32_t index) const { return records_[index].country; }
    std::string RecordText(uint32_t index) const;
    void SetText(const char *utf8);
    void Write(std::ostream &os, int32_t *status) override;
    void Print(std::FILE *f) override;

private:
    struct Record {
        uint16_t lang, country;
        std::u16string text;
    };
    void UpdateSize();
    std::vector<Record> records_;
    std::string utf8_;
};

// The text of a text, text-description or multi-localized text tag; null for any other tag
// (an entry that shares its data with a tag of another type answers no text).
const char *ICCTagText(TICCTag *tag);

class TICCUnknownType : public TICCTag {
public:
    TICCUnknownType(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored);
    const void *GetData() override { return bytes_.data(); }
    void Write(std::ostream &os, int32_t *status) override;
    void Print(std::FILE *f) override;

private:
    std::vector<uint8_t> bytes_;
};

// ---- transforms derived from other tags ---------------------------------------------------

class TICCLabNormType : public TICCTag {
public:
    explicit TICCLabNormType(uint32_t sig) : TICCTag(sig, 0, 3, 3) {}
    int32_t Evaluate(const double *in, double *out, double *aux, int32_t device) override;
};

class TICCDeviceNormType : public TICCTag {
public:
    TICCDeviceNormType(uint32_t sig, uint32_t channels, double in_high, double in_low, double out_high, double out_low);
    int32_t Evaluate(const double *in, double *out, double *aux, int32_t device) override;
    int32_t EvaluateInverse(const double *in, double *out) override;

private:
    double in_high_, in_low_, out_high_, out_low_;
};

class TICCQXMatrType : public TICCTag {
public:
    TICCQXMatrType(uint32_t sig, TICCTagTable *table);
    ~TICCQXMatrType() override;
    int32_t Evaluate(const double *in, double *out, double *aux, int32_t device) override;
    int32_t EvaluateInverse(const double *in, double *out) override;
    // Makes the inverse matrix once; false for a singular matrix.
    bool PrepareInverse();

private:
    mat_t *matrix_ = nullptr;
    mat_t *inverse_ = nullptr;
    TICCTag *trc_[3] = {};
};

class TICCLabType : public TICCTag {
public:
    TICCLabType(uint32_t sig, const TICCXYZType *white, int major_version);
    int32_t Evaluate(const double *in, double *out, double *aux, int32_t device) override;
    int32_t EvaluateInverse(const double *in, double *out) override;

private:
    std::unique_ptr<TLabSpace> space_;
    double l_scale_ = 100.390625, ab_scale_ = 255.996;
};

class TICCLType : public TICCTag {
public:
    TICCLType(uint32_t sig, const TICCXYZType *white);
    int32_t Evaluate(const double *in, double *out, double *aux, int32_t device) override;
    int32_t EvaluateInverse(const double *in, double *out) override;

private:
    std::unique_ptr<TLabSpace> space_;
};

// Relative XYZ space: ratios per component.
class TXYZRSpace {
public:
    explicit TXYZRSpace(const double *ratio);
    int32_t Status() const { return status_; }
    const double *Ratio() const { return r_; }

private:
    double r_[3];
    int32_t status_ = 0;
};

class TICCXYZRelType : public TICCTag {
public:
    TICCXYZRelType(uint32_t sig, const double *ratio);
    int32_t Evaluate(const double *in, double *out, double *aux, int32_t device) override;
    int32_t EvaluateInverse(const double *in, double *out) override;

private:
    std::unique_ptr<TXYZRSpace> space_;
};

class TICCYRelType : public TICCTag {
public:
    TICCYRelType(uint32_t sig, const double *ratio);
    int32_t Evaluate(const double *in, double *out, double *aux, int32_t device) override;
    int32_t EvaluateInverse(const double *in, double *out) override;

private:
    std::unique_ptr<TXYZRSpace> space_;
};

// Inverse of a forward transform tag (not owned; it lives in its own table entry).
class TICCInverseType : public TICCTag {
public:
    TICCInverseType(uint32_t sig, TICCTag *forward);
    int32_t Evaluate(const double *in, double *out, double *aux, int32_t device) override;

private:
    TICCTag *forward_;
};
class TICCInverseDeviceNormType : public TICCInverseType {
    using TICCInverseType::TICCInverseType;
};
class TICCInverseQXMatrType : public TICCInverseType {
    using TICCInverseType::TICCInverseType;
};
class TICCInverseLabType : public TICCInverseType {
    using TICCInverseType::TICCInverseType;
};
class TICCInverseLType : public TICCInverseType {
    using TICCInverseType::TICCInverseType;
};
class TICCInverseXYZRelType : public TICCInverseType {
    using TICCInverseType::TICCInverseType;
};
class TICCInverseYRelType : public TICCInverseType {
    using TICCInverseType::TICCInverseType;
};
class TICCInverseCurveType : public TICCInverseType {
    using TICCInverseType::TICCInverseType;
};
