// Blend objects: parameters and their undo, links between the start and end contours, the
// cache of in-betweens (node counts by rule, the interpolated points, iteration order), copies,
// regeneration, boxes and the dump.
#include "model/blendobj.h"

#include <algorithm>
#include <string>

#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "tools/contour.h"
#include "kernel_test_util.h"
#include "document/kmessage.h"
#include "model/logger.h"
#include "model/objbox.h"
#include "model/paintattr.h"
#include "reuse/reuse_msg.h"
#include "grs_test_util.h"

namespace {

class Blends : public KernelTest {
 protected:
  void SetUp() override {
    KERNEL_setup_classes();
    BLO_set_offset_engine(nullptr);
    gOut.clear();
  }
  void TearDown() override {
    KRN_reset_print_hooks();
    BLO_set_offset_engine(nullptr);
    LOGGER_reset_for_tests();
  }
};

// An open polyline through the points, or closed.
OBJ* Poly(std::initializer_list<LWQ_FPoint> points, bool closed = false) {
  OBJ* c = CNT_new_vector(static_cast<int>(points.size()));
  bool first = true;
  for (LWQ_FPoint p : points) {
    if (first)
      CNT_moveto(c, p);
    else
      CNT_lineto(c, p);
    first = false;
  }
  if (closed) CNT_close(c);
  return c;
}

OBJ* Blend(OBJ* start, OBJ* end) {
  OBJ* b = BLO_new();
  OBJ_insert_last(b, start);
  OBJ_insert_last(b, end);
  return b;
}

std::vector<OBJ*> Cached(OBJ* b, bool last = false) {
  std::vector<OBJ*> out;
  OBJ_ITER it;
  if (last)
    BLO_iter_last(&it, b);
  else
    BLO_iter_first(&it, b);
  OBJ* o = nullptr;
  while (BLO_iter_next(&it, &o)) out.push_back(o);
  return out;
}

// The single contour of a cached contour object.
OBJ* ContourIn(OBJ* cached) { return OBJ_first_child(cached); }

double OffsetDistance = 0;
// The offset engine stands outside the kernel: a box grown by the distance.
OBJ* GrowBox(OBJ* object, double distance, double, int, int, double) {
  LWQ_FBox b;
  BOX_get_tight_bbox(&b, object);
  OffsetDistance = distance;
  return CNTOBJ_new_rectangle(b.xmin - distance, b.ymin - distance, (b.xmax - b.xmin) + 2 * distance,
                              (b.ymax - b.ymin) + 2 * distance);
}

}  // namespace

TEST_F(Blends, NewBlendsHaveTheirDefaultsAndKindSpecificAnswers) {
  OBJ* b = BLO_new();
  EXPECT_EQ(BLO_get_count(b), 0);
  EXPECT_EQ(BLO_is_spread(b), 0);
  EXPECT_EQ(BLO_uses_lcm(b), 1);
  EXPECT_EQ(BLO_get_min_nodes(b), 0);
  EXPECT_EQ(BLO_get_join(b), -1);
  EXPECT_EQ(BLO_get_distance(b), -1.0);
  EXPECT_EQ(BLO_all_closed(b), 1);  // no children
  EXPECT_EQ(BLO_link_count(b), 0);
  EXPECT_EQ(BLO_default_step(0, 3), 0.0);
  EXPECT_EQ(BLO_default_step(2, 3), 0.5);
  EXPECT_EQ(BLO_default_step(4, 3), 1.0);
  EXPECT_EQ(OBJ_atomic_kind(b), 1);
  char text[128];
  OBJ_class(b)->describe(b, 0, text);
  EXPECT_STREQ(text, "Blend with 0 inbetween contours");

  OBJ* s = BLO_new_spread(-2.5, 1, 3, 4.0);
  EXPECT_EQ(BLO_is_spread(s), 1);
  EXPECT_EQ(BLO_get_distance(s), -2.5);
  EXPECT_EQ(BLO_get_join(s), 1);
  EXPECT_EQ(BLO_get_offset_option(s), 3);
  EXPECT_EQ(BLO_get_miter_limit(s), 4.0);
  EXPECT_EQ(BLO_get_min_nodes(s), -1);
  EXPECT_EQ(RaisedCode([&] { BLO_uses_lcm(s); }), kLWQ_ErrorAssertion);
  EXPECT_EQ(BLO_add_link_by_index(s, 0, 0, 0), 0);  // spread blends have no links
  EXPECT_EQ(RaisedCode([&] { BLO_add_link_by_index(b, 0, 0, 0); }), kLWQ_ErrorAssertion);  // no contours
  OBJ_delete(&b);
  OBJ_delete(&s);
}

