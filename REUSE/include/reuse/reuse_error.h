// Central reporter of the colour-management code.
//
// Every failure message of the colour-management libraries goes through reuse_error().
// The reporter formats the message behind a fixed prefix into a 512-byte line and, by the
// process-wide error mode:
//   mode 1 (REUSE_ERRMODE_PRINT, the default): passes the line to the installed message
//          callback, or writes it with a line end to the standard error stream;
//   mode 2 (REUSE_ERRMODE_COLLECT): appends it to a list of collected messages unless the
//          same text is already there (reuse_pop_error() takes them back, newest first);
//   mode 3 (REUSE_ERRMODE_KEEP_LAST): keeps it as the last error (at most 511 characters).
// The source file and line are accepted for the caller's convenience and not shown.
//
// All functions are safe to call from several threads (one lock guards the reporter's state).
#pragma once

#include <cstdarg>

enum {
  REUSE_ERRMODE_PRINT = 1,
  REUSE_ERRMODE_COLLECT = 2,
  REUSE_ERRMODE_KEEP_LAST = 3
};

// Size of the reporter's line buffer (prefix, message and terminator).
inline constexpr int REUSE_MESSAGE_SIZE = 512;
// At most this many messages are collected in mode 2; the oldest are dropped beyond it.
inline constexpr int REUSE_MAX_COLLECTED = 1000;

// Receives every line the reporter prints (errors in mode 1, warnings, debug texts).
using reuse_message_fn = void (*)(const char* line);

// Reports "ERROR : '" + message. Never fails; the result is always 0.
int reuse_error(const char* message, const char* source_file, int source_line);
// printf-style variant: formats the message (cut to the line size) and reports it.
int reuse_errorf(const char* source_file, int source_line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Reports "WARNING  : '" + message when level is above the warning threshold.
void reuse_warning(int level, const char* message);
void reuse_warningf(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Reports "DEBUG : '" + message while debugging is switched on.
void reuse_debug(const char* message);
void reuse_debugf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Switches; each returns the previous value. An error mode other than 1, 2 or 3 is ignored.
int reuse_set_error_mode(int mode);
int reuse_set_warning_level(int level);
int reuse_set_debug(int on);
int reuse_get_error_mode();
int reuse_get_warning_level();
int reuse_get_debug();

// Installs the message callback (null: standard error) and returns the previous one.
reuse_message_fn reuse_set_message_callback(reuse_message_fn fn);

// The newest collected message (removed from the collection), else the kept last error
// (once), else null. The text stays valid until the calling thread's next call.
const char* reuse_pop_error();
// Number of messages collected in mode 2.
int reuse_error_count();
// Forgets every collected message and the kept last error.
void reuse_clear_errors();

// Reports with the caller's file and line.
#define REUSE_ERROR(msg) reuse_error((msg), __FILE__, __LINE__)
