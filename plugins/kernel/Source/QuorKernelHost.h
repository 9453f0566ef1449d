// The kernel's host wrappers: the host's alert for the kernel's messages, and the plug-in
// reference the kernel's host calls use.
#pragma once

#include "qxhost/ai_types.h"

void ZRW_SetKernelPluginRef(SPPluginRef plugin);
SPPluginRef ZRW_GetKernelPluginRef();
// Shows the host's error alert with a title and a message (both translated by the caller).
void ZRW_KernelMessage(const char* title, const char* message);
