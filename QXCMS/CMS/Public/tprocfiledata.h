// Measured data of a process: the chart layout (TProcDataStructure), the measurement and
// device values of every patch, inks and books, black ink, colour space (0 XYZ, 1 Lab,
// 2 spectral), wavelengths, white, measurement conditions, texts and fields of other keywords
// carried through unchanged.
//
// The data serialise as one block "{" fields "}"; every field is keyword, one space, payload,
// one space, "@ENDDATAFIELD", one space. Integers are 4-byte little-endian, reals big-endian
// single precision, texts a 4-byte length and the bytes. The reader bounds every length and
// count by the limits below and by the bytes actually present: a block whose "data" field is
// cut short gets error code 3, one of a newer version error code 1; other damage sets the
// stream's fail state. Callers discard data whose error code is not 0.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tobj.h"
#include "tprocdatastructure.h"

class TOneMeasurement;
class TIlluminant;
class TObserver;
class TMeasGeom;

// The descriptive part of measured data handed to and from a process description: names of
// the measurement conditions and the texts of the chart.
struct TProcMetaInfo {
    std::string geometry, observer, illuminant;
    std::string spectrophotometer, device, substrate, screen, userInfo, chart;
};

class TProcFileData : public TCMSObj {
public:
    static constexpr int32_t kMaxTextLength = 1 << 20;
    static constexpr int32_t kMaxUserFieldLength = 16 << 20;
    static constexpr int32_t kMaxWavelengths = 1024;
    static constexpr int32_t kMaxSpectrumBytes = 1 << 16;
    // Error codes.
    static constexpr int32_t kNewerVersion = 1;
    static constexpr int32_t kDataCutShort = 3;

    // Empty data (Reset state) of a colour database (borrowed; it outlives the data).
    explicit TProcFileData(TLibrary *library);
    // Reads a block, then completes the data.
    TProcFileData(TLibrary *library, std::istream &in);
    // From a layout: type, derivation mark, layout, N inks with names and books, black ink,
    // colour space and dimension, optional wavelengths, date-and-time text, and optionally the
    // description record (conditions by name, texts; its chart text names chart and proofer).
    TProcFileData(TLibrary *library, int32_t type, int32_t derivationMark, const TProcDataStructure &layout,
                  int32_t nrOfInks, const char *const *inkNames, const char *const *inkBooks, int32_t blackInk,
                  int32_t colourSpace, int32_t colourDimension, const int32_t *wavelengths, const char *dateAndTime,
                  const TProcMetaInfo *meta = nullptr);
    // Copy (inks null) or extraction of the listed inks.
    TProcFileData(const TProcFileData &source, const int32_t *inks, int32_t count, bool requirePresent);
    ~TProcFileData() override;

    void Reset();
    // Reads a block into the data; the stream's state and GetErrorCode tell the outcome.
    void Read(std::istream &in);
    // Writes the block; 0 / -1.
    int32_t Write(std::ostream &out) const;
    // Writes the block to a file through a temporary renamed over it; 0 / -1.
    int32_t Save(const char *path) const;
    void Complete();
    // Completion steps: patches shared by two series made identical, and two-ink and CM, MY, CY
    // series derived from measured patches (kept in memory only, never written).
    void UnifySharedPatches();
    void UnifyPatches(int32_t earlier, int32_t later, int32_t ink);
    void DeriveTwoInkSeries();
    void DeriveThreeInkSeries();
    void DeriveSeries(int32_t source, int32_t first, int32_t second, int32_t solid);
    int32_t GetDerivationMark() const { return derivationMark; }
    bool IsCompleted() const { return completed; }

    int32_t GetRefCount() const { return refCount; }
    int32_t DecRefCount() { return --refCount; }
    static void ReleaseProcFileData(TProcFileData *data);
    static TProcFileData *MakeUnique(TProcFileData *data);
    static TProcFileData *ExtractInks(const TProcFileData *data, const int32_t *inks, int32_t count,
                                      bool requirePresent);

    int32_t GetErrorCode() const { return errorCode; }
    int32_t GetNrOfPatches(bool includeDerived) const;
    int32_t GetNrOfLayoutPatches() const { return nrOfLayoutPatches; }
    bool IsComplete();
    int32_t CountPatches();
    const TOneMeasurement *GetPatch(int32_t index) const;
    const double *GetPatchDeviceValues(int32_t index, int32_t *count) const;
    static int32_t GetPatchXYZ(const TProcFileData *data, int32_t index, double *xyz);
    int32_t SetPatch(int32_t index, const double *deviceValues, const TOneMeasurement *measurement);
    void RemovePatch(int32_t index);
    int32_t CopyPatch(int32_t from, int32_t to);
    void SetWhite(const TOneMeasurement *measurement);
    void ClearWhite();
    const TOneMeasurement *GetWhite() const { return white.get(); }
    static int32_t GetWhiteXYZ(const TProcFileData *data, double *xyz);
    // Spectral values of the white or of a patch (count in *count when given); null when the
    // measurement is not a spectrum or is missing.
    static const double *GetWhiteSpectrum(const TProcFileData *data, int32_t *count = nullptr);
    static const double *GetPatchSpectrum(const TProcFileData *data, int32_t index, int32_t *count = nullptr);
    // A new Lab measurement (caller owns) interpolated between patches; null when it cannot be.
    TOneMeasurement *Predict(const double *deviceValues) const;

