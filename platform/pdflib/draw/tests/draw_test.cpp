// Pages drawn into memory against pdftoppm's rendering of the same files at 72 dpi without
// antialiasing: pixels away from edges agree within 8 levels per channel.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pdfdraw/pdf_draw.h"
#include "pdflib/pde.h"
#include "pdflib_test_util.h"

using namespace pdflibtest;

namespace {

// The path object is only needed for the open itself, so it is released here. The document is
// handed to the caller, who must pass it to PDDocClose once its pages are released.
PDDoc Open(const std::string& path) {
  ASPathName p = ASFileSysCreatePathName(nullptr, ASAtomFromString("Cstring"), path.c_str(), nullptr);
  PDDoc doc = PDDocOpenEx(p, nullptr, nullptr, nullptr, false);
  ASFileSysReleasePath(nullptr, p);
  return doc;
}

// A width and height of 0 mean that no raster was obtained. Peer and Ours both return that on
// failure, so test the width before calling At.
struct Raster {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // packed rows
  // There is no range check. Row 0 is the first row stored, with 3 bytes a pixel and no padding:
  // in a raster 200 wide, At(150, 75) starts at byte (75 * 200 + 150) * 3 = 45450. Widening y
  // first keeps the product out of int arithmetic.
  const std::uint8_t* At(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// pdftoppm's page as a binary PPM.
Raster Peer(const std::string& pdf, int page) {
  const std::string base = Scratch("peer");
  // The same page number as first and last limits the run to one page, counted from 1. With
  // -singlefile no page number is added to the output name, so the result is exactly base +
  // ".ppm".
  Shell("pdftoppm -r 72 -aa no -aaVector no -f " + std::to_string(page) + " -l " + std::to_string(page) +
        " -singlefile " + Quote(pdf) + " " + Quote(base) + " 2>/dev/null");
  const std::string ppm = ReadFile(base + ".ppm");
  Raster r;
  std::size_t at = 0;
  // Reads the next whitespace-separated word of the header and leaves `at` on the whitespace byte
  // that ended it. At the end of the data it returns an empty string.
  auto token = [&]() {
    while (at < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[at]))) ++at;
    std::string t;
    while (at < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[at]))) t += ppm[at++];
    return t;
  };
  // A missing or empty output file also ends here, before std::stoi could throw on an empty word,
  // and the caller gets a raster of width 0.
  if (token() != "P6") return r;
  r.width = std::stoi(token());
  r.height = std::stoi(token());
  // The maximum sample value is read only to get past it.
  token();
  // Exactly one whitespace byte separates the header from the samples. Skipping whitespace in a
  // loop would be wrong, because the first samples may themselves have values such as 0x20 or
  // 0x0A.
  ++at;
  r.rgb.assign(ppm.begin() + static_cast<std::ptrdiff_t>(at), ppm.end());
  // Truncated pixel data is turned into the failure value, so that At cannot index past the end of
  // rgb. Surplus bytes at the end do no harm.
  if (r.rgb.size() < static_cast<std::size_t>(r.width) * r.height * 3) r.width = r.height = 0;
  return r;
}

// Draws one page at the given pixel size and repacks it into the layout that Peer produces, so the
// two can be compared byte for byte. The page counts from 1 as for pdftoppm and is converted to
// the library's 0-based number. If rendering fails the raster stays 0 x 0, yet `reports`, when
// given, is still filled in.
Raster Ours(const std::string& pdf, int page, int width, int height, std::size_t* reports = nullptr) {
  Raster r;
  PDDoc doc = Open(pdf);
  PDPage p = PDDocAcquirePage(doc, page - 1);
  std::vector<std::uint8_t> rows;
  std::size_t rowBytes = 0;
  // The result is dropped on purpose: it clears what earlier drawings left in the count, so that
  // the second call below covers this page alone.
  PDFDRAW_TakeReportCount();
  if (PDFDRAW_RenderPage(p, width, height, rows, rowBytes)) {
    r.width = width;
    r.height = height;
    r.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    // The renderer's rows are rowBytes apart, which can exceed width * 3: a row 5 pixels wide
    // holds 15 bytes but takes 16. Copying row by row drops that padding; one memcpy of the whole
    // buffer would shift each later row.
    for (int y = 0; y < height; ++y)
      std::memcpy(&r.rgb[static_cast<std::size_t>(y) * width * 3], &rows[rowBytes * static_cast<std::size_t>(y)],
                  static_cast<std::size_t>(width) * 3);
  }
  if (reports) *reports = PDFDRAW_TakeReportCount();
  // The page goes back before its document is closed.
  PDPageRelease(p);
  PDDocClose(doc);
  return r;
}

// The share of the peer's pixels away from edges (the 5 x 5 neighbourhood is one colour in
// the peer's raster) that match ours within 8 levels; -1 when the sizes differ.
double Agreement(const Raster& ours, const Raster& peer, int* counted = nullptr) {
  // An empty peer raster gives -1 as well, even if ours is empty too. As -1 is below any sensible
  // threshold, callers need no separate check for it.
  if (ours.width != peer.width || ours.height != peer.height || peer.width == 0) return -1;
  long total = 0, good = 0;
  // The two outermost rows and columns are left out so that the 5 x 5 window never leaves the
  // raster. On a 200 x 150 page this leaves 196 x 146 = 28616 candidates.
  for (int y = 2; y + 2 < peer.height; ++y)
    for (int x = 2; x + 2 < peer.width; ++x) {
      const std::uint8_t* c = peer.At(x, y);
      bool flat = true;
      for (int dy = -2; dy <= 2 && flat; ++dy)
        for (int dx = -2; dx <= 2 && flat; ++dx) {
          const std::uint8_t* n = peer.At(x + dx, y + dy);
          // "One colour" allows 2 levels of difference from the centre in each channel. A gradient
          // of 1 level a pixel therefore still counts as flat, while one of 2 levels a pixel
          // differs by 4 at the window's rim and is left out.
          for (int k = 0; k < 3; ++k) flat = flat && std::abs(n[k] - c[k]) <= 2;
        }
      // Edge pixels are skipped because two rasterizers may round the same outline to different
      // pixels; only the peer's raster decides what an edge is.
      if (!flat) continue;
      ++total;
      const std::uint8_t* o = ours.At(x, y);
      bool ok = true;
      for (int k = 0; k < 3; ++k) ok = ok && std::abs(o[k] - c[k]) <= 8;
      good += ok;
    }
  if (counted) *counted = static_cast<int>(total);
  // With no flat pixel at all the result is 1, a perfect score for nothing compared.
  // ExpectLikePeer therefore also demands a minimum of counted pixels.
  return total ? static_cast<double>(good) / total : 1;
}

