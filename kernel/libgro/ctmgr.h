// The CT file manager: one way to read the rows of a CT image in the native raster format, in
// planar layout and the new value coding (0 no ink, 255 full ink), one plane or all, and the
// writing side that makes such files. A CT file is the 512-byte native header (ident "I1")
// followed by the data block of packed line records, row by row, plane by plane.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ICT_Image;
struct OBJ;
struct INK;

enum { CTM_CT_OLD = 0, CTM_CT = 4, CTM_FOREIGN = 5, CTM_INTERNAL = 6, CTM_LP_BITMAP = 7 };

// An acquisition pipe opened on a foreign image file: what the bridge of the image I/O keeps for
// one reader. The kernel only holds it; the bridge owns what it points to.
struct ACQ_PIPE {
  void* factory = nullptr;  // the pipe factory, none when closed
  void* buffers = nullptr;  // the buffer list made at opening
  std::int32_t index = 0;   // the pixel-data pipe within the factory
};

// One ink of a foreign image, as its file names it.
struct CTM_FOREIGN_INK {
  std::string name;
  std::string type;  // a book identifier, "process", "display" or "designer"
};

// The CT header a foreign image file stands for, with its mask flags (bit 0 copydot, bit 1
// image mask, bit 2 bitmap), its file type code (the ticket's code: 1 TIFF, 2 EPS, 7 DCS, ...;
// 4 for a final page), its format name, the placement box of a DCS or EPS file (its bounding
// box, the margins top, left, bottom, right in inches times GUPI; zeros for every other format),
// the bits per plane its ticket names (0 when it names none) and, when asked for, its inks.
struct CTM_FOREIGN_HEADER {
  std::uint8_t header[512] = {};
  std::int32_t flags = 0;
  std::int32_t file_type = 0;
  std::string format;
  std::int32_t placement[4] = {};
  std::int32_t bits_per_plane = 0;
  std::vector<CTM_FOREIGN_INK> inks;
};

// Foreign image files reach the kernel through the acquisition bridge of the image I/O, which
// lies above the kernel: the bridge installs these operations when it starts (ACQV3_init), so
// that the kernel calls them without linking the image I/O. Each answers as the bridge's
// operation of the same name; without a bridge foreign files are not recognised.
struct CTM_FOREIGN_SOURCE {
  int (*header)(const char* path, CTM_FOREIGN_HEADER* out, int level);
  int (*open_pipe)(ACQ_PIPE* pipe, const char* path, int rows, int cols, int* onebit);
  int (*get_row)(ACQ_PIPE* pipe, std::uint8_t* destination, int first, int end);
  int (*get_bit_row)(ACQ_PIPE* pipe, std::uint8_t* destination, int first, int end);
  void (*close_pipe)(ACQ_PIPE* pipe);
  // 1 when the acquisition layer can read the file for the kernel (file-type detection's 16).
  int (*readable)(const char* path);
};
void CTM_set_foreign_source(const CTM_FOREIGN_SOURCE* source);
const CTM_FOREIGN_SOURCE* CTM_foreign_source();

// A preview request of the CT display: the resolution wanted (pixels per inch; 0 no preview),
// the base resolution, whether line art may be shown as 8-bit intensity at 1/8 size, whether a
// preview may be created, whether RGBA is wanted, no previews, whether an RGB image is read as
// its first component only, the resolution factor, whether the resolution is explicit, whether
// the image keeps its orientation, and the channel (0 all, with alpha; k > 0 channel k only).
struct CTM_PREVIEW_REQUEST {
  double resolution = 0;
  double base_resolution = 0;
  std::uint8_t bmp2int = 0;
  std::uint8_t create_allowed = 0;
  std::uint8_t rgba = 0;
  std::uint8_t no_previews = 0;
  std::uint8_t one_channel = 0;
  double factor = 1;
  std::uint8_t explicit_resolution = 0;
  std::uint8_t keep_orientation = 0;
  std::int32_t channel = 0;
};
// Previews of foreign image files come from the display-image manager of the image I/O, which
// installs these operations when it starts (QUORDIM::Initialize). preview: the image that
// serves the request read into a new internal image (its kind: 3 the image, 2 an own embedded
// preview, 1 a preview file, 0 another embedded preview); 1 when an image was read. The other
// two answer as QUORDIM::CachedImageFits and QUORDIM::SubsampleImage.
struct CTM_PREVIEW_SOURCE {
  int (*preview)(const char* path, CTM_PREVIEW_REQUEST* request, ICT_Image** out, int* kind);
  int (*cached_fits)(const ICT_Image* image, OBJ* definition, int allow_line_art, const CTM_PREVIEW_REQUEST* request);
  int (*subsample)(const ICT_Image* source, ICT_Image** out, const CTM_PREVIEW_REQUEST* request);
};
void CTM_set_preview_source(const CTM_PREVIEW_SOURCE* source);
const CTM_PREVIEW_SOURCE* CTM_preview_source();

