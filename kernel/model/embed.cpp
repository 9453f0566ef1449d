// The table of embedded graphics and their placement.
#include "model/embed.h"

#include <algorithm>
#include <vector>

#include "model/objbox.h"

namespace {
// Index i + 1 is gGraphics[i]; the table owns each graphic.
std::vector<OBJ*> gGraphics;

OBJ* GraphicOf(std::int32_t index) {
  if (index < 1 || static_cast<std::size_t>(index) > gGraphics.size()) return nullptr;
  return gGraphics[static_cast<std::size_t>(index) - 1];
}
}  // namespace

int EMBED_register(OBJ* graphic) {
  if (!graphic) return 0;
  OBJ* copy = OBJ_copy(graphic);
  if (!copy) return 0;
  gGraphics.push_back(copy);
  return static_cast<int>(gGraphics.size());
}

void EMBED_clear() {
  for (OBJ*& g : gGraphics) OBJ_delete(&g);
  gGraphics.clear();
}

int EMBED_count() { return static_cast<int>(gGraphics.size()); }

bool EMBED_valid(std::int32_t index) { return GraphicOf(index) != nullptr; }

bool EMBED_box(std::int32_t index, float v, float h, float size, FONTD_BOX* box) {
  OBJ* g = GraphicOf(index);
  if (!g) return false;
  LWQ_FBox b;
  BOX_get_bbox(&b, g);
  if (LWQ_BoxIsEmpty(&b)) return false;
  const double k = size / 1000.0;
  const double x0 = h + b.xmin * k, x1 = h + b.xmax * k;
  const double y0 = v + b.ymin * k, y1 = v + b.ymax * k;
  box->xmin = static_cast<float>(std::min(x0, x1));
  box->xmax = static_cast<float>(std::max(x0, x1));
  box->ymin = static_cast<float>(std::min(y0, y1));
  box->ymax = static_cast<float>(std::max(y0, y1));
  return true;
}

bool EMBED_object(std::int32_t index, float v, float h, float size, OBJ** object, LWQ_TMatrix* matrix) {
  *object = nullptr;
  OBJ* g = GraphicOf(index);
  if (!g) return false;
  // The placement is affine: the images of the origin and of one size along each axis give it.
  const LWQ_FPoint o = FONTD_map_point(LWQ_FPoint{h, v});
  const LWQ_FPoint ex = FONTD_map_point(LWQ_FPoint{h + size, v});
  const LWQ_FPoint ey = FONTD_map_point(LWQ_FPoint{h, v + size});
  matrix->tx = o.x;
  matrix->ty = o.y;
  matrix->a = (static_cast<double>(ex.x) - o.x) / 1000.0;
  matrix->b = (static_cast<double>(ex.y) - o.y) / 1000.0;
  matrix->c = (static_cast<double>(ey.x) - o.x) / 1000.0;
  matrix->d = (static_cast<double>(ey.y) - o.y) / 1000.0;
  *object = OBJ_copy(g);
  return *object != nullptr;
}
