/*
 * Translates keys and message formats, and writes dates and times, from tables found in the
 * LOCALE_PATH folders. The first public call that needs tables runs QX_LocaleInit, which picks the
 * language from LANG; SwitchLanguage then rebuilds the main table from "qx" and the loaded domains
 * and fills gNode, the set of functions that the format calls go through. A lookup tries the key,
 * reports it as missing, then tries it under "Defaults.". State and result buffers are shared by
 * the whole process without a lock, and a returned buffer lasts until the next call that writes
 * it.
 */
#include "qx_locale.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "reuse/qx_messages.h"

#include "qxlocale/qx_rdb.h"
#include "qxlocale/qx_text.h"

namespace {

// Holds what one language switch builds and the next one replaces. The three tables are owned here
// and released by FreeTables; a null table means not loaded or not built yet.
struct State {
  bool initialised = false;
  bool hasLanguage = false;
  std::string language;
  std::vector<std::string> domains;
  // Holds pointers into the strings of domains, ended by a null, so it is rebuilt on each
  // QX_LocaleGetDomains call.
  std::vector<const char*> domainList;
  QX_Rdb* main = nullptr;
  // Maps translated text back to keys. It is built at the first untranslate call, and while it
  // exists each change to main must update or drop it.
  QX_Rdb* reverse = nullptr;
  // Keys already reported, so that each is written to the LOCALE_MISSING file once and not at
  // every lookup.
  QX_Rdb* missing = nullptr;
  std::string lastError;
  char* untranslated = nullptr;
};
State gState;
char gBuffer[kQX_LocaleBufferBytes];
// Separate from gBuffer, so that a formatted date can be an argument of QX_LocalePrintf, which
// writes its result to gBuffer.
char gDateBuffer[kQX_LocaleBufferBytes];

const char* BuiltinMessage(const char* format, va_list args);
const char* BuiltinUntranslate(const char* text);
const char* BuiltinShortDate(int d, int m, int y);
const char* BuiltinLongDate(int d, int m, int y);
const char* BuiltinShortTime(int h, int m, int s);
const char* BuiltinLongTime(int h, int m, int s);
int BuiltinParseDate(const char*, int* d, int* m, int* y) {
  if (d) *d = 1;
  if (m) *m = 1;
  if (y) *y = 1980;
  return 1;
}
int BuiltinParseTime(const char*, int* h, int* m, int* s) {
  if (h) *h = 0;
  if (m) *m = 0;
  if (s) *s = 0;
  return 0;
}
const QX_LocalizationNode kBuiltinNode = {"QX_LOCALE",
                                          1,
                                          nullptr,
                                          BuiltinMessage,
                                          BuiltinUntranslate,
                                          BuiltinShortDate,
                                          BuiltinLongDate,
                                          BuiltinShortTime,
                                          BuiltinLongTime,
                                          BuiltinParseDate,
                                          BuiltinParseTime};
// The working copy. A language module replaces single functions in it, and copying kBuiltinNode
// back undoes that.
QX_LocalizationNode gNode = kBuiltinNode;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Accepted names go into paths, so a slash and ".." are refused and the name stays one path
// component: "en_US.UTF-8" passes, "../x" does not.
bool ValidName(const char* s, size_t maxLength) {
  if (!s || !*s) return false;
  size_t n = std::strlen(s);
  if (n > maxLength || std::strcmp(s, ".") == 0 || std::strstr(s, "..")) return false;
  for (const char* p = s; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!(std::isalnum(c) || c == '_' || c == '-' || c == '@' || c == '.')) return false;
  }
  return true;
}

