// 8-bit tetrahedral interpolation tables. Node values, weights and the interpolation
// arithmetic are bytes; products come from a 256 x 256 multiplication table, so evaluating
// a pixel needs no floating point.
#include "md_tetra.h"

#include <reuse/reuse_error.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {
// Interpolates in an n-dimensional grid of byte nodes by splitting each cell into simplexes, so a
// pixel needs n + 1 nodes instead of 2^n. Creation precomputes, for each input byte, its cell
// offset and its weight inside the cell; evaluation adds the offsets, sorts the weights and sums
// table products. Input curves run before the grid lookup and output curves after it. Callers fill
// the nodes through md_tetrab_cell and md_tetrab_next_node or through the raw data, and can refine
// a finished table into a denser one.
const char kFile[] = "QXCMS/CMSSupport/Private/Source/md_tetrab";

// Shared multiplication table of the value range 0..255: entry [r][w] = round(r * w / 255).
struct SharedMul {
    uint8_t t[256][256];
    SharedMul()
    {
        for (int r = 0; r < 256; ++r)
            for (int w = 0; w < 256; ++w)
                t[r][w] = uint8_t(int(double(w) * double(r) / 255.0 + 0.5));
    }
};
// Built on the first call and kept for the rest of the program, so tables of the full value range
// can point into it without owning it.
const SharedMul &shared_mul()
{
    static const SharedMul table;
    return table;
}
} // namespace

// One table with its curves and lookup data. The pointers in rows and mul lead either to the
// shared table or into private_mul, so they are valid only as long as their target. nodes counts
// the addressable grid nodes, whereas data_size also covers the extra nodes stored at the end of
// each axis.
struct md_tetrab_t {
    int32_t n = 0, m = 0, a = 0, nodes = 0;
    int32_t in_low = 0, in_high = 255;
    int32_t low = 0, high = 255;
    int32_t extra = 1;
    std::vector<int32_t> offsets;    // n x 256: cell offset of each input byte
    std::vector<uint8_t> in_curves;  // n x 256
    std::vector<uint8_t> out_curves; // m x 256
    uint8_t weight[256] = {};
    int32_t data_size = 0;
    double step = 0.0;
    std::vector<uint8_t> data;                 // data_size bytes plus a zeroed guard
    std::unique_ptr<uint8_t[]> private_mul;    // only for value ranges other than 0..255
    const uint8_t *rows[256] = {};
    const uint8_t *mul = nullptr;      // the 256 x 256 table the rows point into
    bool in_identity = true;           // all input curves are the identity
    bool out_identity = true;          // all output curves are the identity
    // Sum of all strides, the distance from a cell's lowest corner to the opposite one.
    int32_t far = 0;
    std::vector<int32_t> strides;
    int32_t corner[4] = {};
};

