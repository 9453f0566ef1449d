// Display images of placed pages: pages rendered by the page drawer against pdftoppm at the
// same resolution without antialiasing, the 200-pixel thumbnail's size, 32-bit thumbnails and
// the matching of preview channel names to kernel inks and the mapping of preview channels to
// the inks of a placed file.
#include <cstdlib>
#include <cstring>

#include "compositing/xlibvisu.h"
#include "containers/kheap.h"
#include "model/ink.h"
#include "model/xlib.h"
#include "pdfinfo_internal.h"
#include "pdflib/pdflib_calls.h"
#include "pdfinfo_support.h"
#include "tests/kernel_test_util.h"

using namespace pdfinfotest;

namespace {

struct Rgb {
  int width = 0, height = 0;
  std::vector<std::uint8_t> px;
};

Rgb PeerAt(const std::string& pdf, double dpi) {
  const std::string base = Scratch("peer");
  Shell("pdftoppm -r " + std::to_string(dpi) + " -aa no -aaVector no -singlefile " + Quote(pdf) + " " + Quote(base) +
        " 2>/dev/null");
  const std::string ppm = ReadFile(base + ".ppm");
  Rgb r;
  std::istringstream in(ppm);
  std::string magic;
  int maxv = 0;
  in >> magic >> r.width >> r.height >> maxv;
  in.get();
  if (magic != "P6") return {};
  r.px.assign(ppm.end() - static_cast<std::ptrdiff_t>(std::size_t(r.width) * r.height * 3), ppm.end());
  return r;
}

// The share of pixels away from the peer's edges within 8 levels of the peer.
double Agreement(const Rgb& peer, const std::uint8_t* ours, int rowBytes) {
  long total = 0, good = 0;
  auto at = [&](int x, int y) { return &peer.px[(std::size_t(y) * peer.width + x) * 3]; };
  for (int y = 2; y + 2 < peer.height; ++y)
    for (int x = 2; x + 2 < peer.width; ++x) {
      bool flat = true;
      for (int dy = -2; dy <= 2 && flat; ++dy)
        for (int dx = -2; dx <= 2 && flat; ++dx)
          for (int k = 0; k < 3; ++k) flat = flat && std::abs(at(x + dx, y + dy)[k] - at(x, y)[k]) <= 2;
      if (!flat) continue;
      ++total;
      const std::uint8_t* o = ours + std::size_t(rowBytes) * y + 3 * x;
      bool ok = true;
      for (int k = 0; k < 3; ++k) ok = ok && std::abs(o[k] - at(x, y)[k]) <= 8;
      good += ok;
    }
  return total > 100 ? static_cast<double>(good) / total : 0;
}

class PdfinfoDisplay : public PdfInfoTest {};

TEST_F(PdfinfoDisplay, PreviewAndThumbnailAsPdftoppm) {
  // Two pages of the shared content (a blue square): one turned by /Rotate, one plain.
  const std::string pdf = PagesPdf("display.pdf", {"/MediaBox [0 0 300 420] /Rotate 90", "/MediaBox [0 0 300 420]"});
  std::int32_t rows = 0, columns = 0, stride = 0;
  std::uint8_t* pixels = nullptr;
  ASSERT_EQ(PDFINFO_RenderPreview72(pdf.c_str(), 1, &rows, &columns, &pixels, &stride), 1);
  const Rgb peer = PeerAt(pdf, 72);
  EXPECT_EQ(columns, peer.width);
  EXPECT_EQ(rows, peer.height);
  EXPECT_EQ(columns, 420);  // turned: the long side across
  if (columns == peer.width && rows == peer.height) {
    EXPECT_GE(Agreement(peer, pixels, stride), 0.99);
  }
  std::free(pixels);

  // The thumbnail: the longer side 200 pixels, truncated (420 pt gives 199.99...).
  pixels = nullptr;
  ASSERT_EQ(PDFINFO_RenderThumbnail200(pdf.c_str(), 2, &rows, &columns, &pixels, &stride), 1);
  EXPECT_EQ(std::max(rows, columns), 199);
  EXPECT_EQ(std::min(rows, columns), 142);
  std::free(pixels);
  EXPECT_EQ(PDFINFO_RenderPreview72(pdf.c_str(), 5, &rows, &columns, &pixels, &stride), 0);  // no such page
  EXPECT_EQ(PDFINFO_RenderPreview72("/nonexistent.pdf", 1, &rows, &columns, &pixels, &stride), 0);
}

// pdftoppm's page scaled to exactly columns x rows pixels.
Rgb PeerSized(const std::string& pdf, int columns, int rows) {
  const std::string base = Scratch("peer-sized");
  Shell("pdftoppm -aa no -aaVector no -scale-to-x " + std::to_string(columns) + " -scale-to-y " + std::to_string(rows) +
        " -singlefile " + Quote(pdf) + " " + Quote(base) + " 2>/dev/null");
  const std::string ppm = ReadFile(base + ".ppm");
  Rgb r;
  std::istringstream in(ppm);
  std::string magic;
  int maxv = 0;
  in >> magic >> r.width >> r.height >> maxv;
  if (magic != "P6" || ppm.size() < std::size_t(r.width) * r.height * 3) return {};
  r.px.assign(ppm.end() - static_cast<std::ptrdiff_t>(std::size_t(r.width) * r.height * 3), ppm.end());
  return r;
}

// The graphics-stream fixtures (paths, text, shadings of every type, shading patterns) through
// pdfwrite: their 72-dpi previews and 200-pixel thumbnails against pdftoppm's.
TEST_F(PdfinfoDisplay, FixturesAsPdftoppm) {
  for (const char* name : {"paths", "text", "shfill_axial", "shfill_axial_extend", "shfill_radial_extend",
                           "shfill_cone_extend", "shfill_function", "shfill_triangles", "shfill_lattice",
                           "shfill_coons", "shfill_tensor", "shfill_pattern_fill", "shfill_pattern_mask"}) {
    SCOPED_TRACE(name);
    const std::string ps = ReadFile(std::string(QX_TESTDATA_DIR) + "/odl/" + name + ".ps");
    ASSERT_FALSE(ps.empty());
    // The drawer turns DeviceCMYK into RGB by the device formula and pdftoppm by a table of its
    // own, so the pages are compared in RGB, converted by pdfwrite.
    const std::string source = Scratch(std::string(name) + ".ps"), pdf = Scratch(std::string(name) + ".pdf");
    WriteFile(source, ps);
    int rc = 0;
    Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sColorConversionStrategy=RGB -sOutputFile=" + Quote(pdf) +
              " " + Quote(source) + " 2>&1",
          &rc);
    ASSERT_EQ(rc, 0);
    std::int32_t rows = 0, columns = 0, stride = 0;
    std::uint8_t* pixels = nullptr;
    ASSERT_EQ(PDFINFO_RenderPreview72(pdf.c_str(), 1, &rows, &columns, &pixels, &stride), 1);
    const Rgb peer = PeerAt(pdf, 72);
    EXPECT_EQ(columns, peer.width);
    EXPECT_EQ(rows, peer.height);
    if (columns == peer.width && rows == peer.height) {
      EXPECT_GE(Agreement(peer, pixels, stride), 0.99) << "preview";
    }
    std::free(pixels);
    pixels = nullptr;
    ASSERT_EQ(PDFINFO_RenderThumbnail200(pdf.c_str(), 1, &rows, &columns, &pixels, &stride), 1);
    EXPECT_GE(std::max(rows, columns), 199);  // truncated
    EXPECT_LE(std::max(rows, columns), 200);
    const Rgb thumb = PeerSized(pdf, columns, rows);
    if (columns == thumb.width && rows == thumb.height) {
      EXPECT_GE(Agreement(thumb, pixels, stride), 0.99) << "thumbnail";
    } else {
      ADD_FAILURE() << "thumbnail sizes " << columns << " x " << rows << " and " << thumb.width << " x "
                    << thumb.height;
    }
    std::free(pixels);
  }
}

