// Placement of loaded material: the alignment matrix that centres the box of a load in the box
// of the alignment object list (the unit resolution of CT output is in settings.h).
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQGeometry.h"

// A box standing for the alignment object list's common bounding box (xmin, xmax, ymin, ymax);
// null: the list's own objects give the box (SGL_get_bbox), and without objects the matrix
// stays the identity.
void ALIGN_set_list_box(const float* box);
// box: xmin, xmax, ymin, ymax of the loaded material.
LWQ_TMatrix* ALIGN_compute_matrix(LWQ_TMatrix* out, const float* box);
void* SEL_get_layer_target();
