// The baseline encoder against libjpeg: its streams decode, their quantised coefficients lie
// within 1 of libjpeg's compressor given the same samples and tables, and of an exact DCT; the
// headers carry the fixed tables scaled by the quality; restart markers cycle; a small output
// buffer is drained through its sink and never overrun.
#include "acqjpeg/jenc.h"

#include <gtest/gtest.h>

// libjpeg's header needs size_t and FILE first.
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// Maps a position in the stream to a place in natural (row by row) order. Entry 2 is 8, so the
// third coefficient sent belongs to row 1, column 0.
constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                             41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                             30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

using Planes = std::vector<std::vector<uint8_t>>;

// A test image: smooth gradients, a sharp edge and some noise, different in every plane.
Planes MakeImage(int components, int w, int h) {
  Planes p(static_cast<size_t>(components), std::vector<uint8_t>(static_cast<size_t>(w) * h));
  // The fixed seed makes every run encode the same samples, and it runs on from plane to plane so
  // the noise differs between them.
  uint32_t seed = 12345;
  for (int c = 0; c < components; ++c)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        seed = seed * 1103515245u + 12345u;
        // The ramp spans the full width: at w = 37, column 36 gives 255. A width of 1 divides by 1
        // instead of 0.
        int v = (x * 255 / (w > 1 ? w - 1 : 1) + y * 3 + c * 60) % 256;
        // Mirroring the right half of the top third puts hard edges inside blocks, which fills the
        // high frequencies that a plain ramp leaves near zero.
        if (x > w / 2 && y < h / 3) v = 255 - v;
        // The noise lies between -4 and 4, so v can reach -4 or 259 and has to be clamped before
        // the cast to a byte.
        v += static_cast<int>((seed >> 16) % 9) - 4;
        p[static_cast<size_t>(c)][static_cast<size_t>(y) * w + x] =
            static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
  return p;
}

struct Sink {
  std::vector<uint8_t> bytes;
  int failAfter = -1;  // calls before the sink fails; -1 never
  // Matches the encoder's callback shape, with the Sink itself as context. Returning 0 accepts the
  // bytes and -1 refuses them.
  static int Take(void* context, const uint8_t* b, size_t n) {
    auto* s = static_cast<Sink*>(context);
    // Testing before counting down lets failAfter = 2 accept two calls and refuse the third and
    // all later ones. The value -1 passes both tests and never changes.
    if (s->failAfter == 0) return -1;
    if (s->failAfter > 0) --s->failAfter;
    s->bytes.insert(s->bytes.end(), b, b + n);
    return 0;
  }
};

struct Options {
  double quality = 90;
  int32_t restart = 0;
  int32_t adobe = kJencAdobePlain;
  bool twoTables = false;
  // 4 MiB holds any image used here in one piece, so no sink is needed unless a test shrinks it.
  int32_t capacity = 1 << 22;
  bool sink = false;
};

