// The page box of a PDF file a scene places, read with qpdf (a file whose objects sit in object
// streams, and a page that inherits its boxes from the page tree, included).
#pragma once

#include <string>

namespace qxhost::scene {

// The first page's box (its CropBox, else its MediaBox, each inherited from the page tree as a
// PDF reader finds them) as left, bottom, right, top in the file's units. False, with the
// reason in why, when the file cannot be read as a PDF, has no page, or the page has no usable
// box.
bool PlacedPdfPageBox(const std::string& path, double box[4], std::string& why);

}  // namespace qxhost::scene
