// The buffer base with its sharer ring, memory, reference and slice buffers, the owning handle,
// and hex decoding.
#include <iobase/iob_buffer.h>

#include "iob_private.h"

#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_trwlock.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

// Presents bytes from different sources through one buffer interface. Shallow copies of a buffer
// join a ring of sharers, and the last one left releases the bytes. A slice adds an offset and
// keeps its own clone of the parent, so it outlives the buffer it was cut from. The handle owns
// one wrapped buffer, forwards calls to it, and can temporarily put a window over it. Code that
// needs contiguous bytes goes through IOB_WholeBytes, because a file buffer may have only part of
// its size mapped; comparing, packing and hex decoding all rely on this.
QX_IMPLEMENT_INTERFACE(IOB_IBuffer, QX_IInterface)
QX_IMPLEMENT_CLASS(IOB_TBuffPriv, QX_TObject, nullptr, IOB_IBuffer)
QX_IMPLEMENT_CLASS(IOB_TMemoryBuffer, IOB_TBuffPriv, nullptr)
QX_IMPLEMENT_CLASS(IOB_TMemoryRef, IOB_TBuffPriv, nullptr)
QX_IMPLEMENT_CLASS(IOB_TSliceBuffer, IOB_TBuffPriv, nullptr)
QX_IMPLEMENT_CLASS(IOB_TBuffer, QX_TObject, nullptr, QX_IPackable, IOB_IBuffer)

IOB_ESystemError IOB_MakeSystemError(int code, const QX_TString* fileName) {
  // The array length must match the placeholders of the format chosen below: code and text, plus
  // the name when there is one.
  QX_TArray data(fileName ? 3 : 2);
  data[0] = QX_TAny(static_cast<QX_TInt32>(code));
  // The text of the same code, at most 255 units.
  QX_TString text(std::strerror(code));
  if (text.GetLength() > 255) text.Truncate(255);
  data[1] = QX_TAny(text);
  if (fileName) data[2] = QX_TAny(*fileName);
  return IOB_ESystemError(QX_TString(fileName ? "System error nr. %d %s on %s" : "System error nr. %d %s"),
                          QX_TAny(static_cast<const QX_IPackable&>(data)));
}

namespace {

// The process-wide sharer lock: every change of a sharer ring happens under its write side.
QX_TRWLock& SharerLock() {
  // The lock is never deleted, so buffers destroyed late in process shutdown can still take it.
  static QX_TRWLock* const lock = new QX_TRWLock();  // lives for the process
  return *lock;
}

}  // namespace

// ---- The base -------------------------------------------------------------------------------

IOB_TBuffPriv::IOB_TBuffPriv(const IOB_TBuffPriv& other)
    : QX_IInterface(other), IOB_IBuffer(other), QX_TObject(other), m_data(other.Data()), m_size(other.Size()) {
  // Inserts this buffer directly after the source. With a ring A, B, copying A to C gives A, C, B.
  // The source is const to callers, but its link has to change.
  QX_TWriteLock hold(SharerLock());
  m_next = other.m_next;
  const_cast<IOB_TBuffPriv&>(other).m_next = this;
}

// Runs after the derived destructor, which has already used the ring to decide whether to release
// the bytes. The ring is singly linked, so leaving it means walking round to the predecessor.
IOB_TBuffPriv::~IOB_TBuffPriv() {
  if (m_next != this) {
    QX_TWriteLock hold(SharerLock());
    IOB_TBuffPriv* p = m_next;
    while (p->m_next != this) p = p->m_next;
    p->m_next = m_next;
    m_next = this;
  }
  // The region goes only after this buffer has left the ring. A region is usually a slice holding
  // a clone of this very buffer; once this one is unlinked, that clone can be the last sharer and
  // frees the bytes. Deleting it earlier would leave nobody to free them. The lock has been given
  // up by now, because the clone's destructor takes it too.
  delete m_region;
  m_region = nullptr;
}

// Counts this buffer as well, so an unshared buffer gives 1.
QX_TUInt32 IOB_TBuffPriv::RingSize() const {
  QX_TReadLock hold(SharerLock());
  QX_TUInt32 n = 1;
  for (const IOB_TBuffPriv* p = m_next; p != this; p = p->m_next) ++n;
  return n;
}

