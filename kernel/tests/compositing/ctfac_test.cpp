// The CT factory: reduction at factors 1 to 16 against the factor-1 composition at the higher
// resolution (covered subsamples only), bleeding into uncovered pixels, the same result however
// the image is cut into bands, the size limits and their message, one-bit output, the border
// strips, the failure paths and the parameter set's clamping.
#include "compositing/ctfac.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "compositing/ict.h"
#include "compositing/visu.h"
#include "compositing/worktime.h"
#include "kernel_test_util.h"

namespace {

// Draws a disc of user space (millimetres) into the band: plane p takes a value that depends
// on the subsample's user position, the alpha plane 255; only the disc's subsamples are
// written and, with coverage, marked.
class DiscComposer : public LWQ_TBufferComposer {
 public:
  DiscComposer(bool coverage, double cx, double cy, double radius)
      : fCoverage(coverage), fCx(cx), fCy(cy), fR(radius) {}
  bool NeedsAlpha() override { return fCoverage; }
  bool Compose(PBUF* b, LWQ_TBitmap* coverage, const LWQ_TMatrix* m, RENDER_SETTINGS* settings) override {
    ++bands;
    const int F = 1 << settings->level;
    LWQ_TMatrix inverse;
    LWQ_MatrixInvert(&inverse, m);
    const std::size_t columns = std::size_t(b->x1 - b->x0), planeBytes = PBUF_plane_bytes(b);
    for (int r = b->y0; r < b->y1; ++r)
      for (int c = b->x0; c < b->x1; ++c) {
        double x = 0, y = 0;
        LWQ_MatrixApply(&inverse, (c + 0.5) / F, (r + 0.5) / F, &x, &y);
        if ((x - fCx) * (x - fCx) + (y - fCy) * (y - fCy) > fR * fR) continue;
        const std::size_t at = std::size_t(r - b->y0) * columns + std::size_t(c - b->x0);
        for (int p = 0; p < b->n; ++p)
          b->planes[planeBytes * std::size_t(p) + at] = static_cast<std::uint8_t>(int(x * 7 + y * 3 + p * 50) & 255);
        if (b->alpha) b->alpha[at] = 255;
        if (coverage) LWQ_BitmapSetPixel(coverage, r, c);
      }
    return true;
  }
  int bands = 0;

 private:
  bool fCoverage;
  double fCx, fCy, fR;
};

// Fills every subsample with a value from its subsample position; covers nothing.
class PatternComposer : public LWQ_TBufferComposer {
 public:
  explicit PatternComposer(bool coverage) : fCoverage(coverage) {}
  bool NeedsAlpha() override { return fCoverage; }
  bool Compose(PBUF* b, LWQ_TBitmap*, const LWQ_TMatrix*, RENDER_SETTINGS*) override {
    const std::size_t columns = std::size_t(b->x1 - b->x0);
    for (int r = b->y0; r < b->y1; ++r)
      for (int c = b->x0; c < b->x1; ++c)
        b->planes[std::size_t(r - b->y0) * columns + std::size_t(c - b->x0)] =
            static_cast<std::uint8_t>((r * 5 + c) & 255);
    return true;
  }

 private:
  bool fCoverage;
};

// The host's progress-check value behind the work-time hooks.
int gCheck = 0;
int Check() { return gCheck; }
int ReplaceCheck(int value) { return std::exchange(gCheck, value); }

// Raises the given kernel error from the first band (noting the progress check it ran with).
class FailingComposer : public LWQ_TBufferComposer {
 public:
  explicit FailingComposer(int code) : fCode(code) {}
  bool Compose(PBUF*, LWQ_TBitmap*, const LWQ_TMatrix*, RENDER_SETTINGS*) override {
    checkDuring = WT_get_progress_hook();
    LWQ_Raise("test", __LINE__, fCode);
  }
  int checkDuring = -1;

