// Internal images on tiled handles: lines in all eight orientations across tile borders (one-bit
// and eight-bit, one and all planes), point sampling, and resampling into kernel bitmaps checked
// against nearest-neighbour sampling computed directly from the matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ZADaduBase/LWQMulDiv.h"
#include "compositing/ict.h"
#include "compositing/visu.h"

namespace {

// Where sample k of line `line` lands for the orientation code (the table of the line writers).
void Land(int code, int line, int k, int H, int W, int* row, int* column) {
  switch (code) {
    case 0:
      *row = line, *column = k;
      break;
    case 1:
      *row = H - 1 - k, *column = line;
      break;
    case 2:
      *row = H - 1 - line, *column = W - 1 - k;
      break;
    case 3:
      *row = k, *column = W - 1 - line;
      break;
    case 4:
      *row = line, *column = W - 1 - k;
      break;
    case 5:
      *row = H - 1 - k, *column = W - 1 - line;
      break;
    case 6:
      *row = H - 1 - line, *column = k;
      break;
    default:
      *row = k, *column = line;
      break;
  }
}

// The cast keeps the low eight bits, so values wrap: Value(2, 3, 1) is 62 + 51 + 59 + 6 = 178.
// Unequal factors for line and k make a transposed write show, as Value(1, 2, 0) is 67 but
// Value(2, 1, 0) is 81, and the product term keeps the pattern from being a plain ramp.
std::uint8_t Value(int line, int k, int plane) {
  return static_cast<std::uint8_t>(line * 31 + k * 17 + plane * 59 + (line * k) % 7);
}

// ICT_delete wants the address of the pointer; here it gets that of the by-value parameter, so the
// pointer inside the unique_ptr is not the one passed.
struct ImageDeleter {
  void operator()(ICT_Image* i) const { ICT_delete(&i); }
};
using Image = std::unique_ptr<ICT_Image, ImageDeleter>;

}  // namespace

// Lines are written in the orientation under test but read back as plain rows, and Land says where
// each sample must be found. A wrong flip or transposition therefore cannot cancel itself out
// between writing and reading.
TEST(TiledInternalImages, ByteLinesInEveryOrientationAcrossTiles) {
  const int H = 700, W = 900, P = 3;
  for (int code = 0; code < 8; ++code) {
    SCOPED_TRACE(code);
    // At 254 pixels per inch a pixel measures 25.4 / 254 = 0.1 mm, which the point samples further
    // down rely on.
    Image image(ICT_new(H, W, 254, H, W, 3, 8, nullptr, 1, 0));
    ASSERT_NE(image, nullptr);
    // A precondition of the test: with more tiles than planes, at least one plane is split, so
    // lines do cross tile borders. With one tile per plane the rest would pass without trying
    // that.
    ASSERT_GT(image->pixels->TileCount(), static_cast<std::size_t>(P));  // several tiles per plane
    const bool odd = code & 1;
    // For odd codes a line is a column: 900 lines of 700 samples instead of 700 lines of 900.
    const int n = odd ? H : W, lines = odd ? W : H;
    // `expected` is stored plane after plane in upright rows, sample (p, r, c) at (p * H + r) * W
    // + c, whatever the code. `buffer` holds one line for all planes, the planes n bytes apart.
    std::vector<std::uint8_t> expected(static_cast<std::size_t>(P) * H * W, 0), buffer(static_cast<std::size_t>(P) * n);
    for (int l = 0; l < lines; ++l) {
      for (int p = 0; p < P; ++p)
        for (int k = 0; k < n; ++k) {
          buffer[static_cast<std::size_t>(p) * n + k] = Value(l, k, p);
          int r, c;
          Land(code, l, k, H, W, &r, &c);
          expected[(static_cast<std::size_t>(p) * H + r) * W + c] = Value(l, k, p);
        }
      // Odd lines go in with plane 0, which takes all planes from one buffer; even lines go in
      // plane by plane, numbered from 1. Both paths fill the same image, so a disagreement between
      // them shows up in the rows read back.
      if (l % 2) {
        ASSERT_TRUE(ICT_put_byte_line(image.get(), buffer.data(), l, 0, code));
      } else {
        for (int p = 0; p < P; ++p)
          ASSERT_TRUE(ICT_put_byte_line(image.get(), buffer.data() + static_cast<std::size_t>(p) * n, l, p + 1, code));
      }
    }
    std::vector<std::uint8_t> row(static_cast<std::size_t>(P) * W);
    for (int r = 0; r < H; ++r) {
      // Plane 0 delivers all planes of the row, W bytes apart, which is why `row` has room for P *
      // W.
      ASSERT_TRUE(ICT_get_byte_line(image.get(), r, 0, 1, row.data()));
      for (int p = 0; p < P; ++p)
        ASSERT_EQ(0, std::memcmp(row.data() + static_cast<std::size_t>(p) * W,
                                 expected.data() + (static_cast<std::size_t>(p) * H + r) * W, W))
            << "row " << r << " plane " << p;
      // A single plane is written to the start of the buffer. Plane 2 here is index 1 in
      // `expected`, since the line functions count planes from 1.
      ASSERT_TRUE(ICT_get_byte_line(image.get(), r, 2, 1, row.data()));
      ASSERT_EQ(0, std::memcmp(row.data(), expected.data() + (static_cast<std::size_t>(1) * H + r) * W, W));
    }
    // Point samples at pixel centres (0.1 mm pixels).
    for (int r = 0; r < H; r += 37)
      for (int c = 0; c < W; c += 41) {
        // ICT_get_pixel counts planes from 0, unlike the line functions: plane 2 is compared with
        // index 2 of `expected`. The point is x before y in millimetres, so c = 41 gives x = 4.15,
        // the middle of pixel 41.
        std::uint8_t v = 0;
        ASSERT_TRUE(ICT_get_pixel(image.get(), &v, LWQ_FPoint{c * 0.1f + 0.05f, r * 0.1f + 0.05f}, 2, nullptr, 0));
        ASSERT_EQ(v, expected[(static_cast<std::size_t>(2) * H + r) * W + c]);
      }
    // `lines` is one past the last line for this orientation, 900 for odd codes and 700 for even
    // ones; P + 1 is one past the last plane. Both must be refused.
    EXPECT_FALSE(ICT_put_byte_line(image.get(), buffer.data(), lines, 0, code));
    EXPECT_FALSE(ICT_put_byte_line(image.get(), buffer.data(), 0, P + 1, code));
  }
}

