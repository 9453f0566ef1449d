// Colorimetry: spectra to XYZ for an illuminant and observer, CIELAB for a reference white,
// five colour-difference formulas, and measured patches (XYZ, Lab or spectral; reflective
// or emissive).
#pragma once

#include "tspectrum.h"

#include <cstdint>
#include <vector>

// Turns spectra into XYZ with tables held inside the object. The conversions are const and work
// from those tables, so the tables have to be ready before the first conversion; Status() tells
// whether setting up went well.
class TColorimetry {
public:
    TColorimetry(const TIlluminant *illuminant, const TObserver &observer, int32_t n);
    TColorimetry(const TIlluminant *illuminant, const TObserver *observer, int32_t n);
    ~TColorimetry() = default;

    int32_t InitWeights();
    int32_t FindBuiltinTable();
    int32_t SpectrumToXYZ(const TSpectrum *spectrum, double *xyz, int32_t n) const;
    int32_t ValuesToXYZ(const double *values, double *xyz, int32_t n) const;
    int32_t GetWhitePoint(double *xyz) const;
    void AddSample(double value, int32_t index, double *xyz) const;
    void AddBand(double value, int32_t first, int32_t end, double *xyz) const;
    double FitSpectrum(const double *target_xyz, const double *white_xyz, const double *upper, const double *lower,
                       const double *start, int32_t mode, double *out) const;

    int32_t Status() const { return status_; }
    int32_t N() const { return n_; }
    int32_t BuiltinTable() const { return builtin_; }
    double K() const { return k_; }

private:
    bool IntegrateWeights(const TSpectrum *illuminant);

    int32_t status_ = 0;
    int32_t n_ = 0;
    // Borrowed: the defaulted destructor does not delete it, so the illuminant has to outlive this
    // object if it is used after construction.
    const TIlluminant *illuminant_ = nullptr;
    // Held by value, unlike the illuminant, so the observer passed to the constructor may go away
    // afterwards.
    TObserver observer_;
    // Starts at -1, which no array index can be, so that 0 is not mistaken for "no table".
    int32_t builtin_ = -1;
    double k_ = 0;
    // The length 36 is kSpectrumGridCount: (730 - 380) / 10 + 1. On that grid index i stands for
    // 380 + 10 * i nm, so index 17 is 550 nm. The number is written out here, so a change of the
    // grid has to be carried over by hand.
    double xbar_[36] = {}, ybar_[36] = {}, zbar_[36] = {};
    double wx_[36] = {}, wy_[36] = {}, wz_[36] = {};
    double wn_[36] = {};
};

double XYZDistance(const double *a, const double *b);

// Common interface of the colour spaces. Distance and DistanceXYZ take two XYZ colours, while
// DistanceSquared takes coordinates of the space itself (Lab for TLabSpace), so passing XYZ to it
// compiles but measures the wrong thing.
class TColorSpaceRepresentation {
public:
    // Virtual because TColorSpaceHolder deletes its space through a pointer to this class.
    virtual ~TColorSpaceRepresentation() = default;
    virtual int32_t ToXYZ(const double *in, double *xyz) const = 0;
    virtual int32_t FromXYZ(const double *xyz, double *out) const = 0;
    virtual double Distance(const double *xyz1, const double *xyz2, int32_t formula) const = 0;
    virtual double DistanceXYZ(const double *xyz1, const double *xyz2, int32_t formula) const = 0;
    virtual double DistanceSquared(const double *c1, const double *c2, int32_t formula) const = 0;
    virtual int32_t Status() const = 0;
};

// CIELAB for one fixed white. ToXYZ and FromXYZ only forward to LabToXYZ and XYZToLab, so calls
// through the base class and direct calls give the same numbers.
class TLabSpace : public TColorSpaceRepresentation {
public:
    explicit TLabSpace(const double *white);
    int32_t ToXYZ(const double *lab, double *xyz) const override { return LabToXYZ(lab, xyz); }
    int32_t FromXYZ(const double *xyz, double *lab) const override { return XYZToLab(xyz, lab); }
    double Distance(const double *xyz1, const double *xyz2, int32_t formula) const override;
    double DistanceXYZ(const double *xyz1, const double *xyz2, int32_t formula) const override;
    double DistanceSquared(const double *lab1, const double *lab2, int32_t formula) const override;
    int32_t Status() const override { return status_; }

