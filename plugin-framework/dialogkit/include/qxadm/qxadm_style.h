// Dialog style metrics: the spacing and size numbers of modal dialogs (large set) and host
// panels (small set), and the gap rules between neighbouring items.
#pragma once

#include <cstdint>

namespace qQXADM {

class QXADM_Item;

struct QXADM_DialogStyle {
  // metric[n] for n = 1 to 28; metric[0] is unused.
  int32_t metric[29] = {};
  uint8_t large = 0;
};

const QXADM_DialogStyle& ModalDialogStyle();
const QXADM_DialogStyle& NonModalDialogStyle();
int HorizontalGap(const QXADM_DialogStyle& style, const QXADM_Item* first, const QXADM_Item* second);
int VerticalGap(const QXADM_DialogStyle& style, const QXADM_Item* first, const QXADM_Item* second);
// Left, top, right, bottom.
void DialogMargins(const QXADM_DialogStyle& style, int32_t out[4]);
void FrameMargins(const QXADM_DialogStyle& style, int32_t out[4]);

}  // namespace qQXADM

class QColor;
class QFont;
class QWidget;

#include <QPalette>

namespace qQXADM {

// Changes font by the kit font id (sizes in pixels; ids 9 to 12 are fixed-pitch; 0 and unknown
// ids give the application font).
void ApplyFontId(int fontId, QFont& font);

// The palette role of a kit colour id for the widget; NoRole when the id names no role.
QPalette::ColorRole ColourRole(int colourId, const QWidget* widget);
// The colour of a kit colour id for the widget (254 leaves colour as passed).
void ColourValue(int colourId, QColor& colour, const QWidget* widget);
// The Qt cursor shape of a kit cursor id.
Qt::CursorShape CursorShapeForId(int cursorId);

// The size an item prefers in the style (by its kind and text): width, height.
void PreferredItemSize(const QXADM_DialogStyle& style, QXADM_Item* item, int out[2]);
// The item's measure of text in its own font; 250 when there is no item to measure with.
int TextWidth(const QXADM_DialogStyle& style, QXADM_Item* item, const char* text);
// The width of digits zeros and a comma, plus the text-edit extra width (0 to 62 digits).
int DigitsWidth(const QXADM_DialogStyle& style, QXADM_Item* item, int digits);

}  // namespace qQXADM
