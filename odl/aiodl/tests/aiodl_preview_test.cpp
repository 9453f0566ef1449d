// The previews of the main export inside the in-process host, whose rasteriser paints filled
// paths: the RGB thumbnail and the thumbnail in the document's inks, their resolution, their
// channels and pixels, and the cases that send none.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "aiodl/odlp_aiclass.h"
#include "odl/odl_keys.h"
#include "odl/odl_nullclass.h"
#include "odlpai_test_support.h"
#include "qxhost/document.h"
#include "qxhost/host.h"
#include "QuorKernelSuites.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"

namespace {

// What the consumer saw of one "PREVIEW": the record's fields, its channels and its pixels.
struct Preview {
  int32_t channels = 0, width = 0, height = 0;
  int64_t bits = 0;
  int32_t flags[2] = {0, 0};
  std::vector<std::string> names;  // "name/book c m y k"
  std::vector<int32_t> numbers;
  std::vector<uint8_t> pixels;
  // Pixels lie interleaved, row after row with no padding, so pixel (x, y) starts at (y * width +
  // x) * channels. With a width of 256 and 3 channels, Pixel(10, 10) reads from byte 7710. Both
  // coordinates must lie inside the image.
  std::vector<uint8_t> Pixel(int32_t x, int32_t y) const {
    auto at = pixels.begin() + (size_t(y) * size_t(width) + size_t(x)) * size_t(channels);
    return {at, at + channels};
  }
};

// Copies each preview as it arrives, so that a test can read it after the run, and passes every
// call on to ODL_TNull.
class PreviewLog : public ODL_TNull {
 public:
  explicit PreviewLog(ODL_TEnvironment* env) : ODL_TNull(env) {}
  void JobStructure(const char* name, void* value, int32_t type) override {
    order.push_back(name);
    ODL_TNull::JobStructure(name, value, type);
  }
  void JobInfo(const char* key, void* value, int32_t type) override {
    // The value is cast to a record only under this key, with the pointer type and a non-null
    // value.
    if (std::string(key) == "PREVIEW" && type == kVURO_Ptr && value) {
      const auto* r = static_cast<const ODLPAI_PreviewRecord*>(value);
      Preview p;
      p.channels = r->channelCount;
      p.width = r->width;
      p.height = r->height;
      p.bits = r->bitsPerChannel;
      p.flags[0] = r->flags[0];
      p.flags[1] = r->flags[1];
      for (int32_t i = 0; i < r->channelCount; ++i) {
        const ODLPAI_PreviewChannel& c = r->channels[i];
        char line[256];
        // %g prints 100 as "100" and 0 as "0", so the tests can compare a channel with a short
        // plain string.
        std::snprintf(line, sizeof line, "%s/%s %g %g %g %g", c.name, c.family, c.values[0], c.values[1], c.values[2],
                      c.values[3]);
        p.names.push_back(line);
        // The attributes are checked on arrival instead of being stored, so the rule 1, 0, 0 holds
        // for each channel of either thumbnail.
        EXPECT_EQ(c.attributes[0], 1);
        EXPECT_EQ(c.attributes[1], 0);
        EXPECT_EQ(c.attributes[2], 0);
      }
      // All 32 numbers are read whatever the channel count, so the record has to supply the full
      // table even for three channels.
      p.numbers.assign(r->channelNumbers, r->channelNumbers + 32);
      p.pixels.assign(r->pixels, r->pixels + size_t(r->width) * size_t(r->height) * size_t(r->channelCount));
      previews.push_back(p);
      // The preview goes into the same list as the structure names, which lets a test check that
      // it falls between BEGINPAGE and ENDPAGE.
      order.push_back("PREVIEW");
    }
    ODL_TNull::JobInfo(key, value, type);
  }
  std::vector<Preview> previews;
  std::vector<std::string> order;
};

// The exporter with an art walk that sends nothing: the previews read the document themselves.
class QuietWalk : public ODLP_TAI {
 public:
  using ODLP_TAI::ODLP_TAI;
  int32_t ExportArtwork() override { return 0; }
};

// The components are fractions from 0 to 1: Four(0, 1, 1, 0) arrives as 255, 0, 0 in the RGB
// preview and as 0, 255, 255, 0 in the first four ink channels.
AIColor Four(double c, double m, double y, double k) {
  AIColor color{};
  color.kind = kFourColor;
  color.c.f = {c, m, y, k};
  return color;
}

// Gives each test a document, an exporter and a log. The fixture holds its own reference to the
// exporter and the log, so both can still be inspected after a run.
class Previews : public ::testing::Test {
 protected:
  void SetUp() override {
    qxhost::HostSettings settings;
    settings.interactionLevel = 1;
    doc = &StartHostDocument(settings,
                             {kSPBasicSuite, kSPSuitesSuite, kAIArtSuite, kAILayerSuite, kAIArtSetSuite,
                              kAIRasterizeSuite, kAIRasterSuite, kAIColorSpaceSuite, kAICustomColorSuite,
                              kAIColorConversionSuite, kASUserInteractionSuite, kAIDocumentSuite, kAIArtboardSuite},
                             600, 600);
    const void* block = nullptr;
    // Acquiring is a probe: the block below is added only if no ink book suite is there yet, and a
    // successful probe is released again at once.
    if (sSPBasicSuite->AcquireSuite(kQDInkBookSuite, kQDInkBookSuiteVersion, &block) != kNoErr) {
      // Static, because AddSuite is given the address and the block must still be there after
      // SetUp has returned.
      static VornInkBookSuite books{};
      books.FindBookOfColorInDocument = OdlpaiTestFindBook;
      sSPSuitesSuite->AddSuite(nullptr, nullptr, kQDInkBookSuite, kQDInkBookSuiteVersion, 1, &books, nullptr);
    } else {
      sSPBasicSuite->ReleaseSuite(kQDInkBookSuite, kQDInkBookSuiteVersion);
    }
    // The exporter comes before the log, which is built on the exporter's environment.
    exporter = new QuietWalk(nullptr);
    ODL_ObjectAddRef(exporter);
    consumer = new PreviewLog(ODL_ContextAddRef(exporter->Environment()));
    ODL_ConsumerAddRef(consumer);
  }
  // The objects go before the acquired suites, so the suites are still held while the exporter is
  // released.
  void TearDown() override {
    ODL_ConsumerRelease(consumer);
    ODL_ObjectRelease(exporter);
    ZRW_AISuiteManager::Instance().ReleaseAll();
  }
  // Coordinates are in points with y growing upwards, so top is the larger number: Rect(0, 144,
  // 72, 72, ...) is a square of one inch.
  qxhost::Art& Rect(double left, double top, double right, double bottom, const AIColor& fill) {
    qxhost::Art& a = doc->addRect(*doc->layers[0]->group, left, top, right, bottom);
    a.style.fillPaint = true;
    a.style.fill.color = fill;
    return a;
  }
  // The options are read through a pointer, so the flags are first widened to int32_t. Both are
  // set on each call, and nothing carries over from an earlier run. The exporter gets a reference
  // of its own to the log.
  void Run(bool rgb, bool device) {
    int32_t on = rgb, onDevice = device;
    exporter->SetOption("THUMBNAIL", &on, kVURO_Boolean);
    exporter->SetOption("DEVICENTHUMBNAIL", &onDevice, kVURO_Boolean);
    exporter->Run(ODL_ConsumerAddRef(consumer));
  }
  // Walks the first layer with an explicit stack and counts the live rasters. A result of 0 after
  // an export shows that no temporary raster was left in the document.
  size_t RasterArts() const {
    size_t n = 0;
    std::vector<const qxhost::Art*> stack{doc->layers[0]->group};
    while (!stack.empty()) {
      const qxhost::Art* a = stack.back();
      stack.pop_back();
      n += a->type == kRasterArt && a->alive;
      for (const qxhost::Art* c : a->children)
        if (c->alive) stack.push_back(c);
    }
    return n;
  }
  qxhost::Document* doc = nullptr;
  QuietWalk* exporter = nullptr;
  PreviewLog* consumer = nullptr;
};

}  // namespace