// Subtracting after the first test avoids any sum. For size 10, offset 8 with length 2 passes,
// offset 8 with length 3 raises, and offset 10 with length 0 is a valid empty range.
void IOB_TBuffPriv::CheckRange(QX_TUInt64 offset, QX_TUInt64 length, QX_TUInt64 size) {
  // 64-bit sums of 32-bit-range values cannot wrap.
  if (offset > size || length > size - offset) IOB_RAISE_STEP(IOB_EBufferSliceTooLarge());
}

IOB_IBuffer* IOB_TBuffPriv::Clone(bool) const { return new IOB_TBuffPriv(*this); }

// Length 0 depends on the copy flag: a copy is then an empty buffer, while a shared slice runs
// from the offset to the end of this buffer.
IOB_IBuffer* IOB_TBuffPriv::Slice(QX_TUInt32 offset, QX_TUInt32 length, bool copy) const {
  CheckRange(offset, length, Size());
  if (copy) {
    if (length == 0) return new IOB_TMemoryBuffer(0, nullptr);
    return new IOB_TMemoryBuffer(Data(), length, offset);
  }
  return new IOB_TSliceBuffer(*this, offset, length);
}

// An offset equal to the size is accepted and gives the end pointer, which may be compared but not
// read.
const QX_TUInt8* IOB_TBuffPriv::PointerAt(QX_TUInt32 offset) const {
  if (!m_data || offset > m_size)
    IOB_RAISE_STEP(
        IOB_EBufferRegionTooLarge(QX_TString(), QX_TAny(QX_TString::Format("offset = %u, size = %u", offset, m_size))));
  return m_data + offset;
}

QX_TUInt8* IOB_TBuffPriv::Data() const {
  if (!m_data) IOB_RAISE_STEP(IOB_EBufferEmptyBuffer());
  return m_data;
}

// Takes ownership of the region and drops the previous one, so a pointer from an earlier call is
// no longer valid after the next request or ReleaseRegion.
const QX_TUInt8* IOB_TBuffPriv::SetRegion(IOB_IBuffer* region) {
  if (m_region != region) delete m_region;
  m_region = region;
  // An empty region still has its place: at the end of the bytes, one past the last.
  return region->Data();
}

// Length 0 asks for everything from the offset on. The range check comes before the casts:
// whatever passes it is no larger than the 32-bit size, so nothing is cut off.
const QX_TUInt8* IOB_TBuffPriv::GetRegion(QX_TUInt64 offset, QX_TUInt64 length) {
  if (length == 0) {
    if (offset > Size()) IOB_RAISE_STEP(IOB_EBufferSliceTooLarge());
    length = Size() - offset;
  }
  CheckRange(offset, length, Size());
  return SetRegion(Slice(static_cast<QX_TUInt32>(offset), static_cast<QX_TUInt32>(length), false));
}

void IOB_TBuffPriv::ReleaseRegion() {
  delete m_region;
  m_region = nullptr;
}

IOB_IBuffer& IOB_TBuffPriv::CopyFrom(const void* source, QX_TUInt32 length) {
  if (length > Size()) IOB_RAISE_STEP(IOB_EBufferDestinationTooSmall());
  // The source may be a slice of this same buffer, so the ranges can overlap; memmove allows that
  // where memcpy would not.
  if (length) std::memmove(Data(), source, length);
  return *static_cast<IOB_IBuffer*>(CastTo("IOB_IBuffer", __FILE__, __LINE__));
}

IOB_IBuffer& IOB_TBuffPriv::CopyFrom(const IOB_IBuffer& source) {
  // Keeps any bytes that had to be read from a file alive until the copy has returned.
  std::unique_ptr<IOB_IBuffer> holder;
  return CopyFrom(IOB_WholeBytes(source, holder), source.Size());
}

// Length 0 copies from the offset to the end of the source. The temporary handle owns the slice
// and deletes it on every way out, including a raise for a destination that is too small.
IOB_IBuffer& IOB_TBuffPriv::CopyFrom(const IOB_IBuffer& source, QX_TUInt32 offset, QX_TUInt32 length) {
  IOB_TBuffer slice(source.Slice(offset, length, false));
  return CopyFrom(slice.Size() ? slice.Data() : nullptr, slice.Size());
}

// ---- Memory buffers -------------------------------------------------------------------------

IOB_TMemoryBuffer::IOB_TMemoryBuffer() { IOB_RAISE_STEP(IOB_EBufferInternal()); }

