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
// The whole plane first, then the object as painted by the attribute; a filled contour object
// under the nonzero, positive or negative rule is fed as its even-odd normalisation.
void MRGOBJ_feed_knockout(OBJ* object, ATTR* attribute, double grid, double flat, ATTRSET set, unsigned level,
                          int knockout);
// Sets the feeds of the contour, contour-object, box, BMP-object, CT-object, reference and blend
// classes (once, at the kernel's start).
void MRGOBJ_install();
