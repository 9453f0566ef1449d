// "QD Preferences Suite" version 1: the shared preference store of the preferences plug-in.
// Every function takes a section and a key (zero-ended 8-bit texts) and returns 0 on success.
// Functions 0 to 28 use the shared preferences file when a section is given and the host's own
// preferences when the section is null; functions 29 to 57 always use the host's preferences,
// the section passed on as the host's prefix. The order of the functions is the interface
// between the plug-ins and never changes.
//
// Results from the shared file: 0, 1 (missing, not convertible or failed) and 3 (removal from a
// missing section). A text read into a caller's buffer (GetString) is at most
// kQDPreferencesTextCapacity bytes with its terminating zero: a longer stored text counts as
// missing and leaves the buffer as it was.
#pragma once

#include <cstdint>

#include "qxhost/ai_suites.h"

#define kQDPreferencesSuite "QD Preferences Suite"
constexpr ASInt32 kQDPreferencesSuiteVersion = 1;
constexpr int kQDPreferencesTextCapacity = 256;

struct QDPreferencesSuite {
#define QD_PREFERENCE_FUNCTIONS(Prefix)                                                                      \
  ASErr (*Prefix##GetBoolean)(const char* section, const char* key, ASInt32* flag);                          \
  ASErr (*Prefix##PutBoolean)(const char* section, const char* key, ASInt32 flag);                           \
  ASErr (*Prefix##GetInteger)(const char* section, const char* key, ASInt32* value);                         \
  ASErr (*Prefix##PutInteger)(const char* section, const char* key, ASInt32 value);                          \
  ASErr (*Prefix##GetReal)(const char* section, const char* key, double* value);                             \
  ASErr (*Prefix##PutReal)(const char* section, const char* key, double value);                              \
  ASErr (*Prefix##GetString)(const char* section, const char* key, char* buffer);                            \
  ASErr (*Prefix##PutString)(const char* section, const char* key, const char* text);                        \
  ASErr (*Prefix##GetUnicodeString)(const char* section, const char* key, ai::UnicodeString& text);          \
  ASErr (*Prefix##PutUnicodeString)(const char* section, const char* key, const ai::UnicodeString& text);    \
  ASErr (*Prefix##GetBlock)(const char* section, const char* key, void* buffer, ASInt32 size);               \
  ASErr (*Prefix##PutBlock)(const char* section, const char* key, const void* buffer, ASInt32 size);         \
  ASErr (*Prefix##GetIntegerB)(const char* section, const char* key, ASInt32* value);                        \
  ASErr (*Prefix##PutIntegerB)(const char* section, const char* key, ASInt32 value);                         \
  ASErr (*Prefix##GetIntegerC)(const char* section, const char* key, ASInt32* value);                        \
  ASErr (*Prefix##PutIntegerC)(const char* section, const char* key, ASInt32 value);                         \
  ASErr (*Prefix##GetLengthPrefixedString)(const char* section, const char* key, unsigned char* buffer);     \
  ASErr (*Prefix##PutLengthPrefixedString)(const char* section, const char* key, const unsigned char* text); \
  ASErr (*Prefix##GetIntegerD)(const char* section, const char* key, ASUInt32* value);                       \
  ASErr (*Prefix##PutIntegerD)(const char* section, const char* key, const ASUInt32* value);                 \
  ASErr (*Prefix##GetPoint)(const char* section, const char* key, AIPoint* value);                           \
  ASErr (*Prefix##PutPoint)(const char* section, const char* key, const AIPoint* value);                     \
  ASErr (*Prefix##GetRect)(const char* section, const char* key, AIRect* value);                             \
  ASErr (*Prefix##PutRect)(const char* section, const char* key, const AIRect* value);                       \
  ASErr (*Prefix##GetFilePath)(const char* section, const char* key, ai::FilePath& path);                    \
  ASErr (*Prefix##PutFilePath)(const char* section, const char* key, const ai::FilePath& path);              \
  ASErr (*Prefix##RemovePreference)(const char* section, const char* key);                                   \
  ASErr (*Prefix##GetInteger64)(const char* section, const char* key, int64_t* value);                       \
  ASErr (*Prefix##PutInteger64)(const char* section, const char* key, int64_t value);
  QD_PREFERENCE_FUNCTIONS()      // 0 to 28
  QD_PREFERENCE_FUNCTIONS(Host)  // 29 to 57
#undef QD_PREFERENCE_FUNCTIONS
  void* reserved[3];  // 58 to 60, null
};
static_assert(sizeof(QDPreferencesSuite) == 61 * sizeof(void*));
