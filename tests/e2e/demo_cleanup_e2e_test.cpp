// scripts/demo leaves nothing of its own behind: its work folder (quor-demo.XXXXXX in the
// temporary folder) goes at its end, a failed run too; the ink books stay only in the
// common-documents folder the user names, road 2's previews only in the folder --keep names, and
// the demo says where they are. Run on this build (QX_DEMO_BUILD), with a temporary folder of its
// own that must be empty afterwards.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#if defined(QX_HOSTSIM) && defined(QX_KERNEL_MODULE) && defined(QX_HUEMILL_MODULE) && defined(QX_BINARY_DIR)

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int status = -1;
  std::string out;
};

// The command with its standard error joined to its standard output.
Outcome Shell(const std::string& command) {
  Outcome r;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
  const int status = ::pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// What is left in a folder, one name a line.
std::string Listing(const std::string& folder) {
  std::string names;
  std::error_code e;
  for (const auto& entry : fs::recursive_directory_iterator(folder, e)) names += entry.path().string() + "\n";
  return names;
}

class DemoCleanUp : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    folder = std::string(QX_TEST_TMP_DIR) + "/demo_cleanup_" + name;
    fs::remove_all(folder);
    fs::create_directories(folder + "/tmp");
  }
  void TearDown() override {
    std::error_code e;
    fs::remove_all(folder, e);
  }
  // scripts/demo with the arguments on this build, its temporary folder folder/tmp; the Qt
  // platform leaves its screen behind at exit, as the Qt tests suppress.
  Outcome Demo(const std::string& environment, const std::string& arguments) {
    return Shell("env -u QX_COMMON_DOCUMENTS " + environment + " TMPDIR=" + Quoted(folder + "/tmp") +
                 " QX_DEMO_BUILD=" + Quoted(QX_BINARY_DIR) + " LSAN_OPTIONS=suppressions=" + Quoted(QX_LSAN_QT) + " " +
                 Quoted(std::string(QX_SOURCE_DIR) + "/scripts/demo") + " " + arguments);
  }
  std::string folder;
};

// A whole run with --keep: the previews are in the folder kept, the temporary colour database
// and everything else are gone.
TEST_F(DemoCleanUp, ARunLeavesNothingButThePreviewsItWasAskedToKeep) {
  const std::string keep = folder + "/kept";
  const Outcome r = Demo("", "--keep " + Quoted(keep) + " 'Gamma Film 100'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("colour \"Gamma Film 100\": book g1"), std::string::npos) << r.out;
  EXPECT_EQ(Listing(folder + "/tmp"), "") << r.out;
  for (const char* road : {"road2", "pdfpage"}) {
    EXPECT_TRUE(fs::exists(keep + "/" + road + "/preview/sep-00-Cyan.png")) << road << "\n" << r.out;
    EXPECT_TRUE(fs::exists(keep + "/" + road + "/preview/composite.png")) << road;
    EXPECT_NE(r.out.find("demo: road 2's previews stay in " + keep + "/" + road + "/preview\n"), std::string::npos)
        << r.out;
  }
  EXPECT_TRUE(fs::exists(keep + "/road2/twin.pdf"));
  EXPECT_NE(r.out.find("demo: the temporary colour database is removed (QX_COMMON_DOCUMENTS=DIR scripts/demo keeps "
                       "the ink books in DIR)\n"),
            std::string::npos)
      << r.out;
}

// A failed run (a colour no book holds) into a database the user names: the work folder goes,
// the database with its ink books stays where the user asked, and the demo says so.
TEST_F(DemoCleanUp, AFailedRunRemovesItsWorkFolderAndKeepsTheUsersDatabase) {
  const std::string common = folder + "/common";
  const Outcome r = Demo("QX_COMMON_DOCUMENTS=" + Quoted(common), "'No Such Colour'");
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_EQ(Listing(folder + "/tmp"), "") << r.out;
  const std::string cms = common + "/VelmoraLIVE/qx_data_cms_tarvel_v010";
  EXPECT_TRUE(fs::is_directory(cms + "/w/idb")) << r.out;
  EXPECT_NE(r.out.find("demo: the ink books stay in " + cms + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("demo: the work folder is removed (scripts/demo --keep DIR keeps road 2's previews in DIR)\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("previews stay"), std::string::npos) << r.out;
}

// Road 1 with the host's default folders (the plug-ins' data folder is the modules' own): the
// build gives each plug-in its resources folder, so no start-up line says it is missing.
TEST_F(DemoCleanUp, ThePluginsFindTheirResourcesFolderBesideTheModules) {
  fs::create_directories(folder + "/common");
  FILE* scene = std::fopen((folder + "/scene.json").c_str(), "w");
  ASSERT_NE(scene, nullptr);
  std::fputs("{\"document\": {\"width\": 612, \"height\": 792, \"colorModel\": \"cmyk\"}}\n", scene);
  std::fclose(scene);
  const Outcome r =
      Shell("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LSAN_OPTIONS=suppressions=" + Quoted(QX_LSAN_QT) +
            " QX_COMMON_DOCUMENTS=" + Quoted(folder + "/common") + " " + Quoted(QX_HOSTSIM) + " run --plugin " +
            Quoted(QX_SETWELL_MODULE) + " --plugin " + Quoted(QX_KERNEL_MODULE) + " --plugin " +
            Quoted(QX_TINTDESK_MODULE) + " --plugin " + Quoted(QX_HUEMILL_MODULE) + " --scene " +
            Quoted(folder + "/scene.json") + " --road lookup --name 'Alpha Coated 100'");
  EXPECT_NE(r.out.find("look-up of \"Alpha Coated 100\" by the host"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("resources folder does not exists"), std::string::npos) << r.out;
}

}  // namespace

#endif
