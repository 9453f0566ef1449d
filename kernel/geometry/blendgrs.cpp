// Blend, bitmap, arrow and dynamic object sections of native documents.
//
// BLEND_OBJECT (114): open (spread flag: 1 spread, 0 step blend; reverse flag; A the in-between
// count; B the connect flag; C the composite preference; readers take four and keep C). Step
// blends carry field 156 (minimum node count, node rule: 1 least common multiple, 0 maximum),
// spread blends field 155 (distance in units; join and offset option; miter limit in 1/10000).
// Field 14 names the contour image holding the member contours (members from last to first, one
// contour each for a step blend; every contour of the members for a spread blend), and each link
// of a step blend follows as field 157 (node index on the first member, x, y of that node in
// units, the same on the second member; readers use the indices only). Members that are not
// contour objects are ordinary object sections after field 14.
//
// BMP_OBJECT (106): TRAFO (15) with the pixel-to-document matrix and IMG (14) naming an embedded
// one-bit line-work image of the bitmap (rows and columns from 0; a bitmap that starts elsewhere
// moves its matrix so that every pixel lands where it was).
//
// ARROW_OBJECT (109): field 129 (the two parameters in 1/10000 and the setting) when the arrow
// has them, field 128 with x, y of its first three points in units.
//
// DYN_OBJECT (150): TRAFO (15) with the placement and one DYN_EXPANSION (151) with index 0
// holding the content's object section. An accepted expansion of another index stands for the
// content alone: the dynamic object gives way to it.
#include <cmath>
#include <cstring>
#include <vector>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQRaise.h"
#include "document/groout.h"
#include "document/grsapi.h"
#include "document/grsread.h"
#include "document/grssections.h"
#include "geometry/lpbit.h"
#include "geometry/lpread.h"
#include "geometry/pointref.h"
#include "geometry/trace.h"
#include "libgro/grodispatch.h"
#include "libgro/gro_records.h"
#include "libgro/grofio.h"
#include "model/arrowobj.h"
#include "model/attr.h"
#include "model/blendobj.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/object.h"
#include "model/smallobj.h"
#include "model/superclass.h"
#include "tools/contour.h"

