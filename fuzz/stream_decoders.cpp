// Stream decoders: byte 0 picks the decoder (Flate, LZW, run length, ASCII85, CCITT Group 4,
// Group 3 one- and two-dimensional, DCT), byte 1 the piece size, byte 2 the output room (and the
// CCITT column count); the rest is the coded data. Each byte decoder runs twice, fed in one
// piece and in small pieces, and must give the same output; counts stay within what was given;
// CCITT transitions are ordered and turn into bits. Flate data also goes through zlib, the
// peer: the decoder gives every byte zlib reads before a damage, and data zlib finds damaged
// (a wrong checksum included) never decodes as a sound stream. The seeds include damaged
// Flate (garbled, cut short, a wrong checksum), LZW and ASCII85 data made from real streams.
#include <zlib.h>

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
  // Damaged Flate data made from a real stream: garbled at a third and at two thirds, cut short,
  // its checksum wrong.
  std::string text;
  for (int i = 0; i < 400; ++i) text += std::to_string(i * 7919 % 1000) + " 0 0 10 10 re f\n";
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
            static_cast<uLong>(text.size()), 9);
  packed.resize(size);
  const std::string head("\x00\x10\x40", 3);
  for (int third = 1; third <= 2; ++third) {
    std::string garbled = packed;
    for (std::size_t i = 0; i < 10; ++i) garbled[packed.size() * third / 3 + i] ^= 0x5a;
    qxfuzz::WriteSeed(dir, third == 1 ? "flate-garbled-1" : "flate-garbled-2", 0, head.substr(1) + garbled);
  }
  qxfuzz::WriteSeed(dir, "flate-cut", 0, head.substr(1) + packed.substr(0, packed.size() / 2));
  std::string checksum = packed;
  checksum.back() ^= 1;
  qxfuzz::WriteSeed(dir, "flate-checksum", 0, head.substr(1) + checksum);
  // LZW with a code beyond its table, ASCII85 with a character outside its alphabet.
  qxfuzz::WriteSeed(dir, "lzw-badcode", 1, std::string("\x03\x01\x80\x10\xff\xf0\x10", 7));
  qxfuzz::WriteSeed(dir, "a85-bad", 3, std::string("\x05\x04 9jq{o^z!!~>", 15));
}

// What zlib reads of Flate data fed byte by byte: the bytes before any damage, and whether it
// met damage (a bad code, a wrong checksum) or the data ended early.
struct ZlibRead {
  std::vector<std::uint8_t> out;
  bool damaged = false, ended = false;
};
ZlibRead ReadWithZlib(const std::uint8_t* in, std::size_t size) {
  ZlibRead r;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return r;
  std::uint8_t chunk[4096];
  for (std::size_t i = 0; i < size && !r.damaged && !r.ended; ++i) {
    z.next_in = const_cast<Bytef*>(in + i);
    z.avail_in = 1;
    do {
      z.next_out = chunk;
      z.avail_out = sizeof chunk;
      const int rc = inflate(&z, Z_NO_FLUSH);
      r.out.insert(r.out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
      if (rc == Z_STREAM_END) r.ended = true;
      else if (rc != Z_OK && rc != Z_BUF_ERROR) r.damaged = true;
      if (r.out.size() > (1u << 24)) r.damaged = r.ended = true;  // beyond what is compared
    } while (!r.damaged && !r.ended && z.avail_out == 0);
  }
  inflateEnd(&z);
  return r;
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
    case 0: {
      Twice([] { return FLATED_New(nullptr); }, FLATED_Decode, FLATED_Consumed, FLATED_IsFinished, FLATED_Free,
            in, n, piece, room, static_cast<void (*)(FlateDecoder*)>(nullptr));
      const ZlibRead peer = ReadWithZlib(in, n);
      if (peer.out.size() <= (1u << 24) && !(peer.damaged && peer.ended)) {
        // Fed whole; a failing call's bytes are its Produced count, as callers read them.
        FlateDecoder* d = FLATED_New(nullptr);
        std::vector<std::uint8_t> ours, buffer(1 << 16);
        std::size_t pos = 0;
        for (int calls = 0; calls < 100000 && !FLATED_IsFinished(d); ++calls) {
          const long got = FLATED_Decode(d, in + pos, static_cast<long>(n - pos), buffer.data(),
                                         static_cast<long>(buffer.size()));
          const long made = got < 0 ? FLATED_Produced(d) : got;
          ours.insert(ours.end(), buffer.begin(), buffer.begin() + std::clamp(made, 0L, static_cast<long>(buffer.size())));
          if (got < 0) break;
          pos += static_cast<std::size_t>(FLATED_Consumed(d));
          if (got == 0 && FLATED_Consumed(d) == 0) break;
        }
        qxfuzz::Check(ours.size() >= peer.out.size() && std::equal(peer.out.begin(), peer.out.end(), ours.begin()),
                      "the Flate decoder gives every byte zlib reads");
        if (peer.damaged)
          qxfuzz::Check(!FLATED_IsFinished(d) || FLATED_IsFailed(d), "data zlib finds damaged does not decode as sound");
        FLATED_Free(d);
      }
      break;
    }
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
