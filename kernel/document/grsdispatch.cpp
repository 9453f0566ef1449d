// The structure sections of a native document: DOCUMENT_OBJECT, PAGE_OBJECT, LAYER_OBJECT,
// COMBI_OBJECT and GUIDE_OBJECT, the base object class with the fields every object section
// shares and the close that attaches a read object to its parent; and the object writer that
// dispatches each kernel object to the writer of its class.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"

#include "model/alfvig.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "containers/darray.h"
#include "document/groout.h"
#include "document/grsapi.h"
#include "document/grsread.h"
#include "document/grssections.h"
#include "compositing/vigstack.h"
#include "compositing/worktime.h"
#include "model/arrowobj.h"
#include "document/grswrite.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "model/layer.h"
#include "model/libobj.h"
#include "model/xlib.h"
#include "libgro/grofio.h"
#include "model/object.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/pagobj.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/refobj.h"
#include "model/quor_docobj.h"
#include "reuse/reuse_utf8.h"
#include "model/smallobj.h"
#include "model/tags.h"

namespace {

GRS_CLASS* gObjectBase = nullptr;
int RebuildFormReference(OBJ* parent, OBJ* previous, OBJ* o);
constexpr const char* kViewKey = "GRS320VIEWPROVIDER";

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
  const int32_t state = Arg(count, args, 0, 0);
  OBJ_set_transform_locks(o, (state >> 4) & 1, (state >> 2) & 3, state & 3);
  const int32_t hidden = Arg(count, args, 2, 0);
  if (count > 1 && args[1] != 0 && IO_get_obj_mode() == 4) OBJ_set_separation_mask(o, 0);
  // Bits 0 and 1 hide the object. Bit 2 (an object printed on no separation) is written for
  // older readers only: taken as a separation mask of 0 it would strip the object's attributes
  // at its close inside a group.
  if (hidden & 3) OBJ_set_visible(o, 0);
  return 1;
}

// Sets the selection marks of an object and every object below it: mark A (bits 11-12) or mark
// B (bits 13-14) to value.
void MarkDeep(OBJ* o, uint32_t mask, int shift, uint32_t value) {
  struct Mark {
    uint32_t mask;
    int shift;
    uint32_t value;
  } m{mask, shift, value};
  OBJ_for_all(
      [](OBJ* x, void* data) {
        auto* k = static_cast<Mark*>(data);
        x->flags = (x->flags & ~k->mask) | ((k->value << k->shift) & k->mask);
        return 1;
      },
      o, &m);
}

// SELECTION is kept only when the load asks for it: mode 1 (older files) sets the first mark,
// modes 2 and 3 the second mark to 1.
int FieldSelection(int count, const int32_t* args) {
  OBJ* o = Innermost();
  if (!o || count < 1 || !GRS_get_keepselection()) return 1;
  if (args[0] == 1)
    MarkDeep(o, OBJ_SELECTION_A, 11, 1);
  else if (args[0] == 2 || args[0] == 3)
    MarkDeep(o, OBJ_SELECTION_B, 13, 1);
  return 1;
}

// ATTR_PAINT on an object section: the object's own paint reference (its transparency group).
int FieldObjectPaint(int count, const int32_t* args) {
  OBJ* o = Innermost();
  if (!o || !OBJ_is_graphic(o)) return 1;
  if (!o->group) o->group = PAINTREF_new();
  GRS_read_paint_ref(o->group, count, args);
  // Paint code 0 is what a group without a paint of its own is written as: it stays without one.
  if (Arg(count, args, 0, 0) <= 0 && o->group->paint) PAI_handle_delete(&o->group->paint);
  return 1;
}

