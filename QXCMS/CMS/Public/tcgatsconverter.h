// Measured CGATS data as process data: the ink set, data format, measurement kind, wavelengths
// and a chart layout that puts the chart's patches into process order. Afterwards the converter
// answers the device values (percent) and the measurement of every process index.
//
// Converters never throw; a construction failure sets the failure flag, which the caller tests
// (SetFailed(0)) before anything else.
#pragma once

#include "tcgats.h"
#include "tcgatsconverterlayout.h"
#include "tobj.h"

#include <cstdint>
#include <memory>
#include <vector>

class TCgatsConverter : public TCMSObj {
public:
    // Data formats.
    static constexpr int32_t kFormatCMYK = 13;
    static constexpr int32_t kFormatChannels = 14;
    // Measurement kinds.
    static constexpr int32_t kKindNone = -1;
    static constexpr int32_t kKindLab = 1;
    static constexpr int32_t kKindSpectral = 2;

    ~TCgatsConverter() override;

    virtual int32_t GetInkSet() const { return inkSet_; }
    virtual int32_t GetNrOfInks() const { return nrOfInks_; }
    virtual int32_t GetNrOfPatches() = 0;
    // Number-of-inks device values in percent; 0, or non-zero when the index has no patch.
    virtual int32_t GetDeviceValues(int32_t index, double *out) = 0;
    // One value per wavelength (spectral) or L, a, b (Lab); 0, or non-zero as above.
    virtual int32_t GetMeasurement(int32_t index, double *out) = 0;
    // The data-set row of process indexes 1..n; 0, or -1 without layout or list.
    virtual int32_t GetPatchRows(std::vector<int32_t> *out);

    int32_t SetFailed(int32_t flag);
    const TProcDataStructure *GetProcDataStructure() const;
    TCgatsConverterLayout *GetLayout() const { return layout_.get(); }
    int32_t GetDataFormat() const { return dataFormat_; }
    int32_t GetMeasurementKind() const { return measurementKind_; }
    int32_t GetNrOfWavelengths() const { return static_cast<int32_t>(wavelengths_.size()); }
    const std::vector<int32_t> &GetWavelengths() const { return wavelengths_; }

protected:
    explicit TCgatsConverter(TLibraryRef library) : TCMSObj(std::move(library)) {}

    int32_t inkSet_ = 0;
    int32_t dataFormat_ = 0;
    int32_t measurementKind_ = kKindNone;
    int32_t nrOfInks_ = 0;
    std::vector<int32_t> wavelengths_;
    std::unique_ptr<TCgatsConverterLayout> layout_;
    int32_t failed_ = 0;
};

// One data set.
class TCgatsConverterMono : public TCgatsConverter {
public:
    // channelOrder (CMYK charts only): the ink order of the four channels, black last.
    TCgatsConverterMono(TLibraryRef library, const TCgats *data, const int32_t *channelOrder, int32_t orderLength,
                        int32_t combination);
    ~TCgatsConverterMono() override;

    int32_t GetNrOfPatches() override;
    int32_t GetDeviceValues(int32_t index, double *out) override;
    int32_t GetMeasurement(int32_t index, double *out) override;
    int32_t GetPatchRows(std::vector<int32_t> *out) override;

    bool CanReduce() const;
    // -1 without a grid layout; else the layout's answer (0 met, 1 not met, 255 error).
    int32_t Reduce(int32_t budget, int32_t mode);
    // The data set reduced to the layout's rows in process order (caller owns); null on failure.
    TCgats *MakeSelectedCgats(int32_t mode);

private:
    // Data format 14: the channel count and the ink set (from "INKSET", else from the hues of the
    // chart's solids); false when the chart has no channels or the ink set does not fit them.
    bool FindChannelInkSet();
    // The ink set of the chart's solids by the ink database (-1 when a solid is missing or
    // there is no library); their XYZ under the library's illuminant and observer.
    int32_t SolidsInkSet() const;
    bool SolidsXYZ(std::vector<std::vector<double>> *xyz) const;
    // The merged layout of the ink set's sub-sets; false when a sub-set has no patches or no grid.
    bool BuildCombinationLayout(const std::vector<const double *> &values, bool combination);

    std::unique_ptr<TCgats> data_;
    std::vector<std::vector<double>> rows_;
    int32_t nrOfPatches_ = 0;
    std::vector<int32_t> channelOrder_;
};

// Several CMYK-field data sets, each covering four inks of one larger ink set, as one.
class TCgatsConverterMulti : public TCgatsConverter {
public:
    // inkMaps[i][j]: the channel of data set i that holds ink j of the ink set, -1 when it lacks it.
    TCgatsConverterMulti(TLibraryRef library, const std::vector<const TCgats *> &data, int32_t inkSet,
                         const std::vector<std::vector<int32_t>> &inkMaps);
    ~TCgatsConverterMulti() override;

    int32_t GetNrOfPatches() override;
    int32_t GetDeviceValues(int32_t index, double *out) override;
    int32_t GetMeasurement(int32_t index, double *out) override;

private:
    // When some sub-charts have spectra and others only Lab, the spectral ones are replaced by Lab
    // charts (kept in `made`); false when a sub-chart has neither or cannot be converted.
    bool UnifyMeasurements(std::vector<const TCgats *> &charts, std::vector<std::unique_ptr<TCgats>> &made) const;
    // The mono converter and its index for a process index; false beyond every sub-chart.
    bool Locate(int32_t index, int32_t *mono, int32_t *local);

    std::vector<double> buffer_;
    std::vector<std::vector<int32_t>> inkMaps_;
    std::vector<std::unique_ptr<TCgatsConverterMono>> monos_;
};
