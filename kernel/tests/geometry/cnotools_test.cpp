// Contour-object tools: the builder callbacks and the path builder (newest contour first, a
// missing contour raising 4297 where one is needed), the predicates as a table, arcs, distances,
// dash outlines, the normalised stroke outline, and the alternates of strokes and transparency
// the outputs cannot draw as they are.
#include "geometry/cnotools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "document_test_util.h"
#include "gs_fill_util.h"
#include "kernel_test_util.h"
#include "model/alfvig.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/libobj.h"
#include "model/objbox.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"
#include "model/refobj.h"
#include "model/superclass.h"
#include "model/vigpai.h"
#include "setop_objects.h"
#include "tools/attrtools.h"
#include "tools/contour.h"
#include "tools/objrender.h"
#include "tools/ptb.h"
#include "tools/seprec.h"
#include "tools/objtools.h"
#include "tools/solid.h"
#include "compositing/vigstack.h"
#include "compositing/worktime.h"
#include "geometry/merge.h"
#include "geometry/mrgobj.h"
#include "geometry/setop_i.h"
#include "model/smallobj.h"
#include "containers/kheap.h"
#include <unistd.h>

namespace {

class ContourObjects : public KernelTest {
 protected:
  void SetUp() override { KERNEL_setup_classes(); }
};

OBJ* Square(float x, float y, float size, bool closed) {
  OBJ* c = CNT_new_vector(4);
  CNT_moveto(c, LWQ_FPoint{x, y});
  CNT_lineto(c, LWQ_FPoint{x + size, y});
  CNT_lineto(c, LWQ_FPoint{x + size, y + size});
  CNT_lineto(c, LWQ_FPoint{x, y + size});
  if (closed) CNT_close(c);
  return c;
}

TEST_F(ContourObjects, BuilderCallbacksPutTheNewestContourFirst) {
  OBJ* o = CNTOBJ_new();
  EXPECT_EQ(CNO_set_target(o), nullptr);
  // A line-to on an empty target starts a contour; curve-to and close need one.
  CNO_cb_lineto(1, 2);
  ASSERT_EQ(CNTOBJ_contour_count(o), 1);
  OBJ* first = o->first_child;
  EXPECT_EQ(CNT_start_point(first).x, 1);
  CNO_cb_lineto(5, 2);
  CNO_cb_curveto(6, 3, 6, 4, 5, 5);
  CNO_cb_close();
  EXPECT_TRUE(CNT_is_closed(first));
  EXPECT_EQ(CNTOBJ_contour_count(o), 1);
  CNO_cb_moveto(10, 10);
  CNO_cb_lineto(12, 10);
  ASSERT_EQ(CNTOBJ_contour_count(o), 2);
  EXPECT_NE(o->first_child, first);  // the newest is the first child
  EXPECT_FALSE(CNT_is_closed(o->first_child));
  EXPECT_EQ(CNO_set_target(nullptr), o);
  OBJ* empty = CNTOBJ_new();
  CNO_set_target(empty);
  EXPECT_EQ(RaisedCode([] { CNO_cb_curveto(0, 0, 1, 1, 2, 2); }), kLWQ_ErrorAssertion);
  EXPECT_EQ(RaisedCode([] { CNO_cb_close(); }), kLWQ_ErrorAssertion);
  CNO_set_target(nullptr);
  // The path builder on an explicit object.
  EXPECT_EQ(RaisedCode([&] { CNO_close(empty); }), kLWQ_ErrorAssertion);
  CNO_lineto(empty, LWQ_FPoint{0, 0});
  CNO_lineto(empty, LWQ_FPoint{3, 0});
  CNO_lineto(empty, LWQ_FPoint{3, 3});
  CNO_close(empty);
  EXPECT_EQ(CNTOBJ_contour_count(empty), 1);
  EXPECT_EQ(CNO_all_closed(empty), 1);
  EXPECT_EQ(CNO_segment_count(empty), CNT_segment_count(empty->first_child));
  OBJ_delete(&empty);
  OBJ_delete(&o);
}

TEST_F(ContourObjects, PredicatesAsATable) {
  OBJ* none = CNTOBJ_new();
  OBJ* closed = CNTOBJ_new();
  CNTOBJ_add_contour(closed, Square(0, 0, 2, true));
  CNTOBJ_add_contour(closed, Square(5, 0, 2, true));
  OBJ* mixed = CNTOBJ_new();
  CNTOBJ_add_contour(mixed, Square(0, 0, 2, true));
  CNTOBJ_add_contour(mixed, Square(5, 0, 2, false));
  OBJ* curved = CNTOBJ_new();
  CNO_moveto(curved, LWQ_FPoint{0, 0});
  CNO_lineto(curved, LWQ_FPoint{4, 0});
  CNT_curveto(curved->first_child, LWQ_FPoint{5, 1}, LWQ_FPoint{5, 2}, LWQ_FPoint{4, 3});
  CNO_close(curved);
  OBJ* valued = CNTOBJ_new();
  OBJ* w = Square(0, 0, 1, true);
  const double widths[4] = {1, 2, 3, 4};
  CNT_set_widths(w, widths, 4);
  CNTOBJ_add_contour(valued, w);
  struct Case {
    const char* what;
    OBJ* object;
    int any_closed, all_closed, any_curves, any_point_values;
  };
  const Case cases[] = {
      {"no contours", none, 0, 1, 0, 0}, {"two closed squares", closed, 1, 1, 0, 0}, {"one open", mixed, 1, 0, 0, 0},
      {"a curve", curved, 1, 1, 1, 0},   {"per-point widths", valued, 1, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CNO_any_closed(c.object), c.any_closed);
    EXPECT_EQ(CNO_all_closed(c.object), c.all_closed);
    EXPECT_EQ(CNO_any_curves(c.object), c.any_curves);
    EXPECT_EQ(CNO_any_point_values(c.object), c.any_point_values);
  }
  // Segment counts: a contour's own, the sum over contour objects and groups, 0 for others.
  const int square = CNT_segment_count(closed->first_child);
  EXPECT_GT(square, 0);
  EXPECT_EQ(CNO_segment_count(closed), 2 * square);
  OBJ* group = COMBI_new();
  OBJ* copy = OBJ_copy(closed);
  OBJ_insert_first(group, copy);
  OBJ_insert_first(group, COMBI_new());
  EXPECT_EQ(CNO_segment_count(group), 2 * square);
  EXPECT_EQ(OBJ_segment_count(none), 0);
  EXPECT_EQ(CNO_segment_count(nullptr), 0);
  // Equality: the fill rule counts, and the contours in order.
  EXPECT_EQ(CNO_equal(closed, copy), 1);
  CNTOBJ_set_fill_rule(copy, 1);
  EXPECT_EQ(CNO_equal(closed, copy), 0);
  CNTOBJ_set_fill_rule(copy, CNTOBJ_of(closed)->fill_rule);
  EXPECT_EQ(CNO_equal(closed, mixed), 0);
  EXPECT_EQ(CNO_equal(closed, none), 0);
  // Reversing every contour twice gives the same object back.
  CNO_reverse_all(copy);
  EXPECT_EQ(CNO_equal(closed, copy), 0);
  CNO_reverse_all(copy);
  EXPECT_EQ(CNO_equal(closed, copy), 1);
  for (OBJ* o : {none, closed, mixed, curved, valued, group}) OBJ_delete(&o);
}

// The stroke outline filled back by Ghostscript covers the pixels Ghostscript strokes itself
// (miter joins: the kernel's join 1 is Ghostscript's 0): a square and an L shape; no stroke
// gives no outline.
TEST_F(ContourObjects, StrokeOutlinesMatchGhostscriptsStrokes) {
  OBJ* square = CNTOBJ_new();
  CNTOBJ_add_contour(square, Square(6, 5, 10, true));
  EXPECT_EQ(CNO_stroke_outline(square, nullptr, 0.001), nullptr);
  OBJ* ell = CNTOBJ_new();
  OBJ* l = CNT_new_vector(6);
  for (const LWQ_FPoint p : {LWQ_FPoint{4, 4}, LWQ_FPoint{20, 4}, LWQ_FPoint{20, 10}, LWQ_FPoint{10, 10},
                             LWQ_FPoint{10, 18}, LWQ_FPoint{4, 18}}) {
    if (CNT_count(l) == 0)
      CNT_moveto(l, p);
    else
      CNT_lineto(l, p);
  }
  CNT_close(l);
  CNTOBJ_add_contour(ell, l);
  const bool gs = GhostscriptAvailable();
  const std::string folder = ::testing::TempDir();
  int n = 0;
  for (OBJ* shape : {square, ell}) {
    for (const float width : {2.0f, 4.0f}) {
      SCOPED_TRACE("width " + std::to_string(width));
      STROKE stroke{};
      stroke.width = width;
      stroke.join = 1;
      stroke.miter_limit = 10;
      OBJ* outline = CNO_stroke_outline(shape, &stroke, 0.005);
      ASSERT_NE(outline, nullptr);
      // The services' name: the outline of the object's own stroke set-up.
      OBJ* named = CNTOBJ_stroke_outline(shape, &stroke);
      ASSERT_NE(named, nullptr);
      EXPECT_EQ(CNO_all_closed(named), 1);
      EXPECT_GT(CNTOBJ_contour_count(named), 0);
      OBJ_delete(&named);
      EXPECT_EQ(CNTOBJ_of(outline)->fill_rule, 1);
      EXPECT_EQ(CNO_all_closed(outline), 1);
      EXPECT_GT(CNTOBJ_contour_count(outline), 0);
      EXPECT_EQ(CNO_any_curves(outline), 0);
      const std::vector<std::vector<LWQ_FPoint>> outlines = ContourPolygons(outline);
      std::vector<std::vector<LWQ_FPoint>> path;
      OBJ_delete(&outline);
      if (!gs) continue;
      OBJ* k = shape->first_child;
      path.emplace_back();
      for (int i = 0; i < CNT_count(k); ++i) path.back().push_back(CNT_point(k, i));
      const std::string stem = folder + "/stroke_" + std::to_string(n++);
      const std::string stroke_op = std::to_string(width) + " setlinewidth 0 setlinejoin 10 setmiterlimit stroke";
      const std::vector<std::string> stroked = GhostscriptFill(path, 24, 24, stroke_op.c_str(), stem + "_stroke");
      ASSERT_EQ(stroked.size(), 24u);
      EXPECT_EQ(GhostscriptFill(outlines, 24, 24, "fill", stem + "_fill"), stroked);
    }
  }
  OBJ_delete(&square);
  OBJ_delete(&ell);
}

}  // namespace

