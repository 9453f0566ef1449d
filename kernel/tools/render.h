// The kernel's object renderer: one process-wide render state over the compositing renderer
// (the compositor context, the RGBA, multi-ink and bitmap compositors, the scan converter, the
// clip mask), its 16-deep save stack, the selection of the output, the render options the
// traversal reads, the drawing primitives (attributes, the current path sink, fills, opacity)
// and the translation of paint references into compositor state.
//
// A render: RENDER_push; COMPO_set_matrix, COMPO_set_window, COMPO_set_cache_level and the
// destination cleared; RENDER_set_paint_filter; one output set-up (each resets the options);
// options; RENDER_object (objrender.h) once or more; RENDER_flush; RENDER_pop. Every nested
// render uses the same bracket, also when a kernel error passes (RENDER_SCOPE).
//
// Compositor types: 0 none, 1 RGBA window buffer, 2 palette window buffer (the palette
// compositor: SOLID paints take their colour from RENDER_set_palette_colour, vignettes their
// nearest palette entries), 5 multi-ink buffer, 7 object bitmap. A window output also raises
// the least size of the sized scratch buffer to four times the proof window's level.
// Faults raise kernel errors (module render): 4198 a push on a full stack or a pop of an empty
// one, both before anything changed; 4297 an inconsistent call. Single-threaded.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQGeometry.h"

struct OBJ;
struct ATTR;
struct PAINT;
struct PAINTREF;
struct PTRA;
struct PBUF;
struct STROKE;
struct VISU_BUFFER;
struct ALFVIG;
struct PDFCOMP_TImage;
class Compo_TColorSpace;
using Compo_TInkSet = Compo_TColorSpace;
struct RENDER_FORMAT;
struct LINEBUF;
struct RENDER_BAND_INDEX;

constexpr int kRENDER_StackDepth = 16;
enum : int { kRENDER_None = 0, kRENDER_Rgba = 1, kRENDER_Clut = 2, kRENDER_MultiInk = 5, kRENDER_Bitmap = 7 };

using RENDER_TTargetCallback = void (*)(OBJ* object, ATTR* attribute);
using RENDER_TObjectFilter = int (*)(OBJ* object, ATTR* attribute, void* data);
// The output settings record (text level, flag value 4 = output quality).
using RENDER_SETTINGS = RENDER_FORMAT;

// ---------------------------------------------------------------- life and stack
void RENDER_init();
// A VIGNET paint's 256-entry colour ramp (premultiplied 32-bit colours, alpha in the top byte)
// and byte ramp (the alphas) over 255 steps from its stops, allocated when absent; once until
// the paint's flag 0x2 is cleared. `RENDER_init` makes it the VIGNET paints' ramp calculation.
void VIG_calc_ramp(PAINT* paint);
// 4198 on a full stack before anything is pushed.
void RENDER_push();
// 4198 on an empty stack; nothing is restored then.
void RENDER_pop();
int RENDER_depth();
// Keeps a push and its pop paired on every path, also when a kernel error passes.
struct RENDER_SCOPE {
  RENDER_SCOPE() { RENDER_push(); }
  ~RENDER_SCOPE() { RENDER_pop(); }
  RENDER_SCOPE(const RENDER_SCOPE&) = delete;
  RENDER_SCOPE& operator=(const RENDER_SCOPE&) = delete;
};
// Everything back to the state after RENDER_init (tests and the kernel's exit).
void RENDER_reset_for_tests();
// The calling thread's render context made ready for a render, as RENDER_init makes it, and
// nothing of the process touched (the exit handler, the palette marks, the multi-ink records,
// the vignette reader stay as the process's RENDER_init set them): a context other than the
// process's, set up after RENDER_init ran once in the process, starts from this.
void RENDER_init_context();
// RENDER_init unless it ran (what the first RENDER_push does).
void RENDER_init_once();

