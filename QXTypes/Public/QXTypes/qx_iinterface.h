// The root interface and the interfaces of the object model. Every interface derives
// virtually from QX_IInterface, so an object holds exactly one QX_IInterface part, through
// which any view of the object answers for the whole object.
#pragma once

#include <QXTypes/qx_classinfo.h>

#include <iosfwd>
#include <string>

class QX_TObject;
class QX_TAny;
class QX_TString;
class QX_IPacking;
class QX_IUnpacking;
class QX_THumanReadableStream;

class QX_IInterface {
 public:
  static constexpr const char* StaticClassName() noexcept { return "QX_IInterface"; }
  static QX_TClassInfo* ClassDescriptor();

  QX_IInterface() = default;
  QX_IInterface(const QX_IInterface&) = default;
  QX_IInterface& operator=(const QX_IInterface&) = default;

  // The whole object as QX_TObject (null for an interface that is not part of an object).
  virtual QX_TObject* GetObject() const;
  // Null name: the descriptor (QX_TClassInfo*) of the most-derived class. A name: the object
  // viewed as that class or interface (a pointer to that type, passed as void*), or null.
  virtual void* CastByName(const char* name) const;
  virtual QX_TClassInfo* GetClassDescriptor() const;
  virtual const char* GetClassName() const;
  virtual bool IsA(const char* name) const;
  virtual bool Implements(const char* name) const;
  virtual ~QX_IInterface();
  // Null name: null. A name: CastByName with that name.
  virtual void* DynamicCast(const char* name) const;

  // Checked casts: raise QX_EIllegalCast naming the caller's file and line on failure.
  void* CastTo(const char* name, const char* file, QX_TUInt32 line);
  const void* CastToConst(const char* name, const char* file, QX_TUInt32 line) const;
  void* CastTo(const char* name);
  const void* CastToConst(const char* name) const;
};

class QX_IThrowable : public virtual QX_IInterface {
  QX_DECLARE_INTERFACE(QX_IThrowable)
  // Throws a copy of the object, typed as its most-derived class.
  [[noreturn]] virtual void Throw() const = 0;
};

class QX_IPackable : public virtual QX_IInterface {
  QX_DECLARE_INTERFACE(QX_IPackable)
  virtual QX_IPacking& Pack(QX_IPacking& stream) const = 0;
  virtual QX_IUnpacking& Unpack(QX_IUnpacking& stream) = 0;
  // A new copy made by the copy constructor, owned by the caller.
  virtual QX_IPackable* Clone() const = 0;
  virtual bool IsEqual(const QX_IPackable& other) const = 0;
  // Hands this object to the packing stream's PackObject; returns this object.
  virtual QX_IPackable& Transfer(QX_IPacking& stream);
  // The descriptor under which a packing stream records the object.
  virtual QX_TClassInfo* GetPackDescriptor() const;
  virtual const char* GetPackClassName() const;
};

class QX_IPrintable : public virtual QX_IInterface {
  QX_DECLARE_INTERFACE(QX_IPrintable)
  virtual std::ostream& Print(std::ostream& out) const = 0;

  // The calling thread's print indentation (blanks), raised and lowered by 2.
  static void IncreaseIndentation();
  static void DecreaseIndentation();
  static const char* GetIndentationString();
  static int GetIndentation();
};

class QX_IHumanReadable : public virtual QX_IInterface {
  QX_DECLARE_INTERFACE(QX_IHumanReadable)
  // Writes the content between the braces.
  virtual bool WriteBody(QX_THumanReadableStream& stream) const = 0;
  // Reads that content; true when it has also consumed the closing brace.
  virtual bool ReadBody(QX_THumanReadableStream& stream) = 0;
  virtual bool IsMultiLine() const;
  virtual void WriteHumanReadable(QX_THumanReadableStream& stream) const;
  virtual void ReadHumanReadable(QX_THumanReadableStream& stream);
};

class QX_IIterationInfo;

class QX_IIteratable : public virtual QX_IInterface {
  QX_DECLARE_INTERFACE(QX_IIteratable)
  // A new position object on this container, positioned on the first element; owned by the caller.
  virtual QX_IIterationInfo* CreateIterationInfo() const = 0;
};

