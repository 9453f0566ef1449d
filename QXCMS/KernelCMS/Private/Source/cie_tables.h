// Tabulated CIE data of the colour kernel.
#pragma once

// 81 values each: 380, 385, ..., 780 nm.
extern const double kCie1931_xbar[81], kCie1931_ybar[81], kCie1931_zbar[81];
extern const double kCie1964_xbar[81], kCie1964_ybar[81], kCie1964_zbar[81];
// 3 x 36 values each (X, Y, Z weights at 380, 390, ..., 730 nm).
extern const double kWeightsF2[108], kWeightsF7[108], kWeightsF11[108];
