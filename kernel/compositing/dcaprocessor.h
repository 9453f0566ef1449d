// Display-cache drawing of image-like objects (CT definitions, placed files, bitmap objects):
// the object is first made into a device-space buffer for the current output (a coverage
// bitmap, an eight-bit bitmap, a window buffer or, under the multi-ink compositor, a plane
// buffer), which is kept in the object's display cache (compositing/visu.h) at the compositor's
// cache level so that later redraws at the same scale, also panned by whole pixels, reuse it; a
// draw callback then paints the buffer through the compositor.
//
// A cached buffer remembers the device matrix it was drawn with: it is reused only for the same
// linear part, shifted by the whole pixels its translation moved, and rebuilt otherwise.
//
// Drawing kinds (the cache key): 1 coverage, 2 single channel (through the tint table), 3
// colour. Buffers of at least 131072 bytes (single channel) or 262144 bytes (colour and planes)
// live in the renderer's scratch memory and are given back after drawing; an object of which less
// than 1% of its window-clipped rectangle is visible is built for its visible part only and not
// cached.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQGeometry.h"

struct ATTR;
struct DCACHE;
struct OBJ;
struct PBUF;
struct LINEBUF;
struct VISU_BUFFER;
class Compo_TColorSpace;
using Compo_TInkSet = Compo_TColorSpace;

enum : int { kDCA_Coverage = 1, kDCA_Grey = 2, kDCA_Colour = 3 };

// The draw callback: the object, the attribute, the object matrix, the cache, the window or plane
// buffer of kind 3 (null otherwise), the plane buffer (multi-ink kind 3), the bitmap (kinds 1 and
// 2) and the caller's argument.
using DCA_DRAW_CALLBACK = void (*)(OBJ* object, ATTR* attribute, const LWQ_TMatrix* matrix, DCACHE* cache, void* buffer,
                                   PBUF* planes, LWQ_TBitmap* bitmap, std::intptr_t argument);

// What the renderer tells the drawing about the pass under way (installed by the renderer; each
// query may be null: answer 0). multi_ink: the multi-ink compositor is painting.
struct DCA_RENDERER {
  int (*window_fill)();
  int (*selection_pass)();
  int (*multi_ink)();
  int (*paint_mode)();
  int (*kind_hook)(OBJ* object);  // the CT manager's drawing kind, 0 when it has none
  int (*no_cell_cache)();         // the pass forbids cached cells: CT definitions draw from their own image
  int (*context)();               // the multi-ink context (ink-set slot) of the current separation
  // The attribute's opacity (unless kept) and blend mode into the compositor, after its paint.
  void (*apply_paint)(ATTR* attribute, int keep_opacity);
  // Whether the attribute's paint can be drawn in this pass, and the paint made current.
  int (*paint_drawable)(ATTR* attribute);
  void (*set_paint)(ATTR* attribute);
  // The CT manager's buffer makers (its previews), asked first by the grey, colour and plane
  // makers for CT definitions: the definition, the attribute, the object matrix and the device
  // matrix that follows it, the rectangle (ends exclusive), the scratch rule and, for planes,
  // the plane count wanted. 1 with a new buffer of the rectangle in *out, owned by the caller;
  // 2 the same over one block of scratch memory (released as the makers' own scratch buffers
  // are); 0 leaves the definition to the maker's own path.
  int (*grey_hook)(OBJ* definition, ATTR* attribute, const LWQ_TMatrix* object, const LWQ_TMatrix* view, int y0, int y1,
                   int x0, int x1, int scratch, LWQ_TBitmap** out);
  int (*rgba_hook)(OBJ* definition, ATTR* attribute, const LWQ_TMatrix* object, const LWQ_TMatrix* view, int y0, int y1,
                   int x0, int x1, int scratch, VISU_BUFFER** out);
  int (*planes_hook)(OBJ* definition, ATTR* attribute, const LWQ_TMatrix* object, const LWQ_TMatrix* view, int y0,
                     int y1, int x0, int x1, int scratch, int n, PBUF** out);
};
// Installs the renderer's queries (copied; null: none) and answers the previous ones.
DCA_RENDERER DCA_set_renderer(const DCA_RENDERER* renderer);
// 1 when the renderer's pass forbids cached cells (0 without a renderer).
int DCA_no_cell_cache();

