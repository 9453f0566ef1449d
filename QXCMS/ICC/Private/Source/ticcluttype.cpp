// ICC lookup-table tag types. lut8 and lut16 tags keep their bytes and build matrix, curves
// and table on first need; lutAtoB and lutBtoA tags are parsed when they are made. Every
// count and offset is checked against the tag's size before anything is allocated.
#include "ticcluttype.h"
#include "icc_cursor.h"

#include "icc_limits.h"

#include "mat.h"
#include "md_tetra.h"

#include <reuse/reuse_error.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {
using namespace icc_limits;
const char kLutFile[] = "QXCMS/ICC/Private/Source/ticcluttype";
const char kLut8File[] = "QXCMS/ICC/Private/Source/ticclut8type";
const char kA2BFile[] = "QXCMS/ICC/Private/Source/ticclutA2Btype";

// base^exp, or a value above limit when it would exceed it.
uint64_t bounded_pow(uint64_t base, uint32_t exp, uint64_t limit)
{
    // r stays at or below limit before each multiplication. In this file base is at most 255 and
    // limit fits 32 bits, so the 64-bit product cannot wrap. With base 33 and limit 2^26, exponent
    // 5 gives 39135393 and exponent 6 gives 67108865, which is limit + 1.
    uint64_t r = 1;
    for (uint32_t i = 0; i < exp; ++i) {
        r *= base;
        if (r > limit)
            return limit + 1;
    }
    return r;
}

// NaN (from damaged data) becomes 0, so no conversion to an index is undefined.
double clamp01(double x) { return x > 0 ? (x > 1 ? 1 : x) : 0; }

// Appends one value in 0..1 as a byte or as a big-endian 16-bit number. It is the counterpart of
// the division by 255 or 65535 in ReadCurves and ReadCLUT.
void put_u(std::vector<uint8_t> &b, double v, bool sixteen)
{
    const double scale = sixteen ? 65535.0 : 255.0;
    // The value is cut down, not rounded: 0.5 as a byte gives 127.5 and is stored as 127. The 1e-7
    // makes up for the division when reading: 200 / 255.0 * 255 may land just under 200 and would
    // otherwise be written back as 199.
    const double x = std::clamp(std::floor(v * scale + 1e-7), 0.0, scale);
    if (sixteen) {
        b.push_back(uint8_t(uint32_t(x) >> 8));
        b.push_back(uint8_t(uint32_t(x)));
    } else {
        b.push_back(uint8_t(x));
    }
}
} // namespace

// Interpolates linearly in a table whose entries are spread evenly over 0..1. Inputs outside that
// range extend the first or last segment in a straight line, so the result is not limited to the
// table's values. With {0, 0.5, 1}, x = 0.25 gives 0.25 and x = 1.5 gives 0.5 + 0.5 * (3 - 1) =
// 1.5.
double icc_table_eval(const std::vector<double> &t, double x)
{
    const size_t n = t.size();
    // An empty table stands for the identity.
    if (n == 0)
        return x;
    if (n == 1)
        return t[0];
    // Position in units of entries. x = 1 lands on n - 1, where no segment starts, so the segment
    // before it is used with fraction 1.
    const double pos = x * double(n - 1);
    // Out-of-range and NaN inputs use the end segments (the index conversion stays defined).
    long i = pos >= 0 ? (pos < double(n - 1) ? long(pos) : long(n) - 2) : 0;
    i = std::clamp(i, 0L, long(n) - 2);
    return t[size_t(i)] + (t[size_t(i) + 1] - t[size_t(i)]) * (pos - double(i));
}

// ---- CLUT ------------------------------------------------------------------------------------

namespace {
// NaN fails the first comparison and becomes 0. This is the output step of a CLUT until
// SetOutputFunction replaces it.
float clut_clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }
} // namespace

// Copies the values, so the caller keeps ownership of its array. When values is given it must hold
// the product of the grid counts times outputs, with the last input running fastest and the
// outputs of a node side by side.
CLUT::CLUT(int inputs, const uint8_t *grid16, int outputs, int precision, const float *values)
    : output_(clut_clamp01), n_(std::clamp(inputs, 0, 16)), m_(std::max(outputs, 0)), precision_(precision)
{
    if (grid16)
        std::memcpy(grid_, grid16, size_t(n_));
    // Strides grow from the last input to the first and are counted in floats. Grids of 3, 4 and 5
    // points with 3 outputs give strides 60, 15 and 3, and s ends at 180 values for 60 nodes.
    size_t s = size_t(m_);
    for (int k = n_ - 1; k >= 0; --k) {
        strides_[k] = s;
        s *= grid_[k];
        max_index_[k] = grid_[k] > 0 ? grid_[k] - 1 : 0;
    }
    // A grid count of 0 makes this 0, which Evaluate tests before it reads the table.
    nodes_ = m_ > 0 ? s / size_t(m_) : 0;
    if (values)
        values_.assign(values, values + s);
    else
        values_.assign(s, 0.0f);
    // Offsets from a cell's origin to its 2^n corners, where bit i of the corner number means one
    // step along input i. With strides 60, 15 and 3, corner 5 (bits 0 and 2) lies at 63. The list
    // doubles with each input, so above the limit Evaluate turns to EvaluateSimplex, which does
    // not need it.
    if (n_ <= kMaxCornerInputs) {
        corners_.assign(size_t(1) << n_, 0);
        for (size_t c = 0; c < corners_.size(); ++c)
            for (int i = 0; i < n_; ++i)
                if (c & (size_t(1) << i))
                    corners_[c] += strides_[i];
    }
}

// A null function restores the clamp, so output_ can be called without a test.
void CLUT::SetOutputFunction(OutputFn fn) { output_ = fn ? fn : clut_clamp01; }

