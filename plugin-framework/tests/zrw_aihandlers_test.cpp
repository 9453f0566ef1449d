// The registries route messages by caller, handle and selector; wrappers here carry handles
// the test gives them, so no host is needed.
#include "zrw_aihandlers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>

#include "qxhost/host.h"
#include "zrw_aiplugin.h"
#include "zrw_aisuitemanager.h"

#include <string>
#include <vector>

namespace {

// The overrides below append a word here when a registry calls them, so a test can tell which
// handler ran, how often and in what order. It is shared by the whole test program, which is why
// the Registries fixture empties it before each test.
std::vector<std::string> gCalls;
// Counted up by the destructors of Menu and Notifier only; Group and Tool do not touch it. Tests
// set it back to 0 just before the deletion they want to measure.
int gDeleted = 0;

// Builds a message whose handle sits directly behind the SPMessageData header, which is where this
// test expects a registry to read it. M must therefore start with a member d of that type and have
// its handle as the next pointer-sized field; a message laid out differently, such as
// AIKeyStrokeMessage, has to be filled by hand.
template <class M>
M MessageFor(void* handle) {
  M m{};
  m.d.SPCheck = kSPValidSPMessageData;
  // Copying the bytes avoids naming the handle field, which has another type and name in each
  // message struct.
  std::memcpy(reinterpret_cast<char*>(&m) + sizeof(SPMessageData), &handle, sizeof handle);
  return m;
}

class Menu : public ZRW_AIMenu {
 public:
  // The cast gives the null pointer a type: a bare nullptr would fit the constructor taking a text
  // as well as the one taking item data. With no plug-in behind it, the wrapper gets its handle
  // from the test, set after the base constructor has run.
  explicit Menu(void* h) : ZRW_AIMenu(nullptr, "", static_cast<const AIPlatformAddMenuItemData*>(nullptr), 0) {
    handle_ = h;
  }
  ~Menu() override { ++gDeleted; }
  ASErr Go(AIMenuMessage*) override {
    gCalls.push_back("go");
    // A value other than kNoErr, so that a routed "AI Go" can be told from a message nobody took,
    // which is answered with kNoErr.
    return 7;
  }
  ASErr Update(AIMenuMessage*) override {
    gCalls.push_back("update");
    return kNoErr;
  }
};

class Notifier : public ZRW_AINotifier {
 public:
  explicit Notifier(void* h) : ZRW_AINotifier(nullptr, "t", "t") { handle_ = h; }
  ~Notifier() override { ++gDeleted; }
  ASErr Notify(AINotifierMessage*) override {
    gCalls.push_back("notify");
    // Dispatch is expected to answer kNoErr in spite of this 9, which shows that a notifier's own
    // result is dropped.
    return 9;
  }
};

// Overrides the apply slot only. Collecting paint styles stays with the base class, whose
// kZRW_Done the test expects, so the two selectors can be told apart by their answers.
class Group : public ZRW_AIPluginGroup {
 public:
  explicit Group(void* h) : ZRW_AIPluginGroup(nullptr, "g") { handle_ = h; }
  ASErr ApplyPaintStyles(AIPluginGroupMessage*) override {
    gCalls.push_back("apply");
    return 4;
  }
};

class Tool : public ZRW_AITool {
 public:
  explicit Tool(void* h) : ZRW_AITool(nullptr, "t", 300) { handle_ = h; }
  ASErr MouseUp(AIToolMessage*) override { return 5; }
  ASErr KeyStroke(void*) override { return 10; }
  // Throws on purpose: one registry form must turn this into an error code, the other must not
  // make the call at all.
  ASErr Reselect(AIToolMessage*) override { throw std::runtime_error("x"); }
};

// Makes distinct, non-null handles that are only compared, for example H(3) is 0x1003. They point
// at nothing, so they must not reach code that follows them.
void* H(int n) { return reinterpret_cast<void*>(static_cast<intptr_t>(0x1000 + n)); }

class Registries : public ::testing::Test {
 protected:
  void SetUp() override {
    gCalls.clear();
    gDeleted = 0;
  }
};

TEST_F(Registries, AHundredAdditionsOverTheRegistrysLife) {
  ZRW_AIMenuHandler r;
  std::vector<Menu*> menus;
  for (int i = 0; i < 100; ++i) {
    menus.push_back(new Menu(H(i)));
    ASSERT_EQ(r.Add(menus.back()), kNoErr);
  }
  // Removal empties slot 3 but does not lower the number of additions, so the registry still
  // counts 100 and the next Add is refused although only 99 items are present.
  ASSERT_EQ(r.Remove(menus[3]), kNoErr);
  Menu* extra = new Menu(H(500));
  EXPECT_EQ(r.Add(extra), kZRW_MenuFull) << "a freed slot is not used again";
  // A refused item was not taken over, so it still belongs to the test and has to be deleted here.
  delete extra;
  delete menus[3];
  EXPECT_EQ(r.Remove(menus[3]), kZRW_MenuAbsent);
  gDeleted = 0;
  // Deleting the registry deletes what is still in it.
}

TEST_F(Registries, MenuMessagesReachTheItemOfTheirHandle) {
  ZRW_AIMenuHandler r;
  Menu* a = new Menu(H(1));
  Menu* b = new Menu(H(2));
  r.Add(a);
  r.Add(b);
  // Carries the handle of b alone. If routing ignored the handle, a would answer too and gCalls
  // would hold more than the two entries expected below.
  auto m = MessageFor<AIMenuMessage>(H(2));
  EXPECT_EQ(r.Dispatch("AI Menu", "AI Go", &m), 7);
  EXPECT_EQ(r.Dispatch("AI Menu", "AI Update", &m), kNoErr);
  EXPECT_EQ(r.Dispatch("AI Menu", "AI Unknown", &m), kNoErr);
  EXPECT_EQ(r.Dispatch("AI Timer", "AI Go", &m), kNoErr) << "another caller";
  auto none = MessageFor<AIMenuMessage>(H(3));
  EXPECT_EQ(r.Dispatch("AI Menu", "AI Go", &none), kNoErr);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"go", "update"}));
  r.Remove(b);
  // Remove hands the item back to its caller. Deleting it without removing it first would leave
  // the registry with a dangling pointer.
  delete b;
  EXPECT_EQ(r.Dispatch("AI Menu", "AI Go", &m), kNoErr) << "a removed item's slot is empty";
}

