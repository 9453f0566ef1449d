// Reading the document information of a PDF: file types, page geometry against pdfinfo's
// boxes, page numbers against qpdf's page labels, inks against Ghostscript's tiffsep plates,
// damaged and encrypted files, and the producer's class.
#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include "pdfinfo_support.h"

using namespace pdfinfotest;

namespace {

constexpr double kMm = 25.4 / 72.0;

// The displayed sizes and margins (mm) pdfinfo's boxes give, rotated as the page is shown.
PDFINFO_PageGeometry Expected(const PeerPage& p) {
  const double* m = p.media;
  const double* t = p.trim;
  double height = (t[3] - t[1]) * kMm, width = (t[2] - t[0]) * kMm;
  double top = (m[3] - t[3]) * kMm, bottom = (t[1] - m[1]) * kMm, left = (t[0] - m[0]) * kMm,
         right = (m[2] - t[2]) * kMm;
  PDFINFO_PageGeometry g{};
  switch (p.rotation) {
    case 90:
      g = {width, height, left, right, bottom, top, 0, 0, 0, 0, 0, 0, {}, {}, {}, {}};
      break;
    case 180:
      g = {height, width, bottom, top, right, left, 0, 0, 0, 0, 0, 0, {}, {}, {}, {}};
      break;
    case 270:
      g = {width, height, right, left, top, bottom, 0, 0, 0, 0, 0, 0, {}, {}, {}, {}};
      break;
    default:
      g = {height, width, top, bottom, left, right, 0, 0, 0, 0, 0, 0, {}, {}, {}, {}};
  }
  return g;
}

void ExpectGeometry(const PDFINFO_PageGeometry& got, const PDFINFO_PageGeometry& want, const std::string& where) {
  EXPECT_NEAR(got.height, want.height, 0.01) << where;
  EXPECT_NEAR(got.width, want.width, 0.01) << where;
  EXPECT_NEAR(got.topMargin, want.topMargin, 0.01) << where;
  EXPECT_NEAR(got.bottomMargin, want.bottomMargin, 0.01) << where;
  EXPECT_NEAR(got.leftMargin, want.leftMargin, 0.01) << where;
  EXPECT_NEAR(got.rightMargin, want.rightMargin, 0.01) << where;
}

class PdfInfoRead : public PdfInfoTest {};

}  // namespace

TEST_F(PdfInfoRead, FileTypes) {
  const std::string pdf = OnePagePdf("good.pdf", "");
  WriteFile(Scratch("ten.bin"), "0123456789");
  WriteFile(Scratch("ps.ps"), "%!PS-Adobe-3.0\n%%EndComments\nshowpage\n");
  WriteFile(Scratch("text.txt"), "plain text of some length, not a PDF\n");
  std::string noEof = "%PDF-1.4\n" + std::string(2000, ' ') + "\n";
  WriteFile(Scratch("noeof.pdf"), "%PDF-1.4\n%%EOF\n" + noEof);  // the marker is outside the last 1024 bytes
  const struct {
    std::string path;
    std::int32_t type;
  } cases[] = {
      {pdf, PDFINFO_TYPE_PDF},
      {Scratch("ten.bin"), PDFINFO_TYPE_UNREADABLE},
      {Scratch("ps.ps"), PDFINFO_TYPE_PS},
      {Scratch("text.txt"), PDFINFO_TYPE_OTHER},
      {Scratch("noeof.pdf"), PDFINFO_TYPE_UNREADABLE},
      {Scratch("missing.pdf"), PDFINFO_TYPE_UNREADABLE},
  };
  for (const auto& c : cases) EXPECT_EQ(PDFINFO_FileType(c.path.c_str()), c.type) << c.path;
  Info other(Scratch("text.txt"));
  EXPECT_EQ(other->valid, 0);
}

