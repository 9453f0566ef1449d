// The bridge's outlines of a whole map (every boundary once, curves kept); the walker's rules:
// attributes that resolve to objects of their own (the kernel's derived objects), blends left
// out as overprint, dynamic objects, selection by the first flag bit, trap layers; and the
// kernel's vignette descriptions and soft-mask levels behind the attributes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <random>
#include <vector>

#include "bridge/gma2quor.h"
#include "bridge/quor2gma.h"
#include "bridge/quor2gma_attr.h"
#include "bridge/quor2gma_stack.h"
#include "bridge_test_util.h"
#include "build/Graph.h"
#include "geometry/blotools.h"
#include "kernel_test_util.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/blendobj.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "compositing/cttools.h"
#include "libgro/ctmgr.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ctxt.h"
#include "model/layer.h"
#include "model/libobj.h"
#include "model/patdef.h"
#include "model/refobj.h"
#include "model/smallobj.h"
#include "model/tags.h"
#include "model/ink.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/superclass.h"
#include "model/vigpai.h"
#include "tools/contour.h"
#include "tools/selection.h"
#include "tools/solid.h"

namespace {

class Resolve : public KernelTest {
 protected:
  void SetUp() override {
    KERNEL_setup_classes();
    QUOR2GMA_Settings() = QUOR2GMA_TSettings{};
  }
  void TearDown() override {
    QUOR2GMA_Settings() = QUOR2GMA_TSettings{};
    BLO_set_expanders(nullptr, nullptr);
  }
};

OBJ* Square(double x0, double y0, double x1, double y1, PAINT_HANDLE* paint = nullptr, float opacity = 1.0f) {
  OBJ* o = CNTOBJ_new_rectangle(x0, y0, x1 - x0, y1 - y0);
  if (paint != nullptr) {
    ATTR* fill = FILLPAINT_new_with(paint);
    ATTR_get_paint_ref(fill)->opacity = opacity;
    OBJ_append_attribute(o, fill);
  }
  return o;
}

// A circle of four cubics.
OBJ* Circle(double cx, double cy, double r, PAINT_HANDLE* paint) {
  const double k = 0.5522847498 * r;
  auto f = [](double x, double y) { return LWQ_FPoint{static_cast<float>(x), static_cast<float>(y)}; };
  OBJ* c = CNT_new_curve();
  CNT_moveto(c, f(cx + r, cy));
  CNT_curveto(c, f(cx + r, cy + k), f(cx + k, cy + r), f(cx, cy + r));
  CNT_curveto(c, f(cx - k, cy + r), f(cx - r, cy + k), f(cx - r, cy));
  CNT_curveto(c, f(cx - r, cy - k), f(cx - k, cy - r), f(cx, cy - r));
  CNT_curveto(c, f(cx + k, cy - r), f(cx + r, cy - k), f(cx + r, cy));
  CNT_close(c);
  OBJ* o = CNTOBJ_new();
  CNTOBJ_append_contour(o, c);
  OBJ_append_attribute(o, FILLPAINT_new_with(paint));
  return o;
}

struct Outline {
  bool closed;
  int lines, cubics;
  double length;  // end point to end point, the closing segment of a closed contour included
  double area;    // shoelace over the end points (closed contours)
};

std::vector<Outline> Outlines(OBJ* o) {
  std::vector<Outline> out;
  OBJ_ITER it;
  OBJ_child_iter_first(&it, o);
  OBJ* c = nullptr;
  while (OBJ_child_iter_next(&it, &c)) {
    Outline r{CNT_is_closed(c) != 0, 0, 0, 0, 0};
    CNT_SEG_ITER si;
    CNT_seg_iter_init(&si, c);
    LWQ_FPoint first{}, at{};
    if (!CNT_seg_iter_point(&si, &first)) continue;
    at = first;
    auto step = [&](LWQ_FPoint to) {
      r.length += std::hypot(to.x - at.x, to.y - at.y);
      r.area += (static_cast<double>(at.x) * to.y - static_cast<double>(to.x) * at.y) / 2;
      at = to;
    };
    CNT_SEGMENT s;
    while (CNT_seg_iter_next(&si, &s)) {
      (s.kind == 3 ? r.cubics : r.lines) += 1;
      step(s.p[s.kind == 3 ? 3 : 1]);
    }
    if (r.closed && (at.x != first.x || at.y != first.y)) step(first);
    out.push_back(r);
  }
  return out;
}

OBJ* MergeContoursQuietly(OBJ* root) {
  testing::internal::CaptureStdout();
  OBJ* r = QUOR2GMA_MergeToContours(root);
  testing::internal::GetCapturedStdout();
  return r;
}

// ---------------------------------------------------------------- outlines of a map

// Every region's contours and the outside's holes, each closed: every run of the map comes out
// once on each of its sides.
TEST_F(Resolve, MergeToContoursWritesEveryBoundaryOnceOnEachSide) {
  INK* ink = INK_create(nullptr, "Outline ink");
  // An empty map has no outlines at all.
  OBJ* empty = COMBI_new();
  EXPECT_EQ(MergeContoursQuietly(empty), nullptr);
  OBJ_delete(&empty);

  // One square: its region's four sides and the outside's hole, the other way round.
  OBJ* one = COMBI_new();
  OBJ_insert_last(one, Square(0, 0, 10, 10, SOLID_new_handle(ink, 1.0)));
  OBJ* out = MergeContoursQuietly(one);
  ASSERT_NE(out, nullptr);
  std::vector<Outline> got = Outlines(out);
  ASSERT_EQ(got.size(), 2u);
  for (const Outline& o : got) {
    EXPECT_TRUE(o.closed);
    EXPECT_EQ(o.cubics, 0);
    EXPECT_NEAR(std::fabs(o.area), 100.0, 1e-3);
    EXPECT_NEAR(o.length, 40.0, 1e-3);
  }
  EXPECT_NEAR(got[0].area + got[1].area, 0.0, 1e-3);
  OBJ_delete(&out);
  OBJ_delete(&one);

  // Two overlapping transparent squares: the regions of the first alone, of both and of the
  // second alone (areas 3, 1, 3) and the outside's hole (7), all closed; the four runs between
  // the two crossings (16 long) each come twice, and no chord is added.
  OBJ* two = COMBI_new();
  OBJ_insert_last(two, Square(0, 0, 2, 2, SOLID_new_handle(ink, 1.0), 0.5f));
  OBJ_insert_last(two, Square(1, 1, 3, 3, SOLID_new_handle(ink, 0.5), 0.5f));
  out = MergeContoursQuietly(two);
  ASSERT_NE(out, nullptr);
  got = Outlines(out);
  ASSERT_EQ(got.size(), 4u);
  double length = 0, area = 0;
  std::vector<double> areas;
  for (const Outline& o : got) {
    EXPECT_TRUE(o.closed);
    length += o.length;
    area += o.area;
    areas.push_back(std::fabs(o.area));
  }
  std::sort(areas.begin(), areas.end());
  EXPECT_NEAR(areas[0], 1.0, 1e-3);
  EXPECT_NEAR(areas[1], 3.0, 1e-3);
  EXPECT_NEAR(areas[2], 3.0, 1e-3);
  EXPECT_NEAR(areas[3], 7.0, 1e-3);
  EXPECT_NEAR(area, 0.0, 1e-3);
  EXPECT_NEAR(length, 32.0, 1e-3);
  OBJ_delete(&out);
  OBJ_delete(&two);

  // A circle of cubics comes back as cubics (the store's recorded curves), on both sides.
  OBJ* round = COMBI_new();
  OBJ_insert_last(round, Circle(50, 50, 20, SOLID_new_handle(ink, 1.0)));
  out = MergeContoursQuietly(round);
  ASSERT_NE(out, nullptr);
  got = Outlines(out);
  ASSERT_EQ(got.size(), 2u);
  for (const Outline& o : got) {
    EXPECT_TRUE(o.closed);
    EXPECT_EQ(o.lines, 0);
    EXPECT_GE(o.cubics, 4);
  }
  OBJ_delete(&out);
  OBJ_delete(&round);
}

// ---------------------------------------------------------------- resolved attributes

// Squares from side 10 down to 2 about (5, 5), three in-betweens, painted by a vignette from
// tint 0.2 to 1.0.
OBJ* NestedBlend(INK* ink, std::uint32_t flags = 0) {
  PAINT_HANDLE* a = SOLID_new_handle(ink, 0.2);
  PAINT_HANDLE* b = SOLID_new_handle(ink, 1.0);
  OBJ* blend = BLO_new();
  OBJ_insert_last(blend, Square(0, 0, 10, 10));
  OBJ_insert_last(blend, Square(4, 4, 6, 6));
  BLO_set_count(blend, 3);
  ATTR* fill = FILLPAINT_new_with(PAI_handle_new(VIGPAI_new_two_stops(a, b)));
  ATTR_get_paint_ref(fill)->flags |= flags;
  OBJ_append_attribute(blend, fill);
  PAI_handle_delete(&a);
  PAI_handle_delete(&b);
  return blend;
}

ATTR* FirstAttribute(OBJ* o) {
  OBJ_ITER it;
  OBJ_attr_iter_first(&it, o);
  ATTR* a = nullptr;
  return ATTR_iter_next(&it, &a) ? a : nullptr;
}

TEST_F(Resolve, AttributesResolveToTheDerivedObjectsOfTheirOwners) {
  BLOTOOLS_install();
  INK* ink = INK_create(nullptr, "Derived ink");
  OBJ* blend = NestedBlend(ink);
  ATTR* fill = FirstAttribute(blend);
  OBJ* kept = nullptr;
  // Never asked: with keep_derived nothing is built.
  EXPECT_EQ(ATTR_derived_for_position(fill, 1, &kept, 1), 0);
  EXPECT_EQ(kept, nullptr);
  OBJ* resolved = ATTR_resolve(fill);
  ASSERT_NE(resolved, nullptr) << "a blend resolves to its expansion for the attribute";
  EXPECT_EQ(ATTR_resolve(fill), resolved) << "built once and kept by the paint reference";
  EXPECT_EQ(ATTR_derived_for_position(fill, 1, &kept, 1), 1);
  EXPECT_EQ(kept, resolved);
  // The blend's expansion serves both positions.
  EXPECT_EQ(ATTR_derived_for_position(fill, 0, &kept, 1), 1);
  EXPECT_EQ(kept, resolved);
  // A change of the paint drops it; the next request builds a new one.
  ATTR_reset_derived(fill);
  EXPECT_EQ(ATTR_derived_for_position(fill, 1, &kept, 1), 0);

  // A contour object's derived object is its expansion for the attribute, the renderer's
  // alternate: a plain opaque fill needs none, and the position is settled as needing none.
  OBJ* square = Square(0, 0, 1, 1, SOLID_new_handle(ink, 1.0));
  ATTR* plain = FirstAttribute(square);
  EXPECT_EQ(ATTR_resolve(plain), nullptr);
  EXPECT_EQ(ATTR_get_paint_ref(plain)->position_state[1], 0);
  EXPECT_EQ(ATTR_resolve(nullptr), nullptr);
  // An attribute without an owner resolves to nothing.
  ATTR* loose = ATTR_copy(fill);
  loose->owner = nullptr;
  EXPECT_EQ(ATTR_resolve(loose), nullptr);
  ATTR_delete(&loose);
  OBJ_delete(&square);
  OBJ_delete(&blend);
}

// A walker that refuses blends' expansions: blends keep their own walk.
class TResolveNoBlends : public QUOR2GMA_TStack {
 public:
  using QUOR2GMA_TStack::QUOR2GMA_TStack;

