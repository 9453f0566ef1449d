// Library definitions: a piece of artwork held once (its contents, the only child) so that many
// reference objects can place it; library (keyed) definitions and form definitions (a group).
// References, display uses and attachments are counted. External definitions (placed files)
// are not built yet.
#pragma once

#include <cstdint>

#include "object.h"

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
// Names an object that has no name (an empty name counts as none).
void OBJ_set_name_if_unset(OBJ* object, const char* name);
// Puts a definition into a group: external ones last (message 154), unkeyed ones last, keyed
// ones before the first member with a first key at least theirs and a greater second key, else
// last; nothing for a counted definition already in the group.
void LIBDEF_insert_in(OBJ* def, OBJ* group);
