// Pages.
#include "model/pagobj.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ZADaduBase/LWQRaise.h"
#include "containers/kheap.h"
#include "containers/sgenlist.h"
#include "document/kmessage.h"
#include "geometry/note.h"
#include "model/layer.h"
#include "model/quor_docobj.h"
#include "reuse/reuse_msg.h"

namespace {

// Builds and runs the page object: PAGE_init_class fills a class table with the local functions,
// and generic object code reaches a page through those slots. PAGE_new makes a page with its
// layers as children. Changing the size or margins refits the optional boxes and then compares the
// page with its document, which may raise the document's pages_differ flag. The box setters store
// what they are given, so a caller that needs the boxes nested runs PAGE_fit_boxes afterwards.
[[noreturn]] void Fatal(int line) { LWQ_Raise("pagobj", line, kLWQ_ErrorAssertion); }

void Defaults(PAGE* p) {
  p->vsize = 297.0;
  p->hsize = 210.0;
  // This points into the page itself, so a bytewise copy of a PAGE would still refer to the old
  // page's field.
  p->current_slot = &p->current_layer;
  p->opacity_unmarked = p->opacity_marked = 1.0f;
  p->one_value = 1;
}

OBJ* Copy(OBJ* o) {
  // Starting with no layers leaves room for the copied children and a null current layer, which
  // stays null if no child matches below.
  OBJ* copy = PAGE_new(0);
  OBJ* previous = nullptr;
  for (OBJ* c = o->first_child; c; c = c->next) {
    OBJ* child = OBJ_copy(c);
    if (previous)
      OBJ_insert_after(previous, child);
    else
      OBJ_insert_first(copy, child);
    previous = child;
    // The current layer is translated to its copy; taking over the pointer would leave the new
    // page referring to a layer of the old one.
    if (c == PAGE_of(o)->current_layer) PAGE_of(copy)->current_layer = child;
  }
  return copy;
}

// The page's annotations are notes: their texts go with them.
void FreeAnnotation(void** record) {
  NOTE* note = static_cast<NOTE*>(*record);
  NOTE_delete(&note);
  *record = nullptr;
}

void Free(OBJ** o) {
  // The children must be removed before the page is freed; a page that still has one is a fatal
  // error.
  if ((*o)->first_child) Fatal(__LINE__);
  SGL_delete(&PAGE_of(*o)->annotations, &FreeAnnotation);
  KRN_free(*o, sizeof(PAGE));
  *o = nullptr;
}

void Transform(OBJ* o, const LWQ_TMatrix* m) {
  // The matrix reaches the children, while the page's own size, margins and boxes stay as they
  // are.
  for (OBJ* c = o->first_child; c; c = c->next) OBJ_transform(c, m);
  OBJ_regenerate(o, 0);
}

int HasMarks(OBJ*) { return 1; }

int IsEmpty(OBJ* o) {
  if (!OBJ_is_page(o)) Fatal(__LINE__);
  OBJ* first = o->first_child;
  if (!first) return 1;
  // Two or more children count as content without being asked, even if each is empty; a single
  // child decides for itself.
  if (first->next) return 0;
  return OBJ_is_empty(first);
}

int Size(OBJ* o) {
  if (!OBJ_is_page(o)) KRN_error_print("class error");
  for (OBJ* c = o->first_child; c; c = c->next)
    if (!OBJ_is_layer(c)) KRN_error_print("page has direct object\n");
  // The children are checked above but not counted in the size.
  return sizeof(PAGE);
}

void PrintBox(const char* label, const PAGE_BOX& b, int depth) {
  OBJ_dump_indent(depth);
  KRN_print("%s = %8.3f %8.3f %8.3f %8.3f\n", label, b.xmin, b.xmax, b.ymin, b.ymax);
}

void Print(OBJ* o, int depth) {
  PAGE* p = PAGE_of(o);
  KRN_print("\n");
  OBJ_dump_indent(depth);
  KRN_print("======================\n");
  OBJ_print_header(o, "PAGE", depth);
  KRN_print("NR=%d/%d RSP=%d\n", p->number, p->printed_number, static_cast<int>(p->page_flags & 1));
  OBJ_dump_indent(depth);
  KRN_print("HSIZE=%8.3f VSIZE=%8.3f MTOP=%8.3f MBOT=%8.3f MLEF=%8.3f MRIT=%8.3f\n", p->hsize, p->vsize, p->margin_top,
            p->margin_bottom, p->margin_left, p->margin_right);
  if (p->has_bleed) PrintBox("BLEED", p->bleed, depth);
  if (p->has_crop) PrintBox("CROP", p->crop, depth);
  if (p->has_art) PrintBox("ARTB", p->art, depth);
}

void Describe(OBJ* o, int, char* text) { std::sprintf(text, "Page with %d layers", OBJ_child_count(o)); }

// Shared edges count as inside, so a box contains itself.
bool Contains(const PAGE_BOX& outer, const PAGE_BOX& inner) {
  return outer.xmin <= inner.xmin && outer.xmax >= inner.xmax && outer.ymin <= inner.ymin && outer.ymax >= inner.ymax;
}
void PushOut(PAGE_BOX& b, const PAGE_BOX& to) {
  b.xmin = std::min(b.xmin, to.xmin);
  b.xmax = std::max(b.xmax, to.xmax);
  b.ymin = std::min(b.ymin, to.ymin);
  b.ymax = std::max(b.ymax, to.ymax);
}
// Intersects b with the other box. Boxes that do not meet give a reversed range: 0 to 10 pulled
// into 20 to 30 becomes 20 to 10.
void PullIn(PAGE_BOX& b, const PAGE_BOX& to) {
  b.xmin = std::max(b.xmin, to.xmin);
  b.xmax = std::min(b.xmax, to.xmax);
  b.ymin = std::max(b.ymin, to.ymin);
  b.ymax = std::min(b.ymax, to.ymax);
}

// The document's flag that its pages differ from the default geometry.
void CompareWithDocument(OBJ* page, bool sizeDiffers) {
  OBJ* doc = page->parent;
  if (!doc || !OBJ_is_document(doc)) return;
  // The flag is raised here but not lowered, so setting a page back to the document's geometry
  // leaves it on.
  if (sizeDiffers && DOC_has_several_pages(doc)) DOC_of(doc)->pages_differ = 1;
}

}  // namespace

