// Layout of a measured multi-ink characterisation chart: an ordered list of series, each one
// ink combination in which every ink has a role (absent, solid, level ink, grid ink), with the
// level values of its level ink and, per level, the grid step values of its grid inks.
//
// Device values: 1.0 no ink, 0.0 full ink. Level and step values are held lightest first
// (descending device value). Patches are numbered series by series; within a series the last
// level comes first, and within a level the grid inks count down like the digits of a counter
// whose lowest digit is the lowest grid ink (see EnumeratePatches).
//
// The three serialised fields ("nr_of_series", "keys", "resolution") are read with every count
// bounded by the limits below; a payload cut short or out of the limits is refused (-1) and
// leaves the structure as it was.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

class TProcDataStructure {
public:
    // Roles of an ink in a series key.
    static constexpr int32_t kSolid = -2;
    static constexpr int32_t kAbsent = -1;
    static constexpr int32_t kLevelInk = 0;
    // Limits of what a layout may hold (and of what the readers accept).
    static constexpr int32_t kMaxInks = 64;
    static constexpr int32_t kMaxSeries = 4096;
    static constexpr int32_t kMaxLevels = 1024;
    static constexpr int32_t kMaxSteps = 1024;
    static constexpr int64_t kMaxPatches = 10'000'000;
    // Level and step values closer than this match.
    static constexpr double kMatchTolerance = 0.0009;

    TProcDataStructure();
    explicit TProcDataStructure(int32_t nrOfInks);
    TProcDataStructure(const TProcDataStructure &other);
    TProcDataStructure(const TProcDataStructure *source, int32_t series, const std::vector<int32_t> *map);
    TProcDataStructure(int32_t S, int32_t N, const int32_t *keys, const int32_t *levelCounts, const double *levels,
                       const int32_t *stepCounts, const double *steps);
    TProcDataStructure(const TProcDataStructure *const *sources, int32_t count, int32_t N,
                       const int32_t *const *channelLists);
    TProcDataStructure &operator=(const TProcDataStructure &other);
    virtual ~TProcDataStructure();

    // Building and editing.
    // Replaces the whole layout by the one of flat arrays (the construction from flat arrays):
    // S keys of N roles, S level counts, all level values, all step counts and all step values,
    // each group concatenated series by series and level by level. Error code 1 on bad counts.
    void InitFromArrays(int32_t S, int32_t N, const int32_t *keys, const int32_t *levelCounts, const double *levels,
                        const int32_t *stepCounts, const double *steps);
    void AddKey(const int32_t *key);
    void AddLevels(int32_t L, const double *values);
    int32_t AddSteps(const int32_t *stepCounts, const double *const *stepValues);
    void RemoveSeries(int32_t series);
    void RemoveLevel(int32_t series, int32_t level);
    int32_t RemoveStep(int32_t series, int32_t level, int32_t step);
    void RemoveCoveredSeries(bool compareResolution);
    void AppendDerivedSeries(const int32_t *key, int32_t sourceSeries);
    void AddDefaultKey(const int32_t *key);
    void SetNrOfInks(int32_t n);
    bool SetError(int32_t code);
    void CopyFrom(const TProcDataStructure &source, const int32_t *inks, int32_t nrOfInks, bool requirePresent,
                  std::vector<int32_t> *outSeries, int32_t *outCount);
    void Assign(const TProcDataStructure &source, const int32_t *inks, int32_t nrOfInks, bool requirePresent,
                std::vector<int32_t> *outSeries, int32_t *outCount);
    int32_t InitFromSeries(const TProcDataStructure *source, int32_t series, const std::vector<int32_t> *map);
    int32_t AppendSeries(const TProcDataStructure *source, int32_t series, const int32_t *channelList);
    // One single-series structure per series into out; 1 on failure (out then empty).
    int32_t SplitSeries(std::vector<std::unique_ptr<TProcDataStructure>> *out,
                        const std::vector<std::vector<int32_t>> *maps) const;
    // Per-series arrays to the flat arrays of the construction from arrays.
    static void FlattenLayout(int32_t S, int32_t N, const int32_t *const *keys, const int32_t *levelCounts,
                              const double *const *levels, const int32_t *const *stepCounts,
                              const double *const *const *steps, std::vector<int32_t> *flatKeys,
                              std::vector<double> *flatLevels, std::vector<int32_t> *flatStepCounts,
                              std::vector<double> *flatSteps);