// The same scheme as for bytes with one bit per sample, where tile borders and mirrored lines also
// have to come out right inside packed bytes.
TEST(TiledInternalImages, BitLinesInEveryOrientationAcrossTiles) {
  const int H = 1000, W = 3000;
  for (int code = 0; code < 8; ++code) {
    SCOPED_TRACE(code);
    Image image(ICT_new(H, W, 254, H, W, 0, 1, nullptr, 0, 0));
    ASSERT_NE(image, nullptr);
    // Checks that the image is split at all; 1000 x 3000 bits in a single tile would leave the
    // border handling untried.
    ASSERT_GT(image->pixels->TileCount(), 1u);
    const bool odd = code & 1;
    const int n = odd ? H : W, lines = odd ? W : H;
    std::vector<std::uint8_t> expected(static_cast<std::size_t>(H) * W, 0), bits((n + 7) / 8);
    for (int l = 0; l < lines; ++l) {
      // Needed before each line because bits are only ever ORed in below; without it, bits of the
      // previous line would stay set.
      std::fill(bits.begin(), bits.end(), 0);
      for (int k = 0; k < n; ++k) {
        const bool on = (Value(l, k, 0) & 3) == 1;
        // Bit lines are packed from the most significant bit: k = 10 sets 0x80 >> 2 = 0x20 in byte
        // 1.
        if (on) bits[k / 8] |= static_cast<std::uint8_t>(0x80 >> (k % 8));
        int r, c;
        Land(code, l, k, H, W, &r, &c);
        // On bits are kept as 255 because the byte reader expands one-bit samples to 0 and 255.
        expected[static_cast<std::size_t>(r) * W + c] = on ? 255 : 0;
      }
      // For a single-plane image planes 0 and 1 mean the same, so the lines alternate between the
      // two.
      ASSERT_TRUE(ICT_put_bit_line(image.get(), bits.data(), l, l % 2 ? 0 : 1, code));
    }
    std::vector<std::uint8_t> row(W), packed((W + 7) / 8);
    for (int r = 0; r < H; ++r) {
      ASSERT_TRUE(ICT_get_byte_line(image.get(), r, 1, 1, row.data()));
      ASSERT_EQ(0, std::memcmp(row.data(), expected.data() + static_cast<std::size_t>(r) * W, W)) << r;
      // The packed row uses the same bit order as the written lines: column 10 is byte 1 shifted
      // right by 5.
      ASSERT_TRUE(ICT_get_bit_line(image.get(), r, 0, packed.data()));
      for (int c = 0; c < W; ++c)
        ASSERT_EQ((packed[c / 8] >> (7 - c % 8)) & 1, expected[static_cast<std::size_t>(r) * W + c] ? 1 : 0);
    }
  }
}

