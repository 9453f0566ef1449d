// The kernel plug-in loaded into the command-line host, one host process per case: it starts,
// publishes its suites, starts the colour management from the common-documents folder on the
// first suite call that needs it, and shuts down.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qxhost/document.h"
#include "qxhost/host.h"
#include "scene.h"

#if defined(QX_HOSTSIM)

namespace fs = std::filesystem;

namespace {

struct HostRun {
  int status = -1;
  std::string out;
};

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class KernelInHost : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(QX_TEST_TMP_DIR);
    std::string t = std::string(QX_TEST_TMP_DIR) + "/kernelXXXXXX";
    folder = ::mkdtemp(t.data());
    common = folder + "/common";
    fs::create_directories(common);
    fs::create_directories(folder + "/plug-ins");
    std::ofstream(folder + "/scene.json")
        << R"({"document": {"width": 612, "height": 792, "colorModel": "cmyk"}, "dictionary": {"AI12_SpotColorMode": 1}})";
    std::ofstream(folder + "/probe.txt") << "notify \"QX Kernel Probe\"\nnotify \"QX Kernel Probe\"\n";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  void InstallColourDatabase() {
    const std::string root = common + "/VelmoraLIVE/qx_data_cms_tarvel_v010";
    fs::create_directories(fs::path(root).parent_path());
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
    fs::create_directories(root + "/w/idb");
  }
  // extra: further arguments of hostsim (plug-ins after the probe, --dump-scene and so on).
  HostRun Host(const std::string& module, const std::string& colour, const std::string& environment = "",
               bool withPreferences = true, const std::string& extra = "") {
    const std::string preferences = withPreferences ? "--plugin '" + std::string(QX_SETWELL_MODULE) + "' " : "";
    const std::string command = environment + " QX_COMMON_DOCUMENTS='" + common + "' QX_KERNEL_PROBE_COLOUR='" +
                                colour + "' '" + QX_HOSTSIM + "' run " + preferences + "--plugin '" + module +
                                "' --plugin '" + QX_KERNEL_PROBE + "' " + extra + " --folder 24=" + folder +
                                "/plug-ins" + (withScene ? " --scene '" + folder + "/scene.json'" : std::string()) +
                                " --script '" + folder + "/probe.txt' 2>&1";
    HostRun r;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
    const int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
  std::string folder, common;
  bool withScene = true;  // false: the host runs without a document
};

// "QD ChannelMapping Suite" of the plug-in in the host: a raster's record, registered with its
// document on the first request and kept for the next; without the colour database the kernel
// cannot start and the suite says so.
TEST_F(KernelInHost, ChannelMappingRecordsOfTheDocument) {
  std::ofstream(folder + "/scene.json")
      << R"({"document": {"width": 612, "height": 792, "colorModel": "cmyk"}, "layers": [{"title": "L", "art": [)"
      << R"({"kind": "raster", "selected": true, "space": "cmyk", "width": 1, "height": 1, "pixels": "00ff0000"}]}]})";
  HostRun r = Host(QX_KERNEL_MODULE, "", "QX_KERNEL_PROBE_MAPPING=1");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Count(r.out, "probe mapping: code !CMS null 1"), 2u) << r.out;
  InstallColourDatabase();
  r = Host(QX_KERNEL_MODULE, "", "QX_KERNEL_PROBE_MAPPING=1");
  EXPECT_EQ(r.status, 0) << r.out;
  // Without the ink manager's "QD Ink Suite" channel discovery finds no channels.
  EXPECT_EQ(Count(r.out, "probe mapping: code 0 channels 0 embedded 1 same 1 art 1 null 1"), 2u) << r.out;
}

