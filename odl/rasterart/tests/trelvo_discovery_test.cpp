// Channel discovery from linked files: DCS plate comments (text and binary EPS masters) and the
// ink tables and name texts of native CT files, with damaged variants.
#include "rasterart/trelvo_discovery.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ZRInkSuite.h"
#include "odlpai_test_support.h"
#include "rasterart/trelvo_info.h"
#include "zrw_suites.h"

namespace {

using Names = std::vector<std::string>;

Names Plates(const std::string& text, bool* found = nullptr) {
  Names names;
  const bool f = ReadPlateFileNames(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &names);
  if (found) *found = f;
  return names;
}

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

struct Ink {
  uint8_t kind;
  uint32_t number;
  const char* name;
};

// A CT file of an image type with an ink table and, when text is not empty, a name text.
std::vector<uint8_t> CT(uint16_t type, const std::vector<Ink>& inks, const std::string& text = "", int countDelta = 0) {
  std::vector<uint8_t> b(512, 0);
  Put16(b, 4, type);
  Put32(b, 40, uint32_t(inks.size()));
  const size_t table = 512;
  Put32(b, 76, uint32_t(table));
  Put16(b, table + 2, uint32_t(int(inks.size()) + countDelta));
  for (size_t i = 0; i < inks.size(); ++i) {
    const size_t e = table + 4 + i * 36;
    b.resize(e + 36, 0);
    b[e + 6] = inks[i].kind;
    Put32(b, e + 16, inks[i].number);
    std::strncpy(reinterpret_cast<char*>(&b[e + 20]), inks[i].name, 16);
  }
  if (!text.empty()) {
    const size_t dir = b.size();
    Put32(b, 120, 32);
    Put32(b, 124, uint32_t(dir));
    b.resize(dir + 32, 0);
    Put16(b, dir + 16, 127);  // the second entry holds the names
    Put32(b, dir + 24, uint32_t(text.size()));
    Put32(b, dir + 28, 32);
    b.insert(b.end(), text.begin(), text.end());
  }
  return b;
}

Names CTNames(const std::vector<uint8_t>& bytes) {
  CTChannelNameReader reader;
  reader.ReadBytes(bytes.data(), bytes.size());
  return reader.names;
}

}  // namespace

