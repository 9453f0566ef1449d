// Graphics-state levels and the vignette paints of shading colours in the document builder:
// geometry kinds, two-colour vignettes, stops with their transition shapes, positions, sampled
// stops, the completion of stops and a shading colour filled through the stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder_kernel_test.h"
#include "builder_test_support.h"
#include "containers/egenlist.h"
#include "containers/sgenlist.h"
#include "geometry/vigpro.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"
#include "model/vigpai.h"
#include "odl/odl_keys.h"
#include "odl/zrm_vignette.h"
#include "odlquorpdf_utils.h"
#include "odlquorpdf_vignette.h"
#include "tests/kernel_test_util.h"
#include "tools/solid.h"

namespace {

// Checks how shading parameters become the builder's vignette geometries and paints, and how
// graphics-state saves are traced. The fixture opens a job whose colorants 1 and 2 are cyan and
// magenta and keeps their inks, so tests can ask a paint's stops for exact tints. Most tests build
// parameters from the shared two-colour set, request a geometry or paint directly, and delete what
// they get. The last one sends the shading through the builder's stream and reads the result from
// the document tree. TearDown ends a page, so a test has to leave one open.
class OdlQuorPdfVignette : public BuilderKernelTest {
 protected:
  OdlQuorPdfVignette() : BuilderKernelTest("odlquorpdf-vignette") {}
  void SetUp() override {
    BuilderKernelTest::SetUp();
    job = StartBuilderJob(1, true);
    b = job->builder;
    b->DefColorant(1, "process", "Cyan", nullptr);
    b->DefColorant(2, "process", "Magenta", nullptr);
    // The inks can be looked up only after both colorants are defined; tests compare stops against
    // these pointers.
    cyan = b->ColorState().ColorantInk(1);
    magenta = b->ColorState().ColorantInk(2);
  }
  void TearDown() override {
    b->JobStructure(ODL_ENDPAGE, nullptr, 0);
    b->JobStructure(ODL_ENDJOB, nullptr, 0);
    // The job goes after its page and job ends are sent and before the kernel fixture is taken
    // down; b belongs to the job and isn't used after this.
    ODLQUORPDF_FreeJob(job);
    BuilderKernelTest::TearDown();
  }
  // Colour 1 is 100 % cyan, colour 2 100 % magenta (or cyan and magenta).
  static ZRMColorInfo Colours(bool secondBoth = false) {
    ZRMColorInfo info;
    info.SetColor(1, 1);
    if (secondBoth) {
      // The colorant list ends with 0, and tints run in step with it in percent: 40 here is read
      // back from a stop as 0.4.
      const int32_t both[] = {1, 2, 0};
      const double tints[] = {40, 100, 0};
      info.SetColor(2, both, tints);
    } else {
      info.SetColor(2, 2);
    }
    return info;
  }
  // The tint of the ink in stop i (-1 when the stop lacks it).
  static double Tint(PAINT* vignette, int i, INK* ink) {
    PAINT* s = VIGPAI_stop_solid(vignette, i);
    // The -1 keeps an absent ink apart from an ink present at tint 0, a difference the completion
    // of stops depends on.
    return s && SOLID_has_ink(s, ink) ? SOLID_tint_of(s, ink) : -1;
  }
  ODLQUORPDF_Job* job = nullptr;
  ODL_TQUORPDF* b = nullptr;
  INK* cyan = nullptr;
  INK* magenta = nullptr;
};

std::vector<double> Stops(PAINT* vignette) {
  std::vector<double> out;
  const VIGPRO* p = VIGPAI_of(vignette)->profile;
  for (int i = 0; i < VIGPRO_stop_count(p); ++i) out.push_back(VIGPRO_stop(p, i));
  return out;
}

std::vector<int32_t> ShapeKinds(PAINT* vignette) {
  std::vector<int32_t> out;
  const SGL* shapes = VIGPAI_of(vignette)->profile->shapes;
  const VIGSHAPE* s = static_cast<const VIGSHAPE*>(shapes->first);
  // Both the count and the null link end the walk, so a list shorter than its count gives a
  // shorter vector and fails the comparison instead of crashing.
  for (uint32_t i = 0; i < shapes->count && s; ++i, s = s->next) out.push_back(s->kind);
  return out;
}

}  // namespace

