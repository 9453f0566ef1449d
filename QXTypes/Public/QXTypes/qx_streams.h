// Byte streams of the system layer: memory blocks, files and filters over other streams.
//
// Every stream implements QX_IStream. Reading past the end raises QX_EStreamEndReached; a
// stream that cannot read, write, seek or mark raises QX_EStreamIsNotReadable,
// QX_EStreamIsNotWritable, QX_EStreamIsNotSeekable or QX_EStreamIsNotMarkable; an operation on
// a stream bound to nothing raises QX_EStreamIsNotBound; a failing file operation raises
// QX_EStreamIOError.
#pragma once

#include <QXTypes/qx_tobject.h>
#include <QXTypes/qx_tstring.h>

#include <platform/os/atomic_file.h>

#include <iosfwd>
#include <map>
#include <new>
#include <string>
#include <vector>

// Shared implementation of the QX_IStream operations on top of two primitives. Not a
// registered class of its own: the classes below register with QX_TObject as parent.
class QX_TStreamBase : public QX_TObject, public virtual QX_IStream {
 public:
  void* CastByName(const char* name) const override {
    void* r = QX_TObject::CastByName(name);
    return r || !name ? r : QX_IStream::CastByName(name);
  }
  bool Close() override { return true; }
  bool Flush() override { return true; }
  bool IsReadable() const override { return false; }
  bool IsWritable() const override { return false; }
  bool IsMarkable() const override { return IsSeekable(); }
  bool IsSeekable() const override { return false; }
  QX_TUInt32 Available() override { return 0; }
  QX_TUInt32 Read(void* buffer, QX_TUInt32 minimum, QX_TUInt32 maximum) override;
  QX_TUInt32 Read(void* buffer, QX_TUInt32 count) override { return Read(buffer, count, count); }
  char ReadChar() override;
  bool Skip(QX_TInt64 count) override;
  QX_IStream& Write(const void* data, QX_TUInt32 length) override;
  QX_IStream& WriteByte(QX_TUInt8 byte) override { return Write(&byte, 1); }
  // Marks remember positions of a seekable stream.
  QX_IStream& SetMark(QX_TUInt8 mark) override;
  QX_IStream& ClearMark(QX_TUInt8 mark) override;
  QX_IStream& GotoMark(QX_TUInt8 mark) override;

 protected:
  // Reads up to `maximum` bytes; 0 only at the end.
  virtual QX_TUInt32 ReadSome(void* buffer, QX_TUInt32 maximum);
  // Writes all bytes.
  virtual void WriteAll(const void* data, QX_TUInt32 length);
  std::map<QX_TUInt8, QX_TUInt64> m_marks;
};

// A stream over a block of memory: an empty, growing block (readable and writable), or
// existing bytes for reading (not copied: they must outlive the stream).
class QX_TMemoryStream : public QX_TStreamBase {
  QX_DECLARE_CLASS(QX_TMemoryStream)

 public:
  QX_TMemoryStream() = default;
  QX_TMemoryStream(const void* data, QX_TUInt32 size);
  QX_TMemoryStream(const QX_TMemoryStream&) = delete;
  QX_TMemoryStream& operator=(const QX_TMemoryStream&) = delete;

  bool IsReadable() const override { return true; }
  bool IsWritable() const override { return m_external == nullptr; }
  bool IsSeekable() const override { return true; }
  QX_TUInt32 Available() override;
  QX_TUInt64 Tell() override { return m_position; }
  // Positions beyond the end are clamped to the end.
  QX_TUInt64 Seek(QX_TUInt64 position) override;
  bool Skip(QX_TInt64 count) override;
  using QX_TStreamBase::Read;
  QX_TUInt32 Read(void* buffer, QX_TUInt32 minimum, QX_TUInt32 maximum) override;
  char ReadChar() override;
  QX_IStream& Write(const void* data, QX_TUInt32 length) override;
  QX_IStream& WriteByte(QX_TUInt8 byte) override;

  // Makes room for `size` bytes and sets the size to it (new bytes zero), so that a file can be
  // read straight into GetData(); the position stays.
  virtual void Reserve(QX_TUInt32 size);
  // Empties a growing stream.
  virtual void Clear();
  QX_TUInt32 GetSize() const;
  const QX_TUInt8* GetData() const;
  QX_TUInt8* GetData();