// A box of the page's default space other than the media box fills the raster.
TEST_F(PdfinfoDisplay, RenderToMemoryDrawsTheBoxGiven) {
  const std::string pdf =
      WritePdf("halves.pdf", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
                              Stream("", "1 0 0 rg 0 0 100 100 re f 0 0 1 rg 100 0 100 100 re f")});
  int needsPassword = 0;
  PDDoc doc = pdfinfo::OpenDocument(pdf.c_str(), &needsPassword);
  ASSERT_NE(doc, nullptr);
  PDPage page = nullptr;
  pdfinfo::Frame([&] { page = wpdf::PDDocAcquirePage(doc, 0); });
  ASSERT_NE(page, nullptr);
  struct Case {
    const ASFixedRect* box;
    std::uint8_t left, right;  // red of the first and last column
  };
  ASFixedRect right{};
  right.left = ASFloatToFixed(100);
  right.right = ASFloatToFixed(200);
  right.top = ASFloatToFixed(100);
  for (const Case& c : {Case{nullptr, 255, 0}, Case{&right, 0, 0}}) {
    std::uint8_t* pixels = nullptr;
    std::int32_t stride = 0;
    ASSERT_EQ(PDFINFO_RenderToMemory(page, c.box, 10, 20, &pixels, &stride), 1);
    EXPECT_EQ(pixels[5 * stride + 0], c.left);
    EXPECT_EQ(pixels[5 * stride + 2], 255 - c.left);
    EXPECT_EQ(pixels[5 * stride + 19 * 3], c.right);
    EXPECT_EQ(pixels[5 * stride + 19 * 3 + 2], 255);
    std::free(pixels);
  }
  std::uint8_t* pixels = nullptr;
  std::int32_t stride = 0;
  EXPECT_EQ(PDFINFO_RenderToMemory(page, &right, 0, 20, &pixels, &stride), 0);
  pdfinfo::Frame([&] { wpdf::PDPageRelease(page); });
  pdfinfo::CloseDocument(doc);
}

