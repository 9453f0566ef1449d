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
#include "document/kmessage.h"
#include "document/settings.h"
#include "model/object.h"
#include "model/quor_docobj.h"
#include "vuro/vuro.h"
#include "odlpai_test_support.h"
#include "odlquorpdf_halftone.h"
#include "qxhost/host.h"
#include "tools/krnexit.h"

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

// The kernel is in proof mode while it loads a host document (the proof window may bind then),
// and back in the mode it was in afterwards, also when that mode was on already.
std::vector<int> gProofModeAtLoad;
void HeardLoadBegin(void*) { gProofModeAtLoad.push_back(KRN_proof_mode()); }

TEST_F(QuorOdlSuite, TheHostDocumentIsLoadedInProofMode) {
  Rect(10, 10, 30, 30, {0, 1, 1, 0});
  QuorLoadRequest* request = odl.NewLoadRequest();
  ASSERT_NE(request, nullptr);
  add_message_handler(244, &HeardLoadBegin);
  for (const int outer : {0, 1}) {
    gProofModeAtLoad.clear();
    const int saved = KRN_set_proof_mode(outer);
    ASSERT_EQ(q.ResetJob(), 1);
    EXPECT_NE(odl.LoadHostDocument(request), 0) << outer;
    EXPECT_EQ(gProofModeAtLoad, std::vector<int>{1}) << outer;
    EXPECT_EQ(KRN_proof_mode(), outer);
    KRN_set_proof_mode(saved);
  }
  remove_message_handler(244, &HeardLoadBegin);
  odl.DisposeLoadRequest(request);
}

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

// One host ink as the ink manager describes it, for the load's ink step.
struct HostInk {
  const char* name;
  AIColor colour;
  std::vector<ASInt32> screenings;  // handles of the exceptional screenings
};
const HostInk* gHostInk = nullptr;

ZR_InkSuite HostInkAnswers() {
  ZR_InkSuite s{};
  s.GetInkName = [](ZR_InkRef, char* name) -> AIErr {
    std::snprintf(name, kZRInkNameBytes, "%s", gHostInk->name);
    return kNoErr;
  };
  s.GetInkColor = [](ZR_InkRef, AIColor* colour) -> AIErr {
    *colour = gHostInk->colour;
    return kNoErr;
  };
  s.GetInkType = [](ZR_InkRef) -> ASInt32 { return 0; };
  s.GetInkDotShape = [](ZR_InkRef) -> const char* { return "HD150"; };
  s.GetInkLPI = [](ZR_InkRef) -> float { return 150; };
  s.GetInkAngle = [](ZR_InkRef) -> float { return 45; };
  s.GetExceptionalInkHandles = [](ZR_InkRef, ZR_HandleVectorRef handles) -> AIErr {
    const size_t n = gHostInk->screenings.size();
    if (n == 0) return kNoErr;
    handles->begin = static_cast<ASInt32*>(std::malloc(n * sizeof(ASInt32)));
    std::copy(gHostInk->screenings.begin(), gHostInk->screenings.end(), handles->begin);
    handles->end = handles->capacity = handles->begin + n;
    return kNoErr;
  };
  s.GetExceptionalInkDotShapeName = [](ZR_InkRef, ASInt32, char* name) { name[0] = '\0'; };
  s.ParseDotShapeDisplayName = [](const char*, char*) -> ASBoolean { return false; };
  s.GetExceptionalInkLPI = [](ZR_InkRef, ASInt32 handle) -> float { return float(100 + handle); };
  s.GetExceptionalInkAngle = [](ZR_InkRef, ASInt32 handle) -> float { return float(handle); };
  return s;
}

// The kernel inks of a name, in table order (active and inactive).
std::vector<INK*> KernelInks(const char* name) {
  std::vector<INK*> found;
  for (int i = 0, n = INKDB_size(); i < n; ++i)
    if (INK* ink = INKDB_get(i); ink && std::string(ink->name) == name) found.push_back(ink);
  return found;
}