namespace {

constexpr int kGRS_ARROW_OBJECT = 109;

int gCompatibility = 0;
int (*gExpansionFilter)(int index) = nullptr;

int32_t Arg(int count, const int32_t* args, int i, int32_t absent) { return i < count ? args[i] : absent; }
OBJ* Innermost() {
  GRS_SECTION* s = GRS_section_stack();
  return s ? static_cast<OBJ*>(s->object) : nullptr;
}

void ToMatrix(const double m[6], LWQ_TMatrix* out) { *out = LWQ_TMatrix{m[0], m[1], m[2], m[3], m[4], m[5]}; }
// A TRAFO field's transform.
void ReadMatrix(int count, const int32_t* args, LWQ_TMatrix* out) {
  double m[6];
  grs_matrix_from_units(count, args, m);
  ToMatrix(m, out);
}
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
  // B is stored as it is: the connect setter refuses members that are not there yet.
  if (count > 3) BLO_of(b)->connect = args[3] != 0;
  if (count > 4) BLO_set_prefer_composite(b, args[4] != 0);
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

// Members read after the blend's header share the selection state it gave the blend (and, so
// that the state reads back the same, every object below them).
void ShareSelection(OBJ* blend, OBJ* o) {
  o->flags |= blend->flags & (OBJ_SELECTION_A | OBJ_SELECTION_B);
  for (OBJ* c = o->first_child; c; c = c->next) ShareSelection(blend, c);
}

// The member contours of the contour image: a step blend gets one contour object per contour,
// a spread blend one contour object with them all. The image lists the members from last to
// first, so each goes in front of the ones read before it.
int BlendMembers(int count, const int32_t* args) {
  OBJ* b = SectionBlend();
  if (!b || count < 1) return 1;
  OBJ* block = GRS_read_contour_image(args[0], 0);
  if (!block) return 1;
  if (BLO_is_spread(b)) {
    ShareSelection(b, block);
    OBJ_insert_first(b, block);
    return 1;
  }
  std::vector<OBJ*> contours;
  for (OBJ* c = block->first_child; c; c = c->next) contours.push_back(c);
  for (OBJ* c : contours) {
    OBJ_unlink(c);
    OBJ* member = CNTOBJ_new();
    CNTOBJ_append_contour(member, c);
    ShareSelection(b, member);
    OBJ_insert_first(b, member);
  }
  OBJ_delete(&block);
  return 1;
}

// A link whose position lies beyond a member's nodes is dropped: it names no point of it.
int BlendLink(int count, const int32_t* args) {
  OBJ* b = SectionBlend();
  if (!b || BLO_is_spread(b) || count < 6) return 1;
  OBJ* start = BLO_start_contour(b);
  OBJ* end = BLO_end_contour(b);
  if (!start || !end) return 1;
  const int32_t i = args[0], j = args[3];
  if (i < 0 || j < 0 || i >= CNT_node_count(start) || j >= CNT_node_count(end)) return 1;
  BLO_add_link_by_index(b, i, j, 0);
  return 1;
}

// Attributes that ask for compositing: transparency, a blend mode or overprint, or a paint
// that needs the composer.
bool NeedsCompositing(OBJ* o) {
  for (ATTR* a = o->attributes; a; a = a->next) {
    if (ATTR_is_transparent(a) || ATTR_has_blend_or_overprint(a)) return true;
  }
  return false;
}

void BlendClose(GRS_SECTION* s) {
  OBJ* b = static_cast<OBJ*>(s->object);
  if (b && OBJ_is_blend(b)) {
    if ((BLO_get_reverse(b) != 0) != (s->word[0] != 0)) BLO_toggle_reverse(b);
    if (grs_get_version() < 400) {
      if (!(gCompatibility & 1) && NeedsCompositing(b)) BLO_set_prefer_composite(b, 1);
      if (gCompatibility & 2) BLO_set_count(b, 255);
    }
  }
  GRS_CLASS* base = GRS_object_base();
  if (base && base->close) base->close(s);
}

// ---------------------------------------------------------------- BMP_OBJECT
void BitmapOpen(GRS_SECTION* s, int, const int32_t*) { s->object = BMPOBJ_new_empty(); }

int BitmapTrafo(int count, const int32_t* args) {
  OBJ* o = Innermost();
  if (o && OBJ_is_bmpobj(o)) ReadMatrix(count, args, &reinterpret_cast<BMPOBJ*>(o)->matrix);
  return 1;
}

// The runs of the embedded line-work image; null when the file has no such image or it cannot
// be read as one (a damaged image fails with the reader's error, which ends only this object).
LWQ_TBitmap* ReadRuns(int image) {
  if (image <= 0 || !grs_open_internal_image(image)) return nullptr;
  const bool line_work = gro_file_kind() == kGRO_LP;
  gro_close();
  if (!line_work) return nullptr;
  try {
    return LPREAD_runs_by_index(image);
  } catch (const LWQ_EKernelError& e) {
    if (e == kLWQ_ErrorAllocation || e == kLWQ_ErrorCancelled) throw;
  } catch (const LWQ_TSystemException& e) {
    if (e.code == kLWQ_ErrorAllocation || e.code == kLWQ_ErrorCancelled) throw;
  }
  return nullptr;
}

// The bitmap as a line-work image embedded in the file being written; its number, 0 when it
// cannot be written.
int WriteRuns(const LWQ_TBitmap* bm) {
  int status = 0;
  if (!bm || !LPBIT_write_bitmap(bm, &status, nullptr) || status <= 0) return 0;
  return gro_last_internal_image();
}

// A bitmap whose image cannot be read leaves no object.
int BitmapImage(int count, const int32_t* args) {
  GRS_SECTION* s = GRS_section_stack();
  OBJ* o = s ? static_cast<OBJ*>(s->object) : nullptr;
  if (!o || !OBJ_is_bmpobj(o)) return 1;
  const int image = Arg(count, args, 0, 0);
  LWQ_TBitmap* bm = ReadRuns(image);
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

// ---------------------------------------------------------------- ARROW_OBJECT
void ArrowOpen(GRS_SECTION* s, int, const int32_t*) { s->object = ARROW_new(); }

int ArrowPoints(int count, const int32_t* args) {
  OBJ* o = Innermost();
  if (!o || !OBJ_is_arrow(o) || count < 4) return 1;
  const int pairs = count > 5 ? 3 : 2;
  for (int k = pairs - 1; k >= 0; --k)
    OBJ_insert_first(o, QDO_new(LWQ_FPoint{static_cast<float>(grs_from_units(args[2 * k])),
                                           static_cast<float>(grs_from_units(args[2 * k + 1]))}));
  return 1;
}

int ArrowParameters(int count, const int32_t* args) {
  OBJ* o = Innermost();
  if (!o || !OBJ_is_arrow(o) || count < 3) return 1;
  ARROW_set_parameters(o, grs_from_fraction_units(args[0]), grs_from_fraction_units(args[1]), args[2]);
  return 1;
}

// ---------------------------------------------------------------- DYN_OBJECT
void DynamicOpen(GRS_SECTION* s, int, const int32_t*) {
  s->object = DYNOBJ_new(nullptr);
  s->word[0] = 0;  // set once an expansion of index 0 was read
}

int DynamicTrafo(int count, const int32_t* args) {
  OBJ* o = Innermost();
  if (o && OBJ_is_dynobj(o)) ReadMatrix(count, args, &reinterpret_cast<DYNOBJ*>(o)->matrix);
  return 1;
}

// The expansion's objects gather in a group; the section's second word keeps its index. An
// index the filter rejects is skipped unless an expansion 0 was read before; an expansion 0
// marks the dynamic object's section as having one.
void ExpansionOpen(GRS_SECTION* s, int count, const int32_t* args) {
  const int index = Arg(count, args, 0, 0);
  // The section is not on the stack yet while it opens: the top is the dynamic object's.
  GRS_SECTION* outer = GRS_section_stack();
  const bool zero_seen = outer && outer->word[0];
  if (gExpansionFilter && !gExpansionFilter(index) && !zero_seen) {
    s->object = nullptr;
    GRS_skip_section();
    return;
  }
  s->word[1] = index;
  if (index == 0 && outer) outer->word[0] = 1;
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
  if (outer->word[0]) {
    // Once an expansion 0 was read, each expansion read is the dynamic object's content; a
    // later one replaces the earlier content, which goes without passing its attributes on
    // (setting the content releases the old one).
    if (reinterpret_cast<DYNOBJ*>(dyn)->content) DYNOBJ_set_content(dyn, nullptr, 2);
    OBJ_set_separation_mask(content, -1);
    DYNOBJ_set_content(dyn, content, 2);
    return;
  }
  // Another expansion replaces the dynamic object.
  OBJ_delete(&dyn);
  outer->object = content;
}

// The dynamic object goes to its parent with the attributes its section read on the expansion
// where the expansion takes them (a dynamic object's attributes are its content's); without content nothing. A group
// that took its place gives its members to the parent one by one.
void DynamicClose(GRS_SECTION* s) {
  OBJ* o = static_cast<OBJ*>(s->object);
  if (!o) return;
  GRS_CLASS* base = GRS_object_base();
  if (OBJ_is_dynobj(o)) {
    OBJ* content = reinterpret_cast<DYNOBJ*>(o)->content;
    if (!content) {
      s->object = nullptr;
      OBJ_delete(&o);
      return;
    }
    if (o->attributes && OBJ_accepts_attribute(content, o->attributes)) {
      ATTR* chain = o->attributes;
      o->attributes = nullptr;
      for (ATTR* a = chain; a; a = a->next) a->owner = nullptr;
      OBJ_set_attributes(content, chain);
    }
    if (base && base->close) base->close(s);
    return;
  }
  if (OBJ_is_combi(o) && o->first_child) {
    std::vector<OBJ*> members;
    for (OBJ* c = o->first_child; c; c = c->next) members.push_back(c);
    OBJ_delete_attributes(o);
    // The common close puts each in front, so the last goes first.
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
      OBJ_unlink(*it);
      s->object = *it;
      if (base && base->close) base->close(s);
    }
    s->object = nullptr;
    OBJ_delete(&o);
    return;
  }
  if (base && base->close) base->close(s);
}

// The contours of a blend's contour-object members, from the last member to the first, as
// copies in one contour object (null when there are none).
OBJ* MemberBlock(OBJ* blend) {
  OBJ* block = nullptr;
  for (OBJ* m = OBJ_last_child(blend); m; m = m->previous) {
    if (!OBJ_is_cntobj(m)) continue;
    for (OBJ* c = m->first_child; c; c = c->next) {
      if (!block) block = CNTOBJ_new();
      CNTOBJ_append_contour(block, OBJ_copy(c));
    }
  }
  return block;
}

// The point a node reference names, at t 0 the node itself.
LWQ_FPoint NodePoint(const PREF* r) {
  const std::vector<CNT_SEGMENT> segs = CNT_segments(PREF_contour(r));
  if (segs.empty()) return LWQ_FPoint{0, 0};
  const int node = CNT_point_ref_index(r);
  if (node >= 0 && node < static_cast<int>(segs.size())) return segs[static_cast<size_t>(node)].p[0];
  const CNT_SEGMENT& last = segs.back();
  return last.p[last.kind == 3 ? 3 : 1];
}

}  // namespace

