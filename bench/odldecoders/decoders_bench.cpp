// Flate decoding of 12 MB of image-like bytes: the decoder fed in 64 KiB pieces into a 64 KiB
// output area, against zlib's inflate with the same pieces.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "odl/decoders.h"

namespace {

const std::vector<std::uint8_t>& Raw() {
  static const std::vector<std::uint8_t> raw = [] {
    std::mt19937 rng(1);
    std::vector<std::uint8_t> b;
    while (b.size() < (12u << 20)) {
      const int kind = static_cast<int>(rng() % 3);
      const std::size_t len = 1 + rng() % 300;
      const auto v = static_cast<std::uint8_t>(rng());
      for (std::size_t i = 0; i < len; ++i)
        b.push_back(kind == 0 ? v : kind == 1 ? static_cast<std::uint8_t>(v + i) : static_cast<std::uint8_t>(rng() & 7));
    }
    return b;
  }();
  return raw;
}

const std::vector<std::uint8_t>& Compressed() {
  static const std::vector<std::uint8_t> z = [] {
    uLongf size = compressBound(Raw().size());
    std::vector<std::uint8_t> out(size);
    compress2(out.data(), &size, Raw().data(), Raw().size(), 6);
    out.resize(size);
    return out;
  }();
  return z;
}

constexpr std::size_t kPiece = 65536;

void BM_Flate(benchmark::State& state) {
  const auto& z = Compressed();
  std::vector<std::uint8_t> out(kPiece);
  for (auto _ : state) {
    odl::FlateDecoder* d = odl::FLATED_New(nullptr);
    std::size_t pos = 0, total = 0;
    while (!odl::FLATED_IsFinished(d)) {
      const long n = std::min(kPiece, z.size() - pos);
      const long got = odl::FLATED_Decode(d, z.data() + pos, n, out.data(), kPiece);
      if (got < 0) break;
      total += static_cast<std::size_t>(got);
      pos += static_cast<std::size_t>(odl::FLATED_Consumed(d));
    }
    odl::FLATED_Free(d);
    if (total != Raw().size()) state.SkipWithError("wrong size");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Raw().size()));
}

void BM_Zlib(benchmark::State& state) {
  const auto& z = Compressed();
  std::vector<std::uint8_t> out(kPiece);
  for (auto _ : state) {
    z_stream s{};
    inflateInit(&s);
    std::size_t pos = 0, total = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      s.next_in = const_cast<Bytef*>(z.data() + pos);
      s.avail_in = static_cast<uInt>(std::min(kPiece, z.size() - pos));
      s.next_out = out.data();
      s.avail_out = kPiece;
      const uInt before = s.avail_in;
      rc = inflate(&s, Z_NO_FLUSH);
      if (rc < 0) break;
      pos += before - s.avail_in;
      total += kPiece - s.avail_out;
    }
    inflateEnd(&s);
    if (total != Raw().size()) state.SkipWithError("wrong size");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Raw().size()));
}

}  // namespace

BENCHMARK(BM_Flate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib)->Unit(benchmark::kMillisecond);
