// Dot-gain compensation curve (curve kind 2): measured pairs (nominal tone, measured tone),
// the parameters that shape the compensation, an optional reference curve, an annotation and
// an optional fixed compensation table. Read from and written to the binary ".dgc" form and
// the XML ".dgcx" form.
//
// From the measured pairs it computes and caches, all in percent:
// - the compensation segments: a rising spline fitted through (measured, nominal), combined
//   with the reference curve when there is one, and limited by minimum, maximum, keep 0 %,
//   zero range and keep 100 % (the plain fit, or the optimised fit with its highlight bump);
// - the compensation table sampled from them at i * 100 / (size - 1);
// - the dot-gain segments and table: the measured response itself, fitted the same way.
// Every change of measured values or parameters recalculates at once; evaluation computes
// what is missing.
#pragma once

#include "ccurve_curve.h"
#include "ccurve_optcurve.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One cubic of a curve in percent units: out = a*X^3 + b*X^2 + c*X + d for xb <= X <= xe.
struct CCurve_TSegment {
    CCurve_TSegment *next;
    double xb, xe, a, b, c, d;
};
// Frees every element of a segment list made by the library.
void CCurve_FreeSegmentList(CCurve_TSegment *list);

namespace CCurve {

class DGC_TDGCV0;
class CCurve_TResource;

class DGC_TDGC : public TCurve {
public:
    enum FileForm : int32_t { kBinaryForm = 0, kXmlForm = 1, kTextForm = 2 };
    enum : int32_t {
        kRefMissing = -51,
        kUnknownFormat = -53,
        kMinorNewer = -54,
        kVersionTooNew = -55,
        kXmlRefused = -56
    };
    struct Pair {
        double nominal;
        double measured;
    };
    struct Segment {
        double xb, xe, a, b, c, d;
    };

    // An empty curve (the identity), XML form.
    explicit DGC_TDGC(CCurve_TLib *lib);
    // From the image of a ".dgc" or ".dgcx" file; status 0 on success.
    DGC_TDGC(const char *bytes, size_t length, CCurve_TLib *lib);
    // From n measured pairs (nominal tone %, measured tone % or density) beside the two end
    // points (0, 0) and (100, 100); status -1 when a pair cannot be taken or the curve cannot
    // be computed. Modified.
    DGC_TDGC(const double *inputs, const double *outputs, int32_t n, bool asDensity, CCurve_TLib *lib);
    // The same with the compensation's limits: minimum and maximum printable value, keep 0 %,
    // zero range and keep 100 %, a compensation table of 256 values, computed once more at
    // the end. Values that are not finite numbers are refused (status -1).
    DGC_TDGC(const double *inputs, const double *outputs, int32_t n, bool asDensity, double min, double max,
             int32_t keep0, double zeroRange, int32_t keep100, CCurve_TLib *lib);
    DGC_TDGC(const DGC_TDGC &other);
    // Converted from an old Dotra curve (binary form); status 0 when the conversion succeeded.
    DGC_TDGC(const DGC_TDGCV0 &old, CCurve_TLib *lib);
    DGC_TDGC &operator=(const DGC_TDGC &) = delete;
    ~DGC_TDGC() override;

    void *GetCurveSegments(double parameter, const CCurve_TContext *context) override;
    double GetCompensationValue(double tone, const CCurve_TContext *context) override;
    double GetTone(double value, const CCurve_TContext *context) override;
    int32_t GetCompensationTable(int32_t count, double *values, const CCurve_TContext *context) override;
    int32_t GetCompensationValues(int32_t count, const double *tones, double *values,
                                  const CCurve_TContext *context) override;
    double GetDotGainValue(double tone, const CCurve_TContext *context) override;
    int32_t GetDotGainTable(int32_t count, double *values, const CCurve_TContext *context) override;
    int32_t GetDotGainValues(int32_t count, const double *tones, double *values,
                             const CCurve_TContext *context) override;
    int32_t GetBytestream(char **buffer) override;
    int32_t IsContextSensitive() override { return 0; }
    const char *GetExtension() override;
    int32_t GetKind() override { return kKindDGC; }
    void ListFiles(std::vector<std::string> &files) override;
    void GetVersion(int32_t *major, int32_t *minor) override
    {
        *major = major_;
        *minor = minor_;
    }