TEST(OdlQuorPdfVignetteKind, GeometryKindTable) {
  struct Row {
    int32_t type, plain, eccentric;
  };
  // Adding 0x100 raises the kind by one in both columns: type 3 gives 5 and 18, 0x103 gives 6 and
  // 19. For types 1 and 5, with or without 0x100, the eccentric flag changes nothing.
  const Row rows[] = {{1, 0, 0},      {0x101, 1, 1}, {2, 2, 16},      {0x102, 3, 17}, {3, 5, 18},
                      {0x103, 6, 19}, {4, 12, 20},   {0x104, 13, 21}, {5, 14, 14},    {0x105, 15, 15}};
  for (const Row& r : rows) {
    EXPECT_EQ(ODLQUORPDF_VignetteKind(r.type), r.plain) << r.type;
    EXPECT_EQ(ODLQUORPDF_VignetteKind(r.type | ZRM_VIG_ECCENTRIC), r.eccentric) << r.type;
  }
  // Base types run from 1 to 5; the values on either side give -1.
  EXPECT_EQ(ODLQUORPDF_VignetteKind(6), -1);
  EXPECT_EQ(ODLQUORPDF_VignetteKind(0), -1);
}

TEST_F(OdlQuorPdfVignette, GeometryOfTheParameters) {
  KernelMessages messages;
  const ZRMGROVignetteParams radial(3 | ZRM_VIG_UPDOWN | ZRM_VIG_ECCENTRIC, 10, 20, 30, 20, 10, 40, 12, 22, 0, 0, 0,
                                    nullptr, Colours());
  VIG* v = ODLQUORPDF_VignetteGeometry(b, &radial);
  ASSERT_NE(v, nullptr);
  // Type 3 with both flags lands in the eccentric column of row 0x103 of the kind table, hence 19.
  EXPECT_EQ(v->VigGeoType, 19);
  VIG_delete(&v);
  // Checked before the odd type below, which reports this very text.
  EXPECT_FALSE(messages.Has("unknown vignet geometry"));
  const ZRMGROVignetteParams odd(7, 0, 0, 1, 0, 0, 1, 0, 0, 0, nullptr, Colours());
  v = ODLQUORPDF_VignetteGeometry(b, &odd);
  ASSERT_NE(v, nullptr);  // an unknown geometry is reported and made linear
  EXPECT_EQ(v->VigGeoType, 0);
  EXPECT_TRUE(messages.Has("unknown vignet geometry"));
  VIG_delete(&v);
  EXPECT_EQ(ODLQUORPDF_VignetteGeometry(b, nullptr), nullptr);
}

TEST_F(OdlQuorPdfVignette, TwoColourVignettes) {
  struct Case {
    int32_t type;
    INK* first;
  };
  // Type 1 starts with colour 1, while types 2 and 3 run the other way and start with colour 2.
  for (const Case& c : {Case{1, cyan}, Case{2, magenta}, Case{3, magenta}}) {
    const ZRMGROVignetteParams p(c.type, 0, 0, 10, 0, 0, 10, 0, 0, 0, nullptr, Colours());
    PAINT_HANDLE* h = ODLQUORPDF_VignettePaint(b, &p);
    ASSERT_NE(h, nullptr) << c.type;
    PAINT* v = PAI_handle_vignette(h);
    ASSERT_NE(v, nullptr) << c.type;
    ASSERT_EQ(VIGPAI_stop_count(v), 2) << c.type;
    EXPECT_EQ(Tint(v, 0, c.first), 1) << c.type;
    PAI_handle_delete(&h);
  }
}

