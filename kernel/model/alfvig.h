// Geometric vignettes (VIG): the geometry of a gradient or geometry-driven effect, a type and
// up to four control points with a few ratios; and alpha vignettes (ALFVIG): a geometric
// vignette with an opacity profile and the opacities at its start and end.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQGeometry.h"
#include "model/superclass.h"
#include "geometry/vigmod.h"
#include "geometry/vigpro.h"

struct OBJ;
struct ELIST;
struct DCACHE;

enum : std::uint32_t { VIG_IN_USE = 0x1, VIG_ATTACHED = 0x2, VIG_LUMINOSITY = 0x4 };

// The parametric description of control points for a box (the modifier block).
typedef VIGMOD VIG_MODIFIER;

struct VIG {
  KREC hdr;
  std::uint32_t flags;
  std::int32_t VigGeoType;
  LWQ_FPoint p[4];
  OBJ* definition;
  double VigGeoLengthRatio;
  double VigGeoOffsetRatio;
  double VigGeoNoise;
  double background;
  OBJ* global;  // not owned
  VIG_MODIFIER* modifier;
  // The display cache of an image or soft-mask image vignette's pixels, made on its first
  // drawing and owned by the vignette: freed with it and whenever its definition or geometry
  // changes. It holds the pixels of one image under one placement, kept with it (the image not
  // owned): a soft mask's shape is its object's next sibling, which may be replaced or moved
  // without the vignette knowing, so a drawing of another image or placement starts afresh.
  DCACHE* render_cache;
  const OBJ* render_cache_source;
  LWQ_TMatrix render_cache_matrix;
};

struct ALFVIG {
  KREC hdr;
  VIG* vignette;
  VIGPRO* profile;
  ELIST* values;
};

