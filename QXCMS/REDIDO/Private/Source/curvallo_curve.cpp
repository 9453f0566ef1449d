// Curvallo press curves and the press-curve match.
#include "curvallo_curve.h"


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// kTan5 and kTan85 bound the slope a segment may have at its free end, and kTan10 is the least
// chord slope accepted when a join is searched. They are held as tangents because CBezierPoint
// stores slopes, not angles.
constexpr double kPi = 3.14159265358979323846;
const double kTan5 = std::tan(5.0 * kPi / 180.0);
const double kTan85 = std::tan(85.0 * kPi / 180.0);
const double kTan10 = std::tan(10.0 * kPi / 180.0);
const double kCos85 = std::cos(85.0 * kPi / 180.0);
const double kSin5 = std::sin(5.0 * kPi / 180.0);
// kParallel is an absolute limit on a slope difference. kPointTol is the x distance below which
// two points count as one. kImprove is how much lower an error must be before Match replaces its
// best candidate.
constexpr double kParallel = 0.00001;
constexpr double kPointTol = 0.0001;
constexpr double kImprove = 0.0001;
constexpr int kInverseMaxSteps = 10000;

// Calibration coefficients by series: at 10 %, 25 %, 75 % (p0 m^2 + p1 m + p2).
const double kIngredient[8][3][3] = {
    {{0.1296, 0.1967, 0.0168}, {0.196457795, 0.452104387, 0.034350754}, {-0.2889, 1.3322, 0.1046}},
    {{0.1556, 0.1611, 0.0146}, {0.234495902, 0.411865944, 0.02876121}, {-0.3407, 1.3519, 0.1193}},
    {{0.1852, 0.1204, 0.0135}, {0.274382191, 0.368560867, 0.023848081}, {-0.3852, 1.363, 0.1358}},
    {{0.2148, 0.0796, 0.0125}, {0.31429519, 0.325112454, 0.019021269}, {-0.4296, 1.3741, 0.1524}},
    {{0.2444, 0.0389, 0.0114}, {0.361012047, 0.275494065, 0.015096852}, {-0.5037, 1.4126, 0.1646}},
    {{0.2667, 0.0067, 0.008}, {0.390209606, 0.243051414, 0.007751844}, {-0.5333, 1.4133, 0.1817}},
    {{0.2963, -0.0341, 0.007}, {0.430159144, 0.199594761, 0.002947801}, {-0.5778, 1.4244, 0.1982}},
    {{0.3259, -0.0748, 0.0059}, {0.470002372, 0.156289731, 0.0}, {-0.6222, 1.4356, 0.2149}},
};

// Highest power comes first. For series index 4 and m = 0.5 the 25 % row gives 0.0903 + 0.1377 +
// 0.0151 = 0.2431, and the 75 % row gives 0.7450.
double Quad(const double c[3], double m)
{
    return c[0] * m * m + c[1] * m + c[2];
}

// Intersection of the line through a with slope sa and the line through b with slope sb.
bool Intersect(double ax, double ay, double sa, double bx, double by, double sb, double *x, double *y)
{
    // Nearly equal slopes would divide by almost zero, so the function gives up here and leaves x
    // and y untouched. Otherwise both line equations are set equal and solved for x: (0, 0) with
    // slope 1 and (1, 0) with slope -1 give x = 1 / 2 = 0.5 and y = 0.5.
    if (std::fabs(sa - sb) < kParallel)
        return false;
    *x = (by - ay + sa * ax - sb * bx) / (sa - sb);
    *y = ay + sa * (*x - ax);
    return std::isfinite(*x) && std::isfinite(*y);
}

// Where the perpendicular bisector of the chord a-b meets the line through j with slope sj.
bool BisectorMeetsTangent(const CBezierPoint &a, const CBezierPoint &b, const CBezierPoint &j, double *x, double *y)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
    // The sought point is j + u * (1, slope), and it lies on the bisector when its offset from the
    // chord's middle has a zero dot product with the chord. den is the factor of u in that
    // equation; it vanishes when the tangent is perpendicular to the chord, so the limit below
    // grows with the chord and tangent lengths.
    const double den = dx + j.slope * dy;
    if (std::fabs(den) < kParallel * std::max(1.0, std::hypot(dx, dy) * std::hypot(1.0, j.slope)))
        return false;
    const double u = -((j.x - mx) * dx + (j.y - my) * dy) / den;
    *x = j.x + u;
    *y = j.y + u * j.slope;
    return std::isfinite(*x) && std::isfinite(*y);
}

// Works whichever way a and b are ordered, and leaves the slope field alone. It keeps control
// points between the segment's end points, so a Bezier segment, which stays inside the hull of its
// points, cannot overshoot them.
void IntoBox(CBezierPoint *p, const CBezierPoint &a, const CBezierPoint &b)
{
    p->x = std::clamp(p->x, std::min(a.x, b.x), std::max(a.x, b.x));
    p->y = std::clamp(p->y, std::min(a.y, b.y), std::max(a.y, b.y));
}

// Real roots of a t^3 + b t^2 + c t + d in Cardano's order.
std::vector<double> CubicRoots(double a, double b, double c, double d)
{
    std::vector<double> roots;
    const double eps = 1e-12;
    // Leading coefficients near zero drop the problem to a quadratic and then to a linear
    // equation, since dividing by a would blow up. When all three vanish, or the quadratic has no
    // real root, the list stays empty and the caller needs its own fallback.
    if (std::fabs(a) < eps) {
        if (std::fabs(b) < eps) {
            if (std::fabs(c) > eps)
                roots.push_back(-d / c);
            return roots;
        }
        const double disc = c * c - 4 * b * d;
        if (disc < 0)
            return roots;
        const double s = std::sqrt(disc);
        roots.push_back((-c + s) / (2 * b));
        roots.push_back((-c - s) / (2 * b));
        return roots;
    }
    // Substituting t = z - A / 3 removes the square term and leaves z^3 + p z + q, so shift has to
    // be added back to each root.
    const double A = b / a, B = c / a, C = d / a;
    const double p = B - A * A / 3;
    const double q = 2 * A * A * A / 27 - A * B / 3 + C;
    const double disc = q * q / 4 + p * p * p / 27;
    const double shift = -A / 3;
    // The sign of disc tells how many real roots there are; the narrow band around zero is treated
    // as a repeated root because rounding rarely leaves an exact zero.
    if (disc > 1e-14) {
        const double s = std::sqrt(disc);
        roots.push_back(std::cbrt(-q / 2 + s) + std::cbrt(-q / 2 - s) + shift);
    } else if (disc >= -1e-14 && std::fabs(p) < 1e-12) {
        roots.push_back(shift);
    } else if (disc >= -1e-14) {
        // One simple and one double root, each listed once. For t^3 - 3t + 2, p = -3 and q = 2
        // give u = -1, so the roots are -2 and 1.
        const double u = std::cbrt(-q / 2);
        roots.push_back(2 * u + shift);
        roots.push_back(-u + shift);
    } else {
        // Three real roots, found by the cosine form so that no complex numbers are needed. For
        // t^3 - t, p = -1 and q = 0 give phi = 90 degrees and m = 1.1547, and the angles 30, 150
        // and 270 degrees yield 1, -1 and 0. The clamp keeps rounding from pushing the acos
        // argument out of its domain.
        const double r = std::sqrt(-p * p * p / 27);
        const double phi = std::acos(std::clamp(-q / (2 * r), -1.0, 1.0));
        const double m = 2 * std::cbrt(r);
        for (int k = 0; k < 3; ++k)
            roots.push_back(m * std::cos((phi + 2 * kPi * k) / 3) + shift);
    }
    return roots;
}

