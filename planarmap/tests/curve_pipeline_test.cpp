// The curve pipeline: double paths with cubic curves flattened into the integer map with
// segment ids, and the map's regions written back with the input geometry. Uncut curves come
// back as their own control points, cut ones end on both curves within the snap distance;
// CGAL's Bezier polygon examples (testdata/planarmap/bezier) run through it; bad parameters
// and identifiers are refused.
#include "build/Graph.h"
#include "query/CurveEngine.h"
#include "query/CurveOutput.h"
#include "query/Revision.h"
#include "query/Walks.h"

#include <ADT/CurveApprox.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <sstream>

namespace {

using namespace GeoMapper;
using ADT::TDoublePoint;
using CurveApprox::TApproxError;
using CurveApprox::TApproxStore;
using CurveApprox::TInputEngine;
using Curve = std::array<TDoublePoint, 4>;

// One closed boundary of input: straight lines (curve with two points) and cubics.
struct TPiece {
  std::vector<TDoublePoint> points;  // 2 or 4
};
using TBoundary = std::vector<TPiece>;

// Records what comes out in user units.
class TRecorder : public ADT::TDoubleContourEngine {
 public:
  struct TOp {
    char kind;  // 'M', 'L', 'C'
    TDoublePoint p[3];
  };
  std::vector<std::vector<TOp>> contours;
  using ADT::TDoubleContourEngine::CurveTo;
  using ADT::TDoubleContourEngine::LineTo;
  using ADT::TDoubleContourEngine::MoveTo;
  void MoveTo(double x, double y) override { contours.push_back({TOp{'M', {{x, y}, {}, {}}}}); }
  void LineTo(double x, double y) override { contours.back().push_back(TOp{'L', {{x, y}, {}, {}}}); }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
    contours.back().push_back(TOp{'C', {{x1, y1}, {x2, y2}, {x3, y3}}});
  }
};

// Which map the builds below hand out: the integer one (the default) or the exact one.
bool gExactMap = false;
TGraphOptions MapOptions() {
  TGraphOptions o;
  if (gExactMap) {
    o.keepRational = true;
    o.mode = 0;
  }
  return o;
}
// Runs the body on the integer map, then on the exact map.
template <typename F>
void OnBothMaps(F body) {
  for (const bool exact : {false, true}) {
    SCOPED_TRACE(exact ? "exact map" : "integer map");
    gExactMap = exact;
    body();
  }
  gExactMap = false;
}

void Feed(TInputEngine& in, const TBoundary& b) {
  in.Start(false);
  in.MoveTo(b.front().points.front().x, b.front().points.front().y);
  for (const TPiece& p : b) {
    if (p.points.size() == 4) {
      in.CurveTo(p.points[1].x, p.points[1].y, p.points[2].x, p.points[2].y, p.points[3].x, p.points[3].y);
    } else {
      in.LineTo(p.points.back().x, p.points.back().y);
    }
  }
  in.EndClose();
}

// The boolean operation of two sets of boundaries (even-odd within each), written back.
using TContours = std::vector<std::vector<TRecorder::TOp>>;
TContours RunPipeline(const std::vector<TBoundary>& a, const std::vector<TBoundary>& b, std::int32_t op,
                      TApproxStore& store) {
  TExpressionFactory f;
  Input::TPath* pa = f.NewPath();
  pa->SetWindingRule(10);
  Input::TPath* pb = f.NewPath();
  pb->SetWindingRule(10);
  {
    TInputEngine ia(store, *pa), ib(store, *pb);
    for (const TBoundary& x : a) Feed(ia, x);
    for (const TBoundary& x : b) Feed(ib, x);
  }
  const TGraphOptions o = MapOptions();
  const std::unique_ptr<TGraph> g = BuildCurveGraph(f.Make(op, f.Leaf(pa), f.Leaf(pb)), store, &o);
  EXPECT_EQ(g->IntGraph() != nullptr, !gExactMap);
  TRecorder rec;
  struct TFilled : TCurveOutput {
    using TCurveOutput::TCurveOutput;
    bool on = false;
    void NewFill(std::int32_t fill) override { on = fill == 1; }
    void MoveTo(std::int32_t x, std::int32_t y) override {
      if (on) TCurveOutput::MoveTo(x, y);
    }
    void LineTo(std::int32_t x, std::int32_t y) override {
      if (on) TCurveOutput::LineTo(x, y);
    }
    void MoveToExact(const TRatPoint& p) override {
      if (on) TCurveOutput::MoveToExact(p);
    }
    void LineToExact(const TRatPoint& p) override {
      if (on) TCurveOutput::LineToExact(p);
    }
    void SegmentId(std::int32_t id, bool d) override {
      if (on) TCurveOutput::SegmentId(id, d);
    }
    void Close() override {
      if (on) TCurveOutput::Close();
    }
  } out(store, rec);
  g->Output(out);
  return rec.contours;
}

double DistanceToCurve(const Curve& c, const TDoublePoint& q) {
  double best = std::numeric_limits<double>::infinity();
  double bt = 0;
  for (int k = 0; k <= 400; ++k) {
    const TDoublePoint p = CurveApprox::BezierPoint(c, k / 400.0);
    const double d = std::hypot(p.x - q.x, p.y - q.y);
    if (d < best) {
      best = d;
      bt = k / 400.0;
    }
  }
  double lo = std::max(0.0, bt - 1 / 400.0), hi = std::min(1.0, bt + 1 / 400.0);
  for (int k = 0; k < 80; ++k) {
    const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
    const TDoublePoint p1 = CurveApprox::BezierPoint(c, m1), p2 = CurveApprox::BezierPoint(c, m2);
    if (std::hypot(p1.x - q.x, p1.y - q.y) < std::hypot(p2.x - q.x, p2.y - q.y))
      hi = m2;
    else
      lo = m1;
  }
  const TDoublePoint p = CurveApprox::BezierPoint(c, (lo + hi) / 2);
  return std::min(best, std::hypot(p.x - q.x, p.y - q.y));
}

double DistanceToPiece(const TPiece& piece, const TDoublePoint& q) {
  if (piece.points.size() == 4)
    return DistanceToCurve({piece.points[0], piece.points[1], piece.points[2], piece.points[3]}, q);
  const TDoublePoint a = piece.points.front(), b = piece.points.back();
  const double dx = b.x - a.x, dy = b.y - a.y, dd = dx * dx + dy * dy;
  const double t = dd == 0 ? 0 : std::clamp(((q.x - a.x) * dx + (q.y - a.y) * dy) / dd, 0.0, 1.0);
  return std::hypot(a.x + t * dx - q.x, a.y + t * dy - q.y);
}

// Four cubics around a circle.
TBoundary Circle(double cx, double cy, double r) {
  const double k = 0.5522847498 * r;
  return {{{{cx + r, cy}, {cx + r, cy + k}, {cx + k, cy + r}, {cx, cy + r}}},
          {{{cx, cy + r}, {cx - k, cy + r}, {cx - r, cy + k}, {cx - r, cy}}},
          {{{cx - r, cy}, {cx - r, cy - k}, {cx - k, cy - r}, {cx, cy - r}}},
          {{{cx, cy - r}, {cx + k, cy - r}, {cx + r, cy - k}, {cx + r, cy}}}};
}

