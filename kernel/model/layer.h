// Layers: the containers of a page's artwork, with a number, a kind (ordinary, grid, mark-up,
// technical), a printable switch and an optional own name. A layer is locked when its object
// flags lack OBJ_SELECTABLE (objects put into it inherit that).
#pragma once

#include "model/object.h"

struct LAYER {
  OBJ obj;
  std::int32_t number;
  std::int32_t kind;  // 0 layer, 1 grid, 2 mark-up, 3 technical
  std::int32_t non_printable;
  std::uint32_t layer_flags;  // bit 0: the name was given explicitly
};

OBJ_GCLASS* LAYER_init_class();
OBJ* LAYER_new();
// The layer goes on the page right after the anchor layer.
inline void LAYER_insert_after(OBJ* anchor, OBJ* layer) { OBJ_insert_after(anchor, layer); }
int LAYER_is_special(const OBJ* layer);
int LAYER_is_printable(const OBJ* layer);
int LAYER_is_trap_layer(OBJ* layer);
// Layer kinds by name: the kinds of the layer record (0 "layer", 1 "grid", 2 "markup",
// 3 "technical") and the two kinds of trap layers, marked by the tag of that name (4 "trapbltin",
// the kernel's own trap layers, ordinary layers only; 5 "traplayer", a trapping module's).
// LAYER_kind_id: the index of the name in that table, ignoring case; -1 for a name not in it,
// 0 for null. LAYER_is_kind: 1 when the layer is of kind a or of kind b (ids outside the table
// match no layer).
int LAYER_kind_id(const char* name);
int LAYER_is_kind(OBJ* layer, int kind_a, int kind_b);
// 1 when the layer is locked: its OBJ_SELECTABLE flag is clear.
inline int LAYER_is_locked(const OBJ* layer) { return (layer->flags & OBJ_SELECTABLE) ? 0 : 1; }
// 0 when another layer of the parent bore the name (ignoring case); the rename happens anyway.
int LAYER_set_name(OBJ* layer, const char* name);
void LAYER_set_printable(OBJ* layer, int printable);
// Told when an attached layer is deactivated (the document drops it as its current layer).
void LAYER_set_deactivation_hook(void (*hook)(OBJ* layer));
// The layer groups of a placed file (one sub-group of the group per layer of the page, in
// order) take the settings of the page's layers: visible and selectable flags, selectable and
// separation masks. Groups or layers left over stay as they are.
void LAYER_copy_settings(OBJ* group, OBJ* page);
inline LAYER* LAYER_of(OBJ* o) { return reinterpret_cast<LAYER*>(o); }
