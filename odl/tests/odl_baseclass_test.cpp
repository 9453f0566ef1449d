// The consumer base: graphics state and its stack, CTM ids, path tracking, flattening, clips,
// job brackets, options.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <vector>

#include "odl/odl_baseclass.h"
#include "odl_test_support.h"
#include "vuro/array_baseclass.h"
#include "vuro/pagedevice_baseclass.h"

namespace {

// A consumer that counts the lines it receives (the pieces of a flattened curve).
class LineCounter : public ODL_TBase {
 public:
  // The null environment leaves the base to supply one: the tests use Environment() straight
  // after, and the reset test finds its reference count at 1.
  LineCounter() : ODL_TBase(nullptr) {}
  const char* ClassName() const override { return "LineCounter"; }
  // Each point is recorded in user space as it arrives, before the base looks at it, so a Lineto
  // that the base refuses is counted too.
  void Lineto(double x, double y) override {
    points.push_back({x, y});
    ODL_TBase::Lineto(x, y);
  }
  std::vector<std::pair<double, double>> points;
};

// Holds one counted reference from construction to the end of the scope. Use it as a local and
// don't copy it, since a copy would release the same reference a second time.
struct Consumer {
  Consumer() : c(new LineCounter()) { ODL_ConsumerAddRef(c); }
  ~Consumer() { ODL_ConsumerRelease(c); }
  LineCounter* operator->() { return c; }
  LineCounter* c;
};

}  // namespace

// The names of the image offer's records in the PDF import's descriptions are the records.
TEST(OdlBase, ImageOfferRecordsGoByTheirOtherNames) {
  // These four checks run at compile time: a name that became a separate record of the same layout
  // would stop the build. The code below them moves an alpha mode from an offer to a request
  // without a cast.
  static_assert(std::is_same_v<ODL_ImageMode, OfferedDataMode>);
  static_assert(std::is_same_v<ODL_ImageRequest, RequestedDataMode>);
  static_assert(std::is_same_v<ODL_ImageHints, ImageHints>);
  static_assert(std::is_same_v<ODL_AlphaMode, ODL_Alpha>);
  ODL_ImageMode offered{};
  offered.alpha = ODL_AlphaMode{ODL_ALPHA_PREMULTIPLIED};
  ODL_ImageRequest requested{};
  requested.alpha = offered.alpha;
  EXPECT_EQ(requested.alpha, 2);
}

TEST(OdlBase, RotateIsExactAtQuarterTurns) {
  struct Case {
    double angle;
    // The expected cosine and sine, as whole numbers. Angles a full turn apart share a row's
    // values: -270 gives the same 0 and 1 as 90.
    double c, s;
  } cases[] = {{0, 1, 0}, {90, 0, 1}, {-270, 0, 1}, {-90, 0, -1}, {270, 0, -1}, {180, -1, 0}, {-180, -1, 0}};
  for (const Case& k : cases) {
    Consumer c;
    // The unequal scales and the translation make the order of multiplication visible. For 90
    // degrees the rotation comes before the start matrix, which gives {0, 3, -2, 0, 7, 9}: the
    // origin stays at (7, 9).
    const double start[6] = {2, 0, 0, 3, 7, 9};
    c->SetMatrix(start);
    c->Rotate(k.angle);
    double want[6];
    const double r[6] = {k.c, k.s, -k.s, k.c, 0, 0};
    ODL_ConcatMatrix(want, r, start);
    ExpectMatrix(c->GetMatrix(), {want[0], want[1], want[2], want[3], want[4], want[5]});
  }
  Consumer c;
  c->Rotate(30);
  // Away from the quarter turns the sine and cosine are rounded, hence the tolerance.
  ExpectMatrix(c->GetMatrix(), {std::cos(M_PI / 6), 0.5, -0.5, std::cos(M_PI / 6), 0, 0}, 1e-15);
  // The inverse follows every change.
  double x, y;
  // Two more changes on top of the rotation. A stale inverse would still undo the older matrix,
  // and the round trip would not come back to (1, 1).
  c->Translate(10, 20);
  c->Scale(2, 4);
  c->Transform(1, 1, &x, &y);
  double ux, uy;
  c->ITransform(x, y, &ux, &uy);
  EXPECT_NEAR(ux, 1, 1e-12);
  EXPECT_NEAR(uy, 1, 1e-12);
  // Distances leave the translation out: (1, 0) is scaled to (2, 0) and then turned by 30 degrees
  // to about (1.732, 1).
  c->DTransform(1, 0, &x, &y);
  c->IDTransform(x, y, &ux, &uy);
  EXPECT_NEAR(ux, 1, 1e-12);
  EXPECT_NEAR(uy, 0, 1e-12);
}