namespace {

// Deletes the half-built table and returns null, so a constructor step can log, clean up and leave
// in one statement.
md_tetrab_t *fail(md_tetrab_t *t, int line, const char *msg)
{
    reuse_errorf(kFile, line, "%s", msg);
    delete t;
    return nullptr;
}

// One pixel of an N-input table (N = 0 means any count, read from the table).
template <int N>
inline void eval_pixel(const md_tetrab_t *t, const uint8_t *v, uint8_t *res)
{
    const int n = N ? N : t->n;
    int base = 0;
    int w[32] = {};
    int order[32] = {};
    for (int k = 0; k < n; ++k) {
        const uint8_t c = t->in_curves[size_t(k) * 256 + v[k]];
        base += t->offsets[size_t(k) * 256 + c];
        w[k] = t->weight[c];
        // Insertion by weight, largest first; equal weights keep the lower input first.
        int j = k - 1;
        while (j >= 0 && w[order[j]] < w[k]) {
            order[j + 1] = order[j];
            --j;
        }
        order[j + 1] = k;
    }
    int vert[33];
    int coef[33];
    vert[0] = base;
    coef[0] = t->high - w[order[0]];
    // Sorted weights keep the differences from going negative, and the coefficients add up to high
    // because the inner terms cancel.
    for (int j = 1; j <= n; ++j) {
        vert[j] = vert[j - 1] + t->strides[order[j - 1]];
        coef[j] = j < n ? w[order[j - 1]] - w[order[j]] : w[order[n - 1]];
    }
    const uint8_t *d = t->data.data();
    for (int o = 0; o < t->m; ++o) {
        unsigned s = 0;
        for (int j = 0; j <= n; ++j)
            s += t->rows[d[vert[j] + o]][coef[j]];
        // In a 0..255 table no product exceeds its coefficient, so the sum stays within 255 and
        // the cast to a byte loses nothing.
        res[o] = t->out_curves[size_t(o) * 256 + uint8_t(s)];
    }
}

template <int N>
void eval_planes(md_tetrab_t *t, const uint8_t *const *in, int in_step, uint8_t **out, int out_step, long pixels,
                 const uint8_t *mask, double threshold)
{
    const int n = N ? N : t->n;
    const int m = t->m;
    uint8_t prev[32] = {};
    uint8_t v[32];
    std::vector<uint8_t> res(static_cast<size_t>(m));
    bool have_prev = false;
    for (long p = 0; p < pixels; ++p) {
        const size_t ip = size_t(p) * size_t(in_step);
        const size_t op = size_t(p) * size_t(out_step);
        // A pixel counts only if its mask byte lies above the threshold; for others the output
        // keeps its old content. The mask has one byte per pixel and ignores in_step.
        if (mask && threshold >= double(mask[p]))
            continue;
        bool same = have_prev;
        for (int k = 0; k < n; ++k) {
            v[k] = in[k][ip];
            same = same && v[k] == prev[k];
        }
        // Neighbouring pixels are often equal, so the last result is reused. Skipped pixels leave
        // prev and res alone, and the two still belong together afterwards.
        if (!same) {
            eval_pixel<N>(t, v, res.data());
            std::memcpy(prev, v, size_t(n));
            have_prev = true;
        }
        for (int o = 0; o < m; ++o)
            if (out[o])
                out[o][op] = res[size_t(o)];
    }
    // The output pointers move past the finished pixels so that a further call can continue there.
    // The input pointers are not moved; that is left to the caller.
    for (int o = 0; o < m; ++o)
        if (out[o])
            out[o] += size_t(pixels) * size_t(out_step);
}

// Four inputs (CMYK), the common case of the process links: straight-line code with the
// tables held in locals, one load per product from the flat multiplication table.
template <bool InCurves, bool OutCurves>
void eval_planes4(md_tetrab_t *t, const uint8_t *const *in, int in_step, uint8_t **out, int out_step, long pixels,
                  const uint8_t *mask, double threshold)
{
    // Must not exceed 32, the size of res; md_tetrab_eval checks this before choosing this path.
    const int m = t->m;
    const uint8_t *ic0 = &t->in_curves[0], *ic1 = &t->in_curves[256], *ic2 = &t->in_curves[512],
                  *ic3 = &t->in_curves[768];
    const int32_t *of0 = &t->offsets[0], *of1 = &t->offsets[256], *of2 = &t->offsets[512], *of3 = &t->offsets[768];
    const uint8_t *W = t->weight;
    const uint8_t *mul = t->mul;
    const uint8_t *d = t->data.data();
    const uint8_t *oc = t->out_curves.data();
    const int32_t st[4] = {t->strides[0], t->strides[1], t->strides[2], t->strides[3]};
    const int H = t->high;
    const uint8_t *i0 = in[0], *i1 = in[1], *i2 = in[2], *i3 = in[3];
    uint8_t res[32] = {};
    // No byte equals -1, so the first pixel that passes the mask is always computed.
    int p0 = -1, p1 = -1, p2 = -1, p3 = -1;
    for (long p = 0; p < pixels; ++p) {
        const size_t ip = size_t(p) * size_t(in_step);
        const size_t op = size_t(p) * size_t(out_step);
        if (mask && threshold >= double(mask[p]))
            continue;
        const int v0 = i0[ip], v1 = i1[ip], v2 = i2[ip], v3 = i3[ip];
        if (v0 != p0 || v1 != p1 || v2 != p2 || v3 != p3) {
            p0 = v0, p1 = v1, p2 = v2, p3 = v3;
            // With the curves switched off the input byte is its own table index, which saves a
            // load per input.
            const int c0 = InCurves ? ic0[v0] : v0, c1 = InCurves ? ic1[v1] : v1, c2 = InCurves ? ic2[v2] : v2,
                      c3 = InCurves ? ic3[v3] : v3;
            const int base = of0[c0] + of1[c1] + of2[c2] + of3[c3];
            int w[4] = {W[c0], W[c1], W[c2], W[c3]};
            int k[4] = {0, 1, 2, 3};
            // Stable sort by weight, largest first (equal weights keep the lower input first).
            for (int i = 1; i < 4; ++i) {
                const int kw = w[i], kk = k[i];
                int j = i - 1;
                while (j >= 0 && w[j] < kw) {
                    w[j + 1] = w[j];
                    k[j + 1] = k[j];
                    --j;
                }
                w[j + 1] = kw;
                k[j + 1] = kk;
            }
            const int a0 = base, a1 = a0 + st[k[0]], a2 = a1 + st[k[1]], a3 = a2 + st[k[2]], a4 = a3 + st[k[3]];
            // For the weights 10, 200, 200, 30 and H = 255 the sort gives the input order 1, 2, 3,
            // 0 and the coefficients 55, 0, 170, 20, 10, which add up to 255.
            const int q0 = (H - w[0]), q1 = (w[0] - w[1]), q2 = (w[1] - w[2]), q3 = (w[2] - w[3]), q4 = w[3];
            for (int o = 0; o < m; ++o) {
                // The node value selects the row and the coefficient the column, so the
                // coefficient has to fit in the low eight bits.
                const unsigned s = mul[(d[a0 + o] << 8) | q0] + mul[(d[a1 + o] << 8) | q1] +
                                   mul[(d[a2 + o] << 8) | q2] + mul[(d[a3 + o] << 8) | q3] +
                                   mul[(d[a4 + o] << 8) | q4];
                res[o] = OutCurves ? oc[size_t(o) * 256 + uint8_t(s)] : uint8_t(s);
            }
        }
        for (int o = 0; o < m; ++o)
            if (out[o])
                out[o][op] = res[o];
    }
    for (int o = 0; o < m; ++o)
        if (out[o])
            out[o] += size_t(pixels) * size_t(out_step);
}

} // namespace