  // Direct access for the data stream's fast paths, which take them only on a stream of this
  // very class (no subclass overrides what they bypass). Peek: the next `n` bytes when they are
  // all there, else null (nothing moves). Advance: moves the position over bytes peeked.
  // Extend: `n` new bytes at the end when the position is at the end of a growing block, else
  // null; the position moves past them.
  const QX_TUInt8* Peek(QX_TUInt32 n) const {
    const QX_TUInt64 size = m_external ? m_externalSize : m_used;
    return m_position <= size && n <= size - m_position ? Bytes() + m_position : nullptr;
  }
  void Advance(QX_TUInt32 n) { m_position += n; }
  QX_TUInt8* Extend(QX_TUInt32 n) {
    if (m_external || m_position != m_used || n > 0xFFFFFFFFu - m_used) return nullptr;
    const std::size_t end = static_cast<std::size_t>(m_used) + n;
    if (end > m_bytes.size() && !GrowStorage(end)) return nullptr;  // the full path raises
    QX_TUInt8* out = m_bytes.data() + m_used;
    m_used = static_cast<QX_TUInt32>(end);
    m_position = end;
    return out;
  }

 private:
  const QX_TUInt8* Bytes() const { return m_external ? m_external : m_bytes.data(); }
  // Makes the storage hold at least `needed` bytes, growing it geometrically (false when the
  // memory cannot be had).
  bool GrowStorage(std::size_t needed);
  // The storage of a growing block: its first m_used bytes are the stream's content; the rest
  // (zero) is room made ahead, so that writing at the end needs no allocation per value.
  std::vector<QX_TUInt8> m_bytes;
  QX_TUInt32 m_used = 0;
  const QX_TUInt8* m_external = nullptr;
  QX_TUInt32 m_externalSize = 0;
  QX_TUInt64 m_position = 0;
};

// A file. Names are local names (UTF-8 on this platform).
class QX_TFile : public QX_TStreamBase {
  QX_DECLARE_CLASS(QX_TFile)

 public:
  // kReplace writes a new file in place of the named one safely: the bytes go to a temporary
  // file beside it, which Close() makes durable and renames over the target; a file object
  // destroyed without Close() (an error on the way) removes the temporary and leaves the
  // target as it was.
  enum Mode { kRead = 1, kWrite = 2, kReadWrite = 3, kAppend = 4, kReplace = 8 };
  QX_TFile() = default;
  // Opens the file; kWrite and kAppend create it when missing, kWrite empties it. Failure
  // raises QX_ECouldNotOpenFile with the system's text.
  QX_TFile(const QX_TString& name, Mode mode = kRead);
  QX_TFile(const QX_TFile&) = delete;
  QX_TFile& operator=(const QX_TFile&) = delete;
  ~QX_TFile() override;

  virtual void Open(const QX_TString& name, Mode mode = kRead);
  bool IsOpen() const { return m_fd >= 0; }
  bool Close() override;
  bool Flush() override;
  bool IsReadable() const override { return m_fd >= 0 && (m_mode & kRead); }
  bool IsWritable() const override { return m_fd >= 0 && (m_mode & (kWrite | kAppend | kReplace)); }
  bool IsSeekable() const override { return m_fd >= 0; }
  QX_TUInt32 Available() override;
  QX_TUInt64 Tell() override;
  QX_TUInt64 Seek(QX_TUInt64 position) override;
  bool Skip(QX_TInt64 count) override;
  virtual QX_TUInt64 GetSize();
  const QX_TString& GetName() const { return m_name; }

  static void Remove(const QX_TString& name);                            // QX_ECouldNotRemoveFile
  static void Rename(const QX_TString& from, const QX_TString& to);      // QX_ECouldNotRenameFile

 protected:
  QX_TUInt32 ReadSome(void* buffer, QX_TUInt32 maximum) override;
  void WriteAll(const void* data, QX_TUInt32 length) override;

 private:
  void CheckOpen() const;
  int m_fd = -1;
  int m_mode = 0;
  QX_TString m_name;
  qxos::AtomicFile m_replacement;  // kReplace: the temporary written until Close renames it
};

