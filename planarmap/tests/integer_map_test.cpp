// The integer map (the exact map rounded onto the grid) on the seeded cases of the exact map's
// tests: valid (vertices on the grid, no crossing or overlapping edges, closed boundaries,
// holes inside their outer boundaries) and its filled area within the boundary length times one
// unit of the exact area; corner counts against Clipper's where Clipper's result is the same.
#include "build/BuildSegment.h"
#include "input/ContourText.h"
#include "int_check.h"
#include "round/FloatFilter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>

#ifdef QX_HAVE_CLIPPER
#include <polyclipping/clipper.hpp>
#endif

namespace {

using namespace GeoMapper;
using pmtest::Polygon;
using pmtest::Ring;

Ring Star(std::mt19937& rng, int cx, int cy, int r, int n) {
  std::uniform_real_distribution<double> u(0.3, 1.0);
  Ring ring;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * M_PI * k / n;
    const double rr = (k % 2 == 0 ? 1.0 : u(rng)) * r;
    ring.push_back(
        {cx + static_cast<int>(std::lround(std::cos(a) * rr)), cy + static_cast<int>(std::lround(std::sin(a) * rr))});
  }
  return ring;
}

Ring Rotated(const Ring& r, double angle) {
  Ring out;
  for (const auto& p : r) {
    const double x = p.x, y = p.y;
    out.push_back({static_cast<int>(std::lround(x * std::cos(angle) - y * std::sin(angle))),
                   static_cast<int>(std::lround(x * std::sin(angle) + y * std::cos(angle)))});
  }
  return out;
}

