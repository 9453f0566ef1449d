#include "libgro/ctlp_lines.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <reuse/fdb.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Nibbles into a buffer sized for the longest line (three nibbles a sample at most), gathered
// in a bit accumulator and written four bytes at a time, first nibble in the high half.
struct Nibbles {
  uint8_t* out;
  size_t n = 0;        // nibbles put
  size_t written = 0;  // bytes written
  uint64_t acc = 0;
  int pending = 0;  // bits in acc, below 32 between calls
  void putn(uint32_t code, int count) {
    acc = (acc << (4 * count)) | code;
    pending += 4 * count;
    n += static_cast<size_t>(count);
    if (pending >= 32) {
      // At most 43 bits are held here: the oldest 32 go out as one big-endian word.
      pending -= 32;
      const auto word = static_cast<uint32_t>(acc >> pending);
      out[written] = static_cast<uint8_t>(word >> 24);
      out[written + 1] = static_cast<uint8_t>(word >> 16);
      out[written + 2] = static_cast<uint8_t>(word >> 8);
      out[written + 3] = static_cast<uint8_t>(word);
      written += 4;
      acc &= (uint64_t{1} << pending) - 1;
    }
  }
  void put(int v) { putn(static_cast<uint32_t>(v & 0xF), 1); }
  // Writes what is left, a last odd nibble in the high half of its byte.
  void finish() {
    while (pending >= 8) {
      out[written++] = static_cast<uint8_t>(acc >> (pending - 8));
      pending -= 8;
    }
    if (pending == 4) out[written++] = static_cast<uint8_t>(acc << 4);
    pending = 0;
  }
  size_t bytes() const { return (n + 1) / 2; }
};

// The code of each step (the difference of a sample and the one before, taken as a signed
// byte): its nibbles and their count. The literal form is 15 and the sample's two nibbles: its
// entry is 0xF00 with the mask 0xFF for the sample. A step of zero is the code 6, the repeat of
// the sample before, where it does not start a run code.
struct DeltaCode {
  uint16_t code;
  uint8_t count;
  uint8_t sample;
};
const DeltaCode* DeltaCodes() {
  static const auto table = [] {
    static DeltaCode t[256];
    for (int b = 0; b < 256; ++b) {
      const int d = static_cast<int8_t>(static_cast<uint8_t>(b));
      DeltaCode& c = t[b];
      if (d == 0)
        c = {6, 1, 0};
      else if (d >= -5 && d <= 5)
        c = {static_cast<uint16_t>(d + 6), 1, 0};
      else if (d >= 6 && d <= 21)
        c = {static_cast<uint16_t>((12 << 4) | (d - 6)), 2, 0};
      else if (d <= -6 && d >= -21)
        c = {static_cast<uint16_t>((13 << 4) | (-d - 6)), 2, 0};
      else if (d >= 22 && d <= 29)
        c = {static_cast<uint16_t>((14 << 4) | (d - 22)), 2, 0};
      else if (d <= -22 && d >= -29)
        c = {static_cast<uint16_t>((14 << 4) | (-d - 14)), 2, 0};
      else
        c = {0xF00, 3, 0xFF};
    }
    return t;
  }();
  return table;
}

struct NibbleReader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;  // nibble index
  bool more() const { return at < size * 2; }
  int next() {
    const uint8_t b = data[at / 2];
    const int n = at % 2 == 0 ? b >> 4 : b & 0xF;
    ++at;
    return n;
  }
};

int32_t Long(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

}  // namespace

void ctlp_put_uvarint(uint32_t value, std::vector<uint8_t>& out) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(groups[i] | (i > 0 ? 0x80 : 0)));
}

int64_t ctlp_get_uvarint(const uint8_t* data, size_t size, size_t* used) {
  uint64_t v = 0;
  // A 32-bit value takes at most 5 bytes; longer forms are refused.
  for (size_t i = 0; i < size && i < 5; ++i) {
    v = v * 128 + (data[i] & 0x7F);
    if (v > 0xFFFFFFFFu) return -1;
    if (!(data[i] & 0x80)) {
      *used = i + 1;
      return static_cast<int64_t>(v);
    }
  }
  return -1;
}

