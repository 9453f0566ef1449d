// The document icon: its size by resolution, budget and longer side (A4 at 72 and 200 pixels
// per inch, a landscape page's 200 columns, pages without extent giving no icon), the page
// rendered and written as three planes over white or four premultiplied planes read back
// through the CT file manager, the thumbnail's size and nearest-neighbour pixels, the internal
// images of an open native file, a kernel error inside the render leaving the renderer's
// stacks balanced and no image open, the render's own settings (no progress shown, the
// small-detail threshold 8, both restored), and the icon's pixels against Cairo's fills of the
// same paths.
#include "document/ioicon.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "compositing/worktime.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "libgro/ctlp.h"
#include "libgro/ctmgr.h"
#include "libgro/grofio.h"
#include "model/fontd.h"
#include "model/layer.h"
#include "model/pagobj.h"
#include "model/smallobj.h"
#include "tools/objrender.h"
#include "tools/contour.h"
#include "ct_test_util.h"
#include "tools/render_test_util.h"

namespace {

class DocumentIcon : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    char name[] = "/tmp/ioicon_test_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder = name;
  }
  void TearDown() override {
    while (gro_open_depth() > 0) ct_lp_close();
    std::filesystem::remove_all(folder);
    RenderTest::TearDown();
  }
  std::string Path(const char* name) const { return (folder / name).string(); }
  OBJ* Layer() { return PAGE_current_layer(DOC_get_current_page(doc)); }

  struct Read {
    int rows = 0, columns = 0, vsize = 0, hsize = 0, units = 0;
    std::vector<std::vector<std::uint8_t>> lines;  // planes after each other
  };
  static Read ReadCt(CTM_FILE* f, int planes) {
    Read r;
    CTM_get_size(f, &r.rows, &r.columns, &r.vsize, &r.hsize, &r.units);
    for (int y = 0; y < r.rows; ++y) {
      std::vector<std::uint8_t> line(std::size_t(planes) * std::size_t(r.columns));
      EXPECT_NE(CTM_read_line(f, line.data()), nullptr);
      r.lines.push_back(line);
    }
    return r;
  }
  std::filesystem::path folder;
};

TEST_F(DocumentIcon, SizesByResolutionBudgetAndLongerSide) {
  struct Case {
    double w_mm, h_mm, resolution;
    int ok, columns, rows;
  };
  const Case cases[] = {
      {210, 297, 72, 1, 595, 842},    // within the budget
      {210, 297, 200, 1, 861, 1217},  // reduced to 1048576 pixels
      {210, 297, 50, 1, 413, 585},    // below 72: the small budget holds it
      {210, 297, 100, 1, 827, 1169},  // 966763 pixels: within the large budget
      {297, 210, -200, 1, 200, 141},  // the longer side of a landscape page
      {210, 297, -200, 1, 141, 200},  // portrait
      {210, 0, 72, 0, 0, 0},          // no height: no icon
      {0, 297, 72, 0, 0, 0},          // no width
      {210, 297, 0, 0, 0, 0},         // zero pixels
      {1000, 0.01, -200, 0, 0, 0},    // the shorter side truncated to nothing
  };
  for (const Case& c : cases) {
    int rows = 0, columns = 0, gupi = 0;
    const int ok = IO_icon_size(c.w_mm / 25.4, c.h_mm / 25.4, c.resolution, &rows, &columns, &gupi);
    EXPECT_EQ(ok, c.ok) << c.w_mm << " " << c.h_mm << " " << c.resolution;
    if (!ok || !c.ok) continue;
    EXPECT_EQ(columns, c.columns) << c.resolution;
    EXPECT_EQ(rows, c.rows) << c.resolution;
    EXPECT_EQ(gupi, int(std::lround(rows * 1000.0 / (c.h_mm / 25.4))));
  }
  // A huge longer side is held to the budget instead of asking for a buffer beyond memory.
  int rows = 0, columns = 0, gupi = 0;
  ASSERT_EQ(IO_icon_size(10, 10, -1e9, &rows, &columns, &gupi), 1);
  EXPECT_LE(double(rows) * columns, 1048576.0);
}

