// The multi-ink transparency compositor fed by the scan converter through the compositor
// context over a plane buffer of CMYK and two spots: opacity, shape, masks, overprint and
// knockout groups against values computed by hand, the span protocol and the save stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/compo.h"
#include "compositing/cvscan.h"
#include "compositing/mask.h"
#include "compositing/pdfcomp.h"
#include "compositing/scan_test_util.h"
#include "compositing/visu.h"

namespace {

using namespace scantest;

// kInks counts the four CMYK inks and two spots. The numbers array in SetUp and the tables kInk
// and kOther hold one entry per ink, so a change here has to reach them too.
constexpr int kRows = 8, kColumns = 16, kInks = 6;

// Adding 127, half of 255 rounded down, makes the integer division round to nearest. Mul(128, 64)
// is (8192 + 127) / 255 = 32.
int Mul(int x, int y) { return (x * y + 127) / 255; }

// Each test gets a fresh plane buffer bound to the compositor context, whose state is global and
// is therefore reset before and after. A paint is SetColour, then any opacity, mask or overprint,
// then FillRect, and Pixel reads back what reached the planes.
class MultiInk : public ::testing::Test {
 public:
  void SetUp() override {
    CVSCAN_init();
    MASK_reset();
    COMPO_reset();
    PDFCOMP_reset();
    // The entries are colorant numbers: 0 to 3 are the process inks of the CMYK family, 4 and 5
    // the two spots.
    const std::int32_t numbers[kInks] = {0, 1, 2, 3, 4, 5};
    inks = Compo_NewInkSet(env.GetFamily(COMPO_KIND_CMYK), kInks, numbers, nullptr);
    const std::int32_t spot[1] = {5};
    // A set with the single colorant 5. A colour given in it says nothing about inks 0 to 4, which
    // the overprint and ink group tests build on.
    spotOnly = new Compo_TInkSet(env.GetFamily(COMPO_KIND_CMYK), 1, spot);
    buffer = PBUF_new_alpha(0, kRows, 0, kColumns, kInks);
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a null buffer.
    ASSERT_NE(buffer, nullptr);
    PBUF_prepare(buffer);
    PDFCOMP_bind_buffer(buffer, inks, 1, 0);
    COMPO_set_window(0, kRows, 0, kColumns);
    PDFCOMP_set_aa_level(0);
  }
  void TearDown() override {
    // The composition goes first, since it was bound to the buffer and ink set that the next lines
    // free.
    PDFCOMP_reset();
    PBUF_free(&buffer);
    Compo_DeleteInkSet(inks);
    Compo_DeleteInkSet(spotOnly);
  }
  // Rows y0..y1-1 and columns x0..x1-1 through the scan converter (pixel centres inside).
  static void FillRect(int y0, int y1, int x0, int x1) {
    // Points are (x, y), so columns come before rows. The edges lie on whole numbers and the pixel
    // centres on halves, so no centre falls on an edge: FillRect(1, 4, 2, 6) paints rows 1 to 3
    // and columns 2 to 5.
    Feed(
        Poly{{{double(x0), double(y0)}, {double(x1), double(y0)}, {double(x1), double(y1)}, {double(x0), double(y1)}}});
    COMPO_fill_path(1);
  }
  // The table holds pointers and the paint happens later in FillRect, so the values are copied
  // into a member and the alpha pointer must outlive the fill. values needs one entry per ink of
  // the set. The tests also count on a new colour ending the previous paint's opacity and masks.
  void SetColour(const std::vector<std::uint8_t>& values, const Compo_TInkSet* set, const std::uint8_t* alpha = nullptr,
                 int alphaIsShape = 0) {
    colour = values;
    table = PDFCOMP_TColourTable{1, int(values.size()), colour.data(), alpha};
    PDFCOMP_set_colour(&table, set, 0, alphaIsShape);
  }
  // Rows follow each other at kColumns bytes. This indexing holds because the buffer starts at row
  // 0 and column 0.
  int Ink(int k, int r, int c) const { return PBUF_plane(buffer, k)[r * kColumns + c]; }
  int Alpha(int r, int c) const { return buffer->alpha[r * kColumns + c]; }
  // Every ink and the alpha of a pixel.
  std::vector<int> Pixel(int r, int c) const {
    std::vector<int> v;
    for (int k = 0; k < kInks; ++k) v.push_back(Ink(k, r, c));
    v.push_back(Alpha(r, c));
    return v;
  }

