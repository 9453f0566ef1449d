// Process refinement: the stored correction of one printing process (its refinement pairs,
// the strategy, proofer and chart it was made for, the refinement it continues and an
// optional per-ink relinearisation), kept as "<name>.procref" in the folder "procref" of the
// colour database's writable tree.
#pragma once

#include "tcolorrefinement.h"

#include <cstdint>
#include <string>
#include <vector>

class TProcRefinement : public TColorRefinement {
public:
    // Opens the refinement of that name; GetStatus() is the result of Load (0 loaded; -1
    // unreadable, empty or inconsistent; -2 written by a newer version).
    TProcRefinement(TLibraryRef library, const char *name);
    // A new refinement for a new session.
    TProcRefinement(TLibraryRef library, int32_t nrOfInks, const char *strategy, const char *proofer,
                    const char *chart, int32_t global, int32_t inkSet, const char *previous,
                    const char *dumpSubfolder, bool loadPrevious);
    TProcRefinement(const TProcRefinement &other);
    ~TProcRefinement() override;

    // Ends a refinement cycle: with abort -1, else the next cycle begins; 0.
    int32_t FinishCycle(int32_t abort) override;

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

private:
    int32_t LoadLinearisation(const char *text);
    void SaveLinearisation(struct RDB *file) const;

    int32_t nrOfChartPairs_ = 0;
    std::string previousName_;
    std::string dumpSubfolder_;
    std::string strategyName_, prooferName_, chartName_;
    bool relinOnly_ = false;
    std::vector<std::vector<double>> linearisation_;
    int32_t global_ = 0;
};