struct CTM_FILE {
  std::int32_t kind;
  std::uint8_t header[512];
  std::int32_t out_planes;
  std::int32_t src_planes;
  std::int32_t orientation;
  std::int32_t has_mask;
  std::vector<std::uint8_t> out_row;
  std::vector<std::uint8_t> src_row;
  std::int32_t coding;  // 2 old, 3 new
  std::int32_t plane;   // 0 all, k > 0 only plane k
  std::int32_t src_row_no;
  std::int32_t row_no;
  std::int32_t rows, cols, level, colours, version;
  // Writing.
  std::string path;
  bool writing;
  // Reading a foreign file (kind CTM_FOREIGN) through the acquisition bridge.
  ACQ_PIPE pipe;
  // Reading an internal image (kind CTM_INTERNAL): borrowed from its owner (its definition).
  ICT_Image* image;
  std::int32_t one_bit, copydot, image_mask;
  // Four delivered planes taken from source planes (1-based, 0 an empty plane), set by
  // CTM_map_planes.
  std::int32_t map[4];
  std::int32_t mapped;
  // The write-time preview: a small internal image made from the rows as they go out.
  std::int32_t preview_on;
  std::int32_t preview_width, preview_height;
  std::int32_t rows_written, preview_rows;
  std::vector<std::uint32_t> ink_colours;  // 0xFFRRGGBB display colour per colour plane
  std::vector<std::uint8_t> ink_samples;   // the samples of one preview pixel
  ICT_Image* preview;                      // owned
  std::vector<std::uint8_t> cmyk_row;
  std::vector<std::uint32_t> rgba_row;
  std::vector<std::uint8_t> grey_row;
  // Sources and writers that go through the CT/LP library: an image inside the GRO file of a
  // context (the record's context, made current for each operation); shared_context: the
  // context is the caller's and stays open when the record closes.
  std::int32_t embedded;
  std::int32_t ended;  // the library's image was closed (finished) already
  std::int32_t gro_context;
  std::int32_t shared_context;
  // Reading: colours multiplied by the mask on delivery (1, the default) or divided by it.
  std::int32_t premultiply;
  std::vector<std::uint8_t> bit_row;
  // The inks of the source (owned copies), loaded on the first request; for writers the inks
  // registered with CTM_set_ink.
  std::vector<INK*> inks;
  std::int32_t ink_count;
  std::int32_t inks_loaded;
  // Writing: the screen argument handed to the ink-table writer with every ink; whether the
  // FLAGS keys went out (first row or first ink).
  std::int32_t ink_option;
  std::int32_t flags_written;
};

// The image budget of a write-time preview, in bytes: a larger preview is scaled down to fit.
constexpr std::int64_t kCTM_PreviewBudget = std::int64_t(64) << 20;

// Builds the value tables once.
void CTM_init_tables();
// The common part of a writer inside the current GRO file: the header keys ("version", "gupi",
// "vsize", "hsize", "level", "ncols", "nrows", "colors" and the text "descr") and the record in
// the current context; null when a key cannot be set.
CTM_FILE* CTM_new_writer(int version, int rows, int cols, int vsize, int hsize, int units, int level, int colours);
// The FLAGS header keys of an image inside a GRO file, once, before its first row or ink.
void CTM_write_flags(CTM_FILE* f);
// Old to new value coding.
std::uint8_t CTM_old_to_new(std::uint8_t v);
std::uint8_t CTM_new_to_old(std::uint8_t v);

