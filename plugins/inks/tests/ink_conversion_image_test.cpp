// Conversion of the inks of images through the kernel plug-in's "QD ChannelMapping Suite": the
// preferences and kernel plug-ins are loaded into the host in this process, the ink manager's
// own code converts and publishes its "QD Ink Suite", with which the kernel finds an image's
// channels. A mapped raster is re-rendered by the kernel: the art in the image's place holds
// the old planes under their new inks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "BaseInks.h"
#include "ZRInkConversion.h"
#include "ZRInkSuiteImp.h"
#include "ink_fixture.h"
#include "outside_suites_double.h"
#include "OutsideSuites.h"
#include "zrw_colors.h"

#if defined(QX_KERNEL_MODULE)

#include "kernel_plugin_test_folder.h"

namespace fs = std::filesystem;

namespace {

// The ink manager's suite block of this process, published once for the process.
void PublishInkSuite() {
  static ZR_InkSuite block{};
  static bool added = false;
  if (added) return;
  ZR_TInkSuiteImp::Fill(block);
  const void* suites = nullptr;
  qxhost::Host::instance().basicSuite()->AcquireSuite(kSPSuitesSuite, 2, &suites);
  static_cast<const SPSuitesSuite*>(suites)->AddSuite(nullptr, nullptr, kQDInkSuite, kQDInkSuiteVersion, 1, &block,
                                                      nullptr);
  added = true;
}

class ImageConvert : public InkDocument {
 protected:
  void SetUp() override {
    test.Make("inkimage");
    folder = test.folder;
    fs::create_directories(folder + "/plug-ins");
    fs::create_directories(folder + "/VelmoraLIVE/Brindle.plugin");

    // The document opens after the plug-ins have started, so the kernel registers it.
    qxhost::Host& host = qxhost::Host::instance();
    host.unloadPlugins();
    while (qxhost::Document* open = host.currentDocument()) host.closeDocument(*open);
    InkDocument::SetUp();
    host.closeDocument(*doc);
    qxhost::HostSettings s;
    s.folders[kAIPreferencesFolderType] = folder;
    s.folders[kAIPluginDataFolderType] = folder + "/plug-ins";
    s.folders[kAIPluginsFolderType] = folder + "/plug-ins";
    s.folders[24] = folder;
    host.configure(s);
    ZRW_AISuiteManager& m = ZRW_AISuiteManager::Instance();
    m.Require(kAIArtSetSuite);
    m.AcquireAll();
    doubles::Install();
    ForgetOutsideSuites();
    doubles::Messages().clear();
    PublishInkSuite();
    std::string error;
    ASSERT_TRUE(host.loadPlugin(QX_SETWELL_MODULE, error)) << error;
    ASSERT_TRUE(host.loadPlugin(QX_KERNEL_MODULE, error)) << error;
    ASSERT_TRUE(host.startApplication().empty());
    doc = &host.newDocument(612, 792, kDocCMYKColor);
    host.openDocument(*doc);
    layer = &doc->addLayer("Layer 1");

    target = Spot("Target");
    doc->addSwatch("Target", target);
    targetInk.SetName("Target");
    targetInk.SetColor(target);
    cyan.SetName("Process Cyan");
    cyan.SetColor(ZRUnitProcessColor(0));
    AICustomColor cc{};
    cc.kind = kCustomFourColor;
    cc.c.f = {0, 0.3, 0.9, 0.1};
    cc.flags = kCustomSpotColor;
    qxhost::CustomColor& made = doc->addCustomColor("Gold", cc);
    gold.kind = kCustomColor;
    gold.c.c.color = reinterpret_cast<AICustomColorHandle>(&made);
    goldInk.SetName("Gold");
    goldInk.SetColor(gold);
  }
  void TearDown() override {
    ForgetOutsideSuites();
    InkDocument::TearDown();
    qxhost::Host::instance().unloadPlugins();
    test.Remove();
  }
  // A two-pixel separation raster; channel c of pixel p holds 40 * c + 100 * p + 10.
  qxhost::Art& Separation(std::vector<std::string> colorants) {
    AIRasterRecord rec{};
    rec.colorSpace = kSeparationColorSpace;
    rec.bitsPerPixel = static_cast<ASInt16>(8 * colorants.size());
    rec.bounds = {0, 0, 2, 1};
    rec.byteWidth = static_cast<ASInt32>(2 * colorants.size());
    std::vector<uint8_t> pixels;
    for (int p = 0; p < 2; ++p)
      for (size_t c = 0; c < colorants.size(); ++c) pixels.push_back(static_cast<uint8_t>(40 * c + 100 * p + 10));
    qxhost::Art& a = doc->addRaster(*layer->group, rec, std::move(pixels), AIRealMatrix{1, 0, 0, 1, 0, 0});
    a.colorants = std::move(colorants);
    return a;
  }
  void Convert(std::vector<qxhost::Art*> arts, ZRBaseInk& source, ZRBaseInk* to, ASInt32 depth = 3) {
    ZR_InkConversion conv(&ref, {&source}, to, depth);
    AIArtSet set = nullptr;
    sAIArtSetSuite->NewArtSet(&set);
    for (qxhost::Art* a : arts) sAIArtSetSuite->AddArtToArtSet(set, H(a));
    conv.ConvertArtSet(set, to == nullptr);
    sAIArtSetSuite->DisposeArtSet(&set);
  }
  // The rasters of the layer, in paint order.
  std::vector<qxhost::Art*> Rasters() const {
    std::vector<qxhost::Art*> out;
    for (qxhost::Art* a : layer->group->children) {
      if (a->type == kRasterArt) out.push_back(a);
      if (a->type == kGroupArt)
        for (qxhost::Art* c : a->children)
          if (c->type == kRasterArt) out.push_back(c);
    }
    return out;
  }
  bool Posted(const std::string& title) {
    for (const auto& m : doubles::Messages())
      if (m.title == title) return true;
    return false;
  }
  // The value of the named channel at a pixel of a separation raster.
  static int Sample(const qxhost::Art& a, const std::string& channel, int pixel) {
    const auto at = std::find(a.colorants.begin(), a.colorants.end(), channel);
    if (at == a.colorants.end()) return -1;
    const size_t n = a.colorants.size(), c = static_cast<size_t>(at - a.colorants.begin());
    const size_t i = static_cast<size_t>(pixel) * n + c;
    return i < a.pixels.size() ? a.pixels[i] : -1;
  }
  KernelPluginTestFolder test;  // the colour database the kernel starts over
  std::string folder;
  AIColor target{}, gold{};
  ZRBaseInk targetInk, cyan, goldInk;
  ZRInkRecordList ref;
};

TEST_F(ImageConvert, ASpotChannelIsMappedToTheTargetOrToAGlobalProcessColour) {
  // To a spot: the new raster holds the process planes and the spot; the Cyan plane stays, the
  // Gold plane moves to Target pixel for pixel.
  Convert({&Separation({"Cyan", "Gold"})}, goldInk, &targetInk);
  std::vector<qxhost::Art*> rasters = Rasters();
  ASSERT_EQ(rasters.size(), 1u) << "the old image is gone";
  const qxhost::Art& a = *rasters[0];
  EXPECT_EQ(a.colorants, (std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black", "Target"}));
  for (int p = 0; p < 2; ++p) {
    EXPECT_EQ(Sample(a, "Cyan", p), 100 * p + 10) << p;
    for (const char* empty : {"Magenta", "Yellow", "Black"}) EXPECT_EQ(Sample(a, empty, p), 0) << empty << " " << p;
    EXPECT_EQ(Sample(a, "Target", p), 100 * p + 50) << "the Gold plane moved to Target, pixel " << p;
  }
  EXPECT_TRUE(doc->modified);

  // To CMYK: the channel goes to the global process colour "CMYK Gold", which the new raster
  // prints in the process planes with the colour's values times the channel's.
  Convert({&Separation({"Gold"})}, goldInk, nullptr);
  rasters = Rasters();
  ASSERT_EQ(rasters.size(), 2u);
  const qxhost::Art& b = *rasters[1];
  ASSERT_EQ(b.raster.colorSpace, kCMYKColorSpace);
  ASSERT_EQ(b.pixels.size(), 8u);
  const double values[4] = {0, 0.3, 0.9, 0.1};
  for (int p = 0; p < 2; ++p)
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(b.pixels[size_t(4 * p + k)], (100 * p + 10) * values[k], 1.0) << p << " " << k;
  AICustomColorHandle made = ZRW_FindCustomColorByName("CMYK Gold");
  ASSERT_NE(made, nullptr);
  ZRW_CustomColorRecord rec;
  ASSERT_TRUE(ZRW_ReadCustomColor(&rec, made));
  EXPECT_EQ(rec.flags, 0);  // a global process colour with the ink's values
  EXPECT_NEAR(rec.values[2], 0.9, 1e-9);
  bool swatch = false;
  for (qxhost::Swatch* s : doc->swatches()) swatch = swatch || s->name == "CMYK Gold";
  EXPECT_TRUE(swatch);
}

TEST_F(ImageConvert, RemappingModeReportsImagesAndPlacedPDFsCannotBeMapped) {
  qxhost::Art& a = Separation({"Gold"});
  qxhost::Art& b = Separation({"Gold", "Black"});
  {
    ZR_InkConversion conv(&ref, {&goldInk}, &targetInk, 7);
    conv.ConvertDocument(false);
  }
  ASSERT_EQ(Rasters().size(), 2u);
  EXPECT_EQ(a.colorants, std::vector<std::string>{"Gold"});
  EXPECT_EQ(b.colorants[0], "Gold");
  EXPECT_EQ(std::count_if(doubles::Messages().begin(), doubles::Messages().end(),
                          [](const doubles::Message& m) {
                            return m.title == "One or more images were skipped during the remapping process.";
                          }),
            2);
  // Two placed PDFs that use the ink: one alert for the conversion.
  for (int i = 0; i < 2; ++i) {
    qxhost::Art& p = doc->addPlaced(*layer->group, "/tmp/x.pdf", AIRealRect{0, 10, 10, 0});
    p.placedColors = {"Gold"};
    p.placedType = 0;  // this host lists the custom colours of a placed file of this type
  }
  qxhost::HostSettings interactive = qxhost::Host::instance().settings();
  interactive.interactionLevel = 1;  // alerts are shown
  qxhost::Host::instance().configure(interactive);
  const size_t alerts = qxhost::Host::instance().alerts().size();
  ZR_InkConversion conv(&ref, {&goldInk}, &targetInk, 3);
  conv.ConvertDocument(false);
  const auto& shown = qxhost::Host::instance().alerts();
  ASSERT_GE(shown.size(), alerts + 1);
  EXPECT_EQ(std::count_if(shown.begin() + static_cast<long>(alerts), shown.end(),
                          [](const std::string& s) {
                            return s.find("The placed file contains the ink(s) but cannot be converted.") !=
                                   std::string::npos;
                          }),
            1);
}

// An image that uses the ink is reported as skipped only in the full remapping scope 7; with
// another scope of the remapping mode (bit 4) its channels are not mapped and the user is told;
// otherwise a process channel of a CMYK image takes the spot. A 1-bit image cannot be mapped:
// the user is told once per conversion.
TEST_F(ImageConvert, TheRemappingModeOnlyReportsAndA1BitImageIsAlerted) {
  qxhost::HostSettings interactive = qxhost::Host::instance().settings();
  interactive.interactionLevel = 1;
  qxhost::Host::instance().configure(interactive);
  AIRasterRecord rec{};
  rec.colorSpace = kCMYKColorSpace;
  rec.bitsPerPixel = 32;
  rec.bounds = {0, 0, 1, 1};
  rec.byteWidth = 4;
  qxhost::Art& image = doc->addRaster(*layer->group, rec, {200, 0, 0, 0}, AIRealMatrix{1, 0, 0, 1, 0, 0});
  auto alertsOf = [&](std::vector<qxhost::Art*> arts, ZRBaseInk& source, ASInt32 depth) {
    const size_t before = qxhost::Host::instance().alerts().size();
    Convert(arts, source, &targetInk, depth);
    const auto& all = qxhost::Host::instance().alerts();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  };
  EXPECT_TRUE(alertsOf({&image}, cyan, 7).empty());
  EXPECT_TRUE(Posted("One or more images were skipped during the remapping process."));
  ASSERT_EQ(Rasters().size(), 1u);
  EXPECT_EQ(Rasters()[0], &image) << "the image was left as it was";
  doubles::Messages().clear();
  const std::vector<std::string> refused = alertsOf({&image}, cyan, 5);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(refused[0].find("The raster image contains the ink(s) but cannot be converted."), std::string::npos);
  EXPECT_FALSE(Posted("One or more images were skipped during the remapping process."));
  ASSERT_EQ(Rasters().size(), 1u);
  EXPECT_EQ(Rasters()[0], &image) << "the image was left as it was";

  EXPECT_TRUE(alertsOf({&image}, cyan, 3).empty());
  ASSERT_EQ(Rasters().size(), 1u);
  const qxhost::Art& mapped = *Rasters()[0];
  EXPECT_EQ(Sample(mapped, "Target", 0), 200);
  EXPECT_LE(Sample(mapped, "Cyan", 0), 0) << "no cyan left";

  AIRasterRecord bits{};
  bits.colorSpace = kGrayColorSpace;
  bits.bitsPerPixel = 1;
  bits.bounds = {0, 0, 8, 1};
  bits.byteWidth = 1;
  qxhost::Art& bilevel = doc->addRaster(*layer->group, bits, {0x0F}, AIRealMatrix{1, 0, 0, 1, 0, 0});
  ZRBaseInk black;
  black.SetName("Process Black");
  black.SetColor(ZRUnitProcessColor(3));
  const std::vector<std::string> shown = alertsOf({&bilevel, &bilevel}, black, 3);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("The raster image contains the ink(s) but cannot be converted."), std::string::npos)
      << shown[0];
  EXPECT_EQ(bilevel.pixels, std::vector<uint8_t>{0x0F});
}

}  // namespace

#endif
