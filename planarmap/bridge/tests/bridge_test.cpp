// The planar-map bridge on kernel objects: the operation table and its settings, the boolean
// operations against the inputs' winding numbers at random points and the area identities,
// curves kept as curves, the box prefilter, the chunked union, bad coordinates as kernel
// errors; the merges against a painting oracle at random points, the split's three region
// sets covering a and b, the merge time line, and a cancel at every progress step.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ADT/Exception.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "bridge/gma2quor.h"
#include "bridge/quor2gma.h"
#include "bridge/quor2gma_attr.h"
#include "bridge/quor2gma_factory.h"
#include "bridge/quor2gma_progress.h"
#include "bridge/quor2gma_stack.h"
#include "compositing/vigeval.h"
#include "compositing/worktime.h"
#include "model/ctdef.h"
#include "libgro/ctmgr.h"
#include "compositing/cttools.h"
#include "containers/sgenlist.h"
#include "geometry/kglue.h"
#include "bridge_test_util.h"
#include "kernel_test_util.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/blendobj.h"
#include "model/bxo.h"
#include "model/layer.h"
#include "model/libobj.h"
#include "model/refobj.h"
#include "model/smallobj.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctxt.h"
#include "model/ink.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/patdef.h"
#include "geometry/blendcomp.h"
#include "geometry/cnotools.h"
#include "model/superclass.h"
#include "model/tags.h"
#include "model/xlib.h"
#include "model/vigpai.h"
#include "tools/contour.h"
#include "tools/objgroup.h"
#include "tools/objtools.h"
#include "tools/selection.h"
#include "tools/solid.h"

namespace {

struct P {
  double x, y;
};
using Ring = std::vector<P>;  // a closed polygon, flattened

class Bridge : public KernelTest {
 protected:
  void SetUp() override {
    KERNEL_setup_classes();
    QUOR2GMA_Settings() = QUOR2GMA_TSettings{};
  }
  void TearDown() override {
    QUOR2GMA_Settings() = QUOR2GMA_TSettings{};
    WT_set_hooks(nullptr);
  }
};

// ---------------------------------------------------------------- kernel objects

OBJ* Contour(const Ring& r) {
  OBJ* c = CNT_new_curve();
  CNT_moveto(c, LWQ_FPoint{static_cast<float>(r[0].x), static_cast<float>(r[0].y)});
  for (std::size_t i = 1; i < r.size(); ++i)
    CNT_lineto(c, LWQ_FPoint{static_cast<float>(r[i].x), static_cast<float>(r[i].y)});
  CNT_close(c);
  return c;
}

OBJ* Object(const std::vector<Ring>& rings, int fillRule = 0) {
  OBJ* o = CNTOBJ_new();
  for (const Ring& r : rings) CNTOBJ_append_contour(o, Contour(r));
  CNTOBJ_set_fill_rule(o, fillRule);
  return o;
}

Ring Star(double cx, double cy, double r1, double r2, int n, double turn) {
  Ring r;
  for (int i = 0; i < 2 * n; ++i) {
    const double a = turn + M_PI * i / n, rr = i % 2 == 0 ? r1 : r2;
    r.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
  }
  return r;
}

Ring Box(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// A circle of four cubics.
OBJ* Circle(double cx, double cy, double r) {
  const double k = 0.5522847498 * r;
  OBJ* c = CNT_new_curve();
  auto f = [](double x, double y) { return LWQ_FPoint{static_cast<float>(x), static_cast<float>(y)}; };
  CNT_moveto(c, f(cx + r, cy));
  CNT_curveto(c, f(cx + r, cy + k), f(cx + k, cy + r), f(cx, cy + r));
  CNT_curveto(c, f(cx - k, cy + r), f(cx - r, cy + k), f(cx - r, cy));
  CNT_curveto(c, f(cx - r, cy - k), f(cx - k, cy - r), f(cx, cy - r));
  CNT_curveto(c, f(cx + k, cy - r), f(cx + r, cy - k), f(cx + r, cy));
  CNT_close(c);
  OBJ* o = CNTOBJ_new();
  CNTOBJ_append_contour(o, c);
  return o;
}

// The closed contours of an object, cubics flattened finely.
std::vector<Ring> Rings(OBJ* o) {
  std::vector<Ring> out;
  OBJ_ITER it;
  OBJ_child_iter_first(&it, o);
  OBJ* c = nullptr;
  while (OBJ_child_iter_next(&it, &c)) {
    if (!CNT_is_closed(c)) continue;
    CNT_SEG_ITER si;
    CNT_seg_iter_init(&si, c);
    LWQ_FPoint p{};
    if (!CNT_seg_iter_point(&si, &p)) continue;
    Ring r{{p.x, p.y}};
    CNT_SEGMENT s;
    while (CNT_seg_iter_next(&si, &s)) {
      if (s.kind == 3) {
        for (int k = 1; k <= 64; ++k) {
          const double t = k / 64.0, u = 1 - t;
          const double x =
              u * u * u * s.p[0].x + 3 * u * u * t * s.p[1].x + 3 * u * t * t * s.p[2].x + t * t * t * s.p[3].x;
          const double y =
              u * u * u * s.p[0].y + 3 * u * u * t * s.p[1].y + 3 * u * t * t * s.p[2].y + t * t * t * s.p[3].y;
          r.push_back({x, y});
        }
      } else {
        r.push_back({s.p[1].x, s.p[1].y});
      }
    }
    out.push_back(r);
  }
  return out;
}

int Winding(const std::vector<Ring>& rings, P q) {
  int w = 0;
  for (const Ring& r : rings) {
    for (std::size_t i = 0; i < r.size(); ++i) {
      const P a = r[i], b = r[(i + 1) % r.size()];
      const double cross = (b.x - a.x) * (q.y - a.y) - (q.x - a.x) * (b.y - a.y);
      if (a.y <= q.y && b.y > q.y && cross > 0) ++w;
      if (a.y > q.y && b.y <= q.y && cross < 0) --w;
    }
  }
  return w;
}

bool Inside(const std::vector<Ring>& rings, P q, int rule) {
  const int w = Winding(rings, q);
  switch (rule) {
    case 1:
      return w != 0;
    case 2:
      return w < 0;
    case 3:
      return w > 0;
    default:
      return (w & 1) != 0;
  }
}

double Distance(const std::vector<Ring>& rings, P q) {
  double best = std::numeric_limits<double>::infinity();
  for (const Ring& r : rings) {
    for (std::size_t i = 0; i < r.size(); ++i) {
      const P a = r[i], b = r[(i + 1) % r.size()];
      const double dx = b.x - a.x, dy = b.y - a.y, dd = dx * dx + dy * dy;
      const double t = dd == 0 ? 0 : std::clamp(((q.x - a.x) * dx + (q.y - a.y) * dy) / dd, 0.0, 1.0);
      best = std::min(best, std::hypot(a.x + t * dx - q.x, a.y + t * dy - q.y));
    }
  }
  return best;
}

double Area(const std::vector<Ring>& rings) {
  double s = 0;
  for (const Ring& r : rings)
    for (std::size_t i = 0; i < r.size(); ++i) {
      const P a = r[i], b = r[(i + 1) % r.size()];
      s += a.x * b.y - b.x * a.y;
    }
  return std::fabs(s / 2);
}

SGL* List(const std::vector<OBJ*>& objects) {
  SGL* l = SGL_new_ptrlist();
  for (OBJ* o : objects) SGL_add_ptr(l, o);
  return l;
}

// ---------------------------------------------------------------- table and settings

TEST_F(Bridge, TableHoldsFourteenOperationsAndItsSettings) {
  const QUOR2GMA_TOperationTable* t = QUOR2GMA_GetOperations();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(QUOR2GMA_GetOperations(), t);
  EXPECT_EQ(t->difference, &QUOR2GMA_Difference);
  EXPECT_EQ(t->mergeToObjects, &QUOR2GMA_MergeToObjects);
  EXPECT_EQ(t->split, &QUOR2GMA_Split);
  EXPECT_EQ(t->setTolerance(0.5), 2.0);
  EXPECT_EQ(t->setTolerance(0.5), 0.5);
  EXPECT_EQ(t->setPrecision(100.0), 1000.0);
  EXPECT_EQ(QUOR2GMA_Settings().precision, 100.0);
}

// ---------------------------------------------------------------- boolean operations

struct Op {
  const char* name;
  OBJ* (*run)(OBJ*, OBJ*);
  bool (*inside)(bool, bool);
};
const Op kOps[] = {
    {"union", &QUOR2GMA_Union, [](bool a, bool b) { return a || b; }},
    {"intersection", &QUOR2GMA_Intersection, [](bool a, bool b) { return a && b; }},
    {"difference", &QUOR2GMA_Difference, [](bool a, bool b) { return a && !b; }},
    {"exclusive or", &QUOR2GMA_ExclusiveOr, [](bool a, bool b) { return a != b; }},
};

// Stars, holes, self-crossing polygons and a sliver of a polygon and its copy turned slightly.
std::vector<std::pair<std::vector<Ring>, std::vector<Ring>>> Cases(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<std::pair<std::vector<Ring>, std::vector<Ring>>> cases;
  for (int i = 0; i < 6; ++i) {
    cases.push_back(
        {{Star(50 + 20 * u(rng), 50, 40, 15, 5 + i, u(rng))}, {Star(60, 50 + 20 * u(rng), 35, 20, 7, u(rng))}});
  }
  cases.push_back({{Box(0, 0, 100, 100), Box(20, 20, 80, 80)}, {Box(50, -10, 120, 50)}});  // a hole
  Ring crossing;                                                                           // a self-crossing 16-gon
  for (int i = 0; i < 16; ++i) {
    const double a = 2 * M_PI * 7 * i / 16;
    crossing.push_back({50 + 45 * std::cos(a), 50 + 45 * std::sin(a)});
  }
  cases.push_back({{crossing}, {Box(30, 30, 90, 70)}});
  const Ring base = Star(50, 50, 40, 25, 8, 0);
  Ring turned;
  for (const P& p : base) {
    const double a = 1e-6, dx = p.x - 50, dy = p.y - 50;
    turned.push_back({50 + dx * std::cos(a) - dy * std::sin(a), 50 + dx * std::sin(a) + dy * std::cos(a)});
  }
  cases.push_back({{base}, {turned}});
  return cases;
}

TEST_F(Bridge, BooleanOperationsAgreeWithTheWindingNumbersAndAreas) {
  std::mt19937 rng(68);
  std::uniform_real_distribution<double> u(-20, 130);
  for (const auto& [ra, rb] : Cases(rng)) {
    OBJ* a = Object(ra);
    OBJ* b = Object(rb);
    double area[4] = {};
    for (int k = 0; k < 4; ++k) {
      const Op& op = kOps[k];
      OBJ* r = op.run(a, b);
      ASSERT_NE(r, nullptr);
      EXPECT_TRUE(OBJ_is_cntobj(r));
      const std::vector<Ring> rr = Rings(r);
      area[k] = Area(rr);
      int checked = 0;
      for (int i = 0; i < 400; ++i) {
        const P q{u(rng), u(rng)};
        if (Distance(ra, q) < 0.02 || Distance(rb, q) < 0.02 || Distance(rr, q) < 0.02) continue;
        ++checked;
        EXPECT_EQ(Inside(rr, q, 0), op.inside(Inside(ra, q, 0), Inside(rb, q, 0)))
            << op.name << " at " << q.x << ", " << q.y;
      }
      EXPECT_GT(checked, 200);
      OBJ_delete(&r);
    }
    // union = a + b - intersection, difference = a - intersection, xor = union - intersection,
    // within the grid's rounding along the boundaries.
    OBJ* na = QUOR2GMA_Normalize(a);
    OBJ* nb = QUOR2GMA_Normalize(b);
    const double aa = Area(Rings(na)), ab = Area(Rings(nb));
    const double tol = 0.5;
    EXPECT_NEAR(area[0], aa + ab - area[1], tol);
    EXPECT_NEAR(area[2], aa - area[1], tol);
    EXPECT_NEAR(area[3], area[0] - area[1], tol);
    OBJ_delete(&na);
    OBJ_delete(&nb);
    OBJ_delete(&a);
    OBJ_delete(&b);
  }
}

TEST_F(Bridge, EdgeCasesOfTheBooleanOperations) {
  OBJ* a = Object({Box(0, 0, 10, 10)});
  OBJ* touching = Object({Box(10, 0, 20, 10)});
  OBJ* r = QUOR2GMA_Intersection(a, touching);
  EXPECT_EQ(CNTOBJ_contour_count(r), 0) << "touching boxes do not intersect";
  OBJ_delete(&r);
  EXPECT_EQ(QUOR2GMA_Intersects(a, touching), 0);
  OBJ* overlapping = Object({Box(5, 5, 15, 15)});
  EXPECT_EQ(QUOR2GMA_Intersects(a, overlapping), 1);

  r = QUOR2GMA_Difference(a, a);
  EXPECT_EQ(CNTOBJ_contour_count(r), 0);
  OBJ_delete(&r);
  OBJ* empty = CNTOBJ_new();
  r = QUOR2GMA_Difference(a, empty);
  EXPECT_NEAR(Area(Rings(r)), 100, 1e-3);
  OBJ_delete(&r);

  // Open contours contribute nothing; a fill rule of 7 is even-odd.
  OBJ* open = CNTOBJ_new();
  OBJ* c = CNT_new_curve();
  CNT_moveto(c, LWQ_FPoint{0, 0});
  CNT_lineto(c, LWQ_FPoint{10, 0});
  CNT_lineto(c, LWQ_FPoint{10, 10});
  CNTOBJ_append_contour(open, c);
  r = QUOR2GMA_Normalize(open);
  EXPECT_EQ(CNTOBJ_contour_count(r), 0);
  OBJ_delete(&r);
  OBJ* twice = Object({Box(0, 0, 10, 10), Box(0, 0, 10, 10)}, 7);
  r = QUOR2GMA_Normalize(twice);
  EXPECT_EQ(CNTOBJ_contour_count(r), 0);
  OBJ_delete(&r);
  CNTOBJ_set_fill_rule(twice, 1);
  r = QUOR2GMA_Normalize(twice);
  EXPECT_NEAR(Area(Rings(r)), 100, 1e-3);
  OBJ_delete(&r);

  // Empty lists.
  SGL* none = List({});
  r = QUOR2GMA_UniteMembers(none);
  EXPECT_EQ(CNTOBJ_contour_count(r), 0);
  OBJ_delete(&r);
  r = QUOR2GMA_IntersectMembers(none);
  EXPECT_EQ(CNTOBJ_contour_count(r), 0);
  OBJ_delete(&r);
  EXPECT_EQ(QUOR2GMA_Contains(none, a), 0);
  SGL* one = List({overlapping});
  EXPECT_EQ(QUOR2GMA_Contains(one, a), 1);
  SGL_free_ptrlist(&none);
  SGL_free_ptrlist(&one);
  for (OBJ** o : {&a, &touching, &overlapping, &empty, &open, &twice}) OBJ_delete(o);
}

TEST_F(Bridge, CurvesComeBackAsCurves) {
  OBJ* a = Circle(0, 0, 10);
  OBJ* b = Circle(8, 0, 10);
  for (OBJ* r : {QUOR2GMA_Normalize(a), QUOR2GMA_Union(a, b), QUOR2GMA_Intersection(a, b)}) {
    EXPECT_TRUE(CNTOBJ_has_curve_contour(r));
    OBJ_delete(&r);
  }
  OBJ* n = QUOR2GMA_Normalize(a);
  EXPECT_NEAR(Area(Rings(n)), M_PI * 100, 0.1);
  OBJ_delete(&n);
  OBJ_delete(&a);
  OBJ_delete(&b);
}

TEST_F(Bridge, LargeUnionsAreChunked) {
  for (const auto& [n, graphs] : {std::pair{23, 1}, std::pair{24, 7}, std::pair{25, 6}}) {
    std::vector<OBJ*> members;
    for (int i = 0; i < n; ++i) members.push_back(Object({Box(i * 3.0, 0, i * 3.0 + 4, 4)}));
    SGL* list = List(members);
    QUOR2GMA_TExpressionFactory f(1000.0, 2.0);
    OBJ* r = f.Evaluate(f.UniteMembers(list));
    EXPECT_EQ(f.GraphCount(), graphs) << n;
    EXPECT_NEAR(Area(Rings(r)), (3.0 * (n - 1) + 4) * 4, 1e-2) << n;
    OBJ_delete(&r);
    OBJ* viaTable = QUOR2GMA_UniteMembers(list);
    EXPECT_EQ(CNTOBJ_contour_count(viaTable), 1);
    OBJ_delete(&viaTable);
    SGL_free_ptrlist(&list);
    for (OBJ*& o : members) OBJ_delete(&o);
  }
}

// The kernel error a call raises, 0 for none.
template <class F>
int CodeOf(F run) {
  try {
    run();
  } catch (const LWQ_EKernelError& e) {
    return e;
  } catch (const LWQ_TSystemException& e) {
    return e.code;
  }
  return 0;
}
int RaisedCode(OBJ* (*run)(OBJ*)) {
  return CodeOf([&] {
    OBJ* r = run(nullptr);
    OBJ_delete(&r);
  });
}

OBJ* gBad = nullptr;

TEST_F(Bridge, BadCoordinatesRaise4297AndLeaveTheArgument) {
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e30}) {
    gBad = Object({{{0, 0}, {10, 0}, {bad, 5}}});
    OBJ* other = Object({Box(0, 0, 10, 10)});
    const int before = CNT_count(gBad->first_child);
    EXPECT_EQ(RaisedCode([](OBJ*) { return gma_normalize(gBad); }), 4297) << bad;
    EXPECT_EQ(RaisedCode([](OBJ*) {
                OBJ* b = Object({Box(0, 0, 10, 10)});
                OBJ* r = nullptr;
                try {
                  r = gma_union(gBad, b);
                } catch (...) {
                  OBJ_delete(&b);
                  throw;
                }
                OBJ_delete(&b);
                return r;
              }),
              4297)
        << bad;
    EXPECT_EQ(CNT_count(gBad->first_child), before);
    OBJ_delete(&gBad);
    OBJ_delete(&other);
  }
}

