// The image check pipe: channel counts against the expected planes.
#include "odl/odl_imagecheckpipeclass.h"

#include <gtest/gtest.h>

#include "pdf_test_support.h"

using namespace pdftest;

namespace {

// Drives the pipe between hand-made image calls and a recorder linked behind it. A test sets the
// expected planes with Plane, sends an image with Image, then compares the messages in a Log with
// the operations that reached the recorder, whose list grows until a test clears it.
class ImageCheck : public testing::Test {
 protected:
  void SetUp() override {
    env = ODL_ContextAddRef(new ODL_TEnvironment());
    recorder = NewRecorder(env);
    // The pipe and the link below each get an added reference, so the fixture's own env and
    // recorder pointers stay valid for the tests and are released separately in TearDown.
    pipe = ODL_NewPipeImageCheck(ODL_ContextAddRef(env));
    pipe->Link(ODL_ConsumerAddRef(recorder));
  }
  void TearDown() override {
    ODL_ConsumerRelease(pipe);
    ODL_ConsumerRelease(recorder);
    ODL_ContextRelease(env);
  }
  // Sends a 1 x 1, 8-bit image under an identity matrix; planes is the channel count with any
  // alpha channel included.
  void Image(uint32_t planes, bool alpha, uint32_t request = 0, const char* master = nullptr) {
    OfferedDataMode offered{};
    offered.rows = offered.columns = 1;
    offered.bitsPerSample = 8;
    offered.alpha = alpha ? ODL_ALPHA_NORMAL : ODL_ALPHA_NONE;
    RequestedDataMode requested{};
    ImageHints hints{};
    hints.masterFile = master;
    const double m[6] = {1, 0, 0, 1, 0, 0};
    pipe->ObjectImage(7, "picture", 0, m, planes, request, 0, &offered, &requested, &hints);
  }
  void Plane(int32_t n) { pipe->Option("plane", &n, ODL_TYPE_INT); }
  ODL_TEnvironment* env = nullptr;
  Recorder* recorder = nullptr;
  ODL_TPipeImageCheck* pipe = nullptr;
};

}  // namespace

TEST_F(ImageCheck, ChannelsAgainstPlanes) {
  EXPECT_STREQ(pipe->ClassName(), "ODL_TPipeImageCheckPipe");
  EXPECT_STREQ(pipe->Version(), "1.0");
  Log log(env);
  Plane(4);
  Image(5, true);  // CMYK with alpha
  EXPECT_EQ(log.Level(2) + log.Level(3), 0);
  EXPECT_EQ(recorder->ops, (std::vector<std::string>{"ObjectImage 5"}));

  recorder->ops.clear();
  // Without alpha all 6 channels count against 4 planes, so the surplus indices 4 and 5 are each
  // defined and set as None colorants before the image passes on.
  Image(6, false, 0, "/jobs/master.tif");
  EXPECT_EQ(log.Count("-NOMNM- The number of channels in image </jobs/master.tif> has been changed. Has it been edited "
                      "afterwards ?"),
            1u);
  EXPECT_EQ(log.Level(2), 1);
  EXPECT_EQ(recorder->ops,
            (std::vector<std::string>{"DefColorant 4 $technical None", "SetColor 4 4:100",
                                      "DefColorant 5 $technical None", "SetColor 5 5:100", "ObjectImage 6"}));
  EXPECT_EQ(pipe->ExpectedPlanes(), 4);  // not raised

  recorder->ops.clear();
  Image(6, false, 1);  // a later request is not checked
  EXPECT_EQ(recorder->ops, (std::vector<std::string>{"ObjectImage 6"}));

  // Three channels are fewer than 4 planes: this logs at level 3, and with no master file the
  // message names the image itself.
  Image(3, false);
  EXPECT_EQ(log.Level(3), 1);
  EXPECT_TRUE(log.Has("image <picture>"));
}

TEST_F(ImageCheck, ResetExpectsNothing) {
  Log log(env);
  Plane(4);
  pipe->Reset();
  EXPECT_EQ(pipe->ExpectedPlanes(), 0);
  pipe->Link(ODL_ConsumerAddRef(recorder));
  // With 0 planes expected, even a single channel is surplus, so index 0 gets the technical
  // colorant.
  Image(1, false);
  EXPECT_EQ(log.Level(2), 1);
  EXPECT_TRUE(recorder->Has("DefColorant 0 $technical None"));
  // Another option goes on to the pipe.
  const int32_t one = 1;
  pipe->Option("OWNGSTATE", &one, ODL_TYPE_BOOLEAN);
}
