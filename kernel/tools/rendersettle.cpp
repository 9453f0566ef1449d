// The pass before the bands of one area: what a render makes on first use, made on the calling
// thread before bands render side by side (render.h, RENDER_settle_for_bands).
//
// The walk follows the renderer's (objrender.cpp Visit): the window test's box of every object,
// the group paint reference, each attribute's alternate (walked in its turn) or paint, and the
// children of every container, whose band index entry it makes under the render's transform.
// It asks what the render would ask, through the same calls, so that each lazily made datum is
// made here, once, and only read by the bands. What a draw makes that the walk cannot ask for
// (it depends on the band, or lies inside a draw the walk does not follow) marks the render as
// one whose bands stay on one thread.
#include <unordered_set>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"

#include "compositing/compo.h"
#include "compositing/micm.h"
#include "document/settings.h"
#include "model/attr.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/superclass.h"
#include "model/vigpai.h"
#include "tools/objgroup.h"
#include "tools/objrender.h"
#include "tools/proofwin.h"
#include "tools/render.h"
#include "tools/seprec.h"

namespace {

// Deeper nesting than a document has: the pass stops there and leaves the bands on one thread.
constexpr int kDepthLimit = 256;

class Settle {
 public:
  Settle(RENDER_BAND_INDEX* index, int slot) : index_(index), slot_(slot), quality_(RENDER_output_quality()) {}
  bool safe() const { return safe_; }

  void Object(OBJ* o, int depth) {
    if (!o) return;
    if (depth > kDepthLimit) {
      safe_ = false;
      return;
    }
    if (OBJ_is_vigobj(o)) {
      // A modifier's push writes it into the paints it modifies.
      safe_ = false;
      Attributes(o, depth, false);
      return;
    }
    LWQ_FBox box;
    RENDER_drawn_box(o, &box);
    if (o->group && !OBJ_group_ref_is_redundant(o)) PaintRef(OBJ_get_group_paint_ref(o, quality_));
    const RENDER_CLASS_OPS& ops = *RENDER_class_ops(o);
    if (ops.draw) {
      // Pages walk their children; the other classes that draw themselves are not followed.
      if (!OBJ_is_page(o)) safe_ = false;
      Children(o, depth);
    } else if (ops.draw_with_attribute || ops.make_alternate) {
      // Contour objects fill and stroke their paths; the other classes draw images, text or
      // placed content through caches of their own.
      if (!OBJ_is_cntobj(o)) safe_ = false;
      Attributes(o, depth, true);
    } else if (!OBJ_is_leaf(o)) {
      Children(o, depth);
    }
  }

 private:
  void Children(OBJ* o, int depth) {
    if (OBJ_is_leaf(o)) return;
    RENDER_band_index_make_entry(index_, o);
    for (OBJ* c = OBJ_first_child(o); c; c = c->next) Object(c, depth + 1);
  }

  void Attributes(OBJ* o, int depth, bool alternates) {
    for (ATTR* a = OBJ_get_attributes(o); a; a = a->next) {
      OBJ* alternate = nullptr;
      if (alternates) ATTR_get_alternate(a, quality_, &alternate, 0);
      if (alternate)
        Object(alternate, depth + 1);
      else
        PaintRef(ATTR_get_paint_ref(a));
    }
  }

  void PaintRef(PAINTREF* r) {
    if (!r) return;
    // Vignette geometry and alpha vignettes draw level masks per band.
    if (r->vignette || r->alpha_vignette) safe_ = false;
    if (r->paint && r->paint->paint) Paint(r->paint->paint);
  }

  void Paint(PAINT* p) {
    if (!seen_.insert(p).second) return;
    // Its ink flags and display colour (RENDER_solid_overprint, the vignettes' stops).
    if (PAI_is_solid(p))
      SOLID_update_flags(p);
    else
      PAI_update_flags(p);
    if (!PAI_is_solid(p)) {
      // Vignettes keep a view and tables per position, patterns render their tiles per band.
      safe_ = false;
      return;
    }
    if (slot_ < 0) return;
    LINEBUF* table = nullptr;
    const Compo_TInkSet* inks = nullptr;
    // The fills' and strokes' tint table (the coverage tables are the images', which the pass
    // does not follow).
    MICM_tint_table(p, slot_, &table, &inks, nullptr, nullptr, nullptr, nullptr);
  }

  RENDER_BAND_INDEX* index_;
  int slot_;
  int quality_;
  bool safe_ = true;
  std::unordered_set<const PAINT*> seen_;
};

}  // namespace

void RENDER_settle_for_bands(OBJ* root, const LWQ_TMatrix& m, RENDER_BAND_INDEX* index) {
  RENDER_band_index_set_settled(index, 0, 0);
  if (!root) return;
  // Settings and binds read on first use.
  (void)IO_get_technical_separations();
  PROOFWIN_bind();
  RENDER_SCOPE scope;
  COMPO_set_matrix(&m);
  // A slot of the separations' mode: the ink slots' records cache keeps one set of tables per
  // mode, whichever slot of the mode asks.
  const int mode = SEP_get_mode();
  const int slot = MICM_open_slot(mode, SEP_list(mode));
  struct Close {
    int slot;
    ~Close() {
      if (slot >= 0) MICM_close_slot(slot);
    }
  } close{slot};
  Settle pass(index, slot);
  // In the kernel's error mode, as RENDER_object walks. A kernel error on the way leaves the
  // index unsettled: the bands then render one after the other and meet the error themselves,
  // as without the pass.
  LWQ_PushExceptionMode(0);
  struct Pop {
    ~Pop() { LWQ_PopExceptionMode(); }
  } pop;
  try {
    pass.Object(root, 0);
  } catch (const LWQ_EKernelError&) {
    return;
  } catch (const LWQ_TSystemException&) {
    return;
  }
  RENDER_band_index_set_settled(index, 1, pass.safe() && slot >= 0);
}