// Copies text into a shared buffer, cut to whole characters within its size.
const char* IntoBuffer(char* buffer, const char* text) {
  size_t n = std::strlen(text);
  if (n > kQX_LocaleBufferBytes - 1) {
    // If the byte at the cut is a continuation byte, n moves back to the lead byte, which is then
    // cut off too: with C3 A9 across the limit, neither byte is copied.
    n = kQX_LocaleBufferBytes - 1;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(buffer, text, n);
  buffer[n] = 0;
  return buffer;
}

// The map is created on first use, so static initialisers in other sources can call it in whatever
// order they run.
std::map<std::string, std::string>& Settings() {
  static std::map<std::string, std::string> settings;
  return settings;
}

// The absolute folders of LOCALE_PATH.
std::vector<std::string> SearchFolders() {
  std::vector<std::string> out;
  const char* env = QX_LocaleGetSetting("LOCALE_PATH");
  if (!env) return out;
  std::string all(env);
  size_t start = 0;
  // Entries are split at ';' and relative or empty ones are skipped: "/a;b;/c/" gives "/a/" and
  // "/c/". The last entry sets start to size + 1, which ends the loop.
  while (start <= all.size()) {
    size_t end = all.find(';', start);
    if (end == std::string::npos) end = all.size();
    std::string entry = all.substr(start, end - start);
    if (!entry.empty() && entry[0] == '/') {
      if (entry.back() != '/') entry += '/';
      out.push_back(entry);
    }
    start = end + 1;
  }
  return out;
}

bool IsReadableFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

std::string FindPlain(const std::string& name) {
  for (const std::string& folder : SearchFolders()) {
    std::string p = folder + name;
    if (IsReadableFile(p)) return p;
  }
  return "";
}

// The folder name is the language in lower case, with "c" as fallback: for "De_AT" and "qx.asc" it
// tries "de_at/qx.asc" in every folder, then "c/qx.asc".
std::string FindInLanguage(const std::string& name, const std::string& language) {
  std::string sub = Lower(language) + "/" + name;
  std::string p = FindPlain(sub);
  if (p.empty() && Lower(language) != "c") p = FindPlain("c/" + name);
  return p;
}

// A table file passes when it is not too large and no line is too long.
bool CheckTableFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  if (static_cast<unsigned long long>(st.st_size) > kQX_LocaleMaxTableBytes) {
    gState.lastError =
        "Localisation table " + path + " is larger than " + std::to_string(kQX_LocaleMaxTableBytes) + " bytes";
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  // length counts the bytes since the last newline, without the newline itself; line starts at 1
  // for the error text.
  size_t line = 1, length = 0;
  bool ok = true;
  for (int c; (c = std::fgetc(f)) != EOF;) {
    if (c == '\n') {
      ++line;
      length = 0;
    } else if (++length > kQX_LocaleMaxLineBytes) {
      ok = false;
      break;
    }
  }
  std::fclose(f);
  if (!ok)
    gState.lastError = "Localisation table " + path + ": line " + std::to_string(line) + " is longer than " +
                       std::to_string(kQX_LocaleMaxLineBytes) + " bytes";
  return ok;
}

bool ReadText(QX_Rdb* t, const std::string& path) {
  if (!CheckTableFile(path)) return false;
  return QX_RdbReadText(t, path.c_str()) == 0;
}

bool MergeBinary(QX_Rdb* t, const std::string& path) {
  if (!CheckTableFile(path)) return false;
  QX_Rdb* b = QX_RdbReadFile(path.c_str());
  if (!b) {
    gState.lastError = "Localisation table " + path + " is not a record file";
    return false;
  }
  QX_RdbMerge(t, b);
  // The merge leaves b with its caller, so it is released here.
  QX_RdbFree(b);
  return true;
}

// Reads one domain into a table of its own, first the general file and then that of the language.
// A text file "name.asc" wins over a record file "name"; the second is tried only when the first
// is not found.
void ReadDomain(const std::string& domain) {
  QX_Rdb* t = QX_RdbNew();
  if (!t) return;
  std::string p = FindPlain(domain + ".asc");
  if (!p.empty())
    ReadText(t, p);
  else if (!(p = FindPlain(domain)).empty())
    MergeBinary(t, p);
  if (gState.hasLanguage) {
    std::string l = FindInLanguage(domain + ".asc", gState.language);
    if (!l.empty())
      ReadText(t, l);
    else if (!(l = FindInLanguage(domain, gState.language)).empty())
      MergeBinary(t, l);
  }
  // Only this domain's entries are reversed and merged, which spares a rebuild of the whole
  // reverse table. It must happen before t is handed over or freed.
  if (gState.reverse) {
    if (QX_Rdb* r = QX_RdbReverse(t)) {
      QX_RdbMerge(gState.reverse, r);
      QX_RdbFree(r);
    }
  }
  // The first domain read becomes the main table itself; ownership passes to gState, so t must not
  // be freed on this path.
  if (!gState.main) {
    gState.main = t;
    return;
  }
  QX_RdbMerge(gState.main, t);
  QX_RdbFree(t);
}

void FreeTables() {
  QX_RdbFree(gState.main);
  QX_RdbFree(gState.reverse);
  QX_RdbFree(gState.missing);
  gState.main = gState.reverse = gState.missing = nullptr;
}

// A string entry of a table, or "".
bool Lookup(QX_Rdb* t, const std::string& key, std::string& out) {
  if (!t) return false;
  char* s = QX_RdbGetString(t, key.c_str());
  if (!s) return false;
  out = s;
  std::free(s);
  return true;
}

// The last path component of a key, unescaped.
std::string LastComponent(const std::string& key) {
  // A backslash hides the character after it, so an escaped dot does not split: for a.b\.c the
  // last component starts at b.
  size_t start = 0;
  for (size_t i = 0; i < key.size(); ++i) {
    if (key[i] == '\\')
      ++i;
    else if (key[i] == '.')
      start = i + 1;
  }
  char* u = QX_RdbUnescape(key.substr(start).c_str());
  std::string s = u ? u : key.substr(start);
  std::free(u);
  return s;
}

std::string QuoteForTable(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (c == '\r') {
      out += "\\r";
      continue;
    }
    out += c;
  }
  return out;
}

