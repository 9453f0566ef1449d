// Byte streams: memory blocks, files and filters.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_streams.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <platform/os/os.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <istream>
#include <ostream>

namespace {
// Moves bytes to and from memory, files, C++ streams and other streams wrapped by filters. The
// base builds Read and Write on ReadSome and WriteAll: ReadSome returns 0 at the end of the data,
// and Read decides whether that is an error. Filters work on m_target; the block and text filters
// turn its end-of-stream exception back into 0. Marks are positions kept in the base and reached
// through Seek. A buffered stream holds small writes until a flush, and a file opened with
// kReplace changes its target only when Close commits it.
const char kSourceFile[] = "QXTypes/Private/Source/qx_streams";

[[noreturn]] void EndReached() { QX_RAISE_AT(QX_EStreamEndReached(), kSourceFile); }

// errno is read before anything else, because building the message can change it, and is cleared
// so that no stale code is reported later.
[[noreturn]] void IOError(const QX_TString& name) {
  int e = errno;
  QX_TString message = name.IsEmpty() ? QX_TString(qxos::ErrorText(e).c_str())
                                      : name + ": " + qxos::ErrorText(e).c_str();
  errno = 0;
  QX_RAISE_AT(QX_EStreamIOError(message), kSourceFile);
}

}  // namespace

QX_IMPLEMENT_CLASS(QX_TMemoryStream, QX_TObject, nullptr, QX_IStream)
QX_IMPLEMENT_CLASS(QX_TFile, QX_TObject, nullptr, QX_IStream)
QX_IMPLEMENT_CLASS(QX_TBufferedStream, QX_TObject, nullptr, QX_IStream)
QX_IMPLEMENT_CLASS(QX_TBlockStream, QX_TObject, nullptr, QX_IStream)
QX_IMPLEMENT_CLASS(QX_TCxxStream, QX_TObject, nullptr, QX_IStream)
QX_IMPLEMENT_CLASS(QX_TTextStream, QX_TObject, nullptr, QX_IStream)

// ---------------------------------------------------------------- QX_TStreamBase

QX_TUInt32 QX_TStreamBase::ReadSome(void*, QX_TUInt32) { QX_RAISE_AT(QX_EStreamIsNotReadable(), kSourceFile); }

void QX_TStreamBase::WriteAll(const void*, QX_TUInt32) { QX_RAISE_AT(QX_EStreamIsNotWritable(), kSourceFile); }

// Repeats ReadSome until minimum bytes have arrived, without insisting on maximum. With minimum 4
// and maximum 10, chunks of 3 and 5 bytes end the loop and return 8. A minimum of 0 still makes
// one attempt and may return 0. An end before the minimum raises, with the bytes already received
// left in buffer.
QX_TUInt32 QX_TStreamBase::Read(void* buffer, QX_TUInt32 minimum, QX_TUInt32 maximum) {
  if (minimum > maximum) minimum = maximum;
  if (maximum == 0) return 0;
  QX_TUInt8* out = static_cast<QX_TUInt8*>(buffer);
  QX_TUInt32 got = 0;
  do {
    QX_TUInt32 n = ReadSome(out + got, maximum - got);
    if (n == 0) {
      if (got < minimum) EndReached();
      break;
    }
    got += n;
  } while (got < minimum);
  return got;
}

char QX_TStreamBase::ReadChar() {
  char c;
  Read(&c, 1, 1);
  return c;
}

// Going back needs Seek and stops at the start: from position 10, Skip(-30) seeks to 0 and returns
// false. Going forward reads and discards, so it also works on streams that cannot seek; false
// then means the data ended first.
bool QX_TStreamBase::Skip(QX_TInt64 count) {
  if (count < 0) {
    if (!IsSeekable()) QX_RAISE_AT(QX_EStreamIsNotSeekable(), kSourceFile);
    QX_TUInt64 pos = Tell();
    QX_TUInt64 back = static_cast<QX_TUInt64>(-count);
    Seek(back > pos ? 0 : pos - back);
    return back <= pos;
  }
  char scratch[4096];
  while (count > 0) {
    QX_TUInt32 n = ReadSome(scratch, static_cast<QX_TUInt32>(std::min<QX_TInt64>(count, sizeof scratch)));
    if (n == 0) return false;
    count -= n;
  }
  return true;
}