TEST_F(Registries, NotifiersAnswerZeroAndRemoveEveryOccurrence) {
  // Made on the heap so that the registry can be destroyed in the middle of the test and gDeleted
  // read afterwards.
  auto* r = new ZRW_AINotifierHandler;
  Notifier* n = new Notifier(H(1));
  r->Add(n);
  r->Add(n);
  auto m = MessageFor<AINotifierMessage>(H(1));
  EXPECT_EQ(r->Dispatch("AI Notifier", "anything", &m), kNoErr);
  // The notifier stands in two slots with the same handle, yet one message calls it once: the
  // search ends at the first match.
  EXPECT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(r->Remove(n), kNoErr);
  // The first Remove cleared both slots, so nothing is left for the second to find.
  EXPECT_EQ(r->Remove(n), kZRW_NotifierAbsent);
  r->Add(n);
  r->Add(n);
  delete r;
  EXPECT_EQ(gDeleted, 1) << "a notifier added twice is deleted once";
}

TEST_F(Registries, PluginGroupSelectorsReachTheirSlots) {
  ZRW_AIPluginGroupHandler r;
  Group* g = new Group(H(1));
  r.Add(g);
  auto m = MessageFor<AIPluginGroupMessage>(H(1));
  EXPECT_EQ(r.Dispatch("AI Plugin Group", "AI Plugin Group Collect Paint Styles", &m), kZRW_Done);
  EXPECT_EQ(r.Dispatch("AI Plugin Group", "AI Plugin Group Apply Paint Styles", &m), 4);
  r.Remove(g);
  delete g;
  EXPECT_EQ(r.Dispatch("AI Plugin Group", "AI Plugin Group Apply Paint Styles", &m), kNoErr);
}