// Encodes padded copies of the planes (edge samples repeated) the way the JPEG writer feeds
// the encoder: 8-line strips, one MCU per block column. Empty on failure.
std::vector<uint8_t> Encode(const Planes& planes, int w, int h, const Options& o, Sink* sink = nullptr,
                            int* mcuFailure = nullptr) {
  const int comps = static_cast<int>(planes.size());
  // Rounds up to whole blocks: 37 becomes 40, 1 becomes 8, and 64 stays 64.
  const int pw = (w + 7) / 8 * 8, ph = (h + 7) / 8 * 8;
  Planes padded(planes.size(), std::vector<uint8_t>(static_cast<size_t>(pw) * ph));
  for (int c = 0; c < comps; ++c)
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x)
        padded[c][static_cast<size_t>(y) * pw + x] =
            planes[c][static_cast<size_t>(y < h ? y : h - 1) * w + (x < w ? x : w - 1)];
  std::vector<uint8_t> buffer(static_cast<size_t>(o.capacity));
  Sink own;
  // The callback context is always a valid Sink, even when the caller passes none.
  Sink* use = sink ? sink : &own;
  jenc_output out{buffer.data(), o.capacity, 0, o.sink ? &Sink::Take : nullptr, use, 0};
  // The true width and height go in, not the padded ones, so a decoder crops the repeated samples
  // away again.
  jenc_state* s = jenc_create(comps, static_cast<uint32_t>(w), static_cast<uint32_t>(h), jenc_quality_scale(o.quality),
                              o.restart, o.adobe, o.twoTables ? &jenc_two_table_quant : &jenc_single_table_quant,
                              o.twoTables ? &jenc_two_table_huffman : &jenc_single_table_huffman, &out);
  if (!s) return {};
  bool failed = false;
  for (int strip = 0; strip < ph / 8 && !failed; ++strip) {
    // Only the rows of existing components are filled. The pointers are set once per strip and not
    // moved in the column loop, so stepping on to the next block is left to jenc_encode_mcu.
    const uint8_t* cursors[4][8];
    for (int c = 0; c < comps; ++c)
      for (int l = 0; l < 8; ++l) cursors[c][l] = padded[c].data() + static_cast<size_t>(strip * 8 + l) * pw;
    for (int col = 0; col < pw / 8; ++col) {
      // The break leaves only the column loop; the failed flag is what ends the strip loop.
      if (jenc_encode_mcu(s, cursors, &out) != 0) {
        failed = true;
        if (mcuFailure) *mcuFailure = 1;
        break;
      }
    }
  }
  // Runs after a failed MCU too, because this is the one call here that ends the state made by
  // jenc_create.
  const int end = jenc_finish(s, &out);
  if (failed || end != 0) return {};
  // With a sink the buffer is reused after each drain, so only the sink has the whole stream.
  if (o.sink) return use->bytes;
  // The fill level is counted in bits; 4096 bits, for example, are 512 bytes.
  return std::vector<uint8_t>(buffer.begin(), buffer.begin() + (out.bitCount >> 3));
}

// Replaces libjpeg's error_exit, which must not return to its caller. The default handler ends the
// process and would take the whole test run with it.
[[noreturn]] void Throw(j_common_ptr info) {
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
  throw std::runtime_error(text);
}

// Quantised coefficients of every component, block by block in raster order, natural order.
using Coefficients = std::vector<std::vector<int16_t>>;

// Stops libjpeg after entropy decoding, so the values are the quantised integers from the stream,
// with no dequantisation or inverse DCT to blur a difference.
Coefficients ReadCoefficients(const std::vector<uint8_t>& jpeg) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  // jpeg_std_error fills in every handler, so error_exit can only be replaced afterwards. Both
  // must be in place before jpeg_create_decompress, which may itself report an error.
  d.err = jpeg_std_error(&err);
  err.error_exit = Throw;
  jpeg_create_decompress(&d);
  Coefficients result;
  // Throw unwinds out of libjpeg, so the decompressor is destroyed here before the exception goes
  // on.
  try {
    jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d);
    for (int c = 0; c < d.num_components; ++c) {
      const jpeg_component_info& ci = d.comp_info[c];
      std::vector<int16_t> all;
      // These block counts cover the real image rounded up to whole blocks: 33 x 17 samples give 5
      // x 3 blocks, or 960 coefficients per component.
      for (JDIMENSION row = 0; row < ci.height_in_blocks; ++row) {
        // Fetches one block row at a time; FALSE asks for read access only.
        JBLOCKARRAY blocks = (*d.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d), arrays[c], row, 1, FALSE);
        for (JDIMENSION b = 0; b < ci.width_in_blocks; ++b) all.insert(all.end(), blocks[0][b], blocks[0][b] + 64);
      }
      result.push_back(std::move(all));
    }
    jpeg_finish_decompress(&d);
  } catch (...) {
    jpeg_destroy_decompress(&d);
    throw;
  }
  jpeg_destroy_decompress(&d);
  return result;
}