// The small margin accepts roots that rounding has moved just past an end; GetY clamps t
// afterwards, so the margin never reaches the evaluation.
bool InUnit(double t)
{
    return t >= -1e-9 && t <= 1 + 1e-9;
}

} // namespace

namespace Calibration {

// Clamping keeps series_ a valid row of the eight-row table whatever index is passed. Define
// passes the letter minus 'A', so 'A' is row 0 and 'H' is row 7.
CurvalloIngredient::CurvalloIngredient(int32_t seriesIndex) : series_(std::clamp(seriesIndex, 0, 7)) {}
double CurvalloIngredient::ValueAt10(double m) const { return Quad(kIngredient[series_][0], m); }
double CurvalloIngredient::ValueAt25(double m) const { return Quad(kIngredient[series_][1], m); }
double CurvalloIngredient::ValueAt75(double m) const { return Quad(kIngredient[series_][2], m); }

// Repeated multiplication handles the exponent's magnitude, and a negative exponent takes the
// reciprocal at the end. Exponent 0 gives 1 for x = 0 as well, because the loop does not run.
double Summant::Power(double x) const
{
    double r = 1.0;
    for (int i = 0; i < std::abs(n_); ++i)
        r *= x;
    return n_ < 0 ? 1.0 / r : r;
}

DenseMatrix DenseMatrix::Identity(int n)
{
    // Just the diagonal is written, so the zeros elsewhere have to come from the constructor.
    DenseMatrix m(n, n);
    for (int i = 0; i < n; ++i)
        m.at(i, i) = 1.0;
    return m;
}

DenseMatrix DenseMatrix::operator*(const DenseMatrix &o) const
{
    DenseMatrix r(rows_, o.cols_);
    // Matrices whose inner sizes differ are not multiplied; the result then keeps the contents its
    // constructor gave it, with the outer sizes.
    if (cols_ != o.rows_)
        return r;
    for (int i = 0; i < rows_; ++i)
        for (int j = 0; j < o.cols_; ++j) {
            double s = 0;
            for (int k = 0; k < cols_; ++k)
                s += at(i, k) * o.at(k, j);
            r.at(i, j) = s;
        }
    return r;
}

// Gauss-Jordan elimination: each step that turns the copy a into the identity is also applied to
// inv, which starts as the identity and ends as the inverse. out is written only on success, so a
// caller's matrix survives a false return.
bool DenseMatrix::Inverse(DenseMatrix *out) const
{
    if (rows_ != cols_)
        return false;
    const int n = rows_;
    DenseMatrix a(*this);
    DenseMatrix inv = Identity(n);
    for (int c = 0; c < n; ++c) {
        // A zero pivot cannot be divided by, so a lower row with a nonzero entry in this column is
        // swapped in; if none exists the matrix is singular. Both matrices must swap alike: for
        // {{0, 1}, {1, 0}} the swap alone makes a the identity and leaves {{0, 1}, {1, 0}} in inv.
        if (a.at(c, c) == 0.0) {
            int r = c + 1;
            while (r < n && a.at(r, c) == 0.0)
                ++r;
            if (r == n)
                return false;
            for (int k = 0; k < n; ++k) {
                std::swap(a.at(c, k), a.at(r, k));
                std::swap(inv.at(c, k), inv.at(r, k));
            }
        }
        const double piv = 1.0 / a.at(c, c);
        for (int k = 0; k < n; ++k) {
            a.at(c, k) *= piv;
            inv.at(c, k) *= piv;
        }
        // The column is cleared above the pivot as well as below it, so no separate back
        // substitution is needed.
        for (int r = 0; r < n; ++r) {
            if (r == c)
                continue;
            const double f = a.at(r, c);
            if (f == 0.0)
                continue;
            for (int k = 0; k < n; ++k) {
                a.at(r, k) -= f * a.at(c, k);
                inv.at(r, k) -= f * inv.at(c, k);
            }
        }
    }
    // An overflow or a vanishing pivot shows up as an infinity or NaN, and such a result is
    // reported as a failure instead of being handed out.
    for (double v : inv.v_)
        if (!std::isfinite(v))
            return false;
    *out = inv;
    return true;
}

std::string DenseMatrix::Dump() const
{
    std::string s;
    char buf[64];
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < cols_; ++c) {
            std::snprintf(buf, sizeof buf, "%6.3g", at(r, c));
            s += buf;
        }
        s += "\n";
    }
    return s;
}

// Least-squares fit through the normal equations. The cells of a depend only on i + j, b collects
// the y side, and the inverse of a times b yields n coefficients, lowest power first. An empty
// result means no points, a nonpositive n or a matrix that could not be inverted.
std::vector<double> FitCoefficients(const std::vector<WeightedPoint> &points, int n)
{
    if (n <= 0 || points.empty())
        return {};
    DenseMatrix a(n, n), b(n, 1);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            Xn f(i + j);
            // Both functors act as accumulators: each call takes the running sum and returns the
            // new one, so s must start at 0 for every cell.
            double s = 0;
            for (const auto &p : points)
                s = f(s, p);
            a.at(i, j) = s;
        }
        XnY g(i);
        double s = 0;
        for (const auto &p : points)
            s = g(s, p);
        b.at(i, 0) = s;
    }
    DenseMatrix inv(n, n);
    if (!a.Inverse(&inv))
        return {};
    DenseMatrix c = inv * b;
    std::vector<double> out(n);
    for (int i = 0; i < n; ++i)
        out[i] = c.at(i, 0);
    return out;
}

// The shorter list is padded with zeros, so polynomials of different degree can be mixed. t = 0
// yields a and t = 1 yields b; t itself is not limited. With a = {1, 2}, b = {3} and t = 0.25 the
// result is {1.5, 1.5}.
std::vector<double> BlendCoefficients(const std::vector<double> &a, const std::vector<double> &b, double t)
{
    std::vector<double> out(std::max(a.size(), b.size()), 0.0);
    for (size_t i = 0; i < out.size(); ++i) {
        const double va = i < a.size() ? a[i] : 0.0;
        const double vb = i < b.size() ? b[i] : 0.0;
        out[i] = (1 - t) * va + t * vb;
    }
    return out;
}

