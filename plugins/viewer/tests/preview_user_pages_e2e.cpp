// Pages as users send them through the preview road ("hostsim preview --job"), each written at
// test time by another program (road_pages.py: Ghostscript's pdfwrite from PostScript, reportlab,
// qpdf rewrites): hairlines thinner than a pixel, small text of a font the page does not embed,
// text that clips an image, two spot colours whose long names agree in their first 70
// characters, pages with one fault the peers draw past (a damaged font encoding, a JPEG no
// decoder reads, an unknown operator) and a page larger than a picture of 100 million pixels.
// Every plate against the closer of Ghostscript's tiffsep plate and MuPDF's separation at 150
// ppi without antialiasing: at most 1 % of the pixels more than 8 levels apart, within 1 level
// on average away from the peer's edges, the coverage and the kernel's measure of it within 0.5
// points of tiffsep's.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "preview_pdf_fixture.h"

namespace {

const std::vector<std::string> kProcess = {"Cyan", "Magenta", "Yellow", "Black"};

class PreviewUserPages : public PreviewPdfFixture {
 protected:
  // Writes the page of a kind of road_pages.py into folder/<kind>.pdf.
  std::string Write(const std::string& kind, double side = 50) {
    const std::string pdf = folder + "/" + kind + ".pdf";
    int status = 0;
    const std::string out = RunCommand(QX_PYTHON3 " " + Quote(QX_ROAD_PAGES_SCRIPT) + " " + kind + " " + Quote(pdf) +
                                           " " + std::to_string(side) + " 2>&1",
                                       &status);
    EXPECT_EQ(status, 0) << out;
    return pdf;
  }