namespace {

// The nibbles each step (the difference of a sample and the one before, as a signed byte) costs
// at least: 0 for no step (it may lie in a run), 1, 2 or 3 for the delta and literal codes.
const uint8_t* StepCosts() {
  static const auto table = [] {
    static uint8_t t[256];
    for (int b = 0; b < 256; ++b) {
      const int d = static_cast<int8_t>(static_cast<uint8_t>(b));
      const int a = d < 0 ? -d : d;
      t[b] = static_cast<uint8_t>(a == 0 ? 0 : a <= 5 ? 1 : a <= 29 ? 2 : 3);
    }
    return t;
  }();
  return table;
}

// The first index k >= from with steps[k] != 0; the steps are followed by zeros and a non-zero
// stop, so the search ends by itself.
inline size_t NextStep(const uint8_t* steps, size_t from) {
  size_t k = from;
  for (;;) {
    uint64_t word;
    std::memcpy(&word, steps + k, sizeof word);
    if (word) return k + static_cast<size_t>(__builtin_ctzll(word) >> 3);
    k += 8;
  }
}

#if defined(__SSE2__)
// How many of the sixteen steps at steps[0] are one nibble each, counted from the first: a step
// from -5 to 5 that does not start three zero steps in a row (a run code or the end code). The
// look-ahead reads up to steps[31].
inline size_t OneNibbleSteps(const uint8_t* steps) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps));
  const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps + 16));
  const __m128i zero = _mm_setzero_si128(), ten = _mm_set1_epi8(10);
  const __m128i shifted = _mm_add_epi8(v, _mm_set1_epi8(5));  // 0 to 10 for -5 to 5
  const auto small = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(shifted, ten), ten)));
  const uint32_t zeros = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))) |
                         static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(next, zero))) << 16;
  const uint32_t runs = zeros & (zeros >> 1) & (zeros >> 2);
  const uint32_t stop = (~small | runs) & 0xFFFFu;
  return stop ? static_cast<size_t>(__builtin_ctz(stop)) : 16;
}

// The one-nibble codes of the sixteen steps at steps[0], the first in the highest four bits;
// those of the steps from -5 to 5 are right, the others are cut to four bits.
inline uint64_t OneNibbleCodes(const uint8_t* steps) {
  const __m128i codes = _mm_and_si128(
      _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(steps)), _mm_set1_epi8(6)), _mm_set1_epi8(0x0F));
  // Each pair of codes (the first in the low byte of a 16-bit lane) becomes one byte, the
  // first in the high half.
  const __m128i pairs =
      _mm_or_si128(_mm_slli_epi16(_mm_and_si128(codes, _mm_set1_epi16(0xFF)), 4), _mm_srli_epi16(codes, 8));
  const auto bytes = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(pairs, pairs)));
  return __builtin_bswap64(bytes);
}
#endif

// Makes the steps of the n samples at g (the first from 0) and sums the least number of
// nibbles their codes take, counted as in StepCosts. True as soon as the sum plus the end code's
// 2 passes the limit: the sum only grows, so the line is raw then and the rest of the steps is
// not made. False with every step made.
bool StepsPassLimit(const uint8_t* g, uint8_t* steps, size_t n, int64_t nibbleLimit) {
  if (n == 0) return 2 > nibbleLimit;
  const uint8_t* costs = StepCosts();
  steps[0] = g[0];
  uint64_t sum = costs[steps[0]];
  size_t i = 1;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), six = _mm_set1_epi8(6), thirty = _mm_set1_epi8(30);
  const __m128i one = _mm_set1_epi8(1);
  __m128i sums = zero;
  auto total = [&] {
    return sum + static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) +
           static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  };
  for (size_t block = 0; i + 16 <= n; i += 16) {
    const __m128i d = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g + i)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + i - 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(steps + i), d);
    const __m128i a = _mm_min_epu8(d, _mm_sub_epi8(zero, d));  // the size of the signed step
    // Each comparison is -1 where it holds: not zero, above 5, above 29.
    const __m128i none = _mm_cmpeq_epi8(a, zero);
    const __m128i above5 = _mm_cmpeq_epi8(_mm_max_epu8(a, six), a);
    const __m128i above29 = _mm_cmpeq_epi8(_mm_max_epu8(a, thirty), a);
    const __m128i cost = _mm_sub_epi8(_mm_sub_epi8(_mm_add_epi8(one, none), above5), above29);
    sums = _mm_add_epi64(sums, _mm_sad_epu8(cost, zero));
    // The sum is looked at every 512 steps.
    if (++block % 32 == 0 && static_cast<int64_t>(total()) + 2 > nibbleLimit) return true;
  }
  sum = total();
