// The TIFF reader against libtiff: files written by libtiff and recompressed by tiffcp in every
// compression, strip size and planar form, decoded by both and compared line by line.
#include "tiff/tiffread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "tiff/tifcol.h"
#include "tiff_test_util.h"

using namespace tifftest;

namespace {

// name goes into the names of both files a case writes and into the test's own name, so it must be
// unique and hold only letters, digits and underscores. rowsPerStrip applies to the source file
// that WriteTiff makes; the strips of a recompressed copy follow the -r option in tiffcp.
struct CtCase {
  const char* name;
  std::uint16_t spp, photometric;
  const char* tiffcp;  // options, empty: the file as libtiff wrote it
  std::uint32_t rowsPerStrip;
};

// Output values that make the value table the identity for the photometric.
void IdentityOutputs(std::uint16_t photometric, int& out0, int& out100) {
  // Samples of photometric 1 and 2 hold no ink at 255, so the output for 0 % ink has to be 255 to
  // leave them unchanged. In the other photometrics used here a sample of 0 is no ink, and the
  // outputs are the other way round.
  if (photometric == 1 || photometric == 2) {
    out0 = 255;
    out100 = 0;
  } else {
    out0 = 0;
    out100 = 255;
  }
}

// The fixture holds no state. Both tests below run for each case in the list, and each writes its
// own files, so they depend neither on each other nor on their order.
class CtAgainstLibtiff : public ::testing::TestWithParam<CtCase> {};

TEST_P(CtAgainstLibtiff, PlanesEqualLibtiffsSamples) {
  const CtCase& c = GetParam();
  // The height of 37 is prime, so any strip height from 2 to 36 leaves a short last strip: strips
  // of 5 rows give seven full ones and one of 2 rows, strips of 8 give four and one of 5.
  Image img = MakeImage(61, 37, c.spp, 8, c.photometric, c.spp * 7 + c.photometric);
  // The names are separated by NULs, so the length of 40 must be given: 5 + 8 + 7 + 6 + 7 + 7
  // bytes, each with its NUL. Without it the string would end after "Cyan".
  if (c.spp == 6) img.inkNames = std::string("Cyan\0Magenta\0Yellow\0Black\0Spot A\0Spot B\0", 40);
  const std::string base = TmpDir() + "/ct_" + c.name + "_src.tif";
  const std::string path = TmpDir() + "/ct_" + c.name + ".tif";
  ASSERT_TRUE(WriteTiff(base, img, c.rowsPerStrip));
  // The first character is tested, not the pointer: an empty option string means a plain copy. The
  // copy overwrites, because copy_file would otherwise fail on a file left by an earlier run.
  if (*c.tiffcp)
    ASSERT_EQ(RunTool(std::string("tiffcp ") + c.tiffcp + " " + base + " " + path), 0);
  else
    std::filesystem::copy_file(base, path, std::filesystem::copy_options::overwrite_existing);
  Image ref;
  ASSERT_TRUE(ReadWithLibtiff(path, ref));
  // If tiffcp or libtiff changed the samples, the test stops here, so a difference found further
  // down lies with the TIFFRD reader and not with the way the file was made.
  ASSERT_EQ(ref.rows, img.rows);  // lossless round trip through the peer

  Messages m;
  int out0, out100;
  IdentityOutputs(c.photometric, out0, out100);
  TIFFRD_params p = Params(path, &m, out0, out100);
  TIFFRD* rd = TIFFRD_open(&p);
  ASSERT_NE(rd, nullptr);
  EXPECT_EQ(p.kind, TIFFRD_KIND_CT);
  // The kind is preset to 0 and the call has to overwrite it. p.kind tells what the file holds,
  // while this kind tells how its lines are to be fetched; they agree here but differ for a
  // palette image.
  std::int32_t kind = 0;
  ASSERT_EQ(TIFFRD_select_read_kind(rd, &kind), 0);
  EXPECT_EQ(kind, TIFFRD_KIND_CT);
  int inks = 0, cmyk = 0;
  const char** names = nullptr;
  ASSERT_EQ(TIFFRD_get_ink_names(rd, &inks, &names, &cmyk), 0);
  EXPECT_EQ(inks, c.spp);
  // The four-sample images are written without ink names, and the reader still has to name the
  // inks and mark the set as CMYK.
  if (c.spp == 4) {
    EXPECT_EQ(cmyk, 1);
    EXPECT_STREQ(names[3], "K");
  }
  // Process names from the file are shortened to their letter, so "Cyan" comes back as "C", while
  // the names of the spots stay as they were written.
  if (c.spp == 6) {
    EXPECT_STREQ(names[0], "C");
    EXPECT_STREQ(names[4], "Spot A");
    EXPECT_STREQ(names[5], "Spot B");
  }
  std::vector<std::vector<std::uint8_t>> planes(c.spp, std::vector<std::uint8_t>(img.width));
  // The array has room for eight planes and the largest case needs six. A case with more than
  // eight samples would write past its end.
  std::uint8_t* ptrs[8];
  for (int k = 0; k < c.spp; ++k) ptrs[k] = planes[k].data();
  for (std::uint32_t y = 0; y < img.height; ++y) {
    // The call takes no line number: each one delivers the next line, so the loop has to go
    // through the rows in order and ask for each once. The step of 1 puts the samples of a plane
    // next to each other.
    ASSERT_EQ(TIFFRD_get_ct_line(rd, ptrs, 1, c.spp, 0), 0)
        << "line " << y << (m.errors.empty() ? "" : m.errors.back());
    // libtiff's rows are interleaved, so plane k of pixel x is at x * spp + k. In an RGB image
    // plane 1 of pixel 2 is byte 7 of the row.
    for (int k = 0; k < c.spp; ++k)
      for (std::uint32_t x = 0; x < img.width; ++x)
        ASSERT_EQ(planes[k][x], ref.rows[y * ref.RowBytes() + x * c.spp + k])
            << "line " << y << " plane " << k << " pixel " << x;
  }
  // The reader is closed before the messages are checked, so that an error reported while closing
  // also fails the test.
  EXPECT_EQ(TIFFRD_close(rd), 0);
  EXPECT_TRUE(m.errors.empty()) << m.errors.front();
}

// The planes asked for side by side in one buffer of interleaved pixels (the form of the
// acquisition pipe): libtiff's rows as they are through the identity table, and their complement
// through the complementing one; a buffer with a byte more per pixel keeps that byte.
TEST_P(CtAgainstLibtiff, InterleavedPixelsEqualLibtiffsRows) {
  const CtCase& c = GetParam();
  Image img = MakeImage(61, 37, c.spp, 8, c.photometric, c.spp * 5 + c.photometric);
  if (c.spp == 6) img.inkNames = std::string("Cyan\0Magenta\0Yellow\0Black\0Spot A\0Spot B\0", 40);
  // The prefix differs from that of the test above, so the two tests of one case do not write over
  // each other's files when they run at the same time.
  const std::string base = TmpDir() + "/cti_" + c.name + "_src.tif";
  const std::string path = TmpDir() + "/cti_" + c.name + ".tif";
  ASSERT_TRUE(WriteTiff(base, img, c.rowsPerStrip));
  if (*c.tiffcp)
    ASSERT_EQ(RunTool(std::string("tiffcp ") + c.tiffcp + " " + base + " " + path), 0);
  else
    std::filesystem::copy_file(base, path, std::filesystem::copy_options::overwrite_existing);
  Image ref;
  ASSERT_TRUE(ReadWithLibtiff(path, ref));
  int out0, out100;
  IdentityOutputs(c.photometric, out0, out100);
  for (const bool complement : {false, true}) {
    // The second step leaves one spare byte after the samples of each pixel. Both list elements
    // must have the same type for the loop to compile, hence the int around the 16-bit spp.
    for (const int step : {int{c.spp}, c.spp + 1}) {
      Messages m;
      // Exchanging the two outputs turns the identity table into 255 - v: a sample of 200 is
      // delivered as 55.
      TIFFRD_params p = complement ? Params(path, &m, out100, out0) : Params(path, &m, out0, out100);
      TIFFRD* rd = TIFFRD_open(&p);
      ASSERT_NE(rd, nullptr);
      std::int32_t kind = 0;
      ASSERT_EQ(TIFFRD_select_read_kind(rd, &kind), 0);
      std::vector<std::uint8_t> pixels(std::size_t{img.width} * static_cast<std::size_t>(step));
      std::uint8_t* ptrs[8];
      // Plane k starts k bytes into the buffer and advances by step, so sample k of pixel x is
      // written at x * step + k. With three planes and a step of 4, pixel 2 takes bytes 8 to 10
      // and byte 11 is spare.
      for (int k = 0; k < c.spp; ++k) ptrs[k] = pixels.data() + k;
      for (std::uint32_t y = 0; y < img.height; ++y) {
        // The buffer is filled anew for each line. Otherwise samples left from the line before
        // could pass for new ones, and a spare byte overwritten once could not be tied to its
        // line.
        std::fill(pixels.begin(), pixels.end(), 0xA5);
        ASSERT_EQ(TIFFRD_get_ct_line(rd, ptrs, step, c.spp, 0), 0) << "line " << y;
        for (std::uint32_t x = 0; x < img.width; ++x) {
          for (int k = 0; k < c.spp; ++k) {
            const std::uint8_t v = ref.rows[y * ref.RowBytes() + x * c.spp + k];
            ASSERT_EQ(pixels[std::size_t{x} * step + k], complement ? 255 - v : v)
                << "line " << y << " plane " << k << " pixel " << x << " step " << step;
          }
          if (step > c.spp) {
            ASSERT_EQ(pixels[std::size_t{x} * step + c.spp], 0xA5);
          }
        }
      }
      EXPECT_EQ(TIFFRD_close(rd), 0);
      EXPECT_TRUE(m.errors.empty()) << m.errors.front();
    }
  }
}

// Cases with an empty option string read libtiff's own file, some with a strip height set by
// WriteTiff. The rest go through tiffcp, where lzw:2 and zip:2 add the horizontal predictor, -p
// separate stores each plane in strips of its own and -B writes big-endian.
INSTANTIATE_TEST_SUITE_P(
    Tiffcp, CtAgainstLibtiff,
    ::testing::Values(CtCase{"gray_none", 1, 1, "", 0}, CtCase{"gray_lzw", 1, 1, "-c lzw -r 5", 0},
                      CtCase{"gray_lzw_pred", 1, 1, "-c lzw:2 -r 8", 0}, CtCase{"gray_zip", 1, 1, "-c zip -r 3", 0},
                      CtCase{"gray_packbits", 1, 1, "-c packbits -r 4", 0}, CtCase{"white_none", 1, 0, "", 6},
                      CtCase{"rgb_none", 3, 2, "-r 7", 0}, CtCase{"rgb_lzw", 3, 2, "-c lzw", 0},
                      CtCase{"rgb_lzw_pred", 3, 2, "-c lzw:2 -r 9", 0}, CtCase{"rgb_zip", 3, 2, "-c zip:2", 0},
                      CtCase{"rgb_packbits", 3, 2, "-c packbits", 0},
                      CtCase{"rgb_separate", 3, 2, "-p separate -r 6", 0}, CtCase{"cmyk_none", 4, 5, "", 10},
                      CtCase{"cmyk_lzw", 4, 5, "-c lzw -r 11", 0}, CtCase{"cmyk_lzw_pred", 4, 5, "-c lzw:2", 0},
                      CtCase{"cmyk_packbits", 4, 5, "-c packbits -r 2", 0},
                      CtCase{"cmyk_separate", 4, 5, "-p separate", 0}, CtCase{"spots_none", 6, 5, "", 9},
                      CtCase{"spots_lzw", 6, 5, "-c lzw -r 13", 0},
                      CtCase{"spots_separate", 6, 5, "-p separate -r 3", 0},
                      CtCase{"big_endian_lzw", 3, 2, "-B -c lzw:2 -r 4", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Every case starts from the same kind of one-bit image. The photometric decides which bit value
// is ink, and the options decide the compression and whether the copy has strips or tiles.
struct LpCase {
  const char* name;
  std::uint16_t photometric;
  const char* tiffcp;
};

class LpAgainstLibtiff : public ::testing::TestWithParam<LpCase> {};

TEST_P(LpAgainstLibtiff, RunsEqualLibtiffsInkRuns) {
  const LpCase& c = GetParam();
  // A width of 203 does not fill its last byte: 26 bytes hold 208 bits, and the 5 padding bits
  // must not show up as ink. The 71 rows leave a short last strip for each strip height in the
  // list.
  Image img = MakeImage(203, 71, 1, 1, c.photometric, 5);
  const std::string base = TmpDir() + "/lp_" + c.name + "_src.tif";
  const std::string path = TmpDir() + "/lp_" + c.name + ".tif";
  ASSERT_TRUE(WriteTiff(base, img, 0));
  if (*c.tiffcp)
    ASSERT_EQ(RunTool(std::string("tiffcp ") + c.tiffcp + " " + base + " " + path), 0);
  else
    std::filesystem::copy_file(base, path, std::filesystem::copy_options::overwrite_existing);
  Image ref;
  ASSERT_TRUE(ReadWithLibtiff(path, ref));
  ASSERT_EQ(ref.rows, img.rows);

  Messages m;
  TIFFRD_params p = Params(path, &m);
  TIFFRD* rd = TIFFRD_open(&p);
  ASSERT_NE(rd, nullptr);
  EXPECT_EQ(p.kind, TIFFRD_KIND_LP);
  std::int32_t kind = 0;
  ASSERT_EQ(TIFFRD_select_read_kind(rd, &kind), 0);
  ASSERT_EQ(kind, TIFFRD_KIND_LP);
  // For 203 pixels this is 416 values. TIFFRD_get_lp_line is not told how large the buffer is, so
  // the caller has to provide lp_capacity values, as the next line does.
  EXPECT_EQ(rd->lp_capacity, 2 * img.width + 10);
  std::vector<std::uint32_t> runs(rd->lp_capacity);
  for (std::uint32_t y = 0; y < img.height; ++y) {
    // The result is the number of values written to runs, and 0 is a legal result. A negative one
    // is a failure as long as rows remain.
    const long n = TIFFRD_get_lp_line(rd, runs.data());
    ASSERT_GE(n, 0) << "line " << y << " " << (m.errors.empty() ? "" : m.errors.back());
    // Ink is black: the 1 bits of a min-is-white image, the 0 bits of a min-is-black one.
    const auto want = InkRuns(ref.rows.data() + y * ref.RowBytes(), img.width, c.photometric == 1);
    ASSERT_EQ(std::vector<std::uint32_t>(runs.begin(), runs.begin() + n), want) << "line " << y;
  }
  // The end of the image and a damaged line both return -1, and error_flag is what tells them
  // apart: it stays 0 here.
  EXPECT_EQ(TIFFRD_get_lp_line(rd, runs.data()), -1);  // past the last line, no error
  EXPECT_EQ(rd->error_flag, 0);
  EXPECT_EQ(TIFFRD_close(rd), 0);
}

// The tile sizes are multiples of 16, as TIFF demands, and none fits the image. 192 is a multiple
// of 32, 48 and 64, so the last column of tiles holds just 11 pixels of the image in each tiled
// case, and the last row of tiles is partly filled as well.
INSTANTIATE_TEST_SUITE_P(Tiffcp, LpAgainstLibtiff,
                         ::testing::Values(LpCase{"none", 0, ""}, LpCase{"none_min_is_black", 1, "-r 10"},
                                           LpCase{"packbits", 0, "-c packbits -r 9"}, LpCase{"lzw", 0, "-c lzw -r 16"},
                                           LpCase{"zip", 0, "-c zip"}, LpCase{"g3", 0, "-c g3 -r 20"},
                                           LpCase{"g3_2d", 0, "-c g3:2d -r 7"}, LpCase{"g3_fill", 0, "-c g3:fill"},
                                           LpCase{"g4", 0, "-c g4 -r 17"}, LpCase{"g4_min_is_black", 1, "-c g4"},
                                           LpCase{"g4_msb2lsb", 0, "-c g4 -f lsb2msb"},
                                           LpCase{"tiled_none", 0, "-t -w 32 -l 16"},
                                           LpCase{"tiled_g4", 0, "-c g4 -t -w 64 -l 32"},
                                           LpCase{"tiled_packbits", 1, "-c packbits -t -w 48 -l 48"},
                                           LpCase{"g4_big_endian", 0, "-B -c g4"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A fax page wider than the longest make-up code: white and black runs of every length class
// (terminating, make-up, the extended make-up codes above 1728 that both colours share, and
// runs longer than the longest code), and edges that move by -3 to +3 pixels from row to row,
// appear and vanish (every two-dimensional mode). Coded by libtiff in modified Huffman and by
// tiffcp in Group 3 (one- and two-dimensional) and Group 4; the reader's runs equal libtiff's.
TEST(TiffFax, WidePagesInEveryFaxCodingEqualLibtiff) {
  // Photometric 0 makes a 1 bit black, so the zeroed rows start out white and the drawing below
  // only has to set bits.
  Image img;
  img.width = 2700;
  img.height = 60;
  img.bps = 1;
  img.photometric = 0;
  img.rows.assign(img.RowBytes() * img.height, 0);
  // Sets the pixels from 'from' up to but not including 'to' and cuts the run off at the image's
  // width. The first pixel of a byte is its highest bit: x = 10 sets 0x20 in byte 1. Bits are only
  // added, so one row can take several runs.
  auto ink = [&](std::uint32_t y, std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t x = from; x < to && x < img.width; ++x)
      img.rows[y * img.RowBytes() + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  };
  // The lengths lie on both sides of the points where the coding changes: 63 is the last
  // terminating code, 64 the first make-up code, 1728 the last one that each colour has for
  // itself, 1792 the first shared one and 2560 the longest. 2561 and 2650 need further codes after
  // that one.
  const std::uint32_t longRuns[] = {1, 63, 64, 65, 1727, 1728, 1792, 1850, 2559, 2560, 2561, 2650};
  for (std::uint32_t y = 0; y < 24; ++y) {
    // Two rows share each length, so the twelve lengths fill rows 0 to 23. The other colour gets
    // the remainder: in row 0 one black pixel follows 2699 white ones, a white run longer than the
    // longest code.
    const std::uint32_t run = longRuns[y / 2];
    // A fax line starts with a white run, so the odd rows, black from the first pixel, begin with
    // a white run of length 0.
    if (y % 2)
      ink(y, 0, run);  // a black run from the left edge, white after it
    else
      ink(y, img.width - run, img.width);  // a white run, then black to the right edge
  }
  int left = 400, right = 1400;
  // The moves add up to 0, so the bar is back at its first edges after 14 rows instead of
  // drifting. Its left edge stays between 388 and 400 and its right edge between 1400 and 1412,
  // clear of the bars drawn further right.
  const int moves[] = {-3, -2, -1, 0, 1, 2, 3, 3, 2, 1, 0, -1, -2, -3};
  for (std::uint32_t y = 24; y < img.height; ++y) {
    const int move = moves[y % 14];
    left += move;
    // The two edges move in opposite directions, so one row holds a shift to the left and one to
    // the right. Row 25 has a move of -1 and runs from 399 to 1401.
    right -= move;
    ink(y, static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(right));
    if (y % 3 == 0) ink(y, 1600 + y * 7, 1603 + y * 7);  // a short bar in one row: pass modes below it
    // The position jumps by 37 pixels a row, modulo 500, which is too far to follow from the row
    // above: row 26 has 9 pixels from 2462 on. Every fifth row has no such bar, so its edges also
    // vanish.
    if (y % 5 != 0) ink(y, 2000 + (y * 37) % 500, 2000 + (y * 37) % 500 + 1 + y % 9);
  }
  // The last row becomes black over its full width, whatever was drawn in it before: a single run
  // of 2700 pixels, again longer than the longest code.
  ink(img.height - 1, 0, img.width);
  const std::string base = TmpDir() + "/fax_wide.tif";
  ASSERT_TRUE(WriteTiff(base, img, 0));
  struct Coding {
    const char* name;
    const char* tiffcp;  // null: libtiff writes the file itself
  } codings[] = {{"modified_huffman", nullptr},     {"g3", "-c g3 -r 13"}, {"g3_2d", "-c g3:2d"},
                 {"g3_fill", "-c g3:2d:fill -r 7"}, {"g4", "-c g4"},       {"g4_strips", "-c g4 -r 11"}};
  for (const Coding& c : codings) {
    SCOPED_TRACE(c.name);
    const std::string path = TmpDir() + "/fax_wide_" + c.name + ".tif";
    // Here the pointer itself is tested, unlike in the tests above: null means that libtiff writes
    // the file in modified Huffman with strips of 8 rows, and an empty string would still run
    // tiffcp.
    if (c.tiffcp)
      ASSERT_EQ(RunTool(std::string("tiffcp ") + c.tiffcp + " " + base + " " + path), 0);
    else
      ASSERT_TRUE(WriteTiff(path, img, 8, COMPRESSION_CCITTRLE));
    Image ref;
    ASSERT_TRUE(ReadWithLibtiff(path, ref));
    ASSERT_EQ(ref.rows, img.rows);
    Messages m;
    TIFFRD_params p = Params(path, &m);
    TIFFRD* rd = TIFFRD_open(&p);
    ASSERT_NE(rd, nullptr);
    std::int32_t kind = 0;
    ASSERT_EQ(TIFFRD_select_read_kind(rd, &kind), 0);
    ASSERT_EQ(kind, TIFFRD_KIND_LP);
    std::vector<std::uint32_t> runs(rd->lp_capacity);
    for (std::uint32_t y = 0; y < img.height; ++y) {
      const long n = TIFFRD_get_lp_line(rd, runs.data());
      ASSERT_GE(n, 0) << "line " << y << " " << (m.errors.empty() ? "" : m.errors.back());
      ASSERT_EQ(std::vector<std::uint32_t>(runs.begin(), runs.begin() + n),
                InkRuns(ref.rows.data() + y * ref.RowBytes(), img.width, false))
          << "line " << y;
    }
    EXPECT_EQ(rd->error_flag, 0);
    EXPECT_EQ(TIFFRD_close(rd), 0);
  }
}

TEST(TiffPalette, ReadAsLpRunsOfIndicesAndConvertedTable) {
  Image img = MakeImage(90, 20, 1, 8, 3, 9);
  // Fewer colours, so that runs are longer than one pixel.
  for (auto& v : img.rows) v = static_cast<std::uint8_t>(v / 32 * 3);
  const std::string path = TmpDir() + "/palette.tif";
  ASSERT_TRUE(WriteTiff(path, img, 6));
  Image ref;
  ASSERT_TRUE(ReadWithLibtiff(path, ref));
  Messages m;
  TIFFRD_params p = Params(path, &m);
  TIFFRD* rd = TIFFRD_open(&p);
  ASSERT_NE(rd, nullptr);
  // The file counts as CT because of its 8-bit samples, yet the kind selected for reading is LP:
  // its lines come as runs of colour numbers.
  EXPECT_EQ(p.kind, TIFFRD_KIND_CT);
  std::int32_t kind = 0;
  ASSERT_EQ(TIFFRD_select_read_kind(rd, &kind), 0);
  EXPECT_EQ(kind, TIFFRD_KIND_LP);
  std::int32_t count = 0;
  const std::uint8_t *table = nullptr, *transparency = nullptr;
  ASSERT_EQ(TIFFRD_get_color_table(rd, &count, &table, &transparency), 0);
  EXPECT_EQ(count, 1);  // the highest index seen so far (none) + 2
  std::vector<std::uint32_t> runs(rd->lp_capacity);
  // Starts at -1, which matches the count of 1 reported before any line was read: -1 + 2.
  int highest = -1;
  for (std::uint32_t y = 0; y < img.height; ++y) {
    const long n = TIFFRD_get_lp_line(rd, runs.data());
    ASSERT_GT(n, 0);
    std::uint32_t x = 0;
    // Here n counts runs of two values each, a colour number and the pixel after the run's last
    // one, whereas for one-bit images it counts single values. Five pixels of index 3 at the start
    // of a line give 4 and 5: colour numbers are the index plus 1, because entry 0 is not a
    // palette colour.
    for (long i = 0; i < n; ++i) {
      for (; x < runs[2 * i + 1]; ++x) {
        ASSERT_EQ(runs[2 * i], ref.rows[y * ref.RowBytes() + x] + 1u);
        highest = std::max<int>(highest, ref.rows[y * ref.RowBytes() + x]);
      }
    }
    // x goes on from run to run and is never reset within a line, so reaching the width proves
    // that the runs cover the line without a gap at its end.
    EXPECT_EQ(x, img.width);
  }
  // The table is fetched again because its count follows the indices met while reading lines; with
  // 21 as the highest index it has 23 entries.
  ASSERT_EQ(TIFFRD_get_color_table(rd, &count, &table, &transparency), 0);
  EXPECT_EQ(count, highest + 2);
  EXPECT_EQ(transparency, nullptr);
  // The palette entries through the built-in conversion with the LP outputs: the RGB values
  // mapped so that 255 (no ink) gives 0, black from the smallest of the three.
  std::int32_t outputs = 0;
  TIFCOL* c = TIFCOL_new("R2C", "scan", "", "", nullptr, 0, 0, 1, 1, 1, 3, &outputs, 0, 255, nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  const std::uint8_t* black = TIFCOL_black_table(c);
  for (int i = 0; i <= highest; ++i) {
    // The colour map holds 16-bit values, 256 reds, then the greens, then the blues. The high byte
    // is taken and complemented: 0xC8C8 gives 200 and then 55.
    const std::uint8_t r = 255 - (ref.colormap[i] >> 8), g = 255 - (ref.colormap[256 + i] >> 8),
                       b = 255 - (ref.colormap[512 + i] >> 8);
    // Each colour takes four bytes and entry 0 is skipped, so palette index i starts at byte 4 + 4
    // * i.
    ASSERT_EQ(table[4 + 4 * i], r) << i;
    ASSERT_EQ(table[4 + 4 * i + 1], g) << i;
    ASSERT_EQ(table[4 + 4 * i + 2], b) << i;
    ASSERT_EQ(table[4 + 4 * i + 3], black[std::min({r, g, b})]) << i;
  }
  // The black table was obtained from c, so c is released only after the last comparison that uses
  // it.
  TIFCOL_free(c);
  EXPECT_EQ(TIFFRD_close(rd), 0);
}

TEST(TiffDirectory, TagsKeptAndRead) {
  Builder b;
  // The image has no tag 279, so the reader has to work out the strip's byte count itself: 2 bytes
  // for each row of 10 bits, times 3 rows.
  const std::uint32_t strip = b.Data(std::vector<std::uint8_t>(30, 0));
  b.Long(256, {10});
  b.Long(257, {3});
  b.Short(258, {1});
  b.Short(262, {0});
  b.Long(273, {strip});
  b.Long(278, {0});               // becomes ImageLength
  b.Ascii(306, "too short");      // DateTime must have 20 bytes: ignored
  b.Add(282, 5, {300, 1, 0, 0});  // XResolution with count 2: ignored (kept raw)
  b.Ascii(305, "the software");
  b.Add(34377, 7, {1, 2, 3, 4, 5, 6, 7, 8, 9});  // Photoshop resources: not interpreted, kept
  b.Add(700, 1, {60, 63});
  const std::string path = WriteBytes("tags.tif", b.Build());
  Messages m;
  TIFFRD_params p = Params(path, &m);
  // At this verbosity the reader writes its tag dump to the info messages, which the check for tag
  // 306 near the end relies on.
  p.verbosity = 3;
  TIFFRD* rd = TIFFRD_open(&p);
  ASSERT_NE(rd, nullptr);
  EXPECT_EQ(p.kind, TIFFRD_KIND_LP);
  EXPECT_EQ(rd->rows_per_strip, 3u);
  EXPECT_EQ(rd->strip_byte_counts, std::vector<std::uint32_t>{6});  // 3 x (10 + 7) / 8
  EXPECT_EQ(rd->software, "the software");
  EXPECT_DOUBLE_EQ(rd->x_resolution, 300.0);
  std::uint32_t offset = 0, length = 0;
  ASSERT_EQ(TIFFRD_find_photoshop_tag(rd, &offset, &length), 1);
  EXPECT_EQ(length, 9u);
  int type = 0;
  std::uint32_t count = 0;
  void* values = nullptr;
  ASSERT_EQ(TIFFRD_get_tag_content(rd, 34377, &type, &count, &values), 0);
  // The tag was written with type 7 and is handed out as type 1: both are single bytes.
  EXPECT_EQ(type, 1);
  EXPECT_EQ(count, 9u);
  EXPECT_EQ(static_cast<std::uint8_t*>(values)[8], 9);
  // The caller owns the returned values and must release them with free. The failing request for
  // tag 701 below returns -1 and leaves nothing new to release.
  std::free(values);
  ASSERT_EQ(TIFFRD_get_tag_content(rd, 700, &type, &count, &values), 0);
  std::free(values);
  EXPECT_EQ(TIFFRD_get_tag_content(rd, 701, &type, &count, &values), -1);
  EXPECT_EQ(TIFFRD_has_icc_profile(rd), 0);
  const bool invalid = std::any_of(m.infos.begin(), m.infos.end(),
                                   [](const std::string& s) { return s.rfind("TAG 306 - INVALID", 0) == 0; });
  EXPECT_TRUE(invalid);
  EXPECT_EQ(TIFFRD_close(rd), 0);
}

TEST(TiffDirectory, InkNamesAndOrderTests) {
  // Writes a one-row image with the given ink names and opens it. The parameter block ends with
  // the lambda while the reader lives on; the messages are passed in by reference because they
  // have to outlive the reader.
  auto open = [](const std::string& names, std::uint32_t spp, std::uint32_t photometric, Messages& m) {
    Builder b;
    const std::uint32_t strip = b.Data(std::vector<std::uint8_t>(4 * spp, 0));
    b.Long(256, {4});
    b.Long(257, {1});
    b.Short(258, {8});
    b.Short(262, {photometric});
    b.Long(273, {strip});
    b.Long(279, {4 * spp});
    b.Short(277, {spp});
    std::vector<std::uint32_t> bytes(names.begin(), names.end());
    b.Add(333, 2, bytes);
    TIFFRD_params p = Params(WriteBytes("inks.tif", b.Build()), &m);
    return TIFFRD_open(&p);
  };
  Messages m;
  // Ink names are recognised in any mix of upper and lower case. The length of 27 includes the
  // literal's own closing NUL after the 26 bytes of names, and the result is still four names.
  TIFFRD* rd = open(std::string("cyan\0Magenta\0YELLOW\0black\0", 27), 4, 5, m);
  ASSERT_NE(rd, nullptr);
  int n = 0, cmyk = 0;
  const char** names = nullptr;
  TIFFRD_get_ink_names(rd, &n, &names, &cmyk);
  ASSERT_EQ(n, 4);
  EXPECT_STREQ(names[0], "C");
  EXPECT_STREQ(names[3], "K");
  EXPECT_EQ(cmyk, 1);
  TIFFRD_close(rd);
  // The names outrank the photometric: three inks called B, G and R in a file marked as separated
  // make it RGB. channel maps a colour to its place in the file, so R, colour 0, is found in
  // channel 2.
  rd = open(std::string("B\0G\0R\0", 6), 3, 5, m);
  ASSERT_NE(rd, nullptr);
  EXPECT_EQ(rd->photometric, 2u);
  EXPECT_EQ(rd->channel[0], 2u);  // R lies in channel 2
  EXPECT_EQ(rd->channel[2], 0u);
  TIFFRD_close(rd);
  // With a single sample the name decides: "Orange" is no process ink and counts as one colour,
  // while "K" in the next case is plain black and counts as none.
  rd = open(std::string("Orange\0", 7), 1, 0, m);
  ASSERT_NE(rd, nullptr);
  EXPECT_EQ(rd->color_count, 1);  // a single spot
  TIFFRD_close(rd);
  rd = open(std::string("K\0", 2), 1, 0, m);
  ASSERT_NE(rd, nullptr);
  EXPECT_EQ(rd->color_count, 0);
  TIFFRD_close(rd);
}

TEST(TiffDirectory, ValueTableAndDotRange) {
  Builder b;
  const std::uint32_t strip = b.Data(std::vector<std::uint8_t>(4, 0));
  b.Long(256, {4});
  b.Long(257, {1});
  b.Short(258, {8});
  b.Short(262, {0});
  b.Long(273, {strip});
  b.Long(279, {4});
  Messages m;
  TIFFRD_params p = Params(WriteBytes("vt.tif", b.Build()), &m, 255, 0);
  TIFFRD* rd = TIFFRD_open(&p);
  ASSERT_NE(rd, nullptr);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(rd->value_table[i], 255 - i);
  TIFFRD_close(rd);
  // The builder still holds the tags from above, so the second file is the first one plus a dot
  // range from 10 to 240.
  b.Short(336, {10, 240});
  p = Params(WriteBytes("vt2.tif", b.Build()), &m, 255, 0);
  rd = TIFFRD_open(&p);
  ASSERT_NE(rd, nullptr);
  // Samples outside the dot range are held at its ends: everything up to 10 gives the output for
  // no ink, and everything from 240 on the output for full ink.
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(rd->value_table[i], 255);
  for (int i = 240; i < 256; ++i) EXPECT_EQ(rd->value_table[i], 0);
  // The exact value is -127.5, so this entry pins the rounding: cutting off the fraction would
  // give 128.
  EXPECT_EQ(rd->value_table[125], 127);  // 255 + round(115 x -255 / 230), half away from zero
  TIFFRD_close(rd);
}

TEST(TiffDirectory, FinalPageComponents) {
  // The page directory, then LW, HC, a second LW (skipped) and CT.
  std::vector<std::uint8_t> file = {'I', 'I', 42, 0, 8, 0, 0, 0};
  // Both helpers write the low byte first, as the "II" in the header announces.
  auto put16 = [&](std::uint16_t v) {
    file.push_back(v & 0xFF);
    file.push_back(v >> 8);
  };
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file.push_back((v >> (8 * i)) & 0xFF);
  };
  struct Dir {
    std::uint32_t compression, photometric, bps;
  };
  const Dir dirs[] = {{1, 0, 8}, {32896, 0, 8}, {32897, 5, 8}, {32896, 0, 8}, {1, 5, 8}};
  for (std::size_t d = 0; d < 5; ++d) {
    // This must equal the number of entry calls below, or the reader would look for the link to
    // the next directory in the wrong place. The entries also have to stay in ascending order of
    // their tags.
    const std::uint16_t entries = 8;
    put16(entries);
    // Each entry has a count of 1 and its value in place. In little-endian order a SHORT occupies
    // the first two of the four value bytes, so one 32-bit write serves both types.
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
      put16(tag);
      put16(type);
      put32(1);
      put32(value);
    };
    entry(254, 4, d == 0 ? 8 : 0);  // the first directory marks the final page
    entry(256, 4, 100);
    entry(257, 4, 50);
    entry(258, 3, dirs[d].bps);
    entry(259, 3, dirs[d].compression);
    entry(262, 3, dirs[d].photometric);
    entry(273, 4, 8);
    entry(279, 4, 1);
    // The next directory starts right behind the 4-byte link written here. The first one begins at
    // 8 and takes 2 + 8 * 12 + 4 = 102 bytes, so the second begins at 110. A link of 0 ends the
    // chain.
    const auto next = static_cast<std::uint32_t>(file.size() + 4);
    put32(d == 4 ? 0 : next);
  }
  const std::string path = WriteBytes("page.tif", file);
  Messages m;
  TIFFRD_params p = Params(path, &m);
  TIFFRD* rd = TIFFRD_open(&p);
  ASSERT_NE(rd, nullptr);
  EXPECT_EQ(p.kind, TIFFRD_KIND_FP);
  char name[1024];
  std::int32_t kind = 0;
  double w = 0, h = 0, x = 0, y = 0;
  int orientation = -1;
  std::vector<std::string> parts;
  while (TIFFRD_next_fp_part(rd, name, &kind, &w, &h, &x, &y, &orientation) == 1) parts.emplace_back(name);
  ASSERT_EQ(parts.size(), 3u);
  const std::string base = TmpDir() + "/page";
  EXPECT_EQ(parts[0], base + ".ILW");
  EXPECT_EQ(parts[1], base + ".IHC");
  EXPECT_EQ(parts[2], base + ".ICT");
  // The sizes are in millimetres. The directories have no resolution tags and the reader falls
  // back to 300 per inch, so 100 pixels give about 8.47 mm. The variables still hold the values of
  // the last part, since the call that ended the loop left them alone.
  EXPECT_NEAR(w, 100 / 300.0 * 25.4, 1e-9);
  EXPECT_EQ(orientation, 0);
  TIFFRD_close(rd);
}

// The base name is the file name without its extension, and one longer than 1022 characters is
// reported: a name of the longest length the block holds (1023 characters) passes with an
// extension and fails without one, also when a folder's name has a dot.
TEST(TiffDirectory, BaseNameOfTheFileSpecification) {
  const std::string folder = "/no/such.dir/";
  Messages m;
  // The folder has 13 characters, so the whole name has 13 + 1006 + 4 = 1023 and the base name
  // 1019, which is within the limit. The open still fails, but a missing file brings no message.
  TIFFRD_params p = Params(folder + std::string(1006, 'n') + ".tif", &m);
  ASSERT_EQ(std::strlen(p.file_name), 1023u);
  EXPECT_EQ(TIFFRD_open(&p), nullptr);  // no such file
  EXPECT_TRUE(m.errors.empty());
  // The name is again 1023 characters long, but now all of it is the base name. If the dot in the
  // folder's name were taken for the start of an extension, the base would be short and no error
  // would come.
  p = Params(folder + std::string(1010, 'n'), &m);
  ASSERT_EQ(std::strlen(p.file_name), 1023u);
  EXPECT_EQ(TIFFRD_open(&p), nullptr);
  ASSERT_EQ(m.errors.size(), 1u);
  EXPECT_EQ(m.errors[0], "file name too long");
}

TEST(TifCol, BuiltInBlackAndPassThrough) {
  std::int32_t outputs = 0;
  TIFCOL* c = TIFCOL_new("", "", "", "", nullptr, 0, 0, 1, 1, 2, 3, &outputs, 0, 255, nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(outputs, 4);
  const std::uint8_t* black = TIFCOL_black_table(c);
  EXPECT_EQ(black[113], 0);
  EXPECT_EQ(black[114], 0);
  EXPECT_EQ(black[255], 178);
  // Two pixels, with black preset to 9 so that a result of 0 shows that it was written. The
  // smallest of the three channels selects the black: 255 for the first pixel gives 178, and 0 for
  // the second gives 0.
  std::uint8_t r[2] = {255, 0}, g[2] = {255, 30}, b[2] = {255, 200}, k[2] = {9, 9};
  std::uint8_t* in[3] = {r, g, b};
  // The output uses the same arrays as the input for the first three channels, so this also checks
  // a conversion in place.
  std::uint8_t* out[4] = {r, g, b, k};
  EXPECT_EQ(TIFCOL_convert(c, in, 1, out, 1), 0);
  EXPECT_EQ(k[0], 178);
  EXPECT_EQ(k[1], 0);
  TIFCOL_free(c);
  // Four channels and no names: nothing changes.
  c = TIFCOL_new("", "", "", "", nullptr, 0, 0, 1, 1, 2, 4, &outputs, 0, 255, nullptr, nullptr);
  std::uint8_t* in4[4] = {r, g, b, k};
  k[0] = 7;
  TIFCOL_convert(c, in4, 1, in4, 1);
  EXPECT_EQ(k[0], 7);
  TIFCOL_free(c);
  // A process link needs the colour-management system.
  std::string reported;
  // The context pointer is the string that the callback fills. The lambda captures nothing, which
  // is what lets it be passed as a plain function pointer.
  c = TIFCOL_new("calib_crom", "scan", "", "", nullptr, 0, 0, 1, 1, 2, 3, &outputs, 0, 255, &reported,
                 [](void* ctx, const char* text, int) { *static_cast<std::string*>(ctx) = text; });
  EXPECT_EQ(reported, "QXCMS not active");
  TIFCOL_free(c);
  // Five channels are refused with a null result, so there is nothing to free afterwards.
  EXPECT_EQ(TIFCOL_new("", "", "", "", nullptr, 0, 0, 1, 1, 2, 5, &outputs, 0, 255, nullptr, nullptr), nullptr);
  ASSERT_EQ(TIFCOLHC_init(0), 0);
  // The preset of -5 makes sure that the 0 below was written by the call. Null is passed for the
  // tables that are not wanted.
  std::int32_t count = -5;
  const std::uint32_t* lookup = nullptr;
  TIFCOLHC_get(&count, nullptr, nullptr, &lookup);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(lookup[12345], 12345u);
}

}  // namespace

namespace {

// Every CT file of a folder against libtiff: the planes with the outputs that make the value
// table the identity equal libtiff's samples.
void ExpectCtEqualsLibtiff(const std::string& path) {
  // The ASSERT macros leave only this function, so after a failure the caller carries on with its
  // next file. The path is added to the messages to tell the files apart.
  Image ref;
  ASSERT_TRUE(ReadWithLibtiff(path, ref)) << path;
  Messages m;
  int out0, out100;
  IdentityOutputs(ref.photometric, out0, out100);
  TIFFRD_params p = Params(path, &m, out0, out100);
  TIFFRD* rd = TIFFRD_open(&p);
  ASSERT_NE(rd, nullptr) << path;
  ASSERT_EQ(p.kind, TIFFRD_KIND_CT) << path;
  std::int32_t kind = 0;
  ASSERT_EQ(TIFFRD_select_read_kind(rd, &kind), 0);
  std::vector<std::vector<std::uint8_t>> planes(ref.spp, std::vector<std::uint8_t>(ref.width));
  std::uint8_t* ptrs[8];
  for (int k = 0; k < ref.spp; ++k) ptrs[k] = planes[k].data();
  for (std::uint32_t y = 0; y < ref.height; ++y) {
    ASSERT_EQ(TIFFRD_get_ct_line(rd, ptrs, 1, ref.spp, 0), 0) << path << " line " << y;
    for (int k = 0; k < ref.spp; ++k)
      for (std::uint32_t x = 0; x < ref.width; ++x)
        ASSERT_EQ(planes[k][x], ref.rows[y * ref.RowBytes() + x * ref.spp + k])
            << path << " line " << y << " plane " << k;
  }
  EXPECT_EQ(TIFFRD_close(rd), 0) << path;
}

TEST(TiffGhostscript, TiffsepCompositeAndSpotPlates) {
  // A page with a CMYK background and two spot colours, separated by Ghostscript into an LZW
  // CMYK composite and one LZW plate per ink.
  const std::string dir = TmpDir() + "/tiffsep";
  std::filesystem::create_directories(dir);
  const std::string ps = dir + "/page.ps";
  {
    // The stream lives in a block of its own, so the page is flushed and closed before gs opens
    // it.
    std::ofstream out(ps);
    out << "%!PS\n<< /PageSize [60 40] >> setpagedevice\n"
           "0.3 0.1 0.0 0.2 setcmykcolor 0 0 60 40 rectfill\n"
           "[/Separation (Spot A) /DeviceCMYK { pop 0.2 0.9 0 0.1 }] setcolorspace 0.7 setcolor 5 5 30 20 rectfill\n"
           "[/Separation (Spot B) /DeviceCMYK { pop 0.6 0 0.4 0 }] setcolorspace 0.4 setcolor 20 10 35 25 rectfill\n"
           "showpage\n";
  }
  ASSERT_EQ(RunTool("gs -q -dNOPAUSE -dBATCH -sDEVICE=tiffsep -r72 -sOutputFile=" + dir + "/sep.tif " + ps), 0);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // The PostScript source lies in the same folder, so files are picked by extension.
    if (entry.path().extension() != ".tif") continue;
    ExpectCtEqualsLibtiff(entry.path().string());
    ++files;
  }
  EXPECT_EQ(files, 7);  // the composite, four process plates and two spot plates
}

}  // namespace

#include "psd/psd_file.h"

namespace {

// A CMYK file with two spot channels and a Photoshop block naming them, written by libtiff: the
// planes read as libtiff reads them, and the block found through the tag list names the spots.
TEST(TiffPhotoshop, SpotChannelsNamedByThePhotoshopBlock) {
  Image img = MakeImage(29, 17, 6, 8, 5, 21);
  const std::string path = TmpDir() + "/cmyk_spots_photoshop.tif";
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 6);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 5);
  // Six samples minus the four process inks leave two extra ones, and the count passed to
  // TIFFSetField has to match.
  std::uint16_t extra[2] = {EXTRASAMPLE_UNSPECIFIED, EXTRASAMPLE_UNSPECIFIED};
  TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 2, extra);
  // Resources: 1006 with the two names as counted strings.
  std::vector<std::uint8_t> names = {6, 'S', 'p', 'o', 't', ' ', 'A', 6, 'S', 'p', 'o', 't', ' ', 'B'};
  // One resource: the signature, the number 1006 as 0x03EE, an empty name padded to two bytes and
  // the data length in four bytes, high byte first. The two names take 7 bytes each with their
  // length byte; 14 is even, so no padding follows, and the block has 26 bytes in all.
  std::vector<std::uint8_t> block = {'8', 'B', 'I', 'M', 0x03, 0xEE,
                                     0,   0,   0,   0,   0,    static_cast<std::uint8_t>(names.size())};
  block.insert(block.end(), names.begin(), names.end());
  TIFFSetField(t, TIFFTAG_PHOTOSHOP, static_cast<std::uint32_t>(block.size()), block.data());
  for (std::uint32_t y = 0; y < img.height; ++y) TIFFWriteScanline(t, img.rows.data() + y * img.RowBytes(), y, 0);
  // Closing writes the directory, so it has to happen before the file is read back.
  TIFFClose(t);
  ExpectCtEqualsLibtiff(path);

  Messages m;
  TIFFRD_params p = Params(path, &m);
  TIFFRD* rd = TIFFRD_open(&p);
  ASSERT_NE(rd, nullptr);
  std::uint32_t offset = 0, length = 0;
  ASSERT_EQ(TIFFRD_find_photoshop_tag(rd, &offset, &length), 1);
  int type = 0;
  std::uint32_t count = 0;
  void* values = nullptr;
  ASSERT_EQ(TIFFRD_get_tag_content(rd, 34377, &type, &count, &values), 0);
  ASSERT_EQ(count, block.size());
  PSD_TResource resources(static_cast<const std::uint8_t*>(values), count);
  ASSERT_TRUE(resources.AlphaPlaneInfo());
  ASSERT_EQ(resources.NrAlphaPlanes(), 2u);
  EXPECT_EQ(resources.AlphaPlane(0), "Spot A");
  EXPECT_EQ(resources.AlphaPlane(1), "Spot B");
  // The values are released only after the last question to resources, which was built on this
  // memory.
  std::free(values);
  EXPECT_EQ(TIFFRD_close(rd), 0);
}

}  // namespace
