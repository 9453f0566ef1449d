// The ink manager module started by the host: "QD Ink Suite" published with all 113 slots, the
// scene's inks listed in order through the suite, the list stored with the document and read
// back after a dump and reload of the scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QDPreferencesSuite.h"
#include "QuorKernelSuites.h"
#include "ZRInkSuite.h"
#include "ZRInksPlugin.h"
#include "qxhost/document.h"
#include "qxhost/host.h"
#include "outside_suites_double.h"
#include "scene.h"

// The module carries the panel and with it Qt, whose start-up allocations stay for the process.
extern "C" const char* __lsan_default_options() { return "suppressions=lsan-qt.supp"; }

namespace {

const char* const kPanelId = "VelmoraLIVE Color Manager";

TEST(InksPlugin, NoPluginObjectOutsideTheHost) { EXPECT_EQ(GetInksPlugin(), nullptr); }

TEST(InksPlugin, TheNameGivenToTheHostIsInkManager) {
  EXPECT_STREQ(GetPluginName(), "Ink Manager");
  EXPECT_STREQ(GetPluginName(), ZRW_GetPluginDisplayName());
}

class InkModule : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        std::string(QX_TEST_TMP_DIR) + "/ink_module_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ + "/VelmoraLIVE/Brindle.plugin");
    qxhost::HostSettings s;
    s.folders[kAIPreferencesFolderType] = folder_;
    s.folders[24] = folder_;
    host().unloadPlugins();  // what an earlier test of this process left
    while (qxhost::Document* open = host().currentDocument()) host().closeDocument(*open);
    host().configure(s);
    std::string err;
    ASSERT_TRUE(host().loadPlugin(QX_SETWELL_MODULE, err)) << err;
    ASSERT_TRUE(host().loadPlugin(QX_TINTDESK_MODULE, err)) << err;
    ASSERT_TRUE(host().startApplication().empty());
    suite = static_cast<const ZR_InkSuite*>(host().findSuite(kQDInkSuite, kQDInkSuiteVersion));
    prefs = static_cast<const QDPreferencesSuite*>(host().findSuite(kQDPreferencesSuite, 1));
    ASSERT_NE(suite, nullptr);
    ASSERT_NE(prefs, nullptr);
  }
  void TearDown() override {
    host().unloadPlugins();
    std::filesystem::remove_all(folder_);
  }
  static qxhost::Host& host() { return qxhost::Host::instance(); }
  qxhost::Document* Open(const std::string& path) {
    std::string err;
    qxhost::Document* d = qxhost::scene::loadScene(host(), path, err);
    EXPECT_NE(d, nullptr) << err;
    if (d) host().openDocument(*d);
    return d;
  }
  std::vector<std::string> UsedInks() {
    std::vector<std::string> names;
    suite->ResetInkIterator(nullptr);
    ZR_InkRef ink = nullptr;
    while (suite->NextUsedInk(nullptr, &ink)) {
      char name[kZRInkNameBytes];
      suite->GetInkName(ink, name);
      names.emplace_back(name);
    }
    return names;
  }
  // The enabled state of an entry of the panel's fly-out menu, as the host shows it.
  bool MenuEnabled(const std::string& text) {
    for (const auto& p : host().panels())
      if (p.id == kPanelId)
        for (const auto& m : p.menu)
          if (m.text == text) return m.enabled;
    ADD_FAILURE() << "no panel entry " << text;
    return false;
  }
  std::string folder_;
  const ZR_InkSuite* suite = nullptr;
  const QDPreferencesSuite* prefs = nullptr;
};

// The module finds its panel's pictures in its own resource folder, in both themes.
TEST_F(InkModule, ThePanelPicturesAreInTheModulesResourceFolder) {
  std::string folder;
  for (const auto& p : host().plugins())
    if (p.path == QX_TINTDESK_MODULE) folder = p.resourceFolder;
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(std::filesystem::path(folder).filename(), "Tintdesk_DAD19o.resources");
  for (int id : {16100, 16200, 16201, 16202})
    for (int theme : {1000, 2000})
      EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/" + std::to_string(id + theme) + ".png")) << id + theme;
}

// The plug-in hands its host reference to the dialog kit while it starts: the host knows the
// ink manager as the owner of its panel (and the kit's alerts and application context name it).
TEST_F(InkModule, ThePanelBelongsToTheInkManagerInTheHost) {
  std::string name;
  for (const auto& p : host().plugins())
    if (p.path == QX_TINTDESK_MODULE) name = p.name;
  ASSERT_FALSE(name.empty());
  bool found = false;
  for (const auto& p : host().panels())
    if (p.id == kPanelId) {
      found = true;
      EXPECT_EQ(p.plugin, name);
    }
  EXPECT_TRUE(found) << "the host has no panel " << kPanelId;
}

TEST_F(InkModule, TheSuiteHasEverySlot) {
  const auto* slots = reinterpret_cast<void* const*>(suite);
  for (int i = 0; i < 113; ++i) EXPECT_NE(slots[i], nullptr) << i;
  EXPECT_EQ(suite->GetMaxInkNameLength(), 256);
}

