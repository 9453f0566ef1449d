// The EPS producer's decoder chains from any bytes: the first byte picks the coding of the bytes
// (binary, ASCII hex, ASCII85) and the compression after it (none, Flate, LZW, run length, DCT,
// CCITT Group 4 / Group 3 / Group 3 2D of a row width from the second byte); the rest is the
// data. Every chain ends, by its data or by an error, within a bounded output; no decoder loops.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <eps/eps_acq.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int coding = data[0] % 3, compression = (data[0] / 3) % 8;
  const long columns = 1 + data[1] * 4;
  try {
    std::unique_ptr<EPS_TSource> s = EPS_MemorySource(data + 2, size - 2);
    if (coding == 1) s = EPS_HexSource(std::move(s));
    if (coding == 2) s = EPS_DecoderSource("ASCII85", std::move(s));
    static const char* const kNames[] = {nullptr, "Flate", "LZW", "PackBits", "DCT"};
    if (compression >= 1 && compression <= 4) s = EPS_DecoderSource(kNames[compression], std::move(s));
    if (compression >= 5) {
      const int k = compression == 5 ? -1 : compression == 6 ? 0 : 2;
      s = EPS_CCITTSource(std::move(s), k, columns, 64, false, data[1] & 1, data[1] & 2);
    }
    std::vector<std::uint8_t> out(4096);
    std::size_t total = 0;
    for (long n; (n = s->Read(out.data(), static_cast<long>(out.size()))) > 0;) {
      if (n > static_cast<long>(out.size())) std::abort();
      total += static_cast<std::size_t>(n);
      if (total > (std::size_t{1} << 24)) break;
    }
  } catch (const QX_EException&) {
  }
  return 0;
}