// Finds the grid cell that holds the input, interpolates between its nodes and passes each result
// through output_. The inputs are copied before out is written, so in and out may be the same
// array.
int CLUT::Evaluate(double *out, const double *in) const
{
    float x[16];
    float res[256];
    for (int i = 0; i < n_; ++i) {
        // NaN becomes 0, so no conversion to an index is undefined.
        const double v = in[i] > 0 ? (in[i] < 1 ? in[i] : 1) : 0;
        x[i] = float(v);
    }
    // res has room for 256 outputs. In this case, or with an empty table, out keeps its former
    // contents although 0 is returned.
    if (m_ > 256 || nodes_ == 0)
        return 0;
    if (n_ > kMaxCornerInputs) {
        EvaluateSimplex(res, x);
    } else {
        // Cell origin and fractions; an input of 1 reads the last cell with fraction 1.
        size_t base = 0;
        float f[kMaxCornerInputs] = {};
        for (int i = 0; i < n_; ++i) {
            // With 5 grid points, an input of 0.3 gives s = 1.2: cell 1, fraction 0.2. An input of
            // 1 gives s = 4, which is moved to cell 3 with fraction 1, so that the step to the
            // upper neighbour stays inside the table.
            const float s = float(max_index_[i]) * x[i];
            int k = int(std::floor(s));
            float fr = s - float(k);
            if (k >= max_index_[i]) {
                k = max_index_[i] - 1;
                fr = 1.0f;
            }
            if (k < 0) { // a grid of one point: no cell to interpolate in
                k = 0;
                fr = 0.0f;
            }
            f[i] = fr;
            base += size_t(k) * strides_[i];
        }
        const float *t = values_.data() + base;
        // Three inputs use tetrahedral interpolation. The order of the fractions picks one of six
        // tetrahedra, and the sum walks from p000 to p111 one axis at a time, largest fraction
        // first. For fractions 0.5, 0.2 and 0.1 the weights are 0.5 for p000, 0.3 for p100, 0.1
        // for p110 and 0.1 for p111.
        if (n_ == 3) {
            // Corners: bit 0 the first input, bit 1 the second, bit 2 the third.
            const size_t s0 = strides_[0], s1 = strides_[1], s2 = strides_[2];
            const float fx = f[0], fy = f[1], fz = f[2];
            for (int o = 0; o < m_; ++o) {
                const float p000 = t[o], p100 = t[s0 + o], p010 = t[s1 + o], p001 = t[s2 + o], p110 = t[s0 + s1 + o],
                            p101 = t[s0 + s2 + o], p011 = t[s1 + s2 + o], p111 = t[s0 + s1 + s2 + o];
                float r;
                // Equal fractions may take either neighbouring branch: the node in which the two
                // paths differ then has weight 0, so the result does not jump at the border.
                if (fy > fz) {
                    if (fz > fx)
                        r = p000 + (p010 - p000) * fy + (p011 - p010) * fz + (p111 - p011) * fx;
                    else if (fx > fy)
                        r = p000 + (p100 - p000) * fx + (p110 - p100) * fy + (p111 - p110) * fz;
                    else
                        r = p000 + (p010 - p000) * fy + (p110 - p010) * fx + (p111 - p110) * fz;
                } else {
                    if (fx > fz)
                        r = p000 + (p100 - p000) * fx + (p101 - p100) * fz + (p111 - p101) * fy;
                    else if (fx > fy)
                        r = p000 + (p001 - p000) * fz + (p101 - p001) * fx + (p111 - p101) * fy;
                    else
                        r = p000 + (p001 - p000) * fz + (p011 - p001) * fy + (p111 - p011) * fx;
                }
                res[o] = r;
            }
        } else {
            // Multilinear: the weight of a corner is the product of f (bit set) or 1 - f.
            float w[size_t(1) << kMaxCornerInputs];
            const size_t corners = corners_.size();
            // The weights depend on the input alone, so they are worked out once and reused for
            // each output. Two inputs with fractions 0.25 and 0.5 give 0.375, 0.125, 0.375 and
            // 0.125, which add up to 1.
            for (size_t c = 0; c < corners; ++c) {
                float wc = 1.0f;
                for (int i = 0; i < n_; ++i)
                    wc *= (c & (size_t(1) << i)) ? f[i] : 1.0f - f[i];
                w[c] = wc;
            }
            for (int o = 0; o < m_; ++o) {
                float r = 0.0f;
                // Corners of weight 0 are skipped without being read. On an axis with a single
                // grid point the upper neighbour does not exist, and its fraction of 0 keeps it
                // out of the sum here.
                for (size_t c = 0; c < corners; ++c)
                    if (w[c] != 0.0f)
                        r += w[c] * t[corners_[c] + size_t(o)];
                res[o] = r;
            }
        }
    }
    for (int o = 0; o < m_; ++o)
        out[o] = double(output_(res[o]));
    return 0;
}

// Interpolates with n + 1 nodes instead of 2^n, which keeps the work small for many inputs. It
// relies on Evaluate having limited x to 0..1. Fractions 0.7, 0.2 and 0.5 would be walked in the
// order first, third, second, with node weights 0.3, 0.2, 0.3 and 0.2.
void CLUT::EvaluateSimplex(float *res, const float *x) const
{
    // Order the fractions, walk from the cell origin to the far corner.
    size_t base = 0;
    float f[16] = {};
    int order[16] = {};
    for (int k = 0; k < n_; ++k) {
        const float s = float(max_index_[k]) * x[k];
        // Truncation equals floor here because s is not negative.
        int i = int(s);
        if (i >= max_index_[k])
            i = max_index_[k] - 1;
        if (i < 0)
            i = 0;
        // An axis with one grid point gets fraction 0. It then sorts behind all positive
        // fractions, so its missing upper node is reached with weight 0 and is not read.
        f[k] = max_index_[k] > 0 ? s - float(i) : 0.0f;
        base += size_t(i) * strides_[k];
        // Insertion sort, largest fraction first. Each input is placed as soon as its fraction is
        // known, and equal fractions keep their input order.
        int j = k - 1;
        while (j >= 0 && f[order[j]] < f[k]) {
            order[j + 1] = order[j];
            --j;
        }
        order[j + 1] = k;
    }
    for (int o = 0; o < m_; ++o)
        res[o] = (1.0f - f[order[0]]) * values_[base + size_t(o)];
    size_t v = base;
    // Each step moves one node along the next axis. The weight of the node reached is the drop
    // from this fraction to the next one, and the last node takes the last fraction whole.
    for (int j = 0; j < n_; ++j) {
        v += strides_[order[j]];
        const float c = j + 1 < n_ ? f[order[j]] - f[order[j + 1]] : f[order[j]];
        if (c != 0.0f)
            for (int o = 0; o < m_; ++o)
                res[o] += c * values_[v + size_t(o)];
    }
}

// ---- lut8 / lut16 --------------------------------------------------------------------------

TICCLutType::TICCLutType(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored, bool lut16, const char *)
    : TICCTag(sig, stored), lut16_(lut16)
{
    // The fixed part is 12 bytes of head and 36 of matrix. A lut16 adds two 16-bit entry counts,
    // which ParseHeader reads at 48 and 50. The status set here makes Parse and Run refuse the
    // tag.
    if (!data || size < (lut16 ? 52u : 48u)) {
        status_ = ICC_BAD_VALUE;
        return;
    }
    // The tag works on its own copy, since parsing may happen long after the caller's buffer is
    // gone. The channel and grid counts taken below are not checked before ParseHeader.
    bytes_.assign(data, data + size);
    in_ = data[8];
    out_ = data[9];
    grid_ = data[10];
    size_ = size;
}

