// The blend composer driver and its glue: the one process-wide composition parameter set
// (COMPOSE_PARAMS) that callers fill by a fixed protocol (reset; objects; resolution;
// oversampling; the area snapped to the pixel grid; origin; mode; switches and coverage), the
// driver's own settings (coverage source, render switch, mask flag), the render operations that
// each build one composer of the renderer over these parameters, the render items of the
// composer's list mode (which the planar-map bridge makes for its regions), and the stroke width
// profiles the stroker calls for each point. The parameter set is made on first use with an exit
// handler (level 10) that frees it.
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
// The integer option of the render operations: the renderer's option while it draws (the mask
// flag).
inline void blendcomp_set_option(int option) { blendcomp_set_mask_flag(option); }
// Outward to the pixel grid of the current resolution, widened by margin pixels (at least 1);
// no box does nothing.
void blendcomp_snap_box(LWQ_FBox* box, int margin);
// The geometry operations' names of the protocol: the separations (the set's object list),
// the bits per sample, the anti-aliasing shift, the area, and the coverage source (kind, object,
// attribute) the composers take.
inline void blendcomp_set_separations(PTRA* separations) { blendcomp_set_objects(separations); }
inline void blendcomp_set_bits(int bits) { blendcomp_set_depth(bits); }
inline void blendcomp_set_antialias(int shift) { blendcomp_set_oversampling(shift); }
inline void blendcomp_set_box(const LWQ_FBox* box) { blendcomp_set_origin(box); }
inline void blendcomp_set_composer(int kind, OBJ* object, ATTR* attribute) {
  blendcomp_set_coverage(kind, object, attribute);
}
// The render composer's source for its next render: a content kind of the render composer
// (1 the backdrop of an object, 2 its family, 3 the page, 4 the pairs of the items' attributes
// and objects, 5 and 6 the items in the mask and plain list modes, 7 an object with an
// attribute) and the render items that give it (BLENDCOMP_ITEM, the caller's; kinds 1, 2 and 7
// take the first item's object and attribute). A render operation given no source draws it, and
// that render uses it up; another kind, or a kind that needs items without them, gives no image.
// A reset clears it.
void blendcomp_set_source(int kind, SGL* objects);

// The driver's own settings as set.
struct BLENDCOMP_SETTINGS {
  std::int32_t coverageMode;
  OBJ* coverageObject;
  ATTR* coverageAttribute;
  std::int32_t renderFlag;
  std::int32_t maskFlag;
  std::int32_t sourceKind;  // 0: no source set
  SGL* sourceObjects;
};
const BLENDCOMP_SETTINGS* blendcomp_settings();

// ---------------------------------------------------------------- render operations
// Each builds one composer of the renderer over the parameter set (made first when there is
// none), composes a new internal image and hands it to the caller; null when the parameters
// give no image. Kernel errors of the CT factory pass on. The render composer takes the
// driver's settings: a coverage source (mode, object, attribute) as its mask with its target
// switch on, the render switch as its mask switch, the set's object list as its separations.
struct ICT_Image;
struct VGRID;

// With no source given (a null source, object or item list) the render composer operations
// below draw the source set by blendcomp_set_source, when one is set.

// The blend with the attribute through the blend composer (with coverage when a coverage mode
// is set), into the set's separations.
ICT_Image* blendcomp_render_blend(OBJ* blend, ATTR* attribute);
// The opacity of a paint reference (the attribute's, else the object's own) over the object's
// coverage, through the alpha vignette when one is given: by the alpha composer, the
// attribute's owner when there is no object; with coverage mode 5 the coverage object and
// attribute mask it; the mask flag is the renderer's option while it draws.
ICT_Image* blendcomp_render_alpha(OBJ* object, ATTR* attribute, ALFVIG* vignette);
// The attribute's transparency mask: its opacity over the object's coverage, without a
// vignette of the caller's.
inline ICT_Image* blendcomp_render_mask(OBJ* object, ATTR* attribute) {
  return blendcomp_render_alpha(object, attribute, nullptr);
}
// The attribute drawn on the source object (the object with all its attributes when there is
// none), the document as context. With a parameter set of its own (params) the composition
// uses neither the process-wide set nor the driver's settings: a display made while the
// renderer draws leaves a composition being set up over the process-wide set as it was.
ICT_Image* blendcomp_render_source(OBJ* source, ATTR* data, const COMPOSE_PARAMS* params = nullptr);
// The geometry operations' name: contents (with the data attribute, or none) through the render
// composer over the process-wide set.
inline ICT_Image* blendcomp_render(OBJ* contents, ATTR* data) { return blendcomp_render_source(contents, data); }
// The attribute drawn on the object (blendcomp_render_source over the driver's settings).
inline ICT_Image* blendcomp_render_attribute(OBJ* object, ATTR* attribute) {
  return blendcomp_render_source(object, attribute);
}
// A document (or any root) with all its contents.
inline ICT_Image* blendcomp_render_document(OBJ* document, const COMPOSE_PARAMS* params = nullptr) {
  return blendcomp_render_source(document, nullptr, params);
}
// The context drawn up to the object with the attribute (the object with all its attributes
// when there is none), where drawing stops. The context is used only when it is an ancestor of
// the object; otherwise the object's page, and the document when the object has no page.
ICT_Image* blendcomp_render_in_context(OBJ* context, OBJ* object, ATTR* attribute);
ICT_Image* blendcomp_render_object(OBJ* object, ATTR* attribute);  // no context
// The same, restricted to the object's ancestors and descendants.
ICT_Image* blendcomp_render_selected(OBJ* context, OBJ* object, ATTR* attribute);
ICT_Image* blendcomp_render_selected_object(OBJ* object, ATTR* attribute);  // no context
// The whole content of the current document.
ICT_Image* blendcomp_render_page();
// A list of render items (BLENDCOMP_ITEM, below) by the list mode of the render composer:
// flag set, the mask form of the list (with a coverage mode the items' paints over the whole
// window, their alpha vignettes by the render switch); clear, the items drawn as they are.
ICT_Image* blendcomp_render_objects(SGL* items, int flag);
inline ICT_Image* blendcomp_render_items(SGL* items) { return blendcomp_render_objects(items, 1); }
// A placed CT image (a CT object, or a CT definition itself) through the warp composer: a
// definition with pixel data in its own planes (mode 0), else in its inks (mode 17, the ink
// list for the composition's duration); the object list of the parameters is cleared.
ICT_Image* blendcomp_render_ctobject(OBJ* object);
// An internal image drawn through a warp grid (the image and grid stay the caller's) by the warp
// composer over the parameters: with a plane selector of 0 or less every plane of the image in
// its own mode with an alpha plane and its inks, else the one source plane n - 1 as mode 0; the
// matrix maps the image's millimetres to user space (null: identity). Null without an image or
// when the parameters give no image; the object list of the parameters is cleared either way.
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

// The renderer's display list (RENDER_DL_ENTRY, tools/objrender.h) of a list of render items,
// entry for item (the items stay the caller's): the attribute, the paint reference as the
// entry's group, the matrix as its transform, the object, the int as its identifier; non-empty
// sub-items as its sub-list, a non-empty second list as its override list with the double as
// the override value. Null for no items; freed with BLENDCOMP_display_list_free.
SGL* BLENDCOMP_display_list_new(SGL* items);
void BLENDCOMP_display_list_free(SGL** list);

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
STROKE_WIDTH_FN STROKE_width_function(double halfWidth, const STROKE* stroke, PAINTREF* paint, OBJ* object);
// Frees the evaluator the last width function left (nothing when there is none).
void STROKE_release_width_profile();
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