// The object's own paint reference, from version 500, with its geometric vignette and its
// alpha vignette (a soft mask the object is drawn through) as an attribute's reference carries
// them: the reader attaches both sections to the enclosing object's reference.
void WriteObjectPaint(OBJ* o) {
  if (!o->group || grs_get_version() < 500) return;
  const PAINTREF* ref = o->group;
  GRS_write_paint_ref(ref, o);
  if (ref->vignette) GRS_write_vignette_geometry(static_cast<const VIG*>(ref->vignette), 2);
  if (ref->alpha_vignette) GRS_write_alpha_vignette(static_cast<const ALFVIG*>(ref->alpha_vignette), 1);
}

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
  s->object = nullptr;
  GRS_SECTION* outer = GRS_section_stack();
  OBJ* parent = SectionObject(outer);
  if (!outer || (parent && OBJ_is_page(parent))) {
    OBJ_remove_tags(o, kViewKey, nullptr);
    IO_add_loaded_object(o);
    return;
  }
  if (parent && OBJ_is_libdef(parent)) {
    LIBDEF* d = LIBDEF_of(parent);
    // A definition whose contents place a form holds, below 400, the expanded form: the
    // reference made from it is the contents.
    if (!d->contents && grs_get_version() < 400 && grs_get_base_version() >= 400 &&
        RebuildFormReference(parent, nullptr, o)) {
      d->contents = parent->first_child;
      d->def_flags |= 8;
      OBJ_delete(&o);
      return;
    }
    OBJ_remove_tags(o, kViewKey, nullptr);
    // The first object of a definition is its contents.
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
    // Only files below version 400 from writers of 400 or more carry view-provider tags.
    const int fix = grs_get_version() < 400 && grs_get_base_version() >= 400;
    if (!GRS_apply_view_tags(parent, o, fix)) {
      OBJ_delete(&o);
      return;
    }
    OBJ_insert_first(parent, o);
    return;
  }
  OBJ_delete(&o);
}

// An object whose section ends without its close (a stopped read) is not in the tree yet.
void ObjectDiscard(GRS_SECTION* s) {
  OBJ* o = SectionObject(s);
  s->object = nullptr;
  if (o && !o->parent && !OBJ_is_page(o) && !OBJ_is_document(o)) OBJ_delete(&o);
}

