// Builds the host-look colour scheme from the host theme (or a brightness) and pushes its
// palettes into every open widget that uses the host look.
#include "HostColorScheme.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QBitmap>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "Internal.h"
#include "QDVAStyle.h"
#include "QXADMQtManager/QtManager.h"

namespace QXADMQtManager {

namespace {

struct EntryPair {
  SchemeEntry light, dark;
};
struct TripleEntry {
  SchemeEntry light[3], dark[3];
};

// Takes d and s as raw bytes and reads them as signed, so 0x81 becomes -127 and 0xd9 becomes -39.
// The explicit casts are needed because braces reject narrowing from int.
constexpr SchemeEntry E(int r, int d, int t, int s) {
  return {static_cast<unsigned char>(r), static_cast<signed char>(static_cast<unsigned char>(d)),
          static_cast<unsigned char>(t), static_cast<signed char>(static_cast<unsigned char>(s))};
}

// Base colours from a grey level.
constexpr EntryPair kBackground{E(0xff, 0x81, 0xd5, 0xd9), E(0x7f, 0x81, 0x53, 0xe0)};
// An s of 0 makes the result constant: light text is 0 at any level, while dark text runs from 226
// at level 127 to 221 at level 0.
constexpr EntryPair kText{E(0xff, 0x81, 0x00, 0x00), E(0x7f, 0x81, 0xe2, 0xfb)};
constexpr EntryPair kFieldBackground{E(0xff, 0x81, 0xff, 0x00), E(0x7f, 0x81, 0x9a, 0x19)};
constexpr EntryPair kFieldText{E(0xff, 0x81, 0x00, 0x00), E(0x7f, 0x81, 0x00, 0x00)};
constexpr TripleEntry kFocus{{E(0xff, 0x81, 0x00, 0x00), E(0xff, 0x81, 0x46, 0x00), E(0xff, 0x81, 0xd1, 0x00)},
                             {E(0x7f, 0x81, 0xe6, 0x0a), E(0x7f, 0x81, 0x8d, 0xff), E(0x7f, 0x81, 0x2d, 0x03)}};

// Colours relative to the background.
#define BG(lt, ls, dt, ds) \
  EntryPair { E(0xd5, 0xd9, lt, ls), E(0x53, 0xe0, dt, ds) }
// The reference pairs 0xd5/0xd9 and 0x53/0xe0 repeat the output range of kBackground: 213 down to
// 174 in light, 83 down to 51 in dark. If kBackground changes, the entries relative to the
// background must be adapted with it.
constexpr TripleEntry kViewSelection{{E(0xd5, 0xd9, 0xc1, 0xed), E(0xd5, 0xd9, 0xd5, 0xeb), E(0xd5, 0xd9, 0xf4, 0xe8)},
                                     {E(0x53, 0xe0, 0x61, 0xec), E(0x53, 0xe0, 0x6c, 0xea), E(0x53, 0xe0, 0x7c, 0xe7)}};
constexpr EntryPair kPopupBackground = BG(0xdd, 0xde, 0x60, 0xd6);
constexpr EntryPair kPopupSelection = BG(0xfa, 0xee, 0x72, 0xd3);
// Button fills and borders by state: stop 0 and stop 1 (pressed and checked fills: one stop).
constexpr EntryPair kButtonFill[5][2] = {{BG(0xf8, 0xee, 0x71, 0xd3), BG(0xdf, 0xe0, 0x61, 0xd6)},
                                         {BG(0xfe, 0xf5, 0x7e, 0xd3), BG(0xf2, 0xd9, 0x6e, 0xd5)},
                                         {BG(0xa5, 0xe8, 0x49, 0xe7), BG(0xa5, 0xe8, 0x49, 0xe7)},
                                         {BG(0x98, 0xe8, 0x3d, 0xe7), BG(0x98, 0xe8, 0x3d, 0xe7)},
                                         {BG(0xe0, 0xe0, 0x5d, 0xdc), BG(0xdb, 0xdc, 0x5c, 0xdb)}};
// Has to agree with kButtonFill: rows 2 and 3 repeat one rule in both columns, and Derive reads
// just the first for them.
constexpr bool kSingleStop[5] = {false, false, true, true, false};
constexpr EntryPair kButtonBorder[5][2] = {{BG(0xf7, 0xdd, 0x7a, 0xd5), BG(0xde, 0xe0, 0x61, 0xd6)},
                                           {BG(0xfe, 0xd6, 0x86, 0xd6), BG(0xf1, 0xd7, 0x6e, 0xd5)},
                                           {BG(0xc9, 0x8d, 0x6b, 0xdf), BG(0xbf, 0x93, 0x58, 0xde)},
                                           {BG(0x94, 0xeb, 0x3d, 0xe3), BG(0x85, 0xed, 0x30, 0xe6)},
                                           {BG(0xe4, 0xdf, 0x65, 0xda), BG(0xe4, 0xd8, 0x65, 0xd8)}};
constexpr EntryPair kFrameEnabled = BG(0x63, 0xef, 0x2d, 0xed);
constexpr EntryPair kFrameDisabled = BG(0x9c, 0xe4, 0x39, 0xe8);
constexpr EntryPair kShadeTint = BG(0xfd, 0xd9, 0x93, 0xc8);
constexpr EntryPair kEtchDark = BG(0x9c, 0xe4, 0x40, 0xe6);
constexpr EntryPair kEtchLight = BG(0xe2, 0xd6, 0x60, 0xe0);
constexpr EntryPair kComboSeparatorDark[2] = {BG(0xad, 0xed, 0x4f, 0xdf), BG(0xa4, 0xe8, 0x49, 0xe0)};
constexpr EntryPair kComboSeparatorLight[2] = {BG(0xfb, 0xf6, 0x85, 0xd1), BG(0xf2, 0xf1, 0x7c, 0xd1)};
constexpr EntryPair kScrollHandle = BG(0xe5, 0xf4, 0x98, 0xe8);
constexpr EntryPair kScrollHandleHover = BG(0xf2, 0xf4, 0xa5, 0xe7);
constexpr EntryPair kGrooveDisabled = BG(0xa5, 0xe8, 0x49, 0xe7);
constexpr EntryPair kGrooveEnabled = BG(0x98, 0xe8, 0x3d, 0xe7);
#undef BG

// Applies one rule to each channel separately, so a grey base stays grey and a tinted host
// background passes its tint on to the derived colours.
QColor Grey(const EntryPair& pair, bool dark, const QColor& base) {
  const SchemeEntry& e = dark ? pair.dark : pair.light;
  return QColor(ApplyEntry(e, base.red()), ApplyEntry(e, base.green()), ApplyEntry(e, base.blue()));
}

// Uses a separate rule for each channel, which turns a grey base into a colour: the light view
// selection on background 213 is (193, 213, 244).
QColor Triple(const TripleEntry& triple, bool dark, const QColor& base) {
  const SchemeEntry* e = dark ? triple.dark : triple.light;
  return QColor(ApplyEntry(e[0], base.red()), ApplyEntry(e[1], base.green()), ApplyEntry(e[2], base.blue()));
}

// Runs from top to bottom in coordinates relative to the painted shape, so one stored gradient
// fits controls of any size.
QLinearGradient Gradient() {
  QLinearGradient g(0, 0, 0, 1);
  g.setCoordinateMode(QGradient::ObjectBoundingMode);
  return g;
}

QLinearGradient TwoStops(const QColor& a, const QColor& b) {
  QLinearGradient g = Gradient();
  g.setColorAt(0, a);
  g.setColorAt(1, b);
  return g;
}

QColor WithAlpha(QColor c, int alpha) {
  c.setAlpha(alpha);
  return c;
}

// Channel of a host theme record: trunc(v * 255) clamped to 0..255; not-a-number gives 0.
int ThemeChannel(double v) {
  // The negated comparison also catches not-a-number, for which every ordered comparison is false.
  if (!(v > 0)) {
    return 0;
  }
  // Large and infinite values must leave here, because converting them to int below would be
  // undefined.
  if (v >= 1) {
    return 255;
  }
  return std::clamp(static_cast<int>(std::trunc(v * 255)), 0, 255);
}

QBrush StripeTexture(const QColor& colour) {
  QImage image(32, 32, QImage::Format_Mono);
  image.setColor(0, qRgb(255, 255, 255));
  image.setColor(1, qRgb(0, 0, 0));
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Diagonal stripes 16 pixels wide. Their period of 32 equals the image size, so the tiles
      // join without a seam. Set bits take the brush colour, which lets Derive recolour the brush
      // later without building a new bitmap.
      image.setPixel(x, y, (x + y) % 32 < 16 ? 1 : 0);
    }
  }
  QBrush brush(colour);
  brush.setTexture(QBitmap::fromImage(image));
  return brush;
}

}  // namespace

