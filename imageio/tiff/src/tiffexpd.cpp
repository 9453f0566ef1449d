// The TIFF expanders. The byte coders (LZW, Deflate) and the CCITT coders are the stream
// decoders of the graphics-stream import; PackBits and the IT8 run lengths are decoded here.
// Every decoder is bounded by the line it is asked for: a run that would pass the line's end
// is an error, never a write past it.
#include "tiff/tiffexpd.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "odl/decoders.h"
#include "reuse/lwq_messages.h"
#include "odl/packrows.h"

namespace {

constexpr long kMaxWidth = 1L << 20;  // the widest line of the CCITT decoders, and ours

}  // namespace

struct TIFFEXPD {
  int compression = 1;
  long width = 0;
  long pad = 0;
  long samples = 1;
  long capacity = 0;
  long rowBytes = 0;
  std::uint32_t t4Options = 0;
  long column = 0;
  void* context = nullptr;
  TIFFEXPD_input input = nullptr;
  TIFFEXPD_report report = nullptr;
  bool failed = false;

  // Input of the current strip or tile.
  const std::uint8_t* in = nullptr;
  long inCount = 0;
  bool inEnd = false;

  std::vector<std::uint8_t> bitmap;  // one bilevel row

  // The messages of the stream decoders, the last one kept: a decoder that cannot be made says
  // which of its tables it had no memory for.
  struct LastMessage : odl::Control {
    std::string text;
    void Message(const char*, const char*, int, int, const char*, const char* message) override { text = message; }
  } decoderMessages;

  odl::LzwDecoder* lzw = nullptr;
  odl::FlateDecoder* flate = nullptr;
  odl::CcittDecoder* ccitt = nullptr;
  // CCITT rows come out as absolute positions; they are queued until the row they belong to is
  // asked for.
  std::vector<std::uint32_t> queue;
  std::size_t queueHead = 0;
  long row = 0;  // rows of this strip delivered so far
  long padded = 0;
  bool ccittDone = false;

  ~TIFFEXPD() {
    odl::LZWD_Free(lzw);
    odl::FLATED_Free(flate);
    odl::CCITTD_Free(ccitt);
  }

