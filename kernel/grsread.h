// The GRS reader framework: section classes registered with open, close and field callbacks,
// the section stack, skipping of deselected or refused sections, transparent sections of
// unknown classes, extension records, page-selective reading and the overlay of GRO command
// handlers. Codes and nesting read from a file are bounded (kGRS_MaxCode, kGRS_MaxDepth); a
// record that breaks a bound ends the read with kernel error 4297.
#pragma once

#include <cstdint>

#include "libgro/grodispatch.h"

struct OBJ;

// Every resource limit of the reader, in one place.
constexpr int kGRS_MaxCode = 1024;              // class and field codes: 0 to 1023
constexpr int kGRS_MaxExtensions = 16;          // extension indices: 0 to 15
constexpr int kGRS_MaxDepth = 512;              // open sections inside one another
constexpr int32_t kGRS_MaxArguments = 1 << 22;  // integers of one record
constexpr int32_t kGRS_MaxString = 1 << 20;     // bytes of one string record
// Numbers of inks, paints, colours, objects and names: kGRS_MaxNumber, kGRS_MaxNames (grsapi.h).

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
int GRS_push_dispatch(GRO_Handler* table);
void GRS_pop_dispatch();
int GRS_jump_to_page(int number);
// The format version of a file's first GRS record (an open of GRS_INFO), 0 when none.
int GRS_get_file_version(const char* path);
// Number of sections open in the current pass (tests).
int GRS_section_depth();
// Forgets every registered class (tests start each process fresh; this is for fuzzing).
void GRS_reset_reader_state();
