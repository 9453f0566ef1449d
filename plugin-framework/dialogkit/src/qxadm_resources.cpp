// Font, colour and cursor ids of the kit.
#include <QApplication>
#include <QFont>
#include <QColor>
#include <QPalette>
#include <QWidget>

#include <algorithm>

#include "QXADMQtManager/QtManager.h"
#include "qxadm/qxadm_style.h"

namespace qQXADM {

// Ids 1 to 13 index the table directly, and row 0 only fills the unused place. Id 7, for example,
// gives 12 pixels, bold and italic. Within that range only the listed attributes change and the
// rest of the caller's font stays.
void ApplyFontId(int fontId, QFont& font) {
  struct Entry {
    int pixels;
    bool bold;
    bool italic;
    bool mono;
  };
  static constexpr Entry kTable[14] = {{0, false, false, false}, {12, false, false, false}, {10, false, false, false},
                                       {12, false, true, false}, {10, false, true, false},  {12, true, false, false},
                                       {10, true, false, false}, {12, true, true, false},   {10, true, true, false},
                                       {12, false, false, true}, {12, false, true, true},   {12, true, false, true},
                                       {12, true, true, true},   {11, false, false, false}};
  // An id outside the table replaces the whole font, so nothing the caller had set in it survives.
  if (fontId < 1 || fontId > 13) {
    font = QApplication::font();
    return;
  }
  const Entry& e = kTable[fontId];
  font.setPixelSize(e.pixels);
  font.setWeight(e.bold ? QFont::Bold : QFont::Normal);
  font.setItalic(e.italic);
  if (e.mono) {
    font.setFamily(QStringLiteral("Consolas,Lucida Console,Courier New"));
    // None of those families is usually installed on Linux: the style hint lets fontconfig
    // pick the system's fixed-pitch font instead.
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
  }
}

// The tab list header relies on two of these ids: -7 over a column boundary that can be dragged
// and -4 elsewhere. An unlisted id gives the up arrow, not the normal one.
Qt::CursorShape CursorShapeForId(int cursorId) {
  switch (cursorId) {
    case -7:
      return Qt::SizeHorCursor;
    case -6:
      return Qt::ClosedHandCursor;
    case -5:
      return Qt::PointingHandCursor;
    case -4:
      return Qt::ArrowCursor;
    default:
      return Qt::UpArrowCursor;
  }
}

// Maps an id to a palette role. NoRole is the signal for ColourValue to treat the id as a special
// case or a packed colour, so a new id handled there must not get a role here.
QPalette::ColorRole ColourRole(int colourId, const QWidget* w) {
  auto backgroundRole = [w]() {
    if (w && w->backgroundRole() != QPalette::NoRole) return w->backgroundRole();
    for (const char* c : {"QLineEdit", "QTextEdit", "QPlainTextEdit", "QAbstractSpinBox", "QAbstractItemView"})
      if (w && w->inherits(c)) return QPalette::Base;
    return QPalette::Window;
  };
  switch (colourId) {
    case 0:
      if (w && w->foregroundRole() != QPalette::NoRole) return w->foregroundRole();
      return backgroundRole() == QPalette::Base ? QPalette::Text : QPalette::WindowText;
    case 1:
      return backgroundRole();
    case 2:
      return QPalette::Highlight;
    case 3:
      return QPalette::HighlightedText;
    case 4:
      return QPalette::Light;
    case 5:
    case 13:
      return QPalette::Window;
    case 6:
      return QPalette::Shadow;
    case 14:
    case 15:
      return QPalette::WindowText;
    case 111:
      return QPalette::Link;
    default:
      return QPalette::NoRole;
  }
}

// Tries the palette role first, then the special ids, and last reads the number as a packed
// colour. Id 254 matches none of these branches and keeps the colour the caller passed in.
void ColourValue(int colourId, QColor& colour, const QWidget* w) {
  const QPalette palette = w ? w->palette() : QApplication::palette();
  const QPalette::ColorGroup group = (w && !w->isEnabled()) ? QPalette::Disabled : QPalette::Active;
  const QPalette::ColorRole role = ColourRole(colourId, w);
  if (role != QPalette::NoRole) {
    colour = palette.color(group, role);
  } else if (colourId == 7) {
    // Takes the disabled text colour even when the widget is enabled, unlike the role lookup
    // above, which follows the widget's state.
    colour = palette.color(QPalette::Disabled, QPalette::WindowText);
  } else if (colourId == 16) {
    QColor fg;
    // The recursion ends after one step, because ColourRole gives id 0 a real role in each of its
    // branches.
    ColourValue(0, fg, w);
    // A warning red that stays full red on dark and on light text: black text gives pure red,
    // white text a light red (1, 0.5, 0.5).
    const double l = fg.lightnessF();
    colour = QColor::fromRgbF(1.0, std::max(l - 0.5, 0.0), std::max(l - 0.5, 0.0));
  } else if (colourId == 112) {
    colour = QXADMQtManager::QtManager::GetControlColor(const_cast<QWidget*>(w), QXADMQtManager::ColorBorder,
                                                        w ? w->isEnabled() : true);
  } else if (colourId != 254) {
    const auto v = static_cast<uint32_t>(colourId);
    // Red, green and blue sit in the top three bytes and the lowest byte is ignored: 0x3366FF00
    // gives 51, 102, 255. An unlisted id below 256 therefore comes out black.
    colour = QColor((v >> 24) & 0xff, (v >> 16) & 0xff, (v >> 8) & 0xff, 255);
  }
  if (w && w->inherits("QGLWidget")) colour.setAlpha(255);
}

}  // namespace qQXADM