    FileForm Form() const { return fileKind_; }
    void SetForm(FileForm form) { fileKind_ = form; }
    // The form as a number (0 binary, 1 XML, 2 text report).
    int32_t GetFileKind() const { return fileKind_; }
    void SetFileKind(int32_t kind) { fileKind_ = static_cast<FileForm>(kind); }

    // Parameters. Setters mark the curve modified and rebuild it: 0, or -1 (reported).
    double Smoothing() const { return smoothing_; }
    int32_t SetSmoothing(double v);
    double MaxDensity() const { return maxDensity_; }
    int32_t SetMaxDensity(double v);
    double MinValue() const { return min_; }
    int32_t SetMinValue(double v);
    double MaxValue() const { return max_; }
    int32_t SetMaxValue(double v);
    double ZeroRange() const { return zeroRange_; }
    int32_t SetZeroRange(double v);
    int32_t Keep0() const { return keep0_; }
    int32_t SetKeep0(int32_t on);
    int32_t Keep100() const { return keep100_; }
    int32_t SetKeep100(int32_t on);
    int32_t Optimize() const { return optimize_; }
    int32_t SetOptimize(int32_t v);
    int32_t BumpLeft() const { return bumpLeft_; }
    int32_t SetBumpLeft(int32_t v);
    double LeftDerivative() const { return leftDerivative_; }
    int32_t SetLeftDerivative(double v);
    double LeftBumpRange() const { return leftBumpRange_; }
    int32_t SetLeftBumpRange(double v);
    int32_t LeftMeasurementType() const { return leftType_; }
    int32_t SetLeftMeasurementType(int32_t v);
    int32_t RightMeasurementType() const { return rightType_; }
    int32_t SetRightMeasurementType(int32_t v);
    void GetBumpParams(double out[6]) const;
    // The parameters under their getter and setter names.
    double GetSmoothingFactor() const { return smoothing_; }
    int32_t SetSmoothingFactor(double v) { return SetSmoothing(v); }
    double GetMaxDensity() const { return maxDensity_; }
    double GetMin() const { return min_; }
    int32_t SetMin(double v) { return SetMinValue(v); }
    double GetMax() const { return max_; }
    int32_t SetMax(double v) { return SetMaxValue(v); }
    double GetZeroRange() const { return zeroRange_; }
    int32_t GetKeep0() const { return keep0_; }
    int32_t GetKeep100() const { return keep100_; }
    int32_t GetOptimized() const { return optimize_; }
    int32_t SetOptimized(int32_t v) { return SetOptimize(v); }
    int32_t GetBumpLeft() const { return bumpLeft_; }
    double GetLeftDerivative() const { return leftDerivative_; }
    double GetLeftBumpRange() const { return leftBumpRange_; }
    int32_t GetLeftMeasurementType() const { return leftType_; }
    int32_t GetRightMeasurementType() const { return rightType_; }

    // Measured values (tones in percent; densities converted with the maximum density).
    int32_t MeasuredCount() const { return static_cast<int32_t>(pairs_.size()); }
    int32_t GetMeasuredValueCount() const { return MeasuredCount(); }
    const std::vector<Pair> &Pairs() const { return pairs_; }
    // Index of the new (or the equal existing) pair; no rebuild.
    int32_t InsertPair(double nominal, double measured, bool density);
    int32_t AddMeasuredValue(double nominal, double measured, bool density);
    int32_t AddMeasuredValues(int32_t n, const double *nominal, const double *measured, bool density);
    int32_t DeleteMeasuredPair(double nominal, double measured, bool density);
    int32_t DeleteMeasuredValueAt(int32_t index);
    int32_t ChangeMeasuredValue(double oldNominal, double oldMeasured, double newNominal, double newMeasured,
                                bool density);
    int32_t ChangeMeasuredValueAt(int32_t which, int32_t index, double value, bool density);
    int32_t SwapMeasuredValues();
    int32_t GetMeasuredValue(double *out, int32_t which, int32_t index, bool density) const;
    int32_t GetMeasuredValues(double *nominal, double *measured, bool density) const;
    double DensityToTone(double density) const;
    double ToneToDensity(double tone) const;

