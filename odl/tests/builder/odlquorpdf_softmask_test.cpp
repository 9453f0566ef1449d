// Soft masks as alpha vignettes: the background of luminosity masks, masks over a form's content
// as mask-object alpha vignettes (plain and inverted), the inversion of internal images, and
// grey vignette masks of native files taken into the painted object's paint.
#include <gtest/gtest.h>

#include <vector>

#include "builder_kernel_test.h"
#include "builder_test_support.h"
#include "compositing/ict.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/paintattr.h"
#include "model/cntobj.h"
#include "model/ink.h"
#include "model/objbox.h"
#include "model/paint.h"
#include "model/quor_docobj.h"
#include "model/superclass.h"
#include "model/vigpai.h"
#include "tools/solid.h"
#include "odlquorpdf_image.h"
#include "odlquorpdf_softmask.h"
#include "pdfdict.h"

namespace {

class OdlQuorPdfSoftMask : public BuilderPageTest {
 protected:
  OdlQuorPdfSoftMask() : BuilderPageTest("odlquorpdf-softmask", true) {}
  void Rect(ODL_TBase* c, double x, double y, double w, double h) { RenderRect(c, x, y, w, h); }
  uint32_t MaskForm(const char* dict = "<< /BBox [0 0 100 100] /Group << /S (Transparency) >> >>") {
    VURO_Object* d = ParseDictText(dict);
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
  // The geometry frames the mask's own box (its top left, top right and bottom left corners),
  // so that the group is drawn where its content is, not squeezed onto a point.
  LWQ_FBox box{};
  BOX_get_bbox(&box, VIG_get_library_contents(alpha->vignette));
  ASSERT_LT(box.xmin, box.xmax);
  const LWQ_FPoint want[3] = {{box.xmin, box.ymax}, {box.xmax, box.ymax}, {box.xmin, box.ymin}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(alpha->vignette->p[i].x, want[i].x) << i;
    EXPECT_FLOAT_EQ(alpha->vignette->p[i].y, want[i].y) << i;
  }
}

// A mask form without a transparency group masks all the same.
TEST_F(OdlQuorPdfSoftMask, MaskFormWithoutGroup) {
  const uint32_t id = MaskForm("<< /BBox [0 0 100 100] >>");
  ASSERT_NE(id, 0u);
  SoftMask mask{};
  mask.type = 1;
  mask.group = id;
  const ALFVIG* alpha = FillUnder(mask);
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->vignette->VigGeoType, 22);
  EXPECT_TRUE(alpha->vignette->flags & VIG_LUMINOSITY);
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

namespace {

// Masks of native files whose form is one box filling its BBox, filled with a grey vignette:
// the painted object's paint takes the mask's opacities stop by stop.
class OdlQuorPdfVignetteMask : public OdlQuorPdfSoftMask {
 protected:
  void SetUp() override {
    OdlQuorPdfSoftMask::SetUp();
    b->SetNativeVersion(150);
    b->DefColorant(2, "process", "Cyan", nullptr);
  }
  // The next page, with its colorants and colour slot 1 at 100 % black again.
  void NextPage() {
    b->JobStructure(ODL_BEGINPAGE, nullptr, 0);
    b->DefColorant(1, "process", "Black", nullptr);
    b->DefColorant(2, "process", "Cyan", nullptr);
    const int32_t colorants[2] = {1, 0};
    const double values[1] = {100};
    b->SetColor(1, colorants, values);
  }
  // The form, its box's fill replaced by a two-stop vignette of the stops' black (and cyan).
  uint32_t VignetteForm(double black0, double black1, double cyan1 = 0) {
    VURO_Object* d = ParseDictText("<< /BBox [0 0 100 100] /Group << /S (Transparency) >> >>");
    ODL_TBase* body = nullptr;
    const uint32_t id = b->GblDefProc("odlduosoftmask", d, &body);
    if (body) {
      Rect(body, 0, 0, 100, 100);
      ODL_ConsumerRelease(body);
    }
    b->EndGblDefProc(id);
    VURO_Destruct(d);
    uint8_t exact = 0;
    OBJ* q = b->Procedures().EntryContent(id, &exact);
    EXPECT_TRUE(exact);
    OBJ* shape = q && OBJ_is_combi(q) ? q->first_child : q;
    ATTR* fill = shape ? OBJ_find_attribute(shape, &ATTR_is_fillpaint) : nullptr;
    if (!fill) {
      ADD_FAILURE() << "no fill in the mask";
      return id;
    }
    INK* black = b->ColorState().ColorantDocInk(1);
    INK* cyan = b->ColorState().ColorantDocInk(2);
    PAINT_HANDLE* first = SOLID_new_handle(black, black0);
    PAINT_HANDLE* last = SOLID_new_handle(black, black1);
    if (cyan1 > 0) SOLID_add_ink(last->paint, cyan, cyan1);
    PAINTREF& ref = reinterpret_cast<FILLPAINT*>(fill)->ref;
    PAI_handle_delete(&ref.paint);
    ref.paint = PAI_handle_new(VIGPAI_new_two_stops(first, last));
    PAI_handle_delete(&first);
    PAI_handle_delete(&last);
    if (!ref.vignette) ref.vignette = VIG_new();
    return id;
  }
  // The fill of a rectangle drawn under the mask: the mask's box, reaching grow millimetres
  // beyond it on the left (without: a smaller rectangle inside it).
  PAINTREF* FillUnderMask(uint32_t id, bool inverted, double growMm = 0) {
    SoftMask mask{};
    mask.type = 1;
    mask.group = id;
    mask.inverted = inverted ? 1 : 0;
    b->SetSoftMask(&mask);
    const double d = growMm * 72 / 25.4;
    if (growMm > 0)
      Rect(b, -d, 0, 100 + d, 100);
    else
      Rect(b, 10, 10, 50, 50);
    SoftMask none{};
    b->SetSoftMask(&none);
    b->JobStructure(ODL_ENDPAGE, nullptr, 0);
    OBJ* page = DOC_get_current_page(KRN_current_document());
    OBJ* layer = page ? page->first_child : nullptr;
    OBJ* o = layer ? layer->first_child : nullptr;
    ATTR* a = o ? OBJ_find_attribute(o, &ATTR_is_fillpaint) : nullptr;
    return a ? &reinterpret_cast<FILLPAINT*>(a)->ref : nullptr;
  }
};

}  // namespace

// A grey stop of 30 % black gives opacity 0.7 (0.3 inverted), 100 % black 0; the stops take the
// painted object's colour and the paint the mask's geometry.
TEST_F(OdlQuorPdfVignetteMask, GreyStopsBecomeTheOpacitiesOfTheObjectsColour) {
  for (const bool inverted : {false, true}) {
    SCOPED_TRACE(inverted);
    if (inverted) NextPage();
    const uint32_t id = VignetteForm(0.3, 1.0);
    PAINTREF* ref = FillUnderMask(id, inverted);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->alpha_vignette, nullptr);
    EXPECT_NE(ref->vignette, nullptr);
    PAINT* v = PAI_handle_vignette(ref->paint);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(VIGPAI_stop_count(v), 2);
    const double want[2] = {inverted ? 0.3 : 0.7, inverted ? 1.0 : 0.0};
    for (int i = 0; i < 2; ++i) {
      PAINT* stop = VIGPAI_stop_solid(v, i);
      ASSERT_NE(stop, nullptr);
      EXPECT_NEAR(SOLID_of(stop)->opacity, want[i], 1e-9) << i;
      ASSERT_EQ(SOLID_ink_count(stop), 1);
      EXPECT_TRUE(INK_process_index(SOLID_entry(stop, 0)->ink, 4));
      EXPECT_NEAR(SOLID_entry(stop, 0)->tint, 1, 1e-9);
    }
  }
}

// The route's conditions: a stop holding cyan, or a mask 0.2 mm short of the object, give the
// mask-object alpha vignette; 0.05 mm short still takes the vignette route. StopAlpha as a table.
TEST_F(OdlQuorPdfVignetteMask, ConditionsOfTheRoute) {
  struct Case {
    double cyan, growMm;
    bool vignette;
  };
  const Case cases[] = {{0.1, 0, false}, {0, 0.05, true}, {0, 0.2, false}};
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cyan << " " << c.growMm);
    if (!first) NextPage();
    first = false;
    const uint32_t id = VignetteForm(0.3, 1.0, c.cyan);
    PAINTREF* ref = FillUnderMask(id, false, c.growMm);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(PAI_handle_vignette(ref->paint) != nullptr, c.vignette);
    const ALFVIG* alpha = static_cast<const ALFVIG*>(ref->alpha_vignette);
    EXPECT_EQ(alpha != nullptr && alpha->vignette->VigGeoType == 22, !c.vignette);
  }
  NextPage();
  INK* black = b->ColorState().ColorantDocInk(1);
  INK* cyan = b->ColorState().ColorantDocInk(2);
  PAINT_HANDLE* grey = SOLID_new_handle(black, 0.25);
  PAINT_HANDLE* blank = PAI_new_solid_handle();
  PAINT_HANDLE* coloured = SOLID_new_handle(cyan, 0.1);
  double opacity = -1;
  EXPECT_TRUE(ODLQUORPDF_StopAlpha(grey->paint, false, &opacity));
  EXPECT_NEAR(opacity, 0.75, 1e-12);
  EXPECT_TRUE(ODLQUORPDF_StopAlpha(grey->paint, true, &opacity));
  EXPECT_NEAR(opacity, 0.25, 1e-12);
  EXPECT_TRUE(ODLQUORPDF_StopAlpha(blank->paint, false, &opacity));
  EXPECT_NEAR(opacity, 0, 1e-12);
  EXPECT_FALSE(ODLQUORPDF_StopAlpha(coloured->paint, false, &opacity));
  for (PAINT_HANDLE* h : {grey, blank, coloured}) PAI_handle_delete(&h);
}

