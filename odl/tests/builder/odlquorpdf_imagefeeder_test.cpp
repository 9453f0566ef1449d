// The document builder's image feeders: every depth from 1 to 8 bits and 16 bits in every data
// organisation, fed in blocks that split pixels and line groups, read back from the internal
// image and from the CT file through the kernel's CT reader against samples computed directly;
// the data types' value maps, RLE rows, negotiation of both feeders and the samples the final
// subsampling of the external feeder picks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <cstring>
#include <string>
#include <vector>

#include "builder_kernel_test.h"
#include "builder_test_support.h"
#include "ZADaduBase/LWQBitmap.h"
#include "compositing/ict.h"
#include "geometry/ictio.h"
#include "libgro/ctlp.h"
#include "libgro/gro_imagetable.h"
#include "libgro/grofio.h"
#include "model/ink.h"
#include "odlquorpdf_imagefeeder.h"

#include <tiffio.h>

namespace {

// Packs samples of bits (16: big-endian words) into rows of units: a unit is one row of all
// planes (pixel-interleaved), one line per plane of a row (line-interleaved) or one plane line
// (plane-interleaved); every line or pixel row begins on a byte.
std::vector<uint8_t> Pack(const std::vector<uint32_t>& samples, int bits, int rows, int columns, int planes,
                          int organisation) {
  std::vector<uint8_t> out;
  auto line = [&](const std::vector<uint32_t>& values) {
    uint64_t acc = 0;
    int held = 0;
    for (uint32_t v : values) {
      acc = (acc << bits) | v;
      held += bits;
      while (held >= 8) {
        out.push_back(uint8_t(acc >> (held - 8)));
        held -= 8;
      }
    }
    if (held > 0) out.push_back(uint8_t(acc << (8 - held)));
  };
  // samples[(row * columns + column) * planes + plane]
  auto at = [&](int r, int c, int p) { return samples[(size_t(r) * columns + c) * planes + p]; };
  std::vector<uint32_t> values;
  if (organisation == ODL_PIXEL_INTERLEAVED) {
    for (int r = 0; r < rows; ++r) {
      values.clear();
      for (int c = 0; c < columns; ++c)
        for (int p = 0; p < planes; ++p) values.push_back(at(r, c, p));
      line(values);
    }
  } else if (organisation == ODL_LINE_INTERLEAVED) {
    for (int r = 0; r < rows; ++r)
      for (int p = 0; p < planes; ++p) {
        values.clear();
        for (int c = 0; c < columns; ++c) values.push_back(at(r, c, p));
        line(values);
      }
  } else {
    for (int p = 0; p < planes; ++p)
      for (int r = 0; r < rows; ++r) {
        values.clear();
        for (int c = 0; c < columns; ++c) values.push_back(at(r, c, p));
        line(values);
      }
  }
  return out;
}

// The byte a sample of bits becomes: the full scale kept, 16 bits narrowed to the high byte.
uint8_t Expected(uint32_t v, int bits) {
  if (bits == 16) return uint8_t(v >> 8);
  if (bits == 8) return uint8_t(v);
  const uint32_t max = (1u << bits) - 1;
  return uint8_t((v * 255 + max / 2) / max);
}

// Feeds data in blocks of lengths drawn from the generator (1 to 7 bytes, then larger), so that
// blocks end inside pixels, lines and line groups.
template <class Feeder>
void FeedInPieces(Feeder& feeder, const std::vector<uint8_t>& data, unsigned seed) {
  std::mt19937 random(seed);
  size_t at = 0;
  while (at < data.size()) {
    const size_t n = std::min(data.size() - at, size_t(1 + random() % 13));
    ASSERT_EQ(feeder.Feed(data.data() + at, int32_t(n)), int32_t(n));
    at += n;
  }
}

std::vector<uint32_t> RandomSamples(size_t count, int bits, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint32_t> s(count);
  const uint32_t max = bits == 16 ? 0xFFFFu : (1u << bits) - 1;
  for (auto& v : s) v = random() % (max + 1);
  return s;
}

class OdlQuorPdfImageFeeder : public BuilderJobTest {
 protected:
  OdlQuorPdfImageFeeder() : BuilderJobTest("imagefeeder") {}
  std::string File(const std::string& name) const { return (folder / name).string(); }