TEST(CurveStoreTest, RefusesBadParametersAndIds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const auto& [scale, tol] :
       {std::pair{1.0, 0.0}, std::pair{1.0, -1.0}, std::pair{1.0, nan}, std::pair{0.0, 1.0}, std::pair{-2.0, 1.0},
        std::pair{nan, 1.0}, std::pair{1.0, std::numeric_limits<double>::infinity()}}) {
    EXPECT_THROW(TApproxStore(scale, tol), TApproxError) << scale << " " << tol;
  }
  TApproxStore s(10.0, 0.5);
  EXPECT_EQ(s.Lookup(0).kind, CurveApprox::TItem::kNone);
  EXPECT_THROW(s.Lookup(2), TApproxError);  // nothing issued yet
  EXPECT_THROW(s.Lookup(1), TApproxError);
  EXPECT_THROW(s.Lookup(0x60000000u), TApproxError);
  EXPECT_THROW(s.Lookup(0xC0000001u), TApproxError);
  const std::uint32_t id = s.AddSegment({0, 0}, {1, 1});
  EXPECT_EQ(id, 2u);
  EXPECT_EQ(s.Lookup(id).kind, CurveApprox::TItem::kSegment);
  EXPECT_THROW(s.Lookup(id + 1), TApproxError);
  const CurveApprox::TCurve* c = s.AddCurve({TDoublePoint{0, 0}, {1, 2}, {3, 2}, {4, 0}}, 5);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(s.Lookup(c->firstId + 4).piece, 5);
  EXPECT_THROW(s.Lookup(c->firstId + 5), TApproxError);
  // Rounding half away from zero, refusing what does not fit.
  EXPECT_EQ(s.ToInt({0.25, -0.25}).x, 3);
  EXPECT_EQ(s.ToInt({0.25, -0.25}).y, -3);
  EXPECT_THROW(s.ToInt({1e300, 0}), TApproxError);
  EXPECT_THROW(s.ToInt({nan, 0}), TApproxError);
  EXPECT_THROW(s.ToInt({0, 2147483647.0}), TApproxError);
  // A tiny tolerance caps the steps.
  TApproxStore fine(1e6, 1e-300);
  EXPECT_EQ(fine.StepsFor({TDoublePoint{0, 0}, {100, 200}, {300, 200}, {400, 0}}), CurveApprox::kMaxSteps);
  EXPECT_EQ(fine.StepsFor({TDoublePoint{0, 0}, {1, 0}, {2, 0}, {3, 0}}), 1);  // straight
  // Curves with NaN control points are refused at the input stage.
  Input::TStack stack;
  TSimpleElementAttribute attr;
  Input::TPath* p = stack.GetRoot()->NewPathElement(&attr, true);
  TInputEngine in(s, *p);
  in.Start(false);
  in.MoveTo(0, 0);
  EXPECT_THROW(in.CurveTo(nan, 1.0, 2.0, 3.0, 4.0, 5.0), TApproxError);
}

TEST(CurvePipelineTest, UncutCurveComesBackAsItsControlPoints) {
  OnBothMaps([&] {
    TApproxStore store(100.0, 0.25);
    const TBoundary shape{{{{0, 0}, {30, 60}, {70, 60}, {100, 0}}}, {{{100, 0}, {0, 0}}}};
    const TContours rec = RunPipeline({shape}, {}, TExpression::kOr, store);
    ASSERT_EQ(rec.size(), 1u);
    int curves = 0;
    for (const auto& op : rec[0]) {
      if (op.kind != 'C') continue;
      ++curves;
      const bool forward = op.p[2].x == 100;
      EXPECT_EQ(op.p[0].x, forward ? 30 : 70);
      EXPECT_EQ(op.p[0].y, 60);
      EXPECT_EQ(op.p[1].x, forward ? 70 : 30);
      EXPECT_EQ(op.p[1].y, 60);
      EXPECT_TRUE(op.p[2].x == 0 || op.p[2].x == 100);
      EXPECT_EQ(op.p[2].y, 0);
    }
    EXPECT_EQ(curves, 1);
    EXPECT_TRUE(rec[0][0].p[0].x == 0 || rec[0][0].p[0].x == 100);
  });
}

TEST(CurvePipelineTest, CutCurvesEndOnBothCurves) {
  OnBothMaps([&] {
    TApproxStore store(1000.0, 0.5);
    const TBoundary a = Circle(0, 0, 10), b = Circle(7, 3, 8);
    const double snap = 2.0 / store.Scale();
    for (std::int32_t op : {TExpression::kOr, TExpression::kAnd, TExpression::kXor}) {
      const TContours rec = RunPipeline({a}, {b}, op, store);
      ASSERT_FALSE(rec.empty()) << op;
      int cuts = 0;
      for (const auto& contour : rec) {
        for (const auto& o : contour) {
          const TDoublePoint end = o.kind == 'C' ? o.p[2] : o.p[0];
          double da = 1e300, db = 1e300;
          for (const TPiece& p : a) da = std::min(da, DistanceToPiece(p, end));
          for (const TPiece& p : b) db = std::min(db, DistanceToPiece(p, end));
          EXPECT_LE(std::min(da, db), 1e-9) << "vertex off the input";
          if (da < snap && db < snap) {
            ++cuts;
            EXPECT_LE(std::max(da, db), snap);
          }
        }
      }
      EXPECT_GE(cuts, 2) << op;
    }
  });
}

// CGAL's Bezier polygon files: a format line (DOUBLE or RATIONAL), the region count, then per
// region its boundary count, per boundary its curve count, per curve its control point count
// and the points.
std::vector<TBoundary> ReadBps(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string format;
  std::getline(in, format);
  auto number = [&]() {
    std::string t;
    in >> t;
    const auto slash = t.find('/');
    if (slash == std::string::npos) return std::stod(t);
    return std::stod(t.substr(0, slash)) / std::stod(t.substr(slash + 1));
  };
  std::vector<TBoundary> out;
  int regions = 0;
  in >> regions;
  for (int r = 0; r < regions && in; ++r) {
    int boundaries = 0;
    in >> boundaries;
    for (int b = 0; b < boundaries && in; ++b) {
      int curves = 0;
      in >> curves;
      TBoundary bd;
      for (int c = 0; c < curves && in; ++c) {
        int n = 0;
        in >> n;
        TPiece p;
        for (int k = 0; k < n; ++k) {
          const double x = number();
          p.points.push_back({x, number()});
        }
        if (p.points.size() == 4 || p.points.size() == 2)
          bd.push_back(p);
        else if (p.points.size() > 2)
          bd.push_back(TPiece{{p.points.front(), p.points.back()}});
      }
      if (!bd.empty()) out.push_back(bd);
    }
  }
  return out;
}

TEST(CurvePipelineTest, CgalBezierPolygonExamples) {
  OnBothMaps([&] {
    const std::filesystem::path dir = std::filesystem::path(QX_TESTDATA_DIR) / "planarmap" / "bezier";
    const std::pair<const char*, const char*> pairs[] = {{"input_0.bps", "input_1.bps"}, {"char_g.bps", "char_m.bps"}};
    for (const auto& [fa, fb] : pairs) {
      const auto a = ReadBps(dir / fa), b = ReadBps(dir / fb);
      ASSERT_FALSE(a.empty()) << fa;
      ASSERT_FALSE(b.empty()) << fb;
      double extent = 0;
      for (const auto* set : {&a, &b}) {
        for (const TBoundary& bd : *set) {
          for (const TPiece& p : bd) {
            for (const TDoublePoint& q : p.points) extent = std::max({extent, std::fabs(q.x), std::fabs(q.y)});
          }
        }
      }
      TApproxStore store(1e6 / extent, 0.5);
      for (std::int32_t op : {TExpression::kOr, TExpression::kAnd, TExpression::kAndNot}) {
        const TContours rec = RunPipeline(a, b, op, store);
        if (op != TExpression::kAnd) {
          EXPECT_FALSE(rec.empty()) << fa << " " << op;
        }
        std::size_t own = 0, vertices = 0;
        for (const auto& contour : rec) {
          for (const auto& o : contour) {
            const TDoublePoint end = o.kind == 'C' ? o.p[2] : o.p[0];
            double d = 1e300;
            for (const auto* set : {&a, &b}) {
              for (const TBoundary& bd : *set) {
                for (const TPiece& p : bd) d = std::min(d, DistanceToPiece(p, end));
              }
            }
            ++vertices;
            EXPECT_LE(d, 2.0 / store.Scale()) << fa << " op " << op;
            if (o.kind == 'C') {
              for (const auto* set : {&a, &b}) {
                for (const TBoundary& bd : *set) {
                  for (const TPiece& p : bd) {
                    if (p.points.size() != 4) continue;
                    auto eq = [](const TDoublePoint& u, const TDoublePoint& v) { return u.x == v.x && u.y == v.y; };
                    // Its own control points, in either direction.
                    if ((eq(p.points[1], o.p[0]) && eq(p.points[2], o.p[1]) && eq(p.points[3], o.p[2])) ||
                        (eq(p.points[2], o.p[0]) && eq(p.points[1], o.p[1]) && eq(p.points[0], o.p[2]))) {
                      ++own;
                    }
                  }
                }
              }
            }
          }
        }
        if (op == TExpression::kOr) {
          EXPECT_GT(own, 0u) << fa;
        }
        EXPECT_GT(vertices, 0u);
      }
    }
  });
}