// Records a key without a translation, once for each life of the missing table, with its last
// component as the proposed text.
void ReportMissing(const std::string& key) {
  std::string dummy;
  if (gState.missing && Lookup(gState.missing, key, dummy)) return;
  std::string text = LastComponent(key);
  const char* file = std::getenv("LOCALE_MISSING");
  if (file && *file) {
    // The file may hold keys from an earlier run. It is loaded before anything is appended and the
    // key is checked again, so a known key is not written twice.
    if (!gState.missing) {
      gState.missing = QX_RdbNew();
      if (gState.missing && IsReadableFile(file)) ReadText(gState.missing, file);
      if (gState.missing && Lookup(gState.missing, key, dummy)) return;
    }
    if (std::FILE* f = std::fopen(file, "a")) {
      std::fprintf(f, "\n\"%s\" : \"%s\"", QuoteForTable(key).c_str(), QuoteForTable(text).c_str());
      std::fclose(f);
    }
  }
  // Kept in memory even without a LOCALE_MISSING file, so the early return above works in both
  // cases.
  if (!gState.missing) gState.missing = QX_RdbNew();
  if (gState.missing) QX_RdbPutString(gState.missing, key.c_str(), text.c_str());
}

// Key, else reported missing and its "Defaults." key.
bool Translate(const std::string& key, std::string& out, bool report = true) {
  if (Lookup(gState.main, key, out)) return true;
  // The report comes before the fallback, so a key served by "Defaults." still counts as missing.
  if (report) ReportMissing(key);
  return Lookup(gState.main, "Defaults." + key, out);
}

std::string Escape(const char* text) {
  char* e = QX_RdbEscape(text ? text : "");
  std::string s = e ? e : "";
  std::free(e);
  return s;
}

// The conversions of a printf format, in order ("%%" is none), so that a translated format is
// used only when it takes the same arguments as the format of the program.
std::string Conversions(const char* f) {
  std::string out;
  for (const char* p = f; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    // strchr also finds the terminating null of its set, so without the test of *p the loop would
    // run past the end of the format.
    while (*p && std::strchr("-+ #0123456789.*'", *p)) {
      if (*p == '*') out += '*';
      ++p;
    }
    std::string length;
    while (*p && std::strchr("hlLqjzt", *p)) length += *p++;
    if (!*p) break;
    char c = *p;
    // Letters that take the same argument type are folded into one: "%-5ld" and "%li" both give
    // "ld", while "%x" gives "u". Flags and width are dropped, but a '*' is kept because it takes
    // an argument.
    if (std::strchr("di", c)) c = 'd';
    if (std::strchr("ouxX", c)) c = 'u';
    if (std::strchr("eEfFgGaA", c)) c = 'f';
    out += length + c;
  }
  return out;
}

