// Display images of a placed file with an embedded separations preview: its channels laid out as
// planes of the placed file's inks, and shown through the current separation mode.
#include "ZADaduBase/LWQMulDiv.h"
#include "compositing/ict.h"
#include "compositing/xlibvisu.h"
#include "model/ink.h"
#include "model/xlib.h"
#include "tools/seprec.h"
#include "odlquorpdf_utils.h"
#include "pdfinfo_support.h"
#include "tests/open_kernel_test.h"

using namespace pdfinfotest;

namespace {

class PdfinfoSeparations : public OpenKernelTest {
 protected:
  PdfinfoSeparations() : OpenKernelTest("pdfinfo-separations") {}
  // The library's resource folders, as the PDF producer tests make them.
  static void SetUpTestSuite() { PdfProducerTest::SetUpTestSuite(); }
  static void TearDownTestSuite() { PdfProducerTest::TearDownTestSuite(); }
  void SetUp() override {
    // The library starts before the kernel opens on the test colour data, which holds no
    // library resources.
    const char* failure = PDFLIB_Start();
    ASSERT_EQ(failure, nullptr) << failure;
    OpenKernelTest::SetUp();
    PDFINFO_Init();
    PDFINFO_FlushAll();
  }
  void TearDown() override {
    PDFINFO_FlushAll();
    OpenKernelTest::TearDown();
    PDFLIB_Stop();
  }
};

TEST_F(PdfinfoSeparations, PreviewChannelsBecomePlanesAndRgb) {
  const int first = FirstExtra(1);
  // Two pixels: full cyan, full black.
  const std::string pdf =
      PagesPdf("sepview.pdf", {"/MediaBox [0 0 100 100] /VornPNDNT " + std::to_string(first) + " 0 R"}, "",
               {Stream("/Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceCMYK",
                       std::string("\xFF\x00\x00\x00\x00\x00\x00\xFF", 8))});
  OBJ* o = XLIB_new(pdf.c_str(), 0);
  ASSERT_NE(o, nullptr);
  ICT_Image* image = nullptr;
  std::int32_t rows = 0, columns = 0, planes = 0, bits = 0, alpha = -1, kind = 0;
  ASSERT_EQ(PDFEXT_PreviewSeparations(o, nullptr, &image, &rows, &columns, &planes, &bits, &alpha, &kind), 1);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(columns, 2);
  EXPECT_EQ(bits, 8);
  EXPECT_EQ(alpha, 0);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(ICT_get_mode(image), 1);
  ASSERT_EQ(planes, 4);  // the four process inks of the page
  {
    std::uint8_t line[2] = {};
    ASSERT_TRUE(ICT_get_byte_line(image, 0, 1, 0, line));
    EXPECT_EQ(line[0], 255);
    EXPECT_EQ(line[1], 0);
    ASSERT_TRUE(ICT_get_byte_line(image, 0, 4, 0, line));
    EXPECT_EQ(line[0], 0);
    EXPECT_EQ(line[1], 255);
  }
  ICT_delete(&image);

  std::int32_t channels = 0;
  ASSERT_EQ(PDFEXT_PreviewRGB(o, nullptr, &image, &rows, &columns, &channels, &bits, &kind), 1);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(channels, 4);  // through the separation mode
  EXPECT_EQ(ICT_get_mode(image), 19);
  ICT_delete(&image);
  OBJ_delete(&o);
}

// The row of an image as stored (all planes).
std::vector<std::uint8_t> RowOf(const ICT_Image* image, std::size_t bytes) {
  std::vector<std::uint8_t> row(bytes, 0xEE);
  EXPECT_TRUE(ICT_read_row(image, 0, 0, row.data()));
  return row;
}

TEST_F(PdfinfoSeparations, SharedSeparationsTakeTheMaximumAndAlphaMultiplies) {
  const std::string pdf = PagesPdf("shared.pdf", {"/MediaBox [0 0 100 100]"});
  OBJ* o = XLIB_new(pdf.c_str(), 0);
  ASSERT_NE(o, nullptr);
  // Two channels mapped to the same (first) ink share its separation.
  XLIB_INK_LIST* both = XLIB_new_ink_list(2);
  both->items[0] = both->items[1] = 0;
  XLIB_set_ink_list(o, both);
  const std::uint8_t two[] = {200, 100, 10, 90, 50, 50};
  ICT_Image* a = SoftMatchDevNPreview(o, two, nullptr, 1, 3, 2);
  XLIB_INK_LIST* one = XLIB_new_ink_list(1);
  one->items[0] = 0;
  XLIB_set_ink_list(o, one);
  const std::uint8_t single[] = {200, 90, 50};
  ICT_Image* b = SoftMatchDevNPreview(o, single, nullptr, 1, 3, 1);
  const std::uint8_t alpha[] = {255, 0, 128};
  ICT_Image* c = SoftMatchDevNPreview(o, single, alpha, 1, 3, 1);
  ASSERT_TRUE(a && b && c);
  const std::vector<std::uint8_t> ra = RowOf(a, 12), rb = RowOf(b, 12), rc = RowOf(c, 12);
  EXPECT_EQ(ra, rb);
  // Stored as four planes of three pixels.
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(rc[3 * k], rb[3 * k]);                              // alpha 255: unchanged
    EXPECT_EQ(rc[3 * k + 1], 0);                                  // alpha 0: transparent black
    EXPECT_EQ(rc[3 * k + 2], LWQ_Mul8(128, rb[3 * k + 2])) << k;  // 128: the product
  }
  ICT_delete(&a);
  ICT_delete(&b);
  ICT_delete(&c);
  OBJ_delete(&o);
}