// ---------------------------------------------------------------- DOCUMENT_OBJECT
// The document section's settings go to the load's target document (the current document when
// the load names none); its origin only to a document being loaded as a whole (QUOR_OBJ_MODE 0):
// objects placed into a document leave that document's origin alone.
void DocumentOpen(GRS_SECTION* s, int count, const int32_t* args) {
  OBJ* doc = static_cast<OBJ*>(IO_get_target_document());
  if (!doc) doc = KRN_current_document();
  s->object = nullptr;
  s->word[0] = IO_get_obj_mode() == 0 ? reinterpret_cast<intptr_t>(doc) : 0;
  if (!doc) return;
  DOC* d = DOC_of(doc);
  if (Arg(count, args, 2, 1))
    d->doc_flags |= 0x10;
  else
    d->doc_flags &= ~0x10u;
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
  // On a page of one layer, a layer without a name of its own merges into the current layer.
  IO_set_layer_merge(Arg(count, args, 0, 1));
  s->object = page;
}
// The page's boxes (kGRS_PAGE_BOXES): a field of another length, or with a side that is not a
// finite number or sides out of order, is damage and skipped; a box not present leaves the page's
// as it is.
double PageBoxSide(const int32_t* words) {
  const uint64_t bits =
      (static_cast<uint64_t>(static_cast<uint32_t>(words[0])) << 32) | static_cast<uint32_t>(words[1]);
  double d = 0;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
int PageBoxes(int count, const int32_t* args) {
  OBJ* page = Innermost();
  if (!page || !OBJ_is_page(page) || count != 25) return 1;
  PAGE_BOX boxes[3];
  for (int k = 0; k < 3; ++k) {
    const int32_t* v = args + 1 + 8 * k;
    boxes[k] = PAGE_BOX{PageBoxSide(v), PageBoxSide(v + 2), PageBoxSide(v + 4), PageBoxSide(v + 6)};
    const PAGE_BOX& b = boxes[k];
    if (!(args[0] & (1 << k))) continue;
    for (double side : {b.xmin, b.xmax, b.ymin, b.ymax})
      if (!std::isfinite(side)) return 1;
    if (b.xmin > b.xmax || b.ymin > b.ymax) return 1;
  }
  if (args[0] & 1) PAGE_set_bleed_box(page, &boxes[0]);
  if (args[0] & 2) PAGE_set_crop_box(page, &boxes[1]);
  if (args[0] & 4) PAGE_set_art_box(page, &boxes[2]);
  return 1;
}
void PageClose(GRS_SECTION* s) {
  IO_end_page(SectionObject(s));
  s->object = nullptr;
}

// ---------------------------------------------------------------- LAYER_OBJECT
void LayerOpen(GRS_SECTION* s, int count, const int32_t* args) {
  const int kind = Arg(count, args, 0, 0);
  const int non_printable = Arg(count, args, 1, 0);
  s->word[0] = count > 2 ? Arg(count, args, 2, 1) : -1;
  if (non_printable && GRS_get_skipnonprintable()) {
    GRS_skip_section();
    return;
  }
  OBJ* layer = LAYER_new();
  LAYER_of(layer)->kind = kind >= 0 && kind <= 3 ? kind : 0;
  LAYER_of(layer)->non_printable = non_printable != 0;
  // A fourth argument 1 locks the layer (older files have none: unlocked); set before the
  // objects are read so that they inherit it as they are attached.
  if (Arg(count, args, 3, 0) == 1) OBJ_set_selectable(layer, 0);
  s->object = layer;
}
// A layer name of an older file in the ANSI code page (text that is not UTF-8) becomes UTF-8;
// at most 1024 bytes of it are taken.
std::string LayerNameText(const char* text) {
  std::string name(text, strnlen(text, 1024));
  if (text_is_utf8(name.c_str())) return name;
  std::vector<char16_t> wide(name.size() + 1);
  const int previous = utf8_mode_swap(UTF8_MODE_ANSI);
  const int units = utf8_to_wide(name.c_str(), wide.data(), static_cast<int>(wide.size()));
  utf8_mode_swap(previous);
  std::string out(name.size() * 3 + 1, '\0');
  if (units <= 0 || wide_to_utf8(wide.data(), out.data(), static_cast<int>(out.size())) <= 0) {
    // Nothing converts: the valid part stays.
    utf8_truncate_invalid(name.data());
    return std::string(name.c_str());
  }
  return std::string(out.c_str());
}

int LayerName(int, const int32_t*) {
  OBJ* o = Innermost();
  if (o && OBJ_is_layer(o)) {
    OBJ_set_name(o, LayerNameText(GRS_current_string()).c_str());
    LAYER_of(o)->layer_flags |= 1;
  }
  return 1;
}
void LayerClose(GRS_SECTION* s) {
  OBJ* layer = SectionObject(s);
  if (!layer) return;
  s->object = nullptr;
  if (!(LAYER_of(layer)->layer_flags & 1)) LAYER_set_default_name(layer);
  // Without a load the loader keeps nothing and the hand-over deletes the layer: its settings
  // below are made only on a layer that lives on.
  const bool lives_on = IO_load_depth() > 0;
  // A grid layer is placed without drawing; the others keep the load's drawing.
  IO_add_object(layer, LAYER_of(layer)->kind == 1 ? 0 : 1);
  if (!lives_on) return;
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
  int n = 0;
  for (OBJ* c = page->first_child; c; c = c->next)
    if (OBJ_is_layer(c) && (LAYER_is_special(c) || c->first_child)) ++n;
  return n;
}

void WriteChildrenBackwards(OBJ* o) {
  for (OBJ* c = OBJ_last_child(o); c; c = c->previous) GRS_write_object(c);
}

// Turns the GRO drawing records off from off() to the end of the scope, then back to what they
// were, however the write ends.
class TDrawingOff {
 public:
  TDrawingOff() = default;
  TDrawingOff(const TDrawingOff&) = delete;
  TDrawingOff& operator=(const TDrawingOff&) = delete;
  ~TDrawingOff() {
    if (fOff) grs_set_gro_output(fBefore);
  }
  void off() {
    if (fOff) return;
    fBefore = grs_set_gro_output(0);
    fOff = true;
  }

 private:
  bool fOff = false;
  int fBefore = 0;
};

// The bleed, crop and art boxes of a page that has any (kGRS_PAGE_BOXES), each side exactly.
void WritePageBoxes(OBJ* page) {
  const PAGE* p = PAGE_of(page);
  if (!p->has_bleed && !p->has_crop && !p->has_art) return;
  const PAGE_BOX* boxes[3] = {p->has_bleed ? &p->bleed : nullptr, p->has_crop ? &p->crop : nullptr,
                              p->has_art ? &p->art : nullptr};
  int32_t v[25] = {0};
  auto put = [&v](int at, double side) {
    uint64_t bits = 0;
    std::memcpy(&bits, &side, sizeof bits);
    v[at] = static_cast<int32_t>(static_cast<uint32_t>(bits >> 32));
    v[at + 1] = static_cast<int32_t>(static_cast<uint32_t>(bits));
  };
  for (int k = 0; k < 3; ++k) {
    if (!boxes[k]) continue;
    v[0] |= 1 << k;
    put(1 + 8 * k, boxes[k]->xmin);
    put(3 + 8 * k, boxes[k]->xmax);
    put(5 + 8 * k, boxes[k]->ymin);
    put(7 + 8 * k, boxes[k]->ymax);
  }
  grs_field_array(kGRS_PAGE_BOXES, 25, v);
}

// With QUOR_CLIP_ON_MARGINS and the file's page flag set, the drawing of a page is clipped to
// the page with its margins (top and bottom widen the vertical axis, left and right the
// horizontal one); the page's scope ends the clip.
void WritePageClip(OBJ* page) {
  if (!IO_get_clip_on_margins() || !grs_get_page_flag()) return;
  const PAGE* p = PAGE_of(page);
  double h = p->hsize, v = p->vsize;
  if (OBJ* doc = OBJ_get_document(page); doc && (h <= 0 || v <= 0)) DOC_get_page_size(doc, &h, &v);
  if (h <= 0 || v <= 0) return;
  grs_begin_clip_box(-p->margin_top, v + p->margin_bottom, -p->margin_left, h + p->margin_right);
}

// Set while GRS_write_document writes its pages.
bool gWritingDocument = false;

void WritePage(OBJ* page) {
  // The page is the save's root while it is written (the icon renders it) and carries the
  // object flag 0x400; both come back however the write ends.
  struct Root {
    OBJ* page;
    void* before = IO_get_save_root_raw();
    bool flagged;
    explicit Root(OBJ* p) : page(p), flagged((p->flags & 0x400) != 0) {
      IO_set_save_root(p);
      p->flags |= 0x400;
    }
    ~Root() {
      if (!flagged) page->flags &= ~0x400u;
      IO_set_save_root(before);
    }
  } root(page);
  // Kernel errors are structured exceptions while the page is written; the renderer's
  // temporary overrides that drawing its objects leaves behind are dropped at the end.
  const LWQ_TExceptionModeScope exceptions(0);
  struct Overrides {
    VIGSTACK_ENTRY* mark = VIGSTACK_top();
    ~Overrides() { VIGSTACK_pop_to(mark); }
  } overrides;
  // The icon of the file is made from the page written as the save's root, while the drawing
  // records are written (a whole document: mode 0; a page written as a document: mode 5).
  if (grs_records_on()) GRS_set_preview(gWritingDocument ? 0 : 5);
  grs_open(kGRS_PAGE_OBJECT, 2, LayerCountToWrite(page), PAGE_get_number(page));
  grs_push_scope();
  WritePageClip(page);
  GRS_write_common_items(page);
  WriteObjectPaint(page);
  WritePageBoxes(page);
  WriteChildrenBackwards(page);
  grs_pop_scope(1);
  grs_close(kGRS_PAGE_OBJECT);
}

void WriteLayer(OBJ* layer) {
  LAYER* l = LAYER_of(layer);
  if (!layer->first_child && !grs_records_on()) return;
  // Non-printable layers are written only while QUOR_GENCODES_NONPRINTABLE_LAYERS is on.
  if (l->non_printable && !IO_get_gencodes_nonprintable_layers()) return;
  // What a non-printable layer holds is not drawn.
  TDrawingOff drawing;
  if (l->non_printable) drawing.off();
  GRS_open_layer(layer);
  GRS_write_common_items(layer);
  if ((l->layer_flags & 1) && layer->name) grs_field_name(layer->name);
  WriteObjectPaint(layer);
  WriteChildrenBackwards(layer);
  grs_close(kGRS_LAYER_OBJECT);
}

void WriteCombi(OBJ* group) {
  const uint32_t f = COMBI_of(group)->group_flags;
  const int value = ((f & COMBI_IS_ATOMIC) ? 2 : (f & COMBI_ATOMIC) ? 1 : 0) | ((f & COMBI_DEEP) ? 4 : 0);
  grs_open(kGRS_COMBI_OBJECT, 1, value);
  GRS_write_common_items(group);
  WriteObjectPaint(group);
  // A group of which more than one part must be flattened is drawn as one raster; its parts
  // then draw nothing.
  TDrawingOff drawing;
  if (GRS_written_as_one_raster(group)) {
    GRO_output_object(group, nullptr);
    drawing.off();
  }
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
    // Blend, bitmap, arrow and dynamic objects.
    {OBJ_is_blend, GRS_write_blend_object},
    {OBJ_is_bmpobj, GRS_write_bitmap_object},
    {OBJ_is_arrow, GRS_write_arrow_object},
    {OBJ_is_dynobj, GRS_write_dynamic_object},
};

}  // namespace

