// The job ticket of a kernel document that places a PDF page and an image, saved as a native
// file: the ticket lists each referenced file once, the PDF as a placed document of its page and
// the image as an image, as exiftool reads the stored ticket.
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "acqv3/acqv3_proxy.h"
#include "compositing/docservices.h"
#include "document/grswrite.h"
#include "model/cmbobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/quor_docobj.h"
#include "model/refobj.h"
#include "model/xlib.h"
#include "pdfext_table.h"
#include "pdfinfo_support.h"
#include "tests/open_kernel_test.h"
#include "tiff/tiff_acq.h"
#include "tiff_test_util.h"
#include "xmp_docsuite.h"

using namespace pdfinfotest;

namespace {

// Builds a document in the open kernel, saves it as a native file and checks the stored job ticket
// twice. The fixture starts the PDF library before the kernel and tears both down in reverse
// order, emptying the document-information caches at each end. The test places one PDF page and
// one image, installs the XMP suite and writes the file. It then parses the ticket with the
// program's own reader and compares exiftool's listing with the same expected table.
class PlacedTicket : public OpenKernelTest {
 protected:
  PlacedTicket() : OpenKernelTest("pdfext-ticket") {}
  // GoogleTest runs these two hooks once for the whole suite; they forward to another fixture,
  // PdfProducerTest, as the base named here is OpenKernelTest.
  static void SetUpTestSuite() { PdfProducerTest::SetUpTestSuite(); }
  static void TearDownTestSuite() { PdfProducerTest::TearDownTestSuite(); }
  void SetUp() override {
    const char* failure = PDFLIB_Start();
    ASSERT_EQ(failure, nullptr) << failure;
    OpenKernelTest::SetUp();
    PDFINFO_Init();
    PDFINFO_FlushAll();
  }
  void TearDown() override {
    // The suite pointer set in the test body outlives the test, so it is cleared here, which also
    // covers a body that an ASSERT ended early.
    DOCXMP_set_acquire_suite(nullptr);
    PDFINFO_FlushAll();
    OpenKernelTest::TearDown();
    PDFLIB_Stop();
  }
};

// The values of one tag ("Group:Tag") in exiftool's "-a -s -G1" listing, in order.
std::vector<std::string> Tags(const std::string& listing, const std::string& name) {
  std::vector<std::string> values;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t close = line.find(']');
    const std::size_t colon = line.find(": ");
    // Only lines that start with a bracketed group and have ": " after it count; a colon before
    // the bracket would make the length taken below wrap around.
    if (line.rfind('[', 0) != 0 || close == std::string::npos || colon == std::string::npos || colon < close) continue;
    std::string tag = line.substr(close + 1, colon - close - 1);
    while (!tag.empty() && tag.back() == ' ') tag.pop_back();
    while (!tag.empty() && tag.front() == ' ') tag.erase(0, 1);
    // For "[XMP-zrExtFL2] FilesCount : 2" the bracket closes at 13, so the 12 characters from 1
    // are the group, the trimmed tag is FilesCount and the value is "2".
    if (line.substr(1, close - 1) + ":" + tag == name) values.push_back(line.substr(colon + 2));
  }
  return values;
}

std::string Name(const std::string& id) { return std::filesystem::path(id).filename().string(); }

}  // namespace

TEST_F(PlacedTicket, APlacedPdfAndAnImageAreListedOnceEachWithTheirKind) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
  ACQV3_init();
  const std::string pdf = PagesPdf("placed.pdf", {"/MediaBox [0 0 200 200]", "/MediaBox [0 0 200 200]"});
  const std::string tif = Scratch("picture.tif");
  ASSERT_TRUE(tifftest::WriteTiff(tif, tifftest::MakeImage(24, 16, 4, 8, 5)));

  OBJ* doc = KRN_current_document();
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  ASSERT_NE(layer, nullptr);
  // A reference to the document's own slot, so a list created on the next line is stored in the
  // document and not just in a local variable.
  OBJ*& defs = DOC_of(doc)->containers[1];
  if (!defs) defs = COMBI_new();
  const LWQ_TMatrix m;
  // The second page of the PDF, placed twice (one entry counted twice), and the image placed
  // twice through one definition (one entry counted once).
  OBJ* xlib = XLIB_new(pdf.c_str(), 2);
  OBJ* def = XLIBDEF_new(xlib);
  OBJ_insert_last(defs, def);
  XLIB_load(xlib, 1);
  ASSERT_NE(XLIB_of(xlib)->contents, nullptr) << gMessages;
  OBJ_insert_last(layer, REFOBJ_new(&m, def));
  OBJ_insert_last(layer, REFOBJ_new(&m, def));
  OBJ* image = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(image, tif.c_str()), 1);
  OBJ_insert_last(layer, CTOBJ_new(&m, image));
  OBJ_insert_last(layer, CTOBJ_new(&m, image));

  DOCXMP_set_acquire_suite(&XMPSuite_KernelTable);
  const std::string saved = Scratch("placing.grs");
  ASSERT_EQ(GRS_write_file(saved.c_str(), nullptr), 1) << gMessages;
  // The text is released with free once parsed; the file entries are then read from the ticket
  // object.
  char* text = XMPSuite_ReadFile(saved.c_str());
  ASSERT_NE(text, nullptr);
  XMPJobMeta ticket;
  ASSERT_TRUE(ticket.ParseFromBuffer(text));
  std::free(text);
  std::vector<XMPExtRef> files;
  ASSERT_TRUE(ticket.ReadExtFiles(files));
  struct Expected {
    std::string name, type, mime;
    // Page counts from 0 here: the PDF's second page, selected as 2 above, is expected as 1.
    std::int32_t page, count;
  } expected[] = {{"placed.pdf", "graphic", "application/pdf", 1, 2}, {"picture.tif", "image", "image/tiff", 0, 1}};
  // Fatal on a mismatch, because the loop indexes the expected table by the position of each file
  // read.
  ASSERT_EQ(files.size(), std::size(expected));
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(Name(files[i].instanceID), expected[i].name) << i;
    EXPECT_EQ(files[i].type, expected[i].type) << i;
    EXPECT_EQ(files[i].renditionClass, expected[i].mime) << i;
    EXPECT_EQ(files[i].pageNr, expected[i].page) << i;
    EXPECT_EQ(files[i].count, expected[i].count) << i;
  }

  // The checks through the program's own reader have already run by this point, so a machine
  // without exiftool skips only the comparison below.
  if (std::system("exiftool -ver > /dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool missing";
  const std::string listed = Shell("exiftool -a -s -G1 -scanForXMP -XMP:All " + Quote(saved) + " 2>/dev/null");
  SCOPED_TRACE(listed);
  std::vector<std::string> names, types, mimes, counts;
  for (const std::string& id : Tags(listed, "XMP-zrExtFL2:FilesInstanceID")) names.push_back(Name(id));
  for (const Expected& e : expected) {
    types.push_back(e.type);
    mimes.push_back(e.mime);
    counts.push_back(std::to_string(e.count));
  }
  // Comparing whole vectors checks order and number too, so a file listed twice would fail.
  EXPECT_EQ(names, (std::vector<std::string>{expected[0].name, expected[1].name}));
  EXPECT_EQ(Tags(listed, "XMP-zrExtFL2:FilesType"), types);
  EXPECT_EQ(Tags(listed, "XMP-zrExtFL2:FilesRenditionClass"), mimes);
  EXPECT_EQ(Tags(listed, "XMP-zrExtFL2:FilesCount"), counts);
}
