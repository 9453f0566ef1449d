// Curve object of the colour management.
#include "tcmscurve.h"

#include "ccurve_api.h"
#include "ccurve_api_dgc.h"
#include "tcurvefactory.h"
#include "tlibrary.h"

TCurve::TCurve(TLibraryRef library, const unsigned char *table) : TCMSObj(std::move(library))
{
    if (table)
        for (int k = 0; k < kSteps; ++k)
            table_[k] = table[k];
    if (Load() != 0)
        state_ = 1;
}

TCurve::TCurve(TLibraryRef library, const char *name) : TCMSObj(std::move(library))
{
    if (!name || !*name) {
        state_ = 1;
        return;
    }
    name_ = name;
    if (Load() != 0)
        state_ = 1;
}

TCurve::~TCurve()
{
    TCurveFactory *fac = library_ ? library_->GetCurveFactory() : nullptr;
    if (!name_.empty() && fac)
        fac->Forget(name_);
    if (resource_)
        CCurve_FreeResource(Handle(), resource_);
}

CCurve_TLib *TCurve::Handle() const
{
    TCurveFactory *fac = library_ ? library_->GetCurveFactory() : nullptr;
    return fac ? fac->Handle() : nullptr;
}

int32_t TCurve::Load()
{
    CCurve_TLib *lib = Handle();
    if (!lib)
        return -1;
    if (!name_.empty()) {
        resource_ = CCurve_OpenResource(lib, name_.c_str());
        return resource_ ? 0 : -1;
    }
    // A temporary dot-gain curve: the table holds the measured densities of the tones
    // 0, 0.5, ..., 100 %, its last entry the maximum density.
    resource_ = CCurve_NewDgc(lib, "_lumvex_tmp_");
    if (!resource_)
        return -1;
    double nominal[kSteps];
    for (int k = 0; k < kSteps; ++k)
        nominal[k] = k * 0.5;
    CCurve_SetDgcMaxDensity(lib, resource_, table_[kSteps - 1]);
    CCurve_AddDgcMeasuredValues(lib, resource_, kSteps, nominal, table_, 1);
    return 0;
}

int32_t TCurve::Reload()
{
    if (name_.empty())
        return 0;
    Release();
    return Load();
}

void TCurve::Release()
{
    if (resource_)
        CCurve_FreeResource(Handle(), resource_);
    resource_ = nullptr;
}

void TCurve::Reset()
{
    state_ = 0;
    resource_ = nullptr;
}

void TCurve::SetState(int32_t value)
{
    if (value != 0)
        state_ = value;
}

// The lookups go through the curve library's interface with a context of no ink, ink book
// or dot shape, ruling 0, angle 0 and line work; its failures give the identity (value) and an
// even ramp (table).
int32_t TCurve::GetValue(double x, double *y)
{
    if (!y)
        return -1;
    double v = x;
    if (!resource_ || CCurve_GetCompensationValue(Handle(), resource_, x, &v, "", "", "", 0, 0, 2) != 0) {
        *y = x;
        return -1;
    }
    *y = v;
    return 0;
}

int32_t TCurve::GetTable(int32_t n, double *values)
{
    if (!values || n < 2)
        return -1;
    if (resource_ && CCurve_GetCompensationTable(Handle(), resource_, n, values, "", "", "", 0, 0, 2) == 0)
        return 0;
    for (int32_t i = 0; i < n; ++i)
        values[i] = static_cast<double>(i) / (n - 1);
    return -1;
}