// ---------------------------------------------------------------- merges and the split

struct Painted {
  std::vector<Ring> rings;
  PAINT_HANDLE* paint;
};

// A group of opaque painted stars and boxes, each with its own solid paint; children in order.
OBJ* Document(std::mt19937& rng, std::vector<Painted>& items, int n) {
  std::uniform_real_distribution<double> u(0, 1);
  OBJ* root = COMBI_new();
  for (int i = 0; i < n; ++i) {
    INK* ink = INK_create(nullptr, ("Ink " + std::to_string(i)).c_str());
    PAINT_HANDLE* h = SOLID_new_handle(ink, 1.0);
    std::vector<Ring> rings;
    if (i % 3 == 0)
      rings = {Box(10 * u(rng), 10 * u(rng), 40 + 50 * u(rng), 40 + 50 * u(rng))};
    else
      rings = {Star(30 + 40 * u(rng), 30 + 40 * u(rng), 30, 12, 5 + i % 4, u(rng))};
    OBJ* o = Object(rings);
    OBJ_append_attribute(o, FILLPAINT_new_with(h));
    OBJ_insert_last(root, o);
    items.push_back({rings, h});
  }
  return root;
}

using bridgetest::PaintOf;

// The painted pieces of a merge's result group: each piece's rings with its paint.
using Pieces = std::vector<std::pair<std::vector<Ring>, PAINT*>>;
Pieces PaintedPieces(OBJ* merged) {
  Pieces out;
  OBJ_ITER it;
  OBJ_child_iter_first(&it, merged);
  OBJ* piece = nullptr;
  while (OBJ_child_iter_next(&it, &piece)) {
    if (PaintOf(piece) != nullptr) out.push_back({Rings(piece), PaintOf(piece)});
  }
  return out;
}
// All rings of the painted pieces.
std::vector<Ring> PaintedRings(OBJ* merged) {
  std::vector<Ring> all;
  for (const auto& [rings, paint] : PaintedPieces(merged)) all.insert(all.end(), rings.begin(), rings.end());
  return all;
}

// The merged pieces at q show exactly the expected paint (nothing for null).
void ExpectOnePaint(const Pieces& out, P q, PAINT* expected) {
  std::vector<PAINT*> got;
  for (const auto& [rings, paint] : out)
    if (Inside(rings, q, 0)) got.push_back(paint);
  if (expected == nullptr) {
    EXPECT_TRUE(got.empty()) << q.x << ", " << q.y;
    return;
  }
  ASSERT_EQ(got.size(), 1u) << q.x << ", " << q.y;
  EXPECT_TRUE(PAINT_equal(got[0], expected)) << q.x << ", " << q.y;
}

TEST_F(Bridge, MergeToObjectsPaintsEveryRegionAsTheTopmostObject) {
  std::mt19937 rng(3668);
  std::uniform_real_distribution<double> u(-5, 105);
  for (int round = 0; round < 3; ++round) {
    std::vector<Painted> items;
    OBJ* root = Document(rng, items, 6);
    testing::internal::CaptureStdout();
    OBJ* merged = gma_merge_contours(root, nullptr);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("Elapsed merge time ", 0), 0u) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
    ASSERT_NE(merged, nullptr);
    ASSERT_TRUE(OBJ_is_combi(merged));
    const Pieces out = PaintedPieces(merged);
    int checked = 0;
    for (int i = 0; i < 600; ++i) {
      const P q{u(rng), u(rng)};
      bool near = false;
      for (const Painted& p : items) near = near || Distance(p.rings, q) < 0.02;
      if (near) continue;
      ++checked;
      // The first child is drawn last, on top of the others.
      PAINT* expected = nullptr;
      for (const Painted& p : items) {
        if (Inside(p.rings, q, 0)) {
          expected = p.paint->paint;
          break;
        }
      }
      ExpectOnePaint(out, q, expected);
    }
    EXPECT_GT(checked, 300);
    OBJ_delete(&merged);
    OBJ_delete(&root);
  }
}

// The paints a point shows from the top down: transparent ones, then the first opaque one.
struct Shown {
  std::vector<Ring> rings;
  PAINT* paint;
  bool transparent;
};

TEST_F(Bridge, MergesWalkLayersBoxesAndTransparencyGroups) {
  INK* inks[4];
  PAINT_HANDLE* paints[4];
  for (int i = 0; i < 4; ++i) {
    inks[i] = INK_create(nullptr, ("Layer ink " + std::to_string(i)).c_str());
    paints[i] = SOLID_new_handle(inks[i], 1.0);
  }
  OBJ* root = COMBI_new();
  // On top: a group at half opacity holding a star; then a box object; then a layer that is not
  // printed; at the bottom a large square.
  OBJ* group = COMBI_new();
  group->group = PAINTREF_new();
  group->group->opacity = 0.5f;
  const Ring star = Star(50, 50, 30, 12, 6, 0.2);
  OBJ* s = Object({star});
  OBJ_append_attribute(s, FILLPAINT_new_with(paints[0]));
  OBJ_insert_last(group, s);
  OBJ_insert_last(root, group);
  OBJ* box = BXO_new(LWQ_FPoint{10, 10}, LWQ_FPoint{30, 0}, LWQ_FPoint{0, 20});
  OBJ_append_attribute(box, FILLPAINT_new_with(paints[1]));
  OBJ_insert_last(root, box);
  OBJ* layer = LAYER_new();
  reinterpret_cast<LAYER*>(layer)->non_printable = 1;
  OBJ* hidden = Object({Box(0, 0, 100, 100)});
  OBJ_append_attribute(hidden, FILLPAINT_new_with(paints[2]));
  OBJ_insert_last(layer, hidden);
  OBJ_insert_last(root, layer);
  OBJ* base = Object({Box(5, 5, 95, 95)});
  OBJ_append_attribute(base, FILLPAINT_new_with(paints[3]));
  OBJ_insert_last(root, base);
  const std::vector<Shown> order{{{star}, paints[0]->paint, true},
                                 {{Box(10, 10, 40, 30)}, paints[1]->paint, false},
                                 {{Box(5, 5, 95, 95)}, paints[3]->paint, false}};

  testing::internal::CaptureStdout();
  OBJ* merged = QUOR2GMA_MergeToObjects(root);
  testing::internal::GetCapturedStdout();
  const Pieces out = PaintedPieces(merged);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-2, 102);
  for (int i = 0; i < 500; ++i) {
    const P q{u(rng), u(rng)};
    bool near = false;
    for (const Shown& o : order) near = near || Distance(o.rings, q) < 0.02;
    if (near) continue;
    std::vector<int> expected;
    for (std::size_t k = 0; k < order.size(); ++k) {
      if (!Inside(order[k].rings, q, 0)) continue;
      expected.push_back(static_cast<int>(k));
      if (!order[k].transparent) break;
    }
    std::vector<int> got;
    for (const auto& [rings, paint] : out) {
      if (!Inside(rings, q, 0)) continue;
      int k = 0;
      while (k < 3 && !PAINT_equal(paint, order[k].paint)) ++k;
      got.push_back(k);
    }
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << q.x << ", " << q.y;
  }
  OBJ_delete(&merged);
  OBJ_delete(&root);
}

TEST_F(Bridge, TransparentPaintsShowWhatLiesBelow) {
  // A star at half opacity over a square: inside both, the region carries both paints.
  PAINT_HANDLE* over = SOLID_new_handle(INK_create(nullptr, "Glaze ink"), 1.0);
  PAINT_HANDLE* under = SOLID_new_handle(INK_create(nullptr, "Ground ink"), 1.0);
  const Ring star = Star(50, 50, 40, 18, 7, 0.3);
  OBJ* root = COMBI_new();
  OBJ* s = Object({star});
  ATTR* glaze = FILLPAINT_new_with(over);
  ATTR_get_paint_ref(glaze)->opacity = 0.5f;
  OBJ_append_attribute(s, glaze);
  OBJ_insert_last(root, s);
  OBJ* square = Object({Box(20, 20, 80, 80)});
  OBJ_append_attribute(square, FILLPAINT_new_with(under));
  OBJ_insert_last(root, square);
  testing::internal::CaptureStdout();
  OBJ* merged = QUOR2GMA_MergeToObjects(root);
  testing::internal::GetCapturedStdout();
  const Pieces out = PaintedPieces(merged);
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> u(0, 100);
  const std::vector<Ring> box{Box(20, 20, 80, 80)};
  for (int i = 0; i < 400; ++i) {
    const P q{u(rng), u(rng)};
    if (Distance({star}, q) < 0.02 || Distance(box, q) < 0.02) continue;
    int glazed = 0, ground = 0;
    for (const auto& [rings, paint] : out) {
      if (!Inside(rings, q, 0)) continue;
      glazed += PAINT_equal(paint, over->paint);
      ground += PAINT_equal(paint, under->paint);
    }
    EXPECT_EQ(glazed, Inside({star}, q, 0) ? 1 : 0) << q.x << ", " << q.y;
    EXPECT_EQ(ground, Inside(box, q, 0) ? 1 : 0) << q.x << ", " << q.y;
  }
  OBJ_delete(&merged);
  OBJ_delete(&root);
}

TEST_F(Bridge, StrokesCoverTheirOutline) {
  // A square from 0 to 10 stroked 2 wide: the ring from -1 to 11 around the hole from 1 to 9,
  // its outer corners as the join makes them (the stroke pipeline's join codes: 1 miter, 2
  // bevel; its round joins come out of its line-only output as chords, so they are left out).
  const struct {
    int join;
    double area;
    bool corner;
  } cases[] = {{1, 80, true}, {2, 78, false}};
  for (const auto& c : cases) {
    OBJ* root = COMBI_new();
    OBJ* square = Object({Box(0, 0, 10, 10)});
    ATTR* stroke = STROKEPAINT_new();
    ATTR_get_paint_ref(stroke)->paint = SOLID_new_handle(INK_create(nullptr, "Stroke ink"), 1.0);
    STROKE* s = STROKEPAINT_get_stroke(stroke);
    s->width = 2;
    s->join = static_cast<std::uint8_t>(c.join);
    s->cap = 0;
    s->miter_limit = 10;
    OBJ_append_attribute(square, stroke);
    OBJ_insert_last(root, square);
    testing::internal::CaptureStdout();
    OBJ* merged = QUOR2GMA_MergeToObjects(root);
    testing::internal::GetCapturedStdout();
    const Pieces painted = PaintedPieces(merged);
    double area = 0;
    for (const auto& [rings, paint] : painted) area += Area(rings);
    EXPECT_NEAR(area, c.area, 0.02) << c.join;
    auto covered = [&](P q) {
      for (const auto& [rings, paint] : painted)
        if (Inside(rings, q, 0)) return true;
      return false;
    };
    EXPECT_TRUE(covered({0, 5})) << c.join;
    EXPECT_EQ(covered({10.8, 10.8}), c.corner) << c.join;
    EXPECT_FALSE(covered({5, 5})) << c.join;
    EXPECT_FALSE(covered({11.5, 5})) << c.join;
    OBJ_delete(&merged);
    OBJ_delete(&root);
  }
}

// A stroke of width 0 (a hairline), a negative width and one that is not a number cover no area:
// through the stroker a width of 0 would come out as the contour itself and paint the inside.
TEST_F(Bridge, StrokesOfNoWidthCoverNothing) {
  for (const double width : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(width);
    OBJ* root = COMBI_new();
    OBJ* square = Object({Box(0, 0, 10, 10)});
    ATTR* stroke = STROKEPAINT_new();
    ATTR_get_paint_ref(stroke)->paint = SOLID_new_handle(INK_create(nullptr, "Thin stroke ink"), 1.0);
    STROKE* s = STROKEPAINT_get_stroke(stroke);
    s->width = static_cast<float>(width);
    s->join = 1;
    s->cap = 0;
    s->miter_limit = 10;
    OBJ_append_attribute(square, stroke);
    OBJ_insert_last(root, square);
    OBJ* merged = bridgetest::MergeQuietly(root);
    EXPECT_NEAR(Area(PaintedRings(merged)), 0.0, 1e-6);
    OBJ_delete(&merged);
    OBJ_delete(&root);
  }
}

// A walker that stands a box in for every text it walks (as a kept replacement).
class TTextStandIn : public QUOR2GMA_TStack {
 public:
  using QUOR2GMA_TStack::QUOR2GMA_TStack;
  OBJ* standIn = nullptr;

 protected:
  OBJ* FindReplacement(OBJ* source, ATTR* /*attribute*/) override { return OBJ_is_textobj(source) ? standIn : nullptr; }
};

// Paths made while a text is walked carry the inside-text mark; the others do not.
TEST_F(Bridge, PathsOfATextAreMarkedAsInsideText) {
  INK* ink = INK_create(nullptr, "Marked text ink");
  OBJ* text = CTXT_new();
  OBJ_append_attribute(text, FILLPAINT_new_with(SOLID_new_handle(ink, 1.0)));
  OBJ* box = Object({Box(20, 0, 30, 10)});
  OBJ_append_attribute(box, FILLPAINT_new_with(SOLID_new_handle(ink, 0.5)));
  OBJ* root = COMBI_new();
  OBJ_insert_last(root, text);
  OBJ_insert_last(root, box);
  OBJ* glyphs = Object({Box(0, 0, 10, 10)});
  OBJ_append_attribute(glyphs, FILLPAINT_new_with(SOLID_new_handle(ink, 1.0)));
  CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
  TTextStandIn walker(QUOR2GMA_TStackOptions{}, true, nullptr, &store);
  walker.standIn = glyphs;
  walker.WalkTop(root, true, false);
  std::vector<std::pair<double, bool>> marks;  // the left edge of each path's points, its mark
  std::vector<const GeoMapper::Input::TObject*> pending{walker.GetRoot()};
  while (!pending.empty()) {
    const GeoMapper::Input::TObject* o = pending.back();
    pending.pop_back();
    if (o->Kind() == GeoMapper::Input::kElementKind) {
      const GeoMapper::Input::TPath* path = static_cast<const GeoMapper::Input::TElement*>(o)->Path();
      ASSERT_NE(path, nullptr);
      marks.emplace_back(path->Chains() != nullptr ? path->Chains()->points[0].x : 0.0, path->InsideText());
    } else if (o->Kind() == GeoMapper::Input::kGroupKind) {
      for (const auto* c = static_cast<const GeoMapper::Input::TGroup*>(o)->Children().head; c != nullptr;
           c = c->NextSibling())
        pending.push_back(c);
    }
  }
  ASSERT_EQ(marks.size(), 2u);
  for (const auto& [x, inside] : marks) EXPECT_EQ(inside, x < 15000) << x;  // store units: 1000 a unit
  OBJ_delete(&glyphs);
  OBJ_delete(&root);
}

TEST_F(Bridge, DashedStrokesCoverTheirDashes) {
  // An open line 100 long stroked 2 wide with butt caps: whole, and in dashes of 10 with gaps
  // of 10.
  for (const bool dashed : {false, true}) {
    OBJ* line = CNTOBJ_new();
    OBJ* c = CNT_new_curve();
    CNT_moveto(c, LWQ_FPoint{0, 0});
    CNT_lineto(c, LWQ_FPoint{100, 0});
    CNTOBJ_append_contour(line, c);
    ATTR* stroke = STROKEPAINT_new();
    ATTR_get_paint_ref(stroke)->paint = SOLID_new_handle(INK_create(nullptr, "Dash ink"), 1.0);
    STROKE* s = STROKEPAINT_get_stroke(stroke);
    s->width = 2;
    s->cap = 2;
    s->join = 1;
    s->miter_limit = 4;
    if (dashed) {
      s->dash = DASH_new(2);
      s->dash->lengths[0] = 10;
      s->dash->lengths[1] = 10;
      s->dash->count = 2;
    }
    OBJ_append_attribute(line, stroke);
    OBJ* root = COMBI_new();
    OBJ_insert_last(root, line);
    testing::internal::CaptureStdout();
    OBJ* merged = QUOR2GMA_MergeToObjects(root);
    testing::internal::GetCapturedStdout();
    const std::vector<Ring> painted = PaintedRings(merged);
    EXPECT_NEAR(Area(painted), dashed ? 100 : 200, 0.01) << dashed;
    EXPECT_TRUE(Inside(painted, {5, 0.5}, 0));
    EXPECT_EQ(Inside(painted, {15, 0.5}, 0), !dashed);
    OBJ_delete(&merged);
    OBJ_delete(&root);
  }
}