// Null for a missing file or one that is no CT file (nor, with the acquisition bridge started,
// an image it can read); a CT whose header does not fit its file raises 4398 (module "ctmgr").
// A foreign image is read through the bridge's pipe as a CT of kind CTM_FOREIGN.
CTM_FILE* CTM_open(const char* path);
CTM_FILE* CTM_open_file(const char* path, int plane);
// An internal image when given (kind CTM_INTERNAL, its header filled from the image; the image
// stays its owner's and must outlive the record), else the file.
CTM_FILE* CTM_open(const char* path, ICT_Image* image);
// The CT header an LP header stands for (IDENT "I1", LEVEL 0, no colours, the geometry, the
// orientation bits and the reference point); null arguments do nothing.
void CTM_header_from_lp(std::uint8_t* ct_header, const std::uint8_t* lp_header);
// True when the 512 bytes now hold the CT header of the file: a CT file's own, an LP file's
// (LEVEL 0) converted, or the one the acquisition bridge builds for a foreign file.
bool CTM_read_file_header(const char* path, std::uint8_t* header);
// 0 all planes, k the k-th (1-based; the record then has no mask); 4298 for a plane beyond the
// image. 1 when selected, 0 for no record.
int CTM_select_plane(CTM_FILE* file, int plane);
// Rows of four planes, plane i taken from source plane p_i (1-based; 0 an empty plane), then
// the mask when there is one; 0 (nothing changed) for a negative plane, 4298 for a plane beyond
// the source planes (the mask is the last).
int CTM_map_planes(CTM_FILE* file, int p1, int p2, int p3, int p4);
// The next row (out_planes x NCOLS bytes, plane after plane); null past the last row and for a
// row that cannot be read (a broken or missing line record): the caller decides.
const std::uint8_t* CTM_read_row(CTM_FILE* file);
// The next row copied into the destination (out_planes x NCOLS bytes); the destination, or null
// past the last row.
std::uint8_t* CTM_read_line(CTM_FILE* file, std::uint8_t* destination);
// The row in the file's value coding (old files: 254 no ink, 0 full ink) into the destination;
// CTM_read_line_new always in the new coding. The destination, or null past the last row.
std::uint8_t* CTM_read_line_new(CTM_FILE* file, std::uint8_t* destination);
// The next row as interleaved pixels in the new coding and, when mask is given, one mask byte
// per pixel: four colour planes give four bytes a pixel (CTM_read_pixels planes 1 to 4,
// CTM_read_pixels_reversed 4 to 1), one plane one byte; other plane counts their planes in
// order. Without a mask plane the mask is 255, except that with the user setting v2transp an
// old-coded pixel holding 255 ("no data") in every plane gives pixel 0 and mask 0.
std::uint8_t* CTM_read_pixels(CTM_FILE* file, std::uint8_t* pixels, std::uint8_t* mask);
std::uint8_t* CTM_read_pixels_reversed(CTM_FILE* file, std::uint8_t* pixels, std::uint8_t* mask);
// Whether rows with a mask plane come with their colours multiplied by the mask (1, the
// default) or divided by it (0); either leaves files whose mask is of the kind AlphaOne
// (FLAGS 0x400) untouched.
void CTM_set_premultiply(CTM_FILE* file, int on);
// The inks of the source: an internal image's, a foreign file's, the process inks of a CMYK CT
// and the ink table of a multi-ink CT or LP image. Loaded on the first request.
int CTM_get_ink_count(CTM_FILE* file);
// Ink index (0-based) of the source; null outside 0..count-1. The record keeps it.
INK* CTM_get_ink(CTM_FILE* file, int index);
// A kernel ink for an ink a foreign file names: process inks by their name, any other by its
// name without a book.
INK* CTM_ink_from_foreign(const CTM_FOREIGN_INK& ink);
// Ink `ink` of the ink table of the current CT or LP file as a new kernel ink (null for an empty
// entry): process inks by their code, other inks by their name with their display colour
// (components x 100 in the table), type and screen.
INK* CTM_table_ink(std::int32_t ink);
// Image `index` (1-based) of the GRO file open in the current GRO context, a CT image (kind
// CTM_CT_OLD or CTM_CT) or a bi-level LP image (CTM_LP_BITMAP); null when there is none.
// The context stays the caller's (shared); the image is open in it until CTM_close.
CTM_FILE* CTM_open_embedded(int index);
CTM_FILE* CTM_open_embedded_plane(int index, int plane);
void CTM_close(CTM_FILE** file);
// Queries of an open record: the 512 header bytes; the colour planes delivered (mask left out)
// and the orientation code; rows, columns, vertical and horizontal size and units (any output
// may be null); whether it holds one-bit data.
void CTM_get_header(const CTM_FILE* file, std::uint8_t* destination);
void CTM_get_planes(const CTM_FILE* file, int* colour_planes, int* orientation);
void CTM_get_size(const CTM_FILE* file, int* rows, int* columns, int* vsize, int* hsize, int* units);
int CTM_is_one_bit(const CTM_FILE* file);
int CTM_is_copydot(const CTM_FILE* file);
// 1 when the LP file at path is a copydot wrapper: one of its comment records (125) holds
// "TASK=ZAVAZOZ1.0" and "COPYDOT=1". Read in a GRO context of its own; 0 when it cannot be read.
int CTM_lp_file_is_copydot(const char* path);
// Whether the source holds a contone image (not copydot data).
int CTM_is_image_mask(const CTM_FILE* file);
// Moves the next row on by n (forward only; the rows passed over are decoded and dropped).
void CTM_skip_lines(CTM_FILE* file, int n);
// The next row as one-bit planes of (NCOLS + 7) / 8 bytes each, most significant bit first, for
// internal images, LP files and foreign files (thresholded by the bridge's pipe): the selected
// plane, the mapped planes or all; null past the last row, for a row that cannot be read, or
// for other sources of eight-bit data.
const std::uint8_t* CTM_read_bit_line(CTM_FILE* file, std::uint8_t* destination);

