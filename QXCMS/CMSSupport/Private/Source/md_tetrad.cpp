// Double tetrahedral interpolation tables over a caller-given input range; the ICC lookup
// tables and the gamut mapping evaluate through them.
#include "md_tetra.h"

#include <reuse/reuse_error.h>

#include <cmath>
#include <new>
#include <vector>

namespace {
const char kFile[] = "QXCMS/CMSSupport/Private/Source/md_tetrad";
}

struct md_tetrad_t {
    int32_t n = 0, m = 0, a = 0, nodes = 0, length = 0;
    double step = 0.0, minimum = 0.0, maximum = 0.0;
    int32_t far = 0;
    int32_t corner[4] = {};
    std::vector<int32_t> strides;
    std::vector<int32_t> offsets; // n x a: grid index i -> i * stride
    std::vector<double> data;
};

md_tetrad_t *md_tetrad_new(int n, int m, int a, double minimum, double maximum)
{
    if (n <= 0 || m <= 0 || a <= 1 || n > 31 || !(maximum > minimum)) {
        reuse_errorf(kFile, __LINE__, "%s", "md_tetra_new: illegal dimension");
        return nullptr;
    }
    md_tetrad_t *t = new (std::nothrow) md_tetrad_t;
    if (!t) {
        reuse_errorf(kFile, __LINE__, "%s", "md_tetra_new: insufficient memory");
        return nullptr;
    }
    const int P = a + 1;
    long double nodes = 1, len = m;
    for (int k = 0; k < n; ++k) {
        nodes *= a;
        len *= P;
    }
    if (nodes > 0x7fffffff || len > 0x7fffffff / 8) {
        reuse_errorf(kFile, __LINE__, "%s", "md_tetrad_new: insuff. mem.");
        delete t;
        return nullptr;
    }
    t->n = n;
    t->m = m;
    t->a = a;
    t->nodes = int32_t(nodes);
    t->length = int32_t(len);
    t->minimum = minimum;
    t->maximum = maximum;
    t->step = (maximum - minimum) / double(a - 1);
    try {
        t->strides.resize(size_t(n));
        t->offsets.resize(size_t(n) * size_t(a));
        t->data.assign(size_t(t->length), 0.0);
    } catch (const std::bad_alloc &) {
        reuse_errorf(kFile, __LINE__, "%s", "md_tetrad_new: insuff. mem.");
        delete t;
        return nullptr;
    }
    t->strides[size_t(n - 1)] = m;
    for (int k = n - 2; k >= 0; --k)
        t->strides[size_t(k)] = t->strides[size_t(k + 1)] * P;
    for (int k = 0; k < n; ++k) {
        t->far += t->strides[size_t(k)];
        for (int i = 0; i < a; ++i)
            t->offsets[size_t(k) * size_t(a) + size_t(i)] = i * t->strides[size_t(k)];
    }
    if (n == 2) {
        t->corner[0] = t->strides[0];
        t->corner[1] = t->strides[1];
    } else if (n == 3 || n == 4) {
        for (int k = 0; k < n; ++k)
            t->corner[k] = t->far - t->strides[size_t(k)];
    }
    return t;
}

md_tetrad_t *md_tetrad_free(md_tetrad_t *t)
{
    delete t;
    return nullptr;
}

double *md_tetrad_cell(md_tetrad_t *t, const int32_t *index, double *inputs)
{
    size_t off = 0;
    for (int k = 0; k < t->n; ++k) {
        if (index[k] < 0 || index[k] >= t->a)
            return nullptr;
        off += size_t(index[k]) * size_t(t->strides[size_t(k)]);
        if (inputs)
            inputs[k] = index[k] * t->step + t->minimum;
    }
    return t->data.data() + off;
}

int md_tetrad_next_node(md_tetrad_t *t, int32_t *index)
{
    long pos = 0, mult = 1;
    for (int k = 0; k < t->n; ++k) {
        pos += index[k] * mult;
        mult *= t->a;
    }
    const int left = int(t->nodes - (pos + 1));
    for (int k = 0; k < t->n; ++k) {
        if (++index[k] < t->a)
            break;
        index[k] = 0;
    }
    return left;
}

namespace {
template <int N>
void eval_points(md_tetrad_t *t, const double *const *in, int in_step, double **out, int out_step, long points)
{
    const int n = N ? N : t->n;
    const int m = t->m;
    const int last = t->a - 1;
    const double *d = t->data.data();
    for (long p = 0; p < points; ++p) {
        int base = 0;
        double f[32] = {};
        int order[32] = {};
        for (int k = 0; k < n; ++k) {
            double x = (in[k][size_t(p) * size_t(in_step)] - t->minimum) / t->step;
            // Inputs outside the range (or NaN) are clamped, so no read leaves the grid.
            if (!(x > 0.0))
                x = 0.0;
            else if (x > last)
                x = last;
            int i = int(x);
            if (i >= last)
                i = last - 1;
            f[k] = x - i;
            base += t->offsets[size_t(k) * size_t(t->a) + size_t(i)];
            int j = k - 1;
            while (j >= 0 && f[order[j]] < f[k]) {
                order[j + 1] = order[j];
                --j;
            }
            order[j + 1] = k;
        }
        int vert[33];
        double c[33];
        vert[0] = base;
        c[0] = 1.0 - f[order[0]];
        for (int j = 1; j <= n; ++j) {
            vert[j] = vert[j - 1] + t->strides[size_t(order[j - 1])];
            c[j] = j < n ? f[order[j - 1]] - f[order[j]] : f[order[n - 1]];
        }
        for (int o = 0; o < m; ++o) {
            if (!out[o])
                continue;
            double s = 0.0;
            for (int j = 0; j <= n; ++j)
                s += c[j] * d[vert[j] + o];
            out[o][size_t(p) * size_t(out_step)] = s;
        }
    }
}
} // namespace

int md_tetrad_eval(md_tetrad_t *t, const double *const *in, int in_step, double **out, int out_step, long points)
{
    switch (t->n) {
    case 1: eval_points<1>(t, in, in_step, out, out_step, points); break;
    case 2: eval_points<2>(t, in, in_step, out, out_step, points); break;
    case 3: eval_points<3>(t, in, in_step, out, out_step, points); break;
    case 4: eval_points<4>(t, in, in_step, out, out_step, points); break;
    default: eval_points<0>(t, in, in_step, out, out_step, points); break;
    }
    return 1;
}

int md_tetrad_input_count(const md_tetrad_t *t) { return t->n; }
int md_tetrad_output_count(const md_tetrad_t *t) { return t->m; }
int md_tetrad_grid_points(const md_tetrad_t *t) { return t->a; }
