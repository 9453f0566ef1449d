// The image job on real files: a CMYK file with two spot channels and a clipping path in its
// Photoshop resources (colorants with their simulations, the six planes equal libtiff's, the
// path as a clip around the image), the geometry of rotated and pixel-sized files, SKIPCC.
#include <gtest/gtest.h>
#include <iobase/iob_image_ticket.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "acquire_test_support.h"
#include "tiff_photoshop_util.h"

using namespace acqtest;

namespace {

struct Job : ::testing::Test {
  void SetUp() override { StartModules(); }
};

TEST_F(Job, SpotChannelsAndTheClippingPath) {
  tifftest::Image img;
  const std::string path = tifftest::WriteSpotFile("job_spots.tif", img);
  ASSERT_FALSE(path.empty());
  tifftest::Image ref;
  ASSERT_TRUE(tifftest::ReadWithLibtiff(path, ref));
  Rig rig;
  rig.SetText("FILE", path);
  rig.SetBool("MASK", true);
  rig.Run();
  ASSERT_EQ(rig.consumer->images.size(), 1u) << rig.text;
  const SeenImage& seen = rig.consumer->images[0];
  EXPECT_EQ(seen.planes, 6u);
  ASSERT_EQ(seen.data.size(), ref.rows.size());
  // The six planes of every row, laid out as offered.
  int direct[6] = {0}, inverted[6] = {0};
  for (uint32_t y = 0; y < ref.height; ++y)
    for (uint32_t x = 0; x < ref.width; ++x)
      for (uint32_t c = 0; c < 6; ++c) {
        const size_t at = seen.offered.organisation == ODL_LINE_INTERLEAVED ? (size_t{y} * 6 + c) * ref.width + x
                                                                            : (size_t{y} * ref.width + x) * 6 + c;
        const uint8_t want = ref.rows[(size_t{y} * ref.width + x) * 6 + c];
        direct[c] += seen.data[at] == want;
        inverted[c] += seen.data[at] == 255 - want;
      }
  // Every plane's rows arrive whole: the process planes as ink values (the module reads the
  // Photoshop resources' inverted CMYK convention), the spot channels as stored.
  const int n = static_cast<int>(ref.width * ref.height);
  for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(inverted[c], n) << "plane " << c;
  for (uint32_t c = 4; c < 6; ++c) EXPECT_EQ(direct[c], n) << "plane " << c;
  const std::vector<std::string>& t = *rig.trace;
  auto at = [&](const std::string& s) { return std::find(t.begin(), t.end(), s) - t.begin(); };
  EXPECT_LT(at("DefColorant 4 process Black attrs"), static_cast<long>(t.size()));
  bool spotA = false, spotB = false;
  for (const std::string& s : t) {
    spotA = spotA || (s.rfind("DefColorant 5 ", 0) == 0 && s.find("Spot A") != std::string::npos);
    spotB = spotB || (s.rfind("DefColorant 6 ", 0) == 0 && s.find("Spot B") != std::string::npos);
  }
  EXPECT_TRUE(spotA);
  EXPECT_TRUE(spotB);
  EXPECT_LT(at("DefColorantSimulation 5 $display"), static_cast<long>(t.size()));
  EXPECT_LT(at("DefColorantSimulation 6 process"), static_cast<long>(t.size()));
  // The clip: a line-art object with the path's knots, clipped, before the image; popped after.
  const long lineart = at("ObjectLineart"), image = at("ObjectImage 0/0 planes 6 alpha 0"), pop = at("PopClip");
  const long clipped = std::min(at("EOClip"), at("NZWClip"));
  EXPECT_LT(lineart, clipped);
  EXPECT_LT(clipped, image);
  EXPECT_LT(image, pop);
  EXPECT_LT(pop, at("JobStructure ENDPAGE"));
  EXPECT_GE(rig.consumer->knots, 4);
  // Without MASK no clip.
  rig.trace->clear();
  rig.SetBool("MASK", false);
  rig.Run();
  EXPECT_FALSE(rig.Traced("ObjectLineart"));
  // SKIPCC 2: no colorants and no colours.
  rig.trace->clear();
  rig.Set("SKIPCC", 2);
  rig.Run();
  for (const std::string& s : *rig.trace) {
    EXPECT_NE(s.rfind("DefColorant", 0), 0u) << s;
    EXPECT_NE(s.rfind("SetColor", 0), 0u) << s;
  }
}

// The clipping path lies at a quarter and three quarters of the image (29 x 17 pixels) in both
// directions: once translated and scaled, its knots are there in the job's inch space, where the
// image covers width x height.
TEST_F(Job, TheClippingPathLandsOnItsPlaceInTheImage) {
  tifftest::Image img;
  const std::string path = tifftest::WriteSpotFile("job_spots_place.tif", img);
  ASSERT_FALSE(path.empty());
  Rig rig;
  rig.SetText("FILE", path);
  rig.SetBool("MASK", true);
  rig.Run();
  ASSERT_EQ(rig.consumer->images.size(), 1u) << rig.text;
  A2O_TImageJob* job = rig.producer->Job();
  ASSERT_NE(job, nullptr);
  const double w = job->width, h = job->height;
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  const auto& pts = rig.consumer->points;
  ASSERT_EQ(pts.size(), 4u);
  const auto [sx, sy] = rig.consumer->scale;
  const auto [tx, ty] = rig.consumer->translation;
  std::vector<double> xs, ys;
  for (const auto& [x, y] : pts) {
    xs.push_back((sx * x + tx) / w);
    ys.push_back((sy * y + ty) / h);
  }
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  // The module puts the knots on whole pixels: within one pixel of their place.
  const double px = 1.0 / 29, py = 1.0 / 17;
  EXPECT_NEAR(std::fabs(xs.front()), 0.25, px) << "scale " << sx << " translate " << tx;
  EXPECT_NEAR(std::fabs(xs.back()), 0.75, px);
  EXPECT_NEAR(std::fabs(ys.back() - ys.front()), 0.5, 2 * py) << "scale " << sy << " translate " << ty;
}

// A consumer that fails while the image is offered: the mask's clip is still popped, inside the
// page, and the frame is closed.
TEST_F(Job, AFailingImageStillClosesTheMaskClip) {
  tifftest::Image img;
  const std::string path = tifftest::WriteSpotFile("job_spots_fail.tif", img);
  ASSERT_FALSE(path.empty());
  Rig rig;
  rig.SetText("FILE", path);
  rig.SetBool("MASK", true);
  rig.consumer->script = [](uint32_t, uint32_t, const OfferedDataMode&, RequestedDataMode&) -> int32_t {
    throw std::runtime_error("consumer failed");
  };
  rig.Run();
  EXPECT_TRUE(rig.consumer->images.empty());
  const std::vector<std::string>& t = *rig.trace;
  auto at = [&](const std::string& s) { return std::find(t.begin(), t.end(), s) - t.begin(); };
  const long n = static_cast<long>(t.size());
  ASSERT_LT(at("ObjectLineart"), n);
  ASSERT_LT(at("PopClip"), n) << rig.text;
  EXPECT_LT(at("ObjectImage 0/0 planes 6 alpha 0"), at("PopClip"));
  EXPECT_LT(at("PopClip"), at("JobStructure ENDPAGE"));
  EXPECT_LT(at("JobStructure ENDPAGE"), at("JobStructure ENDJOB"));
  EXPECT_LT(at("JobStructure ENDJOB"), n);
}

TEST(InvertedRange, ByEncodingAndTheFirstInksValues) {
  // Channel encodings: 3 IndexedRgb, 7 Grayscale, 10 Rgb, 11 Cmyk, 12 Labcolor, 13 YCbCr, 14 Hsv.
  ACQ_TInkInfo listed(1, 8, 0, 255);
  listed[0].zero = 255;
  listed[0].hundred = 0;
  ACQ_TInkInfo own(0, 8, 255, 0);
  struct Case {
    QX_TUInt32 encoding;
    const ACQ_TInkInfo* inks;
    std::optional<QX_TInt32> zero, hundred;
    bool inverted;
  };
  const Case cases[] = {
      {7, nullptr, {}, {}, false},  // no ink information: 0 and 255
      {10, nullptr, {}, {}, true},  // light-additive: 0 below 100 counts as inverted
      {11, nullptr, 255, 0, true}, {11, nullptr, 0, 255, false}, {12, nullptr, 255, 0, false},
      {13, nullptr, 10, 10, true}, {14, nullptr, 10, 10, true},  {3, nullptr, 255, 0, false},
      {7, &listed, {}, {}, true},   // both from the first ink
      {7, &listed, 0, {}, false},   // 100% from the first ink (0)
      {7, &listed, {}, 254, true},  // 0% from the first ink (255)
      {7, &own, {}, {}, true},      // no inks listed: the record's own values
      {10, &own, {}, {}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(A2O_IsInvertedRange(c.encoding, c.inks, c.zero, c.hundred), c.inverted)
        << "encoding " << c.encoding << " zero " << c.zero.value_or(-1) << " hundred " << c.hundred.value_or(-1);
}

TEST_F(Job, GeometryOfRotatedAndPixelSizedFiles) {
  {
    // 720 columns without a resolution unit: 72 pixels per inch.
    const std::string path = TempPath("job_pixels.tif");
    TiffSpec s;
    s.width = 720;
    s.height = 144;
    ASSERT_TRUE(WriteSpecTiff(path, s));
    std::string cmd = "tiffset -s 296 1 " + path;  // ResolutionUnit none
    ASSERT_EQ(tifftest::RunTool(cmd), 0);
    Rig rig;
    rig.SetText("FILE", path);
    rig.Run();
    A2O_TImageJob* job = rig.producer->Job();
    ASSERT_NE(job, nullptr);
    if (job->Ticket().MeasurementUnits == 0) {
      EXPECT_TRUE(rig.Has("available in pixels only, assuming 72.0 ppi")) << rig.text;
      EXPECT_DOUBLE_EQ(job->width, 10.0);
      EXPECT_DOUBLE_EQ(job->height, 2.0);
    } else {
      EXPECT_NEAR(job->width * job->Ticket().HResolution, 720.0, 1e-6);
    }
  }
  {
    // Orientation 6 (the first row is the right edge): a quarter turn.
    const std::string path = TempPath("job_rotated.tif");
    TiffSpec s;
    s.width = 60;
    s.height = 30;  // 0.2 x 0.1 inch at 300 ppi
    ASSERT_TRUE(WriteSpecTiff(path, s));
    ASSERT_EQ(tifftest::RunTool("tiffset -s 274 6 " + path), 0);
    Rig rig;
    rig.SetText("FILE", path);
    rig.Run();
    A2O_TImageJob* job = rig.producer->Job();
    ASSERT_NE(job, nullptr);
    const QX_TInt32 r = job->Ticket().Rotation;
    ASSERT_TRUE(r == 1 || r == 3) << r;
    // The width after rotation is the height and the matrix a quarter turn.
    EXPECT_NEAR(job->rotatedWidth, job->height, 1e-12);
    EXPECT_NEAR(job->rotatedHeight, job->width, 1e-12);
    EXPECT_EQ(job->rotation[0], 0);
    EXPECT_EQ(job->rotation[3], 0);
    EXPECT_EQ(std::fabs(job->rotation[1]), 1);
    EXPECT_EQ(std::fabs(job->rotation[2]), 1);
    // The page is the rotated image.
    ASSERT_EQ(rig.consumer->images.size(), 1u);
  }
}

}  // namespace
