// The GRS layer between the kernel's objects and the GRO record container: a stack of GRS
// contexts (one per native file written or read, or none), the conversion of millimetres to
// the file's integer units, the section records (GRO command 32), the contour stream, scopes,
// header values, and the registration tables that number colours, inks, paints, objects,
// images and names in a file. One thread at a time; every context restores the GRO context
// that was current before it when it ends.
#pragma once

#include <cstdint>

struct OBJ;

constexpr int kGRS_Resolution = 254000;
constexpr int kGRS_GenIdent = 10;
constexpr int kGRS_HeaderCode = 0x3146;  // 'F1'
// The largest number a file may give an ink, paint, colour, object or image, and the largest
// name number of its string table.
constexpr int kGRS_MaxNumber = 1 << 20;
constexpr int kGRS_MaxNames = 1 << 16;
// The highest format version the kernel reads and writes.
constexpr int kGRS_Version = 500;

enum GRS_Mode { kGRS_Writing = 0, kGRS_Reading = 1, kGRS_NoFile = 2 };

// ---------------------------------------------------------------- files and contexts
// Creates a native file for writing (stream version 4 to 6, else kernel error 4297); 1, or 0
// when the file cannot be created. The file is written under a temporary name and put in place
// by grs_end.
int grs_create(const char* path, int stream_version, int pages, long buffer_size, int genident);
// The output buffer size grs_create uses for a size and a page count (GROBUFSIZE wins).
long grs_buffer_size(long size, int pages);
// Opens a native file for reading; raises 4397 when it cannot be opened or is no GRS file.
int grs_open_read(const char* path, const int* font_strict);
int grs_begin_nofile();
// Ends the current context: header flags, close (an output file goes in place), free. 1 on
// success, 0 when an I/O error was met.
int grs_end();
// Ends the current context without putting a written file in place.
void grs_abandon();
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
void grs_push_scope();
int grs_pop_scope(int close);
int grs_begin_colour_tables();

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
int grs_is_old_version();
void grs_clear_rippable();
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
int grs_paint_index(void* p);
int grs_paint_registered(void* p);
int grs_object_index(void* p);
int grs_object_registered(void* p);
void* grs_colour_at(int i);
void* grs_ink_at(int i);
void* grs_paint_at(int i);
void* grs_object_at(int i);
void grs_unregister_paint(void* p);
// Reading: the name table of the file's STRING_TABLE.
void grs_set_name(int index, const char* name);
// The kernel tag-name number of the name at index (registered on first use), 0 when none.
int grs_name_tag(int index);
