// Internal images resampled into plane buffers and window buffers: every plane against
// nearest-neighbour sampling computed directly (scaled, mirrored, turned, rotated, skewed;
// with and without clamp), the alpha rules (the footprint, a straight image's alpha
// premultiplied), the plane maps, a 2 × 2 image onto 4 × 4 pixels and the refusals; window
// fills along the axes against pixman's nearest-neighbour scaling, and from an image's packed
// copy against its planes.
#include <gtest/gtest.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "ZADaduBase/LWQMulDiv.h"
#include "compositing/ict.h"
#include "compositing/visu.h"

namespace {

std::uint8_t Value(int r, int c, int plane) { return std::uint8_t(r * 31 + c * 17 + plane * 59 + (r * c) % 7); }

struct ImageDeleter {
  void operator()(ICT_Image* i) const { ICT_delete(&i); }
};
using Image = std::unique_ptr<ICT_Image, ImageDeleter>;

// H × W pixels of 0.1 mm in the colour mode, samples from Value (the alpha plane too).
Image MakeImage(int H, int W, int mode) {
  Image image(ICT_new(H, W, 254, H, W, mode, 8, nullptr, 1, 0));
  const int planes = ICT_get_planes(image.get());
  std::vector<std::uint8_t> line(static_cast<std::size_t>(W));
  for (int p = 1; p <= planes; ++p)
    for (int r = 0; r < H; ++r) {
      for (int c = 0; c < W; ++c) line[size_t(c)] = Value(r, c, p);
      EXPECT_TRUE(ICT_put_byte_line(image.get(), line.data(), r, p, 0));
    }
  return image;
}

// The image pixel a target pixel samples; false near a pixel edge; inside reports whether the
// point lies in the image (the pixel then clamped).
bool Source(const ICT_Image* image, const LWQ_TMatrix& m, int row, int column, int* r, int* c, bool* inside) {
  const int H = ICT_get_height(image), W = ICT_get_width(image);
  LWQ_TMatrix pixel{0, 0, image->hsize_mm / W, 0, 0, image->vsize_mm / H}, d, inverse;
  LWQ_MatrixConcat(&d, &pixel, &m);
  LWQ_MatrixInvert(&inverse, &d);
  double u, v;
  LWQ_MatrixApply(&inverse, column + 0.5, row + 0.5, &u, &v);
  if (std::fabs(u - std::round(u)) < 1e-9 || std::fabs(v - std::round(v)) < 1e-9) return false;
  *c = int(std::floor(u));
  *r = int(std::floor(v));
  *inside = *r >= 0 && *c >= 0 && *r < H && *c < W;
  *r = std::clamp(*r, 0, H - 1);
  *c = std::clamp(*c, 0, W - 1);
  return true;
}

const double kPi = 3.14159265358979323846;
const LWQ_TMatrix kMatrices[] = {
    {-20.3, 5.2, 3.7, 0, 0, 2.9},
    {410.7, -3.1, -4.3, 0, 0, 3.3},
    {250.3, 10.9, 0, 2.7, -3.1, 0},
    {130.2, -80.7, 5 * std::cos(kPi / 6), 5 * std::sin(kPi / 6), -5 * std::sin(kPi / 6), 5 * std::cos(kPi / 6)},
    {17.1, 3.3, 2.1, 0.4, 0.9, 2.6},
};

TEST(ImageResampling, PlaneBuffersAgainstNearestNeighbourSampling) {
  const int H = 300, W = 400;
  // No alpha; an alpha plane of a premultiplied image; of a straight image.
  for (int variant : {0, 1, 2}) {
    const int mode = variant ? 3 | 0x10 : 3;
    Image image = MakeImage(H, W, mode);
    const bool alpha = variant > 0, straight = variant == 2;
    image->premultiplied = straight ? 0 : 1;
    for (const LWQ_TMatrix& m : kMatrices)
      for (int clamp : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << " matrix " << m.a << " " << m.b << " clamp " << clamp);
        PBUF* b = PBUF_new_alpha(-20, 260, -30, 330, 3);
        ASSERT_TRUE(ICT_render_planes(image.get(), b, &m, clamp, nullptr));
        int checked = 0;
        for (int j = b->y0; j < b->y1; ++j)
          for (int k = b->x0; k < b->x1; ++k) {
            int r, c;
            bool inside;
            if (!Source(image.get(), m, j, k, &r, &c, &inside)) continue;
            const bool drawn = inside || clamp;
            const std::size_t at = std::size_t(j - b->y0) * std::size_t(b->x1 - b->x0) + std::size_t(k - b->x0);
            const int a = alpha ? (drawn ? Value(r, c, 4) : 0) : (drawn ? 255 : 0);
            ASSERT_EQ(b->alpha[at], a) << j << "," << k;
            for (int p = 0; p < 3; ++p) {
              int v = drawn ? Value(r, c, p + 1) : 0;
              if (straight) v = a == 0 ? 0 : LWQ_Mul8(unsigned(v), unsigned(a));
              ASSERT_EQ(PBUF_plane(b, p)[at], v) << j << "," << k << " plane " << p;
            }
            ++checked;
          }
        EXPECT_GT(checked, 1000);
        PBUF_free(&b);
      }
  }
}