    // Queries.
    int32_t GetNrOfSeries() const { return nrOfSeries; }
    int32_t GetNrOfInks() const { return nrOfInks; }
    int32_t GetNrOfDerived() const { return nrOfDerived; }
    int32_t GetErrorCode() const { return errorCode; }
    const int32_t *GetKey(int32_t series) const;
    int32_t GetNrOfLevels(int32_t series) const;
    const double *GetLevels(int32_t series) const;
    const int32_t *GetNrOfSteps(int32_t series) const;
    const std::vector<std::vector<double>> &GetSteps(int32_t series) const;
    // The same layout under the names of the chart accelerators: a combination's channel
    // states (kAbsent, kSolid, 0 or more a varying axis), the node count per axis of each level,
    // the level ink's device value of each level and the node device values of each level.
    const int32_t *GetCombination(int32_t index) const { return GetKey(index); }
    const int32_t *GetNodeCounts(int32_t series) const { return GetNrOfSteps(series); }
    const double *GetLevelValues(int32_t series) const { return GetLevels(series); }
    const std::vector<std::vector<double>> &GetNodeValues(int32_t series) const { return GetSteps(series); }
    int32_t GetNrOfVariedInks(int32_t series) const;
    int32_t GetLevelInk(int32_t series) const;
    int32_t FindLastFullSeries() const;
    int32_t GetPatchOffsets(int32_t series, int32_t start, std::vector<int32_t> *out) const;
    int32_t CountEdgePatches(int32_t series, int32_t level) const;
    bool ContainsPatch(int32_t series, const double *values, bool matchResolution) const;
    int32_t FindSeriesOfFixedInks(const double *values) const;
    int32_t CountPatches(int32_t mode) const;
    int32_t ListPatches(std::vector<int32_t> *list, int32_t mode) const;
    // values: one array of N doubles per patch; seriesOf: one entry per patch.
    int32_t EnumeratePatches(double *const *values, int32_t *seriesOf) const;
    bool IsEqual(const TProcDataStructure &other) const;
    // Whether every series has its key (of N roles), levels and steps (one step array per
    // level); fields read from a damaged block can leave a structure that is not.
    bool IsConsistent() const;
    bool HasEqualKeys(const TProcDataStructure &other) const;

    // Series lookup and weighting. Bytes follow the separation convention (0 no ink, 255 full
    // ink); device value d becomes the byte (1 - d) * 255 + 0.5, truncated.
    //
    // The corners of the multilinear interpolation inside the first series whose fixed inks
    // match: per corner N indices (level index of the level ink, step index of each grid ink, 0
    // otherwise) and its weight; only corners of positive weight. 0, or -1 with empty outputs.
    int32_t GetInterpolationCorners(const double *values, int32_t *outSeries,
                                    std::vector<std::vector<int32_t>> *corners, std::vector<double> *weights) const;
    // Bracket of value in a list in descending order: indices (j, j - 1) and their weights; a
    // value outside the list takes its nearest end with weight 1.
    static void FindBracket(double value, const double *values, int32_t count, int32_t *index, double *weight);
    // Series index of every pixel (-1 when none matches its fixed inks).
    void ClassifyPixels(const uint8_t *const *planes, int32_t stride, int32_t count, uint8_t absentValue,
                        uint8_t solidValue, int32_t *out);
    // Soft weights of the measured series for one device vector / for count pixels. Every
    // per-pixel list has room for one entry per series; paperShare and absentAmounts may be null.
    int32_t WeighSeries(const double *values, int32_t *count, int32_t *series, double *weights, double *paperShare,
                        double *absentAmounts);
    int32_t WeighSeriesForPixels(const uint8_t *const *planes, int32_t count, uint8_t absentValue, uint8_t solidValue,
                                 int32_t *counts, int32_t *const *series, double *const *weights, double *paperShare,
                                 double *const *absentAmounts);
    // Splits each of count pixels (channel k of pixel p at planes[k][p * step]) into the
    // combinations that make it, with their weights: counts[p] entries of combinations[p] and
    // weights[p] (each list with room for one entry per combination); counts[p] is 0 for a pixel
    // that cannot be split. 0, or -1 (every count 0) when the layout cannot split pixels.
    int32_t Decompose(const uint8_t *const *planes, int32_t step, int32_t count, uint8_t absentValue,
                      uint8_t solidValue, int32_t *counts, int32_t *const *combinations, double *const *weights);
    static uint8_t DeviceToByte(double d);

    // Serialisation of the file-block fields. Writers 0 / -1 (stream failure); readers skip the
    // one separator character after the keyword, 0 / -1.
    int32_t WriteNrOfSeries(std::ostream &out) const;
    int32_t WriteKeys(std::ostream &out) const;
    int32_t WriteResolution(std::ostream &out) const;
    int32_t ReadNrOfSeries(std::istream &in);
    int32_t ReadKeys(std::istream &in);
    int32_t ReadResolution(std::istream &in);

    // Little-endian integers and big-endian single-precision reals of the file blocks.
    static bool WriteInt(std::ostream &out, int32_t v);
    static bool WriteReal(std::ostream &out, double v);
    static bool ReadInt(std::istream &in, int32_t *v);
    static bool ReadReal(std::istream &in, double *v);

private:
    void Clear();
    void CompleteSeries();
    int64_t PatchesOfLevel(int32_t series, int32_t level) const;
    bool ValidSeries(int32_t s) const { return s >= 0 && s < nrOfSeries; }
    bool SeriesContainsOther(int32_t j, int32_t i, bool compareResolution) const;

    int32_t nrOfSeries = 0;
    int32_t nrOfInks = 0;
    int32_t nrOfDerived = 0;
    std::vector<std::vector<int32_t>> keys;
    std::vector<int32_t> nrOfLevels;
    std::vector<std::vector<double>> levels;
    std::vector<std::vector<int32_t>> nrOfSteps;
    std::vector<std::vector<std::vector<double>>> steps;
    int32_t errorCode = 0;
    // Working buffers of the lookup and weighting operations.
    std::vector<int32_t> workKey;
    std::vector<const uint8_t *> workPlanes;
    std::vector<int32_t> workDistances;
    std::vector<uint8_t> workPresent;
    std::vector<int32_t> workAbsent;
    std::vector<double> workWeights;
};
