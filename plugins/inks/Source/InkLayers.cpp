/*
 * Answers yes-or-no questions about layers from marks on the layer's first art object, its group,
 * and from the visibility and print flags of the layer tree. The variants with a flag pointer
 * report host errors, while the plain bool ones turn an error into "no", which lets the filters
 * combine them directly.
 */
#include "InkLayers.h"

#include <cstring>

#include "InkHost.h"
#include "ZRInkRecordList.h"
#include "tdict_params.h"
#include "zrw_artiterator.h"
#include "zrw_arttags.h"

ASErr IsCadLayer(AILayerHandle layer, ASUInt8* flag) {
  *flag = 0;
  AIArtHandle group = nullptr;
  if (ASErr e = sAIArtSuite->GetFirstArtOfLayer(layer, &group)) return e;
  const void* value = nullptr;
  // A missing or empty tag means no CAD layer, and so does the value "ZR_3DGuideLayer"; other text
  // sets the flag.
  if (sAITagSuite && sAITagSuite->GetTag(group, "VUD_CG_LayerType", "string", &value) == kNoErr && value) {
    const char* text = static_cast<const char*>(value);
    if (text[0] && std::strcmp(text, "ZR_3DGuideLayer") != 0) *flag = 1;
  }
  return kNoErr;
}
bool IsCadLayer(AILayerHandle layer) {
  ASUInt8 f = 0;
  return IsCadLayer(layer, &f) == kNoErr && f;
}

ASErr LayerIsExcludedFromScan(AILayerHandle layer, ASUInt8* flag) {
  *flag = 0;
  AIArtHandle group = nullptr;
  if (ASErr e = sAIArtSuite->GetFirstArtOfLayer(layer, &group)) return e;
  AIDictionaryRef d = nullptr;
  if (ASErr e = sAIArtSuite->GetDictionary(group, &d)) return e;
  AIBoolean v = false;
  ASErr e = sAIDictionarySuite->GetBooleanEntry(d, sAIDictionarySuite->Key("INKMAN_DO_NOT_SCAN"), &v);
  // The dictionary is released before the result is examined, so every path from here on gives the
  // reference back.
  InkRelease(d);
  if (e == kNoErr) *flag = v ? 1 : 0;
  // "NOKY" means the entry was never written, which is the normal state of a layer that takes part
  // in scans, so it counts as success with the flag at 0.
  return e == QXFourCC("NOKY") || e == kNoErr ? kNoErr : e;
}
bool LayerIsExcludedFromScan(AILayerHandle layer) {
  ASUInt8 f = 0;
  return LayerIsExcludedFromScan(layer, &f) == kNoErr && f;
}

int ExcludedOrCadLayerFilter(AILayerHandle layer) { return LayerIsExcludedFromScan(layer) || IsCadLayer(layer); }
int ExcludedLayerFilter(AILayerHandle layer) { return LayerIsExcludedFromScan(layer) ? 1 : 0; }

namespace {
// Whether a layer of this chain of siblings, or of their sub-layers, is hidden or non-printing.
bool HiddenOrNonPrintingBelow(AILayerHandle layer, int depth) {
  // The depth limit and the sibling guard below bound the walk even if the host returned a cyclic
  // layer chain.
  if (depth > 64) return false;
  for (int guard = 0; layer && guard < 100000; ++guard) {
    // Both start as true, so a query that fails without writing its output does not make the layer
    // count as hidden.
    AIBoolean visible = true, printed = true;
    sAILayerSuite->GetLayerVisible(layer, &visible);
    sAILayerSuite->GetLayerPrinted(layer, &printed);
    if (!visible || !printed) return true;
    AILayerHandle child = nullptr;
    if (sAILayerSuite->GetLayerFirstChild(layer, &child) == kNoErr && child && HiddenOrNonPrintingBelow(child, depth + 1))
      return true;
    AILayerHandle next = nullptr;
    if (sAILayerSuite->GetNextLayer(layer, &next) != kNoErr) break;
    layer = next;
  }
  return false;
}
}  // namespace

bool AnyLayerHiddenOrNonPrinting() {
  AILayerHandle first = nullptr;
  if (!sAILayerSuite || sAILayerSuite->GetFirstLayer(&first) || !first) return false;
  return HiddenOrNonPrintingBelow(first, 0);
}
