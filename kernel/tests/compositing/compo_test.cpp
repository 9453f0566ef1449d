// The compositor context (reset values, anti-aliasing and the scan clip, window clipping across
// push, the transform chains, box conversion and classification with the clip mask, fills
// routed through the mask, the save stack, the reduction) and the render transformation stack
// publishing its levels to the context and the proof window.
#include "compositing/compo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/cvscan.h"
#include "compositing/dbtrafo.h"
#include "compositing/mask.h"
#include "tools/proof.h"

namespace {

// What the span functions receive, in order: the rows announced, the spans with inclusive ends,
// and the number of block calls. A span carries no row of its own; it belongs to the last row
// announced before it.
struct Calls {
  std::vector<int> rows;
  std::vector<std::pair<int, int>> spans;
  int blocks = 0;
};
// Global because the compositor takes plain function pointers with no context argument, so the
// recorders have nowhere else to write. Tests that fill several times assign a fresh Calls between
// steps, otherwise earlier rows and spans would still be in the lists.
Calls calls;
void RecRow(int r) { calls.rows.push_back(r); }
void RecSpan(int a, int b) { calls.spans.push_back({a, b}); }
// Returns the running count, so the result is nonzero on every call.
int RecBlock(LWQ_TBitmap*, int, int, int, int) { return ++calls.blocks; }

// Starts each test from the reset context with an identity matrix, so user units and output pixels
// coincide, and with the recorders in place of a real target. The scan converter, mask, context
// and transformation stack are global state, hence all are reset here and not in a teardown.
class Compositor : public ::testing::Test {
 protected:
  void SetUp() override {
    CVSCAN_init();
    MASK_reset();
    COMPO_reset();
    LWQ_TMatrix id;
    COMPO_set_matrix(LWQ_MatrixIdentity(&id));
    COMPO_set_span_functions(RecRow, RecSpan, RecBlock);
    dbtrafo_reset();
    calls = Calls{};
  }
};

// Translation comes first in the argument order: x' = a*x + c*y + tx and y' = b*x + d*y + ty.
LWQ_TMatrix M(double tx, double ty, double a, double b, double c, double d) { return {tx, ty, a, b, c, d}; }
void ExpectMatrix(const LWQ_TMatrix& m, const LWQ_TMatrix& e) {
  EXPECT_NEAR(m.tx, e.tx, 1e-9);
  EXPECT_NEAR(m.ty, e.ty, 1e-9);
  EXPECT_NEAR(m.a, e.a, 1e-9);
  EXPECT_NEAR(m.b, e.b, 1e-9);
  EXPECT_NEAR(m.c, e.c, 1e-9);
  EXPECT_NEAR(m.d, e.d, 1e-9);
}
// Applies a first and b second. With a = M(10, 20, 1, 0, 0, 1) and b = M(5, 7, 2, 0, 0, 3), x
// becomes (x + 10) * 2 + 5 = 2x + 25 and y becomes 3y + 67. Taking the matrices by value lets
// calls nest, since the concatenation wants addresses.
LWQ_TMatrix Then(LWQ_TMatrix a, LWQ_TMatrix b) {
  LWQ_TMatrix r;
  LWQ_MatrixConcat(&r, &a, &b);
  return r;
}

// Window coordinates stay in output pixels while the scan converter's clip is kept in scan pixels,
// so setting the window or its factor has to rewrite the clip too. Each block changes one and
// reads back the other.
TEST_F(Compositor, ResetAntiAliasingAndTheScanClip) {
  int y0, y1, x0, x1;
  COMPO_get_window(&y0, &y1, &x0, &x1);
  EXPECT_EQ((std::vector<int>{y0, y1, x0, x1}), (std::vector<int>{0, 1, 0, 1}));
  EXPECT_EQ(COMPO_get_aa_factor(), 1);
  EXPECT_EQ(COMPO_get_cache_level(), -1);
  EXPECT_EQ(COMPO_get_view_rect(&y0, &y1, &x0, &x1), 0);

  // The level is an exponent: level 3 gives factor 2^3 = 8, so rows 10 .. 20 become scan rows 80
  // .. 160 and columns 0 .. 5 become 0 .. 40.
  COMPO_set_aa_level(3);
  EXPECT_EQ(COMPO_get_aa_factor(), 8);
  EXPECT_EQ(COMPO_get_aa_shift(), 3);
  COMPO_set_window(10, 20, 0, 5);
  CVSCAN_get_clip(&y0, &y1, &x0, &x1);
  EXPECT_EQ((std::vector<int>{y0, y1, x0, x1}), (std::vector<int>{80, 160, 0, 40}));
  COMPO_get_scan_window(&y0, &y1, &x0, &x1);
  EXPECT_EQ((std::vector<int>{y0, y1, x0, x1}), (std::vector<int>{80, 160, 0, 40}));
  // A negative setting reads back as 1.
  COMPO_set_anti_aliasing(-2);
  EXPECT_EQ(COMPO_get_antialias(), 1);
  // This call takes the factor itself and not the exponent: 16 gives shift 4, and the window's end
  // row 4 becomes 64.
  COMPO_set_window_aa(0, 4, 0, 4, 16);
  EXPECT_EQ(COMPO_get_aa_shift(), 4);
  CVSCAN_get_clip(&y0, &y1, &x0, &x1);
  EXPECT_EQ(y1, 64);
  // A factor that is not a power of two is taken as the power below it, so that the scan
  // window (F times the window) and the reduction blocks (2^s) agree.
  COMPO_set_window_aa(0, 4, 0, 4, 3);
  EXPECT_EQ(COMPO_get_aa_factor(), 2);
  EXPECT_EQ(COMPO_get_aa_shift(), 1);
  CVSCAN_get_clip(&y0, &y1, &x0, &x1);
  EXPECT_EQ(y1, 8);
  // Factor 0 is raised to 1, which keeps the scan window from collapsing to nothing.
  COMPO_set_window_aa(0, 4, 0, 4, 0);
  EXPECT_EQ(COMPO_get_aa_factor(), 1);
  COMPO_set_view_rect(0, 5, 0, 6);
  EXPECT_EQ(COMPO_get_view_rect(&y0, &y1, &x0, &x1), 1);
  // Values other than the defaults, so that the reset below has something to undo.
  COMPO_set_cache_level(3);
  COMPO_set_preview_mode(1);
  COMPO_set_display_flag(1);
  COMPO_reset();
  EXPECT_EQ(COMPO_get_cache_level(), -1);
  EXPECT_EQ(COMPO_get_preview_mode() + COMPO_get_display_flag(), 0);
  EXPECT_EQ(COMPO_get_aa_factor(), 1);
}

TEST_F(Compositor, ClipWindowAfterPushSetsThenIntersects) {
  COMPO_set_window(0, 100, 0, 100);
  COMPO_push();
  COMPO_clip_window(200, 300, 150, 250);  // no overlap with the outer window: set all the same
  int y0, y1, x0, x1;
  COMPO_get_window(&y0, &y1, &x0, &x1);
  EXPECT_EQ((std::vector<int>{y0, y1, x0, x1}), (std::vector<int>{200, 300, 150, 250}));
  // The second clip on the same level intersects: rows 200 .. 300 with 250 .. 400 leave 250 ..
  // 300, and columns 150 .. 250 with 100 .. 200 leave 150 .. 200.
  COMPO_clip_window(250, 400, 100, 200);
  COMPO_get_window(&y0, &y1, &x0, &x1);
  EXPECT_EQ((std::vector<int>{y0, y1, x0, x1}), (std::vector<int>{250, 300, 150, 200}));
  COMPO_pop();
  COMPO_get_window(&y0, &y1, &x0, &x1);
  EXPECT_EQ((std::vector<int>{y0, y1, x0, x1}), (std::vector<int>{0, 100, 0, 100}));
  COMPO_clip_window(50, 500, -5, 10);  // set after the pop: intersects
  COMPO_get_window(&y0, &y1, &x0, &x1);
  EXPECT_EQ((std::vector<int>{y0, y1, x0, x1}), (std::vector<int>{50, 100, 0, 10}));
}

// The full order is content, paint, object, translation, main matrix, then the anti-aliasing
// scale. The object chain starts at the object transform, the paint chain at paint and the content
// chain at content; all three end with the translation and leave out the main matrix.
TEST_F(Compositor, TransformChains) {
  const LWQ_TMatrix main = M(5, 7, 2, 0, 0, 3);
  COMPO_set_matrix(&main);
  const LWQ_TMatrix offset = M(10, 20, 1, 0, 0, 1);
  COMPO_set_translation(&offset);
  LWQ_TMatrix t;
  // With only the translation set, all three chains reduce to it and still report 1.
  EXPECT_EQ(COMPO_get_object_chain(&t), 1);
  ExpectMatrix(t, offset);
  EXPECT_EQ(COMPO_get_paint_chain(&t), 1);
  ExpectMatrix(t, offset);
  EXPECT_EQ(COMPO_get_content_chain(&t), 1);
  ExpectMatrix(t, offset);
  // The content transform alone is absent here: the result is 0, yet the output is filled with the
  // identity.
  EXPECT_EQ(COMPO_get_content_transform(&t), 0);
  ExpectMatrix(t, M(0, 0, 1, 0, 0, 1));
  COMPO_get_device_transform(&t);
  ExpectMatrix(t, Then(offset, main));

  // The rotation in content and the shear in object do not commute with the other factors, so a
  // chain joined in the wrong order gives a different matrix.
  const LWQ_TMatrix content = M(1, 1, 0, 1, -1, 0), paint = M(0, 3, 2, 0, 0, 2), object = M(4, 0, 1, 0.5, 0, 1);
  COMPO_set_inner_transforms(&content, &paint, &object);
  COMPO_set_aa_level(1);
  const LWQ_TMatrix device = Then(Then(Then(Then(content, paint), object), offset), main);
  COMPO_get_device_transform(&t);
  ExpectMatrix(t, device);
  COMPO_get_scan_transform(&t);
  LWQ_TMatrix scan = device;
  LWQ_MatrixPostScale(&scan, 2, 2);
  ExpectMatrix(t, scan);
  COMPO_get_paint_matrix(&t);
  LWQ_TMatrix pd = Then(Then(Then(paint, object), offset), main);
  LWQ_MatrixPostScale(&pd, 2, 2);
  ExpectMatrix(t, pd);
  // Traced through the chain, (3, 4) goes to (-3, 4) by content, (-6, 11) by paint, (-2, 8) by
  // object, (8, 28) by the translation and (21, 91) by the main matrix; factor 2 makes it (42,
  // 182). The points are floats, hence the wider tolerance.
  float x = 3, y = 4;
  COMPO_transform_point(&x, &y);
  double ex, ey;
  LWQ_MatrixApply(&scan, 3, 4, &ex, &ey);
  EXPECT_NEAR(x, ex, 1e-4);
  EXPECT_NEAR(y, ey, 1e-4);
  COMPO_content_point_to_device({3, 4}, &x, &y);
  EXPECT_NEAR(x, ex, 1e-4);
  EXPECT_NEAR(y, ey, 1e-4);
  // The main matrix scales y by 3, and factor 2 makes that 6. The length conversions below divide
  // by 3 only: 6 / 3 = 2, so they work in output pixels and not in scan pixels.
  EXPECT_DOUBLE_EQ(COMPO_get_scan_scale(), 6.0);
  EXPECT_DOUBLE_EQ(COMPO_device_to_user_length(6), 2.0);
  EXPECT_DOUBLE_EQ(COMPO_user_length(6), 2.0);
  float ax = 0, ay = 0;
  COMPO_to_device({3, 4}, &ax, &ay);
  EXPECT_NEAR(ax, ex, 1e-4);
  EXPECT_NEAR(ay, ey, 1e-4);
  // The scan matrix is the main matrix times the factor, without translation or inner transforms:
  // (5, 7) becomes (10, 14) and the scales 2 and 3 become 4 and 6.
  COMPO_get_scan_matrix(&t);
  ExpectMatrix(t, M(10, 14, 4, 0, 0, 6));

  // This also drops the object transform set earlier: the chain that follows is paint and
  // translation alone.
  COMPO_set_content_and_paint(nullptr, &paint);
  EXPECT_EQ(COMPO_get_content_chain(&t), 1);
  ExpectMatrix(t, Then(paint, offset));
  COMPO_clear_inner_transforms();
  COMPO_reset_translation();
  // With no transform left the chain reports 0. A null output is accepted when only the presence
  // matters.
  EXPECT_EQ(COMPO_get_content_chain(nullptr), 0);
  COMPO_get_device_transform(&t);
  ExpectMatrix(t, main);
}

TEST_F(Compositor, BoxClassificationAndClipMask) {
  COMPO_set_window(0, 10, 0, 10);
  int y0, y1, x0, x1;
  // Rounds to columns -3 .. 12: clipped to 0 .. 10.
  LWQ_FBox box{-2.5f, 11.5f, 2.5f, 5.5f};
  // The two classifiers number their answers differently. This one gives 1 for a box wholly inside
  // and 2 for a clipped one; COMPO_box_in_window gives 2 for wholly inside and 1 for clipped. Both
  // give 0 for no overlap.
  EXPECT_EQ(COMPO_content_box_classify(0, &box, &y0, &y1, &x0, &x1), 2);
  EXPECT_EQ((std::vector<int>{y0, y1, x0, x1}), (std::vector<int>{2, 6, 0, 10}));
  EXPECT_EQ(COMPO_box_in_window(0, &box, &y0, &y1, &x0, &x1), 1);
  LWQ_FBox inside{2.5f, 5.5f, 2.5f, 5.5f};
  // Boxes are given as x range, then y range, and are rounded outwards: 2.5 .. 5.5 becomes 2 .. 6
  // with an exclusive end.
  EXPECT_EQ(COMPO_content_box_classify(0, &inside, &y0, &y1, &x0, &x1), 1);
  EXPECT_EQ((std::vector<int>{y0, y1, x0, x1}), (std::vector<int>{2, 6, 2, 6}));
  EXPECT_EQ(COMPO_box_in_window(0, &inside, &y0, &y1, &x0, &x1), 2);
  LWQ_FBox right{20, 30, 2, 5};
  EXPECT_EQ(COMPO_content_box_classify(0, &right, &y0, &y1, &x0, &x1), 0);
  EXPECT_EQ(COMPO_box_in_window(0, &right, &y0, &y1, &x0, &x1), 0);
  LWQ_FBox empty;
  EXPECT_EQ(COMPO_content_box_to_window(0, &empty, &y0, &y1, &x0, &x1), 0);
  LWQ_FBox nan{std::nanf(""), 3, 1, 2};
  COMPO_content_box_classify(0, &nan, &y0, &y1, &x0, &x1);  // no undefined conversion

  // A rotated device transform: the four corners are transformed.
  const LWQ_TMatrix rot = M(10, 0, 0, 1, -1, 0);  // (x, y) -> (10 - y, x)
  COMPO_set_matrix(&rot);
  LWQ_FBox b{1.5f, 3.5f, 2.5f, 4.5f};
  // Columns come from 10 - y: y 2.5 .. 4.5 gives 5.5 .. 7.5, rounded outwards to 5 .. 8. Rows come
  // from x: 1.5 .. 3.5 gives 1 .. 4.
  EXPECT_EQ(COMPO_content_box_classify(0, &b, &y0, &y1, &x0, &x1), 1);
  EXPECT_EQ((std::vector<int>{y0, y1, x0, x1}), (std::vector<int>{1, 4, 5, 8}));
  // The extent leaves out the matrix's x translation of 10: the columns are -4.5 .. -2.5, rounded
  // to -5 .. -2.
  EXPECT_EQ(COMPO_get_device_extent(0, &b, &y0, &y1, &x0, &x1, nullptr), 1);
  EXPECT_EQ((std::vector<int>{y0, y1, x0, x1}), (std::vector<int>{1, 4, -5, -2}));
  LWQ_TMatrix id;
  COMPO_set_matrix(LWQ_MatrixIdentity(&id));

  // Anti-aliased: scaled results in scan pixels; the mask box (scan pixels) narrows them.
  COMPO_set_aa_level(1);
  // Rounding comes before scaling: 2.5 .. 5.5 becomes 2 .. 6 and then 4 .. 12. Scaling first would
  // give 5 .. 11.
  EXPECT_EQ(COMPO_content_box_to_window(1, &inside, &y0, &y1, &x0, &x1), 1);
  EXPECT_EQ((std::vector<int>{y0, y1, x0, x1}), (std::vector<int>{4, 12, 4, 12}));
  CVSCAN_moveto(0, 0);
  CVSCAN_lineto(9, 0);
  CVSCAN_lineto(9, 7);
  CVSCAN_lineto(0, 7);
  CVSCAN_lineto(0, 0);
  MASK_intersect_path(1);
  int kind, my0, my1, mx0, mx1;
  MASK_get(&kind, &my0, &my1, &mx0, &mx1);
  ASSERT_EQ(kind, kMASK_Bitmap);
  ASSERT_EQ((std::vector<int>{my0, my1, mx0, mx1}), (std::vector<int>{0, 7, 0, 9}));
  // The mask box cuts rows 4 .. 12 at 7 and columns 4 .. 12 at 9.
  EXPECT_EQ(COMPO_content_box_to_window(1, &inside, &y0, &y1, &x0, &x1), 1);
  EXPECT_EQ((std::vector<int>{y0, y1, x0, x1}), (std::vector<int>{4, 7, 4, 9}));
  // Output pixels: the mask box becomes (0, 7 >> 1 + 1, 0, 9 >> 1 + 1) = (0, 4, 0, 5).
  EXPECT_EQ(COMPO_content_box_to_window(0, &inside, &y0, &y1, &x0, &x1), 1);
  EXPECT_EQ((std::vector<int>{y0, y1, x0, x1}), (std::vector<int>{2, 4, 2, 5}));
  EXPECT_EQ(COMPO_get_visible_window(1, &y0, &y1, &x0, &x1), 1);
  EXPECT_EQ((std::vector<int>{y0, y1, x0, x1}), (std::vector<int>{0, 7, 0, 9}));
  LWQ_FBox user;
  COMPO_get_visible_user_box(&user);
  // User units are scan pixels divided by the factor: 9 / 2 = 4.5 and 7 / 2 = 3.5.
  EXPECT_FLOAT_EQ(user.xmax, 4.5f);
  EXPECT_FLOAT_EQ(user.ymax, 3.5f);
  EXPECT_FLOAT_EQ(user.xmin, 0.0f);
  LWQ_FBox seen;
  COMPO_window_in_user_space(&seen);
  EXPECT_EQ((std::vector<float>{seen.xmin, seen.ymin, seen.xmax, seen.ymax}),
            (std::vector<float>{user.xmin, user.ymin, user.xmax, user.ymax}));

  MASK_set_empty();
  EXPECT_EQ(COMPO_content_box_to_window(1, &inside, &y0, &y1, &x0, &x1), 0);
  EXPECT_EQ(COMPO_get_visible_window(1, &y0, &y1, &x0, &x1), 0);
  COMPO_get_visible_user_box(&user);
  // An empty visible area is reported as an inverted box, so callers have to test for xmin above
  // xmax before using it.
  EXPECT_TRUE(user.xmin > user.xmax);
}

TEST_F(Compositor, FillsGoThroughTheMask) {
  COMPO_set_window(0, 10, 0, 10);
  // Arguments are first and last row, then first and last column, all inclusive, unlike
  // COMPO_fill_window, which takes x before y and exclusive ends.
  COMPO_fill_rect(-5, 2, 8, 20);  // clamped to rows 0 .. 2, columns 8 .. 9
  EXPECT_EQ(calls.rows, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(calls.spans, (std::vector<std::pair<int, int>>{{8, 9}, {8, 9}, {8, 9}}));
  calls = Calls{};
  // Columns 12 .. 20 lie wholly past the last column 9, so not even a row is announced.
  COMPO_fill_rect(3, 4, 12, 20);
  EXPECT_TRUE(calls.rows.empty());

  // A path through the scan converter.
  CVSCAN_moveto(1, 1);
  CVSCAN_lineto(4, 1);
  CVSCAN_lineto(4, 3);
  CVSCAN_lineto(1, 3);
  CVSCAN_lineto(1, 1);
  COMPO_fill_path(1);
  // A pixel is filled when its centre is inside: rows 1.5 and 2.5 and columns 1.5 to 3.5, giving
  // the inclusive span 1 .. 3.
  EXPECT_EQ(calls.rows, (std::vector<int>{1, 2}));
  EXPECT_EQ(calls.spans, (std::vector<std::pair<int, int>>{{1, 3}, {1, 3}}));

  // Bitmaps: one-bit runs of the chosen value and one block call for an 8-bit bitmap.
  calls = Calls{};
  LWQ_TBitmap* bits = LWQ_BitmapNew(5, 5, 0, 7);
  bits->data[0] = 0x3C;  // columns 2 .. 5
  COMPO_fill_bitmap(bits, 0, 9, 0, 9, 1);
  EXPECT_EQ(calls.rows, (std::vector<int>{5}));
  EXPECT_EQ(calls.spans, (std::vector<std::pair<int, int>>{{2, 5}}));
  LWQ_TBitmap* bytes = LWQ_BitmapNewBytes(0, 3, 0, 3);
  // An 8-bit bitmap goes to the block function as a whole, because its pixels hold values that
  // spans could not carry.
  COMPO_fill_bitmap(bytes, 0, 9, 0, 9, 1);
  EXPECT_EQ(calls.blocks, 1);

  // A run list, clipped to the scan converter's clip.
  calls = Calls{};
  LWQ_RunsBegin();
  LWQ_RunsRow(0);
  LWQ_RunsSpan(0, 20);
  LWQ_RunsRow(1);
  LWQ_RunsSpan(3, 4);
  LWQ_TRunList* runs = LWQ_RunsEnd();
  // The list is shifted by 8 rows and 2 columns: span 0 .. 20 of row 0 becomes 2 .. 22 on row 8,
  // cut at column 9, and span 3 .. 4 of row 1 becomes 5 .. 6 on row 9.
  COMPO_fill_run_list(8, 2, 0, runs);
  EXPECT_EQ(calls.rows, (std::vector<int>{8, 9}));
  EXPECT_EQ(calls.spans, (std::vector<std::pair<int, int>>{{2, 9}, {5, 6}}));

  // An empty mask: nothing arrives and the pending path is discarded.
  calls = Calls{};
  MASK_set_empty();
  CVSCAN_moveto(1, 1);
  CVSCAN_lineto(4, 1);
  CVSCAN_lineto(4, 3);
  CVSCAN_lineto(1, 1);
  COMPO_fill_path(1);
  COMPO_fill_rect(0, 5, 0, 5);
  COMPO_fill_bitmap(bytes, 0, 9, 0, 9, 1);
  COMPO_fill_run_list(0, 0, 0, runs);
  EXPECT_TRUE(calls.rows.empty());
  EXPECT_TRUE(calls.spans.empty());
  EXPECT_EQ(calls.blocks, 0);
  // The mask has to be opened again first; under an empty mask the next fill would record nothing
  // even if the path were still pending.
  MASK_reset();
  COMPO_fill_path(1);  // the discarded path does not come back
  EXPECT_TRUE(calls.rows.empty());
  LWQ_RunsFree(runs);
  LWQ_BitmapFree(&bits);
  LWQ_BitmapFree(&bytes);
}

TEST_F(Compositor, WindowFillsDiscardsAndMaskFills) {
  COMPO_set_window(0, 10, 0, 10);
  // A window of x 2 .. 5 and y 1 .. 3 (ends exclusive) fills rows 1 and 2, columns 2 to 4.
  COMPO_fill_window(2, 5, 1, 3);
  EXPECT_EQ(calls.rows, (std::vector<int>{1, 2}));
  EXPECT_EQ(calls.spans, (std::vector<std::pair<int, int>>{{2, 4}, {2, 4}}));
  calls = Calls{};
  COMPO_fill_window(4, 4, 0, 9);  // empty
  EXPECT_TRUE(calls.rows.empty());

  // A discarded path is not filled later.
  CVSCAN_moveto(1, 1);
  CVSCAN_lineto(4, 1);
  CVSCAN_lineto(4, 3);
  CVSCAN_lineto(1, 3);
  CVSCAN_lineto(1, 1);
  COMPO_discard_path();
  COMPO_fill_path(1);
  EXPECT_TRUE(calls.rows.empty());

  // A path filled into the mask clips later fills to it.
  CVSCAN_moveto(0, 0);
  CVSCAN_lineto(3, 0);
  CVSCAN_lineto(3, 2);
  CVSCAN_lineto(0, 2);
  CVSCAN_lineto(0, 0);
  COMPO_fill_mask(1);
  int kind, y0, y1, x0, x1;
  MASK_get(&kind, &y0, &y1, &x0, &x1);
  ASSERT_EQ(kind, kMASK_Bitmap);
  // The whole window is filled, so the limits seen in the recorded spans come from the mask alone:
  // rows 0 and 1, columns 0 to 2.
  COMPO_fill_window(0, 10, 0, 10);
  EXPECT_EQ(calls.rows, (std::vector<int>{0, 1}));
  EXPECT_EQ(calls.spans, (std::vector<std::pair<int, int>>{{0, 2}, {0, 2}}));

  // An empty mask lets nothing through.
  calls = Calls{};
  COMPO_empty_mask();
  MASK_get(&kind, &y0, &y1, &x0, &x1);
  EXPECT_EQ(kind, kMASK_Empty);
  COMPO_fill_window(0, 10, 0, 10);
  EXPECT_TRUE(calls.rows.empty());
  MASK_reset();
}

TEST_F(Compositor, SaveStack) {
  // Makes kernel errors arrive as LWQ_EKernelError exceptions, which the refused push and the
  // surplus pop below rely on.
  LWQ_TExceptionModeScope mode(1);
  COMPO_set_window(0, 50, 0, 60);
  const LWQ_TMatrix content = M(1, 2, 1, 0, 0, 1);
  COMPO_set_inner_transforms(&content, nullptr, nullptr);
  COMPO_set_cache_level(2);
  // Every save also saves the scan converter, whose stack holds 16: the 17th save is refused
  // and leaves both stacks as they were.
  int pushed = 0;
  for (; pushed < kCOMPO_StackDepth; ++pushed) {
    try {
      COMPO_push();
    } catch (LWQ_EKernelError e) {
      EXPECT_EQ(e, 4198);
      break;
    }
  }
  EXPECT_EQ(pushed, 16);
  EXPECT_EQ(COMPO_depth(), 16);
  EXPECT_EQ(CVSCAN_save_depth(), 16);
  // Overwrites the saved settings at the innermost level, so the checks after the pops can tell
  // restored values from untouched ones.
  COMPO_set_aa_level(2);
  COMPO_set_window(5, 6, 7, 8);
  COMPO_clear_inner_transforms();
  COMPO_set_span_functions(nullptr, nullptr, nullptr);
  COMPO_set_cache_level(0);
  // Pops exactly as many levels as were pushed; the refused save left nothing to pop, so one more
  // has to throw.
  for (int i = 0; i < pushed; ++i) COMPO_pop();
  EXPECT_THROW(COMPO_pop(), LWQ_EKernelError);
  EXPECT_EQ(CVSCAN_save_depth(), 0);
  int y0, y1, x0, x1;
  COMPO_get_window(&y0, &y1, &x0, &x1);
  EXPECT_EQ((std::vector<int>{y0, y1, x0, x1}), (std::vector<int>{0, 50, 0, 60}));
  EXPECT_EQ(COMPO_get_aa_factor(), 1);
  EXPECT_EQ(COMPO_get_cache_level(), 2);
  EXPECT_EQ(COMPO_get_content_transform(nullptr), 1);
  LWQ_TRowFunction row;
  COMPO_get_span_functions(&row, nullptr, nullptr);
  EXPECT_EQ(row, &RecRow);
  // The scan converter's clip has to come back together with the window, or later paths would be
  // cut to the inner window.
  CVSCAN_get_clip(&y0, &y1, &x0, &x1);
  EXPECT_EQ((std::vector<int>{y0, y1, x0, x1}), (std::vector<int>{0, 50, 0, 60}));

  // A nested path kept aside by the push with path.
  CVSCAN_moveto(1, 1);
  CVSCAN_lineto(5, 1);
  CVSCAN_lineto(5, 4);
  CVSCAN_lineto(1, 1);
  COMPO_push_with_path();
  COMPO_fill_path(1);  // empty: the outer path is set aside
  EXPECT_TRUE(calls.spans.empty());
  COMPO_pop_with_path();
  COMPO_fill_path(1);
  EXPECT_FALSE(calls.spans.empty());
}

TEST_F(Compositor, Downsample) {
  const std::uint32_t source[8] = {0xFF000004u, 0xFF000004u, 0x10203040u, 0x10203040u,
                                   0xFF000004u, 0x00000001u, 0x10203040u, 0x10203041u};
  std::uint32_t out[8] = {};
  // Each output pixel is the mean of a 2 by 2 block, taken per 8-bit channel. The first block has
  // top bytes 255, 255, 255, 0, mean 191.25, stored as 0xBF, and low bytes 4, 4, 4, 1, mean 3.25,
  // stored as 3. In the second, 0x40 three times and 0x41 once stay 0x40.
  COMPO_downsample(out, source, 2, 4, 1, 2, 1);
  EXPECT_EQ(out[0], 0xBF000003u);
  EXPECT_EQ(out[1], 0x10203040u);
  COMPO_downsample(out, source, 4, 4, 2, 4, 0);  // s = 0 copies
  EXPECT_EQ(out[0], source[0]);
  EXPECT_EQ(out[7], source[7]);
}

// The render transformation stack.
struct Proof {
  int sets = 0, resets = 0;
  LWQ_TMatrix last;
};
// Global because the hooks are plain function pointers: the lambdas that write to it cannot
// capture.
Proof proof;

// Every push and pop has to republish the new top level both to the compositor context and through
// the proof hooks, so the checks read both sides after each step.
TEST_F(Compositor, TransformationStackPublishesItsTop) {
  proof = Proof{};
  PROOF_set_matrix_hooks([](const LWQ_TMatrix* m) { ++proof.sets, proof.last = *m; }, [] { ++proof.resets; });
  const LWQ_TMatrix a = M(1, 2, 2, 0, 0, 2), b = M(0, 5, 1, 1, 0, 1), c2 = M(3, 0, 0, 1, -1, 0),
                    a2 = M(7, 7, 3, 0, 0, 1);
  // A lone content level shows up in the content chain only; the paint and object chains leave it
  // out and report 0.
  dbtrafo_push_content(a);
  LWQ_TMatrix t;
  EXPECT_EQ(COMPO_get_content_transform(&t), 1);
  ExpectMatrix(t, a);
  EXPECT_EQ(COMPO_get_paint_chain(nullptr), 0);
  EXPECT_EQ(COMPO_get_object_chain(nullptr), 0);
  ExpectMatrix(proof.last, a);
  dbtrafo_pop();
  // Popping the last level calls the reset hook, since no matrix is left to publish.
  EXPECT_EQ(proof.resets, 1);
  EXPECT_EQ(COMPO_get_content_chain(nullptr), 0);

  // Pushed in this order, object, paint and content fill separate slots of one level instead of
  // being multiplied together; only the published matrix combines them, content first.
  dbtrafo_push_object(a);
  dbtrafo_push_paint(b);
  dbtrafo_push_content(c2);
  int op, pp, cp;
  LWQ_TMatrix o, p, c;
  ASSERT_EQ(dbtrafo_top(&op, &o, &pp, &p, &cp, &c), 1);
  EXPECT_EQ(op + pp + cp, 3);
  ExpectMatrix(o, a);
  ExpectMatrix(p, b);
  ExpectMatrix(c, c2);
  ExpectMatrix(proof.last, Then(Then(c2, b), a));
  COMPO_get_content_chain(&t);
  ExpectMatrix(t, Then(Then(c2, b), a));
  // An object inside: O = m then C then P then O, the rest absent.
  dbtrafo_push_object(a2);
  dbtrafo_top(&op, &o, &pp, &p, &cp, &c);
  EXPECT_EQ(op, 1);
  EXPECT_EQ(pp + cp, 0);
  ExpectMatrix(o, Then(Then(Then(a2, c2), b), a));
  dbtrafo_pop();
  dbtrafo_pop();
  dbtrafo_pop();
  // The three pops left only the first object level, so the new object is combined with that
  // alone.
  dbtrafo_push_object(a2);
  dbtrafo_top(&op, &o, &pp, &p, &cp, &c);
  ExpectMatrix(o, Then(a2, a));
  EXPECT_EQ(pp + cp, 0);
  // Identity inside any nesting publishes no transform; popping it republishes the outer level.
  const int resets = proof.resets;
  dbtrafo_push_identity();
  EXPECT_EQ(proof.resets, resets + 1);
  EXPECT_EQ(COMPO_get_content_chain(nullptr), 0);
  dbtrafo_pop();
  ExpectMatrix(proof.last, Then(a2, a));
  EXPECT_EQ(COMPO_get_object_chain(&t), 1);
  ExpectMatrix(t, Then(a2, a));
  // Unlike the other pushes this one ignores the levels outside it: the object slot is absent and
  // paint is b itself, not b combined with the enclosing object.
  dbtrafo_push_paint_alone(b);
  dbtrafo_top(&op, &o, &pp, &p, &cp, &c);
  EXPECT_EQ(op + cp, 0);
  ExpectMatrix(p, b);
  // Levels are still on the stack here; the depth count below starts from zero.
  dbtrafo_reset();

  LWQ_TExceptionModeScope mode(1);
  for (int i = 0; i < kDBTRAFO_Depth; ++i) dbtrafo_push_paint(b);
  EXPECT_THROW(dbtrafo_push_object(a), LWQ_EKernelError);
  // The refused push leaves the depth unchanged, so the same number of pops empties the stack.
  EXPECT_EQ(dbtrafo_depth(), kDBTRAFO_Depth);
  for (int i = 0; i < kDBTRAFO_Depth; ++i) dbtrafo_pop();
  EXPECT_THROW(dbtrafo_pop(), LWQ_EKernelError);
  EXPECT_EQ(dbtrafo_depth(), 0);
  // The hooks are global and would otherwise go on writing to proof in later tests.
  PROOF_set_matrix_hooks(nullptr, nullptr);
}

}  // namespace
