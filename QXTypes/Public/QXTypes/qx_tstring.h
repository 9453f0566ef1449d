// QX_TString: counted UTF-16 text with a terminating zero unit, converted from and to UTF-8.
//
// Conversions to C text (ToUTF8, ToUTF8Bytes, ToUTF16, ToWide) return temporaries from the
// process-wide ring of 2048 buffers: the caller never frees them and may use one until 2048
// further temporaries have been taken. GetUTF8 returns a buffer kept in the string, valid until
// the next GetUTF8 on the same string or its destruction.
//
// Failures: QX_EIllegalUTF8Character for invalid UTF-8 input, QX_EStringFormatException for
// formatting, QX_EOutOfMemory when an allocation fails.
#pragma once

#include <QXTypes/qx_tobject.h>

#include <cstdarg>
#include <cstdio>
#include <iosfwd>
#include <concepts>
#include <type_traits>

class QX_TString : public QX_TObject,
                   public virtual QX_IHashable,
                   public virtual QX_IPrintable,
                   public virtual QX_IScanable,
                   public virtual QX_IHumanReadable {
  QX_DECLARE_CLASS(QX_TString)

 public:
  // Requests an empty string with room for `units` units.
  struct Reserve {
    QX_TUInt32 units;
  };

  QX_TString();
  explicit QX_TString(char16_t unit);
  explicit QX_TString(Reserve reserve);
  QX_TString(const char* utf8, int byteCount = -1);
  QX_TString(const unsigned char* utf8, int byteCount = -1);
  QX_TString(const char16_t* text, QX_TUInt32 count = 0xFFFFFFFFu);
  QX_TString(const unsigned short* text, QX_TUInt32 count = 0xFFFFFFFFu);
  QX_TString(const short* text, QX_TUInt32 count = 0xFFFFFFFFu);
  // Wide text is 32-bit on this platform: characters above U+FFFF become surrogate pairs.
  QX_TString(const wchar_t* text, QX_TUInt32 count = 0xFFFFFFFFu);
  QX_TString(const QX_TString& other);
  QX_TString(QX_TString&& other) noexcept;
  ~QX_TString() override;

  // Assignment, append, concatenation.
  QX_TString& operator=(const QX_TString& other);
  QX_TString& operator=(QX_TString&& other) noexcept;
  QX_TString& operator=(char16_t unit);
  QX_TString& operator=(char c) { return *this = Widen(c); }
  QX_TString& operator=(const char* utf8) { return *this = QX_TString(utf8); }
  QX_TString& operator=(const unsigned char* utf8) { return *this = QX_TString(utf8); }
  QX_TString& operator=(const char16_t* text) { return *this = QX_TString(text); }
  QX_TString& operator=(const wchar_t* text) { return *this = QX_TString(text); }
  QX_TString& operator=(const short* text) { return *this = QX_TString(text); }

  QX_TString& operator+=(const QX_TString& other);
  QX_TString& operator+=(char16_t unit);
  QX_TString& operator+=(char c) { return *this += Widen(c); }
  QX_TString& operator+=(const char* utf8) { return *this += QX_TString(utf8); }
  QX_TString& operator+=(const unsigned char* utf8) { return *this += QX_TString(utf8); }
  QX_TString& operator+=(const char16_t* text) { return *this += QX_TString(text); }
  QX_TString& operator+=(const wchar_t* text) { return *this += QX_TString(text); }
  QX_TString& operator+=(const short* text) { return *this += QX_TString(text); }

  QX_TString operator+(const QX_TString& other) const;
  QX_TString operator+(char16_t unit) const;
  QX_TString operator+(char c) const { return *this + Widen(c); }
  QX_TString operator+(const char* utf8) const { return *this + QX_TString(utf8); }
  QX_TString operator+(const unsigned char* utf8) const { return *this + QX_TString(utf8); }
  QX_TString operator+(const char16_t* text) const { return *this + QX_TString(text); }
  QX_TString operator+(const wchar_t* text) const { return *this + QX_TString(text); }
  QX_TString operator+(const short* text) const { return *this + QX_TString(text); }

  // Comparison (case-sensitive, by unsigned unit value then length). A null pointer stands
  // for the empty string.
  bool operator==(const QX_TString& o) const { return Compare(o, false) == 0; }
  bool operator!=(const QX_TString& o) const { return Compare(o, false) != 0; }
  bool operator<=(const QX_TString& o) const { return Compare(o, false) <= 0; }
  bool operator>=(const QX_TString& o) const { return Compare(o, false) >= 0; }
  bool operator<(const QX_TString& o) const { return Compare(o, false) < 0; }
  bool operator>(const QX_TString& o) const { return Compare(o, false) > 0; }
#define QX_TSTRING_COMPARE_WITH(T)                                               \
  bool operator==(T p) const { return p ? *this == QX_TString(p) : IsEmpty(); }  \
  bool operator!=(T p) const { return p ? *this != QX_TString(p) : !IsEmpty(); } \
  bool operator<=(T p) const { return p ? *this <= QX_TString(p) : IsEmpty(); }  \
  bool operator>=(T p) const { return p ? *this >= QX_TString(p) : true; }       \
  bool operator<(T p) const { return p ? *this < QX_TString(p) : false; }        \
  bool operator>(T p) const { return p ? *this > QX_TString(p) : !IsEmpty(); }
  QX_TSTRING_COMPARE_WITH(const char*)
  QX_TSTRING_COMPARE_WITH(const unsigned char*)
  QX_TSTRING_COMPARE_WITH(const char16_t*)
  QX_TSTRING_COMPARE_WITH(const wchar_t*)
  QX_TSTRING_COMPARE_WITH(const short*)
#undef QX_TSTRING_COMPARE_WITH

  // Temporaries from the ring (see above).
  const unsigned char* ToUTF8Bytes() const;
  const char* ToUTF8() const;
  const char16_t* ToUTF16() const;
  const wchar_t* ToWide() const;
  // The string's own zero-terminated units, valid until the text changes.
  const char16_t* GetUnits() const { return m_units; }
  // The UTF-8 form kept in the object, rebuilt by each call.
  const char* GetUTF8() const;

  // Negative indexes count from the end. Out of range: 0, or a scratch unit reading 0.
  char16_t GetUnit(int index) const;
  char16_t& UnitAt(int index);
  QX_TUInt32 GetLength() const { return m_length; }
  QX_TUInt32 GetCapacity() const { return m_capacity; }
  bool IsEmpty() const { return m_length == 0; }
  QX_TString& Truncate(QX_TUInt32 index);

  // -1, 0 or 1; ignoreCase maps both units to upper case first.
  int Compare(const QX_TString& other, bool ignoreCase) const;
  QX_TString Mid(int start, int count = -1) const;

  QX_TString ToLower() const;
  QX_TString ToUpper() const;
  QX_TString& MakeLower();
  QX_TString& MakeUpper();

  // Wildcard matching (?, *, [set], [^set], \x, (a|b)), anchored at both ends.
  bool Match(const QX_TString& pattern, bool ignoreCase = false) const;
  // Searches give the index found or -1. A negative start counts from the end.
  int FindUnit(char16_t unit, int start = 0, bool backwards = false) const;
  int FindUnit(char c, int start = 0, bool backwards = false) const { return FindUnit(Widen(c), start, backwards); }
  int Find(const QX_TString& what, int start = 0, bool backwards = false) const;
  int Find(const char* what, int start = 0, bool backwards = false) const {
    return Find(QX_TString(what), start, backwards);
  }
  int Find(const unsigned char* what, int start = 0, bool backwards = false) const {
    return Find(QX_TString(what), start, backwards);
  }
  int FindOneOf(const QX_TString& set, int start = 0, bool backwards = false) const;
  // Replacements return a new string; this one is unchanged. A maxCount of 0 or less (for
  // Replace: 0) replaces every occurrence from the start on.
  QX_TString ReplaceUnit(char16_t from, char16_t to, int maxCount = 0, int start = 0) const;
  QX_TString Replace(const QX_TString& what, const QX_TString& with, QX_TUInt32 maxCount = 0, int start = 0) const;
  QX_TString Replace(const char* what, const char* with, QX_TUInt32 maxCount = 0, int start = 0) const {
    return Replace(QX_TString(what), QX_TString(with), maxCount, start);
  }
  QX_TString Replace(const unsigned char* what, const unsigned char* with, QX_TUInt32 maxCount = 0,
                     int start = 0) const {
    return Replace(QX_TString(what), QX_TString(with), maxCount, start);
  }
  QX_TString ReplaceRange(int start, int count, const QX_TString& text) const;
  QX_TString Translate(const QX_TString& fromSet, const QX_TString& toSet, int maxCount = 0, int start = 0) const;

  // Reading text up to a delimiter (the delimiter is consumed, not stored).
  virtual void ReadFrom(std::istream& in, const QX_TString& delimiters);
  // False when reading ended at the end of the file.
  virtual bool ReadFromFile(std::FILE* file, const QX_TString& delimiters);

  // printf-style formatting into at most 8191 bytes of UTF-8.
  static QX_TString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static QX_TString FormatV(const char* format, va_list args);
  // Whether a list of format arguments is one integer alone (the one-value form takes it).
  template <class... A>
  static constexpr bool IsOneInteger() {
    return sizeof...(A) == 1 && (std::is_integral_v<A> && ...);
  }
  // A QX_TString format with exactly one 64-bit value, passed as the format's only argument.
  static QX_TString FormatWith(const QX_TString& format, QX_TInt64 value);
  // The same two forms under the name Format. They take part only when the format really is a
  // QX_TString, so a literal format always goes to the form above that takes a C text.
  template <std::same_as<QX_TString> S>
  static QX_TString Format(const S& format, QX_TInt64 value) {
    return FormatWith(format, value);
  }
  // A QX_TString format with any other arguments: formatted with the format's GetUTF8.
  template <std::same_as<QX_TString> S, class... A, std::enable_if_t<!IsOneInteger<A...>(), int> = 0>
  static QX_TString Format(const S& format, A... args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    return Format(format.GetUTF8(), args...);
#pragma GCC diagnostic pop
  }

  // QX_IHashable / QX_IPackable
  QX_TUInt32 Hash(int shift) const override;
  QX_IPacking& Pack(QX_IPacking& stream) const override;
  QX_IUnpacking& Unpack(QX_IUnpacking& stream) override;
  QX_IPackable* Clone() const override { return new QX_TString(*this); }
  bool IsEqual(const QX_IPackable& other) const override;
  // QX_IPrintable
  std::ostream& Print(std::ostream& out) const override;
  // QX_IScanable: reads one line; the line feed is consumed and not stored.
  std::istream& Scan(std::istream& in) override;
  // QX_IHumanReadable: a bare quoted literal, no class name and no braces.
  bool WriteBody(QX_THumanReadableStream& stream) const override;
  bool ReadBody(QX_THumanReadableStream& stream) override;
  void WriteHumanReadable(QX_THumanReadableStream& stream) const override;
  void ReadHumanReadable(QX_THumanReadableStream& stream) override;

  static bool RegisterPackingCode();

  // Helpers.
  static QX_TUInt32 CapacityFor(QX_TUInt32 n) { return n <= 2048 ? (n / 16 + 1) * 16 : (n / 64 + 1) * 64; }
  static QX_TUInt32 UTF8Length(const char16_t* units);
  static char* EncodeUTF8(char* out, char16_t unit);
  // Decodes one character; at `end` or a zero byte stores 0 and returns `text` unchanged.
  static const char* DecodeUTF8(const char* text, const char* end, char16_t* unit);
  static QX_TUInt32 CountUTF8Characters(const char* text, int byteCount, bool lenient);
  static QX_TUInt32 Length(const char16_t* text);
  static QX_TUInt32 Length(const unsigned short* text);
  static QX_TUInt32 Length(const short* text);
  static QX_TUInt32 Length(const wchar_t* text);
  static bool HexDigitValue(char c, unsigned char* value);
  static int CompareUnits(const char16_t* a, const char16_t* b, int n);
  // Unit buffers of n units through the memory helpers (which raise when memory runs out):
  // a new buffer; the old one grown or shrunk with its units kept; a new buffer that takes
  // the old one's place, which is freed without its units being copied; and freeing.
  static char16_t* AllocateUnits(QX_TUInt32 n);
  static char16_t* ReallocateUnits(char16_t* units, QX_TUInt32 n);
  static char16_t* ReplaceUnits(char16_t* units, QX_TUInt32 n);
  static void FreeUnits(char16_t* units);
  static char16_t Widen(char c) { return static_cast<char16_t>(static_cast<QX_TInt16>(static_cast<signed char>(c))); }

  static const QX_TString EmptyString;
  static const QX_TString LineDelimiters;
  static const QX_TString WhiteSpace;

 private:
  void InitFromUTF8(const char* text, int byteCount);
  template <class U>
  void InitFromUnits(const U* text, QX_TUInt32 count);
  void Grow(QX_TUInt32 newLength);  // keeps contents

  QX_TUInt32 m_length = 0;
  QX_TUInt32 m_capacity = 0;
  char16_t* m_units = nullptr;
  mutable char* m_utf8 = nullptr;
};

inline QX_TString operator+(const char* a, const QX_TString& b) { return QX_TString(a) + b; }
std::ostream& operator<<(std::ostream& out, const QX_TString& s);
