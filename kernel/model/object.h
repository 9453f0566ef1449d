// Graphic objects (OBJ): the object header, the tree links and iterators, insertion, moving,
// unlinking, copying, deleting and transforming objects, the state flags and their
// propagation down the tree, the change messages and the dump. Tree walks, deletion and the
// flag propagation run without recursion, so trees of any depth are safe.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQBox.h"
#include "model/superclass.h"

struct ATTR;
struct PAINTREF;
struct SGL;

// The object model's attribute-update switch, process-wide (1 by default). The host document's
// load clears it for the duration of the builder run and puts the previous value back.
extern std::int32_t OBJ_attr_update_switch;

struct OBJ {
  KREC hdr;  // hdr.serial is the object's id, hdr.own its first tag
  OBJ* previous;
  OBJ* next;
  OBJ* parent;
  char* name;
  PAINTREF* group;
  ATTR* attributes;
  LWQ_FBox* bbox;
  LWQ_FBox* tight_bbox;
  std::int32_t mark;
  std::uint8_t selectable_mask;
  std::uint8_t visible_mask;
  std::uint32_t flags;
  std::uint32_t class_data;
  OBJ* first_child;
};

enum : std::uint32_t {
  OBJ_VISIBLE = 0x1,
  OBJ_SELECTABLE = 0x2,
  OBJ_TAKES_ATTRIBUTES = 0x4,
  OBJ_TRANSLATION_LOCK = 0x8,
  OBJ_ROTATION_LOCK = 0x30,
  OBJ_SCALE_LOCK = 0xC0,
  OBJ_ATTACHED = 0x100,
  // The content of a dynamic object: it hangs in no tree, so its deactivation is announced
  // (message 119) although it is not attached. Set and cleared by the dynamic object.
  OBJ_NOTIFY_DEACTIVATED = 0x200,
  OBJ_ACTIVE = 0x400,
  OBJ_SELECTION_A = 0x1800,
  OBJ_SELECTION_B = 0x6000,
  OBJ_LOGGED = 0x8000,
  // The conversion mark: the object may be converted in place (the current document and its
  // pages, a copy handed to a converter). Set and cleared over subtrees.
  OBJ_CONVERSION_MARK = 0x10000,
  OBJ_EXTRA_MARK = 0x20000,
  OBJ_KEPT = 0x200000,
  OBJ_NEW_FLAGS = 0x8007
};

// The argument of message 202: the object (or paint handle) and the redraw level.
struct OBJ_CHANGE {
  void* object;
  std::int32_t level;
};
enum { OBJ_LEVEL_CONTENT = 254, OBJ_LEVEL_STRUCTURE = 255 };

// Pick record of hit tests.
struct PICK {
  void* reserved[2];
  std::int32_t type;  // 9 whole object, 6 box corner, 10 point object
  float dx, dy;
  OBJ* object;
  OBJ* producer;
};

// Iterator over children or attributes: current element, a reserved word, direction.
struct OBJ_ITER {
  void* current;
  void* reserved;
  std::int32_t direction;  // 1 next links, 0 previous links
};

inline OBJ_GCLASS* OBJ_class(const OBJ* o) { return reinterpret_cast<OBJ_GCLASS*>(o->hdr.cls); }
inline std::int32_t OBJ_id(const OBJ* o) { return o->hdr.serial; }
inline ATTR* OBJ_tags(const OBJ* o) { return static_cast<ATTR*>(o->hdr.own); }

// ---------------------------------------------------------------- creation and identity
void OBJ_init(OBJ* object, OBJ_GCLASS* cls);
// A new object of the class (instance_size bytes, at least the bare header).
OBJ* OBJ_new(OBJ_GCLASS* cls);
void OBJ_set_name(OBJ* object, const char* name);
const char* OBJ_get_name(const OBJ* object);
void OBJ_print_header(OBJ* object, const char* class_name, int depth);