// Creates a table with zeroed nodes and identity curves, or logs and returns null. The limit of 31
// inputs fits the fixed arrays of the evaluation, and at least two grid points are needed because
// the step divides by a - 1.
md_tetrab_t *md_tetra_new(int n, int m, int a, int value_low, int value_high, int extra_nodes)
{
    if (n <= 0 || m <= 0 || a <= 1 || n > 31 || a > 256 || extra_nodes < 0 || extra_nodes > 1 ||
        value_low < 0 || value_high > 255 || value_low >= value_high) {
        reuse_errorf(kFile, __LINE__, "%s", "md_tetra_new: illegal dimension");
        return nullptr;
    }
    md_tetrab_t *t = new (std::nothrow) md_tetrab_t;
    if (!t) {
        reuse_errorf(kFile, __LINE__, "%s", "md_tetra_new: insufficient memory");
        return nullptr;
    }
    t->n = n;
    t->m = m;
    t->a = a;
    t->low = value_low;
    t->high = value_high;
    t->extra = extra_nodes;
    // Stored nodes per axis. The strides use this count, but indices passed to md_tetrab_cell
    // still end at a - 1.
    const int P = a + extra_nodes;
    // Node count and data size must stay within int32.
    long double nodes = 1, size = m;
    for (int k = 0; k < n; ++k) {
        nodes *= a;
        size *= P;
    }
    // Has to come before the casts and the stride products below, which would otherwise overflow.
    // Summing up in long double lets the sizes grow past the limit without wrapping.
    if (nodes > 0x7fffffff || size > 0x7fffffff)
        return fail(t, __LINE__, "md_tetrab_new: malloc failure");
    t->nodes = int32_t(nodes);
    t->data_size = int32_t(size);
    t->step = 255.0 / double(a - 1);
    try {
        t->in_curves.resize(size_t(n) * 256);
        t->out_curves.resize(size_t(m) * 256);
        t->strides.resize(size_t(n));
    } catch (const std::bad_alloc &) {
        return fail(t, __LINE__, "md_tetra_new: insufficient memory");
    }
    // The last input varies fastest in memory. For n = 4, m = 3, a = 9 and one extra node the
    // strides are 3000, 300, 30 and 3, far is 3333 and data_size is 30000.
    t->strides[size_t(n - 1)] = m;
    for (int k = n - 2; k >= 0; --k)
        t->strides[size_t(k)] = t->strides[size_t(k + 1)] * P;
    t->far = 0;
    for (int k = 0; k < n; ++k)
        t->far += t->strides[size_t(k)];
    if (n == 2) {
        t->corner[0] = t->strides[0];
        t->corner[1] = t->strides[1];
    } else if (n == 3 || n == 4) {
        for (int k = 0; k < n; ++k)
            t->corner[k] = t->far - t->strides[size_t(k)];
    }
    try {
        // The guard after the nodes keeps the weight-0 read of a cell's upper neighbour inside
        // the buffer even for tables stored without extra nodes.
        t->data.assign(size_t(t->data_size) + size_t(t->far) + size_t(m), 0);
        t->offsets.resize(size_t(n) * 256);
    } catch (const std::bad_alloc &) {
        return fail(t, __LINE__, "md_tetrab_new: malloc failure");
    }
    const double H = value_high, L = value_low;
    for (int v = 0; v < 256; ++v) {
        // Splits the byte into a cell number and a position inside the cell. With a = 6 the step
        // is 51, so byte 102 gives exactly 2: cell 2 at its lower edge.
        const double x = double(v) / t->step;
        int f = int(x);
        if (f < a - 1) {
            t->weight[v] = uint8_t(int((x - f) * (H - L) + L));
        } else {
            // The top of the range is the last grid node itself, with no cell above it. Its weight
            // is the lowest one, so in a table starting at 0 the neighbours read beyond it count
            // for nothing.
            f = a - 1;
            t->weight[v] = uint8_t(value_low);
        }
        // Already multiplied by the stride, so the evaluation finds a cell by additions alone.
        for (int k = 0; k < n; ++k)
            t->offsets[size_t(k) * 256 + size_t(v)] = f * t->strides[size_t(k)];
    }
    for (int k = 0; k < n; ++k)
        for (int v = 0; v < 256; ++v)
            t->in_curves[size_t(k) * 256 + size_t(v)] = uint8_t(int(255.0 * v / 255.0 + 0.5));
    for (int o = 0; o < m; ++o)
        for (int v = 0; v < 256; ++v)
            t->out_curves[size_t(o) * 256 + size_t(v)] = uint8_t(v);
    if (value_low == 0 && value_high == 255) {
        const SharedMul &mul = shared_mul();
        for (int r = 0; r < 256; ++r)
            t->rows[r] = mul.t[r];
        t->mul = &mul.t[0][0];
    } else {
        // Other value ranges need their own products. For a range of 0 to 100, value 50 with
        // weight 40 gives 40 * 50 / 100 = 20.
        t->private_mul.reset(new (std::nothrow) uint8_t[65536]);
        if (!t->private_mul)
            return fail(t, __LINE__, "md_tetrab_new: insuff. mem.");
        std::memset(t->private_mul.get(), 255, 65536);
        for (int r = 0; r < 256; ++r) {
            for (int w = value_low; w <= value_high; ++w)
                t->private_mul[size_t(r) * 256 + size_t(w)] =
                    uint8_t(int(double(w - L) * (r - L) / (H - L) + L + 0.5));
            t->rows[r] = t->private_mul.get() + size_t(r) * 256;
        }
        t->mul = t->private_mul.get();
    }
    return t;
}

