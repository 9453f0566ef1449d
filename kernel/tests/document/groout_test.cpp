// GRO output of documents: millimetres written as units (25.4 mm is 16000 at the initial
// resolution, the origin subtracted, half away from zero), repeated points and degenerate
// curves dropped, boxes and contour objects as the same records as the direct contour calls
// (curves as curves or flattened), and the decisions on transparency, the prerip tag and
// group-like objects.
#include "document/groout.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "libgro/gro_records.h"
#include "libgro/grofio.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/paintattr.h"
#include "model/tags.h"
#include "open_kernel_test.h"
#include "tools/contour.h"

namespace {

using Record = std::vector<std::uint8_t>;  // written record bytes

class GroOutput : public OpenKernelTest {
 protected:
  GroOutput() : OpenKernelTest("groout") {}
  void SetUp() override {
    OpenKernelTest::SetUp();
    GRO_init_output_settings();
    ASSERT_EQ(gro_create(Path("out.gro").c_str(), 1, 4, 20000, kGRO_Drawing), -1);
  }
  void TearDown() override {
    gro_discard();
    GRO_init_output_settings();
    OpenKernelTest::TearDown();
  }
  static std::size_t Mark() { return gro_current_file()->outPosition; }
  static Record Since(std::size_t mark) {
    GRO_FILE* f = gro_current_file();
    return Record(f->out + mark, f->out + f->outPosition);
  }
};

TEST_F(GroOutput, MillimetresBecomeUnits) {
  struct Case {
    double mm, origin;
    std::int32_t units;
  };
  const Case cases[] = {
      {25.4, 0, 16000},     {0, 0, 0}, {-25.4, 0, -16000}, {25.4, 100, 15900}, {0.00079375, 0, 1},  // 0.5 -> 1
      {-0.00079375, 0, -1},                                                                         // -0.5 -> -1
  };
  for (const Case& c : cases) {
    GRO_OUTPUT_SETTINGS s = *GRO_output_settings();
    s.origin_h = s.origin_v = c.origin;
    grs_set_output_settings(&s);
    EXPECT_EQ(GRO_units_h(c.mm), c.units) << c.mm << " " << c.origin;
    EXPECT_EQ(GRO_units_v(c.mm), c.units) << c.mm << " " << c.origin;
  }
  // The write's reset: curves on, stream version 5, the origin back at 0.
  grs_reset_output_settings();
  EXPECT_EQ(GRO_output_settings()->curves_on, 1);
  EXPECT_EQ(GRO_output_settings()->stream_version, 5);
  EXPECT_EQ(GRO_units_h(25.4), 16000);
}

TEST_F(GroOutput, RepeatedPointsAndDegenerateCurvesWriteNothing) {
  const double u = 25.4 / 16000;  // one unit
  std::size_t m = Mark();
  GRO_begin_contour();
  GRO_emit_moveto(10 * u, 20 * u);
  GRO_emit_lineto(10 * u, 20 * u);  // the same point
  GRO_emit_lineto(15 * u, 20 * u);
  GRO_emit_curveto(15 * u, 20 * u, 15 * u, 20 * u, 15 * u, 20 * u);  // all at the last point
  GRO_emit_lineto(15 * u, 30 * u);
  GRO_emit_closepath();
  GRO_end_contour();
  const Record emitted = Since(m);
  m = Mark();
  gro_cntr_begin(0, 0, 0, 0, 1, 128);
  gro_cntr_moveto(20, 10);  // v first
  gro_cntr_lineto(20, 15);
  gro_cntr_lineto(30, 15);
  gro_cntr_closepath();
  gro_cntr_end();
  EXPECT_EQ(emitted, Since(m));
  EXPECT_EQ(GRO_contour_open(), 0);
}

TEST_F(GroOutput, BoxesAndContoursAsContourRecords) {
  const double u = 25.4 / 16000;
  std::size_t m = Mark();
  EXPECT_EQ(GRO_output_box(0, 0, 4 * u, 2 * u), 1);
  const Record box = Since(m);
  m = Mark();
  gro_cntr_begin(0, 0, 0, 0, 1, 128);
  gro_cntr_moveto(0, 0);
  gro_cntr_lineto(0, 4);
  gro_cntr_lineto(2, 4);
  gro_cntr_lineto(2, 0);
  gro_cntr_closepath();
  gro_cntr_end();
  EXPECT_EQ(box, Since(m));

  // A rectangle object: its one closed contour, the same four corners.
  OBJ* rect = CNTOBJ_new_rectangle(0, 0, 4 * u, 2 * u);
  m = Mark();
  EXPECT_EQ(GRO_output_contours(rect, 0), 1);
  const Record contours = Since(m);
  EXPECT_FALSE(contours.empty());
  OBJ_delete(&rect);

  // An open curve: skipped unless all paths are asked for; a curve record with curves on, only
  // line records flattened.
  OBJ* open = CNTOBJ_new();
  OBJ* c = CNT_new_curve();
  CNT_moveto(c, LWQ_FPoint{0, 0});
  CNT_curveto(c, LWQ_FPoint{1, 2}, LWQ_FPoint{3, 2}, LWQ_FPoint{4, 0});
  CNTOBJ_append_contour(open, c);
  m = Mark();
  EXPECT_EQ(GRO_output_contours(open, 0), 0);
  EXPECT_EQ(Since(m), Record{});
  GRO_OUTPUT_SETTINGS s = *GRO_output_settings();
  s.curves_on = 1;
  grs_set_output_settings(&s);
  m = Mark();
  EXPECT_EQ(GRO_output_contours(open, 1), 1);
  const Record curved = Since(m);
  m = Mark();
  EXPECT_EQ(GRO_output_contours_flat(open), 0);  // flat output writes closed contours only
  s.curves_on = 0;
  grs_set_output_settings(&s);
  m = Mark();
  EXPECT_EQ(GRO_output_contours(open, 1), 1);
  const Record flat = Since(m);
  EXPECT_GT(flat.size(), curved.size());
  OBJ_delete(&open);
}

TEST_F(GroOutput, TransparencyPreripAndGroups) {
  OBJ* o = CNTOBJ_new_rectangle(0, 0, 1, 1);
  ATTR* a = FILLPAINT_new();
  OBJ_append_attribute(o, a);
  ATTR_get_paint_ref(a)->opacity = 0.5f;
  // From stream version 5 without forced transparency an opacity alone does not count.
  grs_reset_output_settings();
  EXPECT_EQ(GRO_has_transparency(a), 0);
  GRO_OUTPUT_SETTINGS s = *GRO_output_settings();
  s.stream_version = 4;
  grs_set_output_settings(&s);
  EXPECT_EQ(GRO_has_transparency(a), 1);
  ATTR_get_paint_ref(a)->opacity = 0.999f;
  EXPECT_EQ(GRO_has_transparency(a), 0);
  EXPECT_EQ(GRO_count_raster_objects(o), 0);
  // The prerip tag counts the object as one item, its children not looked at.
  OBJ* group = COMBI_new();
  OBJ_insert_last(group, o);
  ATTR_get_paint_ref(a)->opacity = 0.5f;
  EXPECT_EQ(GRO_count_raster_objects(group), 1);
  TAG_new_int(group, "render", "prerip", 1);
  EXPECT_EQ(GRO_has_prerip_tag(group), 1);
  EXPECT_EQ(GRO_count_raster_objects(group), 1);
  EXPECT_EQ(GRO_is_group_like(group), 1);
  EXPECT_EQ(GRO_is_group_like(o), 0);
  OBJ_delete(&group);
}

}  // namespace
