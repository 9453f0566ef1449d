// The image job on real files: a CMYK file with two spot channels and a clipping path in its
// Photoshop resources (colorants with their simulations, the six planes equal libtiff's, the
// path as a clip around the image), the geometry of rotated and pixel-sized files, SKIPCC.
#include <ftd/ftd_core.h>
#include <gtest/gtest.h>
#include <iobase/iob_image_ticket.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "acquire_test_support.h"
#include "jobmeta/xmp_jobmeta.h"
#include "tiff_photoshop_util.h"

using namespace acqtest;

namespace {

// The knots of the rectangular clipping path of RectanglePath (a quarter to three quarters of
// the image), once translated and scaled, in the job's inch space where the image covers width
// x height: within a pixel (the modules put the knots on whole pixels) of their place.
void ExpectTheQuarterRectangle(Rig& rig, uint32_t columns, uint32_t rows) {
  A2O_TImageJob* job = rig.producer->Job();
  ASSERT_NE(job, nullptr);
  const double w = job->width, h = job->height;
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  // The four corners and the last line, back to the first corner.
  const auto& pts = rig.consumer->points;
  ASSERT_EQ(pts.size(), 5u);
  EXPECT_EQ(pts.front(), pts.back());
  const auto [sx, sy] = rig.consumer->scale;
  const auto [tx, ty] = rig.consumer->translation;
  std::vector<double> xs, ys;
  for (const auto& [x, y] : pts) {
    xs.push_back((sx * x + tx) / w);
    ys.push_back((sy * y + ty) / h);
  }
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  const double px = 1.0 / columns, py = 1.0 / rows;
  EXPECT_NEAR(std::fabs(xs.front()), 0.25, px) << "scale " << sx << " translate " << tx;
  EXPECT_NEAR(std::fabs(xs.back()), 0.75, px);
  EXPECT_NEAR(std::fabs(ys.back() - ys.front()), 0.5, 2 * py) << "scale " << sy << " translate " << ty;
}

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
  ExpectTheQuarterRectangle(rig, 29, 17);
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

// A file without resolution units measures in pixels, and so does its clipping path: the mask's
// knots are pixels of the image. The image's resolution after conversion is 72 pixels per inch,
// so the knots are scaled by 1/72 (pixels to inches) and the quarter rectangle lands on its
// place. Scaling by the resolution itself (72) would put it 5184 times too far out; pixel-unit
// masks therefore keep the inverse scale.
TEST_F(Job, APixelUnitClippingPathLandsOnItsPlaceInTheImage) {
  tifftest::Image img = tifftest::MakeImage(29, 17, 4, 8, PHOTOMETRIC_SEPARATED, 9);
  std::vector<uint8_t> clip = tifftest::Counted("Outline");
  clip.insert(clip.end(), {0, 1});
  tifftest::Resource(img.photoshop, 2000, "Outline", tifftest::RectanglePath());
  tifftest::Resource(img.photoshop, 2999, "", clip);
  const std::string path = TempPath("pixelpath.tif");
  ASSERT_TRUE(tifftest::WriteTiff(path, img));
  {
    TIFF* t = TIFFOpen(path.c_str(), "r+");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
    ASSERT_TRUE(TIFFRewriteDirectory(t));
    TIFFClose(t);
  }
  Rig rig;
  rig.SetText("FILE", path);
  rig.SetBool("MASK", true);
  rig.Run();
  ASSERT_EQ(rig.consumer->images.size(), 1u) << rig.text;
  EXPECT_TRUE(rig.Has("PIXSIZE")) << rig.text;
  A2O_TImageJob* job = rig.producer->Job();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->Ticket().MeasurementUnits, 0);
  EXPECT_NEAR(job->width, 29.0 / 72, 1e-9);
  EXPECT_NEAR(job->height, 17.0 / 72, 1e-9);
  ASSERT_TRUE(rig.Traced("ObjectLineart")) << rig.text;
  EXPECT_NEAR(rig.consumer->scale.first, 1.0 / 72, 1e-12);
  EXPECT_NEAR(rig.consumer->scale.second, 1.0 / 72, 1e-12);
  ExpectTheQuarterRectangle(rig, img.width, img.height);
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

namespace {

std::string CmykTiff(const char* name) {
  const std::string path = TempPath(name);
  TiffSpec s;
  s.spp = 4;
  s.photometric = PHOTOMETRIC_SEPARATED;
  EXPECT_TRUE(WriteSpecTiff(path, s));
  return path;
}

#ifdef QX_TEST_NATIVE_RASTER
// A line-work drawing written by the kernel's native file writer: rejected as not a pixel image,
// then as not handled, and nothing reaches the consumer.
TEST_F(Job, ALineWorkFileIsNotAPixelImage) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_LPCT_IMODULE__());
  const std::string path = TempPath("linework.gro");
  ASSERT_EQ(gro_create_file(path.c_str(), 0, 0), -1);
  const int32_t values[] = {7, 0};
  for (int i = 0; i < 20; ++i) gro_put_trimmed(2, 65, values);
  gro_set_header_key("VSIZE", 5000);
  gro_set_header_key("HSIZE", 5000);
  ASSERT_EQ(gro_close(), 0);
  Rig rig;
  rig.SetText("FILE", path);
  rig.Run();
  ASSERT_NE(rig.producer->Job(), nullptr);
  EXPECT_EQ(rig.producer->Job()->Ticket().ImageSubtype, 3);
  EXPECT_FALSE(rig.producer->Job()->Valid());
  EXPECT_TRUE(rig.Has("at offset 0 is not a pixel image")) << rig.text;
  EXPECT_TRUE(rig.Has("NOTPIXIMG"));
  EXPECT_TRUE(rig.Has("at offset 0 cannot be handled by the Acquire technology"));
  EXPECT_TRUE(rig.Has("NOTACQIMG"));
  EXPECT_LT(rig.text.find("NOTPIXIMG"), rig.text.find("NOTACQIMG"));
  EXPECT_TRUE(rig.trace->empty());
}
#endif

