// Measured patches: XYZ, Lab and spectral measurements, reflective and emissive.
#include "tcolorimetry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

TOneMeasurement::TOneMeasurement(int32_t count, const double *values)
{
    // With a null pointer or a count of zero or less, device_ stays empty, and GetDeviceValues
    // then reports 0 and null.
    if (count > 0 && values)
        device_.assign(values, values + count);
}

const double *TOneMeasurement::GetDeviceValues(int32_t *count) const
{
    if (count)
        *count = int32_t(device_.size());
    // The pointer leads into device_ itself, so a later SetDeviceValues can make it invalid.
    return device_.empty() ? nullptr : device_.data();
}

int32_t TOneMeasurement::SetDeviceValues(int32_t count, const double *values)
{
    // A null or empty input is a request to drop the device values, not an error, so it also
    // returns 0.
    if (count <= 0 || !values) {
        device_.clear();
        return 0;
    }
    device_.assign(values, values + count);
    return 0;
}

// Without a spectrum this succeeds with four zero densities, so a result of 0 does not prove that
// anything was measured.
int32_t TOneMeasurement::GetDensity(int32_t standard, double *densities, int32_t *dominant) const
{
    const TSpectrum *s = GetSpectrum();
    if (!s) {
        for (int i = 0; i < 4; ++i)
            densities[i] = 0;
        *dominant = 0;
        return 0;
    }
    return SpectrumDensity(s, standard, densities, dominant);
}

// Tries three ways in order: the difference of two spectral densities, a density from the two XYZ
// values, and the absolute density when there is no reference or this patch's XYZ cannot be had.
int32_t TOneMeasurement::GetRelativeDensity(int32_t standard, const TOneMeasurement *reference,
                                            const TIlluminant *illuminant, const TObserver *observer,
                                            double *densities, int32_t *dominant) const
{
    if (!reference)
        return GetDensity(standard, densities, dominant);
    if (GetSpectrum() && reference->GetSpectrum()) {
        double own[4], ref[4];
        int32_t d1 = 0, d2 = 0;
        // The failure codes of SpectrumDensity are folded into 1, and the caller's densities are
        // still untouched at this point.
        if (SpectrumDensity(GetSpectrum(), standard, own, &d1) != 0 ||
            SpectrumDensity(reference->GetSpectrum(), standard, ref, &d2) != 0)
            return 1;
        // Densities are logarithms, so subtracting the reference divides out its reflectance: 1.20
        // over 0.05 gives 1.15, while 0.03 over 0.05 is held at 0. The dominant channel is the one
        // found from the patch's own absolute densities, not from these differences.
        for (int i = 0; i < 4; ++i)
            densities[i] = std::max(0.0, own[i] - ref[i]);
        *dominant = d1;
        return 0;
    }
    double xyz[3] = {100, 100, 100}, rxyz[3] = {100, 100, 100};
    // Any non-zero status counts as failure here, including the -1 that reports another illuminant
    // or observer although xyz may have been filled.
    if (GetXYZ(illuminant, observer, xyz) != 0)
        return GetDensity(standard, densities, dominant);
    reference->GetXYZ(illuminant, observer, rxyz);
    return XYZDensity(xyz, rxyz, dominant, densities);
}

int32_t TOneMeasurement::GetLab(const TIlluminant *illuminant, const TObserver *observer, const double *white,
                                double *lab) const
{
    double xyz[3];
    // GetXYZ is the derived class's, so its status comes back unchanged and lab is not written
    // when it is non-zero.
    const int32_t r = GetXYZ(illuminant, observer, xyz);
    if (r != 0)
        return r;
    if (!white || white[0] < 0 || white[1] < 0 || white[2] < 0)
        return 3;
    TLabSpace space(white);
    space.XYZToLab(xyz, lab);
    return 0;
}

TOneMeasurement *TOneMeasurement::ToReflectionSpectrum(const TOneMeasurement *) const
{
    // A patch that already holds a spectrum needs no fitting, so the reference is ignored;
    // TLABMeasurement overrides this to build a spectrum from its Lab value.
    return GetSpectrum() ? Clone() : nullptr;
}

namespace {
// A null observer means the caller accepts the stored one, so it is never a mismatch.
bool observer_mismatch(const TObserver &own, const TObserver *given) { return given && *given != own; }
// A NaN component fails as well, because its comparison with 0 is false.
bool white_valid(const double *w) { return w[0] > 0 && w[1] > 0 && w[2] > 0; }
} // namespace

TXYZMeasurement::TXYZMeasurement(const double *xyz, const TIlluminant *illuminant, const TObserver *observer,
                                 int32_t count, const double *values)
    : TReflectionMeasurement(count, values), illuminant_(illuminant)
{
    if (!xyz || !illuminant || !observer) {
        status_ = 3;
        return;
    }
    std::memcpy(xyz_, xyz, sizeof xyz_);
    observer_ = *observer;
}