// Fills the roles from the scheme's base and derived colours, so Derive has to set the etch
// colours first. Disabled colours are mostly a quarter of the way from background to foreground:
// text 0 on background 213 becomes about 160.
QPalette BuildMainPalette(const HostColorScheme& s) {
  QPalette p(s.Background);
  auto set = [&p](QPalette::ColorRole role, const QColor& all, const QColor& disabled) {
    p.setColor(role, all);
    if (disabled.isValid()) {
      p.setColor(QPalette::Disabled, role, disabled);
    }
  };
  const QColor& bg = s.Background;
  // Disabled links lose their hue: focus (0, 70, 209) has the grey value 67, and halfway to
  // background 213 that gives 140.
  const int g = qGray(s.Focus.rgb());
  const QColor focusGrey(g, g, g);
  set(QPalette::Window, bg, QColor());
  set(QPalette::WindowText, s.Text, Mix(bg, s.Text, 0.25));
  set(QPalette::Button, bg, QColor());
  set(QPalette::ButtonText, s.Text, Mix(bg, s.Text, 0.25));
  set(QPalette::Base, s.FieldBackground, Mix(bg, s.FieldBackground, 0.25));
  set(QPalette::AlternateBase, s.FieldBackground, Mix(bg, s.FieldBackground, 0.25));
  set(QPalette::Text, s.FieldText, Mix(bg, s.FieldText, 0.25));
  set(QPalette::Highlight, s.SystemHighlight, Mix(bg, s.SystemHighlight, 0.25));
  set(QPalette::HighlightedText, s.SystemHighlightedText, Mix(bg, s.SystemHighlightedText, 0.25));
  set(QPalette::Link, s.Focus, Mix(bg, focusGrey, 0.5));
  set(QPalette::LinkVisited, s.Focus, Mix(bg, focusGrey, 0.5));
  set(QPalette::Light, Mix(bg, s.EtchLight, 2), Mix(bg, s.EtchLight, 0.5));
  set(QPalette::Midlight, s.EtchLight, Mix(bg, s.EtchLight, 0.25));
  set(QPalette::Mid, s.EtchDark, Mix(bg, s.EtchDark, 0.25));
  set(QPalette::Dark, Mix(bg, s.EtchDark, 2), Mix(bg, s.EtchDark, 0.5));
  set(QPalette::Shadow, bg.darker(200), bg.darker(125));
  return p;
}

