// The set-operation front end: the engine each normaliser chooses and what its result holds
// (open contours first, grid points and corners from the merge engine, cubics from the curve
// engine), the argument left as it was on every path (bad coordinates too), the context stack,
// the merge-grid feed, and the merge feeds of contour objects and knockouts.
#include "geometry/setop_i.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "geometry/merge.h"
#include "geometry/mrgobj.h"
#include "compositing/worktime.h"
#include "geometry/setop.h"
#include "kernel_test_util.h"
#include "model/bxo.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/libobj.h"
#include "model/refobj.h"
#include "model/superclass.h"
#include "setop_objects.h"
#include "tools/contour.h"

namespace {

using setoptest::Contour;
using setoptest::Path;
using setoptest::Pt;

using SetopFront = setoptest::TObjectTest;
using setoptest::Raised;

double EvenOddArea(OBJ* o) {
  double a = 0;
  for (const Contour& c : setoptest::Read(o)) a += std::fabs(setoptest::SignedArea(c));
  return a;
}

OBJ* OpenContour(std::vector<Pt> pts) {
  OBJ* c = CNT_new_vector(static_cast<int>(pts.size()));
  CNT_moveto(c, LWQ_FPoint{static_cast<float>(pts[0].x), static_cast<float>(pts[0].y)});
  for (std::size_t i = 1; i < pts.size(); ++i)
    CNT_lineto(c, LWQ_FPoint{static_cast<float>(pts[i].x), static_cast<float>(pts[i].y)});
  return c;
}

const Path kSquare{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
const Path kShifted{{5.0004, 5.0004}, {15.0004, 5.0004}, {15.0004, 15.0004}, {5.0004, 15.0004}};

TEST_F(SetopFront, OnlyOpenContoursAreCopied) {
  OBJ* o = Keep(CNTOBJ_new());
  CNTOBJ_append_contour(o, OpenContour({{0, 0}, {5, 5}, {9, 1}}));
  CNTOBJ_append_contour(o, OpenContour({{1, 1}, {2, 7}}));
  CNTOBJ_set_fill_rule(o, 1);
  for (auto* fn : {SETOP_normalize_nonzero, SETOP_normalize_positive, SETOP_normalize_negative}) {
    OBJ* r = Keep(fn(o));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(CNTOBJ_of(r)->fill_rule, 0);
    EXPECT_EQ(setoptest::Dump(r), setoptest::Dump(o));  // the open contours, in their order
  }
}

TEST_F(SetopFront, PolylinesGoThroughTheMergeGrid) {
  OBJ* o = Keep(setoptest::Polygons({kSquare, kShifted}, 1));
  CNTOBJ_append_contour(o, OpenContour({{0, 20}, {3, 25}}));
  OBJ* r = Keep(SETOP_normalize_nonzero(o));
  const auto cs = setoptest::Read(r);
  ASSERT_EQ(cs.size(), 2u);
  EXPECT_FALSE(cs[0].closed);  // the open contour comes first
  EXPECT_TRUE(cs[1].closed);
  for (const auto& p : cs[1].points) {
    EXPECT_NEAR(p.x * 1000, std::round(p.x * 1000), 1e-3);  // on the grid of 0.001
    EXPECT_NEAR(p.y * 1000, std::round(p.y * 1000), 1e-3);
    EXPECT_EQ(p.cls, 1);  // corners
  }
  EXPECT_NEAR(std::fabs(setoptest::SignedArea(cs[1])), 175.0 - 0.01, 0.02);
}

TEST_F(SetopFront, CurvesGoThroughTheCurveEngine) {
  Contour lens;
  lens.cubics = {{{0, 0}, {3, 6}, {7, 6}, {10, 0}}, {{10, 0}, {7, -6}, {3, -6}, {0, 0}}};
  Contour lens2 = lens;
  for (auto& s : lens2.cubics)
    for (auto& p : s) p.x += 5;
  OBJ* o = Keep(setoptest::Curves({lens, lens2}, 1));
  OBJ* r = Keep(SETOP_normalize_nonzero(o));
  const auto cs = setoptest::Read(r);
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_GT(cs[0].cubicCount, 0);
  // The crossings came out undecided and were resolved to smooth or corner.
  for (const auto& p : cs[0].points) EXPECT_NE(p.cls, 2);
  // The crossings are not on the merge grid: the curve engine keeps the exact geometry.
  const double single = std::fabs(setoptest::InputArea(lens));
  EXPECT_GT(EvenOddArea(r), single);
  EXPECT_LT(EvenOddArea(r), 2 * single);
}

TEST_F(SetopFront, ALiveMergeContextSendsPolylinesToTheCurveEngine) {
  OBJ* o = Keep(setoptest::Polygons({Path{{0.0004, 0}, {10, 0}, {10, 10}}}, 1));
  mergeinit();
  ASSERT_FALSE(mrg__idle());
  OBJ* r = Keep(SETOP_normalize_nonzero(o));
  mergefree(0);
  const auto cs = setoptest::Read(r);
  ASSERT_EQ(cs.size(), 1u);
  bool exact = false;
  for (const auto& p : cs[0].points) exact |= std::fabs(p.x - 0.0004f) < 1e-7;
  EXPECT_TRUE(exact);  // not rounded onto the grid
}

TEST_F(SetopFront, NegativeRuleLeavesTheArgumentAsItWas) {
  OBJ* o = Keep(setoptest::Polygons({kSquare, Path{{20, 0}, {20, 10}, {30, 10}, {30, 0}}}, 3));
  const std::string before = setoptest::Dump(o);
  OBJ* r = Keep(SETOP_normalize_negative(o));
  EXPECT_EQ(setoptest::Dump(o), before);
  EXPECT_NEAR(EvenOddArea(r), 100.0, 0.02);  // only the clockwise square winds -1
}

// Coordinates the engines cannot take raise 4297, release what the normalisation built and
// leave the argument as it was: through the merge grid (polylines) and the curve engine
// (segment form), under every rule.
TEST_F(SetopFront, BadCoordinatesRaiseAndChangeNothing) {
  for (const double bad : {double(NAN), double(INFINITY), 1e30}) {
    for (const bool curves : {false, true}) {
      OBJ* o;
      if (curves) {
        Contour c;
        c.cubics = {{{0, 0}, {3, 6}, {7, 6}, {10, 0}}, {{10, 0}, {bad, 5}}, {{bad, 5}, {0, 0}}};
        o = Keep(setoptest::Curves({c}, 1));
      } else {
        o = Keep(setoptest::Polygons({kSquare, Path{{1, 1}, {bad, 2}, {3, 3}}}, 1));
      }
      CNTOBJ_append_contour(o, OpenContour({{0, 0}, {1, 1}}));
      const std::string before = setoptest::Dump(o);
      for (auto* fn : {SETOP_normalize_nonzero, SETOP_normalize_positive, SETOP_normalize_negative}) {
        EXPECT_EQ(Raised([&] { fn(o); }), 4297) << bad << (curves ? " curves" : " lines");
        EXPECT_EQ(setoptest::Dump(o), before);
        EXPECT_TRUE(mrg__idle());
        EXPECT_TRUE(SETOP_idle());
      }
    }
  }
}

TEST_F(SetopFront, ContextStackHoldsEightLevels) {
  for (int i = 0; i < 8; ++i) SETOP_push_context();
  EXPECT_EQ(Raised([] { SETOP_push_context(); }), 4297);
  EXPECT_EQ(SETOP_context_depth(), 8);
  for (int i = 0; i < 8; ++i) SETOP_pop_context();
  EXPECT_EQ(Raised([] { SETOP_pop_context(); }), 4297);
  mergefree(0);
}

// The merge output of the current context as a list of contours of points.
std::vector<std::vector<std::pair<int, int>>>* gMerged = nullptr;
void MBegin(ATTRSET, int, int, ATTRSET) {}
void MAttr(ATTRSET, int) {}
void MContour() { gMerged->emplace_back(); }
void MPoint(std::int32_t a, std::int32_t b) { gMerged->back().emplace_back(a, b); }
void MEnd(int, int) {}
std::vector<std::vector<std::pair<int, int>>> MergeOut() {
  std::vector<std::vector<std::pair<int, int>>> out;
  gMerged = &out;
  merge(MBegin, MAttr, MContour, MPoint, MEnd, MEnd);
  gMerged = nullptr;
  return out;
}

TEST_F(SetopFront, APushedContextSurvivesANormalisationInBetween) {
  ATTRSET set;
  ATTRSET_init_one(&set, 0);
  mergeinit();
  mrg__env(1, 1, nullptr);
  MRGFEED_setup(0.001, set, 1, 0);
  MRGFEED_start(0, 0);
  MRGFEED_point(1, 0);
  MRGFEED_point(1, 1);
  MRGFEED_end();
  SETOP_push_context();
  OBJ* o = Keep(setoptest::Polygons({kSquare}, 1));
  OBJ* r = Keep(SETOP_normalize_nonzero(o));  // the merge engine is idle: it runs there
  EXPECT_NEAR(EvenOddArea(r), 100.0, 1e-6);
  SETOP_pop_context();
  const auto out = MergeOut();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].size(), 4u);  // the triangle, closed
  ATTRSET_free(&set);
}