OBJ_CLASS* VIG_init_class();
VIG* VIG_new();
VIG* VIG_new_with_modifier();
VIG* VIG_copy(const VIG* v);
void VIG_assign(VIG* destination, const VIG* source);
inline void VIG_copy_geometry(VIG* target, const VIG* source) { VIG_assign(target, source); }
void VIG_delete(VIG** v);
int VIG_size(const VIG* v);
// The definition of an image-based (CT definition) or soft-mask (library definition) vignette:
// counted, attached and used as the vignette is; the old one is released. Another object is
// not stored.
void VIG_set_definition(VIG* v, OBJ* definition);
void VIG_set_used(VIG* v, int on);
void VIG_set_attached(VIG* v, int on);
// The definition's display use (a view shows the vignette) and its document use (the vignette
// is part of a document).
inline void VIG_set_view_use(VIG* v, int on) { VIG_set_used(v, on); }
inline void VIG_set_doc_use(VIG* v, int on) { VIG_set_attached(v, on); }
// Type 8 on a CT definition (others ignored); the modifier goes.
void VIG_set_ct_definition(VIG* v, OBJ* definition);
// Type 22 on a library definition; a plain object is wrapped into a form first. A library
// (not a form) or a definition without contents is refused (0).
int VIG_set_library_definition(VIG* v, OBJ* object);
inline int VIG_set_mask_object(VIG* v, OBJ* object) { return VIG_set_library_definition(v, object); }
OBJ* VIG_get_ct_definition(const VIG* v);
OBJ* VIG_get_library_definition(const VIG* v);
OBJ* VIG_get_library_contents(const VIG* v);
inline int VIG_has_library_contents(const VIG* v) { return VIG_get_library_contents(v) ? 1 : 0; }
// A copy of the soft-mask group's contents as the definition holds them (null without contents).
OBJ* VIG_copy_library_contents(const VIG* v);
inline int VIG_set_library_contents(VIG* v, OBJ* object) { return VIG_set_library_definition(v, object); }
// The matrix that maps the definition's box (top-left corner, x edge, y edge downwards) onto
// the frame P0, P1 - P0, P2 - P0 (types 8 and 22; a translation for an empty box, else the
// identity).
LWQ_TMatrix VIG_frame_matrix(const VIG* v, LWQ_FPoint p0, LWQ_FPoint p1, LWQ_FPoint p2);
inline LWQ_TMatrix VIG_get_placement_matrix(const VIG* v, LWQ_FPoint p0, LWQ_FPoint p1, LWQ_FPoint p2) {
  return VIG_frame_matrix(v, p0, p1, p2);
}
LWQ_TMatrix VIG_get_frame_matrix(const VIG* v);
// A copy of a soft-mask group's contents placed by the frame matrix (null without contents).
OBJ* VIG_instantiate_library(const VIG* v);
// Gives the frame the definition's aspect.
void VIG_fit_definition_aspect(VIG* v);
int VIG_library_paint_usage_mode(const VIG* v, int mode);
int VIG_library_paint_usage(const VIG* v);
void VIG_invalidate_library_paints(const VIG* v);
void VIG_set_type(VIG* v, int type);
inline void VIG_set_kind(VIG* v, int kind) { VIG_set_type(v, kind); }
void VIG_set_geometry(VIG* v, const LWQ_FPoint* points, int n);
int VIG_clamp_focus(VIG* v);
void VIG_set_stroke(VIG* v, double width);
inline void VIG_set_stroke_width(VIG* v, double width) { VIG_set_stroke(v, width); }
double VIG_get_width(const VIG* v);
double VIG_get_offset(const VIG* v);
double VIG_set_width(VIG* v, double width);
void VIG_set_modifier(VIG* v, const VIG_MODIFIER* modifier);
int VIG_get_luminosity(const VIG* v);
void VIG_set_luminosity(VIG* v, int on);
double VIG_get_background(const VIG* v);
void VIG_set_background(VIG* v, double value);
void VIG_set_noise(VIG* v, double value);
// How far the geometry strays from a smooth blend (its noise, 0 to 1): above 0.005 no plain
// shading draws it.
double VIG_blend_measure(const VIG* v);
int VIG_has_no_global(const VIG* v);
// The control points for a box: from the modifier when there is one, else from the stored
// points (types 7 and 9 scaled to the box); the count.
int VIG_points_for_box(const VIG* v, const LWQ_FBox* box, LWQ_FPoint points[4]);
// The control points for the object: for its tight box, or, with global geometry, from the
// global object's first point objects (two or three); the count.
int VIG_get_control_points(const VIG* v, OBJ* object, LWQ_FPoint points[4]);
inline int VIG_fit_to_object(const VIG* v, OBJ* object, LWQ_FPoint points[4]) {
  return VIG_get_control_points(v, object, points);
}
// A copy without global geometry, on the control points the vignette gives for the object.
VIG* VIG_copy_resolved(const VIG* v, OBJ* object);
// The geometry under a vignette modifier (VIGOBJ) for the object: a copy of the vignette on the
// control points of the modifier's point objects (as global geometry gives them), without global
// geometry; a modifier whose points give none for the type leaves the vignette's own points.
VIG* VIG_copy_under_modifier(const VIG* v, OBJ* modifier, OBJ* object);
// The control points with degenerate linear and radial geometry repaired.
int VIG_get_points_adjusted(const VIG* v, OBJ* object, LWQ_FPoint points[4]);
// The axis of a linear (kind 1, 2) or axis-parallel elliptic (kind 3) vignette.
int VIG_get_axis(const VIG* v, OBJ* object, int* kind, LWQ_FPoint* start, LWQ_FPoint* end);
// The shading kind and points that the level of the output allows (0 when none).
int VIG_get_shading(const VIG* v, int level, OBJ* object, int* kind, LWQ_FPoint* p0, LWQ_FPoint* p1, LWQ_FPoint* p2);
int VIG_get_shading_ext(const VIG* v, int level, OBJ* object, int* kind, LWQ_FPoint* points, int capacity);
// 0 when the vignette is not expressible as a standard shading of the level, else 3 or 4 (the
// number of points); the complexity is the number of points the caller takes.
inline int VIG_shading_kind(const VIG* v, int level, OBJ* object, int* kind, LWQ_FPoint* points, int complexity) {
  return VIG_get_shading_ext(v, level, object, kind, points, complexity);
}
// The object model's name: the defining points of the geometry for the object at the stream's
// level, with their kind; the number of points (0 when the level has no shading for it).
inline int VIG_points(const VIG* v, int stream, OBJ* object, int* kind, LWQ_FPoint* points, int max) {
  return VIG_get_shading_ext(v, stream, object, kind, points, max);
}
// A geometry that GRO streams before version 4 draw as a vignette: a linear or radial shading
// with its defining points for the object.
inline int VIG_is_gro_vignette(const VIG* v, OBJ* object) {
  int kind = 0;
  LWQ_FPoint points[4];
  return v && VIG_get_shading_ext(v, 3, object, &kind, points, 4) > 0 ? 1 : 0;
}
// The control points for the box (a temporary modifier gives them: angle 45 for types above 1).
void VIG_set_default_geometry(VIG* v, const LWQ_FBox* box);
inline void VIG_set_box(VIG* v, const LWQ_FBox* box) { VIG_set_default_geometry(v, box); }
// Replaces the modifier by the points it gives for the box.
void VIG_bake_modifier(VIG* v, const LWQ_FBox* box);
void VIG_transform(VIG* v, const LWQ_TMatrix* m, int points_too, int stroke_mode);
int VIG_get_stroke_matrix(const VIG* v, LWQ_TMatrix* m);
int VIG_equal(const VIG* a, const VIG* b);
// Whether the vignette places its ramp at a position of its own, and that position. The
// geometric vignette's record keeps no position (its control points place the ramp), so no
// vignette has one: 0 and 0.0.
inline int VIG_has_position(const VIG* /*v*/) { return 0; }
inline double VIG_get_position(const VIG* /*v*/) { return 0.0; }
void VIG_print(const VIG* v, int level);
const char* VIG_type_name(int type);

