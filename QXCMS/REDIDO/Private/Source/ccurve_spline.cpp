// Spline engine of the dot-gain compensation curves: evaluation, inversion, slope checks,
// segment tables, the fit of measured points and the output limits of a compensation.
#include "ccurve_spline.h"

#include "ccurve_messages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace CCurve {

namespace {

// Threshold below which a change of curvature across an interval, or a curvature itself, counts as
// zero; it decides whether GetIntervalPolynomial treats the interval as a cubic, a parabola or a
// line.
constexpr double kCoefficientZero = 0.0001;
constexpr double kSame = 0.0000001;

// The format must consume exactly two doubles. Text beyond 127 characters is cut off by snprintf,
// not written past the buffer.
std::string Format(const char *fmt, double a, double b)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

} // namespace

// Solves a*x^3 + b*x^2 + c*x + d = y on [x0, x1] by false position, assuming the cubic rises
// there. It returns 1 with the root in *x. When y lies outside the range of the two ends, or the
// iterations run out, it returns 0 and *x holds an end of the bracket. The tolerance t serves both
// the residual and the bracket width.
int DGC_FindCubicRoot(double a, double b, double c, double d, double x0, double x1, double y, double t, double *x)
{
    auto f = [&](double v) { return ((a * v + b) * v + c) * v + d - y; };
    double f0 = f(x0), f1 = f(x1);
    if (std::fabs(f0) < t) {
        *x = x0;
        return 1;
    }
    if (std::fabs(f1) < t) {
        *x = x1;
        return 1;
    }
    // From here on f0 must be negative and f1 positive. A positive value at x0 means y lies below
    // the whole interval, so the lower end is the nearest answer.
    if (f0 > 0.0) {
        *x = x0;
        return 0;
    }
    if (f1 < 0.0) {
        *x = x1;
        return 0;
    }
    int side = 0; // +1 the upper end moved last, -1 the lower end
    for (int k = 0; k < 1000; ++k) {
        // f0 and f1 have opposite signs, and halving keeps the signs, so this division has a
        // nonzero denominator.
        const double v = (f1 * x0 - f0 * x1) / (f1 - f0);
        if (std::fabs(x0 - x1) < t) {
            *x = v;
            return 1;
        }
        const double fv = f(v);
        if (std::fabs(fv) < t) {
            *x = v;
            return 1;
        }
        // Plain false position can leave one end fixed and creep towards the root from the other
        // side. When the same end moves twice running, the stored value of the resting end is
        // halved, which pulls the next estimate towards that end and lets the bracket close from
        // both sides.
        if (fv > 0.0) {
            x1 = v;
            f1 = fv;
            if (side == 1)
                f0 *= 0.5;
            side = 1;
        } else {
            x0 = v;
            f0 = fv;
            if (side == -1)
                f1 *= 0.5;
            side = -1;
        }
    }
    *x = x0;
    return 0;
}

DGC_TCurve::DGC_TCurve() { points_.reserve(16); }

DGC_TCurve::DGC_TCurve(const double *x, const double *y, int32_t n, double smoothingValue)
{
    // Has to be set before AddPoints, because the fit at its end reads the member.
    smoothing = smoothingValue;
    AddPoints(x, y, n);
}

DGC_TCurve::~DGC_TCurve() = default;

// Leaves an empty curve, which GetValue treats as the identity. The start and end outputs return
// to 0 and 1, the limits GetInverse tests before it searches.
void DGC_TCurve::Reset(double smoothingValue)
{
    smoothing = smoothingValue;
    points_.clear();
    startX = 0.0;
    startY = 0.0;
    endX = 1.0;
    endY = 1.0;
}

// ---- points ---------------------------------------------------------------------------

void DGC_TCurve::GetPoints(double *x, double *y) const
{
    for (size_t i = 0; i < points_.size(); ++i) {
        x[i] = points_[i].X * 100.0;
        y[i] = points_[i].Y * 100.0;
    }
}

// Takes inputs and outputs in percent and stores them as fractions, so 40 becomes 0.4. The points
// join those already present and the fit runs over the union; with n = 0 on an empty curve the fit
// still produces the two corners and the points between them.
void DGC_TCurve::AddPoints(const double *x, const double *y, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        DGC_TCurvePoint p;
        p.X = x[i] / 100.0;
        p.Y = y[i] / 100.0;
        points_.push_back(p);
    }
    Fit();
}

// Unlike AddPoints, this takes fractions of 1 without scaling. Surplus entries of the longer
// vector are ignored.
void DGC_TCurve::AddPointVectors(const std::vector<double> &x, const std::vector<double> &y)
{
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
        DGC_TCurvePoint p;
        p.X = x[i];
        p.Y = y[i];
        points_.push_back(p);
    }
    Fit();
}

// An index out of range changes nothing. The slopes and curvatures of the remaining points are not
// recomputed, and indices above the removed one move down, which is why the removal loops run
// backwards or step back.
int32_t DGC_TCurve::RemovePoint(int32_t index)
{
    if (index >= 0 && index < N())
        points_.erase(points_.begin() + index);
    return N();
}

// Inserts without refitting, so the derivatives around the new point do not yet describe a curve
// through it. The sort may place the point anywhere, so indices held by a caller can shift.
void DGC_TCurve::AddPoint(double x, double y)
{
    DGC_TCurvePoint p;
    p.X = x;
    p.Y = y;
    points_.push_back(p);
    if (N() > 1)
        Sort();
}

void DGC_TCurve::AddPointWithDerivatives(double x, double y, double y1l, double y1r, double y2l, double y2r)
{
    DGC_TCurvePoint p;
    p.X = x;
    p.Y = y;
    p.Y1L = y1l;
    p.Y1R = y1r;
    p.Y2L = y2l;
    p.Y2R = y2r;
    points_.push_back(p);
    if (N() > 1)
        Sort();
}

void DGC_TCurve::ClearPoints() { points_.clear(); }

void DGC_TCurve::SortPointArray(std::vector<DGC_TCurvePoint> &array)
{
    // Stable insertion sort: by X, equal X by Y. The arrays are nearly sorted (one point
    // appended to a sorted list), where this is linear.
    for (size_t i = 1; i < array.size(); ++i) {
        // Whole points move, so the slopes and curvatures travel with their coordinates.
        DGC_TCurvePoint p = array[i];
        size_t j = i;
        while (j > 0 && (array[j - 1].X > p.X || (array[j - 1].X == p.X && array[j - 1].Y > p.Y))) {
            array[j] = array[j - 1];
            --j;
        }
        array[j] = p;
    }
}

