// "QD QuorODL Suite" in this process: the host stand-in's CMYK document of 100 x 100 mm with a
// rectangle of CMYK 0, 100, 100, 0, loaded into the real kernel through the host document
// exporter and the document builder, then sized, listed and rendered through "QD Quor Suite";
// the load requests' options and messages; the session state of the loads and resets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "QuorKernelSuites.h"
#include "QuorODLSuite.h"
#include "QuorPlugin.h"
#include "QuorSessions.h"
#include "QuorSuite.h"
#include "VornInkBookSuite.h"
#include "kernel_plugin_test_folder.h"
#include "ZRInkSuite.h"
#include "aiodl/aiodl_plugin.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "odlpai_test_support.h"
#include "qxhost/host.h"

namespace {

constexpr double kPt = 72.0 / 25.4;

class QuorOdlSuite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Make("quorodl");
    QuorPlugin_ResetProcessStateForTests();
    qxhost::HostSettings settings;
    qxhost::Host& host = qxhost::Host::instance();
    host.configure(settings);
    ZRW_AISuiteManager& manager = ZRW_AISuiteManager::Instance();
    manager.Reset();
    manager.SetBasicSuite(host.basicSuite());
    ODLPAI_PluginSetup::RequireSuites();
    for (const char* name :
         {kSPBasicSuite, kSPBlocksSuite, kSPSuitesSuite, kAIDocumentSuite, kAINotifierSuite, kAIDictionarySuite,
          kAIColorConversionSuite, kAIUndoSuite, kAIDocumentListSuite, kAICustomColorSuite, kAIActionManagerSuite})
      manager.Require(name);
    manager.AcquireAll();
    doc = &host.newDocument(100 * kPt, 100 * kPt, kDocCMYKColor);
    host.openDocument(*doc);
    // The plug-in's notifier of the opened document.
    QuorSessions_ResetForTests();
    // (Its key goes into the document outside any transaction: the first undo takes it away,
    // and the session is then found by its document.)
    QuorSessions_OnDocumentOpened();
    QuorSuite_FillProcedures(&q);
    QuorODLSuite_FillProcedures(&odl);
  }
  void TearDown() override {
    QuorPlugin_ResetProcessStateForTests();
    ZRW_AISuiteManager::Instance().ReleaseAll();
    dir.Remove();
  }
  // A rectangle of the first layer in millimetres from the page's top left corner.
  qxhost::Art& Rect(double x, double y, double w, double h, std::array<float, 4> cmyk) {
    AIColor c{};
    c.kind = kFourColor;
    c.c.f = {cmyk[0], cmyk[1], cmyk[2], cmyk[3]};
    return Rect(x, y, w, h, c);
  }
  qxhost::Art& Rect(double x, double y, double w, double h, const AIColor& colour) {
    if (doc->layers.empty()) doc->addLayer("Layer 1");
    const double top = 100 * kPt - y * kPt;
    qxhost::Art& a = doc->addRect(*doc->layers[0]->group, x * kPt, top, (x + w) * kPt, top - h * kPt);
    a.style.fillPaint = true;
    a.style.fill.color = colour;
    a.style.strokePaint = false;
    return a;
  }
  // A spot colour of the document defined by CMYK values, at full tint.
  AIColor Spot(const char* name, AIFourColorStyle cmyk) {
    AICustomColor custom{};
    custom.kind = kCustomFourColor;
    custom.c.f = cmyk;
    custom.flags = kCustomSpotColor;
    AIColor c{};
    c.kind = kCustomColor;
    c.c.c.color = reinterpret_cast<AICustomColorHandle>(&doc->addCustomColor(name, custom));
    c.c.c.tint = 0;
    return c;
  }
  // The kernel job's inks by name.
  std::vector<QuorInkRecord> Inks() {
    std::vector<QuorInkRecord> inks(32);
    inks.resize(size_t(q.GetInks(32, inks.data())));
    return inks;
  }
  // Mode 1 at 5 pixels per millimetre with only the named ink switched on.
  std::vector<uint32_t> Separation(const char* name) {
    std::vector<QuorInkRecord> inks = Inks();
    bool found = false;
    for (auto& r : inks) {
      r.visible = std::string(r.name) == name;
      found = found || r.visible;
    }
    EXPECT_TRUE(found) << name;
    q.SetInkVisibility(int(inks.size()), inks.data());
    std::vector<uint32_t> pixels(500 * 500, 0);
    EXPECT_EQ(q.SetPreviewMode(1), 1);
    const QuorDocRect view{0, 100, 0, 100};
    EXPECT_EQ(q.RenderArea(0, 500, 0, 500, &view, pixels.data()), 1);
    return pixels;
  }

  QuorSuite q{};
  QuorODLSuite odl{};
  qxhost::Document* doc = nullptr;
  KernelPluginTestFolder dir;
};