TEST_F(Registries, ToolSelectorsIncludeTheKeyStrokes) {
  ZRW_AIToolHandler r;
  r.Add(new Tool(H(1)));
  AIKeyStrokeMessage k{};
  void* h = H(1);
  // The handle of a key-stroke message lies in its tool field, so MessageFor does not fit. Copying
  // the pointer's bytes works whatever pointer type the field has.
  std::memcpy(&k.tool, &h, sizeof h);
  EXPECT_EQ(r.Dispatch("AI Tool", "Selector VBKeyStroke", &k), 10);
  auto m = MessageFor<AIToolMessage>(H(1));
  EXPECT_EQ(r.Dispatch("AI Tool", "AI Mouse Up", &m), 5);
  EXPECT_EQ(r.Dispatch("AI Tool", "AI Reselect", &m), kSPBadParameterError) << "nothing thrown leaves";
}

// The kernel build's forms: the notifier registry is fixed (100 additions, 'ErAN', a removal
// nulls one slot) and the tool registry answers "AI Reselect" with 0 without calling the tool.
TEST_F(Registries, TheKernelFormsOfTheNotifierAndToolRegistries) {
  // The argument true selects the fixed form; the default-constructed registry of the earlier test
  // is the other one.
  auto* r = new ZRW_AINotifierHandler(true);
  std::vector<Notifier*> added;
  for (int i = 0; i < 100; ++i) {
    added.push_back(new Notifier(H(i)));
    ASSERT_EQ(r->Add(added.back()), kNoErr);
  }
  Notifier* extra = new Notifier(H(500));
  EXPECT_EQ(r->Add(extra), kZRW_NotifierFull);
  // Pins the constant to its number: the bytes 45 72 41 4E are the letters E, r, A, N. Asking
  // twice also shows that a refused Add changes nothing.
  EXPECT_EQ(r->Add(extra), static_cast<ASErr>(0x4572414E));
  delete extra;
  ASSERT_EQ(r->Remove(added[7]), kNoErr);
  EXPECT_EQ(r->Remove(added[7]), kZRW_NotifierAbsent);
  EXPECT_EQ(r->GetCount(), 100) << "the count of additions only grows";
  Notifier* late = new Notifier(H(501));
  EXPECT_EQ(r->Add(late), kZRW_NotifierFull) << "a freed slot is not used again";
  delete late;
  auto m = MessageFor<AINotifierMessage>(H(7));
  EXPECT_EQ(r->Dispatch("AI Notifier", "x", &m), kNoErr);
  EXPECT_TRUE(gCalls.empty()) << "the removed notifier is not called";
  // The neighbour of the emptied slot is still found, so one removal neither shifts the other
  // entries nor stops the search at the gap.
  auto m8 = MessageFor<AINotifierMessage>(H(8));
  r->Dispatch("AI Notifier", "x", &m8);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"notify"}));
  delete added[7];
  // The deletions of extra, late and added[7] have been counted already. From zero, the registry's
  // own deletions are 100 additions less the one removed, which gives 99.
  gDeleted = 0;
  delete r;
  EXPECT_EQ(gDeleted, 99);

  ZRW_AIToolHandler kernelTools(false);
  kernelTools.Add(new Tool(H(1)));
  auto t = MessageFor<AIToolMessage>(H(1));
  EXPECT_EQ(kernelTools.Dispatch("AI Tool", "AI Reselect", &t), kNoErr) << "not routed: the tool would throw";
  EXPECT_EQ(kernelTools.Dispatch("AI Tool", "AI Mouse Up", &t), 5);
  AIKeyStrokeMessage k{};
  void* h = H(1);
  std::memcpy(&k.tool, &h, sizeof h);
  EXPECT_EQ(kernelTools.Dispatch("AI Tool", "Selector VBKeyStroke", &k), 10);
}

// Titles are compared exactly, trailing blanks included: "VelmoraLIVE" with no, one or two blanks
// gives three different groups, so trimming a title would send items to the wrong menu. "Help
// Menu" comes back unchanged.
TEST(MenuGroups, TitlesMapToHostGroups) {
  struct {
    const char* title;
    const char* group;
  } cases[] = {{"VelmoraLIVE", "QDWindowsMenuGroup"}, {"VelmoraLIVE ", "QDPreferencesMenuGroup"},
               {"VelmoraLIVE  ", "QDHelpMenuGroup"},  {"VelmoraLIVE Help", "QDPluginHelpMenuGroup"},
               {"Ferrowin", "QDServerPreferences"},   {"Color Book", "QDColorBookMenuGroup"},
               {"Viewer", "QDViewerMenuGroup"},       {"Help Menu", "Help Menu"}};
  for (auto& c : cases) EXPECT_STREQ(ZRW_MenuGroupName(c.title), c.group) << c.title;
}

