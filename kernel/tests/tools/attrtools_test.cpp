// Paint references (transparency kinds and details, folding, merging, splitting, the old
// paint-mode codes) and the stroke and attribute-edit tools.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "document/grssections.h"
#include "grs_test_util.h"
#include "document_test_util.h"
#include "geometry/blendcomp.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/objbox.h"
#include "model/object.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"
#include "model/vigpai.h"
#include "ZADaduBase/LWQContour.h"
#include "tools/attrtools.h"
#include "tools/contour.h"
#include "tools/ptb.h"
#include "tools/seprec.h"
#include "tools/solid.h"

namespace {

// Shared setup for the tests below: two process inks and a rectangle object. The helpers build new
// paint handles and alpha vignettes that the tests put into a PAINTREF or an attribute, whose
// clear or delete call then ends their life. A helper result that goes nowhere has to be deleted
// by the test itself.
class PaintRefs : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    c = INKDB_process_ink("C");
    m = INKDB_process_ink("M");
    box = CNTOBJ_new_rectangle(0, 0, 10, 10);
  }
  // The rectangle goes before the base class tears the document down. The inks came from INKDB
  // lookups, so the fixture does not delete them.
  void TearDown() override {
    OBJ_delete(&box);
    DocumentTest::TearDown();
  }
  // The opacity here belongs to the solid and is separate from the opacity of the reference that
  // later holds the handle. The two multiply: a 0.5 solid under a reference of 0.8 comes out as
  // 0.4 in the splitting test.
  PAINT_HANDLE* Solid(INK* ink, double tint, double opacity = 1.0) {
    PAINT* p = SOLID_new();
    SOLID_add_ink(p, ink, tint);
    SOLID_of(p)->opacity = opacity;
    return PAI_handle_new(p);
  }
  // A two-stop VIGNET paint of cyan (or cyan and magenta) with the stops' opacities.
  PAINT_HANDLE* Vignette(double o1, double o2, bool two_colours = false) {
    PAINT_HANDLE* a = Solid(c, 1.0, o1);
    PAINT_HANDLE* b = Solid(two_colours ? m : c, 1.0, o2);
    // The stops are built from the two handles but do not take them over, so both are deleted
    // right after. The paint must stay usable without them.
    PAINT* v = VIGPAI_new_two_stops(a, b);
    PAI_handle_delete(&a);
    PAI_handle_delete(&b);
    // Type 1 is what the tests below treat as regular geometry. The test on fitting to a box also
    // expects to find this type in the copy made from the paint's geometry.
    VIG_set_type(VIGPAI_of(v)->geometry, 1);
    return PAI_handle_new(v);
  }
  // Alpha vignettes: 's' shading (a linear one), 'i' an image mask, 'l' a soft-mask group,
  // 'n' an irregular one; the ends given.
  ALFVIG* Alpha(char kind, double s, double e) {
    // The ends go into the profile here, and the switch changes only the geometry. The letter 'e'
    // of the case tables is not handled: those callers use ALFVIG_new directly, and passing 'e'
    // here would fall to the default and give a type 1 vignette.
    ALFVIG* a = ALFVIG_new(s, e);
    switch (kind) {
      case 'i':
        VIG_set_type(a->vignette, 8);
        VIG_set_ct_definition(a->vignette, CTDEF_new());
        break;
      case 'l': {
        OBJ* content = CNTOBJ_new_rectangle(0, 0, 1, 1);
        VIG_set_type(a->vignette, 22);
        // The result is checked because a refused definition would leave a vignette without its
        // group, and the library rows would then fail for a misleading reason.
        EXPECT_EQ(VIG_set_library_definition(a->vignette, content), 1);
        break;
      }
      case 'n':
        VIG_set_type(a->vignette, 1);
        // The geometry type is the same as for 's'. The noise alone makes it irregular, which
        // moves the expected kind from 2 to 5 in the first table and the alpha kind from 2 to 3 in
        // the second.
        VIG_set_noise(a->vignette, 0.5);
        break;
      default:
        VIG_set_type(a->vignette, 1);
        break;
    }
    return a;
  }
  INK* c = nullptr;
  INK* m = nullptr;
  OBJ* box = nullptr;
};

// One row: the parts to put into a reference, then the expected kind and constant opacity. The
// ends and paint opacities are ignored when the matching selector is 0, so those columns hold
// fillers there.
struct KindCase {
  const char* name;
  float opacity;
  char alpha;  // 0 none, 'e' equal ends, 's', 'i', 'l', 'n'
  double alpha_start, alpha_end;
  int paint;  // 0 none, 1 opaque solid, 2 vignette of equal opacities, 3 vignette of two opacities
  double paint_o1, paint_o2;
  int kind;
  double opacity_out;
};

// The expected opacity is the product of the constant parts, and a part that varies adds no
// factor. Opacity 0.5 with an even alpha of 0.8 gives 0.4, an image mask with a vignette of 0.5 at
// both stops gives 0.5, while a vignette from 0.3 to 0.8 alone leaves 1.0. Mixtures get kinds of
// their own: shading alpha is 2, but 6 once the reference has an opacity, and a vignette of two
// opacities goes from 3 to 7 in the same way.
const KindCase kKinds[] = {
    {"opaque", 1.0f, 0, 0, 0, 1, 1, 1, 0, 1.0},
    {"constant opacity alone", 0.5f, 0, 0, 0, 1, 1, 1, 1, 0.5},
    {"opacity and an even alpha", 0.5f, 'e', 0.8, 0.8, 0, 1, 1, 8, 0.4},
    {"an even alpha alone", 1.0f, 'e', 0.8, 0.8, 0, 1, 1, 8, 0.8},
    {"shading alpha", 1.0f, 's', 0, 1, 0, 1, 1, 2, 1.0},
    {"shading alpha with opacity", 0.5f, 's', 0, 1, 0, 1, 1, 6, 0.5},
    {"image mask", 1.0f, 'i', 0, 1, 0, 1, 1, 4, 1.0},
    {"image mask with opacity", 0.5f, 'i', 0, 1, 0, 1, 1, 5, 0.5},
    {"image mask of other ends", 1.0f, 'i', 0.2, 1, 0, 1, 1, 5, 1.0},
    {"library alpha", 1.0f, 'l', 0, 1, 0, 1, 1, 9, 1.0},
    {"irregular alpha", 1.0f, 'n', 0, 1, 0, 1, 1, 5, 1.0},
    {"vignette of one opacity", 1.0f, 0, 0, 0, 2, 0.5, 0.5, 8, 0.5},
    {"vignette of two opacities", 1.0f, 0, 0, 0, 3, 0.3, 0.8, 3, 1.0},
    {"vignette of two opacities with opacity", 0.5f, 0, 0, 0, 3, 0.3, 0.8, 7, 0.5},
    {"two shadings", 1.0f, 's', 0, 1, 3, 0.3, 0.8, 5, 1.0},
    {"image mask and a vignette of one opacity", 1.0f, 'i', 0, 1, 2, 0.5, 0.5, 5, 0.5},
    {"opaque vignette", 1.0f, 0, 0, 0, 2, 1, 1, 0, 1.0},
};

}  // namespace