namespace {

double EvenOddArea(OBJ* o) {
  double a = 0;
  // Holes run against their outer contour in the normalised output.
  for (const setoptest::Contour& c : setoptest::Read(o)) a += setoptest::SignedArea(c);
  return std::fabs(a);
}

OBJ* Holding(OBJ* contour) {
  OBJ* o = CNTOBJ_new();
  CNTOBJ_append_contour(o, contour);
  return o;
}

TEST_F(ContourObjects, ArcsFlatnessAndDistances) {
  OBJ* o = CNTOBJ_new();
  EXPECT_EQ(RaisedCode([&] { CNO_arcto(o, LWQ_FPoint{0, 0}, LWQ_FPoint{0, 10}, 1); }), kLWQ_ErrorAssertion);
  CNO_moveto(o, LWQ_FPoint{10, 0});
  CNO_arcto(o, LWQ_FPoint{0, 0}, LWQ_FPoint{0, 10}, 1);  // a quarter circle counter-clockwise
  const std::vector<setoptest::Contour> arc = setoptest::Read(o);
  ASSERT_EQ(arc.size(), 1u);
  EXPECT_NEAR(arc[0].points.back().x, 0.0, 1e-4);
  EXPECT_NEAR(arc[0].points.back().y, 10.0, 1e-4);
  OBJ_delete(&o);

  // Flat: no contour, or contours that enclose nothing.
  OBJ* empty = CNTOBJ_new();
  EXPECT_EQ(CNO_all_flat(empty), 1);
  EXPECT_DOUBLE_EQ(CNO_distance(empty, LWQ_FPoint{1, 1}), 3.4028234663852886e38);
  OBJ* line = CNT_new_vector(3);
  CNT_moveto(line, LWQ_FPoint{0, 0});
  CNT_lineto(line, LWQ_FPoint{10, 0});
  CNT_lineto(line, LWQ_FPoint{0, 0});
  CNT_close(line);
  CNTOBJ_append_contour(empty, line);
  EXPECT_EQ(CNO_all_flat(empty), 1);
  OBJ* square = Holding(Square(0, 0, 10, true));  // counter-clockwise: the inside is on the left
  EXPECT_EQ(CNO_all_flat(square), 0);
  struct Case {
    LWQ_FPoint p;
    double d;
  };
  for (const Case& c : {Case{{5, 5}, -5}, {{15, 5}, 5}, {{5, 1}, -1}, {{13, 14}, 5}}) {
    EXPECT_NEAR(std::fabs(CNO_distance(square, c.p)), std::fabs(c.d), 1e-5) << c.p.x << " " << c.p.y;
    EXPECT_EQ(CNO_distance(square, c.p) < 0, c.d < 0) << c.p.x << " " << c.p.y;
    EXPECT_DOUBLE_EQ(CNTOBJ_distance(square, c.p), CNO_distance(square, c.p));
  }
  OBJ_delete(&empty);
  OBJ_delete(&square);
}

TEST_F(ContourObjects, DashOutlinesAreTheDashPieces) {
  OBJ* line = CNT_new_vector(2);
  CNT_moveto(line, LWQ_FPoint{0, 0});
  CNT_lineto(line, LWQ_FPoint{10, 0});
  OBJ* o = Holding(line);
  OBJ* copy = CNO_dash_outline(o, nullptr, 0.001);  // no dash: a copy
  EXPECT_EQ(CNO_equal(copy, o), 1);
  OBJ_delete(&copy);
  DASH* dash = DASH_new(2);
  DASH_set_length(dash, 0, 2.0);
  DASH_set_length(dash, 1, 2.0);
  OBJ* pieces = CNO_dash_outline(o, dash, 0.001);
  std::vector<setoptest::Contour> out = setoptest::Read(pieces);
  ASSERT_EQ(out.size(), 3u);  // 0-2, 4-6, 8-10, the newest first
  double length = 0;
  for (const setoptest::Contour& c : out) {
    EXPECT_FALSE(c.closed);
    length += std::fabs(c.points.back().x - c.points.front().x);
  }
  EXPECT_NEAR(length, 6.0, 1e-4);
  EXPECT_EQ(CNO_set_target(nullptr), nullptr);  // the target is cleared again
  OBJ_delete(&pieces);
  DASH_delete(&dash);
  OBJ_delete(&o);
}

TEST_F(ContourObjects, NormalisedStrokeOutlines) {
  EXPECT_DOUBLE_EQ(CNO_outline_tolerance(0.1), 0.001);  // the point tolerance is the floor
  EXPECT_DOUBLE_EQ(CNO_outline_tolerance(1.0), 0.005);
  OBJ* square = Holding(Square(0, 0, 10, true));
  EXPECT_EQ(CNO_outline_stroke(square, nullptr), nullptr);
  STROKE stroke;
  STROKE_reset(&stroke);
  stroke.width = 2.0f;
  stroke.join = 1;  // miter: the ring of width 2 is 12 x 12 less 8 x 8
  OBJ* ring = CNO_outline_stroke(square, &stroke);
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(CNTOBJ_of(ring)->fill_rule, 0);  // even-odd after the normalisation
  EXPECT_NEAR(EvenOddArea(ring), 144.0 - 64.0, 1e-3);
  OBJ_delete(&ring);
  OBJ_delete(&square);
}

OBJ* gSeenModifier = nullptr;
int gReportsSeen = 0;
int SeeModifier(double) {
  ++gReportsSeen;
  if (VIGSTACK_current_modifier()) gSeenModifier = VIGSTACK_current_modifier();
  return 1;
}

// Under a vignette modifier that masks the object (a VIGOBJ with its parameter block and no fill
// of its own following it), the outline is the merge engine's contourizing of the stroke on the
// units' grid, with the modifier current on the vignette stack while it runs and popped back
// afterwards, also when the contourizing fails.
TEST_F(ContourObjects, StrokeOutlinesUnderAVignetteModifierAreContourized) {
  STROKE stroke;
  STROKE_reset(&stroke);
  stroke.width = 2.0f;
  stroke.join = 1;
  OBJ* group = COMBI_new();
  OBJ* square = Holding(Square(0, 0, 10, true));
  OBJ* modifier = VIGOBJ_new();
  auto* parameters = static_cast<double*>(KRN_alloc(2 * sizeof(double)));
  parameters[0] = parameters[1] = 0.5;
  reinterpret_cast<VIGOBJ*>(modifier)->parameters = parameters;
  OBJ_insert_last(group, square);
  OBJ_insert_last(group, modifier);
  ASSERT_EQ(OBJ_find_masking_vigobj(square), modifier);
  VIGSTACK_ENTRY* top = VIGSTACK_top();
  WT_HOOKS hooks{};
  hooks.report = &SeeModifier;
  WT_set_hooks(&hooks);
  WT_init(1);
  usleep(220 * 1000);  // the progress display is asked only after its delay
  MRGOBJ_set_contourize_grid(0.5);
  gSeenModifier = nullptr;
  gReportsSeen = 0;
  OBJ* ring = CNO_outline_stroke(square, &stroke);
  WT_end_time();
  WT_set_hooks(nullptr);
  ASSERT_NE(ring, nullptr);
  EXPECT_GT(gReportsSeen, 0);
  EXPECT_EQ(gSeenModifier, modifier);  // current while the outline was made
  EXPECT_EQ(VIGSTACK_current_modifier(), nullptr);
  EXPECT_EQ(VIGSTACK_top(), top);
  EXPECT_DOUBLE_EQ(MRGOBJ_contourize_grid(), SETOP_grid_step());
  double area = 0;
  for (const setoptest::Contour& c : setoptest::Read(ring)) {
    EXPECT_TRUE(c.closed);
    area += std::fabs(setoptest::SignedArea(c));
  }
  EXPECT_NEAR(area, 144.0 + 64.0, 0.05);  // the outer and the inner ring
  OBJ_delete(&ring);
  // Without the modifier: the normalised stroke outline, the grid left as it was.
  OBJ_unlink(modifier);
  MRGOBJ_set_contourize_grid(0.5);
  ring = CNO_outline_stroke(square, &stroke);
  EXPECT_DOUBLE_EQ(MRGOBJ_contourize_grid(), 0.5);
  EXPECT_NEAR(EvenOddArea(ring), 144.0 - 64.0, 1e-3);
  OBJ_delete(&ring);
  MRGOBJ_set_contourize_grid(0.001);
  // A stroke the merge grid cannot hold: 4297, the stack popped back.
  OBJ_insert_last(group, modifier);
  OBJ* far = CNTOBJ_new();
  OBJ* line = CNT_new_vector(2);
  CNT_moveto(line, LWQ_FPoint{0, 0});
  CNT_lineto(line, LWQ_FPoint{5e6f, 1});
  CNTOBJ_append_contour(far, line);
  OBJ_insert_first(group, far);
  ASSERT_EQ(OBJ_find_masking_vigobj(far), modifier);
  EXPECT_EQ(setoptest::Raised([&] {
              OBJ* r = CNO_outline_stroke(far, &stroke);
              OBJ_delete(&r);
            }),
            4297);
  EXPECT_EQ(VIGSTACK_current_modifier(), nullptr);
  EXPECT_EQ(VIGSTACK_top(), top);
  EXPECT_TRUE(mrg__idle());
  OBJ_delete(&group);
}

}  // namespace

