// The CT factory's parameter set.
#include "compositing/ctfacparams.h"

#include <algorithm>
#include <cmath>

#include "model/ptra.h"

// Holds the settings of a composition, where the separations are an owned copy, freed here, by
// Reset and by SetSeparations, and the inks are only a borrowed pointer.
LWQ_TCtFactoryParams::~LWQ_TCtFactoryParams() { PTRA_delete(&separations); }

void LWQ_TCtFactoryParams::Reset() {
  resolution = 12.0;
  LWQ_BoxSetEmpty(&box);
  LWQ_MatrixIdentity(&matrix);
  placedVerticalSize = placedHorizontalSize = placedUnits = placedRows = placedColumns = 0;
  boxMode = explicitMode = 0;
  bitsPerSample = 8;
  shift = 0;
  imageMode = 1;
  // The constructor runs Reset too, so it has to set this pointer to null first.
  PTRA_delete(&separations);
  inks = nullptr;
  quality = 1;
}

void LWQ_TCtFactoryParams::SetAntiAliasing(int s) { shift = std::clamp(s, 0, 4); }

void LWQ_TCtFactoryParams::SetBox(const LWQ_FBox& b) {
  box = b;
  boxMode = 1;
}

void LWQ_TCtFactoryParams::SetResolution(double r) {
  resolution = r;
  boxMode = 1;
}

void LWQ_TCtFactoryParams::SetSeparations(PTRA* list) {
  PTRA_delete(&separations);
  separations = list ? PTRA_copy(list) : nullptr;
}

void LWQ_TCtFactoryParams::SnapBox(LWQ_FBox* b, int margin) const {
  if (!b || !(resolution > 0)) return;
  const double step = 1.0 / resolution;
  // The margin widens even a box that already lies on the grid. At resolution 10 and margin 1,
  // xmin 1.03 goes to 9 steps, 0.9, and xmax 2.01 to 22 steps, 2.2.
  const int m = margin >= 2 ? margin : 1;
  b->xmin = static_cast<float>((std::floor(b->xmin / step) - m) * step);
  b->xmax = static_cast<float>((std::ceil(b->xmax / step) + m) * step);
  b->ymin = static_cast<float>((std::floor(b->ymin / step) - m) * step);
  b->ymax = static_cast<float>((std::ceil(b->ymax / step) + m) * step);
}

COMPOSE_PARAMS* LWQ_ParamsNew() { return new COMPOSE_PARAMS(); }

void LWQ_ParamsFree(COMPOSE_PARAMS** params) {
  if (!params) return;
  delete *params;
  *params = nullptr;
}

void LWQ_ParamsSnapBox(const COMPOSE_PARAMS* params, LWQ_FBox* box, int margin) {
  if (params) params->SnapBox(box, margin);
}
