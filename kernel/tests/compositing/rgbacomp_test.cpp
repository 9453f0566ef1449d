// The RGBA compositor fed by the scan converter through the compositor context, against the
// pixel rule evaluated per pixel (colours, opacity, buffer paints with a source shift, index
// images, masks, overprint, block calls), against Cairo composing the same colours over the same
// pixels, its edge cases and its save stack.
#include "compositing/rgbacomp.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/compo.h"
#include "compositing/cvscan.h"
#include "compositing/mask.h"
#include "compositing/scan_test_util.h"

namespace {

using namespace scantest;

// The product as its definition gives it: floor(i * j / 255 + 0.5).
int Mul(int i, int j) { return (2 * i * j + 255) / 510; }
int Ch(std::uint32_t p, int i) { return int((p >> (8 * i)) & 255); }
std::uint32_t Pack(const int v[4]) {
  return std::uint32_t(v[3]) << 24 | std::uint32_t(v[2]) << 16 | std::uint32_t(v[1]) << 8 | std::uint32_t(v[0]);
}

// The pixel rule for weight k with the overprint combination, evaluated channel by channel.
std::uint32_t Reference(std::uint32_t p, std::uint32_t d, int k, bool overprint) {
  const int w = Mul(k, Ch(p, 3));
  if (w == 0) return d;
  int r[4];
  for (int i = 0; i < 4; ++i) r[i] = w == 255 ? Ch(p, i) : Mul(255 - w, Ch(d, i)) + Mul(k, Ch(p, i));
  if (overprint && Ch(d, 3) != 0) {
    for (int i = 0; i < 3; ++i) {
      const int limit = Ch(d, 3) == 255 ? Ch(d, i) : std::clamp(Ch(d, i) + r[3] - Ch(d, 3), 0, 255);
      r[i] = std::min(r[i], limit);
    }
  }
  return Pack(r);
}

std::uint32_t RandomPremultiplied(std::mt19937& rng) {
  std::uniform_int_distribution<int> byte(0, 255);
  int v[4];
  v[3] = byte(rng) < 64 ? (byte(rng) < 128 ? 0 : 255) : byte(rng);
  for (int i = 0; i < 3; ++i) v[i] = v[3] ? byte(rng) % (v[3] + 1) : 0;
  return Pack(v);
}

class Rgba : public ::testing::Test {
 protected:
  void SetUp() override {
    CVSCAN_init();
    MASK_reset();
    COMPO_reset();
    RGBACOMP_reset();
  }
  void TearDown() override {
    RGBACOMP_flush();
    VISU_release_buffer(&out);
  }
  void Bind(int y0, int y1, int x0, int x1) {
    out = VISU_new(y0, y1, x0, x1);
    COMPO_set_window(y0, y1, x0, x1);
    RGBACOMP_set_buffer(out);
  }
  std::uint32_t& At(int r, int c) { return out->pixels[(r - out->y0) * (out->x1 - out->x0) + (c - out->x0)]; }
  void FillRect(float x0, float y0, float x1, float y1) {
    CVSCAN_moveto(x0, y0);
    CVSCAN_lineto(x1, y0);
    CVSCAN_lineto(x1, y1);
    CVSCAN_lineto(x0, y1);
    CVSCAN_lineto(x0, y0);
    COMPO_fill_path(1);
  }
  VISU_BUFFER* out = nullptr;
};

TEST_F(Rgba, EdgeCases) {
  Bind(0, 4, 0, 8);
  VISU_fill_value(out, 0x12, 0x34, 0x56, 0x78);
  RGBACOMP_set_colour(255, 0, 0, 255, 0);
  FillRect(0, 0, 1, 1);
  EXPECT_EQ(At(0, 0), 0xFFFF0000u);
  EXPECT_EQ(At(0, 1), 0x78123456u);

  // Alpha 128 with channels (128, 0, 0) over opaque white.
  VISU_fill_ones(out);
  RGBACOMP_set_colour(128, 0, 0, 128, 0);
  FillRect(0, 0, 2, 1);
  EXPECT_EQ(At(0, 0), 0xFFFF7F7Fu);

  // Opacity 0 on a colour paint leaves the buffer as it is.
  RGBACOMP_set_colour(10, 20, 30, 255, 0);
  RGBACOMP_set_opacity(0);
  FillRect(0, 0, 8, 4);
  EXPECT_EQ(At(1, 1), 0xFFFFFFFFu);
  // Opacity folds into the colour word.
  RGBACOMP_set_colour(200, 100, 0, 255, 0);
  RGBACOMP_set_opacity(128);
  EXPECT_EQ(RGBACOMP_colour_word(), std::uint32_t(Mul(255, 128)) << 24 | std::uint32_t(Mul(200, 128)) << 16 |
                                        std::uint32_t(Mul(100, 128)) << 8);

  // Overprint: opaque (0, 255, 255) over opaque (255, 0, 255) gives (0, 0, 255); over an empty
  // pixel the normal result.
  VISU_fill_value(out, 255, 0, 255, 255);
  At(2, 2) = 0;
  RGBACOMP_set_colour(0, 255, 255, 255, 1);
  FillRect(0, 0, 8, 4);
  EXPECT_EQ(At(0, 0), 0xFF0000FFu);
  EXPECT_EQ(At(2, 2), 0xFF00FFFFu);

  // A block call with an index-image paint raises 4297.
  LWQ_TBitmap* index = LWQ_BitmapNewBytes(0, 3, 0, 7);
  std::uint32_t table[256] = {};
  RGBACOMP_set_index_image(index, table, 0);
  LWQ_TBitmap* coverage = LWQ_BitmapNewBytes(0, 1, 0, 1);
  {
    LWQ_TExceptionModeScope mode(1);
    EXPECT_THROW(COMPO_fill_bitmap(coverage, 0, 1, 0, 1, 1), LWQ_EKernelError);
    EXPECT_EQ(LWQ_LastRaise()->code, 4297);
  }
  LWQ_BitmapFree(&index);
  LWQ_BitmapFree(&coverage);
}

TEST_F(Rgba, SourceShiftCoversTwoColumnsPerSourcePixel) {
  Bind(0, 2, 0, 12);
  VISU_fill_zero(out);
  VISU_BUFFER* paint = VISU_new(0, 1, 0, 6);
  for (int c = 0; c < 6; ++c) paint->pixels[c] = 0xFF000000u | std::uint32_t(c);
  RGBACOMP_set_source_shift(1);
  RGBACOMP_set_buffer_paint(paint, 0);
  FillRect(0, 0, 12, 2);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 12; ++c) EXPECT_EQ(At(r, c), 0xFF000000u | std::uint32_t(c >> 1)) << r << "," << c;
  // The pixel at source column 3 covers destination columns 6 and 7.
  VISU_fill_zero(out);
  FillRect(6, 0, 8, 1);
  EXPECT_EQ(At(0, 6), 0xFF000003u);
  EXPECT_EQ(At(0, 7), 0xFF000003u);
  EXPECT_EQ(At(0, 8), 0u);
  // Beyond the paint's rows the buffer stays as it is.
  RGBACOMP_set_source_shift(2);
  VISU_fill_zero(out);
  FillRect(0, 0, 12, 2);
  EXPECT_EQ(At(1, 11), 0xFF000002u);
  RGBACOMP_set_source_shift(0);
  VISU_fill_zero(out);
  FillRect(0, 0, 12, 2);
  EXPECT_EQ(At(1, 0), 0u);  // row 1 is outside the one-row paint
  EXPECT_EQ(At(0, 7), 0u);  // column 7 is outside its six columns
  EXPECT_EQ(At(0, 5), 0xFF000005u);
  VISU_release_buffer(&paint);
}

