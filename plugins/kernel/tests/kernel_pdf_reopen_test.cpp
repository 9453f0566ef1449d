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
#include "QuorPreview.h"
#include "QuorSuite.h"
#include "model/object.h"
#include "model/quor_docobj.h"
#include "tools/renderpool.h"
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
    // The plug-in's shut-down closes the kernel for the process; the next round is the next
    // process.
    QuorPlugin_ShutdownKernel();
    EXPECT_EQ(q.StartKernel(), 0);
    QuorPlugin_ResetProcessStateForTests();
    EXPECT_FALSE(QuorPlugin_IsKernelStarted());
  }
}

// A page of an axial and a radial shading in CMYK under transparent fills (multiply and
// constant alpha), as the road-2 benchmark's shading page (Ghostscript's pdfwrite); empty
// without Ghostscript.
std::string WriteShadingPdf(const std::string& folder) {
  const std::string ps = folder + "/shadings.ps", pdf = folder + "/shadings.pdf";
  std::ofstream(ps)
      << "%!PS\n<< /PageSize [288 288] >> setpagedevice\n"
      << "gsave << /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [20 20 260 20] /Extend [true true]\n"
      << " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0 0] /C1 [0 0.8 0.6 0.1] /N 1 >> >>\n"
      << " 20 20 240 100 rectclip shfill grestore\n"
      << "gsave << /ShadingType 3 /ColorSpace /DeviceCMYK /Coords [140 200 5 140 200 75] /Extend [false true]\n"
      << " /Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 1 0] /C1 [0.2 0.9 0 0.3] /N 1 >> >>\n"
      << " 20 140 240 120 rectclip shfill grestore\n"
      << "/Multiply .setblendmode 0.5 .setfillconstantalpha\n"
      << "0.7 0 0 0 setcmykcolor 50 50 100 150 rectfill 0 0.7 0 0 setcmykcolor 100 75 100 150 rectfill\n"
      << "/Normal .setblendmode 0.6 .setfillconstantalpha 0 0 0.8 0.2 setcmykcolor 75 125 125 50 rectfill\n"
      << "showpage\n";
  const std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -dALLOWPSTRANSPARENCY -sDEVICE=pdfwrite -sOutputFile='" +
                              pdf + "' '" + ps + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 ? pdf : std::string();
}

// Opens the PDF as the job and renders each of its inks alone, as the preview does; every
// plate's pixels, one after another.
std::vector<ASUInt32> Plates(const QuorSuite& q, const std::string& pdf, int width, int height, int mode = 1) {
  std::vector<ASUInt32> all;
  EXPECT_EQ(q.ResetJob(), 1);
  EXPECT_GE(q.OpenJob(pdf.c_str()), 1);
  double h = 0, w = 0;
  EXPECT_EQ(q.GetJobSize(&h, &w), 1);
  std::vector<ASUInt32> pixels(size_t(width) * height);
  std::vector<QuorInkRecord> inks(64);
  inks.resize(size_t(std::max(0, q.GetInks(int(inks.size()), inks.data()))));
  EXPECT_GE(inks.size(), 4u);
  q.SetPreviewMode(mode);
  const QuorDocRect view{0, w, 0, h};
  if (mode != 1) {
    // The composite of every ink.
    for (auto& ink : inks) ink.visible = 1;
    q.SetInkVisibility(int(inks.size()), inks.data());
    EXPECT_EQ(q.RenderArea(0, height, 0, width, &view, pixels.data()), 1);
    return pixels;
  }
  for (size_t i = 0; i < inks.size(); ++i) {
    for (size_t k = 0; k < inks.size(); ++k) inks[k].visible = k == i;
    q.SetInkVisibility(int(inks.size()), inks.data());
    EXPECT_EQ(q.RenderArea(0, height, 0, width, &view, pixels.data()), 1);
    all.insert(all.end(), pixels.begin(), pixels.end());
  }
  return all;
}

