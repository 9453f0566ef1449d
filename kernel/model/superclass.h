// The graphics kernel's class system: the kernel record header every kernel record starts
// with, the class records (OBJ_CLASS) by kind with their tables of operation slots, class
// creation (ids 1 to 59 in creation order), the life of kernel records (KREC_init,
// KREC_release, KREC_delete), the kind and class tests, and the set-up of the 34 classes at
// kernel start.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZADaduBase/LWQBox.h"
#include "document/kmessage.h"

struct OBJ_CLASS;
struct OBJ;
struct ATTR;
struct PAINT;
struct PICK;
struct SGL;
struct PAINTREF;
struct ATTRSET;
struct VGRID;

// Every kernel record begins with these fields.
struct KREC {
  OBJ_CLASS* cls;
  std::int32_t serial;
  void* own;  // the record type's own word: an object's tag chain, an attribute's sub-chain
  KREC* newer;
  KREC* older;
};

enum { KIND_RECORD = 1, KIND_OBJECT = 2, KIND_ATTRIBUTE = 3, KIND_PAINT = 4 };
constexpr std::uint32_t kCLS_MaxClasses = 59;

struct OBJ_CLASS {
  std::uint32_t id;
  std::int32_t kind;
  KREC* newest;
  std::int32_t live;
};

// Kind 2: the class of a graphic object, slots in their fixed order (unused slots kept).
struct OBJ_GCLASS {
  OBJ_CLASS hdr;
  OBJ* (*copy)(OBJ*);
  OBJ* (*copy_shell)(OBJ*);
  void (*del)(OBJ**);
  void (*free)(OBJ**);
  // 1 when the object must not be deleted now (the class reports why); asked before anything
  // of the object is released, so a refused delete changes nothing. Null: never refuses.
  int (*refuses_delete)(OBJ*);
  void (*transform)(OBJ*, const LWQ_TMatrix*);
  // Finishes a newly built object (a reader's or the document builder's), with 0; none: the
  // object's children are finished in turn.
  void (*after_build)(OBJ*, int);
  void (*content_pass)(OBJ**, void*);
  void* unused9;
  LWQ_FBox* (*bbox)(LWQ_FBox*, OBJ*);
  LWQ_FBox* (*tight_bbox)(LWQ_FBox*, OBJ*);
  void (*bbox_changed)(OBJ*);
  int (*has_marks)(OBJ*);
  void* unused14_16[3];
  void (*active_changed)(OBJ*, int);
  int (*accepts_attribute)(OBJ*, ATTR*);
  void* unused19_20[2];
  void (*detached)(OBJ*);
  void (*geometry_walk)(OBJ*, double, double, LWQ_FPoint, int, int);
  void (*geometry_walk2)(OBJ*, double, double, LWQ_FPoint, int, int);
  int (*hit_test)(OBJ*, LWQ_FPoint, double, SGL*);
  int (*hit_test_parts)(OBJ*, const LWQ_FBox*, SGL*);  // the parts inside a box
  // The merge-engine feeds of the class (null: the class has none): its area, its strokes' outlines,
  // and the object as painted by one attribute (grid, flatness, attribute set, level, knockout).
  void (*merge_feed)(OBJ*, double, double, ATTRSET, unsigned, int);
  void (*merge_feed_strokes)(OBJ*, double, double, ATTRSET, unsigned, int);
  void (*merge_feed_attribute)(OBJ*, ATTR*, double, double, ATTRSET, unsigned, int);
  int (*size)(OBJ*);
  void (*print)(OBJ*, int);
  void* unused31;
  void (*regenerate)(OBJ*, int);
  void (*describe)(OBJ*, int, char*);
  LWQ_FPoint (*pick_position)(PICK*, OBJ*);
  void (*pick_free)(PICK**);
  int (*pick_size)(PICK*);
  PICK* (*pick_copy)(PICK*);
  // Bends the object through a warp grid; gets the address of the reference so that it may
  // replace the object (or delete it and clear the reference). Null: the children are warped.
  void (*warp)(OBJ**, VGRID*);
  std::uint32_t caches_boxes;
  std::uint32_t is_leaf;
  void* unused40;
  void (*selection_cleared)(OBJ*, int);
  void (*invalidate_paints)(OBJ*);
  int (*atomic_kind)(OBJ*);
  LWQ_FBox* (*geometry_bbox)(LWQ_FBox*, OBJ*);
  void (*set_attributes)(OBJ*, ATTR*);
  ATTR* (*attributes)(OBJ*);
  int (*paint_usage)(OBJ*);
  void* unused48;
  int (*is_empty)(OBJ*);
  int (*frame)(OBJ*, LWQ_FPoint*, LWQ_FPoint*, LWQ_FPoint*);
  void* unused51_52[2];
  void (*write_attribute)(OBJ*, ATTR*);
  OBJ* (*resolve)(OBJ*);
  OBJ* (*derived_object)(OBJ*, ATTR*, int, int*, int*);
  LWQ_FBox* (*rotated_bbox)(LWQ_FBox*, OBJ*, double);
  void (*rotated_frame)(OBJ*, double, LWQ_FPoint*, LWQ_FPoint*, LWQ_FPoint*);
  OBJ* (*substitute)(OBJ*);
  void (*drop_substitute)(OBJ*);
  int (*modifies)(OBJ*, OBJ*);
  void (*attribute_added)(OBJ*, ATTR*);
  int (*paint_update)(OBJ*);
  void (*transform_parts)(OBJ*, const LWQ_TMatrix*, int, int);
  std::uint32_t instance_size;
};

