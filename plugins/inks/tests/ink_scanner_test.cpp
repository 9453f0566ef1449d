// Scanning artwork for inks: fills and strokes by paint mask, skip keys, excluded and hidden
// layers, images by colour space and channel content, gradients, a cancelled scan.
#include <set>
#include <string>

#include "ZRArtInkScanner.h"
#include "ink_fixture.h"
#include "tdict_params.h"

namespace {

class InkScan : public InkDocument {
 protected:
  std::set<std::string> Scan(ASInt32 mask = 3, bool skipHidden = true, bool skipNonPrinting = true) {
    ZRInkRecordList found;
    ZRArtInkScanner scanner(&found, nullptr, skipHidden, skipNonPrinting, false, true, mask);
    ASInt32 status = 0;
    scanner.ScanDocument(&status);
    std::set<std::string> names;
    for (ZRBaseInk* i : found.Inks())
      if (i->IsInUse()) names.insert(i->GetName());
    return names;
  }
  qxhost::Art& Raster(ASInt16 space, int channels, std::vector<uint8_t> pixels, int width = 2) {
    AIRasterRecord rec{};
    rec.colorSpace = space;
    rec.bitsPerPixel = static_cast<ASInt16>(8 * channels);
    rec.bounds = {0, 0, width, 1};
    rec.byteWidth = width * channels;
    return doc->addRaster(*layer->group, rec, std::move(pixels), AIRealMatrix{1, 0, 0, 1, 0, 0});
  }
  using Names = std::set<std::string>;
};

TEST_F(InkScan, ThePaintMaskChoosesFillsAndStrokes) {
  AIColor cyan = Cmyk(0.2, 0, 0, 0), gold = Spot("Gold");
  Path(nullptr, &cyan, &gold);
  EXPECT_EQ(Scan(1), (Names{"Process Cyan"}));
  EXPECT_EQ(Scan(3), (Names{"Process Cyan", "Gold"}));
  EXPECT_EQ(Scan(2), (Names{"Gold"}));
}

TEST_F(InkScan, SkipKeysApplyToTheObjectAndEverythingInIt) {
  qxhost::Art& group = doc->addGroup(*layer->group);
  AIColor cyan = Cmyk(1, 0, 0, 0), gold = Spot("Gold"), black = Cmyk(0, 0, 0, 1);
  Path(&group, &cyan, &gold);
  TDict_Params flag;
  flag.SetBool(true);
  ASSERT_TRUE(flag.WriteTo(H(&group), "VB_InkMan_Skip_ArtFills_For_Ink_Scanning", false));
  EXPECT_EQ(Scan(), (Names{"Gold"}));
  qxhost::Art& skipped = Path(nullptr, &black, nullptr);
  ASSERT_TRUE(flag.WriteTo(H(&skipped), "VB_InkMan_Skip_Art_For_Ink_Scanning", false));
  EXPECT_EQ(Scan(), (Names{"Gold"}));
}

// Art of a kind the host has no type for is reported once per scan, in the user's language, and
// only to a user at the host.
TEST_F(InkScan, ArtOfNoKnownTypeIsReportedOncePerScanInTheUsersLanguage) {
  // The table escapes the full stop of its keys.
  InkTranslations texts("\"Art of type kUnknownArt is not supported\\.\" : \"Objet d'un type inconnu.\"\n");
  doc->addGroup(*layer->group).type = kUnknownArt;
  doc->addGroup(*layer->group).type = kUnknownArt;
  qxhost::HostSettings interactive;
  interactive.interactionLevel = 1;
  qxhost::Host::instance().configure(interactive);
  const size_t before = qxhost::Host::instance().alerts().size();
  Scan();
  const auto& shown = qxhost::Host::instance().alerts();
  ASSERT_EQ(shown.size(), before + 1) << "once per scan";
  EXPECT_NE(shown.back().find("Objet d'un type inconnu."), std::string::npos) << shown.back();
  qxhost::Host::instance().configure(qxhost::HostSettings{});
  Scan();
  EXPECT_EQ(qxhost::Host::instance().alerts().size(), before + 1) << "no user, no alert";
}

TEST_F(InkScan, ExcludedAndHiddenLayersButNotHiddenArt) {
  AIColor cyan = Cmyk(1, 0, 0, 0), magenta = Cmyk(0, 1, 0, 0), yellow = Cmyk(0, 0, 1, 0);
  qxhost::Art& hiddenPath = Path(nullptr, &cyan, nullptr);
  hiddenPath.attrs |= kArtHidden;  // hidden art on a visible layer still counts
  qxhost::Layer& excluded = doc->addLayer("Excluded");
  doc->addRect(*excluded.group, 0, 1, 1, 0).style.fillPaint = true;
  excluded.group->children.back()->style.fill.color = magenta;
  TDict_Params no;
  no.SetBool(true);
  ASSERT_TRUE(no.WriteTo(H(excluded.group), "INKMAN_DO_NOT_SCAN", false));
  qxhost::Layer& hidden = doc->addLayer("Hidden");
  hidden.visible = false;
  qxhost::Art& y = doc->addRect(*hidden.group, 0, 1, 1, 0);
  y.style.fillPaint = true;
  y.style.fill.color = yellow;
  EXPECT_EQ(Scan(3, true, true), (Names{"Process Cyan"}));
  EXPECT_EQ(Scan(3, false, true), (Names{"Process Cyan", "Process Yellow"}));
}

TEST_F(InkScan, ImagesCountTheChannelsThatHoldData) {
  // CMYK, magenta all 0.
  Raster(kCMYKColorSpace, 4, {10, 0, 10, 10, 0, 0, 0, 0});
  EXPECT_EQ(Scan(), (Names{"Process Cyan", "Process Yellow", "Process Black"}));
}
TEST_F(InkScan, AnEmptyCMYKImageAddsNothingAnRGBImageAllFour) {
  qxhost::Art& empty = Raster(kCMYKColorSpace, 4, std::vector<uint8_t>(8, 0));
  EXPECT_EQ(Scan(), Names{});
  doc->disposeArt(&empty);
  Raster(kRGBColorSpace, 3, std::vector<uint8_t>(6, 200));
  EXPECT_EQ(Scan(), (Names{"Process Cyan", "Process Magenta", "Process Yellow", "Process Black"}));
}
TEST_F(InkScan, GreyImagesAreBlackOrTheirColourisingFill) {
  qxhost::Art& grey = Raster(kGrayColorSpace, 1, {0, 0});
  EXPECT_EQ(Scan(), (Names{"Process Black"}));
  grey.style.fillPaint = true;
  grey.style.fill.color = Spot("Pantone Blue");
  EXPECT_EQ(Scan(), (Names{"Pantone Blue"}));
}
TEST_F(InkScan, SeparationImagesNameTheirColorants) {
  Spot("Gold");
  qxhost::Art& sep = Raster(kSeparationColorSpace, 2, {7, 9, 0, 0});
  sep.colorants = {"Cyan", "Gold"};
  EXPECT_EQ(Scan(), (Names{"Process Cyan", "Gold"}));
}

// An indexed image paints with the colorants of its base space: its process colorants count (an
// indexed image is not analysed, so every channel counts as used) and its spot colorants name
// the document's custom colours.
TEST_F(InkScan, IndexedImagesNameTheColorantsOfTheirBaseSpace) {
  Spot("Gold");
  AIRasterRecord rec{};
  rec.colorSpace = kIndexedColorSpace;
  rec.bitsPerPixel = 8;
  rec.bounds = {0, 0, 2, 1};
  rec.byteWidth = 2;
  qxhost::Art& image = doc->addRaster(*layer->group, rec, {0, 1}, AIRealMatrix{1, 0, 0, 1, 0, 0});
  ASSERT_TRUE(sAIColorSpaceSuite && sAIRasterSuite);
  const char* const names[] = {"Cyan", "Gold"};
  AIColorSpaceHandle base = nullptr, indexed = nullptr;
  ASSERT_EQ(sAIColorSpaceSuite->NewColorSpace(kNChannelColorSpace, 2, names, &base), kNoErr);
  const ASUInt8 table[] = {0, 0, 255, 128};
  ASSERT_EQ(sAIColorSpaceSuite->NewIndexedColorSpace(base, 2, 2, table, &indexed), kNoErr);
  ASSERT_EQ(sAIRasterSuite->SetColorSpaceInfo(H(&image), indexed), kNoErr);
  EXPECT_EQ(Scan(), (Names{"Process Cyan", "Gold"}));
  sAIColorSpaceSuite->DisposeColorSpace(indexed);
  sAIColorSpaceSuite->DisposeColorSpace(base);
}

TEST_F(InkScan, GradientStopsAndTintedSpots) {
  AIGradientStop a{}, b{};
  a.color = Cmyk(0, 0, 0, 0.5);
  b.color = Spot("Red 032", 0.25);
  b.rampPoint = 100;
  qxhost::Gradient& g = doc->addGradient("G", kLinearGradient, {a, b});
  AIColor fill{};
  fill.kind = kGradient;
  fill.c.b.gradient = reinterpret_cast<AIGradientHandle>(&g);
  Path(nullptr, &fill, nullptr);
  ZRInkRecordList found;
  ZRArtInkScanner scanner(&found, nullptr, true, true, false, true, 3);
  scanner.ScanDocument(nullptr);
  ASSERT_NE(found.Find("Red 032"), nullptr);
  EXPECT_EQ(found.Find("Red 032")->GetOpacity(), 0.75);
  EXPECT_NE(found.Find("Process Black"), nullptr);
}

// A cancelled scan leaves the list as it was (no ink removed, no flag cleared) and touches no
// art tag.
TEST_F(InkScan, ACancelledScanChangesNothing) {
  AIColor cyan = Cmyk(1, 0, 0, 0);
  for (int i = 0; i < 5; ++i) Path(nullptr, &cyan, nullptr);
  ZRInkRecordList list;
  ZRBaseInk gone;
  gone.SetName("No Longer Used");
  AIColor c{};
  c.kind = kCustomColor;
  gone.SetColor(c);
  list.AddInk(gone, true, false);
  qxhost::HostSettings s;
  s.cancelProgressAfter = 2;
  qxhost::Host::instance().configure(s);
  ZRArtInkScanner scanner(&list, nullptr, true, true, false, true, 3);
  scanner.ScanDocument(nullptr);
  EXPECT_TRUE(scanner.Cancelled());
  ASSERT_EQ(list.Count(), 1);
  EXPECT_STREQ(list.InkAt(0)->GetName(), "No Longer Used");
  EXPECT_TRUE(list.InkAt(0)->IsInUse());
  EXPECT_TRUE(list.InkAt(0)->MainScreeningUsed());
  qxhost::Host::instance().configure(qxhost::HostSettings{});
  ZRArtInkScanner again(&list, nullptr, true, true, false, true, 3);
  again.ScanDocument(nullptr);
  EXPECT_FALSE(again.Cancelled());
  ASSERT_EQ(list.Count(), 1);
  EXPECT_STREQ(list.InkAt(0)->GetName(), "Process Cyan");
}

// Sub-layers nested deeper than the scan takes: a clear status, no crash, the list unchanged;
// a nesting within the bound is scanned to its innermost layer.
TEST_F(InkScan, SubLayersNestedTooDeeplyAreRefused) {
  for (auto [levels, refused] : {std::pair{50, false}, std::pair{5000, true}}) {
    qxhost::Layer* l = &doc->addLayer("Top " + std::to_string(levels));
    for (int i = 0; i < levels; ++i) l = &doc->addSublayer(*l, "Sub " + std::to_string(i));
    AIColor gold = Spot(refused ? "Deep Gold" : "Gold");
    doc->addRect(*l->group, 0, 10, 10, 0).style.fill.color = gold;
    ZRInkRecordList list;
    ZRBaseInk kept;
    kept.SetName("Kept");
    AIColor c{};
    c.kind = kCustomColor;
    kept.SetColor(c);
    list.AddInk(kept, true, false);
    ZRArtInkScanner scanner(&list, nullptr, true, true, false, true, 3);
    ASInt32 status = 0;
    scanner.ScanDocument(&status);
    EXPECT_EQ(status == kLayersTooDeep, refused) << levels;
    EXPECT_EQ(list.Find("Kept") != nullptr, refused) << levels;
    EXPECT_EQ(list.Find("Gold") != nullptr, !refused) << levels;
  }
}

// Art of an unknown kind is skipped; the user is told once, and only when the host lets the
// plug-in talk to the user.
TEST_F(InkScan, UnknownArtIsReportedOnlyToAUser) {
  qxhost::Art& odd = doc->addGroup(*layer->group);
  odd.type = kUnknownArt;
  ZRW_AISuiteManager::Instance().Require(kASUserInteractionSuite);
  for (ASInt32 level : {-1, 1}) {
    qxhost::HostSettings settings;
    settings.interactionLevel = level;
    qxhost::Host::instance().configure(settings);
    const size_t before = qxhost::Host::instance().alerts().size();
    Scan();
    EXPECT_EQ(qxhost::Host::instance().alerts().size() - before, level > 0 ? 1u : 0u) << level;
  }
  qxhost::Host::instance().configure(qxhost::HostSettings{});
}

}  // namespace
