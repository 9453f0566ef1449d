// Dense matrices and vector helpers of the colour mathematics.
#include "mat.h"

#include <reuse/reuse_error.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Keeps row-major matrices of doubles that cache their LU factors and their inverse, next to a few
// plain vector helpers. Solving, inverting and taking a determinant share one decomposition, made
// on first need and reused until the data changes. A matrix and its inverse point at each other,
// so neither can be freed without unhooking the other. Failed allocations go to the global error
// record and the log, while singular input is reported through status arguments.
mat_error_t mat_error = {};

namespace {
const char kFile[] = "QXCMS/CMSSupport/Private/Source/mat";
constexpr double kTiny = 1e-20;

// Overwrites the one global record, so it holds only the latest failure. The line comes from the
// caller so that the log names the failing place and not this helper.
void no_resources(int line)
{
    std::snprintf(mat_error.info, sizeof mat_error.info, "%s", "No resources available");
    mat_error.nr = 1;
    mat_error.kind = 0;
    mat_error.sys = 12;
    reuse_errorf(kFile, line, "nr: %d, kind: %d, sys: %d, file: %s, line: %d, info: %s", mat_error.nr,
              mat_error.kind, mat_error.sys, kFile, line, mat_error.info);
}

// Asks for at least one element because calloc may answer a zero size with null, which callers
// take for failure. The memory is zeroed and has to go back through std::free.
template <class T> T *alloc(size_t n) { return static_cast<T *>(std::calloc(n ? n : 1, sizeof(T))); }

// Has to follow direct writes to the data; otherwise mat_solve and mat_det would go on using the
// factors of the old values. The buffers stay allocated for the next decomposition.
void data_written(mat_t *m)
{
    m->decomposed = 0;
    m->inverse_valid = 0;
}
} // namespace

// Copies rows * cols values, or leaves a zero matrix if values is null. Each dimension must be 1
// to 16384; other sizes raise the same resource error as a failed allocation.
mat_t *mat_new(const double *values, int rows, int cols)
{
    if (rows <= 0 || cols <= 0 || rows > 1 << 14 || cols > 1 << 14) {
        no_resources(__LINE__);
        return nullptr;
    }
    mat_t *m = new (std::nothrow) mat_t;
    if (!m) {
        no_resources(__LINE__);
        return nullptr;
    }
    m->rows = rows;
    m->cols = cols;
    m->data = alloc<double>(size_t(rows) * size_t(cols));
    if (!m->data) {
        no_resources(__LINE__);
        delete m;
        return nullptr;
    }
    if (values)
        std::memcpy(m->data, values, sizeof(double) * size_t(rows) * size_t(cols));
    return m;
}

mat_t *mat_new_square(const double *values, int n) { return mat_new(values, n, n); }

// Frees this matrix but not its linked inverse, so both need their own call. The null result lets
// a caller clear its pointer in the same statement.
mat_t *mat_free(mat_t *m)
{
    if (!m)
        return nullptr;
    if (m->inverse) {
        // The partner stays alive; it only loses its link.
        mat_t *other = m->inverse;
        // A link left behind would make the partner's next mat_inverse hand out or write freed
        // memory.
        other->inverse = nullptr;
        other->inverse_valid = 0;
    }
    std::free(m->data);
    std::free(m->lu);
    std::free(m->scale);
    std::free(m->pivot);
    std::free(m->work);
    delete m;
    return nullptr;
}

void mat_set(mat_t *m, int row, int col, double value)
{
    if (row < 0 || col < 0 || row >= m->rows || col >= m->cols)
        return;
    m->data[size_t(row) * m->cols + col] = value;
    data_written(m);
}

// Returns 0.0 for a position outside the matrix, which only status can tell from a stored zero.
double mat_get(const mat_t *m, int row, int col, int *status)
{
    if (row < 0 || col < 0 || row >= m->rows || col >= m->cols) {
        if (status)
            *status = -1;
        return 0.0;
    }
    if (status)
        *status = 0;
    return m->data[size_t(row) * m->cols + col];
}

