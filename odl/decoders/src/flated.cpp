// Flate: zlib header, deflate blocks decoded symbol by symbol into a 32 KiB window, Adler-32
// over the delivered bytes. A symbol that cannot be completed with this call's input is undone
// (bit reader and block state put back), so consumed counts only whole symbols.
#include <cstring>
#include <vector>

#include "decoder_private.h"

namespace odl {

namespace {

// A power of two, so positions wrap with & (kWindow - 1). It equals the largest distance: 24577
// plus 13 extra bits (8191) is 32768.
constexpr int kWindow = 32768;
constexpr int kMaxBits = 15;

constexpr int kFastBits = 9;

// count holds the number of codes of each length, symbol the symbols ordered by length and then by
// value. Lengths 2, 1, 3, 3 for symbols 0 to 3 give the codes 10, 0, 110, 111 and the order 1, 0,
// 2, 3.
struct Huffman {
  std::uint16_t count[kMaxBits + 1] = {};
  std::uint16_t symbol[320] = {};
  // Codes of up to kFastBits bits, indexed by the next stream bits: symbol << 4 | length
  // (0: longer code, decoded bit by bit).
  std::uint16_t fast[1 << kFastBits] = {};
};

// Builds a canonical code from code lengths; false when the lengths over-subscribe the code.
// An incomplete code is accepted (a single distance code is common).
bool Build(Huffman& h, const std::uint8_t* lengths, int n) {
  std::memset(h.count, 0, sizeof h.count);
  for (int i = 0; i < n; ++i) h.count[lengths[i]]++;
  h.count[0] = 0;
  // The codes still free at this length: doubled by each further bit, less those given out. Three
  // codes of length 1 give 2 - 3 = -1 and are refused.
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left = left * 2 - h.count[len];
    if (left < 0) return false;
  }
  std::uint16_t offs[kMaxBits + 2] = {};
  for (int len = 1; len <= kMaxBits; ++len) offs[len + 1] = offs[len] + h.count[len];
  for (int i = 0; i < n; ++i)
    if (lengths[i]) h.symbol[offs[lengths[i]]++] = static_cast<std::uint16_t>(i);
  // Canonical codes, bit-reversed into stream order, for the fast table.
  std::memset(h.fast, 0, sizeof h.fast);
  int next[kMaxBits + 2] = {};
  for (int len = 1, code = 0; len <= kMaxBits; ++len) {
    code = (code + h.count[len - 1]) << 1;
    next[len] = code;
  }
  for (int i = 0; i < n; ++i) {
    const int len = lengths[i];
    if (len == 0 || len > kFastBits) {
      if (len) next[len]++;
      continue;
    }
    const int code = next[len]++;
    // Codes arrive top bit first but the reader keeps the earliest bit lowest, so 110 is stored as
    // 011. Its entry is repeated at 3, 11, 19 and so on, because the bits above it belong to
    // whatever follows.
    int reversed = 0;
    for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1) << (len - 1 - b);
    for (int k = reversed; k < (1 << kFastBits); k += 1 << len)
      h.fast[k] = static_cast<std::uint16_t>((i << 4) | len);
  }
  return true;
}

// Indexed by the length symbol less 257. The extra bits are added to the base: symbol 266 is index
// 9, base 13 with one extra bit, so length 13 or 14.
constexpr std::uint16_t kLenBase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27,
                                        31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistBase[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129,
                                         193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097,
                                         6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Stored and Codes go back to BlockHeader after each block, or on to Checksum after the final one.
// Done needs a matching checksum.
enum class Stage { Header, BlockHeader, Stored, Codes, Checksum, Done };

// Outcome of one step: done, needs more input (undo), or a fault already reported.
enum class Step { Ok, More, Fault };

}  // namespace

// Decoding state kept between calls. Decoded bytes enter the window through Put and count as
// pending until FLATED_Decode copies them out. That happens before the next symbol is decoded, so
// at most one match, 258 bytes, is ever waiting.
struct FlateDecoder : DecoderState {
  Stage stage = Stage::Header;
  bool finalBlock = false;
  // Bit reader over the call's input; bits of consumed bytes not yet used stay in 'bits'.
  std::uint64_t bits = 0;
  int bitCount = 0;
  const std::uint8_t* in = nullptr;
  long inCount = 0;
  long inPos = 0;
  // Window and the bytes of it not yet delivered.
  std::vector<std::uint8_t> window = std::vector<std::uint8_t>(kWindow);
  int windowPos = 0;
  int pending = 0;
  long long total = 0;  // bytes decoded so far (bounds distances)
  long storedLeft = 0;
  Huffman lit, dist;
  std::uint32_t adlerA = 1, adlerB = 0;