namespace {

// A single-plane eight-bit image of H x W pixels of 0.1 mm, samples from Value.
Image MakeImage(int H, int W, int planes = 1) {
  // The callers ask for one or three planes, matching the modes 0 and 3 chosen here.
  Image image(ICT_new(H, W, 254, H, W, planes == 1 ? 0 : 3, 8, nullptr, 1, 0));
  std::vector<std::uint8_t> line(static_cast<std::size_t>(planes) * W);
  for (int r = 0; r < H; ++r) {
    // Value gets p + 1, so its last argument is the plane number as the render functions count it,
    // from 1. The first plane holds Value(r, c, 1), not Value(r, c, 0).
    for (int p = 0; p < planes; ++p)
      for (int c = 0; c < W; ++c) line[static_cast<std::size_t>(p) * W + c] = Value(r, c, p + 1);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns an Image.
    EXPECT_TRUE(ICT_put_byte_line(image.get(), line.data(), r, 0, 0));
  }
  return image;
}

// Nearest-neighbour sampling at the target pixel's centre, computed directly; false when the
// point lies within 1e-9 of a pixel edge (where rounding may go either way) .
bool Expected(const ICT_Image* image, const LWQ_TMatrix& m, int row, int column, bool clamp, int plane,
              std::uint8_t* out) {
  // `pixel` scales image pixels to millimetres and m takes those to the target, so `d` maps image
  // pixels to target pixels and its inverse leads from a target pixel's centre back to image
  // coordinates (u, v). The first two entries of a matrix are the shift, the other four the linear
  // part.
  const int H = ICT_get_height(image), W = ICT_get_width(image);
  LWQ_TMatrix pixel{0, 0, image->hsize_mm / W, 0, 0, image->vsize_mm / H}, d, inverse;
  LWQ_MatrixConcat(&d, &pixel, &m);
  LWQ_MatrixInvert(&inverse, &d);
  double u, v;
  LWQ_MatrixApply(&inverse, column + 0.5, row + 0.5, &u, &v);
  // On false `*out` is not set, so callers must skip the pixel rather than compare it.
  if (std::fabs(u - std::round(u)) < 1e-9 || std::fabs(v - std::round(v)) < 1e-9) return false;
  // floor has to come before the cast, which truncates towards zero: u = -0.3 would otherwise
  // become column 0 and count as inside the image.
  int c = static_cast<int>(std::floor(u)), r = static_cast<int>(std::floor(v));
  if (r < 0 || c < 0 || r >= H || c >= W) {
    if (!clamp) {
      *out = 0;
      return true;
    }
    // Row and column are clamped separately, so a point beyond a corner takes the corner pixel.
    r = std::clamp(r, 0, H - 1);
    c = std::clamp(c, 0, W - 1);
  }
  *out = Value(r, c, plane);
  return true;
}

// Owns the bitmap and frees it at the end of the scope, also when an assertion leaves the test
// early. It must not be copied, since each copy would free the same bitmap.
struct Bitmap {
  explicit Bitmap(LWQ_TBitmap* b) : b(b) {}
  ~Bitmap() { LWQ_BitmapFree(&b); }
  // Takes target coordinates, which may be negative: in a bitmap starting at row -20 and column
  // -30, Byte(-19, -28) reads offset rowBytes + 2.
  std::uint8_t Byte(int r, int c) const {
    return b->data[static_cast<std::size_t>(r - b->firstRow) * b->rowBytes + (c - b->firstColumn)];
  }
  // Bits in these bitmaps count from the least significant end, the reverse of the bit lines: k =
  // 10 is bit 2 of byte 1.
  bool Bit(int r, int c) const {
    const int k = c - b->firstColumn;
    return (b->data[static_cast<std::size_t>(r - b->firstRow) * b->rowBytes + (k >> 3)] >> (k & 7)) & 1;
  }
  LWQ_TBitmap* b;
};

}  // namespace

