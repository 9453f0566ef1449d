// The viewer module started by the host: its menus, the start of the kernel with the viewer's
// rendering preferences, the colour-settings notifier and the start without the kernel. The
// kernel plug-in's suites are recorders here (what the viewer sends is what is checked); the
// diagnostics suite belongs to another vendor's plug-in and is a double too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "QDPreferencesSuite.h"
#include "ViewerSuites.h"
#include "VistrelPlugin.h"
#include "qxhost/host.h"

// LeakSanitizer's runtime looks this function up by its C name at start-up and takes the returned
// text as its options, so it must stay extern "C". In a build without the sanitizer it is just an
// ordinary function.
extern "C" const char* __lsan_default_options() { return "suppressions=lsan-qt.supp"; }

namespace {

TEST(VistrelPlugin, NoPluginObjectOutsideTheHost) { EXPECT_EQ(GetVistrelPlugin(), nullptr); }

// The recorders are lambdas without captures, stored as plain function pointers in the suites, so
// they can reach the log only through a function like this one.
std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}
// What the recorded StartKernel answers, 1 unless a test changes it. The value outlives a test, so
// one that changes it must put it back.
int& StartResult() {
  static int r = 1;
  return r;
}

// Both suite structs are static because the host is given their addresses. They start zeroed and
// only the entries set here can be called, so a viewer that calls another entry at these stages
// needs a recorder for it first.
void InstallKernelRecorders() {
  static QuorSuite quor{};
  quor.StartKernel = [] {
    Calls().push_back("StartKernel");
    return StartResult();
  };
  quor.SetImageQuality = [](ASInt32 q) {
    Calls().push_back("SetImageQuality " + std::to_string(q));
    return 1;
  };
  quor.SetRoundedDensities = [](ASInt32 r) {
    Calls().push_back("SetRoundedDensities " + std::to_string(r));
    return 1;
  };
  quor.SetAntialiasingMode = [](ASInt32 a) {
    Calls().push_back("SetAntialiasingMode " + std::to_string(a));
    return 1;
  };
  quor.SyncColorSettings = [] {
    Calls().push_back("SyncColorSettings");
    return 1;
  };
  static QuorODLSuite odl{};
  odl.ResetSessionCount = [] {
    Calls().push_back("ResetSessionCount");
    return 0;
  };
  const void* suites = nullptr;
  qxhost::Host::instance().basicSuite()->AcquireSuite(kSPSuitesSuite, 2, &suites);
  auto* s = static_cast<const SPSuitesSuite*>(suites);
  s->AddSuite(nullptr, nullptr, kQDQuorSuite, kQDQuorSuiteVersion, 1, &quor, nullptr);
  s->AddSuite(nullptr, nullptr, kQDQuorODLSuite, kQDQuorODLSuiteVersion, 1, &odl, nullptr);
}

class ViewerModule : public ::testing::Test {
 protected:
  // The host is one object for the whole process, so plug-ins left from before are unloaded ahead
  // of the new settings. The log is cleared last, which drops anything recorded during that
  // unload. Loading is left to the test, which may have to install the recorders first.
  void SetUp() override {
    folder_ = std::string(QX_TEST_TMP_DIR) + "/viewer_module_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ + "/VelmoraLIVE/Viewer.plugin");
    qxhost::HostSettings s;
    s.folders[kAIPreferencesFolderType] = folder_;
    s.folders[24] = folder_;
    host().unloadPlugins();
    host().configure(s);
    Calls().clear();
  }
  // A failed ASSERT in here leaves only this helper; the calling test goes on.
  void Load() {
    std::string err;
    ASSERT_TRUE(host().loadPlugin(QX_SETWELL_MODULE, err)) << err;
    ASSERT_TRUE(host().loadPlugin(QX_PEERLIN_MODULE, err)) << err;
  }
  void TearDown() override { host().unloadPlugins(); }
  static qxhost::Host& host() { return qxhost::Host::instance(); }
  static const QDPreferencesSuite* Prefs() {
    return static_cast<const QDPreferencesSuite*>(host().findSuite(kQDPreferencesSuite, 1));
  }
  static bool HasItem(const std::string& name) {
    const auto items = host().menuItemNames();
    return std::find(items.begin(), items.end(), name) != items.end();
  }
  static bool Called(const std::string& call) { return std::count(Calls().begin(), Calls().end(), call) > 0; }
  std::string folder_;
};

