// The clip mask on the real scan converter: no mask, empty masks, intersections of clip
// paths, the row, span and block wrappers, and the save stack.
#include "compositing/mask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/cvscan.h"

namespace {

// Log shared by the three callbacks below. Each entry ends in a space, which is why the expected
// strings do too. FillThroughMask clears it first; a test that calls a block function directly has
// to clear it itself.
std::string gCalls;
void Row(int r) { gCalls += "R" + std::to_string(r) + " "; }
void Span(int a, int b) { gCalls += std::to_string(a) + "-" + std::to_string(b) + " "; }
// Both ends of the row and column ranges are inclusive, and the offsets are taken from the
// bitmap's own first row and column. The logged number counts the non-zero pixels in the range. It
// returns 1, so a 0 from a wrapped block function cannot have come from here.
int Block(LWQ_TBitmap* b, int y0, int y1, int x0, int x1) {
  int n = 0;
  for (int r = y0; r <= y1; ++r)
    for (int c = x0; c <= x1; ++c) n += b->data[(r - b->firstRow) * b->rowBytes + (c - b->firstColumn)] != 0;
  gCalls += "B" + std::to_string(y0) + ":" + std::to_string(y1) + "," + std::to_string(x0) + ":" + std::to_string(x1) +
            "=" + std::to_string(n) + " ";
  return 1;
}

// Adds a closed contour to the pending path and draws nothing. The path waits until it is filled,
// intersected into the mask or discarded, so two calls in a row make one shape of two contours.
void Rect(float x0, float y0, float x1, float y1) {
  CVSCAN_moveto(x0, y0);
  CVSCAN_lineto(x1, y0);
  CVSCAN_lineto(x1, y1);
  CVSCAN_lineto(x0, y1);
  CVSCAN_lineto(x0, y0);
}

// Fills the path through the mask as the compositor does; the calls made.
std::string FillThroughMask() {
  LWQ_TRowFunction row = Row;
  LWQ_TSpanFunction span = Span;
  LWQ_TBlockFunction block = Block;
  gCalls.clear();
  // A 0 means that nothing can be drawn. The path is still pending then and has to be discarded,
  // or it would join the next shape.
  if (!MASK_install(&row, &span, &block)) {
    CVSCAN_discard_each();
    return "discarded";
  }
  // Passes the local row and span, which MASK_install may have replaced with its clipping
  // wrappers.
  CVSCAN_fill(1, nullptr, row, span, nullptr);
  return gCalls;
}

class ClipMask : public ::testing::Test {
 protected:
  void SetUp() override {
    CVSCAN_init();
    CVSCAN_set_clip(0, 100, 0, 100);
    MASK_reset();
  }
  // The mask stack outlives the fixture, so levels left by a test that stopped early are popped
  // here.
  void TearDown() override {
    while (MASK_depth() > 0) MASK_pop();
    MASK_reset();
    CVSCAN_init();
  }
};

TEST_F(ClipMask, NoMaskPassesTheFunctionsUnchanged) {
  LWQ_TRowFunction row = Row;
  LWQ_TSpanFunction span = Span;
  LWQ_TBlockFunction block = Block;
  EXPECT_EQ(MASK_install(&row, &span, &block), 1);
  EXPECT_EQ(row, &Row);
  EXPECT_EQ(span, &Span);
  EXPECT_EQ(block, &Block);
  // The far edges are exclusive while logged spans are inclusive: x from 1 to 3 gives columns 1-2,
  // and y from 1 to 2 gives row 1 alone.
  Rect(1, 1, 3, 2);
  EXPECT_EQ(FillThroughMask(), "R1 1-2 ");
}

TEST_F(ClipMask, IntersectionOfTwoRectanglesSplitSpansAndPop) {
  Rect(10, 10, 30, 30);
  MASK_intersect_path(1);
  int kind, y0, y1, x0, x1;
  MASK_get(&kind, &y0, &y1, &x0, &x1);
  EXPECT_EQ(kind, kMASK_Bitmap);
  EXPECT_EQ(y0, 10);
  EXPECT_EQ(y1, 30);
  MASK_push();
  Rect(20, 25, 50, 60);
  MASK_intersect_path(1);
  // The box has exclusive ends: rows run from max(10, 25) to min(30, 60), columns from max(10, 20)
  // to min(30, 50), giving 25, 30, 20, 30.
  MASK_get(&kind, &y0, &y1, &x0, &x1);
  EXPECT_EQ((std::vector<int>{kind, y0, y1, x0, x1}), (std::vector<int>{kMASK_Bitmap, 25, 30, 20, 30}));
  int cy0, cy1, cx0, cx1;
  // The scan converter's own clip follows the mask's box, both when the mask narrows and when it
  // is popped.
  CVSCAN_get_clip(&cy0, &cy1, &cx0, &cx1);
  EXPECT_EQ((std::vector<int>{cy0, cy1, cx0, cx1}), (std::vector<int>{25, 30, 20, 30}));
  Rect(0, 0, 100, 100);  // everything: only the intersection is drawn
  const std::string calls = FillThroughMask();
  EXPECT_EQ(calls, "R25 20-29 R26 20-29 R27 20-29 R28 20-29 R29 20-29 ");
  MASK_pop();
  CVSCAN_get_clip(&cy0, &cy1, &cx0, &cx1);
  EXPECT_EQ((std::vector<int>{cy0, cy1, cx0, cx1}), (std::vector<int>{10, 30, 10, 30}));

  // A mask with a gap: a span across it is cut in two; a row without runs gets no calls.
  MASK_reset();
  // The clip was last seen at rows 10 to 30, and the shapes below lie on rows 0 to 2, so it has to
  // be widened again.
  CVSCAN_restore_clip();
  Rect(0, 0, 5, 2);
  Rect(8, 0, 12, 1);
  MASK_intersect_path(1);
  Rect(0, 0, 20, 3);
  EXPECT_EQ(FillThroughMask(), "R0 0-4 8-11 R1 0-4 ");
}

// The same rectangle with a midpoint on its top side: five sides, so scanned into runs.
void RectWithMidpoint(float x0, float y0, float x1, float y1) {
  CVSCAN_moveto(x0, y0);
  CVSCAN_lineto((x0 + x1) / 2, y0);
  CVSCAN_lineto(x1, y0);
  CVSCAN_lineto(x1, y1);
  CVSCAN_lineto(x0, y1);
  CVSCAN_lineto(x0, y0);
}

TEST_F(ClipMask, PendingRectanglesAlongThePixelGrid) {
  // The box is listed as y0, y1, x0, x1, unlike the x0, y0, x1, y1 of Rect, and is already cut to
  // the clip: rows 90 to 130 become 90 to 100. It stays empty where no rectangle is expected.
  struct Case {
    const char* what;
    void (*path)();
    int rule;
    bool rectangle;
    std::vector<int> box;
  } cases[] = {
      {"whole sides", [] { Rect(10, 20, 30, 25); }, 1, true, {20, 25, 10, 30}},
      {"the odd rule, drawn backwards", [] { Rect(30, 25, 10, 20); }, 0, true, {20, 25, 10, 30}},
      {"beyond the clip", [] { Rect(-5, 90, 120, 130); }, 1, true, {90, 100, 0, 100}},
      {"wholly outside", [] { Rect(-50, -50, -10, -10); }, 1, true, {-10, -10, 0, 0}},
      {"the positive rule", [] { Rect(10, 20, 30, 25); }, 2, false, {}},
      {"a fraction", [] { Rect(10.5f, 20, 30, 25); }, 1, false, {}},
      {"five sides", [] { RectWithMidpoint(10, 20, 30, 25); }, 1, false, {}},
      {"two contours", [] { Rect(10, 20, 30, 25), Rect(40, 20, 50, 25); }, 1, false, {}},
      {"not closed",
       [] {
         CVSCAN_moveto(10, 20);
         CVSCAN_lineto(30, 20);
         CVSCAN_lineto(30, 25);
         CVSCAN_lineto(10, 25);
       },
       1,
       false,
       {}},
      {"a curve",
       [] {
         CVSCAN_moveto(10, 20);
         CVSCAN_lineto(30, 20);
         CVSCAN_curveto(30, 22, 30, 23, 30, 25);
         CVSCAN_lineto(10, 25);
         CVSCAN_lineto(10, 20);
       },
       1,
       false,
       {}},
  };
  for (const Case& c : cases) {
    c.path();
    int y0 = 0, y1 = 0, x0 = 0, x1 = 0;
    const bool rectangle = CVSCAN_pending_rectangle(c.rule, &y0, &y1, &x0, &x1);
    EXPECT_EQ(rectangle, c.rectangle) << c.what;
    if (rectangle && c.box[0] < c.box[1]) {
      EXPECT_EQ((std::vector<int>{y0, y1, x0, x1}), c.box) << c.what;
    } else if (rectangle) {
      // For a shape wholly outside the clip the exact numbers do not matter, provided that one
      // direction is empty.
      EXPECT_TRUE(y0 >= y1 || x0 >= x1) << c.what;
    }
    // Asking about the path does not consume it; left pending, it would turn the next case into
    // two contours.
    CVSCAN_discard_each();
  }
  // A discarded path starts a new shape.
  Rect(1, 1, 5, 5);
  CVSCAN_discard_each();
  Rect(2, 2, 6, 6);
  EXPECT_TRUE(CVSCAN_pending_rectangle(1, nullptr, nullptr, nullptr, nullptr));
  CVSCAN_discard_each();
}

TEST_F(ClipMask, ARectangleAlongTheGridClipsAsItsRunsWould) {
  // Each clip sequence with plain rectangles (narrowed as boxes) and with the same rectangles
  // given a midpoint (scanned into runs), in every mix of the two: the same masks and fills.
  auto run = [](int slow, int start) {
    MASK_reset();
    CVSCAN_restore_clip();
    std::string out;
    if (start == 1) {  // a mask with pixels of its own first
      // The gap between columns 40 and 50 gives the mask split runs, which a box alone cannot
      // describe.
      Rect(0, 0, 40, 40);
      Rect(50, 0, 90, 40);
      MASK_intersect_path(1);
    }
    // The clips accumulate, as nothing is popped between them. From no mask they leave columns
    // 10-69 on rows 5-34, then 20-69 on rows 5-29, then the single pixel at row 10, column 25, and
    // finally nothing.
    const float boxes[][4] = {{10, 5, 70, 35}, {20, 0, 100, 30}, {25, 10, 26, 11}, {60, 60, 70, 70}};
    for (int i = 0; i < 4; ++i) {
      const auto& b = boxes[i];
      MASK_push();
      ((slow >> i) & 1 ? RectWithMidpoint : Rect)(b[0], b[1], b[2], b[3]);
      MASK_intersect_path(1);
      int kind = 0, y0 = 0, y1 = 0, x0 = 0, x1 = 0;
      MASK_get(&kind, &y0, &y1, &x0, &x1);
      out += std::to_string(kind);
      // The box is written for a bitmap mask only, so box values left over in an empty mask cannot
      // make two runs differ.
      if (kind == kMASK_Bitmap)
        out +=
            " " + std::to_string(y0) + "," + std::to_string(y1) + "," + std::to_string(x0) + "," + std::to_string(x1);
      Rect(0, 0, 100, 100);
      out += ": " + FillThroughMask();
      // Blocks are cut to the mask as well.
      LWQ_TRowFunction row = Row;
      LWQ_TSpanFunction span = Span;
      LWQ_TBlockFunction block = Block;
      if (MASK_install(&row, &span, &block)) {
        LWQ_TBitmap* all = LWQ_BitmapNewBytes(0, 99, 0, 99);
        LWQ_BitmapFill(all, 255);
        // The fill's calls are already in the result; without clearing they would be added a
        // second time.
        gCalls.clear();
        block(all, 0, 99, 0, 99);
        out += gCalls;
        LWQ_BitmapFree(&all);
      }
      out += "\n";
    }
    while (MASK_depth() > 0) MASK_pop();
    return out;
  };
  for (int start : {0, 1}) {
    const std::string runs = run(15, start);
    // Bit i of the number gives clip i the midpoint: 15 scans all four, 0 none, 5 the first and
    // third, 10 the second and fourth, 3 the first two.
    for (int slow : {0, 5, 10, 3}) EXPECT_EQ(run(slow, start), runs) << slow << " from " << start;
    // Equal results could still be equally wrong, so row 5 under the first clip is checked against
    // known spans, cut at the gap when starting from the two squares.
    EXPECT_NE(runs.find(start == 0 ? "R5 10-69 " : "R5 10-39 50-69 "), std::string::npos) << runs;
  }
}

TEST_F(ClipMask, EmptyMasksDiscardEveryFill) {
  Rect(10, 10, 20, 20);
  MASK_intersect_path(1);
  MASK_push();
  Rect(50, 50, 60, 60);  // outside the mask's box: empty
  MASK_intersect_path(1);
  int kind;
  MASK_get(&kind, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(kind, kMASK_Empty);
  Rect(0, 0, 100, 100);
  EXPECT_EQ(FillThroughMask(), "discarded");
  Rect(0, 0, 100, 100);
  MASK_intersect_path(1);  // stays empty
  MASK_get(&kind, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(kind, kMASK_Empty);
  MASK_pop();
  // Row 12 alone is expected, so the path intersected into the empty mask must not still be
  // pending.
  Rect(0, 12, 100, 13);
  EXPECT_EQ(FillThroughMask(), "R12 10-19 ");
  // Saves the current mask and goes on without one; the fill below reaches columns 0-99, so the
  // clip is widened too.
  MASK_push_clear();
  MASK_get(&kind, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(kind, kMASK_None);
  Rect(0, 12, 100, 13);
  EXPECT_EQ(FillThroughMask(), "R12 0-99 ");
  MASK_pop_clear();
  MASK_get(&kind, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(kind, kMASK_Bitmap);
}

TEST_F(ClipMask, BlocksAreIntersectedAndClamped) {
  Rect(2, 2, 6, 6);
  MASK_intersect_path(1);
  LWQ_TRowFunction row = Row;
  LWQ_TSpanFunction span = Span;
  LWQ_TBlockFunction block = Block;
  ASSERT_EQ(MASK_install(&row, &span, &block), 1);
  LWQ_TBitmap* b = LWQ_BitmapNewBytes(0, 9, 0, 9);
  LWQ_BitmapFill(b, 255);
  gCalls.clear();
  EXPECT_EQ(block(b, 0, 9, 0, 9), 1);
  // The mask from 2 to 6 covers rows and columns 2 to 5, so 4 by 4 pixels of the filled bitmap
  // arrive.
  EXPECT_EQ(gCalls, "B2:5,2:5=16 ");
  gCalls.clear();
  EXPECT_EQ(block(b, 7, 9, 0, 9), 0);  // outside the mask box
  EXPECT_EQ(gCalls, "");
  LWQ_BitmapFree(&b);
}

TEST_F(ClipMask, StackDepthIsChecked) {
  // Stays in force until the test ends; the EXPECT_THROW lines count on errors arriving as C++
  // exceptions.
  LWQ_TExceptionModeScope mode(1);
  Rect(2, 2, 6, 6);
  MASK_intersect_path(1);
  // Even steps push a cleared mask and odd steps a copy, 32 of each, so both kinds count towards
  // the same limit of 64.
  for (int i = 0; i < 64; ++i) (i % 2 ? MASK_push : MASK_push_clear)();
  EXPECT_THROW(MASK_push(), LWQ_EKernelError);
  EXPECT_THROW(MASK_push_clear(), LWQ_EKernelError);
  // MASK_pop also takes back the levels made by MASK_push_clear.
  for (int i = 0; i < 64; ++i) MASK_pop();
  EXPECT_THROW(MASK_pop(), LWQ_EKernelError);
  int kind;
  // The refused pushes and the refused pop must leave the first mask in place.
  MASK_get(&kind, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(kind, kMASK_Bitmap);
}

}  // namespace
