// Contours: the point iterator, the side arrays, picks, the frames, the edits that the
// position references follow, and what the contours feed to the stroke pipeline, the scan
// converter and the renderer's path sink.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ZADaduBase/LWQContour.h"
#include "model/cntobj.h"
#include "containers/darray.h"
#include "containers/sgenlist.h"
#include "tools/contour.h"
#include "kernel_test_util.h"
#include "model/logger.h"
#include "reuse/reuse_msg.h"
#include "model/object.h"
#include "model/superclass.h"

namespace {

class Contours : public KernelTest {
 protected:
  void SetUp() override { KERNEL_setup_classes(); }
};

OBJ* Vector(std::initializer_list<LWQ_FPoint> points, bool closed) {
  OBJ* c = CNT_new_vector(static_cast<int>(points.size()));
  for (LWQ_FPoint p : points) CNT_lineto(c, p);
  if (closed) CNT_set_closed(c);
  return c;
}

LWQ_FPoint Bezier(const LWQ_FPoint q[4], double t) {
  const double u = 1 - t;
  return LWQ_FPoint{
      static_cast<float>(u * u * u * q[0].x + 3 * u * u * t * q[1].x + 3 * u * t * t * q[2].x + t * t * t * q[3].x),
      static_cast<float>(u * u * u * q[0].y + 3 * u * u * t * q[1].y + 3 * u * t * t * q[2].y + t * t * t * q[3].y)};
}

// The cubic of a corner-form edit point.
void PieceCubic(const CNT_EDIT_POINT& e, LWQ_FPoint q[4]) {
  q[0] = e.previous;
  q[1] = LWQ_PointLerp(e.previous, e.point, e.r1);
  q[2] = LWQ_PointLerp(e.end, e.point, e.r2);
  q[3] = e.end;
}

double DistanceToPieces(const std::vector<CNT_EDIT_POINT>& pieces, LWQ_FPoint p) {
  double best = 1e30;
  for (const CNT_EDIT_POINT& e : pieces) {
    LWQ_FPoint q[4];
    PieceCubic(e, q);
    for (int i = 0; i <= 2000; ++i) best = std::min(best, LWQ_PointDistance(Bezier(q, i / 2000.0), p));
  }
  return best;
}

std::vector<CNT_EDIT_POINT> EditPoints(OBJ* c) {
  std::vector<CNT_EDIT_POINT> out;
  CNT_POINT_ITER it;
  CNT_point_iter_init(&it, c);
  CNT_EDIT_POINT e;
  while (CNT_point_iter_next(&it, &e)) out.push_back(e);
  return out;
}

// What the walks report, as text.
std::string gTrace;
void TMove(double x, double y) { gTrace += "m" + std::to_string(int(x)) + "," + std::to_string(int(y)) + " "; }
void TLine(double x, double y) { gTrace += "l" + std::to_string(int(x)) + "," + std::to_string(int(y)) + " "; }
void TCurve(double, double, double, double, double x, double y) {
  gTrace += "c" + std::to_string(int(x)) + "," + std::to_string(int(y)) + " ";
}
void TWidth(double w) { gTrace += "w" + std::to_string(int(w)) + " "; }

// A recording renderer: its path sink, scan level, visibility answer and widths.
struct Recorder {
  std::string path;
  int level = -1;
  int visibility = 2;
  static Recorder* Of(void* d) { return static_cast<Recorder*>(d); }
  static void Point(void* d, char k, float x, float y) {
    char b[48];
    std::snprintf(b, sizeof b, "%c%g,%g ", k, x, y);
    Of(d)->path += b;
  }
  static void Move(void* d, float x, float y) { Point(d, 'm', x, y); }
  static void Line(void* d, float x, float y) { Point(d, 'l', x, y); }
  static void Curve(void* d, float, float, float, float, float x, float y) { Point(d, 'c', x, y); }
  static void Close(void* d) { Of(d)->path += "z"; }
  static void EndOpen(void* d) { Of(d)->path += "e"; }
  static int Visible(void* d, const LWQ_FBox*) { return Of(d)->visibility; }
  static void Level(void* d, int level) { Of(d)->level = level; }
  static void Width(void* d, double w) { Of(d)->path += "w" + std::to_string(int(w)) + " "; }
  CNT_RENDER_FEED Feed() {
    CNT_RENDER_FEED f{};
    f.path = CNT_PATH_SINK{&Move, &Line, &Curve, &Close, &EndOpen, this};
    f.snap = f.path;
    f.visible = &Visible;
    f.set_scan_level = &Level;
    f.set_width = &Width;
    f.data = this;
    return f;
  }
};

struct FeedScope {
  explicit FeedScope(const CNT_RENDER_FEED* f) : old(CNT_set_render_feed(f)) {}
  ~FeedScope() { CNT_set_render_feed(old); }
  const CNT_RENDER_FEED* old;
};

}  // namespace

