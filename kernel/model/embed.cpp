// The embedded graphics of text items, over the text table of inline images.
#include "model/embed.h"

#include <algorithm>

#include "document/grotxt.h"

// Forwards image ids to the text table of images and adapts its results: boxes become ordered
// float boxes, and a failed placement leaves the caller's object pointer null.
int EMBED_count() { return txt_image_count(); }

bool EMBED_valid(std::int32_t index) { return txt_image_object(index) != nullptr; }

bool EMBED_box(std::int32_t index, float v, float h, float size, FONTD_BOX* box) {
  double b[4];
  if (!txt_image_box(index, v, h, size, b)) return false;
  // The first two values bound x and the last two y; sorting each pair keeps min <= max whichever
  // end comes first.
  box->xmin = static_cast<float>(std::min(b[0], b[1]));
  box->xmax = static_cast<float>(std::max(b[0], b[1]));
  box->ymin = static_cast<float>(std::min(b[2], b[3]));
  box->ymax = static_cast<float>(std::max(b[2], b[3]));
  return true;
}

bool EMBED_object(std::int32_t index, float v, float h, float size, OBJ** object, LWQ_TMatrix* matrix) {
  *object = nullptr;
  if (!txt_image_place(index, v, h, size, object, matrix)) {
    *object = nullptr;
    return false;
  }
  return *object != nullptr;
}
