#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "reuse/reuse_list.h"
#include "test_util.h"

namespace {

int int_after(const void* stored, const void* item) {
  return *static_cast<const int*>(stored) > *static_cast<const int*>(item);
}
int int_order(const void* a, const void* b) {
  int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
  return (x > y) - (x < y);
}

TEST(List, SortedInsertSearchFindDelete) {
  LIST* l = list_new(0, sizeof(int), int_after);
  ASSERT_NE(l, nullptr);
  for (int v : {5, 1, 9, 5, 3, 12, 0, 7, 7, 2, 11, 4})  // more than the initial 10: grows
    ASSERT_GE(list_insert(l, &v), 0);
  ASSERT_EQ(list_count(l), 12);
  std::vector<int> got;
  for (int i = 0; i < list_count(l); ++i) got.push_back(*static_cast<int*>(list_getp(l, i)));
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4, 5, 5, 7, 7, 9, 11, 12}));
  int key = 5;
  EXPECT_EQ(list_search(l, &key), 7);  // in front of the first item that sorts after 5
  EXPECT_EQ(list_find_position(l, &key), 7);
  EXPECT_EQ(list_find(l, &key, int_order), 5);
  key = 6;
  EXPECT_EQ(list_find(l, &key, int_order), -1);
  key = 100;
  EXPECT_EQ(list_search(l, &key), 12);
  EXPECT_EQ(list_search_range(l, &key, 0, 3, nullptr), 12);  // no predicate: the count
  key = 3;
  EXPECT_EQ(list_search_range(l, &key, 5, 8, int_after), 5);  // holds at the first index already
  EXPECT_EQ(list_delete(l, 0), 0);
  EXPECT_EQ(*static_cast<int*>(list_getp(l, 0)), 1);
  EXPECT_EQ(list_getp(l, 11), nullptr);
  EXPECT_EQ(list_delete(l, 11), -1);
  list_free(l);
  EXPECT_EQ(list_count(nullptr), 0);
}

TEST(List, UnsortedAppendsAndStopsAt65535) {
  reuse_test::CollectErrors errors;
  LIST* l = list_new(20000, 1, nullptr);
  char c = 'a';
  for (int i = 0; i < LIST_MAX_ITEMS; ++i) ASSERT_EQ(list_insert(l, &c), i);
  EXPECT_EQ(list_insert(l, &c), -1);
  EXPECT_EQ(errors.pop(), "ERROR : 'list_insert : Unable to extend list, insufficient resources");
  char k = 'a';
  EXPECT_EQ(list_find(l, &k,
                      [](const void* a, const void* b) {
                        return *static_cast<const char*>(a) - *static_cast<const char*>(b);
                      }),
            0);
  list_free(l);
}

TEST(Func, SortedAndInsertionOrderObjects) {
  FUNC* f = func_new(0, sizeof(int), sizeof(double), int_order);
  for (int k : {30, 10, 20}) {
    double v = k / 10.0;
    ASSERT_GE(func_insert(f, &k, &v), 0);
  }
  ASSERT_EQ(func_count(f), 3);
  void* kp;
  void* vp;
  ASSERT_EQ(func_get_point(f, 0, &kp, &vp), 0);
  EXPECT_EQ(*static_cast<int*>(kp), 10);
  EXPECT_EQ(func_get_point(f, 3, &kp, &vp), -1);
  EXPECT_EQ(kp, nullptr);
  int key = 20;
  EXPECT_EQ(func_search(f, &key, &vp, int_order), 1);
  EXPECT_EQ(*static_cast<double*>(vp), 2.0);
  key = 25;
  EXPECT_EQ(func_search(f, &key, &vp, int_order), -1);
  EXPECT_EQ(func_locate(f, &key), 2);
  key = 99;
  EXPECT_EQ(func_locate(f, &key), 3);

  FUNC* inv = func_invert(f, [](const void* a, const void* b) {
    double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
    return (x > y) - (x < y);
  });
  ASSERT_NE(inv, nullptr);
  ASSERT_EQ(func_get_point(inv, 2, &kp, &vp), 0);
  EXPECT_EQ(*static_cast<double*>(kp), 3.0);
  EXPECT_EQ(*static_cast<int*>(vp), 30);
  func_free(inv);

  EXPECT_EQ(func_remove(f, 1), 0);
  EXPECT_EQ(func_remove(f, 7), 0);
  EXPECT_EQ(func_count(f), 2);
  func_free(f);

  FUNC* u = func_new(2, sizeof(int), sizeof(int), nullptr);
  for (int k : {3, 1, 2}) func_insert(u, &k, &k);
  ASSERT_EQ(func_get_point(u, 0, &kp, &vp), 0);
  EXPECT_EQ(*static_cast<int*>(kp), 3);
  key = 2;
  EXPECT_EQ(func_search(u, &key, &vp, int_order), 2);
  func_free(u);
  func_free(nullptr);
}