// The stroke set-up of the kernel's own outlines holds for the walker's strokes too: a stroke
// aligned to one side of its path, a width profile along the stroke, per-point widths of the
// contour. Each merged area is that of the kernel's stroke outline (filled nonzero), which
// differs from the plain stroke's.
TEST_F(Bridge, StrokesTakeTheKernelsStrokeSetUp) {
  VIG_install_stroke_evaluator();
  auto line = [](bool widths) {
    OBJ* o = CNTOBJ_new();
    OBJ* c = CNT_new_vector(3);
    CNT_moveto(c, LWQ_FPoint{0, 0});
    CNT_lineto(c, LWQ_FPoint{10, 0});
    CNT_lineto(c, LWQ_FPoint{20, 0});
    if (widths) {
      const double w[3] = {0.5, 0.5, 1.0};  // half widths at the points
      CNT_set_widths(c, w, 3);
    }
    CNTOBJ_append_contour(o, c);
    return o;
  };
  struct Case {
    const char* what;
    OBJ* object;
    int side;
    bool profile;
    double plain;     // the area the plain stroke would cover
    double expected;  // the area of the stroke the set-up makes (0: the kernel's outline decides)
  };
  const Case cases[] = {
      // One side of the path: the band between the path and its offset (half the width away),
      // inside the square (100 - 64) or outside it (144 - 100).
      {"aligned right", Object({Box(0, 0, 10, 10)}), 1, false, 80, 36},
      {"aligned left", Object({Box(0, 0, 10, 10)}), -1, false, 80, 44},
      {"width profile", line(false), 0, true, 40, 30},
      {"per-point widths", line(true), 0, false, 40, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ATTR* stroke = STROKEPAINT_new();
    ATTR_get_paint_ref(stroke)->paint = SOLID_new_handle(INK_create(nullptr, "Set-up ink"), 1.0);
    STROKE* s = STROKEPAINT_get_stroke(stroke);
    s->width = 2;
    s->cap = 2;
    s->join = 1;
    s->miter_limit = 10;
    s->side = static_cast<std::int8_t>(c.side);
    if (c.profile) {
      ALFVIG* profile = ALFVIG_new(0.5, 1.0);
      if (profile->vignette != nullptr) VIG_delete(&profile->vignette);
      profile->vignette = VIG_new();
      VIG_set_type(profile->vignette, 0);
      const LWQ_FPoint axis[2] = {{0, 0}, {20, 0}};
      VIG_set_geometry(profile->vignette, axis, 2);
      s->width_vignette = profile;
    }
    OBJ_append_attribute(c.object, stroke);
    OBJ* outline = CNO_stroke_outline(c.object, s, 0.001);
    ASSERT_NE(outline, nullptr);
    OBJ* filled = QUOR2GMA_Normalize(outline);
    const double reference = Area(Rings(filled));
    if (c.expected > 0) {
      EXPECT_NEAR(reference, c.expected, 0.5);
    }
    EXPECT_GT(std::fabs(reference - c.plain), 1) << "the case must tell the set-up from a plain stroke";
    OBJ* root = COMBI_new();
    OBJ_insert_last(root, c.object);
    OBJ* merged = bridgetest::MergeQuietly(root);
    EXPECT_NEAR(Area(PaintedRings(merged)), reference, 0.05);
    for (OBJ** o : {&merged, &root, &filled, &outline}) OBJ_delete(o);
  }
  STROKE_set_vignette_evaluator(nullptr);
}

// Dashes with butt caps flatten the curves of segment-form contours; a point-vector contour has
// none and goes to the stroker as it is, its per-point widths with it: a line 40 long in dashes
// of 10 with gaps of 10, 2 wide (half width 1) but its points asking for half width 0.5.
TEST_F(Bridge, DashedVectorContoursKeepTheirPerPointWidths) {
  for (const bool widths : {false, true}) {
    SCOPED_TRACE(widths);
    OBJ* line = CNTOBJ_new();
    OBJ* c = CNT_new_vector(3);
    CNT_moveto(c, LWQ_FPoint{0, 0});
    CNT_lineto(c, LWQ_FPoint{20, 0});
    CNT_lineto(c, LWQ_FPoint{40, 0});
    if (widths) {
      const double w[3] = {0.5, 0.5, 0.5};
      CNT_set_widths(c, w, 3);
    }
    CNTOBJ_append_contour(line, c);
    ATTR* stroke = STROKEPAINT_new();
    ATTR_get_paint_ref(stroke)->paint = SOLID_new_handle(INK_create(nullptr, "Dash width ink"), 1.0);
    STROKE* s = STROKEPAINT_get_stroke(stroke);
    s->width = 2;
    s->cap = 2;
    s->join = 1;
    s->miter_limit = 4;
    s->dash = DASH_new(2);
    s->dash->lengths[0] = 10;
    s->dash->lengths[1] = 10;
    s->dash->count = 2;
    OBJ_append_attribute(line, stroke);
    OBJ* root = COMBI_new();
    OBJ_insert_last(root, line);
    OBJ* merged = bridgetest::MergeQuietly(root);
    EXPECT_NEAR(Area(PaintedRings(merged)), widths ? 20 : 40, 0.05);
    OBJ_delete(&merged);
    OBJ_delete(&root);
  }
}

std::vector<LWQ_FPoint> Flattened(const LWQ_FPoint c[4], float tolerance) {
  std::vector<LWQ_FPoint> out;
  QUOR2GMA_FlattenCurve(
      c,
      [](float x, float y, void* user) {
        static_cast<std::vector<LWQ_FPoint>*>(user)->push_back({x, y});
      },
      &out, tolerance);
  return out;
}

// A vanishing tolerance asks for more pieces than an int holds: the count is bounded, and the
// curve still comes out as a polyline along it, not as its chord.
TEST_F(Bridge, CurvesFlattenIntoABoundedNumberOfPiecesAtAVanishingTolerance) {
  const LWQ_FPoint c[4] = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
  for (float tolerance : {1e-30f, 1e-20f}) {
    const std::vector<LWQ_FPoint> f = Flattened(c, tolerance);
    EXPECT_GT(f.size(), 1000u) << tolerance;
    EXPECT_LE(f.size(), std::size_t{1} << 20) << tolerance;
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f.back().x, 100.0f);
    EXPECT_EQ(f.back().y, 0.0f);
  }
}

TEST_F(Bridge, CurvesFlattenThroughTheSamePointsBothWays) {
  const LWQ_FPoint c[4] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  const LWQ_FPoint r[4] = {c[3], c[2], c[1], c[0]};
  const std::vector<LWQ_FPoint> f = Flattened(c, 0.002f), b = Flattened(r, 0.002f);
  // Second differences of 200 squared: n = trunc(1 / sqrt(1.333 * 0.002 / sqrt(200))) + 1 pieces.
  const int n = static_cast<int>(1.0 / std::sqrt(1.333 * 0.002f / std::sqrt(200.0))) + 1;
  ASSERT_EQ(static_cast<int>(f.size()), n);
  ASSERT_EQ(b.size(), f.size());
  EXPECT_EQ(f.back().x, 10.0f);
  EXPECT_EQ(b.back().x, 0.0f);
  for (int i = 0; i + 1 < n; ++i) {
    EXPECT_EQ(f[i].x, b[n - 2 - i].x) << i;
    EXPECT_EQ(f[i].y, b[n - 2 - i].y) << i;
    const double t = (i + 1.0) / n, u = 1 - t;
    const double x = 3 * u * t * t * 10 + t * t * t * 10, y = 3 * u * u * t * 10 + 3 * u * t * t * 10;
    EXPECT_NEAR(f[i].x, x, 1e-3) << i;
    EXPECT_NEAR(f[i].y, y, 1e-3) << i;
  }
  // A straight curve gives its end point alone.
  const LWQ_FPoint line[4] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  const std::vector<LWQ_FPoint> one = Flattened(line, 0.002f);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].x, 3.0f);
}

TEST_F(Bridge, ReferencesPlaceTheirDefinitionsContent) {
  PAINT_HANDLE* h = SOLID_new_handle(INK_create(nullptr, "Definition ink"), 1.0);
  OBJ* content = Object({Box(0, 0, 10, 10)});
  OBJ_append_attribute(content, FILLPAINT_new_with(h));
  OBJ* definition = LIBDEF_new(content);
  LWQ_TMatrix m;
  LWQ_MatrixIdentity(&m);
  m.tx = 100;
  m.ty = 50;
  m.a = m.d = 2;
  OBJ* root = COMBI_new();
  OBJ_insert_last(root, REFOBJ_new(&m, definition));
  testing::internal::CaptureStdout();
  OBJ* merged = QUOR2GMA_MergeToObjects(root);
  testing::internal::GetCapturedStdout();
  const std::vector<Ring> placed = PaintedRings(merged);
  for (const auto& [rings, paint] : PaintedPieces(merged)) EXPECT_TRUE(PAINT_equal(paint, h->paint));
  EXPECT_NEAR(Area(placed), 400, 1e-3) << "the content scaled by 2";
  EXPECT_TRUE(Inside(placed, {110, 60}, 0));
  EXPECT_FALSE(Inside(placed, {5, 5}, 0));
  OBJ_delete(&merged);
  OBJ_delete(&root);  // the definition goes with its last reference
}

// The group attributes of a walker's model, depth first.
void GroupAttributes(const GeoMapper::Input::TObject* o, std::vector<const GeoMapper::TGroupAttribute*>& out) {
  if (o->Kind() != GeoMapper::Input::kGroupKind) return;
  const auto* g = static_cast<const GeoMapper::Input::TGroup*>(o);
  if (g->Attribute() != nullptr) out.push_back(g->Attribute());
  for (const auto* c = g->Children().head; c != nullptr; c = c->NextSibling()) GroupAttributes(c, out);
}

TEST_F(Bridge, AReferencesGroupCarriesTheReferenceMatrix) {
  // The render list draws a group's entries under its record's matrix: the group of a placed
  // definition records the reference's matrix, whether its attribute is copied or not.
  for (int generated = 0; generated < 2; ++generated) {
    SCOPED_TRACE(generated ? "copied" : "shared");
    OBJ* content = Object({Box(0, 0, 10, 10)});
    OBJ_append_attribute(content, FILLPAINT_new_with(SOLID_new_handle(INK_create(nullptr, "Placed ink"), 1.0)));
    OBJ* definition = LIBDEF_new(content);
    LWQ_TMatrix m{100, 50, 2, 0, 0.5, 3};
    OBJ* root = COMBI_new();
    OBJ* reference = REFOBJ_new(&m, definition);
    OBJ_insert_last(root, reference);
    CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
    QUOR2GMA_TStack walker(QUOR2GMA_TStackOptions{}, true, nullptr, &store);
    walker.WalkTop(root, true, generated != 0);
    std::vector<const GeoMapper::TGroupAttribute*> groups;
    GroupAttributes(walker.GetRoot(), groups);
    int found = 0;
    for (const GeoMapper::TGroupAttribute* g : groups) {
      BLENDCOMP_ITEM* r = static_cast<const QUOR2GMA_TGroupAttribute*>(g)->NewResultRecord(nullptr);
      if (r->object == reference || (generated != 0 && r->matrix != nullptr)) {
        ++found;
        EXPECT_NE(r->matrix, nullptr) << "the group of a reference records its matrix";
        if (r->matrix != nullptr) {
          EXPECT_EQ(r->matrix->tx, 100);
          EXPECT_EQ(r->matrix->ty, 50);
          EXPECT_EQ(r->matrix->a, 2);
          EXPECT_EQ(r->matrix->b, 0);
          EXPECT_EQ(r->matrix->c, 0.5);
          EXPECT_EQ(r->matrix->d, 3);
        }
      } else {
        EXPECT_EQ(r->matrix, nullptr) << "an ordinary group has no matrix of its own";
      }
      BLENDCOMP_item_free(&r);
    }
    EXPECT_EQ(found, 1);
    OBJ_delete(&root);
  }
}

TEST_F(Bridge, BitmapObjectsCoverTheirSetPixels) {
  // An L of three pixels and a lone pixel touching it at a corner, each pixel 2 units wide.
  LWQ_TBitmap* b = LWQ_BitmapNew(0, 2, 0, 3);
  for (const auto& [r, c] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{1, 1}, std::pair{2, 2}})
    LWQ_BitmapSetPixel(b, r, c);
  LWQ_TMatrix m;
  LWQ_MatrixIdentity(&m);
  m.a = m.d = 2;
  OBJ* bitmap = BMPOBJ_new(&m, b);
  PAINT_HANDLE* h = SOLID_new_handle(INK_create(nullptr, "Bitmap ink"), 1.0);
  OBJ_append_attribute(bitmap, FILLPAINT_new_with(h));
  OBJ* root = COMBI_new();
  OBJ_insert_last(root, bitmap);
  testing::internal::CaptureStdout();
  OBJ* merged = QUOR2GMA_MergeToObjects(root);
  testing::internal::GetCapturedStdout();
  const std::vector<Ring> painted = PaintedRings(merged);
  EXPECT_NEAR(Area(painted), 4 * 4, 1e-3);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) {
      const bool set = (r == 0 && c == 0) || (r == 1 && c <= 1) || (r == 2 && c == 2);
      EXPECT_EQ(Inside(painted, {2 * c + 1.0, 2 * r + 1.0}, 0), set) << r << " " << c;
    }
  OBJ_delete(&merged);
  OBJ_delete(&root);
}

TEST_F(Bridge, AClippingObjectClipsWhatIsDrawnAfterIt) {
  // Drawn last to first: the bottom square, then the clip box, then the star on top, which the
  // box clips; the bottom square is drawn before the clip and stays whole. A group at opacity 0
  // whose alpha is shape disappears.
  PAINT_HANDLE* top = SOLID_new_handle(INK_create(nullptr, "Clipped ink"), 1.0);
  PAINT_HANDLE* bottom = SOLID_new_handle(INK_create(nullptr, "Unclipped ink"), 1.0);
  PAINT_HANDLE* gone = SOLID_new_handle(INK_create(nullptr, "Invisible ink"), 1.0);
  OBJ* root = COMBI_new();
  OBJ* group = COMBI_new();
  const Ring star = Star(50, 50, 45, 20, 5, 0.1);
  OBJ* s = Object({star});
  OBJ_append_attribute(s, FILLPAINT_new_with(top));
  OBJ_insert_last(group, s);
  OBJ* clip = Object({Box(30, 30, 70, 70)});
  OBJ_append_attribute(clip, FILLMASK_new());
  OBJ_insert_last(group, clip);
  OBJ* square = Object({Box(0, 0, 100, 100)});
  OBJ_append_attribute(square, FILLPAINT_new_with(bottom));
  OBJ_insert_last(group, square);
  OBJ* invisible = COMBI_new();
  invisible->group = PAINTREF_new();
  invisible->group->opacity = 0.0f;
  invisible->group->flags |= PAINTREF_ALPHA_IS_SHAPE;
  OBJ* hidden = Object({Box(-50, -50, 150, 150)});
  OBJ_append_attribute(hidden, FILLPAINT_new_with(gone));
  OBJ_insert_last(invisible, hidden);
  OBJ_insert_last(root, invisible);
  OBJ_insert_last(root, group);
  testing::internal::CaptureStdout();
  OBJ* merged = QUOR2GMA_MergeToObjects(root);
  testing::internal::GetCapturedStdout();
  const Pieces out = PaintedPieces(merged);
  const std::vector<Ring> box{Box(30, 30, 70, 70)}, whole{Box(0, 0, 100, 100)};
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> u(-60, 160);
  for (int i = 0; i < 500; ++i) {
    const P q{u(rng), u(rng)};
    if (Distance({star}, q) < 0.02 || Distance(box, q) < 0.02 || Distance(whole, q) < 0.02) continue;
    PAINT* expected = nullptr;
    if (Inside({star}, q, 0) && Inside(box, q, 0))
      expected = top->paint;
    else if (Inside(whole, q, 0))
      expected = bottom->paint;
    ExpectOnePaint(out, q, expected);
  }
  OBJ_delete(&merged);
  OBJ_delete(&root);
}