int mat_set_row(mat_t *m, int row, const double *values)
{
    if (row < 0 || row >= m->rows)
        return -1;
    std::memcpy(m->data + size_t(row) * m->cols, values, sizeof(double) * m->cols);
    data_written(m);
    return 0;
}

int mat_set_column(mat_t *m, int col, const double *values)
{
    if (col < 0 || col >= m->cols)
        return -1;
    for (int r = 0; r < m->rows; ++r)
        m->data[size_t(r) * m->cols + col] = values[r];
    data_written(m);
    return 0;
}

int mat_copy_from(mat_t *m, const double *values)
{
    std::memcpy(m->data, values, sizeof(double) * size_t(m->rows) * m->cols);
    m->sign = 1.0;
    data_written(m);
    return 0;
}

// x and y must not overlap, since y is filled while x is still needed for later rows.
int mat_mul_vec(const mat_t *m, const double *x, double *y)
{
    for (int r = 0; r < m->rows; ++r) {
        const double *row = m->data + size_t(r) * m->cols;
        double s = 0.0;
        for (int k = 0; k < m->cols; ++k)
            s += row[k] * x[k];
        y[r] = s;
    }
    return 0;
}

// Factors a copy in lu and leaves data untouched. Afterwards U lies on and above the diagonal and
// L below it, with L's unit diagonal not stored. The return value is -1 only when memory runs out;
// a fresh decomposition puts -1 in status for a row of zeros and -2 for a pivot below 1e-20.
int mat_decompose(mat_t *m, int *status)
{
    int st = 0;
    if (m->decomposed) {
        if (status)
            *status = m->lu_status == -1 ? -1 : 0;
        return 0;
    }
    const int n = m->rows;
    if (!m->lu) {
        m->lu = alloc<double>(size_t(n) * n);
        if (!m->lu) {
            no_resources(__LINE__);
            return -1;
        }
    }
    if (!m->scale) {
        m->scale = alloc<double>(n);
        if (!m->scale) {
            no_resources(__LINE__);
            return -1;
        }
    }
    if (!m->pivot) {
        m->pivot = alloc<int32_t>(n);
        if (!m->pivot) {
            no_resources(__LINE__);
            return -1;
        }
    }
    double *a = m->lu;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            a[size_t(i) * n + j] = m->data[size_t(i) * m->cols + j];
    m->sign = 1.0;
    auto A = [&](int i, int j) -> double & { return a[size_t(i) * n + j]; };

    for (int i = 0; i < n; ++i) {
        // The reciprocal of a row's largest magnitude makes pivot candidates comparable between
        // rows of very different size.
        double big = -1.0;
        for (int j = 0; j < n; ++j)
            if (std::fabs(A(i, j)) > big)
                big = std::fabs(A(i, j));
        if (big == 0.0)
            st = -1;
        else
            m->scale[i] = 1.0 / big;
    }
    if (st != -1) {
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < j; ++i) {
                double s = A(i, j);
                for (int k = 0; k < i; ++k)
                    s -= A(i, k) * A(k, j);
                A(i, j) = s;
            }
            double big = -1.0;
            int imax = j;
            for (int i = j; i < n; ++i) {
                double s = A(i, j);
                for (int k = 0; k < j; ++k)
                    s -= A(i, k) * A(k, j);
                A(i, j) = s;
                double d = m->scale[i] * std::fabs(s);
                if (d > big) {
                    big = d;
                    imax = i;
                }
            }
            // For the rows (0 2) and (3 4) the scales are 1/2 and 1/4, so column 0 compares 0 with
            // 0.75 and row 1 moves up. The sign turns to -1, the diagonal becomes 3 and 2, and
            // mat_det gives -6.
            if (imax != j) {
                for (int k = 0; k < n; ++k)
                    std::swap(A(imax, k), A(j, k));
                m->sign = -m->sign;
                // The old row j now sits at imax and needs its scale there; the pivot row's scale
                // is not used again.
                m->scale[imax] = m->scale[j];
            }
            // Holds the exchange made at this step, not a finished permutation, so mat_solve has
            // to replay the entries in the same order.
            m->pivot[j] = imax;
            if (std::fabs(A(j, j)) < kTiny) {
                st = -2;
                A(j, j) = kTiny;
            }
            for (int i = j + 1; i < n; ++i)
                A(i, j) /= A(j, j);
        }
        for (int i = 0; i < n; ++i)
            if (std::fabs(A(i, i)) < kTiny) {
                st = -2;
                A(i, i) = kTiny;
            }
    }
    m->lu_status = st;
    m->decomposed = 1;
    if (status)
        *status = st;
    return 0;
}

