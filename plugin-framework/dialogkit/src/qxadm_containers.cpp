#include "qxadm/qxadm_containers.h"

#include <QAbstractButton>
#include <QChildEvent>
#include <QCursor>
#include <QPixmap>

#include "qxadm/qxadm_dialog.h"
#include "qxadm/qxadm_style.h"

namespace qQXADM {

namespace {
const QXADM_DialogStyle& StyleOf(QXADM_Item* item) {
  QXADM_Dialog* d = item ? item->GetDialog() : nullptr;
  return d ? d->GetStyle() : ModalDialogStyle();
}
}  // namespace

QXADM_CustomItem::QXADM_CustomItem(QXADM_ItemParent* parent) : QXADM_QMetaObjectProxy(parent, kKindCustom) {
  SetFontKind(0);
  setFocusPolicy(Qt::NoFocus);
  clearFocus();
}

void QXADM_CustomItem::SetCursor(int cursorId) {
  Qt::CursorShape shape = Qt::UpArrowCursor;
  switch (cursorId) {
    case -7: shape = Qt::SizeHorCursor; break;
    case -6: shape = Qt::ClosedHandCursor; break;
    case -5: shape = Qt::PointingHandCursor; break;
    case -4: shape = Qt::ArrowCursor; break;
    default: break;
  }
  setCursor(shape);
}

void QXADM_CustomItem::SetCursorFromFile(const char* path, int hotX, int hotY) {
  if (!path) return;
  QPixmap pixmap(QString::fromLatin1(path));
  if (!pixmap.isNull()) setCursor(QCursor(pixmap, hotX, hotY));
}

void GetInnerRect(QXADM_Item* item, QXADM_Rect& out) {
  const QXADM_DialogStyle& s = StyleOf(item);
  item->GetBoundsRect(out);
  out.top += s.metric[26];
  out.left += s.metric[27];
  out.right -= s.metric[27];
  out.bottom -= s.metric[27];
}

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
  ensurePolished();
  SetGroupMargins(StyleOf(this));
  QXADM_Item::SetSize(width(), 2);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QXADM_Frame::SetBoundsRect(const QXADM_Rect& r) {
  if (!framed_) setFrameShape(QFrame::NoFrame);
  else if (r.Height() < 3) setFrameShape(QFrame::HLine);
  else if (r.Width() < 3) setFrameShape(QFrame::VLine);
  else setFrameShape(QFrame::Box);
  QXADM_Item::SetBoundsRect(r);
}

void QXADM_Frame::SetBackgroundColour(uint16_t red, uint16_t green, uint16_t blue) {
  QPalette p = palette();
  QPalette::ColorRole role = backgroundRole() == QPalette::NoRole ? QPalette::Window : backgroundRole();
  p.setBrush(QPalette::All, role, QColor(red >> 8, green >> 8, blue >> 8, 255));
  setPalette(p);
  setAutoFillBackground(true);
  setFrameShadow(QFrame::Plain);
}

// A container lets the mouse through until it holds widgets of its own.
void QXADM_Frame::childEvent(QChildEvent* e) {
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
QWidget* QXADM_RadioGroup::GetWidget() { return owner_ ? owner_->GetWidget() : nullptr; }
const QWidget* QXADM_RadioGroup::GetWidget() const { return owner_ ? owner_->GetWidget() : nullptr; }

void QXADM_RadioGroup::UncheckAll() {
  setExclusive(false);
  for (QAbstractButton* b : buttons()) b->setChecked(false);
  setExclusive(true);
}

}  // namespace qQXADM
