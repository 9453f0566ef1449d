// Output alternates of object groups: a group whose transparency the outputs cannot express is
// drawn with a stand-in COMBI whose own paint reference carries the transparency rendered as a
// mask, made on the first output request, reused, and dropped with the object's alternates.
#include "compositing/ict.h"
#include "model/alfvig.h"
#include "model/ctdef.h"
#include "model/cmbobj.h"
#include "model/render_format.h"
#include "model/vigpai.h"
#include "render_test_util.h"
#include "tools/attrtools.h"
#include "tools/objgroup.h"
#include "tools/objtools.h"
#include "tools/selection.h"

namespace {

class GroupAlternates : public RenderTest {
 public:
  void SetUp() override {
    RenderTest::SetUp();
    object = CNTOBJ_new_rectangle(0, 0, 10, 10);
    Fill(object, Solid(spot, 1));
    ASSERT_TRUE(OBJ_add_group_ref(object));
  }
  void TearDown() override {
    OBJ_delete(&object);
    RenderTest::TearDown();
  }
  // An alpha vignette from opaque to clear over irregular (noisy) geometry.
  static ALFVIG* IrregularAlpha() {
    ALFVIG* a = ALFVIG_new(1, 0);
    VIG_set_type(a->vignette, 1);
    VIG_set_noise(a->vignette, 0.5);
    return a;
  }
  // A VIGNET paint of the spot from opacity 0.2 to 0.9 over irregular geometry.
  PAINT_HANDLE* IrregularVignette() {
    PAINT_HANDLE* a = Solid(spot, 1.0, 0.2);
    PAINT_HANDLE* b = Solid(spot, 1.0, 0.9);
    PAINT* v = VIGPAI_new_two_stops(a, b);
    PAI_handle_delete(&a);
    PAI_handle_delete(&b);
    VIG_set_type(VIGPAI_of(v)->geometry, 1);
    VIG_set_noise(VIGPAI_of(v)->geometry, 0.5);
    return PAI_handle_new(v);
  }
  OBJ* object = nullptr;
};

TEST_F(GroupAlternates, AnIrregularAlphaVignetteIsRenderedIntoAStandIn) {
  object->group->alpha_vignette = IrregularAlpha();
  int paintTransparency = -1, alphaKind = -1;
  PAINTREF_transparency_details(object->group, object, nullptr, nullptr, &paintTransparency, &alphaKind, nullptr);
  ASSERT_EQ(alphaKind, 3);
  SEL_set_state(object, 1);
  // Previews draw the object's own group and build nothing.
  EXPECT_EQ(OBJ_get_group_paint_ref(object, 0), object->group);
  EXPECT_EQ(object->group->derived[0], nullptr);
  PAINTREF* output = OBJ_output_group_paint_ref(object);
  ASSERT_NE(output, nullptr);
  ASSERT_NE(output, object->group);
  OBJ* standIn = object->group->derived[0];
  ASSERT_NE(standIn, nullptr);
  EXPECT_TRUE(OBJ_is_combi(standIn));
  EXPECT_EQ(standIn->visible_mask, 0xFF);
  EXPECT_EQ(object->group->position_state[1], 1);
  EXPECT_EQ(object->group->position_state[0], 0);
  // It takes the object's selection state, and its alpha vignette is the rendered mask.
  EXPECT_EQ(standIn->flags & OBJ_SELECTION_A, object->flags & OBJ_SELECTION_A);
  ALFVIG* mask = static_cast<ALFVIG*>(output->alpha_vignette);
  ASSERT_NE(mask, nullptr);
  EXPECT_NE(mask, object->group->alpha_vignette);
  EXPECT_NE(VIG_get_ct_definition(mask->vignette), nullptr);
  // Reused until the object's alternates are dropped, then made again.
  EXPECT_EQ(OBJ_output_group_paint_ref(object), output);
  OBJ_drop_alternates(object);
  EXPECT_EQ(object->group->derived[0], nullptr);
  EXPECT_EQ(object->group->position_state[1], -1);
  EXPECT_NE(OBJ_output_group_paint_ref(object), object->group);
}

// The spot plane of the object rendered at 4 pixels a unit into the separations, at preview or
// at output quality.
std::vector<std::uint8_t> SpotPlane(OBJ* o, INK* spot, bool output) {
  const int mode = SEP_get_mode(), n = SEP_count_mode(mode);
  int plane = -1;
  for (int i = 0; i < n; ++i)
    if (SEP_get(i, mode) == SEP_find(spot)) plane = i;
  EXPECT_GE(plane, 0);
  PBUF* b = PBUF_new_alpha(0, 40, 0, 40, n);
  PBUF_clear(b);
  RENDER_FORMAT quality{8, 0, 8, 4};
  {
    RENDER_SCOPE scope;
    const LWQ_TMatrix m{0, 0, 4, 0, 0, 4};
    COMPO_set_matrix(&m);
    COMPO_set_cache_level(-1);
    RENDER_set_paint_filter(1);
    RENDER_set_composite_buffer(b, nullptr, 1);
    RENDER_set_settings(output ? &quality : nullptr);
    RENDER_object(o);
    RENDER_flush();
  }
  std::vector<std::uint8_t> v;
  if (plane >= 0) v.assign(PBUF_plane(b, plane), PBUF_plane(b, plane) + 40 * 40);
  PBUF_free(&b);
  return v;
}

TEST_F(GroupAlternates, TheOutputRenderDrawsTheGroupThroughItsStandIn) {
  object->group->alpha_vignette = IrregularAlpha();
  const auto preview = SpotPlane(object, spot, false);
  EXPECT_EQ(object->group->derived[0], nullptr);
  const auto output = SpotPlane(object, spot, true);
  ASSERT_NE(object->group->derived[0], nullptr);
  // The stand-in's mask holds the vignette as the preview draws it: low where the preview's
  // coverage is low, high where it is high (sampled across the middle row).
  ALFVIG* mask = static_cast<ALFVIG*>(object->group->derived[0]->group->alpha_vignette);
  ICT_Image* image = CTDEF_get_image(VIG_get_ct_definition(mask->vignette));
  ASSERT_NE(image, nullptr);
  const int w = ICT_get_width(image), h = ICT_get_height(image);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w));
  ASSERT_TRUE(ICT_read_row(image, h / 2, 1, row.data()));
  double correlation = 0;
  for (int c = 0; c < 40; ++c) {
    const int p = preview[std::size_t(20 * 40 + c)] - 128;
    const int q = row[std::size_t(std::min(w - 1, c * w / 40))] - 128;
    correlation += p * q;
  }
  EXPECT_GT(correlation, 0);
  EXPECT_FALSE(output.empty());
}