TEST(OdlBase, CTMIdsIgnoreTranslationAndFallOutOfTheCache) {
  // The cache is shared by all consumers, so without this reset the first id would depend on what
  // ran earlier and the check for id 1 could fail.
  ODL_ResetCTMIDCache();
  Consumer c;
  const double m1[6] = {2, 0, 0, 2, 10, 10}, m2[6] = {2, 0, 0, 2, 50, 0}, m3[6] = {2, 0, 0, 3, 0, 0};
  c->SetMatrix(m1);
  const uint32_t id1 = c->GetCTMID();
  EXPECT_EQ(id1, 1u);
  c->SetMatrix(m2);
  // m1 and m2 differ in their last two numbers only, so they share an id; m3 differs in its y
  // scale and gets its own.
  EXPECT_EQ(c->GetCTMID(), id1);
  c->SetMatrix(m3);
  const uint32_t id3 = c->GetCTMID();
  EXPECT_NE(id3, id1);
  // A change clears the kept id; the cache gives it again.
  c->Translate(5, 5);
  EXPECT_EQ(c->GetCTMID(), id3);
  // 64 other linear parts push the first out: it then gets a new id, never an old one.
  for (int i = 0; i < 64; ++i) {
    // The x scales run from 10 to 73, so no matrix here repeats another or matches m1 or m3.
    const double m[6] = {10.0 + i, 0, 0, 1, 0, 0};
    c->SetMatrix(m);
    c->GetCTMID();
  }
  c->SetMatrix(m1);
  const uint32_t again = c->GetCTMID();
  // By now m1, m3 and the 64 matrices of the loop have taken 66 ids, so an id that was not given
  // before must lie above 64.
  EXPECT_GT(again, 64u);
  // The identity with a value answers the value; flag 0 compares the translation too.
  const double identity[6] = {1, 0, 0, 1, 3, 4};
  // The last argument is the flag. With 1 the translation (3, 4) is ignored and the matrix still
  // counts as the identity.
  EXPECT_EQ(ODL_GetCTMIDCache(identity, 777, 1), 777u);
  // With flag 0, m1 and m2 are different entries although their linear parts agree, and asking for
  // m1 again finds the same id.
  const uint32_t f0 = ODL_GetCTMIDCache(m1, 0, 0);
  EXPECT_NE(ODL_GetCTMIDCache(m2, 0, 0), f0);
  EXPECT_EQ(ODL_GetCTMIDCache(m1, 0, 0), f0);
}

TEST(OdlBase, GstateStackHoldsThirtyFiveStates) {
  Consumer c;
  MessageLog log(c->Environment());
  // The stack starts with one state, so 34 saves fill it to 35. Each save follows a Translate, so
  // the saved x offsets run from 1 to 34.
  for (int i = 0; i < 34; ++i) {
    c->Translate(1, 0);
    c->GstateSave();
  }
  EXPECT_EQ(c->GstateDepth(), 35);
  EXPECT_FALSE(log.Has("savelevels"));
  // The save past the limit is refused with a message; depth and matrix stay as they were.
  c->GstateSave();
  EXPECT_EQ(c->GstateDepth(), 35);
  EXPECT_EQ(c->GetMatrix()[4], 34);
  for (int i = 0; i < 34; ++i) c->GstateRestore();
  EXPECT_EQ(c->GstateDepth(), 1);
  // The last successful restore brings back the state of the first save, made after one Translate,
  // so the offset is 1 and not 0.
  EXPECT_EQ(c->GetMatrix()[4], 1);
  c->GstateRestore();
  EXPECT_EQ(c->GstateDepth(), 1);
  EXPECT_TRUE(log.Has("Maximum number of consumer savelevels reached."));
  EXPECT_TRUE(log.Has("No more restores possible."));
  // One message for the refused save and one for the refused restore; the 34 good pairs log
  // nothing at this level.
  EXPECT_EQ(log.Count(5), 2);
}

