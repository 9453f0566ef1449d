// The vignette-modifier override stack and its frames.
#include "compositing/vigstack.h"

#include <utility>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "containers/kheap.h"
#include "model/attr.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/smallobj.h"
#include "model/superclass.h"
#include "model/vigpai.h"
#include "tools/rendercontext.h"

namespace {

// The modifiers' stack, its frames, the current modifier and the vignette paints' current
// modifiers: one per render context (the calling thread's render). A paint's modifier is kept
// here, not in the document's paint, so that bands drawing one vignette under other modifiers
// side by side each see their own; the list holds the paints whose modifier is set (a few: the
// overrides of the walk under way).
struct Stack {
  VIGSTACK_ENTRY* top = nullptr;
  VIGSTACK_ENTRY* frames[kVIGSTACK_FrameCount] = {};
  int depth = 0;
  OBJ* current = nullptr;
  std::vector<std::pair<const PAINT*, OBJ*>> modifiers;
};
Stack& Ctx() { return RENDER_context_part<Stack>(kRENDER_PartVignetteStack); }
int gConversionMode = 0;
int gBatchDrawing = 0;

bool InList(const VIGSTACK_ENTRY* mark) {
  for (const VIGSTACK_ENTRY* e = Ctx().top; e; e = e->next)
    if (e == mark) return true;
  return false;
}

void PopOne() {
  VIGSTACK_ENTRY* e = Ctx().top;
  if (e->kind == 1)
    VIGSTACK_set_vignette_modifier(e->target, e->saved);
  else if (e->kind == 2)
    Ctx().current = e->saved;
  Ctx().top = e->next;
  KRN_free(e, sizeof(VIGSTACK_ENTRY));
}

}  // namespace

OBJ* VIGSTACK_vignette_modifier(const PAINT* vignette) {
  if (!vignette) return nullptr;
  for (const auto& [paint, modifier] : Ctx().modifiers)
    if (paint == vignette) return modifier;
  return nullptr;
}

void VIGSTACK_set_vignette_modifier(PAINT* vignette, OBJ* modifier) {
  if (!vignette) return;
  auto& list = Ctx().modifiers;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->first == vignette) {
      if (modifier)
        it->second = modifier;
      else
        list.erase(it);
      return;
    }
  if (modifier) list.emplace_back(vignette, modifier);
}

void VIGSTACK_forget_paint(const PAINT* vignette) {
  auto& list = Ctx().modifiers;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->first == vignette) {
      list.erase(it);
      return;
    }
}

OBJ* VIGSTACK_current_modifier() { return Ctx().current; }

VIGSTACK_ENTRY* VIGSTACK_top() { return Ctx().top; }

VIGSTACK_ENTRY* VIGSTACK_push(OBJ* modifier) {
  auto* e = static_cast<VIGSTACK_ENTRY*>(KRN_calloc(sizeof(VIGSTACK_ENTRY)));
  if (modifier) {
    ATTR* fill = OBJ_find_attribute(modifier, ATTR_is_fillpaint);
    PAINTREF* ref = fill ? ATTR_get_paint_ref(fill) : nullptr;
    PAINT* vignette = ref ? PAI_handle_vignette(ref->paint) : nullptr;
    if (vignette) {
      e->kind = 1;
      e->target = vignette;
      e->saved = VIGSTACK_vignette_modifier(vignette);
      VIGSTACK_set_vignette_modifier(vignette, modifier);
    } else if (!fill && OBJ_is_vigobj(modifier) && reinterpret_cast<VIGOBJ*>(modifier)->parameters) {
      e->kind = 2;
      e->saved = Ctx().current;
      Ctx().current = modifier;
    }
  }
  VIGSTACK_ENTRY* previous = Ctx().top;
  e->next = Ctx().top;
  Ctx().top = e;
  return previous;
}

void VIGSTACK_pop_to(VIGSTACK_ENTRY* mark) {
  if (mark && !InList(mark)) mark = nullptr;
  while (Ctx().top && Ctx().top != mark) PopOne();
}

void VIGSTACK_clear() { VIGSTACK_pop_to(nullptr); }

void VIGSTACK_save_frame() {
  if (Ctx().depth >= kVIGSTACK_FrameCount) LWQ_Raise("vigstack", __LINE__, 4297);
  Ctx().frames[Ctx().depth++] = Ctx().top;
  Ctx().top = nullptr;
}

void VIGSTACK_restore_frame() {
  if (Ctx().depth <= 0) LWQ_Raise("vigstack", __LINE__, 4297);
  // The entries of the list left behind are restored and freed first.
  VIGSTACK_clear();
  Ctx().top = Ctx().frames[--Ctx().depth];
  Ctx().frames[Ctx().depth] = nullptr;
}

int VIGSTACK_frame_depth() { return Ctx().depth; }

void VIGSTACK_reset() {
  VIGSTACK_clear();
  while (Ctx().depth > 0) VIGSTACK_restore_frame();
  VIGSTACK_clear();
  Ctx().current = nullptr;
}

OBJ* VIGSTACK_modifier_for(PAINT* vignette) {
  if (!vignette || !PAI_is_vignette(vignette)) return nullptr;
  if (OBJ* own = VIGSTACK_vignette_modifier(vignette)) return own;
  for (const VIGSTACK_ENTRY* e = Ctx().top; e; e = e->next)
    if (e->kind == 1 && e->target && PAINT_equal(e->target, vignette)) return VIGSTACK_vignette_modifier(e->target);
  return nullptr;
}

void VIGSTACK_reset_modifier(OBJ* modifier) {
  if (!modifier) return;
  PAINT* vignette = nullptr;
  if (ATTR* fill = OBJ_find_attribute(modifier, ATTR_is_fillpaint)) {
    PAINTREF* ref = ATTR_get_paint_ref(fill);
    vignette = ref ? PAI_handle_vignette(ref->paint) : nullptr;
    if (VIGSTACK_vignette_modifier(vignette) == modifier) VIGSTACK_set_vignette_modifier(vignette, nullptr);
  }
  if (Ctx().current == modifier) Ctx().current = nullptr;
  // An entry that overrides the modifier's own paint becomes a plain level mark: the paint goes
  // with the modifier.
  auto forget = [modifier, vignette](VIGSTACK_ENTRY* list) {
    for (VIGSTACK_ENTRY* e = list; e; e = e->next) {
      if (e->saved == modifier) e->saved = nullptr;
      if (vignette && e->kind == 1 && e->target == vignette) {
        e->kind = 0;
        e->target = nullptr;
        e->saved = nullptr;
      }
    }
  };
  forget(Ctx().top);
  for (int i = 0; i < Ctx().depth; ++i) forget(Ctx().frames[i]);
}

int KRN_set_conversion_mode(int on) {
  const int previous = gConversionMode;
  gConversionMode = on ? 1 : 0;
  return previous;
}
int KRN_conversion_mode() { return gConversionMode; }

int KRN_set_batch_drawing(int on) {
  const int previous = gBatchDrawing;
  gBatchDrawing = on ? 1 : 0;
  return previous;
}
int KRN_batch_drawing() { return gBatchDrawing; }
