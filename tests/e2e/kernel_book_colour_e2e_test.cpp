// The book-colour road through the kernel plug-in, end to end in the command-line host: the
// loopback colour-standards service, a fresh common-documents folder with a minimal colour
// database, the synchronisation of the sample libraries through the kernel's cloud suite
// "QD Quor QD Suite", then the look-up of colours by name through "QD InkBook Suite" by a
// probe plug-in, in a document whose spot colours are Lab or CMYK.
#include "QuorCloudSync.h"
#include "cloud_server.h"
#include "idb_ink.h"
#include "tcms_base.h"
#include "tidb_base.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#if defined(QX_HOSTSIM) && defined(QX_KERNEL_MODULE)

namespace fs = std::filesystem;

namespace {

std::string Library(const std::string& id, const std::string& name, int revision, const std::string& file) {
  return "{\"id\": \"" + id + "\", \"name\": \"" + name + "\", \"revision\": " + std::to_string(revision) +
         ", \"status\": 1, \"file\": \"" + file + "\"}";
}

struct HostRun {
  int status = -1;
  std::string out;
};

HostRun Shell(const std::string& command) {
  HostRun r;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
  const int status = ::pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The four values printed after "kind K values " for the colour.
bool Values(const std::string& out, const std::string& colour, int kind, double v[4]) {
  const std::string tag = "probe \"" + colour + "\": kind " + std::to_string(kind) + " values ";
  const size_t at = out.find(tag);
  return at != std::string::npos &&
         std::sscanf(out.c_str() + at + tag.size(), "%lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3]) == 4;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class KernelBookColourRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(QX_TEST_TMP_DIR);
    std::string t = std::string(QX_TEST_TMP_DIR) + "/kroadXXXXXX";
    folder = ::mkdtemp(t.data());
    common = folder + "/common";
    const std::string cmsRoot = VelmoraLive::CmsDataFolder(common);
    fs::create_directories(fs::path(cmsRoot).parent_path());
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", cmsRoot, fs::copy_options::recursive);
    fs::create_directories(cmsRoot + "/w/idb");
    fs::create_directories(folder + "/plug-ins");
    root = cmsRoot;
    std::string error;
    ASSERT_TRUE(server.Start(folder + "/service", ::qx_test::Join(QX_TESTDATA_DIR, "/cloud"), &error)) << error;
    ASSERT_TRUE(server.Configure("{\"users\": {\"tester\": {\"password\": \"secret\"}}, \"libraries\": [" +
                                 Library("a1", "Alpha Coated", 5, "alpha.cxf") + ", " +
                                 Library("b1", "Beta Uncoated", 2, "beta.cxf") + ", " +
                                 Library("g1", "Gamma Matte", 1, "gamma.cxf") + "], \"faults\": []}"));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  HostRun Sync() {
    return Shell("QX_CLOUD_PASSWORD=secret '" + std::string(QX_HOSTSIM) + "' cloud-sync --server '" + server.baseUrl() +
                 "' --user tester --ca-file '" + server.caFile() + "' --common-documents '" + common + "' --plugin '" +
                 QX_SETWELL_MODULE + "' --plugin '" + QX_KERNEL_MODULE + "'");
  }
  // Looks the colour up twice through the probe plug-in in a document of that spot-colour mode.
  HostRun LookUp(const std::string& colour, int spotColorMode) {
    std::ofstream(folder + "/scene.json")
        << R"({"document": {"width": 612, "height": 792, "colorModel": "cmyk"}, "dictionary": {"AI12_SpotColorMode": )"
        << spotColorMode << "}}";
    std::ofstream(folder + "/probe.txt") << "notify \"QX Kernel Probe\"\nnotify \"QX Kernel Probe\"\n";
    return Shell("QX_COMMON_DOCUMENTS='" + common + "' QX_KERNEL_PROBE_COLOUR='" + colour + "' '" + QX_HOSTSIM +
                 "' run --plugin '" + QX_SETWELL_MODULE + "' --plugin '" + QX_KERNEL_MODULE + "' --plugin '" +
                 QX_KERNEL_PROBE + "' --folder 24=" + folder + "/plug-ins --scene '" + folder +
                 "/scene.json' --script '" + folder + "/probe.txt'");
  }
  // The colour's Lab values read from the synchronised database in this process.
  bool DatabaseLab(const char* book, const char* ink, double lab[3]) {
    if (TCMS_InitCMSRootDirSpec(root.c_str()) != 0) return false;
    TInk* found = TInk_New(book, ink);
    const bool ok = found && TInk_GetLab(found, lab) == 0;
    if (found) TCMS_ObjDelete(found);
    TCMS_Exit();
    return ok;
  }
  std::string folder, common, root;
  qxtest::CloudServer server;
};

TEST_F(KernelBookColourRoad, SyncThroughTheKernelThenTheInkBookSuiteFindsTheColour) {
  const HostRun sync = Sync();
  ASSERT_EQ(sync.status, 0) << sync.out;
  EXPECT_NE(sync.out.find("logged in as tester through the kernel"), std::string::npos) << sync.out;
  EXPECT_NE(sync.out.find("synchronised every library"), std::string::npos) << sync.out;
  EXPECT_EQ(sync.out.find("secret"), std::string::npos) << sync.out;
  // One progress line per library, the last at 100 %, through the suite's callback as directly.
  EXPECT_NE(sync.out.find("[33%] synchronising Alpha Coated: fetched\n[66%] synchronising Beta Uncoated: fetched\n"
                          "[100%] synchronising Gamma Matte: fetched\n"),
            std::string::npos)
      << sync.out;
  const HostRun again = Sync();
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_NE(again.out.find("[100%] synchronising Gamma Matte: up to date\n"), std::string::npos) << again.out;

  // Lab mode: the book's Lab values as kind 2; the book is recorded in the document once.
  const HostRun lab = LookUp("Alpha Coated 100", 1);
  ASSERT_EQ(lab.status, 0) << lab.out;
  EXPECT_EQ(Count(lab.out, "probe \"Alpha Coated 100\": search 0 book \"a1\" ink \"Alpha Coated 100\""), 2u) << lab.out;
  EXPECT_EQ(Count(lab.out, "probe \"Alpha Coated 100\": found"), 2u) << lab.out;
  double v[4] = {}, expected[3] = {};
  ASSERT_TRUE(Values(lab.out, "Alpha Coated 100", 2, v)) << lab.out;
  ASSERT_TRUE(DatabaseLab("a1", "Alpha Coated 100", expected));
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], expected[i], 0.01) << i << "\n" << lab.out;
  EXPECT_EQ(Count(lab.out, "record \"Alpha Coated 100\" book \"a1\" display \"Alpha Coated\""), 2u) << lab.out;
  EXPECT_EQ(Count(lab.out, "record "), 2u) << lab.out;
  EXPECT_EQ(lab.out.find("Missing CMS resources"), std::string::npos) << lab.out;

  // CMYK mode: the host's conversion of the Lab values as kind 0.
  const HostRun cmyk = LookUp("Alpha Coated 100", 0);
  ASSERT_EQ(cmyk.status, 0) << cmyk.out;
  ASSERT_TRUE(Values(cmyk.out, "Alpha Coated 100", 0, v)) << cmyk.out;
  for (int i = 0; i < 4; ++i) {
    EXPECT_GE(v[i], 0.0) << cmyk.out;
    EXPECT_LE(v[i], 1.0) << cmyk.out;
  }
  EXPECT_GT(v[0] + v[1] + v[2] + v[3], 0.0) << cmyk.out;

  // An unknown name is not found and leaves no record.
  const HostRun unknown = LookUp("Alpha Coated 999", 1);
  ASSERT_EQ(unknown.status, 0) << unknown.out;
  EXPECT_EQ(Count(unknown.out, "probe \"Alpha Coated 999\": not found"), 2u) << unknown.out;
  EXPECT_EQ(unknown.out.find("record \"Alpha Coated 999\""), std::string::npos) << unknown.out;
}

TEST_F(KernelBookColourRoad, BeforeTheSyncTheBookColourIsNotFound) {
  const HostRun r = LookUp("Alpha Coated 100", 1);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Count(r.out, "probe \"Alpha Coated 100\": not found"), 2u) << r.out;
}

TEST_F(KernelBookColourRoad, TheKernelPathRefusesAColourToLookUp) {
  const HostRun r =
      Shell("QX_CLOUD_PASSWORD=secret '" + std::string(QX_HOSTSIM) + "' cloud-sync --server '" + server.baseUrl() +
            "' --user tester --colour X --plugin '" + QX_SETWELL_MODULE + "' --plugin '" + QX_KERNEL_MODULE + "'");
  EXPECT_EQ(r.status, 2) << r.out;
}

}  // namespace

#endif
