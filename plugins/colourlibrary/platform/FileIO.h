// The file object: one file opened in one of four modes (0 write, 1 read, 2 read and write,
// 3 append), read and written through a buffer of its own as bytes, 8-, 16- and 32-bit values in
// a chosen byte order, and lines of 8-bit or UTF-16 text with a chosen line end (0: CR, LF or
// CR LF, in 16-bit text also U+2028 and U+2029, written as LF; 1 and 3: CR LF; 2: CR; others LF).
// FileIOWin is the platform layer over POSIX descriptors.
//
// Mode 0 empties the file as seen by the caller, but the bytes go to a temporary file beside it
// that replaces the file only at Close: a write that fails half-way leaves the old file whole.
// I/O mode 2 is synchronous; in mode 0 a worker thread of the file performs the platform layer's
// transfers that are not asked for synchronously (the file object's own always are); mode 1 is
// refused.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FileSpec.h"

namespace Kelbar {

class FileIO;

class FileIOImp {
 public:
  virtual ~FileIOImp() = default;
  virtual bool Open(int mode, int flags, std::uint32_t bufferSize, int ioMode) = 0;
  // Fork 0 the data, 1 the resource fork.
  virtual bool OpenFork(int fork, int mode, int flags, std::uint32_t bufferSize, int ioMode) = 0;
  virtual bool Close() = 0;
  virtual bool Truncate() = 0;
  virtual std::uint64_t GetLength() = 0;
  virtual void FillBuffer() = 0;
  virtual void FlushBuffer() = 0;
  // At the owner's position, which they leave alone. Not synchronous (I/O mode 0 only): the
  // request goes to the file's worker thread and the answer is the count it will transfer.
  virtual std::uint32_t WriteAt(const void* bytes, std::uint32_t n, bool synchronous = true) = 0;
  virtual std::uint32_t ReadAt(void* bytes, std::uint32_t n, bool synchronous = true) = 0;
  // Waits until the worker has finished the request in progress; true at once without a worker.
  virtual bool WaitIdle() = 0;
};

class FileIOWin : public FileIOImp {
 public:
  explicit FileIOWin(FileIO& owner) : f_(owner) {}
  ~FileIOWin() override;
  bool Open(int mode, int flags, std::uint32_t bufferSize, int ioMode) override;
  bool OpenFork(int fork, int mode, int flags, std::uint32_t bufferSize, int ioMode) override;
  // The resource fork of a file, which this file system does not keep: its stream
  // "name:AFP_Resource" (a file of that name beside it), else the resource entry of its
  // AppleDouble side file "._name", else a file of that name in the folder's ".HSResource" or
  // ".rsrc" sub-folder. While it is open the owner's FileSpec names that file; the side
  // file is opened for reading or in place (modes 1 and 2) only.
  bool OpenResourceFork(int mode, int flags, std::uint32_t bufferSize, int ioMode);
  bool OpenForkFromStream(int mode, int flags, std::uint32_t bufferSize, int ioMode);
  bool OpenForkFromSideFile(int mode, int flags, std::uint32_t bufferSize, int ioMode);
  bool OpenForkFromHSResource(int mode, int flags, std::uint32_t bufferSize, int ioMode);
  bool OpenForkFromRsrcFolder(int mode, int flags, std::uint32_t bufferSize, int ioMode);
  bool Close() override;
  bool Truncate() override;
  std::uint64_t GetLength() override;
  void FillBuffer() override;
  void FlushBuffer() override;
  std::uint32_t WriteAt(const void* bytes, std::uint32_t n, bool synchronous = true) override;
  std::uint32_t ReadAt(void* bytes, std::uint32_t n, bool synchronous = true) override;
  bool WaitIdle() override;

 private:
  FileIO& f_;
  int fd_ = -1;
  std::string target_, temp_;  // mode 0: the file and the temporary beside it
  // Opens the owner on another file (a fork's); on failure the owner's FileSpec is back.
  bool OpenInstead(const std::string& path, int mode, int flags, std::uint32_t bufferSize, int ioMode);
  // While a fork is open: the data file's FileSpec, given back at Close so that the object
  // opens the data file again.
  FileSpec dataSpec_;
  bool forkOpen_ = false;
  // I/O mode 0: one worker thread per open file performs one request at a time. A request is
  // posted only when the one before is done; there is no queue.
  struct Request {
    int kind = 0;  // 0 read, 1 write, 2 end the worker
    void* bytes = nullptr;
    std::uint32_t length = 0;
    std::uint64_t offset = 0;
  };
  void Post(const Request& r);
  // The worker routine of a file opened in I/O mode 0, started with the layer as its argument:
  // takes each posted request in turn until the request to end.
  static void FileWorkerMain(FileIOWin* layer);
  std::uint32_t TransferNow(const Request& r);
  int ioMode_ = 2;
  Request request_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool done_ = true, pending_ = false;
  std::thread worker_;
};

// The state of a file object and its operations that the platform layer carries out.
class FileIOBase {
 public:
  FileIOBase() = default;
  explicit FileIOBase(const FileSpec& spec) : spec_(spec) {}
  virtual ~FileIOBase() = default;
  FileIOBase(const FileIOBase&) = delete;
  FileIOBase& operator=(const FileIOBase&) = delete;