TEST_F(Contours, PointIteratorYieldsLinesAndCornerFormPieces) {
  const LWQ_FPoint p0{0, 0}, p1{10, 0}, p2{10, 10};
  OBJ* open = Vector({p0, p1, p2}, false);
  auto e = EditPoints(open);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].previous, p0);
  EXPECT_EQ(e[0].point, p1);
  EXPECT_EQ(e[1].point, p2);
  EXPECT_EQ(e[0].flags, 0);
  CNT_set_closed(open);
  e = EditPoints(open);
  ASSERT_EQ(e.size(), 3u);  // the closing edge first
  EXPECT_EQ(e[0].previous, p2);
  EXPECT_EQ(e[0].point, p0);
  OBJ* single = Vector({p0}, true);
  EXPECT_TRUE(EditPoints(single).empty());  // vector form needs two points

  // Segment form: a curve that turns less than half a circle is one piece, a half circle is
  // halved, an S-curve is cut at its inflection, and every piece lies on the original curve.
  struct Case {
    LWQ_FPoint q[4];
    std::size_t pieces;
  } cases[] = {{{{0, 0}, {0, 10}, {10, 10}, {10, 0}}, 2},
               {{{0, 0}, {10, 10}, {0, 10}, {10, 0}}, 2},
               {{{0, 0}, {5, 10}, {5, -10}, {10, 0}}, 2},
               {{{0, 0}, {3, 0}, {7, 5}, {10, 5}}, 2}};
  for (const Case& k : cases) {
    OBJ* c = CNT_new_curve();
    CNT_moveto(c, k.q[0]);
    CNT_curveto(c, k.q[1], k.q[2], k.q[3]);
    CNT_lineto(c, LWQ_FPoint{20, 0});
    e = EditPoints(c);
    ASSERT_EQ(e.size(), k.pieces + 1);
    std::vector<CNT_EDIT_POINT> pieces(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(k.pieces));
    EXPECT_EQ(pieces.front().previous, k.q[0]);
    EXPECT_EQ(pieces.back().end, k.q[3]);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].flags & 3, 1);
      if (i + 1 < pieces.size()) {
        EXPECT_TRUE(pieces[i].flags & CNT_EP_CURVE_SMOOTH);
        EXPECT_EQ(pieces[i].end, pieces[i + 1].previous);
      }
    }
    for (int i = 0; i <= 20; ++i) EXPECT_LT(DistanceToPieces(pieces, Bezier(k.q, i / 20.0)), 2e-3) << i;
    EXPECT_EQ(e.back().flags & 3, 0);
    EXPECT_EQ(e.back().point, (LWQ_FPoint{20, 0}));
    CNT_free(&c);
  }

  // Handles within the tolerance of their anchors are dropped; both gone, the curve is a line.
  OBJ* c = CNT_new_curve();
  CNT_moveto(c, p0);
  CNT_curveto(c, LWQ_FPoint{0.0005f, 0}, LWQ_FPoint{5, 10}, LWQ_FPoint{10, 0});
  CNT_curveto(c, LWQ_FPoint{10, 0.0002f}, LWQ_FPoint{20, 0.0004f}, LWQ_FPoint{20, 0});
  e = EditPoints(c);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].flags & (CNT_EP_FIRST_DROPPED | CNT_EP_SECOND_DROPPED | 3), CNT_EP_FIRST_DROPPED | 1);
  EXPECT_EQ(e[0].r1, 0.0f);
  EXPECT_NEAR(DistanceToPieces({e[0]}, Bezier(std::array<LWQ_FPoint, 4>{p0, p0, {5, 10}, {10, 0}}.data(), 0.5)), 0,
              2e-3);
  EXPECT_EQ(e[1].flags, CNT_EP_FIRST_DROPPED | CNT_EP_SECOND_DROPPED);
  EXPECT_EQ(e[1].point, (LWQ_FPoint{20, 0}));
  // A corner-form node is its own piece.
  OBJ* k = CNT_new_curve();
  CNT_moveto(k, p0);
  CNT_curveto_corner(k, LWQ_FPoint{0, 10}, LWQ_FPoint{10, 10}, 0.55, 0.25);
  e = EditPoints(k);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].point, (LWQ_FPoint{0, 10}));
  EXPECT_FLOAT_EQ(e[0].r1, 0.55f);
  EXPECT_FLOAT_EQ(e[0].r2, 0.25f);
  for (OBJ** o : {&open, &single, &c, &k}) CNT_free(o);
}