TEST(OdlBase, GstateSaveCopiesAndRestoreReturnsEveryField) {
  Consumer c;
  c->SetStrokeWidth(3);
  c->SetStrokeParams(ODL_CAP_ROUND, ODL_JOIN_BEVEL, 30);
  const double dash[2] = {2, 1};
  c->SetDash(2, dash, 0.5);
  // What is set before this line must return on restore; what changes after it must vanish. Blend
  // mode, alpha and colour are first touched after the save, so they return to their defaults.
  c->GstateSave();
  c->SetStrokeWidth(9);
  c->SetDash(0, nullptr, 0);
  c->BlendMode(ODL_BM_MULTIPLY);
  c->ConstantAlpha(0.25);
  // Two values go with the colorants 1 and 2, and the 0 ends the list. The state stores the
  // colorant numbers negated, as -1 and -2.
  const int32_t colorants[] = {1, 2, 0};
  const double values[] = {50, 25};
  c->SetColor(1, colorants, values);
  EXPECT_EQ(c->State().gs->colors[0].entries[0], -1);
  EXPECT_EQ(c->State().gs->colors[0].entries[1], -2);
  c->GstateRestore();
  const ODL_TGstate& g = *c->State().gs;
  EXPECT_EQ(g.strokeWidth, 3);
  EXPECT_EQ(g.lineCap, ODL_CAP_ROUND);
  EXPECT_EQ(g.lineJoin, ODL_JOIN_BEVEL);
  EXPECT_EQ(g.dashCount, 2);
  EXPECT_EQ(g.dashPhase, 0.5);
  EXPECT_EQ(g.blendMode, 0);
  EXPECT_EQ(g.constantAlpha, 1);
  EXPECT_EQ(g.colors[0].entries[0], 0);
  EXPECT_EQ(g.colors[0].values[0], 100);
  EXPECT_EQ(g.miterAngle, 30);
  Consumer fresh;
  // The default angle is the one at which the miter length is ten times the line width: 2 *
  // asin(1/10), about 11.48 degrees.
  EXPECT_NEAR(fresh->State().gs->miterAngle, 2 * std::asin(0.1) * 180 / M_PI, 1e-5);
}

TEST(OdlBase, PathTrackingAndCurrentPoint) {
  Consumer c;
  MessageLog log(c->Environment());
  // Without a current point the base logs and starts no path, yet LineCounter has already recorded
  // (5, 5).
  c->Lineto(5, 5);
  EXPECT_TRUE(log.Has("No current point."));
  EXPECT_FALSE(c->State().pathFlag);
  c->Scale(2, 2);
  c->Moveto(1, 1);
  // The box is kept in device space: the user point (1, 1) under the scale of 2 gives (2, 2).
  ExpectMatrix(c->GetPathBBox(), {2, 2, 2, 2});
  c->RLineto(2, -3);   // device (6, -4)
  c->Lineto(-1, 0.5);  // device (-2, 1)
  ExpectMatrix(c->GetPathBBox(), {-2, -4, 6, 2});
  c->Curveto(10, 10, 0, 0, 1, 1);  // control points widen the box without VECTORISE
  ExpectMatrix(c->GetPathBBox(), {-2, -4, 20, 20});
  c->ClosePath();
  // Closing returns the current point to the start of the subpath, device x 2, which the relative
  // move below builds on.
  EXPECT_EQ(c->State().cx, 2);
  c->RMoveto(1, 0);
  EXPECT_EQ(c->State().sx, 4);
  // All three points are relative to the current point, user (2, 1): the end x is 2 - 20 = -18, or
  // -36 in device space.
  c->RCurveto(0, 0, 0, 0, -20, 0);
  EXPECT_EQ(c->State().cx, -36);
  EXPECT_EQ(c->GetPathBBox()[0], -36);
  // The two are the refused (5, 5) and the Lineto to (-1, 0.5). RLineto doesn't pass through the
  // virtual Lineto, and without VECTORISE the curves send no pieces.
  EXPECT_EQ(c->points.size(), 2u);  // only the explicit Linetos
  c->Render(ODL_NZW_FILL);
  EXPECT_FALSE(c->State().pathFlag);
  // A Moveto after the path ended starts a new box.
  c->Moveto(0, 0);
  ExpectMatrix(c->GetPathBBox(), {0, 0, 0, 0});
}

