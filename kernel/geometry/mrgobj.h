// Objects into the scan-line merge engine: the merge feeds of the object classes (their areas,
// their strokes' outlines, the object as painted by one attribute) and the walks that take
// groups and references down to them. Contours reach the engine through the merge-grid feed
// (MRGFEED_*, geometry/setop_i.h).
//
// Common arguments: the grid step in object units, the flatness of curves (callers pass twice
// the grid step), the attribute set the contours are tagged with, the level (16 bits) and the
// knockout flag. A feed that runs a nested merge context of its own releases it, and the saved
// context it merges into, on every error before the error passes on.
#pragma once

#include "geometry/attrset.h"

struct OBJ;
struct ATTR;

// The class's area feed; otherwise each child of a non-leaf object from the last to the first,
// resolved; a leaf without the feed adds nothing.
void MRGOBJ_feed(OBJ* object, double grid, double flat, ATTRSET set, unsigned level, int knockout);
// The same walk over the stroke feeds.
void MRGOBJ_feed_strokes(OBJ* object, double grid, double flat, ATTRSET set, unsigned level, int knockout);
// The object as painted by the attribute, when its class has that feed.
void MRGOBJ_feed_attribute(OBJ* object, ATTR* attribute, double grid, double flat, ATTRSET set, unsigned level,
                           int knockout);
inline void MRG_add_object_area(OBJ* object, ATTR* attribute, double grid, double flat, ATTRSET set, unsigned level,
                                int knockout) {
  MRGOBJ_feed_attribute(object, attribute, grid, flat, set, level, knockout);
}
inline void MRG_add_attribute_area(OBJ* object, ATTR* attribute, double grid, double flat, ATTRSET set, unsigned level,
                                   int knockout) {
  MRGOBJ_feed_attribute(object, attribute, grid, flat, set, level, knockout);
}
// The outline of the definition a reference places, where the reference places it: an image
// definition of file kind 6 or 7 (LC and LP line art) by its frame, as the class feed enters
// it, other placed files not at all; a library definition by its contents. Nothing for another
// object.
void MRG_add_definition_area(OBJ* reference, double grid, double flat, ATTRSET set, unsigned level, int knockout);
// The whole plane first, then the object as painted by the attribute; a filled contour object
// under the nonzero, positive or negative rule is fed as its even-odd normalisation.
void MRGOBJ_feed_knockout(OBJ* object, ATTR* attribute, double grid, double flat, ATTRSET set, unsigned level,
                          int knockout);
// Sets the feeds of the contour, contour-object, box, BMP-object, CT-object, reference and blend
// classes (once, at the kernel's start).
void MRGOBJ_install();
inline void GEOM_install_walks() { MRGOBJ_install(); }

// The outlines of the stroke around every contour of the contour object into the live merge
// context (the merge-grid feed at level 1, no knockout; the stroke pipeline set up for the
// object with the stroke and the flatness as its tolerance). Nothing for an empty set without
// knockout. From 25 contours on, batches of floor(sqrt(n)) contours are merged on their own
// under the nonzero rule (a batch goes once it holds one more) and then into the live context
// with the level and flag mode 2 under knockout (else 0). Every nested and saved context is
// released, and the pipeline ended, when an error passes.
struct STROKE;
void MRGOBJ_stroke_feed(OBJ* object, const STROKE* stroke, double grid, double flat, ATTRSET set, unsigned level,
                        int knockout, ATTR* attribute);
// The batching of the last stroke feed: the batch size (0 without batching) and the batches
// merged.
struct MRGOBJ_STROKE_STATS {
  int batch_size;
  int batches;
};
MRGOBJ_STROKE_STATS MRGOBJ_last_stroke_stats();
// The filled outline of the stroke around the contour object's contours as a new contour
// object (the caller's): the outline merged under the nonzero rule on the contourizing grid
// (flatness twice the grid), its rings as closed point vectors; an empty contour object when
// nothing remains. A raise leaves no partial result and no merge context behind.
OBJ* MRGOBJ_contourize_stroke(OBJ* object, const STROKE* stroke);
// The contourizing grid step (0.001 at start; the stroke-outline dispatcher sets 0.001 or
// 0.0015875); a step that is not positive sets 0.001.
void MRGOBJ_set_contourize_grid(double grid);
double MRGOBJ_contourize_grid();
