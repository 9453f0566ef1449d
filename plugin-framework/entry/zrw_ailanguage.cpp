/*
 * Picks a language folder from the user's locale, looks texts and files up in it, and builds
 * alerts and help items on those lookups. A plug-in starts with SetLocalePath, which composes its
 * folder, hands it to ZRW_SetLocale and then loads a string domain; translation and file searches
 * rely on that order. The kept folder, the document opener and two result buffers are shared by
 * the whole process, so a later call can replace what an earlier one left. Alerts translate their
 * format first and then go through the host's suites. Help items keep a target, which Go opens and
 * GetHelpTarget turns into an address or a localised page.
 */
#include "zrw_ailanguage.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <strings.h>

#include "qx_locale.h"
#include "qxlocale/qx_rdb.h"
#include "qxlocale/qx_text.h"
#include "zrw_aiplugin.h"

extern char** environ;

namespace {

// The folder last given to ZRW_SetLocale. It is written to LOCALE_PATH again before a domain load
// or file search. ZRW_GetKeptLocalePath returns a pointer into this string, so the pointer lasts
// only until the next change.
std::string gKeptFolder;
// Holds the result of a translation made with toSystem; the next such translation overwrites it,
// so callers copy what they want to keep.
char gSystemBuffer[1024];
char gCallbackBuffer[512];

// Ignores case. An empty text matches no prefix used here, so a locale without a country falls to
// the default of its language.
bool StartsWith(const std::string& s, const char* prefix) {
  return strncasecmp(s.c_str(), prefix, std::strlen(prefix)) == 0;
}

// Blocks until the started program ends, and reports success only for a normal exit with status 0.
bool DefaultOpener(const char* target) {
  const char* argv[] = {"/usr/bin/xdg-open", target, nullptr};
  pid_t pid = 0;
  if (::access(argv[0], X_OK) != 0) return false;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
ZRW_DocumentOpener gOpener = DefaultOpener;

// The translation callback of the localisation library: the translated format, bounded.
const char* TranslationCallback(const char* format, va_list args) {
  if (!format) return nullptr;
  const char* t = QX_TranslateText(format);
  // Copied into a string because the lookup may hand back the format itself or a pointer that
  // belongs to the library.
  std::string f = t ? t : format;
  // A translation that takes other arguments than the program's format is not used.
  const char* use = QX_LocaleSameConversions(f.c_str(), format) ? f.c_str() : format;
  // Formatting consumes an argument list, so it works on a copy and leaves the caller's list
  // usable.
  va_list copy;
  va_copy(copy, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // Output beyond 511 bytes is cut; the pointer returned is valid until the next callback.
  std::vsnprintf(gCallbackBuffer, sizeof gCallbackBuffer, use, copy);
#pragma GCC diagnostic pop
  va_end(copy);
  return gCallbackBuffer;
}

enum AlertKind { kMessage, kError, kQuestion, kYesNo, kAskYesNo };

// Translates, asks whether the host allows interaction, formats, then shows the alert. The result
// is -1 when the user suite is missing or a message call fails.
int Alert(AlertKind kind, const char* format, va_list args) {
  const char* t = QX_TranslateText(format ? format : "");
  std::string text = t ? t : "";
  if (!sASUserInteractionSuite) ZRW_AISuiteManager::Instance().Require(kASUserInteractionSuite, -1);
  // When the interaction suite cannot be obtained, this check is passed over and the alert goes
  // ahead.
  if (sASUserInteractionSuite && !sASUserInteractionSuite->InteractWithUser()) return kind == kQuestion ? 2 : 0;
  // A text without a percent sign skips formatting, and so also the 512-byte limit below.
  if (text.find('%') != std::string::npos) {
    char buffer[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = std::vsnprintf(buffer, sizeof buffer, text.c_str(), args);
#pragma GCC diagnostic pop
    // vsnprintf returns the full length wanted: 511 fits with its terminator, while 512 means the
    // text was cut, and an empty text replaces it.
    text = n >= 0 && n < static_cast<int>(sizeof buffer) ? buffer : "";
  }
  ai::UnicodeString u(text);
  // The limit counts units of the Unicode string, not bytes of the UTF-8 text.
  if (u.length() > 255) u = ai::UnicodeString();
  if (!sAIUserSuite) ZRW_AISuiteManager::Instance().Require(kAIUserSuite, -1);
  if (!sAIUserSuite) return -1;
  // A modal dialog of the plug-ins that is up parents the alert.
  ZRW_ModalParentScope parent;
  switch (kind) {
    case kMessage:
      return sAIUserSuite->MessageAlert(u) == kNoErr ? 0 : -1;
    case kError:
      return sAIUserSuite->ErrorAlert(u) == kNoErr ? 0 : -1;
    case kQuestion: {
      ASBoolean a = sAIUserSuite->OKCancelAlert(u, true);
      // Host answers 0 and 1 pass through unchanged, and any other value becomes 2.
      return a == 0 ? 0 : a == 1 ? 1 : 2;
    }
    case kYesNo: {
      ASBoolean a = sAIUserSuite->YesNoAlert(u);
      return a == 0 ? 0 : a == 1 ? 1 : 2;
    }
    case kAskYesNo:
      // The host's 0 becomes 2 here, which keeps 0 free to mean that no interaction was allowed.
      return sAIUserSuite->YesNoAlert(u) ? 1 : 2;
  }
  return -1;
}

}  // namespace

// Tries two-letter names with a country first, then longer names by prefix. The result is a string
// literal, so nobody frees it. "French_France.1252" splits into "French", "France" and "1252";
// "fr_FR.UTF-8" passes through the first block unmatched and is caught by the "fr" prefix.
const char* ZRW_ChooseLanguageFolder(const char* localeName, int systemCodePage) {
  const char* kEnglish = "English.lproj";
  if (!localeName || !*localeName) return kEnglish;
  std::string name(localeName);
  name = name.substr(0, 62);
  // Without an underscore the whole name counts as the language and the country stays empty.
  size_t us = name.find('_');
  std::string language = name.substr(0, us);
  std::string country;
  if (us != std::string::npos) {
    size_t dot = name.find('.', us + 1);
    // For "pt_BR.UTF-8" the underscore is at 2 and the dot at 5, so two characters from position 3
    // give "BR".
    country = name.substr(us + 1, dot == std::string::npos ? std::string::npos : dot - us - 1);
  }
  // Taken from the full name rather than the shortened one, so a long name keeps its code page.
  size_t lastDot = std::string(localeName).rfind('.');
  std::string codePage = lastDot == std::string::npos ? "" : std::string(localeName).substr(lastDot + 1);
  // Names of the form "ll_CC.charset" (this system's own form).
  if (language.size() == 2 && us != std::string::npos) {
    std::string l = language;
    if (strcasecmp(l.c_str(), "zh") == 0) {
      if (StartsWith(country, "TW") || StartsWith(country, "HK")) return "zh_TW.lproj";
      // Chinese with a country other than TW or HK gets the zh_CN folder, for example "zh_SG".
      return "zh_CN.lproj";
    }
    if (strcasecmp(l.c_str(), "ja") == 0) return "Japanese.lproj";
    if (strcasecmp(l.c_str(), "ko") == 0) return "ko.lproj";
    if (strcasecmp(l.c_str(), "ru") == 0) return "ru.lproj";
    if (strcasecmp(l.c_str(), "pt") == 0) return StartsWith(country, "BR") ? "pt_BR.lproj" : kEnglish;
  }
  // Both the process code page and the one in the name must agree: "Chinese_Taiwan.950" gives
  // zh_TW.lproj under 950 but English under 65001.
  if (StartsWith(language, "ch")) {
    if (systemCodePage == 950 && codePage == "950") return "zh_TW.lproj";
    if (systemCodePage == 936 && codePage == "936") return "zh_CN.lproj";
    return kEnglish;
  }
  if (StartsWith(language, "fr")) return "French.lproj";
  if (StartsWith(language, "de") || StartsWith(language, "german") || strcasecmp(language.c_str(), "swiss") == 0)
    return "German.lproj";
  if (StartsWith(language, "it")) return "Italian.lproj";
  if (systemCodePage == 932 && StartsWith(language, "j")) return "Japanese.lproj";
  // "est" is excluded because Estonian names also begin with "es".
  if ((StartsWith(language, "spanish") || StartsWith(language, "es")) && !StartsWith(language, "est"))
    return "Spanish.lproj";
  if (StartsWith(language, "Portuguese") && StartsWith(country, "Brazil")) return "pt_BR.lproj";
  if (systemCodePage == 949 && StartsWith(language, "Korean")) return "ko.lproj";
  if (StartsWith(language, "Russian")) return "ru.lproj";
  return kEnglish;
}

// The folder and the language go to the localisation library's own settings, not to the process
// environment: LANG is the host's locale too, and a language folder name there ("English.lproj")
// is no locale at all for the host, its other threads or the programs it starts.
void ZRW_SetLocale(const char* folder) {
  gKeptFolder = folder ? folder : "";
  QX_LocaleSetSetting("LOCALE_PATH", gKeptFolder.c_str());
  // The user's locale for character classification, from the environment: read once and kept
  // (a language folder name that some other program left in LANG is no locale and is passed over).
  static const std::string user = [] {
    // The first usable variable wins, in the order POSIX gives them. A "C" in LC_ALL therefore
    // ends the search even when LANG names a language.
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* v = std::getenv(var);
      if (v && *v && !std::strstr(v, ".lproj")) return std::string(v);
    }
    return std::string();
  }();
  // Set before the early return below, so that a missing, "C" or "POSIX" locale ends in English
  // and not in the language set earlier.
  QX_LocaleSetSetting("LANG", "English.lproj");
  const char* name = user.c_str();
  if (!*name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) return;
  // With 65001 the branches that require code page 932, 936, 949 or 950 cannot match; Japanese,
  // Chinese and Korean are recognised by their two-letter form, such as "ja_JP.UTF-8".
  QX_LocaleSetSetting("LANG", ZRW_ChooseLanguageFolder(name, 65001));
}

void QX_SetLocalePath(const char* folder) { ZRW_SetLocale(folder); }

const char* ZRW_GetKeptLocalePath() { return gKeptFolder.c_str(); }

// The path and language must be in place before the domain is loaded. The result is kNoErr
// whatever the load finds, so it does not tell whether a catalogue was there.
ASErr ZRW_LoadStringDomain(const char* domain) {
  QX_LocaleSetSetting("LOCALE_PATH", gKeptFolder.c_str());
  // The language in force is LANG as the plug-in set it last.
  if (const char* lang = QX_LocaleGetSetting("LANG")) QX_LocaleSetLanguage(lang);
  QX_LocaleLoadDomain(domain);
  QX_LocaleSetMessageFunction(TranslationCallback);
  return kNoErr;
}

int ZRW_FindLocalizedFile(const char* fileName, const char* subPath, std::string& destination) {
  destination.clear();
  QX_LocaleSetSetting("LOCALE_PATH", gKeptFolder.c_str());
  std::string name = subPath ? subPath : "";
  // The slash is added only after a non-empty sub-path: "help" and "home.htm" give
  // "help/home.htm".
  if (fileName) name += (name.empty() ? "" : "/") + std::string(fileName);
  char* found = QX_LocaleFindFile(name.c_str());
  if (!found) return -1;
  destination = found;
  // The found name is heap memory owned by this function, released once it has been copied.
  std::free(found);
  return 0;
}

namespace {
// The empty result of a failed conversion.
template <class C>
int Failed(C* out, int size) {
  // Also called when the arguments themselves are bad, hence the test for a null or zero-sized
  // output.
  if (out && size > 0) out[0] = 0;
  return -1;
}
}  // namespace

int ZRW_AnsiToWide(const char* text, char16_t* out, int size) {
  if (!text || !out || size < 1) return Failed(out, size);
  if (!*text) {
    out[0] = 0;
    return 0;
  }
  const int length = static_cast<int>(std::strlen(text));
  // A Windows-1252 character takes at most three bytes in UTF-8, as the euro sign does, so 4
  // characters need up to 12 bytes plus the terminator.
  std::vector<char> utf8(static_cast<size_t>(length) * 3 + 1);
  if (QX_AnsiToUtf8(text, length, utf8.data(), static_cast<int>(utf8.size())) <= 0) return Failed(out, size);
  return QX_Utf8ToWide(utf8.data(), out, size) > 0 ? 0 : Failed(out, size);
}

int ZRW_WideToAnsi(const char16_t* text, char* out, int size) {
  if (!text || !out || size < 1) return Failed(out, size);
  if (!*text) {
    out[0] = 0;
    return 0;
  }
  const int utf8Size = QX_Utf8LengthOfWide(text) + 1;
  std::vector<char> utf8(static_cast<size_t>(utf8Size));
  if (QX_WideToUtf8(text, utf8.data(), utf8Size) <= 0) return Failed(out, size);
  return QX_Utf8ToAnsi(utf8.data(), static_cast<int>(std::strlen(utf8.data())), out, size) > 0 ? 0 : Failed(out, size);
}

int ZRW_AnsiToUtf8(const char* text, char* out, int size) {
  if (!text || !out || size < 1) return Failed(out, size);
  // Through a UTF-16 text of the destination's size plus one.
  std::vector<char16_t> wide(static_cast<size_t>(size) + 1);
  if (ZRW_AnsiToWide(text, wide.data(), size + 1)) return Failed(out, size);
  if (!wide[0]) {
    out[0] = 0;
    return 0;
  }
  return QX_WideToUtf8(wide.data(), out, size) > 0 ? 0 : Failed(out, size);
}

int ZRW_Utf8ToAnsi(const char* text, char* out, int size) {
  if (!text || !out || size < 1) return Failed(out, size);
  if (!*text) {
    out[0] = 0;
    return 0;
  }
  // A Windows-1252 character is one UTF-16 unit and one ANSI byte, so this buffer holds any text
  // that fits the destination.
  std::vector<char16_t> wide(static_cast<size_t>(size) + 1);
  if (QX_Utf8ToWide(text, wide.data(), size + 1) <= 0) return Failed(out, size);
  return ZRW_WideToAnsi(wide.data(), out, size);
}

// Gives "en-us" when no language is in force or its folder is not in the table.
const char* ZRW_GetLocaleCode() {
  static const struct {
    const char* folder;
    const char* code;
  } kCodes[] = {{"English.lproj", "en-us"}, {"French.lproj", "fr-fr"},   {"German.lproj", "de-de"},
                {"Italian.lproj", "it-it"}, {"Japanese.lproj", "ja-jp"}, {"Spanish.lproj", "es-es"},
                {"zh_CN.lproj", "zh-cn"},   {"zh_TW.lproj", "zh-tw"},    {"pt_BR.lproj", "pt-br"},
                {"ru.lproj", "ru-ru"},      {"ko.lproj", "ko-kr"}};
  const char* lang = QX_LocaleGetLanguage();
  if (lang)
    for (auto& c : kCodes)
      if (std::strcmp(lang, c.folder) == 0) return c.code;
  return "en-us";
}

std::string ZRW_GetCompactLocaleCode() {
  std::string c = ZRW_GetLocaleCode();
  // Position 2 is the hyphen and is skipped: "fr-fr" becomes "frFR". Japanese is the exception, as
  // "jaJP" is turned into "jaJA".
  std::string out = c.substr(0, 2);
  for (size_t i = 3; i < c.size(); ++i) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c[i])));
  if (out == "jaJP") out = "jaJA";
  return out;
}

