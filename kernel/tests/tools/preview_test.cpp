// The preview settings and the preview filter chain on a six-separation tile (the four process
// inks, a spot and a technical varnish of a document whose rectangles use them all), each
// preview type against the values computed per pixel from the filters' rules over the colour
// settings' own multi-ink conversion of the same planes; the collectors; the settings table.
#include "tools/preview.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "ZADaduBase/LWQBitmap.h"
#include "model/attr.h"
#include "model/cntobj.h"
#include "model/inkdb.h"
#include "model/object.h"
#include "model/pagobj.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/ptra.h"
#include "model/quor_docobj.h"
#include "tools/cocosfm_test_util.h"
#include "tools/ptb.h"
#include "tools/seprec.h"
#include "tools/solid.h"

namespace {

constexpr int kTop = 10, kBottom = 16, kLeft = 20, kRight = 29;  // a 6 x 9 tile
constexpr int kW = kRight - kLeft, kH = kBottom - kTop, kPlane = kW * kH;
constexpr int kInks = 6;

void SetInt(const char* key, int v) { PREVIEW_set(key, kPREVIEW_Int, &v); }
void SetDouble(const char* key, double v) { PREVIEW_set(key, kPREVIEW_Double, &v); }
double Dim(int v, double f) { return 255 - static_cast<int>((255 - v) * f + 0.5); }

class PreviewChain : public Cocosfm {
 protected:
  void SetUp() override {
    Cocosfm::SetUp();
    if (root_.empty() || HasFatalFailure() || IsSkipped()) return;
    PREVIEW_reset_settings();
    // The test book with a light varnish beside its red (a varnish needs a colour for the
    // colour preview: without one no multi-ink transform is built at all).
    ASSERT_EQ(TIDB_CreateBookEx("wqz1000c", nullptr, 1, 4, 4, 2), 0);
    const double kRed[3] = {45, 68, 48}, kVarnishLab[3] = {94, -2, 12};
    const char* names[2] = {"Test Red 123", "Test Varnish"};
    const double* labs[2] = {kRed, kVarnishLab};
    for (int i = 0; i < 2; ++i) {
      TInk* ink = TInk_NewFromProcData("lab", labs[i], 100, names[i], nullptr);
      ASSERT_NE(ink, nullptr);
      ASSERT_EQ(TIDB_PutInkAtPosition("wqz1000c", 0, i, 0, ink, names[i], false), 0);
      TCMS_ObjDelete(ink);
    }
    ASSERT_EQ(TIDB_FlushBook("wqz1000c"), 0);
    doc_ = DOC_new(1);
    DOC_of(doc_)->ink_table = INKDB_table();
    KRN_set_current_document(doc_);
    DOC_reset_paint_table(doc_);
    OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc_));
    INKDB_for_process_inks(nullptr);
    INK* red = INK_create(INKDB_default_book(), "Test Red 123");
    INK* varnish = INK_create(INKDB_default_book(), "Test Varnish");
    varnish->type = INK_TYPE_TECHNICAL;
    INKDB_activate(red);
    INKDB_activate(varnish);
    for (INK* ink :
         {INKDB_process_ink("C"), INKDB_process_ink("M"), INKDB_process_ink("Y"), INKDB_process_ink("K"), red, varnish})
      Rect(layer, ink);
    technical_ = SEP_set_technical(1);  // the varnish gets a plate
    SEP_rebuild();
    ASSERT_EQ(SEP_count(), kInks);
    // Screens: C 105 (15), M 75, Y 0, K 45, the spot 45 at another ruling, the varnish 45.
    const double angles[kInks] = {105, 75, 0, 45, 45, 45};
    const double rulings[kInks] = {60, 60, 60, 60, 80, 60};
    for (int i = 0; i < kInks; ++i) {
      SEP_RECORD* s = SEP_get(i, SEP_get_mode());
      INK* ink = s->own_ink ? s->own_ink : SEP_first_ink(s);
      ink->angle = angles[i];
      ink->lineature = rulings[i];
      ink->dot_shape = 1;
      SEP_set_mask(s, i == 4 ? (1u << 3) : 0u);
      seps_.push_back(s);
    }
    // Planes of coverages around the rules' thresholds.
    std::mt19937 rng(7);
    const int levels[] = {0, 0, 1, 5, 12, 13, 14, 89, 100, 128, 200, 242, 243, 250, 255};
    for (uint8_t& b : planes_) b = static_cast<uint8_t>(levels[rng() % std::size(levels)]);
    // Row 0 holds the TAC cases: 200, 200, 200, 100 (700) and 89 (689), the varnish full.
    for (int x = 0; x < 2; ++x) {
      for (int p = 0; p < 3; ++p) planes_[p * kPlane + x] = 200;
      planes_[3 * kPlane + x] = x == 0 ? 100 : 89;
      planes_[4 * kPlane + x] = 0;
      planes_[5 * kPlane + x] = 255;
    }
    for (int i = 0; i < kPlane; ++i) {
      attributes_[i] = static_cast<uint8_t>(rng() & 0x1f);
      mask_[i] = static_cast<uint8_t>(rng() % 3 == 0 ? 1 + rng() % 200 : 0);
    }
    for (uint8_t& b : screening_) b = static_cast<uint8_t>(rng());
    tile_ = {kTop,         kBottom, kLeft, kRight, kInks, planes_.data(), attributes_.data(), screening_.data(),
             mask_.data(), nullptr};
  }
  void TearDown() override {
    if (doc_) {
      KRN_set_current_document(nullptr);
      DOC_delete(&doc_);
      SEP_set_technical(technical_);
      SEP_exit();
      PTB_exit_used();
    }
    PREVIEW_reset_settings();
    Cocosfm::TearDown();
  }
  void Rect(OBJ* layer, INK* ink) {
    OBJ* rect = CNTOBJ_new_rectangle(0, 0, 10, 10);
    PAINT_HANDLE* h = SOLID_new_handle(ink, 1.0);
    OBJ_append_attribute(rect, FILLPAINT_new_with(PAI_handle_copy(PTB_add_paint(&h))));
    OBJ_insert_first(layer, rect);
  }

  // The chain's output over an image larger than the tile (its box starts above and left of the
  // tile), for the tile's rows 1..5 and columns 1..8.
  struct Out {
    std::vector<uint32_t> px = std::vector<uint32_t>(size_t(kH + 4) * (kW + 4), 0xAB000000u);
    uint32_t At(int y, int x) const { return px[size_t(y - kTop + 2) * (kW + 4) + size_t(x - kLeft + 2)]; }
  };
  Out Run(PREVIEW_CHAIN& chain) {
    Out out;
    VISU_BUFFER* image = VISU_wrap(kTop - 2, kBottom + 2, kLeft - 2, kRight + 2, out.px.data());
    for (uint32_t& p : out.px) p = 0xAB000000u;
    PREVIEW_apply_chain(&chain, &tile_, image, kTop + 1, kBottom + 5, kLeft + 1, kRight + 7);
    VISU_free_record(&image);
    return out;
  }
  // The colour settings' conversion of every pixel of the planes.
  std::vector<uint32_t> Colour(PTRA* used, const std::vector<uint8_t>& planes) {
    std::vector<uint32_t> rgb(kPlane, 0);
    COCOSFM_mink_to_rgb(planes.data(), rgb.data(), kPlane, kPlane, used);
    return rgb;
  }
  static std::array<int, 3> Rgb(uint32_t p) { return {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)}; }
  int C(int p, int y, int x) const { return planes_[size_t(p) * kPlane + size_t(y - kTop) * kW + size_t(x - kLeft)]; }
  static bool Inside(int y, int x) { return y >= kTop + 1 && y < kBottom && x >= kLeft + 1 && x < kRight; }

  // Checks every pixel of the image: outside the applied rectangle untouched, inside the
  // expected RGB with byte 3 kept (the colour conversion's pixels are compared whole).
  template <typename Expect>
  void Check(const Out& out, Expect expect) {
    for (int y = kTop - 2; y < kBottom + 2; ++y)
      for (int x = kLeft - 2; x < kRight + 2; ++x) {
        if (!Inside(y, x)) {
          ASSERT_EQ(out.At(y, x), 0xAB000000u) << y << "," << x;
          continue;
        }
        ASSERT_EQ(Rgb(out.At(y, x)), expect(y, x)) << y << "," << x;
      }
  }

  OBJ* doc_ = nullptr;
  int technical_ = 0;
  std::vector<SEP_RECORD*> seps_;
  std::vector<uint8_t> planes_ = std::vector<uint8_t>(kInks * kPlane);
  std::vector<uint8_t> attributes_ = std::vector<uint8_t>(kPlane);
  std::vector<uint8_t> screening_ = std::vector<uint8_t>(kInks * kPlane);
  std::vector<uint8_t> mask_ = std::vector<uint8_t>(kPlane);
  PREVIEW_TILE tile_{};
  const float area_[4] = {-5, 20, -5, 20};
};