    const TProcDataStructure &GetLayout() const { return layout; }
    int32_t GetNrOfSeries() const { return layout.GetNrOfSeries(); }
    int32_t GetNrOfDerivedSeries() const { return layout.GetNrOfDerived(); }
    int32_t GetFirstPatch(int32_t series) const;
    int32_t GetEndPatch(int32_t series) const;
    int32_t GetSeriesSize(int32_t series) const { return GetEndPatch(series) - GetFirstPatch(series) + 1; }
    int32_t GetPatchIndex(int32_t levelInk, const int32_t *indices, int32_t series) const;
    const int32_t *GetKey(int32_t series) const { return layout.GetKey(series); }
    int32_t GetNrOfLevels(int32_t series) const { return layout.GetNrOfLevels(series); }
    const int32_t *GetNrOfSteps(int32_t series) const { return layout.GetNrOfSteps(series); }
    const double *GetLevels(int32_t series) const { return layout.GetLevels(series); }
    const std::vector<std::vector<double>> &GetSteps(int32_t series) const { return layout.GetSteps(series); }
    int32_t GetNrOfVariedInks(int32_t series) const { return layout.GetNrOfVariedInks(series); }
    // The step counts of a series and its level count; null (level count 0) without data or
    // for a series that is not there.
    static const int32_t *GetSeriesNrOfSteps(const TProcFileData *data, int32_t series, int32_t *levelCount);

    int32_t GetNrOfInks() const { return nrOfInks; }
    const std::vector<std::string> &GetInkNameList() const { return inkNames; }
    const std::vector<std::string> &GetInkBookList() const { return inkBooks; }
    int32_t GetBlackInk() const { return blackInk; }
    int32_t GetColourSpace() const { return colourSpace; }
    int32_t GetColourDimension() const { return colourDimension; }
    bool IsUniform() const { return uniform; }
    const std::vector<int32_t> &GetWavelengths() const { return wavelengths; }
    const std::string &GetDateAndTime() const { return dateAndTime; }
    int32_t GetType() const { return type; }
    const std::string &GetChartName() const { return texts[1]; }
    void SetChartName(const char *name)
    {
        if (name)
            texts[1] = name;
    }
    const std::string &GetProoferName() const { return texts[2]; }
    void SetProoferName(const char *name)
    {
        if (name)
            texts[2] = name;
    }
    const std::string &GetSpectrophotometer() const { return texts[0]; }
    void SetSpectrophotometer(const char *name)
    {
        if (name)
            texts[0] = name;
    }
    const std::vector<std::pair<std::string, std::string>> &GetUserFields() const { return userFields; }
    const TIlluminant *GetIlluminant() const { return illuminant; }
    const TObserver *GetObserver() const { return observer.get(); }
    const TMeasGeom *GetMeasGeom() const { return measGeom.get(); }
    // The geometry's name; null when none is set.
    const char *GetMeasGeomName() const;
    // Each ink's name (or book) into the caller's buffer of that ink, at most size bytes with
    // the terminator; a null buffer is skipped.
    void GetInkNames(char *const *buffers, size_t size) const;
    void GetInkBooks(char *const *buffers, size_t size) const;
    // The user information, the observer's name (when an observer is set) and the device text
    // into a description record; its other fields stay.
    void ExportInfo(TProcMetaInfo *info) const;
    static int32_t FindKeyword(const std::string &word);

private:
    void UpdatePatchOffsets();
    void SizePatches();
    void EnsureConditions();
    bool WhitePoint(double *xyz) const;
    bool ReadField(int32_t keyword, std::istream &in);
    bool ReadMeasurement(std::istream &in, const double *device, std::unique_ptr<TOneMeasurement> *out,
                         const double *labWhite);
    bool WriteMeasurement(std::ostream &out, const TOneMeasurement *m, const double *labWhite) const;

    int32_t refCount = 1;
    std::string dateAndTime;
    int32_t type = 0;
    int32_t derivationMark = -1;
    TProcDataStructure layout;
    int32_t nrOfInks = 0;
    std::vector<std::string> inkNames, inkBooks;
    int32_t blackInk = -1;
    int32_t colourSpace = -1;
    int32_t colourDimension = 0;
    bool uniform = false;
    std::vector<int32_t> wavelengths;
    std::unique_ptr<TOneMeasurement> white;
    std::unique_ptr<TMeasGeom> measGeom;
    std::unique_ptr<TObserver> observer;
    const TIlluminant *illuminant = nullptr; // borrowed from the colour database
    std::string texts[7];
    std::vector<std::pair<std::string, std::string>> userFields;
    std::vector<std::unique_ptr<TOneMeasurement>> patches;
    std::vector<std::vector<int32_t>> seriesOffsets;
    int32_t nrOfLayoutPatches = 0;
    int32_t nrOfPatches = 0;
    int32_t nrOfDerivedPatches = 0;
    bool complete = false;
    bool completed = false;
    int32_t errorCode = 0;
};
