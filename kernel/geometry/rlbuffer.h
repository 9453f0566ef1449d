// Run-length render modes and text-engine objects. Text-engine objects are drawn by an outside
// text engine that emits its output as runs; the kernel keeps a 16-deep stack of render modes
// (tables of hooks: push, pop, object made current, where each run goes) to capture them, and
// the run-buffer mode collects every run into an array of 48-byte records. The engine is
// reached through a table of operations (TXE_set_engine); none is installed in this system, so
// without one no text-engine object draws anything. Single-threaded (the renderer's thread).
#pragma once

#include <cstdint>

struct ATTR;
struct DA;
struct OBJ;
struct SGL;
struct TXT_ITEM;
struct VGRID;

// A mode: eight pointer-sized slots in this order.
struct RL_MODE {
  void (*push)();
  void (*pop)();
  void (*set_object)(OBJ* object, int flag);
  void (*run)(const void* run, int length);
  void* data;
  void (*enter)();
  void (*leave)();
  void* data2;
};

// The current state; every stack level is a full copy.
struct RL_STATE {
  std::int32_t run_counter;
  std::int32_t state_value;
  ATTR* fill;  // the current object's first fill attribute
  OBJ* object;
  float matrix[6];                 // a, b, c, d, tx, ty
  std::int32_t pending_work_time;  // -1 when none
  RL_MODE mode;
};

constexpr int kRL_StackDepth = 16;
constexpr int kRL_RunBytes = 48;
constexpr int kRL_RunBufferStep = 256;

// A push at depth 16 and a pop of the empty stack raise 4297 (module "rlbuffer") and change
// nothing.
void RL_push_mode();
void RL_pop_mode();
void RL_set_mode(const RL_MODE* mode);
// Makes the object current: the set-object hook, the placement matrix (the stored one, moved to
// the origin point for kind 0), the first fill, and the kernel's text transform: the object's
// warp grid with its flag when it has one, else the placement matrix.
void RL_set_object(OBJ* object, int flag);
// The run hook of the current mode (nothing without one).
void RL_emit_run(const void* run, int length);
// Installs the run-buffer mode (pushing the mode stack) with a new run buffer of 48-byte
// records, made current and returned; it belongs to the caller. Pop with RL_pop_mode.
DA* RL_buffer_mode();
// The run buffer the run-buffer mode fills now (null outside it).
DA* RL_current_buffer();
const RL_STATE* RL_state();
int RL_depth();
// The text module's start: the handler of message 131 (every remembered object cleared, the
// depth unchanged), the run counter 0 and the state value -1; also the text module's two object
// lists (empty) and their memory report. Once; KRN_init_text_module calls it when the text
// module is on.
void RL_init();
// The text module's object lists (0 or 1; null for another index or before RL_init).
SGL* TXE_object_list(int which);
// The memory report of the lists: 24 bytes per list cell plus each listed object's size, 24 per
// list and 24 (72 for the empty lists).
long TXE_memory_size();
// Back to the empty stack (tests).
void RL_reset();

// The text engine's operations on text-engine objects (the reserved class).
struct TXE_ENGINE {
  int (*is_text_engine_object)(OBJ* object);
  // The object's kind, placement matrix (a, b, c, d, tx, ty) and origin point.
  int (*kind)(OBJ* object);
  void (*placement)(OBJ* object, float matrix[6], float origin[2]);
  // Draws the object's engine handle: its runs arrive through RL_emit_run.
  void (*draw)(OBJ* object);
  // The extent of kind-non-zero objects (x0, y0, x1, y1), the stored width and height of others.
  void (*extent)(OBJ* object, float box[4]);
  // A kernel text object built from the collected runs with the matrix (the run layout is the
  // engine's); null when it cannot.
  OBJ* (*text_from_runs)(OBJ* object, DA* runs, const float matrix[6]);
  // GRO output: the engine writes the object's characters inside the text record the kernel
  // opened, at the scale (device dots per text unit).
  void (*write_scale)(OBJ* object, double scale);
  // The object's warp grid (owned by the object) and its flag into *flag; null when it has none.
  VGRID* (*warp_grid)(OBJ* object, int* flag);
  // The position (x, y) a run carries, inside the run record, or null when it carries none.
  float* (*run_position)(void* run);
};
TXE_ENGINE TXE_set_engine(const TXE_ENGINE* engine);
int TXE_is_text_engine_object(OBJ* object);
// The engine's kind of a text-engine object (0 without an engine).
int TXE_kind(OBJ* object);
// The object converted into a kernel text object with its placement matrix (null without an
// engine); the copy also takes a copy of the object's attributes. A kind-2 object with a warp
// grid leaves the grid as the text transform, its runs' positions mapped back through the
// inverse of its matrix and the text built with a matrix of its two scales alone (null when the
// matrix cannot be inverted).
OBJ* TXE_to_text_object(OBJ* object);
// The converted copy of a text of the reserved class (a text-engine object), deleted by the
// caller: the same conversion.
inline OBJ* TXT_convert_to_object(OBJ* object) { return TXE_to_text_object(object); }
OBJ* TXE_copy_as_text(OBJ* object);
// Whether the object's drawing has a run whose twelfth int is not -1.
int TXE_has_marked_runs(OBJ* object);
// The object's box (the engine's extent for kind non-zero, else the stored width and height)
// through its warp grid when it has one, else through its matrix; 0 without an engine.
int TXE_bounds(OBJ* object, float box[4]);
// The characters of a kernel text object or of a text-engine object (through a temporary
// conversion): a new array of TXT_ITEM (DA_free), null for other objects. A copy, so it
// outlives the temporary text.
DA* TXE_text_content(OBJ* object);
// Item n of the same content into *item: 1, or 0 when there is none.
int TXE_text_value(OBJ* object, int n, TXT_ITEM* item);
// GRO output of a text object at scale device dots per inch and output level. Kernel text
// objects go through CTXT_write_gro. Text-engine objects: below level 4 a skewed or mirrored
// matrix is refused (0); kind 2, and with flags 0 a drawing with marked runs, are written as
// converted text objects; otherwise a text placement (level 4 and above the matrix, else a
// positioned text at the origin point with its rotation) holds what the engine writes at
// scale / 7200 (1). 0 for other objects.
int TXE_write_gro(OBJ* object, double scale, int level, int flags);
