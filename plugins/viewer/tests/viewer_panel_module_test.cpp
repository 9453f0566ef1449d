// The viewer panel in the module started by the host: the Generate/Update road through the
// kernel's load suite and the states the "Generate" menu item shows. The kernel plug-in's suites
// are recorders here (what the viewer asks of them is what is checked).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ViewerSuites.h"
#include "zrw_messagecenter.h"
#include "qxhost/host.h"

namespace {

// Shared state behind the kernel doubles. `calls` keeps the recorded calls in order. A result of 1
// means success and 0 a refusal or failure. `session` is what GetSessionState answers: after a
// Generate the tests expect 1 to mean up to date, 2 to give "Update" and 3 to give "Generate".
struct Kernel {
  std::vector<std::string> calls;
  ASInt32 loadResult = 1, resetResult = 1, session = 1;
};
// The suite lambdas capture nothing, so they reach the state through this one instance. It lives
// as long as the process, which is why SetUp has to reset it between tests.
Kernel& K() {
  static Kernel k;
  return k;
}
void Call(const std::string& c) { K().calls.push_back(c); }

// Fills the two kernel suites with doubles and registers them with the host. The suites are static
// because their addresses are handed to AddSuite and the plug-ins call through them long after
// this function returns. Only the entries that use Call() show up in the expected lists; the
// others just answer.
void InstallKernel() {
  static QuorSuite quor{};
  quor.StartKernel = [] { return ASInt32{1}; };
  quor.SetImageQuality = [](ASInt32) { return ASInt32{1}; };
  quor.SetRoundedDensities = [](ASInt32) { return ASInt32{1}; };
  quor.SetAntialiasingMode = [](ASInt32) { return ASInt32{1}; };
  quor.CreateDotGain = [](double, double, double, double, double) { return ASInt32{1}; };
  quor.ResetJob = [] {
    Call("ResetJob");
    return K().resetResult;
  };
  quor.GetJobSize = [](double* height, double* width) {
    Call("GetJobSize");
    *height = 100;
    *width = 100;
    return ASInt32{1};
  };
  quor.ShowTrapLayers = [](ASInt32) { return ASInt32{1}; };
  quor.RenderArea = [](ASInt32, ASInt32, ASInt32, ASInt32, const QuorDocRect*, ASUInt32*) { return ASInt32{1}; };
  static QuorODLSuite odl{};
  // Only the address is used, as a non-null opaque handle. No double here reads through it.
  static int request = 0;
  odl.NewLoadRequest = []() -> QuorLoadRequest* {
    Call("NewLoadRequest");
    return reinterpret_cast<QuorLoadRequest*>(&request);
  };
  odl.LoadHostDocument = [](QuorLoadRequest*) {
    Call("LoadHostDocument");
    return K().loadResult;
  };
  // Not recorded, so a viewer that fetches the message after a failed load leaves no trace in the
  // call list.
  odl.GetLoadMessage = [](const QuorLoadRequest*, char* out, ASInt32 size) {
    std::snprintf(out, static_cast<size_t>(size), "%s", "the kernel said no");
    return ASInt32{1};
  };
  odl.DisposeLoadRequest = [](QuorLoadRequest*) { Call("DisposeLoadRequest"); };
  // Also unrecorded: timer checks may ask for the state any number of times without disturbing the
  // expected call lists.
  odl.GetSessionState = [] { return K().session; };
  odl.ResetSessionCount = [] { return ASInt32{0}; };
  const void* suites = nullptr;
  // Suites are added through the host's own suite registry, so the viewer finds the doubles by
  // name and version as it would find a real kernel's.
  qxhost::Host::instance().basicSuite()->AcquireSuite(kSPSuitesSuite, 2, &suites);
  auto* s = static_cast<const SPSuitesSuite*>(suites);
  s->AddSuite(nullptr, nullptr, kQDQuorSuite, kQDQuorSuiteVersion, 1, &quor, nullptr);
  s->AddSuite(nullptr, nullptr, kQDQuorODLSuite, kQDQuorODLSuiteVersion, 1, &odl, nullptr);
}

class ViewerPanel : public ::testing::Test {
 protected:
  // The order matters: settings and kernel suites must be in place before the modules load and
  // start. A failed ASSERT here makes gtest skip the test body, while TearDown still runs.
  void SetUp() override {
    // One folder per test name, emptied first, so preferences written by another test or an
    // earlier run can't change the result.
    folder_ = std::string(QX_TEST_TMP_DIR) + "/viewer_panel_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ + "/VelmoraLIVE/Viewer.plugin");
    setenv("QX_COMMON_DOCUMENTS", (folder_ + "/common").c_str(), 1);
    qxhost::HostSettings s;
    s.folders[kAIPreferencesFolderType] = folder_;
    s.folders[24] = folder_;
    host().configure(s);
    InstallKernel();
    // Done before the modules load, so a recorded call made during startup would stay in the list
    // and break the first exact comparison in a test.
    K() = Kernel{};
    std::string err;
    ASSERT_TRUE(host().loadPlugin(QX_SETWELL_MODULE, err)) << err;
    ASSERT_TRUE(host().loadPlugin(QX_PEERLIN_MODULE, err)) << err;
    ASSERT_TRUE(host().startApplication().empty());
    host().timerPass(1);  // the deferred start
    const void* menu = nullptr;
    host().basicSuite()->AcquireSuite(kAIMenuSuite, 11, &menu);
    menus_ = static_cast<const AIMenuSuite*>(menu);
  }
  // The host is a single instance shared by all tests, so open documents and loaded plug-ins must
  // not survive into the next one. The loop relies on closeDocument changing what currentDocument
  // returns, and ends when it returns null.
  void TearDown() override {
    while (qxhost::Document* open = host().currentDocument()) host().closeDocument(*open);
    host().unloadPlugins();
  }
  static qxhost::Host& host() { return qxhost::Host::instance(); }
  // Looks an item up by its internal name, not its visible text, which changes with the state. The
  // suite calls return zero on success, hence the negations. Gives null when no item matches.
  AIMenuItemHandle Item(const char* name) {
    ASInt32 n = 0;
    menus_->CountMenuItems(&n);
    for (ASInt32 i = 0; i < n; ++i) {
      AIMenuItemHandle h = nullptr;
      const char* itemName = nullptr;
      if (!menus_->GetNthMenuItem(i, &h) && !menus_->GetMenuItemName(h, &itemName) && itemName &&
          std::string(itemName) == name)
        return h;
    }
    return nullptr;
  }
  // The "Generate" item as the user sees it: its text, or "" while it is disabled.
  std::string Generate() {
    AIMenuItemHandle h = Item("Generate_QD");
    // "none" keeps a missing item apart from a disabled one, which gives "".
    if (!h) return "none";
    AIBoolean enabled = false;
    menus_->IsItemEnabled(h, &enabled);
    if (!enabled) return "";
    ai::UnicodeString text;
    menus_->GetItemText(h, text);
    return text.as_UTF8();
  }
  qxhost::Document& Open(AIDocumentColorModel model) {
    qxhost::Document& d = host().newDocument(283.465, 283.465, model);
    host().openDocument(d);
    return d;
  }
  // Hands over the recorded calls and clears them, so each comparison covers only what happened
  // since the previous one.
  std::vector<std::string> Calls() {
    std::vector<std::string> c = K().calls;
    K().calls.clear();
    return c;
  }
  std::string folder_;
  const AIMenuSuite* menus_ = nullptr;
};

TEST_F(ViewerPanel, ThePanelHasItsTitleAndItsFlyoutEntry) {
  const auto panels = host().panels();
  auto it = std::find_if(panels.begin(), panels.end(), [](const auto& p) { return p.title == "VelmoraLIVE Viewer"; });
  ASSERT_NE(it, panels.end());
  ASSERT_EQ(it->menu.size(), 1u);
  EXPECT_EQ(it->menu[0].text, "Dot Gain Settings...");
  EXPECT_EQ(Generate(), "") << "nothing to generate without a document";
}

// Also false when no panel has this title.
bool Shown() {
  for (const auto& p : qxhost::Host::instance().panels())
    if (p.title == "VelmoraLIVE Viewer") return p.shown;
  return false;
}

TEST_F(ViewerPanel, TheViewerItemTogglesThePanelAndGenerateShowsIt) {
  Open(kDocCMYKColor);
  EXPECT_FALSE(Shown());
  ASSERT_TRUE(host().chooseMenuItem("Viewer_QD"));
  EXPECT_TRUE(Shown());
  ASSERT_TRUE(host().chooseMenuItem("Viewer_QD"));
  EXPECT_FALSE(Shown());
  // "Generate" with the panel hidden: the panel is shown and the same action runs.
  ASSERT_TRUE(host().chooseMenuItem("Generate_QD"));
  EXPECT_TRUE(Shown());
  // The page size is asked for only after the load has succeeded, and the request is disposed of
  // last.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"ResetJob", "NewLoadRequest", "LoadHostDocument", "GetJobSize",
                                               "DisposeLoadRequest"}));
}