TEST_F(InkModule, TheScenesInksInOrderAndBackAfterADumpAndReload) {
  ASSERT_NE(Open(::qx_test::Join(QX_INKS_TESTDATA, "/scene-inks.json")), nullptr);
  // Hidden and non-printing layers left out.
  ASSERT_EQ(prefs->PutBoolean("VelmoraLIVE/InkManager", "INKPREF_SHOW_NON_PRINTING", 0), kNoErr);
  ASSERT_EQ(prefs->PutBoolean("VelmoraLIVE/InkManager", "INKPREF_SHOW_NON_VISIBLE", 0), kNoErr);
  ASSERT_EQ(suite->UpdateInkList(nullptr, false, false), kNoErr);
  // Process inks at their positions; each new spot ink right behind the process inks.
  const std::vector<std::string> expected{"Process Cyan", "Process Yellow", "Process Black", "Coral",   "Mint",
                                          "Varnish",      "Silver",         "Velmora 185 C", "Gold 871"};
  EXPECT_EQ(UsedInks(), expected);
  // The same with every layer: the inks of the hidden and non-printing layers join.
  ASSERT_EQ(prefs->PutBoolean("VelmoraLIVE/InkManager", "INKPREF_SHOW_NON_PRINTING", 1), kNoErr);
  ASSERT_EQ(prefs->PutBoolean("VelmoraLIVE/InkManager", "INKPREF_SHOW_NON_VISIBLE", 1), kNoErr);
  ASSERT_EQ(suite->UpdateInkList(nullptr, false, false), kNoErr);
  std::vector<std::string> all = UsedInks();
  EXPECT_EQ(all.size(), expected.size() + 2);
  EXPECT_NE(std::find(all.begin(), all.end(), "Hidden Spot"), all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), "Die Line"), all.end());

  // Dump the document with its stored ink list, load the dump as a new document: the list
  // comes back from the document alone.
  std::string dumped = folder_ + "/dumped.json", err;
  ASSERT_TRUE(qxhost::scene::writeScene(*host().currentDocument(), dumped, err)) << err;
  host().closeDocument(*host().currentDocument());
  ASSERT_NE(Open(dumped), nullptr);
  ASInt32 upToDate = 0;
  EXPECT_FALSE(suite->LoadInkList(nullptr, &upToDate));
  EXPECT_EQ(upToDate, 1);
  EXPECT_EQ(UsedInks(), all);
  ZR_InkRef coral = nullptr;  // met only in the mix 60a40b
  ASSERT_EQ(suite->FindInkByName("Coral", &coral), kNoErr);
  EXPECT_NEAR(suite->GetInkTint(coral), 0.4, 1e-6);
  ZR_InkRef none = nullptr;
  EXPECT_EQ(suite->FindInkByName("Nothing", &none), QXFourCC("NAM?"));
  EXPECT_EQ(none, nullptr);
}

// Opening a document fills its ink list at the next timer pass, without marking it modified.
TEST_F(InkModule, AnOpenedDocumentGetsItsInkListAtTheNextTimerPass) {
  ASSERT_TRUE(host().showPanel(kPanelId, true));
  qxhost::Document* d = Open(::qx_test::Join(QX_INKS_TESTDATA, "/scene-inks.json"));
  ASSERT_NE(d, nullptr);
  d->modified = false;
  host().timerPass(2);
  EXPECT_FALSE(UsedInks().empty());
  EXPECT_FALSE(d->modified);
  // The stored list is up to date now: the next switch to the document only reloads it.
  std::vector<std::string> first = UsedInks();
  host().documentChanged();
  host().timerPass(2);
  EXPECT_EQ(UsedInks(), first);
}

// A hidden panel waits: the switch only reloads the stored list; showing the panel scans.
TEST_F(InkModule, ADocumentSwitchScansOnlyWhileThePanelIsShown) {
  ASSERT_TRUE(host().showPanel(kPanelId, false));
  ASSERT_NE(Open(::qx_test::Join(QX_INKS_TESTDATA, "/scene-inks.json")), nullptr);
  host().timerPass(2);
  EXPECT_TRUE(UsedInks().empty());
  ASSERT_TRUE(host().showPanel(kPanelId, true));
  EXPECT_FALSE(UsedInks().empty());
}

// Art and layer changes let the user update the list again, without rescanning it.
TEST_F(InkModule, ArtAndLayerChangesEnableUpdateColorList) {
  ASSERT_TRUE(host().showPanel(kPanelId, true));
  ASSERT_NE(Open(::qx_test::Join(QX_INKS_TESTDATA, "/scene-inks.json")), nullptr);
  host().timerPass(2);
  for (const char* change : {"AI Art Properties Changed Notifier", "AI Layer Options Notifier"}) {
    ASSERT_TRUE(host().choosePanelMenuItem(kPanelId, "Update Color List"));
    ASSERT_FALSE(MenuEnabled("Update Color List")) << "the list is up to date";
    const std::vector<std::string> before = UsedInks();
    host().notify(change, nullptr);
    EXPECT_TRUE(MenuEnabled("Update Color List")) << change;
    EXPECT_EQ(UsedInks(), before) << change;
  }
}

