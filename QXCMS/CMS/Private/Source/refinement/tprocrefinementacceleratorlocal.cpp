// Local refinement accelerator: per-pair corrections on the corners of the lattice cell that
// holds each pair's input, interpolated tetrahedrally between the nodes.
#include "tprocrefinementacceleratorlocal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace {

// Nodes lie 5 units apart on the 8-bit scale, so node 3 is at 15 and node 51 at 255.
double node_position(int32_t i) { return i * 255.0 / 51.0; }

} // namespace

TProcRefinementAcceleratorLocal::TProcRefinementAcceleratorLocal(TLibrary *library, int32_t lo, int32_t hi,
                                                                 int32_t pixels, int32_t samples, int32_t n,
                                                                 int32_t trace, const uint8_t *const *inputs,
                                                                 const uint8_t *const *outputs)
    : TProcRefinementAccelerator(library, lo, hi, 0, samples, n, n, inputs, outputs), n_(n), min_(std::min(lo, hi)),
      max_(std::max(lo, hi))
{
    // An unusable setup leaves status_ at -1 with no corrections built, and Convert() then refuses
    // to run.
    if (n_ < 1 || n_ > kMaxInks || samples < 0 || max_ <= min_) {
        status_ = -1;
        return;
    }
    OpenAcceleratorTrace(trace);
    char line[256];
    std::snprintf(line, sizeof line, "Initializing conversion for %d samples\n", int(pixels));
    PrintAcceleratorTrace(line);
    for (int32_t s = 0; s < samples; ++s) {
        const uint8_t *x = input_sample(s);
        const uint8_t *y = expected_sample(s);
        std::vector<int32_t> upper(static_cast<size_t>(n_));
        std::vector<int32_t> between;
        for (int32_t c = 0; c < n_; ++c) {
            // Finds the first node at or above the input: 12 gives node 3, at 15.
            int32_t u = 0;
            while (u < kNodes - 1 && node_position(u) < x[c])
                ++u;
            upper[size_t(c)] = u;
            // A channel sitting on a node needs no second corner. One that lies between nodes has
            // an upper index of at least 1, so the node below it exists.
            if (std::fabs(x[c] - node_position(u)) > 0.1)
                between.push_back(c);
        }
        const int32_t m = int32_t(between.size());
        const int32_t K = 1 << m;
        // Must run before this pair's count is pushed, because back() still has to refer to the
        // previous pair.
        cornerStart_.push_back(int32_t(cornerCount_.empty() ? 0 : cornerStart_.back() + cornerCount_.back()));
        cornerCount_.push_back(K);
        std::snprintf(line, sizeof line, "Conversions for pair %d: %d conversions\n", int(s + 1), int(K));
        PrintAcceleratorTrace(line);
        for (int32_t l = 0; l < K; ++l) {
            std::vector<int32_t> nodes(upper);
            std::vector<bool> onUpper(size_t(n_), true);
            // The bits of l choose the corner, the first in-between channel taking the highest
            // bit. With two such channels, l = 2 means upper for the first and lower for the
            // second.
            for (int32_t j = 1; j <= m; ++j) {
                const int32_t c = between[size_t(j - 1)];
                const int32_t e = K >> j;
                const bool up = ((l / e) & 1) != 0;
                nodes[size_t(c)] = up ? upper[size_t(c)] : upper[size_t(c)] - 1;
                onUpper[size_t(c)] = up;
            }
            std::vector<double> v(static_cast<size_t>(n_));
            // Begins with the node's own position moved by the pair's full correction y - x.
            for (int32_t c = 0; c < n_; ++c)
                v[size_t(c)] = node_position(nodes[size_t(c)]) + (y[c] - x[c]);
            for (int32_t k : between) {
                // Shares out the correction so that the nearer corner gets more, while
                // interpolating at the input still returns the whole of it. With one channel and g
                // = 0.8, the upper corner gets 1.2 and the lower 0.2 times the correction: 0.8 *
                // 1.2 + 0.2 * 0.2 = 1. If no channel lies between nodes, the loop is skipped and m
                // = 0 is not divided by.
                const double lower = node_position(upper[size_t(k)] - 1);
                const double g = (x[k] - lower) / (node_position(upper[size_t(k)]) - lower);
                double t;
                if (g >= 0.5)
                    t = onUpper[size_t(k)] ? (1 - g) / m : -g / m;
                else
                    t = onUpper[size_t(k)] ? -(1 - g) / m : g / m;
                for (int32_t c = 0; c < n_; ++c)
                    v[size_t(c)] += t * (y[c] - x[c]);
            }
            std::snprintf(line, sizeof line, "%3d - ", int(l + 1));
            PrintAcceleratorTrace(line);
            for (double value : v) {
                std::snprintf(line, sizeof line, "%3.5f ", value);
                PrintAcceleratorTrace(line);
            }
            PrintAcceleratorTrace("\n");
            cornerNodes_.insert(cornerNodes_.end(), nodes.begin(), nodes.end());
            cornerValues_.insert(cornerValues_.end(), v.begin(), v.end());
            // The node takes the corner value scaled into the limits; a later sample wins.
            std::vector<double> scaled(static_cast<size_t>(n_));
            // Values beyond the limits are stored as they are; clamping waits until Convert()
            // writes the result.
            for (int32_t c = 0; c < n_; ++c)
                scaled[size_t(c)] = v[size_t(c)] * (hi - lo) / 255.0 + lo;
            nodes_[Key(nodes.data())] = std::move(scaled);
        }
    }
    Prepare(pixels);
    Verify(0);
    CloseAcceleratorTrace();
}