class QX_IIterationInfo : public virtual QX_IInterface {
  QX_DECLARE_INTERFACE(QX_IIterationInfo)
  virtual QX_IIterationInfo* Clone() const = 0;
  virtual QX_IIterationInfo& First() = 0;
  virtual QX_IIterationInfo& Next() = 0;
  virtual QX_IIterationInfo& Previous() = 0;
  virtual QX_IIterationInfo& Last() = 0;
  virtual bool IsBeforeFirst() const = 0;
  virtual bool IsAfterLast() const = 0;
  virtual QX_IPackable* GetKey() const = 0;
  virtual QX_TAny* GetCurrent() const = 0;
  virtual QX_IIterationInfo& operator++(int) { return Next(); }
  virtual QX_IIterationInfo& operator++() { return Next(); }
  virtual QX_IIterationInfo& operator--(int) { return Previous(); }
  virtual QX_IIterationInfo& operator--() { return Previous(); }
  virtual QX_IIterationInfo& Remove() = 0;
};

class QX_IHashable : public virtual QX_IPackable {
  QX_DECLARE_INTERFACE(QX_IHashable)
  virtual QX_TUInt32 Hash(int shift) const = 0;
};

class QX_IScanable : public virtual QX_IInterface {
  QX_DECLARE_INTERFACE(QX_IScanable)
  // Sets the object from its plain text read from the stream.
  virtual std::istream& Scan(std::istream& in) = 0;
};

class QX_IRunnable : public virtual QX_IInterface {
  QX_DECLARE_INTERFACE(QX_IRunnable)
  virtual void Run() = 0;
};

// A byte stream (files, memory blocks, sockets, filters).
class QX_IStream : public virtual QX_IInterface {
  QX_DECLARE_INTERFACE(QX_IStream)
  virtual bool Close() = 0;
  virtual bool Flush() = 0;
  virtual bool IsReadable() const = 0;
  virtual bool IsWritable() const = 0;
  virtual bool IsMarkable() const = 0;
  virtual bool IsSeekable() const = 0;
  virtual QX_TUInt32 Available() = 0;
  // Reads at least `minimum` and at most `maximum` bytes.
  virtual QX_TUInt32 Read(void* buffer, QX_TUInt32 minimum, QX_TUInt32 maximum) = 0;
  // Reads exactly `count` bytes.
  virtual QX_TUInt32 Read(void* buffer, QX_TUInt32 count) = 0;
  // One byte; at the end raises QX_EStreamEndReached.
  virtual char ReadChar() = 0;
  virtual bool Skip(QX_TInt64 count) = 0;
  virtual QX_IStream& Write(const void* data, QX_TUInt32 length) = 0;
  virtual QX_IStream& WriteByte(QX_TUInt8 byte) = 0;
  // The interface's own mark bodies raise QX_EStreamIsNotMarkable; Tell/Seek raise QX_EStreamIsNotSeekable.
  virtual QX_IStream& SetMark(QX_TUInt8 mark);
  virtual QX_IStream& ClearMark(QX_TUInt8 mark);
  virtual QX_IStream& GotoMark(QX_TUInt8 mark);
  virtual QX_TUInt64 Tell();
  virtual QX_TUInt64 Seek(QX_TUInt64 position);
};

// The writing side of binary packing. Every operation returns the stream.
class QX_IPacking : public virtual QX_IInterface {
  QX_DECLARE_INTERFACE(QX_IPacking)
  // The object tagged with its class (class code byte or class name).
  virtual QX_IPacking& PackObject(const QX_IPackable& object) = 0;
  virtual QX_IPacking& PackDouble(QX_TDouble v) = 0;
  virtual QX_IPacking& PackFloat(QX_TFloat v) = 0;
  virtual QX_IPacking& PackChar(QX_TChar v) = 0;
  virtual QX_IPacking& PackBool(QX_TBool v) = 0;
  virtual QX_IPacking& PackUInt64(QX_TUInt64 v) = 0;
  virtual QX_IPacking& PackUInt32(QX_TUInt32 v) = 0;
  virtual QX_IPacking& PackUInt16(QX_TUInt16 v) = 0;
  virtual QX_IPacking& PackUInt8(QX_TUInt8 v) = 0;
  virtual QX_IPacking& PackInt64(QX_TInt64 v) = 0;
  virtual QX_IPacking& PackInt32(QX_TInt32 v) = 0;
  virtual QX_IPacking& PackInt16(QX_TInt16 v) = 0;
  virtual QX_IPacking& PackInt8(QX_TInt8 v) = 0;
  // A counted block of bytes.
  virtual QX_IPacking& PackBytes(const void* data, QX_TUInt32 count) = 0;
  // Bytes without tag or count.
  virtual QX_IPacking& PackRaw(const void* data, QX_TUInt32 count) = 0;
  virtual QX_IPacking& BeginBase(const char* name) = 0;
  virtual QX_IPacking& EndBase(const char* name) = 0;
};