OBJ_GCLASS* PAGE_init_class() {
  OBJ_GCLASS* cls = CLS_new_object_class();
  cls->caches_boxes = 0;
  cls->is_leaf = 0;
  cls->copy = &Copy;
  cls->free = &Free;
  cls->transform = &Transform;
  cls->has_marks = &HasMarks;
  cls->is_empty = &IsEmpty;
  cls->size = &Size;
  cls->print = &Print;
  cls->describe = &Describe;
  cls->instance_size = sizeof(PAGE);
  return cls;
}

OBJ* PAGE_new(int n) {
  OBJ* o = OBJ_new(KRN_classes.page);
  PAGE* p = PAGE_of(o);
  Defaults(p);
  OBJ* last = nullptr;
  // Each new layer goes in front, so n = 3 gives the child order 3, 2, 1 with layer 3 current.
  // With n of 0 or less there are no layers and the current layer is null.
  for (int i = 1; i <= n; ++i) {
    OBJ* layer = LAYER_new();
    LAYER_of(layer)->number = i;
    OBJ_insert_first(o, layer);
    LAYER_set_default_name(layer);
    last = layer;
  }
  p->current_layer = last;
  return o;
}

int PAGE_get_number(OBJ* o) { return PAGE_of(o)->number; }
void PAGE_set_number(OBJ* o, int n) { PAGE_of(o)->number = PAGE_of(o)->printed_number = n; }
int PAGE_get_rsp(OBJ* o) { return static_cast<int>(PAGE_of(o)->page_flags & 1); }
// The lowest bit of v is what counts, so 2 stores 0; the other page flags are kept.
void PAGE_set_rsp(OBJ* o, int v) { PAGE_of(o)->page_flags = (PAGE_of(o)->page_flags & ~1u) | (v & 1); }

void PAGE_get_size(OBJ* o, double* h, double* v) {
  if (h) *h = PAGE_of(o)->hsize;
  if (v) *v = PAGE_of(o)->vsize;
}

void PAGE_set_size(OBJ* o, double h, double v) {
  PAGE* p = PAGE_of(o);
  // Must be worked out before the fields are overwritten; an unchanged size skips the refit, the
  // comparison and the message.
  const bool changed = p->hsize != h || p->vsize != v;
  p->hsize = h;
  p->vsize = v;
  if (!changed) return;
  PAGE_fit_boxes(o);
  if (o->parent && OBJ_is_document(o->parent)) {
    double dh = 0, dv = 0;
    DOC_get_page_size(o->parent, &dh, &dv);
    CompareWithDocument(o, dh != h || dv != v);
  }
  if ((o->flags & OBJ_ATTACHED) && (o->flags & OBJ_ACTIVE)) send_message(116);
}