// Kind 3: the class of an attribute.
struct OBJ_ACLASS {
  OBJ_CLASS hdr;
  ATTR* (*copy)(ATTR*);
  void (*free)(ATTR**);
  void* unused3;
  int (*paints)(ATTR*);
  void* unused5_8[4];
  int (*size)(ATTR*);
  void (*print)(ATTR*, int);
  void* unused11_12[2];
  void (*paint_changed)(ATTR*);
  int (*is_mask)(ATTR*);
  PAINTREF* (*paint_ref)(ATTR*);
  void* (*stroke)(ATTR*);
  void* unused17_18[2];
  void* (*definition_ref)(ATTR*);
  void* unused20_22[3];
};

// Kind 4: the class of a paint.
struct PAINT_HANDLE;
struct INK;
struct OBJ_PCLASS {
  OBJ_CLASS hdr;
  PAINT* (*copy)(PAINT*);
  void (*free)(PAINT**);
  int (*size)(PAINT*);
  void (*print)(PAINT*, int);
  // The native file's section of the paint (handle, paint code, palette position) and its plain
  // drawing records (handle, the attribute painted with it); installed by the native writer.
  void (*write_grs)(PAINT_HANDLE*, int code, int position);
  int (*equal)(PAINT*, PAINT*);
  // The parts of a composite paint, one by one: 1 and the index-th part's handle, 0 past the end.
  int (*sub_paints)(PAINT*, int index, PAINT_HANDLE** part);
  int (*is_transparent)(PAINT*);
  void (*mark_inks_used)(PAINT*);
  void (*set_ink_level)(PAINT*, INK*, double);
  void (*replace_ink)(PAINT*, INK*, INK*);
  void (*remove_ink)(PAINT*, INK*);
  // Brings the paint's derived flags (ink classification, display colour, ramps) up to date.
  void (*update_flags)(PAINT*);
  void (*write_gro)(PAINT_HANDLE*, ATTR*);
  int (*own_size)(PAINT*);
  void (*assign)(PAINT*, PAINT*);
  void (*activate)(PAINT*);
  void (*map_inks)(PAINT*, INK* (*)(INK*));
  void (*ink_changed)(PAINT*, INK*);
  void* unused20_21[2];
  std::int32_t is_composite;
  void (*inks_changed)(PAINT*, int (*)(INK*));
  void (*refresh_inks)(PAINT*);
  void (*mark_separations)(PAINT*);
};

