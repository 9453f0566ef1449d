/*
 * Provides the items that are drawn by a plug-in or that hold other items. The custom item turns
 * Qt's paint, mouse and key events into calls of Draw and Track, made in the host's context. The
 * button group lays out picture buttons in a row or column and frames each unbroken run of them.
 * Frames and titled groups let the mouse through until a child widget arrives, and take their
 * insets from the dialog's style. The radio group has no widget of its own and uses its owner's.
 */
#include "qxadm/qxadm_containers.h"

#include <QAbstractButton>
#include <QChildEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionFrame>
#include <QWindow>

#include <algorithm>

#include "qxadm/qxadm_buttons.h"
#include "qxadm/qxadm_drawer.h"
#include "qxadm/qxadm_hostwindows.h"
#include "qxadm/qxadm_images.h"
#include "qxadm_internal.h"

#include "qxadm/qxadm_dialog.h"
#include "qxadm/qxadm_style.h"

namespace qQXADM {

namespace {
const QXADM_DialogStyle& StyleOf(QXADM_Item* item) {
  QXADM_Dialog* d = item ? item->GetDialog() : nullptr;
  // Items outside a dialog are measured with the modal style, so callers always get a valid style.
  return d ? d->GetStyle() : ModalDialogStyle();
}
}  // namespace

QXADM_CustomItem::QXADM_CustomItem(QXADM_ItemParent* parent) : QXADM_QMetaObjectProxy(parent, kKindCustom) {
  SetFontKind(0);
  setFocusPolicy(Qt::NoFocus);
  // The new policy alone does not take away a focus the widget already has.
  clearFocus();
}

void QXADM_CustomItem::SetCursor(int cursorId) { setCursor(CursorShapeForId(cursorId)); }

void QXADM_CustomItem::SetCursorFromResource(int resourceId, int hotX, int hotY) {
  const double ratio = devicePixelRatioF();
  const QPixmap pixmap = GetResourcePixmap(resourceId, ratio, kThemeCurrent);
  if (!pixmap.isNull()) setCursor(QCursor(pixmap, static_cast<int>(hotX * ratio), static_cast<int>(hotY * ratio)));
}

// Names the base class so that the call is not virtual; otherwise it would come back to
// paintEvent() and call Draw again.
void QXADM_CustomItem::DefaultPaint(QPaintEvent* event) { InputStateManaged::paintEvent(event); }

void QXADM_CustomItem::paintEvent(QPaintEvent* event) {
  // Lets Draw ask for the default look. It refers to the current paint event and lives on the
  // stack, so it must not be used after Draw returns.
  IADMDrawer::ItemDefaultPainter defaults(this, event, [](QWidget* w, QPaintEvent* e) {
    static_cast<QXADM_CustomItem*>(static_cast<InputStateManaged*>(w))->DefaultPaint(e);
  });
  IADMDrawer drawer = CreateDrawer(this, &defaults);
  {
    internal::ScopedAppContext context;
    Draw(CopyDrawer(drawer));
  }
  DestroyDrawer(drawer);
}

namespace {
int TrackerKey(const QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Space:
      return kTrackKeySpace;
    case Qt::Key_0:
      // Qt gives both zero keys the same code; only the keypad modifier tells them apart.
      return (e->modifiers() & Qt::KeypadModifier) ? kTrackKeyPadZero : kTrackKeyZero;
    case Qt::Key_Escape:
      return kTrackKeyEscape;
    case Qt::Key_Control:
      return kTrackKeyControl;
    case Qt::Key_Shift:
      return kTrackKeyShift;
    default:
      return 0;
  }
}
int ButtonAction(Qt::MouseButton b, bool press) {
  // Left is 2, right is 4 and any other button is 3. A release is the negative of its press, so
  // letting go of the right button sends -4.
  const int a = b == Qt::LeftButton ? 2 : b == Qt::RightButton ? 4 : 3;
  return press ? a : -a;
}
}  // namespace

