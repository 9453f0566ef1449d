// Text objects.
#include "model/ctxt.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "model/attr.h"
#include "model/cmbobj.h"
#include "containers/darray.h"
#include "containers/kheap.h"
#include "containers/sgenlist.h"
#include "fontdb/FontMapping.h"
#include "model/libobj.h"
#include "tools/objgroup.h"
#include "model/refobj.h"
#include "fontdb/fontdb.h"
#include "fontformats/GFEncoding.h"
#include "model/paint.h"
#include "reuse/reuse_msg.h"
#include "document/settings.h"
#include "model/superclass.h"
#include "model/tags.h"
#include "tools/objtools.h"

namespace {

// Millimetres per item unit: 7200 units make one inch of 25.4 mm. Item positions and sizes are
// integers in this unit, and the text's matrix takes them to the page.
constexpr double kKernelUnit = 25.4 / 7200.0;

LWQ_TMatrix DefaultMatrix() {
  LWQ_TMatrix m;
  LWQ_MatrixScale(&m, kKernelUnit, kKernelUnit);
  return m;
}

// Items and Count accept a text whose item array was not created yet: they give null and 0, so a
// loop bounded by Count does not reach the null pointer.
TXT_ITEM* Items(CTXT* t) { return t->items ? static_cast<TXT_ITEM*>(DA_data(t->items)) : nullptr; }
int Count(CTXT* t) { return t->items ? DA_count(t->items) : 0; }

// The item box as a float box of item space.
LWQ_FBox ItemBox(OBJ* o) {
  std::int32_t vmin, vmax, hmin, hmax;
  // CTXT_get_item_box gives the v range before the h range, while the box wants x first: h is the
  // x axis of item space and v the y axis.
  CTXT_get_item_box(o, &vmin, &vmax, &hmin, &hmax);
  LWQ_FBox b;
  b.xmin = static_cast<float>(hmin);
  b.xmax = static_cast<float>(hmax);
  b.ymin = static_cast<float>(vmin);
  b.ymax = static_cast<float>(vmax);
  return b;
}

// The item array is duplicated, so the copy can be changed apart from its source. The cached
// outlines and the cached box are not carried over: CTXT_new leaves both empty and they are built
// again when asked for.
OBJ* Copy(OBJ* o) {
  CTXT* s = CTXT_of(o);
  OBJ* c = CTXT_new();
  CTXT* t = CTXT_of(c);
  t->matrix = s->matrix;
  t->items = s->items ? DA_copy(s->items) : nullptr;
  t->spacing_present = s->spacing_present;
  std::memcpy(t->spacing, s->spacing, sizeof t->spacing);
  return c;
}

void DropOutlines(OBJ* o) {
  CTXT* t = CTXT_of(o);
  if (!t->outlines) return;
  OBJ* g = t->outlines;
  // The field is cleared first, so that the text no longer points at the group while it is being
  // detached and deleted.
  t->outlines = nullptr;
  if (OBJ_get_parent(g)) OBJ_detach(g);
  OBJ_delete(&g);
}

void Delete(OBJ** o) {
  // The text owns its cached outlines and its item array, so both go before the object itself. The
  // paints that the items point to are not freed here.
  DropOutlines(*o);
  CTXT* t = CTXT_of(*o);
  if (t->items) DA_free(t->items);
  KRN_free(*o, sizeof(CTXT));
  *o = nullptr;
}

// Only the matrix changes. The items and their cached box are in item space, which lies before the
// matrix, so box_valid can stay as it is; the spacing values are dropped.
void Transform(OBJ* o, const LWQ_TMatrix* m) {
  CTXT* t = CTXT_of(o);
  LWQ_MatrixConcat(&t->matrix, &t->matrix, m);
  t->spacing_present = 0;
}

LWQ_FBox* Box(LWQ_FBox* out, OBJ* o) {
  const LWQ_FBox b = ItemBox(o);
  return LWQ_BoxTransform(out, &b, &CTXT_of(o)->matrix);
}

LWQ_FBox* Rotated(LWQ_FBox* out, OBJ* o, double angle) {
  const LWQ_FBox b = ItemBox(o);
  LWQ_TMatrix r, m;
  LWQ_MatrixRotate(&r, -angle);
  LWQ_MatrixConcat(&m, &CTXT_of(o)->matrix, &r);
  return LWQ_BoxTransform(out, &b, &m);
}

int Frame(OBJ* o, LWQ_FPoint* origin, LWQ_FPoint* x, LWQ_FPoint* y) {
  const LWQ_FBox b = ItemBox(o);
  LWQ_BoxFrame(&b, &CTXT_of(o)->matrix, origin, x, y);
  return 1;
}

// The point is taken back into item space and tested against the upright item box there, so a
// rotated or slanted text is hit on its own parallelogram and not on its page box. A text without
// items, or with a matrix that has no inverse, cannot be hit. The tolerance is not used.
int HitTest(OBJ* o, LWQ_FPoint p, double, SGL* result) {
  CTXT* t = CTXT_of(o);
  if (Count(t) == 0) return 0;
  LWQ_TMatrix inv;
  if (!LWQ_MatrixInvert(&inv, &t->matrix)) return 0;
  LWQ_MatrixTransformPoint(&inv, &p);
  const LWQ_FBox b = ItemBox(o);
  // The test is written as a negated conjunction so that a coordinate that is not a number counts
  // as a miss.
  if (!(p.x >= b.xmin && p.x <= b.xmax && p.y >= b.ymin && p.y <= b.ymax)) return 0;
  CTXT_PICK* k = static_cast<CTXT_PICK*>(KRN_alloc(sizeof(CTXT_PICK)));
  std::memset(k, 0, sizeof *k);
  OBJ_pick_init(&k->pick, o);
  k->pick.type = 10;
  // The hit position is kept in whole item units, cut towards zero: 12.7 becomes 12. PickPosition
  // maps these values forward again, so it can differ from the point that was clicked by less than
  // one unit on each axis.
  k->v = static_cast<std::int32_t>(p.y);
  k->h = static_cast<std::int32_t>(p.x);
  if (result)
    SGL_append(result, k);
  else
    KRN_free(k, sizeof(CTXT_PICK));
  return 1;
}

LWQ_FPoint PickPosition(PICK* pick, OBJ*) {
  CTXT_PICK* k = reinterpret_cast<CTXT_PICK*>(pick);
  LWQ_FPoint p{static_cast<float>(k->h), static_cast<float>(k->v)};
  // The text's current matrix is used, not the one at the time of the hit, so a pick follows its
  // text when that is moved. The text is taken from the pick; the object argument is ignored.
  LWQ_MatrixTransformPoint(&CTXT_of(pick->object)->matrix, &p);
  return p;
}
void PickFree(PICK** pick) {
  KRN_free(*pick, sizeof(CTXT_PICK));
  *pick = nullptr;
}
int PickSize(PICK*) { return static_cast<int>(sizeof(CTXT_PICK)); }
PICK* PickCopy(PICK* pick) {
  CTXT_PICK* c = static_cast<CTXT_PICK*>(KRN_alloc(sizeof(CTXT_PICK)));
  *c = *reinterpret_cast<CTXT_PICK*>(pick);
  // The struct copy above would leave both picks pointing at the same reserved data, so the copy
  // starts without any.
  c->pick.reserved[0] = c->pick.reserved[1] = nullptr;
  return &c->pick;
}

int Size(OBJ* o) {
  if (!OBJ_is_textobj(o)) KRN_error_print("class_error");
  CTXT* t = CTXT_of(o);
  return 264 + (t->items ? static_cast<int>(DA_mem_size(t->items)) : 0);
}

bool DebugItems() {
  // The environment is read once: -1 means not read yet, and a change of the variable after the
  // first call has no effect. Just the first character counts, so "1" and "10" both switch the
  // listing on.
  static int on = -1;
  if (on < 0) {
    const char* v = std::getenv("REZI_DEBUG");
    on = v && v[0] == '1' ? 1 : 0;
  }
  return on == 1;
}

std::string UnicodeOf(std::int32_t font, std::int32_t code) {
  GFEncoding* e = fontdb_getEncoding(font);
  if (!e) return "???";
  std::string out = "???";
  try {
    e->AddRef();
    const GSmallByteString bytes = fontdb_code_to_bytes(e, static_cast<uint32_t>(code));
    GBuffer u;
    if (!bytes.IsEmpty() && e->CodeToUnicodeText(bytes, u)) {
      out.clear();
      for (int32_t i = 0; i + 1 < u.GetLength(); i += 2) {
        // The converted text is read as big-endian pairs of bytes: 00 41 gives 'A', while 26 3A is
        // above 255 and gives a dot, as control characters do. An odd last byte is ignored.
        const unsigned unit = (u.GetData()[i] << 8) | u.GetData()[i + 1];
        out += unit < 256 && unit >= 32 ? static_cast<char>(unit) : '.';
      }
    }
  } catch (const GException&) {
    out = "???";
  }
  GRefCount::Release(e);
  return out;
}

void Print(OBJ* o, int depth) {
  CTXT* t = CTXT_of(o);
  OBJ_print_header(o, "CTXTOBJ", depth);
  OBJ_dump_indent(depth);
  KRN_print("#=%d ", Count(t));
  if (t->spacing_present) KRN_print("SPC=%f/%f ", t->spacing[0], t->spacing[2]);
  LWQ_MatrixPrint("T=", &t->matrix);
  // The lines above make up the normal dump; the listing item by item appears only when DebugItems
  // is on.
  if (!DebugItems()) return;
  KRN_print("\n");
  LWQ_MatrixPrint("M=", &t->matrix);
  for (int i = 0; i < Count(t); ++i) {
    const TXT_ITEM& it = Items(t)[i];
    KRN_print("\n");
    OBJ_dump_indent(depth + 1);
    if (TXT_is_glyph(it)) {
      KRN_print("V=%5d H=%5d C=%3d=%s FT=%5d VS=%5d HS=%5d ", it.v, it.h, it.code, UnicodeOf(it.font, it.code).c_str(),
                it.font, it.vs, it.hs);
      if (it.sl != 0) KRN_print("SL=%8.3f ", it.sl);
      if (it.a != 0) KRN_print("A=%8.3f ", it.a);
    } else if (TXT_is_rule(it)) {
      KRN_print("V=%5d H=%5d UNDERLINE  VS=%5d HS=%5d ", it.v, it.h, it.vs, it.hs);
    } else {
      KRN_print("V=%5d H=%5d ????? VS=%5d HS=%5d ", it.v, it.h, it.vs, it.hs);
    }
    if (it.paint) KRN_print("C0L=%08X\n", static_cast<unsigned>(it.paint->hdr.serial));
  }
}

void Describe(OBJ*, int, char* text) { std::snprintf(text, 256, "Composed Text"); }

int Accepts(OBJ*, ATTR* a) { return a && ATTR_is_fillpaint(a) ? 1 : 0; }

// A text draws its items' own paints, and its fill attributes over every item.
int HasMarks(OBJ* o) {
  CTXT* t = CTXT_of(o);
  for (int i = 0; i < Count(t); ++i)
    if (Items(t)[i].paint) return 1;
  // Fill attributes need items to cover, so they count as marks only when the text has at least
  // one.
  return Count(t) > 0 && ATTR_chain_paints(OBJ_get_attributes(o)) ? 1 : 0;
}

void AttributeAdded(OBJ* o, ATTR* a) {
  if (IO_get_technical_separations()) OBJ_fix_technical_paint(o, a);
}

// The outlines are built on the first call and kept in the text, which goes on owning them: a
// caller must not delete the result. They last until DropOutlines runs, as the class's
// drop_substitute or from Delete. A text that yields no contours caches an empty group, so it is
// not converted again each time.
OBJ* Substitute(OBJ* o) {
  CTXT* t = CTXT_of(o);
  if (!t->outlines) t->outlines = CTXT_to_outlines(o);
  return t->outlines;
}

void InvalidatePaints(OBJ* o) {
  CTXT* t = CTXT_of(o);
  for (int i = 0; i < Count(t); ++i)
    if (PAINT_HANDLE* h = Items(t)[i].paint)
      if (h->paint) h->paint->flags |= PAI_REFERENCED;
}

// The shared walk of PaintUsage and PaintUpdate, which differ only in what they do to each item's
// paint. The result is 1 when a painted item has a blend of 15 or more, the same limit as for
// attribute flags: code 25 gives blend 15 and counts, code 24 gives 14 and does not.
int UsageOf(OBJ* o, void (*op)(PAINT_HANDLE*)) {
  CTXT* t = CTXT_of(o);
  int blend = 0;
  for (int i = 0; i < Count(t); ++i) {
    const TXT_ITEM& it = Items(t)[i];
    if (!it.paint) continue;
    op(it.paint);
    int overprint;
    if (CTXT_blend_of_code(it.blend, &overprint) >= 15) blend = 1;
  }
  return blend;
}
int PaintUsage(OBJ* o) { return UsageOf(o, &PAI_handle_mark_inks_used); }
int PaintUpdate(OBJ* o) { return UsageOf(o, &PAI_handle_refresh_inks); }

// Outline conversion: the walker appends each glyph's contour object after the previous one.
// With a device transform (user units to device pixels), each glyph is moved so that its origin
// falls on the nearest corner of a whole pixel of a grid of pixel units, as aliased raster output
// places glyphs: every copy of a glyph then takes the same pixels wherever it stands on the line.
OBJ* ToOutlines(OBJ* o, const LWQ_TMatrix* device = nullptr, double pixel = 1) {
  CTXT* t = CTXT_of(o);
  LWQ_TMatrix back{};
  // Without a positive pixel size or an inverse of the device matrix there is no grid to align to,
  // so the conversion goes on as if no device were given. Writing the test as !(pixel > 0) also
  // catches a size that is not a number.
  if (device && (!(pixel > 0) || !LWQ_MatrixInvert(&back, device))) device = nullptr;
  // The inverse is used for displacements only, never for points, so its translation must be zero.
  back.tx = back.ty = 0;
  // Vignette paints take their geometry into the text's own paint references first, so that
  // the outlines' copies keep it.
  OBJ_prepare_vignette_paints(o);
  OBJ* group = COMBI_new();
  // The font matrix is shared state of the font drawer. It is saved here and restored after the
  // loop, which has no return inside it, so push and pop stay paired.
  FONTD_push_state();
  FONTD_set_matrix(&t->matrix);
  OBJ* previous = nullptr;
  std::int32_t font = 0, vsMax = 0;
  bool oneFont = true;
  for (int i = 0; i < Count(t); ++i) {
    const TXT_ITEM& it = Items(t)[i];
    if (i == 0)
      font = it.font;
    else if (it.font != font)
      oneFont = false;
    vsMax = std::max(vsMax, it.vs);
    if (device && TXT_is_glyph(it)) {
      // The origin in device pixels, and the move to the grid's corner back in user units.
      const LWQ_TMatrix& m = t->matrix;
      const double ux = m.tx + m.a * it.h + m.c * it.v, uy = m.ty + m.b * it.h + m.d * it.v;
      const double dx = device->tx + device->a * ux + device->c * uy, dy = device->ty + device->b * ux + device->d * uy;
      // Rounds to the nearest multiple of pixel, with halves going up. For dx = 10.6 and pixel 1
      // the target is 11 and mx is 0.4; with pixel 4 the target is 12 and mx is 1.4. At two device
      // pixels per user unit, a move of 0.4 pixels becomes 0.2 user units.
      const double mx = std::floor(dx / pixel + 0.5) * pixel - dx, my = std::floor(dy / pixel + 0.5) * pixel - dy;
      // Each glyph starts again from the text's own matrix, so the small moves do not add up along
      // the line. When a move is not finite the glyph keeps its own place.
      LWQ_TMatrix moved = m;
      if (std::isfinite(mx) && std::isfinite(my)) {
        moved.tx += back.a * mx + back.c * my;
        moved.ty += back.b * mx + back.d * my;
      }
      FONTD_set_matrix(&moved);
    }
    OBJ* c = FONTD_item_to_contours(&it);
    // An embedded item converts to the placed reference to its image, which has no children.
    if (OBJ_child_count(c) == 0 && !OBJ_is_refobj(c)) {
      // A blank such as a space has no contours; it is dropped here, so the group can hold fewer
      // children than the text has items.
      OBJ_delete(&c);
      continue;
    }
    // A placed image keeps its own colours: only outlines take the text's paints.
    if (!OBJ_is_refobj(c)) CTXT_apply_item_paint(c, o, &it);
    // Inserting behind the previous child keeps the children in the order of the items. It also
    // leaves previous null when nothing was converted, which is tested after the loop.
    if (previous)
      OBJ_insert_after(previous, c);
    else
      OBJ_insert_last(group, c);
    previous = c;
  }
  FONTD_pop_state();
  if (!previous) return group;
  // The outlines draw as the text did: inside the text's transparency group (its opacity,
  // blend and knock-out).
  OBJ_copy_group(group, o);
  // The tag names a single font, so a text of mixed fonts gets none.
  if (oneFont && Count(t) > 0) CTXT_tag_outlines(group, font, vsMax, true);
  return group;
}

}  // namespace

