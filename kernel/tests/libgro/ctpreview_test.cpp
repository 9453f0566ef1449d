// CT previews and the image cache: the 32 MB cap's snapped resolutions, the cache's choice of the
// valid image of lowest resolution, recorded failures holding requests from 90 % of their
// resolution on, the switches, placeholders never handled, internal definitions subsampled to
// 72 ppi once and reused, file definitions without a provider taking the whole data and
// recording the failure, the total of the cached pixel bytes, and the selection compositor's
// alpha sampled where the box's centre lies on the image.
#include "libgro/ctpreview.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ZADaduBase/LWQBitmap.h"
#include "compositing/ict.h"
#include "compositing/visu.h"
#include "document/kmessage.h"
#include "document/settings.h"
#include "libgro/ctlp.h"
#include "libgro/grofio.h"
#include "model/ctdef.h"
#include "ct_test_util.h"
#include "open_kernel_test.h"

namespace {

// An 8-bit grey image of columns x rows over the given inches.
ICT_Image* Grey(int columns, int rows, double inches_wide, double inches_high) {
  const int units = 1000;
  return ICT_new(int(inches_high * units), int(inches_wide * units), units, rows, columns, 0, 8, nullptr, 1, 0);
}

std::vector<std::string> gLog;
void CollectLine(const char* line) { gLog.emplace_back(line); }
int Count(const char* prefix) {
  int n = 0;
  for (const std::string& l : gLog) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

class CtPreviews : public OpenKernelTest {
 protected:
  CtPreviews() : OpenKernelTest("ctpreview") {}
  void SetUp() override {
    OpenKernelTest::SetUp();
    gLog.clear();
    CTDEF_preview_set_log(&CollectLine);
    quality_ = IO_get_ct_quality();
    IO_set_ct_quality(3);
  }
  void TearDown() override {
    IO_set_ct_quality(quality_);
    CTDEF_preview_set_log(nullptr);
    unsetenv("QUORDIM_ENABLED");
    CTDEF_preview_reset_env();
    OpenKernelTest::TearDown();
  }
  int quality_ = 0;
};

TEST_F(CtPreviews, LowResolutionRequestsOfLargeImagesAreCapped) {
  struct Case {
    double ppi, megabytes, expected;
    bool reduced;
  };
  const Case cases[] = {
      {40, 128, 18, true},  // 40 x 0.5 = 20, snapped to 18
      {72, 64, 72, true},   // 50.9, snapped to 72
      {72, 32, 72, false},  // at the cap: kept
      {10, 3200, 9, true},  // 1.0 -> 9
      {72, 33, 72, true},   // 70.9 -> 72
      {60, 36, 72, true},   // 56.6 -> 72
      {30, 40, 36, true},   // 26.8 -> 36
  };
  for (const Case& c : cases) {
    bool reduced = !c.reduced;
    EXPECT_DOUBLE_EQ(CT_preview_capped_ppi(c.ppi, c.megabytes, &reduced), c.expected) << c.ppi << " " << c.megabytes;
    EXPECT_EQ(reduced, c.reduced) << c.ppi << " " << c.megabytes;
  }
}

TEST_F(CtPreviews, TheValidPreviewOfLowestResolutionWinsAndFailuresHoldFromNinetyPercent) {
  OBJ* def = CTDEF_new_from_image(Grey(300, 300, 1, 1));
  ASSERT_NE(def, nullptr);
  CT_PREVIEW_REQUEST r;
  r.ppi = 100;
  r.factor = 2.0;
  ICT_Image* p300 = Grey(300, 300, 1, 1);
  ICT_Image* p150 = Grey(150, 150, 1, 1);
  ICT_Image* p40 = Grey(40, 40, 1, 1);  // 40 x 2 is not above 100: not valid
  CTDEF_preview_add(def, p300, 2, &r);
  CTDEF_preview_add(def, p150, 2, &r);
  CTDEF_preview_add(def, p40, 2, &r);
  const std::int64_t bytes = 300 * 300 + 150 * 150 + 40 * 40;
  EXPECT_EQ(CTDEF_preview_cache_bytes(), bytes);
  bool failed = true;
  EXPECT_EQ(CTDEF_preview_find(def, &r, &failed), p150);
  EXPECT_FALSE(failed);
  EXPECT_EQ(Count("IsValidPreview"), 2);
  EXPECT_EQ(Count("NotIsValidPreview"), 1);
  // A failure recorded at 200 ppi: 95 % of it ends the search, 85 % goes past it.
  CT_PREVIEW_REQUEST at200 = r;
  at200.ppi = 200;
  CTDEF_preview_add_failure(def, &at200);
  EXPECT_EQ(CTDEF_preview_cache_bytes(), bytes);
  CT_PREVIEW_REQUEST q = r;
  q.ppi = 190;
  EXPECT_EQ(CTDEF_preview_find(def, &q, &failed), nullptr);
  EXPECT_TRUE(failed);
  q.ppi = 170;
  EXPECT_EQ(CTDEF_preview_find(def, &q, &failed), p150);  // 150 x 2 > 170 still serves
  EXPECT_FALSE(failed);
  CTDEF_preview_free(def);
  EXPECT_EQ(CTDEF_preview_entries(def), nullptr);
  EXPECT_EQ(CTDEF_preview_cache_bytes(), 0);
  OBJ_delete(&def);
}

TEST_F(CtPreviews, InternalDefinitionsAreSubsampledOnceAndReused) {
  OBJ* def = CTDEF_new_from_image(Grey(600, 300, 2, 1));  // 300 ppi
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(CTDEF_preview_mode(def), 2);
  // Drawn at 50 % on a 300 ppi device: 150 ppi wanted; a screen-like choice takes 72 ppi.
  const LWQ_TMatrix object{0, 0, 0.5, 0, 0, 0.5};
  const LWQ_TMatrix view{0, 0, 300 / 25.4, 0, 0, 300 / 25.4};
  ICT_Image* image = nullptr;
  int owned = 1, separation = -1;
  ASSERT_TRUE(CTDEF_request_preview(def, &object, &view, 0, 0, &image, &owned, &separation));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(owned, 0);
  EXPECT_NE(image, CTDEF_get_image(def));
  // 300 / 72 gives whole steps of 4: 150 x 75 samples.
  EXPECT_EQ(ICT_get_width(image), 150);
  EXPECT_EQ(ICT_get_height(image), 75);
  ASSERT_NE(CTDEF_preview_entries(def), nullptr);
  EXPECT_EQ(CTDEF_preview_entries(def)->quality, 2);
  ICT_Image* again = nullptr;
  ASSERT_TRUE(CTDEF_request_preview(def, &object, &view, 0, 0, &again, &owned, &separation));
  EXPECT_EQ(again, image);
  EXPECT_EQ(CTDEF_preview_entries(def)->next, nullptr);
  // With CT quality 5 real data is wanted: the definition's own image.
  IO_set_ct_quality(5);
  CTDEF_preview_free(def);
  ASSERT_TRUE(CTDEF_request_preview(def, &object, &view, 0, 0, &again, &owned, &separation));
  EXPECT_EQ(again, CTDEF_get_image(def));
  EXPECT_EQ(CTDEF_preview_entries(def), nullptr);
  OBJ_delete(&def);
}

TEST_F(CtPreviews, SwitchesAndPlaceholders) {
  OBJ* def = CTDEF_new_from_image(Grey(60, 60, 1, 1));
  ASSERT_NE(def, nullptr);
  setenv("QUORDIM_ENABLED", "0", 1);
  CTDEF_preview_reset_env();
  EXPECT_EQ(CTDEF_preview_mode(def), 0);
  setenv("QUORDIM_ENABLED", "2", 1);  // a value whose number is not 0 leaves it on
  CTDEF_preview_reset_env();
  EXPECT_EQ(CTDEF_preview_mode(def), 2);
  // A placeholder is never handled.
  CTDEF_of(def)->flags |= 0x100;
  CT_PREVIEW_REQUEST r;
  ICT_Image* image = nullptr;
  EXPECT_FALSE(GetAndExtractPreview(def, &r, &image, nullptr, nullptr));
  EXPECT_EQ(image, nullptr);
  OBJ_delete(&def);
}

TEST_F(CtPreviews, AFileWithoutAProviderTakesItsDataOnceAndRecordsTheFailure) {
  // A 300 ppi CT file of 600 x 300 samples (storage kind 4, enough samples for previews).
  const std::string path = Path("preview.ct");
  ASSERT_NO_FATAL_FAILURE(WriteFlatCt(path, 600, 300, 300000, 300000, 600000, 40));
  OBJ* def = CTDEF_new();
  ASSERT_TRUE(CTDEF_set_filename(def, path.c_str()));
  ASSERT_TRUE(CTDEF_analyse(def));
  ASSERT_NEAR(CTDEF_mean_resolution(def), 300.0, 1e-9);
  const LWQ_TMatrix object{0, 0, 0.5, 0, 0, 0.5};
  const LWQ_TMatrix view{0, 0, 300 / 25.4, 0, 0, 300 / 25.4};
  // A screen-like choice at 72 ppi without a provider: not handled, the caller draws as usual.
  ICT_Image* image = nullptr;
  EXPECT_FALSE(CTDEF_request_preview(def, &object, &view, 0, 0, &image, nullptr, nullptr));
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(Count("GetAndExtractPreview"), 1);
  // Real data wanted (CT quality 5): the in-memory data subsampled to 150 ppi, cached as
  // quality 2 and marked "REAL".
  IO_set_ct_quality(5);
  ASSERT_TRUE(CTDEF_request_preview(def, &object, &view, 0, 0, &image, nullptr, nullptr));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(Count("GetAndExtractPreview"), 2);
  EXPECT_EQ(ICT_get_width(image), 300);
  EXPECT_EQ(ICT_get_height(image), 150);
  ASSERT_NE(CTDEF_preview_entries(def), nullptr);
  EXPECT_EQ(CTDEF_preview_entries(def)->quality, 2);
  ASSERT_NE(CTDEF_peek_display_image(def), nullptr);
  EXPECT_EQ(Count("GetPreview "), 1);
  EXPECT_NE(gLog.back().find("IMGCACHE="), std::string::npos);
  // The next request is served by the cache without asking.
  ICT_Image* again = nullptr;
  ASSERT_TRUE(CTDEF_request_preview(def, &object, &view, 0, 0, &again, nullptr, nullptr));
  EXPECT_EQ(again, image);
  EXPECT_EQ(Count("GetAndExtractPreview"), 2);

  // A change of the definition (message 209) or of its file drops its previews and data.
  send_object_message(209, def);
  EXPECT_EQ(CTDEF_preview_entries(def), nullptr);
  EXPECT_EQ(CTDEF_peek_display_image(def), nullptr);
  EXPECT_EQ(CTDEF_preview_cache_bytes(), 0);
  ASSERT_TRUE(CTDEF_request_preview(def, &object, &view, 0, 0, &again, nullptr, nullptr));
  ASSERT_NE(CTDEF_preview_entries(def), nullptr);
  EXPECT_EQ(Count("GetAndExtractPreview"), 3);  // asked again after the change
  const std::string moved = Path("moved.ct");
  ASSERT_NO_FATAL_FAILURE(WriteFlatCt(moved, 600, 300, 300000, 300000, 600000, 90));
  ASSERT_TRUE(CTDEF_set_filename(def, moved.c_str()));
  EXPECT_EQ(CTDEF_preview_entries(def), nullptr);
  EXPECT_EQ(CTDEF_preview_cache_bytes(), 0);

  // A definition whose data cannot be read records the failure: a request at the same
  // resolution does not ask again.
  OBJ* gone = CTDEF_new();
  ASSERT_TRUE(CTDEF_set_filename(gone, path.c_str()));
  ASSERT_TRUE(CTDEF_analyse(gone));
  ASSERT_EQ(std::remove(path.c_str()), 0);
  EXPECT_FALSE(CTDEF_request_preview(gone, &object, &view, 0, 0, &image, nullptr, nullptr));
  EXPECT_EQ(Count("GetAndExtractPreview"), 4);
  ASSERT_NE(CTDEF_preview_entries(gone), nullptr);
  EXPECT_EQ(CTDEF_preview_entries(gone)->image, nullptr);
  EXPECT_FALSE(CTDEF_request_preview(gone, &object, &view, 0, 0, &image, nullptr, nullptr));
  EXPECT_EQ(Count("GetAndExtractPreview"), 4);
  OBJ_delete(&gone);
  OBJ_delete(&def);
}

// ---------------------------------------------------------------- rendering through previews

// A grey image of 200 x 200 samples of value v over 1 x 1 inch (200 ppi), drawn at 72 ppi.
OBJ* GreyDefinition(std::uint8_t v) {
  ICT_Image* image = Grey(200, 200, 1, 1);
  std::vector<std::uint8_t> line(200, v);
  for (int y = 0; y < 200; ++y) EXPECT_TRUE(ICT_put_byte_line(image, line.data(), y, 1, 0));
  return CTDEF_new_from_image(image);
}
const LWQ_TMatrix kObject{0, 0, 1, 0, 0, 1};
const LWQ_TMatrix kView{0, 0, 72 / 25.4, 0, 0, 72 / 25.4};

TEST_F(CtPreviews, WithPreviewsOffNoEntryHandlesTheRequest) {
  OBJ* def = GreyDefinition(90);
  ASSERT_NE(def, nullptr);
  setenv("QUORDIM_ENABLED", "0", 1);
  CTDEF_preview_reset_env();
  LWQ_TBitmap* mask = nullptr;
  PBUF* coverage = nullptr;
  VISU_BUFFER* rgba = nullptr;
  int pool = 1;
  EXPECT_FALSE(CTDEF_preview_hard_mask(def, nullptr, &kView, &kObject, 0, 10, 0, 10, -1, &pool, &mask, 0));
  EXPECT_FALSE(CTDEF_preview_coverage(def, nullptr, &kView, &kObject, 0, 10, 0, 10, -1, &pool, &coverage, 0));
  EXPECT_FALSE(CTDEF_preview_rgba(def, nullptr, &kView, &kObject, 0, 10, 0, 10, -1, &pool, &rgba, 0));
  EXPECT_EQ(mask, nullptr);
  EXPECT_EQ(coverage, nullptr);
  EXPECT_EQ(rgba, nullptr);
  EXPECT_EQ(pool, 0);
  OBJ_delete(&def);
}

TEST_F(CtPreviews, MasksAndCoverageOfThePreview) {
  OBJ* def = GreyDefinition(90);
  ASSERT_NE(def, nullptr);
  LWQ_TBitmap* mask = nullptr;
  ASSERT_TRUE(CTDEF_preview_hard_mask(def, nullptr, &kView, &kObject, 0, 60, 0, 60, 0, nullptr, &mask, 0));
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->data[std::size_t(30 * mask->rowBytes + 30)], 90);
  LWQ_BitmapFree(&mask);
  PBUF* coverage = nullptr;
  ASSERT_TRUE(CTDEF_preview_coverage(def, nullptr, &kView, &kObject, 0, 60, 0, 60, 0, nullptr, &coverage, 0));
  ASSERT_NE(coverage, nullptr);
  EXPECT_EQ(PBUF_plane(coverage, 0)[30 * 60 + 30], 90);
  PBUF_free(&coverage);
  // A plane beyond the image's planes gives an empty mask.
  LWQ_TBitmap* m = LWQ_BitmapNewBytes(0, 9, 0, 9);
  std::memset(m->data, 7, std::size_t(m->rowBytes) * 10);
  EXPECT_FALSE(ICT_render_plane_mask(CTDEF_get_image(def), 2, &kView, m, 1, 0));
  for (int i = 0; i < m->rowBytes * 10; ++i) ASSERT_EQ(m->data[i], 0);
  LWQ_BitmapFree(&m);
  OBJ_delete(&def);
}

// The selection compositor's buffer holds only coverage: an image without alpha (or none)
// covers every pixel fully (0xFF000000); an alpha image gives every pixel the alpha at the box's
// centre. The straight coverage of nothing is 128 in every sample and the alpha.
TEST_F(CtPreviews, AlphaOnlyAndFailedCoverage) {
  OBJ* grey = GreyDefinition(90);
  ASSERT_NE(grey, nullptr);
  // A grey image with an alpha plane: alpha 40 on the left half, 200 on the right.
  ICT_Image* image = ICT_new(1000, 1000, 1000, 200, 200, ICT_MODE_ALPHA, 8, nullptr, 1, 0);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(ICT_get_planes(image), 2);
  std::vector<std::uint8_t> colour(200, 90), alpha(200, 40);
  std::fill(alpha.begin() + 100, alpha.end(), std::uint8_t(200));
  for (int y = 0; y < 200; ++y) {
    ASSERT_TRUE(ICT_put_byte_line(image, colour.data(), y, 1, 0));
    ASSERT_TRUE(ICT_put_byte_line(image, alpha.data(), y, 2, 0));
  }
  OBJ* with_alpha = CTDEF_new_from_image(image);
  ASSERT_NE(with_alpha, nullptr);
  const LWQ_TMatrix m{0, 0, 72 / 25.4, 0, 0, 72 / 25.4};  // 1 inch: 72 x 72 device pixels
  struct Case {
    const char* name;
    OBJ* def;
    const ICT_Image* image;
    int x0, x1;
    std::uint32_t pixel;
  };
  const Case cases[] = {
      {"no alpha", grey, CTDEF_get_image(grey), 0, 20, 0xFF000000u},
      {"no image", grey, nullptr, 0, 20, 0xFF000000u},
      {"alpha, left half", with_alpha, image, 0, 20, 40u << 24},
      {"alpha, right half", with_alpha, image, 50, 70, 200u << 24},
  };
  for (const Case& c : cases) {
    VISU_BUFFER* b = RGBA_new(10, 20, c.x0, c.x1);
    ASSERT_NE(b, nullptr);
    VISU_fill_value(b, 1, 2, 3, 4);
    CTDEF_render_alpha_only(c.def, c.image, &m, b);
    for (int i = 0; i < (c.x1 - c.x0) * 10; ++i) ASSERT_EQ(b->pixels[i], c.pixel) << c.name << " " << i;
    VISU_release_buffer(&b);
  }
  // Nothing to render: every sample and the alpha at 128.
  ICT_Image* big = Grey(600, 600, 1, 1);
  ASSERT_NE(big, nullptr);
  OBJ* large = CTDEF_new_from_image(big);
  ASSERT_NE(large, nullptr);
  PBUF* coverage = COV_new_alpha(0, 4, 0, 4, 2);
  ASSERT_NE(coverage, nullptr);
  CTDEF_render_coverage(large, nullptr, &m, coverage);
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 16; ++i) EXPECT_EQ(PBUF_plane(coverage, k)[i], 128) << k;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(coverage->alpha[i], 128);
  PBUF_free(&coverage);

