// Start and stop of the font library (use-counted): message texts, the built-in
// encodings, the restricted families; the last stop also removes the opener and
// its FreeType library. Callers let go of their handles before the last stop.
#pragma once

#include <cstdint>

void GFInitialize();
void GFTerminate();
int32_t GFGetUseCount();
