// Painting of the host-look style: the shared building blocks, primitives, controls and
// complex controls, all in the colours of the host-look scheme.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>

#include <algorithm>

#include "HostColorScheme.h"
#include "Internal.h"
#include "QDVAStyle.h"
#include "QXADMQtManager/QtManager.h"

// Qt 5.15 marks some metric and element names deprecated, but its widgets still ask for them,
// so the style keeps answering them.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace QXADMQtManager {

namespace {

// Antialiasing on for one drawing (off while the debugging option asks so), restored after.
class AntialiasGuard {
 public:
  // The old hint is read in the initialiser list, before the body overwrites it, so a guard opened
  // inside another one puts back exactly what it found.
  explicit AntialiasGuard(QPainter* p) : m_p(p), m_was(p->testRenderHint(QPainter::Antialiasing)) {
    p->setRenderHint(QPainter::Antialiasing, !detail::DebugNoAntialiasing());
  }
  // Runs on early returns as well. Where a case calls restore() while its guard is still in scope,
  // this runs afterwards and sets the value the restored state already holds, so the two do not
  // conflict. The painter must still be alive at that point.
  ~AntialiasGuard() { m_p->setRenderHint(QPainter::Antialiasing, m_was); }
  // A copy would reset the hint a second time, at the end of its own scope, so copying is ruled
  // out.
  AntialiasGuard(const AntialiasGuard&) = delete;
  AntialiasGuard& operator=(const AntialiasGuard&) = delete;

 private:
  // Borrowed from the caller; the guard never deletes it.
  QPainter* m_p;
  bool m_was;
};

bool Enabled(const QStyleOption* o) { return (o->state & QStyle::State_Enabled) != 0; }

QColor FrameColour(const QStyleOption* o) { return Enabled(o) ? Scheme().FrameEnabled : Scheme().FrameDisabled; }

// Enabled parts use the colour as given; disabled ones use a mix with the scheme background at
// factor 0.25, so marks and etched lines fade together with the frame.
QColor Variant(const QColor& c, const QStyleOption* o) { return Enabled(o) ? c : Mix(Scheme().Background, c, 0.25); }

// Takes a brush so that gradients can be stroked as well as plain colours. The miter join keeps
// the corners of one-pixel rectangles square; Qt's default bevel join would chip them once
// antialiasing is on.
QPen Pen(const QBrush& brush, qreal width = 1) {
  return QPen(brush, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
}

// Moves all four edges inwards by d. With a one-pixel pen, d should end in .5 so that the line
// covers whole pixels: a 20-pixel-wide rectangle at 0 with d = 0.5 gives edges at 0.5 and 19.5,
// which fill columns 0 and 19 exactly. With d = 1.5 the line falls on columns 1 and 18, directly
// inside the first.
QRectF Inset(const QRect& r, qreal d) { return QRectF(r.x() + d, r.y() + d, r.width() - 2 * d, r.height() - 2 * d); }

// Picks the index into ButtonFill and ButtonBorder, testing disabled first so that it wins over
// the other states. With toggleAware, a checked item gives 3, or 2 under the mouse, and a pressed
// one gives 2. Without it State_On is ignored and pressed gives 3, which suits check boxes and
// radio buttons: they show their checked state by a mark and not by the fill.
int StateIndex(QStyle::State s, bool toggleAware) {
  if ((s & QStyle::State_Enabled) == 0) return 4;
  if (toggleAware && (s & QStyle::State_On) != 0) {
    return (s & QStyle::State_MouseOver) != 0 ? 2 : 3;
  }
  if ((s & QStyle::State_Sunken) == 0) {
    return (s & QStyle::State_MouseOver) != 0 ? 1 : 0;
  }
  return toggleAware ? 2 : 3;
}

// Draws one line on the outermost pixels of r. It leaves its pen and brush on the painter, so a
// caller that needs the old ones has to save the painter first.
void SingleFrame(QPainter* p, const QRect& r, const QStyleOption* o) {
  AntialiasGuard aa(p);
  p->setBrush(Qt::NoBrush);
  p->setPen(Pen(FrameColour(o)));
  p->drawRect(Inset(r, 0.5));
}

// Draws a two-pixel border: the frame line on the second pixel, then a ring on the outermost one.
// Content must start at least two pixels inside r to stay clear of it. The ring colour carries the
// state, with focus winning over default button, and default button over the plain ring, whose
// shade depends on boxed.
void FieldFrame(QPainter* p, const QRect& r, const QStyleOption* o, bool boxed) {
  AntialiasGuard aa(p);
  const HostColorScheme& s = Scheme();
  p->setBrush(Qt::NoBrush);
  p->setPen(Pen(FrameColour(o)));
  p->drawRect(Inset(r, 1.5));
  bool isDefault = false;
  if (const auto* b = qstyleoption_cast<const QStyleOptionButton*>(o)) {
    isDefault = (b->features & QStyleOptionButton::DefaultButton) != 0;
  }
  // The default mark can also come from a dynamic property on the styled object, which works for
  // options that are not button options. A missing property reads as false.
  if (o->styleObject != nullptr && o->styleObject->property("_qxadm_isdefault").toBool()) {
    isDefault = true;
  }
  if ((o->state & QStyle::State_HasFocus) != 0) {
    p->setPen(Pen(s.Focus));
  } else if (isDefault) {
    // Using the frame colour for the ring too makes the border of a default button look two pixels
    // thick.
    p->setPen(Pen(FrameColour(o)));
  } else {
    p->setPen(Pen(QBrush(boxed ? s.FrameRing : s.FieldShade)));
  }
  p->drawRect(Inset(r, 0.5));
}

// Builds a button from the inside out: the fill starts at the third pixel, the inner border lies
// on that same pixel, and FieldFrame adds the two outer lines. The check box variant makes
// StateIndex ignore State_On, so ticking a box does not change its fill.
void ButtonPanel(QPainter* p, const QRect& r, const QStyleOption* o, bool checkBoxVariant) {
  const HostColorScheme& s = Scheme();
  // The flag is inverted: ordinary buttons are toggle-aware, check boxes are not.
  const int index = StateIndex(o->state, !checkBoxVariant);
  {
    AntialiasGuard aa(p);
    if (checkBoxVariant && index == 4) {
      // QRect corners are inclusive, so left + 1 to right - 1 drops one column per side, while top
      // + 2 to bottom - 2 drops two rows.
      p->fillRect(QRect(QPoint(r.left() + 1, r.top() + 2), QPoint(r.right() - 1, r.bottom() - 2)),
                  QBrush(s.ButtonFill[4]));
      p->setBrush(Qt::NoBrush);
      p->setPen(Pen(Mix(s.Background, s.FrameDisabled, 0.25)));
      p->drawRect(QRectF(r.x() + 1.5, r.y() + 2, r.width() - 3, r.height() - 4));
    } else {
      p->fillRect(QRect(QPoint(r.left() + 2, r.top() + 2), QPoint(r.right() - 2, r.bottom() - 2)),
                  QBrush(s.ButtonFill[index]));
      p->setBrush(Qt::NoBrush);
      p->setPen(Pen(QBrush(s.ButtonBorder[index])));
      p->drawRect(Inset(r, 2.5));
    }
  }
  // Drawn last, outside the guard's block, because FieldFrame opens a guard of its own. It also
  // adds the focus or default ring, so callers need no separate focus rectangle.
  FieldFrame(p, r, o, false);
}

// A panel with a single outline and no inner border, for small parts such as spin box steps, where
// the three lines of ButtonPanel would leave little room for the arrow.
void FlatPanel(QPainter* p, const QRect& r, const QStyleOption* o) {
  p->fillRect(r, QBrush(Scheme().ButtonFill[StateIndex(o->state, true)]));
  SingleFrame(p, r, o);
}

enum class Arrow { Up, Down, Left, Right };

// Fills a triangle that spans the whole box b, so the caller decides size and proportions. The
// colour group is chosen from the option's state and not from the palette's current group, so a
// copied option with State_Enabled cleared is enough to grey the arrow.
void TriangleArrow(QPainter* p, const QRectF& b, Arrow dir, QPalette::ColorRole role, const QStyleOption* o,
                   bool emboss = true) {
  AntialiasGuard aa(p);
  const qreal x = b.x(), y = b.y(), w = b.width(), h = b.height();
  QPolygonF tri;
  switch (dir) {
    case Arrow::Up:
      tri << QPointF(x + w / 2, y) << QPointF(x + w, y + h) << QPointF(x, y + h);
      break;
    case Arrow::Down:
      tri << QPointF(x + w / 2, y + h) << QPointF(x, y) << QPointF(x + w, y);
      break;
    case Arrow::Left:
      tri << QPointF(x, y + h / 2) << QPointF(x + w, y) << QPointF(x + w, y + h);
      break;
    case Arrow::Right:
      tri << QPointF(x + w, y + h / 2) << QPointF(x, y + h) << QPointF(x, y);
      break;
  }
  p->setPen(Qt::NoPen);
  // The emboss copy goes under the arrow, one pixel up in the dark scheme and one pixel down in
  // the light one, matching the text in drawItemText. It is left out for disabled arrows and for
  // roles such as HighlightedText.
  if (emboss && role == QPalette::ButtonText && Enabled(o)) {
    p->setBrush(Scheme().Emboss);
    p->drawPolygon(tri.translated(0, Scheme().DarkFlag ? -1 : 1));
  }
  p->setBrush(o->palette.brush(Enabled(o) ? QPalette::Active : QPalette::Disabled, role));
  p->drawPolygon(tri);
}

// Chooses the widest ready-made size that fits the bound in both directions; on equal widths the
// first one listed stays. If none fits, for example sizes 16 and 24 with a bound of 13, the icon
// is asked for the bound itself.
QPixmap IconPixmap(const QIcon& icon, const QSize& bound, const QStyleOption* o) {
  const QIcon::Mode mode = Enabled(o) ? QIcon::Normal : QIcon::Disabled;
  QSize best;
  for (const QSize& s : icon.availableSizes(mode)) {
    if (s.width() <= bound.width() && s.height() <= bound.height() && (!best.isValid() || s.width() > best.width())) {
      best = s;
    }
  }
  return icon.pixmap(best.isValid() ? best : bound, mode);
}

}  // namespace

// The style's text goes through here, and the role decides the treatment: ButtonText is embossed
// and never elided, other roles are elided when too wide and drawn flat. Passing a different role
// therefore changes more than the colour.
void QDVAStyle::drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& pal, bool enabled,
                             const QString& text, QPalette::ColorRole textRole) const {
  QString shown = text;
  // Wrapped text is skipped because it can grow downwards. The empty check also protects
  // text.back() below, which needs at least one character.
  if ((flags & (Qt::TextWordWrap | Qt::TextWrapAnywhere)) == 0 && textRole != QPalette::ButtonText && !text.isEmpty()) {
    const QFontMetrics fm = painter->fontMetrics();
    const QRect bounds = fm.boundingRect(rect, flags, text);
    const QSize single = fm.size(flags | Qt::TextSingleLine, text);
    // Text counts as fitting in three cases: its box is narrow enough, it has several lines (the
    // single-line height is smaller than the measured one), or only the blank space after the last
    // glyph sticks out. A box of 101 pixels with a right bearing of 1 thus still fits a 100-pixel
    // rectangle and gets no ellipsis.
    const bool fits = bounds.width() <= rect.width() || single.height() < bounds.height() ||
                      rect.width() >= bounds.width() - fm.rightBearing(text.back());
    if (!fits) {
      shown = fm.elidedText(text, Qt::ElideRight, rect.width());
    }
  }
  const HostColorScheme& s = Scheme();
  // The shifted copy must come first so that the real text covers it. It is drawn through
  // QStyle::drawItemText and not through this override, which would emboss the copy again.
  if (textRole == QPalette::ButtonText && s.Initialised) {
    QPalette emboss = pal;
    emboss.setColor(QPalette::ButtonText, enabled ? s.Emboss : Mix(s.Background, s.Emboss, 0.25));
    QStyle::drawItemText(painter, rect.translated(0, s.DarkFlag ? -1 : 1), flags, emboss, enabled, shown, textRole);
  }
  QStyle::drawItemText(painter, rect, flags, pal, enabled, shown, textRole);
}