namespace {

QX_TUInt8* Allocate(QX_TUInt32 size) {
  // At least one byte, so an empty buffer still has a block to free.
  void* p = std::malloc(size ? size : 1);
  // The C standard does not require malloc to set errno, so a zero is reported as ENOMEM.
  if (!p) IOB_RAISE_SYSTEM(IOB_EBufferNotEnoughMemory, errno ? errno : ENOMEM, nullptr);
  return static_cast<QX_TUInt8*>(p);
}

}  // namespace

// Given memory is adopted, not copied: the last sharer passes it to std::free, so it must come
// from malloc or a relative. Without memory a fresh block is allocated and its contents are left
// uninitialised.
IOB_TMemoryBuffer::IOB_TMemoryBuffer(QX_TUInt32 size, void* memory)
    : IOB_TBuffPriv(memory ? static_cast<QX_TUInt8*>(memory) : Allocate(size), size) {}

// The offset applies to the source only; the new buffer starts at its own byte 0. The caller must
// make sure that offset + size bytes are readable.
IOB_TMemoryBuffer::IOB_TMemoryBuffer(const void* source, QX_TUInt32 size, QX_TUInt32 offset)
    : IOB_TBuffPriv(Allocate(size), size) {
  if (size) std::memcpy(m_data, static_cast<const QX_TUInt8*>(source) + offset, size);
}

IOB_TMemoryBuffer::~IOB_TMemoryBuffer() {
  // The test has to happen here, while this buffer is still linked. The base destructor unlinks it
  // afterwards, and then the other sharers could no longer be seen.
  if (m_data && IsAlone()) {
    std::free(m_data);
    m_data = nullptr;
  }
}

IOB_IBuffer* IOB_TMemoryBuffer::Clone(bool deep) const {
  if (deep) return new IOB_TMemoryBuffer(m_data, m_size, 0);
  return new IOB_TMemoryBuffer(*this);
}

// No memory means a new block of that size, memory with copy duplicates the bytes and leaves the
// caller's block alone, and memory without copy takes the block over.
IOB_IBuffer* IOB_TMemoryBuffer::Create(QX_TUInt32 size, void* memory, bool copy) {
  IOB_TMemoryBuffer* b;
  if (!memory)
    b = new IOB_TMemoryBuffer(size, nullptr);
  else if (copy)
    b = new IOB_TMemoryBuffer(memory, size, 0);
  else
    b = new IOB_TMemoryBuffer(size, memory);
  return static_cast<IOB_IBuffer*>(b->CastTo("IOB_IBuffer", __FILE__, __LINE__));
}

IOB_TMemoryRef::IOB_TMemoryRef() { IOB_RAISE_STEP(IOB_EBufferInternal()); }

IOB_TMemoryRef::IOB_TMemoryRef(QX_TUInt32 size, const void* memory)
    : IOB_TBuffPriv(static_cast<QX_TUInt8*>(const_cast<void*>(memory)), size) {
  if (!memory) IOB_RAISE_STEP(IOB_EBufferInternal());
}

// The memory belongs to the caller and is not freed here. It must outlive this reference and its
// shallow clones, which point at the same bytes without joining a ring; a deep clone is
// independent of it.
IOB_TMemoryRef::~IOB_TMemoryRef() { m_data = nullptr; }

IOB_IBuffer* IOB_TMemoryRef::Clone(bool deep) const {
  if (deep) return new IOB_TMemoryBuffer(m_data, m_size, 0);
  return new IOB_TMemoryRef(m_size, m_data);
}

// ---- Slices ---------------------------------------------------------------------------------

IOB_TSliceBuffer::IOB_TSliceBuffer() { IOB_RAISE_STEP(IOB_EBufferInternal()); }

