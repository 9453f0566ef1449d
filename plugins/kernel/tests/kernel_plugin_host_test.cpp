// The kernel plug-in loaded into the command-line host, one host process per case: it starts,
// publishes its suites, starts the colour management from the common-documents folder on the
// first suite call that needs it, and shuts down.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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
  HostRun Host(const std::string& module, const std::string& colour, const std::string& environment = "",
               bool withPreferences = true) {
    const std::string preferences = withPreferences ? "--plugin '" + std::string(QX_SETWELL_MODULE) + "' " : "";
    const std::string command = environment + " QX_COMMON_DOCUMENTS='" + common + "' QX_KERNEL_PROBE_COLOUR='" +
                                colour + "' '" + QX_HOSTSIM + "' run " + preferences + "--plugin '" + module +
                                "' --plugin '" + QX_KERNEL_PROBE + "' --folder 24=" + folder + "/plug-ins --scene '" +
                                folder + "/scene.json' --script '" + folder + "/probe.txt' 2>&1";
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

TEST_F(KernelInHost, WithoutColourDatabaseTheSuitesAnswerNothingAndTheAlertComesOnce) {
  const HostRun r = Host(QX_KERNEL_MODULE, "Alpha Coated 100");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("probe: cloud suite present"), std::string::npos) << r.out;
  EXPECT_EQ(Count(r.out, "probe \"Alpha Coated 100\": search 1 book \"\" ink \"\""), 2u) << r.out;
  EXPECT_EQ(Count(r.out, "probe books 0"), 2u) << r.out;
  EXPECT_EQ(Count(r.out, "Missing CMS resources"), 1u) << r.out;
  // Every attempt tells the other plug-ins first; the lookup is tried again on each call.
  EXPECT_GE(Count(r.out, "probe: before init"), 2u) << r.out;
  EXPECT_NE(
      r.out.find("could not find the CMS resources at location " + common + "/VelmoraLIVE/qx_data_cms_tarvel_v010."),
      std::string::npos)
      << r.out;
}

TEST_F(KernelInHost, WithoutThePreferencesPlugInTheKernelDoesNotStart) {
  const HostRun r = Host(QX_KERNEL_MODULE, "Cyan", "", false);
  EXPECT_EQ(r.out.find("probe \"Cyan\": search"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("probe: cloud suite present"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("probe: notifier suite registration"), std::string::npos) << r.out;
}

// The exporter's notifier suite is published at construction and the built-in annotation
// modules (text frames, blends with their XMP block handler, foreign art) have registered on it
// before any other plug-in: the probe's registration comes fifth, and sixth on its second call.
TEST_F(KernelInHost, TheExporterNotifierSuiteCarriesTheBuiltInModules) {
  const HostRun r = Host(QX_KERNEL_MODULE, "Cyan");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("probe: notifier suite registration 5\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("probe: notifier suite registration 6\n"), std::string::npos) << r.out;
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

TEST_F(KernelInHost, DebugPrintSwitchesTheDiagnosticLines) {
  InstallColourDatabase();
  struct Case {
    const char* environment;
    bool printed;
  };
  for (const Case& c : {Case{"", false}, Case{"DEBUG_PRINT=", false}, Case{"DEBUG_PRINT=0", false},
                        Case{"DEBUG_PRINT=07", false}, Case{"DEBUG_PRINT=1", true}, Case{"DEBUG_PRINT=yes", true}}) {
    const HostRun r = Host(QX_KERNEL_MODULE, "Yellow", c.environment);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("QuorKernelQD INFO: Using local qx_data_cms and qx_data_fonts folders") != std::string::npos,
              c.printed)
        << c.environment << "\n"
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

}  // namespace

#endif
