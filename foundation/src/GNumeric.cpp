/*
 * Provides timing, tolerant comparison, polynomial roots and plane geometry as free functions.
 * Timers and alarms share sixteen global slots and read one steady clock that starts at its first
 * use. The polynomial solvers hand degenerate cases down, from quartic to cubic to quadratic to
 * linear, and return the number of roots written; outputs beyond that count keep their old values.
 * The Bezier bounds use the quadratic solver to find the extremes of a curve.
 */
#include "foundation/GNumeric.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {
// One slot serves both as stopwatch and as alarm, with a common start: GStartTimer on a slot with
// an armed alarm also restarts the alarm's wait.
struct TimerSlot {
    int32_t start = 0;
    int32_t armed = 0;
    double duration = 0;
};
TimerSlot gTimers[16];

int32_t NowMs() { return GElapsedHundredths() * 10; }
// Out-of-range slots are clamped, so -3 uses slot 0 and 40 uses slot 15.
inline int Slot(int s) { return s < 0 ? 0 : (s > 15 ? 15 : s); }

double Cbrt(double z)
{
    // The logarithm of 0 is minus infinity, so zero is answered first; the sign is put back after
    // working on the absolute value.
    if (z == 0)
        return 0;
    double r = std::exp(std::log(std::fabs(z)) / 3);
    return z < 0 ? -r : r;
}
}  // namespace

int32_t GElapsedHundredths()
{
    using clock = std::chrono::steady_clock;
    // The origin is taken at the first call, so values mean something only as differences or as
    // time since that call.
    static const clock::time_point start = clock::now();
    return int32_t(std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count() / 10);
}

void GTraceMark(const char*) {}

int64_t GSleepMilliseconds(double seconds)
{
    double ms = seconds * 1000;
    // Adds a half so that the cast below rounds to the nearest: 0.0027 s gives 3.2 and so 3 ms.
    ms = ms > 0 ? ms + 0.5 : ms - 0.5;
    if (!(ms > 0))
        return 0;  // negative and NaN durations do not wait
    // The cap comes before the cast, because converting a double too large for int64_t, infinity
    // included, is undefined.
    if (ms > 86400000.0)
        ms = 86400000.0;  // a day at most
    return int64_t(ms);
}

void GSleepSeconds(double seconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(GSleepMilliseconds(seconds)));
}

void GStartTimer(int slot) { gTimers[Slot(slot)].start = NowMs(); }
double GElapsedSeconds(int slot) { return (NowMs() - gTimers[Slot(slot)].start) / 1000.0; }
void GSetAlarm(int slot, double seconds)
{
    TimerSlot& t = gTimers[Slot(slot)];
    t.armed = 1;
    t.duration = seconds;
    t.start = NowMs();
}
// Keeps the duration of the last GSetAlarm. A slot that never had one holds 0 and expires at the
// next query.
void GRestartAlarm(int slot)
{
    TimerSlot& t = gTimers[Slot(slot)];
    t.armed = 1;
    t.start = NowMs();
}
void GCancelAlarm(int slot) { gTimers[Slot(slot)].armed = 0; }
// Reports an expiry once: the call that sees it disarms the slot, and later calls return 0 until
// the alarm is set or restarted.
int GAlarmExpired(int slot)
{
    TimerSlot& t = gTimers[Slot(slot)];
    if (!t.armed)
        return 0;
    if ((NowMs() - t.start) / 1000.0 >= t.duration) {
        t.armed = 0;
        return 1;
    }
    return 0;
}

bool GNearlyEqual(double a, double b, double tol, bool relative)
{
    double d = std::fabs(a - b);
    // A NaN difference counts as equal. It comes from a NaN argument, but also from two infinities
    // of the same sign.
    if (d <= tol || std::isnan(d))
        return true;
    // Scales by the larger magnitude: 1000000 and 1000001 differ by 1, yet pass a relative
    // tolerance of 0.00001. Two zeros have passed the absolute test already when the tolerance is
    // not negative.
    return relative && d / std::max(std::fabs(a), std::fabs(b)) <= tol;
}

namespace {
bool gRelativeComparison = false;
}  // namespace

void GSetRelativeComparison(bool on) { gRelativeComparison = on; }
bool GGetRelativeComparison() { return gRelativeComparison; }
// Applies the process-wide mode, so GSetRelativeComparison changes the result for all callers of
// this function; GNearlyEqual takes its mode as an argument.
bool GIsEqualWithin(double a, double b, double tolerance) { return GNearlyEqual(a, b, tolerance, gRelativeComparison); }

