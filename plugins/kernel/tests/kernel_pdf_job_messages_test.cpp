// What "QD Quor Job Messages Suite" 2 tells of a PDF job: the whole names of inks whose names
// the ink records cut, and records whose cut names stay apart (a page Ghostscript's pdfwrite
// writes from PostScript here); a page read to its end with an error, which fails the open yet
// is held and drawn, its error named, also in bands ("QD Quor Job Pages Suite" 3); a file that
// ends before its first page is not held, neither after a good job nor before one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QuorKernelSuites.h"
#include "QuorPlugin.h"
#include "QuorPreview.h"
#include "QuorSuite.h"
#include "kernel_plugin_test_folder.h"

namespace {

namespace fs = std::filesystem;

// A PDF page made by pdfwrite from the PostScript body; empty without Ghostscript.
std::string WritePdf(const std::string& folder, const std::string& name, const std::string& body) {
  const std::string ps = folder + "/" + name + ".ps", pdf = folder + "/" + name + ".pdf";
  std::ofstream(ps) << "%!PS\n<< /PageSize [144 144] >> setpagedevice\n" << body << "showpage\n";
  const std::string command =
      "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile='" + pdf + "' '" + ps + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 ? pdf : std::string();
}

class KernelPdfJobMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Make("pdfjobmessages");
    for (const char* sub : {"Cmap", "Font", "Unicode"})
      fs::create_directories(dir.folder + "/dat/pdf/pdflib/Resource/" + sub);
    dir.Set("QX_DAT", dir.folder + "/dat");
    QuorPlugin_ResetProcessStateForTests();
    QuorSuite_FillProcedures(&q);
    ASSERT_EQ(q.StartKernel(), 1);
  }
  void TearDown() override {
    QuorPlugin_ResetProcessStateForTests();
    dir.Remove();
  }
  KernelPluginTestFolder dir;
  QuorSuite q{};
};

TEST_F(KernelPdfJobMessages, InkRecordsOfLongNamesStayApartAndTheWholeNamesAreGiven) {
  const std::string stem = "Press Varnish Matte Coating For The Whole Sheet Front Side Station Nr";
  const std::string pdf = WritePdf(dir.folder, "spots",
                                   "[/Separation (" + stem +
                                       " 1) /DeviceCMYK {0 exch dup 0}] setcolorspace 1 setcolor 10 10 50 50 "
                                       "rectfill\n[/Separation (" +
                                       stem +
                                       " 2) /DeviceCMYK {dup 0 0 0}] setcolorspace 1 setcolor 70 70 50 "
                                       "50 rectfill\n");
  if (pdf.empty()) GTEST_SKIP() << "no Ghostscript";
  ASSERT_GE(q.OpenJob(pdf.c_str()), 1);
  std::vector<QuorInkRecord> inks(64);
  inks.resize(size_t(std::max(0, q.GetInks(int(inks.size()), inks.data()))));
  std::vector<std::string> records, whole;
  void* first = nullptr;
  for (const QuorInkRecord& r : inks) {
    char name[1024] = "";
    EXPECT_EQ(QuorSuite_GetInkName(r.handle, name, int(sizeof name)), 1);
    const std::string record(r.name, strnlen(r.name, sizeof r.name));
    if (std::string(name).rfind(stem, 0) != 0) {
      EXPECT_EQ(record, name);  // a short name is the record's
      continue;
    }
    records.push_back(record);
    whole.push_back(name);
    if (!first) first = r.handle;
  }
  ASSERT_EQ(whole.size(), 2u);
  EXPECT_EQ(whole[0], stem + " 1");
  EXPECT_EQ(whole[1], stem + " 2");
  // The records hold 63 bytes: the first 54 of each name and "~" with a hash of the whole name.
  for (const std::string& r : records) {
    EXPECT_EQ(r.size(), 63u);
    EXPECT_EQ(r.compare(0, 54, stem, 0, 54), 0) << r;
    EXPECT_EQ(r[54], '~') << r;
  }
  EXPECT_NE(records[0], records[1]);
  // A buffer too small for the whole name takes its start; a handle of no ink gives nothing.
  char small[10] = "x";
  EXPECT_EQ(QuorSuite_GetInkName(first, small, int(sizeof small)), 1);
  EXPECT_EQ(std::string(small), whole[0].substr(0, 9));
  int other = 0;
  EXPECT_EQ(QuorSuite_GetInkName(&other, small, int(sizeof small)), 0);
  EXPECT_STREQ(small, "");
}

