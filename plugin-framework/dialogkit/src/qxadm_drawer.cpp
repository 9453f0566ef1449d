// The drawer over a QPainter and the tracker record.
#include "qxadm/qxadm_drawer.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>
#include <QPolygonF>
#include <QStyle>
#include <QStyleOption>
#include <QTextCodec>
#include <QFrame>
#include <cstring>
#include <QVarLengthArray>

#include <algorithm>
#include <utility>

#include "qxadm/qxadm_style.h"

namespace qQXADM {

namespace {

// Kit rectangles exclude their right and bottom edges, while QRect corners are included. {0, 0,
// 10, 5} becomes corners (0, 0) and (9, 4), still 10 by 5.
QRect ToInclusive(const QXADM_Rect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }
// Runs the outline through pixel centres so that a pen of width 1 stays inside the rectangle. {0,
// 0, 10, 5} starts at (0.5, 0.5) and measures 9 by 4, touching columns 0 to 9 and rows 0 to 4.
QRectF ToOutline(const QXADM_Rect& r) {
  return QRectF(r.left + 0.5, r.top + 0.5, r.right - r.left - 1, r.bottom - r.top - 1);
}
// With antialiasing on, a thin line through pixel centres fills one row of pixels instead of
// blurring over two.
QPointF ToHalf(const QXADM_Point& p) { return QPointF(p.x + 0.5, p.y + 0.5); }

// The weights add up to 32, so white gives 255 and the result stays within 0 to 255.
int GreyOf(const QColor& c) { return (11 * c.red() + 16 * c.green() + 5 * c.blue()) / 32; }

// Text in the system code page: UTF-8 here; bytes that are not UTF-8 are read as Latin-1.
QString FromCodePage(const char* text) {
  if (!text) return QString();
  const int n = static_cast<int>(std::strlen(text));
  QTextCodec* codec = QTextCodec::codecForName("UTF-8");
  QTextCodec::ConverterState state;
  const QString s = codec ? codec->toUnicode(text, n, &state) : QString();
  // remainingChars catches text that ends in the middle of a character, which invalidChars alone
  // would not report.
  if (!codec || state.invalidChars > 0 || state.remainingChars > 0) return QString::fromLatin1(text, n);
  return s;
}

QString FromUtf16(const char16_t* text) { return text ? QString::fromUtf16(text) : QString(); }

enum TextHow { kLeft, kRight, kCentred, kWrapped };

}  // namespace

// ------------------------------------------------------------------ default painters

void IADMDrawer::ItemDefaultPainter::paint(QPainter* painter) {
  if (!widget_ || !fn_) return;
  // Only one painter may be active on a widget, and the widget's own painting opens another. The
  // drawer's painter is therefore ended for the call and begun again on the same device. Beginning
  // resets it, so pen, font and clip set earlier are gone and only antialiasing is put back.
  if (painter && painter->isActive()) {
    QPaintDevice* device = painter->device();
    const bool aa = painter->testRenderHint(QPainter::Antialiasing);
    painter->end();
    fn_(widget_, event_);
    painter->begin(device);
    painter->setRenderHint(QPainter::Antialiasing, aa);
  } else {
    fn_(widget_, event_);
  }
}

// The delegate shares the drawer's painter, so nothing has to be closed here. Antialiasing is off
// while the delegate paints, then returns to what it was.
void IADMDrawer::ItemDelegateDefaultPainter::paint(QPainter* painter) {
  if (!painter || !delegate_ || !option_ || !index_) return;
  const bool aa = painter->testRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::Antialiasing, false);
  delegate_->paint(painter, *option_, *index_);
  painter->setRenderHint(QPainter::Antialiasing, aa);
}

// ------------------------------------------------------------------ life

IADMDrawer::~IADMDrawer() { DestroyDrawer(*this); }

// The assignment first destroys what this object holds, so painter_ and colour_ must start out
// null in the class.
IADMDrawer::IADMDrawer(IADMDrawer&& o) noexcept { *this = std::move(o); }

