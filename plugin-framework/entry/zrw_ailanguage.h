// Language selection, translation helpers, help items and translated alerts.
//
// Each plug-in keeps its localisation folder (<plug-ins' data folder>/VelmoraLIVE/<name>.plugin)
// and sets LOCALE_PATH and LANG again before it loads string domains or looks files up, since
// both are process-wide. LANG is a language folder name ("English.lproj", "French.lproj", ...)
// chosen from the user's locale. Texts are looked up as "<domain>.<escaped text>"; a text
// without translation is shown as given.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "zrw_aihandlers.h"

class ZRW_AIPlugin;

// The language folder for a locale name ("French_France.1252" or "fr_FR.UTF-8"); systemCodePage
// is the process's ANSI code page (65001 for UTF-8, as on Linux).
const char* ZRW_ChooseLanguageFolder(const char* localeName, int systemCodePage);
void ZRW_SetLocale(const char* folder);
// The same under the name the plug-ins' stores call it by.
void QX_SetLocalePath(const char* folder);
const char* ZRW_GetKeptLocalePath();
ASErr ZRW_LoadStringDomain(const char* domain);
// The message catalogue of a domain under the name the document exporter uses (the same load).
inline ASErr QX_LoadMessageCatalog(const char* domain) { return ZRW_LoadStringDomain(domain); }
// The localised file below the kept folder: "<subPath>/<fileName>" (or subPath alone) in the
// language's sub-folder, else in the folder itself; destination "" when none. 0 found, -1 not.
int ZRW_FindLocalizedFile(const char* fileName, const char* subPath, std::string& destination);
const char* ZRW_GetLocaleCode();
std::string ZRW_GetCompactLocaleCode();
int ZRW_GetLanguageFolderName(const char* path, std::string& destination);

const char* QX_TranslateText(const char* text);
// The name the kernel's C libraries use for QX_TranslateText: the key's text in the loaded
// catalogues, the key itself when they have none.
inline const char* QX_LocalizeText(const char* key) { return QX_TranslateText(key); }
const char* QX_TranslateDomainText(const char* domain, const char* text, bool toSystem);
const char* QX_TranslateTextToSystem(const char* text);
bool QX_HasTranslation(const char* text);
// The translation of a text in the loaded catalogues (the catalogue of the language in force is
// loaded on first use), or null when there is none: callers choose their own fallback.
const char* QX_CatalogLookup(const char* text);
// Bounded printf: the length, or -1 when the text was cut (at a whole UTF-8 character).
int QX_FormatMessage(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The same with an argument list.
int QX_FormatMessage(char* buffer, size_t size, const char* format, va_list args) __attribute__((format(printf, 3, 0)));
// The form without a size: the whole text, however long, into a string the call sizes; the
// length, or -1 (and an empty text) when the format cannot be used.
int QX_FormatMessage(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Code page conversions between the ANSI code page (the one of QX_AnsiToUtf8, Windows-1252),
// UTF-16 and UTF-8; sizes count units of the destination. 0 when the whole text fits and converts
// (empty input gives an empty output), else -1 with an empty output.
int ZRW_AnsiToWide(const char* text, char16_t* out, int size);
int ZRW_WideToAnsi(const char16_t* text, char* out, int size);
int ZRW_AnsiToUtf8(const char* text, char* out, int size);
int ZRW_Utf8ToAnsi(const char* text, char* out, int size);

// Alerts through "AI User Suite", the format translated first. Without user interaction nothing
// is shown: 0 (Message, Error, YesNo) or 2 (Question). A text over 255 characters is shown empty.
int ZRW_MessageAlert(const char* format, ...) __attribute__((format(printf, 1, 2)));
int ZRW_ErrorAlert(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The error alert under the name plug-ins also call it by (the same alert).
int ZRW_ShowErrorAlert(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The message alert under the name the document exporter calls it by (the same alert).
int ZRW_ShowAlert(const char* format, ...) __attribute__((format(printf, 1, 2)));
int ZRW_QuestionAlert(const char* format, ...) __attribute__((format(printf, 1, 2)));
int ZRW_YesNoAlert(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The yes/no alert answered as 1 for yes and 2 for no; 0 when the host allows no interaction.
int ZRW_AskYesNo(const char* format, ...) __attribute__((format(printf, 1, 2)));

// How help targets are opened: a web address or a file by the desktop's default handler.
// The default runs /usr/bin/xdg-open with the target as its one argument (no shell).
using ZRW_DocumentOpener = bool (*)(const char* target);
ZRW_DocumentOpener ZRW_SetDocumentOpener(ZRW_DocumentOpener opener);

class ZRW_AIHelpMenu : public ZRW_AIMenu {
 public:
  ZRW_AIHelpMenu(ZRW_AIPlugin* plugin, const char* groupTitle, const char* itemText, const char* target);
  ASErr Go(AIMenuMessage* message) override;
  const std::string& GetTarget() const { return target_; }

 private:
  std::string target_;
};