void DGC_TCurve::Sort() { SortPointArray(points_); }

// ---- evaluation -----------------------------------------------------------------------

int32_t DGC_TCurve::FindInterval(double x) const
{
    // Binary search for the left index of the interval holding x; it needs at least two points. An
    // x exactly on an inner point selects the interval to its right, and an x before the first or
    // after the last point gets the first or last interval, so index + 1 is valid.
    int32_t lo = 0, hi = N() - 1;
    while (hi - lo > 1) {
        const int32_t mid = (hi + lo) / 2;
        if (points_[static_cast<size_t>(mid)].X > x)
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

double DGC_TCurve::GetValue(double x)
{
    if (x < 0.0)
        return 0.0;
    if (x > 1.0)
        return 1.0;
    if (N() == 0)
        return x;
    if (N() == 1)
        return std::clamp(Y(0), 0.0, 1.0);
    const int32_t i = FindInterval(x);
    const DGC_TCurvePoint &p = P(i), &q = P(i + 1);
    const double h = q.X - p.X;
    double y;
    if (!(h > 0.0)) {
        y = p.Y;
    } else {
        // A and B are the linear weights of the two ends; the cubic term bends the chord by the
        // curvatures. From (0,0) to (1,1) with both curvatures -1.2, x = 0.5 gives 0.5 + (0.45 +
        // 0.45) / 6 = 0.65. The left point contributes its right-hand curvature and the right
        // point its left-hand one, so the two sides of a point may differ.
        const double A = (q.X - x) / h, B = (x - p.X) / h;
        y = A * p.Y + B * q.Y + ((A * A * A - A) * p.Y2R + (B * B * B - B) * q.Y2L) * h * h / 6.0;
    }
    if (y > 1.0)
        return 1.0;
    if (y < 0.0)
        return 0.0;
    return y;
}

double DGC_TCurve::GetSlope(double x)
{
    if (x < 0.0 || x > 1.0 || N() < 2)
        return 0.0;
    const int32_t i = FindInterval(x);
    const DGC_TCurvePoint &p = P(i), &q = P(i + 1);
    const double h = q.X - p.X;
    if (!(h > 0.0))
        return 0.0;
    const double A = (q.X - x) / h, B = (x - p.X) / h;
    // Derivative of the expression in GetValue: the chord slope corrected by the curvatures. At A
    // = 1 or B = 1 it matches the end slopes that DerivativesFromSpline computes.
    return (q.Y - p.Y) / h - (3.0 * A * A - 1.0) / 6.0 * h * p.Y2R + (3.0 * B * B - 1.0) / 6.0 * h * q.Y2L;
}

double DGC_TCurve::GetCurvature(double x)
{
    if (x < 0.0 || x > 1.0 || N() < 2)
        return 0.0;
    const int32_t i = FindInterval(x);
    const DGC_TCurvePoint &p = P(i), &q = P(i + 1);
    const double h = q.X - p.X;
    if (!(h > 0.0))
        return 0.0;
    const double A = (q.X - x) / h, B = (x - p.X) / h;
    // The second derivative of a cubic is linear, so it is interpolated between the two ends.
    return B * q.Y2L + A * p.Y2R;
}

// Expands the interval into a*x^3 + b*x^2 + c*x + d with x measured from 0, not from the
// interval's start. *kind receives the degree, and a return of 1 means that the slope turns
// negative inside the interval. Slopes at the ends are not judged here; CheckSlopes looks at them
// separately.
int32_t DGC_TCurve::GetIntervalPolynomial(int32_t i, int32_t j, double *a, double *b, double *c, double *d,
                                          int32_t *kind)
{
    const double x0 = X(i), x1 = X(j), y0 = Y(i), y1 = Y(j);
    const double M0 = P(i).Y2R, M1 = P(j).Y2L;
    const double h = x1 - x0;
    if (!(h > 0.0)) {
        // Two points at one input: a step, taken as the constant lower output.
        *a = *b = *c = 0.0;
        *d = y0;
        *kind = 1;
        return 0;
    }
    const double s = (y1 - y0) / h, D = M1 - M0;
    if (std::fabs(D) >= kCoefficientZero) {
        *kind = 3;
        *a = D / (6.0 * h);
        *b = (M0 * x1 - M1 * x0) / (2.0 * h);
        *c = (x0 * x0 * M1 - x1 * x1 * M0) / (2.0 * h) + s - D * h / 6.0;
        *d = ((x1 - 2.0 * x0) * M1 + (2.0 * x1 - x0) * M0) * x1 * x0 / (6.0 * h) + (y0 * x1 - y1 * x0) / h;
        // Only a positive a gives the slope a minimum inside; otherwise its lowest value sits at
        // an end. That minimum lies at xm = -b / (3a), where the slope is c + b*xm. For (0,0) to
        // (1,1) with slope 4 at both ends the cubic is 6x^3 - 9x^2 + 4x, so xm = 0.5 and the slope
        // there is 4 - 4.5 = -0.5: the interval falls.
        if (*a >= kCoefficientZero && *b * *b - 3.0 * *a * *c >= kCoefficientZero) {
            const double xm = -*b / (3.0 * *a);
            if (*c + *b * xm < 0.0 && x0 < xm && xm < x1)
                return 1;
        }
        return 0;
    }
    if (std::fabs(M0) >= kCoefficientZero) {
        *kind = 2;
        *a = 0.0;
        *b = M0 / 2.0;
        *c = (x0 * x0 - x1 * x1) * M0 / (2.0 * h) + s;
        *d = (y0 * x1 - y1 * x0) / h + x1 * x0 * M0 / 2.0;
        return 0;
    }
    *kind = 1;
    *a = *b = 0.0;
    *c = s;
    *d = (y0 * x1 - y1 * x0) / h;
    return 0;
}

// Finds the input in interval i..j that yields y. An output outside the interval by more than
// kSame gives the nearer end and 0; the margin lets through values that miss an end by rounding.
int32_t DGC_TCurve::InvertInterval(int32_t i, int32_t j, double y, double *x)
{
    if (y < Y(i) - kSame) {
        *x = X(i);
        return 0;
    }
    if (y > Y(j) + kSame) {
        *x = X(j);
        return 0;
    }
    double a, b, c, d;
    int32_t kind;
    GetIntervalPolynomial(i, j, &a, &b, &c, &d, &kind);
    if (kind == 1) {
        // A level interval has no unique inverse and the division would fail, so its left end is
        // the answer. A step of zero width also comes this way, with c = 0.
        if (c == 0.0) {
            *x = X(i);
            return 1;
        }
        *x = std::clamp((y - d) / c, X(i), X(j));
        return 1;
    }
    return DGC_FindCubicRoot(a, b, c, d, X(i), X(j), y, 0.000001, x);
}

// Relies on outputs that rise with the input, since the search runs over Y.
double DGC_TCurve::GetInverse(double y)
{
    if (y > endY)
        return 1.0;
    if (y < startY)
        return 0.0;
    if (N() == 0)
        return y;
    if (N() == 1)
        return X(0);
    int32_t lo = 0, hi = N() - 1;
    while (hi - lo > 1) {
        const int32_t mid = (hi + lo) / 2;
        // With >= an output equal to that of a point moves the upper end down, so a level stretch
        // yields the lowest input that reaches y.
        if (Y(mid) >= y)
            hi = mid;
        else
            lo = mid;
    }
    double x = 0.0;
    // The return code is not needed: on failure x already holds an end of the bracket.
    InvertInterval(lo, hi, y, &x);
    return x;
}

// Returns 0 for a rising curve, -1 or -2 for a point with a negative right or left slope, and -3
// for an interval that dips inside. It stops at the first finding. Points are judged by the stored
// slopes and intervals by the curvatures, so both sets must agree before the call.
int32_t DGC_TCurve::CheckSlopes(std::string *message)
{
    for (int32_t i = 0; i < N(); ++i) {
        const int32_t code = P(i).Y1R < 0.0 ? -1 : P(i).Y1L < 0.0 ? -2 : 0;
        if (code) {
            if (message)
                *message = Format("Point [%.1f%%,%.1f%%] has negative slope\n", X(i) * 100.0, Y(i) * 100.0);
            return code;
        }
    }
    for (int32_t i = 0; i + 1 < N(); ++i) {
        double a, b, c, d;
        int32_t kind;
        if (GetIntervalPolynomial(i, i + 1, &a, &b, &c, &d, &kind)) {
            if (message)
                *message = Format("Interval [%.1f%%,%.1f%%] contains points with negative slopes\n", X(i) * 100.0,
                                  X(i + 1) * 100.0);
            return -3;
        }
    }
    return 0;
}

// Builds one row per interval and stores the index of the first falling one in *falling, or -1.
// The result is true when no interval falls.
bool DGC_TCurve::IntervalRows(std::vector<DGC_TCurveSegment> &rows, int32_t *falling)
{
    rows.clear();
    *falling = -1;
    for (int32_t i = 0; i + 1 < N(); ++i) {
        double a, b, c, d;
        int32_t kind;
        // GetIntervalPolynomial has to stay the first operand of &&: it fills a to d for the row
        // below, even after a falling interval has been found.
        if (GetIntervalPolynomial(i, i + 1, &a, &b, &c, &d, &kind) && *falling < 0)
            *falling = i;
        // The cubic rewritten for input and output in percent.
        rows.push_back({X(i) * 100.0, X(i + 1) * 100.0, a * 0.0001, b * 0.01, c, d * 100.0});
    }
    return *falling < 0;
}

// Hands the caller a malloc block to release with free, as PrintSegments does. With fewer than two
// points or a failed allocation, *out stays null and *count 0.
void DGC_TCurve::GetSegments(DGC_TCurveSegment **out, int32_t *count)
{
    *out = nullptr;
    *count = 0;
    if (N() < 2)
        return;
    std::vector<DGC_TCurveSegment> rows;
    int32_t falling = -1;
    if (!IntervalRows(rows, &falling)) {
        // The rows from the falling interval on still hold their cubics, so the table
        // describes the curve as it is.
        ReportMessage(4, 3,
                      Format("Interval [%.1f%%,%.1f%%] contains points with negative slopes\n", X(falling) * 100.0,
                             X(falling + 1) * 100.0));
    }
    // Allocated after the report above, so nothing is leaked if the report throws.
    auto *mem = static_cast<DGC_TCurveSegment *>(std::malloc(rows.size() * sizeof(DGC_TCurveSegment)));
    if (!mem)
        return;
    std::memcpy(mem, rows.data(), rows.size() * sizeof(DGC_TCurveSegment));
    *out = mem;
    *count = static_cast<int32_t>(rows.size());
}

void DGC_TCurve::PrintPoints(const char *title)
{
    if (GetDebugLevel() < 4)
        return;
    ReportMessage(4, 0, "\n");
    ReportMessage(4, 0, title ? title : "");
    ReportMessage(4, 0, "  #\t  X   \t   Y  \t     Y1L    \t     Y1R    \t     Y2L    \t     Y2R    ");
    ReportMessage(4, 0, "");
    for (int32_t i = 0; i < N(); ++i) {
        char line[256];
        std::snprintf(line, sizeof line, "%3d\t%6.4lf\t%6.4lf\t%12.6lf\t%12.6lf\t%12.6lf\t%12.6lf", i, X(i), Y(i),
                      P(i).Y1L, P(i).Y1R, P(i).Y2L, P(i).Y2R);
        ReportMessage(4, 0, line);
    }
}

void DGC_TCurve::PrintSegments(const char *title)
{
    DGC_TCurveSegment *rows = nullptr;
    int32_t count = 0;
    // The optimised curve raises from here on a falling interval, at any debug level.
    GetSegments(&rows, &count);
    if (GetDebugLevel() >= 4) {
        ReportMessage(4, 0, "\n");
        ReportMessage(4, 0, title ? title : "");
        ReportMessage(4, 0, "  #\t   Xb   \t   Xe   \t     a      \t      b     \t      c     \t      d     ");
        ReportMessage(4, 0, "");
        for (int32_t i = 0; i < count; ++i) {
            char line[256];
            std::snprintf(line, sizeof line, "%3d\t%8.4lf\t%8.4lf\t%12.6lf\t%12.6lf\t%12.6lf\t%12.6lf", i, rows[i].Xb,
                          rows[i].Xe, rows[i].a, rows[i].b, rows[i].c, rows[i].d);
            ReportMessage(4, 0, line);
        }
    }
    std::free(rows);
}

// ---- fitting --------------------------------------------------------------------------

void DGC_TCurve::Fit()
{
    // The order matters. Prescan compares neighbours and needs sorted points; Smooth then shifts
    // the cleaned outputs, which makes the derivatives stale; ComputeSpline derives new ones and
    // PosDeriv repairs the places where the result would fall.
    Sort();
    Prescan(true);
    Smooth(smoothing);
    ComputeSpline(1);
    PosDeriv();
}

// Refits the slopes after each point but does not clean the points: duplicates or falling pairs
// stay until Prescan runs. A lone point is stored without a fit.
void DGC_TCurve::AddPointAndFit(double x, double y)
{
    DGC_TCurvePoint p;
    p.X = x;
    p.Y = y;
    points_.push_back(p);
    if (N() > 1) {
        Sort();
        ComputeSpline(1);
        PosDeriv();
    }
}

void DGC_TCurve::Prescan(bool refine)
{
    // 1, 2: both corners present.
    if (N() == 0) {
        AddPoint(0.0, 0.0);
        AddPoint(1.0, 1.0);
    }
    if (X(0) > 0.0)
        AddPoint(0.0, 0.0);
    if (X(N() - 1) < 1.0)
        AddPoint(1.0, 1.0);
    // 3: a falling pair of corners gains the upper corner.
    if (N() == 2 && X(0) < kSame && X(1) > 1.0 - kSame && Y(0) > Y(1))
        AddPoint(1.0, 1.0);
    // 4: points outside the unit square go.
    for (int32_t i = N() - 1; i >= 0; --i) {
        // Runs from the end, so a removal does not shift the points still to be tested.
        if (X(i) < 0.0 || X(i) > 1.0 || Y(i) < 0.0 || Y(i) > 1.0)
            RemovePoint(i);
    }
    // 5: duplicates go.
    for (int32_t i = N() - 2; i >= 0; --i) {
        if (i + 1 < N() && X(i + 1) == X(i) && Y(i + 1) == Y(i))
            RemovePoint(i + 1);
    }
    // 6: of three points at one input the middle one goes.
    for (int32_t i = N() - 2; i >= 1; --i) {
        // Sorted points with X(i - 1) == X(i + 1) share one input, so the lowest and the highest
        // output survive and a vertical step keeps its full height.
        if (i + 1 < N() && X(i - 1) == X(i + 1))
            RemovePoint(i);
    }
    // 7: clusters of near-equal inputs are pulled apart or merged.
    for (int32_t i = 0; i < N() - 1; ++i) {
        const double c = X(i);
        int32_t k = i;
        // Gathers points closer than 0.0001 to the first of the cluster. The last point of the
        // curve is left out, so a step at the final input stays as it is.
        for (int32_t j = i + 1; j < N() - 1 && X(j) - c < 0.0001; ++j)
            k = j;
        if (k <= i)
            continue;
        double f = 0.0;
        // f is how far the first point may move left: half of the 0.0001 spread, or less where it
        // would come closer than 0.0001 to its left neighbour. Near the input 0 it stays put.
        if (c > 0.0001) {
            const double g = i == 0 ? c : c - X(i - 1);
            f = 0.00005;
            if (g - 0.00005 < 0.0001) {
                f = g - 0.0001;
                if (f < 0.0)
                    f = 0.0;
            }
        }
        double o = 0.0;
        // o is the rest of the spread, applied to the right and likewise limited by the next
        // point. A step at 0.5 with distant neighbours gets f = o = 0.00005 and ends up at 0.49995
        // and 0.50005, a steep interval with a finite slope.
        if (X(k) < 0.9999) {
            o = 0.0001 - f;
            if (X(k + 1) - X(k) - o < 0.0001) {
                o = X(k + 1) - X(k) - 0.0001;
                if (o < 0.0)
                    o = 0.0;
            }
        }
        for (int32_t r = k - 1; r > i; --r)
            RemovePoint(r);
        k = i + 1;
        // Without room for the full spread the pair becomes one point with the mean output.
        if (o + f >= 0.0001) {
            X(i) -= f;
            X(k) += o;
        } else {
            Y(i) = 0.5 * (Y(i) + Y(k));
            RemovePoint(k);
        }
    }
    if (N() < 2)
        return;
    // 8 to 10 make the outputs rise. On badly scattered data one pass can leave a falling
    // pair (a removal in 10 uncovers another one), and a falling fit would compensate
    // backwards: the pass is repeated until the outputs rise, which removes a point or
    // levels a pair each time, so it ends.
    for (int32_t pass = 0, passes = N(); pass <= passes; ++pass) {
        if (N() < 2)
            return;
        // 8: the ends do not fall.
        if (Y(0) > Y(1))
            Y(0) = Y(1);
        if (Y(N() - 2) > Y(N() - 1))
            Y(N() - 1) = Y(N() - 2);
        // 9: falling pairs are averaged or lose a point.
        for (int32_t i = 1; i < N() - 2;) {
            if (Y(i + 1) < Y(i)) {
                if (Y(i - 1) <= Y(i + 1)) {
                    if (Y(i) <= Y(i + 2)) {
                        Y(i) = Y(i + 1) = 0.5 * (Y(i) + Y(i + 1));
                    } else {
                        RemovePoint(i);
                        --i;
                    }
                } else {
                    RemovePoint(i + 1);
                    if (i + 1 < N() && Y(i) > Y(i + 1)) {
                        RemovePoint(i);
                        --i;
                    }
                    --i;
                }
            }
            if (i < 0)
                i = 0;
            ++i;
        }
        // 10: the ends once more.
        if (N() > 2 && Y(0) > Y(1))
            RemovePoint(1);
        if (N() >= 2 && Y(N() - 2) > Y(N() - 1))
            RemovePoint(N() - 2);

        bool falls = false;
        for (int32_t i = 0; i + 1 < N() && !falls; ++i)
            falls = Y(i + 1) < Y(i);
        if (!falls)
            break;
    }
    // 11: the middle of three equal outputs goes.
    for (int32_t i = 1; i < N() - 1;) {
        // The outputs rise by now, so equal outer values mean that all three are equal; the two
        // outer points still bound the level stretch.
        if (Y(i - 1) == Y(i + 1)) {
            RemovePoint(i);
            --i;
        }
        if (i < 1)
            i = 1;
        ++i;
    }
    // 12: long gaps get midpoints, refitting after each.
    if (refine) {
        // i stays in place after an insertion, so the left half is tested again until it is short
        // enough. The diagonal from (0,0) to (1,1) is halved four times, to steps of 1/16 with
        // 0.0078 as the squared length, unless kMaxPoints ends the loop earlier.
        for (int32_t i = 0; i < N() - 1 && N() < kMaxPoints;) {
            const double dx = X(i + 1) - X(i), dy = Y(i + 1) - Y(i);
            if (dx * dx + dy * dy > 0.02)
                AddPointAndFit(0.5 * (X(i) + X(i + 1)), 0.5 * (Y(i) + Y(i + 1)));
            else
                ++i;
        }
    }
}

void DGC_TCurve::Smooth(double s)
{
    if (std::fabs(s) < kSame)
        return;
    const double S = smoothing;
    double xp = N() > 0 ? X(0) : 0.0, yp = N() > 0 ? Y(0) : 0.0;
    for (int32_t i = 1; i + 1 < N(); ++i) {
        const double x = X(i), y = Y(i);
        const double xn = X(i + 1), yn = Y(i + 1);
        if (y > 0.0 && y < 1.0) {
            double xl, yl, xr, yr;
            // Where the neighbour is too close in output, the midpoint of the connecting line is
            // used, so the chord's end does not pass the neighbour.
            if (y - yp > 2.0 * S) {
                xl = x - S * (x - xp) / (y - yp);
                yl = y - S;
            } else {
                xl = 0.5 * (x + xp);
                yl = 0.5 * (y + yp);
            }
            if (yn - y > 2.0 * s) {
                xr = x + s * (xn - x) / (yn - y);
                yr = y + s;
            } else {
                xr = 0.5 * (x + xn);
                yr = 0.5 * (y + yn);
            }
            if (xr != xl)
                Y(i) = yl + (yr - yl) * (x - xl) / (xr - xl);
        }
        // The next point's left neighbour is this point as it was before the pass.
        xp = x;
        yp = y;
    }
}

// Fits a natural spline in turned coordinates and keeps only its slopes at the points. That spline
// is not a cubic in x, so the intervals are rebuilt afterwards as cubics through the original
// points with those slopes.
void DGC_TCurve::ComputeSpline(int32_t mode)
{
    const int32_t n = N();
    if (n < 2)
        return;
    std::vector<double> keepX(static_cast<size_t>(n)), keepY(static_cast<size_t>(n));
    // The originals are saved and later copied back, so turning leaves no rounding error in the
    // points.
    for (int32_t i = 0; i < n; ++i) {
        keepX[static_cast<size_t>(i)] = X(i);
        keepY[static_cast<size_t>(i)] = Y(i);
        // Turned by 45 degrees, so that a rising curve, even a steep one, is a function of u.
        const double u = X(i) + Y(i), v = Y(i) - X(i);
        X(i) = u;
        Y(i) = v;
    }
    // Natural cubic spline by tridiagonal elimination; w holds the work values.
    std::vector<double> w(static_cast<size_t>(n), 0.0);
    P(0).Y2L = 0.0;
    for (int32_t i = 1; i < n - 1; ++i) {
        // Points that do not advance in u would lead to a division by zero. Such a point gets zero
        // curvature and separates the systems on its two sides.
        if (!(X(i - 1) < X(i) && X(i) < X(i + 1))) {
            P(i).Y2L = 0.0;
            w[static_cast<size_t>(i)] = 0.0;
            continue;
        }
        const double sig = (X(i) - X(i - 1)) / (X(i + 1) - X(i - 1));
        const double p = sig * P(i - 1).Y2L + 2.0;
        // During the forward sweep Y2L holds the elimination factor, not a curvature; the backward
        // sweep replaces it with the result.
        P(i).Y2L = (sig - 1.0) / p;
        w[static_cast<size_t>(i)] =
            (6.0 * ((Y(i + 1) - Y(i)) / (X(i + 1) - X(i)) - (Y(i) - Y(i - 1)) / (X(i) - X(i - 1))) /
                 (X(i + 1) - X(i - 1)) -
             sig * w[static_cast<size_t>(i - 1)]) /
            p;
    }
    P(n - 1).Y2L = 0.0;
    P(n - 1).Y2R = 0.0;
    for (int32_t k = n - 2; k >= 0; --k) {
        P(k).Y2L = P(k).Y2L * P(k + 1).Y2L + w[static_cast<size_t>(k)];
        P(k).Y2R = P(k).Y2L;
    }
    // Must run while X and Y are still turned: it yields dv/du, which the loop below converts to
    // dy/dx.
    DerivativesFromSpline();
    for (int32_t i = 0; i < n; ++i) {
        X(i) = keepX[static_cast<size_t>(i)];
        Y(i) = keepY[static_cast<size_t>(i)];
        const double d = P(i).Y1L;
        double slope;
        // The exact conversion is (1 + d) / (1 - d), which grows without bound as d nears 1. In
        // mode 1 a gentler formula takes over at d = 0.5, where both give 3, and reaches 6 at d =
        // 1.
        if (mode == 1 && d >= 0.5)
            slope = 1.5 * (d + 1.0) / (1.0 - d / 2.0);
        else if (d >= 1.0 - 1e-12)
            slope = 1e12; // vertical in the turned square; the repairs bound it
        else
            slope = (d + 1.0) / (1.0 - d);
        P(i).Y1L = P(i).Y1R = slope;
    }
    SplineFromDerivatives();
}

// Fills the slopes on both sides of each point from outputs and curvatures; it is the inverse of
// SplineFromDerivatives. Intervals of zero width are skipped and keep their earlier slopes. The
// outer sides of the two end points copy the inner ones.
void DGC_TCurve::DerivativesFromSpline()
{
    const int32_t n = N();
    if (n < 2)
        return;
    for (int32_t i = 0; i + 1 < n; ++i) {
        const double h = X(i + 1) - X(i);
        if (!(h > 0.0))
            continue;
        const double s = (Y(i + 1) - Y(i)) / h;
        P(i).Y1R = s - (2.0 * P(i).Y2R + P(i + 1).Y2L) * h / 6.0;
        P(i + 1).Y1L = s + (2.0 * P(i + 1).Y2L + P(i).Y2R) * h / 6.0;
    }
    P(0).Y1L = P(0).Y1R;
    P(n - 1).Y1R = P(n - 1).Y1L;
}

// Recomputes the two curvatures of a single interval after its end slopes have changed, leaving
// the neighbours alone. Chord slope 1, width 1 and end slopes of 4 give -18 and 18; end slopes
// equal to the chord slope give 0 and 0, a straight line. An index outside the intervals is
// ignored, so callers need not test for it.
void DGC_TCurve::IntervalSplineFromDerivatives(int32_t i)
{
    const int32_t n = N();
    if (i < 0 || i >= n - 1)
        return;
    const double h = X(i + 1) - X(i);
    if (h > 0.0) {
        const double t = 3.0 * (Y(i + 1) - Y(i)) / h;
        P(i).Y2R = -2.0 * (2.0 * P(i).Y1R + P(i + 1).Y1L - t) / h;
        P(i + 1).Y2L = 2.0 * (2.0 * P(i + 1).Y1L + P(i).Y1R - t) / h;
    }
    if (i == 0)
        P(0).Y2L = P(0).Y2R;
    if (i == n - 2)
        P(n - 1).Y2R = P(n - 1).Y2L;
}

void DGC_TCurve::SplineFromDerivatives()
{
    const int32_t n = N();
    if (n < 2)
        return;
    for (int32_t i = 0; i + 1 < n; ++i) {
        const double h = X(i + 1) - X(i);
        if (!(h > 0.0))
            continue;
        const double t = 3.0 * (Y(i + 1) - Y(i)) / h;
        P(i).Y2R = -2.0 * (2.0 * P(i).Y1R + P(i + 1).Y1L - t) / h;
        P(i + 1).Y2L = 2.0 * (2.0 * P(i + 1).Y1L + P(i).Y1R - t) / h;
    }
    P(0).Y2L = P(0).Y2R;
    P(n - 1).Y2R = P(n - 1).Y2L;
}

// Adjusts slopes, not points, until no interval falls. It first lifts negative slopes to 0, then
// repairs dipping intervals one at a time, and passes to PosDerivBezier if a negative slope
// remains.
void DGC_TCurve::PosDeriv()
{
    const int32_t n = N();
    if (n < 2)
        return;
    DerivativesFromSpline();
    for (int32_t i = 0; i < n; ++i) {
        if (P(i).Y1L < 0.0)
            P(i).Y1L = P(i).Y1R = 0.0;
    }
    // Solving for zero curvature at the end point gives 1.5 times the chord slope minus half the
    // neighbour's slope; a negative result becomes 0.
    P(0).Y1R = std::max(0.0, 1.5 * (Y(1) - Y(0)) / (X(1) - X(0)) - 0.5 * P(1).Y1L);
    P(n - 1).Y1L = std::max(0.0, 1.5 * (Y(n - 2) - Y(n - 1)) / (X(n - 2) - X(n - 1)) - 0.5 * P(n - 2).Y1R);
    SplineFromDerivatives();

    if (n > 2) {
        // The scan steps back after a repair; the bound keeps a repair that undoes the one
        // before it from cycling for ever.
        int64_t budget = 64 * static_cast<int64_t>(n);
        for (int32_t i = 0; i < n - 1 && budget-- > 0;) {
            double a, b, c, d;
            int32_t kind;
            int32_t falls = GetIntervalPolynomial(i, i + 1, &a, &b, &c, &d, &kind);
            if (!falls) {
                ++i;
                continue;
            }
            for (int rep = 0; rep < 10 && falls && kind == 3; ++rep) {
                const double h = X(i + 1) - X(i);
                const double s = (Y(i + 1) - Y(i)) / h;
                const double xm = -b / (3.0 * a);
                const double t = (xm - X(i)) / h, u = 1.0 - t;
                // In the first interval the left slope is tied to the right one by the zero
                // curvature at the start. m is the right slope for which the slope at xm becomes
                // exactly 0. If that drives the left slope below 0, the pair 0 and 3s is used,
                // whose slope 3s*t^2 cannot be negative.
                if (i == 0) {
                    const double q = 3.0 * u * u - 6.0 * u + 2.0;
                    const double m = q == 0.0 ? s : 3.0 * s * u * (u - 2.0) / q;
                    P(0).Y1R = (3.0 * s - m) / 2.0;
                    P(1).Y1L = m;
                    if (P(1).Y1L < 0.0)
                        P(1).Y1L = 0.0;
                    if (P(0).Y1R < 0.0) {
                        P(0).Y1R = 0.0;
                        P(1).Y1L = 3.0 * s;
                    }
                } else if (i == n - 2) {
                    const double q = 3.0 * t * t - 6.0 * t + 2.0;
                    const double m = q == 0.0 ? s : 3.0 * s * t * (t - 2.0) / q;
                    P(i).Y1R = m;
                    P(i + 1).Y1L = (3.0 * s - m) / 2.0;
                    if (P(i).Y1R < 0.0)
                        P(i).Y1R = 0.0;
                    if (P(i + 1).Y1L < 0.0) {
                        P(i + 1).Y1L = 0.0;
                        P(i).Y1R = 3.0 * s;
                    }
                } else {
                    // q is the slope at xm minus the chord slope s. Scaling both end deviations
                    // from s by k = -s / q lifts the minimum to 0. For end slopes 4 and s = 1 at t
                    // = 0.5, q = -1.5 and k = 2/3, so both slopes become 3. Clamping at 0 can move
                    // the minimum, hence the repeated attempts.
                    const double q = (3.0 * t - 2.0) * t * (P(i + 1).Y1L - s) + (3.0 * u - 2.0) * u * (P(i).Y1R - s);
                    const double k = q == 0.0 ? 0.0 : -s / q;
                    P(i).Y1R = std::max(0.0, (P(i).Y1R - s) * k + s);
                    P(i + 1).Y1L = std::max(0.0, (P(i + 1).Y1L - s) * k + s);
                }
                IntervalSplineFromDerivatives(i);
                falls = GetIntervalPolynomial(i, i + 1, &a, &b, &c, &d, &kind);
            }
            // Ten attempts did not cure the interval; the check at the end then hands the curve to
            // PosDerivBezier.
            if (falls)
                break;
            // The repaired slopes belong to shared points, so they are copied to the other side
            // and the neighbouring intervals rebuilt. Those may now dip, which is why the scan
            // resumes at the left neighbour, or at interval 1 after the first one.
            if (i == 0) {
                P(1).Y1R = P(1).Y1L;
                IntervalSplineFromDerivatives(1);
                i = 1;
            } else {
                if (i < n - 2) {
                    P(i + 1).Y1R = P(i + 1).Y1L;
                    IntervalSplineFromDerivatives(i + 1);
                }
                P(i).Y1L = P(i).Y1R;
                --i;
                IntervalSplineFromDerivatives(i);
            }
        }
    }
    SplineFromDerivatives();
    if (CheckSlopes(nullptr) < 0)
        PosDerivBezier();
}

// Fallback that limits the slopes interval by interval from left to right. With rising outputs,
// the limits inside the loop lower a point's slope or leave it, which also eases the interval
// before it, so finished intervals are not spoiled.
void DGC_TCurve::PosDerivBezier()
{
    const int32_t n = N();
    if (n < 2)
        return;
    DerivativesFromSpline();
    P(0).Y1R = 1.5 * (Y(1) - Y(0)) / (X(1) - X(0)) - 0.5 * P(1).Y1L;
    if (P(0).Y1R < 0.0)
        P(0).Y1L = P(0).Y1R = 0.0;
    if (P(0).Y1L < 0.0)
        P(0).Y1L = 0.0;
    for (int32_t p = 0; p + 1 < n; ++p) {
        const int32_t q = p + 1;
        const double h = X(q) - X(p);
        if (!(h > 0.0))
            continue;
        // A rise below 0.0001 counts as level, so a limit applied to such an interval gives slope
        // 0.
        double dy = Y(q) - Y(p);
        if (std::fabs(dy) < 0.0001)
            dy = 0.0;
        if (P(q).Y1L < 0.0)
            P(q).Y1L = P(q).Y1R = 0.0;
        // Inner control ordinates of the interval's cubic Bezier form: the interval rises
        // when they rise between the two outputs.
        double c1 = Y(p) + h * P(p).Y1R / 3.0;
        double c2 = Y(q) - h * P(q).Y1L / 3.0;
        // With slopes of 4 from (0,0) to (1,1), c1 = 1.33 is cut to 1 and c2 = -0.33 to 0. They
        // are still in the wrong order, so both move to 0.5 and the slopes end at 1.5.
        if (c1 > Y(q)) {
            P(p).Y1L = P(p).Y1R = 3.0 * dy / h;
            c1 = Y(q);
        }
        if (c2 < Y(p)) {
            P(q).Y1L = P(q).Y1R = 3.0 * dy / h;
            c2 = Y(p);
        }
        if (c2 < c1) {
            const double mid = 0.5 * (c1 + c2);
            P(p).Y1L = P(p).Y1R = 3.0 * (mid - Y(p)) / h;
            P(q).Y1L = P(q).Y1R = 3.0 * (Y(q) - mid) / h;
        }
        if (P(q).Y1L < 0.0)
            P(q).Y1L = P(q).Y1R = 0.0;
    }
    P(n - 1).Y1L = 1.5 * (Y(n - 2) - Y(n - 1)) / (X(n - 2) - X(n - 1)) - 0.5 * P(n - 2).Y1R;
    if (P(n - 1).Y1L < 0.0)
        P(n - 1).Y1L = 0.0;
    if (P(n - 1).Y1R < 0.0)
        P(n - 1).Y1R = 0.0;
    SplineFromDerivatives();
    std::string message;
    // A curve that still falls is reported, but its points and derivatives are already in place.
    if (CheckSlopes(&message) < 0)
        ReportMessage(4, 3, message);
}

// ---- limits of a compensation ---------------------------------------------------------

void DGC_TCurve::ApplyLimits(double min, double max, double zeroRange, int32_t keep0, int32_t keep100)
{
    // All limits arrive in percent. If max does not exceed min, the curve becomes a constant at
    // min: 20 and 10 give 0.2 for every input. The limits are applied before the fixed ends,
    // because KeepHundred and KeepZero place their points on the limited curve.
    if (max > min) {
        if (min > 0.0 && min <= 100.0)
            SetMinimum(min / 100.0, keep0 && zeroRange >= 0.0 ? zeroRange / 100.0 : 0.0);
        if (max >= 0.0 && max < 100.0)
            SetMaximum(max / 100.0);
    } else {
        ClearPoints();
        AddPoint(0.0, min / 100.0);
        AddPointAndFit(1.0, min / 100.0);
    }
    if (keep100)
        KeepHundred();
    if (keep0)
        KeepZero(zeroRange / 100.0);
}

// Raises the start of the curve to the output m from the input z on, and rejoins the old curve
// above the input xm where it reaches m.
void DGC_TCurve::SetMinimum(double m, double z)
{
    if (N() < 2)
        return;
    // Crossing, value, slope and curvature are read before any point is removed, since the
    // removals change what these calls return.
    const double xm = GetInverse(m);
    const double yz = GetValue(z);
    DerivativesFromSpline();
    const double kz = z == 0.0 ? 0.0 : GetCurvature(z);
    const double sz = z == 0.0 ? 0.0 : GetSlope(z);
    if (!(xm > z))
        return;
    while (N() > 0 && Y(0) - m < kSame)
        RemovePoint(0);
    if (N() == 0)
        return;
    const double x0 = X(0), y0 = Y(0), k0 = P(0).Y2L;
    // The joining point sits a little above m to round the corner. For m = 0.05, y0 = 0.08 and yz
    // = 0 it is 0.05 + 0.0015 / 0.24 = 0.05625, which lies between m and y0.
    const double m1 = m + m * (y0 - m) / (3.0 * (y0 + yz));
    AddPoint(xm, m1);
    AddPoint(z, m);
    // The formulas below divide by xm - z and x0 - xm, so both must be positive.
    if (N() < 3 || !(xm > z) || !(x0 > xm))
        return;
    P(0).Y2R = kz;
    P(0).Y1R = sz;
    P(1).Y2L = 6.0 * (sz - (m - m1) / (xm - z)) / (xm - z) - 2.0 * kz;
    P(1).Y2R = -6.0 * (P(2).Y1L - (y0 - m1) / (x0 - xm)) / (x0 - xm) - 2.0 * k0;
}

void DGC_TCurve::SetMaximum(double M)
{
    // A curve that stays below the maximum already keeps it; capping it would pile the new
    // end points onto the input 1 and break the spline there.
    if (N() < 2 || Y(N() - 1) < M)
        return;
    // Taken before the points at or above M disappear, because afterwards the curve no longer
    // reaches M.
    const double xM = GetInverse(M);
    DerivativesFromSpline();
    while (N() > 0 && Y(N() - 1) >= M)
        RemovePoint(N() - 1);
    if (N() == 0)
        return;
    if (!(xM > X(N() - 1) + kSame) || !(xM < 1.0 - kSame)) {
        // The curve reaches the maximum only in a vertical step at its end (several measured
        // tones print as the solid): it ends at (1, M) instead.
        while (N() > 1 && X(N() - 1) >= 1.0 - 0.0001)
            RemovePoint(N() - 1);
        AddPoint(1.0, M);
        return;
    }
    const int32_t L = N() - 1;
    const double xL = X(L), yL = Y(L), kL = P(L).Y2R, sL = P(L).Y1R;
    // The remaining yL is below M, and ApplyLimits passes M below 1, so the divisor is positive. M
    // = 0.9 and yL = 0.8 give 0.9 - 0.01 / 0.6, about 0.8833, again between the two outputs.
    const double M1 = M - (M - yL) * (1.0 - M) / (3.0 * (1.0 - yL));
    AddPoint(xM, M1);
    AddPoint(1.0, M);
    const int32_t n = N();
    P(n - 1).Y2L = 0.0;
    // The first curvature lets the joining interval leave the last kept point with its old slope
    // and curvature. The second, with zero curvature at the end, makes the curve arrive at the
    // input 1 with slope 0.
    P(n - 2).Y2L = 6.0 * (sL - (yL - M1) / (xL - xM)) / (xL - xM) - 2.0 * kL;
    P(n - 2).Y2R = -6.0 * (M - M1) / ((xM - 1.0) * (xM - 1.0));
}

// Holds the output at 0 up to the input z and then returns to the curve within about 0.0001 of
// input. For z = 0.02 and a curve value of 0.05 there, the points become (0,0), (0.02,0) and
// (0.0201,0.05).
void DGC_TCurve::KeepZero(double z)
{
    const double yz = GetValue(z);
    while (N() > 0 && X(0) <= z)
        RemovePoint(0);
    // The fit runs before the zero points go in, so the jump does not bend the spline. If the next
    // point is already within 0.0002 of z, it serves as the landing point itself.
    if (N() > 0 && X(0) > z + 0.0002)
        AddPointAndFit(z + 0.0001, yz);
    if (z > 0.0)
        AddPoint(0.0, 0.0);
    AddPoint(z, 0.0);
}

// Makes the input 1 give the output 1. A last point at (1, y) moves to 0.9999 to keep the curve's
// level just before the end; a last point before the input 1 that already has the output 1 drops
// to 0.9999, so that 1 is reached at the end.
void DGC_TCurve::KeepHundred()
{
    if (N() == 0)
        return;
    // Several points at the input 1 (a vertical step at the end): only the highest stays, so
    // that moving it to 0.9999 cannot put it in front of a lower one.
    while (N() >= 2 && X(N() - 2) == 1.0 && X(N() - 1) == 1.0)
        RemovePoint(N() - 2);
    const int32_t L = N() - 1;
    if (X(L) == 1.0) {
        if (Y(L) == 1.0)
            return;
        X(L) = 0.9999;
        AddPoint(1.0, 1.0);
    } else {
        if (Y(L) == 1.0)
            Y(L) = 0.9999;
        AddPoint(1.0, 1.0);
    }
}

// ---- composition ----------------------------------------------------------------------

DGC_TCurve *DGC_TCurve::Compose(DGC_TCurve &other)
{
    // Builds the curve t -> this(other(t)) as a new object that the caller must delete; neither
    // source curve has its points changed.
    auto *c = new DGC_TCurve();
    // The composition has the output Y(i) where the other curve yields X(i), so the inverse of the
    // other curve supplies the input.
    for (int32_t i = 0; i < N(); ++i)
        c->AddPointAndFit(other.GetInverse(X(i)), Y(i));
    c->Sort();
    // Cleans without midpoints; RefineComposition adds points where the accuracy calls for them.
    c->Prescan(false);
    c->ComputeSpline(1);
    c->PosDeriv();
    // N() grows as points are inserted, so the loop also visits the new subintervals. The bounds
    // are passed by value and are not disturbed by an insertion.
    for (int32_t i = 0; i + 1 < c->N(); ++i)
        RefineComposition(*c, other, c->X(i), c->X(i + 1));
    c->Prescan(false);
    c->ComputeSpline(1);
    c->PosDeriv();
    return c;
}

// Compares the fitted curve with the true composition at the thirds of [a, b] and inserts the true
// value in the middle where either differs by more than 0.0025. The left half is handled by
// recursion and the right half by the loop.
void DGC_TCurve::RefineComposition(DGC_TCurve &c, DGC_TCurve &other, double a, double b)
{
    auto f = [&](double t) { return GetValue(other.GetValue(t)); };
    // The width limit bounds the depth: an interval of width 1 is halved at most nine times, to
    // 1/512. The kMaxPoints test also ends the work, even if the tolerance is not met.
    while (b - a >= 0.0025) {
        const double t1 = (2.0 * a + b) / 3.0, t2 = (a + 2.0 * b) / 3.0;
        if (c.N() >= kMaxPoints)
            return;
        if (std::fabs(f(t1) - c.GetValue(t1)) <= 0.0025 && std::fabs(f(t2) - c.GetValue(t2)) <= 0.0025)
            return;
        const double mid = 0.5 * (a + b);
        c.AddPointAndFit(mid, f(mid));
        RefineComposition(c, other, a, mid);
        a = mid;
    }
}

} // namespace CCurve