QX_IStream& QX_TStreamBase::Write(const void* data, QX_TUInt32 length) {
  if (length > 0) WriteAll(data, length);
  return *this;
}

QX_IStream& QX_TStreamBase::SetMark(QX_TUInt8 mark) {
  if (!IsMarkable()) QX_RAISE_AT(QX_EStreamIsNotMarkable(), kSourceFile);
  m_marks[mark] = Tell();
  return *this;
}

QX_IStream& QX_TStreamBase::ClearMark(QX_TUInt8 mark) {
  if (!IsMarkable()) QX_RAISE_AT(QX_EStreamIsNotMarkable(), kSourceFile);
  m_marks.erase(mark);
  return *this;
}

QX_IStream& QX_TStreamBase::GotoMark(QX_TUInt8 mark) {
  if (!IsMarkable()) QX_RAISE_AT(QX_EStreamIsNotMarkable(), kSourceFile);
  auto it = m_marks.find(mark);
  if (it == m_marks.end()) QX_RAISE_AT(QX_EIllegalStreamMark(), kSourceFile);
  Seek(it->second);
  return *this;
}

// ---------------------------------------------------------------- QX_TMemoryStream

QX_TMemoryStream::QX_TMemoryStream(const void* data, QX_TUInt32 size)
    : m_external(static_cast<const QX_TUInt8*>(data)), m_externalSize(data ? size : 0) {
  // A null m_external means the stream owns m_bytes and may be written, so a read-only view of
  // null data still needs a non-null pointer; its size is already 0.
  if (!m_external) m_external = reinterpret_cast<const QX_TUInt8*>("");
}

QX_TUInt32 QX_TMemoryStream::GetSize() const {
  return m_external ? m_externalSize : m_used;
}

const QX_TUInt8* QX_TMemoryStream::GetData() const { return m_external ? m_external : m_bytes.data(); }

QX_TUInt8* QX_TMemoryStream::GetData() {
  if (m_external) QX_RAISE_AT(QX_EStreamIsNotWritable(), kSourceFile);
  return m_bytes.data();
}

QX_TUInt32 QX_TMemoryStream::Available() {
  QX_TUInt32 size = GetSize();
  return m_position >= size ? 0 : size - static_cast<QX_TUInt32>(m_position);
}

// Positions past the end are pulled back to it: with 100 bytes, Seek(150) lands on 100. The result
// is the position before the call.
QX_TUInt64 QX_TMemoryStream::Seek(QX_TUInt64 position) {
  QX_TUInt64 old = m_position;
  m_position = std::min<QX_TUInt64>(position, GetSize());
  return old;
}

bool QX_TMemoryStream::Skip(QX_TInt64 count) {
  if (count < 0) {
    QX_TUInt64 back = static_cast<QX_TUInt64>(-count);
    bool ok = back <= m_position;
    m_position = ok ? m_position - back : 0;
    return ok;
  }
  QX_TUInt64 avail = Available();
  bool ok = static_cast<QX_TUInt64>(count) <= avail;
  m_position += ok ? static_cast<QX_TUInt64>(count) : avail;
  return ok;
}

// Unlike the base version, this copies nothing when minimum cannot be met, yet it still moves to
// the end before raising.
QX_TUInt32 QX_TMemoryStream::Read(void* buffer, QX_TUInt32 minimum, QX_TUInt32 maximum) {
  if (minimum > maximum) minimum = maximum;
  QX_TUInt32 avail = Available();
  if (avail < minimum) {
    m_position = GetSize();
    EndReached();
  }
  QX_TUInt32 n = std::min(avail, maximum);
  if (n) std::memcpy(buffer, Bytes() + m_position, n);
  m_position += n;
  return n;
}

