// Binary packing streams, the class-code table and the placeholder of unknown classes.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_tdatastream.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <typeinfo>

namespace {

// Packs values as a type byte followed by big-endian data, and reads them back with type, length
// and nesting checks. Objects go out either under a one-byte class code from a global table, or
// under their class name with an end marker. The reading calls share three pieces of state: one
// byte peeked ahead of the stream, an optional capture string that receives consumed bytes, and a
// nesting depth. A bound memory stream is accessed directly; other streams go through virtual
// calls. Packages wrap such a stream over their own memory, and objects of unknown class keep
// their captured body for repacking.
const char kSourceFile[] = "QXTypes/Private/Source/qx_tdatastream";

// The class-code table: written by the class initialisers at module start, read afterwards from
// any thread.
std::array<std::atomic<QX_TClassInfo*>, 256> g_codes{};

// Counts the nesting of objects being read; refuses input nested deeper than the limit.
class DepthGuard {
 public:
  DepthGuard(int& depth, int limit) : m_depth(depth) {
    if (++m_depth > limit) {
      // The destructor does not run for an object whose constructor raises, so the count has to be
      // taken back by hand here.
      --m_depth;
      QX_RAISE_AT(QX_EWrongPackedType(QX_TString("packed objects nested too deeply")), kSourceFile);
    }
  }
  ~DepthGuard() { --m_depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  int& m_depth;
};

// A block of bytes whose recorded count was more than the input held.
[[noreturn]] void BlockCutShort(QX_TUInt32 count) {
  char text[96];
  std::snprintf(text, sizeof text, "packed block of %u bytes cut short by the end of the input", count);
  QX_RAISE_AT(QX_EWrongPacketSize(QX_TString(text)), kSourceFile);
}

// Values are stored most significant byte first; the widths in use get one store or load each.
inline void StoreBigEndian(QX_TUInt8* p, QX_TUInt64 v, int bytes) {
  switch (bytes) {
    case 1:
      p[0] = static_cast<QX_TUInt8>(v);
      return;
    case 2: {
      const QX_TUInt16 b = __builtin_bswap16(static_cast<QX_TUInt16>(v));
      std::memcpy(p, &b, 2);
      return;
    }
    case 4: {
      const QX_TUInt32 b = __builtin_bswap32(static_cast<QX_TUInt32>(v));
      std::memcpy(p, &b, 4);
      return;
    }
    case 8: {
      const QX_TUInt64 b = __builtin_bswap64(v);
      std::memcpy(p, &b, 8);
      return;
    }
    default:
      for (int i = 0; i < bytes; ++i) p[i] = static_cast<QX_TUInt8>(v >> (8 * (bytes - 1 - i)));
  }
}

inline QX_TUInt64 LoadBigEndian(const QX_TUInt8* p, int bytes) {
  switch (bytes) {
    case 1:
      return p[0];
    case 2: {
      QX_TUInt16 b;
      std::memcpy(&b, p, 2);
      return __builtin_bswap16(b);
    }
    case 4: {
      QX_TUInt32 b;
      std::memcpy(&b, p, 4);
      return __builtin_bswap32(b);
    }
    case 8: {
      QX_TUInt64 b;
      std::memcpy(&b, p, 8);
      return __builtin_bswap64(b);
    }
    default: {
      QX_TUInt64 v = 0;
      for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
      return v;
    }
  }
}

// Gives the number of data bytes that follow a type byte, or -1 if the type has no fixed size.
// SkipInto relies on the -1 to go on to its block, object and class-code cases.
int FixedSize(QX_TUInt8 type) {
  static const int kSizes[13] = {-1, 1, 2, 4, 8, 1, 2, 4, 8, 1, 1, 4, 8};
  return type >= 1 && type <= 12 ? kSizes[type] : -1;
}

}  // namespace

// The codes in use, in the order of their first registration, so that finding the code of a
// descriptor looks at the few codes in use rather than at all 256 places.
std::array<std::atomic<int>, 256> g_usedCodes{};
std::atomic<int> g_usedCount{0};
std::mutex g_registrationMutex;

namespace {

// The code a descriptor packs under: the first code, in the order of first registration, that
// now names it. Called under the registration lock.
int ScanPackingCode(const QX_TClassInfo* descriptor) {
  for (int i = 0, n = g_usedCount.load(std::memory_order_relaxed); i < n; ++i) {
    int code = g_usedCodes[i].load(std::memory_order_relaxed);
    if (g_codes[code].load(std::memory_order_relaxed) == descriptor) return code;
  }
  return -1;
}

}  // namespace

// Binds a code to a descriptor, replacing any earlier binding, and refreshes the code cached in
// both descriptors. Suppose A holds codes 20 and 30, registered in that order, and B now takes 20:
// the scan no longer finds A at 20, so A packs under 30 from then on, or under its name if it had
// no other code (-1).
QX_TUInt8 QX_RegisterPackingCode(QX_TUInt8 code, QX_TClassInfo* descriptor) {
  std::lock_guard<std::mutex> lock(g_registrationMutex);
  bool known = false;
  // A code enters the order list once and stays there, even when it is bound again, so the list
  // cannot outgrow its 256 places.
  for (int i = 0, n = g_usedCount.load(); i < n; ++i) known = known || g_usedCodes[i].load() == code;
  QX_TClassInfo* const previous = g_codes[code].exchange(descriptor);
  if (!known) {
    int n = g_usedCount.load();
    g_usedCodes[n].store(code);
    // The count goes up only after the slot is filled, so the scan never takes in an empty slot.
    g_usedCount.store(n + 1);
  }
  // The two descriptors whose code may have changed keep their code again.
  for (QX_TClassInfo* d : {previous, descriptor})
    if (d)
      std::atomic_ref<QX_TInt16>(d->m_packingCode)
          .store(static_cast<QX_TInt16>(ScanPackingCode(d)), std::memory_order_release);
  return code;
}

QX_TClassInfo* QX_GetPackingClass(QX_TUInt8 code) { return g_codes[code].load(); }

// Reads the code cached by registration, so packing an object needs neither the lock nor a scan.
// The result -1 means no code, and PackObject then writes the class name instead.
int QX_GetPackingCode(const QX_TClassInfo* descriptor) {
  if (!descriptor) return -1;
  return std::atomic_ref<QX_TInt16>(const_cast<QX_TClassInfo*>(descriptor)->m_packingCode)
      .load(std::memory_order_acquire);
}

QX_IMPLEMENT_CLASS(QX_TDataStream, QX_TObject, nullptr, QX_IStream, QX_IPacking, QX_IUnpacking)
// Built on the data stream, but registered as a class of its own (parent QX_TObject).
QX_IMPLEMENT_CLASS(QX_TPackage, QX_TObject, nullptr, QX_IPackable, QX_IPacking, QX_IUnpacking)
QX_IMPLEMENT_CLASS(QX_TUnknown, QX_TObject, nullptr, QX_IHashable)

// ---------------------------------------------------------------- writing

QX_TDataStream::~QX_TDataStream() = default;

void QX_TDataStream::SetStream(QX_IStream* stream) {
  BindStream(stream);
  // The peeked byte came from the former stream and must not be served as the first byte of the
  // new one.
  m_peeked = -1;
}

void QX_TDataStream::BindStream(QX_IStream* stream) {
  m_stream = stream;
  // The type has to match exactly. A class derived from the memory stream leaves m_memory null and
  // so keeps its own overrides of the stream calls in effect.
  m_memory = stream && typeid(*stream) == typeid(QX_TMemoryStream) ? dynamic_cast<QX_TMemoryStream*>(stream) : nullptr;
}

bool QX_TDataStream::Flush() { return m_stream ? m_stream->Flush() : true; }

QX_IStream& QX_TDataStream::Stream() const {
  if (!m_stream) QX_RAISE_AT(QX_EStreamIsNotBound(), kSourceFile);
  return *m_stream;
}

// Raw output of all the pack calls that do not go through PutTyped. If the memory stream cannot
// extend itself in place, Extend gives null and the ordinary Write takes over.
void QX_TDataStream::Put(const void* data, QX_TUInt32 count) {
  if (m_memory && count)
    if (QX_TUInt8* out = m_memory->Extend(count)) {
      std::memcpy(out, data, count);
      return;
    }
  Stream().Write(data, count);
}

void QX_TDataStream::PutTyped(QX_TUInt8 type, QX_TUInt64 value, int bytes) {
  // Room for the type byte and the widest value, eight bytes. Type and value leave in a single
  // write, in place when the memory stream grants the room.
  QX_TUInt8 buffer[9];
  QX_TUInt8* out = m_memory ? m_memory->Extend(static_cast<QX_TUInt32>(bytes + 1)) : nullptr;
  QX_TUInt8* p = out ? out : buffer;
  p[0] = type;
  StoreBigEndian(p + 1, value, bytes);
  if (!out) Stream().Write(buffer, static_cast<QX_TUInt32>(bytes + 1));
}

// Writes the type byte, a four-byte length and the characters without a terminating zero. "Foo"
// takes eight bytes: the type, 00 00 00 03, then the three letters. A null name is written as an
// empty one.
void QX_TDataStream::WriteNamed(QX_TUInt8 type, const char* name) {
  if (!name) name = "";
  std::size_t length = std::strlen(name);
  PutTyped(type, length, 4);
  Put(name, static_cast<QX_TUInt32>(length));
}

QX_IPacking& QX_TDataStream::PackObject(const QX_IPackable& object) {
  int code = QX_GetPackingCode(object.GetPackDescriptor());
  // The short form has no end marker, so a reader can find the object's end only by unpacking it
  // with its class. The named form carries the marker, which lets a reader that lacks the class
  // step over it.
  if (code >= 0) {
    QX_TUInt8 c = static_cast<QX_TUInt8>(code);
    Put(&c, 1);
    object.Pack(*this);
  } else {
    WriteNamed(QX_kPackObject, object.GetPackClassName());
    object.Pack(*this);
    QX_TUInt8 end = QX_kPackEnd;
    Put(&end, 1);
  }
  return *this;
}

QX_IPacking& QX_TDataStream::PackDouble(QX_TDouble v) {
  QX_TUInt64 bits;
  // Copies the bit pattern rather than converting the number, so NaNs and negative zero keep their
  // bits.
  std::memcpy(&bits, &v, 8);
  PutTyped(QX_kPackDouble, bits, 8);
  return *this;
}

QX_IPacking& QX_TDataStream::PackFloat(QX_TFloat v) {
  QX_TUInt32 bits;
  std::memcpy(&bits, &v, 4);
  PutTyped(QX_kPackFloat, bits, 4);
  return *this;
}

QX_IPacking& QX_TDataStream::PackChar(QX_TChar v) {
  PutTyped(QX_kPackChar, static_cast<QX_TUInt8>(v), 1);
  return *this;
}
QX_IPacking& QX_TDataStream::PackBool(QX_TBool v) {
  PutTyped(QX_kPackBool, v ? 1 : 0, 1);
  return *this;
}
QX_IPacking& QX_TDataStream::PackUInt64(QX_TUInt64 v) {
  PutTyped(QX_kPackUInt64, v, 8);
  return *this;
}
QX_IPacking& QX_TDataStream::PackUInt32(QX_TUInt32 v) {
  PutTyped(QX_kPackUInt32, v, 4);
  return *this;
}
QX_IPacking& QX_TDataStream::PackUInt16(QX_TUInt16 v) {
  PutTyped(QX_kPackUInt16, v, 2);
  return *this;
}
QX_IPacking& QX_TDataStream::PackUInt8(QX_TUInt8 v) {
  PutTyped(QX_kPackUInt8, v, 1);
  return *this;
}
QX_IPacking& QX_TDataStream::PackInt64(QX_TInt64 v) {
  PutTyped(QX_kPackInt64, static_cast<QX_TUInt64>(v), 8);
  return *this;
}
QX_IPacking& QX_TDataStream::PackInt32(QX_TInt32 v) {
  PutTyped(QX_kPackInt32, static_cast<QX_TUInt32>(v), 4);
  return *this;
}
QX_IPacking& QX_TDataStream::PackInt16(QX_TInt16 v) {
  // Negative values travel in two's complement: -2 is stored as FF FE, and UnpackInt16 casts back
  // through the same unsigned width.
  PutTyped(QX_kPackInt16, static_cast<QX_TUInt16>(v), 2);
  return *this;
}
QX_IPacking& QX_TDataStream::PackInt8(QX_TInt8 v) {
  PutTyped(QX_kPackInt8, static_cast<QX_TUInt8>(v), 1);
  return *this;
}

QX_IPacking& QX_TDataStream::PackBytes(const void* data, QX_TUInt32 count) {
  PutTyped(QX_kPackBytes, count, 4);
  Put(data, count);
  return *this;
}

// Adds neither type nor count, so the reader must know the length from elsewhere. SkipValue would
// take the first of these bytes for a type byte.
QX_IPacking& QX_TDataStream::PackRaw(const void* data, QX_TUInt32 count) {
  Put(data, count);
  return *this;
}

QX_IPacking& QX_TDataStream::PackBeginBase(const char* name) {
  WriteNamed(QX_kPackBase, name);
  return *this;
}

// The name is not written again; UnpackEndBase checks for the marker alone.
QX_IPacking& QX_TDataStream::PackEndBase(const char*) {
  QX_TUInt8 end = QX_kPackEnd;
  Put(&end, 1);
  return *this;
}

// ---------------------------------------------------------------- reading

void QX_TDataStream::WrongType(const char* what) { QX_RAISE_AT(QX_EWrongPackedType(QX_TString(what)), kSourceFile); }

// Fills the buffer completely or raises. Nearly all multi-byte reading passes through here, which
// is why the capture string is kept up to date at this point rather than in the callers.
void QX_TDataStream::Get(void* data, QX_TUInt32 count) {
  if (count == 0) return;
  // A peeked byte has already left the stream and must be delivered first, so direct memory access
  // is possible only when none is waiting.
  if (m_memory && m_peeked < 0)
    if (const QX_TUInt8* in = m_memory->Peek(count)) {
      std::memcpy(data, in, count);
      m_memory->Advance(count);
      if (m_capture) m_capture->append(reinterpret_cast<const char*>(in), count);
      return;
    }
  QX_TUInt8* out = static_cast<QX_TUInt8*>(data);
  if (m_peeked >= 0) {
    *out++ = static_cast<QX_TUInt8>(m_peeked);
    m_peeked = -1;
    --count;
  }
  if (count) Stream().Read(out, count);
  // Adds back the peeked byte that was taken off count. For a request of 4 with one byte peeked,
  // out stands 1 ahead and count is 3, so 4 bytes are captured.
  if (m_capture) m_capture->append(reinterpret_cast<const char*>(data), out + count - static_cast<QX_TUInt8*>(data));
}

QX_TUInt8 QX_TDataStream::GetByte() {
  QX_TUInt8 b;
  const QX_TUInt8* in = m_memory && m_peeked < 0 ? m_memory->Peek(1) : nullptr;
  if (in) {
    b = *in;
    m_memory->Advance(1);
  } else if (m_peeked >= 0) {
    b = static_cast<QX_TUInt8>(m_peeked);
    m_peeked = -1;
  } else {
    b = static_cast<QX_TUInt8>(Stream().ReadChar());
  }
  // A byte is captured when consumed, not when peeked. CaptureObjectBody depends on this to stop
  // at the end marker without recording it.
  if (m_capture) m_capture->push_back(static_cast<char>(b));
  return b;
}

void QX_TDataStream::ExpectType(QX_TUInt8 type) {
  QX_TUInt8 found = GetByte();
  if (found != type) {
    char text[80];
    std::snprintf(text, sizeof text, "packed type %u expected, %u found", type, found);
    WrongType(text);
  }
}

// Reads the type byte and a value of at most eight bytes. The in-place path does not feed the
// capture string and is therefore closed while a capture is running.
QX_TUInt64 QX_TDataStream::GetTyped(QX_TUInt8 type, int bytes) {
  // A value whole in a memory block with the right type byte is read in place; anything else
  // (a wrong type, the end of the bytes) takes the full path, which raises the right error.
  if (m_memory && m_peeked < 0 && !m_capture)
    if (const QX_TUInt8* in = m_memory->Peek(static_cast<QX_TUInt32>(bytes + 1)); in && in[0] == type) {
      const QX_TUInt64 v = LoadBigEndian(in + 1, bytes);
      m_memory->Advance(static_cast<QX_TUInt32>(bytes + 1));
      return v;
    }
  ExpectType(type);
  QX_TUInt8 buffer[8];
  Get(buffer, static_cast<QX_TUInt32>(bytes));
  return LoadBigEndian(buffer, bytes);
}

std::string QX_TDataStream::GetName() {
  QX_TUInt8 b[4];
  Get(b, 4);
  QX_TUInt32 length = (QX_TUInt32(b[0]) << 24) | (QX_TUInt32(b[1]) << 16) | (QX_TUInt32(b[2]) << 8) | b[3];
  // Checked before the string is made, so a damaged length cannot cause a huge allocation.
  if (length > kMaxNameLength) WrongType("packed class name too long");
  std::string name(length, '\0');
  Get(name.data(), length);
  return name;
}

QX_IUnpacking& QX_TDataStream::UnpackDouble(QX_TDouble& v) {
  QX_TUInt64 bits = GetTyped(QX_kPackDouble, 8);
  std::memcpy(&v, &bits, 8);
  return *this;
}
QX_IUnpacking& QX_TDataStream::UnpackFloat(QX_TFloat& v) {
  QX_TUInt32 bits = static_cast<QX_TUInt32>(GetTyped(QX_kPackFloat, 4));
  std::memcpy(&v, &bits, 4);
  return *this;
}
QX_IUnpacking& QX_TDataStream::UnpackChar(QX_TChar& v) {
  v = static_cast<QX_TChar>(GetTyped(QX_kPackChar, 1));
  return *this;
}
QX_IUnpacking& QX_TDataStream::UnpackBool(QX_TBool& v) {
  // Any non-zero byte counts as true, although PackBool writes only 0 and 1.
  v = GetTyped(QX_kPackBool, 1) != 0;
  return *this;
}
QX_IUnpacking& QX_TDataStream::UnpackUInt64(QX_TUInt64& v) {
  v = GetTyped(QX_kPackUInt64, 8);
  return *this;
}
QX_IUnpacking& QX_TDataStream::UnpackUInt32(QX_TUInt32& v) {
  v = static_cast<QX_TUInt32>(GetTyped(QX_kPackUInt32, 4));
  return *this;
}
QX_IUnpacking& QX_TDataStream::UnpackUInt16(QX_TUInt16& v) {
  v = static_cast<QX_TUInt16>(GetTyped(QX_kPackUInt16, 2));
  return *this;
}
QX_IUnpacking& QX_TDataStream::UnpackUInt8(QX_TUInt8& v) {
  v = static_cast<QX_TUInt8>(GetTyped(QX_kPackUInt8, 1));
  return *this;
}
QX_IUnpacking& QX_TDataStream::UnpackInt64(QX_TInt64& v) {
  v = static_cast<QX_TInt64>(GetTyped(QX_kPackInt64, 8));
  return *this;
}
QX_IUnpacking& QX_TDataStream::UnpackInt32(QX_TInt32& v) {
  v = static_cast<QX_TInt32>(static_cast<QX_TUInt32>(GetTyped(QX_kPackInt32, 4)));
  return *this;
}
QX_IUnpacking& QX_TDataStream::UnpackInt16(QX_TInt16& v) {
  v = static_cast<QX_TInt16>(static_cast<QX_TUInt16>(GetTyped(QX_kPackInt16, 2)));
  return *this;
}
QX_IUnpacking& QX_TDataStream::UnpackInt8(QX_TInt8& v) {
  v = static_cast<QX_TInt8>(static_cast<QX_TUInt8>(GetTyped(QX_kPackInt8, 1)));
  return *this;
}

// Reads the block header and checks the count before any data byte is read, so UnpackBytes cannot
// run past the caller's buffer. With limits 1 to 16, a recorded count of 20 raises; the header has
// been consumed by then.
QX_TUInt32 QX_TDataStream::GetBlockCount(QX_TUInt32 minimum, QX_TUInt32 maximum) {
  QX_TUInt32 count = static_cast<QX_TUInt32>(GetTyped(QX_kPackBytes, 4));
  if (count < minimum || count > maximum) {
    char text[96];
    std::snprintf(text, sizeof text, "packed block of %u bytes, %u to %u expected", count, minimum, maximum);
    QX_RAISE_AT(QX_EWrongPacketSize(QX_TString(text)), kSourceFile);
  }
  return count;
}

// Fills either the fixed buffer or, if out is given, a string that grows by at most step bytes per
// read. A count of 10 with step 4 is read as 4, 4 and 2. A count of 0 never enters the loop, so a
// step of 0 does no harm then.
void QX_TDataStream::GetBlockBytes(void* data, std::string* out, QX_TUInt32 count, QX_TUInt32 step) {
  try {
    if (!out) {
      Get(data, count);
      return;
    }
    while (out->size() < count) {
      const std::size_t done = out->size();
      const QX_TUInt32 n = std::min<QX_TUInt32>(step, count - static_cast<QX_TUInt32>(done));
      out->resize(done + n);
      Get(out->data() + done, n);
    }
  } catch (const QX_EStreamEndReached&) {
    BlockCutShort(count);
  }
}

QX_TUInt32 QX_TDataStream::UnpackBytes(void* buffer, QX_TUInt32 minimum, QX_TUInt32 maximum) {
  QX_TUInt32 count = GetBlockCount(minimum, maximum);
  GetBlockBytes(buffer, nullptr, count, count);
  return count;
}

QX_TUInt32 QX_TDataStream::UnpackBlock(std::string& out, QX_TUInt32 minimum, QX_TUInt32 maximum) {
  QX_TUInt32 count = GetBlockCount(minimum, maximum);
  // All ones means that the input cannot tell how much is left; the comparison below then lets
  // every count pass, and the stepwise read limits the memory instead.
  const QX_TUInt64 bound = RemainingBound();
  if (count > bound) {
    char text[80];
    std::snprintf(text, sizeof text, "packed block of %u bytes, more than the input holds", count);
    QX_RAISE_AT(QX_EWrongPacketSize(QX_TString(text)), kSourceFile);
  }
  // An input that knows its size holds the whole block: one read. Over one that cannot tell
  // (a pipe, a socket), the buffer grows only with the bytes that really arrive.
  std::string bytes;
  GetBlockBytes(nullptr, &bytes, count, bound == ~QX_TUInt64(0) ? kBlockStep : count);
  // The result is handed over only once it is complete, so out keeps its old contents if anything
  // above raises.
  out.swap(bytes);
  return count;
}

QX_TUInt32 QX_TDataStream::UnpackBytes(void* buffer, QX_TUInt32 count) { return UnpackBytes(buffer, count, count); }

QX_IUnpacking& QX_TDataStream::UnpackRaw(void* buffer, QX_TUInt32 count) {
  Get(buffer, count);
  return *this;
}

QX_IUnpacking& QX_TDataStream::UnpackBeginBase(const char* name) {
  if (!name) name = "";
  std::size_t expected = std::strlen(name);
  // Type byte and four-byte length are read together. The length is compared with the expected
  // name before the string is allocated, so a wrong length costs no memory. Errors carry the
  // expected name, not the one found.
  QX_TUInt8 head[5];
  Get(head, 5);
  QX_TUInt32 length = (QX_TUInt32(head[1]) << 24) | (QX_TUInt32(head[2]) << 16) | (QX_TUInt32(head[3]) << 8) | head[4];
  if (head[0] != QX_kPackBase || length != expected) WrongType(name);
  std::string found(length, '\0');
  Get(found.data(), length);
  if (found != name) WrongType(name);
  return *this;
}

QX_IUnpacking& QX_TDataStream::UnpackEndBase(const char*) {
  if (GetByte() != QX_kPackEnd) WrongType("end of a base section expected");
  return *this;
}

QX_TUInt64 QX_TDataStream::RemainingBound() const {
  if (!m_stream || !m_stream->IsSeekable()) return ~QX_TUInt64(0);
  QX_TUInt32 available = const_cast<QX_IStream*>(m_stream)->Available();
  if (available == 0xFFFFFFFFu) return ~QX_TUInt64(0);  // a file too large for the count to tell
  // The peeked byte is gone from the stream's own count but has not been consumed yet, so it is
  // added back.
  return QX_TUInt64(available) + (m_peeked >= 0 ? 1 : 0);
}

// Looks at the next type byte without consuming it; repeated calls return the same byte. Code that
// moves the stream must drop or give back this byte, or the next read would serve a stale one.
int QX_TDataStream::PeekType() {
  if (m_peeked < 0) m_peeked = static_cast<QX_TUInt8>(Stream().ReadChar());
  return m_peeked;
}

// Reads a packed object into an existing one, which must match the recorded class name or class
// code. The named form also accepts a base header in place of an object header.
QX_IUnpacking& QX_TDataStream::UnpackObject(QX_IPackable& object) {
  DepthGuard depth(m_depth, kMaxDepth);
  QX_TUInt8 head = GetByte();
  if (head == QX_kPackObject || head == QX_kPackBase) {
    std::string name = GetName();
    const char* expected = object.GetPackClassName();
    if (!expected || name != expected) WrongType(name.c_str());
    // The end marker comes after the object has taken its values: on a stream that can go back,
    // the outermost object's body is walked first, so that a body cut short or damaged (its end
    // marker missing included) raises before the object is changed. Objects inside it were
    // walked with it.
    if (m_depth == 1 && m_capture == nullptr && m_peeked < 0 && Stream().IsSeekable()) {
      // The position just behind the name. The trial walk starts here, and both ways out of it
      // return here, so the real Unpack sees the body from its first byte.
      const QX_TUInt64 start = Stream().Tell();
      try {
        while (PeekType() != QX_kPackEnd) SkipInto(nullptr, 1);
      } catch (...) {
        // The walk ends with a byte peeked, normally the end marker. It belongs to the position
        // being left and has to go along with the seek.
        m_peeked = -1;
        Stream().Seek(start);
        throw;
      }
      m_peeked = -1;
      Stream().Seek(start);
    }
    object.Unpack(*this);
    if (GetByte() != QX_kPackEnd) WrongType("end of a packed object expected");
  } else {
    QX_TClassInfo* d = QX_GetPackingClass(head);
    // The null test matters: an unregistered code would otherwise match an object that has no
    // descriptor.
    if (!d || d != object.GetPackDescriptor()) WrongType("packed class code does not match the object");
    object.Unpack(*this);
  }
  return *this;
}

// Creates an object of the recorded class, unpacks it and passes it to the caller, who then owns
// it. With keepUnknown set, a named object whose class is missing, is not a real class or has no
// factory comes back as a QX_TUnknown holding its body.
QX_IPackable* QX_TDataStream::GetObject(bool keepUnknown) {
  DepthGuard depth(m_depth, kMaxDepth);
  QX_TUInt8 head = GetByte();
  bool named = head == QX_kPackObject || head == QX_kPackBase;
  QX_TClassInfo* d = nullptr;
  std::string name;
  if (named) {
    name = GetName();
    d = QX_TClassInfo::Find(name.c_str());
    if (!d || d->GetKind() != QX_TClassInfo::kClass || !d->GetFactory()) {
      if (!keepUnknown) WrongType(name.c_str());
      std::unique_ptr<QX_TUnknown> unknown(new QX_TUnknown(name.c_str(), std::string()));
      unknown->Unpack(*this);
      // The capture stops in front of the end marker, which is consumed here so that the stream
      // stands behind the object.
      if (GetByte() != QX_kPackEnd) WrongType("end of a packed object expected");
      return unknown.release();
    }
  } else {
    d = QX_GetPackingClass(head);
    // keepUnknown does not help here, because a class code gives neither a name to keep nor an end
    // marker to stop at.
    if (!d || !d->GetFactory()) WrongType("unknown packed class code");
  }
  std::unique_ptr<QX_TObject> object(d->CreateInstance());
  if (!object) WrongType(d->GetName());
  QX_IPackable* packable =
      static_cast<QX_IPackable*>(object->CastTo(QX_IPackable::StaticClassName(), kSourceFile, __LINE__));
  packable->Unpack(*this);
  if (named && GetByte() != QX_kPackEnd) WrongType("end of a packed object expected");
  // Until this point a raise destroys the half-read object. The returned pointer is the
  // QX_IPackable side of that same object.
  object.release();
  return packable;
}

// Consumes exactly one value of any type, calling itself for the contents of named objects. It
// does no copying itself: while a capture is on, Get and GetByte record what passes through.
void QX_TDataStream::SkipInto(std::string* copy, int depth) {
  (void)copy;
  if (depth > kMaxDepth) WrongType("packed values nested too deeply");
  QX_TUInt8 type = GetByte();
  int size = FixedSize(type);
  if (size > 0) {
    QX_TUInt8 buffer[8];
    Get(buffer, static_cast<QX_TUInt32>(size));
    return;
  }
  if (type == QX_kPackBytes) {
    QX_TUInt8 b[4];
    Get(b, 4);
    const QX_TUInt32 count = (QX_TUInt32(b[0]) << 24) | (QX_TUInt32(b[1]) << 16) | (QX_TUInt32(b[2]) << 8) | b[3];
    // Blocks are read through a fixed buffer, so a large count costs no memory: 10000 bytes pass
    // as 4096, 4096 and 1808.
    char buffer[4096];
    try {
      for (QX_TUInt32 left = count; left > 0;) {
        QX_TUInt32 n = left < sizeof buffer ? left : static_cast<QX_TUInt32>(sizeof buffer);
        Get(buffer, n);
        left -= n;
      }
    } catch (const QX_EStreamEndReached&) {
      BlockCutShort(count);
    }
    return;
  }
  if (type == QX_kPackObject || type == QX_kPackBase) {
    GetName();
    while (PeekType() != QX_kPackEnd) SkipInto(copy, depth + 1);
    // Consumes the end marker that PeekType has only looked at.
    GetByte();
    return;
  }
  // An object announced by its class code: only the object itself knows its extent.
  QX_TClassInfo* d = QX_GetPackingClass(type);
  if (!d || !d->GetFactory()) WrongType("packed value of unknown type");
  // A temporary object is built just to read its own data, and is destroyed when this call ends.
  std::unique_ptr<QX_TObject> object(d->CreateInstance());
  if (!object) WrongType(d->GetName());
  QX_IPackable* packable =
      static_cast<QX_IPackable*>(object->CastTo(QX_IPackable::StaticClassName(), kSourceFile, __LINE__));
  // Counts the temporary object as a nesting level, so recursion through its Unpack stays limited.
  // It also keeps m_depth above 1 for objects inside it during the trial walk in UnpackObject,
  // which then do not start another walk.
  DepthGuard guard(m_depth, kMaxDepth);
  packable->Unpack(*this);
}

QX_IUnpacking& QX_TDataStream::SkipValue() {
  SkipInto(nullptr, 0);
  return *this;
}

// Collects the packed bytes up to the closing end marker, which stays peeked for the caller to
// consume. Captures can nest, as when an unknown object lies inside another.
void QX_TDataStream::CaptureObjectBody(std::string& out) {
  out.clear();
  std::string* saved = m_capture;
  m_capture = &out;
  try {
    while (PeekType() != QX_kPackEnd) SkipInto(&out, 0);
  } catch (...) {
    // Restores the outer capture before passing the error on; otherwise the stream would go on
    // appending to a string that may no longer exist.
    m_capture = saved;
    throw;
  }
  m_capture = saved;
  // During the inner capture the outer string received nothing, so it gets the whole inner body
  // now, once and in order.
  if (saved) saved->append(out);
}

// ---------------------------------------------------------------- raw bytes (QX_IStream)

void QX_TDataStream::GiveBackPeeked() {
  // Steps the stream back over the peeked byte: at position 11 with one byte peeked, it returns to
  // 10, the place the reader has logically reached. A stream that cannot seek keeps the byte
  // peeked.
  if (m_peeked < 0 || !Stream().IsSeekable()) return;
  Stream().Seek(Stream().Tell() - 1);
  m_peeked = -1;
}

QX_TUInt32 QX_TDataStream::Available() {
  QX_TUInt32 n = m_stream ? m_stream->Available() : 0;
  // The largest count is left alone, because adding 1 would wrap it to 0.
  return m_peeked >= 0 && n < 0xFFFFFFFFu ? n + 1 : n;
}

QX_TUInt32 QX_TDataStream::Read(void* buffer, QX_TUInt32 minimum, QX_TUInt32 maximum) {
  if (maximum == 0) return 0;
  QX_TUInt8* out = static_cast<QX_TUInt8*>(buffer);
  QX_TUInt32 n = 0;
  if (m_peeked >= 0) {
    out[n++] = static_cast<QX_TUInt8>(m_peeked);
    m_peeked = -1;
  }
  // The peeked byte counts towards both limits. With minimum 4 and maximum 10, the stream is asked
  // for 3 to 9 more; if the peeked byte alone meets the minimum, it is asked for at least 0.
  if (n < maximum) n += Stream().Read(out + n, minimum > n ? minimum - n : 0, maximum - n);
  if (m_capture) m_capture->append(reinterpret_cast<const char*>(out), n);
  return n;
}

// A peeked byte is the first one skipped. A zero or negative count moves nothing and returns true.
bool QX_TDataStream::Skip(QX_TInt64 count) {
  if (count > 0 && m_peeked >= 0) {
    m_peeked = -1;
    --count;
  }
  return count <= 0 || Stream().Skip(count);
}

QX_IStream& QX_TDataStream::Write(const void* data, QX_TUInt32 length) {
  Put(data, length);
  return *this;
}

QX_IStream& QX_TDataStream::SetMark(QX_TUInt8 mark) {
  // Without this the mark would lie one byte too far, behind the peeked byte.
  GiveBackPeeked();
  Stream().SetMark(mark);
  return *this;
}

QX_IStream& QX_TDataStream::ClearMark(QX_TUInt8 mark) {
  Stream().ClearMark(mark);
  return *this;
}

QX_IStream& QX_TDataStream::GotoMark(QX_TUInt8 mark) {
  Stream().GotoMark(mark);
  // The byte was read at the old position. It is dropped only after the move has succeeded, as in
  // Seek.
  m_peeked = -1;
  return *this;
}

QX_TUInt64 QX_TDataStream::Tell() {
  GiveBackPeeked();
  return Stream().Tell();
}

QX_TUInt64 QX_TDataStream::Seek(QX_TUInt64 position) {
  QX_TUInt64 r = Stream().Seek(position);
  m_peeked = -1;
  return r;
}

// ---------------------------------------------------------------- QX_TPackage

QX_TPackage::QX_TPackage() : m_memory(new QX_TMemoryStream) { SetStream(m_memory.get()); }

QX_TPackage::QX_TPackage(const void* data, QX_TUInt32 size) : QX_TPackage() {
  m_memory->Write(data, size);
  // Writing leaves the position at the end, so it is set back for reading to start at the first
  // byte.
  m_memory->Seek(0);
}

// Unbinds the stream while m_memory still exists, so the base class is not left pointing to freed
// memory when its own destructor runs.
QX_TPackage::~QX_TPackage() { SetStream(nullptr); }

QX_IPacking& QX_TPackage::Pack(QX_IPacking& stream) const {
  // The size is written twice, as a number of its own and as the count of the block.
  return stream.PackUInt32(GetSize()).PackBytes(GetData(), GetSize());
}

QX_IUnpacking& QX_TPackage::Unpack(QX_IUnpacking& stream) {
  QX_TUInt32 size = 0;
  stream.UnpackUInt32(size);
  // The block follows: a count beyond what the input can still hold is corrupt.
  if (size > stream.RemainingBound()) QX_RAISE_AT(QX_EWrongPacketSize(), kSourceFile);
  std::string bytes;
  // Passing the size as both minimum and maximum makes the two recorded sizes agree or raises. The
  // package is cleared only afterwards, so a failed read leaves its old contents in place.
  stream.UnpackBlock(bytes, size, size);
  m_memory->Clear();
  m_memory->Write(bytes.data(), size);
  m_memory->Seek(0);
  return stream;
}

bool QX_TPackage::IsEqual(const QX_IPackable& other) const {
  const QX_TPackage* o = QX_DynamicCast<QX_TPackage>(&other);
  return o && o->GetSize() == GetSize() && (GetSize() == 0 || std::memcmp(o->GetData(), GetData(), GetSize()) == 0);
}

// ---------------------------------------------------------------- QX_TUnknown

QX_TUnknown::QX_TUnknown(const char* className, std::string packedBody)
    : m_className(className ? className : ""), m_body(std::move(packedBody)) {}

QX_IPacking& QX_TUnknown::Pack(QX_IPacking& stream) const {
  // The body already contains the type bytes of its values and must go out unchanged, without a
  // block header.
  return stream.PackRaw(m_body.data(), static_cast<QX_TUInt32>(m_body.size()));
}

QX_IUnpacking& QX_TUnknown::Unpack(QX_IUnpacking& stream) {
  // Capturing is a feature of the data stream, not of the QX_IUnpacking interface, so any other
  // kind of stream is refused.
  QX_TDataStream* data = dynamic_cast<QX_TDataStream*>(&stream);
  if (!data) QX_RAISE_AT(QX_EWrongPackedType(QX_TString("QX_TUnknown needs a data stream")), kSourceFile);
  data->CaptureObjectBody(m_body);
  return stream;
}

bool QX_TUnknown::IsEqual(const QX_IPackable& other) const {
  const QX_TUnknown* o = QX_DynamicCast<QX_TUnknown>(&other);
  return o && o->m_className == m_className && o->m_body == m_body;
}

// An FNV-1a hash over the name and then the body, matching the two fields that IsEqual compares.
// Each char is made unsigned first, so bytes above 127 are not sign-extended.
QX_TUInt32 QX_TUnknown::Hash(int shift) const {
  QX_TUInt32 h = 2166136261u;
  for (char c : m_className) h = (h ^ static_cast<QX_TUInt8>(c)) * 16777619u;
  for (char c : m_body) h = (h ^ static_cast<QX_TUInt8>(c)) * 16777619u;
  // A shift of 24 leaves the top 8 bits. Shifts outside 1 to 31 return the full hash, since
  // shifting a 32-bit value by 32 or more is undefined.
  return shift > 0 && shift < 32 ? h >> shift : h;
}