CurveFitTo50PercentValue::CurveFitTo50PercentValue(double m, double startValue, double endValue,
                                                   const IngredientCurves &ingredient, int form)
    : threshold_(ingredient.Threshold())
{
    // Five points for five coefficients give a polynomial of degree four. m is the value at 0.5,
    // and the table supplies the quarter points from it: series index 4 with m = 0.5 and ends 0
    // and 1 uses (0, 0), (0.25, 0.243), (0.5, 0.5), (0.75, 0.745) and (1, 1). Form 1 takes the
    // lower support at 0.1 instead of 0.25.
    std::vector<WeightedPoint> pts;
    pts.emplace_back(0.0, startValue);
    if (form == 1)
        pts.emplace_back(0.1, ingredient.ValueAt10(m));
    else
        pts.emplace_back(0.25, ingredient.ValueAt25(m));
    pts.emplace_back(0.5, m);
    pts.emplace_back(0.75, ingredient.ValueAt75(m));
    pts.emplace_back(1.0, endValue);
    coefficients_ = FitCoefficients(pts, 5);
}

double CurveFitTo50PercentValue::GetValue(double x) const
{
    // Everything up to and including the threshold is cut to zero before the polynomial is looked
    // at.
    if (x <= threshold_)
        return 0.0;
    double v = 0;
    // Horner's scheme from the highest power down. The test comes before the decrement, so the
    // unsigned index ends at 0 without wrapping into the loop body. The clamp afterwards removes
    // overshoot of the polynomial near the ends.
    for (size_t i = coefficients_.size(); i-- > 0;)
        v = v * x + coefficients_[i];
    return std::clamp(v, 0.0, 1.0);
}

// Derivative of the bare polynomial, again by Horner's scheme; index 0 is left out because the
// constant has no slope. The threshold and the clamp of GetValue play no part here, so at x = 0
// the result is simply coefficient 1.
double CurveFitTo50PercentValue::GetSlope(double x) const
{
    double v = 0;
    for (size_t i = coefficients_.size(); i-- > 1;)
        v = v * x + static_cast<double>(i) * coefficients_[i];
    return v;
}

bool CurveFitTo50PercentValue::IsEqual(const CurveFitTo50PercentValue &other) const
{
    // Exact comparison without a tolerance; the threshold is not compared.
    return coefficients_ == other.coefficients_;
}

} // namespace Calibration

// ---------------------------------------------------------------------------------------
// Bezier segments

double CBezierCurve::GetY(double x) const
{
    // kind is also the number of control points in use: 3 for a quadratic and 4 for a cubic
    // segment. For other kinds the function is the identity.
    if (kind != 3 && kind != 4)
        return x;
    const CBezierPoint &first = p[0];
    const CBezierPoint &last = p[kind == 3 ? 2 : 3];
    // Outside the segment the answer is 0 on the left and 1 on the right, not the y of the end
    // point. This needs p to be ordered by rising x, which both builders keep to.
    if (x < first.x)
        return 0.0;
    if (x > last.x)
        return 1.0;
    if (kind == 3) {
        // The parameter runs from P2 at t = 0 to P0 at t = 1.
        const double a = p[2].x - 2 * p[1].x + p[0].x;
        // Collected by powers of t, x(t) = a t^2 + b t + p2.x, and the wanted x has been moved
        // into c so that the roots can be read off. With P0.x = 0, P1.x = 0.2, P2.x = 0.6 and x =
        // 0.25: a = 0.2, b = -0.8, c = 0.35.
        const double b = 2 * (p[1].x - p[2].x);
        const double c = p[2].x - x;
        double t;
        if (std::fabs(a) < 1e-14) {
            // x is linear in t: the control point lies on the chord's middle.
            if (std::fabs(b) < 1e-14)
                return p[0].y;
            t = -c / b;
        } else {
            const double disc = b * b - 4 * a * c;
            // x lies between the end points here, so a real root exists and a negative value can
            // come only from rounding. The -1 stands outside the normal 0 to 1 range and marks the
            // failure.
            if (disc < 0) {
                std::printf("%s: Negative square (%.3f, %.3f, %.3f)\n", "CBezierCurve::GetQuadricBezierY", a, b, c);
                return -1.0;
            }
            // The roots are v + r and v - r. In the example disc = 0.36, r = 1.5 and v = 2, so t =
            // 0.5 is taken and 3.5 is never tried.
            const double r = std::sqrt(disc) / (2 * a);
            const double v = -b / (2 * a);
            t = r > v ? v + r : v - r;
            // The other root when the chosen one leaves the segment.
            if (!InUnit(t) && InUnit(r > v ? v - r : v + r))
                t = r > v ? v - r : v + r;
        }
        t = std::clamp(t, 0.0, 1.0);
        const double u = 1 - t;
        return p[2].y * u * u + 2 * p[1].y * t * u + p[0].y * t * t;
    }
    // Unlike the quadratic case, t runs from P0 at 0 to P3 at 1. The four coefficients are those
    // of x(t) minus the wanted x.
    const double a = -p[0].x + 3 * p[1].x - 3 * p[2].x + p[3].x;
    const double b = 3 * p[0].x - 6 * p[1].x + 3 * p[2].x;
    const double c = -3 * p[0].x + 3 * p[1].x;
    const double d = p[0].x - x;
    auto roots = CubicRoots(a, b, c, d);
    double t = 0.0;
    if (!roots.empty()) {
        // The first root inside the unit interval wins. If none is inside, the first root is used
        // and clamped to the nearer end, and with no roots at all t stays 0, the segment's start.
        t = roots[0];
        for (double r : roots)
            if (InUnit(r)) {
                t = r;
                break;
            }
    }
    t = std::clamp(t, 0.0, 1.0);
    const double u = 1 - t;
    return p[0].y * u * u * u + 3 * p[1].y * u * u * t + 3 * p[2].y * u * t * t + p[3].y * t * t * t;
}

// ---------------------------------------------------------------------------------------
// Curve

CCurvalloCurve::CCurvalloCurve() : definition_(5.0, 85.0) {}
CCurvalloCurve::~CCurvalloCurve() = default;

