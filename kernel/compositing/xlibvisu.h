// Display images of placed files and CT definitions, and the buffers drawn from them.
//
// A placed file (XLIB) is drawn on screen from its display images: reduced internal images
// that the display-image table (geometry/dispimg.h) makes on first use through the makers
// registered here (XLIBVISU_init), the composite one by LIB_make_display and the separations one
// by LIB_make_separations_display. The native makers read GRO, CT and LP files through the GRO
// record layer and the CT/LP library, preferring a preview image stored in the file. Every size
// a file's header gives is checked before anything is allocated: a damaged file gives no display
// image (with its message), never a crash.
//
// The fills below turn those images into the renderer's buffers for the display-cache drawing
// (compositing/dcaprocessor.h): coverage bitmaps, eight-bit bitmaps, window buffers and plane
// buffers, with the checkerboard placeholder for files that were not found. A missing image or
// a failed resampling never raises: the target gets its neutral fill (one-bit clear, 128 for
// eight-bit and plane buffers with alpha 255, 0xFF808080 for window buffers).
//
// Everything runs on the renderer's thread; the shared line and pixel buffers are not locked.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQGeometry.h"

struct ICT_Image;
struct OBJ;
struct PBUF;
struct VISU_BUFFER;

// ---------------------------------------------------------------- the distinct-ink list
// One per placed file, owned by it: the indices (into the file's ink array) of its distinct,
// non-technical inks in ink order, and, after a separations display folded equal inks, the
// folded list. A list of a display's channels (a channel map) is marked default when it is
// that order.
struct XLIB_INK_LIST {
  std::int32_t count;
  std::int32_t* items;
  std::int32_t ready;
  std::int32_t merged;
  std::int32_t merged_count;
  std::int32_t* merged_items;
  std::int32_t is_default;
};
// A new list of n items, all -1; count n, not merged, not marked default.
XLIB_INK_LIST* XLIB_new_ink_list(int n);
void XLIB_free_ink_list(XLIB_INK_LIST** list);
// The placed file's list, built on first use (the default order, marked so) and kept by the
// placed file.
XLIB_INK_LIST* XLIB_get_ink_list(OBJ* xlib);
inline XLIB_INK_LIST* XLIB_get_channel_map(OBJ* xlib) { return XLIB_get_ink_list(xlib); }
// Frees the kept list and keeps the given one (or none).
void XLIB_set_ink_list(OBJ* xlib, XLIB_INK_LIST* list);
inline void XLIB_set_channel_map(OBJ* xlib, XLIB_INK_LIST* map) { XLIB_set_ink_list(xlib, map); }
// The separation map of the last separations display of a placed kernel document: count
// separations, items[k] the index (into the file's ink array) of separation k's first ink; none
// before one was made. Kept apart from the distinct-ink list, which it never replaces.
XLIB_INK_LIST* XLIB_get_separation_map(OBJ* xlib);
// Frees the kept map and keeps the given one (or none).
void XLIB_set_separation_map(OBJ* xlib, XLIB_INK_LIST* map);
// The list the separations display's colour planes are indexed by (plane k shows the file ink
// items[k]): a placed document's separation map once its display was rendered, since that
// image has one plane per separation, however many inks share one or have none; else the
// distinct-ink list (or the channel map a preview installed). The folding of equal inks keeps
// its merged arrays here, and the plane buffers are filled through it.
XLIB_INK_LIST* XLIB_separations_planes(OBJ* xlib);

// ---------------------------------------------------------------- the display makers
// The composite display image of a placed file at a display level (0 to 4): 1 when made. A
// placeholder makes nothing; a file that cannot be opened logs "ERROR-FILE IO ERROR [%d] %s
// %s", another kernel error "INFO-CANNOT GENERATE DISPLAYFILE %s".
int LIB_make_display(OBJ* xlib, ICT_Image** image, int* height, int* width, int* planes, int* bits, int* four_planes,
                     int* colour_kind, int level);