// Each of the five matrices is rendered with and without clamp, into a byte and a one-bit bitmap,
// and compared pixel by pixel with Expected, which uses none of the tiles.
TEST(TiledInternalImages, ResamplingMatchesNearestNeighbourSamplingDirectly) {
  const int H = 700, W = 900;
  Image image = MakeImage(H, W);
  const double kPi = 3.14159265358979323846;
  const double cs = std::cos(30 * kPi / 180), sn = std::sin(30 * kPi / 180);
  // Matrices from millimetres to target pixels: scaled, mirrored, quarter turn, rotated, skewed.
  const LWQ_TMatrix matrices[] = {
      {-20.3, 5.2, 3.7, 0, 0, 2.9},    {410.7, -3.1, -4.3, 0, 0, 3.3},
      {250.3, 10.9, 0, 2.7, -3.1, 0},  {130.2, -80.7, 5 * cs, 5 * sn, -5 * sn, 5 * cs},
      {17.1, 3.3, 2.1, 0.4, 0.9, 2.6},
  };
  for (const LWQ_TMatrix& m : matrices) {
    for (const int clamp : {0, 1}) {
      SCOPED_TRACE(testing::Message() << m.a << " " << m.b << " " << m.c << " " << m.d << " clamp " << clamp);
      // The limits are inclusive, giving 400 rows of 500 columns. The negative origin makes an
      // offset forgotten in the renderer visible.
      Bitmap bytes(LWQ_BitmapNewBytes(-20, 379, -30, 469));
      ASSERT_TRUE(ICT_render_bitmap(image.get(), bytes.b, 1, &m, clamp));
      Bitmap bits(LWQ_BitmapNew(-20, 379, -30, 469));
      ASSERT_TRUE(ICT_render_bitmap(image.get(), bits.b, 1, &m, clamp));
      int checked = 0;
      for (int r = -20; r <= 379; ++r)
        for (int c = -30; c <= 469; ++c) {
          std::uint8_t want;
          // A pixel whose centre maps onto a pixel edge is left out, because the renderer may
          // legitimately round it to either neighbour.
          if (!Expected(image.get(), m, r, c, clamp, 1, &want)) continue;
          ++checked;
          ASSERT_EQ(bytes.Byte(r, c), want) << r << ", " << c;
          // The one-bit target is on for samples above 128; 128 itself is off.
          ASSERT_EQ(bits.Bit(r, c), want > 128) << r << ", " << c;
        }
      // There are 200000 target pixels in all. The lower limit keeps the test from passing because
      // Expected skipped most of them.
      EXPECT_GT(checked, 150000);
    }
  }
}

