// Curve factory of a colour database: its door to the tone-curve library on the curve root.
// It hands out the colour-management curves shared by (lower-cased) name, reloads them when
// the database synchronises, and converts values through a named DGC file.
#pragma once

#include "tobj.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class CCurve_TLib;
class TCurve;

// The database owns its curve factory (library is borrowed); the curves it hands out keep the
// database alive while a caller holds them.
class TCurveFactory : public TCMSObj {
public:
    explicit TCurveFactory(TLibrary *library);
    ~TCurveFactory() override;
    TCurveFactory(const TCurveFactory &) = delete;
    TCurveFactory &operator=(const TCurveFactory &) = delete;

    // True when the curve library was opened on the library's curve root.
    bool HasHandle() const { return handle_ != nullptr; }
    CCurve_TLib *Handle() const { return handle_.get(); }
    std::shared_ptr<TCurve> GetCurve(const char *name);
    std::shared_ptr<TCurve> NewCurve(const unsigned char *table);
    void Forget(const std::string &name);
    int32_t Reload();
    // 0 on success, 1 on failure; count is compared as a double (2.5 converts three values).
    int32_t TCMS_DGCConvert(const char *name, const double *in, double *out, double count);

private:
    struct CloseHandle {
        void operator()(CCurve_TLib *handle) const;
    };
    std::unique_ptr<CCurve_TLib, CloseHandle> handle_;
    std::map<std::string, std::weak_ptr<TCurve>> curves_;
};
