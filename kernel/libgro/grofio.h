// Contexts, open files and the native file header of drawings and rasters. Ten contexts, each
// a stack of up to ten open files; every operation of the library works on the current file
// of the current context. Input files are mapped whole and every offset and length of their
// header is checked against the file's size before it is used; output files are written to a
// temporary beside the target, which replaces the target only when the file closes well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "libgro/grodispatch.h"

struct GRO_ImageTable;
struct GRO_Descriptor;

constexpr int kGRO_Contexts = 10;
constexpr int kGRO_Depth = 10;
constexpr int kGRO_HeaderSize = 512;
constexpr int kGRO_ShortHeaderSize = 40;
constexpr size_t kGRO_DefaultBuffer = 10000;

// The header's fields by the names the raster format gives them, as offsets from the image base
// (little-endian; u16 up to XFERS, then 32-bit values, then the two 64-byte texts). The same
// offsets serve GRO documents, where 80/84 hold the page index and 112/116 the table directory.
namespace GRO_Field {
enum : int {
  IDENT = 0,
  VERSION = 2,
  LEVEL = 4,
  GENIDENT = 6,
  FLAGS = 8,
  CTABS = 10,
  IMAGES = 12,
  XFERS = 14,
  GUPI = 16,
  TUPI = 20,
  VSIZE = 24,
  HSIZE = 28,
  NROWS = 32,
  NCOLS = 36,
  COLORS = 40,
  TRANS = 44,
  VREF = 48,
  HREF = 52,
  VSHRINK = 60,
  HSHRINK = 62,
  DATALEN = 64,
  DATAPTR = 68,
  CTABLEN = 72,
  CTABPTR = 76,
  XFERLEN = 80,
  XFERPTR = 84,
  IMGLEN = 88,
  IMGPTR = 92,
  ADMLEN = 104,
  ADMPTR = 108,
  TORLEN = 112,
  TORPTR = 116,
  TAGLEN = 120,
  TAGPTR = 124,
  EXTPATH = 128,
  DESCR = 192,
};
}  // namespace GRO_Field

// Header field offsets under the library's own names (the GRO meaning where it differs).
enum : int {
  kGRO_hIDENT = GRO_Field::IDENT,
  kGRO_hVERSION = GRO_Field::VERSION,
  kGRO_hLEVEL = GRO_Field::LEVEL,
  kGRO_hGENIDENT = GRO_Field::GENIDENT,
  kGRO_hFLAGS = GRO_Field::FLAGS,
  kGRO_hColourTables = GRO_Field::CTABS,
  kGRO_hIMAGES = GRO_Field::IMAGES,
  kGRO_hPAGES = 14,
  kGRO_hGUPI = GRO_Field::GUPI,
  kGRO_hTUPI = GRO_Field::TUPI,
  kGRO_hVSIZE = GRO_Field::VSIZE,
  kGRO_hHSIZE = GRO_Field::HSIZE,
  kGRO_hNROWS = GRO_Field::NROWS,
  kGRO_hNCOLS = GRO_Field::NCOLS,
  kGRO_hCOLORS = GRO_Field::COLORS,
  kGRO_hTRANS = GRO_Field::TRANS,
  kGRO_hVREF = GRO_Field::VREF,
  kGRO_hHREF = GRO_Field::HREF,
  kGRO_hXFERS = GRO_Field::XFERS,
  kGRO_hDataLength = GRO_Field::DATALEN,
  kGRO_hColourTableLength = GRO_Field::CTABLEN,
  kGRO_hColourTableOffset = GRO_Field::CTABPTR,
  kGRO_hDataOffset = GRO_Field::DATAPTR,
  kGRO_hPageIndexLength = 80,
  kGRO_hPageIndexOffset = 84,
  kGRO_hAdminSize = GRO_Field::ADMLEN,
  kGRO_hAdminPosition = GRO_Field::ADMPTR,
  kGRO_hRowTableLength = GRO_Field::TORLEN,
  kGRO_hRowTableOffset = GRO_Field::TORPTR,
  kGRO_hEXTPATH = GRO_Field::EXTPATH,
  kGRO_hDESCR = GRO_Field::DESCR,
};

