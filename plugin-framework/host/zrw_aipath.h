// Host art helpers shared by the kernel plug-in and the document exporter.
#pragma once

#include <string>

#include "qxhost/ai_types.h"
#include "zrw_aiart.h"

// Whether a layer is tagged as one of the kernel's layers other than the 3D guide layer: its
// group carries a non-empty string tag "VUD_CG_LayerType" that is not "ZR_3DGuideLayer". The
// host's error when the layer has no group, else 0.
ASInt32 ZRW_IsTaggedNonGuideLayer(AILayerHandle layer, AIBoolean* tagged);
// The same as a plain answer (false also when the layer cannot be read).
inline bool ReadLayerTypeTag(AILayerHandle layer) {
  AIBoolean tagged = false;
  return ZRW_IsTaggedNonGuideLayer(layer, &tagged) == 0 && tagged;
}

// Values of the dictionary of an art object, or of the current document when art is null;
// -1, -1.0 and "" when the dictionary or the entry is missing or the entry is of another kind. The text is the host's
// (valid until the entry changes) and at most 1023 bytes long, else "".
AIReal ZRW_ReadDictReal(AIArtHandle art, const char* key);
ASInt32 ZRW_ReadDictInteger(AIArtHandle art, const char* key);
std::string ZRW_ReadDictString(AIArtHandle art, const char* key);

// A path of the host's artwork, for the document exporter.
class ZRW_AIPath : public ZRW_AIArt {
 public:
  explicit ZRW_AIPath(AIArtHandle path) : ZRW_AIArt(path) {}
  ~ZRW_AIPath() override = default;
  // The path style of art (when given) or of this path ("AI Path Style Suite"): the host's
  // error, or 0 with the style. keep: a gradient transform found in the path's art style is
  // kept in the style's gradient matrix rather than re-centred on the path. The transform is the
  // first transform effect of the path's own art style on a radial gradient fill: its vertical
  // scale (fourth value, -100..100, not 0) scales the gradient; its moves (first and second
  // values, -1000..1000) scale how far the gradient follows the path's centre.
  ASInt32 GetPathStyle(AIPathStyle* style, AIArtHandle art, bool keep);
};

// The angle of the vector (x, y) in radians, -pi/2..3pi/2 (a vertical or null vector with no
// positive y: -pi/2).
double ZRW_VectorAngle(double x, double y);

// The dictionary reads under the names the document exporter uses (the same reads).
inline ASInt32 ReadArtDictionaryInteger(AIArtHandle art, const char* key) { return ZRW_ReadDictInteger(art, key); }
inline AIReal ReadArtDictionaryReal(AIArtHandle art, const char* key) { return ZRW_ReadDictReal(art, key); }
inline std::string ReadArtDictionaryString(AIArtHandle art, const char* key) { return ZRW_ReadDictString(art, key); }
