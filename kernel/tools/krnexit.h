// The kernel's start-up and exit handlers.
//
// Start: the document layer's kernel open (IO_kernel_open) runs the three stages in the order
// KRN_init_system, KRN_open, KRN_init_debug. Each stage runs once per open of the kernel: the
// kernel close (IO_kernel_close) runs the exit handlers and then KRN_close_stages, so that a
// later open starts the kernel again.
//
// Exit: every module that holds process-wide resources registers a handler while the kernel
// runs; the kernel close runs them from level 10 down to level 0, each level in registration
// order, and drops them.
#pragma once

#include <cstdint>

// Stage 1: the process memory limit ("QUOR_MAXMEM", megabytes; once per process), the memory
// spoiling of "QUOR_SPOILMEM", the fatal-error hooks of the lower libraries, and the path
// layer's shut-down as an exit handler of level 0.
void KRN_init_system();
// Stage 2: units, classes, the image pool, the default attributes, the ink tables, the colour
// start (KRN_open_cms; "CMS Error" or "System Error during CMS initialisation" as fatal
// messages when it fails), the font database ("System Error during FONT initialisation"), the
// current document, the run mode and the later modules' start steps. 1 when the kernel is open
// (also when it already was); 0 on failure, and 0 for every later call until KRN_close_stages.
int KRN_open();
// Stage 3: the reader's settings ("input" "v2transp") and the trace switches of the
// configuration topic "QX_DEBUG_FLAGS", written as the environment's QX_DEBUG_FLAGS and
// QX_DEBUG_LEVEL when both the sum and the level are above 0.
void KRN_init_debug();
// Clears the stages' guards (the kernel close, after the exit handlers).
void KRN_close_stages();
// Steps of the stages. KRN_set_memory_limit answers whether a limit applied.
bool KRN_set_memory_limit();
void KRN_init_classes();
// The kernel state of the settings (the units, IO_read_units) and the document layer's start
// (IO_init).
void KRN_init_state();
void KRN_init_io();
void KRN_init_image_pool();
// The image pool's size in bytes (16 MiB to 512 MiB; "input" "imgpoolsz" megabytes), and
// whether the configuration set it (its file-name callback then answers no name).
std::int64_t KRN_image_pool_size();
bool KRN_image_pool_configured();
// An environment variable (UTF-8), or null.
const char* KRN_getenv(const char* name);
// The kernel's mode: 0 print (the default), other values proof. Read by KRN_open; the previous
// value. KRN_run_mode: 1 print, 2 proof, 0 before KRN_open set it.
int KRN_set_proof_mode(int proof);
int KRN_proof_mode();
int KRN_run_mode();

typedef void (*KRN_ExitHandlerProc)(std::intptr_t argument);

// Appends a handler (registering one twice runs it twice). Levels 0 to 10 run; a handler of
// another level stays registered and never runs.
void KRN_add_exit_handler(KRN_ExitHandlerProc handler, std::intptr_t argument, int level);
// Runs the handlers (nothing when none is registered) and drops them, those of levels that do
// not run included: each runs once, and a later open starts with an empty list (its modules
// register again). A kernel error raised by a handler ends that handler only.
void KRN_exit();
// Handlers registered (tests, diagnostics).
int KRN_exit_handler_count();
// The display-image switches, read by KRN_open from the environment: QUORDIM_ENABLED (on by
// default; a value whose number is 0 switches it off) and QUORDIM_FORCEREALDATA (off by
// default; a non-zero number switches it on). A value that is not a number leaves a switch as
// it is.
void KRN_read_dim_switches();
bool KRN_dim_enabled();
bool KRN_dim_force_real_data();
// The kernel's trigonometric tables, filled by KRN_open: single-precision values for every 2
// degrees from 0 to 358 (entry i is 2i degrees; exact at the quarter turns, the tangent there
// the single-precision value of the double tangent, infinite at 90 and 270). Null before.
constexpr int kKRN_TrigEntries = 180;
const float* KRN_sin_table();
const float* KRN_cos_table();
const float* KRN_tan_table();
// A colour-management session for a module that needs one on demand: start (which opens one
// session and answers whether it did) runs when no such session is open; the session stays
// for every later caller and ends at the kernel's exit. False when start failed (the next call
// tries again).
bool KRN_cms_on_demand(bool (*start)());
