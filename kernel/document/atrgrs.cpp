// Attribute sections (FILL_ATTRIBUTE, STROKE_ATTRIBUTE, FILL_MASK_ATTRIBUTE,
// STROKE_MASK_ATTRIBUTE), the ATTR_PAINT field of paint references by format version, the
// close of the base attribute class, annotations (ANNOTATION_ATTRIBUTE, NAME_ANNOTATION) and
// the STRING_TABLE of name numbers.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "model/alfvig.h"
#include "containers/darray.h"
#include "containers/kheap.h"
#include "document/grsapi.h"
#include "libgro/grodispatch.h"
#include "document/grsread.h"
#include "document/grssections.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "tools/ptb.h"
#include "model/tags.h"

namespace {

// Reads and writes attributes as nested sections of numbered fields. An open handler creates an
// object and hangs it on its section, field handlers find it through the innermost section and
// fill it, and a close handler detaches it and either gives it to the enclosing section's object
// or deletes it. Old paint modes are remembered beside an attribute until its close, so paths that
// delete such an attribute forget the mode as well. Writers emit the same field numbers with the
// inverse conversions, and the registration at the end ties handlers to codes. File names for the
// string table live in one process-wide list.
int32_t Arg(int count, const int32_t* args, int i, int32_t absent) { return i < count ? args[i] : absent; }

// Gives the object of the section now being read, or null when no section is open or it has no
// object. Field handlers must therefore test the result and its kind.
void* Innermost() {
  GRS_SECTION* s = GRS_section_stack();
  return s ? s->object : nullptr;
}

// Masks and runarounds carry no paint reference, so they give null and the caller ignores the
// field.
PAINTREF* RefOf(void* a) {
  if (!a) return nullptr;
  if (ATTR_is_fillpaint(a)) return &static_cast<FILLPAINT*>(a)->ref;
  if (ATTR_is_strokepaint(a)) return &static_cast<STROKEPAINT*>(a)->ref;
  return nullptr;
}

// Old paint modes that stand for themselves; every other value is 0.
int OldMode(int m) { return m == 1 || m == 2 || m == 3 || m == 4 || m == 6 || m == 7 ? m : 0; }

// ---------------------------------------------------------------- attribute sections
// A new paint attribute has no old paint mode yet (one an attribute at the same address had
// before is forgotten).
void FillOpen(GRS_SECTION* s, int, const int32_t*) {
  s->object = FILLPAINT_new();
  GRS_forget_old_paint_mode(static_cast<ATTR*>(s->object));
}
void StrokeOpen(GRS_SECTION* s, int, const int32_t*) {
  s->object = STROKEPAINT_new();
  GRS_forget_old_paint_mode(static_cast<ATTR*>(s->object));
}
void FillMaskOpen(GRS_SECTION* s, int, const int32_t*) { s->object = FILLMASK_new(); }
void StrokeMaskOpen(GRS_SECTION* s, int, const int32_t*) { s->object = STROKEMASK_new(); }

void AttributeClose(GRS_SECTION* s) {
  auto* a = static_cast<ATTR*>(s->object);
  // The section lets go of the attribute first; from here on this function must either attach it
  // or delete it.
  s->object = nullptr;
  if (!a) return;
  // When a close handler runs, the top of the stack is already the enclosing section, whose object
  // becomes the owner.
  GRS_SECTION* outer = GRS_section_stack();
  OBJ* owner = outer ? static_cast<OBJ*>(outer->object) : nullptr;
  // An attribute without a graphic owner that accepts it is dropped, together with its remembered
  // mode.
  if (!owner || !OBJ_is_graphic(owner) || !OBJ_accepts_attribute(owner, a)) {
    GRS_forget_old_paint_mode(a);
    ATTR_delete(&a);
    return;
  }
  // The old paint mode of a file before version 500 becomes the attribute's painting now that
  // the attribute is complete (a CT object converts its own at its close).
  const int mode = GRS_old_paint_mode(a);
  // The paint slot is fetched before the conversion below, so a text is told the paint the
  // attribute was read with as well as the result of converting it.
  PAINT_HANDLE* paint = ATTR_is_fillpaint(a) ? GRS_paint_slot(ATTR_get_paint_ref(a)->paint) : nullptr;
  const int converted = GRS_apply_old_mode(owner, a);
  // A text's characters convert their own modes through the fill's at the text's close.
  if (OBJ_is_textobj(owner) && ATTR_is_fillpaint(a)) GRS_note_text_paint(owner, mode, paint, converted);
  OBJ_append_attribute(owner, a);
}

// Also serves the annotation sections: a TAG begins with its ATTR, so the same deletion fits both.
void AttributeDiscard(GRS_SECTION* s) {
  auto* a = static_cast<ATTR*>(s->object);
  s->object = nullptr;
  GRS_forget_old_paint_mode(a);
  if (a) ATTR_delete(&a);
}

int FieldAttrPaint(int count, const int32_t* args) {
  void* a = Innermost();
  PAINTREF* ref = RefOf(a);
  if (!ref) return 1;
  GRS_read_paint_ref(ref, count, args);
  // The result is -1 from version 500 on. The mode is then forgotten, so a repeated paint field
  // leaves nothing behind from an earlier one.
  const int mode = GRS_read_old_mode(count, args);
  if (mode >= 0)
    GRS_set_old_paint_mode(static_cast<ATTR*>(a), mode);
  else
    GRS_forget_old_paint_mode(static_cast<ATTR*>(a));
  return 1;
}

// ---------------------------------------------------------------- stroke parameters
STROKE* StrokeOf(void* a) {
  if (!a) return nullptr;
  if (ATTR_is_strokepaint(a)) return &static_cast<STROKEPAINT*>(a)->stroke;
  // A stroke mask has line parameters although it has no paint, so it is found here but not by
  // RefOf.
  if (ATTR_is_strokemask(a)) return &static_cast<STROKEMASK*>(a)->stroke;
  return nullptr;
}

// The style codes of the file against the kernel's cap (first) and join (second).
int CapToFile(int k) { return GRS_stroke_first_code(k); }
// Inverse of GRS_stroke_first_code: file codes 1, 2 and 0 are kernel caps 0, 1 and 2. An unknown
// code also gives 2.
int CapFromFile(int f) { return f == 1 ? 0 : f == 2 ? 1 : 2; }
int JoinToFile(int k) { return GRS_stroke_second_code(k); }
// Inverse of GRS_stroke_second_code: file codes 1, 0 and 2 are kernel joins 0, 1 and 2, and an
// unknown code gives 2.
int JoinFromFile(int f) { return f == 1 ? 0 : f == 0 ? 1 : 2; }

// The file holds the limit as an angle in 1/128 degree, where limit = 1 / sin(angle / 2). A limit
// of 2 gives asin(0.5) = 30 degrees, doubled to 60, times 128 = 7680. Limits below 1 are raised to
// 1, which keeps asin within its domain.
int32_t MiterToUnits(double limit) { return grs_round(std::asin(1 / std::max(limit, 1.0)) * 2 * 128 * 180 / M_PI); }
// Turns the angle back into a limit: 7680 is 60 degrees, the sine of half of it is 0.5, and the
// limit is 2.
double MiterFromUnits(int32_t n) {
  const double s = std::fabs(std::sin(n / 128.0 * M_PI / 180 / 2));
  // An angle near 0 would divide by almost nothing, so sines below 0.01 are cut off at a limit of
  // 100.
  return s < 0.01 ? 100 : 1 / s;
}

int FieldStroke(int count, const int32_t* args) {
  STROKE* st = StrokeOf(Innermost());
  if (!st) return 1;
  st->width = static_cast<float>(grs_from_units(Arg(count, args, 0, 0)));
  st->cap = static_cast<uint8_t>(CapFromFile(Arg(count, args, 1, 1)));
  st->join = static_cast<uint8_t>(JoinFromFile(Arg(count, args, 2, 1)));
  // The default of 23040 is 180 degrees, whose half has sine 1, so a missing argument gives a
  // miter limit of 1.
  st->miter_limit = MiterFromUnits(Arg(count, args, 3, 23040));
  // A record without the fifth argument leaves the side as it was.
  if (count > 4) st->side = static_cast<int8_t>(args[4]);
  return 1;
}

// Field 15 in stroke sections: the pen transform, kept as read (a similarity is no pen).
int FieldPenTransform(int count, const int32_t* args) {
  STROKE* st = StrokeOf(Innermost());
  if (!st) return 1;
  double m[6];
  grs_matrix_from_units(count, args, m);
  // The first two numbers are the translation, the other four the linear part. Only an exact
  // identity is stored as no matrix.
  const bool identity = m[0] == 0 && m[1] == 0 && m[2] == 1 && m[3] == 0 && m[4] == 0 && m[5] == 1;
  if (identity) {
    KRN_free(st->matrix);
    st->matrix = nullptr;
    return 1;
  }
  // The stroke owns this block of six doubles; a repeated field reuses it instead of allocating
  // another.
  if (!st->matrix) st->matrix = static_cast<double*>(KRN_alloc(6 * sizeof(double)));
  std::memcpy(st->matrix, m, sizeof m);
  return 1;
}

// ---------------------------------------------------------------- DASH
// The open record gives the number of dash lengths; the section's first word keeps it for
// DASH_VALUES. A dash without lengths, or with more than the kernel's dash holds, ends the read.
constexpr int32_t kMaxDashLengths = 32767;

void DashOpen(GRS_SECTION* s, int count, const int32_t* args) {
  // The count comes straight from the file, so its range is checked before it sizes the
  // allocation.
  if (count < 1 || args[0] < 1 || args[0] > kMaxDashLengths) LWQ_Raise("atrgrs", __LINE__, 4297);
  s->word[0] = args[0];
  s->object = DASH_new(args[0]);
}

DASH* SectionDash() {
  GRS_SECTION* s = GRS_section_stack();
  // The class is compared before the cast, so the dash fields do nothing when the innermost object
  // is of another kind.
  return s && s->object && KREC_class(s->object) == DASH_init_class() ? static_cast<DASH*>(s->object) : nullptr;
}

int FieldDashValues(int count, const int32_t* args) {
  DASH* d = SectionDash();
  if (!d || count < 1) return 1;
  d->begin_offset = static_cast<float>(grs_from_units(args[0]));
  const int32_t n = static_cast<int32_t>(GRS_section_stack()->word[0]);
  // args[0] is the begin offset, so length i comes from args[i + 1]. The loop stops at the
  // declared number or at the end of the record, whichever is first: with 4 declared and a count
  // of 3, only lengths 0 and 1 are set.
  for (int32_t i = 0; i < n && i + 1 < count; ++i) DASH_set_length(d, i, grs_from_units(args[i + 1]));
  return 1;
}

// Each argument is optional; the dash keeps its present value for those the record lacks.
int FieldDashParams(int count, const int32_t* args) {
  DASH* d = SectionDash();
  if (!d) return 1;
  if (count > 0) d->auto_adapt = static_cast<int16_t>(args[0]);
  if (count > 1) d->end_offset = static_cast<float>(grs_from_units(args[1]));
  if (count > 2) d->adapt_black_white = static_cast<int16_t>(args[2]);
  if (count > 3) d->adapt_at_corner = static_cast<int16_t>(args[3]);
  return 1;
}

void DashClose(GRS_SECTION* s) {
  DASH* d = static_cast<DASH*>(s->object);
  s->object = nullptr;
  if (!d) return;
  GRS_SECTION* outer = GRS_section_stack();
  // A dash belongs to the stroke of the enclosing stroke or stroke mask section; anywhere else it
  // is deleted.
  STROKE* st = outer ? StrokeOf(outer->object) : nullptr;
  if (!st) {
    DASH_delete(&d);
    return;
  }
  // A second dash section within one stroke replaces the first, which must be deleted because the
  // stroke owns it.
  if (st->dash) DASH_delete(&st->dash);
  st->dash = d;
}

void DashDiscard(GRS_SECTION* s) {
  DASH* d = static_cast<DASH*>(s->object);
  s->object = nullptr;
  if (d) DASH_delete(&d);
}

void WriteDash(const DASH* d) {
  // An empty dash is not written at all, because DashOpen raises an error for a count below 1.
  if (!d || d->count < 1) return;
  grs_open(kGRS_DASH, 1, static_cast<int32_t>(d->count));
  std::vector<int32_t> values;
  values.reserve(static_cast<size_t>(d->count) + 1);
  values.push_back(grs_to_units(d->begin_offset));
  // The begin offset goes first and the lengths follow, the layout FieldDashValues expects. A dash
  // of 3 lengths makes a field of 4 values.
  for (int i = 0; i < d->count; ++i) values.push_back(grs_to_units(d->lengths[i]));
  grs_field_array(264, static_cast<int>(values.size()), values.data());
  grs_field(271, 4, static_cast<int32_t>(d->auto_adapt), grs_to_units(d->end_offset),
            static_cast<int32_t>(d->adapt_black_white), static_cast<int32_t>(d->adapt_at_corner));
  grs_close(kGRS_DASH);
}

// The stroke items: ATTR_STROKE, the width's alpha vignette, the dash and the pen transform.
void WriteStroke(const STROKE* st) {
  // The argument order must match FieldStroke: width, cap, join, miter angle, side.
  grs_field(251, 5, grs_to_units(st->width), CapToFile(st->cap), JoinToFile(st->join), MiterToUnits(st->miter_limit),
            static_cast<int32_t>(st->side));
  if (st->width_vignette) GRS_write_alpha_vignette(static_cast<const ALFVIG*>(st->width_vignette), 2);
  WriteDash(st->dash);
  if (st->matrix) grs_field_trafo(st->matrix);
}

// ---------------------------------------------------------------- RUNAROUND_ATTRIBUTE
void RunaroundOpen(GRS_SECTION* s, int, const int32_t*) { s->object = RUNAROUND_new(); }

int FieldRunaroundValues(int count, const int32_t* args) {
  void* a = Innermost();
  // Checks the kind before the cast; arguments missing from the record leave the members as
  // created.
  if (!a || !ATTR_is_runaround(a)) return 1;
  auto* r = static_cast<RUNAROUND*>(a);
  if (count > 0) r->Type = args[0];
  if (count > 1) r->Distance = grs_from_units(args[1]);
  if (count > 2) r->Alpha = args[2];
  if (count > 3) r->AlphaValue = args[3];
  return 1;
}

void WriteRunaround(const RUNAROUND* r) {
  grs_open(kGRS_RUNAROUND_ATTRIBUTE, 0);
  grs_field(254, 4, r->Type, grs_to_units(r->Distance), r->Alpha, r->AlphaValue);
  grs_close(kGRS_RUNAROUND_ATTRIBUTE);
}

// ---------------------------------------------------------------- outline offsets of old files
// Old fill and stroke attributes carry an outline offset (ATTR_SAC): a distance, a paint mode
// and a mode. They are kept as tags among the attribute's sub-attributes.
constexpr const char* kSacKey = "QUOROLDSTUFFREADER";

void AddSubTag(ATTR* a, const char* subkey, int kind, void* value) {
  GRS_append_sub_tag(a, TAG_new(nullptr, kSacKey, subkey, kind, value));
}

const TAG* FindSubTag(const ATTR* a, const char* subkey) {
  const int key = TAG_name_id(kSacKey), sub = TAG_name_id(subkey);
  // An id of 0 is taken as an unknown name, in which case there is nothing to search for.
  if (!key || !sub) return nullptr;
  // Returns the first tag with both names, so where a subkey occurs twice the earlier one counts.
  for (ATTR* x = ATTR_sub_attributes(a); x; x = x->next) {
    if (!ATTR_is_tag(x)) continue;
    const TAG* t = reinterpret_cast<const TAG*>(x);
    if (t->key == key && t->subkey == sub) return t;
  }
  return nullptr;
}

int FieldSac(int count, const int32_t* args) {
  void* a = Innermost();
  if (count < 1 || !a || !(ATTR_is_fillpaint(a) || ATTR_is_strokepaint(a))) return 1;
  const double distance = grs_from_units(args[0]);
  // A distance of 0 is no offset and leaves no tags, so GRS_get_sac then finds none from this
  // field.
  if (distance == 0) return 1;
  auto* attr = static_cast<ATTR*>(a);
  // A point tag holds a heap pair of floats. The distance is its first value, which GRS_get_sac
  // reads back; the second is just 0.
  auto* pair = static_cast<float*>(KRN_alloc(2 * sizeof(float)));
  pair[0] = static_cast<float>(distance);
  pair[1] = 0;
  AddSubTag(attr, "SacDistance", TAG_POINT, pair);
  AddSubTag(attr, "SacPMode", TAG_INT, reinterpret_cast<void*>(static_cast<intptr_t>(OldMode(Arg(count, args, 1, 0)))));
  // Integer values travel inside the pointer argument. The default of 1 is also what GRS_get_sac
  // reports when the tag is absent.
  AddSubTag(attr, "SacGMode", TAG_INT, reinterpret_cast<void*>(static_cast<intptr_t>(Arg(count, args, 2, 1))));
  return 1;
}

// ---------------------------------------------------------------- GRO_EXPANSION
// Plain GRO records inside a section: a transform (c_xfrm, or c_sect with y, x and an angle)
// applied to the enclosing object with flag 1, and with flag 2 a fill made from the first
// colour index and paint mode once c_fill was seen. The state holds from the open to the close
// of one section; these sections do not nest.
struct Expansion {
  int32_t flags = 0;
  // Records whether the push succeeded, so that the section's end pops only what was really
  // pushed.
  bool pushed = false;
  bool over_contour = false;  // laid over the handlers of an open contour section
  bool has_transform = false;
  LWQ_TMatrix transform;
  // -1 means that no such record has been seen yet, for the colour and for the mode.
  int32_t colour = -1;
  int32_t mode = -1;
  bool fill = false;
};
Expansion gExpansion;
// Indexed by GRO record code. A null entry means the expansion has no handler of its own for that
// code.
GRO_Handler gExpansionOverlay[256];
GRO_Handler gExpansionOverContour[256];

// Consumes the whole record whatever its count, so the next one is read from the right place: with
// a count of 12 and room for 10, ten values are read and two skipped.
void ExpansionArgs(int32_t count, int32_t* out, int32_t room) {
  const int32_t n = count < room ? count : room;
  if (n > 0) gro_read_ints(n, out);
  if (count > n) gro_skip_args(0, count - n);
}

void ExpansionTransform(int, int32_t count) {
  int32_t v[10] = {};
  ExpansionArgs(count, v, 10);
  double m[6];
  // The count is cut to 10 because v holds no more than that.
  grs_matrix_from_units(count < 10 ? count : 10, v, m);
  gExpansion.transform = LWQ_TMatrix{m[0], m[1], m[2], m[3], m[4], m[5]};
  gExpansion.has_transform = true;
}

void ExpansionSection(int, int32_t count) {
  int32_t v[3] = {};
  ExpansionArgs(count, v, 3);
  if (count <= 0) return;
  LWQ_TMatrix m;
  // The angle is in 1/128 degree: 11520 is 90 degrees, or pi / 2.
  if (count > 2 && v[2] != 0) LWQ_MatrixRotate(&m, v[2] / 128.0 * M_PI / 180.0);
  // The offsets are assigned after the rotation, so they are used as read and not turned by it.
  // The record holds y before x.
  m.tx = grs_from_units(count > 1 ? v[1] : 0);
  m.ty = grs_from_units(v[0]);
  // A later transform record replaces an earlier one; transforms are not multiplied together.
  gExpansion.transform = m;
  gExpansion.has_transform = true;
}

void ExpansionColour(int, int32_t count) {
  int32_t v[1] = {};
  ExpansionArgs(count, v, 1);
  // The first value that is not negative stays, unlike the transform, where the last one counts.
  if (count > 0 && gExpansion.colour < 0) gExpansion.colour = v[0];
}

void ExpansionMode(int, int32_t count) {
  int32_t v[1] = {};
  ExpansionArgs(count, v, 1);
  if (count > 0 && gExpansion.mode < 0) gExpansion.mode = v[0];
}

void ExpansionPathMode(int, int32_t count) {
  int32_t v[1] = {};
  // The value is not used, but it must be read to reach the next record.
  ExpansionArgs(count, v, 1);
}

void ExpansionFill(int, int32_t count) {
  // Only the fact that a fill was seen matters, so the arguments are skipped.
  gro_skip_args(65, count);
  gExpansion.fill = true;
}

void ExpansionOpen(GRS_SECTION*, int count, const int32_t* args) {
  // Starts from a clean state; a colour or transform left from an earlier section would otherwise
  // be applied to this object.
  gExpansion = Expansion{};
  gExpansion.flags = Arg(count, args, 0, 0);
  gExpansionOverlay[5] = ExpansionColour;
  gExpansionOverlay[10] = ExpansionMode;
  gExpansionOverlay[39] = ExpansionSection;
  gExpansionOverlay[64] = ExpansionPathMode;
  gExpansionOverlay[65] = ExpansionFill;
  gExpansionOverlay[71] = ExpansionTransform;
  // Inside a contour section its handlers stay, with these on top.
  GRS_SECTION* outer = GRS_section_stack();
  if (outer && outer->cls && outer->cls->code == kGRS_CONTOUR_OBJECT) {
    // The contour's handlers are copied into a separate table and overlaid there, so the contour's
    // own table is not changed.
    std::memcpy(gExpansionOverContour, GRS_contour_overlay(), sizeof gExpansionOverContour);
    for (int i = 0; i < 256; ++i)
      if (gExpansionOverlay[i]) gExpansionOverContour[i] = gExpansionOverlay[i];
    // The contour's table is taken off the dispatch stack and the merged one pushed in its place.
    // over_contour tells ExpansionPop to put the original back.
    GRS_pop_dispatch();
    gExpansion.over_contour = true;
    gExpansion.pushed = GRS_push_dispatch(gExpansionOverContour) != 0;
    return;
  }
  gExpansion.pushed = GRS_push_dispatch(gExpansionOverlay) != 0;
}

void ExpansionPop(const Expansion& e) {
  // Undoes the open in reverse order: first the expansion's table goes, then the contour's table
  // returns.
  if (e.pushed) GRS_pop_dispatch();
  if (e.over_contour) GRS_push_dispatch(GRS_contour_overlay());
}

// A handle of the object's own on the paint of a GRO colour index of the file being read.
PAINT_HANDLE* ExpansionPaint(int32_t colour) { return GRS_own_paint_handle(grs_paint_by_index(colour)); }

void ExpansionClose(GRS_SECTION*) {
  // Works on a copy and resets the global first, so no return below can leave old state for the
  // next expansion.
  const Expansion e = gExpansion;
  gExpansion = Expansion{};
  // The handlers are restored before the owner is examined, so this happens even when there is no
  // graphic object to change.
  ExpansionPop(e);
  GRS_SECTION* outer = GRS_section_stack();
  OBJ* o = outer ? static_cast<OBJ*>(outer->object) : nullptr;
  if (!o || !OBJ_is_graphic(o)) return;
  if ((e.flags & 1) && e.has_transform) OBJ_transform(o, &e.transform);
  // A fill needs both flag 2 and a fill record; the flag alone adds nothing.
  if (!(e.flags & 2) || !e.fill) return;
  // A colour never seen is -1 and becomes 0, for which grs_paint_by_index gives the nil paint.
  ATTR* fill = FILLPAINT_new_with(ExpansionPaint(e.colour > 0 ? e.colour : 0));
  // The remembered GRO paint mode is the fill's old paint mode, converted as an attribute's.
  GRS_set_old_paint_mode(fill, OldMode(e.mode > 0 ? e.mode : 0));
  // The object takes the fill if it accepts it; otherwise the fill and its remembered mode are
  // both dropped here.
  if (OBJ_accepts_attribute(o, fill)) {
    GRS_apply_old_mode(o, fill);
    OBJ_append_attribute(o, fill);
  } else {
    GRS_forget_old_paint_mode(fill);
    ATTR_delete(&fill);
  }
}

void ExpansionDiscard(GRS_SECTION*) {
  const Expansion e = gExpansion;
  gExpansion = Expansion{};
  // The handlers must be restored when the section is abandoned too, but the transform and fill
  // are not applied.
  ExpansionPop(e);
}

// ---------------------------------------------------------------- annotations
void TagOpen(GRS_SECTION* s, int, const int32_t*) { s->object = TAG_new_empty(); }

void TagClose(GRS_SECTION* s) {
  auto* t = static_cast<TAG*>(s->object);
  s->object = nullptr;
  if (!t) return;
  GRS_SECTION* outer = GRS_section_stack();
  if (!outer) {
    ATTR* a = &t->attr;
    ATTR_delete(&a);
    grs_debug_error("OBSTACK", "atrgrs", __LINE__);
  }
  auto* owner = static_cast<OBJ*>(outer->object);
  // A negative kind marks a tag whose value was refused, so it is deleted instead of being
  // attached.
  if (t->kind < 0 || !owner || !OBJ_is_graphic(owner)) {
    ATTR* a = &t->attr;
    ATTR_delete(&a);
    return;
  }
  OBJ_set_tag(owner, t);
}

// Frees according to the current kind, so it must run before the kind is changed. Text and points
// are plain heap blocks and doubles are a DA; the other kinds hold nothing to free.
void ClearValue(TAG* t) {
  if (t->kind == TAG_TEXT || t->kind == TAG_POINT) KRN_free(t->value.word);
  if (t->kind == TAG_DOUBLES && t->value.doubles) DA_free(t->value.doubles);
  t->value.word = nullptr;
}

int FieldAnnotationValue(int count, const int32_t* args) {
  auto* t = static_cast<TAG*>(Innermost());
  if (!t || !ATTR_is_tag(t)) return 1;
  ClearValue(t);
  // The kind stays -1 until a full value is stored, so each early return below leaves a tag that
  // TagClose drops.
  t->kind = -1;
  const int key = grs_name_tag(Arg(count, args, 0, 0));
  const int sub = grs_name_tag(Arg(count, args, 1, 0));
  // Key and subkey are numbers of the file, translated into registered names; 0 means that no name
  // was found.
  if (!key || !sub) return 1;
  const int kind = Arg(count, args, 2, 0);
  switch (kind) {
    case TAG_EMPTY:
      break;
    case TAG_NAME: {
      const int id = grs_name_tag(Arg(count, args, 3, 0));
      if (!id) return 1;
      t->value.integer = id;
      break;
    }
    case TAG_TEXT:
      // The text is not among the arguments: it is the string read before this field, duplicated
      // so that the tag owns its copy.
      t->value.text = KRN_strdup(GRS_current_string());
      break;
    case TAG_INT:
      t->value.integer = Arg(count, args, 3, 0);
      break;
    case TAG_POINT: {
      auto* p = static_cast<float*>(KRN_alloc(2 * sizeof(float)));
      p[0] = static_cast<float>(grs_from_units(Arg(count, args, 3, 0)));
      p[1] = static_cast<float>(grs_from_units(Arg(count, args, 4, 0)));
      t->value.point = p;
      break;
    }
    case TAG_DOUBLES: {
      // One value a remaining argument; the record's count was bounded by the reader.
      DA* values = DA_new(sizeof(double), 16);
      // The first three arguments are key, subkey and kind, so the values begin at index 3. A
      // count of 5 gives two doubles.
      for (int i = 3; i < count; ++i) {
        const double v = grs_from_units(args[i]);
        DA_append(values, &v, 1);
      }
      t->value.doubles = values;
      break;
    }
    default:
      return 1;  // unknown kinds are not kept
  }
  // Names and kind are set last, once the value matches them.
  t->key = key;
  t->subkey = sub;
  t->kind = kind;
  return 1;
}

int FieldAnnotationText(int, const int32_t*) {
  auto* t = static_cast<TAG*>(Innermost());
  if (!t || !ATTR_is_tag(t)) return 1;
  ClearValue(t);
  // This field sets the value and FieldAnnotationName the names, so the two may come in either
  // order.
  t->kind = TAG_TEXT;
  t->value.text = KRN_strdup(GRS_current_string());
  return 1;
}

int FieldAnnotationName(int, const int32_t*) {
  auto* t = static_cast<TAG*>(Innermost());
  if (!t || !ATTR_is_tag(t)) return 1;
  // This form carries a single name, which becomes the subkey under a fixed key.
  t->key = TAG_register_name("UNKNOWN");
  t->subkey = TAG_register_name(GRS_current_string());
  return 1;
}

// ---------------------------------------------------------------- string table
int FieldStringId(int count, const int32_t* args) {
  // Ties the file's number to the string read just before, so the string has to precede its number
  // in the file.
  if (count > 0) grs_set_name(args[0], GRS_current_string());
  return 1;
}

// The string table has no object of its own; its field handler does all the work, so open and
// close are empty.
void Nothing(GRS_SECTION*) {}
void NothingOpen(GRS_SECTION*, int, const int32_t*) {}

void WritePaintAttribute(int code, const PAINTREF* ref, const STROKE* stroke, OBJ* owner, void* definition) {
  grs_open(code, 0);
  GRS_write_paint_ref(ref, owner);
  if (ref->vignette) GRS_write_vignette_geometry(static_cast<const VIG*>(ref->vignette), 2);
  if (ref->alpha_vignette) GRS_write_alpha_vignette(static_cast<const ALFVIG*>(ref->alpha_vignette), 1);
  if (definition) {
    // The definition is written as an index, so it must have been registered earlier in the write.
    // Otherwise a warning is given and 0 is written in its place.
    if (grs_object_registered(definition)) {
      grs_field(258, 1, grs_object_index(definition));
    } else {
      grs_warning(1, "UNREGISTERED GRS OBJECT");
      grs_field(258, 1, 0);
    }
  }
  if (stroke) WriteStroke(stroke);
  grs_close(code);
}

// Field 258: the attribute's definition is the pattern registered under the code (an index
// that names nothing, or names no pattern, leaves it without one).
int FieldAttrDefinition(int count, const int32_t* args) {
  void* a = Innermost();
  if (!a || count < 1) return 1;
  // Attributes hold pattern definitions; other registered objects are no definition of theirs.
  void* def = grs_object_at(args[0]);
  if (!def || !OBJ_is_patdef(def)) return 1;
  // Definitions are set only on fill and stroke paints; other kinds ignore the field.
  if (ATTR_is_fillpaint(a) || ATTR_is_strokepaint(a)) ATTR_set_definition(static_cast<ATTR*>(a), def);
  return 1;
}

}  // namespace

