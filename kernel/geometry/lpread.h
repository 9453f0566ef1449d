// LP line-art input: LP files (the native run-length line-art raster) and one-bit internal
// images become kernel objects: a bitmap object (a one-bit bitmap placed by a matrix), one
// bitmap object per colour in a group for multi-colour files, a traced contour object, or, when
// the file cannot be taken as line art, a CT image object. Also loads an LP file as a whole
// document and reports LP dimensions.
//
// Every header field that sizes a buffer (TRANS, NROWS, NCOLS, COLORS) is bounded by the CT/LP
// library's header check when the file opens. Errors are raised with source "lpread": 4397 for
// a file that is not LP or whose header the check refuses, and for an unreadable image row;
// 4398 for a file that cannot be opened or whose lines cannot be read.
#pragma once

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQGeometry.h"

struct ICT_Image;
struct OBJ;

// LP modes (the load option "QUOR_LP_MODE"): bitmap objects, bitmap objects without the size
// limit, traced contour objects.
enum : int { kLPREAD_Bitmaps = 0, kLPREAD_Unlimited = 1, kLPREAD_Contours = 2 };

// Rows or columns from which a file is not taken as line art in modes 0 and 2.
constexpr int kLPREAD_MaxLines = 65535;

// A bitmap object of a one-bit, one-channel internal image with rows, columns and resolution;
// none otherwise. A pixel is scaled to millimetres by the image's sizes, then the matrix (none:
// nothing more) is applied.
OBJ* LPREAD_bitmap_from_image(const ICT_Image* image, const LWQ_TMatrix* matrix);
// The set pixels of a bi-level LP file (or internal image of the open native file) as a
// run-list bitmap over rows 0 .. NROWS - 1 and columns 0 .. NCOLS - 1; none when the file does
// not open as a bi-level LP image or a line cannot be read.
LWQ_TBitmap* LPREAD_runs_by_name(const char* name);
LWQ_TBitmap* LPREAD_runs_by_index(int image);
// NROWS, NCOLS and TRANS of an LP file (each out may be null); 1.
int LPREAD_dimensions(const char* name, int* rows, int* columns, int* transitions);
// The object of an LP file by the LP mode, placed by the header's sizes and orientation bits
// (FLAGS 0x1000 rows and columns exchanged, 0x2000 turned by 180 degrees, 0x4000 mirrored) and
// then the matrix (none: the identity), which receives the placement. with_colours gives the
// objects of a multi-colour file the paints of its colour table. Announced to the load.
OBJ* LPREAD_load_object(LWQ_TMatrix* matrix, const char* name, int with_colours, int mode);
// The placement of an LP file of the header (512 bytes) before the caller's matrix.
LWQ_TMatrix LPREAD_placement(const unsigned char* header);
// Loads an LP file as the document: the page of its size, its object by the load's LP mode;
// the load's result (IO_load_document).
int LPREAD_load_document(const char* name);

// Other names.
inline OBJ* LP_trace_image(const ICT_Image* image, const LWQ_TMatrix* matrix) {
  return LPREAD_bitmap_from_image(image, matrix);
}
inline OBJ* LP_read_file(LWQ_TMatrix* matrix, const char* name, int with_colours, int mode) {
  return LPREAD_load_object(matrix, name, with_colours, mode);
}
inline int LP_read_file(const char* name) { return LPREAD_load_document(name); }