// Random polygons in random paints through the scan converter and the context, against the rule
// evaluated for each pixel whose centre the winding number puts inside.
TEST_F(Rgba, ScannedPolygonsAgainstThePixelRule) {
  std::mt19937 rng(4102);
  const int y0 = -3, y1 = 45, x0 = 5, x1 = 61;
  Bind(y0, y1, x0, x1);
  std::vector<std::uint32_t> want(out->pixels, out->pixels + (y1 - y0) * (x1 - x0));
  for (std::uint32_t& v : want) v = RandomPremultiplied(rng);
  std::copy(want.begin(), want.end(), out->pixels);

  // Sources at output resolution, read with shift 0, covering the window.
  VISU_BUFFER* paint = VISU_new(y0, y1, x0, x1);
  for (int i = 0; i < (y1 - y0) * (x1 - x0); ++i) paint->pixels[i] = RandomPremultiplied(rng);
  LWQ_TBitmap* index = LWQ_BitmapNewBytes(y0, y1 - 1, x0, x1 - 1);
  LWQ_TBitmap* mask = LWQ_BitmapNewBytes(y0, y1 - 1, x0, x1 - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < (y1 - y0) * (x1 - x0); ++i) {
    index->data[i] = std::uint8_t(byte(rng));
    mask->data[i] = std::uint8_t(byte(rng));
  }
  std::uint32_t table[256];
  std::uint8_t maskTable[256];
  for (int i = 0; i < 256; ++i) {
    table[i] = RandomPremultiplied(rng);
    maskTable[i] = std::uint8_t(255 - i);
  }

  for (int round = 0; round < 60; ++round) {
    const Poly p = RandomPoly(rng, 1 + round % 2, 3 + round % 7, -10, 70);
    const int kind = round % 6;
    const bool overprint = round % 4 == 3;
    const int opacity = round % 3 == 0 ? 255 : byte(rng);
    const std::uint32_t colour = RandomPremultiplied(rng);
    // Each pixel's paint and weight.
    auto source = [&](int r, int c, std::uint32_t* px, int* k) {
      const int i = (r - y0) * (x1 - x0) + (c - x0);
      switch (kind) {
        case 0:  // colour with the opacity folded in
        case 1: {
          int v[4];
          for (int j = 0; j < 4; ++j) v[j] = kind == 0 ? Ch(colour, j) : Mul(opacity, Ch(colour, j));
          *px = Pack(v);
          *k = 255;
          return;
        }
        case 2:
          *px = paint->pixels[i];
          *k = opacity;
          return;
        case 3:
          *px = paint->pixels[i];
          *k = maskTable[mask->data[i]];
          return;
        case 4: {
          int v[4];
          for (int j = 0; j < 4; ++j) v[j] = Mul(opacity, Ch(table[index->data[i]], j));
          *px = Pack(v);
          *k = 255;
          return;
        }
        default:
          *px = table[index->data[i]];
          *k = maskTable[mask->data[i]];
          return;
      }
    };
    switch (kind) {
      case 0:
      case 1:
        RGBACOMP_set_colour(Ch(colour, 2), Ch(colour, 1), Ch(colour, 0), Ch(colour, 3), overprint);
        if (kind == 1) RGBACOMP_set_opacity(opacity);
        break;
      case 2:
      case 3:
        RGBACOMP_set_buffer_paint(paint, overprint);
        if (kind == 2) RGBACOMP_set_opacity(opacity);
        if (kind == 3) RGBACOMP_set_mask(mask, maskTable);
        break;
      default:
        RGBACOMP_set_index_image(index, table, overprint);
        if (kind == 4) RGBACOMP_set_opacity(opacity);
        if (kind == 5) RGBACOMP_set_mask(mask, maskTable);
        break;
    }
    const int rule = round % 8;
    Feed(p);
    COMPO_fill_path(rule);
    int wrong = 0;
    for (int r = y0; r < y1; ++r)
      for (int c = x0; c < x1; ++c) {
        bool near = false;
        const bool inside = Inside(rule, Winding(p, c + 0.5, r + 0.5, 1e-9, &near));
        std::uint32_t& w = want[(r - y0) * (x1 - x0) + (c - x0)];
        if (near) {
          w = At(r, c);  // an edge through the centre: take what the converter decided
          continue;
        }
        if (inside) {
          std::uint32_t px;
          int k;
          source(r, c, &px, &k);
          w = Reference(px, w, k, overprint);
        }
        if (At(r, c) != w) ++wrong;
      }
    ASSERT_EQ(wrong, 0) << "round " << round << " kind " << kind;
  }

  // Block calls: the coverage is the weight of a colour; for a buffer paint it scales the
  // opacity.
  LWQ_TBitmap* coverage = LWQ_BitmapNewBytes(0, 9, 10, 29);
  for (int i = 0; i < 200; ++i) coverage->data[i] = std::uint8_t(byte(rng));
  for (int kind = 0; kind < 2; ++kind) {
    const std::uint32_t colour = RandomPremultiplied(rng) | 0x80000000u;
    if (kind == 0)
      RGBACOMP_set_colour(Ch(colour, 2), Ch(colour, 1), Ch(colour, 0), Ch(colour, 3), 0);
    else {
      RGBACOMP_set_buffer_paint(paint, 0);
      RGBACOMP_set_opacity(200);
    }
    COMPO_fill_bitmap(coverage, 2, 7, 12, 40, 1);
    for (int r = y0; r < y1; ++r)
      for (int c = x0; c < x1; ++c) {
        std::uint32_t& w = want[(r - y0) * (x1 - x0) + (c - x0)];
        if (r >= 2 && r <= 7 && c >= 12 && c <= 29) {
          const int v = coverage->data[r * 20 + (c - 10)];
          const int i = (r - y0) * (x1 - x0) + (c - x0);
          w = kind == 0 ? Reference(colour, w, v, false) : Reference(paint->pixels[i], w, Mul(v, 200), false);
        }
        ASSERT_EQ(At(r, c), w) << kind << " " << r << "," << c;
      }
  }
  LWQ_BitmapFree(&coverage);
  LWQ_BitmapFree(&index);
  LWQ_BitmapFree(&mask);
  VISU_release_buffer(&paint);
}