TEST_F(PdfInfoRead, GeometryAgreesWithPdfinfo) {
  const std::string gs = GhostscriptPdf("sizes",
                                        "%!PS\n<< /PageSize [595 842] >> setpagedevice showpage\n"
                                        "<< /PageSize [300 400] >> setpagedevice showpage\n"
                                        "<< /PageSize [300 400] >> setpagedevice showpage\n");
  const std::string hand = PagesPdf("boxes.pdf", {
                                                     "/MediaBox [0 0 600 800] /TrimBox [20 30 580 770]",
                                                     "/MediaBox [0 0 600 800] /TrimBox [20 30 570 760] /Rotate 90",
                                                     "/MediaBox [10 10 610 810] /TrimBox [40 25 590 800] /Rotate 180",
                                                     "/MediaBox [0 0 500 700] /TrimBox [5 15 480 690] /Rotate 270",
                                                     "/MediaBox [0 0 200 300]",
                                                 });
  for (const std::string& pdf : {gs, hand}) {
    const std::vector<PeerPage> peer = PdfinfoBoxes(pdf);
    Info info(pdf);
    ASSERT_EQ(info->valid, 1) << pdf;
    EXPECT_EQ(info->kind, PDFINFO_KIND_PDF);
    ASSERT_EQ(info->pageCount, static_cast<int>(peer.size())) << pdf;
    for (int j = 0; j < info->pageCount; ++j)
      ExpectGeometry(info.Page(j), Expected(peer[static_cast<std::size_t>(j)]), pdf + " page " + std::to_string(j + 1));
    ExpectGeometry(info->geometry, Expected(peer[0]), pdf + " current page");
  }
  // Ghostscript's three pages: the two equal last pages share one entry.
  Info sizes(gs);
  EXPECT_EQ(sizes.GeometryRanges(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 2}}));
  EXPECT_EQ(sizes->pdfVersion, 107);
}

TEST_F(PdfInfoRead, TrimFallsBackToBleedThenCropThenMedia) {
  const std::string pdf =
      PagesPdf("fallback.pdf", {
                                   "/MediaBox [0 0 600 800] /BleedBox [10 10 590 790] /CropBox [5 5 595 795]",
                                   "/MediaBox [0 0 600 800] /CropBox [5 5 595 795] /ArtBox [50 60 70 80]",
                                   "/MediaBox [0 0 600 800]",
                                   "/MediaBox [0 0 600 800] /UserUnit 2",
                               });
  Info info(pdf);
  ASSERT_EQ(info->valid, 1);
  const struct {
    double height, width, margin, trimX;
    bool bleed, crop, art;
  } want[] = {
      {780 * kMm, 580 * kMm, 10 * kMm, 10 * kMm, true, true, false},
      {790 * kMm, 590 * kMm, 5 * kMm, 5 * kMm, false, true, true},
      {800 * kMm, 600 * kMm, 0, 0, false, false, false},
      {1600 * kMm, 1200 * kMm, 0, 0, false, false, false},
  };
  for (int j = 0; j < 4; ++j) {
    const PDFINFO_PageGeometry g = info.Page(j);
    const auto& w = want[j];
    EXPECT_NEAR(g.height, w.height, 1e-6) << j;
    EXPECT_NEAR(g.width, w.width, 1e-6) << j;
    for (double m : {g.topMargin, g.bottomMargin, g.leftMargin, g.rightMargin}) EXPECT_NEAR(m, w.margin, 1e-6) << j;
    EXPECT_NEAR(g.trimX, w.trimX, 1e-6) << j;
    EXPECT_EQ(g.hasBleed != 0, w.bleed) << j;
    EXPECT_EQ(g.hasCrop != 0, w.crop) << j;
    EXPECT_EQ(g.hasArt != 0, w.art) << j;
  }
  // Boxes in the trim frame (origin the trim's top-left, y down): the crop of page 1 lies 5
  // points outside the trim on every side; the art box of page 2 is 45..65 points right of the
  // trim's left and 715..735 points below its top.
  const PDFINFO_PageGeometry first = info.Page(0);
  EXPECT_NEAR(first.crop[0], -5 * kMm, 1e-4);
  EXPECT_NEAR(first.crop[1], 585 * kMm, 1e-4);
  EXPECT_NEAR(first.crop[2], -5 * kMm, 1e-4);
  EXPECT_NEAR(first.crop[3], 785 * kMm, 1e-4);
  const PDFINFO_PageGeometry second = info.Page(1);
  EXPECT_NEAR(second.art[0], 45 * kMm, 1e-4);
  EXPECT_NEAR(second.art[1], 65 * kMm, 1e-4);
  EXPECT_NEAR(second.art[2], 715 * kMm, 1e-4);
  EXPECT_NEAR(second.art[3], 735 * kMm, 1e-4);
  EXPECT_DOUBLE_EQ(info->userUnit, 2.0);  // the last page's
}

