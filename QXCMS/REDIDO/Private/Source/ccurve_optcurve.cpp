// Optimised fit of a dot-gain compensation curve.
#include "ccurve_optcurve.h"

#include "ccurve_messages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace CCurve {

namespace {

// Builds a tone curve from measured points or from two other curves, fits it and samples it. Fit
// sorts and prescans the points, smooths them, fixes both ends, computes the spline, can add a
// highlight bump and finally calls Resample. The steps share the base class's point array and
// depend on this order. GetSegments then turns the fitted intervals into rows. Parameters given in
// percent are kept as fractions of 1, and results go out in percent again.
constexpr double kSame = 0.0000001;
// 2^-23: the width of the rows that hold the output at the very ends of the table.
constexpr double kEdge = 0.00000011920928955078125;
// Steps of the adjustment of the bump's start slope; it moves by 0.01 a step, so this
// covers every slope a tone curve can have.
constexpr int kMaxBumpSteps = 100000;

bool Near(double a, double b) { return std::fabs(a - b) < kSame; }

std::string IntervalMessage(double x0, double x1)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, "Interval [%.1f%%,%.1f%%] contains points with negative slopes\n", x0 * 100.0,
                  x1 * 100.0);
    return buf;
}

} // namespace

DGC_TOptimizedCurve::DGC_TOptimizedCurve() { Reset(0.03); }

DGC_TOptimizedCurve::DGC_TOptimizedCurve(const double *x, const double *y, int32_t n, double smoothingValue)
{
    Reset(smoothingValue);
    AddPoints(x, y, n);
}

DGC_TOptimizedCurve::DGC_TOptimizedCurve(const double *x, const double *y, int32_t n, double smoothingValue,
                                         int32_t bumpOn, double slope, double range, double min, double max,
                                         double zeroRange, int32_t k0, int32_t k100)
{
    Reset(smoothingValue);
    // Has to follow Reset, which would put the bump and keep settings back to their defaults.
    SetParameters(bumpOn, slope, range, min, max, zeroRange, k0, k100);
    AddPoints(x, y, n);
}

// Chains the curves so that the result is a(b(x)), taken at the points of both. A point (0.5, 0.6)
// of a, where b maps 0.4 to 0.5, becomes (0.4, 0.6) through the inverse of b. The points of b keep
// their X and get their output from a.
DGC_TOptimizedCurve::DGC_TOptimizedCurve(DGC_TCurve &a, DGC_TCurve &b, int32_t bumpOn, double slope, double range,
                                         double min, double max, double zeroRange, int32_t k0, int32_t k100)
{
    Reset(a.smoothing);
    SetParameters(bumpOn, slope, range, min, max, zeroRange, k0, k100);
    std::vector<double> xs, ys;
    for (int32_t i = 0; i < a.GetPointCount(); ++i) {
        const DGC_TCurvePoint *p = a.GetPoint(i);
        xs.push_back(b.GetInverse(p->X));
        ys.push_back(p->Y);
    }
    for (int32_t i = 0; i < b.GetPointCount(); ++i) {
        const DGC_TCurvePoint *p = b.GetPoint(i);
        xs.push_back(p->X);
        ys.push_back(a.GetValue(p->Y));
    }
    AddPointVectors(xs, ys);
}

// Moves the samples of a along X through b, so the result takes b(x) to a(x). A sample (0.4, 0.6)
// with b(0.4) = 0.5 becomes (0.5, 0.6). It reads resampled_, so a must have been through Resample;
// otherwise no points are passed on.
DGC_TOptimizedCurve::DGC_TOptimizedCurve(DGC_TOptimizedCurve &a, DGC_TCurve &b, int32_t bumpOn, double slope,
                                         double range, double min, double max, double zeroRange, int32_t k0,
                                         int32_t k100)
{
    Reset(a.smoothing);
    SetParameters(bumpOn, slope, range, min, max, zeroRange, k0, k100);
    std::vector<double> xs, ys;
    for (const DGC_TCurvePoint &p : a.resampled_) {
        xs.push_back(b.GetValue(p.X));
        ys.push_back(p.Y);
    }
    AddPointVectors(xs, ys);
}

DGC_TOptimizedCurve::~DGC_TOptimizedCurve() = default;