// The menu helpers against the host's menus: a sub-menu is an item of its parent group turned
// into a group of its own; its items are disabled and renamed through the wrapper.
TEST(MenuGroups, ASubMenuIsAnItemTurnedIntoAGroupAndItsItemsAreDisabledAndRenamed) {
  qxhost::Host& host = qxhost::Host::instance();
  // The host is one object for the whole process, so plug-ins and settings of an earlier test are
  // cleared before this one looks at the menus.
  host.unloadPlugins();
  host.configure(qxhost::HostSettings{});
  ZRW_AISuiteManager& m = ZRW_AISuiteManager::Instance();
  m.Reset();
  m.SetBasicSuite(host.basicSuite());
  // A suite has to be required before AcquireAll, and the basic suite set before both, because
  // sAIMenuSuite is used directly further down.
  m.Require(kAIMenuSuite);
  ASSERT_EQ(m.AcquireAll(), kNoErr);
  const SPPluginRef self = host.addLocalPlugin("menu test", QX_TEST_TMP_DIR);
  ASSERT_NE(self, nullptr);
  auto items = [&] { return host.menuItemNames(); };
  auto has = [&](const char* name) {
    // The list is kept in a variable because items() returns a new copy at each call; begin and
    // end of two calls would belong to different vectors.
    const auto all = items();
    return std::find(all.begin(), all.end(), name) != all.end();
  };
  ASSERT_EQ(ZRW_AddMenuGroup(self, "VelmoraLIVE", "Tool Palettes", true), kNoErr);
  AIMenuGroup group = nullptr;
  AIMenuItemHandle carrier = nullptr;
  // Without a parent group the call fails and leaves both outputs as they were, so the null check
  // that follows is meaningful.
  EXPECT_EQ(ZRW_AddSubMenuGroup(self, "Viewer", nullptr, &group, 1, &carrier), kSPBadParameterError);
  EXPECT_EQ(group, nullptr);
  // Traced: "Viewer" becomes the item "Viewer Menu_QD" in the parent's group QDWindowsMenuGroup,
  // and that item is then turned into the group QDViewerMenuGroup. The carrier handle is kept
  // because removing that item is how the test takes the sub-menu away.
  ASSERT_EQ(ZRW_AddSubMenuGroup(self, "Viewer", "VelmoraLIVE", &group, 1, &carrier), kNoErr);
  ASSERT_NE(group, nullptr);
  ASSERT_NE(carrier, nullptr);
  EXPECT_TRUE(has("Viewer Menu_QD"));
  EXPECT_TRUE(ZRW_MenuGroupExists("QDViewerMenuGroup"));
  const char* groupName = nullptr;
  ASSERT_EQ(sAIMenuSuite->GetMenuGroupName(group, &groupName), kNoErr);
  EXPECT_STREQ(groupName, "QDViewerMenuGroup");
  AIMenuGroup parent = nullptr;
  ASSERT_EQ(sAIMenuSuite->GetItemMenuGroup(carrier, &parent), kNoErr);
  ASSERT_EQ(sAIMenuSuite->GetMenuGroupName(parent, &groupName), kNoErr);
  EXPECT_STREQ(groupName, "QDWindowsMenuGroup");
  // A group of that name exists already: the host refuses it and no empty item is left.
  AIMenuGroup again = nullptr;
  AIMenuItemHandle second = nullptr;
  EXPECT_NE(ZRW_AddSubMenuGroup(self, "Viewer", "VelmoraLIVE", &again, 1, &second), kNoErr);
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(second, nullptr);
  const auto all = items();
  EXPECT_EQ(std::count(all.begin(), all.end(), "Viewer Menu_QD"), 1);

  // An item of the sub-menu (the wrapper given the host's handle), disabled and renamed.
  AIPlatformAddMenuItemData data{"QDViewerMenuGroup", "Generate"};
  AIMenuItemHandle handle = nullptr;
  ASSERT_EQ(sAIMenuSuite->AddMenuItem(self, "Generate_QD", &data, 0, &handle), kNoErr);
  {
    // This wrapper lives on the stack because no registry owns it; adding it to one would have it
    // deleted twice.
    Menu generate(handle);
    AIBoolean enabled = false;
    ASSERT_EQ(sAIMenuSuite->IsItemEnabled(handle, &enabled), kNoErr);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(ZRW_AIMenu::Disable(&generate, false), kNoErr);
    ASSERT_EQ(sAIMenuSuite->IsItemEnabled(handle, &enabled), kNoErr);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(generate.SetText("Update"), kNoErr);
    ai::UnicodeString text;
    ASSERT_EQ(sAIMenuSuite->GetItemText(handle, text), kNoErr);
    EXPECT_EQ(text.as_UTF8(), "Update");
    EXPECT_EQ(ZRW_AIMenu::Disable(nullptr, false), kSPBadParameterError);
  }
  EXPECT_EQ(sAIMenuSuite->RemoveMenuItem(carrier), kNoErr);
  EXPECT_FALSE(has("Viewer Menu_QD"));
  m.ReleaseAll();
  host.unloadPlugins();
}