TEST(ImageResampling, WindowBuffersOfRgbImages) {
  const int H = 300, W = 400;
  Image image = MakeImage(H, W, 3);
  for (const LWQ_TMatrix& m : kMatrices)
    for (int clamp : {0, 1}) {
      VISU_BUFFER* b = VISU_new(-20, 200, -30, 250);
      ASSERT_NE(b, nullptr);
      ASSERT_TRUE(ICT_render_rgb(image.get(), b, &m, clamp));
      for (int j = b->y0; j < b->y1; ++j)
        for (int k = b->x0; k < b->x1; ++k) {
          int r, c;
          bool inside;
          if (!Source(image.get(), m, j, k, &r, &c, &inside)) continue;
          const std::uint32_t got =
              b->pixels[std::size_t(j - b->y0) * std::size_t(b->x1 - b->x0) + std::size_t(k - b->x0)];
          const std::uint32_t want = inside || clamp ? 0xFF000000u | std::uint32_t(Value(r, c, 1)) << 16 |
                                                           std::uint32_t(Value(r, c, 2)) << 8 | Value(r, c, 3)
                                                     : 0u;
          ASSERT_EQ(got, want) << j << "," << k;
        }
      VISU_release_buffer(&b);
    }
  // Not an RGB image: refused.
  Image cmyk = MakeImage(10, 10, 4);
  VISU_BUFFER* b = VISU_new(0, 10, 0, 10);
  EXPECT_FALSE(ICT_render_rgb(cmyk.get(), b, nullptr, 0));
  EXPECT_FALSE(ICT_render_rgb(image.get(), nullptr, nullptr, 0));
  VISU_release_buffer(&b);
}

TEST(ImageResampling, WindowBuffersOfRgbImagesWithAlphaOverOldPixels) {
  // Along the axes the planes of a pixel are read together; every pixel of the buffer is
  // written, whatever it held: the image's pixels premultiplied as needed, 0 elsewhere.
  const int H = 300, W = 400;
  for (int variant : {0, 1, 2}) {
    Image image = MakeImage(H, W, variant ? 3 | 0x10 : 3);
    const bool alpha = variant > 0, straight = variant == 2;
    image->premultiplied = straight ? 0 : 1;
    for (const LWQ_TMatrix& m : kMatrices)
      for (int clamp : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "variant " << variant << " matrix " << m.a << " clamp " << clamp);
        VISU_BUFFER* b = VISU_new(-20, 200, -30, 250);
        ASSERT_NE(b, nullptr);
        VISU_fill_value(b, 1, 2, 3, 4);
        ASSERT_TRUE(ICT_render_rgb(image.get(), b, &m, clamp));
        for (int j = b->y0; j < b->y1; ++j)
          for (int k = b->x0; k < b->x1; ++k) {
            int r, c;
            bool inside;
            if (!Source(image.get(), m, j, k, &r, &c, &inside)) continue;
            const bool drawn = inside || clamp;
            const unsigned a = !drawn ? 0 : alpha ? Value(r, c, 4) : 255;
            std::uint32_t want = a << 24;
            for (int p = 0; p < 3; ++p) {
              unsigned v = drawn ? Value(r, c, p + 1) : 0;
              if (straight) v = a == 0 ? 0 : LWQ_Mul8(v, a);
              want |= v << (16 - 8 * p);
            }
            ASSERT_EQ(b->pixels[std::size_t(j - b->y0) * std::size_t(b->x1 - b->x0) + std::size_t(k - b->x0)], want)
                << j << "," << k;
          }
        VISU_release_buffer(&b);
      }
  }
}

