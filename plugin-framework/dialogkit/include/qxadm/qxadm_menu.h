// The fly-out menus of host panels: a root menu per non-modal dialog, sub-menus, entries,
// separators and two-state entries. The items live in the host; the kit maps the host's item
// ids (unique across a root and its sub-menus, never reused) to its entries.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qxhost/ai_types.h"

class QXADM_NonModalDialog;

namespace qQXADM {

class QXADM_MenuEntry;
class QXADM_SubMenu;

class QXADM_AbstractMenu {
 public:
  virtual ~QXADM_AbstractMenu() = default;
  virtual uint32_t& NextItemId() = 0;
  virtual std::map<uint32_t, QXADM_MenuEntry*>& EntryMap() = 0;
  virtual std::vector<std::unique_ptr<QXADM_SubMenu>>& SubMenus() = 0;
  virtual QXADM_AbstractMenu* RootMenu() = 0;
  virtual QXADM_NonModalDialog* Owner() = 0;

  AIPanelFlyoutMenuRef GetHostMenu() const { return hostMenu_; }

  // Each answers the new item id, or 0 when the host refused the item.
  uint32_t AppendEntry(QXADM_MenuEntry* entry);
  uint32_t AppendSeparator(QXADM_MenuEntry* entry);
  uint32_t InsertEntryAfter(QXADM_MenuEntry* entry, QXADM_MenuEntry* previous);
  uint32_t InsertSeparatorAfter(QXADM_MenuEntry* entry, QXADM_MenuEntry* previous);
  void RemoveEntry(QXADM_MenuEntry* entry);

 protected:
  AIPanelFlyoutMenuRef hostMenu_ = nullptr;

 private:
  uint32_t Add(QXADM_MenuEntry* entry, QXADM_MenuEntry* previous, bool separator);
};

class QXADM_Menu : public QXADM_AbstractMenu {
 public:
  explicit QXADM_Menu(QXADM_NonModalDialog* owner);
  ~QXADM_Menu() override;
  QXADM_Menu(const QXADM_Menu&) = delete;
  QXADM_Menu& operator=(const QXADM_Menu&) = delete;

  uint32_t& NextItemId() override { return nextId_; }
  std::map<uint32_t, QXADM_MenuEntry*>& EntryMap() override { return entries_; }
  std::vector<std::unique_ptr<QXADM_SubMenu>>& SubMenus() override { return subMenus_; }
  QXADM_AbstractMenu* RootMenu() override { return this; }
  QXADM_NonModalDialog* Owner() override { return owner_; }

  // The host's choice of an item: the entry with that id is activated; other ids do nothing.
  void OnItemSelected(uint32_t itemId);

 private:
  QXADM_NonModalDialog* owner_;
  uint32_t nextId_ = 1;
  std::map<uint32_t, QXADM_MenuEntry*> entries_;
  std::vector<std::unique_ptr<QXADM_SubMenu>> subMenus_;
};

class QXADM_SubMenu : public QXADM_AbstractMenu {
 public:
  explicit QXADM_SubMenu(QXADM_AbstractMenu* root);
  ~QXADM_SubMenu() override;
  QXADM_SubMenu(const QXADM_SubMenu&) = delete;
  QXADM_SubMenu& operator=(const QXADM_SubMenu&) = delete;

  uint32_t& NextItemId() override { return root_->NextItemId(); }
  std::map<uint32_t, QXADM_MenuEntry*>& EntryMap() override { return root_->EntryMap(); }
  std::vector<std::unique_ptr<QXADM_SubMenu>>& SubMenus() override { return root_->SubMenus(); }
  QXADM_AbstractMenu* RootMenu() override { return root_; }
  QXADM_NonModalDialog* Owner() override { return root_->Owner(); }

 private:
  QXADM_AbstractMenu* root_;
};

class QXADM_MenuEntry {
 public:
  // In the dialog's root menu or in the given menu; without text a separator.
  QXADM_MenuEntry(QXADM_NonModalDialog* dialog, const char* text, bool translate);
  QXADM_MenuEntry(QXADM_AbstractMenu* menu, const char* text, bool translate);
  // Placed directly after previous when one is given.
  QXADM_MenuEntry(QXADM_NonModalDialog* dialog, QXADM_MenuEntry* previous, const char* text, bool translate);
  QXADM_MenuEntry(QXADM_AbstractMenu* menu, QXADM_MenuEntry* previous, const char* text, bool translate);
  virtual ~QXADM_MenuEntry();
  QXADM_MenuEntry(const QXADM_MenuEntry&) = delete;
  QXADM_MenuEntry& operator=(const QXADM_MenuEntry&) = delete;

  virtual void Activate();

  void SetText(const char* text, bool translate);
  void Enable(bool on);
  void Check(bool on);
  bool IsChecked();
  QXADM_SubMenu* GetSubMenu();
  static const char* TranslateText(const char* text);
  uint32_t GetItemId() const { return itemId_; }
  QXADM_AbstractMenu* GetMenu() const { return menu_; }

 protected:
  void Place(QXADM_MenuEntry* previous, const char* text, bool translate);

 private:
  friend class QXADM_Menu;
  QXADM_AbstractMenu* menu_ = nullptr;
  QXADM_SubMenu* subMenu_ = nullptr;
  uint32_t itemId_ = 0;
};

class QXADM_TwoStateMenuEntry : public QXADM_MenuEntry {
 public:
  QXADM_TwoStateMenuEntry(QXADM_NonModalDialog* dialog, const char* offText, const char* onText, bool translate);
  QXADM_TwoStateMenuEntry(QXADM_AbstractMenu* menu, const char* offText, const char* onText, bool translate);
  QXADM_TwoStateMenuEntry(QXADM_NonModalDialog* dialog, QXADM_MenuEntry* previous, const char* offText,
                          const char* onText, bool translate);
  QXADM_TwoStateMenuEntry(QXADM_AbstractMenu* menu, QXADM_MenuEntry* previous, const char* offText, const char* onText,
                          bool translate);

  void SetState(bool on);
  bool GetState() const { return state_; }
  void Activate() override;

 private:
  void Init(const char* offText, const char* onText, bool translate);
  std::string offText_;
  std::string onText_;
  bool state_ = false;
};

}  // namespace qQXADM