  virtual bool Open(int mode) = 0;
  virtual bool OpenFork(int fork, int mode) = 0;
  virtual bool Close() = 0;
  virtual bool Truncate() = 0;
  virtual std::uint64_t GetLength() = 0;
  virtual bool IsOpen() const { return open_; }
  virtual std::uint64_t GetPosition() const = 0;
  virtual void FillBuffer() = 0;
  virtual void FlushBuffer() = 0;
  virtual void SetPosition(std::uint64_t position) = 0;
  virtual std::uint32_t WriteAt(const void* bytes, std::uint32_t n, bool synchronous) = 0;
  virtual std::uint32_t ReadAt(void* bytes, std::uint32_t n, bool synchronous) = 0;

 protected:
  FileSpec spec_;
  bool open_ = false;
  int mode_ = 0;
  int flags_ = 0;
  std::uint64_t position_ = 0;
  std::vector<unsigned char> buffer_;
  std::uint64_t bufferPos_ = 0;
  std::uint32_t offset_ = 0, fill_ = 0;
  bool dirty_ = false;
  bool dataBigEndian_ = false;
  bool utf8Signature_ = false;
};

class FileIO : public FileIOBase {
 public:
  FileIO() : imp_(new FileIOWin(*this)) {}
  explicit FileIO(const FileSpec& spec) : FileIOBase(spec), imp_(new FileIOWin(*this)) {}
  ~FileIO() override;

  bool Open(int mode) override { return OpenEx(mode, 33, 0, 2); }
  virtual bool OpenEx(int mode, int flags, std::uint32_t bufferSize, int ioMode) {
    return imp_->Open(mode, flags, bufferSize, ioMode);
  }
  bool OpenFork(int fork, int mode) override { return OpenForkEx(fork, mode, 33, 0, 2); }
  virtual bool OpenForkEx(int fork, int mode, int flags, std::uint32_t bufferSize, int ioMode) {
    return imp_->OpenFork(fork, mode, flags, bufferSize, ioMode);
  }
  bool OpenFork(int fork, int mode, int flags, std::uint32_t bufferSize = 0, int ioMode = 2) {
    return OpenForkEx(fork, mode, flags, bufferSize, ioMode);
  }
  bool Close() override { return imp_->Close(); }
  // The platform layer: transfers through the worker thread of a file opened in I/O mode 0.
  FileIOImp* GetImplementation() const { return imp_.get(); }
  bool Truncate() override { return open_ && imp_->Truncate(); }
  std::uint64_t GetLength() override { return open_ ? imp_->GetLength() : 0; }
  std::uint64_t GetPosition() const override { return open_ ? position_ : 0; }
  // The platform layer's buffer moves and transfers at the position, which they leave alone.
  void FillBuffer() override { imp_->FillBuffer(); }
  void FlushBuffer() override { imp_->FlushBuffer(); }
  // Sets the position field only: the buffer is not moved (the buffered operations use Seek).
  void SetPosition(std::uint64_t position) override { position_ = position; }
  std::uint32_t WriteAt(const void* bytes, std::uint32_t n, bool synchronous) override {
    return open_ ? imp_->WriteAt(bytes, n, synchronous) : 0;
  }
  std::uint32_t ReadAt(void* bytes, std::uint32_t n, bool synchronous) override {
    return open_ ? imp_->ReadAt(bytes, n, synchronous) : 0;
  }
  // Frees the buffer; the next buffered open allocates it again. An open buffered file keeps the
  // buffer it is using.
  void ReleaseBuffer() {
    if (open_ && Buffered()) return;
    std::vector<unsigned char>().swap(buffer_);
  }
  std::size_t BufferCapacity() const { return buffer_.size(); }