#endif
  for (; i < n; ++i) {
    steps[i] = static_cast<uint8_t>(g[i] - g[i - 1]);
    sum += costs[steps[i]];
  }
  return static_cast<int64_t>(sum) + 2 > nibbleLimit;
}

// Every step-th byte from s, n of them, side by side at g. Samples of four interleaved planes
// (CMYK pixels) are taken sixteen at a time: the low byte of each 32-bit lane, narrowed twice;
// no load passes the byte of the last sample.
void GatherSamples(uint8_t* g, const uint8_t* s, size_t n, size_t step) {
  if (step == 1) {
    std::memcpy(g, s, n);
    return;
  }
  size_t i = 0;
#if defined(__SSE2__)
  if (step == 4) {
    const __m128i low = _mm_set1_epi32(0xFF);
    auto lanes = [&](size_t at) {
      return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * at)), low);
    };
    for (; i + 16 < n; i += 16) {
      const __m128i first = _mm_packs_epi32(lanes(i), lanes(i + 4));
      const __m128i second = _mm_packs_epi32(lanes(i + 8), lanes(i + 12));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(g + i), _mm_packus_epi16(first, second));
    }
  }
#endif
  for (; i < n; ++i) g[i] = s[i * step];
}

// The four planes of n pixel-interleaved pixels at s side by side at g[0] to g[3], in one pass
// over the pixels: sixteen pixels at a time are transposed by three rounds of byte unpacking; no
// load passes the last pixel.
void DeinterleaveFour(uint8_t* const g[4], const uint8_t* s, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  auto load = [&](size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at)); };
  auto store = [&](uint8_t* to, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v); };
  for (; i + 16 <= n; i += 16) {
    const __m128i a = load(4 * i), b = load(4 * i + 16), c = load(4 * i + 32), d = load(4 * i + 48);
    const __m128i t0 = _mm_unpacklo_epi8(a, b), t1 = _mm_unpackhi_epi8(a, b);
    const __m128i t2 = _mm_unpacklo_epi8(c, d), t3 = _mm_unpackhi_epi8(c, d);
    const __m128i u0 = _mm_unpacklo_epi8(t0, t1), u1 = _mm_unpackhi_epi8(t0, t1);
    const __m128i u2 = _mm_unpacklo_epi8(t2, t3), u3 = _mm_unpackhi_epi8(t2, t3);
    // Eight samples of two planes in each: the first and second plane, the third and fourth.
    const __m128i v0 = _mm_unpacklo_epi8(u0, u1), v1 = _mm_unpackhi_epi8(u0, u1);
    const __m128i v2 = _mm_unpacklo_epi8(u2, u3), v3 = _mm_unpackhi_epi8(u2, u3);
    store(g[0] + i, _mm_unpacklo_epi64(v0, v2));
    store(g[1] + i, _mm_unpackhi_epi64(v0, v2));
    store(g[2] + i, _mm_unpacklo_epi64(v1, v3));
    store(g[3] + i, _mm_unpackhi_epi64(v1, v3));
  }
#endif
  for (; i < n; ++i)
    for (size_t p = 0; p < 4; ++p) g[p][i] = s[4 * i + p];
}

// Opens the raw record of a line of ncols samples behind what out holds: its length and the mark
// 0x08, then room for the samples, where they are returned.
uint8_t* OpenRawRecord(int32_t ncols, std::vector<uint8_t>& out) {
  ctlp_put_uvarint(static_cast<uint32_t>(ncols) + 1, out);
  out.push_back(0x08);
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(ncols > 0 ? ncols : 0));
  return out.data() + at;
}