int ZRW_GetLanguageFolderName(const char* path, std::string& destination) {
  destination.clear();
  if (!path) return -1;
  std::string p(path);
  // Lowered byte by byte, so positions found in this copy also hold in the original, whose
  // spelling is returned.
  std::string lower = p;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t at = lower.find(".lproj/");
  if (at == std::string::npos) return -1;
  size_t start = p.rfind('/', at);
  if (start == std::string::npos) return -1;
  // In "/a/French.lproj/help/" the suffix is at 9 and the slash before it at 2, so 9 + 6 - 2 - 1 =
  // 12 characters from position 3 give "French.lproj".
  destination = p.substr(start + 1, at + 6 - start - 1);
  return 0;
}

// On a miss the caller's own pointer comes back, with toSystem too, so the result may live only as
// long as the input.
const char* QX_TranslateDomainText(const char* domain, const char* text, bool toSystem) {
  if (!text || !*text) return text;
  char* escaped = QX_RdbEscape(text);
  if (!escaped) return text;
  std::string key = domain && *domain ? std::string(domain) + "." + escaped : std::string(escaped);
  std::free(escaped);
  // Keys of 1024 bytes or more are not looked up and count as untranslated.
  const char* t = key.size() < 1024 ? QX_LocaleTranslate(key.c_str()) : nullptr;
  if (!t) return text;
  if (toSystem) {
    // The system code page of this platform is UTF-8: the translation is copied, cut to whole
    // characters within the buffer.
    QX_CopyText(gSystemBuffer, t, sizeof gSystemBuffer);
    QX_TruncateInvalidUtf8(gSystemBuffer);
    return gSystemBuffer;
  }
  return t;
}

