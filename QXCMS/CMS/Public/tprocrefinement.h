// Process refinement: the stored correction of one printing process (its refinement pairs,
// the strategy, proofer and chart it was made for, the refinement it continues and an
// optional per-ink relinearisation), kept as "<name>.procref" in the folder "procref" of the
// colour database's writable tree.
#pragma once

#include "tcolorrefinement.h"
#include "trefinementpair.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class TProcLink;
class TProcRefinementAccelerator;
class TCgats;

class TProcRefinement : public TColorRefinement {
public:
    // Opens the refinement of that name; GetStatus() is the result of Load (0 loaded; -1
    // unreadable, empty or inconsistent; -2 written by a newer version).
    TProcRefinement(TLibraryRef library, const char *name);
    // A new refinement for a new session.
    TProcRefinement(TLibraryRef library, int32_t nrOfInks, const char *strategy, const char *proofer, const char *chart,
                    int32_t global, int32_t inkSet, const char *previous, const char *dumpSubfolder, bool loadPrevious);
    // A relinearisation-only refinement: no pairs and no session, only per-ink curves that space
    // the inks' ramps evenly; inkLimits lowers each ink's maximum by that many percent.
    TProcRefinement(TLibraryRef library, int32_t nrOfInks, const char *proofer, int32_t inkSet,
                    const std::vector<double> &inkLimits, const char *dumpSubfolder);
    TProcRefinement(const TProcRefinement &other);
    ~TProcRefinement() override;

    // Closes a refinement cycle: the worst stuck pairs become grid charts when enough patches
    // were freed, the cycle is dumped and the next one begins. 0 or -1.
    int32_t FinishCycle(int32_t abort) override;
    bool RoundsToNearest(int32_t) const override { return prooferLink_ != nullptr; }

    // ---- conversion of 8-bit device values (ink amounts 0 .. 255 between low and high)
    // Builds the accelerator from the pairs and the per-ink tables from the linearisation;
    // -1 with nothing to apply, else the accelerator's status.
    int32_t PrepareConvert(int32_t low, int32_t high, int32_t samples);
    int32_t ConvertPlanes(const uint8_t *const *in, int32_t inStep, uint8_t *const *out, int32_t outStep, int32_t count,
                          bool applyLinearisation);
    int32_t ConvertPixel(const uint8_t *in, uint8_t *out, bool applyLinearisation);
    int32_t ConvertInterleaved(const uint8_t *in, uint8_t *out, int32_t count, bool applyLinearisation);
    void EndConvert();
    // The values through the refinement this one continues (a copy without one); the earlier
    // refinement is opened and prepared on first use. 0 or -1.
    int32_t ApplyPrevious(const double *in, double *out);
    const uint8_t *GetMappingTable(int32_t ink) const { return ink >= 0 && ink < 7 ? mappingTables_[ink] : nullptr; }