TEST_F(ViewerPanel, GenerateUpdateAndTheStatesInBetween) {
  Open(kDocCMYKColor);
  ASSERT_TRUE(host().showPanel("VelmoraLIVE Viewer", true));
  EXPECT_EQ(Generate(), "Generate");
  ASSERT_TRUE(host().chooseMenuItem("Generate_QD"));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"ResetJob", "NewLoadRequest", "LoadHostDocument", "GetJobSize",
                                               "DisposeLoadRequest"}));
  EXPECT_EQ(Generate(), "") << "up to date";
  // The document changed since the kernel's copy was made: "Update" at the next check.
  K().session = 2;
  // Changing `session` does nothing by itself; the viewer notices it on a timer pass.
  host().timerPass(120);
  EXPECT_EQ(Generate(), "Update");
  ASSERT_TRUE(host().chooseMenuItem("Generate_QD"));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"ResetJob", "NewLoadRequest", "LoadHostDocument", "GetJobSize",
                                               "DisposeLoadRequest"}));
  // Back to 1 without another Generate: the item follows the kernel's current answer and does not
  // stay at "Update".
  K().session = 1;
  host().timerPass(120);
  EXPECT_EQ(Generate(), "");
  // Placeholder rasters in the kernel's copy: generate again.
  K().session = 3;
  host().timerPass(120);
  EXPECT_EQ(Generate(), "Generate");
}

