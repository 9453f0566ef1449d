// CT preview loading: a CT file, a tiled CT file (CTD) with its reduced levels, or a one-bit
// line-work file made into an internal image of preview size chosen from the CT quality setting
// and the image memory budget; and the helpers that read a raster file's header facts and the
// ink table of the open GRO raster file.
//
// The loaders answer 1 when they produced an image and 0 otherwise: a raise inside (4397 a
// header that cannot be read, is no CT, has sizes or units of 0 or less or products that leave
// 32 bits, or does not fit the budget; 4398 a header read error or a reader that cannot be
// opened; 4399 a failed line read; 4197 a failed allocation; module "groct") ends the load, and
// LWQ_LastRaise tells which.
#pragma once

#include <cstdint>

struct ICT_Image;
struct INK;
struct OBJ;

enum { GROCT_CLASS_LINE_WORK = 1, GROCT_CLASS_GREY = 2, GROCT_CLASS_COLOUR = 3 };

// The header facts: sizes (VSIZE, HSIZE), units per inch, rows and columns in page orientation,
// the colour level (LEVEL & 0xF), the level flag (LEVEL 0x10 without FLAGS 0x400) and the
// colours (1 for level 0, 4 for level 4, else COLORS). 1 when read; 4397 raised for a file
// without a CT header or of colour level 3. Any output may be null.
int GROCT_read_info(const char* path, int* vsize, int* hsize, int* units, int* rows, int* columns, int* level,
                    int* level_flag, int* colours);
// The ink table of a colour level: level 1 the colour-table entries of the open GRO file (each
// its first component's ink; "strange colortable\n" printed for an entry that is not exactly
// its own ink alone), level 4 the four process inks; the array (owned by the caller, its inks
// too) and its size, 0 and null for any other level or a file without a table.
// The option is the ink reader's table flag (1 the file's own table, 0 the current colour
// table). With a CT file open both name the file's ink table, and the inks are read from it by
// CTM_table_ink, which keeps the display colours as the file stores them (the document reader's
// GRS_read_ink reads the same table, but its display values a hundred times too large: 80 for
// 0.8), so both options give the same inks.
int GROCT_colour_table(int level, INK*** inks, int option);
// The two entry points of the colour table: the current colour table's flag (0) and the file's
// own table's (1).
inline int GROCT_colour_table_current(int level, INK*** inks) { return GROCT_colour_table(level, inks, 0); }
inline int GROCT_colour_table_native(int level, INK*** inks) { return GROCT_colour_table(level, inks, 1); }
// The inks of a colour model from the ink table of the current GRO file: GROCT_colour_table.
// (The form with a path, document/ctogrs.h, opens the file itself.)
inline int GROCT_load_inks(int colour_model, INK*** inks) { return GROCT_colour_table(colour_model, inks, 0); }
// The standard inks of a CT colour mode: the four process inks C, M, Y, K for mode 4, the one
// ink K for modes 0 and 1 (the one-ink table a multi-ink file falls back to); a new array
// (KRN_calloc, owned by the caller with its inks) and its size, 0 and null for other modes.
int GROCT_standard_inks(int colour_mode, INK*** inks);
int GROCT_ctd_to_image(const char* path, ICT_Image** image, int quality, int* rows, int* columns, int* samples,
                       int* bits, int* image_class);
int GROCT_ct_to_image(OBJ* definition, const char* path, int no_mask, ICT_Image** image, int quality, int index,
                      int* rows, int* columns, int* samples, int* bits, int* image_class);
int GROCT_bitmap_to_image(OBJ* definition, ICT_Image** image, int quality, int* rows, int* columns, int* samples,
                          int* bits, int* image_class);
// The same for a line-work file by its name.
int GROCT_lp_to_image(const char* path, ICT_Image** image, int quality, int* rows, int* columns, int* samples,
                      int* bits, int* image_class);

// Other names of the loaders.
inline int groct_display(const char* path, ICT_Image** image, int quality, int* rows, int* columns, int* samples,
                         int* bits, int* image_class) {
  return GROCT_ctd_to_image(path, image, quality, rows, columns, samples, bits, image_class);
}
inline int groct_render(OBJ* definition, const char* path, int no_mask, ICT_Image** image, int quality, int index,
                        int* rows, int* columns, int* samples, int* bits, int* image_class) {
  return GROCT_ct_to_image(definition, path, no_mask, image, quality, index, rows, columns, samples, bits, image_class);
}