  Compo_TComposeEnvironment env;
  Compo_TInkSet* inks = nullptr;
  Compo_TInkSet* spotOnly = nullptr;
  PBUF* buffer = nullptr;
  std::vector<std::uint8_t> colour;
  PDFCOMP_TColourTable table{};
};

// The two colours differ from each other in every ink, and within one colour no value repeats, so
// a swapped plane or a mixed-up source shows in the comparison.
const std::vector<std::uint8_t> kInk = {10, 20, 30, 40, 50, 60};
const std::vector<std::uint8_t> kOther = {200, 180, 160, 140, 120, 100};

// The pixel an opaque colour leaves on an empty page at alpha a, in the layout of Pixel:
// premultiplied inks, then the alpha. Scaled(kInk, 128) is 5, 10, 15, 20, 25, 30, 128.
std::vector<int> Scaled(const std::vector<std::uint8_t>& v, int a) {
  std::vector<int> r;
  for (std::uint8_t x : v) r.push_back(Mul(x, a));
  r.push_back(a);
  return r;
}

TEST_F(MultiInk, PaintsOfTheRendererAgainstValuesComputedByHand) {
  const std::vector<int> empty(kInks + 1, 0);
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas cannot capture and the running test comes in as t.
    void (*paint)(MultiInk& t);
    // The expected pixel at (2, 3) inside the painted rectangle rows 1..3, columns 2..5.
    std::vector<int> inside;
  };
  const Case cases[] = {
      {"opaque Normal", [](MultiInk& t) { t.SetColour(kInk, t.inks); }, Scaled(kInk, 255)},
      {"constant opacity 128",
       [](MultiInk& t) {
         t.SetColour(kInk, t.inks);
         PDFCOMP_set_opacity(128, 0);
       },
       Scaled(kInk, 128)},
      {"constant shape 128 outside a knockout group acts as opacity",
       [](MultiInk& t) {
         t.SetColour(kInk, t.inks);
         PDFCOMP_set_opacity(128, 1);
       },
       Scaled(kInk, 128)},
      {"opacity and shape multiply: 128 and 64 give 32",
       [](MultiInk& t) {
         t.SetColour(kInk, t.inks);
         PDFCOMP_set_opacity(128, 0);
         PDFCOMP_set_opacity(64, 1);
       },
       Scaled(kInk, Mul(128, 64))},
      // A table's values are premultiplied by its alpha.
      {"the table entry's alpha is opacity",
       [](MultiInk& t) {
         // Static because the colour table keeps its address and FillRect reads it after this
         // lambda has returned.
         static const std::uint8_t a = 96;
         t.SetColour(kInk, t.inks, &a);
       },
       {10, 20, 30, 40, 50, 60, 96}},
      {"the table entry's alpha as shape",
       [](MultiInk& t) {
         static const std::uint8_t a = 96;
         t.SetColour(kInk, t.inks, &a, 1);
       },
       {10, 20, 30, 40, 50, 60, 96}},
      {"opacity 255 after a mask removes the mask",
       [](MultiInk& t) {
         t.SetColour(kInk, t.inks);
         LWQ_TBitmap* m = LWQ_BitmapNewBytes(0, kRows - 1, 0, kColumns - 1);
         PDFCOMP_set_opacity_mask(m, nullptr, 0);  // all 0: would paint nothing
         PDFCOMP_set_opacity(255, 0);
         // The mask is freed before the caller's FillRect runs, so the fill must no longer depend
         // on it.
         LWQ_BitmapFree(&m);
       },
       Scaled(kInk, 255)},
  };
  for (const Case& c : cases) {
    // Every case starts from an empty page. The opacity 128 of an earlier case must be gone as
    // well: left in place, the shape 128 of the next one would give alpha Mul(128, 128) = 64
    // instead of 128.
    PBUF_prepare(buffer);
    c.paint(*this);
    FillRect(1, 4, 2, 6);
    for (int r = 0; r < kRows; ++r)
      for (int x = 0; x < kColumns; ++x) {
        const bool in = r >= 1 && r < 4 && x >= 2 && x < 6;
        // Pixels outside the rectangle are compared too, so paint that spills over an edge fails
        // the case.
        ASSERT_EQ(Pixel(r, x), in ? c.inside : empty) << c.name << " at " << r << "," << x;
      }
  }
}

