/*
 * Wraps the host suites for the rest of the ink manager, so callers need not test for a missing
 * suite themselves. The preference wrappers share one guard that turns a missing suite into an
 * error code. Stored ink defaults are looked up through them, falling back from the ink's own
 * section to shared settings and then to built-in numbers. The document helpers go through one
 * check that both suite and document exist, and a dictionary obtained here must be given back
 * through the release helper.
 */
#include "InkHost.h"

#include <cstdio>
#include <cstring>

#include "QDPreferencesSuite.h"
#include "ZRBaseInk.h"

// The fixed part takes 28 bytes, so a name of up to 227 bytes fits. A null name gives the bare
// prefix, and the string is filled in even when the result is false.
bool InkPreferenceSection(const char* name, std::string& section) {
  section = std::string(kInkManagerSection) + "/Inks/" + (name ? name : "");
  return section.size() <= 255;
}

// The suite pointer is tested at each call, and without a suite the call's arguments are not
// evaluated, so output parameters keep their values.
#define INK_PREFS(call) (sQDPreferencesSuite ? sQDPreferencesSuite->call : kSPSuiteNotFoundError)
ASErr InkPrefs_PutReal(const char* s, const char* k, double v) { return INK_PREFS(PutReal(s, k, v)); }
ASErr InkPrefs_PutInteger(const char* s, const char* k, ASInt32 v) { return INK_PREFS(PutInteger(s, k, v)); }
ASErr InkPrefs_PutString(const char* s, const char* k, const char* v) { return INK_PREFS(PutString(s, k, v)); }
ASErr InkPrefs_PutBoolean(const char* s, const char* k, bool v) { return INK_PREFS(PutBoolean(s, k, v ? 1 : 0)); }
ASErr InkPrefs_GetReal(const char* s, const char* k, double* v) { return INK_PREFS(GetReal(s, k, v)); }
ASErr InkPrefs_GetInteger(const char* s, const char* k, ASInt32* v) { return INK_PREFS(GetInteger(s, k, v)); }
ASErr InkPrefs_GetString(const char* s, const char* k, char* b) { return INK_PREFS(GetString(s, k, b)); }
ASErr InkPrefs_GetBoolean(const char* s, const char* k, bool* v) {
  ASInt32 flag = 0;
  ASErr e = INK_PREFS(GetBoolean(s, k, &flag));
  // The suite reports an ASInt32, so it is read into a local first; the caller's bool changes only
  // on success.
  if (!e) *v = flag != 0;
  return e;
}
#undef INK_PREFS

ASErr InkDefaults(const char* name, float* angle, float* ruling, ASInt32* units, ASInt32* type, char* dotShape) {
  std::string section;
  if (!InkPreferenceSection(name, section)) return 1;
  const char* s = section.c_str();
  static const char* const kAngleKeys[4] = {"GLOBALPREF_PROCESS_CYAN", "GLOBALPREF_PROCESS_MAGENTA",
                                            "GLOBALPREF_PROCESS_YELLOW", "GLOBALPREF_PROCESS_BLACK"};
  static const char* const kRulingKeys[4] = {"GLOBALPREF_CYAN_RULING", "GLOBALPREF_MAGENTA_RULING",
                                             "GLOBALPREF_YELLOW_RULING", "GLOBALPREF_BLACK_RULING"};
  static const double kAngles[4] = {22.5, 52.5, 7.5, 82.5};
  // Later reads override earlier ones. For a spot ink with GLOBALPREF_SPOT 30 and InkAngle 15 the
  // angle becomes 15; with neither stored it stays 45. Process inks consult only the shared keys,
  // not their own section.
  double a = 45, r = 120, v = 0;
  if (int p = ZRProcessIndex(name); p >= 0) {
    a = kAngles[p];
    if (!InkPrefs_GetReal(kInkManagerSection, kAngleKeys[p], &v)) a = v;
    if (!InkPrefs_GetReal(kInkManagerSection, kRulingKeys[p], &v)) r = v;
  } else {
    if (!InkPrefs_GetReal(kInkManagerSection, "GLOBALPREF_SPOT", &v)) a = v;
    if (!InkPrefs_GetReal(s, "InkAngle", &v)) a = v;
    if (!InkPrefs_GetReal(kInkManagerSection, "GLOBALPREF_SPOT_RULING", &v)) r = v;
    if (!InkPrefs_GetReal(s, "InkLPI", &v)) r = v;
  }
  if (angle) *angle = static_cast<float>(a);
  if (ruling) *ruling = static_cast<float>(r);
  ASInt32 i = 0;
  // Values outside the accepted range are ignored like missing ones, so the caller should preset
  // units and type.
  if (units && !InkPrefs_GetInteger(s, "LPIUnits", &i) && (i == 0 || i == 1)) *units = i;
  if (type && !InkPrefs_GetInteger(s, "InkType", &i) && i >= 0 && i <= 3) *type = i;
  char text[kQDPreferencesTextCapacity] = {};
  if (dotShape) dotShape[0] = 0;
  ASErr e = InkPrefs_GetString(s, "DotShapeCode", text);
  if (!e && text[0]) {
    if (dotShape) ZRCopyText(dotShape, text, kZRDotShapeBytes);
    return kNoErr;
  }
  // Without a dot-shape code, a positive index is turned into its display name and parsed. The
  // return value still reports the DotShapeCode read, even if the index supplied the shape.
  ASInt32 index = -1;
  char display[kZRNameBytes];
  if (dotShape && !InkPrefs_GetInteger(s, "InkDotShape", &index) && index > 0 &&
      GetDotShapeDisplayNameByIndex(index, display))
    ParseDotShapeDisplayName(display, dotShape);
  return e;
}

bool InkHaveDocument() {
  AIDocumentHandle d = nullptr;
  return sAIDocumentSuite && sAIDocumentSuite->GetDocument(&d) == kNoErr && d;
}
AIDictionaryRef InkNonRecordedDictionary() {
  AIDictionaryRef d = nullptr;
  // InkHaveDocument runs first because it also proves that the suite pointer is set before it is
  // used here.
  if (!InkHaveDocument() || sAIDocumentSuite->GetNonRecordedDictionary(&d)) return nullptr;
  return d;
}
AIDictionaryRef InkRecordedDictionary() {
  AIDictionaryRef d = nullptr;
  if (!InkHaveDocument() || sAIDocumentSuite->GetDictionary(&d)) return nullptr;
  return d;
}
void InkRelease(AIDictionaryRef d) {
  if (d && sAIDictionarySuite) sAIDictionarySuite->Release(d);
}
void InkSetDocumentModified() {
  if (InkHaveDocument()) sAIDocumentSuite->SetDocumentModified(true);
}
bool InkCustomColorValid(AICustomColorHandle h) {
  return h && sAICustomColorSuite && sAICustomColorSuite->IsValidHandle(h);
}
