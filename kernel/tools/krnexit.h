// The kernel's exit handlers: every module that holds process-wide resources registers one
// while the kernel runs; the kernel close runs them from level 10 down to level 0, each level
// in registration order, and drops them.
#pragma once

#include <cstdint>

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
// A colour-management session for a module that needs one on demand: start (which opens one
// session and answers whether it did) runs when no such session is open; the session stays
// for every later caller and ends at the kernel's exit. False when start failed (the next call
// tries again).
bool KRN_cms_on_demand(bool (*start)());
