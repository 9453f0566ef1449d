// The layered raster handler over raster art of the in-process host: planes in layer order
// (process channels, black for grey, the spot, alpha), zeros outside a layer's rows and columns,
// blank layers, inverted and translucent layers, and the errors of unreadable layers.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "odl/odl_nullclass.h"
#include "odlpai_test_support.h"
#include "rasterart/odlp_airastclass.h"
#include "zrw_suites.h"

namespace {

// The producer's side of the handler: colorant ids by ink, colours and rows as text.
class Receiver : public AIODLP_TAIRastReceiver {
 public:
  explicit Receiver(ODL_TBase* consumer) : consumer_(consumer) {}
  void ReportError(const char* text) override { lines.push_back(std::string("error ") + text); }
  void SendBinary(int64_t length, const void* data) override {
    std::string row;
    for (int64_t i = 0; i < length; ++i) row += std::to_string(static_cast<const uint8_t*>(data)[i]) + " ";
    rows.push_back(row);
  }
  void SetAlphaIsShape(bool) override {}
  void SetArtState(AIArtHandle, bool) override {}
  int32_t ProcessColorant(int32_t index) override { return index; }
  void SetColor(int32_t number, const int32_t* colorants, const double*) override {
    lines.push_back("colour " + std::to_string(number) + " = " + std::to_string(colorants[0]));
  }
  int32_t SpotColorant(AICustomColorHandle) override { return 9; }
  ODL_TBase* GetConsumer() override { return consumer_; }
  std::vector<std::string> lines, rows;

 private:
  ODL_TBase* consumer_;
};

// A consumer that takes every image as it is offered.
class Accepting : public ODL_TNull {
 public:
  explicit Accepting(ODL_TEnvironment* env) : ODL_TNull(env) {}
  int32_t ObjectImage(uint32_t, const char*, int32_t, const double*, uint32_t offeredPlanes, uint32_t, uint32_t,
                      const OfferedDataMode*, RequestedDataMode*, const ImageHints*) override {
    planes = offeredPlanes;
    return ODL_AcceptImageAsIs;
  }
  uint32_t planes = 0;
};

class Layered : public ::testing::Test {
 protected:
  void SetUp() override {
    doc = &StartHostDocument(
        {}, {kAIArtSuite, kAIRasterSuite, kAIBlendStyleSuite, kAIColorSpaceSuite, kAICustomColorSuite, kSPSuitesSuite});
    env = ODL_ContextAddRef(new ODL_TEnvironment());
    ODL_PrepareEnvironment(nullptr, nullptr, env);
    sink = ODL_ConsumerAddRef(new Accepting(ODL_ContextAddRef(env)));
  }
  void TearDown() override {
    ODL_ConsumerRelease(sink);
    ODL_ContextRelease(env);
  }
  AIArtHandle Raster(ASInt16 space, ASInt16 bits, int32_t width, std::vector<uint8_t> pixels) {
    AIRasterRecord r{};
    r.bounds = {0, 0, width, 1};
    r.colorSpace = space;
    r.bitsPerPixel = bits;
    r.byteWidth = width * bits / 8;
    return reinterpret_cast<AIArtHandle>(
        &doc->addRaster(*doc->layers[0]->group, r, std::move(pixels), {1, 0, 0, 1, 0, 0}));
  }
  qxhost::Document* doc = nullptr;
  ODL_TEnvironment* env = nullptr;
  ODL_TBase* sink = nullptr;
};

}  // namespace