// The assembled pipeline: input engines (optionally with a clip box), the map with the
// intersection engine over its exact map, the regions of fill 1 written back.
class TFillOne : public Query::TRegionSelector {
 public:
  bool Select(const Query::TRegion& r) const override {
    return !r.IsNull() && r.Fill() != nullptr && r.Fill()->index == 1;
  }
};

TContours RunAssembled(const std::vector<TBoundary>& a, const std::vector<TBoundary>& b, std::int32_t op,
                       TApproxStore& store, std::int32_t* intersections = nullptr,
                       const TDoublePoint* clipMin = nullptr, const TDoublePoint* clipMax = nullptr,
                       bool exact = false) {
  TExpressionFactory f;
  Input::TPath* pa = f.NewPath();
  pa->SetWindingRule(10);
  Input::TPath* pb = f.NewPath();
  pb->SetWindingRule(10);
  {
    TCurveInput ia(store, *pa, clipMin, clipMax), ib(store, *pb, clipMin, clipMax);
    for (const TBoundary& x : a) Feed(static_cast<TInputEngine&>(ia.Engine()), x);
    for (const TBoundary& x : b) Feed(static_cast<TInputEngine&>(ib.Engine()), x);
  }
  std::unique_ptr<TGraph> g;
  if (exact) {
    // The exact map kept and written: its chains run through the input points, edge by edge.
    TGraphOptions o;
    o.keepRational = true;
    o.mode = 0;
    g = BuildCurveGraph(f.Make(op, f.Leaf(pa), f.Leaf(pb)), store, &o);
  } else if (intersections != nullptr) {
    CurveApprox::TIntersectionEngine engine(store);
    const TGraphOptions o = MapOptions();
    g = BuildCurveGraph(f.Make(op, f.Leaf(pa), f.Leaf(pb)), store, &o, &engine);
    *intersections = engine.intersections;
  } else {
    const TGraphOptions o = MapOptions();
    g = BuildCurveGraph(f.Make(op, f.Leaf(pa), f.Leaf(pb)), store, &o);
  }
  TRecorder rec;
  WriteCurveRegions(*g, store, TFillOne(), rec);
  return rec.contours;
}

TEST(CurveEngineTest, CutCurvesMeetAtTheExactIntersection) {
  OnBothMaps([&] {
    TApproxStore store(1000.0, 0.5);
    const TBoundary a = Circle(0, 0, 10), b = Circle(7, 3, 8);
    for (std::int32_t op : {TExpression::kOr, TExpression::kAnd, TExpression::kXor}) {
      TApproxStore s(1000.0, 0.5);
      std::int32_t found = 0;
      const TContours rec = RunAssembled({a}, {b}, op, s, &found);
      EXPECT_GE(found, 2) << op;
      EXPECT_GE(s.SplitCount(), 2u);
      int cuts = 0;
      for (const auto& contour : rec) {
        for (const auto& o : contour) {
          const TDoublePoint end = o.kind == 'C' ? o.p[2] : o.p[0];
          double da = 1e300, db = 1e300;
          for (const TPiece& p : a) da = std::min(da, DistanceToPiece(p, end));
          for (const TPiece& p : b) db = std::min(db, DistanceToPiece(p, end));
          EXPECT_LE(std::min(da, db), 1e-9) << "vertex off the input";
          if (da < 1e-3 && db < 1e-3) {
            ++cuts;
            // On both curves, far inside the snap distance (2 units = 0.002 here).
            EXPECT_LE(std::max(da, db), 1e-7) << op;
          }
        }
      }
      EXPECT_GE(cuts, 2) << op;
    }
    // Two crossing lines: the exact line intersection, not the grid point (at a scale where the
    // snap distance, (tolerance + 1) x 2 / scale, is far below the triangles' size).
    TApproxStore lines(100.0, 0.5);
    const TBoundary t1{{{{0, 0}, {10.3, 0.1}}}, {{{10.3, 0.1}, {0.2, 7.7}}}, {{{0.2, 7.7}, {0, 0}}}};
    const TBoundary t2{{{{6.1, -3}, {6.4, 9.1}}}, {{{6.4, 9.1}, {-2, 2.2}}}, {{{-2, 2.2}, {6.1, -3}}}};
    std::int32_t found = 0;
    const TContours rec = RunAssembled({t1}, {t2}, TExpression::kAnd, lines, &found);
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_GE(found, 2);
    for (const auto& o : rec[0]) {
      double da = 1e300, db = 1e300;
      for (const TPiece& p : t1) da = std::min(da, DistanceToPiece(p, o.p[0]));
      for (const TPiece& p : t2) db = std::min(db, DistanceToPiece(p, o.p[0]));
      EXPECT_LE(std::min(da, db), 1e-12) << o.p[0].x << "," << o.p[0].y;
      if (da < 0.5 && db < 0.5) {
        EXPECT_LE(std::max(da, db), 1e-9) << o.p[0].x << "," << o.p[0].y;
      }
    }
    // Not recording: the engine does not run, the output is the map's own points.
    TApproxStore plain(1000.0, 0.5, false, false);
    const TContours flat = RunAssembled({a}, {b}, TExpression::kOr, plain);
    EXPECT_EQ(plain.SplitCount(), 0u);
    ASSERT_FALSE(flat.empty());
    for (const auto& o : flat[0]) EXPECT_NE(o.kind, 'C');
  });
}

TEST(CurveEngineTest, ExactMapGivesTheSameOutlinesAsTheRoundedOne) {
  const TBoundary a = Circle(0, 0, 10), b = Circle(7, 3, 8);
  for (std::int32_t op : {TExpression::kOr, TExpression::kAnd, TExpression::kXor}) {
    TApproxStore s1(1000.0, 0.5), s2(1000.0, 0.5);
    const TContours rounded = RunAssembled({a}, {b}, op, s1);
    const TContours exact = RunAssembled({a}, {b}, op, s2, nullptr, nullptr, nullptr, true);
    ASSERT_EQ(exact.size(), rounded.size()) << op;
    std::size_t cuts = 0, pieces = 0;
    for (const auto& contour : exact) {
      for (const auto& o : contour) {
        ++pieces;
        const TDoublePoint end = o.kind == 'C' ? o.p[2] : o.p[0];
        double da = 1e300, db = 1e300;
        for (const TPiece& p : a) da = std::min(da, DistanceToPiece(p, end));
        for (const TPiece& p : b) db = std::min(db, DistanceToPiece(p, end));
        EXPECT_LE(std::min(da, db), 1e-7) << "vertex off the input " << op;
        if (o.kind == 'C') ++cuts;
      }
    }
    // The curves come back as curves, not as the points of their approximation.
    std::size_t roundedPieces = 0;
    for (const auto& contour : rounded) roundedPieces += contour.size();
    EXPECT_GT(cuts, 0u) << op;
    EXPECT_LE(pieces, 2 * roundedPieces) << op;
  }
}