TEST_F(OdlQuorPdfVignette, StopsWithTransitionShapes) {
  KernelMessages messages;
  // Two colours and three transitions: colours 1, 2, 2, 2; the last stop ends at 1.
  const ZRMGROVignetteSegment segments[] = {{ZRM_VIGSEG_ILLUSTRATOR, 0.3, {0.4, 0, 0, 0}},
                                            {ZRM_VIGSEG_BEZIER, 0.6, {0.1, 0.2, 0.3, 0.4}},
                                            {ZRM_VIGSEG_LOGARITHMIC, 0.9, {0, 0, 0, 0}}};
  const ZRMGROVignetteParams p(1 | ZRM_VIG_PROFILE, 0, 0, 10, 0, 0, 10, ZRM_VIGPROFILE_SEGMENTS, 2, 3, segments,
                               Colours(true));
  PAINT_HANDLE* h = ODLQUORPDF_VignettePaint(b, &p);
  ASSERT_NE(h, nullptr);
  PAINT* v = PAI_handle_vignette(h);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(VIGPAI_stop_count(v), 4);
  EXPECT_EQ(VIGPAI_of(v)->profile->kind, 2);
  // Stop 0 sits at 0 and each transition adds its end: 0.3, 0.6, and for the last one 1 in place
  // of the given 0.9.
  EXPECT_EQ(Stops(v), (std::vector<double>{0, 0.3, 0.6, 1}));
  // One shape per transition, in order. The logarithmic one keeps its kind although its value 0 is
  // reported.
  EXPECT_EQ(ShapeKinds(v), (std::vector<int32_t>{2, 1, 3}));
  // {C} and {C 40, M} become {C, M 0} and {C 40, M}.
  EXPECT_EQ(Tint(v, 0, cyan), 1);
  // Magenta has to be present at 0, not absent: every stop of the vignette carries the same inks.
  EXPECT_EQ(Tint(v, 0, magenta), 0);
  for (int i = 1; i < 4; ++i) {
    EXPECT_NEAR(Tint(v, i, cyan), 0.4, 1e-9) << i;
    EXPECT_EQ(Tint(v, i, magenta), 1) << i;
  }
  EXPECT_TRUE(messages.Has("Invalid logarithmic vignette with value 0"));
  PAI_handle_delete(&h);
}

TEST_F(OdlQuorPdfVignette, PositionsSamplesAndDegenerateVignettes) {
  // Positions: stop j is colour min(n, j + 1).
  const double positions[] = {0, 0.25, 1};
  // With n = 2 the three positions take colours 1, 2 and min(2, 3) = 2, so the last colour
  // repeats.
  const ZRMGROVignetteParams smooth(1 | ZRM_VIG_PROFILE, 0, 0, 10, 0, 0, 10, ZRM_VIGPROFILE_SMOOTH, 2, 3, positions,
                                    Colours());
  PAINT_HANDLE* h = ODLQUORPDF_VignettePaint(b, &smooth);
  ASSERT_NE(h, nullptr);
  PAINT* v = PAI_handle_vignette(h);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(VIGPAI_of(v)->profile->kind, 3);
  EXPECT_EQ(Stops(v), (std::vector<double>{0, 0.25, 1}));
  EXPECT_EQ(Tint(v, 0, cyan), 1);
  EXPECT_EQ(Tint(v, 2, magenta), 1);
  PAI_handle_delete(&h);

  // Samples: slots 1 (C 100) and 2 (C 50, M 100), rows of two samples each.
  const int32_t c1[] = {1, 0}, c2[] = {1, 2, 0};
  const double v1[] = {100}, v2[] = {50, 100};
  // Sampled stops are mixed from the builder's colour slots, not from the colours in the
  // parameters: those have pure magenta as colour 2, yet the last stop below holds 50 % cyan.
  b->SetColor(1, c1, v1);
  b->SetColor(2, c2, v2);
  // The leading 0.7 becomes the profile's parameter; the rows follow as {0.2, 0.5} and {0.0, 1.0},
  // one amount per slot.
  const double samples[] = {0.7, 0.2, 0.5, 0.0, 1.0};
  const ZRMGROVignetteParams sampled(1 | ZRM_VIG_PROFILE, 0, 0, 10, 0, 0, 10, ZRM_VIGPROFILE_SAMPLES, 2, 2, samples,
                                     Colours());
  h = ODLQUORPDF_VignettePaint(b, &sampled);
  ASSERT_NE(h, nullptr);
  v = PAI_handle_vignette(h);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(VIGPAI_of(v)->profile->kind, 1);
  EXPECT_DOUBLE_EQ(VIGPAI_of(v)->profile->param, 0.7);
  ASSERT_EQ(VIGPAI_stop_count(v), 2);
  EXPECT_NEAR(Tint(v, 0, cyan), 0.25, 1e-9);  // the larger of 0.2 x 1 and 0.5 x 0.5
  EXPECT_NEAR(Tint(v, 0, magenta), 0.5, 1e-9);
  // Second row: the larger of 0.0 x 1 and 1.0 x 0.5 for cyan; magenta comes from slot 2 alone, 1.0
  // x 1.
  EXPECT_NEAR(Tint(v, 1, cyan), 0.5, 1e-9);
  EXPECT_NEAR(Tint(v, 1, magenta), 1.0, 1e-9);
  PAI_handle_delete(&h);

  // Every stop of one colour: the SOLID of the first stop.
  ZRMColorInfo same;
  same.SetColor(1, 1);
  same.SetColor(2, 1);
  const ZRMGROVignetteParams flat(2, 0, 0, 10, 0, 0, 10, 0, 0, 0, nullptr, same);
  h = ODLQUORPDF_VignettePaint(b, &flat);
  ASSERT_NE(h, nullptr);
  // The handle holds either a vignette or a solid, so callers must test which one they got.
  EXPECT_EQ(PAI_handle_vignette(h), nullptr);
  ASSERT_NE(PAI_handle_solid(h), nullptr);
  EXPECT_EQ(SOLID_tint_of(PAI_handle_solid(h), cyan), 1);
  PAI_handle_delete(&h);

  // A stop colour that is missing drops the paint.
  const ZRMGROVignetteParams missing(1 | ZRM_VIG_PROFILE, 0, 0, 10, 0, 0, 10, ZRM_VIGPROFILE_SMOOTH, 3, 3, positions,
                                     Colours());
  EXPECT_EQ(ODLQUORPDF_VignettePaint(b, &missing), nullptr);
  EXPECT_EQ(ODLQUORPDF_VignettePaint(b, nullptr), nullptr);
}

