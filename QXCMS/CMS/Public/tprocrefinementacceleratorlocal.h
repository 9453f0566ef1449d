// Local refinement accelerator: applies each refinement pair's correction only inside the
// cell of a 52-node lattice (nodes every 5 byte levels) that holds the pair's input, so that
// the pair's input maps onto its output and everything away from the patches passes
// unchanged. The lattice keeps only the nodes the pairs changed; every other node is the
// identity, so memory grows with the pairs, not with the lattice (52^n nodes).
#pragma once

#include "tprocrefinementaccelerator.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

class TProcRefinementAcceleratorLocal : public TProcRefinementAccelerator {
public:
    static constexpr int32_t kNodes = 52;
    // Most inks a refinement converts (the inks of a refinement file).
    static constexpr int32_t kMaxInks = 16;

    // lo, hi: the byte values of 0 % and 100 %; samples: one per pair, n input and n output
    // bytes each; trace: the refinement cycle (names the trace file).
    TProcRefinementAcceleratorLocal(TLibrary *library, int32_t lo, int32_t hi, int32_t pixels, int32_t samples,
                                    int32_t n, int32_t trace, const uint8_t *const *inputs,
                                    const uint8_t *const *outputs);
    int32_t Convert(const uint8_t *const *in, int32_t in_step, uint8_t *const *out, int32_t out_step,
                    int32_t count) override;
    int32_t Prepare(int32_t count) override;
    int32_t Release() override;

    int32_t GetStatus() const { return status_; }
    int32_t GetCornerCount(int32_t sample) const;
    // Corner values (0..255 scale) of corner k of a sample, n values.
    const double *GetCornerValues(int32_t sample, int32_t corner) const;
    // The lattice value of a node (n node indices), n values.
    void NodeValue(const int32_t *nodes, double *out) const;

private:
    // A node of the lattice: one 6-bit index per channel, 16 channels in two words.
    struct NodeKey {
        uint64_t low = 0, high = 0;
        bool operator==(const NodeKey &o) const { return low == o.low && high == o.high; }
    };
    struct NodeKeyHash {
        size_t operator()(const NodeKey &k) const
        {
            return std::hash<uint64_t>()(k.low ^ (k.high * 0x9e3779b97f4a7c15ULL));
        }
    };
    NodeKey Key(const int32_t *nodes) const;
    void ConvertPixel(const double *in, double *out) const;

    int32_t status_ = 0;
    int32_t n_ = 0;
    double min_ = 0, max_ = 255;
    std::vector<int32_t> cornerStart_, cornerCount_;
    std::vector<int32_t> cornerNodes_;                                    // per corner n node indices
    std::vector<double> cornerValues_;                                    // per corner n values, 0..255 scale
    std::unordered_map<NodeKey, std::vector<double>, NodeKeyHash> nodes_; // changed nodes, table scale
    std::vector<double> inPlanes_, outPlanes_;
};
