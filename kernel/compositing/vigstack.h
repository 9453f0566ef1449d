// The vignette-modifier override stack: while a group's children are walked, each vignette
// modifier met installs itself as an override until the walk of that group ends. An entry
// remembers what it replaced: kind 1 a vignette paint's current modifier (the modifier has a
// fill paint whose handle holds a vignette paint), kind 2 the process-wide current vignette
// modifier (no fill paint, but modifier data of its own), kind 0 nothing (a level mark only).
// A second stack of 16 frames starts a fresh list and comes back to the old one (4297 beyond
// 16 or below 0, module vigstack); restoring a frame first restores and frees the entries of
// the list it leaves. Memory running out raises 4197. Process-wide state on the rendering
// thread.
#pragma once

struct OBJ;
struct PAINT;

struct VIGSTACK_ENTRY {
  VIGSTACK_ENTRY* next;
  int kind;
  PAINT* target;  // the vignette paint of kind 1
  OBJ* saved;
};

constexpr int kVIGSTACK_FrameCount = 16;

// The current modifier of a vignette paint, kept by the calling thread's render context for the
// paint (none at first): the paint itself is the document's, shared by every band's render.
OBJ* VIGSTACK_vignette_modifier(const PAINT* vignette);
void VIGSTACK_set_vignette_modifier(PAINT* vignette, OBJ* modifier);
// The paint's current modifier forgotten (the paint is released).
void VIGSTACK_forget_paint(const PAINT* vignette);
// The renderer's process-wide current vignette modifier (none at start).
OBJ* VIGSTACK_current_modifier();

VIGSTACK_ENTRY* VIGSTACK_top();
VIGSTACK_ENTRY* VIGSTACK_push(OBJ* modifier);
// Pops, restoring, down to the mark; a mark that is not in the list (or none) pops everything.
void VIGSTACK_pop_to(VIGSTACK_ENTRY* mark);
void VIGSTACK_clear();
void VIGSTACK_save_frame();
void VIGSTACK_restore_frame();
int VIGSTACK_frame_depth();
// Every frame and entry restored and freed (tests, kernel exit).
void VIGSTACK_reset();

// The modifier that overrides a vignette paint: the paint's own current modifier, else the
// innermost kind-1 override of an equal vignette paint (PAINT_equal). Attributes own copies of
// their paints, so the modifier's fill and the siblings it drives hold equal paints, not one.
// Null for none or for a paint that is not a vignette paint.
OBJ* VIGSTACK_modifier_for(PAINT* vignette);
// The modifier reset: the renderer forgets a modifier before it leaves the document. A vignette
// paint of the modifier's fill whose current modifier it is, the process-wide current modifier
// and every saved value of the entries and frames that name it are cleared, so that no pop
// brings it back. Nothing for null.
void VIGSTACK_reset_modifier(OBJ* modifier);

// The kernel's conversion mode: on while a document conversion walks the tree with the
// override stack instead of drawing it. The set call answers the previous value.
int KRN_set_conversion_mode(int on);
int KRN_conversion_mode();
// The kernel's batch drawing mode: on while the kernel draws a batch of document changes at
// once, in which edits are not reported one by one. The set call answers the previous value.
int KRN_set_batch_drawing(int on);
int KRN_batch_drawing();