  // Every row of a CT file through the CT reader, pixel-interleaved.
  std::vector<std::vector<uint8_t>> ReadCt(const std::string& path, int rows, int* columns, int* planes) {
    std::vector<std::vector<uint8_t>> out;
    int32_t length = 0, colours = 0;
    if (ct_lp_open(path.c_str(), &length, &colours, 1) != 2) {
      ADD_FAILURE() << "cannot read " << path;
      return out;
    }
    *columns = length;
    *planes = colours;
    std::vector<uint8_t> line(size_t(length) * size_t(colours));
    for (int r = 0; r < rows && ct_lp_read_line(line.data(), int32_t(line.size())) == 0; ++r) out.push_back(line);
    ct_lp_close();
    return out;
  }
};

// Every depth and organisation into the internal image, blocks of random lengths.
TEST_F(OdlQuorPdfImageFeeder, InternalStoresEveryDepthAndOrganisation) {
  const int rows = 5, columns = 7;
  for (int bits : {1, 2, 3, 4, 5, 6, 7, 8, 16})
    for (int planes : {1, 3})
      for (int organisation : {ODL_PIXEL_INTERLEAVED, ODL_LINE_INTERLEAVED, ODL_PLANE_INTERLEAVED}) {
        SCOPED_TRACE(testing::Message() << bits << " bits, " << planes << " planes, organisation " << organisation);
        const auto samples = RandomSamples(size_t(rows) * columns * planes, bits, unsigned(bits * 31 + planes));
        const auto data = Pack(samples, bits, rows, columns, planes, organisation);
        LWQ_ImageFeederInternal feeder(job->builder);
        feeder.SetPlanes(planes);
        feeder.SetVerticalSize(10);
        feeder.SetHorizontalSize(14);
        LWQ_ImageMode mode;
        mode.rows = rows;
        mode.columns = columns;
        mode.bits = bits;
        mode.organisation = organisation;
        ASSERT_TRUE(feeder.Start(mode));
        EXPECT_EQ(feeder.Remaining(), int32_t(data.size()));
        FeedInPieces(feeder, data, unsigned(organisation + bits));
        EXPECT_EQ(feeder.Remaining(), 0);
        ICT_Image* image = feeder.TakeImage();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(ICT_get_width(image), columns);
        EXPECT_EQ(ICT_get_height(image), rows);
        EXPECT_EQ(ICT_get_vsize(image), 100000);
        for (int p = 0; p < planes; ++p)
          for (int r = 0; r < rows; ++r) {
            std::vector<uint8_t> line(columns + 8);
            if (bits == 1) {
              ASSERT_TRUE(ICT_get_bit_line(image, r, p + 1, line.data()));
              for (int c = 0; c < columns; ++c)
                EXPECT_EQ((line[c >> 3] >> (7 - (c & 7))) & 1, int(samples[(size_t(r) * columns + c) * planes + p]))
                    << "plane " << p << " row " << r << " column " << c;
            } else {
              ASSERT_TRUE(ICT_get_byte_line(image, r, p + 1, 0, line.data()));
              for (int c = 0; c < columns; ++c)
                ASSERT_EQ(line[c], Expected(samples[(size_t(r) * columns + c) * planes + p], bits))
                    << "plane " << p << " row " << r << " column " << c;
            }
          }
        ICT_delete(&image);
      }
}

// The value maps of the data types and the expansion cases by hand.
TEST_F(OdlQuorPdfImageFeeder, DataTypesMapAndExpand) {
  struct Case {
    int bits, columns, dataType;
    std::vector<uint8_t> in, out;
  };
  const std::vector<Case> cases = {
      {4, 3, ODL_BASIC, {0x12, 0x30}, {17, 34, 51}},
      {4, 3, ODL_BASIC_INVERTED, {0x12, 0x30}, {238, 221, 204}},
      {2, 4, ODL_BASIC, {0x1B}, {0, 85, 170, 255}},
      {8, 4, ODL_REDUCED, {0, 127, 254, 255}, {0, 128, 255, 0}},
      {8, 3, ODL_REDUCED_INVERTED, {0, 254, 255}, {255, 0, 0}},
      {8, 2, ODL_BASIC_INVERTED, {0, 200}, {255, 55}},
      {1, 10, ODL_BASIC_INVERTED, {0xF0, 0x00}, {0x0F, 0xFF}},
      {16, 2, ODL_BASIC, {0xAB, 0xCD, 0x01, 0xFF}, {0xAB, 0x01}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, type " << c.dataType);
    LWQ_ImageConverter converter;
    LWQ_ImageMode mode;
    mode.rows = 1;
    mode.columns = c.columns;
    mode.bits = c.bits;
    mode.dataType = c.dataType;
    ASSERT_TRUE(converter.Configure(mode, 1, 0));
    std::vector<uint8_t> got;
    auto sink = [](void* context, int32_t, int32_t, const uint8_t* data, int32_t length) {
      static_cast<std::vector<uint8_t>*>(context)->assign(data, data + length);
    };
    EXPECT_EQ(converter.Feed(c.in.data(), int32_t(c.in.size()), sink, &got), int32_t(c.in.size()));
    EXPECT_EQ(got, c.out);
  }
}

// An RLE row of runs, an inverted one and a last start without end.
TEST_F(OdlQuorPdfImageFeeder, RleRowsDecode) {
  struct Case {
    int dataType;
    std::vector<uint32_t> runs;
    std::vector<uint8_t> bits;
  };
  const std::vector<Case> cases = {
      {ODL_RLE, {2, 5}, {0x38, 0x00}},
      {ODL_RLE, {0, 1, 8}, {0x80, 0xC0}},
      {ODL_RLE_INVERTED, {2, 5}, {0xC7, 0xFF}},
      {ODL_RLE, {3, 99}, {0x1F, 0xC0}},
  };
  for (const auto& c : cases) {
    LWQ_ImageConverter converter;
    LWQ_ImageMode mode;
    mode.rows = 2;
    mode.columns = 10;
    mode.bits = 1;
    mode.dataType = c.dataType;
    ASSERT_TRUE(converter.Configure(mode, 1, 0));
    std::vector<uint8_t> got;
    auto sink = [](void* context, int32_t, int32_t, const uint8_t* data, int32_t length) {
      static_cast<std::vector<uint8_t>*>(context)->assign(data, data + length);
    };
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.runs.data());
    converter.Feed(bytes, int32_t(c.runs.size() * 4), sink, &got);
    EXPECT_EQ(got, c.bits);
    EXPECT_FALSE(converter.Complete());
  }
}

// An alpha plane passes the value map unchanged, in each organisation.
TEST_F(OdlQuorPdfImageFeeder, AlphaPlaneIsNotMapped) {
  for (int organisation : {ODL_PIXEL_INTERLEAVED, ODL_LINE_INTERLEAVED, ODL_PLANE_INTERLEAVED}) {
    LWQ_ImageFeederInternal feeder(job->builder);
    feeder.SetPlanes(2);
    feeder.SetVerticalSize(1);
    feeder.SetHorizontalSize(2);
    LWQ_ImageMode mode;
    mode.rows = 1;
    mode.columns = 2;
    mode.alpha = ODL_ALPHA_PREMULTIPLIED;
    mode.organisation = organisation;
    mode.dataType = ODL_BASIC_INVERTED;
    ASSERT_TRUE(feeder.Start(mode));
    // colour 10, 20; alpha 200, 100
    const std::vector<uint8_t> data = organisation == ODL_PIXEL_INTERLEAVED ? std::vector<uint8_t>{10, 200, 20, 100}
                                                                            : std::vector<uint8_t>{10, 20, 200, 100};
    feeder.Feed(data.data(), 4);
    ICT_Image* image = feeder.TakeImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(ICT_get_mode(image), 1 | ICT_MODE_ALPHA);
    // Read as stored (premultiplied).
    uint8_t line[2];
    ASSERT_TRUE(ICT_get_byte_line(image, 0, 1, 1, line));
    EXPECT_EQ(line[0], 245);
    EXPECT_EQ(line[1], 235);
    ASSERT_TRUE(ICT_get_byte_line(image, 0, 2, 0, line));
    EXPECT_EQ(line[0], 200);
    EXPECT_EQ(line[1], 100);
    ICT_delete(&image);
  }
}

// Four process inks make a CMYK internal image; an image that is short of data is completed.
TEST_F(OdlQuorPdfImageFeeder, InternalColourModeAndIncompleteImage) {
  LWQ_ImageFeederInternal feeder(job->builder);
  feeder.SetPlanes(4);
  feeder.SetVerticalSize(1);
  feeder.SetHorizontalSize(1);
  const char* names[] = {"C", "M", "Y", "K"};
  for (int i = 0; i < 4; ++i) {
    INK* ink = INK_create_process(names[i]);
    feeder.SetPlaneInk(i, ink);
    INK_free(&ink);
  }
  LWQ_ImageMode mode;
  mode.rows = 2;
  mode.columns = 2;
  ASSERT_TRUE(feeder.Start(mode));
  EXPECT_FALSE(feeder.Start(mode));  // one image at a time
  EXPECT_EQ(ICT_get_mode(feeder.Image()), 4);
  const std::vector<uint8_t> data(12, 7);
  feeder.Feed(data.data(), 12);
  EXPECT_EQ(feeder.Remaining(), 4);
  // Completed with what arrived: the second row's second pixel never did and is padded.
  ICT_Image* image = feeder.TakeImage();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(feeder.Remaining(), 0);
  uint8_t line[2];
  for (int plane = 1; plane <= 4; ++plane) {
    ASSERT_TRUE(ICT_get_byte_line(image, 0, plane, 0, line)) << plane;
    EXPECT_EQ(line[0], 7) << plane;
    EXPECT_EQ(line[1], 7) << plane;
    ASSERT_TRUE(ICT_get_byte_line(image, 1, plane, 0, line)) << plane;
    EXPECT_EQ(line[0], 7) << plane;
    EXPECT_EQ(line[1], 0) << plane;
  }
  ICT_delete(&image);
}

// The internal feeder's subsampling takes the source sample at the stored sample's centre.
TEST_F(OdlQuorPdfImageFeeder, InternalSubsamplingPicksCentres) {
  LWQ_ImageFeederInternal feeder(job->builder);
  feeder.SetPlanes(1);
  feeder.SetFinalResolution(300);
  // 8 x 12 pixels over 8 x 12 / 600 inches: 600 ppi.
  feeder.SetVerticalSize(8 * 25.4 / 600);
  feeder.SetHorizontalSize(12 * 25.4 / 600);
  LWQ_ImageMode mode;
  mode.rows = 8;
  mode.columns = 12;
  ASSERT_TRUE(feeder.Start(mode));
  std::vector<uint8_t> data(96);
  for (int i = 0; i < 96; ++i) data[i] = uint8_t(i);
  FeedInPieces(feeder, data, 5);
  ICT_Image* image = feeder.TakeImage();
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(ICT_get_height(image), 4);
  ASSERT_EQ(ICT_get_width(image), 6);
  for (int y = 0; y < 4; ++y) {
    uint8_t line[6];
    ASSERT_TRUE(ICT_get_byte_line(image, y, 1, 0, line));
    for (int x = 0; x < 6; ++x) EXPECT_EQ(line[x], uint8_t((2 * y + 0) * 12 + 2 * x + 0)) << y << "," << x;
  }
  ICT_delete(&image);
}

// Every depth into a CT file, pixel- and line-interleaved, read back through the CT reader.
TEST_F(OdlQuorPdfImageFeeder, ExternalWritesEveryDepthToCt) {
  const int rows = 4, columns = 9;
  for (int bits : {2, 3, 4, 5, 6, 7, 8, 16})
    for (int planes : {1, 4})
      for (int organisation : {ODL_PIXEL_INTERLEAVED, ODL_LINE_INTERLEAVED}) {
        SCOPED_TRACE(testing::Message() << bits << " bits, " << planes << " planes, organisation " << organisation);
        const auto samples = RandomSamples(size_t(rows) * columns * planes, bits, unsigned(bits + 7 * planes));
        const auto data = Pack(samples, bits, rows, columns, planes, organisation);
        const std::string path = File("ext" + std::to_string(bits) + "_" + std::to_string(planes) + ".ct");
        {
          LWQ_ImageFeederExternal feeder(job->builder);
          feeder.SetPlanes(planes);
          feeder.SetVerticalSize(4);
          feeder.SetHorizontalSize(9);
          feeder.SetFileName(path.c_str());
          feeder.SetColourMode(planes == 4 ? 4 : 0);
          LWQ_ImageMode mode;
          mode.rows = rows;
          mode.columns = columns;
          mode.bits = bits;
          mode.organisation = organisation;
          ASSERT_TRUE(feeder.Start(mode));
          EXPECT_EQ(feeder.FileKind(), 2);
          EXPECT_EQ(feeder.Remaining(), int32_t(data.size()));
          FeedInPieces(feeder, data, unsigned(bits * 3 + organisation));
          EXPECT_EQ(feeder.Remaining(), 0);
          ASSERT_TRUE(feeder.Finish());
        }
        int gotColumns = 0, gotPlanes = 0;
        const auto got = ReadCt(path, rows, &gotColumns, &gotPlanes);
        ASSERT_EQ(got.size(), size_t(rows));
        ASSERT_EQ(gotColumns, columns);
        ASSERT_EQ(gotPlanes, planes);
        for (int r = 0; r < rows; ++r)
          for (int i = 0; i < columns * planes; ++i)
            ASSERT_EQ(got[r][i], Expected(samples[size_t(r) * columns * planes + i], bits))
                << "row " << r << " sample " << i;
      }
}

// Final subsampling picks samples: output row w is the input row i at which (w x input rows) /
// output rows first falls below i, output pixel k the input pixel trunc(k x step) of
// pixel-interleaved data and round(k x step) of line-interleaved data (step = input columns /
// output columns); the rows and columns picked are tabled by hand. 400 ppi stays as it is.
TEST_F(OdlQuorPdfImageFeeder, FinalSubsamplingPicksSamples) {
  struct Case {
    const char* what;
    double vppi, hppi;
    int rows, columns, organisation;
    std::vector<int> pickedRows, pickedColumns;
  };
  const std::vector<Case> cases = {
      {"600 ppi", 600, 600, 12, 18, ODL_PIXEL_INTERLEAVED, {1, 3, 5, 7, 9, 11}, {0, 2, 4, 6, 8, 10, 12, 14, 16}},
      {"600 ppi by lines",
       600,
       600,
       12,
       18,
       ODL_LINE_INTERLEAVED,
       {1, 3, 5, 7, 9, 11},
       {0, 2, 4, 6, 8, 10, 12, 14, 16}},
      {"900 ppi", 900, 900, 9, 6, ODL_PIXEL_INTERLEAVED, {1, 4, 7}, {0, 3}},
      // A step of 2.5: truncated for pixels, rounded (half away from zero) for lines.
      {"step 2.5", 600, 750, 6, 10, ODL_PIXEL_INTERLEAVED, {1, 3, 5}, {0, 2, 5, 7}},
      {"step 2.5 by lines", 600, 750, 6, 10, ODL_LINE_INTERLEAVED, {1, 3, 5}, {0, 3, 5, 8}},
      // Five rows to two: rows 1 and 3; seven to three: 1, 3 and 5 (the last output row from
      // the rule's third pick, the seventh row unused).
      {"5 rows", 750, 600, 5, 12, ODL_PIXEL_INTERLEAVED, {1, 3}, {0, 2, 4, 6, 8, 10}},
      {"7 rows", 700, 600, 7, 12, ODL_PIXEL_INTERLEAVED, {1, 3, 5}, {0, 2, 4, 6, 8, 10}},
      // Unequal resolutions: each direction goes to the final resolution, the one below it
      // sampled up (150 ppi columns doubled; 150 ppi rows each made twice).
      {"600 x 150 ppi", 600, 150, 12, 4, ODL_PIXEL_INTERLEAVED, {1, 3, 5, 7, 9, 11}, {0, 0, 1, 1, 2, 2, 3, 3}},
      {"600 x 150 ppi by lines", 600, 150, 12, 4, ODL_LINE_INTERLEAVED, {1, 3, 5, 7, 9, 11}, {0, 1, 1, 2, 2, 3, 3, 3}},
      {"150 x 600 ppi", 150, 600, 4, 12, ODL_PIXEL_INTERLEAVED, {0, 0, 1, 1, 2, 2, 3, 3}, {0, 2, 4, 6, 8, 10}},
      // One row: its one output row is that row.
      {"one row", 600, 600, 1, 12, ODL_PIXEL_INTERLEAVED, {0}, {0, 2, 4, 6, 8, 10}},
      // Sampled up, the columns alone would make the image larger than it came (3 x 60 for
      // 12 x 2): each direction keeps at most its input size.
      {"never larger than it came", 1200, 10, 12, 2, ODL_PIXEL_INTERLEAVED, {1, 5, 9}, {0, 1}},
      {"400 ppi",
       400,
       400,
       8,
       12,
       ODL_PIXEL_INTERLEAVED,
       {0, 1, 2, 3, 4, 5, 6, 7},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int planes = 3;
    const auto samples = RandomSamples(size_t(c.rows) * c.columns * planes, 8, unsigned(17 + n));
    const auto data = Pack(samples, 8, c.rows, c.columns, planes, c.organisation);
    const std::string path = File("sub" + std::to_string(n++) + ".ct");
    testing::internal::CaptureStdout();
    {
      LWQ_ImageFeederExternal feeder(job->builder);
      feeder.SetPlanes(planes);
      feeder.SetFinalResolution(300);
      feeder.SetVerticalSize(c.rows * 25.4 / c.vppi);
      feeder.SetHorizontalSize(c.columns * 25.4 / c.hppi);
      feeder.SetFileName(path.c_str());
      feeder.SetColourMode(1);
      LWQ_ImageMode mode;
      mode.rows = c.rows;
      mode.columns = c.columns;
      mode.organisation = c.organisation;
      ASSERT_TRUE(feeder.Start(mode));
      EXPECT_EQ(feeder.OutputRows(), int32_t(c.pickedRows.size()));
      EXPECT_EQ(feeder.OutputColumns(), int32_t(c.pickedColumns.size()));
      FeedInPieces(feeder, data, 3);
      ASSERT_TRUE(feeder.Finish());
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("START SUBSAMPLE FINAL") != std::string::npos, std::max(c.vppi, c.hppi) > 450) << out;
    const size_t outRows = c.pickedRows.size(), outColumns = c.pickedColumns.size();
    int gotColumns = 0, gotPlanes = 0;
    const auto got = ReadCt(path, int(outRows), &gotColumns, &gotPlanes);
    ASSERT_EQ(got.size(), outRows);
    ASSERT_EQ(gotColumns, int(outColumns));
    for (size_t y = 0; y < outRows; ++y)
      for (size_t x = 0; x < outColumns; ++x)
        for (int p = 0; p < planes; ++p) {
          const size_t r = size_t(c.pickedRows[y]), k = size_t(c.pickedColumns[x]);
          ASSERT_EQ(got[y][x * planes + size_t(p)], samples[(r * size_t(c.columns) + k) * planes + size_t(p)])
              << y << "," << x << "," << p;
        }
  }
}

// With the proxy switch the external feeder stores a small preview of the image in the file as
// one more image (kind 4 of a colour mode, 2 grey): 72 ppi from 150 ppi on, 35 from 72, below
// that only for files of named inks (at most 35), bitmaps of one plane from 300 ppi on at an
// eighth; none without the switch. The proxy of an image of one colour holds that colour.
TEST_F(OdlQuorPdfImageFeeder, ProxiesByResolution) {
  struct Case {
    const char* what;
    int ppi, rows, columns, bits, planes, level;
    bool on;
    int proxyRows, proxyColumns, kind;  // 0 rows: no proxy
  };
  const Case cases[] = {
      {"CMYK at 300 ppi", 300, 60, 90, 8, 4, 4, true, 14, 22, 4},
      {"grey at 100 ppi", 100, 50, 40, 8, 1, 0, true, 18, 14, 2},
      {"grey 4 bits at 100 ppi", 100, 50, 40, 4, 1, 0, true, 18, 14, 2},
      {"grey at 60 ppi", 60, 30, 30, 8, 1, 0, true, 0, 0, 0},
      {"two inks at 60 ppi", 60, 30, 30, 8, 2, 1, true, 18, 18, 4},
      {"two inks at 20 ppi", 20, 30, 30, 8, 2, 1, true, 30, 30, 4},
      {"bitmap at 400 ppi", 400, 64, 80, 1, 1, 0, true, 8, 10, 2},
      {"bitmap at 200 ppi", 200, 64, 80, 1, 1, 0, true, 0, 0, 0},
      {"CMYK without the switch", 300, 60, 90, 8, 4, 4, false, 0, 0, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One colour: plane p at 40 + 60 p of the full scale, a bitmap all set.
    const uint32_t max = (1u << c.bits) - 1;
    std::vector<uint32_t> samples(size_t(c.rows) * c.columns * c.planes);
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] = c.bits == 1 ? 1 : uint32_t((40 + 60 * (i % c.planes)) * max / 255);
    const auto data = Pack(samples, c.bits, c.rows, c.columns, c.planes, ODL_PIXEL_INTERLEAVED);
    const std::string path = File("proxy" + std::to_string(n++) + (c.bits == 1 ? ".lp" : ".ct"));
    {
      LWQ_ImageFeederExternal feeder(job->builder);
      feeder.SetPlanes(c.planes);
      feeder.SetVerticalSize(c.rows * 25.4 / c.ppi);
      feeder.SetHorizontalSize(c.columns * 25.4 / c.ppi);
      feeder.SetFileName(path.c_str());
      feeder.SetColourMode(c.level);
      feeder.SetProxy(c.on);
      LWQ_ImageMode mode;
      mode.rows = c.rows;
      mode.columns = c.columns;
      mode.bits = c.bits;
      ASSERT_TRUE(feeder.Start(mode));
      EXPECT_EQ(feeder.Proxy() != nullptr, c.proxyRows > 0);
      FeedInPieces(feeder, data, 5);
      ASSERT_TRUE(feeder.Finish());
    }
    // The image itself is read as before.
    if (c.bits != 1) {
      int gotColumns = 0, gotPlanes = 0;
      EXPECT_EQ(ReadCt(path, c.rows, &gotColumns, &gotPlanes).size(), size_t(c.rows));
      EXPECT_EQ(gotColumns, c.columns);
    }
    ASSERT_EQ(gro_open_file(path.c_str(), 0x100000), 1);
    const int found = gro_find_image(c.kind > 0 ? c.kind : -1, -1, 1);
    // The proxy's own header: its rows, columns and the image's placed size.
    uint8_t header[kGRO_HeaderSize] = {};
    const int headerRead = found >= 1 ? gro_get_header_info(nullptr, found, header) : 0;
    gro_discard();
    if (c.proxyRows == 0) {
      EXPECT_LT(found, 1);
      continue;
    }
    ASSERT_GE(found, 1);
    ASSERT_EQ(headerRead, 1);
    EXPECT_EQ(GRO_header_long(header + kGRO_hNROWS), c.proxyRows);
    EXPECT_EQ(GRO_header_long(header + kGRO_hNCOLS), c.proxyColumns);
    EXPECT_EQ(GRO_header_long(header + kGRO_hVSIZE), std::lround(c.rows * 254000.0 / c.ppi));
    // The kernel's loader does not read an inner image of named inks back (its reader looks for
    // an image table the inner image has not): the pixels are compared for the other modes.
    if (c.level == 1) continue;
    ICT_Image* proxy = ICT_load_file(path.c_str(), found);
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(ICT_get_height(proxy), c.proxyRows);
    EXPECT_EQ(ICT_get_width(proxy), c.proxyColumns);
    EXPECT_EQ(ICT_get_vsize(proxy), std::lround(c.rows * 254000.0 / c.ppi));  // the image's placed size
    std::vector<uint8_t> line(size_t(c.proxyColumns));
    const int planes = c.bits == 1 ? 1 : c.planes;
    for (int p = 0; p < planes; ++p) {
      const int expected = c.bits == 1 ? 255 : int(Expected((40 + 60 * p) * max / 255, c.bits));
      for (int r = 0; r < c.proxyRows; ++r) {
        ASSERT_TRUE(ICT_get_byte_line(proxy, r, p + 1, 0, line.data()));
        for (int x = 0; x < c.proxyColumns; ++x)
          ASSERT_NEAR(line[size_t(x)], expected, 1) << "plane " << p << " row " << r << " column " << x;
      }
    }
    ICT_delete(&proxy);
  }
}

// Negotiation of both feeders.
TEST_F(OdlQuorPdfImageFeeder, Negotiation) {
  OfferedDataMode offered{4, 4, 1, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  RequestedDataMode requested{};
  {
    LWQ_ImageFeederExternal external(job->builder);
    external.SetPlanes(2);
    EXPECT_EQ(external.Negotiate(&offered, &requested), ODL_RequestDataOrganisationChange);
    EXPECT_EQ(requested.organisation, ODL_PLANE_INTERLEAVED);
    EXPECT_FALSE(external.HandedOver());
    EXPECT_EQ(external.Negotiate(&offered, &requested), ODL_RefuseImage);
    EXPECT_TRUE(external.HandedOver());
    // Offered plane by plane after the request, the bitmap still goes to the internal feeder.
    offered.organisation = ODL_PLANE_INTERLEAVED;
    EXPECT_EQ(external.Negotiate(&offered, &requested), ODL_RefuseImage);
    EXPECT_TRUE(external.HandedOver());
    external.Reset();
    EXPECT_FALSE(external.HandedOver());
    // Multi-bit plane-interleaved: asked once for pixels, then refused.
    offered.bitsPerSample = 8;
    EXPECT_EQ(external.Negotiate(&offered, &requested), ODL_RequestDataOrganisationChange);
    EXPECT_EQ(requested.organisation, ODL_PIXEL_INTERLEAVED);
    EXPECT_EQ(external.Negotiate(&offered, &requested), ODL_RefuseImage);
    EXPECT_FALSE(external.HandedOver());
    offered.organisation = ODL_PIXEL_INTERLEAVED;
    EXPECT_EQ(external.Negotiate(&offered, &requested), ODL_AcceptImageAsIs);
    // An image mask of several bits cannot be written.
    external.SetPlanes(1);
    external.SetImageType(ODL_IMAGE_MASK);
    EXPECT_EQ(external.Negotiate(&offered, &requested), ODL_RefuseImage);
    // A selected plane asks for that plane alone.
    external.SetImageType(ODL_SINGLE_TONE);
    external.SetPlanes(3);
    external.SetSelectedPlane(2);
    uint32_t planes[3] = {1, 1, 1};
    requested.planesOfInterest = planes;
    EXPECT_EQ(external.Negotiate(&offered, &requested), ODL_RequestPlanesOfInterest);
    EXPECT_EQ(planes[0], 0u);
    EXPECT_EQ(planes[1], 1u);
    EXPECT_EQ(planes[2], 0u);
  }
  {
    LWQ_ImageFeederInternal internal(job->builder);
    internal.SetPlanes(2);
    offered.bitsPerSample = 1;
    offered.organisation = ODL_PIXEL_INTERLEAVED;
    EXPECT_EQ(internal.Negotiate(&offered, &requested), ODL_RequestDataOrganisationChange);
    EXPECT_EQ(requested.organisation, ODL_PLANE_INTERLEAVED);
    EXPECT_EQ(internal.Negotiate(&offered, &requested), ODL_RequestDataOrganisationChange);
    EXPECT_EQ(requested.organisation, ODL_LINE_INTERLEAVED);
    offered.bitsPerSample = 8;
    EXPECT_EQ(internal.Negotiate(&offered, &requested), ODL_AcceptImageAsIs);
  }
}

// In bitmap mode a 1-bit image fills a bitmap whose bits run from the lowest, split blocks too.
TEST_F(OdlQuorPdfImageFeeder, BitmapModeFillsTheBitmap) {
  const int rows = 3, columns = 10;
  const auto samples = RandomSamples(size_t(rows) * columns, 1, 9);
  const auto data = Pack(samples, 1, rows, columns, 1, ODL_PIXEL_INTERLEAVED);
  LWQ_ImageFeederExternal feeder(job->builder);
  feeder.SetPlanes(1);
  feeder.SetBitmapMode(true);
  LWQ_ImageMode mode;
  mode.rows = rows;
  mode.columns = columns;
  mode.bits = 1;
  ASSERT_TRUE(feeder.Start(mode));
  EXPECT_EQ(feeder.FileKind(), 3);
  FeedInPieces(feeder, data, 2);
  EXPECT_EQ(feeder.Remaining(), 0);
  EXPECT_TRUE(feeder.Finish());
  LWQ_TBitmap* bitmap = feeder.TakeBitmap();
  ASSERT_NE(bitmap, nullptr);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      EXPECT_EQ((bitmap->data[r * bitmap->rowBytes + (c >> 3)] >> (c & 7)) & 1, int(samples[size_t(r) * columns + c]))
          << r << "," << c;
  LWQ_BitmapFree(&bitmap);
  mode.bits = 8;
  EXPECT_FALSE(feeder.Start(mode));
}

// Data beyond the image is cut; a file that cannot be made fails the start.
TEST_F(OdlQuorPdfImageFeeder, ExternalExcessAndOpenFailure) {
  const std::string path = File("excess.ct");
  {
    LWQ_ImageFeederExternal feeder(job->builder);
    feeder.SetPlanes(1);
    feeder.SetVerticalSize(1);
    feeder.SetHorizontalSize(1);
    feeder.SetFileName(path.c_str());
    feeder.SetOpiText("orig.tif");
    LWQ_ImageMode mode;
    mode.rows = 2;
    mode.columns = 3;
    ASSERT_TRUE(feeder.Start(mode));
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(feeder.Feed(data.data(), 8), 6);
    ASSERT_TRUE(feeder.Finish());
  }
  int columns = 0, planes = 0;
  const auto rows = ReadCt(path, 2, &columns, &planes);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][2], 6);
  // The OPI text is the file's extended text.
  ASSERT_EQ(gro_open(path.c_str(), 1, 0, -1), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(gro_header() + 128), "orig.tif");
  gro_close();
  LWQ_ImageFeederExternal feeder(job->builder);
  feeder.SetPlanes(1);
  feeder.SetFileName(File("no/such/folder/x.ct").c_str());
  LWQ_ImageMode mode;
  mode.rows = 1;
  mode.columns = 1;
  EXPECT_FALSE(feeder.Start(mode));
  EXPECT_EQ(feeder.FileKind(), 0);
}

// Rows the caller's blocks hold are written from there: the rows that never arrived repeat the
// last one fed after its block is gone (each block here is freed when it has been fed), also when
// that row was completed from two blocks, and with and without a map of the samples (the
// inverted data type converts into the feeder's own row).
TEST_F(OdlQuorPdfImageFeeder, ExternalRepeatsTheLastRowAfterItsBlockIsGone) {
  const int rows = 6, columns = 9, fed = 3;
  for (int planes : {1, 4})
    for (int dataType : {ODL_BASIC, ODL_BASIC_INVERTED}) {
      SCOPED_TRACE(testing::Message() << planes << " planes, data type " << dataType);
      const size_t row = size_t(columns) * size_t(planes);
      const auto samples = RandomSamples(row * fed, 8, unsigned(planes + dataType));
      const std::string path = File("repeat" + std::to_string(planes) + "_" + std::to_string(dataType) + ".ct");
      {
        LWQ_ImageFeederExternal feeder(job->builder);
        feeder.SetPlanes(planes);
        feeder.SetVerticalSize(6);
        feeder.SetHorizontalSize(9);
        feeder.SetFileName(path.c_str());
        feeder.SetColourMode(planes == 4 ? 4 : 0);
        LWQ_ImageMode mode;
        mode.rows = rows;
        mode.columns = columns;
        mode.dataType = dataType;
        ASSERT_TRUE(feeder.Start(mode));
        auto feed = [&](size_t from, size_t count) {
          std::vector<uint8_t> block(count);
          for (size_t i = 0; i < count; ++i) block[i] = uint8_t(samples[from + i]);
          ASSERT_EQ(feeder.Feed(block.data(), int32_t(count)), int32_t(count));
        };
        feed(0, row);                // a whole row
        feed(row, row + 5);          // a whole row and the start of the next
        feed(2 * row + 5, row - 5);  // the rest of it
        ASSERT_TRUE(feeder.Finish());
      }
      int gotColumns = 0, gotPlanes = 0;
      const auto got = ReadCt(path, rows, &gotColumns, &gotPlanes);
      ASSERT_EQ(got.size(), size_t(rows));
      for (int r = 0; r < rows; ++r)
        for (size_t i = 0; i < row; ++i) {
          const uint8_t v = uint8_t(samples[size_t(std::min(r, fed - 1)) * row + i]);
          ASSERT_EQ(got[size_t(r)][i], dataType == ODL_BASIC ? v : uint8_t(255 - v)) << "row " << r << " sample " << i;
        }
    }
}

// TIFFs ImageMagick writes at 2, 4, 8 and 16 bits, grey and RGB, contiguous and in separate
// planes: the rows libtiff reads, fed as they are (16-bit words big-endian, as the stream gives
// them), give the samples of libtiff's own RGBA decoding (its 16-bit RGB rounds, so within 1;
// RGB below 8 bits it does not decode).
TEST_F(OdlQuorPdfImageFeeder, TiffSamplesEqualLibtiff) {
  for (int bits : {2, 4, 8, 16})
    for (const char* kind : {"grey", "rgb", "rgbplanes"}) {
      // libtiff's RGBA decoding takes RGB at 8 and 16 bits only.
      if (std::string(kind) != "grey" && bits < 8) continue;
      SCOPED_TRACE(testing::Message() << bits << " bits " << kind);
      const std::string path = File(std::string(kind) + std::to_string(bits) + ".tif");
      const std::string type = std::string(kind) == "grey" ? "-colorspace Gray" : "-type TrueColor";
      const std::string planes = std::string(kind) == "rgbplanes" ? " -interlace Plane" : "";
      const std::string command = "convert -seed 7 -size 13x7 plasma: " + type + " -depth " + std::to_string(bits) +
                                  planes + " -compress none '" + path + "' >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0) GTEST_SKIP() << "ImageMagick's convert is not available";
      TIFF* tif = TIFFOpen(path.c_str(), "r");
      ASSERT_NE(tif, nullptr);
      uint32_t width = 0, height = 0;
      uint16_t bps = 0, spp = 1, config = PLANARCONFIG_CONTIG;
      TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
      TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
      TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
      TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
      TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &config);
      ASSERT_EQ(int(bps), bits);
      std::vector<uint8_t> data, line(size_t(TIFFScanlineSize(tif)));
      const int passes = config == PLANARCONFIG_SEPARATE ? spp : 1;
      for (int sample = 0; sample < passes; ++sample)
        for (uint32_t r = 0; r < height; ++r) {
          ASSERT_EQ(TIFFReadScanline(tif, line.data(), r, uint16_t(sample)), 1);
          if (bits == 16)
            for (size_t i = 0; i + 1 < line.size(); i += 2) {
              uint16_t v = 0;
              std::memcpy(&v, &line[i], 2);
              line[i] = uint8_t(v >> 8);
              line[i + 1] = uint8_t(v);
            }
          data.insert(data.end(), line.begin(), line.end());
        }
      std::vector<uint32_t> rgba(size_t(width) * height);
      ASSERT_EQ(TIFFReadRGBAImageOriented(tif, width, height, rgba.data(), ORIENTATION_TOPLEFT, 0), 1);
      TIFFClose(tif);

      LWQ_ImageFeederInternal feeder(job->builder);
      feeder.SetPlanes(spp);
      feeder.SetVerticalSize(height);
      feeder.SetHorizontalSize(width);
      LWQ_ImageMode mode;
      mode.rows = int32_t(height);
      mode.columns = int32_t(width);
      mode.bits = bits;
      mode.organisation = passes > 1 ? ODL_PLANE_INTERLEAVED : ODL_PIXEL_INTERLEAVED;
      ASSERT_TRUE(feeder.Start(mode));
      ASSERT_EQ(feeder.Remaining(), int32_t(data.size()));
      FeedInPieces(feeder, data, 11);
      ICT_Image* image = feeder.TakeImage();
      ASSERT_NE(image, nullptr);
      const int tolerance = bits == 16 && spp > 1 ? 1 : 0;
      for (int p = 0; p < spp; ++p)
        for (uint32_t r = 0; r < height; ++r) {
          std::vector<uint8_t> got(width);
          ASSERT_TRUE(ICT_get_byte_line(image, int(r), p + 1, 1, got.data()));
          for (uint32_t c = 0; c < width; ++c) {
            const uint32_t pixel = rgba[size_t(r) * width + c];
            const int want = p == 0 ? int(TIFFGetR(pixel)) : p == 1 ? int(TIFFGetG(pixel)) : int(TIFFGetB(pixel));
            ASSERT_LE(std::abs(int(got[c]) - want), tolerance) << "plane " << p << " row " << r << " column " << c;
          }
        }
      ICT_delete(&image);
    }
}

}  // namespace