char QX_TMemoryStream::ReadChar() {
  if (m_position >= GetSize()) EndReached();
  return static_cast<char>(Bytes()[m_position++]);
}

// Doubles the room so that many small writes cost few reallocations: 256 bytes asked to hold 300
// become 512. When doubling would pass 32 bits the exact need is used, which callers keep within
// that limit. On failure the old content stays intact and the caller raises.
bool QX_TMemoryStream::GrowStorage(std::size_t needed) {
  std::size_t capacity = m_bytes.size() < 128 ? 256 : m_bytes.size() * 2;
  if (capacity < needed) capacity = needed;
  if (capacity > 0xFFFFFFFFu) capacity = needed;
  try {
    m_bytes.resize(capacity);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

QX_IStream& QX_TMemoryStream::Write(const void* data, QX_TUInt32 length) {
  if (m_external) QX_RAISE_AT(QX_EStreamIsNotWritable(), kSourceFile);
  if (length == 0) return *this;
  QX_TUInt64 end = m_position + length;
  if (end > 0xFFFFFFFFu) QX_RAISE_AT(QX_EOutOfMemory(), kSourceFile);
  if (end > m_bytes.size() && !GrowStorage(static_cast<std::size_t>(end))) QX_RAISE_AT(QX_EOutOfMemory(), kSourceFile);
  std::memcpy(m_bytes.data() + m_position, data, length);
  m_position = end;
  if (end > m_used) m_used = static_cast<QX_TUInt32>(end);
  return *this;
}

QX_IStream& QX_TMemoryStream::WriteByte(QX_TUInt8 byte) {
  if (QX_TUInt8* out = Extend(1)) {
    *out = byte;
    return *this;
  }
  return Write(&byte, 1);
}

// Sets the content length, not just the room: Reserve(4) on 10 bytes cuts them to 4 and pulls a
// later position back to 4.
void QX_TMemoryStream::Reserve(QX_TUInt32 size) {
  if (m_external) QX_RAISE_AT(QX_EStreamIsNotWritable(), kSourceFile);
  if (size > m_bytes.size() && !GrowStorage(size)) QX_RAISE_AT(QX_EOutOfMemory(), kSourceFile);
  // Room beyond the content may hold bytes of earlier content (after a Clear or a shrinking
  // Reserve): the new bytes are zero, as promised.
  if (size > m_used) std::memset(m_bytes.data() + m_used, 0, size - m_used);
  m_used = size;
  if (m_position > size) m_position = size;
}

void QX_TMemoryStream::Clear() {
  if (m_external) QX_RAISE_AT(QX_EStreamIsNotWritable(), kSourceFile);
  m_used = 0;
  m_position = 0;
  m_marks.clear();
}

// ---------------------------------------------------------------- QX_TFile

QX_TFile::QX_TFile(const QX_TString& name, Mode mode) { Open(name, mode); }

// Destroying a kReplace file without Close discards what was written. In the other modes the
// result of close is lost here, so call Close to learn of it.
QX_TFile::~QX_TFile() {
  // An uncommitted replacement closes and removes its temporary itself.
  if (m_fd >= 0 && !m_replacement.isOpen()) ::close(m_fd);
}

// Whatever was open is closed first, so a failed Open leaves the object closed, not on its former
// file. The members are set only once a usable descriptor exists.
void QX_TFile::Open(const QX_TString& name, Mode mode) {
  Close();
  int flags = O_CLOEXEC;
  switch (mode) {
    case kRead: flags |= O_RDONLY; break;
    case kWrite: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case kReadWrite: flags |= O_RDWR | O_CREAT; break;
    case kAppend: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    case kReplace: break;
  }
  const char* path = name.ToUTF8();
  int fd = -1;
  if (mode == kReplace) {
    // Written to a temporary beside the target through its descriptor; the replacement keeps
    // the permissions of the file it replaces, a new file gets those of any new file.
    if (qxos::IsDirectory(path)) {
      errno = EISDIR;
    } else if (m_replacement.open(path)) {
      fd = m_replacement.descriptor();
      errno = 0;
    }
  } else {
    fd = ::open(path, flags, 0666);
  }
  if (fd >= 0 && mode != kReplace) {
    struct stat st {};
    // POSIX lets a directory be opened read-only, and only a later read would fail, so it is
    // refused here.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      fd = -1;
      errno = EISDIR;
    }
  }
  if (fd < 0) {
    int e = errno;
    errno = 0;
    QX_RAISE_AT(QX_ECouldNotOpenFile(name + ": " + qxos::ErrorText(e).c_str()), kSourceFile);
  }
  m_fd = fd;
  m_mode = mode;
  m_name = name;
  m_marks.clear();
}

// The object counts as closed even when this returns false, so the same descriptor is not closed
// twice.
bool QX_TFile::Close() {
  if (m_fd < 0) return true;
  // A replacement is synced to disk and renamed over its target (or removed on failure).
  bool ok = m_replacement.isOpen() ? m_replacement.commit(true) : ::close(m_fd) == 0;
  m_fd = -1;
  m_mode = 0;
  return ok;
}

bool QX_TFile::Flush() { return m_fd >= 0 && ::fsync(m_fd) == 0; }

void QX_TFile::CheckOpen() const {
  if (m_fd < 0) QX_RAISE_AT(QX_EStreamIsNotBound(), kSourceFile);
}

QX_TUInt64 QX_TFile::GetSize() {
  CheckOpen();
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) IOError(m_name);
  return static_cast<QX_TUInt64>(st.st_size);
}

