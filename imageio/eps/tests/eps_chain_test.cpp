// The decoder chain over input that arrives in small pieces: a decoder that needs more bytes
// than one piece holds (a Flate code table spanning reads) still gets the whole stream.
#include "eps_test_util.h"

#include <zlib.h>

#include <cstring>

namespace {

using namespace epstest;

// Bytes handed out at most `piece` at a time, as a slow file or pipe gives them.
class Trickle : public EPS_TSource {
 public:
  Trickle(const std::vector<std::uint8_t>& b, long p) : bytes(b), piece(p) {}
  long Read(std::uint8_t* out, long capacity) override {
    const long n = std::min<long>({capacity, piece, static_cast<long>(bytes.size() - at)});
    std::memcpy(out, bytes.data() + at, static_cast<std::size_t>(n));
    at += static_cast<std::size_t>(n);
    return n;
  }

 private:
  const std::vector<std::uint8_t>& bytes;
  long piece;
  std::size_t at = 0;
};

TEST(EpsChain, FlateOverSmallPiecesAndLargeStreams) {
  // Several dynamic blocks: a pattern with noise, so the compressor changes its tables.
  std::vector<std::uint8_t> samples;
  std::uint32_t noise = 1;
  for (int i = 0; i < 3000000; ++i) {
    noise = noise * 1103515245u + 12345u;
    samples.push_back(static_cast<std::uint8_t>(i / 7 + ((i / 4096) % 3 == 0 ? (noise >> 24) % 16 : 0)));
  }
  uLongf n = compressBound(static_cast<uLong>(samples.size()));
  std::vector<std::uint8_t> packed(n);
  ASSERT_EQ(compress2(packed.data(), &n, samples.data(), static_cast<uLong>(samples.size()), 6), Z_OK);
  packed.resize(n);
  for (long piece : {7L, 1000L, 65536L}) {
    auto flate = EPS_DecoderSource("Flate", std::make_unique<Trickle>(packed, piece));
    std::vector<std::uint8_t> out(samples.size() + 16);
    std::size_t got = 0;
    for (long r; (r = flate->Read(out.data() + got, 12000)) > 0;) got += static_cast<std::size_t>(r);
    out.resize(got);
    EXPECT_EQ(out.size(), samples.size()) << piece;
    EXPECT_TRUE(out == samples) << piece;
  }
}

// The message a damaged stream's error carries names the stage that failed; the empty string
// when the chain read to its end without an error.
std::string FailureOf(std::unique_ptr<EPS_TSource> chain) {
  std::vector<std::uint8_t> out(4096);
  try {
    for (int i = 0; i < 64 && chain->Read(out.data(), static_cast<long>(out.size())) > 0; ++i) {
    }
  } catch (const EPS_EAcqErrorInCompressLibrary& e) {
    return e.GetMessage().ToUTF8();
  }
  return "";
}

TEST(EpsChain, DamagedDataNameTheirStage) {
  const std::vector<std::uint8_t> badFlate = {0x78, 0x9c, 0xff, 0xff, 0xff, 0xff};
  // LZW: the clear code, then a code not yet in the table.
  const std::vector<std::uint8_t> badLzw = {0x80, 0x7f, 0xc0, 0x00};
  const std::vector<std::uint8_t> badAscii85 = {'a', '~', '>'};  // a final group of one digit
  const std::vector<std::uint8_t> notJpeg = {0x00, 0x00, 0x00, 0x00};
  const std::vector<std::uint8_t> ones(16, 0xff);
  struct Row {
    const char* stage;
    const std::vector<std::uint8_t>* bytes;
    const char* message;
  } rows[] = {{"Flate", &badFlate, "Error in Flate decode modul."},
              {"LZW", &badLzw, "Error in LZW decode modul."},
              {"ASCII85", &badAscii85, "Error in Ascii85 decode modul."},
              {"ASCII85-DCT", &badAscii85, "Error in ASCII85 decode modul."},
              {"DCT", &notJpeg, "Error in JPEG decode modul."}};
  for (const Row& r : rows)
    EXPECT_EQ(FailureOf(EPS_DecoderSource(r.stage, EPS_MemorySource(r.bytes->data(), r.bytes->size()))), r.message)
        << r.stage;
  // Group 3 rows that must begin with an end-of-line code and do not.
  EXPECT_EQ(FailureOf(EPS_CCITTSource(EPS_MemorySource(ones.data(), ones.size()), 0, 40, 20, true, false, false)),
            "Error in CCITT decode modul.");
}

}  // namespace
