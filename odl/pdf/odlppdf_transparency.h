// Look-ups of the transparency state: the numbers of blend modes as the graphics stream takes
// them.
#pragma once

#include <cstdint>

#include "pdflib/pdflib_calls.h"

// Normal and Compatible 0, Multiply 1 ... Luminosity 15; any other name 0.
int32_t BlendModeNumber(ASAtom mode);
