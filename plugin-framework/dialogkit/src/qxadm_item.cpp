#include "qxadm/qxadm_item.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "QXADMQtManager/QtManager.h"
#include "qxadm/qxadm_dialog.h"
#include "qxadm/qxadm_style.h"
#include "qxadm_internal.h"
#include "qxlocale/qx_text.h"
#include "zrw_ailanguage.h"

namespace qQXADM {

QXADM_Rect ToKitRect(const QRect& r) { return {r.left(), r.top(), r.right() + 1, r.bottom() + 1}; }

QRect ToQtRect(const QXADM_Rect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

void AlignRect(QXADM_Rect& r, const QXADM_Rect& f, int flags) {
  const int w = r.Width();
  const int h = r.Height();
  if (flags & kAlignLeftEdge) r.left = f.left;
  if (flags & kAlignRightEdge) r.right = f.right;
  if (flags & kAlignLeftKeepWidth) {
    r.left = f.left;
    r.right = f.left + w;
  }
  if (flags & kAlignRightKeepWidth) {
    r.left = f.right - w;
    r.right = f.right;
  }
  if (flags & kAlignHCenter) {
    r.left = (f.left + f.right - w) / 2;
    r.right = r.left + w;
  }
  if (flags & kAlignTopEdge) r.top = f.top;
  if (flags & kAlignBottomEdge) r.bottom = f.bottom;
  if (flags & kAlignTopKeepHeight) {
    r.top = f.top;
    r.bottom = f.top + h;
  }
  if (flags & kAlignBottomKeepHeight) {
    r.top = f.bottom - h;
    r.bottom = f.bottom;
  }
  if (flags & kAlignVCenter) {
    r.top = (f.top + f.bottom - h) / 2;
    r.bottom = r.top + h;
  }
}

namespace internal {

const char* Translate(const char* text) {
  const char* t = QX_TranslateDomainText("", text, false);
  return t ? t : text;
}

void CopyUtf8(const QByteArray& bytes, char* buffer, int size) {
  if (!buffer || size <= 0) return;
  const size_t n = std::min<size_t>(static_cast<size_t>(bytes.size()), static_cast<size_t>(size - 1));
  std::memcpy(buffer, bytes.constData(), n);
  buffer[n] = '\0';
  QX_TruncateInvalidUtf8(buffer);
}

}  // namespace internal

// ------------------------------------------------------------------ item parent

void QXADM_ItemParent::GetLocalRect(QXADM_Rect& out) {
  QWidget* w = GetWidget();
  out = w ? ToKitRect(w->contentsRect()) : QXADM_Rect{};
}

void QXADM_ItemParent::SetLocalRect(const QXADM_Rect& r) {
  QWidget* w = GetWidget();
  if (!w) return;
  const QRect c = w->contentsRect();
  w->resize(w->width() - c.width() + r.Width(), w->height() - c.height() + r.Height());
}

void QXADM_ItemParent::ScreenToLocalPoint(QXADM_Point& p) {
  if (QWidget* w = GetWidget()) {
    const QPoint q = w->mapFromGlobal(QPoint(p.x, p.y));
    p = {q.x(), q.y()};
  }
}

void QXADM_ItemParent::LocalToScreenPoint(QXADM_Point& p) {
  if (QWidget* w = GetWidget()) {
    const QPoint q = w->mapToGlobal(QPoint(p.x, p.y));
    p = {q.x(), q.y()};
  }
}

void QXADM_ItemParent::ParentToLocalPoint(QXADM_Point& p) {
  if (QWidget* w = GetWidget()) {
    const QPoint q = w->mapFromParent(QPoint(p.x, p.y));
    p = {q.x(), q.y()};
  }
}

void QXADM_ItemParent::LocalToParentPoint(QXADM_Point& p) {
  if (QWidget* w = GetWidget()) {
    const QPoint q = w->mapToParent(QPoint(p.x, p.y));
    p = {q.x(), q.y()};
  }
}

namespace {
template <class Map>
void MapRect(QXADM_Rect& r, Map map) {
  QXADM_Point p{r.left, r.top};
  map(p);
  const int dx = p.x - r.left;
  const int dy = p.y - r.top;
  r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}
}  // namespace

void QXADM_ItemParent::ScreenToLocalRect(QXADM_Rect& r) {
  MapRect(r, [this](QXADM_Point& p) { ScreenToLocalPoint(p); });
}
void QXADM_ItemParent::LocalToScreenRect(QXADM_Rect& r) {
  MapRect(r, [this](QXADM_Point& p) { LocalToScreenPoint(p); });
}
void QXADM_ItemParent::ParentToLocalRect(QXADM_Rect& r) {
  MapRect(r, [this](QXADM_Point& p) { ParentToLocalPoint(p); });
}
void QXADM_ItemParent::LocalToParentRect(QXADM_Rect& r) {
  MapRect(r, [this](QXADM_Point& p) { LocalToParentPoint(p); });
}

void QXADM_ItemParent::GetMargins(QXADM_Rect& out) const {
  out = {marginLeft_, marginTop_, marginRight_, marginBottom_};
}

void QXADM_ItemParent::SetMargins(const QXADM_Rect& m) {
  marginLeft_ = std::max(0, m.left);
  marginTop_ = std::max(0, m.top);
  marginRight_ = std::max(0, m.right);
  marginBottom_ = std::max(0, m.bottom);
}

void QXADM_ItemParent::SetMargins(int all) { SetMargins(QXADM_Rect{all, all, all, all}); }

void QXADM_ItemParent::SetMarginsFromStyle(const QXADM_DialogStyle& style) {
  int32_t m[4];
  DialogMargins(style, m);
  SetMargins(QXADM_Rect{m[0], m[1], m[2], m[3]});
}

void QXADM_ItemParent::SetGroupMargins(const QXADM_DialogStyle& style) {
  int32_t m[4];
  FrameMargins(style, m);
  SetMargins(QXADM_Rect{m[0], m[1], m[2], m[3]});
}

void QXADM_ItemParent::GetContentRect(QXADM_Rect& out) {
  GetLocalRect(out);
  out.left += marginLeft_;
  out.top += marginTop_;
  out.right -= marginRight_;
  out.bottom -= marginBottom_;
}

void QXADM_ItemParent::SetContentRect(const QXADM_Rect& r) {
  SetLocalRect(QXADM_Rect{r.left - marginLeft_, r.top - marginTop_, r.right + marginRight_, r.bottom + marginBottom_});
}

int QXADM_ItemParent::GetContentWidth() {
  QXADM_Rect r;
  GetContentRect(r);
  return r.Width();
}

int QXADM_ItemParent::GetContentHeight() {
  QXADM_Rect r;
  GetContentRect(r);
  return r.Height();
}

void QXADM_ItemParent::SetContentWidth(int width) {
  QXADM_Rect r;
  GetContentRect(r);
  r.right = r.left + width;
  SetContentRect(r);
}

void QXADM_ItemParent::SetContentHeight(int height) {
  QXADM_Rect r;
  GetContentRect(r);
  r.bottom = r.top + height;
  SetContentRect(r);
}

void QXADM_ItemParent::AlignItemInContent(QXADM_Item* item, int flags) {
  if (!item) return;
  QXADM_Rect r;
  GetContentRect(r);
  item->AlignToRect(r, flags);
}

// ------------------------------------------------------------------ item

QXADM_Item::QXADM_Item(QXADM_ItemParent* parent, int kind) : kind_(kind) {
  if (auto* radio = dynamic_cast<internal::RadioGroupParent*>(parent)) parent = radio->OwnerDialogParent();
  parent_ = parent;
}

QXADM_Item::~QXADM_Item() { std::free(text_); }

QXADM_Dialog* QXADM_Item::GetDialog() { return parent_ ? parent_->GetDialog() : nullptr; }

QWidget* QXADM_Item::DialogWidget() {
  QXADM_Dialog* d = GetDialog();
  return d ? d->GetWidget() : nullptr;
}

void QXADM_Item::Notify(int kind) {
  if (kind != kNotifyUserAction) return;
  if (QXADM_Dialog* d = GetDialog()) d->OnItemNotify(this);
}

QString QXADM_Item::MakeDisplayText(const char* text, bool translate, bool richText) {
  if (!text) return QString();
  if (translate) text = internal::Translate(text);
  QString s = QString::fromUtf8(text);
  if (!richText && Qt::mightBeRichText(s)) s = Qt::convertFromPlainText(s, Qt::WhiteSpacePre);
  return s;
}

void QXADM_Item::SetToolTip(const char* text, bool translate, bool richText) {
  if (widget_) widget_->setToolTip(MakeDisplayText(text, translate, richText));
}

void QXADM_Item::SetText(const char* text, bool translate, bool resizeToHint) {
  const char* shown = text ? text : "";
  if (translate && text) shown = internal::Translate(text);
  SetTextInt(QString::fromUtf8(shown));
  // The stored copy is replaced only after the widget took the text, so a failure keeps it.
  char* copy = text ? strdup(text) : nullptr;
  std::free(text_);
  text_ = copy;
  if (resizeToHint && widget_) widget_->resize(widget_->sizeHint());
}

void QXADM_Item::SetTextW(const unsigned short* text, int, bool resizeToHint) {
  SetTextInt(text ? QString::fromUtf16(reinterpret_cast<const char16_t*>(text)) : QString());
  if (resizeToHint && widget_) widget_->resize(widget_->sizeHint());
}

void QXADM_Item::GetText(char* buffer, int size, bool fromWidget) {
  if (fromWidget) {
    QString s;
    GetTextInt(s);
    internal::CopyUtf8(s.toUtf8(), buffer, size);
  } else {
    internal::CopyUtf8(QByteArray(text_ ? text_ : ""), buffer, size);
  }
}

void QXADM_Item::GetTextW(unsigned short* buffer, int count, bool fromWidget) {
  if (!buffer || count <= 0) return;
  if (!fromWidget) {
    buffer[0] = 0;
    return;
  }
  QString s;
  GetTextInt(s);
  const int n = std::min(count, static_cast<int>(s.size()) + 1);
  for (int i = 0; i < n - 1; ++i) buffer[i] = s.at(i).unicode();
  buffer[n - 1] = 0;
}

void QXADM_Item::Show(bool show) {
  if (widget_) widget_->setVisible(show);
}

bool QXADM_Item::IsVisible() { return widget_ && !widget_->isHidden(); }

void QXADM_Item::SetFocus(bool on) {
  if (!widget_) return;
  if (on && widget_->focusPolicy() != Qt::NoFocus)
    widget_->setFocus(Qt::OtherFocusReason);
  else
    widget_->clearFocus();
}

bool QXADM_Item::HasFocus() { return widget_ && widget_->hasFocus(); }

void QXADM_Item::Invalidate() {
  if (widget_) widget_->update();
}

void QXADM_Item::GetBoundsRect(QXADM_Rect& out) { out = widget_ ? ToKitRect(widget_->geometry()) : QXADM_Rect{}; }

void QXADM_Item::SetBoundsRect(const QXADM_Rect& r) {
  if (widget_) widget_->setGeometry(ToQtRect(r));
  Notify(kNotifyBoundsSet);
}

void QXADM_Item::GetPreferredSize(int out[2]) {
  const QSize s = widget_ ? widget_->sizeHint() : QSize(0, 0);
  out[0] = s.width();
  out[1] = s.height();
}

void QXADM_Item::Enable(bool on) {
  if (widget_) widget_->setEnabled(on);
}

bool QXADM_Item::IsEnabled() { return widget_ && widget_->isEnabled(); }

void QXADM_Item::GetTextInt(QString& out) {
  QWidget* w = widget_;
  if (auto* b = qobject_cast<QAbstractButton*>(w))
    out = b->text();
  else if (auto* l = qobject_cast<QLineEdit*>(w))
    out = l->text();
  else if (auto* t = qobject_cast<QTextEdit*>(w))
    out = t->toPlainText();
  else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
    out = p->toPlainText();
  else if (auto* g = qobject_cast<QGroupBox*>(w))
    out = g->title();
  else if (auto* la = qobject_cast<QLabel*>(w))
    out = la->text();
  else if (auto* c = qobject_cast<QComboBox*>(w))
    out = c->currentText();
  else if (auto* s = qobject_cast<QAbstractSpinBox*>(w))
    out = s->text();
  else
    out.clear();
}

void QXADM_Item::SetTextInt(const QString& text) {
  QWidget* w = widget_;
  if (auto* b = qobject_cast<QAbstractButton*>(w))
    b->setText(text);
  else if (auto* l = qobject_cast<QLineEdit*>(w))
    l->setText(text);
  else if (auto* t = qobject_cast<QTextEdit*>(w))
    t->setPlainText(text);
  else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
    p->setPlainText(text);
  else if (auto* g = qobject_cast<QGroupBox*>(w))
    g->setTitle(text);
  else if (auto* la = qobject_cast<QLabel*>(w))
    la->setText(text);
  else if (auto* c = qobject_cast<QComboBox*>(w))
    c->setEditText(text);
  else if (auto* n = dynamic_cast<internal::ImmediateTextTarget*>(this))
    n->SetTextImmediate(text);
  else
    throw std::runtime_error("Call to SetTextInt() failed!");
}

int QXADM_Item::GetTextLength(bool fromWidget) {
  if (fromWidget) {
    QString s;
    GetTextInt(s);
    return static_cast<int>(s.toUtf8().size());
  }
  return text_ ? static_cast<int>(std::strlen(text_)) : 0;
}

int QXADM_Item::GetTextLengthW(bool fromWidget) {
  if (fromWidget) {
    QString s;
    GetTextInt(s);
    return static_cast<int>(s.size());
  }
  return text_ ? static_cast<int>(std::strlen(text_)) : 0;
}

void QXADM_Item::SetFontKind(int kind) {
  if (!widget_) return;
  if (kind == 0) kind = QXADMQtManager::QtManager::IsOnNonModalDialog(widget_) ? 2 : 1;
  QFont font = widget_->font();
  ApplyFontId(kind, font);
  widget_->setFont(font);
  widget_->resize(widget_->sizeHint());
}

int QXADM_Item::MeasureTextWidth(const char* text) {
  if (!text || !widget_) return -1;
  const QRect r = QFontMetrics(widget_->font()).boundingRect(QString::fromUtf8(text));
  return r.right() - r.left() + 1;
}

int QXADM_Item::GetLeft() {
  QXADM_Rect r;
  GetBoundsRect(r);
  return r.left;
}
int QXADM_Item::GetTop() {
  QXADM_Rect r;
  GetBoundsRect(r);
  return r.top;
}
int QXADM_Item::GetRight() {
  QXADM_Rect r;
  GetBoundsRect(r);
  return r.right;
}
int QXADM_Item::GetBottom() {
  QXADM_Rect r;
  GetBoundsRect(r);
  return r.bottom;
}
int QXADM_Item::GetWidth() {
  QXADM_Rect r;
  GetBoundsRect(r);
  return r.Width();
}
int QXADM_Item::GetHeight() {
  QXADM_Rect r;
  GetBoundsRect(r);
  return r.Height();
}

void QXADM_Item::GetSize(int& width, int& height) {
  QXADM_Rect r;
  GetBoundsRect(r);
  width = r.Width();
  height = r.Height();
}

void QXADM_Item::SetWidth(int width) {
  QXADM_Rect r;
  GetBoundsRect(r);
  r.right = r.left + width;
  SetBoundsRect(r);
}

void QXADM_Item::SetHeight(int height) {
  QXADM_Rect r;
  GetBoundsRect(r);
  r.bottom = r.top + height;
  SetBoundsRect(r);
}

void QXADM_Item::SetSize(int width, int height) {
  QXADM_Rect r;
  GetBoundsRect(r);
  r.right = r.left + width;
  r.bottom = r.top + height;
  SetBoundsRect(r);
}

void QXADM_Item::MoveHorizontallyTo(int x) {
  QXADM_Rect r;
  GetBoundsRect(r);
  SetBoundsRect({x, r.top, x + r.Width(), r.bottom});
}

void QXADM_Item::MoveVerticallyTo(int y) {
  QXADM_Rect r;
  GetBoundsRect(r);
  SetBoundsRect({r.left, y, r.right, y + r.Height()});
}

void QXADM_Item::SetRight(int x) {
  QXADM_Rect r;
  GetBoundsRect(r);
  r.right = x;
  SetBoundsRect(r);
}

void QXADM_Item::SetBottom(int y) {
  QXADM_Rect r;
  GetBoundsRect(r);
  r.bottom = y;
  SetBoundsRect(r);
}

void QXADM_Item::MoveTo(int x, int y, bool relative) {
  QXADM_Rect r;
  GetBoundsRect(r);
  const int nx = relative ? r.left + x : x;
  const int ny = relative ? r.top + y : y;
  SetBoundsRect({nx, ny, nx + r.Width(), ny + r.Height()});
}

void QXADM_Item::GrowBy(int dx, int dy) {
  if (dx == 0 && dy == 0) return;
  QXADM_Rect r;
  GetBoundsRect(r);
  r.right += dx;
  r.bottom += dy;
  SetBoundsRect(r);
}

void QXADM_Item::AlignToRect(const QXADM_Rect& f, int flags) {
  QXADM_Rect r;
  GetBoundsRect(r);
  AlignRect(r, f, flags);
  SetBoundsRect(r);
}

void QXADM_Item::AlignItem(QXADM_Item* other, int flags) {
  if (!other) return;
  QXADM_Rect f;
  GetBoundsRect(f);
  other->AlignToRect(f, flags);
}

void QXADM_Item::AlignRectToItem(QXADM_Rect& r, int flags) {
  QXADM_Rect f;
  GetBoundsRect(f);
  AlignRect(r, f, flags);
}

void QXADM_Item::AlignInParent(int flags) {
  if (parent_) parent_->AlignItemInContent(this, flags);
}

void QXADM_Item::AlignItems(int flags, QXADM_Item* i0, QXADM_Item* i1, QXADM_Item* i2, QXADM_Item* i3, QXADM_Item* i4,
                            QXADM_Item* i5, QXADM_Item* i6, QXADM_Item* i7, QXADM_Item* i8, QXADM_Item* i9) {
  QXADM_Item* items[] = {i0, i1, i2, i3, i4, i5, i6, i7, i8, i9};
  if (!i0) return;
  QXADM_Rect f;
  i0->GetBoundsRect(f);
  for (QXADM_Item* item : items) {
    if (!item) continue;
    QXADM_Rect r;
    item->GetBoundsRect(r);
    f.left = std::min(f.left, r.left);
    f.top = std::min(f.top, r.top);
    f.right = std::max(f.right, r.right);
    f.bottom = std::max(f.bottom, r.bottom);
  }
  for (QXADM_Item* item : items)
    if (item) item->AlignToRect(f, flags);
}

void QXADM_Item::FitContainerToItem(QXADM_ItemParent* container, int flags) {
  if (!container) return;
  QXADM_Rect content;
  container->GetContentRect(content);
  AlignRectToItem(content, flags);
  container->SetContentRect(content);
}

void QXADM_Item::FitDialogToItem(int flags) { FitContainerToItem(GetDialog(), flags); }
void QXADM_Item::FitParentToItem(int flags) { FitContainerToItem(parent_, flags); }

// side: 0 below, 1 above, 2 left, 3 right.
void QXADM_Item::PlaceOther(QXADM_Item* other, int flags, int gap, int side) {
  if (!other) return;
  QXADM_Rect r;
  GetBoundsRect(r);
  if (flags != kAlignNone) other->AlignToRect(r, flags);
  if (gap == kStyleGap) {
    QXADM_Dialog* d = GetDialog();
    const QXADM_DialogStyle& s = d ? d->GetStyle() : ModalDialogStyle();
    switch (side) {
      case 0:
        gap = VerticalGap(s, this, other);
        break;
      case 1:
        gap = VerticalGap(s, other, this);
        break;
      case 2:
        gap = HorizontalGap(s, other, this);
        break;
      default:
        gap = HorizontalGap(s, this, other);
        break;
    }
  }
  QXADM_Rect o;
  other->GetBoundsRect(o);
  const int w = o.Width();
  const int h = o.Height();
  switch (side) {
    case 0:
      o.top = r.bottom + gap;
      o.bottom = o.top + h;
      break;
    case 1:
      o.bottom = r.top - gap;
      o.top = o.bottom - h;
      break;
    case 2:
      o.right = r.left - gap;
      o.left = o.right - w;
      break;
    default:
      o.left = r.right + gap;
      o.right = o.left + w;
      break;
  }
  other->SetBoundsRect(o);
}

void QXADM_Item::PlaceItemBelow(QXADM_Item* o, int flags, int gap) { PlaceOther(o, flags, gap, 0); }
void QXADM_Item::PlaceItemAbove(QXADM_Item* o, int flags, int gap) { PlaceOther(o, flags, gap, 1); }
void QXADM_Item::PlaceItemLeft(QXADM_Item* o, int flags, int gap) { PlaceOther(o, flags, gap, 2); }
void QXADM_Item::PlaceItemRight(QXADM_Item* o, int flags, int gap) { PlaceOther(o, flags, gap, 3); }

double QXADM_Item::GetDevicePixelRatio() { return widget_ ? static_cast<double>(widget_->devicePixelRatio()) : 1.0; }

int QXADM_Item::GetPhysicalWidth() {
  QXADM_Rect r;
  GetPhysicalBoundsRect(r);
  return r.Width();
}

int QXADM_Item::GetPhysicalHeight() {
  QXADM_Rect r;
  GetPhysicalBoundsRect(r);
  return r.Height();
}

void QXADM_Item::GetPhysicalSize(int& width, int& height) {
  QXADM_Rect r;
  GetPhysicalBoundsRect(r);
  width = r.Width();
  height = r.Height();
}

void QXADM_Item::GetPhysicalBoundsRect(QXADM_Rect& out) {
  const double p = GetDevicePixelRatio();
  GetBoundsRect(out);
  out = {static_cast<int>(out.left * p), static_cast<int>(out.top * p), static_cast<int>(out.right * p),
         static_cast<int>(out.bottom * p)};
}

void QXADM_Item::SetPhysicalBoundsRect(const QXADM_Rect& r) {
  const double q = 1.0 / GetDevicePixelRatio();
  SetBoundsRect({static_cast<int>(r.left * q), static_cast<int>(r.top * q), static_cast<int>(r.right * q),
                 static_cast<int>(r.bottom * q)});
}

void QXADM_Item::GetContentsRect(QXADM_Rect& out) { out = widget_ ? ToKitRect(widget_->contentsRect()) : QXADM_Rect{}; }

void QXADM_Item::GetWidgetRect(QXADM_Rect& out) { out = widget_ ? ToKitRect(widget_->rect()) : QXADM_Rect{}; }

void QXADM_Item::WidgetToScreenRect(QXADM_Rect& r) {
  if (!widget_) return;
  const QPoint g = widget_->mapToGlobal(QPoint(0, 0));
  r = {r.left + g.x(), r.top + g.y(), r.right + g.x(), r.bottom + g.y()};
}

void QXADM_Item::SetGeometryQuiet(const QXADM_Rect& r) {
  if (widget_) widget_->setGeometry(ToQtRect(r));
}

void QXADM_Item::SetParentItem(QXADM_ItemParent* parent) {
  if (!parent) return;
  if (widget_) {
    const bool hidden = widget_->isHidden() && widget_->testAttribute(Qt::WA_WState_ExplicitShowHide);
    widget_->setParent(parent->GetWidget());
    if (!hidden) widget_->show();
  }
  parent_ = parent;
}

void QXADM_Item::SetAutoRaise(bool on) {
  if (auto* b = qobject_cast<QToolButton*>(widget_)) b->setAutoRaise(on);
}

void QXADM_Item::ConnectToDialogSlot(const char* signal, const char* slot, bool queued) {
  QWidget* d = DialogWidget();
  if (!widget_ || !d || !signal || !slot ||
      !QObject::connect(widget_, signal, d, slot, queued ? Qt::QueuedConnection : Qt::AutoConnection))
    throw std::runtime_error("Connection to dialog slot failed!");
}

void QXADM_Item::DisconnectFromDialogSlot(const char* slot) {
  QWidget* d = DialogWidget();
  if (widget_ && d) QObject::disconnect(widget_, nullptr, d, slot);
}

void QXADM_Item::CallDialogSlot(const char* slotName) {
  QXADM_Dialog* dialog = GetDialog();
  QWidget* d = dialog ? dialog->GetWidget() : nullptr;
  if (!d || !slotName) throw std::runtime_error("Meta-call to dialog slot failed!");
  struct Reset {
    QXADM_Dialog* dialog;
    ~Reset() { dialog->SetCurrentItem(nullptr); }
  } reset{dialog};
  dialog->SetCurrentItem(this);
  if (!QMetaObject::invokeMethod(d, slotName, Qt::DirectConnection))
    throw std::runtime_error("Meta-call to dialog slot failed!");
}

// ------------------------------------------------------------------ input state

InputStateManaged::InputStateManaged(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::ClickFocus);
  setFocus(Qt::ActiveWindowFocusReason);
}

void InputStateManaged::StoreModifiers(Qt::KeyboardModifiers m) {
  modifiers_ = ((static_cast<uint32_t>(m) >> 25) & 7u) * 32u;
}

void InputStateManaged::StoreButtons(Qt::MouseButtons b) {
  buttons_ = 0;
  if (b & Qt::LeftButton) buttons_ |= kButtonLeft;
  if (b & Qt::MiddleButton) buttons_ |= kButtonMiddle;
  if (b & Qt::RightButton) buttons_ |= kButtonRight;
}

void InputStateManaged::mousePressEvent(QMouseEvent* e) {
  StoreButtons(e->buttons());
  StoreModifiers(e->modifiers());
  OnMousePress(e);
  QWidget::mousePressEvent(e);
}

void InputStateManaged::mouseReleaseEvent(QMouseEvent* e) {
  StoreButtons(e->buttons());
  StoreModifiers(e->modifiers());
  OnMouseRelease(e);
  QWidget::mouseReleaseEvent(e);
}

void InputStateManaged::mouseDoubleClickEvent(QMouseEvent* e) {
  StoreButtons(e->buttons());
  StoreModifiers(e->modifiers());
  OnMouseDoubleClick(e);
  QWidget::mouseDoubleClickEvent(e);
}

void InputStateManaged::mouseMoveEvent(QMouseEvent* e) {
  StoreButtons(e->buttons());
  StoreModifiers(e->modifiers());
  OnMouseMove(e);
  QWidget::mouseMoveEvent(e);
}

void InputStateManaged::wheelEvent(QWheelEvent* e) {
  StoreButtons(e->buttons());
  StoreModifiers(e->modifiers());
  OnWheel(e);
  QWidget::wheelEvent(e);
}

void InputStateManaged::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space) keys_ |= kKeySpace;
  StoreModifiers(e->modifiers());
  OnKeyPress(e);
  QWidget::keyPressEvent(e);
}

void InputStateManaged::keyReleaseEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space) keys_ &= ~static_cast<uint32_t>(kKeySpace);
  StoreModifiers(e->modifiers());
  OnKeyRelease(e);
  QWidget::keyReleaseEvent(e);
}

}  // namespace qQXADM
