// CT objects.
#include "model/ctobj.h"

#include "document/grssections.h"
#include "model/paint.h"
#include "model/paintattr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "model/alfvig.h"
#include "model/attr.h"
#include "model/bxo.h"
#include "containers/darray.h"
#include "containers/kheap.h"
#include "containers/sgenlist.h"
#include "model/ctxt.h"
#include "model/fontd.h"
#include "tools/proofwin.h"
#include "model/ctdef.h"
#include "document/kmessage.h"
#include "model/objbox.h"
#include "model/ink.h"
#include "model/paint.h"
#include "model/inkdb.h"
#include "tools/ptb.h"
#include "tools/seprec.h"
#include "model/ptra.h"
#include "reuse/reuse_msg.h"

namespace {

bool Active(const OBJ* o) { return o->flags & OBJ_ACTIVE; }
bool Attached(const OBJ* o) { return o->flags & OBJ_ATTACHED; }

OBJ* Copy(OBJ* o) {
  CTOBJ* s = CTOBJ_of(o);
  OBJ* c = CTOBJ_new_empty();
  CTOBJ_of(c)->matrix = s->matrix;
  CTOBJ_set_definition(c, s->definition);
  CTOBJ_of(c)->map_set = s->map_set;
  CTOBJ_grow_channel_table(c, s->channel_count);
  for (int i = 0; i < s->channel_count; ++i) CTOBJ_of(c)->channels[i] = s->channels[i];
  return c;
}

void Delete(OBJ** o) {
  CTOBJ* c = CTOBJ_of(*o);
  KRN_free(c->channels);
  if (c->definition) {
    if (Active(*o)) CTDEF_unuse(c->definition);
    // As a reference does: the attachment it holds on its definition goes with it.
    if (Attached(*o)) CTDEF_detach(c->definition);
    CTDEF_release(&c->definition);
  }
  KRN_free(*o, sizeof(CTOBJ));
  *o = nullptr;
}

void Transform(OBJ* o, const LWQ_TMatrix* t) { LWQ_MatrixConcat(&CTOBJ_of(o)->matrix, &CTOBJ_of(o)->matrix, t); }

LWQ_FBox* Box(LWQ_FBox* out, OBJ* o) {
  CTOBJ* c = CTOBJ_of(o);
  if (!c->definition) {
    *out = LWQ_FBox{};
    return out;
  }
  LWQ_FBox b;
  BOX_get_bbox(&b, c->definition);
  return LWQ_BoxTransform(out, &b, &c->matrix);
}

LWQ_FBox* Rotated(LWQ_FBox* out, OBJ* o, double angle) {
  CTOBJ* c = CTOBJ_of(o);
  if (!c->definition) {
    *out = LWQ_FBox{};
    return out;
  }
  LWQ_FBox b;
  BOX_get_bbox(&b, c->definition);
  LWQ_TMatrix r, m;
  LWQ_MatrixRotate(&r, -LWQ_DegToRad(angle));
  LWQ_MatrixConcat(&m, &c->matrix, &r);
  return LWQ_BoxTransform(out, &b, &m);
}

int Frame(OBJ* o, LWQ_FPoint* origin, LWQ_FPoint* x, LWQ_FPoint* y) {
  CTOBJ* c = CTOBJ_of(o);
  LWQ_FBox b;
  if (c->definition) BOX_get_bbox(&b, c->definition);
  LWQ_BoxFrame(&b, &c->matrix, origin, x, y);
  return 1;
}

// The rotated frame is the frame: the angle changes nothing of the parallelogram.
void RotatedFrame(OBJ* o, double, LWQ_FPoint* origin, LWQ_FPoint* x, LWQ_FPoint* y) { Frame(o, origin, x, y); }

int Accepts(OBJ*, ATTR* a) { return a && (ATTR_is_fillpaint(a) || ATTR_is_runaround(a)) ? 1 : 0; }

// A placed image takes no pattern; a colour image (no single-plane data to colour) brings its
// own colours, so a fill without a paint, or with a document paint that is no vignette, takes
// the nil paint.
void AttributeAdded(OBJ* o, ATTR* a) {
  OBJ* def = CTOBJ_of(o)->definition;
  if (!def) return;
  if (ATTR_get_definition_ref(a)) ATTR_set_definition(a, nullptr);
  if (CTDEF_has_data(def)) return;
  PAINTREF* r = ATTR_get_paint_ref(a);
  if (!r) return;
  PAINT* p = r->paint ? r->paint->paint : nullptr;
  if (p && (!(p->flags & PAI_PREPARED) || PAI_is_vignette(p))) return;
  if (PAINT_HANDLE* nil = GRS_own_paint_handle(nullptr)) {
    if (r->paint) PAI_handle_delete(&r->paint);
    r->paint = nil;
  }
}

// A shown colour image prints on inks of the document: its own (mapped again to the table), or
// the inks of its channel paints that the paint table holds.
void ActiveChanged(OBJ* o, int on) {
  CTOBJ* c = CTOBJ_of(o);
  if (!c->definition) return;
  if (!on) {
    CTDEF_unuse(c->definition);
    return;
  }
  CTDEF_use(c->definition);
  if (CTDEF_has_data(c->definition)) return;
  if (!c->map_set) {
    CTDEF_relink_inks(c->definition);
    return;
  }
  for (int i = 0; i < c->channel_count; ++i) {
    PAINT_HANDLE* h = c->channels[i];
    if (!h || !PTB_is_ink_paint(h)) continue;
    if (INK* ink = PAI_handle_main_ink(h)) INKDB_reactivate(ink);
  }
}

// The blending the attributes ask for (a paint-reference flag word, blend byte and flag bits
// together, of 15 or more), and with vignettes a geometric vignette drawn from a blending object.
int AttributesBlend(OBJ* o, bool vignettes) {
  int blend = 0;
  for (ATTR* a = o->attributes; a; a = a->next)
    if (PAINTREF* r = ATTR_get_paint_ref(a)) {
      if (r->flags >= 15) blend = 1;
      if (vignettes && r->vignette && VIG_library_paint_usage(static_cast<const VIG*>(r->vignette))) blend = 1;
    }
  return blend;
}

// An image with pixel data prints with its attributes' paints; one without prints with its
// channel paints when it is mapped, else with the definition's own inks.
int PaintUsage(OBJ* o) {
  CTOBJ* c = CTOBJ_of(o);
  int blend = AttributesBlend(o, true);
  if (!c->definition) return blend;
  if (CTDEF_has_data(c->definition)) {
    for (ATTR* a = o->attributes; a; a = a->next)
      if (PAINTREF* r = ATTR_get_paint_ref(a); r && r->paint) PAI_handle_mark_inks_used(r->paint);
  } else if (!c->map_set) {
    blend |= OBJ_paint_usage_default(c->definition);
  } else {
    for (int i = 0; i < c->channel_count; ++i)
      if (c->channels[i] && c->channels[i]->paint) PAI_handle_mark_inks_used(c->channels[i]);
  }
  return blend;
}

// The walk of PaintUsage without the vignette test, the inks refreshed instead of marked.
int PaintUpdate(OBJ* o) {
  CTOBJ* c = CTOBJ_of(o);
  int blend = AttributesBlend(o, false);
  if (!c->definition) return blend;
  if (CTDEF_has_data(c->definition)) {
    for (ATTR* a = o->attributes; a; a = a->next)
      if (PAINTREF* r = ATTR_get_paint_ref(a); r && r->paint) PAI_handle_refresh_inks(r->paint);
  } else if (!c->map_set) {
    blend |= OBJ_refresh_paints(c->definition);
  } else {
    for (int i = 0; i < c->channel_count; ++i)
      if (c->channels[i] && c->channels[i]->paint) PAI_handle_refresh_inks(c->channels[i]);
  }
  return blend;
}

// The attributes' vignettes are told of the change; their paints are marked changed only for an
// image with pixel data, which prints with them.
void InvalidatePaints(OBJ* o) {
  CTOBJ* c = CTOBJ_of(o);
  if (!c->definition) return;
  const bool data = CTDEF_has_data(c->definition) != 0;
  for (ATTR* a = o->attributes; a; a = a->next) ATTR_paint_changed(a, data ? 1 : 0);
  if (!data && c->map_set)
    for (int i = 0; i < c->channel_count; ++i)
      if (c->channels[i] && c->channels[i]->paint) PAI_handle_changed(c->channels[i]);
  OBJ_invalidate_all_paints(c->definition);
}

int Size(OBJ* o) {
  if (!OBJ_is_ctobj(o)) KRN_error_print("class_error");
  return sizeof(CTOBJ);
}

void Print(OBJ* o, int depth) {
  CTOBJ* c = CTOBJ_of(o);
  OBJ_print_header(o, "CTOBJ", depth);
  // The definition's dump follows on the header's line.
  if (c->definition) OBJ_dump(c->definition, depth + 1);
  OBJ_dump_indent(depth + 1);
  const LWQ_TMatrix& m = c->matrix;
  KRN_print("T =  %8.6f %8.6f %8.6f %8.6f %8.6f %8.6f)", m.tx, m.ty, m.a, m.b, m.c, m.d);
  if (c->map_set) {
    KRN_print("\n");
    OBJ_dump_indent(depth + 1);
    KRN_print("PLANEMAP : ");
    const int n = c->definition ? CTDEF_ink_count(c->definition) : c->channel_count;
    for (int i = 0; i < n; ++i) {
      PAINT_HANDLE* h = i < c->channel_count ? c->channels[i] : nullptr;
      if (!h || !h->paint)
        KRN_print(" NULL");
      else if (PAI_handle_is_empty_solid(h))
        KRN_print(" EMPTY");
      else
        KRN_print(" %4d", h->paint->hdr.serial);
    }
    KRN_print("\n");
  }
}

void Describe(OBJ* o, int, char* text) {
  CTOBJ* c = CTOBJ_of(o);
  const char* name = c->definition ? CTDEF_get_name(c->definition) : "";
  const char* where = c->definition && CTDEF_is_internal(c->definition) ? "Internal" : "External";
  const int index = c->definition ? CTDEF_of(c->definition)->image_index : 0;
  if (index)
    std::snprintf(text, 256, "%s CT object : %.200s/%d", where, name, index);
  else
    std::snprintf(text, 256, "%s CT object : %.200s", where, name);
}

// The corners of the definition's box placed by the matrix: (xmin, ymin), (xmax, ymin),
// (xmax, ymax), (xmin, ymax). False without a definition.
bool PlacedCorners(OBJ* o, LWQ_FPoint c[4]) {
  CTOBJ* t = CTOBJ_of(o);
  if (!t->definition) return false;
  LWQ_FBox b;
  BOX_get_bbox(&b, t->definition);
  const double xy[4][2] = {{b.xmin, b.ymin}, {b.xmax, b.ymin}, {b.xmax, b.ymax}, {b.xmin, b.ymax}};
  for (int i = 0; i < 4; ++i) {
    double x = 0, y = 0;
    LWQ_MatrixApply(&t->matrix, xy[i][0], xy[i][1], &x, &y);
    c[i] = LWQ_FPoint{static_cast<float>(x), static_cast<float>(y)};
  }
  return true;
}

// A pick relative to the object's box: the point minus the box's minimum.
void AddBoxRelativePick(OBJ* o, LWQ_FPoint p, SGL* list) {
  if (!list) return;
  LWQ_FBox box;
  BOX_get_bbox(&box, o);
  PICK* pick = OBJ_pick_new_corner(o);
  pick->dx = p.x - box.xmin;
  pick->dy = p.y - box.ymin;
  SGL_append(list, pick);
}

// Whether the point lies on the file-name label that the display writes inside the image, laid
// out with the tolerance the proof window gives (none without it: no label is laid out).
bool OnNameLabel(OBJ* o, const LWQ_FPoint c[4], LWQ_FPoint p) {
  const char* name = CTDEF_get_name(CTOBJ_of(o)->definition);
  if (!name || !*name) return false;
  const float corners[4][2] = {{c[0].x, c[0].y}, {c[1].x, c[1].y}, {c[2].x, c[2].y}, {c[3].x, c[3].y}};
  DA* items = nullptr;
  int count = 0;
  LWQ_TMatrix m;
  if (!CTXT_layout_label(corners, name, OBJTOOLS_display_resolution(1), &items, &count, &m)) return false;
  struct Free {
    DA* items;
    ~Free() { DA_free(items); }
  } free_items{items};
  bool any = false;
  FONTD_BOX u{0, 0, 0, 0};
  const auto* item = static_cast<const TXT_ITEM*>(DA_data(items));
  for (int i = 0; i < count; ++i) {
    FONTD_BOX g;
    if (!FONTD_item_box(&item[i], &g)) continue;
    if (!any) {
      u = g;
      any = true;
    } else {
      u.xmin = std::min(u.xmin, g.xmin);
      u.xmax = std::max(u.xmax, g.xmax);
      u.ymin = std::min(u.ymin, g.ymin);
      u.ymax = std::max(u.ymax, g.ymax);
    }
  }
  LWQ_TMatrix inverse;
  if (!any || !LWQ_MatrixInvert(&inverse, &m)) return false;
  double x = 0, y = 0;
  LWQ_MatrixApply(&inverse, p.x, p.y, &x, &y);
  return x >= std::floor(u.xmin) && x <= std::ceil(u.xmax) && y >= std::floor(u.ymin) && y <= std::ceil(u.ymax);
}

// Corners and edges as for box objects, the two diagonals, and the file-name label.
int Hit(OBJ* o, LWQ_FPoint p, double tolerance, SGL* list) {
  LWQ_FPoint c[4];
  if (!PlacedCorners(o, c)) return 0;
  int found = BXO_corner_edge_pick(o, c, p, tolerance, list);
  for (int i = 0; i < 2; ++i) {
    const LWQ_FPoint from = c[i], e = LWQ_PointSub(c[i + 2], c[i]);
    const double t = LWQ_VectorProjection(e, LWQ_PointSub(p, from));
    if (t >= 0 && t <= 1 && LWQ_PointDistance(p, LWQ_PointAdd(from, LWQ_PointScale(e, t))) < tolerance) {
      found = 1;
      AddBoxRelativePick(o, p, list);
    }
  }
  if (OnNameLabel(o, c, p)) {
    found = 1;
    AddBoxRelativePick(o, p, list);
  }
  return found;
}

LWQ_FPoint PickPosition(PICK* p, OBJ* o) {
  const BXO_PICK* b = reinterpret_cast<const BXO_PICK*>(p);
  LWQ_FPoint c[4];
  if (!PlacedCorners(o ? o : p->object, c)) return LWQ_FPoint{0.0f, 0.0f};
  const int i = b->edge & 3;
  return LWQ_PointLerp(c[i], c[(i + 1) & 3], b->t);
}

void ChannelsChanged(void* arg) {
  OBJ* def = static_cast<OBJ*>(arg);
  if (!def || !OBJ_is_ctdef(def) || !KRN_classes.ctobj) return;
  const int n = CTDEF_ink_count(def);
  for (KREC* r = KRN_classes.ctobj->hdr.newest; r; r = r->older) {
    OBJ* o = reinterpret_cast<OBJ*>(r);
    if (CTOBJ_of(o)->definition == def && CTOBJ_of(o)->channel_count < n) CTOBJ_grow_channel_table(o, n);
  }
}

}  // namespace