  // The page through the road (opened: the job status the road reports) against the closer peer.
  void Check(const std::string& kind, const std::vector<std::string>& inks, std::map<std::string, Plate>& ours,
             int opened = 1) {
    const std::string pdf = Write(kind);
    ASSERT_NO_FATAL_FAILURE(Preview(pdf, ours, 50, opened));
    std::map<std::string, Plate> tiffsep, mupdf;
    PeerPlates(pdf, inks, tiffsep, mupdf);
    ExpectCloserPeer(ours, tiffsep, mupdf, inks);
  }
};

// Lines of 0.24 and 0.3 point, thinner than a pixel at 150 ppi, are drawn as the peers draw
// them: one pixel across their shorter axis at full ink (not two or three pixels at part ink);
// every pixel of every plate is paper or full ink.
TEST_F(PreviewUserPages, HairlinesAreOnePixelAtFullInk) {
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(Check("hairlines", kProcess, ours));
  for (const char* ink : {"Black", "Cyan"}) {
    SCOPED_TRACE(ink);
    ASSERT_TRUE(ours.count(ink)) << lines;
    int part = 0;
    for (int v : ours.at(ink).ink) part += v > 8 && v < 247 ? 1 : 0;
    EXPECT_EQ(part, 0);
  }
  // The horizontal 0.3 point line 2 mm above the page's foot: one row of full ink at 25 mm.
  const Plate& black = ours.at("Black");
  const int x = int(25 * kPdfPpi / 25.4), y = int((50 - 2) * kPdfPpi / 25.4);
  int rows = 0;
  for (int dy = -3; dy <= 3; ++dy) rows += black.At(x, y + dy) == 255 ? 1 : 0;
  EXPECT_EQ(rows, 1);
}

// Times at 5 to 10 points, not embedded, on a page full of it: as much ink as the peers give it
// (strokes thinner than a pixel keep their pixels), and at most 1 % of its pixels more than 8
// levels from the closer peer (each glyph's origin on a whole pixel, the page's lower left
// corner on a pixel's corner, as aliased raster output of PDF places them), although the peers
// part on 4 % of this page.
TEST_F(PreviewUserPages, SmallTextHasThePeersInk) {
  const std::string pdf = Write("smalltext");
  std::map<std::string, Plate> ours, tiffsep, mupdf;
  ASSERT_NO_FATAL_FAILURE(Preview(pdf, ours, 50, 1));
  PeerPlates(pdf, kProcess, tiffsep, mupdf);
  const std::map<std::string, double> measured = MeasuredCoverage(lines);
  for (const char* ink : {"Black", "Cyan"}) {
    SCOPED_TRACE(ink);
    ASSERT_TRUE(ours.count(ink)) << lines;
    const Plate& a = ours.at(ink);
    EXPECT_NEAR(a.Coverage(), tiffsep.at(ink).Coverage(), 0.5);
    ASSERT_TRUE(measured.count(ink)) << lines;
    EXPECT_NEAR(measured.at(ink), tiffsep.at(ink).Coverage(), 0.5);
    const Difference t = Compare(a, tiffsep.at(ink)), m = Compare(a, mupdf.at(ink));
    const Difference peers = Compare(mupdf.at(ink), tiffsep.at(ink));
    EXPECT_LE(std::min(t.differing, m.differing), 0.01)
        << "tiffsep " << t.differing << ", MuPDF " << m.differing << ", the peers " << peers.differing;
  }
}

// Text that clips an image (render mode 7, Times-Bold at 40 points): the image shows through
// the pixels whose centres the glyphs hold, as the peers fill glyphs, not through every pixel
// the outlines touch.
TEST_F(PreviewUserPages, TextClippingAnImageMatchesThePeers) {
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(Check("textclip", kProcess, ours));
  for (const std::string& ink : kProcess) {
    SCOPED_TRACE(ink);
    ASSERT_TRUE(ours.count(ink)) << lines;
  }
}

// Two spot colours whose names agree in their first 70 characters are two plates, each named by
// its whole name and each the peers' plate of that name.
TEST_F(PreviewUserPages, SpotsOfLongNamesThatDifferLateAreTwoPlates) {
  const std::string stem = "Press Varnish Matte Coating For The Whole Sheet Front Side Station Nr";
  const std::string first = stem + " 1 of the press", second = stem + " 2 of the press";
  std::vector<std::string> inks = kProcess;
  inks.push_back(first);
  inks.push_back(second);
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(Check("longspots", inks, ours));
  for (const std::string& ink : {first, second}) {
    SCOPED_TRACE(ink);
    ASSERT_TRUE(ours.count(ink)) << lines;
    EXPECT_NE(lines.find(", " + ink + ": "), std::string::npos) << lines;
  }
  // Each square on its own plate: the first at 5 to 23 mm across, the second at 27 to 45.
  EXPECT_GT(InkAt(ours, first.c_str(), 14, 25), 250);
  EXPECT_EQ(InkAt(ours, first.c_str(), 36, 25), 0);
  EXPECT_GT(InkAt(ours, second.c_str(), 36, 25), 250);
  EXPECT_EQ(InkAt(ours, second.c_str(), 14, 25), 0);
}

// A page with one fault that the peers draw past: the import reports the error, the road draws
// everything else and names the error on standard error, and the plates are the peers'.
struct FaultPage {
  const char* kind;
  const char* error;  // the error as the road names it
};
std::ostream& operator<<(std::ostream& os, const FaultPage& f) { return os << f.kind; }

class PreviewFaultPages : public PreviewUserPages, public ::testing::WithParamInterface<FaultPage> {};

TEST_P(PreviewFaultPages, ThePageIsDrawnWithoutWhatCouldNotBeRead) {
  const FaultPage& f = GetParam();
  const std::string pdf = Write(f.kind);
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(Preview(pdf, ours, 50, 0));
  EXPECT_NE(lines.find("job opened with "), std::string::npos) << lines;
  EXPECT_NE(
      lines.find("hostsim preview: warning: error in the job, the page is drawn without it: " + std::string(f.error)),
      std::string::npos)
      << lines;
  // Every byte the road prints is text.
  for (const char c : lines) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(static_cast<unsigned char>(c));
  std::map<std::string, Plate> tiffsep, mupdf;
  const std::string gs = folder + "/gs";
  fs::create_directories(gs);
  int status = 0;
  RunCommand(
      "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffsep -r150 -dGraphicsAlphaBits=1 -dTextAlphaBits=1 "
      "-sOutputFile=" +
          Quote(gs + "/p.tif") + " " + Quote(pdf) + " 2>&1",
      &status);
  EXPECT_EQ(status, 0);
  for (const std::string& ink : kProcess) tiffsep[ink] = ReadTiff(gs + "/p(" + ink + ").tif");
  // MuPDF draws the page too, but ends with status 1 after an unknown operator.
  RunCommand("mutool draw -q -r 150 -A 0 -O 2 -c cmyk -o " + Quote(gs + "/m.psd") + " " + Quote(pdf) + " 2>&1",
             &status);
  mupdf = ReadPsd(gs + "/m.psd");
  ExpectCloserPeer(ours, tiffsep, mupdf, kProcess);
  // What could be read is on its plates: the page's Cyan square, and its Black text or square.
  for (const char* ink : {"Cyan", "Black"}) {
    ASSERT_TRUE(ours.count(ink)) << lines;
    EXPECT_GT(ours.at(ink).Coverage(), 0.5) << ink;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PreviewFaultPages,
    ::testing::Values(FaultPage{"baddiff", "Invalid Differences array in font (case 1)"},
                      FaultPage{"badjpeg",
                                "The PDF file contains an invalid image construct. The PDF file is "
                                "invalid. The image will be ignored."},
                      FaultPage{"unknownop", "Unknown operator <xq#8F#01z> encountered and ignored."}),
    [](const ::testing::TestParamInfo<FaultPage>& info) { return std::string(info.param.kind); });

// A PDF file of the given objects (numbered from 1; the first is the catalog), written by hand.
void WritePdf(const std::string& path, const std::vector<std::string>& objects) {
  std::string data = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(data.size());
    data += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = data.size();
  data += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    data += line;
  }
  data += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  std::ofstream(path, std::ios::binary) << data;
}

std::string Stream(const std::string& head, const std::string& data) {
  return "<< " + head + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Type 3 glyphs that draw themselves: /A shows itself in its own font, /B draws a form that shows
// /B. The peers draw the page (MuPDF saying "recursive type3 font"); the road leaves out the glyph
// where it would nest in itself, names it on standard error, and draws the rest of the page: the
// Cyan square, the glyphs' own squares and the Black square beside them.
TEST_F(PreviewUserPages, AType3GlyphThatDrawsItselfIsLeftOutAndThePageIsDrawn) {
  const std::string pdf = folder + "/type3self.pdf";
  const std::string side = "141.732";
  WritePdf(pdf, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + side + " " + side +
                     "] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                 Stream("",
                        "1 0 0 0 k 10 10 60 60 re f 0 0 0 1 k 100 10 30 30 re f "
                        "BT /F1 24 Tf 10 100 Td (BA) Tj ET"),
                 "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] /FontMatrix [0.001 0 0 0.001 0 0] "
                 "/CharProcs << /A 6 0 R /B 7 0 R >> /Encoding << /Type /Encoding /Differences [65 /A /B] >> "
                 "/FirstChar 65 /LastChar 66 /Widths [1000 1000] /Resources 9 0 R >>",
                 Stream("", "1000 0 0 0 750 750 d1 0 0 500 500 re f BT /F1 0.5 Tf (AA) Tj ET"),
                 Stream("", "1000 0 0 0 750 750 d1 0 0 600 600 re f /Fm Do"),
                 Stream("/Type /XObject /Subtype /Form /BBox [0 0 1000 1000] /Resources 9 0 R",
                        "BT /F1 1 Tf 700 0 Td (BA) Tj ET"),
                 "<< /Font << /F1 5 0 R >> /XObject << /Fm 8 0 R >> >>"});
  int status = 0;
  const std::string check = RunCommand("qpdf --check " + Quote(pdf) + " 2>&1", &status);
  ASSERT_EQ(status, 0) << check;
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(Preview(pdf, ours, 50, 0));
  EXPECT_NE(lines.find("job opened with "), std::string::npos) << lines;
  for (const char* glyph : {"/A", "/B"})
    EXPECT_NE(
        lines.find("hostsim preview: warning: error in the job, the page is drawn without it: Type3 font: glyph " +
                   std::string(glyph) + " could not be drawn; it is left out."),
        std::string::npos)
        << glyph << "\n"
        << lines;
  std::map<std::string, Plate> tiffsep, mupdf;
  PeerPlates(pdf, kProcess, tiffsep, mupdf);
  ExpectCloserPeer(ours, tiffsep, mupdf, kProcess);
  for (const char* ink : {"Cyan", "Black"}) {
    ASSERT_TRUE(ours.count(ink)) << lines;
    EXPECT_GT(ours.at(ink).Coverage(), 0.5) << ink;
  }
}

