// Continuous-tone image definitions (CTDEF): one image file (a native CT or LP file, or a
// foreign file through the acquisition bridge) or one internal image that CT objects and image
// vignettes point to, with its sizes, resolution, colour mode and inks
// learnt lazily from the file's header; shared through a reference count, a display use count
// and an attach count.
#pragma once

#include <cstdint>

#include "model/object.h"

struct INK;
struct ICT_Image;
struct SGL;

struct CTDEF {
  OBJ obj;  // obj.class_data is the reference count
  std::int32_t use_count;
  std::int32_t attach_count;
  std::int32_t total_use;
  std::int32_t image_index;
  std::int32_t storage_kind;  // -1 undetermined, 0 CT (version < 3), 1 one-bit file, 4 CT, 6 internal, 7 LP
  char file_name[1536];
  std::uint32_t flags;  // 0x1 FA1, 0x2 FCP, 0x4 FIM, 0x8 extra channel, 0x10 HA1, 0x20 IM, 0x40 CP, 0x100 placeholder
  std::int32_t analysed;
  std::int32_t resolution, vsize, hsize, unwarped_vsize, unwarped_hsize;
  std::int32_t rows, columns;
  std::uint32_t colour_mode, bits;
  std::int32_t ink_count;
  INK** image_inks;     // owned copies, flag 0x40
  INK** document_inks;  // into the ink table, not owned
  std::uint32_t orientation;
  float ref_x, ref_y;
  std::int32_t modification_time;
  std::int32_t file_type;  // from the acquisition bridge (storage kind 5), else 0
  // The placement box of a DCS or EPS file read through the bridge: its bounding box, the
  // margins top, left, bottom and right in inches times GUPI; zeros for every other file.
  std::int32_t placement[4];
  // 1 for an EPS or DCS file read through the bridge.
  std::int32_t eps_dcs;
  ICT_Image* image;               // the internal image (storage kind 6), owned
  std::int32_t channel_selector;  // the channel of the image shown (1-based), 0 for all
  std::int32_t access_mode;       // CTDEF_set_access
  // The CT list's keys and counts (tools/ctlist.h): a tag matched by the look-ups, whether the
  // document inks are an ink list a look-up gave, the temporary mark that keeps a definition out
  // of them, the kind (definitions of kind 0 go at a reset of the list) and the uses
  // CTLIST_count_uses counted.
  std::int32_t list_tag;
  std::int32_t list_inks;
  std::int32_t list_temporary;
  std::int32_t list_kind;
  std::int32_t list_uses;
  // The warp grid attached to the definition (owned; null when none): its source in the
  // image's own coordinates, its destination starting at the origin.
  struct VGRID* warp;
  // The hard-mask caches (compositing/cttools.h), owned, in definition space: the mask of
  // threshold 0 over the coverage without clip, and the last mask of another threshold with its
  // threshold and channel. Dropped with the definition and whenever its pixels may change.
  OBJ* mask_default;
  OBJ* mask_threshold;
  std::int16_t mask_threshold_low, mask_threshold_channel;
  // How the job ticket lists the definition's file: separate 1 gives this definition an entry of
  // its own, apart from the other references to the same file and page; any other value lets
  // them share one. The value holds while separate_off is 0; a definition with separate_off
  // set lists as -1 (shared). Both 0 in a new definition; copies take both. The native file
  // has no field for them: a definition read back shares its file's entry.
  std::int32_t separate;
  std::int32_t separate_off;
};

inline CTDEF* CTDEF_of(OBJ* o) { return reinterpret_cast<CTDEF*>(o); }

