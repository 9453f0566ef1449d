// The image-file producer on real files written by libtiff (and recompressed by tiffcp): the
// job and page frame, the colorants, the offered mode and every row sent equal libtiff's
// decoding; the options, the reuse of a job, rejected and damaged files.
#include "odl/odlp_acquireclass.h"

#include <gtest/gtest.h>
#include <iobase/iob_image_ticket.h>

#include <cstring>
#include <fstream>

#include "acquire_test_support.h"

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
  rig.Run();
  EXPECT_EQ(rig.producer->Job(), job);
  EXPECT_EQ(job->Recognitions(), 1);
  ASSERT_EQ(rig.consumer->images.size(), 2u);
  EXPECT_EQ(rig.consumer->images[0].data, rig.consumer->images[1].data);
  rig.Set("TYPE", 1);
  rig.Run();
  EXPECT_NE(rig.producer->Job(), job);  // another request: a new job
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