// A one-page PDF of the content and resources, made well-formed by qpdf.
std::string HandPdf(const std::string& name, const std::string& content, const std::string& resources,
                    const std::string& pageExtra = "", const std::string& objects = "") {
  // Objects 1 to 4 are taken, so `objects` must number its own from 5, and /Size 20 leaves room up
  // to 19. `resources` is a complete dictionary, while `pageExtra` is bare entries for the page
  // dictionary. The MediaBox of 200 x 150 units gives a raster of 200 x 150 pixels at 72 dpi, so
  // content coordinates can be read as pixels, with y counted from the bottom.
  std::string body =
      "%PDF-1.6\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
      "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Resources " +
      resources + " /Contents 4 0 R " + pageExtra + " >> endobj\n" + "4 0 obj << /Length " +
      std::to_string(content.size()) + " >> stream\n" + content + "\nendstream endobj\n" + objects +
      "trailer << /Root 1 0 R /Size 20 >>\n%%EOF\n";
  const std::string raw = Scratch(name + ".raw.pdf"), out = Scratch(name + ".pdf");
  WriteFile(raw, body);
  // The body has no cross-reference table, so qpdf rebuilds one by scanning for the objects. It
  // warns about that and exits with a non-zero status even on success, which is why the messages
  // are discarded and the status is not looked at.
  Shell("qpdf " + Quote(raw) + " " + Quote(out) + " 2>/dev/null");
  return out;
}

// Our raster as a PPM file in the scratch folder, for looking at a failure.
std::string Dump(const Raster& r, const std::string& what) {
  std::string name = what;
  // Labels are free text and may hold slashes or blanks, which would break a path: "/Rotate 90"
  // becomes "-Rotate-90.ours.ppm".
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
  const std::string path = Scratch(name + ".ours.ppm");
  WriteFile(path, "P6\n" + std::to_string(r.width) + " " + std::to_string(r.height) + "\n255\n" +
                      std::string(r.rgb.begin(), r.rgb.end()));
  return path;
}

// The core check of most tests: the first page must match pdftoppm on at least 99 % of the flat
// pixels, have more than 100 of them, and be drawn without a single report of something skipped.
void ExpectLikePeer(const std::string& pdf, const std::string& what) {
  const Raster peer = Peer(pdf, 1);
  // The peer goes first because its raster sets the size ours is drawn at. This assertion returns
  // from the helper only, so a test that loops over several cases still goes on to the next one.
  ASSERT_GT(peer.width, 0) << what;
  std::size_t reports = 0;
  const Raster ours = Ours(pdf, 1, peer.width, peer.height, &reports);
  int counted = 0;
  const double share = Agreement(ours, peer, &counted);
  // googletest evaluates the streamed operands only when the expectation fails, so Dump writes its
  // file for failing cases alone.
  EXPECT_GE(share, 0.99) << what << " (" << counted << " pixels away from edges; ours in " << Dump(ours, what) << ")";
  EXPECT_GT(counted, 100) << what;
  EXPECT_EQ(reports, 0u) << what;
}

TEST(PageDrawer, PathsClipsAndColoursAsPdftoppm) {
  // The clip on the fourth line is enclosed in q and Q so that it does not cut the paths after it.
  // The f* line fills two overlapping triangles by the even-odd rule, which leaves their overlap,
  // for instance around (60, 50), unpainted; the non-zero rule could fill it.
  const std::string content =
      "1 0 0 rg 10 10 80 60 re f\n"
      "0 0 1 RG 6 w 110 20 m 190 130 l S\n"
      "0.5 g 20 80 m 60 140 100 60 140 110 c h f\n"
      "q 100 20 60 40 re W n 0 1 0 rg 0 0 200 150 re f Q\n"
      "0.2 0.4 0.6 rg 30 30 m 60 100 l 90 30 l h 40 60 m 80 60 l 60 20 l h f*\n"
      "[4 2] 0 d 1 0 1 RG 2 w 10 140 m 190 140 l S\n";
  ExpectLikePeer(HandPdf("paths", content, "<< >>"), "paths");
}

TEST(PageDrawer, RotatedPageFillsTheRaster) {
  // Red covers the left half, blue the lower right quarter, and the upper right stays white. No
  // rotation or mirroring maps this picture onto itself, so a turn the wrong way shows. At 90 and
  // 270 degrees the raster is 150 x 200, a size that comes from the peer.
  const std::string content = "1 0 0 rg 0 0 100 150 re f 0 0 1 rg 100 0 100 75 re f\n";
  for (const char* rotate : {"/Rotate 90", "/Rotate 180", "/Rotate 270"})
    ExpectLikePeer(HandPdf("rotated", content, "<< >>", rotate), rotate);
}

TEST(PageDrawer, SpotIndexedAndIccColours) {
  const std::string res =
      "<< /ColorSpace << /S [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0.5 1] "
      "/N 1 >>] /X [/Indexed /DeviceRGB 1 <FF0000 00FF00>] >> >>";
  // The spot colour's tint runs linearly from C0 to C1: tint 1 gives (0, 0.5, 1), and tint 0.5
  // gives (0.5, 0.75, 1), about 128, 191, 255. In /X the operand is a palette index, so 1 selects
  // the second entry, 00FF00.
  const std::string content = "/S cs 1 scn 10 10 80 60 re f 0.5 scn 100 10 80 60 re f /X cs 1 scn 10 80 80 60 re f\n";
  ExpectLikePeer(HandPdf("spots", content, res), "spots");
}