QX_TUInt32 QX_TFile::Available() {
  if (m_fd < 0) return 0;
  QX_TUInt64 size = GetSize(), pos = Tell();
  QX_TUInt64 left = pos >= size ? 0 : size - pos;
  return left > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<QX_TUInt32>(left);
}

QX_TUInt64 QX_TFile::Tell() {
  CheckOpen();
  off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
  if (pos < 0) IOError(m_name);
  return static_cast<QX_TUInt64>(pos);
}

QX_TUInt64 QX_TFile::Seek(QX_TUInt64 position) {
  QX_TUInt64 old = Tell();
  if (position > static_cast<QX_TUInt64>(INT64_MAX) || ::lseek(m_fd, static_cast<off_t>(position), SEEK_SET) < 0)
    IOError(m_name);
  return old;
}

bool QX_TFile::Skip(QX_TInt64 count) {
  QX_TUInt64 pos = Tell();
  if (count < 0 && static_cast<QX_TUInt64>(-count) > pos) {
    Seek(0);
    return false;
  }
  // A negative count works through unsigned wrap-around: position 100 and count -30 give 70. The
  // end of the file is not checked, because lseek may go beyond it.
  Seek(pos + static_cast<QX_TUInt64>(count));
  return true;
}

// Returns what one read call yields, possibly less than maximum, and 0 at the end of the file. A
// call interrupted by a signal before any data came is repeated.
QX_TUInt32 QX_TFile::ReadSome(void* buffer, QX_TUInt32 maximum) {
  CheckOpen();
  if (!(m_mode & kRead)) QX_RAISE_AT(QX_EStreamIsNotReadable(), kSourceFile);
  for (;;) {
    ssize_t n = ::read(m_fd, buffer, maximum);
    if (n >= 0) return static_cast<QX_TUInt32>(n);
    if (errno != EINTR) IOError(m_name);
  }
}

void QX_TFile::WriteAll(const void* data, QX_TUInt32 length) {
  CheckOpen();
  if (!(m_mode & (kWrite | kAppend | kReplace))) QX_RAISE_AT(QX_EStreamIsNotWritable(), kSourceFile);
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    ssize_t n = ::write(m_fd, p, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      IOError(m_name);
    }
    // write may accept only part of the bytes: if 6000 of 10000 go out, the next round sends the
    // remaining 4000.
    p += n;
    length -= static_cast<QX_TUInt32>(n);
  }
}

void QX_TFile::Remove(const QX_TString& name) {
  if (!qxos::RemoveFile(name.ToUTF8())) {
    int e = errno;
    errno = 0;
    QX_RAISE_AT(QX_ECouldNotRemoveFile(name + ": " + qxos::ErrorText(e).c_str()), kSourceFile);
  }
}

