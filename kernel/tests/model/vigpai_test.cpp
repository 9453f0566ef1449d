// VIGNET paints: blends of two paints, the queries, the class slots, the paint flags and the
// propagation messages 128, 129 and 164.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "grs_test_util.h"
#include "document_test_util.h"
#include "model/alfvig.h"
#include "model/inkdb.h"
#include "model/klist.h"
#include "model/quor_docobj.h"
#include "model/vigpai.h"
#include "tools/ptb.h"
#include "tools/seprec.h"
#include "tools/solid.h"

namespace {

int gCount128 = 0, gCount129 = 0, gCount164 = 0;
void On128(void*) { ++gCount128; }
void On129(void*) { ++gCount129; }
void On164(void*) { ++gCount164; }

class VignettePaintClass : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    c = INKDB_process_ink("C");
    m = INKDB_process_ink("M");
    PAI_install_update_flags();
  }
  void TearDown() override { DocumentTest::TearDown(); }
  PAINT_HANDLE* Solid(INK* ink, double tint, double opacity = 1.0) {
    PAINT_HANDLE* h = SOLID_new_handle(ink, tint);
    SOLID_of(h->paint)->opacity = opacity;
    return h;
  }
  // A vignette of n cyan stops at even positions, their tints i / n.
  PAINT_HANDLE* Stops(int n) {
    PAINT* v = VIGPAI_new_empty();
    VIGPRO_delete(&VIGPAI_of(v)->profile);
    VIGPAI_of(v)->profile = VIGPRO_new_even(n);
    for (int i = 0; i < n; ++i) {
      PAINT_HANDLE* s = Solid(c, static_cast<double>(i + 1) / n);
      VIGPAI_append_stop(v, s);
      PAI_handle_delete(&s);
    }
    return PAI_handle_new(v);
  }
  std::vector<double> Positions(PAINT* v) {
    std::vector<double> out;
    for (int i = 0; i < VIGPRO_stop_count(VIGPAI_of(v)->profile); ++i)
      out.push_back(VIGPRO_stop(VIGPAI_of(v)->profile, i));
    return out;
  }
  INK* c = nullptr;
  INK* m = nullptr;
};

void ExpectPositions(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
}

}  // namespace

