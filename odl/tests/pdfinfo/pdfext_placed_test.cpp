// Placed PDF files in an open kernel through the placed-PDF table: the document information read
// into the placed file (against pdfinfo's boxes and qpdf's page count), the selected page
// imported through the table against the builder's import of that page, and the kernel's own
// placed-file load, which runs the same slot.
#include <sstream>

#include "iobase/iob_xmp_extractor.h"
#include "model/cntobj.h"
#include "model/ink.h"
#include "model/kpdf.h"
#include "model/objbox.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"
#include "model/xlib.h"
#include "odlquorpdf_utils.h"
#include "pdfext_table.h"
#include "pdfinfo_support.h"
#include "tests/open_kernel_test.h"
#include "vuro/array_baseclass.h"
#include "vuro/vuro.h"

using namespace pdfinfotest;

namespace {

class PlacedPdfTable : public OpenKernelTest {
 protected:
  PlacedPdfTable() : OpenKernelTest("pdfext-placed") {}
  static void SetUpTestSuite() { PdfProducerTest::SetUpTestSuite(); }
  static void TearDownTestSuite() { PdfProducerTest::TearDownTestSuite(); }
  void SetUp() override {
    const char* failure = PDFLIB_Start();
    ASSERT_EQ(failure, nullptr) << failure;
    OpenKernelTest::SetUp();
    PDFINFO_Init();
    PDFINFO_FlushAll();
    table = _PDFEXT_AcquireSuite();
  }
  void TearDown() override {
    PDFINFO_FlushAll();
    OpenKernelTest::TearDown();
    PDFLIB_Stop();
  }
  PDFEXT_TABLE* table = nullptr;
};

// A line per drawn object under o (pages, layers and groups walked): its class, its box to
// 0.01 mm and whether it carries a fill and a stroke paint.
void Describe(OBJ* o, std::vector<std::string>* out) {
  for (OBJ* c = o ? o->first_child : nullptr; c; c = c->next) {
    const OBJ_GCLASS* k = OBJ_class(c);
    if (k == KRN_classes.page || k == KRN_classes.layer || k == KRN_classes.combi) {
      Describe(c, out);
      continue;
    }
    LWQ_FBox b{};
    BOX_get_bbox(&b, c);
    char line[160];
    std::snprintf(line, sizeof line, "%u [%.2f %.2f %.2f %.2f] fill %d stroke %d", k->hdr.id, b.xmin, b.ymin, b.xmax,
                  b.ymax, OBJ_find_attribute(c, &ATTR_is_fillpaint) ? 1 : 0,
                  OBJ_find_attribute(c, &ATTR_is_strokepaint) ? 1 : 0);
    out->push_back(line);
  }
}
std::vector<std::string> DescribeDocument(OBJ* doc) {
  std::vector<std::string> out;
  for (OBJ* page = doc ? doc->first_child : nullptr; page; page = page->next) Describe(page, &out);
  return out;
}

// Three pages numbered 3, 4 and 5 (page labels), each drawing something of its own; page 2 has
// a trim box 5 mm inside its media box and paints a spot colour.
std::string ThreePages(const std::string& name) {
  const std::string spot =
      "/ColorSpace << /CS0 [/Separation /Gold#20Leaf /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
      "/C1 [0 0.2 1 0] /N 1 >>] >>";
  return WritePdf(name, {"<< /Type /Catalog /Pages 2 0 R /PageLabels << /Nums [0 << /S /D /St 3 >>] >> >>",
                         "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 283.4646 283.4646] "
                         "/TrimBox [14.1732 14.1732 269.2913 269.2913] /Contents 7 0 R /Resources << " +
                             spot + " >> >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 8 0 R >>",
                         Stream("", "0 0 1 rg 10 10 50 50 re f"),
                         Stream("",
                                "0.2 0.4 0 0 k 20 20 100 60 re f 1 0 0 RG 2 w 30 30 m 150 120 l S "
                                "/CS0 cs 1 scn 40 150 30 30 re f"),
                         Stream("", "0.5 g 100 100 m 150 100 l 120 150 l h f")});
}

// The import's options for one page, as a caller of the builder gives them.
VURO_Object* PageOptions(std::int32_t position) {
  VURO_Object* options = VURO_New(VURO_DictClass());
  VURO_DiPutStringKey(options, &position, kVURO_Integer, "PDF_PAGE");
  std::int32_t on = 1;
  VURO_DiPutStringKey(options, &on, kVURO_Boolean, "PDF_PHYSICALPAGESELECTION");
  return options;
}

// The current document emptied, its definitions with it.
void FreshDocument() {
  OBJ* doc = KRN_current_document();
  DOC_clear(doc);
  OBJ_delete(&DOC_of(doc)->containers[1]);
}

}  // namespace