// A target that is a vignette: of the mask's stops, the target's gradient takes the opacities
// stop by stop; of other stops, the mask's first and last opacities become an alpha vignette.
TEST_F(OdlQuorPdfVignetteMask, VignetteTargets) {
  const uint32_t id = VignetteForm(0.3, 1.0);
  OBJ* q = b->Procedures().EntryContent(id, nullptr);
  ASSERT_NE(q, nullptr);
  LWQ_FBox box{};
  BOX_get_tight_bbox(&box, q);
  OBJ* object = CNTOBJ_new_rectangle(box.xmin + 1, box.ymin + 1, 5, 5);
  SoftMask mask{};
  mask.type = 1;
  mask.group = id;
  b->SetSoftMask(&mask);
  INK* cyan = b->ColorState().ColorantDocInk(2);
  for (const int stops : {2, 3}) {
    SCOPED_TRACE(stops);
    PAINT_HANDLE* a = SOLID_new_handle(cyan, 0.2);
    PAINT_HANDLE* c = SOLID_new_handle(cyan, 0.8);
    PAINT* target = VIGPAI_new_two_stops(a, c);
    if (stops == 3) VIGPAI_append_stop(target, a);
    PAI_handle_delete(&a);
    PAI_handle_delete(&c);
    PAINTREF ref{};
    ref.paint = PAI_handle_new(target);
    ref.vignette = VIG_new();  // the mask's geometry
    ODLQUORPDF_AddSoftMask(b, &ref, object);
    PAINT* v = PAI_handle_vignette(ref.paint);
    ASSERT_NE(v, nullptr);
    if (stops == 2) {
      EXPECT_EQ(ref.alpha_vignette, nullptr);
      ASSERT_EQ(VIGPAI_stop_count(v), 2);
      EXPECT_NEAR(SOLID_of(VIGPAI_stop_solid(v, 0))->opacity, 0.7, 1e-9);
      EXPECT_NEAR(SOLID_of(VIGPAI_stop_solid(v, 1))->opacity, 0.0, 1e-9);
      EXPECT_EQ(SOLID_entry(VIGPAI_stop_solid(v, 0), 0)->ink, cyan);
    } else {
      const ALFVIG* alpha = static_cast<const ALFVIG*>(ref.alpha_vignette);
      ASSERT_NE(alpha, nullptr);
      EXPECT_NEAR(ALFVIG_start_opacity(alpha), 0.7, 1e-9);
      EXPECT_NEAR(ALFVIG_end_opacity(alpha), 0.0, 1e-9);
      EXPECT_EQ(VIGPAI_stop_count(v), 3);
      ALFVIG* owned = static_cast<ALFVIG*>(ref.alpha_vignette);
      ALFVIG_delete(&owned);
    }
    PAI_handle_delete(&ref.paint);
    if (ref.vignette) {
      VIG* g = static_cast<VIG*>(ref.vignette);
      VIG_delete(&g);
    }
  }
  SoftMask none{};
  b->SetSoftMask(&none);
  OBJ_delete(&object);
}