IADMDrawer& IADMDrawer::operator=(IADMDrawer&& o) noexcept {
  if (this == &o) return *this;
  // Releases the old painter and colour before they are overwritten; the test above keeps
  // self-assignment from destroying its own source.
  DestroyDrawer(*this);
  ownsPainter_ = std::exchange(o.ownsPainter_, false);
  widget_ = o.widget_;
  // The source gives up its painter and colour, so its destructor frees neither. The widget and
  // default painter are not owned and are simply copied.
  painter_ = std::exchange(o.painter_, nullptr);
  defaultPainter_ = o.defaultPainter_;
  colour_ = std::exchange(o.colour_, nullptr);
  bounds_ = o.bounds_;
  state_ = o.state_;
  selectedOpposite_ = o.selectedOpposite_;
  return *this;
}

void IADMDrawer::InitFromWidget() {
  state_ = 0;
  selectedOpposite_ = false;
  if (!widget_) return;
  // The palette read below is only final once the style has polished the widget.
  widget_->ensurePolished();
  state_ = widget_->isEnabled() ? 0 : 3;
  const QPalette& p = widget_->palette();
  const int a = GreyOf(p.color(QPalette::Active, QPalette::HighlightedText));
  const int b = GreyOf(p.color(QPalette::Active, QPalette::Base));
  // True when the selected text and the normal background are both dark or both light. With a
  // white base and white highlighted text both greys are 255, so a selected picture is taken from
  // the opposite theme.
  selectedOpposite_ = (a < 128) == (b < 128);
}

// No painter is opened yet; GetPainter does that on first use, so a drawer that never paints costs
// little.
IADMDrawer CreateDrawer(QWidget* widget, IADMDrawer::DefaultPainter* defaultPainter) {
  IADMDrawer d;
  d.ownsPainter_ = true;
  d.widget_ = widget;
  d.defaultPainter_ = defaultPainter;
  d.InitFromWidget();
  return d;
}

IADMDrawer CreateDrawerOnPainter(QWidget* widget, QPainter* painter, const QRect& bounds,
                                 IADMDrawer::DefaultPainter* defaultPainter) {
  IADMDrawer d;
  // A painter passed in is borrowed: the caller keeps it and it has to outlive the drawer. With
  // null, the drawer opens and owns one itself.
  d.ownsPainter_ = painter == nullptr;
  d.widget_ = widget;
  d.painter_ = painter;
  d.defaultPainter_ = defaultPainter;
  d.bounds_ = ToKitRect(bounds);
  d.InitFromWidget();
  return d;
}

IADMDrawer CreateDrawerWithBounds(QWidget* widget, const QRect& bounds, IADMDrawer::DefaultPainter* defaultPainter) {
  IADMDrawer d = CreateDrawer(widget, defaultPainter);
  d.bounds_ = ToKitRect(bounds);
  return d;
}

// The colour is not carried over, so the copy starts from the default that Colour() creates.
IADMDrawer CopyDrawer(const IADMDrawer& s) {
  IADMDrawer d;
  d.ownsPainter_ = s.ownsPainter_;
  d.widget_ = s.widget_;
  // A borrowed painter is shared; an owned one is not: the copy makes its own when needed.
  d.painter_ = s.ownsPainter_ ? nullptr : s.painter_;
  d.defaultPainter_ = s.defaultPainter_;
  d.bounds_ = s.bounds_;
  d.state_ = s.state_;
  d.selectedOpposite_ = s.selectedOpposite_;
  return d;
}

// Can be called again without effect, because both pointers are cleared. This lets code end
// painting early and leave the destructor with nothing to do. A borrowed painter is only
// forgotten, not ended.
void DestroyDrawer(IADMDrawer& d) {
  if (d.ownsPainter_ && d.painter_) {
    if (d.painter_->isActive()) d.painter_->end();
    delete d.painter_;
  }
  d.painter_ = nullptr;
  delete d.colour_;
  d.colour_ = nullptr;
}

// ------------------------------------------------------------------ geometry and state

QPainter* IADMDrawer::GetPainter() {
  // Opens the painter on first use and marks it as owned so that DestroyDrawer deletes it. Without
  // a painter and a widget the result is null, which callers have to test for.
  if (!painter_ && widget_) {
    painter_ = new QPainter(widget_);
    painter_->setRenderHint(QPainter::Antialiasing, true);
    ownsPainter_ = true;
  }
  return painter_;
}

QXADM_Rect IADMDrawer::GetBounds() {
  // A left edge of -9999 means the bounds are not known yet. Once read from the widget they are
  // kept, so this drawer does not notice a later resize.
  if (bounds_.left == -9999) bounds_ = widget_ ? ToKitRect(widget_->rect()) : QXADM_Rect{};
  return bounds_;
}