// ---------------------------------------------------------------- tree queries
OBJ* OBJ_first_child(const OBJ* object);
OBJ* OBJ_last_child(const OBJ* object);
// Drops what the object model remembers of a record being released (the calling thread's
// last-child hint).
void OBJ_forget_record(const void* record);
// Drops the calling thread's last-child hint (the end of an outermost render).
void OBJ_forget_last_child_hint();
// An object's origin point, kept beside the object until it is released; none (null) when
// none was set.
void OBJ_set_origin(OBJ* object, LWQ_FPoint point);
const LWQ_FPoint* OBJ_get_origin(const OBJ* object);
int OBJ_child_count(const OBJ* object);
int OBJ_is_leaf(const OBJ* object);
OBJ* OBJ_get_parent(const OBJ* object);
OBJ* OBJ_get_document(OBJ* object);
OBJ* OBJ_get_page(OBJ* object);
int OBJ_is_descendant_of(const OBJ* ancestor, const OBJ* object);
int OBJ_is_empty(OBJ* object);

// ---------------------------------------------------------------- iterators
void OBJ_child_iter_first(OBJ_ITER* it, const OBJ* object);
void OBJ_child_iter_last(OBJ_ITER* it, const OBJ* object);
void OBJ_next_siblings_iter(OBJ_ITER* it, const OBJ* object);
void OBJ_prev_siblings_iter(OBJ_ITER* it, const OBJ* object);
int OBJ_child_iter_next(OBJ_ITER* it, OBJ** out);
void OBJ_iter_copy(OBJ_ITER* destination, const OBJ_ITER* source);

// ---------------------------------------------------------------- walks
typedef int (*OBJ_visit_fn)(OBJ* object, void* data);
void OBJ_for_all(OBJ_visit_fn visit, OBJ* object, void* data);
void OBJ_for_all_below(OBJ_visit_fn visit, OBJ* object, void* data);
void OBJ_walk_pruned(OBJ_visit_fn visit, OBJ* object, void* data);
int OBJ_find(OBJ_visit_fn visit, OBJ* object, void* data);
int OBJ_collect(int (*test)(OBJ*), OBJ* object, SGL* list);

// ---------------------------------------------------------------- insertion and moving
void OBJ_insert_first(OBJ* parent, OBJ* object);
void OBJ_insert_last(OBJ* parent, OBJ* object);
void OBJ_insert_after(OBJ* reference, OBJ* object);
void OBJ_insert_before(OBJ* reference, OBJ* object);
void OBJ_unlink(OBJ* object);
void OBJ_detach(OBJ* object);
void OBJ_reverse_children(OBJ* object);
void OBJ_move_before_and_destroy(OBJ* object, OBJ* reference);
// The child (one of the object's children) takes the object's place in its parent, and the
// object is destroyed with whatever else it holds. The child, or null when it is not a child
// of the object (then nothing changes).
OBJ* OBJ_replace_by_only_child(OBJ* object, OBJ* child);
void OBJ_remove_with_empty_parents(OBJ* object);
void OBJ_sync_with_parent(OBJ* object);
void OBJ_set_attached_tree(OBJ* object, int on);
// The object and everything below it marked attached to the document (1) or detached (0).
inline void OBJ_set_attached(OBJ* object, int on) { OBJ_set_attached_tree(object, on); }

// ---------------------------------------------------------------- destruction and copying
void OBJ_destroy(OBJ* object);
void OBJ_destroy_children(OBJ* object);
void OBJ_delete(OBJ** object);
void OBJ_delete_children(OBJ* object);
// The same; whole gets every subtree the delete does not walk itself: a child left alive (kept,
// or kept by its class, taken out whole) and an object whose class deletes its own content
// (before it goes).
void OBJ_delete_children_with(OBJ* object, void (*whole)(OBJ*));
// An object a scope owns: deleted when the scope ends (a raise unwinding it too) unless it was
// taken.
struct OBJ_THeld {
  OBJ* object = nullptr;
  explicit OBJ_THeld(OBJ* o = nullptr) : object(o) {}
  ~OBJ_THeld() {
    if (object) OBJ_delete(&object);
  }
  OBJ* Take() {
    OBJ* o = object;
    object = nullptr;
    return o;
  }
  OBJ_THeld(const OBJ_THeld&) = delete;
  OBJ_THeld& operator=(const OBJ_THeld&) = delete;
};
OBJ* OBJ_copy(OBJ* object);
OBJ* OBJ_copy_bare(OBJ* object);
OBJ* OBJ_copy_filtered(OBJ* object, int (*filter)(OBJ*), int with_attributes);