TEST_F(QuorOdlSuite, TheHostDocumentIsLoadedIntoTheKernelJob) {
  Rect(10, 10, 30, 30, {0, 1, 1, 0});
  QuorLoadRequest* request = odl.NewLoadRequest();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(odl.GetSessionState(), 0);
  ASSERT_EQ(q.ResetJob(), 1);
  ASSERT_NE(odl.LoadHostDocument(request), 0);
  char message[256] = {'x'};
  EXPECT_EQ(odl.GetLoadMessage(request, message, sizeof message), 0);
  EXPECT_STREQ(message, "");
  EXPECT_EQ(odl.GetSessionState(), 1);
  double h = 0, w = 0;
  ASSERT_EQ(q.GetJobSize(&h, &w), 1);
  EXPECT_NEAR(h, 100, 0.01);
  EXPECT_NEAR(w, 100, 0.01);
  std::vector<QuorInkRecord> inks(16);
  inks.resize(size_t(q.GetInks(16, inks.data())));
  bool magenta = false;
  for (auto& r : inks) {
    r.visible = std::string(r.name) == "Magenta";
    magenta = magenta || r.visible;
  }
  ASSERT_TRUE(magenta);
  q.SetInkVisibility(int(inks.size()), inks.data());
  // Mode 1 at 5 pixels per millimetre: the rectangle's magenta dark, the rest white.
  std::vector<uint32_t> pixels(500 * 500, 0);
  ASSERT_EQ(q.SetPreviewMode(1), 1);
  const QuorDocRect view{0, 100, 0, 100};
  ASSERT_EQ(q.RenderArea(0, 500, 0, 500, &view, pixels.data()), 1);
  EXPECT_EQ(pixels[size_t(125) * 500 + 125], 0xFF000000u);
  EXPECT_EQ(pixels[size_t(350) * 500 + 350], 0xFFFFFFFFu);
  EXPECT_EQ(pixels[size_t(125) * 500 + 300], 0xFFFFFFFFu);
  // A job reset and a count reset leave no state loaded.
  ASSERT_EQ(q.ResetJob(), 1);
  EXPECT_EQ(odl.GetSessionState(), 0);
  ASSERT_NE(odl.LoadHostDocument(request), 0);
  EXPECT_EQ(odl.GetSessionState(), 1);
  EXPECT_EQ(odl.ResetSessionCount(), 0);
  EXPECT_EQ(odl.GetSessionState(), 0);
  odl.DisposeLoadRequest(request);
}

TEST_F(QuorOdlSuite, LoadRequestsKeepTheirOptionsAndBoundTheirMessage) {
  EXPECT_EQ(odl.AddLoadOption(nullptr, "KEEPSELECTION", nullptr, 9), kQuorBadParameter);
  QuorLoadRequest* request = odl.NewLoadRequest();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->job, nullptr);
  EXPECT_EQ(odl.AddLoadOption(request, nullptr, nullptr, 9), kQuorBadParameter);
  const int32_t zero = 0;
  for (int i = 0; i < 9; ++i) EXPECT_EQ(odl.AddLoadOption(request, "KEEPSELECTION", &zero, 9), 0);
  EXPECT_EQ(request->optionsEnd - request->optionsBegin, 9);
  std::snprintf(request->message, sizeof request->message, "%s", "Some art was not exported.");
  char small[10];
  EXPECT_EQ(odl.GetLoadMessage(request, small, sizeof small), 1);
  EXPECT_STREQ(small, "Some art ");
  EXPECT_EQ(odl.GetLoadMessage(request, small, 0), 0);
  odl.DisposeLoadRequest(request);
  odl.DisposeLoadRequest(nullptr);
}