TEST(OdlBase, VectoriseSendsFlatPiecesWithinTheFlatness) {
  Consumer c;
  const int32_t on = 1;
  c->Option("VECTORISE", &on, ODL_TYPE_BOOLEAN);
  ASSERT_TRUE(c->Vectorise());
  // Control points within 0.1 of the chord at flatness 0: one line.
  c->Moveto(0, 0);
  c->Curveto(3, 0.05, 6, -0.05, 10, 0);
  ASSERT_EQ(c->points.size(), 1u);
  EXPECT_EQ(c->points[0].first, 10);
  // A round curve under a scale: pieces end on the curve and the chord error stays in bounds.
  c->points.clear();
  // The scale makes user and device units differ: the recorded points stay in user units, with the
  // end at x = 10, while cx holds the device value 40.
  c->Scale(4, 4);
  c->SetFlatness(0.5);
  c->Moveto(0, 0);
  c->Curveto(0, 10, 10, 10, 10, 0);
  ASSERT_GT(c->points.size(), 4u);
  EXPECT_NEAR(c->points.back().first, 10, 1e-12);
  EXPECT_NEAR(c->points.back().second, 0, 1e-12);
  EXPECT_EQ(c->State().cx, 40);
  for (auto [x, y] : c->points) {
    // Every piece end lies on the curve x = 30t^2-20t^3 ... checked by the distance to the
    // Bezier sampled densely.
    double best = 1e9;
    for (int i = 0; i <= 4000; ++i) {
      const double t = i / 4000.0, u = 1 - t;
      // The Bezier with control points (0,0), (0,10), (10,10), (10,0); terms with a zero
      // coordinate are left out. At t = 0.5 it gives (5, 7.5).
      const double bx = 3 * u * t * t * 10 + t * t * t * 10, by = 3 * u * u * t * 10 + 3 * u * t * t * 10;
      best = std::min(best, std::hypot(bx - x, by - y));
    }
    // The factor 4 turns the user distance into device units, the units in which the flatness of
    // 0.5 is compared.
    EXPECT_LT(best * 4, 0.5);
  }
}

TEST(OdlBase, FlatteningIsBoundedForHugeAndNonFinitePoints) {
  Consumer c;
  const int32_t on = 1;
  c->Option("VECTORISE", &on, ODL_TYPE_BOOLEAN);
  c->Moveto(0, 0);
  // At this size no subdivision gets near the flatness, so only the cap on the number of pieces
  // ends the work.
  c->Curveto(1e300, -1e300, -1e300, 1e300, 1, 1);
  EXPECT_LE(c->points.size(), 65536u);
  c->points.clear();
  const double inf = std::numeric_limits<double>::infinity();
  // Infinite or NaN control points can't be subdivided, so the curve becomes a single line to its
  // end point, which keeps the path connected.
  c->Curveto(inf, 0, 0, std::nan(""), 5, 5);
  ASSERT_EQ(c->points.size(), 1u);
  EXPECT_EQ(c->points[0].first, 5);
  EXPECT_EQ(c->points[0].second, 5);
}

TEST(OdlBase, DashRules) {
  struct Case {
    std::vector<double> lengths;
    int32_t wantCount;
    const char* message;
  } cases[] = {
      {{3, 1}, 2, nullptr},
      {{3, -1}, 0, "Negative dash length"},
      {{0, 0}, 0, "Total dash length is zero"},
      {{1e-39}, 0, "Total dash length is zero"},
      {{}, 0, nullptr},
      {std::vector<double>(11, 1.0), 11, nullptr},
      {std::vector<double>(12, 1.0), 5, "Dash array too long"},
  };
  for (const Case& k : cases) {
    Consumer c;
    // A dash of five entries is in force first, so a count of 5 afterwards means the old dash was
    // kept. That happens just for the 12 entries, one above the limit of 11; a negative or
    // zero-length dash turns dashing off instead.
    const double previous[5] = {1, 1, 1, 1, 1};
    c->SetDash(5, previous, 0);
    MessageLog log(c->Environment());
    c->SetDash(static_cast<uint32_t>(k.lengths.size()), k.lengths.data(), 2.5);
    EXPECT_EQ(c->State().gs->dashCount, k.wantCount) << k.lengths.size();
    if (k.message)
      EXPECT_TRUE(log.Has(k.message)) << k.message;
    else
      EXPECT_EQ(log.Count(3), 0);
    // Apart from the refused long array, the new phase is taken even when the lengths were bad and
    // the count became 0.
    if (k.wantCount != 5) {
      EXPECT_EQ(c->State().gs->dashPhase, 2.5);
    }
  }
}