// ---------------------------------------------------------------- output set-up
void RENDER_set_composite_buffer(PBUF* buffer, PTRA* inks, int withAlpha);
void RENDER_set_composite_buffer_ex(PBUF* buffer, const Compo_TInkSet* inks, int mode, int withAlpha, int outputFlag);
// The multi-ink output over a plane buffer by ink set and separation mode (flag before alpha).
inline void RENDER_set_multiink_buffer(PBUF* buffer, const Compo_TInkSet* inks, int mode, int flag, int withAlpha) {
  RENDER_set_composite_buffer_ex(buffer, inks, mode, withAlpha, flag);
}
void RENDER_set_separation_buffer(PBUF* buffer, PTRA* inks, int aaLevel, int withAlpha);
void RENDER_set_separation_buffer_ex(PBUF* buffer, PTRA* ignored, int mode, int aaLevel);
void RENDER_set_window_buffer(VISU_BUFFER* buffer);
// The name the document icon uses for the RGBA window output.
inline void RENDER_use_buffer(VISU_BUFFER* buffer) { RENDER_set_window_buffer(buffer); }
void RENDER_set_window_output(VISU_BUFFER* buffer, int aaLevel);
void RENDER_set_bitmap_output(LWQ_TBitmap* bitmap, OBJ* object, ATTR* attribute, int aaLevel, int flag);
// A coverage render marks shapes, not paints: a pattern cell drawn into its one-bit bitmap is
// painted afterwards with the fill's paint, so a paint reference of the cell that holds no paint
// (a cell read back as geometry, an uncoloured cell) and a contour object without attributes (a
// predefined hatch) mark their shapes too. Set after the output (choosing an output clears it);
// a pop restores it.
void RENDER_set_coverage(int on);
int RENDER_is_coverage();
// A window buffer whose pixels are palette entries (the palette is the caller's, 256 entries
// 0x00RRGGBB, kept until the buffer is marked again with null).
void RENDER_mark_palette_buffer(VISU_BUFFER* buffer, const std::uint32_t* palette);
int RENDER_buffer_has_palette(const VISU_BUFFER* buffer);
void RENDER_flush();

// ---------------------------------------------------------------- options
void RENDER_reset_options();
void RENDER_set_target(OBJ* object, ATTR* attribute);
void RENDER_set_target_callback(RENDER_TTargetCallback callback);
void RENDER_set_stop_at_target(int on);
void RENDER_set_draw_target(int on);
void RENDER_set_target_all(OBJ* object, ATTR* attribute, RENDER_TTargetCallback callback, int stop, int draw,
                           int discardMask);
void RENDER_set_object_filter(RENDER_TObjectFilter filter, void* data);
void RENDER_set_target_subtree_only(int on);
void RENDER_set_selection_filter(int filter);
void RENDER_set_discard_target_mask(int on);
void RENDER_set_target_without_pattern(int on);
void RENDER_set_stroke_value(double value);
void RENDER_set_paint_filter(int mode);
int RENDER_get_paint_filter();
void RENDER_set_settings(RENDER_SETTINGS* settings);
// The record the renderer reads now (null when none is set).
RENDER_SETTINGS* RENDER_get_settings();
// The renderer's own colour-conversion record of the screen previews, made fresh by every call:
// kind 8 (8-bit samples), text level 0, no oversampling, no flags (screen quality, not output
// quality). The record belongs to the renderer and lives as long as the process, so a caller
// can leave it set as the current record (RENDER_set_settings) after its render.
RENDER_SETTINGS* RENDER_conversion();
// The text rendering level of the current render (the settings' text level when they are set):
// the new level, the previous one back.
int TEXT_set_level(int level);
int TEXT_get_level();
int RENDER_set_full_window_vignettes(int on);
int RENDER_set_full_window_mode(int value);
int RENDER_set_composer_flag(int value);
void* RENDER_set_display_list(void* list);
// The options the current display list is drawn with (the caller's record, or none); the
// previous ones.
struct RENDER_PARAMS;
RENDER_PARAMS* RENDER_set_display_list_options(RENDER_PARAMS* options);
int RENDER_set_alpha_mode(int mode, double value, double* previousValue);
void* RENDER_set_alpha_override(void* list, double value, void* record, double* previousValue, void** previousRecord);
int RENDER_get_alpha_override(void** list, double* value, void** record);