// The host's edits, undos and redos as the plug-in's notifiers report them.
void Edit() {
  qxhost::Host::instance().documentChanged();
  QuorSessions_OnDocumentChanged();
}
void Undo() {
  QuorSessions_OnUndoRedo("AI Command Notifier: Before Undo");
  ASSERT_TRUE(qxhost::Host::instance().undo());
  QuorSessions_OnUndoRedo("AI Command Notifier: After Undo");
}
void Redo() {
  QuorSessions_OnUndoRedo("AI Command Notifier: Before Redo");
  ASSERT_TRUE(qxhost::Host::instance().redo());
  QuorSessions_OnUndoRedo("AI Command Notifier: After Redo");
}

uint8_t gAnswer = 0;
int gAsked = 0;
ASUInt8 Ask(void*, ASUInt32 options) {
  ++gAsked;
  EXPECT_EQ(options, 5u);
  return gAnswer;
}

TEST_F(QuorOdlSuite, TheSessionFollowsEditsUndosAndRedosOfTheLoadedDocument) {
  Rect(10, 10, 30, 30, {0, 1, 1, 0});
  QuorLoadRequest* request = odl.NewLoadRequest();
  ASSERT_NE(odl.LoadHostDocument(request), 0);
  EXPECT_EQ(odl.GetSessionState(), 1);
  Edit();
  EXPECT_EQ(odl.GetSessionState(), 2);
  Undo();
  EXPECT_EQ(odl.GetSessionState(), 1);
  Redo();
  EXPECT_EQ(odl.GetSessionState(), 2);
  Undo();
  EXPECT_EQ(odl.GetSessionState(), 1);
  // A change another plug-in marks as leaving the kernel's copy valid.
  qxhost::Host::instance().documentChanged();
  ASSERT_EQ(sAIUndoSuite->SetTagOfCurrentTransaction(kQuorTagTransparent, 1), kNoErr);
  QuorSessions_OnDocumentChanged();
  EXPECT_EQ(odl.GetSessionState(), 1);
  // Undone, it leaves no loaded state: there is nobody to ask.
  Undo();
  EXPECT_EQ(odl.GetSessionState(), 0);
  // Loaded again: a client's announced change keeps the state, and its undo asks the client.
  ASSERT_NE(odl.LoadHostDocument(request), 0);
  EXPECT_EQ(odl.GetSessionState(), 1);
  gAnswer = 1;
  gAsked = 0;
  EXPECT_NE(odl.OpenSession(&Ask, nullptr, 5), nullptr);
  Edit();
  EXPECT_EQ(odl.GetSessionState(), 1);
  Undo();
  EXPECT_EQ(gAsked, 1);
  EXPECT_EQ(odl.GetSessionState(), 1);
  // An announcement cancelled before the change: the change counts.
  EXPECT_NE(odl.OpenSession(&Ask, nullptr, 5), nullptr);
  odl.CancelControlledSession();
  Edit();
  EXPECT_EQ(odl.GetSessionState(), 2);
  odl.DisposeLoadRequest(request);
}