// ---------------------------------------------------------------- alternates

namespace {

class Alternates : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    cyan = INKDB_process_ink("C");
  }
  void TearDown() override {
    RENDER_set_alternate_mode(0);
    DocumentTest::TearDown();
  }
  // A square contour object stroked with cyan at the width (and a fill when asked).
  ATTR* Stroke(double width) {
    ATTR* a = STROKEPAINT_new();
    PAINTREF_set_paint(ATTR_get_paint_ref(a), SOLID_new_handle(cyan, 1.0));
    STROKEPAINT_get_stroke(a)->width = static_cast<float>(width);
    return a;
  }
  INK* cyan = nullptr;
};

OBJ* SquareObject(float x, float y, float size) {
  OBJ* o = CNTOBJ_new();
  CNTOBJ_add_contour(o, Square(x, y, size, true));
  return o;
}

struct Answer {
  OBJ* object;
  int fill, stroke;
};
Answer Alternate(OBJ* object, ATTR* attribute, int position) {
  Answer a{nullptr, -1, -1};
  a.object = CNO_alternate(object, attribute, position, &a.fill, &a.stroke);
  return a;
}

}  // namespace

// The fill position and strokes the outputs draw as they are need no stand-in; objects other
// than contour objects and references to a library's contour object get none.
TEST_F(Alternates, NoStandInWhereNoneIsNeeded) {
  OBJ* o = SquareObject(0, 0, 10);
  ATTR* plain = Stroke(1);
  OBJ_append_attribute(o, plain);
  Answer a = Alternate(o, plain, 0);
  EXPECT_EQ(a.object, nullptr);
  EXPECT_EQ(a.fill, 1);
  EXPECT_EQ(a.stroke, 0);
  a = Alternate(o, plain, 1);
  EXPECT_EQ(a.object, nullptr);
  EXPECT_EQ(a.fill, 0);
  EXPECT_EQ(a.stroke, 1);
  // A dash without adjustment is drawn as it is too.
  DASH* dash = DASH_new(2);
  DASH_set_length(dash, 0, 2);
  DASH_set_length(dash, 1, 1);
  STROKEPAINT_get_stroke(plain)->dash = dash;
  EXPECT_EQ(Alternate(o, plain, 1).object, nullptr);
  // A reference to a form (a group), and a group itself: nothing, and no answers.
  OBJ* definitions = COMBI_new();
  OBJ* form = LIBDEF_new(COMBI_new());
  OBJ_insert_last(definitions, form);
  LWQ_TMatrix m;
  OBJ* ref = REFOBJ_new(&m, form);
  a = Alternate(ref, plain, 1);
  EXPECT_EQ(a.object, nullptr);
  EXPECT_EQ(a.fill, 0);
  EXPECT_EQ(a.stroke, 0);
  OBJ* group = COMBI_new();
  EXPECT_EQ(Alternate(group, plain, 1).object, nullptr);
  EXPECT_EQ(Alternate(nullptr, plain, 1).object, nullptr);
  OBJ_delete(&group);
  OBJ_delete(&ref);
  OBJ_delete(&definitions);
  OBJ_delete(&o);
}

