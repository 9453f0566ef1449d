// The ink list of a document's ticket: coverage over the page with its margins, each ink's own
// separation's coverage, screens as the inks have them, the ink filters and export mode 1; the
// reference walk's single steps.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../builder/builder_kernel_test.h"
#include "compositing/docservices.h"
#include "document/grsapi.h"
#include "model/ink.h"
#include "model/layer.h"
#include "model/inkdb.h"
#include "model/quor_docobj.h"
#include "tools/seprec.h"
#include "document/iotools.h"
#include "reuse/qx_messages.h"
#include "xmp_docsuite.h"
#include "acqv3/acqv3_proxy.h"
#include "document/grswrite.h"
#include "document/grsxmp.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/pagobj.h"
#include "jpeg/jfif_acq.h"
#include "tiff/tiff_acq.h"
#include "tiff_test_util.h"

namespace {

std::string gCollected;

class XmpDocInks : public BuilderPageTest {
 protected:
  XmpDocInks() : BuilderPageTest("xmpdocinks", true) {}
  std::string Path(const char* name) { return (folder / name).string(); }
  // A rectangle filled with 100 % of one colorant.
  void Fill(int32_t slot, const char* book, const char* name, double x, double y, double w, double h) {
    b->DefColorant(slot, book, name, nullptr);
    const int32_t colorants[2] = {slot, 0};
    const double values[1] = {100};
    b->SetColor(1, colorants, values);
    RenderRect(b, x, y, w, h);
  }
  static const XMPInk* Named(const std::vector<XMPInk>& inks, const std::string& name) {
    for (const XMPInk& i : inks)
      if (i.name == name) return &i;
    return nullptr;
  }
  std::vector<XMPInk> Inks(const XMPDocOptions& options) {
    XMPJobMeta* meta = XMPSuite_CreateForDocument(KRN_current_document(), &options);
    std::vector<XMPInk> inks;
    EXPECT_NE(meta, nullptr);
    if (!meta) return inks;
    meta->ReadInks(inks);
    XMPSuite_Dispose(meta);
    return inks;
  }
};

// Coverage area 1 is the page with its margins: left and right widen the horizontal axis, top
// and bottom the vertical one. The percentages give the area measured against.
TEST_F(XmpDocInks, CoverageOverThePageWithItsMargins) {
  Fill(1, "process", "Black", 100, 100, 50, 50);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  OBJ* doc = KRN_current_document();
  ASSERT_NE(doc, nullptr);
  double h = 0, v = 0;
  DOC_get_page_size(doc, &h, &v);
  ASSERT_GT(h, 0);
  ASSERT_GT(v, 0);
  ASSERT_GT(std::fabs(h - v), 1);  // on a square page the two axes could not be told apart
  struct Case {
    double top, bottom, left, right;
  } cases[] = {{0, 0, 0, 0}, {30, 2, 0, 0}, {0, 0, 25, 5}, {12, 3, 7, 1}};
  for (const Case& c : cases) {
    DOC_set_margins(doc, c.top, c.bottom, c.left, c.right);
    for (int32_t area : {1, 2}) {
      XMPDocOptions options{};
      options.coverageArea = area;
      const std::vector<XMPInk> inks = Inks(options);
      const XMPInk* black = Named(inks, "black");
      ASSERT_NE(black, nullptr);
      ASSERT_TRUE(black->hasCoverage);
      ASSERT_GT(black->coverageMm2, 0);
      ASSERT_GT(black->coveragePct, 0);
      const double measured = black->coverageMm2 * 100 / black->coveragePct;
      const double expected = area == 1 ? (h + c.left + c.right) * (v + c.top + c.bottom) : h * v;
      EXPECT_NEAR(measured / expected, 1, 1e-4)
          << area << " " << c.top << " " << c.bottom << " " << c.left << " " << c.right;
    }
  }
  DOC_set_margins(doc, 0, 0, 0, 0);
}

// Each ink takes its own separation's coverage, also when its place in the ink table is not its
// separation's place in the list: a second black with a screen of its own is an ink of the table
// of its own but prints on black's separation, so every ink after it sits one place further in
// the table than its separation does in the list (taking "the next value" would give the second
// black cyan's coverage, cyan gold's, and gold none).
TEST_F(XmpDocInks, EachInkTakesItsOwnSeparationsCoverage) {
  Fill(1, "process", "Black", 50, 50, 50, 50);
  Fill(11, "process", "Cyan", 50, 300, 50, 25);
  Fill(10, "", "Gold", 200, 200, 100, 100);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  INK* blackInk = nullptr;
  for (int i = 0; i < INKDB_count(); ++i)
    if (INK* k = INKDB_get(i); k && INK_process_index(k, 4)) blackInk = k;
  ASSERT_NE(blackInk, nullptr);
  INK* screened = INK_copy(blackInk);
  screened->lineature = 133;
  screened->angle = 15;
  INKDB_add_active_quiet(screened);
  INKDB_place_after(blackInk, screened);
  SEP_rebuild();
  // The table's order is not the separations' order now.
  bool differs = false;
  for (int i = 0; i < INKDB_count(); ++i) {
    const int separation = InkCov_SeparationIndex(INKDB_get(i), 0);
    if (separation >= 0 && separation != i) differs = true;
  }
  ASSERT_TRUE(differs);
  ASSERT_EQ(InkCov_SeparationIndex(screened, 0), InkCov_SeparationIndex(blackInk, 0));

  XMPDocOptions options{};
  options.coverageArea = 2;
  const std::vector<XMPInk> inks = Inks(options);
  std::vector<const XMPInk*> blacks;
  for (const XMPInk& i : inks)
    if (i.name == "black") blacks.push_back(&i);
  const XMPInk* gold = Named(inks, "Gold");
  const XMPInk* cyan = Named(inks, "cyan");
  ASSERT_EQ(blacks.size(), 2u);
  ASSERT_NE(gold, nullptr);
  ASSERT_NE(cyan, nullptr);
  const double k = blacks[0]->coverageMm2;
  ASSERT_GT(k, 0);
  EXPECT_DOUBLE_EQ(blacks[1]->coverageMm2, k);
  EXPECT_NEAR(cyan->coverageMm2 / k, 0.5, 0.05);
  EXPECT_NEAR(gold->coverageMm2 / k, 4, 0.1);
}

// Screens are written as the inks have them, -1 for an ink without one; technical inks and
// omask inks can be left out; export mode 1 writes no book names.
TEST_F(XmpDocInks, ScreensFiltersAndExportMode) {
  Fill(1, "process", "Black", 10, 10, 20, 20);
  Fill(10, "", "Cutter", 40, 10, 20, 20);
  Fill(11, "", "Gold", 70, 10, 20, 20);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  INK* cutter = nullptr;
  INK* gold = nullptr;
  KLIST_ITER it;
  void* e = nullptr;
  INKDB_iter_inks(&it);
  while (KLIST_iter_next(&it, &e)) {
    INK* ink = static_cast<INK*>(e);
    if (std::string(ink->name) == "Cutter") cutter = ink;
    if (std::string(ink->name) == "Gold") gold = ink;
  }
  ASSERT_NE(cutter, nullptr);
  ASSERT_NE(gold, nullptr);
  cutter->type = INK_TYPE_TECHNICAL;
  gold->lineature = -1;
  gold->angle = -1;
  struct Case {
    int32_t skipTechnical, exportMode;
    bool cutterListed;
  } cases[] = {{0, 0, true}, {1, 0, false}, {0, 1, true}};
  for (const Case& c : cases) {
    XMPDocOptions options{};
    options.skipTechnicalInks = c.skipTechnical;
    options.exportMode = c.exportMode;
    const std::vector<XMPInk> inks = Inks(options);
    const XMPInk* listed = Named(inks, "Cutter");
    EXPECT_EQ(listed != nullptr, c.cutterListed) << c.skipTechnical << " " << c.exportMode;
    if (listed) {
      EXPECT_EQ(listed->attribute, "technical");
    }
    const XMPInk* g = Named(inks, "Gold");
    ASSERT_NE(g, nullptr);
    EXPECT_DOUBLE_EQ(g->frequency, -1);
    EXPECT_DOUBLE_EQ(g->angle, -1);
    const XMPInk* k = Named(inks, "black");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->type, "process");
    // Export mode 1 leaves the book names out of the stored list.
    EXPECT_EQ(k->book.empty(), c.exportMode == 1) << k->book;
  }
}