TEST_F(Contours, SideArraysFollowThePointEditsAndWidthsFeedTheWalk) {
  OBJ* c = Vector({{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}}, true);
  CNT_SIDE_ARRAYS* s = CNT_side_arrays(c);
  EXPECT_EQ(CNT_side_arrays(c), s);
  s->marks[0] = DA_new(sizeof(std::int32_t), 4);
  for (std::int32_t i : {1, 3}) DA_append(s->marks[0], &i, 1);
  auto marks = [&] {
    std::vector<int> v;
    for (int i = 0; i < DA_count(s->marks[0]); ++i) v.push_back(*static_cast<std::int32_t*>(DA_at(s->marks[0], i)));
    return v;
  };
  CNT_insert_point(c, 2, LWQ_FPoint{15, 0});  // 1, 3 -> 1, 4
  EXPECT_EQ(marks(), (std::vector<int>{1, 4}));
  CNT_remove_point(c, 1);  // the entry for point 1 goes, 4 -> 3
  EXPECT_EQ(marks(), (std::vector<int>{3}));
  CNT_reverse(c);  // 5 points: 3 -> 1
  EXPECT_EQ(marks(), (std::vector<int>{1}));
  CNT_rotate_start(c, 1);  // point 1 becomes point 0
  EXPECT_EQ(marks(), (std::vector<int>{0}));
  EXPECT_EQ(CNT_point(c, 0), (LWQ_FPoint{30, 0}));
  // The copy carries them; segment form drops them.
  OBJ* copy = CNT_copy(c);
  ASSERT_NE(CNT_of(copy)->side_arrays, nullptr);
  EXPECT_EQ(DA_count(CNT_of(copy)->side_arrays->marks[0]), 1);
  CNT_make_segments(copy);
  EXPECT_EQ(CNT_of(copy)->side_arrays, nullptr);
  EXPECT_NE(RaisedCode([&] { CNT_side_arrays(copy); }), 0);
  CNT_free(&copy);
  CNT_free(&c);

  // Width i comes just before point i; a closed contour starts with the last width.
  OBJ* w = Vector({{0, 0}, {10, 0}, {20, 0}}, false);
  const double widths[] = {1, 2, 3};
  CNT_set_widths(w, widths, 3);
  gTrace.clear();
  CNT_walk(w, &TMove, &TLine, &TCurve, &TWidth);
  EXPECT_EQ(gTrace, "w1 m0,0 w2 l10,0 w3 l20,0 ");
  CNT_set_closed(w);
  gTrace.clear();
  CNT_walk(w, &TMove, &TLine, &TCurve, &TWidth);
  EXPECT_EQ(gTrace, "w3 m20,0 w1 l0,0 w2 l10,0 w3 l20,0 ");
  // Fewer widths than points: the walk uses those there are.
  CNT_set_widths(w, widths, 1);
  CNT_open(w);  // inserts the last point in front; the widths stay as they are
  gTrace.clear();
  CNT_walk(w, &TMove, &TLine, &TCurve, &TWidth);
  EXPECT_EQ(gTrace, "w1 m20,0 l0,0 l10,0 l20,0 ");
  OBJ* holder = CNTOBJ_new();
  CNTOBJ_add_contour(holder, w);
  static std::string dump;
  dump.clear();
  msg_callback_fn previous = msg_set_callback([](const char* text) {
    dump += text;
    return 0;
  });
  OBJ_dump(holder, 0);
  msg_set_callback(previous);
  EXPECT_NE(dump.find("oV~#=4"), std::string::npos) << dump;
  OBJ_delete(&holder);
}