Ring Rect(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// A random polygon crossing itself many times.
Ring Scribble(std::mt19937& rng, int n, int r) {
  std::uniform_int_distribution<int> c(-r, r);
  Ring ring;
  for (int k = 0; k < n; ++k) ring.push_back({c(rng), c(rng)});
  return ring;
}

// The integer map made by following the exact map's chains through the grid cells.
const TGraphOptions* AlongMap() {
  static const TGraphOptions o = [] {
    TGraphOptions x;
    x.roundAlongMap = true;
    return x;
  }();
  return &o;
}

// The integer map made by rounding the input segments through the hot pixels (the fallback).
const TGraphOptions* SnapRounding() {
  static const TGraphOptions o = [] {
    TGraphOptions x;
    x.roundAlongMap = false;
    return x;
  }();
  return &o;
}

struct TBuilt {
  pmtest::TCollector out;
  std::string problem;
  std::int32_t regions = 0;
};

// The boolean operation's map, exact or rounded, read back; the integer map checked.
void Build(const Polygon& a, const Polygon& b, std::int32_t op, std::int32_t rule, bool exact, TBuilt& r,
           bool along = false) {
  TExpressionFactory f;
  Input::TPath* pa = f.NewPath();
  pa->SetWindingRule(rule);
  pmtest::AddRings(pa, a);
  Input::TPath* pb = f.NewPath();
  pb->SetWindingRule(rule);
  pmtest::AddRings(pb, b);
  TGraph g(f.Make(op, f.Leaf(pa), f.Leaf(pb)), exact ? pmtest::ExactMap() : along ? AlongMap() : SnapRounding());
  if (!exact) {
    EXPECT_EQ(g.RatGraph(), nullptr);
    EXPECT_NE(g.IntGraph(), nullptr);
    r.problem = pmtest::CheckIntegerMap(*g.IntGraph());
  }
  r.regions = g.CountRegions();
  g.Output(r.out);
}

void CheckCase(const Polygon& a, const Polygon& b, std::int32_t rule, const std::string& what, bool along = false) {
  for (std::int32_t op : {TExpression::kAnd, TExpression::kOr, TExpression::kAndNot, TExpression::kXor}) {
    TBuilt in, ex;
    Build(a, b, op, rule, false, in, along);
    Build(a, b, op, rule, true, ex);
    EXPECT_EQ(in.problem, "") << what << " op " << op;
    long double ai = 0, pi = 0, ae = 0, pe = 0;
    pmtest::FilledMeasures(in.out, &ai, &pi);
    pmtest::FilledMeasures(ex.out, &ae, &pe);
    EXPECT_LE(std::fabs(static_cast<double>(ai - ae)), static_cast<double>(pe) * 1.0 + 1e-6)
        << what << " op " << op << " integer " << static_cast<double>(ai) << " exact " << static_cast<double>(ae);
    for (const auto& reg : in.out.regions) {
      for (const auto& k : reg.contours) {
        for (const auto& p : k) ASSERT_TRUE(p.IsInteger()) << what;
      }
    }
  }
}

TEST(IntegerMapTest, PixelMeetingIsHalfOpen) {
  const ADT::TIntPoint c{3, 5};
  int128 n = 0, d = 1;
  // Through the centre, along the lower edge (inside), along the upper edge (outside).
  EXPECT_TRUE(SegmentMeetsPixel({0, 5}, {6, 5}, c, &n, &d));
  EXPECT_EQ(static_cast<long long>(n) * 12, static_cast<long long>(d) * 5);  // enters at x = 2.5
  // (4, 4)-(2, 6) passes x = 2.5 at y = 5.5, the excluded corner of (2, 5)'s cell.
  EXPECT_FALSE(SegmentMeetsPixel({4, 4}, {2, 6}, {2, 5}, nullptr, nullptr));
  EXPECT_TRUE(SegmentMeetsPixel({4, 4}, {2, 5}, {2, 5}, nullptr, nullptr));
  // Touching only the excluded corner (1/2, 1/2), or only the included one (-1/2, -1/2).
  EXPECT_FALSE(SegmentMeetsPixel({0, 1}, {1, 0}, {0, 0}, nullptr, nullptr));
  EXPECT_TRUE(SegmentMeetsPixel({-1, 0}, {0, -1}, {0, 0}, nullptr, nullptr));
  // Horizontal and vertical segments (no division by a zero difference); the lower edge counts.
  EXPECT_TRUE(SegmentMeetsPixel({-5, 0}, {5, 0}, {0, 0}, nullptr, nullptr));
  EXPECT_FALSE(SegmentMeetsPixel({-5, 1}, {5, 1}, {0, 0}, nullptr, nullptr));
  EXPECT_TRUE(SegmentMeetsPixel({0, -5}, {0, 5}, {0, 0}, nullptr, nullptr));
  EXPECT_FALSE(SegmentMeetsPixel({1, -5}, {1, 5}, {0, 0}, nullptr, nullptr));
  EXPECT_TRUE(SegmentMeetsPixel({-5, -1}, {5, 0}, {0, 0}, nullptr, nullptr));
}

TEST(IntegerMapTest, RoundsCrossingsAndKeepsIntegerInputAsIs) {
  // Two squares: the integer map of integer-aligned input is the exact map.
  TBuilt r;
  Build(Polygon{Rect(0, 0, 10, 10)}, Polygon{Rect(5, 5, 15, 15)}, TExpression::kOr, 11, false, r);
  EXPECT_EQ(r.problem, "");
  ASSERT_EQ(r.out.regions.size(), 1u);
  ASSERT_EQ(r.out.regions[0].contours.size(), 1u);
  long double a = 0, p = 0;
  pmtest::FilledMeasures(r.out, &a, &p);
  EXPECT_EQ(static_cast<double>(a), 175.0);
  // A crossing at (1/3, 1/3)-ish rounds to its cell's centre.
  TBuilt x;
  Build(Polygon{{{0, 0}, {3, 1}, {0, 1}}}, Polygon{{{0, 0}, {1, 3}, {1, 0}}}, TExpression::kAnd, 11, false, x);
  EXPECT_EQ(x.problem, "");
}

TEST(IntegerMapTest, EmptyInputHasOnlyTheUniverse) {
  Input::TStack stack;
  TGraph g(stack);
  ASSERT_NE(g.IntGraph(), nullptr);
  EXPECT_EQ(pmtest::CheckIntegerMap(*g.IntGraph()), "");
  EXPECT_EQ(g.CountRegions(), 1);
  EXPECT_TRUE(g.IsEmpty());
}

using TCase = std::function<void(const Polygon&, const Polygon&, std::int32_t, const std::string&)>;

// Stars, grids, slivers of a star and its copy turned by 1e-6 rad, squares with a hole.
void ForSeededCases(const TCase& f) {
  std::mt19937 rng(20261219);
  std::uniform_int_distribution<int> c(-1000000, 1000000);
  for (int k = 0; k < 12; ++k) {
    const Polygon a{Star(rng, c(rng) / 4, c(rng) / 4, 600000, 2 * (5 + k % 7))};
    const Polygon b{Star(rng, c(rng) / 4, c(rng) / 4, 500000, 2 * (4 + k % 9))};
    f(a, b, 11, "stars " + std::to_string(k));
  }
  std::mt19937 small(44);
  std::uniform_int_distribution<int> g(0, 8);
  for (int k = 0; k < 12; ++k) {
    const int x0 = g(small), y0 = g(small), u0 = g(small), v0 = g(small);
    f(Polygon{Rect(x0 * 10, y0 * 10, x0 * 10 + 10 + g(small) * 10, y0 * 10 + 10 + g(small) * 10)},
      Polygon{Rect(u0 * 10, v0 * 10, u0 * 10 + 10 + g(small) * 10, v0 * 10 + 10 + g(small) * 10)}, 11,
      "grid " + std::to_string(k));
  }
  std::mt19937 sl(7);
  for (int k = 0; k < 4; ++k) {
    const Ring s = Star(sl, 0, 0, 400000000, 24);
    f(Polygon{s}, Polygon{Rotated(s, 1e-6)}, 11, "sliver " + std::to_string(k));
    Ring hole = Rect(-200000, -100000, 100000, 300000);
    std::reverse(hole.begin(), hole.end());
    f(Polygon{Rect(-500000, -500000, 500000, 500000), hole}, Polygon{Star(sl, 0, 0, 450000, 18)}, 11,
      "hole " + std::to_string(k));
  }
}

// Small coordinates make many crossings share cells: the rounding has to bend and merge.
void ForScribbleCases(const TCase& f) {
  std::mt19937 rng(99);
  for (int k = 0; k < 30; ++k) {
    const Polygon a{Scribble(rng, 12 + k % 10, 6 + k)};
    const Polygon b{Scribble(rng, 9 + k % 7, 5 + k)};
    f(a, b, k % 2 == 0 ? 10 : 11, "scribble " + std::to_string(k));
  }
}

void SeededCases(bool along) {
  ForSeededCases([&](const Polygon& a, const Polygon& b, std::int32_t rule, const std::string& what) {
    CheckCase(a, b, rule, what, along);
  });
}

TEST(IntegerMapTest, SeededStarsGridsSliversAndHoles) { SeededCases(false); }
TEST(IntegerMapAlongMapTest, SeededStarsGridsSliversAndHoles) { SeededCases(true); }

void ScribbleCases(bool along) {
  ForScribbleCases([&](const Polygon& a, const Polygon& b, std::int32_t rule, const std::string& what) {
    CheckCase(a, b, rule, what, along);
  });
}

TEST(IntegerMapTest, SelfCrossingPolygonsAtSmallScale) { ScribbleCases(false); }
TEST(IntegerMapAlongMapTest, SelfCrossingPolygonsAtSmallScale) { ScribbleCases(true); }

// The rounding sweep's floating-point filters held at the bound of a 53-bit long double (a
// platform whose long double is a double, or a simulator computing it so) and switched off
// altogether (every decision exact), restored to the measured precision afterwards.
struct TFilterBits {
  explicit TFilterBits(int bits) { FloatFilter::ForceMantissaBits(bits); }
  ~TFilterBits() { FloatFilter::ForceMantissaBits(-1); }
  TFilterBits(const TFilterBits&) = delete;
  TFilterBits& operator=(const TFilterBits&) = delete;
};

TEST(FloatFilterTest, BoundFollowsTheMeasuredPrecision) {
  const int bits = FloatFilter::MeasuredMantissaBits();
  EXPECT_GE(bits, 53);
  EXPECT_LE(bits, std::numeric_limits<long double>::digits);
  EXPECT_EQ(FloatFilter::On(), bits >= 64);
  if (bits >= 64) {
    EXPECT_EQ(FloatFilter::StepBound(), std::ldexp(1.0L, -(bits - 6)));
  }
  {
    const TFilterBits narrow(53);
    EXPECT_EQ(FloatFilter::StepBound(), std::ldexp(1.0L, -47));
  }
  {
    const TFilterBits off(0);
    EXPECT_FALSE(FloatFilter::On());
  }
  EXPECT_EQ(FloatFilter::On(), bits >= 64);
}

// Regions of an output as fills with integer rings, to compare two builds: each ring without
// the vertices it runs straight on through (where the writer may or may not break a run) and
// from its lowest vertex, the rings of a region and the regions in sorted order.
using TRing = std::vector<std::pair<std::int64_t, std::int64_t>>;
using TRegionRings = std::vector<std::pair<std::int32_t, std::vector<TRing>>>;

TRegionRings RegionRings(const pmtest::TCollector& out) {
  TRegionRings r;
  for (const auto& reg : out.regions) {
    std::vector<TRing> rings;
    for (const auto& k : reg.contours) {
      std::vector<ADT::TIntPoint> v;
      for (const TExactPoint& p : k) v.push_back(p.ToIntPoint());
      TRing ring;
      for (std::size_t i = 0; i < v.size(); ++i) {
        const ADT::TIntPoint& a = v[(i + v.size() - 1) % v.size()];
        const ADT::TIntPoint& b = v[i];
        const ADT::TIntPoint& c = v[(i + 1) % v.size()];
        const std::int64_t dot = (std::int64_t{b.x} - a.x) * (std::int64_t{c.x} - b.x) +
                                 (std::int64_t{b.y} - a.y) * (std::int64_t{c.y} - b.y);
        if (v.size() > 2 && pmtest::Cross3(a, b, c) == 0 && dot > 0) continue;
        ring.emplace_back(b.y, b.x);
      }
      std::rotate(ring.begin(), std::min_element(ring.begin(), ring.end()), ring.end());
      rings.push_back(std::move(ring));
    }
    std::sort(rings.begin(), rings.end());
    r.emplace_back(reg.fill, std::move(rings));
  }
  std::sort(r.begin(), r.end());
  return r;
}

TEST(IntegerMapAlongMapTest, FiltersAtA53BitBoundDecideAsTheExactForms) {
  // Linked inside the sweep and after it, each seeded map is built with the filters at the
  // 53-bit bound, at the measured one and off: valid every time, and the same regions.
  TGraphOptions inSweep;
  inSweep.roundAlongMap = true;
  inSweep.linkInSweep = true;
  TGraphOptions after = inSweep;
  after.linkInSweep = false;
  const TCase check = [&](const Polygon& a, const Polygon& b, std::int32_t rule, const std::string& what) {
    for (std::int32_t op : {TExpression::kAnd, TExpression::kOr, TExpression::kAndNot, TExpression::kXor}) {
      for (const TGraphOptions* options : {&inSweep, &after}) {
        TRegionRings made[3];
        const int bits[3] = {0, 53, -1};
        for (int k = 0; k < 3; ++k) {
          const TFilterBits held(bits[k]);
          TExpressionFactory f;
          Input::TPath* pa = f.NewPath();
          pa->SetWindingRule(rule);
          pmtest::AddRings(pa, a);
          Input::TPath* pb = f.NewPath();
          pb->SetWindingRule(rule);
          pmtest::AddRings(pb, b);
          TGraph g(f.Make(op, f.Leaf(pa), f.Leaf(pb)), options);
          ASSERT_NE(g.IntGraph(), nullptr) << what;
          EXPECT_EQ(pmtest::CheckIntegerMap(*g.IntGraph()), "") << what << " op " << op << " bits " << bits[k];
          pmtest::TCollector out;
          g.Output(out);
          made[k] = RegionRings(out);
        }
        const char* way = options == &inSweep ? " in the sweep" : " after the sweep";
        EXPECT_EQ(made[1], made[0]) << what << " op " << op << way << ": 53-bit bound";
        EXPECT_EQ(made[2], made[0]) << what << " op " << op << way << ": measured bound";
      }
    }
  };
  ForSeededCases(check);
  ForScribbleCases(check);
}

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

TEST(IntegerMapAlongMapTest, EmptyInputHasOnlyTheUniverse) {
  Input::TStack stack;
  TGraph g(stack, AlongMap());
  ASSERT_NE(g.IntGraph(), nullptr);
  EXPECT_EQ(pmtest::CheckIntegerMap(*g.IntGraph()), "");
  EXPECT_EQ(g.CountRegions(), 1);
  EXPECT_TRUE(g.IsEmpty());
}

// Gives every region of the exact map the universe's fill, as an editor clearing the map would.
class TClearingEditor : public TRatGraphEditor {
 public:
  void Edit(TRatGraphEditContext& context, TFillPool& /*pool*/, Input::TStackStore& /*store*/) override {
    TRatContour* root = context.graph->Root();
    std::vector<TRatContour*> stack{root};
    while (!stack.empty()) {
      TRatContour* c = stack.back();
      stack.pop_back();
      if (c->IsOuter()) c->fill = root->fill;
      for (TRatContour* k = c->firstChild; k != nullptr; k = k->nextSibling) stack.push_back(k);
    }
    // Sides of chains that hold their face's fill directly.
    for (TRatCutChain* c = context.graph->Chains().Head(); c != nullptr; c = c->next) {
      for (int side = 0; side < 2; ++side) {
        if (!c->HoldsContour(side)) c->side[side].slot = const_cast<TFill*>(root->fill);
      }
    }
  }
};

TEST(IntegerMapAlongMapTest, KeepsTheFillsAnEditorGaveTheExactMap) {
  // Rounded along the exact map, the integer map has the edited fills; the input segments
  // rounded and swept again give the fills of their windings instead.
  for (bool along : {false, true}) {
    TExpressionFactory f;
    Input::TPath* a = f.NewPath();
    pmtest::AddRings(a, Polygon{Rect(0, 0, 100, 100)});
    Input::TPath* b = f.NewPath();
    std::mt19937 rng(3);
    pmtest::AddRings(b, Polygon{Star(rng, 100, 100, 80, 14)});
    TClearingEditor editor;
    TGraph g(f.Make(TExpression::kOr, f.Leaf(a), f.Leaf(b)), along ? AlongMap() : SnapRounding(), nullptr, &editor);
    ASSERT_NE(g.IntGraph(), nullptr);
    EXPECT_EQ(pmtest::CheckIntegerMap(*g.IntGraph()), "") << along;
    if (along) {
      EXPECT_EQ(g.CountRegions(), 1);
      EXPECT_TRUE(g.IsEmpty());
    } else {
      EXPECT_GT(g.CountRegions(), 1);
    }
  }
}

// Gives one side of the first chain a fill of its own, so that the face on that side has sides
// with two different fills: no labelled map can be linked from the rounded edges.
class TOddSideEditor : public TRatGraphEditor {
 public:
  void Edit(TRatGraphEditContext& context, TFillPool& /*pool*/, Input::TStackStore& /*store*/) override {
    static const TFill odd{};
    TRatCutChain* c = context.graph->Chains().Head();
    ASSERT_NE(c, nullptr);
    c->side[0].slot = const_cast<TFill*>(&odd);
    c->side[0].flags = static_cast<std::uint8_t>(c->side[0].flags & ~4u);
  }
};

TEST(IntegerMapAlongMapTest, FallsBackToSnapRoundingWhenTheEdgesCannotBeLinked) {
  std::int32_t regions[2] = {0, 0};
  for (bool along : {false, true}) {
    TExpressionFactory f;
    Input::TPath* a = f.NewPath();
    pmtest::AddRings(a, Polygon{Rect(0, 0, 100, 100)});
    Input::TPath* b = f.NewPath();
    std::mt19937 rng(5);
    pmtest::AddRings(b, Polygon{Star(rng, 100, 100, 80, 14)});
    TOddSideEditor editor;
    TGraph g(f.Make(TExpression::kOr, f.Leaf(a), f.Leaf(b)), along ? AlongMap() : SnapRounding(), nullptr, &editor);
    ASSERT_NE(g.IntGraph(), nullptr);
    EXPECT_EQ(pmtest::CheckIntegerMap(*g.IntGraph()), "") << along;
    regions[along ? 1 : 0] = g.CountRegions();
  }
  // The fallback is snap rounding: the fills of the windings, the same regions.
  EXPECT_GT(regions[0], 1);
  EXPECT_EQ(regions[1], regions[0]);
}

TEST(IntegerMapTest, DataCases) {
  const std::filesystem::path dir = std::filesystem::path(QX_TESTDATA_DIR) / "planarmap";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".txt") continue;
    ++files;
    const Input::TContourText t = Input::ParseContourText(ReadAll(entry.path()));
    for (int k = 0; k < 8; ++k) {
      const std::int32_t op =
          std::array{TExpression::kAnd, TExpression::kOr, TExpression::kAndNot, TExpression::kXor}[k % 4];
      TExpressionFactory f;
      Input::TPath* a = f.NewPath();
      Input::TPath* b = f.NewPath();
      Input::FeedPath(t.paths.at(0), *a);
      if (t.paths.size() > 1) Input::FeedPath(t.paths[1], *b);
      TGraph g(f.Make(op, f.Leaf(a), f.Leaf(b)), k < 4 ? SnapRounding() : AlongMap());
      ASSERT_NE(g.IntGraph(), nullptr);
      EXPECT_EQ(pmtest::CheckIntegerMap(*g.IntGraph()), "")
          << entry.path().filename() << " op " << op << (k < 4 ? "" : " along the map");
    }
  }
  EXPECT_GE(files, 6);
}

