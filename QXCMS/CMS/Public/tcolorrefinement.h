// Colour refinement: corrects a printing process from measurements. A refinement holds a list
// of refinement pairs (one chart patch each) and runs in cycles: the device prints a chart of
// the pairs' current inputs, the chart is measured, every pair gets its measurement, and each
// pair not yet within tolerance computes new input values through the process model.
//
// Device values: 1.0 no ink, 0.0 full ink. Action codes: see trefinementpair.h.
#pragma once

#include "tobj.h"
#include "trefinementpair.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TProc;
class TIlluminant;

// The best ink percentages (0 to 100 per ink) of a model for a CIELAB colour, searched from
// the start percentages by damped least-squares steps on the colour difference of the formula
// (DeltaESquared; an unknown code searches the CIE 1976 difference). The search stays near the
// start where several builds give the colour. mask: "-" marks an ink that keeps its start
// percentage (null: all inks free); black generation 4 keeps the black ink (black index, -1
// none) at its start too. The difference reached under the formula, or -1.
using TLabModel = std::function<int32_t(const double *values, double *lab)>;
double BestMatchPercent(const TLabModel &model, int32_t inks, int32_t black, const double *lab, const double *start,
                        double *out, const char *mask, int32_t blackGeneration, int32_t differenceFormula = 0);

class TColorRefinement : public TCMSObj {
public:
    explicit TColorRefinement(TLibraryRef library, int32_t nrOfInks = 0, int32_t inkSet = 0);
    // Same library, inks, ink set, cycle, difference function and a copy of every pair; no
    // process, zero tolerance, not paper-relative.
    TColorRefinement(const TColorRefinement &other);
    TColorRefinement &operator=(const TColorRefinement &) = delete;
    ~TColorRefinement() override;

    // ---- policy (virtual)
    virtual int32_t GetSeparationMode() const { return 0; }
    virtual double GetSeparationWeight(double) const { return 0.0; }
    virtual int32_t EndCycle(int32_t abort) { return FinishCycle(abort); }
    virtual int32_t AcceptMeasurement(int32_t index, const double *measured);
    virtual int32_t RefinePair(int32_t index, const double *measured);
    virtual int32_t EvaluateGridChart(int32_t index, const std::vector<std::array<double, 3>> &measured, bool accept);
    virtual int32_t FinishCycle(int32_t abort) = 0;
    virtual bool RoundsToNearest(int32_t) const { return false; }
    virtual bool PrefersAcceptance(double) const { return false; }
    virtual bool HandleRegression(double now2, double prev2, const double *measured, double *aim, const double *target,
                                  const double *previous, int32_t index, int32_t *code);

    // ---- process model (virtual so that a refinement can work against another model)
    // Lab of device values; 0 or -1.
    virtual int32_t ModelDevToLab(const double *values, double *lab);
    // Device values of a Lab colour (values holds the start and receives the result); the
    // mask's "-" inks stay. 0 or -1.
    virtual int32_t ModelLabToDev(const double *lab, double *values, const char *mask);

    // ---- step helpers
    static int32_t StepWeights(const double *target, const double *measured, double *weights);
    bool ComputeCorrection(int32_t index, double now2, const double *measured, const double *current, double *aim,
                           const double *lastAim, const double *target, double *candidate, int32_t *code);
    // With at most four inks the candidate is solved again from itself with the current
    // black kept (the black of the printed input stays), then the factor of the step.
    double DampingFactor(double *candidate, const double *current, const double *aim);
    // Best match of the model (ModelDevToLab) from start percentages, see BestMatchPercent.
    double ModelBestMatch(const double *lab, const double *start, double *out, const char *mask,
                          int32_t blackGeneration);
    // The best match of the refinement step: ProcBestMatch of the refined process from the start
    // percentages (first option set, the given second option, difference formula 0, the mask,
    // the CMYK policy GetSeparationMode, the tolerance GetSeparationWeight, the black kept);
    // without a process, ModelBestMatch. The difference reached, or -1.
    double SolveBestMatch(const double *lab, const double *start, double *out, int32_t option2, const char *mask);
    // stepFactor for the current cycle: 0.6, times 1.25 per cycle above 2, at most 1.
    void UpdateStepFactor();

    // ---- accessors
    int32_t GetStatus() const { return status_; }
    void SetStatus(int32_t status) { status_ = status; }
    int32_t GetNrOfInks() const { return nrOfInks_; }
    void SetNrOfInks(int32_t n) { nrOfInks_ = n; }
    int32_t GetInkSet() const { return inkSet_; }
    void SetInkSet(int32_t id) { inkSet_ = id; }
    int32_t GetCycle() const { return cycle_; }
    void SetCycle(int32_t cycle) { cycle_ = cycle; }
    void NextCycle() { ++cycle_; }
    int32_t GetDifferenceFunction() const { return differenceFunction_; }
    void SetDifferenceFunction(int32_t f) { differenceFunction_ = f; }
    int32_t GetNrOfPairs() const { return int32_t(pairs_.size()); }
    const TIlluminant *GetIlluminant() const { return illuminant_; }
    bool IsPaperRelative() const { return paperRelative_; }
    void SetPaperRelative(bool on) { paperRelative_ = on; }
    TProc *GetProc() const { return proc_; }
    double GetTolerance() const { return tolerance_; }
    void SetTolerance(double t) { tolerance_ = t; }
    const char *GetInkLockMask() const { return inkLockMask_.empty() ? nullptr : inkLockMask_.c_str(); }
    double GetStepFactor() const { return stepFactor_; }

    // ---- process
    void SetProc(TProc *process);
    int32_t SetSessionProcess(const char *processName, bool paperRelative, double tolerance, const char *mask);
    void ReleaseProc();

    // ---- pairs
    int32_t AddPair(std::unique_ptr<TRefinementPair> pair);
    TRefinementPair *GetPair(int32_t index) const;
    static void RoundLab(const double *in, double *out);

    // ---- reports
    // "cmykrogbv" letters of the refinement's ink set, empty when the set is unknown.
    std::string InkLetters() const;
    int32_t ReportHeader(FILE *file) const;
    double ReportPairLine(int32_t index, FILE *file) const;
    void ReportPair(int32_t index, FILE *file) const;

protected:
    double DeltaE2(const double *a, const double *b) const;

    int32_t status_ = 0;
    int32_t nrOfInks_ = 0;
    int32_t inkSet_ = 0;
    int32_t cycle_ = 0;
    bool paperRelative_ = false;
    double tolerance_ = 0.0;
    std::string inkLockMask_;
    TProc *proc_ = nullptr; // one reference through the process factory
    const TIlluminant *illuminant_ = nullptr;
    int32_t differenceFunction_ = 0;
    double stepFactor_ = 0.6;
    std::vector<std::shared_ptr<TRefinementPair>> pairs_;
};
