// The blend composer driver and its glue: the one process-wide composition parameter set
// (COMPOSE_PARAMS) that callers fill by a fixed protocol (reset; objects; resolution;
// oversampling; the area snapped to the pixel grid; origin; mode; switches and coverage), the
// driver's own settings (coverage source, render switch, mask flag), the render items of the
// composer's list mode (which the planar-map bridge makes for its regions), and the stroke width
// profiles the stroker calls for each point. The parameter set is made on first use with an exit
// handler (level 10) that frees it. The render operations that build a composer of the renderer
// over these parameters come with the renderer's composers.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQGeometry.h"
#include "compositing/ctfacparams.h"

struct ATTR;
struct OBJ;
struct PAINTREF;
struct PTRA;
struct SGL;
struct STROKE;
struct ALFVIG;

// ---------------------------------------------------------------- the parameter set
// Makes the parameter set when there is none and registers the exit handler (level 10).
void blendcomp_create();
// Frees the parameter set (a later call makes a new one).
void blendcomp_exit_handler(std::intptr_t argument);
// The parameter set, made when needed.
COMPOSE_PARAMS* blendcomp_params();

// Resolution 12, empty area, identity, depth 8, oversampling 0, mode 1, no objects and no inks;
// coverage mode 0 without object and attribute; render switch on; mask flag 0.
void blendcomp_reset();
void blendcomp_set_resolution(double resolution);
void blendcomp_set_origin(const LWQ_FBox* area);
void blendcomp_set_oversampling(int level);  // clamped to 0 .. 4
void blendcomp_set_mode(int mode);
void blendcomp_set_depth(int bits);
void blendcomp_set_objects(PTRA* objects);  // a copy (null for none)
void blendcomp_set_coverage(int mode, OBJ* object, ATTR* attribute);
void blendcomp_set_render_flag(int on);
void blendcomp_set_mask_flag(int flag);
// Outward to the pixel grid of the current resolution, widened by margin pixels (at least 1);
// no box does nothing.
void blendcomp_snap_box(LWQ_FBox* box, int margin);

// The driver's own settings as set.
struct BLENDCOMP_SETTINGS {
  std::int32_t coverageMode;
  OBJ* coverageObject;
  ATTR* coverageAttribute;
  std::int32_t renderFlag;
  std::int32_t maskFlag;
};
const BLENDCOMP_SETTINGS* blendcomp_settings();

// The blend over the parameters as an internal image through the renderer's blend composer
// (null when the parameters give no image; kernel errors of the CT factory pass on).
struct ICT_Image;
ICT_Image* blendcomp_render_blend(OBJ* blend, ATTR* attribute);
// An object and everything below it over the parameters (the given set, else the process-wide
// one) as an internal image through the renderer's render composer, into the parameters'
// separations (null when the parameters give no image; kernel errors of the CT factory pass on).
ICT_Image* blendcomp_render_object(OBJ* object, const COMPOSE_PARAMS* params = nullptr);
// The opacity of a paint reference (the attribute's, else the object's own) over the object's
// coverage as an internal image over the parameters, through the alpha vignette when one is given: by the alpha
// composer, the attribute's owner when there is no object; with coverage mode 5 the coverage
// object and attribute mask it, and the mask flag is the renderer's option while it draws.
ICT_Image* blendcomp_render_alpha(OBJ* object, ATTR* attribute, ALFVIG* vignette);
// An internal image drawn through a warp grid (the image and grid stay the caller's) by the warp
// composer over the parameters: with a plane selector of 0 or less every plane of the image in
// its own mode with an alpha plane and its inks, else the one source plane n - 1 as mode 0; the
// matrix maps the image's millimetres to user space (null: identity). Null without an image or
// when the parameters give no image; the object list of the parameters is cleared either way.
struct VGRID;
ICT_Image* blendcomp_warp_image(ICT_Image* image, int planeSelector, const LWQ_TMatrix* matrix, VGRID* grid);

