// The pass before the bands of one render: what a render makes lazily, made once beforehand.
#include "tools/render.h"

void RENDER_settle_for_bands(OBJ*, const LWQ_TMatrix&, RENDER_BAND_INDEX*) {}