 private:
  int fCode;
};

std::vector<std::string> gMessages;
void Collect(int32_t, const char* format, va_list arguments) {
  char text[512];
  vsnprintf(text, sizeof text, format, arguments);
  gMessages.emplace_back(text);
}

class CtFactory : public KernelTest {
 protected:
  void SetUp() override {
    KERNEL_setup_classes();
    QX_PushMessageHandler(Collect);
    gMessages.clear();
  }
  void TearDown() override {
    QX_PopMessageHandler(Collect);
    unsetenv("QUOR_BIGBUF_SIZE");
    VISU_drop_scratch();
  }
  // A small scratch buffer (MiB) so that images are cut into many bands.
  static void ScratchMiB(const char* mib) {
    VISU_drop_scratch();
    setenv("QUOR_BIGBUF_SIZE", mib, 1);
  }
  static void Box(LWQ_TCtFactoryParams* p, double resolution, float w, float h, int mode, int shift) {
    p->Reset();
    p->SetBox(LWQ_FBox{0, w, 0, h});
    p->SetResolution(resolution);
    p->SetImageMode(mode);
    p->SetAntiAliasing(shift);
  }
  static std::vector<std::uint8_t> Plane(const ICT_Image* image, int plane) {
    const int rows = ICT_get_height(image), columns = ICT_get_width(image);
    std::vector<std::uint8_t> out(std::size_t(rows) * std::size_t(columns));
    for (int r = 0; r < rows; ++r)
      EXPECT_TRUE(ICT_get_byte_line(image, r, plane + 1, ICT_is_premultiplied(image), &out[std::size_t(r) * columns]));
    return out;
  }
};

}  // namespace

TEST_F(CtFactory, EachFactorIsTheCoveredAverageOfTheFinerComposition) {
  for (const int shift : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(shift);
    const int F = 1 << shift;
    LWQ_TCtFactoryParams p;
    // 4 pixels per millimetre over 16 mm; the disc's edge crosses the pixels.
    Box(&p, 4, 16, 16, 4 | ICT_MODE_ALPHA, shift);
    DiscComposer disc(true, 8.1, 7.7, 5.3);
    LWQ_TCtFactory factory(p);
    ICT_Image* image = factory.Compose(&disc);
    ASSERT_NE(image, nullptr);
    ICT_Image* coverage = factory.TakeCoverageImage();
    ASSERT_NE(coverage, nullptr);
    EXPECT_EQ(factory.TakeCoverageImage(), nullptr);

    Box(&p, 4.0 * F, 16, 16, 4 | ICT_MODE_ALPHA, 0);
    DiscComposer fine(true, 8.1, 7.7, 5.3);
    LWQ_TCtFactory reference(p);
    ICT_Image* sharp = reference.Compose(&fine);
    ASSERT_NE(sharp, nullptr);
    ASSERT_EQ(ICT_get_width(image), 64);
    ASSERT_EQ(ICT_get_width(sharp), 64 * F);

    // The coverage of each fine pixel, recomputed from the disc.
    auto inside = [&](int r, int c) {
      const double x = (c + 0.5) / (4.0 * F), y = (r + 0.5) / (4.0 * F);
      return (x - 8.1) * (x - 8.1) + (y - 7.7) * (y - 7.7) <= 5.3 * 5.3;
    };
    int compared = 0;
    for (int plane = 0; plane < 5; ++plane) {
      const std::vector<std::uint8_t> coarse = Plane(image, plane), fineValues = Plane(sharp, plane);
      for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 64; ++c) {
          int D = 0, E = 0;
          for (int i = 0; i < F; ++i)
            for (int j = 0; j < F; ++j)
              if (inside(r * F + i, c * F + j)) {
                D += fineValues[std::size_t(r * F + i) * std::size_t(64 * F) + std::size_t(c * F + j)];
                ++E;
              }
          if (!E) continue;
          ++compared;
          ASSERT_EQ(coarse[std::size_t(r) * 64 + std::size_t(c)], D / E) << r << " " << c << " plane " << plane;
        }
    }
    EXPECT_GT(compared, 5 * 1000);
    ICT_delete(&image);
    ICT_delete(&sharp);
    ICT_delete(&coverage);
  }
}

TEST_F(CtFactory, WithoutCoverageTheWholeBlockIsAveraged) {
  LWQ_TCtFactoryParams p;
  Box(&p, 2, 8, 8, 0, 2);
  PatternComposer pattern(false);
  LWQ_TCtFactory factory(p);
  ICT_Image* image = factory.Compose(&pattern);
  ASSERT_NE(image, nullptr);
  const std::vector<std::uint8_t> v = Plane(image, 0);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) {
      int D = 0;
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) D += ((r * 4 + i) * 5 + c * 4 + j) & 255;
      ASSERT_EQ(v[std::size_t(r) * 16 + std::size_t(c)], D / 16);
    }
  ICT_delete(&image);
}