void IADMDrawer::SetClipRect(const QXADM_Rect& r) {
  // Replaces the earlier clip instead of narrowing it.
  if (QPainter* p = GetPainter()) p->setClipRect(ToInclusive(r), Qt::ReplaceClip);
}

void IADMDrawer::SetStateFromStyle(int s) {
  // Disabled wins over selected, so a selected item that is disabled gets state 3.
  if (!(s & QStyle::State_Enabled))
    state_ = 3;
  else if (s & QStyle::State_Selected)
    state_ = 1;
  else
    state_ = 0;
}

double IADMDrawer::GetPixelRatio() {
  QPainter* p = GetPainter();
  return (p && p->device()) ? static_cast<double>(p->device()->devicePixelRatio()) : 1.0;
}

// Fractions are cut off: at a ratio of 1.5, an edge at 5 becomes 7.
QXADM_Rect IADMDrawer::GetBoundsInPixels() {
  const QXADM_Rect b = GetBounds();
  const double r = GetPixelRatio();
  return {static_cast<int32_t>(b.left * r), static_cast<int32_t>(b.top * r), static_cast<int32_t>(b.right * r),
          static_cast<int32_t>(b.bottom * r)};
}

bool IADMDrawer::IsPaintingOnWidget() const {
  if (!widget_) return false;
  // A painter opened later by GetPainter would be on the widget, so the answer is already yes.
  if (!painter_) return true;
  QPaintDevice* device = painter_->device();
  if (device == widget_) return true;
  // Item views paint on their viewport, which is a different device from the view itself.
  if (auto* view = qobject_cast<QAbstractItemView*>(widget_)) return device == view->viewport();
  return false;
}

void IADMDrawer::Save() {
  QPainter* p = GetPainter();
  if (!p) return;
  // QPainter's saved state knows nothing of the drawer's colour, so the colour is put in the brush
  // first and saved with it. Restore reads it back from there, so the two must be used in pairs.
  p->setBrush(Colour());
  p->save();
}

void IADMDrawer::Restore() {
  QPainter* p = GetPainter();
  if (!p) return;
  p->restore();
  // Must follow the restore, which is what brings back the brush holding the saved colour.
  Colour() = p->brush().color();
}

bool IADMDrawer::GetAntialiasing() {
  QPainter* p = GetPainter();
  return p && p->testRenderHint(QPainter::Antialiasing);
}

void IADMDrawer::SetAntialiasing(bool on) {
  if (QPainter* p = GetPainter()) p->setRenderHint(QPainter::Antialiasing, on);
}

// Mode 1 combines source and destination by exclusive or; any other value returns to normal
// painting.
void IADMDrawer::SetXorMode(int mode) {
  if (QPainter* p = GetPainter())
    p->setCompositionMode(mode == 1 ? QPainter::RasterOp_SourceXorDestination : QPainter::CompositionMode_SourceOver);
}

void IADMDrawer::DefaultDraw() {
  if (defaultPainter_) defaultPainter_->paint(GetPainter());
}

// ------------------------------------------------------------------ colour and font

QColor& IADMDrawer::Colour() {
  // Created on first use as opaque red, and freed by DestroyDrawer.
  if (!colour_) colour_ = new QColor(255, 0, 0, 255);
  return *colour_;
}

QColor IADMDrawer::CurrentColour() { return Colour(); }