// ---------------------------------------------------------------- attributes on objects
ATTR* OBJ_get_attributes(OBJ* object);
int OBJ_accepts_attributes(const OBJ* object);
int OBJ_accepts_attribute(OBJ* object, ATTR* attribute);
void OBJ_attr_iter_first(OBJ_ITER* it, OBJ* object);
void OBJ_attr_iter_last(OBJ_ITER* it, OBJ* object);
void OBJ_insert_attribute_first(OBJ* object, ATTR* attribute);
void OBJ_append_attribute(OBJ* object, ATTR* attribute);
void OBJ_set_attributes(OBJ* object, ATTR* chain);
void OBJ_delete_attributes(OBJ* object);
ATTR* OBJ_find_attribute(OBJ* object, int (*test)(const void*));
inline ATTR* OBJ_first_attribute_by_test(OBJ* object, int (*test)(const void*)) {
  return OBJ_find_attribute(object, test);
}
inline void OBJ_remove_attributes(OBJ* object) { OBJ_delete_attributes(object); }
int OBJ_has_mask_attribute(OBJ* object);
void OBJ_attributes_changed(OBJ* object, ATTR* attribute);

// ---------------------------------------------------------------- state
void OBJ_set_visible(OBJ* object, int on);
void OBJ_set_selectable(OBJ* object, int on);
inline void OBJ_set_editable(OBJ* object, int editable) { OBJ_set_selectable(object, editable); }
void OBJ_set_active(OBJ* object, int on);
void OBJ_set_selectable_mask(OBJ* object, int mask);
void OBJ_set_separation_mask(OBJ* object, int mask);
int OBJ_set_visible_in_separation(OBJ* object, int on, int separation);
void OBJ_set_transform_locks(OBJ* object, int translation, int rotation, int scale);
inline void OBJ_set_edit_flags(OBJ* object, int a, int b, int c) { OBJ_set_transform_locks(object, a, b, c); }
// The transform locks as three state values: flag bit 3, bits 4-5 and bits 6-7.
inline void OBJ_set_state(OBJ* object, int translation, int rotation, int scale) {
  OBJ_set_transform_locks(object, translation, rotation, scale);
}
void OBJ_clear_extra_mark(OBJ* object);
// Sets (on != 0) or clears the conversion mark on every object of the subtree.
void OBJ_mark_for_conversion(OBJ* object, int on);
int OBJ_is_marked_for_conversion(const OBJ* object);
int OBJ_set_paint_usage_mode(int mode);
int OBJ_get_paint_usage_mode();
int OBJ_is_visible_in(const OBJ* object, int separation);
inline int OBJ_visible_in_level(const OBJ* object, int level) { return OBJ_is_visible_in(object, level); }
int OBJ_is_selectable_in(const OBJ* object, int separation);
int OBJ_all_visible_in(OBJ* object, int separation);
int OBJ_selection_state(OBJ* object);
inline int OBJ_is_selected(OBJ* object) { return OBJ_selection_state(object); }
// Whether drawing the object can put anything on a page: the class's content test (its
// has_marks slot: pages, guides, dynamic objects, texts), else whether one of its attributes
// paints, else whether a child has marks.
int OBJ_has_marks(OBJ* object);
inline int OBJ_has_drawable_content(OBJ* object) { return object ? OBJ_has_marks(object) : 0; }
int OBJ_atomic_kind(OBJ* object);
OBJ* OBJ_resolve(OBJ* object);
// The object that stands for the object when drawn, for callers that draw it in the object's
// place: a dynamic object's content keeps its dynamic object as owner (its owned flag), so the
// resolve is all there is to it.
inline OBJ* OBJ_resolve_linked(OBJ* object) { return OBJ_resolve(object); }

