// CT output: the image's sizes, the rendered channels read back through the CT file manager,
// the oversampled image against the render at the higher resolution averaged, the line-work
// coverage raster, and the errors (old writer versions, sizes that do not fit, writers that
// cannot be made) with no file left behind and the renderer's stacks balanced.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "geometry/ct_out.h"
#include "libgro/ctlp.h"
#include "libgro/grofio.h"
#include "libgro/ctmgr.h"
#include "model/ptra.h"
#include "tools/objtools.h"
#include "ct_test_util.h"
#include "tools/render_test_util.h"

namespace {

namespace fs = std::filesystem;

class CtOut : public RenderTest {
 public:
  void SetUp() override {
    RenderTest::SetUp();
    folder = fs::temp_directory_path() / ("ct_out_test_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override {
    CTOUT_end();
    fs::remove_all(folder);
    RenderTest::TearDown();
  }

  // The separations of the spot and of magenta, in that order.
  PTRA* Inks() {
    SEP_RECORD* found[2] = {nullptr, nullptr};
    const int mode = SEP_get_mode();
    for (int i = 0; i < SEP_count_mode(mode); ++i) {
      SEP_RECORD* s = SEP_get(i, mode);
      INK* ink = s->own_ink ? s->own_ink : static_cast<INK*>(PTRA_get(s->inks, 0));
      if (ink == spot) found[0] = s;
      if (ink == INKDB_process_ink("M")) found[1] = s;
    }
    EXPECT_TRUE(found[0] && found[1]);
    PTRA* inks = PTRA_new(4);
    for (SEP_RECORD* s : found) PTRA_push(inks, s);
    return inks;
  }

  void Setup(PTRA* inks, int alpha, double resolution, int level, const LWQ_FBox& area, int version = 3) {
    CTOUT_init();
    if (inks) CTOUT_set_inks(inks);
    CTOUT_set_alpha(alpha);
    CTOUT_set_resolution(resolution);
    CTOUT_set_oversampling(level);
    CTOUT_set_preview_resolution(-1);
    CTOUT_set_area(&area);
    CTOUT_set_version(version);
  }

  static std::vector<std::vector<std::uint8_t>> Rows(const std::string& path, int* columns = nullptr) {
    return CtRows(path, columns);
  }

  fs::path folder;
};

TEST_F(CtOut, SizesFollowTheAreaTheResolutionAndTheInks) {
  struct Case {
    LWQ_FBox area;
    double resolution;
    int level, alpha;
    int columns, rows, channels, oversampling;
  };
  PTRA* inks = Inks();
  const Case cases[] = {
      {{0, 10, 0, 5}, 12, 0, 0, 120, 60, 2, 0},
      {{0, 0.01f, 0, 0.01f}, 12, 0, 0, 1, 1, 2, 0},  // smaller than one pixel: still 1 x 1
      {{0, 10, 0, 5}, 2, 9, 1, 20, 10, 3, 4},        // oversampling 9 stores 4; alpha adds a channel
  };
  for (const Case& c : cases) {
    Setup(inks, c.alpha, c.resolution, c.level, c.area);
    ASSERT_EQ(CTOUT_setup(), 1);
    const CTOUT_GEOMETRY g = CTOUT_geometry();
    EXPECT_EQ(g.columns, c.columns);
    EXPECT_EQ(g.rows, c.rows);
    EXPECT_EQ(g.channels, c.channels);
    EXPECT_EQ(g.oversampling, c.oversampling);
    EXPECT_EQ(g.hsize, std::int64_t(std::llround(double(g.units) / 25.4 * double(c.area.xmax - c.area.xmin))));
  }
  float sx = 1, sy = 1;
  CTOUT_get_placement_scale(&sx, &sy);
  EXPECT_EQ(sx, 0.0f);
  EXPECT_EQ(CTOUT_get_placement_angle(), 0.0);
  PTRA_delete(&inks);
}

TEST_F(CtOut, SnappingMovesTheAreaOutwardOntoThePixelGrid) {
  CTOUT_init();
  CTOUT_set_resolution(4);
  LWQ_FBox b{0.3f, 2.6f, -0.1f, 1.0f};
  CTOUT_snap_area(&b, 0);  // a margin below one counts as one step
  EXPECT_FLOAT_EQ(b.xmin, 0.0f);
  EXPECT_FLOAT_EQ(b.xmax, 3.0f);
  EXPECT_FLOAT_EQ(b.ymin, -0.5f);
  EXPECT_FLOAT_EQ(b.ymax, 1.25f);
  LWQ_FBox c{0, 1, 0, 1};
  CTOUT_snap_area(&c, 2);
  EXPECT_FLOAT_EQ(c.xmin, -0.5f);
  EXPECT_FLOAT_EQ(c.xmax, 1.5f);
}

TEST_F(CtOut, TheObjectsInksBecomeTheChannels) {
  // A spot rectangle at 60 % over the left half and magenta over the bottom quarter of the area.
  OBJ* o = CNTOBJ_new_rectangle(0, 0, 5, 10);
  Fill(o, Solid(spot, 0.6));
  PTRA* inks = Inks();
  Setup(inks, 0, 4, 0, {0, 10, 0, 10});
  const std::string path = (folder / "object.ct").string();
  ASSERT_EQ(CTOUT_write_object(path.c_str(), o, nullptr), 0);
  EXPECT_EQ(RENDER_depth(), 0);
  int cols = 0;
  const auto rows = Rows(path, &cols);
  ASSERT_EQ(rows.size(), 40u);
  ASSERT_EQ(cols, 40);
  for (int r : {0, 17, 39}) {
    SCOPED_TRACE(r);
    for (int c : {0, 10, 19}) EXPECT_NEAR(rows[std::size_t(r)][std::size_t(c)], 153, 1);  // spot inside
    for (int c : {20, 30, 39}) EXPECT_EQ(rows[std::size_t(r)][std::size_t(c)], 0);        // spot outside
    for (int c : {0, 25, 39}) EXPECT_EQ(rows[std::size_t(r)][std::size_t(40 + c)], 0);    // no magenta
  }
  PTRA_delete(&inks);
  OBJ_delete(&o);
}

TEST_F(CtOut, OversamplingTwoIsTheFourTimesRenderAveraged) {
  // Edges off the pixel grid, so that the oversampled samples differ inside a pixel.
  OBJ* o = CNTOBJ_new_rectangle(0.37, 1.13, 5.21, 6.58);
  Fill(o, Solid(spot, 0.8));
  PTRA* inks = Inks();
  const LWQ_FBox area{0, 8, 0, 9};
  Setup(inks, 0, 3, 2, area);
  const std::string fine = (folder / "fine.ct").string(), coarse = (folder / "coarse.ct").string();
  ASSERT_EQ(CTOUT_write_object(coarse.c_str(), o, nullptr), 0);
  Setup(inks, 0, 12, 0, area);
  ASSERT_EQ(CTOUT_write_object(fine.c_str(), o, nullptr), 0);
  const auto a = Rows(coarse), b = Rows(fine);
  ASSERT_EQ(a.size(), 27u);
  ASSERT_EQ(b.size(), 108u);
  int partial = 0;
  for (int r = 0; r < 27; ++r)
    for (int c = 0; c < 24; ++c) {
      unsigned sum = 0;
      for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 4; ++dx) sum += b[std::size_t(4 * r + dy)][std::size_t(4 * c + dx)];
      ASSERT_EQ(a[std::size_t(r)][std::size_t(c)], sum >> 4) << r << ", " << c;
      if ((sum >> 4) != 0 && (sum >> 4) != b[std::size_t(4 * r + 1)][std::size_t(4 * c + 1)]) ++partial;
    }
  EXPECT_GT(partial, 0);  // the edges were averaged
  PTRA_delete(&inks);
  OBJ_delete(&o);
}

TEST_F(CtOut, ManyBandsGiveTheImageOfOneBand) {
  OBJ* o = CNTOBJ_new_rectangle(1.1, 1.7, 30.3, 50.2);
  Fill(o, Solid(spot, 1.0));
  PTRA* inks = Inks();
  const LWQ_FBox area{0, 32, 0, 60};
  // 40 pixels per unit: 1280 columns x 3 channels x 16 samples = 61440 bytes a row, so the
  // 2400 rows take several bands.
  Setup(inks, 1, 40, 2, area);
  const std::string path = (folder / "bands.ct").string();
  ASSERT_EQ(CTOUT_write_object(path.c_str(), o, nullptr), 0);
  EXPECT_EQ(CTOUT_band_height(), int(kCTOUT_BandBlock / 61440));
  EXPECT_LT(CTOUT_band_height(), 2400);
  const auto rows = Rows(path);
  ASSERT_EQ(rows.size(), 2400u);
  // The spot's channel and the alpha channel (the third plane) agree row after row.
  // Rows 68 to 2075 lie inside (1.7 to 51.9 units), across the bands' joins.
  int wrong = 0;
  for (int r = 0; r < 2400; ++r) {
    const int inside = r >= 68 && r < 2076 ? 255 : 0;
    if (rows[std::size_t(r)][600] != inside || rows[std::size_t(r)][2 * 1280 + 600] != inside) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  PTRA_delete(&inks);
  OBJ_delete(&o);
}

TEST_F(CtOut, AnObjectOfAPageIsDrawnAloneAndItsAttributeFillsTheArea) {
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  ASSERT_NE(layer, nullptr);
  // The target, and a magenta rectangle over it that must not show in the target's image.
  OBJ* target = CNTOBJ_new_rectangle(1, 1, 2, 2);
  ATTR* fill = Fill(target, Solid(spot, 1.0));
  OBJ* above = CNTOBJ_new_rectangle(0, 0, 4, 4);
  Fill(above, Solid(INKDB_process_ink("M"), 1.0));
  OBJ_insert_last(layer, target);
  OBJ_insert_last(layer, above);
  ASSERT_TRUE(OBJ_subtree_contains(OBJ_get_page(target), target));  // drawn through its page
  PTRA* inks = Inks();
  const std::string alone = (folder / "alone.ct").string(), area = (folder / "area.ct").string();
  Setup(inks, 0, 2, 0, {0, 4, 0, 4});
  ASSERT_EQ(CTOUT_write_object(alone.c_str(), target, nullptr), 0);
  // With the attribute, the attribute paints the whole area (the rectangle of the window).
  Setup(inks, 0, 2, 0, {0, 4, 0, 4});
  ASSERT_EQ(CTOUT_write_object(area.c_str(), target, fill), 0);
  EXPECT_EQ(RENDER_depth(), 0);
  const auto a = Rows(alone), b = Rows(area);
  ASSERT_EQ(a.size(), 8u);
  ASSERT_EQ(b.size(), 8u);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      SCOPED_TRACE(testing::Message() << r << ", " << c);
      const bool inside = r >= 2 && r < 6 && c >= 2 && c < 6;
      EXPECT_EQ(a[std::size_t(r)][std::size_t(c)], inside ? 255 : 0);
      EXPECT_EQ(a[std::size_t(r)][std::size_t(8 + c)], 0);
      EXPECT_EQ(b[std::size_t(r)][std::size_t(c)], 255);
      EXPECT_EQ(b[std::size_t(r)][std::size_t(8 + c)], 0);
    }
  OBJ_unlink(target);
  OBJ_unlink(above);
  OBJ_delete(&target);
  OBJ_delete(&above);
  PTRA_delete(&inks);
}

TEST_F(CtOut, WithoutAFileNameTheImageGoesIntoTheOpenNativeFile) {
  OBJ* o = CNTOBJ_new_rectangle(0.5, 0.25, 2.0, 3.0);
  Fill(o, Solid(spot, 0.4));
  PTRA* inks = Inks();
  const LWQ_FBox area{0, 4, 0, 4};
  Setup(inks, 0, 3, 1, area);
  const std::string separate = (folder / "separate.ct").string(), outer = (folder / "outer.ct").string();
  ASSERT_EQ(CTOUT_write_object(separate.c_str(), o, nullptr), 0);
  // An open native file of one small image of its own; the object's image becomes the second.
  ASSERT_NO_FATAL_FAILURE(OpenSmallNativeFile(outer));
  Setup(inks, 0, 3, 1, area);
  EXPECT_GT(CTOUT_write_object(nullptr, o, nullptr), 0);
  EXPECT_EQ(gro_open_depth(), 1);  // the native file stays open
  ASSERT_EQ(ct_lp_close(), 0);
  std::int32_t width = 0, colours = 0;
  ASSERT_EQ(ct_lp_open(outer.c_str(), &width, &colours, 0), 2);
  CTM_FILE* f = CTM_open_embedded(1);
  ASSERT_NE(f, nullptr);
  const auto expected = Rows(separate);
  int rows = 0, cols = 0;
  CTM_get_size(f, &rows, &cols, nullptr, nullptr, nullptr);
  ASSERT_EQ(rows, 12);
  ASSERT_EQ(cols, 12);
  std::vector<std::uint8_t> line(std::size_t(3 * cols));
  for (int r = 0; r < rows; ++r) {
    ASSERT_NE(CTM_read_line(f, line.data()), nullptr);
    EXPECT_TRUE(std::equal(line.begin(), line.begin() + 2 * cols, expected[std::size_t(r)].begin())) << r;
  }
  ASSERT_EQ(CTM_get_ink_count(f), 2);
  EXPECT_STREQ(CTM_get_ink(f, 0)->name, "Spot");
  CTM_close(&f);
  ct_lp_close();
  PTRA_delete(&inks);
  OBJ_delete(&o);
}

TEST_F(CtOut, TheLineWorkRasterIsThePaintsCoverage) {
  OBJ* o = CNTOBJ_new_rectangle(0, 0, 4, 4);
  ATTR* a = Fill(o, Solid(spot, 1.0));
  ATTR_get_paint_ref(a)->opacity = 0.5;
  Setup(nullptr, 0, 2, 3, {0, 4, 0, 4});
  const std::string path = (folder / "coverage.ct").string();
  ASSERT_EQ(CTOUT_write_bitmap(path.c_str(), o, a, nullptr), 0);
  EXPECT_EQ(CTOUT_geometry().oversampling, 0);  // a bitmap write never oversamples
  const auto rows = Rows(path);
  ASSERT_EQ(rows.size(), 8u);
  for (const auto& r : rows)
    for (int c = 0; c < 8; ++c) EXPECT_NEAR(r[std::size_t(c)], 128, 1);
  OBJ_delete(&o);
}

TEST_F(CtOut, FailuresRaiseAndLeaveNoFile) {
  OBJ* o = CNTOBJ_new_rectangle(0, 0, 4, 4);
  Fill(o, Solid(spot, 1.0));
  PTRA* inks = Inks();
  struct Case {
    const char* name;
    double resolution;
    int version;
    std::string path;
    int code;
  };
  const std::string good = (folder / "x.ct").string();
  const Case cases[] = {
      {"an old writer version", 4, 2, good, 4297},
      {"a size that does not fit", 1e9, 3, good, 4297},
      {"a folder that does not exist", 4, 3, (folder / "missing" / "x.ct").string(), 4398},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Setup(inks, 0, c.resolution, 0, {0, 4, 0, 4}, c.version);
    EXPECT_EQ(RaisedBy([&] { CTOUT_write_object(c.path.c_str(), o, nullptr); }), c.code);
    EXPECT_EQ(RENDER_depth(), 0);
    EXPECT_FALSE(fs::exists(c.path));
  }
  // No file is left in the folder, temporaries included.
  EXPECT_TRUE(fs::is_empty(folder));
  // An existing good file stays as it was when a later write of it fails.
  Setup(inks, 0, 4, 0, {0, 4, 0, 4});
  ASSERT_EQ(CTOUT_write_object(good.c_str(), o, nullptr), 0);
  const auto before = Rows(good);
  Setup(inks, 0, 4, 0, {0, 4, 0, 4}, 1);
  EXPECT_EQ(RaisedBy([&] { CTOUT_write_object(good.c_str(), o, nullptr); }), 4297);
  EXPECT_EQ(Rows(good), before);
  // No channels: nothing is written.
  Setup(nullptr, 0, 4, 0, {0, 4, 0, 4});
  PTRA* none = PTRA_new(1);
  CTOUT_set_inks(none);
  EXPECT_EQ(CTOUT_write_object(good.c_str(), o, nullptr), -1);
  PTRA_delete(&none);
  PTRA_delete(&inks);
  OBJ_delete(&o);
}

}  // namespace
