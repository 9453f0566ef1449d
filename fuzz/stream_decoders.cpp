// Stream decoders: byte 0 picks the decoder (Flate, LZW, run length, ASCII85, CCITT Group 4,
// Group 3 one- and two-dimensional, DCT), byte 1 the piece size, byte 2 the output room (and the
// CCITT column count); the rest is the coded data. Each byte decoder runs twice, fed in one
// piece and in small pieces, and must give the same output; counts stay within what was given;
// CCITT transitions are ordered and turn into bits.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "odl/decoders.h"

using namespace odl;

namespace {

void MakeSeeds(const std::string& dir) {
  qxfuzz::WriteSeed(dir, "flate", 0, std::string("\x07\x10\x78\x9c\x4b\x4c\x4a\x06\x00\x02\x4d\x01\x27", 13));
  qxfuzz::WriteSeed(dir, "lzw", 1, std::string("\x03\x01\x80\x10\x60\x50\x10", 7));
  qxfuzz::WriteSeed(dir, "rle", 2, std::string("\x02\x02\x02\x61\x62\x63\xfe\x78\x80", 9));
  qxfuzz::WriteSeed(dir, "a85", 3, std::string("\x05\x04 9jqo^z!!~>", 14));
  // 8 columns: horizontal white 2 black 6, then V0.
  qxfuzz::WriteSeed(dir, "g4", 4, std::string("\x01\x00\x2e\x58", 4));
  qxfuzz::WriteSeed(dir, "g3", 5, std::string("\x01\x00\x00\x14\xc0\x04\xe0\x00\x10\x01", 10));
  qxfuzz::WriteSeed(dir, "g3-2d", 6, std::string("\x02\x00\x00\x1a\x60\x01\x80", 7));
}

template <typename D, typename Decode, typename Consumed, typename Done>
std::vector<std::uint8_t> Feed(D* d, Decode decode, Consumed consumed, Done done, const std::uint8_t* in,
                               std::size_t size, std::size_t piece, std::size_t room, void (*last)(D*)) {
  std::vector<std::uint8_t> out, buffer(room);
  std::size_t pos = 0, end = 0;
  for (int calls = 0; calls < 100000 && !done(d); ++calls) {
    end = std::min(size, std::max(end, pos) + piece);
    if (last && end == size) last(d);
    const long got = decode(d, in + pos, static_cast<long>(end - pos), buffer.data(), static_cast<long>(room));
    if (got < 0) break;
    qxfuzz::Check(got <= static_cast<long>(room), "produced within the room");
    qxfuzz::Check(consumed(d) >= 0 && static_cast<std::size_t>(consumed(d)) <= end - pos, "consumed within the input");
    out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    pos += static_cast<std::size_t>(consumed(d));
    if (got == 0 && consumed(d) == 0 && end == size) break;
  }
  return out;
}

template <typename New, typename Decode, typename Consumed, typename Done, typename Free, typename D>
void Twice(New make, Decode decode, Consumed consumed, Done done, Free release, const std::uint8_t* in,
           std::size_t size, std::size_t piece, std::size_t room, void (*last)(D*)) {
  D* whole = make();
  D* split = make();
  if (!whole || !split) return;
  const auto a = Feed(whole, decode, consumed, done, in, size, size + 1, 1 << 16, last);
  const auto b = Feed(split, decode, consumed, done, in, size, piece, room, last);
  const std::size_t common = std::min(a.size(), b.size());
  qxfuzz::Check(std::equal(a.begin(), a.begin() + static_cast<long>(common), b.begin()),
                "split input gives the same bytes");
  if (done(whole) && done(split)) qxfuzz::Check(a == b, "both finished with the same output");
  release(whole);
  release(split);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qxfuzz::MakeSeedsWhenAsked(&MakeSeeds);
  if (size < 3) return 0;
  const int kind = data[0] % 8;
  const std::size_t piece = 1 + data[1] % 64;
  const std::size_t room = 1 + data[2];
  const std::uint8_t* in = data + 3;
  const std::size_t n = size - 3;
  switch (kind) {
    case 0:
      Twice([] { return FLATED_New(nullptr); }, FLATED_Decode, FLATED_Consumed, FLATED_IsFinished, FLATED_Free,
            in, n, piece, room, static_cast<void (*)(FlateDecoder*)>(nullptr));
      break;
    case 1:
      Twice([] { return LZWD_New(12, nullptr); }, LZWD_Decode, LZWD_Consumed, LZWD_IsFinished, LZWD_Free, in, n,
            piece, room, +[](LzwDecoder* d) { LZWD_SetLastInput(d, true); });
      break;
    case 2:
      Twice([] { return RLED_New(8, nullptr); }, RLED_Decode, RLED_Consumed, RLED_IsFinished, RLED_Free, in, n,
            piece, room, static_cast<void (*)(RunLengthDecoder*)>(nullptr));
      break;
    case 3:
      Twice([] { return ASCII85D_New(nullptr); }, ASCII85D_Decode, ASCII85D_Consumed, ASCII85D_IsFinished,
            ASCII85D_Free, in, n, piece, room, static_cast<void (*)(Ascii85Decoder*)>(nullptr));
      break;
    case 7:
      Twice([] { return DCTD_New(Control_Null()); }, DCTD_Decode, DCTD_Consumed, DCTD_IsFinished, DCTD_Free, in,
            n, piece * 64, std::size_t{1} << 20, static_cast<void (*)(DctDecoder*)>(nullptr));
      break;
    default: {
      const long columns = 1 + data[2] * 8 + data[1] % 8;
      CcittDecoder* d = CCITTD_New(kind == 4 ? -1 : kind == 5 ? 0 : 1, columns, nullptr);
      CCITTD_SetByteAlign(d, data[1] & 0x40);
      std::vector<std::uint32_t> out, buffer(room + 7);
      std::size_t pos = 0;
      for (int calls = 0; calls < 100000 && !CCITTD_IsFinished(d); ++calls) {
        const std::size_t end = std::min(n, pos + piece * 16);
        if (end == n) CCITTD_SetLastInput(d, true);
        const long got = CCITTD_Decode(d, in + pos, static_cast<long>(end - pos), buffer.data(),
                                       static_cast<long>(buffer.size()));
        if (got < 0) break;
        qxfuzz::Check(got <= static_cast<long>(buffer.size()), "transitions within the room");
        out.insert(out.end(), buffer.begin(), buffer.begin() + got);
        pos += static_cast<std::size_t>(CCITTD_Consumed(d));
        if (got == 0 && CCITTD_Consumed(d) == 0 && end == n) break;
        if (out.size() > 1u << 22) break;
      }
      CCITTD_Free(d);
      for (std::size_t i = 1; i < out.size(); ++i) qxfuzz::Check(out[i - 1] <= out[i], "transitions ordered");
      TransitionsDecoder* t = TRANSD_New(nullptr);
      TRANSD_SetLastInput(t, true);
      std::vector<std::uint8_t> bits(4096);
      std::size_t at = 0;
      for (int calls = 0; calls < 100000 && at < out.size(); ++calls) {
        const long got = TRANSD_Decode(t, out.data() + at, static_cast<long>(out.size() - at), bits.data(), 4096);
        qxfuzz::Check(got >= 0, "ordered transitions decode");
        at += static_cast<std::size_t>(TRANSD_Consumed(t));
        if (got == 0 && TRANSD_Consumed(t) == 0) break;
      }
      TRANSD_Free(t);
      break;
    }
  }
  return 0;
}
