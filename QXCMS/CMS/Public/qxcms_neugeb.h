// Neugebauer model of a halftone print of n inks: the XYZ of the 2^n Neugebauer primaries
// (every combination of solid inks on paper; primary p prints ink k when bit k of p is set)
// weighted by Demichel, with each ink's effective coverage taken from a measured tone wedge.
// Tone values and coverages: 1 is no ink (paper), 0 the solid ink.
#pragma once

#include <cstdint>

struct NEUGEB;

// Largest number of inks of a model (2^16 primaries).
inline constexpr int32_t NEUGEB_MAX_INKS = 16;

// A model from n inks, the 2^n primaries' XYZ (3 doubles each, in primary order), m wedge
// steps with their tone values (shared by all inks) and per ink m XYZ measurements (ink after
// ink). Null when an argument is missing or out of range, or memory runs out.
NEUGEB *neugeb_new(int32_t n, const double *primaries, int32_t m, const double *tones, const double *wedges);
// The print's XYZ for n tone values. 0 / -1.
int32_t neugeb_eval(NEUGEB *model, const double *tones, double *xyz);
// Each ink's coverage through its deciding channel, and the inverse.
int32_t neugeb_effective(NEUGEB *model, const double *tones, double *coverages);
int32_t neugeb_nominal(NEUGEB *model, const double *coverages, double *tones);
// As neugeb_eval with every ink's Y coverage, and with each output channel's own coverages.
int32_t neugeb_eval_y(NEUGEB *model, const double *tones, double *xyz);
int32_t neugeb_eval_per_channel(NEUGEB *model, const double *tones, double *xyz);
// Copies the 2^n stored (scaled) primaries.
int32_t neugeb_get_primaries(const NEUGEB *model, double *out);
// Frees the model (null accepted); returns null.
NEUGEB *neugeb_free(NEUGEB *model);
