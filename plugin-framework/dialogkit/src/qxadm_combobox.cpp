/*
 * Ties entry objects to the rows of a Qt combo box. A row carries the pointer to its entry as item
 * data, and an entry finds its row by searching for that pointer, so no index can go stale when
 * rows move. Deleting an entry removes its row, and destroying the list deletes the entries still
 * in it. Changes made through entries and setters block the combo box's signals, which leaves the
 * dialog's slots to the user's actions. The editable variant adds typed text, which it reports
 * while it changes and again when it is committed.
 */
#include "qxadm/qxadm_combobox.h"

#include <QCompleter>
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "QXADMQtManager/QtManager.h"
#include "qxadm/qxadm_dialog.h"
#include "qxadm/qxadm_images.h"
#include "qxadm/qxadm_style.h"
#include "qxadm_internal.h"

namespace qQXADM {

namespace {
constexpr int kRoleEntry = Qt::UserRole;
constexpr int kRolePicture = Qt::UserRole + 1;
// Lies beyond the two roles above, which are 256 and 257, so the three values of a row do not
// overwrite each other.
constexpr int kRoleCurrentMark = 266;

QVariant EntryData(QXADM_ComboEntry* e) { return QVariant::fromValue(static_cast<void*>(e)); }
}  // namespace

// ------------------------------------------------------------------ entries

QXADM_ComboEntry::QXADM_ComboEntry(QXADM_DropDownList* dropDown, const char* text, bool translate)
    : dropDown_(dropDown) {
  // Without a list the entry has no row: GetIndex() gives -1 and the methods that need a row do
  // nothing or return a default.
  if (!dropDown) return;
  {
    const QSignalBlocker quiet(dropDown);
    // The row goes in empty but with its pointer, because SetText() finds the row by that pointer.
    // Qt may make the first row of an empty list current, and the blocker keeps that quiet.
    dropDown->addItem(QString(), EntryData(this));
  }
  if (text) SetText(text, translate);
}

QXADM_ComboEntry::QXADM_ComboEntry(QXADM_DropDownList* dropDown, const unsigned short* textUtf16)
    : QXADM_ComboEntry(dropDown, nullptr, false) {
  // Leaves text_ null, so only the widget knows this text.
  SetTextW(textUtf16);
}

QXADM_ComboEntry::QXADM_ComboEntry(int index, QXADM_DropDownList* dropDown, const char* text, bool translate)
    : dropDown_(dropDown) {
  if (!dropDown) return;
  // A negative index asks for the sorted place: before the first row whose text is not smaller, or
  // at the end. With "Apple" and "Cherry" in the list, "Banana" gets index 1. The rows must
  // already be in this order for the result to be sorted. Capitals come before small letters, so
  // "Zebra" precedes "apple".
  if (index < 0) {
    const char* shown = text ? text : "";
    if (translate && text) shown = internal::Translate(text);
    index = dropDown->count();
    for (int i = 0; i < dropDown->count(); ++i) {
      // Rows without an entry take no part in the comparison.
      if (!dropDown->itemData(i, kRoleEntry).value<void*>()) continue;
      QByteArray other = dropDown->itemText(i).toUtf8().left(1023);
      // Byte order of the UTF-8 texts, bytes taken as unsigned.
      if (std::strcmp(other.constData(), shown) >= 0) {
        index = i;
        break;
      }
    }
  }
  {
    const QSignalBlocker quiet(dropDown);
    // Qt appends the row when the index is larger than the number of rows.
    dropDown->insertItem(index, QString(), EntryData(this));
  }
  if (text) SetText(text, translate);
}

QXADM_ComboEntry::QXADM_ComboEntry(QXADM_DropDownList* dropDown, SeparatorTag) : dropDown_(dropDown) {
  if (!dropDown) return;
  const QSignalBlocker quiet(dropDown);
  dropDown->insertSeparator(dropDown->count());
  // The separator row gets its entry pointer afterwards, so that it can be found and removed like
  // the other rows. It was appended, hence count() - 1.
  dropDown->setItemData(dropDown->count() - 1, EntryData(this), kRoleEntry);
}

QXADM_ComboEntry::~QXADM_ComboEntry() {
  // The search needs a living list, so an entry must not be deleted after its list is gone. An
  // entry whose row has already been removed just frees its text.
  const int i = GetIndex();
  if (i >= 0) {
    const QSignalBlocker quiet(dropDown_);
    dropDown_->removeItem(i);
  }
  std::free(text_);
}

void QXADM_ComboEntry::Notify(int kind) {
  if (dropDown_) dropDown_->Notify(kind);
}

int QXADM_ComboEntry::GetIndex() const { return dropDown_ ? dropDown_->IndexOf(this) : -1; }

QXADM_Dialog* QXADM_ComboEntry::GetDialog() { return dropDown_ ? dropDown_->GetDialog() : nullptr; }

// The row shows the converted, possibly translated text, while text_ keeps a copy of the text as
// given. GetText() chooses between the two.
void QXADM_ComboEntry::SetText(const char* text, bool translate) {
  const int i = GetIndex();
  if (i >= 0) {
    const QSignalBlocker quiet(dropDown_);
    dropDown_->setItemText(i, QXADM_Item::MakeDisplayText(text, translate, true));
  }
  // Copied before the old text is freed, so that text may point to text_ itself.
  char* copy = text ? strdup(text) : nullptr;
  std::free(text_);
  text_ = copy;
}

void QXADM_ComboEntry::SetTextW(const unsigned short* textUtf16) {
  const int i = GetIndex();
  if (i >= 0) {
    const QSignalBlocker quiet(dropDown_);
    dropDown_->setItemText(i, textUtf16 ? QString::fromUtf16(reinterpret_cast<const char16_t*>(textUtf16)) : QString());
  }
  // No copy of a UTF-16 text is kept; reading with fromWidget false gives an empty text from here
  // on.
  std::free(text_);
  text_ = nullptr;
}

void QXADM_ComboEntry::GetText(char* buffer, int size, bool fromWidget) {
  if (fromWidget) {
    const int i = GetIndex();
    internal::CopyUtf8(i >= 0 ? dropDown_->itemText(i).toUtf8() : QByteArray(), buffer, size);
  } else {
    internal::CopyUtf8(QByteArray(text_ ? text_ : ""), buffer, size);
  }
}

int QXADM_ComboEntry::GetTextLength(bool fromWidget) {
  // Lengths count UTF-8 bytes without the final zero: "Über" has 5, not 4.
  if (!fromWidget) return text_ ? static_cast<int>(std::strlen(text_)) : 0;
  const int i = GetIndex();
  return i >= 0 ? static_cast<int>(dropDown_->itemText(i).toUtf8().size()) : 0;
}

void QXADM_ComboEntry::SetToolTip(const char* text, bool translate, bool richText) {
  const int i = GetIndex();
  if (i >= 0) dropDown_->setItemData(i, QXADM_Item::MakeDisplayText(text, translate, richText), Qt::ToolTipRole);
}

void QXADM_ComboEntry::SetPicture(int pictureId) {
  const int i = GetIndex();
  if (i < 0) return;
  QIcon icon;
  if (pictureId > 0) {
    icon = GetResourceIcon(pictureId);
  } else if (pictureId < 0) {
    // A blank of the list's icon size keeps this row's text in line with rows that have pictures.
    QPixmap blank(dropDown_->iconSize());
    blank.fill(Qt::transparent);
    icon.addPixmap(blank);
  }
  dropDown_->setItemIcon(i, icon);
  // Remembered so that the theme flip handler can load the picture again.
  dropDown_->setItemData(i, pictureId, kRolePicture);
}

int QXADM_ComboEntry::GetPicture() {
  const int i = GetIndex();
  return i >= 0 ? dropDown_->itemData(i, kRolePicture).toInt() : 0;
}

void QXADM_ComboEntry::HideCurrentMark() {
  const int i = GetIndex();
  if (i >= 0) dropDown_->setItemData(i, 0, kRoleCurrentMark);
}

void QXADM_ComboEntry::Select(bool select) {
  if (!dropDown_) return;
  const int i = GetIndex();
  const QSignalBlocker quiet(dropDown_);
  if (!select)
    dropDown_->setCurrentIndex(-1);
  else if (i >= 0)
    dropDown_->setCurrentIndex(i);
}

bool QXADM_ComboEntry::IsSelected() {
  const int i = GetIndex();
  return i >= 0 && dropDown_->currentIndex() == i;
}

void QXADM_ComboEntry::Enable(bool on) {
  const int i = GetIndex();
  // The enabled state lives in the items of a QStandardItemModel, which a QComboBox uses by
  // default. With another kind of model this does nothing, and IsEnabled() answers true.
  auto* model = dropDown_ ? qobject_cast<QStandardItemModel*>(dropDown_->model()) : nullptr;
  if (i < 0 || !model) return;
  QStandardItem* item = model->item(i);
  if (item && item->isEnabled() != on) {
    const QSignalBlocker quiet(dropDown_);
    item->setEnabled(on);
  }
}

bool QXADM_ComboEntry::IsEnabled() {
  const int i = GetIndex();
  auto* model = dropDown_ ? qobject_cast<QStandardItemModel*>(dropDown_->model()) : nullptr;
  if (i < 0 || !model || !model->item(i)) return true;
  return model->item(i)->isEnabled();
}

// ------------------------------------------------------------------ drop-down list

QXADM_DropDownList::QXADM_DropDownList(QXADM_ItemParent* parent) : QXADM_QMetaObjectProxy(parent, kKindDropDownList) {
  SetFontKind(0);
  // Qt emits activated() only for a choice by the user, also when the same row is picked again,
  // and not for setCurrentIndex().
  ConnectToDialogSlot("2activated(int)", "1OnComboBoxChanged()", false);
  connect(this, SIGNAL(highlighted(int)), this, SLOT(itemHighlighted(int)));
  if (QXADMQtManager::QtManager::IsOnNonModalDialog(this)) setFocusPolicy(Qt::NoFocus);
  setMaxVisibleItems(32);
}

// Has to happen here, while the QComboBox part still exists: each entry's destructor looks up and
// removes its row in it.
QXADM_DropDownList::~QXADM_DropDownList() { RemoveAllEntries(); }

int QXADM_DropDownList::IndexOf(const QXADM_ComboEntry* entry) const {
  // Compares the stored addresses row by row and gives -1 when no row holds this entry.
  return findData(QVariant::fromValue(static_cast<void*>(const_cast<QXADM_ComboEntry*>(entry))), kRoleEntry,
                  Qt::MatchExactly);
}

QXADM_ComboEntry* QXADM_DropDownList::GetEntry(int index) {
  if (index < 0 || index >= count()) return nullptr;
  // Null for a row that has no entry, so callers must test the result even for a valid index.
  return static_cast<QXADM_ComboEntry*>(itemData(index, kRoleEntry).value<void*>());
}

QXADM_ComboEntry* QXADM_DropDownList::FindEntry(const char* text) {
  if (!text) return nullptr;
  // Looks for the shown text, so a translated entry is found by its translation. No match gives
  // -1, which GetEntry() turns into null.
  return GetEntry(findText(QString::fromUtf8(text), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

QXADM_ComboEntry* QXADM_DropDownList::GetActiveEntry() { return GetEntry(currentIndex()); }

void QXADM_DropDownList::RemoveAllEntries() {
  // Every entry goes, also those behind an item without entry (a text the user committed into
  // a text combo box): stopping at such an item would leak the entries after it.
  for (int i = count() - 1; i >= 0; --i)
    if (QXADM_ComboEntry* e = GetEntry(i)) delete e;
}

void QXADM_DropDownList::SelectByText(const char* text, bool translate) {
  const QSignalBlocker quiet(this);
  // The text is converted as in SetText(), so it can match what the rows show. No match leaves no
  // row current.
  setCurrentIndex(findText(MakeDisplayText(text, translate, true), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void QXADM_DropDownList::SetCurrentIndex(int index) {
  const QSignalBlocker quiet(this);
  setCurrentIndex(index);
}

void QXADM_DropDownList::SizeToContents() {
  // With this policy the size hint covers the widest row.
  setSizeAdjustPolicy(QComboBox::AdjustToContents);
  resize(sizeHint());
  setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
  // QComboBox does its first-show size handling in the show event; sending one by hand runs it
  // while the widget may still be hidden.
  QShowEvent show;
  QCoreApplication::sendEvent(this, &show);
}

// Measures the size for the current contents and puts the policy and the size back. out receives
// the width, then the height.
void QXADM_DropDownList::GetPreferredSize(int out[2]) {
  const QSize before = size();
  const SizeAdjustPolicy policy = sizeAdjustPolicy();
  setSizeAdjustPolicy(QComboBox::AdjustToContents);
  const QSize hint = sizeHint();
  setSizeAdjustPolicy(policy);
  QShowEvent show;
  QCoreApplication::sendEvent(this, &show);
  // Comes after the policy changes and the show event, since these may resize the widget.
  resize(before);
  out[0] = hint.width();
  out[1] = hint.height();
}

// An editable box hands the hint to its line edit; otherwise paintEvent() draws it, hence the
// update().
void QXADM_DropDownList::SetHintText(const char* text, bool translate, bool grey) {
  hint_ = MakeDisplayText(text, translate, false);
  greyHint_ = grey;
  if (isEditable())
    lineEdit()->setPlaceholderText(hint_);
  else
    update();
}

void QXADM_DropDownList::ClearHintText() {
  hint_.clear();
  if (!isEditable())
    update();
  else if (!hasFocus())
    lineEdit()->setPlaceholderText(QString());
}

void QXADM_DropDownList::InitStyleOption(QStyleOptionComboBox* option) const {
  if (!option) return;
  initStyleOption(option);
  if (view() && view()->isVisible()) {
    // While the list is open, the box is drawn as pressed, without hover or focus marks.
    option->state &= ~(QStyle::State_MouseOver | QStyle::State_HasFocus);
    option->state |= QStyle::State_On;
  }
}

bool QXADM_DropDownList::event(QEvent* e) {
  if (e->type() == QXADMQtManager::ThemeFlipEventType) {
    for (int i = 0; i < count(); ++i) {
      QXADM_ComboEntry* entry = GetEntry(i);
      const int id = itemData(i, kRolePicture).toInt();
      // SetPicture() with the stored id loads the icon for the new theme. Negative ids are
      // included and get a fresh blank.
      if (entry && id != 0) entry->SetPicture(id);
    }
    return true;
  }
  return QComboBox::event(e);
}

// The wheel scrolls the surrounding panel rather than changing the choice.
void QXADM_DropDownList::wheelEvent(QWheelEvent* e) { e->ignore(); }

void QXADM_DropDownList::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::ButtonText));
  QStyleOptionComboBox option;
  InitStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  // The index is tested as well as the text, so a chosen row with an empty text does not bring up
  // the hint.
  if (!isEditable() && option.currentText.isEmpty() && !hint_.isEmpty() && currentIndex() < 0) {
    option.currentText = hint_;
    if (greyHint_) {
      // The frame is already drawn at this point, so only the label turns grey and the box itself
      // still looks enabled.
      option.state &= ~QStyle::State_Enabled;
      painter.setPen(palette().color(QPalette::Disabled, QPalette::ButtonText));
    }
  }
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  // Shortens the text to the edit field, which leaves the arrow free.
  option.currentText = painter.fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width());
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

// The pop-up is widened to its widest row (and the scroll bar when not every row shows), and
// then kept on the combo box's screen.
void QXADM_DropDownList::showPopup() {
  if (isEditable()) {
    const QSignalBlocker quiet(this);
    QComboBox::showPopup();
  } else {
    QComboBox::showPopup();
  }
  QAbstractItemView* list = view();
  // Qt puts the list view into a pop-up container, and it is this container that has to grow.
  QWidget* container = list ? list->parentWidget() : nullptr;
  if (!container) return;
  int widest = 0;
  for (int i = 0; i < count(); ++i)
    widest = std::max(widest, list->sizeHintForIndex(model()->index(i, modelColumn())).width());
  if (count() > maxVisibleItems() && list->verticalScrollBar()) widest += list->verticalScrollBar()->sizeHint().width();
  // With a widest row of 180 and a list 150 wide, 30 more pixels are needed. From 33 rows on,
  // under the limit of 32 set in the constructor, the scroll bar's width is added too.
  const int needed = widest - list->width();
  if (needed <= 0) return;
  QRect frame = container->geometry();
  frame.setRight(frame.right() + needed);
  if (!window()->testAttribute(Qt::WA_DontShowOnScreen)) {
    if (const QScreen* shown = screen()) {
      const QRect area = shown->availableGeometry();
      // The width is limited before the move, so moving left cannot push the left edge off the
      // screen. On an area from 0 to 1919, a frame at 1800 with width 200 ends at 1999 and is
      // moved to start at 1720.
      if (frame.width() > area.width()) frame.setWidth(area.width());
      if (frame.right() > area.right()) frame.moveRight(area.right());
    }
  }
  container->setGeometry(frame);
}

void QXADM_DropDownList::itemHighlighted(int index) {
  // Only replaces a tool tip that is already showing; moving through the list does not open one.
  if (!QToolTip::isVisible()) return;
  QToolTip::hideText();
  if (index >= 0) QToolTip::showText(QCursor::pos(), itemData(index, Qt::ToolTipRole).toString());
}

void QXADM_DropDownList::hidePopup() {
  // Read before the base class closes the list. Without it, a call on a closed list would move the
  // focus.
  const bool wasVisible = view() && view()->isVisible();
  QComboBox::hidePopup();
  if (!wasVisible) return;
  // A box that takes no focus, as on a panel, sends it to the dialog's widget. The pop-up reason
  // lets focusOutEvent() of the text combo box tell this from the user leaving the field.
  if (focusPolicy() & Qt::ClickFocus)
    setFocus(Qt::PopupFocusReason);
  else if (QXADM_Dialog* d = GetDialog())
    if (QWidget* w = d->GetWidget()) w->setFocus(Qt::PopupFocusReason);
}

// ------------------------------------------------------------------ text combo box

QXADM_TextComboBox::QXADM_TextComboBox(QXADM_ItemParent* parent) : QXADM_DropDownList(parent) {
  // Creates the line edit, so it must come before the uses of lineEdit() below.
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  ConnectToDialogSlot("2editTextChanged(const QString&)", "1OnComboBoxEdited()", false);
  // The base constructor has already connected activated(), so choosing a row calls both dialog
  // slots.
  ConnectToDialogSlot("2activated(int)", "1OnComboBoxEditedAsync()", false);
  // Passes the line edit's signal on as one of this widget's own. Blocking the combo box's signals
  // therefore silences it too, which focusOutEvent() relies on.
  connect(lineEdit(), SIGNAL(editingFinished()), this, SIGNAL(EditingFinished()));
  ConnectToDialogSlot("2EditingFinished()", "1OnComboBoxEditedAsync()", false);
  // Overrides the policy of the base constructor, since typing needs the keyboard even on a panel.
  setFocusPolicy(Qt::StrongFocus);
}

void QXADM_TextComboBox::GetText(char* buffer, int size, bool) { QXADM_Item::GetText(buffer, size, true); }

void QXADM_TextComboBox::SetTextAndSelect(const char* text, bool translate) {
  const QSignalBlocker quiet(this);
  // Selecting comes first because a change of the current row replaces the edit text. The text set
  // afterwards stays visible even when no row matches.
  SelectByText(text, translate);
  QXADM_Item::SetText(text, translate, false);
}

void QXADM_TextComboBox::GetTextUtf8(std::string& out) {
  QString s;
  GetTextInt(s);
  out = s.toStdString();
}

void QXADM_TextComboBox::SetCompletionCaseSensitive(bool on) {
  if (QCompleter* c = completer()) c->setCaseSensitivity(on ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

void QXADM_TextComboBox::focusOutEvent(QFocusEvent* e) {
  if (e->reason() != Qt::PopupFocusReason) {
    // Puts the cursor at the start, so that a long text shows its beginning once the field is
    // left.
    lineEdit()->cursorBackward(false, lineEdit()->text().size());
    if (lineEdit()->isModified()) {
      // Passes the event on to the line edit, whose editingFinished() is then reported, because
      // the user has changed the text.
      QComboBox::focusOutEvent(e);
      if (insertPolicy() != QComboBox::NoInsert) {
        const QSignalBlocker quiet(this);
        // The typed text goes into the list by the insert policy, as Return would put it.
        QMetaObject::invokeMethod(this, "_q_returnPressed", Qt::DirectConnection);
      }
      // If someone else has blocked the signals, the commit was not reported; the flag then stays
      // set and the next loss of focus can report it.
      if (!signalsBlocked()) lineEdit()->setModified(false);
      return;
    }
  }
  // Nothing was typed, or the focus went to the pop-up: the blocker keeps EditingFinished() from
  // reaching the dialog.
  const QSignalBlocker quiet(this);
  QComboBox::focusOutEvent(e);
}

}  // namespace qQXADM
