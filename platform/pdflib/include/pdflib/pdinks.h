// The inks of a page: one report per colorant its resources use (page, forms, patterns,
// images, shadings, annotations' appearances not included). Process colorants: Cyan, Magenta,
// Yellow and Black for DeviceCMYK and for RGB spaces (printed through the four), Black for
// gray spaces, the four by their space's component count for ICCBased; spot colorants: the names
// of Separation and DeviceN spaces (All and None left out; the process names reported as
// process), with their RGB and CMYK equivalents from the tint transform at full tint in the
// alternate space. Each colorant is reported once per page.
#pragma once

#include <cstdint>
#include <vector>

#include "pdflib/pdfl.h"

struct PDPageInkRec {
  ASAtom colorantName = ASAtomNull;
  ASInt16 isProcess = 0;
  std::uint8_t r = 0, g = 0, b = 0;  // the colorant at full tint, 0..255
  double frequency = 0, angle = 0;  // the screen of the page's first halftone of type 1; 0 when none
  float cyan = 0, magenta = 0, yellow = 0, black = 0;
};
using PDPageInkCallback = bool (*)(const PDPageInkRec* ink, void* context);  // false stops

// Calls proc for each colorant of the page; false when a callback stopped it. includeSpots
// false reports the process colorants only.
bool PDPageEnumInks(PDPage page, PDPageInkCallback proc, void* context, bool includeSpots);

// A PDF function (types 0, 2, 3 and 4) evaluated at the inputs; the outputs clipped to its
// range. Raises kErrBadObject for a malformed function.
std::vector<double> PDFunctionEval(CosObj function, const std::vector<double>& inputs);