// The separations display image (planes of the distinct inks and alpha), equal inks folded.
int LIB_make_separations_display(OBJ* xlib, ICT_Image** image, int* height, int* width, int* planes, int* bits,
                                 int* alpha, int* colour_kind, int level);
// The maker of CT definitions: they draw from their own image, so it makes nothing (0).
int CTDEF_display_maker(OBJ* definition, ICT_Image** image, int* height, int* width, int* planes, int* bits, int* flag,
                        int* colour_kind, int level);
// Registers the three makers with the display-image table (once; KRN_open and the tests).
void XLIBVISU_init();
// The separations display of a placed kernel document, when the blend composer can render one
// (set by the renderer's composers; none: no separations display of placed documents).
using XLIB_RENDER_HOOK = int (*)(OBJ* xlib, ICT_Image** image, int* height, int* width, int* planes, int* bits,
                                 int* alpha);
XLIB_RENDER_HOOK XLIB_set_render_hook(XLIB_RENDER_HOOK hook);

// Releases: both display images of a placed file and its ink list; those of every placed file
// of the current document's library definitions; an object's; every CT definition's.
void XLIB_drop_display(OBJ* xlib);
void XLIB_drop_all_displays();
void OBJ_drop_display_images(OBJ* object);
void CTDEF_drop_all_displays();
// Keeps the placed file's display transform for a placement's new transform: it follows the
// new linear part only when more than half of the definition's placements share it.
void LIBDEF_update_display_transform(OBJ* definition, const LWQ_TMatrix* transform);

// The shared scratch buffers the display readers write their lines into: at least length x
// count bytes (grown in steps of 16384 bytes) and 4 x pixels bytes (steps of 1 MiB). Sizes are
// computed in 64 bits; one that does not fit (or memory that cannot be had) raises 4197 with
// source "xlibvisu". Capacities never shrink.
std::uint8_t* XLIB_line_buffer(std::int64_t length, std::int64_t count);
std::uint32_t* XLIB_pixel_buffer(std::int64_t pixels);
std::int64_t XLIB_line_buffer_capacity();
std::int64_t XLIB_pixel_buffer_capacity();

// ---------------------------------------------------------------- native files
// The display of a native GRO, CT or LP file (image number: the page's image of a drawing, 0 the
// first): 1 made. Height and width after orientation; planes 1 or 4; bits 8; colour kind 2 grey
// or 3 colour. Kernel errors inside are raised again after the file is closed.
int LIB_native_display(const char* path, int image_number, ICT_Image** image, int level, int* height, int* width,
                       int* planes, int* bits, int* colour_kind);
// One CT image of the GRO file open in the current context, every start_step-th pixel (doubled
// until it fits the level's budget).
int LIB_ct_image_display(int image_number, const std::uint8_t* file_header, int start_step, ICT_Image** image,
                         int* height, int* width, int* planes, int* bits, int* colour_kind, int level);
// Line-art files reduced to an eight-bit grey display, or kept one bit per pixel at about the
// target resolution (pixels per inch) within the level's budget.
int LP_grey_display(const char* path, ICT_Image** image, int* height, int* width);
int LP_bitmap_display(const char* path, ICT_Image** image, int target_ppi, int* height, int* width, int level);
// The byte budget of a display level: the image budget divided by 16 up to level 2, by 8 at
// level 3 and by 4 at level 4.
std::int64_t LIB_display_budget(int level);
// Non-zero when the placed file has contents (loaded once).
int XLIB_ensure_loaded(OBJ* xlib);
// The separations display of a placed kernel document through the render hook; 0 without one.
int XLIB_render_display(OBJ* xlib, ICT_Image** image, int* height, int* width, int* planes, int* bits, int* alpha);
// 1 for a placed file shown as a placeholder because its file was not found.
int XLIB_is_placeholder(OBJ* xlib);
// The placed file's box (its bleed box).
LWQ_FBox XLIB_get_box(OBJ* xlib);