// Rebuilds the curve from scratch. An undefined definition counts as success and leaves base_
// null, which makes GetValue the identity. Nonzero return codes come from the base curve or from
// one of the segment builders.
int32_t CCurvalloCurve::Define(const CCurvalloDefinition &definition)
{
    // All results of an earlier call are dropped before the new definition is looked at, since one
    // object is defined again and again during a match and a leftover segment would otherwise
    // shape the next candidate.
    highlightJoin_ = 0.0;
    shadowJoin_ = 1.0;
    base_.reset();
    highlight_.Clear();
    shadow_.Clear();
    definition_.AssignFrom(definition);
    if (!definition_.defined)
        return 0;
    // A series outside the calibration table has no base curve.
    if (!CCurvalloDefinition::IsSeriesValid(definition_.series))
        return kBaseFailed;
    Calibration::CurvalloIngredient ingredient(definition_.series - 'A');
    // Midpoints are percentages in the definition and fractions here. The base curve always runs
    // from 0 to 1; minimum, maximum and the shapes act only through the end segments.
    base_ = std::make_unique<Calibration::CurveFitTo50PercentValue>(definition_.midpoint / 100.0, 0.0, 1.0,
                                                                      ingredient);
    if (!base_->IsValid()) {
        base_.reset();
        return kBaseFailed;
    }
    // The light end can stay on the bare base curve only if nothing lifts or shapes it and its
    // slope at 0 is between 5 and 85 degrees. The base curve must exist by now, because the
    // builder takes its join point and tangent from it.
    const double s0 = base_->GetSlope(0.0);
    if (definition_.minimum > 0 || definition_.keep0 > 0 || definition_.shapeHighlight > 0 || s0 < kTan5 ||
        s0 > kTan85) {
        int32_t rc = BuildHighlight();
        if (rc)
            return rc;
    }
    // Same decision for the dark end, written as the condition for leaving it alone. keep100 does
    // not appear because GetValue handles it at x = 1 without a segment.
    const double s1 = base_->GetSlope(1.0);
    if (!(definition_.maximum >= 1 && definition_.shapeShadows < 1 && s1 >= kTan5 && s1 <= kTan85)) {
        int32_t rc = BuildShadow();
        if (rc)
            return rc;
    }
    return 0;
}

// Replaces the base curve between keep0 and a join by a Bezier segment that meets the base curve
// with the same value and slope. shapeHighlight carries two settings: its tens move the join, its
// units choose the segment kind and the steepness at the start. Shape 45 means tens 4 and units 5.
int32_t CCurvalloCurve::BuildHighlight()
{
    const auto &d = definition_;
    const double mn = d.minimum;
    // Join position.
    double join;
    double pos = 0.24;
    bool found = true;
    // The join must be high enough above the minimum that the chord from (0, mn) rises by at least
    // 10 degrees. If it is too flat at 0.24, the position moves right in steps of 0.005 until the
    // chord is steep enough.
    if ((base_->GetValue(0.24) - mn) / 0.24 < kTan10) {
        found = false;
        for (int k = 1;; ++k) {
            pos = 0.24 + 0.005 * k;
            // The 50th step would land on 0.49, where the search ends without a hit; the small
            // margin absorbs the rounding of 0.24 + 0.25.
            if (pos >= 0.49 - 1e-12) {
                pos = 0.49;
                break;
            }
            if ((base_->GetValue(pos) - mn) / pos >= kTan10) {
                found = true;
                break;
            }
        }
    }
    if (!found) {
        join = 0.49;
    } else if (d.shapeHighlight < 1) {
        // Without a tens setting the join follows the minimum: mn = 0.04 asks for 0.32, and the
        // result never lies before the position just found.
        join = std::clamp(8 * mn, pos, 0.49);
    } else {
        // The integer division yields the tens, which spread the join evenly from pos at 0 to 0.49
        // at 9. Shape 45 with pos = 0.24 gives 0.24 + 4 * 0.25 / 9 = 0.351.
        join = pos + (d.shapeHighlight / 10) * (0.49 - pos) / 9;
    }
    highlightJoin_ = join;

    CBezierPoint O{d.keep0, mn, kTan5};
    // Value and slope are both taken from the base curve, so the segment joins it without a step
    // or a kink.
    CBezierPoint J{join, base_->GetValue(join), base_->GetSlope(join)};
    const double theta = std::atan(J.slope);
    // Both handles of the cubic start out with a third of the distance between the end points; l
    // may be shortened below.
    double l = std::hypot(J.x - O.x, J.y - O.y) / 3;
    const int e = d.shapeHighlight % 10;

    highlight_.Clear();
    bool cubic = e != 0;
    if (cubic) {
        // K is the handle end at the join, one length l back along the tangent. The branches below
        // choose the start slope so that the handle end C does not pass K in x or in y.
        CBezierPoint K{J.x - l * std::cos(theta), J.y - l * std::sin(theta), J.slope};
        if (K.x - O.x < kCos85 * l) {
            // Even at 85 degrees a handle of length l would pass K horizontally. The new l makes
            // the two horizontal parts fill the gap exactly: l * cos 85 + l * cos theta = J.x -
            // O.x.
            l = (J.x - O.x) / (kCos85 + std::cos(theta));
            O.slope = kTan85;
        } else if (K.y - O.y < kSin5 * l) {
            // The same for the height, with the flattest allowed slope of 5 degrees.
            l = (J.y - O.y) / (kSin5 + std::sin(theta));
            O.slope = kTan5;
        } else {
            const double dx = K.x - O.x, dy = K.y - O.y;
            // w is the slope at which C reaches the height of K, B the one at which C stands right
            // below K. A handle too short to reach that height or that width sets no limit of its
            // own, so 85 or 5 degrees is used.
            const double w = l * l <= dy * dy ? kTan85 : dy / std::sqrt(l * l - dy * dy);
            const double B = l * l < dx * dx ? kTan5 : std::sqrt(l * l - dx * dx) / dx;
            // No slope satisfies both limits, so the quadratic segment is used. Otherwise units 1
            // to 9 divide the angle between the limits evenly: 1 gives B, 5 the middle and 9 gives
            // w, as 8 * 0.125 = 1.
            if (w < B)
                cubic = false;
            else
                O.slope = std::tan(std::atan(B) + (std::atan(w) - std::atan(B)) * (e - 1) * 0.125);
        }
        if (cubic) {
            // Computed again because l may have changed since the first K.
            K = {J.x - l * std::cos(theta), J.y - l * std::sin(theta), J.slope};
            const double phi = std::atan(O.slope);
            CBezierPoint C{O.x + l * std::cos(phi), O.y + l * std::sin(phi), O.slope};
            // The line between the handle ends, no steeper than 85 degrees. C already lies on the
            // tangent at O, so P1 comes out as C; P2 equals K unless the slope was capped.
            double sck = kTan85;
            if (K.x > C.x)
                sck = std::min((K.y - C.y) / (K.x - C.x), kTan85);
            CBezierPoint P1, P2;
            if (Intersect(O.x, O.y, O.slope, C.x, C.y, sck, &P1.x, &P1.y) &&
                Intersect(J.x, J.y, J.slope, C.x, C.y, sck, &P2.x, &P2.y)) {
                // With the x of both control points between the ends, x(t) never runs backwards,
                // and GetY finds a single curve point for each x.
                IntoBox(&P1, O, J);
                IntoBox(&P2, O, J);
                highlight_.kind = 4;
                highlight_.p[0] = O;
                highlight_.p[1] = P1;
                highlight_.p[2] = P2;
                highlight_.p[3] = J;
                return 0;
            }
            // Parallel lines: fall back to the quadratic segment.
            O.slope = kTan5;
        }
    }
    // Quadratic segment.
    CBezierPoint Q;
    // The control point is taken on the join's tangent at equal distance from both ends, which
    // gives two legs of equal length.
    if (!BisectorMeetsTangent(O, J, J, &Q.x, &Q.y))
        return kSegmentFailed;
    // Slope of the first leg. A control point at or left of the start counts as infinitely steep
    // and so ends in the 85 degree case below.
    const double s = Q.x > O.x ? (Q.y - O.y) / (Q.x - O.x) : std::numeric_limits<double>::infinity();
    if (s >= kTan5 && s <= kTan85) {
        O.slope = s;
    } else {
        O.slope = s < kTan5 ? kTan5 : kTan85;
        // The start slope was limited, so the control point has to move to where the limited
        // tangent crosses the one at the join; keeping the old point would leave the segment with
        // its old start slope.
        if (!Intersect(O.x, O.y, O.slope, J.x, J.y, J.slope, &Q.x, &Q.y))
            return kSegmentFailed;
    }
    Q.slope = O.slope;
    highlight_.kind = 3;
    highlight_.p[0] = O;
    highlight_.p[1] = Q;
    highlight_.p[2] = J;
    return 0;
}