TEST(CurveEngineTest, ClipBoxKeepsTheShapeInside) {
  OnBothMaps([&] {
    // A circle of radius 10 clipped to the box [-5, 5]^2: inside the box the fill is the same.
    TApproxStore store(1000.0, 0.5);
    const TDoublePoint lo{-5, -5}, hi{5, 5};
    const TContours rec = RunAssembled({Circle(0, 0, 10)}, {}, TExpression::kOr, store, nullptr, &lo, &hi);
    ASSERT_EQ(rec.size(), 1u);
    for (const auto& o : rec[0]) {
      const TDoublePoint end = o.kind == 'C' ? o.p[2] : o.p[0];
      EXPECT_LE(std::max(std::fabs(end.x), std::fabs(end.y)), 5.0 + 1e-9);
    }
  });
}

// The engine of one assembled run, kept for its counts.
struct TEngineCounts {
  std::int32_t intersections = 0, fallbacks = 0, neighbourAttempts = 0;
};

TContours RunCounted(const std::vector<TBoundary>& a, const std::vector<TBoundary>& b, std::int32_t op,
                     TApproxStore& store, TEngineCounts& counts) {
  TExpressionFactory f;
  Input::TPath* pa = f.NewPath();
  pa->SetWindingRule(10);
  Input::TPath* pb = f.NewPath();
  pb->SetWindingRule(10);
  {
    TCurveInput ia(store, *pa), ib(store, *pb);
    for (const TBoundary& x : a) Feed(static_cast<TInputEngine&>(ia.Engine()), x);
    for (const TBoundary& x : b) Feed(static_cast<TInputEngine&>(ib.Engine()), x);
  }
  CurveApprox::TIntersectionEngine engine(store);
  const TGraphOptions o = MapOptions();
  const auto g = BuildCurveGraph(f.Make(op, f.Leaf(pa), f.Leaf(pb)), store, &o, &engine);
  counts.intersections = engine.intersections;
  counts.fallbacks = engine.fallbacks;
  for (int k = 1; k <= 24; ++k) counts.neighbourAttempts += engine.AttemptsUsed(k);
  TRecorder rec;
  WriteCurveRegions(*g, store, TFillOne(), rec);
  return rec.contours;
}

TEST(CurveEngineTest, CrossingsNearPieceBoundariesAreFoundOnTheCurve) {
  OnBothMaps([&] {
    // A circle of four cubics cut by thin triangles at many heights: some crossings fall where
    // the vertex entry's own piece does not hold the meeting, and the neighbouring entries do.
    const TBoundary circle = Circle(0, 0, 10);
    TEngineCounts total;
    for (int k = 0; k < 24; ++k) {
      const double y = -9.5 + 0.79 * k;
      const TBoundary tri{{{{-20, y}, {20, y + 0.013}}}, {{{20, y + 0.013}, {0, y + 3.1}}}, {{{0, y + 3.1}, {-20, y}}}};
      for (std::int32_t op : {TExpression::kAnd, TExpression::kXor}) {
        TApproxStore s(100.0, 0.5);
        TEngineCounts c;
        const TContours rec = RunCounted({circle}, {tri}, op, s, c);
        total.intersections += c.intersections;
        total.neighbourAttempts += c.neighbourAttempts;
        for (const auto& contour : rec) {
          for (const auto& o : contour) {
            const TDoublePoint end = o.kind == 'C' ? o.p[2] : o.p[0];
            double da = 1e300, db = 1e300;
            for (const TPiece& p : circle) da = std::min(da, DistanceToPiece(p, end));
            for (const TPiece& p : tri) db = std::min(db, DistanceToPiece(p, end));
            // Next to the circle's first point the circle edge's window ends at the start of its
            // input path, the crossing at the curve's end is no meeting strictly inside it, and
            // the vertex itself stands: within the snap distance of both inputs.
            const double snap = s.GetSnapDistance();
            if (std::hypot(end.x - 10, end.y) < snap && db < snap) {
              EXPECT_LE(std::max(da, db), snap) << "y " << y << " op " << op;
              continue;
            }
            EXPECT_LE(std::min(da, db), 1e-9) << "y " << y << " op " << op;
            if (da < 0.005 && db < 0.005) {
              EXPECT_LE(std::max(da, db), 1e-7) << "y " << y << " op " << op;
            }
          }
        }
      }
    }
    EXPECT_GT(total.intersections, 0);
  });
}

TEST(CurveEngineTest, NeighbouringEntriesHoldTheMeetingWhenTheVertexEntryDoesNot) {
  OnBothMaps([&] {
    // Edge 0 runs along five input segments of the x axis, its vertex at 0.9 on the third; the
    // crossing edge meets the fourth. The chains' own entries miss; the first neighbouring
    // attempt (the primary chain one entry toward its nearer end) finds the exact point.
    TApproxStore s(1.0, 0.5);
    GeoMapper::TEdgeEnd e0, e1;
    for (int k = 0; k < 5; ++k) e0.ids[k] = s.AddSegment({100.0 * k, 0}, {100.0 * (k + 1), 0});
    e0.vertexIndex = 2;
    e0.vertexParameter = 0.999;
    const std::uint32_t cross = s.AddSegment({303.5, -50}, {303.5, 50});
    e1.ids[2] = cross;
    e1.firstIndex = e1.lastIndex = e1.vertexIndex = 2;
    e1.vertexParameter = 0.5;
    e0.next = &e1;
    CurveApprox::TIntersectionEngine engine(s);
    const ADT::TIntPoint v{300, 0};
    ASSERT_TRUE(engine.ResolveVertex(&e0, &v, nullptr));
    EXPECT_EQ(engine.intersections, 1);
    EXPECT_EQ(engine.AttemptsUsed(0), 0);
    EXPECT_EQ(engine.AttemptsUsed(1), 1);
    EXPECT_TRUE(e0.done && e1.done);
    // Edge 0 meets the crossing on the entry after its vertex entry: a chain of the vertex entry
    // and a split of the next one, from the vertex entry on. The crossing edge: a split of its
    // own entry. Both end at the exact crossing.
    CurveApprox::TSegmentRef r0, r1;
    CurveApprox::ResolveId(r0, s, e0.resultId, true);
    CurveApprox::ResolveId(r1, s, e1.resultId, true);
    EXPECT_EQ(r0.kind, CurveApprox::kKindChain);
    EXPECT_EQ(e0.resultIndex, 2);
    EXPECT_EQ(r1.kind, CurveApprox::kKindSplit);
    EXPECT_EQ(e1.resultIndex, 2);
    for (const CurveApprox::TSegmentRef* r : {&r0, &r1}) {
      const TDoublePoint* p = CurveApprox::RefEndPoint(*r, true);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->x, 303.5);
      EXPECT_EQ(p->y, 0.0);
    }
    // The chain starts where edge 0's vertex entry starts, the split where the crossing starts.
    EXPECT_EQ(CurveApprox::RefEndPoint(r0, false)->x, 200.0);
    EXPECT_EQ(CurveApprox::RefEndPoint(r1, false)->y, -50.0);
    // An identifier this store never issued gives the engine nothing to work from: the vertex
    // itself stands.
    GeoMapper::TEdgeEnd f0 = e0, f1 = e1;
    f0.ids[2] = f0.ids[3] = f0.ids[1] = 0x5000000u;
    f0.next = &f1;
    f0.done = f1.done = false;
    CurveApprox::TIntersectionEngine other(s);
    ASSERT_TRUE(other.ResolveVertex(&f0, &v, nullptr));
    EXPECT_EQ(other.fallbacks, 1);
  });
}