void CTOBJ_channels_changed(void* definition) { ChannelsChanged(definition); }

OBJ_GCLASS* CTOBJ_init_class() {
  if (!KRN_classes.ctobj) KRN_classes.ctobj = CLS_new_object_class();
  OBJ_GCLASS* c = KRN_classes.ctobj;
  c->caches_boxes = 1;
  c->is_leaf = 1;
  c->copy = &Copy;
  c->del = &Delete;
  c->transform = &Transform;
  c->bbox = c->tight_bbox = c->geometry_bbox = &Box;
  c->rotated_bbox = &Rotated;
  c->frame = &Frame;
  c->rotated_frame = &RotatedFrame;
  c->accepts_attribute = &Accepts;
  c->attribute_added = &AttributeAdded;
  c->active_changed = &ActiveChanged;
  c->paint_usage = &PaintUsage;
  c->paint_update = &PaintUpdate;
  c->invalidate_paints = &InvalidatePaints;
  c->size = &Size;
  c->print = &Print;
  c->describe = &Describe;
  c->hit_test = &Hit;
  c->pick_position = &PickPosition;
  c->pick_size = &BXO_pick_size;
  c->pick_copy = &BXO_pick_copy;
  c->pick_free = &BXO_pick_free;
  c->instance_size = sizeof(CTOBJ);
  add_standing_message_handler(209, &ChannelsChanged);
  return c;
}

