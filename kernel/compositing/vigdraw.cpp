// Level masks of soft-mask groups.
#include "compositing/vigdraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQMulDiv.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/compo.h"
#include "compositing/dbtrafo.h"
#include "compositing/micm.h"
#include "compositing/vigmask.h"
#include "compositing/visu.h"
#include "model/alfvig.h"
#include "tools/objrender.h"
#include "tools/render.h"
#include "tools/seprec.h"

namespace {

void FillLevel(VIG_MASK* m, int level) {
  LWQ_TBitmap* b = m->bitmap;
  for (int r = m->firstRow; r < m->endRow; ++r)
    for (int c = m->firstColumn; c < m->endColumn; ++c) {
      const std::size_t at = std::size_t(r - b->firstRow) * std::size_t(b->rowBytes);
      if (b->kind == kLWQ_BitmapWords)
        reinterpret_cast<std::uint16_t*>(b->data + at)[c - b->firstColumn] = static_cast<std::uint16_t>(level);
      else
        b->data[at + std::size_t(c - b->firstColumn)] = static_cast<std::uint8_t>(level);
    }
}

}  // namespace

void VIG_draw_group(VIG* v, const LWQ_FPoint points[3], VIG_MASK* m) {
  if (!v || !m || !m->bitmap || !points) return;
  LWQ_TBitmap* b = m->bitmap;
  const bool luminosity = (v->flags & 0x4u) != 0;
  const int kind = !luminosity ? 0 : (RENDER_get_option() == 1 ? 2 : 1);
  OBJ* contents = VIG_get_library_contents(v);
  if (!contents && !RENDER_get_display_list()) {
    FillLevel(m, m->highest);
    return;
  }
  FillLevel(m, m->lowest);
  // The buffer over the mask's bitmap: its bytes are the alpha plane (kind 0) or the one colour
  // plane (kind 1); kind 2 draws four planes with alpha and mixes them afterwards. Sixteen-bit
  // masks take the group through an eight-bit copy of the same box.
  const int y0 = b->firstRow, y1 = b->lastRow + 1, x0 = b->firstColumn, x1 = b->lastColumn + 1;
  const std::size_t pixels = std::size_t(y1 - y0) * std::size_t(x1 - x0);
  std::vector<std::uint8_t> bytes;
  std::uint8_t* target = b->data;
  if (b->kind != kLWQ_BitmapBytes) {
    bytes.assign(pixels, static_cast<std::uint8_t>(std::clamp(m->lowest, 0, 255)));
    target = bytes.data();
  }
  const int background = int(std::clamp(std::lround(255 * v->background), 0L, 255L));
  std::vector<std::uint8_t> four;
  PBUF* buffer = nullptr;
  if (kind == 0) {
    buffer = PBUF_wrap(y0, y1, x0, x1, 0, nullptr, target);
  } else if (kind == 1) {
    for (int r = m->firstRow; r < m->endRow; ++r)
      std::memset(target + std::size_t(r - y0) * std::size_t(x1 - x0) + std::size_t(m->firstColumn - x0), background,
                  std::size_t(m->endColumn - m->firstColumn));
    buffer = PBUF_wrap(y0, y1, x0, x1, 1, target, nullptr);
  } else {
    four.assign(pixels * 5, 0);
    buffer = PBUF_wrap(y0, y1, x0, x1, 4, four.data(), four.data() + 4 * pixels);
  }
  if (!buffer) LWQ_RAISE(kLWQ_ErrorAllocation);
  struct Free {
    PBUF** b;
    ~Free() { PBUF_free_record(b); }
  } free{&buffer};
  {
    RENDER_SCOPE scope;
    LWQ_TExceptionModeScope raising(1);
    COMPO_set_cache_level(-1);
    COMPO_set_view_rect(m->firstRow, m->endRow, m->firstColumn, m->endColumn);
    const int mode = SEP_get_mode();
    RENDER_set_composite_buffer_ex(buffer, MICM_full_ink_set(mode, kind), mode, kind == 1 ? 0 : 1, 0);
    COMPO_set_window(m->firstRow, m->endRow, m->firstColumn, m->endColumn);
    dbtrafo_push_paint(VIG_frame_matrix(v, points[0], points[1], points[2]));
    struct Pop {
      ~Pop() { dbtrafo_pop(); }
    } pop;
    if (void* list = RENDER_get_display_list()) {
      RENDER_PARAMS options;
      RENDER_params_init(&options);
      RENDER_display_list(static_cast<SGL*>(list), &options);
    } else {
      RENDER_object(contents);
    }
    RENDER_flush();
  }
  if (kind == 2) {
    const std::uint8_t* p0 = four.data();
    const std::uint8_t *p1 = p0 + pixels, *p2 = p1 + pixels, *p3 = p2 + pixels, *alpha = p3 + pixels;
    for (std::size_t i = 0; i < pixels; ++i) {
      const double A = alpha[i];
      if (A == 0) {
        target[i] = static_cast<std::uint8_t>(background);
        continue;
      }
      double v2 = (A - (0.3 * p0[i] + 0.59 * p1[i] + 0.11 * p2[i])) * (A - p3[i]) / A;
      int value = v2 < 0.5 ? 0 : (v2 >= A - 0.5 ? int(A) : int(std::lround(v2)));
      if (A < 255) value += LWQ_Mul8(static_cast<std::uint8_t>(background), static_cast<std::uint8_t>(255 - int(A)));
      target[i] = static_cast<std::uint8_t>(std::min(value, 255));
    }
  }
  if (b->kind != kLWQ_BitmapBytes) {
    for (int r = m->firstRow; r < m->endRow; ++r)
      for (int c = m->firstColumn; c < m->endColumn; ++c) {
        const std::size_t i = std::size_t(r - y0) * std::size_t(x1 - x0) + std::size_t(c - x0);
        reinterpret_cast<std::uint16_t*>(b->data + std::size_t(r - y0) * std::size_t(b->rowBytes))[c - x0] = target[i];
      }
  }
}
