// Raster block handles and their spill files.
#include "compositing/ctlpblockhandle.h"

#include <sys/stat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "ADT/Exception.h"
#include "reuse/qx_file_utf8.h"
#include "reuse/qx_messages.h"

namespace {

// Size of each spill buffer and of each read. The encoded bytes do not depend on it, so another
// value still reads existing files, but LWQ_SpillEncode needs at least 16.
constexpr std::size_t kPiece = 65536;

std::int32_t BitsOf(std::int32_t bits) { return bits == 1 ? 1 : 8; }

std::int32_t SizeOf(std::int32_t planes, std::int32_t rows, std::int32_t columns, std::int32_t bits) {
  // One-bit lines are rounded up to whole bytes, so 9 columns take 2.
  const std::int64_t bpl = BitsOf(bits) == 1 ? (static_cast<std::int64_t>(columns) - 1) / 8 + 1 : columns;
  const std::int64_t size =
      static_cast<std::int64_t>(std::max(planes, 0)) * std::max<std::int64_t>(bpl, 0) * std::max(rows, 0);
  // The product is formed in 64 bits because the block size is a 32-bit number: 4 planes of 30000
  // x 30000 bytes are 3,600,000,000 and raise here instead of wrapping.
  if (size > INT32_MAX)
    throw ADT::TGenericException("LWQ_TCtLpBlockHandle::LWQ_TCtLpBlockHandle ()", ADT::kGenericFailure,
                                 "ctlpblockhandle", __LINE__);
  return static_cast<std::int32_t>(size);
}

const char* const kSaveText = "void LWQ_TCtLpBlockHandle::Save (const unsigned char &memBuf)";
const char* const kRestoreText = "void LWQ_TCtLpBlockHandle::Restore (unsigned char &memBuf)";
// A template that always allows another attempt must not keep a failing save going for ever.
constexpr int kMaxAttempts = 16;

[[noreturn]] void Raise(const char* text, int line) {
  throw ADT::TGenericException(text, ADT::kGenericFailure, "ctlpblockhandle", line);
}

// The process's two spill buffers, one for writing and one for reading.
std::uint8_t* WriteBuffer() {
  // Shared by all handles, so one save has to be done with it before another begins. Restores use
  // the other buffer and leave it alone.
  static std::uint8_t buffer[kPiece];
  return buffer;
}
std::uint8_t* ReadBuffer() {
  static std::uint8_t buffer[kPiece];
  return buffer;
}

// Eight bytes at p (any alignment), first byte lowest.
inline std::uint64_t Load(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;

// The first index j >= from (from >= 1) with d[j] == d[j - 1], or n; sixteen or eight bytes at
// a time.
inline std::size_t NextRepeat(const std::uint8_t* d, std::size_t from, std::size_t n) {
  std::size_t j = from;
  // Stretches are mostly short: one word first.
  if (j + 8 <= n) {
    const std::uint64_t x = Load(d + j) ^ Load(d + j - 1);
    // A byte of x is zero where a byte equals its predecessor; subtracting one then sets its high
    // bit. The borrow can also flag a higher byte: for 05 00 01, lowest first, both 00 and 01 are
    // flagged. Only the lowest flag is therefore used, here byte 1.
    const std::uint64_t zero = (x - kOnes) & ~x & kHighs;
    if (zero) return j + static_cast<std::size_t>(__builtin_ctzll(zero) >> 3);
    j += 8;
  }
#if defined(__SSE2__)
  for (; j + 16 <= n; j += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + j));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + j - 1));
    const int equal = _mm_movemask_epi8(_mm_cmpeq_epi8(a, b));
    if (equal) return j + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(equal)));
  }
#endif
  for (; j + 8 <= n; j += 8) {
    const std::uint64_t x = Load(d + j) ^ Load(d + j - 1);
    const std::uint64_t zero = (x - kOnes) & ~x & kHighs;  // the lowest flag is exact
    if (zero) return j + static_cast<std::size_t>(__builtin_ctzll(zero) >> 3);
  }
  while (j < n && d[j] != d[j - 1]) ++j;
  return j;
}

