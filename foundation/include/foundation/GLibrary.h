// Start and end of the foundation library (use-counted), and small services.
#pragma once

#include "foundation/GString.h"

// Returns true when the library is usable. Only the first call does the work.
bool GLibraryStart();
// The last call releases the library's process-wide state.
void GLibraryEnd();
int32_t GLibraryUseCount();

// The same under the names of the library's users: GInitialize is use-counted
// (true when the library is usable), GTerminate stops it once. The platform
// layer's start and stop bracket the library the same way.
bool GInitialize();
void GTerminate();
bool GPlatformLayerStart();
void GPlatformLayerStop();

// Parts that start after the library's own objects and stop before them, in
// reverse order of registration (inter-process messaging registers here). A
// hook added while the library runs is started at once.
struct GLibraryHook {
    void (*start)();
    void (*stop)();
};
void GAddLibraryHook(const GLibraryHook& hook);

// Brackets a scope with GInitialize and GTerminate.
class GLibraryUser {
public:
    GLibraryUser() : started_(GInitialize()) {}
    ~GLibraryUser()
    {
        if (started_)
            GTerminate();
    }
    GLibraryUser(const GLibraryUser&) = delete;
    GLibraryUser& operator=(const GLibraryUser&) = delete;
    bool IsStarted() const { return started_; }

private:
    bool started_;
};

// The user's unit of measurement: 0 "pt", 1 "p", 2 "in", 3 "cm", 4 "mm".
void GSetMeasurementUnit(int32_t index);
int32_t GGetMeasurementUnit();
const char* GGetMeasurementUnitName(int32_t index);
double GGetMeasurementUnitSize(int32_t index);

// Line-end mode used when texts are written: CR and/or LF.
void GSetLineEndMode(bool cr, bool lf);
inline void GSetLineEndFlags(bool cr, bool lf) { GSetLineEndMode(cr, lf); }
bool GLineEndCR();
bool GLineEndLF();

// Process identifier.
int32_t GGetProcessId();
