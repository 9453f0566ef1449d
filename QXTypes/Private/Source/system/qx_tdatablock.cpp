// QX_TDataBlock: growable raw bytes (see the header).
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_memory.h>
#include <QXTypes/qx_tdatablock.h>
#include <QXTypes/qx_thumanreadablestream.h>

#include <cstring>

// Implements a byte buffer that grows on demand and can be packed to binary streams and written as
// hex text. Growth for writes and reads goes through Reserve, which rounds the capacity up, while
// copying and assignment take over the other block's capacity as it is. Throughout, m_length never
// exceeds m_capacity, and m_data belongs to the block until Detach hands it over. Appending is
// writing at the current length, so it follows the same growth path.
QX_IMPLEMENT_CLASS(QX_TDataBlock, QX_TObject, nullptr, QX_IPackable, QX_IHumanReadable)

namespace {

constexpr QX_TUInt64 kStep = 1024;
constexpr QX_TUInt64 kLimit = 0xFFFFFFFFull;  // the largest 32-bit count

// Works because kStep is a power of two: 1 gives 1024, 1024 stays 1024 and 1025 gives 2048.
QX_TUInt64 RoundUp(QX_TUInt64 n) { return (n + kStep - 1) & ~(kStep - 1); }

[[noreturn]] void RaiseTooLarge() { QX_RAISE(QX_EOutOfMemory(QX_TString("data block larger than 4 GiB"))); }

}  // namespace

// A null source with a non-zero count sets the length without copying anything.
QX_TDataBlock::QX_TDataBlock(const void* bytes, QX_TUInt32 count) {
  Reserve(count);
  m_length = count;
  if (count && bytes) std::memcpy(m_data, bytes, count);
}

QX_TDataBlock::QX_TDataBlock(const QX_TDataBlock& other)
    : QX_IInterface(other), QX_IPackable(other), QX_IHumanReadable(other), QX_TObject(other) {
  // A block without capacity is copied without allocating, leaving m_data to its initial value.
  if (other.m_capacity) {
    m_data = static_cast<QX_TUInt8*>(QX_MemAlloc(other.m_capacity));
    m_capacity = other.m_capacity;
  }
  m_length = other.m_length;
  if (m_length) std::memcpy(m_data, other.m_data, m_length);
}

QX_TDataBlock::~QX_TDataBlock() {
  QX_MemFree(m_data);
  m_data = nullptr;
  m_length = m_capacity = 0;
}

// Changes the capacity only; callers set m_length afterwards, so a raise in here leaves the block
// as it was. The argument is 64 bits wide so that position plus count cannot wrap before it is
// checked.
void QX_TDataBlock::Reserve(QX_TUInt64 needed) {
  if (needed <= m_capacity) return;
  const QX_TUInt64 capacity = RoundUp(needed);
  // The bound is 4294966272, the largest multiple of 1024 that fits in 32 bits. A need of
  // 4294966273 would round up to 4294967296, which the cast to m_capacity would turn into 0.
  if (capacity > kLimit + 1 - kStep) RaiseTooLarge();
  // QX_MemRealloc raises on failure and leaves the old bytes valid.
  m_data = static_cast<QX_TUInt8*>(QX_MemRealloc(m_data, static_cast<std::size_t>(capacity)));
  m_capacity = static_cast<QX_TUInt32>(capacity);
}

QX_TDataBlock& QX_TDataBlock::Assign(const QX_TDataBlock& other) {
  // Self-assignment has nothing to do, and memcpy must not be given overlapping ranges.
  if (&other == this) return *this;
  if (m_capacity < other.m_capacity) {
    m_data = static_cast<QX_TUInt8*>(QX_MemRealloc(m_data, other.m_capacity));
    m_capacity = other.m_capacity;
  }
  m_length = other.m_length;
  if (m_length) std::memcpy(m_data, other.m_data, m_length);
  return *this;
}

bool QX_TDataBlock::operator==(const QX_TDataBlock& other) const {
  // The zero-length test keeps memcmp away from null data pointers; capacity plays no part in
  // equality.
  return m_length == other.m_length && (m_length == 0 || std::memcmp(m_data, other.m_data, m_length) == 0);
}

// Passes ownership of the bytes to the caller, who must release them as the destructor does, with
// QX_MemFree. Read the length beforehand, because the block is empty afterwards; the result is
// null if nothing was ever allocated.
QX_TUInt8* QX_TDataBlock::Detach() {
  QX_TUInt8* bytes = m_data;
  m_data = nullptr;
  m_length = m_capacity = 0;
  return bytes;
}

QX_TUInt8& QX_TDataBlock::At(QX_TUInt32 position) {
  // The smallest multiple of 1024 above the position.
  if (position >= m_capacity) Reserve(static_cast<QX_TUInt64>(position) + 1);
  // Access past the end extends the block, even if the caller only reads. The sum cannot wrap,
  // since Reserve has already refused a position that high.
  if (position >= m_length) m_length = position + 1;
  return m_data[position];
}

