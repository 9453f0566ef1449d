// The graphics kernel opened by the kernel plug-in in the command-line host: the first call of
// "QD Quor Suite" that needs it starts the colour management and the kernel with the
// acquisition bridge, so a native document that places a TIFF gets the image's size from the
// TIFF itself, read through the bridge inside the plug-in.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "model/ctdef.h"
#include "model/ctobj.h"
#include "document/grswrite.h"
#include "model/quor_docobj.h"
#include "document/settings.h"
#include "tcms_base.h"
#include "tiff_test_util.h"

#if defined(QX_HOSTSIM)

namespace fs = std::filesystem;

namespace {

class KernelJobInHost : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(QX_TEST_TMP_DIR);
    std::string t = std::string(QX_TEST_TMP_DIR) + "/kerneljobXXXXXX";
    folder = ::mkdtemp(t.data());
    common = folder + "/common";
    root = common + "/VelmoraLIVE/qx_data_cms_tarvel_v010";
    fs::create_directories(fs::path(root).parent_path());
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
    fs::create_directories(root + "/w/idb");
    fs::create_directories(folder + "/plug-ins");
    // The PDF library's resource folders, as an installation provides them.
    for (const char* sub : {"Cmap", "Font", "Unicode"})
      fs::create_directories(folder + "/dat/pdf/pdflib/Resource/" + sub);
    std::ofstream(folder + "/scene.json") << R"({"document": {"width": 612, "height": 792, "colorModel": "cmyk"}})";
    std::ofstream(folder + "/probe.txt") << "notify \"QX Kernel Probe\"\n";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  // A document whose one CT object places the image at (10, 20) mm. The definition is written
  // with sizes that are not the image's (100 x 100 mm): a reader that reads the image file
  // replaces them with the file's own.
  void WriteJob(const std::string& job, const std::string& image) {
    ASSERT_EQ(IO_kernel_open(root.c_str(), nullptr), 1);
    OBJ* doc = KRN_current_document();
    DOC_set_page_size(doc, 200, 200);
    OBJ* def = CTDEF_new();
    ASSERT_EQ(CTDEF_set_filename(def, image.c_str()), 1);
    CTDEF* d = CTDEF_of(def);
    d->resolution = 254000;
    d->vsize = d->unwarped_vsize = 1000000;
    d->hsize = d->unwarped_hsize = 1000000;
    d->rows = d->columns = 10;
    d->colour_mode = 4;
    d->storage_kind = 4;
    d->ref_y = 100;
    LWQ_TMatrix place;
    place.tx = 10;
    place.ty = 20;
    OBJ_insert_last(PAGE_current_layer(DOC_get_current_page(doc)), CTOBJ_new(&place, def));
    EXPECT_EQ(GRS_write_file(job.c_str(), nullptr), 1);
    IO_kernel_close();
    while (TCMS_IsInitialized()) TCMS_Exit();
  }

  std::string Host(const std::string& job, bool pdfResources = true, const std::string& variables = {}) {
    const std::string dat = pdfResources ? "QX_DAT='" + folder + "/dat' " : "QX_DAT= ";
    const std::string command = variables + dat + "QX_COMMON_DOCUMENTS='" + common + "' QX_KERNEL_PROBE_JOB='" + job +
                                "' '" + QX_HOSTSIM + "' run --plugin '" + QX_SETWELL_MODULE + "' --plugin '" +
                                QX_KERNEL_MODULE + "' --plugin '" + QX_KERNEL_PROBE + "' --folder 24=" + folder +
                                "/plug-ins --scene '" + folder + "/scene.json' --script '" + folder +
                                "/probe.txt' 2>&1";
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    status = ::pclose(pipe);
    return out;
  }

  std::string folder, common, root;
  int status = -1;
};

// The bounds line of the probe: result and x0, x1, y0, y1 in millimetres.
bool Bounds(const std::string& out, int& result, double r[4]) {
  const size_t at = out.find("probe job: bounds ");
  return at != std::string::npos && std::sscanf(out.c_str() + at, "probe job: bounds %d %lf %lf %lf %lf", &result,
                                                &r[0], &r[1], &r[2], &r[3]) == 5;
}

TEST_F(KernelJobInHost, APlacedTiffIsMeasuredThroughTheBridge) {
  // 300 pixels per inch: 150 x 60 pixels are 12.7 x 5.08 mm.
  const std::string image = folder + "/photo.tif";
  ASSERT_TRUE(tifftest::WriteTiff(image, tifftest::MakeImage(150, 60, 4, 8, 5, 3)));
  const std::string job = folder + "/job.grs";
  WriteJob(job, image);

  const std::string out = Host(job);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("probe job: level 5 started 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("probe job: start 1 started 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("probe job: open 1 loaded 1\n"), std::string::npos) << out;
  int result = 0;
  double r[4] = {};
  ASSERT_TRUE(Bounds(out, result, r)) << out;
  ASSERT_EQ(result, 1) << out;
  EXPECT_NEAR(r[0], 10, 0.01) << out;
  EXPECT_NEAR(r[1] - r[0], 12.7, 0.01) << out;
  EXPECT_NEAR(r[3] - r[2], 5.08, 0.01) << out;
}

