// Tags on objects and the register of their names.
#include "model/tags.h"

#include <cstring>
#include <strings.h>

#include "containers/darray.h"
#include "containers/kheap.h"
#include "document/kmessage.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_msg.h"

namespace {

// Keeps typed key/subkey values on objects as a linked chain that starts at the object's hdr.own,
// with the names interned so that tags are compared by integer id. TAG_new registers both names,
// fills a zeroed record and, given an object, passes it to OBJ_set_tag, which replaces a matching
// tag and appends the new one. TAG_find turns names into ids without registering them, then walks
// the chain. TakeOut is the unlinking step shared by replacement and removal. The name register is
// a single process-wide array made by the first registration, and TAG_init_class supplies the
// operations for copying, freeing, measuring and printing a tag.
constexpr int kNameSize = 64;
DA* gNames = nullptr;

TAG* T(ATTR* a) { return reinterpret_cast<TAG*>(a); }
// Points into the register itself, not at a copy; id 3 starts at byte 192. There is no range check
// here, so callers keep id between 1 and the count minus one.
const char* NameAt(int id) { return static_cast<const char*>(DA_data(gNames)) + static_cast<size_t>(id) * kNameSize; }

bool Attached(OBJ* o) { return o && (o->flags & OBJ_ATTACHED); }

// Unlinks one tag from its object's chain; deleted unless the object is attached (the undo
// logger keeps it then).
void TakeOut(TAG* tag) {
  // Read before the links are cleared, because both the head update and the choice to delete need
  // the owner.
  OBJ* o = static_cast<OBJ*>(tag->attr.owner);
  ATTR* a = &tag->attr;
  if (a->previous) {
    // A tag without a predecessor is the head, so the object's chain pointer moves on to its
    // successor, or to null when it was the only tag.
    a->previous->next = a->next;
  } else if (o) {
    o->hdr.own = a->next;
  }
  if (a->next) a->next->previous = a->previous;
  a->previous = a->next = nullptr;
  a->owner = nullptr;
  // A tag without an owner is deleted too, as Attached is false for null.
  if (!Attached(o)) ATTR_delete(&a);
}

ATTR* CopyTag(ATTR* a) {
  TAG* source = T(a);
  // The record starts zeroed, so a kind without a case, or a null point or array, leaves the
  // copy's value null.
  TAG* t = TAG_new_empty();
  t->key = source->key;
  t->subkey = source->subkey;
  t->kind = source->kind;
  switch (source->kind) {
    case TAG_NAME:
    case TAG_INT:
      t->value = source->value;
      break;
    case TAG_TEXT:
      // Texts, points and arrays are duplicated because FreeTag releases them with each tag; a
      // shared pointer would be freed twice.
      t->value.text = KRN_strdup(source->value.text);
      break;
    case TAG_POINT:
      if (source->value.point) {
        t->value.point = static_cast<float*>(KRN_alloc(2 * sizeof(float)));
        std::memcpy(t->value.point, source->value.point, 2 * sizeof(float));
      }
      break;
    case TAG_DOUBLES:
      if (source->value.doubles) t->value.doubles = DA_copy(source->value.doubles);
      break;
    default:
      break;
  }
  return &t->attr;
}

void FreeTag(ATTR** a) {
  TAG* t = T(*a);
  // The text and point pointers share the union's storage with word, so one call frees either.
  if (t->kind == TAG_TEXT || t->kind == TAG_POINT) KRN_free(t->value.word);
  if (t->kind == TAG_DOUBLES) DA_free(t->value.doubles);
  KRN_free(t, sizeof(TAG));
  *a = nullptr;
}

int TagSize(ATTR* a) {
  if (!ATTR_is_tag(a)) KRN_error_print("class_error");
  TAG* t = T(a);
  int size = sizeof(TAG);
  if (t->kind == TAG_TEXT && t->value.text) size += static_cast<int>(std::strlen(t->value.text));
  if (t->kind == TAG_POINT) size += 2 * sizeof(float);
  if (t->kind == TAG_DOUBLES && t->value.doubles) size += static_cast<int>(DA_mem_size(t->value.doubles));
  return size;
}

const char* Name(int id) {
  const char* n = TAG_name_of(id);
  return n ? n : "";
}

void PrintTag(ATTR* a, int depth) {
  TAG* t = T(a);
  for (int i = 0; i < depth + 2; ++i) KRN_print("  ");
  KRN_print("%s %s ", Name(t->key), Name(t->subkey));
  switch (t->kind) {
    case TAG_NAME:
      KRN_print("%s", Name(t->value.id));
      break;
    case TAG_TEXT:
      KRN_print("%s", t->value.text ? t->value.text : "");
      break;
    case TAG_INT:
      KRN_print("%d", t->value.integer);
      break;
    case TAG_POINT:
      if (t->value.point) KRN_print("%8.3f %8.3f", t->value.point[0], t->value.point[1]);
      break;
    case TAG_DOUBLES:
      if (t->value.doubles) {
        const double* v = static_cast<const double*>(DA_data(t->value.doubles));
        for (int i = 0; i < DA_count(t->value.doubles); ++i) KRN_print("%8.3f, ", v[i]);
      }
      break;
    default:
      break;
  }
}

int NoPaint(ATTR*) { return 0; }

int Matches(const TAG* t, int key, int subkey) {
  return (key == 0 || t->key == key) && (subkey == 0 || t->subkey == subkey);
}

}  // namespace

