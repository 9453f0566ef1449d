// The builder's image handler: the settings of the options, the request limit, the first-offer
// size, the type answers, the re-use IDs of masks, the hand-over of multi-plane bitmaps from the
// external feeder to the internal one, and the data counts of Binary and EndObject.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "builder_kernel_test.h"
#include "builder_test_support.h"
#include <algorithm>
#include <cmath>

#include "compositing/ict.h"
#include "compositing/micm.h"
#include "compositing/compo.h"
#include "compositing/visu.h"
#include "compositing/xlibvisu.h"
#include "geometry/ictio.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/cntobj.h"
#include "model/objbox.h"
#include "model/superclass.h"
#include "model/paintattr.h"
#include "tools/solid.h"
#include "model/ink.h"
#include "model/ptra.h"
#include "tools/dcache.h"
#include "tools/ctlist.h"
#include "tools/objrender.h"
#include "tools/render.h"
#include "tools/seprec.h"
#include "libgro/ctlp.h"
#include "libgro/gro_imagetable.h"
#include "libgro/grofio.h"
#include "document/iooptions.h"
#include "odlquorpdf_image.h"
#include "odlquorpdf_imagefiles.h"
#include "acqv3/acqv3_proxy.h"
#include "document/settings.h"
#include "pdfdict.h"
#include "tiff/tiff_acq.h"
#include "tiff_test_util.h"
#include "reuse/pfs.h"
#include "vuro/control_baseclass.h"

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
  // The image is completed with what arrived; the samples that did not are padded.
  image = h.TakeImage();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(ICT_get_vsize(image), 127000);
  ASSERT_TRUE(ICT_get_byte_line(image, 0, 1, 0, line));
  EXPECT_EQ(std::vector<uint8_t>(line, line + 3), (std::vector<uint8_t>{1, 2, 0}));
  ASSERT_TRUE(ICT_get_byte_line(image, 1, 1, 0, line));
  EXPECT_EQ(std::vector<uint8_t>(line, line + 3), (std::vector<uint8_t>{0, 0, 0}));
  ICT_delete(&image);
}