TEST_F(PaintRefs, TransparencyKindsAsOneTable) {
  for (const KindCase& k : kKinds) {
    SCOPED_TRACE(k.name);
    PAINTREF r;
    PAINTREF_reset(&r);
    r.opacity = k.opacity;
    if (k.alpha == 'e') {
      // An even alpha is made without setting a geometry type, since equal ends give the same
      // opacity wherever the geometry puts them.
      r.alpha_vignette = ALFVIG_new(k.alpha_start, k.alpha_end);
    } else if (k.alpha) {
      r.alpha_vignette = Alpha(k.alpha, k.alpha_start, k.alpha_end);
    }
    if (k.paint == 1) r.paint = Solid(c, 1.0);
    // Selectors 2 and 3 share this call. Only the row's two opacities tell them apart, for example
    // 0.5 and 0.5 against 0.3 and 0.8.
    if (k.paint >= 2) r.paint = Vignette(k.paint_o1, k.paint_o2);
    // No row expects a negative opacity, so an output that is left unwritten shows up as a
    // failure.
    double opacity = -1;
    EXPECT_EQ(PAINTREF_transparency_kind(&r, box, &opacity), k.kind);
    EXPECT_NEAR(opacity, k.opacity_out, 1e-6);
    // The second call leaves the output out. The kind must not depend on whether the caller asks
    // for the opacity.
    EXPECT_EQ(PAINTREF_transparency_kind(&r, box, nullptr), k.kind);
    PAINTREF_clear(&r);
  }
  // Without a reference the answer is 0, the same kind as for an opaque one.
  EXPECT_EQ(PAINTREF_transparency_kind(nullptr, nullptr, nullptr), 0);
}

