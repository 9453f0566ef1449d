// The merge engine: the protocol, the visibility of levels and knockouts, fill rules, grouping,
// nesting, allocation failures, and normalised areas against Clipper's union on the same integer paths.
#include "geometry/merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "geometry/mrg_internal.h"
#include "reuse/reuse_msg.h"

#ifdef QX_HAVE_CLIPPER
#include <clipper.hpp>
#endif

namespace {
struct Pt {
  std::int32_t a, b;  // sweep, cross
};
using Path = std::vector<Pt>;

struct OutContour {
  std::vector<int> set;
  Path pts;  // as delivered: the first point repeated at the end
};

struct Collected {
  std::vector<OutContour> contours;
  int begins = 0, ends = 0, attrChanges = 0;
  int grouping = -1, uniform = -1;
  std::vector<int> unionSet;
};

Collected* gOut = nullptr;
std::vector<int> gSet;

void OnBegin(ATTRSET, int grouping, int uniform, ATTRSET u) {
  ++gOut->begins;
  gOut->grouping = grouping;
  gOut->uniform = uniform;
  const std::int16_t* v = ATTRSET_values(&u);
  gOut->unionSet.assign(v, v + u.count);
}
void OnAttr(ATTRSET s, int) {
  ++gOut->attrChanges;
  const std::int16_t* v = ATTRSET_values(&s);
  gSet.assign(v, v + s.count);
}
void OnContour() { gOut->contours.push_back(OutContour{gSet, {}}); }
void OnPoint(std::int32_t a, std::int32_t b) { gOut->contours.back().pts.push_back(Pt{a, b}); }
void OnContourEnd(int, int) {}
void OnEnd(int, int) { ++gOut->ends; }

void Feed(const Path& p, std::vector<int> set, unsigned level = 0, int knockout = 0) {
  ATTRSET s;
  ATTRSET_init(&s);
  for (int a : set) ATTRSET_add(&s, a);
  mergecnt(s, level, knockout);
  for (const Pt& q : p) mergepnt(q.a, q.b);
  mergepnt(p[0].a, p[0].b);
  mergeend();
  ATTRSET_clear(&s);
}

Collected RunMerge() {
  Collected c;
  gOut = &c;
  gSet.clear();
  merge(OnBegin, OnAttr, OnContour, OnPoint, OnContourEnd, OnEnd);
  gOut = nullptr;
  return c;
}

long double Area2(const Path& p) {
  long double s = 0;
  for (size_t i = 0; i + 1 < p.size(); ++i)
    s += static_cast<long double>(p[i].b) * p[i + 1].a - static_cast<long double>(p[i + 1].b) * p[i].a;
  return s;
}

long double TotalArea2(const Collected& c, int attribute = -1) {
  long double s = 0;
  for (const OutContour& k : c.contours)
    if (attribute < 0 || std::find(k.set.begin(), k.set.end(), attribute) != k.set.end()) s += Area2(k.pts);
  return s;
}

void Settings(int rule, int grouping = 1) {
  mrg__env(1, rule, nullptr);
  mrg__env(2, grouping, nullptr);
  mrg__env(4, 0, nullptr);
}

// A rectangle, counter-clockwise in (cross, sweep) axes unless reversed.
Path Rect(std::int32_t a0, std::int32_t b0, std::int32_t a1, std::int32_t b1, bool reversed = false) {
  Path p{{a0, b0}, {a0, b1}, {a1, b1}, {a1, b0}};
  if (reversed) std::reverse(p.begin(), p.end());
  return p;
}

std::vector<std::string> gMessages;
int Capture(const char* text) {
  gMessages.emplace_back(text);
  return 0;
}

class Merge : public ::testing::Test {
 protected:
  void SetUp() override {
    ATTRSET_set_zone();
    Settings(1);
    gMessages.clear();
    msg_set_callback(Capture);
  }
  void TearDown() override {
    msg_set_callback(nullptr);
    mrg__mem(nullptr, nullptr, nullptr);
    mrg__env(99, 0, nullptr);
    Settings(0);
  }
};

}  // namespace

TEST_F(Merge, SquareArrivesAsFourCornersCounterClockwise) {
  for (bool reversed : {false, true}) {
    mergeinit();
    Feed(Rect(0, 0, 10, 20, reversed), {1}, 1);
    Collected c = RunMerge();
    ASSERT_EQ(c.contours.size(), 1u);
    const Path& p = c.contours[0].pts;
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p.front().a, p.back().a);
    EXPECT_EQ(p.front().b, p.back().b);
    EXPECT_EQ(Area2(p), 400);  // counter-clockwise, whichever way it came in
    std::vector<std::pair<int, int>> corners;
    for (size_t i = 0; i < 4; ++i) corners.push_back({p[i].a, p[i].b});
    std::sort(corners.begin(), corners.end());
    EXPECT_EQ(corners, (std::vector<std::pair<int, int>>{{0, 0}, {0, 20}, {10, 0}, {10, 20}}));
    EXPECT_EQ(c.contours[0].set, (std::vector<int>{1}));
    EXPECT_EQ(c.begins, 1);
    EXPECT_EQ(c.ends, 1);
    EXPECT_EQ(c.attrChanges, 1);
  }
}

