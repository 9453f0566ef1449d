// The private paint attributes: opacities, paint and alpha vignette geometries, width vignettes
// and dashes of strokes, runarounds, warp grids, and the transparency-group dictionary.
#include <gtest/gtest.h>

#include <string>

#include "builder_kernel_test.h"
#include "builder_test_support.h"
#include "compositing/warppoint.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/paintattr.h"
#include "odlquorpdf_paintattr.h"
#include "odlquorpdf_proc.h"
#include "pdfdict.h"
#include "vuro/array_baseclass.h"

namespace {

void PutBoolean(VURO_Object* dict, const char* key, int32_t value) {
  ASSERT_EQ(VURO_DiPutStringKey(dict, &value, kVURO_Boolean, key), 0);
}

class OdlQuorPdfPaintAttr : public BuilderPageTest {
 protected:
  OdlQuorPdfPaintAttr() : BuilderPageTest("odlquorpdf-paintattr", false) {}
  void TearDown() override {
    b->JobStructure(ODL_ENDPAGE, nullptr, 0);
    BuilderPageTest::TearDown();
  }
  // A parsed dictionary, freed with the fixture's scope by its accessor.
  DictAccess Dict(const char* text) {
    VURO_Object* d = ParseDictText(text);
    EXPECT_NE(d, nullptr) << text;
    return DictAccess(d, true);
  }
};

}  // namespace

TEST_F(OdlQuorPdfPaintAttr, FillOpacityAloneChangesNothingElse) {
  PAINTREF ref{};
  ref.opacity = 1;
  DictAccess d = Dict("<< /FillPaintAttrAlphaSolid 0.5 >>");
  EXPECT_TRUE(ODLQUORPDF_ApplyPaintAttributes(&ref, nullptr, d.Object()));
  EXPECT_FLOAT_EQ(ref.opacity, 0.5f);
  EXPECT_EQ(ref.vignette, nullptr);
  EXPECT_EQ(ref.alpha_vignette, nullptr);
  // A value of another kind counts as absent; the stroke prefix is not the fill's.
  DictAccess e = Dict("<< /FillPaintAttrAlphaSolid (x) /StrokePaintAttrAlphaSolid 0.2 >>");
  EXPECT_TRUE(ODLQUORPDF_ApplyPaintAttributes(&ref, nullptr, e.Object()));
  EXPECT_FLOAT_EQ(ref.opacity, 0.5f);
}