int32_t TXYZMeasurement::GetXYZ(const TIlluminant *illuminant, const TObserver *observer, double *xyz) const
{
    if (!xyz)
        return 3;
    // The stored values are copied before the conditions are compared, so a caller that gets -1
    // still has the XYZ as measured.
    std::memcpy(xyz, xyz_, sizeof xyz_);
    // The illuminant is compared by address and the observer by value: an equal illuminant held in
    // another object still gives -1.
    if ((illuminant && illuminant != illuminant_) || observer_mismatch(observer_, observer))
        return -1;
    return 0;
}

TEmissiveXYZMeasurement::TEmissiveXYZMeasurement(const double *xyz, const TObserver *observer, int32_t count,
                                                 const double *values)
    : TEmissionMeasurement(count, values)
{
    if (!xyz || !observer) {
        status_ = 3;
        return;
    }
    std::memcpy(xyz_, xyz, sizeof xyz_);
    observer_ = *observer;
}

int32_t TEmissiveXYZMeasurement::GetXYZ(const TIlluminant *, const TObserver *observer, double *xyz) const
{
    if (!xyz)
        return 3;
    std::memcpy(xyz, xyz_, sizeof xyz_);
    return observer_mismatch(observer_, observer) ? -1 : 0;
}

TReflectionSpectrum::TReflectionSpectrum(const TSpectrum *spectrum, int32_t count, const double *values)
    : TReflectionMeasurement(count, values)
{
    if (!spectrum) {
        status_ = 3;
        return;
    }
    spectrum_.reset(new (std::nothrow) TSpectrum(*spectrum));
    // Status 1 marks a failed allocation, apart from the 3 used for a missing argument.
    if (!spectrum_)
        status_ = 1;
}

TReflectionSpectrum::TReflectionSpectrum(const TReflectionSpectrum &o) : TReflectionMeasurement(o)
{
    // The copy gets its own spectrum; the source may have none if its construction failed.
    if (o.spectrum_)
        spectrum_ = std::make_unique<TSpectrum>(*o.spectrum_);
}

int32_t TReflectionSpectrum::GetXYZ(const TIlluminant *illuminant, const TObserver *observer, double *xyz) const
{
    // A reflectance has no colour until a light and an observer are chosen, so neither may be null
    // here, while TXYZMeasurement can fall back on its stored conditions.
    if (!illuminant || !observer || !xyz)
        return 3;
    if (!spectrum_)
        return 2;
    TColorimetry c(illuminant, *observer, 36);
    if (c.Status() != 0)
        return c.Status();
    return c.SpectrumToXYZ(spectrum_.get(), xyz, 36);
}

const double *TReflectionSpectrum::GetSpectrumValues(double *start, double *end, int32_t *count) const
{
    // When there is no spectrum, start, end and count are left unwritten, so test the returned
    // pointer before using them.
    return spectrum_ ? spectrum_->GetValues(start, end, count) : nullptr;
}

TReflectedSpectrum::TReflectedSpectrum(const TIlluminant *illuminant, const TSpectrum *reflected, int32_t count,
                                       const double *values)
    : TReflectionMeasurement(count, values), illuminant_(illuminant)
{
    if (!illuminant || !reflected) {
        status_ = 3;
        return;
    }
    spectrum_ = std::make_shared<TSpectrum>(*reflected);
}

int32_t TReflectedSpectrum::GetXYZ(const TIlluminant *illuminant, const TObserver *observer, double *xyz) const
{
    if (!illuminant || !observer || !xyz)
        return 3;
    if (!spectrum_ || !illuminant->Spectrum())
        return 2;
    const int32_t r = observer->SpectrumToXYZ(spectrum_.get(), illuminant->Spectrum(), xyz);
    if (r != 0)
        return r;
    // The check comes last: xyz is already computed with the requested illuminant, and -1 only
    // tells that it is not the one given at construction.
    return illuminant != illuminant_ ? -1 : 0;
}

TEmissionSpectrum::TEmissionSpectrum(const TSpectrum *spectrum, int32_t count, const double *values)
    : TEmissionMeasurement(count, values)
{
    if (!spectrum) {
        status_ = 3;
        return;
    }
    spectrum_ = std::make_unique<TSpectrum>(*spectrum);
}

TEmissionSpectrum::TEmissionSpectrum(const TEmissionSpectrum &o) : TEmissionMeasurement(o)
{
    if (o.spectrum_)
        spectrum_ = std::make_unique<TSpectrum>(*o.spectrum_);
}

int32_t TEmissionSpectrum::GetXYZ(const TIlluminant *, const TObserver *observer, double *xyz) const
{
    if (!observer || !xyz)
        return 3;
    if (!spectrum_)
        return 2;
    // The light comes from the patch itself, so only the observer weights the spectrum and the
    // illuminant argument is ignored.
    return observer->EmissionToXYZ(spectrum_.get(), xyz);
}

const double *TEmissionSpectrum::GetSpectrumValues(double *start, double *end, int32_t *count) const
{
    return spectrum_ ? spectrum_->GetValues(start, end, count) : nullptr;
}

