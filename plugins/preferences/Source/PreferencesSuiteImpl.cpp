// The functions of "QD Preferences Suite". With a section, functions 0 to 28 work on the shared
// store; without one, and always for functions 29 to 57, they call the host's preference suite
// at the slot the table below gives and return its result unchanged.
#include <cstring>

#include "PreferencesSuitePlugin.h"

namespace {

constexpr ASErr kStoreGone = 1;  // the plug-in has shut down: the shared store is gone

// Converters for the few places where the host's own functions take other types than the suite.
ASErr HostGetFlag(AIPreferenceSuite* h, const char* s, const char* k, ASInt32* flag) {
  AIBoolean b = 0;
  ASErr e = h->GetBooleanPreference(s, k, &b);
  if (!e && flag) *flag = b ? 1 : 0;
  return e;
}
ASErr HostPutFlag(AIPreferenceSuite* h, const char* s, const char* k, ASInt32 flag) {
  return h->PutBooleanPreference(s, k, flag != 0);
}
ASErr HostGetText(AIPreferenceSuite* h, const char* s, const char* k, char* buffer) {
  return h->GetStringPreference(s, k, buffer, kQDPreferencesTextCapacity);
}
ASErr HostPutUnsigned(AIPreferenceSuite* h, const char* s, const char* k, const ASUInt32* v) {
  return v ? h->PutUnsignedPreference(s, k, *v) : kBadParameterErr;
}

// One suite function pair: Name (store with a section, else host) and HostName (always host).
#define QD_PREFERENCE(Name, Params, StoreCall, HostCall)       \
  ASErr Name Params {                                          \
    if (section) {                                             \
      PreferencesStore* store = PreferencesSuite_Store();      \
      return store ? store->StoreCall : kStoreGone;            \
    }                                                          \
    AIPreferenceSuite* h = PreferencesSuite_HostPreferences(); \
    return h ? (HostCall) : kSPSuiteNotFoundError;             \
  }                                                            \
  ASErr Host##Name Params {                                    \
    AIPreferenceSuite* h = PreferencesSuite_HostPreferences(); \
    return h ? (HostCall) : kSPSuiteNotFoundError;             \
  }

#define S const char *section, const char *key
QD_PREFERENCE(GetBoolean, (S, ASInt32* v), GetInteger(section, key, v), HostGetFlag(h, section, key, v))
QD_PREFERENCE(PutBoolean, (S, ASInt32 v), PutInteger(section, key, v), HostPutFlag(h, section, key, v))
QD_PREFERENCE(GetInteger, (S, ASInt32* v), GetInteger(section, key, v), h->GetIntegerPreference(section, key, v))
QD_PREFERENCE(PutInteger, (S, ASInt32 v), PutInteger(section, key, v), h->PutIntegerPreference(section, key, v))
QD_PREFERENCE(GetReal, (S, double* v), GetReal(section, key, v), h->GetRealPreference(section, key, v))
QD_PREFERENCE(PutReal, (S, double v), PutReal(section, key, v), h->PutRealPreference(section, key, v))
QD_PREFERENCE(GetString, (S, char* v), GetText(section, key, v, kQDPreferencesTextCapacity),
              HostGetText(h, section, key, v))
QD_PREFERENCE(PutString, (S, const char* v), PutText(section, key, v), h->PutStringPreference(section, key, v))
QD_PREFERENCE(GetUnicodeString, (S, ai::UnicodeString& v), GetUnicode(section, key, v),
              h->GetUnicodeStringPreference(section, key, v))
QD_PREFERENCE(PutUnicodeString, (S, const ai::UnicodeString& v), PutUnicode(section, key, v),
              h->PutUnicodeStringPreference(section, key, v))
QD_PREFERENCE(GetBlock, (S, void* v, ASInt32 n), GetBlock(section, key, v, n),
              h->GetBlockPreference(section, key, v, n))
QD_PREFERENCE(PutBlock, (S, const void* v, ASInt32 n), PutBlock(section, key, v, n),
              h->PutBlockPreference(section, key, v, n))
QD_PREFERENCE(GetIntegerB, (S, ASInt32* v), GetInteger(section, key, v), h->GetIntegerPreferenceB(section, key, v))
QD_PREFERENCE(PutIntegerB, (S, ASInt32 v), PutInteger(section, key, v), h->PutIntegerPreferenceB(section, key, v))
QD_PREFERENCE(GetIntegerC, (S, ASInt32* v), GetInteger(section, key, v), h->GetIntegerPreferenceC(section, key, v))
QD_PREFERENCE(PutIntegerC, (S, ASInt32 v), PutInteger(section, key, v), h->PutIntegerPreferenceC(section, key, v))
QD_PREFERENCE(GetLengthPrefixedString, (S, unsigned char* v), GetLengthPrefixedText(section, key, v),
              h->GetLengthPrefixedPreference(section, key, v))
