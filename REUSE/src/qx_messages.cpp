/*
 * Routes printf-style messages with a severity to the topmost handler on a stack, or to stdout
 * when no handler is left. The sending functions end in QX_VMessageWithSeverity, which records the
 * message in the shared state S() while it is handled, so that a message sent from inside a
 * handler goes to the handler below. QX_Message and QX_VMessage first find the severity by text,
 * in the running message, the catalogue or a lookup hook. Stack, catalogue and hooks are
 * process-wide and used without locks.
 */
#include "reuse/qx_messages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

struct MessageState {
  // The stack grows as handlers are pushed: a handler pushed once stays until it is popped.
  std::vector<QX_MessageHandler> handlers;
  int position = -1;  // the handler position while a message is handled, -1 otherwise
  const char* text = nullptr;
  int32_t severity = 0;
};

MessageState& S() {
  static MessageState s;
  return s;
}

// Severities of 0 and below have no word, so PrintDefault shows such messages without a prefix.
const char* SeverityWord(int32_t severity) {
  switch (severity) {
    case 1:
      return "Info";
    case 2:
      return "Warning";
    case 3:
      return "Error";
    default:
      return severity > 3 ? "Fatal Error" : nullptr;
  }
}

QX_MessageFormatter gFormatter = nullptr;

// The word through the formatter (a text without conversions: no values are read).
std::string FormattedWord(const char* word, ...) {
  va_list none;
  va_start(none, word);
  const char* shown = gFormatter(word, none);
  va_end(none);
  return shown && *shown ? shown : word;
}

// The severity word and the message, through the localisation library when it is there.
void PrintDefault(const char* format, int32_t severity, va_list arguments) {
  const char* word = SeverityWord(severity);
  if (!gFormatter) {
    if (word) std::printf("%s: ", word);
    // vprintf uses up the copy, so the caller's list stays unread.
    va_list copy;
    va_copy(copy, arguments);
    std::vprintf(format, copy);
    va_end(copy);
    std::printf("\n");
    return;
  }
  if (word) std::printf("%s: ", FormattedWord(word).c_str());
  va_list copy;
  va_copy(copy, arguments);
  const char* text = gFormatter(format, copy);
  va_end(copy);
  if (text && *text)
    std::printf("%s\n", text);
  else
    std::printf("%s (no translation available)\n", format);
}

}  // namespace

