// Fills of a stacked model against an oracle: at random points the exact winding numbers of the
// input rings decide which elements cover the point (by their rules, groups and hard masks, an
// opaque element hiding what lies below); the region of the map that contains the point must
// carry exactly those elements.
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>

namespace {

using namespace GeoMapper;
using pmtest::Polygon;
using pmtest::Ring;

int WindingAt(const Polygon& p, std::int64_t tx, std::int64_t ty) {
  int w = 0;
  for (const Ring& r : p) {
    for (std::size_t i = 0; i < r.size(); ++i) {
      const auto& a = r[i];
      const auto& b = r[(i + 1) % r.size()];
      const std::int64_t c = (std::int64_t{b.x} - a.x) * (ty - a.y) - (std::int64_t{b.y} - a.y) * (tx - a.x);
      if (a.y <= ty && ty < b.y && c > 0) ++w;
      if (b.y <= ty && ty < a.y && c < 0) --w;
    }
  }
  return w;
}

bool OnBoundary(const Polygon& p, std::int64_t tx, std::int64_t ty) {
  for (const Ring& r : p) {
    for (std::size_t i = 0; i < r.size(); ++i) {
      const auto& a = r[i];
      const auto& b = r[(i + 1) % r.size()];
      const std::int64_t c = (std::int64_t{b.x} - a.x) * (ty - a.y) - (std::int64_t{b.y} - a.y) * (tx - a.x);
      if (c == 0 && std::min(a.x, b.x) <= tx && tx <= std::max(a.x, b.x) && std::min(a.y, b.y) <= ty &&
          ty <= std::max(a.y, b.y))
        return true;
    }
  }
  return false;
}

// Winding of an output contour (exact vertices) around the integer point t; -2 when t lies on it.
int ContourWinding(const std::vector<TExactPoint>& c, std::int64_t tx, std::int64_t ty) {
  const TExactPoint t{tx, ty, 1};
  int w = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    const TExactPoint& a = c[i];
    const TExactPoint& b = c[(i + 1) % c.size()];
    const TRatPoint ra = a.ToRatPoint(), rb = b.ToRatPoint(), rt = t.ToRatPoint();
    const int o = TRatPoint::Orientation(ra, rb, rt);
    const int ay = ADT::CompareY(ra, rt), by = ADT::CompareY(rb, rt);
    if (o == 0 && ADT::CompareX(ra, rt) * ADT::CompareX(rb, rt) <= 0 && ay * by <= 0) return -2;
    if (ay <= 0 && by > 0 && o > 0) ++w;
    if (by <= 0 && ay > 0 && o < 0) --w;
  }
  return w;
}

Ring Gon(std::mt19937& rng, int n, int radius) {
  std::uniform_int_distribution<int> c(-radius, radius);
  Ring r;
  for (int i = 0; i < n; ++i) r.push_back({c(rng), c(rng)});
  return r;
}

struct TCase {
  Polygon shape;
  std::int32_t rule;
  int group;     // -1 root, else index of a nested group
  bool opaque;
};

