/*
 * Writes baseline JPEG streams, one 8x8 block per component at a time, into a caller's buffer that
 * a sink can empty on the way. jenc_create checks its arguments, scales the quantisation tables,
 * builds the code tables and writes the headers; jenc_encode_mcu then codes one block position per
 * call; jenc_finish writes the end marker and frees the state. Between calls the write position
 * lives only in the output's bitCount, whose low three bits tell how far an incomplete byte is
 * filled: Begin takes it up and End puts it back. Predictors, restart count and the sticky failure
 * flag stay in the state, so a state serves a single stream.
 */
#include "acqjpeg/jenc.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// Natural (row-major) position of each zigzag position.
constexpr uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                                 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                                 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The fixed quantisation tables in natural order, turned into zigzag order once.
constexpr int16_t kQuant0Natural[64] = {16, 12, 12, 17, 27,  34,  50,  63,  13, 14, 17, 21,  29,  48,  64,  65,
                                        13, 17, 20, 27, 41,  60,  74,  78,  18, 19, 27, 32,  61,  73,  86,  91,
                                        27, 25, 41, 61, 71,  87,  101, 103, 36, 51, 60, 73,  87,  103, 103, 103,
                                        52, 67, 81, 89, 103, 103, 103, 103, 69, 80, 93, 103, 103, 103, 103, 103};
constexpr int16_t kQuant1Natural[64] = {19, 20, 23,  26,  37,  48,  58,  65,  20, 22,  26,  36,  51,  69,  83,  103,
                                        23, 26, 32,  59,  73,  85,  103, 103, 27, 36,  59,  80,  96,  103, 103, 103,
                                        39, 51, 73,  96,  103, 103, 103, 103, 51, 69,  87,  103, 103, 103, 103, 103,
                                        63, 86, 103, 103, 103, 103, 103, 103, 73, 103, 103, 103, 103, 103, 103, 103};

struct ZigzagTable {
  int16_t v[64];
  // Being constexpr, the reordered tables exist at compile time, so the exported sets below can
  // point at them without depending on initialisation order. Position 2 takes natural[8], which is
  // 13 in the first table, not natural[2], which is 12.
  constexpr explicit ZigzagTable(const int16_t* natural) : v{} {
    for (int z = 0; z < 64; ++z) v[z] = natural[kZigzag[z]];
  }
};
constexpr ZigzagTable kQuant0(kQuant0Natural);
constexpr ZigzagTable kQuant1(kQuant1Natural);

// A DC symbol is the bit count of the difference that follows. Symbols are listed from the
// shortest code to the longest, so their order must agree with the counts in the spec.
constexpr uint8_t kDc0Symbols[] = {0x03, 0x00, 0x01, 0x02, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b};
constexpr uint8_t kDc1Symbols[] = {0x01, 0x00, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b};
// An AC symbol holds the run of zeros in its high four bits and the bit count of the next
// coefficient in its low four: 0x21 means two zeros, then a 1-bit value. 0x00 ends the block and
// 0xF0 stands for sixteen zeros.
constexpr uint8_t kAc0Symbols[] = {
    0x01, 0x00, 0x02, 0x11, 0x03, 0x04, 0x21, 0x12, 0x31, 0x41, 0x05, 0x51, 0x61, 0x13, 0x22, 0x71, 0x81, 0x32,
    0x06, 0x14, 0x91, 0xa1, 0xb1, 0x42, 0x23, 0x52, 0xc1, 0xd1, 0x33, 0x15, 0x62, 0x72, 0x82, 0x24, 0x34, 0x92,
    0x43, 0x53, 0xa2, 0xb2, 0x25, 0x07, 0x44, 0x54, 0x35, 0x63, 0xe1, 0xf0, 0xf1, 0xc2, 0x16, 0x73, 0x26, 0x08,
    0x09, 0xd2, 0x0a, 0x17, 0x18, 0x45, 0x36, 0x55, 0x83, 0x46, 0x19, 0x1a, 0x27, 0x64, 0x93, 0x74, 0x65, 0xe2,
    0xf2, 0xa3, 0xb3, 0x75, 0x84, 0xc3, 0xd3, 0x56, 0xe3, 0xf3, 0x37, 0x94, 0xa4, 0xb4, 0xc4, 0xd4, 0xe4, 0xf4,
    0x85, 0x95, 0xa5, 0xb5, 0xc5, 0xd5, 0xe5, 0xf5, 0x66, 0x76, 0x86, 0x28, 0x47, 0x96, 0xa6, 0xb6, 0xc6, 0xd6,
    0xe6, 0xf6, 0x29, 0x57, 0x67, 0x38, 0x39, 0x2a, 0x77, 0x87, 0x97, 0xa7, 0xb7, 0xc7, 0xd7, 0xe7, 0xf7, 0x48,
    0x58, 0x68, 0x78, 0x88, 0x98, 0xa8, 0xb8, 0xc8, 0xd8, 0xe8, 0xf8, 0x49, 0x59, 0x69, 0x79, 0x89, 0x99, 0xa9,
    0xb9, 0xc9, 0xd9, 0xe9, 0xf9, 0x3a, 0x4a, 0x5a, 0x6a, 0x7a, 0x8a, 0x9a, 0xaa, 0xba, 0xca, 0xda, 0xea, 0xfa};