TEST_F(SetopFront, MergeGridFeed) {
  ATTRSET set;
  ATTRSET_init_one(&set, 0);
  mergeinit();
  MRGFEED_setup(0.001, set, 1, 0);
  // Points within half a grid step of the last one add nothing; a contour on one grid point
  // never reaches the engine.
  MRGFEED_start(0, 0);
  MRGFEED_point(0.0004, -0.0004);
  MRGFEED_point(0.0002, 0.0001);
  MRGFEED_end();
  MRGFEED_start(2, 2);
  MRGFEED_point(3, 2);
  MRGFEED_point(3.0003, 2.0004);
  MRGFEED_point(3, 3);
  MRGFEED_end();
  const auto out = MergeOut();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].size(), 4u);
  // Coordinates off the 32-bit grid raise 4297.
  mergeinit();
  MRGFEED_setup(0.001, set, 1, 0);
  EXPECT_EQ(Raised([] { MRGFEED_start(3e6, 0); }), 4297);
  MRGFEED_start(0, 0);
  EXPECT_EQ(Raised([] { MRGFEED_point(NAN, 0); }), 4297);
  EXPECT_EQ(Raised([] { MRGFEED_point(0, -INFINITY); }), 4297);
  mergefree(0);
  ATTRSET_free(&set);
}