TEST_F(Layered, PlanesInLayerOrderWithZerosOutsideEachLayer) {
  // A grey layer over both rows and columns, a CMYK layer of one column offset by one in row 0,
  // a blank layer, and an inverted half-opaque grey layer in row 1.
  AIRasterRecord two{};
  two.bounds = {0, 0, 2, 2};
  two.colorSpace = kGrayColorSpace;
  two.bitsPerPixel = 8;
  two.byteWidth = 2;
  AIArtHandle grey =
      reinterpret_cast<AIArtHandle>(&doc->addRaster(*doc->layers[0]->group, two, {10, 20, 30, 40}, {1, 0, 0, 1, 0, 0}));
  AIArtHandle cmyk = Raster(kCMYKColorSpace, 32, 1, {1, 2, 3, 4});
  AIArtHandle faint = Raster(kGrayColorSpace, 8, 2, {55, 255});
  AIODLRasterLayer layers[4];
  layers[0].art = grey, layers[0].flags = AIODLRasterLayer::kGrey, layers[0].rowCount = 2, layers[0].width = 2;
  layers[1].art = cmyk, layers[1].offset = 1, layers[1].rowCount = 1, layers[1].width = 1;
  layers[1].flags =
      AIODLRasterLayer::kCyan | AIODLRasterLayer::kMagenta | AIODLRasterLayer::kYellow | AIODLRasterLayer::kBlack;
  layers[2].kind = 1, layers[2].flags = AIODLRasterLayer::kBlack, layers[2].rowCount = 2, layers[2].width = 2;
  layers[3].art = faint, layers[3].flags = AIODLRasterLayer::kGrey, layers[3].invert = 1, layers[3].opacity = 0.5f;
  layers[3].firstRow = 1, layers[3].rowCount = 1, layers[3].width = 2;
  Receiver receiver(sink);
  AIODLLayeredRasterHandler handler(&receiver, nullptr, layers, 4);
  EXPECT_EQ(handler.Run(), 0);
  // The blank layer's plane has its colour (6) like every other plane: the faint layer is colour 7.
  EXPECT_EQ(receiver.lines, (std::vector<std::string>{"colour 1 = 4", "colour 2 = 1", "colour 3 = 2", "colour 4 = 3",
                                                      "colour 5 = 4", "colour 6 = 4", "colour 7 = 4"}));
  EXPECT_EQ(static_cast<Accepting*>(sink)->planes, 7u);
  ASSERT_EQ(receiver.rows.size(), 2u);
  // Per row: grey | C M Y K | blank | faint, two columns each.
  EXPECT_EQ(receiver.rows[0], "10 20 0 1 0 2 0 3 0 4 0 0 0 0 ");
  EXPECT_EQ(receiver.rows[1], "30 40 0 0 0 0 0 0 0 0 0 0 100 0 ");
}

TEST_F(Layered, BlankLayersCarryThePlanesOfTheirChannels) {
  // A blank spot layer between two grey layers: one zero plane coloured by the spot, and the
  // second grey layer still printing in black; a blank layer without channels adds no plane.
  AIArtHandle first = Raster(kGrayColorSpace, 8, 1, {11});
  AIArtHandle second = Raster(kGrayColorSpace, 8, 1, {22});
  AIODLRasterLayer layers[4];
  layers[0].art = first, layers[0].flags = AIODLRasterLayer::kGrey, layers[0].rowCount = 1, layers[0].width = 1;
  layers[1].kind = 1, layers[1].flags = AIODLRasterLayer::kSpot, layers[1].rowCount = 1, layers[1].width = 1;
  layers[2].kind = 1, layers[2].rowCount = 1, layers[2].width = 1;
  layers[3].art = second, layers[3].flags = AIODLRasterLayer::kGrey, layers[3].rowCount = 1, layers[3].width = 1;
  Receiver receiver(sink);
  AIODLLayeredRasterHandler handler(&receiver, nullptr, layers, 4);
  EXPECT_EQ(handler.Run(), 0);
  EXPECT_EQ(receiver.lines, (std::vector<std::string>{"colour 1 = 4", "colour 2 = 9", "colour 3 = 4"}));
  EXPECT_EQ(static_cast<Accepting*>(sink)->planes, 3u);
  ASSERT_EQ(receiver.rows.size(), 1u);
  EXPECT_EQ(receiver.rows[0], "11 0 22 ");
}

TEST_F(Layered, UnreadableLayersRaiseTheirErrors) {
  AIArtHandle rgb = Raster(kRGBColorSpace, 24, 1, {1, 2, 3});
  AIODLRasterLayer layer;
  layer.art = rgb, layer.flags = AIODLRasterLayer::kGrey, layer.rowCount = 1, layer.width = 1;
  Receiver receiver(sink);
  AIODLLayeredRasterHandler handler(&receiver, nullptr, &layer, 1);
  uint8_t out[8] = {};
  try {
    handler.ReadLayerRow(layer, 0, out, -1);
    FAIL() << "an RGB layer was read";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unsupported layer type.");
  }
  auto message = [&](int32_t row) {
    try {
      handler.ReadLayerRow(layer, row, out, -1);
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("read");
  };
  layer.art = nullptr;
  EXPECT_EQ(message(0), "Cannot get raster info.");
  layer.art = Raster(kGrayColorSpace, 8, 1, {7});
  EXPECT_EQ(message(5), "Cannot get raster tile.") << "a row outside the raster";
  EXPECT_EQ(handler.ReadLayerRow(layer, 0, out, -1), 1);
  EXPECT_EQ(out[0], 7);
}
