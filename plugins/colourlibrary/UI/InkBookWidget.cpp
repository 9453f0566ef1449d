/*
 * Shows an ink book as a scrolling grid of swatches with their names and lets the user pick one.
 * Pages lie side by side, each with its title on top, and painting, hit testing and scrolling to a
 * selection all use the same content coordinates, shifted by the scroll bar values. Titles and
 * cells are fetched when first needed and kept until another book is set. A change of selection is
 * announced by a signal, whether it came from a click, a call or a change of book.
 */
#include "InkBookWidget.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>

#include "SharedIcons.h"
#include "CMYKColorWidget.h"

namespace HuemillQt {

// Unavailable services are stored as null, so the other methods only test the pointer.
// Availability is checked this once.
InkBookWidget::InkBookWidget(QWidget* parent, int book, HuemillInterface* services)
    : QWidget(parent), services_(services && services->IsAvailable() ? services : nullptr) {
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
  hbar_ = new QScrollBar(Qt::Horizontal, this);
  hbar_->setSingleStep(kCellWidth + kHSpacing);
  hbar_->setMinimum(0);
  vbar_ = new QScrollBar(Qt::Vertical, this);
  vbar_->setMinimum(0);
  // Both scroll bars have to exist by now, because setting the book also places them.
  SetInkBook(book);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setMinimumSize(150, 150);
  // Nothing is moved on scrolling: the offsets are read from the bars at paint time, so a repaint
  // is enough.
  connect(hbar_, &QScrollBar::valueChanged, this, [this] { update(); });
  connect(vbar_, &QScrollBar::valueChanged, this, [this] { update(); });
}

// The distance from one row to the next includes a line of text for the name under the swatch, so
// it depends on the widget's font.
int InkBookWidget::PitchY() const { return kCellHeight + kVSpacing + fontMetrics().height(); }

void InkBookWidget::SetInkBook(int book) {
  // The signal goes out while the old book is still set; a listener already finds the selection
  // empty.
  if (selection_) {
    selection_.reset();
    emit SelectionChanged();
  }
  book_ = book;
  // Without services or with a negative book all counts become 0, which painting and hit testing
  // take as an empty grid.
  const bool known = services_ && book >= 0;
  rows_ = known ? std::max(0, services_->GetInkBookRowCount(book)) : 0;
  columns_ = known ? std::max(0, services_->GetInkBookColumnCount(book)) : 0;
  pages_ = known ? std::max(0, services_->GetInkBookPageCount(book)) : 0;
  // The cache keys hold no book number, so entries of the old book would otherwise appear in the
  // new one.
  titles_.clear();
  cells_.clear();
  PlaceScrollBars();
  update();
}

QSize InkBookWidget::sizeHint() const {
  QSize s(150, 150);
  if (book_ >= 0) {
    const int fh = fontMetrics().height();
    // One spacing is taken off in each direction because no gap follows the last column or row.
    s = QSize(PitchX() * columns_ * pages_ + 2 * kMargin + 2 - kHSpacing,
              fh + PitchY() * rows_ + 2 * kMargin + kTitleExtra - kVSpacing + 2);
  }
  return s + QSize(vbar_->sizeHint().width(), hbar_->sizeHint().height());
}

void InkBookWidget::PlaceScrollBars() {
  const QSize hint = sizeHint();
  const int w = width(), h = height(), vw = vbar_->sizeHint().width(), hh = hbar_->sizeHint().height();
  // The hint already includes the thickness of both bars, so showing one bar cannot make the
  // content too large for the other direction.
  const bool showH = w < hint.width(), showV = h < hint.height();
  hbar_->setVisible(showH);
  vbar_->setVisible(showV);
  // Leaves the corner free when both bars show: at a width of 300 and a vertical bar of 15, this
  // one is 283 long, else 298.
  hbar_->setGeometry(1, h - 1 - hh, std::max(0, w - 2 - (showV ? vw : 0)), hh);
  vbar_->setGeometry(w - 1 - vw, 1, vw, std::max(0, h - 2 - (showH ? hh : 0)));
  hbar_->setPageStep(w);
  vbar_->setPageStep(h);
  // The range is what does not fit: a hint of 1000 in a width of 300 scrolls from 0 to 700.
  hbar_->setMaximum(std::max(0, hint.width() - w));
  vbar_->setMaximum(std::max(0, hint.height() - h));
}

QString InkBookWidget::GetPageTitle(int page) const {
  auto it = titles_.find(page);
  if (it != titles_.end()) return it->second;
  QString t = Translate("INKBOOKLIST/PAGE __NUMBER__");
  // Pages count from 0 inside and from 1 in the title.
  t.replace(QStringLiteral("__NUMBER__"), QString::number(page + 1));
  return titles_[page] = t;
}

const InkBookWidget::Cell& InkBookWidget::GetCell(int page, int column, int row) const {
  // Numbers the cells down each column, then across columns and pages. With 7 rows and 3 columns,
  // page 1, column 2, row 4 gives 4 + (2 + 3) * 7 = 39. The key is unique only while row and
  // column stay within their counts.
  const int index = row + (column + page * columns_) * rows_;
  auto it = cells_.find(index);
  if (it != cells_.end()) return it->second;
  Cell c;
  c.handle = InkHandle{book_, page, column, row};
  if (services_) {
    const InkColorRecord r = services_->GetInkColorRecord(c.handle);
    // Without a valid RGB value the colour stays unset, and painting draws a gray outline.
    // Components are clamped to 0 to 1 first, so they land in the 0 to 255 QColor accepts; 0.5
    // becomes 127.
    if (r.rgbValid)
      c.colour = QColor(int(std::clamp(r.rgb[0], 0.0, 1.0) * 255), int(std::clamp(r.rgb[1], 0.0, 1.0) * 255),
                        int(std::clamp(r.rgb[2], 0.0, 1.0) * 255));
    // The shortened name is what gets cached; the tool tip asks the services for the full one.
    c.name =
        fontMetrics().elidedText(QString::fromStdString(services_->GetInkName(c.handle)), Qt::ElideRight, kCellWidth);
  }
  return cells_[index] = c;
}

// The swatch's place in the widget, with scrolling taken off. The formula repeats the one in
// paintEvent, where the painter's translation does the shift, so the two have to change together.
QRect InkBookWidget::SwatchRect(int page, int column, int row) const {
  const int ox = kMargin + 1 - hbar_->value(), oy = kMargin + 1 - vbar_->value();
  return QRect(ox + (column + page * columns_) * PitchX(), oy + row * PitchY() + kTitleExtra + fontMetrics().height(),
               kCellWidth, kCellHeight);
}

void InkBookWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The frame is black in the host's dark theme, light gray in the light one (and without the
  // shared icon provider, which knows the theme).
  const IconsInterface* icons = GetSharedIcons();
  p.setPen(QColor(icons && icons->IsDarkMode() ? "black" : "lightgray"));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  const int w = width() - 2 - (vbar_->isVisible() ? vbar_->width() : 0);
  const int h = height() - 2 - (hbar_->isVisible() ? hbar_->height() : 0);
  // Set before the translation, so it is in widget coordinates and keeps scrolled content off the
  // frame and the bars.
  p.setClipRect(1, 1, std::max(0, w), std::max(0, h));
  // Also protects the divisions by the page width below from a zero column count.
  if (columns_ == 0 || pages_ == 0 || rows_ == 0) return;
  p.setPen(QColor("black"));
  p.translate(kMargin + 1 - hbar_->value(), kMargin + 1 - vbar_->value());
  const QFontMetrics m = fontMetrics();
  const int pageWidth = columns_ * PitchX();
  const int first = hbar_->value() / pageWidth;
  // The extra page covers one that is cut at both ends of the view. With pages 200 wide, a view of
  // 500 and a scroll value of 390, first is 1 and last is 4, which holds the right edge at 890.
  // Cells of pages outside this range are not fetched.
  const int last = std::min(pages_ - 1, first + width() / pageWidth + 1);
  for (int page = first; page <= last; ++page) {
    p.setPen(QColor("black"));
    p.drawText(page * pageWidth, m.ascent() + 1, GetPageTitle(page));
    for (int c = 0; c < columns_; ++c)
      for (int r = 0; r < rows_; ++r) {
        const Cell& cell = GetCell(page, c, r);
        const QRect swatch((c + page * columns_) * PitchX(), r * PitchY() + kTitleExtra + m.height(), kCellWidth,
                           kCellHeight);
        if (cell.colour) {
          p.fillRect(swatch, *cell.colour);
          p.setPen(QColor("black"));
          p.drawText(swatch.left(), swatch.top() + kCellHeight + m.ascent(), cell.name);
        } else {
          p.setPen(QPen(QColor("gray"), 2));
          p.setBrush(Qt::NoBrush);
          p.drawRect(swatch);
        }
        // Drawn after the fill, so the frame lies on top of the swatch.
        if (selection_ && *selection_ == cell.handle) {
          p.setPen(QPen(QColor("black"), 2));
          p.setBrush(Qt::NoBrush);
          p.drawRect(swatch);
        }
      }
  }
}

