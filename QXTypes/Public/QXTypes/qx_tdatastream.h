// Binary packing: the data stream (QX_TDataStream) over another byte stream, the package
// (QX_TPackage, a data stream over its own memory block) and the placeholder of objects of
// unregistered classes (QX_TUnknown).
//
// Stream form: every value is a type byte followed by its bytes, most significant first:
//   1-4  signed integers of 8, 16, 32, 64 bits      5-8  unsigned integers of 8 to 64 bits
//   9    boolean, one byte 0 or 1                   10   character, one byte
//   11   float, IEEE bits                           12   double, IEEE bits
//   13   named object: name length (32 bits), name bytes, the object's own form, 0xFF
//   14   base section: name length (32 bits), name bytes, the section's values, then 0xFF
//   15   block of bytes: count (32 bits), the bytes
//   a registered class code (QX_RegisterPackingCode): the object's own form, no closing byte.
//
// Reading checks every type byte (QX_EWrongPackedType), every recorded count against the
// reader's bounds (QX_EWrongPacketSize) and the nesting of objects (QX_EWrongPackedType beyond
// 200 levels); input that ends early raises QX_EStreamEndReached, except inside a block of
// bytes, where it means the recorded count was wrong (QX_EWrongPacketSize). Nothing is read past
// the stream's end and no buffer is sized from a recorded count alone: over a stream that cannot
// tell its size (a pipe, a socket) blocks are read in steps of kBlockStep bytes.
#pragma once

#include <QXTypes/qx_packingcodes.h>
#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tstring.h>

#include <memory>
#include <string>

enum QX_EPackType : QX_TUInt8 {
  QX_kPackInt8 = 1,
  QX_kPackInt16 = 2,
  QX_kPackInt32 = 3,
  QX_kPackInt64 = 4,
  QX_kPackUInt8 = 5,
  QX_kPackUInt16 = 6,
  QX_kPackUInt32 = 7,
  QX_kPackUInt64 = 8,
  QX_kPackBool = 9,
  QX_kPackChar = 10,
  QX_kPackFloat = 11,
  QX_kPackDouble = 12,
  QX_kPackObject = 13,
  QX_kPackBase = 14,
  QX_kPackBytes = 15,
  QX_kPackEnd = 0xFF,
};

// QX_IPacking and QX_IUnpacking both declare BeginBase and EndBase with the same arguments and
// different results; a class that implements both interfaces overrides each side in its own
// base, which forwards to a distinctly named operation.
class QX_TPackingSide : public virtual QX_IPacking {
 public:
  QX_IPacking& BeginBase(const char* name) override { return PackBeginBase(name); }
  QX_IPacking& EndBase(const char* name) override { return PackEndBase(name); }
  virtual QX_IPacking& PackBeginBase(const char* name) = 0;
  virtual QX_IPacking& PackEndBase(const char* name) = 0;
};
class QX_TUnpackingSide : public virtual QX_IUnpacking {
 public:
  QX_IUnpacking& BeginBase(const char* name) override { return UnpackBeginBase(name); }
  QX_IUnpacking& EndBase(const char* name) override { return UnpackEndBase(name); }
  virtual QX_IUnpacking& UnpackBeginBase(const char* name) = 0;
  virtual QX_IUnpacking& UnpackEndBase(const char* name) = 0;
};

class QX_TDataStream : public QX_TObject, public virtual QX_IStream, public QX_TPackingSide, public QX_TUnpackingSide {
  QX_DECLARE_CLASS(QX_TDataStream)

 public:
  // Longest class name accepted when reading.
  static constexpr QX_TUInt32 kMaxNameLength = 4096;
  // Deepest nesting of objects and base sections accepted when reading.
  static constexpr int kMaxDepth = 200;
  // The step in which blocks of bytes of a stream that cannot tell its size are read.
  static constexpr QX_TUInt32 kBlockStep = 65536;