TLABMeasurement::TLABMeasurement(const double *lab, const TIlluminant *illuminant, const TObserver *observer,
                                 const double *white, int32_t count, const double *values)
    : TReflectionMeasurement(count, values), illuminant_(illuminant)
{
    if (!lab || !illuminant || !observer || !white) {
        status_ = 3;
        return;
    }
    std::memcpy(lab_, lab, sizeof lab_);
    std::memcpy(white_, white, sizeof white_);
    observer_ = *observer;
}

int32_t TLABMeasurement::GetXYZ(const TIlluminant *illuminant, const TObserver *observer, double *xyz) const
{
    if (!xyz)
        return 3;
    // Here the check precedes the conversion, so xyz is left untouched on -1, unlike in
    // TXYZMeasurement.
    if ((illuminant && illuminant != illuminant_) || observer_mismatch(observer_, observer))
        return -1;
    // The constructor tests the white only for null, so its components are checked here before the
    // conversion uses them.
    if (!white_valid(white_))
        return 3;
    TLabSpace s(white_);
    return s.LabToXYZ(lab_, xyz);
}

int32_t TLABMeasurement::GetLab(const TIlluminant *illuminant, const TObserver *observer, const double *white,
                                double *lab) const
{
    if (!lab)
        return 3;
    // The stored Lab goes out first and stays there on -1; only the last step below can replace
    // it.
    std::memcpy(lab, lab_, sizeof lab_);
    if ((illuminant && illuminant != illuminant_) || observer_mismatch(observer_, observer))
        return -1;
    if (!white)
        return 0;
    // Whites within 0.1 in each component count as the same, which avoids a round trip through
    // XYZ: 96.42 against 96.45 keeps the stored Lab, 96.42 against 95.05 goes on to the
    // conversion.
    if (std::fabs(white[0] - white_[0]) <= 0.1 && std::fabs(white[1] - white_[1]) <= 0.1 &&
        std::fabs(white[2] - white_[2]) <= 0.1)
        return 0;
    // The base method calls this class's GetXYZ, which uses the stored white, then converts to Lab
    // with the requested one.
    return TOneMeasurement::GetLab(illuminant, observer, white, lab);
}

TOneMeasurement *TLABMeasurement::ToReflectionSpectrum(const TOneMeasurement *reference) const
{
    if (!reference)
        return nullptr;
    // The reference's spectrum is the starting curve for the fit, so a reference without one gives
    // null.
    const double *start = reference->GetSpectrumValues(nullptr, nullptr, nullptr);
    if (!start)
        return nullptr;
    TColorimetry c(illuminant_, observer_, 36);
    if (c.Status() != 0)
        return nullptr;
    TLabSpace s(white_);
    double target[3], fitted[36];
    s.LabToXYZ(lab_, target);
    // The fit aims at this patch's XYZ under its own illuminant, observer and white; the reference
    // supplies only the starting curve and, below, the geometry.
    c.FitSpectrum(target, white_, nullptr, nullptr, start, 0, fitted);
    TSpectrum spectrum(fitted);
    // The new measurement copies the spectrum and the device values, so the local spectrum may go
    // out of scope; a failed allocation returns null.
    auto *m = new (std::nothrow) TReflectionSpectrum(&spectrum, int32_t(device_.size()), device_.data());
    if (m)
        m->SetGeometry(reference->Geometry());
    return m;
}

TEmissiveLABMeasurement::TEmissiveLABMeasurement(const double *lab, const TObserver *observer, const double *white,
                                                 int32_t count, const double *values)
    : TEmissionMeasurement(count, values)
{
    if (!lab || !observer || !white) {
        status_ = 3;
        return;
    }
    std::memcpy(lab_, lab, sizeof lab_);
    std::memcpy(white_, white, sizeof white_);
    observer_ = *observer;
}

int32_t TEmissiveLABMeasurement::GetXYZ(const TIlluminant *, const TObserver *observer, double *xyz) const
{
    if (!xyz)
        return 3;
    // Only the observer can mismatch, since no illuminant is stored for an emissive patch.
    if (observer_mismatch(observer_, observer))
        return -1;
    if (!white_valid(white_))
        return 3;
    TLabSpace s(white_);
    return s.LabToXYZ(lab_, xyz);
}

int32_t TEmissiveLABMeasurement::GetLab(const TIlluminant *, const TObserver *observer, const double *white,
                                        double *lab) const
{
    if (!lab)
        return 3;
    std::memcpy(lab, lab_, sizeof lab_);
    if (observer_mismatch(observer_, observer))
        return -1;
    if (!white)
        return 0;
    if (std::fabs(white[0] - white_[0]) <= 0.1 && std::fabs(white[1] - white_[1]) <= 0.1 &&
        std::fabs(white[2] - white_[2]) <= 0.1)
        return 0;
    // No conversion to a different white is made here: the caller gets -1 together with the Lab
    // relative to the stored white.
    return -1;
}