    int32_t XYZToLab(const double *xyz, double *lab) const;
    int32_t LabToXYZ(const double *lab, double *xyz) const;
    int32_t XYZToLhC(const double *xyz, double *lhc) const;
    int32_t LhCToXYZ(const double *lhc, double *xyz) const;
    // (L, hue angle in radians, chroma) to XYZ on the space's white: a = C cos h, b = C sin h,
    // then LabToXYZ.
    int32_t LChToXYZ(const double *lch, double *xyz) const;
    double ChromaSquared(const double *xyz) const;
    void XYZToLabBatch(const double *xyz, double *lab, int32_t count) const;
    // Points into the object, so it must not be used after the space is gone.
    const double *White() const { return white_; }

private:
    // Own storage for the three numbers; the array passed to the constructor need not be kept.
    double white_[3];
    int32_t status_ = 0;
};

// Squared colour difference; the second colour is the reference. -1 for an unknown code.
double DeltaESquared(const double *lab1, const double *lab2, int32_t formula);
int32_t DistanceFormulaIndex(const char *name);
const char *const *DistanceFormulaNames(int32_t *count);
double HueAngle(const double *lab);
void LabToLhC(const double *lab, double *lhc);
void LhCToLab(const double *lhc, double *lab);
double DeltaHSquared(const double *lab1, const double *lab2);
// The colour in xyz is both input and output: it is the only argument that is not const. Copy it
// first if the old value is still needed.
int32_t ConvertXYZWhite(const double *white1, const double *white2, double *xyz);
// Returns nothing, so a caller learns of no failure from it; the state of the space can be asked
// beforehand with space.Status().
void AdaptLab(const TLabSpace &space, const double *lab_in, double *lab_out, const double *white2);
double LabF(double t);
double LabFInverse(double u);
// A float carries about 7 significant digits against about 15 for a double, so results must not be
// compared for equality with those of LabF.
float LabFFloat(float t);
double IntPower(double x, int32_t n);
int32_t XYZDensity(const double *xyz, const double *reference, int32_t *dominant, double *densities);

// ---- measurements ----------------------------------------------------------------------

class TOneMeasurement {
public:
    TOneMeasurement() = default;
    TOneMeasurement(int32_t count, const double *values);
    // Copies status, geometry and device values. The Clone() methods of the derived classes build
    // on this through their own copy constructors.
    TOneMeasurement(const TOneMeasurement &o) = default;
    virtual ~TOneMeasurement() = default;
    // The copy comes from new and belongs to the caller. The result may be null, as for
    // TReflectedSpectrum, so test it before use.
    virtual TOneMeasurement *Clone() const = 0;
    virtual int32_t GetRelativeDensity(int32_t standard, const TOneMeasurement *reference,
                                       const TIlluminant *illuminant, const TObserver *observer, double *densities,
                                       int32_t *dominant) const;
    virtual int32_t GetDensity(int32_t standard, double *densities, int32_t *dominant) const;
    virtual int32_t GetXYZ(const TIlluminant *illuminant, const TObserver *observer, double *xyz) const = 0;
    // Null means that no samples are offered. The XYZ and Lab classes return null without touching
    // start, end or count, so test the result before reading those three.
    virtual const double *GetSpectrumValues(double *start, double *end, int32_t *count) const = 0;
    virtual int32_t GetLab(const TIlluminant *illuminant, const TObserver *observer, const double *white,
                           double *lab) const;
    // Pure virtual, so a concrete class has to define it even though the classes below just return
    // 0.
    virtual int32_t Reserved() const = 0;
    // Null for measurements that hold no spectrum. Where it is overridden the spectrum stays owned
    // by the measurement, so the caller must not delete it.
    virtual const TSpectrum *GetSpectrum() const { return nullptr; }
    virtual TOneMeasurement *ToReflectionSpectrum(const TOneMeasurement *reference) const;