  QX_TDataStream() = default;
  // The stream is borrowed; it must outlive the data stream.
  explicit QX_TDataStream(QX_IStream* stream) { BindStream(stream); }
  QX_TDataStream(const QX_TDataStream&) = delete;
  QX_TDataStream& operator=(const QX_TDataStream&) = delete;
  ~QX_TDataStream() override;

  virtual void SetStream(QX_IStream* stream);
  QX_IStream* GetStream() const { return m_stream; }
  // Writes out buffered bytes and flushes the underlying stream.
  bool Flush() override;

  // QX_IStream: the raw bytes of the stream beneath, for formats that mix packed values with
  // bytes of their own. A type byte read ahead by PeekType is delivered first. The stream
  // beneath is borrowed: Close only flushes it.
  bool Close() override { return Flush(); }
  bool IsReadable() const override { return m_stream && m_stream->IsReadable(); }
  bool IsWritable() const override { return m_stream && m_stream->IsWritable(); }
  bool IsMarkable() const override { return m_stream && m_stream->IsMarkable(); }
  bool IsSeekable() const override { return m_stream && m_stream->IsSeekable(); }
  QX_TUInt32 Available() override;
  QX_TUInt32 Read(void* buffer, QX_TUInt32 minimum, QX_TUInt32 maximum) override;
  QX_TUInt32 Read(void* buffer, QX_TUInt32 count) override { return Read(buffer, count, count); }
  char ReadChar() override { return static_cast<char>(GetByte()); }
  bool Skip(QX_TInt64 count) override;
  QX_IStream& Write(const void* data, QX_TUInt32 length) override;
  QX_IStream& WriteByte(QX_TUInt8 byte) override { return Write(&byte, 1); }
  QX_IStream& SetMark(QX_TUInt8 mark) override;
  QX_IStream& ClearMark(QX_TUInt8 mark) override;
  QX_IStream& GotoMark(QX_TUInt8 mark) override;
  QX_TUInt64 Tell() override;
  QX_TUInt64 Seek(QX_TUInt64 position) override;

  // QX_IPacking
  QX_IPacking& PackObject(const QX_IPackable& object) override;
  QX_IPacking& PackDouble(QX_TDouble v) override;
  QX_IPacking& PackFloat(QX_TFloat v) override;
  QX_IPacking& PackChar(QX_TChar v) override;
  QX_IPacking& PackBool(QX_TBool v) override;
  QX_IPacking& PackUInt64(QX_TUInt64 v) override;
  QX_IPacking& PackUInt32(QX_TUInt32 v) override;
  QX_IPacking& PackUInt16(QX_TUInt16 v) override;
  QX_IPacking& PackUInt8(QX_TUInt8 v) override;
  QX_IPacking& PackInt64(QX_TInt64 v) override;
  QX_IPacking& PackInt32(QX_TInt32 v) override;
  QX_IPacking& PackInt16(QX_TInt16 v) override;
  QX_IPacking& PackInt8(QX_TInt8 v) override;
  QX_IPacking& PackBytes(const void* data, QX_TUInt32 count) override;
  QX_IPacking& PackRaw(const void* data, QX_TUInt32 count) override;
  QX_IPacking& PackBeginBase(const char* name) override;
  QX_IPacking& PackEndBase(const char* name) override;

