// Library definitions: a piece of artwork held once (its contents, the only child) so that many
// reference objects can place it; library (keyed) definitions and form definitions (a group).
// References, display uses and attachments are counted. External definitions hold a placed
// file (XLIB). The document keeps all three flavours in its definition container (see DOC).
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQGeometry.h"
#include "compositing/docservices.h"  // the placed-file profile check
#include "model/object.h"

struct LIBDEF {
  OBJ obj;
  OBJ* contents;
  std::int32_t references;
  std::int32_t displays;
  std::int32_t attaches;
  std::int32_t walks;
  std::int32_t key1, key2;
  std::int32_t def_flags;  // 1 external, 2 temporary, 4 keyed, 8 library, 0x20 one-up form, 0x40 registration form
};

inline LIBDEF* LIBDEF_of(OBJ* o) { return reinterpret_cast<LIBDEF*>(o); }

OBJ_GCLASS* LIBDEF_init_class();
OBJ* LIBDEF_new(OBJ* contents);
OBJ* FORMDEF_new(OBJ* group);
OBJ* LIBDEF_new_keyed(OBJ* contents, int key1, int key2);
int LIBDEF_is_library(OBJ* def);
int LIBDEF_is_form(OBJ* def);
int LIBDEF_is_external(OBJ* def);
void LIBDEF_acquire(OBJ* def);
void LIBDEF_release(OBJ** def);
void LIBDEF_begin_display(OBJ* def);
void LIBDEF_end_display(OBJ* def);
void LIBDEF_attach(OBJ* def);
void LIBDEF_detach(OBJ* def);
OBJ* LIBDEF_get_contents(OBJ* def, int mode);
OBJ* LIBDEF_find_keyed_in(OBJ* group, int key1, int key2);

// Users of a definition: reference objects that refer to it, and dynamic objects whose contents
// hold such a reference (LIBDEF_is_used_by takes the definition from LIBDEF_set_used_by, one
// per thread, so that it serves as a test of the object walks).
struct SGL;
int LIBDEF_uses(OBJ* object, OBJ* def);
void LIBDEF_set_used_by(OBJ* def);
int LIBDEF_is_used_by(OBJ* object);
// New pointer lists: every reference object below the root on the definition (dynamic objects
// followed into their contents); every object below the root that uses it.
SGL* LIBDEF_users(OBJ* root, OBJ* def);
SGL* LIBDEF_users_deep(OBJ* root, OBJ* def);
inline SGL* LIBDEF_placements(OBJ* root, OBJ* def) { return LIBDEF_users(root, def); }
// Names an object that has no name (an empty name counts as none).
void OBJ_set_name_if_unset(OBJ* object, const char* name);
// Puts a definition into a group: external ones last (message 154), unkeyed ones last, keyed
// ones before the first member with a first key at least theirs and a greater second key, else
// last; nothing for a counted definition already in the group.
void LIBDEF_insert_in(OBJ* def, OBJ* group);

// ---------------------------------------------------------------- the document's groups
// The document keeps its external, library and form definitions in one container, in the
// order the native file stores them; each group is the members of one flavour. Null without a
// document or container.
OBJ* LIBDEF_document_container(OBJ* doc);
// The container, made (an empty attached group) when missing.
OBJ* LIBDEF_document_container_made(OBJ* doc);
// Flavour tests that accept any object (0 for objects other than definitions).
int LIBDEF_in_external_group(OBJ* object);
int LIBDEF_in_library_group(OBJ* object);
int LIBDEF_in_form_group(OBJ* object);

// ---------------------------------------------------------------- creation and look-up
// A placed file of the path's page and its external definition; a non-empty name names it.
// Null when the file cannot be placed (missing, unreadable, or a page it does not have).
OBJ* XLIBDEF_new(const char* name, const char* path, int page);
inline OBJ* LIB_load_placed_file(const char* name, const char* path, int page) { return XLIBDEF_new(name, path, page); }
// The document ink of each of the placed file's inks from the array (ink count entries); none
// leaves the mapping as it is.
void LIB_set_inkmap(OBJ* def, INK* const* inks);
// The first external definition of the group on the path and page (a one-page file also
// matches pages below 1) whose ink mapping matches: with inks, count and each mapped ink
// (INK_equal_full, or both none); without, the file's page inks equal its mapped inks.
struct INK;
OBJ* XLIBDEF_find_in(const char* path, int page, int ink_count, INK* const* inks, OBJ* group);
OBJ* XLIBDEF_find(const char* path, int page);
// The library definition of the current document with both keys, stopping at the first
// member past the key (first key at least the key's, second key greater).
OBJ* LIBDEF_find_keyed(int key1, int key2);
void LIBDEF_insert_for(OBJ* def, OBJ* doc);
void LIBDEF_insert(OBJ* def);
inline void LIBDEF_add(OBJ* def) { LIBDEF_insert(def); }
inline void LIBDEF_register(OBJ* def) { LIBDEF_insert(def); }
inline void LIB_register_definition(OBJ* def) { LIBDEF_insert(def); }
// The object holding the current document's library definitions, where LIB_register_definition
// puts them (its definition container, made when missing); null without a current document.
OBJ* KRN_current_document();
inline OBJ* IO_library_container() { return LIBDEF_document_container_made(KRN_current_document()); }
inline void LIBDEF_add_to_document(OBJ* def, OBJ* doc) { LIBDEF_insert_for(def, doc); }
// The file id of another external definition of the path (1 or more), else a new one.
int XLIB_assign_file_id(OBJ* def);

// ---------------------------------------------------------------- document lists
// Destroys the unreferenced external and library definitions (the group detached meanwhile),
// refreshes the form group, message 154.
void DOC_refresh_library_lists(OBJ* doc);
// Destroys the unreferenced local definitions (forms), pass after pass until a pass removes
// nothing, the group detached meanwhile; makes the container when missing.
void DOC_purge_local_definitions(OBJ* doc);
inline void DOC_refresh_form_group(OBJ* doc) { DOC_purge_local_definitions(doc); }
// A form definition's borders (2 numbers) and margins (4) from its "InternalForm" tags: 1 only
// when both are there; the numbers of a tag found are written even when the other is missing.
int FORMDEF_get_form_tags(OBJ* def, double* border1, double* border2, double* margin1, double* margin2, double* margin3,
                          double* margin4);
void DOC_release_placed_contents(OBJ* doc);
void LIBDEF_remove_temporary(OBJ* doc);
// Referenced definitions leave the group alive (unlinked, synced); the rest is destroyed.
void LIBDEF_release_group(OBJ* group);
// Frees a group of definitions whose members may place each other: the referenced ones go with
// their last reference.
void LIBDEF_delete_group(OBJ** group);

// ---------------------------------------------------------------- counts, boxes, placement
void LIBDEF_update_attached(OBJ* def);
// The walk counts of the current document's definitions from its reference objects.
void LIBDEF_recount();
// The class's message handlers: recounts on 131, 183 and 271, file changes on 184 (again after
// the handlers were dropped).
void LIBDEF_install_handlers();
// Reloads the placed files of the current document whose file changed since their header was
// read, keeping their ink mapping (message 209 for each).
void LIBDEF_check_file_stamps();
// The kernel's file trace ("INFOSTAMP" lines); the previous value.
int LIBDEF_set_file_trace(int on);
LWQ_FBox* LIBDEF_content_box(LWQ_FBox* out, OBJ* def);
// The placement a reference gives the definition: a placed file keeps the matrix as its
// display placement while every reference places it alike, else the identity.
void XLIBDEF_update_placement(OBJ* def, const LWQ_TMatrix* matrix);
