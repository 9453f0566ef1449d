// The line buffers a transfer fills: one buffer per plane (line-interleaved) or one for all
// planes, with the address of each plane's first element.
#pragma once

#include <acquire/acq_types.h>

#include <iobase/iob_buffer.h>

#include <QXTypes/qx_tarray.h>

#include <memory>
#include <vector>

// Bytes of one line buffer: (nrelements x bits + 7) / 8, plus 4 for the run-length and
// transition forms. Computed in 64 bits; a line of 4 GiB or more raises
// ACQ_EProducerCannotSetRequestedParameters. A compression without a size rule raises
// ACQ_EProducerNotSupportedCompression.
QX_TUInt32 ACQ_BufferSize(QX_TInt32 compression, QX_TUInt32 nrelements, QX_TUInt32 bits);
QX_TUInt32 ACQ_NumberOfBuffers(QX_TInt32 interleave, QX_TUInt32 planes);
inline QX_TUInt32 ACQ_BufferCount(QX_TInt32 interleave, QX_TUInt32 planes) {
  return ACQ_NumberOfBuffers(interleave, planes);
}

class ACQ_TBufferList {
 public:
  // `supplied`: QX_TPointer elements to IOB_IBuffer objects of the caller (shallow clones are
  // kept), or empty so that the list makes its own.
  ACQ_TBufferList(const ACQ_TPlaneInfo& planeinfo, QX_TUInt32 nrelements, const QX_TArray& supplied);
  ACQ_TBufferList(const ACQ_TBufferList& other, bool deep);
  ACQ_TBufferList& operator=(const ACQ_TBufferList&) = delete;
  virtual ~ACQ_TBufferList();

  QX_TUInt16 Planes() const { return static_cast<QX_TUInt16>(m_planes.size()); }
  QX_TUInt16 Buffers() const { return static_cast<QX_TUInt16>(m_buffers.size()); }
  bool Aligned32() const { return m_aligned32; }
  QX_TUInt8* operator[](QX_TUInt32 plane) const;
  IOB_IBuffer& GetBuffer(QX_TUInt32 i) const;
  void CopyData(const ACQ_TBufferList& other);
  bool IsLargeEnough(const ACQ_TPlaneInfo& planeinfo, QX_TUInt32 nrelements) const;

 private:
  bool m_aligned32 = false;
  std::vector<std::unique_ptr<IOB_IBuffer>> m_buffers;
  std::vector<QX_TUInt8*> m_planes;
};