GRS_CLASS* GRS_object_base() { return gObjectBase; }

void GRS_register_object_readers() {
  gObjectBase = GRS_register_class(nullptr, 0, nullptr, CommonClose, "OBJECT");
  GRS_set_discard(gObjectBase, ObjectDiscard);
  GRS_set_field_handler(gObjectBase, 13, FieldFlags);
  GRS_set_field_handler(gObjectBase, 18, FieldSelection);
  GRS_set_field_handler(gObjectBase, 21, FieldOrigin);
  GRS_set_field_handler(gObjectBase, 11, FieldName);
  GRS_set_field_handler(gObjectBase, kGRS_ATTR_PAINT, FieldObjectPaint);
  GRS_CLASS* doc = GRS_register_class(nullptr, kGRS_DOCUMENT_OBJECT, DocumentOpen, DocumentClose, "DOCUMENT_OBJECT");
  GRS_set_field_handler(doc, 21, DocumentOrigin);
  GRS_CLASS* page = GRS_register_class(nullptr, kGRS_PAGE_OBJECT, PageOpen, PageClose, "PAGE_OBJECT");
  // A page carries its own paint reference like the object sections.
  GRS_set_field_handler(page, kGRS_ATTR_PAINT, FieldObjectPaint);
  GRS_set_field_handler(page, kGRS_PAGE_BOXES, PageBoxes);
  GRS_CLASS* layer = GRS_register_class(gObjectBase, kGRS_LAYER_OBJECT, LayerOpen, LayerClose, "LAYER_OBJECT");
  GRS_set_field_handler(layer, 11, LayerName);
  GRS_register_class(gObjectBase, kGRS_GUIDE_OBJECT, GuideOpen, nullptr, "GUIDE_OBJECT");
  GRS_register_class(gObjectBase, kGRS_COMBI_OBJECT, CombiOpen, nullptr, "COMBI_OBJECT");
  GRS_register_contour_readers();
  GRS_register_extra_object_readers();
}