// Another ink manager's "ZRInks Updated": the list is rescanned and the panel follows, and no
// broadcast answers it.
TEST_F(InkModule, ThePanelFollowsAnotherInkManagersUpdate) {
  ASSERT_TRUE(host().showPanel(kPanelId, true));
  qxhost::Document* d = Open(::qx_test::Join(QX_INKS_TESTDATA, "/scene-inks.json"));
  ASSERT_NE(d, nullptr);
  host().timerPass(2);
  ASSERT_TRUE(MenuEnabled("Convert all Spot Colors to CMYK"));
  // Every spot colour of the document painted as CMYK behind the plug-in's back, as another
  // ink manager would convert it.
  std::vector<qxhost::Art*> pending;
  for (qxhost::Layer* l : d->layers) pending.push_back(l->group);
  std::vector<qxhost::Art*> separations;
  while (!pending.empty()) {
    qxhost::Art* a = pending.back();
    pending.pop_back();
    for (qxhost::Art* c : a->children) pending.push_back(c);
    for (AIColor* c : {&a->style.fill.color, &a->style.stroke.color})
      if (c->kind == kCustomColor || c->kind == kGradient) {
        c->kind = kFourColor;
        c->c.f = {0.1f, 0.2f, 0.3f, 0};
      }
    if (!a->colorants.empty()) separations.push_back(a);
  }
  for (qxhost::Art* a : separations) ASSERT_EQ(d->disposeArt(a), kNoErr);
  host().notify("ZRInks Updated", nullptr);
  EXPECT_FALSE(MenuEnabled("Convert all Spot Colors to CMYK")) << "the panel's list was refreshed";
}

TEST_F(InkModule, GettersOfAnInk) {
  ASSERT_NE(Open(::qx_test::Join(QX_INKS_TESTDATA, "/scene-inks.json")), nullptr);
  ASSERT_EQ(suite->UpdateInkList(nullptr, false, false), kNoErr);
  ZR_InkRef gold = nullptr, cyan = nullptr;
  ASSERT_EQ(suite->FindInkByName("Gold 871", &gold), kNoErr);
  ASSERT_EQ(suite->FindInkByName("Process Cyan", &cyan), kNoErr);
  char text[256];
  suite->GetInkKindName(gold, text);
  EXPECT_STREQ(text, "Spot Color");
  suite->GetInkKindName(cyan, text);
  EXPECT_STREQ(text, "Process Color");
  EXPECT_EQ(suite->GetInkTypeName(gold, text), kNoErr);
  EXPECT_STREQ(text, "Normal");
  EXPECT_TRUE(suite->IsProcessInk(cyan));
  EXPECT_FALSE(suite->IsProcessInk(gold));
  EXPECT_EQ(suite->GetInkLPI(gold), 120.0f);
  EXPECT_EQ(suite->GetInkAngle(gold), 45.0f);
  // Properties are stored with the document and as the name's defaults.
  ASSERT_EQ(suite->SetInkProperties(gold, kZRInkOpaque, 150.0f, 15.0f, "E"), kNoErr);
  ASSERT_FALSE(suite->LoadInkList(nullptr, nullptr));
  ASSERT_EQ(suite->FindInkByName("Gold 871", &gold), kNoErr);
  EXPECT_EQ(suite->GetInkType(gold), kZRInkOpaque);
  EXPECT_EQ(suite->GetInkLPI(gold), 150.0f);
  EXPECT_STREQ(suite->GetInkDotShape(gold), "E");
  float angle = 0, ruling = 0;
  ASInt32 units = 0, type = 0;
  char shape[132] = {};
  EXPECT_EQ(suite->GetInkDefaults("Gold 871", &angle, &ruling, &units, &type, shape), kNoErr);
  EXPECT_EQ(angle, 15.0f);
  EXPECT_EQ(type, kZRInkOpaque);
  // Exceptional screenings: handles from 1 upward, counted over the document list.
  ASInt32 h = 0;
  ASSERT_EQ(suite->AddExceptionalInk(gold, 85.0f, 7.5f, "L", &h), kNoErr);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(suite->GetFreeExceptionalHandle(), 2);
  EXPECT_EQ(suite->CountExceptionalInks(), 1);
  EXPECT_TRUE(suite->GetInkNameOfExceptionalHandle(1, text));
  EXPECT_STREQ(text, "Gold 871");
  int64_t count = 0;
  EXPECT_EQ(suite->GetExceptionalInkHandleArray(gold, nullptr, &count), kNoErr);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(suite->GetExceptionalInkLPI(gold, 1), 85.0f);
}

// A document that paints with the program's own colours (base inks, ink mixes) is warned about
// once, through the message centre of an outside plug-in (a test double here).
TEST_F(InkModule, QXInksAreReportedOncePerDocument) {
  doubles::Install();
  doubles::Messages().clear();
  ASSERT_NE(Open(::qx_test::Join(QX_INKS_TESTDATA, "/scene-inks.json")), nullptr);
  ASSERT_EQ(suite->UpdateInkList(nullptr, false, false), kNoErr);
  ASSERT_EQ(suite->UpdateInkList(nullptr, false, false), kNoErr);
  ASSERT_EQ(doubles::Messages().size(), 1u);
  EXPECT_EQ(doubles::Messages()[0].title, "QX Inks detected.");
}