// The classes' derived-object operation is the same expansion: an attribute resolves, through
// the owner's class, to the filled outline of a stroke the outline path cannot draw, kept by
// the paint reference; a plain stroke resolves to nothing.
TEST_F(Alternates, ContourObjectsAndReferencesDeriveTheirExpansion) {
  EXPECT_EQ(KRN_classes.cntobj->derived_object, &CNTOBJ_expand);
  EXPECT_EQ(KRN_classes.refobj->derived_object, &CNTOBJ_expand);
  OBJ* o = SquareObject(0, 0, 10);
  ATTR* plain = Stroke(1);
  OBJ_append_attribute(o, plain);
  EXPECT_EQ(ATTR_resolve(plain), nullptr);
  OBJ* other = SquareObject(0, 0, 10);
  ATTR* aligned = Stroke(2);
  STROKEPAINT_get_stroke(aligned)->side = 1;
  OBJ_append_attribute(other, aligned);
  OBJ* resolved = ATTR_resolve(aligned);
  ASSERT_NE(resolved, nullptr);
  OBJ* expected = CNO_stroke_outline(other, STROKEPAINT_get_stroke(aligned), 0.001);
  EXPECT_EQ(CNO_equal(resolved, expected), 1);
  EXPECT_EQ(ATTR_resolve(aligned), resolved);  // built once
  EXPECT_TRUE(ATTR_is_fillpaint(OBJ_get_attributes(resolved)));
  OBJ_delete(&expected);
  OBJ_delete(&other);
  OBJ_delete(&o);
}

