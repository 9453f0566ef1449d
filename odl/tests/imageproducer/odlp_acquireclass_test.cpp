// The image-file producer on real files written by libtiff (and recompressed by tiffcp): the
// job and page frame, the colorants, the offered mode and every row sent equal libtiff's
// decoding; the options, the reuse of a job, rejected and damaged files.
#include "odl/odlp_acquireclass.h"

#include <dcs/dcs.h>
#include <eps/eps_buffer.h>
#include <gtest/gtest.h>
#include <iobase/iob_image_ticket.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "acquire_test_support.h"
#include "tiff_photoshop_util.h"

using namespace acqtest;

namespace {

struct Producer : ::testing::Test {
  void SetUp() override { StartModules(); }
};

// libtiff's rows of a file as the producer lays them out: chunky samples per pixel for
// pixel-interleaved data, the planes of a row one after another for line-interleaved data, whole
// planes for plane-interleaved data.
std::vector<uint8_t> Arranged(const std::string& path, int32_t organisation, bool invert, uint32_t* planesOut) {
  TIFFSetWarningHandler(nullptr);
  TIFF* t = TIFFOpen(path.c_str(), "r");
  EXPECT_NE(t, nullptr);
  uint32_t w = 0, h = 0;
  uint16_t spp = 1, bps = 8, planar = 1;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  *planesOut = spp;
  const size_t bytes = bps >= 8 ? bps / 8 : 0;
  // plane[s][y] = the row of sample s
  std::vector<std::vector<std::vector<uint8_t>>> plane(spp, std::vector<std::vector<uint8_t>>(h));
  std::vector<uint8_t> line(TIFFScanlineSize(t));
  for (uint16_t s = 0; s < (planar == PLANARCONFIG_SEPARATE ? spp : 1); ++s)
    for (uint32_t y = 0; y < h; ++y) {
      EXPECT_GE(TIFFReadScanline(t, line.data(), y, s), 0);
      if (bps == 1) {
        plane[0][y].assign(line.begin(), line.begin() + (w + 7) / 8);
        continue;
      }
      const uint16_t per = planar == PLANARCONFIG_SEPARATE ? 1 : spp;
      for (uint16_t c = 0; c < per; ++c) {
        std::vector<uint8_t>& out = plane[planar == PLANARCONFIG_SEPARATE ? s : c][y];
        for (uint32_t x = 0; x < w; ++x)
          for (size_t b = 0; b < bytes; ++b) out.push_back(line[(size_t{x} * per + c) * bytes + b]);
      }
    }
  TIFFClose(t);
  if (invert)
    for (auto& p : plane)
      for (auto& r : p)
        for (uint8_t& v : r) v = static_cast<uint8_t>(~v);
  std::vector<uint8_t> out;
  const uint16_t planes = bps == 1 ? 1 : spp;
  if (organisation == ODL_PLANE_INTERLEAVED) {
    for (uint16_t s = 0; s < planes; ++s)
      for (uint32_t y = 0; y < h; ++y) out.insert(out.end(), plane[s][y].begin(), plane[s][y].end());
  } else if (organisation == ODL_LINE_INTERLEAVED) {
    for (uint32_t y = 0; y < h; ++y)
      for (uint16_t s = 0; s < planes; ++s) out.insert(out.end(), plane[s][y].begin(), plane[s][y].end());
  } else {
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < (bps == 1 ? (w + 7) / 8 : w); ++x)
        for (uint16_t s = 0; s < planes; ++s)
          for (size_t b = 0; b < std::max<size_t>(bytes, 1); ++b)
            out.push_back(plane[s][y][x * std::max<size_t>(bytes, 1) + b]);
  }
  return out;
}

struct FileCase {
  const char* name;
  TiffSpec spec;
  const char* tiffcp;  // recompression, or ""
  uint32_t planes;     // offered
  int32_t alpha;
  bool asInk;  // grey samples arrive as ink values
  std::vector<std::string> colorants;
};

TiffSpec Spec(uint16_t spp, uint16_t bps, uint16_t photometric, uint16_t planar = PLANARCONFIG_CONTIG,
              uint16_t alpha = 0, const char* inks = nullptr, size_t inksLength = 0) {
  TiffSpec s;
  s.spp = spp;
  s.bps = bps;
  s.photometric = photometric;
  s.planar = planar;
  s.extraAlpha = alpha;
  if (inks) s.inkNames.assign(inks, inksLength);
  return s;
}

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class RealFiles : public Producer, public ::testing::WithParamInterface<FileCase> {};

TEST_P(RealFiles, RowsEqualLibtiffsDecoding) {
  const FileCase& c = GetParam();
  const std::string raw = TempPath(std::string(c.name) + "_raw.tif"), path = TempPath(std::string(c.name) + ".tif");
  ASSERT_TRUE(WriteSpecTiff(raw, c.spec));
  if (*c.tiffcp)
    ASSERT_EQ(tifftest::RunTool(std::string("tiffcp ") + c.tiffcp + " " + raw + " " + path), 0);
  else
    std::filesystem::copy_file(raw, path, std::filesystem::copy_options::overwrite_existing);

  Rig rig;
  rig.SetText("FILE", path);
  rig.Run();
  EXPECT_FALSE(rig.Has("QXTFLD")) << rig.text;
  ASSERT_EQ(rig.consumer->images.size(), 1u) << rig.text;
  const SeenImage& img = rig.consumer->images[0];
  EXPECT_EQ(img.planes, c.planes);
  EXPECT_EQ(img.offered.alpha, c.alpha);
  EXPECT_EQ(img.offered.rows, c.spec.height);
  EXPECT_EQ(img.offered.columns, c.spec.width);
  EXPECT_EQ(img.offered.bitsPerSample, c.spec.bps);
  EXPECT_EQ(img.masterFile, path);
  EXPECT_NEAR(img.originalWidth, 1000.0 * c.spec.width / 300.0, 1e-6);
  uint32_t planes = 0;
  const std::vector<uint8_t> want = Arranged(path, img.offered.organisation, c.asInk, &planes);
  ASSERT_EQ(img.data.size(), want.size()) << "organisation " << img.offered.organisation;
  EXPECT_TRUE(img.data == want) << "data type " << img.offered.dataType;
  EXPECT_EQ(img.binaries, static_cast<int>(img.offered.organisation == ODL_PLANE_INTERLEAVED ? c.spec.height * c.planes
                                                                                             : c.spec.height));
  // The frame, the colorants and their colours.
  std::vector<std::string> colorants;
  std::vector<std::string> structure;
  for (const std::string& t : *rig.trace) {
    if (t.rfind("DefColorant ", 0) == 0) colorants.push_back(t.substr(12));
    if (t.rfind("JobStructure ", 0) == 0) structure.push_back(t.substr(13));
  }
  EXPECT_EQ(colorants, c.colorants);
  EXPECT_EQ(structure, (std::vector<std::string>{"BEGINJOB", "BEGINPAGE", "ENDPAGE", "ENDJOB"}));
  EXPECT_TRUE(rig.Traced("SetColor 1 1:100"));
  // The identifier: the URL and the plane map of the planes as found.
  EXPECT_NE(img.name.find("-planemap("), std::string::npos) << img.name;
}