void GRS_append_sub_tag(ATTR* a, TAG* t) {
  // Walks to the end so that sub-attributes keep the order in which they were added.
  ATTR* last = ATTR_sub_attributes(a);
  while (last && last->next) last = last->next;
  t->attr.previous = last;
  t->attr.next = nullptr;
  if (last)
    last->next = &t->attr;
  else
    a->hdr.own = &t->attr;
  // The owner link is set on the tag as well as the list links, since the tag now belongs to the
  // attribute.
  t->attr.owner = a;
}

// Shifts each range of blends onto its file codes: 2 to 9 become 7 to 14, and 20 to 23 become 17
// to 20, while 15 and 16 stay. Blend 3 is written as 8 and read back as 3. Other values, 0
// included, become 4.
int GRS_blend_to_code(int b) {
  if (b == 1) return 0;
  if (b >= 2 && b <= 9) return b + 5;
  if (b == 15 || b == 16) return b;
  if (b >= 20 && b <= 23) return b - 3;
  return 4;
}

// Inverse of GRS_blend_to_code. Codes outside the listed ranges, 4 among them, give blend 0.
int GRS_code_to_blend(int c) {
  if (c == 0) return 1;
  if (c >= 7 && c <= 14) return c - 5;
  if (c == 15 || c == 16) return c;
  if (c >= 17 && c <= 20) return c + 3;
  return 0;
}