// The notifiers are registered in the order the host calls them for one event, the job-setup
// notifier last.
TEST_F(InkModule, NotifiersAreRegisteredInTheirOrder) {
  const std::vector<std::string> types = host().notifierTypes();
  const char* order[] = {"QD Inks Updated",
                         "AI Document Opened Notifier",
                         "AI Document Changed Notifier",
                         "AI Document Closed Notifier",
                         "QD Inks Will Update",
                         "AI Art Properties Changed Notifier",
                         "AI Layer Options Notifier",
                         "AI Swatch List Changed Notifier",
                         "AI Art Custom Color Changed Notifier",
                         "ZRInks Updated",
                         "AI Command Notifier: After Paste",
                         "AI Command Notifier: After Paste in Front",
                         "AI Command Notifier: After Paste in Back",
                         "AI Command Notifier: After Paste in Place",
                         "AI Command Notifier: After Paste in All Artboards",
                         "AI Command Notifier: After AI Place",
                         "KTW Event Broker Notifier"};
  // The first "QD Inks Updated" is ours (the other plug-in does not listen for it).
  auto at = std::find(types.begin(), types.end(), order[0]);
  ASSERT_NE(at, types.end());
  for (const char* type : order) {
    at = std::find(at, types.end(), type);
    EXPECT_NE(at, types.end()) << type << " out of order";
    if (at == types.end()) break;
  }
}

// The warning is per open document: closed and opened again, the document is warned again.
TEST_F(InkModule, AClosedDocumentIsWarnedAgainWhenOpenedAgain) {
  const std::vector<std::string> types = host().notifierTypes();
  EXPECT_NE(std::find(types.begin(), types.end(), "AI Document Closed Notifier"), types.end());
  doubles::Install();
  doubles::Messages().clear();
  qxhost::Document* d = Open(::qx_test::Join(QX_INKS_TESTDATA, "/scene-inks.json"));
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(suite->UpdateInkList(nullptr, false, false), kNoErr);
  host().closeDocument(*d);
  ASSERT_NE(Open(::qx_test::Join(QX_INKS_TESTDATA, "/scene-inks.json")), nullptr);
  ASSERT_EQ(suite->UpdateInkList(nullptr, false, false), kNoErr);
  ASSERT_EQ(suite->UpdateInkList(nullptr, false, false), kNoErr);
  EXPECT_EQ(doubles::Messages().size(), 2u);
}

TEST_F(InkModule, PrintingMethodsAndInkDefaults) {
  // Without a workflow server (an earlier test of this process may have installed its double).
  doubles::SharedListResult() = kKTWNotConnected;
  EXPECT_EQ(suite->CountPrintingMethods(), 10);
  suite->AddPrintingMethod("flexo");  // a built-in key: nothing added
  EXPECT_EQ(suite->CountPrintingMethods(), 10);
  suite->AddPrintingMethod("Flexo");  // a display name is no key: a method of its own
  suite->AddPrintingMethod("Flexo");
  EXPECT_EQ(suite->CountPrintingMethods(), 11);
  EXPECT_STREQ(suite->GetPrintingMethodName(10, true), "Flexo");
  EXPECT_STREQ(suite->GetPrintingMethodName(3, false), "Letter Press");
  EXPECT_STREQ(suite->GetPrintingMethodName(11, true), "unknown");
  EXPECT_STREQ(suite->GetPrintingMethodDisplayName("letterpress"), "Letter Press");
  EXPECT_STREQ(suite->FindPrintingMethodKey("Thermal Transfer"), "thermaltransfer");
  ASInt32 size = 0;
  ASSERT_EQ(prefs->GetInteger("VelmoraLIVE/InkManager", "PrintingMethodsSize", &size), kNoErr);
  EXPECT_EQ(size, 1);
  char** names = nullptr;
  ASInt32 count = 0;
  ASSERT_EQ(suite->GetPrintingMethodNames(&names, &count, true), kNoErr);
  ASSERT_EQ(count, 11);
  EXPECT_STREQ(names[0], "offset");
  EXPECT_STREQ(names[10], "Flexo");
  suite->DisposePrintingMethodNames(names, count);

  float angle = 0, ruling = 0;
  ASInt32 units = 0, type = 0;
  char shape[132];
  suite->GetInkDefaults("Process Black", &angle, &ruling, &units, &type, shape);
  EXPECT_EQ(angle, 82.5f);
  EXPECT_EQ(ruling, 120.0f);
  ASSERT_EQ(prefs->PutReal("VelmoraLIVE/InkManager", "GLOBALPREF_SPOT", 15), kNoErr);
  ASSERT_EQ(prefs->PutReal("VelmoraLIVE/InkManager/Inks/Process Black", "InkAngle", 33), kNoErr);
  suite->GetInkDefaults("Any Spot", &angle, &ruling, &units, &type, shape);
  EXPECT_EQ(angle, 15.0f);
  suite->GetInkDefaults("Process Black", &angle, &ruling, &units, &type, shape);
  EXPECT_EQ(angle, 82.5f);  // a per-ink angle does not apply to the process inks
  doubles::SharedListResult() = kNoErr;
}

