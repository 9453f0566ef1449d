// Mapping a raster image: ink names split into book and name, the quadruples and tints of a
// record's channels, and the run with its overprint and its unchanged copy on failure.
#include "rasterart/trelvo_mapraster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odlpai_test_support.h"
#include "rasterart/trelvo_info.h"
#include "zrw_suites.h"

namespace {

AIArtHandle H(qxhost::Art& a) { return reinterpret_cast<AIArtHandle>(&a); }

using Strings = std::vector<std::string>;

class MapRaster : public ::testing::Test {
 protected:
  void SetUp() override {
    doc = &StartHostDocument({}, {kAIArtSuite, kAIDictionarySuite, kAIArraySuite, kAIEntrySuite, kAIRasterSuite,
                                  kAIPlacedSuite, kAIMatchingArtSuite, kAIMdMemorySuite, kSPSuitesSuite});
    layer = doc->layers[0]->group;
    TrelvoSetStreamRunner(nullptr);
  }
  void TearDown() override { TrelvoSetStreamRunner(nullptr); }
  // A record of a group of planes whose channels are the given process and alpha planes.
  TrelvoInfoImp& Record(ASInt32 kinds) {
    qxhost::Art& group = doc->addGroup(*layer);
    AIRasterRecord r{};
    r.bounds = {0, 0, 1, 1};
    r.bitsPerPixel = 8;
    r.byteWidth = 1;
    qxhost::Art& plane = doc->addRaster(group, r, {0}, {1, 0, 0, 1, 0, 0});
    const TrelvoSourceRecord records[1] = {{H(plane), kinds, 0, nullptr, 0, 0, 0, 0, 0}};
    record = std::make_unique<TrelvoInfoImp>(H(group), records, 1);
    return *record;
  }
  static void Target(TrelvoInfoImp& r, ASInt32 i, const char* name, double tint = 1.0) {
    auto* c = static_cast<MappedChannelInfoImp*>(r.GetChannel(i));
    c->SetPendingTarget(name);
    c->SetPendingTint(tint);
    c->Commit();
  }
  qxhost::Document* doc = nullptr;
  qxhost::Art* layer = nullptr;
  std::unique_ptr<TrelvoInfoImp> record;
};

Strings gNames;
std::vector<double> gTints;
bool gIgnore = true;
bool Capture(AIArtHandle, AIArtHandle group, const Strings& names, const std::vector<double>& tints, bool ignore) {
  gNames = names;
  gTints = tints;
  gIgnore = ignore;
  AIArtHandle made = nullptr;
  AIArtHandle inner = nullptr;
  // A raster inside a group of the target group: the overprint reaches it too.
  return sAIArtSuite->NewArt(kGroupArt, kPlaceInsideOnTop, group, &inner) == kNoErr &&
         sAIArtSuite->NewArt(kRasterArt, kPlaceInsideOnTop, inner, &made) == kNoErr;
}

}  // namespace

TEST(SplitInkName, ProcessNamesWithoutTheInkBook) {
  struct Case {
    const char* ink;
    int32_t result;
    const char* book;
    const char* name;
  } cases[] = {{"Process Cyan", 0, "process", "Cyan"},
               {"Process Magenta", 0, "process", "Magenta"},
               {"Process Yellow", 0, "process", "Yellow"},
               {"Process Black", 0, "process", "Black"}};
  for (const Case& c : cases) {
    std::string book, name;
    EXPECT_EQ(SplitInkName(c.ink, &book, &name), c.result) << c.ink;
    EXPECT_EQ(book, c.book);
    EXPECT_EQ(name, c.name);
  }
}

TEST_F(MapRaster, OtherNamesGoToTheInkBookSuite) {
  // Without "QD InkBook Suite" in this process they cannot be split.
  for (const char* ink : {"Process Cyanide", "Process Blue", "Process  Cyan", "Reflex Blue", ""}) {
    std::string book, name;
    EXPECT_NE(SplitInkName(ink, &book, &name), 0) << ink;
  }
}

