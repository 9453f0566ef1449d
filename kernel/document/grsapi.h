// The GRS layer between the kernel's objects and the GRO record container: a stack of GRS
// contexts (one per native file written or read, or none), the conversion of millimetres to
// the file's integer units, the section records (GRO command 32), the contour stream, scopes,
// header values, and the registration tables that number colours, inks, paints, objects,
// images and names in a file. One thread at a time; every context restores the GRO context
// that was current before it when it ends.
#pragma once

#include <cstdint>
#include <string>

#include "document/grslimits.h"

struct OBJ;
struct KLIST;
struct SGL;
typedef SGL DICT;

constexpr int kGRS_Resolution = 254000;
constexpr int kGRS_GenIdent = 10;
constexpr int kGRS_HeaderCode = 0x3146;  // 'F1'
// The largest numbers a file may give (kGRS_MaxNumber, kGRS_MaxNames): document/grslimits.h.
// The highest format version the kernel reads and writes.
constexpr int kGRS_Version = 500;

enum GRS_Mode { kGRS_Writing = 0, kGRS_Reading = 1, kGRS_NoFile = 2 };

// ---------------------------------------------------------------- files and contexts
// Creates a native file for writing (stream version 4 to 6, else kernel error 4297); 1, or 0
// when the file cannot be created. The file is written under a temporary name and put in place
// by grs_end.
int grs_create(const char* path, int stream_version, int pages, long buffer_size, int genident);
// The output buffer size grs_create uses for a size and a page count: the size, else 200 KiB a
// page, held between 1 MiB and 32 MiB. GROBUFSIZE (KiB, a whole number from 1 to
// kGRS_MaxBufferKiB, document/grslimits.h) replaces it; any other value of it is ignored.
long grs_buffer_size(long size, int pages);
// Opens a native file for reading; raises 4397 when it cannot be opened or is no GRS file.
int grs_open_read(const char* path, const int* font_strict);
// Opens any GRO drawing for reading, without the GRS header check (linked and LC files); 0
// when it cannot be opened.
int grs_open_gro(const char* path);
struct KRN_ErrorHandler;
// The same with the given message-handler table (ended by an empty pair; none for null) in
// place of the layer's own, pushed for the life of the context.
int grs_open_gro_handlers(const char* path, const KRN_ErrorHandler* handlers);
inline int GRS_open_read(const char* path, const KRN_ErrorHandler* handlers) {
  return grs_open_gro_handlers(path, handlers);
}
int grs_end();
// Closes the file GRS_open_read opened and pops its handler table.
inline int GRS_close_read() { return grs_end(); }
// Closes the current CT or LP file (ct_lp_close); a failed write raises kernel error 4398 with
// the system error number kept.
void grs_close_ct_guarded();
// Makes the kernel controller the one LIBGRO reports through and resets the error counts.
void grs_set_controller();
inline void grs_api_init() { grs_set_controller(); }
int grs_begin_nofile();
// The context the old files' outline offsets are converted in (GRS_convert_legacy_contour): a
// context without a file, ended by GRS_end_legacy_context.
inline int GRS_begin_legacy_context() { return grs_begin_nofile(); }
// Ends the current context: header flags, close (an output file goes in place), free. 1 on
// success, 0 when an I/O error was met.
int grs_end();
inline int GRS_end_legacy_context() { return grs_end(); }
// Ends the current context without putting a written file in place.
void grs_abandon();
// Frees the innermost context with its scopes, tables and GRO context (a file still open in it
// is discarded) and makes the older context current.
void grs_context_free();
int grs_context_depth();
int grs_get_mode();
const char* grs_file_name();

// ---------------------------------------------------------------- section records
void grs_open(int cls, int n, ...);
void grs_close(int cls);
void grs_field(int code, int n, ...);
void grs_field_array(int code, int n, const std::int32_t* values);
void grs_open_array(int cls, int n, const std::int32_t* values);
void grs_put_string(const char* text);
void grs_field_name(const char* text);
void grs_field_trafo(const double m[6]);
int grs_set_records(int on);
int grs_records_on();
// Prints "GRS_DEBUG_ERROR : %s %s %d\n" and raises kernel error 4297.
[[noreturn]] void grs_debug_error(const char* name, const char* file, int line);
// "GRS_WARNING : %s" at severity 2 when level is at most 3.
void grs_warning(int level, const char* text);
// Warnings given since the last reset (the reader resets it when it opens a file).
int grs_warning_count();
void grs_reset_warning_count();