void QXADM_CustomItem::SendTracker(int action, int key, int x, int y) {
  // Held keys, mouse buttons and modifiers travel together as bits of one number.
  IADMTracker t = InitTracker(action, static_cast<int>(Keys() | Buttons() | Modifiers()), key, x, y);
  internal::ScopedAppContext context;
  Track(t);
}

void QXADM_CustomItem::OnMouseDoubleClick(QMouseEvent* e) { SendTracker(kTrackDoubleClick, 0, e->x(), e->y()); }
void QXADM_CustomItem::OnMousePress(QMouseEvent* e) { SendTracker(ButtonAction(e->button(), true), 0, e->x(), e->y()); }
void QXADM_CustomItem::OnMouseRelease(QMouseEvent* e) {
  SendTracker(ButtonAction(e->button(), false), 0, e->x(), e->y());
}
void QXADM_CustomItem::OnMouseMove(QMouseEvent* e) {
  // Only the left button makes a drag; moving with just the right one held is a plain move.
  SendTracker((e->buttons() & Qt::LeftButton) ? kTrackDrag : kTrackMove, 0, e->x(), e->y());
}
void QXADM_CustomItem::OnKeyPress(QKeyEvent* e) { SendTracker(kTrackKey, TrackerKey(e), 0, 0); }
void QXADM_CustomItem::OnKeyRelease(QKeyEvent* e) {
  // A held key produces repeated releases under auto-repeat, and only the real one counts as the
  // space bar coming up.
  const bool spaceUp = e->key() == Qt::Key_Space && !e->isAutoRepeat();
  SendTracker(spaceUp ? kTrackSpaceUp : kTrackKey, TrackerKey(e), 0, 0);
}

bool QXADM_Space::Track(IADMTracker& tracker) {
  if (tracker.action == kTrackMouseDown)
    if (QXADM_Dialog* d = GetDialog()) d->OnItemNotify(this);
  return false;
}

// ------------------------------------------------------------------ button group

QXADM_ButtonGroup::QXADM_ButtonGroup(QXADM_ItemParent* parent, bool vertical)
    : QXADM_QMetaObjectProxy(parent, kKindButtonGroup), vertical_(vertical) {}

// Places the button at position_, joins it to the current run or starts a new one, and brings all
// buttons to the same size across. In a horizontal group at position 10, a button 20 wide covers
// 10 to 29 and position_ becomes 29. The next one starts on that pixel, so neighbours share an
// edge.
void QXADM_ButtonGroup::AddButton(QXADM_PicturePushButton* button) {
  if (!button || button->parentWidget() == this) return;
  const bool first = runs_.isEmpty();
  button->setParent(this);
  button->SetAutoRaise(false);
  button->SetButtonStyleHint(1);
  // Qt hides a widget when its parent changes.
  button->show();
  // Along the group's direction: y for a vertical group, x for a horizontal one.
  auto along = [this](const QRect& r) { return vertical_ ? r.bottom() : r.right(); };
  // A gap since the last button starts a new run: after a run ending at 29, AddSpacing(6) moves
  // the position to 35, and 29 < 35. Without spacing the two are equal and the run goes on.
  if (runs_.isEmpty() || along(runs_.last()) < position_)
    runs_.append(vertical_ ? QRect(QPoint(1, position_), QPoint(1, position_))
                           : QRect(QPoint(position_, 1), QPoint(position_, 1)));
  button->move(vertical_ ? QPoint(1, position_) : QPoint(position_, 1));
  runs_.last() = runs_.last().united(button->geometry());
  position_ = along(button->geometry());
  const int across = vertical_ ? button->width() : button->height();
  // A larger button makes the earlier ones grow to its size, and a smaller one is itself enlarged
  // below.
  if (across > extent_) {
    extent_ = across;
    if (!first)
      for (auto* b : findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
        vertical_ ? b->resize(extent_, b->height()) : b->resize(b->width(), extent_);
  } else if (across < extent_) {
    vertical_ ? button->resize(extent_, button->height()) : button->resize(button->width(), extent_);
  }
  // Runs follow the buttons' widths across the direction.
  for (QRect& run : runs_) vertical_ ? run.setWidth(extent_) : run.setHeight(extent_);
  // position_ is the last pixel used, so 29 gives a width of 31: one pixel stays free on each side
  // for the frame.
  vertical_ ? resize(extent_ + 2, position_ + 2) : resize(position_ + 2, extent_ + 2);
}

void QXADM_ButtonGroup::AddSpacing(int gap) {
  // This special value asks for the style's own gap in the group's direction.
  if (gap == kStyleGap) {
    const QXADM_DialogStyle& s = StyleOf(this);
    gap = vertical_ ? VerticalGap(s, this, this) : HorizontalGap(s, this, this);
  }
  // Shows its effect with the next button; the group is not resized here.
  position_ += gap;
}

void QXADM_ButtonGroup::UncheckAll() {
  for (auto* b : findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly)) {
    const bool exclusive = b->autoExclusive();
    // Qt refuses to uncheck the checked button of an exclusive set, so the property is lifted for
    // the moment and then restored.
    b->setAutoExclusive(false);
    b->setChecked(false);
    b->setAutoExclusive(exclusive);
  }
}