PAINT_HANDLE* GRS_own_paint_handle(PAINT_HANDLE* slot) {
  // Without a slot the nil paint is used, so the result is null only if that is missing too or the
  // copy yields none.
  if (!slot) slot = PTB_get_nil_paint();
  if (!slot) return nullptr;
  PAINT_HANDLE* own = PAI_handle_copy(slot);
  // The copy remembers the table slot it came from; GRS_write_paint_ref needs that link to find
  // the paint's index again.
  if (own && own->paint) own->paint->mother = slot;
  PAI_handle_activate(own);
  return own;
}

PAINT_HANDLE* GRS_read_paint_handle(int code) {
  // Codes of 0 and below stand for no paint and lead to the nil paint.
  return GRS_own_paint_handle(code > 0 ? static_cast<PAINT_HANDLE*>(grs_paint_at(code)) : nullptr);
}

PAINT_HANDLE* grs_paint_by_index(int colour) {
  if (colour == 0) return PTB_get_nil_paint();
  // The colour table keeps a paint code in the pointer value itself. It is range-checked before
  // being narrowed to int.
  const auto code = reinterpret_cast<intptr_t>(grs_colour_at(colour));
  auto* slot =
      code > 0 && code <= INT32_MAX ? static_cast<PAINT_HANDLE*>(grs_paint_at(static_cast<int>(code))) : nullptr;
  if (!slot) {
    grs_warning(1, "UNREGISTERED GRO COLORINDEX");
    return PTB_get_nil_paint();
  }
  return slot;
}