OBJ_GCLASS* CTXT_class_init() {
  // The class record is created only when there is none yet, and the slots are then filled in
  // whatever was there, so calling this more than once does no more than store the same values
  // again.
  if (!KRN_classes.textobj) KRN_classes.textobj = CLS_new_object_class();
  OBJ_GCLASS* c = KRN_classes.textobj;
  c->caches_boxes = 1;
  c->is_leaf = 1;
  c->copy = &Copy;
  c->del = &Delete;
  c->transform = &Transform;
  // A text knows one box, that of its items, so the three kinds of box share one method.
  c->bbox = c->tight_bbox = c->geometry_bbox = &Box;
  c->rotated_bbox = &Rotated;
  c->frame = &Frame;
  c->hit_test = &HitTest;
  c->pick_position = &PickPosition;
  c->pick_free = &PickFree;
  c->pick_size = &PickSize;
  c->pick_copy = &PickCopy;
  c->size = &Size;
  c->print = &Print;
  c->describe = &Describe;
  c->accepts_attribute = &Accepts;
  c->has_marks = &HasMarks;
  c->attribute_added = &AttributeAdded;
  c->substitute = &Substitute;
  c->drop_substitute = &DropOutlines;
  c->invalidate_paints = &InvalidatePaints;
  c->paint_usage = &PaintUsage;
  c->paint_update = &PaintUpdate;
  c->instance_size = sizeof(CTXT);
  return c;
}