void InkBookWidget::resizeEvent(QResizeEvent*) { PlaceScrollBars(); }

std::optional<InkHandle> InkBookWidget::HitTest(const QPoint& point) const {
  if (columns_ == 0 || pages_ == 0 || rows_ == 0) return std::nullopt;
  const int fh = fontMetrics().height();
  const int y = vbar_->value() + point.y() - kMargin - 1, x = hbar_->value() + point.x() - kMargin - 1;
  const int top = fh + kTitleExtra;
  if (y < top || y > top + PitchY() * rows_ || x < 0 || x > kCellWidth + PitchX() * (columns_ * pages_ - 1))
    return std::nullopt;
  // With 3 columns and a pitch of 50, x 260 lies on page 260 / 150 = 1, in column 110 / 50 = 2.
  const int page = x / (columns_ * PitchX());
  const int column = (x % (columns_ * PitchX())) / PitchX();
  // Beyond the swatch's right edge lies the gap to the next column, which is no hit.
  if (x > PitchX() * (column + 1 + columns_ * page) - kHSpacing) return std::nullopt;
  const int row = (y - top) / PitchY();
  // A point exactly on the lower limit passes the range test above but divides to rows_, one past
  // the last row.
  if (row >= rows_ || y > kVSpacing + PitchY() * (row + 1) + fh) return std::nullopt;
  return InkHandle{book_, page, column, row};
}