    // Reference curve. With use set, the named curve of the reference folder (the name without
    // extension, the file being name + ".dgc"; a name that already ends in ".dgc" or ".dgcx"
    // names its file as it is) becomes the reference and the curve recalculates: 0, -1 for a
    // missing or empty name or a failed recalculation, -51 when the reference cannot be loaded
    // (the name is then dropped). The name already in use changes nothing. Without use the
    // reference is switched off. The owner, when given, is the library the reference is read
    // through.
    int32_t SetReference(int32_t use, const char *name, CCurve_TLib *owner);
    // A name sets the reference as above; a null or empty name switches it off.
    int32_t SetReference(const char *name)
    {
        return name && *name ? SetReference(1, name, lib_) : SetReference(0, nullptr, lib_);
    }
    const std::string &ReferenceName() const { return referenceName_; }
    bool UsesReference() const { return !referenceName_.empty(); }
    // The name into a buffer with its terminator: 0, or the size needed when it does not fit
    // (then nothing is copied); without a name an empty text, or 1 for a size of 0 or less.
    int32_t GetReferenceName(char *buffer, int32_t size) const;
    // The loaded reference curve, or null.
    DGC_TDGC *GetReference() const { return referenceName_.empty() ? nullptr : reference_; }
    // The curve resource that holds the loaded reference, or null.
    CCurve_TResource *GetReferenceResource() const { return referenceName_.empty() ? nullptr : referenceRes_; }
    void SetReferenceFlag(int32_t flag) { referenceFlag_ = flag; }
    int32_t ReferenceFlag() const { return referenceFlag_; }

    // A fixed compensation table handed out in place of the computed one (n >= 2); -1 on
    // failure. Single compensation values still come from the segments.
    int32_t SetCompensationTable(int32_t n, const double *values);
    int32_t SetCompensationValues(int32_t n, const double *values) { return SetCompensationTable(n, values); }
    bool HasExternalTable() const { return !fixedTable_.empty(); }
    // Sizes of the cached tables; a dot-gain table size of 0 switches the dot-gain part of
    // the recalculation off.
    int32_t SetCompensationTableSize(int32_t n);
    int32_t SetDotGainTableSize(int32_t n);
    // Bump end x, y and the two bump points x, y of the last optimised fit, percent.
    void GetBumpPoints(double out[6]) const { GetBumpParams(out); }

    // Annotation as UTF-8 (stored as UTF-16).
    int32_t SetAnnotation(const char *utf8);
    int32_t GetAnnotation(std::string *utf8) const;
    // The annotation as UTF-8 into a buffer of size bytes with the terminator: 0 (an empty text
    // without annotation); 1 for no buffer or a size of 0 or less; when it does not fit, the
    // buffer size to try again with (the stored byte count times 4, plus 1), reported.
    int32_t GetAnnotation(char *buffer, int32_t size) const;

    // The curve as text with the decimal separator ',' or '.'; length, or 0 on failure.
    int32_t WriteAscii(char **buffer, char separator);
    int32_t WriteTextReport(char **buffer, char separator) { return WriteAscii(buffer, separator); }