IOB_TSliceBuffer::IOB_TSliceBuffer(const IOB_IBuffer& parent, QX_TUInt32 offset, QX_TUInt32 length) {
  const QX_TUInt32 parentSize = parent.Size();
  if (offset > parentSize) IOB_RAISE_STEP(IOB_EBufferSliceTooLarge());
  // For a parent of 100 bytes and offset 40, length 0 becomes 60. The offset was tested first, so
  // the subtraction cannot wrap.
  if (length == 0) length = parentSize - offset;
  CheckRange(offset, length, parentSize);
  m_size = length;
  // Take a file of 10000 bytes with 4096 mapped: offset 4000 and length 200 end at 4200, past the
  // window, although the range is valid for the file.
  if (static_cast<QX_TUInt64>(offset) + length > IOB_AddressableBytes(parent)) {
    // The range leaves the parent's mapped window: the slice holds those bytes read from the
    // file (as the file buffer's own Slice gives them), so its pointers stay inside memory.
    m_parent = parent.Slice(offset, length, false);
    // The new parent holds just the wanted bytes, so the slice begins at its first byte, not at
    // the original offset.
    m_offset = 0;
    m_data = m_parent->Data();
    return;
  }
  m_data = parent.Data() + offset;
  m_offset = offset;
  // A shallow clone shares the parent's bytes, so the pointer taken above stays valid after the
  // caller's parent is gone. If the parent is a handle, the clone is of the buffer it wraps.
  m_parent = parent.Clone(false);
}

// Uses the plain data and size constructor of the base, so slices form no ring among themselves.
// Each copy holds its own parent clone, and the parents do the sharing.
IOB_TSliceBuffer::IOB_TSliceBuffer(const IOB_TSliceBuffer& other)
    : QX_IInterface(other), IOB_IBuffer(other), IOB_TBuffPriv(other.m_data, other.m_size), m_offset(other.m_offset) {
  m_parent = other.m_parent->Clone(false);
}

// The bytes belong to the parent; deleting this clone releases them only if it was their last
// sharer.
IOB_TSliceBuffer::~IOB_TSliceBuffer() {
  delete m_parent;
  m_parent = nullptr;
}

IOB_IBuffer* IOB_TSliceBuffer::Clone(bool deep) const {
  if (deep) return new IOB_TMemoryBuffer(m_data, m_size, 0);
  return new IOB_TSliceBuffer(*this);
}

bool IOB_TSliceBuffer::IsMemory() const { return m_parent->IsMemory(); }

// Translates to the parent's coordinates: in a slice starting at 40, offset 5 is the parent's byte
// 45. The region is stored in the parent clone, which is why GetRegionBuffer and ReleaseRegion
// forward there too.
const QX_TUInt8* IOB_TSliceBuffer::GetRegion(QX_TUInt64 offset, QX_TUInt64 length) {
  return m_parent->GetRegion(offset + m_offset, length);
}

IOB_IBuffer* IOB_TSliceBuffer::GetRegionBuffer() const { return m_parent->GetRegionBuffer(); }
void IOB_TSliceBuffer::ReleaseRegion() { m_parent->ReleaseRegion(); }

IOB_IBuffer& IOB_TSliceBuffer::CopyFrom(const void* source, QX_TUInt32 length) {
  // A slice of a file buffer views read-only pages.
  if (!m_parent->IsMemory()) IOB_RAISE_STEP(IOB_EBufferInternal(QX_TString("IOB_EBufferInternal: read-only buffer")));
  return IOB_TBuffPriv::CopyFrom(source, length);
}

// ---- The handle -----------------------------------------------------------------------------

IOB_TBuffer::IOB_TBuffer(const IOB_TBuffer& other)
    : QX_IInterface(other),
      IOB_IBuffer(other),
      QX_IPackable(other),
      QX_TObject(other),
      m_buffer(other.m_buffer ? other.m_buffer->Clone(false) : nullptr) {
  // A windowed copy gets its own whole buffer and window, so it never depends on the source.
  if (other.m_whole) {
    // The initialiser cloned only the window slice. It is replaced by a clone of the whole buffer
    // before SetWindow runs, since SetWindow takes the current buffer as the whole one when no
    // window is set.
    delete m_buffer;
    m_buffer = other.m_whole->Clone(false);
    SetWindow(other.m_windowOffset, other.m_windowLength);
  }
}

IOB_TBuffer::IOB_TBuffer(const QX_TURL& url, QX_TUInt32 offsetLow, QX_TUInt32 offsetHigh, QX_TUInt32 length)
    : m_buffer(IOB_OpenURLBuffer(url, offsetLow, offsetHigh, length)) {}

IOB_TBuffer::IOB_TBuffer(const IOB_IBuffer& parent, QX_TUInt32 offset, QX_TUInt32 length)
    : m_buffer(parent.Slice(offset, length, false)) {}

IOB_TBuffer::~IOB_TBuffer() {
  // Deletes the window slice and puts the whole buffer back in m_buffer, so the delete below
  // reaches it.
  ResetWindow();
  delete m_buffer;
  m_buffer = nullptr;
}