// A header's little-endian fields at an offset, and the orientation code 0..7 of its FLAGS
// (0x1000 adds 1, 0x2000 adds 2, 0x4000 adds 4).
inline int32_t GRO_header_long(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}
inline uint16_t GRO_header_word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline int GRO_orientation(uint16_t flags) {
  return ((flags & 0x1000) ? 1 : 0) + ((flags & 0x2000) ? 2 : 0) + ((flags & 0x4000) ? 4 : 0);
}

// Idents of the kinds.
constexpr uint16_t kGRO_IdentF1 = 12614, kGRO_IdentG1 = 12615, kGRO_IdentH1 = 12616, kGRO_IdentI1 = 12617,
                   kGRO_IdentJ1 = 12618, kGRO_IdentK1 = 12619, kGRO_IdentIMG = 132;

int gro_new_context();
int gro_set_context(int n);
int gro_free_context(int n);
int gro_release_context_buffers(int n);
// 1 while context n is taken (made and not yet freed), 0 otherwise; changes nothing.
int gro_context_in_use(int n);

// A GRO context of the caller's own for one scope: made (and current) at construction; at the
// scope's end, also when a raise leaves it, the files still open in it are discarded, the
// context is freed and the context current before is current again. number() is 0 when no
// context was free.
class GRO_OwnContext {
 public:
  GRO_OwnContext();
  ~GRO_OwnContext();
  GRO_OwnContext(const GRO_OwnContext&) = delete;
  GRO_OwnContext& operator=(const GRO_OwnContext&) = delete;
  int number() const { return own_; }

 private:
  int previous_;
  int own_;
};

// Opens an external file for reading (kind -1: from its header); 1 or 0.
int gro_open(const char* name, int external, size_t bufferSize, int kind);
int gro_open_file(const char* name, size_t bufferSize);
int gro_close();
// A raster (or any native) file by path in the current context, its header read: 1, or 0 when
// it cannot be opened; closed again by GRO_close_raster.
inline int GRO_open_raster(const char* path) { return path ? gro_open_file(path, 0) : 0; }
inline int GRO_close_raster() { return gro_close(); }
// Opens internal image number (1-based) of the current input file: an image of the drawing's
// image table that lies in the file, or a descriptor of the raster; 1 or 0. gro_open with
// external 0 takes the number as its name.
int gro_open_internal(int number, size_t bufferSize, int kind);
// Internal image number of the current file, its kind from its header; 1 or 0.
int gro_open_image(int number);
// Creates an external file for writing; -1, or 0 on failure.
int gro_create(const char* name, int external, int pages, size_t bufferSize, int kind);
// The number of the internal image gro_create made last (0 before any).
int gro_last_internal_image();
int gro_create_file(const char* name, int pages, size_t bufferSize);
// Adds an internal image with the 40-byte short header ("K1") to the current output file: a
// record stream like a drawing's, kept in a buffer of 20000 bytes that grows; its number, or 0.
int gro_create_short_image();
// Copies FLAGS (the 16-bit field at 2) and GUPI, VSIZE, HSIZE, VREF, HREF (the 32-bit fields at
// 8 to 27) from a record laid out like the short header into the current short image's
// header; 1, or 0 when the current file is not a short image being written.
int gro_set_short_header(const void* values);
int gro_flush(int final, int newPage);
int32_t gro_seek_data(int32_t offset);
int gro_set_header_key(const char* key, int32_t value);
int gro_set_header_text(const char* key, const char* text);
// The names the document builder sets a raster file's header keys by.
inline int gro_set_key(const char* key, int32_t value) { return gro_set_header_key(key, value); }
inline int gro_set_text_key(const char* key, const char* text) { return gro_set_header_text(key, text); }
// The version of a drawing being written, 3 to 6, when its font and image tables agree with
// it; 1, else 0.
int gro_set_version(int version);
// Loads the row-offset table of the current CT input file before any row is read, its entries
// made absolute positions in the outermost file: its size in bytes rounded up to a multiple of
// 256 (what holds it), or -1 when the file has none or rows were read already.
int32_t gro_read_row_offsets();
// The table gro_read_row_offsets loaded and its count; null when none.
const int64_t* gro_row_offsets(size_t* count);
// The current header (index below 0) or the header of an external file (path); 1 or 0.
int gro_get_header_info(const char* path, int index, uint8_t* out);
int gro_page_count();
int gro_page_number(int i);
int gro_goto_page(int n);
int gro_set_page_number(int number);
// Marks a page open in the current output file (the c_page writer's part).
void gro_begin_page();
// The open page of the current output file has its c_epage record (every writer of record 37
// tells), so neither the next page nor closing the file ends it again.
void gro_note_page_end();
int32_t gro_get_admin(void* buffer, int32_t capacity, void** handedOut);
int gro_set_admin(int32_t size, const void* data, int copy);

