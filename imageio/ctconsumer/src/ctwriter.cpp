// The CT and LP writer over a temporary file beside the target.
#include "ctconsumer/ctwriter.h"

#include <cerrno>
#include <cstring>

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
      }
    }
  }
  if (!file) IOG_RAISE(ECTWriter_CannotOpenFile(QX_TString("Cannot open file for writing!"), Data(target)));
}

TCTWriter::~TCTWriter() { Remove(); }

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
  if (ct) {
    if (count == 0 || count > static_cast<QX_TUInt32>(kCTLP_RowSamplesMax))
      IOG_RAISE(ECTWriter_CannotInitialise(QX_TString("Cannot initialize CT writer!")));
    ctcount = count;
    ctcoder = true;
    return;
  }
  runs.clear();
  capacity = count;
  if (mode > 1 || count == 0 || count > static_cast<QX_TUInt32>(3 * kCTLP_RowSamplesMax))
    IOG_RAISE(ECTWriter_CannotInitialise(QX_TString("Cannot initialize LP writer!")));
  try {
    runs.assign(count, 0);
  } catch (const std::bad_alloc&) {
    IOG_RAISE(ECTWriter_CannotInitialise(QX_TString("Cannot initialize LP writer!")));
  }
  lpmode = mode;
  maxentries = 0;
  lpcoder = true;
}

QX_TInt32 TCTWriter::Finish() {
  ctcoder = false;
  if (!lpcoder) return 0;
  lpcoder = false;
  std::vector<QX_TInt32>().swap(runs);
  return maxentries;
}

QX_TInt32 TCTWriter::WriteCTLine(const QX_TUInt8* samples, QX_TInt32 count, QX_TUInt16 stride) {
  CheckFile();
  if (!ctcoder) IOG_RAISE(ECTWriter_NotInitialised(QX_TString("CT writer is not initialized!")));
  if (count < 0 || static_cast<QX_TUInt32>(count) > ctcount) count = static_cast<QX_TInt32>(ctcount);
  record.clear();
  ct_pack_line(samples, count, stride ? stride : 1, record);
  const long long before = Position();
  Put(record.data(), record.size());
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

// Hands one row of `count` entries (pairs in mode 1, positions in mode 0) to the LP coding.
QX_TInt32 TCTWriter::PutLPRow(const QX_TInt32* entries, QX_TInt32 count) {
  if (count < 0) count = 0;
  if (count > maxentries) maxentries = count;
  positions.resize(static_cast<std::size_t>(count));
  record.clear();
  if (lpmode == 1) {
    colours.resize(static_cast<std::size_t>(count));
    for (QX_TInt32 i = 0; i < count; ++i) {
      colours[static_cast<std::size_t>(i)] = entries[2 * i];
      positions[static_cast<std::size_t>(i)] = entries[2 * i + 1];
    }
    lp_encode_row(positions.data(), colours.data(), count, record);
  } else {
    for (QX_TInt32 i = 0; i < count; ++i) positions[static_cast<std::size_t>(i)] = entries[i];
    lp_encode_row(positions.data(), nullptr, count, record);
  }
  const long long before = Position();
  Put(record.data(), record.size());
  return static_cast<QX_TInt32>(Position() - before);
}

QX_TInt32 TCTWriter::WriteLPLine(const void* row, QX_TInt32 count, bool ready, bool sixteen) {
  CheckFile();
  if (!lpcoder) IOG_RAISE(ECTWriter_NotInitialised(QX_TString("LP writer is not initialized!")));
  if (ready) {
    QX_TInt32 n = 0;
    std::memcpy(&n, row, 4);
    // A ready list is believed only as far as the run buffer reaches.
    const QX_TInt64 most = lpmode == 1 ? capacity / 2 : capacity;
    if (n > most) n = static_cast<QX_TInt32>(most);
    std::vector<QX_TInt32> entries(static_cast<std::size_t>(n > 0 ? (lpmode == 1 ? 2 * n : n) : 0));
    if (!entries.empty()) std::memcpy(entries.data(), static_cast<const QX_TUInt8*>(row) + 4, entries.size() * 4);
    return PutLPRow(entries.data(), n);
  }
  const QX_TInt32 n = sixteen ? MakeTransitions16(static_cast<const QX_TUInt16*>(row), count)
                              : MakeTransitions8(static_cast<const QX_TUInt8*>(row), count);
  // Mode 0 lists positions; value runs are written in mode 1 only.
  return PutLPRow(runs.data(), n);
}

QX_TInt32 TCTWriter::WriteLPBitmapLine(const void* row, QX_TInt32 count, bool ready) {
  CheckFile();
  if (!lpcoder) IOG_RAISE(ECTWriter_NotInitialised(QX_TString("LP writer is not initialized!")));
  if (ready) return WriteLPLine(row, count, true, false);
  const auto* bits = static_cast<const QX_TUInt8*>(row);
  QX_TUInt32 filled = 0;
  QX_TInt32 x = 0;
  auto set = [&](QX_TInt32 i) { return (bits[i >> 3] >> (7 - (i & 7))) & 1; };
  while (x < count && filled + 2 <= capacity) {
    while (x < count && !set(x)) ++x;
    if (x >= count) break;
    runs[filled++] = x;
    while (x < count && set(x)) ++x;
    runs[filled++] = x;
  }
  return PutLPRow(runs.data(), static_cast<QX_TInt32>(filled));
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