// The plain colour preview, TAC, break-out and flexo print of the six separations.
TEST_F(PreviewChain, ColourChecksAgainstTheirRules) {
  PREVIEW_CHAIN chain;
  PREVIEW_build_chain(&chain, doc_, area_, 0, 0, 15, 0);
  ASSERT_EQ(PTRA_count(chain.used), kInks);
  for (int i = 0; i < kInks; ++i) EXPECT_EQ(PTRA_get(chain.used, i), seps_[size_t(i)]) << i;
  EXPECT_EQ(PTRA_count(chain.all), kInks);
  EXPECT_EQ(PTRA_count(chain.render), kInks);
  ASSERT_NE(chain.top, nullptr);
  EXPECT_EQ(chain.colour, nullptr);  // the colour filter is the top filter
  EXPECT_EQ(chain.top->technical[5], 1);
  EXPECT_EQ(chain.top->technical[4], 0);
  Out plain = Run(chain);
  const std::vector<uint32_t> colour = Colour(chain.used, planes_);
  auto preview = [&](int y, int x) { return Rgb(colour[size_t(y - kTop) * kW + size_t(x - kLeft)]); };
  Check(plain, preview);
  // The conversion gives colour: white where no ink is, and not all pixels alike.
  int distinct = 0;
  for (int i = 1; i < kPlane; ++i) distinct += (colour[size_t(i)] & 0xffffffu) != (colour[0] & 0xffffffu);
  EXPECT_GT(distinct, kPlane / 2);
  std::vector<uint8_t> none(planes_.size(), 0);
  EXPECT_EQ(Colour(chain.used, none)[0] & 0xffffffu, 0xffffffu);
  PREVIEW_free_chain(&chain);

  // TAC 270 %: the limit 689; the varnish left out of the sum.
  SetDouble("PREVIEW_TACMAX", 270);
  EXPECT_DOUBLE_EQ(PREVIEW_settings().tac_max, 2.7);
  PREVIEW_build_chain(&chain, doc_, area_, kPREVIEW_TAC, 0, 15, 0);
  ASSERT_NE(chain.colour, nullptr);
  EXPECT_EQ(static_cast<IQE_TACFilter*>(chain.top)->limit, 689);
  Out tac = Run(chain);
  int black = 0;
  Check(tac, [&](int y, int x) {
    int sum = 0;
    for (int p = 0; p < 5; ++p) sum += C(p, y, x);
    std::array<int, 3> v = preview(y, x);
    if (sum > 689) return ++black, std::array<int, 3>{0, 0, 0};
    for (int& c : v) c = int(Dim(c, 0.25));
    return v;
  });
  EXPECT_GT(black, 0);
  // Row 0 and column 0 are outside the applied rectangle: the two TAC cases of the rules on a
  // tile moved by one row and column.
  tile_ = {kTop + 1, kBottom + 1, kLeft + 1, kRight + 1, kInks, planes_.data(), nullptr, nullptr, nullptr, nullptr};
  Out shifted = Run(chain);
  EXPECT_EQ(Rgb(shifted.At(kTop + 1, kLeft + 1)), (std::array<int, 3>{0, 0, 0}));  // 700
  EXPECT_NE(Rgb(shifted.At(kTop + 1, kLeft + 2)), (std::array<int, 3>{0, 0, 0}));  // 689: dimmed
  tile_ = {kTop,         kBottom, kLeft, kRight, kInks, planes_.data(), attributes_.data(), screening_.data(),
           mask_.data(), nullptr};
  PREVIEW_free_chain(&chain);

  // Break-out: first dot 5.1 % (13), dimming 50 %, highlight green.
  SetDouble("PREVIEW_FLEXOFIRSTDOT", 5.1);
  const double half = 50;
  EXPECT_DOUBLE_EQ(PREVIEW_set("PREVIEW_HIGHLIGHT_DIMMINGVALUE", kPREVIEW_Double, &half), 0.5);
  const double green[3] = {0, 255, 127.9};
  PREVIEW_set("PREVIEW_HIGHLIGHT_RGBVALUE", kPREVIEW_Rgb, green);
  PREVIEW_build_chain(&chain, doc_, area_, kPREVIEW_BreakOut, 0, 15, 0);
  EXPECT_EQ(static_cast<IQE_BreakOutFilter*>(chain.top)->first_dot, 13);
  Out breakout = Run(chain);
  int marked = 0;
  Check(breakout, [&](int y, int x) {
    int m = 255;
    for (int p = 0; p < 5; ++p)
      if (C(p, y, x) != 0) m = std::min(m, C(p, y, x));
    std::array<int, 3> v = preview(y, x);
    if (m < 13) return ++marked, std::array<int, 3>{0, 255, 127};
    for (int& c : v) c = int(Dim(c, 0.5));
    return v;
  });
  EXPECT_GT(marked, 0);
  PREVIEW_free_chain(&chain);

  // Flexo print: first dot 13, tonal jump 26, range 128; the varnish unchanged.
  SetDouble("PREVIEW_FLEXOPRINTTONALJUMP", 10.2);
  SetDouble("PREVIEW_FLEXOPRINTJUMPRANGE", 50.2);
  PREVIEW_build_chain(&chain, doc_, area_, kPREVIEW_FlexoPrint, 0, 15, 0);
  Out flexo = Run(chain);
  std::vector<uint8_t> toned = planes_;
  for (int p = 0; p < 5; ++p)
    for (int i = 0; i < kPlane; ++i) {
      const int c = toned[size_t(p) * kPlane + size_t(i)];
      const double v = c < 13 ? 0 : c < 128 ? double(c - 13) / (128 - 13) * (128 - 26) + 26 : c;
      toned[size_t(p) * kPlane + size_t(i)] = static_cast<uint8_t>(int(v + 0.5));
    }
  EXPECT_EQ(toned[0], planes_[0] < 13 ? 0 : toned[0]);
  const std::vector<uint32_t> printed = Colour(chain.used, toned);
  Check(flexo, [&](int y, int x) { return Rgb(printed[size_t(y - kTop) * kW + size_t(x - kLeft)]); });
  PREVIEW_free_chain(&chain);
}