// A final page (its components referenced, not inside) is acquired at the limited level; any
// other pixel image needs the full one. No tool of ours writes a final page, so the ticket of a
// real CMYK file is given the level and subtype and the job prepared again.
TEST_F(Job, TheLimitedLevelIsEnoughForAFinalPageOnly) {
  Rig rig;
  rig.SetText("FILE", CmykTiff("levels.tif"));
  rig.Run();
  A2O_TImageJob* job = rig.producer->Job();
  ASSERT_NE(job, nullptr);
  ASSERT_TRUE(job->Valid());
  IOB_TImageTicket& t = *job->Proxy().GetTicket(0);
  EXPECT_EQ(t.ImageSubtype, 1);
  t.InternalInfo.Set(QX_TString("Acquire"), QX_TAny(QX_TString("limited")));
  ASSERT_EQ(t.GetAcquireLevel(), 2);
  rig.Capture();
  job->Prepare(*rig.producer);
  rig.Collect();
  EXPECT_FALSE(job->Valid());
  EXPECT_TRUE(rig.Has("NOTACQIMG")) << rig.text;
  EXPECT_FALSE(rig.Has("NOTPIXIMG"));
  t.ImageSubtype = 5;
  rig.text.clear();
  rig.Capture();
  job->Prepare(*rig.producer);
  rig.Collect();
  EXPECT_TRUE(job->Valid()) << rig.text;
  EXPECT_FALSE(rig.Has("NOTACQIMG"));
  t.InternalInfo.Set(QX_TString("Acquire"), QX_TAny(QX_TString("none")));
  job->Prepare(*rig.producer);
  EXPECT_FALSE(job->Valid());
}

// Every row of the one plane a pipe delivers.
std::vector<uint8_t> PullPlane(A2O_TPipeSet& pipes) {
  std::vector<uint8_t> out;
  ACQ_TDataTransfer* t = pipes.Transfer();
  const uint32_t columns = t->ImageInfo()->columns;
  ACQ_TBufferList* list = nullptr;
  while (t->GetNext(list)) out.insert(out.end(), (*list)[0], (*list)[0] + columns);
  delete list;
  return out;
}

// The plane map 0, 0, 0, 1 on a CMYK image: one plane offered, colour 4, and the pipe selects
// plane 3 (black), whose rows are libtiff's fourth samples.
TEST_F(Job, ThePlaneMapOfBlackAloneSelectsPlaneThree) {
  const std::string path = CmykTiff("planemap.tif");
  Rig rig;
  rig.SetText("FILE", path);
  rig.Run();
  A2O_TImageJob* job = rig.producer->Job();
  ASSERT_NE(job, nullptr);
  ASSERT_NE(job->Slot(0), nullptr);
  A2O_TImageDescription d(*job->Slot(0));
  const uint32_t list[4] = {0, 0, 0, 1};
  ASSERT_TRUE(d.DoRequestPlanesOfInterest(list));
  EXPECT_EQ(d.planeMap, (std::vector<uint32_t>{0, 0, 0, 1}));
  EXPECT_EQ(d.colorIndex, (std::vector<uint32_t>{4}));
  EXPECT_EQ(d.planesOffered, 1);
  EXPECT_EQ(d.GetSinglePlaneSelection(), 4);
  EXPECT_NE(std::string(d.GetForwardID()).find("-planemap(0,0,0,1)"), std::string::npos);
  A2O_TPipeSet pipes(job->Ticket(), &d);
  EXPECT_NE(dynamic_cast<ACQF_TPlaneSelection*>(pipes.Transfer()), nullptr);
  EXPECT_EQ(pipes.Transfer()->PlaneInfo()->Count(), 1);
  tifftest::Image ref;
  ASSERT_TRUE(tifftest::ReadWithLibtiff(path, ref));
  std::vector<uint8_t> black;
  for (size_t i = 3; i < ref.rows.size(); i += 4) black.push_back(ref.rows[i]);
  EXPECT_TRUE(PullPlane(pipes) == black);
}