int GRS_read_old_mode(int count, const int32_t* args) {
  const int v = grs_get_version();
  // -1 says that the file has no old paint modes, which differs from mode 0.
  if (v >= 500) return -1;
  if (v >= 200) return OldMode(Arg(count, args, 1, 0));
  // Below 200: a blend flag of 0 paints opaquely (4); the writer gives the overprint as a fourth
  // argument then, and it is read there as well as after a blend flag.
  const bool overprint = count > 3 && args[3] != 0;
  // Examples below version 200: flag 0 alone gives 4, flag 0 with overprint 1 gives 6, and flag 1
  // without overprint gives 0.
  if (Arg(count, args, 1, 0) == 0) return overprint ? 6 : 4;
  return overprint ? 6 : 0;
}

void GRS_read_paint_ref(PAINTREF* ref, int count, const int32_t* args) {
  // The reference owns its handle, so one from an earlier field is deleted before it is replaced.
  if (ref->paint) PAI_handle_delete(&ref->paint);
  ref->paint = GRS_read_paint_handle(Arg(count, args, 0, 0));
  ref->opacity = static_cast<float>(grs_from_200(Arg(count, args, 2, 200)));
  const int v = grs_get_version();
  // Only the blend bits are cleared; the other flags keep their state unless an argument below
  // changes them.
  uint32_t flags = ref->flags & ~PAINTREF_BLEND_MASK;
  if (v >= 500) {
    flags |= static_cast<uint32_t>(GRS_code_to_blend(Arg(count, args, 1, 0))) & PAINTREF_BLEND_MASK;
    const uint32_t bits[5] = {0x100, 0x200, 0x400, 0x800, 0x1000};
    for (int i = 0; i < 5; ++i) {
      // args[3] to args[7] control the bits 0x100 to 0x1000 in turn, and a missing argument leaves
      // its bit alone. A count of 5 reaches only the first two.
      if (count <= 3 + i) continue;
      if (args[3 + i])
        flags |= bits[i];
      else
        flags &= ~bits[i];
    }
    ref->flags = flags;
  } else {
    // Files before 500 carry an old paint mode: here its blend byte and overprint flag; an
    // attribute converts it fully (paints of the knock-out modes, opacity) at its close.
    ref->flags = flags;
    GRS_old_mode_flags(GRS_read_old_mode(count, args), ref);
  }
}