TEST_F(CtFactory, ABlockWithoutCoveredSubsamplesTakesItsFirstSubsample) {
  LWQ_TCtFactoryParams p;
  Box(&p, 2, 8, 8, 0, 1);
  PatternComposer pattern(true);
  LWQ_TCtFactory factory(p);
  ICT_Image* image = factory.Compose(&pattern);
  ASSERT_NE(image, nullptr);
  const std::vector<std::uint8_t> v = Plane(image, 0);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) ASSERT_EQ(v[std::size_t(r) * 16 + std::size_t(c)], ((r * 2) * 5 + c * 2) & 255);
  ICT_delete(&image);
  ICT_Image* coverage = factory.TakeCoverageImage();
  ASSERT_NE(coverage, nullptr);
  EXPECT_EQ(ICT_get_bits(coverage), 1);
  ICT_delete(&coverage);
}

TEST_F(CtFactory, UncoveredPixelsTakeTheMeanOfTheirCoveredNeighbours) {
  // At factor 1 a single covered pixel: its four direct neighbours and its four diagonal ones
  // (which have no covered direct neighbour) take its value; pixels further away stay 0.
  class Dot : public LWQ_TBufferComposer {
   public:
    bool NeedsAlpha() override { return true; }
    bool Compose(PBUF* b, LWQ_TBitmap* coverage, const LWQ_TMatrix*, RENDER_SETTINGS*) override {
      const std::size_t columns = std::size_t(b->x1 - b->x0);
      for (const auto& d : {std::pair{5, 5}, std::pair{5, 12}, std::pair{6, 12}})
        if (d.first >= b->y0 && d.first < b->y1 && d.second >= b->x0 && d.second < b->x1) {
          b->planes[std::size_t(d.first - b->y0) * columns + std::size_t(d.second - b->x0)] =
              d.second == 5 ? 90 : (d.first == 5 ? 100 : 200);
          LWQ_BitmapSetPixel(coverage, d.first, d.second);
        }
      return true;
    }
  };
  LWQ_TCtFactoryParams p;
  Box(&p, 1, 20, 16, 0, 0);
  Dot dot;
  LWQ_TCtFactory factory(p);
  ICT_Image* image = factory.Compose(&dot);
  ASSERT_NE(image, nullptr);
  const std::vector<std::uint8_t> v = Plane(image, 0);
  auto at = [&](int r, int c) { return int(v[std::size_t(r) * 20 + std::size_t(c)]); };
  for (int dr = -1; dr <= 1; ++dr)
    for (int dc = -1; dc <= 1; ++dc) EXPECT_EQ(at(5 + dr, 5 + dc), 90) << dr << " " << dc;
  EXPECT_EQ(at(3, 5), 0);
  EXPECT_EQ(at(5, 7), 0);
  // Two covered pixels, 100 above 200: each pixel beside one takes its value; (4, 11) has no
  // covered direct neighbour and takes its diagonal one.
  EXPECT_EQ(at(5, 11), 100);
  EXPECT_EQ(at(6, 11), 200);
  EXPECT_EQ(at(4, 11), 100);
  EXPECT_EQ(at(4, 12), 100);
  EXPECT_EQ(at(7, 12), 200);
  ICT_delete(&image);
}

TEST_F(CtFactory, TheBandsDoNotShowInTheResult) {
  // A large disc at factor 4 with coverage composed in one band and in many small bands (a
  // scratch buffer of 1 MiB): the bleeding across the band borders gives the same pixels.
  auto compose = [&](const char* mib, int* bands, int* rowStrips, int* columnStrips) {
    ScratchMiB(mib);
    LWQ_TCtFactoryParams p;
    Box(&p, 4, 60, 100, 4, 2);
    DiscComposer disc(true, 30.2, 50.1, 24.7);
    LWQ_TCtFactory factory(p);
    ICT_Image* image = factory.Compose(&disc);
    *bands = disc.bands;
    *rowStrips = factory.RowStripsMade();
    *columnStrips = factory.ColumnStripsMade();
    std::vector<std::uint8_t> all;
    for (int plane = 0; plane < 4; ++plane) {
      const std::vector<std::uint8_t> v = Plane(image, plane);
      all.insert(all.end(), v.begin(), v.end());
    }
    ICT_delete(&image);
    return all;
  };
  int bandsOne = 0, bandsMany = 0, rows1 = 0, columns1 = 0, rowsN = 0, columnsN = 0;
  const std::vector<std::uint8_t> one = compose("64", &bandsOne, &rows1, &columns1);
  const std::vector<std::uint8_t> many = compose("1", &bandsMany, &rowsN, &columnsN);
  EXPECT_EQ(bandsOne, 1);
  EXPECT_EQ(rows1, 0);
  EXPECT_EQ(columns1, 0);
  EXPECT_GT(bandsMany, 4);
  EXPECT_GT(rowsN + columnsN, 0);
  ASSERT_EQ(one.size(), many.size());
  EXPECT_EQ(one, many);
}