// A stroke the outline path cannot draw (here an aligned one) stands in as its outline filled
// with the stroke's paint; a reference places its library's contour object, so the outline is
// that of the placed contents.
TEST_F(Alternates, GeneralStrokesBecomeTheirFilledOutline) {
  OBJ* o = SquareObject(0, 0, 10);
  ATTR* aligned = Stroke(2);
  STROKEPAINT_get_stroke(aligned)->side = 1;
  OBJ_append_attribute(o, aligned);
  ASSERT_EQ(STROKE_needs_general_engine(STROKEPAINT_get_stroke(aligned), o), 1);
  Answer a = Alternate(o, aligned, 1);
  ASSERT_NE(a.object, nullptr);
  EXPECT_EQ(a.fill, 0);
  EXPECT_EQ(a.stroke, 1);
  OBJ* expected = CNO_stroke_outline(o, STROKEPAINT_get_stroke(aligned), 0.001);
  EXPECT_EQ(CNO_equal(a.object, expected), 1);
  ATTR* n = OBJ_get_attributes(a.object);
  ASSERT_NE(n, nullptr);
  EXPECT_TRUE(ATTR_is_fillpaint(n));
  EXPECT_EQ(n->next, nullptr);
  EXPECT_EQ(PAI_handle_main_ink(ATTR_get_paint_ref(n)->paint), cyan);
  OBJ_delete(&a.object);

  // The same stroke on a reference moved by (100, 50): the outline of the placed contents.
  OBJ* definitions = COMBI_new();
  OBJ* library = LIBDEF_new(SquareObject(0, 0, 10));
  OBJ_insert_last(definitions, library);
  LWQ_TMatrix move;
  move.tx = 100;
  move.ty = 50;
  OBJ* ref = REFOBJ_new(&move, library);
  ATTR* onRef = ATTR_copy(aligned);
  OBJ_append_attribute(ref, onRef);
  a = Alternate(ref, onRef, 1);
  ASSERT_NE(a.object, nullptr);
  LWQ_FBox got{}, want{};
  BOX_get_bbox(&got, a.object);
  BOX_get_bbox(&want, expected);
  EXPECT_NEAR(got.xmin, want.xmin + 100, 1e-3);
  EXPECT_NEAR(got.ymin, want.ymin + 50, 1e-3);
  EXPECT_NEAR(got.xmax, want.xmax + 100, 1e-3);
  EXPECT_NEAR(got.ymax, want.ymax + 50, 1e-3);
  OBJ_delete(&a.object);
  OBJ_delete(&expected);
  OBJ_delete(&ref);
  OBJ_delete(&definitions);
  OBJ_delete(&o);
}

