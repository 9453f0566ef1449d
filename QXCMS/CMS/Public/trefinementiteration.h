// Refinement iterations: one step of the refinement of one colour (device values printed,
// measured and compared with the target Lab). The plain kind, the projection kind (values
// projected towards the target) and the grid kind (several candidate value sets, one chosen).
// Device values: 1.0 = no ink. Iterations belong to their refinement pair.
#pragma once

#include <cstdint>
#include <vector>

// What an iteration asks of the refinement pair that owns it.
class TRefinementIterationOwner {
public:
    virtual ~TRefinementIterationOwner() = default;
    // The pair's target Lab, or null when the pair has none.
    virtual const double *GetPairTargetLab() const = 0;
    // Tolerance (delta E) and colour-difference formula of the pair's refinement.
    virtual double GetRefinementTolerance() const = 0;
    virtual int32_t GetRefinementFormula() const = 0;
};

class TRefinementIteration {
public:
    enum Action : int32_t { kNew = -4, kValuesSet = -6, kProjection = -3, kGrid = 8 };

    explicit TRefinementIteration(TRefinementIterationOwner *pair);
    TRefinementIteration(const TRefinementIteration &other) = default;
    TRefinementIteration &operator=(const TRefinementIteration &) = delete;
    virtual ~TRefinementIteration() = default;

    virtual TRefinementIteration *Clone() const;
    virtual const double *GetCandidateLab(int32_t) const { return nullptr; }
    virtual int32_t SetCandidateLabs(const double *) { return 0; }
    // 1 for the kinds that offer candidates.
    virtual int32_t HasCandidates() const { return 0; }
    virtual int32_t GetNrOfCandidates() const { return 0; }
    virtual const double *GetCandidateValues(int32_t) const { return nullptr; }
    virtual int32_t ChooseCandidate(int32_t, const double *) { return 0; }
    virtual int32_t GetChoiceParameter() const { return -1; }
    virtual int32_t GetChosenIndex() const { return -1; }

    // Stores the measurement once (-1 for a second one); the iteration is done when the
    // measurement lies strictly within the refinement's tolerance of the target. 0.
    int32_t SetMeasured(const double *lab);
    // Replaces the device values (n of them; with n 0 nothing is stored); action -6. 0.
    int32_t SetValues(const double *values, int32_t n = -1);

    TRefinementIterationOwner *pair() const { return pair_; }
    int32_t GetNrOfValues() const { return int32_t(values_.size()); }
    const double *GetValues() const { return values_.empty() ? nullptr : values_.data(); }
    const double *GetTargetLab() const { return target_; }
    const double *GetExpectedLab() const { return expected_; }
    const double *GetMeasuredLab() const { return measured_; }
    int32_t GetAction() const { return action_; }
    void SetAction(int32_t action) { action_ = action; }
    void SetExpectedLab(const double *lab);
    void SetTargetLab(const double *lab);
    bool IsMeasured() const { return isMeasured != 0; }
    bool IsDone() const { return withinTolerance != 0; }

protected:
    TRefinementIteration(TRefinementIterationOwner *pair, int32_t n, const double *values, const double *target,
                         const double *expected, int32_t action);
    void MarkDoneWithoutInk();

    TRefinementIterationOwner *pair_; // borrowed: the pair owns the iteration
    std::vector<double> values_;
    double target_[3] = {};
    double expected_[3] = {};
    double measured_[3] = {};
    int32_t action_ = kNew;
    uint8_t isMeasured = 0;
    uint8_t withinTolerance = 0;
};

class TRefinementProjectionIteration : public TRefinementIteration {
public:
    TRefinementProjectionIteration(TRefinementIterationOwner *pair, int32_t n, const double *values,
                                   const double *target, const double *expected, int32_t action);
    // Action -3, with the measurement set.
    TRefinementProjectionIteration(TRefinementIterationOwner *pair, int32_t n, const double *values,
                                   const double *target, const double *expected, const double *measured);
    TRefinementProjectionIteration(const TRefinementProjectionIteration &other);
    TRefinementIteration *Clone() const override;
};

class TRefinementGridIteration : public TRefinementIteration {
public:
    // candidates: m sets of n values, one after the other; candidate_labs: m Labs or null.
    TRefinementGridIteration(TRefinementIterationOwner *pair, int32_t n, int32_t m, const double *candidates,
                             const double *target, const double *candidate_labs, int32_t choice = -1);
    TRefinementGridIteration(const TRefinementGridIteration &other) = default;
    TRefinementIteration *Clone() const override;
    const double *GetCandidateLab(int32_t index) const override;
    int32_t SetCandidateLabs(const double *labs) override;
    int32_t HasCandidates() const override { return 1; }
    int32_t GetNrOfCandidates() const override { return m_; }
    const double *GetCandidateValues(int32_t index) const override;
    // The candidate's values become the iteration's values, with its expected Lab. 0, or -1
    // for an index outside the candidates.
    int32_t ChooseCandidate(int32_t index, const double *expected) override;
    int32_t GetChoiceParameter() const override { return choice_; }
    int32_t GetChosenIndex() const override { return chosen_; }

private:
    int32_t m_ = 0;
    std::vector<double> candidates_;
    std::vector<double> candidate_labs_;
    int32_t choice_ = -1;
    int32_t chosen_ = -1;
};
