// Blend, bitmap and dynamic object sections of native documents.
//
// BLEND_OBJECT (114): open (kind: 1 spread, 0 normal; reverse flag; step count; composite
// preference; connect flag). A normal blend carries field 156 (minimum node count, node rule:
// 1 least common multiple, 0 maximum) and, after its member sections, one field 157 per link
// (node and fraction of the position on the start member, the same on the end member); a
// spread blend carries field 155 (distance as a coordinate, join, offset option, miter limit as
// a fraction). The members are ordinary object sections inside the blend's section.
//
// BMP_OBJECT (106): TRAFO (15) with the pixel-to-document matrix and IMG (14) naming an
// internal image that holds the bitmap as literal bytes: kind, first row, last row, first
// column, last column and row length as 4-byte little-endian integers, then the rows.
//
// DYN_OBJECT (150): TRAFO (15) with the placement and one DYN_EXPANSION (151) with index 0
// holding the content's object section. An expansion of another index stands for the content
// alone: the dynamic object gives way to it.
#include <cstring>
#include <vector>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQRaise.h"
#include "model/blendobj.h"
#include "model/cmbobj.h"
#include "tools/contour.h"
#include "document/grsapi.h"
#include "document/grsread.h"
#include "document/grssections.h"
#include "libgro/grodispatch.h"
#include "libgro/grofio.h"
#include "model/object.h"
#include "geometry/pointref.h"
#include "model/smallobj.h"

