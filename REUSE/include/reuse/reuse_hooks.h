// Process-wide replaceable output and fatal-error hooks of the C base library. Every kernel
// library prints through the text sinks and debug-print hooks, so that a host plug-in can send
// that output where its host wants it; the kernel plug-in replaces all five.
#pragma once

#include <cstdint>

extern "C" {

// A text sink writes the text and, when newline is non-zero, a line end; it answers 1.
typedef int (*QX_TextSinkProc)(const char* text, int newline);
// A debug-print hook takes a printf-style format and its values.
typedef void (*QX_DebugPrintProc)(const char* format, ...);
// A fatal-error reporter takes the error's code.
typedef void (*QX_FatalErrorProc)(int32_t code);

constexpr int kQX_TextSinkCount = 3;
constexpr int kQX_DebugPrintHookCount = 2;
// Defaults: sink 0 writes to the standard output, sinks 1 and 2 to the standard error stream;
// both debug-print hooks write to the standard error stream.
extern QX_TextSinkProc QX_TextSink[kQX_TextSinkCount];
extern QX_DebugPrintProc QX_DebugPrintHook[kQX_DebugPrintHookCount];
// Puts the defaults back (tests; a plug-in being unloaded).
void QX_ResetOutputHooks(void);

// Installs the handler that fatal_error_type1 (fatal_error_type2) calls with the error number;
// null restores the default report. The kernel plug-in installs both at start-up.
void fatal_error_set_handler1(QX_FatalErrorProc handler);
void fatal_error_set_handler2(QX_FatalErrorProc handler);
// Other names of these setters.
void set_fatal_error_type1_handler(QX_FatalErrorProc handler);
void set_fatal_error_type2_handler(QX_FatalErrorProc handler);
void QX_SetFatalErrorHook1(QX_FatalErrorProc reporter);
void QX_SetFatalErrorHook2(QX_FatalErrorProc reporter);
// The fatal-stop call of a failure the caller survives: the handler of type 1 is told the code
// and may return; 1 when one is installed, 0 (nothing done) when none is.
int QX_CallFatalErrorHook1(int32_t code);
// Installs the reporter of fatal errors of type 3 or 4; null removes it.
void QX_SetFatalErrorHook3(QX_FatalErrorProc reporter);
void QX_SetFatalErrorHook4(QX_FatalErrorProc reporter);
// Other names of these setters.
void set_fatal_error_hook3(QX_FatalErrorProc reporter);
void set_fatal_error_hook4(QX_FatalErrorProc reporter);
// A fatal error of its type: the installed reporter is told the code; without one the text "An
// error of type N.<code> occured." and a line naming the maker go to the standard error
// stream. Then the process ends with exit status 1: these never return.
[[noreturn]] void fatal_error_type1(int32_t code);
[[noreturn]] void fatal_error_type2(int32_t code);
[[noreturn]] void fatal_error_type3(int32_t code);
[[noreturn]] void fatal_error_type4(int32_t code);
}