// An adjusted dash stands in as its pieces stroked without the dash.
TEST_F(Alternates, AdjustedDashesBecomeTheirPieces) {
  OBJ* o = SquareObject(0, 0, 10);
  ATTR* dashed = Stroke(0.5);
  DASH* dash = DASH_new(2);
  DASH_set_length(dash, 0, 2);
  DASH_set_length(dash, 1, 1);
  DASH_set_auto_adapt(dash, 1);
  STROKEPAINT_get_stroke(dashed)->dash = dash;
  OBJ_append_attribute(o, dashed);
  ASSERT_EQ(STROKE_needs_general_engine(STROKEPAINT_get_stroke(dashed), o), 0);
  Answer a = Alternate(o, dashed, 1);
  ASSERT_NE(a.object, nullptr);
  EXPECT_EQ(a.stroke, 1);
  OBJ* pieces = CNO_dash_outline(o, dash, 0.001);
  EXPECT_EQ(CNO_equal(a.object, pieces), 1);
  EXPECT_GT(CNTOBJ_contour_count(a.object), 4);
  EXPECT_EQ(CNO_any_closed(a.object), 0);
  ATTR* n = OBJ_get_attributes(a.object);
  ASSERT_NE(n, nullptr);
  ASSERT_TRUE(ATTR_is_strokepaint(n));
  EXPECT_EQ(STROKEPAINT_get_stroke(n)->dash, nullptr);
  EXPECT_FLOAT_EQ(STROKEPAINT_get_stroke(n)->width, 0.5f);
  OBJ_delete(&pieces);
  OBJ_delete(&a.object);
  OBJ_delete(&o);
}