OBJ* CTXT_new() {
  // A class record may exist before its methods are set, so the copy slot is tested too, as the
  // sign that CTXT_class_init has filled it.
  OBJ* o = OBJ_new(KRN_classes.textobj && KRN_classes.textobj->copy ? KRN_classes.textobj : CTXT_class_init());
  CTXT* t = CTXT_of(o);
  t->matrix = DefaultMatrix();
  t->items = nullptr;
  t->outlines = nullptr;
  t->box_valid = 0;
  t->vmin = t->vmax = t->hmin = t->hmax = 0;
  t->flags = 0;
  t->spacing_present = 0;
  std::memset(t->spacing, 0, sizeof t->spacing);
  return o;
}

// The array is taken over, not copied: Delete frees it with the text, so the caller must not free
// it or give it to a second text. Null is allowed, and CTXT_add_item then creates the array.
OBJ* CTXT_new_with_items(const LWQ_TMatrix* matrix, DA* items) {
  OBJ* o = CTXT_new();
  CTXT_of(o)->matrix = *matrix;
  CTXT_of(o)->items = items;
  return o;
}

int CTXT_item_count(OBJ* text) { return Count(CTXT_of(text)); }
// The index is not checked and must lie between 0 and the item count less one. Changes made
// through the pointer go unnoticed by the cached box, which stays in use until box_valid is
// cleared.
TXT_ITEM* CTXT_item(OBJ* text, int i) { return Items(CTXT_of(text)) + i; }

