// Sampled table over n byte inputs and m byte outputs that stores one grid per subset of
// present (non-zero) inputs, so a node with absent inputs is stored once, in the block of
// exactly its present inputs. With a reduced input count v > 0, subsets that contain one
// of the first v inputs use a grid coarsened by 2^(present count - 1).
#pragma once

#include <cstdint>
#include <vector>

class VariableResolutionTable {
public:
    // resolutions: R_k (highest grid index) per input; breakpoints: per input, at least
    // R_k + 1 ascending bytes (the input byte at each grid index).
    VariableResolutionTable(const int32_t *resolutions, const uint8_t *const *breakpoints, int32_t n, int32_t v,
                            int32_t m);
    ~VariableResolutionTable() = default;
    VariableResolutionTable(const VariableResolutionTable &) = delete;
    VariableResolutionTable &operator=(const VariableResolutionTable &) = delete;

    // The slot of node 0, or null when the table could not be allocated.
    void GetData(uint8_t **data);
    // Advances the index vector and the slot to the next node and writes its input values.
    void NextNode(int32_t *x, int32_t *node, int *done, int32_t *below_v, int32_t *present, uint8_t **slot,
                  double *values);
    void Evaluate(const uint8_t *const *inputs, int32_t input_step, uint8_t *const *outputs, int32_t output_step,
                  int32_t pixels) const;

    int64_t NodeCount() const { return node_count_; }
    int32_t SubsetOffset(uint32_t subset) const { return subset < offsets_.size() ? offsets_[subset] : -1; }
    // Node number of an index vector (absent inputs 0); -1 when it is not a node.
    int64_t NodeNumber(const int32_t *x) const;

private:
    int32_t Step(uint32_t subset) const;
    uint32_t SubsetOf(const int32_t *x) const;
    int32_t Lowest(int k, int32_t c) const;

    std::vector<int32_t> resolutions_;
    std::vector<std::vector<uint8_t>> breakpoints_;
    int32_t n_ = 0;
    int32_t m_ = 0;
    int32_t v_ = 0;
    std::vector<uint8_t> data_;
    std::vector<int32_t> offsets_;
    int64_t node_count_ = 0;
};