// The first index k >= from with d[k] != x, or n.
inline std::size_t RunEnd(const std::uint8_t* d, std::size_t from, std::size_t n, std::uint8_t x) {
  std::size_t k = from;
  // Runs are mostly short: a few bytes one by one first.
  for (const std::size_t stop = std::min(n, from + 4); k < stop; ++k)
    if (d[k] != x) return k;
#if defined(__SSE2__)
  const __m128i all16 = _mm_set1_epi8(static_cast<char>(x));
  for (; k + 16 <= n; k += 16) {
    const int equal =
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + k)), all16));
    // Some byte differs here, so the masked complement is not zero, which __builtin_ctz requires.
    if (equal != 0xFFFF) return k + static_cast<std::size_t>(__builtin_ctz(~static_cast<unsigned>(equal) & 0xFFFFu));
  }
#endif
  // The multiplication repeats x in all eight bytes, so the lowest non-zero byte of the XOR below
  // marks the first byte that ends the run.
  const std::uint64_t all = kOnes * x;
  for (; k + 8 <= n; k += 8) {
    const std::uint64_t y = Load(d + k) ^ all;
    if (y) return k + static_cast<std::size_t>(__builtin_ctzll(y) >> 3);
  }
  while (k < n && d[k] == x) ++k;
  return k;
}

}  // namespace

// ---------------------------------------------------------------- the spill format

bool LWQ_SpillEncode(const std::uint8_t* d, std::size_t n, std::uint8_t* buffer, std::size_t bufferSize,
                     LWQ_TSpillFlush flush, void* context) {
  // A run record takes two value bytes and up to ten count groups, 12 bytes in all. It is written
  // in one go after room() has emptied the buffer, so a buffer must hold a whole record.
  if (bufferSize < 16) return false;
  std::size_t used = 0;
  auto room = [&](std::size_t need) {
    if (used + need <= bufferSize) return true;
    if (!flush(context, buffer, used, false)) return false;
    used = 0;
    return true;
  };
  // Literals are stored as they are; a run is stored as its value twice, then its full length. 41
  // 42 42 42 43 becomes 41 42 42 03 43. A run of two grows to three bytes, because the decoder
  // expects a count after every repeated pair.
  std::size_t i = 0;
  while (i < n) {
    // Singletons up to the start of the next run.
    const std::size_t j = NextRepeat(d, i + 1, n);
    // j is the second byte of the pair, so the byte before it already belongs to the run and must
    // not go out as a literal.
    const std::size_t literalEnd = j < n ? j - 1 : n;
    // Short stretches (the common case in noisy content) as one fixed copy when both sides
    // have room for it; the bytes copied beyond the stretch are overwritten next.
    if (literalEnd - i <= 16 && used + 16 <= bufferSize && i + 16 <= n) {
      std::memcpy(buffer + used, d + i, 16);
      used += literalEnd - i;
      i = literalEnd;
    }
    // Longer stretches are split over as many buffers as they need. After the short copy above, i
    // equals literalEnd and this loop does nothing.
    for (std::size_t at = i; at < literalEnd;) {
      if (used == bufferSize && !room(1)) return false;
      const std::size_t take = std::min(literalEnd - at, bufferSize - used);
      std::memcpy(buffer + used, d + at, take);
      used += take;
      at += take;
    }
    if (j >= n) break;
    // A run from j - 1.
    const std::uint8_t x = d[j - 1];
    const std::size_t k = RunEnd(d, j + 1, n, x);
    std::uint64_t length = k - (j - 1);
    // A length below 128 fits one count byte. When the buffer lacks three free bytes, the general
    // path below takes the short run too, as it can flush.
    if (length < 128 && used + 3 <= bufferSize) {
      buffer[used] = x;
      buffer[used + 1] = x;
      buffer[used + 2] = static_cast<std::uint8_t>(length);
      used += 3;
      i = k;
      continue;
    }
    std::uint8_t groups[10];
    int g = 0;
    // Seven bits per group, collected lowest first but written highest first, with 0x80 on all but
    // the last. A length of 300 gives the groups 2C and 02 and is written as 82 2C.
    do {
      groups[g++] = static_cast<std::uint8_t>(length & 0x7F);
      length >>= 7;
    } while (length);
    if (!room(2 + static_cast<std::size_t>(g))) return false;
    buffer[used++] = x;
    buffer[used++] = x;
    while (g > 0) {
      --g;
      buffer[used++] = static_cast<std::uint8_t>(groups[g] | (g ? 0x80 : 0));
    }
    i = k;
  }
  // The final flush comes even with nothing left to write, so the callback gets its last call for
  // empty input too.
  return flush(context, buffer, used, true);
}