void CTXT_add_item(OBJ* text, const TXT_ITEM* item) {
  CTXT* t = CTXT_of(text);
  if (!t->items) t->items = DA_new(static_cast<int>(sizeof(TXT_ITEM)), 16);
  DA_append(t->items, item, 1);
  // The new item may lie outside the cached box, so the next query has to measure again.
  t->box_valid = 0;
}

// Cuts a text into one text per run of neighbouring items with equal v. Only neighbours are
// compared: v values 100, 100, 250, 100 give three runs, since the last item does not rejoin the
// first two. With fewer than two runs the text itself comes back and delete_source has no effect,
// so a caller must compare the result with what it passed in.
OBJ* CTXT_split_by_baseline(OBJ* text, int delete_source) {
  if (!text || !OBJ_is_textobj(text)) return text;
  const int n = CTXT_item_count(text);
  std::vector<std::pair<int, int>> runs;  // first item, end
  for (int i = 0; i < n; ++i) {
    // The list is empty only for the first item, and the test stops there, so item i - 1 is read
    // only when it exists.
    if (runs.empty() || CTXT_item(text, i)->v != CTXT_item(text, i - 1)->v)
      runs.emplace_back(i, i + 1);
    else
      runs.back().second = i + 1;
  }
  if (runs.size() <= 1) return text;
  const CTXT* source = CTXT_of(text);
  OBJ* group = COMBI_new();
  for (const auto& [first, end] : runs) {
    // Each part takes the whole matrix of the source and its items unchanged, so every character
    // stays where it was on the page.
    OBJ* part = CTXT_new_with_items(&source->matrix, nullptr);
    CTXT_reserve_items(part, end - first);
    for (int i = first; i < end; ++i) CTXT_add_item(part, CTXT_item(text, i));
    CTXT_of(part)->flags = source->flags;
    CTXT_of(part)->spacing_present = source->spacing_present;
    std::memcpy(CTXT_of(part)->spacing, source->spacing, sizeof source->spacing);
    for (ATTR* a = OBJ_get_attributes(text); a; a = a->next) OBJ_append_attribute(part, ATTR_copy(a));
    // The newest child is the first: the first run ends as the last child, drawn first.
    OBJ_insert_first(group, part);
  }
  // The new group is not put in the place of the source: that is left to the caller, who has to
  // note the position beforehand. The caller's own pointer to the source is invalid after this, as
  // only the local one is reset.
  if (delete_source) {
    if (text->parent) OBJ_unlink(text);
    OBJ_delete(&text);
  }
  return group;
}

void CTXT_reserve_items(OBJ* text, int n) {
  CTXT* t = CTXT_of(text);
  if (!t->items) t->items = DA_new(static_cast<int>(sizeof(TXT_ITEM)), 16);
  DA_grow(t->items, n);
}

// Builds a text from length bytes of UTF-8, with one item per character code of the font's
// encoding. The size is in millimetres. The result is null when the font has no encoding or the
// string cannot be converted or decoded; nothing is allocated for the text before that is known.
OBJ* CTXT_from_string(const float position[2], double angle, double size, std::int32_t font, const char* text,
                      int length) {
  GFEncoding* e = fontdb_getEncoding(font);
  if (!e) return nullptr;
  GBuffer converted;
  GFCodeArray codes;
  bool ok = false;
  try {
    const GBuffer utf8(text, length);
    const int32_t r = e->ConvertFrom(utf8, GUTF8Encoding::GetInstance(), converted);
    ok = r != kGConvertFailed && e->Decode(converted, codes);
  } catch (const GException&) {
    ok = false;
  }
  if (!ok) {
    GRefCount::Release(e);
    return nullptr;
  }
  // Millimetres to item units, cut to a whole number: a size of 10 gives 2834.
  const std::int32_t units = static_cast<std::int32_t>(7200.0 * size / 25.4);
  OBJ* o = CTXT_new();
  std::int32_t h = 0, v = 0, index = 0;
  for (const GSmallByteString& c : codes) {
    TXT_ITEM it{font, static_cast<std::int32_t>(c.ToUInt()), index++, v, h, units, units, 0, 0, 1.0f, nullptr, -1};
    CTXT_add_item(o, &it);
    double adv[2] = {0, 0};
    try {
      // A glyph whose advance cannot be read is kept with an advance of zero, so the next one
      // lands on the same position.
      e->GetAdvance(c, adv);
    } catch (const GException&) {
      adv[0] = adv[1] = 0;
    }
    // Advances are in thousandths of the type size: 500 at 2834 units moves on by 1417. The
    // running position is a whole number and is cut after every glyph, unlike in the label layout
    // below, which carries the fractions along.
    h = static_cast<std::int32_t>(h + units * adv[0] / 1000.0);
    v = static_cast<std::int32_t>(v + units * adv[1] / 1000.0);
  }
  GRefCount::Release(e);
  LWQ_TMatrix m = DefaultMatrix(), step;
  if (std::fabs(angle) >= 1e-6) LWQ_MatrixConcat(&m, &m, LWQ_MatrixRotate(&step, angle));
  // The order matters: items are scaled to millimetres, then rotated about the start of the
  // string, and moved to the position last. Moving before rotating would swing the position around
  // the page origin.
  LWQ_MatrixConcat(&m, &m, LWQ_MatrixTranslate(&step, position[0], position[1]));
  CTXT_of(o)->matrix = m;
  return o;
}

