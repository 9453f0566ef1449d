// The GRO record stream: the byte encoding of records (a header byte, a command byte and
// signed varint arguments) mixed with text bytes, the reading primitives, the 256-entry
// command dispatch tables, the text buffer, the record writers and the library's reports.
// Everything works on the current file (gro_current_file).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vuro/vuro.h"

// Kinds of files that share the native header.
enum GRO_Kind : int32_t {
  kGRO_Drawing = 0,
  kGRO_LP = 1,
  kGRO_CT = 2,
  kGRO_IMG = 3,
  kGRO_SLC = 4,
  kGRO_CTD = 5,
};

// The parts of an open file that the record stream uses: its bytes with the read position and
// the data end, the I/O error status, and the output buffer (base, position, size).
struct GRO_FILE {
  int32_t kind;
  const uint8_t* data;
  size_t dataSize;
  size_t position;
  size_t dataEnd;
  int32_t ioError;
  uint8_t* out;
  size_t outPosition;
  size_t outSize;
  // Streaming mode: writes the buffer out when it fills (null: the buffer grows).
  int (*flush)(GRO_FILE* file);
  // Input rasters: the line records read so far.
  int32_t rowNumber = 0;
};

// The current file; null when none.
GRO_FILE* gro_current_file();
// Makes file current; the previous one.
GRO_FILE* gro_set_current_file(GRO_FILE* file);
// Makes room for at least bytes more in the current file's output buffer: in streaming mode
// by writing the buffer out, else by growing it by half its size or by what is missing;
// 0 on success, 1 on failure.
int gro_reserve(size_t bytes);

// Command codes the library writes.
enum : int {
  kGRO_c_font = 1,
  kGRO_c_color = 5,
  kGRO_c_etx = 30,
  kGRO_c_gen = 32,
  kGRO_c_string = 33,
};
// The string record under the name the record readers use.
inline constexpr int c_string = kGRO_c_string;

// Longest varint: a 32-bit value takes at most 5 bytes.
constexpr int kGRO_VarintMax = 5;
constexpr int kGRO_TextBuffer = 4096;
// Dispatch loops running inside one another.
constexpr int kGRO_DispatchDepthMax = 16;

typedef void (*GRO_Handler)(int command, int32_t count);

// Reading.
int32_t gro_read_varint(GRO_FILE* stream);
int gro_next_record(int32_t* count);
int gro_read_ints(int32_t n, int32_t* values);
int32_t gro_read_bytes(int32_t n, void* buffer);
int32_t gro_skip_args(int command, int32_t count);
void gro_text_append(int byte);
const char* gro_take_text(int32_t* length);
int32_t gro_text_length();
// The remaining argument count of the current record (-1 after the end of the stream).
int32_t gro_remaining_count();
// Back to the empty reader state (tests).
void gro_reset_reader();
GRO_Handler* gro_new_dispatch(GRO_Handler defaultHandler);
void gro_free_dispatch(GRO_Handler* table);
int gro_set_handler(GRO_Handler* table, int command, GRO_Handler handler);
int gro_run_dispatch(GRO_Handler* table);
// The default handler as a dispatch entry.
void gro_default_handler(int command, int32_t count);

// Writing (a varint's shortest form is put_varint7 of the C base library).
void gro_put_header(int32_t n, int command);
size_t gro_put_counted_header(int command);
void gro_put_varint_fixed(size_t position, int32_t value);
// One varint in its shortest form (with room made for it); 0 when there is no room.
int gro_put_varint(int32_t value);
void gro_put_trimmed(int32_t n, int command, const int32_t* values);
void gro_put_string(const char* text);
int gro_univ(int command, const void* values, int32_t n);
int gro_literal(const void* bytes, int32_t n);
void gro_put_end();

// Diagnostics.
void gro_report(const char* facility, const char* module, int line, int severity, const char* code,
                const char* message);
void gro_report_plain(int level, const char* message);
void gro_report_fatal(const char* message);
void gro_trace(int level, const char* message);
// A trace made from a printf format (cut at 511 characters).
void gro_tracef(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Traces up to level (0 to 4; 1 unless set) are reported; the previous level.
int gro_set_trace_level(int level);
VURO_Object* gro_controller();
// Installs a controller; 0 when it does not answer "Control" 0x030502 at level 1 or above.
int gro_set_controller(VURO_Object* controller);