OBJ_CLASS* ALFVIG_init_class();
ALFVIG* ALFVIG_new(double start, double end);
ALFVIG* ALFVIG_new_empty();
ALFVIG* ALFVIG_copy(const ALFVIG* v);
// The alpha vignette a vignette modifier (VIGOBJ) with a parameter block gives a stroke of the
// object: the two parameters as the start and end opacities (clamped into [0, 1]), the
// modifier's kind as the geometry type (0, linear, for an image, soft-mask or point-less type and
// a kind outside 0 to 21), on the control
// points of the modifier's point objects, else on the default geometry for the object's tight
// box. Null for an object that is no such modifier.
ALFVIG* ALFVIG_new_from_modifier(OBJ* modifier, OBJ* object);
void ALFVIG_delete(ALFVIG** v);
double ALFVIG_start_opacity(const ALFVIG* v);
double ALFVIG_end_opacity(const ALFVIG* v);
void ALFVIG_set_start_opacity(ALFVIG* v, double value);
void ALFVIG_set_end_opacity(ALFVIG* v, double value);
void ALFVIG_set_opacities(ALFVIG* v, double start, double end);
inline ALFVIG* ALFVIG_new_default() { return ALFVIG_new_empty(); }
// A new alpha vignette with a geometric vignette of its own and the default ramp.
inline ALFVIG* ALFVIG_create() { return ALFVIG_new_empty(); }
inline void ALFVIG_set_start(ALFVIG* v, double value) { ALFVIG_set_start_opacity(v, value); }
inline void ALFVIG_set_end(ALFVIG* v, double value) { ALFVIG_set_end_opacity(v, value); }
inline void ALFVIG_set_range(ALFVIG* v, double start, double end) { ALFVIG_set_opacities(v, start, end); }
double ALFVIG_opacity_at(const ALFVIG* v, double scale, double t);
void ALFVIG_build_table(const ALFVIG* v, double scale, std::uint8_t table[256]);
int ALFVIG_is_clear(const ALFVIG* v);
int ALFVIG_equal(const ALFVIG* a, const ALFVIG* b);
// One of the two end opacities is 0.
inline int ALFVIG_has_zero_end(const ALFVIG* v) {
  return v != nullptr && (ALFVIG_start_opacity(v) == 0 || ALFVIG_end_opacity(v) == 0) ? 1 : 0;
}
// The placement of a vignette's artwork or image in the object: its frame matrix.
inline LWQ_TMatrix VIG_get_matrix(const VIG* v) { return VIG_get_frame_matrix(v); }
inline LWQ_TMatrix VIG_get_placement(const VIG* v) { return VIG_get_frame_matrix(v); }
void ALFVIG_print(const ALFVIG* v, int level);