TEST_F(Bridge, EqualPaintsShareOneElementAttribute) {
  INK* ink = INK_create(nullptr, "Shared ink");
  INK* other = INK_create(nullptr, "Other ink");
  // Objects painted with the given inks in child order; the element attributes the walker keeps.
  auto count = [&](std::vector<INK*> inks, std::int32_t sharing) {
    OBJ* root = COMBI_new();
    for (std::size_t i = 0; i < inks.size(); ++i) {
      OBJ* o = Object({Box(10.0 * i, 0, 10.0 * i + 5, 5)});
      OBJ_append_attribute(o, FILLPAINT_new_with(SOLID_new_handle(inks[i], 1.0)));
      OBJ_insert_last(root, o);
    }
    QUOR2GMA_TStackOptions options;
    options.attributeSharing = sharing;
    CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
    std::int32_t n = 0;
    {
      QUOR2GMA_TStack walker(options, true, nullptr, &store);
      walker.WalkTop(root, true, false);
      n = walker.AttributeCount();
      EXPECT_EQ(walker.GroupDepth(), 1u) << "every group state pushed is popped";
      EXPECT_EQ(walker.OwnedAttributeCount(), static_cast<std::size_t>(n)) << "an attribute shared away is deleted";
    }
    OBJ_delete(&root);
    return n;
  };
  EXPECT_EQ(count({ink, other, ink}, 2), 2);
  EXPECT_EQ(count({ink, other, ink}, 1), 3);
  EXPECT_EQ(count({ink, ink, other}, 1), 2);
  EXPECT_EQ(count({ink, ink, other}, 0), 3);
}

TEST_F(Bridge, SelectionModesPickTheObjectsOfAPass) {
  // Three painted boxes: the first selected, the second with mark 1, the third with mark 2.
  OBJ* root = COMBI_new();
  const std::uint32_t flags[3] = {1u << 11, 1u << 13, 2u << 13};
  for (int i = 0; i < 3; ++i) {
    OBJ* o = Object({Box(10.0 * i, 0, 10.0 * i + 5, 5)});
    OBJ_append_attribute(
        o, FILLPAINT_new_with(SOLID_new_handle(INK_create(nullptr, ("Pick " + std::to_string(i)).c_str()), 1.0)));
    // A contour object's state is that of its contours.
    for (OBJ* k = o; k != nullptr; k = k == o ? o->first_child : k->next) k->flags |= flags[i];
    OBJ_insert_last(root, o);
  }
  for (const auto& [mode, count] : {std::pair{0, 3}, std::pair{1, 1}, std::pair{2, 1}, std::pair{3, 1}, std::pair{4, 2},
                                    std::pair{8, 3}, std::pair{5, 0}}) {
    QUOR2GMA_TStackOptions options;
    options.primarySelection = mode;
    CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
    QUOR2GMA_TStack walker(options, true, nullptr, &store);
    walker.WalkTop(root, true, false);
    EXPECT_EQ(walker.AttributeCount(), count) << mode;
  }
  OBJ* copy = COMBI_new();
  OBJ_insert_last(copy, Object({Box(0, 0, 1, 1)}));
  QUOR2GMA_CopySelection(copy, root->first_child);
  EXPECT_EQ(OBJ_selection_state(copy), 1);
  OBJ_delete(&copy);
  OBJ_delete(&root);
}

// A walker that records what is offered to it (kind and object) and takes the kinds it is told.
class TOfferWatcher : public QUOR2GMA_TStack {
 public:
  using QUOR2GMA_TStack::QUOR2GMA_TStack;
  std::vector<std::pair<int, OBJ*>> offers;
  int take = 0;  // the kind taken, 0 none

 protected:
  bool OfferGroup(int kind, OBJ* object, ATTR* attribute, const LWQ_TMatrix& matrix, bool generated) override {
    offers.emplace_back(kind, object);
    if (kind == take) return true;
    return QUOR2GMA_TStack::OfferGroup(kind, object, attribute, matrix, generated);
  }
};