// ---------------------------------------------------------------- queries
int RENDER_get_compositor_type();
int RENDER_get_multi_ink_context();
// The current separation index: the ink-set slot the multi-ink output opened (the slot the
// paint tables and ink sets of records are asked in), -1 under another output.
inline int RENDER_separation_index() { return RENDER_get_multi_ink_context(); }
int RENDER_is_multi_ink();
int RENDER_is_rgba();
int RENDER_is_selection();
inline int COMPO_is_selection() { return RENDER_is_selection(); }
int RENDER_is_constant_selection();
int RENDER_is_technical_filter();
int RENDER_is_stroking();
int RENDER_attribute_active();
int RENDER_get_full_window_mode();
int RENDER_full_window_vignettes();
int RENDER_get_composer_flag();
// The replacement mode: CT objects with opacity, paint or alpha vignettes of several kinds are
// replaced by groups whose transparency the outputs express directly (off by default).
int RENDER_replacement_mode();
int RENDER_set_replacement_mode(int on);
void* RENDER_get_display_list();
// The current display list and its options (none when it was set without them); true when
// there is a list.
bool RENDER_get_display_list(void** list, RENDER_PARAMS** options);
int RENDER_output_quality();
int RENDER_emulates_thin_lines();
int RENDER_target_below_top_parent();
void RENDER_get_transform(LWQ_TMatrix* matrix, int* kind);
// The current render matrix (the identity while drawing in device space) and its line scale:
// the factor of a length in user space to device pixels (the root of the determinant).
LWQ_TMatrix RENDER_matrix();
double RENDER_line_scale();
int RENDER_new_window_like_output(VISU_BUFFER** out);
VISU_BUFFER* RENDER_get_window_buffer();
int RENDER_get_fill_rule();
int RENDER_get_aa_level();
// The renderer's option value that composers set for a draw (the composer flag), and the test
// that forbids cached pattern cells and halves no vignette steps (output quality).
inline int RENDER_set_option(int value) { return RENDER_set_composer_flag(value); }
inline int RENDER_get_option() { return RENDER_get_composer_flag(); }
inline int RENDER_no_cell_cache() { return RENDER_output_quality(); }
inline void RENDER_set_bitmap_buffer(LWQ_TBitmap* bitmap, OBJ* object, ATTR* attribute, int aaLevel, int fill) {
  RENDER_set_bitmap_output(bitmap, object, attribute, aaLevel, fill);
}
// The object tools' names of the output set-ups, options, queries and draw restrictions.
inline void RENDER_set_ink_mode_buffer(PBUF* buffer, PTRA* ignored, int environment, int aaLevel) {
  RENDER_set_separation_buffer_ex(buffer, ignored, environment, aaLevel);
}
// The draw mode is the full-window switch of vignettes: 1 draws a paint's vignettes over the
// whole window.
inline int RENDER_set_draw_mode(int mode) { return RENDER_set_full_window_vignettes(mode); }
// The current compose environment index: the mode of the ink-set slot the multi-ink output
// opened, else the effective separation mode.
int RENDER_get_environment();
inline int RENDER_is_selection_pass() { return RENDER_is_selection(); }
inline int RENDER_window_fill_mode() { return RENDER_get_full_window_mode(); }
// Paint filter 2, the technical inks only.
inline int RENDER_paint_mode_is_2() { return RENDER_is_technical_filter(); }
inline void RENDER_set_stop_after_target(int on) { RENDER_set_stop_at_target(on); }
inline void RENDER_set_include_target(int on) { RENDER_set_draw_target(on); }
inline void RENDER_set_family_only(int on) { RENDER_set_target_subtree_only(on); }
inline void RENDER_set_class_filter(int filter) { RENDER_set_selection_filter(filter); }
// The first restriction: a mask attribute of the target's ancestors is not applied; the second:
// the target is drawn without its pattern.
inline void RENDER_set_restriction_a(int on) { RENDER_set_discard_target_mask(on); }
inline void RENDER_set_restriction_b(int on) { RENDER_set_target_without_pattern(on); }
inline void RENDER_set_target_hook(RENDER_TTargetCallback hook) { RENDER_set_target_callback(hook); }
// The target and selective options (the traversal's reads).
struct RENDER_TARGETING {
  OBJ* object;
  ATTR* attribute;
  RENDER_TTargetCallback callback;
  RENDER_TObjectFilter filter;
  void* filterData;
  int stopAtTarget, drawTarget, discardMask, withoutPattern, stopped, selective, subtreeOnly, selectionFilter;
};
RENDER_TARGETING* RENDER_targeting();
int RENDER_inside_definition();
int RENDER_set_inside_definition(int on);

