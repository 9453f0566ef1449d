// Text output of the kernel libraries: printf-style messages handed to one installed message
// callback, and the kernel's two replaceable print hooks (debug output and class-error
// reports) whose default is that message printer.
#pragma once

#include <cstdarg>
#include <cstddef>

extern "C" {

// Receives one formatted message; answers non-zero when it took the text.
typedef int (*msg_callback_fn)(const char* text);
// A printf-style print hook.
typedef int (*KRN_print_fn)(const char* format, ...);

// Longest message text (longer texts are cut); the buffer holds one more byte.
constexpr int kMsgMaxText = 1023;

// Installs the message callback (null: the base library's text sink 0, standard output by
// default) and returns the previous one.
msg_callback_fn msg_set_callback(msg_callback_fn fn);
// The message callback installed now (null: the default).
msg_callback_fn msg_get_callback(void);
// The default delivery: the base library's text sink 0.
int msg_to_text_sink(const char* text);

// Formats at most 1023 characters and hands them to the message callback; the length of the
// text, or -1 when the callback refuses it.
int msg_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
int msg_vprint(const char* format, va_list values);
// Another name of msg_print.
int msg_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Fills a message template into buffer: each '#' takes the next value as a decimal int, each
// '\'' the next value as a text (null: nothing); other characters are copied. The text is cut to
// size - 1 bytes (the template gives no bound of its own); the length of the full text.
int msg_format(char* buffer, size_t size, const char* templ, ...);
// The name the placed-file and export code uses for msg_print.
int C_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The name the C base library's own code uses for msg_print.
int clib_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The kernel's debug print hook and its class-error hook; both default to msg_print. The
// kernel plug-in installs its own formatter at start.
extern KRN_print_fn KRN_print;
extern KRN_print_fn KRN_error_print;
// The kernel's console print hook (messages meant for the operator's console); msg_print by
// default, replaceable like the two above.
extern KRN_print_fn KRN_console_print;
// Formats at most 1023 characters and hands the text to the kernel print hook (KRN_print);
// what the hook answers.
int LWQ_VPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Puts msg_print back into the three hooks and removes the message callback (tests).
void KRN_reset_print_hooks(void);

// Writes "debug break\n" through KRN_print; no other effect (a place for a breakpoint).
void LWQ_DebugBreak(void);
}

// The base library's name of the kernel's installed print function: the same hook as KRN_print.
inline KRN_print_fn& LWQ_print = KRN_print;
