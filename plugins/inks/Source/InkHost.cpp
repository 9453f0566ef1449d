#include "InkHost.h"

#include <cstdio>
#include <cstring>

#include "QDPreferencesSuite.h"
#include "ZRBaseInk.h"

bool InkPreferenceSection(const char* name, std::string& section) {
  section = std::string(kInkManagerSection) + "/Inks/" + (name ? name : "");
  return section.size() <= 255;
}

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
  if (!e) *v = flag != 0;
  return e;
}
#undef INK_PREFS

ASErr InkDefaults(const char* name, float* angle, float* ruling, ASInt32* units, ASInt32* type, char* dotShape) {
  std::string section;
  if (!InkPreferenceSection(name, section)) return 1;
  const char* s = section.c_str();
  double r = 0;
  if (angle && !InkPrefs_GetReal(s, "InkAngle", &r)) *angle = static_cast<float>(r);
  if (ruling && !InkPrefs_GetReal(s, "InkLPI", &r)) *ruling = static_cast<float>(r);
  ASInt32 i = 0;
  if (units && !InkPrefs_GetInteger(s, "LPIUnits", &i)) *units = i;
  if (type && !InkPrefs_GetInteger(s, "InkType", &i) && i >= 0 && i <= 3) *type = i;
  char text[kQDPreferencesTextCapacity] = {};
  ASErr e = InkPrefs_GetString(s, "DotShapeCode", text);
  if (!e && dotShape) ZRCopyText(dotShape, text, kZRDotShapeBytes);
  return e;
}

bool InkHaveDocument() {
  AIDocumentHandle d = nullptr;
  return sAIDocumentSuite && sAIDocumentSuite->GetDocument(&d) == kNoErr && d;
}
AIDictionaryRef InkNonRecordedDictionary() {
  AIDictionaryRef d = nullptr;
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