TEST_F(KernelInHost, WithoutColourDatabaseTheSuitesAnswerNothingAndTheAlertComesAtEveryAttempt) {
  const HostRun r = Host(QX_KERNEL_MODULE, "Alpha Coated 100");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("probe: cloud suite present"), std::string::npos) << r.out;
  EXPECT_EQ(Count(r.out, "probe \"Alpha Coated 100\": search 1 book \"\" ink \"\""), 2u) << r.out;
  EXPECT_EQ(Count(r.out, "probe books 0"), 2u) << r.out;
  // Every attempt tells the other plug-ins first, tries the lookup again and, failing, shows
  // the alert again: the user is told at each start that misses the data, not only the first.
  const size_t attempts = Count(r.out, "probe: before init");
  EXPECT_GE(attempts, 2u) << r.out;
  EXPECT_EQ(Count(r.out, "Missing CMS resources"), attempts) << r.out;
  EXPECT_NE(
      r.out.find("could not find the CMS resources at location " + common + "/VelmoraLIVE/qx_data_cms_tarvel_v010."),
      std::string::npos)
      << r.out;
}

// The kernel starts once per process and only forward: a plug-in that asks for it after the
// host's shut-down (its own shut-down comes after the kernel plug-in's) finds it closed, and
// nothing starts again: no second "about to start" to the other plug-ins, no second use of the
// colour management left behind.
TEST_F(KernelInHost, AfterTheHostsShutDownTheKernelDoesNotStartAgain) {
  InstallColourDatabase();
  const HostRun r = Host(QX_KERNEL_MODULE, "Magenta", "QX_KERNEL_PROBE_AFTER_SHUTDOWN=1");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Count(r.out, "probe: before init"), 1u) << r.out;
  const size_t after = r.out.find("probe after shutdown: started 0\n");
  ASSERT_NE(after, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("probe after shutdown: start 0 started 0\n", after), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("probe: before init", after), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Missing CMS resources"), std::string::npos) << r.out;
}

// Without the colour data the shut-down changes nothing of that either: the late call is not
// one more attempt, so it neither tells the other plug-ins nor shows the alert.
TEST_F(KernelInHost, AfterTheHostsShutDownAMissingDatabaseIsNotLookedForAgain) {
  const HostRun r = Host(QX_KERNEL_MODULE, "Alpha Coated 100", "QX_KERNEL_PROBE_AFTER_SHUTDOWN=1");
  EXPECT_EQ(r.status, 0) << r.out;
  const size_t after = r.out.find("probe after shutdown: start 0 started 0\n");
  ASSERT_NE(after, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("probe: before init", after), std::string::npos) << r.out;
  EXPECT_EQ(Count(r.out, "Missing CMS resources"), Count(r.out, "probe: before init")) << r.out;
}

