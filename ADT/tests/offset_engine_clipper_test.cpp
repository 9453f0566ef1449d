// Offsets compared with a real peer: Clipper's polygon offset. The area of our outline
// (united under the nonzero rule, as a renderer fills it) must agree with Clipper's within the
// flattening tolerance along the outline.
#ifdef QX_HAVE_CLIPPER
#include <gtest/gtest.h>

#include <clipper.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ADT/OffsetEngine.h"
#include "outline_collector.h"

namespace {

using Poly = std::vector<ADT::TDoublePoint>;
constexpr double kScale = 1000.0;  // Clipper works on integers

ClipperLib::Path ToPath(const Poly& p) {
  ClipperLib::Path path;
  for (const auto& q : p)
    path.push_back({static_cast<ClipperLib::cInt>(std::llround(q.x * kScale)),
                    static_cast<ClipperLib::cInt>(std::llround(q.y * kScale))});
  return path;
}

double UnionArea(const ClipperLib::Paths& paths) {
  ClipperLib::Clipper c;
  c.AddPaths(paths, ClipperLib::ptSubject, true);
  ClipperLib::Paths out;
  c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  double a = 0;
  for (const auto& p : out) a += ClipperLib::Area(p);
  return a / (kScale * kScale);
}

double Perimeter(const ClipperLib::Paths& paths) {
  double l = 0;
  for (const auto& p : paths)
    for (std::size_t i = 0; i < p.size(); ++i) {
      const auto& a = p[i];
      const auto& b = p[(i + 1) % p.size()];
      l += std::hypot(double(a.X - b.X), double(a.Y - b.Y));
    }
  return l / kScale;
}

struct TCase {
  std::string name;
  std::vector<Poly> rings;  // outer rings counter-clockwise, holes clockwise
};

std::vector<TCase> Cases() {
  std::vector<TCase> cases;
  cases.push_back({"convex", {{{0, 0}, {10, 0}, {14, 6}, {7, 12}, {-2, 7}}}});
  cases.push_back({"concave", {{{0, 0}, {20, 0}, {20, 20}, {14, 20}, {14, 6}, {6, 6}, {6, 20}, {0, 20}}}});
  Poly star;
  for (int i = 0; i < 10; ++i) {
    double a = i * 3.14159265358979323846 / 5, r = i % 2 ? 4 : 10;
    star.push_back({r * std::cos(a), r * std::sin(a)});
  }
  cases.push_back({"star", {star}});
  cases.push_back({"holes", {{{0, 0}, {30, 0}, {30, 30}, {0, 30}},
                             {{8, 8}, {8, 22}, {22, 22}, {22, 8}}}});
  cases.push_back({"self-touching",
                   {{{0, 0}, {10, 0}, {10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}, {0, 10}}}});
  return cases;
}

// Our outward offset of every ring: the right side (outside of counter-clockwise rings and of
// the filled side of clockwise holes), round joins, notches removed.
ClipperLib::Paths OurOffset(const std::vector<Poly>& rings, double d, double tol, int join,
                            double limit) {
  adt_test::TOutlineCollector out;
  Offset::TEngine e(&out, true);
  e.SetOffsetMode(Offset::kModeRightOffset);
  e.SetDistance(d);
  e.SetTolerance(tol);
  e.SetJoin(join, limit);
  e.SetNotchRemoval(1);
  ClipperLib::Paths result;
  for (const Poly& ring : rings) {
    e.MoveTo(ring[0]);
    for (std::size_t i = 1; i < ring.size(); ++i) e.LineTo(ring[i]);
    e.EndClose();
  }
  for (const auto& c : out.contours) result.push_back(ToPath(c.points));
  // The rings themselves are part of the dilated region.
  for (const Poly& ring : rings) result.push_back(ToPath(ring));
  return result;
}

TEST(ClipperPeer, OffsetAreaAgreesWithClipper) {
  const double tol = 0.01;
  for (const TCase& c : Cases()) {
    for (double d : {0.5, 2.0, 3.5}) {
      for (auto [join, cjoin] : {std::pair{Offset::kJoinRound, ClipperLib::jtRound},
                                 std::pair{Offset::kJoinMiter, ClipperLib::jtMiter}}) {
        ClipperLib::Paths input;
        for (const Poly& r : c.rings) input.push_back(ToPath(r));
        ClipperLib::ClipperOffset co(/*miterLimit=*/20.0, /*arcTolerance=*/tol * kScale);
        co.AddPaths(input, cjoin, ClipperLib::etClosedPolygon);
        ClipperLib::Paths theirs;
        co.Execute(theirs, d * kScale);
        double theirArea = UnionArea(theirs);

        ClipperLib::Paths ours = OurOffset(c.rings, d, tol, join, 20.0);
        // Our holes' offsets are clockwise; the union of ours must subtract them, so unite
        // the outer offsets and the rings, then remove what the hole offsets leave empty.
        ClipperLib::Clipper clip;
        clip.AddPaths(ours, ClipperLib::ptSubject, true);
        ClipperLib::Paths united;
        clip.Execute(ClipperLib::ctUnion, united, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        double ourArea = 0;
        for (const auto& p : united) ourArea += ClipperLib::Area(p);
        ourArea /= kScale * kScale;

        double allowed = Perimeter(theirs) * tol + 0.01;
        if (std::getenv("QX_VERBOSE")) std::printf("%s d=%g join=%d ours=%.4f theirs=%.4f allowed=%.4f\n", c.name.c_str(), d, join, ourArea, theirArea, allowed);
        EXPECT_NEAR(ourArea, theirArea, allowed) << c.name << " d=" << d << " join=" << join;
      }
    }
  }
}

TEST(ClipperPeer, OpenStrokeAreaAgreesWithClipper) {
  const double tol = 0.01, d = 1.5;
  const Poly path = {{0, 0}, {10, 0}, {10, 10}, {4, 3}, {20, 3}};
  struct Cap {
    int ours;
    ClipperLib::EndType theirs;
  };
  for (Cap cap : {Cap{Offset::kCapButt, ClipperLib::etOpenButt},
                  Cap{Offset::kCapSquare, ClipperLib::etOpenSquare},
                  Cap{Offset::kCapRound, ClipperLib::etOpenRound}}) {
    ClipperLib::ClipperOffset co(2.0, tol * kScale);
    co.AddPath(ToPath(path), ClipperLib::jtRound, cap.theirs);
    ClipperLib::Paths theirs;
    co.Execute(theirs, d * kScale);

    adt_test::TOutlineCollector out;
    Offset::TEngine e(&out, true);
    e.SetDistance(d);
    e.SetTolerance(tol);
    e.SetCaps(cap.ours);
    e.MoveTo(path[0]);
    for (std::size_t i = 1; i < path.size(); ++i) e.LineTo(path[i]);
    e.EndOpen();
    ClipperLib::Paths ours;
    for (const auto& c : out.contours) ours.push_back(ToPath(c.points));
    EXPECT_NEAR(UnionArea(ours), UnionArea(theirs), Perimeter(theirs) * tol + 0.01) << cap.ours;
  }
}

}  // namespace
#endif
