// Packed row formats: value rows, byte rows, bitmap rows and the number code.
#include "odl/packrows.h"

#include <algorithm>
#include <new>
#include <vector>

namespace odl {

namespace {

// Codes sorted numbers, 8-bit samples and single bits in compact rows. Value rows and byte rows go
// to a file as a number code for the length, then that many code bytes, built first in a buffer
// the row object owns; the bit row functions work in memory alone. A written row has at least one
// code byte, so a zero first byte is free to mark the end of data or, for value rows, a repeat.
// Reading and writing through one ValueRows share its buffer, and a repeat needs the row last read
// to be still in it.
constexpr std::uint32_t kCodeLimit = 1u << 21;

// Appends the 1- to 3-byte number code of n (< 2^21).
std::uint8_t* PutVarint(std::uint8_t* p, std::uint32_t n) {
  // The highest 7-bit group comes first, and bit 7 says that another byte follows: 300 gives 0x82
  // 0x2C, as 300 >> 7 is 2 and 44 remains.
  if (n >= 16384) *p++ = static_cast<std::uint8_t>(0x80 | (n >> 14));
  if (n >= 128) *p++ = static_cast<std::uint8_t>(0x80 | ((n >> 7) & 0x7F));
  *p++ = static_cast<std::uint8_t>(n & 0x7F);
  return p;
}

// Reads a number code from codes[pos..end); false when it runs past the end or past 32 bits.
bool GetVarint(const std::uint8_t* codes, long end, long& pos, std::uint32_t& n) {
  std::uint64_t v = 0;
  for (;;) {
    if (pos >= end) return false;
    const std::uint8_t b = codes[pos++];
    v = (v << 7) | (b & 0x7F);
    // Checked after each group, so v is below 2^32 before the next shift and 64 bits can't
    // overflow, however many bytes ask for another.
    if (v > 0xFFFFFFFFull) return false;
    if (!(b & 0x80)) break;
  }
  n = static_cast<std::uint32_t>(v);
  return true;
}

}  // namespace

// Refuses a number of 2^21 or more before the file is touched, since three bytes can't hold it.
int Varint_Write(FDB_FILE* file, std::uint32_t number) {
  if (number >= kCodeLimit) return -1;
  std::uint8_t bytes[3];
  const long n = PutVarint(bytes, number) - bytes;
  return fdb_write(file, bytes, static_cast<std::size_t>(n)) == 0 ? 0 : -1;
}

// Accepts up to 32 bits, more than Varint_Write produces. The wide return type keeps 0xFFFFFFFF
// apart from the error value -1.
long long Varint_Read(FDB_FILE* file) {
  std::uint64_t v = 0;
  for (;;) {
    const int b = fdb_getc(file);
    if (b < 0) return -1;
    v = (v << 7) | static_cast<unsigned>(b & 0x7F);
    if (v > 0xFFFFFFFFull) return -1;
    if (!(b & 0x80)) return static_cast<long long>(v);
  }
}

// ---------------------------------------------------------------- value rows

struct ValueRows {
  FDB_FILE* file = nullptr;
  // 0 codes single values, 1 codes pairs in which the second member is the sorted one.
  int mode = 0;
  // Counts values in mode 0 and pairs in mode 1.
  long maxCount = 0;
  long capacity = 0;  // bytes of the code buffer
  std::vector<std::uint8_t> codes;
  long codeCount = 0;  // code bytes of the last row read (kept for repeats)
  // A repeat is refused until this is set, as there would be no codes to repeat.
  bool haveRow = false;
  // Deliveries of the buffered row still due before the file is read again.
  std::uint32_t repeats = 0;
  long largest = 0;
};

ValueRows* ValueRows_New(FDB_FILE* file, int mode, long maxCount) {
  if ((mode != 0 && mode != 1) || maxCount < 1 || maxCount > (1L << 24)) return nullptr;
  auto* rows = new (std::nothrow) ValueRows;
  if (!rows) return nullptr;
  rows->file = file;
  rows->mode = mode;
  rows->maxCount = maxCount;
  // The worst row: 3 code bytes a value; a pair adds up to 3 for its first (a number code of
  // up to 2^21), so 6 a pair; then the row end.
  rows->capacity = maxCount * (mode == 0 ? 3 : 6) + 2;
  try {
    rows->codes.resize(static_cast<std::size_t>(rows->capacity) + 3);
  } catch (const std::bad_alloc&) {
    delete rows;
    return nullptr;
  }
  return rows;
}

// A null object is allowed and reports 0. The file is not closed here.
int ValueRows_Free(ValueRows* rows, long* largest) {
  if (largest) *largest = rows ? rows->largest : 0;
  delete rows;
  return 0;
}

// Codes each value as its difference from the one before, starting from 0. In mode 0 the values 5,
// 5, 300 become 05, 00 01, 82 27 and the row end 00 00, so 7 is written ahead of them and
// returned. A negative count writes the end of data instead; a count of 0 is a real row of two
// code bytes.
long ValueRows_Write(ValueRows* rows, const std::uint32_t* values, long count) {
  if (!rows) return -1;
  if (count < 0) {
    const std::uint8_t end[2] = {0, 0};
    return fdb_write(rows->file, end, 2) == 0 ? 0 : -1;
  }
  if (count > rows->maxCount) return -1;
  std::uint8_t* p = rows->codes.data();
  std::uint32_t previous = 0;
  const int stride = rows->mode == 0 ? 1 : 2;
  for (long i = 0; i < count; ++i) {
    const std::uint32_t v = values[i * stride + stride - 1];
    // Values may repeat but not fall, and a step must stay below 2^21; this holds for the first
    // value too. The codes are still only in the buffer, so a refused row leaves the file
    // unchanged.
    if (v < previous || v - previous >= kCodeLimit) return -1;
    const std::uint32_t d = v - previous;
    previous = v;
    // The number code of 0 is a lone zero byte, which here opens a marker, so an equal value gets
    // a marker of its own.
    if (d == 0) {
      *p++ = 0x00;
      *p++ = 0x01;
    } else {
      p = PutVarint(p, d);
    }
    if (rows->mode == 1) {
      // The unsorted member is stored whole after the difference. It may be 0, because the reader
      // takes a plain number at this place and looks for no marker.
      const std::uint32_t first = values[i * 2];
      if (first >= kCodeLimit) return -1;
      p = PutVarint(p, first);
    }
  }
  *p++ = 0x00;
  *p++ = 0x00;
  const long n = p - rows->codes.data();
  // The length goes first and counts the two row end bytes. A length of 2^21 or more fails here
  // with nothing written.
  if (Varint_Write(rows->file, static_cast<std::uint32_t>(n)) != 0 ||
      fdb_write(rows->file, rows->codes.data(), static_cast<std::size_t>(n)) != 0)
    return -1;
  rows->largest = std::max(rows->largest, count);
  return n;
}

// Stands for r further copies of the preceding row. ValueRows_Read then delivers them from its
// buffer without reading codes again.
int ValueRows_WriteRepeat(ValueRows* rows, std::uint32_t r) {
  if (!rows || r >= kCodeLimit) return -1;
  const std::uint8_t marker[2] = {0, 1};
  return fdb_write(rows->file, marker, 2) == 0 && Varint_Write(rows->file, r) == 0 ? 0 : -1;
}

namespace {

// Reads the next record: 1 a row (codes in the buffer) or a pending repeat, 0 the end of data
// (moved back so it stays visible), or the negative error of ValueRows_Read.
long NextRecord(ValueRows* rows) {
  // The codes of the last row are still in the buffer, so a pending repeat needs no file access.
  if (rows->repeats > 0) {
    --rows->repeats;
    return 1;
  }
  for (;;) {
    const int b = fdb_getc(rows->file);
    if (b < 0) return -3;
    if (b == 0) {
      const int marker = fdb_getc(rows->file);
      if (marker < 0) return -3;
      if (marker == 0) {
        fdb_skip(rows->file, -2);
        return 0;
      }
      if (marker != 1) return -4;
      const long long r = Varint_Read(rows->file);
      if (r < 0 || !rows->haveRow) return -3;
      // A repeat of zero rows delivers nothing, so the next record is looked at.
      if (r == 0) continue;
      // This call delivers the first copy: r = 3 leaves 2 pending.
      rows->repeats = static_cast<std::uint32_t>(r - 1);
      return 1;
    }
    // A row: its length in code bytes, the first byte read already.
    std::uint64_t n = static_cast<unsigned>(b & 0x7F);
    int c = b;
    while (c & 0x80) {
      c = fdb_getc(rows->file);
      if (c < 0) return -3;
      n = (n << 7) | static_cast<unsigned>(c & 0x7F);
      // Tested inside the loop so that a long chain of continuation bytes can't overflow n; the
      // test after the loop covers lengths of a single byte.
      if (n > static_cast<std::uint64_t>(rows->capacity)) return -3;
    }
    if (n > static_cast<std::uint64_t>(rows->capacity)) return -3;
    if (fdb_read(rows->file, rows->codes.data(), static_cast<std::size_t>(n)) != n) return -3;
    rows->codeCount = static_cast<long>(n);
    rows->haveRow = true;
    return 1;
  }
}

}  // namespace

// Returns the number of values or pairs, and 0 for the end of data but also for a row without
// values. Errors are -1 for a null object or too little room, -2 for bad codes, -3 for a failed
// read, a bad length or a repeat without a row, and -4 for an unknown marker. In mode 1 the array
// needs room for 2 * capacity numbers.
long ValueRows_Read(ValueRows* rows, std::uint32_t* values, long capacity) {
  if (!rows) return -1;
  const long got = NextRecord(rows);
  if (got <= 0) return got;
  const std::uint8_t* codes = rows->codes.data();
  const long end = rows->codeCount;
  long pos = 0, count = 0;
  std::uint32_t previous = 0;
  for (;;) {
    if (pos >= end) return -2;
    const std::uint8_t b = codes[pos];
    std::uint32_t d = 0;
    if (b == 0) {
      if (pos + 1 >= end) return -2;
      const std::uint8_t marker = codes[pos + 1];
      pos += 2;
      if (marker == 0) break;
      if (marker != 1) return -4;
    } else if (!GetVarint(codes, end, pos, d) || d >= kCodeLimit) {
      return -2;
    }
    // Tested only when another value is present, so a row that fills the array exactly still
    // succeeds.
    if (count >= capacity) return -1;
    // Written as a subtraction because previous + d itself could wrap around 32 bits.
    if (d > 0xFFFFFFFFu - previous) return -2;
    previous += d;
    if (rows->mode == 0) {
      values[count] = previous;
    } else {
      std::uint32_t first = 0;
      if (!GetVarint(codes, end, pos, first)) return -2;
      values[2 * count] = first;
      values[2 * count + 1] = previous;
    }
    ++count;
  }
  return count;
}

// Returns 1 for a skipped row, even an empty one, and 0 at the end of data. The codes are still
// loaded, so a repeat that follows finds its row.
int ValueRows_Skip(ValueRows* rows) {
  if (!rows) return -1;
  const long got = NextRecord(rows);
  return got < 0 ? -1 : static_cast<int>(got);
}

// ---------------------------------------------------------------- byte rows

struct ByteRows {
  FDB_FILE* file = nullptr;
  long maxRowBytes = 0;
  std::vector<std::uint8_t> codes;
};

ByteRows* ByteRows_New(FDB_FILE* file, long maxRowBytes) {
  if (maxRowBytes < 1 || maxRowBytes > (1L << 28)) return nullptr;
  auto* rows = new (std::nothrow) ByteRows;
  if (!rows) return nullptr;
  rows->file = file;
  rows->maxRowBytes = maxRowBytes;
  try {
    // The dearest sample takes three 4-bit codes, or one and a half bytes; the rest leaves room
    // for padding and the end byte.
    rows->codes.resize(static_cast<std::size_t>(maxRowBytes * 3 / 2 + 6));
  } catch (const std::bad_alloc&) {
    delete rows;
    return nullptr;
  }
  return rows;
}

void ByteRows_Free(ByteRows* rows) { delete rows; }

namespace {

// Writes 4-bit codes, high half of each byte first.
struct NibbleWriter {
  std::uint8_t* out;
  long bytes = 0;
  bool half = false;
  void Put(unsigned code) {
    if (!half) {
      // Assigns rather than ORs, which clears whatever an earlier row left in the low half.
      out[bytes] = static_cast<std::uint8_t>(code << 4);
    } else {
      out[bytes++] |= static_cast<std::uint8_t>(code & 15);
    }
    half = !half;
  }
};

}  // namespace

// Codes each sample by its difference from the previous one, starting from 0, and returns the code
// bytes used, at most count + 1. The buffer needs more than that, because a row is coded in full
// before the plain form is chosen. A row of 100 zeros becomes the single byte 0x00.
long ByteRows_Compress(const std::uint8_t* samples, std::uint8_t* codes, long count, int step) {
  if (count < 1) return 0;
  const long s = std::max(step, 1);
  NibbleWriter w{codes};
  std::uint8_t previous = 0;
  long i = 0;
  while (i < count) {
    const std::uint8_t v = samples[i * s];
    // The difference wraps modulo 256, so going from 250 to 2 counts as +8 and gets a short code.
    const int d = static_cast<std::int8_t>(static_cast<std::uint8_t>(v - previous));
    if (d == 0) {
      long run = 1;
      while (i + run < count && run < static_cast<long>(kCodeLimit - 1) && samples[(i + run) * s] == previous) ++run;
      if (run >= 3) {
        if (i + run == count) break;  // the end code fills the rest of the row
        w.Put(0);
        // The run length is written in groups of 3 bits, highest first, with 8 added while more
        // follow: 10 gives 0, 9, 2. The first group is never zero, which leaves 0 0 free for the
        // end and 0 8 for plain samples. Seven groups hold the longest run, 2^21 - 1.
        int groups = 1;
        while (groups < 7 && (run >> (3 * groups)) != 0) ++groups;
        for (int g = groups - 1; g >= 0; --g) w.Put(static_cast<unsigned>((run >> (3 * g)) & 7) | (g > 0 ? 8u : 0u));
        i += run;
        continue;
      }
      w.Put(6);
      if (run == 2) w.Put(6);
      i += run;
      continue;
    }
    if (d >= -5 && d <= 5) {
      w.Put(static_cast<unsigned>(6 + d));
    } else if (d >= 6 && d <= 21) {
      w.Put(12), w.Put(static_cast<unsigned>(d - 6));
    } else if (d >= -21 && d <= -6) {
      w.Put(13), w.Put(static_cast<unsigned>(-d - 6));
    } else if (d >= 22 && d <= 29) {
      w.Put(14), w.Put(static_cast<unsigned>(d - 22));
    } else if (d >= -29 && d <= -22) {
      // The second code is 8..15 for -22..-29, while 0..7 means 22..29.
      w.Put(14), w.Put(static_cast<unsigned>(-d - 14));
    } else {
      w.Put(15), w.Put(v >> 4), w.Put(v & 15u);
    }
    previous = v;
    ++i;
  }
  if (w.half) w.Put(0);
  const long before = w.bytes;
  codes[w.bytes++] = 0x00;
  // Unless coding saves about a tenth, the samples are stored plainly: with 100 samples, 91 code
  // bytes are too many. The byte 0x08 holds the codes 0 and 8.
  if (before > count - count / 10) {
    codes[0] = 0x08;
    for (long k = 0; k < count; ++k) codes[1 + k] = samples[k * s];
    return count + 1;
  }
  return w.bytes;
}

// Reverses ByteRows_Compress and returns count, or -1 when the codes end early or a run passes the
// row end. Samples written before the error stay in place.
long ByteRows_Expand(const std::uint8_t* codes, long codeCount, std::uint8_t* samples, long count, int step) {
  if (count < 1) return count;
  const long s = std::max(step, 1);
  const long nibbles = (codeCount + 1) * 2;  // a zero byte right after the codes ends the row
  long nib = 0;
  bool past = false;
  auto next = [&]() -> unsigned {
    if (nib >= nibbles) {
      past = true;
      return 0;
    }
    const long byte = nib >> 1;
    const unsigned b = byte < codeCount ? codes[byte] : 0u;
    return (nib++ & 1) ? (b & 15u) : (b >> 4);
  };
  std::uint8_t previous = 0;
  long i = 0;
  auto put = [&](std::uint8_t v) {
    samples[i++ * s] = v;
    previous = v;
  };
  while (i < count) {
    const unsigned code = next();
    if (past) return -1;
    if (code >= 1 && code <= 11) {
      put(static_cast<std::uint8_t>(previous + static_cast<int>(code) - 6));
    } else if (code == 12 || code == 13 || code == 14) {
      const int x = static_cast<int>(next());
      if (past) return -1;
      const int d = code == 12 ? x + 6 : code == 13 ? -x - 6 : x < 8 ? x + 22 : -x - 14;
      put(static_cast<std::uint8_t>(previous + d));
    } else if (code == 15) {
      const unsigned h = next();
      const unsigned l = next();
      if (past) return -1;
      put(static_cast<std::uint8_t>(h * 16 + l));
    } else {
      unsigned g = next();
      if (past) return -1;
      // The end code repeats the last sample up to the row end, or 0 if none came before.
      if (g == 0) {
        while (i < count) put(previous);
        break;
      }
      // Plain samples start at the next whole byte; if they run short, the last one fills the row.
      if (g == 8) {
        long byte = (nib + 1) >> 1;
        while (i < count && byte < codeCount) put(codes[byte++]);
        while (i < count) put(previous);
        break;
      }
      std::uint64_t run = g & 7;
      while (g & 8) {
        g = next();
        if (past) return -1;
        run = run * 8 + (g & 7);
        // Tested per group, so run stays small enough for the next multiplication.
        if (run > static_cast<std::uint64_t>(count)) return -1;
      }
      if (run > static_cast<std::uint64_t>(count - i)) return -1;
      for (std::uint64_t k = 0; k < run; ++k) put(previous);
    }
  }
  return count;
}

// A count of 0 writes the end of data, not an empty row. The result leaves out the length bytes.
long ByteRows_Write(ByteRows* rows, const std::uint8_t* samples, long count, int step) {
  if (!rows || count < 0 || count > rows->maxRowBytes) return -1;
  if (count == 0) {
    const std::uint8_t end[2] = {0, 0};
    return fdb_write(rows->file, end, 2) == 0 ? 0 : -1;
  }
  const long n = ByteRows_Compress(samples, rows->codes.data(), count, step);
  std::uint8_t length[3];
  const long lengthBytes = PutVarint(length, static_cast<std::uint32_t>(n)) - length;
  if (fdb_write(rows->file, length, static_cast<std::size_t>(lengthBytes)) != 0 ||
      fdb_write(rows->file, rows->codes.data(), static_cast<std::size_t>(n)) != 0)
    return -1;
  return n;
}

long ByteRows_Read(ByteRows* rows, std::uint8_t* samples, long count, int step) {
  if (!rows) return -1;
  const long long raw = Varint_Read(rows->file);
  if (raw < 0) return -1;
  // Numbers from 2^31 up turn negative and are returned as they are, with no codes read:
  // 0xFFFFFFFE gives -2.
  const auto length = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw));
  if (length <= 0) return length;
  if (length > static_cast<long>(rows->codes.size())) return -1;
  if (fdb_read(rows->file, rows->codes.data(), static_cast<std::size_t>(length)) != static_cast<std::size_t>(length))
    return -1;
  return ByteRows_Expand(rows->codes.data(), length, samples, count, step);
}