// Samples decoded by libjpeg with its own colour handling (out: interleaved).
std::vector<uint8_t> Decode(const std::vector<uint8_t>& jpeg, int* comps, J_COLOR_SPACE* space) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  err.error_exit = Throw;
  jpeg_create_decompress(&d);
  std::vector<uint8_t> pixels;
  try {
    jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    // Reading the header also settles jpeg_color_space, for which libjpeg consults the Adobe
    // segment if there is one. The layout test thereby sees how a decoder would interpret our
    // headers.
    jpeg_read_header(&d, TRUE);
    *space = d.jpeg_color_space;
    // The output size and component count are final only after this call, so the pixel buffer is
    // sized below it.
    jpeg_start_decompress(&d);
    *comps = d.output_components;
    pixels.resize(static_cast<size_t>(d.output_width) * d.output_height * d.output_components);
    while (d.output_scanline < d.output_height) {
      // The row address comes from output_scanline, which jpeg_read_scanlines advances, so it is
      // worked out afresh for every line.
      JSAMPROW row = pixels.data() + static_cast<size_t>(d.output_scanline) * d.output_width * d.output_components;
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
  } catch (...) {
    jpeg_destroy_decompress(&d);
    throw;
  }
  jpeg_destroy_decompress(&d);
  return pixels;
}

// The scaled tables our headers carry, in natural order, taken from our own stream.
std::vector<std::vector<unsigned>> QuantTables(const std::vector<uint8_t>& jpeg) {
  // One slot for each possible table id. A table the stream does not define stays empty, and
  // LibjpegCompress skips it.
  std::vector<std::vector<unsigned>> tables(4);
  // Starts behind the two bytes of the start marker and hops from segment to segment.
  for (size_t i = 2; i + 4 < jpeg.size();) {
    if (jpeg[i] != 0xFF) break;
    const int marker = jpeg[i + 1];
    // The length counts its own two bytes but not the marker. A segment with one 8-bit table has
    // length 2 + 1 + 64 = 67, so the next marker is 69 bytes on.
    const size_t length = static_cast<size_t>(jpeg[i + 2] << 8 | jpeg[i + 3]);
    if (marker == 0xDB) {
      const int t = jpeg[i + 4] & 3;
      tables[t].assign(64, 0);
      // Tables are stored in zigzag order; this puts them back into the natural order that
      // jpeg_add_quant_table and the DCT test index by.
      for (int z = 0; z < 64; ++z) tables[t][kZigzag[z]] = jpeg[i + 5 + z];
    }
    // Entropy-coded data follows the scan header and has no lengths to hop by.
    if (marker == 0xDA) break;
    i += 2 + length;
  }
  return tables;
}

// libjpeg's compressor on the same samples and tables, without colour conversion.
std::vector<uint8_t> LibjpegCompress(const Planes& planes, int w, int h, J_COLOR_SPACE space,
                                     const std::vector<std::vector<unsigned>>& tables, const int* tableOfComponent) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  err.error_exit = Throw;
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = static_cast<int>(planes.size());
  c.in_color_space = space;
  // The defaults depend on in_color_space and input_components, so those are set first. Everything
  // below overrides a default and has to come after.
  jpeg_set_defaults(&c);
  // Naming the input space as the file's space too switches conversion off; by default RGB input
  // would be turned into YCbCr.
  jpeg_set_colorspace(&c, space);
  c.dct_method = JDCT_ISLOW;
  // A scale of 100 percent takes the already scaled values as they are.
  for (int t = 0; t < 4; ++t)
    if (!tables[t].empty()) jpeg_add_quant_table(&c, t, tables[t].data(), 100, TRUE);
  for (int i = 0; i < c.num_components; ++i) {
    // libjpeg subsamples chroma by default for YCbCr and YCCK. With every factor at 1 both streams
    // have the same number of blocks.
    c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    c.comp_info[i].quant_tbl_no = tableOfComponent[i];
  }
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w) * planes.size());
  // Rows go in unpadded, as libjpeg fills up partial blocks by repeating the edge samples, just as
  // Encode does.
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < w; ++x)
      for (size_t k = 0; k < planes.size(); ++k)
        row[static_cast<size_t>(x) * planes.size() + k] = planes[k][static_cast<size_t>(c.next_scanline) * w + x];
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // The memory destination sets mem and size when compression finishes. The buffer then belongs to
  // the caller and came from malloc, so it is copied and released with free.
  std::vector<uint8_t> out(mem, mem + size);
  std::free(mem);
  return out;
}