struct ctd_file;
// The tiled file reader of the current "J1" image and the reduction its header was made at;
// null for other files.
ctd_file* gro_current_ctd(int* reduction);

// Little-endian header fields of the current file.
int32_t gro_header_int(int offset);
uint16_t gro_header_word(int offset);
const uint8_t* gro_header();
int gro_file_kind();
// Number of files open in the current context.
int gro_open_depth();

// Raster files (CT and LP) of the current context.
// Output: appends bytes to the data block; 0, or 1 when the write failed.
int gro_write_data(const void* bytes, size_t n);
// The position in the data block (input: the read position; output: the bytes written).
int64_t gro_data_position();
// Output CT: appends the offset of the next line record (from the data start) to the
// row-offset table written at close; 0 when the table cannot grow.
int gro_row_table_append(int32_t offset);
// Output: grows the current file's row-offset table by the given number of bytes (whole 4-byte
// entries); 0 when it cannot grow.
int ct_lp_grow_row_offsets(size_t bytes);
// Output CT: forgets the row-offset table (one that could not grow is not written).
void gro_row_table_drop();
// Input: the row-offset table of the file (little-endian entries) and its count; null when none.
const uint8_t* gro_row_table(size_t* count);
// Output CT: 0, 1, 3 or 4 transfer tables of 256 bytes, written at close (XFERS).
int gro_set_transfer_tables(int count, const uint8_t* tables);
// Output CT: writes the file's one, three or four transfer (gamma) tables at the current
// position and sets XFERS, XFERPTR (from the header start) and XFERLEN (256, 768 or 1024); the
// close does this. 0 when the file is no output CT file or has no tables.
int ct_lp_write_gamma_tables();
// Input CT: the transfer tables the file holds (at most XFERS and what XFERLEN covers).
int gro_transfer_tables(const uint8_t** tables);
// Output: the colour tables blocks, written at close at an even offset (CTABS becomes the
// number of tables, at least 1).
int gro_set_colour_tables(const void* bytes, size_t n, int tables);
// Input: the colour tables block; null when the file has none.
const uint8_t* gro_colour_tables(size_t* length);
// Closes the current file without writing anything: an output file's target stays as it was.
int gro_discard();

// The image table and directory of the current drawing; null for other kinds or no file.
GRO_ImageTable* gro_current_images();
// The internal image descriptors of the current LP, CT or IMG file (load: an input file reads
// them from its header on first use); null for drawings, or when they cannot be read.
std::vector<GRO_Descriptor>* gro_current_descriptors(int load);
int gro_is_output();
// Internal image descriptors of LP, CT and IMG files. gro_desc_table loads them (input) or
// makes room for 50 more (output); their count, or -1. gro_desc_add_or_seek appends a
// descriptor at the current position of an output file (its number) or gives the offset of
// descriptor number of an input file; -1 when it cannot. gro_desc_finish records the length
// and ident of an image written behind its descriptor.
int gro_desc_table();
int64_t gro_desc_add_or_seek(int number);
int gro_desc_finish(int number, int32_t length, uint16_t ident);
// Writes the descriptors of the current output raster at the stream's position and names them
// in the header (gro_close does this); the number written.
int gro_desc_table_write();
// Sets bits of the current output file's FLAGS; 0 without one.
int gro_set_header_flags(uint16_t bits);
// The section mark of the current file (set: 0 or 1 sets it, -1 leaves it); the old mark.
int gro_section_open(int set);
int gro_page_open();
int gro_page_capacity();