TEST(ImageResampling, WindowBuffersAgainstPixmansNearestScaling) {
  // The peer: pixman's nearest-neighbour scaling of the same pixels packed as a8r8g8b8, for
  // scales along the axes (pixel centres that fall on a source pixel's edge are skipped).
  const int H = 120, W = 160;
  Image image = MakeImage(H, W, 3);
  std::vector<std::uint32_t> packed(std::size_t(H) * W);
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; ++c)
      packed[std::size_t(r) * W + std::size_t(c)] =
          0xFF000000u | std::uint32_t(Value(r, c, 1)) << 16 | std::uint32_t(Value(r, c, 2)) << 8 | Value(r, c, 3);
  pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, packed.data(), W * 4);
  pixman_image_set_filter(source, PIXMAN_FILTER_NEAREST, nullptr, 0);
  // Device pixels a millimetre (the image's pixels are 0.1 mm) and the placement's offset.
  struct Case {
    double scale, tx, ty;
  } cases[] = {{10, 0, 0}, {3.3, 7, 5}, {25, -40, -12}, {1.7, 3, 9}, {6.25, 0, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << k.scale);
    const int rows = 90, columns = 110;
    VISU_BUFFER* b = VISU_new(0, rows, 0, columns);
    const LWQ_TMatrix m{k.tx, k.ty, k.scale, 0, 0, k.scale};
    ASSERT_TRUE(ICT_render_rgb(image.get(), b, &m, 0));
    std::vector<std::uint32_t> peer(std::size_t(rows) * columns, 0);
    pixman_image_t* target = pixman_image_create_bits(PIXMAN_a8r8g8b8, columns, rows, peer.data(), columns * 4);
    // Target pixels to source pixels: a source pixel is scale / 10 target pixels.
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(10 / k.scale), pixman_double_to_fixed(10 / k.scale));
    t.matrix[0][2] = pixman_double_to_fixed(-k.tx * 10 / k.scale);
    t.matrix[1][2] = pixman_double_to_fixed(-k.ty * 10 / k.scale);
    pixman_image_set_transform(source, &t);
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, target, 0, 0, 0, 0, 0, 0, columns, rows);
    int compared = 0;
    for (int j = 0; j < rows; ++j)
      for (int c = 0; c < columns; ++c) {
        int r, col;
        bool inside;
        if (!Source(image.get(), m, j, c, &r, &col, &inside)) continue;
        // Pixman's fixed-point positions may fall either side of an edge a hair away from it.
        const double u = (c + 0.5 - k.tx) * 10 / k.scale, v = (j + 0.5 - k.ty) * 10 / k.scale;
        if (std::fabs(u - std::round(u)) < 1e-3 || std::fabs(v - std::round(v)) < 1e-3) continue;
        ASSERT_EQ(b->pixels[std::size_t(j) * columns + std::size_t(c)], peer[std::size_t(j) * columns + std::size_t(c)])
            << j << "," << c;
        ++compared;
      }
    EXPECT_GT(compared, rows * columns / 2);
    pixman_image_unref(target);
    VISU_release_buffer(&b);
  }
  pixman_image_unref(source);
}