    const double *GetDeviceValues(int32_t *count) const;
    int32_t SetDeviceValues(int32_t count, const double *values);
    int32_t Status() const { return status_; }
    const TMeasGeom &Geometry() const { return geometry_; }
    void SetGeometry(const TMeasGeom &g) { geometry_ = g; }

protected:
    // Protected so that constructors of derived classes can record a failure, which they cannot
    // return.
    int32_t status_ = 0;
    TMeasGeom geometry_;
    // Being a vector, it may move its storage when the values are replaced; a pointer to the old
    // values must not be kept across SetDeviceValues().
    std::vector<double> device_;
};

// Adds no state or behaviour. It exists as a type that sets surfaces lit by an illuminant apart
// from the emissive measurements below.
class TReflectionMeasurement : public TOneMeasurement {
public:
    using TOneMeasurement::TOneMeasurement;
};
// The emissive classes take no illuminant in their constructors, as the sample is its own light
// source. GetXYZ still has that parameter because the common interface demands it.
class TEmissionMeasurement : public TOneMeasurement {
public:
    using TOneMeasurement::TOneMeasurement;
};

// Three numbers hold for one illuminant and one observer only, and without a spectrum they cannot
// be recomputed for others. That is why both conditions are kept beside the values.
class TXYZMeasurement : public TReflectionMeasurement {
public:
    TXYZMeasurement(const double *xyz, const TIlluminant *illuminant, const TObserver *observer, int32_t count = 0,
                    const double *values = nullptr);
    // The implicit copy duplicates the XYZ and device values but shares the illuminant pointer, so
    // the illuminant has to outlive the clone as well.
    TOneMeasurement *Clone() const override { return new TXYZMeasurement(*this); }
    int32_t GetXYZ(const TIlluminant *illuminant, const TObserver *observer, double *xyz) const override;
    const double *GetSpectrumValues(double *, double *, int32_t *) const override { return nullptr; }
    int32_t Reserved() const override { return 0; }

private:
    double xyz_[3] = {};
    const TIlluminant *illuminant_ = nullptr;
    TObserver observer_;
};

// Keeps the observer as its only condition, there being no illuminant to match.
class TEmissiveXYZMeasurement : public TEmissionMeasurement {
public:
    TEmissiveXYZMeasurement(const double *xyz, const TObserver *observer, int32_t count = 0,
                            const double *values = nullptr);
    TOneMeasurement *Clone() const override { return new TEmissiveXYZMeasurement(*this); }
    int32_t GetXYZ(const TIlluminant *illuminant, const TObserver *observer, double *xyz) const override;
    const double *GetSpectrumValues(double *, double *, int32_t *) const override { return nullptr; }
    int32_t Reserved() const override { return 0; }

private:
    double xyz_[3] = {};
    TObserver observer_;
};

// Holds a spectrum of its own, so XYZ can be worked out for whichever illuminant and observer the
// caller names instead of being tied to one pair.
class TReflectionSpectrum : public TReflectionMeasurement {
public:
    explicit TReflectionSpectrum(const TSpectrum *spectrum, int32_t count = 0, const double *values = nullptr);
    // Has to be written out because a unique_ptr cannot be copied. It also has to name the base
    // class in its initialiser list: otherwise the base is default-constructed and the clone loses
    // geometry, device values and status.
    TReflectionSpectrum(const TReflectionSpectrum &o);
    TOneMeasurement *Clone() const override { return new TReflectionSpectrum(*this); }
    int32_t GetXYZ(const TIlluminant *illuminant, const TObserver *observer, double *xyz) const override;
    const double *GetSpectrumValues(double *start, double *end, int32_t *count) const override;
    int32_t Reserved() const override { return 0; }
    const TSpectrum *GetSpectrum() const override { return spectrum_.get(); }

private:
    std::unique_ptr<TSpectrum> spectrum_;
};