// Outlines and text call this before drawing, since the painter's pen may have been replaced since
// the colour was set. The square cap makes lines cover their end pixels.
void IADMDrawer::ApplyPen() {
  if (QPainter* p = GetPainter()) p->setPen(QPen(Colour(), 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
}

void IADMDrawer::SetColourId(int colourId) {
  ColourValue(colourId, Colour(), widget_);
  ApplyPen();
}

void IADMDrawer::SetRGBColour(const QXADM_RGBColor& c) {
  // Channels are 16 bits wide in the kit and 8 in Qt, so the low byte is lost.
  Colour() = QColor(c.red >> 8, c.green >> 8, c.blue >> 8, 255);
  ApplyPen();
}

QXADM_RGBColor IADMDrawer::GetRGBColour() {
  const QColor& c = Colour();
  // Multiplying by 257 repeats the byte, so 255 becomes the full 65535. A channel set as 0x1234 is
  // kept as 0x12 and reads back as 0x1212.
  return {static_cast<uint16_t>(c.red() * 257), static_cast<uint16_t>(c.green() * 257),
          static_cast<uint16_t>(c.blue() * 257)};
}

void IADMDrawer::FadeColour(int amount) {
  QColor& c = Colour();
  // Mixes the colour with a grey whose brightness lies half the range away, with 200 as the full
  // amount. For black and an amount of 100, f is 0.5 and g is 0.25, giving a dark grey of 0.25;
  // white goes to 0.75. Alpha is unchanged.
  const double f = amount / 200.0;
  const double y = 0.299 * c.redF() + 0.587 * c.greenF() + 0.114 * c.blueF();
  const double g = (y < 0.5 ? y + 0.5 : y - 0.5) * f;
  auto mix = [&](double v) { return std::clamp(v * (1.0 - f) + g, 0.0, 1.0); };
  c = QColor::fromRgbF(mix(c.redF()), mix(c.greenF()), mix(c.blueF()), c.alphaF());
  ApplyPen();
}

void IADMDrawer::SetFontId(int fontId) {
  // -1 keeps the current font.
  if (fontId == -1) return;
  QPainter* p = GetPainter();
  if (!p) return;
  QFont f = p->font();
  ApplyFontId(fontId, f);
  p->setFont(f);
}

// The array must have room for six values, which the parameter type does not enforce. Without a
// painter the application's font is measured.
void IADMDrawer::GetFontMetrics(int32_t out[6]) {
  QPainter* p = GetPainter();
  const QFontMetrics m(p ? p->font() : QApplication::font());
  out[0] = m.height();
  out[1] = m.ascent();
  out[2] = m.descent();
  out[3] = m.leading();
  out[4] = m.lineSpacing();
  out[5] = m.maxWidth();
}

// ------------------------------------------------------------------ shapes

void IADMDrawer::DrawLine(const QXADM_Point& a, const QXADM_Point& b) {
  ApplyPen();
  if (QPainter* p = GetPainter()) p->drawLine(ToHalf(a), ToHalf(b));
}

void IADMDrawer::DrawRect(const QXADM_Rect& r) {
  ApplyPen();
  QPainter* p = GetPainter();
  if (!p) return;
  // The brush may still hold a colour from an earlier fill or from Save, and the shape would be
  // filled with it.
  p->setBrush(Qt::NoBrush);
  p->drawRect(ToOutline(r));
}

void IADMDrawer::FillRect(const QXADM_Rect& r) {
  if (QPainter* p = GetPainter()) p->fillRect(ToInclusive(r), Colour());
}

void IADMDrawer::DrawRoundRect(const QXADM_Rect& r, int rx, int ry) {
  ApplyPen();
  QPainter* p = GetPainter();
  if (!p) return;
  p->setBrush(Qt::NoBrush);
  // A vertical radius of 0 means the same as the horizontal one.
  p->drawRoundedRect(ToOutline(r), rx, ry == 0 ? rx : ry, Qt::AbsoluteSize);
}

void IADMDrawer::FillRoundRect(const QXADM_Rect& r, int rx, int ry) {
  QPainter* p = GetPainter();
  if (!p) return;
  const QPen pen = p->pen();
  // Without this the fill would also get a border in the current pen. The pen is put back
  // afterwards for later outlines.
  p->setPen(Qt::NoPen);
  p->setBrush(Colour());
  p->drawRoundedRect(QRectF(ToInclusive(r)).adjusted(0, 0, 1, 1), rx, ry == 0 ? rx : ry, Qt::AbsoluteSize);
  p->setPen(pen);
}

void IADMDrawer::DrawEllipse(const QXADM_Rect& r) {
  ApplyPen();
  QPainter* p = GetPainter();
  if (!p) return;
  p->setBrush(Qt::NoBrush);
  p->drawEllipse(ToOutline(r));
}

void IADMDrawer::FillEllipse(const QXADM_Rect& r) {
  QPainter* p = GetPainter();
  if (!p) return;
  const QPen pen = p->pen();
  p->setPen(Qt::NoPen);
  p->setBrush(Colour());
  p->drawEllipse(QRectF(ToInclusive(r)).adjusted(0, 0, 1, 1));
  p->setPen(pen);
}

void IADMDrawer::DrawPolygon(const QXADM_Point* points, int count) {
  if (!points || count <= 0) return;
  ApplyPen();
  QPainter* p = GetPainter();
  if (!p) return;
  // Up to eight points stay on the stack, which spares small shapes an allocation.
  QVarLengthArray<QPointF, 8> pts(count);
  for (int i = 0; i < count; ++i) pts[i] = ToHalf(points[i]);
  p->setBrush(Qt::NoBrush);
  p->drawPolygon(pts.data(), count, Qt::OddEvenFill);
}

void IADMDrawer::FillPolygon(const QXADM_Point* points, int count) {
  if (!points || count <= 0) return;
  QPainter* p = GetPainter();
  if (!p) return;
  QPolygon poly(count);
  // Fills use the whole-number corners, unlike DrawPolygon, which moves its points to pixel
  // centres.
  for (int i = 0; i < count; ++i) poly.setPoint(i, points[i].x, points[i].y);
  const QPen pen = p->pen();
  p->setPen(Qt::NoPen);
  p->setBrush(Colour());
  p->drawPolygon(poly);
  p->setPen(pen);
}

void IADMDrawer::FillRightArrow(const QXADM_Rect& r) {
  const int w = r.right - r.left;
  // The arrow is at most 6 deep and about twice as high, less when the rectangle is small. In {0,
  // 0, 20, 20}, d is 6, e and m are 11, x is 7 and c is 10, so the points are (7, 4), (7, 16) and
  // (13, 10).
  const int d = std::min(w, 6);
  const int e = 2 * d - 1;
  const int m = std::min(e, r.bottom - r.top);
  const int f = m < e ? ((m | 1) + 1) / 2 : d;
  const int x = r.left + (w - f) / 2;
  const int c = (r.top + r.bottom) / 2;
  const QXADM_Point pts[3] = {{x, c - f}, {x, c + (m | (m < e ? 1 : 0)) - f + 1}, {x + f, c}};
  FillPolygon(pts, 3);
}

void IADMDrawer::FillUpArrow(const QXADM_Rect& r) {
  int e = std::min(r.bottom - r.top, 6);
  int g = std::min(2 * e - 1, r.right - r.left);
  // When the width is the limit, the base is made odd and the height follows from it: a width of 8
  // gives g = 9 and e = 5. In {0, 0, 20, 20} there is no limit, and the points are (4, 13), (16,
  // 13) and (10, 6).
  if (g < 2 * e - 1) {
    g |= 1;
    e = (g + 1) / 2;
  }
  const int x = r.left + (r.right - r.left - g) / 2;
  const int y = (r.top + r.bottom) / 2 + e / 2;
  const QXADM_Point pts[3] = {{x, y}, {x + g + 1, y}, {(r.left + r.right) / 2, y - e - 1}};
  FillPolygon(pts, 3);
}

void IADMDrawer::FillDownArrow(const QXADM_Rect& r) {
  // Works like FillUpArrow with the tip below, but keeps one pixel of width and height free. In
  // {0, 0, 20, 20} the points are (4, 7), (15, 7) and (10, 13).
  int e = std::min(r.bottom - r.top - 1, 6);
  int g = std::min(2 * e - 1, r.right - r.left - 1);
  if (g < 2 * e - 1) {
    g |= 1;
    e = (g + 1) / 2;
  }
  const int x = r.left + (r.right - r.left - g) / 2;
  const int y = (r.top + r.bottom) / 2 - e / 2;
  const QXADM_Point pts[3] = {{x, y}, {x + g, y}, {(r.left + r.right) / 2, y + e}};
  FillPolygon(pts, 3);
}

// ------------------------------------------------------------------ pictures

QXADM_Rect IADMDrawer::GetResourcePictureBounds(int id) {
  // Asked for at ratio 1.0, so its pixels equal logical units. A picture that cannot be found
  // gives an empty rectangle.
  const QPixmap p = GetResourcePixmap(id, 1.0, kThemeCurrent);
  return {0, 0, p.width(), p.height()};
}

QPixmap IADMDrawer::PicturePixmap(int id, int state) {
  // -1 stands for the drawer's own state here and in the picture and icon methods.
  if (state == -1) state = state_;
  const double ratio = GetPixelRatio();
  if (state == 1 && selectedOpposite_) {
    const QPixmap opposite = GetResourcePixmap(id, ratio, kThemeOpposite);
    // If the opposite theme has no such picture, the current one is used and tinted by the style
    // below.
    if (!opposite.isNull()) return opposite;
  }
  QPixmap pixmap = GetResourcePixmap(id, ratio, kThemeCurrent);
  if (pixmap.isNull() || (state != 1 && state != 3)) return pixmap;
  QStyle* style = widget_ ? widget_->style() : QApplication::style();
  QStyleOption option;
  if (widget_) option.initFrom(widget_);
  // The style derives the disabled or selected look from the normal picture, so no separate
  // artwork is needed.
  return style->generatedIconPixmap(state == 3 ? QIcon::Disabled : QIcon::Selected, pixmap, &option);
}

void IADMDrawer::DrawPixmapAt(const QPixmap& p, int x, int y) {
  if (p.isNull()) return;
  if (QPainter* painter = GetPainter()) painter->drawPixmap(QPoint(x, y), p);
}

void IADMDrawer::DrawResourcePicture(int id, const QXADM_Point& p, int state) {
  DrawPixmapAt(PicturePixmap(id, state), p.x, p.y);
}

void IADMDrawer::DrawResourcePictureCentredAt(int id, const QXADM_Point& p, int state) {
  const QPixmap pm = PicturePixmap(id, state);
  const double r = GetPixelRatio();
  // A pixmap's width counts device pixels, while positions are logical. At a ratio of 2, a picture
  // 32 pixels wide takes 16 units and starts 8 to the left of the point.
  DrawPixmapAt(pm, p.x - static_cast<int>(pm.width() / r) / 2, p.y - static_cast<int>(pm.height() / r) / 2);
}

void IADMDrawer::DrawResourcePictureCentredIn(int id, const QXADM_Rect& rect, int state) {
  const QPixmap pm = PicturePixmap(id, state);
  const double r = GetPixelRatio();
  DrawPixmapAt(pm, (rect.left + rect.right - static_cast<int>(pm.width() / r)) / 2,
               (rect.top + rect.bottom - static_cast<int>(pm.height() / r)) / 2);
}

void IADMDrawer::DrawIcon(const QXADM_Icon* icon, const QXADM_Point& p, int state) {
  QPixmap pm = GetIconPixmap(icon, GetPixelRatio(), state == -1 ? state_ : state);
  // Tells Qt that the pixels are already scaled, so the icon is drawn at its logical size.
  pm.setDevicePixelRatio(GetPixelRatio());
  DrawPixmapAt(pm, p.x, p.y);
}

void IADMDrawer::DrawIconCentredIn(const QXADM_Icon* icon, const QXADM_Rect& rect, int state) {
  const double r = GetPixelRatio();
  QPixmap pm = GetIconPixmap(icon, r, state == -1 ? state_ : state);
  pm.setDevicePixelRatio(r);
  DrawPixmapAt(pm, (rect.left + rect.right - static_cast<int>(pm.width() / r)) / 2,
               (rect.top + rect.bottom - static_cast<int>(pm.height() / r)) / 2);
}

void IADMDrawer::DrawRawImage(const uint32_t* pixels, const QXADM_Point& p, int width, int height) {
  if (!pixels || width <= 0 || height <= 0) return;
  // The image refers to the caller's pixels without copying them, so they need to stay valid only
  // during this call. Rows follow each other with no padding, and the top byte of each pixel is
  // ignored.
  const QImage image(reinterpret_cast<const uchar*>(pixels), width, height, width * 4, QImage::Format_RGB32);
  if (QPainter* painter = GetPainter()) painter->drawImage(QPoint(p.x, p.y), image);
}

void IADMDrawer::DrawImageCentredIn(const QXADM_Image* image, const QXADM_Rect& r) {
  if (!image || !image->image || image->image->isNull()) return;
  const QImage& i = *image->image;
  if (QPainter* painter = GetPainter())
    painter->drawImage(QPoint((r.left + r.right - LogicalWidth(i)) / 2, (r.top + r.bottom - LogicalHeight(i)) / 2), i);
}

// ------------------------------------------------------------------ text

void IADMDrawer::DrawTextIn(const QString& text, const QXADM_Rect& r, int how) {
  QPainter* p = GetPainter();
  if (!p) return;
  ApplyPen();
  const QRect box = ToInclusive(r);
  switch (how) {
    case kLeft:
    case kRight: {
      // Left and right text is kept to one line, with an ellipsis where it is too long for the
      // rectangle.
      const QString shown = p->fontMetrics().elidedText(text, Qt::ElideRight, r.right - r.left);
      p->drawText(box, Qt::AlignVCenter | (how == kLeft ? Qt::AlignLeft : Qt::AlignRight), shown);
      break;
    }
    case kCentred:
      // Centred text is neither shortened nor wrapped, so the caller has to provide enough room.
      p->drawText(box, Qt::AlignCenter, text);
      break;
    default:
      p->drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
      break;
  }
}

void IADMDrawer::DrawText(const char* text, const QXADM_Point& pt) {
  QPainter* p = GetPainter();
  if (!p || !text) return;
  ApplyPen();
  // The point is the left end of the text's baseline, not its top left corner.
  p->drawText(QPoint(pt.x, pt.y), QString::fromUtf8(text));
}
void IADMDrawer::DrawTextLeft(const char* t, const QXADM_Rect& r) { DrawTextIn(QString::fromUtf8(t), r, kLeft); }
void IADMDrawer::DrawTextRight(const char* t, const QXADM_Rect& r) { DrawTextIn(QString::fromUtf8(t), r, kRight); }
void IADMDrawer::DrawTextCentred(const char* t, const QXADM_Rect& r) { DrawTextIn(QString::fromUtf8(t), r, kCentred); }
void IADMDrawer::DrawWrappedText(const char* t, const QXADM_Rect& r) { DrawTextIn(QString::fromUtf8(t), r, kWrapped); }

void IADMDrawer::DrawTextA(const char* text, const QXADM_Point& pt) {
  QPainter* p = GetPainter();
  if (!p || !text) return;
  ApplyPen();
  p->drawText(QPoint(pt.x, pt.y), FromCodePage(text));
}
// The variants ending in A differ from the plain ones only in falling back to Latin-1 when the
// bytes are not UTF-8.
void IADMDrawer::DrawTextLeftA(const char* t, const QXADM_Rect& r) { DrawTextIn(FromCodePage(t), r, kLeft); }
void IADMDrawer::DrawTextRightA(const char* t, const QXADM_Rect& r) { DrawTextIn(FromCodePage(t), r, kRight); }
void IADMDrawer::DrawTextCentredA(const char* t, const QXADM_Rect& r) { DrawTextIn(FromCodePage(t), r, kCentred); }

// Takes UTF-16 text, which has to end with a zero.
void IADMDrawer::DrawTextW(const char16_t* text, const QXADM_Point& pt) {
  QPainter* p = GetPainter();
  if (!p || !text) return;
  ApplyPen();
  p->drawText(QPoint(pt.x, pt.y), FromUtf16(text));
}
void IADMDrawer::DrawTextLeftW(const char16_t* t, const QXADM_Rect& r) { DrawTextIn(FromUtf16(t), r, kLeft); }
void IADMDrawer::DrawTextRightW(const char16_t* t, const QXADM_Rect& r) { DrawTextIn(FromUtf16(t), r, kRight); }
void IADMDrawer::DrawTextCentredW(const char16_t* t, const QXADM_Rect& r) { DrawTextIn(FromUtf16(t), r, kCentred); }

namespace {
int WidthOf(QPainter* p, const QString& s) {
  const QRect b = QFontMetrics(p ? p->font() : QApplication::font()).boundingRect(s);
  // This is the width of the painted area, not the distance to where following text would start.
  // The + 1 is needed because QRect's right edge is inclusive.
  return b.right() - b.left() + 1;
}
}  // namespace

int IADMDrawer::GetTextWidth(const char* text) { return WidthOf(GetPainter(), QString::fromUtf8(text ? text : "")); }
int IADMDrawer::GetTextWidthA(const char* text) { return WidthOf(GetPainter(), FromCodePage(text)); }
int IADMDrawer::GetTextWidthW(const char16_t* text) { return WidthOf(GetPainter(), FromUtf16(text)); }
int IADMDrawer::GetTextHeight(const char16_t* text) {
  QPainter* p = GetPainter();
  const QRect b = QFontMetrics(p ? p->font() : QApplication::font()).boundingRect(FromUtf16(text));
  return b.bottom() - b.top() + 1;
}

// ------------------------------------------------------------------ frames

void IADMDrawer::DrawFrame(int kind, const QXADM_Rect& r) {
  // Kinds 0 to 8 are frames and lines, 9 and 10 are tree branch marks, closed and open, and 11 and
  // 12 are check boxes, off and on. The test also guards the nine-entry tables below.
  if (kind < 0 || kind > 12) return;
  QPainter* p = GetPainter();
  if (!p) return;
  QStyle* style = widget_ ? widget_->style() : QApplication::style();
  const bool aa = p->testRenderHint(QPainter::Antialiasing);
  // Styles draw their primitives on whole pixels, so smoothing is off for the call and restored at
  // the end.
  p->setRenderHint(QPainter::Antialiasing, false);
  if (kind == 9 || kind == 10) {
    QStyleOption o;
    if (widget_) o.initFrom(widget_);
    o.rect = ToInclusive(r).adjusted(0, 0, -5, 0);
    o.state |= QStyle::State_Children | QStyle::State_Item;
    if (kind == 10) o.state |= QStyle::State_Open;
    // The branch mark is never drawn as selected, whatever the drawer's state; only the disabled
    // state is passed on.
    o.state &= ~QStyle::State_Selected;
    if (state_ == 3) o.state &= ~QStyle::State_Enabled;
    style->drawPrimitive(QStyle::PE_IndicatorBranch, &o, p, widget_);
  } else if (kind == 11 || kind == 12) {
    QStyleOptionViewItem o;
    if (widget_) o.initFrom(widget_);
    const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget_);
    const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, widget_);
    const int cx = (r.left + r.right - 1) / 2, cy = (r.top + r.bottom - 1) / 2;
    // The box has the style's own indicator size and is centred in the rectangle, however large
    // that is.
    o.rect = QRect(cx - w / 2, cy - h / 2, w, h);
    // initFrom copies the focus and hover state of the whole widget, which would otherwise show on
    // every box drawn in it.
    o.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    o.state |= QStyle::State_Children | QStyle::State_Item | (kind == 12 ? QStyle::State_On : QStyle::State_Off);
    if (state_ == 3) o.state &= ~QStyle::State_Enabled;
    if (state_ == 1)
      o.state |= QStyle::State_Selected;
    else
      o.state &= ~QStyle::State_Selected;
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &o, p, widget_);
  } else {
    // This table and the next are both indexed by kind and must stay in step. Kind 4, for example,
    // is a raised Panel, and kind 2 a Box with neither relief.
    static constexpr QFrame::Shape kShapes[9] = {QFrame::WinPanel, QFrame::WinPanel, QFrame::Box,
                                                 QFrame::Panel,    QFrame::Panel,    QFrame::HLine,
                                                 QFrame::HLine,    QFrame::VLine,    QFrame::VLine};
    static constexpr int kStates[9] = {QStyle::State_Sunken, QStyle::State_Raised, 0,
                                       QStyle::State_Sunken, QStyle::State_Raised, QStyle::State_Sunken,
                                       QStyle::State_Raised, QStyle::State_Sunken, QStyle::State_Raised};
    QStyleOptionFrame o;
    if (widget_) o.initFrom(widget_);
    // A widget that cannot be reached with the Tab key shows no focus look on its frame.
    if (widget_ && !(widget_->focusPolicy() & Qt::TabFocus)) o.state &= ~QStyle::State_HasFocus;
    o.rect = ToInclusive(r);
    o.lineWidth = 1;
    o.midLineWidth = 0;
    o.frameShape = kShapes[kind];
    o.state |= QStyle::StateFlag(kStates[kind]);
    style->drawControl(QStyle::CE_ShapedFrame, &o, p, widget_);
  }
  p->setRenderHint(QPainter::Antialiasing, aa);
}

// ------------------------------------------------------------------ tracker

IADMTracker InitTracker(int action, int modifiers, int key, int x, int y) {
  IADMTracker t;
  t.action = action;
  t.modifiers = modifiers;
  t.key = key;
  t.x = x;
  t.y = y;
  t.handled = 0;
  return t;
}

// The position is left as it was; only the action, modifiers, key and handled fields are reset.
void ClearTracker(IADMTracker& t) {
  t.action = kTrackNone;
  t.modifiers = 0;
  t.key = 0;
  t.handled = 0;
}

}  // namespace qQXADM

namespace qQXADM {

void QXADM_Item::Draw(IADMDrawer drawer) {
  drawer.DefaultDraw();
  // Ends an owned painter before returning. The parameter's destructor runs the same function
  // again and finds nothing left to free.
  DestroyDrawer(drawer);
}
// The base lets the widget's own Qt handling run.
bool QXADM_Item::Track(IADMTracker&) { return true; }

}  // namespace qQXADM