TEST_F(Contours, WalksAndTheStrokePipelineFeed) {
  // The engine fed by the contour gives the outline that driving it directly gives.
  struct Capture {
    std::vector<std::pair<float, float>> points;
    int closes = 0;
  };
  auto run = [](const std::function<void()>& feed) {
    Capture cap;
    LWQ_ContourSetScale(1.0);
    LWQ_ContourSetStroke(1.0, 2, 0, 4.0);
    LWQ_ContourBeginTransformed(
        [](float x, float y, void* d) {
          static_cast<Capture*>(d)->points.push_back({x, y});
        },
        [](float x, float y, void* d) {
          static_cast<Capture*>(d)->points.push_back({x, y});
        },
        [](void* d) { ++static_cast<Capture*>(d)->closes; }, nullptr, &cap);
    feed();
    LWQ_ContourStroke(-1);
    return cap;
  };
  OBJ* c = CNT_new_curve();
  CNT_moveto(c, LWQ_FPoint{0, 0});
  CNT_lineto(c, LWQ_FPoint{10, 0});
  CNT_curveto(c, LWQ_FPoint{15, 0}, LWQ_FPoint{15, 10}, LWQ_FPoint{10, 10});
  const Capture fed = run([&] { CNT_feed_engine(c); });
  const Capture direct = run([] {
    LWQ_ContourMoveTo(0, 0);
    LWQ_ContourLineTo(10, 0);
    LWQ_ContourCurveTo(15, 0, 15, 10, 10, 10);
    LWQ_ContourEndOpen();
  });
  ASSERT_FALSE(direct.points.empty());
  EXPECT_EQ(fed.points, direct.points);
  EXPECT_EQ(fed.closes, direct.closes);
  // Under a matrix, and through the device transform of the installed renderer.
  const LWQ_TMatrix shift{5, 7, 1, 0, 0, 1};
  const Capture moved = run([&] { CNT_feed_engine_matrix(c, &shift); });
  const Capture movedDirect = run([] {
    LWQ_ContourMoveTo(5, 7);
    LWQ_ContourLineTo(15, 7);
    LWQ_ContourCurveTo(20, 7, 20, 17, 15, 17);
    LWQ_ContourEndOpen();
  });
  EXPECT_EQ(moved.points, movedDirect.points);
  Recorder r;
  CNT_RENDER_FEED f = r.Feed();
  f.device = shift;
  {
    FeedScope scope(&f);
    EXPECT_EQ(run([&] { CNT_feed_engine_device(c); }).points, moved.points);
    gTrace.clear();
    CNT_walk_device(c, &TMove, &TLine, &TCurve);
    EXPECT_EQ(gTrace, "m5,7 l15,7 c15,17 ");
  }
  CNT_free(&c);
}