// Works out the factors between the Lab encoding the neighbouring steps use for this profile
// version and the one this tag's table uses. Run multiplies inputs by pcs_in_ and outputs by
// pcs_out_, and does so just for sides with three channels.
void TICCLutType::SetLabConnection(int32_t major)
{
    // The encodings by their full-scale values of L* and of a* + 128 (as the CIELAB steps use).
    constexpr double kLegacyL = 100.390625, kLegacyAB = 255.996, kL = 100.0, kAB = 255.0;
    const double step_l = major >= 4 ? kL : kLegacyL, step_ab = major >= 4 ? kAB : kLegacyAB;
    const double own_l = lut16_ ? kLegacyL : kL, own_ab = lut16_ ? kLegacyAB : kAB;
    // For a lut16 and major 4 the first factor is 100 / 100.390625, about 0.9961: an L* of 100
    // arrives as 1.0 and is looked up at 0.9961. For a lut8 and major 4 all three are 1.
    const double f[3] = {step_l / own_l, step_ab / own_ab, step_ab / own_ab};
    // The mask drops the last character, so A2B0, A2B1 and A2B2 are treated alike. A signature of
    // neither kind keeps all factors at 1.
    const uint32_t sig = Signature(), kind = sig & 0xffffff00u;
    const bool pcs_in = kind == 0x42324100u /* B2A */ || sig == 0x67616d74u /* gamt */;
    const bool pcs_out = kind == 0x41324200u /* A2B */;
    for (int k = 0; k < 3; ++k) {
        // The output side gets the inverse factor, because there the value leaves the tag's own
        // encoding instead of entering it.
        pcs_in_[k] = pcs_in ? f[k] : 1.0;
        pcs_out_[k] = pcs_out ? 1.0 / f[k] : 1.0;
    }
}

TICCLutType::TICCLutType(uint32_t sig, bool lut16, uint32_t in, uint32_t out, uint32_t grid, uint32_t stored)
    : TICCTag(sig, stored, in, out), lut16_(lut16)
{
    // A tag built from values has no bytes to read. Marking it parsed keeps Parse from trying, and
    // Create then fills in the parts.
    parsed_ = true;
    grid_ = grid;
}

// Builds the tag from caller data and stops at the first failure, leaving its code in status_. The
// setters at the end call Parse, which succeeds here just because status_ is still 0, and they use
// nodes_ through UpdateSize, so nodes_ must be known before them.
void TICCLutType::Create(uint32_t in_entries, uint32_t out_entries, const double *matrix,
                         const double *const *in_tables, const double *clut, const double *const *out_tables)
{
    if (in_ < 1 || in_ > kMaxLutChannels || out_ < 1 || out_ > kMaxLutChannels || grid_ < kMinLutGridPoints ||
        grid_ > kMaxLutGridPoints) {
        status_ = ICC_INVALID;
        return;
    }
    // When the count would exceed 2^26, bounded_pow returns 2^26 + 1, so the test below catches
    // every excess without an overflow.
    nodes_ = int64_t(bounded_pow(grid_, in_, 1u << 26));
    if (nodes_ > (1 << 26)) {
        status_ = ICC_INVALID;
        return;
    }
    if ((status_ = uint32_t(InitMatrix(matrix))) != 0)
        return;
    if ((status_ = uint32_t(InitCLUT(clut))) != 0)
        return;
    if ((status_ = uint32_t(SetInputTables(int32_t(in_entries), in_tables))) != 0)
        return;
    if ((status_ = uint32_t(SetOutputTables(int32_t(out_entries), out_tables))) != 0)
        return;
    UpdateSize();
}

// Sets the identity in every case. A caller's own matrix is not supported: a non-null pointer is
// answered with ICC_INVALID, which ends Create.
int32_t TICCLutType::InitMatrix(const double *matrix)
{
    static constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::copy(kIdentity, kIdentity + 9, matrix_);
    return matrix ? int32_t(ICC_INVALID) : 0;
}

// Makes a new table and, if values are given, fills it node by node. The caller's array has the
// first input running fastest, the reverse of the order in the tag's bytes.
int32_t TICCLutType::InitCLUT(const double *clut)
{
    // The tag owns its table, so the former one is released before the pointer is overwritten.
    md_tetrad_free(clut_);
    clut_ = md_tetrad_new(int(in_), int(out_), int(grid_), 0.0, 1.0);
    if (!clut_)
        return ICC_INVALID;
    if (clut) {
        std::vector<int32_t> idx(in_, 0);
        for (;;) {
            double *cell = md_tetrad_cell(clut_, idx.data(), nullptr);
            size_t flat = 0, mult = 1;
            // With 3 grid points and two inputs, node (1, 2) is number 1 + 2 * 3 = 7 here, while
            // ReadCLUT finds the same node at 1 * 3 + 2 = 5.
            for (uint32_t k = 0; k < in_; ++k, mult *= grid_)
                flat += size_t(idx[k]) * mult;
            for (uint32_t o = 0; o < out_; ++o)
                cell[o] = clut[flat * out_ + o];
            if (md_tetrad_next_node(clut_, idx.data()) == 0)
                break;
        }
    }
    return 0;
}

TICCLutType::~TICCLutType() { md_tetrad_free(clut_); }

// Reads the kept bytes on first need and returns 0 on success. The order of the steps matters:
// ParseHeader checks the counts and sets nodes_ and the entry counts, from which the later steps
// work out where their data starts.
int32_t TICCLutType::Parse()
{
    // After a failure in the constructor or in an earlier parse, each further call ends here with
    // 2.
    if (parsed_ || status_ != 0)
        return status_ == 0 ? 0 : 2;
    parsed_ = true;
    // A failure is kept in the status: the tag is parsed once, and a later call must not
    // find a half-built tag (no table) that looks valid.
    int32_t r = ParseHeader();
    if (r == 0)
        r = ParseMatrix();
    if (r == 0)
        r = ParseInputTables();
    if (r == 0)
        r = ParseCLUT();
    if (r == 0)
        r = ParseOutputTables();
    if (r == 0)
        UpdateSize();
    if (r != 0)
        status_ = r == 1 ? ICC_NOMEM : ICC_INVALID;
    return r;
}

