// Vignette paints of the document builder: the kernel vignette geometry and the VIGNET paint of
// a shading colour (the shading model's vignette parameters of the graphics state), with their
// stops made from the shading's colours or from sampled colour slots.
#pragma once

#include <cstdint>

class ODL_TQUORPDF;
class ZRMColorInfo;
class ZRMGROVignetteParams;
struct PAINT;
struct PAINT_HANDLE;
struct VIG;

// The kernel geometry kind of a vignette type (geometry 1 to 5 in the low byte, the up-down and
// eccentric flags); -1 for a geometry outside 1 to 5.
int32_t ODLQUORPDF_VignetteKind(int32_t type);
// A new kernel vignette geometry of the parameters, or null without parameters ("unknown vignet
// geometry"; an unknown geometry type gets the same error and a linear geometry).
VIG* ODLQUORPDF_VignetteGeometry(ODL_TQUORPDF* builder, const ZRMGROVignetteParams* params);
// A new handle of the paint of the parameters: a VIGNET paint, a SOLID paint when every stop
// has one colour, or null (no parameters, or a colour of a stop missing).
PAINT_HANDLE* ODLQUORPDF_VignettePaint(ODL_TQUORPDF* builder, const ZRMGROVignetteParams* params);
// The SOLID paint of colour k of a shading's colours, or null (the colour missing, or made of
// "None" colorants only).
PAINT_HANDLE* ODLQUORPDF_FunctionColorPaint(ODL_TQUORPDF* builder, int32_t k, const ZRMColorInfo& colors);
// The SOLID paint of n samples of colour slots 1 to n: each colorant at the largest of its
// tints times the sample of its slot.
PAINT_HANDLE* ODLQUORPDF_SampledStopPaint(ODL_TQUORPDF* builder, int32_t n, const double* samples);
// Every stop of the vignette gets every ink of its stops (missing ones at tint 0).
void ODLQUORPDF_CompleteStops(PAINT* vignette);
