// The compositor context: the one process-wide state through which the renderer turns shapes
// into pixels. It holds the output window (output pixels; first row, end row, first column, end
// column, ends exclusive), the anti-aliasing factor F (a power of two; the scan converter works
// at F times the window, in scan pixels), the main transform M from user space to output pixels
// with four optional inner transforms applied before it (content, paint, object, offset), and
// the row, span and block functions of the compositor type that is painting. Every fill lets
// the clip mask wrap those functions and hands them to the scan converter, or walks a bitmap,
// a run list or a rectangle itself.
//
// Compositor types: 0 none, 1 RGBA pixels (rgbacomp), 5 multi-ink transparency, 7 bitmaps
// (bmpcomp). A 32-deep save stack (4198 on overflow or underflow, module compo). One state per
// process, used on the rendering thread with the scan converter and the clip mask.
#pragma once

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQMulDiv.h"
#include "ZADaduBase/LWQRuns.h"

constexpr int kCOMPO_StackDepth = 32;

// Set-up.
void COMPO_set_window(int y0, int y1, int x0, int x1);
// Narrows each bound against the current window once one is set, then as COMPO_set_window.
void COMPO_clip_window(int y0, int y1, int x0, int x1);
// F := 2^level (1 for level <= 0).
void COMPO_set_aa_level(int level);
// Window as given (not intersected), F as given; used by composers and paint objects.
void COMPO_set_window_aa(int y0, int y1, int x0, int x1, int factor);
void COMPO_set_matrix(const LWQ_TMatrix* m);
// Each of the three may be null (absent).
void COMPO_set_inner_transforms(const LWQ_TMatrix* content, const LWQ_TMatrix* paint, const LWQ_TMatrix* object);
void COMPO_set_content_and_paint(const LWQ_TMatrix* content, const LWQ_TMatrix* paint);
void COMPO_clear_inner_transforms();
void COMPO_set_offset(const LWQ_TMatrix* t);
void COMPO_clear_offset();
void COMPO_set_span_functions(LWQ_TRowFunction row, LWQ_TSpanFunction span, LWQ_TBlockFunction block);
void COMPO_get_span_functions(LWQ_TRowFunction* row, LWQ_TSpanFunction* span, LWQ_TBlockFunction* block);
void COMPO_set_cache_level(int level);
void COMPO_set_preview_mode(int mode);
void COMPO_set_display_flag(int flag);
void COMPO_set_view_rect(int y0, int y1, int x0, int x1);
// The scan mode of the fills: 2 (the default) samples pixel centres, 3 adds every pixel an edge
// touches; 1 is taken as centre sampling too (the scan converter has these two). Any other value
// selects 2. The mode is saved and restored with the context; COMPO_get_scan_mode answers the
// number as set.
void COMPO_set_scan_mode(int mode);
int COMPO_get_scan_mode();

// The colour-conversion tables of the display outputs (window buffers): composite colours show
// every ink in its display colour; plate colours show one separation of the current separation
// mode as a printing plate, its inks in grey levels of their tint (black at 100 %) and every
// other ink left out. The selection is process-wide and starts composite. Each selector answers
// 1 when the selection changed, and then moves the state number on, so that the display colours
// derived from the tables are rebuilt (the ink layer does that). A negative plate selects the
// composite colours.
int COMPO_use_composite_colours();
int COMPO_use_plate_colours(int plate);
// -1 while composite colours are selected, else the plate.
int COMPO_colour_plate();
unsigned COMPO_colour_state();
// The display colour (0..1, all three components) of an ink at a tint on the selected plate: the
// grey of the tint for an ink of the plate, white for any other.
double COMPO_plate_grey(int onPlate, double tint);

// Queries.
void COMPO_get_window(int* y0, int* y1, int* x0, int* x1);
// The window in scan pixels (every bound shifted left by the anti-aliasing shift).
void COMPO_get_scan_window(int* y0, int* y1, int* x0, int* x1);
int COMPO_get_aa_factor();
int COMPO_get_aa_shift();
int COMPO_get_cache_level();
int COMPO_get_preview_mode();
int COMPO_get_display_flag();
int COMPO_get_view_rect(int* y0, int* y1, int* x0, int* x1);
void COMPO_get_matrix(LWQ_TMatrix* t);
void COMPO_get_scan_matrix(LWQ_TMatrix* t);
void COMPO_get_scan_transform(LWQ_TMatrix* t);
// The device transform (content chain then M) and the paint device transform (paint chain then M).
void COMPO_get_device_transform(LWQ_TMatrix* t);
void COMPO_get_paint_matrix(LWQ_TMatrix* t);
// Presence flag; with t the matrix (identity when absent).
int COMPO_get_content_transform(LWQ_TMatrix* t);
int COMPO_get_content_chain(LWQ_TMatrix* t);
int COMPO_get_paint_chain(LWQ_TMatrix* t);
int COMPO_get_object_chain(LWQ_TMatrix* t);
double COMPO_get_scan_scale();
double COMPO_device_to_user_length(int length);

