/*
 * Builds check boxes, radio buttons and text and picture buttons on top of Qt's button widgets.
 * The constructors of the basic kinds set the text or picture, connect clicked() by name to a slot
 * of the dialog and give up keyboard focus on non-modal dialogs. Picture buttons remember their
 * picture ids, because a theme flip event makes them load the icons again. Presses on picture
 * buttons pass through Track before Qt sees them, and their painting picks the normal or the
 * selected picture from the button's state.
 */
#include "qxadm/qxadm_buttons.h"

#include <QEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPixmap>
#include <QSignalBlocker>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "QXADMQtManager/QtManager.h"
#include "qxadm/qxadm_containers.h"
#include "qxadm/qxadm_drawer.h"
#include "qxadm/qxadm_images.h"
#include "qxadm/qxadm_style.h"
#include "qxadm_internal.h"

namespace qQXADM {

namespace {

using QXADMQtManager::QtManager;

// Panel buttons leave the keyboard focus with the host.
void KeepFocusOffPanels(QWidget* w) {
  if (QtManager::IsOnNonModalDialog(w)) w->setFocusPolicy(Qt::NoFocus);
}

// The icon of a picture id: none for 0, the resource for a positive id, a blank 16 x 16 place
// for a negative one.
QIcon PictureIcon(int id, QWidget* /*widget*/) {
  if (id > 0) return GetResourceIcon(id);
  QIcon icon;
  // The transparent pixmap makes the icon non-null, so the button reserves the same room as one
  // with a 16 x 16 picture.
  if (id < 0) {
    QPixmap blank(16, 16);
    blank.fill(Qt::transparent);
    icon.addPixmap(blank, QIcon::Normal, QIcon::Off);
  }
  return icon;
}

void ApplyIcon(QAbstractButton* b, const QIcon& icon) {
  b->setIcon(icon);
  const QList<QSize> sizes = icon.availableSizes(QIcon::Normal, QIcon::Off);
  // The icon size follows the picture: a 24 x 24 pixmap gives 24 x 24. An icon without pixmaps
  // falls back to 16 x 16.
  b->setIconSize(sizes.isEmpty() ? QSize(16, 16) : sizes.first());
}

}  // namespace

// ------------------------------------------------------------------ check boxes

QXADM_Toggle::QXADM_Toggle(QXADM_ItemParent* parent, const char* text, bool translate)
    : QXADM_QMetaObjectProxy(parent, kKindCheckBox) {
  // The font comes before the text, because SetText with a true last argument fits the widget to
  // the text as drawn in that font.
  SetFontKind(0);
  SetText(text, translate, true);
  // The leading 2 and 1 are the codes that Qt's SIGNAL and SLOT macros put before a signature;
  // without them the connection fails.
  ConnectToDialogSlot("2clicked()", "1OnCheckBoxClicked()", false);
  KeepFocusOffPanels(this);
}

void QXADM_Toggle::SetChecked(bool on) {
  // Keeps toggled() and stateChanged() from firing, so a change made by code does not look like
  // one made by the user.
  const QSignalBlocker quiet(this);
  setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

int QXADM_Toggle::GetTextIndent() {
  QStyleOptionButton option;
  initStyleOption(&option);
  // The left edge of the contents area is where the text starts, after the box and the style's
  // spacing.
  return style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this).left();
}

QXADM_3StateToggle::QXADM_3StateToggle(QXADM_ItemParent* parent, const char* text, bool translate)
    : QXADM_Toggle(parent, text, translate) {
  setTristate(true);
  SetState(0);
}

int QXADM_3StateToggle::GetState() const {
  switch (checkState()) {
    case Qt::PartiallyChecked:
      return 1;
    case Qt::Checked:
      return 2;
    default:
      return 0;
  }
}

// Uses the same numbers as GetState(): 0 unchecked, 1 partial, 2 checked. Other values, such as 3,
// uncheck the box.
void QXADM_3StateToggle::SetState(int state) {
  const QSignalBlocker quiet(this);
  setCheckState(state == 1 ? Qt::PartiallyChecked : state == 2 ? Qt::Checked : Qt::Unchecked);
}

void QXADM_3StateToggle::nextCheckState() {
  QCheckBox::nextCheckState();
  // Qt steps 0, 1, 2 and back to 0. Unless the user may choose the partial state, a click on an
  // unchecked box moves to 1 and at once on to 2, while a click on a partial box gives 2 as usual.
  // clicked() comes after this, so its slot sees the final state.
  if (!userPartial_ && checkState() == Qt::PartiallyChecked) setCheckState(Qt::Checked);
}

// ------------------------------------------------------------------ radio buttons

QXADM_Radio::QXADM_Radio(QXADM_ItemParent* parent, const char* text)
    : QXADM_QMetaObjectProxy(parent, kKindRadioButton) {
  SetFontKind(0);
  SetText(text, true, true);
  // A radio group is no widget itself: its GetWidget() gives the owner's widget, which becomes the
  // Qt parent, and the button joins the group here.
  if (auto* group = dynamic_cast<QXADM_RadioGroup*>(parent)) group->AddButton(this);
  ConnectToDialogSlot("2clicked()", "1OnRadioButtonClicked()", false);
  KeepFocusOffPanels(this);
}

void QXADM_Radio::SetChecked(bool on) {
  // Silences this button only. Another button that Qt unchecks in exchange still emits its
  // toggled().
  const QSignalBlocker quiet(this);
  setChecked(on);
}

int QXADM_Radio::GetTextIndent() {
  QStyleOptionButton option;
  initStyleOption(&option);
  return style()->subElementRect(QStyle::SE_RadioButtonContents, &option, this).left();
}

// ------------------------------------------------------------------ text push button

QXADM_TextPushButton::QXADM_TextPushButton(QXADM_ItemParent* parent, const char* text)
    : QXADM_QMetaObjectProxy(parent, kKindTextPushButton) {
  SetFontKind(0);
  SetText(text, true, true);
  ConnectToDialogSlot("2clicked()", "1OnButtonClicked()", false);
  KeepFocusOffPanels(this);
}

void QXADM_TextPushButton::SetPicture(int id) {
  ApplyIcon(this, PictureIcon(id, this));
  pictureId_ = id;
}

bool QXADM_TextPushButton::event(QEvent* e) {
  if (e->type() == QXADMQtManager::ThemeFlipEventType) {
    // Loads the icon again from the remembered id; with id 0 there is no icon to renew.
    if (pictureId_ != 0) SetPicture(pictureId_);
    return true;
  }
  return QPushButton::event(e);
}

// ------------------------------------------------------------------ picture buttons

QXADM_PicturePushButton::QXADM_PicturePushButton(QXADM_ItemParent* parent, int pictureId, int selectedPictureId)
    : QXADM_QMetaObjectProxy(parent, kKindPicturePushButton) {
  // Must be set before SetSelectedPicture(), which reloads the normal picture from this field.
  pictureId_ = pictureId;
  labelOnly_ = false;
  SetSelectedPicture(selectedPictureId);
  // Needed here because the picture setters keep the size the button had before.
  resize(sizeHint());
  ConnectToDialogSlot("2clicked()", "1OnPictureButtonClicked()", false);
  KeepFocusOffPanels(this);
}

void QXADM_PicturePushButton::SetPicture(int id) {
  const QSize before = size();
  ApplyIcon(this, PictureIcon(id, this));
  pictureId_ = id;
  // A new normal picture drops the selected one; callers who want both set the selected picture
  // afterwards.
  selectedPictureId_ = 0;
  resize(before);
}

void QXADM_PicturePushButton::SetSelectedPicture(int id) {
  // Rebuilds the icon from the normal picture, so that no selected pixmap of an earlier call
  // remains. This also zeroes selectedPictureId_, which is why the id is stored at the end.
  SetPicture(pictureId_);
  if (id > 0) {
    QIcon both = icon();
    if (AddResourcePixmaps(both, id, kThemeCurrent, QIcon::Normal, QIcon::On)) {
      const QSize before = size();
      setIcon(both);
      resize(before);
    }
  }
  selectedPictureId_ = id;
}

void QXADM_PicturePushButton::SetLabelOnly(bool resizeToIcon) {
  labelOnly_ = true;
  if (resizeToIcon) resize(iconSize());
  update();
}

void QXADM_PicturePushButton::SetButtonStyleHint(int hint) {
  // A property that was never set reads as 0, so hint 0 on a new button returns here without a
  // resize.
  if (property("_qxadm_buttonstylehint").toInt() == hint) return;
  setProperty("_qxadm_buttonstylehint", hint);
  // Switching the style forth and back makes Qt recompute the button's look and size.
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  resize(sizeHint());
}

void QXADM_PicturePushButton::SetAutoRepeat(bool on) {
  setAutoRepeat(on);
  if (on) {
    // Times are in milliseconds: a held button repeats first after one second, then four times a
    // second.
    setAutoRepeatDelay(1000);
    setAutoRepeatInterval(250);
  }
}

void QXADM_PicturePushButton::SetCheckedState(bool on) {
  // A button that is not checkable ignores toggle(). Turning a plain button off changes nothing,
  // as it is never checked. Signals are not blocked here, so toggled() fires.
  if (on && !isCheckable()) setCheckable(true);
  if (isChecked() != on) toggle();
}

bool QXADM_PicturePushButton::event(QEvent* e) {
  if (e->type() == QXADMQtManager::ThemeFlipEventType) {
    // The id is passed by value, so it survives the reset inside SetPicture(), and both pictures
    // are loaded again.
    SetSelectedPicture(selectedPictureId_);
    return true;
  }
  return QToolButton::event(e);
}

// A press is offered to the item's Track first (in the host's context): a plug-in that takes
// it over answers false, and the button then neither goes down nor clicks.
void QXADM_PicturePushButton::mousePressEvent(QMouseEvent* e) {
  IADMTracker t = InitTracker(kTrackMouseDown, internal::TrackerModifierBits(e->modifiers()), 0, e->x(), e->y());
  bool handle = false;
  {
    // The braces end the host's context before Qt handles the press and runs whatever is connected
    // to it.
    internal::ScopedAppContext context;
    handle = Track(t);
  }
  if (handle) QToolButton::mousePressEvent(e);
}

void QXADM_PicturePushButton::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionToolButton option;
  initStyleOption(&option);
  // The selected picture shows while a plain button is held down.
  if (!isCheckable() && pictureId_ > 0 && isDown()) option.state |= QStyle::State_On;
  if (labelOnly_)
    p.drawControl(QStyle::CE_ToolButtonLabel, option);
  else
    p.drawComplexControl(QStyle::CC_ToolButton, option);
}

QXADM_PictureToggle::QXADM_PictureToggle(QXADM_ItemParent* parent, int pictureId, int selectedPictureId)
    : QXADM_PicturePushButton(parent, pictureId, selectedPictureId) {
  setCheckable(true);
}

void QXADM_PictureToggle::SetChecked(bool on) {
  const QSignalBlocker quiet(this);
  setChecked(on);
}

QXADM_PictureRadio::QXADM_PictureRadio(QXADM_ItemParent* parent, int pictureId, int selectedPictureId)
    : QXADM_PictureToggle(parent, pictureId, selectedPictureId) {
  // Makes siblings under the same parent widget exclude each other; Qt ignores it for a button
  // that belongs to a button group.
  setAutoExclusive(true);
  if (auto* group = dynamic_cast<QXADM_RadioGroup*>(parent)) group->AddButton(this);
}

}  // namespace qQXADM