  void Error(int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void Info(int line, const char* text) {
    if (report) report(context, 0, line, text);
  }

  // Makes sure some input is held; false at the end of the data or on a read failure.
  bool Fill() {
    if (inCount > 0) return true;
    if (inEnd) return false;
    const std::uint8_t* data = nullptr;
    const long n = input ? input(context, column, &data) : 0;
    if (n <= 0 || !data) {
      inEnd = true;
      inCount = 0;
      if (n < 0) failed = true;  // the reader has reported the read failure
      return false;
    }
    in = data;
    inCount = n;
    return true;
  }
  int NextByte() {
    if (!Fill()) return -1;
    --inCount;
    return *in++;
  }
};

void TIFFEXPD::Error(int line, const char* format, ...) {
  failed = true;
  if (!report) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  report(context, 1, line, text);
}

namespace {

bool KnownCompression(int c) {
  switch (c) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case TIFFEXPD_LZW_DIFF:
    case 8:
    case 32946:
    case 32773:
    case 32896:
    case 32897:
      return true;
    default:
      return false;
  }
}

bool Guard(TIFFEXPD* e, int line) {
  if (!e) return false;
  if (e->failed) {
    if (e->report) e->report(e->context, 1, line, "Unable to proceed\n");
    return false;
  }
  return true;
}

// Byte coders: exactly 'count' bytes into 'out'; data that end before them are an error (the
// bytes missing are left 0).
int ByteStream(TIFFEXPD* e, std::uint8_t* out, long count) {
  long produced = 0;
  int idle = 0;
  while (produced < count) {
    const bool have = e->Fill();
    if (e->failed) return -1;
    long got = 0;
    long used = 0;
    bool finished = false;
    if (e->lzw) {
      odl::LZWD_SetLastInput(e->lzw, !have);
      got = odl::LZWD_Decode(e->lzw, e->in, e->inCount, out + produced, count - produced);
      used = odl::LZWD_Consumed(e->lzw);
      finished = odl::LZWD_IsFinished(e->lzw) || odl::LZWD_IsFailed(e->lzw);
      if (odl::LZWD_IsFailed(e->lzw)) {
        const int stop = odl::LZWD_StopKind(e->lzw);
        const long missing = count - produced - std::max(odl::LZWD_Produced(e->lzw), 0L);
        if (stop == odl::DECODE_STOP_TABLE_FULL) {
          e->Error(__LINE__, "Expected ClearCode code missing after %d bytes", static_cast<int>(missing));
          return -1;
        }
        if (stop == odl::DECODE_STOP_TABLE_OVERFLOW) {
          e->Error(__LINE__, "String table entry > LZW_MAX_VAL needed");
          return -1;
        }
        if (stop == odl::DECODE_STOP_BAD_CODE)
          e->Info(__LINE__, "Problem detected with compression, trying to go on\n");
        e->Error(__LINE__, "Problem detected with LZW compression after %ld bytes",
                 produced + odl::LZWD_Produced(e->lzw));
        return -1;
      }
      // An end code before the line is complete: the bytes still missing are named.
      if (odl::LZWD_StopKind(e->lzw) == odl::DECODE_STOP_END_CODE && produced + std::max(got, 0L) < count) {
        e->Error(__LINE__, "Unexpected EndOfImage code after %d bytes",
                 static_cast<int>(count - produced - std::max(got, 0L)));
        return -1;
      }
    } else {
      got = odl::FLATED_Decode(e->flate, e->in, e->inCount, out + produced, count - produced);
      used = odl::FLATED_Consumed(e->flate);
      finished = odl::FLATED_IsFinished(e->flate) || odl::FLATED_IsFailed(e->flate);
      if (odl::FLATED_IsFailed(e->flate)) {
        e->Error(__LINE__, "Problem detected with Deflate compression after %ld bytes", produced);
        return -1;
      }
    }
    if (got < 0) got = 0;
    used = std::clamp(used, 0L, e->inCount);
    e->in += used;
    e->inCount -= used;
    produced += got;
    if (finished || (!have && got == 0)) break;
    // A decoder that takes no input and gives no output twice in a row with input at hand
    // is stuck; stop rather than spin.
    idle = (got == 0 && used == 0) ? idle + 1 : 0;
    if (idle > 2) break;
  }
  if (produced < count) {
    std::memset(out + produced, 0, static_cast<std::size_t>(count - produced));
    e->Error(__LINE__, "Missing data: the %s data of the strip end after %ld of %ld bytes of line %ld",
             e->lzw ? "LZW" : "Deflate", produced, count, e->row);
    return -1;
  }
  ++e->row;
  return 0;
}

// A row stored as it is: 'count' bytes, all of which the strip must hold.
int RawRow(TIFFEXPD* e, std::uint8_t* out, long count) {
  long produced = 0;
  while (produced < count) {
    if (!e->Fill()) {
      std::memset(out + produced, 0, static_cast<std::size_t>(count - produced));
      if (!e->failed)
        e->Error(__LINE__, "Missing data: the strip ends after %ld of %ld bytes of line %ld", produced, count, e->row);
      return -1;
    }
    const long piece = std::min(count - produced, e->inCount);
    std::memcpy(out + produced, e->in, static_cast<std::size_t>(piece));
    e->in += piece;
    e->inCount -= piece;
    produced += piece;
  }
  ++e->row;
  return 0;
}

int PackBits(TIFFEXPD* e, std::uint8_t* out, long count) {
  long produced = 0;
  auto missing = [&] {
    e->Error(__LINE__, "Packbits data end after %ld of %ld bytes", produced, count);
    return -1;
  };
  while (produced < count) {
    const int n = e->NextByte();
    if (n < 0) return missing();
    const int header = static_cast<std::int8_t>(n);
    if (header == -128) continue;
    if (header >= 0) {
      long len = header + 1;
      if (len > count - produced) return -1;  // a literal run past the line
      // Copied from the input block directly, across block ends.
      while (len > 0) {
        if (!e->Fill()) return missing();
        const long piece = std::min(len, e->inCount);
        std::memcpy(out + produced, e->in, static_cast<std::size_t>(piece));
        e->in += piece;
        e->inCount -= piece;
        produced += piece;
        len -= piece;
      }
    } else {
      const long len = 1 - header;
      if (len > count - produced) return -1;  // a repeat run past the line
      const int b = e->NextByte();
      if (b < 0) return missing();
      std::memset(out + produced, b, static_cast<std::size_t>(len));
      produced += len;
    }
  }
  return 0;
}

int Read16(TIFFEXPD* e) {
  const int hi = e->NextByte();
  const int lo = hi < 0 ? -1 : e->NextByte();
  return lo < 0 ? -1 : (hi << 8) | lo;
}

// IT8 HC: run length 0, runs (16-bit length, then 'samples' colour bytes) up to the width,
// run length 0. 'emit' receives each run's colour bytes and its end.
template <typename Emit>
long HcLine(TIFFEXPD* e, Emit emit) {
  std::uint8_t colour[32] = {};
  const long samples = e->samples;
  auto runHead = [&](long& length) {
    const int len = Read16(e);
    if (len < 0) return false;
    length = len;
    for (long i = 0; i < samples; ++i) {
      const int b = e->NextByte();
      if (b < 0) return false;
      colour[i] = static_cast<std::uint8_t>(b);
    }
    return true;
  };
  long length = 0;
  if (!runHead(length) || length != 0) {
    e->Error(__LINE__, "Missing leading runlen");
    return -1;
  }
  long position = 0;
  long runs = 0;
  while (position < e->width) {
    if (!runHead(length)) {
      e->Error(__LINE__, "Missing data in HC line");
      return -1;
    }
    if (length > e->width - position) {
      e->Error(__LINE__, "HC run passes the end of the line");
      return -1;
    }
    if (length == 0) continue;
    if (!emit(colour, position, position + length)) return -1;
    position += length;
    ++runs;
  }
  if (!runHead(length) || length != 0) {
    e->Error(__LINE__, "Missing trailing runlen");
    return -1;
  }
  return runs;
}

// IT8 LW: 0, 0; runs of a colour byte and a length byte (0: a 16-bit length follows) up to the
// width, neighbouring runs of one colour joined; 0, 0.
long LwLine(TIFFEXPD* e, std::uint32_t* runs) {
  if (e->NextByte() != 0 || e->NextByte() != 0) {
    e->Error(__LINE__, "Missing leading runlen");
    return -1;
  }
  long position = 0;
  long pairs = 0;
  int zeroRuns = 0;
  while (position < e->width) {
    const int colour = e->NextByte();
    int length = colour < 0 ? -1 : e->NextByte();
    if (length == 0) {
      length = Read16(e);
      if (length == 0) {
        char text[80];
        std::snprintf(text, sizeof text, "line repeat code not implemented yet : %d\n", length);
        e->Info(__LINE__, text);
      }
    }
    if (colour < 0 || length < 0) {
      e->Error(__LINE__, "Missing data in LW line");
      return -1;
    }
    // Runs of length 0 move nothing: a line made only of them would never end.
    if (length == 0) {
      if (++zeroRuns > e->width + 16) {
        e->Error(__LINE__, "LW line makes no progress");
        return -1;
      }
      continue;
    }
    if (length > e->width - position) {
      e->Error(__LINE__, "LW run passes the end of the line");
      return -1;
    }
    position += length;
    if (pairs > 0 && runs[2 * pairs - 2] == static_cast<std::uint32_t>(colour)) {
      runs[2 * pairs - 1] = static_cast<std::uint32_t>(position);
    } else {
      if (2 * pairs + 2 > e->capacity) {
        e->Error(__LINE__, "LW line holds more runs than the run array");
        return -1;
      }
      runs[2 * pairs] = static_cast<std::uint32_t>(colour);
      runs[2 * pairs + 1] = static_cast<std::uint32_t>(position);
      ++pairs;
    }
  }
  if (e->NextByte() != 0 || e->NextByte() != 0) {
    e->Error(__LINE__, "Missing trailing runlen");
    return -1;
  }
  return pairs;
}

// CCITT rows through the fax decoder: positions of the current row are those below the next
// row's start. A row is complete once the decoder has decoded it and handed out all its
// positions; a row the data do not hold is missing.
long CcittLine(TIFFEXPD* e, std::uint32_t* runs) {
  const std::uint64_t rowStart = static_cast<std::uint64_t>(e->row) * static_cast<std::uint64_t>(e->padded);
  const std::uint64_t rowEnd = rowStart + static_cast<std::uint64_t>(e->padded);
  constexpr long kChunk = 512;
  std::uint32_t chunk[kChunk];
  int idle = 0;
  bool drained = false;
  while (!e->ccittDone && !(drained && odl::CCITTD_RowsDecoded(e->ccitt) > e->row)) {
    const bool have = e->Fill();
    if (e->failed) return -1;
    odl::CCITTD_SetLastInput(e->ccitt, !have);
    const long got = odl::CCITTD_Decode(e->ccitt, e->in, e->inCount, chunk, kChunk);
    if (odl::CCITTD_IsFailed(e->ccitt) || got < 0) {
      if (odl::CCITTD_StopKind(e->ccitt) == odl::DECODE_STOP_EXTENSION)
        e->Error(__LINE__, "G4-code 'Extension' not supported");
      else if (odl::CCITTD_StopKind(e->ccitt) == odl::DECODE_STOP_UNKNOWN_MODE)
        e->Error(__LINE__, "WARNING : unknown G4-code = %d", static_cast<int>(odl::CCITTD_StopCode(e->ccitt)));
      else
        e->Error(__LINE__, "CCITT data damaged in line %ld of the strip", e->row);
      return -1;
    }
    const long used = std::clamp(odl::CCITTD_Consumed(e->ccitt), 0L, e->inCount);
    e->in += used;
    e->inCount -= used;
    if (e->queueHead > 0 && e->queueHead == e->queue.size()) {
      e->queue.clear();
      e->queueHead = 0;
    }
    e->queue.insert(e->queue.end(), chunk, chunk + got);
    drained = got < kChunk;
    if (odl::CCITTD_IsFinished(e->ccitt)) e->ccittDone = true;
    if (!have && got == 0) e->ccittDone = true;
    idle = (got == 0 && used == 0) ? idle + 1 : 0;
    if (idle > 2) e->ccittDone = true;
  }
  if (odl::CCITTD_RowsDecoded(e->ccitt) <= e->row) {
    // The end of the facsimile block came first: the rest of the input is dropped.
    if (e->compression == 4 && odl::CCITTD_StopKind(e->ccitt) == odl::DECODE_STOP_END_OF_BLOCK) {
      e->inCount = 0;
      return -10;
    }
    e->Error(__LINE__, "Missing data: the strip ends before line %ld", e->row);
    return -1;
  }
  // The decoder hands out each row's runs as pairs; a pair belongs to the row its start lies
  // in (its end may be the row's width, which is the next row's start when the width is a
  // multiple of 8).
  long n = 0;
  const auto width = static_cast<std::uint64_t>(e->width);
  while (e->queueHead + 1 < e->queue.size() && e->queue[e->queueHead] < rowEnd) {
    const std::uint64_t start = e->queue[e->queueHead];
    const std::uint64_t end = e->queue[e->queueHead + 1];
    e->queueHead += 2;
    if (start < rowStart || end < start || n + 2 > e->capacity) continue;
    runs[n++] = static_cast<std::uint32_t>(std::min(start - rowStart, width));
    runs[n++] = static_cast<std::uint32_t>(std::min(end - rowStart, width));
  }
  ++e->row;
  return n;
}

// An odd list of positions is closed: a last position at the width is dropped, else the width
// is appended.
long Close(TIFFEXPD* e, std::uint32_t* runs, long n) {
  if (n & 1) {
    if (runs[n - 1] == static_cast<std::uint32_t>(e->width)) {
      --n;
    } else if (n < e->capacity) {
      runs[n++] = static_cast<std::uint32_t>(e->width);
    } else {
      --n;
    }
  }
  return n;
}

}  // namespace