TEST_F(Contours, TheRendererPathSinkGetsWhatItDraws) {
  Recorder r;
  CNT_RENDER_FEED f = r.Feed();
  FeedScope scope(&f);
  OBJ* open = Vector({{0, 0}, {10, 0}, {10, 5}}, false);
  OBJ* closed = Vector({{0, 0}, {10, 0}, {10, 5}}, true);
  struct Case {
    OBJ* contour;
    int stroking, option, keep, visibility, mapping;
    const char* path;
    int level;
  } cases[] = {
      {open, 0, 0, 1, 2, 0, "", -1},                       // open paths are not filled
      {open, 1, 0, 1, 2, 0, "m0,0 l10,0 l10,5 e", 1},      // level - 1 to the scan converter
      {open, 1, 0, 1, 0, 0, "", -1},                       // invisible
      {open, 1, 1, 1, 0, 0, "m0,0 l10,0 l10,5 e", -1},     // the option skips the test
      {open, 1, 1, 0, 0, 0, "m10,5 l10,0 l0,0 e", -1},     // first x below the last: backwards
      {closed, 0, 1, 1, 0, 0, "m10,5 l0,0 l10,0 z", -1},   // closed: as the walk, then close
      {closed, 0, 1, 1, 0, 1, "m25,17 l5,7 l25,7 z", -1},  // scale plus offset
      {closed, 0, 1, 1, 0, 2, "m17,27 l7,7 l7,27 z", -1},  // full affine
  };
  for (const Case& k : cases) {
    r = Recorder{};
    r.visibility = k.visibility;
    f.stroking = k.stroking;
    f.mapping = k.mapping;
    f.device = k.mapping == 1 ? LWQ_TMatrix{5, 7, 2, 0, 0, 2} : LWQ_TMatrix{7, 7, 0, 2, 2, 0};
    CNT_output_path(k.contour, k.option, k.keep);
    EXPECT_EQ(r.path, k.path);
    EXPECT_EQ(r.level, k.level);
  }
  // Segment form: the curve's mapped end; widths go out before their points.
  OBJ* curve = CNT_new_curve();
  CNT_moveto(curve, LWQ_FPoint{0, 0});
  CNT_curveto(curve, LWQ_FPoint{0, 5}, LWQ_FPoint{5, 5}, LWQ_FPoint{5, 0});
  CNT_close(curve);
  r = Recorder{};
  f.mapping = 1;
  f.device = LWQ_TMatrix{1, 1, 1, 0, 0, 1};
  CNT_output_path(curve, 1, 0);
  EXPECT_EQ(r.path, "m1,1 c6,1 l1,1 z");
  const double widths[] = {4, 5, 6};
  CNT_set_widths(open, widths, 3);
  r = Recorder{};
  f.mapping = 0;
  f.stroking = 1;
  CNT_output_path(open, 1, 1);
  EXPECT_EQ(r.path, "w4 m0,0 w5 l10,0 w6 l10,5 e");
  // The snapping sink takes closed contours only, in device coordinates.
  r = Recorder{};
  f.mapping = 0;
  f.device = LWQ_TMatrix{1, 0, 1, 0, 0, 1};
  CNT_feed_scan_snapped(open);
  EXPECT_EQ(r.path, "");
  CNT_feed_scan_snapped(closed);
  EXPECT_EQ(r.path, "m11,5 l1,0 l11,0 l11,5 z");
  for (OBJ** o : {&open, &closed, &curve}) CNT_free(o);
}