// A filter over another stream (borrowed: it must outlive the filter).
class QX_TFilterStream : public QX_TStreamBase {
 public:
  void* CastByName(const char* name) const override { return QX_TStreamBase::CastByName(name); }
  QX_IStream* GetTarget() const { return m_target; }
  virtual void SetTarget(QX_IStream* target) { m_target = target; }
  bool IsReadable() const override { return m_target && m_target->IsReadable(); }
  bool IsWritable() const override { return m_target && m_target->IsWritable(); }
  bool Flush() override;

 protected:
  QX_IStream& Target() const;
  QX_IStream* m_target = nullptr;
};

// Buffers reads and writes of another stream in blocks of 64 KB.
class QX_TBufferedStream : public QX_TFilterStream {
  QX_DECLARE_CLASS(QX_TBufferedStream)

 public:
  QX_TBufferedStream() = default;
  explicit QX_TBufferedStream(QX_IStream* target, QX_TUInt32 bufferSize = 65536);
  ~QX_TBufferedStream() override;
  void SetTarget(QX_IStream* target) override;
  bool Flush() override;
  bool Close() override { return Flush(); }
  QX_TUInt32 Available() override;

 protected:
  QX_TUInt32 ReadSome(void* buffer, QX_TUInt32 maximum) override;
  void WriteAll(const void* data, QX_TUInt32 length) override;

 private:
  void FlushWrites();
  std::vector<QX_TUInt8> m_in, m_out;
  QX_TUInt32 m_inPos = 0;
  QX_TUInt32 m_size = 65536;
};

// A window of at most `length` bytes of another stream: reading stops at the window's end.
class QX_TBlockStream : public QX_TFilterStream {
  QX_DECLARE_CLASS(QX_TBlockStream)

 public:
  QX_TBlockStream() = default;
  QX_TBlockStream(QX_IStream* target, QX_TUInt64 length) : m_left(length) { m_target = target; }
  QX_TUInt32 Available() override;
  QX_TUInt64 GetRemaining() const { return m_left; }

 protected:
  QX_TUInt32 ReadSome(void* buffer, QX_TUInt32 maximum) override;
  void WriteAll(const void* data, QX_TUInt32 length) override;

 private:
  QX_TUInt64 m_left = 0;
};

// A stream over a standard C++ stream (borrowed).
class QX_TCxxStream : public QX_TStreamBase {
  QX_DECLARE_CLASS(QX_TCxxStream)

 public:
  QX_TCxxStream() = default;
  explicit QX_TCxxStream(std::istream* in) : m_in(in) {}
  explicit QX_TCxxStream(std::ostream* out) : m_out(out) {}
  QX_TCxxStream(std::istream* in, std::ostream* out) : m_in(in), m_out(out) {}
  bool IsReadable() const override { return m_in != nullptr; }
  bool IsWritable() const override { return m_out != nullptr; }
  bool Flush() override;

 protected:
  QX_TUInt32 ReadSome(void* buffer, QX_TUInt32 maximum) override;
  void WriteAll(const void* data, QX_TUInt32 length) override;

 private:
  std::istream* m_in = nullptr;
  std::ostream* m_out = nullptr;
};

// Text over another stream: reading turns CR LF and lone CR into LF; both sides count lines.
class QX_TTextStream : public QX_TFilterStream {
  QX_DECLARE_CLASS(QX_TTextStream)

 public:
  QX_TTextStream() = default;
  explicit QX_TTextStream(QX_IStream* target) { m_target = target; }
  // The number of line feeds read or written so far, plus one.
  QX_TUInt32 GetLine() const { return m_line; }
  // Reads up to (not including) the next line feed, which is consumed; false at the end of the input.
  virtual bool ReadLine(QX_TString& line);
  virtual QX_TTextStream& WriteText(const QX_TString& text);

 protected:
  QX_TUInt32 ReadSome(void* buffer, QX_TUInt32 maximum) override;
  void WriteAll(const void* data, QX_TUInt32 length) override;

 private:
  QX_TUInt32 m_line = 1;
  int m_pending = -1;  // a byte read ahead after a CR
};