// The screening check: the table from the inks, and the conflicts of every pixel as pairs of
// active inks whose screens clash.
TEST_F(PreviewChain, ScreeningCheckAgainstPairsOfInks) {
  SetInt("PREVIEW_EXCLUDEMINDENSITY", 1);
  SetInt("PREVIEW_EXCLUDEMAXDENSITY", 1);
  const double blue[3] = {0, 0, 255};
  PREVIEW_set("PREVIEW_HIGHLIGHT_RGBVALUE", kPREVIEW_Rgb, blue);
  PREVIEW_CHAIN chain;
  PREVIEW_build_chain(&chain, doc_, area_, kPREVIEW_Screening, 0, 15, 0);
  ASSERT_EQ(chain.screen_count, kInks);
  const double angles[kInks] = {15, 75, 0, 45, 45, 45};
  for (int i = 0; i < kInks; ++i) {
    EXPECT_EQ(chain.screens[i].separation_index, seps_[size_t(i)]->index);
    EXPECT_DOUBLE_EQ(chain.screens[i].angle, angles[i]);
    EXPECT_EQ(chain.screens[i].technical, i == 5 ? 1 : 0);
  }
  EXPECT_LT(chain.screens[2].lightness, chain.screens[0].lightness + 100);  // L* of the inks
  EXPECT_GT(chain.screens[2].lightness, chain.screens[3].lightness);        // yellow lighter than black
  auto* moire = static_cast<IQE_MoireFilter*>(chain.top);
  EXPECT_EQ(moire->min_density, 13);
  EXPECT_EQ(moire->max_density, 242);
  Out out = Run(chain);  // announces the separations first
  const std::vector<uint32_t> colour = Colour(chain.used, planes_);
  const double rulings[kInks] = {60, 60, 60, 60, 80, 60};
  int conflicts = 0;
  Check(out, [&](int y, int x) {
    bool conflict = false;
    for (int a = 0; a < 5 && !conflict; ++a)
      for (int b = a + 1; b < 5 && !conflict; ++b) {
        auto active = [&](int p) { return C(p, y, x) > 13 && C(p, y, x) < 242; };
        if (!active(a) || !active(b)) continue;
        const long ra = std::lround(angles[a]), rb = std::lround(angles[b]);
        conflict = ra == rb || ra % 30 != rb % 30 || rulings[a] != rulings[b];
      }
    std::array<int, 3> v = Rgb(colour[size_t(y - kTop) * kW + size_t(x - kLeft)]);
    if (conflict) return ++conflicts, std::array<int, 3>{0, 0, 255};
    for (int& c : v) c = int(Dim(c, 0.25));
    return v;
  });
  EXPECT_GT(conflicts, 0);
  PREVIEW_free_chain(&chain);
}