#ifdef QX_HAVE_CLIPPER
// Corners of Clipper's result and its area, with the same rule and operation.
void ClipperResult(const Polygon& a, const Polygon& b, ClipperLib::ClipType ct, ClipperLib::PolyFillType ft,
                   std::size_t* corners, long double* area) {
  ClipperLib::Clipper cl;
  auto add = [&](const Polygon& p, ClipperLib::PolyType t) {
    for (const Ring& r : p) {
      ClipperLib::Path path;
      for (const auto& q : r) path.push_back(ClipperLib::IntPoint(q.x, q.y));
      cl.AddPath(path, t, true);
    }
  };
  add(a, ClipperLib::ptSubject);
  add(b, ClipperLib::ptClip);
  ClipperLib::Paths out;
  cl.Execute(ct, out, ft, ft);
  *corners = 0;
  *area = 0;
  for (const auto& path : out) {
    std::vector<ADT::TIntPoint> r;
    for (const auto& q : path) r.push_back({static_cast<std::int32_t>(q.X), static_cast<std::int32_t>(q.Y)});
    *corners += pmtest::Corners(r);
    *area += pmtest::TwiceArea(r) / 2;
  }
}

std::size_t OurCorners(const pmtest::TCollector& c) {
  std::size_t n = 0;
  for (const auto& reg : c.regions) {
    if (reg.fill != 1) continue;
    for (const auto& k : reg.contours) {
      std::vector<ADT::TIntPoint> r;
      for (const auto& p : k) r.push_back(p.ToIntPoint());
      n += pmtest::Corners(r);
    }
  }
  return n;
}