TEST_F(PlacedPdfTable, TheDocumentInformationIsReadIntoThePlacedFile) {
  const std::string pdf = ThreePages("info.pdf");
  const std::string npages = Shell("qpdf --show-npages " + Quote(pdf) + " 2>/dev/null");
  ASSERT_FALSE(npages.empty()) << "qpdf did not read the file";
  const std::vector<PeerPage> boxes = PdfinfoBoxes(pdf);
  ASSERT_EQ(boxes.size(), 3u);
  const double mm = 25.4 / 72;
  const double near = 0.01;  // pdfinfo gives the boxes to 0.01 pt

  OBJ* o = XLIB_new(pdf.c_str(), 4);
  ASSERT_NE(o, nullptr);
  XLIB* x = XLIB_of(o);
  EXPECT_EQ(x->file_kind, PDFINFO_KIND_PDF);
  EXPECT_EQ(x->page_count, std::stoi(npages));
  ASSERT_EQ(x->page_count, 3);
  EXPECT_EQ((std::vector<int>{x->page_numbers[0], x->page_numbers[1], x->page_numbers[2]}),
            (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(x->page, 4);
  EXPECT_EQ(XLIB_page_index(o), 1);
  // The selected page's boxes in the trim frame: trim from 0, media with the margins around.
  const PeerPage& p = boxes[1];
  const double width = (p.trim[2] - p.trim[0]) * mm, height = (p.trim[3] - p.trim[1]) * mm;
  const double left = (p.trim[0] - p.media[0]) * mm, right = (p.media[2] - p.trim[2]) * mm;
  const double top = (p.media[3] - p.trim[3]) * mm, bottom = (p.trim[1] - p.media[1]) * mm;
  EXPECT_NEAR(x->trim.xmin, 0, near);
  EXPECT_NEAR(x->trim.xmax, width, near);
  EXPECT_NEAR(x->trim.ymax, height, near);
  EXPECT_NEAR(x->bleed.xmin, -left, near);
  EXPECT_NEAR(x->bleed.xmax, width + right, near);
  EXPECT_NEAR(x->bleed.ymin, -top, near);
  EXPECT_NEAR(x->bleed.ymax, height + bottom, near);
  EXPECT_NEAR(x->origin_x, -p.trim[0] * mm, near);
  EXPECT_NEAR(x->origin_y, p.trim[1] * mm + height, near);
  EXPECT_DOUBLE_EQ(x->user_unit, 1);
  // The inks: the spot colour and the process inks, each marked as a placed file's ink; the
  // page-ink tables ride along, and the selected page's inks hold the spot colour.
  std::vector<std::string> names;
  for (int i = 0; i < x->ink_count; ++i) {
    ASSERT_NE(x->file_inks[i], nullptr);
    EXPECT_TRUE(x->file_inks[i]->state & INK_IMAGE) << x->file_inks[i]->name;
    names.push_back(x->file_inks[i]->name);
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "Gold Leaf"), names.end()) << testing::PrintToString(names);
  EXPECT_NE(std::find(names.begin(), names.end(), "C"), names.end()) << testing::PrintToString(names);
  EXPECT_NE(x->page_ink_table, nullptr);
  EXPECT_NE(x->page_geometry_table, nullptr);
  int count = 0;
  INK** inks = XLIB_page_inks(o, &count);
  std::vector<std::string> used;
  for (int i = 0; i < count; ++i)
    if (inks[i]) used.push_back(inks[i]->name);
  KRN_free(inks);
  EXPECT_NE(std::find(used.begin(), used.end(), "Gold Leaf"), used.end()) << testing::PrintToString(used);
  x->page = 3;  // the first page paints no spot colour
  inks = XLIB_page_inks(o, &count);
  used.clear();
  for (int i = 0; i < count; ++i)
    if (inks[i]) used.push_back(inks[i]->name);
  KRN_free(inks);
  EXPECT_EQ(std::find(used.begin(), used.end(), "Gold Leaf"), used.end()) << testing::PrintToString(used);
  OBJ_delete(&o);

  // A file without valid information leaves the placed file unread; slot 2 answers 0.
  WriteFile(Scratch("bad.pdf"), "%PDF-1.4\nnot a pdf");
  o = XLIB_new(Scratch("bad.pdf").c_str(), 0);
  EXPECT_LE(XLIB_of(o)->page_count, 0);
  XLIB_of(o)->page_count = -1;
  EXPECT_EQ(PDFEXT_slot<PDFEXT_ReadDocInfoFn>(table, PDFEXT_SLOT_READ_DOC_INFO)(o), 0);
  EXPECT_EQ(XLIB_of(o)->page_count, -1);
  OBJ_delete(&o);
}

TEST_F(PlacedPdfTable, TheSelectedPageImportsAsTheBuildersImportOfThatPage) {
  const std::string pdf = ThreePages("import.pdf");
  // The builder's import of each page on its own.
  std::vector<std::vector<std::string>> pages;
  for (std::int32_t position = 1; position <= 3; ++position) {
    FreshDocument();
    VURO_Object* options = PageOptions(position);
    ASSERT_EQ(ODLQUORPDF_ImportFile(pdf.c_str(), options), 1) << gMessages;
    VURO_Destruct(options);
    pages.push_back(DescribeDocument(KRN_current_document()));
    ASSERT_FALSE(pages.back().empty()) << position;
  }
  ASSERT_NE(pages[0], pages[1]);
  ASSERT_NE(pages[1], pages[2]);
  // Without a page selection the builder imports every page.
  FreshDocument();
  ASSERT_EQ(ODLQUORPDF_ImportFile(pdf.c_str(), nullptr), 1) << gMessages;
  const std::vector<std::string> all = DescribeDocument(KRN_current_document());
  ASSERT_EQ(all.size(), pages[0].size() + pages[1].size() + pages[2].size());

  // Page number 4 is the second page: slot 3 imports it into the current document.
  FreshDocument();
  OBJ* o = XLIB_new(pdf.c_str(), 4);
  ASSERT_EQ(XLIB_of(o)->page_count, 3);
  FreshDocument();
  EXPECT_EQ(PDFEXT_slot<PDFEXT_ImportPageFn>(table, PDFEXT_SLOT_IMPORT_PAGE)(o), 1) << gMessages;
  EXPECT_EQ(DescribeDocument(KRN_current_document()), pages[1]);
  // A number that is not among the page numbers imports without a page selection.
  XLIB_of(o)->page = 9;
  FreshDocument();
  EXPECT_EQ(PDFEXT_slot<PDFEXT_ImportPageFn>(table, PDFEXT_SLOT_IMPORT_PAGE)(o), 1) << gMessages;
  EXPECT_EQ(DescribeDocument(KRN_current_document()), all);
  OBJ_delete(&o);

  // The kernel's placed-file load runs the same slot, into a document of its own.
  FreshDocument();
  OBJ* outer = KRN_current_document();
  o = XLIB_new(pdf.c_str(), 5);
  XLIB_load(o, 1);
  EXPECT_EQ(KRN_current_document(), outer);
  ASSERT_NE(XLIB_of(o)->contents, nullptr) << gMessages;
  std::vector<std::string> loaded;
  Describe(XLIB_of(o)->contents, &loaded);
  EXPECT_EQ(loaded, pages[2]);
  EXPECT_EQ(DescribeDocument(outer), std::vector<std::string>{});
  OBJ_delete(&o);
}

TEST_F(PlacedPdfTable, AnnotationCountsAndKindsThroughTheTable) {
  const int first = FirstExtra(2);
  const std::string pdf = PagesPdf(
      "notes.pdf",
      {"/MediaBox [0 0 100 100] /Annots [" + std::to_string(first) + " 0 R " + std::to_string(first + 1) + " 0 R]",
       "/MediaBox [0 0 100 100] /Annots [" + std::to_string(first + 2) + " 0 R]"},
      "",
      {"<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>",
       "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (a note) >>",
       "<< /Type /Annot /Subtype /Highlight /Rect [0 0 10 10] /QuadPoints [0 10 10 10 0 0 10 0] >>"});
  std::int32_t count = -1;
  EXPECT_EQ(KPDF_count_annotations(pdf.c_str(), &count), 1);
  EXPECT_EQ(count, 2);  // the link is no markup annotation
  EXPECT_EQ(KPDF_get_info_value(pdf.c_str()), PDFINFO_KIND_PDF);
  EXPECT_EQ(KPDF_get_info_value(Scratch("none.pdf").c_str()), PDFINFO_TYPE_UNREADABLE);
  // The thumbnail cache's capacity through the kernel's bridge.
  const std::int32_t before = KPDF_set_thumbnail_cache_size(8);
  EXPECT_EQ(KPDF_set_thumbnail_cache_size(before), 8);
  std::int32_t rows = 0, columns = 0;
  std::uint32_t* pixels = KPDF_thumbnail(pdf.c_str(), 1, &rows, &columns, 0);
  ASSERT_NE(pixels, nullptr);
  EXPECT_GE(std::max(rows, columns), 199);  // 200 less a rounding error, truncated
  EXPECT_LE(std::max(rows, columns), 200);
  std::free(pixels);
  KPDF_free_cache();
}

namespace {
PDFINFO_Ink Record(const char* name, const char* book, int noBook, const char* type = "", double frequency = 0) {
  PDFINFO_Ink r{};
  std::snprintf(r.name, sizeof r.name, "%s", name);
  std::snprintf(r.book, sizeof r.book, "%s", book);
  std::snprintf(r.type, sizeof r.type, "%s", type);
  r.noBook = noBook;
  r.frequency = frequency;
  r.angle = frequency != 0 ? 45 : -1;
  r.rgb[0] = 0.25;
  r.rgb[1] = 0.5;
  r.rgb[2] = 1;
  return r;
}
}  // namespace

// The ink records of the document information as the placed file's kernel inks.
TEST_F(PlacedPdfTable, InkRecordsBecomeThePlacedFilesKernelInks) {
  std::vector<PDFINFO_Ink> records = {
      Record("cyan", "process", 0),        Record("Black", "Process", 0, "opaque"),
      Record("Kontur", "process", 0),      Record("Silver", "", 1, "technical", 150),
      Record("Gold", "", 1, "varnish"),    Record("Mask", "", 1, "omask"),
      Record("Lacquer", "", 1, "Sparkle"), Record("Plain", "", 1),
  };
  records[4].hasCmyk = 1;
  const double cmyk[4] = {0, 0.2, 0.6, 0.1};
  std::copy(cmyk, cmyk + 4, records[4].cmyk);
  std::snprintf(records[3].printingMethod, sizeof records[3].printingMethod, "%s", "Flexo");
  OBJ* o = XLIB_new(nullptr, 0);
  gMessages.clear();
  PDFEXT_SetPlacedInks(o, records.data(), static_cast<std::int32_t>(records.size()));
  XLIB* x = XLIB_of(o);
  ASSERT_EQ(x->ink_count, static_cast<int>(records.size()));
  struct Expected {
    const char* name;
    int process;  // INK_process_index: 1 cyan .. 4 black, 0 not a process ink
    int type;
  };
  const Expected expected[] = {{"C", 1, INK_TYPE_UNSET},        {"K", 4, INK_TYPE_OPAQUE},
                               {"K", 4, INK_TYPE_UNSET},        {"Silver", 0, INK_TYPE_TECHNICAL},
                               {"Gold", 0, INK_TYPE_VARNISH},   {"Mask", 0, INK_TYPE_NORMAL},
                               {"Lacquer", 0, INK_TYPE_NORMAL}, {"Plain", 0, INK_TYPE_UNSET}};
  for (int i = 0; i < x->ink_count; ++i) {
    const INK* ink = x->file_inks[i];
    ASSERT_NE(ink, nullptr) << i;
    EXPECT_STREQ(ink->name, expected[i].name) << i;
    EXPECT_EQ(INK_process_index(ink, 0) != 0, expected[i].process != 0) << i;
    EXPECT_EQ(ink->type, expected[i].type) << i;
    EXPECT_TRUE(ink->state & INK_IMAGE) << i;
  }
  // Only the "omask" record's ink carries the omask mark (printed in registration only).
  for (int i = 0; i < x->ink_count; ++i) EXPECT_EQ((x->file_inks[i]->colour_flags & INK_REG_ONLY) != 0, i == 5) << i;
  // The screen: a frequency gives frequency and angle, none gives -1 for all three.
  EXPECT_DOUBLE_EQ(x->file_inks[3]->lineature, 150);
  EXPECT_DOUBLE_EQ(x->file_inks[3]->angle, 45);
  EXPECT_EQ(x->file_inks[7]->dot_shape, -1);
  EXPECT_DOUBLE_EQ(x->file_inks[7]->lineature, -1);
  EXPECT_STREQ(x->file_inks[3]->method, "Flexo");
  // A book-less ink takes the record's display colour; the CMYK equivalent when the record has one.
  EXPECT_FLOAT_EQ(x->file_inks[3]->rgb[1], 0.5f);
  EXPECT_TRUE(x->file_inks[4]->colour_flags & INK_CMYK_VALID);
  EXPECT_FLOAT_EQ(x->file_inks[4]->cmyk[2], 0.6f);
  // Silver is the first book-less ink without a CMYK equivalent: told once for the document.
  std::size_t told = 0;
  for (std::size_t at = gMessages.find("Missing CMYK information for"); at != std::string::npos;
       at = gMessages.find("Missing CMYK information for", at + 1))
    ++told;
  EXPECT_EQ(told, 1u) << gMessages;
  EXPECT_NE(gMessages.find("Missing CMYK information for Silver"), std::string::npos) << gMessages;
  // A second reading replaces the inks.
  PDFEXT_SetPlacedInks(o, records.data(), 1);
  EXPECT_EQ(x->ink_count, 1);
  OBJ_delete(&o);
}

// The dot shape of a screened ink record, found by name.
TEST_F(PlacedPdfTable, InkRecordDotShapesByName) {
  struct Case {
    const char* shape;
    std::int32_t index;
  } cases[] = {
      {"", 0},                 // no name
      {"HD150", 100000150},    // "HD" and a number
      {"scr2000", 500002000},  // "SCR" without case
      {"HDnone", -1},          // "HD" without a number, and no such table name
      {"NoSuchShape", -1},     // not in the table
  };
  std::vector<PDFINFO_Ink> records;
  for (const Case& c : cases) {
    records.push_back(Record("Spot", "", 1, "", 120));
    std::snprintf(records.back().dotShape, sizeof records.back().dotShape, "%s", c.shape);
  }
  OBJ* o = XLIB_new(nullptr, 0);
  PDFEXT_SetPlacedInks(o, records.data(), static_cast<std::int32_t>(records.size()));
  XLIB* x = XLIB_of(o);
  ASSERT_EQ(x->ink_count, static_cast<int>(records.size()));
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(x->file_inks[i]->dot_shape, cases[i].index) << cases[i].shape;
    EXPECT_EQ(DOTSHAPE_from_name(0, cases[i].shape), cases[i].shape[0] ? cases[i].index : -1) << cases[i].shape;
  }
  OBJ_delete(&o);
}