// Windows do not nest: each is cut from the whole buffer. After a window at 100, asking for offset
// 10 and length 20 gives bytes 10 to 29 of the whole.
void IOB_TBuffer::SetWindow(QX_TUInt64 offset, QX_TUInt64 length) {
  IOB_IBuffer& whole = m_whole ? *m_whole : Buffer();
  if (offset > 0xFFFFFFFFull || length > 0xFFFFFFFFull) IOB_RAISE_STEP(IOB_EBufferSliceTooLarge());
  // The new slice is made before anything is replaced, so a range error leaves the handle with its
  // former window.
  IOB_IBuffer* window = whole.Slice(static_cast<QX_TUInt32>(offset), static_cast<QX_TUInt32>(length), false);
  if (m_whole)
    delete m_buffer;
  else
    m_whole = m_buffer;
  m_buffer = window;
  // The values are kept as asked, including a length of 0 for "to the end", so that the copy
  // constructor can repeat the call.
  m_windowOffset = offset;
  m_windowLength = length;
}

void IOB_TBuffer::ResetWindow() {
  if (!m_whole) return;
  delete m_buffer;
  m_buffer = m_whole;
  m_whole = nullptr;
}

// The common gate for forwarded calls: an empty handle raises here. Size, IsValid, GetRegionBuffer
// and ReleaseRegion test the pointer themselves and accept an empty handle.
IOB_IBuffer& IOB_TBuffer::Buffer() const {
  if (!m_buffer) IOB_RAISE_STEP(IOB_EBufferEmptyBuffer());
  return *m_buffer;
}

IOB_IBuffer* IOB_TBuffer::Clone(bool) const { return Buffer().Clone(false); }
IOB_IBuffer* IOB_TBuffer::Slice(QX_TUInt32 offset, QX_TUInt32 length, bool copy) const {
  return Buffer().Slice(offset, length, copy);
}
const QX_TUInt8* IOB_TBuffer::PointerAt(QX_TUInt32 offset) const { return Buffer().PointerAt(offset); }
QX_TUInt8* IOB_TBuffer::Data() const { return Buffer().Data(); }
QX_TUInt32 IOB_TBuffer::Size() const { return m_buffer ? m_buffer->Size() : 0; }
bool IOB_TBuffer::IsValid() const { return m_buffer && m_buffer->IsValid(); }
bool IOB_TBuffer::IsMemory() const { return Buffer().IsMemory(); }
const QX_TUInt8* IOB_TBuffer::GetRegion(QX_TUInt64 offset, QX_TUInt64 length) {
  return Buffer().GetRegion(offset, length);
}
IOB_IBuffer* IOB_TBuffer::GetRegionBuffer() const { return m_buffer ? m_buffer->GetRegionBuffer() : nullptr; }
void IOB_TBuffer::ReleaseRegion() {
  if (m_buffer) m_buffer->ReleaseRegion();
}
IOB_IBuffer& IOB_TBuffer::CopyFrom(const IOB_IBuffer& source, QX_TUInt32 offset, QX_TUInt32 length) {
  return Buffer().CopyFrom(source, offset, length);
}
IOB_IBuffer& IOB_TBuffer::CopyFrom(const IOB_IBuffer& source) { return Buffer().CopyFrom(source); }
IOB_IBuffer& IOB_TBuffer::CopyFrom(const void* source, QX_TUInt32 length) { return Buffer().CopyFrom(source, length); }

// Writes a 32-bit size and then the raw bytes. An empty handle is written as size 0 with no bytes
// after it.
QX_IPacking& IOB_TBuffer::Pack(QX_IPacking& stream) const {
  const QX_TUInt32 size = Size();
  stream.PackUInt32(size);
  std::unique_ptr<IOB_IBuffer> holder;
  if (size) stream.PackRaw(IOB_WholeBytes(*this, holder), size);
  return stream;
}

QX_IUnpacking& IOB_TBuffer::Unpack(QX_IUnpacking& stream) {
  delete m_buffer;
  m_buffer = nullptr;
  QX_TUInt32 size = 0;
  stream.UnpackUInt32(size);
  // The size comes from outside: never reserve more than the input can still hold.
  if (size > stream.RemainingBound()) IOB_RAISE_STEP(QX_EWrongPacketSize(QX_TString("buffer longer than its input")));
  // Held locally until all bytes have arrived: if reading raises, the block is freed and m_buffer
  // stays null. A packed size of 0 yields an empty memory buffer, not a null one.
  std::unique_ptr<IOB_IBuffer> buffer(new IOB_TMemoryBuffer(size, nullptr));
  if (size) stream.UnpackRaw(buffer->Data(), size);
  m_buffer = buffer.release();
  return stream;
}

