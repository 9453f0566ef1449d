// QX_TDataBlock: a growable run of raw bytes that travels like any object (in variants,
// containers and packing streams). Capacity grows in steps of 1024 bytes and only shrinks
// through Detach. Memory comes from QX_MemAlloc/QX_MemRealloc; a failed growth raises
// QX_EOutOfMemory and leaves the block as it was. Positions and counts are unsigned 32-bit; a
// request whose end would pass 4 GiB raises QX_EOutOfMemory instead of wrapping.
#pragma once

#include <QXTypes/qx_tobject.h>

class QX_TDataBlock : public QX_TObject, public virtual QX_IPackable, public virtual QX_IHumanReadable {
  QX_DECLARE_CLASS(QX_TDataBlock)

 public:
  QX_TDataBlock() = default;
  // `count` bytes; copied from `bytes` when it is not null (else undefined content).
  QX_TDataBlock(const void* bytes, QX_TUInt32 count);
  QX_TDataBlock(const QX_TDataBlock& other);
  ~QX_TDataBlock() override;
  QX_TDataBlock& operator=(const QX_TDataBlock& other) { return Assign(other); }

  virtual QX_TDataBlock& Assign(const QX_TDataBlock& other);
  virtual bool operator==(const QX_TDataBlock& other) const;
  virtual bool operator!=(const QX_TDataBlock& other) const { return !(*this == other); }
  virtual const QX_TUInt8* Data() const { return m_data; }
  virtual QX_TUInt8* Data() { return m_data; }
  // The bytes, now owned by the caller (free them with QX_MemFree); the block is left empty.
  virtual QX_TUInt8* Detach();
  // The byte at `position`, growing the block to cover it.
  virtual QX_TUInt8& At(QX_TUInt32 position);
  virtual QX_TDataBlock& Write(QX_TUInt32 position, const void* bytes, QX_TUInt32 count);
  virtual QX_TDataBlock& Append(const void* bytes, QX_TUInt32 count);
  virtual QX_TDataBlock& Append(QX_TUInt8 byte);
  virtual QX_TUInt32 Length() const { return m_length; }
  virtual QX_TDataBlock& Truncate(QX_TUInt32 count);
  virtual QX_TDataBlock& Set(const void* bytes, QX_TUInt32 count);

  QX_TUInt32 Capacity() const { return m_capacity; }

  // QX_IPackable: the 32-bit length, then the bytes.
  QX_IPacking& Pack(QX_IPacking& stream) const override;
  QX_IUnpacking& Unpack(QX_IUnpacking& stream) override;
  QX_IPackable* Clone() const override { return new QX_TDataBlock(*this); }
  bool IsEqual(const QX_IPackable& other) const override;
  // QX_IHumanReadable: lower-case hexadecimal, four digits per group, eight groups a line.
  bool WriteBody(QX_THumanReadableStream& stream) const override;
  bool ReadBody(QX_THumanReadableStream& stream) override;

 private:
  // Makes the capacity at least `needed` (rounded up to 1024); 64-bit so no sum wraps.
  void Reserve(QX_TUInt64 needed);

  QX_TUInt32 m_length = 0;
  QX_TUInt32 m_capacity = 0;
  QX_TUInt8* m_data = nullptr;
};