void GRS_write_paint_ref(const PAINTREF* ref, OBJ* owner) {
  PAINT_HANDLE* h = ref->paint;
  // An object's own handle is a copy that is looked up through its mother slot; a handle without a
  // mother is looked up itself.
  PAINT_HANDLE* slot = h && h->paint && h->paint->mother ? h->paint->mother : h;
  // The nil paint is written as 0, which GRS_read_paint_handle turns back into the nil paint.
  const int code = !slot || slot == PTB_get_nil_paint() ? 0 : grs_paint_index(slot);
  const int blend = static_cast<int>(ref->flags & PAINTREF_BLEND_MASK);
  const int v = grs_get_version();
  const int op = grs_to_200(ref->opacity);
  if (v >= 500) {
    grs_field(250, 8, code, GRS_blend_to_code(blend), op, (ref->flags & 0x100) ? 1 : 0, (ref->flags & 0x200) ? 1 : 0,
              (ref->flags & 0x400) ? 1 : 0, (ref->flags & 0x800) ? 1 : 0, (ref->flags & 0x1000) ? 1 : 0);
  } else if (v >= 200) {
    grs_field(250, 3, code, GRS_written_old_mode(ref, owner), op);
  } else {
    const int blending = blend != 0;
    // Below version 200 the second value is just a blend flag, and the overprint is added only
    // when it is 0. GRS_read_old_mode tells the cases apart by the argument count.
    if (blending)
      grs_field(250, 3, code, 1, op);
    else
      grs_field(250, 4, code, 0, op, (ref->flags & PAINTREF_OVERPRINT) ? 1 : 0);
  }
}