    // Most measured-value pairs a text import takes.
    static constexpr int32_t kMaxImportedPairs = 1024;
    // A new curve from the number pairs (nominal %, measured %) of a text file, one pair a line,
    // numbers written with the decimal separator ',' or '.'; lines before the first pair are
    // skipped and the first line after it that holds no pair ends the data. Null on failure
    // (reported) or when the file holds no pair (silent). The caller deletes the curve; its
    // status tells whether the curve could be computed.
    static DGC_TDGC *ImportMeasuredValuesFile(const char *fileName, char decimalSeparator, CCurve_TLib *lib);
    // A new curve from the numbers of a text (decimal point), read as pairs and scaled so that
    // the largest becomes 100. Null for an empty text, a text holding letters or no pair.
    static DGC_TDGC *ImportMeasuredValuesText(const char *text, CCurve_TLib *lib);

    const std::vector<Segment> &Segments() const { return segments_; }
    const std::vector<Segment> &DotGainSegments() const { return dotGainSegments_; }
    // Computes segments and tables from the measured values and parameters: 0, or -1 with
    // the failed step reported.
    int32_t Recalculate();
    int32_t Rebuild() { return Recalculate(); }

private:
    bool ReadBinary(const unsigned char *p, size_t n);
    // Loads the reference named by referenceName_ through the library (owner, or the curve's
    // own when null): 0, or -51 with the report, the status and the library's code (the name
    // stays). An old-format reference is upgraded to this form.
    int32_t LoadReference(CCurve_TLib *owner);
    void DropReference();
    // Takes the fields of an old Dotra curve (see the converting constructor).
    void UpgradeFrom(const DGC_TDGCV0 &old);
    bool ReadXml(const char *bytes, size_t n);
    bool NumbersAreFinite() const;
    int32_t WriteBinary(char **buffer);
    int32_t WriteXml(char **buffer);
    int32_t Changed(int32_t rc, const char *what, const std::string &value);
    int32_t ComputeCompensationSegments();
    int32_t ComputeDotGainSegments();
    int32_t ComputeCompensationTable();
    int32_t ComputeDotGainTable();
    int32_t EnsureSegments();
    std::unique_ptr<DGC_TOptimizedCurve> MakeDotGainFit() const;
    void MeasuredArrays(std::vector<double> &nominal, std::vector<double> &measured) const;
    // The compensation value written to files.
    double Compensation(double tone);
    uint8_t FlagByte() const;
    uint8_t OptimisedByte() const;
    void ApplyFlagBytes(uint8_t flags, uint8_t optimised);

    CCurve_TLib *lib_ = nullptr;
    FileForm fileKind_ = kXmlForm;
    int32_t major_ = 0, minor_ = 2;
    std::vector<Pair> pairs_;
    std::vector<Segment> segments_;
    std::vector<Segment> dotGainSegments_;
    std::vector<double> fixedTable_; // external compensation values
    std::vector<double> compTable_;
    std::vector<double> dotGainTable_;
    int32_t compTableSize_ = 256, dotGainTableSize_ = 256;
    std::unique_ptr<DGC_TOptimizedCurve> dotGainFit_;
    std::u16string annotation_;
    std::string opaque_;
    std::string referenceName_;
    CCurve_TResource *referenceRes_ = nullptr; // owned; holds the reference curve
    DGC_TDGC *reference_ = nullptr;            // the curve of referenceRes_
    int32_t referenceFlag_ = 0;
    double smoothing_ = 0.03;
    double maxDensity_ = 2.1;
    double min_ = 0.0, max_ = 100.0, zeroRange_ = 0.0;
    int32_t keep0_ = 1, keep100_ = 1;
    int32_t optimize_ = 0, bumpLeft_ = 0;
    int32_t leftType_ = 1, rightType_ = 1;
    double leftDerivative_ = 1.0, leftBumpRange_ = 10.0;
    double bump_[6] = {0, 0, 0, 0, 0, 0};
    uint8_t guiFlags_[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int32_t measuredValsRange_ = 10000, compensationValsRange_ = 10000;
};

} // namespace CCurve
