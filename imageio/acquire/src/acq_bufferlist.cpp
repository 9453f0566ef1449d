// Line buffer lists.
#include <acquire/acq_bufferlist.h>

#include <reuse/lwq_messages.h>

// Lays out the memory for one line of image data and finds each plane in it. A buffer's byte size
// follows from elements, bits and compression, and the interleaving decides the rest:
// pixel-interleaved planes share one buffer at different offsets, line-interleaved planes have a
// buffer each, and plane-interleaved data has one buffer and one plane address. Buffers are
// allocated here or cloned from those the caller supplies. The size check for reusing a list
// applies the same formula as the constructor, so the two must change together.
QX_TUInt32 ACQ_BufferSize(QX_TInt32 compression, QX_TUInt32 nrelements, QX_TUInt32 bits) {
  QX_TUInt64 extra = 0;
  switch (compression) {
    case ACQ_cNoCompress:
      break;
    case ACQ_cRunLength4:
    case ACQ_cColorRunLength44:
    case ACQ_cTransitions4:
    case ACQ_cColorTransitions44:
    case ACQ_cColorRunLengthN4:
    case ACQ_cColorTransitionsN4:
      extra = 4;
      break;
    default:
      IOG_RAISE(ACQ_EProducerNotSupportedCompression());
  }
  // In 64 bits, so a wide line of deep samples cannot wrap to a small buffer. The list adds 8
  // bytes of its own, which must still fit.
  const QX_TUInt64 bytes = (static_cast<QX_TUInt64>(nrelements) * bits + 7) / 8 + extra;
  // The limit is 4294967287. For example, 536870911 uncompressed elements of 64 bits need
  // 4294967288 bytes and raise, while one element fewer passes.
  if (bytes > 0xFFFFFFFFull - 8) {
    QX_TArray values;
    values.Append(QX_TAny(nrelements));
    values.Append(QX_TAny(bits));
    IOG_RAISE(ACQ_EProducerCannotSetRequestedParameters(
        QX_TString("A line of %u elements of %u bits does not fit in a buffer"),
        QX_TAny(static_cast<const QX_IPackable&>(values))));
  }
  // Bits are rounded up to whole bytes before the extra is added: 10 elements of 12 bits are 120
  // bits, so 15 bytes uncompressed and 19 with run lengths.
  return static_cast<QX_TUInt32>(bytes);
}

// The plane count matters only for line interleaving: four planes give four buffers there and one
// in the other two layouts.
QX_TUInt32 ACQ_NumberOfBuffers(QX_TInt32 interleave, QX_TUInt32 planes) {
  switch (interleave) {
    case ACQ_cPixelInterleaved:
    case ACQ_cPlaneInterleaved:
      return 1;
    case ACQ_cLineInterleaved:
      return planes;
    default:
      IOG_RAISE(ACQ_EProducerInterleavedTypeNotDefined());
  }
}

namespace {

// With no supplied buffers it allocates 8 bytes more than the computed size. Otherwise the array
// must hold exactly one entry per buffer needed, each non-null and at least size bytes; the spare
// 8 are not demanded of it. The list keeps a clone, not the supplied object itself.
IOB_IBuffer* TakeBuffer(QX_TUInt32 size, const QX_TArray& supplied, QX_TUInt32 number, QX_TUInt32 buffers) {
  if (supplied.GetCount() == 0) return new IOB_TMemoryBuffer(size + 8, nullptr);
  if (static_cast<QX_TUInt32>(supplied.GetCount()) != buffers) IOG_RAISE(ACQ_EBufferListInvalidBufferArray());
  auto* given = static_cast<IOB_IBuffer*>(supplied[static_cast<QX_TInt32>(number)].GetPointer());
  if (!given || given->Size() < size) IOG_RAISE(ACQ_EBufferListInvalidBufferArray());
  return given->Clone(false);
}

}  // namespace

