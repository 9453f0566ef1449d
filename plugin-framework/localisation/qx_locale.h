// The localisation library: English texts of the program translated through string tables,
// one per text domain, read from "<domain>.asc" (or a binary record file "<domain>") in the
// localisation folders, first the language-neutral file, then the file of the current
// language in the sub-folder named after the language in lower case (else "c"), which
// overrides it. Keys not found are reported once each, and appended to the file named by
// LOCALE_MISSING when it is set. Dates, times and messages are formatted through the node in
// force: the built-in functions, or those of the language's node module.
//
// Where files are searched: only in the absolute folders of LOCALE_PATH (';'-separated); a
// relative entry and the current folder are never searched, so a table or module planted in
// whatever folder the host runs in is not read. The node module of a language is
// "<language>.so" found that way and loaded by its full path.
//
// Limits: a table file of more than kQX_LocaleMaxTableBytes or with a line longer than
// kQX_LocaleMaxLineBytes is refused whole (QX_LocaleLastError says which); a language name is
// at most kQX_LocaleMaxLanguage bytes of letters, digits, '_', '-', '@' and '.', and never ".."
// or anything with a path separator. Translations are cut to 8191 bytes.
//
// Not thread-safe: called from the host's user-interface thread only. Results in the shared
// buffers are overwritten by the next call.
#pragma once

#include <cstdarg>
#include <cstddef>

constexpr size_t kQX_LocaleMaxTableBytes = 8u << 20;
constexpr size_t kQX_LocaleMaxLineBytes = 16384;
constexpr size_t kQX_LocaleMaxLanguage = 64;
constexpr size_t kQX_LocaleBufferBytes = 8192;

// The node a language module exports under "LocalizationNode".
struct QX_LocalizationNode {
  char name[10];           // "QX_LOCALE"
  unsigned short version;  // at least 1
  int (*init)();
  const char* (*message)(const char* format, va_list args);
  const char* (*untranslate)(const char* text);
  const char* (*shortDate)(int day, int month, int year);
  const char* (*longDate)(int day, int month, int year);
  const char* (*shortTime)(int hour, int minute, int second);
  const char* (*longTime)(int hour, int minute, int second);
  int (*parseDate)(const char* text, int* day, int* month, int* year);
  int (*parseTime)(const char* text, int* hour, int* minute, int* second);
};
static_assert(offsetof(QX_LocalizationNode, version) == 10);
static_assert(offsetof(QX_LocalizationNode, init) == 16);
static_assert(offsetof(QX_LocalizationNode, parseTime) == 80);
static_assert(sizeof(QX_LocalizationNode) == 88);

// The library's own settings "LANG" (the language folder name) and "LOCALE_PATH" (the folders
// searched, separated by ';'). A plug-in sets them here rather than in the process environment,
// so the host's locale, other plug-ins' choices, threads that read the environment and child
// processes are never touched. A setting that was never set (or was set to null) falls back to
// the environment variable of that name. The returned text is valid until that setting changes.
void QX_LocaleSetSetting(const char* name, const char* value);
const char* QX_LocaleGetSetting(const char* name);

int QX_LocaleInit();
// 0 when switched (or nothing to do); -1 when the language name is refused.
int QX_LocaleSetLanguage(const char* language);
const char* QX_LocaleGetLanguage();
// 0, or -1 when the domain name is refused (empty, too long, a path separator).
int QX_LocaleLoadDomain(const char* domain);
const char* const* QX_LocaleGetDomains();
const char* QX_LocaleTranslate(const char* key);
char* QX_LocaleTranslateIn(const char* domain, const char* text);  // free() the result
const char* QX_LocaleUntranslate(const char* text);
const char* QX_LocalePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* QX_LocaleVPrintf(const char* format, va_list args);
void QX_LocaleSetMessageFunction(const char* (*fn)(const char* format, va_list args));
const char* QX_LocaleFormatShortDate(int day, int month, int year);
const char* QX_LocaleFormatLongDate(int day, int month, int year);
const char* QX_LocaleFormatShortTime(int hour, int minute, int second);
const char* QX_LocaleFormatLongTime(int hour, int minute, int second);
int QX_LocaleSetText(const char* key, const char* text);
int QX_LocaleClearText(const char* key);
char* QX_LocaleFindFile(const char* name);  // free() the result
void QX_LocaleFreeTables();
void QX_LocaleTerminate();
const char* QX_LocaleFormatDateTime(const char* format, int day, int month, int year, int hour, int minute, int second);
// The text of the last refused table file, language or domain ("" when none).
const char* QX_LocaleLastError();
// Whether two printf formats take the same arguments (the same conversions in the same order).
// A translated format from a table is used only when it does: a table file never decides what
// the arguments are read as.
bool QX_LocaleSameConversions(const char* a, const char* b);
// Whether a language name may name a folder and a module (see the limits above).
bool QX_LocaleIsValidLanguage(const char* language);