std::string Text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A conversion is one undo step: undo puts the art and the stored ink list back exactly.
TEST_F(InkModule, ConvertingInksInArtAndUndoingIt) {
  ASSERT_NE(Open(::qx_test::Join(QX_INKS_TESTDATA, "/scene-inks.json")), nullptr);
  ASSERT_EQ(suite->UpdateInkList(nullptr, false, false), kNoErr);
  std::string before = folder_ + "/before.json", after = folder_ + "/after.json", undone = folder_ + "/undone.json";
  std::string err;
  ASSERT_TRUE(qxhost::scene::writeScene(*host().currentDocument(), before, err)) << err;
  ZR_InkRef gold = nullptr, velmora = nullptr;
  ASSERT_EQ(suite->FindInkByName("Gold 871", &gold), kNoErr);
  ASSERT_EQ(suite->FindInkByName("Velmora 185 C", &velmora), kNoErr);
  suite->ConvertInks(&gold, 1, velmora);
  host().documentChanged();  // the host ends the command's undo step
  host().timerPass(1);       // the ink list follows at the next timer pass
  std::vector<std::string> inks = UsedInks();
  EXPECT_EQ(std::find(inks.begin(), inks.end(), "Gold 871"), inks.end());
  ASSERT_TRUE(qxhost::scene::writeScene(*host().currentDocument(), after, err)) << err;
  EXPECT_NE(Text(after), Text(before));
  EXPECT_NE(Text(before).find("\"spot\": \"Gold 871\""), std::string::npos);
  EXPECT_EQ(Text(after).find("\"spot\": \"Gold 871\""), std::string::npos);  // the stroke is Velmora now
  ASSERT_TRUE(host().undo());
  ASSERT_TRUE(qxhost::scene::writeScene(*host().currentDocument(), undone, err)) << err;
  EXPECT_EQ(Text(undone), Text(before));
  ASSERT_FALSE(suite->LoadInkList(nullptr, nullptr));
  inks = UsedInks();
  EXPECT_NE(std::find(inks.begin(), inks.end(), "Gold 871"), inks.end());
  // The recorded dictionary held the operation's counter only while the step was done.
  EXPECT_EQ(Text(undone).find("INKDB_InksTransaction"), std::string::npos);
}

// The process-ink order is read as stored: a value another plug-in wrote is what the suite
// answers, and missing keys answer the defaults 0, 0, 1, 2, 3.
TEST_F(InkModule, TheProcessInkOrderIsReadAsStored) {
  ASSERT_NE(prefs, nullptr);
  ASSERT_EQ(suite->SetDefaultCMYKPositions(0, 0, 1, 2, 3), kNoErr);
  const char* const keys[5] = {"DefaultCMYKPosition", "DefaultCyanPosition", "DefaultMagentaPosition",
                               "DefaultYellowPosition", "DefaultBlackPosition"};
  const ASInt32 stored[5] = {1, 3, 2, 1, 0};
  for (int i = 0; i < 5; ++i) ASSERT_EQ(prefs->PutInteger("VelmoraLIVE/InkManager", keys[i], stored[i]), kNoErr);
  ASInt32 v[5] = {-7, -7, -7, -7, -7};
  ASSERT_EQ(suite->GetDefaultCMYKPositions(&v[0], &v[1], &v[2], &v[3], &v[4]), kNoErr);
  EXPECT_EQ(std::vector<ASInt32>(v, v + 5), std::vector<ASInt32>(stored, stored + 5));
  for (const char* key : keys) prefs->RemovePreference("VelmoraLIVE/InkManager", key);
  ASSERT_EQ(suite->GetDefaultCMYKPositions(&v[0], &v[1], &v[2], &v[3], &v[4]), kNoErr);
  EXPECT_EQ(std::vector<ASInt32>(v, v + 5), (std::vector<ASInt32>{0, 0, 1, 2, 3}));
}

TEST_F(InkModule, ConvertingANamedInkInAnArtSetRefusesUnknownNames) {
  ASSERT_NE(Open(::qx_test::Join(QX_INKS_TESTDATA, "/scene-inks.json")), nullptr);
  EXPECT_EQ(suite->ConvertInkInArt(nullptr, "Gold 871", "No Such Spot"), QXFourCC("USWT"));
  EXPECT_EQ(suite->ConvertInkInArt(nullptr, "Gold 871", "[None]"), kNoErr);
  EXPECT_EQ(suite->ConvertInkInArt(nullptr, "Gold 871", "Process Black"), kNoErr);
}

TEST_F(InkModule, TheColorManagerItemRunsInAHostWithoutPanels) {
  // The item answers and the plug-in keeps working.
  const std::vector<std::string> items = host().menuItemNames();
  EXPECT_NE(std::find(items.begin(), items.end(), "Color Manager_QD"), items.end());
  EXPECT_TRUE(host().chooseMenuItem("Color Manager_QD"));
  EXPECT_TRUE(host().chooseMenuItem("Color Manager_QD"));
  EXPECT_EQ(suite->CountUsedInks(nullptr), 0);
  // Its check mark tells whether the panel is shown: the host asks for it (Update) before each
  // choice, so after a choice it holds the state the choice toggled from.
  const auto* menus = static_cast<const AIMenuSuite*>(host().findSuite(kAIMenuSuite, kAIMenuSuiteVersion));
  ASSERT_NE(menus, nullptr);
  ASInt32 n = 0;
  ASSERT_EQ(menus->CountMenuItems(&n), kNoErr);
  AIMenuItemHandle item = nullptr;
  for (ASInt32 i = 0; i < n && !item; ++i) {
    AIMenuItemHandle h = nullptr;
    const char* name = nullptr;
    if (menus->GetNthMenuItem(i, &h) == kNoErr && menus->GetMenuItemName(h, &name) == kNoErr && name &&
        std::string(name) == "Color Manager_QD")
      item = h;
  }
  ASSERT_NE(item, nullptr);
  std::vector<bool> marks;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(host().chooseMenuItem("Color Manager_QD"));
    AIBoolean checked = false;
    ASSERT_EQ(menus->IsItemChecked(item, &checked), kNoErr);
    marks.push_back(checked != 0);
  }
  EXPECT_EQ(marks, (std::vector<bool>{false, true, false}));
}

}  // namespace