// Refuses a count beyond the remaining output before writing anything. The fixed store needs 16
// free bytes, whatever the count, to stay inside the output.
bool LWQ_TSpillDecoder::Put(std::uint8_t value, std::uint64_t count) {
  const std::size_t room = fSize - fWritten;
  if (count > room) return false;
  if (count <= 16 && room >= 16)
    std::memset(fOut + fWritten, value, 16);  // one fixed store; the bytes past count come next
  else
    std::memset(fOut + fWritten, value, static_cast<std::size_t>(count));
  fWritten += static_cast<std::size_t>(count);
  return true;
}

// Decodes one piece, which may end anywhere, even inside a count. A byte read is held as pending,
// since only its successor tells whether it is a literal or the start of a run. For 41 42 42 03
// 43, 42 releases 41, the second 42 announces the count 3, and 43 stays pending until Finish. An
// error sticks: later calls decode nothing and return it again.
int LWQ_TSpillDecoder::Feed(const std::uint8_t* in, std::size_t n) {
  // The state lives in locals while the piece is decoded: stores of output bytes may alias any
  // member, which would make the compiler reload them after every byte.
  std::uint8_t* const out = fOut;
  const std::size_t size = fSize;
  std::size_t written = fWritten;
  std::uint8_t byte = fByte;
  bool pending = fPending, inCount = fInCount;
  int countBytes = fCountBytes;
  std::uint64_t count = fCount;
  int error = fError;
  auto put = [&](std::uint8_t value, std::uint64_t k) {
    const std::size_t room = size - written;
    if (k > room) return false;
    if (k <= 16 && room >= 16)
      std::memset(out + written, value, 16);  // one fixed store; the bytes past k come next
    else
      std::memset(out + written, value, static_cast<std::size_t>(k));
    written += static_cast<std::size_t>(k);
    return true;
  };
  std::size_t i = 0;
  while (i < n && !error) {
    if (inCount) {
      const std::uint8_t b = in[i++];
      // Five groups carry 35 bits, more than the 32-bit size of a block needs.
      if (++countBytes > 5) {
        error = 218;
        break;
      }
      count = count << 7 | (b & 0x7Fu);
      // Further groups can only make the count larger, so it is refused as soon as it passes the
      // free room. The put below therefore cannot fail.
      if (count > size - written) {
        error = 218;
        break;
      }
      if (!(b & 0x80)) {
        put(byte, count);
        inCount = pending = false;
      }
      continue;
    }
    if (!pending) {
      byte = in[i++];
      pending = true;
      continue;
    }
    // Literals: every byte that differs from its predecessor writes the predecessor.
    const std::size_t j = in[i] == byte ? i : NextRepeat(in, i + 1, n);
    const std::size_t literals = j - i;  // the pending byte and in[i .. j - 2]
    if (literals) {
      // The last byte of the stretch is not written but becomes the pending one, as the next byte,
      // perhaps in the next piece, may repeat it.
      const std::uint8_t last = in[j - 1];
      const std::size_t room = size - written;
      if (literals > room) {
        error = 218;
        break;
      }
      out[written] = byte;
      // The copy starts one byte after the pending byte, hence 17 bytes of room for 16 copied; the
      // test on i keeps the read inside the piece.
      if (literals <= 16 && room >= 17 && i + 16 <= n)
        std::memcpy(out + written + 1, in + i, 16);  // one fixed copy; the rest is written next
      else
        std::memcpy(out + written + 1, in + i, literals - 1);
      written += literals;
      byte = last;
    }
    i = j;
    if (i < n) {  // in[i] repeats the pending byte: a count follows
      ++i;
      if (i < n && !(in[i] & 0x80)) {  // a one-byte count
        if (!put(byte, in[i])) {
          error = 218;
          break;
        }
        ++i;
        pending = false;
        continue;
      }
      // The count has several bytes or starts in the next piece, so the byte-by-byte branch at the
      // top of the loop collects it.
      inCount = true;
      count = 0;
      countBytes = 0;
    }
  }
  fWritten = written;
  fByte = byte;
  fPending = pending;
  fInCount = inCount;
  fCountBytes = countBytes;
  fCount = count;
  fError = error;
  return error;
}