TEST_F(Previews, RgbThumbnailOfSmallArtwork) {
  // Artwork of 4 by 2 inches: 18 x 256 / 72 = 64 pixels per inch, 256 by 128 pixels.
  Rect(100, 400, 244, 256, Four(0, 1, 1, 0));
  Rect(244, 400, 388, 256, Four(1, 0, 0, 0));
  // Cleared after the drawing, so that a modified document at the end can only come from the
  // export.
  doc->modified = false;
  Run(true, false);
  ASSERT_EQ(consumer->previews.size(), 1u);
  const Preview& p = consumer->previews[0];
  EXPECT_EQ(p.channels, 3);
  EXPECT_EQ(p.width, 256);
  EXPECT_EQ(p.height, 128);
  EXPECT_EQ(p.bits, 8);
  EXPECT_EQ(p.flags[0], 1);
  EXPECT_EQ(p.flags[1], 1);
  EXPECT_EQ(p.names,
            (std::vector<std::string>{"Red/$display 1 0 0 0", "Green/$display 0 1 0 0", "Blue/$display 0 0 1 0"}));
  // The number table is filled to its end, 1 to 32, although this preview has three channels.
  for (int32_t i = 0; i < 32; ++i) EXPECT_EQ(p.numbers[size_t(i)], i + 1);
  EXPECT_EQ(p.Pixel(10, 10), (std::vector<uint8_t>{255, 0, 0}));
  EXPECT_EQ(p.Pixel(250, 120), (std::vector<uint8_t>{0, 255, 255}));
  // Sent inside the page, after the art walk; the host's state is as before.
  EXPECT_EQ(consumer->order, (std::vector<std::string>{"BEGINJOB", "BEGINPAGE", "PREVIEW", "ENDPAGE", "ENDJOB"}));
  EXPECT_EQ(RasterArts(), 0u);
  EXPECT_FALSE(doc->modified);
  EXPECT_EQ(qxhost::Host::instance().settings().interactionLevel, 1);
  // The RGB thumbnail alone leaves the process-ink table empty; the thumbnail in the document's
  // inks fills it.
  EXPECT_EQ(exporter->ProcessInkCount(), 0u);
}