const char* kPacket =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>"
    "<?xpacket end=\"w\"?>";

// How many of a pixel's four stored bytes (planes of the kind 19 row) are dark.
int DarkPlanes(const std::vector<std::uint8_t>& row, int pixels, int pixel) {
  int dark = 0;
  for (int k = 0; k < 4; ++k) dark += row[static_cast<std::size_t>(k * pixels + pixel)] < 128;
  return dark;
}

// Previews the test script embeds: a CMYK preview on a page of process inks keeps the default
// order (marked default), and its RGB image through the separation mode shows the colours; a
// DeviceN preview of a spot and cyan maps to the spot ink first; the trace names the channels.
TEST_F(PdfinfoSeparations, ScriptPreviewsMapAndConvertThroughTheMode) {
  // The job's separations: a document of the four process inks (in this kernel's set-up one
  // separation an ink, which matches only the document's own ink: the placed file's inks are
  // found through its ink map).
  const std::string job =
      WritePdf("job.pdf", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>",
                           Stream("", "1 1 1 1 k 0 0 50 50 re f")});
  ASSERT_EQ(ODLQUORPDF_ImportFile(job.c_str(), nullptr), 1);
  ASSERT_GE(SEP_count(), 4);
  // White, full cyan, full black.
  const std::string cmyk =
      NormalisedScriptPdf("cmyk-preview.pdf", kPacket, {"plain", "--preview", "CMYK", "00000000FF000000000000FF"});
  ASSERT_FALSE(cmyk.empty());
  OBJ* o = XLIB_new(cmyk.c_str(), 0);
  ASSERT_NE(o, nullptr);
  ICT_Image* image = nullptr;
  std::int32_t rows = 0, columns = 0, planes = 0, bits = 0, alpha = -1, kind = 0, channels = 0;
  ASSERT_EQ(PDFEXT_PreviewSeparations(o, nullptr, &image, &rows, &columns, &planes, &bits, &alpha, &kind), 1);
  EXPECT_EQ(planes, 4);
  EXPECT_EQ(columns, 3);
  ICT_delete(&image);
  const XLIB_INK_LIST* map = XLIB_get_channel_map(o);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->is_default, 1);
  EXPECT_EQ(map->count, 4);
  for (std::int32_t i = 0; i < map->count; ++i) EXPECT_EQ(map->items[i], i);

  setenv("PDFEXT_TRACE", "1", 1);
  PDFINFO_ReadSettings();
  testing::internal::CaptureStdout();
  ASSERT_EQ(PDFEXT_PreviewRGB(o, nullptr, &image, &rows, &columns, &channels, &bits, &kind), 1);
  const std::string trace = testing::internal::GetCapturedStdout();
  unsetenv("PDFEXT_TRACE");
  PDFINFO_ReadSettings();
  EXPECT_NE(trace.find("SoftMatchDevNPreview for " + cmyk), std::string::npos) << trace;
  EXPECT_NE(trace.find("channel[3] => sep["), std::string::npos) << trace;
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(ICT_get_mode(image), 19);
  const std::vector<std::uint8_t> row = RowOf(image, 12);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(row[static_cast<std::size_t>(3 * k)], 255) << "white, plane " << k;
  EXPECT_EQ(DarkPlanes(row, 3, 1), 1);  // cyan: red is low
  EXPECT_EQ(DarkPlanes(row, 3, 2), 3);  // black: red, green and blue are low
  ICT_delete(&image);
  OBJ_delete(&o);

  // A spot and cyan, the spot half covered by the alpha of its second pixel.
  const std::string spot =
      NormalisedScriptPdf("spot-preview.pdf", kPacket,
                          {"plain", "--spot", "Spot", "--preview", "Spot,Cyan", "FF0000FF", "--preview-alpha", "FF80"});
  ASSERT_FALSE(spot.empty());
  o = XLIB_new(spot.c_str(), 0);
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(PDFEXT_PreviewSeparations(o, nullptr, &image, &rows, &columns, &planes, &bits, &alpha, &kind), 1);
  EXPECT_EQ(alpha, 1);
  EXPECT_EQ(planes, 3);  // two channels and the alpha plane
  ICT_delete(&image);
  map = XLIB_get_channel_map(o);
  ASSERT_TRUE(map && map->count == 2);
  const XLIB* x = reinterpret_cast<const XLIB*>(o);
  const char* book = nullptr;
  const char* name = nullptr;
  ASSERT_TRUE(map->items[0] >= 0 && map->items[0] < x->ink_count);
  INK_get_names(x->file_inks[map->items[0]], &book, &name);
  EXPECT_STREQ(name, "Spot");
  ASSERT_EQ(PDFEXT_PreviewRGB(o, nullptr, &image, &rows, &columns, &channels, &bits, &kind), 1);
  const std::vector<std::uint8_t> rgb = RowOf(image, 8);
  EXPECT_LT(DarkPlanes(rgb, 2, 0), 4);  // the opaque spot pixel keeps its alpha
  for (int k = 0; k < 4; ++k) EXPECT_LT(rgb[static_cast<std::size_t>(2 * k + 1)], 129) << "half covered, plane " << k;
  ICT_delete(&image);
  OBJ_delete(&o);
}

TEST_F(PdfinfoSeparations, NoPreviewMakesNoSeparationsImage) {
  const std::string pdf = PagesPdf("plain.pdf", {"/MediaBox [0 0 100 100]"});
  OBJ* o = XLIB_new(pdf.c_str(), 0);
  ICT_Image* image = nullptr;
  std::int32_t rows = 0, columns = 0, planes = 0, bits = 0, alpha = 0, kind = 0, channels = 0;
  EXPECT_EQ(PDFEXT_PreviewSeparations(o, nullptr, &image, &rows, &columns, &planes, &bits, &alpha, &kind), 0);
  EXPECT_EQ(image, nullptr);
  // The RGB image is the page rendered at 72 dpi.
  ASSERT_EQ(PDFEXT_PreviewRGB(o, nullptr, &image, &rows, &columns, &channels, &bits, &kind), 1);
  EXPECT_EQ(rows, 100);
  EXPECT_EQ(columns, 100);
  EXPECT_EQ(channels, 3);
  ICT_delete(&image);
  OBJ_delete(&o);
}

}  // namespace