TEST_F(CtFactory, ImagesNarrowerOrLowerThanABandHaveNoStripsThere) {
  ScratchMiB("1");
  LWQ_TCtFactoryParams p;
  // 8 columns, many rows: one band across, several down: row strips only.
  Box(&p, 1, 8, 4000, 4, 2);
  DiscComposer tall(true, 4, 2000, 3);
  LWQ_TCtFactory a(p);
  ICT_Image* image = a.Compose(&tall);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(a.BandColumns() >= 8, true);
  EXPECT_GT(a.RowStripsMade(), 0);
  EXPECT_EQ(a.ColumnStripsMade(), 0);
  ICT_delete(&image);
  // 4 rows, many columns: one band down: column strips only.
  Box(&p, 1, 4000, 4, 4, 2);
  DiscComposer wide(true, 2000, 2, 3);
  LWQ_TCtFactory b(p);
  image = b.Compose(&wide);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(b.BandRows(), 4);
  EXPECT_EQ(b.RowStripsMade(), 0);
  EXPECT_GT(b.ColumnStripsMade(), 0);
  ICT_delete(&image);
}

TEST_F(CtFactory, SizeLimitsGiveTheirMessageAndError4398) {
  struct Case {
    float w, h;
    int code;
    const char* message;
  } cases[] = {
      {4096, 1, 4398, "Reached max. number of 65536 columns of pixels with 4096 columns and 16 as anti-aliasingfactor"},
      {1, 4096, 4398, "Reached max. number of 65536 rows of pixels with 4096 rows and 16 as anti-aliasingfactor"},
      {4095, 1, 0, nullptr},
  };
  for (const Case& c : cases) {
    gMessages.clear();
    LWQ_TCtFactoryParams p;
    Box(&p, 1, c.w, c.h, 0, 4);
    PatternComposer pattern(false);
    LWQ_TCtFactory factory(p);
    ICT_Image* image = nullptr;
    EXPECT_EQ(RaisedCode([&] { image = factory.Compose(&pattern); }), c.code);
    if (c.message) {
      ASSERT_EQ(gMessages.size(), 1u);
      EXPECT_EQ(gMessages[0], c.message);
      EXPECT_EQ(LWQ_LastRaise()->code, 4398);
      EXPECT_STREQ(LWQ_LastRaise()->file, "ctfac");
    } else {
      EXPECT_NE(image, nullptr);
      EXPECT_TRUE(gMessages.empty());
    }
    ICT_delete(&image);
  }
}

TEST_F(CtFactory, OneBitOutputAtFactorTwoSetsBlocksOfHalfTheirMaximum) {
  // Blocks of four subsamples summing to 510 give 1, to 509 give 0.
  class Sums : public LWQ_TBufferComposer {
   public:
    bool Compose(PBUF* b, LWQ_TBitmap*, const LWQ_TMatrix*, RENDER_SETTINGS*) override {
      const std::size_t columns = std::size_t(b->x1 - b->x0);
      for (int r = b->y0; r < b->y1; ++r)
        for (int c = b->x0; c < b->x1; ++c) {
          const bool first = (r & 1) == 0 && (c & 1) == 0;
          // Pixel column 0: 255 + 255 + 0 + 0 = 510; column 1: 255 + 254 = 509.
          int v = (r & 1) == 0 ? 255 : 0;
          if (c / 2 == 1 && first) v = 254;
          b->planes[std::size_t(r - b->y0) * columns + std::size_t(c - b->x0)] = static_cast<std::uint8_t>(v);
        }
      return true;
    }
  };
  LWQ_TCtFactoryParams p;
  Box(&p, 1, 2, 1, 0, 1);
  p.SetBitsPerSample(1);
  Sums sums;
  LWQ_TCtFactory factory(p);
  ICT_Image* image = factory.Compose(&sums);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(ICT_get_bits(image), 1);
  const std::vector<std::uint8_t> v = Plane(image, 0);
  EXPECT_EQ(v[0], 255);
  EXPECT_EQ(v[1], 0);
  ICT_delete(&image);
}

