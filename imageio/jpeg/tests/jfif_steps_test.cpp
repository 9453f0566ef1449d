// The decoder's steps driven one by one on hand-encoded files: one grey component, Huffman
// tables of a single code each (DC: "0" for category 15; AC: "0" for end of block), so every
// bit of the entropy-coded data is chosen by the test.
#include "jpeg/jfif_decoder.h"

#include <reuse/lwq_messages.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_traces;
void KeepTrace(const char* line) { g_traces.emplace_back(line); }

int CountTraces(const std::string& text) {
  return static_cast<int>(std::count_if(g_traces.begin(), g_traces.end(),
                                        [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// Turns on the decoder's traces and collects them while in scope.
class TraceScope {
 public:
  TraceScope() {
    setenv("QX_DEBUG_FLAGS", "1024", 1);
    setenv("QX_DEBUG_LEVEL", "16", 1);
    LWQ_ReloadTraceFilter();
    g_traces.clear();
    old_ = LWQ_SetMessageSinks({&KeepTrace, nullptr, nullptr});
  }
  ~TraceScope() {
    LWQ_SetMessageSinks(old_);
    unsetenv("QX_DEBUG_FLAGS");
    unsetenv("QX_DEBUG_LEVEL");
    LWQ_ReloadTraceFilter();
  }

 private:
  LWQ_TMessageSinks old_{};
};

// Packs bits given as '0'/'1' characters, pads with 1 bits and stuffs 0xFF bytes.
std::vector<std::uint8_t> Entropy(const std::string& bits) {
  std::vector<std::uint8_t> out;
  std::string all = bits;
  while (all.size() % 8) all += '1';
  for (std::size_t i = 0; i < all.size(); i += 8) {
    int byte = 0;
    for (int k = 0; k < 8; ++k) byte = byte << 1 | (all[i + k] == '1');
    out.push_back(static_cast<std::uint8_t>(byte));
    if (byte == 0xFF) out.push_back(0);
  }
  return out;
}

// A grey baseline file of 'mcus' 8 x 8 blocks side by side, quantisation 1, scan selector 1.
std::vector<std::uint8_t> GreyFile(int mcus, const std::vector<std::uint8_t>& entropy, bool eoi = true) {
  std::vector<std::uint8_t> f = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 67, 0x00};
  f.insert(f.end(), 64, 1);
  const std::uint8_t sof[] = {0xFF, 0xC0, 0, 11, 8, 0, 8, 0, static_cast<std::uint8_t>(8 * mcus), 1, 1, 0x11, 0};
  f.insert(f.end(), std::begin(sof), std::end(sof));
  for (const std::uint8_t table : {std::uint8_t{0x00}, std::uint8_t{0x10}}) {
    const std::uint8_t dht[] = {0xFF, 0xC4, 0, 20, table, 1};
    f.insert(f.end(), std::begin(dht), std::end(dht));
    f.insert(f.end(), 15, 0);
    f.push_back(table == 0 ? 15 : 0x00);
  }
  const std::uint8_t sos[] = {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 63, 0};
  f.insert(f.end(), std::begin(sos), std::end(sos));
  f.insert(f.end(), entropy.begin(), entropy.end());
  if (eoi) {
    f.push_back(0xFF);
    f.push_back(0xD9);
  }
  return f;
}

// One block: DC category 15 with the given 15 bits, then end of block.
std::string Block(const std::string& dcBits) { return "0" + dcBits + "0"; }

const std::string kPlus = std::string(15, '1');   // +32767
const std::string kMinus = std::string(15, '0');  // -32767
const std::uint8_t kSos[] = {0xFF, 0xDA};

TEST(JfifSteps, DcSumsPastSixteenBitsStayAtTheCoefficientsLimits) {
  // +32767, +32767, -32767, -32767, -32767: the running sums 65534 and -32767 ... would wrap in a
  // 16-bit coefficient; the decoder keeps each sum within -32768 .. 32767 instead.
  const std::vector<std::uint8_t> f =
      GreyFile(5, Entropy(Block(kPlus) + Block(kPlus) + Block(kMinus) + Block(kMinus) + Block(kMinus)));
  JFIF_TDecoder d(f.data(), f.size());
  std::int16_t blocks[10][64] = {};
  const int expected[] = {32767, 32767, 0, -32767, -32768};
  for (const int dc : expected) {
    std::fill(&blocks[0][0], &blocks[0][0] + 10 * 64, std::int16_t{0});
    ASSERT_TRUE(JFIF_DecodeMCU(d, blocks));
    EXPECT_EQ(blocks[0][0], dc);
    EXPECT_TRUE(std::all_of(&blocks[0][1], &blocks[0][64], [](std::int16_t v) { return v == 0; }));
  }
  EXPECT_EQ(d.InsufficientDataCount(), 0);

  // Through the lines: full white (no ink), white, mid grey, black, black.
  JFIF_TDecoder lines(f.data(), f.size());
  std::vector<std::uint8_t> row(40);
  std::uint8_t* planes[1] = {row.data()};
  ASSERT_TRUE(lines.NextLine(planes));
  const int ink[] = {0, 0, 127, 255, 255};
  for (int m = 0; m < 5; ++m)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(row[static_cast<std::size_t>(m * 8 + x)], ink[m]) << m << " " << x;
}

TEST(JfifSteps, StepsByHandAndTheirTraces) {
  TraceScope traces;
  const std::vector<std::uint8_t> f = GreyFile(1, Entropy(Block(kPlus)));
  JFIF_TDecoder d(f.data(), f.size());
  EXPECT_EQ(CountTraces("Start_Huff_Decoder - Component[0](AC=0, DC=0, Sel=1)\n"), 1);

  // The derived DC table: code "0" of length 1 is symbol 15, found by every prefix below 0x80.
  JFIF_DerivedTable dc;
  JFIF_MakeDerivedTable(d, true, 0, dc);
  EXPECT_EQ(dc.maxcode[1], 0);
  EXPECT_EQ(dc.maxcode[2], -1);
  EXPECT_EQ(dc.maxcode[17], 0xFFFFF);
  EXPECT_EQ(dc.lookLength[0x7F], 1);
  EXPECT_EQ(dc.lookSymbol[0x00], 15);
  EXPECT_EQ(dc.lookLength[0x80], 0);
  EXPECT_THROW(JFIF_MakeDerivedTable(d, true, 2, dc), JFIF_ECodec_NoHuffTable);

  // The slow decode over data of our own: "0" gives 15; sixteen 1 bits and more are no code.
  const std::vector<std::uint8_t> zero = {0x00, 0x00, 0x00, 0x00};
  JFIF_StartSource(d, zero.data(), zero.size(), 0);
  EXPECT_TRUE(Fill_Bit_Buffer(d, 25));
  EXPECT_EQ(jpeg_huff_decode(d, dc, 1), 15);
  // A new scan over the file's own scan header empties the bit buffer and the counters.
  const std::uint8_t* sos = std::search(f.data(), f.data() + f.size(), kSos, kSos + 2) + 4;
  auto source = [&](const std::vector<std::uint8_t>& data) {
    Start_Huff_Decoder(d, sos, 6, 0);
    JFIF_StartSource(d, data.data(), data.size(), 0);
  };
  const std::vector<std::uint8_t> ones = {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
  source(ones);
  EXPECT_EQ(jpeg_huff_decode(d, dc, 9), 0);
  EXPECT_EQ(d.WrongCodeCount(), 1);
  EXPECT_EQ(CountTraces("jpeg_huff_decode - Wrong Huffman Code\n"), 1);

  // Data that ends: zero bits are supplied and traced.
  const std::vector<std::uint8_t> one = {0x5A};
  source(one);
  EXPECT_TRUE(Fill_Bit_Buffer(d, 16));
  EXPECT_EQ(d.InsufficientDataCount(), 1);
  EXPECT_EQ(CountTraces("Fill_Bit_Buffer - Insufficient data\n"), 1);

  // Markers: fill bytes and stuffed pairs are passed; RST0 is consumed, RST3 is out of order, EOI ends.
  const std::vector<std::uint8_t> rst0 = {0x12, 0xFF, 0x00, 0xFF, 0xFF, 0xD0};
  JFIF_StartSource(d, rst0.data(), rst0.size(), 0);
  EXPECT_TRUE(JFIF_ProcessRestart(d));
  const std::vector<std::uint8_t> rst3 = {0x34, 0xFF, 0xD3};
  JFIF_StartSource(d, rst3.data(), rst3.size(), 0);
  JFIF_NextMarker(d);
  EXPECT_THROW(JFIF_ProcessRestart(d), JFIF_ECodec_UnsyncError);
  const std::vector<std::uint8_t> eoi = {0x00, 0xFF, 0xD9};
  JFIF_StartSource(d, eoi.data(), eoi.size(), 0);
  EXPECT_FALSE(JFIF_ProcessRestart(d));

  // Transform and conversion of one MCU by hand: DC 80 with quantisation 1 gives samples 138,
  // ink 117.
  std::int16_t coef[10][64] = {};
  std::uint8_t samples[10][64] = {};
  coef[0][0] = 80;
  JFIF_InverseDCT_MCU(d, coef, samples);
  EXPECT_EQ(samples[0][0], 138);
  EXPECT_EQ(samples[0][63], 138);
}

TEST(JfifSteps, ACutScanTracesTheMissingData) {
  TraceScope traces;
  // Three MCUs announced, the data of one: the second runs into the data end (zero bits, its DC
  // difference lost), the third is left mid grey, and the shortage is traced.
  const std::vector<std::uint8_t> f = GreyFile(3, Entropy(Block(kPlus)), false);
  JFIF_TDecoder d(f.data(), f.size());
  std::vector<std::uint8_t> row(24);
  std::uint8_t* planes[1] = {row.data()};
  ASSERT_TRUE(d.NextLine(planes));
  EXPECT_EQ(row[0], 0);
  EXPECT_EQ(row[23], 127);
  EXPECT_GT(CountTraces("Fill_Bit_Buffer - Insufficient data\n"), 0);
}

}  // namespace

namespace {

// The grey file with a restart interval, an Adobe segment and a comment after its SOI.
std::vector<std::uint8_t> GreyFileWithSegments(int mcus, const std::vector<std::uint8_t>& entropy) {
  std::vector<std::uint8_t> f = GreyFile(mcus, entropy);
  const std::uint8_t extra[] = {0xFF, 0xDD, 0, 4,    0,    0,  // DRI 0
                                0xFF, 0xEE, 0, 14,   'A',  'd', 'o', 'b', 'e', 0,   100, 0x80, 0,
                                0,    0,    1, 0xFF, 0xFE, 0,   7,   'h', 'e', 'l', 'l', 'o'};
  f.insert(f.begin() + 2, std::begin(extra), std::end(extra));
  return f;
}

}  // namespace

TEST(JfifSteps, MarkerWalkTracesEachMarkerAtLevelSixteen) {
  const std::vector<std::uint8_t> f = GreyFileWithSegments(1, Entropy(Block(std::string(15, '1'))));
  const char* const expected[] = {
      "JFIF_ProcessImage - SOI\n",
      "JFIF_ProcessImage - DRI=0\n",
      "JFIF_ProcessImage - APPe\n",
      "JFIF_ProcessImage - APPe = Adobe(ver=0x0064,flags0=0x8000,flags1=0x0000,model=1)\n",
      "JFIF_ProcessImage - COM (hello)\n",
      "JFIF_ProcessImage - DQT 0x0\n",
      "JFIF_ProcessImage - SOF0 (w=8,h=8,#=1)\n",
      "JFIF_ProcessImage - DHT 0x0\n",
      "JFIF_ProcessImage - DHT 0x10\n",
      "JFIF_ProcessImage - SOS (1 components)\n",
  };
  {
    TraceScope traces;  // level 16
    JFIF_TDecoder d(f.data(), f.size());
    EXPECT_FALSE(d.AdobeFlag());  // transform 1
    for (const char* line : expected) EXPECT_EQ(CountTraces(line), 1) << line;
  }
  {
    setenv("QX_DEBUG_FLAGS", "1024", 1);
    setenv("QX_DEBUG_LEVEL", "4", 1);
    LWQ_ReloadTraceFilter();
    g_traces.clear();
    const LWQ_TMessageSinks old = LWQ_SetMessageSinks({&KeepTrace, nullptr, nullptr});
    JFIF_TDecoder d(f.data(), f.size());
    LWQ_SetMessageSinks(old);
    unsetenv("QX_DEBUG_FLAGS");
    unsetenv("QX_DEBUG_LEVEL");
    LWQ_ReloadTraceFilter();
    EXPECT_EQ(CountTraces("JFIF_ProcessImage - "), 0);
  }
  // An end of image before any scan is traced, then refused.
  const std::uint8_t early[] = {0xFF, 0xD8, 0xFF, 0xD9};
  TraceScope traces;
  EXPECT_THROW(JFIF_TDecoder(early, sizeof early), JFIF_ECodec_NoScan);
  EXPECT_EQ(CountTraces("JFIF_ProcessImage - EOI\n"), 1);
}