TEST_F(Contours, PicksOfVerticesHandlesAndSegments) {
  OBJ* holder = CNTOBJ_new();
  OBJ* v = Vector({{0, 0}, {10, 0}, {10, 10}}, true);
  CNTOBJ_add_contour(holder, v);
  SGL* list = SGL_new();
  auto take = [&] {
    std::vector<CNT_PICK*> picks;
    SGL_iterator it;
    SGL_iter_first(&it, list);
    for (void* e; SGL_iter_next(&it, &e);) picks.push_back(static_cast<CNT_PICK*>(e));
    return picks;
  };
  auto clear = [&] { SGL_clear(list, [](void** p) { OBJ_pick_free(reinterpret_cast<PICK**>(p)); }); };
  // Near the corner (10, 0): the vertex and the first edge within reach; the pick answers the
  // number of records.
  ASSERT_EQ(OBJ_hit(holder, LWQ_FPoint{10.2f, 0.1f}, 0.5, list), 2);
  auto picks = take();
  ASSERT_EQ(picks.size(), 2u);
  EXPECT_EQ(picks[0]->base.type, 8);
  EXPECT_EQ(picks[0]->index, 1);
  EXPECT_EQ(OBJ_pick_position(&picks[0]->base), (LWQ_FPoint{10, 0}));
  EXPECT_EQ(picks[1]->base.type, 2);
  EXPECT_EQ(CNT_pick_is_contour(&picks[1]->base), 1);
  PICK* copy = OBJ_pick_copy(&picks[1]->base);
  EXPECT_EQ(OBJ_pick_size(copy), static_cast<int>(sizeof(CNT_PICK)));
  const LWQ_FPoint on = OBJ_pick_position(copy);
  EXPECT_NEAR(LWQ_PointDistance(on, LWQ_FPoint{10, 0.1f}), 0, 1e-4);  // on the edge x = 10
  OBJ_pick_free(&copy);
  EXPECT_EQ(copy, nullptr);
  clear();
  // The closing edge (from the last point to point 0) is index 0.
  ASSERT_EQ(CNT_pick_near(v, LWQ_FPoint{5, 5.1f}, 0.5, list), 1);
  picks = take();
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0]->index, 0);
  EXPECT_NEAR(picks[0]->parameter, 0.5 - 0.005, 1e-3);
  clear();
  EXPECT_EQ(OBJ_hit(holder, LWQ_FPoint{3, 5}, 0.5, list), 0);
  // An open contour has nothing before its start.
  OBJ* open = Vector({{0, 0}, {10, 0}}, false);
  CNT_PICK bad{PICK{{nullptr, nullptr}, 2, 0, 0, open, open}, nullptr, 0, 0.5};
  EXPECT_NE(RaisedCode([&] { CNT_pick_point(&bad.base, open); }), 0);
  bad.base.type = 4;
  bad.index = 1;
  EXPECT_NE(RaisedCode([&] { CNT_pick_point(&bad.base, open); }), 0);

  // Segment form: anchors by their point type, the two handles, and points on the curve.
  OBJ* c = CNT_new_curve();
  const LWQ_FPoint q[4] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  CNT_moveto(c, q[0]);
  CNT_curveto(c, q[1], q[2], q[3]);
  CNT_set_last_point_kind(c, 0);
  ASSERT_EQ(CNT_pick_near(c, LWQ_FPoint{10, 0.2f}, 0.5, list), 2);
  picks = take();
  ASSERT_EQ(picks.size(), 2u);
  EXPECT_EQ(picks[0]->base.type, 1);  // a smooth anchor
  EXPECT_EQ(picks[0]->index, -1);
  EXPECT_EQ(picks[1]->base.type, 2);
  const LWQ_FPoint at = CNT_pick_point(&picks[1]->base, c);
  EXPECT_NEAR(LWQ_PointDistance(at, Bezier(q, picks[1]->parameter)), 0, 1e-4);
  EXPECT_LT(LWQ_PointDistance(at, LWQ_FPoint{10, 0.2f}), 0.21);
  clear();
  const LWQ_FBox box{-1, 11, 9, 11};
  ASSERT_EQ(CNT_pick_in_box(c, &box, list), 1);
  picks = take();
  ASSERT_EQ(picks.size(), 2u);
  EXPECT_EQ(picks[0]->base.type, 4);
  EXPECT_EQ(picks[1]->base.type, 5);
  EXPECT_EQ(CNT_pick_point(&picks[0]->base, c), q[1]);
  EXPECT_EQ(CNT_pick_point(&picks[1]->base, c), q[2]);
  clear();
  SGL_free(&list);
  OBJ_delete(&holder);
  CNT_free(&open);
  CNT_free(&c);
}