void GRS_write_object(OBJ* object) {
  if (!object) return;
  // The GRO drawing of the object: one that prints nothing draws nothing, one tagged for
  // pre-ripping is drawn here as one raster of the whole; its sections follow as always.
  TDrawingOff drawing;
  if (grs_gro_output_on()) {
    if (!IO_is_printable_object(object)) {
      drawing.off();
    } else if (GRS_is_prerip_tagged(object) && grs_gro_allowed()) {
      GRO_output_object(object, nullptr);
      drawing.off();
    }
  }
  for (const Writer& w : kWriters) {
    if (w.test(object)) {
      w.write(object);
      // One unit of the write's progress for each object written.
      WT_add(1);
      return;
    }
  }
  // A class without a writer of its own that holds objects (a cached group) is written as its
  // objects.
  if (!OBJ_is_leaf(object)) WriteChildrenBackwards(object);
}

void GRS_open_layer(OBJ* layer) {
  const LAYER* l = LAYER_of(layer);
  const int visible = (layer->flags & OBJ_VISIBLE) ? 1 : 0;
  if (LAYER_is_locked(layer) && grs_get_version() >= 500)
    grs_open(kGRS_LAYER_OBJECT, 4, l->kind, l->non_printable ? 1 : 0, visible, 1);
  else
    grs_open(kGRS_LAYER_OBJECT, 3, l->kind, l->non_printable ? 1 : 0, visible);
}

void GRS_write_common_items(OBJ* o) {
  if (const float* p = OBJ_get_ref_point(o)) grs_field(21, 2, grs_to_units(p[1]), grs_to_units(p[0]));
  const uint32_t f = o->flags;
  const int state = static_cast<int>(((f >> 6) & 3) | (((f >> 4) & 3) << 2) | (((f >> 3) & 1) << 4));
  const int hidden = ((f & OBJ_VISIBLE) ? 0 : 1) | (o->visible_mask == 0 ? 4 : 0);
  grs_field(13, 3, state, IO_is_printable_object(o) ? 0 : 1, hidden);
  if (o->name && !OBJ_is_layer(o)) grs_field_name(o->name);
  for (ATTR* t = OBJ_tags(o); t; t = t->next) GRS_write_annotation(t);
}

// The objects of the subtree that a class writer writes (the writer's progress range).
int GRS_count_writable(OBJ* object) {
  int n = 0;
  OBJ_for_all(
      [](OBJ* o, void* data) {
        for (const Writer& w : kWriters) {
          if (w.test(o)) {
            ++*static_cast<int*>(data);
            break;
          }
        }
        return 1;
      },
      object, &n);
  return n;
}