// ---------------------------------------------------------------- the contour stream
// Coordinates in millimetres; the records carry (vertical, horizontal) pairs in units, the
// lineto and curveto records relative to the current point.
void grs_cntr_begin();
void grs_cntr_end();
void grs_cntr_moveto(double x, double y);
void grs_cntr_lineto(double x, double y);
void grs_cntr_curveto(double x1, double y1, double x2, double y2, double x3, double y3);
void grs_cntr_flush();
void grs_cntr_closepath();
// A command-32 record inside the contour stream (written even while records are off).
void grs_cntr_field(int code, int n, const std::int32_t* values);

// ---------------------------------------------------------------- scopes
// A scope counts the clips and sections begun in it. grs_pop_scope(1) ends both (clips first)
// before popping; grs_pop_scope_keep_clips(1) ends only the sections and hands the open clips
// to the outer scope; 0 pops without writing. 1 while a scope remains.
void grs_push_scope();
int grs_pop_scope(int close);
int grs_pop_scope_keep_clips(int close);
int grs_pop_scope_closing(int close_sections, int close_clips);
int grs_begin_colour_tables();
// Replaces the current scope's colour and ink tables by new empty ones (no GRO colour table).
void grs_reset_scope_tables();

// ---------------------------------------------------------------- drawing structure
// Clips (c_clip 1 or 2) and sections (c_sect with its c_xfrm) counted on the current scope;
// the clip box is given in millimetres (first axis a0..a1, second b0..b1).
void grs_begin_clip();
void grs_begin_clip2();
void grs_begin_clip_box(double a0, double a1, double b0, double b1);
void grs_begin_section(const double m[6]);
void grs_end_section();
// The kernel plug-in's names: a transform by matrix opened and closed, a transform by position
// and angle (degrees, written x 128) opened and closed.
inline void GRS_push_matrix(const double m[6]) { grs_begin_section(m); }
inline void GRS_pop_matrix() { grs_end_section(); }
void gro_begin_section(std::int32_t a, std::int32_t b, double angle);
void gro_end_section();
inline void GRO_position(std::int32_t y, std::int32_t x, double degrees) { gro_begin_section(y, x, degrees); }
inline void GRO_end_group() { gro_end_section(); }
// A section under a kernel matrix (placements), ended on every way out.
struct LWQ_TMatrix;
class GRS_TPlacementSection {
 public:
  explicit GRS_TPlacementSection(const LWQ_TMatrix& matrix);
  ~GRS_TPlacementSection();
  GRS_TPlacementSection(const GRS_TPlacementSection&) = delete;
  GRS_TPlacementSection& operator=(const GRS_TPlacementSection&) = delete;
};
// Image placements: by image number (with a transform, inside a section of its own), or by file
// name; the image number, or -1 when refused.
int grs_place_image(int image, int flag);
int grs_place_image_matrix(int image, const double* m, int flag);
int grs_place_ct_file(const char* name, std::int32_t x, std::int32_t y, float s, std::int32_t value);
int grs_place_ct_file_typed(const char* name, std::int32_t x, std::int32_t y, float s, std::int32_t value,
                            std::int32_t type);
int grs_place_ct_file_ext(const char* name, std::int32_t x, std::int32_t y, float s, int flag, std::int32_t value,
                          std::int32_t type);
int grs_place_ctm_file(const char* name, std::int32_t x, std::int32_t y, float s, std::int32_t type);
int grs_place_pix_file(const char* name, std::int32_t x, std::int32_t y, float s, std::int32_t value,
                       std::int32_t value2);
int grs_place_pix_file_typed(const char* name, std::int32_t x, std::int32_t y, float s, std::int32_t value,
                             std::int32_t value2, std::int32_t type);
int grs_place_gro_file(const char* name, std::int32_t x, std::int32_t y, float s, float angle, std::int32_t p,
                       std::int32_t q, std::int32_t r);
