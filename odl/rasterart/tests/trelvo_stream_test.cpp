// The channel-mapped image stream over raster art of the in-process host: it is made with its
// controller and producer, and a run whose image cannot be written answers false and leaves
// nothing in the target group.
#include "rasterart/trelvo_stream.h"

#include <gtest/gtest.h>

#include "odlpai_test_support.h"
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