TIFFEXPD* TIFFEXPD_new(int compression, long width, long pad, long samples, long capacity, std::uint32_t t4_options,
                       long column, void* context, TIFFEXPD_input input, TIFFEXPD_report report) {
  if (!KnownCompression(compression) || width <= 0 || width > kMaxWidth || pad < 0 || samples < 1 || samples > 32 ||
      capacity < 0) {
    if (report) report(context, 1, __LINE__, "expand library: unsupported compression or line size");
    return nullptr;
  }
  auto* e = new (std::nothrow) TIFFEXPD;
  if (!e) {
    if (report) report(context, 1, __LINE__, "no memory for expand library");
    return nullptr;
  }
  e->compression = compression;
  e->width = width;
  e->pad = pad;
  e->samples = samples;
  e->capacity = capacity;
  e->rowBytes = (width + 7) / 8;
  e->t4Options = t4_options;
  e->column = column;
  e->context = context;
  e->input = input;
  e->report = report;
  e->padded = (width + 7) / 8 * 8;
  try {
    e->bitmap.resize(static_cast<std::size_t>(e->rowBytes));
  } catch (const std::bad_alloc&) {
    if (report) report(context, 1, __LINE__, "no memory for bitmap_buf");
    delete e;
    return nullptr;
  }
  return e;
}

