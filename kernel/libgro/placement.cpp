#include "libgro/placement.h"

#include "containers/sgenlist.h"
#include "tools/filecache.h"
#include "tools/objtools.h"

LWQ_TMatrix* ALIGN_compute_matrix(LWQ_TMatrix* out, const float* box) {
  LWQ_MatrixIdentity(out);
  if (!box) return out;
  // The common box of the alignment object list's objects; without objects, the identity.
  float list[4];
  SGL* objects = ALIGN_object_list();
  if (!objects || SGL_count(objects) == 0 || !SGL_get_bbox(objects, list)) return out;
  const double xmin = list[0], xmax = list[1], ymin = list[2], ymax = list[3];
  const double tx = ((xmax - xmin) - (static_cast<double>(box[1]) - box[0])) * 0.5 + xmin - box[0];
  const double ty = ((ymax - ymin) - (static_cast<double>(box[3]) - box[2])) * 0.5 + ymin - box[2];
  return LWQ_MatrixTranslate(out, tx, ty);
}

void* SEL_get_layer_target() { return nullptr; }