// An indexed RGB image described as single-tone gets the index-to-true-colour filter and three
// planes of the palette's colours; as found it stays indexed and unfiltered. With SKIPCC 2 no
// colorant is defined.
TEST_F(Job, AnIndexedImageAsSingleToneIsExpandedByItsPalette) {
  const std::string path = TempPath("index2true.tif");
  const tifftest::Image pal = tifftest::MakeImage(23, 11, 1, 8, PHOTOMETRIC_PALETTE, 5);
  ASSERT_TRUE(tifftest::WriteTiff(path, pal));
  Rig rig;
  rig.SetText("FILE", path);
  rig.Set("SKIPCC", 2);
  rig.Run();
  for (const std::string& s : *rig.trace) {
    EXPECT_NE(s.rfind("DefColorant", 0), 0u) << s;
    EXPECT_NE(s.rfind("DefColor ", 0), 0u) << s;
  }
  A2O_TImageJob* job = rig.producer->Job();
  ASSERT_NE(job, nullptr);
  ASSERT_NE(job->Slot(0), nullptr);
  A2O_TImageDescription d(*job->Slot(0));
  EXPECT_EQ(d.typeOffered, ODL_INDEXED);
  {
    A2O_TPipeSet asFound(job->Ticket(), &d);
    EXPECT_EQ(dynamic_cast<ACQF_TIndex2TrueColor*>(asFound.Transfer()), nullptr);
  }
  ASSERT_TRUE(d.SetImageType(ODL_SINGLE_TONE));
  EXPECT_EQ(d.encodingOffered, 10);  // IndexedRgb becomes Rgb
  d.organisation = ODL_LINE_INTERLEAVED;
  A2O_TPipeSet pipes(job->Ticket(), &d);
  EXPECT_NE(dynamic_cast<ACQF_TIndex2TrueColor*>(pipes.Transfer()), nullptr);
  ACQ_TDataTransfer* t = pipes.Transfer();
  ASSERT_EQ(t->PlaneInfo()->Count(), 3);
  ACQ_TBufferList* list = nullptr;
  int worst = 0;
  for (uint32_t y = 0; t->GetNext(list); ++y)
    for (uint32_t c = 0; c < 3; ++c)
      for (uint32_t x = 0; x < 23; ++x) {
        const int want = pal.colormap[c * 256 + pal.rows[y * pal.RowBytes() + x]] >> 8;
        worst = std::max(worst, std::abs(int((*list)[c][x]) - want));
      }
  delete list;
  EXPECT_LE(worst, 1);
}

}  // namespace