TEST_F(Contours, EditsFramesAndTheEditNotices) {
  static std::vector<std::pair<int, std::intptr_t>> notices;
  notices.clear();
  CNT_edit_hook_fn old = CNT_set_edit_hook([](OBJ*, int code, std::intptr_t a) { notices.push_back({code, a}); });
  OBJ* c = Vector({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
  EXPECT_EQ(CNT_has_inner_corner(c), 1);
  CNT_rotate_start(c, -1);
  CNT_reverse(c);
  CNT_remove_point(c, 2);
  EXPECT_EQ(notices, (std::vector<std::pair<int, std::intptr_t>>{{1, -1}, {2, 0}, {3, 2}}));
  OBJ* two = Vector({{0, 0}, {1, 1}}, false);
  EXPECT_EQ(CNT_has_inner_corner(two), 0);

  // Segment form: removal, the start moved to a node, a corner-form start made plain.
  OBJ* s = CNT_new_curve();
  CNT_moveto(s, LWQ_FPoint{0, 0});
  CNT_lineto(s, LWQ_FPoint{10, 0});
  CNT_curveto_corner(s, LWQ_FPoint{20, 0}, LWQ_FPoint{20, 10}, 0.5, 0.5);
  CNT_close(s);  // rotates: the old first node is now the last
  CNT_NODE* first = static_cast<CNT_NODE*>(CNT_of(s)->segments->first);
  CNT_NODE* curve = first->next;
  CNT_rotate_start_to(s, curve);
  EXPECT_EQ(CNT_of(s)->segments->first, curve);
  CNT_normalize_start(s);
  EXPECT_EQ(curve->flags & (CNT_KIND_MASK | CNT_FORM_MASK), 0u);
  EXPECT_EQ((curve->flags & CNT_POINT_MASK) >> CNT_POINT_SHIFT, 1u);
  notices.clear();
  CNT_NODE* gone = first;
  CNT_remove_segment(s, &gone);
  EXPECT_EQ(gone, nullptr);
  EXPECT_EQ(CNT_count(s), 2);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].first, 4);
  // Reversing keeps the start of a closed contour.
  OBJ* r = Vector({{0, 0}, {10, 0}, {10, 10}}, true);
  const LWQ_FPoint start = CNT_start_point(r);
  CNT_reverse_keep_start(r);
  EXPECT_EQ(CNT_start_point(r), start);
  // Replacing contents deletes the donor with the old contents.
  OBJ* donor = Vector({{1, 1}, {2, 2}}, false);
  CNT_replace_contents(r, &donor);
  EXPECT_EQ(donor, nullptr);
  EXPECT_EQ(CNT_count(r), 2);
  EXPECT_EQ(CNT_is_closed(r), 0);

  // The frame: a single parallelogram gives its corner and edges; otherwise the box.
  OBJ* holder = CNTOBJ_new();
  CNTOBJ_add_contour(holder, Vector({{2, 1}, {12, 1}, {15, 6}, {5, 6}}, true));
  LWQ_FPoint o, x, y;
  EXPECT_EQ(CNTOBJ_frame(holder, &o, &x, &y), 1);
  EXPECT_EQ(o, (LWQ_FPoint{2, 1}));
  EXPECT_EQ(x, (LWQ_FPoint{10, 0}));
  EXPECT_EQ(y, (LWQ_FPoint{3, 5}));
  // The first contour read as a parallelogram, by itself.
  LWQ_FPoint po, px, py;
  EXPECT_EQ(CNT_parallelogram_frame(holder->first_child, &po, &px, &py), 1);
  EXPECT_EQ(po, o);
  EXPECT_EQ(px, x);
  EXPECT_EQ(py, y);
  OBJ* triangle = CNTOBJ_new();
  CNTOBJ_add_contour(triangle, Vector({{0, 0}, {10, 0}, {0, 10}}, true));
  EXPECT_EQ(CNTOBJ_frame(triangle, &o, &x, &y), 0);
  EXPECT_EQ(CNT_parallelogram_frame(triangle->first_child, &po, &px, &py), 0);
  EXPECT_EQ(CNT_parallelogram(triangle->first_child, &po, &px, &py), 0);
  EXPECT_EQ(CNT_parallelogram(holder->first_child, &po, &px, &py), 1);
  EXPECT_EQ(po, (LWQ_FPoint{2, 1}));
  EXPECT_EQ(CNT_parallelogram_frame(nullptr, &po, &px, &py), 0);
  EXPECT_EQ(x, (LWQ_FPoint{10, 0}));
  // At 90 degrees the box of the turned object comes back turned.
  OBJ_class(triangle)->rotated_frame(triangle, 90.0, &o, &x, &y);
  EXPECT_NEAR(LWQ_PointDistance(o, LWQ_FPoint{10, 0}), 0, 1e-4);
  EXPECT_NEAR(LWQ_PointDistance(x, LWQ_FPoint{0, 10}), 0, 1e-4);
  EXPECT_NEAR(LWQ_PointDistance(y, LWQ_FPoint{-10, 0}), 0, 1e-4);

  // Removing the only contour removes its emptied parent too.
  OBJ* parent = CNTOBJ_new();
  OBJ* top = CNTOBJ_new();
  OBJ* sibling = CNTOBJ_new();
  CNTOBJ_add_contour(sibling, Vector({{5, 5}, {6, 6}}, false));
  OBJ_insert_last(top, sibling);
  OBJ_insert_last(top, parent);
  OBJ* only = Vector({{0, 0}, {1, 0}}, false);
  CNTOBJ_add_contour(parent, only);
  notices.clear();
  CNT_remove_from_tree(only);
  EXPECT_EQ(notices.size(), 1u);
  EXPECT_EQ(top->first_child, sibling);
  EXPECT_EQ(sibling->next, nullptr);
  CNT_set_edit_hook(old);
  for (OBJ** p : {&c, &two, &s, &r, &holder, &triangle, &top}) OBJ_delete(p);
}