// Works in place: b is the right side on entry and the solution on return. A result of 0 alone
// does not mean solved: with a row of zeros status becomes -1 and b stays as it was.
int mat_solve(mat_t *m, double *b, int *status)
{
    int st = 0;
    if (!m->decomposed) {
        if (mat_decompose(m, &st) != 0)
            return -1;
        if (st != 0) {
            if (status)
                *status = st;
            return 0;
        }
    } else if (m->lu_status == -1) {
        if (status)
            *status = -1;
        return 0;
    }
    if (status)
        *status = 0;
    const int n = m->rows;
    const double *a = m->lu;
    // Marks the first row with a nonzero value. Terms before it would only multiply zeros, which
    // saves work for the unit vectors of mat_inverse.
    int ii = -1;
    for (int i = 0; i < n; ++i) {
        // With the factors of (0 2), (3 4) and b = (2, 7), the exchange gives (7, 2); back
        // substitution then yields b[1] = 2 / 2 = 1 and b[0] = (7 - 4) / 3 = 1.
        int ip = m->pivot[i];
        double s = b[ip];
        b[ip] = b[i];
        if (ii >= 0) {
            for (int j = ii; j < i; ++j)
                s -= a[size_t(i) * n + j] * b[j];
        } else if (s != 0.0 || std::isnan(s)) {
            ii = i;
        }
        b[i] = s;
    }
    for (int i = n - 1; i >= 0; --i) {
        double s = b[i];
        for (int j = i + 1; j < n; ++j)
            s -= a[size_t(i) * n + j] * b[j];
        b[i] = s / a[size_t(i) * n + i];
    }
    return 0;
}

// Solves for one unit vector at a time, each solution being a column of the inverse. The linked
// matrix is refilled after m changes, so a pointer from an earlier call then shows the new values.
mat_t *mat_inverse(mat_t *m, int *status)
{
    if (m->inverse_valid && m->inverse) {
        if (status)
            *status = 0;
        return m->inverse;
    }
    int st = 0;
    if (!m->decomposed) {
        if (mat_decompose(m, &st) != 0)
            return nullptr;
    } else {
        st = m->lu_status == -1 ? -1 : 0;
    }
    if (status)
        *status = st;
    if (st != 0)
        return nullptr;
    const int n = m->rows;
    if (!m->work) {
        m->work = alloc<double>(n);
        if (!m->work) {
            no_resources(__LINE__);
            return nullptr;
        }
    }
    if (!m->inverse) {
        m->inverse = mat_new(nullptr, n, n);
        if (!m->inverse)
            return nullptr;
        m->inverse->inverse = m;
        m->inverse->is_inverse = 1;
    }
    for (int i = 0; i < n; ++i) {
        for (int r = 0; r < n; ++r)
            m->work[r] = r == i ? 1.0 : 0.0;
        int s2 = 0;
        mat_solve(m, m->work, &s2);
        for (int r = 0; r < n; ++r)
            m->inverse->data[size_t(r) * n + i] = m->work[r];
    }
    // The partner's data was written directly above, so factors it may hold no longer match.
    m->inverse->decomposed = 0;
    m->inverse->inverse_valid = 0;
    m->inverse_valid = 1;
    return m->inverse;
}