namespace {

// A style sheet can put its own colours into the widget's palette. Unpolishing first takes them
// out and polishing applies them again on top of the new palette.
void PolishAround(QWidget* widget, const QPalette& palette) {
  const bool styleSheet = widget->testAttribute(Qt::WA_StyleSheet);
  if (styleSheet) {
    widget->style()->unpolish(widget);
  }
  widget->setPalette(palette);
  if (styleSheet) {
    widget->style()->polish(widget);
  }
}

// Rebuilds the three palettes and then walks the host-look widgets in three passes: palettes by
// widget kind, change events, and finally the text fields, whose treatment depends on read-only
// state and on colours of their own.
void BuildPalettesAndPush(HostColorScheme& s) {
  // Kept before the overwrite because the last pass compares the fields with the palette they had
  // until now.
  const QPalette previousMain = s.MainPalette;
  if (QDVAStyle* style = QDVAStyle::ExistingSharedInstance()) {
    s.MainPalette = style->standardPalette();
  } else {
    s.MainPalette = BuildMainPalette(s);
  }
  // Resolving an empty palette copies the main colours without marking them as explicitly set;
  // only the roles set below count as the item view's own.
  s.ItemViewPalette = QPalette().resolve(s.MainPalette);
  QPalette& iv = s.ItemViewPalette;
  iv.setColor(QPalette::Base, s.ViewBackground);
  iv.setColor(QPalette::AlternateBase, s.ViewBackground);
  iv.setColor(QPalette::Text, s.ViewText);
  iv.setColor(QPalette::Highlight, s.ViewSelection);
  iv.setColor(QPalette::HighlightedText, s.ViewSelectionText);
  // setColor without a group writes all groups, so the disabled colours have to follow the general
  // ones or they would be overwritten.
  iv.setColor(QPalette::Disabled, QPalette::Text, Mix(s.ViewBackground, s.ViewText, 0.25));
  iv.setColor(QPalette::Disabled, QPalette::Highlight, Mix(s.ViewBackground, s.ViewSelection, 0.25));
  iv.setColor(QPalette::Disabled, QPalette::HighlightedText, Mix(s.ViewBackground, s.ViewSelectionText, 0.25));
  // Starts from the item view palette and keeps its text colours. The disabled mixes are computed
  // again because they blend towards the popup's own background.
  s.PopupPalette = iv;
  QPalette& pp = s.PopupPalette;
  pp.setColor(QPalette::Base, s.PopupBackground);
  pp.setColor(QPalette::AlternateBase, s.PopupBackground);
  pp.setColor(QPalette::Highlight, s.PopupSelection);
  pp.setColor(QPalette::Disabled, QPalette::Text, Mix(s.PopupBackground, s.ViewText, 0.25));
  pp.setColor(QPalette::Disabled, QPalette::Highlight, Mix(s.PopupBackground, s.PopupSelection, 0.25));
  pp.setColor(QPalette::Disabled, QPalette::HighlightedText, Mix(s.PopupBackground, s.ViewSelectionText, 0.25));

  // Without an application there are no widgets to update, but the palettes are ready for later
  // queries.
  if (qApp == nullptr) {
    return;
  }
  QList<QWidget*> hostLook;
  for (QWidget* w : QApplication::allWidgets()) {
    if (QtManager::IsDVAStyleAware(w)) {
      hostLook.append(w);
    }
  }
  for (QWidget* w : hostLook) {
    const QPalette* chosen = nullptr;
    // The order of the tests decides. A window gets the main palette whatever its class, and
    // QComboBoxListView has to come before QAbstractItemView, which it inherits, or combo popups
    // would look like ordinary item views.
    if (w->isWindow() || w->inherits("QXADM_NonModalDialog")) {
      chosen = &s.MainPalette;
    } else if (w->inherits("QComboBoxListView")) {
      chosen = &s.PopupPalette;
    } else if (w->inherits("QAbstractItemView") || w->inherits("QScrollArea")) {
      chosen = &s.ItemViewPalette;
    } else if (w->inherits("QMenu")) {
      chosen = &s.PopupPalette;
    }
    // Widgets of other kinds get no palette in this pass and go on inheriting from their parents.
    if (chosen != nullptr) {
      PolishAround(w, *chosen);
    }
  }
  // Sent by hand, as no application palette is set here, and only after the first pass, so a
  // handler that looks at a window or view finds its new palette.
  for (QWidget* w : hostLook) {
    QEvent change(QEvent::ApplicationPaletteChange);
    QCoreApplication::sendEvent(w, &change);
  }
  for (QWidget* w : hostLook) {
    bool readOnly = false;
    bool editable = false;
    if (auto* le = qobject_cast<QLineEdit*>(w)) {
      (le->isReadOnly() ? readOnly : editable) = true;
    } else if (auto* te = qobject_cast<QTextEdit*>(w)) {
      (te->isReadOnly() ? readOnly : editable) = true;
    } else if (auto* pe = qobject_cast<QPlainTextEdit*>(w)) {
      (pe->isReadOnly() ? readOnly : editable) = true;
    } else if (auto* sb = qobject_cast<QAbstractSpinBox*>(w)) {
      (sb->isReadOnly() ? readOnly : editable) = true;
    } else if (auto* cb = qobject_cast<QComboBox*>(w); cb != nullptr && cb->isEditable()) {
      editable = true;
    }
    // A style-sheet widget that isn't a read-only field joins the editable ones, so it too is
    // repolished with the new main palette if it passes the comparison below.
    if (!readOnly && w->testAttribute(Qt::WA_StyleSheet)) {
      editable = true;
    }
    // Read-only fields take the item view colours, which puts their text on the panel background
    // instead of the field background.
    if (readOnly) {
      PolishAround(w, s.ItemViewPalette);
    } else if (editable && w->palette().resolve(previousMain) == previousMain) {
      PolishAround(w, s.MainPalette);
    }
  }
}

// The derivation from the five base colours.
void Derive(HostColorScheme& s) {
  // Read before the flag is replaced; the comparison at the end needs it to detect a flip.
  const bool oldDark = s.DarkFlag;
  // Judged by the background itself, because a host theme supplies colours but no light or dark
  // flag. Scheme backgrounds made from a brightness lie in 51..83 or 174..213, well away from the
  // threshold.
  s.DarkFlag = detail::Luminance(s.Background.rgb()) < 128;
  const bool dark = s.DarkFlag;
  if (qApp != nullptr) {
    qApp->setProperty("_qxadm_dvagui_darkmode", dark);
  }
  const QColor& bg = s.Background;
  s.ViewBackground = bg;
  s.ViewText = s.Text;
  s.ViewSelection = Triple(kViewSelection, dark, bg);
  s.ViewSelectionText = s.Text;
  s.PopupBackground = Grey(kPopupBackground, dark, bg);
  s.PopupSelection = Grey(kPopupSelection, dark, bg);
  s.Emboss = dark ? QColor(0, 0, 0, 128) : QColor(255, 255, 255, 128);
  for (int i = 0; i < 5; ++i) {
    // Starting from a fresh gradient drops the stops of the previous scheme. A gradient with one
    // stop paints a flat colour, which is what states 2 and 3 use.
    s.ButtonFill[i] = Gradient();
    s.ButtonFill[i].setColorAt(0, Grey(kButtonFill[i][0], dark, bg));
    if (!kSingleStop[i]) {
      s.ButtonFill[i].setColorAt(1, Grey(kButtonFill[i][1], dark, bg));
    }
    s.ButtonBorder[i] = TwoStops(Grey(kButtonBorder[i][0], dark, bg), Grey(kButtonBorder[i][1], dark, bg));
  }
  s.FrameEnabled = Grey(kFrameEnabled, dark, bg);
  s.FrameDisabled = Grey(kFrameDisabled, dark, bg);
  const QColor tint = Grey(kShadeTint, dark, bg);
  // Fades the tint in from transparent to 32 of 255, about an eighth. FrameRing reaches nearly the
  // same shade as an opaque colour by mixing in 0.125 of the tint.
  s.FieldShade = TwoStops(WithAlpha(tint, 0), WithAlpha(tint, 32));
  s.FrameRing = TwoStops(bg, Mix(bg, tint, 0.125));
  s.EtchDark = Grey(kEtchDark, dark, bg);
  s.EtchLight = Grey(kEtchLight, dark, bg);
  s.ComboSeparatorDark = TwoStops(Grey(kComboSeparatorDark[0], dark, bg), Grey(kComboSeparatorDark[1], dark, bg));
  s.ComboSeparatorLight = TwoStops(Grey(kComboSeparatorLight[0], dark, bg), Grey(kComboSeparatorLight[1], dark, bg));
  s.FocusGradient = TwoStops(s.Focus, s.Focus.darker(130));
  // Changes only the colour. A brush that already has the stripe texture keeps it, and a new one
  // gets its texture from EnsureSchemeTextures in this colour.
  s.BusyBrush.setColor(s.Focus.darker(130));
  s.ScrollHandle = Grey(kScrollHandle, dark, bg);
  s.ScrollHandleHover = Grey(kScrollHandleHover, dark, bg);
  s.GrooveEnabled = Grey(kGrooveEnabled, dark, bg);
  s.GrooveDisabled = Grey(kGrooveDisabled, dark, bg);
  // Set before the push, since widgets reacting to it may call GetPalette or GetControlColor,
  // which answer with defaults until the flag is true.
  s.Initialised = true;

  EnsureSchemeTextures();
  BuildPalettesAndPush(s);
  // Runs last, so that icon owners called back on a flip find the new colours and palettes
  // complete. A change of shade within light or dark doesn't refresh the icons.
  if (oldDark != s.DarkFlag) {
    detail::RefreshDynamicIcons(s.DarkFlag);
  }
}

}  // namespace