// Needs a process in which InstallKernelRecorders has not run: the next test expects the recorder
// suites to outlast unloadPlugins, and with them the kernel would be found.
TEST_F(ViewerModule, WithoutTheKernelTheMenusGoAndTheUserIsTold) {
  Load();
  host().startPlugins();
  // Seen here first, so that their absence after the timer pass proves a removal.
  EXPECT_TRUE(HasItem("Viewer_QD"));
  EXPECT_TRUE(HasItem("Generate_QD"));
  host().startApplication();
  // The start-up installs the framework's key listener whatever else happens: its timer and
  // its notifier are the host's.
  const auto timers = host().timerNames();
  EXPECT_NE(std::find(timers.begin(), timers.end(), "vorn.extensioneventtimer"), timers.end());
  const auto types = host().notifierTypes();
  EXPECT_NE(std::find(types.begin(), types.end(), "vorn.extensioneventNotify"), types.end());
  host().timerPass(10);
  EXPECT_FALSE(HasItem("Viewer_QD"));
  EXPECT_FALSE(HasItem("Generate_QD"));
  EXPECT_FALSE(HasItem("Viewer Menu_QD"));
  const auto& alerts = host().alerts();
  ASSERT_FALSE(alerts.empty());
  EXPECT_NE(alerts.back().find("Viewer is unable to find the QuorKernel plug-in, it may be missing or corrupt."),
            std::string::npos);
}

// The stored preferences as the kernel gets them: quality 1 -> 0, 3 -> 2, any other -> 1;
// antialiasing 1 and 2 kept, any other -> 0; the rounded densities as a flag.
TEST_F(ViewerModule, TheDeferredStartSendsTheRenderingPreferences) {
  // A value of -1 leaves the key unset, so the viewer's default applies.
  struct Case {
    int quality, rounded, antialiasing;
    const char* sent[3];
  };
  const Case cases[] = {
      {-1, -1, -1, {"SetImageQuality 1", "SetRoundedDensities 0", "SetAntialiasingMode 0"}},  // defaults
      {1, 1, 1, {"SetImageQuality 0", "SetRoundedDensities 1", "SetAntialiasingMode 1"}},
      {3, 0, 2, {"SetImageQuality 2", "SetRoundedDensities 0", "SetAntialiasingMode 2"}},
      {5, 7, 3, {"SetImageQuality 1", "SetRoundedDensities 1", "SetAntialiasingMode 0"}},
  };
  // Once is enough for all the cases, although each one unloads the plug-ins.
  InstallKernelRecorders();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality);
    host().unloadPlugins();
    Calls().clear();
    Load();
    host().startPlugins();
    const QDPreferencesSuite* prefs = Prefs();
    ASSERT_NE(prefs, nullptr);
    const char* section = "VelmoraLIVE/Viewer";
    // All cases share one preferences folder, so the values of the case before must go, or an
    // unset key would not be unset.
    for (const char* key : {"QuorImageQuality", "ShowRoundedDensities", "AntialiasingMode"})
      prefs->RemovePreference(section, key);
    if (c.quality >= 0) prefs->PutInteger(section, "QuorImageQuality", c.quality);
    if (c.rounded >= 0) prefs->PutBoolean(section, "ShowRoundedDensities", c.rounded);
    if (c.antialiasing >= 0) prefs->PutInteger(section, "AntialiasingMode", c.antialiasing);
    // The preferences must be written before this point, since the start that reads them follows.
    host().startApplication();
    host().timerPass(10);
    // Comparing the whole log also checks the order and that nothing else was sent. For 5, 7, 3 it
    // holds StartKernel, then quality 1, densities 1 and antialiasing 0.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"StartKernel", c.sent[0], c.sent[1], c.sent[2]}));
    EXPECT_TRUE(HasItem("Viewer_QD"));
    // The colour settings: the kernel follows them and its copy of the document is out of date.
    Calls().clear();
    host().notify("AI Command Notifier: After Color Matching Preferences", nullptr);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SyncColorSettings", "ResetSessionCount"}));
  }
}

TEST_F(ViewerModule, AKernelThatDoesNotStartGetsNothingMore) {
  InstallKernelRecorders();
  // Must be set before the timer pass that calls StartKernel.
  StartResult() = 0;
  Load();
  host().startApplication();
  host().timerPass(10);
  EXPECT_EQ(Calls(), std::vector<std::string>{"StartKernel"});
  host().notify("AI Command Notifier: After Color Matching Preferences", nullptr);
  EXPECT_FALSE(Called("SyncColorSettings"));
  // Reached even when a check above fails, as those are EXPECTs.
  StartResult() = 1;
}

}  // namespace