TEST_F(KernelPdfJobMessages, APageReadToItsEndWithAnErrorIsHeldAndItsErrorNamed) {
  // A page whose content has an operator no PDF knows before a magenta square.
  const std::string broken = dir.folder + "/broken.pdf";
  {
    const std::string content = "1 2 zq\n0 1 0 0 k 10 10 50 50 re f\n";
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 144] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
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
    std::ofstream(broken, std::ios::binary) << data;
  }
  EXPECT_EQ(q.OpenJob(broken.c_str()), 0);
  EXPECT_EQ(QuorSuite_IsPageBuiltDespiteErrors(), 1);
  ASSERT_EQ(QuorSuite_GetJobErrorCount(), 1);
  char text[1024] = "";
  EXPECT_EQ(QuorSuite_GetJobError(0, text), 1);
  EXPECT_STREQ(text, "Unknown operator <zq> encountered and ignored.");
  EXPECT_EQ(QuorSuite_GetJobError(1, text), 0);
  EXPECT_STREQ(text, "");
  // The page is held: its size, and its magenta square drawn.
  double h = 0, w = 0;
  ASSERT_EQ(q.GetJobSize(&h, &w), 1);
  EXPECT_NEAR(w, 144 * 25.4 / 72, 0.05);
  std::vector<QuorInkRecord> inks(8);
  inks.resize(size_t(std::max(0, q.GetInks(int(inks.size()), inks.data()))));
  ASSERT_GE(inks.size(), 4u);
  for (size_t k = 0; k < inks.size(); ++k) inks[k].visible = k == 1;
  q.SetInkVisibility(int(inks.size()), inks.data());
  q.SetPreviewMode(1);
  std::vector<ASUInt32> pixels(100 * 100);
  const QuorDocRect view{0, w, 0, h};
  ASSERT_EQ(q.RenderArea(0, 100, 0, 100, &view, pixels.data()), 1);
  EXPECT_LT(pixels[size_t(70) * 100 + 20] & 0xFF, 16u) << "the magenta square";
  // The same rows drawn in two bands are the rows of the whole picture.
  std::vector<ASUInt32> top(40 * 100), bottom(60 * 100);
  QuorJobPagesSuite pages{};
  pages.RenderAreaRows = &QuorSuite_RenderAreaRows;
  ASSERT_EQ(pages.RenderAreaRows(0, 100, 0, 100, &view, 0, 40, top.data()), 1);
  ASSERT_EQ(pages.RenderAreaRows(0, 100, 0, 100, &view, 40, 100, bottom.data()), 1);
  top.insert(top.end(), bottom.begin(), bottom.end());
  EXPECT_EQ(top, pixels);
  EXPECT_EQ(pages.RenderAreaRows(0, 100, 0, 100, &view, 90, 101, bottom.data()), 0);
  // A file that ends before its first page holds nothing.
  const std::string cut = dir.folder + "/cut.pdf";
  std::ofstream(cut, std::ios::binary) << "%PDF-1.4\n1 0 obj\n<< /Type /Catalog";
  EXPECT_EQ(q.OpenJob(cut.c_str()), 0);
  EXPECT_EQ(QuorSuite_IsPageBuiltDespiteErrors(), 0);
}

// Opens in one process: a file that fails, a good page, a file that fails again, a good page.
// A failed open holds no job (no size, no inks), whatever was held before it; the good page
// after it is held as if it came first.
TEST_F(KernelPdfJobMessages, AFailedOpenHoldsNoJobAndTheNextGoodOneIsHeld) {
  const std::string good = WritePdf(dir.folder, "good", "0 1 0 0 setcmykcolor 10 10 50 50 rectfill\n");
  if (good.empty()) GTEST_SKIP() << "no Ghostscript";
  const std::string cut = dir.folder + "/cut.pdf", missing = dir.folder + "/missing.pdf";
  std::ofstream(cut, std::ios::binary) << "%PDF-1.4\n1 0 obj\n<< /Type /Catalog";
  for (const std::string& bad : {cut, missing, cut}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(q.OpenJob(bad.c_str()), 0);
    double h = 0, w = 0;
    EXPECT_EQ(q.GetJobSize(&h, &w), 0) << "a failed open holds no job";
    std::vector<QuorInkRecord> inks(8);
    EXPECT_LE(q.GetInks(int(inks.size()), inks.data()), 0);
    ASSERT_GE(q.OpenJob(good.c_str()), 1);
    ASSERT_EQ(q.GetJobSize(&h, &w), 1);
    EXPECT_NEAR(w, 144 * 25.4 / 72, 0.05);
    EXPECT_NEAR(h, 144 * 25.4 / 72, 0.05);
    EXPECT_GE(q.GetInks(int(inks.size()), inks.data()), 4);
  }
}

}  // namespace
