// Level masks of the vignette types whose levels come from drawn content rather than a formula
// of the pixel position: here the soft-mask group (type 22), whose mask is the rendered alpha of
// the group's contents, or its luminosity over the vignette's background (the luminosity flag;
// as the colour-derived mix of four planes when the renderer's option value is 1). The group is
// placed by the frame the three user-space control points give. The renderer is restored on
// every path before a kernel error passes on.
#pragma once

#include "ZADaduBase/LWQBox.h"

struct VIG;
struct VIG_MASK;

void VIG_draw_group(VIG* vignette, const LWQ_FPoint points[3], VIG_MASK* mask);