TEST_F(PdfinfoDisplay, A3ThumbnailIsTruncated) {
  // 297 x 420 mm: 200 / (420 / 25.4) dpi gives 141 columns and 199 rows.
  const double w = 297 / 25.4 * 72, h = 420 / 25.4 * 72;
  const std::string pdf = PagesPdf("a3.pdf", {"/MediaBox [0 0 " + std::to_string(w) + " " + std::to_string(h) + "]"});
  std::int32_t rows = 0, columns = 0, stride = 0;
  std::uint8_t* pixels = nullptr;
  ASSERT_EQ(PDFINFO_RenderThumbnail200(pdf.c_str(), 0, &rows, &columns, &pixels, &stride), 1);
  EXPECT_EQ(columns, 141);
  EXPECT_EQ(rows, 199);
  EXPECT_EQ(stride, (141 * 24 + 31) / 32 * 4);
  std::free(pixels);
}

TEST(PdfinfoThumbnail, GreyAndRgbBecomeArgb) {
  PDFINFO_Thumbnail t{};
  t.valid = 1;
  t.rows = 1;
  t.columns = 2;
  t.format = 1;
  t.pixels = static_cast<std::uint8_t*>(std::malloc(2));
  t.pixels[0] = 0x10;
  t.pixels[1] = 0x80;
  ASSERT_TRUE(PDFINFO_ThumbnailToARGB(&t));
  EXPECT_EQ(t.format, 4);
  const auto* v = reinterpret_cast<const std::uint32_t*>(t.pixels);
  EXPECT_EQ(v[0], 0xFF101010u);
  EXPECT_EQ(v[1], 0xFF808080u);
  EXPECT_TRUE(PDFINFO_ThumbnailToARGB(&t));  // already 32 bits
  t.format = 2;
  EXPECT_FALSE(PDFINFO_ThumbnailToARGB(&t));
  t.format = 4;
  PDFINFO_ClearThumbnail(&t);
}

class PdfinfoInkNames : public KernelTest {};

TEST_F(PdfinfoInkNames, ProcessAndSpotNames) {
  INK* cyan = INK_create_process("Cyan");
  INK* black = INK_create_process("Black");
  INK* spot = INK_create(nullptr, "185 C");
  struct Case {
    INK* ink;
    const char* name;
    bool match;
  } cases[] = {
      {cyan, "cyan", true},          {cyan, "CYAN", true},           {cyan, "Cyan 2", false},
      {black, "Black", true},        {black, "Kontur", false},       {spot, "185 c", true},
      {spot, "VELMORA 185 C", true}, {spot, "VELMORA 185 CV", true}, {spot, "velmora 185 C", false},
      {spot, "VELMORA 18", false},   {spot, nullptr, false},         {nullptr, "Cyan", false},
  };
  for (const Case& c : cases) EXPECT_EQ(PDFINFO_MatchInkName(c.ink, c.name), c.match) << (c.name ? c.name : "null");
  INK_free(&cyan);
  INK_free(&black);
  INK_free(&spot);
}