TEST_F(VignettePaintClass, BlendsOfTwoPaintsAsATable) {
  struct Case {
    const char* name;
    int a_stops, b_stops;  // 0: a SOLID paint
    std::vector<double> positions;
  };
  const Case cases[] = {
      {"two solids", 0, 0, {0, 1}},
      {"a three-stop vignette and a solid", 3, 0, {0, 0.25, 0.5, 1}},
      {"a solid and a three-stop vignette", 0, 3, {0, 0.5, 0.75, 1}},
      {"two two-stop vignettes", 2, 2, {0, 1.0 / 3, 2.0 / 3, 1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PAINT_HANDLE* a = k.a_stops ? Stops(k.a_stops) : Solid(c, 0.2);
    PAINT_HANDLE* b = k.b_stops ? Stops(k.b_stops) : Solid(m, 0.7);
    PAINT* v = VIGPAI_blend(a, b);
    ASSERT_TRUE(PAI_is_vignette(v));
    const int n = (k.a_stops ? k.a_stops : 1) + (k.b_stops ? k.b_stops : 1);
    EXPECT_EQ(VIGPAI_stop_count(v), n);
    ExpectPositions(Positions(v), k.positions);
    EXPECT_EQ(VIGPRO_stop_count(VIGPAI_of(v)->profile), n);
    ASSERT_NE(VIGPAI_of(v)->geometry, nullptr);
    // The first stop is a copy of a's first, the last a copy of b's last.
    PAINT_HANDLE* first = k.a_stops ? VIGPAI_stop(a->paint, 0) : a;
    EXPECT_NE(VIGPAI_stop(v, 0), first);
    EXPECT_EQ(PAI_handle_equal(VIGPAI_stop(v, 0), first), 1);
    PAINT_HANDLE* handle = PAI_handle_new(v);
    EXPECT_EQ(VIGPAI_stop(v, 0)->paint->composite, handle);
    PAI_handle_delete(&handle);
    PAI_handle_delete(&a);
    PAI_handle_delete(&b);
  }
}

// The value a stop carries besides its colour: set and read by stop index, cleared with a NaN,
// refused outside the range or on another paint; kept by the copies, compared by the equality
// and carried to the joined stops of a blend.
TEST_F(VignettePaintClass, StopValuesFollowTheirStops) {
  PAINT_HANDLE* h = Stops(3);
  PAINT* v = h->paint;
  double value = -1;
  EXPECT_EQ(VIGPAI_stop_value(v, 0, &value), 0);
  EXPECT_DOUBLE_EQ(value, -1);  // untouched without a value
  VIGPAI_set_stop_value(v, 2, 0.75);
  VIGPAI_set_stop_value(v, 0, 4);
  EXPECT_EQ(VIGPAI_stop_value(v, 1, &value), 0);  // between two set values
  ASSERT_EQ(VIGPAI_stop_value(v, 2, &value), 1);
  EXPECT_DOUBLE_EQ(value, 0.75);
  VIGPAI_set_stop_value(v, -1, 1);
  VIGPAI_set_stop_value(v, 65536, 1);
  EXPECT_EQ(VIGPAI_of(v)->stop_value_count, 3);
  EXPECT_EQ(VIGPAI_stop_value(v, -1, nullptr), 0);
  PAINT_HANDLE* solid = Solid(c, 0.5);
  VIGPAI_set_stop_value(solid->paint, 0, 1);
  EXPECT_EQ(VIGPAI_stop_value(solid->paint, 0, nullptr), 0);
  EXPECT_EQ(VIGPAI_stop_value(nullptr, 0, nullptr), 0);

  // The copies keep the values; a value changes the equality.
  for (PAINT* copy : {PAI_copy(v), VIGPAI_copy_at_level(v, 0.5), VIGPAI_opaque_copy(v)}) {
    ASSERT_EQ(VIGPAI_stop_value(copy, 2, &value), 1);
    EXPECT_DOUBLE_EQ(value, 0.75);
    EXPECT_EQ(VIGPAI_stop_value(copy, 1, nullptr), 0);
    PAI_delete(&copy);
  }
  PAINT* other = PAI_copy(v);
  EXPECT_EQ(PAINT_equal(v, other), 1);
  VIGPAI_set_stop_value(other, 2, 0.5);
  EXPECT_EQ(PAINT_equal(v, other), 0);
  VIGPAI_set_stop_value(other, 2, std::nan(""));
  EXPECT_EQ(VIGPAI_stop_value(other, 2, nullptr), 0);
  EXPECT_EQ(PAINT_equal(v, other), 0);  // a value against none
  PAI_delete(&other);

  // Blends: a's values first, b's after a's stops (a SOLID counts as one stop without a value).
  PAINT_HANDLE* b = Stops(2);
  VIGPAI_set_stop_value(b->paint, 1, 9);
  struct Case {
    PAINT_HANDLE* a;
    PAINT_HANDLE* b;
    std::vector<double> values;  // NaN: none
  };
  const double none = std::nan("");
  const Case cases[] = {
      {h, b, {4, none, 0.75, none, 9}},
      {h, solid, {4, none, 0.75, none}},
      {solid, b, {none, none, 9}},
  };
  for (const Case& k : cases) {
    PAINT* joined = VIGPAI_blend(k.a, k.b);
    ASSERT_EQ(VIGPAI_stop_count(joined), static_cast<int>(k.values.size()));
    for (std::size_t i = 0; i < k.values.size(); ++i) {
      const int has = VIGPAI_stop_value(joined, static_cast<int>(i), &value);
      EXPECT_EQ(has, std::isnan(k.values[i]) ? 0 : 1) << i;
      if (has) {
        EXPECT_DOUBLE_EQ(value, k.values[i]) << i;
      }
    }
    PAI_delete(&joined);
  }
  PAI_handle_delete(&b);
  PAI_handle_delete(&solid);
  PAI_handle_delete(&h);
}

TEST_F(VignettePaintClass, QueriesAsATable) {
  struct Case {
    const char* name;
    double o1, o2;
    bool two_colours;
    int transparent, same_opacity, same_colour;
  };
  const Case cases[] = {
      {"opaque, one colour", 1, 1, false, 0, 1, 1},
      {"opacities at 1/10000", 0.49995, 0.5, false, 1, 1, 1},
      {"two opacities", 0.3, 0.8, false, 1, 0, 1},
      {"two colours", 1, 1, true, 0, 1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PAINT_HANDLE* a = Solid(c, 1.0, k.o1);
    PAINT_HANDLE* b = Solid(k.two_colours ? m : c, 1.0, k.o2);
    PAINT* v = VIGPAI_new_two_stops(a, b);
    EXPECT_EQ(VIGPAI_has_transparent_stop(v), k.transparent);
    EXPECT_EQ(PAI_is_transparent(v), k.transparent);
    EXPECT_EQ(VIGPAI_stops_same_opacity(v), k.same_opacity);
    EXPECT_EQ(VIGPAI_stops_same_colour(v), k.same_colour);
    PAINT_HANDLE *x = nullptr, *y = nullptr;
    EXPECT_EQ(VIGPAI_two_stops(v, &x, &y), 1);
    EXPECT_EQ(PAI_handle_equal(x, a), 1);
    EXPECT_EQ(PAI_handle_equal(y, b), 1);
    EXPECT_DOUBLE_EQ(VIGPAI_first_stop_opacity(v), k.o1);
    PAI_delete(&v);
    PAI_handle_delete(&a);
    PAI_handle_delete(&b);
  }
  // A stop that is not a SOLID: no agreement; a SOLID paint is no vignette.
  PAINT_HANDLE* inner = Stops(2);
  PAINT_HANDLE* s = Solid(c, 1.0);
  PAINT* nested = VIGPAI_new_empty();
  VIGPAI_append_stop(nested, inner);
  VIGPAI_append_stop(nested, s);
  EXPECT_EQ(VIGPAI_stops_same_opacity(nested), 0);
  EXPECT_EQ(VIGPAI_stops_same_colour(nested), 0);
  EXPECT_EQ(VIGPAI_stops_same_opacity(s->paint), 0);
  EXPECT_EQ(VIGPAI_two_stops(s->paint, nullptr, nullptr), 0);
  PAINT* empty = VIGPAI_new_empty();
  EXPECT_EQ(VIGPAI_stops_same_opacity(empty), 1);  // no stops
  EXPECT_EQ(VIGPAI_is_simple_axial(empty), 0);
  for (PAINT* p : {nested, empty}) PAI_delete(&p);
  PAI_handle_delete(&inner);
  PAI_handle_delete(&s);
}

TEST_F(VignettePaintClass, CopiesEqualitySizesAndTheDump) {
  PAINT_HANDLE* a = Solid(c, 1.0);
  PAINT_HANDLE* b = Solid(m, 0.6, 0.5);
  PAINT* v = VIGPAI_new_two_stops(a, b);
  v->name = KRN_strdup("ramp");
  PAINT* copy = PAI_copy(v);
  EXPECT_EQ(PAINT_equal(v, copy), 1);
  EXPECT_NE(VIGPAI_stop(copy, 0), VIGPAI_stop(v, 0));
  EXPECT_NE(VIGPAI_of(copy)->geometry, VIGPAI_of(v)->geometry);
  PAINT* level = VIGPAI_copy_at_level(v, 0.25);
  EXPECT_DOUBLE_EQ(SOLID_tint_of(VIGPAI_stop_solid(level, 1), m), 0.25);
  EXPECT_EQ(PAINT_equal(v, level), 0);
  PAINT* opaque = VIGPAI_opaque_copy(v);
  EXPECT_EQ(VIGPAI_has_transparent_stop(opaque), 0);
  const int stops =
      KLIST_size(VIGPAI_of(v)->stops, [](void* h) { return PAI_handle_size(static_cast<PAINT_HANDLE*>(h)); });
  EXPECT_EQ(PAI_size(v),
            stops + VIG_size(VIGPAI_of(v)->geometry) + VIGPRO_size(VIGPAI_of(v)->profile) + 1024 + 256 + 168);
  EXPECT_EQ(PAI_class(v)->own_size(v),
            static_cast<int>(sizeof(VIGPAI)) + VIG_size(VIGPAI_of(v)->geometry) + VIGPRO_size(VIGPAI_of(v)->profile));
  msg_set_callback(&Collect);
  gOut.clear();
  PAI_print(v, 0);
  EXPECT_NE(gOut.find("VIGNET 2\n"), std::string::npos) << gOut;
  EXPECT_NE(gOut.find("  NAME=ramp\n"), std::string::npos) << gOut;
  EXPECT_EQ(Count(gOut, " A=   0.500\n"), 1) << gOut;  // after the second stop only
  EXPECT_LT(gOut.find(" ID="), gOut.find(" A=   0.500"));
  for (PAINT* p : {v, copy, level, opaque}) PAI_delete(&p);
  PAI_handle_delete(&a);
  PAI_handle_delete(&b);
}

TEST_F(VignettePaintClass, FlagsAreUpdatedOncePerChange) {
  INK* varnish = INKDB_process_ink("K");
  PAINT_HANDLE* a = Solid(varnish, 1.0);
  PAINT_HANDLE* b = Solid(c, 1.0);
  PAINT* v = VIGPAI_new_two_stops(a, b);
  ASSERT_FALSE(v->flags & PAI_CLASSIFIED);
  int ramps = 0;
  static int* counter = &ramps;
  VIGPAI_set_ramp_calculator([](PAINT*) { ++*counter; });
  PAI_update_flags(v);
  EXPECT_TRUE(v->flags & PAI_CLASSIFIED);
  EXPECT_TRUE(VIGPAI_stop(v, 0)->paint->flags & PAI_CLASSIFIED);
  EXPECT_EQ(ramps, 1);
  PAI_update_flags(v);
  EXPECT_EQ(ramps, 1);  // classified already
  PAI_changed(v);
  PAI_update_flags(v);
  EXPECT_EQ(ramps, 2);
  VIGPAI_set_ramp_calculator(nullptr);
  PAI_delete(&v);
  PAI_handle_delete(&a);
  PAI_handle_delete(&b);
}

TEST_F(VignettePaintClass, ChangesAreAnnouncedOncePerChange) {
  add_message_handler(128, &On128);
  add_message_handler(129, &On129);
  add_message_handler(164, &On164);
  PAINT_HANDLE* fresh = Solid(c, 0.5);
  PAINT_HANDLE* ink_paint = PTB_add_paint(&fresh);
  ASSERT_NE(ink_paint, nullptr);
  send_int_message(111, 255);  // everything new is announced once
  gCount128 = gCount129 = gCount164 = 0;
  // Every message 111 ends with the nil paint's check, which sends 164 each time; the
  // propagation sends one more 164 when a paint changed.
  const int checks = PAI_nil_check_count();
  auto propagated164 = [&] { return gCount164 - (PAI_nil_check_count() - checks); };
  send_int_message(111, 255);
  EXPECT_EQ(gCount128, 0);
  EXPECT_EQ(propagated164(), 0);
  EXPECT_EQ(gCount164, 1);
  PAI_changed(ink_paint->paint);
  PAI_changed(ink_paint->paint);
  EXPECT_FALSE(ink_paint->paint->flags & PAI_CLASSIFIED);
  send_int_message(111, 255);
  EXPECT_EQ(gCount128, 1);
  EXPECT_EQ(gCount129, 1);
  EXPECT_EQ(propagated164(), 1);
  // The unclassified paint got its flags on the way, without being marked changed again.
  EXPECT_TRUE(ink_paint->paint->flags & PAI_CLASSIFIED);
  EXPECT_FALSE(ink_paint->paint->flags & PAI_CHANGED);
  send_int_message(111, 255);
  EXPECT_EQ(gCount128, 1);
  EXPECT_EQ(propagated164(), 1);
  // The refresh before a write classifies again without announcing anything.
  ink_paint->paint->flags &= ~PAI_CLASSIFIED;
  PAI_refresh_all_flags();
  EXPECT_TRUE(ink_paint->paint->flags & PAI_CLASSIFIED);
  EXPECT_FALSE(ink_paint->paint->flags & PAI_CHANGED);
  send_int_message(111, 255);
  EXPECT_EQ(gCount128, 1);
  EXPECT_EQ(propagated164(), 1);
  // A composite announces its stops first, then itself.
  PAINT_HANDLE* sa = Solid(c, 1.0);
  PAINT_HANDLE* sb = Solid(m, 1.0);
  PAINT_HANDLE* v = PAI_handle_new(VIGPAI_new_two_stops(sa, sb));
  gCount128 = gCount129 = 0;
  EXPECT_EQ(PAI_propagate_changed(v), 1);
  EXPECT_EQ(gCount129, 2);
  EXPECT_EQ(gCount128, 3);
  EXPECT_EQ(PAI_propagate_changed(v), 0);
  EXPECT_EQ(PAI_propagate_changed(nullptr), 0);
  // The colour-setting state number is remembered until message 131.
  COCOSFM_set_rendering_intent(COCOSFM_get_rendering_intent() == 3 ? 4 : 3);
  send_int_message(111, 255);
  EXPECT_EQ(PAI_remembered_colour_state(), COCOSFM_state_number());
  PAI_forget_state(nullptr);
  EXPECT_EQ(PAI_remembered_colour_state(), 0);
  for (PAINT_HANDLE* h : {sa, sb, v}) PAI_handle_delete(&h);
  remove_message_handler(128, &On128);
  remove_message_handler(129, &On129);
  remove_message_handler(164, &On164);
}

// The nil paint's check on messages 111 and 174: timed and counted each time, message 164 each
// time, message 128 only for a nil paint that must be refreshed.
TEST_F(VignettePaintClass, TheNilPaintCheckSends164EachTime) {
  add_message_handler(128, &On128);
  add_message_handler(164, &On164);
  send_int_message(111, 255);  // what is new is announced first
  struct Case {
    int message;
  } const cases[] = {{174}, {174}, {111}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    gCount128 = gCount164 = 0;
    const int checks = PAI_nil_check_count();
    const double time = PAI_nil_check_time();
    if (k.message == 111)
      send_int_message(111, 255);
    else
      send_message(k.message);
    EXPECT_EQ(PAI_nil_check_count(), checks + 1);
    EXPECT_GE(PAI_nil_check_time(), time);
    EXPECT_EQ(gCount164, 1);
    EXPECT_EQ(gCount128, 0);  // the nil paint has no level override here
  }
  remove_message_handler(128, &On128);
  remove_message_handler(164, &On164);
}
