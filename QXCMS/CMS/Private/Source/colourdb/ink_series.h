// Building the measured series of an ink from raw arrays, and the series of a tint.
#pragma once

#include "idb_ink.h"
#include "tidb.h"

#include <cstdint>
#include <string>

// Whether a colour of the process may hold count values: fixed counts for the colorimetric
// processes, any count up to the colour limit for device processes.
bool measured_count_fits(const std::string &process, int32_t count);
// The series of one background from raw arrays, steps by rising percentage; a background with
// no steps gives an empty series. False when the data is not usable.
bool measured_series(const std::string &process, int32_t count, const TInkMeasuredData &in, TInkSeries *out);
// The series of a tint: the steps below the tint rescaled to it, and the colour at the tint as
// the full tone. False when the colours cannot be interpolated.
bool tint_series(const TInkSeries &in, double tint, TInkSeries *out);
