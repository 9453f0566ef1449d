// Chart refinement accelerator for five inks or more: the pairs' chart is recognised as a set
// of ink combinations of three or four inks (the other inks absent or at full), one N-and-K
// accelerator is built per combination, and pixels that lie in no single combination are
// decomposed into combinations and blended.
#pragma once

#include "tprocdatastructure.h"
#include "tprocrefinementaccelerator.h"
#include "tprocrefinementacceleratornandk.h"

#include <cstdint>
#include <memory>
#include <vector>

class TProcRefinementAcceleratorMC : public TProcRefinementAccelerator {
public:
    // n channels in and out; inputs / outputs: one byte vector of n per sample; inkSet: the
    // refinement's ink-set id, which names the chart's ink combinations.
    TProcRefinementAcceleratorMC(TLibrary *library, int32_t lo, int32_t hi, int32_t pixels, int32_t samples, int32_t n,
                                 int32_t trace, const uint8_t *const *inputs, const uint8_t *const *outputs,
                                 int32_t inkSet);
    ~TProcRefinementAcceleratorMC() override;

    int32_t Convert(const uint8_t *const *in, int32_t in_step, uint8_t *const *out, int32_t out_step,
                    int32_t count) override;
    int32_t Prepare(int32_t count) override;
    int32_t Release() override;
    // Records a sample that the conversion does not reproduce, with what it produced.
    int32_t FixSample(int32_t index, const uint8_t *converted) override;

    // Empties both lists, verifies every sample and hands out the samples the conversion does
    // not reproduce: their indices and their produced bytes (n each). Both lists stay owned by
    // the accelerator. 0, or -1 for an unusable accelerator.
    int32_t CollectBadSamples(const std::vector<int32_t> **indices, const std::vector<std::vector<uint8_t>> **bytes);

    // 0 usable; -1 when the chart is not recognised.
    int32_t GetStatus() const { return status_; }
    int32_t GetNrOfCombinations() const { return int32_t(combinations_.size()); }
    // The channels of a combination in the order its accelerator reads them; empty when unknown.
    std::vector<int32_t> GetCombinationChannels(int32_t combination) const;
    // The chart's ink combinations, one role per ink (0 and up varying, -1 absent, -2 full).
    std::vector<std::vector<int32_t>> GetCombinationRoles() const;

private:
    struct Combination {
        std::vector<int32_t> channels; // the combination's inks, level ink last
        std::vector<uint8_t> defaults; // per channel: hi when full in the combination, else lo
        std::unique_ptr<TProcRefinementAcceleratorNAndK> accelerator;
        // Work planes: the combination's channels in, n channels out.
        std::vector<std::vector<uint8_t>> in, out;
        int32_t count = 0;
    };

    void BuildCombinations(int32_t trace);
    void Grow(Combination &c, int32_t count);
    int32_t ConvertBatch(const uint8_t *const *in, int32_t in_step, uint8_t *const *out, int32_t out_step,
                         int32_t count);

    int32_t status_ = 0;
    int32_t n_ = 0;
    int32_t inkSet_ = -1;
    int32_t lo_ = 0, hi_ = 255;
    int32_t min_ = 0, max_ = 255;
    std::vector<Combination> combinations_;
    TProcDataStructure structure_;
    // Per pixel of a call: its series (-1 for the rest), and for rest pixels the decomposition.
    std::vector<int32_t> group_, position_;
    std::vector<int32_t> parts_;
    std::vector<int32_t> partSeries_, partPosition_; // rest pixel r, entry j at r * K + j
    std::vector<double> partWeight_;
    std::vector<int32_t *> seriesPtr_;
    std::vector<double *> weightPtr_;
    std::vector<int32_t> badIndices_;
    std::vector<std::vector<uint8_t>> badBytes_;
};
