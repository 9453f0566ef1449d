// Curvallo press curves: the tone curve of a Curvallo definition (a quartic base curve
// through five calibrated points with Bezier transitions at both ends), its inverse and
// table, and the search of the definition that fits measured points best.
// Tone and curve values are fractions from 0 to 1.
#pragma once

#include "curvallo_definition.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Calibration {

struct WeightedPoint {
    int32_t tag1 = 0;
    int32_t tag2 = 0;
    double y = 0.0;
    double x = 0.0;
    int32_t index = -1;
    double weight = 1.0;

    WeightedPoint() = default;
    WeightedPoint(double xIn, double yIn) : y(yIn), x(xIn) {}
    WeightedPoint(double xIn, double yIn, double w) : y(yIn), x(xIn), weight(w) {}
    WeightedPoint(const WeightedPoint &o, double w) : WeightedPoint(o) { weight = w; }
    WeightedPoint(const WeightedPoint &) = default;
    WeightedPoint &operator=(const WeightedPoint &) = default;
};

// Per-series calibration of the base curve.
class IngredientCurves {
public:
    virtual ~IngredientCurves() = default;
    virtual double ValueAt10(double m) const = 0;
    virtual double ValueAt25(double m) const = 0;
    virtual double ValueAt75(double m) const = 0;
    virtual double Threshold() const = 0;
};

class CurvalloIngredient : public IngredientCurves {
public:
    // seriesIndex: upper-case letter minus 'A', 0 to 7 (clamped into that range).
    explicit CurvalloIngredient(int32_t seriesIndex);
    double ValueAt10(double m) const override;
    double ValueAt25(double m) const override;
    double ValueAt75(double m) const override;
    double Threshold() const override { return 0.0; }

private:
    int32_t series_;
};

// Base curve: polynomial fitted through the calibrated points of one 50-percent value.
class CurveFitTo50PercentValue {
public:
    // form 0: points at 0, 0.25, 0.5, 0.75, 1; form 1: at 0, 0.1, 0.5, 0.75, 1.
    CurveFitTo50PercentValue(double m, double startValue, double endValue, const IngredientCurves &ingredient,
                             int form = 0);
    virtual ~CurveFitTo50PercentValue() = default;
    virtual double GetValue(double x) const;
    virtual double GetSlope(double x) const;
    virtual bool IsEqual(const CurveFitTo50PercentValue &other) const;
    bool IsValid() const { return !coefficients_.empty(); }
    const std::vector<double> &Coefficients() const { return coefficients_; }

private:
    std::vector<double> coefficients_;
    double threshold_ = 0.0;
};

// Least-squares sums: functors of (running sum, point) with exponent n; negative n divides.
struct Summant {
    explicit Summant(int n) : n_(n) {}
    virtual ~Summant() = default;
    virtual double operator()(double sum, const WeightedPoint &p) const = 0;

protected:
    double Power(double x) const;
    int n_;
};
struct XnY : Summant {
    using Summant::Summant;
    double operator()(double sum, const WeightedPoint &p) const override { return sum + p.weight * Power(p.x) * p.y; }
};
struct Xn : Summant {
    using Summant::Summant;
    double operator()(double sum, const WeightedPoint &p) const override { return sum + p.weight * Power(p.x); }
};

// Small dense row-major matrix supporting the polynomial fit.
class DenseMatrix {
public:
    DenseMatrix(int rows, int cols) : rows_(rows), cols_(cols), v_(static_cast<size_t>(rows) * cols, 0.0) {}
    static DenseMatrix Identity(int n);
    double &at(int r, int c) { return v_[static_cast<size_t>(r) * cols_ + c]; }
    double at(int r, int c) const { return v_[static_cast<size_t>(r) * cols_ + c]; }
    int Rows() const { return rows_; }
    int Cols() const { return cols_; }
    DenseMatrix operator*(const DenseMatrix &o) const;
    // Gauss-Jordan inverse; false when the matrix is singular.
    bool Inverse(DenseMatrix *out) const;
    std::string Dump() const;

private:
    int rows_, cols_;
    std::vector<double> v_;
};

