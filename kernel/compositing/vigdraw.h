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

struct OBJ;
struct ATTR;

void VIG_draw_group(VIG* vignette, const LWQ_FPoint points[3], VIG_MASK* mask);

// The bitmap compositor over a level mask's window for the life of the bracket: the bitmap
// compositor, the compositor with its path and a cleared clip mask are pushed, and all are put
// back on every path. With endContour the contour pipeline is ended too, for drawings that
// stroke through it (a stroke begun when an error passes would otherwise stay open).
class VIG_TMaskBracket {
 public:
  VIG_TMaskBracket(VIG_MASK* mask, bool endContour);
  ~VIG_TMaskBracket();
  VIG_TMaskBracket(const VIG_TMaskBracket&) = delete;
  VIG_TMaskBracket& operator=(const VIG_TMaskBracket&) = delete;

 private:
  bool fEndContour;
};

// The stroke type (7): strokes of the object's outline from the full width (the length ratio,
// in units of the vignette's frame) down to nothing, the widest with the lowest level, drawn in
// the frame so that the narrowest stroke carries the highest level on the outline itself. The
// step count follows the device size of the stroke, halved unless the renderer wants full
// quality, and is at most twice the level range. A placed image is stroked along its hard-mask
// contour, a reference to a library definition whose contents are a contour object along those
// contours placed by the reference (a placed file is loaded first); the attribute gives cap,
// join, miter limit and dash.
void VIG_draw_stroke(VIG* vignette, OBJ* object, ATTR* attribute, VIG_MASK* mask);
// The soft-mask type (9), whose shape is the painted object's next sibling. A contour object or
// a box (answer 1): the ramp from the offset (t = 0) to offset - length (t = 1) in steps, as many
// as the ramp has device pixels (halved unless the renderer wants full quality, at most twice
// the level range); the area nearer to the shape than a step's distance (the signed distance of
// a pixel's centre, negative inside, measured in the vignette's frame) takes the step's level,
// the last step the highest. A window small against the ramp skips the steps that lie beyond
// its corners' distances, starting from the level just below the first one it reaches. A placed image (answer 2): the
// image's values through its display cache become the levels. Anything else fills the highest level (answer 0).
int VIG_draw_softmask(VIG* vignette, OBJ* object, ATTR* attribute, VIG_MASK* mask);
// The image type (8): the CT definition's values placed by the frame of the control points
// through the display cache become the levels over the lowest level; without a definition the
// highest level everywhere.
void VIG_draw_ct(VIG* vignette, const LWQ_FPoint points[3], VIG_MASK* mask);

// The conversion by object kind: a new contour object with the object's outline for the four
// outline kinds (a copy of a contour object, the four corners of a box, the hard-mask contour
// (threshold 0) of a placed image or of a CT definition) and, while the general conversion is
// on (the default), for texts (their glyph outlines), blends (their outline) and groups (the
// outlines of their members); null for anything else. The caller deletes it.
OBJ* OBJ_outline_convert(OBJ* object);
// The process-wide switch of the general conversion; the previous value.
int OBJ_set_general_outline_conversion(int on);
// OBJ_outline_convert inside a progress range of no width and the raising exception mode.
OBJ* OBJ_make_outline(OBJ* object);
// The signed distance (negative inside) of a point from an outline made by OBJ_make_outline
// or from a box.
double OBJ_outline_distance(OBJ* outline, LWQ_FPoint point);
// Moves a shape's outline into a vignette's frame by the frame's inverse, keeping the side of
// its contours that is inside when the frame mirrors.
void VIG_outline_into_frame(OBJ* outline, const LWQ_TMatrix* inverse);