namespace {

// The number of code points of valid UTF-8, or -1.
int Utf8Count(const char* s, int length) {
  int n = 0;
  for (int i = 0; i < length;) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte tells how many bytes follow: 0xE2 shifted right by four is 14, so two follow.
    // A continuation byte in lead position, such as 0x80, matches no case and gives -1.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII characters. The last test catches a
    // sequence cut off by the end: with length 4, a three-byte lead at index 2 would need index 4.
    if (extra < 0 || (extra == 1 && c < 0xC2) || i + extra > length - 1) return -1;
    for (int k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return -1;
    i += extra + 1;
    ++n;
  }
  return n;
}

}  // namespace

// Lays out a name in the middle of an image whose corners run around it: 0 to 1 is the width, 0 to
// 3 the height, and 2 lies opposite 0. On success the caller owns the item array and must release
// it with DA_free. On failure items is null and count is 0.
bool CTXT_layout_label_in(std::int32_t font, const float corners[4][2], const char* name, double tolerance, DA** items,
                          int* count, LWQ_TMatrix* matrix) {
  *items = nullptr;
  *count = 0;
  const int length = static_cast<int>(std::strlen(name));
  const int n = Utf8Count(name, length);
  if (n <= 0 || !(tolerance > 0)) return false;
  const double width = std::hypot(corners[1][0] - corners[0][0], corners[1][1] - corners[0][1]);
  const double height = std::hypot(corners[3][0] - corners[0][0], corners[3][1] - corners[0][1]);
  // The room for one character: an equal share of the width, or a quarter of the height if that is
  // less.
  const double cell = std::min(width / n, height / 4);
  // The room measured in tolerances; below 4 there is no label. This also ends the work for an
  // image without width or height.
  const double e = cell / tolerance;
  if (!(e >= 4)) return false;
  const double f = e < 12 ? 8 : e < 24 ? 16 : e < 48 ? 32 : 48;
  // As cell / e is the tolerance, the type size is f tolerances, in item units. An image of 100 by
  // 60 with a name of 10 characters and tolerance 0.5 has cell 10 and e 20, so f is 16 and the
  // size 8 mm, or 2267 units.
  const std::int32_t m = static_cast<std::int32_t>(f * cell / e * 7200 / 25.4);
  GFEncoding* enc = fontdb_getEncoding(font);
  if (!enc) return false;
  GBuffer converted;
  GFCodeArray codes;
  bool ok = false;
  try {
    const int32_t r = enc->ConvertFrom(GBuffer(name, length), GUTF8Encoding::GetInstance(), converted);
    ok = r != kGConvertFailed && enc->Decode(converted, codes);
  } catch (const GException&) {
    ok = false;
  }
  if (!ok) {
    GRefCount::Release(enc);
    return false;
  }
  DA* list = DA_new(static_cast<int>(sizeof(TXT_ITEM)), 16);
  // The position is kept with its fractions and cut only when stored in an item, so rounding does
  // not build up along the name.
  double h = 0, v = 0;
  std::int32_t index = 0;
  for (const GSmallByteString& c : codes) {
    const TXT_ITEM it{font,
                      static_cast<std::int32_t>(c.ToUInt()),
                      index++,
                      static_cast<std::int32_t>(v),
                      static_cast<std::int32_t>(h),
                      m,
                      m,
                      0,
                      0,
                      1.0f,
                      nullptr,
                      -1};
    DA_append(list, &it, 1);
    double adv[2] = {0, 0};
    try {
      enc->GetAdvance(c, adv);
    } catch (const GException&) {
      adv[0] = adv[1] = 0;
    }
    h += m * adv[0] / 1000.0;
    v += m * adv[1] / 1000.0;
  }
  GRefCount::Release(enc);
  // The middle of the run, half a type size to the negative side of v, is the point that will land
  // on the image's centre.
  const float o[2] = {static_cast<float>(h / 2), static_cast<float>(-(m / 2))};
  // The width and height in item units are matched with the image's edge vectors: a width of 100
  // mm gives 28346 units along an edge of length 100. The label thus keeps its size in millimetres
  // but turns and slants with the image.
  const float a1[2] = {static_cast<float>(static_cast<std::int32_t>(7200 * width / 25.4)), 0};
  const float a2[2] = {0, static_cast<float>(static_cast<std::int32_t>(7200 * height / 25.4))};
  const float to[2] = {(corners[0][0] + corners[2][0]) / 2, (corners[0][1] + corners[2][1]) / 2};
  const float t1[2] = {corners[1][0] - corners[0][0], corners[1][1] - corners[0][1]};
  const float t2[2] = {corners[3][0] - corners[0][0], corners[3][1] - corners[0][1]};
  if (!LWQ_MatrixFromPoints(matrix, o, a1, a2, to, t1, t2)) {
    // The outputs are not set yet at this point, so the list has to be freed here and the caller
    // sees an empty result.
    DA_free(list);
    return false;
  }
  *items = list;
  *count = DA_count(list);
  return true;
}

bool CTXT_layout_label(const float corners[4][2], const char* name, double tolerance, DA** items, int* count,
                       LWQ_TMatrix* matrix) {
  return CTXT_layout_label_in(fontdb_getdefaultfont(2, nullptr), corners, name, tolerance, items, count, matrix);
}