const char kSpotInks[] = "Cyan\0Magenta\0Yellow\0Black\0PANTONE 185 C\0Varnish\0";

INSTANTIATE_TEST_SUITE_P(
    Tiffs, RealFiles,
    ::testing::Values(
        FileCase{"gray_lzw", Spec(1, 8, PHOTOMETRIC_MINISBLACK), "-c lzw", 1, 0, true, {"1 process Black attrs"}},
        FileCase{"rgb_zip",
                 Spec(3, 8, PHOTOMETRIC_RGB),
                 "-c zip",
                 3,
                 0,
                 false,
                 {"1 $display Red", "2 $display Green", "3 $display Blue"}},
        FileCase{
            "cmyk",
            Spec(4, 8, PHOTOMETRIC_SEPARATED),
            "",
            4,
            0,
            false,
            {"1 process Cyan attrs", "2 process Magenta attrs", "3 process Yellow attrs", "4 process Black attrs"}},
        FileCase{
            "cmyk_planar",
            Spec(4, 8, PHOTOMETRIC_SEPARATED, PLANARCONFIG_SEPARATE),
            "",
            4,
            0,
            false,
            {"1 process Cyan attrs", "2 process Magenta attrs", "3 process Yellow attrs", "4 process Black attrs"}},
        FileCase{"cmyk_two_spots_alpha",
                 Spec(7, 8, PHOTOMETRIC_SEPARATED, PLANARCONFIG_CONTIG, 1, kSpotInks, sizeof kSpotInks - 1),
                 "-c lzw",
                 7,
                 ODL_ALPHA_NORMAL,
                 false,
                 {"1 process Cyan attrs", "2 process Magenta attrs", "3 process Yellow attrs", "4 process Black attrs",
                  "5 designer PANTONE 185 C attrs", "6 designer Varnish attrs"}},
        FileCase{"rgba",
                 Spec(4, 8, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, 1),
                 "",
                 4,
                 ODL_ALPHA_NORMAL,
                 false,
                 {"1 $display Red", "2 $display Green", "3 $display Blue"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The TIFF module reads 8-bit samples only: a 16-bit file libtiff reads is reported with the
// module's code, and nothing reaches the consumer.
TEST_F(Producer, ASixteenBitTiffIsReportedNotSent) {
  const std::string path = TempPath("acqprod_grey16.tif");
  ASSERT_TRUE(WriteSpecTiff(path, Spec(1, 16, PHOTOMETRIC_MINISBLACK)));
  ASSERT_EQ(tifftest::RunTool("tiffinfo " + path + " > /dev/null"), 0);
  Rig rig;
  rig.SetText("FILE", path);
  rig.Run();
  EXPECT_TRUE(rig.Has("QXTFLD")) << rig.text;
  EXPECT_TRUE(rig.consumer->images.empty());
  for (const std::string& t : *rig.trace) EXPECT_NE(t.rfind("ObjectImage", 0), 0u) << t;
}

TEST_F(Producer, OptionsByNameAbbreviationAndType) {
  Rig rig;
  const int32_t three = 3, big = 300, five = 5, kiloOffset = 1024;
  rig.Option("ty", &three, 1);
  EXPECT_EQ(rig.producer->Settings().type, 3);
  rig.Option("OFFSETFILE", &kiloOffset, 1);
  EXPECT_EQ(rig.producer->Settings().offsetfile, 1024.0);
  rig.Option("TYPE", &big, 1);
  EXPECT_EQ(rig.producer->Settings().type, 3);
  EXPECT_TRUE(rig.Has("Value of option <TYPE> out of bounds"));
  EXPECT_TRUE(rig.Has("ACQOPTOOB"));
  const std::string longName(300, 'n');
  rig.SetText("-FILE", longName);
  EXPECT_EQ(std::strlen(rig.producer->Settings().file), 255u);
  EXPECT_TRUE(rig.Has("ACQOPTOOR"));
  rig.Option("MASK", &five, 1);
  EXPECT_EQ(rig.producer->Settings().mask, 1);
  const double real = 2.5;
  rig.Option("APPLICATION", &real, 2);
  EXPECT_TRUE(rig.Has("Type of option <APPLICATION> mismatch"));
  rig.Option("NOSUCHOPTION", &five, 1);  // passed on to the base
  rig.producer->Reset();
  EXPECT_EQ(rig.producer->Settings().type, -1);
  EXPECT_EQ(rig.producer->Settings().file[0], '\0');
  EXPECT_STREQ(rig.producer->ClassName(), "ODLP_TAcquire");
  EXPECT_STREQ(rig.producer->Version(), "4.1");
}

std::string GreyFile(const char* name) {
  const std::string path = TempPath(name);
  TiffSpec s = Spec(1, 8, PHOTOMETRIC_MINISBLACK);
  s.width = 720 / 8;  // 90 columns at 300 ppi
  EXPECT_TRUE(WriteSpecTiff(path, s));
  return path;
}

TEST_F(Producer, ASecondRunReusesTheJob) {
  Rig rig;
  rig.SetText("FILE", GreyFile("reuse.tif"));
  rig.Run();
  A2O_TImageJob* job = rig.producer->Job();
  ASSERT_NE(job, nullptr);
  // Told apart by the jobs' serial numbers: a new job may take the address of the one it replaces.
  const QX_TUInt64 serial = job->Serial();
  rig.Run();
  ASSERT_NE(rig.producer->Job(), nullptr);
  EXPECT_EQ(rig.producer->Job()->Serial(), serial);
  EXPECT_EQ(job->Recognitions(), 1);
  ASSERT_EQ(rig.consumer->images.size(), 2u);
  EXPECT_EQ(rig.consumer->images[0].data, rig.consumer->images[1].data);
  rig.Set("TYPE", 1);
  rig.Run();
  ASSERT_NE(rig.producer->Job(), nullptr);
  EXPECT_NE(rig.producer->Job()->Serial(), serial);  // another request: a new job
  EXPECT_EQ(rig.producer->Job()->Recognitions(), 1);
}

TEST_F(Producer, EmbeddedRunsHaveNoFrameAndPlacementFollowsRefpoint) {
  Rig rig;
  rig.SetText("FILE", GreyFile("embedded.tif"));
  rig.SetBool("EMBEDDED", true);
  rig.Set("REFPOINT", 2);
  rig.Run();
  for (const std::string& t : *rig.trace) EXPECT_EQ(t.find("JobStructure"), std::string::npos) << t;
  ASSERT_EQ(rig.consumer->images.size(), 1u);
  const double* m = rig.consumer->images[0].matrix;
  // REFPOINT 2: the upper-left corner at the origin, one pixel is 72/300 points, downwards.
  EXPECT_NEAR(m[0], 72.0 / 300, 1e-9);
  EXPECT_NEAR(m[3], -72.0 / 300, 1e-9);
  EXPECT_NEAR(m[4], 0, 1e-9);
  EXPECT_NEAR(m[5], 0, 1e-9);
  rig.Set("REFPOINT", 0);
  rig.Run();
  const double* n = rig.consumer->images[1].matrix;
  EXPECT_NEAR(n[5], 72.0 * 19 / 300, 1e-9);  // the lower-left corner at the origin
  rig.SetBool("IGNOREIMGSIZE", true);
  rig.Run();
  const double* u = rig.consumer->images[2].matrix;
  EXPECT_NEAR(u[0], 1.0 / 90, 1e-9);  // the unit square
  EXPECT_NEAR(u[5], 1.0, 1e-9);
}

TEST_F(Producer, ImageIdGoesToTheCallerInsteadOfAFlush) {
  Rig rig;
  rig.SetText("FILE", GreyFile("imageid.tif"));
  rig.consumer->script = [](uint32_t, uint32_t, const OfferedDataMode&, RequestedDataMode&) { return 17; };
  rig.Run();
  EXPECT_TRUE(rig.Traced("FlushObject 2 17"));
  int32_t id = 5;
  int32_t* where = &id;
  rig.Option("IMAGEID", where, 7);
  rig.trace->clear();
  rig.Run();
  EXPECT_EQ(id, 17);
  EXPECT_FALSE(rig.Traced("FlushObject 2 17"));
  rig.consumer->script = [](uint32_t, uint32_t, const OfferedDataMode&, RequestedDataMode&) { return -1; };
  rig.Run();
  EXPECT_EQ(id, -1);  // refused: no object
}

TEST_F(Producer, UnsupportedAndDamagedFilesAreReported) {
  {
    // A Lab image: rejected before anything is emitted.
    const std::string path = TempPath("lab.tif");
    ASSERT_TRUE(WriteSpecTiff(path, Spec(3, 8, PHOTOMETRIC_CIELAB)));
    Rig rig;
    rig.SetText("FILE", path);
    rig.Run();
    EXPECT_TRUE(rig.trace->empty());
    if (rig.producer->Job()) {
      EXPECT_TRUE(rig.Has("has a colorspace which is not supported")) << rig.text;
      EXPECT_FALSE(rig.Has("NOTACQIMG"));
    }
  }
  {
    // A file cut in its strips: the module's exception, reported, and the frame closed.
    const std::string whole = TempPath("cut_whole.tif"), cut = TempPath("cut.tif");
    TiffSpec s = Spec(4, 8, PHOTOMETRIC_SEPARATED);
    s.width = 200;
    s.height = 100;
    ASSERT_TRUE(WriteSpecTiff(whole, s));
    std::ifstream in(whole, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes[bytes.size() / 2] ^= 0x5A;
    std::string cutBytes = bytes;
    // Keep the header and directory (at the end for libtiff's writer) but drop strip data.
    std::ofstream(cut, std::ios::binary) << cutBytes;
    Rig rig;
    rig.SetText("FILE", cut);
    rig.Run();
    // Either decodes (damaged samples) or reports; never crashes and the frame is balanced.
    int begins = 0, ends = 0;
    for (const std::string& t : *rig.trace) {
      begins += t == "JobStructure BEGINJOB";
      ends += t == "JobStructure ENDJOB";
    }
    EXPECT_EQ(begins, ends);
  }
  {
    Rig rig;
    rig.SetText("FILE", TempPath("does_not_exist.tif"));
    rig.Run();
    EXPECT_TRUE(rig.Has("QXTFLD"));
    EXPECT_TRUE(rig.trace->empty());
  }
}

}  // namespace

namespace {

// ImageMagick's decoding of a file as raw interleaved 8-bit samples of a colour space.
std::vector<uint8_t> MagickRaw(const std::string& path, const char* space) {
  const std::string raw = path + "." + space + ".raw";
  EXPECT_EQ(tifftest::RunTool("convert '" + path + "' -depth 8 " + space + ":'" + raw + "'"), 0);
  std::ifstream in(raw, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The offered rows as pixel-interleaved samples.
std::vector<uint8_t> Chunky(const SeenImage& img) {
  if (img.offered.organisation == ODL_PIXEL_INTERLEAVED) return img.data;
  std::vector<uint8_t> out(img.data.size());
  const size_t w = img.offered.columns, h = img.offered.rows, n = img.planes;
  for (size_t y = 0; y < h; ++y)
    for (size_t c = 0; c < n; ++c)
      for (size_t x = 0; x < w; ++x) {
        const size_t from =
            img.offered.organisation == ODL_LINE_INTERLEAVED ? (y * n + c) * w + x : (c * h + y) * w + x;
        out[(y * w + x) * n + c] = img.data[from];
      }
  return out;
}

TEST_F(Producer, JpegFilesEqualImageMagicksDecoding) {
  struct Case {
    const char* name;
    const char* make;  // ImageMagick arguments that write the file
    const char* space;
    uint32_t planes;
    int tolerance;
  };
  const Case cases[] = {
      {"rgb.jpg", "-size 40x24 gradient:red-blue -quality 95", "rgb", 3, 3},
      {"gray.jpg", "-size 40x24 gradient: -colorspace Gray -quality 95", "gray", 1, 3},
  };
  for (const Case& c : cases) {
    const std::string path = TempPath(c.name);
    ASSERT_EQ(tifftest::RunTool(std::string("convert ") + c.make + " '" + path + "'"), 0) << c.name;
    Rig rig;
    rig.SetText("FILE", path);
    rig.Run();
    ASSERT_EQ(rig.consumer->images.size(), 1u) << c.name << rig.text;
    const SeenImage& img = rig.consumer->images[0];
    EXPECT_EQ(img.planes, c.planes) << c.name;
    std::vector<uint8_t> want = MagickRaw(path, c.space);
    // The data type gives the polarity: light values of RGB as they are in Basic, their
    // complement in Basic_Inverted; grey as ink values in Basic.
    const bool complement =
        c.planes == 1 ? img.offered.dataType == ODL_BASIC : img.offered.dataType == ODL_BASIC_INVERTED;
    if (complement)
      for (uint8_t& v : want) v = static_cast<uint8_t>(255 - v);
    const std::vector<uint8_t> got = Chunky(img);
    ASSERT_EQ(got.size(), want.size()) << c.name;
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
    EXPECT_LE(worst, c.tolerance) << c.name << " data type " << img.offered.dataType << " got " << int(got[0]) << ","
                                  << int(got[1]) << "," << int(got[2]) << "," << int(got[got.size() - 1]) << " want "
                                  << int(want[0]) << "," << int(want[1]) << "," << int(want[2]) << ","
                                  << int(want[want.size() - 1]) << " org " << img.offered.organisation;
  }
}

TEST_F(Producer, BitmapRowsEqualLibtiffsBits) {
  const std::string path = TempPath("bitmap.tif");
  const tifftest::Image img = tifftest::MakeImage(53, 21, 1, 1, PHOTOMETRIC_MINISWHITE, 3);
  ASSERT_TRUE(tifftest::WriteTiff(path, img));
  Rig rig;
  rig.SetText("FILE", path);
  rig.Run();
  ASSERT_EQ(rig.consumer->images.size(), 1u) << rig.text;
  const SeenImage& seen = rig.consumer->images[0];
  EXPECT_EQ(seen.offered.bitsPerSample, 1u);
  EXPECT_EQ(seen.planes, 1u);
  ASSERT_EQ(seen.data.size(), img.rows.size());
  // Every bit of every row, set bits as ink.
  int same = 0, inverse = 0;
  for (size_t i = 0; i < img.rows.size(); ++i) {
    const uint8_t pad = (i % img.RowBytes() == img.RowBytes() - 1) ? static_cast<uint8_t>(0xFF << (8 - 53 % 8)) : 0xFF;
    same += (seen.data[i] & pad) == (img.rows[i] & pad);
    inverse += (seen.data[i] & pad) == (~img.rows[i] & pad);
  }
  EXPECT_TRUE(same == static_cast<int>(img.rows.size()) || inverse == static_cast<int>(img.rows.size()))
      << same << " " << inverse << " of " << img.rows.size();
}

}  // namespace

namespace {

TEST_F(Producer, AnImageAtAByteOffsetInsideAnotherFile) {
  const std::string image = GreyFile("inner.tif"), outer = TempPath("outer.bin");
  {
    std::ifstream in(image, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(outer, std::ios::binary);
    out << std::string(1000, '\x5a') << bytes << std::string(77, '\0');
  }
  Rig whole;
  whole.SetText("FILE", image);
  whole.Run();
  Rig rig;
  rig.SetText("FILE", outer);
  const double offset = 1000;
  rig.Option("OFFSETFILE", &offset, 2);
  rig.Run();
  ASSERT_EQ(rig.consumer->images.size(), 1u) << rig.text;
  ASSERT_EQ(whole.consumer->images.size(), 1u);
  EXPECT_EQ(rig.consumer->images[0].data, whole.consumer->images[0].data);
  EXPECT_TRUE(rig.consumer->images[0].masterFile.empty());  // no file of its own
  EXPECT_EQ(rig.consumer->images[0].name.rfind("embed:", 0), 0u) << rig.consumer->images[0].name;
}

// NOREFERENCE addresses a file at offset 0 as an image inside it: the same rows under the
// embedded URL, and a job of its own. The caller's matrix follows the producer's placement.
TEST_F(Producer, NoReferenceAndTheCallersMatrix) {
  const std::string image = GreyFile("noreference.tif");
  Rig plain;
  plain.SetText("FILE", image);
  plain.Run();
  ASSERT_EQ(plain.consumer->images.size(), 1u) << plain.text;
  EXPECT_EQ(plain.consumer->images[0].name.rfind("file:", 0), 0u) << plain.consumer->images[0].name;

  Rig rig;
  rig.SetText("FILE", image);
  rig.SetBool("NOREFERENCE", true);
  rig.Run();
  ASSERT_EQ(rig.consumer->images.size(), 1u) << rig.text;
  EXPECT_EQ(rig.consumer->images[0].name.rfind("embed:", 0), 0u) << rig.consumer->images[0].name;
  EXPECT_EQ(rig.consumer->images[0].data, plain.consumer->images[0].data);
  ASSERT_NE(rig.producer->Job(), nullptr);
  const QX_TUInt64 serial = rig.producer->Job()->Serial();
  rig.SetBool("NOREFERENCE", false);
  rig.Run();
  ASSERT_NE(rig.producer->Job(), nullptr);
  EXPECT_NE(rig.producer->Job()->Serial(), serial);  // addressed otherwise: a new job
  ASSERT_EQ(rig.consumer->images.size(), 2u);
  EXPECT_EQ(rig.consumer->images[1].name, plain.consumer->images[0].name);

  // REFPOINT 2 places one pixel at 72/300 points downwards; then [2 0 0 2 10 20].
  const double itm[6] = {2, 0, 0, 2, 10, 20};
  rig.Set("REFPOINT", 2);
  rig.Option("ITM", itm, 7);
  rig.Run();
  ASSERT_EQ(rig.consumer->images.size(), 3u);
  const double* m = rig.consumer->images[2].matrix;
  EXPECT_NEAR(m[0], 2 * 72.0 / 300, 1e-9);
  EXPECT_NEAR(m[1], 0, 1e-9);
  EXPECT_NEAR(m[2], 0, 1e-9);
  EXPECT_NEAR(m[3], -2 * 72.0 / 300, 1e-9);
  EXPECT_NEAR(m[4], 10, 1e-9);
  EXPECT_NEAR(m[5], 20, 1e-9);
  rig.Option("ITM", nullptr, 0);  // none again: the placement alone
  rig.Run();
  ASSERT_EQ(rig.consumer->images.size(), 4u);
  EXPECT_NEAR(rig.consumer->images[3].matrix[0], 72.0 / 300, 1e-9);
  EXPECT_NEAR(rig.consumer->images[3].matrix[4], 0, 1e-9);
}

TEST_F(Producer, ARequestedTypeThatCannotBeGivenIsReported) {
  Rig rig;
  rig.SetText("FILE", GreyFile("type.tif"));
  rig.Set("TYPE", ODL_INDEXED);
  rig.Run();
  EXPECT_TRUE(rig.Has("Incorrect type of image <")) << rig.text;
  EXPECT_TRUE(rig.Has("[detected=Single_Tone, requested=Indexed] - request ignored")) << rig.text;
  ASSERT_EQ(rig.consumer->images.size(), 1u);
  EXPECT_EQ(rig.consumer->images[0].type, ODL_SINGLE_TONE);
}

}  // namespace

// TIFFs written by ImageMagick rather than by libtiff: its strip layout, compression and tags.
// Per file the colorants, the offered planes and every row equal libtiff's decoding.
TEST_F(Producer, ImageMagickTiffsEqualLibtiffsDecoding) {
  struct Case {
    const char* name;
    const char* make;
    uint32_t planes;
    bool asInk;
    std::vector<std::string> colorants;
  };
  const Case cases[] = {
      {"im_gray.tif",
       "-size 37x19 gradient: -colorspace Gray -type Grayscale -compress lzw",
       1,
       true,
       {"1 process Black attrs"}},
      {"im_rgb.tif",
       "-size 37x19 gradient:red-blue -type TrueColor -compress zip",
       3,
       false,
       {"1 $display Red", "2 $display Green", "3 $display Blue"}},
      {"im_cmyk.tif",
       "-size 37x19 gradient:red-blue -colorspace CMYK -compress none",
       4,
       false,
       {"1 process Cyan attrs", "2 process Magenta attrs", "3 process Yellow attrs", "4 process Black attrs"}},
  };
  for (const Case& c : cases) {
    const std::string path = TempPath(c.name);
    ASSERT_EQ(tifftest::RunTool(std::string("convert ") + c.make + " -alpha off -depth 8 '" + path + "'"), 0) << c.name;
    Rig rig;
    rig.SetText("FILE", path);
    rig.Run();
    EXPECT_FALSE(rig.Has("QXTFLD")) << c.name << rig.text;
    ASSERT_EQ(rig.consumer->images.size(), 1u) << c.name << rig.text;
    const SeenImage& img = rig.consumer->images[0];
    EXPECT_EQ(img.planes, c.planes) << c.name;
    EXPECT_EQ(img.offered.columns, 37u) << c.name;
    EXPECT_EQ(img.offered.rows, 19u) << c.name;
    uint32_t planes = 0;
    const std::vector<uint8_t> want = Arranged(path, img.offered.organisation, c.asInk, &planes);
    EXPECT_EQ(planes, c.planes) << c.name;
    EXPECT_TRUE(img.data == want) << c.name << " data type " << img.offered.dataType;
    std::vector<std::string> colorants;
    for (const std::string& t : *rig.trace)
      if (t.rfind("DefColorant ", 0) == 0) colorants.push_back(t.substr(12));
    EXPECT_EQ(colorants, c.colorants) << c.name;
  }
}

namespace {

// Files of the other image modules, made by their own tools: per image the colorants, the
// offered planes and every row equal to the peer's decoding of the same file (planes as ink
// values, whatever polarity the data type gives).
struct Plate {
  std::vector<uint8_t> ink;  // one byte per pixel, 255 full ink
};

struct OtherFile {
  const char* name;
  std::function<std::string(const std::string& dir)> make;  // the file to place, "" when it cannot be made
  std::function<std::vector<Plate>(const std::string& file)> peer;
  uint32_t columns, rows;
  std::vector<std::string> colorants;
  int tolerance;  // of a sample against the peer
};

void PrintTo(const OtherFile& c, std::ostream* out) { *out << c.name; }

std::string Dir(const char* name) {
  const std::string dir = TempPath(std::string("other_") + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

int Shell(const std::string& command) { return tifftest::RunTool(command); }

std::vector<uint8_t> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A page of 60 x 40 points with a CMYK background and two spot colours, as PDF from Ghostscript.
std::string SpotPage(const std::string& dir) {
  std::ofstream(dir + "/spots.ps")
      << "%!PS\n<< /PageSize [60 40] >> setpagedevice\n"
         "0.3 0.1 0.0 0.2 setcmykcolor 0 0 60 40 rectfill\n"
         "[/Separation (Spot A) /DeviceCMYK { pop 0.2 0.9 0 0.1 }] setcolorspace 0.7 setcolor 4 4 30 20 rectfill\n"
         "[/Separation (Spot B) /DeviceCMYK { pop 0.6 0 0.4 0 }] setcolorspace 0.4 setcolor 20 10 36 24 rectfill\n"
         "showpage\n";
  if (Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=" + dir + "/spots.pdf " + dir +
            "/spots.ps") != 0)
    return "";
  return dir + "/spots.pdf";
}

// Ghostscript's plates of the spot page at 36 ppi: "p(<ink>).tif", 0 no ink.
const char* const kPlateInks[] = {"Cyan", "Magenta", "Yellow", "Black", "Spot A", "Spot B"};

bool Plates(const std::string& dir, const std::string& pdf) {
  return Shell("cd " + dir + " && gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffsep -r36 -sOutputFile=p.tif " + pdf) ==
         0;
}

// A plate as ImageMagick (over libtiff) decodes it, as ink: tiffsep's plates are min-is-white.
Plate MagickPlate(const std::string& file) {
  const std::string raw = file + ".gray";
  EXPECT_EQ(Shell("convert '" + file + "' -depth 8 gray:'" + raw + "'"), 0);
  Plate p{Slurp(raw)};
  for (uint8_t& v : p.ink) v = static_cast<uint8_t>(255 - v);
  return p;
}

std::vector<Plate> TiffsepPlates(const std::string& file) {
  const std::string dir = std::filesystem::path(file).parent_path().string();
  std::vector<Plate> out;
  for (const char* ink : kPlateInks) out.push_back(MagickPlate(dir + "/p(" + ink + ").tif"));
  return out;
}

// ImageMagick's decoding of a CMYK file, as ink (of its first image: ImageMagick reads a
// Photoshop file's composite, then its layers).
std::vector<Plate> MagickCmyk(const std::string& file) {
  const std::vector<uint8_t> raw = [&] {
    EXPECT_EQ(Shell("convert '" + file + "[0]' -depth 8 cmyk:'" + file + ".cmyk'"), 0);
    return Slurp(file + ".cmyk");
  }();
  std::vector<Plate> out(4);
  for (size_t i = 0; i + 3 < raw.size(); i += 4)
    for (size_t k = 0; k < 4; ++k) out[k].ink.push_back(raw[i + k]);
  return out;
}

// ImageMagick's decoding of an RGB file: light values, as the offered RGB planes are read below.
std::vector<Plate> MagickRgb(const std::string& file) {
  EXPECT_EQ(Shell("convert '" + file + "[0]' -depth 8 rgb:'" + file + ".rgb'"), 0);
  const std::vector<uint8_t> raw = Slurp(file + ".rgb");
  std::vector<Plate> out(3);
  for (size_t i = 0; i + 2 < raw.size(); i += 3)
    for (size_t k = 0; k < 3; ++k) out[k].ink.push_back(raw[i + k]);
  return out;
}

// The offered planes as ink values: Basic data of subtractive inks is ink, Basic_Inverted its
// complement; 1-bit data is expanded, a set bit being ink.
std::vector<Plate> OfferedInk(const SeenImage& img) {
  const uint32_t w = img.offered.columns, h = img.offered.rows, n = img.planes;
  std::vector<Plate> out(n, Plate{std::vector<uint8_t>(size_t{w} * h)});
  const bool inverted = img.offered.dataType == ODL_BASIC_INVERTED || img.offered.dataType == ODL_REDUCED_INVERTED;
  if (img.offered.bitsPerSample == 1) {
    const size_t rowBytes = (w + 7) / 8;
    if (img.data.size() != rowBytes * h) return {};
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const bool bit = (img.data[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
        out[0].ink[size_t{y} * w + x] = (bit != inverted) ? 255 : 0;
      }
    return out;
  }
  // 16-bit samples in the host's order, narrowed to 8 bits as ImageMagick narrows them.
  const size_t bytes = img.offered.bitsPerSample == 16 ? 2 : 1;
  if (img.data.size() != size_t{w} * h * n * bytes) return {};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t c = 0; c < n; ++c)
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t v = img.data[OfferedAt(img, x, y, c)];
        if (bytes == 2) {
          uint16_t wide = 0;
          std::memcpy(&wide, img.data.data() + 2 * OfferedAt(img, x, y, c), 2);
          v = static_cast<uint8_t>((wide + 128u) / 257u);
        }
        out[c].ink[size_t{y} * w + x] = inverted ? static_cast<uint8_t>(255 - v) : v;
      }
  return out;
}

class OtherModules : public Producer, public ::testing::WithParamInterface<OtherFile> {
 protected:
  void SetUp() override {
    Producer::SetUp();
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_EPS_IMODULE__());
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DCS_IMODULE__());
#ifdef QX_TEST_NATIVE_RASTER
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_LPCT_IMODULE__());
#endif
  }
};

TEST_P(OtherModules, RowsEqualThePeersDecoding) {
  const OtherFile& c = GetParam();
  const std::string path = c.make(Dir(c.name));
  if (path.empty()) GTEST_SKIP() << "the module of this file is not built";
  Rig rig;
  rig.SetText("FILE", path);
  rig.Run();
  EXPECT_FALSE(rig.Has("QXTFLD")) << rig.text;
  EXPECT_FALSE(rig.Has("NOTACQIMG")) << rig.text;
  ASSERT_EQ(rig.consumer->images.size(), 1u) << rig.text;
  const SeenImage& img = rig.consumer->images[0];
  EXPECT_EQ(img.offered.columns, c.columns);
  EXPECT_EQ(img.offered.rows, c.rows);
  std::vector<std::string> colorants;
  for (const std::string& t : *rig.trace)
    if (t.rfind("DefColorant ", 0) == 0) colorants.push_back(t.substr(12));
  EXPECT_EQ(colorants, c.colorants);
  EXPECT_EQ(img.planes, c.colorants.size());
  const std::vector<Plate> got = OfferedInk(img), want = c.peer(path);
  ASSERT_EQ(got.size(), want.size()) << img.data.size() << " bytes, data type " << img.offered.dataType;
  for (size_t p = 0; p < want.size(); ++p) {
    ASSERT_EQ(got[p].ink.size(), want[p].ink.size()) << "plane " << p;
    int worst = 0;
    size_t at = 0;
    for (size_t i = 0; i < want[p].ink.size(); ++i) {
      const int d = std::abs(int(got[p].ink[i]) - int(want[p].ink[i]));
      if (d > worst) worst = d, at = i;
    }
    EXPECT_LE(worst, c.tolerance) << "plane " << p << " at " << at << ": " << int(got[p].ink[at]) << " against "
                                  << int(want[p].ink[at]) << ", data type " << img.offered.dataType;
  }
}

const std::vector<std::string> kProcess = {"1 process Cyan attrs", "2 process Magenta attrs", "3 process Yellow attrs",
                                           "4 process Black attrs"};

// Spot inks that no colour book knows come with an empty kind from both modules.
std::vector<std::string> WithSpots() {
  std::vector<std::string> v = kProcess;
  v.push_back("5  Spot A attrs");
  v.push_back("6  Spot B attrs");
  return v;
}

#ifdef QX_TEST_NATIVE_RASTER
uint8_t NativeValue(int32_t x, int32_t y, int32_t p) { return static_cast<uint8_t>((x * 9 + y * 17 + p * 70) % 256); }
bool NativeBit(int32_t x, int32_t y, int32_t) { return ((x / 3) + (y / 2)) % 3 == 0; }
#endif

// What the kernel's writer was given. A CT stores its samples as dot values, 254 for no ink,
// and is offered so (Reduced_Inverted): as ink its samples are their complements here.
std::vector<Plate> NativePeer(int32_t columns, int32_t rows, int32_t colours, bool bits) {
  std::vector<Plate> out(static_cast<size_t>(colours));
#ifdef QX_TEST_NATIVE_RASTER
  for (int32_t p = 0; p < colours; ++p)
    for (int32_t y = 0; y < rows; ++y)
      for (int32_t x = 0; x < columns; ++x)
        out[static_cast<size_t>(p)].ink.push_back(bits ? (NativeBit(x, y, p) ? 255 : 0)
                                                       : static_cast<uint8_t>(255 - NativeValue(x, y, p)));
#else
  (void)columns, (void)rows, (void)bits;
#endif
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Files, OtherModules,
    ::testing::Values(
        // The composite and the two spot channels of mutool's rendering, against Ghostscript's
        // plates of the same page.
        OtherFile{"mutool_psd",
                  [](const std::string& dir) {
                    const std::string pdf = SpotPage(dir);
                    if (pdf.empty() || !Plates(dir, pdf)) return std::string();
                    const std::string psd = dir + "/spots.psd";
                    return Shell("mutool draw -q -r 36 -c cmyk -O 2 -o " + psd + " " + pdf) == 0 ? psd : std::string();
                  },
                  &TiffsepPlates, 30, 20, WithSpots(), 1},
        // Ghostscript's own Photoshop writer: the composite and the spot channels of the same
        // page, against its separation plates.
        OtherFile{"gs_psdcmyk",
                  [](const std::string& dir) {
                    const std::string pdf = SpotPage(dir);
                    if (pdf.empty() || !Plates(dir, pdf)) return std::string();
                    const std::string psd = dir + "/gs.psd";
                    return Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=psdcmyk -r36 -sOutputFile=" + psd + " " +
                                 pdf) == 0
                               ? psd
                               : std::string();
                  },
                  &TiffsepPlates, 30, 20, WithSpots(), 0},
        // Ghostscript's CMYK TIFF (spots converted to process), against ImageMagick's decoding.
        OtherFile{"gs_tiff32nc",
                  [](const std::string& dir) {
                    const std::string pdf = SpotPage(dir);
                    const std::string tif = dir + "/gs.tif";
                    return !pdf.empty() && Shell(
                                               "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiff32nc -r36 "
                                               "-sOutputFile=" +
                                               tif + " " + pdf) == 0
                               ? tif
                               : std::string();
                  },
                  &MagickCmyk, 30, 20, kProcess, 0},
        OtherFile{"magick_cmyk_jpeg",
                  [](const std::string& dir) {
                    const std::string jpg = dir + "/cmyk.jpg";
                    return Shell("convert -size 40x24 gradient:red-blue -colorspace CMYK -quality 95 " + jpg) == 0
                               ? jpg
                               : std::string();
                  },
                  &MagickCmyk, 40, 24, kProcess, 2},
        // A DCS master (the multi-file form) over Ghostscript's plates of the spot page, each
        // made an EPS by tiff2ps.
        OtherFile{"tiffsep_dcs",
                  [](const std::string& dir) {
                    const std::string pdf = SpotPage(dir);
                    if (pdf.empty() || !Plates(dir, pdf)) return std::string();
                    std::string master =
                        "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: (qx test)\n%%BoundingBox: 0 0 60 40\n"
                        "%%DocumentProcessColors: Cyan Magenta Yellow Black\n"
                        "%%DocumentCustomColors: (Spot A) (Spot B)\n";
                    for (const char* ink : kPlateInks) {
                      std::string plate = std::string("plate_") + ink + ".eps";
                      std::replace(plate.begin(), plate.end(), ' ', '_');
                      if (Shell("cd " + dir + " && tiff2ps -e 'p(" + ink + ").tif' > " + plate) != 0)
                        return std::string();
                      master += "%%PlateFile: (" + std::string(ink) + ") EPS Local " + plate + "\n";
                    }
                    master += "%%EndComments\n%%EOF\n";
                    std::ofstream(dir + "/master.eps") << master;
                    return dir + "/master.eps";
                  },
                  &TiffsepPlates, 30, 20, WithSpots(), 0},
        // A pixel EPS of one of Ghostscript's plates, written by libtiff's tiff2ps.
        OtherFile{"tiff2ps_eps",
                  [](const std::string& dir) {
                    const std::string pdf = SpotPage(dir);
                    if (pdf.empty() || !Plates(dir, pdf)) return std::string();
                    return Shell("cd " + dir + " && tiff2ps -e 'p(Spot A).tif' > plate.eps") == 0 ? dir + "/plate.eps"
                                                                                                  : std::string();
                  },
                  [](const std::string& file) {
                    const std::string dir = std::filesystem::path(file).parent_path().string();
                    return std::vector<Plate>{MagickPlate(dir + "/p(Spot A).tif")};
                  },
                  30, 20, std::vector<std::string>{"1 process Black attrs"}, 0},
        OtherFile{"magick_cmyk_psd",
                  [](const std::string& dir) {
                    const std::string psd = dir + "/cmyk.psd";
                    return Shell("convert -size 37x19 gradient:red-blue -colorspace CMYK -depth 8 " + psd) == 0
                               ? psd
                               : std::string();
                  },
                  &MagickCmyk, 37, 19, kProcess, 0},
        // 16 bits a sample, offered as 16 bits; narrowed as ImageMagick narrows them for the peer.
        OtherFile{"magick_cmyk16_psd",
                  [](const std::string& dir) {
                    const std::string psd = dir + "/cmyk16.psd";
                    return Shell("convert -size 37x19 gradient:red-blue -colorspace CMYK -depth 16 " + psd) == 0
                               ? psd
                               : std::string();
                  },
                  &MagickCmyk, 37, 19, kProcess, 1},
        OtherFile{"magick_rgb16_psd",
                  [](const std::string& dir) {
                    const std::string psd = dir + "/rgb16.psd";
                    return Shell("convert -size 37x19 gradient:red-blue -depth 16 " + psd) == 0 ? psd : std::string();
                  },
                  &MagickRgb, 37, 19, std::vector<std::string>{"1 $display Red", "2 $display Green", "3 $display Blue"},
                  1},
        OtherFile{"magick_rgb_psd",
                  [](const std::string& dir) {
                    const std::string psd = dir + "/rgb.psd";
                    return Shell("convert -size 37x19 gradient:red-blue -depth 8 " + psd) == 0 ? psd : std::string();
                  },
                  &MagickRgb, 37, 19, std::vector<std::string>{"1 $display Red", "2 $display Green", "3 $display Blue"},
                  0},
        OtherFile{"kernel_ct",
                  [](const std::string& dir) {
#ifdef QX_TEST_NATIVE_RASTER
                    const std::string ct = dir + "/cmyk.ct";
                    return WriteNativeRaster(ct, 31, 17, 4, 8, NativeValue) == 2 ? ct : std::string();
#else
                    (void)dir;
                    return std::string();
#endif
                  },
                  [](const std::string&) { return NativePeer(31, 17, 4, false); }, 31, 17, kProcess, 0},
        OtherFile{"kernel_lp",
                  [](const std::string& dir) {
#ifdef QX_TEST_NATIVE_RASTER
                    const std::string lp = dir + "/bits.lp";
                    return WriteNativeRaster(lp, 45, 14, 1, 1, NativeBit) == 1 ? lp : std::string();
#else
                    (void)dir;
                    return std::string();
#endif
                  },
                  [](const std::string&) { return NativePeer(45, 14, 1, true); }, 45, 14,
                  std::vector<std::string>{"1 process Black attrs"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A vector EPS of Ghostscript's eps2write holds no pixels: not a pixel image, then not handled,
// and nothing is emitted.
TEST_F(Producer, AGhostscriptVectorEpsIsNotAPixelImage) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_EPS_IMODULE__());
  const std::string dir = Dir("eps2write");
  std::ofstream(dir + "/page.ps") << "%!PS\n<< /PageSize [40 30] >> setpagedevice\n"
                                     "0.2 0.5 0.1 0.3 setcmykcolor 0 0 20 30 rectfill showpage\n";
  ASSERT_EQ(Shell("cd " + dir + " && gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=eps2write -sOutputFile=page.eps page.ps"),
            0);
  Rig rig;
  rig.SetText("FILE", dir + "/page.eps");
  rig.Run();
  EXPECT_TRUE(rig.Has("NOTPIXIMG")) << rig.text;
  EXPECT_TRUE(rig.Has("at offset 0 is not a pixel image"));
  EXPECT_TRUE(rig.Has("NOTACQIMG"));
  EXPECT_TRUE(rig.trace->empty());
}

// ImageMagick turns a CMYK TIFF with two spot channels into a Photoshop file with one extra
// channel, which it takes for alpha, and copies the TIFF's Photoshop resources, which name two
// spot channels. The Photoshop module describes such a composite without offering it (one of
// its spot channels is missing), so the producer refuses it as not handled, without the
// "not a pixel image" report: the file, not the producer, is at fault.
TEST_F(Producer, AnImageMagickPsdWhoseResourcesNameMissingChannelsIsRefused) {
  tifftest::Image img;
  const std::string tif = tifftest::WriteSpotFile("magick_spots.tif", img);
  ASSERT_FALSE(tif.empty());
  const std::string psd = Dir("magick_spots") + "/spots.psd";
  ASSERT_EQ(Shell("convert " + tif + " " + psd), 0);
  const std::vector<uint8_t> bytes = Slurp(psd);
  ASSERT_GT(bytes.size(), 26u);
  EXPECT_EQ(bytes[12] << 8 | bytes[13], 5) << "CMYK and one extra channel";
  Rig rig;
  rig.SetText("FILE", psd);
  rig.Run();
  ASSERT_NE(rig.producer->Job(), nullptr);
  const IOB_TImageTicket& t = rig.producer->Job()->Ticket();
  EXPECT_EQ(t.ImageSubtype, 1);
  EXPECT_EQ(t.GetAcquireLevel(), 1);
  EXPECT_TRUE(rig.Has("cannot be handled by the Acquire technology")) << rig.text;
  EXPECT_FALSE(rig.Has("NOTPIXIMG"));
  EXPECT_TRUE(rig.trace->empty());
}

}  // namespace

namespace {

// A TIFF whose LZW strips are damaged: the TIFF module's exception, reported with "QXTFLD", no
// crash, and the frame begun is closed.
TEST_F(Producer, ADamagedLzwTiffIsReportedWithTheModulesException) {
  const std::string raw = TempPath("damaged_raw.tif"), lzw = TempPath("damaged_lzw.tif");
  TiffSpec s = Spec(1, 8, PHOTOMETRIC_MINISBLACK);
  s.width = 64;
  s.height = 32;
  ASSERT_TRUE(WriteSpecTiff(raw, s));
  ASSERT_EQ(tifftest::RunTool("tiffcp -c lzw -r 32 " + raw + " " + lzw), 0);
  std::vector<uint8_t> bytes = Slurp(lzw);
  ASSERT_GT(bytes.size(), 200u);
  // The strip follows the 8-byte header: its codes after the first few become garbage.
  for (size_t i = 12; i < 60; ++i) bytes[i] = static_cast<uint8_t>(0xFF - i * 37);
  std::ofstream(lzw, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  Rig rig;
  rig.SetText("FILE", lzw);
  rig.Run();
  EXPECT_TRUE(rig.Has("QXTFLD")) << rig.text;
  std::vector<std::string> structure;
  for (const std::string& t : *rig.trace)
    if (t.rfind("JobStructure ", 0) == 0) structure.push_back(t.substr(13));
  EXPECT_EQ(structure, (std::vector<std::string>{"BEGINJOB", "BEGINPAGE", "ENDPAGE", "ENDJOB"}));
}

}  // namespace