void GRS_set_compatibility_options(int options) { gCompatibility = options; }
int GRS_get_compatibility_options() { return gCompatibility; }
void GRS_set_expansion_filter(int (*accepts)(int index)) { gExpansionFilter = accepts; }

void GRS_register_blend_reader() {
  GRS_CLASS* blend = GRS_register_class(GRS_object_base(), kGRS_BLEND_OBJECT, BlendOpen, BlendClose, "BLEND_OBJECT");
  GRS_set_field_handler(blend, 14, BlendMembers);
  GRS_set_field_handler(blend, 155, BlendSpread);
  GRS_set_field_handler(blend, 156, BlendSteps);
  GRS_set_field_handler(blend, 157, BlendLink);
}

void GRS_register_bitmap_reader() {
  GRS_CLASS* bitmap = GRS_register_class(GRS_object_base(), kGRS_BMP_OBJECT, BitmapOpen, nullptr, "BMP_OBJECT");
  GRS_set_field_handler(bitmap, 14, BitmapImage);
  GRS_set_field_handler(bitmap, 15, BitmapTrafo);
}

void GRS_register_arrow_reader() {
  GRS_CLASS* arrow = GRS_register_class(GRS_object_base(), kGRS_ARROW_OBJECT, ArrowOpen, nullptr, "ARROW_OBJECT");
  GRS_set_field_handler(arrow, 128, ArrowPoints);
  GRS_set_field_handler(arrow, 129, ArrowParameters);
}

