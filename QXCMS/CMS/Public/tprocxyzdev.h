// XYZ-device process: a printing or display process whose colour arithmetic runs through a
// process model handle of the model engine (printer model for kind "print", monitor model
// for kind "mon"), built from the process's registration description.
#pragma once

#include "bgcmsif_procpriv.h"
#include "tproc.h"

class TProcXYZDev : public TProc {
public:
    // From a description; the model is opened on first use (Load).
    explicit TProcXYZDev(const TProc &description);
    TProcXYZDev(const TProcXYZDev &other);
    ~TProcXYZDev() override;

    int32_t IsXYZDevProcess() const override { return 1; }
    TProc *Clone() const override;
    // Opens the model handle of the process: 0, or -1 when the registration has no usable model.
    int32_t Load() override;
    void Reload() override;
    // The model handle (cmsp_proc), null before a successful Load.
    void *GetPrinterModel() const override { return handle_; }

    int32_t DevToXYZRaw(const double *values, double *xyz, int32_t intent, const TIlluminant *illuminant,
                        const TObserver *observer, const TMeasGeom *geometry) override;
    int32_t XYZToDev(const TIlluminant *illuminant, const TObserver *observer, const TMeasGeom *geometry, TMap *map,
                     const double *xyz, double *values, double *gamut, int32_t flags, int32_t link_mode,
                     int32_t *smooth_black, int32_t b2a, int32_t extended, const char *channels,
                     double max_coverage) override;
    int32_t GetWhite(const TIlluminant *illuminant, const TObserver *observer, double *xyz) override;

private:
    // Owned. A copy opens its own handle on first use rather than sharing this one, so that
    // processes of the factory never depend on each other's lifetime.
    cmsp_proc *handle_ = nullptr;
};