TEST_F(PdfInfoRead, PageNumbersAgreeWithQpdfLabels) {
  const std::vector<std::string> four(4, "/MediaBox [0 0 100 100]");
  const std::string decimal =
      PagesPdf("decimal.pdf", four, "/PageLabels << /Nums [0 << /S /D /St 5 >> 2 << /S /D /St 20 >>] >>");
  Info d(decimal);
  ASSERT_EQ(d->valid, 1);
  const std::vector<int> peer = QpdfPageNumbers(decimal);
  ASSERT_EQ(peer, (std::vector<int>{5, 6, 20, 21}));
  EXPECT_EQ(std::vector<int>(d->pageNumbers, d->pageNumbers + d->pageCount), peer);
  EXPECT_EQ(d->readerSpreads, 0);

  // Numbers never go down: i, ii, iii then a range from 1 continues at 4; a one-page range whose
  // prefix reads "12" and starts at 1 is page 12.
  const std::vector<std::string> six(6, "/MediaBox [0 0 100 100]");
  const std::string roman = PagesPdf(
      "roman.pdf", six, "/PageLabels << /Nums [0 << /S /r >> 3 << /S /D >> 4 << /P (12) >> 5 << /S /D /St 2 >>] >>");
  Info r(roman);
  EXPECT_EQ(std::vector<int>(r->pageNumbers, r->pageNumbers + r->pageCount), (std::vector<int>{1, 2, 3, 4, 12, 13}));
  // Without labels the pages are numbered from 1.
  Info plain(OnePagePdf("plain.pdf", ""));
  ASSERT_EQ(plain->pageCount, 1);
  EXPECT_EQ(plain->pageNumbers[0], 1);
}

TEST_F(PdfInfoRead, InksAgreeWithTiffsepPlates) {
  const std::string ps =
      "%!PS\n<< /PageSize [200 200] >> setpagedevice\n"
      "0.2 0.4 0 0 setcmykcolor 10 10 50 50 rectfill\n"
      "[/Separation (Spot Orange) /DeviceCMYK {dup 0.5 mul exch 0 exch 0}] setcolorspace 1 setcolor 60 60 40 40 "
      "rectfill showpage\n"
      "[/Separation (Varnish Plate) /DeviceCMYK {0 0 0 4 -1 roll 0.1 mul}] setcolorspace 0.5 setcolor 10 10 80 80 "
      "rectfill showpage\n"
      "[/Separation (Varnish Plate) /DeviceCMYK {0 0 0 4 -1 roll 0.1 mul}] setcolorspace 0.5 setcolor 10 10 80 80 "
      "rectfill showpage\n";
  const std::string pdf = GhostscriptPdf("spots", ps);
  Info info(pdf);
  ASSERT_EQ(info->valid, 1);
  ASSERT_EQ(info->pageCount, 3);
  for (int j = 0; j < 3; ++j) {
    std::set<std::string> spots, process;
    for (const std::string& name : info.SourceNames(info.PageInks(j))) {
      const bool isProcess = name == "Cyan" || name == "Magenta" || name == "Yellow" || name == "Black";
      (isProcess ? process : spots).insert(name);
    }
    EXPECT_EQ(spots, TiffsepSpots(pdf, j + 1)) << "page " << j + 1;
    if (j == 0) {
      EXPECT_EQ(process, (std::set<std::string>{"Cyan", "Magenta", "Yellow", "Black"}));
    }
  }
  // Pages 2 and 3 use the same inks: one entry.
  EXPECT_EQ(info.InkRanges(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 2}}));
  for (int i = 0; i < info->inkCount; ++i) {
    const PDFINFO_Ink& ink = info->inks[i];
    const std::string name = ink.sourceName;
    if (name == "Cyan") {
      EXPECT_STREQ(ink.book, "process");
      EXPECT_STREQ(ink.name, "Cyan");
    }
    if (name == "Spot Orange") {
      EXPECT_EQ(ink.noBook, 1);
      EXPECT_STREQ(ink.book, "");
      EXPECT_EQ(ink.hasCmyk, 1);
      EXPECT_NEAR(ink.cmyk[0], 0.5, 0.01);
      EXPECT_NEAR(ink.cmyk[2], 1.0, 0.01);
    }
  }
}

