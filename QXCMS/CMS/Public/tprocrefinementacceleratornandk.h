// Chart refinement accelerator for three or four inks: the refinement pairs form a regular
// chart, the last ink printed at a few levels and, at every level, a full grid of the other
// inks. One interpolation table per level holds the pairs' output bytes on that grid; a pixel
// is interpolated in the two levels around its last-ink byte and between them.
#pragma once

#include "tprocrefinementaccelerator.h"

#include <cstdint>
#include <vector>

struct md_tetrad_t;

class TProcRefinementAcceleratorNAndK : public TProcRefinementAccelerator {
public:
    // lo, hi: the bytes of 0 % and 100 % (either order); n input inks (3 or 4) and m output
    // channels; inputs / outputs: one byte vector of n / m per sample; trace: the trace number.
    TProcRefinementAcceleratorNAndK(TLibrary *library, int32_t lo, int32_t hi, int32_t pixels, int32_t samples,
                                    int32_t n, int32_t m, int32_t trace, const uint8_t *const *inputs,
                                    const uint8_t *const *outputs);
    ~TProcRefinementAcceleratorNAndK() override;

    int32_t Convert(const uint8_t *const *in, int32_t in_step, uint8_t *const *out, int32_t out_step,
                    int32_t count) override;
    int32_t Prepare(int32_t count) override;
    int32_t Release() override;

    // 0 usable; -1 when the chart is not recognised.
    int32_t GetStatus() const { return status_; }
    int32_t GetNrOfLevels() const { return int32_t(levels_.size()); }
    // The last ink's byte of a level, -1 for an unknown level.
    int32_t GetLevelByte(int32_t level) const;
    // The node bytes of a level (shared by its grid axes); empty for an unknown level.
    std::vector<int32_t> GetNodeBytes(int32_t level) const;

private:
    struct Level {
        int32_t byte = 0;
        std::vector<int32_t> nodes;
        md_tetrad_t *table = nullptr;
        std::vector<double> coordinate; // per byte min..max
    };

    void BuildLevels();
    void BuildLookup();
    // Grid coordinate in [0, 1] of byte v on the sorted node bytes of one level.
    double Coordinate(const std::vector<int32_t> &nodes, int32_t v) const;
    void Grow(int32_t count);
    int32_t ConvertBatch(const uint8_t *const *in, int32_t in_step, uint8_t *const *out, int32_t out_step,
                         int32_t count);

    int32_t status_ = 0;
    int32_t n_ = 0, m_ = 0;
    int32_t lo_ = 0, hi_ = 0;
    int32_t min_ = 0, max_ = 255;
    std::vector<Level> levels_;
    // Per byte of the last ink (min..max): lower and upper level and the upper level's weight.
    std::vector<int32_t> lowerLevel_, upperLevel_;
    std::vector<double> upperWeight_;
    // Work buffers: per level (n - 1) input and m output planes, grown to the largest batch the
    // level received; per pixel its levels, weight and places in the two batches.
    int32_t room_ = 0;
    std::vector<std::vector<double>> levelIn_, levelOut_;
    std::vector<int32_t> levelCount_;
    std::vector<int32_t> pixelLower_, pixelUpper_, posLower_, posUpper_;
    std::vector<double> pixelWeight_;
};