// A placed file (no file behind it) whose ink list holds the given inks, which it owns.
OBJ* PlacedWithInks(const std::vector<INK*>& inks) {
  OBJ* o = XLIB_new(nullptr, 0);
  XLIB* x = XLIB_of(o);
  x->ink_count = static_cast<std::int32_t>(inks.size());
  x->file_inks = static_cast<INK**>(KRN_calloc(sizeof(INK*) * (inks.empty() ? 1 : inks.size())));
  for (std::size_t i = 0; i < inks.size(); ++i) x->file_inks[i] = inks[i];
  return o;
}

INK* Technical(const char* name) {
  INK* ink = INK_create(nullptr, name);
  INK_set_type(ink, INK_TYPE_TECHNICAL);
  return ink;
}

// The placed file's channel map after mapping a preview of the named channels; empty when the
// placed file keeps no mapping of its own.
std::vector<std::int32_t> MapChannels(OBJ* placed, const std::vector<std::string>& names) {
  PDFINFO_Preview preview{};
  std::vector<std::string> own = names;
  preview.channels = static_cast<std::int32_t>(own.size());
  for (std::size_t i = 0; i < own.size(); ++i) preview.channelNames[i] = own[i].data();
  PDFINFO_MapPreviewChannels(placed, &preview);
  std::vector<std::int32_t> out;
  if (const XLIB_INK_LIST* list = XLIB_of(placed)->ink_list)
    for (std::int32_t i = 0; i < list->count; ++i) out.push_back(list->items[i]);
  return out;
}

// Preview channels find their inks: by name, through the page's inks first; a "VELMORA " name by
// the ink name it begins with; a name "Spot_2" the third ink named Spot (its duplicate number 2)
// when no ink is named so; an unknown name the first ink.
TEST_F(PdfinfoInkNames, PreviewChannelsMapToTheInksOfThePlacedFile) {
  OBJ* placed = PlacedWithInks({INK_create_process("Cyan"), INK_create(nullptr, "Spot"), INK_create(nullptr, "spot"),
                                INK_create(nullptr, "SPOT"), INK_create(nullptr, "185 C")});
  struct Case {
    std::vector<std::string> channels;
    std::vector<std::int32_t> mapping;
  } cases[] = {
      {{"Cyan", "Spot_2"}, {0, 3}},
      {{"Spot_1", "Cyan"}, {2, 0}},
      {{"VELMORA 185 C", "spot", "Unknown"}, {4, 1, 0}},
      {{"Spot_3", "Spot_0"}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.channels));
    EXPECT_EQ(MapChannels(placed, c.channels), c.mapping);
    const XLIB_INK_LIST* list = XLIB_of(placed)->ink_list;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->is_default, 0);
  }
  OBJ_delete(&placed);
}

// A mapping is plain (replaceable by the default order) only when the placed file has a
// technical ink that is not last among its distinct inks, and the mapping names the first of
// them, as many as the distinct inks less the technical ones; mapping a preview in that order
// leaves the placed file without a mapping of its own.
TEST_F(PdfinfoInkNames, PlainChannelOrderNeedsATechnicalInk) {
  OBJ* withTechnical = PlacedWithInks(
      {INK_create_process("Cyan"), INK_create_process("Magenta"), Technical("Cutter"), INK_create(nullptr, "Gold")});
  OBJ* technicalLast = PlacedWithInks({INK_create_process("Cyan"), INK_create_process("Magenta"), Technical("Cutter")});
  OBJ* withoutTechnical = PlacedWithInks({INK_create_process("Cyan"), INK_create_process("Magenta")});
  struct Case {
    OBJ* placed;
    std::vector<std::int32_t> mapping;
    bool plain;
  } cases[] = {
      {withTechnical, {0, 1, 2}, true}, {withTechnical, {0, 1, 3}, false},
      {withTechnical, {0, 1}, false},   {withTechnical, {0, 1, 2, 3}, false},
      {technicalLast, {0, 1}, false},   {withoutTechnical, {0, 1}, false},
      {withoutTechnical, {}, false},    {nullptr, {0}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PDFINFO_IsPlainChannelOrder(c.placed, c.mapping.data(), static_cast<std::int32_t>(c.mapping.size())),
              c.plain)
        << testing::PrintToString(c.mapping);
  EXPECT_EQ(MapChannels(withTechnical, {"Cyan", "Magenta", "Cutter"}), std::vector<std::int32_t>{});
  EXPECT_EQ(MapChannels(withTechnical, {"Magenta", "Cyan", "Cutter"}), (std::vector<std::int32_t>{1, 0, 2}));
  for (OBJ* o : {withTechnical, technicalLast, withoutTechnical}) OBJ_delete(&o);
}

}  // namespace