const char* QX_TranslateText(const char* text) { return QX_TranslateDomainText(nullptr, text, false); }
const char* QX_TranslateTextToSystem(const char* text) { return QX_TranslateDomainText("", text, true); }

// Asks the library directly, since QX_TranslateText returns its input on a miss and cannot tell a
// miss from a translation equal to the text.
bool QX_HasTranslation(const char* text) {
  if (!text) return false;
  char* escaped = QX_RdbEscape(text);
  bool found = escaped && QX_LocaleTranslate(escaped) != nullptr;
  std::free(escaped);
  return found;
}

const char* QX_CatalogLookup(const char* text) {
  if (!text || !*text || !QX_HasTranslation(text)) return nullptr;
  return QX_TranslateText(text);
}

int QX_FormatMessage(char* buffer, size_t size, const char* format, va_list args) {
  if (!buffer || size == 0) return -1;
  if (!format) {
    buffer[0] = 0;
    return -1;
  }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int n = std::vsnprintf(buffer, size, format, args);
#pragma GCC diagnostic pop
  if (n < 0) {
    buffer[0] = 0;
    return -1;
  }
  // A size of 8 holds 7 bytes and the terminator, so a length of 8 already means a cut. The
  // shortened text stays in the buffer, unlike after a format error, which empties it.
  if (static_cast<size_t>(n) >= size) {
    QX_TruncateInvalidUtf8(buffer);
    return -1;
  }
  return n;
}