TEST(TiledInternalImages, ResamplingEdgeCases) {
  // 2 x 2 pixels onto 4 x 4 target pixels: 2 x 2 blocks.
  Image small(ICT_new(2, 2, 254, 2, 2, 0, 8, nullptr, 1, 0));
  const std::uint8_t r0[2] = {10, 20}, r1[2] = {30, 40};
  ASSERT_TRUE(ICT_put_byte_line(small.get(), r0, 0, 1, 0));
  ASSERT_TRUE(ICT_put_byte_line(small.get(), r1, 1, 1, 0));
  const LWQ_TMatrix twenty{0, 0, 20, 0, 0, 20};  // 0.1 mm pixels to 2 target pixels
  Bitmap four(LWQ_BitmapNewBytes(0, 3, 0, 3));
  ASSERT_TRUE(ICT_render_bitmap(small.get(), four.b, 1, &twenty, 0));
  // Row 2, column 1 takes image row 1, column 0, so 30 + 0 = 30.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(four.Byte(r, c), (r < 2 ? 10 : 30) + (c < 2 ? 0 : 10)) << r << c;
  // Left of the image: 0 without clamp, the first column with it.
  const LWQ_TMatrix shifted{2, 0, 20, 0, 0, 20};
  // The shift of 2 puts the image at columns 2 to 5. Column 0 samples at (0.5 - 2) / 2 = -0.75,
  // outside; column 2 at 0.25, which is the pixel with 10; column 5 at 1.75, the second pixel.
  Bitmap left(LWQ_BitmapNewBytes(0, 3, 0, 5));
  ASSERT_TRUE(ICT_render_bitmap(small.get(), left.b, 1, &shifted, 0));
  EXPECT_EQ(left.Byte(0, 0), 0);
  EXPECT_EQ(left.Byte(0, 2), 10);
  ASSERT_TRUE(ICT_render_bitmap(small.get(), left.b, 1, &shifted, 1));
  EXPECT_EQ(left.Byte(0, 0), 10);
  // Row 3 samples image row 1 and column 1 lies left of the image, so the clamp gives that row's
  // first value.
  EXPECT_EQ(left.Byte(3, 1), 30);
  EXPECT_EQ(left.Byte(3, 5), 40);
  // Operations 1 and 0 on the values 100 and 200.
  Image two(ICT_new(1, 2, 254, 1, 2, 0, 8, nullptr, 1, 0));
  const std::uint8_t v[2] = {100, 200};
  ASSERT_TRUE(ICT_put_byte_line(two.get(), v, 0, 1, 0));
  const LWQ_TMatrix ten{0, 0, 10, 0, 0, 10};  // one pixel per image pixel
  Bitmap mask(LWQ_BitmapNew(0, 0, 0, 1));
  // Operation 1 switches bits on where the sample is above the threshold: 200 does, 100 does not.
  ASSERT_TRUE(ICT_render_bitmap_op(two.get(), mask.b, 1, &ten, 1));
  EXPECT_FALSE(mask.Bit(0, 0));
  EXPECT_TRUE(mask.Bit(0, 1));
  // Operation 0 only switches bits off, so the mask must be all ones first for its effect to show:
  // 100 clears its bit, 200 leaves its bit alone.
  LWQ_BitmapFill(mask.b, 1);
  ASSERT_TRUE(ICT_render_bitmap_op(two.get(), mask.b, 1, &ten, 0));
  EXPECT_FALSE(mask.Bit(0, 0));
  EXPECT_TRUE(mask.Bit(0, 1));
  ASSERT_TRUE(ICT_render_bitmap_op(two.get(), mask.b, 0, &ten, -1));
  EXPECT_FALSE(mask.Bit(0, 0));
  // A negative plane of a single-plane image prepares the target only.
  LWQ_BitmapFill(mask.b, 1);
  EXPECT_TRUE(ICT_render_bitmap_op(two.get(), mask.b, -1, &ten, -1));
  EXPECT_FALSE(mask.Bit(0, 1));
  // Plane 0 of a three-plane image: plane 1 into a byte bitmap, refused for a one-bit bitmap.
  Image rgb = MakeImage(3, 4, 3);
  Bitmap b(LWQ_BitmapNewBytes(0, 2, 0, 3));
  ASSERT_TRUE(ICT_render_bitmap(rgb.get(), b.b, 0, &ten, 0));
  // The expected value is 62 + 51 + 59 + 6 = 178.
  EXPECT_EQ(b.Byte(2, 3), Value(2, 3, 1));
  Bitmap one(LWQ_BitmapNew(0, 2, 0, 3));
  EXPECT_FALSE(ICT_render_bitmap(rgb.get(), one.b, 0, &ten, 0));
  EXPECT_FALSE(ICT_render_bitmap_op(rgb.get(), one.b, 0, &ten, 1));
  // Plane 4 is one past the last plane of this image.
  EXPECT_FALSE(ICT_render_bitmap(rgb.get(), b.b, 4, &ten, 0));
  EXPECT_FALSE(ICT_render_bitmap_op(rgb.get(), b.b, 1, &ten, 1));  // a byte bitmap for on/off
  EXPECT_FALSE(ICT_render_bitmap(nullptr, b.b, 1, &ten, 0));
  // The other names.
  EXPECT_TRUE(ICT_render_plane(rgb.get(), 2, &ten, b.b));
  EXPECT_EQ(b.Byte(1, 1), Value(1, 1, 2));
  // Three planes of four columns; the second plane starts at index 4.
  std::uint8_t row[12];
  EXPECT_TRUE(ICT_read_row(rgb.get(), 1, 0, row));
  EXPECT_EQ(row[4 + 2], Value(1, 2, 2));
  EXPECT_EQ(ICT_get_plane_count(rgb.get()), 3);
}

namespace {

// Whether the target pixel's sample point falls inside the image (false near an edge).
bool Inside(const ICT_Image* image, const LWQ_TMatrix& m, int row, int column, bool* inside) {
  // The same mapping and the same edge tolerance as in Expected, so a pixel that passes here also
  // gets a value there; the buffer test asserts this. `*inside` is set only when true is returned.
  const int H = ICT_get_height(image), W = ICT_get_width(image);
  LWQ_TMatrix pixel{0, 0, image->hsize_mm / W, 0, 0, image->vsize_mm / H}, d, inverse;
  LWQ_MatrixConcat(&d, &pixel, &m);
  LWQ_MatrixInvert(&inverse, &d);
  double u, v;
  LWQ_MatrixApply(&inverse, column + 0.5, row + 0.5, &u, &v);
  if (std::fabs(u - std::round(u)) < 1e-9 || std::fabs(v - std::round(v)) < 1e-9) return false;
  *inside = u >= 0 && v >= 0 && u < W && v < H;
  return true;
}

// Owns a plane buffer as Bitmap owns a bitmap, and must not be copied either. The end limits x1
// and y1 are exclusive here, while those of the bitmaps are inclusive.
struct Planes {
  explicit Planes(PBUF* b) : b(b) {}
  ~Planes() { PBUF_free(&b); }
  // Planes follow each other without gaps: in a buffer of 200 rows by 280 columns plane 1 starts
  // at byte 56000.
  std::uint8_t At(int p, int r, int c) const {
    const std::size_t w = static_cast<std::size_t>(b->x1 - b->x0), h = static_cast<std::size_t>(b->y1 - b->y0);
    return b->planes[p * w * h + static_cast<std::size_t>(r - b->y0) * w + (c - b->x0)];
  }
  // Alpha is a separate array of one plane, so this is for buffers made with PBUF_new_alpha.
  std::uint8_t Alpha(int r, int c) const {
    const std::size_t w = static_cast<std::size_t>(b->x1 - b->x0);
    return b->alpha[static_cast<std::size_t>(r - b->y0) * w + (c - b->x0)];
  }
  PBUF* b;
};

}  // namespace