int32_t TICCLutType::ParseHeader()
{
    const uint8_t *d = bytes_.data();
    const uint64_t size = bytes_.size();
    if (in_ < 1 || in_ > kMaxLutChannels || out_ < 1 || out_ > kMaxLutChannels || grid_ < kMinLutGridPoints)
        return 2;
    // Limiting the node count to size + 1 also keeps the products below far from the 64-bit range.
    const uint64_t nodes = bounded_pow(grid_, in_, size);
    uint64_t need;
    if (!lut16_) {
        in_entries_ = out_entries_ = 256;
        // For 3 inputs, 3 outputs and 33 grid points: 48 + 768 + (35937 + 256) * 3 = 109395 bytes.
        need = 48 + 256ull * in_ + (nodes + 256) * out_;
    } else {
        in_entries_ = icc_get16(d + 48);
        out_entries_ = icc_get16(d + 50);
        // One entry cannot span 0..1, and evaluation and printing divide by or scale with entries
        // - 1. A count of 0 is accepted and means that this side has no curves.
        if (in_entries_ == 1 || out_entries_ == 1)
            return 2;
        need = 52 + 2 * (uint64_t(in_entries_) * in_ + (nodes + out_entries_) * out_);
    }
    // The table must lie inside the tag: a size computed from its counts that overflows or
    // exceeds the data is refused before anything is allocated; every later step reads
    // inside these bytes.
    if (nodes > size || need > size)
        return 2;
    nodes_ = int64_t(nodes);
    return 0;
}

// Nine signed 16.16 numbers follow the 12-byte head, row by row, as Run uses them. The bytes 00 01
// 00 00 stand for 1.0.
int32_t TICCLutType::ParseMatrix()
{
    IccCursor c(bytes_.data(), bytes_.size(), IccWhere{});
    const uint8_t *m = nullptr;
    c.Seek(12);
    if (!c.Bytes(36, m) || !m)
        return 2;
    for (int i = 0; i < 9; ++i)
        matrix_[i] = icc_s15f16_to_double(m + 4 * i);
    return 0;
}

// Reads one table per channel, channel after channel, scaled to 0..1. The single reads are not
// tested because ParseHeader has already compared the sum of all tables with the tag's size.
int32_t TICCLutType::ReadCurves(size_t at, uint32_t entries, uint32_t channels,
                                std::vector<std::vector<double>> &curves)
{
    // Only a tag read from data whose header has been checked (ParseHeader) has tables there.
    if (bytes_.empty() || nodes_ <= 0)
        return 2;
    IccCursor c(bytes_.data(), bytes_.size(), IccWhere{});
    c.Seek(at);
    // With 0 entries the list itself stays empty, which Run takes as a sign to skip the curve
    // step.
    curves.assign(entries ? channels : 0, {});
    for (auto &curve : curves) {
        curve.resize(entries);
        for (auto &v : curve) {
            if (lut16_) {
                uint16_t u = 0;
                c.U16(u);
                v = u / 65535.0;
            } else {
                uint8_t u = 0;
                c.U8(u);
                v = u / 255.0;
            }
        }
    }
    return 0;
}

// Reads the table in file order into a flat array, then copies it into the cells that
// md_tetrad_cell returns, so that nothing here depends on how md_tetrad arranges its memory.
int32_t TICCLutType::ReadCLUT(size_t at)
{
    if (bytes_.empty() || nodes_ <= 0)
        return 2;
    md_tetrad_free(clut_);
    clut_ = md_tetrad_new(int(in_), int(out_), int(grid_), 0.0, 1.0);
    if (!clut_)
        return 2;
    IccCursor c(bytes_.data(), bytes_.size(), IccWhere{});
    c.Seek(at);
    std::vector<double> flat(size_t(nodes_) * out_);
    for (auto &v : flat) {
        if (lut16_) {
            uint16_t u = 0;
            c.U16(u);
            v = u / 65535.0;
        } else {
            uint8_t u = 0;
            c.U8(u);
            v = u / 255.0;
        }
    }
    std::vector<int32_t> idx(in_, 0);
    for (;;) {
        double *cell = md_tetrad_cell(clut_, idx.data(), nullptr);
        size_t f = 0;
        // The last input runs fastest in the file, so each further index is added after
        // multiplying by the grid count.
        for (uint32_t k = 0; k < in_; ++k)
            f = f * grid_ + size_t(idx[k]);
        for (uint32_t o = 0; o < out_; ++o)
            cell[o] = flat[f * out_ + o];
        if (md_tetrad_next_node(clut_, idx.data()) == 0)
            break;
    }
    return 0;
}

int32_t TICCLut8Type::ParseInputTables() { return ReadCurves(48, 256, in_, in_curves_); }

// The table follows the input curves of 256 bytes each: at 48 + 768 = 816 for three inputs.
int32_t TICCLut8Type::ParseCLUT() { return ReadCLUT(48 + 256 * size_t(in_)); }

int32_t TICCLut8Type::ParseOutputTables()
{
    // Three inputs, three outputs and 33 grid points put these curves at 816 + 107811 = 108627.
    // Their 768 bytes then end at 109395, the size ParseHeader asked for.
    return ReadCurves(48 + 256 * size_t(in_) + size_t(nodes_) * out_, 256, out_, out_curves_);
}

int32_t TICCLut16Type::ParseInputTables()
{
    if (bytes_.size() < 52)
        return 2;
    in_entries_ = icc_get16(bytes_.data() + 48);
    return ReadCurves(52, in_entries_, in_, in_curves_);
}

int32_t TICCLut16Type::ParseCLUT() { return ReadCLUT(52 + 2 * size_t(in_entries_) * in_); }

int32_t TICCLut16Type::ParseOutputTables()
{
    if (bytes_.size() < 52)
        return 2;
    out_entries_ = icc_get16(bytes_.data() + 50);
    // Offsets count 2 bytes per value. in_entries_ and nodes_ must be set by then, which the order
    // in Parse ensures.
    return ReadCurves(52 + 2 * (size_t(in_entries_) * in_ + size_t(nodes_) * out_), out_entries_, out_, out_curves_);
}

void TICCLut8Type::UpdateSize() { size_ = uint32_t(48 + 256 * in_ + (uint64_t(nodes_) + 256) * out_); }

void TICCLut16Type::UpdateSize()
{
    // A side without curves has an entry count of 0 and adds nothing, in step with WriteLayout,
    // which writes no curve bytes for it.
    size_ = uint32_t(52 + 2 * (uint64_t(in_entries_) * in_ + (uint64_t(nodes_) + out_entries_) * out_));
}