// The text of the program serves as the key, escaped so that its dots do not split it. Without a
// translation, or with one whose conversions differ, the program's own format is used. A null
// format gives null.
const char* BuiltinMessage(const char* format, va_list args) {
  if (!format) return nullptr;
  std::string t;
  const char* use = format;
  if (Translate(Escape(format), t) && QX_LocaleSameConversions(t.c_str(), format)) use = t.c_str();
  // vsnprintf uses up the list it is given; the copy leaves args usable for the caller.
  va_list copy;
  va_copy(copy, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::vsnprintf(gBuffer, sizeof gBuffer, use, copy);
#pragma GCC diagnostic pop
  va_end(copy);
  return gBuffer;
}

// The result belongs to gState and lasts until the next call or QX_LocaleTerminate; the earlier
// result is freed before anything else. Null means no table, no text or no match.
const char* BuiltinUntranslate(const char* text) {
  std::free(gState.untranslated);
  gState.untranslated = nullptr;
  if (!gState.main || !text) return nullptr;
  if (!gState.reverse) gState.reverse = QX_RdbReverse(gState.main);
  std::string out;
  std::string key = Escape(text);
  if (!Lookup(gState.reverse, key, out) && !Lookup(gState.reverse, "Defaults." + key, out)) return nullptr;
  gState.untranslated = ::strdup(out.c_str());
  return gState.untranslated;
}

const char* FormatWithKey(const char* key, int a, int b, int c, bool date) {
  std::string f;
  if (!Translate(key, f)) return nullptr;
  return date ? QX_LocaleFormatDateTime(f.c_str(), a, b, c, 0, 0, 0)
              : QX_LocaleFormatDateTime(f.c_str(), 0, 0, 0, a, b, c);
}
const char* BuiltinShortDate(int d, int m, int y) { return FormatWithKey("Date.Formats.Short", d, m, y, true); }
const char* BuiltinLongDate(int d, int m, int y) { return FormatWithKey("Date.Formats.Long", d, m, y, true); }
const char* BuiltinShortTime(int h, int m, int s) { return FormatWithKey("Time.Formats.Short", h, m, s, false); }
const char* BuiltinLongTime(int h, int m, int s) { return FormatWithKey("Time.Formats.Long", h, m, s, false); }

// Starts from the built-in functions and overlays those that a module named after the language,
// such as "de.so", supplies. A module that is not found, or whose name or version does not fit,
// leaves the built-in set in place.
void LoadNode() {
  gNode = kBuiltinNode;
  std::string module = FindPlain(gState.language + ".so");
  if (module.empty()) return;
  // The loader takes the name of an environment variable and not a path, so the path found is
  // passed through this one.
  QX_SetEnv("QX_LOCALE_SO", module.c_str());
  auto* node = static_cast<const QX_LocalizationNode*>(QX_LoadSharedObject("QX_LOCALE_SO", "LocalizationNode"));
  if (!node || std::strncmp(node->name, "QX_LOCALE", sizeof node->name) != 0 || node->version < 1) return;
  if (node->message) gNode.message = node->message;
  if (node->untranslate) gNode.untranslate = node->untranslate;
  if (node->shortDate) gNode.shortDate = node->shortDate;
  if (node->longDate) gNode.longDate = node->longDate;
  if (node->shortTime) gNode.shortTime = node->shortTime;
  if (node->longTime) gNode.longTime = node->longTime;
  if (node->parseDate) gNode.parseDate = node->parseDate;
  if (node->parseTime) gNode.parseTime = node->parseTime;
  // Runs after the copying, so a module whose init returns 0 loses every function it had supplied.
  if (node->init && node->init() == 0) gNode = kBuiltinNode;
}

// Drops the tables and reads everything again for the new language, so texts set by
// QX_LocaleSetText are lost while the list of domains stays. The language must be stored first,
// because ReadDomain and LoadNode read it from gState.
int SwitchLanguage(const char* language) {
  gState.language = language;
  gState.hasLanguage = true;
  FreeTables();
  const char* file = std::getenv("LOCALE_MISSING");
  if (file && *file) {
    gState.missing = QX_RdbNew();
    if (gState.missing && IsReadableFile(file)) ReadText(gState.missing, file);
  }
  ReadDomain("qx");
  for (const std::string& d : gState.domains) ReadDomain(d);
  LoadNode();
  return 0;
}

}  // namespace

bool QX_LocaleSameConversions(const char* a, const char* b) { return a && b && Conversions(a) == Conversions(b); }

bool QX_LocaleIsValidLanguage(const char* language) { return ValidName(language, kQX_LocaleMaxLanguage); }

const char* QX_LocaleLastError() { return gState.lastError.c_str(); }

void QX_LocaleSetSetting(const char* name, const char* value) {
  if (!name || !*name) return;
  if (value)
    Settings()[name] = value;
  else
    Settings().erase(name);
}

