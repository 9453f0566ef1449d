// The art-level export of paths: the geometry of a path, compound path or group of them sent to
// the exporter's current consumer, and the segment count of the flat-line rule.
#pragma once

#include "aiodl/odlp_aiclass.h"
#include "qxhost/ai_types.h"

// Sends the geometry (Moveto, Lineto, Curveto, ClosePath, host coordinates unchanged) of a path,
// or of the children of a group or compound path in order; true when a segment was sent. A
// path whose segments cannot be held is reported ('!MEM') and sends nothing.
bool EmitPathGeometry(ODLP_TAI* exporter, AIArtHandle art);
// The effective number of segments of the flat-line rule (a gradient fill on two segments or
// fewer is left out): the sum over the children of a group or compound path.
int32_t CountFlatSegments(AIArtHandle art);