// A call without an expander has no error callback to tell: the kernel's report says it.
static int NullExpander() {
  LWQ_Report(2, "NULL pointer passed : unable to proceed\n");
  return -1;
}

int TIFFEXPD_start(TIFFEXPD* e) {
  if (!e) return NullExpander();
  if (!Guard(e, __LINE__)) return -1;
  e->in = nullptr;
  e->inCount = 0;
  e->inEnd = false;
  odl::LZWD_Free(e->lzw);
  odl::FLATED_Free(e->flate);
  odl::CCITTD_Free(e->ccitt);
  e->lzw = nullptr;
  e->flate = nullptr;
  e->ccitt = nullptr;
  e->queue.clear();
  e->queueHead = 0;
  e->row = 0;
  e->ccittDone = false;
  switch (e->compression) {
    case 5:
    case TIFFEXPD_LZW_DIFF:
      e->decoderMessages.text.clear();
      e->lzw = odl::LZWD_New(12, &e->decoderMessages);
      if (!e->lzw) {
        const std::string& why = e->decoderMessages.text;
        e->Error(__LINE__, why.find("Prev") != std::string::npos       ? "no memory for lzw_prev"
                           : why.find("Overflow") != std::string::npos ? "no memory for lzw_pend_buf"
                                                                       : "no memory for lzw_val");
        return -1;
      }
      // TIFF writers clear the table before it fills; a stream that goes on without a clear
      // code is damaged.
      odl::LZWD_SetFullTableMode(e->lzw, true);
      break;
    case 8:
    case 32946:
      e->flate = odl::FLATED_New(nullptr);
      if (!e->flate) {
        e->Error(__LINE__, "no memory for the Deflate decoder");
        return -1;
      }
      break;
    case 2:
    case 3:
    case 4: {
      // 2: modified Huffman, every row on a byte boundary; 3: T.4 (T4Options bit 0 two-
      // dimensional, bit 2 rows padded to a byte boundary before their EOL); 4: Group 4.
      const int k = e->compression == 4 ? -1 : (e->compression == 3 && (e->t4Options & 1)) ? 1 : 0;
      e->decoderMessages.text.clear();
      e->ccitt = odl::CCITTD_New(k, e->width, &e->decoderMessages);
      if (!e->ccitt || odl::CCITTD_IsFailed(e->ccitt)) {
        // The decoder names the code table or changing-element line it had no memory for.
        const std::string& why = e->decoderMessages.text;
        const auto names = [&why](const char* table) { return why.find(table) != std::string::npos; };
        e->Error(__LINE__, names("hufm_white_code")   ? "G4 init : no memory for hufm_white_code"
                           : names("hufm_black_code") ? "G4 init : no memory for hufm_black_code"
                           : names("g4_code")         ? "G4 init : no memory for g4_code"
                           : names("g4_line_1")       ? "G4 init : no memory for g4_line_1"
                                                      : "G4 init : no memory for g4_line_0");
        return -1;
      }
      if (e->compression == 2) odl::CCITTD_SetByteAlign(e->ccitt, true);
      break;
    }
    default:
      break;
  }
  return 1;
}