// The views of one separation: the first of the plate mask (the spot, bit 3).
TEST_F(PreviewChain, OneSeparationViews) {
  PREVIEW_CHAIN chain;
  // Positive and negative grey views.
  tile_.n = 1;
  tile_.planes = planes_.data() + 4 * kPlane;
  for (int type : {kPREVIEW_Separation, kPREVIEW_Negative}) {
    PREVIEW_build_chain(&chain, doc_, area_, type, 0, 15, 3);
    ASSERT_EQ(PTRA_count(chain.used), 1);
    EXPECT_EQ(PTRA_get(chain.used, 0), seps_[4]);
    EXPECT_EQ(chain.coverage, type == kPREVIEW_Separation ? 1 : 0);
    Out out = Run(chain);
    Check(out, [&](int y, int x) {
      const int b = C(4, y, x);
      const int v = type == kPREVIEW_Separation ? 255 - b : b;
      return std::array<int, 3>{v, v, v};
    });
    PREVIEW_free_chain(&chain);
  }
  // The flexo plate "High Contrast Blue&White" with first dot 13.
  SetInt("PREVIEW_FLEXOPLATECOLOR", 4);
  SetDouble("PREVIEW_FLEXOFIRSTDOT", 5.1);
  PREVIEW_build_chain(&chain, doc_, area_, kPREVIEW_FlexoPlate, 0, 15, 3);
  ASSERT_NE(chain.top, nullptr);
  Out plate = Run(chain);
  Check(plate, [&](int y, int x) {
    const int c = C(4, y, x);
    if (c < 13) return std::array<int, 3>{255, 255, 255};
    const double k = std::pow(c / 255.0, 3);
    return std::array<int, 3>{0, 0, int(std::floor((0 - 128) * k + 0.5)) + 128};
  });
  PREVIEW_free_chain(&chain);
  // A plate colour outside the five plates builds no filter: the tile's own copy.
  SetInt("PREVIEW_FLEXOPLATECOLOR", 5);
  PREVIEW_build_chain(&chain, doc_, area_, kPREVIEW_FlexoPlate, 0, 15, 3);
  EXPECT_EQ(chain.top, nullptr);
  EXPECT_EQ(PTRA_count(chain.used), 1);
  PREVIEW_free_chain(&chain);
  // A selector that matches no separation: no filter; the tile's composite is copied unchanged.
  PREVIEW_build_chain(&chain, doc_, area_, kPREVIEW_Separation, 0, 15, 9);
  EXPECT_EQ(chain.top, nullptr);
  EXPECT_EQ(PTRA_count(chain.used), 0);
  std::vector<uint32_t> composite(static_cast<size_t>(kPlane));
  for (size_t i = 0; i < composite.size(); ++i) composite[i] = 0x01000000u * uint32_t(i) + uint32_t(i * 977);
  VISU_BUFFER* c = VISU_wrap(kTop, kBottom, kLeft, kRight, composite.data());
  for (size_t i = 0; i < composite.size(); ++i) composite[i] = 0x01000000u * uint32_t(i) + uint32_t(i * 977);
  tile_.composite = c;
  Out copied = Run(chain);
  for (int y = kTop + 1; y < kBottom; ++y)
    for (int x = kLeft + 1; x < kRight; ++x)
      EXPECT_EQ(copied.At(y, x), composite[size_t(y - kTop) * kW + size_t(x - kLeft)]);
  EXPECT_EQ(copied.At(kTop, kLeft), 0xAB000000u);
  VISU_free_record(&c);
  PREVIEW_free_chain(&chain);
}

