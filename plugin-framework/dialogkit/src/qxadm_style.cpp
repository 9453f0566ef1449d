/*
 * Supplies the spacing and preferred sizes of dialog items from two metric tables, a large one for
 * modal and a small one for non-modal dialogs. A caller picks a style and passes it to the
 * measuring functions, which read metrics by their index. Both tables must therefore keep the same
 * order, and an entry moved in one has to move in the other and in every function that reads it.
 */
#include "qxadm/qxadm_style.h"

#include "qxadm/qxadm_item.h"

#include <algorithm>
#include <string>

namespace qQXADM {

namespace {

// Metrics 1 to 28 of the large and the small set.
constexpr int32_t kLarge[29] = {0,  6,  20, 20, 20, 7, 14, 14, 4,  27, 14,  22, 7,  7, 71,
                                18, 14, 5,  12, 12, 7, 7,  6,  10, 9,  206, 21, 11, 17};
// Index 0 is a filler, so that metric n sits at index n. Metric 14, the least width of a text
// button, is 50 here and 71 in the large set.
constexpr int32_t kSmall[29] = {0,  6,  16, 16, 16, 4, 12, 12, 4,  16, 14,  19, 4, 6, 50,
                                16, 13, 4,  4,  4,  4, 4,  6,  10, 9,  206, 9,  6, 15};

// Taking the array by reference with its length makes a table of any other size fail to compile.
QXADM_DialogStyle Make(const int32_t (&values)[29], bool large) {
  QXADM_DialogStyle s;
  for (int i = 0; i < 29; ++i) s.metric[i] = values[i];
  s.large = large ? 1 : 0;
  return s;
}

bool Is(const QXADM_Item* item, int kind) { return item && item->IsKind(kind); }

}  // namespace

// The system code page on Linux is UTF-8, never one of the Chinese code pages, so the small set
// keeps its ordinary column.
const QXADM_DialogStyle& ModalDialogStyle() {
  // Built on the first call and kept until the program ends, so the returned reference can be
  // stored.
  static const QXADM_DialogStyle style = Make(kLarge, true);
  return style;
}

const QXADM_DialogStyle& NonModalDialogStyle() {
  static const QXADM_DialogStyle style = Make(kSmall, false);
  return style;
}

// The first match wins and the order of the items counts: a static text as the first item sets the
// gap whatever follows, but as the second it does not.
int HorizontalGap(const QXADM_DialogStyle& s, const QXADM_Item* a, const QXADM_Item* b) {
  if (Is(a, kKindStaticText)) return s.metric[8];
  if (Is(a, kKindTextPushButton) && Is(b, kKindTextPushButton)) return s.metric[13];
  return s.metric[21];
}

int VerticalGap(const QXADM_DialogStyle& s, const QXADM_Item* a, const QXADM_Item* b) {
  if (Is(a, kKindTextPushButton) && Is(b, kKindTextPushButton)) return s.metric[12];
  // Both items must be of the same kind; a check box next to a radio button gets the general gap.
  if ((Is(a, kKindCheckBox) && Is(b, kKindCheckBox)) || (Is(a, kKindRadioButton) && Is(b, kKindRadioButton)))
    return s.metric[17];
  auto editLike = [](const QXADM_Item* i) { return Is(i, kKindTextEdit) || Is(i, 36); };
  if (editLike(a) && editLike(b)) return s.metric[5];
  return s.metric[21];
}

void DialogMargins(const QXADM_DialogStyle& s, int32_t out[4]) {
  out[0] = s.metric[19];
  out[1] = s.metric[18];
  out[2] = s.metric[19];
  out[3] = s.metric[19];
}

void FrameMargins(const QXADM_DialogStyle& s, int32_t out[4]) {
  out[0] = s.metric[27];
  // Integer division rounds down: 11 / 2 gives 5 in the large set.
  out[1] = s.metric[27] / 2;
  out[2] = s.metric[27];
  out[3] = s.metric[27];
}

int TextWidth(const QXADM_DialogStyle&, QXADM_Item* item, const char* text) {
  // 250 is the fallback width when there is nothing to measure or the measurement reports failure
  // with a negative number.
  if (!item || !text) return 250;
  const int w = item->MeasureTextWidth(text);
  return w < 0 ? 250 : w;
}

int DigitsWidth(const QXADM_DialogStyle& s, QXADM_Item* item, int digits) {
  digits = std::clamp(digits, 0, 62);
  // The comma adds room for a separator: 3 digits are measured as "000,".
  const std::string text = std::string(static_cast<size_t>(digits), '0') + ",";
  return TextWidth(s, item, text.c_str()) + s.metric[1];
}

// Starts from the item's current size, so a kind the switch does not handle keeps it. At most 500
// bytes of the text are measured.
void PreferredItemSize(const QXADM_DialogStyle& s, QXADM_Item* item, int out[2]) {
  out[0] = out[1] = 0;
  if (!item) return;
  item->GetSize(out[0], out[1]);
  char text[501] = {};
  item->GetText(text, sizeof text, false);
  const int w = TextWidth(s, item, text);
  int lines = 1;
  for (const char* c = text; *c; ++c)
    if (*c == '\n') ++lines;
  const int* m = s.metric;
  switch (item->GetKind()) {
    case kKindTextPushButton:
      // In the large set a text 40 wide needs 40 + 14 = 54 and is raised to 71, while one 80 wide
      // gets 94.
      out[0] = std::max(w + m[10], m[14]);
      out[1] = m[11];
      break;
    case kKindCheckBox:
    case kKindRadioButton:
      out[0] = w + m[15];
      out[1] = m[16];
      break;
    case kKindStaticText:
      out[0] = w;
      out[1] = lines * m[6];
      break;
    case kKindTextEdit:
    case 36:
      // An edit field is at least twice as wide as it is high, so an empty one remains usable.
      out[0] = std::max(w + m[1], 2 * m[2]);
      out[1] = m[2];
      break;
    case 27:
      out[0] = m[14];
      out[1] = m[2];
      break;
    case 13:
    case kKindDropDownList:
      out[0] = m[14];
      out[1] = m[4];
      break;
    case 6:
    case kKindPicturePushButton:
    case 8:
      out[0] = w + m[22];
      out[1] = lines + m[22];
      break;
    case kKindPictureLabel:
      out[0] = w;
      out[1] = lines;
      break;
    case kKindSlider:
      out[0] = m[23] + 101;
      out[1] = m[24];
      break;
    case kKindScrollBar:
      out[0] = m[28];
      out[1] = m[28];
      break;
    default:
      break;
  }
}

}  // namespace qQXADM