TEST_F(Rgba, MaskOnAColourBecomesAnIndexImage) {
  Bind(0, 1, 0, 4);
  VISU_fill_zero(out);
  LWQ_TBitmap* mask = LWQ_BitmapNewBytes(0, 0, 0, 3);
  const std::uint8_t values[4] = {0, 85, 170, 255};
  std::copy(values, values + 4, mask->data);
  RGBACOMP_set_colour(255, 128, 0, 255, 0);
  RGBACOMP_set_mask(mask, nullptr);
  EXPECT_EQ(RGBACOMP_paint_kind(), kRGBACOMP_Index);
  FillRect(0, 0, 4, 1);
  for (int c = 0; c < 4; ++c) {
    const int v = values[c];
    EXPECT_EQ(At(0, c),
              std::uint32_t(Mul(v, 255)) << 24 | std::uint32_t(Mul(v, 255)) << 16 | std::uint32_t(Mul(v, 128)) << 8);
  }
  LWQ_BitmapFree(&mask);
}

TEST_F(Rgba, SaveStack) {
  Bind(0, 1, 0, 2);
  VISU_fill_zero(out);
  RGBACOMP_set_colour(1, 2, 3, 255, 0);
  RGBACOMP_set_source_shift(2);
  RGBACOMP_push();
  VISU_BUFFER* inner = VISU_new(0, 1, 0, 1);
  RGBACOMP_set_buffer(inner);
  RGBACOMP_set_colour(9, 9, 9, 9, 1);
  RGBACOMP_set_source_shift(0);
  RGBACOMP_pop();
  FillRect(0, 0, 1, 1);  // the outer buffer and colour again
  EXPECT_EQ(At(0, 0), 0xFF010203u);
  RGBACOMP_flush();
  VISU_release_buffer(&inner);
  LWQ_TExceptionModeScope mode(1);
  for (int i = 0; i < 16; ++i) RGBACOMP_push();
  EXPECT_THROW(RGBACOMP_push(), LWQ_EKernelError);
  for (int i = 0; i < 16; ++i) RGBACOMP_pop();
  EXPECT_THROW(RGBACOMP_pop(), LWQ_EKernelError);
  EXPECT_EQ(RGBACOMP_depth(), 0);
}