constexpr uint8_t kAc1Symbols[] = {
    0x01, 0x00, 0x11, 0x02, 0x03, 0x21, 0x31, 0x12, 0x04, 0x41, 0x51, 0x05, 0x61, 0x13, 0x71, 0x22, 0x81, 0x32,
    0x91, 0x42, 0x52, 0x23, 0x14, 0xa1, 0xb1, 0x33, 0xc1, 0xd1, 0xf0, 0xe1, 0x62, 0x72, 0x82, 0x92, 0xf1, 0x24,
    0x43, 0x53, 0x34, 0x15, 0xa2, 0x63, 0xb2, 0x06, 0x73, 0x07, 0x44, 0x54, 0x25, 0x35, 0x16, 0xc2, 0x26, 0x08,
    0x09, 0xd2, 0x0a, 0x17, 0x83, 0x18, 0x45, 0x36, 0x55, 0x46, 0x19, 0x1a, 0x27, 0x64, 0x93, 0x74, 0x65, 0xe2,
    0xf2, 0xa3, 0xb3, 0x75, 0x84, 0xc3, 0xd3, 0x56, 0xe3, 0xf3, 0x37, 0x94, 0xa4, 0xb4, 0xc4, 0xd4, 0xe4, 0xf4,
    0x85, 0x95, 0xa5, 0xb5, 0xc5, 0xd5, 0xe5, 0xf5, 0x66, 0x76, 0x86, 0x28, 0x47, 0x96, 0xa6, 0xb6, 0xc6, 0xd6,
    0xe6, 0xf6, 0x29, 0x57, 0x67, 0x38, 0x39, 0x2a, 0x77, 0x87, 0x97, 0xa7, 0xb7, 0xc7, 0xd7, 0xe7, 0xf7, 0x48,
    0x58, 0x68, 0x78, 0x88, 0x98, 0xa8, 0xb8, 0xc8, 0xd8, 0xe8, 0xf8, 0x49, 0x59, 0x69, 0x79, 0x89, 0x99, 0xa9,
    0xb9, 0xc9, 0xd9, 0xe9, 0xf9, 0x3a, 0x4a, 0x5a, 0x6a, 0x7a, 0x8a, 0x9a, 0xaa, 0xba, 0xca, 0xda, 0xea, 0xfa};
// 16 runs times 10 bit counts, plus 0x00 and 0xF0, make 162. The counts of kAc0 and kAc1 add up to
// the same number, and that is how many symbols BuildCodes reads.
static_assert(sizeof kAc0Symbols == 162 && sizeof kAc1Symbols == 162);