// ---------------------------------------------------------------- transform and changes
void OBJ_transform(OBJ* object, const LWQ_TMatrix* matrix);
void OBJ_transform_full(OBJ* object, const LWQ_TMatrix* matrix, int pass_on, int parts, int derived);
void OBJ_transform_ex(OBJ* object, const LWQ_TMatrix* matrix, int own_done, int pass_on, int parts, int derived);
int OBJ_check_transform(OBJ* object, const LWQ_TMatrix* matrix);
void OBJ_changed(OBJ* object, int level);
void OBJ_changed_here(OBJ* object, int level);
// Drops the derived content of the object's attributes and group (of a single contour: of its
// contour object), and of the previous sibling when a vignette of type 9 there asks for it.
void OBJ_invalidate_derived(OBJ* object);
// Drops the cached boxes and the attributes' derived content of the object and of every
// object below it (after a load built or changed them without change notices).
void OBJ_refresh(OBJ* object);
// The refresh of an object's cached data before a native write: the same drop of the cached
// boxes and derived content, over the object and everything below it.
inline void OBJ_refresh_cache(OBJ* object) { OBJ_refresh(object); }
void OBJ_report_change(OBJ* object, int level);
// The change counters: the change notices (message 202) sent since the last refresh, by level
// (structure, content, any other redraw level). A job reset refreshes them, so the emptied
// document starts with none.
struct OBJ_CHANGE_COUNTERS {
  long structure, content, redraw;
};
OBJ_CHANGE_COUNTERS OBJ_change_counters();
void OBJ_refresh_change_counters();
// A number that grows with every change of an object (its notice sent or not, its box dropped)
// and every paint change, and is never reset: what was drawn of the document at one value is
// still what it shows at the same value.
std::uint64_t OBJ_change_serial();
void OBJ_note_change();
// Fits the vignettes of the attributes (to the object's tight box) and of the transparency
// group (to the group's tight box) over the subtree.
void OBJ_fit_vignettes(OBJ* object);
// Per-object steps of the attach and activation passes, run on each object whose bit changes
// (after its attributes are attached; before they are activated). Modules above the kernel
// register them; none by default.
using OBJ_MARK_HOOK = void (*)(OBJ* object, int on, int extra);
void OBJ_set_mark_hooks(OBJ_MARK_HOOK attach, OBJ_MARK_HOOK active);
void OBJ_mark_attach(OBJ* object, int on, int extra);
void OBJ_mark_active(OBJ* object, int on, int extra);
inline void OBJ_notify_changed(OBJ* object, int level) { OBJ_report_change(object, level); }
void OBJ_activate(OBJ* object);
void OBJ_deactivate(OBJ* object);
void OBJ_regenerate(OBJ* object, int reason);
// The finish of a newly built object: its class's after-build operation with 0, else each of
// its children in turn; cached boxes are computed again afterwards. Unlike a regeneration it
// changes nothing the file stated (a blend keeps its contours' starts).
void OBJ_after_build(OBJ* object);
// Change reporting (on from the start), the switch that disables transform checks (the
// native reader sets it) and whether document input or output runs (transforms of locked
// objects are accepted and recorded then).
int OBJ_set_change_reporting(int on);
int OBJ_set_transform_checks_disabled(int on);
int OBJ_transform_checks_disabled();
// The native reader's name of the switch: 1 while the transform-lock check is off.
inline int IO_lock_check_off() { return OBJ_transform_checks_disabled(); }
int OBJ_set_document_io_active(int on);

// ---------------------------------------------------------------- reference points
void OBJ_set_ref_point(OBJ* object, float x, float y);
float* OBJ_get_ref_point(OBJ* object);
void OBJ_drop_ref_point(OBJ* object);

// ---------------------------------------------------------------- picks, sizes and dumps
void OBJ_pick_init(PICK* pick, OBJ* object);
PICK* OBJ_pick_new_corner(OBJ* object);
LWQ_FPoint OBJ_pick_position(PICK* pick);
void OBJ_pick_free(PICK** pick);
int OBJ_pick_size(PICK* pick);
PICK* OBJ_pick_copy(PICK* pick);
long OBJ_memory_size(OBJ* object);
void OBJ_dump(OBJ* object, int depth);
void OBJ_dump_indent(int depth);
// Dump flags (1 children last first, 2 no tags, 4 no contour children) and depth limit (0 none).
void OBJ_set_dump_options(int flags, int depth_limit);
int OBJ_frame(OBJ* object, LWQ_FPoint* origin, LWQ_FPoint* x_edge, LWQ_FPoint* y_edge);

