// Alpha masks of paint references: the opaque copy with the rendered opacity over the box as
// its alpha vignette, the references that need none, and masks rendered into a given alpha
// vignette with and without blends.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "compositing/ict.h"
#include "geometry/blendcomp.h"
#include "model/alfvig.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "tools/attrtools.h"
#include "tools/render_test_util.h"

namespace {

class AlphaMasks : public RenderTest {
 protected:
  void TearDown() override {
    blendcomp_exit_handler(0);
    RenderTest::TearDown();
  }
  // Every pixel of the mask's one plane.
  static std::vector<std::uint8_t> Pixels(OBJ* definition) {
    ICT_Image* image = CTDEF_get_image(definition);
    const int rows = ICT_get_height(image), columns = ICT_get_width(image);
    std::vector<std::uint8_t> out(std::size_t(rows) * std::size_t(columns));
    for (int r = 0; r < rows; ++r) EXPECT_TRUE(ICT_read_row(image, r, 1, &out[std::size_t(r) * columns]));
    return out;
  }
  // The mask's frame is the box snapped outward to the pixel grid, and its image fills it.
  static void ExpectFrame(const VIG* v, const LWQ_FBox& asked, double resolution) {
    ASSERT_EQ(v->VigGeoType, 8);
    OBJ* def = VIG_get_ct_definition(v);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(CTDEF_refcount(def), 1);  // the vignette's
    const LWQ_FPoint p0 = v->p[0], p1 = v->p[1], p2 = v->p[2];
    EXPECT_FLOAT_EQ(p0.y, p1.y);  // top-left, top-right, bottom-left
    EXPECT_FLOAT_EQ(p0.x, p2.x);
    EXPECT_LE(p0.x, asked.xmin);
    EXPECT_GE(p1.x, asked.xmax);
    EXPECT_GE(p0.y, asked.ymax);
    EXPECT_LE(p2.y, asked.ymin);
    for (const double c : {double(p0.x), double(p1.x), double(p0.y), double(p2.y)})
      EXPECT_NEAR(c * resolution, std::round(c * resolution), 1e-4) << c;
    ICT_Image* image = CTDEF_get_image(def);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(ICT_get_planes(image), 1);
    EXPECT_EQ(ICT_get_width(image), std::lround((p1.x - p0.x) * resolution));
    EXPECT_EQ(ICT_get_height(image), std::lround((p0.y - p2.y) * resolution));
  }
};

TEST_F(AlphaMasks, ATransparentReferenceBecomesOpaqueWithItsOpacityAsMask) {
  OBJ* o = CNTOBJ_new_rectangle(1, 1, 4, 4);
  ATTR* a = Fill(o, Solid(spot, 1, 0.5), 3 /* a blend mode */);
  ATTR_get_paint_ref(a)->opacity = 0.5f;
  const LWQ_FBox asked{0.3f, 9.6f, 0.2f, 9.7f};
  LWQ_FBox box = asked;
  PAINTREF out;
  PAINTREF_init(&out);
  const int depth = LWQ_ExceptionModeDepth();
  ASSERT_EQ(ATTR_make_alpha_mask(a, &box, 2, &out), 1);
  EXPECT_EQ(LWQ_ExceptionModeDepth(), depth);
  ASSERT_NE(out.paint, nullptr);
  EXPECT_FALSE(PAI_handle_is_transparent(out.paint));
  EXPECT_NE(out.paint, ATTR_get_paint_ref(a)->paint);  // its own handle
  EXPECT_EQ(out.flags & PAINTREF_BLEND_MASK, 3u);
  EXPECT_FLOAT_EQ(out.opacity, 1.0f);
  const ALFVIG* alpha = static_cast<const ALFVIG*>(out.alpha_vignette);
  ASSERT_NE(alpha, nullptr);
  EXPECT_DOUBLE_EQ(ALFVIG_start_opacity(alpha), 0.0);
  EXPECT_DOUBLE_EQ(ALFVIG_end_opacity(alpha), 1.0);
  ExpectFrame(alpha->vignette, asked, 2);
  // The snapped box is given back.
  EXPECT_FLOAT_EQ(box.xmin, alpha->vignette->p[0].x);
  EXPECT_FLOAT_EQ(box.ymax, alpha->vignette->p[0].y);
  // The opacity of the half-transparent reference times that of its half-transparent solid.
  const std::vector<std::uint8_t> pixels = Pixels(VIG_get_ct_definition(alpha->vignette));
  EXPECT_EQ(pixels, std::vector<std::uint8_t>(pixels.size(), 64));
  PAINTREF_clear(&out);
  // The object form takes the object's own reference (its group's): none gives 0.
  PAINTREF other;
  PAINTREF_init(&other);
  LWQ_FBox again = asked;
  EXPECT_EQ(PAINTREF_make_alpha_mask(o, &again, 2, &other), 0);
  EXPECT_EQ(other.paint, nullptr);
  OBJ_delete(&o);
}

TEST_F(AlphaMasks, OpaqueReferencesAndEmptyBoxesGetNoMask) {
  OBJ* o = CNTOBJ_new_rectangle(1, 1, 4, 4);
  ATTR* opaque = Fill(o, Solid(spot, 1));
  ATTR* half = Fill(o, Solid(spot, 1));
  ATTR_get_paint_ref(half)->opacity = 0.5f;
  struct Case {
    const char* name;
    ATTR* attribute;
    bool box, empty;
  };
  const Case cases[] = {
      {"opaque", opaque, true, false},
      {"no box", half, false, false},
      {"empty box", half, true, true},
  };
  for (const Case& c : cases) {
    LWQ_FBox box = c.empty ? LWQ_FBox{} : LWQ_FBox{0, 10, 0, 10};
    PAINTREF out;
    PAINTREF_init(&out);
    ASSERT_EQ(ATTR_make_alpha_mask(c.attribute, c.box ? &box : nullptr, 2, &out), 1) << c.name;
    EXPECT_EQ(out.alpha_vignette, nullptr) << c.name;
    ASSERT_NE(out.paint, nullptr) << c.name;
    EXPECT_FALSE(PAI_handle_is_transparent(out.paint)) << c.name;
    PAINTREF_clear(&out);
  }
  PAINTREF out;
  PAINTREF_init(&out);
  EXPECT_EQ(PAINTREF_make_alpha_mask(nullptr, nullptr, 2, &out), 0);
  OBJ_delete(&o);
}

TEST_F(AlphaMasks, AMaskRendersIntoAGivenAlphaVignette) {
  OBJ* o = CNTOBJ_new_rectangle(1, 1, 4, 4);
  ATTR* a = Fill(o, Solid(spot, 1, 0.5));
  for (const int withBlends : {0, 1}) {
    ALFVIG* alpha = ALFVIG_new(0.3, 0.7);
    const LWQ_FBox asked{0, 10, 0, 10};
    LWQ_FBox box = asked;
    ASSERT_EQ(ALFVIG_render_mask(o, a, &box, 2, alpha, withBlends), 1) << withBlends;
    EXPECT_DOUBLE_EQ(ALFVIG_start_opacity(alpha), 0.0);
    EXPECT_DOUBLE_EQ(ALFVIG_end_opacity(alpha), 1.0);
    ExpectFrame(alpha->vignette, asked, 2);
    // With blends the object masks the composition.
    EXPECT_EQ(blendcomp_settings()->maskFlag, withBlends);
    EXPECT_EQ(blendcomp_settings()->coverageMode, withBlends ? 5 : 0);
    EXPECT_EQ(blendcomp_settings()->coverageObject, withBlends ? o : nullptr);
    // An empty box renders nothing and leaves the vignette as it is.
    LWQ_FBox empty{};
    OBJ* def = VIG_get_ct_definition(alpha->vignette);
    ALFVIG_set_opacities(alpha, 0.2, 0.4);
    EXPECT_EQ(ALFVIG_render_mask_plain(o, a, &empty, 2, alpha), 0);
    EXPECT_DOUBLE_EQ(ALFVIG_start_opacity(alpha), 0.2);
    EXPECT_EQ(VIG_get_ct_definition(alpha->vignette), def);
    ALFVIG_delete(&alpha);
  }
  OBJ_delete(&o);
}

}  // namespace