// Must follow the last Feed, as it writes the literal still pending. Input that ends inside a
// count, or output that does not fill the block exactly, is an error; RestoreFromFile passes the
// code on as the exception's line.
int LWQ_TSpillDecoder::Finish() {
  if (fError) return fError;
  if (fInCount) return fError = 212;
  if (fPending) {
    fPending = false;
    if (!Put(fByte, 1)) return fError = 218;
  }
  return fWritten == fSize ? 0 : (fError = 218);
}

// ---------------------------------------------------------------- the handle

LWQ_TCtLpBlockHandle::LWQ_TCtLpBlockHandle(std::int32_t planes, std::int32_t rows, std::int32_t columns,
                                           std::int32_t bits, std::int32_t layout, LWQ_TMemoryBlockPool* pool,
                                           LWQ_TFilenameTemplate* filenames, bool solidReads)
    : LWQ_TMemoryBlockHandle(SizeOf(planes, rows, columns, bits), pool),
      fRows(rows),
      fColumns(columns),
      fPlanes(planes),
      fBits(BitsOf(bits)),
      fFilenames(filenames),
      fLayout(layout == kLWQ_LayoutPixel && BitsOf(bits) == 1 ? kLWQ_LayoutLine : layout),
      fSolidReads(solidReads ? 1 : 0) {}

// Copies the contents under a write lock on the new block and a read lock on the other, undoing
// the first when the second fails. The other's file instance is not taken over, because each
// handle removes its own file. A solid block needs only its value.
LWQ_TCtLpBlockHandle::LWQ_TCtLpBlockHandle(LWQ_TCtLpBlockHandle& other)
    : LWQ_TMemoryBlockHandle(other),
      fRows(other.fRows),
      fColumns(other.fColumns),
      fPlanes(other.fPlanes),
      fBits(other.fBits),
      fLineStride(other.fLineStride),
      fPixelStride(other.fPixelStride),
      fPlaneStride(other.fPlaneStride),
      fFilenames(other.fFilenames),
      fLayout(other.fLayout),
      fSolidReads(other.fSolidReads),
      fSolid(other.fSolid),
      fSolidValue(other.fSolidValue) {
  if (fSolid) return;
  static const char* const kText = "LWQ_TCtLpBlockHandle::LWQ_TCtLpBlockHandle (LWQ_TCtLpBlockHandle &handle)";
  std::uint8_t* to = LockForWrite();
  if (!to) Raise(kText, 35);
  const std::uint8_t* from = nullptr;
  try {
    from = other.LockForRead();
  } catch (...) {
    Unlock();
    throw;
  }
  if (!from) {
    Unlock();
    Raise(kText, 45);
  }
  std::memcpy(to, from, static_cast<std::size_t>(Size()));
  other.Unlock();
  Unlock();
}