// One step of the reference walk opens regular files only; mode 2 builds the metadata from the
// file's contents even when it has a packet.
TEST_F(XmpDocInks, FollowingOneReference) {
  RenderRect(b, 10, 10, 40, 20);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  const std::string fifo = Path("pipe.grs");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (int32_t mode : {0, 1, 2}) EXPECT_EQ(XMPSuite_FollowReference(fifo, mode), nullptr) << mode;
  EXPECT_EQ(XMPSuite_FollowReference(folder.string(), 1), nullptr);  // a folder
  struct Unbind {
    ~Unbind() { DOCXMP_set_acquire_suite(nullptr); }
  } unbind;
  DOCXMP_set_acquire_suite(&XMPSuite_KernelTable);
  const std::string native = Path("with-packet.grs");
  ASSERT_EQ(GRS_write_file(native.c_str(), nullptr), 1);
  DOCXMP_set_acquire_suite(nullptr);
  for (int32_t mode : {0, 2}) {
    testing::internal::CaptureStdout();
    XMPJobMeta* meta = XMPSuite_FollowReference(native, mode);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(meta, nullptr) << mode;
    EXPECT_EQ(out.find("Reading Real Data From ") != std::string::npos, mode == 2) << mode << out;
    XMPSuite_Dispose(meta);
  }
}

}  // namespace