// ---------------------------------------------------------------- the buffers
// The checkerboard placeholder: cells 7 device pixels wide at every zoom, following the
// matrix's rotation and shear. Light 192 (a set bit), dark 64 (a clear bit); window buffers
// 0xC000C000 and 0x40004000.
void CHECKER_fill_bitmap(const LWQ_TMatrix* matrix, LWQ_TBitmap* bitmap);
void CHECKER_fill_planes(const LWQ_TMatrix* matrix, PBUF* buffer);
void CHECKER_fill_window(const LWQ_TMatrix* matrix, VISU_BUFFER* buffer);
// 1 for a light cell at the device pixel (row, column).
int CHECKER_is_light(const LWQ_TMatrix* matrix, int row, int column);

// Placed files. The drawing matrix is the translation by the box's lower corner followed by
// the given matrix (for windows: the object matrix, then the device matrix).
LWQ_TBitmap* XLIB_make_coverage(OBJ* xlib, int first_row, int last_row, int first_column, int last_column,
                                const LWQ_TMatrix* matrix);
void XLIB_fill_grey(OBJ* xlib, const LWQ_TMatrix* matrix, LWQ_TBitmap* bitmap);
void XLIB_fill_window(OBJ* xlib, const LWQ_TMatrix* object_matrix, const LWQ_TMatrix* device_matrix,
                      VISU_BUFFER* buffer);
int XLIB_fill_planes(OBJ* xlib, const LWQ_TMatrix* matrix, PBUF* buffer);
// The object renderer's drawing of a placed file's contents into a window buffer with both
// matrices (installed by it; without one the display image is drawn). Answers 1 when drawn.
void XLIB_set_contents_renderer(int (*renderer)(OBJ* contents, const LWQ_TMatrix* object_matrix,
                                                const LWQ_TMatrix* device_matrix, VISU_BUFFER* buffer));

// CT definitions.
int CTDEF_draw_direct(OBJ* definition);
// The colour channels of a definition, and its channel count with a straight alpha channel.
int CTDEF_colour_channels(OBJ* definition);
int CTDEF_channels_with_alpha(OBJ* definition);
LWQ_TBitmap* CTDEF_make_coverage(OBJ* definition, int first_row, int last_row, int first_column, int last_column,
                                 const LWQ_TMatrix* matrix);
void CTDEF_fill_grey(OBJ* definition, const LWQ_TMatrix* matrix, LWQ_TBitmap* bitmap, int clamp);
// The render context is the object drawn (the CT object, or null).
void CTDEF_fill_window(OBJ* definition, OBJ* drawn, const LWQ_TMatrix* matrix, VISU_BUFFER* buffer, int clamp);
void CTDEF_fill_planes(OBJ* definition, OBJ* drawn, const LWQ_TMatrix* matrix, PBUF* buffer, int clamp);
// Channel from 1 (the one after the colour channels is alpha): 1 filled, 0 cleared because
// the channel does not exist.
int CTDEF_fill_channel(OBJ* definition, int channel, const LWQ_TMatrix* matrix, LWQ_TBitmap* bitmap, int premultiplied,
                       int clamp);
std::uint8_t CTDEF_sample(OBJ* definition, const LWQ_TMatrix* matrix, LWQ_FPoint point);
// Painting a CT object channel by channel through the renderer (per-channel paints, or inks
// that changed) is the renderer's: it installs the painter here. Without one such objects take
// the composite path. Answers 1 when it painted.
using CTDEF_CHANNEL_PAINTER = int (*)(OBJ* definition, OBJ* drawn, const LWQ_TMatrix* matrix, PBUF* planes,
                                      VISU_BUFFER* window, int clamp);
CTDEF_CHANNEL_PAINTER CTDEF_set_channel_painter(CTDEF_CHANNEL_PAINTER painter);