// Insertions and removals mixed, with equal keys and slots taken again after removals: the
// entries, in key order (equal keys in insertion order), match a plain sorted table after
// every step.
TEST(Func, MixedInsertionsAndRemovalsKeepKeyOrder) {
  FUNC* f = func_new(1, sizeof(int), sizeof(int), int_order);
  std::vector<std::pair<int, int>> model;  // (key, value) in key order
  unsigned seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 16) & 0x7fff);
  };
  for (int step = 0; step < 2000; ++step) {
    if (!model.empty() && next() % 3 == 0) {
      const int at = next() % int(model.size());
      ASSERT_EQ(func_remove(f, at), 0);
      model.erase(model.begin() + at);
    } else {
      const int key = next() % 50, value = step;
      auto pos = model.begin();
      while (pos != model.end() && pos->first <= key) ++pos;
      const int expected = int(pos - model.begin());
      model.insert(pos, {key, value});
      ASSERT_EQ(func_insert(f, &key, &value), expected);
    }
    ASSERT_EQ(func_count(f), int(model.size()));
    if (step % 97 == 0 || step > 1990)
      for (int i = 0; i < int(model.size()); ++i) {
        void *kp = nullptr, *vp = nullptr;
        ASSERT_EQ(func_get_point(f, i, &kp, &vp), 0);
        EXPECT_EQ(*static_cast<int*>(kp), model[size_t(i)].first);
        EXPECT_EQ(*static_cast<int*>(vp), model[size_t(i)].second);
      }
  }
  int key = 7;
  void* vp = nullptr;
  const int found = func_search(f, &key, &vp, int_order);
  int first = 0;
  while (first < int(model.size()) && model[size_t(first)].first < 7) ++first;
  if (first < int(model.size()) && model[size_t(first)].first == 7) {
    EXPECT_EQ(found, first);
    EXPECT_EQ(*static_cast<int*>(vp), model[size_t(first)].second);
  } else {
    EXPECT_EQ(found, -1);
  }
  EXPECT_EQ(func_locate(f, &key), first);
  func_free(f);
}