namespace {

// The MIME types of referenced files by their kind and extension (without case).
TEST_F(XmpDocInks, MimeTypesOfReferencedFiles) {
  auto native = [&](const char* name) {
    const std::string path = Path(name);
    EXPECT_EQ(grs_create(path.c_str(), 6, 0, 0, kGRS_GenIdent), 1);
    grs_set_size(100, 100);
    EXPECT_EQ(grs_end(), 1);
    return path;
  };
  auto plain = [&](const char* name, const std::string& text) {
    const std::string path = Path(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    return path;
  };
  struct Case {
    std::string path;
    const char* mime;
  } cases[] = {
      {native("a.grs"), "application/grs"},
      {native("b.GRQ"), "application/grq"},
      {native("c.Sta"), "application/sta"},
      {native("d.pla"), "application/pla"},
      {plain("e.pdf", "%PDF-1.4\n%%EOF\n"), "application/pdf"},
      {plain("f.Txt", "text\n"), "application/txt"},
  };
  for (const Case& c : cases) EXPECT_STREQ(XMPDocBuilder_MimeType(c.path.c_str(), 1), c.mime) << c.path;
  EXPECT_STREQ(XMPDocBuilder_NativeMimeType(cases[1].path.c_str()), "application/grq");
}

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;) out.append(chunk, n);
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Image files of the other formats (TIFFs written by libtiff, CMYK and grey) are of file type
// 16 once the acquisition bridge runs, and their MIME type is named by the format their reader
// gives: the type `file --mime-type` gives them. Without the image kinds they take their
// extension. A CT object of each, saved as a native file with the ticket table bound, lists
// them so, as exiftool reads the stored ticket.
TEST_F(XmpDocInks, ImageFilesAreNamedByTheirFormat) {
  if (std::system("file --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "file missing";
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
  ACQV3_init();
  const std::string cmyk = Path("picture.tif"), grey = Path("grey.TIFF");
  ASSERT_TRUE(tifftest::WriteTiff(cmyk, tifftest::MakeImage(24, 16, 4, 8, 5)));
  ASSERT_TRUE(tifftest::WriteTiff(grey, tifftest::MakeImage(20, 10, 1, 8, 1)));
  struct Case {
    std::string path;
    const char* extension;
  } cases[] = {{cmyk, "application/tif"}, {grey, "application/tiff"}};
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    EXPECT_EQ(IO_get_file_type(c.path.c_str()), 16) << c.path;
    expected.push_back(Output("file -b --mime-type '" + c.path + "'"));
    EXPECT_EQ(XMPDocBuilder_MimeType(c.path.c_str(), 1), expected.back()) << c.path;
    EXPECT_STREQ(XMPDocBuilder_NativeMimeType(c.path.c_str()), c.extension) << c.path;
  }

  OBJ* doc = KRN_current_document();
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  const LWQ_TMatrix m;
  for (const Case& c : cases) {
    OBJ* image = CTDEF_new();
    ASSERT_EQ(CTDEF_set_filename(image, c.path.c_str()), 1);
    OBJ_insert_last(layer, CTOBJ_new(&m, image));
  }
  struct Unbind {
    ~Unbind() { DOCXMP_set_acquire_suite(nullptr); }
  } unbind;
  DOCXMP_set_acquire_suite(&XMPSuite_KernelTable);
  const std::string saved = Path("images.grs");
  ASSERT_EQ(GRS_write_file(saved.c_str(), nullptr), 1);
  char* text = XMPSuite_ReadFile(saved.c_str());
  ASSERT_NE(text, nullptr);
  XMPJobMeta ticket;
  ASSERT_TRUE(ticket.ParseFromBuffer(text));
  std::free(text);
  std::vector<XMPExtRef> files;
  ASSERT_TRUE(ticket.ReadExtFiles(files));
  std::vector<std::string> classes;
  for (const XMPExtRef& f : files)
    if (f.type == "image") classes.push_back(f.renditionClass);
  EXPECT_EQ(classes, expected);
  if (std::system("exiftool -ver > /dev/null 2>&1") == 0) {
    const std::string listed = Output("exiftool -a -s -G1 -scanForXMP -XMP:All '" + saved + "' 2>/dev/null");
    std::vector<std::string> images;
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t colon = line.find(": ");
      if (line.rfind("[XMP-zrExtFL2]", 0) == 0 && line.find("FilesRenditionClass") != std::string::npos &&
          colon != std::string::npos && line.compare(colon + 2, 6, "image/") == 0)
        images.push_back(line.substr(colon + 2));
    }
    EXPECT_EQ(images, expected) << listed;
  }
}

}  // namespace

