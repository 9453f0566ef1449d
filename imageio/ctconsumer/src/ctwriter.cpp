// The CT and LP writer over a temporary file beside the target.
#include "ctconsumer/ctwriter.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

#include <libgro/ctlp_lines.h>

CTW_EXCEPTION_FAMILY(IOB_IMPLEMENT_EXCEPTION)

namespace {
QX_TAny Data(const std::string& text) { return QX_TAny(QX_TString(text.c_str())); }
}  // namespace

TCTWriter::TCTWriter(const QX_TString& name) {
  target = name.ToUTF8();
  if (!target.empty()) {
    std::string pattern = target + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0) {
      file = ::fdopen(fd, "w+b");
      if (!file) {
        ::close(fd);
        ::unlink(pattern.c_str());
      } else {
        temporary = pattern;
        // Rows go out in pieces of a megabyte, not in one write call per 4 KiB.
        try {
          fileBuffer.resize(std::size_t{1} << 20);
          std::setvbuf(file, fileBuffer.data(), _IOFBF, fileBuffer.size());
        } catch (const std::bad_alloc&) {
        }
      }
    }
  }
  if (!file) IOG_RAISE(ECTWriter_CannotOpenFile(QX_TString("Cannot open file for writing!"), Data(target)));
  // A trial coder: when the coder library cannot allocate, the file is given up at once.
  CTLP_CT_CODER* trial = ctlp_ct_open(file, 4096);
  if (!trial) {
    Remove();
    IOG_RAISE(ECTWriter_CannotInitialise(QX_TString("Cannot initialize ctlp writer!")));
  }
  ctlp_ct_close(trial);
}

TCTWriter::~TCTWriter() {
  ctlp_ct_close(ctcoder);
  ctlp_lp_close(lpcoder, nullptr);
  Remove();
}

void TCTWriter::Remove() {
  if (!file) return;
  std::fclose(file);
  file = nullptr;
  ::unlink(temporary.c_str());
}

void TCTWriter::Fail() {
  failed = true;
  IOG_RAISE(ECTWriter_CannotWrite(QX_TString("Cannot write file!"), Data(target)));
}

void TCTWriter::Close() {
  if (!file) return;
  // The coders write to the file: they end with it.
  ctlp_ct_close(ctcoder);
  ctcoder = nullptr;
  ctlp_lp_close(lpcoder, nullptr);
  lpcoder = nullptr;
  if (!keep) {
    Remove();
    return;
  }
  bool ok = !failed && std::fflush(file) == 0 && !std::ferror(file) && ::fsync(fileno(file)) == 0;
  ok = std::fclose(file) == 0 && ok;
  file = nullptr;
  if (ok) {
    // The temporary was made with mode 0600; the file takes the usual mode of a new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ok = ::chmod(temporary.c_str(), 0666 & ~mask) == 0 && std::rename(temporary.c_str(), target.c_str()) == 0;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    Fail();
  }
}

void TCTWriter::Put(const void* data, std::size_t size) {
  if (size > 0 && std::fwrite(data, 1, size, file) != size) Fail();
}

void TCTWriter::PlaceAt(QX_TUInt32 position) {
  if (::fseeko(file, static_cast<off_t>(position), SEEK_SET) != 0) Fail();
}

void TCTWriter::CheckFile() const {
  if (!file) IOG_RAISE(ECTWriter_NotCreated(QX_TString("File is not opened!")));
}

long long TCTWriter::Position() const { return static_cast<long long>(::ftello(file)); }