// Codes the raw record that begins at head in out, its ncols samples side by side at its end: a
// raw line stays as it is, a coded one takes its place.
void CodeRawRecord(std::vector<uint8_t>& out, size_t head, int32_t ncols) {
  const size_t n = static_cast<size_t>(ncols > 0 ? ncols : 0);
  // A coded line longer than this is written raw. (n + 1) / 2 bytes pass the limit exactly when
  // n nibbles pass twice the limit, and the nibbles only grow: the line is raw as soon as any
  // count of them, or any lower bound of their number, passes twice the limit.
  const int64_t limit = static_cast<int64_t>(ncols) - ncols / 10;
  const int64_t nibbleLimit = 2 * limit;
  const uint8_t* const g = out.data() + (out.size() - n);  // the samples side by side
  // The steps between neighbours (the first from 0), behind them eight zeros and a stop for
  // the look-ahead of the coder.
  thread_local std::vector<uint8_t> stepsBuffer;
  stepsBuffer.resize(n + 32);
  uint8_t* const steps = stepsBuffer.data();
  // A lower bound of the code's nibbles: each step that is not zero takes at least its own code,
  // and the end code takes 2. Noise passes the limit here and stays raw without being coded.
  if (StepsPassLimit(g, steps, n, nibbleLimit)) return;
  std::memset(steps + n, 0, 8);
  steps[n + 8] = 1;

  // The codes. A step of zero is the code 6 unless it starts a run of at least three (a run
  // code) or runs to the end of the line (the end code); with the zeros behind the steps, both
  // show as three zero steps in a row.
  thread_local std::vector<uint8_t> scratch;
  scratch.resize((3 * n + 16) / 2 + 1);
  Nibbles nib{scratch.data()};
  const DeltaCode* codes = DeltaCodes();
  for (size_t i = 0; i < n;) {
    if (static_cast<int64_t>(nib.n) > nibbleLimit) return;  // raw
#if defined(__SSE2__)
    if (i + 16 <= n) {
      const size_t good = OneNibbleSteps(steps + i);
      if (good) {
        // The nibble of a step from -5 to 5 is the step plus 6 (6 itself for no step).
        const uint64_t stretch = OneNibbleCodes(steps + i) >> (64 - 4 * good);
        if (good > 8) nib.putn(static_cast<uint32_t>(stretch >> 32), static_cast<int>(good) - 8);
        nib.putn(static_cast<uint32_t>(stretch), good > 8 ? 8 : static_cast<int>(good));
        i += good;
        if (good == 16) continue;
      }
    }
#endif
    uint32_t ahead;  // this step and the next three, this one lowest
    std::memcpy(&ahead, steps + i, sizeof ahead);
    if ((ahead & 0xFFFFFFu) == 0) {
      // A run of equal samples from i, at most (1 << 21) - 1 of them in one code.
      const size_t run = std::min({NextStep(steps, i + 1), n, i + (size_t{1} << 21) - 1}) - i;
      if (i + run == n) break;  // the end code
      nib.put(0);
      int digits[8];
      int k = 0;
      for (size_t r = run; r > 0; r /= 8) digits[k++] = static_cast<int>(r % 8);
      for (int j = k - 1; j >= 0; --j) nib.put(digits[j] | (j > 0 ? 8 : 0));
      i += run;
      continue;
    }
    const DeltaCode c = codes[ahead & 0xFFu];
    nib.putn(c.code | (g[i] & c.sample), c.count);
    ++i;
  }
  nib.put(0);
  nib.put(0);
  if (static_cast<int64_t>(nib.bytes()) > limit) return;  // raw
  nib.finish();
  out.resize(head);
  ctlp_put_uvarint(static_cast<uint32_t>(nib.bytes()), out);
  out.insert(out.end(), scratch.data(), scratch.data() + nib.bytes());
}

}  // namespace

void ct_pack_line(const uint8_t* s, int32_t ncols, int32_t stride, std::vector<uint8_t>& out) {
  // The raw record first, the samples gathered in one pass into its place.
  const size_t head = out.size();
  uint8_t* const g = OpenRawRecord(ncols, out);
  GatherSamples(g, s, static_cast<size_t>(ncols > 0 ? ncols : 0), static_cast<size_t>(stride));
  CodeRawRecord(out, head, ncols);
}

void ct_pack_lines_of_four(const uint8_t* pixels, int32_t ncols, std::vector<uint8_t> out[4]) {
  size_t heads[4];
  uint8_t* g[4];
  for (size_t p = 0; p < 4; ++p) {
    heads[p] = out[p].size();
    g[p] = OpenRawRecord(ncols, out[p]);
  }
  DeinterleaveFour(g, pixels, static_cast<size_t>(ncols > 0 ? ncols : 0));
  for (size_t p = 0; p < 4; ++p) CodeRawRecord(out[p], heads[p], ncols);
}

