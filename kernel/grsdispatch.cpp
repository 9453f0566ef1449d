// The structure sections of a native document: DOCUMENT_OBJECT, PAGE_OBJECT, LAYER_OBJECT,
// COMBI_OBJECT and GUIDE_OBJECT, the base object class with the fields every object section
// shares and the close that attaches a read object to its parent; and the object writer that
// dispatches each kernel object to the writer of its class.
#include <cstring>

#include "cmbobj.h"
#include "grsapi.h"
#include "grsread.h"
#include "grssections.h"
#include "iooptions.h"
#include "iotools.h"
#include "layer.h"
#include "libobj.h"
#include "libgro/grofio.h"
#include "object.h"
#include "pagobj.h"
#include "quor_docobj.h"
#include "smallobj.h"
#include "tags.h"

namespace {

// Registered with code 0, so no record can open it; classes that name it as base inherit its field
// handlers, close and discard.
GRS_CLASS* gObjectBase = nullptr;

OBJ* SectionObject(GRS_SECTION* s) { return static_cast<OBJ*>(s ? s->object : nullptr); }
OBJ* Innermost() { return SectionObject(GRS_section_stack()); }

int32_t Arg(int count, const int32_t* args, int i, int32_t absent) { return i < count ? args[i] : absent; }

// ---------------------------------------------------------------- common fields
int FieldName(int, const int32_t*) {
  if (OBJ* o = Innermost()) OBJ_set_name(o, GRS_current_string());
  return 1;
}

int FieldFlags(int count, const int32_t* args) {
  OBJ* o = Innermost();
  if (!o) return 1;
  // Unpacks what GRS_write_common_items packs: bit 4, bits 2 to 3 and bits 0 to 1. State 21 gives
  // 1, 1 and 1; state 6 gives 0, 1 and 2.
  const int32_t state = Arg(count, args, 0, 0);
  OBJ_set_transform_locks(o, (state >> 4) & 1, (state >> 2) & 3, state & 3);
  const int32_t hidden = Arg(count, args, 2, 0);
  if (count > 1 && args[1] != 0 && IO_get_obj_mode() == 4) OBJ_set_separation_mask(o, 0);
  // The writer sets bit 0 for an invisible object and bit 2 for an empty visible_mask, so 5 means
  // both; bit 1 is accepted here as hiding too.
  if (hidden & 3) OBJ_set_visible(o, 0);
  if (hidden & 4) OBJ_set_separation_mask(o, 0);
  return 1;
}

int FieldSelection(int, const int32_t*) { return 1; }

int FieldOrigin(int count, const int32_t* args) {
  if (OBJ* o = Innermost())
    OBJ_set_ref_point(o, static_cast<float>(grs_from_units(Arg(count, args, 1, 0))),
                      static_cast<float>(grs_from_units(Arg(count, args, 0, 0))));
  return 1;
}

// The common close: the object goes to its parent, or to the loader at the top of a page.
void CommonClose(GRS_SECTION* s) {
  OBJ* o = SectionObject(s);
  if (!o) return;
  // The object leaves the section here, and every path below either hands it on or deletes it.
  s->object = nullptr;
  // CloseStep pops a section before calling its close, so the top of the stack is already the
  // enclosing section.
  GRS_SECTION* outer = GRS_section_stack();
  OBJ* parent = SectionObject(outer);
  OBJ_remove_tags(o, "GRS320VIEWPROVIDER", nullptr);
  if (!outer || (parent && OBJ_is_page(parent))) {
    IO_add_loaded_object(o);
    return;
  }
  if (parent && OBJ_is_libdef(parent)) {
    // The first object of a definition is its contents.
    LIBDEF* d = LIBDEF_of(parent);
    if (!d->contents) {
      OBJ_insert_first(parent, o);
      d->contents = o;
      if (!OBJ_is_combi(o)) d->def_flags |= 8;
      return;
    }
    OBJ_delete(&o);
    return;
  }
  if (parent && !OBJ_is_contour(parent) && !OBJ_is_cntobj(parent) && !OBJ_is_qdo(parent) && !OBJ_is_document(parent) &&
      (OBJ_is_layer(parent) || OBJ_is_combi(parent) || OBJ_is_blend(parent))) {
    if (o->visible_mask == 0) OBJ_delete_attributes(o);
    // Inserting at the front undoes WriteChildrenBackwards: children A, B, C are written C, B, A,
    // and reading them in that order builds A, B, C again.
    OBJ_insert_first(parent, o);
    return;
  }
  // Reached when the enclosing section has no object, or one that takes no children here; the read
  // object would otherwise be left without an owner.
  OBJ_delete(&o);
}

// An object whose section ends without its close (a stopped read) is not in the tree yet.
void ObjectDiscard(GRS_SECTION* s) {
  OBJ* o = SectionObject(s);
  s->object = nullptr;
  // An object with a parent is owned by the tree, and pages and documents are not the section's to
  // delete, so only a loose object goes.
  if (o && !o->parent && !OBJ_is_page(o) && !OBJ_is_document(o)) OBJ_delete(&o);
}

// ---------------------------------------------------------------- DOCUMENT_OBJECT
void DocumentOpen(GRS_SECTION* s, int count, const int32_t* args) {
  OBJ* doc = static_cast<OBJ*>(IO_get_loading_document());
  if (!doc) doc = KRN_current_document();
  s->object = nullptr;
  // The document is kept in word[0] and not in object, since the section does not own it: no close
  // or discard deletes it, and a child section sees no parent object.
  s->word[0] = reinterpret_cast<intptr_t>(doc);
  if (!doc) return;
  DOC* d = DOC_of(doc);
  if (Arg(count, args, 2, 1))
    d->doc_flags |= 0x10;
  else
    d->doc_flags &= ~0x10u;
  // Stored times 10000: the default 120000 stands for 12.0.
  d->ct_ppmm = Arg(count, args, 3, 120000) / 10000.0;
}
void DocumentClose(GRS_SECTION*) {}
int DocumentOrigin(int count, const int32_t* args) {
  GRS_SECTION* s = GRS_section_stack();
  OBJ* doc = s ? reinterpret_cast<OBJ*>(s->word[0]) : nullptr;
  if (doc) DOC_set_origin(doc, grs_from_units(Arg(count, args, 1, 0)), grs_from_units(Arg(count, args, 0, 0)));
  return 1;
}

// ---------------------------------------------------------------- PAGE_OBJECT
void PageOpen(GRS_SECTION* s, int count, const int32_t* args) {
  OBJ* page = IO_new_page(Arg(count, args, 1, 1));
  s->object = page;
}
void PageClose(GRS_SECTION* s) {
  IO_end_page(SectionObject(s));
  s->object = nullptr;
}

// ---------------------------------------------------------------- LAYER_OBJECT
void LayerOpen(GRS_SECTION* s, int count, const int32_t* args) {
  const int kind = Arg(count, args, 0, 0);
  const int non_printable = Arg(count, args, 1, 0);
  // -1 marks a record without the visibility argument; LayerClose hides the layer only on an
  // explicit 0.
  s->word[0] = count > 2 ? Arg(count, args, 2, 1) : -1;
  OBJ* layer = LAYER_new();
  LAYER_of(layer)->kind = kind >= 0 && kind <= 3 ? kind : 0;
  LAYER_of(layer)->non_printable = non_printable != 0;
  s->object = layer;
}
int LayerName(int, const int32_t*) {
  OBJ* o = Innermost();
  if (o && OBJ_is_layer(o)) {
    OBJ_set_name(o, GRS_current_string());
    // Tells LayerClose that the file gave a name, so no default is set, and makes WriteLayer write
    // the name out again.
    LAYER_of(o)->layer_flags |= 1;
  }
  return 1;
}
void LayerClose(GRS_SECTION* s) {
  OBJ* layer = SectionObject(s);
  if (!layer) return;
  s->object = nullptr;
  if (!(LAYER_of(layer)->layer_flags & 1)) LAYER_set_default_name(layer);
  IO_add_loaded_object(layer);
  if (LAYER_of(layer)->kind == 1) OBJ_set_separation_mask(layer, 0);
  if (s->word[0] == 0) OBJ_set_visible(layer, 0);
}

// ---------------------------------------------------------------- COMBI_OBJECT
void CombiOpen(GRS_SECTION* s, int count, const int32_t* args) {
  OBJ* g = COMBI_new();
  if (count > 0) {
    const int f = args[0];
    COMBI_set_flags(g, f > 1, f > 0, f > 3);
  }
  s->object = g;
}

// ---------------------------------------------------------------- GUIDE_OBJECT
void GuideOpen(GRS_SECTION* s, int count, const int32_t* args) {
  LWQ_FPoint p;
  p.x = static_cast<float>(grs_from_units(Arg(count, args, 2, 0)));
  p.y = static_cast<float>(grs_from_units(Arg(count, args, 1, 0)));
  s->object = GUIDE_new(Arg(count, args, 0, 0), p, grs_from_units(Arg(count, args, 3, 0)),
                        grs_from_units(Arg(count, args, 4, 0)));
}

// ---------------------------------------------------------------- writers
int LayerCountToWrite(OBJ* page) {
  // Ordinary layers without children are left out of the count; special ones count even when
  // empty.
  int n = 0;
  for (OBJ* c = page->first_child; c; c = c->next)
    if (OBJ_is_layer(c) && (LAYER_is_special(c) || c->first_child)) ++n;
  return n;
}

void WriteChildrenBackwards(OBJ* o) {
  for (OBJ* c = OBJ_last_child(o); c; c = c->previous) GRS_write_object(c);
}

void WritePage(OBJ* page) {
  grs_open(kGRS_PAGE_OBJECT, 2, LayerCountToWrite(page), PAGE_get_number(page));
  grs_push_scope();
  GRS_write_common_items(page);
  WriteChildrenBackwards(page);
  grs_pop_scope(1);
  grs_close(kGRS_PAGE_OBJECT);
}

void WriteLayer(OBJ* layer) {
  LAYER* l = LAYER_of(layer);
  // An empty layer is skipped only while records are off; with records on, even an empty one gets
  // its section.
  if (!layer->first_child && !grs_records_on()) return;
  grs_open(kGRS_LAYER_OBJECT, 3, l->kind, l->non_printable ? 1 : 0, (layer->flags & OBJ_VISIBLE) ? 1 : 0);
  GRS_write_common_items(layer);
  if ((l->layer_flags & 1) && layer->name) grs_field_name(layer->name);
  WriteChildrenBackwards(layer);
  grs_close(kGRS_LAYER_OBJECT);
}

void WriteCombi(OBJ* group) {
  const uint32_t f = COMBI_of(group)->group_flags;
  // COMBI_IS_ATOMIC wins over COMBI_ATOMIC: with both set the low part is 2, and COMBI_DEEP adds 4
  // to make 6.
  const int value = ((f & COMBI_IS_ATOMIC) ? 2 : (f & COMBI_ATOMIC) ? 1 : 0) | ((f & COMBI_DEEP) ? 4 : 0);
  grs_open(kGRS_COMBI_OBJECT, 1, value);
  GRS_write_common_items(group);
  GRS_write_attributes(group);
  WriteChildrenBackwards(group);
  grs_close(kGRS_COMBI_OBJECT);
}

void WriteGuide(OBJ* o) {
  GUIDE* g = reinterpret_cast<GUIDE*>(o);
  grs_open(kGRS_GUIDE_OBJECT, 5, g->kind, grs_to_units(g->position.y), grs_to_units(g->position.x),
           grs_to_units(g->first), grs_to_units(g->second));
  grs_close(kGRS_GUIDE_OBJECT);
}

int IsGuide(const void* r) { return KREC_class(r) == reinterpret_cast<OBJ_CLASS*>(GUIDE_init_class()); }

// GRS_write_object takes the first entry whose test accepts the object, so the order of the table
// decides for an object that passes several tests.
struct Writer {
  int (*test)(const void*);
  void (*write)(OBJ*);
};
// The writers of the kernel's object classes; classes without one are not written (their
// children, when they can hold any, are).
const Writer kWriters[] = {
    {OBJ_is_page, WritePage},
    {OBJ_is_layer, WriteLayer},
    {OBJ_is_combi, WriteCombi},
    {OBJ_is_cntobj, GRS_write_contour_object},
    {IsGuide, WriteGuide},
    {OBJ_is_refobj, GRS_write_reference},
    {OBJ_is_ctobj, GRS_write_ct_object},
    {OBJ_is_textobj, GRS_write_text_object},
    {OBJ_is_box, GRS_write_box_object},
    // Blend, bitmap and dynamic objects.
    {OBJ_is_blend, GRS_write_blend_object},
    {OBJ_is_bmpobj, GRS_write_bitmap_object},
    {OBJ_is_dynobj, GRS_write_dynamic_object},
};

}  // namespace