bool IOB_TBuffer::IsEqual(const QX_IPackable& other) const {
  const auto* o = static_cast<const IOB_TBuffer*>(other.DynamicCast("IOB_TBuffer"));
  if (!o || Size() != o->Size()) return false;
  if (Size() == 0) return true;
  // Handles sharing the same bytes are equal without comparing them. Otherwise each side needs its
  // own holder, as both may have to be read from a file.
  if (Data() == o->Data()) return true;
  std::unique_ptr<IOB_IBuffer> mine, theirs;
  return std::memcmp(IOB_WholeBytes(*this, mine), IOB_WholeBytes(*o, theirs), Size()) == 0;
}

// Tells how many bytes can be read directly from the Data() pointer. Only a file buffer can give
// less than its size: with 65536 bytes mapped of 200000 the result is 65536. Slices count in full,
// because their constructor keeps their range in memory. An empty handle gives 0.
QX_TUInt64 IOB_AddressableBytes(const IOB_IBuffer& buffer) {
  const IOB_IBuffer* inner = &buffer;
  while (const auto* handle = static_cast<const IOB_TBuffer*>(inner->DynamicCast("IOB_TBuffer"))) {
    if (!handle->Wrapped()) return 0;
    inner = handle->Wrapped();
  }
  const auto* file = static_cast<const IOB_TFileBuffer*>(inner->DynamicCast("IOB_TFileBuffer"));
  return file && file->WindowLength() < inner->Size() ? file->WindowLength() : inner->Size();
}

// The result is valid only while both the buffer and the holder live. The holder is filled just
// when the mapped part is too short. An empty buffer gives null, so callers must look at the size
// first.
const QX_TUInt8* IOB_WholeBytes(const IOB_IBuffer& buffer, std::unique_ptr<IOB_IBuffer>& holder) {
  const QX_TUInt32 size = buffer.Size();
  if (size == 0) return nullptr;
  if (IOB_AddressableBytes(buffer) >= size) return buffer.Data();
  holder.reset(buffer.Slice(0, size, false));
  return holder->Data();
}

IOB_IBuffer* IOB_TBuffer::GetFileSlice() const { return m_buffer ? GetFileSlice(*m_buffer) : nullptr; }

IOB_IBuffer* IOB_TBuffer::GetFileSlice(const IOB_IBuffer& buffer) {
  // Down through handles and slices to the file buffer, adding up where each slice starts.
  const QX_TUInt32 length = buffer.Size();
  QX_TUInt64 offset = 0;
  const IOB_IBuffer* inner = &buffer;
  while (true) {
    if (const auto* handle = static_cast<const IOB_TBuffer*>(inner->DynamicCast("IOB_TBuffer"))) {
      inner = handle->Wrapped();
      if (!inner) return nullptr;
    } else if (const auto* slice = static_cast<const IOB_TSliceBuffer*>(inner->DynamicCast("IOB_TSliceBuffer"))) {
      // Offsets add up along the chain: a slice at 20 of a slice at 100 of the file starts at file
      // buffer offset 120.
      offset += slice->Offset();
      inner = &slice->Parent();
    } else {
      break;
    }
  }
  // A memory buffer, or a slice whose bytes were read into memory, has no file behind it.
  const auto* file = static_cast<const IOB_TFileBuffer*>(inner->DynamicCast("IOB_TFileBuffer"));
  if (!file) return nullptr;
  // The full range needs no slice; a shallow clone shares the mapping.
  if (offset == 0 && length == file->Size()) return file->Clone(false);
  // A slice is empty only at its parent's end, where "to the end" is empty too.
  return file->Slice(static_cast<QX_TUInt32>(offset), length, false);
}

IOB_IBuffer* IOB_TBuffer::HexDecode(IOB_IBuffer* destination, bool& odd) const {
  return IOB_DecodeHex(*this, destination, odd);
}

IOB_IBuffer* IOB_TBuffer::DecodeHex(QX_TUInt32 size) const { return IOB_DecodeHex(*this, size); }

// ---- Helpers --------------------------------------------------------------------------------