// ---------------------------------------------------------------- drawing primitives
OBJ* RENDER_set_object(OBJ* object, int setTop);
OBJ* RENDER_get_object();
OBJ* RENDER_get_top_object();
void RENDER_set_attribute(ATTR* attribute);
ATTR* RENDER_get_attribute();
void RENDER_begin_attribute(ATTR* attribute);
// The object tools' names of the current drawing state.
inline OBJ* RENDER_set_current_object(OBJ* object, int setTop) { return RENDER_set_object(object, setTop); }
inline void RENDER_set_current_attribute(ATTR* attribute) { RENDER_set_attribute(attribute); }
// Whether the attribute begun last is drawn (its paint passed the filter).
inline bool RENDER_attribute_drawable() { return RENDER_attribute_active() != 0; }
int RENDER_begin_fill_attribute(ATTR* attribute);
int RENDER_begin_fill_attribute_plain(ATTR* attribute);
void RENDER_begin_path();
void RENDER_fill_path();
void RENDER_fill_window();
void RENDER_fill_path_and_end();
void RENDER_fill_window_and_end();
void RENDER_end_attribute();
void RENDER_abort_attribute();
// The pending path filled with the active attribute (RENDER_draw_current), and filled with the
// attribute then ended (RENDER_flush_attribute).
inline void RENDER_draw_current() { RENDER_fill_path(); }
inline void RENDER_flush_attribute() { RENDER_fill_path_and_end(); }
// The end of a transparent attribute: the attribute ends (RENDER_end_attribute) and the
// transparency group its drawing opened on the multi-ink output is ended with the attribute's
// opacity, blend and overprint (RENDER_end_group).
void RENDER_end_transparent_attribute();
void RENDER_begin_hairline();
void RENDER_set_transform(const LWQ_TMatrix* matrix);
void RENDER_use_device_transform();
void RENDER_transform_point(LWQ_FPoint point, float* x, float* y);
void RENDER_set_fill_rule(int code);
// The scan converter's rule of a contour object's fill rule (1 nonzero, 2 positive, 3 negative,
// others even-odd); positive and negative swap under a mirroring transform.
int RENDER_contour_fill_rule(int rule, const LWQ_TMatrix* transform);
// The path sink of the current path (device points for fills, user points for strokes).
void RENDER_moveto(float x, float y);
void RENDER_lineto(float x, float y);
void RENDER_curveto(float x1, float y1, float x2, float y2, float x3, float y3);
void RENDER_closepath();
void RENDER_set_alpha(double a, double b);
void RENDER_set_palette_colour(int colour, int alpha);
void RENDER_draw_window_buffer(VISU_BUFFER* buffer, int blendFlag);
inline void RENDER_set_rgba_image_paint(VISU_BUFFER* buffer, int flag) { RENDER_draw_window_buffer(buffer, flag); }
void RENDER_draw_image_lut(LWQ_TBitmap* bitmap, const std::uint32_t* colours, const std::uint32_t* palette,
                           int blendFlag);
// An eight-bit bitmap painted through a 256-entry table of 0xAARRGGBB colours.
inline void RENDER_set_lut_bitmap_paint(LWQ_TBitmap* bitmap, const std::uint32_t* colours, const std::uint32_t* extra,
                                        int flag) {
  RENDER_draw_image_lut(bitmap, colours, extra, flag);
}

// Slot cache: slots 0 image or vignette intensity, 1 vignette paint, 2 alpha vignette.
int RENDER_slot_acquire(int slot, LWQ_TBitmap** out, int force, int r0, int r1, int r2, int r3);
void RENDER_slot_release(int slot);
LWQ_TBitmap* RENDER_slot_bitmap(int slot);
// Renders the vignette of a paint reference (geometry override or the paint's own) into the
// slot over the object's box (the window with full-window vignettes); the slot's bitmap or null.
LWQ_TBitmap* RENDER_slot_render_vignette(int slot, void* vignette, OBJ* object, ATTR* attribute, int lowest,
                                         int highest, int force);
// The 256-byte tables the paint code fills and hands to the compositors.
std::uint8_t* RENDER_paint_table();
std::uint8_t* RENDER_alpha_table();

