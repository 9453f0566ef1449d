// The kernel's access to fonts for text objects: the font library's lifetime, the current font,
// font usability and advances, and the glyph placement state that maps text items from item
// space into a target space (document millimetres for outline conversion, device units for
// rendering). On it: glyph boxes, glyph and rule outlines as contour objects, and a fixed-size
// glyph cache of rasterised bitmaps (1024 slots, a block cache of 128 KiB). Glyphs come from the
// font database; nothing here parses font files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQGeometry.h"
#include "model/object.h"

struct PAINT_HANDLE;

// A text item: a glyph (font != 0), a rule (font 0, code 0: thickness, two ends) or an
// embedded object (font 0, code != 0). Glyph outlines are in 1/1000 em, y up; an item puts
// the glyph origin at (H, V), scales x by HS/1000 and y by VS/1000, and subtracts glyph y from
// V. The paint is a paint handle, or null for the text's own attributes.
struct TXT_ITEM {
  std::int32_t font;
  std::int32_t code;    // embedded objects: the 1-based id of the text's inline image
  std::int32_t index;   // rules: the thickness
  std::int32_t v, h;    // rules: the first end
  std::int32_t vs, hs;  // rules: the second end (V, H)
  float sl;             // slant, degrees
  float a;              // rotation about the origin, degrees
  float reserved;       // 1.0
  PAINT_HANDLE* paint;
  std::int32_t blend;  // blend code, -1 none
};

inline bool TXT_is_glyph(const TXT_ITEM& i) { return i.font != 0; }
inline bool TXT_is_rule(const TXT_ITEM& i) { return i.font == 0 && i.code == 0; }
inline bool TXT_is_embedded(const TXT_ITEM& i) { return i.font == 0 && i.code != 0; }

// A placed glyph: the item in the target space.
struct FONTD_PLACED {
  std::int32_t font;
  std::int32_t code;
  std::int32_t reserved;  // embedded items: the inline image's id
  float y, x;             // rules: the first end
  float vs, hs;           // rules: y and x of the second end
  float rotation;         // degrees
  float slant;            // degrees; (90, 270) encodes a mirrored glyph
};

// Box of item space or of the target space.
struct FONTD_BOX {
  float xmin, xmax, ymin, ymax;
};

// ---------------------------------------------------------------- the font library for text
void CTXT_fonts_init();
void CTXT_fonts_exit();
int CTXT_fonts_ready();
// The glyph-name context made by CTXT_fonts_init (null before it and after CTXT_fonts_exit).
class QxGlyphContext;
QxGlyphContext* CTXT_glyph_name_context();
// Makes the font current; false (current font -1) when it has no encoding.
bool CTXT_select_font(std::int32_t font);
inline int KRN_select_font_encoding(std::int32_t font) { return CTXT_select_font(font) ? 1 : 0; }
std::int32_t CTXT_current_font();
bool CTXT_code_undefined(std::int32_t code);
// The length of the current font's advance vector for the code (1/1000 em) times size/1000.
double CTXT_advance(std::int32_t code, double size);
// The advance vector (dx, dy) of a code of a font in 1/1000 em; false without a glyph.
bool CTXT_advance_vector(std::int32_t font, std::int32_t code, double* dx, double* dy);
// Modes 0 and 1: Type 1 fonts only (composite encodings: CMap "83pv-RKSJ-H" or "Identity-H");
// mode 2 any font with an encoding.
bool CTXT_font_usable(std::int32_t font, int mode);
inline bool FONT_qualifies(std::int32_t font, int mode) { return CTXT_font_usable(font, mode); }
void CTXT_update_font_lists(const char* directory);

// ---------------------------------------------------------------- placement state
// A delegate that places glyphs and draws rules itself (a text device).
struct FONTD_DEVICE {
  int (*place)(FONTD_DEVICE* self, const TXT_ITEM* item, FONTD_PLACED* placed);
  // Draws a rule's centre line at the position (V, or H in vertical writing) from one H (V) to
  // another through the path call-backs; none: the device draws no rules.
  void (*draw_line)(FONTD_DEVICE* self, float position, float from, float to, void (*moveto)(float x, float y),
                    void (*lineto)(float x, float y));
};
// The device's placement of an item and its rule lines.
inline int TXTDEV_place(FONTD_DEVICE* device, const TXT_ITEM* item, FONTD_PLACED* placed) {
  return device->place(device, item, placed);
}
inline void TXTDEV_draw_line(FONTD_DEVICE* device, float position, float from, float to, void (*moveto)(float, float),
                             void (*lineto)(float, float)) {
  if (device->draw_line) device->draw_line(device, position, from, to, moveto, lineto);
}