void QX_TFile::Rename(const QX_TString& from, const QX_TString& to) {
  std::string a = from.ToUTF8();
  if (!qxos::RenamePath(a, to.ToUTF8())) {
    int e = errno;
    errno = 0;
    QX_RAISE_AT(QX_ECouldNotRenameFile(from + ": " + qxos::ErrorText(e).c_str()), kSourceFile);
  }
}

// ---------------------------------------------------------------- filters

QX_IStream& QX_TFilterStream::Target() const {
  if (!m_target) QX_RAISE_AT(QX_EStreamIsNotBound(), kSourceFile);
  return *m_target;
}

bool QX_TFilterStream::Flush() { return m_target ? m_target->Flush() : true; }

QX_TBufferedStream::QX_TBufferedStream(QX_IStream* target, QX_TUInt32 bufferSize)
    : m_size(bufferSize ? bufferSize : 1) {
  m_target = target;
}

QX_TBufferedStream::~QX_TBufferedStream() {
  try {
    FlushWrites();
  } catch (...) {
    // A destructor must not throw; call Flush to see the error.
  }
}

// Held writes belong to the old target and go there first. Bytes read ahead are dropped, though
// the old target has already moved past them.
void QX_TBufferedStream::SetTarget(QX_IStream* target) {
  FlushWrites();
  m_in.clear();
  m_inPos = 0;
  m_target = target;
}

// m_out is emptied before the write, so bytes whose write raised are not sent again by a later
// flush or the destructor.
void QX_TBufferedStream::FlushWrites() {
  if (m_out.empty() || !m_target) return;
  std::vector<QX_TUInt8> out;
  out.swap(m_out);
  m_target->Write(out.data(), static_cast<QX_TUInt32>(out.size()));
}

bool QX_TBufferedStream::Flush() {
  FlushWrites();
  return QX_TFilterStream::Flush();
}

QX_TUInt32 QX_TBufferedStream::Available() {
  return static_cast<QX_TUInt32>(m_in.size() - m_inPos) + (m_target ? m_target->Available() : 0);
}

QX_TUInt32 QX_TBufferedStream::ReadSome(void* buffer, QX_TUInt32 maximum) {
  QX_IStream& t = Target();
  if (m_inPos >= m_in.size()) {
    if (maximum >= m_size) return t.Read(buffer, 1, maximum);
    m_in.resize(m_size);
    QX_TUInt32 n;
    try {
      // A minimum of 1 takes what the target has now instead of insisting on a full buffer.
      n = t.Read(m_in.data(), 1, m_size);
    } catch (const QX_EStreamEndReached&) {
      n = 0;
    }
    m_in.resize(n);
    m_inPos = 0;
    if (n == 0) return 0;
  }
  QX_TUInt32 n = std::min<QX_TUInt32>(maximum, static_cast<QX_TUInt32>(m_in.size() - m_inPos));
  std::memcpy(buffer, m_in.data() + m_inPos, n);
  m_inPos += n;
  return n;
}

// Held bytes are flushed before a large block goes out directly, which keeps the order. With room
// for 4096 and 4000 held, a write of 200 sends the 4000 and then holds the 200.
void QX_TBufferedStream::WriteAll(const void* data, QX_TUInt32 length) {
  Target();
  const QX_TUInt8* p = static_cast<const QX_TUInt8*>(data);
  if (m_out.size() + length > m_size) FlushWrites();
  if (length >= m_size) {
    m_target->Write(p, length);
    return;
  }
  m_out.insert(m_out.end(), p, p + length);
}

QX_TUInt32 QX_TBlockStream::Available() {
  QX_TUInt32 a = m_target ? m_target->Available() : 0;
  return m_left < a ? static_cast<QX_TUInt32>(m_left) : a;
}