  // Loads whole bytes above the bits already held. On false the bytes it did load stay in the
  // reader. Requests go up to 32 bits, so at most 39 are held and the 64-bit store suffices.
  bool Need(int n) {
    while (bitCount < n) {
      if (inPos >= inCount) return false;
      bits |= static_cast<std::uint64_t>(in[inPos++]) << bitCount;
      bitCount += 8;
    }
    return true;
  }
  // The bits must have been loaded by Need. Taking 0 bits gives 0, which symbols without extra
  // bits rely on.
  unsigned Take(int n) {
    const unsigned v = static_cast<unsigned>(bits & ((1ull << n) - 1));
    bits >>= n;
    bitCount -= n;
    return v;
  }
  // -1: more input needed; -2: no code within 15 bits.
  int DecodeSymbol(const Huffman& h) {
    // Failing to get 9 bits is not yet the end of the input: the loop below can still finish a
    // shorter code from what is left. A lookup that misses takes no bits, so the loop starts at
    // the code's first bit.
    if (Need(kFastBits)) {
      const std::uint16_t e = h.fast[bits & ((1u << kFastBits) - 1)];
      if (e) {
        Take(e & 15);
        return e >> 4;
      }
    }
    // first is the lowest code of the current length, index the place of its symbol. For lengths
    // 2, 1, 3, 3 the bits 1, 1, 0 compare 1 with first 0, 3 with 2, then 6 with 6, giving symbol[2
    // + 0], which is 2.
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      if (!Need(1)) return -1;
      code |= static_cast<int>(Take(1));
      const int count = h.count[len];
      if (code - count < first) return h.symbol[index + (code - first)];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return -2;
  }
  void Put(std::uint8_t b) {
    window[windowPos] = b;
    windowPos = (windowPos + 1) & (kWindow - 1);
    ++pending;
    ++total;
  }
  Step Fail(const char* id, const char* text) {
    ODL_DECODE_MESSAGE(this, 3, id, "%s", text);
    status = DECODE_FAILED;
    return Step::Fault;
  }
  Step BlockHeader();
  Step DynamicTables();
  Step CodeSymbol();
};

// May return More after taking bits and changing finalBlock, so the caller must restore both; the
// header is then read again from its first bit.
Step FlateDecoder::BlockHeader() {
  if (!Need(3)) return Step::More;
  finalBlock = Take(1) != 0;
  const unsigned type = Take(2);
  if (type == 0) {
    Take(bitCount & 7);  // drop the rest of the current byte
    if (!Need(32)) return Step::More;
    const unsigned len = Take(16);
    const unsigned nlen = Take(16);
    // The second count is the first with its bits inverted: 5 must be followed by 65530.
    if ((len ^ 0xFFFFu) != nlen) return Fail("BADEOF", "Bad stored block length in flate stream");
    storedLeft = len;
    stage = Stage::Stored;
    return Step::Ok;
  }
  if (type == 1) {
    // The fixed codes: 288 literal and length entries, then 30 distances. Symbols 286 and 287 only
    // fill up the code; CodeSymbol rejects them.
    std::uint8_t lengths[288 + 30];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    std::memset(lengths + 288, 5, 30);
    Build(lit, lengths, 288);
    Build(dist, lengths + 288, 30);
    stage = Stage::Codes;
    return Step::Ok;
  }
  if (type == 2) return DynamicTables();
  return Fail("BADEOF", "Bad block header");
}