// Entry i counts the codes of i + 1 bits: none of 1 bit, one of 2, five of 3 and one each of 4 to
// 9 bits, 12 in all.
const jenc_huffman_spec kDc0 = {{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, kDc0Symbols};
const jenc_huffman_spec kDc1 = {{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, kDc1Symbols};
const jenc_huffman_spec kAc0 = {{0, 1, 4, 2, 0, 4, 4, 3, 2, 6, 10, 6, 11, 4, 13, 92}, kAc0Symbols};
const jenc_huffman_spec kAc1 = {{0, 1, 4, 0, 5, 1, 5, 3, 6, 7, 10, 3, 3, 19, 12, 83}, kAc1Symbols};

// Process-wide tables, filled once.
int32_t gYR[256], gYG[256], gYB[256], gCbR[256], gCbG[256], gHalf[256], gCrG[256], gCrB[256];
// Bits needed for each magnitude below 4096. Category reads it without a check, so
// jenc_init_bit_lengths must have run before a block is coded.
uint8_t gBitLength[4096];
std::once_flag gTablesOnce, gBitsOnce;

struct CodeTable {
  // Codes are right-aligned, ready for PutBits.
  uint16_t code[256];
  uint8_t length[256];  // 0: no code
};

}  // namespace

struct jenc_state {
  int32_t components;
  uint32_t width, height;
  // The last quantised DC value of each component, in whose place only the difference is coded;
  // zero at the start and after each restart marker.
  int16_t predictor[4];
  int32_t restartInterval, restartCountdown, nextRestart;
  uint64_t mcusLeft;
  int16_t quant[4][64];  // scaled, zigzag order
  CodeTable dc[2], ac[2];
  const int16_t* compQuant[4];
  // Per table in natural (row-major) order, as the transform leaves the coefficients: q / 2 and
  // floor(2^32 / q) + 1, for rounding division by multiplication.
  uint32_t half[4][64];
  uint64_t reciprocal[4][64];
  // These point into this state's own dc and ac arrays, so a copied state would still refer to the
  // first one's tables.
  const CodeTable* compDc[4];
  const CodeTable* compAc[4];
  int compTable[4];
  // Bit writer: pending bits sit at the low end of the accumulator.
  uint64_t accumulator;
  // Below 32 between two PutBits calls, so that another 32 bits still fit the 64-bit accumulator.
  int32_t pending;
  uint8_t* at;  // next byte of the output
  // Never cleared: once room has run out, each later MakeRoom refuses at once.
  int32_t failed;
};

namespace {

// --- bit writer ------------------------------------------------------------------------------

void FlushBytes(jenc_state* s);

// Takes up the output's incomplete last byte as the pending bits.
void Begin(jenc_state* s, jenc_output* out) {
  // With bitCount 19, two bytes are whole and the top 3 bits of the third become the low 3 bits of
  // the accumulator.
  const int32_t whole = out->bitCount >> 3;
  s->pending = out->bitCount & 7;
  s->at = out->data + whole;
  s->accumulator = s->pending ? static_cast<uint32_t>(*s->at >> (8 - s->pending)) : 0;
}

// Leaves the pending bits in the incomplete byte at the current position.
void End(jenc_state* s, jenc_output* out) {
  FlushBytes(s);
  // The cast drops the bits above the pending ones, which were written earlier and are still in
  // the accumulator.
  if (s->pending) *s->at = static_cast<uint8_t>(s->accumulator << (8 - s->pending));
  out->bitCount = static_cast<int32_t>((s->at - out->data) * 8) + s->pending;
}

inline void PutByteStuffed(jenc_state* s, uint8_t byte) {
  *s->at++ = byte;
  // In coded data a decoder takes 0xFF for the start of a marker unless 0x00 follows.
  if (byte == 0xFF) *s->at++ = 0;
}

// Moves every complete byte out of the accumulator.
void FlushBytes(jenc_state* s) {
  while (s->pending >= 8) {
    s->pending -= 8;
    PutByteStuffed(s, static_cast<uint8_t>(s->accumulator >> s->pending));
  }
}

// Writes the low n bits (n at most 32) of value. Complete bytes leave four at a time; a word
// holding a 0xFF byte goes byte by byte so that each 0xFF is followed by 0x00.
inline void PutBits(jenc_state* s, uint32_t value, int n) {
  // A width of 32 has a mask of its own because shifting a 32-bit value by 32 is undefined.
  s->accumulator = (s->accumulator << n) | (value & (n == 32 ? 0xFFFFFFFFu : (1u << n) - 1));
  s->pending += n;
  if (s->pending < 32) return;
  s->pending -= 32;
  const auto w = static_cast<uint32_t>(s->accumulator >> s->pending);
  // x has a zero byte where w has 0xFF, and the test below is nonzero exactly when x has one. For
  // w = 0x12FF3456, x is 0xED00CBA9 and the test yields 0x00800000, so the slow path runs.
  const uint32_t x = ~w;
  if (((x - 0x01010101u) & ~x & 0x80808080u) == 0) {
    s->at[0] = static_cast<uint8_t>(w >> 24);
    s->at[1] = static_cast<uint8_t>(w >> 16);
    s->at[2] = static_cast<uint8_t>(w >> 8);
    s->at[3] = static_cast<uint8_t>(w);
    s->at += 4;
  } else {
    for (int shift = 24; shift >= 0; shift -= 8) PutByteStuffed(s, static_cast<uint8_t>(w >> shift));
  }
}

// Fills the incomplete byte with 1-bits, then writes FF and the marker code.
void PutMarker(jenc_state* s, uint8_t code) {
  // With 3 bits pending, five 1-bits complete the byte, which is stuffed if it comes out as 0xFF.
  // Nothing is pending afterwards, so PutByte may write straight to the output, and there a 0xFF
  // gets no 0x00 after it.
  FlushBytes(s);
  if (s->pending) {
    PutBits(s, 0x7F, 8 - s->pending);
    FlushBytes(s);
  }
  *s->at++ = 0xFF;
  *s->at++ = code;
}

// Header bytes: the accumulator is empty after a marker.
void PutByte(jenc_state* s, int v) { *s->at++ = static_cast<uint8_t>(v); }
// High byte first, the order JPEG uses for its 16-bit fields.
void PutWord(jenc_state* s, uint32_t v) {
  PutByte(s, static_cast<int>((v >> 8) & 0xFF));
  PutByte(s, static_cast<int>(v & 0xFF));
}

// Hands the whole bytes to the sink when the room left might not take `need` more bytes.
bool MakeRoom(jenc_state* s, jenc_output* out, int32_t need) {
  if (s->failed) return false;
  // Rounded up, so the incomplete byte counts as used.
  const auto used = static_cast<int32_t>((out->bitCount + 7) >> 3);
  if (out->capacity - used >= need) return true;
  const int32_t whole = out->bitCount >> 3;
  // A sink returns 0 for success. It gets whole bytes only, since the incomplete one still has
  // bits to come.
  if (out->sink && whole > 0 && out->sink(out->context, out->data, static_cast<size_t>(whole)) == 0) {
    // The incomplete byte moves to the front: with bitCount 8003, the sink takes 1000 bytes, byte
    // 1000 becomes byte 0 and bitCount becomes 3.
    if (out->bitCount & 7) out->data[0] = out->data[whole];
    out->bitCount &= 7;
    if (out->capacity - ((out->bitCount + 7) >> 3) >= need) return true;
  }
  // Reached when there is no sink, when it fails, or when even the emptied buffer is too small.
  s->failed = out->failed = 1;
  return false;
}

// --- tables ----------------------------------------------------------------------------------

void BuildCodes(const jenc_huffman_spec& spec, CodeTable* t) {
  // Canonical codes: consecutive within a length, with a 0 appended on going to the next length.
  // For kDc0, symbol 3 gets 00, symbols 0, 1, 2, 4 and 5 get 010 to 110, and symbol 6 gets 1110.
  // Symbols that are not listed keep length 0.
  std::memset(t, 0, sizeof *t);
  uint32_t code = 0;
  int k = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < spec.counts[length - 1]; ++i, ++k) {
      t->code[spec.symbols[k]] = static_cast<uint16_t>(code++);
      t->length[spec.symbols[k]] = static_cast<uint8_t>(length);
    }
    code <<= 1;
  }
}

