// Small services of the colour-management interface used below it: rendering-intent codes
// and the one-colour formulas (XYZ, CIELAB, CIELUV, polar CIELAB, daylight locus). Colours are
// triples of doubles; whites are XYZ in the scale of the samples; hue angles are in radians.
#pragma once

#include <cstdint>

// Intent code of the interface to the library's code: 0 becomes 3, 1 becomes 5, every other
// code passes unchanged.
int32_t TCMS_IntentFromUser(int32_t code);
// CIE Lab of an XYZ against a reference white (negative components count as 0). -1 (reported
// "Invalid XYZ reference, too small values") when a value of the white is below 1e-6.
int32_t sfm_xyz_to_lab(const double *white, const double *xyz, double *lab);
// The inverse: XYZ (never negative) of a Lab against the reference white; -1 as above.
int32_t sfm_lab_to_xyz(const double *white, const double *lab, double *xyz);
// CIE L*u*v* of an XYZ against a reference white. 0.
int32_t sfm_xyz_to_luv(const double *white, const double *xyz, double *luv);
// Hue angle of (a*, b*) in [0, 2 pi), and chroma.
double sfm_hue_angle(const double *lab);
double sfm_chroma(const double *lab);
// Lab to the polar triple (L*, hue, chroma) and back. 0.
int32_t sfm_lab_to_lch(const double *lab, double *lch);
int32_t sfm_lch_to_lab(double *lab, const double *lch);
// Chromaticity of CIE daylight at a correlated colour temperature; -1 outside 3000..25000 K.
int32_t sfm_daylight_xy(double kelvin, double *x, double *y);
