// CCITT Group 3 (one- and two-dimensional) and Group 4 fax into transition lists.
//
// Input is gathered in the decoder's buffer of 3 x columns bytes; rows are decoded from it
// while it holds that much (or all input has been given). Each row's changing elements are
// kept as the reference of the next row; the row's transitions are copied to the caller's
// array as far as it has room, the rest held back for the next call.
#include <new>
#include <vector>

#include "ccitt_tables.h"
#include "decoder_private.h"

namespace odl {

namespace {

constexpr int kPeek = 13;

struct Entry {
  std::int16_t run = -1;
  std::uint8_t length = 0;
};

struct RunTable {
  Entry entries[1 << kPeek];
};

template <std::size_t N>
void Fill(RunTable& table, const ccitt::Code (&codes)[N]) {
  for (const auto& code : codes) {
    int value = 0, length = 0;
    for (const char* p = code.bits; *p; ++p, ++length) value = value * 2 + (*p - '0');
    const int shift = kPeek - length;
    for (int i = 0; i < (1 << shift); ++i) {
      Entry& e = table.entries[(value << shift) | i];
      e.run = static_cast<std::int16_t>(code.run);
      e.length = static_cast<std::uint8_t>(length);
    }
  }
}

const RunTable& Table(int colour) {
  static const auto* tables = [] {
    auto* t = new RunTable[2];
    Fill(t[0], ccitt::kWhite);
    Fill(t[0], ccitt::kExtended);
    Fill(t[1], ccitt::kBlack);
    Fill(t[1], ccitt::kExtended);
    return t;
  }();
  return tables[colour];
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
      const Entry& e = Table(colour).entries[Peek(kPeek)];
      if (e.length == 0) {
        if (Peek(12) == 1) return Available() >= 12 ? Got::Eol : Got::More;
        return Available() < kPeek ? Got::More : Got::Bad;
      }
      if (e.length > Available()) return Got::More;
      bitPos += e.length;
      run += e.run;
      if (e.run < 64) return Got::Ok;
      if (run > columns + 2560) return Got::Bad;
    }
  }
  Got Row1D();
  Got Row2D();
  Got Row();
  void EmitRow();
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
    const unsigned bits = Peek(7);
    int length = 0, delta = 0;
    enum { V, H, P } mode = V;
    if (bits & 0x40)
      length = 1;
    else if ((bits >> 4) == 3)
      length = 3, delta = 1;
    else if ((bits >> 4) == 2)
      length = 3, delta = -1;
    else if ((bits >> 4) == 1)
      length = 3, mode = H;
    else if ((bits >> 3) == 1)
      length = 4, mode = P;
    else if ((bits >> 1) == 3)
      length = 6, delta = 2;
    else if ((bits >> 1) == 2)
      length = 6, delta = -2;
    else if (bits == 3)
      length = 7, delta = 3;
    else if (bits == 2)
      length = 7, delta = -3;
    else if (bits == 1) {
      if (Available() < 10) return Got::More;
      stop = DECODE_STOP_EXTENSION;
      return Fail("NOSUPP", "G4-code 'Extension' not supported"), Got::Bad;
    } else {
      if (Available() < 12) return Got::More;
      if (Peek(12) == 1) {
        // An EOL ends the row (the rest white) and starts the next one.
        if (colour == 1) add(std::max(a0, 0L));
        return Got::Eol;
      }
      stop = DECODE_STOP_UNKNOWN_MODE;
      stopCode = bits;
      return Fail("UNKNOWN", "Unknown G4-code"), Got::Bad;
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
  if (eolRequired && !sawEol && k >= 0) return Fail("ILLCODE", "CCITT : Missing EOL"), Got::Bad;
  if (k > 0 && !sawEol) {
    twoD = Peek(1) == 0;
    ++bitPos;
  }
  const Got got = twoD ? Row2D() : Row1D();
  if (got == Got::Bad || got == Got::More) return got;
  previousEol = false;
  return Got::Ok;
}

void CcittDecoder::EmitRow() {
  const std::uint64_t base = static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(padded);
  long n = 0;
  for (long i = 0; i < nCurrent; ++i) rowOut[n++] = static_cast<std::uint32_t>(base + current[i]);
  rowOut[n++] = static_cast<std::uint32_t>(base + columns);
  if (n & 1) rowOut[n++] = static_cast<std::uint32_t>(base + columns);
  rowOutStart = 0;
  rowOutEnd = n;
  reference.swap(current);
  nReference = nCurrent;
  ++rows;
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
  // Gather input: drop what was read, then take as much as the buffer holds.
  const long drop = d->bitPos >> 3;
  if (drop > 0) {
    std::copy(d->buffer.begin() + drop, d->buffer.begin() + d->held, d->buffer.begin());
    d->held -= drop;
    d->bitPos -= drop * 8;
  }
  const long room = static_cast<long>(d->buffer.size()) - d->held;
  const long take = std::min(room, count);
  std::copy(in, in + take, d->buffer.begin() + d->held);
  d->held += take;
  // The end of the input is reached only when this call's input went into the buffer whole.
  d->atEnd = d->last && take == count;
  const long need = std::min(3 * d->columns, static_cast<long>(d->buffer.size()));
  for (;;) {
    deliver();
    if (d->rowOutStart < d->rowOutEnd || d->ended) break;
    if (d->rowLimit > 0 && d->rows >= d->rowLimit) {
      d->ended = true;
      break;
    }
    if (!d->atEnd && d->held - (d->bitPos >> 3) < need) break;
    if (static_cast<std::uint64_t>(d->rows + 1) * static_cast<std::uint64_t>(d->padded) > 0xFFFFFFFFull) {
      d->Fail("ILLCODE", "CCITT : image larger than the transition range");
      d->consumed = take;
      return -1;
    }
    const long saved = d->bitPos;
    const bool savedEol = d->previousEol;
    Got got = d->Row();
    if (got == Got::Bad) {
      d->consumed = take;
      d->produced = produced;
      return -1;
    }
    if (got == Got::More) {
      d->bitPos = saved;
      d->previousEol = savedEol;
      if (d->atEnd) {
        d->ended = true;  // a row cut short by the end of the data is dropped
      } else if (d->held == static_cast<long>(d->buffer.size())) {
        d->Fail("ILLCODE", "CCITT : row longer than the input buffer");
        d->consumed = take;
        return -1;
      }
      break;
    }
    if (got == Got::Eol) break;  // the image ended before another row
    d->EmitRow();
  }
  if (d->ended && d->rowOutStart >= d->rowOutEnd) d->status = DECODE_FINISHED;
  d->consumed = take;
  d->produced = produced;
  return produced;
}

ODL_DECODER_COMMON_IMPL(CCITTD, CcittDecoder)

}  // namespace odl