TEST_F(KernelInHost, WithoutThePreferencesPlugInTheKernelDoesNotStart) {
  const HostRun r = Host(QX_KERNEL_MODULE, "Cyan", "", false);
  EXPECT_EQ(r.out.find("probe \"Cyan\": search"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("probe: cloud suite present"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("probe: notifier suite registration"), std::string::npos) << r.out;
}

// The exporter's notifier suite is published at construction and the built-in annotation
// modules (barcodes with their XMP block handler, text frames, blends with their XMP block
// handler, foreign art) have registered on it before any other plug-in: the probe's registration
// comes seventh, and eighth on its second call.
TEST_F(KernelInHost, TheExporterNotifierSuiteCarriesTheBuiltInModules) {
  const HostRun r = Host(QX_KERNEL_MODULE, "Cyan");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("probe: notifier suite registration 7\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("probe: notifier suite registration 8\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("probe: no notifier suite"), std::string::npos) << r.out;
}

TEST_F(KernelInHost, ProcessNamesNeedNoColourDatabase) {
  const HostRun r = Host(QX_KERNEL_MODULE, "Cyan");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("probe \"Cyan\": search 0 book \"process\" ink \"Cyan\""), std::string::npos) << r.out;
}

TEST_F(KernelInHost, TheColourDatabaseStartsOnFirstUseAndAnUnknownNameIsNotFound) {
  InstallColourDatabase();
  const HostRun r = Host(QX_KERNEL_MODULE, "No Such Colour 999");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Missing CMS resources"), std::string::npos) << r.out;
  EXPECT_EQ(Count(r.out, "probe \"No Such Colour 999\": not found"), 2u) << r.out;
  EXPECT_EQ(r.out.find("record \"No Such Colour 999\""), std::string::npos) << r.out;
  EXPECT_EQ(Count(r.out, "probe: before init"), 1u) << r.out;
  const std::string root = common + "/VelmoraLIVE/qx_data_cms_tarvel_v010";
  EXPECT_NE(r.out.find("probe QD_CMS=" + root + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("probe QX_DATA_CMS_V010=" + root + "\n"), std::string::npos) << r.out;
}

TEST_F(KernelInHost, APresetColourManagementVariableKeepsItsValue) {
  InstallColourDatabase();
  const HostRun r = Host(QX_KERNEL_MODULE, "Magenta", "QD_CMS=/preset QX_DATA_CMS_V010=/old");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("probe QD_CMS=/preset\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("probe QX_DATA_CMS_V010=" + common + "/VelmoraLIVE/qx_data_cms_tarvel_v010\n"),
            std::string::npos)
      << r.out;
}

// Without the diagnostics suite the diagnostic lines are dropped, whatever DEBUG_PRINT says (it
// switches the kernel's own debug output only).
TEST_F(KernelInHost, WithoutTheDiagnosticsSuiteTheDiagnosticLinesAreDropped) {
  InstallColourDatabase();
  for (const char* environment :
       {"", "DEBUG_PRINT=", "DEBUG_PRINT=0", "DEBUG_PRINT=07", "DEBUG_PRINT=1", "DEBUG_PRINT=yes"}) {
    const HostRun r = Host(QX_KERNEL_MODULE, "Yellow", environment);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("probe QX_DATA_CMS_V010="), std::string::npos) << environment << "\n" << r.out;
    EXPECT_EQ(r.out.find("Using local qx_data_cms and qx_data_fonts folders"), std::string::npos) << environment << "\n"
                                                                                                  << r.out;
  }
}

TEST_F(KernelInHost, DiagnosticLinesGoToTheDiagnosticsSuiteWhenAPlugInPublishesIt) {
  InstallColourDatabase();
  const HostRun r = Host(QX_KERNEL_MODULE, "Yellow", "DEBUG_PRINT=1 QX_KERNEL_PROBE_DIAG=1");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Count(r.out, "diag QuorKernelQD INFO: Using local qx_data_cms and qx_data_fonts folders"), 1u) << r.out;
  EXPECT_EQ(Count(r.out, "QuorKernelQD INFO: Using local"), 1u) << r.out;  // not also on the debug output
}

TEST_F(KernelInHost, TheVariantForTheEarlierHostRefusesThisHost) {
  const HostRun r = Host(QX_KERNEL_MODULE_WAI18R, "Cyan");
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_EQ(r.out.find("probe: cloud suite present"), std::string::npos) << r.out;
}

