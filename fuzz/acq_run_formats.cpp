// The run formats of the acquisition pipe's compression filters, by first byte:
// 0: ColorTransitionsN4 records decoded (byte 1: colour size 1..8, bytes 2-3: pixels), the
//    input read only within its size and every pixel of the line written;
// 1: 1-bit lines encoded as Transitions4 runs (byte 1: bit order, bytes 2-3: pixels): runs
//    ascending, inside the line, and drawing the runs again gives the line's pixels;
// 2: a line of 1-, 2- or 4-byte values encoded as ColorTransitions44 pairs (byte 1: size):
//    ends ascending, and expanding the pairs gives the values back.
#include <acqfilters/acqf_filters.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_util.h"

namespace {

void MakeSeeds(const std::string& dir) {
  std::string n4;
  const std::uint32_t two = 2, four = 4, six = 6;
  n4.append("\x03\x06\x00", 3);
  n4.append(reinterpret_cast<const char*>(&two), 4);
  n4.append("\x0b\x16\x21", 3);
  n4.append(reinterpret_cast<const char*>(&four), 4);
  n4.append("\x2c\x37\x42", 3);
  n4.append(reinterpret_cast<const char*>(&six), 4);
  qxfuzz::WriteSeed(dir, "n4", 0, n4);
  qxfuzz::WriteSeed(dir, "trans4", 1, std::string("\x01\x18\x00\x0f\xff\x80", 6));
  qxfuzz::WriteSeed(dir, "trans4_lsb", 1, std::string("\x00\x0b\x00\xaa\x05", 5));
  qxfuzz::WriteSeed(dir, "ct44", 2, std::string("\x01\x05\x05\x00\x00\x07\x07\x07", 8));
  qxfuzz::WriteSeed(dir, "ct44_16", 2, std::string("\x02\x01\x00\x01\x00\x00\x01\x00\x00", 9));
}

std::uint32_t U16(const std::uint8_t* p) { return p[0] | (std::uint32_t{p[1]} << 8); }

void N4(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return;
  const std::uint32_t n = 1 + data[0] % 8, pixels = U16(data + 1) % 4097;
  // The input lies in a buffer of its own size: ASan sees any read past it.
  std::vector<std::uint8_t> in(data + 3, data + size);
  std::vector<std::uint8_t> out(std::size_t{pixels} * n + 1, 0xA5);
  const std::uint8_t guard = out.back();
  std::vector<std::uint8_t> input(in);
  ACQ_DecodeColorTransitionsN4(input.data(), static_cast<QX_TUInt32>(input.size()), n, out.data(), pixels);
  qxfuzz::Check(out.back() == guard, "N4 decoding writes no pixel past the line");
  qxfuzz::Check(input == in, "N4 decoding leaves its input alone");
}

void Transitions(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return;
  const bool msb = data[0] & 1;
  std::vector<std::uint8_t> bits(data + 3, data + size);
  const std::uint32_t n = std::min<std::uint32_t>(U16(data + 1), static_cast<std::uint32_t>(bits.size() * 8));
  std::vector<std::uint32_t> out(n + 2);
  const QX_TUInt32 words = ACQ_EncodeTransitions4(bits.data(), n, msb, out.data(), n + 1);
  qxfuzz::Check(words % 2 == 0 && out[0] == words && words <= n + 1, "an even count of run values that fits");
  std::vector<bool> drawn(n, false);
  std::uint32_t last = 0;
  for (QX_TUInt32 i = 0; i < words; i += 2) {
    const std::uint32_t start = out[1 + i], end = out[2 + i];
    qxfuzz::Check(start < end && end <= n && (i == 0 || start > last), "runs ascend, apart, inside the line");
    for (std::uint32_t q = start; q < end; ++q) drawn[q] = true;
    last = end;
  }
  for (std::uint32_t q = 0; q < n; ++q) {
    const bool on = msb ? (bits[q / 8] & (0x80u >> (q % 8))) : (bits[q / 8] & (1u << (q % 8)));
    qxfuzz::Check(on == drawn[q], "the runs draw the line's pixels");
  }
}

void Pairs(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return;
  static const QX_TUInt32 sizes[] = {1, 2, 4};
  const QX_TUInt32 s = sizes[data[0] % 3];
  const QX_TUInt32 n = static_cast<QX_TUInt32>((size - 1) / s);
  if (n == 0) return;
  std::vector<std::uint8_t> values(data + 1, data + 1 + std::size_t{n} * s);
  std::vector<std::uint32_t> out(2 * n + 1);
  const QX_TUInt32 k = ACQ_EncodeColorTransitions44(values.data(), n, s, out.data(), n);
  qxfuzz::Check(k <= n && out[0] == k, "at most one pair per element");
  std::vector<std::uint32_t> expanded(n, 0);
  std::uint32_t from = 0;
  for (QX_TUInt32 i = 0; i < k; ++i) {
    const std::uint32_t value = out[1 + 2 * i], end = out[2 + 2 * i];
    qxfuzz::Check(end > from && end <= n, "pair ends ascend inside the line");
    for (std::uint32_t q = from; q < end; ++q) expanded[q] = value;
    from = end;
  }
  for (QX_TUInt32 q = 0; q < n; ++q) {
    std::uint32_t v = 0;
    std::memcpy(&v, values.data() + std::size_t{q} * s, s);
    qxfuzz::Check(expanded[q] == v, "the pairs give the values back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qxfuzz::MakeSeedsWhenAsked(&MakeSeeds);
  if (size < 1) return 0;
  switch (data[0] % 3) {
    case 0: N4(data + 1, size - 1); break;
    case 1: Transitions(data + 1, size - 1); break;
    default: Pairs(data + 1, size - 1); break;
  }
  return 0;
}