// Host inks become kernel inks: a colour record of a kind the load cannot read is reported
// through the plug-in's error reporter (the host goes on: no fatal exit), the ink keeps its
// defaults and the next ink still loads; "process Cyan" in any case is the process ink; each
// exceptional screening is one more kernel ink.
TEST_F(QuorOdlSuite, HostInksBecomeKernelInksAndUnreadableColoursAreReported) {
  ASSERT_EQ(QuorPlugin_StartKernel(), 1);
  const ZR_InkSuite answers = HostInkAnswers();
  qxhost::Host& host = qxhost::Host::instance();
  AIColor unknown{};
  unknown.kind = static_cast<AIColorTag>(42);
  AICustomColor odd{};
  odd.kind = static_cast<AICustomColorTag>(9);
  AIColor oddCustom{};
  oddCustom.kind = kCustomColor;
  oddCustom.c.c.color = reinterpret_cast<AICustomColorHandle>(&doc->addCustomColor("Odd Custom", odd));
  AIColor cmyk{};
  cmyk.kind = kFourColor;
  cmyk.c.f = {0.1f, 0.2f, 0.3f, 0.4f};
  struct Case {
    HostInk ink;
    const char* alert;  // the reporter's line, null for none
    bool processValues;
    size_t kernelInks;
  };
  const Case cases[] = {
      {{"Unknown Kind", unknown, {}}, "An error of type 3.811 occurred.", false, 1},
      {{"Odd Custom", oddCustom, {}}, "An error of type 3.810 occurred.", false, 1},
      {{"Screened Twice", cmyk, {3, 7}}, nullptr, true, 3},
  };
  for (const Case& c : cases) {
    gHostInk = &c.ink;
    const size_t alerts = host.alerts().size();
    QuorODL_LoadInk(&answers, nullptr);
    if (c.alert) {
      ASSERT_EQ(host.alerts().size(), alerts + 1) << c.ink.name;
      EXPECT_NE(host.alerts().back().find(c.alert), std::string::npos) << host.alerts().back();
    } else {
      EXPECT_EQ(host.alerts().size(), alerts) << c.ink.name;
    }
    const std::vector<INK*> made = KernelInks(c.ink.name);
    ASSERT_EQ(made.size(), c.kernelInks) << c.ink.name;
    for (INK* ink : made) {
      EXPECT_EQ((ink->colour_flags & INK_CMYK_VALID) != 0, c.processValues) << c.ink.name;
    }
    if (c.processValues) {
      EXPECT_NEAR(made[0]->cmyk[3], 0.4, 1e-6);
    }
  }
  // The screenings' rulings and angles are the variants' own.
  const std::vector<INK*> screened = KernelInks("Screened Twice");
  std::vector<double> rulings;
  for (INK* ink : screened) rulings.push_back(ink->lineature);
  std::sort(rulings.begin(), rulings.end());
  EXPECT_EQ(rulings, (std::vector<double>{103, 107, 150}));
  // The ink suite's dot-shape code becomes the kernel's dot-shape id of the base ink.
  ASSERT_FALSE(screened.empty());
  int32_t baseShapes = 0;
  for (INK* ink : screened) baseShapes += ink->lineature == 150 && ink->dot_shape == 100000150;
  EXPECT_EQ(baseShapes, 1);
  EXPECT_EQ(XMP_DotShapeId(0, "HD150"), 100000150);
  // A lower-case "process " prefix names the process ink of the book "process".
  HostInk cyan{"process Cyan", cmyk, {}};
  gHostInk = &cyan;
  QuorODL_LoadInk(&answers, nullptr);
  EXPECT_TRUE(KernelInks("process Cyan").empty());
  bool processCyan = false;
  // (the kernel names its process inks by their letter)
  for (INK* ink : KernelInks("C")) {
    if (ink->book == INKBOOK_process()) processCyan = true;
  }
  EXPECT_TRUE(processCyan);
  gHostInk = nullptr;
}