ACQ_TBufferList::ACQ_TBufferList(const ACQ_TPlaneInfo& info, QX_TUInt32 nrelements, const QX_TArray& supplied) {
  LWQ_Trace(1024, 4, "ACQ_TBufferList::ACQ_TBufferList(this=%p, nrelements=%d, supplied buffers=%d)\n",
            static_cast<void*>(this), static_cast<int>(nrelements), supplied.GetCount());
  const QX_TUInt32 n = info.Count();
  if (n == 0) IOG_RAISE(ACQ_EProducerPlaneInfoNotDefined());
  // A line of no elements gives a list without buffers or planes, so any index into it raises.
  // Empty plane info has already raised by then.
  if (nrelements == 0) return;
  m_aligned32 = info.interleave == ACQ_cPixelInterleaved && info[0].inc % 32 == 0;
  switch (info.interleave) {
    case ACQ_cPixelInterleaved: {
      const QX_TUInt32 size = ACQ_BufferSize(info.compression, nrelements, info.GetMaxIncrement());
      m_buffers.emplace_back(TakeBuffer(size, supplied, 0, 1));
      QX_TUInt8* start = m_buffers[0]->Data();
      m_planes.resize(n);
      // Plane address i: the bits of the planes with index below i, in bytes.
      QX_TUInt64 bits = 0;
      for (QX_TUInt16 i = 0; i < n; ++i) {
        // Offsets are whole bytes, rounded down: four 8-bit planes start at bytes 0, 1, 2 and 3,
        // while four 1-bit planes all point to byte 0.
        m_planes[i] = start + bits / 8;
        bits += info[info.GetPosition(i)].nrbits;
      }
      break;
    }
    case ACQ_cLineInterleaved:
      for (QX_TUInt16 i = 0; i < n; ++i) {
        const QX_TUInt32 size = ACQ_BufferSize(info.compression, nrelements, info[info.GetPosition(i)].inc);
        // Buffer i belongs to plane index i and is sized by that plane's own increment, so
        // supplied buffers must come in plane index order.
        m_buffers.emplace_back(TakeBuffer(size, supplied, i, n));
        m_planes.push_back(m_buffers.back()->Data());
      }
      break;
    case ACQ_cPlaneInterleaved: {
      const QX_TUInt32 size = ACQ_BufferSize(info.compression, nrelements, info.GetMaxIncrement());
      m_buffers.emplace_back(TakeBuffer(size, supplied, 0, 1));
      // A line carries a single plane here, so there is one address however many planes the info
      // describes.
      m_planes.push_back(m_buffers[0]->Data());
      break;
    }
    default:
      IOG_RAISE(ACQ_EProducerInterleavedTypeNotDefined());
  }
}

ACQ_TBufferList::ACQ_TBufferList(const ACQ_TBufferList& other, bool deep) : m_aligned32(other.m_aligned32) {
  for (const auto& b : other.m_buffers) m_buffers.emplace_back(b->Clone(deep));
  // Each plane keeps its distance from the start of the buffer it lies in.
  for (QX_TUInt8* p : other.m_planes) {
    std::size_t owner = 0;
    for (std::size_t i = 0; i < other.m_buffers.size(); ++i) {
      const QX_TUInt8* start = other.m_buffers[i]->Data();
      if (p >= start && p <= start + other.m_buffers[i]->Size()) owner = i;
    }
    // The plane addresses cannot be copied as they stand, because a clone may have its data
    // elsewhere. A plane 2 bytes into the old buffer is placed 2 bytes into the clone.
    m_planes.push_back(m_buffers[owner]->Data() + (p - other.m_buffers[owner]->Data()));
  }
}

ACQ_TBufferList::~ACQ_TBufferList() {
  LWQ_Trace(1024, 4, "ACQ_TBufferList destructor of %p\n", static_cast<void*>(this));
}

QX_TUInt8* ACQ_TBufferList::operator[](QX_TUInt32 plane) const {
  if (plane >= m_planes.size())
    IOG_Raise(ACQ_EProducerPlaneIndexOutOfBounds(), kACQ_TypedefsRaisePoint, kACQ_BufferIndexRaiseLine);
  return m_planes[plane];
}

IOB_IBuffer& ACQ_TBufferList::GetBuffer(QX_TUInt32 i) const {
  if (i >= m_buffers.size())
    IOG_Raise(ACQ_EProducerBufferIndexOutOfBounds(), kACQ_TypedefsRaisePoint, kACQ_BufferLookupRaiseLine);
  return *m_buffers[i];
}

// Copies buffer by buffer and leaves the plane addresses alone, since they point into this list's
// own buffers. Both lists need the same number of buffers.
void ACQ_TBufferList::CopyData(const ACQ_TBufferList& other) {
  if (other.m_buffers.size() != m_buffers.size()) IOG_RAISE(ACQ_EBufferListInvalidBufferList());
  for (std::size_t i = 0; i < m_buffers.size(); ++i) m_buffers[i]->CopyFrom(*other.m_buffers[i]);
}

// Answers false for a list that is too small, but still raises for an unknown interleaving or
// compression. The counts are minimums, so a list with more buffers or planes than needed passes.
bool ACQ_TBufferList::IsLargeEnough(const ACQ_TPlaneInfo& info, QX_TUInt32 nrelements) const {
  const QX_TUInt32 n = info.Count();
  QX_TUInt32 planes = 0, buffers = 0;
  switch (info.interleave) {
    case ACQ_cPixelInterleaved:
      planes = n, buffers = 1;
      break;
    case ACQ_cLineInterleaved:
      planes = n, buffers = n;
      break;
    case ACQ_cPlaneInterleaved:
      planes = 1, buffers = 1;
      break;
    default:
      IOG_RAISE(ACQ_EProducerInterleavedTypeNotDefined());
  }
  if (m_buffers.size() < buffers || m_planes.size() < planes) return false;
  for (QX_TUInt32 i = 0; i < buffers; ++i) {
    const QX_TUInt32 bits =
        buffers == 1 ? info.GetMaxIncrement() : info[info.GetPosition(static_cast<QX_TUInt16>(i))].inc;
    if (m_buffers[i]->Size() < ACQ_BufferSize(info.compression, nrelements, bits)) return false;
  }
  return true;
}