TEST(LinInterp, EvalInterpolatesAndExtrapolates) {
  LIN_INTERP* li = lin_interp_double_new(4, nullptr);
  lin_interp_double_addp(li, 10, 100);
  lin_interp_double_addp(li, 0, 0);
  lin_interp_double_addp(li, 20, 120);
  ASSERT_EQ(lin_interp_count(li), 3);
  double x, y;
  ASSERT_EQ(lin_interp_getp(li, 0, &x, &y), 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(lin_interp_double_getp(li, 3, &x, &y), -1);
  struct Case {
    double x, y;
  } cases[] = {{5, 50}, {10, 100}, {15, 110}, {-5, -50}, {30, 140}, {20, 120}};
  for (auto c : cases) {
    ASSERT_EQ(lin_interp_eval(li, c.x, &y), 0);
    EXPECT_DOUBLE_EQ(y, c.y) << c.x;
  }
  LIN_INTERP* inv = lin_interp_double_invert(li);
  ASSERT_EQ(lin_interp_eval(inv, 110, &y), 0);
  EXPECT_DOUBLE_EQ(y, 15);
  lin_interp_double_free(inv);
  lin_interp_double_free(li);
}

TEST(LinInterp, ErrorsLeaveOutputUnchanged) {
  reuse_test::CollectErrors errors;
  LIN_INTERP* li = lin_interp_double_new(0, nullptr);
  double y = 7;
  lin_interp_double_addp(li, 1, 1);
  EXPECT_EQ(lin_interp_eval(li, 1, &y), -1);
  EXPECT_EQ(errors.pop(), "ERROR : 'lin_interp : too little function points");
  lin_interp_double_addp(li, 1, 2);
  EXPECT_EQ(lin_interp_eval(li, 1, &y), -1);
  EXPECT_EQ(errors.pop(), "ERROR : 'lin_interp : not a function !!");
  EXPECT_EQ(y, 7);
  EXPECT_EQ(lin_interp_double_addp(nullptr, 1, 1), -1);
  lin_interp_double_free(li);
  lin_interp_double_free(nullptr);
}

// Value of the fitted curve at x, walking the segments as the dot-gain smoothing does.
double curve_at(POLY_BEZIER* pb, double x) {
  POLY_BEZIER_SEGMENT s{};
  for (int i = 0; i < Poly_bezier_count(pb); ++i) {
    Poly_bezier_segment(pb, i, &s);
    if (x <= s.x_end) break;
  }
  double y = 0;
  Bezier_get_y(&s.bezier, x, &y);
  return y;
}

TEST(PolyBezier, FitStaysWithinToleranceOfSmoothCurve) {
  std::vector<double> x(201), y(201);
  for (int i = 0; i <= 200; ++i) {
    x[i] = i;
    double t = i / 200.0;
    y[i] = 100 * (t + 0.35 * std::sin(3.14159265 * t));  // a dot-gain-like curve
  }
  POLY_BEZIER* pb = Poly_bezier_new(3);
  ASSERT_NE(pb, nullptr);
  ASSERT_EQ(Poly_bezier_fit(pb, 201, x.data(), y.data(), nullptr, 1, 0.01), 0);
  ASSERT_GE(Poly_bezier_count(pb), 1);
  POLY_BEZIER_SEGMENT first{}, last{};
  Poly_bezier_segment(pb, 0, &first);
  Poly_bezier_segment(pb, Poly_bezier_count(pb) - 1, &last);
  EXPECT_EQ(first.x_start, 0);
  EXPECT_EQ(last.x_end, 200);
  for (int i = 0; i <= 200; ++i) EXPECT_NEAR(curve_at(pb, i), y[i], 0.02) << i;
  EXPECT_EQ(Poly_bezier_segment(pb, 99999, &first), -1);
  Poly_bezier_free(pb);
  EXPECT_EQ(Poly_bezier_new(2), nullptr);
}

TEST(PolyBezier, CornerIsKeptSharp) {
  std::vector<double> x, y;
  for (int i = 0; i <= 40; ++i) {
    x.push_back(i);
    y.push_back(i <= 20 ? i * 2.0 : 40.0);  // a knee at x = 20
  }
  POLY_BEZIER* pb = Poly_bezier_new(3);
  ASSERT_EQ(Poly_bezier_fit(pb, 41, x.data(), y.data(), nullptr, 0, 0.01), 0);
  EXPECT_NEAR(curve_at(pb, 20), 40, 0.02);
  EXPECT_NEAR(curve_at(pb, 10), 20, 0.02);
  EXPECT_NEAR(curve_at(pb, 30), 40, 0.02);
  EXPECT_EQ(Poly_bezier_fit(pb, 1, x.data(), y.data(), nullptr, 0, 0.01), -1);
  Poly_bezier_free(pb);
}

}  // namespace