TEST_F(PaintRefs, TransparencyDetailsSeparateTheParts) {
  struct Case {
    const char* name;
    float opacity;
    char alpha;
    double s, e;
    int paint;  // 0 none, 2 one opacity 0.5, 3 two opacities, 4 two colours opaque
    int paint_kind, has_opacity, paint_transparency, alpha_kind;
    double opacity_out;
  };
  const Case cases[] = {
      {"nothing", 1.0f, 0, 0, 0, 0, 0, 0, 0, 0, 1.0},
      {"flat", 0.5f, 0, 0, 0, 0, 0, 1, 0, 0, 0.5},
      {"even alpha", 0.5f, 'e', 0.5, 0.5, 0, 0, 1, 0, 1, 0.25},
      {"shading alpha", 1.0f, 's', 0, 1, 0, 0, 0, 0, 2, 1.0},
      {"image mask", 1.0f, 'i', 0, 1, 0, 0, 0, 0, 2, 1.0},
      {"irregular alpha", 1.0f, 'n', 0, 1, 0, 0, 0, 0, 3, 1.0},
      {"library alpha", 1.0f, 'l', 0, 1, 0, 0, 0, 0, 4, 1.0},
      {"vignette of one opacity", 1.0f, 0, 0, 0, 2, 1, 0, 1, 0, 0.5},
      {"vignette of two opacities", 1.0f, 0, 0, 0, 3, 1, 0, 2, 0, 1.0},
      {"vignette of two colours", 1.0f, 0, 0, 0, 4, 2, 0, 0, 0, 1.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PAINTREF r;
    PAINTREF_reset(&r);
    r.opacity = k.opacity;
    if (k.alpha == 'e') {
      r.alpha_vignette = ALFVIG_new(k.s, k.e);
    } else if (k.alpha) {
      r.alpha_vignette = Alpha(k.alpha, k.s, k.e);
    }
    if (k.paint == 2) r.paint = Vignette(0.5, 0.5);
    if (k.paint == 3) r.paint = Vignette(0.3, 0.8);
    // Two inks at full opacity: the paint kind rises to 2, yet the paint transparency stays 0,
    // because a change of colour alone lets nothing show through.
    if (k.paint == 4) r.paint = Vignette(1, 1, true);
    // The outputs start at -1, which no row expects, so one that is not written cannot pass by
    // chance.
    int pk = -1, ho = -1, pt = -1, ak = -1;
    double o = -1;
    PAINTREF_transparency_details(&r, box, &pk, &ho, &pt, &ak, &o);
    EXPECT_EQ(pk, k.paint_kind);
    EXPECT_EQ(ho, k.has_opacity);
    EXPECT_EQ(pt, k.paint_transparency);
    EXPECT_EQ(ak, k.alpha_kind);
    EXPECT_NEAR(o, k.opacity_out, 1e-6);
    PAINTREF_transparency_details(&r, box, nullptr, nullptr, nullptr, nullptr, nullptr);  // every output optional
    PAINTREF_clear(&r);
  }
}

// The two counts of varying sources part on a vignette whose stops differ only in colour: the
// transparency count leaves it out, the count of non-uniform paints takes it. Both count an alpha
// vignette with differing ends unless it is ignored; the varying test and its other name agree.
TEST_F(PaintRefs, TheTwoCountsOfVaryingSources) {
  struct Case {
    const char* name;
    double o1, o2;
    bool two_colours;
    bool alpha;
    int transparency_count, variations;  // not ignoring the alpha vignette
  };
  const Case cases[] = {
      {"one colour, one opacity", 1, 1, false, false, 0, 0}, {"colour only", 1, 1, true, false, 0, 1},
      {"opacity only", 0.3, 0.8, false, false, 1, 1},        {"colour and opacity", 0.3, 0.8, true, false, 1, 1},
      {"colour only, with alpha", 1, 1, true, true, 1, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PAINTREF r;
    PAINTREF_reset(&r);
    r.paint = Vignette(k.o1, k.o2, k.two_colours);
    if (k.alpha) r.alpha_vignette = Alpha('s', 0, 1);
    EXPECT_EQ(PAINTREF_varying_count(&r, 0), k.transparency_count);
    EXPECT_EQ(PAINTREF_count_variations(&r, 0), k.variations);
    // Ignoring the alpha vignette must take exactly one source off both counts. For the row with
    // colours and alpha, the transparency count goes from 1 to 0 and the variations from 2 to 1.
    EXPECT_EQ(PAINTREF_varying_count(&r, 1), k.transparency_count - (k.alpha ? 1 : 0));
    EXPECT_EQ(PAINTREF_count_variations(&r, 1), k.variations - (k.alpha ? 1 : 0));
    // This compares the two tests with each other only. Their values are not checked against the
    // table, so a change that alters both in the same way would go unnoticed here.
    for (int ignore : {0, 1}) EXPECT_EQ(PAINTREF_is_varying(&r, ignore), PAINTREF_varies(&r, ignore));
    PAINTREF_clear(&r);
  }
  EXPECT_EQ(PAINTREF_varying_count(nullptr, 0), 0);
  EXPECT_EQ(PAINTREF_count_variations(nullptr, 0), 0);
}

// One reference is changed step by step, so the order matters: first two varying opacities with
// regular geometry, then a vignette of its own of type 7, then a paint of two colours. The shape
// queries at the end need all of these in place.
TEST_F(PaintRefs, VaryingSourcesAndComplexVignettes) {
  PAINTREF r;
  PAINTREF_reset(&r);
  r.paint = Vignette(0.3, 0.8);
  r.alpha_vignette = Alpha('s', 0, 1);
  EXPECT_EQ(PAINTREF_varying_count(&r, 0), 2);
  EXPECT_EQ(PAINTREF_varying_count(&r, 1), 1);
  EXPECT_EQ(PAINTREF_needs_complex_vignette(&r, 0), 0);  // regular geometry
  VIG* own = VIG_new();
  VIG_set_type(own, 7);
  // From here the reference holds the vignette, and the test does not delete it separately.
  r.vignette = own;
  EXPECT_EQ(PAINTREF_needs_complex_vignette(&r, 1), 1);
  // The geometry is already complex at this point, but both stops are cyan. The answer changes to
  // 1 only after the paint of two colours is set, so both conditions are needed.
  EXPECT_EQ(PAINTREF_has_complex_colour_vignette(&r), 0);  // one colour
  PAINT_HANDLE* colours = Vignette(1, 1, true);
  EXPECT_EQ(PAI_handle_is_colour_vignette(&colours), 1);
  EXPECT_EQ(PAI_handle_is_colour_vignette(&r.paint), 0);
  PAINTREF_set_paint(&r, colours);
  EXPECT_EQ(PAINTREF_has_complex_colour_vignette(&r), 1);

  VIG* shape = nullptr;
  VIGPRO* profile = nullptr;
  int stops = 0;
  // The shape comes from the reference's own vignette of type 7 and not from the paint's geometry
  // of type 1. With the flags at 0 the caller gets a shape and a profile to delete, and both are
  // released before the next query reuses the variables.
  ASSERT_EQ(PAINTREF_get_shape_vignette(&r, box, &shape, &profile, &stops, 0, 0), 1);
  EXPECT_NE(shape, r.vignette);  // a copy
  EXPECT_EQ(shape->VigGeoType, 7);
  EXPECT_EQ(stops, 2);
  EXPECT_EQ(VIGPRO_stop_count(profile), 2);
  VIG_delete(&shape);
  VIGPRO_delete(&profile);
  // Colours only do not count with the colour-only flag; then the alpha vignette drives.
  ASSERT_EQ(PAINTREF_get_shape_vignette(&r, box, &shape, &profile, &stops, 1, 0), 1);
  EXPECT_EQ(profile, static_cast<ALFVIG*>(r.alpha_vignette)->profile);  // shared
  EXPECT_EQ(stops, 2);
  // Only the shape is deleted this time. The profile still belongs to the alpha vignette, and
  // deleting it would leave the reference with a dangling pointer for the final clear.
  VIG_delete(&shape);
  // With both flags set neither the colours nor the alpha vignette counts, so nothing is left to
  // drive a shape and the result is 0.
  EXPECT_EQ(PAINTREF_get_shape_vignette(&r, box, &shape, &profile, &stops, 1, 1), 0);
  PAINTREF_clear(&r);
}

// Checks the ownership rule behind copying: vignettes and the paint handle are duplicated, so the
// pointers differ while the contents agree. It then sets the two ways of emptying a reference side
// by side: one drops the vignettes and keeps paint, opacity and flags, the other returns
// everything to the defaults.
TEST_F(PaintRefs, AssignNeverSharesVignettes) {
  PAINTREF* a = PAINTREF_new();
  a->paint = Solid(c, 0.4);
  a->vignette = VIG_new();
  a->alpha_vignette = ALFVIG_new(0, 1);
  a->flags = 3 | PAINTREF_OVERPRINT;
  a->opacity = 0.7f;
  PAINTREF* b = PAINTREF_new_copy(a);
  EXPECT_NE(b->vignette, a->vignette);
  EXPECT_NE(b->alpha_vignette, a->alpha_vignette);
  EXPECT_NE(b->paint, a->paint);
  EXPECT_EQ(PAI_handle_equal(a->paint, b->paint), 1);
  EXPECT_EQ(b->flags, a->flags);
  EXPECT_FLOAT_EQ(b->opacity, 0.7f);
  EXPECT_EQ(b->position_state[0], -1);
  // The original goes first, so that the reads from the copy below would touch freed memory if
  // anything were shared.
  PAINTREF_delete(&a);
  EXPECT_EQ(a, nullptr);
  ASSERT_NE(b->alpha_vignette, nullptr);
  EXPECT_DOUBLE_EQ(ALFVIG_end_opacity(static_cast<ALFVIG*>(b->alpha_vignette)), 1.0);
  PAINTREF_free_contents(b);  // the paint, opacity and flags stay
  EXPECT_EQ(b->vignette, nullptr);
  EXPECT_NE(b->paint, nullptr);
  EXPECT_FLOAT_EQ(b->opacity, 0.7f);
  PAINTREF_clear(b);
  EXPECT_EQ(b->paint, nullptr);
  EXPECT_FLOAT_EQ(b->opacity, 1.0f);
  EXPECT_EQ(b->flags, 0u);
  PAINTREF_delete(&b);

  PAINTREF x, y;
  PAINTREF_reset(&x);
  PAINTREF_reset(&y);
  x.position_state[0] = 0;
  // The destination comes first. The entry known in x, 0, is taken over into y, while an entry
  // that is -1 in both stays -1.
  PAINTREF_merge_cache(&y, &x);
  EXPECT_EQ(y.position_state[0], 0);
  EXPECT_EQ(y.position_state[1], -1);
}

// The first argument is changed and the second only read. Two opacities of 0.5 multiply to 0.25,
// and the blend mode 5 of the source, which carries the override flag, takes the place of the
// destination's 0.
TEST_F(PaintRefs, CombineFoldsTransparencyBlendAndOverride) {
  PAINTREF d, s;
  PAINTREF_reset(&d);
  PAINTREF_reset(&s);
  d.paint = Solid(c, 1.0);
  d.opacity = 0.5f;
  d.flags = PAINTREF_OVERPRINT | PAINTREF_GROUP_IMPLICIT;
  s.opacity = 0.5f;
  s.alpha_vignette = ALFVIG_new(0, 1);
  s.flags = 5 | PAINTREF_BLEND_OVERRIDE | PAINTREF_ALPHA_IS_SHAPE;
  PAINTREF_combine(&d, &s);
  EXPECT_FLOAT_EQ(d.opacity, 0.25f);
  ASSERT_NE(d.alpha_vignette, nullptr);
  // The destination must get a copy of its own, since both references are cleared at the end and a
  // shared vignette would be freed twice.
  EXPECT_NE(d.alpha_vignette, s.alpha_vignette);
  EXPECT_EQ(d.flags & PAINTREF_BLEND_MASK, 5u);
  EXPECT_TRUE(d.flags & PAINTREF_BLEND_OVERRIDE);
  EXPECT_TRUE(d.flags & PAINTREF_ALPHA_IS_SHAPE);
  EXPECT_FALSE(d.flags & PAINTREF_OVERPRINT);
  EXPECT_FALSE(d.flags & PAINTREF_GROUP_IMPLICIT);  // only kept when the source has it
  // A transparent paint of the source replaces the destination's; an opaque destination
  // opacity is replaced.
  PAINTREF e;
  PAINTREF_reset(&e);
  e.paint = Solid(c, 1.0);
  PAINTREF t;
  PAINTREF_reset(&t);
  t.paint = Solid(m, 1.0, 0.5);
  t.opacity = 0.8f;
  PAINTREF_combine(&e, &t);
  EXPECT_FLOAT_EQ(e.opacity, 0.8f);
  EXPECT_EQ(PAI_handle_equal(e.paint, t.paint), 1);
  for (PAINTREF* r : {&d, &s, &e, &t}) PAINTREF_clear(r);
}

// The cases build on each other: opacities and flags set in one step stay for the next unless they
// are changed. Insert a new case only after working out what both references hold at that point.
TEST_F(PaintRefs, CanMergeCases) {
  PAINTREF a, b;
  PAINTREF_reset(&a);
  PAINTREF_reset(&b);
  EXPECT_EQ(PAINTREF_can_merge(nullptr, &b, 0, 0), 1);
  b.opacity = 0.5f;
  EXPECT_EQ(PAINTREF_can_merge(&a, &b, 0, 0), 1);  // a opaque, not forced
  a.flags = PAINTREF_OVERPRINT;
  EXPECT_EQ(PAINTREF_can_merge(&a, &b, 1, 0), 0);  // forced: a overprints
  a.flags = 0;
  a.opacity = 0.5f;
  b.flags = PAINTREF_ALPHA_IS_SHAPE;
  EXPECT_EQ(PAINTREF_can_merge(&a, &b, 0, 0), 0);
  // The same pair as in the check before it. Only the last argument differs, and with it the shape
  // flag no longer prevents the merge.
  EXPECT_EQ(PAINTREF_can_merge(&a, &b, 0, 1), 1);
  a.alpha_vignette = ALFVIG_new(0.5, 0.5);
  b.alpha_vignette = ALFVIG_new(0.5, 0.5);
  // Two alpha vignettes prevent the merge even though their ends are equal and constant, and even
  // with the last argument set.
  EXPECT_EQ(PAINTREF_can_merge(&a, &b, 0, 1), 0);
  // Only the vignettes go. Both opacities stay at 0.5, so the blend checks that follow run on two
  // half-transparent references.
  PAINTREF_free_contents(&a);
  PAINTREF_free_contents(&b);
  a.flags = 3;
  b.flags = 4;
  EXPECT_EQ(PAINTREF_can_merge(&a, &b, 0, 0), 0);
  b.flags = 4 | PAINTREF_BLEND_OVERRIDE;
  EXPECT_EQ(PAINTREF_can_merge(&a, &b, 0, 0), 1);
}

// The constant transparency of this fill is 0.8 of the reference times 0.5 of the solid, which is
// 0.4. The third argument selects the carrier that takes all of it, and the others are left
// opaque. The source attribute is not changed by a split, so the same fill serves for each call.
TEST_F(PaintRefs, SplitTransparencyIntoOneCarrier) {
  ATTR* fill = FILLPAINT_new_with(Solid(c, 1.0, 0.5));
  PAINTREF* r = ATTR_get_paint_ref(fill);
  r->opacity = 0.8f;
  r->alpha_vignette = ALFVIG_new(0.5, 1.0);
  r->flags = 2 | PAINTREF_OVERPRINT | PAINTREF_GROUP_FLAG;
  PAINTREF out;
  // 6: into the alpha vignette.
  ASSERT_EQ(PAINTREF_split_transparency(fill, &out, 6, 0), 1);
  EXPECT_FLOAT_EQ(out.opacity, 1.0f);
  EXPECT_EQ(PAI_handle_is_transparent(out.paint), 0);
  // Both ends are scaled by 0.4: the start of 0.5 becomes 0.2 and the end of 1.0 becomes 0.4.
  EXPECT_NEAR(ALFVIG_start_opacity(static_cast<ALFVIG*>(out.alpha_vignette)), 0.5 * 0.4, 1e-6);
  EXPECT_NEAR(ALFVIG_end_opacity(static_cast<ALFVIG*>(out.alpha_vignette)), 0.4, 1e-6);
  EXPECT_EQ(out.flags, 2u | PAINTREF_OVERPRINT);  // blend, overprint and alpha-is-shape only
  PAINTREF_clear(&out);
  // 7: into the paint; the skipped alpha vignette's start goes into it too.
  ASSERT_EQ(PAINTREF_split_transparency(fill, &out, 7, 1), 1);
  EXPECT_EQ(out.alpha_vignette, nullptr);
  // The solid ends at 0.5 times 0.8 times the alpha start of 0.5, which is 0.2. The end of the
  // alpha vignette plays no part, so its variation is lost here.
  EXPECT_NEAR(SOLID_of(out.paint->paint)->opacity, 0.5 * 0.8 * 0.5, 1e-6);
  PAINTREF_clear(&out);
  // 8: into the opacity.
  ASSERT_EQ(PAINTREF_split_transparency(fill, &out, 8, 0), 1);
  EXPECT_NEAR(out.opacity, 0.4, 1e-6);
  // The varying alpha stays in place beside the opacity, which takes in only the constant parts.
  EXPECT_NE(out.alpha_vignette, nullptr);
  EXPECT_EQ(PAI_handle_is_transparent(out.paint), 0);
  PAINTREF_clear(&out);
  // A carrier outside 6 to 8 is refused with 0. The output is not cleared afterwards, since the
  // next successful split fills it afresh.
  EXPECT_EQ(PAINTREF_split_transparency(fill, &out, 5, 0), 0);
  // Into the alpha vignette of a reference without one: an even one carries the opacity.
  ALFVIG* alpha = static_cast<ALFVIG*>(r->alpha_vignette);
  ALFVIG_delete(&alpha);
  // The delete call sees only the local pointer, so the field has to be cleared by hand. Otherwise
  // the next split would read the freed vignette and ATTR_delete would free it again.
  r->alpha_vignette = nullptr;
  ASSERT_EQ(PAINTREF_split_transparency(fill, &out, 6, 0), 1);
  ASSERT_NE(out.alpha_vignette, nullptr);
  EXPECT_NEAR(ALFVIG_start_opacity(static_cast<ALFVIG*>(out.alpha_vignette)), 0.4, 1e-6);
  EXPECT_NEAR(ALFVIG_end_opacity(static_cast<ALFVIG*>(out.alpha_vignette)), 0.4, 1e-6);
  PAINTREF_clear(&out);
  ATTR_delete(&fill);
}

// Blends 0 to 39 must survive the trip through a code with and without overprint. Blend 5 becomes
// 15 without overprint, and with it the codes lie 40 higher, so blend 39 with overprint is 89, the
// highest code tried below. Blend 0 is the exception, with code 6 when it overprints.
TEST_F(PaintRefs, PaintModesRoundTripEveryBlendAndOverprint) {
  for (int blend = 0; blend < 40; ++blend) {
    for (int overprint = 0; overprint < 2; ++overprint) {
      const int code = PMODE_from_blend(blend, overprint);
      EXPECT_EQ(PMODE_to_blend(code), blend) << blend << " " << overprint;
      EXPECT_EQ(PMODE_overprint(code), overprint) << blend << " " << overprint;
      EXPECT_EQ(PAINTREF_mode_code(blend, overprint), code);
    }
  }
  EXPECT_EQ(PMODE_from_blend(0, 1), 6);
  EXPECT_EQ(PMODE_to_blend(6), 0);
  EXPECT_EQ(PMODE_overprint(6), 1);
  EXPECT_EQ(PMODE_from_blend(5, 0), 15);
  // -2 cannot be mistaken for a blend, as those start at 0.
  for (int unknown : {1, 2, 3, 5, 8, 9}) EXPECT_EQ(PMODE_to_blend(unknown), -2);
  // A blend of 40 or more has no code: b + 10 would read back as blend b - 40 with overprint.
  CaptureOutputAndMessages();
  // Blends without a code fall back to the normal ones: 4 without overprint, 6 with it. For 45 the
  // plain sum would be 55, which reads back as blend 5 with overprint.
  EXPECT_EQ(PMODE_from_blend(40, 0), 4);
  EXPECT_EQ(PMODE_from_blend(45, 1), 6);
  // The native format's old modes are these codes.
  PAINTREF r;
  PAINTREF_reset(&r);
  r.flags = 47 | PAINTREF_OVERPRINT;
  EXPECT_EQ(GRS_old_mode_of(&r), 6);
  // Three messages are expected, one for each blend past the limit: 40 and 45 above, and 47
  // through the native format's function. Another such call before this line would change the
  // count.
  EXPECT_EQ(Count(gMessages, "HAS NO OLD PAINT MODE"), 3) << gMessages;
  for (int code : {0, 4, 6, 7, 13, 49, 51, 52, 89}) {
    // The same reference is reused without a reset, so the flags of the previous code must be
    // replaced and not merely added to. It enters the loop with blend 47 and overprint set.
    GRS_old_mode_flags(code, &r);
    EXPECT_EQ(GRS_old_mode_of(&r), code == 4 ? 4 : code) << code;
  }
  // The last code of the loop left a blend and overprint behind, so this also shows that an
  // unknown code clears both.
  GRS_old_mode_flags(5, &r);  // unknown: painted normally
  EXPECT_EQ(r.flags & (PAINTREF_BLEND_MASK | PAINTREF_OVERPRINT), 0u);
  QX_PopMessageHandler(&CollectMessage);
}

// ---------------------------------------------------------------- strokes

TEST_F(PaintRefs, StrokeRecordsAndTheirEngineTest) {
  STROKE* s = STROKEATTR_new();
  EXPECT_DOUBLE_EQ(s->miter_limit, 4.0);
  s->width = 2;
  s->join = 1;
  // Half the width of 2 times the miter limit of 4. With the join changed to 0 and the cap to 1,
  // the corner of a square cap decides instead: 1 times the square root of 2.
  EXPECT_DOUBLE_EQ(STROKE_half_extent(s), 4.0);
  s->join = 0;
  s->cap = 1;
  EXPECT_DOUBLE_EQ(STROKE_half_extent(s), std::sqrt(2.0));
  const double pen[6] = {1, 2, 2, 0, 0, 0.5};
  s->matrix = MAT_copy(pen);
  s->dash = DASH_new(2);
  DASH_set_length(s->dash, 0, 1.0);
  DASH_set_length(s->dash, 1, 0.0);
  STROKE* copy = STROKE_new();
  STROKE_assign(copy, s);
  EXPECT_NE(copy->matrix, s->matrix);
  EXPECT_NE(copy->dash, s->dash);
  // The pen is stored as tx, ty, a, b, c, d, so index 2 is the x scale.
  EXPECT_EQ(copy->matrix[2], 2.0);
  // Square caps on an empty dash length need the general engine; round caps do not.
  EXPECT_EQ(STROKE_needs_general_engine(copy, nullptr), 1);
  copy->cap = 2;
  EXPECT_EQ(STROKE_needs_general_engine(copy, nullptr), 0);
  copy->side = 1;
  EXPECT_EQ(STROKE_needs_general_engine(copy, nullptr), 1);
  copy->side = 0;
  copy->width_vignette = ALFVIG_new(0, 1);
  EXPECT_EQ(STROKE_needs_general_engine(copy, nullptr), 1);
  ALFVIG* w = static_cast<ALFVIG*>(copy->width_vignette);
  ALFVIG_delete(&w);
  // As with the reference's alpha vignette, the field must be nulled by hand, or deleting the
  // stroke would meet a freed pointer.
  copy->width_vignette = nullptr;
  // Per-point widths of a contour.
  OBJ* o = CNTOBJ_new_rectangle(0, 0, 1, 1);
  EXPECT_EQ(STROKE_needs_general_engine(copy, o), 0);
  const double widths[5] = {1, 2, 3, 4, 5};
  CNT_set_widths(o->first_child, widths, 5);
  EXPECT_EQ(STROKE_needs_general_engine(copy, o), 1);
  OBJ_delete(&o);
  // A current gradient object shapes every stroke's width along its path; without it the
  // plain stroke is drawn plainly again.
  OBJ* shaper = CNTOBJ_new_rectangle(0, 0, 1, 1);
  KRN_set_current_gradient(shaper, 0, 1, 2);
  EXPECT_EQ(STROKE_needs_general_engine(copy, nullptr), 1);
  // The current gradient is state shared beyond this stroke. It has to be reset before the shaper
  // object is deleted, or later strokes would refer to a freed object.
  KRN_set_current_gradient(nullptr, 0, 0, 0);
  EXPECT_EQ(STROKE_needs_general_engine(copy, nullptr), 0);
  OBJ_delete(&shaper);
  STROKE_delete(&copy);
  STROKEATTR_delete(&s);
  EXPECT_EQ(s, nullptr);
  double* none = nullptr;
  // Freeing a null pointer must be accepted without a crash. No result is checked.
  NODE_free(&none);
}

// The engine set-up hands the pen matrix to the pipeline as its transform of the outline (after
// the flip of its input's y); without one, or with one that cannot be inverted, the flip alone.
// An outline stroked through the set-up equals the one of the stroked boxes.
TEST_F(PaintRefs, EngineSetUpHandsThePenMatrixToThePipeline) {
  struct Case {
    const char* what;
    bool has_pen;
    double pen[6];
    double expect[6];  // tx, ty, a, b, c, d of the pipeline's transform
  } const cases[] = {
      {"no pen matrix", false, {}, {0, 0, 1, 0, 0, -1}},
      {"a shear", true, {0, 0, 1, 0, 0.5, 2}, {0, 0, 1, 0, -0.5, -2}},
      {"a translated scale", true, {3, 4, 2, 0, 0, 1}, {3, 4, 2, 0, 0, -1}},
      {"a singular matrix", true, {0, 0, 1, 1, 1, 1}, {0, 0, 1, 0, 0, -1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    STROKE* s = STROKE_new();
    s->width = 1;
    if (k.has_pen) s->matrix = MAT_copy(k.pen);
    // A matrix unlike any expected one is put in first, so a set-up that leaves the pipeline's
    // transform untouched fails, also in the rows that expect the flip alone.
    LWQ_TMatrix before{5, 6, 7, 0, 0, 7};
    LWQ_ContourSetMatrix(&before);
    STROKE_setup_engine(s, nullptr, nullptr, s->width, 0.1);
    LWQ_TMatrix got;
    LWQ_ContourGetMatrix(&got);
    // The flip acts before the pen, so it negates c and d and leaves the translation alone: the
    // shear's 0.5 and 2 become -0.5 and -2, while 3 and 4 stay as they are. The singular row has
    // the determinant 1 times 1 minus 1 times 1, so the pen is dropped.
    const double values[6] = {got.tx, got.ty, got.a, got.b, got.c, got.d};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(values[i], k.expect[i], 1e-12) << i;
    // The set-up changes state of the pipeline that outlives the stroke, so it is ended and the
    // matrix reset before the next row or test.
    STROKE_end();
    LWQ_ContourSetMatrix(nullptr);
    STROKE_delete(&s);
  }
  // The same outline through the set-up and through the stroked boxes.
  STROKE* s = STROKE_new();
  s->width = 0.5;
  const double pen[6] = {0, 0, 1, 0, 0.5, 2};
  s->matrix = MAT_copy(pen);
  OBJ* o = CNTOBJ_new_rectangle(0, 0, 4, 3);
  std::vector<float> direct, through;
  // Moves and lines are recorded alike and closes are ignored, so the comparison covers the
  // sequence of points but not where a contour begins or ends.
  auto collect = [](float x, float y, void* user) {
    auto* out = static_cast<std::vector<float>*>(user);
    out->push_back(x);
    out->push_back(y);
  };
  auto close = [](void*) {};
  BOX_stroke_outline(o, s, collect, collect, close, &direct);
  STROKE_setup_engine(s, nullptr, o, s->width, 1.0);
  LWQ_TMatrix inverse;
  LWQ_TMatrix unused;
  BOX_stroke_pen(s, &unused, &inverse);
  LWQ_ContourBegin(collect, collect, close, &through);
  // The contours go in through the inverse of the pen because the pipeline applies the pen itself
  // to the outline. Without the inverse the pen would distort the path as well as the stroke's
  // width.
  for (OBJ* c = o->first_child; c; c = c->next) BOX_stroke_contour(c, &inverse);
  LWQ_ContourStroke(-1);
  STROKE_end();
  LWQ_ContourSetMatrix(nullptr);
  // Two empty results would compare as equal, so at least one point is required first.
  ASSERT_FALSE(direct.empty());
  // The comparison is exact, without a tolerance, so both routes have to do the same arithmetic in
  // the same order.
  EXPECT_EQ(through, direct);
  OBJ_delete(&o);
  STROKE_delete(&s);
}

// ---------------------------------------------------------------- attribute edits

namespace {
int FillCount(OBJ* o) {
  int n = 0;
  for (ATTR* a = OBJ_get_attributes(o); a; a = a->next) n += ATTR_is_fillpaint(a) ? 1 : 0;
  return n;
}
}  // namespace

// The object starts with a magenta fill, a stroke and another magenta fill. The list recolours
// only the next fill to cyan and deletes every stroke, which leaves a cyan fill followed by a
// magenta one. The later parts go on with that same object, so their results depend on what the
// earlier edits left.
TEST_F(PaintRefs, EditListsApplyInOrderFromTheCursor) {
  OBJ* o = CNTOBJ_new_rectangle(0, 0, 1, 1);
  OBJ_append_attribute(o, FILLPAINT_new_with(Solid(m, 1.0)));  // red
  OBJ_append_attribute(o, STROKEPAINT_new());
  OBJ_append_attribute(o, FILLPAINT_new_with(Solid(m, 1.0)));
  ATTR_EDIT* recolour = ATTR_EDIT_new();
  recolour->attribute = FILLPAINT_new_with(Solid(c, 1.0));  // blue
  recolour->operation = ATTR_EDIT_REPLACE_NEXT;
  recolour->match = ATTR_EDIT_CLASS;
  recolour->apply = ATTR_EDIT_PAINT;
  ATTR_EDIT* strip = ATTR_EDIT_new();
  strip->attribute = STROKEPAINT_new();
  strip->operation = ATTR_EDIT_DELETE_ALL;
  strip->match = ATTR_EDIT_CLASS;
  // Despite the order of the arguments the recolouring comes first in the list, so it is the head
  // that is passed to the apply and delete calls.
  ATTR_EDIT_insert_before(strip, recolour);
  EXPECT_EQ(ATTR_EDIT_list_size(recolour),
            ATTR_size(recolour->attribute) + ATTR_size(strip->attribute) + 2 * static_cast<int>(sizeof(ATTR_EDIT)));
  EXPECT_EQ(ATTR_EDIT_touches_paint(recolour), 1);
  // An edit that only deletes has no paint to apply, so it does not count as touching paint.
  EXPECT_EQ(ATTR_EDIT_touches_paint(strip), 0);
  OBJ_apply_attribute_edits(o, recolour);
  ATTR* first = OBJ_get_attributes(o);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(first->next->next, nullptr);
  EXPECT_EQ(PAI_handle_main_ink(ATTR_get_paint_ref(first)->paint), c);
  EXPECT_EQ(PAI_handle_main_ink(ATTR_get_paint_ref(first->next)->paint), m);
  // Iteration both ways.
  ATTR_EDIT_ITER it;
  // The last argument asks for the walk backwards, which is why it starts from the tail.
  ATTR_EDIT_iter_init(&it, strip, 1);
  std::vector<ATTR_EDIT*> seen;
  for (ATTR_EDIT* e = nullptr; ATTR_EDIT_iter_next(&it, &e);) seen.push_back(e);
  EXPECT_EQ(seen, (std::vector<ATTR_EDIT*>{strip, recolour}));
  // Deleting the head frees both edits, so the pointers gathered in the vector must not be used
  // after this.
  ATTR_EDIT_list_delete(&recolour);

  // Op 4 without a match inserts the template at the cursor; op 5 inserts; op 2 deletes the
  // next match only; op 3 edits every match.
  ATTR_EDIT* add = ATTR_EDIT_new();
  add->attribute = STROKEPAINT_new();
  STROKEPAINT_get_stroke(add->attribute)->width = 3;
  add->operation = ATTR_EDIT_REPLACE_OR_INSERT;
  add->match = ATTR_EDIT_CLASS;
  add->apply = ATTR_EDIT_WIDTH;
  // No stroke is left on the object, so the template is inserted at the cursor, which stands at
  // the front.
  OBJ_apply_attribute_edits(o, add);
  ASSERT_TRUE(ATTR_is_strokepaint(OBJ_get_attributes(o)));
  EXPECT_FLOAT_EQ(STROKEPAINT_get_stroke(OBJ_get_attributes(o))->width, 3.0f);
  STROKEPAINT_get_stroke(add->attribute)->width = 5;
  OBJ_apply_attribute_edits(o, add);  // a match now: edited in place
  EXPECT_FLOAT_EQ(STROKEPAINT_get_stroke(OBJ_get_attributes(o))->width, 5.0f);
  add->operation = ATTR_EDIT_INSERT;
  OBJ_apply_attribute_edits(o, add);
  // The template remained the caller's through three applications: the object got copies, so it
  // can be deleted here without harm to them.
  ATTR_EDIT_delete(&add);
  ATTR_EDIT* all = ATTR_EDIT_new();
  all->attribute = FILLPAINT_new_with(Solid(c, 0.5));
  all->operation = ATTR_EDIT_REPLACE_ALL;
  all->match = ATTR_EDIT_CLASS;
  all->apply = ATTR_EDIT_PAINT;
  OBJ_apply_attribute_edits(o, all);
  for (ATTR* a = OBJ_get_attributes(o); a; a = a->next) {
    // Strokes are passed over, since the class match kept them out of the edit. Both fills must
    // now hold cyan at 0.5, including the one that was magenta.
    if (!ATTR_is_fillpaint(a)) continue;
    EXPECT_DOUBLE_EQ(PAI_ink_tint(ATTR_get_paint_ref(a)->paint->paint, c), 0.5);
  }
  // The same edit is reused with another operation. Both fills match it, but only the next one
  // goes, so the count drops from 2 to 1.
  all->operation = ATTR_EDIT_DELETE_NEXT;
  EXPECT_EQ(FillCount(o), 2);
  OBJ_apply_attribute_edits(o, all);
  EXPECT_EQ(FillCount(o), 1);
  ATTR_EDIT_delete(&all);
  OBJ_delete(&o);
}

// Each row copies the template, changes one field at most and compares under the given mask. A
// change the mask covers must break the match. The rows that still expect 1 change a field outside
// it: overprint under the blend mask, or the miter limit under the class mask.
TEST_F(PaintRefs, MatchMasksCompareTheirFields) {
  ATTR* a = STROKEPAINT_new();
  ATTR_get_paint_ref(a)->paint = Solid(c, 1.0);
  STROKEPAINT_get_stroke(a)->width = 2;
  ATTR_EDIT* e = ATTR_EDIT_new();
  e->attribute = STROKEPAINT_new();
  ATTR_get_paint_ref(e->attribute)->paint = Solid(c, 1.0);
  STROKEPAINT_get_stroke(e->attribute)->width = 2;
  struct Case {
    std::int32_t match;
    void (*change)(ATTR* t);
    int matches;
  };
  const Case cases[] = {
      {ATTR_EDIT_CLASS | ATTR_EDIT_PAINT | ATTR_EDIT_WIDTH, nullptr, 1},
      {ATTR_EDIT_WIDTH, [](ATTR* t) { STROKEPAINT_get_stroke(t)->width = 3; }, 0},
      {ATTR_EDIT_PAINT, [](ATTR* t) { SOLID_of(ATTR_get_paint_ref(t)->paint->paint)->opacity = 0.5; }, 0},
      {ATTR_EDIT_OPACITY, [](ATTR* t) { ATTR_get_paint_ref(t)->opacity = 0.5f; }, 0},
      {ATTR_EDIT_BLEND, [](ATTR* t) { ATTR_get_paint_ref(t)->flags |= 3; }, 0},
      {ATTR_EDIT_OVERPRINT, [](ATTR* t) { ATTR_get_paint_ref(t)->flags |= PAINTREF_OVERPRINT; }, 0},
      {ATTR_EDIT_FLAG_1000, [](ATTR* t) { ATTR_get_paint_ref(t)->flags |= PAINTREF_GROUP_IMPLICIT; }, 0},
      {ATTR_EDIT_BLEND, [](ATTR* t) { ATTR_get_paint_ref(t)->flags |= PAINTREF_OVERPRINT; }, 1},
      {ATTR_EDIT_CAP, [](ATTR* t) { STROKEPAINT_get_stroke(t)->cap = 1; }, 0},
      {ATTR_EDIT_JOIN, [](ATTR* t) { STROKEPAINT_get_stroke(t)->join = 2; }, 0},
      {ATTR_EDIT_MITER, [](ATTR* t) { STROKEPAINT_get_stroke(t)->miter_limit = 2; }, 0},
      {ATTR_EDIT_CLASS, [](ATTR* t) { STROKEPAINT_get_stroke(t)->miter_limit = 2; }, 1},
      {ATTR_EDIT_ALPHA_VIGNETTE, [](ATTR* t) { ATTR_get_paint_ref(t)->alpha_vignette = ALFVIG_new(0, 1); }, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.match);
    ATTR* t = STROKEPAINT_copy(e->attribute);
    if (k.change) k.change(t);
    // The probe is a plain struct copy that still points to what the edit owns. Its attribute is
    // replaced at once and only that replacement is deleted, so the template stays whole for the
    // next row.
    ATTR_EDIT probe = *e;
    probe.attribute = t;
    probe.match = k.match;
    EXPECT_EQ(ATTR_matches(a, &probe), k.matches);
    ATTR_delete(&t);
  }
  // Equal alpha vignettes match (each reference owns its own record).
  ATTR_get_paint_ref(a)->alpha_vignette = ALFVIG_new(0, 1);
  ATTR_EDIT same = *e;
  same.attribute = STROKEPAINT_copy(e->attribute);
  ATTR_get_paint_ref(same.attribute)->alpha_vignette = ALFVIG_new(0, 1);
  same.match = ATTR_EDIT_ALPHA_VIGNETTE;
  EXPECT_EQ(ATTR_matches(a, &same), 1);
  // The ends were 0 and 1 on both sides. Changing one end shows that the vignettes are compared by
  // content and not just by presence.
  ALFVIG_set_end_opacity(static_cast<ALFVIG*>(ATTR_get_paint_ref(same.attribute)->alpha_vignette), 0.5);
  EXPECT_EQ(ATTR_matches(a, &same), 0);
  ATTR_delete(&same.attribute);
  // A fill template does not match a stroke by class, nor by stroke width (it has no stroke).
  ATTR_EDIT probe = *e;
  probe.attribute = FILLPAINT_new();
  probe.match = ATTR_EDIT_CLASS;
  EXPECT_EQ(ATTR_matches(a, &probe), 0);
  probe.match = ATTR_EDIT_WIDTH;
  EXPECT_EQ(ATTR_matches(a, &probe), 0);
  probe.match = ATTR_EDIT_PAINT;  // the fill has no paint handle: the paint differs
  EXPECT_EQ(ATTR_matches(a, &probe), 0);
  ATTR_delete(&probe.attribute);
  ATTR_EDIT_delete(&e);
  ATTR_delete(&a);
}

// Walking a list checks its links and raises 4297 when they disagree. The walk has to start at the
// head: once the links are complete, asking from the second edit still raises, while the head
// gives the size of two bare edits.
TEST_F(PaintRefs, BrokenEditListsRaise4297) {
  ATTR_EDIT* a = ATTR_EDIT_new();
  ATTR_EDIT* b = ATTR_EDIT_new();
  a->next = b;  // b's previous link is missing
  EXPECT_EQ(RaisedCode([&] { ATTR_EDIT_list_size(a); }), 4297);
  b->previous = a;
  EXPECT_EQ(ATTR_EDIT_list_size(a), 2 * static_cast<int>(sizeof(ATTR_EDIT)));
  EXPECT_EQ(RaisedCode([&] { ATTR_EDIT_list_size(b); }), 4297);  // the first has a previous
  // One call frees both edits, so b must not be deleted as well.
  ATTR_EDIT_list_delete(&a);
}

TEST_F(PaintRefs, EditsApplyPaintAndStrokeParts) {
  ATTR* s = STROKEPAINT_new();
  ATTR_get_paint_ref(s)->paint = Solid(c, 1.0);
  STROKE* st = STROKEPAINT_get_stroke(s);
  st->width = 1;
  st->dash = DASH_new(1);
  DASH_set_length(st->dash, 0, 2.0);
  OBJ* o = CNTOBJ_new_rectangle(0, 0, 1, 1);
  // The object takes the stroke over, so it is not deleted separately. The result is fetched again
  // from the object below, since an edit may put another attribute in its place.
  OBJ_append_attribute(o, s);
  ATTR_EDIT* e = ATTR_EDIT_new();
  e->attribute = STROKEPAINT_new();
  ATTR_get_paint_ref(e->attribute)->paint = Vignette(1, 1, true);
  ATTR_get_paint_ref(e->attribute)->opacity = 0.5f;
  STROKE* t = STROKEPAINT_get_stroke(e->attribute);
  t->width = 4;
  t->cap = 1;
  // The operation is left as ATTR_EDIT_new sets it, so the test also relies on that default
  // editing the matching stroke.
  e->match = ATTR_EDIT_CLASS;
  e->apply = ATTR_EDIT_PAINT | ATTR_EDIT_OPACITY | ATTR_EDIT_WIDTH | ATTR_EDIT_CAP | ATTR_EDIT_DASH;
  OBJ_apply_attribute_edits(o, e);
  ATTR* n = OBJ_get_attributes(o);
  ASSERT_NE(n, nullptr);
  PAINTREF* r = ATTR_get_paint_ref(n);
  EXPECT_NE(PAI_handle_vignette(r->paint), nullptr);
  ASSERT_NE(r->vignette, nullptr);  // a default vignette for the stroke
  EXPECT_FLOAT_EQ(r->opacity, 0.5f);
  STROKE* ns = STROKEPAINT_get_stroke(n);
  EXPECT_FLOAT_EQ(ns->width, 4.0f);
  EXPECT_EQ(ns->cap, 1);
  EXPECT_EQ(ns->dash, nullptr);  // the template has none
  // A group-style edit on a bare reference: PAINTREF_apply_edit.
  PAINTREF bare;
  PAINTREF_reset(&bare);
  // Only the parts named here are taken. The template still has a paint, but with no paint bit set
  // the bare reference gets just the opacity and the one flag, and so has nothing to free
  // afterwards.
  e->apply = ATTR_EDIT_OPACITY | ATTR_EDIT_FLAG_800;
  ATTR_get_paint_ref(e->attribute)->flags = PAINTREF_GROUP_FLAG;
  PAINTREF_apply_edit(&bare, e);
  EXPECT_FLOAT_EQ(bare.opacity, 0.5f);
  EXPECT_EQ(bare.flags, PAINTREF_GROUP_FLAG);
  ATTR_EDIT_delete(&e);
  OBJ_delete(&o);
}

// The two copies keep opposite halves. The one without paint keeps the stroke's width and falls
// back to opacity 1.0, while the fill copy takes paint and opacity and drops the stroke. A fill
// mask keeps its class.
TEST_F(PaintRefs, AttributeCopiesWithAndWithoutPaint) {
  ATTR* s = STROKEPAINT_new();
  ATTR_get_paint_ref(s)->paint = Solid(c, 1.0);
  ATTR_get_paint_ref(s)->opacity = 0.5f;
  STROKEPAINT_get_stroke(s)->width = 3;
  ATTR* bare = ATTR_copy_without_paint(s);
  ASSERT_TRUE(ATTR_is_strokepaint(bare));
  EXPECT_EQ(ATTR_get_paint_ref(bare)->paint, nullptr);
  EXPECT_FLOAT_EQ(ATTR_get_paint_ref(bare)->opacity, 1.0f);
  EXPECT_FLOAT_EQ(STROKEPAINT_get_stroke(bare)->width, 3.0f);
  ATTR* fill = ATTR_fill_copy(s);
  ASSERT_TRUE(ATTR_is_fillpaint(fill));
  EXPECT_FLOAT_EQ(ATTR_get_paint_ref(fill)->opacity, 0.5f);
  EXPECT_EQ(PAI_handle_equal(ATTR_get_paint_ref(fill)->paint, ATTR_get_paint_ref(s)->paint), 1);
  ATTR* mask = FILLMASK_new();
  ATTR* mask_copy = ATTR_copy_without_paint(mask);
  EXPECT_TRUE(ATTR_is_fillmask(mask_copy));
  // The loop variable is a copy of each pointer, so the names outside still hold the old addresses
  // afterwards and must not be used again.
  for (ATTR* a : {s, bare, fill, mask, mask_copy}) ATTR_delete(&a);
}

TEST_F(PaintRefs, StrokeSetUpDashesThePipelineUntilTheCleanUp) {
  struct Capture {
    int closes = 0;
  };
  // The pieces of the stroked outline of a 10-unit line.
  auto pieces = [] {
    Capture cap;
    LWQ_ContourSetScale(1.0);
    // The callbacks take no captures, so the counter travels as the user pointer. One close
    // arrives for each finished piece of outline, which makes the number of closes the number of
    // pieces.
    LWQ_ContourBeginTransformed([](float, float, void*) {}, [](float, float, void*) {},
                                [](void* d) { ++static_cast<Capture*>(d)->closes; }, nullptr, &cap);
    LWQ_ContourMoveTo(0, 0);
    LWQ_ContourLineTo(10, 0);
    LWQ_ContourEndOpen();
    LWQ_ContourStroke(-1);
    return cap.closes;
  };
  STROKE* s = STROKE_new();
  s->width = 0.5f;
  s->cap = 0;
  s->dash = DASH_new(2);
  DASH_set_length(s->dash, 0, 1.0);
  DASH_set_length(s->dash, 1, 1.0);
  // 0.25 is half the stroke's width of 0.5. This undashed run gives the baseline of one piece.
  LWQ_ContourSetStroke(0.25, 0, 0, 4.0);
  const int plain = pieces();
  EXPECT_EQ(plain, 1);
  STROKE_setup(s, nullptr, nullptr, s->width, 0.01);
  // Dashes of 1 with gaps of 1 over a length of 10 begin at 0, 2, 4, 6 and 8, which makes five.
  // The check allows more, so an extra piece at the end of the line does not fail it.
  EXPECT_GE(pieces(), 5);  // a piece per dash
  STROKE_end();
  // The plain stroke is set exactly as before, so a different count could come only from dashes
  // that outlived the clean-up.
  LWQ_ContourSetStroke(0.25, 0, 0, 4.0);
  EXPECT_EQ(pieces(), plain);  // the next user strokes without the dashes
  STROKE_delete(&s);
}

TEST_F(PaintRefs, FittingToABoxGivesAVignettePaintItsGeometry) {
  ATTR* fill = FILLPAINT_new_with(Vignette(1, 1, true));
  ATTR_fit_vignettes(fill, nullptr);  // without a box: nothing to make
  EXPECT_EQ(ATTR_get_paint_ref(fill)->vignette, nullptr);
  // This local box hides the fixture's rectangle object of the same name within the test.
  const LWQ_FBox box = LWQ_BoxSet(0, 10, 0, 20);
  ATTR_fit_vignettes(fill, &box);
  const VIG* v = static_cast<const VIG*>(ATTR_get_paint_ref(fill)->vignette);
  ASSERT_NE(v, nullptr);
  EXPECT_NE(v, VIGPAI_of(ATTR_get_paint_ref(fill)->paint->paint)->geometry);  // a copy
  // The type is the one the helper gave the paint's geometry, so the copy carries it over while
  // the box supplies the extent.
  EXPECT_EQ(v->VigGeoType, 1);
  ATTR* solid = FILLPAINT_new_with(Solid(c, 1.0));
  // A solid has no geometry to place, so fitting must not leave a vignette on its reference.
  ATTR_fit_vignettes(solid, &box);
  EXPECT_EQ(ATTR_get_paint_ref(solid)->vignette, nullptr);
  ATTR_delete(&fill);
  ATTR_delete(&solid);
}