TEST(PageDrawer, ImagesAndMasks) {
  // A 4 x 2 RGB image, a 1-bit Indexed image and a stencil mask.
  const std::string res = "<< /XObject << /I 5 0 R /M 6 0 R >> >>";
  // The sample strings are built with an explicit length because they contain zero bytes, at which
  // a plain literal would end. In the stencil a 0 bit paints: row 0x0F paints its left four
  // samples and row 0xF0 its right four.
  const std::string objects =
      "5 0 obj << /Type /XObject /Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
      "/Length 24 >> stream\n" +
      std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\x80\x80\x80\xFF\xFF\x00\x00\xFF\xFF\xFF\x00\xFF\x10\x20\x30",
                  24) +
      "\nendstream endobj\n"
      "6 0 obj << /Type /XObject /Subtype /Image /Width 8 /Height 2 /BitsPerComponent 1 /ImageMask true /Length 2 >> "
      "stream\n" +
      std::string("\x0F\xF0", 2) + "\nendstream endobj\n";
  // Images fill the unit square, so the matrix sets their size: 80 x 40 for the 4 x 2 image makes
  // each sample 20 x 20 pixels, large enough to leave flat pixels in the middle. The last line is
  // an inline image of two gray samples, which carries its data in the content stream.
  const std::string content =
      "q 80 0 0 40 10 10 cm /I Do Q q 0 0 1 rg 160 0 0 40 20 90 cm /M Do Q\n"
      "q 40 0 0 20 120 20 cm BI /W 2 /H 1 /BPC 8 /CS /G ID \x40\xC0 EI Q\n";
  ExpectLikePeer(HandPdf("images", content, res, "", objects), "images");
}

TEST(PageDrawer, ImagesInTheirColourSpaces) {
  // Images whose pixels go through a palette (2-bit Indexed), a tint transform (an 8-bit
  // Separation image, colours repeated) and a DeviceN space of two colorants, against pdftoppm.
  const std::string res = "<< /XObject << /X 5 0 R /S 6 0 R /N 7 0 R >> >>";
  // The byte 0x1B is 00 01 10 11 in 2-bit indices: red, green, blue, yellow. A Separation sample
  // of 0x55 is tint 1/3, hence (2/3, 5/6, 1). The DeviceN function turns (a, b) into (1 - a, 1 -
  // b, 1), so the samples 00 FF become magenta and FF 00 cyan.
  const std::string objects =
      "5 0 obj << /Type /XObject /Subtype /Image /Width 4 /Height 1 /BitsPerComponent 2 "
      "/ColorSpace [/Indexed /DeviceRGB 3 <FF0000 00FF00 0000FF FFFF00>] /Length 1 >> stream\n\x1B"
      "\nendstream endobj\n"
      "6 0 obj << /Type /XObject /Subtype /Image /Width 6 /Height 1 /BitsPerComponent 8 "
      "/ColorSpace [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0.5 1] /N 1 >>] "
      "/Length 6 >> stream\n" +
      std::string("\x00\x55\xAA\xFF\x55\x00", 6) +
      "\nendstream endobj\n"
      "7 0 obj << /Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 "
      "/ColorSpace [/DeviceN [/A /B] /DeviceRGB 8 0 R] /Length 8 >> stream\n" +
      std::string("\x00\xFF\xFF\x00\x80\x80\xFF\xFF", 8) +
      "\nendstream endobj\n"
      "8 0 obj << /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Length 39 >> stream\n"
      "{ exch 1 exch sub exch 1 exch sub 1 }\nendstream endobj\n";
  const std::string content =
      "q 160 0 0 30 20 110 cm /X Do Q q 180 0 0 30 10 60 cm /S Do Q q 80 0 0 40 60 10 cm /N Do Q\n";
  ExpectLikePeer(HandPdf("image-spaces", content, res, "", objects), "image colour spaces");
}

TEST(PageDrawer, CmykImageByTheDeviceFormula) {
  // A 4 x 1 DeviceCMYK image filling the page: each pixel is 1 - min(1, colorant + black).
  const std::string res = "<< /XObject << /C 5 0 R >> >>";
  // Four pixels of C, M, Y, K. The third has yellow and black both at 255, a sum of 2 that only
  // the clamp to 1 turns into plain black.
  const unsigned char samples[16] = {255, 0, 0, 0, 0, 128, 0, 64, 0, 0, 255, 255, 51, 102, 153, 0};
  const std::string objects =
      "5 0 obj << /Type /XObject /Subtype /Image /Width 4 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceCMYK "
      "/Length 16 >> stream\n" +
      std::string(reinterpret_cast<const char*>(samples), 16) + "\nendstream endobj\n";
  // This result is held against the formula instead of pdftoppm's output, so the raster size is
  // given here: one pixel per unit of the 200 x 150 page.
  const Raster ours = Ours(HandPdf("image-cmyk", "q 200 0 0 150 0 0 cm /C Do Q\n", res, "", objects), 1, 200, 150);
  ASSERT_EQ(ours.width, 200);
  for (int i = 0; i < 4; ++i) {
    const unsigned char* c = samples + 4 * i;
    // Each sample covers 50 columns, so x = 25, 75, 125 and 175 are the middles of the four bands,
    // far from any blending at their borders.
    const std::uint8_t* px = ours.At(25 + 50 * i, 75);
    for (int k = 0; k < 3; ++k) {
      // Channels 0 to 2 pair C with red, M with green and Y with blue. For the second pixel (0,
      // 128, 0, 64) this gives red 255 - 64 = 191 and green 255 - 192 = 63. The tolerance of 1
      // covers rounding.
      const double v = 1 - std::min(1.0, c[k] / 255.0 + c[3] / 255.0);
      EXPECT_NEAR(px[k], v * 255, 1) << "pixel " << i << " channel " << k;
    }
  }
}

