/*
 * Runs the panel dialog against a fake host, without the real application. The fakes are plain
 * functions placed in the host's suite tables; they keep their state in one FakeHost reached
 * through a global pointer, which the fixture sets before anything else and clears last. Tests act
 * on the dialog and read the fake's fields, or call the notify procedures the dialog registered,
 * as the host would. Further tests cover how keyboard focus passes between panel and host window,
 * and the helpers that disable other windows for a time.
 */
#include "qxadm/qxadm_nonmodaldialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QXADMQtManager/QtManager.h"
#include "kit_fixture.h"
#include "qxadm/qxadm_buttons.h"
#include "qxadm/qxadm_hostwindows.h"
#include "qxadm/qxadm_menu.h"
#include "qxadm/qxadm_numericedit.h"
#include "qxadm/qxadm_sliders.h"
#include "qxadm/qxadm_textedits.h"
#include "zrw_suites.h"

using namespace qQXADM;

namespace {

// A host that keeps one panel and its fly-out menus, and records what the kit asks.
struct FakeHost {
  // Host units are kit pixels divided by this factor; at 2.0, 400 pixels are 200 units.
  double scale = 1.0;
  AIReal width = 0, height = 0;
  AIReal minW = 1, minH = 1, maxW = 1000, maxH = 1000;
  AIReal prefW = 0, prefH = 0;
  AIReal step = 0;
  ASInt32 moveX = 0, moveY = 0;
  // The pointer passed when the panel was created. The notify procedures receive only the panel,
  // so asking for this is how they find their dialog.
  void* userData = nullptr;
  bool failUserData = false;
  std::vector<std::string> calls;
  // The procedures the dialog registers are kept here, so that a test can call them in the host's
  // place.
  AIPanelSizeChangedNotifyProc sizeProc = nullptr;
  AIPanelVisibilityChangedNotifyProc visibilityProc = nullptr;
  AIPanelFlyoutMenuProc flyoutProc = nullptr;
  AIPanelFlyoutMenuPreVisibilityProc openingProc = nullptr;
  ASInt32 iconLight = 0, iconDark = 0;
  // Menus: per menu the item ids in order, with texts, marks and separators.
  struct Item {
    ASUInt32 id;
    std::string text;
    ASInt32 mark = 0;
    bool separator = false;
  };
  // Items stay in the map after their menu is destroyed; only the list of disposed menus shows
  // that it went, and in which order.
  std::map<AIPanelFlyoutMenuRef, std::vector<Item>> menus;
  std::vector<AIPanelFlyoutMenuRef> disposed;
  // Starts at 1 because the number is turned into the menu's handle, and 0 would be a null handle.
  int nextMenu = 1;
  // Only appending looks at this flag; inserting and separators still succeed.
  bool refuseItems = false;
};
FakeHost* gHost = nullptr;
// The error of each fake that fails; a test checks that it comes back to the host unchanged.
constexpr AIErr kBad = 0x42414421;
// A made-up handle. The fakes never look behind it, since there is one panel only.
AIPanelRef const kPanel = reinterpret_cast<AIPanelRef>(0x5041);

AIErr Create(SPPluginRef, const ai::UnicodeString&, const ai::UnicodeString&, ASInt32, AIReal w, AIReal h, ASInt32,
             AIPanelFlyoutMenuRef, void* userData, AIPanelRef* panel) {
  gHost->width = w;
  gHost->height = h;
  gHost->userData = userData;
  *panel = kPanel;
  return kNoErr;
}
AIErr Destroy(AIPanelRef) {
  gHost->calls.push_back("destroy");
  return kNoErr;
}
AIErr GetUserData(AIPanelRef, void** data) {
  // On failure the output is left untouched, so the caller has to go by the error code.
  if (gHost->failUserData) return kBad;
  *data = gHost->userData;
  return kNoErr;
}
AIErr GetSize(AIPanelRef, AIReal* w, AIReal* h) {
  *w = gHost->width;
  *h = gHost->height;
  return kNoErr;
}
AIErr PanelSetSize(AIPanelRef, AIReal w, AIReal h) {
  gHost->width = w;
  gHost->height = h;
  return kNoErr;
}
AIErr GetMin(AIPanelRef, AIReal* w, AIReal* h) {
  *w = gHost->minW;
  *h = gHost->minH;
  return kNoErr;
}
AIErr SetMin(AIPanelRef, AIReal w, AIReal h) {
  gHost->minW = w;
  gHost->minH = h;
  return kNoErr;
}
AIErr SetStep(AIPanelRef, AIReal step) {
  gHost->step = step;
  return kNoErr;
}
AIErr SetPreferred(AIPanelRef, AIReal w, AIReal h) {
  gHost->prefW = w;
  gHost->prefH = h;
  return kNoErr;
}
AIErr Move(AIPanelRef, ASInt32 x, ASInt32 y) {
  gHost->moveX = x;
  gHost->moveY = y;
  return kNoErr;
}
AIErr SetIcon(AIPanelRef, const ASInt32* light, const ASInt32* dark) {
  // Icons arrive as arrays of resource ids, one array per theme; the first id of each is enough
  // for the tests.
  gHost->iconLight = light[0];
  gHost->iconDark = dark[0];
  return kNoErr;
}
AIErr SetSizeProc(AIPanelRef, AIPanelSizeChangedNotifyProc p) {
  gHost->sizeProc = p;
  return kNoErr;
}
AIErr SetVisibilityProc(AIPanelRef, AIPanelVisibilityChangedNotifyProc p) {
  gHost->visibilityProc = p;
  return kNoErr;
}
AIErr SetFlyoutProc(AIPanelRef, AIPanelFlyoutMenuProc p) {
  gHost->flyoutProc = p;
  return kNoErr;
}
AIErr SetOpeningProc(AIPanelRef, AIPanelFlyoutMenuPreVisibilityProc p) {
  gHost->openingProc = p;
  return kNoErr;
}
AIErr SetFlyoutMenu(AIPanelRef, AIPanelFlyoutMenuRef) { return kNoErr; }
AIReal Scale() { return gHost->scale; }

using Items = std::vector<FakeHost::Item>;
// A handle not seen before gets an empty menu here, as the map creates what it does not find.
Items& MenuOf(AIPanelFlyoutMenuRef m) { return gHost->menus[m]; }
// Gives the end of the list when no item has the id, which callers use as "append here" or
// "nothing to do".
Items::iterator Find(Items& items, ASUInt32 id) {
  return std::find_if(items.begin(), items.end(), [id](const FakeHost::Item& i) { return i.id == id; });
}
AIErr MenuCreate(AIPanelFlyoutMenuRef* menu) {
  *menu = reinterpret_cast<AIPanelFlyoutMenuRef>(static_cast<intptr_t>(gHost->nextMenu++));
  // The bare lookup registers the new menu with no items.
  gHost->menus[*menu];
  return kNoErr;
}
AIErr MenuDestroy(AIPanelFlyoutMenuRef menu) {
  gHost->disposed.push_back(menu);
  return kNoErr;
}
AIErr Append(AIPanelFlyoutMenuRef m, ASUInt32 id, const ai::UnicodeString&) {
  if (gHost->refuseItems) return kBad;
  // The text passed in is not stored. An item's text is set only through MenuSetText, so that is
  // the call the text checks depend on.
  MenuOf(m).push_back({id, ""});
  return kNoErr;
}
AIErr Insert(AIPanelFlyoutMenuRef m, ASUInt32 before, ASUInt32 id, const ai::UnicodeString&) {
  Items& items = MenuOf(m);
  // The new item goes in front of the named one, or at the end if that one is not found.
  items.insert(Find(items, before), {id, ""});
  return kNoErr;
}
AIErr AppendSep(AIPanelFlyoutMenuRef m, ASUInt32 id) {
  MenuOf(m).push_back({id, "", 0, true});
  return kNoErr;
}
AIErr Remove(AIPanelFlyoutMenuRef m, ASUInt32 id) {
  Items& items = MenuOf(m);
  auto it = Find(items, id);
  if (it != items.end()) items.erase(it);
  return kNoErr;
}
AIErr SetMark(AIPanelFlyoutMenuRef m, ASUInt32 id, ASInt32 mark) {
  // The id has to be in the menu. An entry whose item was refused has id 0 and must not ask for a
  // mark.
  Find(MenuOf(m), id)->mark = mark;
  return kNoErr;
}
AIErr GetMark(AIPanelFlyoutMenuRef m, ASUInt32 id, ASInt32* mark) {
  *mark = Find(MenuOf(m), id)->mark;
  return kNoErr;
}
AIErr MenuSetText(AIPanelFlyoutMenuRef m, ASUInt32 id, const ai::UnicodeString& text) {
  auto it = Find(MenuOf(m), id);
  if (it != MenuOf(m).end()) it->text = text.as_UTF8();
  return kNoErr;
}
AIErr SetSub(AIPanelFlyoutMenuRef, ASUInt32, AIPanelFlyoutMenuRef) { return kNoErr; }
AIErr Count(AIPanelFlyoutMenuRef m, ASUInt32* n) {
  *n = static_cast<ASUInt32>(MenuOf(m).size());
  return kNoErr;
}
AIErr ItemAt(AIPanelFlyoutMenuRef m, ASUInt32 i, ASUInt32* id) {
  // An index at or past the count is an error, so a caller may walk the items until it fails.
  if (i >= MenuOf(m).size()) return kBad;
  *id = MenuOf(m)[i].id;
  return kNoErr;
}

// Records what the dialog is told. Panel events are passed on to the base class after being noted,
// so its own handling still takes place; chosen menu entries are only noted.
class Panel : public QXADM_NonModalDialog {
 public:
  void OnLayout() override { ++layouts; }
  void OnPanelEvent(int kind) override {
    events.push_back(kind);
    QXADM_NonModalDialog::OnPanelEvent(kind);
  }
  void OnFlyoutMenuEntry(QXADM_MenuEntry* entry) override { chosen.push_back(entry); }
  int layouts = 0;
  std::vector<int> events;
  std::vector<QXADM_MenuEntry*> chosen;
};

class NonModalTest : public ::testing::Test {
 protected:
  // Fills the suite tables and points the global suite pointers at them, before any panel exists.
  // Table entries not set here stay null, because the tables are zero-initialized.
  void SetUp() override {
    gHost = &host_;
    panels_.Create = &Create;
    panels_.Destroy = &Destroy;
    panels_.GetUserData = &GetUserData;
    panels_.GetSize = &GetSize;
    panels_.SetSize = &PanelSetSize;
    panels_.GetMinimumSize = &GetMin;
    panels_.SetMinimumSize = &SetMin;
    panels_.SetPreferredSize = &SetPreferred;
    panels_.SetVerticalStep = &SetStep;
    panels_.Move = &Move;
    panels_.SetIcon = &SetIcon;
    panels_.SetSizeChangedNotifyProc = &SetSizeProc;
    panels_.SetVisibilityChangedNotifyProc = &SetVisibilityProc;
    panels_.SetFlyoutMenuProc = &SetFlyoutProc;
    panels_.SetFlyoutMenuPreVisibilityProc = &SetOpeningProc;
    panels_.SetFlyoutMenu = &SetFlyoutMenu;
    menus_.Create = &MenuCreate;
    menus_.Destroy = &MenuDestroy;
    menus_.AppendItem = &Append;
    menus_.InsertItem = &Insert;
    menus_.AppendSeparator = &AppendSep;
    menus_.RemoveItem = &Remove;
    menus_.SetItemMark = &SetMark;
    menus_.GetItemMark = &GetMark;
    menus_.SetItemText = &MenuSetText;
    menus_.SetItemSubMenu = &SetSub;
    menus_.CountItems = &Count;
    menus_.GetItemId = &ItemAt;
    user_.GetUIScaleFactor = &Scale;
    sAIPanelSuite = &panels_;
    sAIPanelFlyoutMenuSuite = &menus_;
    sAIUserSuite = &user_;
    // Every suite the kit asks for is present, so that the suite manager is never entered.
    sAIContextSuite = &context_;
  }
  // The panel goes first, while the suites are still in place, because its destruction destroys
  // the host panel and the menus through them. Pending events then run, and only after that are
  // the suite pointers and the host cleared. The dialog count is brought back to 0 so that the
  // next test starts from the same state.
  void TearDown() override {
    delete panel_;
    panel_ = nullptr;
    dk_test::Flush();
    sAIPanelSuite = nullptr;
    sAIPanelFlyoutMenuSuite = nullptr;
    sAIUserSuite = nullptr;
    sAIContextSuite = nullptr;
    gHost = nullptr;
    while (QXADMQtManager::QtManager::DialogCount() > 0) QXADMQtManager::QtManager::DecreaseDialogCount();
  }
  // The fixture owns the panel and deletes it in TearDown. A test that deletes it earlier must set
  // panel_ to null.
  Panel* Make() {
    panel_ = new Panel();
    panel_->CreatePanel("Inks", 5, 0, 16100);
    return panel_;
  }
  FakeHost host_;
  AIPanelSuite panels_{};
  AIPanelFlyoutMenuSuite menus_{};
  AIUserSuite user_{};
  // The context suite is present but empty. A test that needs the host's main window sets
  // GetPlatformAppWindow itself.
  AIContextSuite context_{};
  Panel* panel_ = nullptr;
};

TEST_F(NonModalTest, SizesAreConvertedToHostUnits) {
  host_.scale = 2.0;
  Panel* p = Make();
  EXPECT_EQ(p->metaObject()->className(), std::string("QXADM_NonModalDialog"));
  EXPECT_TRUE(p->inherits("QXADM_NonModalDialog"));
  EXPECT_NE(p->GetPaletteWidget(), nullptr);
  ASSERT_EQ(p->GetPanel(), kPanel);
  p->SetSize(400, 300);
  EXPECT_DOUBLE_EQ(host_.width, 200);
  EXPECT_DOUBLE_EQ(host_.height, 150);
  QXADM_Rect r;
  // Reading back converts the other way: 200 by 150 host units become 400 by 300 pixels again.
  p->GetBoundsRect(r);
  EXPECT_EQ(r, (QXADM_Rect{0, 0, 400, 300}));
  // Only the width is given, so 100 becomes 50 while the minimum height keeps its old value of 1.
  p->SetPanelMinimumWidth(100);
  EXPECT_DOUBLE_EQ(host_.minW, 50);
  EXPECT_DOUBLE_EQ(host_.minH, 1);
  p->SetPanelPreferredSize({0, 0, 40, 60});
  EXPECT_DOUBLE_EQ(host_.prefW, 20);
  p->SetResizeStep(20);
  EXPECT_DOUBLE_EQ(host_.step, 10);
  // The host takes whole numbers for a position: 51 / 2 is 25.5 and arrives as 25.
  p->MovePanelTo(100, 51);
  EXPECT_EQ(host_.moveX, 50);
  EXPECT_EQ(host_.moveY, 25);
  // Without state resources the icon id is used for both themes.
  EXPECT_EQ(host_.iconLight, 16100);
  EXPECT_EQ(host_.iconDark, 16100);
  p->GetGripRect(r);
  // The grip is a square of 17 pixels in the lower right corner: 400 - 17 = 383 and 300 - 17 =
  // 283.
  EXPECT_EQ(r, (QXADM_Rect{383, 283, 400, 300}));
}

TEST_F(NonModalTest, PanelEventsReachTheDialogAndSizeEventsRelayout) {
  Panel* p = Make();
  ASSERT_NE(host_.sizeProc, nullptr);
  // Creating the panel may already have laid it out, so only the increase is checked.
  const int before = p->layouts;
  host_.width = 250;
  host_.height = 120;
  // The procedure carries no size. The dialog has to ask the host for it, which is why the fake's
  // width and height are changed beforehand.
  EXPECT_EQ(host_.sizeProc(kPanel), kNoErr);
  EXPECT_EQ(p->layouts, before + 1);
  EXPECT_EQ(p->size(), QSize(250, 120));
  host_.visibilityProc(kPanel, 0);
  host_.visibilityProc(kPanel, 1);
  // The size change arrives as kind 1, visibility 0 as kind 6 and visibility 1 as kind 5, in the
  // order the host called.
  EXPECT_EQ(p->events, (std::vector<int>{1, 6, 5}));
  // A failing user-data query goes back to the host; a panel without user data does nothing.
  host_.failUserData = true;
  EXPECT_EQ(host_.sizeProc(kPanel), static_cast<ASErr>(kBad));
  host_.failUserData = false;
  host_.userData = nullptr;
  EXPECT_EQ(host_.sizeProc(kPanel), kNoErr);
  // Neither of the last two calls reached the dialog, so the three earlier events are still all
  // there are.
  EXPECT_EQ(p->events.size(), 3u);
}

TEST_F(NonModalTest, FlyoutMenuIdsPlacementAndTwoStateEntries) {
  Panel* p = Make();
  QXADM_Menu* root = p->GetFlyoutMenu();
  ASSERT_NE(root, nullptr);
  auto* a = new QXADM_MenuEntry(p, "A", false);
  auto* b = new QXADM_MenuEntry(p, "B", false);
  auto* c = new QXADM_MenuEntry(p, "C", false);
  EXPECT_EQ(a->GetItemId(), 1u);
  EXPECT_EQ(b->GetItemId(), 2u);
  EXPECT_EQ(c->GetItemId(), 3u);
  // Ids are handed out by one counter for the root menu and its sub-menus, so this entry gets 4
  // and not 1. A chosen id therefore names one entry in the whole tree.
  auto* inSub = new QXADM_MenuEntry(a->GetSubMenu(), "Sub", false);
  EXPECT_EQ(inSub->GetItemId(), 4u);
  // Placing an entry after A means inserting it in front of B, as the host's insert call names the
  // following item. C has no follower, so the entry after it goes to the end.
  auto* afterA = new QXADM_MenuEntry(p, a, "after A", false);
  auto* afterC = new QXADM_MenuEntry(p, c, nullptr, false);  // a separator at the end
  std::vector<ASUInt32> order;
  for (const auto& i : host_.menus[root->GetHostMenu()]) order.push_back(i.id);
  // The entry after A has id 5 and the separator id 6, so the host's order is 1, 5, 2, 3, 6. Ids
  // follow creation, not position.
  EXPECT_EQ(order, (std::vector<ASUInt32>{1, afterA->GetItemId(), 2, 3, afterC->GetItemId()}));
  auto* details = new QXADM_TwoStateMenuEntry(p, "Show Details", "Hide Details", false);
  auto text = [&](QXADM_MenuEntry* e) { return Find(host_.menus[root->GetHostMenu()], e->GetItemId())->text; };
  EXPECT_EQ(text(details), "Show Details");
  // Choosing a two-state entry switches its text before the check sees it, and the dialog is told
  // which entry it was.
  host_.flyoutProc(kPanel, details->GetItemId());
  EXPECT_EQ(text(details), "Hide Details");
  ASSERT_EQ(p->chosen.size(), 1u);
  EXPECT_EQ(p->chosen[0], details);
  root->OnItemSelected(details->GetItemId());
  EXPECT_EQ(text(details), "Show Details");
  // An unknown id is ignored: no text changes and the dialog hears nothing, so the count stays at
  // 2.
  root->OnItemSelected(999);
  EXPECT_EQ(p->chosen.size(), 2u);
  b->Check(true);
  EXPECT_TRUE(b->IsChecked());
  delete b;
  // The root held A, the entry after it, B, C, the separator and the two-state entry. Deleting B
  // also removes its host item, which leaves five of the six.
  EXPECT_EQ(host_.menus[root->GetHostMenu()].size(), 5u);
  // A refused item keeps id 0, the counter does not advance, and the entry stays harmless.
  host_.refuseItems = true;
  auto* refused = new QXADM_MenuEntry(p, "No", false);
  EXPECT_EQ(refused->GetItemId(), 0u);
  refused->Check(true);
  EXPECT_FALSE(refused->IsChecked());
  delete refused;
  host_.refuseItems = false;
  auto* next = new QXADM_MenuEntry(p, "Next", false);
  EXPECT_EQ(next->GetItemId(), details->GetItemId() + 1);
  // Deleting the panel deletes the entries still registered and disposes the sub-menu first.
  const AIPanelFlyoutMenuRef rootMenu = root->GetHostMenu();
  delete panel_;
  panel_ = nullptr;
  // Two menus existed, the root and the sub-menu of A. The root must come last, since its item
  // refers to the sub-menu.
  ASSERT_EQ(host_.disposed.size(), 2u);
  EXPECT_EQ(host_.disposed.back(), rootMenu);
  EXPECT_NE(std::find(host_.calls.begin(), host_.calls.end(), "destroy"), host_.calls.end());
}

// The host's main window, as the context suite names it.
QWidget* gHostMainWindow = nullptr;
// Gives the native handle of the widget a test has chosen as the host's window, or an error when
// there is none.
AIErr HostMainWindow(AIWindowRef* window) {
  *window = static_cast<AIWindowRef>(NativeWindowHandle(gHostMainWindow));
  return *window ? kNoErr : kBad;
}

// On a panel, Return in a text edit commits the text and gives the keyboard to the host's main
// window; a text edit that gains the focus brings its panel to the front.
TEST_F(NonModalTest, CreateFlyoutMenuGivesThePanelsOneMenu) {
  Panel* p = Make();
  QXADM_Menu* root = p->GetFlyoutMenu();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(p->CreateFlyoutMenu(), root) << "made once, with the panel's items";
  ASSERT_NE(root->GetHostMenu(), nullptr);
}

TEST_F(NonModalTest, TextEditsOnAPanelHandTheKeyboardBackToTheHost) {
  Panel* p = Make();                              // (the panel starts the application)
  auto hostWindow = std::make_unique<QWidget>();  // gone before the panel takes the application
  QWidget& main = *hostWindow;
  gHostMainWindow = &main;
  context_.GetPlatformAppWindow = &HostMainWindow;
  auto* edit = new QXADM_TextEdit(p, "12", false, false);
  auto* lines = new QXADM_MultiLineTextEdit(p, "a", false, false);
  QWidget* palette = p->GetPaletteWidget();
  ASSERT_NE(palette, nullptr);
  main.show();
  palette->show();
  // Puts the host's window in front and reports whether that worked, so each check that the panel
  // comes forward starts with the panel behind.
  auto hostInFront = [&] {
    main.activateWindow();
    dk_test::Flush();
    return QApplication::activeWindow() == &main;
  };
  ASSERT_TRUE(hostInFront());
  // The focus event is sent directly, without moving the real focus, so a change of the active
  // window can only come from the edit's own handler.
  QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
  QApplication::sendEvent(edit, &in);
  dk_test::Flush();  // the window system reports the activation
  EXPECT_EQ(QApplication::activeWindow(), palette->window()) << "the panel comes to the front";
  ASSERT_TRUE(hostInFront());
  QApplication::sendEvent(lines, &in);
  dk_test::Flush();
  EXPECT_EQ(QApplication::activeWindow(), palette->window());

  edit->show();
  edit->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(edit->hasFocus());
  QTest::keyClicks(edit, "3");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(edit, &enter);
  // Accepting the key keeps Return from travelling on to the parent widgets.
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_FALSE(edit->hasFocus());
  dk_test::Flush();
  EXPECT_EQ(QApplication::focusWidget(), &main) << "the keyboard is the host's again";
  std::string text;
  edit->GetTextString(text);
  EXPECT_EQ(text, "123");
  EXPECT_FALSE(edit->isModified()) << "the commit reached the panel, which read the flag";
  // The global is cleared before the widget it points to is deleted.
  gHostMainWindow = nullptr;
  hostWindow.reset();
}

// On a panel, Return and Escape in a numeric edit commit the value and give the keyboard to
// the host's main window, as a text edit's Return does.
TEST_F(NonModalTest, NumericEditsOnAPanelHandTheKeyboardBackToTheHost) {
  Panel* p = Make();
  auto hostWindow = std::make_unique<QWidget>();
  QWidget& main = *hostWindow;
  gHostMainWindow = &main;
  context_.GetPlatformAppWindow = &HostMainWindow;
  auto* number = new QXADM_NumericEdit(p, 0, 1000, 1, false, 2);
  QWidget* palette = p->GetPaletteWidget();
  ASSERT_NE(palette, nullptr);
  main.show();
  palette->show();
  number->show();
  // Each round starts by activating the palette again, because the round before ended with the
  // keyboard at the host's window.
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    palette->activateWindow();
    number->setFocus(Qt::OtherFocusReason);
    dk_test::Flush();
    ASSERT_TRUE(number->hasFocus());
    ASSERT_NE(QApplication::focusWidget(), &main);
    // Selecting everything makes the typed digits replace the old value; otherwise the second
    // round would add 15 to the text of the first.
    number->SelectAll();
    QTest::keyClicks(number, key == Qt::Key_Return ? "12" : "15");
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(number, &press);
    EXPECT_TRUE(press.isAccepted());
    EXPECT_FALSE(number->hasFocus());
    dk_test::Flush();
    EXPECT_EQ(QApplication::focusWidget(), &main) << "the keyboard is the host's again";
    // Escape commits as Return does: the value becomes 15 and does not fall back to the 12 of the
    // first round.
    EXPECT_DOUBLE_EQ(number->GetFloatValue(), key == Qt::Key_Return ? 12 : 15);
  }
  gHostMainWindow = nullptr;
  hostWindow.reset();
}

