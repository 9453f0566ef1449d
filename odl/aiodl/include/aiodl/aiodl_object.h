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

// One operation on a path's geometry: Object Lineart with the consume and reuse modes and the
// path id (in and out). The consumer's answer decides: 0 or more, the geometry is sent and the
// operation completes; negative with a positive id, the consumer reuses the geometry it holds
// and the operation completes without it; negative with id 0, nothing is done. The id becomes
// the answer, or 0 when it is negative. True when the operation completed.
bool ODLPAI_LineartOperation(ODLP_TAI* exporter, AIArtHandle art, int32_t consume, int32_t reuse, uint32_t* id);
// A path with neither fill nor stroke: its geometry rendered with No_Render and released.
void EmitUnpaintedPath(ODLP_TAI* exporter, AIArtHandle art);
// The clip of a path (even-odd or non-zero winding) on the geometry of id; true when a clip
// was opened (the caller counts it).
bool EmitPathClip(ODLP_TAI* exporter, AIArtHandle art, bool evenOdd, int32_t reuse, uint32_t* id);

// The dash of a stroke: the host's lengths and offset widened to double; a count of 0 or less
// sends no dash. A count above the style's array is cut to the array.
void EmitStrokeDash(ODLP_TAI* exporter, const AIDashStyle& dash);
// The stroke width and parameters: cap and join 0, 1 or 2 (any other value 0) and the miter
// angle in degrees, asin(1 / miter limit) * 360 / pi (a limit below 1 counts as 1).
void EmitStrokeParams(ODLP_TAI* exporter, const AIStrokeStyle& stroke);

// The paint modes of the art dispatcher: fill and stroke as the style says, fill only, stroke
// only, clip only.
enum ODLPAI_PaintMode : int32_t {
  kODLPAI_PaintStyle = 0,
  kODLPAI_PaintFill = 1,
  kODLPAI_PaintStroke = 2,
  kODLPAI_PaintClip = 3
};
// One path or compound path as lineart: fill, stroke and clip on one geometry sent once and
// reused by the consumer, released at the end. styled: the paint comes from the art style.
// Returns 0.
int32_t ExportPathArt(ODLP_TAI* exporter, AIArtHandle art, int32_t paintMode, bool styled);
