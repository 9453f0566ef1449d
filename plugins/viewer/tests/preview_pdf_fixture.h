// The fixture of the preview road's PDF pages: "hostsim preview --job FILE.pdf" opens a PDF with
// slot 1 of "QD Quor Suite" (through the PDF import) and writes its separations, which are
// compared with Ghostscript's tiffsep plates and MuPDF's separations of the same file at 150 ppi
// without antialiasing.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "preview_plates.h"
#include "viewer_test_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPdfPpi = 150;

class PreviewPdfFixture : public ::testing::Test {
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

  // Runs "hostsim preview --job" on the PDF into folder/out; its output in lines, its status.
  int RunPreview(const std::string& pdf) {
    const std::string out = folder + "/out";
    fs::remove_all(out);
    fs::create_directories(out);
    std::string command = "QX_COMMON_DOCUMENTS=" + Quote(folder + "/common") + " QX_DAT=" + Quote(folder + "/dat") +
                          " ASAN_OPTIONS=detect_leaks=0 " + Quote(QX_HOSTSIM) + " preview";
    for (const char* module : {QX_SETWELL_MODULE, QX_KERNEL_MODULE, QX_TINTDESK_MODULE, QX_PEERLIN_MODULE})
      command += " --plugin " + Quote(module);
    command += " --folder 4=" + Quote(folder) + " --folder 24=" + Quote(folder) + " --job " + Quote(pdf) + " --out " +
               Quote(out) + " --ppmm " + std::to_string(kPdfPpi / 25.4) + " --verbose";
    int status = 0;
    lines = RunCommand(command + " 2>&1", &status);
    return status;
  }

  // Opens the PDF (a page side millimetres square) with "hostsim preview --job" into
  // folder/out, expecting the job status opened (2: opened with warnings); the viewer's plates
  // by ink name.
  void Preview(const std::string& pdf, std::map<std::string, Plate>& plates, double side, int opened = 1) {
    EXPECT_EQ(RunPreview(pdf), 0) << lines;
    EXPECT_NE(lines.find("kernel: job open result " + std::to_string(opened)), std::string::npos) << lines;
    double height = 0, width = 0;
    const size_t size = lines.find("page size: ");
    ASSERT_NE(size, std::string::npos) << lines;
    ASSERT_EQ(std::sscanf(lines.c_str() + size, "page size: %lf mm wide, %lf mm high", &width, &height), 2) << lines;
    EXPECT_NEAR(height, side, 0.01);
    EXPECT_NEAR(width, side, 0.01);
    // Every process ink is a plate, used or not, first and in the order C, M, Y, K.
    for (const char* file : {"sep-00-Cyan.png", "sep-01-Magenta.png", "sep-02-Yellow.png", "sep-03-Black.png"})
      EXPECT_TRUE(fs::exists(folder + "/out/" + file)) << file << "\n" << lines;
    for (const auto& e : fs::directory_iterator(folder + "/out")) {
      const std::string n = e.path().filename().string();
      if (n.rfind("sep-", 0) != 0) continue;
      std::string ink = n.substr(7, n.size() - 11);
      for (char& c : ink)
        if (c == '_') c = ' ';
      plates[ink] = ReadPng(e.path().string());
    }
  }

  // The peers' plates of the PDF: tiffsep's of the given inks, and MuPDF's.
  void PeerPlates(const std::string& pdf, const std::vector<std::string>& inks, std::map<std::string, Plate>& tiffsep,
                  std::map<std::string, Plate>& mupdf) {
    int status = 0;
    const std::string gs = folder + "/gs";
    fs::create_directories(gs);
    RunCommand(
        "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffsep -r150 -dGraphicsAlphaBits=1 -dTextAlphaBits=1 "
        "-sOutputFile=" +
            Quote(gs + "/p.tif") + " " + Quote(pdf) + " 2>&1",
        &status);
    EXPECT_EQ(status, 0);
    for (const std::string& ink : inks) tiffsep[ink] = ReadTiff(gs + "/p(" + ink + ").tif");
    peerWarnings = RunCommand(
        "mutool draw -q -r 150 -A 0 -O 2 -c cmyk -o " + Quote(gs + "/m.psd") + " " + Quote(pdf) + " 2>&1", &status);
    EXPECT_EQ(status, 0);
    mupdf = ReadPsd(gs + "/m.psd");
  }

