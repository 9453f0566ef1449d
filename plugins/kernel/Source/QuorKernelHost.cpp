/*
 * Turns kernel reports into host alerts: one path joins a title and a finished message, the other
 * translates a format and fills in its arguments. Both end at sAIUserSuite and show nothing while
 * that pointer is null.
 */
#include "QuorKernelHost.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <cstdarg>
#include <cstdio>

#include "zrw_ailanguage.h"
#include "zrw_suites.h"

namespace {
SPPluginRef gKernelPlugin = nullptr;
}

void ZRW_SetKernelPluginRef(SPPluginRef plugin) { gKernelPlugin = plugin; }
SPPluginRef ZRW_GetKernelPluginRef() { return gKernelPlugin; }

int32_t ZRW_KernelMessage(int32_t value, const char* title, bool translate, const char* message) {
  std::string text = title ? title : "";
  if (translate && !text.empty()) {
    const char* translated = QX_TranslateText(text.c_str());
    // A null or empty translation keeps the title as given.
    if (translated && *translated) text = translated;
  }
  if (message && *message) text += std::string(text.empty() ? "" : "\n") + message;
  Quor_ShowMessageAlert(text.c_str());
  return value;
}

void Quor_ShowMessageAlert(const char* text) {
  if (sAIUserSuite) sAIUserSuite->MessageAlert(ai::UnicodeString(text ? text : ""));
}

void ZRW_KernelAlert(const char* format, ...) {
  if (!sAIUserSuite) return;
  const char* translated = QX_TranslateText(format ? format : "");
  std::string text = translated ? translated : "";
  // The arguments are read by the translated text, so a translation must keep the conversions of
  // the format in type and order.
  if (text.find('%') != std::string::npos) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n = std::vsnprintf(buffer, sizeof buffer, text.c_str(), args);
#pragma GCC diagnostic pop
    va_end(args);
    text = n < 0 ? std::string() : std::string(buffer);  // a longer text is cut by the buffer
  }
  std::u16string wide = ai::UnicodeString(text).as_UTF16();
  if (wide.size() > 255) {
    size_t cut = 255;
    // If unit 254 is a high surrogate, its low half would fall past the cut, so 254 units remain
    // instead of 255.
    if (wide[cut - 1] >= 0xD800 && wide[cut - 1] <= 0xDBFF) --cut;  // keep surrogate pairs whole
    wide.resize(cut);
  }
  sAIUserSuite->MessageAlert(ai::UnicodeString(wide));
}

void QuorPlugin_ReportKernelError3(int number) {
  // Translation sees the text with %i still in it, so one entry serves every number.
  ZRW_KernelAlert("An error of type 3.%i occurred.\nPlease contact your supplier.", number);
}

void QuorPlugin_ReportKernelError4(int number) {
  ZRW_KernelAlert("An error of type 4.%i occurred.\nPlease contact your supplier.", number);
}