long ByteRows_Skip(ByteRows* rows) {
  if (!rows) return -1;
  const long long raw = Varint_Read(rows->file);
  if (raw < 0) return -1;
  const auto length = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw));
  if (length > 0 && fdb_skip(rows->file, length) != 0) return -1;
  return length;
}

// ---------------------------------------------------------------- bitmap rows

long BitRow_ToRuns(const std::uint8_t* bits, long width, std::uint32_t* runs, long capacity) {
  long n = 0;
  long x = 0;
  auto bit = [&](long b) { return (bits[b >> 3] >> (7 - (b & 7))) & 1; };
  // Stops when a further start and end pair would not fit, so the runs may cover only part of the
  // row.
  while (x < width && n + 2 <= capacity) {
    // Skip zero bytes and zero bits.
    while (x < width && (x & 7) == 0 && width - x >= 8 && bits[x >> 3] == 0) x += 8;
    while (x < width && !bit(x)) ++x;
    if (x >= width) break;
    const long start = x;
    while (x < width && (x & 7) == 0 && width - x >= 8 && bits[x >> 3] == 0xFF) x += 8;
    while (x < width && bit(x)) ++x;
    // The end is exclusive: 0x3C with width 8 gives 2 and 6.
    runs[n++] = static_cast<std::uint32_t>(start);
    runs[n++] = static_cast<std::uint32_t>(x);
  }
  return n;
}