// Every render of the same page in one process gives the same plates (nothing a render leaves
// behind changes the next), with and without anti-aliasing, at a second size and in colour
// between two renders, on one thread and with the render pool's threads.
TEST_F(KernelPdfReopen, EveryRenderOfTheShadingPageGivesTheSamePlates) {
  const std::string pdf = WriteShadingPdf(dir.folder);
  if (pdf.empty()) GTEST_SKIP() << "no Ghostscript";
  ASSERT_EQ(q.StartKernel(), 1);
  struct Threads {
    ~Threads() { RENDERPOOL_set_threads(0); }
  } restore;
  for (const int threads : {1, 0})
    for (const int aa : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "threads " << threads << ", antialiasing " << aa);
      RENDERPOOL_set_threads(threads);
      q.SetAntialiasingMode(aa);
      const std::vector<ASUInt32> first = Plates(q, pdf, 200, 200);
      bool inked = false;
      for (ASUInt32 p : first) inked = inked || (p & 0xFF) < 250;
      EXPECT_TRUE(inked);
      for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The second round renders the page at another size, and in colour, in between.
        if (round == 1) {
          EXPECT_EQ(Plates(q, pdf, 317, 283).size(), size_t(317) * 283 * first.size() / (200 * 200));
          Plates(q, pdf, 200, 200, 0);
        }
        const std::vector<ASUInt32> again = Plates(q, pdf, 200, 200);
        ASSERT_EQ(again.size(), first.size());
        size_t differing = 0;
        for (size_t i = 0; i < first.size(); ++i) differing += first[i] != again[i];
        EXPECT_EQ(differing, 0u);
      }
      // The composite too is the same at every render.
      const std::vector<ASUInt32> colour = Plates(q, pdf, 200, 200, 0);
      Plates(q, pdf, 317, 283);
      EXPECT_EQ(Plates(q, pdf, 200, 200, 0), colour);
    }
  QuorPlugin_ShutdownKernel();
}

// A page of process and spot inks: a spot rectangle overprinting cyan, a shading, fills
// blending in multiply and in the non-separable colour mode (which mixes every process ink)
// (Ghostscript's pdfwrite); empty without Ghostscript.
std::string WriteMixedPdf(const std::string& folder) {
  const std::string ps = folder + "/mixed.ps", pdf = folder + "/mixed.pdf";
  std::ofstream(ps)
      << "%!PS\n<< /PageSize [216 216] >> setpagedevice\n"
      << "/Spot [/Separation (Plane Spot 7) /DeviceCMYK {dup 0.2 mul exch 0 exch dup 0.6 mul exch 0}] def\n"
      << "1 0 0 0 setcmykcolor 10 10 120 60 rectfill\n"
      << "true setoverprint Spot setcolorspace 0.8 setcolor 60 30 100 80 rectfill false setoverprint\n"
      << "gsave 20 120 180 80 rectclip << /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [20 0 200 0]\n"
      << " /Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0.5 0] /N 1 >> >> shfill grestore\n"
      << "/Multiply .setblendmode 0.5 .setfillconstantalpha 0 0.7 0 0 setcmykcolor 40 40 80 140 rectfill\n"
      << "/Color .setblendmode 0.8 .setfillconstantalpha 0.3 0 0.9 0.1 setcmykcolor 110 90 90 90 rectfill\n"
      << "showpage\n";
  const std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -dALLOWPSTRANSPARENCY -sDEVICE=pdfwrite -sOutputFile='" +
                              pdf + "' '" + ps + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 ? pdf : std::string();
}

// Every plate of the open job (one ink visible at a time, mode 1), then the colour preview and
// the total area coverage with every ink visible, each drawn in bands of the given rows (all
// pictures of one band before the next band, as a host drawing its pictures side by side does);
// the pictures' pixels one after another.
std::vector<ASUInt32> Pictures(const QuorSuite& q, int width, int height, int rows) {
  double h = 0, w = 0;
  EXPECT_EQ(q.GetJobSize(&h, &w), 1);
  std::vector<QuorInkRecord> inks(64);
  inks.resize(size_t(std::max(0, q.GetInks(int(inks.size()), inks.data()))));
  EXPECT_GE(inks.size(), 5u);
  const QuorDocRect view{0, w, 0, h};
  const size_t pictures = inks.size() + 2, size = size_t(width) * size_t(height);
  std::vector<ASUInt32> all(pictures * size);
  for (int top = 0; top < height; top += rows) {
    const int end = std::min(height, top + rows);
    for (size_t i = 0; i < pictures; ++i) {
      for (size_t k = 0; k < inks.size(); ++k) inks[k].visible = i >= inks.size() || k == i;
      q.SetInkVisibility(int(inks.size()), inks.data());
      q.SetPreviewMode(i < inks.size() ? 1 : i == inks.size() ? 0 : 3);
      EXPECT_EQ(
          QuorSuite_RenderAreaRows(0, height, 0, width, &view, top, end, all.data() + i * size + size_t(top) * width),
          1);
    }
  }
  return all;
}