// Clip boxes kept only from some depth on (the bit set while clips were open): the first kept
// box is the path box, since the clips below it have none to intersect with.
TEST(OdlBase, ClipBoxesStartedInsideOpenClipsBeginWithThePathBox) {
  Consumer c;
  c->Moveto(0, 0);
  c->Lineto(10, 10);
  c->NZWClip();
  c->Moveto(0, 0);
  c->Lineto(30, 30);
  c->NZWClip();
  // Set at depth 2, so neither open clip has a box. Treating a missing box as all zeros would make
  // every later intersection empty.
  const int32_t bits = 0x1000;
  c->Option("REGISTER_CC", &bits, ODL_TYPE_INT);
  c->Moveto(5, 5);
  c->Lineto(20, 25);
  c->EOClip();
  EXPECT_EQ(c->State().clipDepth, 3);
  ExpectMatrix(c->ClipBox(3), {5, 5, 20, 25});
  c->Moveto(10, 0);
  c->Lineto(40, 15);
  c->NZWClip();
  // The path box {10, 0, 40, 15} cut by the box of depth 3, {5, 5, 20, 25}.
  ExpectMatrix(c->ClipBox(4), {10, 5, 20, 15});
}

TEST(OdlBase, ClipsRecordBoxesAndDepthsPastTheLimit) {
  Consumer c;
  MessageLog log(c->Environment());
  // PopClip answers the depth that is left after the pop; on an empty stack it logs and answers 0.
  EXPECT_EQ(c->PopClip(), 0);
  EXPECT_TRUE(log.Has("No more popclips possible."));
  // Without bit 0x1000 no boxes are kept.
  c->Moveto(0, 0);
  c->Lineto(10, 10);
  c->EOClip();
  EXPECT_EQ(c->ClipBox(1), nullptr);
  EXPECT_EQ(c->PopClip(), 0);
  const int32_t bits = 0x1000;
  c->Option("REGISTER_CC", &bits, ODL_TYPE_INT);
  c->Moveto(0, 0);
  c->Lineto(10, 10);
  c->NZWClip();
  EXPECT_FALSE(c->State().pathFlag);
  ExpectMatrix(c->ClipBox(1), {0, 0, 10, 10});
  c->Moveto(5, -5);
  c->Lineto(20, 8);
  c->EOClip();
  // The path box {5, -5, 20, 8} cut by {0, 0, 10, 10}: the larger of the minima and the smaller of
  // the maxima.
  ExpectMatrix(c->ClipBox(2), {5, 0, 10, 8});
  c->Moveto(50, 50);
  c->Lineto(60, 60);
  c->EOClip();
  ExpectMatrix(c->ClipBox(3), {0, 0, 0, 0});  // empty intersection
  c->EOClip();                                // no path: all zeros
  ExpectMatrix(c->ClipBox(4), {0, 0, 0, 0});
  EXPECT_EQ(c->PopClip(), 3);
  EXPECT_EQ(c->PopClip(), 2);
  ExpectMatrix(c->ClipBox(2), {5, 0, 10, 8});
  // Deep: past 65536 the depth still grows; boxes stop at the limit with one report each.
  const int32_t before = log.Count(5);
  // Two clips are already open, so the loop ends at depth 65546. Boxes are kept up to depth 65535;
  // the 11 clips from 65536 on log one message each.
  for (int i = 2; i < 65536 + 10; ++i) {
    c->Moveto(0, 0);
    c->Lineto(100, 100);
    c->NZWClip();
  }
  EXPECT_EQ(c->State().clipDepth, 65536 + 10);
  EXPECT_EQ(log.Count(5) - before, 11);  // depths 65536 to 65546
  EXPECT_TRUE(log.Has("Maximum number of clips reached"));
  EXPECT_NE(c->ClipBox(65535), nullptr);
  EXPECT_EQ(c->ClipBox(65536), nullptr);
  // Clips without a box must still be popped one by one, or saves and pops would no longer pair
  // up.
  for (int i = 65536 + 10; i > 0; --i) ASSERT_EQ(c->PopClip(), i - 1);
  // Proc bodies run with a clip stack of their own.
  c->NZWClip();
  // Saving hands the open clips to the caller and leaves the consumer at depth 0. The result has
  // to be moved back, or the outer clip is lost; the definition state below follows the same
  // pattern.
  ODL_TClipStack saved = c->SaveClipStack();
  EXPECT_EQ(c->State().clipDepth, 0);
  EXPECT_EQ(saved.depth, 1);
  c->RestoreClipStack(std::move(saved));
  EXPECT_EQ(c->State().clipDepth, 1);
  ODL_TClipStack definition = c->BeginDefinitionState();
  EXPECT_EQ(c->State().clipDepth, 0);
  EXPECT_EQ(definition.depth, 1);
  c->EndDefinitionState(std::move(definition));
  EXPECT_EQ(c->State().clipDepth, 1);
}

