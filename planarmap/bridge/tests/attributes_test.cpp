// The bridge's kernel attributes (coverage levels, sharing, similarity of solids, soft masks)
// and result builders (contour objects, the minimum distance, the split's filter).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bridge/gma2quor.h"
#include "bridge/quor2gma_attr.h"
#include "containers/sgenlist.h"
#include "geometry/blendcomp.h"
#include "kernel_test_util.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/cntobj.h"
#include "model/ink.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/superclass.h"
#include "tools/contour.h"
#include "tools/solid.h"

namespace {

// Builds paints of one or two inks, turns them into the bridge's attribute objects, and checks the
// levels, comparisons and records that come out. The fixture holds the state shared within a test:
// two inks and a list of the fills made so far, which is freed after the test body. Attributes
// wrap a fill, and wrapper attributes wrap another attribute, so each layer must outlive the one
// built on it. The last tests need no paints: they drive the contour builders through their start,
// contour and end calls, count what the resulting object holds, and check a length function.
class BridgeParts : public KernelTest {
 protected:
  void SetUp() override {
    KERNEL_setup_classes();
    a = INK_create(nullptr, "Part ink A");
    b = INK_create(nullptr, "Part ink B");
  }
  // A fill of the two inks at the tints (an ink of tint below 0 left out), opacity and flags.
  ATTR* Fill(double ta, double tb, float opacity = 1.0f, std::uint32_t flags = 0) {
    PAINT_HANDLE* h = SOLID_new_handle(a, ta);
    // A tint of exactly 0 still adds ink b. Fill(0.5, 0.0) therefore has two inks and Fill(0.5,
    // -1) only one, a difference the similarity tests rely on.
    if (tb >= 0) SOLID_add_ink(h->paint, b, tb);
    ATTR* f = FILLPAINT_new_with(h);
    ATTR_get_paint_ref(f)->opacity = opacity;
    // The flags are or-ed in, so whatever the new paint reference already carries is kept.
    ATTR_get_paint_ref(f)->flags |= flags;
    // TearDown frees what is listed here, so tests never delete a fill themselves. The newest fill
    // can also be reached as made.back().
    made.push_back(f);
    return f;
  }
  void TearDown() override {
    // The loop variable is a reference because ATTR_delete takes the address of the pointer.
    // Attributes local to a test body are already destroyed when this runs.
    for (ATTR*& f : made) ATTR_delete(&f);
  }
  INK* a = nullptr;
  INK* b = nullptr;
  std::vector<ATTR*> made;
};

// The three levels are compared in one go. The braced values in the tests depend on the member
// order: {2, 1, 2} is an opacity level of 1 with the other two at 2.
struct Levels {
  int compositing, opacity, shape;
  bool operator==(const Levels&) const = default;
};
// Takes the base class, so plain and wrapper attributes can be read the same way.
Levels Of(const GeoMapper::TElementAttribute& e) {
  return {e.GetCompositingLevel(), e.GetOpacityLevel(), e.GetShapeLevel()};
}

TEST_F(BridgeParts, CoverageLevelsFollowTheTransparency) {
  // Opacity 1 gives level 2, a partial opacity 1, and zero opacity 0. PAINTREF_ALPHA_IS_SHAPE
  // moves the reduction from the opacity level to the shape level: 0.5 gives {2, 1, 2} without it
  // and {2, 2, 1} with it. Overprint or a blend mode lowers only the compositing level.
  const struct {
    float opacity;
    std::uint32_t flags;
    Levels levels;
  } cases[] = {
      {1.0f, 0, {2, 2, 2}},
      {0.5f, 0, {2, 1, 2}},
      {0.5f, PAINTREF_ALPHA_IS_SHAPE, {2, 2, 1}},
      {0.0f, 0, {2, 0, 2}},
      {0.0f, PAINTREF_ALPHA_IS_SHAPE, {2, 2, 0}},
      {1.0f, PAINTREF_OVERPRINT, {1, 2, 2}},
      {1.0f, 2, {1, 2, 2}},  // a blend mode
  };
  for (const auto& c : cases) {
    const QUOR2GMA_TElementAttribute e(Fill(1.0, -1, c.opacity, c.flags), false);
    EXPECT_EQ(Of(e), c.levels) << c.opacity << " " << c.flags;
  }
  const QUOR2GMA_TElementAttribute none(nullptr, false);
  EXPECT_EQ(Of(none), (Levels{2, 2, 2}));
  EXPECT_FALSE(none.IsSameAs(none)) << "no kernel attribute";
  EXPECT_TRUE(none.IsEqual(none)) << "the same object";
}

TEST_F(BridgeParts, AttributesOfEqualPaintsAreShared) {
  // Each Fill call makes a separate kernel attribute, so x and y can only be equal by what they
  // paint, not by pointer.
  const QUOR2GMA_TElementAttribute x(Fill(0.5, 0.2), false), y(Fill(0.5, 0.2), false);
  EXPECT_TRUE(x.IsEqual(y));
  // Equality allows no slack here: 0.999 against 1.0 is already a different paint.
  const QUOR2GMA_TElementAttribute opaque(Fill(0.5, 0.2, 1.0f), false), almost(Fill(0.5, 0.2, 0.999f), false);
  EXPECT_FALSE(opaque.IsEqual(almost));
  const QUOR2GMA_TElementAttribute other(Fill(0.5, 0.3), false);
  EXPECT_FALSE(x.IsEqual(other));
  const QUOR2GMA_TElementAttribute overprint(Fill(0.5, 0.2, 1.0f, PAINTREF_OVERPRINT), false);
  EXPECT_FALSE(x.IsEqual(overprint));
  // Overprinting solids of the same inks may combine where they overlap.
  const QUOR2GMA_TElementAttribute overprint2(Fill(0.1, 0.9, 1.0f, PAINTREF_OVERPRINT), false);
  // The tints are far apart (0.5 and 0.2 against 0.1 and 0.9), so equivalence does not look at
  // them. Without overprint, even 0.2 against 0.3 in one ink prevents it.
  EXPECT_TRUE(overprint.IsEquivalent(overprint2));
  EXPECT_FALSE(x.IsEquivalent(other));
  // A copy is owned and freed with the attribute.
  const QUOR2GMA_TElementAttribute copy(Fill(0.5, 0.2), true);
  // made.back() is the fill just passed to copy. Another Fill call between the two lines would
  // make this check meaningless.
  EXPECT_NE(copy.KernelAttribute(), made.back());
  EXPECT_TRUE(copy.IsEqual(x));
}

TEST_F(BridgeParts, SolidsAreSimilarWithinTheTolerance) {
  // The tints of ink a differ by 0.02, which lies inside the tolerance 0.04 and outside 0.01.
  const QUOR2GMA_TElementAttribute p(Fill(0.5, 0.2), false), q(Fill(0.52, 0.2), false);
  EXPECT_TRUE(p.IsSimilar(q, 0.04));
  EXPECT_FALSE(p.IsSimilar(q, 0.01));
  // A zero tint is never similar to a nonzero one, even when the difference of 0.001 is far below
  // the tolerance. Both directions are tried because the rule must be symmetric.
  const QUOR2GMA_TElementAttribute zero(Fill(0.5, 0.0), false), tiny(Fill(0.5, 0.001), false);
  for (const double t : {0.01, 0.04, 1.0}) {
    EXPECT_FALSE(zero.IsSimilar(tiny, t)) << t;
    EXPECT_FALSE(tiny.IsSimilar(zero, t)) << t;
  }
  // The kernel's test of the two solid paints is the same one.
  const auto solid = [](ATTR* f) { return PAI_handle_solid(ATTR_get_paint_ref(f)->paint); };
  PAINT* pa = solid(Fill(0.5, 0.2));
  PAINT* pb = solid(Fill(0.52, 0.2));
  EXPECT_EQ(SOLID_similar(pa, pb, 0.04), 1);
  EXPECT_EQ(SOLID_similar(pb, pa, 0.04), 1);
  EXPECT_EQ(SOLID_similar(pa, pb, 0.01), 0);
  EXPECT_EQ(SOLID_similar(solid(Fill(0.5, 0.0)), solid(Fill(0.5, 0.001)), 1.0), 0);
  EXPECT_EQ(SOLID_similar(solid(Fill(0.5, -1)), solid(Fill(0.5, 0.2)), 1.0), 0) << "an ink missing in one";
  EXPECT_EQ(SOLID_similar(pa, nullptr, 1.0), 0);
  EXPECT_EQ(QUOR2GMA_SolidSimilar(ATTR_get_paint_ref(Fill(0.5, 0.2)), ATTR_get_paint_ref(Fill(0.52, 0.2)), 0.04), true);
}

TEST_F(BridgeParts, SoftMasksAndGroupsFromTheirPaints) {
  PAINTREF* ref = PAINTREF_new();
  // A new attribute is built after each change to ref, so no check depends on whether an attribute
  // reads its paint once or at every call.
  const QUOR2GMA_TSoftMaskAttribute plain(ref);
  EXPECT_EQ(plain.GetShapeLevel(), 2);
  EXPECT_EQ(plain.GetOpacityLevel(), 2);
  EXPECT_EQ(plain.AffectsShape(), 0);
  EXPECT_EQ(plain.AffectsOpacity(), 0);
  ref->alpha_vignette = ALFVIG_new(0.0, 1.0);
  const QUOR2GMA_TSoftMaskAttribute fading(ref);
  EXPECT_EQ(fading.GetShapeLevel(), 2);
  EXPECT_EQ(fading.GetOpacityLevel(), 0);
  EXPECT_EQ(fading.AffectsShape(), 0);
  EXPECT_EQ(fading.AffectsOpacity(), 1);
  ref->flags |= PAINTREF_ALPHA_IS_SHAPE;
  const QUOR2GMA_TSoftMaskAttribute shape(ref);
  EXPECT_EQ(shape.GetShapeLevel(), 0);
  EXPECT_EQ(shape.AffectsShape(), 1);

  // This assignment also clears PAINTREF_ALPHA_IS_SHAPE, so the 0.5 set next counts as opacity and
  // not as shape.
  ref->flags = PAINTREF_ISOLATED | PAINTREF_KNOCKOUT;
  ref->opacity = 0.5f;
  const QUOR2GMA_TGroupAttribute group(ref, nullptr, nullptr, true);
  EXPECT_FALSE(group.IsPlain());
  EXPECT_EQ(group.GetLocalFlag(), 1);
  EXPECT_EQ(group.GetInheritedFlag(), 1);
  // The vignette from 0 to 1 is still attached, yet the group's level is 1, where a soft mask with
  // the same vignette has 0.
  EXPECT_EQ(group.GetOpacityLevel(), 1);
  const QUOR2GMA_TGroupAttribute none(nullptr, nullptr, nullptr, false);
  EXPECT_TRUE(none.IsPlain());
  EXPECT_EQ(none.GetOpacityLevel(), 2);
  // Groups and soft masks are equal only to themselves, whatever they paint.
  const QUOR2GMA_TGroupAttribute same(ref, nullptr, nullptr, true);
  const GeoMapper::TGroupAttribute& g = group;
  EXPECT_TRUE(g.IsEqual(group));
  EXPECT_FALSE(g.IsDifferent(group));
  EXPECT_FALSE(g.IsEqual(same));
  EXPECT_TRUE(g.IsDifferent(same));
  const GeoMapper::TSoftMaskAttribute& m = shape;
  const QUOR2GMA_TSoftMaskAttribute shapeToo(ref);
  EXPECT_TRUE(m.IsEqual(shape));
  EXPECT_FALSE(m.IsDifferent(shape));
  EXPECT_FALSE(m.IsEqual(shapeToo));
  EXPECT_TRUE(m.IsDifferent(shapeToo));
  PAINTREF_delete(&ref);
}

// The kernel queries behind the element and group attributes, and the result records they make
// for the result builders.
TEST_F(BridgeParts, VariationsAndResultRecordsOfTheKernelPaints) {
  // This level differs from GetCompositingLevel, which overprint alone lowers to 1. Here overprint
  // alone and flag value 2 alone both keep 2, but together they give 0, so the result is not the
  // lower of the two parts.
  const struct {
    std::uint32_t flags;
    int level;
  } blends[] = {{0, 2},
                {PAINTREF_OVERPRINT, 2},
                {2, 2},
                {4, 2},
                {1, 1},
                {3, 1},
                {2 | PAINTREF_OVERPRINT, 0},
                {1 | PAINTREF_OVERPRINT, 0},
                {5, 0}};
  for (const auto& c : blends) {
    const QUOR2GMA_TElementAttribute e(Fill(1.0, -1, 1.0f, c.flags), false);
    EXPECT_EQ(e.GetPaintCompositingLevel(), c.level) << c.flags;
  }
  const QUOR2GMA_TElementAttribute none(nullptr, false);
  // Without a kernel attribute this level is 0, although GetCompositingLevel answers 2 in the same
  // case.
  EXPECT_EQ(none.GetPaintCompositingLevel(), 0);
  EXPECT_FALSE(none.IsTransparent());
  EXPECT_FALSE(none.IsVarying());
  EXPECT_TRUE(none.IsUniform());

  const QUOR2GMA_TElementAttribute solid(Fill(0.5, 0.2), false);
  EXPECT_FALSE(solid.IsVarying());
  EXPECT_EQ(solid.CountVariations(), 0);
  EXPECT_FALSE(solid.HasVaryingPaint());
  EXPECT_FALSE(solid.HasVaryingVignette());
  EXPECT_TRUE(solid.IsUniform());
  ATTR* fading = Fill(0.5, -1);
  // The fill's opacity stays 1, so the vignette alone makes it transparent and counts as the one
  // variation.
  ATTR_get_paint_ref(fading)->alpha_vignette = ALFVIG_new(0.0, 1.0);
  const QUOR2GMA_TElementAttribute faded(fading, false);
  EXPECT_TRUE(faded.IsTransparent());
  EXPECT_TRUE(faded.IsVarying());
  EXPECT_EQ(faded.CountVariations(), 1);
  EXPECT_FALSE(faded.IsUniform());

  // Without an opacity list the record names the kernel attribute, the mode and the data only.
  int data = 0;
  BLENDCOMP_ITEM* r = solid.NewResultRecord(7, &data);
  EXPECT_EQ(r->attribute, solid.KernelAttribute());
  EXPECT_EQ(r->value, 7);
  EXPECT_EQ(r->user, &data);
  EXPECT_EQ(r->items, nullptr);
  EXPECT_EQ(r->level, -1.0);
  EXPECT_EQ(r->owns, 0);
  // solid is used again just below and its fill is freed by the fixture, so freeing a record must
  // leave the kernel attribute alone.
  BLENDCOMP_item_free(&r);
  const QUOR2GMA_TWrapperElementAttribute wrapper(&solid, 0, 1);
  r = wrapper.NewResultRecord(3, nullptr);
  EXPECT_EQ(r->attribute, solid.KernelAttribute()) << "a wrapper's record is the wrapped attribute's";
  BLENDCOMP_item_free(&r);

  // A group's record: its paint, matrix and object with an empty list for the children.
  PAINTREF* ref = PAINTREF_new();
  ref->opacity = 0.5f;
  const double matrix[6] = {1, 2, 2, 0, 0, 2};
  OBJ* object = CNTOBJ_new_rectangle(0, 0, 1, 1);
  const QUOR2GMA_TGroupAttribute group(ref, matrix, object, false);
  EXPECT_EQ(group.GetPaintCompositingLevel(), 2);
  // A constant opacity of 0.5 is not a variation; only the vignette added further down ends
  // uniformity.
  EXPECT_TRUE(group.IsUniform());
  EXPECT_TRUE(group.IsShapeUniform());
  r = group.NewResultRecord(&data);
  EXPECT_EQ(r->paint, ref);
  ASSERT_NE(r->matrix, nullptr);
  // The first entry is the only 1 in the array, which ties it to tx.
  EXPECT_EQ(r->matrix->tx, 1);
  EXPECT_EQ(r->matrix->d, 2);
  EXPECT_EQ(r->object, object);
  EXPECT_EQ(r->user, &data);
  ASSERT_NE(r->items, nullptr);
  EXPECT_EQ(SGL_count(r->items), 0);
  // ref and object are still used and deleted by the test afterwards, so the record must not take
  // them with it.
  BLENDCOMP_item_free(&r);
  ref->alpha_vignette = ALFVIG_new(1.0, 0.0);
  ref->flags |= PAINTREF_ALPHA_IS_SHAPE;
  const QUOR2GMA_TGroupAttribute shaped(ref, nullptr, nullptr, true);
  EXPECT_TRUE(shaped.IsVarying());
  EXPECT_EQ(shaped.CountVariations(), 1);
  EXPECT_FALSE(shaped.IsUniform());
  EXPECT_FALSE(shaped.IsShapeUniform());
  const QUOR2GMA_TGroupAttribute plain(nullptr, nullptr, nullptr, false);
  EXPECT_FALSE(plain.IsVarying());
  EXPECT_EQ(plain.GetPaintCompositingLevel(), 0);
  OBJ_delete(&object);
  PAINTREF_delete(&ref);
}

// Wrappers stand for another walker's attributes: their masks, levels and invisibility are the
// wrapped ones' (the element's mask is 0 with transparency off); with compareWrapped two
// wrappers are the same when their solids lie within 0.04, else only a wrapper is the same as
// itself; equivalence is the wrapped attributes'.
TEST_F(BridgeParts, WrappersStandForTheWrappedAttributes) {
  const QUOR2GMA_TElementAttribute half(Fill(0.5, 0.2, 0.5f), false);
  const QUOR2GMA_TElementAttribute near(Fill(0.52, 0.2, 0.5f), false);
  const QUOR2GMA_TElementAttribute far(Fill(0.6, 0.2, 0.5f), false);
  // A nonzero second argument turns transparency off, and a nonzero third one compares the wrapped
  // solids. Against 0.5, the tint 0.52 is within 0.04 and 0.6 is not.
  const QUOR2GMA_TWrapperElementAttribute wHalf(&half, 0, 1), wNear(&near, 0, 1), wFar(&far, 0, 1);
  EXPECT_EQ(wHalf.GetTransparencyMask(), half.GetTransparencyMask());
  EXPECT_EQ(Of(wHalf), Of(half));
  EXPECT_TRUE(wHalf.IsEqual(wNear));
  EXPECT_FALSE(wHalf.IsEqual(wFar));
  EXPECT_FALSE(wHalf.IsEqual(half)) << "a wrapper is not the same as a plain attribute";
  const QUOR2GMA_TWrapperElementAttribute off(&half, 1, 0), otherOff(&half, 1, 0);
  EXPECT_EQ(off.GetTransparencyMask(), 0);
  // half has opacity 0.5 and so an opacity level of 1; with transparency off the wrapper reports 2
  // instead.
  EXPECT_EQ(Of(off), (Levels{2, 2, 2}));
  EXPECT_TRUE(off.IsEqual(off));
  EXPECT_FALSE(off.IsEqual(otherOff)) << "without compareWrapped only the same wrapper";
  EXPECT_EQ(wHalf.KernelAttribute(), half.KernelAttribute());

  // Overprinting solids of the same inks are equivalent, and so are their wrappers.
  const QUOR2GMA_TElementAttribute op1(Fill(0.5, 0.2, 1.0f, PAINTREF_OVERPRINT), false);
  const QUOR2GMA_TElementAttribute op2(Fill(0.1, 0.9, 1.0f, PAINTREF_OVERPRINT), false);
  const QUOR2GMA_TWrapperElementAttribute w1(&op1, 0, 1), w2(&op2, 0, 1);
  EXPECT_TRUE(op1.IsEquivalent(op2));
  EXPECT_TRUE(w1.IsEquivalent(w2));
  // Mixing a wrapper with a plain attribute fails, although op1 and op2 themselves are equivalent.
  EXPECT_FALSE(w1.IsEquivalent(op2));

  // Invisible and zero-opacity answers come from the wrapped attribute (a wrapper is never
  // invisible itself).
  const QUOR2GMA_TElementAttribute clear(Fill(0.5, -1, 0.0f, PAINTREF_ALPHA_IS_SHAPE), false);
  const QUOR2GMA_TWrapperElementAttribute wClear(&clear, 0, 1);
  EXPECT_TRUE(wClear.IsShapeInvisible());
  EXPECT_TRUE(wClear.IsZeroOpacity());
  EXPECT_FALSE(wClear.IsInvisible());

  PAINTREF* ref = PAINTREF_new();
  ref->flags = PAINTREF_ISOLATED;
  ref->opacity = 0.0f;
  ref->alpha_vignette = ALFVIG_new(0.5, 1.0);
  const QUOR2GMA_TGroupAttribute group(ref, nullptr, nullptr, false);
  const QUOR2GMA_TWrapperGroupAttribute wGroup(&group);
  EXPECT_FALSE(wGroup.IsPlain());
  EXPECT_EQ(wGroup.GetLocalFlag(), 1);
  EXPECT_EQ(wGroup.GetInheritedFlag(), 0);
  // Unlike the element wrapper above, a group wrapper does pass on the wrapped group's
  // invisibility, caused here by opacity 0.
  EXPECT_TRUE(wGroup.IsInvisible());
  EXPECT_EQ(wGroup.GetTransparencyMask(), group.GetTransparencyMask());
  EXPECT_EQ(wGroup.GetOpacityLevel(), group.GetOpacityLevel());
  EXPECT_EQ(wGroup.GetKind(), 2);
  const QUOR2GMA_TSoftMaskAttribute mask(ref);
  const QUOR2GMA_TWrapperSoftMaskAttribute wMask(&mask);
  // The mask's level follows the vignette and not the opacity: ref has opacity 0, but a vignette
  // from 0.5 to 1 gives 1.
  EXPECT_EQ(wMask.GetOpacityLevel(), 1);
  EXPECT_EQ(wMask.AffectsOpacity(), 1);
  EXPECT_EQ(wMask.GetShapeLevel(), mask.GetShapeLevel());
  EXPECT_EQ(wMask.GetKind(), 3);
  EXPECT_EQ(wMask.Wrapped(), &mask);
  EXPECT_EQ(wMask.UseCount(), 0);
  PAINTREF_delete(&ref);
}

// ---------------------------------------------------------------- result builders

TEST_F(BridgeParts, ContourEngineBuildsOneContourObject) {
  {
    GMA2QUOR_TContourEngine e(1.0, false, 0.0);
    // Even with no contour begun the result is an object, not null, and the caller must delete it.
    OBJ* empty = e.TakeResult();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(CNTOBJ_contour_count(empty), 0);
    OBJ_delete(&empty);
  }
  // The arguments are the scale, whether y is negated, and the shortest line kept, measured after
  // scaling.
  GMA2QUOR_TContourEngine e(2.0, true, 0.5);
  e.Start(false);
  e.MoveTo(0.0, 0.0);
  e.LineTo(0.1, 0.0);  // 0.2 after scaling: dropped
  e.LineTo(5.0, 0.0);
  e.LineTo(5.15, 0.0);                       // 0.3 from the last kept point: dropped
  e.CurveTo(5.0, 1.0, 4.0, 2.0, 5.0, 2.05);  // curves are never dropped
  // The curve ends at (10, -4.1) after scaling, well away from the start at (0, 0), so closing
  // adds a third segment.
  e.EndClose();
  e.Start(false);
  e.MoveTo(10.0, 10.0);
  e.LineTo(11.0, 10.0);
  e.EndOpen();
  OBJ* o = e.TakeResult();
  EXPECT_EQ(CNTOBJ_contour_count(o), 2);
  OBJ_ITER it;
  CNTOBJ_contour_iter_first(&it, o);
  OBJ* first = nullptr;
  ASSERT_TRUE(CNTOBJ_contour_iter_next(&it, &first));
  // The last contour begun comes first; scaled by 2 with y negated.
  EXPECT_FALSE(CNT_is_closed(first));
  EXPECT_EQ(CNT_start_point(first).x, 20.0f);
  EXPECT_EQ(CNT_start_point(first).y, -20.0f);
  OBJ* second = nullptr;
  ASSERT_TRUE(CNTOBJ_contour_iter_next(&it, &second));
  EXPECT_TRUE(CNT_is_closed(second));
  EXPECT_TRUE(CNT_has_curves(second));
  EXPECT_EQ(CNT_segment_count(second), 3) << "a line, the curve and the closing line";
  // Only the whole object is deleted; the contours handed out by the iterator are part of it.
  OBJ_delete(&o);
}

TEST_F(BridgeParts, FilterKeepsExactlyTheListedFills) {
  CurveApprox::TApproxStore store(1000.0, 2.0, true, true);
  GeoMapper::TTransparentElementAttribute A, B, C;
  const GeoMapper::TElementAttribute* filter[2] = {&A, &B};
  // Only the first list matches the filter. The others are a subset, the same elements in reverse
  // order, and a superset, so both order and length must count.
  const std::vector<std::vector<const GeoMapper::TElementAttribute*>> regions{{&A, &B}, {&A}, {&B, &A}, {&A, &B, &C}};
  GMA2QUOR_TFilterCurveInterface out(store, false);
  out.SetFilter(filter, 2);
  out.Start();
  int r = 0;
  for (const auto& fill : regions) {
    out.NewRegion(false);
    // The fill is complete before the contour arrives, so the filter can already tell whether the
    // region is wanted.
    out.NewFill(1);
    for (const auto* e : fill) out.FillElement(e);
    out.EndFill(1);
    // A unit square at x = 10 r, handed over in kernel units.
    out.MoveTo(10.0 * r, 0.0);
    out.LineTo(10.0 * r + 1, 0.0);
    out.LineTo(10.0 * r + 1, 1.0);
    out.CloseContour();
    out.EndRegion();
    ++r;
  }
  out.End();
  OBJ* kept = out.TakeResult();
  ASSERT_EQ(CNTOBJ_contour_count(kept), 1);
  OBJ_ITER it;
  CNTOBJ_contour_iter_first(&it, kept);
  OBJ* c = nullptr;
  ASSERT_TRUE(CNTOBJ_contour_iter_next(&it, &c));
  // The regions start at x = 0, 10, 20 and 30, so the start point identifies the one kept. Zero
  // also stays zero under any scale.
  EXPECT_EQ(CNT_start_point(c).x, 0.0f) << "only the region of A then B";
  OBJ_delete(&kept);
}

TEST_F(BridgeParts, PythagIsTheRobustLength) {
  EXPECT_DOUBLE_EQ(QUOR2GMA_Pythag(3, 4, 4), 5.0);
  EXPECT_DOUBLE_EQ(QUOR2GMA_Pythag(0, 0, 4), 0.0);
  // Squaring 1e200 gives 1e400, beyond the range of a double, so a plain square root of the sum of
  // squares would return infinity.
  EXPECT_DOUBLE_EQ(QUOR2GMA_Pythag(-1e200, 1e200, 4), std::sqrt(2.0) * 1e200);
}

}  // namespace
