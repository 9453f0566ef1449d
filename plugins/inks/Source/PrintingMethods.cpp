/*
 * Keeps a fixed table of built-in printing methods and a list of extra ones that lives either in a
 * shared list of another plug-in or in the local preferences. Loading and storing both try the
 * shared list first and fall back to the preferences; a missing connection does so silently, while
 * other failures to open for reading or to commit post a message. Adding a method loads the list,
 * checks the new text against both sets and stores the list whole. The remaining functions
 * translate between keys and display names.
 */
#include "PrintingMethods.h"

#include <cstring>

#include "InkHost.h"
#include "OutsideSuites.h"
#include "QDPreferencesSuite.h"
#include "zrw_ailanguage.h"

namespace {

struct Method {
  const char* key;
  const char* name;
};
const Method kMethods[kZRBuiltInPrintingMethods] = {
    {"offset", "Offset"}, {"gravure", "Gravure"}, {"flexo", "Flexo"},   {"letterpress", "Letter Press"},
    {"screen", "Screen"}, {"inkjet", "Inkjet"},   {"toner", "Toner"},   {"thermaltransfer", "Thermal Transfer"},
    {"other", "Other"},   {"unknown", "Unknown"}};
constexpr int kMaxExtraMethods = 10000;

// Falls back to the given text, so a non-null argument never yields null.
const char* Translate(const char* text) {
  const char* t = QX_TranslateText(text);
  return t ? t : text;
}

}  // namespace

const char* BuiltInPrintingMethodKey(int i) { return i >= 0 && i < kZRBuiltInPrintingMethods ? kMethods[i].key : ""; }
const char* BuiltInPrintingMethodName(int i) {
  return i >= 0 && i < kZRBuiltInPrintingMethods ? kMethods[i].name : "";
}

namespace {
void ReportSharedListFailure() {
  PostInkMessage("Unable to load shared printing methods. Using local Preferences.",
                 "The shared list of printing methods is inaccessible, therefore any new printing method won't be "
                 "shared but stored locally in Illustrator's Preferences.");
}
}  // namespace

std::vector<std::string> LoadPrintingMethods() {
  std::vector<std::string> out;
  if (const KTWListSuite* shared = AcquireListSuite()) {
    KTWListRef list = nullptr;
    ASErr e = shared->OpenForReading(&list);
    if (!e && list) {
      ASInt32 n = 0;
      shared->Count(list, &n);
      for (ASInt32 i = 0; i < n && i < kMaxExtraMethods; ++i) {
        char text[257] = {};
        // GetEntry fills up to 256 bytes; the extra byte keeps the text terminated.
        if (!shared->GetEntry(list, i, text)) {
          text[256] = 0;
          out.emplace_back(text);
        }
      }
      shared->Release(list);
      // An empty shared list is an answer too: the local methods are not added to it.
      return out;
    }
    if (e != kKTWNotConnected) ReportSharedListFailure();
  }
  ASInt32 size = 0;
  if (InkPrefs_GetInteger(kInkManagerSection, "PrintingMethodsSize", &size) || size <= 0) return out;
  if (size > kMaxExtraMethods) size = kMaxExtraMethods;  // the count is the preference file's
  for (ASInt32 i = 1; i <= size; ++i) {
    char key[32], text[kQDPreferencesTextCapacity] = {};
    // Preference keys count from 1, the shared list from 0.
    std::snprintf(key, sizeof key, "PrintingMethod%i", i);
    if (InkPrefs_GetString(kInkManagerSection, key, text) == kNoErr && text[0]) out.emplace_back(text);
  }
  return out;
}

void StorePrintingMethods(const std::vector<std::string>& methods) {
  if (const KTWListSuite* shared = AcquireListSuite()) {
    KTWListRef list = nullptr;
    if (!shared->OpenForWriting(&list) && list) {
      for (size_t i = 0; i < methods.size(); ++i) shared->SetEntry(list, static_cast<ASInt32>(i), methods[i].c_str());
      ASErr e = shared->Commit(list);
      if (e && e != kKTWNotConnected) ReportSharedListFailure();
      shared->Release(list);
      // Only a successful commit ends here; otherwise the methods go into the local preferences.
      if (!e) return;
    }
  }
  ASInt32 old = 0;
  InkPrefs_GetInteger(kInkManagerSection, "PrintingMethodsSize", &old);
  if (old > kMaxExtraMethods) old = kMaxExtraMethods;
  if (sQDPreferencesSuite) {
    // The old count and entries go first: storing three methods over five would otherwise leave
    // PrintingMethod4 and PrintingMethod5 behind.
    sQDPreferencesSuite->RemovePreference(kInkManagerSection, "PrintingMethodsSize");
    for (ASInt32 i = 1; i <= old; ++i) {
      char key[32];
      std::snprintf(key, sizeof key, "PrintingMethod%i", i);
      sQDPreferencesSuite->RemovePreference(kInkManagerSection, key);
    }
  }
  // Without a size entry LoadPrintingMethods gives an empty list.
  if (methods.empty()) return;
  InkPrefs_PutInteger(kInkManagerSection, "PrintingMethodsSize", static_cast<ASInt32>(methods.size()));
  for (size_t i = 0; i < methods.size(); ++i) {
    char key[48];
    std::snprintf(key, sizeof key, "PrintingMethod%zu", i + 1);
    InkPrefs_PutString(kInkManagerSection, key, methods[i].c_str());
  }
}

void AddPrintingMethodText(const char* method) {
  if (!method || !method[0]) return;
  std::vector<std::string> methods = LoadPrintingMethods();
  // Compared by exact key, so the test is case-sensitive.
  for (const Method& m : kMethods)
    if (std::strcmp(m.key, method) == 0) return;
  for (const std::string& m : methods)
    if (m == method) return;
  methods.emplace_back(method);
  StorePrintingMethods(methods);
}

const char* PrintingMethodDisplayName(const char* key) {
  for (const Method& m : kMethods)
    if (key && std::strcmp(m.key, key) == 0) return Translate(m.name);
  // Also the way out for null, which comes back as null.
  return key;
}

const char* PrintingMethodKey(const char* displayName) {
  if (!displayName) return displayName;
  // Both sides are translated, so "Letter Press" finds its key in whichever language is set.
  std::string wanted = Translate(displayName);
  for (const Method& m : kMethods)
    if (wanted == Translate(m.name)) return m.key;
  return displayName;
}

const char* UnknownPrintingMethod(bool keyForm) { return Translate(keyForm ? "unknown" : "Unknown"); }