// One set of expected samples checks two targets, the plane buffer and the packed window pixels,
// since both must sample the image in the same way.
TEST(TiledInternalImages, PlaneAndWindowBuffersMatchNearestNeighbourSampling) {
  const int H = 300, W = 420;
  Image image = MakeImage(H, W, 3);
  const double kPi = 3.14159265358979323846;
  const double cs = std::cos(20 * kPi / 180), sn = std::sin(20 * kPi / 180);
  const LWQ_TMatrix matrices[] = {
      {-12.3, 4.2, 3.1, 0, 0, 2.7}, {300.5, -2.1, -2.9, 0, 0, 3.3}, {40.2, -30.7, 4 * cs, 4 * sn, -4 * sn, 4 * cs}};
  for (const LWQ_TMatrix& m : matrices)
    for (const int clamp : {0, 1}) {
      SCOPED_TRACE(testing::Message() << m.a << " " << m.b << " clamp " << clamp);
      Planes planes(PBUF_new_alpha(-10, 190, -20, 260, 3));
      // Presetting the planes to 7 shows whether pixels outside the image are really written to 0
      // without clamp and not just left as they were. The window pixels get a non-zero start value
      // for the same reason.
      std::memset(planes.b->planes, 7, 3 * 200 * 280);
      ASSERT_TRUE(ICT_render_planes(image.get(), planes.b, &m, clamp, nullptr));
      std::vector<std::uint32_t> pixels(200 * 280, 0x12345678u);
      // The window works directly on the vector's memory, so the vector has to outlive it; the
      // record is given back separately at the end of the pass.
      VISU_BUFFER* window = VISU_wrap(-10, 190, -20, 260, pixels.data());
      ASSERT_TRUE(ICT_render_rgb(image.get(), window, &m, clamp));
      int checked = 0;
      for (int r = -10; r < 190; ++r)
        for (int c = -20; c < 260; ++c) {
          bool inside = false;
          if (!Inside(image.get(), m, r, c, &inside)) continue;
          ++checked;
          // The buffer starts at row -10 and column -20, hence the offsets of 10 and 20.
          const std::uint32_t px = pixels[static_cast<std::size_t>(r + 10) * 280 + (c + 20)];
          for (int p = 0; p < 3; ++p) {
            std::uint8_t want;
            ASSERT_TRUE(Expected(image.get(), m, r, c, clamp, p + 1, &want));
            ASSERT_EQ(planes.At(p, r, c), want) << p << " " << r << ", " << c;
            // A window pixel holds alpha in the top byte, then planes 0, 1 and 2: plane 0 is
            // shifted down by 16, plane 2 by 0.
            ASSERT_EQ((px >> (8 * (2 - p))) & 255u, want) << p << " " << r << ", " << c;
          }
          // No alpha in the image: 255 everywhere with clamp, else exactly over the image.
          const std::uint8_t alpha = clamp || inside ? 255 : 0;
          ASSERT_EQ(planes.Alpha(r, c), alpha) << r << ", " << c;
          ASSERT_EQ(px >> 24, alpha) << r << ", " << c;
        }
      // Out of 200 x 280 = 56000 pixels.
      EXPECT_GT(checked, 50000);
      VISU_free_record(&window);
    }
}

