// The host-look colour scheme: colours, gradients and palettes computed from the host's theme.
#pragma once

#include <QBrush>
#include <QColor>
#include <QIcon>
#include <QLinearGradient>
#include <QPalette>

#include "Internal.h"

namespace QXADMQtManager {

struct HostColorScheme {
  // Base colours from the host theme.
  QColor Background, Text, Focus, FieldText, FieldBackground;
  // Derived colours.
  QColor ViewBackground, ViewText, ViewSelection, ViewSelectionText, PopupBackground, PopupSelection, Emboss,
      FrameEnabled, FrameDisabled, EtchDark, EtchLight, ScrollHandle, ScrollHandleHover, GrooveEnabled, GrooveDisabled;
  QColor SystemHighlight, SystemHighlightedText;
  // Gradients, top to bottom of whatever they fill; buttons by state index.
  QLinearGradient ButtonFill[5], ButtonBorder[5];
  QLinearGradient FieldShade, FrameRing, FocusGradient, ComboSeparatorLight, ComboSeparatorDark;
  QBrush BusyBrush;
  QIcon CheckMarkIcon, SizeGripIcon;
  QPalette MainPalette, ItemViewPalette, PopupPalette;
  bool DarkFlag = false;
  bool Initialised = false;
};

// The one scheme of the process.
QXADM_INTERNAL HostColorScheme& Scheme();

// One channel mapping of a scheme colour: t - s * (r - in) / d, clamped to 0..255.
struct SchemeEntry {
  unsigned char r;
  signed char d;
  unsigned char t;
  signed char s;
};
QXADM_INTERNAL int ApplyEntry(const SchemeEntry& entry, int in);

// Fetches the icons and the busy texture, which need an application object.
void EnsureSchemeTextures();

// Reads the system highlight colours (the desktop palette's highlight on Linux).
void ReadSystemHighlightColours();

// The application palette of a host colour scheme (also the host-look style's standard palette).
QPalette BuildMainPalette(const HostColorScheme& s);

// mix(a, b, w): per channel a * (1 - w) + b * w, clamped, opaque.
QColor Mix(const QColor& a, const QColor& b, double w);

}  // namespace QXADMQtManager
