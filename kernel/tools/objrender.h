// The object renderer's traversal: RENDER_object draws an object and everything below it into
// the output the render state selected (render.h), testing visibility and the device window,
// opening transparency groups, substituting cached alternates and letting each class draw
// itself through the draw operations installed here. Its selective form renders only what lies
// before or at a render target. Also the helpers of the composers (attribute and object pairs,
// display lists), transformed renders with a substituted paint, device boxes, and the class
// draw operations of contours, bitmaps, boxes, CT images, references and placed files, text,
// dynamic objects, cached groups, guides and pages.
//
// Children are drawn from the last to the first, attributes from the last to the first. A
// kernel error raised while an object draws itself ends the object's group and passes on, so
// every push and pop of the callers stays paired. Single-threaded, process-wide state.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQGeometry.h"

struct OBJ;
struct ATTR;
struct PAINTREF;
struct OBJ_GCLASS;
struct SGL;
struct VISU_BUFFER;
struct DCACHE;

// The renderer's operations of an object class (none: the class does not have it).
struct RENDER_CLASS_OPS {
  void (*draw)(OBJ* object, int isTop);
  void (*draw_with_attribute)(OBJ* object, ATTR* attribute);
  // Builds an alternate object for the attribute and index, with the answers (0 none, 1 or 2
  // the place) for index 0 and index 1.
  OBJ* (*make_alternate)(OBJ* owner, ATTR* attribute, int index, int* answer0, int* answer1);
  void (*clear_cache)(OBJ* object, int level);
};
// The operations of an object's class (a table entry per class id; null for a bad class).
RENDER_CLASS_OPS* RENDER_class_ops(const OBJ* object);
RENDER_CLASS_OPS* RENDER_class_ops_of(const OBJ_GCLASS* cls);

// How image-like objects are drawn: bitmap objects, CT images, the display images of placed
// files and the direct image drawing. The display-cache drawing fills the table; until then
// such objects draw nothing (vector art is drawn in full).
struct RENDER_IMAGE_HOOKS {
  // The object's image under the transform, through its display cache: 1 when drawn.
  int (*draw)(OBJ* object, ATTR* attribute, const LWQ_TMatrix* transform, DCACHE* cache);
  // The direct image drawing of a placed file's representation with a fill-paint attribute.
  int (*direct)(OBJ* object, ATTR* attribute, const LWQ_TMatrix* transform);
};
// Installs the table (copied; null restores the empty one) and answers the previous one.
RENDER_IMAGE_HOOKS RENDER_set_image_hooks(const RENDER_IMAGE_HOOKS* hooks);

// Kernel start: the draw operations of the classes, the message handlers (198, 209, 215: the
// cached ink fills; 131: the current object, the black fill) and the ink-fill table. Once.
void RENDER_install_draw_operations();
inline void RENDER_install_class_ops() { RENDER_install_draw_operations(); }

void RENDER_object(OBJ* object);

