#include "qxadm/qxadm_labels.h"

#include <QApplication>
#include <QMouseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QPainter>
#include <QUrl>

#include <exception>

#include "QXADMQtManager/QtManager.h"
#include "qxadm/qxadm_drawer.h"
#include "qxadm/qxadm_style.h"
#include "qxadm_internal.h"

namespace qQXADM {

namespace {

// Sets the text colour in all groups and a disabled colour halfway between its grey and the
// disabled background.
void SetForeground(QWidget* w, const QColor& c) {
  QPalette p = w->palette();
  QPalette::ColorRole role = w->foregroundRole();
  if (role == QPalette::NoRole) role = QPalette::WindowText;
  p.setBrush(QPalette::All, role, c);
  const int grey = (11 * c.red() + 16 * c.green() + 5 * c.blue()) >> 5;
  const QColor b = p.color(QPalette::Disabled, w->backgroundRole());
  p.setBrush(QPalette::Disabled, role,
             QColor((grey + b.red()) / 2, (grey + b.green()) / 2, (grey + b.blue()) / 2, 255));
  w->setPalette(p);
}

QColor ToQColor(const QXADM_RGBColor& c) { return QColor(c.red >> 8, c.green >> 8, c.blue >> 8, 255); }

}  // namespace

namespace {
// The label's number: its text is the label's, written at once; it starts as 0 points.
DimensionController LabelNumber(QLabel* label) {
  return DimensionController([label] { return label->text(); }, [label](const QString& t) { label->setText(t); },
                             [label](const QString& t) { label->setText(t); }, DimensionValue{0, 1});
}
}  // namespace

QXADM_Label::QXADM_Label(QXADM_ItemParent* parent, int kind)
    : QXADM_QMetaObjectProxy(parent, kind), number_(LabelNumber(this)) {}

QXADM_Label::QXADM_Label(QXADM_ItemParent* parent, const char* text, bool translate)
    : QXADM_QMetaObjectProxy(parent, kKindStaticText), number_(LabelNumber(this)) {
  setAlignment((alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
  SetFontKind(0);
  SetText(text, translate, true);
}

void QXADM_Label::FitWidth(int width, bool wrap) {
  if (wrap) {
    setWordWrap(true);
    SetSize(width, heightForWidth(width));
  } else {
    SetWidth(width);
  }
}

void QXADM_Label::SetJustify(int justify) {
  Qt::Alignment a = alignment() & Qt::AlignVertical_Mask;
  if (justify == 0)
    a |= Qt::AlignLeft;
  else if (justify == 1)
    a |= Qt::AlignHCenter;
  else if (justify == 2)
    a |= Qt::AlignRight;
  setAlignment(a);
}

void QXADM_Label::CenterVertically() {
  Qt::Alignment a = alignment() & ~(Qt::AlignTop | Qt::AlignBottom | Qt::AlignBaseline);
  setAlignment(a | Qt::AlignVCenter);
}

void QXADM_Label::CenterAndWrap() {
  setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  setWordWrap(true);
}

void QXADM_Label::SetBuddy(QXADM_Item* item) { setBuddy(item ? item->GetWidget() : nullptr); }

void QXADM_Label::SetTextRGBColour(const QXADM_RGBColor& colour) { SetForeground(this, ToQColor(colour)); }

void QXADM_Label::SetBackgroundRGBColour(const QXADM_RGBColor& colour) {
  QPalette p = palette();
  QPalette::ColorRole role = backgroundRole();
  if (role == QPalette::NoRole) role = QPalette::Window;
  p.setBrush(QPalette::All, role, ToQColor(colour));
  setPalette(p);
  setAutoFillBackground(true);
}

void QXADM_Label::SetTextColourId(int colourId) {
  const QPalette::ColorRole role = ColourRole(colourId, this);
  if (role != QPalette::NoRole) {
    setForegroundRole(role);
    return;
  }
  QColor c;
  ColourValue(colourId, c, this);
  SetForeground(this, c);
}

namespace {
int ModifierBits(Qt::KeyboardModifiers m) { return internal::TrackerModifierBits(m); }
}  // namespace

void QXADM_Label::mousePressEvent(QMouseEvent* e) {
  IADMTracker t = InitTracker(kTrackMouseDown, ModifierBits(e->modifiers()), 0, e->x(), e->y());
  bool handle = false;
  {
    internal::ScopedAppContext context;
    handle = Track(t);
  }
  if (!handle) return;
  CallDialogSlot("OnLabelClicked");
  QLabel::mousePressEvent(e);
}

QXADM_MultiLineLabel::QXADM_MultiLineLabel(QXADM_ItemParent* parent, const char* text)
    : QXADM_QMetaObjectProxy(parent, kKindMultiLineLabel) {
  SetFontKind(0);
  SetText(text, true, true);
  setAlignment((alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
  setFrameShape(QFrame::Box);
  setMargin(2);
  setWordWrap(true);
}

// ------------------------------------------------------------------ picture label

QXADM_PictureLabel::QXADM_PictureLabel(QXADM_ItemParent* parent, int pictureId)
    : QXADM_QMetaObjectProxy(parent, kKindPictureLabel) {
  SetPicture(pictureId);
}

void QXADM_PictureLabel::SetPicture(int id) {
  // A picture label shows the plug-in's own picture of the number (light or dark variant).
  icon_ = GetPluginResourceIcon(id);
  pictureId_ = id;
  const QList<QSize> sizes = icon_.availableSizes(QIcon::Normal, QIcon::Off);
  resize(sizes.isEmpty() ? QSize(0, 0) : sizes.first());
  update();
}

void QXADM_PictureLabel::SetIcon(const QXADM_Icon* icon) {
  icon_ = GetIconQIcon(icon);
  resize(GetIconWidth(icon), GetIconHeight(icon));
  pictureId_ = 0;
  update();
}

void QXADM_PictureLabel::SetCursor(int cursorId) { setCursor(CursorShapeForId(cursorId)); }

void QXADM_PictureLabel::SendToBack() {
  lower();
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QXADM_PictureLabel::DrawPicture() {
  const QList<QSize> sizes = icon_.availableSizes(QIcon::Normal, QIcon::Off);
  if (sizes.isEmpty()) return;
  QPainter painter(this);
  const QPixmap pixmap =
      icon_.pixmap(window()->windowHandle(), sizes.first(), isEnabled() ? QIcon::Normal : QIcon::Disabled, QIcon::Off);
  const qreal ratio = pixmap.devicePixelRatio() > 0 ? pixmap.devicePixelRatio() : 1.0;
  QSizeF logical(pixmap.width() / ratio, pixmap.height() / ratio);
  bool scale = false;
  if (width() < logical.width() || height() < logical.height()) {
    logical *= std::min(height() / logical.height(), width() / logical.width());
    scale = true;
  } else {
    scale = ratio < qApp->devicePixelRatio();
  }
  const int w = static_cast<int>(logical.width());
  const int h = static_cast<int>(logical.height());
  // An icon object's picture is drawn smoothly when scaled; a resource picture as it comes.
  const bool smooth = scale && pictureId_ == 0;
  if (smooth) {
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
  }
  painter.drawPixmap(QRect((width() - w) / 2, (height() - h) / 2, w, h), pixmap);
  if (smooth) painter.restore();
}

bool QXADM_PictureLabel::event(QEvent* e) {
  if (e->type() == QXADMQtManager::ThemeFlipEventType) {
    if (pictureId_ != 0) SetPicture(pictureId_);
    return true;
  }
  return QWidget::event(e);
}

namespace {
int HeldButtonBits(Qt::MouseButtons b) {
  return ((b & Qt::LeftButton) ? 4 : 0) | ((b & Qt::MiddleButton) ? 8 : 0) | ((b & Qt::RightButton) ? 16 : 0);
}
}  // namespace

bool QXADM_PictureLabel::TrackInContext(int action, int modifiers, const QPoint& p) {
  IADMTracker t = InitTracker(action, modifiers, 0, p.x(), p.y());
  internal::ScopedAppContext context;
  return Track(t);
}

void QXADM_PictureLabel::mousePressEvent(QMouseEvent* e) {
  if (TrackInContext(kTrackMouseDown, ModifierBits(e->modifiers()), e->pos())) QWidget::mousePressEvent(e);
}

void QXADM_PictureLabel::mouseMoveEvent(QMouseEvent* e) {
  if (TrackInContext(kTrackDrag, HeldButtonBits(e->buttons()), e->pos())) QWidget::mouseMoveEvent(e);
}

void QXADM_PictureLabel::mouseReleaseEvent(QMouseEvent* e) {
  const int action = e->button() == Qt::LeftButton    ? kTrackMouseUp
                     : e->button() == Qt::RightButton ? kTrackRightUp
                                                      : kTrackMiddleUp;
  if (!TrackInContext(action, ModifierBits(e->modifiers()), e->pos())) return;
  const QPoint p = e->pos();
  // A press dragged off the picture and released outside it does not click.
  if (p.x() >= 0 && p.x() <= width() && p.y() >= 0 && p.y() <= height()) CallDialogSlot("OnPictureLabelClicked");
  QWidget::mouseReleaseEvent(e);
}

void QXADM_PictureLabel::paintEvent(QPaintEvent* event) {
  IADMDrawer::ItemDefaultPainter defaults(
      this, event, [](QWidget* w, QPaintEvent*) { static_cast<QXADM_PictureLabel*>(w)->DrawPicture(); });
  IADMDrawer drawer = CreateDrawerWithBounds(this, event->rect(), &defaults);
  {
    internal::ScopedAppContext context;
    Draw(CopyDrawer(drawer));
  }
  DestroyDrawer(drawer);
}

}  // namespace qQXADM

// ------------------------------------------------------------------ hyperlink label

using namespace qQXADM;

QXADM_HyperlinkLabel::QXADM_HyperlinkLabel(QXADM_ItemParent* parent, const char* text, const char* url, bool translate,
                                           int colourId, bool solidUnderline)
    : QXADM_Label(parent, "", false), url_(url ? url : ""), colourId_(colourId), solidUnderline_(solidUnderline) {
  setOpenExternalLinks(false);
  setAttribute(Qt::WA_MouseTracking);
  setTextFormat(Qt::RichText);
  SetText(text, translate, true);
  connect(this, SIGNAL(linkActivated(const QString&)), this, SLOT(OnLinkActivated(const QString&)));
}

void QXADM_HyperlinkLabel::SetText(const char* text, bool translate, bool resizeToHint) {
  QString style = url_.empty() && !solidUnderline_ ? QStringLiteral("text-underline-style:dotted;") : QString();
  QColor c;
  ColourValue(colourId_ == 254 ? 111 : colourId_, c, this);
  style += QStringLiteral("color:") + c.name() + QLatin1Char(';');
  const char* shown = text ? text : "";
  if (translate) shown = internal::Translate(shown);
  text_ = shown;
  const QString t = QString::fromUtf8(text_.c_str());
  static const QString kA = QStringLiteral("<a style=\""), kB = QStringLiteral("\" href=\".\">"),
                       kC = QStringLiteral("</a>");
  const int p = t.indexOf(QLatin1String("url<"), 0, Qt::CaseInsensitive);
  QString rich;
  if (p < 0) {
    rich = kA + style + kB + t + kC;
  } else {
    const QString rest = t.mid(p + 4);
    const int q = rest.indexOf(QLatin1Char('>'));
    const QString link = q < 0 ? QString() : rest.left(q);
    const QString suffix = q < 0 ? rest : rest.mid(q + 1);
    rich = t.left(p) + kA + style + kB + link + kC + suffix;
  }
  setText(rich);
  if (resizeToHint) {
    resize(sizeHint());
  } else if (heightForWidth(width()) > 0) {
    resize(width(), heightForWidth(width()));
  }
  if (colourId_ != 254) SetTextColourId(colourId_);
  if (testAttribute(Qt::WA_UnderMouse)) {
    QMouseEvent away(QEvent::MouseMove, QPointF(-1, -1), Qt::NoButton, Qt::NoButton, QApplication::keyboardModifiers());
    QLabel::mouseMoveEvent(&away);
    QMouseEvent here(QEvent::MouseMove, QPointF(mapFromGlobal(QCursor::pos())), Qt::NoButton, Qt::NoButton,
                     QApplication::keyboardModifiers());
    QLabel::mouseMoveEvent(&here);
  }
}

void QXADM_HyperlinkLabel::OpenUrl(const char* text) {
  QDesktopServices::openUrl(QUrl(QString::fromLatin1(text ? text : ""), QUrl::TolerantMode));
}

void QXADM_HyperlinkLabel::OnLinkActivated(const QString&) {
  if (url_.empty()) {
    // Nothing may leave a slot that Qt's event handling called.
    try {
      CallDialogSlot("OnHyperlinkClicked");
    } catch (const std::exception&) {
    }
  } else {
    OpenUrl(url_.c_str());
  }
}

bool QXADM_HyperlinkLabel::event(QEvent* e) {
  const bool r = QLabel::event(e);
  if (e->type() == QEvent::ApplicationPaletteChange || e->type() == QEvent::EnabledChange)
    SetText(text_.c_str(), false, false);
  return r;
}

void QXADM_HyperlinkLabel::mousePressEvent(QMouseEvent* e) {
  QLabel::mousePressEvent(e);
  if (cursor().shape() == Qt::PointingHandCursor) e->accept();
}
