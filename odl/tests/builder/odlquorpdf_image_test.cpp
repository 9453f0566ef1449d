// The builder's image handler: the settings of the options, the request limit, the first-offer
// size, the type answers, the re-use IDs of masks, the hand-over of multi-plane bitmaps from the
// external feeder to the internal one, and the data counts of Binary and EndObject.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder_kernel_test.h"
#include "builder_test_support.h"
#include <algorithm>
#include <cmath>

#include "compositing/ict.h"
#include "compositing/micm.h"
#include "compositing/compo.h"
#include "compositing/visu.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ink.h"
#include "model/ptra.h"
#include "tools/dcache.h"
#include "tools/objrender.h"
#include "tools/render.h"
#include "tools/seprec.h"
#include "libgro/ctlp.h"
#include "odlquorpdf_image.h"

namespace {

class OdlQuorPdfImage : public BuilderJobTest {
 protected:
  OdlQuorPdfImage() : BuilderJobTest("image") {}
  void SetUp() override {
    BuilderJobTest::SetUp();
    // Stream points to millimetres, as on a page.
    double device[6];
    job->builder->DefaultDeviceMatrix(device);
    job->builder->SetMatrix(device);
  }
  // The image matrix takes a pixel into user space: 3 x 2 pixels of it cover 1 x 0.5 inch.
  const double matrix[6] = {24, 0, 0, 18, 0, 0};
};

TEST_F(OdlQuorPdfImage, SettingsFollowTheOptions) {
  ODLQUORPDF_Options o{};
  auto s = ODLQUORPDF_ImageSettingsFrom(o);
  EXPECT_TRUE(s.native);
  EXPECT_FALSE(s.negotiation);
  EXPECT_EQ(s.internalPreference, 1);
  EXPECT_EQ(s.finalResolution, 0);
  o.noNative = 2;
  o.subsampleFinal = 300;
  o.imgNameStyle = 2;
  o.preferInternalCt = 1;
  o.keepExternal = 1;
  s = ODLQUORPDF_ImageSettingsFrom(o);
  EXPECT_FALSE(s.native);
  EXPECT_TRUE(s.negotiation);
  EXPECT_EQ(s.internalPreference, 1);
  EXPECT_EQ(s.finalResolution, 300);
  EXPECT_EQ(s.nameStyle, 2);
  o.keepExternal = 0;
  s = ODLQUORPDF_ImageSettingsFrom(o);
  EXPECT_EQ(s.internalPreference, 2);
  EXPECT_TRUE(s.nameIsMaster);
  o.noNative = 1;
  s = ODLQUORPDF_ImageSettingsFrom(o);
  EXPECT_EQ(s.finalResolution, 0);
}

// An internal image of a whole offer; data counts of too much and too little data.
TEST_F(OdlQuorPdfImage, InternalImageAndDataCounts) {
  ImageObjectHandler h(job->builder);
  OfferedDataMode offered{2, 3, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  RequestedDataMode requested{};
  ASSERT_EQ(h.ObjectImage(0, "a", ODL_SINGLE_TONE, matrix, 1, 0, 0, &offered, &requested, nullptr),
            ODL_AcceptImageAsIs);
  EXPECT_TRUE(h.IsOpen());
  EXPECT_TRUE(h.UsesInternal());
  EXPECT_EQ(h.Expected(), 6);
  const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
  h.Binary(4, data.data());
  EXPECT_EQ(h.Expected(), 2);
  testing::internal::CaptureStdout();
  h.Binary(4, data.data() + 4);
  h.EndObject();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "2 bytes sent too much\n");
  ICT_Image* image = h.TakeImage();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(ICT_get_hsize(image), 254000);
  EXPECT_EQ(ICT_get_vsize(image), 127000);
  uint8_t line[3];
  ASSERT_TRUE(ICT_get_byte_line(image, 1, 1, 0, line));
  EXPECT_EQ(line[2], 6);
  ICT_delete(&image);

  ASSERT_EQ(h.ObjectImage(0, "b", ODL_SINGLE_TONE, matrix, 1, 0, 0, &offered, &requested, nullptr),
            ODL_AcceptImageAsIs);
  h.Binary(2, data.data());
  testing::internal::CaptureStdout();
  h.EndObject();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "4 bytes still open\n");
  EXPECT_EQ(h.TakeImage(), nullptr);
}