// Actions the host runs pass the kernel's procedure first: with no silent tag near the top of a
// long stack, the state before the action is tagged with the undo count; the host's own run
// follows when the host allows actions, and the permission question always answers yes.
TEST_F(QuorOdlSuite, HostActionsTagTheStateBeforeThemAndRunWhenTheHostAllows) {
  qxhost::Host& host = qxhost::Host::instance();
  int runs = 0;
  host.registerAction("add a rectangle", [&](qxhost::Document& d, AIActionParamValueRef) -> AIErr {
    ++runs;
    if (d.layers.empty()) d.addLayer("Layer 1");
    d.addRect(*d.layers[0]->group, 0, 10, 10, 0);
    return kNoErr;
  });
  // A short stack: the counts are the host's, nothing is tagged.
  QuorSessions_OnDocumentChanged();  // the first look at the counts puts the procedures in place
  ASSERT_EQ(host.runAction("add a rectangle"), kNoErr);
  EXPECT_EQ(runs, 1);
  const char* text = nullptr;
  ASInt32 value = 0;
  ASSERT_EQ(sAIUndoSuite->GetTagOfTransaction(-1, &text, &value), kNoErr);
  EXPECT_EQ(std::string(text), "");
  EXPECT_TRUE(sAIActionManagerSuite->ActionsAllowed());
  // More than half the undo depth (200) without a silent tag: the state before is tagged.
  while (doc->undo.size() < 101) host.documentChanged();
  ASSERT_EQ(host.runAction("add a rectangle"), kNoErr);
  EXPECT_EQ(runs, 2);
  ASSERT_EQ(sAIUndoSuite->GetTagOfTransaction(-2, &text, &value), kNoErr);
  EXPECT_EQ(std::string(text), kQuorTagUndoSilent);
  EXPECT_EQ(value, 101);
  ASSERT_EQ(sAIUndoSuite->GetTagOfTransaction(-1, &text, &value), kNoErr);
  EXPECT_EQ(std::string(text), "");
  // An action the host does not know: the host's answer comes back.
  EXPECT_EQ(host.runAction("unknown"), kAINotFoundErr);
  // A host that does not run actions now: nothing runs, the answer is 0, and the question
  // still answers yes.
  qxhost::HostSettings no = host.settings();
  no.actionsAllowed = false;
  host.configure(no);
  EXPECT_EQ(host.runAction("add a rectangle"), kNoErr);
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(sAIActionManagerSuite->ActionsAllowed());
  host.registerAction("add a rectangle", [](qxhost::Document&, AIActionParamValueRef) { return kNoErr; });
}

TEST_F(QuorOdlSuite, LoadingAnotherDocumentClearsTheFirstDocumentsMarks) {
  Rect(10, 10, 30, 30, {0, 1, 1, 0});
  QuorLoadRequest* request = odl.NewLoadRequest();
  ASSERT_NE(odl.LoadHostDocument(request), 0);
  EXPECT_EQ(odl.GetSessionState(), 1);
  qxhost::Host& host = qxhost::Host::instance();
  qxhost::Document& second = host.newDocument(50 * kPt, 50 * kPt, kDocCMYKColor, "Second");
  host.openDocument(second);
  QuorSessions_OnDocumentOpened();
  EXPECT_EQ(odl.GetSessionState(), 0);
  ASSERT_NE(odl.LoadHostDocument(request), 0);
  EXPECT_EQ(odl.GetSessionState(), 1);
  double h = 0, w = 0;
  ASSERT_EQ(q.GetJobSize(&h, &w), 1);
  EXPECT_NEAR(h, 50, 0.01);
  host.openDocument(*doc);
  EXPECT_EQ(odl.GetSessionState(), 0);
  odl.DisposeLoadRequest(request);
}