TEST(TiledInternalImages, PlaneBufferMapsAlphaAndRefusals) {
  const LWQ_TMatrix ten{0, 0, 10, 0, 0, 10};  // one target pixel per image pixel
  // An RGB image with an alpha plane that is not premultiplied: colours times alpha.
  Image image(ICT_new(2, 3, 254, 2, 3, 3 | ICT_MODE_ALPHA, 8, nullptr, 1, 0));
  // Three colour planes and the alpha plane, which comes last.
  ASSERT_EQ(ICT_get_planes(image.get()), 4);
  // Must be cleared before rendering, as it decides whether the colours are multiplied by alpha.
  image->premultiplied = 0;
  // A row holds its planes one after the other, three bytes each, so column 1 of the first row has
  // the colours 20, 50, 80 and alpha 128.
  const std::uint8_t rows[2][12] = {{10, 20, 30, 40, 50, 60, 70, 80, 90, 255, 128, 0},
                                    {100, 110, 120, 130, 140, 150, 160, 170, 180, 64, 32, 16}};
  for (int r = 0; r < 2; ++r) ASSERT_TRUE(ICT_put_byte_line(image.get(), rows[r], r, 0, 0));
  Planes planes(PBUF_new_alpha(0, 2, 0, 3, 3));
  ASSERT_TRUE(ICT_render_planes(image.get(), planes.b, &ten, 0, nullptr));
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) {
      const std::uint8_t a = rows[r][9 + c];
      EXPECT_EQ(planes.Alpha(r, c), a);
      for (int p = 0; p < 3; ++p) EXPECT_EQ(planes.At(p, r, c), LWQ_Mul8(rows[r][3 * p + c], a)) << p << r << c;
    }
  std::vector<std::uint32_t> pixels(6);
  VISU_BUFFER* window = VISU_wrap(0, 2, 0, 3, pixels.data());
  ASSERT_TRUE(ICT_render_rgb(image.get(), window, &ten, 0));
  // Row 0, column 1: its alpha of 128 goes into the top byte and is multiplied into the three
  // colours below it.
  EXPECT_EQ(pixels[1], std::uint32_t(128) << 24 | std::uint32_t(LWQ_Mul8(20, 128)) << 16 |
                           std::uint32_t(LWQ_Mul8(50, 128)) << 8 | LWQ_Mul8(80, 128));
  VISU_free_record(&window);
  // An explicit list: plane 0 to 2, plane 1 skipped, plane 2 to 0; the untouched plane stays 0.
  const int list[3] = {2, -1, 0};
  const ICT_PlaneMap map{0, list, 3, nullptr, 0};
  ASSERT_TRUE(ICT_render_planes(image.get(), planes.b, &ten, 0, &map));
  EXPECT_EQ(planes.At(2, 1, 0), LWQ_Mul8(100, 64));
  EXPECT_EQ(planes.At(1, 1, 0), 0);
  EXPECT_EQ(planes.At(0, 1, 0), LWQ_Mul8(160, 64));
  // Entries beyond the buffer's planes are skipped.
  const int entries[3] = {1, 5, 0};
  const ICT_PlaneMap byEntries{0, nullptr, 0, entries, 3};
  Planes two(PBUF_new(0, 2, 0, 3, 2));
  ASSERT_TRUE(ICT_render_planes(image.get(), two.b, &ten, 0, &byEntries));
  EXPECT_EQ(two.At(1, 0, 2), 30);  // no alpha plane in the buffer: colour as stored
  EXPECT_EQ(two.At(0, 0, 2), 90);
  // Without a map, a CMYK image into two planes: the first two inks in order.
  Image cmyk(ICT_new(1, 2, 254, 1, 2, 4, 8, nullptr, 1, 0));
  // Four inks of two columns each: column 1 holds 2, 4, 6 and 8, of which the buffer has room for
  // the first two.
  const std::uint8_t line[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(ICT_put_byte_line(cmyk.get(), line, 0, 0, 0));
  Planes first(PBUF_new(0, 1, 0, 2, 2));
  ASSERT_TRUE(ICT_render_planes(cmyk.get(), first.b, &ten, 0, nullptr));
  EXPECT_EQ(first.At(0, 0, 1), 2);
  EXPECT_EQ(first.At(1, 0, 1), 4);
  // Only RGB images go into window buffers; null arguments are refused.
  std::vector<std::uint32_t> two_pixels(2);
  VISU_BUFFER* w2 = VISU_wrap(0, 1, 0, 2, two_pixels.data());
  EXPECT_FALSE(ICT_render_rgb(cmyk.get(), w2, &ten, 0));
  EXPECT_FALSE(ICT_render_rgb(nullptr, w2, &ten, 0));
  VISU_free_record(&w2);
  EXPECT_FALSE(ICT_render_planes(cmyk.get(), nullptr, &ten, 0, nullptr));
}

