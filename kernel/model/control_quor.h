// The kernel controller: the one controller through which the graphics kernel reports. A
// "Control" (vuro/control_baseclass.h) whose reports pass a stack of error-handler tables
// (re-grading or dropping them by code), are counted in five process-wide counters that jobs
// save and restore, skip an immediate repeat of the same low-level text, go to the kernel
// libraries' message system by level, and whose progress runs on the work-time stack.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "vuro/control_baseclass.h"

// A handler gets the report's code, format and arguments and gives the level to use; 0 drops it.
typedef int32_t (*KRN_ErrorHandlerProc)(const char* code, const char* format, va_list args);
// Entry of an error-handler table; the first entry without a code ends the table.
struct KRN_ErrorHandler {
  const char* code;
  KRN_ErrorHandlerProc handler;
};

struct KRN_Control {
  VURO_Control control;
  int32_t debug;
};

// Both stacks hold this many entries; pushes beyond are counted so that their pops match.
constexpr int kKRN_StackSize = 256;

VURO_Class* KRN_ControlClass();
VURO_Object* KRN_get_controller();
// Installs KRN_assertion_failed as the reporter of fatal errors of types 1 and 2.
void KRN_install_assertion_handler();
inline void KRN_install_fatal_handlers() { KRN_install_assertion_handler(); }
// Reports "ASSERTION_FAILED" and raises kernel error 4301; never returns.
[[noreturn]] void KRN_assertion_failed(int32_t code);
void KRN_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void KRN_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The file errors of the kernel's readers: "ERROR-FILE %s INVALID FORMAT" and "ERROR-FILE IO
// ERROR [%d] %s %s" (the number, the file, the run-time library's text for the number).
void report_invalid_file_format(const char* file);
inline void CT_report_invalid_file(const char* file) { report_invalid_file_format(file); }
inline void report_invalid_format(const char* file) { report_invalid_file_format(file); }
void report_file_io_error(const char* file, int error);
// The kernel's file-error reporter: a function the host may install to be told of the files a
// search did not find (called with the name; errno tells why). Without one the finder reports
// a message of its own. The set call answers the previous reporter (null when none).
typedef void (*KRN_FileErrorReporter)(const char* name);
KRN_FileErrorReporter KRN_set_file_error_reporter(KRN_FileErrorReporter reporter);
KRN_FileErrorReporter KRN_get_file_error_reporter();
// A message by key (severity and translation from the message catalogue): the formatted text,
// cut at 119 characters, is the key. What QX_Message answers.
int32_t report_formatted_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
void KRN_stop(VURO_Object* controller);
void KRN_reset_messages();
inline void KRN_reset_error_counts() { KRN_reset_messages(); }
int KRN_count_messages(int minimumLevel);
// A number that changes whenever the message counters are set back (a reset, or a pop of a
// pushed set): counts taken under the same number only grow.
int KRN_message_count_epoch();
void KRN_push_message_counts(int reset);
void KRN_pop_message_counts(int merge);
void KRN_push_error_handlers(const KRN_ErrorHandler* table);
void KRN_pop_error_handlers();
inline void KRN_push_handlers(const KRN_ErrorHandler* table) { KRN_push_error_handlers(table); }
inline void KRN_pop_handlers() { KRN_pop_error_handlers(); }
const KRN_ErrorHandler* KRN_silent_error_handlers();
// The names the document builder uses: the message-decision tables (a handler's level is the
// decision: 0 drops, 1 information, 2 warning, 3 and 4 error, 5 fatal) and the counters.
inline void CTRL_push_message_table(const KRN_ErrorHandler* table) { KRN_push_error_handlers(table); }
inline void CTRL_pop_message_table() { KRN_pop_error_handlers(); }
inline int KRN_message_count(int minimumLevel) { return KRN_count_messages(minimumLevel); }
inline void KRN_reset_message_counts() { KRN_reset_messages(); }
void KRN_info_writing_file(const char* path);
// The text (arguments filled in) of the first error, cancel or fatal message through the
// controller since the last clear, "" when none came; for telling a user why a load failed.
const char* KRN_first_error_text();
void KRN_clear_first_error_text();
// The fonts drawn with another font than the one asked for since the last clear: the finished
// texts of the font-substitution reports (codes FONTREPL and BADFONTREPL2), in order, each text
// once, at most 64. The text at index is null out of range. The counter resets leave them.
int KRN_font_substitution_count();
const char* KRN_font_substitution(int index);
void KRN_clear_font_substitutions();
// Counter and handler pushes not yet popped, overflowed ones included (tests, diagnostics).
int KRN_message_count_depth();
int KRN_error_handler_depth();
