// "hostsim preview --scene" of a host document with placed files other programs wrote: a TIFF
// cut short, bytes that only begin like a TIFF, a PNG (ImageMagick), line-art EPS (Ghostscript's
// eps2write) and a PDF page (Ghostscript's pdfwrite). A file the job cannot draw is named on
// standard error with its reason, and the viewer's load says that an image is missing; the job
// is still made, with the rest of the page. A readable TIFF beside them is drawn and named by no
// warning.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "preview_plates.h"

namespace {

namespace fs = std::filesystem;

class PreviewPlaced : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::string(QX_TEST_TMP_DIR) + "/preview_placed_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder);
    fs::create_directories(folder + "/home");
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string Make(const std::string& command) {
    int status = 0;
    const std::string out = RunCommand(command + " 2>&1", &status);
    EXPECT_EQ(status, 0) << command << "\n" << out;
    return out;
  }

  // A CMYK page of 100 mm with a cyan square (the art that always prints) and the file placed
  // at 150 to 250 points.
  std::string Scene(const std::string& file) {
    const std::string scene = folder + "/" + fs::path(file).filename().string() + ".json";
    std::ofstream(scene) << R"({"document": {"width": 283.4646, "height": 283.4646, "colorModel": "cmyk", "title": "P"},
 "layers": [{"title": "Layer 1", "art": [
  {"kind": "path", "closed": true, "points": [[28.35, 113.39], [113.39, 113.39], [113.39, 56.69], [28.35, 56.69]],
   "fill": {"cmyk": [1, 0, 0, 0]}, "stroke": "none"},
  {"kind": "placed", "file": ")"
                         << file << R"(", "bounds": [150, 250, 250, 150]}]}]})";
    return scene;
  }

  struct Result {
    int status = 0;
    std::string out, err;
  };
  Result Preview(const std::string& scene) {
    Result r;
    const std::string err = folder + "/stderr.txt";
    r.out = RunCommand("env -u QX_COMMON_DOCUMENTS -u QX_DAT -u XDG_DATA_HOME HOME=" + Quote(folder + "/home") +
                           " ASAN_OPTIONS=detect_leaks=0 " + Quote(QX_HOSTSIM) + " preview --scene " + Quote(scene) +
                           " --out " + Quote(folder + "/out") + " 2>" + Quote(err),
                       &r.status);
    std::ifstream in(err);
    r.err.assign(std::istreambuf_iterator<char>(in), {});
    return r;
  }

  std::string folder;
};

