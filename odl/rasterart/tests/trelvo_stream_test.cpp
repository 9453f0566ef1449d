// The channel-mapped image stream over raster art of the in-process host: it is made with its
// controller and producer, and a run whose image cannot be written answers false and leaves
// nothing in the target group.
#include "rasterart/trelvo_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odl/odl_baseclass.h"
#include "odlpai_test_support.h"
#include "rasterart/trelvo_messages.h"
#include "zrw_messagecenter.h"
#include "zrw_suites.h"

TEST(TrelvoStream, ARunThatCannotWriteItsImageFailsCleanly) {
  qxhost::Document& doc = StartHostDocument({}, {kAIArtSuite, kAIRasterSuite, kAIBlendStyleSuite, kAIPathSuite,
                                                 kAIPathStyleSuite, kAIGroupSuite, kSPSuitesSuite});
  AIRasterRecord r{};
  r.bounds = {0, 0, 2, 1};
  r.colorSpace = kCMYKColorSpace;
  r.bitsPerPixel = 32;
  r.byteWidth = 8;
  qxhost::Art& image = doc.addRaster(*doc.layers[0]->group, r, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 0, 0, 1, 0, 0});
  qxhost::Art& group = doc.addGroup(*doc.layers[0]->group);
  auto* stream = TrelvoImageProducerStreamEmbedded::Create(reinterpret_cast<AIArtHandle>(&image));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->ErrorCode(), 0);
  EXPECT_FALSE(stream->Run(reinterpret_cast<AIArtHandle>(&group),
                           {"process", "Cyan", "process", "Cyan", "process", "Magenta", "process", "Magenta"}, {1, 1},
                           false));
  EXPECT_TRUE(group.children.empty());
  delete stream;
  // The runner: the same, and the image is left alone.
  EXPECT_FALSE(TrelvoRunEmbeddedStream(reinterpret_cast<AIArtHandle>(&image), reinterpret_cast<AIArtHandle>(&group), {},
                                       {}, false));
  EXPECT_TRUE(image.alive);
  EXPECT_TRUE(group.children.empty());
}

namespace {

std::vector<std::string> gPosts;

VornMessageCenterSuite& Centre() {
  static VornMessageCenterSuite s{};
  s.Register = [](const char*, const char*, const char*) -> ASInt32 { return 12; };
  s.OpenGroup = [](ASInt32, const char*, const char*) -> ASInt32 { return 3; };
  s.CloseGroup = [](ASInt32) -> ASErr { return kNoErr; };
  s.PostMessage = [](ASInt32, ASInt32 level, const char* message, const char*) -> ASInt32 {
    gPosts.push_back(std::to_string(level) + " " + message);
    return 1;
  };
  s.HandOverArt = [](AIArtHandle) -> ASErr { return kNoErr; };
  return s;
}

// A producer that cannot be made (memory exhausted).
ODLP_TAIRAST* NoProducer(ODL_TEnvironment* env, AIArtHandle) {
  ODL_ContextRelease(env);
  return nullptr;
}

}  // namespace

// A stream whose producer cannot be made is not made: the code '!MEM', and one message, also
// when the mapping's runner asks for it.
TEST(TrelvoStream, WithoutItsProducerTheStreamIsNotMade) {
  qxhost::Document& doc = StartHostDocument({}, {kAIArtSuite, kAIRasterSuite, kSPSuitesSuite});
  TrelvoSuite_ResetMessageCenter();
  ASSERT_EQ(sSPSuitesSuite->AddSuite(nullptr, nullptr, kVornMessageCenterSuite, kVornMessageCenterSuiteVersion, 1,
                                     &Centre(), nullptr),
            kNoErr);
  TrelvoSuite_InitMessageCenter();
  ASSERT_TRUE(TrelvoHasMessageCenter());
  AIRasterRecord r{};
  r.bounds = {0, 0, 1, 1};
  r.colorSpace = kGrayColorSpace;
  r.bitsPerPixel = 8;
  r.byteWidth = 1;
  qxhost::Art& image = doc.addRaster(*doc.layers[0]->group, r, {9}, {1, 0, 0, 1, 0, 0});
  qxhost::Art& group = doc.addGroup(*doc.layers[0]->group);
  TrelvoSetRasterProducerFactory(NoProducer);
  gPosts.clear();
  int32_t error = 0;
  EXPECT_EQ(TrelvoImageProducerStreamEmbedded::Create(reinterpret_cast<AIArtHandle>(&image), &error), nullptr);
  EXPECT_EQ(error, QXFourCC("!MEM"));
  EXPECT_EQ(gPosts, std::vector<std::string>{"7 Raster image could not be mapped."});
  gPosts.clear();
  EXPECT_FALSE(TrelvoRunEmbeddedStream(reinterpret_cast<AIArtHandle>(&image), reinterpret_cast<AIArtHandle>(&group),
                                       {"process", "Black", "process", "Black"}, {1}, false));
  EXPECT_EQ(gPosts, std::vector<std::string>{"7 Raster image could not be mapped."});
  EXPECT_TRUE(group.children.empty());
  EXPECT_TRUE(image.alive);
  TrelvoSetRasterProducerFactory(nullptr);
  TrelvoSuite_ResetMessageCenter();
}

// An error reported after the raster was written fails the run, and the raster stays in the
// target group: a colorant group "$special" cannot be a channel of the host raster, and is
// reported (level 3), but the image is written all the same.
TEST(TrelvoStream, AnErrorAfterTheRasterWasWrittenFailsTheRunAndKeepsTheRaster) {
  qxhost::Document& doc =
      StartHostDocument({}, {kAIArtSuite, kAIRasterSuite, kAIBlendStyleSuite, kAIPathSuite, kAIPathStyleSuite,
                             kAIGroupSuite, kAIColorSpaceSuite, kAICustomColorSuite, kSPSuitesSuite});
  AIRasterRecord r{};
  r.bounds = {0, 0, 2, 1};
  r.colorSpace = kGrayColorSpace;
  r.bitsPerPixel = 8;
  r.byteWidth = 2;
  qxhost::Art& image = doc.addRaster(*doc.layers[0]->group, r, {10, 200}, {1, 0, 0, 1, 0, 0});
  qxhost::Art& group = doc.addGroup(*doc.layers[0]->group);
  auto* stream = TrelvoImageProducerStreamEmbedded::Create(reinterpret_cast<AIArtHandle>(&image));
  ASSERT_NE(stream, nullptr);
  EXPECT_FALSE(stream->Run(reinterpret_cast<AIArtHandle>(&group), {"process", "Black", "$special", "All"}, {1}, false));
  delete stream;
  auto rasters = [](const qxhost::Art& g) {
    size_t n = 0;
    for (const qxhost::Art* a : g.children) n += a->type == kRasterArt;
    return n;
  };
  EXPECT_EQ(rasters(group), 1u);
  // The same image mapped to black: no error, the run succeeds.
  qxhost::Art& plain = doc.addGroup(*doc.layers[0]->group);
  stream = TrelvoImageProducerStreamEmbedded::Create(reinterpret_cast<AIArtHandle>(&image));
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(stream->Run(reinterpret_cast<AIArtHandle>(&plain), {"process", "Black", "process", "Black"}, {1}, false));
  delete stream;
  EXPECT_EQ(rasters(plain), 1u);
}