namespace {

// Inks without a book are designer inks of book "none"; short designer names cut the name (and
// the kernel's name) to 15 characters.
TEST_F(XmpDocInks, DesignerInkNames) {
  Fill(10, "", "Very Long Designer Ink Name", 10, 10, 20, 20);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  struct Case {
    int32_t shortNames;
    std::size_t longest;
  } cases[] = {{0, 27}, {1, 15}};
  for (const Case& c : cases) {
    XMPDocOptions options{};
    options.shortDesignerNames = c.shortNames;
    const std::vector<XMPInk> inks = Inks(options);
    const XMPInk* designer = nullptr;
    for (const XMPInk& i : inks)
      if (i.type == "designer") designer = &i;
    ASSERT_NE(designer, nullptr) << c.shortNames;
    EXPECT_EQ(designer->book, "none");
    EXPECT_EQ(designer->name.size(), c.longest) << designer->name;
    EXPECT_EQ(designer->zrName, designer->name);
    EXPECT_EQ(std::string("Very Long Designer Ink Name").rfind(designer->name.substr(0, 4), 0), 0u) << designer->name;
  }
}

}  // namespace

namespace {

void Collect(int32_t, const char* format, va_list args) {
  char buffer[512];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  gCollected += buffer;
  gCollected += "\n";
}

// A document file whose path is too long for the ticket gets no derived-from entry and a
// warning; "untitled" would deny that it has a file, and a cut path names another one.
TEST_F(XmpDocInks, DerivedFromADocumentFileTooLong) {
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  IO_set_document_folder(folder.string().c_str());
  struct Restore {
    ~Restore() { IO_set_document_name("untitled"); }
  } restore;
  struct Case {
    std::string name;
    bool listed;
  } cases[] = {{"short.grs", true}, {std::string(1600, 'n') + ".grs", false}};
  for (const Case& c : cases) {
    IO_set_document_name(c.name.c_str());
    XMPDocOptions options{};
    options.ownFileAsDerivedFrom = 1;
    gCollected.clear();
    QX_PushMessageHandler(&Collect);
    XMPJobMeta* meta = XMPSuite_CreateForDocument(KRN_current_document(), &options);
    QX_PopMessageHandler(&Collect);
    ASSERT_NE(meta, nullptr);
    XMPExtRef from;
    const bool has = meta->ReadDerivedFrom(from);
    EXPECT_EQ(has && !from.instanceID.empty(), c.listed) << from.instanceID.substr(0, 80);
    if (c.listed) {
      EXPECT_NE(from.instanceID.find("short.grs"), std::string::npos) << from.instanceID;
    } else {
      EXPECT_NE(gCollected.find("Document file too long for the job ticket"), std::string::npos) << gCollected;
    }
    XMPSuite_Dispose(meta);
  }
}

}  // namespace