// ---------------------------------------------------------------- class creation
// A zeroed class record of the given size with the next class id (4297 at the 60th class).
OBJ_CLASS* CLS_new(int kind, int size);
OBJ_CLASS* CLS_new_record_class();
OBJ_GCLASS* CLS_new_object_class();
OBJ_ACLASS* CLS_new_attribute_class();
OBJ_PCLASS* CLS_new_paint_class();
// Classes created so far.
std::uint32_t CLS_count();
// The class of an id (1 to CLS_count()), else null.
OBJ_CLASS* CLS_at(std::uint32_t id);

// ---------------------------------------------------------------- kernel records
void KREC_init(void* record, OBJ_CLASS* cls);
// Unlinks, clears the serial and sends message 198 with the record (whatever the switch).
void KREC_release(void* record);

// ---------------------------------------------------------------- release batches
// When a whole tree goes (a document emptied or deleted), its records are announced together:
// inside a batch, a release is noted with its class instead of sending message 198, and the
// listeners get the noted records in one call each, in the order of their release. By then
// the records may be freed: a batch form reads the addresses and the classes it is given,
// never the records. Records a listener reads when they go (inks, separation records, vignette
// geometries, image groups, CT definitions, placed files and library definitions) are
// announced at once as before, and so is every record while a listener of 198 has no batch
// form. What is noted is handed over before any message reaches a handler, before the
// handlers change, before a new record is made and when the outermost batch ends.
struct KREC_RELEASED {
  void* record;
  OBJ_CLASS* cls;
};
typedef void (*KREC_RELEASE_BATCH)(const KREC_RELEASED* records, std::size_t count);
// A standing listener of message 198 with its batch form.
void KREC_add_release_listener(MSG_handler one, KREC_RELEASE_BATCH many, int priority = kMSG_DefaultPriority);
// The batch form of a listener that reads only records announced at once: nothing to do.
void KREC_release_batch_ignored(const KREC_RELEASED* records, std::size_t count);
// Gives a listener of 198 registered otherwise its batch form.
void KREC_set_release_batch_form(MSG_handler one, KREC_RELEASE_BATCH many);
// Batches nest; the outermost end hands over what is noted.
void KREC_release_batch_begin();
void KREC_release_batch_end();
struct KREC_RELEASE_BATCH_SCOPE {
  KREC_RELEASE_BATCH_SCOPE() { KREC_release_batch_begin(); }
  // Ends the batch before the scope does (once).
  void end() {
    if (open) KREC_release_batch_end();
    open = false;
  }
  ~KREC_RELEASE_BATCH_SCOPE();
  bool open = true;
  KREC_RELEASE_BATCH_SCOPE(const KREC_RELEASE_BATCH_SCOPE&) = delete;
  KREC_RELEASE_BATCH_SCOPE& operator=(const KREC_RELEASE_BATCH_SCOPE&) = delete;
};
// Records noted and not yet handed over (tests).
std::size_t KREC_release_batch_pending();
// Frees any kernel record by its class and clears the pointer; null is ignored.
void KREC_delete(void** record);
void PTR_assign(void** destination, void* const* source);
inline OBJ_CLASS* KREC_class(const void* record) { return static_cast<const KREC*>(record)->cls; }

// ---------------------------------------------------------------- tests
int OBJ_is_graphic(const void* record);
int OBJ_is_attribute(const void* record);
int OBJ_is_paint(const void* record);