// Light already reflected under one illuminant, so the illuminant is part of the measurement.
// GetSpectrumValues gives null here although a spectrum is held; GetSpectrum() is the way to reach
// it.
class TReflectedSpectrum : public TReflectionMeasurement {
public:
    TReflectedSpectrum(const TIlluminant *illuminant, const TSpectrum *reflected, int32_t count = 0,
                       const double *values = nullptr);
    // A reflected spectrum belongs to its illuminant and cannot be cloned.
    TOneMeasurement *Clone() const override { return nullptr; }
    int32_t GetXYZ(const TIlluminant *illuminant, const TObserver *observer, double *xyz) const override;
    const double *GetSpectrumValues(double *, double *, int32_t *) const override { return nullptr; }
    int32_t Reserved() const override { return 0; }
    const TSpectrum *GetSpectrum() const override { return spectrum_.get(); }

private:
    const TIlluminant *illuminant_ = nullptr;
    std::shared_ptr<TSpectrum> spectrum_;
};

// Emissive counterpart of TReflectionSpectrum with the same ownership: the unique_ptr rules out
// the implicit copy, so Clone() relies on the copy constructor declared here.
class TEmissionSpectrum : public TEmissionMeasurement {
public:
    explicit TEmissionSpectrum(const TSpectrum *spectrum, int32_t count = 0, const double *values = nullptr);
    TEmissionSpectrum(const TEmissionSpectrum &o);
    TOneMeasurement *Clone() const override { return new TEmissionSpectrum(*this); }
    int32_t GetXYZ(const TIlluminant *illuminant, const TObserver *observer, double *xyz) const override;
    const double *GetSpectrumValues(double *start, double *end, int32_t *count) const override;
    int32_t Reserved() const override { return 0; }
    const TSpectrum *GetSpectrum() const override { return spectrum_.get(); }

private:
    std::unique_ptr<TSpectrum> spectrum_;
};

// Lab values fix a colour only together with their white, so the white is stored with them. For
// example Lab (100, 0, 0) is the white itself: (100 + 16) / 116 = 1, which gives back the white's
// own XYZ.
class TLABMeasurement : public TReflectionMeasurement {
public:
    TLABMeasurement(const double *lab, const TIlluminant *illuminant, const TObserver *observer, const double *white,
                    int32_t count = 0, const double *values = nullptr);
    TOneMeasurement *Clone() const override { return new TLABMeasurement(*this); }
    int32_t GetXYZ(const TIlluminant *illuminant, const TObserver *observer, double *xyz) const override;
    int32_t GetLab(const TIlluminant *illuminant, const TObserver *observer, const double *white,
                   double *lab) const override;
    const double *GetSpectrumValues(double *, double *, int32_t *) const override { return nullptr; }
    int32_t Reserved() const override { return 0; }
    TOneMeasurement *ToReflectionSpectrum(const TOneMeasurement *reference) const override;
    // Points into the object and is valid only as long as the measurement lives.
    const double *GetWhite() const { return white_; }

private:
    double lab_[3] = {};
    const TIlluminant *illuminant_ = nullptr;
    TObserver observer_;
    double white_[3] = {};
};

// As TLABMeasurement, but without an illuminant; the white is still needed to get from Lab back to
// XYZ.
class TEmissiveLABMeasurement : public TEmissionMeasurement {
public:
    TEmissiveLABMeasurement(const double *lab, const TObserver *observer, const double *white, int32_t count = 0,
                            const double *values = nullptr);
    TOneMeasurement *Clone() const override { return new TEmissiveLABMeasurement(*this); }
    int32_t GetXYZ(const TIlluminant *illuminant, const TObserver *observer, double *xyz) const override;
    int32_t GetLab(const TIlluminant *illuminant, const TObserver *observer, const double *white,
                   double *lab) const override;
    const double *GetSpectrumValues(double *, double *, int32_t *) const override { return nullptr; }
    int32_t Reserved() const override { return 0; }
    const double *GetWhite() const { return white_; }

private:
    double lab_[3] = {};
    TObserver observer_;
    double white_[3] = {};
};