void ClipperCases(bool along) {
  std::mt19937 rng(5150);
  std::uniform_int_distribution<int> c(-100000, 100000);
  int agreed = 0, compared = 0;
  const std::pair<std::int32_t, ClipperLib::ClipType> ops[] = {{TExpression::kAnd, ClipperLib::ctIntersection},
                                                               {TExpression::kOr, ClipperLib::ctUnion},
                                                               {TExpression::kAndNot, ClipperLib::ctDifference},
                                                               {TExpression::kXor, ClipperLib::ctXor}};
  for (int k = 0; k < 40; ++k) {
    const bool stars = k < 20;
    const Polygon a{stars ? Star(rng, c(rng), c(rng), 300000, 2 * (5 + k % 9)) : Scribble(rng, 8 + k % 6, 200000)};
    const Polygon b{stars ? Star(rng, c(rng), c(rng), 250000, 2 * (4 + k % 7)) : Scribble(rng, 7 + k % 5, 200000)};
    const std::int32_t rule = k % 2 == 0 ? 11 : 10;
    const ClipperLib::PolyFillType ft = rule == 11 ? ClipperLib::pftNonZero : ClipperLib::pftEvenOdd;
    for (const auto& [op, ct] : ops) {
      TBuilt ours;
      Build(a, b, op, rule, false, ours, along);
      ASSERT_EQ(ours.problem, "") << k;
      std::size_t cc = 0;
      long double ca = 0, oa = 0, op_ = 0;
      ClipperResult(a, b, ct, ft, &cc, &ca);
      pmtest::FilledMeasures(ours.out, &oa, &op_);
      // Clipper rounds each crossing on its own; where its area is ours its corners must be.
      ++compared;
      if (std::fabs(static_cast<double>(ca - oa)) < 0.25) {
        ++agreed;
        EXPECT_EQ(OurCorners(ours.out), cc) << "case " << k << " op " << op;
      }
    }
  }
  EXPECT_GE(agreed, compared / 2) << agreed << " of " << compared;
}

TEST(IntegerMapClipperTest, CornerCountsOfStarsAndSelfCrossingPolygons) { ClipperCases(false); }
TEST(IntegerMapAlongMapClipperTest, CornerCountsOfStarsAndSelfCrossingPolygons) { ClipperCases(true); }
#endif

}  // namespace
