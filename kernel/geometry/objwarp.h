// Object warping: artwork bent through a warp grid (compositing/warppoint.h), every point of a
// source cell carried to the same place of the matching destination cell.
//
// Contours are warped geometrically, one of three ways chosen by the grid's flags: points only
// (the contour keeps its form, its points and handles move), flattened first (a copy cut into
// short lines, whose points move), or refitted (each segment cut into points at most tolerance
// A apart, moved, and fitted again by the path reduction within tolerance B, with the moved
// end tangents). Texts become their outlines, which are warped. CT images keep their pixels:
// the warp, cut to the image and taken into the image's own coordinates, is attached to a copy
// of the image's definition, and the object gets a new placement. Groups pass the warp on to
// their children.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQBox.h"
#include "compositing/warppoint.h"

struct OBJ;
struct ICT_Image;

// Sets the warp operations of the contour, text and CT object classes (a start step of the
// kernel, after the merge feeds).
void OBJWARP_install();
inline void GEOM_install_warps() { OBJWARP_install(); }

// The object through the class's warp operation, or each child of a group (one progress step
// per object). The operation may replace the object or delete it (the reference cleared).
void OBJ_warp(OBJ** object, VGRID* grid);

// The warp operations.
void OBJWARP_contour(OBJ** contour, VGRID* grid);
void OBJWARP_text(OBJ** text, VGRID* grid);
void OBJWARP_ctobj(OBJ** ctobj, VGRID* grid);

// The points of a point-vector contour, and the points and handles of a segment-list contour
// (smooth nodes keep their handle ratios), warped in place.
void OBJWARP_vector(OBJ* contour, VGRID* grid);
void OBJWARP_segments(OBJ* contour, VGRID* grid);

// The image's new warp grid (in the definition's coordinates, composed onto a warp the
// definition already has, destination at the origin) and its new placement (a translation);
// the box of the destination in document space, empty when the image leaves nothing.
LWQ_FBox OBJWARP_ct_grid(OBJ* ctobj, VGRID* grid, VGRID** out, LWQ_TMatrix* placement);

// Attaches the grid (taken over) to the definition: the previous one freed, the grid numbered,
// the no-mask flag cleared (the warped image no longer fills its box), the definition analysed
// again and sized by the grid's destination. CTDEF_set_warp attaches it as it is (the reader).
void CTDEF_attach_warp(OBJ* definition, VGRID* grid);
void CTDEF_set_warp(OBJ* definition, VGRID* grid);
// Other name of the attachment, as the document builder calls it.
inline void CTWARP_set_grid(OBJ* definition, VGRID* grid) { CTDEF_attach_warp(definition, grid); }

// The box of the warp's destination and the resolution (pixels per millimetre) of the warped
// rendering: the image's finest, halved until the rendering fits the image budget of the
// memory class.
void CTWARP_resolution(OBJ* definition, const VGRID* grid, int bytes_per_pixel, LWQ_FBox* box, double* resolution,
                       int memory_class);

// Replaces the image by its warped rendering ("Warping cache" while it runs): 0 without an
// image, 1 unchanged for a definition without a warp, 1 with the new image and its sizes.
// The rendering is the blend composer's warp of the image through the grid (identity matrix,
// the image's planes and inks); one that cannot be made raises kernel error 4398 (source
// "ctwarp") and leaves the image as it was.
int CTWARP_render(OBJ* definition, ICT_Image** image, int* width, int* height, int bytes_per_pixel, int memory_class);
// A new image: the given one (left as it is) drawn through the definition's warp at the image's
// own resolution over the unwarped box, halved until it fits the memory class's budget; null
// without a warp or when it cannot be made.
ICT_Image* CTWARP_warp_image(OBJ* definition, const ICT_Image* image, int bytes_per_pixel, int memory_class);
// The name the CT previews warp their images by.
inline ICT_Image* CT_warp_image(OBJ* definition, const ICT_Image* image, int bytes_per_pixel, int memory_class) {
  return CTWARP_warp_image(definition, image, bytes_per_pixel, memory_class);
}