TEST(OdlBase, StrokePathGrowsTheBoxByTheStrokeReach) {
  Consumer c;
  c->Scale(2, 3);
  c->Moveto(0, 0);
  c->Lineto(10, 10);
  c->SetStrokeWidth(2);
  c->SetStrokeParams(ODL_CAP_BUTT, ODL_JOIN_ROUND, 0);
  EXPECT_EQ(c->StrokePath(), 0u);
  EXPECT_FALSE(c->State().pathFlag);
  // The line covers {0, 0, 20, 30} in device space. Half the width is 1 user unit, which the scale
  // turns into 2 in x and 3 in y on each side.
  ExpectMatrix(c->GetPathBBox(), {-2, -3, 22, 33});
  Consumer m;
  m->Moveto(0, 0);
  // With the default width of 1 and an angle whose half has the sine 0.1, the reach is 0.5 / 0.1 =
  // 5 around the single point.
  m->SetStrokeParams(ODL_CAP_BUTT, ODL_JOIN_MITER, ODL_DEFAULT_MITER);
  m->StrokePath();
  // Miter join: half width / sin(angle / 2) = 5.
  ExpectMatrix(m->GetPathBBox(), {-5, -5, 5, 5}, 1e-4);
}

TEST(OdlBase, PagesStartInDevicePixelsAndEndBack) {
  Consumer c;
  const double before[6] = {1, 0, 0, 1, 3, 3};
  // A matrix set outside the page, to show that the page start replaces it and the page end brings
  // it back through the state stack.
  c->SetMatrix(before);
  c->JobStructure(ODL_BEGINJOB, nullptr, 0);
  c->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  EXPECT_TRUE(c->InPage());
  // 600 dots per inch over 72 units per inch, about 8.33 pixels per unit.
  ExpectMatrix(c->GetMatrix(), {600.0 / 72, 0, 0, 600.0 / 72, 0, 0});
  EXPECT_EQ(c->GstateDepth(), 2);
  c->Translate(5, 5);
  c->JobStructure(ODL_ENDPAGE, nullptr, 0);
  EXPECT_FALSE(c->InPage());
  ExpectMatrix(c->GetMatrix(), {1, 0, 0, 1, 3, 3});
  // Names compare exactly; a handed-over value is disposed of.
  void* block = std::malloc(10);
  // The lower-case name starts no page, but the block was handed over with the call, so the test
  // must not free it.
  c->JobStructure("beginpage", block, ODL_TYPE_MEMORY_GIVEN);
  EXPECT_FALSE(c->InPage());
  c->JobInfo(ODL_JOBINFO_PREVIEW, VURO_New(VURO_DictClass()), ODL_TYPE_OBJECT_GIVEN);
  c->JobStructure(ODL_ENDJOB, nullptr, 0);
}