int SymbolCount(const jenc_huffman_spec& spec) {
  int n = 0;
  for (int c : spec.counts) n += c;
  return n;
}

bool ValidSpec(const jenc_huffman_spec* spec) {
  if (!spec || !spec->symbols) return false;
  // codes is the first number left free at each length. Three codes of 1 bit give 3, more than the
  // 2 possible, and are refused; the counts of kDc0 reach 7 of 8 at length 3 and 15 of 16 at
  // length 4.
  uint32_t codes = 0;  // codes of each length must fit: Kraft's inequality in 16 bits
  int total = 0;
  for (int length = 1; length <= 16; ++length) {
    if (spec->counts[length - 1] < 0) return false;
    codes = (codes << 1) + static_cast<uint32_t>(spec->counts[length - 1]);
    total += spec->counts[length - 1];
    if (codes > (1u << length) || total > 256) return false;
  }
  return true;
}

// --- forward DCT -----------------------------------------------------------------------------

constexpr int32_t F0298 = 2446, F0390 = 3196, F0541 = 4433, F0765 = 6270, F0899 = 7373, F1175 = 9633, F1501 = 12299,
                  F1847 = 15137, F1961 = 16069, F2053 = 16819, F2562 = 20995, F3072 = 25172;

// The accurate integer DCT: pass 1 over rows keeps two extra bits, pass 2 over columns takes
// them and the factor 8 off, so the results are the coefficients at the standard's scale.
void ForwardDct(int32_t* d) {
  // The F constants are scaled by 2^13. Shifting by 11 instead of 13 leaves the two extra bits,
  // which the plain sums get from the factor 4; 1024 is half of 2^11 and rounds.
  for (int row = 0; row < 8; ++row) {
    int32_t* p = d + row * 8;
    const int32_t tmp0 = p[0] + p[7], tmp7 = p[0] - p[7], tmp1 = p[1] + p[6], tmp6 = p[1] - p[6];
    const int32_t tmp2 = p[2] + p[5], tmp5 = p[2] - p[5], tmp3 = p[3] + p[4], tmp4 = p[3] - p[4];
    const int32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
    p[0] = (tmp10 + tmp11) * 4;
    p[4] = (tmp10 - tmp11) * 4;
    int32_t z1 = (tmp12 + tmp13) * F0541;
    p[2] = (z1 + tmp13 * F0765 + 1024) >> 11;
    p[6] = (z1 - tmp12 * F1847 + 1024) >> 11;
    // The four differences yield the odd coefficients. Sharing z1 to z5 among them saves
    // multiplications.
    z1 = tmp4 + tmp7;
    const int32_t z2 = tmp5 + tmp6;
    int32_t z3 = tmp4 + tmp6, z4 = tmp5 + tmp7;
    const int32_t z5 = (z3 + z4) * F1175;
    z3 = z5 - z3 * F1961;
    z4 = z5 - z4 * F0390;
    p[7] = (tmp4 * F0298 - z1 * F0899 + z3 + 1024) >> 11;
    p[5] = (tmp5 * F2053 - z2 * F2562 + z4 + 1024) >> 11;
    p[3] = (tmp6 * F3072 - z2 * F2562 + z3 + 1024) >> 11;
    p[1] = (tmp7 * F1501 - z1 * F0899 + z4 + 1024) >> 11;
  }
  // The shift of 18 is 13 for the constants, 2 for the extra bits and 3 for the factor 8. A flat
  // block of 10 has 320 at the head of each row after pass 1; the column sum 2560 shifted by 5
  // gives 80, eight times the mean.
  for (int col = 0; col < 8; ++col) {
    int32_t* p = d + col;
    const int32_t tmp0 = p[0] + p[56], tmp7 = p[0] - p[56], tmp1 = p[8] + p[48], tmp6 = p[8] - p[48];
    const int32_t tmp2 = p[16] + p[40], tmp5 = p[16] - p[40], tmp3 = p[24] + p[32], tmp4 = p[24] - p[32];
    const int32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
    p[0] = (tmp10 + tmp11 + 16) >> 5;
    p[32] = (tmp10 - tmp11 + 16) >> 5;
    int32_t z1 = (tmp12 + tmp13) * F0541;
    p[16] = (z1 + tmp13 * F0765 + 131072) >> 18;
    p[48] = (z1 - tmp12 * F1847 + 131072) >> 18;
    z1 = tmp4 + tmp7;
    const int32_t z2 = tmp5 + tmp6;
    int32_t z3 = tmp4 + tmp6, z4 = tmp5 + tmp7;
    const int32_t z5 = (z3 + z4) * F1175;
    z3 = z5 - z3 * F1961;
    z4 = z5 - z4 * F0390;
    p[56] = (tmp4 * F0298 - z1 * F0899 + z3 + 131072) >> 18;
    p[40] = (tmp5 * F2053 - z2 * F2562 + z4 + 131072) >> 18;
    p[24] = (tmp6 * F3072 - z2 * F2562 + z3 + 131072) >> 18;
    p[8] = (tmp7 * F1501 - z1 * F0899 + z4 + 131072) >> 18;
  }
}