// The box is in item space and is measured only when box_valid is clear, then kept in the text.
// CTXT_add_item and CTXT_rescale_items clear the flag. A text without items gives zeros and leaves
// the cache alone.
void CTXT_get_item_box(OBJ* text, std::int32_t* vmin, std::int32_t* vmax, std::int32_t* hmin, std::int32_t* hmax) {
  CTXT* t = CTXT_of(text);
  if (Count(t) == 0) {
    *vmin = *vmax = *hmin = *hmax = 0;
    return;
  }
  if (!t->box_valid) {
    bool any = false;
    std::int32_t a = 0, b = 0, c = 0, d = 0;
    for (int i = 0; i < Count(t); ++i) {
      FONTD_BOX box;
      // Items without a box do not count. If none has one, the box is all zeros, and that result
      // is cached as well.
      if (!FONTD_item_box(&Items(t)[i], &box)) continue;
      // Lower bounds are rounded down and upper ones up, so the whole-number box encloses the
      // measured one: -3.2 to 7.1 becomes -4 to 8.
      const auto lo = [](float f) { return static_cast<std::int32_t>(std::floor(f)); };
      const auto hi = [](float f) { return static_cast<std::int32_t>(std::ceil(f)); };
      // The first box replaces the starting zeros; merging with them would stretch the result to
      // the origin for a text that lies away from it.
      if (!any) {
        a = lo(box.ymin);
        b = hi(box.ymax);
        c = lo(box.xmin);
        d = hi(box.xmax);
        any = true;
      } else {
        a = std::min(a, lo(box.ymin));
        b = std::max(b, hi(box.ymax));
        c = std::min(c, lo(box.xmin));
        d = std::max(d, hi(box.xmax));
      }
    }
    t->vmin = a;
    t->vmax = b;
    t->hmin = c;
    t->hmax = d;
    t->box_valid = 1;
  }
  *vmin = t->vmin;
  *vmax = t->vmax;
  *hmin = t->hmin;
  *hmax = t->hmax;
}

OBJ* CTXT_to_outlines(OBJ* text) { return ToOutlines(text); }

OBJ* CTXT_to_aligned_outlines(OBJ* text, const LWQ_TMatrix* device, double pixel) {
  return ToOutlines(text, device, pixel);
}

// Turns each item into a reference to a definition of unit size. Glyphs of equal font and code
// share one definition, and what differs between them (size, slant, rotation and place) goes into
// the matrix of each reference. The caller owns the returned group, which is empty when nothing
// could be drawn.
OBJ* CTXT_to_references(OBJ* text, OBJ* definitions) {
  CTXT* t = CTXT_of(text);
  OBJ* group = COMBI_new();
  OBJ* previous = nullptr;
  std::int32_t font = 0, vsMax = 0;
  bool oneFont = true;
  for (int i = 0; i < Count(t); ++i) {
    const TXT_ITEM& it = Items(t)[i];
    if (i == 0)
      font = it.font;
    else if (it.font != font)
      oneFont = false;
    vsMax = std::max(vsMax, it.vs);
    const bool rule = TXT_is_rule(it);
    // In a rule, vs and hs hold the position of the far end and not a size. Equal v at both ends
    // makes it horizontal: from v 100, h 0 to vs 100, hs 3600 is a horizontal rule of length 3600.
    const bool horizontal = rule && it.v == it.vs;
    if (rule && !horizontal && it.h != it.hs) continue;  // a rule of two slanted ends draws nothing
    // Rules are not shared: each keeps its own ends and thickness.
    // Without a list of its own, the glyphs are shared through the current document's library.
    OBJ* def = rule          ? nullptr
               : definitions ? LIBDEF_find_keyed_in(definitions, it.font, it.code)
                             : LIBDEF_find_keyed(it.font, it.code);
    if (!def) {
      TXT_ITEM unit = it;
      if (rule) {
        // The rule starts at the origin and is 7200 units long on its own axis; its real length
        // comes back through the scale of the reference.
        unit.v = unit.h = 0;
        unit.vs = horizontal ? 0 : 7200;
        unit.hs = horizontal ? 7200 : 0;
      } else {
        unit.v = unit.h = 0;
        unit.vs = unit.hs = 7200;
        // Slant and rotation must stay out of the shared definition, or other items of the same
        // glyph would inherit them.
        unit.sl = unit.a = 0;
      }
      // The contours are made with the default matrix in place of the text's, so the definition
      // does not depend on where this text stands. The state is restored at once, before an item
      // can be skipped.
      FONTD_push_state();
      LWQ_TMatrix unitMatrix = DefaultMatrix();
      FONTD_set_matrix(&unitMatrix);
      OBJ* contours = FONTD_item_to_contours(&unit);
      FONTD_pop_state();
      if (OBJ_child_count(contours) == 0 && !OBJ_is_refobj(contours)) {
        OBJ_delete(&contours);
        continue;
      }
      def = LIBDEF_new_keyed(contours, it.font, it.code);
      if (!def) continue;
      // A rule's definition joins the list too (it is never looked up there, so each rule
      // keeps its own ends and thickness).
      if (definitions)
        OBJ_insert_last(definitions, def);
      else if (!definitions)
        LIBDEF_insert(def);
    }
    LWQ_TMatrix m, step;
    if (rule) {
      const double len = horizontal ? std::abs(it.hs - it.h) : std::abs(it.vs - it.v);
      // Scaling runs along the rule only, so its thickness stays as it is in the definition. A
      // length of 3600 gives a factor of 0.5.
      LWQ_MatrixScale(&m, horizontal ? len / 7200.0 : 1.0, horizontal ? 1.0 : len / 7200.0);
      // The unit bar starts at its first end; a rule drawn leftwards or upwards starts at its other end.
      const double h0 = std::min(it.h, it.hs), v0 = std::min(it.v, it.vs);
      LWQ_TMatrix linear = t->matrix;
      // The text's matrix joins without its translation, because the place is worked out
      // separately below from the item's start.
      linear.tx = linear.ty = 0;
      LWQ_MatrixConcat(&m, &m, &linear);
      m.tx = t->matrix.tx + t->matrix.a * h0 + t->matrix.c * v0;
      m.ty = t->matrix.ty + t->matrix.b * h0 + t->matrix.d * v0;
    } else {
      // The definition has size 7200, so an item of size 3600 is scaled by 0.5. Size comes first,
      // then slant, then rotation, then the text's matrix; another order would shear the turned
      // glyph differently. Both angles are stored in degrees and converted to radians.
      LWQ_MatrixScale(&m, it.hs / 7200.0, it.vs / 7200.0);
      if (it.sl != 0) LWQ_MatrixConcat(&m, &m, LWQ_MatrixSlant(&step, it.sl * 3.14159265358979323846 / 180));
      if (it.a != 0) LWQ_MatrixConcat(&m, &m, LWQ_MatrixRotate(&step, it.a * 3.14159265358979323846 / 180));
      LWQ_TMatrix linear = t->matrix;
      linear.tx = linear.ty = 0;
      LWQ_MatrixConcat(&m, &m, &linear);
      // The item's origin goes through the whole matrix of the text, translation included. The
      // values are assigned, as nothing before this has moved m.
      m.tx = t->matrix.tx + t->matrix.a * it.h + t->matrix.c * it.v;
      m.ty = t->matrix.ty + t->matrix.b * it.h + t->matrix.d * it.v;
    }
    // The definition holds the unit glyph in millimetres: undo that scale first.
    LWQ_TMatrix toUnits;
    LWQ_MatrixScale(&toUnits, 7200.0 / 25.4, 7200.0 / 25.4);
    // Placed before all the other steps, the scale changes only what enters the matrix: 25.4 mm
    // become 7200 units again and the position just computed is untouched.
    LWQ_MatrixConcat(&m, &toUnits, &m);
    OBJ* ref = REFOBJ_new(&m, def);
    CTXT_apply_item_paint(ref, text, &it);
    if (previous)
      OBJ_insert_after(previous, ref);
    else
      OBJ_insert_last(group, ref);
    previous = ref;
  }
  if (!previous) return group;
  OBJ_copy_group(group, text);
  // Only the size tag is set here; the font's identity is left out, unlike for real outlines.
  if (oneFont) CTXT_tag_outlines(group, font, vsMax, false);
  return group;
}