void PAGE_set_margins(OBJ* o, double top, double bottom, double left, double right) {
  PAGE* p = PAGE_of(o);
  const bool changed =
      p->margin_top != top || p->margin_bottom != bottom || p->margin_left != left || p->margin_right != right;
  p->margin_top = top;
  p->margin_bottom = bottom;
  p->margin_left = left;
  p->margin_right = right;
  if (!changed) return;
  PAGE_fit_boxes(o);
  if (o->parent && OBJ_is_document(o->parent)) {
    double t = 0, b = 0, l = 0, r = 0;
    DOC_get_margins(o->parent, &t, &b, &l, &r);
    CompareWithDocument(o, t != top || b != bottom || l != left || r != right);
  }
}

void PAGE_set_extra_rect(OBJ* o, double a, double b, double c, double d) {
  double* e = PAGE_of(o)->extra_rect;
  e[0] = a;
  e[1] = b;
  e[2] = c;
  e[3] = d;
}

LWQ_FBox* PAGE_get_trim_box(LWQ_FBox* out, OBJ* o) {
  PAGE* p = PAGE_of(o);
  *out = LWQ_FBox{0.0f, static_cast<float>(p->hsize), 0.0f, static_cast<float>(p->vsize)};
  return out;
}

LWQ_FBox* PAGE_get_media_box(LWQ_FBox* out, OBJ* o) {
  PAGE* p = PAGE_of(o);
  *out = LWQ_FBox{static_cast<float>(-p->margin_left), static_cast<float>(p->hsize + p->margin_right),
                  static_cast<float>(-p->margin_top), static_cast<float>(p->vsize + p->margin_bottom)};
  return out;
}

void PAGE_set_bleed_box(OBJ* o, const PAGE_BOX* b) {
  // A null box switches the bleed off and leaves the old values in place, so has_bleed must be
  // tested before bleed is read.
  PAGE_of(o)->has_bleed = b ? 1 : 0;
  if (b) PAGE_of(o)->bleed = *b;
}
void PAGE_set_crop_box(OBJ* o, const PAGE_BOX* b) {
  PAGE_of(o)->has_crop = b ? 1 : 0;
  if (b) PAGE_of(o)->crop = *b;
}
void PAGE_set_art_box(OBJ* o, const PAGE_BOX* b) {
  PAGE_of(o)->has_art = b ? 1 : 0;
  if (b) PAGE_of(o)->art = *b;
}

void PAGE_fit_boxes(OBJ* o) {
  PAGE* p = PAGE_of(o);
  const PAGE_BOX trim{0, p->hsize, 0, p->vsize};
  // The trim area widened by the margins: a width of 210 with 5 at left and right gives -5 to 215.
  const PAGE_BOX media{-p->margin_left, p->hsize + p->margin_right, -p->margin_top, p->vsize + p->margin_bottom};
  // The order matters, because the crop is fitted to the finished bleed and the art box to both.
  // With media -5 to 215 and trim 0 to 210, a bleed of 4 to 230 is pushed out to 0 to 230, then
  // pulled in to 0 to 215.
  if (p->has_bleed) {
    if (!Contains(p->bleed, trim)) PushOut(p->bleed, trim);
    if (!Contains(media, p->bleed)) PullIn(p->bleed, media);
  }
  if (p->has_crop) {
    if (!Contains(p->crop, trim)) PushOut(p->crop, trim);
    if (p->has_bleed && !Contains(p->crop, p->bleed)) PushOut(p->crop, p->bleed);
    PullIn(p->crop, media);
  }
  // Unlike the other two, the art box is never enlarged; it may lie well inside the trim.
  if (p->has_art) {
    if (p->has_bleed && !Contains(p->bleed, p->art)) PullIn(p->art, p->bleed);
    if (p->has_crop && !Contains(p->crop, p->art)) PullIn(p->art, p->crop);
    PullIn(p->art, media);
  }
}

void PAGE_add_annotation(OBJ* o, void* record) {
  PAGE* p = PAGE_of(o);
  if (!p->annotations) p->annotations = SGL_new();
  SGL_append(p->annotations, record);
}

int PAGE_has_hidden_layer(OBJ* o) {
  for (OBJ* c = o->first_child; c; c = c->next)
    if (OBJ_is_layer(c) && LAYER_of(c)->kind == 0 && !OBJ_is_visible_in(c, -1)) return 1;
  return 0;
}

// Looks for a layer that is itself visible but has something hidden in it; a wholly hidden layer
// is left to PAGE_has_hidden_layer.
int PAGE_has_partly_hidden_layer(OBJ* o) {
  for (OBJ* c = o->first_child; c; c = c->next)
    if (OBJ_is_layer(c) && LAYER_of(c)->kind == 0 && OBJ_is_visible_in(c, -1) && !OBJ_all_visible_in(c, -1)) return 1;
  return 0;
}