size_t Differing(const std::vector<ASUInt32>& a, const std::vector<ASUInt32>& b) {
  EXPECT_EQ(a.size(), b.size());
  size_t n = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
  return n;
}

OBJ* FirstLeaf(OBJ* o) {
  for (OBJ* c = OBJ_first_child(o); c; c = c->next) {
    if (!OBJ_first_child(c)) return c;
    if (OBJ* leaf = FirstLeaf(c)) return leaf;
  }
  return nullptr;
}

// The plates of one area come from one render of every separation, kept for the other plates
// and the colour preview of the area: they are the pictures each plate's own render gives, at
// both anti-aliasing levels and in bands; an edit of the document is drawn at once.
TEST_F(KernelPdfReopen, ThePlatesOfAnAreaComeFromOneRenderAndAreThePlatesOfTheirOwnRenders) {
  const std::string pdf = WriteMixedPdf(dir.folder);
  if (pdf.empty()) GTEST_SKIP() << "no Ghostscript";
  ASSERT_EQ(q.StartKernel(), 1);
  ASSERT_EQ(q.ResetJob(), 1);
  ASSERT_GE(q.OpenJob(pdf.c_str()), 1);
  q.SetTacMax(150);
  for (const int aa : {0, 2}) {
    // Bands of 50 rows end with one of 20; of 70 rows, with a smaller one of 50 drawn into the
    // planes' buffer of the first.
    for (const int rows : {120, 50, 70}) {
      SCOPED_TRACE(testing::Message() << "anti-aliasing " << aa << ", bands of " << rows << " rows");
      q.SetAntialiasingMode(aa);
      QuorPreview_KeepPlanes(false);
      const int64_t before = QuorPreview_PlaneRenders();
      const std::vector<ASUInt32> own = Pictures(q, 120, 120, rows);
      EXPECT_EQ(QuorPreview_PlaneRenders(), before);
      QuorPreview_KeepPlanes(true);
      const std::vector<ASUInt32> kept = Pictures(q, 120, 120, rows);
      EXPECT_EQ(QuorPreview_PlaneRenders(), before + (120 + rows - 1) / rows);
      EXPECT_EQ(Differing(own, kept), 0u);
      bool inked = false;
      for (ASUInt32 p : own) inked = inked || (p & 0xFF) < 200;
      EXPECT_TRUE(inked);
    }
  }
  // An object moved: the kept planes are not the page's any more.
  const std::vector<ASUInt32> before = Pictures(q, 120, 120, 120);
  OBJ* leaf = FirstLeaf(KRN_current_document());
  ASSERT_NE(leaf, nullptr);
  LWQ_TMatrix shift{};
  shift.a = shift.d = 1;
  shift.tx = 15;
  shift.ty = -10;
  OBJ_transform(leaf, &shift);
  const std::vector<ASUInt32> moved = Pictures(q, 120, 120, 120);
  QuorPreview_KeepPlanes(false);
  const std::vector<ASUInt32> fresh = Pictures(q, 120, 120, 120);
  QuorPreview_KeepPlanes(true);
  EXPECT_GT(Differing(before, fresh), 0u);
  EXPECT_EQ(Differing(moved, fresh), 0u);
  QuorPlugin_ShutdownKernel();
}

// The host's object, made before the kernel starts, closes the kernel when the process ends.
struct ClosesTheKernelAtExit {
  ~ClosesTheKernelAtExit() {
    if (QuorPlugin_IsKernelStarted()) QuorPlugin_ShutdownKernel();
  }
};

// No fixture: nothing closes the kernel before the process ends.
// The test's folder goes after the kernel's close at exit (made before the closer, so destroyed
// after it).
struct RemovesTheFolderAtExit {
  std::string folder;
  ~RemovesTheFolderAtExit() {
    std::error_code ec;
    if (!folder.empty()) fs::remove_all(folder, ec);
  }
};

TEST(KernelPdfExit, AHostThatClosesTheKernelFromAStaticDestructorAfterAPdfJobDoesNotCrash) {
  static RemovesTheFolderAtExit remover;
  static ClosesTheKernelAtExit closer;
  (void)closer;
  KernelPluginTestFolder dir;
  dir.Make("pdfexit");
  remover.folder = dir.folder;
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
