// Soft masks as alpha vignettes: the background of luminosity masks, masks over a form's content
// as mask-object alpha vignettes (plain and inverted), and the inversion of internal images.
#include <gtest/gtest.h>

#include <vector>

#include "builder_kernel_test.h"
#include "builder_test_support.h"
#include "compositing/ict.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/ctdef.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"
#include "odlquorpdf_softmask.h"
#include "pdfdict.h"

namespace {

class OdlQuorPdfSoftMask : public BuilderPageTest {
 protected:
  OdlQuorPdfSoftMask() : BuilderPageTest("odlquorpdf-softmask", true) {}
  void Rect(ODL_TBase* c, double x, double y, double w, double h) { RenderRect(c, x, y, w, h); }
  uint32_t MaskForm() {
    VURO_Object* d = ParseDictText("<< /BBox [0 0 100 100] /Group << /S (Transparency) >> >>");
    ODL_TBase* body = nullptr;
    const uint32_t id = b->GblDefProc("odlduosoftmask", d, &body);
    if (body) {
      Rect(body, 10, 10, 50, 50);
      ODL_ConsumerRelease(body);
    }
    b->EndGblDefProc(id);
    VURO_Destruct(d);
    return id;
  }
  // The alpha vignette of the fill of a rectangle drawn under the mask.
  const ALFVIG* FillUnder(const SoftMask& mask) {
    b->SetSoftMask(&mask);
    Rect(b, 0, 0, 80, 80);
    SoftMask none{};
    b->SetSoftMask(&none);
    b->JobStructure(ODL_ENDPAGE, nullptr, 0);
    OBJ* page = DOC_get_current_page(KRN_current_document());
    OBJ* layer = page ? page->first_child : nullptr;
    OBJ* o = layer ? layer->first_child : nullptr;
    ATTR* a = o ? OBJ_find_attribute(o, &ATTR_is_fillpaint) : nullptr;
    return a ? static_cast<const ALFVIG*>(reinterpret_cast<FILLPAINT*>(a)->ref.alpha_vignette) : nullptr;
  }
};

}  // namespace

TEST(OdlQuorPdfSoftMaskValues, LuminosityBackgrounds) {
  struct Case {
    double c[4];
    double value;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, 1}, {{0, 0, 0, 1}, 0}, {{0.5, 0, 0, 0}, 0.85}, {{0, 0, 0, 0.99995}, 0}, {{0, 0, 0.0004, 0}, 1}};
  for (const Case& c : cases) EXPECT_NEAR(ODLQUORPDF_LuminosityBackground(c.c), c.value, 1e-12) << c.c[0];
}

TEST_F(OdlQuorPdfSoftMask, MaskOverTheFormsContent) {
  const uint32_t id = MaskForm();
  ASSERT_NE(id, 0u);
  SoftMask mask{};
  mask.type = 1;
  mask.group = id;
  const ALFVIG* alpha = FillUnder(mask);
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->vignette->VigGeoType, 22);
  EXPECT_NEAR(ALFVIG_start_opacity(alpha), 0, 1e-12);
  EXPECT_NEAR(ALFVIG_end_opacity(alpha), 1, 1e-12);
  EXPECT_TRUE(alpha->vignette->flags & VIG_LUMINOSITY);
  EXPECT_NEAR(alpha->vignette->background, 1, 1e-12);
  // The form keeps its content for later uses.
  EXPECT_NE(b->Procedures().EntryContent(id, nullptr), nullptr);
}

TEST_F(OdlQuorPdfSoftMask, InvertedAlphaMask) {
  const uint32_t id = MaskForm();
  SoftMask mask{};
  mask.type = 0;
  mask.group = id;
  mask.inverted = 1;
  const ALFVIG* alpha = FillUnder(mask);
  ASSERT_NE(alpha, nullptr);
  EXPECT_NEAR(ALFVIG_start_opacity(alpha), 1, 1e-12);
  EXPECT_NEAR(ALFVIG_end_opacity(alpha), 0, 1e-12);
  EXPECT_FALSE(alpha->vignette->flags & VIG_LUMINOSITY);
}

TEST_F(OdlQuorPdfSoftMask, InternalImagesInverted) {
  ICT_Image* image = ICT_new(2, 3, 72, 2, 3, 0, 8, nullptr, 1, 0);  // one grey plane
  ASSERT_NE(image, nullptr);
  const uint8_t row0[3] = {0, 100, 255}, row1[3] = {1, 2, 3};
  ASSERT_TRUE(ICT_put_byte_line(image, row0, 0, 1, 0));
  ASSERT_TRUE(ICT_put_byte_line(image, row1, 1, 1, 0));
  OBJ* def = CTDEF_new_from_image(image);
  ASSERT_NE(def, nullptr);
  EXPECT_TRUE(ODLQUORPDF_InvertImage(def));
  uint8_t out[3];
  ASSERT_TRUE(ICT_get_byte_line(CTDEF_get_image(def), 0, 1, 0, out));
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{255, 155, 0}));
  ASSERT_TRUE(ICT_get_byte_line(CTDEF_get_image(def), 1, 1, 0, out));
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{254, 253, 252}));
  EXPECT_FALSE(ODLQUORPDF_InvertImage(nullptr));
  OBJ_delete(&def);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}