TEST_F(Blends, SettersAnswerWhetherTheyChangedAndDropTheCache) {
  OBJ* b = Blend(Poly({{0, 0}, {10, 0}}), Poly({{0, 10}, {10, 10}}));
  EXPECT_EQ(BLO_set_count(b, 2), 1);
  EXPECT_EQ(BLO_set_count(b, 2), 0);
  EXPECT_EQ(Cached(b).size(), 4u);
  EXPECT_EQ(BLO_set_count(b, 1), 1);
  EXPECT_EQ(BLO_cache_count(b), 0);  // dropped
  EXPECT_EQ(Cached(b).size(), 3u);
  EXPECT_EQ(BLO_set_connect(b, 1), 1);  // open contours may connect
  BLO_set_rule(b, 7);                   // ignored
  EXPECT_EQ(BLO_uses_lcm(b), 1);
  BLO_set_rule(b, 0);
  EXPECT_EQ(BLO_uses_lcm(b), 0);
  EXPECT_EQ(BLO_set_join(b, 2), 0);  // spread only
  OBJ_delete(&b);

  OBJ* closed = Blend(Poly({{0, 0}, {10, 0}, {10, 10}}, true), Poly({{0, 0}, {5, 0}, {5, 5}}, true));
  EXPECT_EQ(BLO_set_connect(closed, 1), 0);  // every child is closed
  EXPECT_EQ(BLO_get_connect(closed), 0);
  OBJ_delete(&closed);
}

TEST_F(Blends, SpreadDistanceSetsReverseOverClosedChildren) {
  OBJ* s = BLO_new_spread(1.0, 0, 0, 4.0);
  OBJ_insert_last(s, CNTOBJ_new_rectangle(0, 0, 10, 10));
  EXPECT_EQ(BLO_set_distance(s, -3.0), 1);
  EXPECT_EQ(BLO_get_reverse(s), 1);
  EXPECT_EQ(BLO_set_spread(s, 2.0, 1, 0, 4.0), 1);
  EXPECT_EQ(BLO_get_reverse(s), 0);
  EXPECT_EQ(BLO_set_spread(s, 2.0, 1, 0, 4.0), 0);
  BLO_toggle_reverse(s);
  EXPECT_EQ(BLO_get_reverse(s), 1);
  OBJ_delete(&s);
}

TEST_F(Blends, SpreadCacheComesFromTheOffsetEngineAndIteratesBackwardsWhenReversed) {
  OBJ* s = BLO_new_spread(-4.0, 0, 0, 4.0);
  OBJ_insert_last(s, CNTOBJ_new_rectangle(0, 0, 10, 10));
  BLO_set_distance(s, -3.0);
  BLO_set_count(s, 1);
  EXPECT_TRUE(Cached(s).empty());  // no offset engine: nothing to show
  BLO_set_offset_engine(&GrowBox);
  BLO_release_cache(s);
  const std::vector<OBJ*> back = Cached(s);
  ASSERT_EQ(back.size(), 3u);  // t = 0, 1/2, 1
  LWQ_FBox first, last;
  BOX_get_tight_bbox(&first, back.front());
  BOX_get_tight_bbox(&last, back.back());
  EXPECT_NEAR(first.xmin, 3.0, 1e-5);  // the last offset (distance -3) comes first
  EXPECT_NEAR(last.xmin, 0.0, 1e-5);
  const std::vector<OBJ*> forward = Cached(s, true);
  EXPECT_EQ(forward.front(), back.back());
  EXPECT_EQ(RaisedCode([&] {
              OBJ* n = BLO_new();
              BLO_of(n)->kind = 0;
              BLO_update_cache(n);  // a normal blend without contours: an empty cache
              EXPECT_EQ(BLO_cache_count(n), 0);
              OBJ_delete(&n);
            }),
            0);
  OBJ_delete(&s);
}

