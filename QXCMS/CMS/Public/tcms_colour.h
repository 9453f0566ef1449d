// Small services of the colour-management interface used below it: rendering-intent codes
// and Lab against a reference white.
#pragma once

#include <cstdint>

// Intent code of the interface to the library's code: 0 becomes 3, 1 becomes 5, every other
// code passes unchanged.
int32_t TCMS_IntentFromUser(int32_t code);
// CIE Lab of an XYZ against a reference white. -1 (reported "Invalid XYZ reference, too
// small values") when a value of the white is below 1e-6.
int32_t sfm_xyz_to_lab(const double *white, const double *xyz, double *lab);
// The inverse: XYZ of a Lab against the reference white; -1 as above.
int32_t sfm_lab_to_xyz(const double *white, const double *lab, double *xyz);
