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
// depth unchanged), the run counter 0 and the state value -1.
void RL_init();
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
};
TXE_ENGINE TXE_set_engine(const TXE_ENGINE* engine);
int TXE_is_text_engine_object(OBJ* object);
// The object converted into a kernel text object (null without an engine); the copy also takes
// a copy of the object's attributes.
OBJ* TXE_to_text_object(OBJ* object);
OBJ* TXE_copy_as_text(OBJ* object);
// Whether the object's drawing has a run whose twelfth int is not -1.
int TXE_has_marked_runs(OBJ* object);
// The object's box through its matrix; 0 without an engine.
int TXE_bounds(OBJ* object, float box[4]);
