// The raster-art producer over raster art of the in-process host, into a consumer that writes
// what reaches it as lines: colorants defined once per consumer, empty process channels left
// out, rows as line-interleaved planes with alpha last, refused depths, and the offer limit.
#include "rasterart/odlp_airastclass.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "odl/odl_nullclass.h"
#include "odlpai_test_support.h"
#include "zrw_suites.h"

namespace {

std::string Hex(const void* data, int64_t length) {
  std::string out;
  for (int64_t i = 0; i < length; ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x", static_cast<const uint8_t*>(data)[i]);
    out += b;
  }
  return out;
}

class Lines : public ODL_TNull {
 public:
  explicit Lines(ODL_TEnvironment* env) : ODL_TNull(env) {}
  void DefColorant(int32_t index, const char* kind, const char* name, const ColorantAttributes* a) override {
    lines.push_back("DefColorant " + std::to_string(index) + " " + kind + "/" + name);
    ODL_TNull::DefColorant(index, kind, name, a);
  }
  void SetColor(int32_t number, const int32_t* colorants, const double* values) override {
    lines.push_back("SetColor " + std::to_string(number) + " " + std::to_string(colorants[0]) + "@" +
                    std::to_string(int(values[0])));
    ODL_TNull::SetColor(number, colorants, values);
  }
  int32_t ObjectImage(uint32_t, const char*, int32_t, const double*, uint32_t planes, uint32_t request, uint32_t,
                      const OfferedDataMode* offered, RequestedDataMode*, const ImageHints*) override {
    ++offers;
    lines.push_back("Image planes " + std::to_string(planes) + " alpha " + std::to_string(offered->alpha) +
                    " request " + std::to_string(request));
    return answer;
  }
  void Binary(int64_t length, const void* data) override { lines.push_back("Binary " + Hex(data, length)); }
  void EndObjectImage() override { lines.push_back("EndImage"); }
  std::vector<std::string> lines;
  int32_t answer = 0;
  int offers = 0;
};

class Producer : public ::testing::Test {
 protected:
  void SetUp() override {
    doc = &StartHostDocument(
        {}, {kAIArtSuite, kAIRasterSuite, kAIBlendStyleSuite, kAIColorSpaceSuite, kAICustomColorSuite, kSPSuitesSuite});
    env = ODL_ContextAddRef(new ODL_TEnvironment());
    ODL_PrepareEnvironment(nullptr, nullptr, env);
    sink = static_cast<Lines*>(ODL_ConsumerAddRef(new Lines(ODL_ContextAddRef(env))));
  }
  void TearDown() override {
    ODL_ConsumerRelease(sink);
    ODL_ContextRelease(env);
  }
  // A raster of two columns and one row in a host colour space.
  qxhost::Art& Raster(ASInt16 space, ASInt16 bits, std::vector<uint8_t> pixels) {
    AIRasterRecord r{};
    r.bounds = {0, 0, 2, 1};
    r.colorSpace = space;
    r.bitsPerPixel = bits;
    r.byteWidth = (2 * bits + 7) / 8;
    return doc->addRaster(*doc->layers[0]->group, r, std::move(pixels), {1, 0, 0, 1, 0, 0});
  }
  void Run(qxhost::Art& art) {
    ODLP_TAIRAST* producer = ODLP_TAIRAST_Create(ODL_ContextAddRef(env), reinterpret_cast<AIArtHandle>(&art));
    EXPECT_STREQ(producer->ClassName(), "ODLP_TAIRAST");
    producer->Run(ODL_ConsumerAddRef(sink));
    EXPECT_EQ(producer->Current(), nullptr);
    ODL_ObjectRelease(producer);
  }
  qxhost::Document* doc = nullptr;
  ODL_TEnvironment* env = nullptr;
  Lines* sink = nullptr;
};

}  // namespace

TEST_F(Producer, CmykWithAnEmptyYellowChannelHasThreePlanes) {
  // Host pixels are interleaved C M Y K per pixel; yellow is empty.
  Run(Raster(kCMYKColorSpace, 32, {1, 2, 0, 4, 5, 6, 0, 8}));
  EXPECT_EQ(sink->lines, (std::vector<std::string>{
                             "DefColorant 1 process/Cyan", "DefColorant 2 process/Magenta",
                             "DefColorant 3 process/Black", "SetColor 1 1@100", "SetColor 2 2@100", "SetColor 3 3@100",
                             "Image planes 3 alpha 0 request 0", "Binary 010502060408", "EndImage"}));
  EXPECT_EQ(sink->refCount, 1);
}

TEST_F(Producer, AllEmptyCmykIsBlackUnlessItOverprints) {
  Run(Raster(kCMYKColorSpace, 32, std::vector<uint8_t>(8, 0)));
  EXPECT_EQ(sink->lines[0], "DefColorant 1 process/Black");
  EXPECT_EQ(sink->lines[2], "Image planes 1 alpha 0 request 0");
  EXPECT_EQ(sink->lines[3], "Binary 0000");
  sink->lines.clear();
  qxhost::Art& overprinting = Raster(kCMYKColorSpace, 32, std::vector<uint8_t>(8, 0));
  overprinting.overprint = true;
  Run(overprinting);
  EXPECT_EQ(sink->lines[8], "Image planes 4 alpha 0 request 0");
}

TEST_F(Producer, GreyWithAlphaSendsTheAlphaPlaneLast) {
  // Host pixels: alpha first (a, g) per pixel.
  Run(Raster(kGrayColorSpace | kColorSpaceHasAlpha, 16, {0xff, 0x10, 0x80, 0x20}));
  EXPECT_EQ(sink->lines, (std::vector<std::string>{"DefColorant 1 process/Black", "SetColor 1 1@100",
                                                   "Image planes 2 alpha 1 request 0", "Binary 1020ff80", "EndImage"}));
}

TEST_F(Producer, SeparationColorantsByName) {
  qxhost::Art& gray = Raster(kSeparationColorSpace, 8, {7, 9});
  gray.colorants = {"Gray"};
  Run(gray);
  EXPECT_EQ(sink->lines[0], "DefColorant 1 process/Black");
  EXPECT_EQ(sink->lines.back(), "EndImage");
}

TEST_F(Producer, RefusedDepthsAndTheOfferLimit) {
  Run(Raster(kGrayColorSpace, 16, {0, 0, 0, 0}));  // "Grayscale image is not 8bit and not bilevel"
  EXPECT_TRUE(sink->lines.empty());
  // A consumer that keeps asking for changes sees at most 200 offers of the instance.
  sink->answer = -2;
  Run(Raster(kGrayColorSpace, 8, {1, 2}));
  EXPECT_EQ(sink->offers, 200);
  EXPECT_EQ(sink->lines.back(), "Image planes 1 alpha 0 request 199");
}