// The visibility of levels, kinds and knockouts as a table: contours, the attribute looked at,
// and twice its visible area.
TEST_F(Merge, LevelsAndKnockoutsTable) {
  struct In {
    Path path;
    std::vector<int> set;
    unsigned level;
    int knockout;
  };
  struct Case {
    const char* name;
    int rule;
    std::vector<In> in;
    int attribute;
    long double area2;
    int contours;
  };
  const Path sq = Rect(0, 0, 10, 10);
  const Path right = Rect(0, 5, 10, 15);
  const std::vector<Case> cases = {
      {"one own square", 1, {{sq, {1}, 1, 0}}, 1, 200, 1},
      {"knockout above hides its part", 1, {{sq, {1}, 1, 0}, {right, {2}, 2, 1}}, 1, 100, 1},
      {"the knockout keeps its own area", 1, {{sq, {1}, 1, 0}, {right, {2}, 2, 1}}, 2, 200, 1},
      {"not knockout: nothing hidden", 1, {{sq, {1}, 1, 0}, {right, {2}, 2, 0}}, 1, 200, 1},
      {"knockout at the same level: nothing hidden", 1, {{sq, {1}, 1, 0}, {right, {2}, 1, 1}}, 1, 200, 1},
      {"knockout below: nothing hidden", 1, {{sq, {1}, 3, 0}, {right, {2}, 2, 1}}, 1, 200, 1},
      {"own squares at two levels: their union", 1, {{sq, {1}, 1, 0}, {right, {1}, 2, 0}}, 1, 300, 1},
      {"own knockout above own: their union", 1, {{sq, {1}, 1, 0}, {right, {1}, 2, 1}}, 1, 300, 1},
      {"even-odd overlap is a hole", 0, {{sq, {1}, 1, 0}, {right, {1}, 1, 0}}, 1, 200, 2},
      {"non-zero, same way round: union", 1, {{sq, {1}, 1, 0}, {right, {1}, 1, 0}}, 1, 300, 1},
      {"non-zero, opposite ways: overlap is a hole",
       1,
       {{sq, {1}, 1, 0}, {Rect(0, 5, 10, 15, true), {1}, 1, 0}},
       1,
       200,
       2},
      {"positive keeps the counter-clockwise one",
       2,
       {{sq, {1}, 1, 0}, {Rect(0, 5, 10, 15, true), {1}, 1, 0}},
       1,
       100,
       1},
      // At level 2 two own contours cancel under even-odd, but the knockout one of them still
      // hides the lower own square (the level is mixed: one knockout, one not).
      {"mixed level's knockout hides what its own area does not show",
       0,
       {{sq, {1}, 1, 0}, {right, {1}, 2, 1}, {right, {1}, 2, 0}},
       1,
       100,
       1},
      {"a hiding box apart from every own box takes no part",
       1,
       {{sq, {1}, 1, 0}, {Rect(100, 100, 110, 110), {2}, 2, 1}},
       1,
       200,
       1},
  };
  for (const Case& k : cases) {
    Settings(k.rule);
    mergeinit();
    for (const In& in : k.in) Feed(in.path, in.set, in.level, in.knockout);
    Collected c = RunMerge();
    EXPECT_EQ(TotalArea2(c, k.attribute), k.area2) << k.name;
    int n = 0;
    for (const OutContour& o : c.contours)
      if (std::find(o.set.begin(), o.set.end(), k.attribute) != o.set.end()) ++n;
    EXPECT_EQ(n, k.contours) << k.name;
  }
}

