// Where the stream decoders send their messages. The kernel's controller plugs in through the
// Control interface; a null controller (a null pointer, or Control_Null()) drops messages.
#pragma once

namespace odl {

struct Control {
  virtual ~Control() = default;
  // One formatted message: sender class name, source location, severity (1 Info, 2 Warn,
  // 3 Error, 4 Cancel, 5 Severe), upper-case identifier and text.
  virtual void Message(const char* sender, const char* file, int line, int severity,
                       const char* id, const char* text) = 0;
};

// The controller that drops every message.
Control* Control_Null();

// Formats the text (printf rules, at most 1023 bytes kept) and hands it to the controller;
// a null controller drops it.
void Control_Message(Control* controller, const char* sender, const char* file, int line,
                     int severity, const char* id, const char* format, ...)
    __attribute__((format(printf, 7, 8)));

}  // namespace odl
