// Loading plug-ins and driving them through start-up, notifiers, timers, menus and shut-down,
// with the test plug-in. CTest runs each test in its own process, so each starts a fresh host.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "qxhost/host.h"

namespace {

struct QXTestSuite {
  const char* (*GetLog)();
  ASInt32 (*CountFailures)();
};

class PluginProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QX_TESTPLUGIN_SUITES", QX_HOST_SUITE_DATA, 1);
    ::unsetenv("QX_TESTPLUGIN_MODE");
    qxhost::HostSettings s;
    s.folders[kAIPluginsFolderType] = std::string(QX_TEST_TMP_DIR) + "/plug-ins";
    s.folders[kAIPreferencesFolderType] = std::string(QX_TEST_TMP_DIR) + "/preferences";
    s.folders[kAIPluginDataFolderType] = std::string(QX_TEST_TMP_DIR) + "/plug-ins/VelmoraLIVE";
    host().configure(s);
  }
  qxhost::Host& host() { return qxhost::Host::instance(); }
  void load() {
    std::string err;
    ASSERT_TRUE(host().loadPlugin(QX_HOST_TEST_PLUGIN, err)) << err;
  }
  const QXTestSuite* testSuite() { return static_cast<const QXTestSuite*>(host().findSuite("QX Test Suite", 1)); }
  std::string log() { return testSuite() ? testSuite()->GetLog() : ""; }
};

TEST_F(PluginProtocol, StartsReceivesEveryMessageKindAndShutsDown) {
  load();
  qxhost::Document& d = host().newDocument(612, 792, kDocCMYKColor);
  d.dictionary().entries["AI12_SpotColorMode"] = [] {
    auto* e = qxhost::newEntry(IntegerType);
    e->i = 1;
    return e;
  }();
  d.addRect(*d.layers[0]->group, 10, 100, 100, 10);
  EXPECT_TRUE(host().startApplication().empty());
  ASSERT_NE(testSuite(), nullptr) << "the plug-in did not publish its suite";
  host().openDocument(d);
  host().notify("QX Test Notifier", nullptr);
  EXPECT_EQ(host().timerPass(1), 0) << "the timer switched itself off in its first pass";
  EXPECT_TRUE(host().chooseMenuItem("QXTestItem_QD"));
  host().notify(kAIUIBrightnessChangedNotifier, nullptr);
  host().shutdownApplication();

  std::string l = log();
  for (const char* want : {"required 215", "message SP Interface Startup", "notify AI Application Started Notifier",
                           "message AI Timer AI Go", "message AI Menu AI Update", "message AI Menu AI Go",
                           "notify AI Document Changed Notifier", "notify QX Test Notifier", "layers 1 art 1",
                           "document done custom 0 spotmode 1 book 0", "reached 27", "key 28",
                           "listener AI UI Brightness Changed Notifier", "notify AI Application Shutdown Notifier",
                           "message SP Interface Shutdown"})
    EXPECT_NE(l.find(want), std::string::npos) << want << "\n" << l;
  EXPECT_EQ(testSuite()->CountFailures(), 0) << l;
  EXPECT_LT(l.find("Shutdown Notifier"), l.find("SP Interface Shutdown"));
  // What the plug-in wrote is in the document.
  EXPECT_NE(qxhost::dictFind(d.dictionary(), "QXTest"), nullptr);
  EXPECT_EQ(d.layers[0]->group->children.size(), 2u);
  EXPECT_EQ(d.layers[0]->group->children.front()->tags.at("QXTag"), "hello");
  EXPECT_EQ(d.customColors.size(), 1u);
  EXPECT_EQ(d.undo.back().tagText, "QXTestTag");
  auto plugins = host().plugins();
  ASSERT_EQ(plugins.size(), 2u);
  EXPECT_EQ(plugins[0].name, "QX Test Plug-in");
  EXPECT_EQ(plugins[1].name, "QX Listener");
  EXPECT_EQ(host().alerts().back(), "message: QX alert");
}