// Counterpart of BuildHighlight for the range from a join to x = 1. The join comes first in p and
// the end point last, because GetY expects rising x.
int32_t CCurvalloCurve::BuildShadow()
{
    const auto &d = definition_;
    const double mx = d.maximum;
    double join;
    double pos = 0.76;
    bool found = true;
    // Both differences are negative left of x = 1, so their quotient is the rise of the chord from
    // the curve to (1, mx). The position moves left from 0.76 until this reaches 10 degrees, or
    // stops at 0.51.
    if ((base_->GetValue(0.76) - mx) / (0.76 - 1) < kTan10) {
        found = false;
        for (int k = 1;; ++k) {
            pos = 0.76 - 0.005 * k;
            if (pos <= 0.51 + 1e-12) {
                pos = 0.51;
                break;
            }
            if ((base_->GetValue(pos) - mx) / (pos - 1) >= kTan10) {
                found = true;
                break;
            }
        }
    }
    if (!found) {
        join = pos;
    } else if (d.shapeShadows < 1) {
        // The join follows the distance of the maximum from 1: mx = 0.96 asks for 1 - 0.04 * 8 =
        // 0.68.
        join = std::clamp(1 - (1 - mx) * 8, 0.51, pos);
    } else {
        // The tens move the join towards the middle; shape 30 with pos = 0.76 gives 0.76 - 3 *
        // 0.25 / 9 = 0.677.
        join = pos + (d.shapeShadows / 10) * (0.51 - pos) / 9;
    }
    shadowJoin_ = join;

    CBezierPoint J{join, base_->GetValue(join), base_->GetSlope(join)};
    CBezierPoint O{1.0, mx, kTan5};
    const double theta = std::atan(J.slope);
    double l = std::hypot(O.x - J.x, O.y - J.y) / 3;
    const int e = d.shapeShadows % 10;

    shadow_.Clear();
    bool cubic = e != 0;
    if (cubic) {
        // Handles as on the light side, with the directions turned round: K now lies ahead of the
        // join and C behind the end point, so the limits are measured from K to O.
        CBezierPoint K{J.x + l * std::cos(theta), J.y + l * std::sin(theta), J.slope};
        if (O.x - K.x < kCos85 * l) {
            l = (O.x - J.x) / (kCos85 + std::cos(theta));
            O.slope = kTan85;
        } else if (O.y - K.y < kSin5 * l) {
            l = (O.y - J.y) / (kSin5 + std::sin(theta));
            O.slope = kTan5;
        } else {
            const double dx = O.x - K.x, dy = O.y - K.y;
            const double w = l * l <= dy * dy ? kTan85 : dy / std::sqrt(l * l - dy * dy);
            const double B = l * l < dx * dx ? kTan5 : std::sqrt(l * l - dx * dx) / dx;
            if (w < B)
                cubic = false;
            else
                O.slope = std::tan(std::atan(B) + (std::atan(w) - std::atan(B)) * (e - 1) * 0.125);
        }
        if (cubic) {
            K = {J.x + l * std::cos(theta), J.y + l * std::sin(theta), J.slope};
            const double phi = std::atan(O.slope);
            CBezierPoint C{O.x - l * std::cos(phi), O.y - l * std::sin(phi), O.slope};
            double skc = kTan85;
            if (C.x > K.x)
                skc = std::min((C.y - K.y) / (C.x - K.x), kTan85);
            CBezierPoint P1, P2;
            // K lies on the tangent at J and C on the one at O, so here P1 normally equals K,
            // moved only by a capped slope, and P2 equals C.
            if (Intersect(J.x, J.y, J.slope, C.x, C.y, skc, &P1.x, &P1.y) &&
                Intersect(O.x, O.y, O.slope, C.x, C.y, skc, &P2.x, &P2.y)) {
                IntoBox(&P1, J, O);
                IntoBox(&P2, J, O);
                shadow_.kind = 4;
                shadow_.p[0] = J;
                shadow_.p[1] = P1;
                shadow_.p[2] = P2;
                shadow_.p[3] = O;
                return 0;
            }
            O.slope = kTan5;
        }
    }
    CBezierPoint Q;
    if (!BisectorMeetsTangent(J, O, J, &Q.x, &Q.y))
        return kSegmentFailed;
    // Slope of the last leg, from the control point to the end. If it is not usable, an infinite
    // or very steep value becomes 85 degrees and the rest 5, and the control point is computed
    // again to match.
    const double s = O.x > Q.x ? (O.y - Q.y) / (O.x - Q.x) : std::numeric_limits<double>::infinity();
    if (s > kTan5 && std::isfinite(s)) {
        O.slope = s;
    } else {
        O.slope = std::fabs(s) > 1 ? kTan85 : kTan5;
        if (!Intersect(O.x, O.y, O.slope, J.x, J.y, J.slope, &Q.x, &Q.y))
            return kSegmentFailed;
    }
    Q.slope = O.slope;
    shadow_.kind = 3;
    shadow_.p[0] = J;
    shadow_.p[1] = Q;
    shadow_.p[2] = O;
    return 0;
}

// The order of the tests matters: fixed ends first, then the segments, then the base curve. x =
// keep0 itself gives 0, so a minimum of 0.03 shows only just to the right of keep0. At the joins
// the base curve answers, and it agrees with the segments there.
double CCurvalloCurve::GetValue(double x) const
{
    if (!base_)
        return x;
    const auto &d = definition_;
    if (x <= d.keep0)
        return 0.0;
    if (x >= 1.0)
        return d.keep100 > 0 ? 1.0 : d.maximum;
    if (highlight_.kind && x < highlightJoin_)
        return highlight_.GetY(x);
    if (shadow_.kind && x > shadowJoin_)
        return shadow_.GetY(x);
    return base_->GetValue(x);
}