namespace {

int32_t Arg(int count, const int32_t* args, int i, int32_t absent) { return i < count ? args[i] : absent; }
OBJ* Innermost() {
  GRS_SECTION* s = GRS_section_stack();
  return s ? static_cast<OBJ*>(s->object) : nullptr;
}

void ToMatrix(const double m[6], LWQ_TMatrix* out) { *out = LWQ_TMatrix{m[0], m[1], m[2], m[3], m[4], m[5]}; }
void WriteMatrix(const LWQ_TMatrix& m) {
  const double v[6] = {m.tx, m.ty, m.a, m.b, m.c, m.d};
  grs_field_trafo(v);
}

// ---------------------------------------------------------------- BLEND_OBJECT
void BlendOpen(GRS_SECTION* s, int count, const int32_t* args) {
  OBJ* b = Arg(count, args, 0, 0) == 1 ? BLO_new_spread(0, 0, 0, 4.0) : BLO_new();
  // The stored direction wins over what the spread values and members would derive; it is
  // set again when the section closes.
  s->word[0] = Arg(count, args, 1, 0) != 0 ? 1 : 0;
  if (s->word[0] != (BLO_get_reverse(b) != 0)) BLO_toggle_reverse(b);
  if (count > 2) BLO_set_count(b, args[2]);
  if (count > 3) BLO_set_prefer_composite(b, args[3] != 0);
  if (count > 4) BLO_set_connect(b, args[4] != 0);
  s->object = b;
}

OBJ* SectionBlend() {
  OBJ* o = Innermost();
  return o && OBJ_is_blend(o) ? o : nullptr;
}

int BlendSteps(int count, const int32_t* args) {
  OBJ* b = SectionBlend();
  if (!b || BLO_is_spread(b)) return 1;
  if (count > 0) BLO_set_min_nodes(b, args[0]);
  if (count > 1) BLO_set_rule(b, args[1] != 0);
  return 1;
}

int BlendSpread(int count, const int32_t* args) {
  OBJ* b = SectionBlend();
  if (!b || !BLO_is_spread(b) || count < 4) return 1;
  BLO_set_spread(b, grs_from_units(args[0]), args[1], args[2], grs_from_fraction_units(args[3]));
  return 1;
}

PREF* PositionOn(OBJ* contour, int32_t node, int32_t fraction) {
  if (!contour || node < 0 || node >= CNT_node_count(contour)) return nullptr;
  const double t = grs_from_fraction_units(fraction);
  return t > 0 && t < 1 ? CNT_point_ref_inside(contour, node, t) : CNT_point_ref(contour, node);
}

// A link that names no node of the members is dropped.
int BlendLink(int count, const int32_t* args) {
  OBJ* b = SectionBlend();
  if (!b || BLO_is_spread(b) || count < 4) return 1;
  OBJ* start = BLO_start_contour(b);
  OBJ* end = BLO_end_contour(b);
  if (!start || !end) return 1;
  PREF* a = PositionOn(start, args[0], args[1]);
  PREF* e = PositionOn(end, args[2], args[3]);
  if (!a || !e) {
    PREF_free(&a);
    PREF_free(&e);
    return 1;
  }
  BLO_add_link(b, a, e, 0);
  return 1;
}

void BlendClose(GRS_SECTION* s) {
  OBJ* b = static_cast<OBJ*>(s->object);
  if (b && OBJ_is_blend(b) && (BLO_get_reverse(b) != 0) != (s->word[0] != 0)) BLO_toggle_reverse(b);
  GRS_CLASS* base = GRS_object_base();
  if (base && base->close) base->close(s);
}

// ---------------------------------------------------------------- BMP_OBJECT
constexpr int kBitmapHeader = 24;

void BitmapOpen(GRS_SECTION* s, int, const int32_t*) { s->object = BMPOBJ_new_empty(); }

int BitmapTrafo(int count, const int32_t* args) {
  OBJ* o = Innermost();
  if (!o || !OBJ_is_bmpobj(o)) return 1;
  double m[6];
  grs_matrix_from_units(count, args, m);
  ToMatrix(m, &reinterpret_cast<BMPOBJ*>(o)->matrix);
  return 1;
}

int32_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
void PutLe32(std::vector<uint8_t>& out, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

// The bitmap of an internal image; null when the image is missing or its sizes do not hold.
LWQ_TBitmap* ReadBitmapImage(int image) {
  if (image <= 0 || !grs_open_internal_image(image)) return nullptr;
  struct Close {
    ~Close() { gro_close(); }
  } close;
  uint8_t h[kBitmapHeader];
  if (gro_read_bytes(kBitmapHeader, h) != kBitmapHeader) return nullptr;
  const int32_t kind = Le32(h), r0 = Le32(h + 4), r1 = Le32(h + 8), c0 = Le32(h + 12), c1 = Le32(h + 16);
  const int32_t row_bytes = Le32(h + 20);
  if (kind != kLWQ_BitmapBits && kind != kLWQ_BitmapBytes) return nullptr;
  if (r1 < r0 || c1 < c0 || row_bytes <= 0) return nullptr;
  const int64_t bytes = static_cast<int64_t>(row_bytes) * (static_cast<int64_t>(r1) - r0 + 1);
  if (bytes > kLWQ_BitmapMaxBytes) return nullptr;
  // The rows are read before the bitmap is made, so that sizes the image does not hold cost no
  // allocation of their size.
  std::vector<uint8_t> data;
  for (int64_t done = 0; done < bytes;) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(bytes - done, 1 << 20));
    data.resize(static_cast<size_t>(done + n));
    if (gro_read_bytes(n, data.data() + done) != n) return nullptr;
    done += n;
  }
  LWQ_TBitmap* bm = kind == kLWQ_BitmapBits ? LWQ_BitmapNew(r0, r1, c0, c1) : LWQ_BitmapNewBytes(r0, r1, c0, c1);
  if (!bm) return nullptr;
  if (bm->rowBytes != row_bytes) {
    LWQ_BitmapFree(&bm);
    return nullptr;
  }
  std::memcpy(bm->data, data.data(), data.size());
  return bm;
}

// A bitmap whose image cannot be read leaves no object.
int BitmapImage(int count, const int32_t* args) {
  GRS_SECTION* s = GRS_section_stack();
  OBJ* o = s ? static_cast<OBJ*>(s->object) : nullptr;
  if (!o || !OBJ_is_bmpobj(o)) return 1;
  LWQ_TBitmap* bm = ReadBitmapImage(Arg(count, args, 0, 0));
  if (!bm) {
    OBJ_delete(&o);
    s->object = nullptr;
    GRS_skip_section();
    return 1;
  }
  BMPOBJ* b = reinterpret_cast<BMPOBJ*>(o);
  if (b->bitmap) LWQ_BitmapFree(&b->bitmap);
  b->bitmap = bm;
  return 1;
}