// --- block coding ----------------------------------------------------------------------------

inline int Category(int32_t v) {
  const uint32_t a = static_cast<uint32_t>(v < 0 ? -v : v);
  return a < 4096 ? gBitLength[a] : 12;  // coefficients of 8-bit samples stay below 2^11
}

// The symbol's code and the value's low k bits in one write (at most 16 + 11 bits).
inline void PutValue(jenc_state* s, const CodeTable& t, int symbol, int32_t v, int k) {
  // Negative values are sent as v - 1 cut to k bits, so a leading 0 marks them: with k = 3, 5 is
  // sent as 101 and -5 as 010. For v = 0, k is 0 and only the code is written.
  const uint32_t bits = static_cast<uint32_t>(v < 0 ? v - 1 : v) & ((1u << k) - 1);
  PutBits(s, (static_cast<uint32_t>(t.code[symbol]) << k) | bits, t.length[symbol] + k);
}

// The block's coefficients in natural order; coded in zigzag order.
void CodeBlock(jenc_state* s, const int16_t* natural, const CodeTable& dc, const CodeTable& ac) {
  // natural[0] already holds the difference from the block before, not the DC value itself.
  const int k = Category(natural[0]);
  PutValue(s, dc, k, natural[0], k);
  int zeros = 0;
  for (int z = 1; z < 64; ++z) {
    const int32_t v = natural[kZigzag[z]];
    if (v == 0) {
      ++zeros;
      continue;
    }
    // Long runs are written only once a nonzero value follows. After 20 zeros, a value of 1 goes
    // out as 0xF0 and then symbol 0x41.
    for (; zeros >= 16; zeros -= 16) PutBits(s, ac.code[0xF0], ac.length[0xF0]);
    const int c = Category(v);
    PutValue(s, ac, zeros * 16 + c, v, c);
    zeros = 0;
  }
  // One end code covers all trailing zeros. A block whose last coefficient is nonzero gets none,
  // as the decoder has counted 64 by then.
  if (zeros) PutBits(s, ac.code[0x00], ac.length[0x00]);
}