 protected:
  bool AcceptResolvedAttribute(OBJ* object, ATTR*) override { return !OBJ_is_blend(object); }
};

// The area of each tint's pieces of a merge.
std::vector<double> TintAreas(OBJ* merged, INK* ink) {
  std::vector<double> areas(5, 0.0);
  OBJ_ITER it;
  OBJ_child_iter_first(&it, merged);
  OBJ* piece = nullptr;
  while (OBJ_child_iter_next(&it, &piece)) {
    PAINT* p = bridgetest::PaintOf(piece);
    if (p == nullptr) continue;
    const int step = static_cast<int>(std::lround((SOLID_tint_of(p, ink) - 0.2) / 0.2));
    double a = 0;
    for (const Outline& o : Outlines(piece)) a += o.area;
    if (step >= 0 && step < 5) areas[static_cast<std::size_t>(step)] += std::fabs(a);
  }
  return areas;
}

std::vector<double> MergedTints(QUOR2GMA_TStack& walker, CurveApprox::TApproxStore& store, OBJ* root, INK* ink) {
  walker.WalkTop(root, true, false);
  EXPECT_EQ(walker.GroupDepth(), 1u);
  const std::unique_ptr<GeoMapper::TGraph> graph = walker.BuildGraph(walker);
  GMA2QUOR_TCurveInterface out(store, false, true);
  graph->Output(out);
  OBJ* merged = out.TakeResult();
  const std::vector<double> areas = TintAreas(merged, ink);
  OBJ_delete(&merged);
  return areas;
}

TEST_F(Resolve, TheWalkerWalksTheObjectAnAttributeResolvesTo) {
  BLOTOOLS_install();
  INK* ink = INK_create(nullptr, "Resolved blend ink");
  // As drawn, each step over the earlier ones: step i shows as the ring outside step i + 1.
  const std::vector<double> drawn{36, 28, 20, 12, 4};
  // The default walker resolves blends; the walk of the blend's own steps is the same.
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant == 0 ? "default" : variant == 1 ? "not resolving" : "refusing blends");
    OBJ* root = COMBI_new();
    OBJ* blend = NestedBlend(ink);
    OBJ_insert_last(root, blend);
    QUOR2GMA_TStackOptions options;
    options.resolveAttributes = variant == 1 ? 0 : 1;
    std::vector<double> areas;
    {
      CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
      std::unique_ptr<QUOR2GMA_TStack> walker = variant == 2
                                                    ? std::make_unique<TResolveNoBlends>(options, true, nullptr, &store)
                                                    : std::make_unique<QUOR2GMA_TStack>(options, true, nullptr, &store);
      areas = MergedTints(*walker, store, root, ink);
    }
    for (int i = 0; i < 5; ++i)
      EXPECT_NEAR(areas[static_cast<std::size_t>(i)], drawn[static_cast<std::size_t>(i)], 1e-2) << i;
    OBJ* kept = nullptr;
    const int known = ATTR_derived_for_position(FirstAttribute(blend), 1, &kept, 1);
    if (variant != 0) {
      // Blends walked by their own steps: their derived object is not built.
      EXPECT_EQ(known, 0);
    } else {
      // The walk is the resolved object's: the same as a walk of that object itself.
      ASSERT_EQ(known, 1);
      ASSERT_NE(kept, nullptr);
      OBJ* direct = COMBI_new();
      OBJ_insert_last(direct, OBJ_copy(kept));
      CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
      QUOR2GMA_TStack plain(options, true, nullptr, &store);
      const std::vector<double> expected = MergedTints(plain, store, direct, ink);
      for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(areas[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)], 1e-2) << i;
      OBJ_delete(&direct);
    }
    OBJ_delete(&root);
  }
}

