// Custom items, spaces, frames, groups and radio groups.
#pragma once

#include <QButtonGroup>
#include <QFrame>
#include <QGroupBox>
#include <QRect>
#include <QVector>

#include "qxadm/qxadm_internal_api.h"
#include "qxadm/qxadm_item.h"

namespace qQXADM {

class QXADM_PicturePushButton;

// An item that plug-ins paint through a drawer and that reports its mouse and keys as trackers.
class QXADM_CustomItem : public QXADM_QMetaObjectProxy<QXADM_Item, InputStateManaged> {
 public:
  explicit QXADM_CustomItem(QXADM_ItemParent* parent);
  // Kit cursor ids: -7 size horizontally, -6 closed hand, -5 pointing hand, -4 arrow; any other
  // id the up arrow.
  void SetCursor(int cursorId);
  void SetCursorFromResource(int resourceId, int hotX, int hotY);
  void SetCursorFromFile(const char* path, int hotX, int hotY);
  void SetOptions(int options) { setMouseTracking((options & 0x20000) != 0); }
  int GetOptions() const { return hasMouseTracking() ? 0x60006 : 0x40006; }
  void SetFocusNow() { setFocus(Qt::OtherFocusReason); }
  // The widget's own painting.
  virtual void DefaultPaint(QPaintEvent* event);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void OnMouseDoubleClick(QMouseEvent* e) override;
  void OnMousePress(QMouseEvent* e) override;
  void OnMouseRelease(QMouseEvent* e) override;
  void OnMouseMove(QMouseEvent* e) override;
  void OnKeyPress(QKeyEvent* e) override;
  void OnKeyRelease(QKeyEvent* e) override;

 private:
  void SendTracker(int action, int key, int x, int y);
};

// A custom item that only reports left-button presses to its dialog.
class QXADM_Space : public QXADM_CustomItem {
 public:
  explicit QXADM_Space(QXADM_ItemParent* parent) : QXADM_CustomItem(parent) {}
  bool Track(IADMTracker& tracker) override;
};

// A strip of picture buttons drawn as framed runs; adjacent buttons share their border.
class QXADM_ButtonGroup : public QXADM_QMetaObjectProxy<QXADM_Item, QWidget> {
 public:
  QXADM_ButtonGroup(QXADM_ItemParent* parent, bool vertical);
  void AddButton(QXADM_PicturePushButton* button);
  void AddSpacing(int gap);
  void UncheckAll();
  const QVector<QRect>& Runs() const { return runs_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool vertical_ = false;
  int32_t position_ = 1;
  int32_t extent_ = 0;
  QVector<QRect> runs_;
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
  // A kit colour id: a palette role becomes the background role, any other colour its brush.
  void SetBackgroundKind(int colourId);

 protected:
  void childEvent(QChildEvent* e) override;
  void showEvent(QShowEvent* e) override;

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
  void showEvent(QShowEvent* e) override;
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
