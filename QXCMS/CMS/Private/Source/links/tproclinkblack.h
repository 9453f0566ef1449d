// Classic black generation of a link: the black curve between the keep and break points of a
// classic preset, the chroma weight of the hue black and the neutral black amount of a grey.
#pragma once

#include "tproclinkgcrpar.h"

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

} // namespace proclink_black
