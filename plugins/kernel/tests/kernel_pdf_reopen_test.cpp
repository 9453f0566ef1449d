// A PDF job in one process through "QD Quor Suite": opened, previewed, the kernel closed and
// started again, the job opened and previewed again; and a host that closes the kernel from a
// static object's destructor at its exit, after a PDF job with a shading (the caches the job
// filled, the renderer's records of its vignettes among them, are flushed then, after the
// statics made during the run were destroyed). Run under AddressSanitizer, a
// use of released memory fails the test's process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QuorKernelSuites.h"
#include "QuorPlugin.h"
#include "QuorSuite.h"
#include "kernel_plugin_test_folder.h"

namespace {

namespace fs = std::filesystem;

// A PDF page of a magenta and a spot rectangle and a square shaded from white to magenta
// (Ghostscript's pdfwrite); empty without Ghostscript.
std::string WritePdf(const std::string& folder) {
  const std::string ps = folder + "/page.ps", pdf = folder + "/page.pdf";
  std::ofstream(ps) << "%!PS\n<< /PageSize [144 144] >> setpagedevice\n"
                    << "/Red [/Separation (Test Red 123) /DeviceCMYK {0 exch dup 0}] def\n"
                    << "0 1 0 0 setcmykcolor 10 10 50 50 rectfill\n"
                    << "Red setcolorspace 1 setcolor 70 70 50 50 rectfill\n"
                    << "gsave 70 10 50 50 rectclip << /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [70 0 120 0]\n"
                    << " /Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >> >> shfill\n"
                    << "grestore showpage\n";
  const std::string command =
      "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile='" + pdf + "' '" + ps + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 ? pdf : std::string();
}

// Opens the PDF as the job and draws each of its inks alone; the inks drawn (those with ink on
// their plate).
int OpenAndPreview(const QuorSuite& q, const std::string& pdf) {
  EXPECT_EQ(q.ResetJob(), 1);
  EXPECT_GE(q.OpenJob(pdf.c_str()), 1);
  double h = 0, w = 0;
  EXPECT_EQ(q.GetJobSize(&h, &w), 1);
  EXPECT_NEAR(w, 144 * 25.4 / 72, 0.05);
  const int width = 100, height = 100;
  std::vector<ASUInt32> pixels(size_t(width) * height);
  std::vector<QuorInkRecord> inks(64);
  inks.resize(size_t(std::max(0, q.GetInks(int(inks.size()), inks.data()))));
  q.SetPreviewMode(1);
  const QuorDocRect view{0, w, 0, h};
  int inked = 0;
  for (size_t i = 0; i < inks.size(); ++i) {
    for (size_t k = 0; k < inks.size(); ++k) inks[k].visible = k == i;
    q.SetInkVisibility(int(inks.size()), inks.data());
    q.RenderArea(0, height, 0, width, &view, pixels.data());
    bool any = false;
    for (ASUInt32 p : pixels) any = any || (p & 0xFF) < 128;
    inked += any ? 1 : 0;
  }
  return inked;
}

class KernelPdfReopen : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Make("pdfreopen");
    for (const char* sub : {"Cmap", "Font", "Unicode"})
      fs::create_directories(dir.folder + "/dat/pdf/pdflib/Resource/" + sub);
    dir.Set("QX_DAT", dir.folder + "/dat");
    QuorPlugin_ResetProcessStateForTests();
    QuorSuite_FillProcedures(&q);
  }
  void TearDown() override {
    QuorPlugin_ResetProcessStateForTests();
    dir.Remove();
  }
  KernelPluginTestFolder dir;
  QuorSuite q{};
};

TEST_F(KernelPdfReopen, APdfJobIsPreviewedAfterTheKernelWasClosedAndStartedAgain) {
  const std::string pdf = WritePdf(dir.folder);
  if (pdf.empty()) GTEST_SKIP() << "no Ghostscript";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(q.StartKernel(), 1);
    EXPECT_EQ(OpenAndPreview(q, pdf), 2);
    QuorPlugin_ShutdownKernel();
    EXPECT_FALSE(QuorPlugin_IsKernelStarted());
  }
}

// The host's object, made before the kernel starts, closes the kernel when the process ends.
struct ClosesTheKernelAtExit {
  ~ClosesTheKernelAtExit() {
    if (QuorPlugin_IsKernelStarted()) QuorPlugin_ShutdownKernel();
  }
};

// No fixture: nothing closes the kernel before the process ends.
TEST(KernelPdfExit, AHostThatClosesTheKernelFromAStaticDestructorAfterAPdfJobDoesNotCrash) {
  static ClosesTheKernelAtExit closer;
  (void)closer;
  KernelPluginTestFolder dir;
  dir.Make("pdfexit");
  for (const char* sub : {"Cmap", "Font", "Unicode"})
    fs::create_directories(dir.folder + "/dat/pdf/pdflib/Resource/" + sub);
  dir.Set("QX_DAT", dir.folder + "/dat");
  QuorPlugin_ResetProcessStateForTests();
  QuorSuite q{};
  QuorSuite_FillProcedures(&q);
  const std::string pdf = WritePdf(dir.folder);
  if (pdf.empty()) GTEST_SKIP() << "no Ghostscript";
  ASSERT_EQ(q.StartKernel(), 1);
  EXPECT_EQ(OpenAndPreview(q, pdf), 2);
}

}  // namespace
