// Traces, log lines and reports of the kernel libraries, and the token splitter of their text
// files. Each message goes to a replaceable sink (standard error by default), so a host can
// send the output where it wants it.
//
// Traces pass a filter read from the environment on first use: `QX_DEBUG_FLAGS` (a mask, decimal
// or 0x-hexadecimal) must hold every bit of the trace's mask, and the trace's level must not be
// above `QX_DEBUG_LEVEL` (decimal). Unset variables let no trace through.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "reuse/reuse_msg.h"

extern "C" {

// A sink receives one complete, formatted line (its own line end included).
typedef void (*LWQ_LineSinkProc)(const char* line);

struct LWQ_TMessageSinks {
  LWQ_LineSinkProc trace;   // "TRACE: " + text
  LWQ_LineSinkProc log;     // "LOG: " + text + line feed
  LWQ_LineSinkProc report;  // "INFO: ", "WARNING: " or "ERROR: " + text + line feed
};

// Replaces the sinks (a null entry restores that entry's default) and answers the old ones.
LWQ_TMessageSinks LWQ_SetMessageSinks(LWQ_TMessageSinks sinks);

// Whether LWQ_Trace with this mask and level would print.
int LWQ_TraceEnabled(uint32_t mask, uint32_t level);
// printf-style trace behind the filter; the text is printed after "TRACE: " as it stands.
void LWQ_Trace(uint32_t mask, uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void LWQ_VTrace(uint32_t mask, uint32_t level, const char* format, va_list args);
// One log line.
void LWQ_Log(const char* text);
// A report: severity 0 information, 1 warning, 2 (and above) error.
void LWQ_Report(int severity, const char* text);
// A message of kind 0 (information), 1 (warning) or 2 (and above, error): the printf-style
// format filled with the two numbers (at most 1023 characters) after "INFO: ", "WARNING: " or
// "ERROR: " and with a line feed, handed to the report sink; while no report sink is installed
// it is printed on the standard output.
void LWQ_Message(int kind, const char* format, int first, int second);
// Reads QX_DEBUG_FLAGS and QX_DEBUG_LEVEL again (after a test changed them).
void LWQ_ReloadTraceFilter(void);

// Progress of a long operation, in percent, and the user's request to stop it. Both go to
// replaceable hooks: by default progress goes nowhere and no stop is ever requested (the kernel's
// controller installs its own).
typedef void (*LWQ_ProgressProc)(int percent);
typedef int (*LWQ_StopRequestedProc)(void);
struct LWQ_TProgressHooks {
  LWQ_ProgressProc progress;
  LWQ_StopRequestedProc stopRequested;
};
// Replaces the hooks (a null entry restores that entry's default) and answers the old ones.
LWQ_TProgressHooks LWQ_SetProgressHooks(LWQ_TProgressHooks hooks);
void LWQ_Progress(int percent);
// Non-zero when the operation should stop.
int LWQ_StopRequested(void);
// The name the image writers ask it by.
inline int LWQ_Interrupted(void) { return LWQ_StopRequested(); }

// The kernel callback table: every replaceable output and hook of the kernel libraries in one
// record, so that a caller can save it, install a changed copy for the length of an operation
// and put the saved one back.
typedef int (*LWQ_TraceFilterProc)(uint32_t mask, uint32_t level);
// Makes a new empty file for a temporary name beginning with `prefix` and writes its path into
// `out` (at most `size` bytes with the terminator); 1 when made, 0 when not.
typedef int (*LWQ_TempNameProc)(const char* prefix, char* out, size_t size);
struct LWQ_TCallbacks {
  LWQ_ProgressProc progress;          // null: progress reports do nothing
  LWQ_StopRequestedProc interrupted;  // null: no stop is ever requested
  msg_callback_fn message;            // msg_printf's texts; null: dropped
  LWQ_LineSinkProc log;               // LWQ_Log's lines; null: dropped
  LWQ_TraceFilterProc trace_filter;   // LWQ_TraceEnabled; null: no trace passes
  LWQ_LineSinkProc trace;             // LWQ_Trace's lines; null: dropped
  LWQ_TempNameProc temp_name;         // LWQ_TempName; null: no temporary names
};
// The table as installed now; on first use, and for entries no one replaced, the defaults
// (standard error for log and trace lines, the base library's text sink for messages, the
// environment's trace filter, files in $TMPDIR or /tmp).
LWQ_TCallbacks LWQ_GetCallbacks(void);
// Installs a copy of the table (null: the defaults). A null entry switches that output off.
void LWQ_SetCallbacks(const LWQ_TCallbacks* table);
// The table's defaults.
LWQ_TCallbacks LWQ_DefaultCallbacks(void);
// A temporary file through the table's entry: 1 and its path in `out`, or 0.
int LWQ_TempName(const char* prefix, char* out, size_t size);

// The kernel's message-suppression flag: while it is set the kernel's optional warnings (a
// file a text names that is not found, the preview maker's messages) are not given. Answers
// the previous value.
int LWQ_SetMessagesSuppressed(int suppressed);
int LWQ_MessagesSuppressed(void);

// Splits `text` in place at runs of `separator`, storing at most `maximum` token starts in
// `tokens` and answering their number. With the blank as separator, leading blanks are
// skipped; with another separator an empty first token counts. Text after the last stored
// token is cut off at its separator and ignored. Unused slots point at the end of the text.
int text_split_tokens(char* text, char separator, char** tokens, int maximum);
}
