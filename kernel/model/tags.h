// Tags on objects: a key name, a subkey name and a typed value, kept as TAG attributes in the
// object's own tag chain. Key and subkey names are interned in one register (ids from 1,
// compared without regard to case, at most 63 characters).
#pragma once

#include <cstdint>

#include "model/attr.h"

struct DA;

enum { TAG_EMPTY = 0, TAG_NAME = 1, TAG_TEXT = 2, TAG_INT = 3, TAG_POINT = 4, TAG_DOUBLES = 5 };

struct TAG {
  ATTR attr;
  std::int32_t key;
  std::int32_t subkey;
  std::int32_t kind;
  union {
    std::int32_t id;
    char* text;
    std::int32_t integer;
    float* point;
    DA* doubles;
    void* word;
  } value;
};

int TAG_register_name(const char* name);
int TAG_name_id(const char* name);
// The index of a text in the tag-name table: -1 when absent, 0 for no text.
inline int TAG_find_name(const char* name) { return TAG_name_id(name); }
const char* TAG_name_of(int id);
DA* TAG_names_register();
// The kernel's name table: 64-byte name slots, slot 0 unused (null before the first name).
inline DA* KRN_name_table() { return TAG_names_register(); }
OBJ_ACLASS* TAG_init_class();

// value: the id (kind 1), the text (2, taken over), the integer (3), the two floats (4, taken
// over, KRN_alloc'ed) or the array of doubles (5, taken over).
TAG* TAG_new(OBJ* object, const char* key, const char* subkey, int kind, void* value);
TAG* TAG_new_int(OBJ* object, const char* key, const char* subkey, int value);
TAG* TAG_new_empty();
inline TAG* TAG_record_new() { return TAG_new_empty(); }
int OBJ_set_tag(OBJ* object, TAG* tag);
inline int TAG_attach(OBJ* object, TAG* tag) { return OBJ_set_tag(object, tag); }
TAG* TAG_find(OBJ* object, const char* key, const char* subkey);
TAG* TAG_find_by_ids(OBJ* object, int key, int subkey);
// The object has a tag of the key and subkey ids (0 matches any).
inline int OBJ_has_tag(OBJ* object, int key, int subkey) { return TAG_find_by_ids(object, key, subkey) ? 1 : 0; }
int OBJ_has_tags(const OBJ* object);
void OBJ_tag_iter_first(OBJ_ITER* it, OBJ* object);
const char* TAG_get_text(const TAG* tag);
const char* TAG_get_subkey_name(const TAG* tag);
void TAG_remove(TAG* tag);
void OBJ_remove_tags(OBJ* object, const char* key, const char* subkey);
void OBJ_delete_tags(OBJ* object);
// Moves the tags of `from` to the end of those of `to` (an object standing in for `from`).
void OBJ_move_tags(OBJ* to, OBJ* from);
// Forgets the register (tests).
void TAG_reset_register_for_tests();