void WriteHeaders(jenc_state* s, int32_t adobeMode, const jenc_quant_set* quant, const jenc_huffman_set* huffman) {
  PutMarker(s, 0xD8);
  if (adobeMode != kJencNoAdobe) {
    PutMarker(s, 0xEE);
    static const uint8_t kAdobe[] = {0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0x00, 0x65, 0, 0, 0, 0};
    for (uint8_t b : kAdobe) PutByte(s, b);
    // The array's 13 bytes and this one make up the segment length 0x0E. Transform 1 means YCbCr,
    // 2 means YCCK and 0 means no conversion.
    PutByte(s, adobeMode == kJencAdobeTransform ? (s->components == 3 ? 1 : 2) : 0);
  }
  if (quant->write) {
    for (int t = 0; t < 4; ++t) {
      if (!quant->q[t]) continue;
      PutMarker(s, 0xDB);
      // 0x43 is 67: two length bytes, the table number and 64 entries of one byte, already in
      // zigzag order.
      PutWord(s, 0x43);
      PutByte(s, t);
      for (int z = 0; z < 64; ++z) PutByte(s, s->quant[t][z]);
    }
  }
  PutMarker(s, 0xC0);
  PutWord(s, static_cast<uint32_t>(8 + 3 * s->components));
  PutByte(s, 8);
  PutWord(s, s->height);
  PutWord(s, s->width);
  PutByte(s, s->components);
  for (int i = 0; i < s->components; ++i) {
    PutByte(s, i);
    // Sampling 1 by 1 for each component, so an MCU is one block of each, as jenc_encode_mcu codes
    // it.
    PutByte(s, 0x11);
    PutByte(s, quant->table[i]);
  }
  if (huffman->write) {
    for (int i = 0; i < 2; ++i) {
      for (int ac = 0; ac < 2; ++ac) {
        // spec holds the two DC tables first, then the two AC tables.
        const jenc_huffman_spec* spec = huffman->spec[ac * 2 + i];
        if (!spec) continue;
        const int n = SymbolCount(*spec);
        PutMarker(s, 0xC4);
        // Two length bytes, one for class and number, 16 counts and n symbols: 31 for a 12-symbol
        // DC table, 181 for a 162-symbol AC table.
        PutWord(s, static_cast<uint32_t>(19 + n));
        PutByte(s, ac ? 0x10 + i : i);
        for (int c : spec->counts) PutByte(s, c);
        for (int k = 0; k < n; ++k) PutByte(s, spec->symbols[k]);
      }
    }
  }
  if (s->restartInterval) {
    PutMarker(s, 0xDD);
    PutWord(s, 4);
    PutWord(s, static_cast<uint32_t>(s->restartInterval));
  }
  PutMarker(s, 0xDA);
  PutWord(s, static_cast<uint32_t>(6 + 2 * s->components));
  PutByte(s, s->components);
  for (int i = 0; i < s->components; ++i) {
    PutByte(s, i);
    // DC table number in the high four bits, AC table number in the low four.
    PutByte(s, huffman->dc[i] * 16 + huffman->ac[i]);
  }
  PutByte(s, 0x00);
  PutByte(s, 0x3F);
  PutByte(s, 0x00);
}

}  // namespace

