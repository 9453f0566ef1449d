// The entry and the plug-in base: in this process (the test program is a plug-in file of its
// own, whose factory counts the objects it makes) and through the test plug-in module loaded by
// full path into the host runtime. CTest runs each test in its own process, so each has a fresh
// host and fresh framework state.
#include "zrw_aiplugin.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "qxhost/host.h"

namespace {

// Raised by the constructor of InProcessPlugin, so a test can tell a start refused before the
// factory was called (0) from one that made an object and gave it up (1).
int gCreated = 0;
// Read while the object is being constructed, so a test must set it before it sends "Startup", and
// set it back to 0 afterwards.
ASErr gStartError = 0;

class InProcessPlugin : public ZRW_AIPlugin {
 public:
  explicit InProcessPlugin(SPMessageData* m) : ZRW_AIPlugin(m) {
    ++gCreated;
    // A constructor cannot return a code, so the start-up error is left in the object, and the
    // entry reads it from there.
    SetStartupError(gStartError);
  }
};

qxhost::Host& host() { return qxhost::Host::instance(); }

// Replaces the host's settings as a whole. The version number decides whether the entry accepts
// the host: 19 is accepted in these tests, 18 is refused.
void Configure(ASInt32 major) {
  qxhost::HostSettings s;
  s.appMajorVersion = major;
  s.folders[kAIPluginsFolderType] = std::string(QX_TEST_TMP_DIR) + "/plug-ins";
  s.folders[kAIPluginDataFolderType] = std::string(QX_TEST_TMP_DIR) + "/plug-ins/data";
  host().configure(s);
}

// The least a message needs for the entry to act on it: the check word and the basic suite. The
// other fields stay zero.
SPMessageData Message() {
  SPMessageData m{};
  m.SPCheck = kSPValidSPMessageData;
  m.basic = host().basicSuite();
  return m;
}

}  // namespace

// Defined outside the unnamed namespace because the framework finds its factory and the display
// name by linking; inside it they would have internal linkage. The object returned belongs to the
// framework, which deletes it at shut-down or after a failed start.
ZRW_AIPlugin* ZRW_CreatePlugin(SPMessageData* message) { return new InProcessPlugin(message); }
const char* ZRW_GetPluginDisplayName() { return "In-process"; }

namespace {

TEST(PluginEntry, ControlKeyHeldRefusesUntilReleased) {
  Configure(19);
  // Static because the probe lambda captures nothing, which is what lets it be passed as a plain
  // function; an automatic variable could not be read from it.
  static bool held = true;
  ZRW_SetControlKeyProbe([] { return held; });
  SPMessageData m = Message();
  EXPECT_EQ(PluginMain("SP Interface", "Startup", &m), -1);
  EXPECT_EQ(ZRW_GetPlugin(), nullptr);
  EXPECT_EQ(gCreated, 0);
  held = false;
  // The same message now succeeds, so a refusal because of the key is not remembered and the host
  // may try again.
  EXPECT_EQ(PluginMain("SP Interface", "Startup", &m), kNoErr);
  EXPECT_NE(ZRW_GetPlugin(), nullptr);
  EXPECT_EQ(PluginMain("SP Interface", "Shutdown", &m), kNoErr);
  EXPECT_EQ(ZRW_GetPlugin(), nullptr);
  ZRW_SetControlKeyProbe(nullptr);
}

TEST(PluginEntry, WrongHostVersionIsRefusedWithItsCode) {
  Configure(18);
  SPMessageData m = Message();
  // The code is four letters in one number: 53 21 46 64 reads "S!Fd", the text the host's report
  // shows for the same refusal further down.
  EXPECT_EQ(PluginMain("SP Interface", "Startup", &m), 0x53214664);
  EXPECT_EQ(ZRW_GetPlugin(), nullptr);
  EXPECT_EQ(gCreated, 0);
  // With no plug-in object, later messages are answered with kNoErr, so the refusal is reported
  // once and not again for each message.
  EXPECT_EQ(PluginMain("AI Menu", "AI Go", &m), kNoErr) << "later messages do nothing";
}

TEST(PluginEntry, StartErrorDeletesTheObject) {
  Configure(19);
  gStartError = 5;
  SPMessageData m = Message();
  EXPECT_EQ(PluginMain("SP Interface", "Startup", &m), 5);
  // The object had to be made before its error could be read; the null pointer checked next shows
  // that it was then given up.
  EXPECT_EQ(gCreated, 1);
  EXPECT_EQ(ZRW_GetPlugin(), nullptr);
  gStartError = 0;
}

TEST(PluginEntry, BadMessagesAreRefusedWithoutACrash) {
  Configure(19);
  EXPECT_EQ(PluginMain("SP Interface", "Startup", nullptr), kSPBadParameterError);
  SPMessageData m = Message();
  m.SPCheck = 0;
  // A missing check word is not reported as an error, unlike a null message: the entry answers
  // kNoErr and does nothing.
  EXPECT_EQ(PluginMain("SP Interface", "Startup", &m), kNoErr);
  EXPECT_EQ(ZRW_GetPlugin(), nullptr) << "a record without the check word creates nothing";
  m = Message();
  // The record is valid again here, so this call tests the null caller and selector alone.
  EXPECT_EQ(PluginMain(nullptr, nullptr, &m), kNoErr);
}

// Application shut-down closes the registered non-modal dialogs: each one's OnDestroy, then its
// deletion, all between one raise and one drop of the widget manager's dialog count.
std::vector<std::string> gSteps;
class ClosingDialog : public ZRW_NonModalDialog {
 public:
  explicit ClosingDialog(std::string name) : name_(std::move(name)) {}
  // Deletion is recorded as a step of its own, which lets the test check that it follows OnDestroy
  // of the same dialog and comes before the next dialog is touched.
  ~ClosingDialog() override { gSteps.push_back("delete " + name_); }
  void OnDestroy(ASInt32) override { gSteps.push_back("destroy " + name_); }

