// A refinement pair: one patch of a refinement chart followed through the refinement cycles
// of a colour refinement. It holds the ink amounts printed for the patch (input), the amounts
// the corrected conversion must produce for it (output), the target Lab and the history of
// iterations (values tried, the Lab the model predicts for them, the Lab measured, and the
// action that produced them).
//
// Device values: 1.0 no ink, 0.0 full ink; bytes are ink amounts (1 - value) * 255.
#pragma once

#include "trefinementiteration.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <vector>

class TColorRefinement;
struct RDB;

// Iterations a pair can hold.
inline constexpr int32_t REFINEMENT_MAX_ITERATIONS = 128;
// Grid points a stored grid iteration may declare.
inline constexpr int32_t REFINEMENT_MAX_GRID_POINTS = 4096;

// The course of one pair's refinement, for callers that show or analyse it: the printed
// input, the last values tried, the target, how the pair ended and one step per iteration
// after the first. A record with an empty input list is empty.
struct TRefinementHistory {
    struct Step {
        std::vector<double> measuredLab; // of the iteration before the step (empty when not measured)
        std::vector<double> values;      // of the iteration before the step
        // 0 kept (actions 0 and 7), 1 refined, 2 given up (9, -1, -2), 3 grid chart, 4 reverted.
        int32_t kind = 1;
        std::vector<std::vector<double>> gridPoints, gridLabs; // kind 3 only
    };
    std::vector<double> input, values, target;
    // 0 within tolerance, 1 still refined or settled, 2 failed after a grid chart.
    int32_t status = 0;
    std::vector<Step> steps;
};

class TRefinementPair : public TRefinementIterationOwner {
public:
    // From values and target: input and output are the truncated bytes of values; action -6.
    TRefinementPair(TColorRefinement *refinement, const double *values, const double *target);
    // A pair whose output differs from its input (rounded bytes); the first iteration carries
    // the output values with the given action.
    TRefinementPair(TColorRefinement *refinement, const double *input, const double *output, const double *target,
                    int32_t action);
    // A measured chart patch: the first iteration is the initial measurement (action -3).
    TRefinementPair(TColorRefinement *refinement, const double *input, const double *output, const double *target,
                    const double *aim, const double *measured);
    // Reads the pair from a topic of a refinement file's text. GetStatus() is 0 for a sound
    // pair and -1 when an item the writer always writes is missing, short or out of range.
    TRefinementPair(TColorRefinement *refinement, const char *text, const char *topic);
    // A copy for another refinement (or the same one when null).
    TRefinementPair(const TRefinementPair &other, TColorRefinement *refinement = nullptr);
    TRefinementPair &operator=(const TRefinementPair &) = delete;
    ~TRefinementPair() override;

    int32_t GetStatus() const { return status_; }

    // ---- iteration owner
    const double *GetPairTargetLab() const override { return ideal_.empty() ? nullptr : ideal_.data(); }
    double GetRefinementTolerance() const override;
    int32_t GetRefinementFormula() const override;

    // ---- storage and reports
    int32_t Write(RDB *file, const char *topic) const;
    int32_t PrintAction(FILE *file) const;
    double PrintDeltaE(FILE *file) const;

    // ---- recording and appending (on the last iteration); -3 when the pair is full
    int32_t SetMeasurement(const double *lab);
    int32_t AddRefinement(const double *values, const double *aim, int32_t action, bool round);
    int32_t RepeatLast(int32_t action);
    int32_t Revert(bool round);
    int32_t SetLastOutput(const uint8_t *bytes);
    // v = previous + (last - previous) * x; the caller owns the array (null with fewer than
    // two iterations).
    std::unique_ptr<double[]> Interpolate(double x, bool round);
    int32_t AddInputRemeasurement();

    // The pair's history record (empty for a pair whose last action tells nothing).
    TRefinementHistory ExportHistory() const;