void InkBookWidget::SelectInk(const InkHandle& ink) {
  // Choosing the selected ink again neither scrolls nor emits the signal.
  if (selection_ && *selection_ == ink) return;
  selection_ = ink;
  const int w = width(), h = height(), vw = vbar_->sizeHint().width(), hh = hbar_->sizeHint().height();
  const int fh = fontMetrics().height();
  const int x0 = (ink.page * columns_ + ink.column) * PitchX();
  int hv = hbar_->value();
  // Scrolls only if the swatch is not fully in view. With a width of 300, a bar of 15 and a swatch
  // ending at 560, a value of 0 becomes 295, which shows up to 580. The left edge is tested
  // second, so it wins in a view narrower than a swatch.
  if (hv + w - vw < x0 + kCellWidth) hv = x0 + kCellWidth - w + 2 * vw + 5;
  if (x0 < hv) hv = x0 - 5;
  hbar_->setValue(std::clamp(hv, 0, hbar_->maximum()));
  // The lower end includes the name's line, so the name scrolls into view with the swatch.
  const int y0 = ink.row * PitchY() + kTitleExtra + fh, y1 = y0 + kCellHeight + fh;
  int vv = vbar_->value();
  if (vv + h - hh < y1) vv = y1 - h + 2 * hh + 5;
  if (y0 < vv) vv = y0 - 5;
  vbar_->setValue(std::clamp(vv, 0, vbar_->maximum()));
  // The bars repaint only when their value changes, and a swatch already in view still needs its
  // frame drawn.
  update();
  emit SelectionChanged();
}

void InkBookWidget::mousePressEvent(QMouseEvent* e) {
  e->accept();
  // A click in a gap or outside the grid leaves the selection as it is.
  if (const auto hit = HitTest(e->pos())) SelectInk(*hit);
}

void InkBookWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  e->accept();
  // Selects nothing itself, since the first press of the double click has already done so.
  if (HitTest(e->pos())) emit InkDoubleClicked();
}

void InkBookWidget::wheelEvent(QWheelEvent* e) {
  const bool horizontal = e->angleDelta().x() != 0 && e->angleDelta().y() == 0;
  QScrollBar* bar = horizontal ? hbar_ : vbar_;
  const int delta = horizontal ? e->angleDelta().x() : e->angleDelta().y();
  // A bar that is hidden or already at its end passes the event on, so a surrounding view can
  // scroll instead.
  if (!bar->isVisible() || (delta > 0 && bar->value() == 0) || (delta < 0 && bar->value() == bar->maximum())) {
    e->ignore();
    return;
  }
  const int step = std::max(1, bar->singleStep());
  // A delta of 120 moves by one single step: with a step of 60, a value of 100 goes to 40. A
  // positive delta scrolls back, hence the minus.
  bar->setValue(std::clamp(bar->value() - delta * step / 120, 0, bar->maximum()));
  e->accept();
}

bool InkBookWidget::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    const auto hit = HitTest(help->pos());
    if (hit && services_)
      QToolTip::showText(help->globalPos(), QString::fromStdString(services_->GetInkName(*hit)), this);
    else
      QToolTip::hideText();
    // True marks the event as handled, also when the pointer is over no swatch and the tip is
    // hidden.
    return true;
  }
  return QWidget::event(e);
}

}  // namespace HuemillQt