// A page of 1001 mm a side at 10 pixels per millimetre: more than 100 million pixels a picture,
// drawn band by band. Its squares and its band lie exactly where the page puts them (the
// pixels they touch), across the seams of the bands.
TEST_F(PreviewUserPages, ALargePageIsDrawnWhole) {
  constexpr double kSide = 1001, kPpmm = 10;
  const std::string pdf = Write("largepage", kSide);
  const std::string out = folder + "/out";
  fs::create_directories(out);
  std::string command = "QX_COMMON_DOCUMENTS=" + Quote(folder + "/common") + " QX_DAT=" + Quote(folder + "/dat") +
                        " ASAN_OPTIONS=detect_leaks=0 " + Quote(QX_HOSTSIM) + " preview";
  for (const char* module : {QX_SETWELL_MODULE, QX_KERNEL_MODULE, QX_TINTDESK_MODULE, QX_PEERLIN_MODULE})
    command += " --plugin " + Quote(module);
  command += " --folder 4=" + Quote(folder) + " --folder 24=" + Quote(folder) + " --job " + Quote(pdf) + " --out " +
             Quote(out) + " --ppmm " + std::to_string(kPpmm) + " --verbose";
  int status = 0;
  lines = RunCommand(command + " 2>&1", &status);
  ASSERT_EQ(status, 0) << lines;
  EXPECT_NE(lines.find("5 pictures of 10010 x 10010 pixels"), std::string::npos) << lines;
  // The plates as grey pictures (the ink light on them: 0 full ink, 255 paper), one at a time.
  auto grey = [&](const char* file) {
    return QImage(QString::fromStdString(out + "/" + file)).convertToFormat(QImage::Format_Grayscale8);
  };
  auto ink = [](const QImage& plate, int x, int y) { return 255 - plate.constScanLine(y)[x]; };
  {
    const QImage black = grey("sep-03-Black.png");
    ASSERT_EQ(black.width(), 10010);
    ASSERT_EQ(black.height(), 10010);
    // The four Black squares of 20 mm at 5 mm from each corner: along the row and the column
    // through the top left one, two runs of full ink 200 or 201 pixels long (the pixels they
    // touch) from about pixel 50 and pixel 9760, and no other ink on the plate.
    auto runs = [&](bool across) {
      std::vector<std::pair<int, int>> found;
      for (int i = 0; i < 10010; ++i) {
        const int v = across ? ink(black, i, 150) : ink(black, 150, i);
        if (v != 255) continue;
        if (!found.empty() && found.back().second == i - 1)
          found.back().second = i;
        else
          found.push_back({i, i});
      }
      return found;
    };
    long side[2] = {0, 0};
    for (const bool across : {true, false}) {
      const std::vector<std::pair<int, int>> r = runs(across);
      ASSERT_EQ(r.size(), 2u) << (across ? "across" : "down");
      EXPECT_NEAR(r[0].first, 50, 1);
      EXPECT_NEAR(r[1].first, 9760, 1);
      for (const auto& [first, last] : r) {
        EXPECT_GE(last - first + 1, 200);
        EXPECT_LE(last - first + 1, 201);
      }
      side[across ? 0 : 1] = r[0].second - r[0].first + 1;
    }
    long full = 0, any = 0;
    for (int y = 0; y < black.height(); ++y)
      for (int x = 0; x < black.width(); ++x) {
        full += ink(black, x, y) == 255 ? 1 : 0;
        any += ink(black, x, y) != 0 ? 1 : 0;
      }
    EXPECT_EQ(any, full);
    EXPECT_NEAR(double(full), 4.0 * double(side[0] * side[1]), 4 * 201.0);
  }
  {
    // The Cyan band of 20 mm across the middle, from 490.5 mm to 510.5 mm down: 200 to 202
    // rows (those it touches) full across, whichever band of the drawing they fell in, and every
    // other row empty.
    const QImage cyan = grey("sep-00-Cyan.png");
    ASSERT_EQ(cyan.width(), 10010);
    ASSERT_EQ(cyan.height(), 10010);
    int first = -1, last = -1;
    for (int y = 0; y < cyan.height(); ++y) {
      int full = 0, empty = 0;
      for (int x = 0; x < cyan.width(); ++x) {
        full += ink(cyan, x, y) == 255 ? 1 : 0;
        empty += ink(cyan, x, y) == 0 ? 1 : 0;
      }
      if (full == cyan.width()) {
        if (first < 0) first = y;
        EXPECT_TRUE(last < 0 || last == y - 1) << "row " << y;
        last = y;
      } else {
        EXPECT_EQ(empty, cyan.width()) << "row " << y;
      }
    }
    EXPECT_NEAR(first, 4905, 1);
    EXPECT_NEAR(last, 5105, 1);
  }
  const std::map<std::string, double> measured = MeasuredCoverage(lines);
  ASSERT_TRUE(measured.count("Cyan")) << lines;
  EXPECT_NEAR(measured.at("Cyan"), 100.0 * 201 / 10010, 0.011);
  EXPECT_NEAR(measured.at("Black"), 100.0 * 4 * 200 * 200 / (10010.0 * 10010), 0.002);
  const QImage composite(QString::fromStdString(out + "/composite.png"));
  EXPECT_EQ(composite.width(), 10010);
  EXPECT_EQ(composite.height(), 10010);
  // The help says how large a picture may be.
  const std::string help = RunCommand(Quote(QX_HOSTSIM) + " preview --help 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(help.find("at most 1000000 pixels a side"), std::string::npos) << help;
  fs::remove_all(out);
}

}  // namespace