  // QX_IUnpacking
  QX_IUnpacking& UnpackObject(QX_IPackable& object) override;
  QX_IUnpacking& UnpackDouble(QX_TDouble& v) override;
  QX_IUnpacking& UnpackFloat(QX_TFloat& v) override;
  QX_IUnpacking& UnpackChar(QX_TChar& v) override;
  QX_IUnpacking& UnpackBool(QX_TBool& v) override;
  QX_IUnpacking& UnpackUInt64(QX_TUInt64& v) override;
  QX_IUnpacking& UnpackUInt32(QX_TUInt32& v) override;
  QX_IUnpacking& UnpackUInt16(QX_TUInt16& v) override;
  QX_IUnpacking& UnpackUInt8(QX_TUInt8& v) override;
  QX_IUnpacking& UnpackInt64(QX_TInt64& v) override;
  QX_IUnpacking& UnpackInt32(QX_TInt32& v) override;
  QX_IUnpacking& UnpackInt16(QX_TInt16& v) override;
  QX_IUnpacking& UnpackInt8(QX_TInt8& v) override;
  QX_TUInt32 UnpackBytes(void* buffer, QX_TUInt32 minimum, QX_TUInt32 maximum) override;
  QX_TUInt32 UnpackBytes(void* buffer, QX_TUInt32 count) override;
  QX_TUInt32 UnpackBlock(std::string& out, QX_TUInt32 minimum, QX_TUInt32 maximum) override;
  QX_IUnpacking& UnpackRaw(void* buffer, QX_TUInt32 count) override;
  QX_IUnpacking& UnpackBeginBase(const char* name) override;
  QX_IUnpacking& UnpackEndBase(const char* name) override;
  QX_IUnpacking& SkipValue() override;
  int PeekType() override;
  // The bytes left in a seekable input (memory blocks, files); the maximum value otherwise.
  QX_TUInt64 RemainingBound() const override;
  QX_IPackable* GetObject(bool keepUnknown) override;
  using QX_IUnpacking::GetObject;
  QX_IPackable* GetObject() { return GetObject(true); }

  // Other names of the same operations.
  QX_IPacking& WriteObject(const QX_IPackable& o) { return PackObject(o); }
  QX_IPacking& WriteInt32(QX_TInt32 v) { return PackInt32(v); }
  QX_IPacking& WriteUInt32(QX_TUInt32 v) { return PackUInt32(v); }
  QX_IPacking& WriteDouble(QX_TDouble v) { return PackDouble(v); }
  QX_IPacking& WriteClassBegin(const char* name) { return PackBeginBase(name); }
  QX_IPacking& WriteClassEnd(const char* name = nullptr) { return PackEndBase(name); }
  QX_IUnpacking& ReadObject(QX_IPackable& o) { return UnpackObject(o); }
  QX_IUnpacking& ReadInt32(QX_TInt32& v) { return UnpackInt32(v); }
  QX_IUnpacking& ReadUInt32(QX_TUInt32& v) { return UnpackUInt32(v); }
  QX_IUnpacking& ReadDouble(QX_TDouble& v) { return UnpackDouble(v); }
  QX_IUnpacking& ReadClassBegin(const char* name) { return UnpackBeginBase(name); }
  QX_IUnpacking& ReadClassEnd(const char* name = nullptr) { return UnpackEndBase(name); }

  // Copies the values that follow, up to (not including) the 0xFF that closes the enclosing
  // object, as raw bytes: how a placeholder keeps the form of an object of an unknown class.
  // Raises QX_EWrongPackedType on a value whose extent cannot be told (an unknown type byte).
  virtual void CaptureObjectBody(std::string& out);

 protected:
  QX_IStream& Stream() const;
  void Put(const void* data, QX_TUInt32 count);
  void PutTyped(QX_TUInt8 type, QX_TUInt64 value, int bytes);
  void Get(void* data, QX_TUInt32 count);
  QX_TUInt8 GetByte();
  QX_TUInt64 GetTyped(QX_TUInt8 type, int bytes);
  // Reads the type byte and count of a block of bytes; a count outside [minimum, maximum]
  // raises QX_EWrongPacketSize.
  QX_TUInt32 GetBlockCount(QX_TUInt32 minimum, QX_TUInt32 maximum);
  // Reads `count` bytes of a block whose count has been read, in steps of at most `step` bytes
  // appended to `out` when it is given; input that ends first raises QX_EWrongPacketSize.
  void GetBlockBytes(void* data, std::string* out, QX_TUInt32 count, QX_TUInt32 step);
  void ExpectType(QX_TUInt8 type);
  // Reads a 32-bit length and that many bytes of name (bounded by kMaxNameLength).
  std::string GetName();
  void SkipInto(std::string* copy, int depth);
  void WriteNamed(QX_TUInt8 type, const char* name);
  [[noreturn]] void WrongType(const char* what);
  // Gives a byte read ahead by PeekType back to a seekable stream beneath, so that positions
  // and marks refer to the next byte this stream delivers.
  void GiveBackPeeked();