OBJ* CTOBJ_new_empty() {
  OBJ* o = OBJ_new(KRN_classes.ctobj ? KRN_classes.ctobj : CTOBJ_init_class());
  CTOBJ_of(o)->matrix = LWQ_TMatrix{0, 0, 0, 0, 0, 0};
  return o;
}

OBJ* CTOBJ_new(const LWQ_TMatrix* m, OBJ* def) {
  OBJ* o = CTOBJ_new_empty();
  CTOBJ_of(o)->matrix = *m;
  CTOBJ_set_definition(o, def);
  if (def) CTOBJ_grow_channel_table(o, CTDEF_ink_count(def));
  return o;
}

// A new definition keeps the channel paints of a mapped image for the channels it still has
// (entries past its channel count stay, unused); a shown image without a map prints on the
// new definition's inks, mapped to the document.
void CTOBJ_set_definition(OBJ* o, OBJ* def) {
  CTOBJ* c = CTOBJ_of(o);
  if (def == c->definition) return;
  const bool replaced = c->definition != nullptr;
  std::vector<PAINT_HANDLE*> kept;
  if (c->definition) {
    if (c->map_set) kept.assign(c->channels, c->channels + c->channel_count);
    OBJ_changed(o, OBJ_LEVEL_STRUCTURE);
    KRN_free(c->channels);
    c->channels = nullptr;
    c->channel_count = 0;
    if (Active(o)) CTDEF_unuse(c->definition);
    if (Attached(o)) CTDEF_detach(c->definition);
    CTDEF_release(&c->definition);
  }
  c->definition = def ? CTDEF_ref(def) : nullptr;
  if (def) {
    if (Attached(o)) CTDEF_attach(def);
    if (Active(o)) {
      CTDEF_use(def);
      if (!c->map_set) CTDEF_relink_inks(def);
    }
    if (c->channel_count < CTDEF_ink_count(def)) CTOBJ_grow_channel_table(o, CTDEF_ink_count(def));
  }
  for (std::size_t i = 0; i < kept.size(); ++i) CTOBJ_set_channel_paint(o, static_cast<int>(i), kept[i]);
  OBJ_invalidate_bbox(o);
  OBJ_changed(o, OBJ_LEVEL_STRUCTURE);
  if (replaced) send_object_message(112, o);
}