// A paint varying in a way no shading expresses (a two-colour VIGNET over a noisy layout) stands in
// as a knockout group: the object as painted, rendered into a CT object over its box and drawn
// with the nil paint under the reference's blend and overprint, masked by the stroke of the
// geometry.
TEST_F(Alternates, IrregularPaintsBecomeKnockoutGroups) {
  OBJ* o = SquareObject(0, 0, 10);
  ATTR* stroke = STROKEPAINT_new();
  PAINT_HANDLE* s = SOLID_new_handle(cyan, 0.2);
  PAINT_HANDLE* e = SOLID_new_handle(cyan, 0.9);
  PAINTREF_set_paint(ATTR_get_paint_ref(stroke), PAI_handle_new(VIGPAI_new_two_stops(s, e)));
  PAI_handle_delete(&s);
  PAI_handle_delete(&e);
  STROKEPAINT_get_stroke(stroke)->width = 1;
  ATTR_get_paint_ref(stroke)->flags |= 5 | PAINTREF_OVERPRINT;  // blend 5
  VIG* noisy = VIG_new();
  noisy->VigGeoNoise = 0.5f;
  ATTR_get_paint_ref(stroke)->vignette = noisy;
  OBJ_append_attribute(o, stroke);
  int pk = 0;
  PAINTREF_transparency_details(ATTR_get_paint_ref(stroke), o, &pk, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(pk, 3);
  Answer a = Alternate(o, stroke, 1);
  ASSERT_NE(a.object, nullptr);
  EXPECT_EQ(a.stroke, 1);
  ASSERT_TRUE(OBJ_is_combi(a.object));
  OBJ* paint = a.object->first_child;
  ASSERT_NE(paint, nullptr);
  OBJ* mask = paint->next;
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->next, nullptr);
  // The paint object: the rendered image over the object's box, the nil paint under the
  // reference's flags.
  EXPECT_TRUE(OBJ_is_ctobj(paint));
  LWQ_FBox box{}, over{};
  BOX_get_bbox(&box, o);
  BOX_get_bbox(&over, paint);
  EXPECT_LE(over.xmin, box.xmin + 1e-3);
  EXPECT_GE(over.xmax, box.xmax - 1e-3);
  ATTR* carrier = OBJ_get_attributes(paint);
  ASSERT_NE(carrier, nullptr);
  EXPECT_TRUE(ATTR_is_fillpaint(carrier));
  EXPECT_EQ(PAI_handle_equal(ATTR_get_paint_ref(carrier)->paint, PTB_get_nil_paint()), 1);
  EXPECT_EQ(ATTR_get_paint_ref(carrier)->flags & (PAINTREF_BLEND_MASK | PAINTREF_OVERPRINT), 5u | PAINTREF_OVERPRINT);
  // The mask: the geometry stroked with a copy of the stroke.
  ATTR* m = OBJ_get_attributes(mask);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(ATTR_is_strokemask(m));
  EXPECT_FLOAT_EQ(reinterpret_cast<STROKEMASK*>(m)->stroke.width, 1.0f);
  EXPECT_EQ(CNO_equal(mask, o), 1);
  OBJ_delete(&a.object);
  OBJ_delete(&o);
}