bool QX_PushMessageHandler(QX_MessageHandler handler) {
  if (!handler) return false;
  try {
    S().handlers.push_back(handler);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool QX_PopMessageHandler(QX_MessageHandler handler) {
  std::vector<QX_MessageHandler>& h = S().handlers;
  for (auto it = h.rbegin(); it != h.rend(); ++it) {
    if (*it != handler) continue;
    // Turns the reverse iterator into a forward one to the same element. With handlers A, B, A,
    // popping A removes index 2 and leaves A, B.
    h.erase(std::next(it).base());
    return true;
  }
  return false;
}

int QX_MessageHandlerCount() { return static_cast<int>(S().handlers.size()); }

// Also forgets the message in progress; the formatter, localizer, severity lookup and catalogue
// keep their values.
void QX_ResetMessageHandlers() { S() = MessageState{}; }

void QX_SetMessageFormatter(QX_MessageFormatter formatter) { gFormatter = formatter; }

namespace {
QX_TextLocalizer gLocalizer = nullptr;
}  // namespace

void QX_SetTextLocalizer(QX_TextLocalizer localizer) { gLocalizer = localizer; }

// An empty translation counts as missing, so the result is null only for a null key.
const char* QX_LocalizedText(const char* key) {
  if (!key) return key;
  const char* t = gLocalizer ? gLocalizer(key) : nullptr;
  return t && *t ? t : key;
}

// Returns 0 when a handler took the message, otherwise the result of flushing stdout.
int32_t QX_VMessageWithSeverity(const char* format, int32_t severity, va_list arguments) {
  if (!format) return 0;
  MessageState& s = S();
  // Messages can nest through handlers, so the outer message's state is put back at the end.
  const int savedPosition = s.position;
  const char* savedText = s.text;
  const int32_t savedSeverity = s.severity;
  s.text = format;
  s.severity = severity;
  // The number of handlers still allowed to see the message. With three handlers the first message
  // runs index 2; one sent from that handler starts at position 2 and runs index 1, and one sent
  // from index 0 is printed by default. This keeps a handler from being called again by its own
  // messages.
  const int position = s.position >= 0 ? s.position : static_cast<int>(s.handlers.size());
  int32_t result = 0;
  if (position <= 0) {
    PrintDefault(format, severity, arguments);
    result = std::fflush(stdout);
  } else {
    s.position = position - 1;
    // Copied before the call: a handler may push or pop handlers while it runs.
    const QX_MessageHandler handler = s.handlers[static_cast<std::size_t>(s.position)];
    va_list copy;
    va_copy(copy, arguments);
    handler(severity, format, copy);
    va_end(copy);
  }
  s.position = savedPosition;
  s.text = savedText;
  s.severity = savedSeverity;
  return result;
}

// Defines one variadic function per fixed severity; the catalogue is not asked.
#define QX_MESSAGE_FUNCTION(name, severity)                   \
  int32_t name(const char* format, ...) {                     \
    va_list a;                                                \
    va_start(a, format);                                      \
    int32_t r = QX_VMessageWithSeverity(format, severity, a); \
    va_end(a);                                                \
    return r;                                                 \
  }
QX_MESSAGE_FUNCTION(QX_MessageInfo, 1)
QX_MESSAGE_FUNCTION(QX_MessageWarning, 2)
QX_MESSAGE_FUNCTION(QX_MessageError, 3)
QX_MESSAGE_FUNCTION(QX_MessageFatal, 4)
#undef QX_MESSAGE_FUNCTION

int32_t QX_VMessageInfo(const char* format, va_list arguments) { return QX_VMessageWithSeverity(format, 1, arguments); }
int32_t QX_VMessageWarning(const char* format, va_list arguments) {
  return QX_VMessageWithSeverity(format, 2, arguments);
}
int32_t QX_VMessageError(const char* format, va_list arguments) {
  return QX_VMessageWithSeverity(format, 3, arguments);
}
int32_t QX_VMessageFatal(const char* format, va_list arguments) {
  return QX_VMessageWithSeverity(format, 4, arguments);
}

namespace {

std::map<std::string, std::string>& Catalogue() {
  static std::map<std::string, std::string> entries;
  return entries;
}

}  // namespace

void QX_SetMessageCatalogueEntry(const char* key, const char* value) {
  if (!key) return;
  if (value)
    Catalogue()[key] = value;
  else
    Catalogue().erase(key);
}

// The pointer leads into the stored string and holds until that key is set again or erased.
const char* QX_MessageCatalogueEntry(const char* key) {
  if (!key) return nullptr;
  const auto it = Catalogue().find(key);
  return it == Catalogue().end() ? nullptr : it->second.c_str();
}

// A missing entry means 1, while an entry outside 1 to 3 or without a number means 4: "2" gives 2,
// "0", "7" and "abc" give 4.
int32_t QX_MessageKeySeverity(const char* key) {
  if (!key) return 1;
  const char* entry = QX_MessageCatalogueEntry((std::string(key) + ".Severity").c_str());
  if (!entry) return 1;
  char* end = nullptr;
  const long value = std::strtol(entry, &end, 10);
  return end != entry && value >= 1 && value <= 3 ? static_cast<int32_t>(value) : 4;
}

namespace {
QX_SeverityLookup gSeverityLookup = nullptr;
}  // namespace

void QX_SetMessageSeverityLookup(QX_SeverityLookup lookup) { gSeverityLookup = lookup; }

// Returns 0 for unknown. A catalogue entry that exists but holds no positive number also gives 0,
// without asking the lookup hook.
int32_t QX_MessageSeverity(const char* format) {
  if (!format) return 0;
  // The text of the message being handled, wherever the caller holds it.
  if (S().text && (format == S().text || std::strcmp(format, S().text) == 0)) return S().severity;
  const char* entry = QX_MessageCatalogueEntry((std::string(format) + ".Severity").c_str());
  // The string tables of the user's language hold the severities of the kernel's messages.
  if (!entry) return gSeverityLookup ? gSeverityLookup(format) : 0;
  const long value = std::strtol(entry, nullptr, 10);
  return value > 0 && value <= 0x7fffffff ? static_cast<int32_t>(value) : 0;
}

int32_t QX_VMessage(const char* format, va_list arguments) {
  if (!format) return 0;
  // Looked up before the text becomes the current message's.
  const int32_t severity = QX_MessageSeverity(format);
  return QX_VMessageWithSeverity(format, severity, arguments);
}

int32_t QX_Message(const char* key, ...) {
  if (!key) return 0;
  va_list a;
  va_start(a, key);
  const int32_t r = QX_VMessage(key, a);
  va_end(a);
  return r;
}