// Reads the code lengths, which are themselves Huffman coded. lit and dist are built only once the
// last length is in. A description that runs past the input is undone as a whole, so decoding
// moves on only when one call holds all of it.
Step FlateDecoder::DynamicTables() {
  if (!Need(14)) return Step::More;
  const int nlen = static_cast<int>(Take(5)) + 257;
  const int ndist = static_cast<int>(Take(5)) + 1;
  const int ncode = static_cast<int>(Take(4)) + 4;
  if (nlen > 286 || ndist > 30 || ncode > 19)
    return Fail("BADEOF", "Bad dynamic code table in flate stream");
  static constexpr std::uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                             11, 4, 12, 3, 13, 2, 14, 1, 15};
  std::uint8_t lengths[320] = {};
  for (int i = 0; i < ncode; ++i) {
    if (!Need(3)) return Step::More;
    lengths[order[i]] = static_cast<std::uint8_t>(Take(3));
  }
  Huffman lencode;
  if (!Build(lencode, lengths, 19)) return Fail("BADEOF", "Bad dynamic code table in flate stream");
  std::memset(lengths, 0, sizeof lengths);
  int index = 0;
  // Literal and distance lengths form one sequence, so a repeat may run from the first table into
  // the second, but not past the end.
  while (index < nlen + ndist) {
    const int sym = DecodeSymbol(lencode);
    if (sym == -1) return Step::More;
    if (sym < 0) return Fail("BADCODE", "Bad code in flate stream");
    if (sym < 16) {
      lengths[index++] = static_cast<std::uint8_t>(sym);
      continue;
    }
    // 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros and 18 writes 11 to
    // 138.
    int repeat = 0;
    std::uint8_t value = 0;
    if (sym == 16) {
      if (index == 0) return Fail("BADEOF", "Bad dynamic code table in flate stream");
      if (!Need(2)) return Step::More;
      value = lengths[index - 1];
      repeat = 3 + static_cast<int>(Take(2));
    } else if (sym == 17) {
      if (!Need(3)) return Step::More;
      repeat = 3 + static_cast<int>(Take(3));
    } else {
      if (!Need(7)) return Step::More;
      repeat = 11 + static_cast<int>(Take(7));
    }
    if (index + repeat > nlen + ndist) return Fail("BADEOF", "Bad dynamic code table in flate stream");
    while (repeat--) lengths[index++] = value;
  }
  // Symbol 256 ends a block, so a table that gives it no code is refused.
  if (lengths[256] == 0 || !Build(lit, lengths, nlen) || !Build(dist, lengths + nlen, ndist))
    return Fail("BADEOF", "Bad dynamic code table in flate stream");
  stage = Stage::Codes;
  return Step::Ok;
}

// Calls Put only when all bits of the symbol are in hand, so the window, pending and total need no
// undoing after More.
Step FlateDecoder::CodeSymbol() {
  const int sym = DecodeSymbol(lit);
  if (sym == -1) return Step::More;
  if (sym < 0 || sym > 285) return Fail("BADCODE", "Bad code in flate stream");
  if (sym < 256) {
    Put(static_cast<std::uint8_t>(sym));
    return Step::Ok;
  }
  if (sym == 256) {
    stage = finalBlock ? Stage::Checksum : Stage::BlockHeader;
    return Step::Ok;
  }
  const int li = sym - 257;
  if (!Need(kLenExtra[li])) return Step::More;
  const int length = kLenBase[li] + static_cast<int>(Take(kLenExtra[li]));
  const int ds = DecodeSymbol(dist);
  if (ds == -1) return Step::More;
  if (ds < 0 || ds > 29) return Fail("BADCODE", "Bad code in flate stream");
  if (!Need(kDistExtra[ds])) return Step::More;
  const int distance = kDistBase[ds] + static_cast<int>(Take(kDistExtra[ds]));
  // Such a distance would point before the first decoded byte.
  if (distance > total) return Fail("BADCODE", "Bad code in flate stream");
  // Copied byte by byte because source and target may overlap: distance 1 with length 5 repeats
  // the last byte five times.
  for (int i = 0; i < length; ++i) Put(window[(windowPos - distance) & (kWindow - 1)]);
  return Step::Ok;
}

FlateDecoder* FLATED_New(Control* controller) {
  auto* d = new (std::nothrow) FlateDecoder;
  if (d) d->controller = controller;
  return d;
}