void GRS_write_annotation(ATTR* a) {
  if (!ATTR_is_tag(a)) return;
  TAG* t = reinterpret_cast<TAG*>(a);
  const int v = grs_get_version();
  if (t->kind < 0 || t->kind > 5) return;
  // Files before version 300 get no text of 256 characters or more; the whole annotation is left
  // out, not shortened.
  if (v < 300 && t->kind == TAG_TEXT && t->value.text && std::strlen(t->value.text) >= 256) return;
  grs_open(kGRS_ANNOTATION_ATTRIBUTE, 0);
  switch (t->kind) {
    case TAG_EMPTY:
      grs_field(255, 3, t->key, t->subkey, 0);
      break;
    case TAG_NAME:
      grs_field(255, 4, t->key, t->subkey, 1, t->value.integer);
      break;
    case TAG_TEXT:
      // The string must go before the field, because the reader takes the current string when the
      // field arrives.
      grs_put_string(t->value.text ? t->value.text : "");
      grs_field(255, 3, t->key, t->subkey, 2);
      break;
    case TAG_INT:
      grs_field(255, 4, t->key, t->subkey, 3, t->value.integer);
      break;
    case TAG_POINT:
      grs_field(255, 5, t->key, t->subkey, 4, grs_to_units(t->value.point ? t->value.point[0] : 0),
                grs_to_units(t->value.point ? t->value.point[1] : 0));
      break;
    case TAG_DOUBLES: {
      // Within this block v holds the field's values and hides the file version above.
      std::vector<int32_t> v{t->key, t->subkey, TAG_DOUBLES};
      const int n = t->value.doubles ? DA_count(t->value.doubles) : 0;
      for (int i = 0; i < n; ++i) v.push_back(grs_to_units(*static_cast<double*>(DA_at(t->value.doubles, i))));
      grs_field_array(255, static_cast<int>(v.size()), v.data());
      break;
    }
    default:
      break;
  }
  grs_close(kGRS_ANNOTATION_ATTRIBUTE);
}

