// QX_TUniChar: one UTF-16 unit with its classification, case mapping and UTF-8 form.
#pragma once

#include <QXTypes/qx_types.h>

class QX_TUniChar {
 public:
  struct UTF8 {};  // selects the UTF-8 constructor
  static constexpr UTF8 kUTF8{};

  QX_TUniChar() = default;
  // The first character of a text in the current C locale; 0 for null, empty or unconvertible text.
  explicit QX_TUniChar(const char* localeText);
  // The first character of a UTF-8 text; an invalid sequence raises QX_EIllegalUTF8Character.
  QX_TUniChar(const char* utf8, UTF8);
  // The number's low 16 bits.
  explicit QX_TUniChar(int number) : m_unit(static_cast<char16_t>(number & 0xFFFF)) {}

  char16_t GetValue() const { return m_unit; }
  // One to three UTF-8 bytes and a terminator in a temporary of the ring (copy it at once).
  const char* ToUTF8() const;
  bool IsUpper() const;
  bool IsLower() const;
  bool IsDigit() const;
  bool IsPunctuation() const;
  bool IsSpace() const;
  QX_TUniChar ToUpper() const;
  QX_TUniChar ToLower() const;

 private:
  char16_t m_unit = 0;
};