int grs_place_gro_page(const char* name, std::int32_t x, std::int32_t y, float s, std::int32_t r);
// c_color with the colour index of a paint-table entry (grs_colour_index unless another callback
// is installed; null restores it) and c_inten 100.
void grs_set_colour_index_callback(int (*callback)(void* entry));
inline void grs_set_colour_callback(int (*callback)(void* entry)) { grs_set_colour_index_callback(callback); }
void grs_write_colour_of(void* entry);
void grs_attr(std::int32_t value);
// FILENAME: from stream version 6 a named entry of the file's image table (found or added) and
// the field with its number; below 6 a string record and the bare field.
void grs_field_filename(const char* text);
// With use_index 0 the text of the current string record, else the name of image-table entry
// *index (empty when there is none).
const char* grs_string_at(int use_index, const std::int32_t* index);

// ---------------------------------------------------------------- internal images
// Writing only ("INOUT" debug error otherwise): pushes a scope and, for kind 1, adds a short
// header image with flags 0x8000, the context's resolution and sizes; the image number (-1 for
// other kinds). grs_end_image closes it and pops the scope without ending clips or sections.
int grs_begin_image(int kind);
int grs_end_image();
// Opens internal image index of the current file in a new scope: 1 for an LC or SLC image, else
// 0 with the warning "UNKNOWN INTERNAL IMAGE".
int grs_select_image(int index);
// Opens internal image number n of the file read (gro_open_internal); a number the file's image
// table does not hold gives 0 without the file layer's error: the readers warn of it themselves
// or drop what names it, and the read goes on.
int grs_open_internal_image(int number);

// ---------------------------------------------------------------- output switches
// The GRO drawing output of objects and whether objects may be written as GRO records; the
// getters give 0 outside a writing context.
int grs_set_gro_output(int on);
int grs_gro_output_on();
void grs_set_gro_allowed(int on);
int grs_gro_allowed();
int grs_get_rippable();
// Reading: the fail-if-font-not-found option the file was opened with.
int grs_font_strict();

// ---------------------------------------------------------------- info records
struct GRS_INFO_RECORD {
  std::uint16_t kind, subkind;
  std::int32_t size;
  const void* data;
};
// Marker points (x, y pairs in mm) as info records 4/1 of 16 bytes (base - units(y), units(x),
// 0x10010, 0x10004, big-endian); base -1 is the context's vertical size. The number written.
int grs_put_markers(int count, const float* points, std::int32_t base);
int grs_put_info_list(int count, const GRS_INFO_RECORD* records);
// The text form of a typed dictionary as info record 123 (property dictionary) or 122
// (metadata); the getters parse the last 123, or the first 122, of the current file (null when
// none or unreadable).
int grs_put_dictionary(DICT* dictionary);
DICT* grs_get_dictionary();
// The named extension records of the current file: its property dictionary (record 123).
inline DICT* GRO_extension_table() { return grs_get_dictionary(); }
int grs_put_metadata(DICT* metadata);
DICT* grs_get_metadata();
// The job ticket's XMP packet as record 122 (its counted length with the trailing zero); the
// getter gives the text of the last record 122 that holds a packet, empty when none or when the
// record exceeds the packet limit (16 MiB, refused unread).
int grs_put_metadata_packet(const char* text, std::int32_t size);
std::string grs_get_metadata_packet();
// 1 when an info record 125 of the current GRO file holds the items "TASK=ZAVAZOZ1.0" and
// "COPYDOT=1" (any of its records 125 may hold them).
int grs_is_copydot_wrapper();
inline int GRO_comment_copydot() { return grs_is_copydot_wrapper(); }

// ---------------------------------------------------------------- units and header values
std::int32_t grs_to_units(double mm);
double grs_from_units(std::int32_t n);
void grs_matrix_to_units(const double m[6], std::int32_t out[6]);
void grs_matrix_from_units(int n, const std::int32_t* in, double m[6]);
std::int32_t grs_fraction_to_units(double x);
double grs_from_fraction_units(std::int32_t n);
std::int32_t grs_to_200(double x);
double grs_from_200(std::int32_t n);
std::int32_t grs_angle_to_units(double radians);
double grs_angle_from_units(std::int32_t n);
std::int32_t grs_round(double x);
// Miter limits as the angle they stand for (1/128 degree); a limit below 1 counts as 1.
std::int32_t grs_miter_to_units(double limit);
double grs_miter_from_units(std::int32_t n);
double grs_flatness();
// The file codes of the kernel's stroke-style and fill-rule enumerations.
int grs_map_mode_a(int k);
int grs_map_mode_b(int k);
int grs_map_mode_c(int k);
int grs_map_mode_d(int k);

