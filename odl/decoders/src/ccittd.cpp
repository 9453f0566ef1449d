// CCITT Group 3 (one- and two-dimensional) and Group 4 fax into transition lists.
//
// Input is gathered in the decoder's buffer of 3 x columns bytes, refilled from the call's input
// as the rows use it; rows are decoded from it while it holds that much (or all input has been
// given). Each row's changing elements are
// kept as the reference of the next row; the row's transitions go straight into the caller's
// array while it has room for a whole row, else into the decoder's row array, from which as much
// as fits is copied and the rest held back for the next call.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "ccitt_tables.h"
#include "decoder_private.h"

namespace odl {

namespace {

constexpr int kPeek = 13;     // bits of one run-length look-up
constexpr int kModeBits = 7;  // bits of one mode look-up

// Code tables, built on the first decoder made and kept for the process. An entry holds the
// code's length in its upper 16 bits and its value in the lower 16; length 0: no code.
//   g4_code          two-dimensional modes by the next 7 bits: 0..6 vertical (offset value - 3),
//                    7 horizontal, 8 pass, 9 extension, 10 the end of the block (all-zero bits)
//   hufm_white_code  white run lengths by the next 13 bits: terminating, make-up and extended
//   hufm_black_code  black run lengths, the same way
enum Mode : std::uint32_t { kVertical0 = 3, kHorizontal = 7, kPass = 8, kExtension = 9, kEndOfBlock = 10 };
std::mutex g_tablesLock;
std::atomic<const std::uint32_t*> g4_code{nullptr};
std::atomic<const std::uint32_t*> hufm_white_code{nullptr};
std::atomic<const std::uint32_t*> hufm_black_code{nullptr};

constexpr std::uint32_t Entry(int length, std::uint32_t value) {
  return static_cast<std::uint32_t>(length) << 16 | value;
}
constexpr int Length(std::uint32_t entry) { return static_cast<int>(entry >> 16); }
constexpr std::uint32_t Value(std::uint32_t entry) { return entry & 0xFFFFu; }

// Every index whose leading bits are a code's bits gets that code.
void Put(std::uint32_t* table, int bits, const char* code, std::uint32_t value) {
  int prefix = 0, length = 0;
  for (const char* p = code; *p; ++p, ++length) prefix = prefix * 2 + (*p - '0');
  const int shift = bits - length;
  for (int i = 0; i < (1 << shift); ++i)
    table[(prefix << shift) | i] = Entry(length, static_cast<std::uint32_t>(value));
}

template <std::size_t N>
void PutRuns(std::uint32_t* table, const ccitt::Code (&codes)[N]) {
  for (const auto& code : codes) Put(table, kPeek, code.bits, static_cast<std::uint32_t>(code.run));
}

std::uint32_t* NewTable(std::size_t entries) {
  auto* table = new (std::nothrow) std::uint32_t[entries];
  if (table) std::fill(table, table + entries, 0u);
  return table;
}

// Builds the tables not yet built; the name of the one there was no memory for, or null. A table
// that could not be made is tried again by the next decoder.
const char* BuildCodeTables() {
  if (g4_code.load(std::memory_order_acquire) && hufm_white_code.load(std::memory_order_acquire) &&
      hufm_black_code.load(std::memory_order_acquire))
    return nullptr;
  const std::lock_guard<std::mutex> lock(g_tablesLock);
  if (!g4_code.load(std::memory_order_relaxed)) {
    std::uint32_t* t = NewTable(1u << kModeBits);
    if (!t) return "g4_code";
    t[0] = Entry(24, kEndOfBlock);  // the end of the block: two EOLs
    Put(t, kModeBits, "0000001", kExtension);
    Put(t, kModeBits, "0000010", kVertical0 - 3);
    Put(t, kModeBits, "0000011", kVertical0 + 3);
    Put(t, kModeBits, "000010", kVertical0 - 2);
    Put(t, kModeBits, "000011", kVertical0 + 2);
    Put(t, kModeBits, "0001", kPass);
    Put(t, kModeBits, "001", kHorizontal);
    Put(t, kModeBits, "010", kVertical0 - 1);
    Put(t, kModeBits, "011", kVertical0 + 1);
    Put(t, kModeBits, "1", kVertical0);
    g4_code.store(t, std::memory_order_release);
  }
  if (!hufm_white_code.load(std::memory_order_relaxed)) {
    std::uint32_t* t = NewTable(1u << kPeek);
    if (!t) return "hufm_white_code";
    PutRuns(t, ccitt::kWhite);
    PutRuns(t, ccitt::kExtended);
    hufm_white_code.store(t, std::memory_order_release);
  }
  if (!hufm_black_code.load(std::memory_order_relaxed)) {
    std::uint32_t* t = NewTable(1u << kPeek);
    if (!t) return "hufm_black_code";
    PutRuns(t, ccitt::kBlack);
    PutRuns(t, ccitt::kExtended);
    hufm_black_code.store(t, std::memory_order_release);
  }
  return nullptr;
}

// Outcome of decoding one piece of a row: done, more input needed, an EOL met (for a whole
// row: the image ended before another row), a fault already reported.
enum class Got { Ok, More, Eol, Bad };

}  // namespace

struct CcittDecoder : DecoderState {
  int k = 0;
  long columns = 0;
  long padded = 0;
  long rowLimit = 0;
  long rows = 0;
  bool eolRequired = false, byteAlign = false, last = false;
  bool atEnd = false;  // the last input is all in the buffer
  bool previousEol = false, ended = false;
  std::vector<std::uint8_t> buffer;   // 3 x columns bytes of gathered input
  long held = 0;                      // bytes in the buffer
  long bitPos = 0;                    // read position in the buffer, in bits
  std::vector<std::uint32_t> rowOut;  // transitions of the last row
  long rowOutStart = 0, rowOutEnd = 0;
  std::vector<std::int32_t> reference, current;  // changing elements
  long nReference = 0, nCurrent = 0;
  const std::uint32_t* modeCode = nullptr;  // g4_code
  const std::uint32_t* runCode[2] = {};     // hufm_white_code, hufm_black_code