TEST(CurveEngineTest, OverlapsRunningTheSameWayFallBackToTheVertex) {
  OnBothMaps([&] {
    // Two squares sharing part of one side, both counter-clockwise: along the shared piece the
    // sides overlap the same way, so no single meeting point exists there; the output still
    // lies on the input.
    const TBoundary s1{{{{0, 0}, {10, 0}}}, {{{10, 0}, {10, 10}}}, {{{10, 10}, {0, 10}}}, {{{0, 10}, {0, 0}}}};
    const TBoundary s2{{{{5, 0.0}, {15, 0.0}}}, {{{15, 0}, {15, 7.3}}}, {{{15, 7.3}, {5, 7.3}}}, {{{5, 7.3}, {5, 0}}}};
    for (std::int32_t op : {TExpression::kOr, TExpression::kAnd, TExpression::kXor}) {
      TApproxStore s(10.0, 0.5);
      TEngineCounts c;
      const TContours rec = RunCounted({s1}, {s2}, op, s, c);
      ASSERT_FALSE(rec.empty()) << op;
      for (const auto& contour : rec) {
        for (const auto& o : contour) {
          double da = 1e300, db = 1e300;
          for (const TPiece& p : s1) da = std::min(da, DistanceToPiece(p, o.p[0]));
          for (const TPiece& p : s2) db = std::min(db, DistanceToPiece(p, o.p[0]));
          EXPECT_LE(std::min(da, db), 1e-12) << op << " " << o.p[0].x << "," << o.p[0].y;
        }
      }
    }
  });
}

// An output interface that keeps what reaches it, in user units.
class TInterfaceRecorder : public CurveApprox::TOutputInterface {
 public:
  using CurveApprox::TOutputInterface::LineTo;
  using CurveApprox::TOutputInterface::MoveTo;
  using CurveApprox::TOutputInterface::TOutputInterface;
  void NewRegion(bool) override { ++regions; }
  void MoveTo(double x, double y) override { ops.push_back({'M', {{x, y}}}); }
  void LineTo(double x, double y) override { ops.push_back({'L', {{x, y}}}); }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
    ops.push_back({'C', {{x1, y1}, {x2, y2}, {x3, y3}}});
  }
  void CloseContour() override { ops.push_back({'Z', {}}); }
  std::vector<TRecorder::TOp> ops;
  int regions = 0;
};

TEST(CurveOutputInterfaceTest, TheMapsOutputComesBackInUserUnits) {
  OnBothMaps([&] {
    const TBoundary shape{{{{0, 0}, {30, 60}, {70, 60}, {100, 0}}}, {{{100, 0}, {0, 0}}}};
    for (const bool recording : {true, false}) {
      TApproxStore store(100.0, 0.25, false, recording);
      TExpressionFactory f;
      Input::TPath* pa = f.NewPath();
      pa->SetWindingRule(10);
      {
        TCurveInput in(store, *pa);
        Feed(static_cast<TInputEngine&>(in.Engine()), shape);
      }
      const TGraphOptions o = MapOptions();
      const auto g = BuildCurveGraph(f.Leaf(pa), store, &o);
      TInterfaceRecorder out(store);
      g->Output(out);
      EXPECT_GE(out.regions, 1);
      ASSERT_FALSE(out.ops.empty());
      EXPECT_EQ(out.ops.front().kind, 'M');
      EXPECT_EQ(out.ops.back().kind, 'Z');
      int curves = 0, lines = 0;
      for (const auto& op : out.ops) {
        curves += op.kind == 'C';
        lines += op.kind == 'L';
        if (op.kind == 'C') {
          // The uncut curve as its own control points.
          EXPECT_TRUE(op.p[0].y == 60 && op.p[1].y == 60 && op.p[2].y == 0);
        }
        if (op.kind == 'M' || op.kind == 'L') {
          // User units: inside the shape's box.
          EXPECT_GE(op.p[0].x, -0.01);
          EXPECT_LE(op.p[0].x, 100.01);
          EXPECT_LE(op.p[0].y, 45.01);
        }
      }
      if (recording) {
        EXPECT_EQ(curves, 1);
      } else {
        // Without records the map's own vertices come back as lines.
        EXPECT_EQ(curves, 0);
        EXPECT_GT(lines, 10);
      }
    }
  });
}

TEST(CurveEngineTest, CgalBezierPolygonExamplesThroughTheEngine) {
  OnBothMaps([&] {
    const std::filesystem::path dir = std::filesystem::path(QX_TESTDATA_DIR) / "planarmap" / "bezier";
    const std::pair<const char*, const char*> pairs[] = {{"input_0.bps", "input_1.bps"}, {"char_g.bps", "char_m.bps"}};
    for (const auto& [fa, fb] : pairs) {
      const auto a = ReadBps(dir / fa), b = ReadBps(dir / fb);
      double extent = 0;
      for (const auto* set : {&a, &b}) {
        for (const TBoundary& bd : *set) {
          for (const TPiece& p : bd) {
            for (const TDoublePoint& q : p.points) extent = std::max({extent, std::fabs(q.x), std::fabs(q.y)});
          }
        }
      }
      for (std::int32_t op : {TExpression::kOr, TExpression::kAnd, TExpression::kAndNot}) {
        TApproxStore store(1e6 / extent, 0.5);
        std::int32_t found = 0;
        const TContours rec = RunAssembled(a, b, op, store, &found);
        if (op != TExpression::kAnd) {
          EXPECT_FALSE(rec.empty()) << fa << " " << op;
        }
        // The operands cross: the engine finds exact meetings.
        if (op == TExpression::kOr) {
          EXPECT_GT(found, 0) << fa;
        }
        const double snap = 2.0 / store.Scale();
        for (const auto& contour : rec) {
          for (const auto& o : contour) {
            const TDoublePoint end = o.kind == 'C' ? o.p[2] : o.p[0];
            double da = 1e300, db = 1e300;
            for (const TBoundary& bd : a) {
              for (const TPiece& p : bd) da = std::min(da, DistanceToPiece(p, end));
            }
            for (const TBoundary& bd : b) {
              for (const TPiece& p : bd) db = std::min(db, DistanceToPiece(p, end));
            }
            EXPECT_LE(std::min(da, db), snap) << fa << " op " << op;
            // A cut between the two operands lies on both.
            if (da < snap && db < snap) {
              EXPECT_LE(std::max(da, db), 1e-3 * snap) << fa << " op " << op;
            }
          }
        }
      }
    }
  });
}

}  // namespace

