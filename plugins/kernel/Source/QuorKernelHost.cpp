#include "QuorKernelHost.h"

#include <string>

#include "zrw_suites.h"

namespace {
SPPluginRef gKernelPlugin = nullptr;
}

void ZRW_SetKernelPluginRef(SPPluginRef plugin) { gKernelPlugin = plugin; }
SPPluginRef ZRW_GetKernelPluginRef() { return gKernelPlugin; }

void ZRW_KernelMessage(const char* title, const char* message) {
  if (!sAIUserSuite) return;
  std::string text = title ? title : "";
  if (message && *message) text += std::string(text.empty() ? "" : "\n") + message;
  sAIUserSuite->MessageAlert(ai::UnicodeString(text));
}
