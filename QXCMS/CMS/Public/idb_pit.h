// Printing techniques: how one ink is printed (its name, the ink and ink group it was made for,
// the name and record of its dot-gain curve). TRealPit is the measured technique whose curve
// comes from a curve file in the folder "pit" of the colour-database tree.
#pragma once

#include "tobj.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "dgcif.h"

class TDbGroup;

inline constexpr int32_t kPitNameMax = 255;

class TPit : public TCMSObj {
public:
    explicit TPit(TLibrary *library);
    // Curve from the 201 tone values 0..200 (count must be 201).
    TPit(TLibrary *library, const unsigned char *values, int32_t count);
    TPit(TLibrary *library, const dgcif_record *curve);
    TPit(TLibrary *library, const char *dgc_name);
    TPit(TLibrary *library, const char *ink_group, const char *ink, const char *dgc_name);
    TPit(const TPit &other);
    TPit &operator=(const TPit &) = delete;
    ~TPit() override;

    virtual int32_t GetPath(char *out, int32_t size, const char *name, const char *extension, const char *tree);
    virtual int32_t SearchFile(char *out, int32_t size, const char *name, const char *extension);

    int32_t SetName(const char *text);
    const char *GetName() const { return name_; }
    int32_t CopyName(char *out) const;
    int32_t CopyInkName(char *out) const;
    int32_t CopyInkGroupName(char *out) const;
    int32_t CopyDgcName(char *out) const;
    bool HasDgc() const { return curve_ != nullptr; }
    const dgcif_record *GetDgc() const { return curve_.get(); }
    int32_t GetDgcTable(double *x, double *y, int32_t n) const;
    int32_t ApplyDgc(double in, double *out);
    int32_t InvertDgc(double in, double *out);
    void SetGroup(TDbGroup *group);
    TDbGroup *GetGroup() const { return group_; }
    // Takes the names and a copy of the curve of another technique.
    void AssignFrom(const TPit &other);
    int32_t ReadFailed() const { return read_failed_; }

    std::ostream &Write(std::ostream &out) const;
    std::istream &Read(std::istream &in);

protected:
    int32_t BuildTables();
    void SetCurve(dgcif_record *curve);

    struct CurveFree {
        void operator()(dgcif_record *r) const { dgcif_free(r); }
    };
    using CurvePtr = std::unique_ptr<dgcif_record, CurveFree>;

    CurvePtr curve_;
    int32_t read_failed_ = 0;
    char name_[kPitNameMax + 1] = {};
    char dgc_name_[kPitNameMax + 1] = {};
    char ink_name_[kPitNameMax + 1] = {};
    char ink_group_name_[kPitNameMax + 1] = {};
    // Use-counted: group_uses_ uses of it are this technique's; the last use deletes it.
    TDbGroup *group_ = nullptr;
    std::unique_ptr<double[]> forward_;
    std::unique_ptr<double[]> inverse_;
    int32_t group_uses_ = 0;
};

class TRealPit : public TPit {
public:
    explicit TRealPit(TLibrary *library);
    TRealPit(TLibrary *library, const char *name);
    TRealPit(TLibrary *library, const unsigned char *values, int32_t count) : TPit(library, values, count) {}
    TRealPit(const TRealPit &other) : TPit(other) {}
    ~TRealPit() override = default;

    int32_t GetPath(char *out, int32_t size, const char *name, const char *extension, const char *tree) override;
    int32_t SearchFile(char *out, int32_t size, const char *name, const char *extension) override;

    TRealPit *Clone() const;
    std::ostream &Write(std::ostream &out) const;
    std::istream &Read(std::istream &in);
};

class TInk;
class TColorimetry;
class TMeasGeom;

// The spectral overprint model of an ink process: from its measured inks (at most eight) it
// predicts the reflectance spectrum (36 samples, 380..730 nm) of any combination of their tints
// on the paper. Everything a prediction needs is built by the constructor; check Status().
class TPrintingTechnique : public TCMSObj {
public:
    static constexpr int32_t kMaxInks = 8;
    static constexpr int32_t kLevels = 256;
    static constexpr int32_t kSamples = 36;

    TPrintingTechnique(TLibrary *library, const std::vector<TInk *> &inks);
    TPrintingTechnique(const TPrintingTechnique &) = delete;
    TPrintingTechnique &operator=(const TPrintingTechnique &) = delete;
    ~TPrintingTechnique() override;

    // values: one per ink in the technique's order, 1 - tint; out[36]. 1.
    int32_t PredictSpectrum(const double *values, double *out, int32_t n);
    int32_t PredictSpectrumOn(const double *values, const double *background, double *out, int32_t n);
    int32_t SetPaper(const double *spectrum);

    const double *GetPaper() const { return paper_; }
    const TColorimetry *GetColorimetry() const { return colorimetry_.get(); }
    const double *GetWhitePoint() const { return white_; }
    const double *GetPaperXYZ() const { return paper_xyz_; }
    int32_t Status() const { return status_; }
    int32_t GetNrOfInks() const { return count_; }
    // Exponent of ink i at level e over earlier inks of total level d, sample k (for tests).
    double Exponent(int32_t i, int32_t d, int32_t e, int32_t k) const { return T(i, d, e)[k]; }

private:
    double *T(int32_t i, int32_t d, int32_t e) const
    {
        return grid_.get() + ((size_t(i) * kLevels + size_t(d)) * kLevels + size_t(e)) * kSamples;
    }
    double *A(int32_t i, int32_t l) const { return on_paper_.get() + (size_t(i) * kLevels + size_t(l)) * kSamples; }
    double *R(int32_t i, int32_t l) const { return ratio_.get() + (size_t(i) * kLevels + size_t(l)) * kSamples; }
    int32_t BuildExponents(int32_t i, TInk *ink);
    void BuildTints(int32_t i, TInk *ink);
    double IarLookup(const double *full_tone, double *profile);
    void Predict(const double *values, const double *background, double *out, int32_t n);

    double paper_[kSamples];
    std::unique_ptr<TColorimetry> colorimetry_;
    const TMeasGeom *geometry_ = nullptr;
    double white_[3] = {};
    double paper_xyz_[3] = {};
    double measured_paper_[kSamples];
    int32_t count_ = 0;
    std::vector<int32_t> book_kinds_;
    double opaque_[kMaxInks] = {};
    std::unique_ptr<double[]> grid_;
    double request_[kMaxInks][kSamples] = {};
    std::unique_ptr<double[]> on_paper_;
    std::unique_ptr<double[]> ratio_;
    int32_t status_ = 0;
};