// Selection by plate mask: only the masked separations are used, in plane order.
TEST_F(PreviewChain, SelectionByPlateMask) {
  SEP_set_mask(seps_[1], 1u << 3);
  PREVIEW_CHAIN chain;
  PREVIEW_build_chain(&chain, doc_, area_, kPREVIEW_TAC, 1, 15, 3);
  ASSERT_EQ(PTRA_count(chain.used), 2);
  EXPECT_EQ(PTRA_get(chain.used, 0), seps_[1]);
  EXPECT_EQ(PTRA_get(chain.used, 1), seps_[4]);
  EXPECT_EQ(chain.top->ink_count, 2);
  // No content needs full colour: the render list is the used one.
  EXPECT_EQ(PTRA_count(chain.render), PTRA_count(chain.used));
  PREVIEW_free_chain(&chain);
  EXPECT_EQ(chain.top, nullptr);
}

// The collectors: attribute bits, partial coverages under a screening conflict, the mask.
TEST_F(PreviewChain, Collectors) {
  PREVIEW_CHAIN chain{};
  LWQ_TBitmap* bits = LWQ_BitmapNew(kTop, kBottom - 1, kLeft, kRight - 1);
  const int y0 = kTop + 1, y1 = kBottom, x0 = kLeft, x1 = kRight - 2;
  auto count = [&](auto test) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const bool want = test(size_t(y - kTop) * kW + size_t(x - kLeft));
        EXPECT_EQ(LWQ_BitmapTestPixel(bits, y, x), want ? 1 : 0) << y << "," << x;
        n += want;
      }
    return n;
  };
  for (int mask : {16, 10}) {
    LWQ_BitmapClear(bits);
    const int n = PREVIEW_collect_attribute_marks(&chain, &tile_, bits, y0, y1, x0, x1, mask);
    EXPECT_EQ(n, count([&](size_t i) { return (attributes_[i] & mask) != 0; })) << mask;
    EXPECT_GT(n, 0);
  }
  LWQ_BitmapClear(bits);
  int n = PREVIEW_collect_screening_conflicts(&chain, &tile_, bits, y0, y1, x0, x1);
  EXPECT_EQ(n, count([&](size_t i) {
              for (size_t p = 0; p < kInks; ++p) {
                const int c = planes_[p * kPlane + i];
                if (c != 0 && c != 255 && screening_[p * kPlane + i] >= 128) return true;
              }
              return false;
            }));
  EXPECT_GT(n, 0);
  LWQ_BitmapClear(bits);
  n = PREVIEW_collect_mask(&chain, &tile_, bits, y0, y1, x0, x1);
  EXPECT_EQ(n, count([&](size_t i) { return mask_[i] != 0; }));
  EXPECT_GT(n, 0);
  // Without the plane or the bitmap: nothing.
  tile_.mask = nullptr;
  EXPECT_EQ(PREVIEW_collect_mask(&chain, &tile_, bits, y0, y1, x0, x1), 0);
  EXPECT_EQ(PREVIEW_collect_attribute_marks(&chain, &tile_, nullptr, y0, y1, x0, x1, 16), 0);
  LWQ_BitmapFree(&bits);
}

}  // namespace