LWQ_TCtLpBlockHandle::~LWQ_TCtLpBlockHandle() {
  // An exception leaving a destructor would end the program, so a failed cleanup is dropped.
  try {
    CleanupFile();
  } catch (...) {
  }
}

// A solid block is read without its memory: the caller gets the address of the single value byte
// and must step by the strides, which Save has set to zero. Such reads are counted to hold off
// writers.
const std::uint8_t* LWQ_TCtLpBlockHandle::LockForRead() {
  if (SolidReadable()) {
    ++fSolidReadsOut;
    return &fSolidValue;
  }
  return LWQ_TMemoryBlockHandle::LockForRead();
}

std::uint8_t* LWQ_TCtLpBlockHandle::LockForWrite() {
  // A write would end the solid state while a reader still points at the value byte, and that
  // reader's Unlock would then go to the base class instead of lowering the count.
  if (fSolidReadsOut > 0) return nullptr;
  std::uint8_t* p = LWQ_TMemoryBlockHandle::LockForWrite();
  // Cleared only once the lock is held, so a failed lock leaves the block solid with its value.
  if (p) fSolid = 0;
  return p;
}

void LWQ_TCtLpBlockHandle::Unlock() {
  if (SolidReadable()) {
    if (fSolidReadsOut > 0) --fSolidReadsOut;
    return;
  }
  LWQ_TMemoryBlockHandle::Unlock();
}

// Strides are byte distances. For 3 planes, 5 rows and 10 columns at 8 bits, the line, pixel and
// plane strides are 30, 3, 1 in pixel layout, 30, 1, 10 in line layout and 10, 1, 50 in planar
// layout. One-bit pixels have no whole-byte step, hence -1.
void LWQ_TCtLpBlockHandle::SetStrides() {
  const std::int32_t bpl = BytesPerLine();
  switch (fLayout) {
    case kLWQ_LayoutPixel:
      fLineStride = fColumns * fPlanes;
      fPixelStride = fPlanes;
      fPlaneStride = 1;
      break;
    case kLWQ_LayoutLine:
      fLineStride = bpl * fPlanes;
      fPixelStride = fBits == 8 ? 1 : -1;
      fPlaneStride = bpl;
      break;
    case kLWQ_LayoutPlanar:
      fLineStride = bpl;
      fPixelStride = fBits == 8 ? 1 : -1;
      fPlaneStride = bpl * fRows;
      break;
    default:
      fLineStride = fPixelStride = fPlaneStride = -1;
      break;
  }
}

bool LWQ_TCtLpBlockHandle::RestoreFromSolid(std::uint8_t* buffer) {
  if (!fSolid) return false;
  std::memset(buffer, fSolidValue, static_cast<std::size_t>(Size()));
  // Save left the strides at zero; the buffer now holds every byte, so they must be real again.
  SetStrides();
  return true;
}

void LWQ_TCtLpBlockHandle::Restore(std::uint8_t* buffer) {
  if (!RestoreFromSolid(buffer)) RestoreFromFile(buffer);
}

// A block whose bytes are all equal, which includes an empty one, is kept as one value without a
// file; any earlier file is removed. Anything else is spilled.
void LWQ_TCtLpBlockHandle::Save(const std::uint8_t* buffer) {
  const std::size_t n = static_cast<std::size_t>(Size());
  bool uniform = true;
  for (std::size_t i = 1; i < n && uniform; ++i) uniform = buffer[i] == buffer[0];
  if (uniform) {
    fSolid = 1;
    fSolidValue = n ? buffer[0] : 0;
    fLineStride = fPixelStride = fPlaneStride = 0;
    CleanupFile();
    return;
  }
  SaveToFile(buffer);
}

void LWQ_TCtLpBlockHandle::CleanupFile() {
  // An instance of zero means that there is no file, so repeated calls do nothing.
  if (!fInstance || !fFilenames) return;
  std::string name;
  fFilenames->FileNameForInstance(name, fInstance);
  QX_RemoveFileUtf8(name.c_str());
  // Released after the removal, since the file's name is built from the instance.
  fFilenames->ReleaseInstanceParameter(fInstance);
  fInstance = 0;
}