// Returns the largest distance between matching coefficients. Different shapes give 1 << 20, more
// than two 16-bit values can ever differ by, so a mismatch fails any tolerance.
int MaxDifference(const Coefficients& a, const Coefficients& b) {
  if (a.size() != b.size()) return 1 << 20;
  int worst = 0;
  for (size_t c = 0; c < a.size(); ++c) {
    if (a[c].size() != b[c].size()) return 1 << 20;
    for (size_t i = 0; i < a[c].size(); ++i) worst = std::max(worst, std::abs(a[c][i] - b[c][i]));
  }
  return worst;
}

// Converted planes as the writer prepares them for the two-table set.
Planes ToYcc(Planes p) {
  if (p.size() == 3) {
    jenc_rgb_to_ycc(p[0].data(), p[1].data(), p[2].data(), p[0].size(), 0);
  } else {
    jenc_cmyk_to_ycck(p[0].data(), p[1].data(), p[2].data(), p[3].data(), p[0].size(), 0);
  }
  return p;
}

TEST(JpegEncoder, CoefficientsWithinOneOfLibjpegForEveryLayout) {
  struct Case {
    const char* name;
    int comps;
    int w, h;
    bool twoTables;
    int32_t adobe;
    J_COLOR_SPACE space;  // what libjpeg is given, without conversion
    double quality;
    int32_t restart;
  };
  // The sizes mix whole and partial blocks. At 50 x 50 there are 7 blocks to a row, so a restart
  // interval of 7 falls on row ends, while 3 across 8 blocks runs over them. The single pixel is
  // nearly all padding.
  const Case cases[] = {
      {"gray", 1, 37, 29, false, kJencNoAdobe, JCS_GRAYSCALE, 90, 0},
      {"rgb", 3, 64, 40, false, kJencAdobePlain, JCS_RGB, 75, 3},
      {"cmyk", 4, 33, 17, false, kJencAdobePlain, JCS_CMYK, 90, 0},
      {"ycbcr", 3, 50, 50, true, kJencAdobeTransform, JCS_YCbCr, 90, 7},
      {"ycck", 4, 24, 31, true, kJencAdobeTransform, JCS_YCCK, 30, 1},
      {"one pixel", 1, 1, 1, false, kJencNoAdobe, JCS_GRAYSCALE, 100, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Planes planes = MakeImage(k.comps, k.w, k.h);
    if (k.twoTables) planes = ToYcc(planes);
    Options o;
    o.quality = k.quality;
    o.restart = k.restart;
    o.adobe = k.adobe;
    o.twoTables = k.twoTables;
    const std::vector<uint8_t> ours = Encode(planes, k.w, k.h, o);
    ASSERT_FALSE(ours.empty());
    const Coefficients mine = ReadCoefficients(ours);
    // Giving libjpeg the tables read from our stream keeps a rounding difference in the scaling
    // from showing up as a coefficient difference.
    const auto tables = QuantTables(ours);
    // Chroma components use table 1 in the two-table set, while K, the fourth, shares table 0 with
    // Y.
    static const int kSingle[4] = {0, 0, 0, 0}, kTwo[4] = {0, 1, 1, 0};
    const std::vector<uint8_t> theirs =
        LibjpegCompress(planes, k.w, k.h, k.space, tables, k.twoTables ? kTwo : kSingle);
    EXPECT_LE(MaxDifference(mine, ReadCoefficients(theirs)), 1);
    int comps = 0;
    J_COLOR_SPACE space = JCS_UNKNOWN;
    const std::vector<uint8_t> pixels = Decode(ours, &comps, &space);
    EXPECT_EQ(space, k.space);
    EXPECT_EQ(pixels.size(), static_cast<size_t>(k.w) * k.h * comps);
  }
}

TEST(JpegEncoder, CoefficientsAreTheExactDctRoundedAndQuantised) {
  const int w = 16, h = 16;
  const Planes planes = MakeImage(1, w, h);
  Options o;
  o.quality = 95;
  o.adobe = kJencNoAdobe;
  const std::vector<uint8_t> jpeg = Encode(planes, w, h, o);
  const Coefficients got = ReadCoefficients(jpeg);
  const auto q = QuantTables(jpeg)[0];
  int worst = 0;
  for (int by = 0; by < 2; ++by)
    for (int bx = 0; bx < 2; ++bx)
      for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
          // The forward DCT straight from its definition, on samples shifted down by 128. A flat
          // block of 255 sums to 64 x 127 = 8128, which the factors below turn into a DC value of
          // 1016 before quantisation.
          double sum = 0;
          for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
              sum += (planes[0][static_cast<size_t>(by * 8 + y) * w + bx * 8 + x] - 128.0) *
                     std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
          const double cu = u ? 1 : M_SQRT1_2, cv = v ? 1 : M_SQRT1_2;
          const double exact = sum * cu * cv / 4 / q[static_cast<size_t>(v * 8 + u)];
          // Blocks lie in raster order with 64 values each: by = 1, bx = 0, v = 0, u = 1 is entry
          // 2 x 64 + 1 = 129.
          const int stored = got[0][static_cast<size_t>((by * 2 + bx) * 64 + v * 8 + u)];
          worst = std::max(worst, static_cast<int>(std::lround(std::fabs(stored - std::lround(exact)))));
        }
  EXPECT_LE(worst, 1);
}