namespace {
template <typename Op>
void ApplyBits(std::uint8_t* bits, long start, long end, Op op) {
  if (start < 0) start = 0;
  // Single bits up to a byte boundary, whole bytes, then the remaining bits. Each bit meets op
  // exactly once, which BitRow_Invert depends on, and neighbours in shared bytes stay untouched.
  while (start < end && (start & 7)) {
    op(bits[start >> 3], static_cast<std::uint8_t>(0x80 >> (start & 7)));
    ++start;
  }
  while (end - start >= 8) {
    op(bits[start >> 3], 0xFF);
    start += 8;
  }
  while (start < end) {
    op(bits[start >> 3], static_cast<std::uint8_t>(0x80 >> (start & 7)));
    ++start;
  }
}
}  // namespace

void BitRow_Set(std::uint8_t* bits, long start, long end) {
  ApplyBits(bits, start, end, [](std::uint8_t& b, std::uint8_t m) { b |= m; });
}
void BitRow_Clear(std::uint8_t* bits, long start, long end) {
  ApplyBits(bits, start, end, [](std::uint8_t& b, std::uint8_t m) { b &= static_cast<std::uint8_t>(~m); });
}
void BitRow_Invert(std::uint8_t* bits, long start, long end) {
  ApplyBits(bits, start, end, [](std::uint8_t& b, std::uint8_t m) { b ^= m; });
}

// Takes the runs as alternating ends of clear and set stretches, so the pairs of BitRow_ToRuns fit
// directly: 2, 6 with width 8 gives 0x3C. Here count is the number of entries, not of pairs.
void BitRow_FromRuns(std::uint8_t* bits, long width, const std::uint32_t* runs, long count) {
  long x = 0;
  for (long i = 0; i < count && x < width; ++i) {
    const long to = std::min(static_cast<long>(runs[i]), width);
    // An entry that does not advance draws nothing, but still switches between clear and set for
    // the next one.
    if (to > x) {
      if (i & 1)
        BitRow_Set(bits, x, to);
      else
        BitRow_Clear(bits, x, to);
      x = to;
    }
  }
  if (x < width) {
    // The rest of the row takes the value that follows the last entry: set after an odd count,
    // clear after an even one.
    if (count & 1)
      BitRow_Set(bits, x, width);
    else
      BitRow_Clear(bits, x, width);
  }
}

}  // namespace odl