bool CTXT_fonts_usable(OBJ* text, int mode) {
  CTXT* t = CTXT_of(text);
  std::int32_t last = 0;
  for (int i = 0; i < Count(t); ++i) {
    const TXT_ITEM& it = Items(t)[i];
    // Rules need no font, and neighbouring glyphs of one font ask only once. A text without glyphs
    // counts as usable.
    if (!TXT_is_glyph(it) || it.font == last) continue;
    last = it.font;
    if (!CTXT_font_usable(it.font, mode)) return false;
  }
  return true;
}

// Changes the item units without moving the text: positions and sizes are multiplied and the
// matrix is divided by the same factor. With fx = 2, h 100 becomes 200 and a 0.5 becomes 0.25, and
// the product stays 50. Both factors must be non-zero, and cutting to whole units can shift an
// item slightly.
void CTXT_rescale_items(OBJ* text, double fx, double fy) {
  CTXT* t = CTXT_of(text);
  for (int i = 0; i < Count(t); ++i) {
    TXT_ITEM& it = Items(t)[i];
    it.h = static_cast<std::int32_t>(it.h * fx);
    it.hs = static_cast<std::int32_t>(it.hs * fx);
    it.v = static_cast<std::int32_t>(it.v * fy);
    it.vs = static_cast<std::int32_t>(it.vs * fy);
  }
  // a and b multiply h, c and d multiply v, hence the two factors. The translation is the place of
  // the text's origin and stays.
  t->matrix.a /= fx;
  t->matrix.b /= fx;
  t->matrix.c /= fy;
  t->matrix.d /= fy;
  t->spacing_present = 0;
  // The cached box is in the old item units.
  t->box_valid = 0;
}

int CTXT_blend_of_code(int code, int* overprint) {
  *overprint = 0;
  // Codes from 10 carry the blend directly, in two ranges that differ in overprint: 12 is blend 2
  // without it and 52 is blend 2 with it. Lower codes go through the switch below, where the
  // unlisted ones give -2.
  if (code >= 10 && code <= 49) return code - 10;
  if (code >= 50) {
    *overprint = 1;
    return code - 50;
  }
  switch (code) {
    case 0:
      return 1;
    case 4:
      return 0;
    case 6:
      *overprint = 1;
      return 0;
    case 7:
      return 2;
    default:
      return -2;
  }
}

// Works in two steps: the object first gets copies of the text's attributes, then the item's own
// paint and blend replace those in its paint references. No paint reference is created, so an
// object without one is left as it is.
void CTXT_apply_item_paint(OBJ* object, OBJ* text, const TXT_ITEM* item) {
  if (text->attributes) {
    OBJ_set_attributes(object, ATTR_copy_chain(text->attributes));
    // A copied paint reference holds a copy of the paint: it stands for the paint-table slot
    // the text's paint stands for, so that the outlines are painted (and saved) as the text.
    for (ATTR *a = object->attributes, *from = text->attributes; a && from; a = a->next, from = from->next) {
      PAINTREF* r = ATTR_get_paint_ref(a);
      const PAINTREF* s = ATTR_get_paint_ref(from);
      if (!r || !s || !r->paint || !r->paint->paint || !s->paint || !s->paint->paint) continue;
      // The link goes to the slot itself, not to another copy: if the text's paint already stands
      // for a slot, that slot is taken, otherwise the text's own handle.
      r->paint->paint->mother = s->paint->paint->mother ? s->paint->paint->mother : s->paint;
    }
  }
  // Without a paint or blend of its own, the item draws just as the text does.
  if (!item->paint && item->blend == -1) return;
  for (ATTR* a = object->attributes; a; a = a->next) {
    PAINTREF* r = ATTR_get_paint_ref(a);
    if (!r) continue;
    if (item->paint) {
      // The character's paint is not the outline's to free (a reader gives characters the
      // paint-table slots themselves): the outline holds a copy that stands for the same slot,
      // in place of the copy of the text's paint.
      PAINT_HANDLE* own = PAI_handle_copy(item->paint);
      if (own->paint)
        own->paint->mother =
            item->paint->paint && item->paint->paint->mother ? item->paint->paint->mother : item->paint;
      // The reference owns its handle, so the copy of the text's paint is deleted before the
      // pointer is overwritten.
      PAI_handle_delete(&r->paint);
      r->paint = own;
    }
    if (item->blend != -1) {
      int overprint;
      const int blend = CTXT_blend_of_code(item->blend, &overprint);
      // Old blend and overprint bits are cleared before the new ones are set, and the other flags
      // stay. With code 12 an overprint taken from the text is switched off, with code 52 it is
      // switched on.
      r->flags = (r->flags & ~(PAINTREF_BLEND_MASK | PAINTREF_OVERPRINT)) |
                 (static_cast<std::uint32_t>(blend) & PAINTREF_BLEND_MASK) | (overprint ? PAINTREF_OVERPRINT : 0u);
    }
  }
}