// Geometry helpers.
void COMPO_transform_point(float* x, float* y);
void COMPO_content_point_to_device(LWQ_FPoint point, float* x, float* y);
void COMPO_paint_point_to_device(LWQ_FPoint point, float* x, float* y);
// A user-space point in device space, the user-space length of that many device pixels, the
// visible window in user space.
inline void COMPO_to_device(LWQ_FPoint point, float* x, float* y) { COMPO_content_point_to_device(point, x, y); }
inline double COMPO_user_length(int pixels) { return COMPO_device_to_user_length(pixels); }
void COMPO_get_visible_user_box(LWQ_FBox* box);
inline void COMPO_window_in_user_space(LWQ_FBox* box) { COMPO_get_visible_user_box(box); }
// The device size of a box under M without its translation (post-scaled by F when scaled and
// anti-aliased); t, when given, receives that matrix. 1 when not empty.
int COMPO_get_device_extent(int scaled, const LWQ_FBox* box, int* y0, int* y1, int* x0, int* x1, LWQ_TMatrix* t);
// The device rectangle of a content- or paint-space box clipped to the window and the clip
// mask: 0 when nothing is left.
int COMPO_content_box_to_window(int scaled, const LWQ_FBox* box, int* y0, int* y1, int* x0, int* x1);
int COMPO_paint_box_to_window(int scaled, const LWQ_FBox* box, int* y0, int* y1, int* x0, int* x1);
// Clipped to the window only: 0 outside, 1 not clipped, 2 clipped.
int COMPO_content_box_classify(int scaled, const LWQ_FBox* box, int* y0, int* y1, int* x0, int* x1);
int COMPO_paint_box_classify(int scaled, const LWQ_FBox* box, int* y0, int* y1, int* x0, int* x1);
// The output rows [y0, y1) of the box under the device transform, rounded as the classify
// rounds them, before the window clips them: 0 for an empty box. The classify answers 0 for a
// window whose rows [w0, w1) the rows miss (y0 >= w1 or y1 <= w0), whatever its columns.
int COMPO_content_box_rows(const LWQ_FBox* box, int* y0, int* y1);
int COMPO_get_visible_window(int scaled, int* y0, int* y1, int* x0, int* x1);
void COMPO_get_visible_user_box(LWQ_FBox* box);

// Fills (through the clip mask).
void COMPO_fill_path(int rule);
// Inclusive bounds in scan pixels.
void COMPO_fill_rect(int firstRow, int lastRow, int firstColumn, int lastColumn);
void COMPO_fill_bitmap(LWQ_TBitmap* bitmap, int firstRow, int lastRow, int firstColumn, int lastColumn, int value);
void COMPO_fill_run_list(int rowOffset, int columnOffset, double shear, const LWQ_TRunList* list);
// A window of scan pixels (ends exclusive, as windows are given) filled: COMPO_fill_rect of its
// inclusive bounds.
void COMPO_fill_window(int x0, int x1, int y0, int y1);
// The scan converter's pending path dropped unfilled.
void COMPO_discard_path();
// The pending path intersected into the clip mask under the rule (consumed); an empty result
// empties the mask.
void COMPO_fill_mask(int rule);
// The clip mask made empty: nothing is drawn until it is restored.
void COMPO_empty_mask();

// Save and restore; a pop matches the kind of its push.
void COMPO_push();
void COMPO_push_with_path();
void COMPO_pop();
void COMPO_pop_with_path();
int COMPO_depth();

// Cache level -1, flags 0, window (0, 1, 0, 1) not set, F 1, no inner transform.
void COMPO_reset();
// Anti-aliasing reduction of 32-bit pixels: each channel the truncated mean of 2^s x 2^s
// source pixels (strides in pixels).
void COMPO_downsample(std::uint32_t* destination, const std::uint32_t* source, int destinationStride, int sourceStride,
                      int rows, int columns, int s);

// Other names.
inline void COMPO_set_anti_aliasing(int level) { COMPO_set_aa_level(level); }
inline int COMPO_get_antialias() { return COMPO_get_aa_factor(); }
inline void COMPO_get_window_subpixels(int* y0, int* y1, int* x0, int* x1) { COMPO_get_scan_window(y0, y1, x0, x1); }
inline void COMPO_set_translation(const LWQ_TMatrix* t) { COMPO_set_offset(t); }
inline void COMPO_reset_translation() { COMPO_clear_offset(); }
inline const std::uint8_t* COMPO_product_table() { return LWQ_ProductTable(); }
// The palette opacity table of an alpha: 256 entries, entry v = v x alpha / 255 (the product
// table's row of the alpha, clamped to 0..255): a palette colour's channels painted at alpha.
inline const std::uint8_t* COMPO_opacity_table(int alpha) {
  return LWQ_ProductTable() + (std::size_t(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha) << 8);
}
// 0 outside, 1 partly inside, 2 inside (the classify answers 1 and 2 swapped).
inline int COMPO_box_in_window(int scaled, const LWQ_FBox* box, int* y0, int* y1, int* x0, int* x1) {
  const int k = COMPO_content_box_classify(scaled, box, y0, y1, x0, x1);
  return k == 0 ? 0 : 3 - k;
}