// The interface colours follow the user's brightness, which the host keeps as the preference
// "uiBrightness" (the light interface while it is unset); changing it tells the plug-ins that
// listen for "AI UI Brightness Changed Notifier".
TEST_F(PluginProtocol, TheInterfaceThemeFollowsTheUsersBrightness) {
  auto* theme = static_cast<const AIUserInterfaceThemeSuite*>(
      host().findSuite(kAIUserInterfaceThemeSuite, kAIUserInterfaceThemeSuiteVersion));
  auto* prefs = static_cast<const AIPreferenceSuite*>(host().findSuite(kAIPreferenceSuite, 6));
  ASSERT_NE(theme, nullptr);
  ASSERT_NE(prefs, nullptr);
  auto colour = [theme](ASInt32 kind) {
    AIReal argb[4] = {};
    EXPECT_EQ(theme->GetUIThemeColor(0, kind, argb), kNoErr);
    EXPECT_EQ(argb[0], 1.0);
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", int(argb[1] * 255), int(argb[2] * 255), int(argb[3] * 255));
    return std::string(hex);
  };
  AIReal stored = 0;
  EXPECT_NE(prefs->GetRealPreference(nullptr, "uiBrightness", &stored), kNoErr) << "unset at first";
  EXPECT_EQ(host().uiBrightness(), 1.0);
  // Background, text, focus, field text, field background.
  struct Case {
    double brightness;
    const char* kinds[5];
  };
  for (const Case& c : {Case{1.0, {"#d5d5d5", "#000000", "#0046d1", "#000000", "#ffffff"}},
                        Case{0.5, {"#535353", "#e2e2e2", "#e68d2d", "#000000", "#9a9a9a"}},
                        Case{0.0, {"#333333", "#dddddd", "#f08c30", "#000000", "#b3b3b3"}},
                        Case{0.51, {"#afafaf", "#000000", "#0046d1", "#000000", "#ffffff"}}}) {
    SCOPED_TRACE(c.brightness);
    host().setUIBrightness(c.brightness);
    EXPECT_EQ(prefs->GetRealPreference(nullptr, "uiBrightness", &stored), kNoErr);
    EXPECT_EQ(stored, c.brightness);
    for (ASInt32 kind = 0; kind < 5; ++kind) EXPECT_EQ(colour(kind), c.kinds[kind]) << kind;
  }
  AIReal argb[4];
  EXPECT_EQ(theme->GetUIThemeColor(1, 0, argb), kBadParameterErr) << "only the current theme";
  EXPECT_EQ(theme->GetUIThemeColor(0, 5, argb), kBadParameterErr);

  // A plug-in that listens hears the change.
  load();
  EXPECT_TRUE(host().startApplication().empty());
  host().setUIBrightness(0.25);
  EXPECT_NE(log().find("listener AI UI Brightness Changed Notifier"), std::string::npos) << log();
  host().shutdownApplication();
}

// A plug-in that cannot start is refused, gets no further message and keeps nothing.
struct Refusal {
  const char* mode;
  ASInt32 major;
  const char* result;
};
class PluginRefusal : public PluginProtocol, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PluginRefusal, IsReportedWithItsNameAndGetsNoFurtherMessage) {
  ::setenv("QX_TESTPLUGIN_MODE", GetParam().mode, 1);
  qxhost::HostSettings s;
  s.appMajorVersion = GetParam().major;
  host().configure(s);
  load();
  auto reports = host().startApplication();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("qxhost_test_plugin"), std::string::npos) << reports[0];
  EXPECT_NE(reports[0].find(GetParam().result), std::string::npos) << reports[0];
  EXPECT_TRUE(host().plugins()[0].broken);
  EXPECT_FALSE(host().chooseMenuItem("QXTestItem_QD"));
  EXPECT_EQ(host().timerPass(1), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PluginRefusal,
                         ::testing::Values(Refusal{"fail-start", 19, "'FAIL'"},
                                           Refusal{"require-missing", 19, "'S!Fd'"},
                                           Refusal{"wrong-version", 19, "'S!Fd'"}, Refusal{"", 18, "'S!Fd'"}));

TEST_F(PluginProtocol, AMissingRequiredSuiteIsTheStartError) {
  ::setenv("QX_TESTPLUGIN_SUITES", (std::string(QX_TEST_TMP_DIR) + "/suites_missing.txt").c_str(), 1);
  {
    FILE* f = std::fopen((std::string(QX_TEST_TMP_DIR) + "/suites_missing.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("\"AI Art Suite\" 17\n\"AI Menu Suite\" 10\n\"AI Layer Suite\" 13\n", f);
    std::fclose(f);
  }
  load();
  auto reports = host().startPlugins();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("'S!Fd'"), std::string::npos);
}

TEST_F(PluginProtocol, AnExceptionInAMessageIsReportedAndThePluginStopped) {
  ::setenv("QX_TESTPLUGIN_MODE", "throw", 1);
  load();
  EXPECT_TRUE(host().startPlugins().empty());
  host().timerPass(1);  // the timer throws
  ASSERT_FALSE(host().alerts().empty());
  EXPECT_NE(host().alerts().back().find("QX Test Plug-in threw an exception in \"AI Timer\"/\"AI Go\""),
            std::string::npos)
      << host().alerts().back();
  EXPECT_TRUE(host().plugins()[0].broken);
  host().shutdownApplication();  // gets nothing, crashes nothing
}