// A blend walked by its own steps with a fill and a stroke: the painted steps once (for the fill)
// and the stroked copies once (for the stroke), not the painted steps once per attribute (which
// would lose the stroke and paint every fill twice).
TEST_F(Resolve, ABlendsOwnWalkPaintsEachKindOfAttributeOnce) {
  INK* ink = INK_create(nullptr, "Stroked blend ink");
  INK* line = INK_create(nullptr, "Blend stroke ink");
  OBJ* blend = NestedBlend(ink);
  ATTR* stroke = STROKEPAINT_new();
  PAINTREF_set_paint(ATTR_get_paint_ref(stroke), SOLID_new_handle(line, 1.0));
  STROKEPAINT_get_stroke(stroke)->width = 0.5;
  OBJ_append_attribute(blend, stroke);
  OBJ* root = COMBI_new();
  OBJ_insert_last(root, blend);
  QUOR2GMA_TStackOptions options;
  options.attributeSharing = 0;  // one attribute per element
  CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
  TResolveNoBlends walker(options, true, nullptr, &store);
  walker.WalkTop(root, true, false);
  int fills = 0, strokes = 0;
  const QUOR2GMA_TAttributeList* list = walker.AttributeList();
  ASSERT_NE(list, nullptr);
  for (std::int32_t i = 0; i < list->GetCount(); ++i) {
    const auto* e = dynamic_cast<const QUOR2GMA_TElementAttribute*>((*list)[i]);
    if (e == nullptr) continue;
    ++(ATTR_get_stroke(e->KernelAttribute()) != nullptr ? strokes : fills);
  }
  EXPECT_EQ(fills, 5);
  EXPECT_EQ(strokes, 5);
  EXPECT_EQ(walker.GroupDepth(), 1u);
  OBJ_delete(&root);
}

// A contour object whose stroke the outline path cannot draw (an aligned one) is walked as its
// expansion, the stroke's filled outline, which its attribute then keeps; the same area as the
// walk of that outline itself and as the stroke pipeline's walk without resolving.
TEST_F(Resolve, ContourObjectsAreWalkedAsTheirExpansion) {
  INK* ink = INK_create(nullptr, "Resolved stroke ink");
  std::vector<double> totals;
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant == 0 ? "default" : "not resolving");
    OBJ* root = COMBI_new();
    OBJ* square = CNTOBJ_new_rectangle(0, 0, 10, 10);
    ATTR* stroke = STROKEPAINT_new();
    PAINTREF_set_paint(ATTR_get_paint_ref(stroke), SOLID_new_handle(ink, 1.0));
    STROKEPAINT_get_stroke(stroke)->width = 2;
    STROKEPAINT_get_stroke(stroke)->side = 1;
    OBJ_append_attribute(square, stroke);
    OBJ_insert_last(root, square);
    QUOR2GMA_TStackOptions options;
    options.resolveAttributes = variant == 0 ? 1 : 0;
    std::vector<double> areas;
    {
      CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
      QUOR2GMA_TStack walker(options, true, nullptr, &store);
      areas = MergedTints(walker, store, root, ink);
    }
    double total = 0;
    for (double a : areas) total += a;
    totals.push_back(total);
    OBJ* kept = nullptr;
    const int known = ATTR_derived_for_position(stroke, 1, &kept, 1);
    if (variant == 0) {
      ASSERT_EQ(known, 1);
      ASSERT_NE(kept, nullptr);
      EXPECT_TRUE(OBJ_is_cntobj(kept));
      EXPECT_TRUE(ATTR_is_fillpaint(OBJ_get_attributes(kept)));
      OBJ* direct = COMBI_new();
      OBJ_insert_last(direct, OBJ_copy(kept));
      CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
      QUOR2GMA_TStack plain(options, true, nullptr, &store);
      const std::vector<double> expected = MergedTints(plain, store, direct, ink);
      for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(areas[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)], 1e-2) << i;
      OBJ_delete(&direct);
    } else {
      EXPECT_EQ(known, 0);
    }
    OBJ_delete(&root);
  }
  ASSERT_EQ(totals.size(), 2u);
  EXPECT_GT(totals[0], 0);
  EXPECT_NEAR(totals[0], totals[1], 1e-2);
}