// A render's paint sources are the caller's: after the flush the compositor holds none, so a
// later push and pop (the next render's nesting) installs nothing that was freed meanwhile.
TEST_F(Rgba, FlushDropsThePaintSources) {
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    Bind(0, 1, 0, 1);
    VISU_BUFFER* paint = VISU_new(0, 1, 0, 1);
    LWQ_TBitmap* image = LWQ_BitmapNewBytes(0, 0, 0, 0);
    const std::uint32_t table[256] = {};
    if (kind == 0) RGBACOMP_set_buffer_paint(paint, 0);
    if (kind == 1) RGBACOMP_set_index_image(image, table, 0);
    if (kind == 2) {
      RGBACOMP_set_colour(10, 20, 30, 255, 0);
      RGBACOMP_set_mask(image, nullptr);
    }
    RGBACOMP_flush();
    VISU_release_buffer(&paint);
    LWQ_BitmapFree(&image);
    VISU_release_buffer(&out);
    EXPECT_EQ(RGBACOMP_paint_kind(), kRGBACOMP_Colour);
    RGBACOMP_push();
    RGBACOMP_pop();
    EXPECT_EQ(RGBACOMP_paint_kind(), kRGBACOMP_Colour);
  }
  // A reset compositor has nothing saved either.
  RGBACOMP_push();
  RGBACOMP_reset();
  EXPECT_EQ(RGBACOMP_depth(), 0);
}

}  // namespace