// Range, zeroRange, min and max arrive in percent, so a zeroRange of 2 gives startX 0.02 and a max
// of 98 gives endY 0.98. The slope is a plain ratio and is not scaled.
void DGC_TOptimizedCurve::SetParameters(int32_t bumpOn, double slope, double range, double min, double max,
                                        double zeroRange, int32_t k0, int32_t k100)
{
    bumpEnabled = bumpOn;
    leftDerivative = slope;
    leftBumpRange = range / 100.0;
    startX = zeroRange / 100.0;
    startY = min / 100.0;
    endX = 1.0;
    endY = max / 100.0;
    keep0 = k0;
    keep100 = k100;
}

void DGC_TOptimizedCurve::Reset(double smoothingValue)
{
    DGC_TCurve::Reset(smoothingValue);
    bumpEnabled = 0;
    keep0 = 1;
    keep100 = 1;
    leftDerivative = -1.0;
    // A negative range keeps AddHighlightBump from doing anything until SetParameters supplies a
    // positive one.
    leftBumpRange = -1.0;
    resampled_.clear();
    std::fill(std::begin(bumpEnd_), std::end(bumpEnd_), 0.0);
    std::fill(std::begin(bumpPoints_), std::end(bumpPoints_), 0.0);
}

// Fills in the bump end (x, y), then the first and the second inner bump point, in percent, and
// returns the output of the second. The values are zeros if no bump was made since Reset.
double DGC_TOptimizedCurve::GetBumpPoints(double out[6]) const
{
    out[0] = bumpEnd_[0] * 100.0;
    out[1] = bumpEnd_[1] * 100.0;
    for (int k = 0; k < 4; ++k)
        out[2 + k] = bumpPoints_[k] * 100.0;
    return out[5];
}

// Both arrays must have room for all resampled points, as no count is passed in.
void DGC_TOptimizedCurve::GetResampledPoints(double *x, double *y) const
{
    for (size_t i = 0; i < resampled_.size(); ++i) {
        x[i] = resampled_[i].X * 100.0;
        y[i] = resampled_[i].Y * 100.0;
    }
}

void DGC_TOptimizedCurve::Fit()
{
    ReportMessage(4, 0, "DGC_TOptimizedCurve: start calculation...");
    PrintPoints("Original measured points:");
    Sort();
    OptimizedPrescan();
    PrintPoints("Curve points after sort and prescan:");
    // Smoothing is split into steps of 0.05 and a remainder: 0.12 gives two steps of 0.05 and one
    // of 0.02, while 0.03 gives a single step of 0.03.
    const int k = static_cast<int>(smoothing / 0.05);
    for (int i = 0; i < k; ++i)
        Smooth(0.05);
    Smooth(smoothing - k * 0.05);
    // The ends are set after smoothing, so that Smooth cannot move them away from the requested
    // outputs.
    ApplyStartPoint();
    ApplyEndPoint();
    ComputeSpline(2);
    PrintPoints("Curve Points after natural spline fitting:");
    PosDerivBezier();
    PrintPoints("Curve Points after PosDeriv:");
    PrintSegments("Spline intervals before adding the left bump:");
    AddHighlightBump();
    PrintPoints("Curve Points after adding Highlight Bump:");
    PrintSegments("Coefficients of piecewise spline interpolation:");
    Resample();
    ReportMessage(4, 0, "DGC_TOptimizedCurve: calculation done.");
}

void DGC_TOptimizedCurve::OptimizedPrescan()
{
    if (N() >= 2) {
        // When the first two points both lie at 0, the outer one goes, and likewise at 1. The
        // count is tested again because the first removal can leave a single point.
        if (X(0) == 0.0 && X(1) == 0.0)
            RemovePoint(0);
        if (N() >= 2 && X(N() - 1) == 1.0 && X(N() - 2) == 1.0)
            RemovePoint(N() - 1);
    }
    Prescan(false);
}

