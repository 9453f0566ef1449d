// The GRS reader framework: section classes registered with open, close and field callbacks,
// the section stack, skipping of deselected or refused sections, transparent sections of
// unknown classes, extension records, page-selective reading and the overlay of GRO command
// handlers. Codes and nesting read from a file are bounded (kGRS_MaxCode, kGRS_MaxDepth); a
// record that breaks a bound ends the read with kernel error 4297.
#pragma once

#include <cstdint>

#include "document/grslimits.h"
#include "libgro/grodispatch.h"

struct OBJ;

// Every resource limit of the reader (kGRS_MaxCode, kGRS_MaxDepth and the others), in one
// place: document/grslimits.h.

struct GRS_SECTION;
struct GRS_CLASS;

typedef void (*GRS_OpenFn)(GRS_SECTION* section, int count, const int32_t* args);
typedef void (*GRS_CloseFn)(GRS_SECTION* section);
// Non-zero to go on, zero to stop reading.
typedef int (*GRS_FieldFn)(int count, const int32_t* args);

struct GRS_CLASS {
  GRS_CLASS* next;
  GRS_CLASS* base;
  int code;
  const char* name;
  GRS_OpenFn open;
  GRS_CloseFn close;
  GRS_FieldFn* fields;  // kGRS_MaxCode slots, made on first use
  int installed;
  // Frees what the open callback made when a pass ends with the section still open (a
  // stopped or damaged read); taken from the bases like the other callbacks.
  GRS_CloseFn discard;
};

struct GRS_SECTION {
  GRS_SECTION* outer;
  GRS_CLASS* cls;
  void* object;
  intptr_t word[2];
};

GRS_CLASS* GRS_register_class(GRS_CLASS* base, int code, GRS_OpenFn open, GRS_CloseFn close,
                              const char* name = nullptr);
void GRS_set_field_handler(GRS_CLASS* node, int code, GRS_FieldFn handler);
void GRS_set_discard(GRS_CLASS* node, GRS_CloseFn discard);
// Fills the class table of a new reader and sets every installed flag.
void GRS_install_classes();
// The registered class of a code, null when none.
GRS_CLASS* GRS_class_of(int code);
void GRS_set_installed(int code, int on);
// Reads the GRS records of the current GRO stream: mode 0 whole, 1 one page after a jump, 2
// the part before the pages; 1 on success, 0 when a callback stopped the read.
int GRS_read_document(int mode);
GRS_SECTION* GRS_section_stack();
void* GRS_section_object();
int GRS_section_is_a(GRS_SECTION* section, GRS_CLASS* node);
void GRS_skip_section();
void GRS_skip_extensions(int on);
const char* GRS_current_string();
// The string buffer with room for at least size bytes (its text is lost when it grows); what a
// caller writes there, up to a zero, is the current string.
char* GRS_string_buffer(int size);
int GRS_push_dispatch(GRO_Handler* table);
void GRS_pop_dispatch();
int GRS_jump_to_page(int number);
// Runs the records of a contour image (the current GRO stream) through the callbacks, with the
// coordinates as written (GRS units, absolute, x and y): moveto (c_move and the single-point
// extension code 36), lineto (each pair of c_pline), curveto (each group of c_3spline),
// closepath (c_close), and record for each extension record (c_gen: its first integer as code,
// the others as arguments; an empty record is code 0). A page above 0 takes only what the page
// lists (c_attr) that hold it name; the current point still moves through the rest. A callback
// that answers 0 ends the stream. 1, or 0 when a callback ended it.
typedef int (*GRS_ContourPointFn)(int32_t x, int32_t y);
typedef int (*GRS_ContourCurveFn)(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
typedef int (*GRS_ContourCloseFn)();
typedef int (*GRS_ContourRecordFn)(int code, int count, const int32_t* args);
int GRS_read_contours(GRS_ContourPointFn moveto, GRS_ContourPointFn lineto, GRS_ContourCurveFn curveto,
                      GRS_ContourCloseFn closepath, GRS_ContourRecordFn record, int page);
// The same records met in the document's own stream (a contour section's in-stream form): the
// callbacks set with the current point at 0 and every page taken; the handlers of c_move,
// c_pline, c_3spline, c_close and c_gen that the section lays over the reader's commands.
void GRS_set_contour_callbacks(GRS_ContourPointFn moveto, GRS_ContourPointFn lineto, GRS_ContourCurveFn curveto,
                               GRS_ContourCloseFn closepath, GRS_ContourRecordFn record);
GRO_Handler GRS_contour_handler(int command);
// The format version of a file's first GRS record (an open of GRS_INFO), 0 when none.
int GRS_get_file_version(const char* path);
// Number of sections open in the current pass (tests).
int GRS_section_depth();
// Prints every section open, close and field record read as one trace line
// (geometry/grstrace.h) while on.
void GRS_set_trace(int on);
int GRS_get_trace();
// Forgets the state of the last pass (stack, page start, skip-extensions flag).
void GRS_reset_reader_state();
// Frees every class node with its field table, and every installed extension; meant for the
// end of the process (nothing registers again after it).
void GRS_free_classes();

// Extensions: named sets of section classes with their own class codes. A file binds an index
// (1 to 15) to an installed extension's name in its EXTENSIONS section; records of kinds 3 to
// 5 name classes of the extension bound to their index. The kernel installs none; an unbound
// index makes its sections transparent.
constexpr int kGRS_ExtensionNameMax = 63;  // names compare on at most this many characters
struct GRS_EXTENSION {
  GRS_EXTENSION* next;
  char name[kGRS_ExtensionNameMax + 1];
  int index;           // the index the file being read bound it to, 0 when none
  GRS_CLASS* classes;  // its class nodes, newest first (linked through next)
  GRS_CLASS** table;   // kGRS_MaxCode slots, filled when a file binds it
};
// Installs an extension (null for an empty name or one already installed).
GRS_EXTENSION* GRS_install_extension(const char* name);
GRS_CLASS* GRS_register_extension_class(GRS_EXTENSION* extension, GRS_CLASS* base, int code, GRS_OpenFn open,
                                        GRS_CloseFn close, const char* name = nullptr);
// The extension bound to an index in the file being read; null when none, or when extension
// records are skipped.
GRS_EXTENSION* GRS_get_extension(int index);
// The writer side of the EXTENSIONS section: every installed extension's name with its index
// (1, 2, ... in installation order); nothing when none is installed. The number written.
int GRS_write_extensions();
