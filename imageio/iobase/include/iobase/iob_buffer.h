// Byte buffers of the image I/O: IOB_IBuffer (a run of bytes with a 32-bit size in memory, in
// a read-only file mapping or inside another buffer), the shared base IOB_TBuffPriv with its
// ring of buffers that share one set of bytes, the concrete memory, reference, slice and file
// buffers, the owning handle IOB_TBuffer, the openers for paths and URLs, and hex decoding.
//
// Ownership: a buffer returned by an operation or an opener belongs to the caller. A pointer
// from GetRegion stays valid until the next GetRegion or ReleaseRegion on the same buffer or
// its destruction; pointers from Data and PointerAt as long as the buffer lives.
//
// File buffers: pointers (Data, PointerAt, slices) never leave the mapped window; bytes beyond
// it are read into memory through GetRegion. The view is read-only (CopyFrom into it raises
// IOB_EBufferInternal). Files of 4 GiB or more are refused. When the mapped file is truncated
// by another process, the pages it lost read as zeros instead of ending the process, and every
// later operation on a buffer of that mapping raises IOB_EBufferCannotReadFile.
#pragma once

#include <iobase/iob_exceptions.h>

#include <QXTypes/qx_turl.h>

#include <string>
#include <sys/types.h>

class IOB_TTag;

class IOB_IBuffer : public virtual QX_IInterface {
  QX_DECLARE_INTERFACE(IOB_IBuffer)
 public:
  virtual IOB_IBuffer* Clone(bool deep) const = 0;
  virtual IOB_IBuffer* Slice(QX_TUInt32 offset, QX_TUInt32 length, bool copy) const = 0;
  virtual const QX_TUInt8* PointerAt(QX_TUInt32 offset) const = 0;
  virtual QX_TUInt8* Data() const = 0;
  virtual QX_TUInt32 Size() const = 0;
  virtual bool IsValid() const = 0;
  virtual bool IsMemory() const = 0;
  // Other names of the three above, as the image modules' callers spell them.
  const QX_TUInt8* GetDataAt(QX_TUInt32 offset) const { return PointerAt(offset); }
  QX_TUInt8* GetData() const { return Data(); }
  bool IsMemoryBuffer() const { return IsMemory(); }
  virtual const QX_TUInt8* GetRegion(QX_TUInt64 offset, QX_TUInt64 length) = 0;
  virtual IOB_IBuffer* GetRegionBuffer() const = 0;
  virtual void ReleaseRegion() = 0;
  virtual IOB_IBuffer& CopyFrom(const IOB_IBuffer& source, QX_TUInt32 offset, QX_TUInt32 length) = 0;
  virtual IOB_IBuffer& CopyFrom(const IOB_IBuffer& source) = 0;
  virtual IOB_IBuffer& CopyFrom(const void* source, QX_TUInt32 length) = 0;
};

class IOB_TBuffPriv : public QX_TObject, public virtual IOB_IBuffer {
  QX_DECLARE_CLASS(IOB_TBuffPriv)

 public:
  IOB_TBuffPriv() = default;
  IOB_TBuffPriv(QX_TUInt8* data, QX_TUInt32 size) : m_data(data), m_size(size) {}
  // A shared copy: the same bytes, linked into the other's sharer ring.
  IOB_TBuffPriv(const IOB_TBuffPriv& other);
  IOB_TBuffPriv& operator=(const IOB_TBuffPriv&) = delete;
  ~IOB_TBuffPriv() override;

  IOB_IBuffer* Clone(bool deep) const override;
  IOB_IBuffer* Slice(QX_TUInt32 offset, QX_TUInt32 length, bool copy) const override;
  const QX_TUInt8* PointerAt(QX_TUInt32 offset) const override;
  QX_TUInt8* Data() const override;
  QX_TUInt32 Size() const override { return m_size; }
  bool IsValid() const override { return m_data && m_size; }
  bool IsMemory() const override { return false; }
  const QX_TUInt8* GetRegion(QX_TUInt64 offset, QX_TUInt64 length) override;
  IOB_IBuffer* GetRegionBuffer() const override { return m_region; }
  void ReleaseRegion() override;
  IOB_IBuffer& CopyFrom(const IOB_IBuffer& source, QX_TUInt32 offset, QX_TUInt32 length) override;
  IOB_IBuffer& CopyFrom(const IOB_IBuffer& source) override;
  IOB_IBuffer& CopyFrom(const void* source, QX_TUInt32 length) override;

