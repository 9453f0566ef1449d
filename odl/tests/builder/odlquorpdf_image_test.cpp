// The builder's image handler: the settings of the options, the request limit, the first-offer
// size, the type answers, the re-use IDs of masks, the hand-over of multi-plane bitmaps from the
// external feeder to the internal one, and the data counts of Binary and EndObject.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder_kernel_test.h"
#include "builder_test_support.h"
#include "compositing/ict.h"
#include "libgro/ctlp.h"
#include "odlquorpdf_image.h"

namespace {

class OdlQuorPdfImage : public BuilderJobTest {
 protected:
  OdlQuorPdfImage() : BuilderJobTest("image") {}
  const double matrix[6] = {72, 0, 0, 36, 0, 0};  // 1 x 0.5 inch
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
