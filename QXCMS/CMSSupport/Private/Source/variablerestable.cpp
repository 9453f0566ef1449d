// Variable-resolution table.
#include "variablerestable.h"

#include <reuse/reuse_error.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

const char kFile[] = "QXCMS/CMSSupport/Private/Source/variablerestable";
// 2^n subset offsets must stay small.
constexpr int32_t kMaxInputs = 16;
// Node data beyond this many bytes is refused as an allocation failure.
constexpr int64_t kMaxBytes = int64_t(1) << 31;

inline int32_t ceil_div(int32_t a, int32_t b) { return (a + b - 1) / b; }

} // namespace

VariableResolutionTable::VariableResolutionTable(const int32_t *resolutions, const uint8_t *const *breakpoints,
                                                 int32_t n, int32_t v, int32_t m)
    : n_(n), m_(m), v_(v)
{
    bool ok = n > 0 && n <= kMaxInputs && m > 0 && resolutions && breakpoints;
    for (int k = 0; ok && k < n; ++k)
        ok = resolutions[k] >= 1 && resolutions[k] <= 255 && breakpoints[k];
    if (!ok) {
        reuse_error("VariableResolutionTable: insufficient memory", kFile, __LINE__);
        n_ = 0;
        return;
    }
    resolutions_.assign(resolutions, resolutions + n);
    for (int k = 0; k < n; ++k)
        breakpoints_.emplace_back(breakpoints[k], breakpoints[k] + resolutions[k] + 1);
    const uint32_t subsets = 1u << n;
    offsets_.assign(subsets, 0);
    int64_t total = 0;
    for (uint32_t s = 0; s < subsets; ++s) {
        offsets_[s] = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
        const int32_t c = Step(s);
        int64_t count = 1;
        for (int k = 0; k < n; ++k)
            if (s & (1u << (n - 1 - k)))
                count *= ceil_div(resolutions_[k], c);
        total += count;
        if (total * m > kMaxBytes)
            break;
    }
    node_count_ = total;
    try {
        if (total * m > kMaxBytes)
            throw std::bad_alloc();
        data_.assign(static_cast<size_t>(total) * m, 0);
    } catch (const std::bad_alloc &) {
        reuse_error("VariableResolutionTable: insufficient memory", kFile, __LINE__);
        data_.clear();
        node_count_ = 0;
    }
}

int32_t VariableResolutionTable::Step(uint32_t subset) const
{
    int j = 0;
    bool reduced = false;
    for (int k = 0; k < n_; ++k)
        if (subset & (1u << (n_ - 1 - k))) {
            ++j;
            reduced = reduced || k < v_;
        }
    return reduced && j > 0 ? (1 << (j - 1)) : 1;
}

uint32_t VariableResolutionTable::SubsetOf(const int32_t *x) const
{
    uint32_t s = 0;
    for (int k = 0; k < n_; ++k)
        if (x[k] > 0)
            s |= 1u << (n_ - 1 - k);
    return s;
}

int32_t VariableResolutionTable::Lowest(int k, int32_t c) const
{
    const int32_t e = resolutions_[k] % c;
    return e ? e : c;
}

int64_t VariableResolutionTable::NodeNumber(const int32_t *x) const
{
    if (n_ == 0)
        return -1;
    const uint32_t s = SubsetOf(x);
    const int32_t c = Step(s);
    int64_t number = 0;
    for (int k = 0; k < n_; ++k) {
        if (x[k] <= 0)
            continue;
        const int32_t R = resolutions_[k];
        if (x[k] > R || (R - x[k]) % c != 0)
            return -1;
        const int32_t p = x[k] / c + (R % c ? 1 : 0) - 1;
        number = number * ceil_div(R, c) + p;
    }
    return offsets_[s] + number;
}

void VariableResolutionTable::GetData(uint8_t **data)
{
    *data = data_.empty() ? nullptr : data_.data();
}