int QX_FormatMessage(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Resolves to the va_list overload, because a named parameter matches better than an ellipsis;
  // it does not call itself.
  const int n = QX_FormatMessage(buffer, size, format, args);
  va_end(args);
  return n;
}

int QX_FormatMessage(std::string& out, const char* format, ...) {
  out.clear();
  if (!format) return -1;
  va_list args, again;
  va_start(args, format);
  // The measuring pass uses up the first list, so the writing pass needs its own.
  va_copy(again, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int n = std::vsnprintf(nullptr, 0, format, args);
  if (n >= 0) {
    // One extra byte takes the terminator and is dropped again afterwards: "%d-%d" with 12 and 5
    // measures 4, is written into 5 and ends at 4.
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<size_t>(n));
  }
#pragma GCC diagnostic pop
  va_end(again);
  va_end(args);
  return n < 0 ? -1 : n;
}

// A variadic function cannot pass its "..." on, so each alert gathers its arguments into a va_list
// for Alert.
#define ZRW_ALERT(Name, Kind)          \
  int Name(const char* format, ...) {  \
    va_list args;                      \
    va_start(args, format);            \
    int r = Alert(Kind, format, args); \
    va_end(args);                      \
    return r;                          \
  }
ZRW_ALERT(ZRW_MessageAlert, kMessage)
ZRW_ALERT(ZRW_ErrorAlert, kError)
ZRW_ALERT(ZRW_ShowErrorAlert, kError)
ZRW_ALERT(ZRW_ShowAlert, kMessage)
ZRW_ALERT(ZRW_QuestionAlert, kQuestion)
ZRW_ALERT(ZRW_YesNoAlert, kYesNo)
ZRW_ALERT(ZRW_AskYesNo, kAskYesNo)
#undef ZRW_ALERT

