// Text objects (CTXTOBJ, "Composed Text"): a leaf graphic object holding already composed
// text, a flat run of positioned glyph items (fontd.h) under one matrix from item space
// (kernel units of 1/7200 inch) to document millimetres. It answers the generic object
// operations, turns itself into outlines (one contour object per glyph, tagged with the font
// that made them) and keeps the item box and the outline conversion cached.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQGeometry.h"
#include "model/fontd.h"
#include "model/object.h"

struct DA;
struct VGRID;

struct CTXT {
  OBJ obj;
  LWQ_TMatrix matrix;
  DA* items;      // TXT_ITEM elements, null when empty
  OBJ* outlines;  // the cached outline conversion
  std::int32_t box_valid;
  std::int32_t vmin, vmax, hmin, hmax;
  std::uint32_t flags;  // bit 0: the label of a missing placed file
  std::int32_t spacing_present;
  float spacing[4];
};

inline CTXT* CTXT_of(OBJ* o) { return reinterpret_cast<CTXT*>(o); }

// The pick record of a text hit: the local V and H.
struct CTXT_PICK {
  PICK pick;
  std::int32_t v, h;
  double reserved;
};

OBJ_GCLASS* CTXT_class_init();
OBJ* CTXT_new();
// Takes the item array over.
OBJ* CTXT_new_with_items(const LWQ_TMatrix* matrix, DA* items);
inline OBJ* TEXT_new(const LWQ_TMatrix* matrix, DA* glyphs) { return CTXT_new_with_items(matrix, glyphs); }
// One baseline in one font: position (mm), angle (radians), size (mm); null when the font has
// no encoding or the text cannot be converted into it.
OBJ* CTXT_from_string(const float position[2], double angle, double size, std::int32_t font, const char* text,
                      int length);
// Lays a name out as a label centred in a quadrilateral (corners in mm): the items (a new
// array) and the matrix; false for a name that is not UTF-8, a cell below four tolerances or a
// name the font cannot set. The default font of kind 2 of the font database, or the one given.
bool CTXT_layout_label(const float corners[4][2], const char* name, double tolerance, DA** items, int* count,
                       LWQ_TMatrix* matrix);
bool CTXT_layout_label_in(std::int32_t font, const float corners[4][2], const char* name, double tolerance, DA** items,
                          int* count, LWQ_TMatrix* matrix);
// The text cut into one text per run of consecutive items of the same vertical position (its
// baseline), each with the text's matrix, spacing and a copy of its attributes, in a new group
// (the first run drawn first); the text itself when it has one run or none. With delete_source
// the text is deleted when it was cut.
OBJ* CTXT_split_by_baseline(OBJ* text, int delete_source);
inline OBJ* TEXT_split_by_baseline(OBJ* text, int delete_source) { return CTXT_split_by_baseline(text, delete_source); }
int CTXT_item_count(OBJ* text);
TXT_ITEM* CTXT_item(OBJ* text, int i);
void CTXT_add_item(OBJ* text, const TXT_ITEM* item);
// Room for n items (a reader that knows the count).
void CTXT_reserve_items(OBJ* text, int n);
// Writes the text into the GRO record stream of the current output file for a device of dpi
// dots per inch at a GRO level; with blend codes, the items' blend codes go with them. 1, or
// 0 (nothing written) for a skewed or mirrored text at level 3 or below. Above level 3 the text
// stands in a section of the native file being written (its transform in the file's units).
int CTXT_write_gro(OBJ* text, double dpi, int level, int with_blend_codes);
// The item box: V min, V max, H min, H max (all 0 for an empty text).
void CTXT_get_item_box(OBJ* text, std::int32_t* vmin, std::int32_t* vmax, std::int32_t* hmin, std::int32_t* hmax);
// A group of contour objects, one per visible item (the caller owns it).
OBJ* CTXT_to_outlines(OBJ* text);
inline OBJ* TEXT_to_outlines(OBJ* text) { return CTXT_to_outlines(text); }
// The same, each glyph moved so that its origin, mapped by the device transform (user units to
// device units), falls on the nearest multiple of pixel device units on both axes.
OBJ* CTXT_to_aligned_outlines(OBJ* text, const LWQ_TMatrix* device, double pixel);
// A group of reference objects to one library definition per distinct glyph (found in or added
// to the definitions group when given; without one each item gets a definition of its own).
OBJ* CTXT_to_references(OBJ* text, OBJ* definitions);
bool CTXT_fonts_usable(OBJ* text, int mode);
void CTXT_rescale_items(OBJ* text, double fx, double fy);
void CTXT_apply_item_paint(OBJ* object, OBJ* text, const TXT_ITEM* item);
// Outlines of a text that are kept when the text goes: paints that stand for the text's own
// paints (outlines made for a save, listed under the text's paints) stand for what those stand
// for (a paint-table slot, or nothing).
void CTXT_keep_outlines(OBJ* outlines, OBJ* text);
void CTXT_tag_outlines(OBJ* object, std::int32_t font, std::int32_t vs_max, bool with_identity);
// Whether the object is the outline of text: a text object; a contour object, or a reference
// to a definition of one, that carries the outline conversion's tag ("quortext",
// "contourizedtext"), itself or on the group it lies in.
bool CTXT_is_text_outline(OBJ* object);
void CTXT_register_tag_names();
inline void TAG_register_writer_names() { CTXT_register_tag_names(); }
// The blend value and overprint bit of a blend code.
int CTXT_blend_of_code(int code, int* overprint);
inline int BLEND_from_code(int code) {
  int overprint = 0;
  return CTXT_blend_of_code(code, &overprint);
}
inline int OVERPRINT_from_code(int code) {
  int overprint = 0;
  CTXT_blend_of_code(code, &overprint);
  return overprint;
}

// The text module: on unless the configuration item "TEXT" of topic "MODULES" begins with
// '0'. The item is read on the first call; turning the module on starts the font library.
bool CTXT_text_module_on();
// Forgets the switch so that the next call reads the configuration again (tests).
void CTXT_text_module_reset();
// The handler that document loading tells about texts; hosted, the value goes as kernel
// message 211 instead of a direct call. A null handler removes it.
typedef void (*CTXT_TEXT_HANDLER)(void* value);
void CTXT_set_text_handler(CTXT_TEXT_HANDLER handler, bool hosted);
// Passes the value on when the module is on and a handler is installed; 1 when it did.
int CTXT_text_notify(void* value);

// The kernel's text transform: what the glyphs of the text being drawn go through, either a
// warp grid (not owned, with its flag) or a matrix from item space to document millimetres.
// Set by whoever makes a text current (the run-length render modes); identity at the start.
struct TEXT_TRANSFORM {
  VGRID* grid;  // null: the matrix applies
  int grid_flag;
  LWQ_TMatrix matrix;
};
void TEXT_set_transform_grid(VGRID* grid, int flag);
void TEXT_set_transform_matrix(const LWQ_TMatrix* matrix);
const TEXT_TRANSFORM* TEXT_get_transform();
// Back to the identity matrix (tests, kernel reset).
void TEXT_reset_transform();