namespace {

// A document of one page lists its normal layers: printable when not marked non-printable and
// visible (OBJ_VISIBLE), whether or not its name was given (bit 0 of the kernel's layer flags);
// locked when not selectable (OBJ_SELECTABLE clear).
TEST_F(XmpDocInks, LayersOfAOnePageDocument) {
  RenderRect(b, 10, 10, 20, 20);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  OBJ* doc = KRN_current_document();
  ASSERT_NE(doc, nullptr);
  ASSERT_NE(doc->first_child, nullptr);
  OBJ* layer = nullptr;
  for (OBJ* l = doc->first_child->first_child; l && !layer; l = l->next)
    if (OBJ_is_layer(l) && LAYER_of(l)->kind == 0) layer = l;
  ASSERT_NE(layer, nullptr);
  constexpr std::uint32_t kBoth = OBJ_VISIBLE | OBJ_SELECTABLE;
  struct Case {
    std::uint32_t flags;
    std::uint8_t nonPrintable;
    std::uint32_t objectFlags;
    bool printable, locked;
  } cases[] = {
      {0, 0, kBoth, true, false},           {1, 0, kBoth, true, false},
      {0, 1, kBoth, false, false},          {1, 1, kBoth, false, false},
      {1, 0, OBJ_SELECTABLE, false, false}, {1, 0, OBJ_VISIBLE, true, true},
      {0, 1, OBJ_VISIBLE, false, true},     {1, 0, 0, false, true},
  };
  const auto savedFlags = LAYER_of(layer)->layer_flags;
  const auto savedNonPrintable = LAYER_of(layer)->non_printable;
  const auto savedObjectFlags = layer->flags;
  for (const Case& c : cases) {
    LAYER_of(layer)->layer_flags = c.flags;
    LAYER_of(layer)->non_printable = c.nonPrintable;
    layer->flags = (savedObjectFlags & ~kBoth) | c.objectFlags;
    XMPJobMeta* meta = XMPSuite_CreateForDocument(doc, nullptr);
    ASSERT_NE(meta, nullptr);
    std::vector<XMPLayer> layers;
    ASSERT_TRUE(meta->ReadLayers(layers)) << meta->GetErrorText();
    ASSERT_FALSE(layers.empty());
    EXPECT_EQ(layers[0].printable, c.printable) << c.flags << " " << int(c.nonPrintable) << " " << c.objectFlags;
    EXPECT_EQ(layers[0].locked, c.locked) << c.flags << " " << int(c.nonPrintable) << " " << c.objectFlags;
    XMPSuite_Dispose(meta);
  }
  LAYER_of(layer)->layer_flags = savedFlags;
  LAYER_of(layer)->non_printable = savedNonPrintable;
  layer->flags = savedObjectFlags;
}

}  // namespace

namespace {

// A document whose pages use no ink, listing used inks only: the ink list is empty and the page
// list's range has no inks.
TEST_F(XmpDocInks, DocumentWithoutInks) {
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  XMPDocOptions options{};
  options.usedInksOnly = 1;
  XMPJobMeta* meta = XMPSuite_CreateForDocument(KRN_current_document(), &options);
  ASSERT_NE(meta, nullptr);
  std::vector<XMPInk> inks;
  meta->ReadInks(inks);
  EXPECT_TRUE(inks.empty()) << (inks.empty() ? "" : inks[0].name);
  std::int32_t pages = 0;
  ASSERT_TRUE(meta->ReadNrPages(pages));
  EXPECT_EQ(pages, 1);
  std::vector<XMPPageRange> ranges;
  meta->ReadPageList(ranges);
  for (const XMPPageRange& r : ranges) EXPECT_TRUE(r.inks.empty()) << r.start << " " << r.end;
  XMPSuite_Dispose(meta);
}

// An ink the page uses only in registration is an omask ink: listed with the attribute "omask",
// or left out with skipOmaskInks.
TEST_F(XmpDocInks, OmaskInksListedOrLeftOut) {
  Fill(1, "process", "Black", 10, 10, 20, 20);
  Fill(10, "", "Gold", 40, 10, 20, 20);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  INK* gold = nullptr;
  KLIST_ITER it;
  void* e = nullptr;
  INKDB_iter_inks(&it);
  while (KLIST_iter_next(&it, &e))
    if (std::string(static_cast<INK*>(e)->name) == "Gold") gold = static_cast<INK*>(e);
  ASSERT_NE(gold, nullptr);
  struct Case {
    int32_t skipOmask;
    bool goldListed;
  } cases[] = {{0, true}, {1, false}};
  for (const Case& c : cases) {
    // The page marks are current; the kernel's registration-only mark is set on them.
    ASSERT_EQ(INK_only_in_registration(gold), 0);
    gold->colour_flags |= INK_REG_ONLY;
    ASSERT_EQ(INK_only_in_registration(gold), 1);
    XMPDocOptions options{};
    options.skipOmaskInks = c.skipOmask;
    const std::vector<XMPInk> inks = Inks(options);
    const XMPInk* g = Named(inks, "Gold");
    EXPECT_EQ(g != nullptr, c.goldListed) << c.skipOmask;
    if (g) {
      EXPECT_EQ(g->attribute, "omask");
    }
    const XMPInk* k = Named(inks, "black");
    ASSERT_NE(k, nullptr) << c.skipOmask;
    EXPECT_EQ(k->attribute, "normal");
    gold->colour_flags &= ~INK_REG_ONLY;
  }
}

}  // namespace