// The product of U's diagonal, with the sign correcting for row exchanges. A singular matrix
// without a zero row can give a tiny value instead of 0, because a vanishing pivot was replaced by
// 1e-20.
int mat_det(mat_t *m, double *det)
{
    int st = 0;
    if (!m->decomposed && mat_decompose(m, &st) != 0)
        return -1;
    const int n = m->rows;
    double d = m->sign;
    for (int i = 0; i < n; ++i)
        d *= m->lu[size_t(i) * n + i];
    // A zero row leaves the copied data in place; its diagonal element makes the product 0.
    *det = d;
    return 0;
}

double vec_distance2(const double *p, const double *q, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += (p[i] - q[i]) * (p[i] - q[i]);
    return s;
}

double vec_distance(const double *p, const double *q, int n) { return std::sqrt(vec_distance2(p, q, n)); }

double vec_dot(const double *p, const double *q, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += p[i] * q[i];
    return s;
}

double vec_norm(const double *p, int n) { return std::sqrt(vec_dot(p, p, n)); }

// A vector no longer than 1e-20 stays unchanged, which avoids dividing by zero; the result is 0
// then too.
int vec_normalize(double *p, int n)
{
    double len = vec_norm(p, n);
    if (len > kTiny)
        for (int i = 0; i < n; ++i)
            p[i] /= len;
    return 0;
}

// Generalised cross product. The block holds n and then n - 1 vectors of n values; out[i] is the
// determinant of the matrix with unit vector i as its first row and those vectors below. For (1 0
// 0) and (0 1 0), out[2] is 1.
int vec_cross_n(const double *block, double *out)
{
    const int n = int(block[0]);
    if (n < 1 || n > 64)
        return -1;
    const double *vecs = block + 1;
    mat_t *m = mat_new(nullptr, n, n);
    if (!m)
        return -1;
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < n; ++k)
            m->data[k] = k == i ? 1.0 : 0.0;
        for (int r = 1; r < n; ++r)
            for (int k = 0; k < n; ++k)
                m->data[size_t(r) * n + k] = vecs[size_t(r - 1) * n + k];
        // The rows were written past mat_set, so without this each round would return the first
        // round's determinant.
        data_written(m);
        double d = 0.0;
        if (mat_det(m, &d) != 0) {
            mat_free(m);
            return -1;
        }
        out[i] = d;
    }
    mat_free(m);
    return 0;
}

// Steps through the choices of k out of n, with the state kept in flags between calls. For n = 4
// and k = 2 the flags run 1100, 1010, 1001, 0110, 0101, 0011, and the next call returns -2.
int comb_next(int k, int n, int first, int *indices, int *flags)
{
    if (first) {
        for (int i = 0; i < n; ++i)
            flags[i] = i < k ? 1 : 0;
    } else {
        int count = 0;
        bool seen_clear = false;
        int at = -1;
        for (int i = n - 1; i >= 0; --i) {
            if (!flags[i]) {
                seen_clear = true;
                continue;
            }
            // Set flags at the very end cannot move right. They are lifted, counted and put back
            // directly behind the flag that does move: from 1001, flag 0 moves to 1 and the lifted
            // one lands at 2.
            if (!seen_clear) {
                if (count >= k)
                    return -1;
                flags[i] = 0;
                ++count;
                continue;
            }
            at = i;
            break;
        }
        if (at < 0)
            return -2;
        flags[at] = 0;
        for (int i = at + 1; i <= at + 1 + count && i < n; ++i)
            flags[i] = 1;
    }
    int j = 0;
    for (int i = 0; i < n; ++i)
        if (flags[i])
            indices[j++] = i;
    return 0;
}
