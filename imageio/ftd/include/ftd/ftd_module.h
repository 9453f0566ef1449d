// The start of file-type detection: the base types, the image I/O base and the name search,
// then every class of detection, in order. Remembers only success.
#pragma once

extern "C" bool __QX_INITIALIZATION_FUNCTION_FTD__();