TEST(PageDrawer, JpegTwoThousandImage) {
  // A 16 x 8 RGB picture of four colour bands encoded by openjpeg's encoder.
  std::string ppm = "P6\n16 8\n255\n";
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      // Each band is 4 samples wide, 40 pixels on the page. The colours are (230, 30, 40), (20,
      // 210, 40), (20, 30, 200) and (230, 210, 40), so exchanged channels would show.
      const int band = x / 4;
      ppm += static_cast<char>(band == 0 || band == 3 ? 230 : 20);
      ppm += static_cast<char>(band == 1 || band == 3 ? 210 : 30);
      ppm += static_cast<char>(band == 2 ? 200 : 40);
    }
  const std::string in = Scratch("bands.ppm"), out = Scratch("bands.jp2");
  WriteFile(in, ppm);
  // Two resolution levels are few enough for a picture only 8 rows high. The exit status is not
  // taken; a failed or absent encoder shows as an empty file in the assertion below.
  Shell("opj_compress -n 2 -i " + Quote(in) + " -o " + Quote(out) + " >/dev/null 2>&1");
  const std::string jp2 = ReadFile(out);
  ASSERT_FALSE(jp2.empty());
  // The dictionary names no colour space and no bit depth: for JPXDecode both can come from the
  // JPEG 2000 data itself.
  const std::string objects =
      "5 0 obj << /Type /XObject /Subtype /Image /Width 16 /Height 8 /Filter /JPXDecode /Length " +
      std::to_string(jp2.size()) + " >> stream\n" + jp2 + "\nendstream endobj\n";
  ExpectLikePeer(HandPdf("jpx", "q 160 0 0 80 20 30 cm /I Do Q", "<< /XObject << /I 5 0 R >> >>", "", objects), "jpx");
}

TEST(PageDrawer, FormsAlphaAndBlend) {
  const std::string res = "<< /XObject << /F 5 0 R >> /ExtGState << /A << /ca 0.5 >> /B << /BM /Multiply >> >> >>";
  const std::string objects =
      "5 0 obj << /Type /XObject /Subtype /Form /BBox [0 0 50 50] /Matrix [1 0 0 1 10 0] /Length 26 >> stream\n"
      "0 0 1 rg 0 0 100 100 re f\n\nendstream endobj\n";
  // The form's fill of 100 x 100 is cut to its 50 x 50 BBox and moved by 20 + 10 and 20, so blue
  // lands on 30..80 x 20..70. Red at half alpha gives about (255, 128, 0) over yellow. /B sets
  // only the blend mode, so the alpha of 0.5 from /A still applies to the cyan rectangle.
  const std::string content =
      "q 1 0 0 1 20 20 cm /F Do Q\n"
      "1 1 0 rg 100 20 80 80 re f /A gs 1 0 0 rg 120 40 80 80 re f\n"
      "/B gs 0 1 1 rg 90 90 50 40 re f\n";
  ExpectLikePeer(HandPdf("forms", content, res, "", objects), "forms");
}

TEST(PageDrawer, ShadingsAsPdftoppm) {
  const std::string res =
      "<< /Shading << /A << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [10 0 190 0] /Extend [true true] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> "
      "/R << /ShadingType 3 /ColorSpace /DeviceGray /Coords [150 110 0 150 110 30] /Extend [false true] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >> >>";
  // The sh operator paints everything inside the current clip, so each shading gets a clip of its
  // own within q and Q.
  const std::string content = "q 10 10 180 50 re W n /A sh Q q 110 70 80 70 re W n /R sh Q\n";
  const std::string pdf = HandPdf("shadings", content, res);
  const Raster peer = Peer(pdf, 1);
  const Raster ours = Ours(pdf, 1, peer.width, peer.height);
  EXPECT_GE(Agreement(ours, peer), 0.99);
  ExpectLikePeer(pdf, "axial and radial");
}

// A binary stream object.
std::string StreamObject(int number, const std::string& dict, const std::string& data) {
  return std::to_string(number) + " 0 obj << " + dict + " /Length " + std::to_string(data.size()) + " >> stream\n" +
         data + "\nendstream endobj\n";
}