// ---------------------------------------------------------------- paints (solpai.cpp)
int RENDER_paint_passes_filter(PAINTREF* reference);
// A paint reference is drawn when its paint passes the filter and can be made current.
inline int PAINTREF_is_drawable(PAINTREF* reference) { return RENDER_paint_passes_filter(reference); }
void RENDER_set_paint(PAINTREF* reference);
// The attribute's paint reference made current (nothing without one).
void RENDER_set_attribute_paint(ATTR* attribute);
void RENDER_set_opacity(PAINTREF* reference, double factor);
inline void PAINTREF_apply_opacity(PAINTREF* reference, double factor) { RENDER_set_opacity(reference, factor); }
void RENDER_set_opacity_plain(PAINTREF* reference, double factor);
inline void RENDER_reset_opacity(PAINTREF* reference) { RENDER_set_opacity(reference, 1.0); }
void RENDER_scale_opacity(double factor);
// The current paint applied again with its opacity times the factor.
inline void RENDER_apply_paint_scaled(double factor) { RENDER_scale_opacity(factor); }
// The multi-ink compositor's code of a kernel blend code.
int RENDER_blend_code(int kernelCode);
// Multi-ink output only: the compositor's blend mode of the kernel code (a mode above 9 is also
// counted, PDFCOMP_extended_blend_count), then the overprint flag.
void RENDER_set_blend(int kernelCode, int overprint);
void RENDER_apply_blend(PAINTREF* reference);
inline void PAINTREF_apply_blend(PAINTREF* reference) { RENDER_apply_blend(reference); }
void RENDER_set_pattern(void* definitionReference);
int RENDER_has_pattern();
// The pattern renderer of another module: fills the pending path with the definition's pattern
// (1) or declines (0). None until it registers: paths are filled with no pattern.
using RENDER_TPatternFill = int (*)(void* definition, int rule);
RENDER_TPatternFill RENDER_set_pattern_renderer(RENDER_TPatternFill fill);
void RENDER_set_stroke(STROKE* stroke, double width);
void RENDER_restroke(double width);
inline void RENDER_set_line_width(double width) { RENDER_restroke(width); }
double RENDER_stroke_width();
// Clears overprint for an opaque ink, or a technical ink while technical separations are off.
void RENDER_solid_overprint(PAINT* solid, int* overprint);
void RENDER_begin_group(PAINTREF* reference, int x0, int x1, int y0, int y1);
void RENDER_begin_group_with_inks(PAINTREF* reference, const Compo_TInkSet* inks, int x0, int x1, int y0, int y1,
                                  int extra);
// An isolated group over the multi-ink output that blends in RGB: the process inks painted
// into it as screen RGB, its other separations as they are, and the result back in the press's
// inks when it ends (RENDER_end_group with no reference). 0, and no group, under another output.
int RENDER_begin_rgb_group(int x0, int x1, int y0, int y1);
void RENDER_end_group(PAINTREF* reference);
// No group is open on a newly bound multi-ink output: the renderer's own record of the open
// groups (which of them blend in RGB) starts empty again, also after a render that stopped
// inside one.
void RENDER_forget_groups();
int RENDER_multi_ink_pending();
void RENDER_multi_ink_set_colour(const std::uint8_t* values, const Compo_TInkSet* inks, int offset, int overprint);
void RENDER_multi_ink_set_values(const std::uint8_t* values, const Compo_TInkSet* inks, int offset, int overprint);
void RENDER_multi_ink_draw_image(const LWQ_TBitmap* bitmap, const Compo_TInkSet* inks, int flag);
// The paint of the next fill under the multi-ink output (nothing under another output or
// without bitmap or inks): an eight-bit bitmap as the values of the inks of the set, or as
// indexes into a table of ink values (one row of `length` values per ink of the set, and an
// optional alpha row: the multi-ink coverage tables). The caller fills the area afterwards.
void RENDER_set_bitmap_ink_paint(const LWQ_TBitmap* bitmap, const Compo_TInkSet* inks, int alphaIsShape);
void RENDER_set_mapped_bitmap_paint(const LWQ_TBitmap* bitmap, const LINEBUF* table, const Compo_TInkSet* inks,
                                    int alphaIsShape);