 private:
  std::string name_;
};

// The kernel form runs with the older suite table of 206 entries: eight suites of the shared
// table are not in it, so requiring them answers 1 (no entry) while the object lives.
TEST(PluginBase, TheKernelFormsSuiteTableLacksEightSuites) {
  Configure(19);
  SPMessageData m = Message();
  static const char* const kAbsent[] = {"AI Application Suite",        "AI Beautiful Strokes Suite",
                                        "AI Image Optimization Suite", "AI Modal Parent Suite",
                                        "AI PathConstruction Suite",   "AI Symbol Palette Suite",
                                        "AI UID Pool Suite",           "AI User Interface Theme Suite"};
  {
    // The block ends the kernel object before the shared one is made, because the shorter table is
    // in force while that object lives.
    ZRW_AIPlugin kernel(&m, ZRW_FrameworkBuild::kKernel);
    for (const char* name : kAbsent) EXPECT_EQ(kernel.RequireSuite(name), 1) << name;
    EXPECT_EQ(kernel.RequireSuite(kAIMenuSuite), kNoErr);
    EXPECT_EQ(kernel.RequireSuite(kAIArtSuite), kNoErr);
  }
  // Requires the same eight names again: kNoErr now shows that the fuller table is back and that
  // the names themselves are right.
  InProcessPlugin shared(&m);
  for (const char* name : kAbsent) EXPECT_EQ(shared.RequireSuite(name), kNoErr) << name;
}

TEST(PluginBase, ApplicationShutdownClosesTheDialogsOnce) {
  Configure(19);
  ZRW_UIHooks hooks;
  hooks.increaseDialogCount = [] { gSteps.push_back("count up"); };
  hooks.decreaseDialogCount = [] { gSteps.push_back("count down"); };
  ZRW_SetUIHooks(hooks);
  SPMessageData m = Message();
  InProcessPlugin plugin(&m);
  // The plug-in takes the dialog over and deletes it at application shut-down, so the test keeps
  // no pointer to it.
  EXPECT_EQ(plugin.AddNonModalDialog(new ClosingDialog("a")), kNoErr);
  EXPECT_EQ(plugin.AddNonModalDialog(new ClosingDialog("b")), kNoErr);
  EXPECT_EQ(plugin.OnApplicationShutdown(nullptr), kNoErr);
  EXPECT_EQ(gSteps,
            (std::vector<std::string>{"count up", "destroy a", "delete a", "destroy b", "delete b", "count down"}));
  gSteps.clear();
  // With no dialog left even the count hooks stay silent; a raise and a drop around nothing would
  // show up in gSteps.
  plugin.OnApplicationShutdown(nullptr);
  EXPECT_TRUE(gSteps.empty()) << "the list is empty afterwards";
  // The hooks are global, so empty ones are put back to stop later code from writing into gSteps.
  ZRW_SetUIHooks(ZRW_UIHooks{});
}

// ------------------------------------------------------------------ in the host runtime
struct QXPFTestSuite {
  // The host hands the suite over as an untyped pointer, so the order and the signatures of these
  // slots must match the block the plug-in module publishes. A mismatch would not be noticed by
  // the compiler.
  const char* (*GetLog)();
  ASInt32 (*Ping)(ASInt32 value);
  // Answers 1 when the selected tool consumed the key and 0 otherwise, as the checks below show.
  ASInt32 (*DeliverKey)(ASInt32 virtualKey, ASInt32 pressed);
};

class PluginInHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("QX_PFTEST_MODE");
    Configure(19);
  }
  // The plug-in's images: "IDToFile.txt" and the PNG files beside the module, each written
  // whole under a temporary name and renamed, since tests run side by side.
  static void WriteResource(const std::string& name, const std::string& text) {
    std::string dir = QX_PF_TEST_PLUGIN;
    // Cuts the module's path after its last slash and keeps the slash, so a file name can be
    // appended directly.
    dir.resize(dir.rfind('/') + 1);
    std::string tmp = dir + name + "." + std::to_string(::getpid());
    // The stream is a temporary and closes here, so the file is complete before it is renamed.
    // Both names are in one folder, which lets the rename replace the old file in one step.
    std::ofstream(tmp) << text;
    std::rename(tmp.c_str(), (dir + name).c_str());
  }
  void Load() {
    // Mixes the forms a reader has to cope with: both kinds of line end, an empty line, an entry
    // that is no PNG and a name whose case differs from the file's. 300 has the pair 1300 and
    // 2300; 1400 has no 2400 beside it and its x.png is not written here, and the log is expected
    // to say "state300 1 state400 0".
    WriteResource(
        "IDToFile.txt",
        "310.png select.png\r\n311.xml layout.xml\n\n1300.png light.PNG\n2300.png dark.png\n1400.png x.png\n");
    WriteResource("select.png", "PNG");
    WriteResource("select_at_2x.png", "PNG2");
    WriteResource("light.png", "L");
    WriteResource("dark.png", "D");
    std::string err;
    // The files above have to exist by now, since the module may look for them as soon as it runs.
    ASSERT_TRUE(host().loadPlugin(QX_PF_TEST_PLUGIN, err)) << err;
  }
  // Looked up anew at each call, because the suite is there only once the plug-in has published
  // it; Log gives an empty text until then.
  const QXPFTestSuite* Suite() { return static_cast<const QXPFTestSuite*>(host().findSuite("QX PF Test Suite", 1)); }
  std::string Log() { return Suite() ? Suite()->GetLog() : ""; }
};