double GridArea(const std::vector<std::vector<std::pair<int, int>>>& out) {
  double a = 0;
  for (const auto& c : out)
    for (std::size_t i = 0; i + 1 < c.size(); ++i)
      a += (static_cast<double>(c[i].second) * c[i + 1].first - static_cast<double>(c[i + 1].second) * c[i].first) / 2;
  return std::fabs(a) * 1e-6;
}

// A contour object painted by a fill under the negative rule: only its clockwise square is fed
// (through a context of its own, merged into the caller's), and the object stays as it was; its
// knockout feeds the normalisation the same way.
TEST_F(SetopFront, NegativeObjectsAreFedAsTheirNormalisation) {
  OBJ* o = Keep(setoptest::Polygons({kSquare, Path{{20, 0}, {20, 10}, {30, 10}, {30, 0}}}, 3));
  const std::string before = setoptest::Dump(o);
  ATTRSET set;
  ATTRSET_init_one(&set, 1);
  mergeinit();
  mrg__env(2, 0, nullptr);
  MRGOBJ_feed_attribute(o, nullptr, 0.001, 0.002, set, 1, 0);
  EXPECT_EQ(setoptest::Dump(o), before);
  EXPECT_NEAR(GridArea(MergeOut()), 100.0, 1e-6);
  mergeinit();
  MRGOBJ_feed_knockout(o, nullptr, 0.001, 0.002, set, 1, 0);
  EXPECT_EQ(setoptest::Dump(o), before);
  mergefree(0);
  ATTRSET_free(&set);
}