// Returns the bytes written, or -1 for a null decoder or a fault; after a fault, produced still
// tells what was delivered before it. Input beyond consumed must be passed again at the start of
// the next call's input.
long FLATED_Decode(FlateDecoder* d, const std::uint8_t* in, long count, std::uint8_t* out,
                   long capacity) {
  if (!d) return -1;
  d->consumed = d->produced = 0;
  if (d->status & DECODE_FINISHED) {
    ODL_DECODE_MESSAGE(d, 5, "BADDECODE", "Cannot restart decoding");
    return 0;
  }
  d->status = DECODE_RUNNING;
  d->in = in;
  d->inCount = in ? NonNegative(count) : 0;
  d->inPos = 0;
  capacity = out ? NonNegative(capacity) : 0;
  long produced = 0;
  // Delivers pending window bytes into the output, through the checksum.
  auto deliver = [&] {
    while (d->pending > 0 && produced < capacity) {
      // A contiguous piece of the window; the checksum's modulo is taken once per piece
      // (at most 5552 bytes, so the sums stay within 32 bits).
      const int from = (d->windowPos - d->pending) & (kWindow - 1);
      const long n = std::min<long>({d->pending, kWindow - from, capacity - produced, 5552L});
      const std::uint8_t* p = d->window.data() + from;
      std::memcpy(out + produced, p, static_cast<std::size_t>(n));
      std::uint32_t a = d->adlerA, b = d->adlerB;
      for (long i = 0; i < n; ++i) {
        a += p[i];
        b += a;
      }
      d->adlerA = a % 65521u;
      d->adlerB = b % 65521u;
      produced += n;
      d->pending -= static_cast<int>(n);
    }
  };
  bool fault = false;
  for (;;) {
    // Runs before the stage is looked at, so the checksum has covered every decoded byte by the
    // time it is compared.
    deliver();
    if (d->pending > 0) break;
    if (d->stage == Stage::Header) {
      if (d->inCount - d->inPos < 2) break;
      // The low four bits must be 8, and both bytes read as a big-endian number must divide by 31:
      // 0x78 0x9C is 30876, or 31 x 996.
      const unsigned cmf = in[d->inPos], flg = in[d->inPos + 1];
      const char* bad = (cmf & 15) != 8              ? "Unknown compression method"
                        : ((cmf << 8) | flg) % 31 != 0 ? "Bad FCHECK"
                        : (flg & 0x20)                 ? "FDICT bit set"
                                                       : nullptr;
      if (bad) {
        d->Fail("BADFLATE", bad);
        fault = true;
        break;
      }
      d->inPos += 2;
      d->stage = Stage::BlockHeader;
      continue;
    }
    if (d->stage == Stage::Checksum) {
      // The checksum starts on a byte boundary. Trying again with more input drops nothing
      // further, as only whole bytes remain.
      d->Take(d->bitCount & 7);
      // Whole bytes still in the bit reader come first.
      std::uint8_t sum[4];
      int have = 0;
      const std::uint64_t savedBits = d->bits;
      const int savedCount = d->bitCount;
      const long savedPos = d->inPos;
      while (have < 4 && d->bitCount >= 8) sum[have++] = static_cast<std::uint8_t>(d->Take(8));
      while (have < 4 && d->inPos < d->inCount) sum[have++] = in[d->inPos++];
      if (have < 4) {
        d->bits = savedBits;
        d->bitCount = savedCount;
        d->inPos = savedPos;
        break;
      }
      const std::uint32_t expected = (std::uint32_t{sum[0]} << 24) | (std::uint32_t{sum[1]} << 16) |
                                     (std::uint32_t{sum[2]} << 8) | sum[3];
      if (expected != ((d->adlerB << 16) | d->adlerA)) {
        d->Fail("BADEOF", "Incorrect checksum");
        fault = true;
        break;
      }
      d->stage = Stage::Done;
      d->status = DECODE_FINISHED;
      break;
    }
    // Tested after the checksum stage, so a call without output room can still finish the stream.
    if (produced >= capacity) break;
    // One symbol, undone when the input ends inside it.
    const std::uint64_t savedBits = d->bits;
    const int savedCount = d->bitCount;
    const long savedPos = d->inPos;
    const Stage savedStage = d->stage;
    const bool savedFinal = d->finalBlock;
    Step step;
    if (d->stage == Stage::BlockHeader) {
      step = d->BlockHeader();
    } else if (d->stage == Stage::Stored) {
      step = Step::Ok;
      if (d->storedLeft == 0) {
        d->stage = d->finalBlock ? Stage::Checksum : Stage::BlockHeader;
      } else if (d->Need(8)) {
        d->Put(static_cast<std::uint8_t>(d->Take(8)));
        --d->storedLeft;
      } else {
        step = Step::More;
      }
    } else {
      step = d->CodeSymbol();
    }
    if (step == Step::Fault) {
      fault = true;
      break;
    }
    if (step == Step::More) {
      d->bits = savedBits;
      d->bitCount = savedCount;
      d->inPos = savedPos;
      d->stage = savedStage;
      d->finalBlock = savedFinal;
      break;
    }
  }
  // Bytes held whole in the bit reader were not used: give them back to the caller.
  while (d->stage != Stage::Done && d->bitCount >= 8 && d->inPos > 0) {
    // A call starts with fewer than 8 bits held, so whole bytes here came from its own input. With
    // 13 bits held, one byte goes back and 5 bits stay. The returned bits are cleared because Need
    // ORs new bytes into their place.
    d->bitCount -= 8;
    d->bits &= (1ull << d->bitCount) - 1;
    --d->inPos;
  }
  d->consumed = d->inPos;
  d->produced = produced;
  d->in = nullptr;
  return fault ? -1 : produced;
}

ODL_DECODER_COMMON_IMPL(FLATED, FlateDecoder)

}  // namespace odl