// With skipOverprint a blend painted like overprint (not transparent; blend mode 1 or 2, or the
// normal blend with the overprint flag) adds nothing; any other blend is walked.
TEST_F(Resolve, OverprintBlendsAreLeftOutWhenAsked) {
  INK* ink = INK_create(nullptr, "Overprint blend ink");
  const struct {
    std::uint32_t flags;
    bool left;
  } cases[] = {{0, false}, {PAINTREF_OVERPRINT, true},    {1, true}, {2, true},
               {3, false}, {2 | PAINTREF_OVERPRINT, true}};
  for (const auto& c : cases) {
    for (int resolve = 0; resolve < 2; ++resolve) {
      if (resolve)
        BLOTOOLS_install();
      else
        BLO_set_expanders(nullptr, nullptr);
      OBJ* root = COMBI_new();
      OBJ_insert_last(root, NestedBlend(ink, c.flags));
      QUOR2GMA_TStackOptions options;
      options.skipOverprint = 1;
      CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
      QUOR2GMA_TStack walker(options, true, nullptr, &store);
      walker.WalkTop(root, true, false);
      EXPECT_EQ(walker.AttributeCount() == 0, c.left) << c.flags << " resolve " << resolve;
      OBJ_delete(&root);
    }
  }
}

// ---------------------------------------------------------------- vignette descriptions

TEST_F(Resolve, VignetteDescriptionsOfElementAndGroupPaints) {
  INK* ink = INK_create(nullptr, "Vignette description ink");
  PAINT_HANDLE* light = SOLID_new_handle(ink, 0.2);
  PAINT_HANDLE* dark = SOLID_new_handle(ink, 1.0);
  PAINT_HANDLE* same = SOLID_new_handle(ink, 1.0);
  struct Case {
    const char* name;
    PAINT_HANDLE* (*paint)(PAINT_HANDLE*, PAINT_HANDLE*, PAINT_HANDLE*);
    double start, end;   // alpha vignette opacities; none when start < 0
    int element, group;  // the kinds described
  };
  const Case cases[] = {
      {"solid", [](PAINT_HANDLE* a, PAINT_HANDLE*, PAINT_HANDLE*) { return PAI_handle_copy(a); }, -1, -1, 0, 0},
      {"vignette",
       [](PAINT_HANDLE* a, PAINT_HANDLE* b, PAINT_HANDLE*) { return PAI_handle_new(VIGPAI_new_two_stops(a, b)); }, -1,
       -1, 1, 0},
      {"vignette of one colour",
       [](PAINT_HANDLE*, PAINT_HANDLE* b, PAINT_HANDLE* c) { return PAI_handle_new(VIGPAI_new_two_stops(b, c)); }, -1,
       -1, 0, 0},
      {"fading solid", [](PAINT_HANDLE* a, PAINT_HANDLE*, PAINT_HANDLE*) { return PAI_handle_copy(a); }, 0.2, 0.8, 2,
       2},
      {"even alpha vignette", [](PAINT_HANDLE* a, PAINT_HANDLE*, PAINT_HANDLE*) { return PAI_handle_copy(a); }, 0.5,
       0.5, 0, 0},
      {"fading vignette",
       [](PAINT_HANDLE* a, PAINT_HANDLE* b, PAINT_HANDLE*) { return PAI_handle_new(VIGPAI_new_two_stops(a, b)); }, 1.0,
       0.0, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OBJ* square = Square(0, 0, 10, 10, c.paint(light, dark, same));
    ATTR* fill = FirstAttribute(square);
    PAINTREF* ref = ATTR_get_paint_ref(fill);
    if (c.start >= 0) ref->alpha_vignette = ALFVIG_new(c.start, c.end);
    const QUOR2GMA_TElementAttribute element(fill, false);
    VIG* first = nullptr;
    VIG* second = nullptr;
    std::int32_t kind = -1;
    EXPECT_EQ(element.GetVignetteInfo(&first, &second, &kind), c.element != 0);
    EXPECT_EQ(kind, c.element);
    EXPECT_EQ(first != nullptr, (c.element & 1) != 0);
    EXPECT_EQ(second != nullptr, (c.element & 2) != 0);
    // Copies, placed on the owner's control points.
    if (first != nullptr) {
      EXPECT_NE(first, VIGPAI_of(ref->paint->paint)->geometry);
    }
    if (second != nullptr) {
      EXPECT_NE(second, static_cast<ALFVIG*>(ref->alpha_vignette)->vignette);
    }
    VIG_delete(&first);
    VIG_delete(&second);
    // A group's paint reference paints nothing: only its opacity vignette is described.
    const QUOR2GMA_TGroupAttribute group(ref, nullptr, square, false);
    EXPECT_EQ(group.GetVignetteInfo(&first, &second, &kind), c.group != 0);
    EXPECT_EQ(kind, c.group);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second != nullptr, (c.group & 2) != 0);
    VIG_delete(&second);
    const QUOR2GMA_TWrapperGroupAttribute wrapper(&group);
    EXPECT_EQ(wrapper.GetVignetteInfo(nullptr, nullptr, &kind), c.group != 0) << "the wrapped group's description";
    EXPECT_EQ(kind, c.group);
    OBJ_delete(&square);
  }
  const QUOR2GMA_TElementAttribute none(nullptr, false);
  VIG* v = nullptr;
  std::int32_t kind = -1;
  EXPECT_FALSE(none.GetVignetteInfo(&v, nullptr, &kind));
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(kind, 0);
  for (PAINT_HANDLE** h : {&light, &dark, &same}) PAI_handle_delete(h);
}

// A soft mask's level: the kernel's geometric vignettes place their ramps by their control
// points and have no position of their own, so the start opacity decides.
TEST_F(Resolve, SoftMaskLevelsFromTheStartOpacity) {
  const struct {
    double start, end;
    int level;
  } cases[] = {{0.0, 1.0, 0}, {0.5, 0.0, 1}, {1.0, 0.0, 2}, {0.25, 0.25, 1}};
  for (const auto& c : cases) {
    ALFVIG* v = ALFVIG_new(c.start, c.end);
    EXPECT_EQ(VIG_has_position(v->vignette), 0);
    EXPECT_EQ(QUOR2GMA_SoftMaskLevel(v), c.level) << c.start << " " << c.end;
    PAINTREF* ref = PAINTREF_new();
    ref->alpha_vignette = v;
    const QUOR2GMA_TSoftMaskAttribute mask(ref);
    EXPECT_EQ(mask.GetOpacityLevel(), c.level);
    EXPECT_EQ(mask.AffectsOpacity(), 1);
    PAINTREF_delete(&ref);
  }
}

}  // namespace