PAINT_HANDLE* CTOBJ_get_channel_paint(OBJ* o, int channel) {
  CTOBJ* c = CTOBJ_of(o);
  return c->map_set && channel >= 0 && channel < c->channel_count ? c->channels[channel] : nullptr;
}

int CTOBJ_has_channel_paints(OBJ* o) { return CTOBJ_of(o)->map_set == 1 ? 1 : 0; }

int CTOBJ_uses_paint(OBJ* o, PAINT_HANDLE* paint) {
  CTOBJ* c = CTOBJ_of(o);
  if (!c->map_set) return 0;
  for (int i = 0; i < c->channel_count; ++i)
    if (c->channels[i] && c->channels[i] == paint) return 1;
  return 0;
}

void CTOBJ_set_channel_paint(OBJ* o, int channel, PAINT_HANDLE* paint) {
  if (channel < 0) return;
  CTOBJ* c = CTOBJ_of(o);
  if (c->channel_count < channel + 1) CTOBJ_grow_channel_table(o, channel + 1);
  c->map_set = 1;
  c->channels[channel] = paint;
  OBJ_changed_here(o, OBJ_LEVEL_CONTENT);
  send_object_message(112, o);
  send_object_message(215, o);
}

void CTOBJ_clear_channel_paints(OBJ* o) {
  CTOBJ* c = CTOBJ_of(o);
  if (!c->map_set) return;
  c->map_set = 0;
  for (int i = 0; i < c->channel_count; ++i) c->channels[i] = nullptr;
  send_object_message(215, o);
  OBJ_changed_here(o, OBJ_LEVEL_CONTENT);
  send_object_message(112, o);
}

