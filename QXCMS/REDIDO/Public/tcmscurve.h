// Curve object of the colour management: a resource of the curve library (opened by name
// through the curve factory's library handle), answering compensation values for the
// neutral context. Made and shared by TCurveFactory.
#pragma once

#include "tobj.h"

#include <cstdint>
#include <string>

namespace CCurve {
class CCurve_TResource;
}
class CCurve_TLib;

class TCurve : public TCMSObj {
public:
    static constexpr int kSteps = 201;
    // From a table of 201 bytes (a density curve for a temporary DGC resource).
    TCurve(TLibraryRef library, const unsigned char *table);
    // From a resource name below the curve root.
    TCurve(TLibraryRef library, const char *name);
    ~TCurve() override;
    TCurve(const TCurve &) = delete;
    TCurve &operator=(const TCurve &) = delete;

    int32_t Load();
    int32_t Reload();
    void Release();
    void Reset();
    void SetState(int32_t value);
    int32_t State() const { return state_; }
    const std::string &Name() const { return name_; }
    bool HasResource() const { return resource_ != nullptr; }

    // Compensation value in percent for a tone in percent; on failure *y = x and -1.
    int32_t GetValue(double x, double *y);
    // n compensation values for tones 0..100; on failure an even ramp 0..1 and -1.
    int32_t GetTable(int32_t n, double *values);

private:
    CCurve_TLib *Handle() const;

    int32_t state_ = 0;
    double table_[kSteps] = {};
    std::string name_;
    CCurve::CCurve_TResource *resource_ = nullptr;
};