void grs_set_resolution(int r);
int grs_get_resolution();
void grs_set_size(double v, double h);
void grs_get_size(double* v, double* h);
void grs_set_margins(double top, double bottom, double left, double right);
void grs_get_margins(double* top, double* bottom, double* left, double* right);
void grs_set_shrink(double v, double h);
void grs_get_shrink(double* v, double* h);
void grs_set_page_flag(int on);
int grs_get_page_flag();
void grs_set_document_flag(int on);
int grs_get_document_flag();
void grs_set_version(int v);
int grs_get_version();
void grs_set_base_version(int v);
int grs_get_base_version();
void grs_set_sub_version(int v);
int grs_get_sub_version();
int grs_get_stream_version();
// The GRO stream version of the current file (the same as grs_get_stream_version).
int grs_get_file_version();
int grs_is_old_version();
void grs_clear_rippable();
void grs_set_level(int n);
// The header's third 16-bit word.
int grs_get_header_level();
// The administrative block of the file (written as a copy; size 0 writes nothing); the getter
// gives the size and copies the block when capacity suffices; 1 when the file has one.
void grs_set_admin_data(std::int32_t size, const void* data);
int grs_get_admin_data(std::int32_t* size, void* buffer, std::int32_t capacity);
void grs_set_nocolours_flag();
int grs_get_nocolours_flag();
void grs_progress(long position);

// ---------------------------------------------------------------- registration tables
// An index of 0 or less asks for the next number.
int grs_register_colour(void* p, int index);
int grs_register_ink(void* p, int index);
int grs_register_paint(void* p, int index);
int grs_register_object(void* p, int index);
void grs_register_image(void* p, int index);
int grs_colour_index(void* p);
int grs_ink_index(void* p);
int grs_ink_registered(void* p);
int grs_colour_registered(void* p);
int grs_paint_index(void* p);
inline int GRS_paint_index(void* p) { return grs_paint_index(p); }
int grs_paint_registered(void* p);
int grs_object_index(void* p);
int grs_object_registered(void* p);
void* grs_colour_at(int i);
void* grs_ink_at(int i);
// 1 when the current scope has an ink registered under any number.
int grs_has_inks();
void* grs_paint_at(int i);
void* grs_object_at(int i);
void grs_unregister_paint(void* p);
void grs_unregister_colour(void* p);
void grs_unregister_object(void* p);
void grs_unregister_image(void* p);
int grs_image_index(void* p);
int grs_image_registered(void* p);
// Paints, objects and images hashed (writing) or indexed (reading; images refuse a number that
// holds another image or lies below the count).
void grs_set_tables_mode(int writing);
// The derived-object caches of the context (made at their first store): a lookup gives null and
// contains 0 before. Cache B owns its values (lists, and the paint handles they list) and frees
// a replaced one.
void grs_cache_a_add(void* key, void* value);
void* grs_cache_a_lookup(void* key);
int grs_cache_a_contains(void* key);
void grs_cache_a_remove(void* key);
void grs_cache_b_add(void* key, KLIST* value);
KLIST* grs_cache_b_lookup(void* key);
void grs_cache_d_add(void* key, void* value);
void* grs_cache_d_lookup(void* key);
int grs_cache_d_contains(void* key);
void grs_cache_e_add(void* key, void* value);
void* grs_cache_e_lookup(void* key);
int grs_cache_e_contains(void* key);
void grs_cache_e_remove(void* key);
// Reading: the name table of the file's STRING_TABLE.
void grs_set_name(int index, const char* name);
// The kernel tag-name number of the name at index (registered on first use), 0 when none.
int grs_name_tag(int index);
// The whole text of the name at index (not cut as its tag name is), null when none.
const char* grs_name_text(int index);
