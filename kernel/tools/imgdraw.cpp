// The renderer's drawing of image-like objects through their display caches (see imgdraw.h).
#include "tools/imgdraw.h"

#include "ZADaduBase/LWQGeometry.h"
#include "compositing/dcaprocessor.h"
#include "model/attr.h"
#include "model/ctobj.h"
#include "model/libobj.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/refobj.h"
#include "model/smallobj.h"
#include "model/xlib.h"
#include "tools/objrender.h"
#include "tools/render.h"

namespace {

int WindowFill() { return RENDER_full_window_vignettes(); }
int SelectionPass() { return RENDER_is_selection(); }
int MultiInk() { return RENDER_is_multi_ink(); }
int NoCellCache() { return RENDER_no_cell_cache(); }
int Context() { return RENDER_get_multi_ink_context(); }

void ApplyPaint(ATTR* attribute, int keepOpacity) {
  PAINTREF* ref = attribute ? ATTR_get_paint_ref(attribute) : nullptr;
  if (!ref) return;
  if (!keepOpacity) RENDER_set_opacity_plain(ref, 1.0);
  RENDER_apply_blend(ref);
}

int PaintDrawable(ATTR* attribute) {
  PAINTREF* ref = attribute ? ATTR_get_paint_ref(attribute) : nullptr;
  return ref && ref->paint && ref->paint->paint && RENDER_paint_passes_filter(ref) ? 1 : 0;
}

void SetPaint(ATTR* attribute) {
  if (PAINTREF* ref = attribute ? ATTR_get_paint_ref(attribute) : nullptr) RENDER_set_paint(ref);
}

// The placed file a reference shows, or null.
OBJ* PlacedFile(OBJ* reference) {
  OBJ* definition = REFOBJ_of(reference)->definition;
  if (!definition || !OBJ_is_libdef(definition)) return nullptr;
  OBJ* contents = LIBDEF_of(definition)->contents;
  return contents && OBJ_is_xlib(contents) ? contents : nullptr;
}

}  // namespace

int RENDER_draw_image(OBJ* object, ATTR* attribute, const LWQ_TMatrix* transform, DCACHE* cache) {
  if (!object) return 0;
  OBJ* image = object;
  LWQ_TMatrix matrix = transform ? *transform : LWQ_TMatrix{};
  if (OBJ_is_ctobj(object)) {
    image = CTOBJ_of(object)->definition;
  } else if (OBJ_is_refobj(object)) {
    image = PlacedFile(object);
  } else if (OBJ_is_bmpobj(object)) {
    matrix = LWQ_TMatrix{};
  }
  if (!image) return 0;
  DCACHE* handle = cache;
  DCA_draw(image, attribute, &matrix, handle ? &handle : nullptr, 0, &DCA_paint, 0, 0);
  return 1;
}

void RENDER_install_image_drawing() {
  DCA_RENDERER renderer{};
  renderer.window_fill = &WindowFill;
  renderer.selection_pass = &SelectionPass;
  renderer.multi_ink = &MultiInk;
  renderer.no_cell_cache = &NoCellCache;
  renderer.context = &Context;
  renderer.apply_paint = &ApplyPaint;
  renderer.paint_drawable = &PaintDrawable;
  renderer.set_paint = &SetPaint;
  DCA_set_renderer(&renderer);
  const RENDER_IMAGE_HOOKS hooks{&RENDER_draw_image, nullptr};
  RENDER_set_image_hooks(&hooks);
}
