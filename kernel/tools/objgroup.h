// Object transparency groups: the one paint reference of its own (the group reference) that an
// object of a grouping or content class may carry, applying opacity, alpha vignette, blend and
// flags to the object as a whole. Flag 0x800 of a group reference is inherited down the tree;
// 0x1000 marks an implicit reference that exists only to carry 0x800. Changes are announced
// (detach before, attach after) and logged for undo while the logger records.
#pragma once

#include "model/object.h"

struct ATTR_EDIT;

// CNTOBJ, CTOBJ, DYNOBJ, LAYER, COMBI, REFOBJ, text and BMPOBJ objects.
int OBJ_can_have_group_ref(const OBJ* object);
// 0 for other classes; a new implicit reference carrying the inherited flag; 1.
int OBJ_add_group_ref(OBJ* object);
int OBJ_remove_group_ref(OBJ* object);
void OBJ_delete_group_ref(OBJ* object);
inline void OBJ_drop_group_record(OBJ* object) { OBJ_delete_group_ref(object); }
// 0x800 of the nearest group reference above the object (the object's own not counted).
int OBJ_inherited_group_flag(const OBJ* object);
// 0x800 of the object's own group reference, else the inherited flag.
int OBJ_effective_group_flag(const OBJ* object);
int OBJ_group_ref_is_redundant(OBJ* object);
inline int OBJ_group_ref_matters(OBJ* object) { return OBJ_group_ref_is_redundant(object) ? 0 : 1; }
int OBJ_group_ref_is_plain(OBJ* object);
int OBJ_group_flag_is(OBJ* object, int value);
// The object's group settings add nothing inside a group of the given inherited flag: its own
// reference is neither transparent, nor blending, nor isolated and carries that flag; an object
// without one compares the flag of the nearest ancestor's reference (the walker of the planar
// map asks it with the flag of the group it is in).
inline int OBJ_group_is_neutral(OBJ* object, int inherited) { return OBJ_group_flag_is(object, inherited); }
// The object's own group paint reference (opacity, blend, alpha-is-shape, isolated 0x400,
// knockout 0x800) as it stands, no alternate derived; null when it has none.
inline PAINTREF* OBJ_get_group_paint(OBJ* object) { return object != nullptr ? object->group : nullptr; }
inline PAINTREF* OBJ_group_record(OBJ* object) { return OBJ_get_group_paint(object); }
void OBJ_copy_group_ref(OBJ* object, OBJ* source);
inline void OBJ_copy_group(OBJ* target, OBJ* source) { OBJ_copy_group_ref(target, source); }
void OBJ_copy_group_flag(OBJ* object, OBJ* source);
void OBJ_apply_group_edit(OBJ* object, const ATTR_EDIT* edit);
void OBJ_propagate_group_flag(OBJ* object, int value);
void OBJ_group_detach(OBJ* object);
void OBJ_group_attach(OBJ* object);
void OBJ_group_set_doc_use(OBJ* object, int value, int only_if_changed);
void OBJ_group_set_view_use(OBJ* object, int value, int only_if_changed);
int OBJ_has_painting(OBJ* object);
// 1 in the low byte when a blend mode or overprint is met in the content.
int OBJ_content_has_blend(OBJ* object);
inline int OBJ_uses_blending(OBJ* object) { return OBJ_content_has_blend(object) & 1; }
int OBJ_group_fold_count(OBJ* object);
// An object (a page) whose content is composited as a transparency group that blends in RGB, a
// PDF page whose group's colour space is RGB: set or cleared (a tag of the object), and asked.
// The renderer composites such content in RGB where it paints with a blend mode
// (OBJ_paints_with_blend_mode: its paints, group references and placed definitions, any depth).
void OBJ_set_group_blends_in_rgb(OBJ* object, int on);
int OBJ_group_blends_in_rgb(OBJ* object);
int OBJ_paints_with_blend_mode(OBJ* object);
// Pushes group references down into the single painted element they cover where that is
// equivalent; a child left with one child of its own is replaced by it (unwrap is told first).
int OBJ_flatten_group_refs(OBJ* object, void (*unwrap)(OBJ* child, OBJ* only_child));
// The group simplification: the group references are folded into what they cover
// (OBJ_flatten_group_refs), then every plain group left with one child (a COMBI without tags,
// group reference or atomic and inline flags, whose child is no clipping path) is replaced by
// that child, the innermost first; replaced(old, new) is told before each replacement, while old
// still holds new. The object itself is replaced too (in its parent when it has one): the result
// is the object that stands in its place.
OBJ* OBJ_simplify(OBJ* object, void (*replaced)(OBJ* group, OBJ* only_child));
