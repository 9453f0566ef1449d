// Where the viewer finds its press settings folder: the preference, the workflow server's share,
// the common documents folder; one diagnostics line per run. The preferences come from the
// preferences plug-in loaded by the host; the diagnostics suite is another vendor's (a double).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QDPreferencesSuite.h"
#include "ViewerSuites.h"
#include "VistrelPlugin.h"
#include "qxhost/host.h"
#include "zrw_aisuitemanager.h"

namespace {

namespace fs = std::filesystem;

// Static storage lets the logging callback reach the list without capturing anything. The list
// outlives each test, so SetUp empties it.
std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  return lines;
}

// Gives each test its own folder tree, a started preferences plug-in and a recording diagnostics
// suite, with neither a server nor a preferred folder set.
class PressFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::path(QX_TEST_TMP_DIR) /
           ("folder_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root);
    fs::create_directories(root / "prefs");
    qxhost::Host& host = qxhost::Host::instance();
    qxhost::HostSettings s;
    s.folders[kAIPreferencesFolderType] = (root / "prefs").string();
    host.configure(s);
    std::string err;
    ASSERT_TRUE(host.loadPlugin(QX_SETWELL_MODULE, err)) << err;
    host.startPlugins();
    // The plug-in has to be started by now, as AcquireAll looks for the suite it provides;
    // sQDPreferencesSuite is used further down and in the tests.
    ZRW_AISuiteManager& m = ZRW_AISuiteManager::Instance();
    m.Reset();
    m.SetBasicSuite(host.basicSuite());
    m.Require(kQDPreferencesSuite);
    ASSERT_EQ(m.AcquireAll(), kNoErr);
    // Static, because the suite is registered by address and is called after SetUp has returned.
    static ViewerDiagSuite diag{};
    // Converts to a plain function pointer, which a lambda with captures could not. One call
    // becomes one entry, such as "VelmoraLIVE Viewer|WARNING|Press Settings Folder not Found".
    diag.Log = [](const char* source, const char* level, const char* text) {
      Lines().push_back(std::string(source) + "|" + level + "|" + text);
    };
    const void* suites = nullptr;
    host.basicSuite()->AcquireSuite(kSPSuitesSuite, 2, &suites);
    static_cast<const SPSuitesSuite*>(suites)->AddSuite(nullptr, nullptr, kViewerDiagSuite, kViewerDiagSuiteVersion, 1,
                                                        &diag, nullptr);
    gViewerDiagSuite = static_cast<const ViewerDiagSuite*>(ViewerAcquireSuite(kViewerDiagSuite, 1));
    ASSERT_NE(gViewerDiagSuite, nullptr);
    // The once-per-run state of the message outlasts a test; without this reset a later test would
    // find its line already spent.
    ResetPressSettingsFolderMessage();
    Lines().clear();
    setenv("QX_COMMON_DOCUMENTS", (root / "common").c_str(), 1);
    setenv("QX_SHARES_FILE", (root / "shares").c_str(), 1);
    // The environment belongs to the process, so a server set by an earlier test would otherwise
    // still apply here.
    unsetenv("QX_SERVER");
    sQDPreferencesSuite->RemovePreference("VelmoraLIVE/Viewer", "PressSettingsFolder");
  }
  void TearDown() override {
    // Suites are given back while the plug-in that provides them is still loaded.
    ZRW_AISuiteManager::Instance().ReleaseAll();
    qxhost::Host::instance().unloadPlugins();
  }
  // An empty result means no folder was found. The buffer starts uninitialised, so the call has to
  // terminate it in that case too.
  static std::string Locate() {
    char buffer[256];
    LocatePressSettingsFolder(buffer, sizeof buffer);
    return buffer;
  }
  // Creates the folder and writes a one-line shares file: name, tab, path. Opening the stream
  // truncates, so a second call replaces the first share.
  void Share(const std::string& name, const fs::path& folder) {
    fs::create_directories(folder);
    std::ofstream(root / "shares") << name << "\t" << folder.string() << "\n";
  }
  fs::path root;
};

TEST_F(PressFolder, AConfiguredFolderThatIsMissingIsNotReplaced) {
  sQDPreferencesSuite->PutString("VelmoraLIVE/Viewer", "PressSettingsFolder", (root / "missing").c_str());
  // A usable share is on offer, so the empty result shows that a configured but missing folder
  // ends the search.
  Share("TraylineContainer", root / "server");
  setenv("QX_SERVER", "localhost", 1);
  EXPECT_EQ(Locate(), "");
  EXPECT_EQ(Lines(), std::vector<std::string>{"VelmoraLIVE Viewer|WARNING|Press Settings Folder not Found"});
  fs::create_directories(root / "there");
  sQDPreferencesSuite->PutString("VelmoraLIVE/Viewer", "PressSettingsFolder", (root / "there").c_str());
  EXPECT_EQ(Locate(), (root / "there").string());
  // Still the warning from the first call: the message was not reset, so the successful lookup
  // adds no line.
  EXPECT_EQ(Lines().size(), 1u);
}

TEST_F(PressFolder, TheServersShareGetsItsSettingsFolders) {
  Share("TraylineContainer", root / "server");
  setenv("QX_SERVER", "localhost", 1);
  // Share made just root/server; the Settings/Press part below it comes from the lookup. This path
  // ends in a slash, the common documents one does not.
  EXPECT_EQ(Locate(), (root / "server/Settings/Press/").string());
  EXPECT_TRUE(fs::is_directory(root / "server/Settings/Press"));
  EXPECT_TRUE(Lines().empty());
  // A server without that share: the common documents folder, when it has the folder.
  setenv("QX_SERVER", "elsewhere", 1);
  fs::create_directories(root / "common/VornBrennick/Settings/Press");
  EXPECT_EQ(Locate(), (root / "common/VornBrennick/Settings/Press").string());
}

TEST_F(PressFolder, TheCommonDocumentsFolderIsTakenWhenItExistsWithOneLine) {
  EXPECT_EQ(Locate(), "");
  EXPECT_EQ(Lines(), std::vector<std::string>{"VelmoraLIVE Viewer|WARNING|Press Settings Folder not Found"});
  // Begins a new run as far as the message goes, so the folder found next can log its INFO line.
  ResetPressSettingsFolderMessage();
  Lines().clear();
  const fs::path press = root / "common/VornBrennick/Settings/Press";
  fs::create_directories(press);
  EXPECT_EQ(Locate(), press.string());
  EXPECT_EQ(Lines(), std::vector<std::string>{"VelmoraLIVE Viewer|INFO|The press settings folder is located in " +
                                              press.string() + "."});
  // With the folder gone the next lookup comes back empty, so the earlier answer is not reused.
  fs::remove_all(press);
  EXPECT_EQ(Locate(), "");  // a second call in the same run logs nothing
  EXPECT_EQ(Lines().size(), 1u);
}

}  // namespace
