/*
 * Implements buffered file access over POSIX descriptors, with line and Unicode text reading on
 * top. FileIO holds the position and the buffer fields, while FileIOWin changes those same fields
 * through its reference f_, so each half depends on the other's bookkeeping. A buffered read runs
 * from Read through BufferedRead to FillBuffer and pread, and a write through BufferedWrite to
 * FlushBuffer and pwrite. Between buffered calls position_ is meant to equal bufferPos_ + offset_.
 * lock_ guards just the handover of requests to the worker thread, not the shared fields.
 * UnicodeTextIO drives a FileIO and lets its filter settle the encoding at Open, before the first
 * line is read or written.
 */
#include "FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Kelbar {
namespace {

std::uint16_t Swap16(std::uint16_t v) { return std::uint16_t((v >> 8) | (v << 8)); }
std::uint32_t Swap32(std::uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24); }

// In wide text a unit matches in either byte order, because ReadLineUnits looks for the line end
// before it swaps the block: LF is found as 0x000A and as 0x0A00.
bool IsLineEndUnit(unsigned u, int kind, bool wide) {
  auto is = [&](unsigned c) { return u == c || (wide && u == Swap16(std::uint16_t(c))); };
  switch (kind) {
    case 0:
      return is(13) || is(10) || (wide && (is(0x2028) || is(0x2029)));
    case 2:
      return is(13);
    case 3:
      return false;  // handled as a pair
    default:
      return is(10);
  }
}

// What the replacement a write makes takes over from the file it replaces, so that to everyone
// else it is the same file emptied: the permission bits and the extended attributes of the
// user's namespace (the type and creator among them).
void TakeOverIdentity(int from, int to) {
  struct stat st {};
  // The mask keeps the nine read, write and execute bits and drops set-user-ID, set-group-ID and
  // sticky. A failure here or at an attribute is ignored, so the write can still go on.
  if (::fstat(from, &st) == 0) (void)::fchmod(to, st.st_mode & 0777);
  std::vector<char> names(4096);
  ssize_t n = ::flistxattr(from, names.data(), names.size());
  // A list longer than 4096 bytes is asked for again at its real size. Above 1 MiB the vector
  // stays empty, n becomes -1 and no attribute is copied.
  if (n < 0 && errno == ERANGE) {
    const ssize_t need = ::flistxattr(from, nullptr, 0);
    names.assign(need > 0 && need <= (1 << 20) ? std::size_t(need) : 0, 0);
    n = names.empty() ? -1 : ::flistxattr(from, names.data(), names.size());
  }
  // The list holds names one after another, each ended by a zero byte, so the step is the length
  // of the name plus one.
  for (ssize_t i = 0; n > 0 && i < n; i += ssize_t(std::strlen(&names[std::size_t(i)])) + 1) {
    const char* name = &names[std::size_t(i)];
    if (std::strncmp(name, "user.", 5) != 0) continue;
    const ssize_t size = ::fgetxattr(from, name, nullptr, 0);
    if (size < 0 || size > (1 << 16)) continue;
    // The extra byte keeps the size above zero for an empty value: with size 0 fgetxattr would
    // only report the length instead of reading.
    std::vector<char> value(std::size_t(size) + 1);
    const ssize_t got = ::fgetxattr(from, name, value.data(), value.size());
    if (got >= 0) (void)::fsetxattr(to, name, value.data(), std::size_t(got), 0);
  }
}

}  // namespace

// ---- platform layer

FileIOWin::~FileIOWin() { Close(); }