 private:
  void BindStream(QX_IStream* stream);
  QX_IStream* m_stream = nullptr;
  // The stream beneath when it is a plain memory block: values are then read and written
  // through its cursor directly instead of through a virtual call per value. Every other
  // stream, and every case the cursor does not cover (a byte peeked, the end of the bytes),
  // takes the full path through m_stream.
  QX_TMemoryStream* m_memory = nullptr;
  int m_peeked = -1;  // a type byte read ahead by PeekType
  int m_depth = 0;    // objects being read
  std::string* m_capture = nullptr;  // while capturing: every byte read is appended here
};

// A data stream over its own growing memory block: pack into it, then read the bytes back or
// unpack from it (reading starts at the beginning after Rewind). A package is itself packable:
// its form is the byte count (uint32) followed by its bytes as one block; unpacking replaces the
// content and leaves the package rewound.
class QX_TPackage : public QX_TDataStream, public virtual QX_IPackable {
  QX_DECLARE_CLASS(QX_TPackage)

 public:
  QX_TPackage();
  // A package holding a copy of the given packed bytes, ready for unpacking.
  QX_TPackage(const void* data, QX_TUInt32 size);
  QX_TPackage(const QX_TPackage&) = delete;
  QX_TPackage& operator=(const QX_TPackage&) = delete;
  ~QX_TPackage() override;

  const QX_TUInt8* GetData() const { return m_memory->GetData(); }
  QX_TUInt32 GetSize() const { return m_memory->GetSize(); }
  QX_TMemoryStream& GetMemoryStream() { return *m_memory; }
  virtual void Rewind() { m_memory->Seek(0); }
  virtual void Clear() { m_memory->Clear(); }

  // QX_IPackable
  QX_IPacking& Pack(QX_IPacking& stream) const override;
  QX_IUnpacking& Unpack(QX_IUnpacking& stream) override;
  QX_IPackable* Clone() const override { return new QX_TPackage(GetData(), GetSize()); }
  bool IsEqual(const QX_IPackable& other) const override;

 private:
  std::unique_ptr<QX_TMemoryStream> m_memory;
};

// The placeholder of a packed object whose class the registry does not hold: it keeps the
// recorded class name and the object's packed form, and packs them back unchanged.
class QX_TUnknown : public QX_TObject, public virtual QX_IHashable {
  QX_DECLARE_CLASS(QX_TUnknown)

 public:
  QX_TUnknown() = default;
  QX_TUnknown(const QX_TUnknown&) = default;
  QX_TUnknown(const char* className, std::string packedBody);

  const std::string& GetRecordedClassName() const { return m_className; }
  const std::string& GetPackedBody() const { return m_body; }
  void SetRecordedClassName(const std::string& name) { m_className = name; }

  QX_IPacking& Pack(QX_IPacking& stream) const override;
  QX_IUnpacking& Unpack(QX_IUnpacking& stream) override;
  QX_IPackable* Clone() const override { return new QX_TUnknown(*this); }
  bool IsEqual(const QX_IPackable& other) const override;
  QX_TClassInfo* GetPackDescriptor() const override { return nullptr; }
  const char* GetPackClassName() const override { return m_className.c_str(); }
  QX_TUInt32 Hash(int shift) const override;

 private:
  std::string m_className;
  std::string m_body;
};