TEST_F(Blends, NodeCountsFollowTheRule) {
  OBJ* b = BLO_new();
  struct Row {
    int lcm, minimum, c, d, target;
  };
  const Row rows[] = {{1, 0, 2, 3, 6},
                      {0, 0, 2, 3, 3},
                      {1, 0, 4, 6, 12},
                      {1, 8, 2, 3, 8},
                      {1, 8, 9, 3, 9},
                      {1, 0, 0, 3, 3},
                      {1, 0, 50000, 49999, 100000}};
  for (const Row& r : rows) {
    BLO_set_rule(b, r.lcm);
    BLO_set_min_nodes(b, r.minimum);
    EXPECT_EQ(BLO_target_nodes(b, r.c, r.d), r.target) << r.c << " " << r.d;
  }
  // Two segments enlarged to seven: three extra nodes in the first, two in the second.
  EXPECT_EQ(BLO_extra_nodes(5, 2, 0), 3);
  EXPECT_EQ(BLO_extra_nodes(5, 2, 1), 2);
  OBJ_delete(&b);
}

TEST_F(Blends, InbetweensMatchRangesOfTwoAndThreeSegments) {
  // S has two segments, E three; with the least common multiple both become six.
  OBJ* b = Blend(Poly({{0, 0}, {6, 0}, {12, 0}}), Poly({{0, 12}, {4, 12}, {8, 12}, {12, 12}}));
  BLO_set_count(b, 1);
  std::vector<OBJ*> cache = Cached(b);
  ASSERT_EQ(cache.size(), 3u);
  for (OBJ* o : cache) EXPECT_EQ(CNT_node_count(ContourIn(o)), 7);
  // The middle one lies half-way: y 6, and its nodes split x evenly.
  const std::vector<CNT_SEGMENT> mid = CNT_segments(ContourIn(cache[1]));
  for (std::size_t i = 0; i < mid.size(); ++i) {
    EXPECT_NEAR(mid[i].p[0].y, 6.0, 1e-5);
    EXPECT_NEAR(mid[i].p[0].x, 2.0 * static_cast<double>(i), 1e-4);
  }
  // The end copies keep the geometry of the children.
  EXPECT_NEAR(CNT_segments(ContourIn(cache[0]))[0].p[0].y, 0.0, 1e-6);
  EXPECT_NEAR(CNT_segments(ContourIn(cache[2]))[0].p[0].y, 12.0, 1e-6);
  BLO_set_rule(b, 0);
  cache = Cached(b);
  EXPECT_EQ(CNT_node_count(ContourIn(cache[1])), 4);  // maximum: three segments each
  BLO_set_count(b, 0);
  EXPECT_EQ(Cached(b).size(), 2u);  // the two end copies
  OBJ_delete(&b);
}