// A native (version 150) mask made of one grey internal image, its background K 1: the paint
// gets an image-based alpha vignette on the image, whose bytes are inverted once, framed by the
// image's placement.
TEST_F(OdlQuorPdfVignetteMask, OneGreyImageBecomesAnImageAlphaVignette) {
  VURO_Object* d = ParseDictText("<< /BBox [0 0 100 100] /Group << /S (Transparency) >> >>");
  ODL_TBase* body = nullptr;
  const uint32_t id = b->GblDefProc("odlduosoftmask", d, &body);
  VURO_Destruct(d);
  ASSERT_NE(body, nullptr);
  const uint8_t samples[6] = {0, 50, 100, 150, 200, 255};
  OfferedDataMode offered{2, 3, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  RequestedDataMode requested{};
  ImageHints hints{0, 0, 0, nullptr, nullptr};
  const double m[6] = {30, 0, 0, 20, 10, 10};
  ASSERT_EQ(body->ObjectImage(0, "", ODL_SINGLE_TONE, m, 1, 0, 0, &offered, &requested, &hints), ODL_AcceptImageAsIs);
  body->Binary(sizeof samples, samples);
  body->EndObjectImage();
  ODL_ConsumerRelease(body);
  b->EndGblDefProc(id);
  OBJ* q = b->Procedures().EntryContent(id, nullptr);
  ASSERT_NE(q, nullptr);
  OBJ* image = OBJ_is_ctobj(q) ? q : q->first_child;
  ASSERT_TRUE(image && OBJ_is_ctobj(image));
  OBJ* def = CTOBJ_of(image)->definition;
  ASSERT_TRUE(def && CTDEF_is_internal(def));

  SoftMask mask{};
  mask.type = 1;
  mask.group = id;
  mask.background[3] = 1;
  b->SetSoftMask(&mask);
  Rect(b, 10, 10, 30, 20);
  SoftMask none{};
  b->SetSoftMask(&none);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  OBJ* doc = DOC_get_current_page(KRN_current_document());
  OBJ* layer = doc ? doc->first_child : nullptr;
  OBJ* o = layer ? layer->first_child : nullptr;
  ATTR* a = o ? OBJ_find_attribute(o, &ATTR_is_fillpaint) : nullptr;
  ASSERT_NE(a, nullptr);
  const ALFVIG* alpha = static_cast<const ALFVIG*>(reinterpret_cast<FILLPAINT*>(a)->ref.alpha_vignette);
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->vignette->VigGeoType, 8);
  EXPECT_EQ(VIG_get_ct_definition(alpha->vignette), def);
  EXPECT_NEAR(ALFVIG_start_opacity(alpha), 0, 1e-12);
  EXPECT_NEAR(ALFVIG_end_opacity(alpha), 1, 1e-12);
  uint8_t row[3] = {};
  ASSERT_TRUE(ICT_get_byte_line(CTDEF_get_image(def), 0, 1, 0, row));
  EXPECT_EQ(std::vector<uint8_t>(row, row + 3), (std::vector<uint8_t>{255, 205, 155}));
  ASSERT_TRUE(ICT_get_byte_line(CTDEF_get_image(def), 1, 1, 0, row));
  EXPECT_EQ(std::vector<uint8_t>(row, row + 3), (std::vector<uint8_t>{105, 55, 0}));
  // The frame: the image's corners (0, H), (W, H) and (0, 0) through its placement.
  const LWQ_TMatrix& t = CTOBJ_of(image)->matrix;
  const double w = CTDEF_get_width_units(def) * 25.4 / CTDEF_of(def)->resolution;
  const double h = CTDEF_get_height_units(def) * 25.4 / CTDEF_of(def)->resolution;
  EXPECT_NEAR(alpha->vignette->p[1].x, t.a * w + t.c * h + t.tx, 1e-3);
  EXPECT_NEAR(alpha->vignette->p[1].y, t.b * w + t.d * h + t.ty, 1e-3);
  EXPECT_NEAR(alpha->vignette->p[2].x, t.tx, 1e-3);
  EXPECT_NEAR(alpha->vignette->p[2].y, t.ty, 1e-3);
}

