// LP line-art input: LP files (the native run-length line-art raster) and one-bit internal
// images become kernel objects: a bitmap object (a one-bit bitmap placed by a matrix), one
// bitmap object per colour in a group for multi-colour files, a traced contour object, or, when
// the file cannot be taken as line art, a CT image object. Also loads an LP file as a whole
// document and reports LP dimensions.
//
// The data layouts by the header's LEVEL: 0 transition lines of one colour (read through the
// CT/LP library), 1 sequential colour runs (read from the file's data through the sequential run
// reader, geometry/runread.h): per line (colour, end column) pairs, each run lasting from the
// previous pair's column (the first from column 0, the last to the end of the line). Other
// layouts give no object.
//
// Every header field that sizes a buffer (TRANS, NROWS, NCOLS) is bounded by the CT/LP
// library's header check when the file opens, COLORS by kLPREAD_MaxColours. Errors are raised
// with source "lpread": 4397 for a file that is not LP or whose header the check refuses, and for
// an unreadable image row; 4398 for a file that cannot be opened or whose lines cannot be read.
// The line-art reads of LPREAD_load_object and LPREAD_load_document run in exception mode 0:
// their errors leave as the system-level exception (LWQ_TSystemException).
#pragma once

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQGeometry.h"

struct FDB_FILE;
struct ICT_Image;
struct OBJ;
struct PAINT_HANDLE;

// LP modes (the load option "QUOR_LP_MODE"): bitmap objects, bitmap objects without the size
// limit, traced contour objects.
enum : int { kLPREAD_Bitmaps = 0, kLPREAD_Unlimited = 1, kLPREAD_Contours = 2 };

// Rows or columns from which a file is not taken as line art in modes 0 and 2.
constexpr int kLPREAD_MaxLines = 65535;
// The most colours a multi-colour file may name (its colour table counts them in 16 bits); a
// header naming more is refused (4397).
constexpr int kLPREAD_MaxColours = 65535;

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
// The same as an answer: 1 with the sizes, 0 (the outs untouched) when the file is no LP file
// or cannot be read; nothing is raised.
int LP_read_size(const char* name, int* rows, int* columns, int* transitions);
// The object of an LP file by the LP mode, placed by the header's sizes and orientation bits
// (FLAGS 0x1000 rows and columns exchanged, 0x2000 turned by 180 degrees, 0x4000 mirrored) and
// then the matrix (none: the identity), which receives the placement. with_colours gives the
// objects of a multi-colour file the paints of its colour table. Announced to the load, except
// for a multi-colour group and the CT image of mode 0 in documents of format level 400 and more
// (the file as an internal image under a new CT definition of the document's CT list). A CT
// file, and in modes 0 and 2 a file of kLPREAD_MaxLines rows or columns or more ("INFO-LP TOO
// HIGH"), gives the CT image of its definition in the document's CT list. A file that is no
// native raster is a one-bit image file taken as line art (4398 when it cannot be). Other
// layouts give none.
OBJ* LPREAD_load_object(LWQ_TMatrix* matrix, const char* name, int with_colours, int mode);
// The placement of an LP file of the header (512 bytes) before the caller's matrix.
LWQ_TMatrix LPREAD_placement(const unsigned char* header);
// The colour tables of the multi-colour image open in the current GRO context (its COLORS): the
// file's inks and per colour a SOLID paint of its inks' tints (pairs naming an ink outside the
// ink table skipped), a default paint (an empty SOLID); the previous tables and selection are
// freed. Nothing when the file has no tables.
void LPREAD_read_colours();
// The selected paint becomes a copy of colour i's paint (none when the colour has none).
void LPREAD_select_colour(int colour);
PAINT_HANDLE* LPREAD_selected_paint();
PAINT_HANDLE* LPREAD_default_paint();
void LPREAD_free_colours();
// The runs of one colour of a multi-colour image (its 512-byte header) read from the stream at
// the image's data, as a bitmap over its rows and columns; none for a colour outside the
// header's. A line that cannot be read raises 4398.
LWQ_TBitmap* LPREAD_sequential_runs(FDB_FILE* stream, const unsigned char* header, int colour);
// Loads an LP file as the document: the page of its size, its object by the load's LP mode
// (traced in object mode 2 or 3: in a group after an outline of the page); the load's result
// (IO_load_document), 0 when the file gives no object. An error ends the load before it goes on.
int LPREAD_load_document(const char* name);

// Other names.
inline OBJ* LP_trace_image(const ICT_Image* image, const LWQ_TMatrix* matrix) {
  return LPREAD_bitmap_from_image(image, matrix);
}
inline OBJ* LP_read_file(LWQ_TMatrix* matrix, const char* name, int with_colours, int mode) {
  return LPREAD_load_object(matrix, name, with_colours, mode);
}
inline int LP_read_file(const char* name) { return LPREAD_load_document(name); }