  bool Seek(std::int64_t offset, int origin);
  std::uint32_t Read(void* out, std::uint32_t n);
  std::uint32_t Write(const void* in, std::uint32_t n);
  std::uint8_t ReadByte();
  std::uint16_t ReadUInt16();
  std::uint32_t ReadUInt32();
  bool WriteByte(std::uint8_t v) { return Write(&v, 1) == 1; }
  bool WriteUInt16(std::uint16_t v);
  bool WriteUInt32(std::uint32_t v);
  int ReadLine8(char* buffer, int capacity, int lineEnd);
  int ReadLine16(char16_t* buffer, int capacity, int lineEnd);
  int ReadLine(std::string& out, int lineEnd);
  int ReadLine(std::u16string& out, int lineEnd);
  bool WriteLine8(const std::string& text, int lineEnd);
  bool WriteLine16(const std::u16string& text, int lineEnd);
  bool WriteText8(const std::string& text);
  bool WriteText16(const std::u16string& text);
  bool WriteLineEnd(int lineEnd, int width);
  std::uint32_t ReadSignature();
  bool WriteSignature();
  bool IsAtEnd();
  void SetDataBigEndian(bool on) { dataBigEndian_ = on; }
  bool GetDataBigEndian() const { return dataBigEndian_; }
  void SetUTF8SignatureMode(bool on) { utf8Signature_ = on; }
  bool GetUTF8SignatureMode() const { return utf8Signature_; }
  int GetOpenMode() const { return mode_; }
  const FileSpec& Spec() const { return spec_; }
  static void SwapUnits(char16_t* units, std::size_t count);

 private:
  friend class FileIOWin;
  bool Buffered() const { return !(flags_ & 0x10); }
  std::uint32_t BufferedRead(void* out, std::uint32_t n);
  std::uint32_t BufferedWrite(const void* in, std::uint32_t n);
  template <class C>
  int ReadLineUnits(C* buffer, int capacity, int lineEnd);

  std::unique_ptr<FileIOImp> imp_;
};

// How a Unicode text file's units become lines: the encoding found or chosen at open, its
// signature, and the conversion of each line.
class UnicodeTextIOFilter {
 public:
  virtual ~UnicodeTextIOFilter() = default;
  // Finds (reading or appending to a file with content) or writes (a new or emptied file) the
  // signature; answers the unit width, 8 or 16.
  virtual int Begin(FileIO& file, int mode) = 0;
  virtual bool WriteSignature(FileIO& file) = 0;
  virtual std::u16string Decode16(const std::u16string& line) = 0;
  virtual std::u16string Decode8(const std::string& line) = 0;
  virtual std::u16string Encode16(const std::u16string& text) = 0;
  virtual std::string Encode8(const std::u16string& text) = 0;
};

// UTF-8 (with or without its signature) and UTF-16 in either byte order (with its signature).
class UnicodeTextIOFilterUTF8AndUTF16 : public UnicodeTextIOFilter {
 public:
  int Begin(FileIO& file, int mode) override;
  bool WriteSignature(FileIO& file) override;
  std::u16string Decode16(const std::u16string& line) override { return line; }
  std::u16string Decode8(const std::string& line) override;
  std::u16string Encode16(const std::u16string& text) override { return text; }
  std::string Encode8(const std::u16string& text) override;
  // 0 UTF-8, 2 UTF-16 big-endian, 3 UTF-16 little-endian (1 is taken as 3).
  void SetEncoding(std::int32_t encoding) { encoding_ = encoding == 1 ? 3 : encoding; }
  std::int32_t GetEncoding() const { return encoding_; }

 private:
  std::int32_t encoding_ = 0;
};

// Text files line by line as UTF-16, whatever their encoding: UTF-8 (with or without its
// signature) or UTF-16 of either byte order with its signature. A UTF-8 line that does not
// decode (a bad or 4-byte sequence) reads as an empty line.
class UnicodeTextIO {
 public:
  explicit UnicodeTextIO(const FileSpec& spec) : file_(spec), filter_(new UnicodeTextIOFilterUTF8AndUTF16) {}
  // Takes the filter (null keeps the current one).
  void SetFilter(UnicodeTextIOFilter* filter) {
    if (filter) filter_.reset(filter);
  }
  UnicodeTextIOFilter* GetFilter() const { return filter_.get(); }
  bool Open(int mode, int lineEnd);
  bool Close() { return file_.Close(); }
  bool IsOpen() const { return file_.IsOpen(); }
  bool IsAtEnd() { return file_.IsAtEnd(); }
  std::u16string ReadLine();
  bool WriteLine(const std::u16string& line);
  bool StartOver();
  int UnitWidth() const { return width_; }

 private:
  FileIO file_;
  std::unique_ptr<UnicodeTextIOFilter> filter_;
  int lineEnd_ = 0;
  int width_ = 8;
};

}  // namespace Kelbar
