// The README's sample of `scripts/demo "Gamma Film 100"` is what the demo prints: the same
// commands the demo runs (the cloud road through `hostsim cloud-sync` against the loopback
// service with the demo's user and libraries, then road 1 through `hostsim run` with the four
// plug-ins), their output masked of the folder and the port as the README shortens them; every
// line the README quotes is a line of that output, in the README's order.
#include "QuorCloudSync.h"
#include "cloud_server.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if defined(QX_HOSTSIM) && defined(QX_KERNEL_MODULE) && defined(QX_HUEMILL_MODULE)

namespace fs = std::filesystem;

namespace {

struct CommandRun {
  int status = -1;
  std::string out;
};

// Standard output only: the README quotes what the demo prints there.
CommandRun Shell(const std::string& command) {
  CommandRun r;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
  const int status = ::pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The indented block of the README that follows the paragraph naming the demo's colour.
std::vector<std::string> QuotedSample(const std::string& readme) {
  std::vector<std::string> sample;
  const std::vector<std::string> lines = Lines(readme);
  size_t i = 0;
  while (i < lines.size() && lines[i].find("`scripts/demo \"Gamma Film 100\"` prints") == std::string::npos) ++i;
  while (i < lines.size() && lines[i].rfind("    ", 0) != 0) ++i;
  for (; i < lines.size() && lines[i].rfind("    ", 0) == 0; ++i) sample.push_back(lines[i].substr(4));
  return sample;
}

class DemoReadme : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(QX_TEST_TMP_DIR);
    std::string t = std::string(QX_TEST_TMP_DIR) + "/demoXXXXXX";
    folder = ::mkdtemp(t.data());
    common = folder + "/common";
    const std::string cms = VelmoraLive::CmsDataFolder(common);
    fs::create_directories(fs::path(cms).parent_path());
    // As the demo makes its database: the tree's sample database, links followed.
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", cms, fs::copy_options::recursive);
    fs::create_directories(cms + "/w/idb");
    fs::create_directories(folder + "/plug-ins/VelmoraLIVE/Huemill.plugin");
    std::string error;
    ASSERT_TRUE(server.Start(folder + "/service", ::qx_test::Join(QX_TESTDATA_DIR, "/cloud"), &error)) << error;
    // The demo's service: the user "demo" and the three sample libraries.
    ASSERT_TRUE(server.Configure(
        R"({"users": {"demo": {"password": "demo"}},
 "libraries": [{"id": "a1", "name": "Alpha Coated", "revision": 5, "status": 1, "file": "alpha.cxf"},
               {"id": "b1", "name": "Beta Uncoated", "revision": 2, "status": 1, "file": "beta.cxf"},
               {"id": "g1", "name": "Gamma Matte", "revision": 1, "status": 1, "file": "gamma.cxf"}],
 "faults": []})"));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  std::string folder, common;
  qxtest::CloudServer server;
};

TEST_F(DemoReadme, TheQuotedSampleIsWhatTheDemoPrints) {
  const std::string colour = "Gamma Film 100";
  const CommandRun sync = Shell("QX_CLOUD_PASSWORD=demo QX_COMMON_DOCUMENTS='" + common + "' '" + QX_HOSTSIM +
                                "' cloud-sync --server '" + server.baseUrl() + "' --user demo --ca-file '" +
                                server.caFile() + "' --colour '" + colour + "' --process 'Press CMYK' 2>/dev/null");
  ASSERT_EQ(sync.status, 0) << sync.out;
  std::ofstream(folder + "/scene.json")
      << R"({"document": {"width": 612, "height": 792, "colorModel": "cmyk"}, "dictionary": {"AI12_SpotColorMode": 1}})"
      << "\n";
  const auto lookUp = [&](const std::string& name) {
    return Shell(
        ::qx_test::Join("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LSAN_OPTIONS=suppressions=", QX_LSAN_QT,
                        " QX_COMMON_DOCUMENTS='") +
        common + "' '" + QX_HOSTSIM + "' run --plugin '" + QX_SETWELL_MODULE + "' --plugin '" + QX_KERNEL_MODULE +
        "' --plugin '" + QX_TINTDESK_MODULE + "' --plugin '" + QX_HUEMILL_MODULE + "' --folder 24=" + folder +
        "/plug-ins --scene '" + folder + "/scene.json' --road lookup --name '" + name + "' 2>/dev/null");
  };
  const CommandRun road1 = lookUp(colour);
  ASSERT_EQ(road1.status, 0) << road1.out;
  // The name as a user may type it, with spaces around it: the same answer.
  const CommandRun spaced = lookUp("  " + colour + " ");
  EXPECT_EQ(spaced.status, 0) << spaced.out;
  EXPECT_EQ(spaced.out, road1.out);
  // Masked as the README shortens them: the demo's work folder and the service's port.
  std::string printed = sync.out + road1.out;
  ReplaceAll(printed, folder, "/tmp/quor-demo.XXXXXX");
  ReplaceAll(printed, "127.0.0.1:" + std::to_string(server.port()), "127.0.0.1:PORT");

  const std::vector<std::string> quoted = QuotedSample(ReadFile(::qx_test::Join(QX_SOURCE_DIR, "/README.md")));
  ASSERT_GE(quoted.size(), 5u) << "the README quotes no sample of the demo";
  const std::vector<std::string> lines = Lines(printed);
  size_t at = 0;
  for (const std::string& want : quoted) {
    size_t found = at;
    while (found < lines.size() && lines[found] != want) ++found;
    EXPECT_LT(found, lines.size()) << "the README quotes a line the demo does not print (in this order):\n"
                                   << want << "\nThe demo prints:\n"
                                   << printed;
    if (found < lines.size()) at = found + 1;
  }
  // The road-1 line reads in words: no raw numbers of the suite's record without --verbose.
  EXPECT_EQ(printed.find("flags 1"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("-> found"), std::string::npos) << printed;
}

}  // namespace

#endif