// The kernel open hooks the cloud client's diagnostics: with a plug-in publishing the
// diagnostics suite the client logs at level 3, without one its level is left alone.
TEST_F(KernelJobInHost, TheKernelOpenHooksTheCloudClientsDiagnostics) {
  const std::string image = folder + "/photo.tif";
  ASSERT_TRUE(tifftest::WriteTiff(image, tifftest::MakeImage(8, 8, 4, 8, 5, 3)));
  const std::string job = folder + "/job.grs";
  WriteJob(job, image);
  struct Case {
    const char* variables;
    const char* level;
  };
  for (const Case c : {Case{"unset VELMORALIVE_DEBUG; QX_KERNEL_PROBE_DIAG=1 ", "3"},
                       Case{"unset VELMORALIVE_DEBUG; ", "unset"}, Case{"VELMORALIVE_DEBUG=1 ", "1"}}) {
    const std::string out = Host(job, true, c.variables);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_NE(out.find("probe job: start 1 started 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("probe job: cloud log level ") + c.level + "\n"), std::string::npos)
        << c.variables << out;
  }
}

// Without the PDF library's resources the kernel still opens (it opens no PDF jobs).
TEST_F(KernelJobInHost, AJobThatIsNoNativeDocumentIsNotOpened) {
  const std::string image = folder + "/photo.tif";
  ASSERT_TRUE(tifftest::WriteTiff(image, tifftest::MakeImage(8, 8, 4, 8, 5, 3)));
  const std::string out = Host(image, false);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("probe job: start 1 started 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("probe job: open 0 loaded 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("probe job: bounds 0 "), std::string::npos) << out;
}

// The road of the separation viewer in the host: the host document of 100 x 100 mm with a
// rectangle of CMYK 0, 100, 100, 0 (10 to 40 mm) and one of a spot (50 to 90 mm across, 50 to
// 80 mm down) loaded through "QD QuorODL Suite" by the kernel module, then each plate alone
// (the plates of the inks the job uses; the spot has no display colour until the host
// document's inks are taken into the load).
TEST_F(KernelJobInHost, TheHostDocumentIsLoadedAndItsPlatesRendered) {
  const double side = 100 * 72 / 25.4;
  auto y = [&](double mm) { return side - mm * 72 / 25.4; };
  auto x = [](double mm) { return mm * 72 / 25.4; };
  std::ofstream(folder + "/scene.json") << R"({"document": {"width": )" << side << R"(, "height": )" << side
                                        << R"(, "colorModel": "cmyk"},
  "customColors": [{"name": "Test Red 123", "cmyk": [0, 1, 1, 0], "spot": true}],
  "layers": [{"title": "Layer 1", "art": [
    {"kind": "path", "closed": true, "fill": {"cmyk": [0, 1, 1, 0]}, "points": [[)"
                                        << x(10) << ", " << y(10) << "], [" << x(40) << ", " << y(10) << "], [" << x(40)
                                        << ", " << y(40) << "], [" << x(10) << ", " << y(40) << R"(]]},
    {"kind": "path", "closed": true, "fill": {"spot": "Test Red 123", "tint": 1}, "points": [[)"
                                        << x(50) << ", " << y(50) << "], [" << x(90) << ", " << y(50) << "], [" << x(90)
                                        << ", " << y(80) << "], [" << x(50) << ", " << y(80) << "]]}]}]}";
  const std::string out = Host("", true, "QX_KERNEL_PROBE_LOAD=1 ");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("probe load: result 1 state 1 size 100.00 100.00 message \"\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("probe load: ink \"Magenta\" at 25,25 0 at 70,65 255 at 5,5 255\n"), std::string::npos) << out;
  EXPECT_NE(out.find("probe load: ink \"Yellow\" at 25,25 0 at 70,65 255 at 5,5 255\n"), std::string::npos) << out;
}

// The session of the loaded document follows the host's edits, undos and redos through the
// kernel module's notifiers.
TEST_F(KernelJobInHost, TheLoadedDocumentsSessionFollowsEditsAndUndos) {
  std::ofstream(folder + "/scene.json") << R"({"document": {"width": 283.46, "height": 283.46, "colorModel": "cmyk"},
  "layers": [{"title": "Layer 1", "art": [
    {"kind": "path", "closed": true, "fill": {"cmyk": [0, 1, 1, 0]},
     "points": [[28, 255], [113, 255], [113, 170], [28, 170]]}]}]})";
  // The change timer notices the edit.
  std::ofstream(folder + "/probe.txt")
      << "notify \"QX Kernel Probe\"\nchanged\ntimer 20\nnotify \"QX Kernel Probe\"\nundo\n"
      << "notify \"QX Kernel Probe\"\nredo\nnotify \"QX Kernel Probe\"\n";
  const std::string out = Host("", true, "QX_KERNEL_PROBE_LOAD=1 ");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("probe load: result 1 state 1 "), std::string::npos) << out;
  const size_t edited = out.find("probe state 2\n");
  ASSERT_NE(edited, std::string::npos) << out;
  const size_t undone = out.find("probe state 1\n", edited);
  ASSERT_NE(undone, std::string::npos) << out;
  EXPECT_NE(out.find("probe state 2\n", undone), std::string::npos) << out;
}

TEST_F(KernelJobInHost, WithoutColourDatabaseTheKernelDoesNotStart) {
  fs::remove_all(common);
  const std::string out = Host(folder + "/none.grs");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("probe job: start 0 started 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("probe job: open 0 loaded 1\n"), std::string::npos) << out;
}

}  // namespace

#endif