void TCTWriter::Initialise(QX_TUInt32 count, bool ct, QX_TUInt8 mode) {
  // After Close there is no file for a coder: every later write raises ECTWriter_NotCreated.
  if (!file) return;
  if (ct) {
    ctlp_ct_close(ctcoder);
    ctcoder = count <= static_cast<QX_TUInt32>(kCTLP_RowSamplesMax)
                  ? ctlp_ct_open(file, static_cast<std::int32_t>(count))
                  : nullptr;
    if (!ctcoder) IOG_RAISE(ECTWriter_CannotInitialise(QX_TString("Cannot initialize CT writer!")));
    return;
  }
  std::vector<QX_TInt32>().swap(runs);
  capacity = count;
  ctlp_lp_close(lpcoder, nullptr);
  lpcoder = nullptr;
  if (mode > 1 || count == 0 || count > static_cast<QX_TUInt32>(3 * kCTLP_RowSamplesMax))
    IOG_RAISE(ECTWriter_CannotInitialise(QX_TString("Cannot initialize LP writer!")));
  try {
    runs.assign(count, 0);
  } catch (const std::bad_alloc&) {
    IOG_RAISE(ECTWriter_CannotInitialise(QX_TString("Cannot initialize LP writer!")));
  }
  lpcoder = ctlp_lp_open(file, mode, static_cast<std::int32_t>(count));
  if (!lpcoder) IOG_RAISE(ECTWriter_CannotInitialise(QX_TString("Cannot initialize LP writer!")));
  lpmode = mode;
}

QX_TInt32 TCTWriter::Finish() {
  ctlp_ct_close(ctcoder);
  ctcoder = nullptr;
  if (!lpcoder) return 0;
  std::vector<QX_TInt32>().swap(runs);
  std::int32_t largest = 0;
  ctlp_lp_close(lpcoder, &largest);
  lpcoder = nullptr;
  return largest;
}

QX_TInt32 TCTWriter::WriteCTLine(const QX_TUInt8* samples, QX_TInt32 count, QX_TUInt16 stride) {
  CheckFile();
  const long long before = Position();
  if (!ctcoder) IOG_RAISE(ECTWriter_NotInitialised(QX_TString("CT writer is not initialized!")));
  // A count beyond the coder's rows is cut to them by the coder.
  if (count < 0) count = 0;
  if (ctlp_ct_write_line(ctcoder, samples, count, stride ? stride : 1) < 0) Fail();
  return static_cast<QX_TInt32>(Position() - before);
}

template <class T>
QX_TInt32 TCTWriter::MakeTransitions(const T* s, QX_TInt32 n) {
  const QX_TUInt32 limit = capacity / 2;
  QX_TUInt32 count = 0;
  if (n < 1) return 0;
  QX_TUInt32 v = s[0];
  for (QX_TInt32 k = 1; k < n; ++k) {
    if (s[k] == v) continue;
    if (count >= limit) IOG_RAISE(ECTWriter_MaxNumberOfTransitionsExceeded());
    runs[2 * count] = static_cast<QX_TInt32>(v);
    runs[2 * count + 1] = k;
    ++count;
    v = s[k];
  }
  if (count >= limit) IOG_RAISE(ECTWriter_MaxNumberOfTransitionsExceeded());
  if (v != 0) {
    runs[2 * count] = static_cast<QX_TInt32>(v);
    runs[2 * count + 1] = n;
    ++count;
  }
  return static_cast<QX_TInt32>(count);
}

QX_TInt32 TCTWriter::MakeTransitions8(const QX_TUInt8* s, QX_TInt32 n) { return MakeTransitions(s, n); }
QX_TInt32 TCTWriter::MakeTransitions16(const QX_TUInt16* s, QX_TInt32 n) { return MakeTransitions(s, n); }

// Hands one row of `count` entries (pairs in mode 1, positions in mode 0) to the LP coder.
QX_TInt32 TCTWriter::PutLPRow(const QX_TInt32* entries, QX_TInt32 count) {
  const long long before = Position();
  if (ctlp_lp_write_line(lpcoder, entries, count) < 0) Fail();
  return static_cast<QX_TInt32>(Position() - before);
}

// A ready transition list: a 32-bit entry count, then the entries. It is believed only as far
// as the run buffer reaches. A negative count is written as an empty row: the coder's mark for
// it (00 00) is the end of the image's data to every reader, and the rows after it would be lost.
QX_TInt32 TCTWriter::WriteReadyList(const void* row) {
  QX_TInt32 n = 0;
  std::memcpy(&n, row, 4);
  const QX_TInt64 most = lpmode == 1 ? capacity / 2 : capacity;
  if (n < 0) n = 0;
  if (n > most) n = static_cast<QX_TInt32>(most);
  const std::size_t words = static_cast<std::size_t>(lpmode == 1 ? 2 * n : n);
  if (words > 0) std::memcpy(runs.data(), static_cast<const QX_TUInt8*>(row) + 4, words * 4);
  return PutLPRow(runs.data(), n);
}