TEST_F(PreviewPlaced, AFileTheJobCannotDrawIsNamedWithItsReason) {
  const std::string good = folder + "/good.tif";
  Make("convert -size 60x40 gradient:cyan-magenta -colorspace CMYK -depth 8 " + Quote(good));
  // libtiff's own copy, then its first 600 bytes: the header and directory point past the end.
  const std::string copied = folder + "/copied.tif", cut = folder + "/cut.tif";
  Make("tiffcp -c none " + Quote(good) + " " + Quote(copied));
  Make("head -c 600 " + Quote(copied) + " > " + Quote(cut));
  const std::string garbage = folder + "/garbage.tif";
  {
    std::ofstream g(garbage, std::ios::binary);
    g << std::string("II*\0", 4);
    for (int i = 0; i < 3000; ++i) g.put(char((i * 7919 + 13) & 0xFF));
  }
  const std::string png = folder + "/image.png";
  Make("convert -size 60x40 gradient:red-blue " + Quote(png));
  const std::string eps = folder + "/lines.eps";
  Make("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=eps2write -sOutputFile=" + Quote(eps) +
       " -c '<< /PageSize [60 40] >> setpagedevice 2 setlinewidth 5 5 moveto 55 35 lineto stroke showpage'");

  struct Case {
    std::string file, reason;
  };
  const std::vector<Case> cases = {
      {cut, "it is a TIFF file that cannot be read (damaged or cut short)"},
      {garbage, "it is a TIFF file that cannot be read (damaged or cut short)"},
      {png, "its file format is not recognized"},
      {eps, "it is a line-art EPS file, whose PostScript is not drawn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Result r = Preview(Scene(c.file));
    // The job is made: the page's own art is there.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("separation 1 of 4, Cyan: 6."), std::string::npos) << r.out;
    const std::string said = "Placed file " + c.file + " is missing from the job: " + c.reason;
    EXPECT_NE(r.err.find("hostsim preview: warning: " + said), std::string::npos) << r.err;
    // The job's status (the load's message, cut to its 255 bytes) says that the file is missing.
    EXPECT_NE(r.out.find("the viewer's load said: Placed file " + c.file + " is missing from the job"),
              std::string::npos)
        << r.out;
  }

  // The readable TIFF is drawn (its magenta), with no word of a missing file.
  const Result r = Preview(Scene(good));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("missing"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("the viewer's load said"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Magenta: 0.000 %"), std::string::npos) << r.out;
}

// A placed PDF page no longer ends the load with an error of the export's own halftones: the job
// is made with the rest of the page.
TEST_F(PreviewPlaced, APlacedPdfPageLeavesTheJobMade) {
  const std::string pdf = folder + "/page.pdf";
  Make("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=" + Quote(pdf) +
       " -c '<< /PageSize [60 40] >> setpagedevice 0 1 1 0 setcmykcolor 5 5 50 30 rectfill showpage'");
  const Result r = Preview(Scene(pdf));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("can not be flushed"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("separation 1 of 4, Cyan"), std::string::npos) << r.out;
}

// A placed PDF page is drawn where the host placed it: the page's box stretched over the placed
// bounds, upright. Its plates match Ghostscript's tiffsep of the same page drawn at the same
// placement (the PDF is Ghostscript's pdfwrite of that drawing).
const char kDrawing[] = "0 1 1 0 setcmykcolor 5 5 50 30 rectfill 0 0 0 1 setcmykcolor 40 20 15 15 rectfill";

class PreviewPlacedPdf : public PreviewPlaced {
 protected:
  // The placed page's plates against tiffsep's of the drawing placed by hand.
  void ExpectDrawnOnBounds(const std::string& pdf) {
    const Result r = Preview(Scene(pdf));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("missing"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("the page box of the placed PDF"), std::string::npos) << r.err;

    // The same page by Ghostscript: the scene's cyan square, and the drawing with the page's 60 x
    // 40 points on the bounds from 150 to 250 points (y up), at the preview's 127 pixels an inch.
    const std::string peer = folder + "/peer";
    fs::create_directories(peer);
    Make("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=tiffsep -r127 -dGraphicsAlphaBits=1 -sOutputFile=" +
         Quote(peer + "/p.tif") +
         " -c '<< /PageSize [283.4646 283.4646] >> setpagedevice 1 0 0 0 setcmykcolor 28.35 56.69 moveto "
         "113.39 56.69 lineto 113.39 113.39 lineto 28.35 113.39 lineto closepath fill gsave 150 150 translate "
         "100 60 div 100 40 div scale " +
         std::string(kDrawing) + " grestore showpage'");
    const std::vector<std::pair<std::string, std::string>> plates = {{"Cyan", "sep-00-Cyan.png"},
                                                                     {"Magenta", "sep-01-Magenta.png"},
                                                                     {"Yellow", "sep-02-Yellow.png"},
                                                                     {"Black", "sep-03-Black.png"}};
    for (const auto& [ink, png] : plates) {
      SCOPED_TRACE(ink);
      const Plate ours = ReadPng(folder + "/out/" + png);
      const Plate gs = ReadTiff(peer + "/p(" + ink + ").tif");
      ASSERT_GT(ours.width, 0);
      ASSERT_GT(gs.width, 0);
      EXPECT_LE(std::abs(ours.width - gs.width), 1);
      EXPECT_LE(std::abs(ours.height - gs.height), 1);
      EXPECT_GT(gs.Coverage(), 1.0);
      EXPECT_NEAR(ours.Coverage(), gs.Coverage(), 0.3);
      const Difference d = Compare(ours, gs);
      EXPECT_EQ(d.awayFromEdges, 0);
      EXPECT_LE(d.differing, 0.01);
    }
  }
  // Ghostscript's pdfwrite of the drawing on a page of 60 x 40 points.
  std::string Pdfwrite() {
    const std::string pdf = folder + "/page.pdf";
    Make("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=" + Quote(pdf) +
         " -c '<< /PageSize [60 40] >> setpagedevice " + std::string(kDrawing) + " showpage'");
    return pdf;
  }
};

TEST_F(PreviewPlacedPdf, APlacedPdfPageIsDrawnOnItsBounds) { ExpectDrawnOnBounds(Pdfwrite()); }

// The same page rewritten by qpdf with its objects in object streams: the page's box is in a
// compressed stream, found all the same.
TEST_F(PreviewPlacedPdf, APageWhoseBoxIsInAnObjectStreamIsDrawnOnItsBounds) {
  const std::string packed = folder + "/packed.pdf";
  Make("qpdf --object-streams=generate " + Quote(Pdfwrite()) + " " + Quote(packed));
  // Nothing of the file's bytes names the box any more.
  std::ifstream in(packed, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(bytes.find("/MediaBox"), std::string::npos);
  ExpectDrawnOnBounds(packed);
}

// A page that inherits its MediaBox (and a CropBox equal to it) from the page tree, rewritten by
// qpdf: the box the page tree gives is placed, not another box of the file.
TEST_F(PreviewPlacedPdf, APageThatInheritsItsBoxIsDrawnOnItsBounds) {
  const std::string content = "0 1 1 0 k 5 5 50 30 re f 0 0 0 1 k 40 20 15 15 re f\n";
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 60 40] /CropBox [0 0 60 40] >>",
      // A form the page does not draw, with a box of its own earlier in the file than any page's.
      "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /XObject << /Unused 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 500 500] /Length 0 >>\nstream\nendstream"};
  std::string data = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (const std::string& o : objects) {
    offsets.push_back(data.size());
    data += std::to_string(offsets.size()) + " 0 obj\n" + o + "\nendobj\n";
  }
  const size_t xref = data.size();
  data += "xref\n0 6\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    data += line;
  }
  data += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  const std::string written = folder + "/inherits-written.pdf", pdf = folder + "/inherits.pdf";
  std::ofstream(written, std::ios::binary) << data;
  Make("qpdf --object-streams=generate " + Quote(written) + " " + Quote(pdf));
  ExpectDrawnOnBounds(pdf);
}

// A hand-written page whose CropBox lies inside its MediaBox, with a Black square in the corner
// of the media box outside the crop box: the crop box is placed on the bounds and the page is
// clipped to it, so that square is not drawn (it would lie below and left of the placement).
TEST_F(PreviewPlacedPdf, APageWhoseCropBoxLiesInsideItsMediaBoxIsClippedToIt) {
  const std::string content =
      "0 0 0 1 k 0 0 15 15 re f 1 0 0 1 20 20 cm 0 1 1 0 k 5 5 50 30 re f 0 0 0 1 k 40 20 15 15 re f\n";
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 80] /CropBox [20 20 80 60] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream"};
  std::string data = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (const std::string& o : objects) {
    offsets.push_back(data.size());
    data += std::to_string(offsets.size()) + " 0 obj\n" + o + "\nendobj\n";
  }
  const size_t xref = data.size();
  data += "xref\n0 5\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    data += line;
  }
  data += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  const std::string pdf = folder + "/cropped.pdf";
  std::ofstream(pdf, std::ios::binary) << data;
  const std::string check = Make("qpdf --check " + Quote(pdf));
  EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
  ExpectDrawnOnBounds(pdf);
}

// A placed file that begins as a PDF yet cannot be read as one is named on standard error: its
// page's box is not known.
TEST_F(PreviewPlacedPdf, APlacedPdfWhoseBoxCannotBeReadIsNamed) {
  const std::string pdf = folder + "/broken.pdf";
  std::ofstream(pdf, std::ios::binary) << "%PDF-1.4\n1 0 obj\n<< /Type /Catalog";
  const Result r = Preview(Scene(pdf));
  EXPECT_NE(r.err.find("warning: the page box of the placed PDF " + pdf + " cannot be read ("), std::string::npos)
      << r.err;
}

}  // namespace
