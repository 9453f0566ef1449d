// Regularised grid fit of measured chart data (see tprocmeas_grid.h).
//
// The grid values x minimise  sum_p |A_p x - lab_p|^2 + lambda sum_axes |D2 x|^2  where A_p
// interpolates the grid at patch p and D2 takes second differences along one axis. The normal
// equations are solved per Lab channel by conjugate gradients, coarse to fine: each grid level
// starts from the interpolated solution of the coarser one, so few iterations suffice.
#include "tprocmeas_grid.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "reuse/reuse_error.h"

namespace {
const char *const kSource = "QXCMS/CMS/Private/Source/tprocmeas_grid";

struct Level {
    int n = 0, s = 0;
    long nodes = 0;
    long stride[4] = {0, 0, 0, 0};
    std::vector<double> v; // nodes x 3
};

// Simplex interpolation weights of t: up to n + 1 node numbers and weights.
int simplex(const Level &L, const double *t, long *node, double *w)
{
    int n = L.n, s = L.s;
    double f[4] = {0, 0, 0, 0};
    long base = 0;
    int order[4] = {0, 1, 2, 3};
    for (int j = 0; j < n; ++j) {
        double u = std::clamp(t[j], 0.0, 1.0) * (s - 1);
        int b = std::min(static_cast<int>(u), s - 2);
        f[j] = u - b;
        base += b * L.stride[j];
        order[j] = j;
    }
    // Largest fraction first (ties by channel): an insertion sort of at most four entries.
    for (int i = 1; i < n && i < 4; ++i)
        for (int j = i; j > 0 && f[order[j]] > f[order[j - 1]]; --j)
            std::swap(order[j], order[j - 1]);
    node[0] = base;
    w[0] = 1.0 - f[order[0]];
    for (int k = 1; k <= n; ++k) {
        node[k] = node[k - 1] + L.stride[order[k - 1]];
        w[k] = k < n ? f[order[k - 1]] - f[order[k]] : f[order[n - 1]];
    }
    return n + 1;
}

void make_level(Level &L, int n, int s)
{
    L.n = n;
    L.s = s;
    L.nodes = 1;
    for (int j = 0; j < n; ++j) {
        L.stride[j] = L.nodes;
        L.nodes *= s;
    }
    L.v.assign(static_cast<size_t>(L.nodes) * 3, 0.0);
}

// y = (A^T A + lambda D^T D) x for one channel.
void apply(const Level &L, const std::vector<long> &pn, const std::vector<double> &pw, int k, double lambda,
           const std::vector<double> &x, std::vector<double> &y)
{
    std::fill(y.begin(), y.end(), 0.0);
    size_t patches = pn.size() / static_cast<size_t>(k);
    for (size_t p = 0; p < patches; ++p) {
        double a = 0;
        for (int q = 0; q < k; ++q)
            a += pw[p * k + q] * x[pn[p * k + q]];
        for (int q = 0; q < k; ++q)
            y[pn[p * k + q]] += pw[p * k + q] * a;
    }
    for (int ax = 0; ax < L.n; ++ax) {
        long st = L.stride[ax];
        for (long i = 0; i < L.nodes; ++i) {
            long c = (i / st) % L.s;
            if (c == 0 || c == L.s - 1)
                continue;
            double r = lambda * (x[i - st] - 2 * x[i] + x[i + st]);
            y[i - st] += r;
            y[i] -= 2 * r;
            y[i + st] += r;
        }
    }
}

void solve_level(Level &L, const double *device, const double *lab, long count, double lambda, int iterations)
{
    int k = L.n + 1;
    std::vector<long> pn(static_cast<size_t>(count) * k);
    std::vector<double> pw(static_cast<size_t>(count) * k);
    for (long p = 0; p < count; ++p)
        simplex(L, device + p * L.n, &pn[p * k], &pw[p * k]);
    std::vector<double> x(L.nodes), b(L.nodes), r(L.nodes), d(L.nodes), q(L.nodes);
    for (int ch = 0; ch < 3; ++ch) {
        std::fill(b.begin(), b.end(), 0.0);
        for (long p = 0; p < count; ++p)
            for (int j = 0; j < k; ++j)
                b[pn[p * k + j]] += pw[p * k + j] * lab[3 * p + ch];
        for (long i = 0; i < L.nodes; ++i)
            x[i] = L.v[3 * i + ch];
        apply(L, pn, pw, k, lambda, x, q);
        double rr = 0, bb = 0;
        for (long i = 0; i < L.nodes; ++i) {
            r[i] = b[i] - q[i];
            d[i] = r[i];
            rr += r[i] * r[i];
            bb += b[i] * b[i];
        }
        for (int it = 0; it < iterations && rr > 1e-20 * (bb + 1e-30); ++it) {
            apply(L, pn, pw, k, lambda, d, q);
            double dq = 0;
            for (long i = 0; i < L.nodes; ++i)
                dq += d[i] * q[i];
            if (!(dq > 0))
                break;
            double alpha = rr / dq, rr2 = 0;
            for (long i = 0; i < L.nodes; ++i) {
                x[i] += alpha * d[i];
                r[i] -= alpha * q[i];
                rr2 += r[i] * r[i];
            }
            double beta = rr2 / rr;
            rr = rr2;
            for (long i = 0; i < L.nodes; ++i)
                d[i] = r[i] + beta * d[i];
        }
        for (long i = 0; i < L.nodes; ++i)
            L.v[3 * i + ch] = x[i];
    }
}

void eval_level(const Level &L, const double *t, double *lab)
{
    long node[5];
    double w[5];
    int k = simplex(L, t, node, w);
    lab[0] = lab[1] = lab[2] = 0;
    for (int q = 0; q < k; ++q)
        for (int c = 0; c < 3; ++c)
            lab[c] += w[q] * L.v[3 * node[q] + c];
}

} // namespace