int WriteBitmapImage(const LWQ_TBitmap* bm) {
  if (!bm || (bm->kind != kLWQ_BitmapBits && bm->kind != kLWQ_BitmapBytes)) return 0;
  const int image = gro_create(nullptr, 0, 0, kGRO_DefaultBuffer, kGRO_Drawing);
  if (image <= 0) return 0;
  std::vector<uint8_t> head;
  for (int32_t v : {bm->kind, bm->firstRow, bm->lastRow, bm->firstColumn, bm->lastColumn, bm->rowBytes})
    PutLe32(head, v);
  bool ok = gro_literal(head.data(), static_cast<int32_t>(head.size())) != 0;
  const int64_t bytes = static_cast<int64_t>(bm->rowBytes) * (static_cast<int64_t>(bm->lastRow) - bm->firstRow + 1);
  for (int64_t done = 0; ok && done < bytes;) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(bytes - done, 1 << 20));
    ok = gro_literal(bm->data + done, n) != 0;
    done += n;
  }
  return gro_close() == 0 && ok ? image : 0;
}

// ---------------------------------------------------------------- DYN_OBJECT
void DynamicOpen(GRS_SECTION* s, int, const int32_t*) {
  s->object = DYNOBJ_new(nullptr);
  s->word[0] = 0;  // set once an expansion of index 0 was read
}

int DynamicTrafo(int count, const int32_t* args) {
  OBJ* o = Innermost();
  if (!o || !OBJ_is_dynobj(o)) return 1;
  double m[6];
  grs_matrix_from_units(count, args, m);
  ToMatrix(m, &reinterpret_cast<DYNOBJ*>(o)->matrix);
  return 1;
}

// The expansion's objects gather in a group; the section's second word keeps its index.
void ExpansionOpen(GRS_SECTION* s, int count, const int32_t* args) {
  s->word[1] = Arg(count, args, 0, 0);
  s->object = COMBI_new();
}

void ExpansionDiscard(GRS_SECTION* s) {
  OBJ* g = static_cast<OBJ*>(s->object);
  s->object = nullptr;
  if (g) OBJ_delete(&g);
}

void ExpansionClose(GRS_SECTION* s) {
  OBJ* g = static_cast<OBJ*>(s->object);
  s->object = nullptr;
  if (!g) return;
  GRS_SECTION* outer = GRS_section_stack();
  OBJ* dyn = outer ? static_cast<OBJ*>(outer->object) : nullptr;
  if (!dyn || !OBJ_is_dynobj(dyn) || !g->first_child) {
    OBJ_delete(&g);
    return;
  }
  // A group of one stands for its only member.
  OBJ* content = g;
  if (!g->first_child->next) {
    content = g->first_child;
    OBJ_unlink(content);
    OBJ_delete(&g);
  }
  if (s->word[1] == 0) {
    // A later expansion 0 replaces the earlier one's content, which goes without passing its
    // attributes on (setting the content releases the old one).
    if (reinterpret_cast<DYNOBJ*>(dyn)->content) DYNOBJ_set_content(dyn, nullptr, 2);
    DYNOBJ_set_content(dyn, content, 2);
    outer->word[0] = 1;
    return;
  }
  // Another expansion replaces the dynamic object, unless an expansion 0 came first.
  if (outer->word[0]) {
    OBJ_delete(&content);
    return;
  }
  OBJ_delete(&dyn);
  outer->object = content;
}

// The dynamic object (or what took its place) goes to its parent; without content nothing.
void DynamicClose(GRS_SECTION* s) {
  OBJ* o = static_cast<OBJ*>(s->object);
  if (!o) return;
  if (OBJ_is_dynobj(o) && !reinterpret_cast<DYNOBJ*>(o)->content) {
    s->object = nullptr;
    OBJ_delete(&o);
    return;
  }
  GRS_CLASS* base = GRS_object_base();
  if (base && base->close) base->close(s);
}

}  // namespace