TEST_F(PdfInfoRead, EncryptedCutAndBrokenFilesNeverCrash) {
  const std::string pdf = GhostscriptPdf("base", "%!PS\nshowpage\nshowpage\n");
  const std::string locked = Scratch("locked.pdf");
  int rc = 0;
  Shell("qpdf --encrypt user owner 256 -- " + Quote(pdf) + " " + Quote(locked) + " 2>&1", &rc);
  ASSERT_EQ(rc, 0);
  Info enc(locked);
  EXPECT_EQ(enc->valid, 1);
  EXPECT_EQ(enc->kind, PDFINFO_KIND_PDF);
  EXPECT_EQ(enc->pageCount, 0);
  EXPECT_EQ(enc->inks, nullptr);

  const std::string bytes = ReadFile(pdf);
  WriteFile(Scratch("half.pdf"), bytes.substr(0, bytes.size() / 2));
  Info half(Scratch("half.pdf"));
  EXPECT_EQ(half->valid, 0);

  // The cross-reference offsets all wrong: the library rebuilds it, as qpdf does.
  std::string broken = bytes;
  const std::size_t xref = broken.rfind("\nxref");
  ASSERT_NE(xref, std::string::npos);
  for (std::size_t at = broken.find(" 00000 n", xref); at != std::string::npos; at = broken.find(" 00000 n", at + 1))
    broken.replace(at - 10, 10, "0000000003");
  WriteFile(Scratch("broken.pdf"), broken);
  Info repaired(Scratch("broken.pdf"));
  const std::string peerPages = Shell("qpdf --show-npages " + Quote(Scratch("broken.pdf")) + " 2>/dev/null");
  ASSERT_EQ(repaired->valid, 1);
  EXPECT_EQ(repaired->pageCount, std::atoi(peerPages.c_str()));
}