struct meas_grid {
    Level level;
};

meas_grid *meas_grid_fit(int inks, int steps, const double *device, const double *lab, long count, double smoothing)
{
    if (inks < 1 || inks > MEAS_GRID_MAX_INKS || steps < 2 || steps > MEAS_GRID_MAX_STEPS || !device || !lab ||
        count < 1 || count > MEAS_GRID_MAX_PATCHES || !(smoothing >= 0) || !std::isfinite(smoothing)) {
        reuse_error("Invalid measured data for the grid model", kSource, __LINE__);
        return nullptr;
    }
    for (long p = 0; p < count; ++p) {
        for (int j = 0; j < inks; ++j) {
            double v = device[p * inks + j];
            if (!std::isfinite(v) || v < 0 || v > 1) {
                reuse_errorf(kSource, __LINE__, "Invalid device value in patch %ld", p + 1);
                return nullptr;
            }
        }
        for (int c = 0; c < 3; ++c)
            if (!std::isfinite(lab[3 * p + c])) {
                reuse_errorf(kSource, __LINE__, "Invalid colour value in patch %ld", p + 1);
                return nullptr;
            }
    }
    auto g = std::unique_ptr<meas_grid>(new (std::nothrow) meas_grid());
    if (!g) {
        reuse_error("Insufficient resources ", kSource, __LINE__);
        return nullptr;
    }
    // Coarse to fine: 3, 5, 9, ... up to the asked steps.
    std::vector<int> sizes;
    for (int s = steps; s > 3; s = (s + 1) / 2)
        sizes.push_back(s);
    sizes.push_back(std::min(3, steps));
    std::reverse(sizes.begin(), sizes.end());
    double lam = std::max(smoothing, 1e-9);
    Level prev;
    bool have_prev = false;
    for (int s : sizes) {
        Level L;
        make_level(L, inks, s);
        if (have_prev) {
            double t[4];
            for (long i = 0; i < L.nodes; ++i) {
                for (int j = 0; j < inks; ++j)
                    t[j] = double((i / L.stride[j]) % s) / (s - 1);
                eval_level(prev, t, &L.v[3 * i]);
            }
        } else {
            double mean[3] = {0, 0, 0};
            for (long p = 0; p < count; ++p)
                for (int c = 0; c < 3; ++c)
                    mean[c] += lab[3 * p + c] / count;
            for (long i = 0; i < L.nodes; ++i)
                for (int c = 0; c < 3; ++c)
                    L.v[3 * i + c] = mean[c];
        }
        // The smoothing is stated for a unit cube: second differences shrink with the spacing
        // squared, so the weight grows with (s - 1)^4 to keep the same curvature penalty, and with
        // the patch-to-node ratio so that it does not depend on the grid's size.
        double h = 1.0 / (s - 1);
        double scale = double(count) / double(L.nodes) / (h * h * h * h) * 1e-6;
        solve_level(L, device, lab, count, lam * scale, s == steps ? 400 : 200);
        prev = std::move(L);
        have_prev = true;
    }
    g->level = std::move(prev);
    return g.release();
}

meas_grid *meas_grid_free(meas_grid *g)
{
    delete g;
    return nullptr;
}

int meas_grid_eval(const meas_grid *g, const double *device, double *lab)
{
    if (!g || !device || !lab)
        return -1;
    eval_level(g->level, device, lab);
    return 0;
}

int meas_grid_inks(const meas_grid *g) { return g ? g->level.n : 0; }
int meas_grid_steps(const meas_grid *g) { return g ? g->level.s : 0; }