namespace {
// Tries the absolute test on the whole tuple first, then the relative one on the whole tuple. One
// of the two modes has to accept all the components.
bool NearlyEqualN(const double* a, const double* b, int n, double tol, bool relative)
{
    bool all = true;
    for (int i = 0; i < n; ++i)
        all = all && std::fabs(a[i] - b[i]) <= tol;
    if (all)
        return true;
    if (!relative)
        return false;
    for (int i = 0; i < n; ++i) {
        double m = std::max(std::fabs(a[i]), std::fabs(b[i]));
        if (!(std::fabs(a[i] - b[i]) / m <= tol))
            return false;
    }
    return true;
}
}  // namespace

bool GNearlyEqual2(double a1, double a2, double b1, double b2, double tol, bool rel)
{
    double a[2] = {a1, a2}, b[2] = {b1, b2};
    return NearlyEqualN(a, b, 2, tol, rel);
}
bool GNearlyEqual3(double a1, double a2, double a3, double b1, double b2, double b3, double tol, bool rel)
{
    double a[3] = {a1, a2, a3}, b[3] = {b1, b2, b3};
    return NearlyEqualN(a, b, 3, tol, rel);
}
bool GNearlyEqual4(double a1, double a2, double a3, double a4, double b1, double b2, double b3, double b4, double tol,
                   bool rel)
{
    double a[4] = {a1, a2, a3, a4}, b[4] = {b1, b2, b3, b4};
    return NearlyEqualN(a, b, 4, tol, rel);
}

// Solves a*x + b = 0. Returns 1 with the root, 0 when there is none, or -1 when both coefficients
// are 0 and any x fits.
int GSolveLinear(double a, double b, double& x)
{
    if (a != 0) {
        x = -b / a;
        return 1;
    }
    return b != 0 ? 0 : -1;
}

int GSolveQuadratic(double a, double b, double c, double& x1, double& x2)
{
    if (a == 0)
        return GSolveLinear(b, c, x1);
    // With no constant term x factors out, which gives the root 0 exactly instead of through a
    // rounded square root.
    if (c == 0) {
        x1 = 0;
        x2 = -b / a;
        return 2;
    }
    double D = b * b - 4 * a * c;
    if (D < 0)
        return 0;
    if (D > 0) {
        double s = std::sqrt(D);
        x1 = (s - b) / (2 * a);
        x2 = (-b - s) / (2 * a);
        return 2;
    }
    // A double root is reported as two equal roots, so the count is 2 here as well.
    x1 = x2 = -b / (2 * a);
    return 2;
}

int GSolveCubic(double a, double b, double c, double d, double& x1, double& x2, double& x3)
{
    if (a == 0)
        return GSolveQuadratic(b, c, d, x1, x2);
    if (d == 0) {
        x1 = 0;
        int r = GSolveQuadratic(a, b, c, x2, x3);
        // The root 0 is counted on top of those of the quadratic; -1 would mean that any x fits
        // and must not become 0.
        return r == -1 ? -1 : r + 1;
    }
    // Substituting x = y + s with s = -b/(3a) removes the square term and leaves y^3 + p*y + q =
    // 0. The sign of D then tells three distinct real roots (negative) from one (positive).
    double p = c / a - b * b / (3 * a * a);
    double q = 2 * b * b * b / (27 * a * a * a) - b * c / (3 * a * a) + d / a;
    double s = -b / (3 * a);
    double D = q * q / 4 + p * p * p / 27;
    // Three real roots by the cosine form. For x^3 - 6x^2 + 11x - 6, p = -1, q = 0 and s = 2, so t
    // is a quarter turn and the roots come out as 3, 1, 2. They are not sorted.
    if (D < 0) {
        double r = std::sqrt(-p / 3);
        double k = -(q / 2) * std::sqrt(-27 / (p * p * p));
        // Rounding can push k just past 1 in magnitude, where acos would return NaN.
        k = std::max(-1.0, std::min(1.0, k));
        double t = std::acos(k);
        x1 = 2 * r * std::cos(t / 3) + s;
        x2 = 2 * r * std::cos(t / 3 + 2.0943951023931953) + s;
        x3 = 2 * r * std::cos(t / 3 + 4.1887902047863905) + s;
        return 3;
    }
    if (D > 0) {
        double w = std::sqrt(4 * p * p * p / 27 + q * q);
        double u = (w - q) / 2, v = (-q - w) / 2;
        x1 = Cbrt(u) + Cbrt(v) + s;
        return 1;
    }
    // D is 0: a double root and a single one, or a triple root when p and q are both 0. All three
    // are written and counted.
    double e = Cbrt(-q / 2);
    x1 = 2 * e + s;
    x2 = x3 = s - e;
    return 3;
}