namespace {

// ---------------------------------------------------------------- walker rules

// The number of element attributes a default walk of the root makes.
std::int32_t WalkedPaints(OBJ* root, const QUOR2GMA_TStackOptions& options = QUOR2GMA_TStackOptions{}) {
  CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
  QUOR2GMA_TStack walker(options, true, nullptr, &store);
  walker.WalkTop(root, true, false);
  EXPECT_EQ(walker.GroupDepth(), 1u);
  return walker.AttributeCount();
}

TEST_F(Resolve, DynamicObjectsAreWalkedAsTheirContent) {
  INK* ink = INK_create(nullptr, "Dynamic content ink");
  OBJ* root = COMBI_new();
  OBJ_insert_last(root, DYNOBJ_new(Square(0, 0, 10, 10, SOLID_new_handle(ink, 0.5))));
  OBJ* merged = bridgetest::MergeQuietly(root);
  double area = 0;
  int painted = 0;
  OBJ_ITER it;
  OBJ_child_iter_first(&it, merged);
  OBJ* piece = nullptr;
  while (OBJ_child_iter_next(&it, &piece)) {
    if (bridgetest::PaintOf(piece) == nullptr) continue;
    ++painted;
    EXPECT_NEAR(SOLID_tint_of(bridgetest::PaintOf(piece), ink), 0.5, 1e-6);
    for (const Outline& o : Outlines(piece)) area += o.area;
  }
  EXPECT_EQ(painted, 1);
  EXPECT_NEAR(std::fabs(area), 100.0, 1e-3);
  OBJ_delete(&merged);
  // Not selected for the first pass: nothing.
  QUOR2GMA_TStackOptions options;
  options.primarySelection = 1;
  EXPECT_EQ(WalkedPaints(root, options), 0);
  OBJ_delete(&root);
}

// Selection mode 32 takes the objects whose flag bit 0 is set.
TEST_F(Resolve, SelectionModeOfTheFirstFlagBit) {
  INK* ink = INK_create(nullptr, "Flag bit ink");
  OBJ* root = COMBI_new();
  OBJ* shown = Square(0, 0, 10, 10, SOLID_new_handle(ink, 0.5));
  OBJ* hidden = Square(20, 0, 30, 10, SOLID_new_handle(ink, 0.7));
  // The object and its contours: an object is selected by itself or by one of its children.
  hidden->flags &= ~OBJ_VISIBLE;
  for (OBJ* c = OBJ_first_child(hidden); c != nullptr; c = c->next) c->flags &= ~OBJ_VISIBLE;
  OBJ_insert_last(root, shown);
  OBJ_insert_last(root, hidden);
  QUOR2GMA_TStackOptions options;
  options.primarySelection = 32;
  EXPECT_EQ(WalkedPaints(root, options), 1);
  OBJ_first_child(hidden)->flags |= OBJ_VISIBLE;
  EXPECT_EQ(WalkedPaints(root, options), 2) << "selected by a contour";
  options.primarySelection = 33;  // no such mode: nothing
  EXPECT_EQ(WalkedPaints(root, options), 0);
  OBJ_delete(&root);
}

TEST_F(Resolve, TrapLayersByTheirTagsOrTheirName) {
  INK* ink = INK_create(nullptr, "Trap layer ink");
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, int>> tags;  // subkey, kind (TAG_INT with value 1, or empty)
    const char* layerName;                          // explicit name, or none
    int builtinDepth;                               // the trapping built-in's tag: -1 none, 0 the layer, 1, 2 below
    bool trap;
  };
  const Case cases[] = {
      {"tagged with the built-in below", {{"traplayer", TAG_INT}}, nullptr, 1, true},
      {"tagged, the built-in two levels down", {{"TrapLayer", TAG_INT}}, nullptr, 2, true},
      {"tagged, the built-in on the layer", {{"traplayer", TAG_INT}}, nullptr, 0, true},
      {"tagged without the built-in", {{"traplayer", TAG_INT}}, nullptr, -1, false},
      {"tagged and white underprint", {{"traplayer", TAG_INT}, {"whiteunderprint", TAG_INT}}, nullptr, 1, false},
      {"rich ink first", {{"RICHINK", TAG_INT}, {"traplayer", TAG_INT}}, nullptr, 1, false},
      {"an empty rich-ink tag counts for nothing", {{"richink", TAG_EMPTY}, {"traplayer", TAG_INT}}, nullptr, 1, true},
      {"an empty trap tag marks nothing", {{"traplayer", TAG_EMPTY}}, nullptr, 1, false},
      {"named", {}, "Durav Layer 3", -1, true},
      {"named, any letter case", {}, "DURAV LAYERS", -1, true},
      {"named otherwise", {}, "Durav Lay", -1, false},
      {"named, white underprint", {{"whiteunderprint", TAG_INT}}, "durav layer", -1, false},
      {"no name", {}, nullptr, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OBJ* layer = LAYER_new();
    OBJ* group = COMBI_new();
    OBJ* square = Square(0, 0, 10, 10, SOLID_new_handle(ink, 1.0));
    OBJ_insert_last(group, square);
    OBJ_insert_last(layer, group);
    for (const auto& [subkey, kind] : c.tags) {
      if (kind == TAG_INT)
        TAG_new_int(layer, "odl_tag", subkey, 1);
      else
        TAG_new(layer, "odl_tag", subkey, TAG_EMPTY, nullptr);
    }
    if (c.layerName != nullptr) LAYER_set_name(layer, c.layerName);
    OBJ* const chain[3] = {layer, group, square};
    if (c.builtinDepth >= 0) TAG_new(chain[c.builtinDepth], "trapbltin", "name", TAG_TEXT, KRN_strdup("trap"));
    EXPECT_EQ(QUOR2GMA_IsTrapLayer(layer), c.trap);
    OBJ* root = COMBI_new();
    OBJ_insert_last(root, layer);
    QUOR2GMA_TStackOptions options;
    EXPECT_EQ(WalkedPaints(root, options), 1) << "walked unless trap layers are skipped";
    options.skipTrapLayers = 1;
    EXPECT_EQ(WalkedPaints(root, options), c.trap ? 0 : 1);
    OBJ_delete(&root);
  }
  EXPECT_FALSE(QUOR2GMA_IsTrapLayer(nullptr));
  EXPECT_FALSE(IsTrapLayer(nullptr));
  OBJ* group = COMBI_new();
  TAG_new_int(group, "odl_tag", "traplayer", 1);
  EXPECT_FALSE(QUOR2GMA_IsTrapLayer(group)) << "only layers";
  OBJ_delete(&group);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- masks, secondary paints,
// definition paints

// Whether a point lies inside a ring (even-odd).
bool InRing(const std::vector<std::pair<double, double>>& ring, double x, double y) {
  bool in = false;
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const auto [xi, yi] = ring[i];
    const auto [xj, yj] = ring[j];
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

std::vector<std::pair<double, double>> StarRing(double cx, double cy, double r1, double r2, int n) {
  std::vector<std::pair<double, double>> r;
  for (int i = 0; i < 2 * n; ++i) {
    const double a = 0.1 + M_PI * i / n, rr = i % 2 == 0 ? r1 : r2;
    r.push_back({static_cast<float>(cx + rr * std::cos(a)), static_cast<float>(cy + rr * std::sin(a))});
  }
  return r;
}

OBJ* RingObject(const std::vector<std::pair<double, double>>& ring, PAINT_HANDLE* paint) {
  OBJ* c = CNT_new_curve();
  CNT_moveto(c, LWQ_FPoint{static_cast<float>(ring[0].first), static_cast<float>(ring[0].second)});
  for (std::size_t i = 1; i < ring.size(); ++i)
    CNT_lineto(c, LWQ_FPoint{static_cast<float>(ring[i].first), static_cast<float>(ring[i].second)});
  CNT_close(c);
  OBJ* o = CNTOBJ_new();
  CNTOBJ_append_contour(o, c);
  OBJ_append_attribute(o, FILLPAINT_new_with(paint));
  return o;
}

// The paints a merge shows at a point (the merged pieces containing it).
std::vector<PAINT*> PaintsAt(OBJ* merged, double x, double y) {
  std::vector<PAINT*> out;
  OBJ_ITER it;
  OBJ_child_iter_first(&it, merged);
  OBJ* piece = nullptr;
  while (OBJ_child_iter_next(&it, &piece)) {
    PAINT* p = bridgetest::PaintOf(piece);
    if (p == nullptr) continue;
    int crossings = 0;
    OBJ_ITER ct;
    OBJ_child_iter_first(&ct, piece);
    OBJ* c = nullptr;
    while (OBJ_child_iter_next(&ct, &c)) {
      std::vector<std::pair<double, double>> ring;
      CNT_SEG_ITER si;
      CNT_seg_iter_init(&si, c);
      LWQ_FPoint q{};
      if (!CNT_seg_iter_point(&si, &q)) continue;
      ring.push_back({q.x, q.y});
      CNT_SEGMENT s;
      while (CNT_seg_iter_next(&si, &s)) ring.push_back({s.p[s.kind == 3 ? 3 : 1].x, s.p[s.kind == 3 ? 3 : 1].y});
      crossings += InRing(ring, x, y) ? 1 : 0;
    }
    if (crossings % 2 == 1) out.push_back(p);
  }
  return out;
}

// A clipping object clips the siblings drawn after it, also when it is a reference to a plain
// definition holding a contour object (placed by the reference), and also inside a definition
// placed by a matrix (the clip lands where the mask does).
TEST_F(Resolve, MasksOfReferencesAndOfPlacedContent) {
  PAINT_HANDLE* top = SOLID_new_handle(INK_create(nullptr, "Masked star ink"), 1.0);
  PAINT_HANDLE* bottom = SOLID_new_handle(INK_create(nullptr, "Unmasked ink"), 1.0);
  const auto star = StarRing(50, 50, 45, 20, 5);
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant == 0 ? "a referenced mask" : "a mask inside placed content");
    // Content coordinates: the star and the square about (50, 50), the mask [30, 70]^2.
    OBJ* group = COMBI_new();
    OBJ_insert_last(group, RingObject(star, PAI_handle_copy(top)));
    OBJ* clip = nullptr;
    if (variant == 0) {
      // A 10 by 10 box at the origin placed by scale 4 at (30, 30).
      LWQ_TMatrix m;
      LWQ_MatrixIdentity(&m);
      m.a = m.d = 4;
      m.tx = m.ty = 30;
      clip = REFOBJ_new(&m, LIBDEF_new(CNTOBJ_new_rectangle(0, 0, 10, 10)));
    } else {
      clip = CNTOBJ_new_rectangle(30, 30, 40, 40);
    }
    OBJ_append_attribute(clip, FILLMASK_new());
    OBJ_insert_last(group, clip);
    OBJ_insert_last(group, Square(0, 0, 100, 100, PAI_handle_copy(bottom)));
    OBJ* root = COMBI_new();
    // Placed content: the group as a plain definition's content, scaled by 2 and moved by
    // (200, 100).
    LWQ_TMatrix place;
    LWQ_MatrixIdentity(&place);
    place.a = place.d = 2;
    place.tx = 200;
    place.ty = 100;
    if (variant == 0)
      OBJ_insert_last(root, group);
    else
      OBJ_insert_last(root, REFOBJ_new(&place, LIBDEF_new(group)));
    OBJ* merged = bridgetest::MergeQuietly(root);
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> u(-10, 110);
    for (int i = 0; i < 400; ++i) {
      const double x = u(rng), y = u(rng);  // content coordinates
      const bool inBox = x > 30.05 && x < 69.95 && y > 30.05 && y < 69.95;
      const bool outBox = x < 29.95 || x > 70.05 || y < 29.95 || y > 70.05;
      if (!inBox && !outBox) continue;
      const bool inStar = InRing(star, x, y);
      if (inStar != InRing(star, x + 0.05, y) || inStar != InRing(star, x - 0.05, y) ||
          inStar != InRing(star, x, y + 0.05) || inStar != InRing(star, x, y - 0.05))
        continue;
      const bool inSquare = x > 0.05 && x < 99.95 && y > 0.05 && y < 99.95;
      if (!inSquare && (x > -0.05 && x < 100.05 && y > -0.05 && y < 100.05)) continue;
      PAINT* expected = inStar && inBox ? top->paint : inSquare ? bottom->paint : nullptr;
      const double px = variant == 0 ? x : 200 + 2 * x, py = variant == 0 ? y : 100 + 2 * y;
      const std::vector<PAINT*> got = PaintsAt(merged, px, py);
      if (expected == nullptr) {
        EXPECT_TRUE(got.empty()) << x << ", " << y;
      } else {
        ASSERT_EQ(got.size(), 1u) << x << ", " << y;
        EXPECT_TRUE(PAINT_equal(got[0], expected)) << x << ", " << y;
      }
    }
    OBJ_delete(&merged);
    OBJ_delete(&root);
  }
  PAI_handle_delete(&top);
  PAI_handle_delete(&bottom);
}

// The area of the map's regions that only the given attribute covers.
double AreaOnly(QUOR2GMA_TStack& walker, CurveApprox::TApproxStore& store, const GeoMapper::TElementAttribute* a) {
  const std::unique_ptr<GeoMapper::TGraph> graph = walker.BuildGraph(walker);
  GMA2QUOR_TFilterCurveInterface out(store, false);
  const GeoMapper::TElementAttribute* filter[1] = {a};
  out.SetFilter(filter, 1);
  graph->Output(out);
  OBJ* only = out.TakeResult();
  double area = 0;
  for (const Outline& o : Outlines(only)) area += o.area;
  OBJ_delete(&only);
  return std::fabs(area);
}

// With a primary attribute every selected object takes it; with solidUsesSecondary plain solid
// process paints (normal blend, no overprint, not a single ink) take the secondary one.
TEST_F(Resolve, PlainProcessPaintsTakeTheSecondaryAttributeWhenAsked) {
  INK* cyan = INK_create(nullptr, "Cyan");
  INK* magenta = INK_create(nullptr, "Magenta");
  auto twoInks = [&] {
    PAINT_HANDLE* h = SOLID_new_handle(cyan, 0.5);
    SOLID_add_ink(h->paint, magenta, 0.3);
    return h;
  };
  OBJ* root = COMBI_new();
  OBJ_insert_last(root, Square(0, 0, 10, 10, twoInks()));                     // plain process
  OBJ_insert_last(root, Square(20, 0, 30, 10, SOLID_new_handle(cyan, 0.5)));  // one ink
  OBJ* overprint = Square(40, 0, 50, 10, twoInks());
  ATTR_get_paint_ref(FirstAttribute(overprint))->flags |= PAINTREF_OVERPRINT;
  OBJ_insert_last(root, overprint);
  OBJ* blending = Square(60, 0, 70, 10, twoInks());
  ATTR_get_paint_ref(FirstAttribute(blending))->flags |= 1;
  OBJ_insert_last(root, blending);
  const GeoMapper::TOpaqueElementAttribute primary, secondary;
  for (int uses = 0; uses < 2; ++uses) {
    QUOR2GMA_TStackOptions options;
    options.primaryAttribute = &primary;
    options.secondaryAttribute = &secondary;
    options.solidUsesSecondary = static_cast<std::uint8_t>(uses);
    CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
    QUOR2GMA_TStack walker(options, true, nullptr, &store);
    walker.WalkTop(root, true, false);
    EXPECT_NEAR(AreaOnly(walker, store, &secondary), uses ? 100.0 : 0.0, 1e-3) << uses;
    EXPECT_NEAR(AreaOnly(walker, store, &primary), uses ? 300.0 : 400.0, 1e-3) << uses;
  }
  OBJ_delete(&root);
}

// A mask clips by its whole shape whichever pass selects its object: a clip selected for the
// secondary pass alone still clips the primary pass's geometry to its box (fed by the primary
// pass's contour selection it would be empty and clip everything away).
TEST_F(Resolve, AMaskClipsByItsWholeShapeWhicheverPassSelectsIt) {
  OBJ* painted = Square(0, 0, 100, 100, SOLID_new_handle(INK_create(nullptr, "Clipped ink"), 1.0));
  for (OBJ* k = painted; k != nullptr; k = k == painted ? painted->first_child : k->next) OBJ_set_selection_state(k, 1);
  OBJ* clip = CNTOBJ_new_rectangle(30, 30, 40, 40);  // [30, 70]^2
  for (OBJ* k = clip; k != nullptr; k = k == clip ? clip->first_child : k->next) OBJ_set_mark(k, 1);
  OBJ_append_attribute(clip, FILLMASK_new());
  OBJ* root = COMBI_new();
  OBJ_insert_last(root, painted);
  OBJ_insert_last(root, clip);
  const GeoMapper::TOpaqueElementAttribute primary, secondary;
  QUOR2GMA_TStackOptions options;
  options.primaryAttribute = &primary;
  options.secondaryAttribute = &secondary;
  options.primarySelection = 1;    // selected: the painted square
  options.secondarySelection = 2;  // marked 1: the clip
  CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
  QUOR2GMA_TStack walker(options, true, nullptr, &store);
  walker.WalkTop(root, true, false);
  EXPECT_EQ(walker.GroupDepth(), 1u);
  EXPECT_NEAR(AreaOnly(walker, store, &primary), 1600.0, 1e-2);
  OBJ_delete(&root);
}

// A contour object whose contours are selected one by one: each pass feeds only the contours it
// selects, for fills and for strokes (the primary pass takes the selected square, the secondary
// pass the marked one).
TEST_F(Resolve, EachPassFeedsOnlyTheContoursItSelects) {
  INK* ink = INK_create(nullptr, "Pass ink");
  for (const bool stroked : {false, true}) {
    SCOPED_TRACE(stroked);
    OBJ* o = CNTOBJ_new();
    OBJ* small = CNT_new_curve();  // 10 by 10
    CNT_moveto(small, LWQ_FPoint{0, 0});
    for (LWQ_FPoint p : {LWQ_FPoint{10, 0}, {10, 10}, {0, 10}}) CNT_lineto(small, p);
    CNT_close(small);
    OBJ* large = CNT_new_curve();  // 20 by 10
    CNT_moveto(large, LWQ_FPoint{30, 0});
    for (LWQ_FPoint p : {LWQ_FPoint{50, 0}, {50, 10}, {30, 10}}) CNT_lineto(large, p);
    CNT_close(large);
    CNTOBJ_append_contour(o, small);
    CNTOBJ_append_contour(o, large);
    OBJ_set_selection_state(small, 1);
    OBJ_set_mark(large, 1);
    ATTR* a = nullptr;
    if (stroked) {
      a = STROKEPAINT_new();
      ATTR_get_paint_ref(a)->paint = SOLID_new_handle(ink, 1.0);
      STROKE* s = STROKEPAINT_get_stroke(a);
      s->width = 2;
      s->join = 1;
      s->cap = 0;
      s->miter_limit = 10;
    } else {
      a = FILLPAINT_new_with(SOLID_new_handle(ink, 1.0));
    }
    OBJ_append_attribute(o, a);
    OBJ* root = COMBI_new();
    OBJ_insert_last(root, o);
    const GeoMapper::TOpaqueElementAttribute primary, secondary;
    QUOR2GMA_TStackOptions options;
    options.primaryAttribute = &primary;
    options.secondaryAttribute = &secondary;
    options.primarySelection = 1;    // selected
    options.secondarySelection = 2;  // marked 1
    CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
    QUOR2GMA_TStack walker(options, true, nullptr, &store);
    walker.WalkTop(root, true, false);
    // Mitred rings 2 wide about the squares: 12 x 12 - 8 x 8 and 22 x 12 - 18 x 8.
    EXPECT_NEAR(AreaOnly(walker, store, &primary), stroked ? 80.0 : 100.0, 1e-2);
    EXPECT_NEAR(AreaOnly(walker, store, &secondary), stroked ? 120.0 : 200.0, 1e-2);
    OBJ_delete(&root);
  }
}

// With definitionPaintsOnly an attribute that paints with a definition is walked only on
// placed images; every other attribute as usual.
TEST_F(Resolve, DefinitionPaintsOnlyOnPlacedImages) {
  INK* ink = INK_create(nullptr, "Definition-only ink");
  OBJ* pattern = PATDEF_new();
  PATDEF_set_contents(pattern, CNTOBJ_new_rectangle(0, 0, 1, 1), 2, 2);
  OBJ* patterned = Square(0, 0, 10, 10, SOLID_new_handle(ink, 1.0));
  ATTR_set_definition(FirstAttribute(patterned), pattern);
  OBJ* root = COMBI_new();
  OBJ_insert_last(root, patterned);
  OBJ_insert_last(root, Square(20, 0, 30, 10, SOLID_new_handle(ink, 0.5)));
  QUOR2GMA_TStackOptions options;
  EXPECT_EQ(WalkedPaints(root, options), 2);
  options.definitionPaintsOnly = 1;
  EXPECT_EQ(WalkedPaints(root, options), 1);
  OBJ_delete(&root);
  OBJ_delete(&pattern);
}

}  // namespace

