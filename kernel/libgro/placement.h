// Placement of loaded material: the alignment matrix that centres the box of a load in the box
// of the alignment object list (the unit resolution of CT output is in settings.h).
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQGeometry.h"

// The translation that centres box (xmin, xmax, ymin, ymax of the loaded material) in the
// common box of the alignment object list's objects (SGL_get_bbox); the identity when the list
// is missing or holds no object.
LWQ_TMatrix* ALIGN_compute_matrix(LWQ_TMatrix* out, const float* box);
void* SEL_get_layer_target();
