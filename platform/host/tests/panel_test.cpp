// The host's panels and fly-out menus: what a plug-in sets is kept, and the host calls the
// plug-in's handlers when the user (the driver) shows, resizes or picks from a panel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qxhost/host.h"

namespace {

using qxhost::Host;

// What the handlers saw, in order.
std::vector<std::string> gEvents;

const AIPanelSuite& Panels() {
  return *static_cast<const AIPanelSuite*>(Host::instance().findSuite(kAIPanelSuite, kAIPanelSuiteVersion));
}
const AIPanelFlyoutMenuSuite& Menus() {
  return *static_cast<const AIPanelFlyoutMenuSuite*>(
      Host::instance().findSuite(kAIPanelFlyoutMenuSuite, kAIPanelFlyoutMenuSuiteVersion));
}

class HostPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    gEvents.clear();
    static int serial = 0;
    title = "Test Panel " + std::to_string(++serial);
    ASSERT_EQ(Menus().Create(&menu), kNoErr);
    ASSERT_EQ(Panels().Create(nullptr, ai::UnicodeString(title), ai::UnicodeString(title), 1, 200, 100, 1, menu, &data,
                              &panel),
              kNoErr);
    Panels().SetSizeChangedNotifyProc(panel, [](AIPanelRef p) -> ASErr {
      AIReal w = 0, h = 0;
      Panels().GetSize(p, &w, &h);
      gEvents.push_back("size " + std::to_string(int(w)) + "x" + std::to_string(int(h)));
      return kNoErr;
    });
    Panels().SetVisibilityChangedNotifyProc(panel, [](AIPanelRef, ASBoolean on) -> ASErr {
      gEvents.push_back(on ? "shown" : "hidden");
      return kNoErr;
    });
    Panels().SetFlyoutMenuProc(panel, [](AIPanelRef, ASUInt32 id) -> ASErr {
      gEvents.push_back("item " + std::to_string(id));
      return kNoErr;
    });
    Panels().SetFlyoutMenuPreVisibilityProc(panel, [](AIPanelRef) -> ASErr {
      gEvents.push_back("opening");
      return kNoErr;
    });
  }
  void TearDown() override {
    if (panel) Panels().Destroy(panel);
    Menus().Destroy(menu);
  }
  const Host::PanelInfo* Info() {
    static Host::PanelInfo found;
    for (auto& p : Host::instance().panels())
      if (p.title == title) return &(found = p);
    return nullptr;
  }
  std::string title;
  int data = 0;
  AIPanelRef panel = nullptr;
  AIPanelFlyoutMenuRef menu = nullptr;
};

TEST_F(HostPanel, KeepsWhatThePluginSetAndCallsItsHandlers) {
  void* back = nullptr;
  ASSERT_EQ(Panels().GetUserData(panel, &back), kNoErr);
  EXPECT_EQ(back, &data);
  AIWindowRef window = reinterpret_cast<AIWindowRef>(1);
  EXPECT_EQ(Panels().GetPlatformWindow(panel, &window), kNoErr);
  EXPECT_EQ(window, nullptr) << "a headless host has no platform window";
  ASSERT_EQ(Panels().SetMinimumSize(panel, 250, 120), kNoErr);
  AIBoolean shown = 1;
  ASSERT_EQ(Panels().IsShown(panel, &shown), kNoErr);
  EXPECT_FALSE(shown);
  // Shown below its minimum size, the panel grows to it before it is visible.
  ASSERT_EQ(Panels().Show(panel, 1), kNoErr);
  ASSERT_EQ(Panels().Show(panel, 1), kNoErr);  // no change, no event
  EXPECT_EQ(gEvents, (std::vector<std::string>{"size 250x120", "shown"}));
  ASSERT_EQ(Panels().IsShown(panel, &shown), kNoErr);
  EXPECT_TRUE(shown);
  gEvents.clear();
  EXPECT_TRUE(Host::instance().resizePanel(title, 300, 50));  // the height stays at the minimum
  EXPECT_TRUE(Host::instance().showPanel(title, false));
  EXPECT_EQ(gEvents, (std::vector<std::string>{"size 300x120", "hidden"}));
  ai::UnicodeString t;
  ASSERT_EQ(Panels().SetTitle(panel, ai::UnicodeString("Renamed")), kNoErr);
  ASSERT_EQ(Panels().GetTitle(panel, t), kNoErr);
  EXPECT_EQ(t.as_UTF8(), "Renamed");
  title = "Renamed";
  ASSERT_NE(Info(), nullptr);
  EXPECT_FALSE(Info()->shown);
  EXPECT_EQ(Info()->width, 300);
}

