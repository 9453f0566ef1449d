// QX_TString as a value among the library's objects: hash, packing, printing, scanning, the
// readers from streams and files, and the quoted typed text form.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_packingcodes.h>
#include <QXTypes/qx_memory.h>
#include <QXTypes/qx_tstring.h>

#include <cwchar>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

namespace {

const char kSource[] = "QXTypes/Private/Source/qx_tstring";

// Byte buffer of the packed form: on the stack up to 1008 bytes, else on the heap.
class ByteBuffer {
 public:
  static constexpr size_t kLocalSize = 1008;
  explicit ByteBuffer(size_t size) {
    if (size > sizeof m_local) {
      m_heap.reset(new (std::nothrow) unsigned char[size]);
      if (!m_heap) QX_RAISE_AT(QX_EOutOfMemory(), kSource);
    }
  }
  unsigned char* Get() { return m_heap ? m_heap.get() : m_local; }

 private:
  unsigned char m_local[kLocalSize];
  std::unique_ptr<unsigned char[]> m_heap;
};

}  // namespace

bool QX_TString::RegisterPackingCode() {
  QX_RegisterPackingCode(65, ClassDescriptor());
  return true;
}

QX_TUInt32 QX_TString::Hash(int shift) const {
  const unsigned s = static_cast<unsigned>(shift) & 31u;
  QX_TUInt32 h = 0;
  for (QX_TUInt32 i = 0; i < m_length; ++i) h = ((h * 65521u) << s) + m_units[i];
  return h;
}

QX_IPacking& QX_TString::Pack(QX_IPacking& stream) const {
  const size_t bytes = static_cast<size_t>(m_length) * 2;
  ByteBuffer buffer(bytes);
  unsigned char* b = buffer.Get();
  for (QX_TUInt32 i = 0; i < m_length; ++i) {
    b[2 * i] = static_cast<unsigned char>(m_units[i] >> 8);
    b[2 * i + 1] = static_cast<unsigned char>(m_units[i] & 0xFF);
  }
  stream.PackUInt32(m_length);
  return stream.PackBytes(b, static_cast<QX_TUInt32>(bytes));
}

QX_IUnpacking& QX_TString::Unpack(QX_IUnpacking& stream) {
  QX_TUInt32 n = 0;
  stream.UnpackUInt32(n);
  // The length is outside data: refuse one whose bytes the stream cannot hold or a string
  // cannot represent, before anything is allocated.
  const QX_TUInt64 bytes = static_cast<QX_TUInt64>(n) * 2;
  if (n > 0x7FFFFF00u || bytes > stream.RemainingBound()) QX_RAISE_AT(QX_EWrongPacketSize(), kSource);
  // The units are read before the unit buffer is sized, so that over a stream that cannot tell
  // its size a damaged length costs no more than the bytes really sent. Short texts go through
  // a buffer on the stack, longer ones through one that grows as the bytes arrive.
  ByteBuffer small(0);
  std::string large;
  const unsigned char* b = small.Get();
  if (bytes <= ByteBuffer::kLocalSize) {
    stream.UnpackBytes(small.Get(), static_cast<QX_TUInt32>(bytes));
  } else {
    stream.UnpackBlock(large, static_cast<QX_TUInt32>(bytes), static_cast<QX_TUInt32>(bytes));
    b = reinterpret_cast<const unsigned char*>(large.data());
  }
  const QX_TUInt32 need = CapacityFor(n);
  if (m_capacity < need) {
    m_units = ReplaceUnits(m_units, need);
    m_capacity = need;
  }
  for (QX_TUInt32 i = 0; i < n; ++i) m_units[i] = static_cast<char16_t>(b[2 * i] * 256 + b[2 * i + 1]);
  m_units[n] = 0;
  m_length = n;
  return stream;
}

bool QX_TString::IsEqual(const QX_IPackable& other) const {
  const QX_TString* o = QX_DynamicCast<QX_TString>(&other);
  return o && *o == *this;
}

std::ostream& QX_TString::Print(std::ostream& out) const { return out << GetUTF8(); }

std::istream& QX_TString::Scan(std::istream& in) {
  ReadFrom(in, LineDelimiters);
  return in;
}

void QX_TString::ReadFrom(std::istream& in, const QX_TString& delimiters) {
  Truncate(0);
  char buffer[256];
  int filled = 0;
  for (;;) {
    const int c = in.get();
    if (c == std::char_traits<char>::eof() || !in) break;
    const char ch = static_cast<char>(c);
    if (ch == 0 || delimiters.FindUnit(Widen(ch)) >= 0) break;
    buffer[filled++] = ch;
    if (filled == 255) {
      // Decode the longest beginning made of complete characters; keep a cut character.
      const char* p = buffer;
      const char* end = buffer + filled;
      const QX_TUInt32 chars = CountUTF8Characters(buffer, filled, false);
      for (QX_TUInt32 i = 0; i < chars; ++i) {
        char16_t u;
        p = DecodeUTF8(p, end, &u);
        *this += u;
      }
      const int used = static_cast<int>(p - buffer);
      if (used == 0) QX_RAISE_AT(QX_EIllegalUTF8Character(), kSource);  // no character can ever complete
      std::memmove(buffer, p, static_cast<size_t>(filled - used));
      filled -= used;
    }
  }
  if (filled > 0) *this += QX_TString(buffer, filled);
}

bool QX_TString::ReadFromFile(std::FILE* file, const QX_TString& delimiters) {
  Truncate(0);
  char ch[4];
  for (;;) {
    int n = 0;
    bool complete = false;
    while (!complete) {
      const int c = std::fgetc(file);
      if (c == EOF || c == 0) {
        if (n > 0) *this += QX_TString(ch, n);  // raises for an unfinished character
        return c != EOF;
      }
      if (n == 3) QX_RAISE_AT(QX_EIllegalUTF8Character(), kSource);  // never forms a character
      ch[n++] = static_cast<char>(c);
      complete = CountUTF8Characters(ch, n, false) == 1;
    }
    std::mbstate_t state{};
    wchar_t wc = 0;
    const size_t r = std::mbrtowc(&wc, ch, static_cast<size_t>(n), &state);
    const char16_t unit =
        (r == static_cast<size_t>(-1) || r == static_cast<size_t>(-2)) ? 0 : static_cast<char16_t>(wc);
    if (unit == 0 || delimiters.FindUnit(unit) >= 0) return true;
    *this += unit;
  }
}