namespace {

TEST(CurveEngineTest, EveryStrategyRecordsTheEdgeEnds) {
  // A shared input corner: each edge end gets a split ending at the stored corner, exact.
  {
    TApproxStore s(10.0, 0.5);
    GeoMapper::TEdgeEnd e0, e1;
    e0.ids[2] = s.AddSegment({0, 0}, {5.05, 5.05});
    e1.ids[2] = s.AddSegment({10, 0}, {5.05, 5.05});
    for (GeoMapper::TEdgeEnd* e : {&e0, &e1}) e->firstIndex = e->lastIndex = 2;
    e0.next = &e1;
    CurveApprox::TIntersectionEngine engine(s);
    const ADT::TIntPoint v{51, 51};
    ASSERT_TRUE(engine.ResolveVertex(&e0, &v, nullptr));
    EXPECT_EQ(engine.commonPoints, 1);
    for (const GeoMapper::TEdgeEnd* e : {&e0, &e1}) {
      const CurveApprox::TSplit* split = s.SplitOf(e->resultId);
      ASSERT_NE(split, nullptr);
      EXPECT_TRUE(e->done);
      EXPECT_EQ(e->resultIndex, 2);
      EXPECT_EQ(split->exact, 1);
      EXPECT_EQ(split->end->x, 5.05);
      EXPECT_EQ(split->end->y, 5.05);
      EXPECT_EQ(split->endParameter, 1.0);
    }
  }
  // Collinear segments overlapping the same way: no single meeting point, the vertex stands,
  // clamped into both segments' boxes, and the splits are not exact (straight in the output).
  {
    TApproxStore s(1.0, 0.5);
    GeoMapper::TEdgeEnd e0, e1;
    e0.ids[2] = s.AddSegment({0, 0}, {10, 0});
    e1.ids[2] = s.AddSegment({2, 0}, {12, 0});
    for (GeoMapper::TEdgeEnd* e : {&e0, &e1}) {
      e->firstIndex = e->lastIndex = 2;
      e->vertexParameter = 0.5;
    }
    e0.next = &e1;
    CurveApprox::TIntersectionEngine engine(s);
    const ADT::TIntPoint v{20, 3};
    ASSERT_TRUE(engine.ResolveVertex(&e0, &v, nullptr));
    EXPECT_EQ(engine.fallbacks, 1);
    for (const GeoMapper::TEdgeEnd* e : {&e0, &e1}) {
      const CurveApprox::TSplit* split = s.SplitOf(e->resultId);
      ASSERT_NE(split, nullptr);
      EXPECT_EQ(split->exact, 0);
      EXPECT_EQ(split->end->x, 10.0);
      EXPECT_EQ(split->end->y, 0.0);
    }
    // Without a vertex nothing can stand in.
    GeoMapper::TEdgeEnd f0 = e0, f1 = e1;
    f0.next = &f1;
    f0.done = f1.done = false;
    EXPECT_FALSE(engine.ResolveVertex(&f0, nullptr, nullptr));
  }
  // Collinear segments overlapping against each other: the expected points must lie within the
  // snap distance (3 here) of each other. These lie 2.4 apart in each coordinate, 3.39 apart in
  // all: no exact answer, the vertex stands.
  {
    TApproxStore s(1.0, 0.5);
    ASSERT_EQ(s.GetSnapDistance(), 3.0);
    GeoMapper::TEdgeEnd e0, e1;
    e0.ids[2] = s.AddSegment({0, 0}, {20, 20});
    e1.ids[2] = s.AddSegment({24, 24}, {4, 4});
    for (GeoMapper::TEdgeEnd* e : {&e0, &e1}) e->firstIndex = e->lastIndex = 2;
    e0.vertexParameter = 0.25;  // (5, 5)
    e1.vertexParameter = 0.83;  // (7.4, 7.4)
    e0.next = &e1;
    CurveApprox::TIntersectionEngine engine(s);
    const ADT::TIntPoint v{6, 6};
    ASSERT_TRUE(engine.ResolveVertex(&e0, &v, nullptr));
    EXPECT_EQ(engine.intersections, 0);
    EXPECT_EQ(engine.fallbacks, 1);
    // Nearer than the snap distance, their midpoint is the exact answer.
    GeoMapper::TEdgeEnd f0 = e0, f1 = e1;
    f0.next = &f1;
    f0.done = f1.done = false;
    f1.vertexParameter = 0.9;  // (6, 6), 1.41 from (5, 5)
    ASSERT_TRUE(engine.ResolveVertex(&f0, &v, nullptr));
    EXPECT_EQ(engine.intersections, 1);
    const CurveApprox::TSplit* split = s.SplitOf(f0.resultId);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->exact, 1);
    EXPECT_NEAR(split->end->x, 5.5, 1e-12);
    EXPECT_NEAR(split->end->y, 5.5, 1e-12);
  }
  // The fallback from a rational vertex whose terms exceed the double range: each coordinate is
  // divided exactly enough, (3 * 2^1100 + 1) / (2^1100 + 1) close to 3.
  {
    TApproxStore s(1.0, 0.5);
    GeoMapper::TEdgeEnd e0, e1;
    e0.ids[2] = 7;  // no record: neither exact strategy applies
    e1.ids[2] = 9;
    e0.next = &e1;
    const ADT::TBigInt big = ADT::TBigInt::ShiftLeft(ADT::TBigInt(1), 1100);
    const ADT::TBigInt one(1);
    const ADT::TRatPoint rat(ADT::TBigInt(3) * big + one, big + one + one, big + one);
    CurveApprox::TIntersectionEngine engine(s);
    ASSERT_TRUE(engine.ResolveVertex(&e0, nullptr, &rat));
    EXPECT_EQ(engine.fallbacks, 1);
    const CurveApprox::TSplit* split = s.SplitOf(e0.resultId);
    ASSERT_NE(split, nullptr);
    EXPECT_NEAR(split->end->x, 3.0, 1e-12);
    EXPECT_NEAR(split->end->y, 1.0, 1e-12);
  }
  // Not recording: every edge end keeps its ids, result 0 at its vertex index.
  {
    TApproxStore s(1.0, 0.5, false, false);
    GeoMapper::TEdgeEnd e0, e1;
    e0.ids[2] = 7;
    e1.ids[2] = 9;
    e1.vertexIndex = 1;
    e0.next = &e1;
    CurveApprox::TIntersectionEngine engine(s);
    const ADT::TIntPoint v{0, 0};
    ASSERT_TRUE(engine.ResolveVertex(&e0, &v, nullptr));
    EXPECT_TRUE(e0.done && e1.done);
    EXPECT_EQ(e0.resultId, 0u);
    EXPECT_EQ(e1.resultId, 0u);
    EXPECT_EQ(e0.resultIndex, 2);
    EXPECT_EQ(e1.resultIndex, 1);
    EXPECT_EQ(s.SplitCount(), 0u);
  }
}

TEST(CurvePipelineTest, CutStraightEdgesComeBackAsSplitsBetweenExactPoints) {
  OnBothMaps([&] {
    // Two squares crossing: every vertex of the union is an input corner or the exact crossing of
    // two input sides, and the sides between come back straight.
    TApproxStore store(64.0, 0.5);
    const TBoundary s1{{{{0.1, 0.1}, {10.3, 0.1}}},
                       {{{10.3, 0.1}, {10.3, 10.7}}},
                       {{{10.3, 10.7}, {0.1, 10.7}}},
                       {{{0.1, 10.7}, {0.1, 0.1}}}};
    const TBoundary s2{{{{5.13, 3.3}, {15.2, 3.3}}},
                       {{{15.2, 3.3}, {15.2, 13.9}}},
                       {{{15.2, 13.9}, {5.13, 13.9}}},
                       {{{5.13, 13.9}, {5.13, 3.3}}}};
    const TContours rec = RunPipeline({s1}, {s2}, TExpression::kOr, store);
    ASSERT_EQ(rec.size(), 1u);
    std::vector<TDoublePoint> got;
    for (const auto& o : rec[0]) {
      EXPECT_NE(o.kind, 'C');
      got.push_back(o.p[0]);
    }
    // Input corners exactly; the crossings to the rounding of the line intersection.
    const TDoublePoint corners[] = {{0.1, 0.1}, {10.3, 0.1}, {15.2, 3.3}, {15.2, 13.9}, {5.13, 13.9}, {0.1, 10.7}};
    const TDoublePoint crossings[] = {{10.3, 3.3}, {5.13, 10.7}};
    EXPECT_EQ(got.size(), 9u);  // eight vertices and the return to the first
    for (const TDoublePoint& w : corners) {
      bool found = false;
      for (const TDoublePoint& g : got) found = found || (g.x == w.x && g.y == w.y);
      EXPECT_TRUE(found) << w.x << "," << w.y;
    }
    for (const TDoublePoint& w : crossings) {
      bool found = false;
      for (const TDoublePoint& g : got) found = found || std::hypot(g.x - w.x, g.y - w.y) < 1e-12;
      EXPECT_TRUE(found) << w.x << "," << w.y;
    }
    EXPECT_GE(store.SplitCount(), 4u);
  });
}