int64_t ct_unpack_line(const uint8_t* data, size_t size, int32_t ncols, uint8_t* out, int32_t stride) {
  size_t head = 0;
  const int64_t length = ctlp_get_uvarint(data, size, &head);
  // A row of no samples is the two bytes 00 00.
  if (length == 0 && ncols == 0 && head < size && data[head] == 0) return static_cast<int64_t>(head) + 1;
  if (length <= 0 || length > static_cast<int64_t>(ncols) + 1 || static_cast<uint64_t>(length) > size - head) return -1;
  NibbleReader r{data + head, static_cast<size_t>(length)};
  int current = 0;
  int32_t col = 0;
  auto emit = [&](int value) {
    out[static_cast<size_t>(col) * static_cast<size_t>(stride)] = static_cast<uint8_t>(value);
    ++col;
  };
  auto fill = [&] {
    while (col < ncols) emit(current);
  };
  while (col < ncols) {
    if (!r.more()) {
      fill();  // the end of the record acts as an end code
      break;
    }
    const int code = r.next();
    if (code == 0) {
      if (!r.more()) {
        fill();
        break;
      }
      int n = r.next();
      if (n == 0) {
        fill();
        break;
      }
      if (n == 8) {
        size_t byte = (r.at + 1) / 2;  // the next byte boundary
        int last = current;
        while (col < ncols && byte < static_cast<size_t>(length)) {
          last = r.data[byte++];
          emit(last);
        }
        current = last;
        fill();
        break;
      }
      int64_t count = n & 7;
      while (n & 8) {
        if (!r.more()) return -1;
        n = r.next();
        count = count * 8 + (n & 7);
        if (count > ncols) count = ncols;  // fills the row in any case
      }
      if (col + count >= ncols) {
        fill();
        break;
      }
      for (int64_t k = 0; k < count; ++k) emit(current);
      continue;
    }
    if (code <= 11) {
      current = (current + code - 6) & 0xFF;
    } else if (code == 15) {
      if (r.at + 2 > static_cast<size_t>(length) * 2) return -1;
      const int h = r.next();
      current = (h << 4) | r.next();
    } else {
      if (!r.more()) return -1;
      const int n = r.next();
      if (code == 12)
        current = (current + n + 6) & 0xFF;
      else if (code == 13)
        current = (current - n - 6) & 0xFF;
      else
        current = (n < 8 ? current + n + 22 : current - n - 14) & 0xFF;
    }
    emit(current);
  }
  return static_cast<int64_t>(head) + length;
}

void lp_encode_row(const int32_t* positions, const int32_t* colours, int32_t count, std::vector<uint8_t>& out) {
  std::vector<uint8_t> row;
  int32_t previous = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t distance = positions[i] - previous;
    if (distance == 0) {
      row.push_back(0x00);
      row.push_back(0x01);
    } else {
      ctlp_put_uvarint(static_cast<uint32_t>(distance), row);
    }
    if (colours) ctlp_put_uvarint(static_cast<uint32_t>(colours[i]), row);
    previous = positions[i];
  }
  row.push_back(0x00);
  row.push_back(0x00);
  ctlp_put_uvarint(static_cast<uint32_t>(row.size()), out);
  out.insert(out.end(), row.begin(), row.end());
}

int lp_decode_row(const uint8_t* data, size_t size, bool multicolour, int32_t ncols, int32_t capacity,
                  int32_t* positions, int32_t* colours, int32_t* count, int64_t* repeat, size_t* used) {
  size_t head = 0;
  const int64_t length = ctlp_get_uvarint(data, size, &head);
  *count = 0;
  if (length < 0) return kLP_Broken;
  if (length == 0) {
    if (head >= size) return kLP_Broken;
    const uint8_t control = data[head];
    if (control == 0) {
      *used = 0;  // left unread: every later read meets the end again
      return kLP_End;
    }
    if (control != 1) return kLP_Broken;
    size_t n = 0;
    const int64_t times = ctlp_get_uvarint(data + head + 1, size - head - 1, &n);
    if (times < 0) return kLP_Broken;
    *repeat = times;
    *used = head + 1 + n;
    return kLP_Repeat;
  }
  if (static_cast<uint64_t>(length) > size - head) return kLP_Broken;
  const uint8_t* p = data + head;
  const size_t end = static_cast<size_t>(length);
  size_t at = 0;
  int64_t position = 0;
  for (;;) {
    if (at >= end) return kLP_Broken;
    int64_t distance;
    if (p[at] == 0x00) {
      if (at + 1 >= end) return kLP_Broken;
      if (p[at + 1] == 0x00) {
        at += 2;
        break;
      }
      if (p[at + 1] != 0x01) return kLP_Broken;
      distance = 0;
      at += 2;
    } else {
      size_t n = 0;
      distance = ctlp_get_uvarint(p + at, end - at, &n);
      if (distance < 0) return kLP_Broken;
      at += n;
    }
    position += distance;
    if (position > ncols || *count >= capacity) return kLP_Broken;
    int64_t colour = 0;
    if (multicolour) {
      size_t n = 0;
      colour = ctlp_get_uvarint(p + at, end - at, &n);
      if (colour < 0) return kLP_Broken;
      at += n;
    }
    positions[*count] = static_cast<int32_t>(position);
    if (colours) colours[*count] = static_cast<int32_t>(colour);
    ++*count;
  }
  *used = head + end;
  return kLP_Row;
}