// A value from QX_LocaleSetSetting wins over the environment, even when it is empty. The pointer
// into the map lasts until that setting is changed or erased.
const char* QX_LocaleGetSetting(const char* name) {
  if (!name) return nullptr;
  auto it = Settings().find(name);
  return it != Settings().end() ? it->second.c_str() : std::getenv(name);
}

int QX_LocaleInit() {
  if (gState.initialised) return 1;
  // Set before the tables are read, so that a call back into this library while a module loads
  // returns at once and does not start again.
  gState.initialised = true;
  const char* lang = QX_LocaleGetSetting("LANG");
  if (!lang || !*lang) lang = "C";
  if (!QX_LocaleIsValidLanguage(lang)) {
    gState.lastError = std::string("Language name refused: ") + lang;
    lang = "C";
  }
  SwitchLanguage(lang);
  return 1;
}

// Returns 0 for null, for the current language and after a switch, and -1 for a refused name,
// which leaves the current language as it was.
int QX_LocaleSetLanguage(const char* language) {
  if (!language) return 0;
  if (!QX_LocaleIsValidLanguage(language)) {
    gState.lastError = std::string("Language name refused: ") + language;
    return -1;
  }
  if (gState.hasLanguage && gState.language == language) return 0;
  if (!gState.initialised) {
    // The first use loads the LANG tables; if that is already the wanted language, a second load
    // is spared.
    QX_LocaleInit();
    if (gState.language == language) return 0;
  }
  return SwitchLanguage(language);
}

const char* QX_LocaleGetLanguage() { return gState.hasLanguage ? gState.language.c_str() : nullptr; }

// Domain names are compared without regard to case, so a repeated load returns 0 and reads
// nothing.
int QX_LocaleLoadDomain(const char* domain) {
  if (!ValidName(domain, 255)) {
    gState.lastError = std::string("Text domain name refused: ") + (domain ? domain : "(null)");
    return -1;
  }
  QX_LocaleInit();
  for (const std::string& d : gState.domains)
    if (Lower(d) == Lower(domain)) return 0;
  gState.domains.emplace_back(domain);
  ReadDomain(domain);
  return 0;
}

// The array and its strings stay valid until the next call here, a newly loaded domain or
// QX_LocaleTerminate.
const char* const* QX_LocaleGetDomains() {
  gState.domainList.clear();
  for (const std::string& d : gState.domains) gState.domainList.push_back(d.c_str());
  gState.domainList.push_back(nullptr);
  return gState.domainList.data();
}

const char* QX_LocaleTranslate(const char* key) {
  if (!key) return nullptr;
  QX_LocaleInit();
  std::string t;
  if (!Translate(key, t)) return nullptr;
  return IntoBuffer(gBuffer, t.c_str());
}

// The domain is escaped as one component and text is appended unchanged, so text brings its own
// dot, as ".Severity" does. The caller frees the result.
char* QX_LocaleTranslateIn(const char* domain, const char* text) {
  QX_LocaleInit();
  std::string key = Escape(domain);
  if (text) key += text;
  std::string t;
  if (!Translate(key, t)) return nullptr;
  if (t.size() > kQX_LocaleBufferBytes - 1) t = IntoBuffer(gBuffer, t.c_str());
  return ::strdup(t.c_str());
}

const char* QX_LocaleUntranslate(const char* text) {
  QX_LocaleInit();
  return gNode.untranslate ? gNode.untranslate(text) : nullptr;
}

const char* QX_LocaleVPrintf(const char* format, va_list args) {
  QX_LocaleInit();
  return gNode.message ? gNode.message(format, args) : nullptr;
}

const char* QX_LocalePrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const char* r = QX_LocaleVPrintf(format, args);
  va_end(args);
  return r;
}

// The function holds until gNode is next reset, which a language switch, the first initialisation
// and QX_LocaleTerminate all do; null brings the built-in one back.
void QX_LocaleSetMessageFunction(const char* (*fn)(const char*, va_list)) { gNode.message = fn ? fn : BuiltinMessage; }

const char* QX_LocaleFormatShortDate(int d, int m, int y) {
  QX_LocaleInit();
  return gNode.shortDate(d, m, y);
}
const char* QX_LocaleFormatLongDate(int d, int m, int y) {
  QX_LocaleInit();
  return gNode.longDate(d, m, y);
}
const char* QX_LocaleFormatShortTime(int h, int m, int s) {
  QX_LocaleInit();
  return gNode.shortTime(h, m, s);
}
const char* QX_LocaleFormatLongTime(int h, int m, int s) {
  QX_LocaleInit();
  return gNode.longTime(h, m, s);
}