// A plane record (one plane per ink of the set, optional alpha) drawn over its rectangle.
void RENDER_multi_ink_draw_plane(const PDFCOMP_TImage* plane, const Compo_TInkSet* inks, int flag);
inline void RENDER_set_plane_buffer_paint(const PDFCOMP_TImage* plane, const Compo_TInkSet* inks, int alphaIsShape) {
  RENDER_multi_ink_draw_plane(plane, inks, alphaIsShape);
}
// Multi-ink output only: the colour of one entry of a colour mapping (one row of `length` values
// per ink of the set, an optional alpha row) as the paint of the next fill.
void RENDER_set_mapping_entry_paint(const LINEBUF* mapping, const Compo_TInkSet* inks, int entry, int alphaIsShape);
// Multi-ink background, multi-ink output only: a layer with the ink set of the environment's
// compose environment (kind 2) over the window (first row, end row, first column, end column;
// the flag as the layer's isolated option) begun and ended, and one line of a line buffer (one
// row of `length` values per ink of that set, an optional alpha row) composited at row y from
// column x.
void RENDER_begin_layer(void* unused, int environment, const int window[4], int flag);
void RENDER_end_layer(void* unused);
void RENDER_composite_line(const LINEBUF* line, int environment, int x, int y);
// The ink values painted through an 8-bit bitmap as their shape.
void RENDER_multi_ink_draw_masked(const LWQ_TBitmap* bitmap, const std::uint8_t* values, const Compo_TInkSet* inks,
                                  int flag);
// An 8-bit mask set as the coverage of inks in the multi-ink compositor: the inks of the list
// (inks or separation records, at 100 %) or of a SOLID paint (at its tints) take the mask's
// values where it covers, overprinting what the other inks hold; the caller fills the area
// (a rectangle, a path) and ends the mask with RENDER_end_ink_mask. 0 (nothing set) outside the
// multi-ink output, without mask or inks, or for a paint that is not a SOLID.
int RENDER_set_ink_mask(const LWQ_TBitmap* mask, PTRA* inks);
int RENDER_set_ink_mask_paint(const LWQ_TBitmap* mask, PAINT* paint);
void RENDER_end_ink_mask();
void RENDER_paint_mask_bitmap(LWQ_TBitmap* destination, OBJ* object, ATTR* attribute, double factor);
void RENDER_alpha_vignette_mask_bitmap(LWQ_TBitmap* destination, OBJ* object, ATTR* attribute, ALFVIG* alphaVignette);
inline void RENDER_draw_attribute_opacity(LWQ_TBitmap* destination, OBJ* object, ATTR* attribute, double factor) {
  RENDER_paint_mask_bitmap(destination, object, attribute, factor);
}
inline void RENDER_draw_vignette_opacity(LWQ_TBitmap* destination, OBJ* object, ATTR* attribute, ALFVIG* vignette) {
  RENDER_alpha_vignette_mask_bitmap(destination, object, attribute, vignette);
}
// A level mask over the compositor window from slot `kind` of the slot cache (allocated anew
// with `force` or when the window or the levels changed; 16-bit when a level exceeds 255): the
// record gets the bitmap, the levels (below and above -1: lowest and highest), the span and the
// window as the part to draw. 1 when the bitmap was allocated anew, 0 when it was reused.
struct VIG_MASK;
int RENDER_alloc_mask(int kind, VIG_MASK* mask, int force, int lowest, int highest, int below, int above);
// The RGBA colour words last made current (tests and diagnostics).
std::uint32_t RENDER_last_rgba_colour();

// Before the bands of one area render side by side: walks what the render of `root` under the
// device matrix `m` will visit, on the calling thread, and makes now what such a render makes on
// first use (the objects' boxes, the band index's entries of every container the bands walk,
// alternates and derived objects, the paints' classification and display colours, the ink
// slots' separations and tint tables of every paint, the proof window's bind), so that the bands
// then only read the document. The index is marked settled (its walks only read it); whether
// the render also meets what cannot be made before (what depends on the band, or is made inside
// a draw the pass does not follow: vignettes and their modifiers, patterns, images, CT objects,
// text, placed files, dynamic objects) is answered by RENDER_bands_safe (objrender.h): when it
// answers 0 the bands are rendered one after the other, on one thread. Call it with the
// render's settings and output quality set, as the bands will have them.
struct RENDER_BAND_INDEX;
void RENDER_settle_for_bands(OBJ* root, const LWQ_TMatrix& m, RENDER_BAND_INDEX* index);