extern "C" {

// Components 1 and 2, the chroma, use table 1; components 0 and 3 share table 0, so K is coded
// like luma.
const jenc_quant_set jenc_two_table_quant = {1, {0, 1, 1, 0}, {kQuant0.v, kQuant1.v, nullptr, nullptr}};
const jenc_huffman_set jenc_two_table_huffman = {1, {0, 1, 1, 0}, {0, 1, 1, 0}, {&kDc0, &kDc1, &kAc0, &kAc1}};
const jenc_quant_set jenc_single_table_quant = {1, {0, 0, 0, 0}, {kQuant0.v, nullptr, nullptr, nullptr}};
const jenc_huffman_set jenc_single_table_huffman = {1, {0, 0, 0, 0}, {0, 0, 0, 0}, {&kDc0, nullptr, &kAc0, nullptr}};

// Gives the factor for the quantisation tables: 25 gives 2, 50 gives 1, 75 gives 0.5 and 100 gives
// 0, which jenc_create clamps to entries of 1. Zero or less counts like quality 1.
double jenc_quality_scale(double quality) {
  if (quality <= 0) return 50;
  if (quality < 50) return 50 / quality;
  return (1 - quality / 100) * 2;
}

void jenc_init_tables(void) {
  std::call_once(gTablesOnce, [] {
    // Products are kept in 16.16 fixed point, so a conversion needs only look-ups, sums and a
    // shift. The 32768 added to the green table is one half and rounds Y.
    auto fill = [](int32_t* t, double f, int32_t add) {
      for (int x = 0; x < 256; ++x) t[x] = static_cast<int32_t>(x * f * 65536 + 0.5) + add;
    };
    fill(gYR, 0.299, 0);
    fill(gYG, 0.587, 32768);
    fill(gYB, 0.114, 0);
    fill(gCbR, 0.168736, 0);
    fill(gCbG, 0.331264, 0);
    // The chroma offset 128 rides on the half table; Cb and Cr are the shifted sums, so they
    // keep the truncation of the fixed tables (red gives Cb 84).
    fill(gHalf, 0.5, 128 * 65536);
    fill(gCrG, 0.4186876, 0);
    fill(gCrB, 0.08131241, 0);
  });
}

void jenc_init_bit_lengths(void) {
  std::call_once(gBitsOnce, [] {
    gBitLength[0] = 0;
    for (int k = 1; k <= 12; ++k)
      for (int v = 1 << (k - 1); v < (1 << k); ++v) gBitLength[v] = static_cast<uint8_t>(k);
  });
}

void jenc_rgb_to_ycc(uint8_t* r, uint8_t* g, uint8_t* b, size_t n, int inverted) {
  jenc_init_tables();
  const int flip = inverted ? 255 : 0;
  for (size_t i = 0; i < n; ++i) {
    // XOR with 255 is 255 - x for a byte. All three samples are read before any is written,
    // because Y, Cb and Cr replace them in place.
    const int R = r[i] ^ flip, G = g[i] ^ flip, B = b[i] ^ flip;
    r[i] = static_cast<uint8_t>((gYR[R] + gYG[G] + gYB[B]) >> 16);
    g[i] = static_cast<uint8_t>((gHalf[B] - gCbR[R] - gCbG[G]) >> 16);
    b[i] = static_cast<uint8_t>((gHalf[R] - gCrG[G] - gCrB[B]) >> 16);
  }
}

void jenc_cmyk_to_ycck(uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k, size_t n, int growing) {
  // Growing values go in as they are and K is inverted; otherwise the complements of C, M and Y
  // go in and K stays.
  jenc_rgb_to_ycc(c, m, y, n, growing ? 0 : 1);
  if (growing)
    for (size_t i = 0; i < n; ++i) k[i] = static_cast<uint8_t>(255 - k[i]);
}

jenc_state* jenc_create(int32_t components, uint32_t width, uint32_t height, double scale, int32_t restartInterval,
                        int32_t adobeMode, const jenc_quant_set* quant, const jenc_huffman_set* huffman,
                        jenc_output* out) {
  // The capacity check matters because WriteHeaders stores its bytes without asking for room.
  if (components < 1 || components > 4 || width < 1 || width > 65535 || height < 1 || height > 65535 ||
      restartInterval < 0 || restartInterval > 65535 || adobeMode < 0 || adobeMode > 2 || !quant || !huffman || !out ||
      !out->data || out->capacity < kJencHeaderMax)
    return nullptr;
  for (int i = 0; i < components; ++i) {
    const int q = quant->table[i], dc = huffman->dc[i], ac = huffman->ac[i];
    if (q < 0 || q > 3 || !quant->q[q] || dc < 0 || dc > 1 || ac < 0 || ac > 1 || !ValidSpec(huffman->spec[dc]) ||
        !ValidSpec(huffman->spec[2 + ac]))
      return nullptr;
  }
  // Both must come before the first block, since the coder reads their tables unguarded.
  jenc_init_tables();
  jenc_init_bit_lengths();
  auto* s = new (std::nothrow) jenc_state{};
  if (!s) return nullptr;
  s->components = components;
  s->width = width;
  s->height = height;
  for (int t = 0; t < 4; ++t) {
    if (!quant->q[t]) continue;
    for (int z = 0; z < 64; ++z) {
      int16_t e = quant->q[t][z];
      // Near 1 the entries are taken unchanged, so they must themselves be 1 to 255: each is
      // divided by below and written as one byte. Otherwise they are rounded and clamped: at scale
      // 0.5, 17 becomes 9; at 50, 103 becomes 254.
      if (scale < 0.999 || scale > 1.001) {
        const double v = static_cast<int32_t>(e * scale + 0.5);
        e = v >= 254.0 ? 254 : (v < 1.0 ? 1 : static_cast<int16_t>(v));
      }
      s->quant[t][z] = e;
      s->half[t][kZigzag[z]] = static_cast<uint32_t>(e >> 1);
      s->reciprocal[t][kZigzag[z]] = (uint64_t{1} << 32) / static_cast<uint64_t>(e) + 1;
    }
  }
  // Tables no component uses may be null and then stay empty; those in use were checked above.
  for (int i = 0; i < 2; ++i) {
    if (huffman->spec[i] && ValidSpec(huffman->spec[i])) BuildCodes(*huffman->spec[i], &s->dc[i]);
    if (huffman->spec[2 + i] && ValidSpec(huffman->spec[2 + i])) BuildCodes(*huffman->spec[2 + i], &s->ac[i]);
  }
  for (int i = 0; i < components; ++i) {
    s->compQuant[i] = s->quant[quant->table[i]];
    s->compTable[i] = quant->table[i];
    s->compDc[i] = &s->dc[huffman->dc[i]];
    s->compAc[i] = &s->ac[huffman->ac[i]];
  }
  s->restartInterval = s->restartCountdown = restartInterval;
  // Partial blocks at the right and bottom count in full: 13 by 10 samples give 2 times 2, or 4.
  s->mcusLeft = static_cast<uint64_t>((width + 7) / 8) * ((height + 7) / 8);
  // Starting at bit 0 discards what the buffer held, so bytes of an earlier stream must have been
  // taken out by now.
  out->bitCount = 0;
  out->failed = 0;
  Begin(s, out);
  WriteHeaders(s, adobeMode, quant, huffman);
  End(s, out);
  return s;
}

int jenc_encode_mcu(jenc_state* s, const uint8_t* (*cursors)[8], jenc_output* out) {
  // The room for the worst case is claimed before anything is written, so a refusal leaves the
  // cursors, predictors and output position as they were.
  if (!s || !MakeRoom(s, out, kJencMcuWorst)) return -1;
  Begin(s, out);
  for (int c = 0; c < s->components; ++c) {
    int32_t block[64];
    for (int line = 0; line < 8; ++line) {
      const uint8_t* p = cursors[c][line];
      for (int x = 0; x < 8; ++x) block[line * 8 + x] = p[x] - 128;
      // The cursors move on 8 samples, so the next call codes the block to the right; the caller
      // sets them again for each row of blocks.
      cursors[c][line] = p + 8;
    }
    ForwardDct(block);
    // Quantised in natural order, a straight loop without table look-ups of positions or
    // branches; the coder reads the result in zigzag order. (|v| + q / 2) / q, truncated, by
    // multiplication: |v| + q / 2 stays below 2^16 and q below 2^8, where
    // floor(n * (floor(2^32 / q) + 1) / 2^32) is exactly floor(n / q).
    int16_t natural[64];
    const uint32_t* h = s->half[s->compTable[c]];
    const uint64_t* m = s->reciprocal[s->compTable[c]];
    for (int i = 0; i < 64; ++i) {
      const int32_t v = block[i];
      // sign is -1 for negative values and 0 otherwise, so (v ^ sign) - sign is |v|, and the same
      // step restores the sign. With q = 16, v = -25 gives (25 + 8) / 16 = 2 and then -2.
      const int32_t sign = v >> 31;
      const uint64_t n = static_cast<uint32_t>((v ^ sign) - sign) + h[i];
      const auto r = static_cast<int32_t>((n * m[i]) >> 32);
      natural[i] = static_cast<int16_t>((r ^ sign) - sign);
    }
    const int16_t dc = natural[0];
    natural[0] = static_cast<int16_t>(dc - s->predictor[c]);
    s->predictor[c] = dc;
    CodeBlock(s, natural, *s->compDc[c], *s->compAc[c]);
  }
  if (s->mcusLeft) --s->mcusLeft;
  // The test of mcusLeft keeps a marker from following the last MCU: with 4 MCUs and an interval
  // of 2, one marker is written, after the second.
  if (s->restartInterval && --s->restartCountdown == 0 && s->mcusLeft) {
    s->restartCountdown = s->restartInterval;
    // A decoder resets its predictors at a restart marker, so the next differences must start from
    // zero here too.
    std::memset(s->predictor, 0, sizeof s->predictor);
    PutMarker(s, static_cast<uint8_t>(0xD0 + s->nextRestart));
    s->nextRestart = (s->nextRestart + 1) & 7;
  }
  End(s, out);
  return 0;
}

int jenc_finish(jenc_state* s, jenc_output* out) {
  if (!s) return -1;
  int r = -1;
  // Four bytes is the worst case: a padded last byte of 0xFF, its 0x00 and the two marker bytes.
  if (MakeRoom(s, out, 4)) {
    Begin(s, out);
    PutMarker(s, 0xD9);
    End(s, out);
    r = 0;
    // The marker ends on a byte boundary, so whole covers everything. Without a sink the bytes
    // stay in the buffer and bitCount tells their length.
    const int32_t whole = out->bitCount >> 3;
    if (out->sink && whole > 0) {
      if (out->sink(out->context, out->data, static_cast<size_t>(whole)) == 0)
        out->bitCount = 0;
      else
        r = -1, out->failed = 1;
    }
  }
  if (s->failed) r = -1;
  // The state is freed on failure as well, so it must not be used after this call whatever the
  // result.
  delete s;
  return r;
}
}