// Only the disabled look is generated here; other modes return the pixmap unchanged. Disabled
// icons become grey and keep a quarter of their opacity.
QPixmap QDVAStyle::generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap, const QStyleOption*) const {
  if (mode != QIcon::Disabled) {
    return pixmap;
  }
  // ARGB32 stores colours that are not multiplied by alpha, so the loop can change grey and alpha
  // independently. A premultiplied format would need the colour scaled down along with the alpha.
  QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Integer luminance with weights 11, 16 and 5, which add up to 32, so white stays 255. Pure
      // red gives 11 * 255 / 32 = 87. The shift by 2 below turns an alpha of 255 into 63.
      const int g = (11 * qRed(line[x]) + 16 * qGreen(line[x]) + 5 * qBlue(line[x])) / 32;
      line[x] = qRgba(g, g, g, qAlpha(line[x]) >> 2);
    }
  }
  return QPixmap::fromImage(image);
}

void QDVAStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* o, QPainter* p,
                              const QWidget* widget) const {
  const HostColorScheme& s = Scheme();
  // Until the scheme is initialised its colours cannot be used, so painting falls back to the
  // common style. drawControl and drawComplexControl open with the same test, which keeps a widget
  // from being painted half in one look and half in the other.
  if (!s.Initialised) {
    QCommonStyle::drawPrimitive(element, o, p, widget);
    return;
  }
  const QRect& r = o->rect;
  switch (element) {
    // Deliberately empty. Focus and default state are shown by the ring in FieldFrame, tool button
    // frames come with their panel, and progress is filled by CE_ProgressBarContents. Passing
    // these on to the base class would paint a second decoration on top.
    case PE_FrameDefaultButton:
    case PE_FrameFocusRect:
    case PE_FrameButtonTool:
    case PE_FrameTabBarBase:
    case PE_IndicatorProgressChunk:
      return;
    case PE_Frame: {
      const auto* f = qstyleoption_cast<const QStyleOptionFrame*>(o);
      if (f == nullptr) return;
      QColor a = Variant(s.EtchDark, o), b = Variant(s.EtchLight, o);
      // A raised line is the sunken one with dark and light exchanged, so the swap serves both
      // line shapes below.
      if ((o->state & State_Raised) != 0) std::swap(a, b);
      switch (f->frameShape) {
        case QFrame::NoFrame:
          return;
        case QFrame::Box:
        case QFrame::WinPanel:
        case QFrame::StyledPanel:
          FieldFrame(p, r, o, true);
          return;
        case QFrame::Panel:
          SingleFrame(p, r, o);
          return;
        case QFrame::HLine: {
          AntialiasGuard aa(p);
          // The integer division picks the middle row and the added 0.5 centres the pen on it. For
          // a two-pixel line at top 10, bottom is 11, so y is 10.5 and the pair fills rows 10 and
          // 11.
          const qreal y = (r.top() + r.bottom()) / 2 + 0.5;
          p->setPen(Pen(a));
          p->drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
          p->setPen(Pen(b));
          p->drawLine(QPointF(r.left(), y + 1), QPointF(r.right(), y + 1));
          return;
        }
        case QFrame::VLine: {
          AntialiasGuard aa(p);
          const qreal x = (r.left() + r.right()) / 2 + 0.5;
          p->setPen(Pen(a));
          p->drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
          p->setPen(Pen(b));
          p->drawLine(QPointF(x + 1, r.top()), QPointF(x + 1, r.bottom()));
          return;
        }
        default:
          if ((o->state & (State_Raised | State_Sunken)) == 0) {
            SingleFrame(p, r, o);
          } else {
            FieldFrame(p, r, o, false);
          }
          return;
      }
    }
    case PE_FrameGroupBox: {
      if (qstyleoption_cast<const QStyleOptionFrame*>(o) == nullptr) return;
      p->save();
      AntialiasGuard aa(p);
      // Two overlapping rectangles make an etched frame: the light one sits one pixel lower and
      // reaches one pixel further on both sides, and the dark one is drawn over it. Light must
      // come first, or it would cover the dark line where they cross.
      QColor a = FrameColour(o), b = Variant(s.EtchLight, o);
      if ((o->state & State_Raised) != 0) std::swap(a, b);
      p->setBrush(Qt::NoBrush);
      p->setPen(Pen(b));
      p->drawRect(QRectF(r.x() + 0.5, r.y() + 1.5, r.width() - 1, r.height() - 2));
      p->setPen(Pen(a));
      p->drawRect(QRectF(r.x() + 1.5, r.y() + 0.5, r.width() - 3, r.height() - 2));
      p->restore();
      return;
    }
    case PE_FrameLineEdit: {
      // Works on a copy because the option is const. A read-only field can still hold the focus
      // for selecting text, but it is drawn without the focus ring.
      QStyleOption copy = *o;
      if (auto* le = qobject_cast<const QLineEdit*>(widget); le != nullptr && le->isReadOnly()) {
        copy.state &= ~State_HasFocus;
      }
      FieldFrame(p, r, &copy, false);
      return;
    }
    case PE_FrameButtonBevel:
      FieldFrame(p, r, o, false);
      return;
    case PE_FrameMenu:
      SingleFrame(p, r, o);
      return;
    case PE_FrameTabWidget: {
      const auto* tw = qstyleoption_cast<const QStyleOptionTabWidgetFrame*>(o);
      if (tw == nullptr) return;
      QStyleOptionFrame frame;
      // Copies only the base part, such as state, rectangle and palette. The frame's own fields
      // keep their constructor defaults.
      frame.QStyleOption::operator=(*o);
      bool document = false;
      // The widget may be the tab widget or a bare tab bar, so both casts are tried; if neither
      // matches, document stays false.
      if (auto* w = qobject_cast<const QTabWidget*>(widget)) document = w->documentMode();
      if (auto* w = qobject_cast<const QTabBar*>(widget)) document = w->documentMode();
      // Outside document mode the frame's top edge is moved to about half the tab height, so the
      // tabs appear to sit across it. With an overlap of 2 and a 24-pixel tab bar, lift is 2 - 12
      // = -10, which raises the top by ten pixels.
      const int lift = document ? 1 : pixelMetric(PM_TabBarBaseOverlap, o, widget) - tw->tabBarSize.height() / 2;
      frame.rect.setTop(frame.rect.top() + lift);
      drawPrimitive(PE_FrameGroupBox, &frame, p, widget);
      return;
    }
    case PE_PanelButtonTool: {
      p->save();
      // A widget can choose its panel through this property. A missing property or no widget gives
      // 0, the normal button. 1 pushes the outer ring one pixel outside the rectangle, and 2 asks
      // for the flat panel, one pixel taller at top and bottom.
      const int hint = widget != nullptr ? widget->property("_qxadm_buttonstylehint").toInt() : 0;
      if (hint == 1) {
        ButtonPanel(p, r.adjusted(-1, -1, 1, 1), o, false);
      } else if (hint == 2) {
        FlatPanel(p, r.adjusted(0, -1, 0, 1), o);
      } else {
        ButtonPanel(p, r, o, false);
      }
      p->restore();
      return;
    }
    case PE_IndicatorArrowUp:
    case PE_IndicatorSpinUp:
    case PE_IndicatorSpinPlus:
      TriangleArrow(p, r, Arrow::Up, QPalette::ButtonText, o);
      return;
    case PE_IndicatorArrowDown:
    case PE_IndicatorSpinDown:
    case PE_IndicatorSpinMinus:
      TriangleArrow(p, r, Arrow::Down, QPalette::ButtonText, o);
      return;
    case PE_IndicatorArrowLeft:
      TriangleArrow(p, r, Arrow::Left, QPalette::ButtonText, o);
      return;
    case PE_IndicatorArrowRight:
      TriangleArrow(p, r, Arrow::Right, QPalette::ButtonText, o);
      return;
    case PE_IndicatorHeaderArrow:
      if (const auto* h = qstyleoption_cast<const QStyleOptionHeader*>(o)) {
        // Without a sort direction nothing is drawn.
        if (h->sortIndicator == QStyleOptionHeader::SortUp) {
          TriangleArrow(p, r, Arrow::Up, QPalette::ButtonText, o);
        } else if (h->sortIndicator == QStyleOptionHeader::SortDown) {
          TriangleArrow(p, r, Arrow::Down, QPalette::ButtonText, o);
        }
      }
      return;
    case PE_IndicatorBranch: {
      p->save();
      const bool selected = (o->state & State_Selected) != 0;
      if (selected) {
        p->fillRect(r, o->palette.brush(QPalette::Highlight));
      }
      if ((o->state & State_Children) != 0) {
        const bool open = (o->state & State_Open) != 0;
        // An open branch gets a 7 by 5 arrow pointing down, a closed one a 5 by 7 arrow pointing
        // right. The offsets keep the centre fixed when a branch toggles: in a 20 by 20 cell x is
        // 8 or 9, so the middle is at 11.5 both times, and y is 7 or 6, with the middle at 9.5.
        const int e = open ? 7 : 5, d = open ? 5 : 7;
        const int x = r.left() + (r.width() - 1 - e) / 2 + 2;
        const int y = r.top() + (r.height() - 1 - d) / 2;
        // Emboss is off since the arrow lies on view rows and not on a button. On a selected row
        // it takes the highlighted text colour to stay visible on the fill above.
        TriangleArrow(p, QRectF(x, y, e, d), open ? Arrow::Down : Arrow::Right,
                      selected ? QPalette::HighlightedText : QPalette::Text, o, false);
      }
      p->restore();
      return;
    }
    case PE_IndicatorViewItemCheck:
    case PE_IndicatorCheckBox: {
      p->save();
      // Must precede the mark, as the panel fills the area where the mark goes.
      ButtonPanel(p, r, o, true);
      AntialiasGuard aa(p);
      p->setPen(Qt::NoPen);
      const QPointF at = r.topLeft();
      if ((o->state & State_On) != 0) {
        // The points are fixed pixel offsets from the indicator's top left corner, reaching 14
        // across and 11.6 down. They do not scale with the rectangle, so a change of the indicator
        // size needs new points here.
        QPolygonF shadow;
        shadow << QPointF(1.6, 5) << QPointF(7.2, 11.6) << QPointF(13, 3.7) << QPointF(13, 1) << QPointF(10.7, 1)
               << QPointF(6.9, 6.9) << QPointF(4, 5);
        QPolygonF mark;
        mark << QPointF(3, 5) << QPointF(7.2, 10.2) << QPointF(14, 1) << QPointF(12, 1) << QPointF(7, 8)
             << QPointF(5, 5);
        p->setBrush(Variant(s.Emboss, o));
        p->drawPolygon(shadow.translated(at));
        p->setBrush(Variant(s.Text, o));
        p->drawPolygon(mark.translated(at));
      } else if ((o->state & State_NoChange) != 0) {
        p->setBrush(Variant(s.Emboss, o));
        // The partial state is a bar, with the emboss slightly larger beneath it. In a
        // 15-pixel-high box the emboss is 4.2 high and the bar 3; the height must exceed 12 for
        // the bar to exist at all.
        p->drawRect(QRectF(r.x() + 3, r.y() + 5.4, r.width() - 6, r.height() - 10.8));
        p->setBrush(Variant(s.Text, o));
        p->drawRect(QRectF(r.x() + 3.1, r.y() + 6, r.width() - 6.2, r.height() - 12));
      }
      p->restore();
      return;
    }
    case PE_IndicatorMenuCheckMark: {
      HostColorScheme& ms = Scheme();
      // The icon is fetched on first use and kept in the shared scheme, hence the non-const
      // reference. While it is null, the next paint tries again.
      if (ms.CheckMarkIcon.isNull()) {
        ms.CheckMarkIcon = SharedResources::GetBuiltinIcon(16082, nullptr);
      }
      const QPixmap pm = IconPixmap(ms.CheckMarkIcon, QSize(13, 13), o);
      proxy()->drawItemPixmap(p, r, Qt::AlignCenter, pm);
      return;
    }
    case PE_IndicatorRadioButton: {
      p->save();
      AntialiasGuard aa(p);
      p->setPen(Qt::NoPen);
      // Passing false makes StateIndex ignore State_On, so a selected button keeps its normal fill
      // and differs only by the dot.
      p->setBrush(QBrush(s.ButtonFill[StateIndex(o->state, false)]));
      p->drawEllipse(Inset(r, 1.9));
      p->setBrush(Qt::NoBrush);
      p->setPen(Pen(FrameColour(o)));
      p->drawEllipse(Inset(r, 1.4));
      // The outermost circle plays the part of the ring in FieldFrame: focus colour when focused,
      // field shade otherwise.
      p->setPen((o->state & State_HasFocus) != 0 ? Pen(s.Focus) : Pen(QBrush(s.FieldShade)));
      p->drawEllipse(Inset(r, 0.4));
      if ((o->state & State_On) != 0) {
        p->setPen(Qt::NoPen);
        p->setBrush(Variant(s.Emboss, o));
        // Same height as the dot but one pixel lower, so a thin emboss edge shows below it.
        p->drawEllipse(QRectF(r.x() + 5, r.y() + 6, r.width() - 10, r.height() - 10));
        p->setBrush(Variant(s.Text, o));
        p->drawEllipse(Inset(r, 5));
      }
      p->restore();
      return;
    }
    case PE_IndicatorToolBarSeparator: {
      p->save();
      AntialiasGuard aa(p);
      // Also used for menu separators, which CE_MenuItem sends here with the item's full
      // rectangle; that is why the line is centred vertically and stops three pixels short of
      // either end.
      const qreal y = (r.top() + r.bottom()) / 2 + 0.5;
      p->setPen(Pen(s.EtchDark));
      p->drawLine(QPointF(r.left() + 3, y), QPointF(r.right() - 3, y));
      p->setPen(Pen(s.EtchLight));
      p->drawLine(QPointF(r.left() + 3, y + 1), QPointF(r.right() - 3, y + 1));
      p->restore();
      return;
    }
    case PE_PanelTipLabel:
      p->fillRect(r, o->palette.brush(QPalette::ToolTipBase));
      p->setBrush(Qt::NoBrush);
      p->setPen(o->palette.color(QPalette::ToolTipText));
      p->drawRect(Inset(r, 0.5));
      return;
    case PE_IndicatorItemViewItemDrop:
      // Item views pass a rectangle of zero height when the drop falls between two rows. Growing
      // it by one pixel up and down makes a two-pixel bar; a drop onto an item gets an outline
      // instead.
      if (r.height() <= 0) {
        p->fillRect(r.adjusted(0, -1, 0, 1), s.ViewText);
      } else {
        AntialiasGuard aa(p);
        p->setBrush(Qt::NoBrush);
        p->setPen(Pen(s.ViewText));
        p->drawRect(Inset(r, 0.5));
      }
      return;
    default:
      QCommonStyle::drawPrimitive(element, o, p, widget);
  }
}