void QXADM_ButtonGroup::paintEvent(QPaintEvent*) {
  if (runs_.isEmpty()) return;
  QPainter p(this);
  for (const QRect& run : runs_) {
    QStyleOptionFrame o;
    o.initFrom(this);
    o.lineWidth = 1;
    o.frameShape = QFrame::StyledPanel;
    o.state |= QStyle::State_Sunken;
    // The frame lies one pixel outside the run, in the margin that AddButton() leaves.
    o.rect = run.adjusted(-1, -1, 1, 1);
    style()->drawPrimitive(QStyle::PE_Frame, &o, &p, this);
  }
}

void QXADM_CustomItem::SetCursorFromFile(const char* path, int hotX, int hotY) {
  if (!path) return;
  QPixmap pixmap(QString::fromLatin1(path));
  if (!pixmap.isNull()) setCursor(QCursor(pixmap, hotX, hotY));
}

void GetInnerRect(QXADM_Item* item, QXADM_Rect& out) {
  const QXADM_DialogStyle& s = StyleOf(item);
  item->GetBoundsRect(out);
  // The top has an inset of its own; the other three sides share one.
  out.top += s.metric[26];
  out.left += s.metric[27];
  out.right -= s.metric[27];
  out.bottom -= s.metric[27];
}

// The reverse of GetInnerRect(): it enlarges r by the same insets, so that the inside of the item
// becomes r.
void SetInnerRect(QXADM_Item* item, const QXADM_Rect& r) {
  const QXADM_DialogStyle& s = StyleOf(item);
  item->SetBoundsRect({r.left - s.metric[27], r.top - s.metric[26], r.right + s.metric[27], r.bottom + s.metric[27]});
}

void AlignItemInside(QXADM_Item* container, QXADM_Item* item, int flags) {
  if (!container || !item) return;
  QXADM_Rect inner;
  GetInnerRect(container, inner);
  item->AlignToRect(inner, flags);
}

// ------------------------------------------------------------------ frame and group