// Same curve without minimum, maximum, keep values or segments; the ends are fixed so that the
// threshold and fit errors cannot show there.
double CCurvalloCurve::GetBaseValue(double x) const
{
    if (x <= 0)
        return 0.0;
    if (x >= 1)
        return 1.0;
    return base_ ? base_->GetValue(x) : x;
}

double CCurvalloCurve::StepInverse(double y, bool baseOnly) const
{
    auto f = [&](double x) { return baseOnly ? GetBaseValue(x) : GetValue(x); };
    double x = std::clamp(y, 0.0, 1.0);
    double step = 0.05;
    double diff = f(x) - y;
    // The search halves its step on every sign change; a bound keeps a flat curve from looping.
    for (int i = 0; i < kInverseMaxSteps && std::fabs(diff) > 0.0001; ++i) {
        double nx = x + (diff > 0 ? -step : step);
        // A step past an end stops at the end and is halved, so the search can turn back with
        // finer steps.
        if (nx < 0.0 || nx > 1.0) {
            nx = std::clamp(nx, 0.0, 1.0);
            step /= 2;
        }
        x = nx;
        const double nd = f(x) - y;
        if ((nd > 0) != (diff > 0))
            step /= 2;
        diff = nd;
    }
    return x;
}

double CCurvalloCurve::GetInverse(double y) const
{
    if (!base_)
        return y;
    // Values at or beyond the minimum and maximum are answered directly, because the curve jumps
    // at its ends and a search there might never meet the tolerance.
    if (y <= definition_.minimum)
        return definition_.keep0;
    if (y >= definition_.maximum)
        return 1.0;
    return StepInverse(y, false);
}

double CCurvalloCurve::GetBaseInverse(double y) const
{
    if (!base_)
        return y;
    if (y <= 0)
        return 0.0;
    if (y >= 1)
        return 1.0;
    return StepInverse(y, true);
}

int32_t CCurvalloCurve::GetTable(int32_t count, double *values) const
{
    // Two entries are the least that work, since the spacing divides by count - 1. Five entries
    // sample 0, 0.25, 0.5, 0.75 and 1. The caller provides room for count values.
    if (count < 2 || !values)
        return -1;
    for (int32_t i = 0; i < count; ++i)
        values[i] = GetValue(static_cast<double>(i) / (count - 1));
    return 0;
}

// ---------------------------------------------------------------------------------------
// Match

namespace {

using Calibration::WeightedPoint;

// Points ordered by x; a point within the tolerance of one already held is dropped.
class PointSet {
public:
    // As the list is sorted, only the neighbours on either side of the insertion place can be too
    // close. The first point held wins, so Match has to add its anchors before the measured
    // points.
    bool Add(const WeightedPoint &p)
    {
        auto it = std::lower_bound(v_.begin(), v_.end(), p.x,
                                   [](const WeightedPoint &a, double x) { return a.x < x; });
        if (it != v_.end() && std::fabs(it->x - p.x) < kPointTol)
            return false;
        if (it != v_.begin() && std::fabs((it - 1)->x - p.x) < kPointTol)
            return false;
        v_.insert(it, p);
        return true;
    }
    bool Near(double x) const
    {
        for (const auto &p : v_)
            if (std::fabs(p.x - x) < kPointTol)
                return true;
        return false;
    }
    int Measured() const
    {
        return static_cast<int>(std::count_if(v_.begin(), v_.end(), [](const WeightedPoint &p) { return p.tag1; }));
    }
    // The pointer refers into v_ and is no longer valid after the next Add, which is why Match
    // copies the point at once.
    const WeightedPoint *FirstMeasured() const
    {
        for (const auto &p : v_)
            if (p.tag1)
                return &p;
        return nullptr;
    }
    std::vector<WeightedPoint> v_;
};

// Helper point on the line through a and b, also beyond them: (0.1, 0.2) and (0.3, 0.6) give y =
// 0.4 at x = 0.2. It is built with 0.5 where measured points get 1.0, and tag1 is not set, so it
// is not meant to count as measured.
WeightedPoint OnLine(const WeightedPoint &a, const WeightedPoint &b, double x)
{
    double y = a.y;
    if (std::fabs(b.x - a.x) > 1e-12)
        y = a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
    return WeightedPoint(x, y, 0.5);
}

// Power mean of the weighted deviations over the points from from to to, both ends included.
// Deviations 0.03 and 0.04 with weight 1 and power 2 give sqrt(0.0025 / 2) = 0.035. power must be
// above 0, which Match ensures.
double ErrorMeasure(const std::vector<WeightedPoint> &pts, const CCurvalloCurve &curve, double power, double from,
                    double to)
{
    double sum = 0;
    int n = 0;
    for (const auto &p : pts)
        if (p.x >= from && p.x <= to) {
            sum += std::pow(p.weight * std::fabs(p.y - curve.GetValue(p.x)), power);
            ++n;
        }
    if (n > 0)
        return std::pow(sum / n, 1.0 / power);
    // No point in the range: the curve is compared with the straight line from the origin to the
    // next point on the right, or to its own end at x = 1, halfway along. The next point is the
    // first hit, so pts must be sorted by x.
    double bx = 1.0, by = curve.GetValue(1.0);
    for (const auto &p : pts)
        if (p.x > to) {
            bx = p.x;
            by = p.y;
            break;
        }
    const double xm = bx / 2, ym = by / 2;
    return std::fabs(ym - curve.GetValue(xm));
}

// Holds what a match keeps fixed, such as minimum, maximum and the keep values, together with the
// starting series, midpoint and shapes that the searches replace.
struct StartValues {
    char series;
    int32_t midpoint;
    double minimum, maximum;
    bool advanced;
    double keep0, keep100;
    int32_t shl, ssh;
};

bool MakeDefinition(const StartValues &s, char series, int32_t midpoint, int32_t shl, int32_t ssh,
                    CCurvalloDefinition *out)
{
    if (out->SetBasic(series, midpoint, s.minimum, s.maximum) != 0)
        return false;
    // The advanced part is set only when something in it is used, and after the basic part.
    if (s.advanced || shl > 0 || ssh > 0)
        if (out->SetAdvanced(s.keep0, shl, s.keep100, ssh) != 0)
            return false;
    return true;
}

// Fits the shape parameters of a candidate; false when no valid result builds.
bool ShapeFit(const std::vector<WeightedPoint> &pts, const StartValues &s, const CCurvalloDefinition &cand,
              double power, double *err, CCurvalloDefinition *result)
{
    *result = cand;
    if (pts.empty()) {
        *err = -1;
        return false;
    }
    CCurvalloCurve curve;
    // Defines the shared curve with one pair of shapes and measures it over part of the range. A
    // pair that does not build returns false and is skipped by both sweeps.
    auto tryShapes = [&](int32_t shl, int32_t ssh, double from, double to, double *e) {
        CCurvalloDefinition d;
        if (!MakeDefinition(s, cand.series, cand.midpoint, shl, ssh, &d) || curve.Define(d) != 0)
            return false;
        *e = ErrorMeasure(pts, curve, power, from, to);
        return true;
    };
    int32_t bestHL = 0, bestSH = 0;
    double best = std::numeric_limits<double>::infinity();
    // The light side is searched with the dark shape at 0, then the dark side with the best light
    // shape. This takes 200 curves where trying all pairs would take 10000. The strict comparison
    // keeps the smallest shape among equals.
    for (int32_t v = 0; v <= 99; ++v) {
        double e;
        if (tryShapes(v, 0, 0.0, 0.5, &e) && e < best) {
            best = e;
            bestHL = v;
        }
    }
    best = std::numeric_limits<double>::infinity();
    for (int32_t v = 0; v <= 99; ++v) {
        double e;
        if (tryShapes(bestHL, v, 0.5, 1.0, &e) && e < best) {
            best = e;
            bestSH = v;
        }
    }
    CCurvalloDefinition d;
    if (!MakeDefinition(s, cand.series, cand.midpoint, bestHL, bestSH, &d)) {
        *err = -1;
        return false;
    }
    // The shared curve still holds the last pair tried, so the best pair has to be built again
    // before the final error is taken. On failure err stays unset, so the caller must test the
    // return value first.
    if (curve.Define(d) != 0)
        return false;
    *err = ErrorMeasure(pts, curve, power, 0.0, 1.0);
    *result = d;
    return true;
}

} // namespace