// The base is 18 pixels per inch, raised until the longer side has 256 pixels, but to no more than
// 100 per inch. Half an inch would need 512 per inch and stops at 100, giving 50 pixels; 4 inches
// get 64 per inch; 30 inches already have 540 pixels and stay.
TEST_F(Previews, ResolutionBySizeOfTheArtwork) {
  struct Case {
    double width, height;  // points
    size_t previews;
    int32_t pixelsWide, pixelsHigh;
  } cases[] = {
      {36, 36, 1, 50, 50},        // half an inch: raised to the cap of 100 pixels per inch
      {72, 288, 1, 64, 256},      // 1 by 4 inches: the longer side 256 pixels
      {2160, 1080, 1, 540, 270},  // 30 by 15 inches: 18 pixels per inch stays
      {6200, 100, 0, 0, 0},       // 1550 pixels wide: no preview
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    // Loops over a copy of the child list, since disposing of art may change the list itself.
    for (qxhost::Art* a : std::vector<qxhost::Art*>(doc->layers[0]->group->children)) doc->disposeArt(a);
    consumer->previews.clear();
    Rect(10, 10 + c.height, 10 + c.width, 10, Four(0, 0, 0, 1));
    Run(true, false);
    ASSERT_EQ(consumer->previews.size(), c.previews);
    if (!c.previews) continue;
    EXPECT_EQ(consumer->previews[0].width, c.pixelsWide);
    EXPECT_EQ(consumer->previews[0].height, c.pixelsHigh);
    EXPECT_EQ(consumer->previews[0].Pixel(0, 0), (std::vector<uint8_t>{0, 0, 0}));
  }
}

TEST_F(Previews, DeviceThumbnailInTheDocumentsInks) {
  AICustomColor red{};
  red.kind = kCustomFourColor;
  // These fractions come back as percentages in the channel's description below, 0 90 80 10.
  red.c.f = {0, 0.9, 0.8, 0.1};
  red.flags = kCustomSpotColor;
  AIColor spot{};
  spot.kind = kCustomColor;
  spot.c.c.color = reinterpret_cast<AICustomColorHandle>(&doc->addCustomColor("Test Red 123", red));
  // A tint of 0 is the full ink: the spot square reads 255 in the fifth channel.
  spot.c.c.tint = 0;
  Rect(0, 144, 72, 72, Four(0, 1, 1, 0));
  Rect(72, 144, 144, 72, spot);
  Run(true, true);
  // The RGB thumbnail first, then the one in the document's inks.
  ASSERT_EQ(consumer->previews.size(), 2u);
  EXPECT_EQ(consumer->previews[0].channels, 3);
  const Preview& p = consumer->previews[1];
  ASSERT_EQ(p.channels, 5);
  EXPECT_EQ(p.names,
            (std::vector<std::string>{"Cyan/process 100 0 0 0", "Magenta/process 0 100 0 0", "Yellow/process 0 0 100 0",
                                      "Black/process 0 0 0 100", "Test Red 123/QX Test Book 0 90 80 10"}));
  // One sample in each square. The process square leaves the spot channel at 0, and the spot
  // square leaves all four process channels at 0, so the spot is not broken down into its CMYK
  // values.
  EXPECT_EQ(p.Pixel(1, 1), (std::vector<uint8_t>{0, 255, 255, 0, 0}));
  EXPECT_EQ(p.Pixel(p.width - 2, p.height - 2), (std::vector<uint8_t>{0, 0, 0, 0, 255}));
  // The channels stay as the exporter's process-ink table until a reset.
  ASSERT_EQ(exporter->ProcessInkCount(), 5u);
  EXPECT_STREQ(exporter->ProcessInks()[4].name, "Test Red 123");
  exporter->Reset();
  EXPECT_EQ(exporter->ProcessInkCount(), 0u);
}

TEST_F(Previews, NoPreviewWithoutRasterOrWhenOff) {
  // Off: nothing; an empty document: the host gives no raster, nothing is sent.
  Rect(0, 100, 100, 0, Four(0, 0, 0, 1));
  Run(false, false);
  EXPECT_TRUE(consumer->previews.empty());
  // With its only rectangle gone the document is empty, so the second run has both options on but
  // nothing to rasterise.
  for (qxhost::Art* a : std::vector<qxhost::Art*>(doc->layers[0]->group->children)) doc->disposeArt(a);
  Run(true, true);
  EXPECT_TRUE(consumer->previews.empty());
  EXPECT_EQ(RasterArts(), 0u);
}