// Prepares outlines to outlive their text. CTXT_apply_item_paint may have linked their paints to
// handles that belong to the text and would dangle once it is deleted. Each such link is moved on
// to what the handle itself stands for, or to null. It must run while the text is still alive,
// since its handles are read here.
void CTXT_keep_outlines(OBJ* outlines, OBJ* text) {
  if (!outlines || !text) return;
  // The text's own paint handles, which the outline paints may stand for.
  std::vector<PAINT_HANDLE*> own;
  for (ATTR* a = text->attributes; a; a = a->next)
    if (const PAINTREF* r = ATTR_get_paint_ref(a); r && r->paint) own.push_back(r->paint);
  if (own.empty()) return;
  OBJ_for_all(
      [](OBJ* o, void* data) {
        const auto* handles = static_cast<const std::vector<PAINT_HANDLE*>*>(data);
        for (ATTR* a = o->attributes; a; a = a->next) {
          PAINTREF* r = ATTR_get_paint_ref(a);
          if (!r || !r->paint || !r->paint->paint) continue;
          // Taken by reference, so that the assignment below changes the paint and not a local
          // copy.
          PAINT_HANDLE*& mother = r->paint->paint->mother;
          for (PAINT_HANDLE* h : *handles)
            if (mother == h) mother = h->paint ? h->paint->mother : nullptr;
        }
        return 1;
      },
      outlines, &own);
}

void CTXT_tag_outlines(OBJ* object, std::int32_t font, std::int32_t vs_max, bool with_identity) {
  const double points = vs_max * kKernelUnit * 2.834645669291339;
  // The low 16 bits hold the size in whole points and the upper ones the unit 7200. A vs_max of
  // 1200 units is a sixth of an inch, so the low part is 12.
  const std::int32_t value = (static_cast<std::int32_t>(std::round(points)) & 0xFFFF) | (7200 << 16);
  TAG_new_int(object, "quortext", "contourizedtext", value);
  if (!with_identity) return;
  FontFileInfo file;
  FontInfo info;
  // When the font's data cannot be read, the object keeps the size tag alone.
  if (fontdb_getFileInfo(font, &file) != 0 || fontdb_getFontInfo(font, &info) != 0) return;
  auto text = [](const char* s) {
    const size_t n = std::strlen(s);
    // The strings lie in local structs that end with this call, so each tag gets its own copy,
    // with the terminating zero included.
    char* c = static_cast<char*>(KRN_alloc(n + 1));
    std::memcpy(c, s, n + 1);
    return c;
  };
  // The font's unique id is its file digest.
  TAG_new(object, "quortext", "fontoutlineuniqueid", TAG_TEXT, text(info.fileDigest));
  TAG_new_int(object, "quortext", "fontoutlineformat", file.typeCode);
  TAG_new(object, "quortext", "fontoutlinefilename", TAG_TEXT, text(file.fontPath));
}

// Tells whether an object is a text or came from one. A contour is judged by its own tag or that
// of its direct parent, a reference by the contents of its definition or its direct parent. Groups
// further up are not searched, and objects of other kinds give false.
bool CTXT_is_text_outline(OBJ* object) {
  if (!object) return false;
  if (OBJ_is_textobj(object)) return true;
  auto tagged = [](OBJ* o) { return o && TAG_find(o, "quortext", "contourizedtext") != nullptr; };
  if (OBJ_is_refobj(object)) {
    OBJ* definition = REFOBJ_of(object)->definition;
    OBJ* contents = definition && OBJ_is_libdef(definition) ? LIBDEF_of(definition)->contents : nullptr;
    // A definition that holds something other than contours, such as a placed image, does not make
    // its reference a text outline, even inside a tagged group.
    if (!contents || !OBJ_is_cntobj(contents)) return false;
    if (tagged(contents)) return true;
  } else if (!OBJ_is_cntobj(object)) {
    return false;
  } else if (tagged(object)) {
    return true;
  }
  // The outlines (or references) of a text converted by the kernel carry the tag on their group.
  OBJ* parent = object->parent;
  return parent && !OBJ_is_libdef(parent) && tagged(parent);
}

void CTXT_register_tag_names() {
  for (const char* n : {"quortext", "contourizedtext", "fontoutlineuniqueid", "fontoutlinefileformat",
                        "fontoutlinefilename", "fontoutlineformat"})
    TAG_register_name(n);
}

namespace {
// One state for the whole program: the setters below change it for every reader until the next
// call.
TEXT_TRANSFORM gTextTransform{nullptr, 0, LWQ_TMatrix{}};
}  // namespace

void TEXT_set_transform_grid(VGRID* grid, int flag) {
  // The pointer is stored as given, so the grid must stay alive as long as it is set. The matrix
  // keeps its earlier value.
  gTextTransform.grid = grid;
  gTextTransform.grid_flag = flag;
}

void TEXT_set_transform_matrix(const LWQ_TMatrix* matrix) {
  // Setting a matrix removes the grid, so a caller who wants both must set the matrix first.
  gTextTransform.grid = nullptr;
  gTextTransform.grid_flag = 0;
  gTextTransform.matrix = matrix ? *matrix : LWQ_TMatrix{};
}

// The pointer leads to the shared state itself and not to a snapshot, so a later set or reset
// shows through it.
const TEXT_TRANSFORM* TEXT_get_transform() { return &gTextTransform; }

void TEXT_reset_transform() { gTextTransform = TEXT_TRANSFORM{nullptr, 0, LWQ_TMatrix{}}; }