GRS_CLASS* GRS_object_base() { return gObjectBase; }

// The base class comes first because the layer, guide and combi classes take its pointer when they
// register. Registration only links classes into the registry; GRS_install_classes has to run
// afterwards before a record can find them.
void GRS_register_object_readers() {
  gObjectBase = GRS_register_class(nullptr, 0, nullptr, CommonClose, "OBJECT");
  GRS_set_discard(gObjectBase, ObjectDiscard);
  GRS_set_field_handler(gObjectBase, 13, FieldFlags);
  GRS_set_field_handler(gObjectBase, 18, FieldSelection);
  GRS_set_field_handler(gObjectBase, 21, FieldOrigin);
  GRS_set_field_handler(gObjectBase, 11, FieldName);
  GRS_CLASS* doc = GRS_register_class(nullptr, kGRS_DOCUMENT_OBJECT, DocumentOpen, DocumentClose, "DOCUMENT_OBJECT");
  GRS_set_field_handler(doc, 21, DocumentOrigin);
  GRS_register_class(nullptr, kGRS_PAGE_OBJECT, PageOpen, PageClose, "PAGE_OBJECT");
  GRS_CLASS* layer = GRS_register_class(gObjectBase, kGRS_LAYER_OBJECT, LayerOpen, LayerClose, "LAYER_OBJECT");
  // Field lookup starts at the most derived class, so layers use this handler for code 11 and not
  // FieldName.
  GRS_set_field_handler(layer, 11, LayerName);
  // Without a close of their own, guides and combis end in CommonClose, which is found through the
  // base.
  GRS_register_class(gObjectBase, kGRS_GUIDE_OBJECT, GuideOpen, nullptr, "GUIDE_OBJECT");
  GRS_register_class(gObjectBase, kGRS_COMBI_OBJECT, CombiOpen, nullptr, "COMBI_OBJECT");
  GRS_register_contour_readers();
  GRS_register_extra_object_readers();
}