// A panel's sliders and scroll bars never take the keyboard from the host.
TEST_F(NonModalTest, RangeItemsOnAPanelTakeNoFocus) {
  Panel* p = Make();
  auto* slider = new QXADM_Slider(p, 0, 1, 0.01, true);
  auto* tint = new QXADM_TintSlider(p, {0xFFFF, 0, 0}, 0, 100, 1, true);
  auto* bar = new QXADM_ScrollBar(p, 0, 10, true, true);
  EXPECT_EQ(slider->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(tint->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(bar->focusPolicy(), Qt::NoFocus);
}

// Makes the protected focusNextPrevChild callable, so a test can step the focus without sending
// Tab keys.
class OpenPalette : public QAIPaletteWidget {
 public:
  OpenPalette() : QAIPaletteWidget(nullptr) {}
  using QAIPaletteWidget::focusNextPrevChild;
};

TEST_F(NonModalTest, PaletteKeepsTabFocusInside) {
  // The panel is made only because it starts the application, which must exist before any widget
  // is built.
  Make();
  OpenPalette palette;
  auto* first = new QLineEdit(&palette);
  auto* second = new QLineEdit(&palette);
  palette.show();
  second->setFocus();
  // The palette's focusWidget names the child that has or would get the focus, so these checks do
  // not depend on the window being active.
  ASSERT_EQ(palette.focusWidget(), second);
  EXPECT_TRUE(palette.focusNextPrevChild(true));
  EXPECT_EQ(palette.focusWidget(), first) << "Tab on the last child wraps to the first";
  EXPECT_TRUE(palette.focusNextPrevChild(false));
  EXPECT_EQ(palette.focusWidget(), second);
  EXPECT_TRUE(palette.autoFillBackground());
  EXPECT_TRUE(palette.testAttribute(Qt::WA_DontCreateNativeAncestors));
}

// Buttons of a panel take no keyboard focus, so a click leaves it with the host.
TEST_F(NonModalTest, PanelButtonsTakeNoFocus) {
  Panel* p = Make();
  auto* push = new QXADM_TextPushButton(p, "OK");
  auto* toggle = new QXADM_Toggle(p, "On", false);
  auto* picture = new QXADM_PicturePushButton(p, 16100, 0);
  for (QWidget* w : {push->GetWidget(), toggle->GetWidget(), picture->GetWidget()})
    EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->metaObject()->className();
  QWidget* top = p->window();
  top->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(top));
  // A real click is sent as well as checking the policy, because a button could still take the
  // focus in its own mouse handling.
  QTest::mouseClick(push->GetWidget(), Qt::LeftButton);
  EXPECT_NE(QApplication::focusWidget(), push->GetWidget());
  top->hide();
}

// Escape in a panel gives the keyboard focus back to the host's main window.
QWidget* gMainWindow = nullptr;
TEST_F(NonModalTest, EscapeReturnsTheFocusToTheHostWindow) {
  Panel* p = Make();
  QLineEdit main;
  gMainWindow = &main;
  // A lambda without captures converts to the suite's function pointer, which is why the window
  // has to come from a global.
  context_.GetPlatformAppWindow = [](AIWindowRef* window) -> AIErr {
    *window = static_cast<AIWindowRef>(NativeWindowHandle(gMainWindow));
    return kNoErr;
  };
  main.show();
  QWidget* top = p->window();
  top->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(top));
  top->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(top));
  ASSERT_NE(QApplication::focusWidget(), &main);
  // Escape reaches the panel (the key its children leave alone).
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(p, &escape);
  EXPECT_TRUE(escape.isAccepted());
  // Activation is reported by the window system later, so the test waits for it before looking at
  // the focus widget.
  EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
  EXPECT_EQ(QApplication::focusWidget(), &main);
  top->hide();
  // The entry and the global are cleared while the main window still exists, so nothing that runs
  // during TearDown can reach a destroyed widget.
  context_.GetPlatformAppWindow = nullptr;
  gMainWindow = nullptr;
}