namespace {
// The file names of the write in the order registered, and the number the first of them took
// in the string table written (0 before it is written).
struct FileNames {
  std::vector<std::string> names;
  int first = 0;
};
FileNames& WriteFileNames() {
  // Created on first use and kept for the life of the process, so it has to be cleared between
  // writes.
  static FileNames names;
  return names;
}
}  // namespace

// Resets the first number too, so GRS_file_name_index gives 0 until the next table has been
// written.
void GRS_clear_file_names() { WriteFileNames() = FileNames{}; }

void GRS_register_file_name(const char* name) {
  if (!name || !*name) return;
  FileNames& f = WriteFileNames();
  // A name already present keeps its place, and with it the number it will get.
  if (std::find(f.names.begin(), f.names.end(), name) == f.names.end()) f.names.emplace_back(name);
}

int GRS_file_name_index(const char* name) {
  const FileNames& f = WriteFileNames();
  if (!name || f.first <= 0) return 0;
  const auto at = std::find(f.names.begin(), f.names.end(), name);
  // Numbers follow the order of registration: if the first name took 5, the third has 7. An
  // unknown name gives 0.
  return at == f.names.end() ? 0 : f.first + static_cast<int>(at - f.names.begin());
}

void GRS_write_string_table() {
  DA* names = TAG_names_register();
  // Tag names are numbered from 1, so n is one past the last of them and becomes the first file
  // name's number.
  const int n = names ? std::max(DA_count(names), 1) : 1;
  FileNames& files = WriteFileNames();
  // Set even if nothing is written below. Register all file names before this call: one added
  // later would get a number with no entry in the table.
  files.first = n;
  // With a register count of 4, tag names take 1 to 3; two file names then take 4 and 5, which
  // makes 5 entries.
  const int total = n - 1 + static_cast<int>(files.names.size());
  if (total <= 0) return;
  grs_open(kGRS_STRING_TABLE, 1, total);
  for (int i = 1; i < n; ++i) {
    const char* name = TAG_name_of(i);
    // A missing name is written as an empty string so that the number of entries still matches the
    // open record.
    grs_put_string(name ? name : "");
    grs_field(19, 1, i);
  }
  for (size_t i = 0; i < files.names.size(); ++i) {
    grs_put_string(files.names[i].c_str());
    grs_field(19, 1, n + static_cast<int>(i));
  }
  grs_close(kGRS_STRING_TABLE);
}

int GRS_stroke_first_code(int cap) { return cap == 0 ? 1 : cap == 1 ? 2 : 0; }
int GRS_stroke_second_code(int join) { return join == 0 ? 1 : join == 1 ? 0 : 2; }