TEST_F(SetopFront, AFailingNestedFeedReleasesItsContexts) {
  OBJ* o = Keep(setoptest::Polygons({kSquare, Path{{1, 1}, {1e30, 2}, {3, 3}}}, 2));
  ATTRSET set;
  ATTRSET_init_one(&set, 3);
  mergeinit();
  EXPECT_EQ(Raised([&] { MRGOBJ_feed_attribute(o, nullptr, 0.001, 0.002, set, 1, 0); }), 4297);
  EXPECT_TRUE(mrg__idle());
  ATTRSET_free(&set);
}

// A cancel at each progress report of a normalisation through the curve engine: 4300, nothing of
// the run or the result left behind (the sanitizer's leak check), the argument as it was.
int gStopAt = 0, gReports = 0;
int StopAt(double) { return ++gReports == gStopAt ? 0 : 1; }

TEST_F(SetopFront, ACancelAtEveryProgressStepLeavesNothingBehind) {
  std::vector<Contour> in;
  for (int k = 0; k < 6; ++k) {
    Contour lens;
    const double d = 3.0 * k;
    lens.cubics = {{{d, 0}, {d + 3, 6}, {d + 7, 6}, {d + 10, 0}}, {{d + 10, 0}, {d + 7, -6}, {d + 3, -6}, {d, 0}}};
    in.push_back(lens);
  }
  OBJ* o = Keep(setoptest::Curves(in, 1));
  const std::string before = setoptest::Dump(o);
  WT_HOOKS hooks{};
  hooks.report = &StopAt;
  WT_set_hooks(&hooks);
  int cancels = 0;
  for (gStopAt = 1; gStopAt < 60; ++gStopAt) {
    gReports = 0;
    WT_init(1);
    usleep(220 * 1000);  // the progress display is asked only after its delay
    const int code = Raised([&] {
      OBJ* r = SETOP_normalize_nonzero(o);
      OBJ_delete(&r);
    });
    if (code == 0) {
      WT_end_time();
      break;
    }
    ++cancels;
    EXPECT_EQ(code, 4300);
    EXPECT_TRUE(SETOP_idle());
    EXPECT_EQ(WT_depth(), 0);
    EXPECT_EQ(setoptest::Dump(o), before);
  }
  WT_set_hooks(nullptr);
  EXPECT_GT(cancels, 2);
}

// A group's feed takes its children (a box, a contour object, a reference to a library of a
// contour object turned by its matrix) down to their own feeds: their union's area comes out.
TEST_F(SetopFront, GroupsBoxesAndReferencesFeedTheirAreas) {
  OBJ* group = Keep(COMBI_new());
  OBJ_insert_last(group, BXO_new(LWQ_FPoint{0, 0}, LWQ_FPoint{10, 0}, LWQ_FPoint{0, 10}));
  OBJ_insert_last(group, setoptest::Polygons({Path{{20, 0}, {30, 0}, {30, 10}, {20, 10}}}, 0));
  OBJ* def = LIBDEF_new(setoptest::Polygons({Path{{0, 0}, {5, 0}, {5, 4}, {0, 4}}}, 0));  // the reference holds it
  LWQ_TMatrix m;
  LWQ_MatrixTranslate(&m, 40, 0);
  OBJ_insert_last(group, REFOBJ_new(&m, def));
  ATTRSET set;
  ATTRSET_init_one(&set, 0);
  mergeinit();
  mrg__env(1, 1, nullptr);
  MRGOBJ_feed(group, 0.001, 0.002, set, 1, 0);
  EXPECT_NEAR(GridArea(MergeOut()), 100.0 + 100.0 + 20.0, 1e-6);
  ATTRSET_free(&set);
}

}  // namespace