TEST(PageDrawer, ShadingsOfEveryKindAsPdftoppm) {
  // Function-based (type 1), axial and radial extended at one end only, Coons (6) and tensor
  // (7) patches over the rectangle 21..180 x 19..130 (their control points on thirds).
  const std::string fn =
      "<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [160 0 0 110 20 20] /Function 5 0 R >>";
  // The function leaves (x, y, (x + y) / 2) as red, green and blue. Its unit square is mapped by
  // /Matrix onto 20..180 x 20..130.
  const std::string fnObject =
      StreamObject(5, "/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{ 2 copy add 2 div }");
  // Steps of 53 and 37 put the points exactly on thirds, which makes a patch cover the rectangle
  // evenly. The values must stay below 256, since each is stored in one byte.
  const int xs[4] = {21, 74, 127, 180}, ys[4] = {19, 56, 93, 130};
  // Builds the data of a single patch: a flag byte, 12 or 16 points of two bytes, then four RGB
  // colours, 37 bytes for a Coons patch and 45 for a tensor patch.
  auto patch = [&](bool tensor) {
    std::string d;
    // Flag 0 starts a new patch that shares no side with an earlier one, so all its points and
    // colours must follow.
    d += '\0';
    // p00 p01 p02 p03 p13 p23 p33 p32 p31 p30 p20 p10, then p11 p12 p22 p21 for tensors.
    const int order[12][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3},
                              {3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0}};
    const int inner[4][2] = {{1, 1}, {1, 2}, {2, 2}, {2, 1}};
    for (const auto& o : order) d += static_cast<char>(xs[o[0]]), d += static_cast<char>(ys[o[1]]);
    // Inner points on exact thirds would make the tensor patch identical to the Coons patch.
    // Moving them by (+10, -10), p11 from (74, 56) to (84, 46), makes the result depend on their
    // being read.
    if (tensor)
      for (const auto& o : inner) d += static_cast<char>(xs[o[0]] + 10), d += static_cast<char>(ys[o[1]] - 10);
    // The colours belong to the corners in the order p00, p03, p33, p30.
    const unsigned char colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    for (const auto& c : colours)
      for (unsigned char v : c) d += static_cast<char>(v);
    return d;
  };
  // /Decode maps a coordinate byte to the same number of page units, so the bytes in xs and ys are
  // positions on the page.
  const std::string mesh =
      "/BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /ColorSpace /DeviceRGB "
      "/Decode [0 255 0 255 0 1 0 1 0 1]";
  // `shading` is either a dictionary written in place or a reference, because the patch shadings
  // are streams and a stream has to be an indirect object. In both radial cases one circle lies
  // inside the other and the larger one is extended, so the colour reaches the page's corners
  // while the inside of the small circle stays unpainted.
  struct Case {
    const char* name;
    std::string shading, objects;
  } cases[] = {
      {"function-based", fn, fnObject},
      {"axial extended at its start",
       "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [60 0 140 40] /Extend [true false] "
       "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>",
       ""},
      {"radial extended at its end",
       "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [80 70 10 110 80 50] /Extend [false true] "
       "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [1 0 1] /N 1 >> >>",
       ""},
      {"radial extended at its start",
       "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [90 70 60 110 80 10] /Extend [true false] "
       "/Function << /FunctionType 2 /Domain [0 1] /C0 [0.2] /C1 [0.9] /N 1 >> >>",
       ""},
      {"Coons patch", "6 0 R", StreamObject(6, "/ShadingType 6 " + mesh, patch(false))},
      {"tensor patch", "6 0 R", StreamObject(6, "/ShadingType 7 " + mesh, patch(true))},
  };
  for (const Case& c : cases) {
    const std::string pdf =
        HandPdf(std::string("shading-") + c.name, "/S sh", "<< /Shading << /S " + c.shading + " >> >>", "", c.objects);
    ExpectLikePeer(pdf, c.name);
  }
}

// Runs a PostScript program through Ghostscript's pdfwrite with extra options.
std::string GhostscriptPdfWith(const std::string& name, const std::string& options, const std::string& postscript) {
  const std::string ps = Scratch(name + ".ps"), pdf = Scratch(name + ".pdf");
  WriteFile(ps, postscript);
  int rc = 0;
  Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite " + options + " -sOutputFile=" + Quote(pdf) + " " +
            Quote(ps) + " 2>&1",
        &rc);
  // ASSERT_ macros need a function that returns void, so a failure is only recorded here and the
  // path is returned all the same.
  EXPECT_EQ(rc, 0) << "gs failed on " << name;
  return pdf;
}

std::string PythonPdf(const std::string& name, const std::string& script) {
  const std::string py = Scratch(name + ".py"), pdf = Scratch(name + ".pdf");
  WriteFile(py, script);
  int rc = 0;
  // QX_PYTHON3 is joined to the next literal at compile time, so it must be defined as a string
  // literal. The script gets the output path as sys.argv[1], and its error output is captured for
  // the failure message.
  const std::string out = Shell(QX_PYTHON3 " " + Quote(py) + " " + Quote(pdf) + " 2>&1", &rc);
  EXPECT_EQ(rc, 0) << out;
  return pdf;
}

TEST(PageDrawer, TextInEveryKindOfFontAsPdftoppm) {
  const char* lines =
      "<< /PageSize [300 200] >> setpagedevice\n"
      "/NimbusRoman-Regular findfont 36 scalefont setfont 20 120 moveto (Drawn text) show\n"
      "/NimbusSans-Bold findfont 24 scalefont setfont 20 60 moveto (Glyphs 123) show\n"
      "showpage\n";
  struct Case {
    const char* name;
    std::string pdf;
    // The blank at the end of "Type 1 " matters: without it the search would also accept a "Type
    // 1C" font.
    const char* type;  // as pdffonts lists it
  } cases[] = {
      {"Type 1", GhostscriptPdfWith("type1", "-dCompatibilityLevel=1.1", lines), "Type 1 "},
      {"CFF", GhostscriptPdfWith("cff", "", lines), "Type 1C"},
      {"TrueType", PythonPdf("truetype", R"(
import sys
from reportlab.pdfgen import canvas
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
pdfmetrics.registerFont(TTFont('DejaVu', '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'))
c = canvas.Canvas(sys.argv[1], pagesize=(300, 200))
c.setFont('DejaVu', 28); c.drawString(20, 120, 'Hello Wörld')
c.setFont('DejaVu', 18); c.drawString(20, 60, 'ÆŒ fi 123')
c.showPage(); c.save()
)"),
       "TrueType"},
      {"CID-keyed CFF", PythonPdf("cid", R"(
import sys, cairo
s = cairo.PDFSurface(sys.argv[1], 300, 200); cr = cairo.Context(s)
cr.select_font_face('Noto Sans CJK JP'); cr.set_font_size(28); cr.move_to(20, 70)
cr.show_text('日本語 ABC')
cr.set_font_size(20); cr.move_to(20, 150); cr.show_text('縦横 123')
s.finish()
)"),
       "CID Type 0C"},
  };
  for (const Case& c : cases) {
    // Confirms that the generator really embedded the intended kind of font. Otherwise the
    // comparison could pass while exercising a different font program.
    const std::string fonts = Shell("pdffonts " + Quote(c.pdf));
    EXPECT_NE(fonts.find(c.type), std::string::npos) << c.name << "\n" << fonts;
    ExpectLikePeer(c.pdf, c.name);
  }
}

