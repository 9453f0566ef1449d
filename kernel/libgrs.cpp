// Form definitions (LIBDEF sections in the LIBRARY_LIST) and the reference objects that place
// them (REF_OBJECT). A definition is numbered in the file by its object index; references
// name it by that number. Linked files (XLIBDEF) and image definitions (IMGDEF) are not read
// yet: their sections are skipped whole.
#include "cmbobj.h"
#include "grsapi.h"
#include "grsread.h"
#include "grssections.h"
#include "libobj.h"
#include "object.h"
#include "quor_docobj.h"
#include "refobj.h"

namespace {

constexpr int kFormContainer = 1;

void DefOpen(GRS_SECTION* s, int count, const int32_t* args) {
  s->word[0] = count > 0 ? args[0] : 0;
  s->object = FORMDEF_new(nullptr);
}

int DefName(int, const int32_t*) {
  GRS_SECTION* s = GRS_section_stack();
  if (s && s->object) OBJ_set_name(static_cast<OBJ*>(s->object), GRS_current_string());
  return 1;
}

void DefClose(GRS_SECTION* s) {
  OBJ* def = static_cast<OBJ*>(s->object);
  s->object = nullptr;
  if (!def) return;
  OBJ* doc = KRN_current_document();
  if (!doc || s->word[0] <= 0) {
    OBJ_delete(&def);
    return;
  }
  OBJ*& container = DOC_of(doc)->containers[kFormContainer];
  if (!container) container = COMBI_new();
  OBJ_insert_last(container, def);
  grs_register_object(def, static_cast<int>(s->word[0]));
}

void DefDiscard(GRS_SECTION* s) {
  OBJ* def = static_cast<OBJ*>(s->object);
  s->object = nullptr;
  if (def && !def->parent) OBJ_delete(&def);
}

void SkipOpen(GRS_SECTION*, int, const int32_t*) { GRS_skip_section(); }
void Nothing(GRS_SECTION*) {}

void RefOpen(GRS_SECTION* s, int count, const int32_t* args) {
  OBJ* def = count > 0 ? static_cast<OBJ*>(grs_object_at(args[0])) : nullptr;
  if (count > 0 && !def) {
    GRS_skip_section();
    return;
  }
  const LWQ_TMatrix identity;
  s->object = def ? REFOBJ_new(&identity, def) : REFOBJ_new_empty();
}

int RefTrafo(int count, const int32_t* args) {
  GRS_SECTION* s = GRS_section_stack();
  OBJ* o = s ? static_cast<OBJ*>(s->object) : nullptr;
  if (!o || !OBJ_is_refobj(o)) return 1;
  double m[6];
  grs_matrix_from_units(count, args, m);
  REFOBJ_of(o)->matrix = LWQ_TMatrix{m[0], m[1], m[2], m[3], m[4], m[5]};
  return 1;
}

int RefRef(int count, const int32_t* args) {
  GRS_SECTION* s = GRS_section_stack();
  OBJ* o = s ? static_cast<OBJ*>(s->object) : nullptr;
  if (!o || !OBJ_is_refobj(o) || count < 1) return 1;
  if (OBJ* def = static_cast<OBJ*>(grs_object_at(args[0]))) REFOBJ_set_definition(o, def);
  return 1;
}

}  // namespace

void GRS_register_library_readers() {
  GRS_register_class(nullptr, kGRS_LIBRARY_LIST, nullptr, nullptr, "LIBRARY_LIST");
  GRS_CLASS* def = GRS_register_class(nullptr, 120, DefOpen, DefClose, "LIBDEF");
  GRS_set_discard(def, DefDiscard);
  GRS_set_field_handler(def, 11, DefName);
  GRS_register_class(nullptr, 121, SkipOpen, Nothing, "XLIBDEF");
  GRS_register_class(nullptr, 124, SkipOpen, Nothing, "IMGDEF");
  GRS_CLASS* ref = GRS_register_class(GRS_object_base(), 108, RefOpen, nullptr, "REF_OBJECT");
  GRS_set_field_handler(ref, 15, RefTrafo);
  GRS_set_field_handler(ref, 10, RefRef);
}

void GRS_write_library_list(OBJ* doc) {
  grs_open(kGRS_LIBRARY_LIST, 0);
  GRS_write_ct_definitions(doc);
  OBJ* container = DOC_of(doc)->containers[kFormContainer];
  for (OBJ* def = container ? container->first_child : nullptr; def; def = def->next) {
    if (!OBJ_is_libdef(def) || LIBDEF_is_external(def) || !LIBDEF_of(def)->contents) continue;
    const int index = grs_register_object(def, 0);
    grs_open(120, 1, index);
    if (def->name) grs_field_name(def->name);
    GRS_write_object(LIBDEF_of(def)->contents);
    grs_close(120);
  }
  grs_close(kGRS_LIBRARY_LIST);
}

void GRS_write_reference(OBJ* o) {
  REFOBJ* r = REFOBJ_of(o);
  if (!r->definition || !grs_object_registered(r->definition)) return;
  grs_open(108, 1, grs_object_index(r->definition));
  GRS_write_common_items(o);
  const double m[6] = {r->matrix.tx, r->matrix.ty, r->matrix.a, r->matrix.b, r->matrix.c, r->matrix.d};
  grs_field_trafo(m);
  GRS_write_attributes(o);
  grs_close(108);
}

// The forms of the document, for the walks that look at every object the file holds.
OBJ* GRS_form_container(OBJ* doc) { return doc ? DOC_of(doc)->containers[kFormContainer] : nullptr; }