TEST(PlateFiles, PlateCommentsGiveTheChannelsInFileOrder) {
  struct Case {
    std::string text;
    bool found;
    Names names;
  } cases[] = {
      {"%!PS-Adobe-3.0 EPSF-3.0\n%%PlateFile: (Cyan) EPSF #1 100\n%%PlateFile: (Magenta) EPSF #2 100\n"
       "%%PlateFile: (Yellow) EPSF #3 100\n%%PlateFile: (Black) EPSF #4 100\n%%PlateFile: (Reflex Blue) EPSF #5 9\n",
       true,
       {"Process Cyan", "Process Magenta", "Process Yellow", "Process Black", "Reflex Blue"}},
      // Another comment between the plates ends the list.
      {"%!PS\n%%PlateFile: (Cyan) EPSF #1 100\n%%Title: x\n%%PlateFile: (Black) EPSF #2 100\n", true, {"Process Cyan"}},
      // Carriage returns as line ends; "cyan" is a spot name.
      {"%!PS\r%%PlateFile: (cyan) EPSF #1 1\r%%PlateFile: (Black) EPSF #2 1\r", true, {"cyan", "Process Black"}},
      // A malformed first comment: found, but no channels.
      {"%!PS\n%%PlateFile: () EPSF #1 100\n", true, {}},
      {"%!PS\n%%PlateFile: (Cyan EPSF #1 100\n", true, {}},
      {"%!PS\n%%PlateFile: (Cyan) EPSF #1 100", true, {}},
      // Not at the start of a line, or not there at all.
      {"%!PS % %%PlateFile: (Cyan) EPSF\n", false, {}},
      {"%!PS\n%%Title: nothing\n", false, {}},
      // Text before the PostScript header within its first 64 bytes is skipped.
      {"junk%!PS\n%%PlateFile: (Black) x\n", true, {"Process Black"}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    bool found = false;
    EXPECT_EQ(Plates(c.text, &found), c.names) << c.text;
    EXPECT_EQ(found, c.found) << c.text;
  }
}

TEST(PlateFiles, BinaryEpsMastersAreReadFromTheirPostScript) {
  const std::filesystem::path dir = std::filesystem::path(QX_TEST_TMP_DIR) / "plates";
  std::filesystem::create_directories(dir);
  const std::string ps = "%!PS-Adobe-3.0\n%%PlateFile: (Magenta) EPSF #1 100\n%%PlateFile: (Gold) EPSF #2 9\n";
  std::vector<uint8_t> file = {0xC5, 0xD0, 0xD3, 0xC6, 40, 0, 0, 0};
  file.resize(40, 0);
  file.insert(file.end(), ps.begin(), ps.end());
  const std::string path = (dir / "master.eps").string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  Names names;
  EXPECT_TRUE(ReadPlateFileNamesOfFile(path.c_str(), &names));
  EXPECT_EQ(names, (Names{"Process Magenta", "Gold"}));
  // A position past the file's end reads nothing.
  file[4] = 0xFF, file[5] = 0xFF;
  f = std::fopen(path.c_str(), "wb");
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  EXPECT_FALSE(ReadPlateFileNamesOfFile(path.c_str(), &names));
  EXPECT_FALSE(ReadPlateFileNamesOfFile((dir / "missing.eps").string().c_str(), &names));
}

TEST(CTFiles, ChannelNamesByImageTypeAndInkTable) {
  EXPECT_EQ(CTNames(CT(0, {})), (Names{"Process Black"}));
  EXPECT_EQ(CTNames(CT(20, {})), (Names{"Process Cyan", "Process Magenta", "Process Yellow", "Process Black"}));
  for (uint16_t unnamed : {3, 16, 19, 2, 5, 18, 21}) EXPECT_TRUE(CTNames(CT(unnamed, {{2, 1, ""}})).empty());
  // Process numbers 3, 2, 1, 4: cyan, magenta, yellow, black.
  EXPECT_EQ(CTNames(CT(1, {{2, 3, ""}, {2, 2, ""}, {2, 1, ""}, {2, 4, ""}})),
            (Names{"Process Cyan", "Process Magenta", "Process Yellow", "Process Black"}));
  // Custom colours: the name text's line, else the entry's own name.
  EXPECT_EQ(CTNames(CT(17, {{3, 0, "Entry One"}, {3, 0, "Entry Two"}}, "7\n2\nNamed One\n\n")),
            (Names{"Named One", "Entry Two"}));
  // A bad entry ends the reading, the names before it stay.
  EXPECT_EQ(CTNames(CT(1, {{2, 3, ""}, {2, 5, ""}, {2, 4, ""}})), (Names{"Process Cyan"}));
  EXPECT_EQ(CTNames(CT(1, {{2, 3, ""}, {3, 7, "Spot"}})), (Names{"Process Cyan"}));
  EXPECT_EQ(CTNames(CT(1, {{2, 3, ""}, {9, 0, "Odd"}})), (Names{"Process Cyan"}));
  // The table's count must be the channel count.
  EXPECT_TRUE(CTNames(CT(1, {{2, 3, ""}}, "", 1)).empty());
  // Cut files: no names, no read past the bytes.
  std::vector<uint8_t> cut = CT(1, {{2, 3, ""}, {2, 2, ""}});
  for (size_t n : {size_t(0), size_t(100), size_t(514), cut.size() - 1}) {
    std::vector<uint8_t> part(cut.begin(), cut.begin() + long(n));
    EXPECT_TRUE(CTNames(part).empty()) << n;
  }
  // A name text whose directory points outside the file gives the entries' own names.
  std::vector<uint8_t> far = CT(17, {{3, 0, "Own"}}, "1\n1\nText\n");
  Put32(far, 124, 0x7FFFFFF0u);
  EXPECT_EQ(CTNames(far), (Names{"Own"}));
}

TEST(CTFiles, BookColoursTakeTheirSuffixFromTheList) {
  const std::filesystem::path dir = std::filesystem::path(QX_TEST_TMP_DIR) / "ct";
  std::filesystem::create_directories(dir);
  const std::vector<uint8_t> bytes = CT(1, {{1, 0, "185"}, {1, 0, "286"}});
  const std::string path = (dir / "image.CT").string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  CTChannelNameReader reader;
  EXPECT_EQ(reader.ReadFile(path.c_str(), {"VELMORA 185 X", "VELMORA 185 U", "VELMORA 286"}), kNoErr);
  EXPECT_EQ(reader.names, (Names{"VELMORA 185 U", "VELMORA 286 C"}));
  EXPECT_EQ(reader.ReadFile((dir / "image.tif").string().c_str(), {}), QXFourCC("FMT?"));
  EXPECT_TRUE(reader.names.empty());
  EXPECT_EQ(reader.Read(nullptr, "short"), QXFourCC("FMT?"));
}

// Discovery of placed and raster art of the in-process host. "QD Ink Suite" is the ink
// manager's; here a block without procedures stands for it, so the art's own inks are not
// listed and only the linked files and the raster records speak.
namespace {

class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    doc = &StartHostDocument({}, {kAIArtSuite, kAIDictionarySuite, kAIRasterSuite, kAIPlacedSuite, kSPSuitesSuite});
    layer = doc->layers[0]->group;
    TrelvoSetInkSuite(&inks);
    dir = std::filesystem::path(QX_TEST_TMP_DIR) / "discovery";
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { TrelvoSetInkSuite(nullptr); }
  std::string Write(const char* name, const std::string& bytes) {
    const std::string path = (dir / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
  static Names Channels(TrelvoInfoImp& r) {
    Names out;
    for (ASInt32 i = 0; i < r.GetChannelCount(); ++i) out.emplace_back(r.GetChannel(i)->GetSource());
    return out;
  }
  ZR_InkSuite inks{};
  qxhost::Document* doc = nullptr;
  qxhost::Art* layer = nullptr;
  std::filesystem::path dir;
};

}  // namespace

TEST_F(Discovery, PlacedDcsMastersAndCTFiles) {
  const std::string dcs = Write("master.eps",
                                "%!PS-Adobe-3.0 EPSF-3.0\n%%PlateFile: (Cyan) EPSF #1 100\n"
                                "%%PlateFile: (Black) EPSF #2 100\n%%PlateFile: (Rubine Red) EPSF #3 9\n");
  qxhost::Art& placed = doc->addPlaced(*layer, dcs, {0, 10, 10, 0});
  placed.placedType = 0;  // EPS
  TrelvoInfoImp record(reinterpret_cast<AIArtHandle>(&placed));
  EXPECT_EQ(Channels(record), (Names{"Process Cyan", "Process Black", "Rubine Red"}));
  EXPECT_STREQ(record.GetFileName(), "master.eps");
  EXPECT_FALSE(record.IsEmbedded());

  std::vector<uint8_t> ct = CT(1, {{2, 3, ""}, {2, 4, ""}});
  ct[0] = 'I', ct[1] = '1';  // the native CT signature
  const std::string ctPath = Write("photo.ct", std::string(ct.begin(), ct.end()));
  qxhost::Art& placedCT = doc->addPlaced(*layer, ctPath, {0, 10, 10, 0});
  TrelvoInfoImp ctRecord(reinterpret_cast<AIArtHandle>(&placedCT));
  EXPECT_EQ(Channels(ctRecord), (Names{"Process Cyan", "Process Black"}));
  EXPECT_STREQ(ctRecord.GetFileName(), "photo.ct");
}

TEST_F(Discovery, RasterArtAndTheOneBitFlag) {
  AIRasterRecord r{};
  r.bounds = {0, 0, 8, 1};
  r.bitsPerPixel = 1;
  r.byteWidth = 1;
  qxhost::Art& bitmap = doc->addRaster(*layer, r, {0x55}, {1, 0, 0, 1, 0, 0});
  TrelvoInfoImp record(reinterpret_cast<AIArtHandle>(&bitmap));
  EXPECT_TRUE(record.IsOneBit());
  EXPECT_TRUE(record.IsEmbedded());
  // A raster with alpha gets the alpha channel after its inks.
  r.bitsPerPixel = 40;
  r.colorSpace = kCMYKColorSpace | kColorSpaceHasAlpha;
  r.byteWidth = 40;
  qxhost::Art& alpha = doc->addRaster(*layer, r, std::vector<uint8_t>(40, 0), {1, 0, 0, 1, 0, 0});
  TrelvoInfoImp withAlpha(reinterpret_cast<AIArtHandle>(&alpha));
  EXPECT_EQ(Channels(withAlpha), (Names{ZRAlphaMaskChannel}));
  EXPECT_FALSE(withAlpha.IsOneBit());
  // Without "QD Ink Suite" nothing is discovered.
  TrelvoSetInkSuite(nullptr);
  TrelvoInfoImp none(reinterpret_cast<AIArtHandle>(&bitmap));
  EXPECT_FALSE(none.IsOneBit());
  EXPECT_EQ(none.GetChannelCount(), 0);
}

// The art's inks as the ink manager lists them (a stand-in over one list of names and kinds):
// process inks at once, spot inks after them in the reverse of their order, the default CMYK
// positions switched off for the listing and given back afterwards.
namespace {

struct ListedInk {
  const char* name;
  const char* kind;
};
std::vector<ListedInk> gListed;
std::vector<std::vector<ASInt32>> gPositionsSet;
ASInt32 gOption = -1;

ZR_InkSuite ListingInkSuite() {
  ZR_InkSuite v{};
  v.NewArtInkIterator = [](AIArtHandle, ZR_InkIteratorRef* it) -> AIErr {
    static size_t position;
    position = 0;
    *it = reinterpret_cast<ZR_InkIteratorRef>(&position);
    return kNoErr;
  };
  v.SetInkIteratorOption = [](ZR_InkIteratorRef, ASInt32 option) -> AIErr {
    gOption = option;
    return kNoErr;
  };
  v.NextIteratedInk = [](ZR_InkIteratorRef it, ZR_InkRef* ink, ASUInt8*) -> ASBoolean {
    size_t& position = *reinterpret_cast<size_t*>(it);
    if (position >= gListed.size()) return false;
    *ink = reinterpret_cast<ZR_InkRef>(intptr_t(++position));
    return true;
  };
  v.GetInkName = [](ZR_InkRef ink, char* name) -> AIErr {
    std::strcpy(name, gListed[size_t(reinterpret_cast<intptr_t>(ink) - 1)].name);
    return kNoErr;
  };
  v.GetInkTypeName = [](ZR_InkRef ink, char* name) -> AIErr {
    std::strcpy(name, gListed[size_t(reinterpret_cast<intptr_t>(ink) - 1)].kind);
    return kNoErr;
  };
  v.DisposeInkIterator = [](ZR_InkIteratorRef) -> AIErr { return kNoErr; };
  v.GetDefaultCMYKPositions = [](ASInt32* useDefault, ASInt32* c, ASInt32* m, ASInt32* y, ASInt32* k) -> AIErr {
    *useDefault = 1, *c = 3, *m = 2, *y = 1, *k = 0;
    return kNoErr;
  };
  v.SetDefaultCMYKPositions = [](ASInt32 useDefault, ASInt32 c, ASInt32 m, ASInt32 y, ASInt32 k) -> AIErr {
    gPositionsSet.push_back({useDefault, c, m, y, k});
    return kNoErr;
  };
  return v;
}

}  // namespace

TEST_F(Discovery, TheArtsInksProcessFirstAndSpotsReversed) {
  inks = ListingInkSuite();
  gListed = {{"Process Cyan", "Process Color"},
             {"Spot A", "Spot Color"},
             {"Process Black", "Process Color"},
             {"Spot B", "Spot Color"}};
  gPositionsSet.clear();
  AIRasterRecord r{};
  r.bounds = {0, 0, 2, 1};
  r.colorSpace = kNChannelColorSpace;
  r.bitsPerPixel = 32;
  r.byteWidth = 8;
  qxhost::Art& image = doc->addRaster(*layer, r, std::vector<uint8_t>(8, 0), {1, 0, 0, 1, 0, 0});
  TrelvoInfoImp record(reinterpret_cast<AIArtHandle>(&image));
  EXPECT_EQ(Channels(record), (Names{"Process Cyan", "Process Black", "Spot B", "Spot A"}));
  EXPECT_EQ(gOption, 0);
  EXPECT_EQ(gPositionsSet, (std::vector<std::vector<ASInt32>>{{0, 0, 1, 2, 3}, {1, 3, 2, 1, 0}}));
  EXPECT_FALSE(record.IsOneBit());
}

// A placed 1-bit TIFF (ImageMagick's) is one channel of black; an 8-bit grey one too, by its
// colour model; neither asks the ink manager.
TEST_F(Discovery, PlacedBilevelAndGreyTiffsAreBlack) {
  inks = ListingInkSuite();
  gListed = {{"Spot A", "Spot Color"}};
  for (const char* made : {"-monochrome", "-colorspace Gray -depth 8"}) {
    SCOPED_TRACE(made);
    const std::string path = (dir / (std::string("placed") + (made[1] == 'm' ? "1" : "8") + ".tif")).string();
    ASSERT_EQ(std::system(("convert -size 16x4 gradient: " + std::string(made) + " " + path).c_str()), 0);
    qxhost::Art& placed = doc->addPlaced(*layer, path, {0, 4, 16, 0});
    TrelvoInfoImp record(reinterpret_cast<AIArtHandle>(&placed));
    EXPECT_EQ(Channels(record), (Names{"Process Black"}));
    EXPECT_STREQ(record.GetFileName(), std::filesystem::path(path).filename().c_str());
  }
}

// A placed one-channel Photoshop file: in grey it is black; as a duotone its one channel stands
// for the duotone's inks, which the ink manager lists.
TEST_F(Discovery, AOneChannelPhotoshopDuotoneTakesItsInksFromTheInkManager) {
  inks = ListingInkSuite();
  gListed = {{"Process Black", "Process Color"}, {"Rubine Red", "Spot Color"}};
  // The file header (big-end fields): signature, version 1, six reserved bytes, one channel,
  // 4 rows, 4 columns, 8 bits, the colour mode; then empty colour-mode data, resources, layers
  // and the raw merged image.
  const auto photoshop = [](uint8_t mode) {
    std::string b = std::string("8BPS") + std::string("\0\1", 2) + std::string(6, '\0');
    b += std::string("\0\1", 2) + std::string("\0\0\0\4", 4) + std::string("\0\0\0\4", 4);
    b += std::string("\0\x08", 2) + std::string("\0", 1) + std::string(1, char(mode));
    b += std::string(4, '\0') + std::string(4, '\0') + std::string(4, '\0');
    b += std::string("\0\0", 2) + std::string(16, '\x80');
    return b;
  };
  for (const auto& [mode, expected] :
       std::vector<std::pair<uint8_t, Names>>{{8, {"Process Black", "Rubine Red"}},  // duotone
                                              {1, {"Process Black"}}}) {             // grey
    SCOPED_TRACE(int(mode));
    const std::string path = Write(mode == 8 ? "duotone.psd" : "grey.psd", photoshop(mode));
    qxhost::Art& placed = doc->addPlaced(*layer, path, {0, 4, 4, 0});
    TrelvoInfoImp record(reinterpret_cast<AIArtHandle>(&placed));
    EXPECT_EQ(Channels(record), expected);
  }
}