void CTOBJ_grow_channel_table(OBJ* o, int n) {
  CTOBJ* c = CTOBJ_of(o);
  if (n < 0) n = 0;
  c->channels = static_cast<PAINT_HANDLE**>(
      KRN_realloc(c->channels, sizeof(PAINT_HANDLE*) * static_cast<std::size_t>(c->channel_count),
                  sizeof(PAINT_HANDLE*) * static_cast<std::size_t>(n)));
  for (int i = c->channel_count; i < n; ++i) c->channels[i] = nullptr;
  c->channel_count = n;
}

void CTOBJ_set_channel_paints(OBJ* o, int count, PAINT_HANDLE* const* paints) {
  CTOBJ* c = CTOBJ_of(o);
  const int channels = c->definition ? CTDEF_channel_count(c->definition) : 0;
  if (c->channel_count < channels) CTOBJ_grow_channel_table(o, channels);
  c->map_set = 1;
  const int n = paints ? std::min(count, channels) : 0;
  for (int i = 0; i < n; ++i) c->channels[i] = paints[i];
  OBJ_changed_here(o, OBJ_LEVEL_CONTENT);
  send_object_message(112, o);
  send_object_message(215, o);
}

int CTOBJ_has_data(OBJ* o) {
  CTOBJ* c = CTOBJ_of(o);
  return c->definition ? CTDEF_has_data(c->definition) : 0;
}