void GRS_write_attributes(OBJ* o) {
  // Keeps the list's order. Kinds not tested here are passed over, tags among them, which
  // GRS_write_annotation handles.
  for (ATTR* a = o->attributes; a; a = a->next) {
    if (ATTR_is_fillpaint(a)) {
      auto* fp = reinterpret_cast<FILLPAINT*>(a);
      WritePaintAttribute(kGRS_FILL_ATTRIBUTE, &fp->ref, nullptr, o, fp->definition);
    } else if (ATTR_is_strokepaint(a)) {
      auto* sp = reinterpret_cast<STROKEPAINT*>(a);
      WritePaintAttribute(kGRS_STROKE_ATTRIBUTE, &sp->ref, &sp->stroke, o, sp->definition);
    } else if (ATTR_is_fillmask(a)) {
      // A fill mask has no fields; the empty section itself says that the mask is there.
      grs_open(kGRS_FILL_MASK_ATTRIBUTE, 0);
      grs_close(kGRS_FILL_MASK_ATTRIBUTE);
    } else if (ATTR_is_strokemask(a)) {
      grs_open(kGRS_STROKE_MASK_ATTRIBUTE, 0);
      WriteStroke(&reinterpret_cast<STROKEMASK*>(a)->stroke);
      grs_close(kGRS_STROKE_MASK_ATTRIBUTE);
    } else if (ATTR_is_runaround(a)) {
      WriteRunaround(reinterpret_cast<RUNAROUND*>(a));
    }
  }
}

void GRS_register_attribute_readers() {
  // The base class has no code of its own and supplies the shared close and discard. The attribute
  // classes below pass a null close because they build on it.
  GRS_CLASS* base = GRS_register_class(nullptr, 0, nullptr, AttributeClose, "ATTRIBUTE");
  GRS_set_discard(base, AttributeDiscard);
  GRS_CLASS* fill = GRS_register_class(base, kGRS_FILL_ATTRIBUTE, FillOpen, nullptr, "FILL_ATTRIBUTE");
  GRS_set_field_handler(fill, 250, FieldAttrPaint);
  GRS_set_field_handler(fill, 258, FieldAttrDefinition);
  GRS_set_field_handler(fill, 259, FieldSac);
  GRS_CLASS* stroke = GRS_register_class(base, kGRS_STROKE_ATTRIBUTE, StrokeOpen, nullptr, "STROKE_ATTRIBUTE");
  GRS_set_field_handler(stroke, 250, FieldAttrPaint);
  GRS_set_field_handler(stroke, 258, FieldAttrDefinition);
  GRS_set_field_handler(stroke, 251, FieldStroke);
  GRS_set_field_handler(stroke, 259, FieldSac);
  GRS_register_class(base, kGRS_FILL_MASK_ATTRIBUTE, FillMaskOpen, nullptr, "FILL_MASK_ATTRIBUTE");
  GRS_CLASS* mask =
      GRS_register_class(base, kGRS_STROKE_MASK_ATTRIBUTE, StrokeMaskOpen, nullptr, "STROKE_MASK_ATTRIBUTE");
  GRS_set_field_handler(mask, 251, FieldStroke);
  GRS_set_field_handler(mask, 15, FieldPenTransform);
  GRS_set_field_handler(stroke, 15, FieldPenTransform);
  GRS_CLASS* runaround =
      GRS_register_class(base, kGRS_RUNAROUND_ATTRIBUTE, RunaroundOpen, nullptr, "RUNAROUND_ATTRIBUTE");
  GRS_set_field_handler(runaround, 254, FieldRunaroundValues);
  // A dash has no base class, because its close gives it to a stroke and not to an object's
  // attribute list.
  GRS_CLASS* dash = GRS_register_class(nullptr, kGRS_DASH, DashOpen, DashClose, "DASH");
  GRS_set_discard(dash, DashDiscard);
  GRS_set_field_handler(dash, 264, FieldDashValues);
  GRS_set_field_handler(dash, 271, FieldDashParams);
  GRS_register_vignette_readers();
  GRS_CLASS* expansion =
      GRS_register_class(nullptr, kGRS_GRO_EXPANSION, ExpansionOpen, ExpansionClose, "GRO_EXPANSION");
  GRS_set_discard(expansion, ExpansionDiscard);
  GRS_CLASS* tag = GRS_register_class(nullptr, kGRS_ANNOTATION_ATTRIBUTE, TagOpen, TagClose, "ANNOTATION_ATTRIBUTE");
  // A tag is discarded like an attribute, although its close differs.
  GRS_set_discard(tag, AttributeDiscard);
  GRS_set_field_handler(tag, 255, FieldAnnotationValue);
  GRS_CLASS* name = GRS_register_class(nullptr, kGRS_NAME_ANNOTATION, TagOpen, TagClose, "NAME_ANNOTATION");
  GRS_set_discard(name, AttributeDiscard);
  GRS_set_field_handler(name, 256, FieldAnnotationText);
  GRS_set_field_handler(name, 257, FieldAnnotationName);
  GRS_CLASS* strings = GRS_register_class(nullptr, kGRS_STRING_TABLE, NothingOpen, Nothing, "STRING_TABLE");
  GRS_set_field_handler(strings, 19, FieldStringId);
}

// Reads back what FieldSac stored. Each output pointer may be null, and a missing tag or one of
// the wrong kind gives the defaults 0, 0 and 1. The result is nonzero if at least one of the three
// tags exists.
int GRS_get_sac(const ATTR* a, double* distance, int* paint_mode, int* mode) {
  const TAG* d = a ? FindSubTag(a, "SacDistance") : nullptr;
  const TAG* p = a ? FindSubTag(a, "SacPMode") : nullptr;
  const TAG* g = a ? FindSubTag(a, "SacGMode") : nullptr;
  if (distance) *distance = d && d->kind == TAG_POINT && d->value.point ? d->value.point[0] : 0;
  if (paint_mode) *paint_mode = p && p->kind == TAG_INT ? p->value.integer : 0;
  if (mode) *mode = g && g->kind == TAG_INT ? g->value.integer : 1;
  return d || p || g ? 1 : 0;
}

// An object has an offset outline when one of its attributes carries the distance tag.
int GRS_has_sac_outline(OBJ* o) {
  if (!o) return 0;
  for (ATTR* a = OBJ_get_attributes(o); a; a = a->next)
    if (FindSubTag(a, "SacDistance")) return 1;
  return 0;
}