    // ---- session
    // The refined process by name (tolerance 0.5, no ink lock), an optional proofer link of
    // kind "drvxu" (-1 when there is none of that name) and the cycle dump's name.
    int32_t BeginSession(const char *processName, bool paperRelative, const char *prooferLink, const char *dumpName);
    void EndSession();
    // The chart the session prints: kept as the refinement's chart data, and each of its
    // patches (paper included) becomes a chart pair with the model's colour as target.
    // 0, or -1 when a chart is already loaded or the chart does not fit the refinement.
    int32_t LoadChart(const TCgats *chart);
    const TCgats *GetChartData() const { return chartData_.get(); }
    // A pair for what the proofer link makes of the values: 6 added, -5 such a pair exists,
    // -2 no proofer link, -1 failure.
    int32_t AddProoferPair(const double *values);
    // The 8-bit amount of x (0 .. 255 scale): nearest, a fraction within 0.49 .. 0.51 to the
    // even neighbour.
    static uint8_t ProoferByte(double x);
    // A measured colour of the printed chart; cycle 0 makes the pair. Action code.
    int32_t AddMeasurement(const double *values, const double *measured);
    int32_t KeepMeasurement(const double *values, const double *measured);
    int32_t AddGridMeasurements(const double *values, const std::vector<std::array<double, 3>> &measured, bool accept);
    // Indices (after the chart pairs) of the pairs still being refined / waiting for a grid.
    int32_t GetOpenPairs(std::vector<int32_t> &indices) const;
    // Empties the list and appends the history record of every pair, in pair order, that has
    // one (TRefinementPair::ExportHistory). 0.
    int32_t CollectPairData(std::vector<TRefinementHistory> &records) const;
    int32_t GetGridCharts(std::vector<int32_t> &indices, int32_t *nrOfInks, std::vector<int32_t> &counts,
                          std::vector<std::vector<double>> &points) const;
    // Folder of the cycle dumps for every refinement; -1 for null or empty.
    static int32_t SetDumpFolder(const char *folder);
    int32_t SetDumpName(const char *name);
    // The dump of the current cycle: "<folder>/<name> Cycle <n>.txt", written only when a
    // dump folder (or QX_TMP) and a plain dump name are given.
    void OpenCycleDump();
    void CloseCycleDump();
    const std::string &GetDumpPath() const { return dumpPath_; }

    // ---- file
    // 0, 1 (the object already holds inks or pairs), -1 (missing, empty or inconsistent file,
    // or a previous refinement that is not there), -2 (newer version).
    int32_t Load(const char *name);
    // Writes the file in full beside the old one and then puts it in its place. 0 or -1.
    int32_t Save(const char *name);
    int32_t GetFileVersion() const;
    int32_t WriteReport(const char *path) const;
    static int32_t DeleteFile(TLibrary *library, const char *name);
    // Path of a refinement file (extension "procref") or of another file of the folder; empty
    // when it cannot be built.
    static std::string FilePath(TLibrary *library, const char *name, const char *extension = "procref");

    // ---- pairs
    int32_t FindPair(const double *values) const;
    int32_t AddPairWithTarget(const double *values, const double *target);
    int32_t AddPairWithValues(const double *input, const double *output, const double *target, const double *aim,
                              const double *measured);
    // -1 when the topic does not hold a sound pair.
    int32_t AddPairFromText(const char *text, const char *topic);

    // ---- names and relinearisation
    const std::string &GetStrategyName() const { return strategyName_; }
    const std::string &GetProoferName() const { return prooferName_; }
    const std::string &GetChartName() const { return chartName_; }
    const std::string &GetPreviousName() const { return previousName_; }
    int32_t GetGlobal() const { return global_; }
    int32_t GetNrOfChartPairs() const { return nrOfChartPairs_; }
    void SetNrOfChartPairs(int32_t n) { nrOfChartPairs_ = n; }
    int32_t GetLinearisation(std::vector<std::vector<double>> &out) const
    {
        out = linearisation_;
        return 0;
    }
    // One list of 101 corrected percentages per ink (0 ... 100 %); other sizes are refused.
    int32_t SetLinearisation(const std::vector<std::vector<double>> &lists);
    bool IsRelinOnly() const { return relinOnly_; }
    const std::vector<double> &GetInkLimits() const { return inkLimits_; }
    int32_t GetDistanceRamps(std::vector<std::vector<double>> &out) const
    {
        out = distanceRamps_;
        return 0;
    }
    // The averaged ramp measurement of the last relinearisation (owned; null without one).
    const TCgats *GetRelinMeasurement() const { return relinMeasurement_.get(); }