void TAG_reset_register_for_tests() {
  DA_free(gNames);
  gNames = nullptr;
}

int TAG_register_name(const char* name) {
  if (!name) return 0;
  const int existing = TAG_name_id(name);
  if (existing > 0) return existing;
  if (!gNames) {
    gNames = DA_new(kNameSize, 16);
    // Fills slot 0 so that the first name gets id 1, which leaves 0 free to mean no name or any
    // name.
    DA_set(gNames, 0, nullptr);
  }
  // The entry is zero-filled and at most 63 characters are copied, so it stays terminated: a
  // 70-character name keeps its first 63.
  char entry[kNameSize] = {};
  if (std::strlen(name) >= kNameSize) QX_MessageWarning("registering invalid string");
  std::strncpy(entry, name, kNameSize - 1);
  const int id = DA_count(gNames);
  // A cut name may already be registered.
  for (int i = 1; i < id; ++i)
    if (strcasecmp(NameAt(i), entry) == 0) return i;
  DA_append(gNames, entry, 1);
  return id;
}

// Null gives 0, which the finders read as a wildcard, while an unknown name gives -1.
int TAG_name_id(const char* name) {
  if (!name) return 0;
  if (!gNames) return -1;
  for (int i = 1; i < DA_count(gNames); ++i)
    if (strcasecmp(NameAt(i), name) == 0) return i;
  return -1;
}

const char* TAG_name_of(int id) {
  if (!gNames || id <= 0 || id >= DA_count(gNames)) return nullptr;
  return NameAt(id);
}

DA* TAG_names_register() { return gNames; }

OBJ_ACLASS* TAG_init_class() {
  OBJ_ACLASS* cls = CLS_new_attribute_class();
  cls->copy = &CopyTag;
  cls->free = &FreeTag;
  cls->paints = &NoPaint;
  cls->size = &TagSize;
  cls->print = &PrintTag;
  return cls;
}

TAG* TAG_new_empty() {
  TAG* t = static_cast<TAG*>(KRN_calloc(sizeof(TAG)));
  ATTR_init(&t->attr, KRN_classes.tag);
  return t;
}

TAG* TAG_new(OBJ* o, const char* key, const char* subkey, int kind, void* value) {
  const int k = TAG_register_name(key);
  const int s = TAG_register_name(subkey);
  TAG* t = TAG_new_empty();
  t->key = k;
  t->subkey = s;
  t->kind = kind;
  t->value.word = value;
  // These kinds carry their number inside the pointer argument. The whole word is cleared first so
  // that nothing remains beside the 32-bit integer.
  if (kind == TAG_NAME || kind == TAG_INT) {
    t->value.word = nullptr;
    t->value.integer = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(value));
  }
  if (o) OBJ_set_tag(o, t);
  return t;
}