void DGC_TOptimizedCurve::ApplyStartPoint()
{
    if (N() > 0 && Near(X(0), 0.0)) {
        int32_t j = 0;
        while (j < N() && Near(X(j), 0.0))
            ++j;
        // A measured output at input 0 that exceeds startY replaces it: startY 0.02 with a point
        // (0, 0.05) becomes 0.05. When several points lie at 0, the last of them counts.
        if (Y(j - 1) > startY)
            startY = Y(j - 1);
    }
    const double sx = startX, sy = startY;
    auto firstAt = [&](double x, double y) { return N() > 0 && Near(X(0), x) && Near(Y(0), y); };
    if (!Near(sx, 0.0)) {
        // Points left of the start are dropped, then the leading ones below its output, so the
        // curve does not begin by falling. With a start of (0.03, 0.02), the points (0.02, 0.01)
        // and (0.05, 0.015) both go and (0.1, 0.12) stays.
        if (N() > 0 && sx > X(0)) {
            while (N() > 0 && X(0) < sx)
                RemovePoint(0);
        }
        if (Near(sy, 0.0)) {
            if (!firstAt(sx, 0.0))
                AddPoint(sx, 0.0);
        } else {
            if (N() > 0 && sy > Y(0)) {
                while (N() > 0 && Y(0) < sy)
                    RemovePoint(0);
            }
            if (!firstAt(sx, sy))
                AddPoint(sx, sy);
        }
        return;
    }
    if (Near(sy, 0.0)) {
        // Adding the start twice would make an interval of zero width, hence the test for a point
        // already there.
        if (!firstAt(0.0, 0.0))
            AddPoint(0.0, 0.0);
        return;
    }
    while (N() > 0 && Y(0) < sy)
        RemovePoint(0);
    if (!firstAt(0.0, sy))
        AddPoint(0.0, sy);
}

void DGC_TOptimizedCurve::ApplyEndPoint()
{
    int32_t j = N();
    while (j > 0 && Near(X(j - 1), 1.0))
        --j;
    // A measured output at input 1 can lower endY but not raise it: endY 1.0 with a point (1,
    // 0.97) becomes 0.97. A point (0.98, 0.99) before it is then removed below, as it lies above
    // the new end.
    if (j < N() && Y(j) < endY)
        endY = Y(j);
    const double ey = endY;
    while (N() > 0 && Y(N() - 1) > ey)
        RemovePoint(N() - 1);
    if (N() > 0 && Near(X(N() - 1), 1.0) && Near(Y(N() - 1), ey))
        return;
    AddPoint(1.0, ey);
}

