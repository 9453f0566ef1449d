// The root classes of the dialog-item kit: every item is a Qt widget that also answers as a
// dialog-manager item (owner dialog, integer rectangles, text, enable and visible state,
// notifications to the dialog).
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

namespace qQXADM {

// Right and bottom lie one past the last pixel.
struct QXADM_Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool operator==(const QXADM_Rect&) const = default;
};

struct QXADM_Point {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const QXADM_Point&) const = default;
};

QXADM_Rect ToKitRect(const QRect& r);
QRect ToQtRect(const QXADM_Rect& r);

// Item kinds the kit itself gives its items.
enum : int32_t {
  kKindFrame = 1,
  kKindButtonGroup = 2,
  kKindPicturePushButton = 7,
  kKindPictureLabel = 9,
  kKindScrollBar = 16,
  kKindDropDownList = 17,
  kKindSlider = 18,
  kKindCheckBox = 22,
  kKindTextEdit = 23,
  kKindReadOnlyTextEdit = 24,
  kKindMultiLineTextEdit = 25,
  kKindReadOnlyMultiLineTextEdit = 26,
  kKindTextPushButton = 29,
  kKindRadioButton = 30,
  kKindStaticText = 31,
  kKindMultiLineLabel = 32,
  kKindProgressBar = 33,
  kKindCustom = 35,
};

// Notification kinds.
enum : int32_t {
  kNotifyBoundsSet = 1,
  kNotifyUserAction = 2,
  kNotifyIntermediate = 3,
  kNotifySelection = 9,
};

// Alignment flags of the alignment, fitting and placement operations.
enum : int32_t {
  kAlignLeftKeepWidth = 0x001,
  kAlignRightKeepWidth = 0x002,
  kAlignLeftEdge = 0x004,
  kAlignRightEdge = 0x008,
  kAlignHCenter = 0x010,
  kAlignTopKeepHeight = 0x020,
  kAlignBottomKeepHeight = 0x040,
  kAlignTopEdge = 0x080,
  kAlignBottomEdge = 0x100,
  kAlignVCenter = 0x200,
  kAlignNone = 0x400,
};
// The gap that asks the dialog style for the spacing between two item kinds.
constexpr int kStyleGap = -9999;

// Aligns r to f by the flags (horizontal and vertical bits in their fixed order).
void AlignRect(QXADM_Rect& r, const QXADM_Rect& f, int flags);

class QXADM_Dialog;
class QXADM_Item;
struct QXADM_DialogStyle;
class IADMTracker;
class IADMDrawer;

namespace internal {

// Common virtual base of items, item containers and dialogs.
class QXADM_ItemBase {
 public:
  virtual ~QXADM_ItemBase() = default;
  virtual QXADM_Dialog* GetDialog() = 0;
  virtual QWidget* GetWidget() = 0;
  virtual const QWidget* GetWidget() const = 0;
};

}  // namespace internal

// Everything that contains items: dialogs, frames, groups.
class QXADM_ItemParent : public virtual internal::QXADM_ItemBase {
 public:
  virtual void GetLocalRect(QXADM_Rect& out);
  virtual void SetLocalRect(const QXADM_Rect& r);
  virtual void ScreenToLocalPoint(QXADM_Point& p);
  virtual void LocalToScreenPoint(QXADM_Point& p);
  virtual void ParentToLocalPoint(QXADM_Point& p);
  virtual void LocalToParentPoint(QXADM_Point& p);
  virtual void ScreenToLocalRect(QXADM_Rect& r);
  virtual void LocalToScreenRect(QXADM_Rect& r);
  virtual void ParentToLocalRect(QXADM_Rect& r);
  virtual void LocalToParentRect(QXADM_Rect& r);