void GRS_register_dynamic_reader() {
  GRS_CLASS* dynamic = GRS_register_class(GRS_object_base(), kGRS_DYN_OBJECT, DynamicOpen, DynamicClose, "DYN_OBJECT");
  GRS_set_field_handler(dynamic, 15, DynamicTrafo);
  GRS_CLASS* expansion =
      GRS_register_class(nullptr, kGRS_DYN_EXPANSION, ExpansionOpen, ExpansionClose, "DYN_EXPANSION");
  GRS_set_discard(expansion, ExpansionDiscard);
}

void GRS_register_extra_object_readers() {
  GRS_register_blend_reader();
  GRS_register_bitmap_reader();
  GRS_register_arrow_reader();
  GRS_register_dynamic_reader();
}

void GRS_write_blend_object(OBJ* o) {
  if (!o->first_child) return;
  const int spread = BLO_is_spread(o);
  grs_open(kGRS_BLEND_OBJECT, 5, spread ? 1 : 0, BLO_get_reverse(o) ? 1 : 0, BLO_get_count(o),
           BLO_get_connect(o) ? 1 : 0, BLO_get_prefer_composite(o) ? 1 : 0);
  GRS_write_leading_items(o);
  if (spread)
    grs_field(155, 4, grs_to_units(BLO_get_distance(o)), BLO_get_join(o), BLO_get_offset_option(o),
              grs_fraction_to_units(BLO_get_miter_limit(o)));
  else
    grs_field(156, 2, BLO_get_min_nodes(o), BLO_uses_lcm(o) ? 1 : 0);
  if (OBJ* block = MemberBlock(o)) {
    const int image = GRS_write_contour_image(block);
    OBJ_delete(&block);
    if (image > 0) grs_field(14, 1, image);
  }
  for (OBJ* c = OBJ_last_child(o); c; c = c->previous)
    if (!OBJ_is_cntobj(c)) GRS_write_object(c);
  if (!spread) {
    BLO_LINK_ITER it;
    BLO_link_iter(&it, o);
    PREF* a = nullptr;
    PREF* e = nullptr;
    while (BLO_link_iter_next(&it, &a) && BLO_link_iter_next(&it, &e)) {
      const LWQ_FPoint pa = NodePoint(a), pe = NodePoint(e);
      grs_field(157, 6, CNT_point_ref_index(a), grs_to_units(pa.x), grs_to_units(pa.y), CNT_point_ref_index(e),
                grs_to_units(pe.x), grs_to_units(pe.y));
    }
  }
  GRS_write_attributes(o);
  grs_close(kGRS_BLEND_OBJECT);
}