void GRS_write_document(OBJ* doc, int paged) {
  DOC* d = DOC_of(doc);
  const int pages = DOC_page_count(doc);
  grs_open(kGRS_DOCUMENT_OBJECT, 4, pages, 0, (d->doc_flags & 0x10) ? 1 : 0, grs_round(d->ct_ppmm * 10000));
  grs_field(21, 2, grs_to_units(d->origin_y), grs_to_units(d->origin_x));
  // The document's own items as every object section has them (its state and visibility, its
  // name and tags); the document section's reader takes only the origin.
  GRS_write_common_items(doc);
  struct Whole {
    bool before = gWritingDocument;
    Whole() { gWritingDocument = true; }
    ~Whole() { gWritingDocument = before; }
  } whole;
  for (OBJ* page = doc->first_child; page; page = page->next) {
    if (paged) {
      gro_begin_page();
      // A page marked as a double page (its page flag) takes the odd number of its first half:
      // page n is number 2n - 1 of the file.
      const int own = PAGE_get_number(page);
      const int n = PAGE_get_rsp(page) && own > 0 && own < 32768 ? own * 2 - 1 : own;
      gro_set_page_number(n > 0 && n < 65535 ? n : 1);
      gro_univ(36, nullptr, 0);
    }
    WritePage(page);
    if (paged) gro_univ(37, nullptr, 0);
  }
  grs_close(kGRS_DOCUMENT_OBJECT);
}

// ---------------------------------------------------------------- view-provider fix-ups
namespace {

int IntViewTag(OBJ* o, const char* subkey, int* value) {
  TAG* t = TAG_find(o, kViewKey, subkey);
  if (!t || t->kind != TAG_INT) return 0;
  *value = t->value.integer;
  return 1;
}

PAINTREF* FirstRef(OBJ* o, int (*test)(const void*)) {
  ATTR* a = o ? OBJ_find_attribute(o, test) : nullptr;
  return a ? ATTR_get_paint_ref(a) : nullptr;
}

void SetPaint(PAINTREF* ref, int code) {
  if (!ref) return;
  if (ref->paint) PAI_handle_delete(&ref->paint);
  ref->paint = GRS_read_paint_handle(code);
}

// An expanded form (files below 400): the group of its transformed contents carries the form's
// number, the six placement values and a flag (above 200: the previous object is the form's
// picture). The group gives way to a reference to the form with that placement, taking the
// group's common data and attributes; a form read without contents gets the picture, brought
// back by the inverse placement. 1 when the reference took the object's place.
int RebuildFormReference(OBJ* parent, OBJ* previous, OBJ* o) {
  TAG* t = TAG_find(o, kViewKey, "InternalForm");
  if (!t || t->kind != TAG_DOUBLES || !t->value.doubles || DA_count(t->value.doubles) < 7) return 0;
  double v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  const int n = DA_count(t->value.doubles) < 8 ? DA_count(t->value.doubles) : 8;
  for (int i = 0; i < n; ++i) v[i] = *static_cast<double*>(DA_at(t->value.doubles, i));
  if (!(v[0] >= 1 && v[0] <= 2147483647.0)) return 0;
  OBJ* def = static_cast<OBJ*>(grs_object_at(static_cast<int>(std::lround(v[0]))));
  if (!def || !OBJ_is_libdef(def) || !LIBDEF_is_form(def)) return 0;
  const LWQ_TMatrix m{v[1], v[2], v[3], v[4], v[5], v[6]};
  if (!LIBDEF_of(def)->contents) {
    LWQ_TMatrix inverse;
    OBJ* picture = n >= 8 && v[7] > 200 && previous ? previous : o;
    if (!LWQ_MatrixInvert(&inverse, &m)) return 0;
    OBJ* copy = OBJ_copy(picture);
    if (!copy) return 0;
    OBJ_remove_tags(copy, kViewKey, nullptr);
    OBJ_transform(copy, &inverse);
    OBJ_insert_first(def, copy);
    LIBDEF_of(def)->contents = copy;
  }
  OBJ_remove_tags(o, kViewKey, nullptr);
  OBJ* ref = REFOBJ_new(&m, def);
  const uint32_t kept = OBJ_VISIBLE | OBJ_SELECTABLE | OBJ_TRANSLATION_LOCK | OBJ_ROTATION_LOCK | OBJ_SCALE_LOCK;
  ref->flags = (ref->flags & ~kept) | (o->flags & kept);
  // The group's selection is that of its parts.
  for (uint32_t mark : {1u, 2u})
    if (o->first_child && (mark == 1 ? OBJ_all_selected(o) : OBJ_all_part_selected(o)))
      ref->flags = (ref->flags & ~OBJ_SELECTION_B) | (mark << 13);
  ref->visible_mask = o->visible_mask;
  ref->selectable_mask = o->selectable_mask;
  if (o->name) OBJ_set_name(ref, o->name);
  if (const float* p = OBJ_get_ref_point(o)) OBJ_set_ref_point(ref, p[0], p[1]);
  OBJ_move_tags(ref, o);
  if (ATTR* chain = o->attributes) {
    o->attributes = nullptr;
    OBJ_set_attributes(ref, chain);
  }
  OBJ_insert_first(parent, ref);
  return 1;
}

}  // namespace