#ifdef QX_KERNEL_MODULE
namespace {

// "QD InkBook Suite" of the kernel: one acquisition for the plug-in, whoever of it asks (the
// panel, conversions, library matches), released at shut-down.
TEST(InkBookBinding, TheInkBookSuiteIsAcquiredOnceAndReleasedAtShutDown) {
  qxhost::Host& host = qxhost::Host::instance();
  const std::string folder = std::string(QX_TEST_TMP_DIR) + "/ink_module_books";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder + "/VelmoraLIVE/Brindle.plugin");
  qxhost::HostSettings s;
  s.folders[kAIPreferencesFolderType] = folder;
  s.folders[kAIPluginDataFolderType] = folder + "/plug-ins";
  s.folders[kAIPluginsFolderType] = folder + "/plug-ins";
  s.folders[24] = folder;
  host.unloadPlugins();  // what an earlier test of this process left
  while (qxhost::Document* open = host.currentDocument()) host.closeDocument(*open);
  host.configure(s);
  std::string err;
  ASSERT_TRUE(host.loadPlugin(QX_SETWELL_MODULE, err)) << err;
  ASSERT_TRUE(host.loadPlugin(QX_KERNEL_MODULE, err)) << err;
  ASSERT_TRUE(host.loadPlugin(QX_TINTDESK_MODULE, err)) << err;
  const std::vector<std::string> started = host.startApplication();
  ASSERT_TRUE(started.empty()) << started.front();
  ASSERT_NE(host.findSuite(kQDInkBookSuite, kQDInkBookSuiteVersion), nullptr);
  const auto* suite = static_cast<const ZR_InkSuite*>(host.findSuite(kQDInkSuite, kQDInkSuiteVersion));
  ASSERT_NE(suite, nullptr);
  ASSERT_TRUE(host.showPanel(kPanelId, true));
  qxhost::Document* d = qxhost::scene::loadScene(host, ::qx_test::Join(QX_INKS_TESTDATA, "/scene-inks.json"), err);
  ASSERT_NE(d, nullptr) << err;
  host.openDocument(*d);
  const int before = host.suiteAcquisitions(kQDInkBookSuite, kQDInkBookSuiteVersion);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(suite->UpdateInkList(nullptr, false, false), kNoErr);
    host.timerPass(61);
    EXPECT_EQ(suite->ConvertInkInArt(nullptr, "Gold 871", "Process Black"), kNoErr);
  }
  EXPECT_LE(host.suiteAcquisitions(kQDInkBookSuite, kQDInkBookSuiteVersion), std::max(before, 1));
  host.shutdownApplication();
  EXPECT_EQ(host.suiteAcquisitions(kQDInkBookSuite, kQDInkBookSuiteVersion), 0);
  host.unloadPlugins();
}

}  // namespace
#endif

namespace {

// At application start the plug-in binds the workflow server's list suite (an outside
// plug-in's, a test double here) and its own "QD Ink Suite".
TEST(InkModuleStart, StartupBindsTheListSuiteAndTheInkSuite) {
  qxhost::Host& host = qxhost::Host::instance();
  const std::string folder = std::string(QX_TEST_TMP_DIR) + "/ink_module_start";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder + "/VelmoraLIVE/Brindle.plugin");
  qxhost::HostSettings s;
  s.folders[kAIPreferencesFolderType] = folder;
  s.folders[24] = folder;
  host.unloadPlugins();  // what an earlier test of this process left
  while (qxhost::Document* open = host.currentDocument()) host.closeDocument(*open);
  host.configure(s);
  doubles::Install();
  std::string err;
  ASSERT_TRUE(host.loadPlugin(QX_SETWELL_MODULE, err)) << err;
  ASSERT_TRUE(host.loadPlugin(QX_TINTDESK_MODULE, err)) << err;
  const int list = host.suiteAcquisitions(kKTWListSuite, kKTWListSuiteVersion);
  const int inks = host.suiteAcquisitions(kQDInkSuite, kQDInkSuiteVersion);
  ASSERT_TRUE(host.startApplication().empty());
  EXPECT_GT(host.suiteAcquisitions(kKTWListSuite, kKTWListSuiteVersion), list);
  EXPECT_GT(host.suiteAcquisitions(kQDInkSuite, kQDInkSuiteVersion), inks);
  host.shutdownApplication();
  // Both are given back at shut-down.
  EXPECT_EQ(host.suiteAcquisitions(kKTWListSuite, kKTWListSuiteVersion), list);
  EXPECT_EQ(host.suiteAcquisitions(kQDInkSuite, kQDInkSuiteVersion), inks);
  host.unloadPlugins();
}

}  // namespace

