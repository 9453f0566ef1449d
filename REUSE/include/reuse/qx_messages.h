// The messages of the kernel libraries (graphics kernel, fonts, kernel plug-in): a stack of
// handlers, the newest first; a message issued while a handler runs reaches the next older
// one, and below the last handler it is printed on standard output. Severities: 1 info,
// 2 warning, 3 error, 4 and above fatal; 0 is a message without severity word.
#pragma once

#include <cstdarg>
#include <cstdint>

using QX_MessageHandler = void (*)(int32_t severity, const char* format, va_list arguments);

// Pushes a handler; the stack grows as needed (false only for a null handler or when no memory
// is left for it). Pushing one handler twice registers it twice.
bool QX_PushMessageHandler(QX_MessageHandler handler);
// Removes the newest registration of handler; false when it is not on the stack.
bool QX_PopMessageHandler(QX_MessageHandler handler);
// Handlers on the stack.
int QX_MessageHandlerCount();
int32_t QX_VMessageWithSeverity(const char* format, int32_t severity, va_list arguments);
int32_t QX_MessageInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
int32_t QX_MessageWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
int32_t QX_MessageError(const char* format, ...) __attribute__((format(printf, 1, 2)));
int32_t QX_MessageFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with a prepared argument list.
int32_t QX_VMessageInfo(const char* format, va_list arguments);
int32_t QX_VMessageWarning(const char* format, va_list arguments);
int32_t QX_VMessageError(const char* format, va_list arguments);
int32_t QX_VMessageFatal(const char* format, va_list arguments);
// The error form under the name the document formats use.
inline int32_t QX_MessageErrorV(const char* format, va_list arguments) { return QX_VMessageError(format, arguments); }
// A message whose severity is QX_MessageSeverity of its text, read before it is handled.
int32_t QX_VMessage(const char* format, va_list arguments);
// A message by key: its severity is QX_MessageSeverity of the key (the catalogue's or the
// string tables' "<key>.Severity"; 0, no severity word, when neither has one).
int32_t QX_Message(const char* key, ...);
// The kernel controller's severity of a message key: the catalogue's entry "<key>.Severity"
// (1 info, 2 warning, 3 error, any other value fatal); a key the catalogue does not know is info.
int32_t QX_MessageKeySeverity(const char* key);
// The message catalogue: entries by key (a null value removes one; keys and values are copied).
void QX_SetMessageCatalogueEntry(const char* key, const char* value);
// The entry of key, or null.
const char* QX_MessageCatalogueEntry(const char* key);
// The severity of the message being handled when format is its text; otherwise the decimal
// number of the catalogue's entry "<format>.Severity", else the number the string tables of the
// localisation library hold for the text (QX_SetMessageSeverityLookup), 0 when there is none.
int32_t QX_MessageSeverity(const char* format);
// The localisation library's severity of a message text: the decimal number its string tables
// hold under the escaped text followed by ".Severity", 0 when they hold none.
using QX_SeverityLookup = int32_t (*)(const char* text);
void QX_SetMessageSeverityLookup(QX_SeverityLookup lookup);
// The localisation library's message function: the translated format filled in with the
// values, or null. Without one, messages below the last handler print their format as it is.
using QX_MessageFormatter = const char* (*)(const char* format, va_list arguments);
void QX_SetMessageFormatter(QX_MessageFormatter formatter);
// The localisation library's text of a key in the current language, or null when it has none.
using QX_TextLocalizer = const char* (*)(const char* key);
void QX_SetTextLocalizer(QX_TextLocalizer localizer);
// The localised text of a key (the kernel's default names): the localiser's text, else the key.
const char* QX_LocalizedText(const char* key);
// Empties the stack (tests).
void QX_ResetMessageHandlers();