void VariableResolutionTable::NextNode(int32_t *x, int32_t *node, int *done, int32_t *below_v, int32_t *present,
                                       uint8_t **slot, double *values)
{
    *done = 0;
    if (n_ == 0) {
        *done = 1;
        return;
    }
    const uint32_t s = SubsetOf(x);
    int32_t c = Step(s);
    bool advanced = false;
    for (int k = n_ - 1; k >= 0 && !advanced; --k) {
        if (x[k] <= 0)
            continue;
        if (x[k] < resolutions_[k]) {
            x[k] += c;
            advanced = true;
        } else {
            x[k] = Lowest(k, c);
        }
    }
    if (!advanced) {
        // Next subset: presence bits plus one, input n - 1 least significant.
        int k = n_ - 1;
        while (k >= 0 && x[k] > 0) {
            x[k] = 0;
            --k;
        }
        if (k < 0) {
            *done = 1;
            return;
        }
        x[k] = 1;  // marks presence; the lowest index is set below
        const uint32_t ns = SubsetOf(x);
        c = Step(ns);
        int32_t j = 0, below = 0;
        for (int i = 0; i < n_; ++i)
            if (x[i] > 0) {
                x[i] = Lowest(i, c);
                ++j;
                below += i < v_;
            }
        *present = j;
        *below_v = below;
    }
    ++*node;
    if (*slot)
        *slot += m_;
    for (int k = 0; k < n_; ++k)
        values[k] = (255.0 - breakpoints_[k][x[k]]) / 255.0;
}

void VariableResolutionTable::Evaluate(const uint8_t *const *inputs, int32_t input_step, uint8_t *const *outputs,
                                       int32_t output_step, int32_t pixels) const
{
    if (n_ == 0 || data_.empty())
        return;
    std::vector<double> d(n_), f(n_);
    std::vector<int32_t> lower(n_), size(n_), order(n_), vert(n_);
    std::vector<double> acc(m_);
    for (int32_t px = 0; px < pixels; ++px) {
        int32_t j = 0;
        bool reduced = false;
        for (int k = 0; k < n_; ++k) {
            const uint8_t b = inputs[k][static_cast<size_t>(px) * input_step];
            const auto &B = breakpoints_[k];
            const int32_t R = resolutions_[k];
            double pos;
            if (b == 0 || b < B[0]) {
                pos = 0;
            } else if (b >= B[R]) {
                // At or above the last breakpoint: the node sampled with it.
                pos = R;
            } else {
                int32_t i = 0;
                while (i + 1 < R && !(b < B[i + 1]))
                    ++i;
                pos = i + double(b - B[i]) / double(B[i + 1] - B[i]);
            }
            d[k] = pos;
            if (pos > 0) {
                ++j;
                reduced = reduced || k < v_;
            }
        }
        const int32_t a = reduced && j > 0 ? (1 << (j - 1)) : 1;
        for (int k = 0; k < n_; ++k) {
            if (d[k] <= 0) {
                lower[k] = 0;
                size[k] = 0;
                continue;
            }
            const int32_t e = resolutions_[k] % a;
            if (e > d[k]) {
                lower[k] = 0;
                size[k] = e;
            } else {
                lower[k] = e + a * static_cast<int32_t>((d[k] - e) / a);
                size[k] = d[k] == lower[k] ? 0 : a;
            }
            if (lower[k] + size[k] > resolutions_[k])
                size[k] = resolutions_[k] - lower[k];
        }
        for (int k = 0; k < n_; ++k) {
            f[k] = size[k] > 0 ? (d[k] - lower[k]) / size[k] : -1.0;
            order[k] = k;
        }
        std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return f[x] > f[y]; });
        std::fill(acc.begin(), acc.end(), 0.0);
        vert = lower;
        auto add_vertex = [&](double w) {
            if (w <= 0)
                return;
            // Vertices off their subset's grid (only with v > 0) are snapped onto it.
            std::vector<int32_t> x(vert);
            const int32_t c = Step(SubsetOf(x.data()));
            for (int k = 0; k < n_; ++k)
                if (x[k] > 0) {
                    const int32_t lo = Lowest(k, c);
                    int32_t q = lo + c * static_cast<int32_t>(std::lround(double(x[k] - lo) / c));
                    x[k] = std::clamp(q, lo, resolutions_[k]);
                }
            const int64_t node = NodeNumber(x.data());
            if (node < 0 || node >= node_count_)
                return;
            const uint8_t *slot = data_.data() + static_cast<size_t>(node) * m_;
            for (int o = 0; o < m_; ++o)
                acc[o] += w * slot[o];
        };
        double prev_f = 1.0;
        for (int t = 0; t <= n_; ++t) {
            const double ft = t < n_ ? std::max(f[order[t]], 0.0) : 0.0;
            add_vertex(prev_f - ft);
            if (t < n_)
                vert[order[t]] += size[order[t]];
            prev_f = ft;
        }
        for (int o = 0; o < m_; ++o)
            outputs[o][static_cast<size_t>(px) * output_step] =
                static_cast<uint8_t>(std::clamp(std::trunc(acc[o] + 1e-9), 0.0, 255.0));
    }
}