OBJ_GCLASS* CTDEF_init_class();
OBJ* CTDEF_new();
OBJ* CTDEF_ref(OBJ* def);
inline OBJ* CTDEF_add_reference(OBJ* def) { return CTDEF_ref(def); }
void CTDEF_release(OBJ** def);
void CTDEF_use(OBJ* def);
void CTDEF_unuse(OBJ* def);
void CTDEF_attach(OBJ* def);
void CTDEF_detach(OBJ* def);
int CTDEF_refcount(OBJ* def);
// The number of CT definitions alive in the process (the class's record count): 0 tells a walk
// for definitions that it would find none.
int CTDEF_live_count();
// The value the job ticket lists the definition's file with (separate while separate_off is 0,
// else -1); -1 for a null or non-definition. Only 1 lists the file apart.
int CTDEF_get_separate(OBJ* def);
// Sets the pair; nothing for a null or non-definition.
void CTDEF_set_separate(OBJ* def, int separate, int off);
// Deletes the definition and clears the pointer, unless it is still referenced: then it prints
// "TRYING TO RELEASE CT WITH REFCOUNT : %s\n" with the file name (or "Internal CT") and keeps
// it. Nothing for null.
void CTDEF_delete(OBJ** def);
// Stores the name as the path layer resolves it (PFS_find_file) and unloads the definition; an
// attached definition reports the change to the objects that show it (CTDEF_changed before,
// CTDEF_changed_here after) and sends message 209. 1 when the file was found; 0 for an empty
// name (the file name is emptied), for a name longer than the field (refused, not cut) and
// for a file that is not found (the name is stored as given, so that the definition still
// names its file).
int CTDEF_set_filename(OBJ* def, const char* name);
void CTDEF_set_image_index(OBJ* def, int n);
int CTDEF_analyse(OBJ* def);
// Sets the file (CTDEF_set_filename) and reads its header (CTDEF_analyse): nonzero when the
// file was found and its header read.
inline int CTDEF_set_file(OBJ* def, const char* path) {
  return CTDEF_set_filename(def, path) && CTDEF_analyse(def) ? 1 : 0;
}
// The header of the definition's data read into the definition: its analysis.
inline int CTDEF_load_header(OBJ* def) { return CTDEF_analyse(def); }
// Frees the warp grid attached to the definition (none: nothing).
void CTDEF_free_warp(OBJ* def);
// A foreign image file through the acquisition bridge (when started): storage kind 5 with the
// sizes, orientation, mask flags and inks of its CT header; 1 unless the kind stays -1.
int CTDEF_analyse_foreign(OBJ* def);
// The analysis of a file that is neither CT nor LP through the image I/O bridge.
inline int CTDEF_analyse_by_proxy(OBJ* def) { return CTDEF_analyse_foreign(def); }
void CTDEF_unload(OBJ* def);
// Deletes the hard-mask caches.
void CTDEF_drop_mask_caches(OBJ* def);
void CTDEF_free_inks(OBJ* def);
// A definition over an internal image, taken over and analysed at once (storage kind 6); null
// (the image stays the caller's) when the image's mode has bit 0x2 or 0x8 or its model is 5.
OBJ* CTDEF_new_from_image(ICT_Image* image);
ICT_Image* CTDEF_get_image(OBJ* def);
// Replaces the internal image (taken over; null drops it) and analyses the definition again.
int CTDEF_set_image(OBJ* def, ICT_Image* image);
int CTDEF_is_internal(OBJ* def);
// The plane (from 1) an internal definition stands for, 0 for all its planes and for a
// definition of another storage kind.
int CTDEF_get_plane_selector(OBJ* def);
// The object name, set on first use to "Internal Image <serial>" for an internal image, else to
// the name part of the file name; whether the name is still that default.
const char* CTDEF_get_name(OBJ* def);
int CTDEF_has_default_name(OBJ* def);
int CTDEF_get_storage_kind(OBJ* def);
// The source of a definition opened for reading (placeholders have none): its internal image,
// else its file; with all planes (0) or one (1-based). Null when there is none or the plane is
// not in the image. The record borrows the definition's image: close it before the definition
// goes.
struct CTM_FILE;
CTM_FILE* CTDEF_open_ct(OBJ* def, int plane);
// The region reader: the whole source with every plane, its bit lines as they are stored. The
// one-bit files of storage kind 1 are read through it.
CTM_FILE* CTDEF_open_region(OBJ* def);
// The CT manager's names of the two readers: the channel reader (0 all planes, else the
// channel) and the region reader of the whole source.
inline CTM_FILE* CTMGR_open(OBJ* def, int, int channel) { return CTDEF_open_ct(def, channel); }
inline CTM_FILE* CTMGR_open_region(OBJ* def, int, int, int, int) { return CTDEF_open_region(def); }
// The source with the definition's separation (its image index, 0 all planes) selected.
CTM_FILE* CTDEF_open_ct_data(OBJ* def);
int CTDEF_get_separation(OBJ* def);
// The source with four mapped planes (CTM_map_planes); null when the map does not fit.
CTM_FILE* CTDEF_open_ct_mapped(OBJ* def, int p1, int p2, int p3, int p4);
// The CT header of the definition's source: false for placeholders and sources without one.
bool CTDEF_get_ct_header(OBJ* def, std::uint8_t* header);
int CTDEF_get_resolution(OBJ* def);
int CTDEF_get_rows(OBJ* def);
int CTDEF_get_columns(OBJ* def);
inline int CTDEF_rows(OBJ* def) { return CTDEF_get_rows(def); }
inline int CTDEF_columns(OBJ* def) { return CTDEF_get_columns(def); }
int CTDEF_get_colour_mode(OBJ* def);
inline int CTDEF_color_mode(OBJ* def) { return CTDEF_get_colour_mode(def); }
int CTDEF_get_bits(OBJ* def);
int CTDEF_ink_count(OBJ* def);
INK* CTDEF_get_document_ink(OBJ* def, int i);
const char* CTDEF_get_filename(OBJ* def);
int CTDEF_channel_count(OBJ* def);
inline int CTDEF_get_channel_count(OBJ* def) { return CTDEF_channel_count(def); }
int CTDEF_is_one_bit(OBJ* def);
void CTDEF_get_reference(OBJ* def, float* x, float* y);
void CTDEF_set_FA1(OBJ* def, int on);
// The extra (alpha) channel ignored or not (flag FA1).
inline void CTDEF_set_ignore_alpha(OBJ* def, int on) { CTDEF_set_FA1(def, on); }
void CTDEF_set_FCP(OBJ* def, int on);
void CTDEF_set_FIM(OBJ* def, int on);
// Flag bits 1 (FA1), 2 (FCP) and 4 (FIM) set, or cleared with on 0.
inline void CTDEF_set_fa1(OBJ* def, int on = 1) { CTDEF_set_FA1(def, on); }
inline void CTDEF_set_fcp(OBJ* def, int on = 1) { CTDEF_set_FCP(def, on); }
inline void CTDEF_set_fim(OBJ* def, int on = 1) { CTDEF_set_FIM(def, on); }