// The one scheme that setup, queries and textures share, created on first use.
// EnsureSchemeTextures changes this same object while Derive holds a reference to it.
HostColorScheme& Scheme() {
  static HostColorScheme scheme;
  return scheme;
}

// Maps a channel along a line: input r gives t, and input r + d gives t + s. For the light
// background (255, -127, 213, -39), level 255 gives 213 and level 128 gives 213 - 39 = 174.
int ApplyEntry(const SchemeEntry& e, int in) {
  if (e.d == 0) {
    return std::clamp(static_cast<int>(e.t), 0, 255);
  }
  // Inputs outside the reference range are extrapolated, hence the clamp. The hover fill (213,
  // -39, 254, -11) on background 255 gives 254 + 11 = 265, cut to 255; the division truncates
  // towards zero.
  const int v = static_cast<int>(e.t) - (e.s * (static_cast<int>(e.r) - in)) / e.d;
  return std::clamp(v, 0, 255);
}

// Weight 0 gives a and 1 gives b. Larger weights go past b: BuildMainPalette uses 2, so background
// 213 and etch 226 give 239. The clamp keeps such results valid, and the result is opaque whatever
// the inputs' alpha.
QColor Mix(const QColor& a, const QColor& b, double w) {
  auto channel = [w](double x, double y) { return std::clamp(x * (1 - w) + y * w, 0.0, 1.0); };
  return QColor::fromRgbF(channel(a.redF(), b.redF()), channel(a.greenF(), b.greenF()), channel(a.blueF(), b.blueF()),
                          1.0);
}

