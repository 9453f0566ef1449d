// Refinement iterations: plain, projection and grid steps of the refinement of one colour.
#include "trefinementiteration.h"

#include "tcolorimetry.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {
// Records the steps of refining one colour: device values, where 1 means no ink, with their
// target, expected and measured Lab. A step is created with values or grid candidates, may have a
// candidate chosen, and is then measured once, which decides whether it lies within the pair's
// tolerance. The projection kind also counts a colour without ink as done, and the grid kind keeps
// several candidates until one is copied into the values. Iterations refer to the owning pair
// without owning it. A null Lab pointer passed to this helper keeps the stored values.
void copy3(double *dst, const double *src)
{
    if (src)
        std::memcpy(dst, src, 3 * sizeof(double));
}
} // namespace

TRefinementIteration::TRefinementIteration(TRefinementIterationOwner *pair) : pair_(pair) {}

TRefinementIteration::TRefinementIteration(TRefinementIterationOwner *pair, int32_t n, const double *values,
                                           const double *target, const double *expected, int32_t action)
    : pair_(pair), action_(action)
{
    if (n > 0 && values) {
        try {
            values_.assign(values, values + n);
        } catch (const std::bad_alloc &) {
            values_.clear(); // the iteration stays without values
        }
    }
    copy3(target_, target);
    copy3(expected_, expected);
}

// The caller owns the copy, which keeps pointing to the same pair. Derived kinds have their own
// version so that their extra data is copied too.
TRefinementIteration *TRefinementIteration::Clone() const { return new (std::nothrow) TRefinementIteration(*this); }

void TRefinementIteration::SetExpectedLab(const double *lab) { copy3(expected_, lab); }
void TRefinementIteration::SetTargetLab(const double *lab) { copy3(target_, lab); }

// Accepts one measurement; a second call returns -1 and changes nothing. The pair's target takes
// precedence over the iteration's own, and without a pair the tolerance is not judged.
int32_t TRefinementIteration::SetMeasured(const double *lab)
{
    if (isMeasured)
        return -1;
    copy3(measured_, lab);
    isMeasured = 1;
    const double *reference = pair_ && pair_->GetPairTargetLab() ? pair_->GetPairTargetLab() : target_;
    if (pair_) {
        const double tol = pair_->GetRefinementTolerance();
        const double d2 = DeltaESquared(measured_, reference, pair_->GetRefinementFormula());
        // Comparing squares avoids a root: with a tolerance of 2, a squared difference of 3.9
        // passes and 4 does not. The lower bound rejects negative results.
        if (d2 >= 0 && d2 < tol * tol)
            withinTolerance = 1;
    }
    return 0;
}

int32_t TRefinementIteration::SetValues(const double *values, int32_t n)
{
    // A negative count means the current length, so the caller's array must hold at least that
    // many values.
    if (n < 0)
        n = int32_t(values_.size());
    if (values && n > 0) {
        try {
            values_.assign(values, values + n);
        } catch (const std::bad_alloc &) {
            values_.clear();
        }
    }
    // The action changes even when no values were copied.
    action_ = kValuesSet;
    return 0;
}

void TRefinementIteration::MarkDoneWithoutInk()
{
    // The test for an empty list is needed because all_of is true for one, which would mark an
    // iteration without values as done.
    if (!values_.empty() && std::all_of(values_.begin(), values_.end(), [](double v) { return v >= 1.0; }))
        withinTolerance = 1;
}

TRefinementProjectionIteration::TRefinementProjectionIteration(TRefinementIterationOwner *pair, int32_t n,
                                                               const double *values, const double *target,
                                                               const double *expected, int32_t action)
    : TRefinementIteration(pair, n, values, target, expected, action)
{
    MarkDoneWithoutInk();
}

TRefinementProjectionIteration::TRefinementProjectionIteration(TRefinementIterationOwner *pair, int32_t n,
                                                               const double *values, const double *target,
                                                               const double *expected, const double *measured)
    : TRefinementIteration(pair, n, values, target, expected, kProjection)
{
    SetMeasured(measured);
    MarkDoneWithoutInk();
}

// The rule for colours without ink is applied again to the copied values.
TRefinementProjectionIteration::TRefinementProjectionIteration(const TRefinementProjectionIteration &other)
    : TRefinementIteration(other)
{
    MarkDoneWithoutInk();
}

TRefinementIteration *TRefinementProjectionIteration::Clone() const
{
    return new (std::nothrow) TRefinementProjectionIteration(*this);
}

TRefinementGridIteration::TRefinementGridIteration(TRefinementIterationOwner *pair, int32_t n, int32_t m,
                                                   const double *candidates, const double *target,
                                                   const double *candidate_labs, int32_t choice)
    : TRefinementIteration(pair, 0, nullptr, target, nullptr, kGrid), choice_(choice)
{
    // Candidates are rows of n values and their Labs rows of three, both in the same order. On bad
    // input the iteration stays without values and candidates.
    if (n <= 0 || m <= 0 || !candidates)
        return;
    try {
        values_.assign(size_t(n), 1.0);
        candidates_.assign(candidates, candidates + size_t(n) * size_t(m));
        if (candidate_labs)
            candidate_labs_.assign(candidate_labs, candidate_labs + size_t(m) * 3);
        // Set after the buffers, so that a failed allocation does not leave a count for candidates
        // that are not stored.
        m_ = m;
    } catch (const std::bad_alloc &) {
        values_.clear();
        candidates_.clear();
        candidate_labs_.clear();
    }
}

TRefinementIteration *TRefinementGridIteration::Clone() const
{
    return new (std::nothrow) TRefinementGridIteration(*this);
}

const double *TRefinementGridIteration::GetCandidateLab(int32_t index) const
{
    return index >= 0 && index < m_ && !candidate_labs_.empty() ? &candidate_labs_[size_t(index) * 3] : nullptr;
}

int32_t TRefinementGridIteration::SetCandidateLabs(const double *labs)
{
    if (!labs)
        return 0;
    // Reads three doubles for each of the m_ candidates and replaces the former Labs as a whole.
    candidate_labs_.assign(labs, labs + size_t(m_) * 3);
    return 0;
}

const double *TRefinementGridIteration::GetCandidateValues(int32_t index) const
{
    // The length of values_ doubles as the row width of candidates_, so it must not change while
    // candidates are in use.
    return index >= 0 && index < m_ ? &candidates_[size_t(index) * values_.size()] : nullptr;
}

int32_t TRefinementGridIteration::ChooseCandidate(int32_t index, const double *expected)
{
    if (index < 0 || index >= m_)
        return -1;
    chosen_ = index;
    const size_t n = values_.size();
    // Copies one row: with four inks, index 2 takes elements 8 to 11. The earlier range check
    // keeps the end of the row inside the buffer.
    std::copy(candidates_.begin() + std::ptrdiff_t(size_t(index) * n),
              candidates_.begin() + std::ptrdiff_t(size_t(index + 1) * n), values_.begin());
    SetExpectedLab(expected);
    return 0;
}
