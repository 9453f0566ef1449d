// Fly-out menus of host panels over "AI Panel Flyout Menu Suite".
#include "qxadm/qxadm_menu.h"

#include "qxadm/qxadm_nonmodaldialog.h"
#include "qxadm_internal.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"

namespace qQXADM {

namespace {

// Stands in for the host's error code when the suite table has no such function, so that Add
// treats a missing function like a failed call.
constexpr ASErr kUnavailable = -1;

// Fetches the suite on first use and keeps it in the shared pointer. Require may leave that
// pointer null, so callers test the table first and then the single function they need.
AIPanelFlyoutMenuSuite* Suite() {
  if (!sAIPanelFlyoutMenuSuite) ZRW_AISuiteManager::Instance().Require(kAIPanelFlyoutMenuSuite, -1);
  return sAIPanelFlyoutMenuSuite;
}

// Yields null if the suite, its Create function or the call itself fails. A menu object built on
// null still exists, but Add refuses entries for it.
AIPanelFlyoutMenuRef NewHostMenu() {
  AIPanelFlyoutMenuRef menu = nullptr;
  AIPanelFlyoutMenuSuite* s = Suite();
  if (!s || !s->Create || s->Create(&menu) != kNoErr) return nullptr;
  return menu;
}

void DisposeHostMenu(AIPanelFlyoutMenuRef menu) {
  AIPanelFlyoutMenuSuite* s = Suite();
  if (menu && s && s->Destroy) s->Destroy(menu);
}

}  // namespace

// ------------------------------------------------------------------ menus

uint32_t QXADM_AbstractMenu::Add(QXADM_MenuEntry* entry, QXADM_MenuEntry* previous, bool separator) {
  // Returns the new item's id, or 0 when nothing was added. Zero therefore serves throughout as
  // the mark of an entry that has no host item.
  AIPanelFlyoutMenuSuite* s = Suite();
  if (!entry || !hostMenu_ || !s) return 0;
  const uint32_t id = NextItemId();
  const ai::UnicodeString empty;
  uint32_t before = 0;
  bool append = previous == nullptr;
  // The host can only insert before an item, so "after previous" is turned into "before the item
  // that follows previous". With host ids 4, 7, 9 and previous = 7, found is 1 and before becomes
  // 9; with previous = 9 there is no follower and the entry is appended.
  if (previous) {
    ASUInt32 count = 0;
    if (!s->CountItems || s->CountItems(hostMenu_, &count) != kNoErr) return 0;
    ASUInt32 found = count;
    for (ASUInt32 i = 0; i < count; ++i) {
      ASUInt32 itemId = 0;
      if (s->GetItemId && s->GetItemId(hostMenu_, i, &itemId) == kNoErr && itemId == previous->GetItemId() &&
          itemId != 0) {
        found = i;
        break;
      }
    }
    // The previous entry is not in this host menu, for instance because it belongs to another one;
    // nothing is added.
    if (found == count) return 0;
    ASUInt32 next = 0;
    // A follower whose id can't be read also leads to an append, because there is then no id to
    // insert before.
    append = found + 1 >= count || !s->GetItemId || s->GetItemId(hostMenu_, found + 1, &next) != kNoErr;
    before = next;
  }
  ASErr err = kNoErr;
  if (append) {
    // The item starts with an empty text. Place sets the real one afterwards, since SetText needs
    // the id that this function returns.
    err = separator ? (s->AppendSeparator ? s->AppendSeparator(hostMenu_, id) : kUnavailable)
                    : (s->AppendItem ? s->AppendItem(hostMenu_, id, empty) : kUnavailable);
  } else {
    err = separator ? (s->InsertSeparator ? s->InsertSeparator(hostMenu_, before, id) : kUnavailable)
                    : (s->InsertItem ? s->InsertItem(hostMenu_, before, id, empty) : kUnavailable);
  }
  if (err != kNoErr) return 0;
  // The entry is recorded and the counter advanced only after the host has accepted the item, so a
  // failed add leaves no map entry behind and its id is used for the next attempt.
  EntryMap()[id] = entry;
  ++NextItemId();
  return id;
}

uint32_t QXADM_AbstractMenu::AppendEntry(QXADM_MenuEntry* entry) { return Add(entry, nullptr, false); }
uint32_t QXADM_AbstractMenu::AppendSeparator(QXADM_MenuEntry* entry) { return Add(entry, nullptr, true); }
uint32_t QXADM_AbstractMenu::InsertEntryAfter(QXADM_MenuEntry* entry, QXADM_MenuEntry* previous) {
  return Add(entry, previous, false);
}
uint32_t QXADM_AbstractMenu::InsertSeparatorAfter(QXADM_MenuEntry* entry, QXADM_MenuEntry* previous) {
  return Add(entry, previous, true);
}

// Called from the entry's destructor. An entry with id 0 was never added, so there is neither a
// host item nor a map entry to remove.
void QXADM_AbstractMenu::RemoveEntry(QXADM_MenuEntry* entry) {
  if (!entry || entry->GetItemId() == 0) return;
  AIPanelFlyoutMenuSuite* s = Suite();
  if (hostMenu_ && s && s->RemoveItem) s->RemoveItem(hostMenu_, entry->GetItemId());
  EntryMap().erase(entry->GetItemId());
}

// The host menu is attached to the panel while still empty; entries are added to it later. The
// owner must already have its panel, because AttachFlyoutMenu does nothing without one.
QXADM_Menu::QXADM_Menu(QXADM_NonModalDialog* owner) : owner_(owner) {
  hostMenu_ = NewHostMenu();
  if (hostMenu_ && owner_) owner_->AttachFlyoutMenu(hostMenu_);
}

QXADM_Menu::~QXADM_Menu() {
  // The map is emptied first, so that the entries' own removals find nothing to erase.
  std::map<uint32_t, QXADM_MenuEntry*> entries;
  entries.swap(entries_);
  // The menu owns the entries in its map, so they must be created with new. Each destructor calls
  // back into RemoveEntry, which still needs the host menu; sub menus and the host menu are
  // therefore released only after this loop.
  for (auto& [id, entry] : entries) delete entry;
  subMenus_.clear();
  DisposeHostMenu(hostMenu_);
  hostMenu_ = nullptr;
}

// Arrives from the panel's flyout handler with the id the user chose. An id without an entry is
// ignored.
void QXADM_Menu::OnItemSelected(uint32_t itemId) {
  auto it = entries_.find(itemId);
  if (it != entries_.end() && it->second) it->second->Activate();
}

// Makes a host menu but attaches it to nothing; GetSubMenu links it to the entry's item.
QXADM_SubMenu::QXADM_SubMenu(QXADM_AbstractMenu* root) : root_(root) { hostMenu_ = NewHostMenu(); }

QXADM_SubMenu::~QXADM_SubMenu() { DisposeHostMenu(hostMenu_); }

// ------------------------------------------------------------------ entries

namespace {
// Without a dialog or its flyout menu the result is null, and the entry built on it stays without
// an item: Place returns early and the setters do nothing.
QXADM_AbstractMenu* RootOf(QXADM_NonModalDialog* dialog) { return dialog ? dialog->GetFlyoutMenu() : nullptr; }
}  // namespace

QXADM_MenuEntry::QXADM_MenuEntry(QXADM_NonModalDialog* dialog, const char* text, bool translate)
    : menu_(RootOf(dialog)) {
  Place(nullptr, text, translate);
}

QXADM_MenuEntry::QXADM_MenuEntry(QXADM_AbstractMenu* menu, const char* text, bool translate) : menu_(menu) {
  Place(nullptr, text, translate);
}

QXADM_MenuEntry::QXADM_MenuEntry(QXADM_NonModalDialog* dialog, QXADM_MenuEntry* previous, const char* text,
                                 bool translate)
    : menu_(RootOf(dialog)) {
  Place(previous, text, translate);
}

QXADM_MenuEntry::QXADM_MenuEntry(QXADM_AbstractMenu* menu, QXADM_MenuEntry* previous, const char* text, bool translate)
    : menu_(menu) {
  Place(previous, text, translate);
}

// A null text makes a separator, whereas an empty string makes a normal item with no label yet.
// The id must be stored before SetText, which does nothing while itemId_ is 0.
void QXADM_MenuEntry::Place(QXADM_MenuEntry* previous, const char* text, bool translate) {
  if (!menu_) return;
  if (text) {
    itemId_ = previous ? menu_->InsertEntryAfter(this, previous) : menu_->AppendEntry(this);
    SetText(text, translate);
  } else {
    itemId_ = previous ? menu_->InsertSeparatorAfter(this, previous) : menu_->AppendSeparator(this);
  }
}

QXADM_MenuEntry::~QXADM_MenuEntry() {
  if (menu_) menu_->RemoveEntry(this);
}

// Passes the choice on to the dialog that owns the menu.
void QXADM_MenuEntry::Activate() {
  if (menu_)
    if (QXADM_NonModalDialog* owner = menu_->Owner()) owner->OnFlyoutMenuEntry(this);
}

const char* QXADM_MenuEntry::TranslateText(const char* text) { return text ? internal::Translate(text) : ""; }

void QXADM_MenuEntry::SetText(const char* text, bool translate) {
  AIPanelFlyoutMenuSuite* s = Suite();
  if (itemId_ == 0 || !menu_ || !s || !s->SetItemText) return;
  const char* shown = translate ? TranslateText(text) : (text ? text : "");
  s->SetItemText(menu_->GetHostMenu(), itemId_, ai::UnicodeString(shown, ai::UnicodeString::kAIUTF8CharacterEncoding));
}

void QXADM_MenuEntry::Enable(bool on) {
  AIPanelFlyoutMenuSuite* s = Suite();
  if (itemId_ != 0 && menu_ && s && s->SetItemEnabled) s->SetItemEnabled(menu_->GetHostMenu(), itemId_, on ? 1 : 0);
}

void QXADM_MenuEntry::Check(bool on) {
  AIPanelFlyoutMenuSuite* s = Suite();
  if (itemId_ != 0 && menu_ && s && s->SetItemMark) s->SetItemMark(menu_->GetHostMenu(), itemId_, on ? 1 : 0);
}

// Asks the host each time instead of keeping a copy; a failed query counts as not checked.
bool QXADM_MenuEntry::IsChecked() {
  AIPanelFlyoutMenuSuite* s = Suite();
  if (itemId_ == 0 || !menu_ || !s || !s->GetItemMark) return false;
  ASInt32 mark = 0;
  return s->GetItemMark(menu_->GetHostMenu(), itemId_, &mark) == kNoErr && mark != 0;
}

// Made on the first call and returned again afterwards. The root menu owns the sub menu, even one
// nested deeper, while the entry keeps a plain pointer; deleting the entry does not delete its sub
// menu.
QXADM_SubMenu* QXADM_MenuEntry::GetSubMenu() {
  if (subMenu_ || !menu_) return subMenu_;
  QXADM_AbstractMenu* root = menu_->RootMenu();
  auto sub = std::make_unique<QXADM_SubMenu>(root);
  AIPanelFlyoutMenuSuite* s = Suite();
  if (itemId_ != 0 && s && s->SetItemSubMenu) s->SetItemSubMenu(menu_->GetHostMenu(), itemId_, sub->GetHostMenu());
  subMenu_ = sub.get();
  root->SubMenus().push_back(std::move(sub));
  return subMenu_;
}

// ------------------------------------------------------------------ two-state entries

QXADM_TwoStateMenuEntry::QXADM_TwoStateMenuEntry(QXADM_NonModalDialog* dialog, const char* offText, const char* onText,
                                                 bool translate)
    : QXADM_MenuEntry(dialog, "", false) {
  // The base was given "" and not null, because null would have made a separator. Init now puts
  // the off text on the item.
  Init(offText, onText, translate);
}

QXADM_TwoStateMenuEntry::QXADM_TwoStateMenuEntry(QXADM_AbstractMenu* menu, const char* offText, const char* onText,
                                                 bool translate)
    : QXADM_MenuEntry(menu, "", false) {
  Init(offText, onText, translate);
}

QXADM_TwoStateMenuEntry::QXADM_TwoStateMenuEntry(QXADM_NonModalDialog* dialog, QXADM_MenuEntry* previous,
                                                 const char* offText, const char* onText, bool translate)
    : QXADM_MenuEntry(dialog, previous, "", false) {
  Init(offText, onText, translate);
}

QXADM_TwoStateMenuEntry::QXADM_TwoStateMenuEntry(QXADM_AbstractMenu* menu, QXADM_MenuEntry* previous,
                                                 const char* offText, const char* onText, bool translate)
    : QXADM_MenuEntry(menu, previous, "", false) {
  Init(offText, onText, translate);
}

// Both texts are translated once and stored, so later changes pass false to SetText; otherwise an
// already translated text would be looked up again.
void QXADM_TwoStateMenuEntry::Init(const char* offText, const char* onText, bool translate) {
  state_ = false;
  offText_ = translate ? TranslateText(offText) : (offText ? offText : "");
  onText_ = translate ? TranslateText(onText) : (onText ? onText : "");
  SetText(offText_.c_str(), false);
}

// Changes the state from code without telling the dialog, unlike Activate.
void QXADM_TwoStateMenuEntry::SetState(bool on) {
  if (on == state_) return;
  state_ = on;
  SetText((state_ ? onText_ : offText_).c_str(), false);
}

// The state and text flip before the dialog is told, so its handler already reads the new state:
// choosing an entry that is off shows onText_ first and then reports the choice.
void QXADM_TwoStateMenuEntry::Activate() {
  state_ = !state_;
  SetText((state_ ? onText_ : offText_).c_str(), false);
  QXADM_MenuEntry::Activate();
}

}  // namespace qQXADM