// Packs 6 bits per channel, enough for indices up to 63, with the first eight channels in low and
// the rest in high. Nodes 3 and 1 give 3 * 64 + 1 = 193.
TProcRefinementAcceleratorLocal::NodeKey TProcRefinementAcceleratorLocal::Key(const int32_t *nodes) const
{
    NodeKey k;
    for (int32_t c = 0; c < n_; ++c) {
        uint64_t &word = c < 8 ? k.low : k.high;
        word = (word << 6) | uint64_t(nodes[c] & 63);
    }
    return k;
}

void TProcRefinementAcceleratorLocal::NodeValue(const int32_t *nodes, double *out) const
{
    const auto it = nodes_.find(Key(nodes));
    if (it != nodes_.end()) {
        std::copy(it->second.begin(), it->second.end(), out);
        return;
    }
    // A node no pair touches gives its own position within the limits back.
    for (int32_t c = 0; c < n_; ++c)
        out[c] = min_ + nodes[c] * (max_ - min_) / double(kNodes - 1);
}

// An unknown pair reports 0 corners, which also makes GetCornerValues() return null for it.
int32_t TProcRefinementAcceleratorLocal::GetCornerCount(int32_t sample) const
{
    return sample >= 0 && size_t(sample) < cornerCount_.size() ? cornerCount_[size_t(sample)] : 0;
}

const double *TProcRefinementAcceleratorLocal::GetCornerValues(int32_t sample, int32_t corner) const
{
    if (corner < 0 || corner >= GetCornerCount(sample))
        return nullptr;
    // Points to n_ values in the object's own storage, so the pointer must not outlive the object.
    return &cornerValues_[size_t(cornerStart_[size_t(sample)] + corner) * size_t(n_)];
}

void TProcRefinementAcceleratorLocal::ConvertPixel(const double *in, double *out) const
{
    // Kuhn simplex of the cell: walk from the base node along the channels in order of
    // falling fraction.
    int32_t base[16];
    double frac[16];
    int32_t order[16];
    for (int32_t c = 0; c < n_; ++c) {
        const double t = std::clamp((in[c] - min_) / (max_ - min_) * (kNodes - 1), 0.0, double(kNodes - 1));
        // The base stops one node short of the end so that the step up stays inside the lattice;
        // an input at the maximum gets fraction 1 instead.
        base[c] = std::min(int32_t(t), kNodes - 2);
        frac[c] = t - base[c];
        order[c] = c;
    }
    std::stable_sort(order, order + n_, [&](int32_t a, int32_t b) { return frac[a] > frac[b]; });
    double prev[16], cur[16];
    NodeValue(base, prev);
    for (int32_t c = 0; c < n_; ++c)
        out[c] = prev[c];
    int32_t vertex[16];
    std::copy(base, base + n_, vertex);
    for (int32_t k = 0; k < n_; ++k) {
        const int32_t c = order[k];
        ++vertex[c];
        NodeValue(vertex, cur);
        for (int32_t o = 0; o < n_; ++o) {
            // Adding the differences weights each visited node. Fractions 0.7 and 0.2 give the
            // base 0.3, the second node 0.5 and the last 0.2, which sum to 1.
            out[o] += frac[c] * (cur[o] - prev[o]);
            prev[o] = cur[o];
        }
    }
}

int32_t TProcRefinementAcceleratorLocal::Convert(const uint8_t *const *in, int32_t in_step, uint8_t *const *out,
                                                 int32_t out_step, int32_t count)
{
    if (status_ != 0 || !in || !out || count < 0)
        return -1;
    // The prepared size grows on demand, and a smaller count leaves it as it is.
    if (count > prepared_) {
        Release();
        Prepare(count);
    }
    double x[16], y[16];
    for (int32_t k = 0; k < count; ++k) {
        for (int32_t c = 0; c < n_; ++c)
            x[c] = in[c][size_t(k) * size_t(in_step)];
        ConvertPixel(x, y);
        // Clamping comes before the cast, since a value outside the byte range could not be
        // converted properly; adding 0.5 rounds to the nearest integer.
        for (int32_t c = 0; c < n_; ++c)
            out[c][size_t(k) * size_t(out_step)] = uint8_t(std::clamp(y[c], min_, max_) + 0.5);
    }
    return 0;
}

int32_t TProcRefinementAcceleratorLocal::Prepare(int32_t count)
{
    prepared_ = count > 0 ? count : 0;
    return 0;
}

int32_t TProcRefinementAcceleratorLocal::Release()
{
    prepared_ = 0;
    inPlanes_.clear();
    outPlanes_.clear();
    return 0;
}