// Forces the parse, since the constructor has stored just the length of the data it was given. The
// result is the length of the layout itself, so bytes after the last table are not counted. A
// failure gives 0.
uint32_t TICCLutType::GetSize()
{
    if (Parse() != 0) {
        icc_errorf(kLutFile, __LINE__, "%s", "Error occurred while parsing lut data");
        status_ = ICC_INVALID;
        return 0;
    }
    UpdateSize();
    return size_;
}

int TICCLutType::GetGridPointCount() { return int(grid_); }

int32_t TICCLutType::GetInputEntryCount()
{
    if (Parse() != 0) {
        icc_errorf(kLutFile, __LINE__, "%s", "Error occurred while parsing lut data");
        status_ = ICC_INVALID;
        // -1 tells a failed parse from 0, which is a valid count for a lut16 without curves.
        return -1;
    }
    return int32_t(in_entries_);
}

int32_t TICCLutType::GetOutputEntryCount()
{
    if (Parse() != 0) {
        icc_errorf(kLutFile, __LINE__, "%s", "Error occurred while parsing lut data");
        status_ = ICC_INVALID;
        return -1;
    }
    return int32_t(out_entries_);
}

// Sends one colour through matrix, encoding factors, input curves, table, output curves and
// encoding factors again. skip_in and skip_out leave out the curves for this call, on top of the
// tag's own skip flags. out needs room for out_ values.
int32_t TICCLutType::Run(const double *in, double *out, bool skip_in, bool skip_out)
{
    if (status_ != 0)
        return 2;
    if (Parse() != 0) {
        icc_errorf(kLutFile, __LINE__, "%s", "Error occurred while parsing lut data");
        status_ = ICC_INVALID;
        return 2;
    }
    // A null input asks just whether the tag can be used: the parse has succeeded, and nothing is
    // written.
    if (!in)
        return 0;
    double v[16];
    if (!skip_matrix_ && in_ == 3) {
        for (int r = 0; r < 3; ++r)
            v[r] = matrix_[3 * r] * in[0] + matrix_[3 * r + 1] * in[1] + matrix_[3 * r + 2] * in[2];
    } else {
        std::copy(in, in + in_, v);
    }
    // The factors come before the curves, because the curves expect values in the tag's own
    // encoding.
    if (in_ == 3)
        for (int k = 0; k < 3; ++k)
            v[k] *= pcs_in_[k];
    if (!skip_in_ && !skip_in && !in_curves_.empty())
        for (uint32_t k = 0; k < in_; ++k)
            v[k] = icc_table_eval(in_curves_[k], v[k]);
    // The matrix, the factors and the straight extension in icc_table_eval can all leave 0..1, the
    // range the table was made for.
    for (uint32_t k = 0; k < in_; ++k)
        v[k] = clamp01(v[k]);
    // The evaluator takes one array per channel, so each pointer here names an array of a single
    // value.
    const double *ip[16];
    double *op[16];
    for (uint32_t k = 0; k < in_; ++k)
        ip[k] = &v[k];
    for (uint32_t o = 0; o < out_; ++o)
        op[o] = &out[o];
    md_tetrad_eval(clut_, ip, 1, op, 1, 1);
    if (!skip_out_ && !skip_out && !out_curves_.empty())
        for (uint32_t o = 0; o < out_; ++o)
            out[o] = icc_table_eval(out_curves_[o], out[o]);
    // Last, so that the output curves still see the tag's own encoding. A result may exceed 1 here
    // and is not clamped.
    if (out_ == 3)
        for (int k = 0; k < 3; ++k)
            out[k] *= pcs_out_[k];
    return 0;
}

int32_t TICCLutType::Evaluate(const double *in, double *out, double *, int32_t)
{
    if (status_ != 0)
        return 2;
    return Run(in, out, false, false);
}

// Passes the colour through unchanged and reports the table's single output, scaled, in aux. The
// table's result goes to r, since out receives the in_ input values.
int32_t TICCLutType::EvaluateGamut(const double *in, double *out, double *aux, int32_t)
{
    if (status_ != 0)
        return 2;
    // A table with more than one output is no gamut test. The status is set so that later calls
    // fail at once. A failed parse is left to Run, which reports it.
    if (Parse() == 0 && out_ != 1) {
        status_ = ICC_INVALID;
        return 2;
    }
    double r[16];
    if (Run(in, r, false, false) != 0)
        return 2;
    if (aux)
        *aux = kICCGamutDiagonal * r[0];
    std::copy(in, in + in_, out);
    return 0;
}

// Replaces all curves of one side. entries must be at least 2, which lut8_entries and
// lut16_entries see to, because the identity ramp divides by entries - 1. The new set is complete
// before it is moved in, so a refused count leaves the old curves in place.
int32_t TICCLutType::ReplaceCurves(bool input, int32_t entries, const double *const *tables)
{
    const uint32_t channels = input ? in_ : out_;
    if (entries > 4096)
        return ICC_INVALID;
    std::vector<std::vector<double>> curves(channels, std::vector<double>(size_t(entries)));
    for (uint32_t c = 0; c < channels; ++c)
        for (int32_t j = 0; j < entries; ++j)
            curves[c][size_t(j)] = tables && tables[c] ? tables[c][j] : double(j) / double(entries - 1);
    (input ? in_curves_ : out_curves_) = std::move(curves);
    (input ? in_entries_ : out_entries_) = uint32_t(entries);
    UpdateSize();
    return 0;
}

namespace {
// lut8 curves have 256 entries; tables of another count are refused.
int32_t lut8_entries(bool input, int32_t &entries, const double *const *tables)
{
    if (tables && entries != 256) {
        icc_errorf(kLut8File, __LINE__, "%s",
                   input ? "Input channel curves for ticclut8type must have 256 steps."
                         : "Output channel curves for ticclut8type must have 256 steps.");
        return ICC_LUT8_ENTRIES;
    }
    // Without tables the caller's count is ignored and each channel becomes a ramp of 256 steps.
    entries = 256;
    return 0;
}

// lut16 curves have at least 2 entries; 2 without tables. Tables of fewer than 2 entries cannot
// describe a curve and are not read (they hold fewer values than the 2 entries): the identity.
void lut16_entries(int32_t &entries, const double *const *&tables)
{
    if (!tables || entries < 2) {
        entries = 2;
        tables = nullptr;
    }
}
} // namespace

int32_t TICCLut8Type::SetInputTables(int32_t entries, const double *const *tables)
{
    // Parsing must come first. Otherwise the delayed parse would later read the tag's own curves
    // over the ones set here.
    if (Parse() != 0)
        return 2;
    const int32_t r = lut8_entries(true, entries, tables);
    return r != 0 ? r : ReplaceCurves(true, entries, tables);
}