void GRS_write_bitmap_object(OBJ* o) {
  BMPOBJ* b = reinterpret_cast<BMPOBJ*>(o);
  const int image = WriteRuns(b->bitmap);
  if (image <= 0) return;
  // The image's rows and columns count from 0: a bitmap that starts elsewhere carries its
  // first row and column into the matrix.
  LWQ_TMatrix m = b->matrix;
  const double c0 = b->bitmap->firstColumn, r0 = b->bitmap->firstRow;
  m.tx += m.a * c0 + m.c * r0;
  m.ty += m.b * c0 + m.d * r0;
  grs_open(kGRS_BMP_OBJECT, 0);
  GRS_write_leading_items(o);
  WriteMatrix(m);
  grs_field(14, 1, image);
  GRS_write_attributes(o);
  GRS_write_painting(o, image);
  grs_close(kGRS_BMP_OBJECT);
}

void BMP_write_gro(OBJ* o, int image, ATTR* a) {
  if (!o || !OBJ_is_bmpobj(o) || !a || !ATTR_is_fillpaint(a)) return;
  BMPOBJ* b = reinterpret_cast<BMPOBJ*>(o);
  if (!b->bitmap) return;
  PAINTREF* r = ATTR_get_paint_ref(a);
  if (GRO_output_settings()->stream_version > 5 && image > 0) {
    // The line-work image placed under the object's transform, its size the bitmap's columns
    // and rows (the pixel edges, one more than the last index) at scale 1.
    if (r && r->paint) grs_write_colour_of(r->paint);
    LWQ_TMatrix m = b->matrix;
    const double c0 = b->bitmap->firstColumn, r0 = b->bitmap->firstRow;
    m.tx += m.a * c0 + m.c * r0;
    m.ty += m.b * c0 + m.d * r0;
    GRS_TPlacementSection section(m);
    const int rows = b->bitmap->lastRow - b->bitmap->firstRow + 1;
    const int columns = b->bitmap->lastColumn - b->bitmap->firstColumn + 1;
    gro_place_img(nullptr, image, grs_to_units(rows), grs_to_units(columns), 1.0f, 0);
    return;
  }
  // Older streams fill the bitmap's outline: the cached one, else traced now.
  OBJ* outline = b->substitute;
  OBJ* traced = nullptr;
  if (!outline) outline = traced = TRACE_object_to_contours(o);
  struct Free {
    OBJ** o;
    ~Free() {
      if (*o) OBJ_delete(o);
    }
  } free_traced{&traced};
  if (!outline) return;
  if (r && r->paint) grs_write_colour_of(r->paint);
  gro_pathmode(-1);
  GRO_begin_contour();
  const int written = GRO_output_contours(outline, 0);
  GRO_end_contour();
  if (written) gro_fill();
}

void GRS_write_arrow_object(OBJ* o) {
  grs_open(kGRS_ARROW_OBJECT, 0);
  GRS_write_leading_items(o);
  double first = 0, second = 0;
  int setting = 0;
  if (ARROW_get_parameters(o, &first, &second, &setting))
    grs_field(129, 3, grs_fraction_to_units(first), grs_fraction_to_units(second), setting);
  double xy[6];
  const int n = ARROW_points(o, xy);
  if (n >= 2) {
    int32_t args[6];
    for (int i = 0; i < 2 * n; ++i) args[i] = grs_to_units(xy[i]);
    if (n == 3)
      grs_field(128, 6, args[0], args[1], args[2], args[3], args[4], args[5]);
    else
      grs_field(128, 4, args[0], args[1], args[2], args[3]);
  }
  GRS_write_attributes(o);
  grs_close(kGRS_ARROW_OBJECT);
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