namespace {

// A walker that keeps the outlines it generates for each source and finds them again.
class TKeeping : public QUOR2GMA_TStack {
 public:
  using QUOR2GMA_TStack::QUOR2GMA_TStack;
  ~TKeeping() override {
    for (auto& [source, kept] : fKept) OBJ_delete(&kept);
  }
  int finds = 0, stores = 0;

 protected:
  bool KeepReplacement(OBJ*, ATTR*) override { return true; }
  OBJ* FindReplacement(OBJ* source, ATTR*) override {
    for (auto& [s, kept] : fKept)
      if (s == source) {
        ++finds;
        return kept;
      }
    return nullptr;
  }
  void StoreReplacement(OBJ* source, ATTR*, OBJ* replacement) override {
    ++stores;
    fKept.emplace_back(source, replacement);
  }

 private:
  std::vector<std::pair<OBJ*, OBJ*>> fKept;
};

// A text's outlines are a generated replacement: kept when the walker keeps replacements, and
// found again on the next walk instead of being made anew.
TEST_F(Resolve, TextOutlinesAreKeptAndFoundAgain) {
  OBJ* text = CTXT_new();
  OBJ_append_attribute(text, FILLPAINT_new_with(SOLID_new_handle(INK_create(nullptr, "Text ink"), 1.0)));
  OBJ* root = COMBI_new();
  OBJ_insert_last(root, text);
  CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
  TKeeping walker(QUOR2GMA_TStackOptions{}, true, nullptr, &store);
  walker.WalkTop(root, true, false);
  walker.WalkTop(root, true, false);
  EXPECT_EQ(walker.stores, 1);
  EXPECT_EQ(walker.finds, 1);
  EXPECT_EQ(walker.GroupDepth(), 1u);
  OBJ_delete(&root);
}

}  // namespace