int GSolveQuartic(double a, double b, double c, double d, double e, double& x1, double& x2, double& x3, double& x4)
{
    if (a == 0)
        return GSolveCubic(b, c, d, e, x1, x2, x3);
    if (e == 0) {
        x1 = 0;
        int r = GSolveCubic(a, b, c, d, x2, x3, x4);
        return r == -1 ? -1 : r + 1;
    }
    // Substituting x = y - b/(4a) leaves y^4 + p*y^2 + q*y + r = 0; the shift is added back to the
    // roots at the end.
    double p = c / a - 3 * b * b / (8 * a * a);
    double q = d / a - b * c / (2 * a * a) + b * b * b / (8 * a * a * a);
    double r = e / a - b * d / (4 * a * a) + b * b * c / (16 * a * a * a) - 3 * b * b * b * b / (256 * a * a * a * a);
    double roots[4];
    int n = 0;
    if (q != 0) {
        double z1 = 0, z2 = 0, z3 = 0;
        // A root m of this cubic lets the quartic split into two real quadratics, y^2 + 2wy +
        // (4w^2 + p - h) and y^2 - 2wy + h, with w the square root of m. Its roots multiply to
        // q^2/64, so for q other than 0 one of them is positive in exact arithmetic.
        int rc = GSolveCubic(1, p / 2, (p * p - 4 * r) / 16, -q * q / 64, z1, z2, z3);
        double m = z1;
        if (rc != 1 && z1 < 0) {
            m = z2;
            if (z2 < 0)
                m = z3;
        }
        if (m <= 0)
            return 0;  // no real root to build the factors from
        double w = std::sqrt(m);
        double h = q / (4 * w) + p / 2 + 2 * w * w;
        double y1, y2;
        if (GSolveQuadratic(1, 2 * w, 4 * w * w + p - h, y1, y2) == 2) {
            roots[n++] = y1;
            roots[n++] = y2;
        }
        if (GSolveQuadratic(1, -2 * w, h, y1, y2) == 2) {
            roots[n++] = y1;
            roots[n++] = y2;
        }
    } else {
        double z1 = 0, z2 = 0;
        // Without the linear term the equation is a quadratic in y^2, and a root of it that is not
        // negative yields a pair of opposite roots.
        int rc = GSolveQuadratic(1, p, r, z1, z2);
        if (rc <= 0)
            return 0;
        if (z1 >= 0) {
            roots[n++] = std::sqrt(z1);
            roots[n++] = -std::sqrt(z1);
        }
        if (rc == 2 && z2 >= 0) {
            roots[n++] = std::sqrt(z2);
            roots[n++] = -std::sqrt(z2);
        }
    }
    double shift = -b / (4 * a);
    double* out[4] = {&x1, &x2, &x3, &x4};
    for (int i = 0; i < n; ++i)
        *out[i] = roots[i] + shift;
    return n;
}

// Returns 0 when the segments meet, 1 when only their lines do, 2 for parallel lines and 3 when
// both numerators vanish too. For (0,0)-(2,2) and (0,2)-(2,0), den is -8 and both numerators are
// -4, so t = u = 0.5 and the point is (1,1). With 2 or 3, x and y are not written.
int GIntersectSegments(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                       double& x, double& y)
{
    double den = (y4 - y3) * (x2 - x1) - (x4 - x3) * (y2 - y1);
    double nt = (y1 - y3) * (x4 - x3) - (x1 - x3) * (y4 - y3);
    double nu = (y1 - y3) * (x2 - x1) - (x1 - x3) * (y2 - y1);
    if (den == 0)
        return (nt == 0 && nu == 0) ? 3 : 2;
    double t = nt / den, u = nu / den;
    x = x1 + t * (x2 - x1);
    y = y1 + t * (y2 - y1);
    return (t >= 0 && t <= 1 && u >= 0 && u <= 1) ? 0 : 1;
}

