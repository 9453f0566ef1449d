// The ink manager's small host chores: the shared preferences ("QD Preferences Suite", skipped
// when the suite is missing), the ink defaults of a name, the current document and its
// dictionaries, and custom-colour handle checks.
#pragma once

#include <string>

#include "qxhost/ai_types.h"
#include "zrw_suites.h"

constexpr const char* kInkManagerSection = "VelmoraLIVE/InkManager";

// "VelmoraLIVE/InkManager/Inks/<name>"; false when the section would exceed 255 bytes.
bool InkPreferenceSection(const char* name, std::string& section);
ASErr InkPrefs_PutReal(const char* section, const char* key, double v);
ASErr InkPrefs_PutInteger(const char* section, const char* key, ASInt32 v);
ASErr InkPrefs_PutString(const char* section, const char* key, const char* v);
ASErr InkPrefs_PutBoolean(const char* section, const char* key, bool v);
ASErr InkPrefs_GetReal(const char* section, const char* key, double* v);
ASErr InkPrefs_GetInteger(const char* section, const char* key, ASInt32* v);
ASErr InkPrefs_GetString(const char* section, const char* key, char* buffer);  // 1024 bytes
ASErr InkPrefs_GetBoolean(const char* section, const char* key, bool* v);
// The defaults stored for an ink name; missing values leave the outputs as they are. 0 when a
// dot-shape code is stored, else the preference store's result.
ASErr InkDefaults(const char* name, float* angle, float* ruling, ASInt32* units, ASInt32* type, char* dotShape);

bool InkHaveDocument();
// The document's dictionaries (a reference the caller releases with InkRelease), null when
// there is none.
AIDictionaryRef InkNonRecordedDictionary();
AIDictionaryRef InkRecordedDictionary();
void InkRelease(AIDictionaryRef d);
void InkSetDocumentModified();
bool InkCustomColorValid(AICustomColorHandle h);