ZRW_DocumentOpener ZRW_SetDocumentOpener(ZRW_DocumentOpener opener) {
  ZRW_DocumentOpener old = gOpener;
  // Null brings back the default, so gOpener is never null and Go can call it unchecked. The
  // former opener is returned so that a caller can restore it.
  gOpener = opener ? opener : DefaultOpener;
  return old;
}

// ------------------------------------------------------------------ help
ZRW_AIHelpMenu::ZRW_AIHelpMenu(ZRW_AIPlugin* plugin, const char* groupTitle, const char* itemText, const char* target)
    : ZRW_AIMenu(plugin, groupTitle, itemText, false), target_(target ? target : "") {
  if (target_.size() > 1023) target_.resize(1023);
}

// Sets this plug-in's locale again before any text is looked up. The message below is for an item
// without a target; the result is kNoErr on every path.
ASErr ZRW_AIHelpMenu::Go(AIMenuMessage*) {
  if (plugin_) ZRW_SetLocale(plugin_->GetLocalePath());
  if (!target_.empty() && gOpener(target_.c_str())) return kNoErr;
  if (target_.empty()) {
    std::string title = QX_TranslateText("VelmoraLIVE Help");
    std::string text = QX_TranslateText("Illustrator cannot find help files.");
    const ZRW_UIHooks& ui = ZRW_GetUIHooks();
    // The hook gets the first chance, and the host alert follows only if it is absent or reports
    // false. The text travels as an argument of "%s", so a percent sign in a translation is not
    // read as a conversion.
    if (!ui.showCriticalMessage || !ui.showCriticalMessage(title.c_str(), text.c_str()))
      ZRW_ErrorAlert("%s", (title + "\n\n" + text).c_str());
  }
  return kNoErr;
}