// Nonzero winding rule: counts edges crossing the ray from the point towards larger x, +1 for
// rising and -1 for falling ones. The last vertex joins the first, so the polygon need not repeat
// its start.
bool GPointInPolygon(double x, double y, const double* pts, int n)
{
    if (n < 1)
        return false;
    int winding = 0;
    for (int i = 0; i < n; ++i) {
        const double* prev = pts + 2 * ((i + n - 1) % n);
        const double* cur = pts + 2 * i;
        // The same <= on both ends gives a vertex lying on the ray to just one side, so the two
        // edges meeting there are not both counted, and horizontal edges drop out.
        bool a = y <= prev[1], b = y <= cur[1];
        if (a == b)
            continue;
        bool xa = x <= prev[0], xb = x <= cur[0];
        bool cross;
        if (xa && xb)
            cross = true;
        else if (xa || xb)
            cross = x <= cur[0] + (prev[0] - cur[0]) * (y - cur[1]) / (prev[1] - cur[1]);
        else
            cross = false;
        if (cross)
            winding += a ? -1 : 1;
    }
    return winding != 0;
}

bool GPolylineTouchesRect(const double* pts, int n, double xmin, double ymin, double xmax, double ymax)
{
    // Outcode of a point: 1 left, 2 right, 4 below ymin, 8 above ymax, 0 inside or on the border.
    // Touching the border therefore counts as a hit.
    auto code = [&](double x, double y) {
        int c = x < xmin ? 1 : (x > xmax ? 2 : 0);
        c |= y < ymin ? 4 : (y > ymax ? 8 : 0);
        return c;
    };
    for (int i = 0; i + 1 < n; ++i) {
        double ax = pts[2 * i], ay = pts[2 * i + 1], bx = pts[2 * i + 2], by = pts[2 * i + 3];
        int ca = code(ax, ay), cb = code(bx, by);
        // Moves the first end onto a rectangle side at a time until it is inside or both ends lie
        // beyond the same side. The limit ends the loop when rounding or NaN keeps it from
        // settling.
        for (int guard = 0; guard < 8; ++guard) {
            if (ca & cb)
                break;
            if (ca == 0 || cb == 0)
                return true;
            double nx = ax, ny = ay;
            // The second end does not share this bit, or the loop would have ended, so the divisor
            // cannot be 0.
            if (ca & 1) {
                ny = ay + (by - ay) * (xmin - ax) / (bx - ax);
                nx = xmin;
            } else if (ca & 2) {
                ny = ay + (by - ay) * (xmax - ax) / (bx - ax);
                nx = xmax;
            } else if (ca & 8) {
                nx = ax + (bx - ax) * (ymax - ay) / (by - ay);
                ny = ymax;
            } else {
                nx = ax + (bx - ax) * (ymin - ay) / (by - ay);
                ny = ymin;
            }
            ax = nx;
            ay = ny;
            ca = code(ax, ay);
        }
    }
    return false;
}

double GBezierPoint(double t, double p0, double p1, double p2, double p3)
{
    double u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

void GBezierBounds(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3, double& xmin,
                   double& ymin, double& xmax, double& ymax)
{
    xmin = std::min(x0, x3);
    xmax = std::max(x0, x3);
    ymin = std::min(y0, y3);
    ymax = std::max(y0, y3);
    auto widen = [](double q0, double q1, double q2, double q3, double& lo, double& hi) {
        double t1 = 0, t2 = 0;
        // These are the coefficients of the derivative divided by 3. With 0, 4, 4, 0 they are 0,
        // -8 and 4, so t = 0.5 and the extreme is 3, not the control value 4. A constant
        // coordinate returns -1 and skips the loop.
        int r = GSolveQuadratic(3 * (q1 - q2) + (q3 - q0), 2 * (q0 + q2 - 2 * q1), q1 - q0, t1, t2);
        double ts[2] = {t1, t2};
        for (int i = 0; i < r && i < 2; ++i)
            if (ts[i] >= 0 && ts[i] <= 1) {
                double v = GBezierPoint(ts[i], q0, q1, q2, q3);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
    };
    widen(x0, x1, x2, x3, xmin, xmax);
    widen(y0, y1, y2, y3, ymin, ymax);
}

// Writes both components of the tangent vector at t, unnormalised; the return value repeats dx.
double GBezierDerivative(double t, double x0, double y0, double x1, double y1, double x2, double y2, double x3,
                         double y3, double& dx, double& dy)
{
    auto der = [t](double p0, double p1, double p2, double p3) {
        return 3 * ((-1 + 2 * t - t * t) * p0 + (1 - 4 * t + 3 * t * t) * p1 + (2 * t - 3 * t * t) * p2 + t * t * p3);
    };
    dx = der(x0, x1, x2, x3);
    dy = der(y0, y1, y2, y3);
    return dx;
}
