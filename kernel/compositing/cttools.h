// Outlines of CT images as vector geometry: the frame (the image rectangle) and the hard mask
// (the pixels whose coverage or channel value lies in a threshold band), traced from a one-bit
// raster of the image into contour objects in the definition's millimetres, placed by the CT
// object when one is given. Results are new contour objects (fill rule non-zero) the caller
// owns.
//
// The two common requests (threshold 0, and the last other threshold, both over the coverage
// without clip) are cached in the definition. A mask too complex for its users (65536 contours
// or 262144 segments) is traced again on a coarser raster (dilation 1, 2, 4, 8) and replaced by
// the frame when it stays too complex. An image that cannot be read gives its frame as mask
// ("ERROR-FILE %s INVALID FORMAT" for broken lines); a stop asked through the progress hook
// (4300) passes to the caller.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQGeometry.h"

struct OBJ;

constexpr int kCT_MaskMaxContours = 65536;
constexpr int kCT_MaskMaxSegments = 262144;

// A new contour object of one closed contour (xmin,ymin) (xmax,ymin) (xmax,ymax) (xmin,ymax).
OBJ* CNT_from_box(const LWQ_FBox* box);

// The frame outline of a CT object (placed) or definition; null for anything else.
OBJ* CT_get_frame_contour(OBJ* object);
inline OBJ* CT_get_outline(OBJ* object) { return CT_get_frame_contour(object); }

// The mask of values above threshold (up to 255) over the coverage, with coarsening retries.
OBJ* CT_get_mask_contour(OBJ* object, int threshold);
// channel -1 the coverage, else a channel (1-based; 0 the first colour byte); retry non-zero
// enables the coarsening; clip (a contour object in the object's space) restricts the mask.
// Null for anything but a CT object or definition.
OBJ* CT_get_mask_contour_ex(OBJ* object, int threshold, int channel, int retry, OBJ* clip);
// The batch form: result i is the mask of lows[i] < value <= highs[i] within clips[i] (entries
// may be null; clips may be null), traced at the dilation (pixels; 0 none).
void CT_make_mask_contours(OBJ* object, int channel, int dilation, int count, OBJ* const* clips, const int* lows,
                           const int* highs, OBJ** results);
// The raster engine under the batch form (image: the definition, or the CT object when the
// clips must be met in object space). Raises kernel errors: 4398 the image cannot be opened or
// its sizes are out of bounds, 4399 a line cannot be read, 4300 a stop request.
void CT_trace_mask_contours(OBJ* image, int channel, int dilation, int count, OBJ* const* clips, const int* lows,
                            const int* highs, OBJ** results);
// Sets the cells of one scanned line of length values: pixel i lands on (y0 + i * dy, x0 + i *
// dx) (row, column) of the one-bit raster; it is inside when low < value <= high. With a radius
// r above 0 every inside pixel sets the square of cells r around it. Only cells of the raster's
// box are set.
void CT_mask_scanline(const std::uint8_t* line, LWQ_TBitmap* raster, int length, int low, int high, int radius, int x0,
                      int y0, int dx, int dy);
// The complexity limits of the coarsening (contours, segments); 0 puts a default back. For
// tests and diagnostics; the previous contour limit.
int CT_set_mask_limits(int contours, int segments);
// The trace of the engine ("Generating Hardmask for ...", the step times); off by default.
int CT_set_mask_trace(int on);

// The image extension: a new internal image that continues the known pixels of the definition
// (placed by placement; those inside the clip masks of the CT object when one is given) outward
// over the area of the objects of the pointer list areas: beyond them every pixel within the
// radius of the known boundary takes the nearest boundary pixel's 3 x 3 median, farther ones
// stay 0. The image is read once; the working rows are a ring as deep as twice the radius. The new definition over
// it (or none) and its placement (or none) are answered; flags bit 0 (internal images) or bit 1
// (files) accept an area that touches no pixel. False, with nothing made, for a definition it
// does not take (its header unread; pixel data of a colour level other than 0 without a mask
// channel; colour levels other than multi-ink and CMYK) or any failure; never throws.
struct SGL;
bool CT_extend_image(OBJ* definition, const LWQ_TMatrix* placement, OBJ* ct_object, SGL* areas, OBJ** out_definition,
                     LWQ_TMatrix* out_placement, int flags);
inline bool CT_expand(OBJ* definition, const LWQ_TMatrix* placement, OBJ* ct_object, SGL* areas, OBJ** out_definition,
                      LWQ_TMatrix* out_placement, int flags) {
  return CT_extend_image(definition, placement, ct_object, areas, out_definition, out_placement, flags);
}

// The CT object class's replacement for the renderer's per-attribute cache: position 0 only
// answers (first flag 1, no object); any other position builds (second flag 1). A warped image
// is rendered flat over its frame (kernel error 4398 when no image is made); under the
// renderer's replacement mode opacities move into one carrier and alpha vignettes become soft
// masks or the replacement's own; an image with an alpha channel painted under overprint without
// blend is converted into an image of its paint. The replacement is a group masked by the frame,
// a copy of the object with the changed attribute, or none when nothing changes.
struct ATTR;
OBJ* CTOBJ_replacement(OBJ* object, ATTR* attribute, int position, int* first, int* second);

// The pixel sampler of a CT definition with pixel data (the point evaluator of image level
// masks): an internal definition samples its image at the plane of its channel selector (the
// first plane without one), a file definition its display image; none for anything else.
// The value at the point through the matrix (no clamping), 0 when nothing is there.
struct CT_SAMPLER;
CT_SAMPLER* CT_sampler_new(OBJ* definition);
std::uint8_t CT_sampler_get(const CT_SAMPLER* sampler, const LWQ_TMatrix* matrix, LWQ_FPoint point);
void CT_sampler_delete(CT_SAMPLER** sampler);

// Other names used by the kernel's callers.
inline OBJ* CT_get_contour(OBJ* object, int channel, int level, int retry, OBJ* clip) {
  return CT_get_mask_contour_ex(object, level < 0 ? 0 : level, channel, retry, clip);
}
inline OBJ* CT_get_clip_contour(OBJ* object) { return CT_get_frame_contour(object); }
inline OBJ* CT_mask_outline_object(OBJ* object) { return CT_get_mask_contour(object, 0); }