namespace {

// A placed image with continuous-tone data is walked as the outline of its first channel,
// painted with the image's attribute; the outline is a replacement that a keeping walker finds
// again; with skipImages the image adds nothing.
TEST_F(Resolve, PlacedImagesAsTheirOutlines) {
  std::filesystem::create_directories(QX_TEST_TMP_DIR);
  const std::string path = std::string(QX_TEST_TMP_DIR) + "/bridge_image_" + std::to_string(::getpid()) + ".ct";
  constexpr int kSide = 10;
  CTM_FILE* f = CTM_create(path.c_str(), kSide, kSide, kSide * 10, kSide * 10, 254, 0x10, 1);
  ASSERT_NE(f, nullptr);
  std::vector<std::uint8_t> grey(kSide, 0), mask(kSide, 255);
  for (int i = 0; i < kSide / 2; ++i) grey[std::size_t(i)] = 200;  // the left half lit
  for (int n = 0; n < kSide; ++n) CTM_write_pixels(f, grey.data(), mask.data());
  ASSERT_EQ(CTM_finish(&f), 1);
  OBJ* def = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  CTDEF_analyse(def);
  ASSERT_EQ(CTDEF_holds_contone(def), 1);
  LWQ_TMatrix m;
  LWQ_MatrixIdentity(&m);
  m.tx = 40;
  OBJ* image = CTOBJ_new(&m, def);
  INK* ink = INK_create(nullptr, "Image outline ink");
  OBJ_append_attribute(image, FILLPAINT_new_with(SOLID_new_handle(ink, 1.0)));
  OBJ* root = COMBI_new();
  OBJ_insert_last(root, image);

  OBJ* expectedOutline = CT_get_contour(image, 0, 0, 0, nullptr);
  ASSERT_NE(expectedOutline, nullptr);
  double expected = 0;
  for (const Outline& o : Outlines(expectedOutline)) expected += o.area;
  expected = std::fabs(expected);
  OBJ_delete(&expectedOutline);
  EXPECT_GT(expected, 0.4 * kSide * kSide);
  EXPECT_LT(expected, 0.7 * kSide * kSide);

  OBJ* merged = bridgetest::MergeQuietly(root);
  double area = 0;
  int painted = 0;
  OBJ_ITER it;
  OBJ_child_iter_first(&it, merged);
  OBJ* piece = nullptr;
  while (OBJ_child_iter_next(&it, &piece)) {
    if (bridgetest::PaintOf(piece) == nullptr) continue;
    ++painted;
    for (const Outline& o : Outlines(piece)) area += o.area;
  }
  EXPECT_GE(painted, 1);
  EXPECT_NEAR(std::fabs(area), expected, 1e-2);
  EXPECT_EQ(PaintsAt(merged, 42.5, 5).size(), 1u) << "the lit half, placed";
  EXPECT_TRUE(PaintsAt(merged, 48, 5).empty());
  OBJ_delete(&merged);

  QUOR2GMA_TStackOptions skipping;
  skipping.skipImages = 1;
  EXPECT_EQ(WalkedPaints(root, skipping), 0);
  {
    CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
    TKeeping walker(QUOR2GMA_TStackOptions{}, true, nullptr, &store);
    walker.WalkTop(root, true, false);
    walker.WalkTop(root, true, false);
    EXPECT_EQ(walker.stores, 1);
    EXPECT_EQ(walker.finds, 1);
    EXPECT_EQ(walker.AttributeCount(), 1) << "both walks share the outline's paint";
  }
  OBJ_delete(&root);
  std::filesystem::remove(path);
}

}  // namespace