TEST_F(MultiInk, OpacityAndShapeMasksPerPixelWithAndWithoutTheirTable) {
  LWQ_TBitmap* m = LWQ_BitmapNewBytes(1, 3, 2, 13);
  ASSERT_NE(m, nullptr);
  // Rows are addressed through rowBytes, which may exceed the 12 columns. The largest value is 20
  // * 11 + 2 = 222, so the cast loses nothing.
  for (int r = 0; r < 3; ++r)
    for (int x = 0; x < 12; ++x) m->data[r * m->rowBytes + x] = std::uint8_t(20 * x + r);
  std::uint8_t invert[256];
  for (int i = 0; i < 256; ++i) invert[i] = std::uint8_t(255 - i);
  // 0 sets the mask as opacity and 1 as shape. Both expect the same pixels because no knockout
  // group is open here.
  for (int which : {0, 1})
    for (const std::uint8_t* t :
         {static_cast<const std::uint8_t*>(nullptr), static_cast<const std::uint8_t*>(invert)}) {
      PBUF_prepare(buffer);
      SetColour(kInk, inks);
      // If the constant survived beside the mask, pixel (2, 4) with mask value 41 would come out
      // at alpha Mul(41, 100) = 16 instead of 41.
      PDFCOMP_set_opacity(100, which);  // replaced by the mask of the same kind
      PDFCOMP_set_opacity_mask(m, t, which);
      FillRect(0, kRows, 0, kColumns);
      for (int r = 0; r < kRows; ++r)
        for (int x = 0; x < kColumns; ++x) {
          const bool in = r >= 1 && r <= 3 && x >= 2 && x <= 13;
          // Outside its box a mask reads 0, through its table when it has one.
          int a = in ? 20 * (x - 2) + (r - 1) : 0;
          if (t) a = 255 - a;
          ASSERT_EQ(Pixel(r, x), Scaled(kInk, a)) << which << " " << (t != nullptr) << " at " << r << "," << x;
        }
    }
  LWQ_BitmapFree(&m);
}

TEST_F(MultiInk, OverprintKeepsTheInksASpotSourceLacks) {
  for (int overprint : {0, 1}) {
    PBUF_prepare(buffer);
    SetColour(kOther, inks);
    FillRect(0, kRows, 0, kColumns);
    SetColour({77}, spotOnly);
    PDFCOMP_set_overprint(overprint);
    FillRect(2, 5, 4, 9);
    const std::vector<int> under = Scaled(kOther, 255);
    // Without overprint the opaque spot paint clears the five inks it lacks to 0. With it they
    // keep kOther's values and just ink 5 changes, from 100 to 77.
    std::vector<int> over = overprint ? under : std::vector<int>{0, 0, 0, 0, 0, 77, 255};
    over[5] = 77;
    for (int r = 0; r < kRows; ++r)
      for (int x = 0; x < kColumns; ++x) {
        const bool in = r >= 2 && r < 5 && x >= 4 && x < 9;
        ASSERT_EQ(Pixel(r, x), in ? over : under) << overprint << " at " << r << "," << x;
      }
  }
}

TEST_F(MultiInk, KnockoutGroupsReplaceWhereNonKnockoutGroupsCompose) {
  for (int knockout : {0, 1}) {
    PBUF_prepare(buffer);
    PDFCOMP_begin_group(INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, knockout, 1);
    EXPECT_EQ(PDFCOMP_is_knockout(), knockout);
    SetColour(kInk, inks);
    PDFCOMP_set_opacity(128, 0);
    FillRect(1, 3, 2, 10);
    SetColour(kOther, inks);
    PDFCOMP_set_opacity(128, 0);
    FillRect(1, 3, 6, 14);
    PDFCOMP_end_group();
    EXPECT_EQ(PDFCOMP_is_knockout(), 0);
    // Ending the group turns it into the source of the page's layer; this call is what paints it
    // there.
    PDFCOMP_fill_all();
    // Columns 2..5 only the first, 10..13 only the second; 6..9 both.
    std::vector<int> both;
    if (knockout) {
      both = Scaled(kOther, 128);
    } else {
      // Source over on premultiplied values: the second paint plus the first scaled by 255 - 128 =
      // 127. Ink 0 gives Mul(200, 128) + Mul(5, 127) = 100 + 2 = 102, and the alpha is 128 + 64 =
      // 192.
      for (int k = 0; k < kInks; ++k) both.push_back(Mul(kOther[size_t(k)], 128) + Mul(Mul(kInk[size_t(k)], 128), 127));
      both.push_back(128 + Mul(128, 127));
    }
    for (int r = 0; r < kRows; ++r)
      for (int x = 0; x < kColumns; ++x) {
        const bool row = r >= 1 && r < 3;
        const std::vector<int> expected = !row || x < 2 || x >= 14 ? std::vector<int>(kInks + 1, 0)
                                          : x < 6                  ? Scaled(kInk, 128)
                                          : x < 10                 ? both
                                                                   : Scaled(kOther, 128);
        const std::vector<int> got = Pixel(r, x);
        // The hand computation rounds after each product, so a compositor that rounds at other
        // steps may differ by one level.
        for (size_t i = 0; i < got.size(); ++i)
          ASSERT_NEAR(got[i], expected[i], 1) << knockout << " at " << r << "," << x << " channel " << i;
      }
  }
}

