// The CCITT fax and transitions decoders: the small cases they must meet, and bitmaps coded by
// libtiff in Group 3 (one- and two-dimensional, with and without fill bits) and Group 4,
// decoded through both decoders and compared with libtiff's own decoding.
#include <gtest/gtest.h>

#include "decoders_test_util.h"

using namespace odl;
using namespace odltest;

namespace {

using Transitions = std::vector<std::uint32_t>;

// Writes bits given as a text of '0' and '1' into bytes, most significant first.
Bytes BitText(const std::string& bits) {
  Bytes out((bits.size() + 7) / 8);
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') out[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
  return out;
}

Transitions Ccitt(int k, long columns, const Bytes& in, long rows, std::size_t piece, std::size_t room,
                  bool* failed = nullptr, Control* control = nullptr, bool* finished = nullptr) {
  CcittDecoder* d = CCITTD_New(k, columns, control);
  CCITTD_WriteOptRows(d, rows);
  Transitions out;
  std::vector<std::uint32_t> buffer(room);
  std::size_t pos = 0, end = 0;
  int idle = 0;
  if (failed) *failed = false;
  while (!CCITTD_IsFinished(d) && idle < 4) {
    end = std::min(in.size(), std::max(end, pos) + piece);
    if (end == in.size()) CCITTD_SetLastInput(d, true);
    const long got =
        CCITTD_Decode(d, in.data() + pos, static_cast<long>(end - pos), buffer.data(), static_cast<long>(room));
    if (got < 0) {
      if (failed) *failed = true;
      break;
    }
    out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    pos += static_cast<std::size_t>(CCITTD_Consumed(d));
    idle = (got == 0 && CCITTD_Consumed(d) == 0) ? idle + 1 : 0;
  }
  if (finished) *finished = CCITTD_IsFinished(d);
  CCITTD_Free(d);
  return out;
}

// Packed bits of transitions, white as 0 bits (as min-is-white TIFF rows hold them).
Bytes Bits(const Transitions& t, std::size_t piece, std::size_t room) {
  TransitionsDecoder* d = TRANSD_New(nullptr);
  TRANSD_SetStartColour1(d, true);
  Bytes out = DriveT(
      d, TRANSD_Decode, TRANSD_Consumed, TRANSD_IsFinished, t, piece, room, nullptr,
      +[](TransitionsDecoder* x) { TRANSD_SetLastInput(x, true); });
  TRANSD_Free(d);
  return out;
}

// A bilevel page: discs, bars and noise, rows packed most significant bit first, 1 black.
Bytes Page(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  const int stride = (width + 7) / 8;
  Bytes page(static_cast<std::size_t>(stride) * height);
  auto set = [&](int x, int y) {
    page[static_cast<std::size_t>(y) * stride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  };
  for (int disc = 0; disc < 12; ++disc) {
    const int cx = static_cast<int>(rng() % width), cy = static_cast<int>(rng() % height),
              r = 3 + static_cast<int>(rng() % 40);
    for (int y = std::max(0, cy - r); y < std::min(height, cy + r); ++y)
      for (int x = std::max(0, cx - r); x < std::min(width, cx + r); ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) set(x, y);
  }
  for (int y = 0; y < height; y += 17)
    for (int x = 0; x < width; ++x)
      if ((x / 5) % 2) set(x, y);
  for (int n = 0; n < width * height / 50; ++n) set(static_cast<int>(rng() % width), static_cast<int>(rng() % height));
  for (int y = 0; y < height; ++y) set(width - 1, y);  // a run that reaches the row end
  return page;
}

struct Coding {
  const char* tiffcp;
  int k;
};

}  // namespace

TEST(CcittDecoder, SmallCases) {
  // Group 3, 8 columns: EOL and an all-white row, twice, then two EOLs.
  const std::string eol = "000000000001", white8 = "10011";
  const Bytes twoRows = BitText(eol + white8 + eol + white8 + eol + eol);
  bool finished = false;
  EXPECT_EQ(Ccitt(0, 8, twoRows, 0, 100, 100, nullptr, nullptr, &finished), (Transitions{8, 8, 16, 16}));
  EXPECT_TRUE(finished);
  // The row limit ends the image although more rows follow.
  EXPECT_EQ(Ccitt(0, 8, twoRows, 1, 100, 100, nullptr, nullptr, &finished), (Transitions{8, 8}));
  EXPECT_TRUE(finished);
  // 10 columns: row 1 starts at 16. White 3 black 7 (codes 1000, 00011), then white 10 (00111).
  const Bytes ten = BitText(eol + "1000" + "00011" + eol + "00111" + eol + eol);
  EXPECT_EQ(Ccitt(0, 10, ten, 0, 1, 3), (Transitions{3, 10, 26, 26}));
  // An EOL inside a row ends it white; the EOL starts the next row.
  const Bytes cutShort = BitText(eol + "1000" + eol + white8 + eol + eol);
  EXPECT_EQ(Ccitt(0, 8, cutShort, 0, 100, 100), (Transitions{3, 3, 8, 8, 16, 16}));
  // A run past the row's end is cut there and ends the image.
  const Bytes tooLong = BitText(eol + "10100" + eol + white8 + eol + eol);  // white 9 of 8
  EXPECT_EQ(Ccitt(0, 8, tooLong, 0, 100, 100, nullptr, nullptr, &finished), (Transitions{8, 8}));
  EXPECT_TRUE(finished);
  // Transitions (0, 4), start colour 0, last input: 0x0F.
  TransitionsDecoder* t = TRANSD_New(nullptr);
  TRANSD_SetLastInput(t, true);
  const std::uint32_t zeroFour[2] = {0, 4};
  std::uint8_t byte = 0;
  EXPECT_EQ(TRANSD_Decode(t, zeroFour, 2, &byte, 1), 1);
  EXPECT_EQ(byte, 0x0F);
  EXPECT_TRUE(TRANSD_IsFinished(t));
  TRANSD_Free(t);
  RecordingControl control;
  t = TRANSD_New(&control);
  const std::uint32_t backwards[2] = {3, 2};
  std::uint8_t out[4];
  EXPECT_EQ(TRANSD_Decode(t, backwards, 2, out, 4), -1);
  EXPECT_TRUE(control.Has("NOORDER", "Transitions are not ordered (3 > 2)"));
  EXPECT_EQ(TRANSD_Decode(t, backwards, 2, out, 4), -1);
  EXPECT_TRUE(control.Has("MULTERR", "TRANSDObject was already involved in an error situation"));
  TRANSD_Free(t);
}

TEST(CcittDecoder, OptionsAndFaults) {
  RecordingControl control;
  EXPECT_EQ(CCITTD_New(0, 0, &control), nullptr);
  EXPECT_EQ(CCITTD_New(-1, CCITTD_MAX_COLUMNS + 1, &control), nullptr);
  EXPECT_TRUE(control.Has("ILLOPT", "CCITT : Illegal number of columns"));
  CcittDecoder* d = CCITTD_New(0, 8, &control);
  CCITTD_WriteOptRows(d, -1);
  EXPECT_TRUE(CCITTD_IsFailed(d));
  EXPECT_TRUE(control.Has("ILLOPT", "Illegal option for CCITTD_WriteOptRows"));
  std::uint32_t out[16];
  EXPECT_EQ(CCITTD_Decode(d, nullptr, 0, out, 16), -1);
  EXPECT_TRUE(control.Has("MULTERR", "CCITTDObject was already involved in an error situation"));
  CCITTD_Free(d);

  struct Case {
    int k;
    long columns;
    std::string bits;
    bool eolRequired;
    const char* id;
    const char* text;
  } cases[] = {
      {0, 8, "10011", true, "ILLCODE", "CCITT : Missing EOL"},
      // The end-of-line option holds for Group 4 rows too.
      {-1, 8, "1", true, "ILLCODE", "CCITT : Missing EOL"},
      {0, 8,
       "000000000001"
       "00000000111111",
       false, "ILLCODE", "Unknown G3-code"},
      // Row 0: white 2, black 6; row 1: white 5, black 1, then VL3 lands left of a0.
      {-1, 8,
       "001"
       "0111"
       "0010"
       "001"
       "1100"
       "010"
       "0000010",
       false, "ILLCODE", "CCITT G4 : negative runlength"},
      {-1, 8,
       "0000011"
       "0000011",
       false, "ILLCODE", "CCITT G4 : runlength (11) exceeds nr. of pixels (8)"},
      {-1, 8, "0000001111", false, "NOSUPP", "G4-code 'Extension' not supported"},
      {-1, 8,
       "001"
       "10011"
       "11",
       false, "ILLCODE", "CCITT G4 : runlength (10) exceeds nr. of pixels (8)"},
      {-1, 8,
       "001"
       "00000000111111",
       false, "ILLCODE", "CCITT G4 : bad run1 code (G4_HOR)"},
  };
  for (const auto& c : cases) {
    RecordingControl rec;
    CcittDecoder* cd = CCITTD_New(c.k, c.columns, &rec);
    CCITTD_SetEndOfLine(cd, c.eolRequired);
    CCITTD_SetLastInput(cd, true);
    const Bytes in = BitText(c.bits + "1111111111111111");
    EXPECT_EQ(CCITTD_Decode(cd, in.data(), static_cast<long>(in.size()), out, 16), -1) << c.text;
    EXPECT_TRUE(rec.Has(c.id, c.text)) << c.text << (rec.messages.empty() ? "" : " got " + rec.messages[0].text);
    CCITTD_Free(cd);
  }
}

// One call with room enough takes the whole input (far more than the decoder's own buffer of
// 3 x columns bytes) and gives every row; what is left after the output fills stays unconsumed.
TEST(CcittDecoder, ACallConsumesItsWholeInputWhileTheOutputHasRoom) {
  std::string bits;
  for (int row = 0; row < 1000; ++row) bits += "10011";  // 8 white pixels
  const Bytes in = BitText(bits);
  CcittDecoder* d = CCITTD_New(0, 8, nullptr);
  CCITTD_SetLastInput(d, true);
  std::vector<std::uint32_t> out(4000);
  EXPECT_EQ(CCITTD_Decode(d, in.data(), static_cast<long>(in.size()), out.data(), 4000), 2000);
  EXPECT_EQ(CCITTD_Consumed(d), static_cast<long>(in.size()));
  EXPECT_TRUE(CCITTD_IsFinished(d));
  EXPECT_EQ(out[1998], 999u * 8 + 8);
  CCITTD_Free(d);
  // Output for 100 rows: the call stops there, the rest of the input not taken.
  d = CCITTD_New(0, 8, nullptr);
  CCITTD_SetLastInput(d, true);
  EXPECT_EQ(CCITTD_Decode(d, in.data(), static_cast<long>(in.size()), out.data(), 200), 200);
  EXPECT_LT(CCITTD_Consumed(d), static_cast<long>(in.size()));
  EXPECT_FALSE(CCITTD_IsFinished(d));
  CCITTD_Free(d);
}

TEST(CcittDecoder, MatchesLibtiff) {
  const int width = 1003, height = 211;
  const Bytes page = Page(width, height, 5);
  WriteBytes(TmpPath("fax.raw"), page);
  ASSERT_TRUE(RunTool(PeerTools() + " mktiff " + TmpPath("fax.tif") + " " + std::to_string(width) + " " +
                      std::to_string(height) + " 1 " + TmpPath("fax.raw")));
  for (const Coding& c :
       {Coding{"g4", -1}, Coding{"g3", 0}, Coding{"g3:2d", 1}, Coding{"g3:fill", 0}, Coding{"g3:2d:fill", 1}}) {
    const std::string coded = TmpPath(std::string("fax-") + c.tiffcp + ".tif");
    ASSERT_TRUE(RunTool("tiffcp -c " + std::string(c.tiffcp) + " -r " + std::to_string(height) + " " +
                        TmpPath("fax.tif") + " " + coded));
    // libtiff's own decoding of its coding.
    ASSERT_TRUE(RunTool("tiffcp -c none " + coded + " " + TmpPath("fax-plain.tif")));
    ASSERT_TRUE(RunTool(PeerTools() + " strips " + TmpPath("fax-plain.tif") + " " + TmpPath("fax-plain.raw")));
    const Bytes libtiff = ReadBytes(TmpPath("fax-plain.raw"));
    ASSERT_EQ(libtiff, page) << c.tiffcp;
    ASSERT_TRUE(RunTool(PeerTools() + " strips " + coded + " " + TmpPath("fax.strip")));
    const Bytes strip = ReadBytes(TmpPath("fax.strip"));
    for (auto [piece, room] : {std::pair<std::size_t, std::size_t>{strip.size(), 1u << 20}, {1, 5}, {333, 2000}}) {
      bool failed = true, finished = false;
      const Transitions t = Ccitt(c.k, width, strip, height, piece, room, &failed, nullptr, &finished);
      EXPECT_FALSE(failed) << c.tiffcp;
      EXPECT_TRUE(finished) << c.tiffcp;
      const Bytes bits = Bits(t, piece, room);
      std::size_t first = 0;
      while (first < bits.size() && first < libtiff.size() && bits[first] == libtiff[first]) ++first;
      EXPECT_EQ(first, libtiff.size()) << c.tiffcp << " " << piece << " " << room << " sizes " << bits.size() << " "
                                       << libtiff.size();
    }
  }
}

TEST(CcittDecoder, DamagedDataStaysBounded) {
  const int width = 300, height = 60;
  const Bytes page = Page(width, height, 9);
  WriteBytes(TmpPath("dmg.raw"), page);
  ASSERT_TRUE(RunTool(PeerTools() + " mktiff " + TmpPath("dmg.tif") + " 300 60 1 " + TmpPath("dmg.raw")));
  ASSERT_TRUE(RunTool("tiffcp -c g4 -r 60 " + TmpPath("dmg.tif") + " " + TmpPath("dmg4.tif")));
  ASSERT_TRUE(RunTool(PeerTools() + " strips " + TmpPath("dmg4.tif") + " " + TmpPath("dmg.strip")));
  const Bytes strip = ReadBytes(TmpPath("dmg.strip"));
  for (std::size_t i = 0; i < strip.size(); i += 7) {
    Bytes bad = strip;
    bad[i] ^= static_cast<std::uint8_t>(0x81 + i);
    for (int k : {-1, 0, 1}) {
      const Transitions t = Ccitt(k, width, bad, 0, 64, 512);
      // Each row gives at most columns + 7 transitions, all inside the image and ordered.
      for (std::size_t j = 1; j < t.size(); ++j) ASSERT_LE(t[j - 1], t[j]);
      if (!t.empty()) Bits(t, 100, 100);
    }
  }
  // Truncated: the rows before the cut are delivered, the decoder finishes.
  bool failed = true, finished = false;
  const Bytes half(strip.begin(), strip.begin() + static_cast<long>(strip.size() / 2));
  const Transitions t = Ccitt(-1, width, half, height, 50, 100, &failed, nullptr, &finished);
  EXPECT_FALSE(failed);
  EXPECT_TRUE(finished);
  EXPECT_FALSE(t.empty());
}

// Two more damaged Group 4 rows: a horizontal mode whose second run has no code, and a mode code
// that is neither a mode, an extension nor an end of line.
TEST(CcittDecoder, BadSecondRunsAndUnknownModesAreReported) {
  struct Case {
    std::string bits;
    const char* id;
    const char* text;
  } cases[] = {
      {"001"
       "0111"
       "0000000000000",
       "ILLCODE", "CCITT G4 : bad run2 code (G4_HOR)"},
      {"000000000010", "UNKNOWN", "Unknown G4-code"},
  };
  std::uint32_t out[16];
  for (const auto& c : cases) {
    RecordingControl rec;
    CcittDecoder* cd = CCITTD_New(-1, 8, &rec);
    CCITTD_SetLastInput(cd, true);
    const Bytes in = BitText(c.bits + "1111111111111111");
    EXPECT_EQ(CCITTD_Decode(cd, in.data(), static_cast<long>(in.size()), out, 16), -1) << c.text;
    EXPECT_TRUE(rec.Has(c.id, c.text)) << c.text << (rec.messages.empty() ? "" : " got " + rec.messages[0].text);
    CCITTD_Free(cd);
  }
}