TEST(ImageResampling, WindowBuffersFromThePackedCopyAreThePlanesOwn) {
  // An image of several tiles across and down: from its packed copy every pixel of the buffer
  // is the one the planes give (along the axes, at scales whose pixel centres fall on source
  // edges too, with and without clamp, the buffer's old pixels replaced); under other matrices
  // the copy is not used and the pixels are the same as well.
  const int H = 700, W = 1100;
  const LWQ_TMatrix matrices[] = {
      {-20.3, 5.2, 3.7, 0, 0, 2.9},
      {410.7, -3.1, -4.3, 0, 0, 3.3},
      {40, 30, 30 / 25.4, 0, 0, 30 / 25.4},
      {3, -7, 0.5, 0, 0, 0.5},
      {-101, 12, 2, 0, 0, -2},
      {0, 0, 10, 0, 0, 10},
      {250.3, 10.9, 0, 2.7, -3.1, 0},
      kMatrices[3],
  };
  for (int variant : {0, 1, 2}) {
    Image image = MakeImage(H, W, variant ? 3 | 0x10 : 3);
    image->premultiplied = variant == 2 ? 0 : 1;
    ICT_TPackedRgb* packed = ICT_pack_rgb(image.get());
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(packed->rows, H);
    EXPECT_EQ(packed->columns, W);
    EXPECT_EQ(ICT_packed_rgb_bytes(packed), std::int64_t(H) * W * 4);
    for (const LWQ_TMatrix& m : matrices)
      for (int clamp : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "variant " << variant << " matrix " << m.a << " " << m.b << " " << m.tx
                                        << " clamp " << clamp);
        VISU_BUFFER* planes = VISU_new(-40, 420, -60, 530);
        VISU_BUFFER* copy = VISU_new(-40, 420, -60, 530);
        VISU_fill_value(planes, 1, 2, 3, 4);
        VISU_fill_value(copy, 9, 8, 7, 6);
        ASSERT_TRUE(ICT_render_rgb(image.get(), planes, &m, clamp));
        ASSERT_TRUE(ICT_render_rgb(image.get(), copy, &m, clamp, packed));
        const std::size_t n = std::size_t(planes->y1 - planes->y0) * std::size_t(planes->x1 - planes->x0);
        std::size_t differ = 0, drawn = 0;
        for (std::size_t i = 0; i < n; ++i) {
          differ += planes->pixels[i] != copy->pixels[i];
          drawn += planes->pixels[i] != 0;
        }
        EXPECT_EQ(differ, 0u);
        EXPECT_GT(drawn, 1000u);
        VISU_release_buffer(&planes);
        VISU_release_buffer(&copy);
      }
    // A copy of another image's size is not taken for this one.
    Image small = MakeImage(30, 40, variant ? 3 | 0x10 : 3);
    small->premultiplied = image->premultiplied;
    VISU_BUFFER* a = VISU_new(0, 50, 0, 60);
    VISU_BUFFER* b = VISU_new(0, 50, 0, 60);
    const LWQ_TMatrix m{1, 2, 13, 0, 0, 13};
    ASSERT_TRUE(ICT_render_rgb(small.get(), a, &m, 0));
    ASSERT_TRUE(ICT_render_rgb(small.get(), b, &m, 0, packed));
    EXPECT_TRUE(std::equal(a->pixels, a->pixels + 50 * 60, b->pixels));
    VISU_release_buffer(&a);
    VISU_release_buffer(&b);
    ICT_free_packed_rgb(&packed);
    EXPECT_EQ(packed, nullptr);
  }
  // Only 8-bit RGB images have a copy; only matrices along the axes use one.
  Image cmyk = MakeImage(10, 10, 4);
  EXPECT_EQ(ICT_pack_rgb(cmyk.get()), nullptr);
  EXPECT_EQ(ICT_pack_rgb(nullptr), nullptr);
  Image rgb = MakeImage(10, 10, 3);
  EXPECT_TRUE(ICT_rgb_along_axes(rgb.get(), &matrices[1]));
  EXPECT_FALSE(ICT_rgb_along_axes(rgb.get(), &kMatrices[3]));
  EXPECT_FALSE(ICT_rgb_along_axes(cmyk.get(), &matrices[0]));
  EXPECT_EQ(ICT_packed_rgb_bytes(nullptr), 0);
}