TEST_F(CtFactory, ComposerFailuresFreeTheImageAndRestoreTheHook) {
  struct Case {
    int raised, passed;
  } cases[] = {{4300, 4398}, {4297, 4398}, {4197, 4197}};
  WT_HOOKS hooks{};
  hooks.check = Check;
  hooks.replace_check = ReplaceCheck;
  WT_set_hooks(&hooks);
  for (const Case& c : cases) {
    WT_set_progress_hook(7);
    LWQ_TCtFactoryParams p;
    Box(&p, 2, 10, 10, 4 | ICT_MODE_ALPHA, 2);
    FailingComposer failing(c.raised);
    LWQ_TCtFactory factory(p);
    EXPECT_EQ(RaisedCode([&] { (void)factory.Compose(&failing); }), c.passed);
    EXPECT_EQ(factory.Image(), nullptr);
    EXPECT_EQ(failing.checkDuring, 0);
    EXPECT_EQ(WT_get_progress_hook(), 7);
    EXPECT_EQ(WT_depth(), 0);
    WT_set_progress_hook(0);
  }
  WT_reset_for_tests();
}

TEST_F(CtFactory, SizesThatAreNotPositiveMakeNoImage) {
  LWQ_TCtFactoryParams p;
  PatternComposer pattern(false);
  // No box (empty box: negative extents) and explicit mode without sizes.
  {
    p.Reset();
    p.SetResolution(12);
    LWQ_TCtFactory factory(p);
    EXPECT_EQ(factory.Compose(&pattern), nullptr);
  }
  {
    p.Reset();
    LWQ_TCtFactory factory(p);
    EXPECT_EQ(factory.Compose(&pattern), nullptr);
  }
  // Explicit sizes: 254 units per inch, 2.54 mm by 5.08 mm placed at the identity with 10 by
  // 20 pixels: the matrix scales by columns per millimetre.
  p.Reset();
  p.placedVerticalSize = 50;
  p.placedHorizontalSize = 25;
  p.placedUnits = 254;
  p.placedRows = 20;
  p.placedColumns = 10;
  p.SetImageMode(0);
  LWQ_TCtFactory factory(p);
  EXPECT_NEAR(factory.Matrix().a, 10 / 2.5, 1e-9);
  EXPECT_NEAR(factory.Matrix().d, 20 / 5.0, 1e-9);
  ICT_Image* image = factory.Compose(&pattern);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(ICT_get_width(image), 10);
  EXPECT_EQ(ICT_get_height(image), 20);
  EXPECT_EQ(ICT_get_vsize(image), 50);
  ICT_delete(&image);
}

TEST_F(CtFactory, TheParameterSetClampsAndSnaps) {
  LWQ_TCtFactoryParams p;
  const struct { int given, stored; } shifts[] = {{7, 4}, {-1, 0}, {3, 3}};
  for (const auto& s : shifts) {
    p.SetAntiAliasing(s.given);
    EXPECT_EQ(p.shift, s.stored);
  }
  p.SetResolution(10);
  LWQ_FBox box{0.05f, 0.95f, 0.1f, 0.25f};
  p.SnapBox(&box, 0);
  EXPECT_NEAR(box.xmin, -0.1, 1e-6);
  EXPECT_NEAR(box.xmax, 1.1, 1e-6);
  EXPECT_NEAR(box.ymin, 0.0, 1e-6);
  EXPECT_NEAR(box.ymax, 0.4, 1e-6);
  // The box mode's sizes in the raster length unit.
  p.Reset();
  Box(&p, 12, 25.4f, 12.7f, 0, 0);
  LWQ_TCtFactory factory(p);
  ASSERT_NE(factory.Image(), nullptr);
  EXPECT_EQ(ICT_get_hsize(factory.Image()), UNITS_get_resolution());
  EXPECT_EQ(ICT_get_vsize(factory.Image()), UNITS_get_resolution() / 2);
  EXPECT_EQ(ICT_get_width(factory.Image()), 305);
  EXPECT_EQ(ICT_get_height(factory.Image()), 152);
}