IOB_IBuffer* IOB_SliceToParentEnd(const IOB_IBuffer* buffer) {
  while (buffer) {
    const auto* handle = static_cast<const IOB_TBuffer*>(buffer->DynamicCast("IOB_TBuffer"));
    if (!handle) break;
    buffer = handle->Wrapped();
  }
  const auto* slice = buffer ? static_cast<const IOB_TSliceBuffer*>(buffer->DynamicCast("IOB_TSliceBuffer")) : nullptr;
  if (!slice) return nullptr;
  const IOB_IBuffer& parent = slice->Parent();
  return parent.Slice(slice->Offset(), parent.Size() - slice->Offset(), false);
}

namespace {

// Returns 0 to 15 for a digit in either case, so 'b' gives 11, and -1 for any other byte.
int HexValue(QX_TUInt8 c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// Characters that are not hex digits are skipped, even between the two digits of a pair. From "4A
// 6" the first pair gives 0x4A; the lone 6 has no partner, so incomplete is set and one byte is
// returned. Decoding also stops when the destination is full, and the source left over then does
// not set incomplete.
IOB_IBuffer* IOB_DecodeHex(const IOB_IBuffer& source, IOB_IBuffer* destination, bool& incomplete) {
  incomplete = false;
  std::unique_ptr<IOB_IBuffer> made;
  if (!destination) {
    // Rounds up, so five characters reserve three bytes. This is an upper bound, since skipped
    // characters produce nothing.
    made.reset(new IOB_TMemoryBuffer((source.Size() + 1) / 2, nullptr));
    destination = made.get();
  }
  QX_TUInt32 remaining = source.Size();
  QX_TUInt32 room = destination->Size();
  QX_TUInt32 written = 0;
  // With nothing to read or no room to write, no data pointer is requested.
  if (remaining && room) {
    std::unique_ptr<IOB_IBuffer> holder;
    const QX_TUInt8* in = IOB_WholeBytes(source, holder);
    QX_TUInt8* out = destination->Data();
    // Each step takes one source byte; the invariant is in + remaining == the source's end.
    auto seek = [&]() -> int {
      while (remaining) {
        const int v = HexValue(*in++);
        --remaining;
        if (v >= 0) return v;
      }
      return -1;
    };
    while (written < room) {
      const int high = seek();
      // Either no digit was left, or the digit found was the last byte of the source and cannot
      // have a partner.
      if (high < 0 || remaining == 0) {
        incomplete = true;
        break;
      }
      const int low = seek();
      if (low < 0) {
        incomplete = true;
        break;
      }
      out[written++] = static_cast<QX_TUInt8>(high * 16 + low);
      if (remaining == 0) break;
    }
  }
  // Zero needs its own case, because a shared slice of length 0 would mean the whole destination.
  if (written == 0) return new IOB_TMemoryBuffer(0, nullptr);
  // The slice keeps a clone of the destination, so the bytes survive when a destination made here
  // is deleted on return.
  return destination->Slice(0, written, false);
}

IOB_IBuffer* IOB_DecodeHex(const IOB_IBuffer& source, IOB_IBuffer* destination) {
  bool incomplete = false;
  return IOB_DecodeHex(source, destination, incomplete);
}

IOB_IBuffer* IOB_DecodeHex(const IOB_IBuffer& source, QX_TUInt32 size, bool& incomplete) {
  // Size 0 passes no destination, so the main function works out the room from the source.
  std::unique_ptr<IOB_IBuffer> destination(size ? new IOB_TMemoryBuffer(size, nullptr) : nullptr);
  return IOB_DecodeHex(source, destination.get(), incomplete);
}

IOB_IBuffer* IOB_DecodeHex(const IOB_IBuffer& source, QX_TUInt32 size) {
  bool incomplete = false;
  return IOB_DecodeHex(source, size, incomplete);
}

// Asks every buffer class for its descriptor, including the file buffer, so one call covers the
// whole family.
void IOB_RegisterBufferClasses() {
  IOB_IBuffer::ClassDescriptor();
  IOB_TBuffer::ClassDescriptor();
  IOB_TBuffPriv::ClassDescriptor();
  IOB_TMemoryBuffer::ClassDescriptor();
  IOB_TMemoryRef::ClassDescriptor();
  IOB_TFileBuffer::ClassDescriptor();
  IOB_TSliceBuffer::ClassDescriptor();
}
