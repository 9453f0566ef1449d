// The ink order commands of the panel's flyout menu: reverse the used inks, remember and restore
// where the four process inks stand, and sort by lightness. They work only through "QD Ink
// Suite" on the document ink list; a command that moves inks sends one "QD Inks Will Update" /
// "QD Inks Updated" pair however many inks it moves, and none when it moves nothing. A null
// suite does nothing.
#pragma once

#include "ZRInkSuite.h"

void ReverseInkOrder(const ZR_InkSuite* suite);
void SaveDefaultCMYKOrder(const ZR_InkSuite* suite);
void RestoreDefaultCMYKOrder(const ZR_InkSuite* suite);
// darkestFirst false: "Sort Light To Dark"; true: "Sort Dark To Light". Technical inks end last.
void SortInksByLightness(const ZR_InkSuite* suite, bool darkestFirst);
// L* of the ink's colour through the host's colour conversion; 0 for a colour kind it cannot
// convert (and a custom colour the host does not know).
double GetInkSortLightness(const ZR_InkSuite* suite, ZR_InkRef ink);