// Other names of these operations used by callers.
inline OBJ* OBJ_parent(const OBJ* object) { return OBJ_get_parent(object); }
inline int OBJ_is_ancestor(const OBJ* ancestor, const OBJ* object) { return OBJ_is_descendant_of(ancestor, object); }
// True when other is the object itself or one of its descendants.
inline int OBJ_contains(const OBJ* object, const OBJ* other) {
  return other && (other == object || OBJ_is_descendant_of(object, other));
}
inline void OBJ_sibling_iter_first(OBJ_ITER* it, const OBJ* object) { OBJ_next_siblings_iter(it, object); }
inline void OBJ_free_attributes(OBJ* object) { OBJ_delete_attributes(object); }
inline void OBJ_print(OBJ* object, int depth) { OBJ_dump(object, depth); }
inline int OBJ_find_first(OBJ_visit_fn visit, OBJ* object, void* data) { return OBJ_find(visit, object, data); }
inline void OBJ_for_all_until(OBJ_visit_fn visit, OBJ* object, void* data) { OBJ_walk_pruned(visit, object, data); }
// Unlinks the object from its parent, then deletes it.
inline void OBJ_remove_and_delete(OBJ* object) {
  OBJ_unlink(object);
  OBJ_delete(&object);
}

// ---------------------------------------------------------------- more walks and passes
// Hit test in the hit-test separation (OBJ_set_hit_separation, 0 at start, negative: off).
int OBJ_hit(OBJ* object, LWQ_FPoint point, double tolerance, SGL* list);
int OBJ_set_hit_separation(int separation);
// Paint passes: 1 when a visited paint reference or group has a blend-mode byte of 15 or more.
int OBJ_paint_usage(OBJ* object, int mode);
int OBJ_paint_usage_default(OBJ* object);
inline int OBJ_mark_usage(OBJ* object) { return OBJ_paint_usage_default(object); }
int OBJ_paint_usage_basic(OBJ* object);
int OBJ_paint_update(OBJ* object, int mode);
int OBJ_refresh_paints(OBJ* object);
void OBJ_invalidate_paints(OBJ* object, int mode);
void OBJ_invalidate_all_paints(OBJ* object);
// The content pass with progress accounting (one work-time slice per object).
void OBJ_content_pass(OBJ** object, void* context);
void OBJ_copy_masks_down(OBJ* object);
void OBJ_set_attributes_deep(OBJ* object, ATTR* chain);
int OBJ_all_selected(OBJ* object);
int OBJ_all_part_selected(OBJ* object);
// OBJ_paint_usage with the default inks marking, except for objects tagged with the subkey.
int OBJ_paint_usage_except(OBJ* object, int tag_subkey);
// The ancestors whose class claims to act on the object (vignette modifiers, blends).
SGL* OBJ_modifiers(OBJ* object);
// 1 when, walking from the top-most object down to the target, an object meeting the box has
// a paint reference or group with a blend-mode byte of 15 or more.
int OBJ_blend_above(OBJ* object, const LWQ_FBox* box, OBJ* target, int mode);
int OBJ_blend_above_all(OBJ* object, const LWQ_FBox* box, OBJ* target);
// The colour-process mode of the kernel: 2 lets technical paints multiply, others overprint.
extern int KRN_colour_process_mode;
// The selection switch of the kernel (on from the start): while on, an object that is hidden,
// made unselectable or given a selectable mask other than 0xFF loses both selection marks.
extern int KRN_selection_switch;
// The attribute-added step of contour objects: a paint of a technical ink without level
// override, under no blending group and not already multiplied or overprinting, is set to
// multiply (colour-process mode 2) or overprint, made opaque and loses its alpha vignette; 1
// when it was changed.
int OBJ_fix_technical_paint(OBJ* object, ATTR* attribute);
// Runs the attribute-added step of the object's class again for the attribute.
inline void OBJ_reattach_attribute(OBJ* object, ATTR* attribute) {
  if (object && attribute) OBJ_attributes_changed(object, attribute);
}
// The attributes of the subtree that OBJ_fix_technical_paint would change.
int OBJ_count_technical_paints(OBJ* object);
