// The kernel's host wrappers: the host's alert for the kernel's messages, and the plug-in
// reference the kernel's host calls use.
#pragma once

#include <string>

#include "qxhost/ai_types.h"
// The tagged-layer test, the dictionary reads and the path wrapper (the plug-in framework's).
#include "zrw_aipath.h"

void ZRW_SetKernelPluginRef(SPPluginRef plugin);
SPPluginRef ZRW_GetKernelPluginRef();
// Shows the host's alert with the title (translated when asked) and below it the message as
// given; answers value unchanged, so that a caller can return through it.
int32_t ZRW_KernelMessage(int32_t value, const char* title, bool translate, const char* message);
// Shows the text in the host's message alert.
void Quor_ShowMessageAlert(const char* text);
// The kernel's alert: the format is translated, formatted when it holds a '%', cut to 255
// UTF-16 units at a whole character and shown with the host's message alert. No interaction
// check: the kernel's reports are shown whenever the host can show them.
void ZRW_KernelAlert(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The kernel's error reporters: "An error of type 3.<number> occurred." (or 4.) and a line
// that asks the user to contact the supplier, through ZRW_KernelAlert.
void QuorPlugin_ReportKernelError3(int number);
void QuorPlugin_ReportKernelError4(int number);