// The generation's steps by themselves: matching makes both ends six segments, an in-between
// at 0.5 lies half-way, the cache made again is the same as the first, and connecting chains the
// nodes of one contour onto the other by a line into a ring.
TEST_F(Blends, MatchInbetweenGenerateAndConnectAreTheGenerationsSteps) {
  OBJ* b = Blend(Poly({{0, 0}, {6, 0}, {12, 0}}), Poly({{0, 12}, {4, 12}, {8, 12}, {12, 12}}));
  BLO_set_count(b, 1);
  OBJ *s = nullptr, *e = nullptr;
  ASSERT_EQ(BLO_match(b, &s, &e), 1);
  EXPECT_EQ(CNT_node_count(s), 7);
  EXPECT_EQ(CNT_node_count(e), 7);
  EXPECT_EQ(CNT_is_closed(s), 0);
  OBJ* mid = BLO_inbetween(s, e, 0.5);
  const std::vector<CNT_SEGMENT> m = CNT_segments(mid);
  ASSERT_EQ(m.size(), 6u);
  for (std::size_t i = 0; i < m.size(); ++i) {
    EXPECT_NEAR(m[i].p[0].y, 6.0, 1e-5);
    EXPECT_NEAR(m[i].p[0].x, 2.0 * static_cast<double>(i), 1e-4);
  }
  const auto Points = [](OBJ* object) {
    std::vector<float> out;
    for (const CNT_SEGMENT& g : CNT_segments(ContourIn(object)))
      for (int p = 0; p < (g.kind == 3 ? 4 : 2); ++p) out.insert(out.end(), {g.p[p].x, g.p[p].y});
    return out;
  };
  std::vector<std::vector<float>> dumped;
  for (OBJ* o : Cached(b)) dumped.push_back(Points(o));
  BLO_generate_normal(b);
  const std::vector<OBJ*> after = Cached(b);
  ASSERT_EQ(after.size(), dumped.size());
  ASSERT_EQ(after.size(), 3u);
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(Points(after[i]), dumped[i]) << i;
  // Connecting the end contour onto the start contour: 6 + 1 + 6 segments and the closing one.
  BLO_connect_contours(s, e);
  EXPECT_EQ(CNT_is_closed(s), 1);
  EXPECT_EQ(CNT_segments(s).size(), 14u);
  CNT_free(&mid);
  CNT_free(&s);
  CNT_free(&e);
  // Without a start or an end contour nothing is matched.
  OBJ* lone = BLO_new();
  EXPECT_EQ(BLO_match(lone, &s, &e), 0);
  EXPECT_EQ(s, nullptr);
  OBJ_delete(&lone);
  OBJ_delete(&b);
}