class MenuOwner : public ZRW_AIPlugin {
 public:
  explicit MenuOwner(SPMessageData* m) : ZRW_AIPlugin(m) {}
};

// Disabled permanently, an item also leaves the plug-in's menu registry (its handlers no longer
// run); disabled for now, it stays there.
TEST(MenuGroups, AnItemDisabledPermanentlyLeavesTheMenuRegistry) {
  qxhost::Host& host = qxhost::Host::instance();
  host.unloadPlugins();
  host.configure(qxhost::HostSettings{});
  const SPPluginRef self = host.addLocalPlugin("menu owner", QX_TEST_TMP_DIR);
  ASSERT_NE(self, nullptr);
  SPMessageData message{};
  message.SPCheck = kSPValidSPMessageData;
  message.basic = host.basicSuite();
  message.self = self;
  // Held by a pointer so that the owner, and with it the menu registry, can be destroyed at a
  // chosen moment below, before the suites are released.
  auto owner = std::make_unique<MenuOwner>(&message);
  ZRW_AISuiteManager& m = ZRW_AISuiteManager::Instance();
  m.Require(kAIMenuSuite);
  ASSERT_EQ(m.AcquireAll(), kNoErr);
  ASSERT_EQ(ZRW_AddMenuGroup(self, "VelmoraLIVE", "Tool Palettes", true), kNoErr);
  auto* gone = new ZRW_AIMenu(owner.get(), "VelmoraLIVE", "Generate", false);
  auto* kept = new ZRW_AIMenu(owner.get(), "VelmoraLIVE", "Viewer", false);
  ASSERT_NE(gone->GetHandle(), nullptr);
  ASSERT_NE(kept->GetHandle(), nullptr);
  ASSERT_EQ(owner->AddMenu(gone), kNoErr);
  ASSERT_EQ(owner->AddMenu(kept), kNoErr);
  EXPECT_EQ(ZRW_AIMenu::Disable(gone, true), kNoErr);
  EXPECT_EQ(ZRW_AIMenu::Disable(kept, false), kNoErr);
  for (ZRW_AIMenu* item : {gone, kept}) {
    // Starts as the opposite of the expected answer, so a call that wrote nothing would be
    // noticed.
    AIBoolean enabled = true;
    ASSERT_EQ(sAIMenuSuite->IsItemEnabled(item->GetHandle(), &enabled), kNoErr);
    EXPECT_FALSE(enabled);
  }
  EXPECT_EQ(owner->GetMenuHandler()->Find(gone->GetHandle()), nullptr);
  EXPECT_EQ(owner->GetMenuHandler()->Find(kept->GetHandle()), kept);
  // Permanent disabling took this item out of the registry, so the owner will not delete it. The
  // item kept must not be deleted here, since the registry does that in the next step.
  delete gone;    // no longer the registry's
  owner.reset();  // the registry deletes the item it kept
  m.ReleaseAll();
  host.unloadPlugins();
}

}  // namespace
