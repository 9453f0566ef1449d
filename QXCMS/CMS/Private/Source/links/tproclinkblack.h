// Classic black generation of a link: the black curve between the keep and break points of a
// classic preset, the chroma weight of the hue black and the neutral black amount of a grey.
#pragma once

#include "tproclinkgcrpar.h"

#include <cstdint>

class TProc;

namespace proclink_black {

constexpr int kSteps = 101;

// Black amounts (coverage) between the keep and break points: a quadratic Bezier from the keep
// point to full coverage at the maximum black. Left unchanged when the preset puts both points
// beyond the start.
void BuildBlackCurve(const TProcLinkGCRParClassic &preset, double curve[kSteps]);
// Weight of the hue black by relative chroma (index = relative chroma x 100).
void BuildChromaWeight(const TProcLinkGCRParClassic &preset, double weight[kSteps]);
// Linear interpolation of a 101-entry table at position x in [0, 100].
double TableAt(const double table[kSteps], double x);
// Neutral black amount (coverage, 0 no black) for a grey whose grey-ramp value is g (device
// value of the chromatic inks): none before the start, proportional to the strength up to the
// keep point, the black curve up to the break point, the maximum black beyond.
double NeutralBlackAmount(const TProcLinkGCRParClassic &preset, const double curve[kSteps], double g);

// The grey ramp of a destination with at least four inks: lightness of paper (Lw) and of the
// first four inks at full coverage (Lf), and for each normalised lightness j/100 the device
// value v whose grey (first four values all v) reaches it, with its (a*, b*).
struct GreyRamp {
    double white = 100, full = 0;
    double value[kSteps] = {};
    double a[kSteps] = {}, b[kSteps] = {};
};
// 0, or -1 when the destination has fewer than four inks or cannot convert.
int32_t BuildGreyRamp(TProc *destination, int32_t intent, GreyRamp &ramp);
// Normalised lightness (L - Lf) / (Lw - Lf) clamped to [0, 1].
double NormalisedLightness(const GreyRamp &ramp, double lightness);
// Black value (1 no black, 0 full black) of a neutral colour of the given lightness.
double NeutralBlackValue(const TProcLinkGCRParClassic &preset, const double curve[kSteps], const GreyRamp &ramp,
                         double lightness);

} // namespace proclink_black