int64_t ct_planes(int32_t level, int32_t colours) {
  switch (level) {
    case 0:
      return 1;
    case 1:
      return colours;
    case 2:
      return 1;
    case 3:
      return 3;
    case 4:
      return 4;
    case 16:
      return 2;
    case 17:
      return static_cast<int64_t>(colours) + 1;
    case 18:
      return 2;
    case 19:
      return 4;
    case 20:
      return 5;
    default:
      return level < 16 ? level : level - 15;
  }
}

const char* ctlp_check_header(const uint8_t* h, int64_t dataLength) {
  const int ident = h[0] | (h[1] << 8);
  const int32_t level = h[4] | (h[5] << 8);
  const int32_t rows = Long(h + 32), cols = Long(h + 36), colours = Long(h + 40), trans = Long(h + 44);
  if (rows < 0 || cols < 0) return "Negative number of rows or columns";
  if (ident == 0x3149) {
    const int64_t planes = ct_planes(level, colours);
    if (planes < 1) return "No planes";
    if (planes * cols > kCTLP_RowSamplesMax) return "Row larger than the library accepts";
    // Each line record takes at least two bytes: the rows and planes must fit the data.
    if (static_cast<int64_t>(rows) * planes * 2 > dataLength) return "More line records than data";
    // A record may end its row with the value it holds (a blank row of any width is a record of
    // two bytes), but records standing for more than 2^18 samples a byte on average are not
    // believed: a damaged column count is refused before rows of its width are decoded.
    if (static_cast<int64_t>(rows) * planes * cols > dataLength * (int64_t{1} << 18)) return "More samples than data";
    return nullptr;
  }
  if (ident == 0x3148) {
    if (cols > kCTLP_RowSamplesMax) return "Row larger than the library accepts";
    // A row has at most one transition per pixel boundary, each at least one byte long.
    if (trans < 0 || trans > static_cast<int64_t>(cols) + 1 || trans > dataLength)
      return "Transition count beyond the row or the data";
    if (level == 1 && colours < 0) return "Negative number of colours";
    // Every row is a record of at least three bytes or lies under a repeat record; repeats
    // standing for more than 2^20 rows per record are not believed.
    if (static_cast<int64_t>(rows) > (dataLength / 3 + 1) << 20) return "More rows than data";
    return nullptr;
  }
  return "Not a CT or LP header";
}

// --- row coders over an output ---

namespace {

// Where a coder's records go: an FDB stream or a stdio file.
struct Sink {
  FDB_FILE* fdb = nullptr;
  std::FILE* file = nullptr;
  bool Write(const uint8_t* data, size_t size) const {
    if (size == 0) return true;
    if (fdb) return fdb_write(fdb, data, size) == 0;
    return file && std::fwrite(data, 1, size, file) == size;
  }
};

// The length of the code behind the varint that leads a record.
int32_t CodeLength(const std::vector<uint8_t>& record) {
  size_t used = 0;
  const int64_t length = ctlp_get_uvarint(record.data(), record.size(), &used);
  return static_cast<int32_t>(length < 0 ? 0 : length);
}

}  // namespace

struct CTLP_CT_CODER {
  Sink sink;
  int32_t n = 0;
  std::vector<uint8_t> record;
};

struct CTLP_LP_CODER {
  Sink sink;
  int mode = 0;
  int32_t capacity = 0;
  int32_t largest = 0;
  std::vector<int32_t> positions, values;
  std::vector<uint8_t> record;
};

