// Old Dotra dot-gain curve (curve kind 1): a 512-byte ".dgc" record of 201 curve points in
// half-percent steps, measured pairs and (from V9 on) the curve parameters. V8 records are
// upgraded to V9 in memory. Read only: saving converts it to a current dot-gain curve.
// Compensation values come from the stored points, smoothed by a Bezier fit.
#pragma once

#include "ccurve_curve.h"

#include <reuse/reuse_list.h>

#include <cstdint>
#include <string>
#include <vector>

namespace CCurve {

class DGC_TDGCV0 : public TCurve {
public:
    static constexpr size_t kRecordSize = 512;

    DGC_TDGCV0(const char *bytes, size_t length, CCurve_TLib *lib);
    DGC_TDGCV0(const DGC_TDGCV0 &) = default;

    void *GetCurveSegments(double, const CCurve_TContext *) override { return nullptr; }
    double GetCompensationValue(double tone, const CCurve_TContext *context) override;
    // The compensation value of the smoothed stored curve, under its own name.
    double EvaluateDotraCurve(double tone) { return GetCompensationValue(tone, nullptr); }
    double GetTone(double, const CCurve_TContext *) override { return -1.0; }
    int32_t GetCompensationTable(int32_t count, double *values, const CCurve_TContext *context) override;
    int32_t GetCompensationValues(int32_t count, const double *tones, double *values,
                                  const CCurve_TContext *context) override;
    double GetDotGainValue(double, const CCurve_TContext *) override { return 0.0; }
    int32_t GetDotGainTable(int32_t, double *, const CCurve_TContext *) override { return -1; }
    int32_t GetDotGainValues(int32_t, const double *, double *, const CCurve_TContext *) override { return -1; }
    int32_t IsContextSensitive() override { return 0; }
    const char *GetExtension() override { return ".dgc"; }
    int32_t GetKind() override { return kKindDGCV0; }
    void ListFiles(std::vector<std::string> &files) override;
    void GetVersion(int32_t *major, int32_t *minor) override
    {
        *major = 0;
        *minor = 0;
    }

    // Record fields after the upgrade to V9 (percent values in half-percent steps).
    const unsigned char *Curve() const { return record_ + 4; }
    std::vector<std::pair<int, int>> MeasuredPairs() const;
    int Minimum() const { return record_[460]; }
    int Maximum() const { return record_[461]; }
    bool UsesReference() const { return record_[462] != 0; }
    bool Keep0() const { return record_[463] != 0; }
    bool Keep100() const { return record_[464] != 0; }
    int ZeroRange() const { return record_[465]; }
    std::string ReferenceName() const;
    int32_t UsedMeasuredBytes() const;
    // -2 when the record's version byte is 2 or more (read as it is, not upgraded), else 0.
    int16_t ErrorMark() const { return errorMark_; }
    int VersionByte() const { return record_[511]; }

private:
    void SetUsed(int32_t used);
    // Spreads the half-percent steps and fits the smoothing Bezier curve once: 0, or 902 to
    // 904 when the fit cannot be made.
    int32_t Smooth();
    int32_t DequantiseDotraCurve() { return Smooth(); }
    // The fitted curve (0..1) at d on the 0..200 axis; a cursor walks rising samples.
    double FittedAt(double d, size_t *cursor) const;

    CCurve_TLib *lib_ = nullptr;
    int16_t errorMark_ = 0;
    unsigned char record_[kRecordSize] = {};
    bool smoothed_ = false;
    int zeroStart_ = 0; // first index after the zeros at the start of the curve
    std::vector<POLY_BEZIER_SEGMENT> segments_;
};

} // namespace CCurve