// An index of one render's containers of many children by bands of output rows, for a render
// made band after band (each band's window inside rows [firstRow, endRow), bins of binRows
// rows): while it is set, a plain walk (not selective) of a container visits only the children
// whose drawn box reaches the rows of the window's bins, in the walk's order, and those that
// act outside the window (modifiers, children with a mask attribute, children without a box)
// in every band, so that a band draws exactly what the walk of every child draws. A
// container's entry is made on its first walk, under that walk's device transform and output
// quality, and made again after the document changed; a walk under another transform or
// quality, or with a window outside the rows, visits every child.
struct RENDER_BAND_INDEX;
// Null for no rows or a bin of no rows.
RENDER_BAND_INDEX* RENDER_band_index_new(int firstRow, int endRow, int binRows);
// Frees the index (unset first when it is set) and nulls the pointer.
void RENDER_band_index_delete(RENDER_BAND_INDEX** index);
// Sets the index the walks use (null: none) and answers the one set before.
RENDER_BAND_INDEX* RENDER_set_band_index(RENDER_BAND_INDEX* index);
// The settled index (RENDER_settle_for_bands, render.h): its entries are only read by the walks.
// Makes the container's entry now, under the current device transform and output quality.
void RENDER_band_index_make_entry(RENDER_BAND_INDEX* index, OBJ* container);
// Marks the index settled (the walks only read it) or not, and whether the render it was
// settled for meets only what the pass settled.
void RENDER_band_index_set_settled(RENDER_BAND_INDEX* index, int settled, int bandsSafe);
int RENDER_band_index_is_settled(const RENDER_BAND_INDEX* index);
// 1 when the index is settled, its render meets only settled data, and the document has not
// changed since: its bands may then render side by side, each in a render context of its own.
int RENDER_bands_safe(const RENDER_BAND_INDEX* index);
// The box the walk's window test takes for the object (its strokes' reach included); 0 for
// objects that always pass the test.
int RENDER_drawn_box(OBJ* object, LWQ_FBox* box);
// Inside an error frame of its own: a kernel error is caught and not passed on; 0.
int RENDER_object_guarded(OBJ* object);
void RENDER_attribute_of(OBJ* object, ATTR* attribute);
inline void RENDER_object_with_attribute(OBJ* object, ATTR* attribute) { RENDER_attribute_of(object, attribute); }
// The renderer's two target hooks, each drawing the target's attribute in draw mode 1 (vignettes
// over the whole window): the first by the attribute's own drawing, the second by its fill or
// drawing (RENDER_fill_or_draw). The draw mode is restored after.
void RENDER_target_hook_first(OBJ* object, ATTR* attribute);
void RENDER_target_hook_second(OBJ* object, ATTR* attribute);
void RENDER_pairs(SGL* attributes, SGL* objects, int fullWindow, int withPattern, int imagesAsImages);
inline void RENDER_draw_pairs(SGL* attributes, SGL* objects, int fullWindow, int withPattern, int imagesAsImages) {
  RENDER_pairs(attributes, objects, fullWindow, withPattern, imagesAsImages);
}
inline void RENDER_pairs_simple(SGL* attributes, SGL* objects, int withPattern) {
  RENDER_pairs(attributes, objects, 1, withPattern, 0);
}
void RENDER_fill_or_draw(OBJ* object, ATTR* attribute);
void RENDER_fill_or_draw2(OBJ* object, ATTR* attribute);
void RENDER_object_transformed(OBJ* object, ATTR* attribute, const LWQ_TMatrix* transform);
void RENDER_object_into_window(OBJ* object, VISU_BUFFER* buffer, const LWQ_TMatrix* objectTransform,
                               const LWQ_TMatrix* deviceTransform);
// The content rendered into a one-bit bitmap through the bitmap output, in a nested render of
// its own (the caller's clip mask, inner transforms and offset do not apply there); the device
// matrix maps content space to bitmap pixels. 1 and the box (inclusive, within the bitmap) of
// what the render stamped, its first and last rows those holding set pixels; 0 when it stamped
// nothing (or for a null argument). The bitmap's other pixels are left as they are.
int OBJRENDER_into_bitmap(OBJ* content, LWQ_TBitmap* bitmap, const LWQ_TMatrix* device, int* firstRow, int* lastRow,
                          int* firstColumn, int* lastColumn);
// Scan-converts a contour object (its closed contours by its fill rule), a single contour or the
// contour objects of a group through the matrix into the one-bit bitmap, mode 2 sampling pixel
// centres and 3 adding every pixel an edge touches (other values are 2); the set pixels are
// added to the bitmap. 1 and the touched bounds (inclusive, within the bitmap) when any pixel
// was set, else 0 with the outs untouched (also for other objects and null arguments).
int RENDER_rasterise_object(OBJ* object, int mode, LWQ_TBitmap* bitmap, const LWQ_TMatrix* matrix, int* firstRow,
                            int* lastRow, int* firstColumn, int* lastColumn);
// The device box (inclusive, in output pixels) of what the object marks: 1 when anything.
// Contour objects are scan-converted into the one-bit bitmap; a placed file with loaded
// content answers for the content under the reference's matrix and the transform; a bitmap
// object answers the pixels its placed rectangle touches; a CT image whose image is 1-bit or
// a single plane (grey or monochrome, with or without alpha) answers the pixels its placed
// frame touches; other leaves answer 0; any other object the union of its children.
int RENDER_device_bbox(OBJ* object, LWQ_TBitmap* bitmap, const LWQ_TMatrix* transform, int* x0, int* x1, int* y0,
                       int* y1);
int OBJ_device_box_drawable(OBJ* object);