// The open-contour treatment marks the straight segments of open segment-list contours and
// nothing else; the blend preparation turns a corner-form first node into a start point.
TEST_F(Contours, OpenSegmentsAreMarkedOnOpenContoursOnly) {
  auto flagsOf = [](OBJ* c) {
    std::vector<std::uint32_t> out;
    NCNT* n = CNT_of(c);
    CNT_NODE* last = static_cast<CNT_NODE*>(n->segments->last);
    for (CNT_NODE* k = static_cast<CNT_NODE*>(n->segments->first); k; k = k == last ? nullptr : k->next)
      out.push_back(k->flags & CNT_OPEN_SEGMENT);
    return out;
  };
  OBJ* open = CNT_new_curve();
  CNT_moveto(open, {0, 0});
  CNT_lineto(open, {10, 0});
  CNT_curveto(open, {12, 2}, {12, 8}, {10, 10});
  CNT_lineto(open, {0, 10});
  EXPECT_EQ(CNT_mark_open_segments(open), 2);
  EXPECT_EQ(flagsOf(open), (std::vector<std::uint32_t>{0, CNT_OPEN_SEGMENT, 0, CNT_OPEN_SEGMENT}));
  // Copies carry the mark; closing the contour and marking again clears it.
  OBJ* copy = CNT_copy(open);
  EXPECT_EQ(flagsOf(copy), flagsOf(open));
  CNT_close(copy);
  EXPECT_EQ(CNT_mark_open_segments(copy), 0);
  for (std::uint32_t f : flagsOf(copy)) EXPECT_EQ(f, 0u);

  // A contour object: each open contour counts; vectors, closed contours and other objects none.
  OBJ* holder = CNTOBJ_new();
  CNTOBJ_add_contour(holder, open);
  CNTOBJ_add_contour(holder, copy);
  CNTOBJ_add_contour(holder, Vector({{0, 0}, {1, 0}, {1, 1}}, false));
  EXPECT_EQ(CNT_mark_open_segments(holder), 2);
  EXPECT_EQ(CNT_mark_open_segments(nullptr), 0);
  OBJ* vector = Vector({{0, 0}, {1, 0}}, false);
  EXPECT_EQ(CNT_mark_open_segments(vector), 0);

  // The preparation for a blend: a first node in corner form (as a rotation or a read file
  // leaves it) becomes a plain start point of point type 1; the rest stays.
  OBJ* corner = CNT_new_curve();
  CNT_moveto(corner, {0, 0});
  CNT_curveto_corner(corner, {5, 5}, {10, 0}, 0.5, 0.5);
  CNT_NODE* first = static_cast<CNT_NODE*>(CNT_of(corner)->segments->first);
  CNT_NODE* second = first->next;
  first->flags = second->flags;
  ASSERT_EQ(first->flags & CNT_FORM_MASK, CNT_FORM_CORNER);
  const std::uint32_t secondFlags = second->flags;
  CNT_prepare(corner);
  EXPECT_EQ(first->flags & (CNT_FORM_MASK | CNT_KIND_MASK), 0u);
  EXPECT_EQ((first->flags & CNT_POINT_MASK) >> CNT_POINT_SHIFT, 1u);
  EXPECT_EQ(second->flags, secondFlags);
  EXPECT_EQ(CNT_start_point(corner), (LWQ_FPoint{0, 0}));
  CNT_prepare(nullptr);
  for (OBJ** p : {&holder, &vector, &corner}) OBJ_delete(p);
}