// What makes the loaded state stale and what does not, each from a fresh load: an announced
// change whose undo the client refuses, an announcement without options, a changed linked
// file, a layer-options change during an undo, and a session closed (it stays).
TEST_F(QuorOdlSuite, TheSessionStateAfterAnnouncedAndUnannouncedChanges) {
  Rect(10, 10, 30, 30, {0, 1, 1, 0});
  QuorLoadRequest* request = odl.NewLoadRequest();
  struct Case {
    const char* what;
    void (*steps)(QuorODLSuite& odl);
    int32_t state;
  };
  const Case cases[] = {
      {"an announced change undone, the client refusing",
       [](QuorODLSuite& o) {
         gAnswer = 0;
         gAsked = 0;
         EXPECT_NE(o.OpenSession(&Ask, nullptr, 5), nullptr);
         Edit();
         Undo();
         EXPECT_EQ(gAsked, 1);
       },
       0},
      {"an announcement without options, then an edit",
       [](QuorODLSuite& o) {
         EXPECT_NE(o.OpenSession(&Ask, nullptr, 0), nullptr);
         Edit();
       },
       2},
      {"a changed linked file",
       [](QuorODLSuite&) {
         qxhost::Host::instance().documentChanged();
         QuorSessions_OnLinkedFileChanged();
       },
       2},
      {"a layer-options change during an undo",
       [](QuorODLSuite&) {
         Edit();
         QuorSessions_OnUndoRedo("AI Command Notifier: Before Undo");
         ASSERT_TRUE(qxhost::Host::instance().undo());
         QuorSessions_OnUndoRedo("AI Layer Options Notifier");
         QuorSessions_OnUndoRedo("AI Command Notifier: After Undo");
       },
       1},
      {"a change reported while an undo runs",
       [](QuorODLSuite&) {
         Edit();
         QuorSessions_OnUndoRedo("AI Command Notifier: Before Undo");
         ASSERT_TRUE(qxhost::Host::instance().undo());
         QuorSessions_OnDocumentChanged();
         QuorSessions_OnUndoRedo("AI Command Notifier: After Undo");
       },
       1},
      {"the session closed", [](QuorODLSuite& o) { o.CloseSession(); }, 1},
  };
  for (const Case& c : cases) {
    ASSERT_NE(odl.LoadHostDocument(request), 0) << c.what;
    ASSERT_EQ(odl.GetSessionState(), 1) << c.what;
    c.steps(odl);
    EXPECT_EQ(odl.GetSessionState(), c.state) << c.what;
    odl.CancelControlledSession();
  }
  odl.DisposeLoadRequest(request);
}

// The undo depth is the preference "maxUndoDepth", 200 when it is missing (or 0): an action
// after 100 untagged transactions is not yet more than half of it, and tags nothing.
TEST_F(QuorOdlSuite, WithoutAnUndoDepthPreferenceTheDepthIsTwoHundred) {
  qxhost::Host& host = qxhost::Host::instance();
  host.registerAction("nothing", [](qxhost::Document&, AIActionParamValueRef) { return kNoErr; });
  QuorSessions_OnDocumentChanged();
  while (doc->undo.size() < 100) host.documentChanged();
  ASSERT_EQ(host.runAction("nothing"), kNoErr);
  const char* text = nullptr;
  ASInt32 value = 0;
  for (int32_t i = -1; i >= -3; --i) {
    ASSERT_EQ(sAIUndoSuite->GetTagOfTransaction(i, &text, &value), kNoErr);
    EXPECT_STRNE(text, kQuorTagUndoSilent) << i;
  }
}

// Another plug-in may refuse the job's reset through "QDQuor_CanResetNotifier" (the byte it is
// sent, cleared): the job stays; allowed, the reset leaves no job.
TEST_F(QuorOdlSuite, AResetRefusedThroughTheNotifierKeepsTheJob) {
  Rect(10, 10, 30, 30, {0, 1, 1, 0});
  QuorLoadRequest* request = odl.NewLoadRequest();
  ASSERT_NE(odl.LoadHostDocument(request), 0);
  qxhost::Host& host = qxhost::Host::instance();
  int asked = 0;
  host.setNotifyWatcher([&](const std::string& type, const void* data) {
    if (type != "QDQuor_CanResetNotifier" || !data) return;
    ++asked;
    *static_cast<uint8_t*>(const_cast<void*>(data)) = 0;
  });
  EXPECT_EQ(q.ResetJob(), 0);
  EXPECT_EQ(asked, 1);
  double h = 0, w = 0;
  EXPECT_EQ(q.GetJobSize(&h, &w), 1);
  EXPECT_EQ(odl.GetSessionState(), 1);
  host.setNotifyWatcher(nullptr);
  EXPECT_EQ(q.ResetJob(), 1);
  EXPECT_EQ(q.GetJobSize(&h, &w), 0);
  EXPECT_EQ(odl.GetSessionState(), 0);
  odl.DisposeLoadRequest(request);
}

// Whether any object of the kernel's document carries a selection mark.
bool AnySelected(OBJ* o) {
  for (OBJ* c = OBJ_first_child(o); c; c = c->next)
    if ((c->flags & OBJ_SELECTION_A) || AnySelected(c)) return true;
  return false;
}

