// Foreign art: a non-native PDF object of the host, written by the host as a one-page PDF into a
// temporary file and imported like a placed PDF page at the art's bounds.
#pragma once

#include <cstdint>

#include "qxhost/ai_types.h"

class ODLP_TAI;

// 0, or 'AQPF', 'AQDF' (host suites missing), 'TMPF' (no temporary name), 'FOFC' (the file
// cannot be created), 'FOAD' (the host cannot write the object), or the bounds query's result.
// The temporary file is created for its owner alone and is gone when the call returns.
int32_t ExportForeignArt(ODLP_TAI* exporter, AIArtHandle art);
// Whether "AI PDF Filter Suite" and "AI Data Filter Suite" were found by an earlier call (they
// are held for the process from then on).
bool ODLPAI_ForeignSuitesHeld();
// Installs it with the art walk (kind 14).
void ODLPAI_InstallForeignExporter();