TEST_F(OdlQuorPdfVignette, SaveLevelsAreTraced) {
  int32_t gstate = kODLQUORPDF_GSTATE;
  b->Option("DEBUG", &gstate, kVURO_Integer);
  // The page's own save is the first level.
  const int32_t d = b->SaveDepth();
  testing::internal::CaptureStdout();
  b->GstateSave();
  b->GstateSave();
  b->GstateRestore();
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string one = std::to_string(d + 1), two = std::to_string(d + 2);
  // A save prints the level it enters and a restore the level it leaves: from depth 1 that is save
  // 2, save 3, restore 3.
  EXPECT_EQ(out, "gstatesave[" + one + "]\ngstatesave[" + two + "]\ngstaterestore[" + two + "]\n");
  EXPECT_EQ(b->SaveDepth(), d + 1);
  // Runs after the capture has ended, so its trace is not in the compared text, and brings the
  // depth back to the page's own level before TearDown.
  b->GstateRestore();
  EXPECT_EQ(b->SaveDepth(), d);
}

// A shading colour through the stream: the fill gets the VIGNET paint and its geometry.
TEST_F(OdlQuorPdfVignette, ShadingColourFill) {
  const ZRMGROVignetteParams axial(1, 0, 0, 100, 0, 0, 100, 0, 0, 0, nullptr, Colours());
  ZRMColorInfo colors = Colours();
  double matrix[6];
  // The conversion also fills the matrix, which has to accompany the shading into SetShadingColor.
  ZRMShading* shading = ZRMShadingFromGROVignetteParams(axial, nullptr, colors, matrix);
  ASSERT_NE(shading, nullptr);
  // The device form of the shading reads its colours from colour slots 1 and 2.
  const int32_t c1[] = {1, 0}, c2[] = {2, 0};
  const double full[] = {100};
  b->SetColor(1, c1, full);
  b->SetColor(2, c2, full);
  b->SetShadingColor(shading, matrix);
  LineartHints hints{};
  hints.reuse = ODL_REUSE_NEVER;
  b->ObjectLineart(0, 0, 0, &hints);
  b->Moveto(0, 0);
  b->Lineto(100, 0);
  b->Lineto(100, 100);
  b->ClosePath();
  b->Render(2);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  OBJ* page = DOC_get_current_page(KRN_current_document());
  ASSERT_TRUE(page && page->first_child && page->first_child->first_child);
  ATTR* a = OBJ_find_attribute(page->first_child->first_child, &ATTR_is_fillpaint);
  ASSERT_NE(a, nullptr);
  // The cast holds because the attribute was found with ATTR_is_fillpaint.
  const PAINTREF& ref = reinterpret_cast<FILLPAINT*>(a)->ref;
  ASSERT_NE(PAI_handle_vignette(ref.paint), nullptr);
  // The paint carries the stops, while the geometry hangs on the reference; a shading fill needs
  // both.
  ASSERT_NE(ref.vignette, nullptr);
  EXPECT_EQ(static_cast<VIG*>(ref.vignette)->VigGeoType, 0);
  b->JobStructure(ODL_BEGINPAGE, nullptr, 0);  // the fixture ends a page
}