TEST(PageDrawer, TypeThreeGlyphsAsPdftoppm) {
  // Two glyph procedures: a coloured square (d0: its own colour) and a triangle in the text's
  // colour (d1).
  const std::string res =
      "<< /Font << /T << /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /sq 5 0 R /tri 6 0 R >> /Encoding << /Type /Encoding /Differences [65 /sq /tri] >> "
      "/FirstChar 65 /LastChar 66 /Widths [1100 900] /Resources << >> >> >> >>";
  const std::string objects = StreamObject(5, "", "1100 0 d0 0 0 1 rg 0 0 800 800 re f") +
                              StreamObject(6, "", "900 0 0 0 800 800 d1 0 0 m 800 0 l 400 800 l f");
  // At 30 points the widths 1100 and 900 advance by 33 and 27, so the first line starts its glyphs
  // at x = 10, 43, 70 and 103. In the second line Tc adds 2 to each advance, giving 10, 39 and 74.
  ExpectLikePeer(
      HandPdf("type3", "1 0 0 rg BT /T 30 Tf 10 60 Td (ABAB) Tj 0 -40 Td 2 Tc (BAB) Tj ET", res, "", objects),
      "Type 3");
}

TEST(PageDrawer, TextRenderModesAsPdftoppm) {
  // Stroked (1), invisible (3), filled and stroked (2), stroked and clipping (5) and clipping
  // only (7) text; each clip is filled with a colour of its own.
  const std::string res = "<< /Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >> >> >>";
  // The render mode outlives ET, so each text object sets its own. A text clip takes effect at ET
  // and is dropped by Q; in the fifth line it is built from both strings together. The gray square
  // at the end is visible only if no clip is left over. "Hid" shares its origin with "Fs", so
  // painting it would spoil the letters.
  const std::string content =
      "BT /F 36 Tf 1 Tr 2 w 0 0 1 RG 10 110 Td (Ab) Tj ET\n"
      "BT /F 36 Tf 3 Tr 100 110 Td (Hid) Tj ET\n"
      "BT /F 36 Tf 2 Tr 1 w 1 0 0 rg 0 0 0 RG 100 110 Td (Fs) Tj ET\n"
      "q BT /F 40 Tf 5 Tr 1 w 1 0 1 RG 10 60 Td (Sk) Tj ET 0 1 0 rg 0 0 200 150 re f Q\n"
      "q BT /F 40 Tf 7 Tr 100 60 Td (Cl) Tj 0 -45 Td (ip) Tj ET 0 0.5 1 rg 0 0 200 150 re f Q\n"
      "q BT 7 Tr ET 1 0 0 rg 0 0 200 150 re f Q\n"  // a clip without glyphs hides what follows
      "0.5 g 10 10 30 30 re f\n";
  ExpectLikePeer(HandPdf("modes", content, res), "render modes");
}

TEST(PageDrawer, VerticalTextAsPdftoppm) {
  // DejaVu Sans as a CIDFontType2 under Identity-V: the glyphs hang from their vertical origins
  // (/DW2, and /W2 for one CID) and advance downwards.
  const std::string ttf = ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  // Stops here with a clear failure where this font file is not installed.
  ASSERT_FALSE(ttf.empty());
  const std::string res = "<< /Font << /V 5 0 R >> >>";
  // Under Identity-V each two-byte code is a CID, and the identity map makes it a glyph index too.
  // CID 37 has its own entry in /W2: at 24 points it advances by 31.2 downwards instead of the
  // default 24, from an origin at (300, 900).
  const std::string objects =
      "5 0 obj << /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-V /DescendantFonts [6 0 R] >> "
      "endobj\n"
      "6 0 obj << /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R /DW 1000 /W [36 [684 686 698]] /DW2 [880 -1000] "
      "/W2 [37 [-1300 300 900]] /CIDToGIDMap /Identity >> endobj\n"
      "7 0 obj << /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] "
      "/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 8 0 R >> endobj\n" +
      StreamObject(8, "", ttf);
  // Codes 24, 25, 26 and 24 start at y = 140, 116, 84.8 and 60.8. The second string starts at
  // (120, 140), and as y grows upwards a positive Tc shortens the step down: -24 + 3 = -21.
  ExpectLikePeer(HandPdf("vertical", "BT /V 24 Tf 60 140 Td <0024002500260024> Tj 60 0 Td 3 Tc <00260025> Tj ET", res,
                         "", objects),
                 "vertical");
}

TEST(PageDrawer, SoftMaskTransferFunction) {
  // A luminosity mask of 50 % gray through /TR { dup mul }: red painted at a quarter.
  const std::string res = "<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R /TR 6 0 R >> >> >> >>";
  const std::string objects =
      StreamObject(5, "/Type /XObject /Subtype /Form /BBox [0 0 200 150] /Group << /S /Transparency /CS /DeviceGray >>",
                   "0.5 g 0 0 200 150 re f") +
      StreamObject(6, "/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ dup mul }");
  const std::string pdf = HandPdf("mask-transfer", "q /M gs 1 0 0 rg 0 0 200 150 re f Q", res, "", objects);
  ExpectLikePeer(pdf, "transfer");
  // A second check against the arithmetic, independent of the peer: the gray of 0.5 squared is an
  // alpha of 0.25, so red over white keeps 255 in red and falls to about 191 in green.
  const Raster ours = Ours(pdf, 1, 200, 150);
  ASSERT_EQ(ours.width, 200);
  const std::uint8_t* px = ours.At(100, 75);
  EXPECT_EQ(px[0], 255);
  EXPECT_NEAR(px[1], 255 - 0.25 * 255, 3);
}

// Collect reaches the running test's list through this pointer. It must be set before the hook is
// installed and cleared before the list goes out of scope; while it is null, messages are ignored.
std::vector<std::string>* gTraced = nullptr;
void Collect(const char* what, void*) {
  // push_back builds a std::string, so the text is copied and need not outlive the callback.
  if (gTraced) gTraced->push_back(what);
}