  // Whether this buffer shares its bytes with no other buffer object.
  bool IsAlone() const { return m_next == this; }
  // The number of buffer objects in this buffer's ring (tests and traces).
  QX_TUInt32 RingSize() const;

 protected:
  // Makes `region` the current region (deleting a previous, different one) and answers its data.
  const QX_TUInt8* SetRegion(IOB_IBuffer* region);
  // Raises IOB_EBufferSliceTooLarge unless [offset, offset + length) lies within `size`.
  static void CheckRange(QX_TUInt64 offset, QX_TUInt64 length, QX_TUInt64 size);

  QX_TUInt8* m_data = nullptr;
  IOB_IBuffer* m_region = nullptr;
  QX_TUInt32 m_size = 0;
  IOB_TBuffPriv* m_next = this;
};

class IOB_TMemoryBuffer : public IOB_TBuffPriv {
  QX_DECLARE_CLASS(IOB_TMemoryBuffer)

 public:
  IOB_TMemoryBuffer();  // raises IOB_EBufferInternal (the registry's creator)
  // Adopts `memory` (from the C heap) when not null, else allocates `size` bytes.
  IOB_TMemoryBuffer(QX_TUInt32 size, void* memory);
  // A copy of `size` bytes at source + offset.
  IOB_TMemoryBuffer(const void* source, QX_TUInt32 size, QX_TUInt32 offset);
  IOB_TMemoryBuffer(const IOB_TMemoryBuffer& other) : IOB_TBuffPriv(other) {}
  ~IOB_TMemoryBuffer() override;

  IOB_IBuffer* Clone(bool deep) const override;
  bool IsMemory() const override { return true; }

  // Null memory: new bytes; copy: a copy of `size` bytes at memory; else adopts memory.
  static IOB_IBuffer* Create(QX_TUInt32 size, void* memory = nullptr, bool copy = false);
};

// A new memory buffer of `size` bytes, the form the preview readers name.
inline IOB_IBuffer* IOB_NewMemoryBuffer(QX_TUInt32 size) { return IOB_TMemoryBuffer::Create(size); }

class IOB_TMemoryRef : public IOB_TBuffPriv {
  QX_DECLARE_CLASS(IOB_TMemoryRef)

 public:
  IOB_TMemoryRef();  // raises IOB_EBufferInternal
  // Borrows `size` bytes at `memory`, which must outlive the reference and its clones.
  IOB_TMemoryRef(QX_TUInt32 size, const void* memory);
  ~IOB_TMemoryRef() override;

  IOB_IBuffer* Clone(bool deep) const override;
  bool IsMemory() const override { return true; }
};

class IOB_TSliceBuffer : public IOB_TBuffPriv {
  QX_DECLARE_CLASS(IOB_TSliceBuffer)

 public:
  IOB_TSliceBuffer();  // raises IOB_EBufferInternal
  // `length` 0: to the parent's end. Keeps its own shared clone of the parent.
  IOB_TSliceBuffer(const IOB_IBuffer& parent, QX_TUInt32 offset, QX_TUInt32 length);
  IOB_TSliceBuffer(const IOB_TSliceBuffer& other);
  ~IOB_TSliceBuffer() override;

  IOB_IBuffer* Clone(bool deep) const override;
  bool IsValid() const override { return m_data && m_size; }
  bool IsMemory() const override;
  const QX_TUInt8* GetRegion(QX_TUInt64 offset, QX_TUInt64 length) override;
  IOB_IBuffer* GetRegionBuffer() const override;
  void ReleaseRegion() override;
  IOB_IBuffer& CopyFrom(const void* source, QX_TUInt32 length) override;
  using IOB_TBuffPriv::CopyFrom;

  const IOB_IBuffer& Parent() const { return *m_parent; }
  QX_TUInt32 Offset() const { return m_offset; }

 private:
  IOB_IBuffer* m_parent = nullptr;
  QX_TUInt32 m_offset = 0;
};

class IOB_TFileBuffer : public IOB_TBuffPriv {
  QX_DECLARE_CLASS(IOB_TFileBuffer)