TEST_F(ViewerPanel, OpeningThePanelOnAnEditedDocumentShowsUpdateAtOnce) {
  Open(kDocCMYKColor);
  ASSERT_TRUE(host().showPanel("VelmoraLIVE Viewer", true));
  ASSERT_TRUE(host().chooseMenuItem("Generate_QD"));
  ASSERT_TRUE(host().showPanel("VelmoraLIVE Viewer", false));
  K().session = 2;  // edited while the panel was hidden; no timer tick yet
  ASSERT_TRUE(host().showPanel("VelmoraLIVE Viewer", true));
  // No timer pass has run since the change, so showing the panel must itself read the session
  // state.
  EXPECT_EQ(Generate(), "Update");
  // Another document that was never generated: "Generate".
  Open(kDocCMYKColor);
  host().notify("AI Document Changed Notifier", nullptr);
  // `session` is still 2 here, which gave "Update" for the first document. The viewer therefore
  // has to tell the generated document from the new one.
  EXPECT_EQ(Generate(), "Generate");
}

TEST_F(ViewerPanel, AFailedLoadResetsTheKernelAndARefusedResetLoadsNothing) {
  Open(kDocCMYKColor);
  ASSERT_TRUE(host().showPanel("VelmoraLIVE Viewer", true));
  K().loadResult = 0;
  ASSERT_TRUE(host().chooseMenuItem("Generate_QD"));
  // The second ResetJob replaces GetJobSize after the failed load, and the request is still
  // disposed of.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"ResetJob", "NewLoadRequest", "LoadHostDocument", "ResetJob",
                                               "DisposeLoadRequest"}));
  EXPECT_EQ(Generate(), "Generate");
  K().resetResult = 0;
  ASSERT_TRUE(host().chooseMenuItem("Generate_QD"));
  // `loadResult` is still 0, but the refused reset ends the action before any request is created,
  // so there is nothing to dispose of.
  EXPECT_EQ(Calls(), std::vector<std::string>{"ResetJob"});
  EXPECT_EQ(Generate(), "Generate");
}