int TIFFEXPD_ct_line(TIFFEXPD* e, std::uint8_t* line) {
  if (!e) return NullExpander();
  if (!Guard(e, __LINE__)) return -1;
  const long count = e->samples * e->width;
  int result = 0;
  switch (e->compression) {
    case 5:
    case 8:
    case 32946:
      result = ByteStream(e, line, count);
      break;
    case TIFFEXPD_LZW_DIFF:
      result = ByteStream(e, line, count);
      if (result == 0) {
        for (long i = e->samples; i < count; ++i) line[i] = static_cast<std::uint8_t>(line[i] + line[i - e->samples]);
      }
      break;
    case 32773:
      result = PackBits(e, line, count);
      break;
    case 32897: {
      const long samples = e->samples;
      const long runs = HcLine(e, [&](const std::uint8_t* colour, long from, long to) {
        for (long p = from; p < to; ++p) std::memcpy(line + p * samples, colour, static_cast<std::size_t>(samples));
        return true;
      });
      result = runs < 0 ? -1 : 0;
      break;
    }
    default: {
      // Rows as they are.
      result = RawRow(e, line, count);
      break;
    }
  }
  if (result < 0) {
    if (!e->failed) e->Error(__LINE__, "Data of a CT line are damaged");
    return -1;
  }
  for (long i = 0; i < e->pad; ++i)
    if (e->NextByte() < 0) break;
  return 0;
}