TEST_F(MultiInk, AnInkGroupOfItsOwnComposesIntoThePage) {
  PBUF_prepare(buffer);
  // The group's layer carries ink 5 alone. Composing it onto the six-ink page has to find that ink
  // by its colorant number and leave 0 in the others.
  PDFCOMP_begin_ink_group(spotOnly, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, 0, 0);
  SetColour({90}, spotOnly);
  FillRect(0, 2, 0, 4);
  PDFCOMP_end_group();
  PDFCOMP_fill_all();
  EXPECT_EQ(Pixel(1, 3), (std::vector<int>{0, 0, 0, 0, 0, 90, 255}));
  EXPECT_EQ(Pixel(2, 3), std::vector<int>(kInks + 1, 0));
}

TEST_F(MultiInk, SpansComposeOneRowAndBlocksPaintNothing) {
  SetColour(kInk, inks);
  LWQ_TRowFunction row;
  LWQ_TSpanFunction span;
  LWQ_TBlockFunction block;
  COMPO_get_span_functions(&row, &span, &block);
  ASSERT_TRUE(row && span && block);
  LWQ_TBitmap* coverage = LWQ_BitmapNewBytes(0, kRows - 1, 0, kColumns - 1);
  LWQ_BitmapFill(coverage, 255);
  // The coverage is 255 over the whole page, so a block function that painted would show in the
  // alpha check at the end.
  EXPECT_EQ(block(coverage, 0, kRows - 1, 0, kColumns - 1), 0);
  LWQ_BitmapFree(&coverage);
  row(5);
  // The end column is inclusive, so columns 10 to 15 are painted, on the row chosen by the row
  // call before.
  span(10, 15);
  for (int r = 0; r < kRows; ++r)
    for (int x = 0; x < kColumns; ++x) ASSERT_EQ(Alpha(r, x), r == 5 && x >= 10 ? 255 : 0) << r << "," << x;
}

TEST_F(MultiInk, TheSaveStackHoldsWholeCompositions) {
  LWQ_TExceptionModeScope mode(1);
  SetColour(kInk, inks);
  // Pushing puts the whole composition aside and leaves nothing bound until a new buffer is bound
  // or the pop brings it back.
  PDFCOMP_push();
  EXPECT_FALSE(PDFCOMP_bound());
  FillRect(0, 2, 0, 2);  // nothing bound: the spans do nothing
  EXPECT_EQ(Alpha(0, 0), 0);
  // A nested composition over another buffer, destroyed by the pop.
  PBUF* nested = PBUF_new_alpha(0, 4, 0, 4, kInks);
  PBUF_prepare(nested);
  PDFCOMP_bind_buffer(nested, inks, 1, 0);
  EXPECT_TRUE(PDFCOMP_bound());
  PDFCOMP_pop();
  EXPECT_TRUE(PDFCOMP_bound());
  FillRect(0, 2, 0, 2);  // the saved composition with its source paints again
  EXPECT_EQ(Pixel(1, 1), Scaled(kInk, 255));
  // The pop destroyed the nested composition but not its buffer, which the test still owns and may
  // free now that nothing is bound to it.
  PBUF_free(&nested);
  int pushed = 0;
  try {
    // The counter rises after a push that succeeded. The seventeenth push raises the error, so
    // pushed stays at 16, the depth of the stack.
    for (; pushed < 20; ++pushed) PDFCOMP_push();
  } catch (LWQ_EKernelError e) {
    EXPECT_EQ(e, 4198);
  }
  EXPECT_EQ(pushed, 16);
  // Sixteen pops match the sixteen pushes that went through and bring the first composition back;
  // one more finds an empty stack and raises an error.
  for (int i = 0; i < 16; ++i) PDFCOMP_pop();
  EXPECT_TRUE(PDFCOMP_bound());
  EXPECT_THROW(PDFCOMP_pop(), LWQ_EKernelError);
  PDFCOMP_finish();
  EXPECT_FALSE(PDFCOMP_bound());
}

}  // namespace