TEST_F(PdfInfoRead, ProducerClasses) {
  const struct {
    std::string info, id;
    std::int32_t klass;
    int ravelle, plentor;
  } cases[] = {
      {"", "", 2, 0, 0},
      {"/Producer (Ravelle 4.1)", "[<0102> <0102>]", 0, 1, 0},
      {"/Producer (Ravelle 4.1)", "[<0102> <0103>]", 1, 1, 0},
      {"/Producer (plentor 9)", "", 0, 0, 1},
      {"/Producer (PrePress Suite)", "", 0, 0, 0},
      {"/Producer (Some Writer)", "", 1, 0, 0},
      {"/Creator (Vorn Studio 12.1.0)", "[<01> <02>]", 1, 1, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string trailer = (c.info.empty() ? "" : "/Info " + std::to_string(FirstExtra(1)) + " 0 R ") +
                                (c.id.empty() ? "" : "/ID " + c.id);
    const std::string pdf = PagesPdf("producer" + std::to_string(n++) + ".pdf", {"/MediaBox [0 0 100 100]"}, "",
                                     {"<< " + c.info + " >>"}, trailer);
    Info info(pdf);
    ASSERT_EQ(info->valid, 1) << c.info;
    EXPECT_EQ(info->producerClass, c.klass) << c.info << " " << c.id;
    EXPECT_EQ(info->producedByRavelle, c.ravelle) << c.info;
    EXPECT_EQ(info->producedByPlentor, c.plentor) << c.info;
  }
}

// PDFs of other writers: Cairo (in this program), reportlab, the PDF library's fixtures and the
// documentation PDFs of this machine; pages, sizes and margins as pdfinfo gives them, page numbers as qpdf's labels,
// the version and page count as exiftool reads them.
TEST_F(PdfInfoRead, OtherWritersAgreeWithThePeers) {
  std::vector<std::string> files;
  const std::string cairoPdf = Scratch("cairo.pdf");
  {
    cairo_surface_t* surface = cairo_pdf_surface_create(cairoPdf.c_str(), 400, 300);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 10, 10, 100, 100);
    cairo_fill(cr);
    cairo_show_page(cr);
    cairo_pdf_surface_set_size(surface, 200, 500);
    cairo_rectangle(cr, 20, 20, 50, 50);
    cairo_fill(cr);
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  files.push_back(cairoPdf);
  const std::string reportlab = Scratch("reportlab.pdf");
  WriteFile(Scratch("rl.py"),
            "import sys\nfrom reportlab.pdfgen import canvas\nc = canvas.Canvas(sys.argv[1], pagesize=(595, 842))\n"
            "c.drawString(100, 700, 'one')\nc.showPage()\nc.setPageSize((842, 595))\nc.setPageRotation(90)\n"
            "c.drawString(100, 500, 'two')\nc.showPage()\nc.save()\n");
  int rc = 0;
  Shell(QX_PYTHON3 " " + Quote(Scratch("rl.py")) + " " + Quote(reportlab) + " 2>&1", &rc);
  if (rc == 0) files.push_back(reportlab);
  // The PDF library's own fixtures (the crafted one rewritten by qpdf into a well-formed file).
  const std::string crafted = Scratch("boxes-labels.pdf");
  Shell("qpdf " + Quote(std::string(QX_TESTDATA_DIR) + "/pdflib/boxes-labels.pdf") + " " + Quote(crafted) +
        " 2>/dev/null");
  files.push_back(crafted);
  files.push_back(std::string(QX_TESTDATA_DIR) + "/pdflib/optional-content.pdf");
  for (const char* doc :
       {"/usr/share/doc/libtasn1-doc/libtasn1.pdf", "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf",
        "/usr/share/doc/libimage-exiftool-perl/html/MIE1.1-20070121.pdf"})
    if (std::filesystem::exists(doc)) files.push_back(doc);
  ASSERT_GE(files.size(), 2u);
  for (const std::string& pdf : files) {
    const std::vector<PeerPage> peer = PdfinfoBoxes(pdf);
    Info info(pdf);
    ASSERT_EQ(info->valid, 1) << pdf;
    ASSERT_EQ(info->pageCount, static_cast<int>(peer.size())) << pdf;
    // The crafted fixture's pages take a BleedBox as trim where they have no TrimBox, and a user
    // unit, where pdfinfo takes the CropBox and points; its boxes are checked elsewhere.
    if (pdf != crafted)
      for (int j = 0; j < info->pageCount; ++j)
        ExpectGeometry(info.Page(j), Expected(peer[static_cast<std::size_t>(j)]),
                       pdf + " page " + std::to_string(j + 1));
    // Labels that are plain increasing numbers are the page numbers; otherwise the numbers
    // still never go down.
    const std::vector<int> numbers = QpdfPageNumbers(pdf);
    const std::vector<int> ours(info->pageNumbers, info->pageNumbers + info->pageCount);
    bool plain = !numbers.empty();
    for (std::size_t i = 0; i < numbers.size(); ++i) plain = plain && numbers[i] > (i ? numbers[i - 1] : 0);
    if (plain)
      EXPECT_EQ(ours, numbers) << pdf;
    else
      EXPECT_TRUE(std::is_sorted(ours.begin(), ours.end())) << pdf;
    // exiftool's version and page count.
    std::istringstream exif(Shell("exiftool -s -s -s -PDFVersion -PageCount " + Quote(pdf) + " 2>/dev/null"));
    std::string version;
    int pages = -1;
    exif >> version >> pages;
    const auto point = version.find('.');
    ASSERT_NE(point, std::string::npos) << pdf;
    EXPECT_EQ(info->pdfVersion, std::stoi(version.substr(0, point)) * 100 + std::stoi(version.substr(point + 1)))
        << pdf;
    // exiftool gives no count for some files.
    if (pages >= 0) {
      EXPECT_EQ(info->pageCount, pages) << pdf;
    }
  }
}

// A page without inks before the first page with inks still has its entry (without inks).
TEST_F(PdfInfoRead, EveryPageHasAnInkEntry) {
  const std::string pdf =
      GhostscriptPdf("blank-first", "%!PS\nshowpage\nshowpage\n0 0 0 1 setcmykcolor 0 0 10 10 rectfill showpage\n");
  Info info(pdf);
  ASSERT_EQ(info->valid, 1);
  ASSERT_EQ(info->pageCount, 3);
  EXPECT_EQ(info.InkRanges(), (std::vector<std::pair<int, int>>{{0, 1}, {2, 2}}));
  EXPECT_TRUE(info.PageInks(0).empty());
  // A DeviceCMYK fill uses the four process inks.
  EXPECT_EQ(info.SourceNames(info.PageInks(2)), (std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black"}));
}