md_tetrab_t *md_tetra_new_default(int n, int m, int a) { return md_tetra_new(n, m, a, 0, 255, 1); }

md_tetrab_t *md_tetrab_free(md_tetrab_t *t)
{
    delete t;
    return nullptr;
}

// Returns the m output bytes of a node, for reading or writing, or null if an index lies outside
// 0..a - 1. If inputs is given it receives the input bytes the node stands for, rounded: with a =
// 3, index 1 gives 127.5, stored as 128.
uint8_t *md_tetrab_cell(md_tetrab_t *t, const int32_t *index, uint8_t *inputs)
{
    size_t off = 0;
    for (int k = 0; k < t->n; ++k) {
        if (index[k] < 0 || index[k] >= t->a)
            return nullptr;
        off += size_t(index[k]) * size_t(t->strides[size_t(k)]);
        if (inputs)
            inputs[k] = uint8_t(int(index[k] * t->step + 0.5));
    }
    return t->data.data() + off;
}

// Advances index with input 0 running fastest, which is not the memory order. The result is the
// number of nodes after the one just left, so 0 ends a loop and index is back at all zeros. With n
// = 2 and a = 3, index (2, 0) returns 6 and becomes (0, 1).
int md_tetrab_next_node(md_tetrab_t *t, int32_t *index)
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