TEST(OdlBase, PageDeviceChangesRestartThePage) {
  Consumer c;
  VURO_Object* device = c->GetPageDevice();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(c->GetPageDevice(), device);
  c->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  c->Translate(100, 100);
  // A new resolution: the page's state is dropped and the new device matrix taken.
  VURO_Object* dict = VURO_New(VURO_DictClass());
  const double res[6] = {300, 150, 0, 0, 0, 0};
  VURO_Object* array = VURO_New(VURO_ArrayClass());
  // Both puts use index -2, which appends: the array ends up as {300, 150}, x resolution first.
  VURO_ArPutDoubleAt(array, res[0], -2);
  VURO_ArPutDoubleAt(array, res[1], -2);
  VURO_DiPutStringKey(dict, array, kVURO_ObjectCopy, ODL_PD_HWRESOLUTION);
  VURO_PdSetDict(device, dict);
  VURO_Destruct(dict);
  // Setting the dictionary on the device reaches the consumer at once. The Translate(100, 100) is
  // gone, and the scales are 300/72 and 150/72, while the page stays open at depth 2.
  ExpectMatrix(c->GetMatrix(), {300.0 / 72, 0, 0, 150.0 / 72, 0, 0});
  EXPECT_EQ(c->GstateDepth(), 2);
}

TEST(OdlBase, OptionRules) {
  struct Case {
    const char* name;
    int32_t type;
    int32_t intValue;
    double realValue;
    // The register after the call, starting from 1 in every case: 16 gives 16 | 1 = 17, and a
    // refused value leaves 1.
    int32_t wantRegister;
    const char* message;
  } cases[] = {
      {"REGISTER_CC", ODL_TYPE_INT, 16, 0, 17, nullptr},
      {"REGISTER_CC", ODL_TYPE_INT, 0, 0, 1, nullptr},  // bits are only ever added
      {"REGISTER_CC", ODL_TYPE_INT, 8191, 0, 8191, nullptr},
      {"REGISTER_CC", ODL_TYPE_INT, 8192, 0, 1, "Option <REGISTER_CC> value out of bounds in LineCounter"},
      {"REGISTER_CC", ODL_TYPE_INT, -1, 0, 1, "value out of bounds"},
      {"REGISTER_CC", ODL_TYPE_REAL, 0, 16.0, 1, "Option <REGISTER_CC> has wrong type in LineCounter"},
      {"register_cc", ODL_TYPE_INT, 2, 0, 3, nullptr},  // names compare without case
      {"UNKNOWN", ODL_TYPE_INT, 5, 0, 1, nullptr},
  };
  for (const Case& k : cases) {
    Consumer c;
    const int32_t one = 1;
    c->Option("REGISTER_CC", &one, ODL_TYPE_INT);
    MessageLog log(c->Environment());
    // The option gets an untyped pointer, so the value it points to must match the type passed
    // with it.
    if (k.type == ODL_TYPE_REAL)
      c->Option(k.name, &k.realValue, k.type);
    else
      c->Option(k.name, &k.intValue, k.type);
    EXPECT_EQ(c->RegisterCC(), k.wantRegister) << k.name << " " << k.intValue;
    if (k.message) {
      EXPECT_TRUE(log.Has(k.message)) << log.Text();
      EXPECT_EQ(log.Count(2), 1);
    } else {
      EXPECT_EQ(log.Count(2), 0);
    }
  }
  Consumer c;
  const int32_t yes = 7;
  c->Option("TEXTCONT", &yes, ODL_TYPE_BOOLEAN);
  EXPECT_TRUE(c->TextCont());
  c->Option("TEXTCONT", &yes, ODL_TYPE_INT);  // an integer is taken as a boolean
  EXPECT_TRUE(c->TextCont());
  // An unknown option disposes of a handed-over value (the sanitizer sees a leak otherwise).
  c->Option("NOSUCH", VURO_New(VURO_ArrayClass()), ODL_TYPE_OBJECT_GIVEN);
  c->Option("NOSUCH", std::malloc(8), ODL_TYPE_MEMORY_GIVEN);
}