TEST(PageDrawer, WhatIsNotDrawnIsTraced) {
  // A shading type that does not exist, a soft mask whose transfer is not a function and a
  // PostScript XObject: each is left unpainted and reported; the rest of the page is drawn.
  const std::string res =
      "<< /Shading << /S << /ShadingType 9 /ColorSpace /DeviceRGB >> >> /ExtGState << /M << /SMask << /S "
      "/Luminosity /G 5 0 R /TR /Nonsense >> >> >> /XObject << /P 6 0 R >> >>";
  const std::string objects =
      StreamObject(5, "/Type /XObject /Subtype /Form /BBox [0 0 200 150] /Group << /S /Transparency >>",
                   "1 g 0 0 200 150 re f") +
      StreamObject(6, "/Type /XObject /Subtype /PS", "0 0 moveto");
  // The red rectangle comes last on purpose: it can only appear if drawing went on after all three
  // unsupported items.
  const std::string pdf = HandPdf(
      "untraced", "/S sh q /M gs 0 0 1 rg 0 0 100 150 re f Q /P Do 1 0 0 rg 100 0 100 150 re f", res, "", objects);
  std::vector<std::string> traced;
  gTraced = &traced;
  PDFDRAW_SetTrace(Collect, nullptr);
  std::size_t reports = 0;
  const Raster ours = Ours(pdf, 1, 200, 150, &reports);
  // The hook is removed before the first assertion, because a failing ASSERT returns at once and
  // would leave gTraced pointing at a destroyed list.
  PDFDRAW_SetTrace(nullptr, nullptr);
  gTraced = nullptr;
  ASSERT_EQ(ours.width, 200);
  // Each report must reach the hook exactly once, so the count and the list have the same size.
  EXPECT_EQ(reports, traced.size());
  auto has = [&](const std::string& what) {
    return std::any_of(traced.begin(), traced.end(),
                       [&](const std::string& t) { return t.find(what) != std::string::npos; });
  };
  EXPECT_TRUE(has("a shading of type 9 is not drawn"));
  EXPECT_TRUE(has("transfer function that is not a function"));
  EXPECT_EQ(ours.At(150, 75)[0], 255);
  EXPECT_EQ(ours.At(150, 75)[1], 0);
  EXPECT_EQ(ours.At(50, 75)[2], 255);  // the mask is opaque white: the blue half is drawn
  EXPECT_EQ(ours.At(50, 75)[0], 0);
}

// Forms and tiling patterns that each draw the next four times (4^14 uses of the last one): the
// drawing stops at its budget of elements and says so; what the page drew before is there.
TEST(PageDrawer, FormsAndPatternsDrawingEachOtherOverAndOverStop) {
  for (const bool pattern : {false, true}) {
    SCOPED_TRACE(pattern ? "patterns" : "forms");
    std::string objects;
    // Objects 5 to 18 make 14 levels, so object 19 would be drawn 4^14 = 268435456 times without a
    // limit. Object 19 is also the highest number that HandPdf's /Size allows.
    for (int k = 5; k <= 18; ++k) {
      const std::string next = std::to_string(k + 1);
      objects += pattern ? StreamObject(k,
                                        "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
                                        "/YStep 10 /Resources << /Pattern << /P " +
                                            next + " 0 R >> >>",
                                        "/Pattern cs /P scn 0 0 5 5 re f 5 0 5 5 re f 0 5 5 5 re f 5 5 5 5 re f")
                         : StreamObject(k,
                                        "/Type /XObject /Subtype /Form /BBox [0 0 200 150] /Resources << /XObject "
                                        "<< /F " +
                                            next + " 0 R >> >>",
                                        "/F Do /F Do /F Do /F Do");
    }
    objects += pattern
                   ? StreamObject(19, "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10",
                                  "0 0 1 rg 0 0 5 5 re f")
                   : StreamObject(19, "/Type /XObject /Subtype /Form /BBox [0 0 200 150]", "0 0 1 rg 0 0 1 1 re f");
    const std::string res = pattern ? "<< /Pattern << /P 5 0 R >> >>" : "<< /XObject << /F 5 0 R >> >>";
    // The red left half is painted before the nested part, so that it is already there when the
    // budget runs out.
    const std::string pdf = HandPdf(
        pattern ? "patterns_over_and_over" : "forms_over_and_over",
        std::string("1 0 0 rg 0 0 100 150 re f ") + (pattern ? "/Pattern cs /P scn 100 0 100 150 re f" : "/F Do"), res,
        "", objects);
    std::vector<std::string> traced;
    gTraced = &traced;
    PDFDRAW_SetTrace(Collect, nullptr);
    const Raster ours = Ours(pdf, 1, 200, 150);
    PDFDRAW_SetTrace(nullptr, nullptr);
    gTraced = nullptr;
    ASSERT_EQ(ours.width, 200);
    EXPECT_TRUE(std::any_of(traced.begin(), traced.end(), [](const std::string& t) {
      return t.find("more elements than are drawn") != std::string::npos;
    }));
    // Only the left half is checked. How much of the right half gets painted depends on where the
    // drawing stops.
    EXPECT_EQ(ours.At(50, 75)[0], 255);
    EXPECT_EQ(ours.At(50, 75)[1], 0);
  }
}

TEST(PageDrawer, TextThroughTheFontPrograms) {
  // Embedded Type 1 from Ghostscript, and a standard font that is not embedded.
  const std::string gs = GhostscriptPdf("text",
                                        "<< /PageSize [300 200] >> setpagedevice\n"
                                        "/Times-Roman findfont 36 scalefont setfont 20 120 moveto (Drawn text) show\n"
                                        "/Helvetica-Bold findfont 24 scalefont setfont 20 60 moveto (Glyphs 123) show\n"
                                        "showpage\n");
  ExpectLikePeer(gs, "embedded");
  const std::string res = "<< /Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
  ExpectLikePeer(HandPdf("standard", "BT /F 40 Tf 10 60 Td (Hello) Tj ET", res), "standard");
}

