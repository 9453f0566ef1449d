// The preview road's PDF page: "hostsim preview --job FILE.pdf" opens a PDF with slot 1 of
// "QD Quor Suite" (through the PDF import) and writes its separations, which must match
// Ghostscript's tiffsep plates and MuPDF's separations of the same file at 150 ppi without
// antialiasing: each separation's coverage within 0.5 points, at most 1 % of the pixels more than
// 8 levels apart and each of those next to an edge of the peer's own plate. Two pages, both made
// here: one rewritten by Ghostscript's pdfwrite (a Separation, a DeviceN, an overprinting spot, a
// isolated knockout group, an isolated transparency group at half alpha, a CMYK image) and one written
// by reportlab (a spot, an overprinting spot, a transparent rectangle, a placed CMYK TIFF).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "preview_plates.h"
#include "viewer_test_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPpi = 150;
constexpr double kSide = 50;  // millimetres
const char* const kInks[] = {"Cyan", "Magenta", "Yellow", "Black", "Test Red 123"};

class PreviewPdf : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::string(QX_TEST_TMP_DIR) + "/preview_pdf_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    MakeViewerTestFolder(folder);
    ASSERT_NO_FATAL_FAILURE(MakeProcessBook(folder + "/common/VelmoraLIVE/qx_data_cms_tarvel_v010"));
    // The PDF library's resource folders, as an installation provides them.
    for (const char* sub : {"Cmap", "Font", "Unicode"})
      fs::create_directories(folder + "/dat/pdf/pdflib/Resource/" + sub);
  }

  // Opens the PDF with "hostsim preview --job" into folder/out; the viewer's plates by ink name.
  void Preview(const std::string& pdf, std::map<std::string, Plate>& plates) {
    const std::string out = folder + "/out";
    fs::create_directories(out);
    std::string command = "QX_COMMON_DOCUMENTS=" + Quote(folder + "/common") + " QX_DAT=" + Quote(folder + "/dat") +
                          " ASAN_OPTIONS=detect_leaks=0 " + Quote(QX_HOSTSIM) + " preview";
    for (const char* module : {QX_SETWELL_MODULE, QX_KERNEL_MODULE, QX_TINTDESK_MODULE, QX_PEERLIN_MODULE})
      command += " --plugin " + Quote(module);
    command += " --folder 4=" + Quote(folder) + " --folder 24=" + Quote(folder) + " --job " + Quote(pdf) + " --out " +
               Quote(out) + " --ppmm " + std::to_string(kPpi / 25.4) + " --verbose";
    int status = 0;
    lines = RunCommand(command + " 2>&1", &status);
    EXPECT_EQ(status, 0) << lines;
    EXPECT_NE(lines.find("kernel: job open result 1"), std::string::npos) << lines;
    EXPECT_NE(lines.find(", page 1 of 1 of the PDF file\n"), std::string::npos) << lines;
    double height = 0, width = 0;
    const size_t size = lines.find("page size: ");
    ASSERT_NE(size, std::string::npos) << lines;
    ASSERT_EQ(std::sscanf(lines.c_str() + size, "page size: %lf mm wide, %lf mm high", &width, &height), 2) << lines;
    EXPECT_NEAR(height, kSide, 0.01);
    EXPECT_NEAR(width, kSide, 0.01);
    // The process plates first, in the order C, M, Y, K, as in a scene's job.
    const char* const first[] = {"sep-00-Cyan.png", "sep-01-Magenta.png", "sep-02-Yellow.png", "sep-03-Black.png"};
    for (const char* file : first) EXPECT_TRUE(fs::exists(out + "/" + file)) << file << "\n" << lines;
    for (const auto& e : fs::directory_iterator(out)) {
      const std::string n = e.path().filename().string();
      if (n.rfind("sep-", 0) != 0) continue;
      std::string ink = n.substr(7, n.size() - 11);
      for (char& c : ink)
        if (c == '_') c = ' ';
      plates[ink] = ReadPng(e.path().string());
    }
  }

  // Every ink's plate against the peer's; a peer plate the job has no ink for is empty.
  void ExpectPlates(const std::map<std::string, Plate>& ours, const std::map<std::string, Plate>& peer,
                    const char* peerName) {
    for (const char* ink : kInks) {
      SCOPED_TRACE(std::string(ink) + " against " + peerName);
      ASSERT_TRUE(peer.count(ink));
      const Plate& b = peer.at(ink);
      ASSERT_GT(b.width, 0);
      // Every process ink is a plate, used or not, as the peers have it.
      ASSERT_TRUE(ours.count(ink)) << lines;
      const Plate& a = ours.at(ink);
      EXPECT_LE(std::abs(a.width - b.width), 1);
      EXPECT_LE(std::abs(a.height - b.height), 1);
      EXPECT_NEAR(a.Coverage(), b.Coverage(), 0.5);
      // The kernel's own measurement of the separation (slot 6).
      const std::map<std::string, double> measured = MeasuredCoverage(lines);
      ASSERT_TRUE(measured.count(ink)) << lines;
      EXPECT_NEAR(measured.at(ink), b.Coverage(), 0.5);
      const Difference d = Compare(a, b);
      EXPECT_LE(d.differing, 0.01);
      EXPECT_EQ(d.awayFromEdges, 0);
    }
  }

  // The viewer's plates of the PDF (into ours) against tiffsep's and MuPDF's.
  void PreviewAgainstPeers(const std::string& pdf, std::map<std::string, Plate>& ours) {
    ASSERT_NO_FATAL_FAILURE(Preview(pdf, ours));
    ExpectCompositeMatchesLcms2(folder + "/out", lines);
    int status = 0;
    const std::string gs = folder + "/gs";
    fs::create_directories(gs);
    RunCommand(
        "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffsep -r150 -dGraphicsAlphaBits=1 -dTextAlphaBits=1 "
        "-sOutputFile=" +
            Quote(gs + "/p.tif") + " " + Quote(pdf) + " 2>&1",
        &status);
    EXPECT_EQ(status, 0);
    std::map<std::string, Plate> tiffsep;
    for (const char* ink : kInks) tiffsep[ink] = ReadTiff(gs + "/p(" + ink + ").tif");
    ExpectPlates(ours, tiffsep, "tiffsep");
    RunCommand("mutool draw -q -r 150 -A 0 -O 2 -c cmyk -o " + Quote(gs + "/m.psd") + " " + Quote(pdf) + " 2>&1",
               &status);
    EXPECT_EQ(status, 0);
    ExpectPlates(ours, ReadPsd(gs + "/m.psd"), "MuPDF");
  }

  // The ink at a point given in millimetres from the page's top left corner.
  static int InkAt(const std::map<std::string, Plate>& plates, const char* ink, double x, double y) {
    const auto it = plates.find(ink);
    if (it == plates.end()) return -1;
    return it->second.At(int(x * kPpi / 25.4), int(y * kPpi / 25.4));
  }

  std::string folder, lines;
};

TEST_F(PreviewPdf, APageRewrittenByPdfwriteMatchesTiffsepAndMuPdf) {
  const std::string source = folder + "/source.pdf", pdf = folder + "/page.pdf";
  int status = 0;
  RunCommand("/usr/bin/python3 " + Quote(QX_PDF_PAGE_SCRIPT) + " " + Quote(source) + " " + std::to_string(kSide) +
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
      "/usr/bin/python3 " + Quote(QX_TWIN_PDF_SCRIPT) + " " + Quote(folder + "/page.json") + " " + Quote(pdf) + " 2>&1",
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