void GRS_write_object(OBJ* object) {
  if (!object) return;
  for (const Writer& w : kWriters) {
    if (w.test(object)) {
      w.write(object);
      return;
    }
  }
}

// Must run while the object's own section is open, because the reader gives these fields to the
// innermost section. The reference point and the name are written only when present, field 13
// unconditionally.
void GRS_write_common_items(OBJ* o) {
  if (const float* p = OBJ_get_ref_point(o)) grs_field(21, 2, grs_to_units(p[1]), grs_to_units(p[0]));
  const uint32_t f = o->flags;
  // Moves flag bits 6 to 7, 4 to 5 and 3 to bits 0 to 1, 2 to 3 and 4. Flags 0x58 give 1 + 4 + 16
  // = 21.
  const int state = static_cast<int>(((f >> 6) & 3) | (((f >> 4) & 3) << 2) | (((f >> 3) & 1) << 4));
  const int hidden = ((f & OBJ_VISIBLE) ? 0 : 1) | (o->visible_mask == 0 ? 4 : 0);
  grs_field(13, 3, state, 0, hidden);
  if (o->name && !OBJ_is_layer(o)) grs_field_name(o->name);
  for (ATTR* t = OBJ_tags(o); t; t = t->next) GRS_write_annotation(t);
}

int GRS_count_writable(OBJ* object) {
  int n = 0;
  OBJ_for_all(
      [](OBJ* o, void* data) {
        if (!OBJ_is_contour(o)) ++*static_cast<int*>(data);
        return 1;
      },
      object, &n);
  return n;
}

// With paged set, each page is wrapped in commands 36 and 37, which let the reader's page handlers
// stop at a page boundary; otherwise the pages follow each other as plain sections.
void GRS_write_document(OBJ* doc, int paged) {
  DOC* d = DOC_of(doc);
  const int pages = DOC_page_count(doc);
  grs_open(kGRS_DOCUMENT_OBJECT, 4, pages, 0, (d->doc_flags & 0x10) ? 1 : 0, grs_round(d->ct_ppmm * 10000));
  grs_field(21, 2, grs_to_units(d->origin_y), grs_to_units(d->origin_x));
  for (OBJ* page = doc->first_child; page; page = page->next) {
    if (paged) {
      gro_begin_page();
      const int n = PAGE_get_number(page);
      // Numbers outside 1 to 65534 become 1 here, while the PAGE_OBJECT record keeps the page's
      // own number.
      gro_set_page_number(n > 0 && n < 65535 ? n : 1);
      gro_univ(36, nullptr, 0);
    }
    WritePage(page);
    if (paged) gro_univ(37, nullptr, 0);
  }
  grs_close(kGRS_DOCUMENT_OBJECT);
}