void EnsureSchemeTextures() {
  HostColorScheme& s = Scheme();
  // Icons and bitmaps need the application. A scheme derived without one has no textures until a
  // later call with an application present.
  if (qApp == nullptr) {
    return;
  }
  s.CheckMarkIcon = SharedResources::GetBuiltinIcon(16082, nullptr);
  s.SizeGripIcon = SharedResources::GetBuiltinIcon(16087, nullptr);
  // The stripes are built once and then only recoloured, while the two icons above are fetched on
  // each call.
  if (s.BusyBrush.style() != Qt::TexturePattern) {
    s.BusyBrush = StripeTexture(s.BusyBrush.color());
  }
}

// Changes just the two stored colours. The palettes pick them up when BuildMainPalette next runs.
void ReadSystemHighlightColours() {
  // The desktop's selection colours; without a desktop palette Qt's defaults.
  const QPalette desktop = qApp != nullptr ? QGuiApplication::palette() : QPalette();
  QColor highlight = desktop.color(QPalette::Active, QPalette::Highlight);
  QColor text = desktop.color(QPalette::Active, QPalette::HighlightedText);
  highlight.setAlpha(255);
  text.setAlpha(255);
  Scheme().SystemHighlight = highlight.isValid() ? highlight : QColor(0x30, 0x8c, 0xc6);
  Scheme().SystemHighlightedText = text.isValid() ? text : QColor(Qt::white);
}