long TIFFEXPD_lp_line(TIFFEXPD* e, std::uint32_t* runs) {
  if (!e) return NullExpander();
  if (!Guard(e, __LINE__)) return -1;
  long n = 0;
  switch (e->compression) {
    case 2:
    case 3:
    case 4:
      n = CcittLine(e, runs);
      if (n < 0) return n;
      n = Close(e, runs, n);
      {
        // The fax decoder may close a row with an empty run at its end; empty runs are dropped.
        long kept = 0;
        for (long i = 0; i + 1 < n; i += 2) {
          if (runs[i] == runs[i + 1]) continue;
          runs[kept++] = runs[i];
          runs[kept++] = runs[i + 1];
        }
        n = kept;
      }
      return n;
    case 32896:
      return LwLine(e, runs);
    case 32897: {
      // Records of 'samples' colour bytes and the 32-bit end, packed into the run array's bytes.
      auto* bytes = reinterpret_cast<std::uint8_t*>(runs);
      const long record = e->samples + 4;
      long count = 0;
      const long got = HcLine(e, [&](const std::uint8_t* colour, long, long to) {
        if (count >= e->capacity) {
          e->Error(__LINE__, "HC line holds more runs than the run array");
          return false;
        }
        std::uint8_t* r = bytes + count * record;
        std::memcpy(r, colour, static_cast<std::size_t>(e->samples));
        const auto end = static_cast<std::uint32_t>(to);
        std::memcpy(r + e->samples, &end, 4);
        ++count;
        return true;
      });
      return got < 0 ? -1 : count;
    }
    case 5:
    case 8:
    case 32946:
      if (ByteStream(e, e->bitmap.data(), e->rowBytes) < 0) return -1;
      break;
    case 32773:
      // A run past the row fails it without a text of its own: the reader names the line.
      if (PackBits(e, e->bitmap.data(), e->rowBytes) < 0) return -1;
      break;
    default:
      if (RawRow(e, e->bitmap.data(), e->rowBytes) < 0) return -1;
      break;
  }
  n = odl::BITS_ToTransitions(e->bitmap.data(), e->width, runs, e->capacity);
  if (n < 0) return -1;
  return Close(e, runs, n);
}

int TIFFEXPD_free(TIFFEXPD* e) {
  if (!e) return NullExpander();
  const int result = e->failed ? -1 : 0;
  delete e;
  return result;
}
