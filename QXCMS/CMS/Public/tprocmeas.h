// Measured process: a printing process characterised by measured patches (device values with
// their CIELAB under D50, as a chart file gives them). On first use the patches are fitted by
// the measured-data grid model and sampled into the process's printer model file "<name>.meas"
// of folder "cmn" (grid model of up to four inks). The model file carries the identity of
// the patches and parameters it was fitted from: an existing file of the name is used only
// when it was made from the same data, otherwise (a name used again for other measurements)
// it is fitted anew and replaced. Conversions then run through that printer model.
#pragma once

#include <cstdint>
#include <vector>

#include "sfm_print.h"
#include "tproc.h"

class TProcMeas : public TProc {
public:
    // The description's process with count patches (device: count x inks values, 1.0 no ink;
    // lab: count x 3) and the model parameters: grid steps per ink and smoothing.
    TProcMeas(const TProc &description, long count, const double *device, const double *lab, int32_t steps,
              double smoothing);
    TProcMeas(const TProcMeas &other);
    ~TProcMeas() override;

    int32_t IsXYZDevProcess() const override { return 1; }
    TProc *Clone() const override;
    // Opens the model file when it was made from this process's data, else fits and writes
    // it: 0 / -1.
    int32_t Load() override;
    void Reload() override;
    void *GetPrinterModel() const override { return model_; }
    int32_t GetNrOfPatches() const override { return static_cast<int32_t>(lab_.size() / 3); }
    // Identity of the patches and model parameters (never 0); 0 without measured data.
    uint64_t SourceId() const;

    int32_t DevToXYZRaw(const double *values, double *xyz, int32_t intent, const TIlluminant *illuminant,
                        const TObserver *observer, const TMeasGeom *geometry) override;
    int32_t XYZToDev(const TIlluminant *illuminant, const TObserver *observer, const TMeasGeom *geometry, TMap *map,
                     const double *xyz, double *values, double *gamut, int32_t flags, int32_t link_mode,
                     int32_t *smooth_black, int32_t b2a, int32_t extended, const char *channels,
                     double max_coverage) override;
    int32_t GetWhite(const TIlluminant *illuminant, const TObserver *observer, double *xyz) override;

private:
    std::vector<double> device_, lab_;
    int32_t steps_ = 17;
    double smoothing_ = 1.0;
    sfm_print *model_ = nullptr; // owned; a copy opens its own
};