void QtManager::SetupUIColorScheme(double brightness) {
  double x = brightness;
  // Not-a-number also ends up here and gives the darkest scheme.
  if (!(x > 0)) {
    x = 0;
  } else if (x >= 1) {
    x = 1;
  }
  // Truncation puts brightness 0.5 at level 127, still dark: background 83, text 226, field
  // background 154 and focus (230, 141, 45). Level 128 is the first light one, with background
  // 174.
  const int level = static_cast<int>(std::trunc(x * 255));
  const QColor grey(level, level, level);
  const bool dark = level < 128;
  HostColorScheme& s = Scheme();
  s.Background = Grey(kBackground, dark, grey);
  s.Text = Grey(kText, dark, grey);
  s.FieldBackground = Grey(kFieldBackground, dark, grey);
  s.FieldText = Grey(kFieldText, dark, grey);
  s.Focus = Triple(kFocus, dark, grey);
  Derive(s);
}

// The host theme comes first; without a theme callback the brightness preference decides. Both
// ways end in Derive, which needs all five base colours.
void QtManager::UpdateUIColorScheme() {
  const QXADM_HostInterface* host = detail::Host();
  HostColorScheme& s = Scheme();
  if (host != nullptr && host->GetThemeColor != nullptr) {
    struct {
      int kind;
      QColor* target;
    } const kinds[] = {{0, &s.Background}, {1, &s.Text}, {4, &s.FieldBackground}, {3, &s.FieldText}, {2, &s.Focus}};
    for (const auto& k : kinds) {
      QColor colour;
      // The record has to match the interface version: a version 2 host writes four doubles, twice
      // the size of the float record.
      if (host->themeVersion <= 1) {
        QXADM_ThemeColorV1 record{};
        if (host->GetThemeColor(host->context, 0, k.kind, &record) != 0) {
          // A failed query keeps the colour from the previous update, so one missing answer
          // doesn't disturb the others.
          continue;
        }
        colour = QColor(ThemeChannel(record.red), ThemeChannel(record.green), ThemeChannel(record.blue),
                        ThemeChannel(record.alpha));
      } else {
        QXADM_ThemeColorV2 record{};
        if (host->GetThemeColor(host->context, 0, k.kind, &record) != 0) {
          continue;
        }
        colour = QColor(ThemeChannel(record.red), ThemeChannel(record.green), ThemeChannel(record.blue),
                        ThemeChannel(record.alpha));
      }
      *k.target = colour;
    }
    // A colour the host never answered for stays invalid; fall back to the light scheme's
    // value so painting never meets an invalid colour.
    if (!s.Background.isValid() || !s.Text.isValid() || !s.FieldBackground.isValid() || !s.FieldText.isValid() ||
        !s.Focus.isValid()) {
      // Level 255 stands in as the base, giving background 213, black text, a white field and
      // focus (0, 70, 209).
      const QColor white(255, 255, 255);
      if (!s.Background.isValid()) s.Background = Grey(kBackground, false, white);
      if (!s.Text.isValid()) s.Text = Grey(kText, false, white);
      if (!s.FieldBackground.isValid()) s.FieldBackground = Grey(kFieldBackground, false, white);
      if (!s.FieldText.isValid()) s.FieldText = Grey(kFieldText, false, white);
      if (!s.Focus.isValid()) s.Focus = Triple(kFocus, false, white);
    }
    Derive(s);
    return;
  }
  // Full brightness, the lightest scheme, applies when there is no host, no preference callback or
  // a failed query.
  double brightness = 1.0;
  if (host != nullptr && host->GetRealPreference != nullptr) {
    double value = 1.0;
    if (host->GetRealPreference(host->context, "uiBrightness", &value) == 0) {
      brightness = value;
    }
  }
  SetupUIColorScheme(brightness);
}

