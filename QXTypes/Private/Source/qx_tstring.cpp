// QX_TString: storage, construction, UTF-8 conversion, operators, comparison, substrings,
// case conversion and formatting.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_memory.h>
#include <QXTypes/qx_tstring.h>
#include <QXTypes/qx_unicodetables.h>

#include <algorithm>
#include <cstring>
#include <ostream>

namespace {

const char kSource[] = "QXTypes/Private/Source/qx_tstring";

// Largest length a string can hold: its capacity (units, terminator included) and its byte
// size must stay representable.
constexpr QX_TUInt32 kMaxLength = 0x7FFFFF00u;

// Takes 64 bits so that callers can pass a sum or count that has not been cut to 32. Length
// 0x7FFFFF00 passes, 0x7FFFFF01 raises. The length excludes the terminator.
QX_TUInt32 CheckedCapacity(QX_TUInt64 length) {
  if (length > kMaxLength) QX_RAISE_AT(QX_EOutOfMemory(), kSource);
  return QX_TString::CapacityFor(static_cast<QX_TUInt32>(length));
}

// Continuation bytes have the form 10xxxxxx: 0xA9 & 0xC0 is 0x80 and matches, while the letter
// 0x41 gives 0x40 and doesn't.
inline bool IsCont(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

// n counts units including the terminator. It is widened before the multiplication, because
// doubling a large 32-bit count could wrap.
char16_t* QX_TString::AllocateUnits(QX_TUInt32 n) {
  return static_cast<char16_t*>(QX_MemAlloc(static_cast<size_t>(n) * sizeof(char16_t)));
}

char16_t* QX_TString::ReallocateUnits(char16_t* units, QX_TUInt32 n) {
  return static_cast<char16_t*>(QX_MemRealloc(units, static_cast<size_t>(n) * sizeof(char16_t)));
}

// Gives a larger buffer without preserving the text, for callers that overwrite it anyway.
// Allocating before freeing keeps the old buffer intact if the allocation throws.
char16_t* QX_TString::ReplaceUnits(char16_t* units, QX_TUInt32 n) {
  char16_t* fresh = AllocateUnits(n);
  FreeUnits(units);
  return fresh;
}

void QX_TString::FreeUnits(char16_t* units) { QX_MemFree(units); }

QX_IMPLEMENT_CLASS(QX_TString, QX_TObject, &QX_TString::RegisterPackingCode, QX_IHashable, QX_IPrintable, QX_IScanable,
                   QX_IHumanReadable)

const QX_TString QX_TString::EmptyString;
const QX_TString QX_TString::LineDelimiters(u"\n");
const QX_TString QX_TString::WhiteSpace(u" \t\n\r");

// ---- Construction ----------------------------------------------------------------------------

QX_TString::QX_TString() : m_capacity(16), m_units(AllocateUnits(16)) { m_units[0] = 0; }

// A zero unit still counts, giving length 1, although conversions that run to the first zero, such
// as ToUTF8, then see an empty text.
QX_TString::QX_TString(char16_t unit) : m_length(1), m_capacity(16), m_units(AllocateUnits(16)) {
  m_units[0] = unit;
  m_units[1] = 0;
}

// Makes an empty string with room for the given number of units, so that text can be added without
// reallocation.
QX_TString::QX_TString(Reserve reserve) : m_capacity(CheckedCapacity(reserve.units)) {
  m_units = AllocateUnits(m_capacity);
  m_units[0] = 0;
}

QX_TString::QX_TString(const char* utf8, int byteCount) { InitFromUTF8(utf8, byteCount); }

QX_TString::QX_TString(const unsigned char* utf8, int byteCount) {
  InitFromUTF8(reinterpret_cast<const char*>(utf8), byteCount);
}

// count is an upper limit: copying stops at the first zero unit or after count units, whichever
// comes first. The limit is tested before the unit is read, so text of exactly count units needs
// no terminator. Null text gives an empty string.
template <class U>
void QX_TString::InitFromUnits(const U* text, QX_TUInt32 count) {
  QX_TUInt32 n = 0;
  if (text)
    while (n < count && text[n] != 0) ++n;
  m_capacity = CheckedCapacity(n);
  m_units = AllocateUnits(m_capacity);
  for (QX_TUInt32 i = 0; i < n; ++i) m_units[i] = static_cast<char16_t>(text[i]);
  m_units[n] = 0;
  m_length = n;
}

QX_TString::QX_TString(const char16_t* text, QX_TUInt32 count) { InitFromUnits(text, count); }
QX_TString::QX_TString(const unsigned short* text, QX_TUInt32 count) { InitFromUnits(text, count); }
QX_TString::QX_TString(const short* text, QX_TUInt32 count) { InitFromUnits(text, count); }

QX_TString::QX_TString(const wchar_t* text, QX_TUInt32 count) {
  // Count the units first: characters above U+FFFF take two.
  QX_TUInt64 n = 0;
  QX_TUInt32 chars = 0;
  if (text)
    for (; chars < count && text[chars] != 0; ++chars) n += static_cast<QX_TUInt32>(text[chars]) > 0xFFFF ? 2 : 1;
  m_capacity = CheckedCapacity(n);
  m_units = AllocateUnits(m_capacity);
  QX_TUInt32 o = 0;
  for (QX_TUInt32 i = 0; i < chars; ++i) {
    QX_TUInt32 c = static_cast<QX_TUInt32>(text[i]);
    if (c > 0xFFFF && c <= 0x10FFFF) {
      // Splits the character into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper
      // bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
      c -= 0x10000;
      m_units[o++] = static_cast<char16_t>(0xD800 + (c >> 10));
      m_units[o++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else if (c > 0xFFFF) {
      // Two units are written because the counting pass allowed two for every value above 0xFFFF.
      m_units[o++] = 0xFFFD;  // no UTF-16 form: the replacement character
      m_units[o++] = 0xFFFD;
    } else {
      m_units[o++] = static_cast<char16_t>(c);
    }
  }
  m_units[o] = 0;
  m_length = o;
}

// The capacity is computed from the length, so spare room in the source isn't copied. The m_utf8
// buffer isn't copied either, since each string frees its own.
QX_TString::QX_TString(const QX_TString& other)
    : QX_IInterface(other),
      QX_IPackable(other),
      QX_IHashable(other),
      QX_IPrintable(other),
      QX_IScanable(other),
      QX_IHumanReadable(other),
      QX_TObject(other),
      m_length(other.m_length),
      m_capacity(CapacityFor(other.m_length)) {
  m_units = AllocateUnits(m_capacity);
  // The extra unit is the terminator.
  std::memcpy(m_units, other.m_units, (static_cast<size_t>(m_length) + 1) * sizeof(char16_t));
}

// Takes the buffer with its capacity and then gives the source a new one, because the other
// methods rely on m_units never being null. The source keeps its m_utf8 buffer.
QX_TString::QX_TString(QX_TString&& other) noexcept
    : QX_IInterface(other),
      QX_IPackable(other),
      QX_IHashable(other),
      QX_IPrintable(other),
      QX_IScanable(other),
      QX_IHumanReadable(other),
      QX_TObject(other),
      m_length(other.m_length),
      m_capacity(other.m_capacity),
      m_units(other.m_units) {
  // The moved-from string keeps a valid empty buffer; allocation failure here is fatal, as for
  // any allocation of a few bytes.
  other.m_units = AllocateUnits(16);
  other.m_units[0] = 0;
  other.m_length = 0;
  other.m_capacity = 16;
}

// Frees the GetUTF8 buffer as well, so a pointer obtained from there ends with the string.
QX_TString::~QX_TString() {
  FreeUnits(m_units);
  QX_MemFree(m_utf8);
}

// Works in two passes: count the characters to size the buffer, then decode them. A negative
// byteCount means zero-terminated text, and a zero byte ends the text in either case.
void QX_TString::InitFromUTF8(const char* text, int byteCount) {
  if (!text) {
    m_capacity = 16;
    m_units = AllocateUnits(16);
    m_units[0] = 0;
    return;
  }
  // Lenient counting takes a malformed byte as one character, so the decoding loop reaches it and
  // raises. Strict counting would stop before it and quietly cut the text short.
  const QX_TUInt32 count = CountUTF8Characters(text, byteCount, true);
  m_capacity = CheckedCapacity(count);
  m_units = AllocateUnits(m_capacity);
  const char* end = byteCount < 0 ? nullptr : text + byteCount;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* e = reinterpret_cast<const unsigned char*>(end);
  char16_t* out = m_units;
  try {
    for (QX_TUInt32 i = 0; i < count; ++i) {
      const unsigned char b0 = *p;
      if (b0 < 0x80) {
        *out++ = b0;
        ++p;
        continue;
      }
      if ((b0 & 0xE0) == 0xC0) {
        // With an end pointer, the sequence must fit before it. Without one, the terminator
        // protects the reads, since zero isn't a continuation byte. As an example, 0xC3 0xA9
        // becomes (3 << 6) | 0x29 = 0xE9.
        if ((e && e - p < 2) || !IsCont(p[1])) QX_RAISE_AT(QX_EIllegalUTF8Character(), kSource);
        *out++ = static_cast<char16_t>(((b0 & 0x1F) << 6) | (p[1] & 0x3F));
        p += 2;
      } else if ((b0 & 0xF0) == 0xE0) {
        // The checks run left to right, so p[2] isn't read unless p[1] is a continuation byte.
        // 0xE2 0x82 0xAC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
        if ((e && e - p < 3) || !IsCont(p[1]) || !IsCont(p[2])) QX_RAISE_AT(QX_EIllegalUTF8Character(), kSource);
        *out++ = static_cast<char16_t>(((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
        p += 3;
      } else {
        // Reached by stray continuation bytes and by lead bytes from 0xF0 up, so four-byte
        // sequences are rejected.
        QX_RAISE_AT(QX_EIllegalUTF8Character(), kSource);
      }
    }
  } catch (...) {
    // This runs inside a constructor, whose destructor isn't called after a throw, so the buffer
    // must be freed here.
    FreeUnits(m_units);
    m_units = nullptr;
    throw;
  }
  *out = 0;
  m_length = count;
}

// ---- Static helpers --------------------------------------------------------------------------

QX_TUInt32 QX_TString::CountUTF8Characters(const char* text, int byteCount, bool lenient) {
  if (!text) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  // A negative count sets no budget.
  size_t budget = byteCount < 0 ? static_cast<size_t>(-1) : static_cast<size_t>(byteCount);
  QX_TUInt32 count = 0;
  // The budget is tested first, so no byte beyond byteCount is read.
  while (budget > 0 && *p != 0) {
    const unsigned char b0 = *p;
    size_t len = 1;
    if (b0 >= 0x80) {
      if ((b0 & 0xE0) == 0xC0 && budget >= 2 && IsCont(p[1]))
        len = 2;
      else if ((b0 & 0xF0) == 0xE0 && budget >= 3 && IsCont(p[1]) && IsCont(p[2]))
        len = 3;
      else if (!lenient)
        break;
    }
    p += len;
    budget -= len;
    ++count;
  }
  return count;
}

// Decodes one character and returns the position after it. At the end or at a zero byte it stores
// 0 and returns text unchanged, which tells the caller to stop. A null end means zero-terminated
// text; malformed input raises.
const char* QX_TString::DecodeUTF8(const char* text, const char* end, char16_t* unit) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* e = reinterpret_cast<const unsigned char*>(end);
  if ((e && p >= e) || *p == 0) {
    *unit = 0;
    return text;
  }
  const unsigned char b0 = *p;
  if (b0 < 0x80) {
    *unit = b0;
    return text + 1;
  }
  if ((b0 & 0xE0) == 0xC0 && (!e || e - p >= 2) && IsCont(p[1])) {
    *unit = static_cast<char16_t>(((b0 & 0x1F) << 6) | (p[1] & 0x3F));
    return text + 2;
  }
  if ((b0 & 0xF0) == 0xE0 && (!e || e - p >= 3) && IsCont(p[1]) && IsCont(p[2])) {
    *unit = static_cast<char16_t>(((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
    return text + 3;
  }
  QX_RAISE_AT(QX_EIllegalUTF8Character(), kSource);
}

// Must agree with EncodeUTF8, because buffers are sized from this result. The terminator isn't
// included: units 0x61, 0xE9 and 0x20AC take 1 + 2 + 3 = 6 bytes.
QX_TUInt32 QX_TString::UTF8Length(const char16_t* units) {
  QX_TUInt32 n = 0;
  if (units)
    for (; *units; ++units) n += *units < 0x80 ? 1 : (*units < 0x800 ? 2 : 3);
  return n;
}

// Encodes each unit by itself, without a terminator, and returns the next write position. A
// surrogate pair therefore becomes two three-byte sequences, which InitFromUTF8 turns back into
// the same pair.
char* QX_TString::EncodeUTF8(char* out, char16_t u) {
  if (u < 0x80) {
    *out++ = static_cast<char>(u);
  } else if (u < 0x800) {
    *out++ = static_cast<char>(0xC0 | (u >> 6));
    *out++ = static_cast<char>(0x80 | (u & 0x3F));
  } else {
    *out++ = static_cast<char>(0xE0 | (u >> 12));
    *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (u & 0x3F));
  }
  return out;
}

// Counts elements up to the terminator for the four overloads below, with 0 for null. For wchar_t
// this is the number of elements, which can be less than the UTF-16 length.
template <class U>
static QX_TUInt32 LengthOf(const U* text) {
  QX_TUInt32 n = 0;
  if (text)
    while (text[n] != 0) ++n;
  return n;
}
QX_TUInt32 QX_TString::Length(const char16_t* text) { return LengthOf(text); }
QX_TUInt32 QX_TString::Length(const unsigned short* text) { return LengthOf(text); }
QX_TUInt32 QX_TString::Length(const short* text) { return LengthOf(text); }
QX_TUInt32 QX_TString::Length(const wchar_t* text) { return LengthOf(text); }

// Accepts both letter cases, so 'b' and 'B' both give 11. On false, value is left untouched.
bool QX_TString::HexDigitValue(char c, unsigned char* value) {
  if (c >= '0' && c <= '9') {
    *value = static_cast<unsigned char>(c - '0');
  } else if (c >= 'a' && c <= 'f') {
    *value = static_cast<unsigned char>(c - 'a' + 10);
  } else if (c >= 'A' && c <= 'F') {
    *value = static_cast<unsigned char>(c - 'A' + 10);
  } else {
    return false;
  }
  return true;
}

// Compares at most n units by numeric value and stops early at a zero common to both, so neither
// text is read past its end when both are terminated.
int QX_TString::CompareUnits(const char16_t* a, const char16_t* b, int n) {
  for (int i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
    if (a[i] == 0) break;
  }
  return 0;
}

// ---- Conversions -----------------------------------------------------------------------------

const char* QX_TString::ToUTF8() const {
  const QX_TUInt32 n = UTF8Length(m_units);
  char* buffer = static_cast<char*>(QX_TempAlloc(static_cast<size_t>(n) + 1));
  char* out = buffer;
  for (const char16_t* u = m_units; *u; ++u) out = EncodeUTF8(out, *u);
  *out = 0;
  return buffer;
}

const unsigned char* QX_TString::ToUTF8Bytes() const { return reinterpret_cast<const unsigned char*>(ToUTF8()); }

const char16_t* QX_TString::ToUTF16() const {
  char16_t* buffer = static_cast<char16_t*>(QX_TempAlloc((static_cast<size_t>(m_length) + 1) * sizeof(char16_t)));
  std::memcpy(buffer, m_units, (static_cast<size_t>(m_length) + 1) * sizeof(char16_t));
  return buffer;
}

// Joins surrogate pairs into single characters. Since that can only shorten the text, m_length + 1
// elements are enough.
const wchar_t* QX_TString::ToWide() const {
  wchar_t* buffer = static_cast<wchar_t*>(QX_TempAlloc((static_cast<size_t>(m_length) + 1) * sizeof(wchar_t)));
  QX_TUInt32 o = 0;
  for (QX_TUInt32 i = 0; i < m_length; ++i) {
    const char16_t u = m_units[i];
    // Testing i + 1 < m_length keeps a high surrogate at the very end from pairing with the
    // terminator. Unpaired halves are copied as they are. 0xD83D 0xDE00 gives 0x10000 + 0xF400 +
    // 0x200 = 0x1F600.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < m_length && m_units[i + 1] >= 0xDC00 && m_units[i + 1] < 0xE000) {
      buffer[o++] = static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (m_units[i + 1] - 0xDC00));
      ++i;
    } else {
      buffer[o++] = static_cast<wchar_t>(u);
    }
  }
  buffer[o] = 0;
  return buffer;
}

// Encodes into a buffer owned by the string and reused on each call. The pointer holds until the
// next GetUTF8 on this string or its destruction, and the bytes aren't updated when the string
// changes.
const char* QX_TString::GetUTF8() const {
  const QX_TUInt32 n = UTF8Length(m_units);
  m_utf8 = static_cast<char*>(QX_MemRealloc(m_utf8, static_cast<size_t>(n) + 1));
  char* out = m_utf8;
  for (const char16_t* u = m_units; *u; ++u) out = EncodeUTF8(out, *u);
  *out = 0;
  return m_utf8;
}

// ---- Assignment, append, concatenation -------------------------------------------------------

QX_TString& QX_TString::operator=(const QX_TString& other) {
  if (this == &other) return *this;
  const QX_TUInt32 need = CapacityFor(other.m_length);
  // A buffer that is large enough stays in use, which operator+ depends on for its reserved room.
  // m_capacity is set after the new buffer exists, so a throw leaves the string as it was.
  if (m_capacity < need) {
    m_units = ReplaceUnits(m_units, need);
    m_capacity = need;
  }
  std::memcpy(m_units, other.m_units, static_cast<size_t>(other.m_length) * sizeof(char16_t));
  m_length = other.m_length;
  m_units[m_length] = 0;
  return *this;
}

QX_TString& QX_TString::operator=(QX_TString&& other) noexcept {
  if (this == &other) return *this;
  // Assignment keeps a buffer that holds the new text (a buffer never shrinks) and replaces a
  // smaller one by one with the capacity for the new length. Taking the other's buffer gives
  // the same result only when it has exactly that capacity; otherwise the units are copied.
  const QX_TUInt32 need = CapacityFor(other.m_length);
  // On this path the source normally keeps its text, while the swaps further down leave it with
  // this string's old contents. So, unlike after move construction, a moved-from string isn't
  // necessarily empty.
  if (m_capacity >= need || other.m_capacity != need) {
    if (m_capacity < need) {
      char16_t* fresh = nullptr;
      try {
        // The old buffer is still held while this runs, so the handler has a complete string to
        // swap. The exception mustn't escape, because the method is noexcept.
        fresh = AllocateUnits(need);
      } catch (...) {
        // No room for a copy: take the other's buffer, which holds the text.
        std::swap(m_length, other.m_length);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_units, other.m_units);
        return *this;
      }
      FreeUnits(m_units);
      m_units = fresh;
      m_capacity = need;
    }
    std::memcpy(m_units, other.m_units, static_cast<size_t>(other.m_length) * sizeof(char16_t));
    m_length = other.m_length;
    m_units[m_length] = 0;
    return *this;
  }
  std::swap(m_length, other.m_length);
  std::swap(m_capacity, other.m_capacity);
  std::swap(m_units, other.m_units);
  return *this;
}

// Writes without a capacity check, relying on every buffer having room for at least two units.
QX_TString& QX_TString::operator=(char16_t unit) {
  m_length = 1;
  m_units[0] = unit;
  m_units[1] = 0;
  return *this;
}

// Makes room for newLength units plus terminator and keeps the text. An excessive length raises
// before anything changes, and the buffer is never made smaller.
void QX_TString::Grow(QX_TUInt32 newLength) {
  const QX_TUInt32 need = CheckedCapacity(newLength);
  if (m_capacity < need) {
    m_units = ReallocateUnits(m_units, need);
    m_capacity = need;
  }
}

QX_TString& QX_TString::operator+=(const QX_TString& other) {
  // Taken before m_length changes, because other may be this very string.
  const QX_TUInt32 add = other.m_length;
  // A sum above the limit is clamped to kMaxLength + 1, which is still enough for CheckedCapacity
  // to raise before the text is touched.
  Grow(static_cast<QX_TUInt32>(std::min<QX_TUInt64>(static_cast<QX_TUInt64>(m_length) + add, kMaxLength + 1ull)));
  // `other` may be this string: its units are read from the (possibly moved) buffer start.
  std::memcpy(m_units + m_length, other.m_units, static_cast<size_t>(add) * sizeof(char16_t));
  m_length += add;
  // The terminator is written rather than copied: when a string is appended to itself, the copy
  // overwrites the old one. "ab" gets two units copied behind it, then a zero at index 4.
  m_units[m_length] = 0;
  return *this;
}

QX_TString& QX_TString::operator+=(char16_t unit) {
  Grow(m_length + 1);
  m_units[m_length++] = unit;
  m_units[m_length] = 0;
  return *this;
}

QX_TString QX_TString::operator+(const QX_TString& other) const {
  // Reserves the full length first. The assignment below keeps the larger buffer, so the append
  // needs no second allocation.
  QX_TString r(Reserve{static_cast<QX_TUInt32>(
      std::min<QX_TUInt64>(static_cast<QX_TUInt64>(m_length) + other.m_length, kMaxLength + 1ull))});
  r = *this;
  r += other;
  return r;
}

QX_TString QX_TString::operator+(char16_t unit) const {
  QX_TString r(Reserve{m_length + 1});
  r = *this;
  r += unit;
  return r;
}

std::ostream& operator<<(std::ostream& out, const QX_TString& s) { return out << s.ToUTF8(); }

// ---- Access, comparison, substrings ----------------------------------------------------------

char16_t QX_TString::GetUnit(int index) const {
  const QX_TInt64 i = index < 0 ? static_cast<QX_TInt64>(index) + m_length : index;
  return (i < 0 || i >= m_length) ? 0 : m_units[i];
}

// Takes indexes like GetUnit but returns a writable reference. Out of range it refers to the
// scratch unit, so writes there don't reach the string. A reference into the text becomes invalid
// once the buffer is replaced.
char16_t& QX_TString::UnitAt(int index) {
  // One scratch unit per thread, reset on every out-of-range access.
  thread_local char16_t scratch = 0;
  const QX_TInt64 i = index < 0 ? static_cast<QX_TInt64>(index) + m_length : index;
  if (i < 0 || i >= m_length) {
    scratch = 0;
    return scratch;
  }
  return m_units[i];
}

// An index at or beyond the length changes nothing; the capacity stays as it is.
QX_TString& QX_TString::Truncate(QX_TUInt32 index) {
  if (index < m_length) {
    m_length = index;
    m_units[index] = 0;
  }
  return *this;
}

// Orders by unit value, not by language rules, and a string that is a prefix of the other comes
// first: "ab" against "abc" gives -1. It goes by length, so zero units inside the text are
// compared too.
int QX_TString::Compare(const QX_TString& other, bool ignoreCase) const {
  const QX_TUInt32 n = m_length < other.m_length ? m_length : other.m_length;
  const char16_t* a = m_units;
  const char16_t* b = other.m_units;
  for (QX_TUInt32 i = 0; i < n; ++i) {
    char16_t x = a[i], y = b[i];
    // Case is folded only for units that differ, which spares the lookups for equal text.
    if (ignoreCase && x != y) {
      x = QX_ToUpper(x);
      y = QX_ToUpper(y);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  if (m_length == other.m_length) return 0;
  return m_length < other.m_length ? -1 : 1;
}

// A negative start counts from the end and is clamped to 0; a negative or too large count means
// the rest. For "hello", Mid(-3, 2) starts at 2 and gives "ll", and Mid(-9, 2) starts at 0 and
// gives "he".
QX_TString QX_TString::Mid(int start, int count) const {
  QX_TInt64 s = start;
  if (s < 0) {
    s += m_length;
    if (s < 0) s = 0;
  }
  if (s >= m_length) return EmptyString;
  QX_TInt64 c = count;
  if (c < 0 || s + c > m_length) c = m_length - s;
  return QX_TString(m_units + s, static_cast<QX_TUInt32>(c));
}

// ---- Case ------------------------------------------------------------------------------------

QX_TString QX_TString::ToLower() const {
  QX_TString r(Reserve{m_length});
  for (QX_TUInt32 i = 0; i < m_length; ++i) r.m_units[i] = QX_ToLower(m_units[i]);
  r.m_length = m_length;
  r.m_units[m_length] = 0;
  return r;
}

QX_TString QX_TString::ToUpper() const {
  QX_TString r(Reserve{m_length});
  for (QX_TUInt32 i = 0; i < m_length; ++i) r.m_units[i] = QX_ToUpper(m_units[i]);
  r.m_length = m_length;
  r.m_units[m_length] = 0;
  return r;
}

// Works in place without Grow, as each unit is replaced by exactly one other.
QX_TString& QX_TString::MakeLower() {
  for (QX_TUInt32 i = 0; i < m_length; ++i) m_units[i] = QX_ToLower(m_units[i]);
  return *this;
}

QX_TString& QX_TString::MakeUpper() {
  for (QX_TUInt32 i = 0; i < m_length; ++i) m_units[i] = QX_ToUpper(m_units[i]);
  return *this;
}

// ---- Formatting ------------------------------------------------------------------------------

QX_TString QX_TString::FormatV(const char* format, va_list args) {
  if (!format) return EmptyString;
  char buffer[8192];
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  // vsnprintf returns the length the full text would have, so 8192 or more means it was cut. That
  // raises instead of returning a shortened string.
  if (n < 0 || n > 8191) QX_RAISE_AT(QX_EStringFormatException(), kSource);
  return QX_TString(buffer, n);
}

QX_TString QX_TString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Both ways out need va_end, hence the handler that ends the list and rethrows.
  try {
    QX_TString r = FormatV(format, args);
    va_end(args);
    return r;
  } catch (...) {
    va_end(args);
    throw;
  }
}

// The format comes at run time, so the compiler can't check it: it has to consume exactly one long
// long. "%lld items" with 5 gives "5 items". Length limit and decoding are as in FormatV.
QX_TString QX_TString::FormatWith(const QX_TString& format, QX_TInt64 value) {
  char buffer[8192];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int n = std::snprintf(buffer, sizeof buffer, format.ToUTF8(), static_cast<long long>(value));
#pragma GCC diagnostic pop
  if (n < 0 || n > 8191) QX_RAISE_AT(QX_EStringFormatException(), kSource);
  return QX_TString(buffer, n);
}