// Under the CT trace an offer prints the colour slot of each colour plane after its mode.
TEST_F(OdlQuorPdfImage, TheTraceListsTheColourSlotsOfThePlanes) {
  int32_t ct = kODLQUORPDF_CT;
  job->builder->Option("DEBUG", &ct, kVURO_Integer);
  ImageObjectHandler h(job->builder);
  const uint32_t slots[3] = {3, 1, 12};
  OfferedDataMode offered{2, 3, 8, ODL_ALPHA_NORMAL, ODL_PIXEL_INTERLEAVED, ODL_BASIC, slots};
  RequestedDataMode requested{};
  testing::internal::CaptureStdout();
  h.ObjectImage(0, "a", ODL_SINGLE_TONE, matrix, 4, 0, 0, &offered, &requested, nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\talphaPlane=1 \t dataOrganisation=1 dataType=1\n\tcolorindex :  3  1 12 \n"), std::string::npos)
      << out;
  h.EndObject();
}

// The feeder takes the samples with the kernel's exception mode 0 pushed, and the mode before
// is back afterwards: with a full mode stack the push shows as the stack's overflow.
TEST_F(OdlQuorPdfImage, TheFeederRunsUnderExceptionModeZero) {
  ImageObjectHandler h(job->builder);
  OfferedDataMode offered{2, 3, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  RequestedDataMode requested{};
  ASSERT_EQ(h.ObjectImage(0, "a", ODL_SINGLE_TONE, matrix, 1, 0, 0, &offered, &requested, nullptr),
            ODL_AcceptImageAsIs);
  const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6};
  const int depth = LWQ_ExceptionModeDepth();
  LWQ_PushExceptionMode(1);
  h.Binary(2, data.data());
  EXPECT_EQ(LWQ_GetExceptionMode(), 1);
  EXPECT_EQ(LWQ_ExceptionModeDepth(), depth + 1);
  int pushed = 0;
  while (LWQ_ExceptionModeDepth() < kLWQ_ExceptionStackSize) {
    LWQ_PushExceptionMode(1);
    ++pushed;
  }
  testing::internal::CaptureStdout();
  h.Binary(4, data.data() + 2);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("**** QUOR EXCEPTION STACK OVERFLOW\n"), std::string::npos) << out;
  EXPECT_EQ(LWQ_ExceptionModeDepth(), kLWQ_ExceptionStackSize);
  EXPECT_EQ(LWQ_GetExceptionMode(), 1);
  for (int i = 0; i <= pushed; ++i) LWQ_PopExceptionMode();
  EXPECT_EQ(LWQ_ExceptionModeDepth(), depth);
  EXPECT_EQ(h.Expected(), 0);
  h.EndObject();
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

// An indexed image asked to change its type comes back de-indexed, at the same size, as the next
// request of the same image: its first offer's size is the one it was asked in, so the image is
// taken (before, the size of no offer, or of the image before, was asked for until the
// negotiation failed and the image was lost).
TEST_F(OdlQuorPdfImage, AnIndexedImageIsTakenAfterItsTypeChange) {
  ImageObjectHandler h(job->builder);
  OfferedDataMode earlier{9, 7, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  RequestedDataMode requested{};
  ASSERT_EQ(h.ObjectImage(0, "", ODL_SINGLE_TONE, matrix, 1, 0, 0, &earlier, &requested, nullptr), ODL_AcceptImageAsIs);
  h.EndObject();
  ICT_Image* image = h.TakeImage();
  ICT_delete(&image);
  for (const uint32_t rows : {4u, 15u}) {
    OfferedDataMode indexed{rows, 5, 4, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
    requested = {};
    EXPECT_EQ(h.ObjectImage(0, "", ODL_INDEXED, matrix, 1, 0, 0, &indexed, &requested, nullptr),
              ODL_RequestImageTypeChange)
        << rows;
    OfferedDataMode planes{rows, 5, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
    requested = {};
    EXPECT_EQ(h.ObjectImage(0, "", ODL_SINGLE_TONE, matrix, 1, 1, 0, &planes, &requested, nullptr), ODL_AcceptImageAsIs)
        << rows;
    h.EndObject();
    image = h.TakeImage();
    ASSERT_NE(image, nullptr) << rows;
    EXPECT_EQ(ICT_get_height(image), int(rows));
    EXPECT_EQ(ICT_get_width(image), 5);
    ICT_delete(&image);
  }
}

// Masks that may be used again are registered under IDs from 1; a repeat of an ID needs no data.
TEST_F(OdlQuorPdfImage, MaskReuseIds) {
  ImageObjectHandler h(job->builder);
  // Wider than 512 columns: the mask stays an image (smaller ones become bitmap objects).
  OfferedDataMode offered{1, 520, 1, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  RequestedDataMode requested{};
  ImageHints hints{0, 0, 2, nullptr, nullptr};
  EXPECT_EQ(h.ObjectImage(0, "", ODL_IMAGE_MASK, matrix, 1, 0, 0, &offered, &requested, &hints), 1);
  EXPECT_EQ(h.ReuseMode(), 3);
  const std::vector<uint8_t> bits(65, 0xA5);
  h.Binary(int64_t(bits.size()), bits.data());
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

// The black plate of an object rendered at ten device pixels per 2.54 page units over the window
// (x0, y0) to (x1, y1) in device pixels.
std::vector<uint8_t> RenderBlackPlate(OBJ* o, int x0, int y0, int x1, int y1) {
  const int mode = SEP_get_mode(), n = SEP_count_mode(mode);
  PBUF* buffer = PBUF_new_alpha(y0, y1, x0, x1, n);
  PBUF_clear(buffer);
  {
    RENDER_SCOPE scope;
    const LWQ_TMatrix m{0, 0, 10 / 2.54, 0, 0, 10 / 2.54};
    COMPO_set_matrix(&m);
    COMPO_set_cache_level(-1);
    RENDER_set_paint_filter(1);
    RENDER_set_composite_buffer(buffer, nullptr, 1);
    RENDER_object(o);
    RENDER_flush();
  }
  std::vector<uint8_t> out;
  for (int i = 0; i < n; ++i) {
    SEP_RECORD* s = SEP_get(i, mode);
    INK* ink = s->own_ink ? s->own_ink : static_cast<INK*>(PTRA_get(s->inks, 0));
    if (!INK_process_index(ink, 4)) continue;
    const uint8_t* samples = PBUF_plane(buffer, i);
    out.assign(samples, samples + size_t(y1 - y0) * size_t(x1 - x0));
  }
  PBUF_free(&buffer);
  return out;
}

// A native CT master whose header turns or mirrors its stored raster (the kernel shows it turned
// back) is placed from the file so that the page shows what the stream's image of the stored
// raster shows under the same matrix, for all eight orientations of the header's flags; the
// hints give the stored raster's size.
TEST_F(OdlQuorPdfImagePlacement, AMastersOrientationFlagsArePlacedAsTheStreamsImage) {
  constexpr int kRows = 2, kColumns = 3;
  const std::vector<uint8_t> raster = {40, 80, 120, 160, 200, 240};
  const double image[6] = {7.2, 0, 0, 7.2, 72, 72};
  OfferedDataMode offered{kRows, kColumns, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  RequestedDataMode requested{};
  // The stream's image kept in memory and placed: the page as it should be.
  ASSERT_EQ(b->ObjectImage(0, "", ODL_SINGLE_TONE, image, 1, 0, 0, &offered, &requested, nullptr), ODL_AcceptImageAsIs);
  b->Binary(int64_t(raster.size()), raster.data());
  b->EndObjectImage();
  ASSERT_NE(b->Images()->LastPlaced(), nullptr);
  // The window around the image's corners on the page, through the stream's matrix.
  const double* ctm = b->GetMatrix();
  double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
  for (double cx : {0.0, 1.0})
    for (double cy : {0.0, 1.0}) {
      const double x = 72 + cx * kColumns * 7.2, y = 72 + cy * kRows * 7.2;
      const double at[2] = {(x * ctm[0] + y * ctm[2] + ctm[4]) * 10 / 2.54,
                            (x * ctm[1] + y * ctm[3] + ctm[5]) * 10 / 2.54};
      for (int i = 0; i < 2; ++i) {
        lo[i] = std::min(lo[i], at[i]);
        hi[i] = std::max(hi[i], at[i]);
      }
    }
  const int x0 = int(std::floor(lo[0])) - 4, x1 = int(std::ceil(hi[0])) + 4;
  const int y0 = int(std::floor(lo[1])) - 4, y1 = int(std::ceil(hi[1])) + 4;
  const std::vector<uint8_t> want = RenderBlackPlate(b->Images()->LastPlaced(), x0, y0, x1, y1);
  ASSERT_FALSE(want.empty());
  ASSERT_GT(std::count_if(want.begin(), want.end(), [](uint8_t v) { return v != 0; }), 0);
  const int32_t two = 2;
  b->Option("NONATIVE", &two, kVURO_Integer);
  for (uint16_t flags : {0x0000, 0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000, 0x7000}) {
    SCOPED_TRACE(testing::Message() << std::hex << flags);
    const std::string path = Path("master" + std::to_string(flags) + ".ct");
    {
      LWQ_ImageFeederExternal feeder(b);
      feeder.SetPlanes(1);
      // The header's sizes are the page's: a quarter turn exchanges them.
      feeder.SetVerticalSize((flags & 0x1000 ? kColumns : kRows) * 2.54);
      feeder.SetHorizontalSize((flags & 0x1000 ? kRows : kColumns) * 2.54);
      feeder.SetFileName(path.c_str());
      LWQ_ImageMode mode;
      mode.rows = kRows;
      mode.columns = kColumns;
      ASSERT_TRUE(feeder.Start(mode));
      ASSERT_EQ(feeder.Feed(raster.data(), int32_t(raster.size())), int32_t(raster.size()));
      ASSERT_TRUE(feeder.Finish());
    }
    {
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      uint8_t word[2];
      f.seekg(kGRO_hFLAGS);
      f.read(reinterpret_cast<char*>(word), 2);
      const uint16_t value = uint16_t((word[0] | word[1] << 8) | flags);
      word[0] = uint8_t(value);
      word[1] = uint8_t(value >> 8);
      f.seekp(kGRO_hFLAGS);
      f.write(reinterpret_cast<const char*>(word), 2);
    }
    ImageObjectHandler h(b);
    // The hints give the stored raster's size in thousandths of an inch (a pixel is 0.1 inch).
    ImageHints hints{kColumns * 100.0, kRows * 100.0, 0, path.c_str(), nullptr};
    EXPECT_EQ(h.ObjectImage(0, "", ODL_SINGLE_TONE, image, 1, 0, 0, &offered, &requested, &hints), ODL_RefuseImage);
    ASSERT_NE(h.LastPlaced(), nullptr);
    const std::vector<uint8_t> got = RenderBlackPlate(h.LastPlaced(), x0, y0, x1, y1);
    ASSERT_EQ(got.size(), want.size());
    int wrong = 0;
    for (size_t i = 0; i < got.size(); ++i)
      if (std::abs(int(got[i]) - int(want[i])) > 1 && wrong++ < 3)
        ADD_FAILURE() << "device pixel " << int(i % size_t(x1 - x0)) + x0 << "," << int(i / size_t(x1 - x0)) + y0
                      << ": " << int(got[i]) << " for " << int(want[i]);
    EXPECT_EQ(wrong, 0);
  }
}

// A native master whose header the raster reader accepts but whose raster the kernel cannot
// load (an LP file whose level word is damaged: neither a bi-level nor a multicolour LP) is the
// kernel's invalid-format error: the job run fails with its message and no image is placed; the
// undamaged file is placed.
TEST_F(OdlQuorPdfImagePlacement, AMasterTheKernelCannotLoadFailsTheJobWithInvalidFormat) {
  const std::vector<uint8_t> bitmap = {0x5A, 0xC3};
  const std::string good = Path("good.lp"), bad = Path("damaged.lp");
  {
    LWQ_ImageFeederExternal feeder(b);
    feeder.SetPlanes(1);
    feeder.SetVerticalSize(2 * 2.54);
    feeder.SetHorizontalSize(8 * 2.54);
    feeder.SetFileName(good.c_str());
    LWQ_ImageMode mode;
    mode.rows = 2;
    mode.columns = 8;
    mode.bits = 1;
    ASSERT_TRUE(feeder.Start(mode));
    ASSERT_EQ(feeder.Feed(bitmap.data(), int32_t(bitmap.size())), int32_t(bitmap.size()));
    ASSERT_TRUE(feeder.Finish());
  }
  std::filesystem::copy_file(good, bad);
  {
    std::fstream f(bad, std::ios::in | std::ios::out | std::ios::binary);
    const uint8_t level[2] = {2, 0};
    f.seekp(kGRO_hLEVEL);
    f.write(reinterpret_cast<const char*>(level), 2);
  }
  // The reader takes both headers.
  uint8_t header[kGRO_HeaderSize] = {};
  ASSERT_TRUE(gro_get_header_info(good.c_str(), -1, header));
  ASSERT_TRUE(gro_get_header_info(bad.c_str(), -1, header));
  struct Case {
    const char* what;
    std::string master;
    int32_t status;
    const char* message;
    bool placed;
  };
  const Case cases[] = {
      {"an LP file the kernel loads", good, 1, nullptr, true},
      {"a damaged LP file", bad, 0, "ERROR-FILE input.pdf INVALID FORMAT", false},
  };
  EndBuilderJob(job);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ODLQUORPDF_Job* run = ODLQUORPDF_NewJob();
    const int32_t one = 1, two = 2;
    run->builder->Option("SILENT", &one, kVURO_Integer);
    run->builder->Option("NONATIVE", &two, kVURO_Integer);
    KernelMessages messages;
    const std::string master = k.master;
    OBJ* placed = nullptr;
    auto* producer = new ScriptProducer(
        ODL_ContextAddRef(run->environment), {[&master, &placed, run](ODL_TBase* c) {
          c->JobStructure(ODL_BEGINJOB, nullptr, 0);
          c->JobStructure(ODL_BEGINPAGE, nullptr, 0);
          c->DefColorant(1, "process", "Black", nullptr);
          const int32_t colorants[2] = {1, 0};
          const double values[1] = {100};
          c->SetColor(1, colorants, values);
          static const uint32_t slots[1] = {1};
          const double image[6] = {7.2, 0, 0, 7.2, 72, 72};
          OfferedDataMode offered{2, 8, 1, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, slots};
          RequestedDataMode requested{};
          const ImageHints hints{800, 200, 0, master.c_str(), nullptr};
          EXPECT_EQ(c->ObjectImage(0, "", ODL_SINGLE_TONE, image, 1, 0, 0, &offered, &requested, &hints),
                    ODL_RefuseImage);
          placed = run->builder->Images()->LastPlaced();
          c->JobStructure(ODL_ENDPAGE, nullptr, 0);
          c->JobStructure(ODL_ENDJOB, nullptr, 0);
        }});
    ODL_ObjectAddRef(producer);
    EXPECT_EQ(ODLQUORPDF_RunJob("input.pdf", run, producer), k.status);
    ODL_ObjectRelease(producer);
    EXPECT_EQ(placed != nullptr, k.placed);
    if (k.message) {
      EXPECT_EQ(messages.Count(k.message), 1);
      EXPECT_GE(KRN_message_count(3), 1);
    }
    ODLQUORPDF_FreeJob(run);
  }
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

// One kept colour plane of an image with a premultiplied alpha: the requested mode's alpha, when
// it is premultiplied, is asked to become normal (once); a requested mode already asking for a
// normal alpha goes on to the planes of interest.
TEST_F(OdlQuorPdfImage, TheAlphaRequestFollowsTheRequestedMode) {
  ODL_TQUORPDF* b = job->builder;
  const int32_t on = 1;
  b->Option("NONATIVE", &on, kVURO_Integer);
  b->DefColorant(1, "process", "Cyan", nullptr);
  b->DefColorant(3, "$technical", "None", nullptr);
  WithColour({1}, {100}, [&](const int32_t* c, const double* v) { b->SetColor(1, c, v); });
  WithColour({3}, {100}, [&](const int32_t* c, const double* v) { b->SetColor(2, c, v); });
  struct Case {
    int32_t requestedAlpha, answer, alphaAfter;
  };
  const Case cases[] = {
      {ODL_ALPHA_PREMULTIPLIED, ODL_RequestAlphaPlaneChange, ODL_ALPHA_NORMAL},
      {ODL_ALPHA_NORMAL, ODL_RequestPlanesOfInterest, ODL_ALPHA_NORMAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requestedAlpha);
    ImageObjectHandler h(b);
    OfferedDataMode offered{2, 2, 8, ODL_ALPHA_PREMULTIPLIED, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
    uint32_t marks[3] = {9, 9, 9};
    RequestedDataMode requested{};
    requested.alpha = c.requestedAlpha;
    requested.planesOfInterest = marks;
    EXPECT_EQ(h.ObjectImage(0, "", ODL_SINGLE_TONE, matrix, 3, 0, 0, &offered, &requested, nullptr), c.answer);
    EXPECT_EQ(requested.alpha, c.alphaAfter);
    h.EndObject();
  }
}

// A mask registered for re-use is placed again by its ID under the current transformation: moved
// by 10 mm, the copy moves by 10 mm; flushed, the ID places nothing. A name between "_NAME_" and
// "_ENDNAME_" names the definition.
TEST_F(OdlQuorPdfImagePlacement, AMaskRepeatedByItsIdFollowsTheTransformation) {
  const double image[6] = {7.2, 0, 0, 7.2, 72, 72};
  // Wider than 512 columns: the mask stays an image (smaller ones become bitmap objects).
  OfferedDataMode offered{2, 520, 1, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  RequestedDataMode requested{};
  const int32_t id =
      b->ObjectImage(0, "x_NAME_Logo_ENDNAME_y", ODL_IMAGE_MASK, image, 1, 0, 0, &offered, &requested, nullptr);
  ASSERT_EQ(id, 1);
  std::vector<uint8_t> data(130, 0xF0);
  std::fill(data.begin() + 65, data.end(), 0x0F);
  b->Binary(int64_t(data.size()), data.data());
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

// A one-plane image whose plane lies on colour slot 3 is painted by slot 3's colour, not by
// slot 1's.
TEST_F(OdlQuorPdfImagePlacement, AnImageIsPaintedByTheColourSlotOfItsPlane) {
  b->DefColorant(1, "normal", "Gold", nullptr);
  b->DefColorant(2, "process", "Cyan", nullptr);
  const int32_t cyan[2] = {2, 0}, gold[2] = {1, 0};
  const double full[1] = {100};
  b->SetColor(1, cyan, full);
  b->SetColor(3, gold, full);
  const double image[6] = {7.2, 0, 0, 7.2, 72, 72};
  const uint32_t slots[1] = {3};
  OfferedDataMode offered{2, 2, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, slots};
  RequestedDataMode requested{};
  b->ObjectImage(0, "", ODL_SINGLE_TONE, image, 1, 0, 0, &offered, &requested, nullptr);
  const std::vector<uint8_t> data(4, 128);
  b->Binary(int64_t(data.size()), data.data());
  b->EndObjectImage();
  OBJ* placed = b->Images()->LastPlaced();
  ASSERT_NE(placed, nullptr);
  ASSERT_TRUE(OBJ_is_ctobj(placed));
  ATTR* fill = OBJ_find_attribute(placed, &ATTR_is_fillpaint);
  ASSERT_NE(fill, nullptr);
  const PAINT_HANDLE* paint = reinterpret_cast<FILLPAINT*>(fill)->ref.paint;
  ASSERT_TRUE(paint && paint->paint);
  SOLID_ENTRY* first = SOLID_entry(paint->paint, 0);
  ASSERT_TRUE(first && first->ink);
  const char *book = nullptr, *name = nullptr;
  INK_get_names(first->ink, &book, &name);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "Gold");
}

// A 1-bit image of two colours paints both: a box of the colour of the zero bits (with the
// graphics state's opacity) lies under the mask of the set bits, over the image's area.
TEST_F(OdlQuorPdfImagePlacement, ATwoColourMaskPaintsItsZeroBitsThroughABoxUnderIt) {
  b->DefColorant(1, "normal", "Gold", nullptr);
  b->DefColorant(2, "process", "Cyan", nullptr);
  auto define = [&](int32_t number, std::vector<int32_t> colorants, std::vector<double> values) {
    WithColour(colorants, values, [&](const int32_t* c, const double* v) { b->DefColor(number, c, v); });
  };
  define(1, {2}, {40});
  define(2, {1}, {100});
  b->State().gs->constantAlpha = 0.5;
  constexpr int kRows = 2, kColumns = 520;
  const double image[6] = {7.2, 0, 0, 7.2, 72, 72};
  OfferedDataMode offered{kRows, kColumns, 1, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  RequestedDataMode requested{};
  ASSERT_EQ(b->ObjectImage(0, "", ODL_INDEXED, image, 1, 0, 0, &offered, &requested, nullptr), 1);
  ASSERT_TRUE(b->Images()->TwoColour());
  std::vector<uint8_t> data(130, 0xF0);
  std::fill(data.begin() + 65, data.end(), 0x0F);
  b->Binary(int64_t(data.size()), data.data());
  b->EndObjectImage();
  OBJ* mask = b->Images()->LastPlaced();
  ASSERT_NE(mask, nullptr);
  ASSERT_TRUE(OBJ_is_ctobj(mask));
  // The page keeps its objects in order until it ends: the box comes just before the mask.
  std::vector<OBJ*>* objects = b->Structure().PageObjects();
  ASSERT_NE(objects, nullptr);
  const auto at = std::find(objects->begin(), objects->end(), mask);
  ASSERT_NE(at, objects->end());
  ASSERT_NE(at, objects->begin());
  OBJ* box = *(at - 1);
  ASSERT_TRUE(OBJ_is_cntobj(box));
  LWQ_FBox a{}, c{};
  BOX_get_bbox(&a, box);
  BOX_get_bbox(&c, mask);
  EXPECT_NEAR(a.xmin, c.xmin, 1e-3);
  EXPECT_NEAR(a.xmax, c.xmax, 1e-3);
  EXPECT_NEAR(a.ymin, c.ymin, 1e-3);
  EXPECT_NEAR(a.ymax, c.ymax, 1e-3);
  EXPECT_NEAR(a.xmax - a.xmin, kColumns * 2.54, 1e-3);
  ATTR* fill = OBJ_find_attribute(box, &ATTR_is_fillpaint);
  ASSERT_NE(fill, nullptr);
  const PAINTREF& ref = reinterpret_cast<FILLPAINT*>(fill)->ref;
  ASSERT_NE(ref.paint, nullptr);
  PAINT* paint = PAI_handle_solid(ref.paint);
  ASSERT_NE(paint, nullptr);
  ASSERT_EQ(SOLID_ink_count(paint), 1);
  EXPECT_TRUE(INK_process_index(SOLID_entry(paint, 0)->ink, 1));
  EXPECT_NEAR(SOLID_entry(paint, 0)->tint, 0.4, 1e-6);
  EXPECT_FLOAT_EQ(ref.opacity, 0.5f);
}

// The controller messages of a job while the scope lives, each "sender source identifier text".
std::vector<std::string>& ControlLog() {
  static std::vector<std::string> log;
  return log;
}

int32_t RecordControlMessage(VURO_Object*, const char* sender, const char* source, int32_t, int32_t level,
                             const char* code, const char* format, va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  ControlLog().push_back(std::to_string(level) + " " + sender + " " + source + " " + code + " " + text);
  return 0;
}

class ControlMessages {
 public:
  explicit ControlMessages(ODLQUORPDF_Job* job) : job_(job) {
    static VURO_Class* cls = [] {
      VURO_Class* c = VURO_NewClass(VURO_ControlClass(), sizeof(VURO_Control), kVURO_ControlSlots * sizeof(VURO_Op));
      if (c) VURO_SetSlot(c, kVURO_CtlvErrorHand, RecordControlMessage);
      return c;
    }();
    ControlLog().clear();
    control_ = VURO_New(cls);
    job_->environment->Set(ODL_ENTRY_CONTROLLER, control_, kVURO_Object);
  }
  ~ControlMessages() {
    job_->environment->Set(ODL_ENTRY_CONTROLLER, job_->controller, kVURO_Object);
    if (control_) VURO_Destruct(control_);
  }
  ControlMessages(const ControlMessages&) = delete;
  ControlMessages& operator=(const ControlMessages&) = delete;
  bool Has(const std::string& line) const {
    return std::find(ControlLog().begin(), ControlLog().end(), line) != ControlLog().end();
  }

 private:
  ODLQUORPDF_Job* job_;
  VURO_Object* control_ = nullptr;
};

// The image handler's messages name it as their source and carry their identifiers.
TEST_F(OdlQuorPdfImagePlacement, TheImageHandlersMessagesCarryItsSourceAndTheirIdentifiers) {
  ControlMessages messages(job);
  const double image[6] = {7.2, 0, 0, 7.2, 72, 72};
  OfferedDataMode offered{2, 8, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  RequestedDataMode requested{};
  ImageObjectHandler& h = *b->Images();
  EXPECT_EQ(h.ObjectImage(0, "", ODL_SINGLE_TONE, image, 1, 200, 0, &offered, &requested, nullptr), ODL_RefuseImage);
  EXPECT_TRUE(messages.Has("3 ODL_TQUORPDF odlquorpdf_image QUOR_NEGOTIATION_FAILED Image Negotiation Failed"));
  // Another size than the first offer's, with no mode to ask for it in.
  ASSERT_EQ(h.ObjectImage(0, "", ODL_SINGLE_TONE, image, 1, 0, 0, &offered, &requested, nullptr), ODL_AcceptImageAsIs);
  OfferedDataMode other = offered;
  other.rows = 4;
  EXPECT_EQ(h.ObjectImage(0, "", ODL_SINGLE_TONE, image, 1, 1, 0, &other, nullptr, nullptr), ODL_RefuseImage);
  EXPECT_TRUE(messages.Has("3 ODL_TQUORPDF odlquorpdf_image QUOR_NEGOTIATION_FAILED Refuse Image : Full Resolution"));
  // A missing file is skipped; once the missing-image prompt was declined it is reported.
  const std::string missing = (folder / "missing.ct").string();
  const std::string cannotRead =
      "3 ODL_TQUORPDF odlquorpdf_image FILE_CANNOT_OPEN Can't read " + missing + "\nNo such file or directory";
  EXPECT_EQ(h.PlaceFile(missing), nullptr);
  EXPECT_FALSE(messages.Has(cannotRead));
  struct Declined {
    bool before = PFS_set_search_cancelled(true);
    ~Declined() { PFS_set_search_cancelled(before); }
  } declined;
  EXPECT_EQ(h.PlaceFile(missing), nullptr);
  EXPECT_TRUE(messages.Has(cannotRead));
}

// The planes of an internal image take the document inks of their colour slots; two planes on
// one ink cannot map one by one, so the object paints each plane through its slot's paint.
TEST_F(OdlQuorPdfImagePlacement, TwoPlanesOnOneInkArePaintedThroughThePaintMap) {
  b->DefColorant(1, "process", "Cyan", nullptr);
  b->DefColorant(2, "normal", "Gold", nullptr);
  int32_t ct = kODLQUORPDF_CT;
  b->Option("DEBUG", &ct, kVURO_Integer);
  const double image[6] = {7.2, 0, 0, 7.2, 72, 72};
  for (const int32_t first : {1, 2}) {
    SCOPED_TRACE(first);
    const int32_t colorants[2][2] = {{first, 0}, {2, 0}};
    const double full[1] = {100}, half[1] = {50};
    b->SetColor(1, colorants[0], full);
    b->SetColor(2, colorants[1], half);
    OfferedDataMode offered{2, 2, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
    RequestedDataMode requested{};
    int32_t answer = -1;
    testing::internal::CaptureStdout();
    for (uint32_t request = 0; request < 4 && answer != ODL_AcceptImageAsIs; ++request)
      answer = b->ObjectImage(0, "", ODL_SINGLE_TONE, image, 2, request, 0, &offered, &requested, nullptr);
    ASSERT_EQ(answer, ODL_AcceptImageAsIs);
    const std::vector<uint8_t> data(8, 200);
    b->Binary(int64_t(data.size()), data.data());
    b->EndObjectImage();
    const std::string out = testing::internal::GetCapturedStdout();
    OBJ* o = b->Images()->LastPlaced();
    ASSERT_NE(o, nullptr);
    ASSERT_TRUE(OBJ_is_ctobj(o));
    if (first == 1) {
      // Cyan and Gold map one by one: the definition's inks are the document's, no paint map.
      EXPECT_FALSE(CTOBJ_has_channel_paints(o));
      EXPECT_EQ(out.find("\tPAINTMAP\n"), std::string::npos) << out;
      continue;
    }
    ASSERT_TRUE(CTOBJ_has_channel_paints(o));
    for (int channel = 0; channel < 2; ++channel) {
      PAINT_HANDLE* paint = CTOBJ_get_channel_paint(o, channel);
      ASSERT_NE(paint, nullptr) << channel;
      SOLID_ENTRY* entry = SOLID_entry(paint->paint, 0);
      ASSERT_NE(entry, nullptr);
      const char *book = nullptr, *name = nullptr;
      INK_get_names(entry->ink, &book, &name);
      EXPECT_STREQ(name, "Gold");
      EXPECT_NEAR(entry->tint, channel == 0 ? 1.0 : 0.5, 1e-6);
    }
    EXPECT_NE(out.find("\tPAINTMAP\n\t[0] : 100%Gold \n\t[1] : 50%Gold \n"), std::string::npos) << out;
  }
  int32_t none = 0;
  b->Option("DEBUG", &none, kVURO_Integer);
}

// Under the CT trace loading a file prints its name and the scales and angle of its placement.
TEST_F(OdlQuorPdfImagePlacement, LoadingAFileTracesItsNameAndPlacement) {
  int32_t ct = kODLQUORPDF_CT;
  b->Option("DEBUG", &ct, kVURO_Integer);
  ImageObjectHandler h(b);
  const std::string missing = (folder / "traced.ct").string();
  const int depth = LWQ_ExceptionModeDepth();
  testing::internal::CaptureStdout();
  EXPECT_EQ(h.PlaceFile(missing), nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("external file " + missing + "\n\tscale "), std::string::npos) << out;
  EXPECT_NE(out.find(" angle "), std::string::npos) << out;
  EXPECT_EQ(LWQ_ExceptionModeDepth(), depth);
  int32_t none = 0;
  b->Option("DEBUG", &none, kVURO_Integer);
}

// With the special forms, a one-row Basic_Inverted mask in Registration at 0 % whose bytes
// complement to "<GROUP>" begins a group of the structure and one of "</GROUP>" ends it; they
// place nothing. Another text, or the mask in a visible colour, is no marker.
TEST_F(OdlQuorPdfImagePlacement, GroupMarkersInOneRowMasksOpenAndCloseGroups) {
  const int32_t one = 1;
  b->Option("NONATIVE", &one, kVURO_Integer);
  b->Option("EPFMODE", &one, kVURO_Integer);
  b->DefColorant(2, "$special", "Registration", nullptr);
  auto slot = [&](int32_t colorant, double value) {
    const int32_t colorants[2] = {colorant, 0};
    const double values[1] = {value};
    b->SetColor(1, colorants, values);
  };
  ImageObjectHandler h(b);
  const double image[6] = {7.2, 0, 0, 7.2, 72, 72};
  // Sends the text (with its zero) complemented as a mask of one row, in blocks of three bytes.
  auto send = [&](const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    for (uint8_t& c : bytes)
      if (c) c = uint8_t(~c);
    OfferedDataMode offered{
        1, uint32_t(bytes.size() * 8), 1, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC_INVERTED, nullptr};
    RequestedDataMode requested{};
    ImageHints hints{0, 0, ODL_REUSE_NEVER, nullptr, nullptr};
    const int32_t answer = h.ObjectImage(0, "", ODL_IMAGE_MASK, image, 1, 0, 0, &offered, &requested, &hints);
    for (size_t at = 0; at < bytes.size(); at += 3)
      h.Binary(int64_t(std::min<size_t>(3, bytes.size() - at)), bytes.data() + at);
    h.EndObject();
    return answer;
  };
  // The special forms filter groups: inside a kept group, a group without a dictionary is only
  // counted, and the ENDGROUP beyond the count closes the kept group.
  slot(2, 0);
  const int32_t base = b->Structure().Depth();
  b->JobStructure("BEGINGROUP", ParseDictText("<< /VornPNQuorONAM (kept) >>"), kVURO_ObjectCopy);
  ASSERT_EQ(b->Structure().Depth(), base + 1);
  EXPECT_EQ(send("<GROUP>"), ODL_AcceptImageAsIs);
  EXPECT_FALSE(h.IsOpen());
  EXPECT_EQ(h.TakeImage(), nullptr);
  EXPECT_EQ(send("</GROUP>"), ODL_AcceptImageAsIs);
  EXPECT_EQ(b->Structure().Depth(), base + 1);
  EXPECT_EQ(send("<GROUP?"), ODL_AcceptImageAsIs);
  EXPECT_EQ(h.TakeImage(), nullptr);
  send("</GROUP>");
  EXPECT_EQ(b->Structure().Depth(), base);
  // In Registration at 100 % the mask is an image of its own: no ENDGROUP reaches the structure.
  KernelMessages messages;
  slot(2, 100);
  send("</GROUP>");
  EXPECT_FALSE(messages.Has("Unbalanced ENDGROUP ignored"));
  EXPECT_NE(h.PlaceCompleted(), nullptr);
}

// A marker is told by the colour of its plane's slot as the graphics state holds it: slot 0
// holds none, so a one-row mask there is an image of its own, whatever its bytes.
TEST_F(OdlQuorPdfImagePlacement, AMaskOnSlotZeroIsNoGroupMarker) {
  const int32_t one = 1;
  b->Option("NONATIVE", &one, kVURO_Integer);
  b->Option("EPFMODE", &one, kVURO_Integer);
  b->DefColorant(2, "$special", "Registration", nullptr);
  const int32_t colorants[2] = {2, 0};
  const double values[1] = {0};
  b->SetColor(1, colorants, values);
  ImageObjectHandler h(b);
  const double image[6] = {7.2, 0, 0, 7.2, 72, 72};
  std::vector<uint8_t> bytes{'<', '/', 'G', 'R', 'O', 'U', 'P', '>', 0};
  for (uint8_t& c : bytes)
    if (c) c = uint8_t(~c);
  auto send = [&](uint32_t slot) {
    const uint32_t index[1] = {slot};
    OfferedDataMode offered{
        1, uint32_t(bytes.size() * 8), 1, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC_INVERTED, index};
    RequestedDataMode requested{};
    ImageHints hints{0, 0, ODL_REUSE_NEVER, nullptr, nullptr};
    const int32_t answer = h.ObjectImage(0, "", ODL_IMAGE_MASK, image, 1, 0, 0, &offered, &requested, &hints);
    h.Binary(int64_t(bytes.size()), bytes.data());
    h.EndObject();
    return answer;
  };
  const int32_t base = b->Structure().Depth();
  b->JobStructure("BEGINGROUP", ParseDictText("<< /VornPNQuorONAM (kept) >>"), kVURO_ObjectCopy);
  ASSERT_EQ(b->Structure().Depth(), base + 1);
  // On slot 0 the mask is an image: the kept group stays open.
  EXPECT_EQ(send(0), ODL_AcceptImageAsIs);
  EXPECT_EQ(b->Structure().Depth(), base + 1);
  // The same bytes on slot 1 (Registration at 0 %) are the marker that closes it.
  EXPECT_EQ(send(1), ODL_AcceptImageAsIs);
  EXPECT_EQ(b->Structure().Depth(), base);
}

// One plane whose colour slot holds colorants that count (the technical "None" does not), the
// others none: that plane is selected, and the external feeder (a master's image in native mode)
// asks for it alone. Two counting planes, or an alpha plane, select none.
TEST_F(OdlQuorPdfImage, ThePlaneOfTheOnlyCountingColourIsSelected) {
  ODL_TQUORPDF* b = job->builder;
  b->DefColorant(1, "process", "Cyan", nullptr);
  b->DefColorant(2, "$technical", "None", nullptr);
  b->DefColorant(3, "process", "Magenta", nullptr);
  auto slot = [&](int32_t number, int32_t colorant) {
    const int32_t colorants[2] = {colorant, 0};
    const double values[1] = {100};
    b->SetColor(number, colorants, values);
  };
  auto offer = [&](int32_t alpha, uint32_t planes, std::vector<uint32_t>& marks) {
    ImageObjectHandler h(b);
    h.SetExternalFileName((folder / "selected.ct").string());
    const std::string master = (folder / "master.tif").string();
    const ImageHints hints{0, 0, ODL_REUSE_NEVER, master.c_str(), nullptr};
    OfferedDataMode offered{2, 2, 8, alpha, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
    RequestedDataMode requested{};
    marks.assign(planes, 99);
    requested.planesOfInterest = marks.data();
    const int32_t answer = h.ObjectImage(0, "", ODL_SINGLE_TONE, matrix, planes, 0, 0, &offered, &requested, &hints);
    return std::pair<int32_t, int32_t>(answer, h.SelectedPlane());
  };
  std::vector<uint32_t> marks;
  slot(1, 2);
  slot(2, 1);
  EXPECT_EQ(offer(ODL_ALPHA_NONE, 2, marks), std::make_pair(int32_t(ODL_RequestPlanesOfInterest), 2));
  EXPECT_EQ(marks, (std::vector<uint32_t>{0, 1}));
  slot(1, 3);
  EXPECT_EQ(offer(ODL_ALPHA_NONE, 2, marks), std::make_pair(int32_t(ODL_AcceptImageAsIs), 0));
  slot(1, 2);
  EXPECT_EQ(offer(ODL_ALPHA_NORMAL, 3, marks).second, 0);
}

// The external feeder asks for the selected plane alone; the offer that answers has that one
// plane, in the slot of the selected plane: the file is written as one plane from all the data
// that offer announces (the sampler follows the planes of the later offer).
TEST_F(OdlQuorPdfImage, TheSelectedPlaneAloneIsWrittenFromTheLaterOffer) {
  ODL_TQUORPDF* b = job->builder;
  b->DefColorant(1, "process", "Cyan", nullptr);
  b->DefColorant(2, "$technical", "None", nullptr);
  auto slot = [&](int32_t number, int32_t colorant) {
    const int32_t colorants[2] = {colorant, 0};
    const double values[1] = {100};
    b->SetColor(number, colorants, values);
  };
  slot(1, 2);
  slot(2, 1);
  ImageObjectHandler h(b);
  const std::string file = (folder / "selected-alone.ct").string();
  h.SetExternalFileName(file);
  const std::string master = (folder / "master.tif").string();
  const ImageHints hints{0, 0, ODL_REUSE_NEVER, master.c_str(), nullptr};
  OfferedDataMode both{2, 2, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  RequestedDataMode requested{};
  std::vector<uint32_t> marks(2, 99);
  requested.planesOfInterest = marks.data();
  ASSERT_EQ(h.ObjectImage(0, "", ODL_SINGLE_TONE, matrix, 2, 0, 0, &both, &requested, &hints),
            ODL_RequestPlanesOfInterest);
  const uint32_t second[1] = {2};
  OfferedDataMode alone{2, 2, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, second};
  RequestedDataMode again{};
  ASSERT_EQ(h.ObjectImage(0, "", ODL_SINGLE_TONE, matrix, 1, 1, 0, &alone, &again, &hints), ODL_AcceptImageAsIs);
  const uint8_t data[4] = {0, 85, 170, 255};
  testing::internal::CaptureStdout();
  h.Binary(4, data);
  h.EndObject();
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.find("still open"), std::string::npos) << printed;
  ASSERT_EQ(h.LastFile(), file);
  OBJ* back = CTDEF_new();
  ASSERT_TRUE(CTDEF_set_filename(back, file.c_str()));
  ASSERT_TRUE(CTDEF_analyse(back));
  EXPECT_EQ(CTDEF_of(back)->rows, 2);
  EXPECT_EQ(CTDEF_of(back)->columns, 2);
  ASSERT_TRUE(CTDEF_load_into_internal(back, nullptr));
  ICT_Image* pixels = CTDEF_get_image(back);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(ICT_get_planes(pixels), 1);
  uint8_t row[2] = {};
  for (int r = 0; r < 2; ++r) {
    ASSERT_TRUE(ICT_get_byte_line(pixels, r, 1, 0, row));
    EXPECT_EQ(row[0], data[2 * r]);
    EXPECT_EQ(row[1], data[2 * r + 1]);
  }
  OBJ_delete(&back);
}

// A stream cut short: an image whose data stops early is still placed with what arrived, an
// internal grey image, a small mask kept as a bitmap and one traced to contours alike.
TEST_F(OdlQuorPdfImagePlacement, AnImageCutShortIsPlacedWithWhatArrived) {
  const double image[6] = {7.2, 0, 0, 7.2, 72, 72};
  const uint8_t data[8] = {0xF0, 0x0F, 0x81, 0x3C, 10, 20, 30, 40};
  struct Case {
    const char* what;
    int32_t type, bits, lpMode, sent;
    bool internal;
  } cases[] = {
      {"grey image", ODL_SINGLE_TONE, 8, 1, 5, true},
      {"mask as a bitmap", ODL_IMAGE_MASK, 1, 1, 3, false},
      {"mask as contours", ODL_IMAGE_MASK, 1, 2, 3, false},
  };
  for (const Case& c : cases) {
    IO_set_load_option("QUOR_LP_MODE", kIO_Integer, &c.lpMode);
    OfferedDataMode offered{6,         8,      static_cast<uint32_t>(c.bits), ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED,
                            ODL_BASIC, nullptr};
    RequestedDataMode requested{};
    const ImageHints hints{0, 0, ODL_REUSE_NEVER, nullptr, nullptr};
    ASSERT_EQ(b->ObjectImage(0, "", c.type, image, 1, 0, 0, &offered, &requested, &hints), ODL_AcceptImageAsIs)
        << c.what;
    EXPECT_EQ(b->Images()->UsesInternal(), c.internal) << c.what;
    b->Binary(c.sent, data);
    testing::internal::CaptureStdout();
    b->EndObjectImage();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("bytes still open"), std::string::npos) << c.what << out;
    OBJ* placed = b->Images()->LastPlaced();
    EXPECT_NE(placed, nullptr) << c.what;
    if (placed && c.lpMode == 2) {
      EXPECT_TRUE(OBJ_is_cntobj(placed)) << c.what;
    }
  }
  const int32_t standard = 1;
  IO_set_load_option("QUOR_LP_MODE", kIO_Integer, &standard);
}

// A small 1-bit mask becomes objects of its bitmap: a bitmap object ("QUOR_LP_MODE" 1), or with
// mode 2 contours traced from it, which fill exactly its set pixels on the black plate.
TEST_F(OdlQuorPdfImagePlacement, ASmallMaskBecomesContoursThatFillItsSetPixels) {
  constexpr int kRows = 6, kColumns = 8;
  const uint8_t data[kRows] = {0xF0, 0x0F, 0x81, 0x3C, 0x00, 0xA5};
  const double image[6] = {7.2, 0, 0, 7.2, 72, 72};
  auto place = [&](int32_t lpMode) {
    IO_set_load_option("QUOR_LP_MODE", kIO_Integer, &lpMode);
    OfferedDataMode offered{kRows, kColumns, 1, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
    RequestedDataMode requested{};
    const ImageHints hints{0, 0, ODL_REUSE_NEVER, nullptr, nullptr};
    EXPECT_EQ(b->ObjectImage(0, "", ODL_IMAGE_MASK, image, 1, 0, 0, &offered, &requested, &hints), ODL_AcceptImageAsIs);
    EXPECT_FALSE(b->Images()->UsesInternal());
    b->Binary(kRows, data);
    b->EndObjectImage();
    const int32_t standard = 1;
    IO_set_load_option("QUOR_LP_MODE", kIO_Integer, &standard);
    return b->Images()->LastPlaced();
  };
  OBJ* bitmap = place(1);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_TRUE(OBJ_is_bmpobj(bitmap));
  OBJ* contours = place(2);
  ASSERT_NE(contours, nullptr);
  ASSERT_TRUE(OBJ_is_cntobj(contours));

  const double* ctm = b->GetMatrix();
  auto page = [&](double x, double y, double out[2]) {
    out[0] = x * ctm[0] + y * ctm[2] + ctm[4];
    out[1] = x * ctm[1] + y * ctm[3] + ctm[5];
  };
  constexpr double kScale = 10 / 2.54;
  LWQ_FBox box{};
  BOX_get_bbox(&box, contours);
  const int x0 = int(std::floor(box.xmin * kScale)) - 4, x1 = int(std::ceil(box.xmax * kScale)) + 4;
  const int y0 = int(std::floor(box.ymin * kScale)) - 4, y1 = int(std::ceil(box.ymax * kScale)) + 4;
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
    RENDER_object(contours);
    RENDER_flush();
  }
  int black = -1;
  for (int i = 0; i < n; ++i) {
    SEP_RECORD* sep = SEP_get(i, mode);
    INK* ink = sep->own_ink ? sep->own_ink : static_cast<INK*>(PTRA_get(sep->inks, 0));
    if (INK_process_index(ink, 4)) black = i;
  }
  ASSERT_GE(black, 0);
  const uint8_t* samples = PBUF_plane(buffer, black);
  int wrong = 0;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      const bool set = (data[r] >> (7 - c)) & 1;
      double at[2];
      page(72 + (c + 0.5) * 7.2, 72 + (r + 0.5) * 7.2, at);
      const int x = int(std::floor(at[0] * kScale)), y = int(std::floor(at[1] * kScale));
      if (x < x0 || x >= x1 || y < y0 || y >= y1) {
        if (set && wrong++ < 4) ADD_FAILURE() << "pixel " << r << "," << c << " outside the contours";
        continue;
      }
      const int got = samples[size_t(y - y0) * size_t(x1 - x0) + size_t(x - x0)];
      if (std::abs(got - (set ? 255 : 0)) > 2 && wrong++ < 4)
        ADD_FAILURE() << "pixel " << r << "," << c << ": " << got << (set ? " set" : " clear");
    }
  EXPECT_EQ(wrong, 0);
  PBUF_free(&buffer);
}

// An image offered again under its name (ignoring case) at the same size is placed from the
// first one's definition under the current placement, without its data; another size is an
// image of its own.
TEST_F(OdlQuorPdfImagePlacement, AnImageOfAKnownNameIsPlacedAgainFromItsDefinition) {
  const double image[6] = {7.2, 0, 0, 7.2, 72, 72};
  RequestedDataMode requested{};
  auto offer = [&](const char* name, uint32_t rows) {
    OfferedDataMode offered{rows, 3, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
    const int32_t answer = b->ObjectImage(0, name, ODL_SINGLE_TONE, image, 1, 0, 0, &offered, &requested, nullptr);
    if (answer == ODL_AcceptImageAsIs) {
      const std::vector<uint8_t> data(size_t(rows) * 3, 0x80);
      b->Binary(int64_t(data.size()), data.data());
      b->EndObjectImage();
    }
    return answer;
  };
  ASSERT_EQ(offer("Logo", 2), ODL_AcceptImageAsIs);
  OBJ* first = b->Images()->LastPlaced();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(OBJ_is_ctobj(first));
  const LWQ_TMatrix placed = CTOBJ_of(first)->matrix;
  EXPECT_EQ(b->Images()->NameUses("logo"), 1);

  double moved[6];
  std::copy(b->GetMatrix(), b->GetMatrix() + 6, moved);
  moved[4] += 10;
  b->SetMatrix(moved);
  EXPECT_EQ(offer("LOGO", 2), ODL_RefuseImage);
  OBJ* again = b->Images()->LastPlaced();
  ASSERT_NE(again, nullptr);
  ASSERT_NE(again, first);
  EXPECT_EQ(CTOBJ_of(again)->definition, CTOBJ_of(first)->definition);
  const LWQ_TMatrix& m = CTOBJ_of(again)->matrix;
  const double want[6] = {placed.tx + 10, placed.ty, placed.a, placed.b, placed.c, placed.d};
  const double got[6] = {m.tx, m.ty, m.a, m.b, m.c, m.d};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
  EXPECT_EQ(b->Images()->NameUses("Logo"), 2);

  // Another size under the same name is no repetition.
  EXPECT_EQ(offer("Logo", 4), ODL_AcceptImageAsIs);
  ASSERT_NE(b->Images()->LastPlaced(), nullptr);
  EXPECT_NE(CTOBJ_of(b->Images()->LastPlaced())->definition, CTOBJ_of(first)->definition);
}

// Four planes of the process inks in their order go to the CT file as colour mode 4; a plane of
// a spot, or a plane whose colour slot has no ink (it takes black), makes it a file of its own
// inks (mode 1).
TEST_F(OdlQuorPdfImage, TheExternalFilesColourModeFollowsThePlaneInks) {
  EnvScope all({{"ODLQUORPDF_ALLEXTERNAL", "1"}});
  ODL_TQUORPDF* b = job->builder;
  const int32_t two = 2;
  b->Option("NONATIVE", &two, kVURO_Integer);
  const char* const names[4] = {"Cyan", "Magenta", "Yellow", "Black"};
  for (int32_t k = 1; k <= 4; ++k) b->DefColorant(k, "process", names[k - 1], nullptr);
  b->DefColorant(5, "normal", "Gold", nullptr);
  for (int32_t fourth : {4, 5, 0}) {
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
    if (fourth == 0) {
      const CTDEF* d = CTDEF_of(def);
      ASSERT_EQ(d->ink_count, 4);
      INK** inks = d->image_inks ? d->image_inks : d->document_inks;
      ASSERT_NE(inks, nullptr);
      for (int32_t k = 0; k < 4; ++k) EXPECT_TRUE(INK_process_index(inks[k], k + 1)) << k;
    }
    // A file of its own inks reads back with the inks of its planes, the spot's by its name.
    if (fourth == 5) {
      const CTDEF* d = CTDEF_of(def);
      ASSERT_EQ(d->ink_count, 4);
      INK** inks = d->image_inks ? d->image_inks : d->document_inks;
      ASSERT_NE(inks, nullptr);
      for (int32_t k = 0; k < 3; ++k) EXPECT_TRUE(INK_process_index(inks[k], k + 1)) << k;
      ASSERT_NE(inks[3], nullptr);
      const char *book = nullptr, *name = nullptr;
      INK_get_names(inks[3], &book, &name);
      ASSERT_NE(name, nullptr);
      EXPECT_STREQ(name, "Gold");
    }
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

namespace {

// The messages' texts, one a line.
std::string Texts(const KernelMessages& messages) {
  std::string out;
  for (const auto& m : messages.All()) out += m.second + "\n";
  return out;
}

void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The external files of the handler in a builder of the full foreign mode, all images external,
// into an image folder of the test's own.
class OdlQuorPdfImageFileRoute : public BuilderPageTest {
 protected:
  OdlQuorPdfImageFileRoute() : BuilderPageTest("imagefiles", true) {}
  void SetUp() override {
    BuilderPageTest::SetUp();
    images = (folder / "img").string();
    IO_set_load_option("QUOR_IMGDIR", kIO_Text, images.c_str());
    IO_set_load_option("QUOR_IMGNAME", kIO_Text, (folder / "job.pdf").c_str());
    b->SetInputPath((folder / "job.pdf").c_str());
  }
  void TearDown() override {
    const std::string none;
    IO_set_load_option("QUOR_IMGDIR", kIO_Text, none.c_str());
    IO_set_load_option("QUOR_IMGNAME", kIO_Text, none.c_str());
    BuilderPageTest::TearDown();
  }
  // A fresh handler with the options given (NONATIVE 2 first).
  std::unique_ptr<ImageObjectHandler> Handler(int32_t style, int32_t reuse) {
    const int32_t two = 2;
    b->Option("NONATIVE", &two, kVURO_Integer);
    b->Option("IMGNAME_STYLE", &style, kVURO_Integer);
    b->Option("REUSEIMAGES", &reuse, kVURO_Integer);
    return std::make_unique<ImageObjectHandler>(b);
  }
  // One image of rows x columns samples of the depth through the handler: the answer of its
  // first offer (the data follows only when it is accepted).
  int32_t Feed(ImageObjectHandler& h, int32_t bits, const char* master = nullptr) {
    OfferedDataMode offered{2, 8, uint32_t(bits), ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
    RequestedDataMode requested{};
    ImageHints hints{0, 0, 0, master, nullptr};
    const double m[6] = {24, 0, 0, 18, 0, 0};
    const int32_t answer = h.ObjectImage(0, "", ODL_SINGLE_TONE, m, 1, 0, 0, &offered, &requested, &hints);
    if (answer != ODL_AcceptImageAsIs) return answer;
    const std::vector<uint8_t> data(size_t(h.Expected()), 0x5A);
    h.Binary(int64_t(data.size()), data.data());
    h.EndObject();
    h.PlaceCompleted();
    return answer;
  }
  std::string Name(const std::string& path) { return std::filesystem::path(path).filename().string(); }
  std::string images;
};

}  // namespace

TEST_F(OdlQuorPdfImageFileRoute, GeneratedNamesOfTheStylesWithPageNumbersAndCounters) {
  EnvScope all({{"ODLQUORPDF_ALLEXTERNAL", "1"}});
  // In LP mode 1 (the default) single tones of 1 bit stay internal images: mode 0 writes them
  // as LP files.
  const int32_t zero = 0, one = 1;
  IO_set_load_option("QUOR_LP_MODE", kIO_Integer, &zero);
  struct Case {
    int32_t style;
    int32_t images;  // fed on page 2
    int32_t bits;
    const char* last;
  };
  const Case cases[] = {
      {0, 3, 8, "job_pdf_002_003.ct"},
      {1, 12, 1, "job_12.lp"},
      {2, 12, 8, "job12.ct"},
      // Styles above 2 are named as style 0; the names style 0 gave the document's definitions
      // above are taken, so the counter goes past them.
      {5, 2, 8, "job_pdf_002_005.ct"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.style);
    std::filesystem::remove_all(images);
    auto h = Handler(k.style, 0);
    b->BeginPage(2);
    h->NewPage();
    for (int i = 0; i < k.images; ++i) ASSERT_EQ(Feed(*h, k.bits), ODL_AcceptImageAsIs);
    EXPECT_EQ(Name(h->LastFile()), k.last);
    EXPECT_EQ(std::filesystem::path(h->LastFile()).parent_path(), std::filesystem::path(images));
    EXPECT_GT(h->Registration(), 0);
    EXPECT_TRUE(h->OpiText().empty());
    // The file reads back through the kernel's raster reader and is placed from it.
    int32_t columns = 0, colours = 0;
    EXPECT_GT(ct_lp_open(h->LastFile().c_str(), &columns, &colours, 1), 0);
    ct_lp_close();
    EXPECT_EQ(columns, 8);
    ASSERT_NE(h->LastPlaced(), nullptr);
    EXPECT_TRUE(OBJ_is_ctobj(h->LastPlaced()));
    // Style 0 counts per page, styles 1 and 2 through the job.
    h->NewPage();
    EXPECT_EQ(h->Counter(), k.style == 1 || k.style == 2 ? k.images : 0);
  }
  IO_set_load_option("QUOR_LP_MODE", kIO_Integer, &one);
}

// In LP mode 0 a 1-bit single tone kept in a file (no ALLEXTERNAL) is a temporary LP file: written into the
// path layer's temporary folder while its data arrives, neither announced nor registered, read
// back and placed, then removed at once; the copy of an original stays, entered in the OPI list
// with its delete flag, until the list is cleared.
TEST_F(OdlQuorPdfImageFileRoute, OneBitImagesGoThroughTemporaryLpFiles) {
  namespace fs = std::filesystem;
  // Kept out of memory, without ALLEXTERNAL.
  EnvScope external({{"FORCE_CREATE_EXTERNAL_IMAGES", "1"}});
  const int32_t zero = 0, one = 1;
  IO_set_load_option("QUOR_LP_MODE", kIO_Integer, &zero);
  const std::string temporary = ImageObjectHandler::TemporaryFolder();
  ASSERT_FALSE(temporary.empty());
  const std::string original = (folder / "scan.tif").string();
  std::ofstream(original) << "not an image the kernel reads";
  const std::vector<uint8_t> rows = {0x5A, 0xC3};
  for (const bool withOriginal : {false, true}) {
    SCOPED_TRACE(withOriginal);
    fs::remove_all(images);
    auto h = Handler(1, 0);
    ControlMessages messages(job);
    OfferedDataMode offered{2, 8, 1, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
    RequestedDataMode requested{};
    ImageHints hints{0, 0, 0, withOriginal ? original.c_str() : nullptr, nullptr};
    const double m[6] = {24, 0, 0, 18, 0, 0};
    ASSERT_EQ(h->ObjectImage(0, "", ODL_SINGLE_TONE, m, 1, 0, 0, &offered, &requested, &hints), ODL_AcceptImageAsIs);
    EXPECT_FALSE(h->UsesInternal());
    EXPECT_TRUE(h->Temporary());
    const std::string file = h->CurrentFile();
    EXPECT_EQ(fs::path(file).parent_path(), fs::path(temporary));
    EXPECT_EQ(fs::path(file).extension(), ".lp");
    EXPECT_EQ(h->Registration(), 0);
    EXPECT_FALSE(fs::exists(images)) << "the image folder is not made for a temporary file";
    ASSERT_EQ(h->Expected(), int64_t(rows.size()));
    h->Binary(int64_t(rows.size()), rows.data());
    h->EndObject();
    EXPECT_EQ(h->LastFile(), file);
    // Written: the kernel's raster reader gives the rows back.
    ASSERT_TRUE(fs::is_regular_file(file));
    int32_t length = 0, colours = 0;
    ASSERT_EQ(ct_lp_open(file.c_str(), &length, &colours, 1), 1);
    EXPECT_EQ(colours, 0);
    EXPECT_EQ(length, 8);
    // A bi-level row reads as its packed bytes.
    std::vector<uint8_t> line(size_t(length + 7) / 8);
    std::vector<std::vector<uint8_t>> back;
    while (back.size() < 2 && ct_lp_read_line(line.data(), int32_t(line.size())) == 0) back.push_back(line);
    ct_lp_close();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0][0], rows[0]);
    EXPECT_EQ(back[1][0], rows[1]);
    OBJ* placed = h->PlaceCompleted();
    ASSERT_NE(placed, nullptr);
    EXPECT_FALSE(messages.Has("1 ODL_TQUORPDF odlquorpdf_image QUOR_GENERATED_RAW Writing " + file));
    EXPECT_FALSE(messages.Has("1 ODL_TQUORPDF odlquorpdf_image QUOR_GENERATED_OPI Writing " + file));
    if (!withOriginal) {
      // Removed at once: the placed definition holds the raster in memory.
      EXPECT_FALSE(fs::exists(file));
      EXPECT_TRUE(h->OpiList().Entries().empty());
      ASSERT_TRUE(OBJ_is_ctobj(placed));
      OBJ* definition = CTOBJ_of(placed)->definition;
      ASSERT_NE(definition, nullptr);
      EXPECT_TRUE(CTDEF_is_internal(definition));
      EXPECT_EQ(CTDEF_of(definition)->rows, 2);
      EXPECT_EQ(CTDEF_of(definition)->columns, 8);
    } else {
      // The copy of the original: kept for the original's later images, removed at the clear.
      EXPECT_TRUE(fs::exists(file));
      ASSERT_EQ(h->OpiList().Entries().size(), 1u);
      EXPECT_EQ(h->OpiList().Entries().front().written, file);
      EXPECT_TRUE(h->OpiList().Entries().front().deleteFile);
      EXPECT_EQ(h->FindWrittenMaster(original), file);
      h->OpiList().Clear();
      EXPECT_FALSE(fs::exists(file));
    }
  }
  IO_set_load_option("QUOR_LP_MODE", kIO_Integer, &one);
}

// A one-bit image that LP mode 1 saves from memory goes to a kept file of a generated name in the
// image folder, announced like every generated file and registered, also right after a
// temporary file of the handler, and in native mode too.
TEST_F(OdlQuorPdfImageFileRoute, OneBitImagesSavedFromMemoryAreKeptAndAnnounced) {
  namespace fs = std::filesystem;
  const int32_t zero = 0, one = 1;
  const std::vector<uint8_t> rows = {0x5A, 0xC3};
  const double m[6] = {24, 0, 0, 18, 0, 0};
  for (int32_t native : {2, 0}) {
    SCOPED_TRACE(native);
    b->Option("NONATIVE", &native, kVURO_Integer);
    auto h = std::make_unique<ImageObjectHandler>(b);
    ControlMessages messages(job);
    OfferedDataMode offered{2, 8, 1, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
    RequestedDataMode requested{};
    ImageHints hints{0, 0, 0, nullptr, nullptr};
    if (native == 2) {
      // First a temporary LP file: kept out of memory in LP mode 0.
      EnvScope external({{"FORCE_CREATE_EXTERNAL_IMAGES", "1"}});
      IO_set_load_option("QUOR_LP_MODE", kIO_Integer, &zero);
      ASSERT_EQ(h->ObjectImage(0, "", ODL_SINGLE_TONE, m, 1, 0, 0, &offered, &requested, &hints), ODL_AcceptImageAsIs);
      ASSERT_TRUE(h->Temporary());
      h->Binary(int64_t(rows.size()), rows.data());
      h->EndObject();
      ASSERT_NE(h->PlaceCompleted(), nullptr);
    }
    IO_set_load_option("QUOR_LP_MODE", kIO_Integer, &one);
    ASSERT_EQ(h->ObjectImage(0, "", ODL_SINGLE_TONE, m, 1, 0, 0, &offered, &requested, &hints), ODL_AcceptImageAsIs);
    ASSERT_TRUE(h->UsesInternal());
    h->Binary(int64_t(rows.size()), rows.data());
    h->EndObject();
    OBJ* placed = h->PlaceCompleted();
    ASSERT_NE(placed, nullptr);
    ASSERT_TRUE(OBJ_is_ctobj(placed));
    const std::string saved = CTDEF_get_filename(CTOBJ_of(placed)->definition);
    EXPECT_EQ(fs::path(saved).parent_path(), fs::path(images));
    EXPECT_EQ(fs::path(saved).extension(), ".lp");
    EXPECT_TRUE(fs::is_regular_file(saved));
    EXPECT_TRUE(messages.Has("1 ODL_TQUORPDF odlquorpdf_image QUOR_GENERATED_RAW Writing " + saved));
  }
}

// With SUBSAMPLE the external file of an image carries its proxy as a grey preview image; without
// it the file holds the image alone.
TEST_F(OdlQuorPdfImageFileRoute, TheSubsampleOptionGivesTheFileAProxy) {
  EnvScope all({{"ODLQUORPDF_ALLEXTERNAL", "1"}});
  for (int32_t subsample : {1, 0}) {
    SCOPED_TRACE(subsample);
    b->Option("SUBSAMPLE", &subsample, kVURO_Integer);
    auto h = Handler(1, 0);
    EXPECT_EQ(h->Settings().proxies, subsample);
    // 60 rows and 90 columns at 300 pixels per inch.
    OfferedDataMode offered{60, 90, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
    RequestedDataMode requested{};
    ImageHints hints{0, 0, 0, nullptr, nullptr};
    const double m[6] = {0.24, 0, 0, 0.24, 0, 0};  // points per pixel
    ASSERT_EQ(h->ObjectImage(0, "", ODL_SINGLE_TONE, m, 1, 0, 0, &offered, &requested, &hints), ODL_AcceptImageAsIs);
    ASSERT_FALSE(h->UsesInternal());
    EXPECT_NEAR(h->Placement().hsize, 90 * 25.4 / 300, 1e-6);
    const std::vector<uint8_t> data(size_t(h->Expected()), 0x80);
    h->Binary(int64_t(data.size()), data.data());
    h->EndObject();
    ASSERT_FALSE(h->LastFile().empty());
    ASSERT_EQ(gro_open_file(h->LastFile().c_str(), 0x100000), 1);
    const int found = gro_find_image(2, -1, 1);
    uint8_t header[kGRO_HeaderSize] = {};
    const int read = found >= 1 ? gro_get_header_info(nullptr, found, header) : 0;
    gro_discard();
    if (subsample == 0) {
      EXPECT_LT(found, 1);
      continue;
    }
    ASSERT_EQ(read, 1);
    // 72 pixels per inch over 0.2 x 0.3 inches.
    EXPECT_EQ(GRO_header_long(header + kGRO_hNROWS), 14);
    EXPECT_EQ(GRO_header_long(header + kGRO_hNCOLS), 22);
    h->PlaceCompleted();
    EXPECT_NE(h->LastPlaced(), nullptr);
  }
}

// An image of two spot inks written with SUBSAMPLE: the file holds the proxy as its preview
// (kind 4, a plane per named ink), which the kernel's raster reader gives back with its inks and
// the kernel's display of the file shows in the inks' colours; the file is placed from it.
TEST_F(OdlQuorPdfImageFileRoute, ThePreviewOfAnImageOfSpotInksReadsBackWithItsInks) {
  EnvScope all({{"ODLQUORPDF_ALLEXTERNAL", "1"}});
  b->DefColorant(1, "normal", "Gold", nullptr);
  b->DefColorant(2, "normal", "Silver", nullptr);
  const int32_t gold[2] = {1, 0}, silver[2] = {2, 0};
  const double full[1] = {100};
  b->SetColor(1, gold, full);
  b->SetColor(2, silver, full);
  const int32_t one = 1;
  b->Option("SUBSAMPLE", &one, kVURO_Integer);
  auto h = Handler(1, 0);
  // 60 rows and 90 columns at 300 pixels per inch, Gold at 0x80 and Silver at 0x40.
  OfferedDataMode offered{60, 90, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  RequestedDataMode requested{};
  ImageHints hints{0, 0, 0, nullptr, nullptr};
  const double m[6] = {0.24, 0, 0, 0.24, 0, 0};
  ASSERT_EQ(h->ObjectImage(0, "", ODL_SINGLE_TONE, m, 2, 0, 0, &offered, &requested, &hints), ODL_AcceptImageAsIs);
  ASSERT_FALSE(h->UsesInternal());
  ASSERT_EQ(h->Expected(), 60 * 90 * 2);
  std::vector<uint8_t> data(size_t(h->Expected()));
  for (size_t i = 0; i < data.size(); ++i) data[i] = i % 2 ? 0x40 : 0x80;
  h->Binary(int64_t(data.size()), data.data());
  h->EndObject();
  const std::string file = h->LastFile();
  ASSERT_FALSE(file.empty());
  // The file: a plane per spot ink.
  uint8_t header[kGRO_HeaderSize] = {};
  ASSERT_TRUE(gro_get_header_info(file.c_str(), -1, header));
  EXPECT_EQ(GRO_header_word(header + kGRO_hLEVEL) & 0x0F, 1);
  // Its preview, found in the file's image directory.
  ASSERT_EQ(gro_open_file(file.c_str(), 0x100000), 1);
  const int found = gro_find_image(4, -1, 1);
  gro_discard();
  ASSERT_GE(found, 1);
  ICT_Image* preview = ICTIO_load_file_index(file.c_str(), found);
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(ICT_get_mode(preview) & 0x0F, 1);
  // 72 pixels per inch over 0.2 x 0.3 inches.
  EXPECT_EQ(ICT_get_height(preview), 14);
  EXPECT_EQ(ICT_get_width(preview), 22);
  ASSERT_EQ(ICT_get_ink_count(preview), 2);
  EXPECT_STREQ(ICT_get_ink(preview, 0)->name, "Gold");
  EXPECT_STREQ(ICT_get_ink(preview, 1)->name, "Silver");
  std::vector<uint8_t> row(size_t(ICT_get_width(preview)));
  for (int plane = 1; plane <= 2; ++plane)
    for (int r = 0; r < ICT_get_height(preview); ++r) {
      ASSERT_TRUE(ICT_get_byte_line(preview, r, plane, 1, row.data()));
      for (uint8_t v : row) ASSERT_EQ(v, plane == 1 ? 0x80 : 0x40) << "plane " << plane << " row " << r;
    }
  // The kernel's display of the file comes from that preview: each ink takes away its share of
  // the light, in its display colour.
  double expected[3] = {255, 255, 255};
  for (int j = 0; j < 2; ++j)
    for (int c = 0; c < 3; ++c) {
      const double ink = std::round(std::clamp(double(ICT_get_ink(preview, j)->rgb[c]), 0.0, 1.0) * 255) / 255;
      expected[c] *= 1 - (1 - ink) * (j == 0 ? 0x80 : 0x40) / 255.0;
    }
  ICT_Image* display = nullptr;
  int height = 0, width = 0, planes = 0, bits = 0, colourKind = 0;
  ASSERT_EQ(LIB_native_display(file.c_str(), 0, &display, 3, &height, &width, &planes, &bits, &colourKind), 1);
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(colourKind, 3);
  EXPECT_EQ(planes, 4);
  EXPECT_EQ(height, 14);
  EXPECT_EQ(width, 22);
  for (int plane = 1; plane <= 4; ++plane)
    for (int r = 0; r < height; ++r) {
      ASSERT_TRUE(ICT_get_byte_line(display, r, plane, 0, row.data()));
      for (uint8_t v : row)
        ASSERT_NEAR(v, plane == 4 ? 255 : expected[plane - 1], 2) << "plane " << plane << " row " << r;
    }
  ICT_delete(&display);
  ICT_delete(&preview);
  h->PlaceCompleted();
  EXPECT_NE(h->LastPlaced(), nullptr);
}

// An image folder on the configured image server gets server-safe names: lower case, blanks
// made "_", other characters as two hexadecimal digits; elsewhere the names stay as they are.
TEST_F(OdlQuorPdfImageFileRoute, NamesOnTheImageServerAreServerSafe) {
  // The server part of "//server/..." names the first folder of the test folder itself.
  const std::string local = (folder / "Img Dir").string();
  const std::string server = local.substr(1, local.find('/', 1) - 1);
  const std::string onServer = "/" + local;
  IO_set_load_option("QUOR_IMGNAME", kIO_Text, (folder / "My Job+.pdf").c_str());
  b->SetInputPath((folder / "My Job+.pdf").c_str());
  auto h = Handler(0, 0);
  const std::string plain = Name(h->MakeOutputName(false));
  EXPECT_EQ(plain.rfind("My Job+_pdf_", 0), 0u) << plain;
  EnvScope env({{"QX_V9_SERVER", server.c_str()}});
  IO_set_load_option("QUOR_IMGDIR", kIO_Text, onServer.c_str());
  const std::string path = h->MakeOutputName(false);
  IO_set_load_option("QUOR_IMGDIR", kIO_Text, images.c_str());
  const std::string safe = Name(path);
  EXPECT_EQ(safe.rfind("my_job2B_pdf_", 0), 0u) << safe;
  EXPECT_EQ(safe.substr(safe.size() - 3), ".ct");
  // The same name but for its counter, one higher.
  EXPECT_EQ(safe.size(), plain.size() + 1);
  EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(onServer));
}

TEST_F(OdlQuorPdfImageFileRoute, AnnouncementsThrottleAtTenHundredAndAThousand) {
  // The throttle as a table of counters and announcements.
  ODLQUORPDF_WriteAnnouncer a;
  std::vector<int32_t> announced;
  int thousands = 0;
  for (int32_t c = 1; c <= 1200; ++c) {
    const auto r = a.Next(c);
    if (r == ODLQUORPDF_WriteAnnouncer::kAnnounce) announced.push_back(c);
    if (r == ODLQUORPDF_WriteAnnouncer::kReportThousand) ++thousands;
  }
  const std::vector<int32_t> want = {1,  2,  3,  4,  5,   6,   7,   8,   9,   10,  20,  30,  40, 50,
                                     60, 70, 80, 90, 100, 200, 300, 400, 500, 600, 700, 800, 900};
  EXPECT_EQ(announced, want);
  EXPECT_EQ(thousands, 1);
  // Through the handler: files 1 to 9 and 10 and 20 are announced, 11 to 19 not.
  EnvScope all({{"ODLQUORPDF_ALLEXTERNAL", "1"}});
  auto h = Handler(1, 0);
  KernelMessages messages;
  for (int i = 0; i < 21; ++i) ASSERT_EQ(Feed(*h, 8), ODL_AcceptImageAsIs);
  int writing = 0;
  for (const auto& m : messages.All()) writing += m.second.rfind("Writing ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(writing, 11);
  EXPECT_TRUE(messages.Has("job_20.ct"));
  EXPECT_FALSE(messages.Has("job_15.ct"));
}

TEST_F(OdlQuorPdfImageFileRoute, MastersAreWrittenOnceAndReusedThroughTheOpiListAndByLaterRuns) {
  EnvScope all({{"ODLQUORPDF_ALLEXTERNAL", "1"}});
  namespace fs = std::filesystem;
  // The OPI text lives in the raster header's 64-byte text field: the originals lie in a short
  // folder.
  const fs::path masters = fs::path("/tmp") / ("qxopi-" + std::to_string(::getpid()));
  struct Remove {
    fs::path p;
    ~Remove() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } remove{masters};
  const std::string original = (masters / "photo.tif").string();
  WriteText(original, "not read: the stream brings the samples");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  fs::last_write_time(original, old);
  {
    auto h = Handler(0, 0);
    KernelMessages messages;
    ASSERT_EQ(Feed(*h, 8, original.c_str()), ODL_AcceptImageAsIs);
    const std::string written = h->LastFile();
    EXPECT_EQ(Name(written), "photo_tif.ct");
    EXPECT_TRUE(ODLQUORPDF_IsOpiCopy(written, original, true));
    EXPECT_TRUE(messages.Has("Writing " + written));
    // The second image of the master in the same context takes the written file, not data.
    EXPECT_EQ(Feed(*h, 8, original.c_str()), ODL_RefuseImage);
    ASSERT_NE(h->LastPlaced(), nullptr);
    EXPECT_EQ(std::string(CTDEF_get_filename(CTOBJ_of(h->LastPlaced())->definition)), written);
    EXPECT_TRUE(messages.Has("ReUsing " + written));
  }
  {
    // A later run finds the file with REUSEIMAGES; without it the data is asked for.
    auto off = Handler(0, 0);
    EXPECT_EQ(Feed(*off, 8, original.c_str()), ODL_AcceptImageAsIs);
    auto h = Handler(0, 1);
    EXPECT_EQ(Feed(*h, 8, original.c_str()), ODL_RefuseImage);
    ASSERT_NE(h->LastPlaced(), nullptr);
    // The original changed after the file was written: the data is asked for and written again.
    fs::last_write_time(original, fs::file_time_type::clock::now() + std::chrono::hours(1));
    auto again = Handler(0, 1);
    EXPECT_EQ(Feed(*again, 8, original.c_str()), ODL_AcceptImageAsIs);
    EXPECT_EQ(Name(again->LastFile()), "photo_tif.ct");
    // Its OPI text has the original's new time (the original, set in the future, stays newer).
    EXPECT_TRUE(ODLQUORPDF_IsOpiCopy(again->LastFile(), original, false));
    std::string name;
    int32_t time = 0;
    ASSERT_TRUE(ODLQUORPDF_ParseOpiText(again->OpiText(), &name, &time));
    struct stat st {};
    ASSERT_EQ(::stat(original.c_str(), &st), 0);
    EXPECT_EQ(time, static_cast<int32_t>(st.st_mtime));
  }
  // A file of the derived name that is no copy of this original takes the next index.
  const std::string other = (masters / "other.tif").string();
  WriteText(other, "x");
  fs::last_write_time(other, old);
  WriteText((fs::path(images) / "other_tif.ct").string(), "someone else's");
  auto h = Handler(0, 0);
  KernelMessages messages;
  ASSERT_EQ(Feed(*h, 8, other.c_str()), ODL_AcceptImageAsIs);
  EXPECT_EQ(Name(h->LastFile()), "other_tif_1.ct");
  EXPECT_TRUE(messages.Has("Found image(s) with same name : " + other));
}

TEST_F(OdlQuorPdfImageFileRoute, MastersOfLongPathsAreReusedByLaterRuns) {
  EnvScope all({{"ODLQUORPDF_ALLEXTERNAL", "1"}});
  namespace fs = std::filesystem;
  // An original whose path is far longer than the header's 63-byte text field.
  const fs::path masters = folder / "originals" / std::string(60, 'a') / std::string(50, 'b');
  const std::string original = (masters / "photo.tif").string();
  ASSERT_GT(original.size(), 100u);
  WriteText(original, "not read: the stream brings the samples");
  fs::last_write_time(original, fs::file_time_type::clock::now() - std::chrono::hours(2));
  std::string written;
  {
    auto h = Handler(0, 1);
    ASSERT_EQ(Feed(*h, 8, original.c_str()), ODL_AcceptImageAsIs);
    written = h->LastFile();
    EXPECT_EQ(Name(written), "photo_tif.ct");
    // The whole text, with the original's portable name, is read back from the file.
    EXPECT_EQ(ODLQUORPDF_ReadOpiText(written), h->OpiText());
    EXPECT_NE(h->OpiText().find(ODLQUORPDF_PortableName(original)), std::string::npos);
    EXPECT_TRUE(ODLQUORPDF_IsOpiCopy(written, original, true));
  }
  for (int run = 0; run < 2; ++run) {
    // Later runs (later jobs) place the written file instead of asking for the data, and write
    // no new file.
    KRN_reset_message_counts();
    auto h = Handler(0, 1);
    KernelMessages messages;
    EXPECT_EQ(Feed(*h, 8, original.c_str()), ODL_RefuseImage) << run;
    ASSERT_NE(h->LastPlaced(), nullptr);
    EXPECT_EQ(std::string(CTDEF_get_filename(CTOBJ_of(h->LastPlaced())->definition)), written);
    EXPECT_TRUE(messages.Has("ReUsing " + written)) << Texts(messages);
  }
  EXPECT_FALSE(fs::exists(fs::path(images) / "photo_tif_1.ct"));
}

namespace {

// One image of 2 x 8 pixels of the planes (colour slots 1, 2, ...; the last plane alpha when
// alpha is given) offered with the master: the answer of its first offer, its data fed when
// it is accepted.
int32_t FeedPlanes(ImageObjectHandler& h, uint32_t planes, int32_t alpha, const char* master,
                   int32_t type = ODL_SINGLE_TONE, uint32_t bits = 8) {
  OfferedDataMode offered{2, 8, bits, alpha, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  RequestedDataMode requested{};
  ImageHints hints{0, 0, ODL_REUSE_NEVER, master, nullptr};
  const double m[6] = {24, 0, 0, 18, 0, 0};
  const int32_t answer = h.ObjectImage(0, "", type, m, planes, 0, 0, &offered, &requested, &hints);
  if (answer != ODL_AcceptImageAsIs) return answer;
  const std::vector<uint8_t> data(size_t(h.Expected()), 0x5A);
  h.Binary(int64_t(data.size()), data.data());
  h.EndObject();
  h.PlaceCompleted();
  return answer;
}

OBJ* PlacedDefinition(ImageObjectHandler& h) {
  OBJ* o = h.LastPlaced();
  return o && OBJ_is_ctobj(o) ? CTOBJ_of(o)->definition : nullptr;
}

const char* FirstDocInkName(OBJ* definition, int32_t i) {
  INK** inks = nullptr;
  const int32_t count = CTDEF_get_document_inks(definition, &inks);
  const char *book = nullptr, *name = nullptr;
  if (i < count && inks[i]) INK_get_names(inks[i], &book, &name);
  return name ? name : "";
}

}  // namespace

// Masters the acquisition pipe reads are linked as they are: a CT definition of the file, or for
// a mask outside LP mode 1 the kernel's line-art object of it. With raw data the data is asked
// for.
TEST_F(OdlQuorPdfImageFileRoute, MastersOfTheAcquisitionPipeAreLinkedDirectly) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
  ACQV3_init();
  const std::string cmyk = (folder / "picture.tif").string(), bits = (folder / "mask.tif").string();
  ASSERT_TRUE(tifftest::WriteTiff(cmyk, tifftest::MakeImage(24, 16, 4, 8, 5), 8));
  ASSERT_TRUE(tifftest::WriteTiff(bits, tifftest::MakeImage(24, 16, 1, 1, 0), 8));
  ASSERT_EQ(IO_get_file_type(cmyk.c_str()), 16);
  ASSERT_EQ(IO_get_file_type(bits.c_str()), 16);
  {
    auto h = Handler(0, 0);
    KernelMessages messages;
    EXPECT_EQ(Feed(*h, 8, cmyk.c_str()), ODL_RefuseImage);
    OBJ* definition = PlacedDefinition(*h);
    ASSERT_NE(definition, nullptr) << Texts(messages);
    EXPECT_EQ(std::string(CTDEF_get_filename(definition)), cmyk);
    EXPECT_TRUE(messages.Has("Using " + cmyk));
    EXPECT_TRUE(h->LastFile().empty());
  }
  {
    // A mask in LP mode 2 goes to the kernel's line-art reader (traced contours), not to a CT
    // definition of the file.
    const int32_t two = 2, one = 1;
    IO_set_load_option("QUOR_LP_MODE", kIO_Integer, &two);
    auto h = Handler(0, 0);
    EXPECT_EQ(FeedPlanes(*h, 1, ODL_ALPHA_NONE, bits.c_str(), ODL_IMAGE_MASK, 1), ODL_RefuseImage);
    EXPECT_EQ(CTLIST_find_by_name(bits.c_str()), nullptr);
    if (h->LastPlaced()) {
      EXPECT_FALSE(OBJ_is_ctobj(h->LastPlaced()));
    }
    // In LP mode 1 the mask is a CT definition of the file.
    IO_set_load_option("QUOR_LP_MODE", kIO_Integer, &one);
    auto lp1 = Handler(0, 0);
    EXPECT_EQ(FeedPlanes(*lp1, 1, ODL_ALPHA_NONE, bits.c_str(), ODL_IMAGE_MASK, 1), ODL_RefuseImage);
    ASSERT_NE(PlacedDefinition(*lp1), nullptr);
    EXPECT_EQ(std::string(CTDEF_get_filename(PlacedDefinition(*lp1))), bits);
  }
  {
    // Raw data wanted: the samples come through the stream into a file of their own.
    EnvScope raw({{"ODLQUOR_RAWIMAGEDATA", "1"}, {"ODLQUORPDF_ALLEXTERNAL", "1"}});
    auto h = Handler(0, 0);
    EXPECT_EQ(Feed(*h, 8, cmyk.c_str()), ODL_AcceptImageAsIs);
    EXPECT_EQ(Name(h->LastFile()), "picture_tif.ct");
  }
}

// Native masters are taken from their files in native mode too (without the "Using"
// announcement), found by the path layer; the definition takes the selected plane alone, the
// file's inks matched to the colour slots, and without alpha in the offer the variant that
// ignores the file's alpha.
TEST_F(OdlQuorPdfImageFileRoute, NativeMastersTakeTheirPlaneInksTheSelectedPlaneAndTheAlphaVariant) {
  b->DefColorant(2, "process", "Cyan", nullptr);
  const int32_t cyan[2] = {2, 0};
  const double full[1] = {100};
  b->SetColor(2, cyan, full);
  std::string twoPlanes, withAlpha;
  {
    EnvScope all({{"ODLQUORPDF_ALLEXTERNAL", "1"}});
    auto h = Handler(0, 0);
    ASSERT_EQ(FeedPlanes(*h, 2, ODL_ALPHA_NONE, nullptr), ODL_AcceptImageAsIs);
    twoPlanes = h->LastFile();
    ASSERT_EQ(FeedPlanes(*h, 2, ODL_ALPHA_NORMAL, nullptr), ODL_AcceptImageAsIs);
    withAlpha = h->LastFile();
  }
  ASSERT_FALSE(twoPlanes.empty());
  ASSERT_FALSE(withAlpha.empty());
  ASSERT_EQ(IO_get_file_type(twoPlanes.c_str()), 8);
  const int32_t zero = 0;
  b->Option("NONATIVE", &zero, kVURO_Integer);
  auto native = std::make_unique<ImageObjectHandler>(b);
  ASSERT_TRUE(native->Settings().native);
  KernelMessages messages;
  // The planes' slots hold the file's inks in its order: the definition takes them.
  EXPECT_EQ(FeedPlanes(*native, 2, ODL_ALPHA_NONE, twoPlanes.c_str()), ODL_RefuseImage);
  OBJ* matched = PlacedDefinition(*native);
  ASSERT_NE(matched, nullptr);
  EXPECT_EQ(std::string(CTDEF_get_filename(matched)), twoPlanes);
  EXPECT_STREQ(FirstDocInkName(matched, 0), "K");
  EXPECT_STREQ(FirstDocInkName(matched, 1), "C");
  EXPECT_EQ(CTDEF_of(matched)->channel_selector, 0);
  EXPECT_FALSE(messages.Has("Using "));
  // Only the first plane's slot holds colorants: that plane alone, in a definition of its own.
  const int32_t none[1] = {0};
  const double nothing[1] = {0};
  b->SetColor(2, none, nothing);
  EXPECT_EQ(FeedPlanes(*native, 2, ODL_ALPHA_NONE, twoPlanes.c_str()), ODL_RefuseImage);
  EXPECT_EQ(native->SelectedPlane(), 1);
  OBJ* plane = PlacedDefinition(*native);
  ASSERT_NE(plane, nullptr);
  EXPECT_NE(plane, matched);
  EXPECT_EQ(CTDEF_of(plane)->channel_selector, 1);
  EXPECT_EQ(CTDEF_of(matched)->channel_selector, 0);
  b->SetColor(2, cyan, full);
  // A file with alpha: an offer with alpha takes it whole, one without the variant ignoring it.
  EXPECT_EQ(FeedPlanes(*native, 2, ODL_ALPHA_NORMAL, withAlpha.c_str()), ODL_RefuseImage);
  OBJ* whole = PlacedDefinition(*native);
  ASSERT_NE(whole, nullptr);
  ASSERT_TRUE(CTDEF_has_alpha(whole));
  EXPECT_EQ(CTDEF_of(whole)->flags & 0x1u, 0u);
  EXPECT_EQ(FeedPlanes(*native, 1, ODL_ALPHA_NONE, withAlpha.c_str()), ODL_RefuseImage);
  OBJ* variant = PlacedDefinition(*native);
  ASSERT_NE(variant, nullptr);
  EXPECT_NE(variant, whole);
  EXPECT_EQ(CTDEF_of(variant)->flags & 0x1u, 0x1u);
  EXPECT_EQ(std::string(CTDEF_get_filename(variant)), withAlpha);
  // A master given by its name alone is found in the search folders.
  const int folders = PFS_search_folder_count();
  PFS_add_search_folder(images.c_str());
  EXPECT_EQ(FeedPlanes(*native, 2, ODL_ALPHA_NONE, Name(twoPlanes).c_str()), ODL_RefuseImage);
  PFS_restore_search_folders(folders);
  ASSERT_NE(PlacedDefinition(*native), nullptr);
  EXPECT_EQ(std::string(CTDEF_get_filename(PlacedDefinition(*native))), twoPlanes);
}

// The choice of the sampler keeps images above the kernel's "QUOR_MaxSizeInternalImage" limit
// (kilobytes, read when a document load begins) out of memory.
TEST_F(OdlQuorPdfImageFileRoute, TheInternalImageLimitSendsLargeImagesToFiles) {
  const double m[6] = {24, 0, 0, 18, 0, 0};
  auto offer = [&](ImageObjectHandler& h, uint32_t rows, uint32_t columns) {
    OfferedDataMode offered{rows, columns, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
    RequestedDataMode requested{};
    EXPECT_EQ(h.ObjectImage(0, "", ODL_SINGLE_TONE, m, 1, 0, 0, &offered, &requested, nullptr), ODL_AcceptImageAsIs);
    const bool internal = h.UsesInternal();
    h.EndObject();
    return internal;
  };
  struct Limit {
    ~Limit() {
      ::unsetenv("QUOR_MaxSizeInternalImage");
      ::setenv("QUOR_MaxSizeInternalImage", "0", 1);
      IO_begin_load_document();
      ::unsetenv("QUOR_MaxSizeInternalImage");
    }
  } restore;
  ::setenv("QUOR_MaxSizeInternalImage", "1", 1);
  IO_begin_load_document();
  auto h = Handler(0, 0);
  ASSERT_EQ(h->Settings().internalPreference, 1);
  EXPECT_TRUE(offer(*h, 32, 32));   // 1024 bytes: at the limit
  EXPECT_FALSE(offer(*h, 32, 33));  // above it
  ::setenv("QUOR_MaxSizeInternalImage", "0", 1);
  IO_begin_load_document();
  EXPECT_TRUE(offer(*h, 32, 33));
}

// The end of a procedure definition ends the document context of its images: the images by name
// and the written originals are forgotten. The lists answer under their other names too.
TEST_F(OdlQuorPdfImagePlacement, AProcedureEndClearsTheNameAndOpiLists) {
  const double image[6] = {7.2, 0, 0, 7.2, 72, 72};
  RequestedDataMode requested{};
  OfferedDataMode offered{2, 3, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  ASSERT_EQ(b->ObjectImage(0, "Logo", ODL_SINGLE_TONE, image, 1, 0, 0, &offered, &requested, nullptr),
            ODL_AcceptImageAsIs);
  const std::vector<uint8_t> data(6, 0x80);
  b->Binary(int64_t(data.size()), data.data());
  b->EndObjectImage();
  ImageObjectHandler& h = *b->Images();
  ASSERT_EQ(h.NameUses("logo"), 1);
  h.RegisterOpi("/originals/a.tif", "/written/a_tif.ct", false);
  ASSERT_NE(h.FindOpi("/ORIGINALS/A.TIF"), nullptr);
  EXPECT_EQ(h.OpiList().Entries().front().uses, 2);

  VURO_Object* d = ParseDictText("<< /BBox [0 0 5 5] >>");
  ODL_TBase* content = nullptr;
  const uint32_t id = b->GblDefProc("odlduoform", d, &content);
  ASSERT_NE(content, nullptr);
  ODL_ConsumerRelease(content);
  b->EndGblDefProc(id);
  VURO_Destruct(d);
  EXPECT_EQ(h.NameUses("logo"), 0);
  EXPECT_EQ(h.FindOpi("/originals/a.tif"), nullptr);

  // The aliases of the handler's lists.
  h.RegisterOpi("/originals/b.tif", "/written/b_tif.ct", false);
  h.ClearOpiList();
  EXPECT_TRUE(h.OpiList().Entries().empty());
  EXPECT_EQ(h.MakeOpiName("/originals/b.tif", 0, false), "");  // no image folder
}