void CTOBJ_set_channel_inks(OBJ* o, PTRA* inks) {
  CTOBJ* c = CTOBJ_of(o);
  OBJ* def = c->definition;
  const int channels = def ? CTDEF_channel_count(def) : 0;
  // The given inks differ from the definition's when one is missing, is not the first ink of
  // its name, is not equal or is not of the normal type.
  bool differ = false;
  if (inks) {
    for (int i = 0; i < channels && !differ; ++i) {
      INK* given = i < PTRA_count(inks) ? static_cast<INK*>(PTRA_get(inks, i)) : nullptr;
      INK** own = CTDEF_get_ink(def, i);
      differ = !given || !own || !*own || !(given->state & INK_FIRST_OF_NAME) || !INK_equal(given, *own) ||
               given->type != INK_TYPE_NORMAL;
    }
    if (!differ && def) differ = CTDEF_inks_changed(def) != 0;
  }
  if (!differ && !c->map_set) return;
  // The table of exactly the channel count: the paints of the given inks, or none.
  if (c->channel_count != channels) {
    c->channels = static_cast<PAINT_HANDLE**>(
        KRN_realloc(c->channels, sizeof(PAINT_HANDLE*) * static_cast<std::size_t>(c->channel_count),
                    sizeof(PAINT_HANDLE*) * static_cast<std::size_t>(channels)));
    for (int i = c->channel_count; i < channels; ++i) c->channels[i] = nullptr;
    c->channel_count = channels;
  }
  c->map_set = differ ? 1 : 0;
  for (int i = 0; i < channels; ++i) {
    INK* given = differ && i < PTRA_count(inks) ? static_cast<INK*>(PTRA_get(inks, i)) : nullptr;
    c->channels[i] = given ? PTB_find_palette_paint(nullptr, given) : nullptr;
  }
  OBJ_changed_here(o, OBJ_LEVEL_CONTENT);
  send_object_message(112, o);
  send_object_message(215, o);
}

void CTOBJ_set_separations(OBJ* o, PTRA* separations) {
  if (!o || !separations) return;
  const int n = PTRA_count(separations);
  PTRA* inks = PTRA_new(n > 0 ? n : 1);
  for (int i = 0; i < n; ++i) {
    SEP_RECORD* s = static_cast<SEP_RECORD*>(PTRA_get(separations, i));
    PTRA_set(inks, i, s ? SEP_first_ink(s) : nullptr);
  }
  CTOBJ_set_channel_inks(o, inks);
  PTRA_delete(&inks);
}

void CTOBJ_set_channel_paint_handles(OBJ* o, PTRA* handles) {
  if (!handles) return;
  const int n = PTRA_count(handles);
  PTRA* inks = PTRA_new(n > 0 ? n : 1);
  for (int i = 0; i < n; ++i) PTRA_set(inks, i, PAI_handle_main_ink(static_cast<PAINT_HANDLE*>(PTRA_get(handles, i))));
  CTOBJ_set_channel_inks(o, inks);
  PTRA_delete(&inks);
}
