// Attribute templates: chains of entries that the document builders fill in and apply to new
// objects. Each entry holds an attribute, a mode (0 change the first matching attribute, 1
// delete all matches, 2 delete the first match, 3 change all matches, 4 change the first match
// or add a copy when there is none), match flags (bit 0: the same attribute class) and change
// flags selecting what is copied (the paint reference's members, the definition, the stroke
// parameters, the runaround members; ATTRTPL_CHANGE_*).
#pragma once

#include <cstdint>

struct ATTR;
struct OBJ;
struct PAINTREF;
struct PAINT_HANDLE;

struct ATTR_TEMPLATE {
  ATTR_TEMPLATE* previous;
  ATTR_TEMPLATE* next;
  ATTR* attribute;  // owned
  std::int32_t mode;
  std::uint32_t match;
  std::uint32_t change;
};

enum : std::uint32_t {
  ATTRTPL_CHANGE_CLASS = 0x1,  // replace by a copy when the classes differ
  ATTRTPL_CHANGE_PAINT = 0x2,
  ATTRTPL_CHANGE_VIGNETTE = 0x4,
  ATTRTPL_CHANGE_OPACITY = 0x8,
  ATTRTPL_CHANGE_ALPHA_VIGNETTE = 0x10,
  ATTRTPL_CHANGE_BLEND = 0x20,
  ATTRTPL_CHANGE_AIS = 0x40,
  ATTRTPL_CHANGE_OVERPRINT = 0x80,
  ATTRTPL_CHANGE_ISOLATED = 0x100,   // paint flag 0x400
  ATTRTPL_CHANGE_KNOCKOUT = 0x200,   // paint flag 0x800
  ATTRTPL_CHANGE_FLAG_1000 = 0x400,  // paint flag 0x1000
  ATTRTPL_CHANGE_DEFINITION = 0x800,
  ATTRTPL_CHANGE_WIDTH = 0x2000,
  ATTRTPL_CHANGE_PEN = 0x4000,
  ATTRTPL_CHANGE_WIDTH_VIGNETTE = 0x8000,
  ATTRTPL_CHANGE_MITER = 0x10000,
  ATTRTPL_CHANGE_CAP = 0x20000,
  ATTRTPL_CHANGE_JOIN = 0x40000,
  ATTRTPL_CHANGE_DASH = 0x80000,
  ATTRTPL_CHANGE_DASH_ADAPTATION = 0x100000,
  ATTRTPL_CHANGE_SIDE = 0x200000,
  ATTRTPL_CHANGE_RUN_TYPE = 0x400000,
  ATTRTPL_CHANGE_RUN_DISTANCE = 0x800000,
  ATTRTPL_CHANGE_RUN_ALPHA = 0x1000000,
  ATTRTPL_CHANGE_RUN_ALPHA_VALUE = 0x2000000
};

// A new entry owning the attribute: mode 0, match bit 0, no change flags.
ATTR_TEMPLATE* ATTRTPL_new_entry(ATTR* attribute);
// Links entry in front of position (position may be null: entry stands alone).
void ATTRTPL_link_before(ATTR_TEMPLATE* position, ATTR_TEMPLATE* entry);
void ATTRTPL_delete_chain(ATTR_TEMPLATE** head);
void ATTRTPL_apply_chain(ATTR_TEMPLATE* head, OBJ* object);
void ATTRTPL_apply_to_paint_ref(ATTR_TEMPLATE* entry, PAINTREF* reference);
int ATTRTPL_chain_size(ATTR_TEMPLATE* head);

// The default template (runaround, stroke mask, stroke paint, fill mask, fill paint) and the
// fill template (one fill, applied to transparency groups). Built at kernel open.
void ATTRTPL_setup();
void ATTRTPL_exit();
ATTR_TEMPLATE* ATTRTPL_default();
ATTR_TEMPLATE* ATTRTPL_fill_template();
void ATTRTPL_reset();
void ATTRTPL_add_fill();
void ATTRTPL_add_fill_mask();
void ATTRTPL_add_stroke();
void ATTRTPL_add_runaround();
void ATTRTPL_change_fill_paint();
void ATTRTPL_change_fill_alpha_vignette();
void ATTRTPL_change_fill_blend();
void ATTRTPL_change_fill_overprint();
void ATTRTPL_change_stroke_alpha_vignette();
void ATTRTPL_change_fill_template_alpha_vignette();
void ATTRTPL_change_runaround_type();
void ATTRTPL_change_runaround_distance();
void ATTRTPL_change_runaround_alpha();
void ATTRTPL_change_runaround_alpha_value();
void ATTRTPL_set_runaround_type(int value);
void ATTRTPL_set_runaround_distance(double value);
void ATTRTPL_set_runaround_alpha(int value);
void ATTRTPL_set_runaround_alpha_value(int value);
void ATTRTPL_set_fill_paint_ref(const PAINTREF* reference);
void ATTRTPL_set_stroke_paint_ref(const PAINTREF* reference);
void ATTRTPL_set_fill_template_paint_ref(const PAINTREF* reference);
// The handle is taken over; flag non-zero sets blend mode 1.
void ATTRTPL_set_fill_handle(PAINT_HANDLE* handle, int flag);
void ATTRTPL_set_stroke_handle(PAINT_HANDLE* handle, int flag);
void ATTRTPL_set_stroke(double width, double miter, int cap, int join);
void ATTRTPL_apply(OBJ* object);
// The current attribute set's names of the template calls.
inline void ATTRSET_reset() { ATTRTPL_reset(); }
inline void ATTRSET_set_fill_ref(const PAINTREF* reference) { ATTRTPL_set_fill_paint_ref(reference); }
inline void ATTRSET_apply(OBJ* object) { ATTRTPL_apply(object); }
void ATTRTPL_apply_fill(OBJ* object);
int ATTRTPL_size();
// 1 when the size is registered in the transaction logger's hook list (done by the setup).
int ATTRTPL_size_hooked();
// Leaves the template attributes without paint (message 131: the paint table goes away); the
// template's own copies of the paints are released.
void ATTRTPL_drop_paints();
// 1 when an entry of the templates holds the slot's paint (the slot itself or a copy of it).
int ATTRTPL_holds_paint(PAINT_HANDLE* slot);