// Every top object walked with groups is offered first (kind 1), a container selected for pass
// 1 before its children (kind 2), a contour object's paint before its path is made (kind 3);
// what a subclass takes is not walked on.
TEST_F(Bridge, TheWalkerOffersTopObjectsGroupsAndPaints) {
  OBJ* root = COMBI_new();
  OBJ* boxes[2];
  for (int i = 0; i < 2; ++i) {
    boxes[i] = Object({Box(10.0 * i, 0, 10.0 * i + 5, 5)});
    OBJ_append_attribute(boxes[i], FILLPAINT_new_with(SOLID_new_handle(
                                       INK_create(nullptr, i == 0 ? "Offered ink" : "Other offered ink"), 1.0)));
    OBJ_insert_last(root, boxes[i]);
  }
  using Offers = std::vector<std::pair<int, OBJ*>>;
  struct Case {
    int take;
    std::int32_t selection;
    Offers offers;
    std::int32_t attributes;
  };
  const Case cases[] = {
      {0, 0, {{1, root}, {2, root}, {1, boxes[0]}, {3, boxes[0]}, {1, boxes[1]}, {3, boxes[1]}}, 2},
      {1, 0, {{1, root}}, 0},
      {3, 0, {{1, root}, {2, root}, {1, boxes[0]}, {3, boxes[0]}, {1, boxes[1]}, {3, boxes[1]}}, 0},
      // Nothing selected for pass 1: the group is not offered, its children are walked (and
      // add nothing).
      {0, 1, {{1, root}, {1, boxes[0]}, {1, boxes[1]}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("take " + std::to_string(c.take) + ", selection " + std::to_string(c.selection));
    QUOR2GMA_TStackOptions options;
    options.primarySelection = c.selection;
    CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
    TOfferWatcher walker(options, true, nullptr, &store);
    walker.take = c.take;
    walker.WalkTop(root, true, false);
    EXPECT_EQ(walker.offers, c.offers);
    EXPECT_EQ(walker.AttributeCount(), c.attributes);
    EXPECT_EQ(walker.GroupDepth(), 1u);
  }
  // Without the groups flag nothing is offered before the object's walk.
  CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
  TOfferWatcher walker(QUOR2GMA_TStackOptions{}, true, nullptr, &store);
  walker.WalkTop(boxes[0], false, false);
  EXPECT_EQ(walker.offers, (Offers{{3, boxes[0]}}));
  OBJ_delete(&root);
}

// The operations' merge distance is the graph's limit with thin-part mode 0, so a graph built with
// those options takes out the parts narrower than it.
TEST_F(Bridge, TheMergeDistanceTakesOutThinParts) {
  QUOR2GMA_Settings().buildMode = 0;
  QUOR2GMA_Settings().mergeDistance = 3;
  const GeoMapper::TGraphOptions o = QUOR2GMA_GraphOptions(1.0, false, false);
  EXPECT_EQ(o.limit, 3.0);
  EXPECT_EQ(o.limitEnabled, 0);
  GeoMapper::TTransparentElementAttribute attr;
  GeoMapper::Input::TStack stack;
  GeoMapper::Input::TPath* p = stack.GetRoot()->NewPathElement(&attr, true);
  for (const auto& [x0, y0, x1, y1] : {std::array<int, 4>{0, 0, 20, 20}, std::array<int, 4>{30, 0, 31, 30}}) {
    p->MoveTo(ADT::TIntPoint{x0, y0});
    p->LineTo(ADT::TIntPoint{x1, y0});
    p->LineTo(ADT::TIntPoint{x1, y1});
    p->LineTo(ADT::TIntPoint{x0, y1});
  }
  const GeoMapper::TGraph plain(stack);
  EXPECT_EQ(plain.CountRegions(), 3);  // the universe, the square and the strip one unit wide
  const GeoMapper::TGraph merged(stack, &o);
  EXPECT_EQ(merged.CountRegions(), 2);
}

// The walker's own maps take the graph build's defaults whatever the operation settings say;
// a recording store sets the limit at its tolerance + 1.
TEST_F(Bridge, TheWalkersGraphParametersAreTheGraphDefaults) {
  QUOR2GMA_Settings().buildMode = 0;
  QUOR2GMA_Settings().mergeDistance = 50;
  const GeoMapper::TGraphOptions defaults;
  for (const bool recording : {true, false}) {
    SCOPED_TRACE(recording);
    CurveApprox::TApproxStore store(1000.0, 2.0, true, recording);
    QUOR2GMA_TStack walker(QUOR2GMA_TStackOptions{}, true, nullptr, &store);
    const GeoMapper::TGraphOptions o = walker.GraphParameters();
    EXPECT_EQ(o.mode, defaults.mode);
    EXPECT_EQ(o.keepRational, defaults.keepRational);
    EXPECT_EQ(o.observer, nullptr);
    EXPECT_EQ(o.progress, nullptr);
    EXPECT_EQ(o.limit, recording ? 3.0 : defaults.limit);
    EXPECT_EQ(o.limitEnabled, recording ? 1 : defaults.limitEnabled);
  }
}

// The elements of a walker's model whose attribute is the given one, depth first.
int ElementsWith(const GeoMapper::Input::TObject* o, const GeoMapper::TElementAttribute* attribute) {
  if (o->Kind() == GeoMapper::Input::kElementKind)
    return static_cast<const GeoMapper::Input::TElement*>(o)->Attribute() == attribute ? 1 : 0;
  if (o->Kind() != GeoMapper::Input::kGroupKind) return 0;
  int n = 0;
  for (const auto* c = static_cast<const GeoMapper::Input::TGroup*>(o)->Children().head; c != nullptr;
       c = c->NextSibling())
    n += ElementsWith(c, attribute);
  return n;
}

// Inside a definition the selection modes look at the top object, but a contour object whose
// own contour is selected is selected by its children whatever the top object is.
TEST_F(Bridge, ChildrenSelectInsideADefinitionByThemselves) {
  OBJ* content = Object({Box(0, 0, 10, 10)});
  OBJ_append_attribute(content, FILLPAINT_new_with(SOLID_new_handle(INK_create(nullptr, "Child ink"), 1.0)));
  OBJ_set_selection_state(content->first_child, 1);
  OBJ* definition = LIBDEF_new(content);
  LWQ_TMatrix m;
  LWQ_MatrixIdentity(&m);
  OBJ* root = COMBI_new();
  OBJ_insert_last(root, REFOBJ_new(&m, definition));
  const GeoMapper::TOpaqueElementAttribute secondary;
  for (const std::int32_t mode : {1, 5}) {
    SCOPED_TRACE(mode);
    QUOR2GMA_TStackOptions options;
    options.secondarySelection = mode;  // selection state 1; 5 selects nothing
    options.secondaryAttribute = &secondary;
    CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
    QUOR2GMA_TStack walker(options, true, nullptr, &store);
    walker.WalkTop(root, true, false);
    EXPECT_EQ(ElementsWith(walker.GetRoot(), &secondary), mode == 1 ? 1 : 0);
    EXPECT_EQ(walker.AttributeCount(), 1) << "pass 1 paints the content with its own paint";
  }
  OBJ_delete(&root);
}

// A walker owns an attribute list when it is given none and borrows one it is given: walkers
// borrowing one list share equal paints across them, and the attributes stay with the list
// when the walkers are gone. The root form walks its root at once.
TEST_F(Bridge, WalkersShareAnAttributeListTheyBorrow) {
  INK* ink = INK_create(nullptr, "Borrowed ink");
  INK* other = INK_create(nullptr, "Other borrowed ink");
  auto painted = [](INK* i) {
    OBJ* o = Object({Box(0, 0, 5, 5)});
    OBJ_append_attribute(o, FILLPAINT_new_with(SOLID_new_handle(i, 1.0)));
    return o;
  };
  OBJ* first = painted(ink);
  OBJ* second = painted(ink);
  OBJ* third = painted(other);
  CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
  QUOR2GMA_TAttributeList list;
  {
    QUOR2GMA_TStack a(first, QUOR2GMA_TStackOptions{}, &list, nullptr, &store);
    EXPECT_EQ(a.AttributeList(), &list);
    EXPECT_EQ(a.AttributeCount(), 1);
    QUOR2GMA_TStack b(QUOR2GMA_TStackOptions{}, false, &list, nullptr, &store);
    b.WalkTop(second, true, false);
    b.WalkTop(third, true, false);
    EXPECT_EQ(b.AttributeCount(), 2) << "the second walker's equal paint is the first one's";
    EXPECT_EQ(a.OwnedAttributeCount() + b.OwnedAttributeCount(), 0u) << "the list holds them";
  }
  EXPECT_EQ(list.GetCount(), 2);
  // Given no list the walker owns one; with the own-list flag off and no list nothing is shared.
  QUOR2GMA_TStack owning(first, QUOR2GMA_TStackOptions{}, nullptr, nullptr, &store);
  ASSERT_NE(owning.AttributeList(), nullptr);
  owning.WalkTop(second, true, false);
  EXPECT_EQ(owning.AttributeCount(), 1);
  EXPECT_EQ(owning.OwnedAttributeCount(), 1u);
  QUOR2GMA_TStack alone(QUOR2GMA_TStackOptions{}, false, nullptr, nullptr, &store);
  alone.WalkTop(first, true, false);
  alone.WalkTop(second, true, false);
  EXPECT_EQ(alone.AttributeList(), nullptr);
  EXPECT_EQ(alone.OwnedAttributeCount(), 2u);
  OBJ_delete(&first);
  OBJ_delete(&second);
  OBJ_delete(&third);
}

// The feeds reach their walker through the current-walker pointer, which holds only while a
// feed runs: it is clear after a walk and after a feed that raised.
TEST_F(Bridge, TheCurrentWalkerHoldsOnlyDuringAFeed) {
  INK* ink = INK_create(nullptr, "Current walker ink");
  OBJ* square = Object({Box(0, 0, 10, 10)});
  ATTR* stroke = STROKEPAINT_new();
  ATTR_get_paint_ref(stroke)->paint = SOLID_new_handle(ink, 1.0);
  STROKEPAINT_get_stroke(stroke)->width = 2;
  OBJ_append_attribute(square, stroke);
  OBJ* far = Object({Box(0, 0, 1e12, 10)});
  OBJ_append_attribute(far, FILLPAINT_new_with(SOLID_new_handle(ink, 1.0)));
  CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
  QUOR2GMA_TStack walker(QUOR2GMA_TStackOptions{}, true, nullptr, &store);
  walker.WalkTop(square, true, false);
  EXPECT_EQ(QUOR2GMA_TStack::CurrentWalker(), nullptr);
  EXPECT_EQ(walker.CurrentEngine(), nullptr);
  EXPECT_ANY_THROW(walker.WalkTop(far, true, false));
  EXPECT_EQ(QUOR2GMA_TStack::CurrentWalker(), nullptr);
  EXPECT_EQ(walker.CurrentEngine(), nullptr);
  OBJ_delete(&square);
  OBJ_delete(&far);
}

// An object selected for neither pass adds nothing; that it carries a mask is remembered.
TEST_F(Bridge, AnUnselectedMaskIsRemembered) {
  for (const bool selected : {false, true}) {
    SCOPED_TRACE(selected);
    OBJ* clip = Object({Box(0, 0, 10, 10)});
    OBJ_append_attribute(clip, FILLMASK_new());
    if (selected)  // a contour object's state is that of its contours
      for (OBJ* k = clip; k != nullptr; k = k == clip ? clip->first_child : k->next) OBJ_set_selection_state(k, 1);
    OBJ* root = COMBI_new();
    OBJ_insert_last(root, clip);
    QUOR2GMA_TStackOptions options;
    options.primarySelection = 1;
    CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
    QUOR2GMA_TStack walker(options, true, nullptr, &store);
    walker.WalkTop(root, true, false);
    EXPECT_EQ(walker.SawUnselectedMask(), !selected);
    EXPECT_EQ(walker.GroupDepth(), 1u);
    OBJ_delete(&root);
  }
}

TEST_F(Bridge, TheRegionFilterLeavesOutObjectsAwayFromItsBoxes) {
  OBJ* root = COMBI_new();
  for (int i = 0; i < 4; ++i) {
    OBJ* o = Object({Box(20.0 * i, 0, 20.0 * i + 10, 10)});
    OBJ_append_attribute(
        o, FILLPAINT_new_with(SOLID_new_handle(INK_create(nullptr, ("Filter " + std::to_string(i)).c_str()), 1.0)));
    OBJ_insert_last(root, o);
  }
  // In integer units of 1/1000: the filter meets the first and the third box.
  QUOR2GMA_TRegionFilter filter;
  filter.tree.Insert(ADT::TIntBox{5000, 15000, 2000, 3000}, nullptr);
  filter.tree.Insert(ADT::TIntBox{45000, 46000, 5000, 6000}, nullptr);
  QUOR2GMA_TStackOptions options;
  options.regionFilter = &filter;
  CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
  QUOR2GMA_TStack walker(options, true, nullptr, &store);
  walker.WalkTop(root, true, false);
  EXPECT_EQ(walker.AttributeCount(), 2);
  OBJ_delete(&root);
}

// Kernel points are mapped by the walker's matrix in single precision, then widened: the
// recorded geometry is what the kernel's transform gives (0.3f, not 0.30000000000000004).
TEST_F(Bridge, TheWalkersMatrixMapsPointsInSinglePrecision) {
  OBJ* root = COMBI_new();
  OBJ* o = Object({Box(3, 3, 7, 7)});
  OBJ_append_attribute(o, FILLPAINT_new_with(SOLID_new_handle(INK_create(nullptr, "Mapped"), 1.0)));
  OBJ_insert_last(root, o);
  LWQ_TMatrix m;
  LWQ_MatrixScale(&m, 0.1, 0.1);
  CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
  {
    QUOR2GMA_TStack walker(QUOR2GMA_TStackOptions{}, true, &m, &store);
    walker.WalkTop(root, true, false);
  }
  float fx = 3, fy = 3;
  LWQ_MatrixTransformXY(&m, &fx, &fy);
  ASSERT_NE(static_cast<double>(fx), 0.1 * 3.0);
  CurveApprox::TSegmentRef ref;
  CurveApprox::ResolveId(ref, store, CurveApprox::kFirstSegmentId, true);
  ASSERT_EQ(ref.kind, CurveApprox::kKindSegment);
  const auto* p = static_cast<const ADT::TDoublePoint*>(ref.item);
  EXPECT_EQ(p[0].x, static_cast<double>(fx));
  EXPECT_EQ(p[0].y, static_cast<double>(fy));
  OBJ_delete(&root);
}

TEST_F(Bridge, MergeToContoursGivesEveryOutline) {
  std::mt19937 rng(11);
  std::vector<Painted> items;
  OBJ* root = Document(rng, items, 4);
  testing::internal::CaptureStdout();
  OBJ* outlines = QUOR2GMA_MergeToContours(root);
  OBJ* nothing = QUOR2GMA_MergeToContours(COMBI_new());
  testing::internal::GetCapturedStdout();
  ASSERT_NE(outlines, nullptr);
  EXPECT_GT(CNTOBJ_contour_count(outlines), 0);
  EXPECT_EQ(nothing, nullptr);
  OBJ_delete(&outlines);
  OBJ_delete(&root);
}

// The outlines through the table's slot 1: every region's contours closed, the unbounded
// region's holes too, so each edge of the map comes once on each side: two overlapping opaque
// boxes and a box apart give the regions a only, b (on top) and the box apart (areas 3, 4 and
// 4) and the outside's two holes (7 and 4) turning the other way; the signed areas cancel.
// Cubics come back as cubics.
TEST_F(Bridge, TheOutlinesOfSlotOneAreEveryRegionsClosedContours) {
  const QUOR2GMA_TOperationTable* table = QUOR2GMA_GetOperations();
  auto painted = [](const std::vector<Ring>& rings, const char* name) {
    OBJ* o = Object(rings);
    OBJ_append_attribute(o, FILLPAINT_new_with(SOLID_new_handle(INK_create(nullptr, name), 1.0)));
    return o;
  };
  OBJ* root = COMBI_new();
  OBJ_insert_last(root, painted({Box(0, 0, 2, 2)}, "A"));
  OBJ_insert_last(root, painted({Box(1, 1, 3, 3)}, "B"));
  OBJ_insert_last(root, painted({Box(10, 0, 12, 2)}, "C"));
  testing::internal::CaptureStdout();
  OBJ* outlines = table->mergeToContours(root);
  OBJ* empty = COMBI_new();
  OBJ* nothing = table->mergeToContours(empty);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(nothing, nullptr);
  ASSERT_NE(outlines, nullptr);
  EXPECT_EQ(CNTOBJ_contour_count(outlines), 5);
  std::vector<double> areas;
  double signedSum = 0;
  for (const Ring& r : Rings(outlines)) {
    double s = 0;
    for (std::size_t i = 0; i < r.size(); ++i) {
      const P a = r[i], b = r[(i + 1) % r.size()];
      s += (a.x * b.y - b.x * a.y) / 2;
    }
    areas.push_back(std::fabs(s));
    signedSum += s;
  }
  ASSERT_EQ(areas.size(), 5u);  // every contour closed
  std::sort(areas.begin(), areas.end());
  const double expected[5] = {3, 4, 4, 4, 7};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(areas[i], expected[i], 1e-3) << i;
  EXPECT_NEAR(signedSum, 0, 1e-3);
  OBJ_delete(&outlines);
  OBJ_delete(&root);
  OBJ_delete(&empty);
  // A circle of cubics: its region and the outside, both of cubics, pi r^2 each way.
  OBJ* circle = Circle(0, 0, 10);
  OBJ_append_attribute(circle, FILLPAINT_new_with(SOLID_new_handle(INK_create(nullptr, "D"), 1.0)));
  OBJ* group = COMBI_new();
  OBJ_insert_last(group, circle);
  testing::internal::CaptureStdout();
  OBJ* round = table->mergeToContours(group);
  testing::internal::GetCapturedStdout();
  ASSERT_NE(round, nullptr);
  EXPECT_EQ(CNTOBJ_contour_count(round), 2);
  OBJ_ITER it;
  OBJ_child_iter_first(&it, round);
  OBJ* c = nullptr;
  while (OBJ_child_iter_next(&it, &c)) {
    EXPECT_EQ(CNT_is_closed(c), 1);
    EXPECT_EQ(CNT_has_curves(c), 1);
  }
  for (const Ring& r : Rings(round)) EXPECT_NEAR(Area({r}), M_PI * 100, 0.1);
  OBJ_delete(&round);
  OBJ_delete(&group);
}

TEST_F(Bridge, SplitRegionsCoverBothOperandsOnce) {
  std::mt19937 rng(1101);
  std::uniform_real_distribution<double> u(-10, 110);
  for (const auto& [ra, rb] : Cases(rng)) {
    OBJ* a = Object(ra);
    OBJ* b = Object(rb);
    OBJ *both = nullptr, *onlyA = nullptr, *onlyB = nullptr;
    testing::internal::CaptureStdout();
    QUOR2GMA_Split(a, b, &both, &onlyA, &onlyB);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the split prints nothing";
    ASSERT_NE(both, nullptr);
    ASSERT_NE(onlyA, nullptr);
    ASSERT_NE(onlyB, nullptr);
    const std::vector<Ring> r3[3] = {Rings(both), Rings(onlyA), Rings(onlyB)};
    for (int i = 0; i < 300; ++i) {
      const P q{u(rng), u(rng)};
      if (Distance(ra, q) < 0.02 || Distance(rb, q) < 0.02) continue;
      const bool ia = Inside(ra, q, 0), ib = Inside(rb, q, 0);
      EXPECT_EQ(Inside(r3[0], q, 0), ia && ib);
      EXPECT_EQ(Inside(r3[1], q, 0), ia && !ib);
      EXPECT_EQ(Inside(r3[2], q, 0), !ia && ib);
    }
    const double total = Area(r3[0]) + Area(r3[1]) + Area(r3[2]);
    OBJ* u2 = QUOR2GMA_Union(a, b);
    EXPECT_NEAR(total, Area(Rings(u2)), 0.5);
    OBJ* onlyOne = nullptr;
    QUOR2GMA_Split(a, b, nullptr, &onlyOne, nullptr);
    EXPECT_NEAR(Area(Rings(onlyOne)), Area(r3[1]), 1e-6);
    for (OBJ** o : {&a, &b, &both, &onlyA, &onlyB, &u2, &onlyOne}) OBJ_delete(o);
  }
}

// ---------------------------------------------------------------- progress and cancels

TEST_F(Bridge, ProgressReportsThrottledFractionsIntoTheWorkTime) {
  QUOR2GMA_TProgressInterface p(1.0f, 0.1f);
  p.Begin(5);
  p.Tick();  // no work-time accounting running: nothing to report into
  EXPECT_EQ(WT_depth(), 0);
  p.End();
  WT_init(1);
  p.Begin(0);
  p.Tick();
  EXPECT_DOUBLE_EQ(WT_progress(), 1.0) << "a total of 0 reports the whole at once";
  p.End();
  WT_end_time();
  WT_init(1);
  p.Begin(1000);
  p.Tick();
  EXPECT_DOUBLE_EQ(WT_progress(), 0.0) << "0.001 does not exceed the smallest step";
  p.Tick();
  EXPECT_NEAR(WT_progress(), 0.002, 1e-6);
  p.End();
  WT_end_time();
  EXPECT_EQ(WT_depth(), 0);
}

int StopAlways(double) { return 0; }

TEST_F(Bridge, TheWorkTimesCancelBecomesTheGeometrysCancel) {
  WT_HOOKS hooks{};
  hooks.report = &StopAlways;
  WT_set_hooks(&hooks);
  QUOR2GMA_TProgressInterface p(1.0f, 0.1f);
  WT_init(1);
  p.Begin(10);
  // The host's display shows up after a short delay; only then is it asked.
  usleep(250 * 1000);
  EXPECT_THROW(
      {
        for (int i = 0; i < 10; ++i) p.Tick();
      },
      ADT::TCancelException);
  EXPECT_EQ(WT_depth(), 0);
}

// The work-time calls of a step run under exception mode 0 (kernel errors as structured
// exceptions), and the caller's mode is back afterwards.
int gStepMode = -1;
int RecordMode(double) {
  gStepMode = LWQ_GetExceptionMode();
  return 1;
}

TEST_F(Bridge, StepsReportUnderExceptionModeZero) {
  WT_HOOKS hooks{};
  hooks.report = &RecordMode;
  WT_set_hooks(&hooks);
  QUOR2GMA_TProgressInterface p(1.0f, 0.1f);
  LWQ_TExceptionModeScope outer(1);
  const int depth = LWQ_ExceptionModeDepth();
  WT_init(1);
  p.Begin(10);
  // The host's display shows up after a short delay; only then is it asked.
  usleep(250 * 1000);
  gStepMode = -1;
  for (int i = 0; i < 10; ++i) p.Tick();
  EXPECT_EQ(gStepMode, 0);
  EXPECT_EQ(LWQ_GetExceptionMode(), 1);
  EXPECT_EQ(LWQ_ExceptionModeDepth(), depth);
  p.End();
  WT_end_time();
}

// Stops the build at one step, as a user's cancel does.
class TStopAt : public GeoMapper::TProgressInterface {
 public:
  explicit TStopAt(int at) : fAt(at) {}
  std::int32_t Begin(std::int32_t) override { return 0; }
  void Tick() override {
    if (++fTicks == fAt) throw ADT::TCancelException("", ADT::kCancelled, "test", 1);
  }
  std::int32_t End() override { return 0; }
  int Ticks() const { return fTicks; }

 private:
  int fAt;
  int fTicks = 0;
};

OBJ* gRoot = nullptr;
OBJ* gA = nullptr;
OBJ* gB = nullptr;

TEST_F(Bridge, ACancelAtEveryProgressStepLeavesNothingBehind) {
  QUOR2GMA_Settings().progressEnabled = 1;
  std::mt19937 rng(5);
  std::vector<Painted> items;
  gRoot = Document(rng, items, 5);
  gA = Object({Star(50, 50, 40, 15, 7, 0.1)});
  gB = Object({Star(55, 45, 35, 20, 9, 0.3)});
  using TRun = void (*)();
  const TRun runs[] = {
      [] {
        OBJ* r = gma_merge_contours(gRoot, nullptr);
        OBJ_delete(&r);
      },
      [] {
        OBJ* r = nullptr;
        try {
          r = QUOR2GMA_MergeToContours(gRoot);
        } catch (...) {
          gma_raise_current("test", 1);
        }
        OBJ_delete(&r);
      },
      [] {
        OBJ *both = nullptr, *onlyA = nullptr, *onlyB = nullptr;
        try {
          QUOR2GMA_Split(gA, gB, &both, &onlyA, &onlyB);
        } catch (...) {
          gma_raise_current("test", 1);
        }
        EXPECT_NE(both, nullptr);
        for (OBJ** o : {&both, &onlyA, &onlyB}) OBJ_delete(o);
      },
  };
  for (const TRun run : runs) {
    int cancelled = 0;
    for (int at = 1; at < 100000; ++at) {
      TStopAt stop(at);
      QUOR2GMA_SetProgress(&stop);
      testing::internal::CaptureStdout();
      const int code = CodeOf(run);
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(WT_depth(), 0);
      if (code == 0) break;
      EXPECT_EQ(code, 4300);
      ++cancelled;
    }
    EXPECT_GT(cancelled, 3) << "the builds report progress";
  }
  QUOR2GMA_SetProgress(nullptr);
  for (OBJ** o : {&gRoot, &gA, &gB}) OBJ_delete(o);
}

}  // namespace

namespace {

// Step i of a blend of five squares from side 10 down to 2 about (5, 5) (side 10 - 2i) shows
// alone as the ring outside step i + 1, with the tint 0.2 + 0.2 i.
void ExpectStepTints(const Pieces& out, INK* ink) {
  for (int i = 0; i < 5; ++i) {
    const double at = 0.5 + i;  // inside step i, outside step i + 1
    std::vector<double> tints;
    for (const auto& [rings, paint] : out)
      if (Inside(rings, {at, 5}, 0)) tints.push_back(SOLID_tint_of(paint, ink));
    ASSERT_EQ(tints.size(), 1u) << i;
    EXPECT_NEAR(tints[0], 0.2 + 0.2 * i, 1e-6) << i;
  }
}

// Squares from side 10 down to 2 about (5, 5), five steps (three in-betweens) painted by a
// vignette from tint 0.2 to 1.0, the paint at the given opacity.
OBJ* NestedBlend(INK* ink, float opacity) {
  PAINT_HANDLE* a = SOLID_new_handle(ink, 0.2);
  PAINT_HANDLE* b = SOLID_new_handle(ink, 1.0);
  OBJ* blend = BLO_new();
  OBJ_insert_last(blend, Object({Box(0, 0, 10, 10)}));
  OBJ_insert_last(blend, Object({Box(4, 4, 6, 6)}));
  BLO_set_count(blend, 3);
  ATTR* fill = FILLPAINT_new_with(PAI_handle_new(VIGPAI_new_two_stops(a, b)));
  ATTR_get_paint_ref(fill)->opacity = opacity;
  OBJ_append_attribute(blend, fill);
  PAI_handle_delete(&a);
  PAI_handle_delete(&b);
  return blend;
}

TEST_F(Bridge, BlendsMergeAsTheirSteps) {
  // Squares from side 10 down to side 2 about (5, 5), three in-betweens, painted by a vignette
  // from tint 0.2 to tint 1: the steps are drawn in order, each over the one before.
  INK* ink = INK_create(nullptr, "Blend ink");
  OBJ* blend = NestedBlend(ink, 1.0f);
  OBJ* root = COMBI_new();
  OBJ_insert_last(root, blend);
  testing::internal::CaptureStdout();
  OBJ* merged = QUOR2GMA_MergeToObjects(root);
  testing::internal::GetCapturedStdout();
  const Pieces out = PaintedPieces(merged);
  EXPECT_NEAR(Area(PaintedRings(merged)), 100.0, 1e-3);
  ExpectStepTints(out, ink);
  OBJ_delete(&merged);
  OBJ_delete(&root);
}

// ---------------------------------------------------------------- composites

// A group of `steps` painted boxes about (50, 50), tagged as a blend group: each box of
// half-side `side(i)`, with a tint of its own.
OBJ* BlendGroup(INK* ink, int steps, double (*side)(int, int), bool tagged = true, bool textTag = false) {
  OBJ* group = COMBI_new();
  for (int i = 0; i < steps; ++i) {
    const double h = side(i, steps);
    OBJ* o = Object({Box(50 - h, 50 - h, 50 + h, 50 + h)});
    OBJ_append_attribute(o, FILLPAINT_new_with(SOLID_new_handle(ink, 0.1 + 0.8 * i / steps)));
    OBJ_insert_last(group, o);
  }
  if (tagged) {
    if (textTag)
      TAG_new(group, "odl_tag", "blend", TAG_TEXT, KRN_strdup("1"));
    else
      TAG_new_int(group, "odl_tag", "blend", 1);
  }
  return group;
}
double EqualSides(int, int) { return 40; }
double Shrinking(int i, int n) { return 45.0 - 40.0 * i / n; }
double Growing(int i, int n) { return 5.0 + 40.0 * i / n; }

// Tagged blend groups by their step count: up to 32 steps an ordinary group, up to 260 (or
// nesting steps) a flattened one painted the same, beyond 260 steps that do not nest nothing;
// skipping blends takes every tagged group without adding anything.
TEST_F(Bridge, TaggedBlendGroupsByTheirStepCount) {
  INK* ink = INK_create(nullptr, "Blend group ink");
  struct Case {
    const char* what;
    int steps;
    double (*side)(int, int);
    bool tagged, textTag;
    double area;  // of the merge
    double tint;  // shown at the centre (the first child is on top); 0 for nothing
    double within;
  };
  // A flattened group's own map merges steps whose inks lie within 0.04 of each other.
  constexpr double kFlat = 0.04 + 1e-6;
  const Case cases[] = {
      {"32 steps, a plain group", 32, EqualSides, true, false, 6400, 0.1, 1e-6},
      {"33 steps, flattened", 33, EqualSides, true, false, 6400, 0.1, kFlat},
      {"260 steps, flattened", 260, EqualSides, true, true, 6400, 0.1, kFlat},
      {"300 shrinking steps nest", 300, Shrinking, true, false, 8100, 0.1, kFlat},
      {"300 growing steps nest from the last", 300, Growing, true, false, 4 * Growing(299, 300) * Growing(299, 300),
       0.1, kFlat},
      {"300 equal steps add nothing", 300, EqualSides, true, false, 0, 0, kFlat},
      {"300 equal steps untagged", 300, EqualSides, false, false, 6400, 0.1, 1e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QUOR2GMA_Settings().blendGroupHandling = 1;
    OBJ* root = COMBI_new();
    OBJ_insert_last(root, BlendGroup(ink, c.steps, c.side, c.tagged, c.textTag));
    testing::internal::CaptureStdout();
    OBJ* merged = QUOR2GMA_MergeToObjects(root);
    testing::internal::GetCapturedStdout();
    const Pieces out = PaintedPieces(merged);
    EXPECT_NEAR(Area(PaintedRings(merged)), c.area, 1e-2);
    std::vector<double> tints;
    for (const auto& [rings, paint] : out)
      if (Inside(rings, {50.5, 50.5}, 0)) tints.push_back(SOLID_tint_of(paint, ink));
    if (c.tint == 0) {
      EXPECT_TRUE(tints.empty());
    } else {
      ASSERT_EQ(tints.size(), 1u);
      EXPECT_NEAR(tints[0], c.tint, c.within);
    }
    OBJ_delete(&merged);
    OBJ_delete(&root);
  }
  // Skipping blends, or overprint with only overprinting steps, takes the group and adds
  // nothing; without the blend-group option the group is an ordinary one.
  for (int variant = 0; variant < 3; ++variant) {
    OBJ* group = BlendGroup(ink, 40, EqualSides);
    QUOR2GMA_TStackOptions options;
    options.blendGroups = variant < 2 ? 1 : 0;
    if (variant == 0) options.skipBlends = 1;
    if (variant == 1) {
      options.skipOverprint = 1;
      for (OBJ* k = OBJ_first_child(group); k; k = k->next)
        ATTR_get_paint_ref(OBJ_get_attributes(k))->flags |= PAINTREF_OVERPRINT;
    }
    CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
    QUOR2GMA_TStack walker(options, true, nullptr, &store);
    walker.WalkTop(group, true, false);
    EXPECT_EQ(walker.AttributeCount(), variant < 2 ? 0 : 40) << variant;
    EXPECT_EQ(walker.GroupDepth(), 1u);
    OBJ_delete(&group);
  }
}

// Placed files by the placed-file mode: mode 0 adds the reference's attribute and no geometry;
// mode 2 walks vector contents as a definition's (their own paints, under the reference's
// matrix), mode 3 adds no geometry for them; a raster content is painted with the reference's
// paint in modes 2 and 3.
TEST_F(Bridge, PlacedFilesByTheirMode) {
  INK* own = INK_create(nullptr, "Placed contents ink");
  INK* ref = INK_create(nullptr, "Placed reference ink");
  LWQ_TMatrix m;
  LWQ_MatrixIdentity(&m);
  m.tx = 100;
  struct Case {
    int mode;
    bool vector;
    double area;
    INK* shown;
  };
  const Case cases[] = {{0, true, 0, nullptr}, {2, true, 100, own},  {3, true, 0, nullptr},
                        {2, false, 100, ref},  {3, false, 100, ref}, {1, false, 0, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.vector ? " vector" : " raster"));
    OBJ* xlib = XLIB_new(nullptr, 0);
    XLIB* x = XLIB_of(xlib);
    OBJ* content = Object({Box(0, 0, 10, 10)});
    if (c.vector) {
      OBJ_append_attribute(content, FILLPAINT_new_with(SOLID_new_handle(own, 1.0)));
      OBJ* group = COMBI_new();
      OBJ_insert_last(group, content);
      x->file_kind = 2;
      XLIB_set_contents(xlib, group);
    } else {
      x->file_kind = 6;
      x->raster = content;
    }
    OBJ* definition = LIBDEF_new(xlib);
    LIBDEF_of(definition)->def_flags |= 1;
    OBJ* placing = REFOBJ_new(&m, definition);
    OBJ_append_attribute(placing, FILLPAINT_new_with(SOLID_new_handle(ref, 1.0)));
    OBJ* root = COMBI_new();
    OBJ_insert_last(root, placing);
    QUOR2GMA_TStackOptions options;
    options.placedFileMode = c.mode;
    CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
    {
      QUOR2GMA_TStack walker(options, true, nullptr, &store);
      walker.WalkTop(root, true, false);
      EXPECT_EQ(walker.AttributeCount(), 1) << "the reference's or the contents' paint";
      EXPECT_EQ(walker.GroupDepth(), 1u);
      const GeoMapper::TGraphOptions go = QUOR2GMA_GraphOptions(store.Tolerance(), store.IsRecording(), false);
      const std::unique_ptr<GeoMapper::TGraph> graph = GeoMapper::BuildCurveGraph(walker, store, &go);
      GMA2QUOR_TCurveInterface result(store, false, true);
      graph->Output(result);
      OBJ* merged = result.TakeResult();
      EXPECT_NEAR(Area(PaintedRings(merged)), c.area, 1e-3);
      for (const auto& [rings, paint] : PaintedPieces(merged)) {
        EXPECT_EQ(SOLID_tint_of(paint, c.shown), 1.0);
        EXPECT_TRUE(Inside(rings, {105, 5}, 0));
      }
      OBJ_delete(&merged);
    }
    OBJ_delete(&root);
  }
  // With a primary attribute the reference's attribute still enters the list in mode 0.
  OBJ* xlib = XLIB_new(nullptr, 0);
  OBJ* definition = LIBDEF_new(xlib);
  LIBDEF_of(definition)->def_flags |= 1;
  OBJ* placing = REFOBJ_new(&m, definition);
  OBJ_append_attribute(placing, FILLPAINT_new_with(SOLID_new_handle(ref, 1.0)));
  OBJ* root = COMBI_new();
  OBJ_insert_last(root, placing);
  const GeoMapper::TOpaqueElementAttribute primary;
  QUOR2GMA_TStackOptions options;
  options.primaryAttribute = &primary;
  CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
  {
    QUOR2GMA_TStack walker(options, true, nullptr, &store);
    walker.WalkTop(root, true, false);
    EXPECT_EQ(walker.AttributeCount(), 1);
    EXPECT_EQ(ElementsWith(walker.GetRoot(), &primary), 0) << "no geometry";
  }
  OBJ_delete(&root);
}

// ---------------------------------------------------------------- sub-maps

// The region pieces of a walked model: the walker's graph through the object-mode result
// builder.
OBJ* MergeWalker(QUOR2GMA_TStack& walker, CurveApprox::TApproxStore& store) {
  const GeoMapper::TGraphOptions go = QUOR2GMA_GraphOptions(store.Tolerance(), store.IsRecording(), false);
  const std::unique_ptr<GeoMapper::TGraph> graph = GeoMapper::BuildCurveGraph(walker, store, &go);
  GMA2QUOR_TCurveInterface result(store, false, true);
  graph->Output(result);
  return result.TakeResult();
}

// Transparent blend steps go through a map of their own: the main model gets their disjoint
// regions (one path each, with every step that covers it), and the merge shows at every point
// the ground and each covering step once, as the steps themselves would.
TEST_F(Bridge, TransparentBlendStepsAreFlattenedIntoDisjointRegions) {
  INK* ink = INK_create(nullptr, "Glazed blend ink");
  PAINT_HANDLE* ground = SOLID_new_handle(INK_create(nullptr, "Blend ground ink"), 1.0);
  std::size_t paths[2] = {0, 0};
  for (int transparent = 0; transparent < 2; ++transparent) {
    SCOPED_TRACE(transparent ? "transparent steps" : "opaque steps");
    OBJ* root = COMBI_new();
    OBJ_insert_last(root, NestedBlend(ink, transparent ? 0.5f : 1.0f));
    OBJ* under = Object({Box(-5, -5, 15, 15)});
    OBJ_append_attribute(under, FILLPAINT_new_with(PAI_handle_copy(ground)));
    OBJ_insert_last(root, under);
    CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
    QUOR2GMA_TStack walker(QUOR2GMA_TStackOptions{}, true, nullptr, &store);
    walker.WalkTop(root, true, false);
    EXPECT_EQ(walker.GroupDepth(), 1u);
    paths[transparent] = static_cast<GeoMapper::Input::TStack&>(walker).Store()->Paths().size();
    OBJ* merged = MergeWalker(walker, store);
    const Pieces out = PaintedPieces(merged);
    // Each paint a region shows counts: transparent, the ground and every step's square.
    EXPECT_NEAR(Area(PaintedRings(merged)), transparent ? 400.0 + 100 + 64 + 36 + 16 + 4 : 400.0, 1e-3);
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> u(-4, 14);
    for (int i = 0; i < 300; ++i) {
      const P q{u(rng), u(rng)};
      // Step k is the square of side 10 - 2k about (5, 5).
      int covering = 0;
      bool onEdge = false;
      for (int k = 0; k < 5; ++k) {
        const double h = 5 - k;
        const std::vector<Ring> step{Box(5 - h, 5 - h, 5 + h, 5 + h)};
        onEdge = onEdge || Distance(step, q) < 0.02;
        covering += Inside(step, q, 0) ? 1 : 0;
      }
      if (onEdge) continue;
      std::vector<double> tints;
      int grounds = 0;
      for (const auto& [rings, paint] : out) {
        if (!Inside(rings, q, 0)) continue;
        if (PAINT_equal(paint, ground->paint))
          ++grounds;
        else
          tints.push_back(SOLID_tint_of(paint, ink));
      }
      std::sort(tints.begin(), tints.end());
      // Opaque: the topmost step alone; transparent: every covering step and the ground.
      std::vector<double> expected;
      for (int k = 0; k < covering; ++k) expected.push_back(0.2 + 0.2 * k);
      if (!transparent && !expected.empty()) expected = {expected.back()};
      ASSERT_EQ(tints.size(), expected.size()) << q.x << ", " << q.y;
      for (std::size_t k = 0; k < tints.size(); ++k) EXPECT_NEAR(tints[k], expected[k], 1e-6);
      EXPECT_EQ(grounds, (transparent || covering == 0) ? 1 : 0) << q.x << ", " << q.y;
    }
    OBJ_delete(&merged);
    OBJ_delete(&root);
  }
  // The same number of paths: five steps, or the five regions of their own map.
  EXPECT_EQ(paths[0], paths[1]);
  PAI_handle_delete(&ground);
}

// Inside a knockout group the flattened transparent steps knock each other out as they would
// in the main map: every point shows its topmost step alone.
TEST_F(Bridge, FlattenedStepsInsideAKnockoutGroupKnockEachOtherOut) {
  INK* ink = INK_create(nullptr, "Knocked-out blend ink");
  OBJ* group = COMBI_new();
  group->group = PAINTREF_new();
  group->group->flags |= PAINTREF_KNOCKOUT;
  OBJ_insert_last(group, NestedBlend(ink, 0.5f));
  OBJ* root = COMBI_new();
  OBJ_insert_last(root, group);
  CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
  QUOR2GMA_TStack walker(QUOR2GMA_TStackOptions{}, true, nullptr, &store);
  walker.WalkTop(root, true, false);
  OBJ* merged = MergeWalker(walker, store);
  const Pieces out = PaintedPieces(merged);
  ExpectStepTints(out, ink);
  OBJ_delete(&merged);
  OBJ_delete(&root);
}

// Curves inside a flattened group come back as curves: the sub-map's regions are written from
// the shared store's records and recorded again for the main map.
TEST_F(Bridge, CurvesOfAFlattenedGroupStayCurves) {
  INK* ink = INK_create(nullptr, "Curved blend group ink");
  QUOR2GMA_Settings().blendGroupHandling = 1;
  OBJ* group = COMBI_new();
  const int steps = 34;
  for (int i = 0; i < steps; ++i) {
    OBJ* c = Circle(50, 50, 40.0 - i);
    OBJ_append_attribute(c, FILLPAINT_new_with(SOLID_new_handle(ink, 0.1 + 0.8 * i / steps)));
    OBJ_insert_last(group, c);
  }
  OBJ* root = bridgetest::TaggedRoot(group);
  OBJ* merged = bridgetest::MergeQuietly(root);
  int curved = 0;
  for (OBJ* piece = OBJ_first_child(merged); piece != nullptr; piece = piece->next)
    curved += CNTOBJ_has_curve_contour(piece) ? 1 : 0;
  EXPECT_GT(curved, 0);
  // The first circle, the largest, is on top and covers the others.
  EXPECT_NEAR(Area(PaintedRings(merged)), M_PI * 1600, 1.0);
  OBJ_delete(&merged);
  OBJ_delete(&root);
}

// The sub-map merges steps of similar paints: the walker keeps the attributes the regions
// brought back and deletes those made for the steps merged away.
TEST_F(Bridge, AFlattenedGroupKeepsOnlyTheAttributesItsRegionsUse) {
  INK* ink = INK_create(nullptr, "Merged blend group ink");
  struct Case {
    double (*side)(int, int);
    int attributes;
  };
  // Equal boxes: only the top step shows. Growing boxes of tints 0.1 to 0.9: a paint about
  // every 0.04.
  for (const Case& c : {Case{EqualSides, 1}, Case{Growing, 0}}) {
    OBJ* group = BlendGroup(ink, 40, c.side);
    QUOR2GMA_TStackOptions options;
    options.blendGroups = 1;
    CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
    QUOR2GMA_TStack walker(options, true, nullptr, &store);
    walker.WalkTop(group, true, false);
    EXPECT_EQ(walker.OwnedAttributeCount(), static_cast<std::size_t>(walker.AttributeCount()));
    if (c.attributes > 0) {
      EXPECT_EQ(walker.AttributeCount(), c.attributes);
    } else {
      EXPECT_GT(walker.AttributeCount(), 10);
      EXPECT_LT(walker.AttributeCount(), 40);
    }
    OBJ_delete(&group);
  }
}

// A walker with a store of its own (which records nothing) flattens into a sub-map of the same
// precision whose regions come back point for point: the growing boxes show as rings whose
// areas add up to the largest box.
TEST_F(Bridge, AFlattenedGroupOfAWalkerWithItsOwnStoreComesBackAsItsRegions) {
  INK* ink = INK_create(nullptr, "Own store blend group ink");
  OBJ* group = BlendGroup(ink, 40, Growing);
  QUOR2GMA_TStackOptions options;
  options.blendGroups = 1;
  QUOR2GMA_TStack walker(options, true, nullptr, nullptr);
  ASSERT_FALSE(walker.Store().IsRecording());
  walker.WalkTop(group, true, false);
  EXPECT_GT(walker.AttributeCount(), 10);
  OBJ* merged = MergeWalker(walker, walker.Store());
  const double side = 2 * Growing(39, 40);
  EXPECT_NEAR(Area(PaintedRings(merged)), side * side, 1e-2);
  OBJ_delete(&merged);
  OBJ_delete(&group);
}

// A coordinate outside the integer range inside a flattened group raises out of the sub-walk;
// the sub-walker, its wrappers and the sub-map go with the unwinding (the sanitizer sees no
// leak) and the input is unchanged.
TEST_F(Bridge, AFailureInsideASubMapLeavesNothingBehind) {
  INK* ink = INK_create(nullptr, "Failing blend group ink");
  for (int at : {0, 20, 39}) {
    QUOR2GMA_Settings().blendGroupHandling = 1;
    OBJ* group = BlendGroup(ink, 40, EqualSides);
    OBJ* bad = OBJ_first_child(group);
    for (int k = 0; k < at; ++k) bad = bad->next;
    OBJ* far = Object({Box(0, 0, 1e12, 10)});
    OBJ_append_attribute(far, FILLPAINT_new_with(SOLID_new_handle(ink, 0.5)));
    OBJ_insert_after(bad, far);
    OBJ* root = COMBI_new();
    OBJ_insert_last(root, group);
    const int children = OBJ_child_count(group);
    testing::internal::CaptureStdout();
    EXPECT_ANY_THROW(QUOR2GMA_MergeToObjects(root)) << at;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(OBJ_child_count(group), children);
    OBJ_delete(&root);
  }
}

// A walker that keeps the step groups it generates for a blend and finds them again: the second
// walk of the blend reuses the kept group instead of expanding the blend anew; a replacement not
// kept is walked as generated and deleted.
class TKeepingWalker : public QUOR2GMA_TStack {
 public:
  using QUOR2GMA_TStack::QUOR2GMA_TStack;
  using QUOR2GMA_TStack::WalkReplacement;
  ~TKeepingWalker() override {
    for (auto& [source, kept] : fKept) OBJ_delete(&kept);
  }
  bool keep = true;
  int finds = 0, stores = 0;
  std::vector<std::pair<OBJ*, OBJ*>> fKept;

 protected:
  bool KeepReplacement(OBJ* /*source*/, ATTR* /*attribute*/) override { return keep; }
  OBJ* FindReplacement(OBJ* source, ATTR* /*attribute*/) override {
    for (auto& [s, kept] : fKept)
      if (s == source) {
        ++finds;
        return kept;
      }
    return nullptr;
  }
  void StoreReplacement(OBJ* source, ATTR* /*attribute*/, OBJ* replacement) override {
    ++stores;
    fKept.emplace_back(source, replacement);
  }
};

TEST_F(Bridge, KeptReplacementsAreFoundAgain) {
  INK* ink = INK_create(nullptr, "Kept blend ink");
  for (int transparent = 0; transparent < 2; ++transparent) {
    SCOPED_TRACE(transparent ? "transparent steps" : "opaque steps");
    OBJ* blend = NestedBlend(ink, transparent ? 0.5f : 1.0f);
    CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
    TKeepingWalker walker(QUOR2GMA_TStackOptions{}, true, nullptr, &store);
    walker.WalkTop(blend, true, false);
    walker.WalkTop(blend, true, false);
    EXPECT_EQ(walker.stores, 1);
    EXPECT_EQ(walker.finds, 1);
    ASSERT_EQ(walker.fKept.size(), 1u);
    EXPECT_EQ(OBJ_child_count(walker.fKept[0].second), 5);
    EXPECT_EQ(walker.GroupDepth(), 1u);
    // Both walks paint the same squares: opaque, the merge covers the largest step; transparent,
    // every square shows twice.
    OBJ* merged = MergeWalker(walker, store);
    EXPECT_NEAR(Area(PaintedRings(merged)), transparent ? 2.0 * (100 + 64 + 36 + 16 + 4) : 100.0, 1e-3);
    OBJ_delete(&merged);
    OBJ_delete(&blend);
  }
  // A replacement walked and not kept is deleted (the sanitizer sees no leak) and the caller's
  // pointer is cleared; a kept one is handed to the store.
  OBJ* source = Object({Box(0, 0, 1, 1)});
  OBJ_append_attribute(source, FILLPAINT_new_with(SOLID_new_handle(ink, 1.0)));
  CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
  TKeepingWalker walker(QUOR2GMA_TStackOptions{}, true, nullptr, &store);
  for (int keep = 0; keep < 2; ++keep) {
    walker.keep = keep != 0;
    OBJ* replacement = OBJ_copy(source);
    walker.WalkReplacement(source, nullptr, replacement);
    EXPECT_EQ(replacement, nullptr);
  }
  EXPECT_EQ(walker.stores, 1);
  EXPECT_EQ(walker.AttributeCount(), 1) << "both walks share the paint";
  OBJ_delete(&source);
}

// An object under a group paint whose opacity vignette takes library artwork (a box over the
// object's left half): the artwork's definition and the object, painted with one solid.
struct TVignetted {
  OBJ* root;
  OBJ* object;
  PAINTREF* group;
};
TVignetted VignettedObject(INK* ink, double start, double end, bool onGroup) {
  OBJ* artwork = Object({Box(0, 0, 5, 10)});
  OBJ_append_attribute(artwork, FILLPAINT_new_with(SOLID_new_handle(ink, 0.5)));
  ALFVIG* v = ALFVIG_new(start, end);
  EXPECT_EQ(VIG_set_library_definition(v->vignette, artwork), 1);
  // The frame of the definition's own box: the artwork stays where it is.
  v->vignette->p[0] = LWQ_FPoint{0, 10};
  v->vignette->p[1] = LWQ_FPoint{5, 10};
  v->vignette->p[2] = LWQ_FPoint{0, 0};
  OBJ* object = Object({Box(0, 0, 10, 10)});
  ATTR* fill = FILLPAINT_new_with(SOLID_new_handle(ink, 1.0));
  OBJ_append_attribute(object, fill);
  PAINTREF* ref = nullptr;
  if (onGroup) {
    object->group = PAINTREF_new();
    ref = object->group;
  } else {
    ref = ATTR_get_paint_ref(fill);
  }
  ref->alpha_vignette = v;
  OBJ* root = COMBI_new();
  OBJ_insert_last(root, object);
  return {root, object, ref};
}

// The soft masks anywhere in a model.
int SoftMasks(const GeoMapper::Input::TObject* o) {
  int n = o->Kind() == GeoMapper::Input::kSoftMaskKind ? 1 : 0;
  if (o->Kind() == GeoMapper::Input::kSoftMaskKind)
    return n + SoftMasks(static_cast<const GeoMapper::Input::TSoftMask*>(o)->Content());
  if (o->Kind() == GeoMapper::Input::kGroupKind)
    for (const auto* c = static_cast<const GeoMapper::Input::TGroup*>(o)->Children().head; c != nullptr;
         c = c->NextSibling())
      n += SoftMasks(c);
  if (o->Kind() == GeoMapper::Input::kGroupKind || o->Kind() == GeoMapper::Input::kElementKind)
    for (const auto* m = static_cast<const GeoMapper::Input::TGraphicsObject*>(o)->Masks().head; m != nullptr;
         m = m->NextSibling())
      n += SoftMasks(m);
  return n;
}

// Vignette mode 2: the artwork becomes the soft-mask content of the object's group (a group
// paint) or of its element (an element paint); mode 0 makes no mask.
TEST_F(Bridge, OpacityVignettesBySoftMask) {
  INK* ink = INK_create(nullptr, "Soft mask vignette ink");
  for (int onGroup = 0; onGroup < 2; ++onGroup) {
    for (int mode = 0; mode < 3; mode += 2) {
      SCOPED_TRACE(std::string(onGroup ? "group paint" : "element paint") + ", mode " + std::to_string(mode));
      TVignetted t = VignettedObject(ink, 0.25, 1.0, onGroup != 0);
      QUOR2GMA_TStackOptions options;
      options.vignetteMode = mode;
      CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
      QUOR2GMA_TStack walker(options, true, nullptr, &store);
      walker.WalkTop(t.root, true, false);
      EXPECT_EQ(walker.GroupDepth(), 1u);
      EXPECT_EQ(SoftMasks(walker.GetRoot()), mode == 2 ? 1 : 0);
      // The object's own paint, and the artwork's in the mask.
      EXPECT_EQ(walker.AttributeCount(), mode == 2 ? 2 : 1);
      OBJ* merged = MergeWalker(walker, store);
      double own = 0, masking = 0;
      for (const auto& [rings, paint] : PaintedPieces(merged))
        (SOLID_tint_of(paint, ink) == 1.0 ? own : masking) += Area(rings);
      EXPECT_NEAR(own, 100.0, 1e-3);
      EXPECT_NEAR(masking, mode == 2 ? 50.0 : 0.0, 1e-3) << "the mask's content covers the artwork";
      OBJ_delete(&merged);
      OBJ_delete(&t.root);
    }
  }
}

// Inside a soft mask's content no group encloses the artwork: an artwork object whose group
// paint is clear (not by shape) passes the first test when the model's top inherits, but its
// group attribute is then invisible (transparency applies to a soft mask's content), so it adds
// nothing either way.
TEST_F(Bridge, AClearGroupInsideASoftMaskAddsNothing) {
  INK* ink = INK_create(nullptr, "Clear mask content ink");
  for (const int top : {0, 1}) {
    SCOPED_TRACE(top);
    TVignetted t = VignettedObject(ink, 0.25, 1.0, false);
    OBJ* artwork = VIG_get_library_contents(static_cast<const ALFVIG*>(t.group->alpha_vignette)->vignette);
    ASSERT_NE(artwork, nullptr);
    artwork->group = PAINTREF_new();
    artwork->group->opacity = 0.0f;
    QUOR2GMA_TStackOptions options;
    options.vignetteMode = 2;
    CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
    QUOR2GMA_TStack walker(options, true, nullptr, &store);
    walker.SetTopInheritedFlag(top);
    walker.WalkTop(t.root, true, false);
    EXPECT_EQ(walker.GroupDepth(), 1u);
    EXPECT_EQ(SoftMasks(walker.GetRoot()), 1);
    EXPECT_EQ(walker.AttributeCount(), 1) << "the object's own paint only";
    OBJ_delete(&t.root);
  }
}

// Vignette mode 1: the object is walked once per fill of the artwork's own map, inside a group
// clipped to that fill's regions. With a clear end the area the artwork leaves uncovered shows
// nothing; otherwise both parts show, each with an attribute of its own (the fill's records).
TEST_F(Bridge, OpacityVignettesBySubMap) {
  INK* ink = INK_create(nullptr, "Sub-map vignette ink");
  struct Case {
    bool onGroup;
    double start, end;
    double area;
    int attributes;
  };
  const Case cases[] = {
      {true, 0.0, 1.0, 50.0, 1}, {true, 0.5, 1.0, 100.0, 1}, {false, 0.0, 1.0, 50.0, 1}, {false, 0.5, 1.0, 100.0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.onGroup ? "group paint" : "element paint") + ", start " + std::to_string(c.start));
    TVignetted t = VignettedObject(ink, c.start, c.end, c.onGroup);
    QUOR2GMA_TStackOptions options;
    options.vignetteMode = 1;
    CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
    QUOR2GMA_TStack walker(options, true, nullptr, &store);
    walker.WalkTop(t.root, true, false);
    EXPECT_EQ(walker.GroupDepth(), 1u);
    // One region group (a hard mask) per fill visited: the covered one, and the uncovered one
    // unless the end is clear.
    EXPECT_EQ(walker.CountMasks(), c.area == 50.0 ? 1 : 2);
    EXPECT_EQ(walker.AttributeCount(), c.attributes);
    OBJ* merged = MergeWalker(walker, store);
    const Pieces out = PaintedPieces(merged);
    EXPECT_NEAR(Area(PaintedRings(merged)), c.area, 1e-3);
    // Every piece lies in one half: the covered left or the uncovered right.
    for (const auto& [rings, paint] : out) {
      const bool left = Inside(rings, {2.5, 5}, 0), right = Inside(rings, {7.5, 5}, 0);
      EXPECT_NE(left, right);
      if (c.start == 0) {
        EXPECT_TRUE(left);
      }
    }
    OBJ_delete(&merged);
    OBJ_delete(&t.root);
  }
}

// The element attributes of a model, each once, in walk order.
void ElementAttributes(const GeoMapper::Input::TObject* o, std::vector<const QUOR2GMA_TElementAttribute*>& out) {
  if (o->Kind() == GeoMapper::Input::kElementKind) {
    const auto* a =
        dynamic_cast<const QUOR2GMA_TElementAttribute*>(static_cast<const GeoMapper::Input::TElement*>(o)->Attribute());
    if (a != nullptr && std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
  }
  if (o->Kind() == GeoMapper::Input::kSoftMaskKind)
    ElementAttributes(static_cast<const GeoMapper::Input::TSoftMask*>(o)->Content(), out);
  if (o->Kind() == GeoMapper::Input::kGroupKind)
    for (const auto* c = static_cast<const GeoMapper::Input::TGroup*>(o)->Children().head; c != nullptr;
         c = c->NextSibling())
      ElementAttributes(c, out);
}

// Walked once per fill of the artwork's map, the object's element attributes carry that fill's
// records: the covered fill names the artwork's paint (an element of index 0 with an empty list
// and level 1), the uncovered one nothing. Such an attribute is transparent and varying, and its
// result record holds a copy of the list.
TEST_F(Bridge, OpacityListsComeFromTheArtworkFills) {
  INK* ink = INK_create(nullptr, "Opacity list ink");
  TVignetted t = VignettedObject(ink, 0.5, 1.0, false);
  ATTR* artworkFill = OBJ_get_fillpaint(
      OBJ_first_child(VIG_get_library_definition(static_cast<const ALFVIG*>(t.group->alpha_vignette)->vignette)));
  QUOR2GMA_TStackOptions options;
  options.vignetteMode = 1;
  CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
  QUOR2GMA_TStack walker(options, true, nullptr, &store);
  walker.WalkTop(t.root, true, false);
  std::vector<const QUOR2GMA_TElementAttribute*> attributes;
  ElementAttributes(walker.GetRoot(), attributes);
  ASSERT_EQ(attributes.size(), 2u);
  int covered = 0, uncovered = 0;
  for (const QUOR2GMA_TElementAttribute* a : attributes) {
    const SGL* list = a->OpacityList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(a->IsTransparent());
    EXPECT_TRUE(a->IsVarying());
    EXPECT_FALSE(a->IsUniform());
    if (SGL_count(list) == 0) {
      ++uncovered;
    } else {
      ++covered;
      ASSERT_EQ(SGL_count(list), 1);
      SGL_iterator it;
      SGL_iter_first(&it, const_cast<SGL*>(list));
      void* first = nullptr;
      ASSERT_TRUE(SGL_next_ptr(&it, &first));
      const auto* record = static_cast<const BLENDCOMP_ITEM*>(first);
      EXPECT_EQ(record->attribute, artworkFill);
      EXPECT_EQ(record->value, 0);
      ASSERT_NE(record->items, nullptr);
      EXPECT_EQ(SGL_count(record->items), 0);
      EXPECT_EQ(record->level, 1.0);
    }
    BLENDCOMP_ITEM* r = a->NewResultRecord(5, nullptr);
    EXPECT_EQ(r->attribute, a->KernelAttribute());
    EXPECT_EQ(r->value, 5);
    ASSERT_NE(r->items, nullptr);
    EXPECT_NE(r->items, list) << "a copy";
    EXPECT_EQ(SGL_count(r->items), SGL_count(list));
    EXPECT_EQ(r->level, -1.0);
    BLENDCOMP_item_free(&r);
  }
  EXPECT_EQ(covered, 1);
  EXPECT_EQ(uncovered, 1);
  OBJ_delete(&t.root);
}

// An image opacity vignette masks the path by the image's outline placed by the vignette's
// frame: a grey image lit in its left half over a box twice its size shows the object only
// there, as the outline placed by hand; with transparency ignored the whole box shows.
TEST_F(Bridge, ImageOpacityVignettesMaskByTheImageOutline) {
  std::filesystem::create_directories(QX_TEST_TMP_DIR);
  const std::string path = std::string(QX_TEST_TMP_DIR) + "/bridge_vignette_" + std::to_string(::getpid()) + ".ct";
  constexpr int kSide = 10;  // pixels of a millimetre (10 units at 254 a inch)
  CTM_FILE* f = CTM_create(path.c_str(), kSide, kSide, kSide * 10, kSide * 10, 254, 0x10, 1);
  ASSERT_NE(f, nullptr);
  std::vector<std::uint8_t> grey(kSide, 0), mask(kSide, 255);
  for (int i = 0; i < kSide / 2; ++i) grey[std::size_t(i)] = 200;
  for (int n = 0; n < kSide; ++n) CTM_write_pixels(f, grey.data(), mask.data());
  ASSERT_EQ(CTM_finish(&f), 1);
  OBJ* def = CTDEF_new();
  CTDEF_ref(def);  // ours
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  CTDEF_analyse(def);

  INK* ink = INK_create(nullptr, "Image vignette ink");
  OBJ* object = Object({Box(0, 0, 2 * kSide, 2 * kSide)});
  ATTR* fill = FILLPAINT_new_with(SOLID_new_handle(ink, 1.0));
  OBJ_append_attribute(object, fill);
  ALFVIG* v = ALFVIG_new(0.5, 1.0);
  VIG_set_ct_definition(v->vignette, def);
  v->vignette->p[0] = LWQ_FPoint{0, kSide};
  v->vignette->p[1] = LWQ_FPoint{kSide, kSide};
  v->vignette->p[2] = LWQ_FPoint{0, 0};
  ATTR_get_paint_ref(fill)->alpha_vignette = v;
  OBJ* root = COMBI_new();
  OBJ_insert_last(root, object);

  OBJ* placed = CT_get_contour(def, 0, 0, 1, nullptr);
  ASSERT_NE(placed, nullptr);
  const LWQ_TMatrix frame = VIG_get_matrix(v->vignette);
  OBJ_transform(placed, &frame);
  const double expected = Area(Rings(placed));
  OBJ_delete(&placed);
  EXPECT_GT(expected, 0.4 * kSide * kSide);
  EXPECT_LT(expected, 0.7 * kSide * kSide);

  for (int ignore = 0; ignore < 2; ++ignore) {
    SCOPED_TRACE(ignore ? "transparency ignored" : "masked");
    QUOR2GMA_TStackOptions options;
    options.ignoreTransparency = static_cast<std::uint8_t>(ignore);
    CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
    QUOR2GMA_TStack walker(options, true, nullptr, &store);
    walker.WalkTop(root, true, false);
    EXPECT_EQ(walker.GroupDepth(), 1u);
    OBJ* merged = MergeWalker(walker, store);
    const Pieces out = PaintedPieces(merged);
    EXPECT_NEAR(Area(PaintedRings(merged)), ignore ? 4.0 * kSide * kSide : expected, 1e-2);
    const PAINT* own = ATTR_get_paint_ref(fill)->paint->paint;
    ExpectOnePaint(out, {2.5, 5}, const_cast<PAINT*>(own));
    ExpectOnePaint(out, {15, 15}, ignore ? const_cast<PAINT*>(own) : nullptr);
    ExpectOnePaint(out, {8, 5}, ignore ? const_cast<PAINT*>(own) : nullptr);
    OBJ_delete(&merged);
  }
  OBJ_delete(&root);
  CTDEF_release(&def);
  std::filesystem::remove(path);
}

// An image opacity vignette of a group paint masks the object's group by the image's outline in
// every vignette mode, as one of an element paint does: the modes differ only for library
// artwork.
TEST_F(Bridge, AGroupPaintsImageVignetteMasksInEveryVignetteMode) {
  std::filesystem::create_directories(QX_TEST_TMP_DIR);
  const std::string path =
      std::string(QX_TEST_TMP_DIR) + "/bridge_group_vignette_" + std::to_string(::getpid()) + ".ct";
  constexpr int kSide = 10;
  CTM_FILE* f = CTM_create(path.c_str(), kSide, kSide, kSide * 10, kSide * 10, 254, 0x10, 1);
  ASSERT_NE(f, nullptr);
  std::vector<std::uint8_t> grey(kSide, 0), mask(kSide, 255);
  for (int i = 0; i < kSide / 2; ++i) grey[std::size_t(i)] = 200;
  for (int n = 0; n < kSide; ++n) CTM_write_pixels(f, grey.data(), mask.data());
  ASSERT_EQ(CTM_finish(&f), 1);
  OBJ* def = CTDEF_new();
  CTDEF_ref(def);  // ours
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  CTDEF_analyse(def);

  INK* ink = INK_create(nullptr, "Group image vignette ink");
  OBJ* object = Object({Box(0, 0, 2 * kSide, 2 * kSide)});
  OBJ_append_attribute(object, FILLPAINT_new_with(SOLID_new_handle(ink, 1.0)));
  object->group = PAINTREF_new();
  ALFVIG* v = ALFVIG_new(0.5, 1.0);
  VIG_set_ct_definition(v->vignette, def);
  v->vignette->p[0] = LWQ_FPoint{0, kSide};
  v->vignette->p[1] = LWQ_FPoint{kSide, kSide};
  v->vignette->p[2] = LWQ_FPoint{0, 0};
  object->group->alpha_vignette = v;
  OBJ* root = COMBI_new();
  OBJ_insert_last(root, object);

  OBJ* placed = CT_get_contour(def, 0, 0, 1, nullptr);
  ASSERT_NE(placed, nullptr);
  const LWQ_TMatrix frame = VIG_get_matrix(v->vignette);
  OBJ_transform(placed, &frame);
  const double expected = Area(Rings(placed));
  OBJ_delete(&placed);
  EXPECT_LT(expected, 0.7 * kSide * kSide);

  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE("vignette mode " + std::to_string(mode));
    QUOR2GMA_TStackOptions options;
    options.vignetteMode = mode;
    CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
    QUOR2GMA_TStack walker(options, true, nullptr, &store);
    walker.WalkTop(root, true, false);
    EXPECT_EQ(walker.GroupDepth(), 1u);
    EXPECT_EQ(SoftMasks(walker.GetRoot()), 0);
    OBJ* merged = MergeWalker(walker, store);
    EXPECT_NEAR(Area(PaintedRings(merged)), expected, 1e-2);
    OBJ_delete(&merged);
  }
  OBJ_delete(&root);
  CTDEF_release(&def);
  std::filesystem::remove(path);
}

// A clipping object clips the siblings before it and not those after it, also when it is left
// out of the walk (the region filter rejects it, or its group paint is clear by shape) or when
// only some of its contours are selected, in either order: the group states end balanced. The
// clip lies away from both squares, so the square before it is clipped away.
TEST_F(Bridge, AClipLeftOutOrPartlySelectedStillClipsOnlyTheSiblingsBeforeIt) {
  INK* before = INK_create(nullptr, "Before the clip ink");
  INK* after = INK_create(nullptr, "After the clip ink");
  const char* const kinds[] = {"rejected by the region filter", "clear group", "one contour selected"};
  for (int kind = 0; kind < 3; ++kind) {
    for (const std::int32_t order : {1, 0}) {
      SCOPED_TRACE(std::string(kinds[kind]) + ", order " + std::to_string(order));
      OBJ* root = COMBI_new();
      OBJ* a = Object({Box(0, 0, 10, 10)});
      OBJ_append_attribute(a, FILLPAINT_new_with(SOLID_new_handle(before, 1.0)));
      OBJ_insert_last(root, a);
      OBJ* clip = Object({Box(200, 200, 210, 210), Box(220, 200, 230, 210)});
      OBJ_append_attribute(clip, FILLMASK_new());
      OBJ_insert_last(root, clip);
      OBJ* b = Object({Box(20, 0, 30, 10)});
      PAINT_HANDLE* shown = SOLID_new_handle(after, 1.0);
      OBJ_append_attribute(b, FILLPAINT_new_with(shown));
      OBJ_insert_last(root, b);
      QUOR2GMA_TStackOptions options;
      options.order = order;
      QUOR2GMA_TRegionFilter filter;  // in 1/1000 units: both squares, not the clip
      filter.tree.Insert(ADT::TIntBox{-1000, 31000, -1000, 11000}, nullptr);
      if (kind == 0) options.regionFilter = &filter;
      if (kind == 1) {
        clip->group = PAINTREF_new();
        clip->group->opacity = 0.0f;
        clip->group->flags |= PAINTREF_ALPHA_IS_SHAPE;
      }
      if (kind == 2) {
        options.primarySelection = 1;
        for (OBJ* whole : {a, b}) {  // the object and its one contour
          OBJ_set_selection_state(whole, 1);
          OBJ_set_selection_state(OBJ_first_child(whole), 1);
        }
        OBJ_set_selection_state(OBJ_first_child(clip), 1);  // the clip's other contour is not
      }
      CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
      QUOR2GMA_TStack walker(options, true, nullptr, &store);
      walker.WalkTop(root, true, false);
      EXPECT_EQ(walker.GroupDepth(), 1u);
      OBJ* merged = MergeWalker(walker, store);
      const Pieces out = PaintedPieces(merged);
      ExpectOnePaint(out, {5, 5}, nullptr);
      ExpectOnePaint(out, {25, 5}, shown->paint);
      OBJ_delete(&merged);
      OBJ_delete(&root);
    }
  }
}

// ---------------------------------------------------------------- definition paints

// An object filled with a pattern of 1 by 1 tiles at steps of 2 over its 10 by 10 box (the
// pattern is the caller's, to be deleted after the object).
OBJ* PatternFilled(INK* ink, OBJ*& pattern) {
  pattern = PATDEF_new();
  PATDEF_set_contents(pattern, CNTOBJ_new_rectangle(0, 0, 1, 1), 2, 2);
  const LWQ_TMatrix identity;
  PATDEF_set_matrix(pattern, &identity);
  OBJ* object = Object({Box(0, 0, 10, 10)});
  ATTR* fill = FILLPAINT_new_with(SOLID_new_handle(ink, 1.0));
  ATTR_set_definition(fill, pattern);
  OBJ_append_attribute(object, fill);
  return object;
}

// With expandDefinitionPaints a pattern paint is walked as its expanded tiles clipped to the
// object; a walker that keeps replacements walks the kept expansion the second time. Without
// the option the object shows its plain paint.
TEST_F(Bridge, DefinitionPaintsAreWalkedExpanded) {
  INK* ink = INK_create(nullptr, "Pattern paint ink");
  OBJ* pattern = nullptr;
  OBJ* object = PatternFilled(ink, pattern);
  OBJ* root = COMBI_new();
  OBJ_insert_last(root, object);
  for (int expand = 0; expand < 2; ++expand) {
    SCOPED_TRACE(expand ? "expanded" : "plain");
    QUOR2GMA_TStackOptions options;
    options.expandDefinitionPaints = static_cast<std::uint8_t>(expand);
    CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
    QUOR2GMA_TStack walker(options, true, nullptr, &store);
    walker.WalkTop(root, true, false);
    EXPECT_EQ(walker.GroupDepth(), 1u);
    OBJ* merged = MergeWalker(walker, store);
    EXPECT_NEAR(Area(PaintedRings(merged)), expand ? 25.0 : 100.0, 1e-3);
    if (expand) {
      ExpectOnePaint(PaintedPieces(merged), {0.5, 0.5}, ATTR_get_paint_ref(OBJ_get_fillpaint(object))->paint->paint);
      ExpectOnePaint(PaintedPieces(merged), {1.5, 1.5}, nullptr);
    }
    OBJ_delete(&merged);
  }
  CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
  QUOR2GMA_TStackOptions expanding;
  expanding.expandDefinitionPaints = 1;
  TKeepingWalker walker(expanding, true, nullptr, &store);
  walker.WalkTop(root, true, false);
  walker.WalkTop(root, true, false);
  EXPECT_EQ(walker.stores, 1);
  EXPECT_EQ(walker.finds, 1);
  OBJ_delete(&root);
  OBJ_delete(&pattern);
}

}  // namespace