  // Every ink's plate against the peer's; a peer plate the job has no ink for is empty. Each
  // plate: coverage within 0.5 points, at most 1 % of the pixels more than 8 levels apart and
  // none of those away from an edge of the peer's own plate.
  void ExpectPlates(const std::map<std::string, Plate>& ours, const std::map<std::string, Plate>& peer,
                    const char* peerName, const std::vector<std::string>& inks) {
    for (const std::string& ink : inks) {
      SCOPED_TRACE(ink + " against " + peerName);
      ASSERT_TRUE(peer.count(ink));
      const Plate& b = peer.at(ink);
      ASSERT_GT(b.width, 0);
      if (!ours.count(ink)) {
        EXPECT_LT(b.Coverage(), 0.5) << lines;
        continue;
      }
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

  // The viewer's plates of the PDF (into ours) against tiffsep's and MuPDF's, each peer on its own.
  void PreviewAgainstPeers(const std::string& pdf, std::map<std::string, Plate>& ours, double side,
                           const std::vector<std::string>& inks) {
    ASSERT_NO_FATAL_FAILURE(Preview(pdf, ours, side));
    ExpectCompositeMatchesLcms2(folder + "/out", lines);
    std::map<std::string, Plate> tiffsep, mupdf;
    PeerPlates(pdf, inks, tiffsep, mupdf);
    ExpectPlates(ours, tiffsep, "tiffsep", inks);
    ExpectPlates(ours, mupdf, "MuPDF", inks);
  }

  // Every ink's plate against the closer of the two peers: at most 1 % of the pixels more than 8
  // levels apart, within 1 level on average away from the peer's edges; the coverage within 0.5
  // points of tiffsep's (of MuPDF's where reference is "MuPDF"), and the kernel's own measure
  // (slot 6) with it. A plate the job has no ink for must be empty on both peers.
  void ExpectCloserPeer(const std::map<std::string, Plate>& ours, const std::map<std::string, Plate>& tiffsep,
                        const std::map<std::string, Plate>& mupdf, const std::vector<std::string>& inks,
                        const std::string& reference = "tiffsep") {
    const std::map<std::string, double> measured = MeasuredCoverage(lines);
    for (const std::string& ink : inks) {
      SCOPED_TRACE(ink);
      ASSERT_TRUE(tiffsep.count(ink) && tiffsep.at(ink).width > 0) << "tiffsep wrote no plate";
      ASSERT_TRUE(mupdf.count(ink) && mupdf.at(ink).width > 0) << "MuPDF wrote no plate";
      const Plate& coverageOf = reference == "MuPDF" ? mupdf.at(ink) : tiffsep.at(ink);
      if (!ours.count(ink)) {
        EXPECT_LT(tiffsep.at(ink).Coverage(), 0.5) << lines;
        EXPECT_LT(mupdf.at(ink).Coverage(), 0.5) << lines;
        continue;
      }
      const Plate& a = ours.at(ink);
      for (const Plate* b : {&tiffsep.at(ink), &mupdf.at(ink)}) {
        EXPECT_LE(std::abs(a.width - b->width), 1);
        EXPECT_LE(std::abs(a.height - b->height), 1);
      }
      const Difference t = Compare(a, tiffsep.at(ink)), m = Compare(a, mupdf.at(ink));
      const Difference& d = t.differing <= m.differing ? t : m;
      EXPECT_LE(d.differing, 0.01) << "tiffsep " << t.differing << ", MuPDF " << m.differing;
      EXPECT_LE(d.meanAwayFromEdges, 1.0) << "tiffsep " << t.meanAwayFromEdges << ", MuPDF " << m.meanAwayFromEdges;
      EXPECT_NEAR(a.Coverage(), coverageOf.Coverage(), 0.5) << reference;
      ASSERT_TRUE(measured.count(ink)) << lines;
      EXPECT_NEAR(measured.at(ink), coverageOf.Coverage(), 0.5) << reference;
    }
  }

  // The ink at a point given in millimetres from the page's top left corner.
  static int InkAt(const std::map<std::string, Plate>& plates, const char* ink, double x, double y) {
    const auto it = plates.find(ink);
    if (it == plates.end()) return -1;
    return it->second.At(int(x * kPdfPpi / 25.4), int(y * kPdfPpi / 25.4));
  }

  std::string folder, lines, peerWarnings;
};

}  // namespace