TAG* TAG_new_int(OBJ* o, const char* key, const char* subkey, int value) {
  return TAG_new(o, key, subkey, TAG_INT, reinterpret_cast<void*>(static_cast<std::intptr_t>(value)));
}

int OBJ_set_tag(OBJ* o, TAG* tag) {
  for (ATTR* a = OBJ_tags(o); a; a = a->next) {
    TAG* t = T(a);
    // The kind counts too, so a text tag and an integer tag may share one key and subkey.
    if (t->key == tag->key && t->subkey == tag->subkey && t->kind == tag->kind) {
      // The walk must end here, because TakeOut has cleared the tag's next link and may have freed
      // it.
      TakeOut(t);
      break;
    }
  }
  // Searched after the removal, which may have taken out the tail. Replacing A in the chain A, B
  // gives B, A.
  ATTR* last = OBJ_tags(o);
  while (last && last->next) last = last->next;
  tag->attr.previous = last;
  tag->attr.next = nullptr;
  if (last) {
    last->next = &tag->attr;
  } else {
    o->hdr.own = &tag->attr;
  }
  tag->attr.owner = o;
  ATTR_sync_with_owner(&tag->attr);
  send_message(168);
  send_object_message(220, o);
  return 1;
}

TAG* TAG_find_by_ids(OBJ* o, int key, int subkey) {
  for (ATTR* a = OBJ_tags(o); a; a = a->next)
    if (Matches(T(a), key, subkey)) return T(a);
  return nullptr;
}

TAG* TAG_find(OBJ* o, const char* key, const char* subkey) {
  const int k = key ? TAG_name_id(key) : 0;
  const int s = subkey ? TAG_name_id(subkey) : 0;
  // A name that was never registered ends the search without walking the chain.
  if (k < 0 || s < 0) return nullptr;
  return TAG_find_by_ids(o, k, s);
}

int OBJ_has_tags(const OBJ* o) { return OBJ_tags(o) ? 1 : 0; }
void OBJ_tag_iter_first(OBJ_ITER* it, OBJ* o) { ATTR_chain_iter_first(it, OBJ_tags(o)); }

const char* TAG_get_text(const TAG* t) {
  if (t->kind == TAG_NAME) return TAG_name_of(t->value.id);
  if (t->kind == TAG_TEXT) return t->value.text;
  return nullptr;
}

const char* TAG_get_subkey_name(const TAG* t) { return TAG_name_of(t->subkey); }

void TAG_remove(TAG* tag) {
  // Saved first, since TakeOut clears the owner and may free the tag.
  OBJ* owner = static_cast<OBJ*>(tag->attr.owner);
  TakeOut(tag);
  if (owner) send_object_message(220, owner);
}

void OBJ_remove_tags(OBJ* o, const char* key, const char* subkey) {
  const int k = TAG_name_id(key);
  const int s = subkey ? TAG_name_id(subkey) : 0;
  // Unlike in TAG_find, a null key is no wildcard here: it gives 0 and nothing is removed. A null
  // subkey still matches any.
  if (k <= 0 || s < 0) return;
  for (ATTR* a = OBJ_tags(o); a;) {
    // Taken before the removal, which clears the link and may free the tag.
    ATTR* next = a->next;
    if (T(a)->key == k && (s == 0 || T(a)->subkey == s)) TAG_remove(T(a));
    a = next;
  }
}

void OBJ_move_tags(OBJ* to, OBJ* from) {
  ATTR* tags = OBJ_tags(from);
  if (!tags || to == from) return;
  // The source gives up its head so that the chain does not hang on two objects.
  from->hdr.own = nullptr;
  for (ATTR* t = tags; t; t = t->next) t->owner = to;
  ATTR** end = reinterpret_cast<ATTR**>(&to->hdr.own);
  while (*end) end = &(*end)->next;
  *end = tags;
}

void OBJ_delete_tags(OBJ* o) { ATTR_delete_chain(reinterpret_cast<ATTR**>(&o->hdr.own)); }