// Draws the object through its display cache. A missing cache is made and, with a handle,
// stored there (else it is deleted at the end). The attribute, when given, must be a fill paint.
void DCA_draw(OBJ* object, ATTR* attribute, const LWQ_TMatrix* matrix, DCACHE** cache, std::intptr_t argument,
              DCA_DRAW_CALLBACK callback, int use_paint_space, int extra);
// One instance of a placed file placed several times, drawn by shifting the buffer built for the
// reference placement (the placed file's own cache): 1 drawn, 0 not applicable.
int DCA_draw_repeat(OBJ* object, ATTR* attribute, const LWQ_TMatrix* instance, DCACHE** cache,
                    const LWQ_TMatrix* reference, std::intptr_t argument, DCA_DRAW_CALLBACK callback);
// The renderer's draw callback (argument: the keep-opacity flag).
void DCA_paint(OBJ* object, ATTR* attribute, const LWQ_TMatrix* matrix, DCACHE* cache, void* buffer, PBUF* planes,
               LWQ_TBitmap* bitmap, std::intptr_t keep_opacity);
int DCA_classify(OBJ* object, const LWQ_TMatrix* matrix, int level);
LWQ_FBox DCA_object_box(OBJ* object);
// Fills the cache's tint table (256 32-bit entries in its block) for the attribute's paint.
void DCA_tint_table(DCACHE* cache, int image, ATTR* attribute);
// The ink mapping of the attribute's paint under the multi-ink compositor, for the current
// separation: the colour mapping (256 entries a separation, with an alpha row when the paint is
// transparent) and its ink set. Image objects take the coverage-scaled mapping (a value is the
// coverage of the premultiplied colour), other objects the flat one (the paint's colour at the
// value, its own opacity). With solid_only, a solid paint of one ink at full tint on one
// separation answers the ink set without a mapping (the values are that ink's). 1 found, 0 none.
int DCA_ink_mapping(int image, ATTR* attribute, LINEBUF** mapping, const Compo_TInkSet** inks, int solid_only);
// 1 for "image" objects: placed files of file kind 7, CT definitions of continuous-tone data,
// bitmap objects.
int DCA_is_image(OBJ* object);

// The buffer makers over the rectangle (first row, end row, first column, end column; ends
// exclusive): 1 when the buffer lives in scratch memory, else 0. Scratch rule: -1 never, 0 by
// size, 1 always.
int DCA_make_coverage(OBJ* object, ATTR* attribute, const LWQ_TMatrix* matrix, int y0, int y1, int x0, int x1,
                      int scratch, LWQ_TBitmap** out, int extra);
int DCA_make_grey(OBJ* object, ATTR* attribute, const LWQ_TMatrix* matrix, int y0, int y1, int x0, int x1, int scratch,
                  LWQ_TBitmap** out, int extra);
int DCA_make_rgba(OBJ* object, ATTR* attribute, const LWQ_TMatrix* matrix, int y0, int y1, int x0, int x1, int scratch,
                  VISU_BUFFER** out, int extra);
// n: the plane count of the current separation's ink table.
int DCA_make_planes(OBJ* object, ATTR* attribute, const LWQ_TMatrix* matrix, int y0, int y1, int x0, int x1,
                    int scratch, PBUF** out, int extra, int n);

// Counts of the buffers built and the cached buffers used since the last reset (diagnostics).
struct DCA_STATS {
  std::int64_t built, reused, shifted, scratch;
};
const DCA_STATS* DCA_stats();
void DCA_reset_stats();