TEST_F(Blends, ClosedContoursMorphAlongTheirLinks) {
  // A square and a larger square; linking node 1 of each makes it the common start.
  OBJ* S = Poly({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
  OBJ* E = Poly({{0, 0}, {20, 0}, {20, 20}, {0, 20}}, true);
  OBJ* b = Blend(S, E);
  ASSERT_EQ(BLO_all_closed(b), 1);
  const LWQ_FPoint s1 = CNT_segments(S)[1].p[0];
  EXPECT_EQ(BLO_add_link_by_index(b, 1, 1, 1), 1);
  EXPECT_EQ(CNT_segments(S)[0].p[0], s1);  // aligned: node 1 became the start
  {
    BLO_LINK_ITER it;
    BLO_link_iter(&it, b);
    PREF* r = nullptr;
    int n = 0;
    while (BLO_link_iter_next(&it, &r)) {
      EXPECT_EQ(CNT_point_ref_index(r), 0);
      ++n;
    }
    EXPECT_EQ(n, 2);
  }
  BLO_set_count(b, 1);
  const std::vector<OBJ*> cache = Cached(b);
  ASSERT_EQ(cache.size(), 3u);
  OBJ* mid = ContourIn(cache[1]);
  EXPECT_EQ(CNT_is_closed(mid), 1);
  EXPECT_EQ(CNT_node_count(mid), 4);
  LWQ_FBox box;
  CNT_tight_bbox(&box, mid);
  EXPECT_NEAR(box.xmax, 15.0, 1e-5);
  EXPECT_NEAR(box.ymax, 15.0, 1e-5);
  OBJ_delete(&b);
}

TEST_F(Blends, LinksAreOrderedAndDuplicatesRefused) {
  OBJ* S = Poly({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
  OBJ* E = Poly({{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}});
  OBJ* b = Blend(S, E);
  EXPECT_EQ(BLO_add_link_by_index(b, 3, 3, 0), 1);
  EXPECT_EQ(BLO_add_link_by_index(b, 1, 1, 0), 1);  // goes before 3-3
  EXPECT_EQ(BLO_add_link_by_index(b, 1, 2, 0), 0);  // start node already linked
  EXPECT_EQ(BLO_add_link_by_index(b, 2, 3, 0), 0);  // end node already linked
  EXPECT_EQ(BLO_link_count(b), 2);
  // The first node of S pairs only with an end of E.
  EXPECT_EQ(BLO_add_link_by_index(b, 0, 2, 0), 0);
  BLO_LINK_ITER it;
  BLO_link_iter(&it, b);
  PREF* r = nullptr;
  std::vector<int> order;
  while (BLO_link_iter_next(&it, &r)) order.push_back(CNT_point_ref_index(r));
  EXPECT_EQ(order, (std::vector<int>{1, 1, 3, 3}));
  // A reference inside a segment becomes a node of its own.
  EXPECT_EQ(BLO_add_link(b, CNT_point_ref_inside(S, 1, 0.5), CNT_point_ref_inside(E, 1, 0.5), 0), 1);
  EXPECT_EQ(CNT_node_count(S), 6);
  BLO_link_iter(&it, b);
  order.clear();
  while (BLO_link_iter_next(&it, &r)) order.push_back(CNT_point_ref_index(r));
  EXPECT_EQ(order, (std::vector<int>{1, 1, 2, 2, 4, 4}));  // 3-3 moved up with the new nodes

  // Removing a link that is not there changes nothing and records nothing.
  LOGGER_reset_for_tests();
  LOGGER_set_enabled(1);
  OBJ_set_attached_tree(b, 1);  // records are made for blends in a document
  const int before = LOGGER_count();
  PREF* a = CNT_point_ref(S, 0);
  PREF* z = CNT_point_ref(E, 0);
  BLO_remove_link(b, a, z);
  EXPECT_EQ(LOGGER_count(), before);
  EXPECT_EQ(BLO_link_count(b), 3);
  PREF_free(&a);
  PREF_free(&z);
  // A removed link is recorded and comes back on undo.
  LOGMARK_store(1);
  PREF* x = CNT_point_ref(S, 2);
  PREF* y = CNT_point_ref(E, 2);
  BLO_remove_link(b, x, y);
  EXPECT_EQ(BLO_link_count(b), 2);
  EXPECT_GT(LOGGER_count(), before);
  LOGGER_undo();
  EXPECT_EQ(BLO_link_count(b), 3);
  PREF_free(&x);
  PREF_free(&y);

  OBJ_set_attached_tree(b, 0);
  // Copies carry the links by node index.
  OBJ* copy = OBJ_copy(b);
  EXPECT_EQ(BLO_link_count(copy), 3);
  EXPECT_EQ(OBJ_child_count(copy), 2);
  OBJ_delete(&copy);

  // Nodes gone after an edit take their links with them.
  CNT_remove_point(E, 5);
  CNT_remove_point(E, 4);
  BLO_child_changed(E);
  EXPECT_EQ(BLO_link_count(b), 2);
  OBJ_delete(&b);
}

TEST_F(Blends, AnOpenEndAtTheLastNodeIsTurnedRound) {
  OBJ* S = Poly({{0, 0}, {1, 0}, {2, 0}});
  OBJ* E = Poly({{0, 5}, {1, 5}, {2, 5}});
  OBJ* b = Blend(S, E);
  EXPECT_EQ(BLO_add_link_by_index(b, 0, 2, 0), 1);
  EXPECT_NEAR(CNT_segments(E)[0].p[0].x, 2.0, 1e-6);  // E now starts at its old last node
  OBJ_delete(&b);
}

TEST_F(Blends, ParameterChangesAreUndone) {
  LOGGER_reset_for_tests();
  LOGGER_set_enabled(1);
  OBJ* b = Blend(Poly({{0, 0}, {10, 0}}), Poly({{0, 10}, {10, 10}}));
  OBJ_set_attached_tree(b, 1);
  LOGMARK_store(1);
  BLO_set_count(b, 5);
  BLO_set_min_nodes(b, 4);
  EXPECT_EQ(BLO_get_count(b), 5);
  LOGGER_undo();
  EXPECT_EQ(BLO_get_count(b), 0);
  EXPECT_EQ(BLO_get_min_nodes(b), 0);
  OBJ_set_attached_tree(b, 0);
  OBJ_delete(&b);
}

TEST_F(Blends, ABlendLeftWithOneContourRemovesItself) {
  OBJ* group = COMBI_new();
  OBJ* keep = CNTOBJ_new_rectangle(0, 0, 1, 1);
  OBJ_insert_last(group, keep);
  OBJ* b = Blend(Poly({{0, 0}, {10, 0}}), Poly({{0, 10}, {10, 10}}));
  OBJ_insert_last(group, b);
  OBJ_regenerate(b, 1);  // nothing
  EXPECT_EQ(OBJ_child_count(group), 2);
  OBJ_regenerate(b, 2);  // two children: the cache goes, the blend stays
  EXPECT_EQ(OBJ_child_count(group), 2);
  OBJ* second = OBJ_last_child(b);
  OBJ_unlink(second);
  OBJ_delete(&second);
  OBJ_regenerate(b, 2);
  EXPECT_EQ(OBJ_child_count(group), 1);
  EXPECT_EQ(OBJ_first_child(group), keep);
  OBJ_delete(&group);
}

TEST_F(Blends, FreeingABlendWithChildrenIsAnError) {
  OBJ* b = Blend(Poly({{0, 0}, {1, 0}}), Poly({{0, 1}, {1, 1}}));
  EXPECT_EQ(RaisedCode([&] { OBJ_class(b)->free(&b); }), kLWQ_ErrorAssertion);
  OBJ_delete(&b);
  EXPECT_EQ(b, nullptr);
}

TEST_F(Blends, TransformMovesTheChildrenAndDropsTheCache) {
  OBJ* b = Blend(Poly({{0, 0}, {10, 0}}), Poly({{0, 10}, {10, 10}}));
  EXPECT_EQ(Cached(b).size(), 2u);
  LWQ_TMatrix m;
  LWQ_MatrixTranslate(&m, 5, 0);
  OBJ_transform(b, &m);
  EXPECT_EQ(BLO_cache_count(b), 0);
  EXPECT_NEAR(CNT_start_point(BLO_start_contour(b)).x, 5.0, 1e-6);
  OBJ* s = BLO_new_spread(2.0, 0, 0, 4.0);
  LWQ_TMatrix scale;
  LWQ_MatrixScale(&scale, 3, 3);
  OBJ_class(s)->transform_parts(s, &scale, 1, 0);
  EXPECT_NEAR(BLO_get_distance(s), 6.0, 1e-9);
  OBJ_delete(&s);
  OBJ_delete(&b);
}

TEST_F(Blends, GeometryBoxGrowsByTheStrokesOfTheAttributes) {
  OBJ* b = Blend(Poly({{0, 0}, {10, 0}}), Poly({{0, 10}, {10, 10}}));
  LWQ_FBox box;
  OBJ_class(b)->geometry_bbox(&box, b);
  EXPECT_TRUE(LWQ_BoxIsEmpty(&box));  // no attributes
  OBJ_append_attribute(b, FILLPAINT_new());
  OBJ_class(b)->geometry_bbox(&box, b);
  EXPECT_NEAR(box.xmax, 10.0, 1e-5);
  EXPECT_NEAR(box.ymax, 10.0, 1e-5);
  ATTR* stroke = STROKEPAINT_new();
  static_cast<STROKE*>(ATTR_get_stroke(stroke))->width = 2.0f;
  OBJ_append_attribute(b, stroke);
  OBJ_class(b)->geometry_bbox(&box, b);
  EXPECT_GT(box.xmax, 10.5);
  OBJ_delete(&b);
}

TEST_F(Blends, DumpAndExpansionAnswerAbsent) {
  OBJ* b = Blend(Poly({{0, 0}, {10, 0}}), Poly({{0, 10}, {10, 10}}));
  BLO_set_count(b, 3);
  BLO_set_min_nodes(b, 2);
  msg_set_callback(&Collect);
  OBJ_dump(b, 0);
  EXPECT_NE(gOut.find("BLO"), std::string::npos);
  EXPECT_NE(gOut.find("T0 #C2 #I3 "), std::string::npos);
  OBJ* s = BLO_new_spread(1.0, 0, 0, 4.0);
  gOut.clear();
  OBJ_dump(s, 0);
  EXPECT_NE(gOut.find("T1 #I0 "), std::string::npos);
  EXPECT_EQ(gOut.find("#C"), std::string::npos);
  int f1 = 0, f2 = 0;
  EXPECT_EQ(OBJ_class(b)->derived_object(b, nullptr, 0, &f1, &f2), nullptr);  // no blend tools
  EXPECT_EQ(f1, 1);
  EXPECT_EQ(f2, 1);
  ATTR* fill = FILLPAINT_new();
  EXPECT_EQ(OBJ_accepts_attribute(b, fill), 1);
  ATTR_delete_chain(&fill);
  OBJ_delete(&s);
  OBJ_delete(&b);
}

namespace {

// Distance of p from the open polyline through the nodes of the contour.
double DistanceToPolyline(OBJ* contour, LWQ_FPoint p) {
  double best = 1e30;
  for (const CNT_SEGMENT& s : CNT_segments(contour)) {
    const LWQ_FPoint d = LWQ_PointSub(s.p[1], s.p[0]);
    double t = LWQ_VectorProjection(d, LWQ_PointSub(p, s.p[0]));
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    best = std::min(best, LWQ_PointDistance(p, LWQ_PointLerp(s.p[0], s.p[1], t)));
  }
  return best;
}

int Lcm(int a, int b) {
  int x = a, y = b;
  while (y) {
    const int r = x % y;
    x = y;
    y = r;
  }
  return a / x * b;
}

}  // namespace

TEST_F(Blends, RandomOpenPolylinesMorphWithTheirEndsOnTheChildren) {
  std::uint32_t seed = 2024;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 40; ++round) {
    const int ns = 2 + static_cast<int>(next() % 5), ne = 2 + static_cast<int>(next() % 5);
    OBJ* S = CNT_new_vector(ns);
    OBJ* E = CNT_new_vector(ne);
    for (int i = 0; i < ns; ++i) {
      const LWQ_FPoint p{static_cast<float>(i * 10), static_cast<float>(next() % 50)};
      if (i)
        CNT_lineto(S, p);
      else
        CNT_moveto(S, p);
    }
    for (int i = 0; i < ne; ++i) {
      const LWQ_FPoint p{static_cast<float>(i * 7), static_cast<float>(100 + next() % 50)};
      if (i)
        CNT_lineto(E, p);
      else
        CNT_moveto(E, p);
    }
    OBJ* b = Blend(S, E);
    const int n = static_cast<int>(next() % 4);
    BLO_set_count(b, n);
    const std::vector<OBJ*> cache = Cached(b);
    ASSERT_EQ(cache.size(), static_cast<std::size_t>(n + 2));
    const int target = Lcm(ns - 1, ne - 1);
    for (OBJ* o : cache) EXPECT_EQ(CNT_node_count(ContourIn(o)), target + 1) << round;
    // The end copies lie on the children; every in-between starts on the line between the starts.
    for (const CNT_SEGMENT& s : CNT_segments(ContourIn(cache.front()))) EXPECT_LT(DistanceToPolyline(S, s.p[0]), 1e-3);
    for (const CNT_SEGMENT& s : CNT_segments(ContourIn(cache.back()))) EXPECT_LT(DistanceToPolyline(E, s.p[1]), 1e-3);
    for (std::size_t i = 0; i < cache.size(); ++i) {
      const double t = BLO_default_step(static_cast<int>(i), n);
      const LWQ_FPoint want = LWQ_PointLerp(CNT_start_point(S), CNT_start_point(E), t);
      const LWQ_FPoint got = CNT_start_point(ContourIn(cache[i]));
      EXPECT_NEAR(got.x, want.x, 1e-3);
      EXPECT_NEAR(got.y, want.y, 1e-3);
    }
    OBJ_delete(&b);
  }
}

TEST_F(Blends, ConnectedInbetweensChainEachOntoTheNext) {
  OBJ* b = Blend(Poly({{0, 0}, {10, 0}}), Poly({{0, 10}, {10, 10}}));
  BLO_set_count(b, 1);
  ASSERT_EQ(BLO_set_connect(b, 1), 1);
  const std::vector<OBJ*> cache = Cached(b);
  ASSERT_EQ(cache.size(), 3u);
  // The first two in-betweens now ring their band to the next one; the last stays as it is.
  EXPECT_EQ(CNT_is_closed(ContourIn(cache[0])), 1);
  EXPECT_EQ(CNT_node_count(ContourIn(cache[0])), 4);
  LWQ_FBox box;
  CNT_tight_bbox(&box, ContourIn(cache[0]));
  EXPECT_NEAR(box.ymax, 5.0, 1e-5);
  EXPECT_EQ(CNT_is_closed(ContourIn(cache[2])), 0);
  EXPECT_EQ(CNT_node_count(ContourIn(cache[2])), 2);
  OBJ_delete(&b);
}

// Links are contour positions: an edit of a member contour is announced (message 159) and the
// links follow it; a link whose node is gone is removed; a copy and a GRS-free re-link by index
// land on the same points.
TEST_F(Blends, LinksFollowEditsOfTheirContours) {
  OBJ* S = Poly({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
  OBJ* E = Poly({{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}});
  OBJ* b = Blend(S, E);
  ASSERT_EQ(BLO_add_link_by_index(b, 2, 2, 0), 1);
  ASSERT_EQ(BLO_add_link_by_index(b, 3, 3, 0), 1);
  auto indices = [&] {
    std::vector<int> out;
    BLO_LINK_ITER it;
    BLO_link_iter(&it, b);
    PREF* r = nullptr;
    while (BLO_link_iter_next(&it, &r)) out.push_back(CNT_point_ref_index(r));
    return out;
  };
  CNT_insert_point(S, 1, LWQ_FPoint{0.5f, 0});  // before both links on S
  EXPECT_EQ(indices(), (std::vector<int>{3, 2, 4, 3}));
  CNT_make_segments(E);  // the positions on E take its nodes
  EXPECT_EQ(indices(), (std::vector<int>{3, 2, 4, 3}));
  CNT_remove_point(S, 3);  // the first link's node on S
  EXPECT_EQ(BLO_link_count(b), 1);
  EXPECT_EQ(indices(), (std::vector<int>{3, 3}));
  OBJ* copy = OBJ_copy(b);
  EXPECT_EQ(BLO_link_count(copy), 1);
  OBJ_delete(&copy);
  OBJ_delete(&b);
}
