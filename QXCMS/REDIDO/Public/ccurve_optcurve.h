// Optimised fit of a dot-gain compensation curve: pinned to a start point (minimum value,
// zero range) and an end point (maximum value), smoothed in small steps, fitted without a
// slope limit, made rising by its Bezier control ordinates, optionally shaped at its start
// by a highlight bump, and kept as a densely resampled point list besides.
//
// Fit and GetSegments raise DGC_ESegmentSlope when an interval still falls; a constructor
// with points therefore raises it too.
#pragma once

#include "ccurve_spline.h"

namespace CCurve {

class DGC_TOptimizedCurve : public DGC_TCurve {
public:
    DGC_TOptimizedCurve();
    // Points in percent.
    DGC_TOptimizedCurve(const double *x, const double *y, int32_t n, double smoothingValue);
    // Points and the parameters of a dot-gain compensation, all in percent.
    DGC_TOptimizedCurve(const double *x, const double *y, int32_t n, double smoothingValue, int32_t bumpEnabled,
                        double leftDerivative, double leftBumpRange, double min, double max, double zeroRange,
                        int32_t keep0, int32_t keep100);
    // The composition t -> a(b(t)).
    DGC_TOptimizedCurve(DGC_TCurve &a, DGC_TCurve &b, int32_t bumpEnabled, double leftDerivative, double leftBumpRange,
                        double min, double max, double zeroRange, int32_t keep0, int32_t keep100);
    // The curve c with c(b(x)) = a(x), from the resampled points of a.
    DGC_TOptimizedCurve(DGC_TOptimizedCurve &a, DGC_TCurve &b, int32_t bumpEnabled, double leftDerivative,
                        double leftBumpRange, double min, double max, double zeroRange, int32_t keep0, int32_t keep100);
    ~DGC_TOptimizedCurve() override;

    void GetSegments(DGC_TCurveSegment **rows, int32_t *count) override;
    void Reset(double smoothingValue) override;
    void Fit() override;
    void PosDeriv() override { PosDerivBezier(); }
    virtual void OptimizedPrescan();

    // Bump end x, y and the two bump points x, y, each in percent; returns the last value.
    double GetBumpPoints(double out[6]) const;
    int32_t GetResampledCount() const { return static_cast<int32_t>(resampled_.size()); }
    // X*100 and Y*100 of every resampled point.
    void GetResampledPoints(double *x, double *y) const;

    int32_t bumpEnabled = 0;
    double leftDerivative = -1.0;
    double leftBumpRange = -1.0;
    int32_t keep0 = 1;
    int32_t keep100 = 1;

private:
    void SetParameters(int32_t bumpOn, double slope, double range, double min, double max, double zeroRange, int32_t k0,
                       int32_t k100);
    void ApplyStartPoint();
    void ApplyEndPoint();
    void AddHighlightBump();
    void Resample();

    std::vector<DGC_TCurvePoint> resampled_;
    double bumpEnd_[2] = {0.0, 0.0};
    double bumpPoints_[4] = {0.0, 0.0, 0.0, 0.0};
};

} // namespace CCurve