QXADM_Frame::QXADM_Frame(QXADM_ItemParent* parent, bool framed)
    : QXADM_QMetaObjectProxy(parent, kKindFrame), framed_(framed) {
  // Makes Qt apply the style and font now rather than at the first show, so the margins are worked
  // out from the final values.
  ensurePolished();
  SetGroupMargins(StyleOf(this));
  QXADM_Item::SetSize(width(), 2);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QXADM_Frame::SetBoundsRect(const QXADM_Rect& r) {
  if (!framed_)
    setFrameShape(QFrame::NoFrame);
  else if (r.Height() < 3)
    setFrameShape(QFrame::HLine);
  else if (r.Width() < 3)
    setFrameShape(QFrame::VLine);
  else
    setFrameShape(QFrame::Box);
  QXADM_Item::SetBoundsRect(r);
}

void QXADM_Frame::SetBackgroundColour(uint16_t red, uint16_t green, uint16_t blue) {
  QPalette p = palette();
  QPalette::ColorRole role = backgroundRole() == QPalette::NoRole ? QPalette::Window : backgroundRole();
  // Channels have 16 bits and Qt's colour takes 8, so the high byte is used: 65535 becomes 255 and
  // 32768 becomes 128.
  p.setBrush(QPalette::All, role, QColor(red >> 8, green >> 8, blue >> 8, 255));
  setPalette(p);
  // Without this, Qt would not paint the new background behind the frame.
  setAutoFillBackground(true);
  setFrameShadow(QFrame::Plain);
}

void QXADM_Frame::SetBackgroundKind(int colourId) {
  const QPalette::ColorRole role = ColourRole(colourId, this);
  if (role != QPalette::NoRole) {
    // A palette role follows later palette changes, whereas the colour written in the other branch
    // stays fixed.
    setBackgroundRole(role);
  } else {
    QColor c;
    ColourValue(colourId, c, this);
    QPalette p = palette();
    const QPalette::ColorRole bg = backgroundRole() == QPalette::NoRole ? QPalette::Window : backgroundRole();
    p.setBrush(QPalette::All, bg, c);
    setPalette(p);
  }
  setAutoFillBackground(true);
  setFrameShadow(QFrame::Plain);
}

namespace {
// A mouse-transparent container with a native window of its own takes input again at the
// window level and goes to the bottom, so that it does not cover its siblings' windows.
void LowerNativeWindow(QWidget* w) {
  if (!w->testAttribute(Qt::WA_TransparentForMouseEvents) || !w->testAttribute(Qt::WA_NativeWindow)) return;
  // Null as long as the native window has not been created, so this runs from the show events.
  if (QWindow* window = w->windowHandle()) {
    window->setFlag(Qt::WindowTransparentForInput, false);
    SendWindowToBottom(reinterpret_cast<void*>(window->winId()));
  }
}
}  // namespace

void QXADM_Frame::showEvent(QShowEvent* e) {
  QFrame::showEvent(e);
  LowerNativeWindow(this);
}

void QXADM_Group::showEvent(QShowEvent* e) {
  QGroupBox::showEvent(e);
  LowerNativeWindow(this);
}

// A container lets the mouse through until it holds widgets of its own.
void QXADM_Frame::childEvent(QChildEvent* e) {
  // The child may still be under construction here, so only its being a widget is tested. Nothing
  // turns the attribute on again when the children go.
  if (e->type() == QEvent::ChildAdded && e->child()->isWidgetType())
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
  QFrame::childEvent(e);
}

QXADM_Group::QXADM_Group(QXADM_ItemParent* parent, const char* title, bool translate)
    : QXADM_QMetaObjectProxy(parent, kKindFrame) {
  ensurePolished();
  SetGroupMargins(StyleOf(this));
  SetFontKind(0);
  SetText(title, translate, false);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QXADM_Group::childEvent(QChildEvent* e) {
  if (e->type() == QEvent::ChildAdded && e->child()->isWidgetType())
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
  QGroupBox::childEvent(e);
}

// ------------------------------------------------------------------ radio group

QXADM_RadioGroup::QXADM_RadioGroup(QXADM_ItemParent* owner)
    : QButtonGroup(owner ? owner->GetWidget() : nullptr), owner_(owner) {}

QXADM_Dialog* QXADM_RadioGroup::GetDialog() { return owner_ ? owner_->GetDialog() : nullptr; }
// Radio buttons created with the group as parent thus become children of the owner's widget.
// Without an owner this is null.
QWidget* QXADM_RadioGroup::GetWidget() { return owner_ ? owner_->GetWidget() : nullptr; }
const QWidget* QXADM_RadioGroup::GetWidget() const { return owner_ ? owner_->GetWidget() : nullptr; }

void QXADM_RadioGroup::UncheckAll() {
  // An exclusive group does not let its checked button be unchecked. The group is exclusive
  // afterwards, whatever it was before, and the buttons' signals are not blocked.
  setExclusive(false);
  for (QAbstractButton* b : buttons()) b->setChecked(false);
  setExclusive(true);
}

}  // namespace qQXADM