// ---------------------------------------------------------------- render items
// An element of the object lists of the composer's list mode. With owns set the item holds
// copies of its attribute, paint reference and matrix and frees them.
struct BLENDCOMP_ITEM {
  void* reserved[2];
  ATTR* attribute;
  PAINTREF* paint;
  LWQ_TMatrix* matrix;
  OBJ* object;
  std::int32_t value;
  void* user;
  SGL* items;   // sub-items, or null
  SGL* items2;  // a second list of sub-items, or null
  double level;
  void* user2;
  std::int32_t owns;
};

BLENDCOMP_ITEM* BLENDCOMP_item_new(ATTR* attribute, PAINTREF* paint, const LWQ_TMatrix* matrix, OBJ* object,
                                   int withList, int withSecondList, int value, void* user, void* user2, int owns);
// Never owning: the two user values and no paint reference or matrix.
BLENDCOMP_ITEM* BLENDCOMP_item_new_simple(ATTR* attribute, void* user, void* user2, OBJ* object, int withList,
                                          int withSecondList, int value);
// Owned parts copied when the item owns them, shared otherwise; both sub-lists copied item by
// item at any depth.
BLENDCOMP_ITEM* BLENDCOMP_item_copy(const BLENDCOMP_ITEM* item);
// Frees the sub-lists at any depth, the owned parts and the item, and clears the pointer.
void BLENDCOMP_item_free(BLENDCOMP_ITEM** item);

// The planar-map bridge's name for a result record.
inline BLENDCOMP_ITEM* PMREC_new(ATTR* attribute, PAINTREF* paint, const LWQ_TMatrix* matrix, OBJ* object, int withList,
                                 int withSecondList, int value, void* user, void* user2, int owns) {
  return BLENDCOMP_item_new(attribute, paint, matrix, object, withList, withSecondList, value, user, user2, owns);
}

// ---------------------------------------------------------------- stroke width profiles
// The current gradient object: an object whose first two children give the two control points
// (the centres of their boxes), a kind (0 linear, 1 radial, 2 symmetric, others the custom
// callback) and the values at the two points. Null object: none.
void KRN_set_current_gradient(OBJ* object, int kind, double first, double second);
OBJ* KRN_current_gradient();
// The custom profile of other kinds (x, y, current width, data) -> a value the profile ignores
// (the linear position is used); null for none.
typedef double (*STROKE_CUSTOM_PROFILE)(double x, double y, double width, void* data);
void STROKE_set_custom_profile(STROKE_CUSTOM_PROFILE profile);

typedef double (*STROKE_WIDTH_FN)(double x, double y, double width, void* data);
// The width function of a stroke of half width h: by the current gradient object when the stroke
// has no alpha vignette or the object is a blend (none without a gradient object); by the
// stroke's alpha vignette otherwise, which needs the renderer's vignette evaluator (none without
// it).
STROKE_WIDTH_FN STROKE_width_function(double halfWidth, STROKE* stroke, PAINTREF* paint, OBJ* object);
// The geometric profile: max((1 - t) w0 + t w1, w / 2) with t along the gradient by its kind,
// clamped to 0 .. 1.
double STROKE_width_by_geometry(double x, double y, double width, void* data);
// The vignette profile: ((1 - c) start + c end) scale with c the evaluator's value at the point.
double STROKE_width_by_vignette(double x, double y, double width, void* data);
// The renderer's evaluator of an alpha vignette for an object and paint reference: a value 0 .. 1
// at a point. Installed by the renderer; null for none.
struct STROKE_VIGNETTE_EVALUATOR {
  void* (*make)(ALFVIG* vignette, OBJ* object, PAINTREF* paint);
  double (*value)(void* evaluator, double x, double y);
  void (*free)(void* evaluator);
};
void STROKE_set_vignette_evaluator(const STROKE_VIGNETTE_EVALUATOR* evaluator);
// An alpha vignette of the current gradient object (its values as start and end opacity; type 0
// for kind 0, 2 for kind 1, 1 for kind 2; the geometry from the control points), or null.
ALFVIG* ALFVIG_from_current();