TEST_F(HostPanel, TheFlyoutMenuKeepsItsOrderAndOnlyEnabledEntriesAreChosen) {
  ASSERT_EQ(Menus().AppendItem(menu, 1, ai::UnicodeString("First")), kNoErr);
  ASSERT_EQ(Menus().AppendItem(menu, 3, ai::UnicodeString("Third")), kNoErr);
  ASSERT_EQ(Menus().InsertSeparator(menu, 3, 2), kNoErr);
  ASSERT_EQ(Menus().InsertItem(menu, 3, 4, ai::UnicodeString("Before third")), kNoErr);
  EXPECT_EQ(Menus().AppendItem(menu, 1, ai::UnicodeString("Again")), kBadParameterErr) << "ids are unique";
  EXPECT_EQ(Menus().InsertItem(menu, 99, 5, ai::UnicodeString("Nowhere")), kBadParameterErr);
  ASSERT_EQ(Menus().SetItemEnabled(menu, 3, 0), kNoErr);
  ASSERT_EQ(Menus().SetItemText(menu, 1, ai::UnicodeString("One")), kNoErr);
  ASInt32 mark = -1;
  ASSERT_EQ(Menus().SetItemMark(menu, 4, 1), kNoErr);
  ASSERT_EQ(Menus().GetItemMark(menu, 4, &mark), kNoErr);
  EXPECT_EQ(mark, 1);
  ASUInt32 n = 0, id = 0;
  ASSERT_EQ(Menus().CountItems(menu, &n), kNoErr);
  EXPECT_EQ(n, 4u);
  ASSERT_EQ(Menus().GetItemId(menu, 2, &id), kNoErr);
  EXPECT_EQ(id, 4u);
  EXPECT_EQ(Menus().GetItemId(menu, 4, &id), kBadParameterErr);
  ASSERT_NE(Info(), nullptr);
  std::vector<std::string> texts;
  for (auto& e : Info()->menu) texts.push_back(e.enabled ? e.text : "(" + e.text + ")");
  EXPECT_EQ(texts, (std::vector<std::string>{"One", "-", "Before third", "(Third)"}));
  EXPECT_TRUE(Host::instance().choosePanelMenuItem(title, "Before third"));
  EXPECT_FALSE(Host::instance().choosePanelMenuItem(title, "Third")) << "disabled";
  EXPECT_FALSE(Host::instance().choosePanelMenuItem(title, "Missing"));
  EXPECT_EQ(gEvents, (std::vector<std::string>{"opening", "item 4", "opening", "opening"}));
  ASSERT_EQ(Menus().RemoveItem(menu, 4), kNoErr);
  EXPECT_EQ(Menus().RemoveItem(menu, 4), kBadParameterErr);
}

TEST_F(HostPanel, DestroyedPanelsAndMenusAndOtherHandlesAreRefused) {
  AIPanelRef other = nullptr;
  EXPECT_EQ(Panels().Create(nullptr, ai::UnicodeString(title), ai::UnicodeString("x"), 1, 10, 10, 0, nullptr, nullptr,
                            &other),
            kBadParameterErr)
      << "one panel per identifier";
  EXPECT_EQ(other, nullptr);
  ASSERT_EQ(Panels().Destroy(panel), kNoErr);
  AIBoolean shown = 0;
  EXPECT_EQ(Panels().IsShown(panel, &shown), kBadParameterErr);
  EXPECT_EQ(Panels().Show(panel, 1), kBadParameterErr);
  EXPECT_EQ(Panels().Destroy(panel), kBadParameterErr);
  EXPECT_FALSE(Host::instance().showPanel(title, true));
  panel = nullptr;
  auto* bogus = reinterpret_cast<AIPanelFlyoutMenuRef>(&shown);
  EXPECT_EQ(Menus().AppendItem(bogus, 1, ai::UnicodeString("x")), kBadParameterErr);
  EXPECT_TRUE(gEvents.empty());
}

}  // namespace