namespace {

// An ink of a book whose name begins with "VELMORA " is a velmora ink named as the default
// colour-standards book names it when that book knows it (the colour database finds standard
// inks by their "VELMORA <name> C" form), else a designer ink; export mode 1 never asks.
TEST_F(XmpDocInks, InksOfAVelmoraNamedBook) {
  ASSERT_NO_FATAL_FAILURE(MakeTestInkBook());
  // The inks' own book, which the colour database holds (it knows neither ink).
  ASSERT_EQ(TIDB_CreateBookEx("VELMORA Test", nullptr, 1, 4, 4, 2), 0);
  const double lab[3] = {60, 10, 10};
  TInk* other = TInk_NewFromProcData("lab", lab, 100, "Other Ink", nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(TIDB_PutInkAtPosition("VELMORA Test", 0, 0, 0, other, "Other Ink", false), 0);
  TCMS_ObjDelete(other);
  ASSERT_EQ(TIDB_FlushBook("VELMORA Test"), 0);
  Fill(10, "VELMORA Test", "VELMORA Test Red 123 C", 10, 10, 20, 20);
  Fill(11, "VELMORA Test", "VELMORA Unknown 1 C", 40, 10, 20, 20);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  struct Case {
    int32_t exportMode;
    const char* ink;
    const char* type;
    const char* name;  // as listed
  } cases[] = {
      {0, "VELMORA Test Red 123 C", "velmora", "Test Red 123"},
      {0, "VELMORA Unknown 1 C", "designer", "VELMORA Unknown 1 C"},
      {1, "VELMORA Test Red 123 C", "designer", "VELMORA Test Red 123 C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ink) + " " + std::to_string(c.exportMode));
    XMPDocOptions options{};
    options.exportMode = c.exportMode;
    const std::vector<XMPInk> inks = Inks(options);
    std::string listed;
    const XMPInk* found = nullptr;
    for (const XMPInk& i : inks) {
      listed += i.name + "/" + i.zrName + "/" + i.type + "/" + i.book + " ";
      if (i.name == c.name) found = &i;
    }
    ASSERT_NE(found, nullptr) << listed;
    EXPECT_EQ(found->type, c.type) << listed;
    if (c.exportMode == 0) {
      // The ink keeps its own book; its kernel name stays the colour-system name.
      EXPECT_EQ(found->book, "VELMORA Test") << listed;
      EXPECT_EQ(found->zrName, c.ink) << listed;
    }
  }
}

}  // namespace

namespace {

// The colour of a book ink in the ticket is the one the colour database gives through its
// profile named "sRGB.icc": with the sRGB profile installed under that name, and with the Adobe
// RGB (1998) profile installed under it instead, the ticket's values are those lcms2 makes from
// the ink's Lab (D50) through the installed profile.
class XmpDocBookRgb : public BuilderKernelTest {
 protected:
  XmpDocBookRgb() : BuilderKernelTest("xmpdocbookrgb") {}
  // The ticket's entry of the book ink "Test Red 123" of a one-page document that uses it.
  XMPInk TicketInk() {
    XMPInk found;
    ODLQUORPDF_Job* job = StartBuilderJob(1, true);
    ODL_TQUORPDF* b = job->builder;
    double device[6];
    b->DefaultDeviceMatrix(device);
    b->SetMatrix(device);
    b->DefColorant(2, "wqz1000c", "Test Red 123", nullptr);
    const int32_t colorants[2] = {2, 0};
    const double values[1] = {100};
    b->SetColor(1, colorants, values);
    RenderRect(b, 10, 10, 20, 20);
    b->JobStructure(ODL_ENDPAGE, nullptr, 0);
    XMPJobMeta* meta = XMPSuite_CreateForDocument(KRN_current_document(), nullptr);
    std::vector<XMPInk> inks;
    EXPECT_TRUE(meta && meta->ReadInks(inks));
    XMPSuite_Dispose(meta);
    EndBuilderJob(job);
    for (const XMPInk& i : inks)
      if (i.name == "Test Red 123") found = i;
    EXPECT_EQ(found.name, "Test Red 123");
    return found;
  }
};

TEST_F(XmpDocBookRgb, BookInksTakeTheirColourThroughTheProfile) {
  namespace fs = std::filesystem;
  const std::string srgb = "/usr/share/color/icc/colord/sRGB.icc",
                    adobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
  if (!fs::exists(srgb) || !fs::exists(adobe)) GTEST_SKIP() << "colord profiles missing";
  ASSERT_NO_FATAL_FAILURE(MakeTestInkBook());
  const double lab[3] = {45, 68, 48};  // the ink's colour in its book
  std::vector<std::vector<double>> listed;
  for (const std::string& profile : {srgb, adobe}) {
    SCOPED_TRACE(profile);
    // The colour database reads its profiles when it opens.
    IO_kernel_close();
    fs::copy_file(profile, fs::path(root) / "r" / "icc" / "sRGB.icc", fs::copy_options::overwrite_existing);
    ASSERT_NO_FATAL_FAILURE(OpenKernelOn(root));
    const XMPInk ink = TicketInk();
    double expected[3] = {};
    cmsHPROFILE in = cmsCreateLab4Profile(nullptr), out = cmsOpenProfileFromFile(profile.c_str(), "r");
    ASSERT_NE(out, nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_Lab_DBL, out, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_NE(t, nullptr);
    cmsCIELab peer{lab[0], lab[1], lab[2]};
    cmsDoTransform(t, &peer, expected, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    EXPECT_NEAR(ink.red, expected[0], 0.01);
    EXPECT_NEAR(ink.green, expected[1], 0.01);
    EXPECT_NEAR(ink.blue, expected[2], 0.01);
    listed.push_back({ink.red, ink.green, ink.blue});
  }
  // The two profiles give the ink different values: the ticket's come from the profile.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_GT(std::fabs(listed[0][0] - listed[1][0]) + std::fabs(listed[0][1] - listed[1][1]) +
                std::fabs(listed[0][2] - listed[1][2]),
            0.05);
}

}  // namespace

namespace {

// JPEG files of grey and CMYK samples are image files the acquisition bridge reads (file type
// 16), named "image/jpeg" as `file --mime-type` names them; an RGB one, which the kernel's raster
// reader does not take, is of no image type and takes its extension, as every file does without
// the image kinds.
TEST_F(XmpDocInks, JpegFilesAreReadableImages) {
  if (std::system("file --version > /dev/null 2>&1") != 0 || std::system("convert -version > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "file or convert missing";
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__());
  ACQV3_init();
  struct Case {
    const char* name;
    const char* make;
    int type;
    bool image;
  } cases[] = {
      {"grey.jpg", "-size 16x8 gradient:black-white -colorspace Gray", 16, true},
      {"press.JPEG", "-size 16x8 gradient:cyan-yellow -colorspace CMYK", 16, true},
      {"screen.jpg", "-size 16x8 gradient:red-blue -colorspace sRGB -type TrueColor", 0, false},
  };
  for (const Case& c : cases) {
    const std::string path = Path(c.name);
    ASSERT_EQ(std::system(("convert " + std::string(c.make) + " -quality 90 '" + path + "'").c_str()), 0) << c.name;
    EXPECT_EQ(IO_get_file_type(path.c_str()), c.type) << c.name;
    const std::string mime = Output("file -b --mime-type '" + path + "'");
    ASSERT_EQ(mime, "image/jpeg") << c.name;
    std::string extension = std::filesystem::path(c.name).extension().string().substr(1);
    for (char& ch : extension) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(XMPDocBuilder_MimeType(path.c_str(), 1), c.image ? mime : "application/" + extension) << c.name;
    EXPECT_EQ(XMPDocBuilder_NativeMimeType(path.c_str()), "application/" + extension) << c.name;
  }
}

}  // namespace