// Opens the path in the owner's FileSpec and resets the owner's position and buffer fields. A
// refused call on an object that is already open leaves the open file as it is.
bool FileIOWin::Open(int mode, int flags, std::uint32_t bufferSize, int ioMode) {
  if (f_.open_ || ioMode == 1 || mode < 0 || mode > 3) return false;
  const std::string path = f_.spec_.IsValid() ? f_.spec_.GetPathUTF8() : std::string();
  if (path.empty()) return false;
  // A file is never created here, in any mode: callers create it first.
  if (!f_.spec_.Exists()) return false;
  if (mode == 0) {
    // The file itself must be a regular file this process may write, as the open that empties
    // it would need; the fresh temporary beside it, renamed over it at Close, takes over its
    // permissions and attributes.
    const int original = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat ost {};
    // Thanks to O_NONBLOCK a FIFO without a reader fails here at once; a plain open for writing
    // would wait for a reader before the regular-file test could refuse it.
    if (original < 0) return false;
    if (::fstat(original, &ost) != 0 || !S_ISREG(ost.st_mode)) {
      ::close(original);
      return false;
    }
    target_ = path;
    // A name that is already taken moves on to the next number, up to 100 tries; another error
    // ends the search, since a new name would not help.
    for (int i = 0; i < 100 && fd_ < 0; ++i) {
      char tag[48];
      std::snprintf(tag, sizeof tag, ".kelbar-write-%d-%d", int(::getpid()), i);
      // The temporary goes into the target's own folder, because rename cannot move a file from
      // one file system to another.
      const std::size_t slash = path.find_last_of('/');
      temp_ = path.substr(0, slash + 1) + tag;
      // O_EXCL makes the open fail rather than reuse an existing file. The mode 0600 keeps other
      // users out until TakeOverIdentity sets the target's permissions.
      fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ >= 0) TakeOverIdentity(original, fd_);
    ::close(original);
  } else {
    fd_ = ::open(path.c_str(), (mode == 1 ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  }
  if (fd_ < 0) return false;
  struct stat st {};
  // For modes 1 to 3 this is the only test that turns away directories and devices, on which the
  // positioned reads and the length would not work as they do on a file.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    return false;
  }
  f_.open_ = true;
  f_.mode_ = mode;
  f_.flags_ = flags;
  f_.position_ = 0;
  f_.bufferPos_ = 0;
  f_.offset_ = f_.fill_ = 0;
  f_.dirty_ = false;
  if (f_.Buffered()) {
    // Without a size from the caller, flags 32 gives 256 KiB, flags 33 gives 64 KiB and other
    // buffered flags 4 KiB.
    const std::uint32_t size = bufferSize ? bufferSize : flags == 32 ? 0x40000 : flags == 33 ? 0x10000 : 0x1000;
    f_.buffer_.assign(size, 0);
  } else {
    f_.buffer_.clear();
  }
  // Flags 16 and 17 force synchronous transfers whatever the caller asked for, so no worker is
  // started for them.
  ioMode_ = flags == 16 || flags == 17 ? 2 : ioMode;
  if (ioMode_ == 0) {
    // Both flags are set before the thread exists: done_ must be true or the first Post would wait
    // for a request nobody made.
    done_ = true;
    pending_ = false;
    try {
      worker_ = std::thread(&FileIOWin::FileWorkerMain, this);
    } catch (...) {
      // No worker, no asynchronous file.
      ::close(fd_);
      fd_ = -1;
      if (!temp_.empty()) ::unlink(temp_.c_str());
      temp_.clear();
      f_.open_ = false;
      return false;
    }
  }
  if (mode == 3) {
    // Append: read and write from the end; the mode then reads as writing (0).
    f_.Seek(0, 1);
    // Close decides by temp_, not by mode_, whether to rename, so an append that now reads as mode
    // 0 still writes in place.
    f_.mode_ = 0;
  }
  return true;
}

// Hands one request to the worker, waiting first for the one before. Only the pointer to the bytes
// is copied, so the caller's memory must stay valid and untouched until WaitIdle returns.
void FileIOWin::Post(const Request& r) {
  std::unique_lock<std::mutex> l(lock_);
  // The request record is the worker's until it is done with it.
  changed_.wait(l, [this] { return done_; });
  request_ = r;
  done_ = false;
  pending_ = true;
  // The worker waiting for pending_ and callers waiting for done_ share this one condition
  // variable, so all are woken and each tests its own flag.
  changed_.notify_all();
}

bool FileIOWin::WaitIdle() {
  if (!worker_.joinable()) return true;
  std::unique_lock<std::mutex> l(lock_);
  changed_.wait(l, [this] { return done_; });
  return true;
}

// pending_ is cleared when a request is taken, but done_ turns true only after the transfer, so a
// waiting caller never sees a half-finished request as done. The request to end is also marked
// done before the thread returns.
void FileIOWin::FileWorkerMain(FileIOWin* layer) {
  for (;;) {
    std::unique_lock<std::mutex> l(layer->lock_);
    layer->changed_.wait(l, [layer] { return layer->pending_; });
    layer->pending_ = false;
    const Request r = layer->request_;
    // The transfer runs on a copy with the lock released, so the mutex is not held during slow
    // file access.
    l.unlock();
    if (r.kind == 0 || r.kind == 1) layer->TransferNow(r);
    l.lock();
    layer->done_ = true;
    layer->changed_.notify_all();
    if (r.kind == 2) return;
  }
}

// Moves the bytes at the offset in the request, without using the descriptor's own position. It
// runs on the worker, or on the caller's thread after WaitIdle. The loops carry on after partial
// transfers: if 1000 bytes are asked for and 600 arrive, the next round asks for 400 at offset +
// 600. An error or the end of the file ends them with the shorter count.
std::uint32_t FileIOWin::TransferNow(const Request& r) {
  std::uint32_t done = 0;
  if (fd_ < 0) return 0;
  if (r.kind == 1) {
    while (done < r.length) {
      const ssize_t w =
          ::pwrite(fd_, static_cast<const char*>(r.bytes) + done, r.length - done, off_t(r.offset + done));
      if (w <= 0) break;
      done += std::uint32_t(w);
    }
    // Flags 17 pushes each write to the disk before the call returns.
    if (f_.flags_ == 17) ::fsync(fd_);
  } else if (r.kind == 0) {
    while (done < r.length) {
      const ssize_t got = ::pread(fd_, static_cast<char*>(r.bytes) + done, r.length - done, off_t(r.offset + done));
      if (got <= 0) break;
      done += std::uint32_t(got);
    }
  }
  return done;
}

bool FileIOWin::OpenFork(int fork, int mode, int flags, std::uint32_t bufferSize, int ioMode) {
  if (ioMode == 1) return false;
  if (fork == 0) return Open(mode, flags, bufferSize, ioMode);
  if (fork == 1) return OpenResourceFork(mode, flags, bufferSize, ioMode);
  return false;
}

// Open takes its path from the owner's FileSpec, so that is exchanged first. dataSpec_ and
// forkOpen_ are set only on success, which is when Close has something to give back.
bool FileIOWin::OpenInstead(const std::string& path, int mode, int flags, std::uint32_t bufferSize, int ioMode) {
  const FileSpec before = f_.spec_;
  f_.spec_ = FileSpec::FromUTF8(path);
  if (f_.spec_.IsValid() && f_.spec_.Exists() && Open(mode, flags, bufferSize, ioMode)) {
    dataSpec_ = before;
    forkOpen_ = true;
    return true;
  }
  f_.spec_ = before;
  return false;
}

bool FileIOWin::OpenResourceFork(int mode, int flags, std::uint32_t bufferSize, int ioMode) {
  if (f_.open_ || !f_.spec_.IsValid() || !f_.spec_.Exists()) return false;
  // The places are tried in this order and the first that opens wins. Each failed try must leave
  // the data file's FileSpec in place, because the next one builds its path from it.
  return OpenForkFromStream(mode, flags, bufferSize, ioMode) || OpenForkFromSideFile(mode, flags, bufferSize, ioMode) ||
         OpenForkFromHSResource(mode, flags, bufferSize, ioMode) ||
         OpenForkFromRsrcFolder(mode, flags, bufferSize, ioMode);
}

namespace {

// The folder (with its closing "/") and the name of a file's path.
bool SplitFilePath(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.find_last_of('/');
  // "/a/b.txt" splits into "/a/" and "b.txt"; a path without a slash or with nothing after the
  // last one is refused.
  if (slash == std::string::npos || slash + 1 >= path.size()) return false;
  folder = path.substr(0, slash + 1);
  name = path.substr(slash + 1);
  return true;
}

std::uint32_t BigEndian32(const unsigned char* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

bool FileIOWin::OpenForkFromSideFile(int mode, int flags, std::uint32_t bufferSize, int ioMode) {
  // Written only in place: emptying or appending to the side file would lose its other entries
  // and its header.
  if (mode == 0 || mode == 3) return false;
  std::string folder, name;
  if (!SplitFilePath(f_.spec_.GetPathUTF8(), folder, name)) return false;
  if (!OpenInstead(folder + "._" + name, mode, flags, bufferSize, ioMode)) return false;
  // The AppleDouble header: the entry count at 24, then 12-byte descriptors (id, offset,
  // length, big-endian); the resource fork is entry 2 and must lie inside the file.
  const std::uint64_t length = GetLength();
  unsigned char count[2] = {0, 0};
  bool found = false;
  if (f_.Seek(24, 0) && f_.Read(count, 2) == 2) {
    const std::uint32_t entries = std::uint32_t(count[0]) << 8 | count[1];
    // The whole table must lie inside the file before an entry is read: two entries need 26 + 24 =
    // 50 bytes. The 64-bit product cannot overflow.
    if (26 + 12 * std::uint64_t(entries) <= length) {
      for (std::uint32_t i = 0; i < entries && !found; ++i) {
        unsigned char d[12];
        if (!f_.Seek(std::int64_t(26 + 12 * std::uint64_t(i)), 0) || f_.Read(d, 12) != 12) break;
        if (BigEndian32(d) != 2) continue;
        const std::uint64_t offset = BigEndian32(d + 4), size = BigEndian32(d + 8);
        // Testing the offset first keeps length - offset from wrapping below zero, and comparing
        // with the difference avoids a sum.
        if (offset > length || size > length - offset) break;
        // The position is left on the fork's first byte. Positions and GetLength still count from
        // the start of the side file, not of the fork.
        found = f_.Seek(std::int64_t(offset), 0);
        break;
      }
    }
  }
  if (found) return true;
  Close();  // gives the data file's FileSpec back
  return false;
}

bool FileIOWin::OpenForkFromStream(int mode, int flags, std::uint32_t bufferSize, int ioMode) {
  // The stream "name:AFP_Resource" is kept as a file of that name beside the data file: an
  // extended attribute cannot be opened as a file and holds only one block on common file
  // systems, too little for a resource fork.
  const std::string path = f_.spec_.GetPathUTF8();
  if (path.empty() || path.back() == '/') return false;
  return OpenInstead(path + ":AFP_Resource", mode, flags, bufferSize, ioMode);
}

bool FileIOWin::OpenForkFromHSResource(int mode, int flags, std::uint32_t bufferSize, int ioMode) {
  std::string folder, name;
  if (!SplitFilePath(f_.spec_.GetPathUTF8(), folder, name)) return false;
  return OpenInstead(folder + ".HSResource/" + name, mode, flags, bufferSize, ioMode);
}

bool FileIOWin::OpenForkFromRsrcFolder(int mode, int flags, std::uint32_t bufferSize, int ioMode) {
  std::string folder, name;
  if (!SplitFilePath(f_.spec_.GetPathUTF8(), folder, name)) return false;
  return OpenInstead(folder + ".rsrc/" + name, mode, flags, bufferSize, ioMode);
}

// The destructor calls this too, so destroying an open mode 0 file also puts the temporary in the
// target's place. The buffer is flushed while the descriptor is open, and the worker is joined
// before the descriptor is closed under it.
bool FileIOWin::Close() {
  if (!f_.open_) return false;
  if (f_.Buffered() && f_.dirty_ && f_.fill_) FlushBuffer();
  // The request in progress is finished, then the worker ends.
  if (worker_.joinable()) {
    Post(Request{2});
    worker_.join();
  }
  bool ok = true;
  // The data is forced to disk before the rename, so that the target's name does not come to stand
  // for content that is not stored yet. If fsync, close or rename fails, the temporary is removed,
  // the target stays as it was and the answer is false.
  if (!temp_.empty()) ok = ::fsync(fd_) == 0;
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  if (!temp_.empty()) {
    if (!ok || ::rename(temp_.c_str(), target_.c_str()) != 0) {
      ::unlink(temp_.c_str());
      ok = false;
    }
    temp_.clear();
  }
  f_.open_ = false;
  // The data file's FileSpec comes back even when ok is false, so the object can open the data
  // file again.
  if (forkOpen_) {
    f_.spec_ = dataSpec_;
    forkOpen_ = false;
  }
  return ok;
}

// Cuts the file at the current position, after writing out buffered changes that may lie before
// it.
bool FileIOWin::Truncate() {
  WaitIdle();
  if (f_.Buffered() && f_.dirty_) FlushBuffer();
  if (::ftruncate(fd_, off_t(f_.position_)) != 0) return false;
  // The flush has moved bufferPos_ to the end of what it wrote, so it is set back. With a buffer
  // at 100 holding 50 dirty bytes and the position at 120, the flush leaves 150 and this line
  // makes it 120.
  f_.bufferPos_ = f_.position_;
  f_.offset_ = f_.fill_ = 0;
  return true;
}

std::uint64_t FileIOWin::GetLength() {
  struct stat st {};
  std::uint64_t n = ::fstat(fd_, &st) == 0 ? std::uint64_t(st.st_size) : 0;
  // Bytes still in the buffer count as written.
  if (f_.Buffered() && f_.dirty_) n = std::max<std::uint64_t>(n, f_.bufferPos_ + f_.fill_);
  return n;
}

// Loads the stretch that follows the current buffer and overwrites its content, so dirty bytes
// must be flushed first. After a flush fill_ is 0 and the start does not move again. At the end of
// the file or on an error fill_ becomes 0, which BufferedRead takes as the end.
void FileIOWin::FillBuffer() {
  WaitIdle();
  f_.bufferPos_ += f_.fill_;
  ssize_t got = ::pread(fd_, f_.buffer_.data(), f_.buffer_.size(), off_t(f_.bufferPos_));
  f_.fill_ = got > 0 ? std::uint32_t(got) : 0;
  f_.offset_ = 0;
  f_.dirty_ = false;
}

// Moves bufferPos_ past the bytes written, not to the caller's place in the buffer. BufferedRead
// and BufferedWrite therefore call it with offset_ equal to fill_, and Seek and Truncate set
// bufferPos_ afterwards; otherwise bufferPos_ + offset_ would part from position_.
void FileIOWin::FlushBuffer() {
  WaitIdle();
  std::uint32_t done = 0;
  while (done < f_.fill_) {
    const ssize_t w = ::pwrite(fd_, f_.buffer_.data() + done, f_.fill_ - done, off_t(f_.bufferPos_ + done));
    if (w <= 0) break;
    done += std::uint32_t(w);
  }
  f_.bufferPos_ += done;
  f_.offset_ = f_.fill_ = 0;
  f_.dirty_ = false;
}

std::uint32_t FileIOWin::WriteAt(const void* bytes, std::uint32_t n, bool synchronous) {
  if (!f_.open_) return 0;
  // The cast is needed because reads and writes share one record; for kind 1 TransferNow only
  // reads through the pointer.
  const Request r{1, const_cast<void*>(bytes), n, f_.position_};
  if (ioMode_ != 0 || (f_.flags_ & 0x10) || synchronous) {
    WaitIdle();  // in the order asked for
    return TransferNow(r);
  }
  Post(r);
  // The answer comes before the bytes are written, so they must stay unchanged until WaitIdle
  // returns.
  return n;
}

std::uint32_t FileIOWin::ReadAt(void* bytes, std::uint32_t n, bool synchronous) {
  if (!f_.open_) return 0;
  const Request r{0, bytes, n, f_.position_};
  if (ioMode_ != 0 || synchronous) {
    WaitIdle();
    return TransferNow(r);
  }
  // What the file can supply from the position; the bytes are there once the worker is idle.
  const std::uint64_t length = GetLength();
  Post(r);
  // With a length of 1000 and the position at 900, a request for 200 bytes answers 100.
  return f_.position_ >= length ? 0 : std::uint32_t(std::min<std::uint64_t>(n, length - f_.position_));
}

// ---- the file object

FileIO::~FileIO() { imp_.reset(); }

// Origin 0 counts from the start, 1 backwards from the end and 2 from the current position. With a
// length of 100, offset 10 and origin 1 lead to 90, and offset 200 stops at 0.
bool FileIO::Seek(std::int64_t offset, int origin) {
  if (!open_) return false;
  std::uint64_t target = std::uint64_t(offset);
  if (origin == 1) {
    const std::uint64_t len = GetLength();
    target = std::uint64_t(offset) > len ? 0 : len - std::uint64_t(offset);
  } else if (origin == 2) {
    target = std::uint64_t(std::int64_t(Buffered() ? bufferPos_ + offset_ : position_) + offset);
  }
  // Flags 32 does not allow moving: the call succeeds only if the position is already there.
  if (flags_ == 32) return target == position_;
  // Reading stops at the end of the file, while the writing modes may go beyond it.
  if (mode_ == 1) target = std::min(target, GetLength());
  if (Buffered()) {
    // A target just behind the last buffered byte still counts as inside, so writing can go on
    // there without a flush. A buffer at 100 with 50 bytes serves 100 to 150; 151 starts an empty
    // one.
    if (target < bufferPos_ || target > bufferPos_ + fill_) {
      if (mode_ == 0 || (mode_ == 2 && dirty_)) imp_->FlushBuffer();
      bufferPos_ = target;
      offset_ = fill_ = 0;
    } else {
      offset_ = std::uint32_t(target - bufferPos_);
    }
  }
  position_ = target;
  return true;
}

std::uint32_t FileIO::BufferedRead(void* out, std::uint32_t n) {
  auto* dst = static_cast<unsigned char*>(out);
  if (offset_ + n <= fill_) {
    std::memcpy(dst, buffer_.data() + offset_, n);
    offset_ += n;
    return n;
  }
  std::uint32_t got = fill_ - offset_;
  std::memcpy(dst, buffer_.data() + offset_, got);
  offset_ = fill_;
  // Reads and writes share the buffer, so changed bytes go to the file before FillBuffer replaces
  // them.
  if (mode_ == 0 || (mode_ == 2 && dirty_)) imp_->FlushBuffer();
  while (got < n) {
    imp_->FillBuffer();
    if (fill_ == 0) break;
    // If 4 of 10 wanted bytes came from the old buffer, 6 are taken from the new one and offset_
    // becomes 6, ready for the next read.
    const std::uint32_t take = std::min(fill_, n - got);
    std::memcpy(dst + got, buffer_.data(), take);
    offset_ = take;
    got += take;
  }
  return got;
}

std::uint32_t FileIO::BufferedWrite(const void* in, std::uint32_t n) {
  if (mode_ == 1) return 0;
  const auto* src = static_cast<const unsigned char*>(in);
  const std::uint32_t size = std::uint32_t(buffer_.size());
  if (offset_ + n <= size) {
    std::memcpy(buffer_.data() + offset_, src, n);
    offset_ += n;
    // Overwriting in the middle must not shorten the content: with fill_ 100 and offset_ 20,
    // writing 30 bytes moves offset_ to 50 and leaves fill_ at 100.
    fill_ = std::max(fill_, offset_);
    dirty_ = true;
    return n;
  }
  // Fills the buffer to the brim first. With a size of 4096 and offset_ 4000, a write of 200 bytes
  // puts 96 here and the other 104 into the emptied buffer.
  std::uint32_t done = size - offset_;
  std::memcpy(buffer_.data() + offset_, src, done);
  offset_ = fill_ = size;
  dirty_ = true;
  while (done < n) {
    imp_->FlushBuffer();
    if (fill_ != 0) break;  // the flush did not get rid of the bytes
    const std::uint32_t take = std::min(size, n - done);
    std::memcpy(buffer_.data(), src + done, take);
    offset_ = fill_ = take;
    dirty_ = true;
    done += take;
  }
  return done;
}

std::uint32_t FileIO::Read(void* out, std::uint32_t n) {
  if (!open_ || !out) return 0;
  const std::uint32_t got = Buffered() ? BufferedRead(out, n) : imp_->ReadAt(out, n);
  position_ += got;
  return got;
}

std::uint32_t FileIO::Write(const void* in, std::uint32_t n) {
  if (!open_ || !in || mode_ == 1) return 0;
  const std::uint32_t done = Buffered() ? BufferedWrite(in, n) : imp_->WriteAt(in, n);
  position_ += done;
  return done;
}

// At the end of the file or on a closed object the answer is 0, just like a stored zero byte; ask
// IsAtEnd to tell them apart.
std::uint8_t FileIO::ReadByte() {
  std::uint8_t b = 0;
  Read(&b, 1);
  return b;
}
std::uint16_t FileIO::ReadUInt16() {
  std::uint16_t v = 0;
  Read(&v, 2);
  // The bytes are read straight into the value, so swapping for big-endian data presumes a
  // little-endian processor: 12 34 in the file loads as 0x3412 and becomes 0x1234.
  return dataBigEndian_ ? Swap16(v) : v;
}
std::uint32_t FileIO::ReadUInt32() {
  std::uint32_t v = 0;
  Read(&v, 4);
  return dataBigEndian_ ? Swap32(v) : v;
}
bool FileIO::WriteUInt16(std::uint16_t v) {
  if (dataBigEndian_) v = Swap16(v);
  return Write(&v, 2) == 2;
}
bool FileIO::WriteUInt32(std::uint32_t v) {
  if (dataBigEndian_) v = Swap32(v);
  return Write(&v, 4) == 4;
}

// Reads a full block, looks for the line end and seeks back over what it read too far. Answers 0
// for a closed object or bad arguments, 1 for a line whose end was found, 2 when the data ran out
// first, and 3 when the block is full without a line end; in case 3 the buffer has no terminating
// zero.
template <class C>
int FileIO::ReadLineUnits(C* buf, int capacity, int kind) {
  if (!open_ || !buf || capacity <= 0) {
    if (buf && capacity > 0) buf[0] = 0;
    return 0;  // nothing read: a closed object gives no line
  }
  const bool wide = sizeof(C) == 2;
  if (kind == 1) kind = 3;
  const std::uint32_t bytes = Read(buf, std::uint32_t(capacity) * sizeof(C));
  const int units = int(bytes / sizeof(C));
  int end = -1, consumed = units;
  for (int i = 0; i < units; ++i) {
    const unsigned u = static_cast<std::make_unsigned_t<C>>(buf[i]);
    auto is = [&](unsigned x, unsigned c) { return x == c || (wide && x == Swap16(std::uint16_t(c))); };
    if (kind == 3) {
      // An LF that opens the block counts as a line end by itself, so a CR LF pair divided between
      // two blocks still ends the line.
      if (is(u, 10) && i == 0) {
        end = 0;
        consumed = 1;
        break;
      }
      if (is(u, 13) && i + 1 < units && is(static_cast<std::make_unsigned_t<C>>(buf[i + 1]), 10)) {
        end = i;
        consumed = i + 2;
        break;
      }
      continue;
    }
    if (IsLineEndUnit(u, kind, wide)) {
      end = i;
      consumed = i + 1;
      // For kind 0 a CR LF pair is one line end; taking only the CR would make the LF an empty
      // line of its own.
      if (kind == 0 && is(u, 13) && i + 1 < units && is(static_cast<std::make_unsigned_t<C>>(buf[i + 1]), 10))
        consumed = i + 2;
      break;
    }
  }
  // Example in 8-bit text: 256 bytes read from 1000 leave the position at 1256; with CR LF at
  // index 10, consumed is 12 and the seek goes to 1012.
  if (end >= 0 && flags_ != 32) {
    // Back to just after the consumed units.
    Seek(std::int64_t(position_) - std::int64_t(bytes) + std::int64_t(consumed) * std::int64_t(sizeof(C)), 0);
  }
  // Swapping has to wait until after the search, which compares neighbouring units as they were
  // read.
  if (wide && dataBigEndian_) SwapUnits(reinterpret_cast<char16_t*>(buf), std::size_t(units));
  if (end >= 0) {
    buf[end] = 0;
    return 1;
  }
  if (units < capacity) {
    buf[units] = 0;
    return 2;
  }
  return 3;
}

int FileIO::ReadLine8(char* buffer, int capacity, int lineEnd) { return ReadLineUnits(buffer, capacity, lineEnd); }
int FileIO::ReadLine16(char16_t* buffer, int capacity, int lineEnd) { return ReadLineUnits(buffer, capacity, lineEnd); }

int FileIO::ReadLine(std::string& out, int lineEnd) {
  out.clear();
  char block[257];
  for (;;) {
    const int r = ReadLine8(block, 256, lineEnd);
    // A full block has no terminator and is added by its count. A line of 600 characters takes
    // three rounds: 256, 256 and 88.
    if (r == 3) {
      out.append(block, 256);
      continue;
    }
    out += block;
    return r;
  }
}

int FileIO::ReadLine(std::u16string& out, int lineEnd) {
  out.clear();
  char16_t block[257];
  for (;;) {
    const int r = ReadLine16(block, 256, lineEnd);
    if (r == 3) {
      out.append(block, 256);
      continue;
    }
    out += block;
    return r;
  }
}

// width is in bytes here, 1 or 2, unlike the 8 or 16 bits that the text filter answers.
bool FileIO::WriteLineEnd(int kind, int width) {
  if (!open_ || mode_ == 1) return false;
  std::vector<std::uint16_t> units;
  if (kind == 1 || kind == 3)
    units = {13, 10};
  else if (kind == 2)
    units = {13};
  else
    units = {10};
  std::uint32_t written = 0;
  for (std::uint16_t u : units) {
    if (width == 2) {
      std::uint16_t v = dataBigEndian_ ? Swap16(u) : u;
      written += Write(&v, 2);
    } else {
      const char c = char(u);
      written += Write(&c, 1);
    }
  }
  return written > 0;
}

bool FileIO::WriteText8(const std::string& text) {
  if (text.empty()) return true;
  return Write(text.data(), std::uint32_t(text.size())) == text.size();
}

bool FileIO::WriteText16(const std::u16string& text) {
  if (text.empty()) return true;
  // The swap works in place, so it is done on a copy to keep the caller's text unchanged.
  std::u16string copy = text;
  if (dataBigEndian_) SwapUnits(copy.data(), copy.size());
  return Write(copy.data(), std::uint32_t(copy.size() * 2)) == copy.size() * 2;
}

bool FileIO::WriteLine8(const std::string& text, int lineEnd) {
  // Passing c_str makes the text end at its first zero character. The line end is written even if
  // the text failed, because WriteLineEnd stands first in the result.
  const bool a = WriteText8(text.c_str());
  return WriteLineEnd(lineEnd, 1) && a;
}

bool FileIO::WriteLine16(const std::u16string& text, int lineEnd) {
  const bool a = WriteText16(text.c_str());
  return WriteLineEnd(lineEnd, 2) && a;
}

// Both UTF-16 orders answer 0xFFFE, so the caller learns the order from GetDataBigEndian. The
// position is left behind a signature that was found.
std::uint32_t FileIO::ReadSignature() {
  unsigned char b[2] = {0, 0};
  Read(b, 2);
  if (b[0] == 0xFF) {
    dataBigEndian_ = false;
    utf8Signature_ = false;
    return 0xFFFE;
  }
  if (b[0] == 0xFE) {
    dataBigEndian_ = b[1] == 0xFF;
    utf8Signature_ = false;
    return 0xFFFE;
  }
  if (b[0] == 0xEF && b[1] == 0xBB && ReadByte() == 0xBF) {
    utf8Signature_ = true;
    dataBigEndian_ = false;
    return 0xEFBBBF;
  }
  // Without a signature the bytes read belong to the text, so reading starts again at 0.
  Seek(0, 0);
  utf8Signature_ = true;
  dataBigEndian_ = false;
  return 0;
}

bool FileIO::WriteSignature() {
  if (utf8Signature_) return Write("\xEF\xBB\xBF", 3) == 3;
  // WriteUInt16 applies the chosen byte order, giving FE FF for big-endian and FF FE for
  // little-endian data.
  return WriteUInt16(0xFEFF);
}

bool FileIO::IsAtEnd() { return !open_ || position_ >= GetLength(); }

void FileIO::SwapUnits(char16_t* units, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) units[i] = char16_t(Swap16(std::uint16_t(units[i])));
}

// ---- text files

int UnicodeTextIOFilterUTF8AndUTF16::Begin(FileIO& file, int mode) {
  // mode is the one the caller asked for; after an append open the file's own mode already reads
  // 0. Content that exists decides the encoding over SetEncoding, so added lines match it, while
  // an empty file gets the signature of the chosen one.
  if (mode == 1 || ((mode == 2 || mode == 3) && file.GetLength() != 0)) {
    // An append open has left the position at the end, so the signature is looked for from the
    // start and the position goes back to the end afterwards.
    file.Seek(0, 0);
    unsigned char b[2] = {0, 0};
    file.Read(b, 2);
    if (b[0] == 0xFF || b[1] == 0xFE) {
      encoding_ = 3;
      file.SetDataBigEndian(false);
    } else if (b[0] == 0xFE || b[1] == 0xFF) {
      encoding_ = 2;
      file.SetDataBigEndian(true);
    } else if (b[0] == 0xEF && b[1] == 0xBB) {
      encoding_ = 0;
      if (file.ReadByte() != 0xBF) file.Seek(0, 0);
    } else {
      encoding_ = 0;
      file.Seek(0, 0);
    }
    if (mode == 3) file.Seek(0, 1);  // appending
  } else {
    WriteSignature(file);
  }
  return encoding_ == 0 ? 8 : 16;
}

bool UnicodeTextIOFilterUTF8AndUTF16::WriteSignature(FileIO& file) {
  if (encoding_ == 2 || encoding_ == 3) {
    // The byte order is set before the signature is written, since both the signature and the
    // later lines depend on it.
    file.SetDataBigEndian(encoding_ == 2);
    return file.WriteUInt16(0xFEFF);
  }
  encoding_ = 0;
  const std::uint8_t signature[3] = {0xEF, 0xBB, 0xBF};
  return file.Write(signature, 3) == 3;
}

std::u16string UnicodeTextIOFilterUTF8AndUTF16::Decode8(const std::string& line) {
  return Core::UTF8ToUni16String(line);
}

std::string UnicodeTextIOFilterUTF8AndUTF16::Encode8(const std::u16string& text) {
  return Core::Uni16ToUTF8String(text);
}

bool UnicodeTextIO::Open(int mode, int lineEnd) {
  if (!file_.OpenEx(mode, 33, 0, 2)) return false;
  lineEnd_ = lineEnd;
  // The width is fixed here for the whole time the file is open, so another filter has to be set
  // before Open.
  width_ = filter_->Begin(file_, mode);
  return true;
}

// The result code is dropped, so an empty string may be an empty line or the end of the file;
// callers test IsAtEnd.
std::u16string UnicodeTextIO::ReadLine() {
  if (width_ == 8) {
    std::string line;
    file_.ReadLine(line, lineEnd_);
    return filter_->Decode8(line);
  }
  std::u16string line;
  file_.ReadLine(line, lineEnd_);
  return filter_->Decode16(line);
}

bool UnicodeTextIO::WriteLine(const std::u16string& line) {
  if (width_ == 8) return file_.WriteLine8(filter_->Encode8(line), lineEnd_);
  if (width_ == 16) return file_.WriteLine16(filter_->Encode16(line), lineEnd_);
  // A filter that answered a width other than 8 or 16 gets nothing written.
  return false;
}

// The seek must come first, because Truncate cuts at the current position. On a file opened for
// reading the cut fails and nothing is written. Encoding and width stay as they were at Open.
bool UnicodeTextIO::StartOver() {
  if (!file_.Seek(0, 0) || !file_.Truncate()) return false;
  return filter_->WriteSignature(file_);
}

}  // namespace Kelbar