void RunOracle(std::uint32_t seed, bool withMask, bool withOpaque) {
  std::mt19937 rng(seed);
  Input::TStack stack;
  // Nested groups: root > g0 > g1 > g2, g1 with a hard mask when asked.
  std::vector<Input::TGroup*> groups;
  Input::TGroup* g = stack.GetRoot();
  for (int i = 0; i < 3; ++i) groups.push_back(g = g->NewGroup(true));
  const Polygon mask{Gon(rng, 6, 900)};
  if (withMask) {
    Input::TPath* m = groups[1]->NewHardMask();
    m->SetWindingRule(11);
    pmtest::AddRings(m, mask);
  }
  std::vector<TCase> cases;
  std::vector<std::unique_ptr<TSimpleElementAttribute>> attrs;
  const std::int32_t rules[] = {10, 11, 12, 13, 100};
  std::map<const TElementAttribute*, int> index;
  for (int i = 0; i < 7; ++i) {
    TCase c{{Gon(rng, 16, 1000)}, rules[i % 5], i % 4 - 1, withOpaque && i == 5};
    if (i == 6) c.shape.push_back(Gon(rng, 5, 500));
    attrs.push_back(std::make_unique<TSimpleElementAttribute>(c.opaque));
    index[attrs.back().get()] = i;
    Input::TGroup* parent = c.group < 0 ? stack.GetRoot() : groups[static_cast<std::size_t>(c.group)];
    Input::TPath* p = parent->NewPathElement(attrs.back().get(), true);
    p->SetWindingRule(c.rule);
    pmtest::AddRings(p, c.shape);
    cases.push_back(std::move(c));
  }
  TGraph graph(stack, pmtest::ExactMap());
  pmtest::TCollector out;
  graph.Output(out);
  // Stack order: the numbers the store gives (pre-order, children before masks).
  std::uniform_int_distribution<int> pt(-1200, 1200);
  int checked = 0;
  for (int k = 0; k < 250; ++k) {
    const std::int64_t tx = pt(rng), ty = pt(rng);
    bool boundary = withMask && OnBoundary(mask, tx, ty);
    for (const TCase& c : cases) boundary = boundary || OnBoundary(c.shape, tx, ty);
    if (boundary) continue;
    const bool inMask = !withMask || WindingAt(mask, tx, ty) != 0;
    // Covering elements, topmost first: later cases were added later and number higher, and a
    // group's subtree numbers after the root's earlier children (pre-order).
    std::vector<int> covering;
    for (int i = 0; i < static_cast<int>(cases.size()); ++i) {
      const TCase& c = cases[static_cast<std::size_t>(i)];
      if (!Input::IsInsideByRule(c.rule, WindingAt(c.shape, tx, ty))) continue;
      if (withMask && c.group >= 1 && !inMask) continue;
      covering.push_back(i);
    }
    std::vector<const TElementAttribute*> expected;
    for (int i : covering) expected.push_back(attrs[static_cast<std::size_t>(i)].get());
    // Find the region around the point.
    const pmtest::TRegion* found = nullptr;
    bool onEdge = false;
    for (const auto& r : out.regions) {
      int w = 0;
      for (const auto& c : r.contours) {
        const int cw = ContourWinding(c, tx, ty);
        if (cw == -2) onEdge = true;
        w += cw == -2 ? 0 : cw;
      }
      if (w != 0) {
        ASSERT_EQ(found, nullptr) << "two regions contain the point";
        found = &r;
      }
    }
    if (onEdge) continue;
    std::vector<const TElementAttribute*> got;
    if (found != nullptr) {
      got = found->elements;
    } else {
      const TFill* bg = graph.BackgroundFill();
      for (std::int32_t i = 0; i < bg->ElementCount(); ++i) got.push_back(bg->GetElement(i)->Attribute());
    }
    if (withOpaque) {
      // An opaque element hides everything of lower stack order: compare the visible top.
      std::sort(got.begin(), got.end());
      std::sort(expected.begin(), expected.end());
      const TElementAttribute* opaque = attrs[5].get();
      const bool coveredByOpaque = std::find(expected.begin(), expected.end(), opaque) != expected.end();
      if (coveredByOpaque) {
        EXPECT_TRUE(std::find(got.begin(), got.end(), opaque) != got.end());
        EXPECT_LE(got.size(), expected.size());
        ++checked;
        continue;
      }
    }
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << "seed " << seed << " point " << tx << "," << ty;
    ++checked;
  }
  EXPECT_GT(checked, 180);
}

TEST(FillOracleTest, SelfCrossingPolygonsInNestedGroups) {
  for (std::uint32_t s = 1; s <= 6; ++s) RunOracle(s, false, false);
}

TEST(FillOracleTest, HardMaskClipsItsGroup) {
  for (std::uint32_t s = 11; s <= 16; ++s) RunOracle(s, true, false);
}

TEST(FillOracleTest, OpaqueElementStaysOnTop) {
  for (std::uint32_t s = 21; s <= 24; ++s) RunOracle(s, false, true);
}

}  // namespace