// The first offer's size is asked for again; 200 requests end the negotiation; indexed images
// are asked to change their type.
TEST_F(OdlQuorPdfImage, NegotiationAnswers) {
  ImageObjectHandler h(job->builder);
  OfferedDataMode offered{4, 4, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  RequestedDataMode requested{};
  EXPECT_EQ(h.ObjectImage(0, "", ODL_INDEXED, matrix, 1, 0, 0, &offered, &requested, nullptr),
            ODL_RequestImageTypeChange);
  ASSERT_EQ(h.ObjectImage(0, "", ODL_SINGLE_TONE, matrix, 1, 0, 0, &offered, &requested, nullptr), ODL_AcceptImageAsIs);
  h.EndObject();
  ICT_Image* image = h.TakeImage();
  ICT_delete(&image);
  // A first offer, then another size: the first size is asked for.
  OfferedDataMode small = offered;
  small.rows = 2;
  EXPECT_EQ(h.ObjectImage(0, "", ODL_SINGLE_TONE, matrix, 1, 0, 0, &offered, &requested, nullptr), ODL_AcceptImageAsIs);
  h.EndObject();
  image = h.TakeImage();
  ICT_delete(&image);
  requested = {};
  EXPECT_EQ(h.ObjectImage(0, "", ODL_SINGLE_TONE, matrix, 1, 1, 0, &small, &requested, nullptr),
            ODL_RequestSubOrSuperSampling);
  EXPECT_EQ(requested.rows, 4u);
  EXPECT_EQ(requested.columns, 4u);
  EXPECT_EQ(h.ObjectImage(0, "", ODL_SINGLE_TONE, matrix, 1, 2, 0, &small, nullptr, nullptr), ODL_RefuseImage);
  EXPECT_EQ(h.ObjectImage(0, "", ODL_SINGLE_TONE, matrix, 1, 200, 0, &offered, &requested, nullptr), ODL_RefuseImage);
}

// Masks that may be used again are registered under IDs from 1; a repeat of an ID needs no data.
TEST_F(OdlQuorPdfImage, MaskReuseIds) {
  ImageObjectHandler h(job->builder);
  OfferedDataMode offered{1, 8, 1, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  RequestedDataMode requested{};
  ImageHints hints{0, 0, 2, nullptr, nullptr};
  EXPECT_EQ(h.ObjectImage(0, "", ODL_IMAGE_MASK, matrix, 1, 0, 0, &offered, &requested, &hints), 1);
  EXPECT_EQ(h.ReuseMode(), 3);
  const uint8_t bits = 0xA5;
  h.Binary(1, &bits);
  h.EndObject();
  ICT_Image* image = h.TakeImage();
  ASSERT_NE(image, nullptr);
  ICT_delete(&image);
  hints.reuse = 1;
  EXPECT_EQ(h.ObjectImage(0, "", ODL_IMAGE_MASK, matrix, 1, 0, 0, &offered, &requested, &hints), ODL_AcceptImageAsIs);
  h.EndObject();
  hints.reuse = 0;
  EXPECT_EQ(h.ObjectImage(0, "", ODL_IMAGE_MASK, matrix, 1, 0, 0, &offered, &requested, &hints), 2);
  h.EndObject();
  EXPECT_EQ(h.ObjectImage(1, "", ODL_IMAGE_MASK, matrix, 1, 0, 0, &offered, &requested, &hints), ODL_RefuseImage);
  EXPECT_FALSE(h.IsOpen());
  h.Reset();
  EXPECT_EQ(h.ObjectImage(0, "", ODL_IMAGE_MASK, matrix, 1, 0, 0, &offered, &requested, &hints), 1);
}

// With a file to write and the external route chosen, an 8-bit image goes to the CT file and a
// two-plane bitmap is handed over to the internal feeder after one organisation request.
TEST_F(OdlQuorPdfImage, ExternalFileAndHandOver) {
  EnvScope all({{"ODLQUORPDF_ALLEXTERNAL", "1"}});
  const int32_t two = 2;
  job->builder->Option("NONATIVE", &two, kVURO_Integer);
  ImageObjectHandler h(job->builder);
  ASSERT_TRUE(h.Settings().allExternal);
  const std::string path = (folder / "ext.ct").string();
  h.SetExternalFileName(path);
  OfferedDataMode offered{2, 2, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  RequestedDataMode requested{};
  ASSERT_EQ(h.ObjectImage(0, "", ODL_SINGLE_TONE, matrix, 1, 0, 0, &offered, &requested, nullptr), ODL_AcceptImageAsIs);
  EXPECT_FALSE(h.UsesInternal());
  const uint8_t data[4] = {10, 20, 30, 40};
  h.Binary(4, data);
  h.EndObject();
  EXPECT_EQ(h.LastFile(), path);
  int32_t columns = 0, colours = 0;
  ASSERT_EQ(ct_lp_open(path.c_str(), &columns, &colours, 1), 2);
  uint8_t line[2];
  ASSERT_EQ(ct_lp_read_line(line, 2), 0);
  ASSERT_EQ(ct_lp_read_line(line, 2), 0);
  EXPECT_EQ(line[1], 40);
  ct_lp_close();

  OfferedDataMode bitmap{2, 8, 1, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  requested = {};
  EXPECT_EQ(h.ObjectImage(0, "", ODL_SINGLE_TONE, matrix, 2, 0, 0, &bitmap, &requested, nullptr),
            ODL_RequestDataOrganisationChange);
  EXPECT_EQ(requested.organisation, ODL_PLANE_INTERLEAVED);
  // Offered pixel by pixel again: the internal feeder takes it over and asks for planes itself.
  EXPECT_EQ(h.ObjectImage(0, "", ODL_SINGLE_TONE, matrix, 2, 1, 0, &bitmap, &requested, nullptr),
            ODL_RequestDataOrganisationChange);
  EXPECT_TRUE(h.UsesInternal());
  bitmap.organisation = ODL_PLANE_INTERLEAVED;
  EXPECT_EQ(h.ObjectImage(0, "", ODL_SINGLE_TONE, matrix, 2, 2, 0, &bitmap, &requested, nullptr), ODL_AcceptImageAsIs);
  const uint8_t planes[4] = {0x80, 0x01, 0xFF, 0x00};
  h.Binary(4, planes);
  h.EndObject();
  ICT_Image* image = h.TakeImage();
  ASSERT_NE(image, nullptr);
  uint8_t bits = 0;
  ASSERT_TRUE(ICT_get_bit_line(image, 1, 1, &bits));
  EXPECT_EQ(bits, 0x01);
  ASSERT_TRUE(ICT_get_bit_line(image, 0, 2, &bits));
  EXPECT_EQ(bits, 0xFF);
  ICT_delete(&image);
}

}  // namespace

// Placement: the size and matrices of an image from its image matrix and the transformation.
TEST(OdlQuorPdfPlacement, SizesAndMatricesFollowTheImageMatrixAndTheHints) {
  const double ctm[6] = {0.5, 0, 0, -0.5, 10, 200};
  const double image[6] = {2, 0, 0, 3, 4, 6};
  ODLQUORPDF_Placement p = ODLQUORPDF_ComputePlacement(ctm, image, 10, 20, 0, 0, 0);
  EXPECT_DOUBLE_EQ(p.hsize, 20);  // 20 columns of 1 mm
  EXPECT_DOUBLE_EQ(p.vsize, 15);  // 10 rows of 1.5 mm
  const double wantP[6] = {12, 197, 1, 0, 0, -1};
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(p.p[i], wantP[i]) << i;
  // Q takes a pixel to the definition's millimetres: (column, row) -> (column, 1.5 row).
  EXPECT_DOUBLE_EQ(p.q[0], 1);
  EXPECT_DOUBLE_EQ(p.q[3], 1.5);
  EXPECT_NEAR(p.q[4], 0, 1e-12);
  EXPECT_NEAR(p.q[5], 0, 1e-12);

  // A scale within the tolerance of the hinted size is taken as the hinted size.
  const double mm[6] = {25.4 + 5e-8, 0, 0, 25.4, 0, 0};
  const double unit[6] = {1, 0, 0, 1, 0, 0};
  p = ODLQUORPDF_ComputePlacement(mm, unit, 1, 1, 1000, 1000, 0);
  EXPECT_DOUBLE_EQ(p.hsize, 25.4);
  EXPECT_NEAR(p.p[2], 1, 1e-12);
  EXPECT_NEAR(p.p[5], 1, 1e-12);
}

// A CMYK image of the stream becomes a CT object of the page whose pixels the kernel's renderer
// puts on the four process plates.
class OdlQuorPdfImagePlacement : public BuilderPageTest {
 protected:
  OdlQuorPdfImagePlacement() : BuilderPageTest("odlquorpdf-image-placement", true) {}
  void SetUp() override {
    BuilderPageTest::SetUp();
    SEP_rebuild();
    MICM_reset();
    RENDER_init();
    RENDER_install_draw_operations();
    DCACHE_install();
  }
  void TearDown() override {
    RENDER_reset_for_tests();
    MICM_reset();
    BuilderPageTest::TearDown();
  }
};

// With external, the image goes to that native CT file.
void PlaceAndRenderCmyk(ODL_TQUORPDF* b, const std::string& external);

TEST_F(OdlQuorPdfImagePlacement, ACmykImageRendersItsPixelsOnTheProcessPlates) { PlaceAndRenderCmyk(b, ""); }

void PlaceAndRenderCmyk(ODL_TQUORPDF* b, const std::string& external) {
  const char* const names[4] = {"Cyan", "Magenta", "Yellow", "Black"};
  for (int32_t k = 1; k <= 4; ++k) {
    b->DefColorant(k, "process", names[k - 1], nullptr);
    const int32_t colorants[2] = {k, 0};
    const double values[1] = {100};
    b->SetColor(k, colorants, values);
  }
  constexpr int kRows = 4, kColumns = 6;
  auto value = [](int plane, int row, int column) { return uint8_t(30 + 40 * plane + 9 * row + 5 * column); };
  std::vector<uint8_t> data;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c)
      for (int p = 0; p < 4; ++p) data.push_back(value(p, r, c));
  // Pixels of 7.2 points (2.54 mm), the image's corner at (72, 72) points.
  const double image[6] = {7.2, 0, 0, 7.2, 72, 72};
  OfferedDataMode offered{kRows, kColumns, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  RequestedDataMode requested{};
  ASSERT_NE(b->Images(), nullptr);
  b->Images()->SetExternalFileName(external);
  ASSERT_EQ(b->ObjectImage(0, "cmyk", ODL_SINGLE_TONE, image, 4, 0, 0, &offered, &requested, nullptr),
            ODL_AcceptImageAsIs);
  EXPECT_EQ(b->Images()->UsesInternal(), external.empty());
  b->Binary(int64_t(data.size()), data.data());
  b->EndObjectImage();
  EXPECT_EQ(b->Images()->LastFile(), external);
  OBJ* o = b->Images()->LastPlaced();
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(OBJ_is_ctobj(o));
  EXPECT_NEAR(b->Images()->Placement().hsize, kColumns * 2.54, 1e-9);
  EXPECT_NEAR(b->Images()->Placement().vsize, kRows * 2.54, 1e-9);

  // The centre of each pixel on the page, through the stream's own matrices.
  const double* ctm = b->GetMatrix();
  auto page = [&](double x, double y, double out[2]) {
    out[0] = x * ctm[0] + y * ctm[2] + ctm[4];
    out[1] = x * ctm[1] + y * ctm[3] + ctm[5];
  };
  constexpr double kScale = 10 / 2.54;  // ten device pixels an image pixel
  double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
  for (double cx : {0.0, 1.0})
    for (double cy : {0.0, 1.0}) {
      double at[2];
      page(72 + cx * kColumns * 7.2, 72 + cy * kRows * 7.2, at);
      for (int i = 0; i < 2; ++i) {
        lo[i] = std::min(lo[i], at[i] * kScale);
        hi[i] = std::max(hi[i], at[i] * kScale);
      }
    }
  const int x0 = int(std::floor(lo[0])) - 4, x1 = int(std::ceil(hi[0])) + 4;
  const int y0 = int(std::floor(lo[1])) - 4, y1 = int(std::ceil(hi[1])) + 4;
  const int mode = SEP_get_mode(), n = SEP_count_mode(mode);
  PBUF* buffer = PBUF_new_alpha(y0, y1, x0, x1, n);
  PBUF_clear(buffer);
  {
    RENDER_SCOPE scope;
    const LWQ_TMatrix m{0, 0, kScale, 0, 0, kScale};
    COMPO_set_matrix(&m);
    COMPO_set_cache_level(-1);
    RENDER_set_paint_filter(1);
    RENDER_set_composite_buffer(buffer, nullptr, 1);
    RENDER_object(o);
    RENDER_flush();
  }
  int found = 0;
  for (int i = 0; i < n; ++i) {
    SEP_RECORD* s = SEP_get(i, mode);
    INK* ink = s->own_ink ? s->own_ink : static_cast<INK*>(PTRA_get(s->inks, 0));
    int plane = -1;
    for (int k = 0; k < 4; ++k)
      if (INK_process_index(ink, k + 1)) plane = k;
    if (plane < 0) continue;
    ++found;
    SCOPED_TRACE(names[plane]);
    const uint8_t* samples = PBUF_plane(buffer, i);
    int wrong = 0;
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) {
        double at[2];
        page(72 + (c + 0.5) * 7.2, 72 + (r + 0.5) * 7.2, at);
        const int x = int(std::floor(at[0] * kScale)), y = int(std::floor(at[1] * kScale));
        const int got = samples[size_t(y - y0) * size_t(x1 - x0) + size_t(x - x0)];
        if (std::abs(got - value(plane, r, c)) > 1 && wrong++ < 4)
          ADD_FAILURE() << "pixel " << r << "," << c << ": " << got << " for " << int(value(plane, r, c));
      }
    EXPECT_EQ(wrong, 0);
    // Outside the image the plate stays empty.
    EXPECT_EQ(samples[0], 0);
  }
  EXPECT_EQ(found, 4);
  PBUF_free(&buffer);
}

// Calls f with the colorants and values of a colour, each list ended by 0 as the stream has them.
template <typename F>
void WithColour(std::vector<int32_t> colorants, std::vector<double> values, F f) {
  colorants.push_back(0);
  values.push_back(0);
  f(colorants.data(), values.data());
}

// Indexed images become single tones or two-colour masks over their colours, or are asked to
// change their type.
TEST_F(OdlQuorPdfImage, IndexedImagesMapOntoTheirColours) {
  ODL_TQUORPDF* b = job->builder;
  b->DefColorant(1, "normal", "Gold", nullptr);
  b->DefColorant(2, "process", "Cyan", nullptr);
  auto define = [&](int32_t number, std::vector<int32_t> colorants, std::vector<double> values) {
    WithColour(colorants, values, [&](const int32_t* c, const double* v) { b->DefColor(number, c, v); });
  };
  auto offer = [&](uint32_t bits) {
    ImageObjectHandler h(b);
    OfferedDataMode offered{2, 8, bits, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
    RequestedDataMode requested{};
    const int32_t answer = h.ObjectImage(0, "", ODL_INDEXED, matrix, 1, 0, 0, &offered, &requested, nullptr);
    return std::vector<int32_t>{answer, h.ImageType(), h.Inverted() ? 1 : 0, h.TwoColour() ? 1 : 0};
  };
  // White then the spot: a single tone of the spot; the other way round an inverted one.
  define(1, {1}, {0});
  define(2, {1}, {100});
  EXPECT_EQ(offer(1), (std::vector<int32_t>{ODL_AcceptImageAsIs, ODL_SINGLE_TONE, 0, 0}));
  int32_t colorants[130];
  double values[130];
  ASSERT_TRUE(b->GetColorComponents(1, colorants, values));
  EXPECT_EQ(colorants[0], 1);
  EXPECT_DOUBLE_EQ(values[0], 100);
  define(1, {1}, {100});
  define(2, {1}, {0});
  EXPECT_EQ(offer(1), (std::vector<int32_t>{ODL_AcceptImageAsIs, ODL_SINGLE_TONE, 1, 0}));
  // Two inks: a two-colour mask (accepted under the ID of its re-use), the set bits in colour 2
  // (slot 1), the others in colour 1.
  define(1, {2}, {40});
  define(2, {1}, {100});
  EXPECT_EQ(offer(1), (std::vector<int32_t>{1, ODL_IMAGE_MASK, 0, 1}));
  ASSERT_TRUE(b->GetColorComponents(2, colorants, values));
  EXPECT_EQ(colorants[0], 2);
  EXPECT_DOUBLE_EQ(values[0], 40);

  // An 8-bit tint ramp of the spot and a palette of one ink are single tones; a palette of two
  // inks asks for another type.
  for (int32_t k = 1; k <= 256; ++k) define(k, {1}, {100.0 * (k - 1) / 255});
  EXPECT_EQ(offer(8), (std::vector<int32_t>{ODL_AcceptImageAsIs, ODL_SINGLE_TONE, 0, 0}));
  for (int32_t k = 1; k <= 256; ++k) define(k, {1}, {double((k * 37) % 101)});
  EXPECT_EQ(offer(8)[0], ODL_AcceptImageAsIs);
  define(7, {1, 2}, {10, 20});
  EXPECT_EQ(offer(8)[0], ODL_RequestImageTypeChange);
}

// The samples of a one-ink palette arrive as the tints of their palette entries.
TEST_F(OdlQuorPdfImage, APaletteOfOneInkStoresTheTintsOfItsEntries) {
  ODL_TQUORPDF* b = job->builder;
  b->DefColorant(1, "normal", "Gold", nullptr);
  for (int32_t k = 1; k <= 256; ++k) {
    const int32_t colorants[2] = {1, 0};
    const double values[2] = {double((k * 37) % 101), 0};
    b->DefColor(k, colorants, values);
  }
  ImageObjectHandler h(b);
  OfferedDataMode offered{1, 4, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  RequestedDataMode requested{};
  ASSERT_EQ(h.ObjectImage(0, "", ODL_INDEXED, matrix, 1, 0, 0, &offered, &requested, nullptr), ODL_AcceptImageAsIs);
  const uint8_t data[4] = {0, 1, 100, 255};
  h.Binary(4, data);
  h.EndObject();
  ICT_Image* image = h.TakeImage();
  ASSERT_NE(image, nullptr);
  uint8_t line[4] = {};
  ASSERT_TRUE(ICT_get_byte_line(image, 0, 1, 0, line));
  for (int i = 0; i < 4; ++i) {
    const int k = data[i] + 1;
    EXPECT_EQ(line[i], int(std::lround(((k * 37) % 101) * 2.55))) << i;
  }
  ICT_delete(&image);
}

// With negotiation on, the planes' colour slots are negotiated: percentages, several colorants,
// empty planes and two planes of one ink are each asked for once, then the image goes on.
TEST_F(OdlQuorPdfImage, ColorantNegotiationOverTheColourSlots) {
  ODL_TQUORPDF* b = job->builder;
  const int32_t on = 1;
  b->Option("NONATIVE", &on, kVURO_Integer);
  b->DefColorant(1, "process", "Cyan", nullptr);
  b->DefColorant(2, "normal", "Gold", nullptr);
  b->DefColorant(3, "$technical", "None", nullptr);
  auto slot = [&](int32_t number, std::vector<int32_t> colorants, std::vector<double> values) {
    WithColour(colorants, values, [&](const int32_t* c, const double* v) { b->SetColor(number, c, v); });
  };
  struct Case {
    const char* what;
    std::vector<int32_t> c1, c2;
    std::vector<double> v1, v2;
    std::vector<int32_t> answers;  // to the offers of request 0, 1, ...
  };
  const std::vector<Case> cases = {
      {"two inks", {1}, {2}, {100}, {100}, {ODL_AcceptImageAsIs}},
      {"one ink twice", {1}, {1}, {100}, {100}, {ODL_RequestSimplifyColorantsInColors, ODL_AcceptImageAsIs}},
      {"a percentage", {1}, {2}, {50}, {100}, {ODL_RequestSimplifyColorantPercentages, ODL_AcceptImageAsIs}},
      {"two colorants", {1, 2}, {2}, {100, 100}, {100}, {ODL_RequestOneColorantPerColor, ODL_AcceptImageAsIs}},
      {"an empty plane", {1}, {3}, {100}, {100}, {ODL_RequestPlanesOfInterest, ODL_AcceptImageAsIs}},
      {"no plane", {3}, {3}, {100}, {100}, {ODL_RefuseImage}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    slot(1, c.c1, c.v1);
    slot(2, c.c2, c.v2);
    ImageObjectHandler h(b);
    ASSERT_TRUE(h.Settings().negotiation);
    OfferedDataMode offered{2, 2, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
    uint32_t marks[2] = {9, 9};
    for (size_t r = 0; r < c.answers.size(); ++r) {
      RequestedDataMode requested{};
      requested.planesOfInterest = marks;
      EXPECT_EQ(h.ObjectImage(0, "", ODL_SINGLE_TONE, matrix, 2, uint32_t(r), 0, &offered, &requested, nullptr),
                c.answers[r])
          << r;
    }
    if (c.answers[0] == ODL_RequestPlanesOfInterest) {
      EXPECT_EQ(marks[0], 1u);
      EXPECT_EQ(marks[1], 0u);
    }
    h.EndObject();
    ICT_Image* image = h.TakeImage();
    ICT_delete(&image);
  }
}

// A mask registered for re-use is placed again by its ID under the current transformation: moved
// by 10 mm, the copy moves by 10 mm; flushed, the ID places nothing. A name between "_NAME_" and
// "_ENDNAME_" names the definition.
TEST_F(OdlQuorPdfImagePlacement, AMaskRepeatedByItsIdFollowsTheTransformation) {
  const double image[6] = {7.2, 0, 0, 7.2, 72, 72};
  OfferedDataMode offered{2, 8, 1, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  RequestedDataMode requested{};
  const int32_t id =
      b->ObjectImage(0, "x_NAME_Logo_ENDNAME_y", ODL_IMAGE_MASK, image, 1, 0, 0, &offered, &requested, nullptr);
  ASSERT_EQ(id, 1);
  const uint8_t data[2] = {0xF0, 0x0F};
  b->Binary(2, data);
  b->EndObjectImage();
  OBJ* first = b->Images()->LastPlaced();
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(CTDEF_get_name(CTOBJ_of(first)->definition), "Logo");
  EXPECT_TRUE(b->Images()->IsRegistered(1));
  const LWQ_TMatrix placed = CTOBJ_of(first)->matrix;

  double moved[6];
  std::copy(b->GetMatrix(), b->GetMatrix() + 6, moved);
  moved[4] += 10;
  b->SetMatrix(moved);
  EXPECT_EQ(b->ObjectImage(1, "", ODL_IMAGE_MASK, image, 1, 0, 0, &offered, &requested, nullptr), ODL_RefuseImage);
  OBJ* copy = b->Images()->LastPlaced();
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, first);
  const LWQ_TMatrix& m = CTOBJ_of(copy)->matrix;
  const double want[6] = {placed.tx + 10, placed.ty, placed.a, placed.b, placed.c, placed.d};
  const double got[6] = {m.tx, m.ty, m.a, m.b, m.c, m.d};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;

  b->FlushObject(ODL_OBJ_IMAGE, 1);
  EXPECT_FALSE(b->Images()->IsRegistered(1));
  EXPECT_EQ(b->ObjectImage(1, "", ODL_IMAGE_MASK, image, 1, 0, 0, &offered, &requested, nullptr), ODL_RefuseImage);
  EXPECT_EQ(b->Images()->LastPlaced(), nullptr);
}

// Four planes of the process inks in their order go to the CT file as colour mode 4; a plane of
// a spot makes it a file of its own inks (mode 1).
TEST_F(OdlQuorPdfImage, TheExternalFilesColourModeFollowsThePlaneInks) {
  EnvScope all({{"ODLQUORPDF_ALLEXTERNAL", "1"}});
  ODL_TQUORPDF* b = job->builder;
  const int32_t two = 2;
  b->Option("NONATIVE", &two, kVURO_Integer);
  const char* const names[4] = {"Cyan", "Magenta", "Yellow", "Black"};
  for (int32_t k = 1; k <= 4; ++k) b->DefColorant(k, "process", names[k - 1], nullptr);
  b->DefColorant(5, "normal", "Gold", nullptr);
  for (int32_t fourth : {4, 5}) {
    SCOPED_TRACE(fourth);
    for (int32_t k = 1; k <= 4; ++k) {
      const int32_t colorants[2] = {k == 4 ? fourth : k, 0};
      const double values[1] = {100};
      b->SetColor(k, colorants, values);
    }
    ImageObjectHandler h(b);
    const std::string path = (folder / ("planes" + std::to_string(fourth) + ".ct")).string();
    h.SetExternalFileName(path);
    OfferedDataMode offered{2, 2, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
    RequestedDataMode requested{};
    ASSERT_EQ(h.ObjectImage(0, "", ODL_SINGLE_TONE, matrix, 4, 0, 0, &offered, &requested, nullptr),
              ODL_AcceptImageAsIs);
    ASSERT_FALSE(h.UsesInternal());
    const std::vector<uint8_t> data(16, 77);
    h.Binary(16, data.data());
    h.EndObject();
    ASSERT_EQ(h.LastFile(), path);
    OBJ* def = CTDEF_new();
    ASSERT_TRUE(CTDEF_set_filename(def, path.c_str()));
    ASSERT_TRUE(CTDEF_analyse(def));
    EXPECT_EQ(CTDEF_of(def)->colour_mode & 0xF, fourth == 4 ? 4u : 1u);
    OBJ_delete(&def);
  }
}

// An image matrix that places the image beyond any page is refused.
TEST_F(OdlQuorPdfImage, AnImageBeyondAnyPageIsRefused) {
  ImageObjectHandler h(job->builder);
  const double huge[6] = {1e12, 0, 0, 1, 0, 0};
  OfferedDataMode offered{2, 2, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  RequestedDataMode requested{};
  EXPECT_EQ(h.ObjectImage(0, "", ODL_SINGLE_TONE, huge, 1, 0, 0, &offered, &requested, nullptr), ODL_RefuseImage);
  EXPECT_FALSE(h.IsOpen());
}