QX_TDataBlock& QX_TDataBlock::Write(QX_TUInt32 position, const void* bytes, QX_TUInt32 count) {
  const QX_TUInt64 end = static_cast<QX_TUInt64>(position) + count;
  if (end > kLimit) RaiseTooLarge();
  Reserve(end);
  if (end > m_length) m_length = static_cast<QX_TUInt32>(end);
  if (count) std::memcpy(m_data + position, bytes, count);
  return *this;
}

QX_TDataBlock& QX_TDataBlock::Append(const void* bytes, QX_TUInt32 count) { return Write(m_length, bytes, count); }

QX_TDataBlock& QX_TDataBlock::Append(QX_TUInt8 byte) {
  if (m_length == kLimit) RaiseTooLarge();
  At(m_length) = byte;
  return *this;
}

QX_TDataBlock& QX_TDataBlock::Truncate(QX_TUInt32 count) {
  // Only shortens: a larger count is ignored, and the capacity is kept for later writes.
  if (count < m_length) m_length = count;
  return *this;
}

QX_TDataBlock& QX_TDataBlock::Set(const void* bytes, QX_TUInt32 count) {
  Reserve(count);
  m_length = count;
  if (count && bytes) std::memmove(m_data, bytes, count);
  return *this;
}

QX_IPacking& QX_TDataBlock::Pack(QX_IPacking& stream) const {
  // The bytes follow the count raw, without a type byte or second count, so Unpack must read them
  // with UnpackRaw.
  stream.PackUInt32(m_length);
  if (m_length) stream.PackRaw(m_data, m_length);
  return stream;
}

QX_IUnpacking& QX_TDataBlock::Unpack(QX_IUnpacking& stream) {
  QX_TUInt32 length = 0;
  stream.UnpackUInt32(length);
  // The length comes from outside: no more room is made than the input can still hold, and the
  // bytes arrive in bounded steps, so a damaged length fails in the stream, not in the heap.
  if (length > stream.RemainingBound()) QX_RAISE(QX_EWrongPacketSize(QX_TString("data block longer than its input")));
  m_length = 0;
  constexpr QX_TUInt32 kChunk = 1u << 20;
  // A length of 2.5 MiB arrives as 1 MiB, 1 MiB and 0.5 MiB. m_length advances after each piece,
  // so if the stream raises midway the block holds just the pieces that arrived; its former
  // contents are gone by then.
  for (QX_TUInt32 done = 0; done < length;) {
    const QX_TUInt32 n = length - done < kChunk ? length - done : kChunk;
    Reserve(static_cast<QX_TUInt64>(done) + n);
    stream.UnpackRaw(m_data + done, n);
    done += n;
    m_length = done;
  }
  return stream;
}

bool QX_TDataBlock::IsEqual(const QX_IPackable& other) const {
  const QX_TDataBlock* block = QX_DynamicCast<QX_TDataBlock>(&other);
  return block && *this == *block;
}

bool QX_TDataBlock::WriteBody(QX_THumanReadableStream& stream) const {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (QX_TUInt32 i = 0; i < m_length; i += 2) {
    text += kDigits[m_data[i] >> 4];
    text += kDigits[m_data[i] & 15];
    if (i + 1 >= m_length) break;  // an odd last byte: two digits, no blank
    text += kDigits[m_data[i + 1] >> 4];
    text += kDigits[m_data[i + 1] & 15];
    text += ' ';
    // Eight groups of two bytes fill a line. At i = 14 the eighth group is done, and the line
    // breaks only if more bytes follow: 16 bytes stay on one line, 17 put the last on a second.
    if ((i / 2 + 1) % 8 == 0 && i + 2 < m_length) {
      stream.WriteText(text.c_str());
      stream.NewLine();
      text.clear();
    }
  }
  stream.WriteText(text.c_str());
  return true;
}

// Reads digits up to and including the closing brace, replacing the old contents. Blanks and line
// ends may stand anywhere, even between the two digits of a byte, because the first digit waits in
// high, where -1 means none is waiting. The text "4a" gives 4 << 4 | 10, which is 74.
bool QX_TDataBlock::ReadBody(QX_THumanReadableStream& stream) {
  m_length = 0;
  int high = -1;
  for (;;) {
    const char c = stream.ReadChar();
    if (c == '}') break;
    unsigned char v = 0;
    if (!QX_TString::HexDigitValue(c, &v)) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
      stream.RaiseSyntaxError();
    }
    if (high < 0) {
      high = v;
    } else {
      Append(static_cast<QX_TUInt8>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) stream.RaiseSyntaxError();  // half a byte before the brace
  return true;
}