// The class variables, in the order of the set-up (null until created).
struct KERNEL_CLASSES {
  OBJ_CLASS* ink;
  OBJ_PCLASS* solid;
  OBJ_PCLASS* vignette;
  OBJ_ACLASS* fillpaint;
  OBJ_ACLASS* strokepaint;
  OBJ_ACLASS* fillmask;
  OBJ_ACLASS* strokemask;
  OBJ_ACLASS* runaround;
  OBJ_ACLASS* tag;
  OBJ_GCLASS* cntobj;
  OBJ_GCLASS* contour;
  OBJ_GCLASS* combi;
  OBJ_GCLASS* layer;
  OBJ_GCLASS* page;
  OBJ_GCLASS* document;
  OBJ_GCLASS* refobj;
  OBJ_GCLASS* xlib;
  OBJ_GCLASS* libdef;
  OBJ_GCLASS* patdef;
  OBJ_GCLASS* box;
  OBJ_GCLASS* ctdef;
  OBJ_GCLASS* ctobj;
  OBJ_GCLASS* qdo;
  OBJ_GCLASS* vigobj;
  OBJ_GCLASS* combict;
  OBJ_GCLASS* bmpobj;
  OBJ_GCLASS* dynobj;
  OBJ_GCLASS* guide;
  OBJ_GCLASS* textobj;
  OBJ_GCLASS* blend;
  OBJ_CLASS* vig;
  OBJ_CLASS* alfvig;
  OBJ_CLASS* flist;
  OBJ_CLASS* seprecord;
  // Created on first use.
  OBJ_CLASS* ptra;
  OBJ_CLASS* klist;
  OBJ_CLASS* paint_handle;
};
extern KERNEL_CLASSES KRN_classes;

// Creates the 34 classes in their fixed order, once per process.
void KERNEL_setup_classes();
int KERNEL_classes_ready();
// The kind-1 classes created on first use.
OBJ_CLASS* KRN_record_class(OBJ_CLASS** variable);

int INK_is_ink(const void* r);
int PAI_is_solid(const void* r);
int PAI_is_vignette(const void* r);
int ATTR_is_fillpaint(const void* r);
int ATTR_is_strokepaint(const void* r);
int ATTR_is_fillmask(const void* r);
int ATTR_is_strokemask(const void* r);
int ATTR_is_runaround(const void* r);
int ATTR_is_tag(const void* r);
int OBJ_is_cntobj(const void* r);
int OBJ_is_contour(const void* r);
int OBJ_is_combi(const void* r);
int OBJ_is_layer(const void* r);
int OBJ_is_page(const void* r);
int OBJ_is_document(const void* r);
int OBJ_is_refobj(const void* r);
int OBJ_is_xlib(const void* r);
int OBJ_is_libdef(const void* r);
int OBJ_is_patdef(const void* r);
int OBJ_is_box(const void* r);
int OBJ_is_ctdef(const void* r);
int OBJ_is_ctobj(const void* r);
int OBJ_is_qdo(const void* r);
int OBJ_is_vigobj(const void* r);
int OBJ_is_combict(const void* r);
int OBJ_is_bmpobj(const void* r);
int OBJ_is_dynobj(const void* r);
int OBJ_is_guide(const void* r);
int OBJ_is_textobj(const void* r);
int OBJ_is_blend(const void* r);
int VIG_is(const void* r);
int ALFVIG_is(const void* r);
int FLIST_is(const void* r);
int SEP_is_record(const void* r);
int PTRA_is(const void* r);
int KLIST_is(const void* r);
int PAI_is_handle(const void* r);
int OBJ_is_reserved_class(const void* r);
int OBJ_is_reserved_class2(const void* r);

// Deletes of the record kinds KREC_delete dispatches to that later modules provide; null
// until they register (KREC_delete then reports "debug break" and leaks the record).
struct KREC_DELETERS {
  void (*flist)(void**);
  void (*alfvig)(void**);
  void (*vig)(void**);
  void (*seprecord)(void**);
  void (*ink)(void**);
};
extern KREC_DELETERS KREC_deleters;