int QX_LocaleSetText(const char* key, const char* text) {
  if (!key || !text) return -1;
  QX_LocaleInit();
  if (!gState.main && !(gState.main = QX_RdbNew())) return -1;
  if (QX_RdbPutString(gState.main, key, text) != 0) return -1;
  // An existing reverse table is kept in step by reversing a table with just this entry and
  // merging it.
  if (gState.reverse) {
    QX_Rdb* one = QX_RdbNew();
    if (one) {
      QX_RdbPutString(one, key, text);
      if (QX_Rdb* r = QX_RdbReverse(one)) {
        QX_RdbMerge(gState.reverse, r);
        QX_RdbFree(r);
      }
      QX_RdbFree(one);
    }
  }
  return 0;
}

int QX_LocaleClearText(const char* key) {
  if (!key || !gState.main) return -1;
  QX_RdbPut(gState.main, key, QX_RDB_STRING_TYPE, 0, nullptr);
  // The reverse table may still lead from the old text to this key, so it is dropped and rebuilt
  // at the next untranslate call.
  QX_RdbFree(gState.reverse);
  gState.reverse = nullptr;
  return 0;
}

// Looks in the folder of the language, then in "c", then in the search folders themselves. Null
// stands for "qx"; absolute names and names with ".." give null, but subfolders are allowed. The
// caller frees the result.
char* QX_LocaleFindFile(const char* name) {
  QX_LocaleInit();
  std::string n = name ? name : "qx";
  if (n.empty() || n.find("..") != std::string::npos || n[0] == '/') return nullptr;
  std::string p = FindInLanguage(n, gState.language);
  if (p.empty()) p = FindPlain(n);
  return p.empty() ? nullptr : ::strdup(p.c_str());
}

void QX_LocaleFreeTables() { FreeTables(); }

// Returns to the state before the first call, so the next call that initialises reads LANG again.
// Values from QX_LocaleSetSetting and the last error text stay.
void QX_LocaleTerminate() {
  FreeTables();
  gState.domains.clear();
  gState.domainList.clear();
  gState.language.clear();
  gState.hasLanguage = false;
  gState.initialised = false;
  std::free(gState.untranslated);
  gState.untranslated = nullptr;
  gNode = kBuiltinNode;
}

// ------------------------------------------------------------------ dates and times
namespace {

int DayOfYear(int day, int month, int year) {
  // Eleven lengths are enough, since December's is never added. For 1 March 2024 the sum is 1 + 31
  // + 28 = 60, and the leap day makes it 61.
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30};
  int n = day;
  for (int m = 1; m < month && m <= 11; ++m) n += kDays[m - 1];
  if ((year % 100) % 4 == 0 && month > 2) ++n;
  return n;
}

// Returns 1 for Monday to 7 for Sunday. For 1 January 2024, y is 24 + 61 = 85 and the sum 1 + 21 +
// 31025 + 5 = 31052 divides by 7, which gives 1. y is counted from 1939, and floorDiv adds the
// leap days before the year.
int Weekday(int day, int month, int year) {
  int yy = year % 100;
  int y = (year / 100 == 20) ? yy + 61 : yy - 39;
  int floorDiv = (y + 2) >= 0 ? (y + 2) / 4 : -((-(y + 2) + 3) / 4);
  long v = DayOfYear(day, month, year) + floorDiv + 365L * y + 5;
  long r = v % 7;
  if (r < 0) r += 7;
  return static_cast<int>(r) + 1;
}

int WeekOfYear(int day, int month, int year) {
  int y = year % 100;
  int q = (y - 37) >= 0 ? (y - 37) / 4 : -((-(y - 37) + 3) / 4);
  long k = (365L * y + q - 14229) % 7;  // remainder with the sign of the dividend
  k = k < 4 ? k + 8 : k + 1;
  return static_cast<int>((DayOfYear(day, month, year) + k - 2) / 7);
}

}  // namespace