ASErr ZRW_AIPlugin::SetLocalePath(const char* folderName) {
  char folder[1024];
  if (ASErr e = GetFolder24Text(folder, sizeof folder)) return e;
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += "VelmoraLIVE/";
  path += folderName ? folderName : "";
  path += ".plugin";
  // Refused before localePath_ changes, so the previous path and locale stay in force.
  if (path.size() > 2047) return kZRW_TextTooSmall;
  localePath_ = path;
  ZRW_SetLocale(localePath_.c_str());
  ZRW_LoadStringDomain("genAI");
  return kNoErr;
}

ASErr ZRW_AIPlugin::AddHelpMenu(const char* groupTitle, const char* itemText, const char* target) {
  if (!itemText) return kSPBadParameterError;
  // An item that already exists counts as success; nothing is created and helpMenu_ keeps its
  // value.
  if (ZRW_MenuItemExists((std::string(itemText) + "_QD").c_str(), groupTitle)) return kNoErr;
  ZRW_AddMenuGroup(pluginRef_, groupTitle, "Help Menu", true);
  auto* item = new ZRW_AIHelpMenu(this, groupTitle, itemText, target);
  helpMenu_ = item;
  ASErr e = AddMenu(item);
  if (e) {
    // The item is deleted here on failure, so the pointer is cleared; otherwise GetHelpTarget
    // would read freed memory.
    helpMenu_ = nullptr;
    delete item;
  }
  return e;
}

ASErr ZRW_AIPlugin::AddProductHelpMenu(const char* itemText, const char* target) {
  return AddHelpMenu("VelmoraLIVE  ", itemText, target);
}

ASErr ZRW_AIPlugin::AddLibraryHelpMenu(const char* itemText) {
  AddProductHelpMenu(itemText, "https://www.velmoralive.com/velmoralive-product-support/Library");
  return kNoErr;
}

ASErr ZRW_AIPlugin::AddSupportSearchMenu(const char* product, int major, int minor) {
  std::string p = product ? product : "";
  char version[32];
  std::snprintf(version, sizeof version, "%d.%d", major, minor);
  // The language code is fixed when the item is added; a later change of language does not alter
  // the stored address. Major 3 and minor 2 give "version=3.2".
  std::string target = "https://support.velmoralive.com/en/Support/SearchResult?source=KBArticles&product=" + p +
                       "&version=" + version + "&language=" + ZRW_GetLocaleCode();
  return AddProductHelpMenu(("Search " + p + " Help...").c_str(), target.c_str());
}