TEST_F(PluginProtocol, AFolderLoadsThePreferencesPluginFirstThenTheFixedOrder) {
  // Copies of the test plug-in under the plug-ins' names (copies, so that each is its own module).
  std::string dir = std::string(QX_TEST_TMP_DIR) + "/folder-order";
  std::string err;
  ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
  for (const char* name : {"aaa_extra", "Peerlin_DAD19o", "QuorKernel_DAD19o", "Setwell_DAD19o"})
    ASSERT_EQ(std::system((::qx_test::Join("cp '", QX_HOST_TEST_PLUGIN, "' '") + dir + "/" + name + ".so'").c_str()),
              0);
  ASSERT_EQ(std::system(("echo 'not a module' > '" + dir + "/README.txt'").c_str()), 0);
  ASSERT_TRUE(host().loadPluginFolder(dir, err)) << err;
  auto plugins = host().plugins();
  std::vector<std::string> names;
  for (auto& p : plugins) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Setwell_DAD19o", "QuorKernel_DAD19o", "Peerlin_DAD19o", "aaa_extra"}));
  EXPECT_TRUE(host().startPlugins().empty()) << "a second publisher of a suite is refused, not fatal";
}

TEST_F(PluginProtocol, ModulesAreLoadedByFullPathOnly) {
  std::string err;
  EXPECT_FALSE(host().loadPlugin("qxhost_test_plugin.so", err));
  EXPECT_NE(err.find("full path"), std::string::npos);
  EXPECT_FALSE(host().loadPlugin("/nonexistent/plugin.so", err));
  EXPECT_NE(err.find("/nonexistent/plugin.so"), std::string::npos);
  EXPECT_FALSE(host().loadPluginFolder("relative/folder", err));
}

// A local plug-in (code of this process) is listed with the resource folder its access record
// names, gets no start-up message, and is refused without a full path.
TEST_F(PluginProtocol, ALocalPluginNamesItsResourceFolder) {
  EXPECT_EQ(host().addLocalPlugin("Local", "relative/Resources"), nullptr);
  EXPECT_EQ(host().addLocalPlugin("", "/tmp"), nullptr);
  EXPECT_EQ(host().addLocalPlugin("Local", "/" + std::string(600, 'a')), nullptr) << "longer than the record holds";
  const std::string folder = std::string(QX_TEST_TMP_DIR) + "/local-resources";
  SPPluginRef ref = host().addLocalPlugin("Local", folder);
  ASSERT_NE(ref, nullptr);
  const auto* access = static_cast<const SPAccessSuite*>(host().findSuite(kSPAccessSuite, kSPAccessSuiteVersion));
  ASSERT_NE(access, nullptr);
  SPAccessRef a = nullptr;
  ASSERT_EQ(access->AcquirePlugin(ref, &a), kNoErr);
  SPPlatformAccessInfo info{};
  ASSERT_EQ(access->GetAccessInfo(a, &info), kNoErr);
  EXPECT_EQ(std::string(info.resourceFolder), folder);
  EXPECT_EQ(access->ReleasePlugin(a), kNoErr);
  EXPECT_TRUE(host().startPlugins().empty());
  const auto plugins = host().plugins();
  ASSERT_EQ(plugins.size(), 1u);
  EXPECT_EQ(plugins[0].name, "Local");
  EXPECT_FALSE(plugins[0].started);
  EXPECT_EQ(plugins[0].resourceFolder, folder);
}

using PluginGuardsDeathTest = PluginProtocol;

TEST_F(PluginGuardsDeathTest, ACrashInAMessageIsReportedWithThePluginsName) {
  ::setenv("QX_TESTPLUGIN_MODE", "crash", 1);
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        qxhost::installMessageGuards(70);
        load();
        host().startPlugins();
        host().newDocument(100, 100, kDocCMYKColor);
        host().chooseMenuItem("QXTestItem_QD");
        std::exit(0);
      },
      ::testing::ExitedWithCode(70), "plug-in QX Test Plug-in in \"AI Menu\"/\"AI Go\" crashed \\(signal 11\\)");
}

TEST_F(PluginGuardsDeathTest, AMessageThatNeverReturnsIsReported) {
  ::setenv("QX_TESTPLUGIN_MODE", "hang", 1);
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        qxhost::HostSettings s;
        s.messageTimeoutSeconds = 1;
        host().configure(s);
        qxhost::installMessageGuards(70);
        load();
        host().startPlugins();
        std::exit(0);
      },
      ::testing::ExitedWithCode(71),
      "plug-in qxhost_test_plugin in \"SP Interface\"/\"Startup\" did not answer within 1 s");
}

}  // namespace