// Channel mapping through the command-line host with the preferences, kernel and ink manager
// plug-ins: the scene holds a CMYK raster with a spot channel (overprinting), a path in the
// target spot and a placed PSD with a spot channel. The probe converts one ink to another through "QD Ink Suite".
class MappingInHost : public KernelInHost {
 protected:
  // The host with the ink manager, whose widgets leave Qt's offscreen screen behind (suppressed).
  HostRun WithInks(const std::string& environment, const std::string& extra = "") {
    return Host(QX_KERNEL_MODULE, "",
                ::qx_test::Join("LSAN_OPTIONS=suppressions=", KERNELPLUGIN_LSAN_SUPPRESSIONS, " ") + environment, true,
                "--plugin '" + std::string(QX_TINTDESK_MODULE) + "' " + extra);
  }
  void SetUp() override {
    KernelInHost::SetUp();
    InstallColourDatabase();
    const std::string ps = folder + "/spot.ps", pdf = folder + "/spot.pdf";
    std::ofstream(ps) << "%!PS\n<< /PageSize [36 36] >> setpagedevice\n"
                         "[/Separation (Gold) /DeviceCMYK {dup 0 mul exch dup 0.3 mul exch dup 0.9 mul exch 0 mul}] "
                         "setcolorspace 0.5 setcolor 5 5 20 20 rectfill\nshowpage\n";
    ASSERT_EQ(std::system(("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o '" + pdf + "' '" + ps +
                           "' >/dev/null 2>&1 && mutool draw -q -r 18 -c cmyk -O 2 -o '" + folder + "/spot.psd' '" +
                           pdf + "' >/dev/null 2>&1")
                              .c_str()),
              0);
    // Channel c of pixel p holds 20 * c + 100 * p + 5.
    std::string pixels;
    for (int p = 0; p < 2; ++p)
      for (int c = 0; c < 5; ++c) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", 20 * c + 100 * p + 5);
        pixels += hex;
      }
    std::ofstream(folder + "/scene.json")
        << R"({"document": {"width": 612, "height": 792, "colorModel": "cmyk"},
  "customColors": [{"name": "Gold", "cmyk": [0, 0.3, 0.9, 0], "spot": true},
                   {"name": "Ruby", "cmyk": [0, 0.9, 0.6, 0.1], "spot": true}],
  "swatches": [{"name": "Ruby", "color": {"spot": "Ruby", "tint": 0}}],
  "layers": [{"title": "L", "art": [
    {"kind": "raster", "space": "nchannel", "width": 2, "height": 1, "overprint": true, "pixels": ")"
        << pixels << R"(", "colorants": ["Cyan", "Magenta", "Yellow", "Black", "Gold"]},
    {"kind": "path", "points": [[0, 0], [10, 0], [10, 10]], "closed": true, "fill": {"spot": "Ruby", "tint": 0}},
    {"kind": "placed", "file": ")"
        << folder << R"(/spot.psd", "bounds": [100, 136, 136, 100]}]}]})";
    std::ofstream(folder + "/probe.txt") << "notify \"QX Kernel Probe\"\n";
  }
  // Converts an ink to another; the scene after the run, loaded into this process's host.
  qxhost::Document* Convert(const std::string& pair, const std::string& hostOptions = "") {
    const HostRun r =
        WithInks("QX_KERNEL_PROBE_CONVERT='" + pair + "'", "--dump-scene '" + folder + "/after.json' " + hostOptions);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("probe convert: list 0 source 0 target 0"), std::string::npos) << r.out;
    std::string error;
    qxhost::Document* d = qxhost::scene::loadScene(qxhost::Host::instance(), folder + "/after.json", error);
    EXPECT_NE(d, nullptr) << error;
    return d;
  }
  static std::vector<const qxhost::Art*> Kinds(const qxhost::Art& group, ASInt16 type) {
    std::vector<const qxhost::Art*> out;
    for (const qxhost::Art* a : group.children) {
      if (a->type == type) out.push_back(a);
      if (a->type == kGroupArt)
        for (const qxhost::Art* c : Kinds(*a, type)) out.push_back(c);
    }
    return out;
  }
  // The value of a named channel at a pixel, -1 when the raster has no such channel.
  static int Sample(const qxhost::Art& a, const std::string& channel, int pixel) {
    const auto at = std::find(a.colorants.begin(), a.colorants.end(), channel);
    if (at == a.colorants.end() || a.colorants.empty()) return -1;
    const size_t n = a.colorants.size(), c = static_cast<size_t>(at - a.colorants.begin());
    const size_t i = static_cast<size_t>(pixel) * n + c;
    return i < a.pixels.size() ? a.pixels[i] : -1;
  }
};

