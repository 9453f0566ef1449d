/*
 * Formats decoder messages and passes them to the caller's Control, and supplies a shared Control
 * that discards them.
 */
#include "odl/decode_control.h"

#include <cstdarg>
#include <cstdio>

namespace odl {

namespace {
struct NullControl final : Control {
  void Message(const char*, const char*, int, int, const char*, const char*) override {}
};
}  // namespace

Control* Control_Null() {
  static NullControl null;
  return &null;
}

void Control_Message(Control* controller, const char* sender, const char* file, int line,
                     int severity, const char* id, const char* format, ...) {
  // Without a controller the message is dropped.
  if (!controller) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 1023 characters.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  controller->Message(sender, file, line, severity, id, text);
}

}  // namespace odl
