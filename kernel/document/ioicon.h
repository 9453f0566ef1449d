// The document icon: the current page (or what a save writes) rendered into an RGBA buffer and
// written as a CT image of three planes (red, green and blue over white) or four (red, green,
// blue and alpha, premultiplied), into a file or as an internal image of the current GRO file,
// optionally with a smaller thumbnail beside it.
#pragma once

struct VISU_BUFFER;
struct OBJ;

enum : int { kIO_IconRgb = 3, kIO_IconRgba = 4 };

// The pixel budget of an icon: 1048576 pixels from 72 pixels per inch on, 262144 below.
constexpr long long kIO_IconBudget = 1048576;
constexpr long long kIO_IconBudgetLow = 262144;

// The icon's size for a page of w x h inches: a resolution of 0 or more in pixels per inch
// (reduced to the pixel budget), or minus the longer side in pixels. 1 with rows and columns
// positive and a "GUPI" that fits, else 0 (no icon).
int IO_icon_size(double w, double h, double resolution, int* rows, int* columns, int* gupi);

// Renders and writes the icon: path null writes an internal image of the current GRO file (its
// image type set to 1 for type 3, 3 for type 4) with, for a thumbnail size t above 0 below the
// icon's longer side, a type-3 thumbnail after it. The CT writer's result (positive when
// written), -1 for a page without extent, a zero-sized icon or no buffer; nothing is written
// then. A kernel error while rendering or writing leaves no image open and passes.
int IO_save_icon(const char* path, int type, double resolution, int thumbnail);
// The page (or the save's objects by "QUOR_SAVE_SELECTION") rendered into a new RGBA buffer of
// rows x columns, transparent where nothing is drawn; null when no buffer can be made. The
// caller releases it (VISU_release_buffer).
VISU_BUFFER* IO_render_icon(int rows, int columns);
// Writes the buffer as a CT image of the type: the result of ct_lp_openw, -1 when it cannot be
// opened.
int IO_write_icon(const char* path, const VISU_BUFFER* buffer, int type, int gupi, int vsize, int hsize);
// Writes a type-3 thumbnail of the buffer whose longer side has t pixels (nearest neighbour,
// colours over white).
// The preview of a native document: a CT object (identity placement, the page's size) of the
// icon its save wrote for the page at that 1-based position (0: the first), taken from the
// file's four-plane icons when it has any, else from its three-plane ones. Null when the file
// cannot be opened or has no such icon. Its samples are the icon's light values (white 255), so
// that it draws as the page.
OBJ* IO_read_preview(const char* path, int preview);
int IO_write_icon_thumbnail(const char* path, const VISU_BUFFER* buffer, int t, int gupi, int vsize, int hsize);