namespace {

void StartIn(qxhost::Host& host, const std::string& folder) {
  host.unloadPlugins();  // what an earlier test of this process left
  while (qxhost::Document* open = host.currentDocument()) host.closeDocument(*open);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder + "/VelmoraLIVE/Brindle.plugin");
  qxhost::HostSettings s;
  s.folders[kAIPreferencesFolderType] = folder;
  s.folders[24] = folder;
  host.configure(s);
}

// From its start to its unload the plug-in holds each host suite it cannot work without, one
// acquisition each; the colour space suite is not among them (the scan asks for it at its first
// image), and all of them are given back with the plug-in.
TEST(InkModuleStart, TheRequiredHostSuitesAreHeldForThePluginsLife) {
  qxhost::Host& host = qxhost::Host::instance();
  StartIn(host, std::string(QX_TEST_TMP_DIR) + "/ink_module_required");
  std::string err;
  ASSERT_TRUE(host.loadPlugin(QX_SETWELL_MODULE, err)) << err;
  ASSERT_TRUE(host.startPlugins().empty());
  const std::pair<const char*, ASInt32> required[] = {{"SP Blocks Suite", 2},
                                                      {"SP Basic Suite", 4},
                                                      {"SP Suites Suite", 2},
                                                      {"AI Context Suite", 7},
                                                      {"AI Art Suite", 17},
                                                      {"AI Art Style Suite", 7},
                                                      {"AI Art Style Parser Suite", 8},
                                                      {"AI Blend Style Suite", 5},
                                                      {"AI Color Conversion Suite", 10},
                                                      {"AI Custom Color Suite", 8},
                                                      {"AI Dictionary Suite", 8},
                                                      {"AI Dictionary Iterator Suite", 3},
                                                      {"AI Document Suite", 16},
                                                      {"AI Entry Suite", 7},
                                                      {"AI Folders Suite", 5},
                                                      {"AI Gradient Suite", 9},
                                                      {"AI Layer Suite", 13},
                                                      {"AI MdMemory Suite", 3},
                                                      {"AI Menu Suite", 11},
                                                      {"AI Mesh Suite", 6},
                                                      {"AI Mesh Vertex Suite", 4},
                                                      {"AI Path Suite", 11},
                                                      {"AI Path Style Suite", 13},
                                                      {"AI Pattern Suite", 10},
                                                      {"AI Placed Suite", 8},
                                                      {"AI Plugin Group Suite", 6},
                                                      {"QD Preferences Suite", 1},
                                                      {"AI Raster Suite", 10},
                                                      {"AI Runtime Suite", 12},
                                                      {"AI Swatch List Suite", 7},
                                                      {"AI Array Suite", 6},
                                                      {"AI Art Set Suite", 9},
                                                      {"AI Symbol Suite", 7},
                                                      {"AIATE Paint Suite", 3},
                                                      {"AI Text Frame Suite", 4},
                                                      {"ATE ApplicationPaint Suite", 1},
                                                      {"ATE ArrayApplicationPaintRef Suite", 1},
                                                      {"ATE CharFeatures Suite", 101},
                                                      {"ATE CharInspector Suite", 101},
                                                      {"AI Legacy Text Conversion Suite", 3},
                                                      {"ATE TextFrame Suite", 101},
                                                      {"ATE TextRange Suite", 1},
                                                      {"ATE Story Suite", 1},
                                                      {"ATE TextRunsIterator Suite", 1},
                                                      {"ATE WordsIterator Suite", 1},
                                                      {"AI FO Conversion Suite", 3},
                                                      {"AI Tag Suite", 4},
                                                      {"AI Timer Suite", 5},
                                                      {"AI User Suite", 12},
                                                      {"AI Undo Suite", 7},
                                                      {"AI URL Suite", 3},
                                                      {"AI Paint Style Suite", 9},
                                                      {"ATE ArrayReal Suite", 1}};
  std::vector<int> before;
  for (const auto& [name, version] : required) before.push_back(host.suiteAcquisitions(name, version));
  const int spaces = host.suiteAcquisitions(kAIColorSpaceSuite, kAIColorSpaceSuiteVersion);
  ASSERT_TRUE(host.loadPlugin(QX_TINTDESK_MODULE, err)) << err;
  ASSERT_TRUE(host.startApplication().empty());
  for (size_t i = 0; i < std::size(required); ++i)
    EXPECT_EQ(host.suiteAcquisitions(required[i].first, required[i].second), before[i] + 1) << required[i].first;
  EXPECT_EQ(host.suiteAcquisitions(kAIColorSpaceSuite, kAIColorSpaceSuiteVersion), spaces);
  host.shutdownApplication();
  for (size_t i = 0; i < std::size(required); ++i)
    EXPECT_LE(host.suiteAcquisitions(required[i].first, required[i].second), before[i]) << required[i].first;
  host.unloadPlugins();
}