namespace {

// A CMYK TIFF whose Photoshop resources hold the rectangular path "Outline" (a
// quarter to three quarters of the image) as its clipping path, made a Photoshop file by
// ImageMagick, which keeps the resources: the path reaches the stream as a clip before the image,
// its knots on their place, and the rows are the TIFF's.
TEST_F(Job, APhotoshopFilesClippingPathIsAClipBeforeTheImage) {
  tifftest::Image img = tifftest::MakeImage(29, 17, 4, 8, PHOTOMETRIC_SEPARATED, 8);
  const std::string tif = TempPath("psdpath.tif"), psd = TempPath("psdpath.psd");
  std::vector<uint8_t> clip = tifftest::Counted("Outline");
  clip.insert(clip.end(), {0, 1});
  tifftest::Resource(img.photoshop, 2000, "Outline", tifftest::RectanglePath());
  tifftest::Resource(img.photoshop, 2999, "", clip);
  ASSERT_TRUE(tifftest::WriteTiff(tif, img));
  ASSERT_EQ(tifftest::RunTool("convert " + tif + " " + psd), 0);
  Rig rig;
  rig.SetText("FILE", psd);
  rig.SetBool("MASK", true);
  rig.Run();
  EXPECT_FALSE(rig.Has("QXTFLD")) << rig.text;
  ASSERT_EQ(rig.consumer->images.size(), 1u) << rig.text;
  ASSERT_NE(rig.producer->Job(), nullptr);
  EXPECT_EQ(std::string(rig.producer->Job()->Ticket().FileFormat.ToUTF8()), "PSD");
  const std::vector<std::string>& t = *rig.trace;
  auto at = [&](const std::string& s) { return std::find(t.begin(), t.end(), s) - t.begin(); };
  const long lineart = at("ObjectLineart"), image = at("ObjectImage 0/0 planes 4 alpha 0"), pop = at("PopClip");
  const long clipped = std::min(at("EOClip"), at("NZWClip"));
  ASSERT_LT(lineart, static_cast<long>(t.size()));
  EXPECT_LT(lineart, clipped);
  EXPECT_LT(clipped, image);
  EXPECT_LT(image, pop);
  EXPECT_LT(pop, at("JobStructure ENDPAGE"));
  ExpectTheQuarterRectangle(rig, img.width, img.height);
  // The rows: the TIFF's samples as ink, whatever polarity the data type gives.
  const SeenImage& seen = rig.consumer->images[0];
  ASSERT_EQ(seen.data.size(), img.rows.size());
  const bool inverted = seen.offered.dataType == ODL_BASIC_INVERTED;
  size_t same = 0;
  for (uint32_t y = 0; y < img.height; ++y)
    for (uint32_t x = 0; x < img.width; ++x)
      for (uint32_t c = 0; c < 4; ++c) {
        const size_t from = OfferedAt(seen, x, y, c);
        const uint8_t want = img.rows[(size_t{y} * img.width + x) * 4 + c];
        same += seen.data[from] == (inverted ? 255 - want : want);
      }
  EXPECT_EQ(same, img.rows.size()) << "data type " << seen.offered.dataType;
}

}  // namespace

namespace {

// A grey TIFF named by one ink of its XMP packet, with the ink's attribute.
std::string XmpInkTiff(const std::string& name, const std::string& attribute) {
  const std::string path = TempPath(name);
  TiffSpec s;
  s.xmp =
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about=''"
      " xmlns:zrGr='" +
      XMPJobMeta_NamespaceURI("zrGr") + "' xmlns:zrInk='" + XMPJobMeta_NamespaceURI("zrInk") + "' xmlns:zrGrainfx='" +
      XMPJobMeta_NamespaceURI("zrGrainfx") +
      "' xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:CreatorTool='Quor 5' zrGrainfx:version='210'>"
      "<zrGr:inks><rdf:Seq><rdf:li rdf:parseType='Resource'><zrInk:name>Gold</zrInk:name>"
      "<zrInk:type>designer</zrInk:type><zrInk:book></zrInk:book><zrInk:zrname></zrInk:zrname>"
      "<zrInk:r>0.9</zrInk:r><zrInk:g>0.25</zrInk:g><zrInk:b>0.5</zrInk:b><zrInk:attribute>" +
      attribute +
      "</zrInk:attribute><zrInk:opacity>0.8</zrInk:opacity><zrInk:inknrsoriginal>1</zrInk:inknrsoriginal>"
      "</rdf:li></rdf:Seq></zrGr:inks></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
  EXPECT_TRUE(WriteSpecTiff(path, s));
  return path;
}

}  // namespace

// The ink attributes of the file give the colorant's kind and opacity; an attribute the producer
// does not know is reported and the colorant is a normal one.
TEST_F(Job, InkAttributesGiveTheColorantsKind) {
  struct Case {
    const char* attribute;
    int32_t kind;
    bool fullOpacity;
    const char* report;
  };
  const Case cases[] = {{"normal", ODL_COLORANT_NORMAL, false, nullptr},
                        {"opaque", ODL_COLORANT_NORMAL, true, nullptr},
                        {"varnish", ODL_COLORANT_VARNISH, false, nullptr},
                        {"technical", ODL_COLORANT_TECHNICAL, false, nullptr},
                        {"glossy", ODL_COLORANT_NORMAL, false, "designer/Gold ink has unknown ink attribute 0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    Rig rig;
    rig.SetText("FILE", XmpInkTiff(std::string("xmp_ink_") + c.attribute + ".tif", c.attribute));
    rig.Run();
    ASSERT_EQ(rig.consumer->images.size(), 1u) << rig.text;
    ASSERT_EQ(rig.consumer->attributes.size(), 1u) << rig.text;
    const ColorantAttributes& a = rig.consumer->attributes[0];
    EXPECT_EQ(a.kind, c.kind);
    if (c.fullOpacity) {
      EXPECT_EQ(a.opacity, 100.0);
    }
    if (c.report) {
      EXPECT_TRUE(rig.Has(c.report)) << rig.text;
      EXPECT_TRUE(rig.Has("UNKWNATTR"));
    } else {
      EXPECT_FALSE(rig.Has("UNKWNATTR")) << rig.text;
    }
  }
}