// The request's extra options come after the built-in ones: an extra "KEEPSELECTION" of 0
// overrides the built-in 1, and the host's selection no longer reaches the kernel's objects.
TEST_F(QuorOdlSuite, AnExtraOptionOverridesTheBuiltInOne) {
  qxhost::Art& a = Rect(10, 10, 30, 30, {0, 1, 1, 0});
  a.attrs |= kArtFullySelected;
  QuorLoadRequest* request = odl.NewLoadRequest();
  ASSERT_NE(odl.LoadHostDocument(request), 0);
  EXPECT_TRUE(AnySelected(KRN_current_document()));
  const int32_t off = 0;
  ASSERT_EQ(odl.AddLoadOption(request, "KEEPSELECTION", &off, kVURO_Boolean), 0);
  ASSERT_NE(odl.LoadHostDocument(request), 0);
  EXPECT_FALSE(AnySelected(KRN_current_document()));
  odl.DisposeLoadRequest(request);
}

// The kernel's preview-load flag is 1 while the host document loads (read when the builder
// announces the load, message 244) and back at the value it had afterwards, also when a load
// further out had set it.
std::vector<int> gPreviewLoadAtLoad;
void HeardPreviewLoad(void*) { gPreviewLoadAtLoad.push_back(KRN_preview_load_flag()); }

TEST_F(QuorOdlSuite, TheHostDocumentIsLoadedAsThePreviewLoad) {
  Rect(10, 10, 30, 30, {0, 1, 1, 0});
  QuorLoadRequest* request = odl.NewLoadRequest();
  ASSERT_NE(request, nullptr);
  add_message_handler(244, &HeardPreviewLoad);
  for (const int outer : {0, 1}) {
    gPreviewLoadAtLoad.clear();
    const int saved = KRN_set_preview_load_flag(outer);
    ASSERT_EQ(q.ResetJob(), 1);
    EXPECT_NE(odl.LoadHostDocument(request), 0) << outer;
    EXPECT_EQ(gPreviewLoadAtLoad, std::vector<int>{1}) << outer;
    EXPECT_EQ(KRN_preview_load_flag(), outer);
    KRN_set_preview_load_flag(saved);
  }
  remove_message_handler(244, &HeardPreviewLoad);
  odl.DisposeLoadRequest(request);
}

// The builder runs with the object model's attribute-update switch off (read when the builder
// announces the load, message 244); the load puts back the value it found.
namespace {
int32_t gSwitchDuringLoad = -1;
void RecordSwitch(void*) { gSwitchDuringLoad = OBJ_attr_update_switch; }
}  // namespace

TEST_F(QuorOdlSuite, TheBuilderRunsWithAttributeUpdatesOff) {
  Rect(10, 10, 30, 30, {0, 1, 1, 0});
  QuorLoadRequest* request = odl.NewLoadRequest();
  add_message_handler(244, &RecordSwitch);
  for (const int32_t before : {1, 7}) {
    OBJ_attr_update_switch = before;
    gSwitchDuringLoad = -1;
    ASSERT_NE(odl.LoadHostDocument(request), 0);
    EXPECT_EQ(gSwitchDuringLoad, 0) << before;
    EXPECT_EQ(OBJ_attr_update_switch, before);
  }
  remove_message_handler(244, &RecordSwitch);
  OBJ_attr_update_switch = 1;
  odl.DisposeLoadRequest(request);
}

namespace {

// A load leaves the host document's modified state as it found it, whatever the export wrote
// into the document on the way.
TEST_F(QuorOdlSuite, ALoadLeavesTheDocumentsModifiedStateAsItWas) {
  Rect(10, 10, 30, 30, {0, 1, 1, 0});
  QuorLoadRequest* request = odl.NewLoadRequest();
  ASSERT_NE(request, nullptr);
  ASSERT_NE(sAIDocumentSuite, nullptr);
  for (const AIBoolean before : {AIBoolean(false), AIBoolean(true)}) {
    ASSERT_EQ(sAIDocumentSuite->SetDocumentModified(before), kNoErr);
    ASSERT_EQ(q.ResetJob(), 1);
    ASSERT_NE(odl.LoadHostDocument(request), 0);
    AIBoolean after = !before;
    ASSERT_EQ(sAIDocumentSuite->GetDocumentModified(&after), kNoErr);
    EXPECT_EQ(after, before);
  }
  odl.DisposeLoadRequest(request);
}

}  // namespace