// Writing: a separate CT file of version 3 (level 0 one plane, 1 named inks, 3 RGB, 4 CMYK,
// bit 0x10 a mask plane after the colours, premultiplied by default); sizes in units of `units`
// per inch. Written to a temporary beside the target, renamed over it by CTM_close_writer. A
// target that cannot be created raises 4398. A multi-ink file is written through the CT/LP
// library in a GRO context of its own, with the ink table CTM_set_ink fills and the
// write-time preview stored in it as one more image.
CTM_FILE* CTM_create(const char* path, int rows, int cols, int vsize, int hsize, int units, int level, int colours);
// A CT file of version 1 (old value coding): level 4 for four colours, else level 0.
CTM_FILE* CTM_create_v1(const char* path, int rows, int cols, int vsize, int hsize, int units, int colours);
// One row of out_planes planes of NCOLS bytes, new coding; the written buffer, null past the
// last row.
const std::uint8_t* CTM_write_line(CTM_FILE* file, const std::uint8_t* planes);
// One row of interleaved pixels (COLORS bytes each, the first byte to the last colour plane) with
// an optional mask row.
const std::uint8_t* CTM_write_pixels(CTM_FILE* file, const std::uint8_t* pixels, const std::uint8_t* mask);
void CTM_set_premultiplied(CTM_FILE* file, int on);
// A version 3 CT image inside the GRO file open in the current context (its status, the CT/LP
// library's open result, goes to *status). Without an open file the message "Assertion failed
// (no gro file open)" is reported and the creation goes on (and fails). Rows and closing as for
// separate files; closing ends the image in the file, which stays open.
CTM_FILE* CTM_create_embedded(int* status, int rows, int cols, int vsize, int hsize, int units, int level, int colours);
// The screen argument of the ink-table writer (0 default: no screen entry, 1: with it).
void CTM_set_ink_option(CTM_FILE* file, int value);
// Adds a tag of `length` bytes to the tag table of the writer's GRO file (copy 1: the data is
// copied now; 0: the caller keeps it until the file closes); the tag's number, or -1 (separate
// files have no tag table, and a null record).
int CTM_add_tag(CTM_FILE* file, int tag, int value, int length, const void* data, int copy);
// Starts the write-time preview at the resolution (pixels per millimetre), before the first
// row: an internal image of the file's sizes, grey (mode 0) for LEVEL 0, RGB with alpha (mode
// 19) for LEVEL 1, 17 and 4; 1 when started, 0 when refused (a value <= 0, another LEVEL, a
// multi-ink file without colours, rows already written, no memory for the image).
int CTM_set_preview(CTM_FILE* file, double pixels_per_mm);
// The ink of colour `index` of a multi-ink file (LEVEL 1 or 17): the display colour of the
// preview from the ink's RGB components and, for an image inside a GRO file, its entry in the
// image's ink table and colour table; other files and indices are ignored.
void CTM_set_ink(CTM_FILE* file, int index, const INK* ink);
// The display colour of an ink at full strength, 0xFFRRGGBB from its RGB components (0 to 1);
// a missing ink shows mid grey.
constexpr std::uint32_t kCTM_UnknownInkColour = 0xFF808080u;
std::uint32_t CTM_ink_display_colour(const INK* ink);
// The display pixel 0xAARRGGBB of a pixel of named inks: `count` samples (ink amounts, 255 full
// ink, multiplied by the mask when there is one) with the display colours of their inks, each
// ink taking away its share of the light; the result is multiplied by the mask (255: none).
std::uint32_t CTM_mix_inks(const std::uint8_t* samples, int count, const std::uint32_t* colours, int mask);
// The preview built so far, handed over to the caller (null without one); the writer stops
// building it. Without a taker the preview of an image written through the CT/LP library (a
// multi-ink file, an image inside a GRO file) is stored beside the image when it closes; other
// separate files, written whole, have no image directory to keep it in.
ICT_Image* CTM_take_preview(CTM_FILE* file);
// Finishes the file: 1 when it replaced the target, 0 (the target untouched) when rows are
// missing or the write failed. Frees the record.
int CTM_close_writer(CTM_FILE* file);
inline int CTM_finish(CTM_FILE** file) {
  const int ok = CTM_close_writer(*file);
  *file = nullptr;
  return ok;
}
// Older name of CTM_write_line.
inline void CTM_write_row(CTM_FILE* file, const std::uint8_t* planes) { CTM_write_line(file, planes); }

// Internal images to and from CT and LP files: ICT_save, ICT_load_file, ICT_write_to_gro.
#include "geometry/ictio.h"