bool QtManager::IsInDarkMode(QWidget* widget) {
  // A null widget asks about the scheme itself; a widget without the host look is never reported
  // as dark, even while the scheme is.
  if (widget != nullptr && !IsDVAStyleAware(widget)) {
    return false;
  }
  return Scheme().DarkFlag;
}

QColor QtManager::GetControlColor(QWidget* widget, EControlColor kind, bool enabled) {
  const HostColorScheme& s = Scheme();
  if (IsDVAStyleAware(widget)) {
    if (s.Initialised && kind == ColorBorder) {
      return enabled ? s.FrameEnabled : s.FrameDisabled;
    }
    // Black is the answer for an unknown kind and for a scheme that hasn't been set up yet.
    return QColor(Qt::black);
  }
  if (kind == ColorBorder && qApp != nullptr) {
    return QGuiApplication::palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::Mid);
  }
  return QColor(Qt::black);
}

QPalette QtManager::GetPalette(QWidget* widget, EControlPalette kind) {
  const HostColorScheme& s = Scheme();
  if (IsDVAStyleAware(widget)) {
    if (!s.Initialised) {
      return QPalette();
    }
    switch (kind) {
      case PaletteItemView:
        return s.ItemViewPalette;
      case PalettePopup:
        return s.PopupPalette;
      // Text edits share the main palette with the default kind, since its Base and Text roles
      // already hold the field colours.
      default:
        return s.MainPalette;
    }
  }
  if (qApp == nullptr) {
    return QPalette();
  }
  switch (kind) {
    case PaletteTextEdit:
      return QApplication::palette("QTextEdit");
    case PaletteItemView:
    case PalettePopup:
      return QApplication::palette("QAbstractItemView");
    default:
      return QGuiApplication::palette();
  }
}

QPalette QtManager::GetPalette(QWidget* widget, const char* className) {
  const HostColorScheme& s = Scheme();
  auto applicationPalette = [&]() {
    if (qApp == nullptr) {
      return QPalette();
    }
    return className != nullptr ? QApplication::palette(className) : QApplication::palette(widget);
  };
  if (!IsDVAStyleAware(widget)) {
    return applicationPalette();
  }
  // When the application itself runs on the shared host-look style, its own palettes answer, just
  // as they do before the scheme is set up.
  if (!s.Initialised || (qApp != nullptr && QApplication::style() == QDVAStyle::ExistingSharedInstance())) {
    return applicationPalette();
  }
  auto is = [&](const char* name) {
    // The widget matches through inheritance, but className must be exactly this name; the name of
    // a subclass alone isn't recognised.
    return widget->inherits(name) || (className != nullptr && qstrcmp(className, name) == 0);
  };
  // Tested before the item views because a combo box list inherits QAbstractItemView as well.
  if (is("QComboBoxListView") || is("QMenu")) {
    return s.PopupPalette;
  }
  if (is("QAbstractItemView") || is("QScrollArea")) {
    return s.ItemViewPalette;
  }
  return s.MainPalette;
}

}  // namespace QXADMQtManager