// Signed area and length of a written contour, its curves cut into many short lines.
void AreaAndLength(const std::vector<TRecorder::TOp>& c, double& area, double& length) {
  area = length = 0;
  if (c.empty()) return;
  TDoublePoint at = c.front().p[0];
  const TDoublePoint first = at;
  auto line = [&](const TDoublePoint& q) {
    area += (at.x * q.y - at.y * q.x) / 2;
    length += std::hypot(q.x - at.x, q.y - at.y);
    at = q;
  };
  for (std::size_t i = 1; i < c.size(); ++i) {
    const TRecorder::TOp& o = c[i];
    if (o.kind == 'L') {
      line(o.p[0]);
    } else if (o.kind == 'C') {
      const TDoublePoint p0 = at;
      for (int k = 1; k <= 64; ++k) {
        const double t = k / 64.0, u = 1 - t;
        const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
        line({b0 * p0.x + b1 * o.p[0].x + b2 * o.p[1].x + b3 * o.p[2].x,
              b0 * p0.y + b1 * o.p[0].y + b2 * o.p[1].y + b3 * o.p[2].y});
      }
    }
  }
  line(first);
}

// Curves written as their input's own control points, in either direction.
std::size_t OwnCurves(const TContours& rec, const std::vector<const TBoundary*>& inputs) {
  std::size_t n = 0;
  auto eq = [](const TDoublePoint& u, const TDoublePoint& v) { return u.x == v.x && u.y == v.y; };
  for (const auto& contour : rec) {
    for (const auto& o : contour) {
      if (o.kind != 'C') continue;
      for (const TBoundary* bd : inputs) {
        for (const TPiece& p : *bd) {
          if (p.points.size() == 4 &&
              ((eq(p.points[1], o.p[0]) && eq(p.points[2], o.p[1]) && eq(p.points[3], o.p[2])) ||
               (eq(p.points[2], o.p[0]) && eq(p.points[1], o.p[1]) && eq(p.points[0], o.p[2])))) {
            ++n;
          }
        }
      }
    }
  }
  return n;
}

// Seeded operands: circles, triangles and lenses (a line closed by a cubic) crossing each other.
TBoundary SeededShape(std::mt19937& rng, int kind) {
  std::uniform_real_distribution<double> at(-6.0, 6.0), size(3.0, 9.0);
  if (kind == 0) {
    const double x = at(rng), y = at(rng);
    return Circle(x, y, size(rng));
  }
  if (kind == 1) {
    const TDoublePoint a{at(rng), at(rng)}, b{at(rng) + 8, at(rng)}, c{at(rng), at(rng) + 8};
    return {{{a, b}}, {{b, c}}, {{c, a}}};
  }
  const TDoublePoint a{at(rng) - 6, at(rng)}, b{at(rng) + 6, at(rng)};
  const double h = size(rng);
  return {{{a, b}}, {{b, {b.x - 2, b.y + h}, {a.x + 2, a.y + h}, a}}};
}

TEST(CurvePipelineTest, IntegerBuildMatchesTheExactBuildWithinTheSnapDistance) {
  const std::int32_t ops[] = {TExpression::kOr, TExpression::kAnd, TExpression::kXor, TExpression::kAndNot};
  std::size_t cutsSeen = 0;
  std::vector<std::uint32_t> seeds(64);
  std::iota(seeds.begin(), seeds.end(), 0u);
  // Seed 718: a side of one operand nearly along a side of the other; the rounding pinches a
  // region into two at a grid point, whose contours leave a run of stacked copies away from its
  // geometry's start.
  seeds.push_back(718);
  for (const std::uint32_t seed : seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const TBoundary a = SeededShape(rng, static_cast<int>(seed % 3));
    const TBoundary b = SeededShape(rng, static_cast<int>((seed / 3) % 3));
    const std::int32_t op = ops[seed % 4];
    const double scale = seed % 2 == 0 ? 1000.0 : 100.0;
    TApproxStore si(scale, 0.5), se(scale, 0.5);
    const double snap = si.GetSnapDistance();
    gExactMap = false;
    const TContours integer = RunPipeline({a}, {b}, op, si);
    gExactMap = true;
    const TContours exact = RunPipeline({a}, {b}, op, se);
    gExactMap = false;
    if (seed != 718) {
      ASSERT_EQ(integer.size(), exact.size());
    }
    // The same area, to within the snap distance along the boundary.
    double ai = 0, ae = 0, length = 0;
    for (const auto& c : integer) {
      double x = 0, l = 0;
      AreaAndLength(c, x, l);
      ai += x;
    }
    for (const auto& c : exact) {
      double x = 0, l = 0;
      AreaAndLength(c, x, l);
      ae += x;
      length += l;
    }
    EXPECT_LE(std::fabs(ai - ae), length * snap) << ai << " " << ae;
    // Every vertex on the input; every cut of the exact build is a cut of the integer build,
    // within the snap distance, on both curves.
    std::vector<TDoublePoint> cuts;
    for (const auto& c : integer) {
      TDoublePoint at = c.front().p[0];
      for (const auto& o : c) {
        const TDoublePoint end = o.kind == 'C' ? o.p[2] : o.p[0];
        if (o.kind == 'L') {
          // A line runs along the input: its middle on it too.
          const TDoublePoint m{(at.x + end.x) / 2, (at.y + end.y) / 2};
          double d = 1e300;
          for (const TBoundary* bd : {&a, &b}) {
            for (const TPiece& p : *bd) d = std::min(d, DistanceToPiece(p, m));
          }
          EXPECT_LE(d, snap) << "line to " << end.x << "," << end.y;
        }
        at = end;
        double da = 1e300, db = 1e300;
        for (const TPiece& p : a) da = std::min(da, DistanceToPiece(p, end));
        for (const TPiece& p : b) db = std::min(db, DistanceToPiece(p, end));
        EXPECT_LE(std::min(da, db), snap) << end.x << "," << end.y;
        if (da <= snap && db <= snap) cuts.push_back(end);
      }
    }
    for (const auto& c : exact) {
      for (const auto& o : c) {
        const TDoublePoint end = o.kind == 'C' ? o.p[2] : o.p[0];
        double da = 1e300, db = 1e300;
        for (const TPiece& p : a) da = std::min(da, DistanceToPiece(p, end));
        for (const TPiece& p : b) db = std::min(db, DistanceToPiece(p, end));
        if (da > 1e-6 || db > 1e-6) continue;
        ++cutsSeen;
        double best = 1e300;
        for (const TDoublePoint& q : cuts) best = std::min(best, std::hypot(q.x - end.x, q.y - end.y));
        EXPECT_LE(best, snap) << "cut " << end.x << "," << end.y;
      }
    }
    // Curves that nothing cuts come back whole from both.
    EXPECT_EQ(OwnCurves(integer, {&a, &b}), OwnCurves(exact, {&a, &b}));
  }
  EXPECT_GT(cutsSeen, 64u);
}