  long Available() const { return held * 8 - bitPos; }
  unsigned Peek(int n) const {
    unsigned v = 0;
    for (int i = 0; i < n; ++i) {
      const long p = bitPos + i;
      const unsigned bit = p < held * 8 ? (buffer[p >> 3] >> (7 - (p & 7))) & 1u : 0u;
      v = (v << 1) | bit;
    }
    return v;
  }
  unsigned Peek1(long p) const { return (buffer[p >> 3] >> (7 - (p & 7))) & 1u; }

  // An EOL (eleven or more zero bits, then a 1) at the read position: its length, 0 when the
  // bits are something else, -1 when the input ends inside the zero bits.
  long EolLength() const {
    long n = 0;
    while (bitPos + n < held * 8 && Peek1(bitPos + n) == 0) ++n;
    if (bitPos + n >= held * 8) return n >= 11 || n == Available() ? -1 : 0;
    return n >= 11 ? n + 1 : 0;
  }

  bool Fail(const char* id, const char* text) {
    ODL_DECODE_MESSAGE(this, 3, id, "%s", text);
    status = DECODE_FAILED;
    return false;
  }

  Got Run(int colour, long& run) {
    run = 0;
    for (;;) {
      const std::uint32_t e = runCode[colour][Peek(kPeek)];
      const int length = Length(e);
      if (length == 0) {
        if (Peek(12) == 1) return Available() >= 12 ? Got::Eol : Got::More;
        return Available() < kPeek ? Got::More : Got::Bad;
      }
      if (length > Available()) return Got::More;
      bitPos += length;
      run += Value(e);
      if (Value(e) < 64) return Got::Ok;
      if (run > columns + 2560) return Got::Bad;
    }
  }
  Got Row1D();
  Got Row2D();
  Got Row();
  // Writes the transitions of the row just decoded (at most columns + 6) to target; their count.
  long EmitRow(std::uint32_t* target);
};

Got CcittDecoder::Row1D() {
  long a0 = 0;
  int colour = 0;
  nCurrent = 0;
  while (a0 < columns) {
    long run = 0;
    const Got got = Run(colour, run);
    if (got == Got::More) return got;
    if (got == Got::Bad) return Fail("ILLCODE", "Unknown G3-code"), Got::Bad;
    if (got == Got::Eol) {
      // The row ends white; the EOL starts the next row.
      if (colour == 1) current[nCurrent++] = static_cast<std::int32_t>(a0);
      break;
    }
    if (a0 + run > columns) {
      run = columns - a0;
      ended = true;
    }
    a0 += run;
    if (a0 < columns) {
      if (nCurrent >= columns + 4) return Fail("ILLCODE", "Unknown G3-code"), Got::Bad;
      current[nCurrent++] = static_cast<std::int32_t>(a0);
    }
    colour ^= 1;
  }
  return Got::Ok;
}

Got CcittDecoder::Row2D() {
  long a0 = -1;
  int colour = 0;
  long j = 0;
  nCurrent = 0;
  auto add = [&](long a) {
    if (a < columns) current[nCurrent++] = static_cast<std::int32_t>(a);
  };
  while (a0 < columns) {
    if (nCurrent >= columns + 4) return Fail("ILLCODE", "Unknown G4 mode"), Got::Bad;
    // b1: the first changing element of the reference row right of a0 of the opposite colour.
    j = std::max(0L, j - 1);
    while (j < nReference && (reference[j] <= a0 || (j & 1) != colour)) ++j;
    const long b1 = j < nReference ? reference[j] : columns;
    const long b2 = j + 1 < nReference ? reference[j + 1] : columns;
    const unsigned bits = Peek(kModeBits);
    const std::uint32_t code = modeCode[bits];
    const int length = Length(code);
    int delta = 0;
    enum { V, H, P } mode = V;
    switch (Value(code)) {
      case kHorizontal:
        mode = H;
        break;
      case kPass:
        mode = P;
        break;
      case kExtension:
        if (Available() < 10) return Got::More;
        stop = DECODE_STOP_EXTENSION;
        return Fail("NOSUPP", "G4-code 'Extension' not supported"), Got::Bad;
      case kEndOfBlock:
        // Seven zero bits: an EOL (the end of the block is two of them) or no code at all.
        if (Available() < 12) return Got::More;
        if (Peek(12) == 1) {
          // An EOL ends the row (the rest white) and starts the next one.
          if (colour == 1) add(std::max(a0, 0L));
          return Got::Eol;
        }
        stop = DECODE_STOP_UNKNOWN_MODE;
        stopCode = bits;
        return Fail("UNKNOWN", "Unknown G4-code"), Got::Bad;
      default:
        delta = static_cast<int>(Value(code)) - static_cast<int>(kVertical0);
        break;
    }
    if (length > Available()) return Got::More;
    bitPos += length;
    const long start = std::max(a0, 0L);
    if (mode == P) {
      a0 = b2;
      continue;
    }
    if (mode == H) {
      long r1 = 0, r2 = 0;
      Got got = Run(colour, r1);
      if (got == Got::More) return got;
      if (got != Got::Ok) return Fail("ILLCODE", "CCITT G4 : bad run1 code (G4_HOR)"), Got::Bad;
      got = Run(colour ^ 1, r2);
      if (got == Got::More) return got;
      if (got != Got::Ok) return Fail("ILLCODE", "CCITT G4 : bad run2 code (G4_HOR)"), Got::Bad;
      if (start + r1 + r2 > columns) {
        ODL_DECODE_MESSAGE(this, 3, "ILLCODE", "CCITT G4 : runlength (%ld) exceeds nr. of pixels (%ld)",
                           start + r1 + r2, columns);
        status = DECODE_FAILED;
        return Got::Bad;
      }
      add(start + r1);
      add(start + r1 + r2);
      a0 = start + r1 + r2;
      continue;
    }
    const long a1 = b1 + delta;
    if (a1 < start) return Fail("ILLCODE", "CCITT G4 : negative runlength"), Got::Bad;
    if (a1 > columns) {
      ODL_DECODE_MESSAGE(this, 3, "ILLCODE", "CCITT G4 : runlength (%ld) exceeds nr. of pixels (%ld)", a1, columns);
      status = DECODE_FAILED;
      return Got::Bad;
    }
    add(a1);
    a0 = a1;
    colour ^= 1;
  }
  return Got::Ok;
}

// One row: the EOLs and tag bit before it, then its codes. The image end (two EOLs, the row
// limit, the end of the input) sets 'ended'.
Got CcittDecoder::Row() {
  if (byteAlign && !eolRequired) bitPos = (bitPos + 7) & ~7L;
  bool sawEol = false;
  int twoD = k < 0;
  for (;;) {
    const long eol = EolLength();
    if (eol < 0) {
      if (!atEnd) return Got::More;
      ended = true;  // only zero bits are left
      return Got::Eol;
    }
    if (eol == 0) break;
    bitPos += eol;
    if (previousEol) {
      ended = true;
      stop = DECODE_STOP_END_OF_BLOCK;
      return Got::Eol;
    }
    previousEol = sawEol = true;
    if (k > 0) {
      if (Available() < 1) return Got::More;
      twoD = Peek(1) == 0;
      ++bitPos;
    }
  }
  if (Available() <= 0) {
    if (!atEnd) return Got::More;
    ended = true;
    return Got::Eol;
  }
  if (eolRequired && !sawEol) return Fail("ILLCODE", "CCITT : Missing EOL"), Got::Bad;
  if (k > 0 && !sawEol) {
    twoD = Peek(1) == 0;
    ++bitPos;
  }
  const Got got = twoD ? Row2D() : Row1D();
  if (got == Got::Bad || got == Got::More) return got;
  previousEol = false;
  return Got::Ok;
}

long CcittDecoder::EmitRow(std::uint32_t* target) {
  const std::uint64_t base = static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(padded);
  long n = 0;
  for (long i = 0; i < nCurrent; ++i) target[n++] = static_cast<std::uint32_t>(base + current[i]);
  target[n++] = static_cast<std::uint32_t>(base + columns);
  if (n & 1) target[n++] = static_cast<std::uint32_t>(base + columns);
  reference.swap(current);
  nReference = nCurrent;
  ++rows;
  return n;
}

CcittDecoder* CCITTD_New(int k, long columns, Control* controller) {
  if (columns <= 0 || columns > CCITTD_MAX_COLUMNS) {
    Control_Message(controller, "DECODE", __FILE__, __LINE__, 3, "ILLOPT", "CCITT : Illegal number of columns");
    return nullptr;
  }
  auto* d = new (std::nothrow) CcittDecoder;
  if (!d) return nullptr;
  d->controller = controller;
  d->k = k;
  d->columns = columns;
  d->padded = (columns + 7) & ~7L;
  if (const char* table = BuildCodeTables()) {
    ODL_DECODE_MESSAGE(d, 3, "NOMEM", "No memory for %s", table);
    d->status = DECODE_FAILED;
    return d;
  }
  d->modeCode = g4_code.load(std::memory_order_acquire);
  d->runCode[0] = hufm_white_code.load(std::memory_order_acquire);
  d->runCode[1] = hufm_black_code.load(std::memory_order_acquire);
  const char* missing = "No memory for own input buffer (CCITTD)";
  try {
    d->buffer.resize(static_cast<std::size_t>(std::max(3 * columns, 64L)));
    missing = "No memory for own output buffer (CCITTD)";
    d->rowOut.resize(static_cast<std::size_t>(columns + 7));
    missing = "No memory for g4_line_0";
    d->reference.resize(static_cast<std::size_t>(columns + 8));
    missing = "No memory for g4_line_1";
    d->current.resize(static_cast<std::size_t>(columns + 8));
  } catch (const std::bad_alloc&) {
    d->Fail("NOMEM", missing);
  }
  return d;
}

CcittDecoder* CCITTD_WriteOptRows(CcittDecoder* d, long rows) {
  if (!d) return d;
  if (rows < 0)
    d->Fail("ILLOPT", "Illegal option for CCITTD_WriteOptRows");
  else
    d->rowLimit = rows;
  return d;
}
void CCITTD_SetEndOfLine(CcittDecoder* d, bool required) {
  if (d) d->eolRequired = required;
}
void CCITTD_SetByteAlign(CcittDecoder* d, bool aligned) {
  if (d) d->byteAlign = aligned;
}
void CCITTD_SetLastInput(CcittDecoder* d, bool last) {
  if (d) d->last = last;
}
long CCITTD_RowsDecoded(const CcittDecoder* d) { return d ? d->rows : 0; }

long CCITTD_Decode(CcittDecoder* d, const std::uint8_t* in, long count, std::uint32_t* out, long capacity) {
  if (!d) return -1;
  d->consumed = d->produced = 0;
  if (d->status == DECODE_FAILED) {
    ODL_DECODE_MESSAGE(d, 3, "MULTERR", "CCITTDObject was already involved in an error situation");
    return -1;
  }
  if (d->status == DECODE_FINISHED) return 0;
  d->status = DECODE_RUNNING;
  count = in ? NonNegative(count) : 0;
  capacity = out ? NonNegative(capacity) : 0;
  long produced = 0;
  auto deliver = [&] {
    while (d->rowOutStart < d->rowOutEnd && produced < capacity) out[produced++] = d->rowOut[d->rowOutStart++];
  };
  // Input goes through the buffer: what was read is dropped, then as much more of this call's
  // input is taken as the buffer holds, as often as the rows need it, so that a call consumes
  // all its input unless the output fills first.
  long taken = 0;
  auto gather = [&]() -> long {
    const long drop = d->bitPos >> 3;
    if (drop > 0) {
      std::copy(d->buffer.begin() + drop, d->buffer.begin() + d->held, d->buffer.begin());
      d->held -= drop;
      d->bitPos -= drop * 8;
    }
    const long room = static_cast<long>(d->buffer.size()) - d->held;
    const long take = std::min(room, count - taken);
    std::copy(in + taken, in + taken + take, d->buffer.begin() + d->held);
    d->held += take;
    taken += take;
    // The end of the input is reached only when this call's input went into the buffer whole.
    d->atEnd = d->last && taken == count;
    return take;
  };
  gather();
  const long need = std::min(3 * d->columns, static_cast<long>(d->buffer.size()));
  for (;;) {
    deliver();
    if (d->rowOutStart < d->rowOutEnd || d->ended) break;
    if (d->rowLimit > 0 && d->rows >= d->rowLimit) {
      d->ended = true;
      break;
    }
    if (!d->atEnd && d->held - (d->bitPos >> 3) < need) {
      if (gather() > 0) continue;
      break;
    }
    if (static_cast<std::uint64_t>(d->rows + 1) * static_cast<std::uint64_t>(d->padded) > 0xFFFFFFFFull) {
      d->Fail("ILLCODE", "CCITT : image larger than the transition range");
      d->consumed = taken;
      return -1;
    }
    const long saved = d->bitPos;
    const bool savedEol = d->previousEol;
    Got got = d->Row();
    if (got == Got::Bad) {
      d->consumed = taken;
      d->produced = produced;
      return -1;
    }
    if (got == Got::More) {
      d->bitPos = saved;
      d->previousEol = savedEol;
      if (d->atEnd) {
        d->ended = true;  // a row cut short by the end of the data is dropped
      } else if (gather() > 0) {
        continue;
      } else if (d->held == static_cast<long>(d->buffer.size())) {
        d->Fail("ILLCODE", "CCITT : row longer than the input buffer");
        d->consumed = taken;
        return -1;
      }
      break;
    }
    if (got == Got::Eol) break;  // the image ended before another row
    // Straight into the caller's array while it has room for a whole row, else into the row
    // array, delivered from there as far as it fits and the rest held back.
    if (capacity - produced >= d->columns + 7) {
      produced += d->EmitRow(out + produced);
    } else {
      d->rowOutStart = 0;
      d->rowOutEnd = d->EmitRow(d->rowOut.data());
    }
  }
  if (d->ended && d->rowOutStart >= d->rowOutEnd) d->status = DECODE_FINISHED;
  d->consumed = taken;
  d->produced = produced;
  return produced;
}

ODL_DECODER_COMMON_IMPL(CCITTD, CcittDecoder)

}  // namespace odl