int md_tetrab_eval(md_tetrab_t *t, const uint8_t *const *in, int in_step, uint8_t **out, int out_step,
                   long pixels, const uint8_t *mask, double mask_threshold)
{
    // Fixed input counts let the compiler unroll the loops; N = 0 reads the count at run time.
    switch (t->n) {
    case 1: eval_planes<1>(t, in, in_step, out, out_step, pixels, mask, mask_threshold); break;
    case 2: eval_planes<2>(t, in, in_step, out, out_step, pixels, mask, mask_threshold); break;
    case 3: eval_planes<3>(t, in, in_step, out, out_step, pixels, mask, mask_threshold); break;
    case 4:
        if (t->m <= 32) {
            // The short path needs both curve sets to be the identity. If just one differs, both
            // are applied, which gives the same result at the cost of extra loads.
            if (t->in_identity && t->out_identity)
                eval_planes4<false, false>(t, in, in_step, out, out_step, pixels, mask, mask_threshold);
            else
                eval_planes4<true, true>(t, in, in_step, out, out_step, pixels, mask, mask_threshold);
        } else {
            eval_planes<4>(t, in, in_step, out, out_step, pixels, mask, mask_threshold);
        }
        break;
    default: eval_planes<0>(t, in, in_step, out, out_step, pixels, mask, mask_threshold); break;
    }
    return 1;
}

// Copies the curves, so the caller's arrays may go away afterwards. A null list or a null entry
// stands for the identity, and both flags are worked out again because md_tetrab_eval chooses its
// path by them.
int md_tetrab_set_curves(md_tetrab_t *t, const uint8_t *const *in_curves, const uint8_t *const *out_curves)
{
    t->in_identity = t->out_identity = true;
    for (int k = 0; k < t->n; ++k) {
        const uint8_t *p = in_curves ? in_curves[k] : nullptr;
        for (int v = 0; v < 256; ++v)
            t->in_curves[size_t(k) * 256 + size_t(v)] =
                uint8_t(int((p ? p[v] : v) * (255.0 - 0.0) / 255.0 + 0.0 + 0.5));
    }
    // The curves lie back to back in blocks of 256, so the low eight bits of i are the input byte
    // of the entry.
    for (size_t i = 0; i < t->in_curves.size(); ++i)
        t->in_identity = t->in_identity && t->in_curves[i] == uint8_t(i & 255);
    for (int o = 0; o < t->m; ++o) {
        const uint8_t *p = out_curves ? out_curves[o] : nullptr;
        for (int v = 0; v < 256; ++v)
            t->out_curves[size_t(o) * 256 + size_t(v)] = p ? p[v] : uint8_t(v);
    }
    for (size_t i = 0; i < t->out_curves.size(); ++i)
        t->out_identity = t->out_identity && t->out_curves[i] == uint8_t(i & 255);
    return 1;
}

// The reported size includes the extra nodes but not the guard behind them.
uint8_t *md_tetrab_data(md_tetrab_t *t, int32_t *size)
{
    if (size)
        *size = t->data_size;
    return t->data.data();
}

int md_tetrab_node_count(const md_tetrab_t *t) { return t->nodes; }
int md_tetrab_input_count(const md_tetrab_t *t) { return t->n; }
int md_tetrab_output_count(const md_tetrab_t *t) { return t->m; }
int md_tetrab_grid_points(const md_tetrab_t *t) { return t->a; }