namespace {

// Cairo (pixman's OVER on premultiplied ARGB32, whose words have our layout) filling the same
// polygons with the same premultiplied colours, antialiasing off: equal pixels apart from
// centres next to an edge, where the two converters may decide differently.
TEST_F(Rgba, CairoComposesTheSamePixels) {
  std::mt19937 rng(511);
  std::uniform_real_distribution<double> u(-10, 90);
  const auto d = [&](std::mt19937& e) {
    const double v = std::round(u(e) * 256) / 256;
    return v - std::floor(v) == 0.5 ? v + 1.0 / 256 : v;
  };
  const int w = 80, h = 72;
  Bind(0, h, 0, w);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  const int stride = cairo_image_surface_get_stride(surface);
  std::uint32_t* cp = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface));
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) cp[r * stride / 4 + c] = At(r, c) = RandomPremultiplied(rng);
  cairo_surface_mark_dirty(surface);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  std::vector<std::uint8_t> edge(size_t(w) * h, 0);  // pixels whose centre lies next to an edge
  for (int round = 0; round < 40; ++round) {
    std::vector<std::vector<double>> path;
    for (int k = 0; k < 1 + round % 2; ++k) {
      path.push_back({0, d(rng), d(rng)});
      for (int i = 0; i < 2 + round % 7; ++i) path.push_back({1, d(rng), d(rng)});
      path.push_back({3});
    }
    const bool evenOdd = round % 2;
    std::uint32_t colour = RandomPremultiplied(rng);
    RGBACOMP_set_colour(Ch(colour, 2), Ch(colour, 1), Ch(colour, 0), Ch(colour, 3), 0);
    FeedPath(path);
    COMPO_fill_path(evenOdd ? 0 : 1);
    // The same premultiplied bytes as a repeated one-pixel source.
    cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    *reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(src)) = colour;
    cairo_surface_mark_dirty(src);
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_new_path(cr);
    for (const auto& op : path) {
      if (op[0] == 0) cairo_move_to(cr, float(op[1]), float(op[2]));
      if (op[0] == 1) cairo_line_to(cr, float(op[1]), float(op[2]));
      if (op[0] == 3) cairo_close_path(cr);
    }
    cairo_fill(cr);
    cairo_surface_destroy(src);
    cairo_surface_flush(surface);
    const Poly p = FinePoly(path);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) {
        bool near = false;
        Winding(p, c + 0.5, r + 0.5, 1.0 / 128, &near);
        if (near || Crossings(p, c + 0.5, r + 0.5, 1.5) >= 2) edge[size_t(r) * w + c] = 1;
      }
    int differ = 0;
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) {
        std::uint32_t& theirs = cp[r * stride / 4 + c];
        if (theirs == At(r, c)) continue;
        if (edge[size_t(r) * w + c]) {
          theirs = At(r, c);  // decided differently once: both go on from the same pixel
          continue;
        }
        ++differ;
      }
    cairo_surface_mark_dirty(surface);
    ASSERT_EQ(differ, 0) << "round " << round;
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

}  // namespace
