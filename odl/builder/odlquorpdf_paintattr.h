// The vocabulary of the private parameter dictionaries of the maker's own files: opacities and
// vignette geometries of fill and stroke paints, alpha vignettes, width vignettes and
// auto-adapting dashes of strokes, runaround attributes and warp grids of images. Real keys take
// integers or reals, integer keys integers, booleans or reals cut toward zero, dictionary keys
// dictionaries or arrays; a key of another kind counts as absent, and an absent key leaves the
// kernel value as it is.
#pragma once

#include <cstdint>

#include "vuro/vuro.h"

struct ATTR;
struct PAINTREF;
struct STROKE;
struct VGRID;
struct VIG;
class ODL_TQUORPDF;

// The dictionary readers of the rules above.
double ODLQUORPDF_ParamReal(VURO_Object* dict, const char* key, double fallback);
int32_t ODLQUORPDF_ParamInt(VURO_Object* dict, const char* key, int32_t fallback);
// A dictionary or array value with entries, else null.
VURO_Object* ODLQUORPDF_ParamDict(VURO_Object* dict, const char* key);

// The paint attributes of a paint reference (fill, or stroke with stroke parameters) and the
// width vignette and dash of stroke parameters (a stroke mask without paint reference); false
// only for an auto-adapting dash of an unsupported version (what was read stays).
bool ODLQUORPDF_ApplyPaintAttributes(PAINTREF* ref, STROKE* stroke, VURO_Object* dict);
void ODLQUORPDF_ReadVignetteGeometry(VIG* geometry, VURO_Object* dict);
// A new RUNAROUND attribute of the dictionary's "Runaround", or null without one.
ATTR* ODLQUORPDF_ReadRunaround(VURO_Object* dict);
// A new warp grid of a "VGrid" dictionary ("Unsupported VGrid version" warned, the grid read
// anyway); grids of more than kODLQUORPDF_WarpPointsMax points are refused with a warning (null).
constexpr int64_t kODLQUORPDF_WarpPointsMax = 1 << 20;
VGRID* ODLQUORPDF_ReadWarpGrid(ODL_TQUORPDF* builder, VURO_Object* vgrid);
