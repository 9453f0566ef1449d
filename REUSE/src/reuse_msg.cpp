#include "reuse/reuse_msg.h"

#include <cstdio>

#include "reuse/reuse_hooks.h"

namespace {

msg_callback_fn gCallback = nullptr;

}  // namespace

extern "C" {

int msg_to_text_sink(const char* text) { return QX_TextSink[0](text, 0); }

msg_callback_fn msg_get_callback(void) { return gCallback; }

namespace {
int DeliverText(const char* text) { return gCallback ? gCallback(text) : msg_to_text_sink(text); }
}  // namespace

KRN_print_fn KRN_print = &msg_print;
KRN_print_fn KRN_error_print = &msg_print;
KRN_print_fn KRN_console_print = &msg_print;

msg_callback_fn msg_set_callback(msg_callback_fn fn) {
  msg_callback_fn previous = gCallback;
  gCallback = fn;
  return previous;
}

int msg_vprint(const char* format, va_list values) {
  if (!format) return -1;
  char text[kMsgMaxText + 1];
  int n = std::vsnprintf(text, sizeof text, format, values);
  if (n < 0) return -1;
  if (n > kMsgMaxText) n = kMsgMaxText;
  return DeliverText(text) ? n : -1;
}

int msg_print(const char* format, ...) {
  va_list values;
  va_start(values, format);
  int n = msg_vprint(format, values);
  va_end(values);
  return n;
}

int LWQ_VPrintf(const char* format, ...) {
  if (!format) return -1;
  char text[kMsgMaxText + 1];
  va_list values;
  va_start(values, format);
  const int n = std::vsnprintf(text, sizeof text, format, values);
  va_end(values);
  if (n < 0) return -1;
  KRN_print_fn print = KRN_print ? KRN_print : &msg_print;
  return print("%s", text);
}

int C_message(const char* format, ...) {
  va_list values;
  va_start(values, format);
  int n = msg_vprint(format, values);
  va_end(values);
  return n;
}

int clib_message(const char* format, ...) {
  va_list values;
  va_start(values, format);
  int n = msg_vprint(format, values);
  va_end(values);
  return n;
}

int msg_format(char* buffer, size_t size, const char* templ, ...) {
  va_list values;
  va_start(values, templ);
  size_t n = 0;
  auto put = [&](char c) {
    if (buffer && n + 1 < size) buffer[n] = c;
    ++n;
  };
  for (const char* p = templ ? templ : ""; *p; ++p) {
    if (*p == '#') {
      char number[16];
      std::snprintf(number, sizeof number, "%d", va_arg(values, int));
      for (const char* q = number; *q; ++q) put(*q);
    } else if (*p == '\'') {
      const char* text = va_arg(values, const char*);
      for (const char* q = text ? text : ""; *q; ++q) put(*q);
    } else {
      put(*p);
    }
  }
  va_end(values);
  if (buffer && size) buffer[n < size ? n : size - 1] = 0;
  return static_cast<int>(n);
}

int msg_printf(const char* format, ...) {
  va_list values;
  va_start(values, format);
  int n = msg_vprint(format, values);
  va_end(values);
  return n;
}

void KRN_reset_print_hooks(void) {
  KRN_print = &msg_print;
  KRN_console_print = &msg_print;
  KRN_error_print = &msg_print;
  gCallback = nullptr;
}

void LWQ_DebugBreak(void) { KRN_print("debug break\n"); }
}