QX_TInt32 TCTWriter::WriteLPLine(const void* row, QX_TInt32 count, bool ready, bool sixteen) {
  CheckFile();
  if (!lpcoder) IOG_RAISE(ECTWriter_NotInitialised(QX_TString("LP writer is not initialized!")));
  if (ready) return WriteReadyList(row);
  const QX_TInt32 n = sixteen ? MakeTransitions16(static_cast<const QX_TUInt16*>(row), count)
                              : MakeTransitions8(static_cast<const QX_TUInt8*>(row), count);
  return PutLPRow(runs.data(), n);
}

QX_TInt32 TCTWriter::WriteLPBitmapLine(const void* row, QX_TInt32 count, bool ready) {
  CheckFile();
  if (!lpcoder) IOG_RAISE(ECTWriter_NotInitialised(QX_TString("LP writer is not initialized!")));
  if (ready) return WriteReadyList(row);
  const QX_TInt32 filled = ctlp_bits_to_transitions(static_cast<const QX_TUInt8*>(row), count, runs.data(),
                                                    static_cast<QX_TInt32>(capacity));
  return PutLPRow(runs.data(), filled);
}

void TCTWriter::WriteHeader(const QX_TUInt8* header, QX_TUInt32 position) {
  CheckFile();
  PlaceAt(position);
  Put(header, 512);
}

bool TCTWriter::ReadHeader(QX_TUInt8* header, QX_TUInt32 position, int ident) {
  CheckFile();
  std::memset(header, 0, 512);
  // The rows written so far go out first; a failure there is a failed write.
  if (std::fflush(file) != 0 || std::ferror(file)) Fail();
  PlaceAt(position);
  const std::size_t got = std::fread(header, 1, 512, file);
  std::clearerr(file);
  return got >= 2 && (header[0] | (header[1] << 8)) == ident;
}

QX_TUInt32 TCTWriter::Seek(QX_TUInt32 position) {
  CheckFile();
  PlaceAt(position);
  return position;
}

QX_TInt32 TCTWriter::WriteNumber(QX_TInt32 value) {
  CheckFile();
  // The fewest 7-bit groups that hold the value in two's complement.
  int groups = 1;
  while (groups < 5) {
    const QX_TInt64 low = -(QX_TInt64{1} << (7 * groups - 1)), high = (QX_TInt64{1} << (7 * groups - 1)) - 1;
    if (value >= low && value <= high) break;
    ++groups;
  }
  QX_TUInt8 bytes[5];
  const auto u = static_cast<QX_TUInt32>(value);
  for (int g = 0; g < groups; ++g) {
    const int shift = 7 * (groups - 1 - g);
    bytes[g] = static_cast<QX_TUInt8>(((shift < 32 ? u >> shift : (value < 0 ? ~0u : 0u)) & 0x7F) |
                                      (g + 1 < groups ? 0x80 : 0));
  }
  Put(bytes, static_cast<std::size_t>(groups));
  return groups;
}

QX_TInt32 TCTWriter::WriteU16(QX_TUInt16 value) {
  CheckFile();
  const QX_TUInt8 b[2] = {static_cast<QX_TUInt8>(value), static_cast<QX_TUInt8>(value >> 8)};
  Put(b, 2);
  return 2;
}

QX_TInt32 TCTWriter::WriteU32(QX_TUInt32 value) {
  CheckFile();
  const QX_TUInt8 b[4] = {static_cast<QX_TUInt8>(value), static_cast<QX_TUInt8>(value >> 8),
                          static_cast<QX_TUInt8>(value >> 16), static_cast<QX_TUInt8>(value >> 24)};
  Put(b, 4);
  return 4;
}

QX_TInt32 TCTWriter::WriteBytes(const void* data, QX_TInt32 size) {
  CheckFile();
  if (size > 0) Put(data, static_cast<std::size_t>(size));
  return size;
}