// A mask form of the private "avig" class over one grey image: with the image in the document
// its pixels are inverted and become the image geometry; with the image in a file of its own,
// which cannot be inverted, the class gives no result and the mask is the form's content (a
// mask-object geometry), never an image geometry without an image.
TEST_F(OdlQuorPdfVignetteMask, TheAvigClassTakesOnlyAnImageItCanInvert) {
  for (const bool external : {false, true}) {
    SCOPED_TRACE(external);
    if (external) NextPage();
    VURO_Object* d = ParseDictText(
        "<< /BBox [0 0 100 100] /Group << /S (Transparency) >> /Private << /VornPNQuor (<< /class (AVIG) /param "
        "<< /FillPaintAttrAlphaVig << /VigGeoType 8 /AlfVigBeginValue 0 /AlfVigEndValue 1 >> >> >>) >> >>");
    ODL_TBase* body = nullptr;
    const uint32_t id = b->GblDefProc("odlduosoftmask", d, &body);
    VURO_Destruct(d);
    ASSERT_NE(body, nullptr);
    ASSERT_NE(b->Images(), nullptr);
    b->Images()->SetExternalFileName(external ? (folder / "avig-mask.ct").string() : std::string());
    const uint8_t samples[6] = {0, 50, 100, 150, 200, 255};
    OfferedDataMode offered{2, 3, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
    RequestedDataMode requested{};
    // A native stream keeps its images in the document unless they come from a master file.
    const std::string master = (folder / "avig-master.tif").string();
    ImageHints hints{0, 0, 0, external ? master.c_str() : nullptr, nullptr};
    const double m[6] = {30, 0, 0, 20, 10, 10};
    ASSERT_EQ(body->ObjectImage(0, "", ODL_SINGLE_TONE, m, 1, 0, 0, &offered, &requested, &hints), ODL_AcceptImageAsIs);
    body->Binary(sizeof samples, samples);
    body->EndObjectImage();
    ODL_ConsumerRelease(body);
    b->EndGblDefProc(id);
    b->Images()->SetExternalFileName(std::string());
    ASSERT_NE(b->Procedures().EntryPrivateDict(id), nullptr);
    OBJ* q = b->Procedures().EntryContent(id, nullptr);
    ASSERT_NE(q, nullptr);
    OBJ* image = OBJ_is_ctobj(q) ? q : q->first_child;
    ASSERT_TRUE(image && OBJ_is_ctobj(image));
    OBJ* def = CTOBJ_of(image)->definition;
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(CTDEF_is_internal(def) != 0, !external);

    SoftMask mask{};
    mask.type = 1;
    mask.group = id;
    b->SetSoftMask(&mask);
    Rect(b, 10, 10, 30, 20);
    SoftMask none{};
    b->SetSoftMask(&none);
    b->JobStructure(ODL_ENDPAGE, nullptr, 0);
    OBJ* page = DOC_get_current_page(KRN_current_document());
    OBJ* layer = page ? page->first_child : nullptr;
    OBJ* o = layer ? layer->first_child : nullptr;
    ATTR* a = o ? OBJ_find_attribute(o, &ATTR_is_fillpaint) : nullptr;
    ASSERT_NE(a, nullptr);
    const ALFVIG* alpha = static_cast<const ALFVIG*>(reinterpret_cast<FILLPAINT*>(a)->ref.alpha_vignette);
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(alpha->vignette, nullptr);
    if (!external) {
      EXPECT_EQ(alpha->vignette->VigGeoType, 8);
      EXPECT_EQ(VIG_get_ct_definition(alpha->vignette), def);
      uint8_t row[3] = {};
      ASSERT_TRUE(ICT_get_byte_line(CTDEF_get_image(def), 0, 1, 0, row));
      EXPECT_EQ(std::vector<uint8_t>(row, row + 3), (std::vector<uint8_t>{255, 205, 155}));
    } else {
      EXPECT_EQ(alpha->vignette->VigGeoType, 22);
      EXPECT_EQ(VIG_get_ct_definition(alpha->vignette), nullptr);
    }
  }
}