    // ---- relinearisation from a measured chart of single-ink ramps (51 steps of 2 % per ink)
    static constexpr int32_t kRampSteps = 51;
    // Averages the chart, computes the curves and, unless relinearisation-only, checks the inks
    // against the process (paper, hue and solid thresholds 2). 0, or -1 with the refinement's
    // linearisation, ramps and measurement left as they were.
    int32_t Relinearise(const TCgats *chart, const std::vector<double> &limits, int32_t mode);
    // One sample per ink and step with the mean Lab of the chart's patches of that step; null
    // for a chart without Lab or device values of every ink, with a non-finite value, or with a
    // step that has no patch.
    std::unique_ptr<TCgats> AverageChart(const TCgats *chart) const;
    // Curves from an averaged chart: relinearisation-only refinements limit (mode 0) or space
    // evenly (other modes); others follow the process. 0, or -1 with nothing changed.
    int32_t ComputeLinearisation(const TCgats *averaged, const std::vector<double> &limits, int32_t mode);
    // Per ink 0 in order, 1 ramp changed, 2 solid deviates, 3 hue drift; paper 0 or -1.
    int32_t CheckInkSet(std::vector<int32_t> &statuses, int32_t *paper, double paperThreshold, double hueThreshold,
                        double solidThreshold);
    // Lab of the ink's ramp steps in step order (optionally smoothed 1/4, 1/2, 1/4).
    std::vector<std::array<double, 3>> GetRamp(const TCgats *chart, int32_t ink, bool smooth) const;
    static std::array<double, 3> InterpolateRampLab(const std::vector<double> &nominal,
                                                    const std::vector<std::array<double, 3>> &ramp, double x);
    static int32_t NearestRampStep(const double *lab, const std::vector<std::array<double, 3>> &ramp, int32_t start);
    // t of the projection of r onto the segment from q to p, limited to 0 ... 1.
    static double ProjectOnSegment(const double *r, const double *q, const double *p);
    static void SmoothValues(std::vector<double> &values);

protected:
    // 0 and, ascending, every non-zero percentage of the ink printed alone in the refined
    // process's characterisation data; empty without such data.
    virtual std::vector<double> ProcessRampPercentages(int32_t ink);
    // Absolute Lab of device values from the refined process, whatever the session's paper
    // setting, under the given illuminant (null: the conversion's own); a refinement without a
    // process answers with its model.
    virtual int32_t AbsoluteDevToLab(const double *values, double *lab, const TIlluminant *illuminant);

private:
    struct RelinState {
        std::vector<std::vector<double>> linearisation, distanceRamps;
        std::unique_ptr<TCgats> measurement;
    };
    RelinState TakeRelinState();
    void RestoreRelinState(RelinState &state);
    void ComputeDistanceRamps(const TCgats *chart);
    int32_t LinearisationFromProcess(const TCgats *chart);
    int32_t EqualSpacingLinearisation(const TCgats *chart, const std::vector<double> &limits);
    int32_t EqualSpacingForInk(const std::vector<double> &nominal, const std::vector<std::array<double, 3>> &ramp,
                               int32_t ink, double limit);
    double Difference(const double *a, const double *b) const;
    static std::string RelinName(const char *name);

    int32_t LoadLinearisation(const char *text);
    void SaveLinearisation(struct RDB *file) const;

    TProcLink *prooferLink_ = nullptr; // one reference of the link factory
    FILE *cycleDump_ = nullptr;
    std::string dumpName_, dumpPath_;
    int32_t nrOfChartPairs_ = 0;
    std::string previousName_;
    std::string dumpSubfolder_;
    std::string strategyName_, prooferName_, chartName_;
    bool relinOnly_ = false;
    std::vector<std::vector<double>> linearisation_;
    std::vector<std::vector<double>> distanceRamps_;
    std::vector<double> inkLimits_;
    std::unique_ptr<TCgats> relinMeasurement_;
    int32_t global_ = 0;
    uint8_t mappingTables_[7][256] = {};
    std::unique_ptr<TProcRefinementAccelerator> accelerator_;
    std::unique_ptr<TProcRefinement> previous_;
    std::unique_ptr<TCgats> chartData_;
    std::string selfName_; // the name this refinement was opened under
};