TEST_F(Merge, GroupingOfEqualRings) {
  // Every contour carries {1, 2}: grouping 0 gives the ring twice, grouping 1 once with both.
  Settings(1, 0);
  mergeinit();
  Feed(Rect(0, 0, 10, 10), {1, 2});
  Collected c = RunMerge();
  ASSERT_EQ(c.contours.size(), 2u);
  EXPECT_EQ(c.contours[0].set, (std::vector<int>{1}));
  EXPECT_EQ(c.contours[1].set, (std::vector<int>{2}));
  EXPECT_EQ(c.attrChanges, 2);
  EXPECT_EQ(c.uniform, 1);
  EXPECT_EQ(c.unionSet, (std::vector<int>{1, 2}));
  for (int g : {1, 2}) {
    Settings(1, g);
    mergeinit();
    Feed(Rect(0, 0, 10, 10), {1, 2});
    c = RunMerge();
    ASSERT_EQ(c.contours.size(), 1u) << g;
    EXPECT_EQ(c.contours[0].set, (std::vector<int>{1, 2}));
    EXPECT_EQ(c.grouping, g);
  }
  // Attributes whose areas coincide only in part: only the wholly equal rings merge.
  for (int g : {0, 1, 2}) {
    Settings(1, g);
    mergeinit();
    Feed(Rect(0, 0, 10, 10), {1});
    Feed(Rect(0, 0, 10, 10), {2});
    Feed(Rect(20, 0, 30, 10), {2});
    Feed(Rect(0, 20, 10, 30), {3});
    Feed(Rect(0, 20, 10, 35), {4});
    c = RunMerge();
    std::vector<std::vector<int>> sets;
    for (const OutContour& o : c.contours) sets.push_back(o.set);
    std::sort(sets.begin(), sets.end());
    // Grouping 1 merges rings made of the same boundary pieces: these squares are separate
    // contours, their rings equal in points only, which grouping 2 merges.
    if (g != 2)
      EXPECT_EQ(sets, (std::vector<std::vector<int>>{{1}, {2}, {2}, {3}, {4}})) << g;
    else
      EXPECT_EQ(sets, (std::vector<std::vector<int>>{{1, 2}, {2}, {3}, {4}})) << g;
    EXPECT_EQ(c.uniform, 0);
  }
  // One contour carrying {1, 2} beside another set: grouping 1 and 2 merge its two rings.
  for (int g : {0, 1, 2}) {
    Settings(1, g);
    mergeinit();
    Feed(Rect(0, 0, 10, 10), {1, 2});
    Feed(Rect(20, 0, 30, 10), {3});
    c = RunMerge();
    std::vector<std::vector<int>> sets;
    for (const OutContour& o : c.contours) sets.push_back(o.set);
    std::sort(sets.begin(), sets.end());
    if (g == 0)
      EXPECT_EQ(sets, (std::vector<std::vector<int>>{{1}, {2}, {3}}));
    else
      EXPECT_EQ(sets, (std::vector<std::vector<int>>{{1, 2}, {3}})) << g;
  }
  // A knockout square {1} above a larger square {2}: the square's ring for 1 and the hole it
  // makes in 2 run round the same pieces the other way. Grouping 1 reverses the hole and merges
  // it (delivered counter-clockwise with {1, 2}); grouping 2 keeps them apart.
  for (int g : {0, 1, 2}) {
    Settings(1, g);
    mergeinit();
    Feed(Rect(0, 0, 30, 30), {2}, 0);
    Feed(Rect(10, 10, 20, 20), {1}, 1, 1);
    c = RunMerge();
    std::vector<std::pair<std::vector<int>, long double>> got;
    for (const OutContour& o : c.contours) got.emplace_back(o.set, Area2(o.pts));
    std::sort(got.begin(), got.end());
    using Want = std::vector<std::pair<std::vector<int>, long double>>;
    if (g == 1)
      EXPECT_EQ(got, (Want{{{1, 2}, 200}, {{2}, 1800}}));
    else
      EXPECT_EQ(got, (Want{{{1}, 200}, {{2}, -200}, {{2}, 1800}})) << g;
  }
}

TEST_F(Merge, PlaneYieldsOnlyItsHoles) {
  mergeplane(ATTRSET{}, 0, 0);  // outside a context: nothing
  EXPECT_EQ(mrg__idle(), 1);
  ATTRSET one;
  ATTRSET_init_one(&one, 1);
  Settings(1, 0);
  mergeinit();
  mergeplane(one, 0, 0);
  Feed(Rect(0, 0, 10, 10), {2}, 1, 1);
  Collected c = RunMerge();
  ASSERT_EQ(c.contours.size(), 2u);
  EXPECT_EQ(TotalArea2(c, 1), -200);  // the hole, clockwise
  EXPECT_EQ(TotalArea2(c, 2), 200);
  // Grouped by boundary pieces, the hole and the square are one ring run both ways: delivered
  // once with both attributes, the way the hole (the first ring) runs.
  Settings(1, 1);
  mergeinit();
  mergeplane(one, 0, 0);
  Feed(Rect(0, 0, 10, 10), {2}, 1, 1);
  c = RunMerge();
  ASSERT_EQ(c.contours.size(), 1u);
  EXPECT_EQ(c.contours[0].set, (std::vector<int>{1, 2}));
  EXPECT_EQ(Area2(c.contours[0].pts), -200);
}