// Tries in turn a web address, the file named by the target, the page of the language, the English
// page, the older flat pages and finally the bare start page.
int ZRW_AIPlugin::GetHelpTarget(std::string& destination) {
  std::string target = helpMenu_ ? helpMenu_->GetTarget() : "";
  destination.clear();
  ZRW_SetLocale(localePath_.c_str());
  if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0) {
    destination = target + "?contextid=gettingstarted";
    return 0;
  }
  std::string home;
  if (ZRW_FindLocalizedFile("home.htm", "help", home) != 0) return -1;
  // The search was for this very name, so cutting its 8 characters leaves the help folder.
  std::string folder = home.substr(0, home.size() - std::strlen("home.htm"));
  if (folder.empty() || folder.back() != '/') folder += '/';
  auto exists = [](const std::string& p) { return ::access(p.c_str(), R_OK) == 0; };
  if (!target.empty()) {
    // Leading separators are dropped so that "/guide.pdf" is taken as a name within the help
    // folder.
    size_t skip = target.find_first_not_of("/\\:");
    std::string path = folder + (skip == std::string::npos ? "" : target.substr(skip));
    // As the folder ends with a slash, this also catches a target that begins with "../".
    if (path.find("/../") != std::string::npos) return -1;
    if (!exists(path)) return -1;
    destination = path;
    return 0;
  }
  std::string language;
  if (ZRW_GetLanguageFolderName(folder.c_str(), language) != 0) {
    // The folder is handed out although the result is -1, so callers must go by the result and not
    // by a filled destination.
    destination = folder;
    return -1;
  }
  // The page's folder and the query's form of it; the query lowers only "pt-BR".
  static const struct {
    const char* folder;
    const char* page;
    const char* query;
  } kPages[] = {
      {"French.lproj", "fr-fr", "fr-fr"},   {"German.lproj", "de-de", "de-de"},  {"Italian.lproj", "it-it", "it-it"},
      {"Japanese.lproj", "ja-ja", "ja-ja"}, {"Spanish.lproj", "es-es", "es-es"}, {"zh_CN.lproj", "zh-CN", "zh-CN"},
      {"pt_BR.lproj", "pt-BR", "pt-br"},    {"ko.lproj", "ko-kr", "ko-kr"},      {"ru.lproj", "ru-ru", "ru-ru"}};
  std::string page = "en-us", query = "en-us";
  // Stays true for a folder outside the table, such as zh_TW.lproj: the en-us page is then sought
  // in that folder itself, and the search of the English folder is skipped.
  bool fallback = true;
  for (auto& p : kPages)
    if (strcasecmp(language.c_str(), p.folder) == 0) {
      page = p.page;
      query = p.query;
      fallback = false;
    }
  // The file checked and the address returned use different codes: for Brazilian Portuguese the
  // file lies under "pt-BR" while the query says "pt-br".
  auto tryPage = [&](const std::string& helpFolder, const std::string& code, const std::string& queryCode) {
    if (!exists(helpFolder + code + "/task/ta_GettingStarted.html")) return false;
    destination = helpFolder + "home.htm?q=" + queryCode + "/task/ta_GettingStarted.html";
    return true;
  };
  if (tryPage(folder, page, query)) return 0;
  std::string english;
  if (!fallback) {
    // The part before the language name is kept and the rest replaced: "/x/French.lproj/help/"
    // gives position 3 and so "/x/English.lproj/help/".
    size_t at = folder.find(language);
    if (at == std::string::npos) {
      std::string lower = folder, lowerLanguage = language;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (char& c : lowerLanguage) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      at = lower.find(lowerLanguage);
    }
    if (at != std::string::npos) {
      // The English help: "English.lproj", or on a file system that tells cases apart the
      // lower-case folder the localisation library keeps languages in.
      english = folder.substr(0, at) + "English.lproj/help/";
      if (tryPage(english, "en-us", "en-us")) return 0;
      std::string lowerEnglish = folder.substr(0, at) + "english.lproj/help/";
      if (tryPage(lowerEnglish, "en-us", "en-us")) return 0;
      // Decides which spelling the flat-page step further down uses; the lower-case one is taken
      // only when it alone has the page.
      if (!exists(english + "ta_GettingStarted.html") && exists(lowerEnglish + "ta_GettingStarted.html"))
        english = lowerEnglish;
    }
  }
  // The flat page in the user's language comes before the English one.
  if (exists(folder + "ta_GettingStarted.html")) {
    destination = folder + "home.htm?q=ta_GettingStarted.html";
    return 0;
  }
  if (!english.empty() && exists(english + "ta_GettingStarted.html")) {
    destination = english + "home.htm?q=ta_GettingStarted.html";
    return 0;
  }
  if (exists(folder + "home.htm")) {
    destination = folder + "home.htm";
    return 0;
  }
  return -1;
}
