#include "placed_pdf.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cmath>
#include <utility>
#include <vector>
#include <exception>

namespace qxhost::scene {

namespace {

// Four finite numbers of a box array, ordered left < right and bottom < top.
bool BoxOf(QPDFObjectHandle a, double box[4]) {
  if (!a.isArray() || a.getArrayNItems() != 4) return false;
  for (int i = 0; i < 4; ++i) {
    QPDFObjectHandle n = a.getArrayItem(i);
    if (!n.isNumber()) return false;
    box[i] = n.getNumericValue();
    if (!std::isfinite(box[i]) || std::fabs(box[i]) > 1e7) return false;
  }
  if (box[0] > box[2]) std::swap(box[0], box[2]);
  if (box[1] > box[3]) std::swap(box[1], box[3]);
  return box[2] > box[0] && box[3] > box[1];
}

}  // namespace

bool PlacedPdfPageBox(const std::string& path, double box[4], std::string& why) {
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(path.c_str());
    const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    if (pages.empty()) {
      why = "the file has no page";
      return false;
    }
    QPDFPageObjectHelper page = pages.front();
    // The crop box, inherited like the media box; without a usable one, the media box.
    if (!BoxOf(page.getAttribute("/CropBox", false), box) && !BoxOf(page.getAttribute("/MediaBox", false), box)) {
      why = "its first page has no usable CropBox or MediaBox";
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    why = e.what();
    return false;
  }
}

}  // namespace qxhost::scene