int32_t TICCLut8Type::SetOutputTables(int32_t entries, const double *const *tables)
{
    if (Parse() != 0)
        return 2;
    const int32_t r = lut8_entries(false, entries, tables);
    return r != 0 ? r : ReplaceCurves(false, entries, tables);
}

int32_t TICCLut16Type::SetInputTables(int32_t entries, const double *const *tables)
{
    // As for lut8, the tag's own data is read before its curves are replaced.
    if (Parse() != 0)
        return 2;
    lut16_entries(entries, tables);
    return ReplaceCurves(true, entries, tables);
}

int32_t TICCLut16Type::SetOutputTables(int32_t entries, const double *const *tables)
{
    if (Parse() != 0)
        return 2;
    lut16_entries(entries, tables);
    return ReplaceCurves(false, entries, tables);
}

// Callers can ask for the count with tables null, then pass one array of that many doubles per
// channel. Null channels are skipped, and without curves nothing is copied.
int32_t TICCLutType::GetInputTables(int32_t *entries, double **tables)
{
    if (Parse() != 0)
        return 2;
    if (entries)
        *entries = int32_t(in_entries_);
    for (size_t c = 0; tables && c < in_curves_.size(); ++c)
        if (tables[c])
            std::copy(in_curves_[c].begin(), in_curves_[c].end(), tables[c]);
    return 0;
}

int32_t TICCLutType::GetOutputTables(int32_t *entries, double **tables)
{
    if (Parse() != 0)
        return 2;
    if (entries)
        *entries = int32_t(out_entries_);
    for (size_t c = 0; tables && c < out_curves_.size(); ++c)
        if (tables[c])
            std::copy(out_curves_[c].begin(), out_curves_[c].end(), tables[c]);
    return 0;
}

// Builds the tag anew from its parsed parts rather than from the kept bytes, so replaced curves
// are included. Nothing is written if the parse fails.
void TICCLutType::WriteLayout(std::ostream &os, int32_t *status)
{
    if (status)
        *status = 0;
    if (Parse() != 0) {
        if (status)
            *status = ICC_INVALID;
        return;
    }
    // Type signature mft1 or mft2, then four reserved zero bytes. The counts follow at 8, 9 and
    // 10, where the constructor reads them, with one byte of padding to reach the matrix at 12.
    std::vector<uint8_t> b = {'m', 'f', 't', uint8_t(lut16_ ? '2' : '1'), 0, 0, 0, 0};
    b.push_back(uint8_t(in_));
    b.push_back(uint8_t(out_));
    b.push_back(uint8_t(grid_));
    b.push_back(0);
    for (double m : matrix_) {
        uint8_t t[4];
        icc_double_to_s15f16(m, t);
        b.insert(b.end(), t, t + 4);
    }
    // The counts are taken from the curves actually held: an empty list is written as 0, so a
    // reader does not look for entries that are not there.
    if (lut16_) {
        uint8_t t[2];
        icc_put16(t, uint16_t(in_curves_.empty() ? 0 : in_entries_));
        b.insert(b.end(), t, t + 2);
        icc_put16(t, uint16_t(out_curves_.empty() ? 0 : out_entries_));
        b.insert(b.end(), t, t + 2);
    }
    auto put_curves = [&](const std::vector<std::vector<double>> &curves, uint32_t channels) {
        if (curves.empty() && !lut16_) {
            // A lut8 always carries 256 entries per channel; identity when none were set.
            for (uint32_t c = 0; c < channels; ++c)
                for (int j = 0; j < 256; ++j)
                    b.push_back(uint8_t(j));
            return;
        }
        for (const auto &c : curves)
            for (double v : c)
                put_u(b, v, lut16_);
    };
    put_curves(in_curves_, in_);
    std::vector<int32_t> idx(in_, 0);
    for (int64_t f = 0; f < nodes_; ++f) {
        // Turns a running number into grid indices with the last input fastest, the order ReadCLUT
        // expects. With 3 grid points and two inputs, node 5 gives 5 % 3 = 2 for the second index
        // and 1 for the first.
        int64_t rest = f;
        for (int k = int(in_) - 1; k >= 0; --k) {
            idx[size_t(k)] = int32_t(rest % grid_);
            rest /= grid_;
        }
        const double *cell = md_tetrad_cell(clut_, idx.data(), nullptr);
        for (uint32_t o = 0; o < out_; ++o)
            put_u(b, cell[o], lut16_);
    }
    put_curves(out_curves_, out_);
    icc_write_padded(os, b);
}

void TICCLut8Type::Write(std::ostream &os, int32_t *status) { WriteLayout(os, status); }
void TICCLut16Type::Write(std::ostream &os, int32_t *status) { WriteLayout(os, status); }
void TICCLut8Type::Print(std::FILE *f) { PrintLayout(f, "\tlut8Type\n"); }
void TICCLut16Type::Print(std::FILE *f) { PrintLayout(f, "\tlut16Type\n"); }

// The type line and the signature are printed even for a tag that cannot be parsed. The rest needs
// the parsed parts.
void TICCLutType::PrintLayout(std::FILE *f, const char *type_line)
{
    std::fputs(type_line, f);
    PrintSignature(f);
    if (Parse() != 0)
        return;
    std::fprintf(f, "\n\t3x3 MATRIX:");
    for (int r = 0; r < 3; ++r) {
        std::fprintf(f, "\n\t");
        for (int c = 0; c < 3; ++c)
            std::fprintf(f, "%f\t", matrix_[3 * r + c]);
    }
    std::fprintf(f, "\n\n");
    std::fprintf(f, "\n\tInput Luts: %d input channels", int(in_));
    for (size_t c = 0; c < in_curves_.size(); ++c) {
        std::fprintf(f, "\n\tInput LUT nr.%d\n", int(c));
        // Each line shows the entry number, its position in 0..1 and its value. The division is
        // defined because a curve that exists has at least 2 entries.
        for (size_t j = 0; j < in_curves_[c].size(); ++j)
            std::fprintf(f, "\t%d\t %f\t %f\n", int(j), double(j) / double(in_curves_[c].size() - 1), in_curves_[c][j]);
        std::fprintf(f, "\n");
    }
    std::fprintf(f, "\tCLUT: %d input channels, %d output channel(s), %d gridpoints\n", int(in_), int(out_),
                 int(grid_));
    // Node after node in file order (the last input channel fastest): indices, then values.
    std::vector<int32_t> idx(in_, 0);
    for (int64_t n = 0; clut_ && n < nodes_; ++n) {
        int64_t rest = n;
        for (int k = int(in_) - 1; k >= 0; --k) {
            idx[size_t(k)] = int32_t(rest % grid_);
            rest /= grid_;
        }
        std::fprintf(f, "\t");
        for (uint32_t k = 0; k < in_; ++k)
            std::fprintf(f, "%d\t", int(idx[k]));
        const double *cell = md_tetrad_cell(clut_, idx.data(), nullptr);
        for (uint32_t o = 0; cell && o < out_; ++o)
            std::fprintf(f, "%f\t", cell[o]);
        std::fprintf(f, "\n");
    }
    std::fprintf(f, "\n\tOutput Luts: %d output channels", int(out_));
    for (size_t c = 0; c < out_curves_.size(); ++c) {
        std::fprintf(f, "\n\tOutput LUT nr.%d\n", int(c));
        for (size_t j = 0; j < out_curves_[c].size(); ++j)
            std::fprintf(f, "\t%d\t %f\t %f\n", int(j), double(j) / double(out_curves_[c].size() - 1),
                         out_curves_[c][j]);
        std::fprintf(f, "\n");
    }
}