TEST_F(ViewerPanel, AnRgbDocumentIsNotLoaded) {
  Open(kDocRGBColor);
  ASSERT_TRUE(host().showPanel("VelmoraLIVE Viewer", true));
  EXPECT_EQ(Generate(), "Generate");
  ASSERT_TRUE(host().chooseMenuItem("Generate_QD"));
  // The item stays enabled for RGB, yet choosing it stops before even ResetJob.
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(Generate(), "Generate");
}

TEST_F(ViewerPanel, ClosingTheLastDocumentLeavesNothingToGenerate) {
  qxhost::Document& d = Open(kDocCMYKColor);
  ASSERT_TRUE(host().showPanel("VelmoraLIVE Viewer", true));
  ASSERT_TRUE(host().chooseMenuItem("Generate_QD"));
  host().closeDocument(d);
  host().timerPass(120);
  EXPECT_EQ(Generate(), "");
}

// Other components: one that loaded the document itself ("Vistrel Sync"), one that asks whether
// full loads are wanted, and the message centre of another vendor's plug-in (a double).
TEST_F(ViewerPanel, OutsideNotificationsAndTheMessageCentreTask) {
  // Registered after the plug-ins have started, so the viewer must look this suite up later than
  // its own startup.
  static VornMessageCenterSuite centre{};
  // The ids 9 and 77 are distinct so the recorded text proves which is passed where: 9 comes back
  // in BeginTask, 77 in EndTask.
  centre.RegisterApplication = [](const char*, const char*, const char*) -> ASInt32 { return 9; };
  centre.BeginTask = [](ASInt32 app, const char* title, const char*) -> ASInt32 {
    Call("BeginTask " + std::to_string(app) + " " + title);
    return 77;
  };
  centre.EndTask = [](ASInt32 task) -> ASErr {
    Call("EndTask " + std::to_string(task));
    return kNoErr;
  };
  const void* suites = nullptr;
  host().basicSuite()->AcquireSuite(kSPSuitesSuite, 2, &suites);
  static_cast<const SPSuitesSuite*>(suites)->AddSuite(nullptr, nullptr, kVornMessageCenterSuite,
                                                      kVornMessageCenterSuiteVersion, 1, &centre, nullptr);
  Open(kDocCMYKColor);
  // The viewer answers by writing into the caller's buffer. The byte at index 4 stays 0 while the
  // panel is hidden and becomes 1 once it is shown.
  unsigned char query[8] = {};
  host().notify("QuorODL Load Type Query", query);
  EXPECT_EQ(query[4], 0) << "the panel is hidden";
  ASSERT_TRUE(host().showPanel("VelmoraLIVE Viewer", true));
  host().notify("QuorODL Load Type Query", query);
  EXPECT_EQ(query[4], 1);
  ASSERT_TRUE(host().chooseMenuItem("Generate_QD"));
  // The task brackets the load: it begins once the request exists and ends after the request is
  // disposed of.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"ResetJob", "NewLoadRequest", "BeginTask 9 Viewer", "LoadHostDocument",
                                               "GetJobSize", "DisposeLoadRequest", "EndTask 77"}));
  K().session = 2;
  host().timerPass(120);
  EXPECT_EQ(Generate(), "Update");
  host().notify("Vistrel Sync", nullptr);  // the kernel holds the document now: shown, up to date
  // Only the size is read, with no reset or load, because the document is already in the kernel.
  // The item goes disabled although `session` is still 2, so the notification itself marks the
  // document as up to date.
  EXPECT_EQ(Calls(), std::vector<std::string>{"GetJobSize"});
  EXPECT_EQ(Generate(), "");
  // The fly-out entry opens the dot-gain list (no dialog without user interaction) and returns.
  EXPECT_TRUE(host().choosePanelMenuItem("VelmoraLIVE Viewer", "Dot Gain Settings..."));
}

}  // namespace