TEST_F(MapRaster, QuadruplesAndTintsOfTheChannels) {
  TrelvoInfoImp& r =
      Record(kTrelvoPlaneCyan | kTrelvoPlaneMagenta | kTrelvoPlaneYellow | kTrelvoPlaneBlack | kTrelvoPlaneAlpha);
  Strings names;
  std::vector<double> tints;
  TrelvoBuildChannelMap(&r, &names, &tints);
  EXPECT_EQ(names, (Strings{"process", "Cyan",    "process",    "Cyan",    "process",    "Magenta", "process",
                            "Magenta", "process", "Yellow",     "process", "Yellow",     "process", "Black",
                            "process", "Black",   "$technical", "Mask",    "$technical", "Mask"}));
  EXPECT_EQ(tints, (std::vector<double>{1, 1, 1, 1, 1}));
  // Magenta to cyan at half, yellow to nothing, black to a spot that cannot be split (left out),
  // the alpha plane to magenta.
  Target(r, 1, "Process Cyan", 0.5);
  Target(r, 2, "None");
  Target(r, 3, "Reflex Blue");
  Target(r, 4, "Process Magenta");
  TrelvoBuildChannelMap(&r, &names, &tints);
  EXPECT_EQ(names, (Strings{"process", "Cyan", "process", "Cyan", "process", "Magenta", "process", "Cyan", "process",
                            "Yellow", "$technical", "None", "$technical", "Mask", "process", "Magenta"}));
  EXPECT_EQ(tints, (std::vector<double>{1, 0.5, 1, 1}));
  // A channel mapped to the alpha plane.
  Target(r, 0, ZRAlphaMaskChannel);
  TrelvoBuildChannelMap(&r, &names, &tints);
  EXPECT_EQ(Strings(names.begin(), names.begin() + 4), (Strings{"process", "Cyan", "$technical", "Mask"}));
}

TEST_F(MapRaster, TheRunGivesTheImagesOverprint) {
  AIRasterRecord r{};
  r.bounds = {0, 0, 1, 1};
  r.bitsPerPixel = 32;
  r.colorSpace = kCMYKColorSpace;
  r.byteWidth = 4;
  qxhost::Art& image = doc->addRaster(*layer, r, {1, 2, 3, 4}, {1, 0, 0, 1, 0, 0});
  image.overprint = true;
  TrelvoInfoImp rec(H(image));
  AIArtHandle group = nullptr;
  ASSERT_EQ(sAIArtSuite->NewArt(kGroupArt, kPlaceBelow, H(image), &group), kNoErr);
  TrelvoSetStreamRunner(Capture);
  gIgnore = true;
  EXPECT_EQ(MapRasterImage(H(image), group, kRasterArt, &rec), 0);
  EXPECT_FALSE(gIgnore);  // no ZR_trelvoIgnoreClipping, and raster art is not placed
  auto* g = reinterpret_cast<qxhost::Art*>(group);
  ASSERT_EQ(g->children.size(), 1u);
  ASSERT_EQ(g->children[0]->children.size(), 1u);
  EXPECT_TRUE(g->children[0]->children[0]->overprint);
  // The image's dictionary asks to ignore clipping.
  AIDictionaryRef dict = nullptr;
  sAIArtSuite->GetDictionary(H(image), &dict);
  sAIDictionarySuite->SetBooleanEntry(dict, sAIDictionarySuite->Key("ZR_trelvoIgnoreClipping"), true);
  sAIDictionarySuite->Release(dict);
  MapRasterImage(H(image), group, kRasterArt, &rec);
  EXPECT_TRUE(gIgnore);
  // Art that is not raster art: only the copy, once.
  qxhost::Art& other = doc->addGroup(*layer);
  MapRasterImage(H(image), H(other), kPlacedArt, &rec);
  MapRasterImage(H(image), H(other), kPlacedArt, &rec);
  ASSERT_EQ(other.children.size(), 1u);
  EXPECT_EQ(other.children[0]->pixels, (std::vector<uint8_t>{1, 2, 3, 4}));
}