TEST_F(Bridge, CopiedSelectionGoesThroughTheSetters) {
  // The source's selection state, else its mark 1 or mark 2 (the point state), reaches every
  // object of the generated tree; a state set clears a mark there and the other way round.
  struct Case {
    const char* what;
    std::uint32_t source;  // flag bits of the source's contours
    std::uint32_t before;  // flag bits of the generated objects before
    int state, mark;       // of every generated object after
  };
  const Case cases[] = {
      {"selected", 1u << 11, 2u << 13, 1, 0},
      {"mark 1", 1u << 13, 1u << 11, 0, 1},
      {"mark 2", 2u << 13, 0, 0, 2},
      {"nothing to copy", 0, 1u << 11, 1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    OBJ* source = Object({Box(0, 0, 1, 1)});
    for (OBJ* c = source; c != nullptr; c = c == source ? source->first_child : c->next) c->flags |= k.source;
    OBJ* generated = COMBI_new();
    OBJ_insert_last(generated, Object({Box(0, 0, 1, 1), Box(2, 2, 3, 3)}));
    OBJ_insert_last(generated, Object({Box(5, 5, 6, 6)}));
    std::vector<OBJ*> all{generated};
    for (std::size_t i = 0; i < all.size(); ++i)
      for (OBJ* c = all[i]->first_child; c != nullptr; c = c->next) all.push_back(c);
    for (OBJ* o : all) o->flags |= k.before;
    QUOR2GMA_CopySelection(generated, source);
    for (OBJ* o : all) {
      const int state = static_cast<int>((o->flags & OBJ_SELECTION_A) >> 11);
      const int mark = static_cast<int>((o->flags & OBJ_SELECTION_B) >> 13);
      EXPECT_EQ(state, k.state);
      EXPECT_EQ(mark, k.mark);
    }
    EXPECT_EQ(OBJ_selection_state(generated), k.state);
    OBJ_delete(&generated);
    OBJ_delete(&source);
  }
}

namespace {

// Records the clip box in force when each object reaches the geometry feeds.
class TClipWatcher : public QUOR2GMA_TStack {
 public:
  using QUOR2GMA_TStack::QUOR2GMA_TStack;
  std::vector<std::pair<bool, std::vector<double>>> seen;

 protected:
  bool AcceptObject(OBJ* /*object*/) override {
    double b[4];
    const bool has = CurrentClipBox(b);
    seen.emplace_back(has, std::vector<double>(b, b + 4));
    return true;
  }
};

}  // namespace

TEST_F(Bridge, AMaskNarrowsTheClipBoxToItsPointsWhereTheyLand) {
  // A diamond masks a square under a walker turned by 45 degrees: the diamond lands as an
  // upright square of half-width 1/sqrt(2), which is the clip box (the turned box of the
  // diamond's own box would be twice as wide).
  const double h = std::sqrt(0.5);
  const double c = std::cos(M_PI / 4), s = std::sin(M_PI / 4);
  const LWQ_TMatrix turn{0, 0, c, s, -s, c};  // tx, ty, a, b, c, d
  OBJ* root = COMBI_new();
  OBJ* painted = Object({Box(-2, -2, 2, 2)});
  OBJ_append_attribute(painted, FILLPAINT_new_with(SOLID_new_handle(INK_create(nullptr, "Masked ink"), 1.0)));
  OBJ_insert_last(root, painted);
  OBJ* diamond = Object({Ring{{0, -1}, {1, 0}, {0, 1}, {-1, 0}}});
  OBJ_append_attribute(diamond, FILLMASK_new());
  OBJ_insert_last(root, diamond);
  for (int order : {1, 0}) {
    SCOPED_TRACE(order == 1 ? "forward" : "reverse");
    QUOR2GMA_TStackOptions options;
    options.order = order;
    CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
    TClipWatcher walker(options, true, &turn, &store);
    walker.WalkTop(root, true, false);
    ASSERT_FALSE(walker.seen.empty());
    bool clipped = false;
    for (const auto& [has, b] : walker.seen) {
      if (!has) continue;
      clipped = true;
      EXPECT_NEAR(b[0], -h, 1e-5);
      EXPECT_NEAR(b[1], h, 1e-5);
      EXPECT_NEAR(b[2], -h, 1e-5);
      EXPECT_NEAR(b[3], h, 1e-5);
    }
    EXPECT_TRUE(clipped) << "the painted square is walked under the mask";
    EXPECT_EQ(walker.GroupDepth(), 1u);
  }
  // A clipping object of the options lands the same way, and clips by its own fill rule.
  QUOR2GMA_TStackOptions options;
  options.clipEnabled = 1;
  options.clipObject = diamond;
  CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
  TClipWatcher walker(options, true, &turn, &store);
  double b[4];
  ASSERT_TRUE(walker.CurrentClipBox(b));
  EXPECT_NEAR(b[0], -h, 1e-5);
  EXPECT_NEAR(b[1], h, 1e-5);
  EXPECT_NEAR(b[2], -h, 1e-5);
  EXPECT_NEAR(b[3], h, 1e-5);
  OBJ_delete(&root);
}

TEST_F(Bridge, AnObjectWithoutGroupSettingsComparesItsAncestorsKnockoutFlag) {
  // Walked on its own, an object without a group reference of its own under a knockout group
  // is not neutral in a walk whose groups inherit no knockout: it gets a group of its own (a
  // group attribute besides its element attribute). Under a plain parent it does not.
  for (const bool knockout : {true, false}) {
    SCOPED_TRACE(knockout ? "knockout parent" : "plain parent");
    OBJ* parent = COMBI_new();
    parent->group = PAINTREF_new();
    if (knockout) parent->group->flags |= PAINTREF_KNOCKOUT;
    OBJ* child = Object({Box(0, 0, 1, 1)});
    OBJ_append_attribute(child, FILLPAINT_new_with(SOLID_new_handle(INK_create(nullptr, "Knockout child"), 1.0)));
    OBJ_insert_last(parent, child);
    EXPECT_EQ(OBJ_group_is_neutral(child, 0), knockout ? 0 : 1);
    EXPECT_EQ(OBJ_group_is_neutral(child, 1), knockout ? 1 : 0);
    QUOR2GMA_TStackOptions options;
    CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
    QUOR2GMA_TStack walker(options, true, nullptr, &store);
    walker.WalkTop(child, true, false);
    EXPECT_EQ(walker.AttributeCount(), 1);
    EXPECT_EQ(walker.OwnedAttributeCount(), knockout ? 2u : 1u);
    EXPECT_EQ(walker.GroupDepth(), 1u);
    OBJ_delete(&parent);
  }
}

TEST_F(Bridge, ProgressOperationsUnderTheirOtherNames) {
  QUOR2GMA_TProgressInterface progress(1.0f, 0.1f);
  progress.Start(0);
  progress.Step();
  EXPECT_FLOAT_EQ(progress.LastFraction(), 1.0f) << "no total: one report of the whole";
  progress.Finish();
  progress.Start(1000);
  progress.Step();
  EXPECT_FLOAT_EQ(progress.LastFraction(), 0.0f) << "0.001 does not exceed the minimum step";
  progress.Step();
  EXPECT_FLOAT_EQ(progress.LastFraction(), 0.002f);
  progress.Finish();
  // One more step expected: two steps of two are the whole.
  progress.Start(1);
  progress.Extend();
  progress.Step();
  EXPECT_FLOAT_EQ(progress.LastFraction(), 0.5f);
  progress.Step();
  EXPECT_FLOAT_EQ(progress.LastFraction(), 1.0f);
  EXPECT_EQ(progress.Count(), 2);
  progress.Finish();
}