TEST(JpegEncoder, HeadersCarryTheScaledTablesAndAdobeSegment) {
  const Planes planes = MakeImage(4, 8, 8);
  Options o;
  o.quality = 90;  // scale 0.2
  o.twoTables = true;
  o.adobe = kJencAdobeTransform;
  o.restart = 5;
  const std::vector<uint8_t> jpeg = Encode(planes, 8, 8, o);
  ASSERT_GE(jpeg.size(), 4u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  // The length 0x000E is 14: two length bytes, five letters, two version bytes, four flag bytes
  // and the transform, where 2 means YCCK.
  const uint8_t app14[] = {0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0x00, 0x65, 0, 0, 0, 0, 2};
  EXPECT_EQ(std::memcmp(jpeg.data() + 2, app14, sizeof app14), 0);
  std::vector<int> markers;
  for (size_t i = 2; i + 4 < jpeg.size();) {
    markers.push_back(jpeg[i + 1]);
    if (jpeg[i + 1] == 0xDA) break;
    i += 2 + static_cast<size_t>(jpeg[i + 2] << 8 | jpeg[i + 3]);
  }
  // The order is Adobe segment, two quantisation tables, frame header, four Huffman tables,
  // restart interval and scan header. The interval segment is expected because restart is 5.
  EXPECT_EQ(markers, (std::vector<int>{0xEE, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDD, 0xDA}));
  const auto tables = QuantTables(jpeg);
  EXPECT_EQ(tables[0][0], 3u);    // 16 x 0.2 + 0.5
  EXPECT_EQ(tables[0][1], 2u);    // 12 x 0.2 + 0.5
  EXPECT_EQ(tables[1][63], 21u);  // 103 x 0.2 + 0.5
  EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
  EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);

  struct Scale {
    double quality;
    unsigned first, last;
  };
  // Quality 50 shows the table unscaled. At 100 the divisors come out as 1, never 0, and quality 0
  // gives the same 254 as quality 1.
  for (const Scale s : {Scale{50, 16, 103}, Scale{100, 1, 1}, Scale{1, 254, 254}, Scale{0, 254, 254}}) {
    SCOPED_TRACE(s.quality);
    Options t;
    t.quality = s.quality;
    const auto q = QuantTables(Encode(MakeImage(1, 8, 8), 8, 8, t))[0];
    EXPECT_EQ(q[0], s.first);
    EXPECT_EQ(q[63], s.last);
  }
  EXPECT_DOUBLE_EQ(jenc_quality_scale(50), 1.0);
  EXPECT_DOUBLE_EQ(jenc_quality_scale(25), 2.0);
}

