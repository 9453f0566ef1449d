// Colour-appearance spaces: CIECAM97s and CIECAM02 for a white point and a surround (adapting
// luminance 1000/pi cd/m2, background 20), with their colour difference, and the holder that
// picks CIELAB or one of them by type number.
#pragma once

#include "tcolorimetry.h"

#include <cstdint>
#include <memory>

// The conversions are const, so the viewing-condition terms below are settled before the first
// call and serve both directions; another white or surround needs another object. Read Status()
// after construction, since a constructor returns no code.
class TColorSpace_CIECAM97s : public TColorSpaceRepresentation {
public:
    TColorSpace_CIECAM97s(const double *white, int32_t surround);
    int32_t ToXYZ(const double *jch, double *xyz) const override;
    int32_t FromXYZ(const double *xyz, double *jch) const override;
    double Distance(const double *xyz1, const double *xyz2, int32_t formula) const override;
    double DistanceXYZ(const double *xyz1, const double *xyz2, int32_t formula) const override;
    double DistanceSquared(const double *a, const double *b, int32_t formula) const override;
    int32_t Status() const override { return status_; }
    // Static because it depends on h alone, not on an object's white or surround.
    static double Eccentricity(double h);

private:
    void Forward(const double *xyz, double *jch, double *achromatic) const;

    double w_[3];
    int32_t status_ = 0;
    double c_ = 0, nc_ = 0, fll_ = 0, f_ = 0;
    double la_ = 318.30988618379, yb_ = 20;
    double rw_ = 0, gw_ = 0, bw_ = 0, p_ = 0, d_ = 0, fl_ = 0, n_ = 0, nbb_ = 0, z_ = 0, aw_ = 0;
};

// Takes the same arguments as the CIECAM97s class but is not derived from it and shares no state
// with it, so a change to the viewing conditions has to be made in both.
class TColorSpace_CIECAM02 : public TColorSpaceRepresentation {
public:
    TColorSpace_CIECAM02(const double *white, int32_t surround);
    int32_t ToXYZ(const double *jch, double *xyz) const override;
    int32_t FromXYZ(const double *xyz, double *jch) const override;
    double Distance(const double *xyz1, const double *xyz2, int32_t formula) const override;
    double DistanceXYZ(const double *xyz1, const double *xyz2, int32_t formula) const override;
    double DistanceSquared(const double *a, const double *b, int32_t formula) const override;
    int32_t Status() const override { return status_; }

private:
    void Forward(const double *xyz, double *jch, double *achromatic) const;

    double w_[3];
    int32_t status_ = 0;
    double c_ = 0, nc_ = 0, f_ = 0;
    double la_ = 318.30988618379, yb_ = 20;
    double rw_ = 0, gw_ = 0, bw_ = 0, d_ = 0, fl_ = 0, n_ = 0, nbb_ = 0, z_ = 0, aw_ = 0;
};

// Owns one space and reaches it through the base class. The unique_ptr makes the holder movable
// but not copyable, so a second holder has to be constructed from the white and type again.
class TColorSpaceHolder {
public:
    TColorSpaceHolder(const double *white, int32_t type);
    int32_t ToXYZ(const double *in, double *xyz) const;
    int32_t FromXYZ(const double *xyz, double *out) const;
    double DistanceSquaredXYZ(const double *xyz1, const double *xyz2, int32_t formula) const;
    double DistanceSquared(const double *a, const double *b, int32_t formula) const;
    double Distance(const double *xyz1, const double *xyz2, int32_t formula) const;
    int32_t Status() const;
    int32_t GetFormulaCount() const;
    const char *const *GetFormulaNames() const;
    // Has to agree with the entries behind GetSpaceNames(): CIELAB, CIECAM97s and CIECAM02 make 3.
    // A new space needs both changed.
    static int32_t GetSpaceCount() { return 3; }
    static const char *const *GetSpaceNames();

private:
    int32_t status_ = 0;
    int32_t type_;
    std::unique_ptr<TColorSpaceRepresentation> space_;
};
