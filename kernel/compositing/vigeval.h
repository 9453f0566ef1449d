// The point evaluator of vignettes: a vignette's parameter t (0 to 1) at one user-space point,
// which the geometry operations use to vary a value along a vignette. The parametric types
// follow the level-mask drawing (vigmask.h) in closed form; the image type samples its CT
// definition through the definition's pixel sampler (cttools.h); soft masks take (offset - distance) / length from the
// outline of their shape (the object's next sibling) in their frame, or the sampled value of an image shape; soft masks
// without a shape, and types that are not evaluated here, give 1. Updown types reflect t first; the result is 0 for a
// non-positive or undefined t and 1 from t = 1 on.
#pragma once

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQGeometry.h"

struct VIG;
struct OBJ;
struct ATTR;

struct CT_SAMPLER;
struct VIG_evaluator {
  VIG* vignette;  // the caller's
  OBJ* object;    // the attribute's owner when an attribute is given
  ATTR* attribute;
  OBJ* outline;         // soft masks: the shape's outline in the vignette's frame (owned)
  OBJ* image;           // soft masks: the placed image shape (the caller's)
  CT_SAMPLER* sampler;  // its sampler, or the image type's definition's (owned)
  LWQ_TMatrix frame;    // soft masks: the frame of the control points
};

// Null for a null vignette.
VIG_evaluator* VIG_evaluator_new(VIG* vignette, OBJ* object, ATTR* attribute);
double VIG_evaluate(const VIG_evaluator* evaluator, LWQ_FPoint point);
inline double VIG_evaluator_value(const VIG_evaluator* evaluator, LWQ_FPoint point) {
  return VIG_evaluate(evaluator, point);
}
// Frees the evaluator and clears the pointer (null accepted).
void VIG_evaluator_delete(VIG_evaluator** evaluator);
// t of a parametric type from the control points P0, P1, P2 and the focus F (user space).
double VIG_evaluate_points(int type, const LWQ_FPoint points[4], int count, LWQ_FPoint point);
// The opacity of an alpha vignette from its sampled value a and its start and end opacities.
double ALFVIG_opacity_of_sample(double a, double start, double end);

// The value (0 to 1) of a soft-mask group at the user point: the display list rendered into one
// pixel over the point +- 0.01 (its luminosity over the vignette's background when the vignette
// has the luminosity flag, else its alpha), the renderer state and the progress check restored
// on every path.
struct SGL;
struct RENDER_PARAMS;
struct ALFVIG;
double VIG_sample_group(VIG* vignette, SGL* list, RENDER_PARAMS* options, LWQ_FPoint point);
// Installs the evaluator as the stroke width profile's evaluator of alpha vignettes (the
// value of the vignette's geometry at a point).
void VIG_install_stroke_evaluator();
// The alpha vignette's opacity at the user-space origin from its group sample.
double ALFVIG_group_opacity(ALFVIG* vignette, SGL* list, RENDER_PARAMS* options);
