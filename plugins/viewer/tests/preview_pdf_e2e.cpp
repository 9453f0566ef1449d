// The preview road's PDF page: "hostsim preview --job FILE.pdf" opens a PDF with slot 1 of
// "QD Quor Suite" (through the PDF import) and writes its separations, which must match
// Ghostscript's tiffsep plates and MuPDF's separations of the same file at 150 ppi without
// antialiasing: each separation's coverage within 0.5 points, at most 1 % of the pixels more than
// 8 levels apart and each of those next to an edge of the peer's own plate. Two pages, both made
// here: one rewritten by Ghostscript's pdfwrite (a Separation, a DeviceN, an overprinting spot, a
// isolated knockout group, an isolated transparency group at half alpha, a CMYK image) and one written
// by reportlab (a spot, an overprinting spot, a transparent rectangle, a placed CMYK TIFF).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "preview_pdf_fixture.h"

namespace {

constexpr double kSide = 50;  // millimetres

class PreviewPdf : public PreviewPdfFixture {
 protected:
  // The viewer's plates of the PDF (into ours) against tiffsep's and MuPDF's.
  void PreviewAgainstPeers(const std::string& pdf, std::map<std::string, Plate>& ours) {
    PreviewPdfFixture::PreviewAgainstPeers(pdf, ours, kSide, {"Cyan", "Magenta", "Yellow", "Black", "Test Red 123"});
  }
};

TEST_F(PreviewPdf, APageRewrittenByPdfwriteMatchesTiffsepAndMuPdf) {
  const std::string source = folder + "/source.pdf", pdf = folder + "/page.pdf";
  int status = 0;
  RunCommand(QX_PYTHON3 " " + Quote(QX_PDF_PAGE_SCRIPT) + " " + Quote(source) + " " + std::to_string(kSide) +
                 " 2>&1 && gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o " + Quote(pdf) + " " + Quote(source) +
                 " 2>&1",
             &status);
  ASSERT_EQ(status, 0);
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(PreviewAgainstPeers(pdf, ours));
  ASSERT_EQ(ours.size(), 5u) << lines;
  struct Probe {
    const char* what;
    double x, y;
    const char* ink;
    int value;
  };
  const Probe probes[] = {
      {"the Separation", 11, 11, "Test Red 123", 255},
      {"the DeviceN", 26, 11, "Cyan", 128},
      {"the DeviceN", 26, 11, "Test Red 123", 128},
      {"the overprinting spot", 44, 11, "Yellow", 255},
      {"the overprinting spot", 44, 11, "Test Red 123", 255},
      {"the knockout group's cyan alone", 8, 26, "Cyan", 128},
      {"the knockout group's overlap", 16, 26, "Cyan", 0},
      {"the knockout group's overlap", 16, 26, "Magenta", 128},
      {"the isolated group's black alone", 32, 26, "Black", 77},
      {"the isolated group's overlap", 38.5, 26, "Black", 0},
      {"the isolated group's overlap", 38.5, 26, "Cyan", 128},
      {"the image's first column", 7, 46, "Cyan", 0},
      {"the image's last row", 7, 46, "Magenta", 255},
      {"the image's black", 25, 40, "Black", 51},
  };
  for (const Probe& p : probes) EXPECT_NEAR(InkAt(ours, p.ink, p.x, p.y), p.value, 2) << p.what << ", " << p.ink;
}

// A CMYK TIFF of 6 by 6 samples: cyan rising left to right, magenta top to bottom, no yellow,
// black 20 %.
void WriteCmykTiff(const std::string& path) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 6);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 6);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 6);
  for (uint32_t y = 0; y < 6; ++y) {
    uint8_t row[24];
    for (int x = 0; x < 6; ++x) {
      row[4 * x] = uint8_t(x * 51);
      row[4 * x + 1] = uint8_t(y * 51);
      row[4 * x + 2] = 0;
      row[4 * x + 3] = 51;
    }
    ASSERT_EQ(TIFFWriteScanline(t, row, y), 1);
  }
  TIFFClose(t);
}

TEST_F(PreviewPdf, APageWrittenByReportlabMatchesTiffsepAndMuPdf) {
  const std::string tif = folder + "/placed.tif", pdf = folder + "/page.pdf";
  ASSERT_NO_FATAL_FAILURE(WriteCmykTiff(tif));
  const double k = 72.0 / 25.4, page = kSide * k;
  // Rectangles in millimetres from the top left corner as the twin script's paths.
  auto path = [&](double x, double y, double w, double h) {
    const double l = x * k, r = (x + w) * k, t = page - y * k, b = page - (y + h) * k;
    std::ostringstream s;
    s << "[[\"m\"," << l << "," << t << "],[\"l\"," << r << "," << t << "],[\"l\"," << r << "," << b << "],[\"l\"," << l
      << "," << b << "],[\"h\"]]";
    return s.str();
  };
  const std::string red = "{\"spot\": \"Test Red 123\", \"sim\": [0, 0.9, 0.8, 0.1], \"tint\": 1";
  std::ostringstream s;
  s << "{\"page\": [" << page << ", " << page << "], \"ops\": [\n"
    << " {\"op\": \"draw\", \"path\": " << path(5, 5, 15, 15) << ", \"evenodd\": false, \"fill\": " << red << "}},\n"
    << " {\"op\": \"draw\", \"path\": " << path(25, 5, 20, 15)
    << ", \"evenodd\": false, \"fill\": {\"cmyk\": [0, 1, 0, 0]}},\n"
    << " {\"op\": \"draw\", \"path\": " << path(35, 8, 12, 9) << ", \"evenodd\": false, \"fill\": " << red
    << ", \"overprint\": true}},\n"
    << " {\"op\": \"draw\", \"path\": " << path(5, 25, 20, 20)
    << ", \"evenodd\": false, \"alpha\": 0.5, \"fill\": {\"cmyk\": [1, 0, 0, 0]}},\n"
    << " {\"op\": \"image\", \"file\": \"" << tif << "\", \"box\": [" << 30 * k << ", " << page - 45 * k << ", "
    << 15 * k << ", " << 15 * k << "]}]}\n";
  std::ofstream(folder + "/page.json") << s.str();
  int status = 0;
  RunCommand(
      QX_PYTHON3 " " + Quote(QX_TWIN_PDF_SCRIPT) + " " + Quote(folder + "/page.json") + " " + Quote(pdf) + " 2>&1",
      &status);
  ASSERT_EQ(status, 0) << "reportlab could not write the page";
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(PreviewAgainstPeers(pdf, ours));
  // The overprinting spot keeps the magenta below it; the transparent cyan is half strength.
  EXPECT_EQ(InkAt(ours, "Magenta", 40, 12), 255);
  EXPECT_EQ(InkAt(ours, "Test Red 123", 40, 12), 255);
  EXPECT_NEAR(InkAt(ours, "Cyan", 15, 35), 128, 2);
  EXPECT_NEAR(InkAt(ours, "Magenta", 31, 44), 255, 2);
}

}  // namespace