// Queries (each analyses the header first, except the image index and the placeholder flag).
int CTDEF_get_height_units(OBJ* def);
int CTDEF_get_width_units(OBJ* def);
int CTDEF_get_file_type(OBJ* def);
LWQ_FPoint CTDEF_get_reference_pair(OBJ* def);
int CTDEF_get_image_index(OBJ* def);
// The file name; null only when it is empty (internal images included).
const char* CTDEF_get_path(OBJ* def);
// The image-ink and document-ink arrays with their count (0 and no array when there are none).
int CTDEF_get_inks(OBJ* def, INK*** inks);
inline int CTDEF_inks(OBJ* def, INK*** inks) { return CTDEF_get_inks(def, inks); }
int CTDEF_get_document_inks(OBJ* def, INK*** inks);
// The address of image-ink slot i; null outside 0..count-1.
INK** CTDEF_get_ink(OBJ* def, int i);
// The channel count plus the extra channel unless it is ignored ("FA1").
int CTDEF_total_channels(OBJ* def);
int CTDEF_has_alpha(OBJ* def);
// How the definition's transparency is decided (analysing it first when needed): -1 not
// analysed, 0 by the document-wide "v2transp" setting (old-coded CT files, whose "no data" pixel
// that setting makes transparent), 1 by its own alpha analysis (CTDEF_has_alpha).
int CTDEF_transparency_mode(OBJ* def);
// One plane per named ink (colour model 1 with nothing in the model's upper bits).
int CTDEF_is_named_ink_model(OBJ* def);
// Every channel holds a process ink (cyan, magenta, yellow or black) as the header names it.
int CTDEF_is_process(OBJ* def);
int CTDEF_is_copydot(OBJ* def);
// Neither "FCP" nor "CP", and "FIM" or "IM" (image data found: an LP file's image mask, an
// internal or placed image's image bit).
int CTDEF_is_image(OBJ* def);
// Whether the data is continuous tone, as drawing, tracing and the planar map take it: "FIM",
// or a CT file, or "IM" of any source but an LP file; never for copydot data.
int CTDEF_holds_contone(OBJ* def);
// 1 for a single-plane source or one separation of a colour image; 0 for a whole colour image.
int CTDEF_has_data(OBJ* def);
int CTDEF_is_plain_grey(OBJ* def);
int CTDEF_flag_0x100(OBJ* def);
// Whether a document-ink slot differs from its image ink; whether every slot equals it and is
// the first ink of its name.
int CTDEF_inks_changed(OBJ* def);
int CTDEF_inks_resolved(OBJ* def);
void CTDEF_set_name(OBJ* def, const char* name);
// The access mode a definition's holder gives it: 0 for a definition made by the CT list or an
// image, 3 for one that a library definition holds for an inline image of a text. The
// definition keeps it as given and so does a copy; the kernel does not interpret it.
void CTDEF_set_access(OBJ* def, int mode);
int CTDEF_get_access(OBJ* def);
void CTDEF_set_default_name(OBJ* def);
// Boxes in millimetres: from the sizes, and from the sizes before a warp grid.
LWQ_FBox* CTDEF_bbox(OBJ* def, LWQ_FBox* box);
LWQ_FBox* CTDEF_unwarped_bbox(OBJ* def, LWQ_FBox* box);
// The object model's name: the frame box (out box, definition), {0, width, 0, height} in
// millimetres from the sizes and the resolution.
inline LWQ_FBox* CTDEF_get_frame_box(LWQ_FBox* box, OBJ* def) { return CTDEF_bbox(def, box); }
void CTDEF_count_total_use(OBJ* def);
void CTDEF_reset_total_uses(OBJ* def);
int CTDEF_total_uses(OBJ* def);
void CTDEF_update_attached(OBJ* def);
// Whether an object uses the definition: a CT object on it, or an image vignette (type 8) on it
// reached from the object's transparency group or its attributes' paints and strokes.
// CTDEF_is_used_by takes the definition from CTDEF_set_used_by (one per thread), so that it
// serves as a test of the object walks.
int CTDEF_uses(OBJ* object, OBJ* def);
void CTDEF_set_used_by(OBJ* def);
// Calls visit once for every use of a definition by the object itself (not its children): its
// CT object's definition, and each image vignette (type 8) of its transparency group and its
// attributes' paints and strokes; a library vignette (type 22) visits the uses of the library
// definition's contents at any depth, each library definition the object reaches once (one
// placed inside itself, or placed many times over, is walked once); depth is not used.
void CTDEF_visit_uses(OBJ* object, void (*visit)(OBJ* def, void* context), void* context, int depth = 0);
int CTDEF_is_used_by(OBJ* object);
// The CT objects under root on the definition (a new pointer list; dynamic contents included).
SGL* CTDEF_collect_ct_objects(OBJ* root, OBJ* def);
// Change reports of a definition: for one with a source, to every object under the current
// page that uses it; else to the definition itself.
void CTDEF_changed(OBJ* def, int level);
void CTDEF_changed_here(OBJ* def, int level);
// Sets ink flag 0x1 on every document ink; re-derives every document ink's defaults.
int CTDEF_mark_inks(OBJ* def);
int CTDEF_refresh_inks(OBJ* def);
// Document-ink slots whose ink is not active in the document ink table take the table's equal
// ink (or a copy registered now), which is activated and renumbered among its namesakes.
void CTDEF_relink_inks(OBJ* def);
// An internal image written out as a CT file (file); the definition then refers to that file
// and holds no image. 1, or 0 (nothing changed) for a definition without an internal image or
// a write that failed.
int CTDEF_save_internal(OBJ* def, const char* file);
// The definition's file (its image index when set) read into an internal image that the
// definition holds from now on instead of the file (storage kind 6, no file name, orientation
// 0); a given name is stored. 1, or 0 (nothing changed).
int CTDEF_load_into_internal(OBJ* def, const char* name);
inline int CTDEF_load_image(OBJ* def) { return CTDEF_load_into_internal(def, nullptr); }
int CTDEF_make_internal(OBJ* def);
// The class slots copy, print and size under their own names (a definition is deleted through
// OBJ_delete).
OBJ* CTDEF_copy(OBJ* def);
void CTDEF_print(OBJ* def, int depth);
int CTDEF_size(OBJ* def);