TEST(JpegEncoder, RestartMarkersCycleAndTheStreamDecodes) {
  const int w = 80, h = 16;  // 20 MCUs, a restart after every 2: 9 markers
  Options o;
  o.restart = 2;
  const std::vector<uint8_t> jpeg = Encode(MakeImage(3, w, h), w, h, o);
  std::vector<int> rst;
  // Inside entropy-coded data an FF byte is followed by a stuffed 00, so FF with D0 to D7 there
  // can only be a restart marker.
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7) rst.push_back(jpeg[i + 1] - 0xD0);
  // The 20 MCUs form 10 intervals with 9 gaps between them, and no marker follows the last.
  // Numbers count modulo 8, so the ninth is 0 again.
  EXPECT_EQ(rst, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 0}));
  int comps = 0;
  J_COLOR_SPACE space;
  EXPECT_NO_THROW(Decode(jpeg, &comps, &space));
}

TEST(JpegEncoder, SmallBufferIsDrainedThroughItsSinkAndNeverOverrun) {
  const int w = 120, h = 96;
  const Planes planes = MakeImage(4, w, h);
  Options whole;
  const std::vector<uint8_t> reference = Encode(planes, w, h, whole);
  ASSERT_FALSE(reference.empty());

  Options small;
  small.capacity = kJencMinCapacity;
  small.sink = true;
  Sink sink;
  // Byte equality shows that the points at which the buffer is drained leave no trace in the
  // stream.
  EXPECT_EQ(Encode(planes, w, h, small, &sink), reference);

  // Without a sink the buffer fills and the encoder stops instead of writing past it.
  Options full;
  // Large enough for jenc_create to accept, yet far too small for the image, so the failure comes
  // while coding.
  full.capacity = kJencMinCapacity + 100;
  int failed = 0;
  EXPECT_TRUE(Encode(planes, w, h, full, nullptr, &failed).empty());
  // An empty result could also come from jenc_create or jenc_finish; this flag is set only when an
  // MCU was refused.
  EXPECT_EQ(failed, 1);

  // A sink that fails (a full disk) fails the image.
  Sink broken;
  // Two drains succeed and the third is refused, so the image has to be big enough to need at
  // least three.
  broken.failAfter = 2;
  EXPECT_TRUE(Encode(planes, w, h, small, &broken).empty());
}

TEST(JpegEncoder, RefusesWhatItCannotCode) {
  std::vector<uint8_t> buffer(4096);
  jenc_output out{buffer.data(), 4096, 0, nullptr, nullptr, 0};
  const double scale = jenc_quality_scale(90);
  struct Bad {
    int comps;
    uint32_t w, h;
    int32_t restart, adobe, capacity;
  };
  // Each entry spoils one property of an otherwise acceptable request. Dimensions stop at 65535
  // because the frame header stores them in 16 bits.
  for (const Bad b :
       {Bad{0, 8, 8, 0, 0, 4096}, Bad{5, 8, 8, 0, 0, 4096}, Bad{1, 65536, 8, 0, 0, 4096}, Bad{1, 8, 65536, 0, 0, 4096},
        Bad{1, 0, 8, 0, 0, 4096}, Bad{1, 8, 8, -1, 0, 4096}, Bad{1, 8, 8, 0, 3, 4096}, Bad{1, 8, 8, 0, 0, 100}}) {
    out.capacity = b.capacity;
    EXPECT_EQ(jenc_create(b.comps, b.w, b.h, scale, b.restart, b.adobe, &jenc_single_table_quant,
                          &jenc_single_table_huffman, &out),
              nullptr);
    // A refused request must leave the output untouched, with no part of a header written.
    EXPECT_EQ(out.bitCount, 0);
  }
  // Three components on the single-table set are fine; on a set lacking table 1 for them, not.
  out.capacity = 4096;
  // A copy, so that the shared table set stays intact for the other tests.
  jenc_quant_set missing = jenc_two_table_quant;
  missing.q[1] = nullptr;
  EXPECT_EQ(jenc_create(3, 8, 8, scale, 0, 0, &missing, &jenc_two_table_huffman, &out), nullptr);
  // The largest width that fits. Finishing without a single MCU still returns 0 and ends the
  // state.
  jenc_state* ok = jenc_create(3, 65535, 1, scale, 0, 0, &jenc_single_table_quant, &jenc_single_table_huffman, &out);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(jenc_finish(ok, &out), 0);
}

