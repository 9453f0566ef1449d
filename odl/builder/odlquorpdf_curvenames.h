// The curve names of screen definitions: one process-wide registry that numbers each distinct
// name once (exact byte comparison) and for the life of the process, so that the halftone table
// compares screens and gives kernel inks their curve index by number.
#pragma once

#include <cstdint>

// The number of the name: 1 for the first name ever asked for, 2 for the next distinct one ...;
// the same number for the same name in any later job. Null is taken as the empty name.
int32_t ODLQUORPDF_CurveNameNumber(const char* name);
