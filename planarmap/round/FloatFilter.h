// The bound of the rounding sweep's floating-point filters. The filters compute in long double
// and take a decision only when it holds with a margin: every step's relative error is bounded
// by StepBound(). That bound follows the precision long double has on the running machine,
// measured once (a platform whose long double is a double, or a simulator computing it at 53
// bits, gets the precision it really has); below a 64-bit mantissa the filters are off and
// every decision is exact.
#pragma once

namespace GeoMapper::FloatFilter {

// The mantissa bits of long double arithmetic as the machine carries it out, measured once.
int MeasuredMantissaBits();

namespace Detail {
extern long double gStepBound;
}

// The bound on one step's relative error (conversion, sum, product or quotient), with a margin
// of 16 over half a unit in the last place of the mantissa in use; 0 when the filters are off.
inline long double StepBound() { return Detail::gStepBound; }

// Whether the filters decide anything: StepBound() > 0.
inline bool On() { return StepBound() > 0; }

// For tests: the bound as for a mantissa of `bits` bits, whatever the machine's (0: the filters
// off; a negative value goes back to the measured precision). The bound of a forced precision
// is used whatever its width. Not to be called while a map is being built on another thread.
void ForceMantissaBits(int bits);

}  // namespace GeoMapper::FloatFilter