TEST_F(MappingInHost, MagentaToASpotMovesThePlaneAndKeepsTheRest) {
  qxhost::Document* d = Convert("Process Magenta>Ruby");
  ASSERT_NE(d, nullptr);
  const qxhost::Art& group = *d->layers.front()->group;
  const std::vector<const qxhost::Art*> rasters = Kinds(group, kRasterArt);
  ASSERT_EQ(rasters.size(), 1u) << "the old image is gone";
  const qxhost::Art& a = *rasters[0];
  for (int p = 0; p < 2; ++p) EXPECT_EQ(Sample(a, "Magenta", p), 0) << "the Magenta plane is empty, pixel " << p;
  const char* const names[] = {"Cyan", "Ruby", "Yellow", "Black", "Gold"};
  for (int c = 0; c < 5; ++c)
    for (int p = 0; p < 2; ++p) EXPECT_EQ(Sample(a, names[c], p), 20 * c + 100 * p + 5) << names[c] << " " << p;
  EXPECT_TRUE(a.overprint);
  const std::vector<const qxhost::Art*> placed = Kinds(group, kPlacedArt);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0]->file, folder + "/spot.psd");
  qxhost::Host::instance().closeDocument(*d);
}

// The same conversion in a host that runs out of memory while filling raster art: the image
// stays as it was.
TEST_F(MappingInHost, AHostFailingWhileWritingRasterLeavesTheImage) {
  qxhost::Document* d = Convert("Process Magenta>Ruby", "--fail-raster-tiles-after 0");
  ASSERT_NE(d, nullptr);
  const std::vector<const qxhost::Art*> rasters = Kinds(*d->layers.front()->group, kRasterArt);
  ASSERT_EQ(rasters.size(), 1u);
  const qxhost::Art& a = *rasters[0];
  EXPECT_EQ(a.colorants, (std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black", "Gold"}));
  for (int c = 0; c < 5; ++c)
    for (int p = 0; p < 2; ++p) EXPECT_EQ(Sample(a, a.colorants[size_t(c)], p), 20 * c + 100 * p + 5);
  qxhost::Host::instance().closeDocument(*d);
}

// The raster's record applied as it was read (each channel to its own ink): the image is
// rendered again with the same planes.
TEST_F(MappingInHost, AnIdentityMappingLeavesThePixels) {
  std::string scene;
  {
    std::ifstream in(folder + "/scene.json");
    scene.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t at = scene.find("\"overprint\": true");
  ASSERT_NE(at, std::string::npos);
  scene.insert(at, "\"selected\": true, ");
  std::ofstream(folder + "/scene.json") << scene;
  const HostRun r = WithInks("QX_KERNEL_PROBE_APPLY=1", "--dump-scene '" + folder + "/after.json'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("probe apply: code 0 channels 5 mapped 1 replaced 1"), std::string::npos) << r.out;
  std::string error;
  qxhost::Document* d = qxhost::scene::loadScene(qxhost::Host::instance(), folder + "/after.json", error);
  ASSERT_NE(d, nullptr) << error;
  const std::vector<const qxhost::Art*> rasters = Kinds(*d->layers.front()->group, kRasterArt);
  ASSERT_EQ(rasters.size(), 1u);
  const char* const names[] = {"Cyan", "Magenta", "Yellow", "Black", "Gold"};
  for (int c = 0; c < 5; ++c)
    for (int p = 0; p < 2; ++p)
      EXPECT_EQ(Sample(*rasters[0], names[c], p), 20 * c + 100 * p + 5) << names[c] << " " << p;
  EXPECT_TRUE(rasters[0]->overprint);
  qxhost::Host::instance().closeDocument(*d);
}

// The record applied with the Magenta channel at half its tint: the Magenta plane is the old
// one times the tint (within a unit), every other plane and the overprint as they were.
TEST_F(MappingInHost, ATintIsMultipliedIntoItsPlane) {
  std::string scene;
  {
    std::ifstream in(folder + "/scene.json");
    scene.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t at = scene.find("\"overprint\": true");
  ASSERT_NE(at, std::string::npos);
  scene.insert(at, "\"selected\": true, ");
  std::ofstream(folder + "/scene.json") << scene;
  const HostRun r =
      WithInks("QX_KERNEL_PROBE_APPLY=1 QX_KERNEL_PROBE_TINT=1:0.5", "--dump-scene '" + folder + "/after.json'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("probe apply: code 0 channels 5 mapped 1 replaced 1"), std::string::npos) << r.out;
  std::string error;
  qxhost::Document* d = qxhost::scene::loadScene(qxhost::Host::instance(), folder + "/after.json", error);
  ASSERT_NE(d, nullptr) << error;
  const std::vector<const qxhost::Art*> rasters = Kinds(*d->layers.front()->group, kRasterArt);
  ASSERT_EQ(rasters.size(), 1u);
  const char* const names[] = {"Cyan", "Magenta", "Yellow", "Black", "Gold"};
  for (int c = 0; c < 5; ++c)
    for (int p = 0; p < 2; ++p) {
      const int old = 20 * c + 100 * p + 5;
      const double want = c == 1 ? old * 0.5 : old;
      EXPECT_NEAR(Sample(*rasters[0], names[c], p), want, c == 1 ? 1.0 : 0.0) << names[c] << " " << p;
    }
  EXPECT_TRUE(rasters[0]->overprint);
  qxhost::Host::instance().closeDocument(*d);
}

// The suite's answers: a null image, no document, and a selected 1-bit image.
TEST_F(MappingInHost, ResultCodes) {
  struct Case {
    bool scene;
    const char* raster;  // the selected raster of the scene
    const char* answer;  // of the selected image (or a stand-in handle)
  };
  const Case cases[] = {
      {false, nullptr, "probe codes image: get NDoc set NDoc remove !DOC"},
      {true,
       R"({"kind": "raster", "selected": true, "space": "gray", "bits": 1, "width": 8, "height": 1, "pixels": "a5"})",
       "probe codes image: get 1BIT set 1BIT remove 0"},
      {true, R"({"kind": "raster", "selected": true, "space": "cmyk", "width": 1, "height": 1, "pixels": "00ff0000"})",
       "probe codes image: get 0 set 0 remove 0"},
  };
  for (const Case& c : cases) {
    withScene = c.scene;
    if (c.raster)
      std::ofstream(folder + "/scene.json")
          << R"({"document": {"width": 612, "height": 792, "colorModel": "cmyk"}, "layers": [{"title": "L", "art": [)"
          << c.raster << "]}]}";
    const HostRun r = WithInks("QX_KERNEL_PROBE_CODES=1");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("probe codes null: get PARM set PARM remove PARM"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.answer), std::string::npos) << c.answer << "\n" << r.out;
  }
}

// Records belong to their document: the same record on each request while the document stays
// current, also after a change; another document opened gets its own.
TEST_F(MappingInHost, RecordsPerDocumentThroughTheNotifiers) {
  const std::string raster =
      R"({"document": {"width": 612, "height": 792, "colorModel": "cmyk"}, "layers": [{"title": "L", "art": [)"
      R"({"kind": "raster", "selected": true, "space": "cmyk", "width": 1, "height": 1, "pixels": "00ff0000"}]}]})";
  std::ofstream(folder + "/scene.json") << raster;
  std::ofstream(folder + "/other.json") << raster;
  std::ofstream(folder + "/probe.txt") << "notify \"QX Kernel Probe\"\nchanged\nnotify \"QX Kernel Probe\"\nopen "
                                       << folder << "/other.json\nnotify \"QX Kernel Probe\"\nchanged\n"
                                       << "notify \"QX Kernel Probe\"\n";
  const HostRun r = WithInks("QX_KERNEL_PROBE_RECORDS=1");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Count(r.out, "probe record: code 0 record 0\n"), 2u) << r.out;
  EXPECT_EQ(Count(r.out, "probe record: code 0 record 1\n"), 2u) << r.out;
}

}  // namespace

#endif