TEST_F(DocumentIcon, APageWithoutHeightGivesNoIconAndWritesNothing) {
  DOC_set_page_size(doc, 210, 0);
  const std::string path = Path("none.ct");
  EXPECT_EQ(IO_save_icon(path.c_str(), kIO_IconRgb, 72, 0), -1);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(DocumentIcon, ThreePlanesOverWhiteAndFourPremultiplied) {
  // A 10 x 10 mm page, the left half filled with red at 50 % opacity; 254 pixels per inch make
  // 100 x 100 pixels.
  DOC_set_page_size(doc, 10, 10);
  OBJ* o = CNTOBJ_new_rectangle(0, 0, 5, 10);
  Fill(o, Solid(INKDB_process_ink("M"), 1.0, 0.5));
  OBJ_insert_last(Layer(), o);
  const int depth = RENDER_depth();
  const std::string rgb = Path("icon3.ct"), rgba = Path("icon4.ct");
  ASSERT_GT(IO_save_icon(rgb.c_str(), kIO_IconRgb, 254, 0), 0);
  ASSERT_GT(IO_save_icon(rgba.c_str(), kIO_IconRgba, 254, 0), 0);
  EXPECT_EQ(RENDER_depth(), depth);

  CTM_FILE* f = CTM_open(rgb.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->level, 3);
  const Read three = ReadCt(f, 3);
  CTM_close(&f);
  ASSERT_EQ(three.rows, 100);
  ASSERT_EQ(three.columns, 100);
  EXPECT_EQ(three.vsize, 100000);
  EXPECT_EQ(three.hsize, 100000);
  EXPECT_EQ(three.units, 254000);
  f = CTM_open(rgba.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->level, 19);
  CTM_set_premultiply(f, 1);
  const Read four = ReadCt(f, 4);
  CTM_close(&f);
  ASSERT_EQ(four.rows, 100);
  // Away from the edge: the right half is transparent (white in three planes, 0 with alpha 0 in
  // four); the left half is the magenta's display colour at half coverage.
  for (int y : {10, 50, 90}) {
    const auto& l3 = three.lines[std::size_t(y)];
    const auto& l4 = four.lines[std::size_t(y)];
    for (int c = 0; c < 3; ++c) EXPECT_EQ(l3[std::size_t(c * 100 + 80)], 255) << y << " " << c;
    for (int c = 0; c < 4; ++c) EXPECT_EQ(l4[std::size_t(c * 100 + 80)], 0) << y << " " << c;
    const int alpha = l4[std::size_t(3 * 100 + 20)];
    EXPECT_NEAR(alpha, 128, 1);
    for (int c = 0; c < 3; ++c) {
      const int premultiplied = l4[std::size_t(c * 100 + 20)];
      EXPECT_LE(premultiplied, alpha);
      // Three planes hold the premultiplied colour over white.
      EXPECT_EQ(l3[std::size_t(c * 100 + 20)], premultiplied + 255 - alpha) << y << " " << c;
    }
  }
}

// "QUOR_SAVE_SELECTION" 2 renders the root layer of the current page, not the whole page: with
// either of two layers as the page's current one, only that layer's fill is in the icon.
TEST_F(DocumentIcon, SelectionTwoRendersTheCurrentPagesRootLayerOnly) {
  DOC_set_page_size(doc, 10, 10);
  OBJ* page = DOC_get_current_page(doc);
  OBJ* first = Layer();
  ASSERT_NE(first, nullptr);
  OBJ* left = CNTOBJ_new_rectangle(0, 0, 5, 10);
  Fill(left, Solid(INKDB_process_ink("M"), 1.0, 1.0));
  OBJ_insert_last(first, left);
  OBJ* second = LAYER_new();
  OBJ_insert_last(page, second);
  OBJ* right = CNTOBJ_new_rectangle(5, 0, 5, 10);
  Fill(right, Solid(INKDB_process_ink("M"), 1.0, 1.0));
  OBJ_insert_last(second, right);
  int selection = 2;
  IO_set_save_option("QUOR_SAVE_SELECTION", kIO_Integer, &selection);
  for (OBJ* root : {first, second}) {
    SCOPED_TRACE(root == first ? "first layer" : "second layer");
    PAGE_of(page)->current_layer = root;
    ASSERT_EQ(Layer(), root);
    ASSERT_EQ(IO_get_save_selection(), 2);
    ASSERT_EQ(IO_page_root_layer(page), root);
    const std::string path = Path("layer.ct");
    ASSERT_GT(IO_save_icon(path.c_str(), kIO_IconRgba, 254, 0), 0);
    CTM_FILE* f = CTM_open(path.c_str());
    ASSERT_NE(f, nullptr);
    const Read icon = ReadCt(f, 4);
    CTM_close(&f);
    ASSERT_EQ(icon.columns, 100);
    for (int y : {10, 50, 90}) {
      // The alpha plane: covered where a fill was drawn, clear elsewhere.
      const auto& line = icon.lines[std::size_t(y)];
      EXPECT_EQ(line[300 + 20], root == first ? 255 : 0) << y;
      EXPECT_EQ(line[300 + 80], root == second ? 255 : 0) << y;
    }
  }
  PAGE_of(page)->current_layer = first;
}

TEST_F(DocumentIcon, InternalImagesWithAThumbnail) {
  // An A4 page at 72 pixels per inch with thumbnail 200: a second image of 141 x 200.
  DOC_set_page_size(doc, 210, 297);
  OBJ* o = CNTOBJ_new_rectangle(0, 0, 210, 100);
  Fill(o, Solid(INKDB_process_ink("K"), 1.0));
  OBJ_insert_last(Layer(), o);
  const std::string outer = Path("outer.ct");
  ASSERT_NO_FATAL_FAILURE(OpenSmallNativeFile(outer));
  EXPECT_GT(IO_save_icon(nullptr, kIO_IconRgba, 72, 200), 0);
  EXPECT_EQ(gro_open_depth(), 1);
  ASSERT_EQ(ct_lp_close(), 0);
  std::int32_t width = 0, colours = 0;
  ASSERT_EQ(ct_lp_open(outer.c_str(), &width, &colours, 0), 2);
  CTM_FILE* icon = CTM_open_embedded(1);
  ASSERT_NE(icon, nullptr);
  const Read big = ReadCt(icon, 4);
  CTM_close(&icon);
  EXPECT_EQ(big.columns, 595);
  EXPECT_EQ(big.rows, 842);
  CTM_FILE* thumb = CTM_open_embedded(2);
  ASSERT_NE(thumb, nullptr);
  const Read small = ReadCt(thumb, 3);
  CTM_close(&thumb);
  EXPECT_EQ(small.columns, 141);
  EXPECT_EQ(small.rows, 200);
  EXPECT_EQ(small.vsize, big.vsize);
  EXPECT_EQ(small.hsize, big.hsize);
  EXPECT_EQ(small.units, big.units);
  // Each thumbnail pixel is the icon's pixel at floor(i x 842 / 200), floor(j x 595 / 141),
  // over white.
  for (int i : {0, 50, 120, 199})
    for (int j : {0, 70, 140}) {
      const auto& b = big.lines[std::size_t(i * 842 / 200)];
      const int x = j * 595 / 141;
      const int alpha = b[std::size_t(3 * 595 + x)];
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(small.lines[std::size_t(i)][std::size_t(c * 141 + j)], b[std::size_t(c * 595 + x)] + 255 - alpha)
            << i << " " << j;
    }
  ct_lp_close();
}

TEST_F(DocumentIcon, AKernelErrorInsideTheRenderLeavesTheStacksBalanced) {
  DOC_set_page_size(doc, 10, 10);
  OBJ_insert_last(Layer(), CNTOBJ_new_rectangle(0, 0, 5, 5));
  // Every push the icon's render makes beyond a nearly full stack raises.
  for (int i = 0; i < kRENDER_StackDepth; ++i) RENDER_push();
  const int depth = RENDER_depth();
  const std::string path = Path("full.ct");
  EXPECT_EQ(RaisedBy([&] { IO_save_icon(path.c_str(), kIO_IconRgb, 72, 0); }), 4198);
  EXPECT_EQ(RENDER_depth(), depth);
  EXPECT_EQ(gro_open_depth(), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  for (int i = 0; i < kRENDER_StackDepth; ++i) RENDER_pop();
}

// While the icon renders, no progress goes to the host and the small-detail threshold is 8; both
// are as the caller had them afterwards, also when a kernel error ends the render.
namespace {
int gThresholdSeen = -1;
int gActiveSeen = -1;
// Stands in for the drawing of dynamic objects: what the render's settings are while it draws.
void RecordSettings(OBJ*, int) {
  gThresholdSeen = FONTD_greek_threshold();
  gActiveSeen = WT_set_active(0);
  WT_set_active(gActiveSeen);
}
}  // namespace

TEST_F(DocumentIcon, TheRenderShowsNoProgressAndGreeksBelowEightPixels) {
  DOC_set_page_size(doc, 10, 10);
  OBJ_insert_last(Layer(), DYNOBJ_new(CNTOBJ_new_rectangle(0, 0, 5, 5)));
  RENDER_CLASS_OPS* ops = RENDER_class_ops_of(KRN_classes.dynobj);
  struct Restore {
    RENDER_CLASS_OPS* ops;
    void (*draw)(OBJ*, int);
    ~Restore() { ops->draw = draw; }
  } restore{ops, ops->draw};
  ops->draw = &RecordSettings;
  const int previous = KRN_set_detail_threshold(3);
  struct Cases {
    const char* name;
    bool raise;
  };
  for (const Cases& c : {Cases{"rendered", false}, Cases{"a kernel error in the render", true}}) {
    gThresholdSeen = gActiveSeen = -1;
    WT_init(1);
    if (c.raise)
      for (int i = 0; i < kRENDER_StackDepth; ++i) RENDER_push();
    const int depth = RENDER_depth();
    int code = 0;
    VISU_BUFFER* buffer = nullptr;
    code = RaisedBy([&] { buffer = IO_render_icon(100, 100); });
    EXPECT_EQ(code, c.raise ? 4198 : 0) << c.name;
    EXPECT_EQ(RENDER_depth(), depth) << c.name;
    if (buffer) VISU_release_buffer(&buffer);
    if (c.raise)
      for (int i = 0; i < kRENDER_StackDepth; ++i) RENDER_pop();
    if (!c.raise) {
      EXPECT_EQ(gThresholdSeen, 8);
      EXPECT_EQ(gActiveSeen, 0);
    }
    // Both settings are the caller's again: progress reaches the hook, the threshold is 3.
    EXPECT_EQ(WT_set_active(1), 1) << c.name;
    EXPECT_EQ(FONTD_greek_threshold(), 3) << c.name;
    WT_end_time();
  }
  KRN_set_detail_threshold(previous);
  WT_reset_for_tests();
}

TEST_F(DocumentIcon, PixelsOfFillsMatchCairo) {
  // A 20 x 10 mm page at 254 pixels per inch: 200 x 100 pixels, 10 pixels per millimetre. A
  // triangle over a slanted quadrilateral, both opaque in display colours of their own.
  DOC_set_page_size(doc, 20, 10);
  struct Shape {
    std::vector<std::pair<float, float>> points;
    float r, g, b;
  };
  const Shape shapes[] = {
      {{{1.05f, 1.05f}, {18.3f, 2.25f}, {9.15f, 9.35f}}, 26 / 255.0f, 51 / 255.0f, 204 / 255.0f},  // on top
      {{{3.3f, 6.2f}, {11.45f, 0.6f}, {19.1f, 4.45f}, {14.2f, 9.6f}},
       230 / 255.0f,
       128 / 255.0f,
       64 / 255.0f},  // below
  };
  for (const Shape& sh : shapes) {
    OBJ* o = CNTOBJ_new();
    OBJ* c = CNT_new_vector(int(sh.points.size()));
    CNT_moveto(c, LWQ_FPoint{sh.points[0].first, sh.points[0].second});
    for (std::size_t i = 1; i < sh.points.size(); ++i)
      CNT_lineto(c, LWQ_FPoint{sh.points[i].first, sh.points[i].second});
    CNT_close(c);
    CNTOBJ_append_contour(o, c);
    ATTR* fill = Fill(o, Solid(INKDB_process_ink("K"), 1.0));
    PAINT* p = ATTR_get_paint_ref(fill)->paint->paint;
    SOLID_of(p)->rgb[0] = sh.r;
    SOLID_of(p)->rgb[1] = sh.g;
    SOLID_of(p)->rgb[2] = sh.b;
    p->flags |= PAI_CLASSIFIED;
    OBJ_insert_last(Layer(), o);  // the first child is on top
  }
  const std::string path = Path("peer.ct");
  ASSERT_GT(IO_save_icon(path.c_str(), kIO_IconRgba, 254, 0), 0);
  CTM_FILE* f = CTM_open(path.c_str());
  ASSERT_NE(f, nullptr);
  CTM_set_premultiply(f, 1);
  const Read icon = ReadCt(f, 4);
  CTM_close(&f);
  ASSERT_EQ(icon.columns, 200);
  ASSERT_EQ(icon.rows, 100);

  // Cairo fills the same paths, the lowest first, without antialiasing on a transparent
  // surface (premultiplied, as the four planes are).
  constexpr int kW = 200, kH = 100;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_scale(cr, 10, 10);
  for (int k = 1; k >= 0; --k) {
    const Shape& sh = shapes[k];
    cairo_set_source_rgb(cr, std::lround(sh.r * 255) / 255.0, std::lround(sh.g * 255) / 255.0,
                         std::lround(sh.b * 255) / 255.0);
    cairo_move_to(cr, sh.points[0].first, sh.points[0].second);
    for (std::size_t i = 1; i < sh.points.size(); ++i) cairo_line_to(cr, sh.points[i].first, sh.points[i].second);
    cairo_close_path(cr);
    cairo_fill(cr);
  }
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<std::uint32_t> peer(std::size_t(kW) * kH);
  for (int r = 0; r < kH; ++r)
    for (int c = 0; c < kW; ++c)
      peer[std::size_t(r) * kW + c] = reinterpret_cast<const std::uint32_t*>(data + r * stride)[c];
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  // Pixels whose 3 x 3 neighbourhood in the peer is one colour are compared exactly.
  auto flat = [&](int r, int c) {
    if (r == 0 || c == 0 || r == kH - 1 || c == kW - 1) return false;
    for (int dr = -1; dr <= 1; ++dr)
      for (int dc = -1; dc <= 1; ++dc)
        if (peer[std::size_t(r + dr) * kW + std::size_t(c + dc)] != peer[std::size_t(r) * kW + std::size_t(c)])
          return false;
    return true;
  };
  int compared = 0, differ = 0, painted = 0;
  for (int r = 0; r < kH; ++r)
    for (int c = 0; c < kW; ++c) {
      if (!flat(r, c)) continue;
      ++compared;
      const std::uint32_t q = peer[std::size_t(r) * kW + std::size_t(c)];
      const auto& line = icon.lines[std::size_t(r)];
      const int mine[4] = {line[std::size_t(c)], line[std::size_t(kW + c)], line[std::size_t(2 * kW + c)],
                           line[std::size_t(3 * kW + c)]};
      const int theirs[4] = {int(q >> 16 & 0xFF), int(q >> 8 & 0xFF), int(q & 0xFF), int(q >> 24)};
      painted += theirs[3] ? 1 : 0;
      if (!std::equal(mine, mine + 4, theirs) && differ++ < 5)
        ADD_FAILURE() << "pixel (" << r << ", " << c << "): " << mine[0] << " " << mine[1] << " " << mine[2] << " "
                      << mine[3] << " vs " << theirs[0] << " " << theirs[1] << " " << theirs[2] << " " << theirs[3];
    }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(compared, kW * kH / 2);
  EXPECT_GT(painted, kW * kH / 4);
}

}  // namespace