// ---- lutAtoB / lutBtoA -------------------------------------------------------------------------

TICCLutABType::TICCLutABType(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored, bool a2b)
    : TICCTag(sig, stored), a2b_(a2b)
{
    // Null data leaves bytes_ empty, which Parse refuses as shorter than its 32-byte head. Parsing
    // at once lets the other methods rely on status_ alone.
    if (data)
        bytes_.assign(data, data + size);
    if (Parse() != 0) {
        icc_errorf(kA2BFile, __LINE__, "%s", "Error occurred while parsing lut data");
        status_ = ICC_INVALID;
    }
}

// Reads count curves that lie one after another, each padded to 4 bytes, and adds up their padded
// sizes. With stop_on_bad the first unreadable curve ends the list without an error and the ones
// before it are kept, so the list can be shorter than count.
int32_t TICCLutABType::ReadCurves(uint32_t offset, uint32_t count, std::vector<std::unique_ptr<TICCTag>> &curves,
                                  uint32_t &element_size, bool stop_on_bad)
{
    const uint32_t size = uint32_t(bytes_.size());
    uint32_t at = offset;
    element_size = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (at >= size)
            return 2;
        const uint32_t bs = ICCCurveBlockSize(bytes_.data() + at, size - at);
        std::unique_ptr<TICCTag> c(ICCCurveFactory(signature_, bytes_.data() + at, bs ? bs : size - at, 0));
        if (!c)
            return 1;
        if (c->GetStatus() != 0 || bs == 0) {
            if (stop_on_bad)
                break;
            return 2;
        }
        // A curve of 14 bytes takes up 16, and the next one starts there. Should the padding lead
        // past the end, the test at the top of the loop refuses a further curve.
        const uint32_t padded = (bs + 3) & ~3u;
        element_size += padded;
        at += padded;
        curves.push_back(std::move(c));
    }
    return 0;
}

// Reads head, curves, matrix and table, then checks that the channel counts fit together, and last
// decides how the tag will be written back.
int32_t TICCLutABType::Parse()
{
    const uint32_t size = uint32_t(bytes_.size());
    if (size < 32 || std::memcmp(bytes_.data(), a2b_ ? "mAB " : "mBA ", 4) != 0)
        return 2;
    const uint8_t *d = bytes_.data();
    in_ = d[8];
    out_ = d[9];
    if (in_ < 1 || in_ > kMaxLutChannels || out_ < 1 || out_ > kMaxLutChannels)
        return 2;
    // The offsets belong to the B curves, the matrix, the M curves, the table and the A curves, in
    // that order, and sizes_ is indexed the same way. 0 means the element is absent. Others must
    // point behind the head and inside the tag.
    for (int i = 0; i < 5; ++i) {
        offsets_[i] = icc_get32(d + 12 + 4 * i);
        if (offsets_[i] != 0 && (offsets_[i] < 32 || offsets_[i] >= size))
            return 2;
    }
    // Curve counts: the A curves belong to the device side.
    const uint32_t a_count = a2b_ ? in_ : out_;
    const uint32_t mb_count = a2b_ ? out_ : in_;
    // The last argument lets the B curves of a B to A tag end early. The count check further down
    // makes the same exception.
    if (offsets_[0] && ReadCurves(offsets_[0], mb_count, b_, sizes_[0], !a2b_) != 0)
        return 2;
    if (offsets_[2] && ReadCurves(offsets_[2], mb_count, m_, sizes_[2], false) != 0)
        return 2;
    if (offsets_[4] && ReadCurves(offsets_[4], a_count, a_, sizes_[4], false) != 0)
        return 2;
    const IccCursor whole(d, size, IccWhere{});
    if (offsets_[1]) {
        IccCursor mc;
        const uint8_t *m = nullptr;
        if (!whole.Frame(offsets_[1], 48, mc) || !mc.Bytes(48, m))
            return 2;
        // Nine factors row by row, then three offsets: 12 numbers of 4 bytes fill the 48.
        for (int i = 0; i < 9; ++i)
            matrix_[i] = icc_s15f16_to_double(m + 4 * i);
        for (int i = 0; i < 3; ++i)
            moff_[i] = icc_s15f16_to_double(m + 36 + 4 * i);
        has_matrix_ = true;
        sizes_[1] = 48;
    }
    if (offsets_[3]) {
        const uint32_t o = offsets_[3];
        // The CLUT head: 16 grid-point counts, the precision, 3 bytes of padding.
        IccCursor head;
        const uint8_t *grid_points = nullptr;
        uint8_t precision = 0;
        if (!whole.Frame(o, 20, head) || !head.Bytes(16, grid_points) || !head.U8(precision))
            return 2;
        const int prec = precision;
        if (prec != 1 && prec != 2) {
            icc_errorf(kA2BFile, __LINE__, "%s", "Wrong value for CLUT precision");
            return 2;
        }
        const uint32_t n = in_;
        // Testing after each factor keeps the product small enough for 64 bits. Each node takes at
        // least one byte, so more nodes than the tag has bytes cannot be real.
        uint64_t nodes = 1;
        for (uint32_t k = 0; k < n; ++k) {
            if (grid_points[k] < kMinLutGridPoints)
                return 2;
            nodes *= grid_points[k];
            if (nodes > size)
                return 2;
        }
        const uint64_t count = nodes * out_;
        IccCursor values;
        if (!whole.Frame(uint64_t(o) + 20, count * uint64_t(prec), values))
            return 2;
        // Sized from the bytes present: count * prec of them were found above.
        std::vector<float> vals(count);
        for (float &v : vals) {
            if (prec == 1) {
                uint8_t b = 0;
                values.U8(b);
                v = float(b / 255.0);
            } else {
                uint16_t w = 0;
                values.U16(w);
                v = float(w / 65535.0);
            }
        }
        uint8_t grid[16] = {};
        std::memcpy(grid, grid_points, n);
        clut_ = std::make_unique<CLUT>(int(n), grid, int(out_), prec, vals.data());
        // Head and values, rounded up to 4 bytes. A table of 17 points for three inputs and three
        // outputs at 2 bytes takes 20 + 29478 = 29498, counted as 29500.
        sizes_[3] = uint32_t((20 + count * uint64_t(prec) + 3) & ~3ull);
    } else if (in_ != out_) {
        return 2; // without a table the channel counts must agree
    }
    if (!b_.empty() && b_.size() != mb_count && a2b_)
        return 2;
    if (!a_.empty() && a_.size() != a_count)
        return 2;
    // The matrix step reads and writes exactly three values, so the side it works on must have
    // three channels.
    if ((has_matrix_ || !m_.empty()) && (a2b_ ? out_ : in_) != 3)
        return 2;
    size_ = 32;
    for (uint32_t s : sizes_)
        size_ += s;
    // Elements that do not follow each other without gaps (or that share an offset) cannot be
    // written element by element without losing some of them: such a tag is written back as
    // the bytes it was read from, and its size is theirs.
    whole_ = WalkEnd() != size_;
    if (whole_)
        size_ = size;
    return 0;
}

