// Stand-alone colour conversions kept beside the vignette code: the CIE L*a*b* companding
// function and its inverse, L*u*v* to XYZ and the derivatives of XYZ to L*u*v*, HSV and RGB
// on a 0..255 scale, and L*a*b* planes to interleaved bytes.
#pragma once

double LAB_f(double t);
double LAB_f_inverse(double f);
// white and xyz: three doubles each; out: nine partial derivatives (L*, u*, v* by X, then Y,
// then Z). -1 when a component of xyz is negative.
int LUV_jacobian(const double white[3], const double xyz[3], double out[9]);
// -1 when the output triple already held a negative value on entry.
int LUV_to_XYZ(const double white[3], const double luv[3], double xyz[3]);
int HSV_to_RGB(double h, double s, double v, double* r, double* g, double* b);
int RGB_to_HSV(double r, double g, double b, double* h, double* s, double* v);
// planes: L*, a*, b* arrays read with in_stride (in doubles); out written with out_stride bytes.
void LAB_planes_to_bytes(const double* const planes[3], unsigned char* out, int in_stride, int out_stride, int count);
