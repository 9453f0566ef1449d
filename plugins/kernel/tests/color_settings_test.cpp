// The profile-name map of the host's colour settings: descriptions of real ICC profiles read as
// lcms2 reads them, damaged profiles refused, and profiles found in a folder by file name and
// by description.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "QuorColorSettings.h"
#include "QuorPlugin.h"
#include "kernel_plugin_test_folder.h"
#include "reuse/rdb.h"
#include "tools/cocosfm.h"
#include "qxhost/host.h"
#include "zrw_suites.h"

namespace fs = std::filesystem;

namespace {

std::vector<unsigned char> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string PeerDescription(const std::string& path) {
  cmsHPROFILE p = cmsOpenProfileFromFile(path.c_str(), "r");
  if (!p) return "?";
  char text[512] = {};
  cmsGetProfileInfoASCII(p, cmsInfoDescription, "en", "US", text, sizeof text);
  cmsCloseProfile(p);
  return text;
}

void Put32(std::vector<unsigned char>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

const char* const kProfiles[] = {
    "/usr/share/color/icc/sRGB.icc",  // v2 text description
    "/usr/share/color/icc/Gray.icc",
    "/usr/share/color/icc/ITULab.icc",
    "/usr/share/color/icc/colord/sRGB.icc",  // v4 multi-localised text
    "/usr/share/color/icc/colord/AdobeRGB1998.icc",
    // Only profiles of the packages scripts/setup-deps installs: every machine reads the same.
};

TEST(ColorSettings, ProfileDescriptionsAsTheColourManagementPeerReadsThem) {
  int read = 0;
  for (const char* path : kProfiles) {
    ASSERT_TRUE(fs::exists(path)) << path << " is installed by scripts/setup-deps";
    const std::vector<unsigned char> data = Slurp(path);
    const std::string ours = QuorPlugin_ProfileDescription(data.data(), data.size());
    EXPECT_FALSE(ours.empty()) << path;
    EXPECT_EQ(ours, PeerDescription(path)) << path;
    ++read;
  }
  EXPECT_GE(read, 3) << "the profiles of icc-profiles-free and colord-data are installed";
}

TEST(ColorSettings, DamagedProfilesGiveNoDescription) {
  const std::vector<unsigned char> good = Slurp("/usr/share/color/icc/sRGB.icc");
  ASSERT_GT(good.size(), 200u);
  struct Case {
    const char* what;
    void (*damage)(std::vector<unsigned char>&);
  };
  const Case cases[] = {
      {"cut inside the header", [](std::vector<unsigned char>& b) { b.resize(100); }},
      {"no signature", [](std::vector<unsigned char>& b) { b[36] = 'x'; }},
      {"tag count past the end", [](std::vector<unsigned char>& b) { Put32(b, 128, 0x7fffffff); }},
      {"every tag offset past the end",
       [](std::vector<unsigned char>& b) {
         const uint32_t n = uint32_t(b[128]) << 24 | uint32_t(b[129]) << 16 | uint32_t(b[130]) << 8 | b[131];
         for (uint32_t i = 0; i < n; ++i) Put32(b, 132 + 12 * i + 4, 0xfffffff0u);
       }},
      {"every tag length past the end",
       [](std::vector<unsigned char>& b) {
         const uint32_t n = uint32_t(b[128]) << 24 | uint32_t(b[129]) << 16 | uint32_t(b[130]) << 8 | b[131];
         for (uint32_t i = 0; i < n; ++i) Put32(b, 132 + 12 * i + 8, 0x7fffffff);
       }},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> b = good;
    c.damage(b);
    EXPECT_EQ(QuorPlugin_ProfileDescription(b.data(), b.size()), "") << c.what;
  }
  EXPECT_EQ(QuorPlugin_ProfileDescription(nullptr, 0), "");
}

TEST(ColorSettings, ProfilesOfAFolderByFileNameAndByDescription) {
  const std::string source = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
  if (!fs::exists(source)) GTEST_SKIP() << "colord-data is not installed";
  std::string t = fs::temp_directory_path().string() + "/colorsettingsXXXXXX";
  const fs::path dir = ::mkdtemp(t.data());
  fs::copy_file(source, dir / "working.icc");
  std::ofstream(dir / "aaa.icc") << "not a profile";
  const std::string description = PeerDescription(source);
  EXPECT_EQ(QuorPlugin_FindProfileFile("working.icc", dir.string()), (dir / "working.icc").string());
  EXPECT_EQ(QuorPlugin_FindProfileFile(description, dir.string()), (dir / "working.icc").string());
  EXPECT_EQ(QuorPlugin_FindProfileFile("No Such Space", dir.string()), "");
  EXPECT_EQ(QuorPlugin_FindProfileFile("../colord/sRGB.icc", dir.string()), "") << "a name is no path";
  EXPECT_EQ(QuorPlugin_FindProfileFile("", dir.string()), "");
  fs::remove_all(dir);
}

// The host's rendering intent and black point compensation become the kernel's; an intent the
// host does not have gives relative colorimetric, as the host's own relative intent does.
TEST(ColorSettings, TheHostsIntentAndBlackPointCompensationBecomeTheKernels) {
  qxhost::Host& host = qxhost::Host::instance();
  auto* conversion = static_cast<const OverrideAIColorConversionSuite*>(
      host.findSuite(kOverrideAIColorConversionSuite, kOverrideAIColorConversionSuiteVersion));
  ASSERT_NE(conversion, nullptr);
  SPBasicSuite* const was = sSPBasicSuite;
  sSPBasicSuite = host.basicSuite();
  const struct {
    ASInt32 host;
    bool bpc;
    int kernel;
  } cases[] = {{0, true, 2}, {1, false, 3}, {2, true, 4}, {3, false, 5}};
  for (const auto& c : cases) {
    ASSERT_EQ(conversion->SetRenderingIntent(c.host), kNoErr);
    ASSERT_EQ(conversion->SetBlackPointCompensation(c.bpc), kNoErr);
    sSPBasicSuite = host.basicSuite();  // as each host message sets it
    QuorPlugin_SyncColorSettings();
    EXPECT_EQ(COCOSFM_get_rendering_intent(), c.kernel) << c.host;
    EXPECT_EQ(COCOSFM_get_black_point_compensation(), c.bpc ? 1 : 0) << c.host;
  }
  EXPECT_EQ(QuorPlugin_KernelRenderingIntent(7), 3);
  // The kernel keeps the code it is given; the plug-in's mapping keeps host intents to 2-5.
  COCOSFM_set_rendering_intent(9);
  EXPECT_EQ(COCOSFM_get_rendering_intent(), 9);
  COCOSFM_set_rendering_intent(5);
  ASSERT_EQ(conversion->SetRenderingIntent(1), kNoErr);
  ASSERT_EQ(conversion->SetBlackPointCompensation(false), kNoErr);
  sSPBasicSuite = was;
}

// A profile file is mapped to the process its tag list describes: an ICC profile of the colour
// data and one of the system give processes of their own, the same one each time.
TEST(ColorSettings, ProfileFilesGiveTheProcessesTheyDescribe) {
  KernelPluginTestFolder dir;
  dir.Make("colorsettings");
  QuorPlugin_ResetProcessStateForTests();
  ASSERT_EQ(QuorPlugin_StartKernel(), 1);
  for (const std::string& path : {dir.root + "/r/icc/offset_cmyk.icc", dir.root + "/r/icc/calibrator_srgb.icc",
                                  std::string("/usr/share/color/icc/colord/sRGB.icc")}) {
    const std::string process = QuorPlugin_ProcessOfProfile(path);
    EXPECT_FALSE(process.empty()) << path;
    EXPECT_EQ(QuorPlugin_ProcessOfProfile(path), process) << path;
  }
  EXPECT_EQ(QuorPlugin_ProcessOfProfile(dir.root + "/r/cmn/d50.ill"), "");
  QuorPlugin_ShutdownKernel();
  QuorPlugin_ResetProcessStateForTests();
  dir.Remove();
}

// With the host's working CMYK profile and the monitor's profile (the host setting "TASK SETUP"
// "monitorprofile") both mapped to processes of the colour data, the first becomes the kernel's
// print process and the second its screen process; without a monitor profile both stay.
TEST(ColorSettings, TheWorkingCmykAndTheMonitorProfileBecomeThePrintAndScreenProcesses) {
  KernelPluginTestFolder dir;
  dir.Make("colorsettings");
  QuorPlugin_ResetProcessStateForTests();
  ASSERT_EQ(QuorPlugin_StartKernel(), 1);
  qxhost::Host& host = qxhost::Host::instance();
  qxhost::HostSettings settings;
  settings.colorProfiles[2] = "Offset CMYK";
  host.configure(settings);
  SPBasicSuite* const was = sSPBasicSuite;
  sSPBasicSuite = host.basicSuite();
  // The host's colour settings suite, as the plug-in's suite table holds it inside a host call.
  auto* const conversionWas = sOverrideAIColorConversionSuite;
  sOverrideAIColorConversionSuite = static_cast<OverrideAIColorConversionSuite*>(
      const_cast<void*>(host.findSuite(kOverrideAIColorConversionSuite, kOverrideAIColorConversionSuiteVersion)));
  const std::string monitor = dir.root + "/r/icc/calibrator_srgb.icc";
  const std::string screen = QuorPlugin_ProcessOfProfile(monitor);
  ASSERT_FALSE(screen.empty());
  COCOSFM_set_print_process("crom_offs");
  COCOSFM_set_screen_process("none_such");
  const std::string print = COCOSFM_get_print_process();
  // No monitor profile: the processes stay.
  QuorPlugin_SyncColorSettings();
  EXPECT_EQ(COCOSFM_get_print_process(), print);
  EXPECT_STREQ(COCOSFM_get_screen_process(), "none_such");
  ASSERT_EQ(cfg_open((dir.folder + "/qx.cfg").c_str()), 1);
  ASSERT_EQ(cfg_set("TASK SETUP", "monitorprofile", monitor.c_str()), 1);
  sSPBasicSuite = host.basicSuite();
  QuorPlugin_SyncColorSettings();
  EXPECT_STREQ(COCOSFM_get_print_process(), "Offset CMYK");
  EXPECT_EQ(COCOSFM_get_screen_process(), screen);
  cfg_set("TASK SETUP", "monitorprofile", "");
  cfg_close();
  sSPBasicSuite = was;
  sOverrideAIColorConversionSuite = conversionWas;
  host.configure(qxhost::HostSettings{});
  QuorPlugin_ShutdownKernel();
  QuorPlugin_ResetProcessStateForTests();
  dir.Remove();
}

}  // namespace
