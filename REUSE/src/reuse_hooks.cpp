#include "reuse/reuse_hooks.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

int WriteTo(FILE* stream, const char* text, int newline) {
  if (text) std::fputs(text, stream);
  if (newline) std::fputc('\n', stream);
  std::fflush(stream);
  return 1;
}
int StandardOutputSink(const char* text, int newline) { return WriteTo(stdout, text, newline); }
int StandardErrorSink(const char* text, int newline) { return WriteTo(stderr, text, newline); }

void StandardErrorPrint(const char* format, ...) {
  if (!format) return;
  va_list values;
  va_start(values, format);
  std::vfprintf(stderr, format, values);
  va_end(values);
}

QX_FatalErrorProc gFatal[4] = {};

[[noreturn]] void Fatal(int type, int32_t code) {
  if (QX_FatalErrorProc reporter = gFatal[type - 1]) {
    reporter(code);
  } else {
    std::fprintf(stderr, "An error of type %d.%u occured.\n", type, static_cast<unsigned>(code));
    std::fprintf(stderr, "Please contact VornBrennick.\n");
  }
  std::fflush(nullptr);
  std::exit(1);
}

}  // namespace

extern "C" {

QX_TextSinkProc QX_TextSink[kQX_TextSinkCount] = {&StandardOutputSink, &StandardErrorSink, &StandardErrorSink};
QX_DebugPrintProc QX_DebugPrintHook[kQX_DebugPrintHookCount] = {&StandardErrorPrint, &StandardErrorPrint};

void QX_ResetOutputHooks(void) {
  QX_TextSink[0] = &StandardOutputSink;
  QX_TextSink[1] = QX_TextSink[2] = &StandardErrorSink;
  QX_DebugPrintHook[0] = QX_DebugPrintHook[1] = &StandardErrorPrint;
}

void fatal_error_set_handler1(QX_FatalErrorProc handler) { gFatal[0] = handler; }
void fatal_error_set_handler2(QX_FatalErrorProc handler) { gFatal[1] = handler; }
void set_fatal_error_type1_handler(QX_FatalErrorProc handler) { fatal_error_set_handler1(handler); }
void set_fatal_error_type2_handler(QX_FatalErrorProc handler) { fatal_error_set_handler2(handler); }
void QX_SetFatalErrorHook1(QX_FatalErrorProc reporter) { fatal_error_set_handler1(reporter); }
void QX_SetFatalErrorHook2(QX_FatalErrorProc reporter) { fatal_error_set_handler2(reporter); }
int QX_CallFatalErrorHook1(int32_t code) {
  if (!gFatal[0]) return 0;
  gFatal[0](code);
  return 1;
}
void QX_SetFatalErrorHook3(QX_FatalErrorProc reporter) { gFatal[2] = reporter; }
void QX_SetFatalErrorHook4(QX_FatalErrorProc reporter) { gFatal[3] = reporter; }
void set_fatal_error_hook3(QX_FatalErrorProc reporter) { QX_SetFatalErrorHook3(reporter); }
void set_fatal_error_hook4(QX_FatalErrorProc reporter) { QX_SetFatalErrorHook4(reporter); }

void fatal_error_type1(int32_t code) { Fatal(1, code); }
void fatal_error_type2(int32_t code) { Fatal(2, code); }
void fatal_error_type3(int32_t code) { Fatal(3, code); }
void fatal_error_type4(int32_t code) { Fatal(4, code); }
}
