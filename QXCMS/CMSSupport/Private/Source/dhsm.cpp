// Downhill simplex minimiser.
#include "dhsm.h"

#include <reuse/reuse_error.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

// Minimises a function of n variables without derivatives by moving the n + 1 vertices of a
// simplex downhill until they gather in one place. A run starts from the simplex set beforehand
// or, without one, builds its own around the caller's point. Each pass ranks the vertices by
// value, asks the convergence callback whether to stop, and otherwise replaces the worst vertex or
// shrinks the simplex. The tolerance is a file-wide variable that a run sets and the default
// convergence test reads, so overlapping runs share it.
mat_error_t dhsm_error = {};

namespace {

const char kFile[] = "QXCMS/CMSSupport/Private/Source/dhsm";
double g_tolerance = 1e-7;

// Leaves the failure in dhsm_error for callers that only get nullptr back; a later success does
// not reset it.
void no_resources(int line)
{
    std::snprintf(dhsm_error.info, sizeof dhsm_error.info, "%s", "No resources available");
    dhsm_error.nr = 1;
    dhsm_error.kind = 0;
    dhsm_error.sys = 12;
    reuse_errorf(kFile, 572, "nr: %d, kind: %d, sys: %d, file: %s, line: %d, info: %s", dhsm_error.nr,
                 dhsm_error.kind, dhsm_error.sys, kFile, line, dhsm_error.info);
}

bool alloc(std::vector<double> &v, size_t n, int line)
{
    try {
        v.assign(n, 0.0);
        return true;
    } catch (const std::bad_alloc &) {
        no_resources(line);
        return false;
    }
}

// Vertices lie one after another with n coordinates each: for n = 3, vertex 2 starts at element 6.
inline double *vertex(dhsm *m, int i) { return m->simplex.data() + static_cast<size_t>(i) * m->n; }

} // namespace

void dhsm_error_print(const mat_error_t *err, const char *file, int line)
{
    if (!err)
        return;
    reuse_errorf(file, line, "nr: %d, kind: %d, sys: %d, file: %s, line: %d, info: %s", err->nr, err->kind,
                 err->sys, file ? file : "", line, err->info);
}

double array_min(const double *v, int n)
{
    double r = v[0];
    for (int i = 1; i < n; ++i)
        if (v[i] < r)
            r = v[i];
    return r;
}

double array_max(const double *v, int n)
{
    double r = v[0];
    for (int i = 1; i < n; ++i)
        if (v[i] > r)
            r = v[i];
    return r;
}

dhsm *dhsm_new(dhsm_fn objective, dhsm_converge_fn converged, int n)
{
    // These refusals leave dhsm_error untouched; only a failed allocation fills it.
    if (n <= 0 || !objective)
        return nullptr;
    dhsm *m = new (std::nothrow) dhsm;
    if (!m) {
        no_resources(96);
        return nullptr;
    }
    m->n = n;
    m->objective = objective;
    m->converged = converged ? converged : dhsm_converged;
    const size_t n1 = static_cast<size_t>(n) + 1;
    if (!alloc(m->simplex, n1 * n, 121) || !alloc(m->values, n1, 135) || !alloc(m->trial, n1, 149) ||
        !alloc(m->trial2, n1, 163) || !alloc(m->centroid, n1, 177)) {
        delete m;
        return nullptr;
    }
    return m;
}

dhsm *dhsm_free(dhsm *m)
{
    delete m;
    return nullptr;
}

int dhsm_set_simplex(dhsm *m, const int *has_lower, const int *has_upper, const double *lower, const double *upper,
                     const double *steps, const double *start)
{
    if (!m || !steps || !start)
        return -1;
    const int n = m->n;
    for (int i = 0; i <= n; ++i) {
        double *v = vertex(m, i);
        for (int j = 0; j < n; ++j)
            v[j] = start[j];
        if (i == 0)
            continue;
        const int j = i - 1;
        double moved = start[j] + steps[j];
        // A step past the upper bound is turned round. From start 90 with step 20 and upper bound
        // 100, a lower bound of 0 gives 90 - 0.1 * 90 = 81, while no lower bound gives 90 - 40 =
        // 50.
        if (has_upper && has_upper[j] && upper && moved > upper[j] && has_lower) {
            if (has_lower[j] && lower)
                moved = start[j] - 0.1 * (start[j] - lower[j]);
            else
                moved = start[j] - 2.0 * steps[j];
        }
        v[j] = moved;
    }
    m->simplex_set = 1;
    return 0;
}

// Returns the distance between the worst and best vertices while it exceeds the tolerance. Once
// they are close, it checks the best vertex by probing 0.5 % to either side in each coordinate, at
// a cost of up to 2n objective calls.
double dhsm_converged(dhsm *m, void *a, void *b, void *c, int hi, int lo)
{
    const int n = m->n;
    const double *vh = vertex(m, hi), *vl = vertex(m, lo);
    double d = 0;
    for (int j = 0; j < n; ++j)
        d += (vh[j] - vl[j]) * (vh[j] - vl[j]);
    d = std::sqrt(d);
    if (d > g_tolerance)
        return d;
    double mx = 0;
    for (int j = 0; j < n; ++j)
        mx = std::fmax(mx, std::fabs(vl[j]));
    std::vector<double> probe(vl, vl + n);
    for (int k = 0; k < n; ++k) {
        // A coordinate at zero would give no step, so it borrows from the largest one: for (0, 40)
        // both steps are 0.2.
        const double step = std::fabs(vl[k]) < 1e-20 ? 0.005 * mx : 0.005 * vl[k];
        probe[k] = vl[k] + step;
        const double up = m->objective(a, b, c, probe.data());
        probe[k] = vl[k] - step;
        const double down = m->objective(a, b, c, probe.data());
        probe[k] = vl[k];
        // A better neighbour was found. The sum is not below the tolerance, so the caller's strict
        // comparison fails and the search goes on.
        if (up < m->values[lo] || down < m->values[lo])
            return g_tolerance + d;
    }
    return d;
}