// A plug-in unloaded and loaded again in one process starts as the first load did: it publishes
// its suite anew, its ink list starts empty, its panel exists once and is deleted with it.
TEST(InkModuleStart, APluginLoadedAgainStartsClean) {
  qxhost::Host& host = qxhost::Host::instance();
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    StartIn(host, std::string(QX_TEST_TMP_DIR) + "/ink_module_reload");
    std::string err;
    ASSERT_TRUE(host.loadPlugin(QX_SETWELL_MODULE, err)) << err;
    ASSERT_TRUE(host.loadPlugin(QX_TINTDESK_MODULE, err)) << err;
    ASSERT_TRUE(host.startApplication().empty());
    const auto* suite = static_cast<const ZR_InkSuite*>(host.findSuite(kQDInkSuite, kQDInkSuiteVersion));
    ASSERT_NE(suite, nullptr) << "published again";
    EXPECT_EQ(suite->CountUsedInks(nullptr), 0) << "nothing of the last run's ink list";
    ASSERT_TRUE(host.showPanel(kPanelId, true));
    qxhost::Document* d = qxhost::scene::loadScene(host, ::qx_test::Join(QX_INKS_TESTDATA, "/scene-inks.json"), err);
    ASSERT_NE(d, nullptr) << err;
    host.openDocument(*d);
    ASSERT_EQ(suite->UpdateInkList(nullptr, false, false), kNoErr);
    EXPECT_GT(suite->CountUsedInks(nullptr), 0);
    host.closeDocument(*d);
    host.shutdownApplication();
    for (const auto& p : host.panels()) EXPECT_NE(p.id, kPanelId) << "the framework deleted the panel";
    host.unloadPlugins();
    EXPECT_EQ(host.findSuite(kQDInkSuite, kQDInkSuiteVersion), nullptr);
  }
}

// A job ink setup from the workflow server: one second (60 ticks) later a shown panel's list
// gets the new library matches and its rows are rebuilt; a hidden panel's list is left.
TEST(InkModuleStart, AJobInkSetupRebuildsAShownPanelsList) {
  qxhost::Host& host = qxhost::Host::instance();
  StartIn(host, std::string(QX_TEST_TMP_DIR) + "/ink_module_job_setup");
  doubles::Install();
  std::string err;
  ASSERT_TRUE(host.loadPlugin(QX_SETWELL_MODULE, err)) << err;
  ASSERT_TRUE(host.loadPlugin(QX_TINTDESK_MODULE, err)) << err;
  ASSERT_TRUE(host.startApplication().empty());
  const auto* suite = static_cast<const ZR_InkSuite*>(host.findSuite(kQDInkSuite, kQDInkSuiteVersion));
  ASSERT_NE(suite, nullptr);
  auto convertEnabled = [&host] {
    for (const auto& p : host.panels())
      if (p.id == kPanelId)
        for (const auto& m : p.menu)
          if (m.text == "Convert Color to...") return m.enabled;
    ADD_FAILURE() << "no panel entry";
    return false;
  };
  // A document whose ink list is emptied behind the panel's back: the panel's rows are stale.
  auto openAndEmpty = [&]() {
    qxhost::Document* d = qxhost::scene::loadScene(host, ::qx_test::Join(QX_INKS_TESTDATA, "/scene-inks.json"), err);
    ASSERT_NE(d, nullptr) << err;
    host.openDocument(*d);
    host.timerPass(2);
    ASSERT_TRUE(convertEnabled()) << "the panel lists the scene's inks";
    const ASBoolean was = suite->SetInkNotificationsSuspended(true);
    std::vector<qxhost::Art*> art;
    for (qxhost::Layer* l : d->layers)
      for (qxhost::Art* a : l->group->children) art.push_back(a);
    for (qxhost::Art* a : art) ASSERT_EQ(d->disposeArt(a), kNoErr);
    ASSERT_EQ(suite->UpdateInkList(nullptr, false, false), kNoErr);
    suite->SetInkNotificationsSuspended(was);
    ASSERT_EQ(suite->CountUsedInks(nullptr), 0);
    ASSERT_TRUE(convertEnabled());
  };
  doubles::Array inks;
  doubles::Dict event;
  event.values["ID"].text = "";
  event.values["Operation"].text = "JobInksSet";
  event.values["JobInks"].array = doubles::Ref(&inks);
  // Hidden, the panel is left as it is.
  ASSERT_TRUE(host.showPanel(kPanelId, true));
  openAndEmpty();
  ASSERT_TRUE(host.showPanel(kPanelId, false));
  host.notify("KTW Event Broker Notifier", doubles::Ref(&event));
  host.timerPass(61);
  EXPECT_TRUE(convertEnabled()) << "a hidden panel's rows are not rebuilt";
  // Shown, its rows are rebuilt from the (now empty) list, once the timer's period is over.
  ASSERT_TRUE(host.showPanel(kPanelId, true));
  openAndEmpty();
  host.notify("KTW Event Broker Notifier", doubles::Ref(&event));
  host.timerPass(30);
  EXPECT_TRUE(convertEnabled()) << "not before the timer's period";
  host.timerPass(31);
  EXPECT_FALSE(convertEnabled()) << "the rows were rebuilt";
  host.shutdownApplication();
  host.unloadPlugins();
}

}  // namespace
