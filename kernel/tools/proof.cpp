// The render transformation for the optional proof window.
#include "tools/proof.h"

#include "compositing/compo.h"
#include "tools/proofwin.h"

namespace {
void (*gSetMatrix)(const LWQ_TMatrix*) = nullptr;
void (*gResetMatrix)() = nullptr;
}  // namespace

void PROOF_set_matrix_hooks(void (*set)(const LWQ_TMatrix* m), void (*reset)()) {
  gSetMatrix = set;
  gResetMatrix = reset;
}
// The proof window follows the render transformation: the combined matrix while matrices are
// stacked, the scale and offset of the compositor's own matrix when none is.
void PROOF_set_matrix(const LWQ_TMatrix* m) {
  if (gSetMatrix) gSetMatrix(m);
  if (!m) return;
  const double six[6] = {m->tx, m->ty, m->a, m->b, m->c, m->d};
  PROOFWIN_set_transform(six);
}
void PROOF_reset_matrix() {
  if (gResetMatrix) gResetMatrix();
  LWQ_TMatrix view;
  COMPO_get_matrix(&view);
  // The first values of the matrix's second and first pairs.
  PROOFWIN_set_scale(view.a, view.tx);
}