TEST_F(Merge, NestedContextsThroughMergeInto) {
  struct Case {
    int flag_mode;
    long double area3;  // what stays visible of the outer square
    std::vector<int> innerSet;
  };
  // The inner result {1, 2} over the outer square's right half, fed back at level 5.
  const std::vector<Case> cases = {{0, 200, {1, 2}}, {1, 100, {1, 2}}, {2, 100, {1, 2}}, {3, 100, {1}}};
  for (const Case& k : cases) {
    mergeinit();
    MRG_CONTEXT* record = nullptr;
    mrg__env(3, 0, &record);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(mrg__idle(), 1);
    Feed(Rect(0, 0, 10, 10), {3}, 0);
    mergeinit();  // the outer context goes into the record
    Feed(Rect(0, 5, 10, 15), {1, 2}, 0);
    Feed(Rect(0, 5, 10, 15), {1, 2}, 0);
    // Both names of the operation take the same path.
    if (k.flag_mode % 2)
      mergeinto(record, 5, k.flag_mode, 2);
    else
      merge_into(record, 5, k.flag_mode, 2);
    Collected c = RunMerge();
    EXPECT_EQ(TotalArea2(c, 3), k.area3) << k.flag_mode;
    EXPECT_EQ(TotalArea2(c, 1), 200) << k.flag_mode;
    EXPECT_EQ(TotalArea2(c, 2), k.flag_mode == 3 ? 0 : 200) << k.flag_mode;
    EXPECT_EQ(c.unionSet, k.flag_mode == 3 ? (std::vector<int>{1, 3}) : (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(mrg__idle(), 1);
  }
}

TEST_F(Merge, ProtocolMessagesAndDegenerateInput) {
  mergeinit();
  ATTRSET one;
  ATTRSET_init_one(&one, 1);
  mergecnt(one, 0, 0);
  mergeend();
  mergecnt(one, 0, 0);
  for (const Pt& q : Path{{5, 0}, {5, 10}, {5, 3}, {5, 0}}) mergepnt(q.a, q.b);  // one sweep coordinate
  mergeend();
  ASSERT_EQ(gMessages.size(), 2u);
  EXPECT_EQ(gMessages[0], "MRG: fatal error (mergeend without mergepnt). Trying to continue.\n");
  EXPECT_EQ(gMessages[1], "MRG: fatal error (mergecnt without mergeend). Trying to continue.\n");
  // Duplicates and moves along the scan line change nothing of a square.
  mergecnt(one, 0, 0);
  for (const Pt& q : Path{{0, 0}, {0, 0}, {0, 5}, {0, 10}, {10, 10}, {10, 10}, {10, 0}, {0, 0}}) mergepnt(q.a, q.b);
  mergeend();
  mrg__env(5, 7, nullptr);  // no such kind
  EXPECT_EQ(MRG_fill_rule(), 1);
  EXPECT_EQ(MRG_grouping(), 1);
  EXPECT_EQ(mrg__idle(), 0);
  Collected c = RunMerge();
  ASSERT_EQ(c.contours.size(), 1u);
  EXPECT_EQ(c.contours[0].pts.size(), 5u);
  EXPECT_EQ(TotalArea2(c), 200);
  EXPECT_EQ(mrg__idle(), 1);
  mergepnt(1, 1);  // no context: the message and nothing stored
  EXPECT_EQ(gMessages.back(), "MRG: fatal error (mergepnt without mergecnt). Trying to continue.\n");
  Collected none = RunMerge();  // no active context: no callback at all
  EXPECT_EQ(none.begins, 0);
}

namespace {

size_t gLiveBytes = 0;
long gAllocsLeft = -1;
void* FailingAlloc(size_t n) {
  if (gAllocsLeft == 0) return nullptr;
  if (gAllocsLeft > 0) --gAllocsLeft;
  gLiveBytes += n;
  return std::malloc(n);
}
void CountingRelease(void* p, size_t n) {
  gLiveBytes -= n;
  std::free(p);
}
std::string gFatalText;
void OnFatal(const char* text) { gFatalText = text; }

Path Star(std::mt19937& rng, int n, std::int32_t ca, std::int32_t cb, std::int32_t r) {
  std::uniform_real_distribution<double> jitter(0.3, 1.0);
  Path p;
  for (int i = 0; i < n; ++i) {
    const double t = 2 * M_PI * i / n;
    const double rr = (i % 2 ? 0.4 : 1.0) * r * jitter(rng);
    p.push_back({ca + static_cast<std::int32_t>(std::lround(rr * std::cos(t))),
                 cb + static_cast<std::int32_t>(std::lround(rr * std::sin(t)))});
  }
  return p;
}

}  // namespace

// The engine's buffer: its blocks serve the stores of a run and come back when the run ends; with
// allocation hooks set the stores allocate through them and the buffer stays as it is; a size
// of 0 frees it.
TEST_F(Merge, TheBufferServesTheStoresAndTakesTheirBlocksBack) {
  EXPECT_EQ(MRG_alloc_buffer(3 * 4096 - 100), 3);
  EXPECT_EQ(MRG_buffer_blocks(), 3);
  mergeinit();
  EXPECT_EQ(MRG_buffer_blocks(), 2);  // the run's first block
  Feed(Rect(0, 0, 10, 20, false), {1}, 1);
  Collected c = RunMerge();
  EXPECT_EQ(c.contours.size(), 1u);
  EXPECT_EQ(MRG_buffer_blocks(), 3);
  mrg__mem(FailingAlloc, CountingRelease, nullptr);
  gAllocsLeft = -1;
  mergeinit();
  EXPECT_EQ(MRG_buffer_blocks(), 3);
  Feed(Rect(0, 0, 10, 20, false), {1}, 1);
  EXPECT_EQ(RunMerge().contours.size(), 1u);
  EXPECT_EQ(gLiveBytes, 0u);
  EXPECT_EQ(MRG_buffer_blocks(), 3);
  mrg__mem(nullptr, nullptr, nullptr);
  EXPECT_EQ(MRG_alloc_buffer(0), 0);
  EXPECT_EQ(MRG_buffer_blocks(), 0);
}

TEST_F(Merge, AllocationFailureRaises4197AndTheNextMergeWorks) {
  std::mt19937 rng(5);
  std::vector<Path> stars;
  for (int i = 0; i < 40; ++i) stars.push_back(Star(rng, 30, 1000 * (i % 7), 1000 * (i / 7), 1500));
  auto feedAll = [&] {
    for (size_t i = 0; i < stars.size(); ++i) Feed(stars[i], {static_cast<int>(i % 3)}, static_cast<unsigned>(i % 2));
  };
  mrg_set_allocator(FailingAlloc, CountingRelease, nullptr);
  gAllocsLeft = -1;
  mergeinit();
  feedAll();
  const long double want = TotalArea2(RunMerge());
  EXPECT_GT(want, 0);
  EXPECT_EQ(gLiveBytes, 0u);
  mrg__env(99, reinterpret_cast<std::intptr_t>(&OnFatal), nullptr);
  for (long left : {0L, 1L, 3L, 8L, 20L, 60L, 150L, 400L}) {
    gAllocsLeft = left;
    gFatalText.clear();
    bool raised = false;
    try {
      mergeinit();
      feedAll();
      RunMerge();
    } catch (const LWQ_TSystemException& e) {
      raised = true;
      EXPECT_EQ(e.code, 4197) << left;
      EXPECT_EQ(LWQ_LastRaise()->code, 4197);
      EXPECT_EQ(gFatalText, "MRG: fatal error (out of memory)");
    }
    EXPECT_TRUE(raised) << left;
    EXPECT_EQ(gLiveBytes, 0u) << left;  // everything released
    EXPECT_EQ(mrg__idle(), 1);
    gAllocsLeft = -1;
    mergeinit();
    feedAll();
    EXPECT_EQ(TotalArea2(RunMerge()), want) << left;
    EXPECT_EQ(gLiveBytes, 0u);
  }
}

#ifdef QX_HAVE_CLIPPER
namespace {

long double ClipperArea2(const std::vector<Path>& paths, ClipperLib::PolyFillType rule) {
  ClipperLib::Paths in;
  for (const Path& p : paths) {
    ClipperLib::Path q;
    for (const Pt& x : p) q.push_back(ClipperLib::IntPoint(x.b, x.a));
    in.push_back(q);
  }
  ClipperLib::Clipper c;
  c.AddPaths(in, ClipperLib::ptSubject, true);
  ClipperLib::Paths out;
  c.Execute(ClipperLib::ctUnion, out, rule, rule);
  long double s = 0;
  for (const ClipperLib::Path& p : out) s += 2 * static_cast<long double>(ClipperLib::Area(p));
  return s;
}

std::vector<Path> Shapes(int kind, std::mt19937& rng) {
  std::vector<Path> out;
  std::uniform_int_distribution<std::int32_t> pos(-5000, 5000);
  switch (kind) {
    case 0:  // stars, overlapping, one in three running the other way round
      for (int i = 0; i < 12; ++i) {
        out.push_back(Star(rng, 10 + 2 * (i % 20), pos(rng), pos(rng), 3000));
        if (i % 3 == 0) std::reverse(out.back().begin(), out.back().end());
      }
      break;
    case 1:  // self-crossing 16-gons
      for (int i = 0; i < 6; ++i) {
        Path p;
        for (int k = 0; k < 16; ++k) p.push_back({pos(rng), pos(rng)});
        out.push_back(p);
      }
      break;
    case 2:  // collinear grids: cells sharing edges and points, some reversed
      for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
          if ((i * 7 + j * 3 + static_cast<int>(rng() % 3)) % 3)
            out.push_back(Rect(i * 100, j * 100, i * 100 + 100 + (j % 2) * 100, j * 100 + 100, (i + j) % 4 == 0));
      break;
    case 4:  // many small triangles crowded together: slabs with several swapping pairs at once
      for (int i = 0; i < 60; ++i) {
        std::uniform_int_distribution<std::int32_t> near(0, 400);
        Path p{{near(rng), near(rng)}, {near(rng), near(rng)}, {near(rng), near(rng)}};
        out.push_back(p);
      }
      break;
    case 3:  // rings with holes and islands
      for (int i = 0; i < 5; ++i) {
        const std::int32_t a = pos(rng), b = pos(rng);
        out.push_back(Star(rng, 24, a, b, 2500));
        Path hole = Star(rng, 12, a, b, 600);
        std::reverse(hole.begin(), hole.end());
        out.push_back(hole);
        out.push_back(Rect(a - 100, b - 100, a + 100, b + 100));
      }
  }
  return out;
}

}  // namespace

TEST_F(Merge, NormalisedAreasMatchClipperUnion) {
  for (int rule : {1, 2}) {
    for (int kind = 0; kind < 5; ++kind) {
      for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 rng(seed * 31 + kind);
        const std::vector<Path> shapes = Shapes(kind, rng);
        Settings(rule);
        mergeinit();
        size_t vertices = 0;
        for (const Path& p : shapes) {
          Feed(p, {0});
          vertices += p.size();
        }
        Collected c = RunMerge();
        const long double ours = TotalArea2(c);
        const long double peer = ClipperArea2(shapes, rule == 1 ? ClipperLib::pftNonZero : ClipperLib::pftPositive);
        // Crossings land on the integer grid in both: a point moved by half a unit moves twice
        // the area by at most the length of its two edges (600 for edges up to 300 units on
        // average); grids without crossings agree exactly.
        size_t outPoints = 0;
        for (const OutContour& o : c.contours) outPoints += o.pts.size();
        const long double size = kind == 4 ? 400 : 3000;
        const long double tolerance = kind == 2 ? 0 : 2.0L * size * static_cast<long double>(outPoints) / 10;
        EXPECT_NEAR(static_cast<double>(ours), static_cast<double>(peer), static_cast<double>(tolerance))
            << "rule " << rule << " kind " << kind << " seed " << seed << " relative " << (ours - peer) / peer;
        for (const OutContour& o : c.contours) EXPECT_GE(o.pts.size(), 4u);
        EXPECT_TRUE(gMessages.empty()) << gMessages.front();
      }
    }
  }
}
#endif

TEST_F(Merge, CrossingsLandOnTheGridHalvesAwayFromZero) {
  struct Case {
    Path bowtie;
    Pt joint;
  };
  // Edges crossing at (5, 1.5), (5, -1.5) and (1.5, 5), placed from the edge on the left before
  // the crossing: its offsets 1.5 and 5 (first), +1.5 from -3 (second), 1.5 and 5 (third)
  // rounded away from zero.
  const std::vector<Case> cases = {{{{0, 0}, {10, 3}, {10, 0}, {0, 3}}, {5, 2}},
                                   {{{0, 0}, {10, -3}, {10, 0}, {0, -3}}, {5, -1}},
                                   {{{0, 0}, {3, 10}, {0, 10}, {3, 0}}, {2, 5}}};
  for (const Case& k : cases) {
    mergeinit();
    Feed(k.bowtie, {1});
    Collected c = RunMerge();
    ASSERT_EQ(c.contours.size(), 2u);
    for (const OutContour& o : c.contours) {
      bool found = false;
      for (const Pt& p : o.pts) found = found || (p.a == k.joint.a && p.b == k.joint.b);
      EXPECT_TRUE(found) << k.joint.a << " " << k.joint.b;
      EXPECT_GT(Area2(o.pts), 0);
    }
  }
}

TEST_F(Merge, AnInconsistentRequestEndsTheMergeWith4297) {
  mergeinit();
  Feed(Rect(0, 0, 10, 10), {1});
  try {
    mergeinto(nullptr, 0, 0, 0);
    ADD_FAILURE() << "no raise";
  } catch (const LWQ_TSystemException& e) {
    EXPECT_EQ(e.code, 4297);
  }
  EXPECT_EQ(mrg__idle(), 1);
  mergeinit();
  Feed(Rect(0, 0, 10, 10), {1});
  EXPECT_EQ(TotalArea2(RunMerge()), 200);
}

TEST_F(Merge, ChainsContinueAcrossPointBlocks) {
  // A contour of 3 000 points (several 4 KiB blocks) in one monotone run each way.
  Path p;
  for (int i = 0; i < 1500; ++i) p.push_back({i, (i % 2) * 3});
  for (int i = 1499; i >= 0; --i) p.push_back({i, 100 + (i % 2) * 3});
  mergeinit();
  Feed(p, {1});
  Collected c = RunMerge();
  ASSERT_EQ(c.contours.size(), 1u);
  long double want = 0;
  Path closed = p;
  closed.push_back(p[0]);
  want = Area2(closed);
  EXPECT_EQ(TotalArea2(c), want > 0 ? want : -want);
}
#ifdef QX_HAVE_CLIPPER
// Single self-crossing polygons on a fine grid, where one slab holds several swapping pairs and
// crossings round onto the sweep line of a vertex: the rules' areas are Clipper's within the
// crossing rounding (each rounded crossing moves twice the area by at most its edges' lengths).
TEST_F(Merge, SelfCrossingPolygonsUnderBothRulesMatchClipper) {
  const std::vector<Path> regressions = {
      // a crossing rounded onto the line of a vertex of one of its edges
      {{74832, 74606}, {19502, 55729}, {19499, 12496}, {7260, 57406}, {108272, 41713}},
      // two pairs swapping in one slab, invisible between them under the positive rule
      {{25722, 25730}, {6586, 13146}, {3071, 19850}, {19379, 14791}, {1684, 26122}, {30638, 2237}},
      {{38543, 84565},
       {102154, 87010},
       {84871, 124359},
       {5725, 23911},
       {114074, 121010},
       {37954, 89106},
       {123633, 48369}},
  };
  for (int rule : {1, 2}) {
    for (unsigned seed = 0; seed < 400 + regressions.size(); ++seed) {
      Path p;
      std::int32_t range = 250000;
      if (seed < regressions.size()) {
        p = regressions[seed];
      } else {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<std::int32_t> pos(0, range = 1000000);
        for (unsigned k = 0; k < 5 + seed % 12; ++k) p.push_back({pos(rng), pos(rng)});
      }
      Settings(rule);
      mergeinit();
      Feed(p, {0});
      const Collected c = RunMerge();
      size_t outPoints = 0;
      for (const OutContour& o : c.contours) outPoints += o.pts.size();
      const long double peer = ClipperArea2({p}, rule == 1 ? ClipperLib::pftNonZero : ClipperLib::pftPositive);
      EXPECT_NEAR(static_cast<double>(TotalArea2(c)), static_cast<double>(peer), 2.0 * range * outPoints)
          << "rule " << rule << " case " << seed;
      EXPECT_TRUE(gMessages.empty()) << gMessages.front();
    }
  }
}
#endif

TEST(MergeCrossing, SegmentCrossingsTable) {
  struct Case {
    std::int32_t p[4], q[4];
    int crosses;
    std::int32_t a, b;
  };
  const std::int32_t big = kMRG_Infinity;
  const std::vector<Case> cases = {
      {{0, 0, 10, 3}, {0, 3, 10, 0}, 1, 5, 2},                    // equal parameters: from the first segment
      {{0, 3, 10, 0}, {0, 0, 10, 3}, 1, 5, 1},                    // start 3, offset -1.5: 3 - 2
      {{0, -3, 10, 0}, {0, 0, 10, -3}, 1, 5, -1},                 // start -3, offset +1.5: -3 + 2
      {{0, 0, 10, 10}, {0, 7, 4, 3}, 1, 4, 4},                    // 0.35 along the first, 0.875 along the second
      {{0, 7, 4, 3}, {0, 0, 10, 10}, 1, 4, 4},                    // the same from the second
      {{0, 0, 10, 1}, {0, 5, 10, 6}, 0, 0, 0},                    // cross ranges apart
      {{0, 0, 10, 10}, {0, 2, 10, 12}, 0, 0, 0},                  // parallel
      {{0, 0, 10, 10}, {4, 4, 20, 20}, 1, 4, 4},                  // collinear: the later start
      {{4, 4, 20, 20}, {0, 0, 10, 10}, 1, 4, 4},                  //
      {{5, 5, 10, 0}, {0, 0, 10, 10}, 1, 5, 5},                   // the first's start on the second's line
      {{0, 0, 10, 10}, {5, 5, 10, 0}, 1, 5, 5},                   // the second's start on the first's line
      {{0, 0, 2, 2}, {0, 10, 10, 0}, 0, 0, 0},                    // beyond the first's end
      {{0, 0, 5, 5}, {0, 10, 10, 0}, 1, 5, 5},                    // at the first's end (parameter 1)
      {{-big, -big, big, big}, {-big, big, big, -big}, 1, 0, 0},  // the grid's extremes: 64 bits suffice
  };
  for (const Case& k : cases) {
    std::int32_t a = -99, b = -99;
    const int got = mrg::segment_crossing(k.p, k.q, &a, &b);
    EXPECT_EQ(got, k.crosses) << k.p[0] << "," << k.p[1] << " " << k.q[0] << "," << k.q[1];
    if (got && k.crosses) {
      EXPECT_EQ(a, k.a) << k.p[0] << "," << k.p[1] << " " << k.q[0] << "," << k.q[1];
      EXPECT_EQ(b, k.b) << k.p[0] << "," << k.p[1] << " " << k.q[0] << "," << k.q[1];
    }
  }
  EXPECT_EQ(mrg::sweep_slots(10), 22);
  EXPECT_EQ(mrg::sweep_slots(32766), 65534);
  EXPECT_EQ(mrg::sweep_slots(32767), 65535);
  EXPECT_EQ(mrg::sweep_slots(1 << 30), 65535);
}

TEST_F(Merge, CoincidentPointRuleSplitsOrJoinsRingsAtATouch) {
  // Areas touching at one point, with the sweep coordinate a upward and the cross coordinate b
  // to the right: the number of rings under rules 0, 1 and 2. Rule 0 keeps them apart; rule 1
  // joins an area ending at the point on its right with one beginning there on its left (the
  // closing end goes first only at a smaller position); rule 2 pairs the ends by rank, joining
  // every area ending at the point with the one beginning there; areas side by side stay apart.
  const struct {
    const char* name;
    std::vector<Path> input;
    size_t rings[3];
  } cases[] = {
      {"corner, upper area right", {Rect(0, 0, 10, 10), Rect(10, 10, 20, 20)}, {2, 1, 1}},
      {"corner, upper area left", {Rect(0, 10, 10, 20), Rect(10, 0, 20, 10)}, {2, 2, 1}},
      {"bow-tie crossing on the grid", {{{0, 0}, {10, 4}, {10, 0}, {0, 4}}}, {2, 2, 1}},
      {"apex on a corner", {{{0, 0}, {0, 10}, {10, 5}}, Rect(10, 5, 20, 15)}, {2, 1, 1}},
      {"apex on a corner, upper area left", {{{0, 0}, {0, 10}, {10, 5}}, Rect(10, -5, 20, 5)}, {2, 2, 1}},
      {"diamonds side by side", {{{0, 5}, {5, 10}, {10, 5}, {5, 0}}, {{0, 15}, {5, 20}, {10, 15}, {5, 10}}}, {2, 2, 2}},
  };
  for (const auto& k : cases) {
    long double split = 0;  // the area under rule 0, the same under every rule
    for (int rule : {0, 1, 2}) {
      SCOPED_TRACE(std::string(k.name) + ", rule " + std::to_string(rule));
      mrg__env(4, rule, nullptr);
      mergeinit();
      for (const Path& p : k.input) Feed(p, {1});
      Collected c = RunMerge();
      ASSERT_EQ(c.contours.size(), k.rings[rule]);
      long double total = 0;
      for (const OutContour& o : c.contours) {
        EXPECT_GT(Area2(o.pts), 0);
        total += Area2(o.pts);
      }
      if (rule == 0) split = total;
      EXPECT_EQ(total, split);
      if (c.contours.size() == 1) {
        // One ring through the touching point twice.
        const Path& pts = c.contours[0].pts;
        std::vector<std::pair<int, int>> seen;
        for (size_t i = 0; i + 1 < pts.size(); ++i) seen.emplace_back(pts[i].a, pts[i].b);
        std::sort(seen.begin(), seen.end());
        EXPECT_NE(std::adjacent_find(seen.begin(), seen.end()), seen.end());
      }
    }
  }
  mrg__env(4, 0, nullptr);
}

TEST_F(Merge, MoreEdgesThanTheArenasSlotsFailWithStatusTwo) {
  // Knockout rectangles of one attribute at a level with one other contour (a mixed level): each
  // chain gives an own and a hiding edge, all alive at once. 16 000 of them fit the 2 * chains + 2
  // slots; 20 000 (40 002 chains) pass the 65 535 slots.
  mrg__env(99, reinterpret_cast<std::intptr_t>(&OnFatal), nullptr);
  for (int n : {16000, 20000}) {
    mergeinit();
    Feed(Rect(0, -20, 10, -10), {1}, 1, 0);
    for (int i = 0; i < n; ++i) Feed(Rect(0, 2 * i, 10, 2 * i + 1), {1}, 1, 1);
    gFatalText.clear();
    bool raised = false;
    long double area = 0;
    try {
      area = TotalArea2(RunMerge());
    } catch (const LWQ_TSystemException& e) {
      raised = true;
      EXPECT_EQ(e.code, 4197);
    }
    EXPECT_EQ(raised, n == 20000) << n;
    if (!raised) {
      EXPECT_EQ(area, 2.0L * 10 * (n + 10)) << n;
    } else {
      EXPECT_EQ(gFatalText, "MRG: fatal error (out of memory)");
    }
    EXPECT_EQ(mrg__idle(), 1);
  }
}

TEST_F(Merge, OutputKeepsChainPointsAndTellsInfinityByTheRingsStart) {
  // A point in line on a side of a square is a chain point: it is delivered.
  mergeinit();
  Feed({{0, 0}, {0, 10}, {5, 10}, {10, 10}, {10, 0}}, {1});
  Collected c = RunMerge();
  ASSERT_EQ(c.contours.size(), 1u);
  const Path& pts = c.contours[0].pts;
  EXPECT_EQ(pts.size(), 6u);  // five points, the first repeated
  bool mid = false;
  for (const Pt& p : pts) mid = mid || (p.a == 5 && p.b == 10);
  EXPECT_TRUE(mid);
  EXPECT_EQ(Area2(pts), 200);
  // An area reaching the grid's end across the scan line is an ordinary ring; one reaching it
  // along the sweep gives only its holes.
  mergeinit();
  Feed(Rect(0, -kMRG_Infinity, 10, 10), {1});
  c = RunMerge();
  ASSERT_EQ(c.contours.size(), 1u);
  EXPECT_EQ(Area2(c.contours[0].pts), 2.0L * 10 * (10.0L + kMRG_Infinity));
  mergeinit();
  Feed(Rect(-kMRG_Infinity, 0, 10, 10), {1});
  EXPECT_EQ(RunMerge().contours.size(), 0u);
}
