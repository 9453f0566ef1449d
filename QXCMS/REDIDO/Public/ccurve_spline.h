// Spline engine of the dot-gain compensation curves: a rising piecewise cubic through points
// of the unit square (input and output as fractions 0..1), fitted from measured points with
// smoothing and derivative repairs, evaluated, inverted and turned into a table of segments
// in percent units.
//
// The spline on the interval from point i to point i+1, with h = X(i+1) - X(i),
// A = (X(i+1) - x)/h and B = (x - X(i))/h, is
//   y(x) = A*Y(i) + B*Y(i+1) + ((A^3 - A)*Y2R(i) + (B^3 - B)*Y2L(i+1))*h^2/6,
// so a point carries a second derivative for each of its two sides; after the derivative
// repairs they may differ (value continuous, curvature not always).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace CCurve {

struct DGC_TCurvePoint {
    double X = 0.0;
    double Y = 0.0;
    double Y2L = 0.0; // second derivative from the interval on the left
    double Y2R = 0.0; // second derivative from the interval on the right
    double Y1L = 0.0; // first derivative, left side
    double Y1R = 0.0; // first derivative, right side
};

// One row of a segment table: out = a*X^3 + b*X^2 + c*X + d for Xb <= X <= Xe, all percent.
struct DGC_TCurveSegment {
    double Xb, Xe, a, b, c, d;
};

// Raised by the optimised curve when its fit leaves an interval that falls.
class DGC_ESegmentSlope : public std::runtime_error {
public:
    DGC_ESegmentSlope() : std::runtime_error("Segment with negative slope") {}
};

// The x in [x0, x1] with a*x^3 + b*x^2 + c*x + d = y, for a rising cubic (regula falsi with
// the Illinois rule); 1 when found within the tolerance, else 0 with x set to an interval end.
int DGC_FindCubicRoot(double a, double b, double c, double d, double x0, double x1, double y, double tolerance,
                      double *x);

class DGC_TCurve {
public:
    // Most points a curve holds; the operations that add points on their own stop here.
    static constexpr int32_t kMaxPoints = 1024;

    DGC_TCurve();
    // Points in percent; the curve is fitted at once.
    DGC_TCurve(const double *x, const double *y, int32_t n, double smoothingValue);
    DGC_TCurve(const DGC_TCurve &) = delete;
    DGC_TCurve &operator=(const DGC_TCurve &) = delete;
    virtual ~DGC_TCurve();

    // Output limits of a compensation: min, max and zeroRange in percent.
    virtual void ApplyLimits(double min, double max, double zeroRange, int32_t keep0, int32_t keep100);
    // Rows in percent units, allocated with malloc (the caller frees them); count = points - 1.
    virtual void GetSegments(DGC_TCurveSegment **rows, int32_t *count);
    virtual double GetValue(double x);
    virtual double GetInverse(double y);
    virtual void PrintPoints(const char *title);
    virtual void PrintSegments(const char *title);
    virtual int32_t GetPointCount() const { return static_cast<int32_t>(points_.size()); }
    // X*100 and Y*100 of every point.
    virtual void GetPoints(double *x, double *y) const;
    virtual DGC_TCurvePoint *GetPoint(int32_t index) { return &points_[static_cast<size_t>(index)]; }
    virtual void Reset(double smoothingValue);
    // Points in percent, then Fit.
    virtual void AddPoints(const double *x, const double *y, int32_t n);
    // Points as fractions, then Fit.
    virtual void AddPointVectors(const std::vector<double> &x, const std::vector<double> &y);
    virtual int32_t RemovePoint(int32_t index);
    virtual void AddPointAndFit(double x, double y);
    virtual void AddPoint(double x, double y);
    virtual void AddPointWithDerivatives(double x, double y, double y1l, double y1r, double y2l, double y2r);
    virtual void ClearPoints();
    virtual void Fit();
    virtual void Prescan(bool refine);
    virtual void Smooth(double step);
    virtual void SortPointArray(std::vector<DGC_TCurvePoint> &array);
    virtual void Sort();
    // Mode 1 limits the slopes of steep parts, mode 2 does not.
    virtual void ComputeSpline(int32_t mode);
    virtual void PosDeriv();
    virtual void PosDerivBezier();
    // 0 when the curve never falls; -1/-2 a point with a negative right/left slope, -3 an
    // interval that falls inside. The message text says where.
    virtual int32_t CheckSlopes(std::string *message);
    virtual void DerivativesFromSpline();
    virtual void IntervalSplineFromDerivatives(int32_t i);
    virtual void SplineFromDerivatives();
    virtual double GetSlope(double x);
    virtual double GetCurvature(double x);
    // The cubic of the interval (i, j) over the absolute input; kind 1 linear, 2 quadratic,
    // 3 cubic. Returns 1 when its slope turns negative inside the interval.
    virtual int32_t GetIntervalPolynomial(int32_t i, int32_t j, double *a, double *b, double *c, double *d,
                                          int32_t *kind);
    virtual int32_t InvertInterval(int32_t i, int32_t j, double y, double *x);

    // The curve t -> this(other(t)) as a new curve owned by the caller.
    DGC_TCurve *Compose(DGC_TCurve &other);

    double smoothing = 0.03;
    double startX = 0.0;
    double startY = 0.0;
    double endX = 1.0;
    double endY = 1.0;

protected:
    double &X(int32_t i) { return points_[static_cast<size_t>(i)].X; }
    double &Y(int32_t i) { return points_[static_cast<size_t>(i)].Y; }
    DGC_TCurvePoint &P(int32_t i) { return points_[static_cast<size_t>(i)]; }
    int32_t N() const { return static_cast<int32_t>(points_.size()); }
    // Lower end of the interval holding x (bisection over the inputs).
    int32_t FindInterval(double x) const;
    void SetMinimum(double m, double z);
    void SetMaximum(double M);
    void KeepZero(double z);
    void KeepHundred();
    void RefineComposition(DGC_TCurve &c, DGC_TCurve &other, double a, double b);
    // The interval rows of the points in percent units; false at a falling interval (its row
    // and the later ones are still filled with their cubics).
    bool IntervalRows(std::vector<DGC_TCurveSegment> &rows, int32_t *falling);

    // Kept sorted by X (equal X: by Y).
    std::vector<DGC_TCurvePoint> points_;
};

} // namespace CCurve