TEST(CurvePipelineTest, ACornerRoundedOntoASideComesBackOnTheInput) {
  // A triangle's apex less than half a cell below a square's side: on the grid it lies on the
  // side, whose run the contours leave there; no engine strategy holds, and the vertex placed
  // in the boxes of the straight segments stands on both builds.
  const TBoundary square{{{{0, 0}, {10, 0}}}, {{{10, 0}, {10, 10}}}, {{{10, 10}, {0, 10}}}, {{{0, 10}, {0, 0}}}};
  const TBoundary tri{{{{3, -5}, {7, -5}}}, {{{7, -5}, {5.004, -0.003}}}, {{{5.004, -0.003}, {3, -5}}}};
  for (std::int32_t op : {TExpression::kOr, TExpression::kXor}) {
    TApproxStore si(100.0, 0.5), se(100.0, 0.5);
    const double snap = si.GetSnapDistance();
    gExactMap = false;
    const TContours integer = RunPipeline({square}, {tri}, op, si);
    gExactMap = true;
    const TContours exact = RunPipeline({square}, {tri}, op, se);
    gExactMap = false;
    double ai = 0, ae = 0, length = 0;
    for (const auto& c : integer) {
      double x = 0, l = 0;
      AreaAndLength(c, x, l);
      ai += x;
      // Every line lies on the input: its middle too.
      for (std::size_t k = 1; k < c.size(); ++k) {
        const TDoublePoint m{(c[k - 1].p[0].x + c[k].p[0].x) / 2, (c[k - 1].p[0].y + c[k].p[0].y) / 2};
        double d = 1e300;
        for (const TBoundary* b : {&square, &tri}) {
          for (const TPiece& p : *b) d = std::min(d, DistanceToPiece(p, m));
        }
        EXPECT_LE(d, snap) << op << " " << m.x << "," << m.y;
      }
    }
    for (const auto& c : exact) {
      double x = 0, l = 0;
      AreaAndLength(c, x, l);
      ae += x;
      length += l;
    }
    EXPECT_NEAR(std::fabs(ae), 110, 0.05) << op;
    EXPECT_LE(std::fabs(ai - ae), length * snap) << op;
  }
}

TEST(CurvePipelineTest, ACrossingRoundedOntoASideLeavesNoSpike) {
  // Two shallow sides cross a fifth of a cell below a square's side, far from where either
  // meets it: the rounding bends the square's side through the crossing's cell, and contours
  // leave its run there, away from its ends. Those runs go out through the map's vertices.
  const TBoundary square{{{{-1, 0}, {11, 0}}}, {{{11, 0}, {11, 5}}}, {{{11, 5}, {-1, 5}}}, {{{-1, 5}, {-1, 0}}}};
  const TBoundary t1{{{{0, -0.1}, {10, 0.1}}}, {{{10, 0.1}, {10, -0.3}}}, {{{10, -0.3}, {0, -0.1}}}};
  const TBoundary t2{{{{0, 0.1}, {10, -0.11}}}, {{{10, -0.11}, {0, -0.3}}}, {{{0, -0.3}, {0, 0.1}}}};
  for (std::int32_t op : {TExpression::kOr, TExpression::kAnd, TExpression::kXor, TExpression::kAndNot}) {
    TApproxStore si(100.0, 0.5), se(100.0, 0.5);
    const double snap = si.GetSnapDistance();
    gExactMap = false;
    const TContours integer = RunPipeline({square}, {t1, t2}, op, si);
    gExactMap = true;
    const TContours exact = RunPipeline({square}, {t1, t2}, op, se);
    gExactMap = false;
    double ai = 0, ae = 0, length = 0;
    for (const auto& c : integer) {
      double x = 0, l = 0;
      AreaAndLength(c, x, l);
      ai += x;
      for (std::size_t k = 1; k < c.size(); ++k) {
        const TDoublePoint m{(c[k - 1].p[0].x + c[k].p[0].x) / 2, (c[k - 1].p[0].y + c[k].p[0].y) / 2};
        double d = 1e300;
        for (const TBoundary* b : {&square, &t1, &t2}) {
          for (const TPiece& p : *b) d = std::min(d, DistanceToPiece(p, m));
        }
        EXPECT_LE(d, snap) << op << " " << m.x << "," << m.y;
      }
    }
    for (const auto& c : exact) {
      double x = 0, l = 0;
      AreaAndLength(c, x, l);
      ae += x;
      length += l;
    }
    EXPECT_LE(std::fabs(ai - ae), length * snap) << op << " " << ai << " " << ae;
  }
}

TEST(CurvePipelineTest, SnapRoundingHandsOutTheExactMapWithTheCurves) {
  // Snap rounding rebuilds the integer map from the input segments, which keeps none of the
  // engine's answers: the exact map is built and handed out instead, the engine counted once.
  const TBoundary a = Circle(0, 0, 10), b = Circle(7, 3, 8);
  TApproxStore s1(1000.0, 0.5), s2(1000.0, 0.5);
  const auto build = [&](TApproxStore& store, const TGraphOptions& o, CurveApprox::TIntersectionEngine& engine) {
    TExpressionFactory f;
    Input::TPath* pa = f.NewPath();
    pa->SetWindingRule(10);
    Input::TPath* pb = f.NewPath();
    pb->SetWindingRule(10);
    {
      TInputEngine ia(store, *pa), ib(store, *pb);
      Feed(ia, a);
      Feed(ib, b);
    }
    auto g = BuildCurveGraph(f.Make(TExpression::kXor, f.Leaf(pa), f.Leaf(pb)), store, &o, &engine);
    TRecorder rec;
    WriteCurveRegions(*g, store, TFillOne(), rec);
    return std::make_pair(std::move(g), rec.contours);
  };
  TGraphOptions snap;
  snap.roundAlongMap = false;
  TGraphOptions exact;
  exact.keepRational = true;
  exact.mode = 0;
  CurveApprox::TIntersectionEngine e1(s1), e2(s2);
  const auto [g1, r1] = build(s1, snap, e1);
  const auto [g2, r2] = build(s2, exact, e2);
  EXPECT_EQ(g1->IntGraph(), nullptr);
  EXPECT_NE(g1->RatGraph(), nullptr);
  EXPECT_EQ(e1.intersections, e2.intersections);
  EXPECT_EQ(e1.commonPoints, e2.commonPoints);
  EXPECT_EQ(r1.size(), r2.size());
  EXPECT_EQ(OwnCurves(r1, {&a, &b}), OwnCurves(r2, {&a, &b}));
}

}  // namespace

namespace {

TEST(CurveOutputInterfaceTest, TheRedirecterHandsOnCurvesAndClosesButNoOpenEnds) {
  TApproxStore store(10.0, 0.5);
  TInterfaceRecorder out(store);
  CurveApprox::TInterfaceRedirecter r(out);
  r.Start(true);
  r.MoveTo(1.0, 2.0);
  r.SegmentId(5, true);
  r.LineTo(3.0, 4.0);
  r.CurveTo(5.0, 6.0, 7.0, 8.0, 9.0, 10.0);
  r.EndOpen();
  EXPECT_TRUE(r.IsOpen());
  r.Start(false);
  r.MoveTo(0.0, 0.0);
  r.EndClose();
  std::string kinds;
  for (const auto& op : out.ops) kinds += op.kind;
  EXPECT_EQ(kinds, "MLCMZ");
  EXPECT_EQ(out.ops[2].p[2].x, 9.0);
  // Rational vertices that are not grid points reach the subclass at their exact value over
  // the scale: a map contour through (1/3, 0) and segments without records.
  TInterfaceRecorder exact(store);
  exact.MoveToExact(GeoMapper::TRatPoint{ADT::TBigInt(1), ADT::TBigInt(0), ADT::TBigInt(3)});
  exact.SegmentId(0, true);
  exact.LineTo(20, 0);
  exact.SegmentId(0, true);
  exact.LineTo(20, 20);
  exact.SegmentId(0, true);
  exact.LineToExact(GeoMapper::TRatPoint{ADT::TBigInt(1), ADT::TBigInt(0), ADT::TBigInt(3)});
  exact.Close();
  kinds.clear();
  for (const auto& op : exact.ops) kinds += op.kind;
  EXPECT_EQ(kinds, "MLLLZ");
  EXPECT_EQ(exact.ops[0].p[0].x, 2.0);  // the end of the first line: (20, 0) / 10
  EXPECT_DOUBLE_EQ(exact.ops[2].p[0].x, 1.0 / 30);
}

}  // namespace