  // Without a preview a small internal definition is drawn from its own image, as when the
  // image is given; a large one is not (outside exact mode and CT quality 6).
  EXPECT_TRUE(CTDEF_may_use_real(grey));
  PBUF* given = COV_new(0, 4, 0, 4, 1);
  PBUF* own = COV_new(0, 4, 0, 4, 1);
  ASSERT_TRUE(given && own);
  CTDEF_render_coverage(grey, CTDEF_get_image(grey), &m, given);
  CTDEF_render_coverage(grey, nullptr, &m, own);
  EXPECT_NE(PBUF_plane(given, 0)[5], 128);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(PBUF_plane(own, 0)[i], PBUF_plane(given, 0)[i]) << i;
  EXPECT_FALSE(CTDEF_may_use_real(large));
  CTDEF_render_coverage(large, nullptr, &m, own);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(PBUF_plane(own, 0)[i], 128) << i;
  EXPECT_FALSE(CTDEF_may_use_real(nullptr));
  PBUF_free(&given);
  PBUF_free(&own);
  OBJ_delete(&large);
  OBJ_delete(&with_alpha);
  OBJ_delete(&grey);
}

// Buffers from the renderer's scratch pool by the allocation mode: -1 never, 0 only large ones
// (a 400 x 400 mask, 160 000 bytes, from 131 072 on; coverage and RGBA from 262 144), any other
// always. A pooled buffer holds the same pixels and goes back to the pool.
TEST_F(CtPreviews, LargeBuffersComeFromThePoolByTheAllocationMode) {
  OBJ* def = GreyDefinition(90);
  ASSERT_NE(def, nullptr);
  struct Case {
    int mode, size;
    int mask, coverage, rgba;  // from the pool
  };
  const Case cases[] = {
      {-1, 400, 0, 0, 0}, {0, 60, 0, 0, 0}, {0, 400, 1, 0, 1}, {0, 520, 1, 1, 1}, {1, 60, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.size << " pixels square");
    const int n = c.size, mid = 30;  // a pixel the image covers
    int pool = -1;
    LWQ_TBitmap* mask = nullptr;
    ASSERT_TRUE(CTDEF_preview_hard_mask(def, nullptr, &kView, &kObject, 0, n, 0, n, c.mode, &pool, &mask, 0));
    EXPECT_EQ(pool, c.mask);
    EXPECT_EQ(mask->data[std::size_t(mid) * mask->rowBytes + mid], 90);
    if (pool) {
      void* memory = mask->data;
      LWQ_BitmapFreeRecord(&mask);
      VISU_release_scratch(memory);
    } else {
      LWQ_BitmapFree(&mask);
    }
    PBUF* coverage = nullptr;
    ASSERT_TRUE(CTDEF_preview_coverage(def, nullptr, &kView, &kObject, 0, n, 0, n, c.mode, &pool, &coverage, 0));
    EXPECT_EQ(pool, c.coverage);
    EXPECT_EQ(PBUF_plane(coverage, 0)[std::size_t(mid) * n + mid], 90);
    if (pool) {
      void* memory = coverage->planes;
      PBUF_free_record(&coverage);
      VISU_release_scratch(memory);
    } else {
      PBUF_free(&coverage);
    }
    VISU_BUFFER* rgba = nullptr;
    ASSERT_TRUE(CTDEF_preview_rgba(def, nullptr, &kView, &kObject, 0, n, 0, n, c.mode, &pool, &rgba, 0));
    EXPECT_EQ(pool, c.rgba);
    if (pool) {
      void* memory = rgba->pixels;
      VISU_free_record(&rgba);
      VISU_release_scratch(memory);
    } else {
      VISU_release_buffer(&rgba);
    }
  }
  OBJ_delete(&def);
}

TEST_F(CtPreviews, ALowResolutionRgbaRequestWithoutAPreviewIsTransparent) {
  // A file definition drawn at 20 ppi: a low-resolution screen request, no provider, no
  // fall-back to real data: handled with a transparent buffer.
  const std::string path = Path("low.ct");
  ASSERT_NO_FATAL_FAILURE(WriteFlatCt(path, 300, 300, 300000, 300000, 300000, 200));
  OBJ* def = CTDEF_new();
  ASSERT_TRUE(CTDEF_set_filename(def, path.c_str()));
  ASSERT_TRUE(CTDEF_analyse(def));
  const LWQ_TMatrix view{0, 0, 20 / 25.4, 0, 0, 20 / 25.4};
  VISU_BUFFER* rgba = nullptr;
  ASSERT_TRUE(CTDEF_preview_rgba(def, nullptr, &view, &kObject, 0, 8, 0, 8, -1, nullptr, &rgba, 0));
  ASSERT_NE(rgba, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(rgba->pixels[i], 0u);
  VISU_release_buffer(&rgba);
  OBJ_delete(&def);
}

}  // namespace
