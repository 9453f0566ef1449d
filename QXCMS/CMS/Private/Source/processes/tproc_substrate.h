// A process variant made under a correction group whose background is a substrate of its own
// (a paper other than the process's white) prints on that substrate: its colours are corrected
// by the background correction made for the substrate.
#pragma once

#include <cstdint>

class TLibrary;
class TProc;

// Gives the process the background correction of its correction group's background; 0 also
// when there is nothing to correct (no group, no background, a background of the process's own
// white), -1 when the correction cannot be made (the process is left uncorrected).
int32_t AttachSubstrateCorrection(TLibrary *library, TProc *process);