// The ink manager publishes "QD Ink Suite": at the kernel's load message the document's inks
// come from it with their types and screenings, and a spot colour of the host document is a
// separation of the kernel job.
TEST_F(QuorOdlSuite, TheHostDocumentsSpotInksAreSeparationsOfTheKernelJob) {
  qxhost::Host& host = qxhost::Host::instance();
  qxhost::HostSettings settings;
  settings.folders[kAIPreferencesFolderType] = dir.folder;
  settings.folders[24] = dir.folder;
  host.configure(settings);
  std::string err;
  ASSERT_TRUE(host.loadPlugin(QX_SETWELL_MODULE, err)) << err;
  ASSERT_TRUE(host.loadPlugin(QX_TINTDESK_MODULE, err)) << err;
  ASSERT_TRUE(host.startApplication().empty());
  // The kernel plug-in's "QD InkBook Suite", published as the plug-in publishes it: the
  // exporter finds the book of each custom colour through it (without it a spot colour has no
  // book and prints on the technical "None", and its art is not drawn).
  VornInkBookSuiteImpl::Create(nullptr);
  static VornInkBookSuite books = VornInkBookSuite_Procedures();
  const auto* suites = static_cast<const SPSuitesSuite*>(host.findSuite(kSPSuitesSuite, kSPSuitesSuiteVersion));
  ASSERT_NE(suites, nullptr);
  ASSERT_EQ(suites->AddSuite(nullptr, nullptr, kQDInkBookSuite, kQDInkBookSuiteVersion, 1, &books, nullptr), kNoErr);
  host.openDocument(*doc);
  QuorSessions_OnDocumentOpened();
  Rect(10, 10, 30, 30, {0, 1, 1, 0});
  qxhost::Art& spotArt = Rect(60, 60, 30, 30, Spot("Test Red 123", {0, 0.9f, 0.8f, 0.1f}));
  const auto* inks = static_cast<const ZR_InkSuite*>(host.findSuite(kQDInkSuite, kQDInkSuiteVersion));
  ASSERT_NE(inks, nullptr);
  ASSERT_EQ(inks->UpdateInkList(nullptr, false, false), kNoErr);
  ZR_InkRef red = nullptr;
  ASSERT_EQ(inks->FindInkByName("Test Red 123", &red), kNoErr);
  ASSERT_EQ(inks->SetInkProperties(red, kZRInkOpaque, 150.0f, 15.0f, ""), kNoErr);
  ASInt32 handle = 0;
  ASSERT_EQ(inks->AddExceptionalInk(red, 85.0f, 30.0f, "", &handle), kNoErr);
  ASSERT_EQ(inks->SetArtExceptionalInk(reinterpret_cast<AIArtHandle>(&spotArt), red, handle), kNoErr);

  QuorLoadRequest* request = odl.NewLoadRequest();
  ASSERT_NE(odl.LoadHostDocument(request), 0);
  char message[256] = {};
  EXPECT_EQ(odl.GetLoadMessage(request, message, sizeof message), 0) << message;
  EXPECT_EQ(odl.GetSessionState(), 1);
  std::vector<std::string> names;
  for (const QuorInkRecord& r : Inks()) names.push_back(r.name);
  // The inks the document's art uses.
  for (const char* name : {"Magenta", "Yellow", "Test Red 123"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  // The kernel's table holds the spot with the host's type and colour, and the screening of the
  // art's exceptional ink.
  std::vector<const INK*> reds;
  for (int i = 0, n = INKDB_count(); i < n; ++i)
    if (const INK* ink = INKDB_get(i); ink && std::string(ink->name) == "Test Red 123") reds.push_back(ink);
  ASSERT_FALSE(reds.empty());
  EXPECT_EQ(reds[0]->type, INK_TYPE_OPAQUE);
  EXPECT_TRUE(reds[0]->colour_flags & INK_CMYK_VALID);
  EXPECT_NEAR(reds[0]->cmyk[1], 0.9, 1e-4);
  bool exceptional = false;
  for (const INK* ink : reds)
    exceptional = exceptional || (std::fabs(ink->lineature - 85) < 1e-4 && std::fabs(ink->angle - 30) < 1e-4);
  EXPECT_TRUE(exceptional);
  // The art's inks matched the host's loaded at the start of the load, whatever type or book the
  // export gave them: one separation each. The comparisons are back as they were after the load.
  for (const char* name : {"Magenta", "Yellow", "Test Red 123"})
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
  EXPECT_EQ(INK_set_compare_ignore_type(0), 0);
  EXPECT_EQ(INK_set_compare_ignore_book(0), 0);
  // Only Magenta on: the CMYK rectangle dark, the spot's white.
  const std::vector<uint32_t> magenta = Separation("Magenta");
  EXPECT_EQ(magenta[size_t(125) * 500 + 125], 0xFF000000u);
  EXPECT_EQ(magenta[size_t(375) * 500 + 375], 0xFFFFFFFFu);
  // Only the spot on: its rectangle dark, the CMYK one white.
  const std::vector<uint32_t> spot = Separation("Test Red 123");
  EXPECT_EQ(spot[size_t(375) * 500 + 375], 0xFF000000u);
  EXPECT_EQ(spot[size_t(125) * 500 + 125], 0xFFFFFFFFu);
  EXPECT_EQ(spot[size_t(125) * 500 + 300], 0xFFFFFFFFu);
  odl.DisposeLoadRequest(request);
  host.shutdownApplication();
}

}  // namespace
