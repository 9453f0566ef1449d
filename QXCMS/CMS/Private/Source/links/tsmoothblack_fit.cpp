// Curve fitting and look-up helpers of the smooth black: quadratic end pieces and cubic Hermite
// inner pieces through a handful of points, sampled into a table.
#include "tsmoothblack.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// Differences below this count as zero-length intervals.
constexpr double kSmall = 0.001;

double eval_piece(const double *c, double x) { return ((c[3] * x + c[2]) * x + c[1]) * x + c[0]; }

void constant(double *c, double v)
{
    c[0] = v;
    c[1] = c[2] = c[3] = 0;
}
} // namespace

int sb_fit_quadratic(double x0, double y0, double x1, double y1, double e, double l, double *c)
{
    c[3] = 0;
    if (std::fabs(y0 - y1) < 0.05 && std::fabs(l) < 2e-4) {
        constant(c, y0);
        return 0;
    }
    for (int tries = 0; tries < 10; ++tries) {
        const double div = (2 * e - x0 - x1) * (x0 - x1);
        if (div == 0)
            return 1;
        c[2] = ((x0 - x1) * l - (y0 - y1)) / div;
        c[1] = l - 2 * c[2] * e;
        c[0] = y0 - (c[2] * x0 + c[1]) * x0;
        const double vertex = std::fabs(c[2]) < 5e-4 ? x0 - 1 : -c[1] / (2 * c[2]);
        const double at = eval_piece(c, vertex);
        if (vertex < x0 || vertex > x1 || (at > 0 && at < 255))
            return 0;
        l *= 0.8;
    }
    return 0;
}

int sb_fit_cubic(double x0, double y0, double x1, double y1, double, double s0, double, double s1, double *c,
                 int monotone)
{
    const double h = x1 - x0;
    if (h == 0)
        return 1;
    const double start = s0;
    for (int retry = 0; retry <= 20; ++retry) {
        const double s = retry ? (1 - 0.05 * retry) * start : start;
        // Hermite cubic in t = x - x0, then written in the global abscissa.
        const double d = (y1 - y0) / h;
        const double a = (3 * d - 2 * s - s1) / h;
        const double b = (s + s1 - 2 * d) / (h * h);
        c[3] = b;
        c[2] = a - 3 * b * x0;
        c[1] = s - 2 * a * x0 + 3 * b * x0 * x0;
        c[0] = y0 - s * x0 + a * x0 * x0 - b * x0 * x0 * x0;
        if (!monotone || c[3] == 0)
            return 0;
        // The derivative 3 c3 x^2 + 2 c2 x + c1 must not turn inside the interval.
        const double disc = 4 * c[2] * c[2] - 12 * c[3] * c[1];
        if (disc <= 0)
            return 0;
        const double r1 = (-2 * c[2] + std::sqrt(disc)) / (6 * c[3]), r2 = (-2 * c[2] - std::sqrt(disc)) / (6 * c[3]);
        const bool inside = (r1 > x0 && r1 < x1) || (r2 > x0 && r2 < x1);
        if (!inside)
            return 0;
    }
    return 0;
}

int sb_fit_curve(int n, const double *xs, double x_scale, const double *ys, double y_scale, double *table, int samples,
                 int monotone, double out_scale)
{
    if (n < 2 || !xs || !ys || !table || samples < 2 || x_scale == 0 || y_scale == 0)
        return 1;
    const size_t count = size_t(n);
    std::vector<double> x(count), y(count);
    for (int i = 0; i < n; ++i) {
        x[size_t(i)] = xs[i] / x_scale;
        y[size_t(i)] = ys[i] / y_scale;
    }
    // Pieces: 0 the first, 1 .. n - 3 the inner ones, n - 2 the last (one straight piece for n = 2).
    std::vector<double> c((count - 1) * 4, 0.0), s(count, 1.0);
    if (n == 2) {
        const double dx = x[1] - x[0];
        if (std::fabs(dx) < kSmall) {
            constant(&c[0], (y[0] + y[1]) / 2);
        } else {
            c[1] = (y[1] - y[0]) / dx;
            c[0] = y[0] - c[1] * x[0];
        }
    } else {
        if (std::fabs(x[1] - x[0]) < kSmall) {
            constant(&c[0], (y[0] + y[1]) / 2);
        } else {
            const double dx = x[2] - x[0];
            const double s1 = std::fabs(dx) < kSmall ? 1.0 : (y[2] - y[0]) / dx;
            if (sb_fit_quadratic(x[0], y[0], x[1], y[1], x[1], s1, &c[0]) != 0)
                return 1;
        }
        for (int k = 1; k <= n - 2; ++k) {
            const double dx = x[size_t(k + 1)] - x[size_t(k - 1)];
            s[size_t(k)] = std::fabs(dx) < kSmall ? 1.0 : (y[size_t(k + 1)] - y[size_t(k - 1)]) / dx;
        }
        for (int k = 1; k <= n - 3; ++k) {
            double *ck = &c[size_t(k) * 4];
            const size_t a = size_t(k), b = size_t(k + 1);
            if (std::fabs(x[b] - x[a]) < kSmall)
                constant(ck, (y[a] + y[b]) / 2);
            else if (sb_fit_cubic(x[a], y[a], x[b], y[b], x[a], s[a], x[b], s[b], ck, monotone) != 0)
                return k;
        }
        const size_t a = size_t(n - 2), b = size_t(n - 1);
        double *cl = &c[a * 4];
        if (std::fabs(x[b] - x[a]) < kSmall)
            constant(cl, (y[a] + y[b]) / 2);
        else if (sb_fit_quadratic(x[a], y[a], x[b], y[b], x[a], s[a], cl) != 0)
            return n - 1;
    }
    for (int i = 0; i < samples; ++i) {
        const double m = double(i) / double(samples - 1);
        int piece;
        if (n == 2 || m < x[1])
            piece = 0;
        else if (m >= x[size_t(n - 2)])
            piece = n - 2;
        else
            piece = std::clamp(sb_find_interval(n, x.data(), m), 1, n - 3);
        const double v = eval_piece(&c[size_t(piece) * 4], m) * out_scale;
        table[i] = std::isfinite(v) ? std::clamp(v, 0.0, out_scale) : 0.0;
    }
    return 0;
}

int sb_find_interval(int n, const double *table, double x)
{
    if (n <= 0 || !table || x <= table[0])
        return 0;
    if (x >= table[n - 1])
        return n - 1;
    // table[lo] <= x < table[hi]
    int lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (table[mid] <= x)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

double sb_interp_linear(int n, const double *xs, const double *ys, double x)
{
    if (!xs || !ys || n <= 0)
        return x;
    if (x <= xs[0])
        return ys[0];
    if (x >= xs[n - 1])
        return ys[n - 1];
    const int i = sb_find_interval(n, xs, x);
    if (i >= n - 1)
        return ys[n - 1];
    const double dx = xs[i + 1] - xs[i];
    if (std::fabs(dx) < 1e-4)
        return x;
    return ys[i] + (ys[i + 1] - ys[i]) * (x - xs[i]) / dx;
}
