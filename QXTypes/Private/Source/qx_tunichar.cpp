// QX_TUniChar.
#include <QXTypes/qx_memory.h>
#include <QXTypes/qx_tstring.h>
#include <QXTypes/qx_tunichar.h>
#include <QXTypes/qx_unicodetables.h>

#include <cstring>
#include <cwchar>

// Holds one 16-bit text unit, made from the first character of locale or UTF-8 text, and answers
// its class, case and UTF-8 questions through the Unicode tables and QX_TString's coding routines.
QX_TUniChar::QX_TUniChar(const char* localeText) {
  if (!localeText || !*localeText) return;
  std::mbstate_t state{};
  wchar_t wc = 0;
  const size_t r = std::mbrtowc(&wc, localeText, std::strlen(localeText), &state);
  // Invalid (-1), incomplete (-2) and zero (0) results must leave before wc is used, because they
  // give no character to store.
  if (r == static_cast<size_t>(-1) || r == static_cast<size_t>(-2) || r == 0) return;
  // A character beyond the 16-bit range has no single unit: it converts to nothing (0), not to
  // the unrelated character of its low 16 bits.
  if (static_cast<QX_TUInt32>(wc) > 0xFFFF) return;
  m_unit = static_cast<char16_t>(wc);
}

QX_TUniChar::QX_TUniChar(const char* utf8, UTF8) {
  if (utf8) QX_TString::DecodeUTF8(utf8, nullptr, &m_unit);
}

const char* QX_TUniChar::ToUTF8() const {
  // One 16-bit unit needs at most three UTF-8 bytes, so four hold it with the terminator. Unit 0
  // gives an empty string.
  char* buffer = static_cast<char*>(QX_TempAlloc(4));
  char* end = m_unit == 0 ? buffer : QX_TString::EncodeUTF8(buffer, m_unit);
  *end = 0;
  return buffer;
}

bool QX_TUniChar::IsUpper() const { return QX_IsUpper(m_unit); }
bool QX_TUniChar::IsLower() const { return QX_IsLower(m_unit); }
bool QX_TUniChar::IsDigit() const { return QX_IsDigit(m_unit); }
bool QX_TUniChar::IsPunctuation() const { return QX_IsPunctuation(m_unit); }
bool QX_TUniChar::IsSpace() const { return QX_IsSpace(m_unit); }
QX_TUniChar QX_TUniChar::ToUpper() const { return QX_TUniChar(static_cast<int>(QX_ToUpper(m_unit))); }
QX_TUniChar QX_TUniChar::ToLower() const { return QX_TUniChar(static_cast<int>(QX_ToLower(m_unit))); }