int dhsm_minimise(dhsm *m, void *a, void *b, void *c, double tolerance, double *point, int max_iter, double *value)
{
    if (!m || !point || !value)
        return -1;
    const int n = m->n;
    // The input point is used only when no simplex was set. The step is 10 % of the spread of its
    // coordinates: (10, 30, 50) gives 4, and equal coordinates give 0.1.
    if (!m->simplex_set) {
        double range = array_max(point, n) - array_min(point, n);
        const double step = range != 0 ? 0.1 * range : 0.1;
        for (int i = 0; i <= n; ++i) {
            double *v = vertex(m, i);
            std::memcpy(v, point, sizeof(double) * n);
            if (i > 0)
                v[i - 1] += step;
        }
        m->simplex_set = 1;
    }
    for (int i = n; i >= 0; --i)
        m->values[i] = m->objective(a, b, c, vertex(m, i));
    g_tolerance = tolerance != 0 ? tolerance : 1e-7;
    const int limit = max_iter != 0 ? max_iter : 1000;
    int iter = 0;
    double *r = m->trial.data(), *e = m->trial2.data(), *cen = m->centroid.data();
    // Both exits write the best vertex, so point and value are filled even when the iteration
    // limit returns -1. Clearing simplex_set makes the next run start from its point unless a new
    // simplex is set.
    auto finish = [&](int lo, int rc) {
        std::memcpy(point, vertex(m, lo), sizeof(double) * n);
        *value = m->values[lo];
        m->simplex_set = 0;
        return rc;
    };
    for (;;) {
        int lo = 1, hi, nh;
        if (m->values[0] <= m->values[1]) {
            hi = 1;
            nh = 0;
        } else {
            hi = 0;
            nh = 1;
        }
        // Finds the best, worst and second worst vertices. If all values are equal, lo and hi are
        // both 1, so the default test sees distance 0 and decides by its probes.
        for (int i = 0; i <= n; ++i) {
            const double y = m->values[i];
            if (y < m->values[lo])
                lo = i;
            if (y > m->values[hi]) {
                nh = hi;
                hi = i;
            } else if (y > m->values[nh] && i != hi) {
                nh = i;
            }
        }
        if (m->converged(m, a, b, c, hi, lo) < g_tolerance)
            return finish(lo, 0);
        if (iter > limit)
            return finish(lo, -1);
        ++iter;
        for (int j = 0; j < n; ++j) {
            double s = 0;
            for (int i = 0; i <= n; ++i)
                if (i != hi)
                    s += vertex(m, i)[j];
            cen[j] = s / n;
        }
        double *vh = vertex(m, hi);
        // Reflects the worst vertex through the centroid of the others. In one dimension, centroid
        // 5 and worst 8 give r = 2, and the expansion then tries -1.
        for (int j = 0; j < n; ++j)
            r[j] = 2 * cen[j] - vh[j];
        const double yr = m->objective(a, b, c, r);
        if (yr <= m->values[lo]) {
            for (int j = 0; j < n; ++j)
                e[j] = cen[j] + 2 * (r[j] - cen[j]);
            const double ye = m->objective(a, b, c, e);
            if (ye < yr) {
                std::memcpy(vh, e, sizeof(double) * n);
                m->values[hi] = ye;
            } else {
                std::memcpy(vh, r, sizeof(double) * n);
                m->values[hi] = yr;
            }
        } else if (yr < m->values[nh]) {
            std::memcpy(vh, r, sizeof(double) * n);
            m->values[hi] = yr;
        } else {
            // Taking over a reflection that beats the worst vertex makes the contraction start
            // from the better side: with centroid 5 and worst 8 it tries 3.5 after accepting r =
            // 2, otherwise 6.5.
            if (yr < m->values[hi]) {
                std::memcpy(vh, r, sizeof(double) * n);
                m->values[hi] = yr;
            }
            for (int j = 0; j < n; ++j)
                e[j] = cen[j] + 0.5 * (vh[j] - cen[j]);
            const double yq = m->objective(a, b, c, e);
            // The contraction failed too, so every vertex but the best moves halfway towards it
            // and needs a fresh value.
            if (yq >= m->values[hi]) {
                const double *vl = vertex(m, lo);
                for (int i = 0; i <= n; ++i) {
                    if (i == lo)
                        continue;
                    double *v = vertex(m, i);
                    for (int j = 0; j < n; ++j)
                        v[j] = 0.5 * (vl[j] + v[j]);
                    m->values[i] = m->objective(a, b, c, v);
                }
            } else {
                std::memcpy(vh, e, sizeof(double) * n);
                m->values[hi] = yq;
            }
        }
    }
}