TEST(HostWindows, DisablingOtherWindowsRestoresOnlyWhatItDisabled) {
  // No panel is made here, so the dialog count is raised by hand to have an application. The inner
  // block ends the widgets' lives before the count drops again.
  QXADMQtManager::QtManager::IncreaseDialogCount();
  {
    QWidget keep, other, alreadyOff;
    alreadyOff.setEnabled(false);
    keep.show();
    other.show();
    alreadyOff.show();
    QXADM_DisabledWindows* list = DisableOtherWindows(NativeWindowHandle(&keep));
    EXPECT_TRUE(keep.isEnabled());
    EXPECT_FALSE(other.isEnabled());
    RestoreWindows(list);
    EXPECT_TRUE(other.isEnabled());
    EXPECT_FALSE(alreadyOff.isEnabled());
    // Restoring a null list does nothing, and a null widget has a null handle, so callers need no
    // check of their own.
    RestoreWindows(nullptr);
    EXPECT_EQ(NativeWindowHandle(nullptr), nullptr);
    EXPECT_EQ(FindPaletteLayerWindow(), nullptr);
  }
  dk_test::Flush();
  QXADMQtManager::QtManager::DecreaseDialogCount();
}

// The scope disables the thread's enabled windows except those it is told to keep, and enables
// again exactly those, also when one of them is gone by then.
TEST(HostWindows, ThreadWindowsAreDisabledForTheScopeOnly) {
  QXADMQtManager::QtManager::IncreaseDialogCount();
  {
    QWidget keep, other, alreadyOff;
    // Created on the heap, because it has to be deleted while the scope still remembers it as
    // disabled.
    auto* gone = new QWidget();
    QWidget child(&keep);
    alreadyOff.setEnabled(false);
    {
      ZRW_DisableThreadWindows scope({&child});
      EXPECT_TRUE(keep.isEnabled()) << "the window of a kept widget stays enabled";
      EXPECT_FALSE(other.isEnabled());
      EXPECT_FALSE(gone->isEnabled());
      EXPECT_FALSE(alreadyOff.isEnabled());
      delete gone;
      {
        // Without a list of widgets to keep, even the kept window is disabled. It is the only
        // window still enabled at this point, so the count is 1.
        ZRW_DisableThreadWindows nested;
        EXPECT_FALSE(keep.isEnabled());
        EXPECT_EQ(nested.DisabledCount(), 1u) << "only what was still enabled";
      }
      EXPECT_FALSE(other.isEnabled()) << "the inner scope gives back only its own window";
      EXPECT_TRUE(keep.isEnabled());
    }
    // The outer scope ends after one of its windows was deleted; it must skip that one and still
    // enable the other.
    EXPECT_TRUE(other.isEnabled());
    EXPECT_FALSE(alreadyOff.isEnabled()) << "a window that was off stays off";
  }
  dk_test::Flush();
  QXADMQtManager::QtManager::DecreaseDialogCount();
}

}  // namespace