TEST_F(OdlQuorPdfPaintAttr, VignettesOfPaints) {
  PAINTREF ref{};
  ref.opacity = 1;
  DictAccess d = Dict(
      "<< /FillPaintAttrPaintGeo << /VigGeoType 3 /VigGeoX0 1 /VigGeoY0 2.5 /VigGeoX3 7 /VigGeoNoise 0.25 >> "
      "/FillPaintAttrAlphaVig << /VigGeoType 4 /AlfVigBeginValue 0.2 /AlfVigEndValue 1 /VigGeoX1 9 >> >>");
  EXPECT_TRUE(ODLQUORPDF_ApplyPaintAttributes(&ref, nullptr, d.Object()));
  const VIG* geo = static_cast<const VIG*>(ref.vignette);
  ASSERT_NE(geo, nullptr);
  EXPECT_EQ(geo->VigGeoType, 3);
  EXPECT_FLOAT_EQ(geo->p[0].x, 1);
  EXPECT_FLOAT_EQ(geo->p[0].y, 2.5f);
  EXPECT_FLOAT_EQ(geo->p[3].x, 7);
  EXPECT_DOUBLE_EQ(geo->VigGeoNoise, 0.25);
  ALFVIG* alpha = static_cast<ALFVIG*>(ref.alpha_vignette);
  ASSERT_NE(alpha, nullptr);
  EXPECT_NEAR(ALFVIG_start_opacity(alpha), 0.2, 1e-9);
  EXPECT_NEAR(ALFVIG_end_opacity(alpha), 1, 1e-9);
  EXPECT_EQ(alpha->vignette->VigGeoType, 4);
  EXPECT_FLOAT_EQ(alpha->vignette->p[1].x, 9);
  // Type 22 leaves the alpha vignette as it is.
  DictAccess soft = Dict("<< /FillPaintAttrAlphaVig << /VigGeoType 22 /AlfVigBeginValue 0.9 >> >>");
  ODLQUORPDF_ApplyPaintAttributes(&ref, nullptr, soft.Object());
  EXPECT_NEAR(ALFVIG_start_opacity(alpha), 0.2, 1e-9);
  // An empty entry: the alpha vignette follows the paint's geometry, unless it is image-based.
  DictAccess empty = Dict("<< /FillPaintAttrAlphaVig << >> >>");
  ODLQUORPDF_ApplyPaintAttributes(&ref, nullptr, empty.Object());
  EXPECT_EQ(alpha->vignette->VigGeoType, 3);
  alpha->vignette->VigGeoType = 8;
  alpha->vignette->p[0].x = 42;
  ODLQUORPDF_ApplyPaintAttributes(&ref, nullptr, empty.Object());
  EXPECT_EQ(alpha->vignette->VigGeoType, 8);
  EXPECT_FLOAT_EQ(alpha->vignette->p[0].x, 42);
  ALFVIG_delete(&alpha);
  VIG* v = static_cast<VIG*>(ref.vignette);
  VIG_delete(&v);
}

TEST_F(OdlQuorPdfPaintAttr, StrokeWidthVignettesAndDashes) {
  STROKE stroke;
  STROKE_init(&stroke);
  stroke.dash = DASH_new(3);
  for (int i = 0; i < 3; ++i) DASH_set_length(stroke.dash, i, i + 1);
  PAINTREF ref{};
  ref.opacity = 1;
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"<< /StrokePaintAttrDash << /DashLength_0 4 /DashLength_2 6.5 /DashLength_3 9 /DashBeginOffset 2 >> >>", true},
      {"<< /StrokePaintAttrDash << /DashAutoAdapt 1 /DashAutoAdaptVersion 1 >> >>", true},
      {"<< /StrokePaintAttrDash << /DashAutoAdapt 1 /DashEndOffset 0.5 >> >>", false},
  };
  for (const Case& c : cases) {
    DictAccess d = Dict(c.text);
    EXPECT_EQ(ODLQUORPDF_ApplyPaintAttributes(&ref, &stroke, d.Object()), c.ok) << c.text;
  }
  ASSERT_NE(stroke.dash, nullptr);
  EXPECT_FLOAT_EQ(stroke.dash->lengths[0], 4);
  EXPECT_FLOAT_EQ(stroke.dash->lengths[1], 2);
  EXPECT_FLOAT_EQ(stroke.dash->lengths[2], 6.5f);
  EXPECT_FLOAT_EQ(stroke.dash->begin_offset, 2);   // an integer read as a real
  EXPECT_FLOAT_EQ(stroke.dash->end_offset, 0.5f);  // what the failing case read stays
  EXPECT_EQ(stroke.dash->auto_adapt, 1);
  // A stroke mask's keys; the width vignette's factors and geometry.
  DictAccess w = Dict("<< /StrokeMaskAttrWidthVig << /AlfVigBeginValue 0.5 /AlfVigEndValue 2 /VigGeoType 1 >> >>");
  EXPECT_TRUE(ODLQUORPDF_ApplyPaintAttributes(nullptr, &stroke, w.Object()));
  ALFVIG* width = static_cast<ALFVIG*>(stroke.width_vignette);
  ASSERT_NE(width, nullptr);
  EXPECT_NEAR(ALFVIG_start_opacity(width), 0.5, 1e-9);
  EXPECT_NEAR(ALFVIG_end_opacity(width), 2, 1e-9);
  EXPECT_EQ(width->vignette->VigGeoType, 1);
  STROKE_release(&stroke);
}