const char* QX_LocaleFormatDateTime(const char* format, int day, int month, int year, int hour, int minute,
                                    int second) {
  std::string out;
  if (!format) return nullptr;
  // Names are looked up without a report, so a missing month or weekday name does not reach the
  // missing list.
  auto name = [](const std::string& key, std::string& text) {
    return Lookup(gState.main, key, text) || Lookup(gState.main, "Defaults." + key, text);
  };
  for (const char* p = format; *p && out.size() < kQX_LocaleBufferBytes;) {
    if (*p == '\\') {
      if (!p[1]) break;
      out += p[1];
      p += 2;
      continue;
    }
    if (*p != '%') {
      out += *p++;
      continue;
    }
    if (p[1] == '%') {
      out += '%';
      p += 2;
      continue;
    }
    const char* q = p + 1;
    // Flags and digits are passed on to snprintf: "%02H" at 9 o'clock becomes "%02ld" and prints
    // 09. A '*' is not accepted, so a pattern cannot ask for an argument that is not there.
    std::string flags;
    while (*q && std::strchr("+-0123456789.", *q) && flags.size() < 16) flags += *q++;
    char letter = *q;
    char text[256];
    auto number = [&](long v) {
      std::string f = "%" + flags + "ld";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      std::snprintf(text, sizeof text, f.c_str(), v);
#pragma GCC diagnostic pop
      out += text;
    };
    auto str = [&](const std::string& s) {
      std::string f = "%" + flags + "s";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      std::snprintf(text, sizeof text, f.c_str(), s.c_str());
#pragma GCC diagnostic pop
      out += text;
    };
    std::string n;
    switch (letter) {
      case 'D':
        if (name("Date.WeekDays." + std::to_string(Weekday(day, month, year)), n)) str(n);
        break;
      case 'N':
        if (name("Date.MonthDays." + std::to_string(day), n))
          str(n);
        else
          number(day);
        break;
      case 'O':
        if (name("Date.Months.Long." + std::to_string(month), n)) str(n);
        break;
      case 'Q':
        if (name("Date.Months.Short." + std::to_string(month), n)) str(n);
        break;
      case 'Y':
        number(year);
        break;
      case 'y':
        number(year - 100 * (year / 100));
        break;
      case 'c': {
        int c = year / 100;
        // Here a trailing sign shifts the century and is no printf flag: "%-c" for 2024 prints 19
        // and "%+c" prints 21. It is removed from flags before number builds its format from them.
        if (!flags.empty() && flags.back() == '-') {
          c -= 1;
          flags.pop_back();
        } else if (!flags.empty() && flags.back() == '+') {
          c += 1;
          flags.pop_back();
        }
        number(c);
        break;
      }
      case 'o':
        number(month);
        break;
      case 'n':
        number(day);
        break;
      case 'd':
        number(Weekday(day, month, year));
        break;
      case 'w':
        number(WeekOfYear(day, month, year));
        break;
      case 'H':
        number(hour);
        break;
      case 'h':
        // Maps 0 to 12 and 13 to 1, and keeps 12 as 12.
        number((hour + 11) % 12 + 1);
        break;
      case 'a':
        str(hour < 12 ? "AM" : "PM");
        break;
      case 'm':
        number(minute);
        break;
      case 's':
        number(second);
        break;
      case 'u':
        number(0);
        break;
      default:
        // For an unknown letter just the '%' is consumed; the continue skips the step past the
        // letter, so "%5Z" comes out unchanged.
        out += '%';
        p += 1;
        continue;
    }
    p = q + 1;
  }
  return IntoBuffer(gDateBuffer, out.c_str());
}

namespace {
// The kernel libraries' messages that no handler takes are printed in the user's language: the
// message list below this library asks this one to format them.
const bool kMessagesFormatted = (QX_SetMessageFormatter(&QX_LocaleVPrintf), true);
// The kernel's default names (layers) in the user's language.
const bool kTextsLocalized = (QX_SetTextLocalizer(&QX_LocaleTranslate), true);
// The severity of a message text: the decimal number under "<escaped text>.Severity" (the key
// is reported missing like any other), 0 when there is none.
int32_t TableSeverity(const char* text) {
  char* value = text ? QX_LocaleTranslateIn(text, ".Severity") : nullptr;
  if (!value) return 0;
  char* end = nullptr;
  const long n = std::strtol(value, &end, 10);
  // Compares two pointers into value, so it is worked out before value is freed. "7x" counts as 7,
  // while a text with no leading number gives 0.
  const bool number = end != value;
  std::free(value);
  return number && n > 0 && n <= 0x7fffffff ? static_cast<int32_t>(n) : 0;
}
// The comma expression calls the setter during static initialisation, so the lookup is in place
// without an explicit call.
const bool kSeveritiesLooked = (QX_SetMessageSeverityLookup(&TableSeverity), true);
}  // namespace