// Files below version 400 written by a writer of version 400 or more carry what the older
// format cannot say in tags of key GRS320VIEWPROVIDER. With keep clear the tags are only
// removed. An object whose tags merge it into the previous object (the parent's first child,
// read just before it) is not to be attached: 0, and the caller deletes it.
int GRS_apply_view_tags(OBJ* parent, OBJ* o, int keep) {
  if (!o) return 0;
  if (!keep || !OBJ_tags(o)) {
    OBJ_remove_tags(o, kViewKey, nullptr);
    return 1;
  }
  OBJ* previous = parent ? parent->first_child : nullptr;
  int p = 0;
  if (IntViewTag(o, "FillReverseFromPSOverprint", &p)) SetPaint(FirstRef(o, ATTR_is_fillpaint), p);
  if (IntViewTag(o, "StrokeReverseFromPSOverprint", &p)) {
    PAINTREF* r = FirstRef(o, ATTR_is_strokepaint);
    SetPaint(r ? r : FirstRef(o, ATTR_is_fillpaint), p);
  }
  bool merged = false;
  const bool fill = IntViewTag(o, "FillReverseFromPreviousObject", &p) != 0;
  if (previous && (fill || IntViewTag(o, "StrokeReverseFromPreviousObject", &p))) {
    // The object is the second painting of the previous one: the previous object's paint
    // reference takes its paint (and its geometric vignette when it has none).
    PAINTREF* target = FirstRef(previous, fill ? ATTR_is_fillpaint : ATTR_is_strokepaint);
    PAINTREF* own = FirstRef(o, fill ? ATTR_is_fillpaint : ATTR_is_strokepaint);
    if (target) {
      SetPaint(target, p);
      if (!target->vignette && own && own->vignette)
        target->vignette = VIG_copy(static_cast<const VIG*>(own->vignette));
    }
    merged = true;
  } else if (previous && TAG_find(o, kViewKey, "SameBodyAsPreviousObject")) {
    ATTR* last = o->attributes;
    while (last && last->next) last = last->next;
    for (ATTR* a = last; a;) {
      ATTR* before = a->previous;
      ATTR_remove(a);
      OBJ_append_attribute(previous, a);
      a = before;
    }
    merged = true;
  }
  if (TAG_find(o, kViewKey, "ExtraCopyOfSofmaskDefinition")) merged = true;
  if (!merged && parent && RebuildFormReference(parent, previous, o)) merged = true;
  OBJ_remove_tags(o, kViewKey, nullptr);
  return merged ? 0 : 1;
}

// ---------------------------------------------------------------- selection and pre-rip tests
void GRS_write_selection(OBJ* o) {
  if (!o || OBJ_is_page(o) || OBJ_is_layer(o)) return;
  if (OBJ_all_selected(o))
    grs_field(kGRS_SELECTION, 1, 2);
  else if (OBJ_all_part_selected(o))
    grs_field(kGRS_SELECTION, 1, 3);
}

// What every leaf object section begins with after its open record: the selection, the common
// items and, from version 500, the object's own paint reference.
void GRS_write_leading_items(OBJ* o) {
  if (!o) return;
  GRS_write_selection(o);
  GRS_write_common_items(o);
  WriteObjectPaint(o);
}

void GRS_write_object_paint(OBJ* o) {
  if (o) WriteObjectPaint(o);
}

int GRS_is_prerip_tagged(OBJ* o) {
  for (ATTR* a = o ? OBJ_tags(o) : nullptr; a; a = a->next) {
    if (!ATTR_is_tag(a)) continue;
    const TAG* t = reinterpret_cast<const TAG*>(a);
    const char* subkey = TAG_get_subkey_name(t);
    if (subkey && std::strcmp(subkey, "prerip") == 0 && t->kind == TAG_INT && t->value.integer == 1) return 1;
  }
  return 0;
}