// The expansion is plain contours whatever the paint: where the renderer's alternate renders a
// paint no shading expresses into an image, the expansion of that stroke is nothing (it draws as
// it is), and an aligned stroke with that paint expands to its filled outline carrying the paint.
TEST_F(Alternates, TheExpansionIsPlainContoursEvenForPaintsTheRendererRenders) {
  const auto Irregular = [&](int side) {
    ATTR* stroke = STROKEPAINT_new();
    PAINT_HANDLE* s = SOLID_new_handle(cyan, 0.2);
    PAINT_HANDLE* e = SOLID_new_handle(cyan, 0.9);
    PAINTREF_set_paint(ATTR_get_paint_ref(stroke), PAI_handle_new(VIGPAI_new_two_stops(s, e)));
    PAI_handle_delete(&s);
    PAI_handle_delete(&e);
    STROKEPAINT_get_stroke(stroke)->width = 2;
    STROKEPAINT_get_stroke(stroke)->side = side;
    VIG* noisy = VIG_new();
    noisy->VigGeoNoise = 0.5f;
    ATTR_get_paint_ref(stroke)->vignette = noisy;
    return stroke;
  };
  OBJ* o = SquareObject(0, 0, 10);
  ATTR* centred = Irregular(0);
  OBJ_append_attribute(o, centred);
  Answer a = Alternate(o, centred, 1);
  ASSERT_NE(a.object, nullptr);
  EXPECT_TRUE(OBJ_is_combi(a.object));  // the renderer's knockout group
  OBJ_delete(&a.object);
  int fill = -1, stroke = -1;
  EXPECT_EQ(CNTOBJ_expand(o, centred, 1, &fill, &stroke), nullptr);
  EXPECT_EQ(fill, 0);
  EXPECT_EQ(stroke, 1);
  EXPECT_EQ(ATTR_resolve(centred), nullptr);

  OBJ* other = SquareObject(0, 0, 10);
  ATTR* aligned = Irregular(1);
  OBJ_append_attribute(other, aligned);
  OBJ* resolved = ATTR_resolve(aligned);
  ASSERT_NE(resolved, nullptr);
  ASSERT_TRUE(OBJ_is_cntobj(resolved));
  OBJ* expected = CNO_stroke_outline(other, STROKEPAINT_get_stroke(aligned), 0.001);
  EXPECT_EQ(CNO_equal(resolved, expected), 1);
  ATTR* carrier = OBJ_get_attributes(resolved);
  ASSERT_NE(carrier, nullptr);
  EXPECT_TRUE(ATTR_is_fillpaint(carrier));
  EXPECT_EQ(PAI_handle_equal(ATTR_get_paint_ref(carrier)->paint, ATTR_get_paint_ref(aligned)->paint), 1);
  EXPECT_NE(ATTR_get_paint_ref(carrier)->vignette, nullptr);
  OBJ_delete(&expected);
  OBJ_delete(&other);
  OBJ_delete(&o);
}

// Through the renderer: the class operation of contour objects, cached for its index.
TEST_F(Alternates, TheRendererAsksContourObjectsForTheirAlternates) {
  RENDER_install_draw_operations();
  OBJ* o = SquareObject(0, 0, 10);
  ATTR* aligned = Stroke(2);
  STROKEPAINT_get_stroke(aligned)->side = 1;
  OBJ_append_attribute(o, aligned);
  EXPECT_EQ(ATTR_alternate(aligned, 0), nullptr);
  OBJ* alternate = ATTR_alternate(aligned, 1);
  ASSERT_NE(alternate, nullptr);
  EXPECT_EQ(ATTR_alternate(aligned, 1), alternate);  // cached
  EXPECT_TRUE(OBJ_is_cntobj(alternate));
  OBJ_delete(&o);
}
// A stroke on one side of a closed path covers the band between the path and its offset (half
// the width away): inside the counter-clockwise 10 x 10 square for side 1, outside for side -1,
// with rounded outer corners for round joins.
TEST_F(ContourObjects, OneSidedStrokeOutlinesAreTheBandBesideThePath) {
  struct Case {
    int side, join;
    double area;
  } cases[] = {{1, 1, 100.0 - 64.0}, {1, 0, 100.0 - 64.0}, {-1, 1, 144.0 - 100.0}, {-1, 0, 144.0 - (4 - M_PI) - 100.0}};
  for (const Case& c : cases) {
    OBJ* square = Holding(Square(0, 0, 10, true));
    STROKE stroke;
    STROKE_reset(&stroke);
    stroke.width = 2.0f;
    stroke.join = static_cast<std::uint8_t>(c.join);
    stroke.side = static_cast<std::int8_t>(c.side);
    OBJ* band = CNO_outline_stroke(square, &stroke);
    ASSERT_NE(band, nullptr);
    EXPECT_NEAR(EvenOddArea(band), c.area, 0.05) << "side " << c.side << " join " << c.join;
    OBJ_delete(&band);
    OBJ_delete(&square);
  }
}
