// Custom items, spaces, frames, groups and radio groups.
#pragma once

#include <QButtonGroup>
#include <QFrame>
#include <QGroupBox>

#include "qxadm/qxadm_internal_api.h"
#include "qxadm/qxadm_item.h"

namespace qQXADM {

class QXADM_CustomItem : public QXADM_QMetaObjectProxy<QXADM_Item, InputStateManaged> {
 public:
  explicit QXADM_CustomItem(QXADM_ItemParent* parent);
  // Kit cursor ids: -7 size horizontally, -6 closed hand, -5 pointing hand, -4 arrow; any other
  // id the up arrow.
  void SetCursor(int cursorId);
  void SetCursorFromFile(const char* path, int hotX, int hotY);
  void SetOptions(int options) { setMouseTracking((options & 0x20000) != 0); }
  int GetOptions() const { return hasMouseTracking() ? 0x60006 : 0x40006; }
  void SetFocusNow() { setFocus(Qt::OtherFocusReason); }
};

class QXADM_Space : public QXADM_CustomItem {
 public:
  explicit QXADM_Space(QXADM_ItemParent* parent) : QXADM_CustomItem(parent) {}
};

// Bounds of a frame or group minus the style's group insets, and back.
void GetInnerRect(QXADM_Item* item, QXADM_Rect& out);
void SetInnerRect(QXADM_Item* item, const QXADM_Rect& r);
void AlignItemInside(QXADM_Item* container, QXADM_Item* item, int flags);

class QXADM_Frame : public QXADM_QMetaObjectProxy<QXADM_Item, QFrame>, public QXADM_ItemParent {
 public:
  QXADM_Frame(QXADM_ItemParent* parent, bool framed);
  QXADM_Dialog* GetDialog() override { return QXADM_Item::GetDialog(); }
  QWidget* GetWidget() override { return QXADM_Item::GetWidget(); }
  const QWidget* GetWidget() const override { return QXADM_Item::GetWidget(); }
  void SetBoundsRect(const QXADM_Rect& r) override;
  // 16-bit components; the high byte of each makes the colour.
  void SetBackgroundColour(uint16_t red, uint16_t green, uint16_t blue);

 protected:
  void childEvent(QChildEvent* e) override;

 private:
  bool framed_ = false;
};

class QXADM_Group : public QXADM_QMetaObjectProxy<QXADM_Item, QGroupBox>, public QXADM_ItemParent {
 public:
  QXADM_Group(QXADM_ItemParent* parent, const char* title, bool translate);
  QXADM_Dialog* GetDialog() override { return QXADM_Item::GetDialog(); }
  QWidget* GetWidget() override { return QXADM_Item::GetWidget(); }
  const QWidget* GetWidget() const override { return QXADM_Item::GetWidget(); }

 protected:
  void childEvent(QChildEvent* e) override;
};

// Radio buttons created on a radio group belong to its owner and exclude each other.
class QXADM_RadioGroup : public QXADM_ItemParent, public QButtonGroup, public internal::RadioGroupParent {
 public:
  explicit QXADM_RadioGroup(QXADM_ItemParent* owner);
  QXADM_Dialog* GetDialog() override;
  QWidget* GetWidget() override;
  const QWidget* GetWidget() const override;
  QXADM_ItemParent* OwnerDialogParent() override { return owner_; }
  QButtonGroup* GetButtonGroup() { return this; }
  void AddButton(QAbstractButton* button) { addButton(button, -1); }
  void UncheckAll();

 private:
  QXADM_ItemParent* owner_;
};

}  // namespace qQXADM