 public:
  IOB_TFileBuffer();  // raises IOB_EBufferInternal
  // A read-only mapping of `windowLength` bytes (0: to the end) at the window offset.
  IOB_TFileBuffer(const QX_TString& fileName, QX_TUInt32 windowLength, QX_TUInt32 windowOffsetLow,
                  QX_TUInt32 windowOffsetHigh);
  IOB_TFileBuffer(const IOB_TFileBuffer& other);
  ~IOB_TFileBuffer() override;

  IOB_IBuffer* Clone(bool deep) const override;
  IOB_IBuffer* Slice(QX_TUInt32 offset, QX_TUInt32 length, bool copy) const override;
  const QX_TUInt8* PointerAt(QX_TUInt32 offset) const override;
  QX_TUInt8* Data() const override;
  bool IsValid() const override;
  bool IsMemory() const override { return false; }
  const QX_TUInt8* GetRegion(QX_TUInt64 offset, QX_TUInt64 length) override;
  IOB_IBuffer& CopyFrom(const void* source, QX_TUInt32 length) override;
  using IOB_TBuffPriv::CopyFrom;

  QX_TUInt64 WindowOffset() const { return m_windowOffset; }
  QX_TUInt64 WindowLength() const { return m_windowLength; }

  static bool InitialiseClass();
  // The allocation granularity of mapping windows (65536).
  static QX_TUInt32 Granularity();
  // The number of cached mappings and the reference count of the one for this buffer (tests).
  static QX_TUInt32 CacheEntryCount();
  QX_TUInt32 CacheReferences() const;

 private:
  friend struct IOB_FileMapping;
  // Raises IOB_EBufferCannotReadFile when the mapped file lost bytes while mapped.
  void CheckIntact() const;
  // Reads `length` bytes at window offset + `offset` from the file into new memory; bytes
  // past the end of the file read as zeros.
  IOB_IBuffer* ReadFromFile(QX_TUInt64 offset, QX_TUInt32 length) const;

  struct IOB_FileMapping* m_mapping = nullptr;
  QX_TUInt32 m_sizeHigh = 0;
  QX_TUInt64 m_windowOffset = 0;
  QX_TUInt64 m_windowLength = 0;
};

// The owning handle: forwards every operation to the buffer it wraps; packs as the 32-bit size
// and the bytes.
class IOB_TBuffer : public QX_TObject, public virtual IOB_IBuffer, public virtual QX_IPackable {
  QX_DECLARE_CLASS(IOB_TBuffer)

 public:
  IOB_TBuffer() = default;
  explicit IOB_TBuffer(IOB_IBuffer* adopted) : m_buffer(adopted) {}
  explicit IOB_TBuffer(const IOB_IBuffer& buffer) : m_buffer(buffer.Clone(false)) {}
  IOB_TBuffer(const IOB_TBuffer& other);
  IOB_TBuffer(const QX_TURL& url, QX_TUInt32 offsetLow, QX_TUInt32 offsetHigh, QX_TUInt32 length);
  IOB_TBuffer(const IOB_IBuffer& parent, QX_TUInt32 offset, QX_TUInt32 length);
  IOB_TBuffer& operator=(const IOB_TBuffer&) = delete;
  ~IOB_TBuffer() override;

  IOB_IBuffer* Wrapped() const { return m_buffer; }

  // Narrows the buffer to `length` bytes from `offset` of what it wraps (an embedded image's
  // region), until ResetWindow; a region outside the buffer raises the slice errors. A second
  // SetWindow replaces the first, both relative to the whole buffer.
  void SetWindow(QX_TUInt64 offset, QX_TUInt64 length);
  void ResetWindow();
  bool HasWindow() const { return m_whole != nullptr; }
  // The windowed buffer (the whole one without a window), owned by this handle.
  IOB_IBuffer* WindowBuffer() const { return m_buffer; }

  // The file behind this handle: a new buffer of the same file over the same bytes (a shared
  // file buffer when the handle wraps a whole file buffer, else a slice of it), found through
  // slices and handles at any depth; null for a memory buffer. The result belongs to the caller.
  IOB_IBuffer* GetFileSlice() const;
  // The same for any buffer.
  static IOB_IBuffer* GetFileSlice(const IOB_IBuffer& buffer);

  // The handle's bytes read as hexadecimal text (IOB_DecodeHex): into `destination` when given,
  // else into a new memory buffer of (text length + 1) / 2 bytes; `odd` tells that the text
  // ended with an unpaired digit. DecodeHex decodes into a new memory buffer of `size` bytes.
  IOB_IBuffer* HexDecode(IOB_IBuffer* destination, bool& odd) const;
  IOB_IBuffer* DecodeHex(QX_TUInt32 size) const;

