// The DCT decoder against djpeg on JPEG files that cjpeg makes at test time (colour, grey,
// restart markers, progressive), fed in pieces; faults give the library's message.
#include <gtest/gtest.h>

#include "decoders_test_util.h"

using namespace odl;
using namespace odltest;

namespace {

// The pixels of a binary PNM file (P5 or P6 with maxval 255).
Bytes PnmPixels(const Bytes& file) {
  // The two magic bytes are stepped over by starting at 2; the three fields are width, height and
  // maxval, so a '#' comment in the header would be counted wrongly.
  int fields = 0;
  std::size_t i = 2;
  while (fields < 3 && i < file.size()) {
    while (i < file.size() && std::isspace(file[i])) ++i;
    while (i < file.size() && !std::isspace(file[i])) ++i;
    ++fields;
  }
  // One whitespace byte ends the header. Skipping more would eat pixels whose value happens to be
  // 10 or 32.
  return Bytes(file.begin() + static_cast<long>(i + 1), file.end());
}

// Builds ramps with a 16 x 16 checker of +90 on top: in row 0 the first channel goes from 15 at x
// = 15 to 106 at x = 16, so the picture has both smooth areas and hard edges.
Bytes MakePnm(bool colour, int width, int height) {
  const std::string head = std::string(colour ? "P6" : "P5") + "\n" + std::to_string(width) + " " +
                           std::to_string(height) + "\n255\n";
  Bytes file(head.begin(), head.end());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < (colour ? 3 : 1); ++c)
        file.push_back(static_cast<std::uint8_t>((x * (c + 1) + y * 3 + ((x / 16 + y / 16) % 2) * 90) & 0xFF));
  return file;
}

}  // namespace

TEST(DctDecoder, MatchesDjpeg) {
  struct Case {
    bool colour;
    const char* options;
  } cases[] = {{true, ""}, {false, ""}, {true, "-restart 2"}, {true, "-progressive"}, {true, "-sample 1x1"}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string tag = "dct" + std::to_string(n++);
    WriteBytes(TmpPath(tag + ".pnm"), MakePnm(c.colour, 203, 77));
    ASSERT_TRUE(RunTool("cjpeg -quality 85 " + std::string(c.options) + " " + TmpPath(tag + ".pnm") + " > " +
                        TmpPath(tag + ".jpg")));
    ASSERT_TRUE(RunTool("djpeg -pnm " + TmpPath(tag + ".jpg") + " > " + TmpPath(tag + ".out.pnm")));
    const Bytes expected = PnmPixels(ReadBytes(TmpPath(tag + ".out.pnm")));
    const Bytes jpeg = ReadBytes(TmpPath(tag + ".jpg"));
    const std::size_t row = 203u * (c.colour ? 3 : 1);
    // The output area must hold at least one pixel row (609 bytes in colour, 203 in grey). The
    // cases give the whole image, exactly one row, and three rows plus 5 bytes that cannot hold a
    // further row.
    for (auto [piece, room] : {std::pair<std::size_t, std::size_t>{jpeg.size(), expected.size()}, {97, row}, {1000, row * 3 + 5}}) {
      DctDecoder* d = DCTD_New(nullptr);
      // Starts as true so that the check below also proves that Drive reset it.
      bool failed = true;
      EXPECT_EQ(Drive(d, DCTD_Decode, DCTD_Consumed, DCTD_IsFinished, jpeg, piece, room, &failed), expected)
          << c.options << " " << piece;
      EXPECT_FALSE(failed);
      EXPECT_TRUE(DCTD_IsFinished(d));
      DCTD_Free(d);
    }
  }
}

TEST(DctDecoder, FaultsAreReported) {
  WriteBytes(TmpPath("dctbad.pnm"), MakePnm(true, 64, 16));
  ASSERT_TRUE(RunTool("cjpeg " + TmpPath("dctbad.pnm") + " > " + TmpPath("dctbad.jpg")));
  const Bytes jpeg = ReadBytes(TmpPath("dctbad.jpg"));
  {
    RecordingControl control;
    DctDecoder* d = DCTD_New(&control);
    // A row of this image takes 64 x 3 = 192 bytes, so 100 cannot hold one.
    std::vector<std::uint8_t> out(100);
    EXPECT_EQ(DCTD_Decode(d, jpeg.data(), static_cast<long>(jpeg.size()), out.data(), 100), -1);
    EXPECT_TRUE(control.Has("JPEGERR", "Output buffer too small (must be at least 100 x size input row)"));
    // The failure sticks: even a call with a single byte is refused, with a message of its own.
    EXPECT_EQ(DCTD_Decode(d, jpeg.data(), 1, out.data(), 100), -1);
    EXPECT_TRUE(control.Has("JPEGERR", "An error occurred in the previous pass. Cannot continue."));
    DCTD_Free(d);
  }
  {
    RecordingControl control;
    DctDecoder* d = DCTD_New(&control);
    // A JPEG stream has to open with FF D8. Only the message's id is checked, as the text comes
    // from the library.
    const Bytes notJpeg = {'P', 'K', 3, 4, 0, 0};
    std::vector<std::uint8_t> out(1000);
    EXPECT_EQ(DCTD_Decode(d, notJpeg.data(), 6, out.data(), 1000), -1);
    ASSERT_FALSE(control.messages.empty());
    EXPECT_EQ(control.messages[0].id, "JPEGERR");
    EXPECT_TRUE(DCTD_IsFailed(d));
    DCTD_Free(d);
  }
  // Damaged scan data: output or a failure, never a fault.
  for (std::size_t i = jpeg.size() / 2; i < jpeg.size(); i += 13) {
    Bytes bad = jpeg;
    // 0xFF introduces a marker inside scan data, so this can turn the following byte into a marker
    // code.
    bad[i] = 0xFF;
    RecordingControl control;
    DctDecoder* d = DCTD_New(&control);
    // The output area holds two rows of 192 bytes. Drive gives up after four calls without
    // progress at the end of the input, so a decoder that waits for more data does not hang the
    // test.
    Drive(d, DCTD_Decode, DCTD_Consumed, DCTD_IsFinished, bad, 200, 64 * 3 * 2);
    DCTD_Free(d);
  }
}