TEST(JpegEncoder, ColourConversionRoundsLikeTheFormulas) {
  std::vector<uint8_t> r(256 * 3), g(r.size()), b(r.size());
  for (size_t i = 0; i < r.size(); ++i) {
    // 37 and 91 are odd, so each channel runs through all 256 values in its own order, three times
    // over.
    r[i] = static_cast<uint8_t>(i * 37 % 256);
    g[i] = static_cast<uint8_t>(i * 91 % 256);
    b[i] = static_cast<uint8_t>(i);
  }
  // The conversion works in place, and the original channels are still needed for the expected
  // values.
  std::vector<uint8_t> y = r, cb = g, cr = b;
  jenc_rgb_to_ycc(y.data(), cb.data(), cr.data(), y.size(), 0);
  // Y rounds to nearest (its green table carries the half); Cb and Cr are the shifted sums of
  // the fixed tables (x * f * 65536 + 0.5, truncated; the 128 offset rides on the half table).
  auto entry = [](int x, double f) { return static_cast<int32_t>(x * f * 65536 + 0.5); };
  int worst = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    const double Y = 0.299 * r[i] + 0.587 * g[i] + 0.114 * b[i];
    const int32_t Cb = (entry(b[i], 0.5) + 128 * 65536 - entry(r[i], 0.168736) - entry(g[i], 0.331264)) >> 16;
    const int32_t Cr = (entry(r[i], 0.5) + 128 * 65536 - entry(g[i], 0.4186876) - entry(b[i], 0.08131241)) >> 16;
    worst = std::max(worst, static_cast<int>(std::lround(std::fabs(y[i] - std::lround(Y)))));
    EXPECT_EQ(cb[i], Cb) << i;
    EXPECT_EQ(cr[i], Cr) << i;
  }
  EXPECT_EQ(worst, 0);

  // White, black and red; with the inverted flag the first two swap.
  for (int inverted : {0, 1}) {
    std::vector<uint8_t> R{255, 0, 255}, G{255, 0, 0}, B{255, 0, 0};
    jenc_rgb_to_ycc(R.data(), G.data(), B.data(), 3, inverted);
    const uint8_t white = inverted ? 0 : 255, black = inverted ? 255 : 0;
    EXPECT_EQ(R[0], white);
    EXPECT_EQ(R[1], black);
    // Any gray has neutral chroma of 128, and inverting it gives another gray.
    EXPECT_EQ(G[0], 128);
    EXPECT_EQ(B[0], 128);
    EXPECT_EQ(G[1], 128);
    EXPECT_EQ(B[1], 128);
    if (!inverted) {
      // For red, Y is 0.299 x 255 = 76.2, rounded to 76. Cb is 128 - 43.03 = 84.97, cut to 84, and
      // Cr is 127.5 + 128 = 255.5, cut to 255, which still fits a byte.
      EXPECT_EQ(R[2], 76);
      EXPECT_EQ(G[2], 84);
      EXPECT_EQ(B[2], 255);
    }
  }

  // CMYK: growing values go in as R, G, B with K inverted; otherwise their complements.
  std::vector<uint8_t> c{0, 255}, m{0, 255}, ye{0, 255}, k{10, 200};
  jenc_cmyk_to_ycck(c.data(), m.data(), ye.data(), k.data(), 2, 1);
  // Equal inputs are a gray, so Y equals the value itself and the first plane comes back
  // unchanged.
  EXPECT_EQ(c, (std::vector<uint8_t>{0, 255}));
  EXPECT_EQ(k, (std::vector<uint8_t>{245, 55}));
  std::vector<uint8_t> c2{0, 255}, m2{0, 255}, y2{0, 255}, k2{10, 200};
  jenc_cmyk_to_ycck(c2.data(), m2.data(), y2.data(), k2.data(), 2, 0);
  EXPECT_EQ(c2, (std::vector<uint8_t>{255, 0}));
  EXPECT_EQ(k2, (std::vector<uint8_t>{10, 200}));
}

}  // namespace