  // Always a shared clone of the wrapped buffer, whatever the flag.
  IOB_IBuffer* Clone(bool deep) const override;
  IOB_IBuffer* Slice(QX_TUInt32 offset, QX_TUInt32 length, bool copy) const override;
  const QX_TUInt8* PointerAt(QX_TUInt32 offset) const override;
  QX_TUInt8* Data() const override;
  QX_TUInt32 Size() const override;
  bool IsValid() const override;
  bool IsMemory() const override;
  const QX_TUInt8* GetRegion(QX_TUInt64 offset, QX_TUInt64 length) override;
  IOB_IBuffer* GetRegionBuffer() const override;
  void ReleaseRegion() override;
  IOB_IBuffer& CopyFrom(const IOB_IBuffer& source, QX_TUInt32 offset, QX_TUInt32 length) override;
  IOB_IBuffer& CopyFrom(const IOB_IBuffer& source) override;
  IOB_IBuffer& CopyFrom(const void* source, QX_TUInt32 length) override;

  QX_IPacking& Pack(QX_IPacking& stream) const override;
  QX_IUnpacking& Unpack(QX_IUnpacking& stream) override;
  QX_IPackable* Clone() const override { return new IOB_TBuffer(*this); }
  bool IsEqual(const QX_IPackable& other) const override;

 private:
  IOB_IBuffer& Buffer() const;
  IOB_IBuffer* m_buffer = nullptr;
  IOB_IBuffer* m_whole = nullptr;  // the unwindowed buffer while a window is set
  QX_TUInt64 m_windowOffset = 0, m_windowLength = 0;
};

// A slice widened to its parent's end (null when the buffer is not, or does not wrap, a slice).
IOB_IBuffer* IOB_SliceToParentEnd(const IOB_IBuffer* buffer);

// Hexadecimal text to bytes; every byte that is no hex digit is skipped. `incomplete` tells
// that the text did not end on a whole byte. The result belongs to the caller.
IOB_IBuffer* IOB_DecodeHex(const IOB_IBuffer& source, IOB_IBuffer* destination, bool& incomplete);
IOB_IBuffer* IOB_DecodeHex(const IOB_IBuffer& source, IOB_IBuffer* destination);
IOB_IBuffer* IOB_DecodeHex(const IOB_IBuffer& source, QX_TUInt32 size, bool& incomplete);
IOB_IBuffer* IOB_DecodeHex(const IOB_IBuffer& source, QX_TUInt32 size);

// Openers: a new buffer over exactly the requested bytes (length 0: to the end of the file).
// When the whole file cannot be mapped, a request for all of it gets a window of
// `fallbackWindow` bytes from its start instead.
constexpr QX_TUInt32 IOB_kDefaultFallbackWindow = 67108864;
IOB_IBuffer* IOB_OpenPathBuffer(const QX_TString& path, QX_TUInt32 offsetLow, QX_TUInt32 offsetHigh, QX_TUInt32 length,
                                QX_TUInt32 fallbackWindow = IOB_kDefaultFallbackWindow);
IOB_IBuffer* IOB_OpenURLBuffer(const QX_TURL& url, QX_TUInt32 offsetLow, QX_TUInt32 offsetHigh, QX_TUInt32 length,
                               QX_TUInt32 fallbackWindow = IOB_kDefaultFallbackWindow);
IOB_IBuffer* IOB_OpenURLBuffer(const QX_TURL& url, const IOB_TTag& region);
// The same under the name the image modules use for a range a tag names (an embedded profile).
inline IOB_IBuffer* IOB_OpenTagBuffer(const QX_TURL& url, const IOB_TTag& region) {
  return IOB_OpenURLBuffer(url, region);
}

// A buffer over the whole file a path or a URL text names ("file" or "embed"), as
// IOB_OpenPathBuffer opens it; null, not an exception, when the file cannot be opened or mapped.
// The buffer belongs to the caller.
IOB_IBuffer* IOB_OpenFileBuffer(const QX_TString& nameOrURL);

// For tests: makes the whole-file mapping fail so the windowed fallback runs.
void IOB_SetWholeFileMappingFailsForTesting(bool fails);

// Registers the buffer classes.
void IOB_RegisterBufferClasses();