TEST(ImageResampling, PackedCopiesStayWithinTheirBudget) {
  // Copies live outside the image pool: together they take at most the budget, a refused one
  // leaves its image drawn from the planes, and a freed one gives its bytes back.
  const std::int64_t start = ICT_packed_rgb_total_bytes();
  const std::int64_t one = std::int64_t(100) * 120 * 4;
  const std::int64_t previous = ICT_set_packed_rgb_budget(start + 2 * one);
  Image image = MakeImage(100, 120, 3);
  ICT_TPackedRgb* a = ICT_pack_rgb(image.get());
  ICT_TPackedRgb* b = ICT_pack_rgb(image.get());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(ICT_packed_rgb_total_bytes(), start + 2 * one);
  EXPECT_EQ(ICT_pack_rgb(image.get()), nullptr);
  EXPECT_EQ(ICT_packed_rgb_total_bytes(), start + 2 * one);
  const LWQ_TMatrix m{1, 2, 1.5, 0, 0, 1.5};
  VISU_BUFFER* planes = VISU_new(0, 150, 0, 180);
  VISU_BUFFER* copy = VISU_new(0, 150, 0, 180);
  ASSERT_TRUE(ICT_render_rgb(image.get(), planes, &m, 0));
  ASSERT_TRUE(ICT_render_rgb(image.get(), copy, &m, 0, nullptr));
  EXPECT_TRUE(std::equal(planes->pixels, planes->pixels + 150 * 180, copy->pixels));
  VISU_release_buffer(&planes);
  VISU_release_buffer(&copy);
  ICT_free_packed_rgb(&a);
  EXPECT_EQ(ICT_packed_rgb_total_bytes(), start + one);
  ICT_TPackedRgb* c = ICT_pack_rgb(image.get());
  EXPECT_NE(c, nullptr);
  ICT_free_packed_rgb(&b);
  ICT_free_packed_rgb(&c);
  EXPECT_EQ(ICT_packed_rgb_total_bytes(), start);
  ICT_set_packed_rgb_budget(previous);
}

TEST(ImageResampling, PlaneMapsAndSmallImages) {
  Image image = MakeImage(2, 2, 3);
  // 2 × 2 pixels of 0.1 mm onto 4 × 4 target pixels: 2 × 2 blocks.
  const LWQ_TMatrix scale{0, 0, 20, 0, 0, 20};
  PBUF* b = PBUF_new_alpha(0, 4, 0, 4, 2);
  const std::int32_t entries[3] = {1, -1, 0};
  const ICT_TPlaneMap byEntries{0, 0, nullptr, 3, entries};
  ASSERT_TRUE(ICT_render_planes(image.get(), b, &scale, 0, &byEntries));
  for (int j = 0; j < 4; ++j)
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(PBUF_plane(b, 1)[j * 4 + k], Value(j / 2, k / 2, 1)) << j << "," << k;
      EXPECT_EQ(PBUF_plane(b, 0)[j * 4 + k], Value(j / 2, k / 2, 3)) << j << "," << k;
      EXPECT_EQ(b->alpha[j * 4 + k], 255);
    }
  // An explicit list wins over the entries; targets beyond the buffer are skipped.
  const std::int32_t list[3] = {0, 7, 1};
  const ICT_TPlaneMap byList{0, 3, list, 3, entries};
  ASSERT_TRUE(ICT_render_planes(image.get(), b, &scale, 0, &byList));
  EXPECT_EQ(PBUF_plane(b, 0)[5], Value(0, 0, 1));
  EXPECT_EQ(PBUF_plane(b, 1)[5], Value(0, 0, 3));
  // Without a map and with counts that differ, the planes with an ink go in order; this image
  // has no inks, so nothing is drawn but the alpha of its footprint.
  ASSERT_TRUE(ICT_render_planes(image.get(), b, &scale, 0, nullptr));
  EXPECT_EQ(PBUF_plane(b, 0)[5], 0);
  EXPECT_EQ(b->alpha[5], 255);
  PBUF_free(&b);
  // The same plane count and a map that allows the identity: plane by plane.
  PBUF* three = PBUF_new(0, 4, 0, 4, 3);
  const ICT_TPlaneMap identity{1, 0, nullptr, 0, nullptr};
  ASSERT_TRUE(ICT_render_planes(image.get(), three, &scale, 0, &identity));
  for (int p = 0; p < 3; ++p) EXPECT_EQ(PBUF_plane(three, p)[15], Value(1, 1, p + 1));
  PBUF_free(&three);
  EXPECT_FALSE(ICT_render_planes(image.get(), nullptr, &scale, 0, nullptr));
}

}  // namespace
