// The kernel's host wrappers: the host's alert for the kernel's messages, and the plug-in
// reference the kernel's host calls use.
#pragma once

#include <string>

#include "qxhost/ai_types.h"

void ZRW_SetKernelPluginRef(SPPluginRef plugin);
SPPluginRef ZRW_GetKernelPluginRef();
// Shows the host's error alert with a title and a message (both translated by the caller).
void ZRW_KernelMessage(const char* title, const char* message);

// Values of the dictionary of an art object, or of the current document when art is null;
// 0, 0.0 and "" when the entry is missing or of another kind. The text is the host's (valid
// until the entry changes) and at most 1023 bytes long, else "".
AIReal ZRW_ReadDictReal(AIArtHandle art, const char* key);
ASInt32 ZRW_ReadDictInteger(AIArtHandle art, const char* key);
std::string ZRW_ReadDictString(AIArtHandle art, const char* key);

// The angle of the vector (x, y) in radians, -pi..pi.
double ZRW_VectorAngle(double x, double y);