// The reading side, the mirror of QX_IPacking.
class QX_IUnpacking : public virtual QX_IInterface {
  QX_DECLARE_INTERFACE(QX_IUnpacking)
  // Reads a tagged object into an existing one; a class that does not match raises QX_EWrongPackedType.
  virtual QX_IUnpacking& UnpackObject(QX_IPackable& object) = 0;
  virtual QX_IUnpacking& UnpackDouble(QX_TDouble& v) = 0;
  virtual QX_IUnpacking& UnpackFloat(QX_TFloat& v) = 0;
  virtual QX_IUnpacking& UnpackChar(QX_TChar& v) = 0;
  virtual QX_IUnpacking& UnpackBool(QX_TBool& v) = 0;
  virtual QX_IUnpacking& UnpackUInt64(QX_TUInt64& v) = 0;
  virtual QX_IUnpacking& UnpackUInt32(QX_TUInt32& v) = 0;
  virtual QX_IUnpacking& UnpackUInt16(QX_TUInt16& v) = 0;
  virtual QX_IUnpacking& UnpackUInt8(QX_TUInt8& v) = 0;
  virtual QX_IUnpacking& UnpackInt64(QX_TInt64& v) = 0;
  virtual QX_IUnpacking& UnpackInt32(QX_TInt32& v) = 0;
  virtual QX_IUnpacking& UnpackInt16(QX_TInt16& v) = 0;
  virtual QX_IUnpacking& UnpackInt8(QX_TInt8& v) = 0;
  // A counted block; a recorded count outside [minimum, maximum] raises QX_EWrongPacketSize.
  virtual QX_TUInt32 UnpackBytes(void* buffer, QX_TUInt32 minimum, QX_TUInt32 maximum) = 0;
  virtual QX_TUInt32 UnpackBytes(void* buffer, QX_TUInt32 count) = 0;
  virtual QX_IUnpacking& UnpackRaw(void* buffer, QX_TUInt32 count) = 0;
  virtual QX_IUnpacking& BeginBase(const char* name) = 0;
  virtual QX_IUnpacking& EndBase(const char* name) = 0;
  virtual QX_IUnpacking& SkipValue() = 0;
  // The next value's type byte, without consuming it.
  virtual int PeekType() = 0;
  // A new object (owned by the caller) made through the class registry and unpacked. With
  // `keepUnknown`, an object of an unregistered class becomes a placeholder.
  virtual QX_IPackable* GetObject(bool keepUnknown) = 0;
  using QX_IInterface::GetObject;
  // The same new object, an unregistered class kept as a placeholder (GetObject with true).
  virtual QX_IPackable* GetNewObject() { return GetObject(true); }
  // The same as an extraction: `object` receives the new object (owned by the caller).
  virtual QX_IUnpacking& operator>>(QX_IPackable*& object) {
    object = GetObject(true);
    return *this;
  }

  // Beyond the entries above, for readers of outside data:
  // The same counted block as UnpackBytes, for a reader that sizes its buffer from a count read
  // before: the bytes replace the content of `out`, which grows in bounded steps as they really
  // arrive, so a damaged count costs no more memory than the input holds. Returns the count.
  virtual QX_TUInt32 UnpackBlock(std::string& out, QX_TUInt32 minimum, QX_TUInt32 maximum) = 0;
  // An upper bound of the bytes still readable from the stream (the maximum value when the
  // stream cannot tell). Readers compare counts and lengths read from the stream with it before
  // they allocate, so a corrupted count cannot make them reserve more than the input holds.
  virtual QX_TUInt64 RemainingBound() const { return ~QX_TUInt64(0); }
};