namespace {

CTLP_CT_CODER* OpenCT(Sink sink, int32_t n) {
  if (n < 1 || n > kCTLP_RowSamplesMax) return nullptr;
  auto* c = new (std::nothrow) CTLP_CT_CODER;
  if (!c) return nullptr;
  c->sink = sink;
  c->n = n;
  try {
    // The longest record: a raw line of n samples behind its mark and length.
    c->record.reserve(static_cast<size_t>(n) * 3 / 2 + 30);
  } catch (const std::bad_alloc&) {
    delete c;
    return nullptr;
  }
  return c;
}

CTLP_LP_CODER* OpenLP(Sink sink, int mode, int32_t capacity) {
  if ((mode != 0 && mode != 1) || capacity < 0 || capacity > 3 * kCTLP_RowSamplesMax) return nullptr;
  auto* c = new (std::nothrow) CTLP_LP_CODER;
  if (!c) return nullptr;
  c->sink = sink;
  c->mode = mode;
  c->capacity = capacity;
  try {
    c->positions.reserve(static_cast<size_t>(capacity));
    if (mode == 1) c->values.reserve(static_cast<size_t>(capacity));
    c->record.reserve(static_cast<size_t>(capacity) * (mode == 1 ? 5 : 3) + 34);
  } catch (const std::bad_alloc&) {
    delete c;
    return nullptr;
  }
  return c;
}

}  // namespace

CTLP_CT_CODER* ctlp_ct_open(FDB_FILE* stream, int32_t n) { return stream ? OpenCT(Sink{stream, nullptr}, n) : nullptr; }
CTLP_CT_CODER* ctlp_ct_open(std::FILE* stream, int32_t n) {
  return stream ? OpenCT(Sink{nullptr, stream}, n) : nullptr;
}

int ctlp_ct_close(CTLP_CT_CODER* coder) {
  delete coder;
  return 0;
}

int32_t ctlp_ct_write_line(CTLP_CT_CODER* c, const uint8_t* samples, int32_t count, int32_t stride) {
  if (!c) return -1;
  if (count <= 0) {
    static const uint8_t empty[2] = {0x00, 0x00};
    return c->sink.Write(empty, 2) ? 0 : -1;
  }
  if (count > c->n) count = c->n;
  c->record.clear();
  ct_pack_line(samples, count, stride > 0 ? stride : 1, c->record);
  if (!c->sink.Write(c->record.data(), c->record.size())) return -1;
  return CodeLength(c->record);
}

CTLP_LP_CODER* ctlp_lp_open(FDB_FILE* stream, int mode, int32_t capacity) {
  return stream ? OpenLP(Sink{stream, nullptr}, mode, capacity) : nullptr;
}
CTLP_LP_CODER* ctlp_lp_open(std::FILE* stream, int mode, int32_t capacity) {
  return stream ? OpenLP(Sink{nullptr, stream}, mode, capacity) : nullptr;
}

int ctlp_lp_close(CTLP_LP_CODER* coder, int32_t* largest) {
  if (largest) *largest = coder ? coder->largest : 0;
  delete coder;
  return 0;
}

int32_t ctlp_lp_write_line(CTLP_LP_CODER* c, const int32_t* entries, int32_t count) {
  if (!c) return -1;
  if (count < 0) {
    static const uint8_t end[2] = {0x00, 0x00};
    return c->sink.Write(end, 2) ? 0 : -1;
  }
  if (count > c->capacity) count = c->capacity;
  if (count > c->largest) c->largest = count;
  const auto n = static_cast<size_t>(count);
  c->positions.resize(n);
  if (c->mode == 1) {
    c->values.resize(n);
    for (size_t i = 0; i < n; ++i) {
      c->values[i] = entries[2 * i];
      c->positions[i] = entries[2 * i + 1];
    }
  } else {
    for (size_t i = 0; i < n; ++i) c->positions[i] = entries[i];
  }
  c->record.clear();
  lp_encode_row(c->positions.data(), c->mode == 1 ? c->values.data() : nullptr, count, c->record);
  if (!c->sink.Write(c->record.data(), c->record.size())) return -1;
  return CodeLength(c->record);
}

int32_t ctlp_bits_to_transitions(const uint8_t* bits, int32_t count, int32_t* slots, int32_t capacity) {
  auto set = [bits](int32_t i) { return (bits[i >> 3] >> (7 - (i & 7))) & 1; };
  int32_t filled = 0, x = 0;
  while (x < count && capacity - filled >= 2) {
    while (x < count && !set(x)) ++x;
    if (x >= count) break;
    slots[filled++] = x;
    while (x < count && set(x)) ++x;
    slots[filled++] = x;
  }
  return filled;
}