int GRS_is_form_reference(OBJ* o) {
  if (!o || !OBJ_is_refobj(o)) return 0;
  OBJ* d = REFOBJ_of(o)->definition;
  return d && OBJ_is_libdef(d) && LIBDEF_is_form(d) ? 1 : 0;
}

namespace {

// The opacity the GRO output draws as opaque.
constexpr double kOpaque = 0.998;
// Definitions hold references to definitions; the tests go no deeper than this.
constexpr int kMaxDefinitionDepth = kGRS_MaxDefinitionDepth;

int ObjectPlain(OBJ* o, int depth);

int AttributePlain(ATTR* a, int depth) {
  PAINTREF* r = a ? ATTR_get_paint_ref(a) : nullptr;
  if (!r) return 1;
  // While a file is written with GRO drawing records, transparency is what the GRO output
  // counts as such (from stream version 5 opacity alone is drawn), and its own test has the
  // last word; outside a write the kernel's records alone decide.
  const bool drawing = grs_gro_output_on() != 0;
  if (drawing) {
    if (GRO_has_transparency(a)) return 0;
  } else {
    if (r->opacity <= kOpaque) return 0;
    if (r->alpha_vignette) {
      const auto* v = static_cast<const ALFVIG*>(r->alpha_vignette);
      if (ALFVIG_start_opacity(v) <= kOpaque || ALFVIG_end_opacity(v) <= kOpaque) return 0;
    }
    if (r->paint && PAI_handle_is_transparent(r->paint)) return 0;
  }
  if (drawing && grs_gro_allowed() && !GRO_attribute_is_plain(a)) return 0;
  auto* owner = static_cast<OBJ*>(a->owner);
  if (owner && OBJ_is_graphic(owner)) {
    if (OBJ_is_blend(owner)) return 0;
    // A warped image: the placement records cannot draw its warp grid.
    if (OBJ_is_ctobj(owner)) {
      OBJ* def = CTOBJ_of(owner)->definition;
      if (def && CTDEF_of(def)->warp) return 0;
    }
    if (OBJ_is_refobj(owner)) {
      OBJ* d = REFOBJ_of(owner)->definition;
      OBJ* contents = d && OBJ_is_libdef(d) ? LIBDEF_of(d)->contents : nullptr;
      if (contents && OBJ_is_xlib(contents)) {
        // A linked file marked non-rippable (a negative level), or one of a GRO stream version
        // above 4 placed into a stream-4 file, cannot be drawn by the placement records.
        const int level = XLIB_of(contents)->level;
        if (level < 0) return 0;
        if (drawing && level > 4 && grs_get_file_version() == 4) return 0;
      }
      if (contents && !ObjectPlain(contents, depth + 1)) return 0;
    }
  }
  return 1;
}

int ObjectPlain(OBJ* o, int depth) {
  if (!o) return 1;
  if (depth > kMaxDefinitionDepth) return 0;
  if (GRS_is_prerip_tagged(o)) return 0;
  for (ATTR* a = o->attributes; a; a = a->next)
    if (!AttributePlain(a, depth)) return 0;
  for (OBJ* c = o->first_child; c; c = c->next)
    if (!ObjectPlain(c, depth)) return 0;
  return 1;
}

int PreripCount(OBJ* o, int depth) {
  if (!o || depth > kMaxDefinitionDepth) return 0;
  if (GRS_is_prerip_tagged(o)) return 1;
  int n = 0;
  for (ATTR* a = o->attributes; a; a = a->next)
    if (!AttributePlain(a, depth)) ++n;
  for (OBJ* c = o->first_child; c; c = c->next) n += PreripCount(c, depth);
  return n;
}

}  // namespace

int GRS_attribute_is_plain(ATTR* a) { return AttributePlain(a, 0); }
int GRS_object_is_plain(OBJ* o) { return ObjectPlain(o, 0); }
int GRS_needs_prerip_count(OBJ* o) { return PreripCount(o, 0); }

int GRS_written_as_one_raster(OBJ* o) {
  if (!o || !grs_gro_output_on() || !grs_gro_allowed() || !IO_is_printable_object(o)) return 0;
  if (GRS_is_prerip_tagged(o)) return 1;
  return OBJ_is_combi(o) && GRS_needs_prerip_count(o) > 1 && !GRS_object_is_plain(o) ? 1 : 0;
}