// Starts behind the head and jumps from element to element as long as one begins exactly where the
// last ended. B curves of 36 bytes at 32 and a matrix at 68 give 116. Of two elements with the
// same offset one is counted, so the result then differs from the sum of the sizes.
uint32_t TICCLutABType::WalkEnd() const
{
    uint32_t pos = 32;
    for (;;) {
        bool found = false;
        // An element of size 0 must be passed over: it would leave pos unchanged and the loop
        // would not end.
        for (int i = 0; i < 5; ++i)
            if (offsets_[i] == pos && sizes_[i] > 0) {
                pos += sizes_[i];
                found = true;
                break;
            }
        if (!found)
            return pos;
    }
}

// Applies curve i to value i in place. An empty list changes nothing, so absent curves act as the
// identity, and channels beyond a short list pass through as they are.
int32_t TICCLutABType::RunCurves(std::vector<std::unique_ptr<TICCTag>> &curves, double *v, double *aux, int32_t device)
{
    for (size_t i = 0; i < curves.size(); ++i) {
        double r;
        if (curves[i]->Evaluate(&v[i], &r, aux, device) != 0)
            return 2;
        v[i] = r;
    }
    return 0;
}

// Runs one colour through the elements that are present. out needs room for out_ values and may be
// the same array as in, since the work is done in v.
int32_t TICCLutABType::Evaluate(const double *in, double *out, double *aux, int32_t device)
{
    if (status_ != 0) {
        icc_errorf(kA2BFile, __LINE__, "%s",
                   a2b_ ? "Error occurred while parsing TICCLutA2BType tag data"
                        : "Error occurred while parsing TICCLutB2AType tag data");
        return 2;
    }
    if (!in)
        return 0;
    double v[16], w[16];
    std::copy(in, in + in_, v);
    auto matrix = [&](double *x) {
        // Each row needs all three old values, so the results are gathered before x is
        // overwritten.
        double r[3];
        for (int i = 0; i < 3; ++i)
            r[i] = matrix_[3 * i] * x[0] + matrix_[3 * i + 1] * x[1] + matrix_[3 * i + 2] * x[2] + moff_[i];
        std::copy(r, r + 3, x);
    };
    // Device to connection space: A curves, table, M curves, matrix, B curves. The table is the
    // step where the number of channels changes from in_ to out_.
    if (a2b_) {
        if (RunCurves(a_, v, aux, device) != 0)
            return 2;
        if (clut_) {
            clut_->Evaluate(w, v);
            std::copy(w, w + out_, v);
        }
        if (RunCurves(m_, v, aux, device) != 0)
            return 2;
        if (has_matrix_)
            matrix(v);
        if (RunCurves(b_, v, aux, device) != 0)
            return 2;
    } else {
        // The same elements in reverse order: B curves, matrix, M curves, table, A curves.
        if (RunCurves(b_, v, aux, device) != 0)
            return 2;
        if (has_matrix_)
            matrix(v);
        if (RunCurves(m_, v, aux, device) != 0)
            return 2;
        if (clut_) {
            clut_->Evaluate(w, v);
            std::copy(w, w + out_, v);
        }
        if (RunCurves(a_, v, aux, device) != 0)
            return 2;
    }
    std::copy(v, v + out_, out);
    return 0;
}

// Writes from the bytes that were read, not from the parsed curves and table. A tag whose elements
// do not form one unbroken run goes out whole.
void TICCLutABType::Write(std::ostream &os, int32_t *status)
{
    if (status)
        *status = 0;
    if (status_ != 0) {
        if (status)
            *status = ICC_INVALID;
        return;
    }
    if (whole_) {
        icc_write_padded(os, bytes_);
        return;
    }
    // The elements follow the 32-byte head in the order of their offsets; writing stops at
    // the first position where no element starts, as the layout of the tag read.
    const uint32_t pos = std::min<uint32_t>(WalkEnd(), uint32_t(bytes_.size()));
    // WalkEnd counts padded sizes and may pass the end of the data, hence the limit on pos. A
    // 14-byte curve at 32 that ends a 46-byte tag gives 48, and 46 bytes are copied.
    std::vector<uint8_t> b(bytes_.begin(), bytes_.begin() + pos);
    // Offsets of elements that are not written are cleared.
    for (int i = 0; i < 5; ++i)
        if (offsets_[i] >= pos)
            icc_put32(b.data() + 12 + 4 * i, 0);
    icc_write_padded(os, b);
}

// Like TICCLutType::EvaluateGamut, this hands the input on unchanged and reports the table's first
// output in aux. The base result goes to r so that it does not reach out.
int32_t TICCLutB2AGamtType::Evaluate(const double *in, double *out, double *aux, int32_t device)
{
    double r[16];
    if (TICCLutB2AType::Evaluate(in, r, aux, device) != 0)
        return 2;
    // Set after the base call, which hands the same aux to the curves, so that this value is the
    // one the caller sees.
    if (aux)
        *aux = kICCGamutDiagonal * r[0];
    std::copy(in, in + in_, out);
    return 0;
}