// Returns a new table for the caller to free; the old one stays as it is. If new_points - 1 is a
// multiple of a - 1, old nodes fall on new ones and cells can be subdivided; otherwise each node
// is evaluated.
md_tetrab_t *md_tetrab_expand(md_tetrab_t *t, int new_points)
{
    md_tetrab_t *nt = md_tetra_new(t->n, t->m, new_points, 0, 255, 1);
    if (!nt) {
        reuse_errorf(kFile, __LINE__, "%s", "md_tetrab_expand: error in md_tetrab_new");
        return nullptr;
    }
    const int n = t->n, m = t->m;
    std::vector<int32_t> idx(size_t(n), 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    const int a = t->a;
    if ((new_points - 1) % (a - 1) != 0 || n > 12) {
        // The new grid does not refine the old one: evaluate the old table (with its curves)
        // at every new node.
        std::vector<const uint8_t *> in(static_cast<size_t>(n));
        std::vector<uint8_t *> out(static_cast<size_t>(m));
        for (;;) {
            uint8_t *cell = md_tetrab_cell(nt, idx.data(), bytes.data());
            for (int k = 0; k < n; ++k)
                in[size_t(k)] = &bytes[size_t(k)];
            // Set again for each node because md_tetrab_eval moves these pointers forward.
            for (int o = 0; o < m; ++o)
                out[size_t(o)] = cell + o;
            md_tetrab_eval(t, in.data(), 1, out.data(), 1, 1, nullptr, 0.0);
            if (md_tetrab_next_node(nt, idx.data()) == 0)
                break;
        }
        return nt;
    }
    // Every old cell is split into c sub-steps per axis; new nodes are multilinear blends of
    // the old cell corners, one axis per tree level (the last input at the deepest level).
    const int c = (new_points - 1) / (a - 1);
    std::vector<int> cell(static_cast<size_t>(n)), w(static_cast<size_t>(n));
    const uint8_t *d = t->data.data();
    for (;;) {
        uint8_t *dst = md_tetrab_cell(nt, idx.data(), bytes.data());
        size_t base = 0;
        for (int k = 0; k < n; ++k) {
            int ci = idx[size_t(k)] / c, s = idx[size_t(k)] % c;
            // The last node has no cell of its own, so it is taken as the upper end of the cell
            // before. In the step from 3 to 5 points, index 4 becomes cell 1 with s = 2.
            if (ci >= a - 1) {
                ci = a - 2;
                s = c;
            }
            int wk;
            if (s == 0) {
                wk = 0;
            } else if (s == c || bytes[size_t(k)] == 255) {
                wk = 255;
            } else {
                // The weight comes from the rounded input byte, as in an evaluation. Rounding may
                // push that byte over a cell border, in which case the weight is pinned to the
                // nearer end of the intended cell.
                const int vcell = int(double(bytes[size_t(k)]) / t->step);
                wk = vcell == ci ? t->weight[bytes[size_t(k)]] : (vcell < ci ? 0 : 255);
            }
            cell[size_t(k)] = ci;
            w[size_t(k)] = wk;
            base += size_t(ci) * size_t(t->strides[size_t(k)]);
        }
        for (int o = 0; o < m; ++o) {
            // Values of the 2^n corners, folded from the last input up to input 0.
            uint8_t vals[1 << 12];
            // The buffer of 4096 corner values is the reason why tables with more than 12 inputs
            // take the other path.
            const int corners = 1 << n;
            for (int cidx = 0; cidx < corners; ++cidx) {
                size_t off = base;
                for (int k = 0; k < n; ++k)
                    if (cidx & (1 << (n - 1 - k)))
                        off += size_t(t->strides[size_t(k)]);
                vals[cidx] = d[off + size_t(o)];
            }
            // The last input is bit 0 of cidx, so the entries 2i and 2i + 1 differ only along the
            // axis being folded. Writing in place is possible because entry i is never ahead of
            // the pair being read. With three inputs the count falls from 8 to 4, 2 and 1.
            for (int k = n - 1, cnt = corners; k >= 0; --k, cnt >>= 1)
                for (int i = 0; i < cnt / 2; ++i)
                    vals[i] = uint8_t(t->rows[vals[2 * i]][255 - w[size_t(k)]] +
                                      t->rows[vals[2 * i + 1]][w[size_t(k)]]);
            dst[o] = vals[0];
        }
        if (md_tetrab_next_node(nt, idx.data()) == 0)
            break;
    }
    return nt;
}