  void GetMargins(QXADM_Rect& out) const;
  void SetMargins(const QXADM_Rect& margins);
  void SetMargins(int all);
  void SetMarginsFromStyle(const QXADM_DialogStyle& style);
  void SetGroupMargins(const QXADM_DialogStyle& style);
  void GetContentRect(QXADM_Rect& out);
  void SetContentRect(const QXADM_Rect& r);
  int GetContentWidth();
  int GetContentHeight();
  void SetContentWidth(int width);
  void SetContentHeight(int height);
  void AlignItemInContent(QXADM_Item* item, int flags);

 protected:
  int32_t marginLeft_ = 0;
  int32_t marginTop_ = 0;
  int32_t marginRight_ = 0;
  int32_t marginBottom_ = 0;
};

// The base of every item.
class QXADM_Item : public virtual internal::QXADM_ItemBase {
 public:
  QXADM_Item(QXADM_ItemParent* parent, int kind);
  ~QXADM_Item() override;
  QXADM_Item(const QXADM_Item&) = delete;
  QXADM_Item& operator=(const QXADM_Item&) = delete;

  QXADM_Dialog* GetDialog() override;
  QWidget* GetWidget() override { return widget_; }
  const QWidget* GetWidget() const override { return widget_; }

  virtual void Notify(int kind);
  virtual void SetToolTip(const char* text, bool translate, bool richText);
  virtual void SetText(const char* text, bool translate, bool resizeToHint);
  virtual void SetTextW(const unsigned short* text, int ignored, bool resizeToHint);
  virtual void GetText(char* buffer, int size, bool fromWidget);
  virtual void GetTextW(unsigned short* buffer, int count, bool fromWidget);
  virtual void Show(bool show);
  virtual bool IsVisible();
  virtual void SetFocus(bool on);
  virtual bool HasFocus();
  virtual void Invalidate();
  virtual void GetBoundsRect(QXADM_Rect& out);
  virtual void SetBoundsRect(const QXADM_Rect& r);
  virtual void GetPreferredSize(int out[2]);
  virtual void Enable(bool on);
  virtual bool IsEnabled();
  virtual void GetTextInt(QString& out);
  virtual void SetTextInt(const QString& text);
  // Painting and input of items that plug-ins draw themselves: the drawer is the caller's copy
  // and is released on return; the base draws the widget's own look and lets the widget's own
  // input handling run (true).
  virtual void Draw(IADMDrawer drawer);
  virtual bool Track(IADMTracker& tracker);

  bool IsKind(int kind) const { return kind_ == kind; }
  int GetKind() const { return kind_; }
  QXADM_ItemParent* GetParentItem() const { return parent_; }
  int GetTextLength(bool fromWidget);
  int GetTextLengthW(bool fromWidget);
  int MeasureTextWidth(const char* text);
  void SetFontKind(int kind);
  static QString MakeDisplayText(const char* text, bool translate, bool richText);

  int GetLeft();
  int GetTop();
  int GetRight();
  int GetBottom();
  int GetWidth();
  int GetHeight();
  void GetSize(int& width, int& height);
  void SetWidth(int width);
  void SetHeight(int height);
  void SetSize(int width, int height);
  void MoveHorizontallyTo(int x);
  void MoveVerticallyTo(int y);
  void SetRight(int x);
  void SetBottom(int y);
  void MoveTo(int x, int y, bool relative);
  void GrowBy(int dx, int dy);

  void AlignToRect(const QXADM_Rect& r, int flags);
  void AlignItem(QXADM_Item* other, int flags);
  // Another name of AlignItem: aligns the other item to this one's bounds by the flags.
  void AlignWidget(QXADM_Item* other, int flags) { AlignItem(other, flags); }
  void AlignRectToItem(QXADM_Rect& r, int flags);
  void AlignInParent(int flags);
  static void AlignItems(int flags, QXADM_Item* item0, QXADM_Item* item1 = nullptr, QXADM_Item* item2 = nullptr,
                         QXADM_Item* item3 = nullptr, QXADM_Item* item4 = nullptr, QXADM_Item* item5 = nullptr,
                         QXADM_Item* item6 = nullptr, QXADM_Item* item7 = nullptr, QXADM_Item* item8 = nullptr,
                         QXADM_Item* item9 = nullptr);
  void FitDialogToItem(int flags);
  void FitParentToItem(int flags);
  void FitContainerToItem(QXADM_ItemParent* container, int flags);