void GRS_register_extra_object_readers() {
  GRS_CLASS* base = GRS_object_base();
  GRS_CLASS* blend = GRS_register_class(base, kGRS_BLEND_OBJECT, BlendOpen, BlendClose, "BLEND_OBJECT");
  GRS_set_field_handler(blend, 155, BlendSpread);
  GRS_set_field_handler(blend, 156, BlendSteps);
  GRS_set_field_handler(blend, 157, BlendLink);
  GRS_CLASS* bitmap = GRS_register_class(base, kGRS_BMP_OBJECT, BitmapOpen, nullptr, "BMP_OBJECT");
  GRS_set_field_handler(bitmap, 14, BitmapImage);
  GRS_set_field_handler(bitmap, 15, BitmapTrafo);
  GRS_CLASS* dynamic = GRS_register_class(base, kGRS_DYN_OBJECT, DynamicOpen, DynamicClose, "DYN_OBJECT");
  GRS_set_field_handler(dynamic, 15, DynamicTrafo);
  GRS_CLASS* expansion =
      GRS_register_class(nullptr, kGRS_DYN_EXPANSION, ExpansionOpen, ExpansionClose, "DYN_EXPANSION");
  GRS_set_discard(expansion, ExpansionDiscard);
}

void GRS_write_blend_object(OBJ* o) {
  if (!o->first_child) return;
  const int spread = BLO_is_spread(o);
  grs_open(kGRS_BLEND_OBJECT, 5, spread ? 1 : 0, BLO_get_reverse(o) ? 1 : 0, BLO_get_count(o),
           BLO_get_prefer_composite(o) ? 1 : 0, BLO_get_connect(o) ? 1 : 0);
  GRS_write_leading_items(o);
  if (spread)
    grs_field(155, 4, grs_to_units(BLO_get_distance(o)), BLO_get_join(o), BLO_get_offset_option(o),
              grs_fraction_to_units(BLO_get_miter_limit(o)));
  else
    grs_field(156, 2, BLO_get_min_nodes(o), BLO_uses_lcm(o) ? 1 : 0);
  GRS_write_attributes(o);
  for (OBJ* c = OBJ_last_child(o); c; c = c->previous) GRS_write_object(c);
  if (!spread) {
    BLO_LINK_ITER it;
    BLO_link_iter(&it, o);
    PREF* a = nullptr;
    PREF* e = nullptr;
    while (BLO_link_iter_next(&it, &a) && BLO_link_iter_next(&it, &e))
      grs_field(157, 4, CNT_point_ref_index(a), grs_fraction_to_units(PREF_parameter(a)), CNT_point_ref_index(e),
                grs_fraction_to_units(PREF_parameter(e)));
  }
  grs_close(kGRS_BLEND_OBJECT);
}

void GRS_write_bitmap_object(OBJ* o) {
  BMPOBJ* b = reinterpret_cast<BMPOBJ*>(o);
  const int image = WriteBitmapImage(b->bitmap);
  if (image <= 0) return;
  grs_open(kGRS_BMP_OBJECT, 0);
  GRS_write_leading_items(o);
  WriteMatrix(b->matrix);
  grs_field(14, 1, image);
  GRS_write_attributes(o);
  grs_close(kGRS_BMP_OBJECT);
}

void GRS_write_dynamic_object(OBJ* o) {
  DYNOBJ* d = reinterpret_cast<DYNOBJ*>(o);
  if (!d->content) return;
  grs_open(kGRS_DYN_OBJECT, 0);
  GRS_write_leading_items(o);
  WriteMatrix(d->matrix);
  GRS_write_attributes(o);
  grs_open(kGRS_DYN_EXPANSION, 1, 0);
  GRS_write_object(d->content);
  grs_close(kGRS_DYN_EXPANSION);
  grs_close(kGRS_DYN_OBJECT);
}