// Replaces the curve between the start point and xB by a path through two new points, and joins
// the remaining curve at xB with the same output and slope. It may change leftDerivative, the
// start slope, to keep the path from falling.
void DGC_TOptimizedCurve::AddHighlightBump()
{
    const double w = leftBumpRange;
    if (!bumpEnabled || !(w > 0.0) || N() < 2)
        return;
    const double xB = startX + w;
    int32_t i = 0;
    while (i < N() && X(i) < xB)
        ++i;
    // The bump needs room: its end lies inside the curve, after its first point.
    if (i <= 0 || i >= N())
        return;
    // Output and slope at xB are taken from the fitted curve now, because the removals below
    // change the intervals they come from.
    const double yB = GetValue(xB);
    double a, b, c, d;
    int32_t kind;
    GetIntervalPolynomial(i - 1, i, &a, &b, &c, &d, &kind);
    // Derivative at xB of the interval's cubic a*x^3 + b*x^2 + c*x + d.
    const double m = 3.0 * a * xB * xB + 2.0 * b * xB + c;
    bumpEnd_[0] = xB;
    bumpEnd_[1] = yB;
    // Index 1 is removed i - 1 times, which clears the points between the start and xB. With i =
    // 4, points 1, 2 and 3 go and point 0 stays.
    for (int32_t r = 1; r < i; ++r)
        RemovePoint(1);
    if (N() > 1 && Near(X(1), xB)) {
        // A point lies at the bump end already: it becomes the bump end.
        P(1).X = xB;
        P(1).Y = yB;
        P(1).Y1L = P(1).Y1R = m;
        P(1).Y2L = P(1).Y2R = 0.0;
    } else {
        AddPointWithDerivatives(xB, yB, m, m, 0.0, 0.0);
    }

    for (int step = 0; step < kMaxBumpSteps; ++step) {
        double s0 = std::max(0.0, leftDerivative);
        leftDerivative = s0;
        P(0).Y1L = P(0).Y1R = s0;
        const double dx = xB - startX, dy = yB - startY;
        const double D = dx * dx + dy * dy;
        // The handle along the start slope is a sixth of the distance from start to bump end, and
        // its width is at most dx / 3. For dx 0.3, dy 0.4 and slope 0 the distance is 0.5 and h0
        // is 0.083.
        double h0 = std::min(std::sqrt(D / ((s0 * s0 + 1.0) * 36.0)), dx / 3.0);
        double r0 = s0 * h0;
        // The rise is limited to a third of dy as well, and h0 is shortened with it so that the
        // handle keeps slope s0. The handle at the bump end is treated the same way with slope m.
        if (r0 > dy / 3.0) {
            r0 = dy / 3.0;
            h0 = dy / (3.0 * s0);
        }
        double hB = std::min(std::sqrt(D / ((m * m + 1.0) * 36.0)), dx / 3.0);
        double rB = m * hB;
        if (rB > dy / 3.0) {
            rB = dy / 3.0;
            hB = dy / (3.0 * m);
        }
        const double a0x = startX + h0, a0y = startY + r0;
        const double abx = xB - hB, aby = yB - rB;
        // Slope of the line joining the two handle ends. The new points lie at a quarter and three
        // quarters of that line and take q as their slope.
        const double q = abx != a0x ? (aby - a0y) / (abx - a0x) : 0.0;
        bumpPoints_[0] = a0x + (abx - a0x) / 4.0;
        bumpPoints_[1] = a0y + (aby - a0y) / 4.0;
        bumpPoints_[2] = abx - (abx - a0x) / 4.0;
        bumpPoints_[3] = aby - (aby - a0y) / 4.0;
        AddPointWithDerivatives(bumpPoints_[0], bumpPoints_[1], q, q, 0.0, 0.0);
        AddPointWithDerivatives(bumpPoints_[2], bumpPoints_[3], q, q, 0.0, 0.0);

        const double h = X(1) - X(0);
        // Inner control value of the first interval in Bezier form. If it lies above Y(1), the
        // start slope is cut until it just reaches Y(1): with Y(0) 0, Y(1) 0.02 and h 0.03 the
        // slope becomes 2.
        double c1 = Y(0) + h * P(0).Y1R / 3.0;
        bool retry = false;
        if (c1 > Y(1)) {
            const double slope = 3.0 * (Y(1) - Y(0)) / h;
            // The bump points depend on the start slope, so a changed slope means another round.
            // An unchanged one would repeat the same result.
            const bool same = std::fabs(slope - leftDerivative) < kSame;
            leftDerivative = slope;
            P(0).Y1L = P(0).Y1R = slope;
            c1 = Y(0) + h * slope / 3.0;
            retry = !same;
        }
        // The two inner control values must not cross. The start slope moves by 0.01 towards the
        // slope at the first bump point, and the points are computed anew.
        if (!retry && c1 > Y(1) - h * P(1).Y1L / 3.0) {
            leftDerivative += leftDerivative <= P(1).Y1L ? 0.01 : -0.01;
            P(0).Y1L = P(0).Y1R = leftDerivative;
            retry = true;
        }
        if (!retry)
            break;
        if (step + 1 == kMaxBumpSteps)
            break; // keep the last bump points
        // The higher index goes first, so that index 1 still means the first bump point.
        RemovePoint(2);
        RemovePoint(1);
    }
    // Start, two bump points and bump end are now points 0 to 3. The interval from 2 to 3 gets
    // ordered control values Y(2) <= c1 <= c2 <= Y(3), which keeps its cubic from falling.
    if (N() >= 4) {
        const double h = X(3) - X(2);
        double c1 = Y(2) + h * P(2).Y1R / 3.0;
        double c2 = Y(3) - h * P(3).Y1L / 3.0;
        // A second bump point whose slope overshoots the bump end would make the interval
        // fall before it: its right slope is cut to reach the end's output at most.
        if (c1 > Y(3)) {
            P(2).Y1R = 3.0 * (Y(3) - Y(2)) / h;
            c1 = Y(3);
        }
        if (c2 < Y(2)) {
            P(3).Y1L = 3.0 * (Y(3) - Y(2)) / h;
            c2 = Y(2);
        }
        // Sets the left slope so that c2 equals c1. With Y(3) 0.16, c1 0.14 and h 0.03 the slope
        // is 2, and 0.16 - 0.03 * 2 / 3 gives 0.14.
        if (c2 < c1)
            P(3).Y1L = 3.0 * (Y(3) - c1) / h;
    }
    // The slopes were changed directly in the points, so the interval polynomials have to be
    // derived from them again.
    SplineFromDerivatives();
}