namespace {

struct Writer {
  std::FILE* file;
  int line = 0;
};

bool WritePiece(void* context, const std::uint8_t* bytes, std::size_t count, bool last) {
  auto* w = static_cast<Writer*>(context);
  if (count && std::fwrite(bytes, 1, count, w->file) != count) {
    // The callback can only answer true or false, so the number for the exception travels back in
    // the Writer.
    w->line = last ? 385 : 295;
    return false;
  }
  return true;
}

}  // namespace

void LWQ_TCtLpBlockHandle::SaveToFile(const std::uint8_t* buffer) {
  if (!fFilenames) Raise(kSaveText, 274);
  // A block that already has a file keeps its instance and overwrites that file.
  if (!fInstance) fInstance = fFilenames->InstanceParameterForNewFile();
  std::string name;
  fFilenames->FileNameForInstance(name, fInstance);
  bool refused = false;
  for (int attempt = 1;; ++attempt) {
    int line = 0;
    std::FILE* f = QX_OpenFileUtf8(name.c_str(), "wb");
    if (!f) {
      line = 274;
    } else {
      // The reserved file is the user's alone; a file made anew by this open is made so too.
      fchmod(fileno(f), 0600);
      Writer w{f};
      if (!LWQ_SpillEncode(buffer, static_cast<std::size_t>(Size()), WriteBuffer(), kPiece, WritePiece, &w))
        line = w.line ? w.line : 295;
      // Closing writes out what stdio still holds, so a full disk may show only here. An earlier
      // failure keeps its own number.
      if (std::fclose(f) != 0 && !line) line = 389;
      if (line) QX_RemoveFileUtf8(name.c_str());
    }
    if (!line) return;
    if (refused || attempt >= kMaxAttempts) {
      QX_MessageError("ERROR-IMAGE TILE CACHE: CANNOT SAVE %s TO TEMP FOLDER", name.c_str());
      Raise(kSaveText, line);
    }
    // A refusal does not raise at once: one last attempt follows, and only its failure is
    // reported.
    refused = !fFilenames->RetryAfterSaveFailure();
  }
}

void LWQ_TCtLpBlockHandle::RestoreFromFile(std::uint8_t* buffer) {
  // Without a file the buffer is left as it is.
  if (!fInstance || !fFilenames) return;
  std::string name;
  fFilenames->FileNameForInstance(name, fInstance);
  bool refused = false;
  for (int attempt = 1;; ++attempt) {
    int line = 0;
    std::FILE* f = QX_OpenFileUtf8(name.c_str(), "rb");
    if (!f) {
      line = 164;
    } else {
      // Each attempt has a new decoder and so fills the buffer from its start again, whatever a
      // failed one left there.
      LWQ_TSpillDecoder decoder(buffer, static_cast<std::size_t>(Size()));
      std::uint8_t* piece = ReadBuffer();
      while (!line) {
        const std::size_t got = std::fread(piece, 1, kPiece, f);
        if (got) line = decoder.Feed(piece, got);
        // A short read means the end of the file or a read error; ferror tells them apart below.
        if (got < kPiece) break;
      }
      if (!line && std::ferror(f)) line = 218;
      if (!line) line = decoder.Finish();
      if (std::fclose(f) != 0 && !line) line = 221;
      // A spill file that cannot be read back is of no further use.
      if (line) QX_RemoveFileUtf8(name.c_str());
    }
    if (!line) return;
    if (refused || attempt >= kMaxAttempts) {
      QX_MessageError("ERROR-IMAGE TILE CACHE: CANNOT RESTORE %s FROM TEMP FOLDER", name.c_str());
      Raise(kRestoreText, line);
    }
    refused = !fFilenames->RetryAfterRestoreFailure(name.c_str());
  }
}