TEST(PageDrawer, SoftMaskAndMeshShadings) {
  // A luminosity soft mask (white left half, black right half) over a red fill; a free-form
  // triangle mesh and a lattice mesh of flat colours.
  const std::string res =
      "<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> >> >> /Shading << /T 6 0 R /L 7 0 R >> >>";
  std::string tri;
  // Appends one vertex of the free-form mesh: flag, x, y and three colour bytes, the field order
  // that the shading's bit sizes call for. A flag of 0 starts a new triangle made of this vertex
  // and the next two.
  auto vertex = [&](int flag, int x, int y, int r, int g, int b) {
    tri += static_cast<char>(flag);
    tri += static_cast<char>(x);
    tri += static_cast<char>(y);
    tri += static_cast<char>(r);
    tri += static_cast<char>(g);
    tri += static_cast<char>(b);
  };
  vertex(0, 0, 0, 0, 0, 255);
  vertex(0, 255, 0, 0, 0, 255);
  vertex(0, 0, 255, 0, 0, 255);
  std::string lattice;
  // k % 2 is the column and k / 2 the row, so the vertices come row by row as /VerticesPerRow 2
  // expects. A lattice vertex has no flag byte. /Decode maps 0 and 255 to the corners of 120..180
  // x 80..140.
  for (int k = 0; k < 4; ++k) {
    lattice += static_cast<char>((k % 2) * 255);
    lattice += static_cast<char>((k / 2) * 255);
    lattice += static_cast<char>(0);
    lattice += static_cast<char>(200);
    lattice += static_cast<char>(0);
  }
  const std::string objects =
      "5 0 obj << /Type /XObject /Subtype /Form /BBox [0 0 200 150] /Group << /S /Transparency /CS /DeviceGray >> "
      "/Length 30 >> stream\n1 g 0 0 100 150 re f 0 g 100 0 100 150 re f\nendstream endobj\n"
      "6 0 obj << /ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
      "/Decode [0 60 0 60 0 1 0 1 0 1] /Length " +
      std::to_string(tri.size()) + " >> stream\n" + tri +
      "\nendstream endobj\n"
      "7 0 obj << /ShadingType 5 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /VerticesPerRow 2 "
      "/Decode [120 180 80 140 0 1 0 1 0 1] /Length " +
      std::to_string(lattice.size()) + " >> stream\n" + lattice + "\nendstream endobj\n";
  const std::string content = "q /M gs 1 0 0 rg 0 0 200 60 re f Q q 10 70 m 70 70 l 10 130 l h W n /T sh Q /L sh\n";
  ExpectLikePeer(HandPdf("masks", content, res, "", objects), "masks and meshes");
}

TEST(PageDrawer, TilingPatternRepeatsTheCell) {
  const std::string res = "<< /Pattern << /P 5 0 R >> >>";
  // Each 20 x 20 cell paints only its lower left 10 x 10 and leaves the rest transparent. Of such
  // a square the inner 6 x 6 pixels count as flat. The blue set at the end paints nothing, so none
  // of it may appear on the page.
  const std::string objects =
      "5 0 obj << /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20 /Resources << >> "
      "/Length 32 >> stream\n1 0 0 rg 0 0 10 10 re f 0 0 1 rg\n\nendstream endobj\n";
  ExpectLikePeer(HandPdf("tiling", "/Pattern cs /P scn 0 0 200 150 re f", res, "", objects), "tiling");
}

TEST(PageDrawer, ShadingPatternFillsAndStrokes) {
  // A shading pattern with its own matrix, extended at its start only, as the fill of a
  // rectangle and the stroke of a wide line.
  const std::string res =
      "<< /Pattern << /P << /PatternType 2 /Matrix [1 0 0 1 10 0] /Shading << /ShadingType 2 /ColorSpace "
      "/DeviceRGB /Coords [40 0 140 0] /Extend [true false] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] "
      "/C1 [0 0 1] /N 1 >> >> >> >> >>";
  // The pattern's matrix moves the axis to x = 50..150. Left of 50 the start colour red continues;
  // right of 150 nothing is painted, as the end is not extended. Fill and stroke take their
  // colours from separate operators, cs and scn against CS and SCN, and the 16-unit line covers y
  // = 117..133.
  ExpectLikePeer(HandPdf("shading-pattern",
                         "/Pattern cs /P scn 0 0 200 100 re f /Pattern CS /P SCN 16 w 0 125 m 200 125 l S", res),
                 "shading pattern");
}

TEST(PageDrawer, SizesAndBadArguments) {
  const std::string pdf = HandPdf("sizes", "1 0 0 rg 0 0 200 150 re f", "<< >>");
  PDDoc doc = Open(pdf);
  PDPage p = PDDocAcquirePage(doc, 0);
  std::vector<std::uint8_t> rows;
  std::size_t rowBytes = 0;
  // A width of 0 and a height of 20000 must both be refused by the return value. The same buffers
  // then go into the valid call, which has to work after the refusals.
  EXPECT_FALSE(PDFDRAW_RenderPage(p, 0, 10, rows, rowBytes));
  EXPECT_FALSE(PDFDRAW_RenderPage(p, 10, 20000, rows, rowBytes));
  // The raster's proportions need not be the page's: 200 x 150 units are squeezed into 5 x 3
  // pixels, 40 units across and 50 down for each.
  ASSERT_TRUE(PDFDRAW_RenderPage(p, 5, 3, rows, rowBytes));
  EXPECT_EQ(rowBytes, 16u);  // rows padded to 32 bits
  // The first two bytes are the red and green of the first pixel, which also pins the channel
  // order to RGB.
  EXPECT_EQ(rows[0], 255);
  EXPECT_EQ(rows[1], 0);
  PDPageRelease(p);
  PDDocClose(doc);
}

}  // namespace
