// Start and end of the foundation library (use-counted), and small services.
#pragma once

#include "foundation/GString.h"

// Returns true when the library is usable. Only the first call does the work.
bool GLibraryStart();
// The last call releases the library's process-wide state.
void GLibraryEnd();
int32_t GLibraryUseCount();

// The user's unit of measurement: 0 "pt", 1 "p", 2 "in", 3 "cm", 4 "mm".
void GSetMeasurementUnit(int32_t index);
int32_t GGetMeasurementUnit();
const char* GGetMeasurementUnitName(int32_t index);
double GGetMeasurementUnitSize(int32_t index);

// Line-end mode used when texts are written: CR and/or LF.
void GSetLineEndMode(bool cr, bool lf);
bool GLineEndCR();
bool GLineEndLF();

// Process identifier.
int32_t GGetProcessId();