void QDVAStyle::drawControl(ControlElement element, const QStyleOption* o, QPainter* p, const QWidget* widget) const {
  const HostColorScheme& s = Scheme();
  if (!s.Initialised) {
    QCommonStyle::drawControl(element, o, p, widget);
    return;
  }
  const QRect& r = o->rect;
  switch (element) {
    case CE_PushButtonBevel:
      if (const auto* b = qstyleoption_cast<const QStyleOptionButton*>(o)) {
        // A flat button gets no panel in any state, only its label.
        if ((b->features & QStyleOptionButton::Flat) == 0) {
          p->save();
          ButtonPanel(p, r, o, false);
          p->restore();
        }
      }
      return;
    case CE_PushButtonLabel: {
      const auto* b = qstyleoption_cast<const QStyleOptionButton*>(o);
      if (b == nullptr) return;
      QRect tr = r;
      // Pressed and checked buttons shift the whole label by the style's metrics, icon and text
      // alike, since both are placed from tr.
      if ((o->state & (State_Sunken | State_On)) != 0) {
        tr.translate(pixelMetric(PM_ButtonShiftHorizontal, o, widget), pixelMetric(PM_ButtonShiftVertical, o, widget));
      }
      int flags = Qt::AlignVCenter |
                  (styleHint(SH_UnderlineShortcut, o, widget) != 0 ? Qt::TextShowMnemonic : Qt::TextHideMnemonic);
      if (b->icon.isNull()) {
        flags |= Qt::AlignHCenter;
      } else {
        const QPixmap pm = b->icon.pixmap(b->iconSize, Enabled(o) ? QIcon::Normal : QIcon::Disabled,
                                          (o->state & State_On) != 0 ? QIcon::On : QIcon::Off);
        // The 4 is the gap between icon and text, so the pair is centred as one block. In a
        // 100-pixel rectangle with a 16-pixel icon and 40 pixels of text, the icon starts at (100
        // - 16 - 44) / 2 = 20 and ends at column 35; the text starts at 40 and ends at 80, leaving
        // 20 on both sides.
        const int textWidth = b->text.isEmpty() ? 0 : p->fontMetrics().boundingRect(tr, flags, b->text).width() + 4;
        // The pixmap's size is in device pixels; dividing by the ratio gives the logical size that
        // the layout uses.
        const int pw = qRound(pm.width() / pm.devicePixelRatio());
        const int ph = qRound(pm.height() / pm.devicePixelRatio());
        // Placed left to right; the pixmap and the text rectangle are mirrored when drawn.
        const QRect iconRect(tr.left() + (tr.width() - pw - textWidth) / 2, tr.top() + (tr.height() - ph) / 2, pw, ph);
        p->drawPixmap(visualRect(o->direction, tr, iconRect).topLeft(), pm);
        flags |= Qt::AlignLeft;
        tr.setLeft(iconRect.right() + 5);
      }
      if ((b->features & QStyleOptionButton::HasMenu) != 0) {
        // Room for the menu indicator is taken from the text only, after the icon has been placed.
        tr.setRight(tr.right() - pixelMetric(PM_MenuButtonIndicator, o, widget));
      }
      proxy()->drawItemText(p, visualRect(o->direction, r, tr), flags, o->palette, Enabled(o), b->text,
                            QPalette::ButtonText);
      return;
    }
    case CE_TabBarTabShape: {
      const auto* t = qstyleoption_cast<const QStyleOptionTab*>(o);
      if (t == nullptr) return;
      p->save();
      // The clip is what makes the widened rectangles below work: it cuts off the border lines
      // that reach beyond the tab.
      p->setClipRect(r, Qt::IntersectClip);
      QStyleOptionTab copy = *t;
      switch (t->position) {
        case QStyleOptionTab::Beginning:
          copy.rect.adjust(0, 0, 2, 0);
          break;
        case QStyleOptionTab::Middle:
          // Adjoining tabs should share one frame line. A middle tab on columns 0 to 59 is painted
          // as -1 to 61, so its frame lines fall on 0 and 60 and the clip keeps the left one only.
          // Column 60 is then drawn by the next tab as its own left line.
          copy.rect.adjust(-1, 0, 2, 0);
          break;
        case QStyleOptionTab::End:
          copy.rect.adjust(-1, 0, 0, 0);
          break;
        default:
          break;
      }
      // Three extra rows push all three lines of the bottom border out of the clip, so in document
      // mode the tab is open at the bottom.
      if (t->documentMode) copy.rect.adjust(0, 0, 0, 3);
      if ((t->state & State_Selected) != 0) {
        // The selected tab uses the checked look. Hover has to be cleared too, since StateIndex
        // turns checked plus hover into the pressed colours.
        copy.state &= ~(State_MouseOver | State_HasFocus | State_Sunken);
        copy.state |= State_On;
      }
      ButtonPanel(p, copy.rect, &copy, false);
      p->restore();
      return;
    }
    case CE_TabBarTabLabel: {
      const auto* t = qstyleoption_cast<const QStyleOptionTab*>(o);
      if (t == nullptr) return;
      QStyleOptionTab copy = *t;
      // These adjustments must match those of CE_TabBarTabShape, or the label would no longer be
      // centred on the shape it belongs to.
      switch (t->position) {
        case QStyleOptionTab::Beginning:
          copy.rect.adjust(0, 0, 2, 0);
          break;
        case QStyleOptionTab::Middle:
          copy.rect.adjust(-1, 0, 2, 0);
          break;
        case QStyleOptionTab::End:
          copy.rect.adjust(-1, 0, 0, 0);
          break;
        default:
          break;
      }
      if (t->documentMode) copy.rect.adjust(0, 0, 0, 3);
      QCommonStyle::drawControl(element, &copy, p, widget);
      return;
    }
    case CE_ProgressBarGroove: {
      // Forces the checked fill, index 3, for an enabled bar whether or not the mouse is over it;
      // a disabled bar still gives 4.
      QStyle::State st = (o->state & ~State_MouseOver) | State_On | State_Sunken;
      p->fillRect(r.adjusted(1, 2, -1, -2), QBrush(s.ButtonFill[StateIndex(st, true)]));
      {
        AntialiasGuard aa(p);
        QColor c = FrameColour(o);
        c.setAlpha(64);
        p->setBrush(Qt::NoBrush);
        p->setPen(Pen(c));
        p->drawRect(QRectF(r.x() + 1.5, r.y() + 2.5, r.width() - 3, r.height() - 5));
      }
      FieldFrame(p, r, o, false);
      return;
    }
    case CE_ProgressBarContents: {
      const auto* pb = qstyleoption_cast<const QStyleOptionProgressBar*>(o);
      // A disabled bar shows its groove only.
      if (pb == nullptr || !Enabled(o)) return;
      const bool vertical = pb->orientation == Qt::Vertical;
      // True when filling starts at the bottom or right. Vertical bars start at the bottom by
      // default, horizontal ones at the right in right-to-left layouts, and invertedAppearance
      // flips either case.
      const bool reversed = (vertical || o->direction == Qt::RightToLeft) != pb->invertedAppearance;
      // A range of 0 to 0 is Qt's convention for a busy bar. The gradient goes first and the
      // texture is laid over it.
      if (pb->minimum == 0 && pb->maximum == 0) {
        p->fillRect(r, QBrush(s.FocusGradient));
        HostColorScheme& ms = Scheme();
        // The texture is created on first need. s and ms refer to the same scheme, so the brush is
        // available right after the call.
        if (ms.BusyBrush.style() != Qt::TexturePattern) {
          EnsureSchemeTextures();
        }
        const qint64 phase = widget != nullptr ? BusyOffset(widget) : 0;
        // The pattern moves 32 pixels for 333 units of phase, and the modulo keeps the offset
        // between 0 and 31. A phase of 100 gives 3200 / 333 = 9, and a phase of 333 is back at 0.
        const int offset = static_cast<int>(((phase * 32) / 333) % 32);
        const QPointF origin = p->brushOrigin();
        p->setBrushOrigin(reversed ? -offset : offset, 0);
        p->fillRect(r, ms.BusyBrush);
        p->setBrushOrigin(origin);
        return;
      }
      const qint64 length = vertical ? r.height() : r.width();
      // 64-bit arithmetic, because maximum minus minimum may not fit an int, and neither may
      // length times done.
      const qint64 range = static_cast<qint64>(pb->maximum) - pb->minimum;
      const qint64 done = static_cast<qint64>(pb->progress) - pb->minimum;
      // An empty range or a value at or below the minimum gives 0, which covers a reset
      // QProgressBar, whose value is one below its minimum. Progress past the maximum is capped at
      // the full length. For 200 pixels, a range of 0 to 50 and a value of 10, the result is 200 *
      // 10 / 50 = 40.
      const qint64 filled = range < 1 || done < 1 ? 0 : std::min(length, length * done / range);
      if (filled <= 0) return;
      QRect part = r;
      const int f = static_cast<int>(filled);
      if (!vertical) {
        // right() is the last column inside the rectangle, hence the + 1: with right at 199 and f
        // = 40 the part starts at 160 and covers 160 to 199.
        part = reversed ? QRect(r.right() - f + 1, r.top(), f, r.height()) : QRect(r.left(), r.top(), f, r.height());
      } else {
        part = reversed ? QRect(r.left(), r.bottom() - f + 1, r.width(), f) : QRect(r.left(), r.top(), r.width(), f);
      }
      p->fillRect(part, QBrush(s.FocusGradient));
      return;
    }
    case CE_HeaderSection:
      if (const auto* h = qstyleoption_cast<const QStyleOptionHeader*>(o)) {
        const QPalette::ColorGroup g = Enabled(o) ? QPalette::Active : QPalette::Disabled;
        QColor fill = o->palette.color(g, QPalette::Window);
        // The sorted column is tinted with a little of the text colour so that it stands out even
        // without looking at its arrow.
        if (h->sortIndicator != QStyleOptionHeader::None) {
          fill = Mix(fill, o->palette.color(g, QPalette::WindowText), 0.1);
        }
        // Fill and frame both use the overlapping rectangle, so the frame lines of neighbouring
        // sections fall on the same pixels and do not double up.
        const QRect section = HeaderSectionRect(h, r, widget);
        p->fillRect(section, fill);
        SingleFrame(p, section, o);
      }
      return;
    case CE_HeaderLabel:
      if (const auto* h = qstyleoption_cast<const QStyleOptionHeader*>(o)) {
        QRect tr = r;
        if (!h->icon.isNull()) {
          const int size = proxy()->pixelMetric(PM_SmallIconSize, o, widget);
          const QPixmap pm = h->icon.pixmap(QSize(size, size), Enabled(o) ? QIcon::Normal : QIcon::Disabled);
          const QSize ps = pm.size() / pm.devicePixelRatio();
          const QRect ir = alignedRect(o->direction, h->iconAlignment, ps, tr);
          p->save();
          // An icon larger than the section would spill into its neighbours, so only then is a
          // clip set; restore() removes it before the text is drawn.
          if (ir.width() > tr.width() || ir.height() > tr.height()) {
            p->setClipRect(tr);
          }
          p->drawPixmap(ir.topLeft(), pm);
          p->restore();
          // The text gives way on the side where reading starts, by the icon's logical width plus
          // a gap of 2.
          if (o->direction == Qt::RightToLeft) {
            tr.setRight(tr.right() - ps.width() - 2);
          } else {
            tr.setLeft(tr.left() + ps.width() + 2);
          }
        }
        proxy()->drawItemText(p, tr, h->textAlignment, o->palette, Enabled(o), h->text, QPalette::ButtonText);
      }
      return;
    case CE_ToolButtonLabel:
      if (const auto* tb = qstyleoption_cast<const QStyleOptionToolButton*>(o)) {
        // A button without an icon shows its text even if its style asks for the icon only;
        // otherwise it would appear blank.
        if ((tb->icon.isNull() && !tb->text.isEmpty()) || tb->toolButtonStyle == Qt::ToolButtonTextOnly) {
          p->setFont(tb->font);
          proxy()->drawItemText(p, r, Qt::AlignCenter, o->palette, Enabled(o), tb->text, QPalette::ButtonText);
          return;
        }
        // Limits the icon to the button, so a large icon size cannot make the pixmap outgrow it.
        const QSize bound = tb->iconSize.boundedTo(r.size());
        const QPixmap pm = tb->icon.pixmap(bound, Enabled(o) ? QIcon::Normal : QIcon::Disabled,
                                           (o->state & State_On) != 0 ? QIcon::On : QIcon::Off);
        if (tb->toolButtonStyle == Qt::ToolButtonIconOnly) {
          proxy()->drawItemPixmap(p, r, Qt::AlignCenter, pm);
          return;
        }
        p->setFont(tb->font);
        const QSize ps = pm.size() / pm.devicePixelRatio();
        if (tb->toolButtonStyle == Qt::ToolButtonTextUnderIcon) {
          proxy()->drawItemPixmap(p, QRect(r.left(), r.top(), r.width(), ps.height() + 6), Qt::AlignCenter, pm);
          const QRect textRect(QPoint(r.left(), r.top() + ps.height() + 5), QPoint(r.right(), r.bottom() - 1));
          proxy()->drawItemText(p, textRect, Qt::AlignCenter, o->palette, Enabled(o), tb->text, QPalette::ButtonText);
        } else {
          // The icon is centred in a strip eight pixels wider than itself, and the text starts
          // where the strip ends: with a 16-pixel icon, at 24. Both rectangles are laid out left
          // to right and then mirrored by visualRect.
          const QRect iconRect = visualRect(o->direction, r, QRect(r.left(), r.top(), ps.width() + 8, r.height()));
          proxy()->drawItemPixmap(p, iconRect, Qt::AlignCenter, pm);
          const QRect textRect = visualRect(o->direction, r, r.adjusted(ps.width() + 8, 0, 0, 0));
          proxy()->drawItemText(p, textRect, visualAlignment(o->direction, Qt::AlignLeft | Qt::AlignVCenter),
                                o->palette, Enabled(o), tb->text, QPalette::ButtonText);
        }
      }
      return;
    case CE_SizeGrip: {
      HostColorScheme& ms = Scheme();
      if (ms.SizeGripIcon.isNull()) {
        ms.SizeGripIcon = SharedResources::GetBuiltinIcon(16087, nullptr);
      }
      const QPixmap pm = IconPixmap(ms.SizeGripIcon, QSize(10, 10), o);
      p->drawPixmap(r.right() - pm.width(), r.bottom() - pm.height(), pm);
      return;
    }
    case CE_ScrollBarAddLine:
    case CE_ScrollBarSubLine: {
      const bool add = element == CE_ScrollBarAddLine;
      // The line buttons are bare arrows on the groove until the mouse is over them; only then do
      // they get a frame and a fill.
      if ((o->state & State_MouseOver) != 0 && Enabled(o)) {
        AntialiasGuard aa(p);
        p->setBrush(Qt::NoBrush);
        p->setPen(Pen(s.FrameEnabled));
        p->drawRect(Inset(r, 0.5));
        if ((o->state & State_Sunken) != 0) {
          p->drawRect(r.adjusted(1, 1, -1, -1));
        } else {
          p->fillRect(r.adjusted(1, 1, -1, -1), s.ScrollHandleHover);
          p->setPen(Pen(s.ScrollHandle));
          p->drawRect(Inset(r, 1.5));
        }
        p->setPen(Pen(s.FrameEnabled, 0.5));
        // A hairline just below the rectangle that works as a faint shadow. The slider draws the
        // same one.
        p->drawLine(QPointF(r.left() + 0.5, r.bottom() + 1.3), QPointF(r.right() + 0.5, r.bottom() + 1.3));
      }
      const QRectF in = Inset(r, 3);
      const qreal w = in.width(), h = in.height();
      QRectF box;
      Arrow dir;
      if ((o->state & State_Horizontal) == 0) {
        // The arrow is 0.6 times as deep as it is wide, and slack is the length left over. A 16 by
        // 16 button leaves 10 by 10 after the inset, so slack is 4 and the arrow 6 deep. The down
        // arrow starts 2.6 into the area and the up arrow 1.4, so each leans slightly towards the
        // way it points.
        const qreal slack = h - 0.6 * w;
        box = QRectF(in.x(), in.y() + (add ? 0.65 : 0.35) * slack, w, h - slack);
        dir = add ? Arrow::Down : Arrow::Up;
      } else {
        const qreal slack = w - 0.6 * h;
        bool right = add;
        // In right-to-left layouts the add button is the one on the left, so its arrow turns
        // round.
        if (o->direction == Qt::RightToLeft) right = !right;
        box = QRectF(in.x() + (right ? 0.35 : 0.65) * slack, in.y(), w - slack, h);
        dir = right ? Arrow::Right : Arrow::Left;
      }
      TriangleArrow(p, box, dir, QPalette::ButtonText, o);
      return;
    }
    // Nothing to draw: drawComplexControl has already painted the groove that shows through here.
    case CE_ScrollBarAddPage:
    case CE_ScrollBarSubPage:
    case CE_ScrollBarFirst:
    case CE_ScrollBarLast:
      return;
    case CE_ScrollBarSlider:
      // A disabled scroll bar has no handle, only its groove.
      if (Enabled(o)) {
        p->fillRect(r, s.ScrollHandle);
        AntialiasGuard aa(p);
        p->setBrush(Qt::NoBrush);
        p->setPen(Pen(s.FrameEnabled));
        p->drawRect(Inset(r, 0.5));
        if ((o->state & State_MouseOver) != 0) {
          p->fillRect(r.adjusted(2, 2, -2, -2), s.ScrollHandleHover);
        }
        p->setPen(Pen(s.FrameEnabled, 0.5));
        p->drawLine(QPointF(r.left() + 0.5, r.bottom() + 1.3), QPointF(r.right() + 0.5, r.bottom() + 1.3));
      }
      return;
    case CE_ComboBoxLabel: {
      const auto* cb = qstyleoption_cast<const QStyleOptionComboBox*>(o);
      if (cb == nullptr) return;
      QRect er = proxy()->subControlRect(CC_ComboBox, cb, SC_ComboBoxEditField, widget);
      p->save();
      // Replaces the clip so that a long text or a large icon cannot run into the arrow; restore()
      // brings the former clip back.
      p->setClipRect(er, Qt::ReplaceClip);
      if (!cb->currentIcon.isNull()) {
        const QPixmap pm = cb->currentIcon.pixmap(cb->iconSize, Enabled(o) ? QIcon::Normal : QIcon::Disabled);
        QRect area = alignedRect(o->direction, Qt::AlignLeft | Qt::AlignVCenter,
                                 QSize(cb->iconSize.width() + 4, er.height()), er);
        // An editable combo box has a text field look, so the area behind the icon gets the
        // field's background colour.
        if (cb->editable) p->fillRect(area, o->palette.brush(QPalette::Base));
        drawItemPixmap(p, area, Qt::AlignCenter, pm);
        if (o->direction == Qt::RightToLeft) {
          er.setRight(er.right() - cb->iconSize.width() - 4);
        } else {
          er.setLeft(er.left() + cb->iconSize.width() + 4);
        }
      }
      // In an editable combo box the line edit shows the text, so drawing it here as well would
      // double it.
      if (!cb->editable && !cb->currentText.isEmpty()) {
        proxy()->drawItemText(p, er.adjusted(1, 0, -1, 0),
                              visualAlignment(o->direction, Qt::AlignLeft | Qt::AlignVCenter), o->palette, Enabled(o),
                              cb->currentText, QPalette::ButtonText);
      }
      p->restore();
      return;
    }
    case CE_MenuItem: {
      const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(o);
      if (mi == nullptr) return;
      // A disabled item is never highlighted, even when it is the current one.
      const bool selected = (o->state & State_Selected) != 0 && Enabled(o);
      p->fillRect(r, o->palette.brush(selected ? QPalette::Highlight : QPalette::Base));
      if (mi->menuItemType == QStyleOptionMenuItem::Separator) {
        drawPrimitive(PE_IndicatorToolBarSeparator, o, p, widget);
        return;
      }
      p->save();
      const int iw = mi->maxIconWidth;
      if (!mi->icon.isNull()) {
        const QPixmap pm = mi->icon.pixmap(QSize(iw, iw), Enabled(o) ? QIcon::Normal : QIcon::Disabled,
                                           mi->checked ? QIcon::On : QIcon::Off);
        // Columns from the left: check mark in 2 to 17, icon from 18 on, then the text.
        // maxIconWidth is shared by the items of the menu, so with a width of 16 the texts line up
        // at 34 whether or not an item has an icon.
        proxy()->drawItemPixmap(p, visualRect(o->direction, r, QRect(r.left() + 18, r.top(), iw, r.height())),
                                Qt::AlignCenter, pm);
      }
      p->setFont(mi->font);
      p->setPen(o->palette.color(Enabled(o) ? QPalette::Active : QPalette::Disabled,
                                 selected ? QPalette::HighlightedText : QPalette::Text));
      // The 12 pixels kept free at the end hold the submenu arrow drawn below.
      const QRect tr = visualRect(o->direction, r, r.adjusted(iw + 18, 0, -12, 0));
      p->drawText(tr, visualAlignment(o->direction, Qt::AlignVCenter) | Qt::TextSingleLine, mi->text);
      if (mi->checked) {
        QStyleOptionMenuItem check = *mi;
        check.rect = visualRect(o->direction, r, QRect(r.left() + 2, r.top(), 16, r.height()));
        proxy()->drawPrimitive(PE_IndicatorMenuCheckMark, &check, p, widget);
      }
      if (mi->menuItemType == QStyleOptionMenuItem::SubMenu) {
        const int middle = r.top() + r.height() / 2;
        const QRectF box(QPointF(r.right() - 11, middle - 3), QPointF(r.right() - 7, middle + 3));
        // Mirroring the box only moves the arrow, so its direction has to be switched separately.
        TriangleArrow(p, visualRect(o->direction, r, box.toRect()),
                      o->direction == Qt::RightToLeft ? Arrow::Left : Arrow::Right,
                      selected ? QPalette::HighlightedText : QPalette::Text, o, false);
      }
      p->restore();
      return;
    }
    case CE_ShapedFrame: {
      // Starts with the defaults, so an option that is not a frame option keeps the shape NoFrame
      // and PE_Frame draws nothing for it.
      QStyleOptionFrame copy;
      if (const auto* f = qstyleoption_cast<const QStyleOptionFrame*>(o)) {
        copy = *f;
      } else {
        copy.QStyleOption::operator=(*o);
      }
      bool readOnly = false;
      if (auto* te = qobject_cast<const QTextEdit*>(widget)) readOnly = te->isReadOnly();
      if (auto* pe = qobject_cast<const QPlainTextEdit*>(widget)) readOnly = pe->isReadOnly();
      // Same rule as for read-only line edits: such a text view may have the focus but shows no
      // focus ring.
      if (readOnly) copy.state &= ~State_HasFocus;
      drawPrimitive(PE_Frame, &copy, p, widget);
      return;
    }
    default:
      QCommonStyle::drawControl(element, o, p, widget);
  }
}

void QDVAStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* o, QPainter* p,
                                   const QWidget* widget) const {
  const HostColorScheme& s = Scheme();
  if (!s.Initialised) {
    QCommonStyle::drawComplexControl(control, o, p, widget);
    return;
  }
  switch (control) {
    case CC_SpinBox: {
      const auto* sb = qstyleoption_cast<const QStyleOptionSpinBox*>(o);
      if (sb == nullptr) return;
      p->save();
      if (sb->frame && (sb->subControls & SC_SpinBoxFrame) != 0) {
        FieldFrame(p, sb->rect, sb, false);
      }
      struct Part {
        SubControl sc;
        QAbstractSpinBox::StepEnabledFlag step;
        PrimitiveElement plusMinus, arrow;
      };
      // Both steps are painted by the same loop, each from its own copy of the option, because
      // enabled, pressed and hover states differ between the two halves.
      for (const Part& part :
           {Part{SC_SpinBoxUp, QAbstractSpinBox::StepUpEnabled, PE_IndicatorSpinPlus, PE_IndicatorSpinUp},
            Part{SC_SpinBoxDown, QAbstractSpinBox::StepDownEnabled, PE_IndicatorSpinMinus, PE_IndicatorSpinDown}}) {
        if ((sb->subControls & part.sc) == 0) continue;
        const QRect br = proxy()->subControlRect(CC_SpinBox, sb, part.sc, widget);
        if (br.isEmpty()) continue;
        QStyleOptionSpinBox copy = *sb;
        // At the end of the range only the step that can go no further turns grey, with its arrow.
        if ((sb->stepEnabled & part.step) == 0) copy.state &= ~State_Enabled;
        // Pressed and hover states are reported for the whole spin box; activeSubControls tells
        // which half they belong to. The other half must lose them, or both would light up
        // together.
        if ((sb->state & State_Sunken) != 0 && sb->activeSubControls == part.sc) {
          copy.state |= State_On;
        } else {
          copy.state &= ~(State_On | State_Sunken);
        }
        if ((sb->state & State_MouseOver) != 0 && sb->activeSubControls != part.sc) {
          copy.state &= ~State_MouseOver;
        }
        p->setClipRect(br, Qt::ReplaceClip);
        FlatPanel(p, br, &copy);
        // The arrow's box is what remains after the margins: an 18 by 10 step leaves 6 by 4.
        copy.rect = br.adjusted(6, 3, -6, -3);
        proxy()->drawPrimitive(sb->buttonSymbols == QAbstractSpinBox::PlusMinus ? part.plusMinus : part.arrow, &copy, p,
                               widget);
      }
      p->restore();
      return;
    }
    case CC_ComboBox: {
      const auto* cb = qstyleoption_cast<const QStyleOptionComboBox*>(o);
      if (cb == nullptr) return;
      if ((cb->subControls & SC_ComboBoxFrame) != 0) {
        if (cb->frame) {
          if (cb->editable)
            FieldFrame(p, cb->rect, cb, false);
          else
            ButtonPanel(p, cb->rect, cb, false);
        } else if (!cb->editable) {
          // Without a frame the panel is grown by two pixels, which moves the ring and frame line
          // outside the rectangle and puts the inner border on its edge.
          ButtonPanel(p, cb->rect.adjusted(-2, -2, 2, 2), cb, false);
        }
      }
      if ((cb->subControls & SC_ComboBoxArrow) != 0) {
        const QRect a = proxy()->subControlRect(CC_ComboBox, cb, SC_ComboBoxArrow, widget);
        p->save();
        if (cb->editable) {
          p->setClipRect(a, Qt::ReplaceClip);
          // Only the part of this panel inside the arrow area is visible. Growing it by 1 on the
          // left leaves its frame line as a divider, and growing it by 2 elsewhere hides the outer
          // lines there, since the field's own frame already supplies them.
          ButtonPanel(p, QRect(QPoint(a.left() - 1, a.top() - 2), QPoint(a.right() + 2, a.bottom() + 2)), cb, false);
        } else {
          AntialiasGuard aa(p);
          // The separator is a light strip 2.2 wide with a dark line of 1 over its middle, so 0.6
          // of the light colour shows on either side.
          p->fillRect(QRectF(a.x() - 1.6, a.y() + 2.5, 2.2, a.height() - 5), QBrush(s.ComboSeparatorLight));
          p->fillRect(QRectF(a.x() - 1, a.y() + 2.5, 1, a.height() - 5), QBrush(s.ComboSeparatorDark));
        }
        p->restore();
        TriangleArrow(p, QRectF((a.left() + a.right()) / 2 - 2, (a.top() + a.bottom()) / 2 - 1, 7, 5), Arrow::Down,
                      QPalette::ButtonText, cb);
      }
      if ((cb->subControls & SC_ComboBoxEditField) != 0 && cb->editable) {
        const QRect e = proxy()->subControlRect(CC_ComboBox, cb, SC_ComboBoxEditField, widget);
        p->fillRect(e.adjusted(-1, -1, 1, 1), o->palette.brush(QPalette::Base));
      }
      // Not wrapped in save and restore: this pen stays on the painter after the call returns.
      p->setPen(o->palette.color(cb->editable ? QPalette::Text : QPalette::ButtonText));
      return;
    }
    case CC_ScrollBar: {
      if (const auto* sl = qstyleoption_cast<const QStyleOptionSlider*>(o)) {
        // The groove is painted before the base class runs, as that call draws the buttons and
        // handle through drawControl on top of it.
        const QRect r = ScrollBarArea(sl, widget);
        p->fillRect(r, Enabled(o) ? s.GrooveEnabled : s.GrooveDisabled);
        AntialiasGuard aa(p);
        p->setBrush(Qt::NoBrush);
        p->setPen(Pen(FrameColour(o), 1.7));
        p->drawRect(Inset(r, 0.5));
      }
      QCommonStyle::drawComplexControl(control, o, p, widget);
      return;
    }
    case CC_Slider: {
      const auto* sl = qstyleoption_cast<const QStyleOptionSlider*>(o);
      if (sl == nullptr) return;
      p->save();
      if ((sl->subControls & SC_SliderGroove) != 0) {
        const QRect g = proxy()->subControlRect(CC_Slider, sl, SC_SliderGroove, widget);
        if (!g.isEmpty()) {
          QStyleOptionSlider copy = *sl;
          // Clearing hover and forcing State_On fixes the groove to the checked fill, so it does
          // not react when the mouse is on the handle. Clearing the focus leaves the focus ring to
          // the handle alone.
          copy.state = (copy.state & ~(State_MouseOver | State_HasFocus)) | State_On;
          ButtonPanel(p, g, &copy, false);
        }
      }
      if ((sl->subControls & SC_SliderTickmarks) != 0) {
        QStyleOptionSlider copy = *sl;
        // The base class works out the tick positions. Restricting the sub-controls keeps it from
        // drawing its own groove and handle, and replacing WindowText with the Dark colour softens
        // the ticks.
        copy.subControls = SC_SliderTickmarks;
        copy.palette.setColor(QPalette::WindowText,
                              sl->palette.color(Enabled(o) ? QPalette::Active : QPalette::Disabled, QPalette::Dark));
        QCommonStyle::drawComplexControl(CC_Slider, &copy, p, widget);
      }
      if ((sl->subControls & SC_SliderHandle) != 0) {
        const QRect h = proxy()->subControlRect(CC_Slider, sl, SC_SliderHandle, widget);
        QStyle::State st = sl->state;
        const bool hovered = sl->activeSubControls == SC_SliderHandle;
        // The slider as a whole may be under the mouse, but the handle lights up only when it is
        // the active part.
        if (!hovered) st &= ~State_MouseOver;
        const bool below = sl->tickPosition == QSlider::TicksBelow;
        // Outline of the handle, moved inwards by inset. The tip points down for ticks below and
        // up in the other cases. The shoulders lie k, half the width, from the tip's edge and stay
        // there for any inset: an 11 by 20 handle at 0 has its tip at (5.5, 0.5) and shoulders at
        // y = 6; with inset 1 only the tip moves to 1.5 and the sides come in by one.
        auto pentagon = [&](qreal inset) {
          const qreal cx = h.left() + h.width() / 2.0;
          const qreal k = cx - h.left();
          const qreal top = h.top() + 0.5, bottom = h.bottom() + 0.5;
          const qreal left = h.left() + 0.5 + inset, right = h.right() + 0.5 - inset;
          QPolygonF poly;
          if (!below) {
            poly << QPointF(cx, top + inset) << QPointF(right, top + k) << QPointF(right, bottom - inset)
                 << QPointF(left, bottom - inset) << QPointF(left, top + k);
          } else {
            poly << QPointF(cx, bottom - inset) << QPointF(right, bottom - k) << QPointF(right, top + inset)
                 << QPointF(left, top + inset) << QPointF(left, bottom - k);
          }
          return poly;
        };
        AntialiasGuard aa(p);
        p->setBrush(Qt::NoBrush);
        if ((st & State_HasFocus) != 0) {
          p->setPen(Pen(s.Focus));
        } else {
          QLinearGradient ring(0, 0, 0, 1);
          // In this mode 0 to 1 spans the shape being drawn, so the ring fades from transparent at
          // the top to visible at the bottom whatever the handle's size.
          ring.setCoordinateMode(QGradient::ObjectBoundingMode);
          QColor c0 = FrameColour(o), c1 = FrameColour(o);
          c0.setAlpha(0);
          c1.setAlpha((st & State_MouseOver) != 0 ? 32 : 96);
          ring.setColorAt(0, c0);
          ring.setColorAt(1, c1);
          p->setPen(Pen(QBrush(ring)));
        }
        p->drawPolygon(pentagon(0));
        p->setPen(Pen(FrameColour(o)));
        p->drawPolygon(pentagon(1));
        // Pressed is removed, so the handle uses only the normal, hover or disabled colours, and
        // dragging looks like hovering.
        const int index = StateIndex(st & ~State_Sunken, false);
        p->setBrush(QBrush(s.ButtonFill[index]));
        p->setPen(Pen(QBrush(s.ButtonBorder[index])));
        p->drawPolygon(pentagon(2));
      }
      p->restore();
      return;
    }
    case CC_GroupBox: {
      const auto* gb = qstyleoption_cast<const QStyleOptionGroupBox*>(o);
      if (gb == nullptr) return;
      const QRect t = proxy()->subControlRect(CC_GroupBox, gb, SC_GroupBoxLabel, widget);
      const QRect c = proxy()->subControlRect(CC_GroupBox, gb, SC_GroupBoxCheckBox, widget);
      if ((gb->subControls & SC_GroupBoxFrame) != 0) {
        QStyleOptionFrame frame;
        frame.QStyleOption::operator=(*gb);
        frame.features = gb->features;
        frame.lineWidth = gb->lineWidth;
        frame.midLineWidth = gb->midLineWidth;
        frame.rect = proxy()->subControlRect(CC_GroupBox, gb, SC_GroupBoxFrame, widget);
        p->save();
        if (!gb->text.isEmpty()) {
          // The title sits on the frame line, so its area, two pixels wider on both sides, is cut
          // from the clip. Uniting it with the check box also covers the space between them, where
          // a piece of the line would otherwise show.
          QRect gap = t;
          if ((gb->subControls & SC_GroupBoxCheckBox) != 0) gap = gap.united(c);
          gap.adjust(-2, 0, 2, 0);
          QRegion region(gb->rect);
          region -= gap;
          p->setClipRegion(region, Qt::ReplaceClip);
        }
        proxy()->drawPrimitive(PE_FrameGroupBox, &frame, p, widget);
        p->restore();
      }
      if ((gb->subControls & SC_GroupBoxLabel) != 0 && !gb->text.isEmpty()) {
        const int flags =
            gb->textAlignment | Qt::AlignHCenter |
            (styleHint(SH_UnderlineShortcut, o, widget) != 0 ? Qt::TextShowMnemonic : Qt::TextHideMnemonic);
        // The WindowText role gives a title without emboss that is shortened with an ellipsis when
        // the box is too narrow.
        proxy()->drawItemText(p, t, flags, gb->palette, Enabled(o), gb->text, QPalette::WindowText);
      }
      if ((gb->subControls & SC_GroupBoxCheckBox) != 0) {
        QStyleOptionButton box;
        // The box takes over the group box's state, so checked, hover and disabled carry across to
        // the indicator.
        box.QStyleOption::operator=(*gb);
        box.rect = c;
        proxy()->drawPrimitive(PE_IndicatorCheckBox, &box, p, widget);
      }
      return;
    }
    default:
      QCommonStyle::drawComplexControl(control, o, p, widget);
  }
}

}  // namespace QXADMQtManager