// Weighted least-squares polynomial c0..c(n-1); empty when the system is singular.
std::vector<double> FitCoefficients(const std::vector<WeightedPoint> &points, int n);
std::vector<double> BlendCoefficients(const std::vector<double> &a, const std::vector<double> &b, double t);

} // namespace Calibration

struct CBezierPoint {
    double x = 0.0, y = 0.0, slope = 0.0;
};

// One transition segment: kind 0 none, 3 quadratic (P0, P1, P2), 4 cubic (P0..P3).
struct CBezierCurve {
    int32_t kind = 0;
    CBezierPoint p[4];
    void Clear() { *this = CBezierCurve(); }
    double GetY(double x) const;
};

class CCurvalloCurve_i {
public:
    virtual ~CCurvalloCurve_i() = default;
    virtual int32_t Define(const CCurvalloDefinition &definition) = 0;
    virtual double GetValue(double x) const = 0;
    virtual double GetInverse(double y) const = 0;
    virtual int32_t GetTable(int32_t count, double *values) const = 0;
    virtual double GetHighlightJoin() const = 0;
    virtual double GetShadowJoin() const = 0;
};

class CCurvalloCurve : public CCurvalloCurve_i {
public:
    enum : int32_t { kBaseFailed = -107, kSegmentFailed = -105 };
    CCurvalloCurve();
    ~CCurvalloCurve() override;
    int32_t Define(const CCurvalloDefinition &definition) override;
    double GetValue(double x) const override;
    double GetInverse(double y) const override;
    // values[i] = GetValue(i / (count - 1)); count below 2 or null values give -1.
    int32_t GetTable(int32_t count, double *values) const override;
    double GetHighlightJoin() const override { return highlightJoin_; }
    double GetShadowJoin() const override { return shadowJoin_; }
    // The base curve alone, clamped, and its inverse by the same step search.
    double GetBaseValue(double x) const;
    double GetBaseInverse(double y) const;
    const CCurvalloDefinition &Definition() const { return definition_; }
    const CBezierCurve &HighlightSegment() const { return highlight_; }
    const CBezierCurve &ShadowSegment() const { return shadow_; }

private:
    int32_t BuildHighlight();
    int32_t BuildShadow();
    double StepInverse(double y, bool baseOnly) const;

    CCurvalloDefinition definition_;
    std::unique_ptr<Calibration::CurveFitTo50PercentValue> base_;
    CBezierCurve highlight_;
    CBezierCurve shadow_;
    double highlightJoin_ = 0.0;
    double shadowJoin_ = 1.0;
};

// Measured point of a match: x tone, y measured value (fractions); z unused.
struct CCurvalloPoint {
    double x, y, z;
};

class CCurvalloMatch_i {
public:
    virtual ~CCurvalloMatch_i() = default;
    virtual int32_t Match(int32_t count, const CCurvalloPoint *points, const CCurvalloDefinition &start,
                          double mode, double *error, CCurvalloDefinition *out) const = 0;
};

class CCurvalloMatch : public CCurvalloMatch_i {
public:
    // 0 on success, -1 when count <= 0 or the best curve cannot be built, -2 without points.
    int32_t Match(int32_t count, const CCurvalloPoint *points, const CCurvalloDefinition &start, double mode,
                  double *error, CCurvalloDefinition *out) const override;
};

std::unique_ptr<CCurvalloCurve> MakeCurvalloCurve();
int32_t CurvalloTable(const CCurvalloDefinition &definition, int32_t count, double *values);
int32_t MatchCurvallo(int32_t count, const CCurvalloPoint *points, const CCurvalloDefinition &start, double mode,
                      double *error, CCurvalloDefinition *out);