TEST_F(OdlQuorPdfPaintAttr, RunaroundsAndWarpGrids) {
  KernelMessages messages;
  DictAccess none = Dict("<< /Other 1 >>");
  EXPECT_EQ(ODLQUORPDF_ReadRunaround(none.Object()), nullptr);
  DictAccess r = Dict("<< /Runaround << /Type 2 /Distance 1 /AlphaValue 7.9 >> >>");
  PutBoolean(r.SubDict("Runaround").Object(), "Alpha", 1);  // a boolean read as an integer
  ATTR* a = ODLQUORPDF_ReadRunaround(r.Object());
  ASSERT_NE(a, nullptr);
  const RUNAROUND* run = reinterpret_cast<const RUNAROUND*>(a);
  EXPECT_EQ(run->Type, 2);
  EXPECT_DOUBLE_EQ(run->Distance, 1);
  EXPECT_EQ(run->Alpha, 1);
  EXPECT_EQ(run->AlphaValue, 7);  // a real cut toward zero
  ATTR_delete(&a);

  DictAccess g = Dict(
      "<< /Version 2 /ID 5 /StepSize 0.5 /Repeating 1 /SourceGrid [2 2 0 0 10 0 0 10 10 10] "
      "/DestinationGrid [2 2 0 0 11 0 0 12] >>");
  VGRID* grid = ODLQUORPDF_ReadWarpGrid(job->builder, g.Object());
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(messages.Count("Unsupported VGrid version"), 1);
  EXPECT_EQ(grid->id, 5);
  EXPECT_EQ(grid->periodic, 1);
  EXPECT_EQ(grid->source_columns, 2);
  EXPECT_EQ(grid->source_rows, 2);
  EXPECT_FLOAT_EQ(grid->source[3].x, 10);
  EXPECT_FLOAT_EQ(grid->source[3].y, 10);
  // Points the array does not hold read 0.
  EXPECT_FLOAT_EQ(grid->destination[3].x, 0);
  EXPECT_FLOAT_EQ(grid->destination[2].y, 12);
  VGRID_delete(&grid);
  // A grid whose counts ask for more points than a grid may hold is refused.
  DictAccess huge = Dict("<< /Version 1 /SourceGrid [100000 100000] >>");
  EXPECT_EQ(ODLQUORPDF_ReadWarpGrid(job->builder, huge.Object()), nullptr);
  EXPECT_TRUE(messages.Has("VGrid of more than"));
}

TEST_F(OdlQuorPdfPaintAttr, TransparencyGroups) {
  struct Case {
    const char* text;
    int isolated, knockout;  // booleans put beside the text (-1: none)
    uint8_t isolatedOut, knockoutOut, grey;
  };
  const Case cases[] = {
      {"<< /S (Transparency) /CS (DeviceGray) >>", 1, 0, 1, 0, 1},
      {"<< /I 1 /CS (DeviceRGB) >>", -1, 1, 0, 1, 0},  // an integer is not a boolean
      {"<< >>", -1, -1, 0, 0, 0},
      // Any subtype is taken as a transparency group.
      {"<< /S (Other) /CS (DeviceGray) >>", 1, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    DictAccess d = Dict(c.text);
    if (c.isolated >= 0) PutBoolean(d.Object(), "I", c.isolated);
    if (c.knockout >= 0) PutBoolean(d.Object(), "K", c.knockout);
    uint8_t attributes[3] = {9, 9, 9};
    EXPECT_TRUE(ODLQUORPDF_ReadTransparencyGroup(job->builder, d.Object(), attributes)) << c.text;
    EXPECT_EQ(attributes[0], c.isolatedOut) << c.text;
    EXPECT_EQ(attributes[1], c.knockoutOut) << c.text;
    EXPECT_EQ(attributes[2], c.grey) << c.text;
  }
}