// Finds the definition whose curve comes closest to the measured points: first series and midpoint
// on the middle range, then, if the mode asks for it, the shapes around that result. error and out
// may both be null. Bad arguments return -1 or -2 before anything is written.
int32_t CCurvalloMatch::Match(int32_t count, const CCurvalloPoint *points, const CCurvalloDefinition &start,
                              double mode, double *error, CCurvalloDefinition *out) const
{
    if (count <= 0)
        return -1;
    if (!points)
        return -2;
    // 1. Start values and the working definition.
    StartValues s{'E', 50, 0.0, 1.0, false, 0.0, 0.0, 0, 0};
    if (start.defined) {
        s.series = start.series;
        s.midpoint = start.midpoint;
        s.minimum = start.minimum;
        s.maximum = start.maximum;
        if (start.HasAdvanced()) {
            s.advanced = true;
            s.keep0 = start.keep0;
            s.keep100 = start.keep100;
            s.shl = start.shapeHighlight;
            s.ssh = start.shapeShadows;
        }
    }
    CCurvalloDefinition work;
    // If the start values are refused they are given up step by step: first series and midpoint,
    // then minimum and maximum, last the advanced part. As much of the caller's setting as
    // possible survives.
    if (!MakeDefinition(s, s.series, s.midpoint, s.shl, s.ssh, &work)) {
        s.series = 'E';
        s.midpoint = 50;
        if (!MakeDefinition(s, s.series, s.midpoint, s.shl, s.ssh, &work)) {
            s.minimum = 0.0;
            s.maximum = 1.0;
            if (!MakeDefinition(s, s.series, s.midpoint, s.shl, s.ssh, &work)) {
                s.advanced = false;
                s.keep0 = s.keep100 = 0.0;
                s.shl = s.ssh = 0;
                MakeDefinition(s, s.series, s.midpoint, 0, 0, &work);
            }
        }
    }

    // 2. Mode: power, shape fit and search radius.
    bool shapeFit = false;
    double power = mode;
    double lowSplit = 0.0, highSplit = 1.0;
    int radius = 0;
    // The mode packs two numbers. Mode 22 means power 2 and radius 2 - 1 = 1, so 9 neighbouring
    // candidates get a shape fit; mode 12 has radius 0 and fits only the centre. Up to 10 the mode
    // is just the power.
    if (mode > 10) {
        shapeFit = true;
        power = std::fmod(mode, 10.0);
        lowSplit = 0.24;
        highSplit = 0.76;
        int limit = 5;
        if (const char *env = std::getenv("CVCALC_FITPOWERMODE_MAX"))
            limit = std::atoi(env);
        // A radius of 50 already reaches every series and midpoint; a larger one (from the
        // environment or the mode) would only spin through empty candidates.
        constexpr int kWidestRadius = 50;
        // The limit is applied while the value is still a double, since converting a huge mode to
        // int would be undefined. A negative limit from the environment is raised to 0 before the
        // search.
        const double byMode = std::min(std::trunc(mode / 10) - 1, double(kWidestRadius));
        radius = std::min({static_cast<int>(byMode), limit, kWidestRadius});
    }
    // A power of 0 or less has no mean; the root mean square is used.
    if (!(power > 0))
        power = 2.0;

    // 3. Point sets.
    PointSet hi, mid, sh;
    hi.Add(WeightedPoint(0.0, 0.0));
    hi.Add(WeightedPoint(s.keep0, s.minimum));
    // With keep100 set, GetValue returns 1 at x = 1, so the maximum has to be compared just before
    // that point.
    const WeightedPoint shadowAnchor = s.keep100 > 0 ? WeightedPoint(1 - 0.0001, s.maximum)
                                                     : WeightedPoint(1.0, s.maximum);
    sh.Add(shadowAnchor);
    if (s.keep100 > 0)
        sh.Add(WeightedPoint(1.0, 1.0));
    int measured = 0;
    for (int32_t i = 0; i < count; ++i) {
        const CCurvalloPoint &p = points[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            continue;
        // At and below keep0 and from x = 1 on the curve is fixed, so points there cannot tell
        // candidates apart.
        if (!(p.x > s.keep0 && p.x < 1.0))
            continue;
        WeightedPoint w(p.x, p.y, 1.0);
        w.tag1 = 1;
        w.index = i;
        ++measured;
        if (p.x <= lowSplit)
            hi.Add(w);
        else if (p.x >= highSplit)
            sh.Add(w);
        else
            mid.Add(w);
    }
    // With fewer than three measured points the shapes cannot be fitted.
    if (measured < 3 || !shapeFit) {
        // Without a shape fit all points, anchors included, go into the middle set and the splits
        // open to the full range. The outer sets are emptied afterwards so that no point enters
        // the combined list twice.
        shapeFit = false;
        lowSplit = 0.0;
        highSplit = 1.0;
        for (const auto &p : hi.v_)
            mid.Add(p);
        for (const auto &p : sh.v_)
            mid.Add(p);
        hi.v_.clear();
        sh.v_.clear();
    }

    if (shapeFit) {
        // Both sets hold at least their anchor here, so back and front are valid. The references
        // are copies because later Adds can move the storage.
        const WeightedPoint hiRef = hi.v_.back();
        const WeightedPoint shRef = sh.v_.front();
        if (mid.v_.empty())
            mid.Add(WeightedPoint((hiRef.x + shRef.x) / 2, (hiRef.y + shRef.y) / 2, 0.5));
        // One or two points are too few to steer the basic search, so the gaps to both outer sets
        // are bridged by interpolated points at the splits, and by one halfway if there are still
        // only two.
        if (mid.v_.size() <= 2) {
            const WeightedPoint lo = mid.v_.front(), up = mid.v_.back();
            if (!mid.Near(lowSplit))
                mid.Add(OnLine(hiRef, lo, lowSplit));
            if (!mid.Near(highSplit))
                mid.Add(OnLine(shRef, up, highSplit));
            if (mid.v_.size() == 2)
                mid.Add(OnLine(mid.v_[0], mid.v_[1], (lowSplit + highSplit) / 2));
        }
        // The midpoint sets the base curve's value at 0.5, so a support point is interpolated
        // there when the data has none.
        if (!mid.Near(0.5)) {
            auto it = std::lower_bound(mid.v_.begin(), mid.v_.end(), 0.5,
                                       [](const WeightedPoint &a, double x) { return a.x < x; });
            if (it != mid.v_.begin() && it != mid.v_.end()) {
                WeightedPoint a = *(it - 1), b = *it;
                mid.Add(OnLine(a, b, 0.5));
            }
        }
        const WeightedPoint hiAnchor(s.keep0, s.minimum);
        const int hm = hi.Measured();
        // An empty light side gets a helper point halfway to the split, at 0.12 for keep0 = 0. A
        // single point close to the split becomes the split itself: a point at 0.2 moves lowSplit
        // to 0.2 and adds a helper at 0.1.
        if (hm == 0) {
            hi.Add(OnLine(hiAnchor, mid.v_.front(), (s.keep0 + lowSplit) / 2));
        } else if (hm == 1) {
            const WeightedPoint p = *hi.FirstMeasured();
            if (lowSplit - p.x < 0.05) {
                lowSplit = p.x;
                hi.Add(OnLine(hiAnchor, p, (s.keep0 + p.x) / 2));
            }
        }
        const int sm = sh.Measured();
        // The same for the dark side; a single point at 0.8 moves highSplit there and, with the
        // anchor at 1, adds a helper at 0.9.
        if (sm == 0) {
            sh.Add(OnLine(shadowAnchor, mid.v_.back(), (highSplit + shadowAnchor.x) / 2));
        } else if (sm == 1) {
            const WeightedPoint p = *sh.FirstMeasured();
            if (p.x - highSplit < 0.05) {
                highSplit = p.x;
                sh.Add(OnLine(shadowAnchor, p, (p.x + shadowAnchor.x) / 2));
            }
        }
    }

    std::vector<WeightedPoint> all;
    for (const PointSet *ps : {&hi, &mid, &sh})
        all.insert(all.end(), ps->v_.begin(), ps->v_.end());
    std::sort(all.begin(), all.end(), [](const WeightedPoint &a, const WeightedPoint &b) { return a.x < b.x; });

    if (mid.v_.empty()) {
        if (error)
            *error = 0.0;
        if (out)
            *out = work;
        return 0;
    }

    // 4. Basic search over series and midpoints.
    CCurvalloCurve curve;
    CCurvalloDefinition best;
    bool haveBest = false;
    double bestErr = std::numeric_limits<double>::infinity();
    // One measured point in the middle can be met by several pairs of series and midpoint, so the
    // start series is kept and only the midpoint is searched. Otherwise 8 series with 51 midpoints
    // each are tried.
    const bool singleMiddle = mid.Measured() == 1;
    char firstSeries = singleMiddle ? s.series : 'A';
    char lastSeries = singleMiddle ? s.series : 'H';
    for (char series = firstSeries; series <= lastSeries; ++series)
        for (int32_t m = 20; m <= 70; ++m) {
            CCurvalloDefinition d;
            if (!MakeDefinition(s, series, m, s.shl, s.ssh, &d) || curve.Define(d) != 0)
                continue;
            const double e = ErrorMeasure(mid.v_, curve, power, lowSplit, highSplit);
            // A later candidate must be better by more than kImprove, so near ties stay with the
            // earlier series and the lower midpoint.
            if (!haveBest || e < bestErr - kImprove) {
                best = d;
                bestErr = e;
                haveBest = true;
            }
        }
    // When no candidate could be built, the working definition is the answer, with an error of 0,
    // provided it builds.
    if (!haveBest) {
        if (error)
            *error = 0.0;
        if (out)
            *out = work;
        return curve.Define(work) == 0 ? 0 : -1;
    }

    // 5. Shape search around the best basic definition.
    if (shapeFit) {
        // Compare on the measure the shape fit uses: all points from 0 to 1.
        if (curve.Define(best) == 0)
            bestErr = ErrorMeasure(all, curve, power, 0.0, 1.0);
        // A copy, because best changes inside the loop and the search window must not wander with
        // it.
        const CCurvalloDefinition centre = best;
        const int r = std::max(radius, 0);
        for (int ds = -r; ds <= r; ++ds)
            for (int dm = -r; dm <= r; ++dm) {
                const int series = centre.series + ds;
                const int m = centre.midpoint + dm;
                if (series < 'A' || series > 'H' || m < 20 || m > 70)
                    continue;
                CCurvalloDefinition cand;
                if (!MakeDefinition(s, static_cast<char>(series), m, 0, 0, &cand))
                    continue;
                CCurvalloDefinition fitted;
                double e;
                // The order of the tests matters: e is set for certain only when ShapeFit returns
                // true.
                if (ShapeFit(all, s, cand, power, &e, &fitted) && e >= 0 && e < bestErr - kImprove) {
                    best = fitted;
                    bestErr = e;
                }
            }
    }

    // The curve still holds the last candidate tried and must be built again from the winner
    // before it is measured.
    if (curve.Define(best) != 0)
        return -1;
    // The reported error is always the root mean square over all points, anchors and helpers
    // included, whatever power steered the search, so results of different modes can be compared.
    if (error)
        *error = ErrorMeasure(all, curve, 2.0, 0.0, 1.0);
    if (out)
        *out = best;
    return 0;
}

// The caller owns the curve. Until Define succeeds with a defined definition it returns its input
// unchanged.
std::unique_ptr<CCurvalloCurve> MakeCurvalloCurve()
{
    return std::make_unique<CCurvalloCurve>();
}

int32_t CurvalloTable(const CCurvalloDefinition &definition, int32_t count, double *values)
{
    CCurvalloCurve curve;
    // A failed definition returns its own code and leaves values untouched; GetTable adds -1 for a
    // bad count or a null array.
    int32_t rc = curve.Define(definition);
    if (rc)
        return rc;
    return curve.GetTable(count, values);
}

int32_t MatchCurvallo(int32_t count, const CCurvalloPoint *points, const CCurvalloDefinition &start, double mode,
                      double *error, CCurvalloDefinition *out)
{
    return CCurvalloMatch().Match(count, points, start, mode, error, out);
}
