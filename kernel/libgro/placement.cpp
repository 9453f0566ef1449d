#include "libgro/placement.h"

namespace {
bool gHasList = false;
float gListBox[4] = {};
}  // namespace


void ALIGN_set_list_box(const float* box) {
  gHasList = box != nullptr;
  if (box)
    for (int i = 0; i < 4; ++i) gListBox[i] = box[i];
}

LWQ_TMatrix* ALIGN_compute_matrix(LWQ_TMatrix* out, const float* box) {
  LWQ_MatrixIdentity(out);
  if (!gHasList || !box) return out;
  const double xmin = gListBox[0], xmax = gListBox[1], ymin = gListBox[2], ymax = gListBox[3];
  const double tx = ((xmax - xmin) - (static_cast<double>(box[1]) - box[0])) * 0.5 + xmin - box[0];
  const double ty = ((ymax - ymin) - (static_cast<double>(box[3]) - box[2])) * 0.5 + ymin - box[2];
  return LWQ_MatrixTranslate(out, tx, ty);
}

void* SEL_get_layer_target() { return nullptr; }