TEST(OdlBase, ScreenRegisterSoftMaskAndObjects) {
  Consumer c;
  c->Translate(10, 0);
  c->Rotate(90);
  c->SetScreenRegister(1, 0, 15);
  // The point (1, 0) is turned by 90 degrees to (0, 1) and then moved by 10 to (10, 1); the screen
  // angle grows by the rotation, 15 + 90 = 105.
  EXPECT_NEAR(c->State().gs->screenX, 10, 1e-12);
  EXPECT_NEAR(c->State().gs->screenY, 1, 1e-12);
  EXPECT_NEAR(c->State().gs->screenAngle, 105, 1e-12);
  SoftMask mask{ODL_SMASK_LUMINOSITY, 42, {0, 0, 0, 0}, 0};
  c->SetSoftMask(&mask);
  EXPECT_EQ(c->State().gs->softMask.group, 42u);
  // The matrix in force is stored with the mask, here with its x offset of 10, so later changes to
  // the CTM don't move the mask.
  EXPECT_EQ(c->State().gs->softMaskMatrix[4], 10);
  c->SetSoftMask(nullptr);
  EXPECT_EQ(c->State().gs->softMask.group, 0u);
  LineartHints hints{};
  // The consume hint makes the object use up the current path, as a render would; the base itself
  // answers 0 for its objects.
  hints.consume = ODL_CONSUME_EO_FILL;
  c->Moveto(0, 0);
  EXPECT_EQ(c->ObjectLineart(0, 0, 0, &hints), 0);
  EXPECT_FALSE(c->State().pathFlag);
  EXPECT_EQ(c->ObjectImage(0, "i", ODL_SINGLE_TONE, nullptr, 1, 0, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(c->ObjectExternal("x", nullptr, 1, 1, nullptr, nullptr), 0);
  EXPECT_EQ(c->AWidthCharPath(nullptr, 0, 0, 0, 0, 0, {0, 1}, nullptr), -1);
}

TEST(OdlBase, ResetEmptiesStateKeepsOptionsAndRejoins) {
  Consumer c;
  const int32_t bits = 0x1000;
  c->Option("REGISTER_CC", &bits, ODL_TYPE_INT);
  c->GetPageDevice();
  c->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  c->GstateSave();
  c->Moveto(1, 1);
  c->NZWClip();
  ODL_TEnvironment* env = c->Environment();
  // Called with a page, a saved state and a clip open, so each of them has something to drop.
  c->Reset();
  EXPECT_EQ(c->GstateDepth(), 1);
  EXPECT_EQ(c->State().clipDepth, 0);
  EXPECT_FALSE(c->InPage());
  ExpectMatrix(c->GetMatrix(), {1, 0, 0, 1, 0, 0});
  EXPECT_EQ(c->RegisterCC(), 0x1000);
  EXPECT_EQ(c->Environment(), env);
  // Rejoining the same environment must leave the reference count balanced: one consumer, one
  // reference.
  EXPECT_EQ(env->refCount, 1);
}

TEST(OdlBase, PageBoxGoesAsJobInformation) {
  class BoxCatcher : public ODL_TBase {
   public:
    BoxCatcher() : ODL_TBase(nullptr) {}
    // The box is read before the base call, because the dictionary is handed over with it and may
    // be gone afterwards.
    void JobInfo(const char* key, void* value, int32_t type) override {
      if (std::string(key) == ODL_JOBINFO_BOX && type == ODL_TYPE_OBJECT_GIVEN) {
        void* array = nullptr;
        int32_t kind = 0;
        auto* dict = static_cast<VURO_Object*>(value);
        if (VURO_DiGetStringKey(dict, &array, &kind, "CropBox") == 0)
          ODL_BBoxFromArray(box, static_cast<VURO_Object*>(array));
        ++calls;
      }
      ODL_TBase::JobInfo(key, value, type);
    }
    double box[4] = {0, 0, 0, 0};
    int calls = 0;
  };
  auto* c = new BoxCatcher();
  ODL_ConsumerAddRef(c);
  const double box[4] = {1, 2, 300, 400};
  // False means success. The name is matched without regard to case, and the box arrives under the
  // key CropBox; an unknown or null name answers true and sends nothing, so the call count stays
  // at 1.
  EXPECT_FALSE(ODL_SetPageBox(c, "cropbox", box));
  ExpectMatrix(c->box, {1, 2, 300, 400});
  EXPECT_TRUE(ODL_SetPageBox(c, "PaperBox", box));
  EXPECT_TRUE(ODL_SetPageBox(c, nullptr, box));
  EXPECT_EQ(c->calls, 1);
  ODL_ConsumerRelease(c);
}
