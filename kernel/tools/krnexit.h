// The kernel's exit handlers: every module that holds process-wide resources registers one
// while the kernel runs; the kernel close runs them from level 10 down to level 0, each level
// in registration order.
#pragma once

#include <cstdint>

typedef void (*KRN_ExitHandlerProc)(std::intptr_t argument);

// Appends a handler (registering one twice runs it twice). Levels 0 to 10 run; a handler of
// another level stays registered and never runs.
void KRN_add_exit_handler(KRN_ExitHandlerProc handler, std::intptr_t argument, int level);
// Runs the handlers (nothing when none was ever registered). They stay registered: a second
// call runs them again. A kernel error raised by a handler ends that handler only.
void KRN_exit();
// Handlers registered (tests, diagnostics).
int KRN_exit_handler_count();
