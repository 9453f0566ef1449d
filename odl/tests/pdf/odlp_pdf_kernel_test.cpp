// The road into the kernel: PDFs made at test time through the builder's import into a kernel
// document, its pages' sizes and margins in millimetres against pdfinfo -box.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "model/pagobj.h"
#include "model/quor_docobj.h"
#include "odlquorpdf_utils.h"
#include "pdf_test_support.h"
#include "tests/kernel_test_util.h"

using namespace pdftest;

namespace {

namespace fs = std::filesystem;

class PdfIntoKernel : public KernelTest, public KernelTestFolder {
 protected:
  void SetUp() override {
    folder = fs::path(QX_TEST_TMP_DIR) / ("odlpdf-kernel-" + std::to_string(::getpid()));
    root = CopyTestColourData(folder);
    ASSERT_NO_FATAL_FAILURE(OpenKernelOn(root));
    const fs::path data = folder / "pdfdata";
    for (const char* sub : {"pdf/pdflib/Resource/Cmap", "pdf/pdflib/Resource/Font", "pdf/pdflib/Resource/Unicode"})
      fs::create_directories(data / sub);
    setenv("QX_DAT", data.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QX_DAT");
    CloseKernelAndRemove(folder);
  }
  // pdfinfo -box of page n: name to (x0, y0, x1, y1).
  std::map<std::string, std::vector<double>> PeerBoxes(const std::string& pdf, int n) {
    std::map<std::string, std::vector<double>> boxes;
    std::istringstream in(
        Shell("pdfinfo -box -f " + std::to_string(n) + " -l " + std::to_string(n) + " " + Quote(pdf) + " 2>/dev/null"));
    for (std::string line; std::getline(in, line);)
      for (const char* name : {"MediaBox", "CropBox", "TrimBox"}) {
        if (line.find(std::string(name) + ":") == std::string::npos) continue;
        std::istringstream v(line.substr(line.find(':') + 1));
        std::vector<double> b(4);
        for (double& d : b) v >> d;
        boxes[name] = b;
      }
    return boxes;
  }
};

// The objects under o, at any depth, that carry a fill paint and a stroke paint.
void CountPaints(OBJ* o, int* fills, int* strokes) {
  for (OBJ* c = o ? o->first_child : nullptr; c; c = c->next) {
    if (OBJ_find_attribute(c, &ATTR_is_fillpaint)) ++*fills;
    if (OBJ_find_attribute(c, &ATTR_is_strokepaint)) ++*strokes;
    CountPaints(c, fills, strokes);
  }
}

}  // namespace

TEST_F(PdfIntoKernel, PathsAndFormsBecomeObjectsAsMuPDFCountsThem) {
  const std::string form = Stream("/Type /XObject /Subtype /Form /BBox [0 0 40 40]", "0 0 30 30 re f 0 0 m 30 30 l S");
  const std::string pdf =
      WritePdf("paths.pdf", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                             "/Resources << /XObject << /F 5 0 R >> >> >>",
                             Stream("",
                                    "0.2 0.4 0 0 k 10 10 50 50 re f 1 0 0 RG 2 w 0 0 m 100 100 l S "
                                    "0.5 g 100 100 m 150 100 l 120 150 l h f* q 1 0 0 1 120 20 cm /F Do Q"),
                             form});
  ASSERT_EQ(ODLQUORPDF_ImportFile(pdf.c_str(), nullptr), 1);
  OBJ* doc = KRN_current_document();
  ASSERT_NE(doc, nullptr);
  int fills = 0, strokes = 0;
  for (OBJ* page = doc->first_child; page; page = page->next) CountPaints(page, &fills, &strokes);
  const std::string trace = Shell("mutool trace " + Quote(pdf) + " 2>/dev/null");
  auto count = [&](const std::string& tag) {
    int n = 0;
    for (size_t at = trace.find("<" + tag + " "); at != std::string::npos; at = trace.find("<" + tag + " ", at + 1))
      ++n;
    return n;
  };
  if (trace.empty()) GTEST_SKIP() << "mutool missing";
  EXPECT_EQ(fills, count("fill_path"));
  EXPECT_EQ(strokes, count("stroke_path"));
}

TEST_F(PdfIntoKernel, PageSizesAndMarginsInMillimetres) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /TrimBox [10 12 190 288] /Contents 5 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /CropBox [0 0 200 300] /TrimBox [10 12 190 288] "
      "/Rotate 0 /Contents 5 0 R >>",
      Stream("", "0 0 1 rg 10 10 50 50 re f")};
  const std::string pdf = WritePdf("kernel.pdf", objects);
  ASSERT_EQ(ODLQUORPDF_ImportFile(pdf.c_str(), nullptr), 1);
  OBJ* doc = KRN_current_document();
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(DOC_page_count(doc), 2);
  const double k = 25.4 / 72;
  for (OBJ* page = doc->first_child; page; page = page->next) {
    const int n = PAGE_get_number(page);
    auto peer = PeerBoxes(pdf, n);
    const auto& trim = peer["TrimBox"];
    const auto& media = peer["MediaBox"];
    ASSERT_EQ(trim.size(), 4u);
    double h = 0, v = 0;
    PAGE_get_size(page, &h, &v);
    EXPECT_NEAR(h, (trim[2] - trim[0]) * k, 1e-3) << n;
    EXPECT_NEAR(v, (trim[3] - trim[1]) * k, 1e-3) << n;
    EXPECT_NEAR(PAGE_of(page)->margin_left, (trim[0] - media[0]) * k, 1e-3) << n;
    EXPECT_NEAR(PAGE_of(page)->margin_bottom, (trim[1] - media[1]) * k, 1e-3) << n;
    EXPECT_NEAR(PAGE_of(page)->margin_top, (media[3] - trim[3]) * k, 1e-3) << n;
    EXPECT_NEAR(PAGE_of(page)->margin_right, (media[2] - trim[2]) * k, 1e-3) << n;
  }
}

TEST_F(PdfIntoKernel, FailedOpeningsEndTheImportWithStatusZero) {
  const std::string plain = OnePagePdf("plain.pdf", "");
  const std::string locked = Scratch("locked.pdf");
  int rc = 0;
  Shell("qpdf --encrypt user owner 256 -- " + Quote(plain) + " " + Quote(locked) + " 2>&1", &rc);
  ASSERT_EQ(rc, 0);
  const std::string text = Scratch("text.pdf");
  WriteFile(text, "no PDF here\n");
  for (const std::string& file : {locked, text}) {
    Log log(nullptr);
    EXPECT_EQ(ODLQUORPDF_ImportFile(file.c_str(), nullptr), 0) << file;
    // The builder's decisions make both errors of the import.
    EXPECT_TRUE(log.Has(file == locked ? "Error: No permission to open " + file + ". Please specify the password."
                                       : "Error: Failed to open PDF file <" + file + "> for reading"));
  }
  // A good file imports again.
  EXPECT_EQ(ODLQUORPDF_ImportFile(plain.c_str(), nullptr), 1);
}