QD_PREFERENCE(PutLengthPrefixedString, (S, const unsigned char* v), PutLengthPrefixedText(section, key, v),
              h->PutLengthPrefixedPreference(section, key, v))
QD_PREFERENCE(GetIntegerD, (S, ASUInt32* v), GetUnsigned(section, key, v), h->GetUnsignedPreference(section, key, v))
QD_PREFERENCE(PutIntegerD, (S, const ASUInt32* v), PutUnsigned(section, key, v), HostPutUnsigned(h, section, key, v))
QD_PREFERENCE(GetPoint, (S, AIPoint* v), GetPoint(section, key, v), h->GetPointPreference(section, key, v))
QD_PREFERENCE(PutPoint, (S, const AIPoint* v), PutPoint(section, key, v), h->PutPointPreference(section, key, v))
QD_PREFERENCE(GetRect, (S, AIRect* v), GetRect(section, key, v), h->GetRectPreference(section, key, v))
QD_PREFERENCE(PutRect, (S, const AIRect* v), PutRect(section, key, v), h->PutRectPreference(section, key, v))
QD_PREFERENCE(GetFilePath, (S, ai::FilePath& v), GetFilePath(section, key, v),
              h->GetFilePathSpecificationPreference(section, key, v))
QD_PREFERENCE(PutFilePath, (S, const ai::FilePath& v), PutFilePath(section, key, v),
              h->PutFilePathSpecificationPreference(section, key, v))
QD_PREFERENCE(RemovePreference, (S), Remove(section, key), h->RemovePreference(section, key))
// The 64-bit functions use the host's slots 30 and 31.
QD_PREFERENCE(GetInteger64, (S, int64_t* v), GetInteger64(section, key, v),
              h->GetLargeIntegerPreference(section, key, v))
QD_PREFERENCE(PutInteger64, (S, int64_t v), PutInteger64(section, key, v),
              h->PutLargeIntegerPreference(section, key, v))
#undef S
#undef QD_PREFERENCE

}  // namespace

PreferencesSuiteImpl::PreferencesSuiteImpl(PreferencesSuitePlugin* plugin) : plugin_(plugin) {}

void PreferencesSuiteImpl::Fill(QDPreferencesSuite& b) {
  std::memset(&b, 0, sizeof b);
#define QD_SLOT(Name) \
  b.Name = &Name;     \
  b.Host##Name = &Host##Name;
  QD_SLOT(GetBoolean)
  QD_SLOT(PutBoolean)
  QD_SLOT(GetInteger)
  QD_SLOT(PutInteger)
  QD_SLOT(GetReal)
  QD_SLOT(PutReal)
  QD_SLOT(GetString)
  QD_SLOT(PutString)
  QD_SLOT(GetUnicodeString)
  QD_SLOT(PutUnicodeString)
  QD_SLOT(GetBlock)
  QD_SLOT(PutBlock)
  QD_SLOT(GetIntegerB)
  QD_SLOT(PutIntegerB)
  QD_SLOT(GetIntegerC)
  QD_SLOT(PutIntegerC)
  QD_SLOT(GetLengthPrefixedString)
  QD_SLOT(PutLengthPrefixedString)
  QD_SLOT(GetIntegerD)
  QD_SLOT(PutIntegerD)
  QD_SLOT(GetPoint)
  QD_SLOT(PutPoint)
  QD_SLOT(GetRect)
  QD_SLOT(PutRect)
  QD_SLOT(GetFilePath)
  QD_SLOT(PutFilePath)
  QD_SLOT(RemovePreference)
  QD_SLOT(GetInteger64)
  QD_SLOT(PutInteger64)
#undef QD_SLOT
}

bool PreferencesSuiteImpl::Publish(SPPluginRef plugin) {
  if (!sSPBlocksSuite || !sSPSuitesSuite) return false;
  void* block = nullptr;
  if (sSPBlocksSuite->AllocateBlock(sizeof(QDPreferencesSuite), "VornPreferencesSuite", &block) || !block) return false;
  block_ = static_cast<QDPreferencesSuite*>(block);
  Fill(*block_);
  return sSPSuitesSuite->AddSuite(nullptr, plugin, kQDPreferencesSuite, kQDPreferencesSuiteVersion, 1, block_,
                                  &suite_) == kNoErr;
}
