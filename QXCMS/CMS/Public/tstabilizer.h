// Ink-set stabiliser of a multi-ink process: turns a target colour, or a build found for it,
// into a stable build that keeps to one ink family, uses fewer inks, prints inks solid where
// that costs little colour difference, leaves out black or small amounts where tolerable and
// avoids ink pairs the user ruled out (settings: TStabilizePar).
//
// Amounts at this interface are device values per process ink: 1 no ink, 0 solid. Results
// are snapped: below 0.0001 exactly 0, above 0.9999 exactly 1.
//
// Result codes: 0 done; 1 no converter or process; 2 the converter could not be made;
// 4 the process gives no colour; 5 the process's ink set is not classified; 6 the held
// amounts of a re-optimisation fit no ink combination (the amounts come back unchanged).
#pragma once

#include "tstabilizepar.h"

#include <cstdint>
#include <memory>

class TProc;
class ProcInksConverter;
class TStabilizerImp;

class TStabilizer {
public:
    explicit TStabilizer(TProc *process);
    // A stabiliser over a converter made by the caller (a process described by its ink types,
    // ink orders and colour model).
    explicit TStabilizer(std::unique_ptr<ProcInksConverter> converter);
    TStabilizer(const TStabilizer &) = delete;
    TStabilizer &operator=(const TStabilizer &) = delete;
    virtual ~TStabilizer();

    TProc *GetProcess() const { return process_; }
    int32_t GetStatus() const { return status_; }
    bool operator==(const TStabilizer &other) const { return process_ == other.process_; }

    // CMYK policy: 0 no restriction, 2 only the first four inks, 1 only the first four inks
    // when the tested amounts carry no ink at all.
    int32_t BestMatch(int32_t differenceFunction, const double *lab, double *out, const char *mask, int32_t cmykPolicy,
                      double tolerance, int32_t blackGeneration);
    int32_t StabilizedBestMatch(const TStabilizePar &parameters, const double *lab, double *out, int32_t *changed,
                                const char *mask, int32_t cmykPolicy, double tolerance, int32_t blackGeneration);
    int32_t Stabilize(const TStabilizePar &parameters, const double *lab, const double *amounts, double *out,
                      int32_t *changed, const char *mask, int32_t cmykPolicy);
    int32_t Reoptimize(int32_t differenceFunction, const double *lab, const double *amounts, const bool *held,
                       double *out, const char *mask, int32_t cmykPolicy, double tolerance, int32_t blackGeneration);

private:
    TProc *process_ = nullptr;
    int32_t status_ = 0;
    std::unique_ptr<TStabilizerImp> imp_;
};