void DGC_TOptimizedCurve::Resample()
{
    struct Row {
        double x0, x1, a, b, c, d;
    };
    std::vector<Row> table;
    for (int32_t i = 0; i + 1 < N(); ++i) {
        Row r{X(i), X(i + 1), 0, 0, 0, 0};
        int32_t kind;
        // A non-zero result marks a falling interval and ends the fit with an exception. The old
        // samples are cleared only after this loop, so they survive the throw.
        if (GetIntervalPolynomial(i, i + 1, &r.a, &r.b, &r.c, &r.d, &kind)) {
            ReportMessage(4, 2, IntervalMessage(X(i), X(i + 1)));
            throw DGC_ESegmentSlope();
        }
        table.push_back(r);
    }
    resampled_.clear();
    for (int32_t i = 0; i < N(); ++i) {
        DGC_TCurvePoint p;
        p.X = X(i);
        p.Y = Y(i);
        resampled_.push_back(p);
    }
    if (table.empty())
        return;
    size_t cursor = 0;
    // Gaps are halved until the squared distance between neighbours is at most 0.005 or kMaxPoints
    // is reached. From (0, 0) to (0.08, 0.08) it is 0.0128, so a sample is added at 0.04. After an
    // insertion j stays, and the left half is tested next.
    for (size_t j = 0; j + 1 < resampled_.size() && resampled_.size() < static_cast<size_t>(kMaxPoints);) {
        const double dx = resampled_[j + 1].X - resampled_[j].X, dy = resampled_[j + 1].Y - resampled_[j].Y;
        if (dx * dx + dy * dy > 0.005) {
            const double xm = 0.5 * (resampled_[j].X + resampled_[j + 1].X);
            // The cursor never has to go back: the interval ends are samples themselves, so a gap
            // lies within one table row.
            while (cursor + 1 < table.size() && table[cursor].x1 < xm)
                ++cursor;
            const Row &r = table[cursor];
            DGC_TCurvePoint p;
            p.X = xm;
            p.Y = ((r.a * xm + r.b) * xm + r.c) * xm + r.d;
            resampled_.push_back(p);
            // The new sample was appended at the end and must move between its neighbours before
            // the next gap is measured.
            SortPointArray(resampled_);
        } else {
            ++j;
        }
    }
}

// Hands out a malloc array that the caller frees. The outputs stay null and 0 for fewer than two
// points, on failed allocation, or when a falling interval throws.
void DGC_TOptimizedCurve::GetSegments(DGC_TCurveSegment **out, int32_t *count)
{
    *out = nullptr;
    *count = 0;
    if (N() < 2)
        return;
    const bool startXSet = !Near(startX, 0.0), startYSet = !Near(startY, 0.0);
    // Keeping 0 needs an extra row only if the curve does not start at the origin, and keeping 100
    // only if it ends below full output.
    const bool lead = keep0 > 0 && (startXSet || startYSet);
    const bool trail = keep100 > 0 && !Near(endY, 1.0);
    std::vector<DGC_TCurveSegment> rows;
    int32_t falling = -1;
    std::vector<DGC_TCurveSegment> inner;
    if (!IntervalRows(inner, &falling)) {
        ReportMessage(4, 2, IntervalMessage(X(falling), X(falling + 1)));
        throw DGC_ESegmentSlope();
    }
    // This row holds output 0 up to the start point. With startX at 0 it is only kEdge wide, and
    // the first fitted row is moved to begin where it ends.
    if (lead)
        rows.push_back({0.0, startXSet ? X(0) * 100.0 : kEdge, 0.0, 0.0, 0.0, 0.0});
    if (lead && !startXSet)
        inner.front().Xb = kEdge;
    // The last fitted row is shortened by kEdge to make room for a closing row that outputs 100,
    // so an endY of 0.98 applies up to just before input 100.
    if (trail)
        inner.back().Xe = X(N() - 1) * 100.0 - kEdge;
    rows.insert(rows.end(), inner.begin(), inner.end());
    if (trail)
        rows.push_back({100.0 - kEdge, 100.0, 0.0, 0.0, 0.0, 100.0});
    auto *mem = static_cast<DGC_TCurveSegment *>(std::malloc(rows.size() * sizeof(DGC_TCurveSegment)));
    if (!mem)
        return;
    std::memcpy(mem, rows.data(), rows.size() * sizeof(DGC_TCurveSegment));
    *out = mem;
    *count = static_cast<int32_t>(rows.size());
}

} // namespace CCurve