TEST(TiledInternalImages, SpilledTilesReadBackThroughTheLineFunctions) {
  // A private pool whose cap holds one tile: every line read restores tiles from their files.
  const std::int32_t sizes[3] = {1024, 16384, 262144};
  const std::int32_t thresholds[2] = {1024, 131072};
  LWQ_TImagePool pool(3, sizes, thresholds, 262144, 0);
  LWQ_IPO_TFilenameTemplate filenames(nullptr, nullptr, nullptr, nullptr, nullptr);
  ICT_Image image{};
  ICT_init(&image, 700, 900, 254, 1, 1, 0, 8, nullptr, 1, kICT_DefaultVref, 0, 1, 0);
  // ICT_init has already made a pixel handle; it is deleted and replaced by one on the private
  // pool. The new handle must have the same planes, rows, columns and bits as the image. Pool and
  // file names are declared first, so they outlive it.
  LWQ_ImageDelete(&image.pixels);
  image.pixels = new LWQ_TImageHandle(&pool, 1, 700, 900, 8, &filenames);
  std::vector<std::uint8_t> line(900);
  for (int r = 0; r < 700; ++r) {
    for (int c = 0; c < 900; ++c) line[c] = Value(r, c, 0);
    ASSERT_TRUE(ICT_put_byte_line(&image, line.data(), r, 1, 0));
  }
  // Every seventh column is written again with the values it already has, through orientation 7.
  // This forces writes down across the tile rows without changing what the rows must read back as.
  for (int c = 0; c < 900; c += 7) {
    std::vector<std::uint8_t> column(700);
    for (int r = 0; r < 700; ++r) column[r] = Value(r, c, 0);
    ASSERT_TRUE(ICT_put_byte_line(&image, column.data(), c, 1, 7));
  }
  for (int r = 699; r >= 0; --r) {
    ASSERT_TRUE(ICT_get_byte_line(&image, r, 1, 1, line.data()));
    for (int c = 0; c < 900; ++c) ASSERT_EQ(line[c], Value(r, c, 0)) << r << ", " << c;
  }
  // With every block of the pool held by other tiles, a line of a tile not in memory cannot be
  // had: the line functions answer false and nothing is read or written through a missing block.
  LWQ_TImageHandle* h = image.pixels;
  ASSERT_EQ(h->TileCount(), 4u);
  std::vector<LWQ_TImageTile*> held;
  // Tiles 0 to 2 stay locked and so cannot be pushed out, which leaves no block for tile 3 at the
  // bottom right.
  for (std::size_t t = 0; t < 3; ++t) {
    ASSERT_NE(h->TileAt(t)->LockForWrite(), nullptr);
    held.push_back(h->TileAt(t));
  }
  EXPECT_FALSE(h->TileAt(3)->IsResident());
  // Row 699 runs through tiles 2 and 3; tile 2 is in memory, but one tile that cannot be loaded is
  // enough for the whole line to fail.
  EXPECT_FALSE(ICT_get_byte_line(&image, 699, 1, 1, line.data()));
  EXPECT_FALSE(ICT_put_byte_line(&image, line.data(), 699, 1, 0));
  std::uint8_t v = 0;
  // The point is the centre of the last pixel, row 699 and column 899, which lies in tile 3.
  EXPECT_FALSE(ICT_get_pixel(&image, &v, LWQ_FPoint{89.95f, 69.95f}, 0, nullptr, 0));
  // Each successful lock needs its Unlock. Once these are released the same read must work again,
  // and the last sample, which is in tile 3, must still have its old value.
  for (LWQ_TImageTile* t : held) t->Unlock();
  ASSERT_TRUE(ICT_get_byte_line(&image, 699, 1, 1, line.data()));
  EXPECT_EQ(line[899], Value(699, 899, 0));
  // A spill file that cannot be read back makes the read answer false.
  LWQ_TImageTile* first = h->TileAt(0);
  // Using the other three tiles in turn pushes tile 0 out of memory, so that its samples exist
  // only in its spill file; the two assertions that follow make sure of this before the file is
  // damaged.
  for (std::size_t t = 1; t < 4; ++t) {
    ASSERT_NE(h->TileAt(t)->LockForRead(), nullptr);
    h->TileAt(t)->Unlock();
  }
  ASSERT_FALSE(first->IsResident());
  ASSERT_NE(first->SpillInstance(), 0u);
  std::string name;
  filenames.FileNameForInstance(name, first->SpillInstance());
  // Opening for writing cuts the file to nothing, and three bytes are far too few for a tile.
  std::FILE* f = std::fopen(name.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("cut", f);
  std::fclose(f);
  EXPECT_FALSE(ICT_get_byte_line(&image, 0, 1, 1, line.data()));
  // The failed read also removes the unusable file.
  EXPECT_FALSE(std::filesystem::exists(name));
  // The image is a plain local without a deleter, so it has to be cleared by hand, while the pool
  // its tiles belong to still exists. Only then can the pool's total drop to 0.
  ICT_clear(&image);
  EXPECT_EQ(pool.GetTotalSize(), 0u);
}