void FONTD_init_tables();
void FONTD_set_matrix(const LWQ_TMatrix* matrix);
const LWQ_TMatrix* FONTD_matrix();
void FONTD_set_device(FONTD_DEVICE* device);
void FONTD_set_vertical(int flag);
void FONTD_push_state();
void FONTD_pop_state();
int FONTD_state_depth();
LWQ_FPoint FONTD_map_point(LWQ_FPoint p);
inline LWQ_FPoint TXTLAYOUT_transform_point(LWQ_FPoint p) { return FONTD_map_point(p); }
int FONTD_set_greek_threshold(int value);
int FONTD_greek_threshold();
// The kernel's small-detail threshold: text runs drawn smaller than it (in target units) are
// greeked.
inline int KRN_set_detail_threshold(int value) { return FONTD_set_greek_threshold(value); }
// Table values of whole degrees (the angle rounded half away from zero, reduced into 0..359).
float FONTD_cos(double degrees);
float FONTD_sin(double degrees);
float FONTD_tan(double degrees);

// ---------------------------------------------------------------- glyphs
// Places an item under the placement state, then (when given) the extra device matrix.
int FONTD_place_item(const TXT_ITEM* item, FONTD_PLACED* placed, const LWQ_TMatrix* extra);
bool FONTD_item_box(const TXT_ITEM* item, FONTD_BOX* box);
bool FONTD_placed_box(const FONTD_PLACED* placed, FONTD_BOX* box);
// The item as contours under the placement state: a contour object (non-zero) for a glyph, a
// contour object (even-odd) for a rule, a placed reference to the inline image (embed.h) for an
// embedded item, whose id is the item's code and size its VS; an embedded item whose id names
// no image gives an empty contour object (non-zero).
OBJ* FONTD_item_to_contours(const TXT_ITEM* item);

struct FONTD_WALKER {
  void (*moveto)(void* data, double x, double y);
  void (*lineto)(void* data, double x, double y);
  void (*curveto)(void* data, double x1, double y1, double x2, double y2, double x3, double y3);
  void (*close)(void* data);
  void* data;
};
// Emits the outline of (font, code) at (x, y) with scales vs, hs (placed sizes / 1000),
// rotation and slant in degrees; y' grows opposite to the glyph's up direction.
bool FONTD_walk_outline(double y, double x, double vs, double hs, double rotation, double slant, std::int32_t font,
                        std::int32_t code, const FONTD_WALKER* walker);

// ---------------------------------------------------------------- drawing into the renderer
// Sets the renderer's fill rule to non-zero and walks the placed glyph's outline (device
// points) into the renderer's current path; false when the glyph cannot be obtained.
bool FONTD_draw_placed(const FONTD_PLACED* placed);
// A rule: without a text device the rectangle's corners, through the placement matrix and the
// renderer's matrix, as one closed polygon of the current path; with a device its centre line
// drawn through the device and stroked (cap 2, miter limit 10, the rule's thickness wide).
void FONTD_draw_rule(int vlo, int vhi, int hlo, int hhi);

// ---------------------------------------------------------------- drawing runs of items
struct PAINTREF;
// The item drawer of the renderer: draws one item with a paint at an opacity; a null item
// resets its cached paint state. The drawer is the renderer's TEXT_draw_item; null puts it back.
typedef void (*FONTD_item_drawer_fn)(const TXT_ITEM* item, PAINTREF* paint, double opacity);
void FONTD_set_item_drawer(FONTD_item_drawer_fn fn);
// Draws a text's items through the item drawer under the device matrix (the renderer's
// current matrix): runs whose em height in device units lies below the greeking threshold are
// drawn as one bar at opacity 0.5.
void FONTD_draw_items(int count, const TXT_ITEM* items, PAINTREF* paint, const LWQ_TMatrix* device);

// ---------------------------------------------------------------- glyph cache
// The key of a cached glyph (16 bytes).
struct FONTD_GLYPH_KEY {
  std::int32_t font;
  std::int32_t code;
  std::int16_t vs, hs;
  std::int16_t rotation, slant;
};
static_assert(sizeof(FONTD_GLYPH_KEY) == 16);

constexpr int kFONTD_CacheSlots = 1024;
// The store of the cached bitmaps: a block cache (reuse_misc.h) of one item per slot over 256
// blocks of 512 bytes; each bitmap takes whole blocks.
constexpr int kFONTD_CacheBlocks = 256;
constexpr int kFONTD_CacheBlockSize = 512;
constexpr std::size_t kFONTD_CacheBytes = std::size_t{kFONTD_CacheBlocks} * kFONTD_CacheBlockSize;

// A glyph bitmap: a block whose first 64-bit word is its size in bytes (see textdraw.h). The
// rasteriser gives a block from std::malloc, or null.
typedef std::uint8_t* (*FONTD_rasterise_fn)(const FONTD_GLYPH_KEY* key);
void FONTD_set_rasteriser(FONTD_rasterise_fn fn);

// 1 and the bitmap (owned by the cache, valid until the next call) when the glyph is cached
// or could be added; 2 when it is not cacheable and must be drawn from its outline; 0 when no
// bitmap could be made.
int FONTD_cached_glyph(const FONTD_PLACED* placed, const std::uint8_t** bitmap);
// The slot a key would use, the bytes of the blocks the store holds, and a reset (tests,
// process exit).
int FONTD_cache_slot_of(const FONTD_GLYPH_KEY* key);
// The slot holding a key, or -1.
int FONTD_cache_find(const FONTD_GLYPH_KEY* key);
std::size_t FONTD_cache_bytes();
void FONTD_cache_reset();