// Display lists: an SGL of entries.
struct RENDER_DL_ENTRY {
  RENDER_DL_ENTRY* previous;
  RENDER_DL_ENTRY* next;
  ATTR* attribute;
  PAINTREF* group;
  double transform[6];  // tx, ty, a, b, c, d; all 0: none
  OBJ* object;
  std::int32_t identifier;  // 0 = any
  std::int32_t point;       // 1-based index into the parameters' translation points, 0 none
  SGL* sublist;
  void* overrideList;
  double overrideValue;
};
struct RENDER_PARAMS {
  std::int32_t identifier;  // -1 all
  std::int32_t fullWindowVignettes;
  std::int32_t fullWindowMode;
  std::int32_t withPattern;
  std::int32_t imagesAsImages;
  std::int32_t alphaVignettes;  // the alpha-vignette switch (first field of the override record)
  std::int32_t alphaMode;
  double alphaValue;
  void* displayList;
  std::int32_t pointCount;
  const LWQ_FPoint* points;
};
void RENDER_params_init(RENDER_PARAMS* parameters);
void RENDER_display_list(SGL* list, RENDER_PARAMS* parameters);
inline void RENDER_list_options_init(RENDER_PARAMS* options) { RENDER_params_init(options); }
inline void RENDER_draw_display_list(SGL* list, RENDER_PARAMS* options) { RENDER_display_list(list, options); }

// Alternates cached in paint references: index 0 preview, 1 output quality.
int ATTR_get_alternate(ATTR* attribute, int index, OBJ** out, int onlyCached);
OBJ* ATTR_alternate(ATTR* attribute, int index);
// The group drawn in place of the attribute: its alternate for the renderer's quality (built
// when first asked), null when there is none.
OBJ* ATTR_get_substitute_group(ATTR* attribute);
inline OBJ* ATTR_output_alternate(ATTR* attribute) { return ATTR_alternate(attribute, 1); }
void ATTR_drop_alternates(ATTR* attribute);
// The stand-in of an object's group for the index (1 output quality; index 0 builds nothing): a
// new COMBI whose own paint reference carries the object's paint transparency rendered as an
// alpha mask (a paint transparency no shading expresses), or the object's group with its alpha
// vignette rendered as a mask (an irregular alpha vignette), at the object's resolution over
// its box; the answers (1 when the alternate serves that index) for index 0 and 1. Null when
// nothing is built.
OBJ* OBJ_make_alternate(OBJ* object, int index, int* answer0, int* answer1);
// The paint reference to draw the object's group with: its alternate's for the index (built on
// the first request), else the object's own.
PAINTREF* OBJ_get_group_paint_ref(OBJ* object, int index);
inline PAINTREF* OBJ_output_group_paint_ref(OBJ* object) { return OBJ_get_group_paint_ref(object, 1); }
void OBJ_drop_alternates(OBJ* object);
void OBJ_changed_drop_alternates(OBJ* object);
int RENDER_set_alternate_mode(int mode);
int RENDER_get_alternate_mode();
// Message handlers of the renderer: a released fill key drops its cached ink fill attribute;
// messages off clears the current object.
void RENDER_on_fill_key_released(void* record);
void RENDER_on_messages_off(void* unused);
ATTR* RENDER_black_fill_attribute();
ATTR* RENDER_ink_fill_attribute(void* key);

// The class draw operations.
void CNTOBJ_draw(OBJ* object, ATTR* attribute);
void BMPOBJ_draw(OBJ* object, ATTR* attribute);
void BOX_draw(OBJ* object, ATTR* attribute);
void CTOBJ_draw(OBJ* object, ATTR* attribute);
void REFOBJ_draw(OBJ* object, ATTR* attribute);
void XLIB_draw(OBJ* reference, ATTR* attribute, OBJ* definition);
void TEXT_draw(OBJ* object, ATTR* attribute);
// A test for texts to be drawn as their outline conversion instead of item by item (a save's
// icon draws a text the file holds as outlines as those outlines); null for none. Returns the
// previous test.
typedef bool (*TEXT_AS_OUTLINES_FN)(OBJ* text);
TEXT_AS_OUTLINES_FN TEXT_set_outline_test(TEXT_AS_OUTLINES_FN test);
void DYNOBJ_draw(OBJ* object, int isTop);
void COMBICT_draw(OBJ* object, int isTop);
void GUIDE_draw(OBJ* object, int isTop);
void PAGE_draw(OBJ* object, int isTop);
