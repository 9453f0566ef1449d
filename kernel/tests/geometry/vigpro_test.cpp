// Vignette profiles: plainness within the tolerances, equality rules, joins and extensions of
// gradients, normalisation and the size estimate.
#include "geometry/vigpro.h"

#include "containers/egenlist.h"
#include "containers/sgenlist.h"
#include "geometry/vigmod.h"
#include "kernel_test_util.h"

namespace {

VIGPRO* Profile(std::initializer_list<double> stops, VIGSHAPE* shape) {
  VIGPRO* p = VIGPRO_new_default();
  for (double s : stops) ELIST_add_double(p->stops, s);
  if (shape) SGL_append(p->shapes, shape);
  return p;
}

}  // namespace

TEST(Profiles, PlainProfilesAndTheirEquality) {
  VIGPRO* bare = VIGPRO_new();
  VIGPRO* even = VIGPRO_new_even(2);
  EXPECT_EQ(VIGPRO_is_plain(bare), 1);
  EXPECT_EQ(VIGPRO_equal(bare, even), 1);
  VIGPRO* near = Profile({0.004, 0.996}, VIGSHAPE_new_mid(0.503));
  EXPECT_EQ(VIGPRO_is_plain(near), 1);
  VIGPRO* valued = Profile({0, 1}, VIGSHAPE_new_value(0.5));
  EXPECT_EQ(VIGPRO_is_plain(valued), 0);
  VIGPRO* three = VIGPRO_new_even(3);
  EXPECT_EQ(VIGPRO_is_plain(three), 0);
  EXPECT_EQ(VIGPRO_size(three), 184);
  // Stop lists of different lengths differ; with one list missing the stops are not compared.
  VIGPRO* four = VIGPRO_new_even(4);
  EXPECT_EQ(VIGPRO_equal(three, four), 0);
  VIGPRO* noStops = VIGPRO_copy(four);
  ELIST_delete(&noStops->stops);
  SGL_delete(&noStops->shapes, [](void** e) {
    VIGSHAPE* shape = static_cast<VIGSHAPE*>(*e);
    VIGSHAPE_delete(&shape);
    *e = nullptr;
  });
  EXPECT_EQ(VIGPRO_is_plain(noStops), 1);       // no lists: the straight ramp
  EXPECT_EQ(VIGPRO_equal(noStops, valued), 1);  // kinds equal, nothing else compared
  // param counts only for kind 1.
  VIGPRO* k1 = VIGPRO_copy(three);
  VIGPRO* k1b = VIGPRO_copy(three);
  k1->kind = k1b->kind = 1;
  k1b->param = 0.5;
  EXPECT_EQ(VIGPRO_equal(k1, k1b), 0);
  k1->kind = k1b->kind = 2;
  EXPECT_EQ(VIGPRO_equal(k1, k1b), 1);
  for (VIGPRO* p : {bare, even, near, valued, three, four, noStops, k1, k1b}) VIGPRO_delete(&p);
}

TEST(Profiles, JoinsExtensionsAndNormalisation) {
  VIGPRO* a = VIGPRO_new_even(2);
  VIGPRO* b = VIGPRO_new_even(2);
  VIGPRO* j = VIGPRO_join(a, 0, 1.0 / 3, b, 2.0 / 3, 1);
  ASSERT_EQ(VIGPRO_stop_count(j), 4);
  EXPECT_DOUBLE_EQ(VIGPRO_stop(j, 1), 1.0 / 3);
  EXPECT_DOUBLE_EQ(VIGPRO_stop(j, 2), 2.0 / 3);
  EXPECT_EQ(j->shapes->count, 3u);
  EXPECT_EQ(RaisedCode([&] { VIGPRO_extend_end(a, 0, 0.5, 0.5); }), kLWQ_ErrorAssertion);
  VIGPRO* e = VIGPRO_extend_start(0, a, 0.5, 1);
  EXPECT_EQ(VIGPRO_stop_count(e), 3);
  EXPECT_DOUBLE_EQ(VIGPRO_stop(e, 1), 0.5);
  VIGPRO* curve = Profile({0, 1}, VIGSHAPE_new_curve(0.2, 0.4, 0.6, 0.8));
  VIGPRO_normalize(curve);
  EXPECT_EQ(curve->kind, 2);
  const VIGSHAPE* first = static_cast<const VIGSHAPE*>(curve->shapes->first);
  EXPECT_EQ(first->kind, 2);
  EXPECT_EQ(first->value_a, 0.5);
  EXPECT_EQ(VIGPRO_stop_count(curve), 2);
  VIGPRO* empty = VIGPRO_new();
  VIGPRO_normalize(empty);
  EXPECT_EQ(VIGPRO_stop_count(empty), 2);
  EXPECT_EQ(empty->shapes->count, 1u);
  for (VIGPRO* p : {a, b, j, e, curve, empty}) VIGPRO_delete(&p);
}

// Modifier blocks are equal when their angles lie within 0.005 and their other three values
// within 0.001 of each other.
TEST(Profiles, ModifierBlocksCompareWithinTheirTolerances) {
  VIGMOD* a = VIGMOD_new();
  VIGMOD* b = VIGMOD_new();
  EXPECT_EQ(VIGMOD_equal(a, b), 1);
  struct Case {
    double angle, x, y, inset;
    int equal;
  } cases[] = {{0.005, 0, 0, 0, 1},  {0.006, 0, 0, 0, 0},  {0, 0.001, 0, 0, 1},
               {0, 0.0011, 0, 0, 0}, {0, 0, -0.001, 0, 1}, {0, 0, 0, 0.0011, 0}};
  for (const Case& c : cases) {
    *b = VIGMOD{c.angle, c.x, c.y, c.inset};
    EXPECT_EQ(VIGMOD_equal(a, b), c.equal) << c.angle << " " << c.x << " " << c.y << " " << c.inset;
  }
  EXPECT_EQ(VIGMOD_equal(a, nullptr), 0);
  VIGMOD_delete(&a);
  VIGMOD_delete(&b);
}

namespace {

// The readers' shape constructors: each kind with its values, a percentage kept as a fraction.
TEST(Profiles, TheReadersShapeNamesMakeEachKind) {
  struct Case {
    VIGSHAPE* shape;
    int kind;
    double a, d;
  };
  for (const Case& c : {Case{VIGSHAPE_new_none(), 0, 0, 0}, Case{VIGSHAPE_new_four(0.1, 0.3, 0.5, 0.7), 1, 0.1, 0.7},
                        Case{VIGSHAPE_new_one(0.25), 2, 0.25, 0}, Case{VIGSHAPE_new_percent(40), 3, 0.4, 0}}) {
    VIGSHAPE* s = c.shape;
    EXPECT_EQ(s->kind, c.kind);
    EXPECT_DOUBLE_EQ(s->value_a, c.a);
    EXPECT_DOUBLE_EQ(s->value_d, c.d);
    VIGSHAPE_delete(&s);
  }
}

}  // namespace