// The settings table: units, rounding, bounds, kinds and unknown keys.
TEST(PreviewSettings, StoredAsTheTableSays) {
  PREVIEW_reset_settings();
  const PREVIEW_SETTINGS& s = PREVIEW_settings();
  EXPECT_DOUBLE_EQ(s.dimming, 0.25);
  EXPECT_EQ(s.check_same_angles, 1);
  EXPECT_DOUBLE_EQ(s.max_luminance, 85);
  double v = 150;
  EXPECT_DOUBLE_EQ(PREVIEW_set("PREVIEW_HIGHLIGHT_DIMMINGVALUE", kPREVIEW_Double, &v), 1.0);
  int i = 25;
  EXPECT_DOUBLE_EQ(PREVIEW_set("PREVIEW_HIGHLIGHT_DIMMINGVALUE", kPREVIEW_Int, &i), 0.25);
  v = 270;
  EXPECT_DOUBLE_EQ(PREVIEW_set("PREVIEW_TACMAX", kPREVIEW_Double, &v), 0);
  EXPECT_DOUBLE_EQ(s.tac_max, 2.7);
  v = 300;
  EXPECT_DOUBLE_EQ(PREVIEW_set("PREVIEW_TACMAX", 2, &v), 0);  // another kind: nothing
  EXPECT_DOUBLE_EQ(s.tac_max, 2.7);
  EXPECT_DOUBLE_EQ(PREVIEW_set("preview_tacmax", kPREVIEW_Double, &v), 0);  // keys exactly
  EXPECT_DOUBLE_EQ(s.tac_max, 2.7);
  const double rgb[3] = {51, 102, 255};
  EXPECT_DOUBLE_EQ(PREVIEW_set("PREVIEW_HIGHLIGHT_RGBVALUE", kPREVIEW_Rgb, rgb), 0.2);
  EXPECT_DOUBLE_EQ(s.highlight_rgb[2], 1.0);
  v = 0.5;  // a switch given as a double, rounded half away from zero
  PREVIEW_set("PREVIEW_HIGHLIGHT_TRAP", kPREVIEW_Double, &v);
  EXPECT_EQ(s.highlight_trap, 1);
  v = 2.5;
  PREVIEW_set("PREVIEW_FLEXOPLATECOLOR", kPREVIEW_Double, &v);
  EXPECT_EQ(s.flexo_plate_colour, 3);
  i = 0;
  PREVIEW_set("PREVIEW_CHECKSAMEANGLES", kPREVIEW_Int, &i);
  EXPECT_EQ(s.check_same_angles, 0);
  i = 42;
  PREVIEW_set("PREVIEW_MINDENSITYVALUE", kPREVIEW_Int, &i);
  EXPECT_DOUBLE_EQ(s.min_density, 42);
  PREVIEW_reset_settings();
}