// m_left is one budget shared by reads and writes. Once it is used up this returns 0, so the block
// ends like a stream of its own even if the target holds more.
QX_TUInt32 QX_TBlockStream::ReadSome(void* buffer, QX_TUInt32 maximum) {
  if (m_left == 0) return 0;
  QX_TUInt32 n = m_left < maximum ? static_cast<QX_TUInt32>(m_left) : maximum;
  QX_TUInt32 got;
  try {
    got = Target().Read(buffer, 1, n);
  } catch (const QX_EStreamEndReached&) {
    got = 0;
  }
  m_left -= got;
  return got;
}

// Too long a write is refused whole: with 10 bytes left, 12 raise and nothing is sent. The budget
// shrinks only after the target has accepted the data.
void QX_TBlockStream::WriteAll(const void* data, QX_TUInt32 length) {
  if (length > m_left) QX_RAISE_AT(QX_EStreamEndReached(), kSourceFile);
  Target().Write(data, length);
  m_left -= length;
}

bool QX_TCxxStream::Flush() { return !m_out || static_cast<bool>(m_out->flush()); }

QX_TUInt32 QX_TCxxStream::ReadSome(void* buffer, QX_TUInt32 maximum) {
  if (!m_in) QX_RAISE_AT(QX_EStreamIsNotReadable(), kSourceFile);
  m_in->read(static_cast<char*>(buffer), maximum);
  QX_TUInt32 n = static_cast<QX_TUInt32>(m_in->gcount());
  // A short read at the end sets failbit along with eofbit; keeping just eofbit makes it count as
  // an end, not a failure.
  if (n < maximum && m_in->eof()) m_in->clear(std::ios::eofbit);
  return n;
}

void QX_TCxxStream::WriteAll(const void* data, QX_TUInt32 length) {
  if (!m_out) QX_RAISE_AT(QX_EStreamIsNotWritable(), kSourceFile);
  if (!m_out->write(static_cast<const char*>(data), length)) IOError(QX_TString());
}

// Turns \r\n and a lone \r into \n and stops after one line, however large maximum is. From a\rb
// it returns a and \n; the b, read to see whether \n followed, waits in m_pending (-1 when empty)
// for the next call.
QX_TUInt32 QX_TTextStream::ReadSome(void* buffer, QX_TUInt32 maximum) {
  QX_TUInt8* out = static_cast<QX_TUInt8*>(buffer);
  QX_TUInt32 n = 0;
  while (n < maximum) {
    int c;
    if (m_pending >= 0) {
      c = m_pending;
      m_pending = -1;
    } else {
      QX_TUInt8 b;
      try {
        if (Target().Read(&b, 1, 1) == 0) break;
      } catch (const QX_EStreamEndReached&) {
        break;
      }
      c = b;
    }
    if (c == '\r') {
      QX_TUInt8 b;
      bool more = true;
      try {
        Target().Read(&b, 1, 1);
      } catch (const QX_EStreamEndReached&) {
        more = false;
      }
      if (more && b != '\n') m_pending = b;
      c = '\n';
    }
    if (c == '\n') ++m_line;
    out[n++] = static_cast<QX_TUInt8>(c);
    if (c == '\n') break;
  }
  return n;
}

void QX_TTextStream::WriteAll(const void* data, QX_TUInt32 length) {
  const char* p = static_cast<const char*>(data);
  m_line += static_cast<QX_TUInt32>(std::count(p, p + length, '\n'));
  Target().Write(data, length);
}

// Uses ReadSome because Read would raise at the end. An empty line returns true and the end of the
// data false, both with line empty; a last line without \n still returns true.
bool QX_TTextStream::ReadLine(QX_TString& line) {
  std::string bytes;
  char c;
  bool any = false;
  while (ReadSome(&c, 1) == 1) {
    any = true;
    if (c == '\n') break;
    bytes.push_back(c);
  }
  line = QX_TString(bytes.c_str(), static_cast<int>(bytes.size()));
  return any;
}

QX_TTextStream& QX_TTextStream::WriteText(const QX_TString& text) {
  const char* utf8 = text.ToUTF8();
  Write(utf8, static_cast<QX_TUInt32>(std::strlen(utf8)));
  return *this;
}