    // ---- grid charts
    // Ink combinations of the refined process, one integer per ink (>= 0 varying, -1 absent,
    // -2 full), as the process's ink orders give them; null when the process has none.
    using Combinations = std::vector<std::vector<int32_t>>;
    bool IsGridCandidate() const;
    // Patches a grid around the pair's current values needs (0: no grid possible); base
    // values and free channels are handed back when asked for.
    int32_t CountGridPoints(const Combinations *combinations, std::vector<double> *base = nullptr,
                            std::vector<int32_t> *channels = nullptr) const;
    // Replaces the last iteration by a grid of one step less and one step more ink per free
    // channel. 0, or -1 when no grid point is possible.
    int32_t GenerateGridChart(const Combinations *combinations);
    // A grid of up to budget points in levels of single-channel and channel-pair offsets
    // around the last values; the last point is the base itself (the prediction). 0 or -1.
    int32_t GenerateExtendedGridChart(int32_t budget, const Combinations *combinations);
    // Its steps. The channel sets that may vary: one per ink combination (of more than four
    // inks) that leaves a channel absent or full and fits the input, else one set of every
    // channel the lock mask leaves free (the first four only in separation modes 1 and 2
    // while no further ink is used).
    std::vector<std::vector<int32_t>> GetFreeChannelSets(const Combinations *combinations) const;
    // Offsets (in steps per channel) of one level q around the base bytes: -q / +q on one
    // channel of a set where the bytes stay within 0..255 ...
    void GetSingleChannelOffsets(const std::vector<int32_t> &set, const std::vector<int32_t> &base, int32_t q,
                                 int32_t step, std::vector<std::vector<int32_t>> *out) const;
    // ... or (+-e, +-(q - 1)), e = 1 .. q - 1, on an ordered pair of channels of a set.
    void GetChannelPairOffsets(const std::vector<int32_t> &set, const std::vector<int32_t> &base, int32_t q,
                               int32_t step, std::vector<std::vector<int32_t>> *out) const;
    // The offsets of the grid: levels of single-channel (even) and channel-pair (odd) offsets
    // until the budget is reached or no offset within limit steps stays within the bytes,
    // each once, ordered, cut to budget - 1 and closed by the zero offset (none for a budget
    // of 0 or less; only the zero offset without a set).
    std::vector<std::vector<int32_t>> BuildGridOffsets(const std::vector<std::vector<int32_t>> &sets,
                                                       const std::vector<int32_t> &base, int32_t step, double limit,
                                                       int32_t budget) const;
    // Grids of given device values / ink fractions; the last point is the prediction.
    int32_t SetGridPoints(const std::vector<std::vector<double>> &points);
    int32_t SetGridPointsFromInks(const std::vector<std::vector<double>> &inks);
    int32_t CountGridCharts() const;

    // ---- grid iterations
    // Replaces the last iteration by a grid of m candidate value sets (n values each).
    int32_t SetGrid(int32_t m, const double *candidates, const double *labs, int32_t prediction);
    int32_t GetGridPointCount() const;
    const double *GetGridPoint(int32_t index) const;
    int32_t GetPredictionGridPoint() const;
    int32_t SetGridPointLabs(const double *labs);
    int32_t SelectGridPoint(int32_t index, const double *aim);

    // ---- queries
    int32_t GetNrOfInks() const { return nrInks; }
    int32_t GetNrOfIterations() const { return nrIterations(); }
    const uint8_t *GetInput() const { return input_.data(); }
    const uint8_t *GetOutput() const { return output_.data(); }
    const double *GetFirstValues() const;
    const double *GetLastValues() const;
    const double *GetTarget() const;
    const double *GetLastAim() const;
    const double *GetIdeal() const { return ideal_.empty() ? nullptr : ideal_.data(); }
    void SetIdeal(const double *lab);
    const double *GetInputValuesMeasured() const
    {
        return inputValuesMeasured.empty() ? nullptr : inputValuesMeasured.data();
    }
    void SetInputValuesMeasured(const double *lab);
    int32_t GetLastAction() const;
    int32_t GetPreviousAction() const;
    bool IsLastWithinTolerance() const;
    bool IsLastMeasured() const;
    bool HasLastFailed() const;
    TRefinementIteration *GetIteration(int32_t index) const;
    TColorRefinement *GetRefinement() const { return refinement_; }
    const double *GetLastMeasurement(bool skipOvershoot) const;
    double GetBestDeltaE() const;
    bool UsesExtraChannels() const;

    // After a failed action the iteration's values are not used further; the refining ones
    // are the failed ones and those that corrected the values.
    static inline const std::set<int32_t> failedActions{4, 9, -1, -2};
    static inline const std::set<int32_t> refiningActions{4, 9, -1, -2, 1, 2, 3, 5};
    static bool IsFailedAction(int32_t action);
    static bool IsRefiningAction(int32_t action);
    static const char *ActionText(int32_t action);

private:
    TRefinementPair(TColorRefinement *refinement, int32_t n);
    int32_t Append(std::unique_ptr<TRefinementIteration> iteration);
    std::unique_ptr<TRefinementIteration> NewProjection(const double *values, const double *aim, int32_t action);
    void SetOutputFrom(const double *values, bool round);
    // Iterations in use (the table holds no empty slots).
    int32_t nrIterations() const { return int32_t(iterations.size()); }
    TRefinementIteration *Last() const { return iterations.empty() ? nullptr : iterations.back().get(); }

    TColorRefinement *refinement_ = nullptr; // borrowed: the refinement owns its pairs
    int32_t nrInks = 0;
    int32_t status_ = 0;
    std::vector<uint8_t> input_;
    std::vector<uint8_t> output_;
    std::vector<double> ideal_;              // empty or 3
    std::vector<double> inputValuesMeasured; // empty or 3
    std::vector<std::unique_ptr<TRefinementIteration>> iterations;
};

// Freed patches a refinement cycle needs before it places grid charts: n - 1 below 5, else n.
inline int32_t GridChartThreshold(int32_t n) { return n < 5 ? n - 1 : n; }

// Column titles of the pair report lines: one per ink letter, then delta E and the target and
// measured Lab columns.
int32_t PrintDeltaEHeader(FILE *file, const char *inkLetters);