TEST_F(GroupAlternates, AnIrregularPaintTransparencyBecomesTheStandInsAlphaMask) {
  PAINTREF_set_paint(object->group, IrregularVignette());
  int paintTransparency = -1;
  PAINTREF_transparency_details(object->group, object, nullptr, nullptr, &paintTransparency, nullptr, nullptr);
  ASSERT_EQ(paintTransparency, 3);
  PAINTREF* output = OBJ_output_group_paint_ref(object);
  ASSERT_NE(output, object->group);
  OBJ* standIn = object->group->derived[0];
  ASSERT_NE(standIn, nullptr);
  // Added to the selection, with the opaque paint and the rendered opacity as its alpha.
  EXPECT_NE(standIn->flags & OBJ_SELECTION_A, 0u);
  ASSERT_NE(output->alpha_vignette, nullptr);
  int outputPaint = -1, outputAlpha = -1;
  PAINTREF_transparency_details(output, standIn, nullptr, nullptr, &outputPaint, &outputAlpha, nullptr);
  EXPECT_EQ(outputPaint, 0);
  EXPECT_EQ(outputAlpha, 2);  // an image mask
}

TEST_F(GroupAlternates, ExpressibleTransparenciesAndMissingResolutionsBuildNothing) {
  struct Case {
    const char* name;
    float opacity;
    bool irregularAlpha;
    double resolution;
  };
  const Case cases[] = {{"plain opacity", 0.5f, false, 12},
                        {"no resolution", 1.0f, true, 0},
                        {"a resolution beyond the integers", 1.0f, true, 1e300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PAINTREF_empty_cache(object->group);
    object->group->opacity = c.opacity;
    ALFVIG* a = static_cast<ALFVIG*>(object->group->alpha_vignette);
    ALFVIG_delete(&a);
    object->group->alpha_vignette = c.irregularAlpha ? IrregularAlpha() : nullptr;
    DOC_set_ct_ppmm(doc, c.resolution);
    EXPECT_EQ(OBJ_output_group_paint_ref(object), object->group);
    EXPECT_EQ(object->group->derived[0], nullptr);
    EXPECT_EQ(object->group->position_state[1], 0);
  }
  // Without a group reference there is nothing to draw the group with.
  OBJ* plain = CNTOBJ_new_rectangle(0, 0, 1, 1);
  EXPECT_EQ(OBJ_output_group_paint_ref(plain), nullptr);
  OBJ_delete(&plain);
}

TEST_F(GroupAlternates, ResolutionsOfObjectsAndSelectionHelpers) {
  DOC_set_ct_ppmm(doc, 20);
  EXPECT_DOUBLE_EQ(OBJ_get_resolution(object), 20);  // no document of its own: the current one
  KRN_set_current_document(nullptr);
  EXPECT_DOUBLE_EQ(OBJ_get_resolution(object), 12);
  KRN_set_current_document(doc);
  // Only objects that can carry their own paint reference are added to the selection.
  OBJ* group = COMBI_new();
  EXPECT_EQ(SEL_add_object(group), 1);
  EXPECT_NE(group->group, nullptr);
  EXPECT_NE(group->flags & OBJ_SELECTION_A, 0u);
  EXPECT_EQ(SEL_add_object(nullptr), 0);
  // Taking a state copies the object or the point selection.
  OBJ* other = CNTOBJ_new_rectangle(0, 0, 1, 1);
  SEL_set_point_state(object, 1);
  SEL_take_state(other, object);
  EXPECT_EQ(other->flags & OBJ_SELECTION_B, 0x2000u);
  EXPECT_EQ(other->flags & OBJ_SELECTION_A, 0u);
  SEL_set_state(object, 0);
  SEL_set_point_state(object, 0);
  SEL_take_state(group, object);
  EXPECT_EQ(group->flags & (OBJ_SELECTION_A | OBJ_SELECTION_B), 0u);
  OBJ_delete(&other);
  OBJ_delete(&group);
}

}  // namespace
