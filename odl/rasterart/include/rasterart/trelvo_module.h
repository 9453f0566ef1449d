// The raster art's module initialiser: the base types, the image I/O base, file-type detection,
// the acquisition pipe, the native raster, JPEG, TIFF, PSD, EPS and DCS modules and the
// display-image manager, in this order, stopping at the first that fails. True once they all
// are; later calls answer at once, a failure is tried again on the next call.
#pragma once

#include <initializer_list>

// Runs the initialisers in order until one fails (false); `started` keeps a success, so a later
// call runs none of them.
bool TrelvoRunModuleInitialisers(std::initializer_list<bool (*)()> initialisers, bool& started);

extern "C" bool __QX_INITIALIZATION_FUNCTION_odlairast__();
