/*
 * Ties a combo box to a model object in both directions and assembles a search field from a line
 * edit and small overlaid widgets. In the combo box, ModelChanged leads to Update, which reads
 * through the mapper, and a changed item or text leads to ValueChanged, which writes through it;
 * neither does anything until model and mapper are both set. In the search field, child signals
 * reach two call-backs, which SearchField turns into its own signals. The search field's children
 * are placed by hand whenever the size or the menu's visibility changes.
 */
#include "ExtraQtWidgets.h"

#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "SignalForwarder.h"

// The search field's pictures are Qt resources of this library (":/ExtraQt/..."); a static
// library registers them only when asked.
static void RegisterExtraQtResources() {
  // The static initialiser runs the registration once, however many fields are made. This function
  // stands outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
  static const bool done = [] {
    Q_INIT_RESOURCE(ExtraQt);
    return true;
  }();
  (void)done;
}

namespace ExtraQt {

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) {
  // StrongFocus takes the focus by tab and click but not by wheel. With wheel focus, turning the
  // wheel over the box would focus it and defeat the test in wheelEvent.
  setFocusPolicy(Qt::StrongFocus);
  // A new current item hands its text on (as the text form of currentIndexChanged does); typing
  // into an editable combo reaches ValueChanged once, through editTextChanged.
  connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this](int index) { ValueChanged(itemText(index)); });
  connect(this, &QComboBox::editTextChanged, this, &ComboBox::ValueChanged);
}

// The combo box owns its mapper; the model stays the caller's.
ComboBox::~ComboBox() { delete mapper_; }

void ComboBox::SetModel(QObject* model) {
  if (model == model_) return;
  // The connections go by signal name because the model is a plain QObject here. The old model is
  // cut off first, so that it no longer triggers updates.
  if (model_) disconnect(model_, SIGNAL(ModelChanged()), this, SLOT(Update()));
  model_ = model;
  if (model_) connect(model_, SIGNAL(ModelChanged()), this, SLOT(Update()));
  Update();
}

void ComboBox::SetSelectionMapper(SelectionMapper* mapper) {
  // Takes ownership and deletes the previous mapper. Passing the current one again must not delete
  // it, and null just removes the link.
  if (mapper != mapper_) delete mapper_;
  mapper_ = mapper;
  Update();
}

// Selecting another item here calls ValueChanged, which writes the same text back to the model. If
// that raises ModelChanged again, the second pass finds the item already current and the round
// ends. A value not in the list goes into the edit text, or is passed over when the box is not
// editable.
void ComboBox::Update() {
  if (!mapper_ || !model_) return;
  const QString value = mapper_->GetValue(model_);
  const int index = findData(value, Qt::DisplayRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index >= 0)
    setCurrentIndex(index);
  else if (isEditable())
    setEditText(value);
}

void ComboBox::ValueChanged(const QString& inString) {
  if (mapper_ && model_) mapper_->SetValue(model_, inString);
}

void ComboBox::wheelEvent(QWheelEvent* event) {
  // Without the focus the wheel belongs to the view around the combo box.
  if (hasFocus())
    QComboBox::wheelEvent(event);
  else
    event->ignore();
}

void ComboBox::hidePopup() {
  QComboBox::hidePopup();
  // Runs after the base class has closed the popup. The test is needed because calling an empty
  // Boost function throws.
  if (popupHidden_) popupHidden_();
}

void ComboBox::AdjustWidthToText(const QString& text, bool fixed) {
  // Without a text the minimum comes from the box's own size hint, whatever fixed says.
  if (text.isEmpty()) {
    setMinimumWidth(minimumSizeHint().width());
    return;
  }
  QStyleOptionComboBox option;
  initStyleOption(&option);
  const QRect edit = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  const int width = fontMetrics().horizontalAdvance(text + QStringLiteral("W")) + edit.width() +
                    style()->pixelMetric(QStyle::PixelMetric(5), &option, this) +
                    style()->pixelMetric(QStyle::PixelMetric(85), &option, this) + 1;
  if (fixed)
    setFixedWidth(width);
  else
    setMinimumWidth(width);
}

SearchFieldImplDefault::SearchFieldImplDefault(QWidget* parent, boost::function<void()> changed,
                                               boost::function<void()> menu)
    : SearchFieldImpl(parent, std::move(changed), std::move(menu)) {
  dropDown_ = new QToolButton(this);
  dropDown_->setObjectName(QStringLiteral("mDropDownButton"));
  // Has to come before the first icon is loaded, or the resource paths would not be found in a
  // static build.
  RegisterExtraQtResources();
  dropDown_->setIcon(QIcon(QStringLiteral(":/ExtraQt/DropDownIndicator.png")));
  dropDown_->setFixedWidth(14);
  dropDown_->hide();
  edit_ = new QLineEdit(this);
  QMargins m = edit_->textMargins();
  // Keeps typed text from running under the magnifier and the clear button, which lie over the
  // right end of the edit.
  m.setRight(m.right() + 24);
  edit_->setTextMargins(m);
  icon_ = new QLabel(this);
  icon_->setObjectName(QStringLiteral("mSearchIcon"));
  icon_->setPixmap(QPixmap(QStringLiteral(":/ExtraQt/DoSearch.png")));
  icon_->setMargin(0);
  icon_->setMouseTracking(true);
  clear_ = new QPushButton(this);
  clear_->setObjectName(QStringLiteral("mClearButton"));
  clear_->setIcon(QIcon(QStringLiteral(":/ExtraQt/CancelSearch.png")));
  clear_->setFixedSize(16, 16);
  clear_->setFlat(true);
  clear_->setMouseTracking(true);
  // Clicking the button leaves the focus in the line edit, so typing can go on.
  clear_->setFocusPolicy(Qt::NoFocus);
  clear_->hide();
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  edit_->installEventFilter(this);
  clear_->installEventFilter(this);
  icon_->installEventFilter(this);
  PlaceIconAndClear();
  // The handlers run the call-backs through signal forwarders, which keep a call-back's
  // exception (an empty call-back's among them) out of Qt's event loop.
  sigfwd::connect(edit_, SIGNAL(textChanged(QString)), [this] { TextChanged(edit_->text()); });
  // Clearing emits textChanged like typing does, so the pictures and the call-back follow by the
  // same path.
  connect(clear_, &QPushButton::clicked, edit_, &QLineEdit::clear);
  sigfwd::connect(dropDown_, SIGNAL(clicked()), [this] { MenuClicked(); });
}