TEST_F(PluginInHost, LoadsStartsPublishesAndShutsDown) {
  Load();
  EXPECT_TRUE(host().startApplication().empty());
  ASSERT_NE(Suite(), nullptr);
  // A plain call through the published block: 41 comes back as 42, so the value went into the
  // module and back.
  EXPECT_EQ(Suite()->Ping(41), 42);
  auto plugins = host().plugins();
  ASSERT_EQ(plugins.size(), 1u);
  EXPECT_EQ(plugins[0].name, "PF Test Plug-in");
  // The start-up actions ran in one pass, the one queued by an action too, and the timer went.
  std::string l = Log();
  auto at = [&](const char* s) { return l.find(s); };
  ASSERT_NE(at("action 3"), std::string::npos) << l;
  EXPECT_LT(at("startup"), at("action 1"));
  EXPECT_LT(at("action 1"), at("action 2"));
  EXPECT_LT(at("action 2"), at("action 3"));
  ASSERT_FALSE(host().alerts().empty());
  EXPECT_NE(host().alerts().back().find("PF Title"), std::string::npos);
  host().timerPass(1);
  // Searches from one character behind the first "action 1"; a second hit would mean that the
  // timer pass ran the start-up actions again.
  EXPECT_EQ(Log().find("action 1", at("action 1") + 1), std::string::npos) << "actions run once";

  EXPECT_TRUE(host().chooseMenuItem("PF Test Item_QD"));
  host().notify("QX PF Notifier", nullptr);
  // The key-stroke listener: Shift down and up reach the registered viewer; other keys do not.
  auto timers = host().timerNames();
  EXPECT_NE(std::find(timers.begin(), timers.end(), "vorn.extensioneventtimer"), timers.end());
  Suite()->DeliverKey(16, 1);
  Suite()->DeliverKey(16, 0);
  Suite()->DeliverKey(65, 1);
  // The selected tool gets the coded keys (consumed by it) and, on the next timer call, Escape.
  EXPECT_EQ(Suite()->DeliverKey(37, 1), 0) << "no tool is selected yet";
  ASSERT_TRUE(host().selectTool("PF Tool"));
  EXPECT_EQ(Suite()->DeliverKey(37, 1), 1);
  EXPECT_EQ(Suite()->DeliverKey(37, 0), 0) << "a release sends nothing";
  EXPECT_EQ(Suite()->DeliverKey(46, 1), 1);
  EXPECT_EQ(Suite()->DeliverKey(65, 1), 0) << "a key without a code";
  Suite()->DeliverKey(27, 1);
  host().timerPass(1);
  EXPECT_EQ(host().cursor(), 1001) << "the system cursor does not go through the host";
  EXPECT_EQ(host().cursorManagerCount(), 1);
  auto tools = host().tools();
  ASSERT_EQ(tools.size(), 1u);
  EXPECT_EQ(tools[0].title, "PF Tool Text");
  EXPECT_EQ(tools[0].icons[0], 1300);
  EXPECT_EQ(tools[0].icons[1], 2300);
  auto annotators = host().annotators();
  ASSERT_EQ(annotators.size(), 2u);
  EXPECT_EQ(annotators[0], std::make_pair(std::string("PF Annotator"), true));
  EXPECT_EQ(annotators[1], std::make_pair(std::string("PF Gone Annotator"), false));
  l = Log();
  EXPECT_NE(l.find("tool selected 0"), std::string::npos) << l;
  EXPECT_NE(l.find("annotation removed 0"), std::string::npos) << l;
  // One unbroken piece of log: key 37 arrives as 28 and key 46 as 127. As nothing stands between
  // them, the release of 37 sent nothing to the tool.
  EXPECT_NE(l.find("tool select 1\nkey 28\nkey 127\n"), std::string::npos) << l;
  EXPECT_NE(l.find("escape"), std::string::npos) << l;
  EXPECT_NE(l.find("cursor 0 0"), std::string::npos) << l;
  EXPECT_NE(l.find("registered 1111 added 0000"), std::string::npos) << l;
  EXPECT_NE(l.find("sub group 0 1 1"), std::string::npos) << l;
  auto items = host().menuItemNames();
  EXPECT_NE(std::find(items.begin(), items.end(), "PF Sub Menu_QD"), items.end());
  EXPECT_EQ(host().registrations(),
            (std::vector<std::pair<std::string, std::string>>{
                {"file format", "PF Format"}, {"filter", "PF Filter"}, {"toolbox", "PF Toolbox"}}));
  host().shutdownApplication();
  EXPECT_EQ(host().cursorManagerCount(), 0) << "the manager is disposed at application shut-down";
  // The log is read again because the shut-down has added to it; the copy taken before lacks the
  // last entries.
  l = Log();
  EXPECT_NE(l.find(std::string("locale ") + QX_TEST_TMP_DIR + "/plug-ins/data/VelmoraLIVE/PFTest.plugin"),
            std::string::npos)
      << l;
  EXPECT_NE(l.find("modifiers 32\nnotify VB Modifier Key Stroke Notifier\nmodifiers 0"), std::string::npos) << l;
  for (const char* want :
       {"listener 0 owner 1", "png 310 1 4310 1 311 0 state300 1 state400 0", "tool icons 1300 2300", "help 0",
        "help target https://help.example/pf?contextid=gettingstarted", "group 0", "group again 0", "group exists",
        "item exists", "menu update", "menu go", "notify QX PF Notifier", "shutdown", "deleted"})
    EXPECT_NE(l.find(want), std::string::npos) << want << "\n" << l;
  // The list above checks presence only. This settles the order: the plug-in handles its shut-down
  // before its object is deleted.
  EXPECT_LT(l.find("shutdown"), l.find("deleted"));
}