  void PlaceItemBelow(QXADM_Item* other, int flags, int gap);
  void PlaceItemAbove(QXADM_Item* other, int flags, int gap);
  void PlaceItemLeft(QXADM_Item* other, int flags, int gap);
  void PlaceItemRight(QXADM_Item* other, int flags, int gap);

  double GetDevicePixelRatio();
  int GetPhysicalWidth();
  int GetPhysicalHeight();
  void GetPhysicalSize(int& width, int& height);
  void GetPhysicalBoundsRect(QXADM_Rect& out);
  void SetPhysicalBoundsRect(const QXADM_Rect& r);

  void GetContentsRect(QXADM_Rect& out);
  void GetWidgetRect(QXADM_Rect& out);
  void WidgetToScreenRect(QXADM_Rect& r);
  void SetGeometryQuiet(const QXADM_Rect& r);
  void SetParentItem(QXADM_ItemParent* parent);
  void SetAutoRaise(bool on);
  void DispatchNotify(int kind) { Notify(kind); }

  void ConnectToDialogSlot(const char* signal, const char* slot, bool queued);
  void DisconnectFromDialogSlot(const char* slot);
  void CallDialogSlot(const char* slotName);

 protected:
  void SetWidgetPtr(QWidget* widget) { widget_ = widget; }
  // The widget of the dialog the item belongs to, or null.
  QWidget* DialogWidget();

 private:
  void PlaceOther(QXADM_Item* other, int flags, int gap, int side);

  char* text_ = nullptr;
  QWidget* widget_ = nullptr;
  QXADM_ItemParent* parent_ = nullptr;
  int32_t kind_ = 0;
};

// One object that is both the kit item (Base) and its Qt widget (Widget). Deleting the widget
// deletes the item.
template <class Base, class Widget>
class QXADM_QMetaObjectProxy : public Base, public Widget {
 public:
  QXADM_QMetaObjectProxy(QXADM_ItemParent* parent, int kind)
      : Base(parent, kind), Widget(parent ? parent->GetWidget() : nullptr) {
    this->SetWidgetPtr(static_cast<Widget*>(this));
  }
  ~QXADM_QMetaObjectProxy() override = default;
};

// A widget that records the keyboard and mouse state for items that draw and track the mouse.
class InputStateManaged : public QWidget {
 public:
  enum : uint32_t {
    kModShift = 0x20,
    kModControl = 0x40,
    kModAlt = 0x80,
    kButtonLeft = 0x04,
    kButtonMiddle = 0x08,
    kButtonRight = 0x10,
    kKeySpace = 0x200,
  };
  explicit InputStateManaged(QWidget* parent);
  uint32_t Modifiers() const { return modifiers_; }
  uint32_t Buttons() const { return buttons_; }
  uint32_t Keys() const { return keys_; }

 protected:
  virtual void OnMouseDoubleClick(QMouseEvent*) {}
  virtual void OnMousePress(QMouseEvent*) {}
  virtual void OnMouseRelease(QMouseEvent*) {}
  virtual void OnMouseMove(QMouseEvent*) {}
  virtual void OnKeyPress(QKeyEvent*) {}
  virtual void OnKeyRelease(QKeyEvent*) {}
  virtual void OnWheel(QWheelEvent*) {}

  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;

 private:
  void StoreModifiers(Qt::KeyboardModifiers m);
  void StoreButtons(Qt::MouseButtons b);
  uint32_t modifiers_ = 0;
  uint32_t buttons_ = 0;
  uint32_t keys_ = 0;
};

}  // namespace qQXADM