// Magnifier and clear button share one spot and exactly one is switched on. The call-back comes
// last, so an exception from it cannot leave the wrong picture.
void SearchFieldImplDefault::TextChanged(const QString& text) {
  icon_->setVisible(text.isEmpty());
  clear_->setVisible(!text.isEmpty());
  changed_();
}

void SearchFieldImplDefault::MenuClicked() {
  menu_();
  dropDown_->clearFocus();
}

void SearchFieldImplDefault::PlaceIconAndClear() {
  const QRect r = edit_->geometry();
  // Places a 16 pixel picture 3 pixels from the right edge, centred in height. An edit at (13, 1)
  // of 187 by 22 puts it at (181, 4).
  const QPoint spot(r.left() + r.width() - 19, r.top() + (r.height() - 16) / 2);
  icon_->move(spot);
  clear_->move(spot);
}

void SearchFieldImplDefault::LayOut(int w, int h) {
  // With the button 14 pixels wide, the edit starts at 13 and overlaps it by one pixel. A field
  // 200 wide leaves the edit 187. The max calls keep a very small field from giving negative
  // sizes.
  const int a = menuVisible_ ? dropDown_->width() - 1 : 0;
  edit_->setGeometry(a, 1, std::max(0, w - a), std::max(0, h - 2));
  PlaceIconAndClear();
  if (menuVisible_) dropDown_->setGeometry(0, 0, a + 2, h);
}

void SearchFieldImplDefault::resizeEvent(QResizeEvent* event) { LayOut(event->size().width(), event->size().height()); }

void SearchFieldImplDefault::SetPlaceholderText(const QString& text) {
  placeholder_ = text;
  edit_->setPlaceholderText(text);
}
QString SearchFieldImplDefault::GetText() const { return edit_->text(); }
// A text that differs from the current one also runs the changed call-back, as textChanged does
// not tell code from typing.
void SearchFieldImplDefault::SetText(const QString& text) { edit_->setText(text); }
void SearchFieldImplDefault::Clear() { edit_->clear(); }

void SearchFieldImplDefault::SetMenuVisible(bool on) {
  // Set before LayOut, which reads this flag. The button's own isVisible would be false as long as
  // the field is not on screen.
  menuVisible_ = on;
  dropDown_->setVisible(on);
  LayOut(width(), height());
}

// The point below the button's left edge at the bottom of the field, in screen coordinates.
QPoint SearchFieldImplDefault::GetMenuPosition() const { return mapToGlobal(QPoint(dropDown_->x(), height())); }

QSize SearchFieldImplDefault::sizeHint() const {
  QSize s = edit_->sizeHint();
  s.setHeight(s.height() + 2);
  const int chars = std::max(placeholder_.size(), sizeHintText.size());
  // Allows 9 pixels per character plus 20, for the longer of the two texts: 20 characters ask for
  // 200 pixels. The line edit's own hint is the lower limit.
  s.setWidth(std::max(s.width(), chars * 9 + 20));
  return s;
}

bool SearchFieldImplDefault::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && event->type() == QEvent::Resize) PlaceIconAndClear();
  if (event->type() == QEvent::MouseMove) {
    if (watched == edit_) {
      const auto* me = static_cast<QMouseEvent*>(event);
      // The arrow cursor begins where the text margin does: in an edit 187 wide with a right
      // margin of 24, from x 163 on.
      edit_->setCursor(me->pos().x() < edit_->width() - edit_->textMargins().right() ? Qt::IBeamCursor
                                                                                     : Qt::ArrowCursor);
    } else if (watched == icon_ || watched == clear_) {
      edit_->setCursor(Qt::ArrowCursor);
    }
  }
  // Only observes; false lets the watched widget handle the event itself.
  return false;
}

SearchField::SearchField(QWidget* parent) : QWidget(parent) {
  // The lambdas capture this and read impl_ when they run, by which time it has been assigned.
  impl_ = new SearchFieldImplDefault(
      this, [this] { emit SearchFieldChanged(); }, [this] { emit ShowMenu(impl_->GetMenuPosition()); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(impl_);
}

}  // namespace ExtraQt