struct Refusal {
  // Passed to the test plug-in through QX_PFTEST_MODE. The variable has to be set before the
  // module is loaded and started, and the fixture's SetUp clears it for the next test.
  const char* mode;
  ASInt32 major;
  const char* report;
};
class PluginRefusedInHost : public PluginInHost, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PluginRefusedInHost, ReportsTheCodeAndKeepsNothing) {
  ::setenv("QX_PFTEST_MODE", GetParam().mode, 1);
  // SetUp has already configured version 19; this replaces it with the version of the case.
  Configure(GetParam().major);
  Load();
  auto reports = host().startPlugins();
  // Exactly one report: the one plug-in failed, and it was reported once.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find(GetParam().report), std::string::npos) << reports[0];
  host().shutdownApplication();
}

// One case for each way a start can fail: a host of version 18, a start-up error of 5 left in the
// object, and an exception, which must reach the host as the code "Parm" and not as an exception.
INSTANTIATE_TEST_SUITE_P(Cases, PluginRefusedInHost,
                         ::testing::Values(Refusal{"", 18, "S!Fd"}, Refusal{"start-error", 19, "5"},
                                           Refusal{"throw", 19, "Parm"}));

TEST_F(PluginInHost, AThrowingHandlerIsAnsweredWithACode) {
  ::setenv("QX_PFTEST_MODE", "throw-handler", 1);
  Load();
  EXPECT_TRUE(host().startApplication().empty());
  // The host still counts the item as chosen although its handler throws, and it goes on working:
  // the log can be read and the shut-down runs through to the deletion of the object.
  EXPECT_TRUE(host().chooseMenuItem("PF Test Item_QD"));
  EXPECT_NE(Log().find("menu go"), std::string::npos);
  host().shutdownApplication();
  EXPECT_NE(Log().find("deleted"), std::string::npos);
}

}  // namespace
