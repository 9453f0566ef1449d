// Stroke set-up and attribute edits: find-and-replace records applied to attribute chains.
#include <cmath>
#include <vector>

#include "ZADaduBase/LWQContour.h"
#include "ZADaduBase/LWQRaise.h"
#include "containers/kheap.h"
#include "document/kmessage.h"
#include "geometry/blendcomp.h"
#include "model/alfvig.h"
#include "model/objbox.h"
#include "model/vigpai.h"
#include "tools/attrtools.h"
#include "tools/contour.h"

namespace {

// Callers pass __LINE__ so that the raised assertion points at the check that failed. Being
// noreturn, it lets them carry on as if the condition held.
[[noreturn]] void Fatal(int line) { LWQ_Raise("attrtools", line, kLWQ_ErrorAssertion); }

// One contour with a widths array is enough to give true. A null object, or one that is not a
// contour object, gives false, so callers need not check first.
bool HasPerPointWidths(OBJ* o) {
  if (!o || !OBJ_is_cntobj(o)) return false;
  for (OBJ* k = o->first_child; k; k = k->next) {
    if (!OBJ_is_contour(k)) continue;
    const CNT_SIDE_ARRAYS* side = CNT_of(k)->side_arrays;
    if (side && side->widths) return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- stroke engine

int STROKE_needs_general_engine(const STROKE* s, OBJ* o) {
  // No stroke means nothing for the general engine to do.
  if (!s) return 0;
  // A current gradient object shapes the width along the path, which only the general engine
  // follows.
  if (HasPerPointWidths(o) || KRN_current_gradient() || s->width_vignette || s->side != 0) return 1;
  // From here on the dashes alone decide, and they matter just for cap value 1.
  if (!s->dash || s->cap != 1) return 0;
  // With cap value 1, lengths {4, 2} stay with the simple engine, while {4, 0} needs the general
  // one because of its zero entry.
  for (int i = 0; i < s->dash->count; ++i)
    if (s->dash->lengths[i] <= 0) return 1;
  return 0;
}

// The stroker's tolerance when no stroke set-up gave one.
constexpr double kStrokerDefaultTolerance = 1.0;

namespace {

// The width profile of the calling thread's last set-up and the stroke width it was made for
// (the stroker's current width, below which a geometric profile does not go). Per thread, as
// the contour pipeline it feeds: a set-up serves the stroke that follows it on its thread.
constinit thread_local STROKE_WIDTH_FN gProfile = nullptr;
// This is the full stroke width, whereas the stroker is handed half of it: a scale of 4 stores 4
// here and passes 2 to LWQ_ContourSetStroke.
constinit thread_local double gProfileWidth = 0;

// Adapts the profile to the pipeline's point callback. It reads the thread's profile and width
// rather than the callback's data pointer, so it must run on the thread that did the set-up.
double ProfileHalfWidth(float x, float y, void*) { return gProfile ? gProfile(x, y, gProfileWidth, nullptr) : 0.0; }

}  // namespace

// Loads one stroke into the shared contour pipeline. The settings persist after the stroke is
// drawn, so STROKE_free_vignette_state has to follow. A null stroke returns at once and leaves the
// previous set-up in force.
void STROKE_setup_engine(const STROKE* s, ATTR* attribute, OBJ* object, double scale, double flatness) {
  if (!s) return;
  LWQ_ContourSetStroke(scale / 2, s->cap, s->join, s->miter_limit);
  // The pen matrix is the pipeline's transform of the stroked outline; the contours fed are
  // mapped back through its inverse first (BOX_stroke_pen).
  LWQ_TMatrix pen;
  BOX_stroke_pen(s, &pen, nullptr);
  LWQ_ContourSetMatrix(&pen);
  // The flatness is the stroker's tolerance: its round joins and caps, and the parallels of
  // curves, stay within it (left at the stroker's coarse default, a round join of a thin
  // stroke comes out as its chord).
  if (flatness > 0 && std::isfinite(flatness)) LWQ_ContourStroker().SetTolerance(flatness);
  // The pattern stays empty for an undashed stroke and is still passed on below, which clears
  // dashes left by an earlier set-up.
  std::vector<double> pattern;
  double offset = 0;
  const DASH* d = s->dash;
  if (d) {
    // A negative count cast to size_t would become an enormous reservation, hence the clamp to 0;
    // the loop below simply does not run for it.
    pattern.reserve(static_cast<std::size_t>(d->count > 0 ? d->count : 0));
    for (int i = 0; i < d->count; ++i) pattern.push_back(d->lengths[i]);
    offset = d->begin_offset;
  }
  LWQ_ContourSetDash(pattern, offset);
  LWQ_ContourSetAlignment(s->side);
  if (d && d->auto_adapt)
    LWQ_ContourSetDashAdjust(d->auto_adapt, d->end_offset, d->adapt_black_white, d->adapt_at_corner);
  else
    LWQ_ContourSetDashAdjust(0, 0, 0, 0);
  // The width profile (the stroke vignette, or the current gradient object) gives the half
  // width at each point.
  gProfile = STROKE_width_function(scale / 2, s, attribute ? ATTR_get_paint_ref(attribute) : nullptr, object);
  // Stored before the callback is installed, because ProfileHalfWidth reads it at each point.
  gProfileWidth = scale;
  if (gProfile)
    LWQ_ContourSetPointCallback(&ProfileHalfWidth, nullptr);
  else
    LWQ_ContourSetPointCallback(nullptr, nullptr);
  // The pen matrix once more, after everything that may have reset the pipeline's transform.
  LWQ_ContourSetMatrix(&pen);
}

void STROKE_free_vignette_state() {
  // The set-up goes back to a plain pipeline, so that the next user of the shared pipeline
  // (the stroked boxes, say) inherits no dashes, side or adjustment of this stroke.
  LWQ_ContourSetDash({}, 0);
  LWQ_ContourSetAlignment(0);
  LWQ_ContourSetDashAdjust(0, 0, 0, 0);
  LWQ_ContourSetPointCallback(nullptr, nullptr);
  // With the profile cleared, ProfileHalfWidth returns 0 and no longer reads gProfileWidth, which
  // may therefore keep its old value.
  gProfile = nullptr;
  STROKE_release_width_profile();
  // A set-up changes the tolerance just for a positive, finite flatness, so without this reset the
  // next stroke set up without one would inherit the value of this stroke.
  LWQ_ContourStroker().SetTolerance(kStrokerDefaultTolerance);
}

// ---------------------------------------------------------------- edit records

ATTR_EDIT* ATTR_EDIT_new() { return static_cast<ATTR_EDIT*>(KRN_calloc(sizeof(ATTR_EDIT))); }

// Frees the record together with the attribute it owns and nulls the caller's pointer. It does not
// unlink the record: neighbours in a list still point at it, so a caller removing a single record
// must relink them first.
void ATTR_EDIT_delete(ATTR_EDIT** e) {
  if (!*e) return;
  ATTR_delete(&(*e)->attribute);
  KRN_free(*e, sizeof(ATTR_EDIT));
  *e = nullptr;
}

// Clears the caller's head before freeing anything, then walks forward. Records in front of the
// one passed in are not reached, so pass the head.
void ATTR_EDIT_list_delete(ATTR_EDIT** first) {
  ATTR_EDIT* e = *first;
  *first = nullptr;
  while (e) {
    // Read before the delete, which frees the record and sets e to null.
    ATTR_EDIT* next = e->next;
    ATTR_EDIT_delete(&e);
    e = next;
  }
}

// Links fresh in front of e; e must not be null. When e was the head, fresh becomes the head, but
// the caller's own head pointer is not updated here.
void ATTR_EDIT_insert_before(ATTR_EDIT* e, ATTR_EDIT* fresh) {
  fresh->next = e;
  fresh->previous = e->previous;
  if (e->previous) e->previous->next = fresh;
  e->previous = fresh;
}

// Returns bytes, not a count of records: two records, one holding a 40-byte attribute, give 2 *
// sizeof(ATTR_EDIT) + 40. Broken links raise an assertion.
int ATTR_EDIT_list_size(ATTR_EDIT* first) {
  if (!first) return 0;
  // The size covers a whole list, so a start in its middle is refused.
  if (first->previous) Fatal(__LINE__);
  int size = 0;
  for (ATTR_EDIT* e = first; e; e = e->next) {
    if (e->next && e->next->previous != e) Fatal(__LINE__);
    if (e->attribute) size += ATTR_size(e->attribute);
    size += static_cast<int>(sizeof(ATTR_EDIT));
  }
  return size;
}

// The mask covers bits 1 to 10 and has to agree with kPaintRefBits. An apply value of 0x2000 gives
// 0, and 0x2002 gives 1.
int ATTR_EDIT_touches_paint(const ATTR_EDIT* e) { return e && (e->apply & 0x7FE) ? 1 : 0; }

void ATTR_EDIT_iter_init(ATTR_EDIT_ITER* it, ATTR_EDIT* start, int backward) {
  it->next = start;
  it->backward = backward ? 1 : 0;
}

int ATTR_EDIT_iter_next(ATTR_EDIT_ITER* it, ATTR_EDIT** out) {
  if (!it->next) return 0;
  *out = it->next;
  // Advancing before returning lets the caller unlink or free the record it was just given.
  // Removing the record after it, in the direction of travel, would leave the iterator dangling.
  it->next = it->backward ? it->next->previous : it->next->next;
  return 1;
}

// ---------------------------------------------------------------- matching

namespace {

constexpr std::int32_t kPaintRefBits = 0x7FE;
// Any of these bits in a match mask makes the presence of a stroke count, before a single field is
// compared.
constexpr std::int32_t kStrokeBits = 0x2000 | 0x4000 | 0x8000 | 0x10000 | 0x20000 | 0x40000 | 0x80000 | 0x100000;

// The flag bits the masks 0x40 to 0x400 stand for.
struct FlagBit {
  std::int32_t mask;
  std::uint32_t flag;
};
constexpr FlagBit kFlagBits[] = {{ATTR_EDIT_ALPHA_IS_SHAPE, PAINTREF_ALPHA_IS_SHAPE},
                                 {ATTR_EDIT_OVERPRINT, PAINTREF_OVERPRINT},
                                 {ATTR_EDIT_FLAG_400, PAINTREF_BLEND_OVERRIDE},
                                 {ATTR_EDIT_FLAG_800, PAINTREF_GROUP_FLAG},
                                 {ATTR_EDIT_FLAG_1000, PAINTREF_GROUP_IMPLICIT}};

// Handles are owned by their references, so "the same paint" is the same handle or an equal
// paint behind it.
bool SamePaint(PAINT_HANDLE* a, PAINT_HANDLE* b) {
  // Covers two null handles as well; a null against a real handle falls through to false.
  if (a == b) return true;
  return a && b && PAI_handle_equal(a, b);
}

// Alpha vignettes are owned by their references too: the same record, or equal ones.
bool SameAlpha(const void* a, const void* b) {
  if (a == b) return true;
  return a && b && ALFVIG_equal(static_cast<const ALFVIG*>(a), static_cast<const ALFVIG*>(b));
}

bool SameMatrix(const double* a, const double* b) {
  // The tolerance is absolute for each of the six entries: 1 and 1.0000005 match, 1 and 1.00001 do
  // not.
  for (int i = 0; i < 6; ++i)
    if (std::fabs(a[i] - b[i]) > 1e-6) return false;
  return true;
}

bool PaintRefsMatch(const PAINTREF* a, const PAINTREF* t, std::int32_t m) {
  // Without paint bits in the mask the references are not looked at. With them, two absent
  // references match, and one absent against one present does not.
  if (!(m & kPaintRefBits)) return true;
  if (!a && !t) return true;
  if (!a || !t) return false;
  if ((m & ATTR_EDIT_PAINT) && !SamePaint(a->paint, t->paint)) return false;
  if ((m & ATTR_EDIT_OPACITY) && a->opacity != t->opacity) return false;
  if ((m & ATTR_EDIT_ALPHA_VIGNETTE) && !SameAlpha(a->alpha_vignette, t->alpha_vignette)) return false;
  if ((m & ATTR_EDIT_BLEND) && (a->flags & PAINTREF_BLEND_MASK) != (t->flags & PAINTREF_BLEND_MASK)) return false;
  for (const FlagBit& f : kFlagBits)
    if ((m & f.mask) && (a->flags & f.flag) != (t->flags & f.flag)) return false;
  if ((m & ATTR_EDIT_VIGNETTE) && a->vignette && t->vignette &&
      !VIG_equal(static_cast<const VIG*>(a->vignette), static_cast<const VIG*>(t->vignette)))
    return false;
  return true;
}

bool StrokesMatch(const STROKE* a, const STROKE* t, std::int32_t m) {
  // The same presence rule as for paint references: both strokes missing is a match, one missing
  // is not.
  if (!(m & kStrokeBits) || (!a && !t)) return true;
  if (!a || !t) return false;
  if ((m & ATTR_EDIT_WIDTH) && a->width != t->width) return false;
  if ((m & ATTR_EDIT_MITER) && a->miter_limit != t->miter_limit) return false;
  if ((m & ATTR_EDIT_CAP) && a->cap != t->cap) return false;
  if ((m & ATTR_EDIT_JOIN) && a->join != t->join) return false;
  if ((m & ATTR_EDIT_STROKE_VIGNETTE) && a->width_vignette && t->width_vignette &&
      !ALFVIG_equal(static_cast<const ALFVIG*>(a->width_vignette), static_cast<const ALFVIG*>(t->width_vignette)))
    return false;
  if ((m & ATTR_EDIT_PEN) && a->matrix && t->matrix && !SameMatrix(a->matrix, t->matrix)) return false;
  if (a->dash && t->dash) {
    if ((m & ATTR_EDIT_DASH) && !DASH_equal_lengths(a->dash, t->dash)) return false;
    if ((m & ATTR_EDIT_DASH_ADJUST) && !DASH_equal_adaptation(a->dash, t->dash)) return false;
  }
  return true;
}

// Null can mean either that the attribute has no definition slot or that the slot is empty.
// ATTR_matches has to tell these apart, so it checks the slots itself.
void* Definition(ATTR* a) {
  void** slot = static_cast<void**>(ATTR_get_definition_ref(a));
  return slot ? *slot : nullptr;
}

STROKE* StrokeOf(ATTR* a) { return static_cast<STROKE*>(ATTR_get_stroke(a)); }

// The paint part of an edit; stroke is the stroke a new VIGNET paint's vignette is made for
// (null for a reference without one).
void ApplyPaintPart(PAINTREF* n, const PAINTREF* t, std::int32_t a, const STROKE* stroke) {
  if (a & ATTR_EDIT_PAINT) {
    // The reference owns its handle, so it receives a copy and the template keeps its own.
    PAINTREF_set_paint(n, t->paint ? PAI_handle_copy(t->paint) : nullptr);
    PAINT* vp = n->paint ? PAI_handle_vignette(n->paint) : nullptr;
    // An existing vignette is kept when the new paint is a vignette paint too; a missing one is
    // built here.
    if (vp && !n->vignette) {
      VIG* v = nullptr;
      if (stroke) {
        v = VIG_new();
        VIG_set_stroke(v, stroke->width);
        // The geometry is made for the stroke's width first and then carried through the pen
        // matrix, so a transformed pen gets a matching vignette.
        if (const double* pen = stroke->matrix) {
          const LWQ_TMatrix m{pen[0], pen[1], pen[2], pen[3], pen[4], pen[5]};
          VIG_transform(v, &m, 1, 0);
        }
      } else {
        // Without a stroke to derive it from, the geometry is copied from the paint itself, or
        // starts out new if the paint has none.
        const VIG* own = VIGPAI_of(vp)->geometry;
        v = own ? VIG_copy(own) : VIG_new();
      }
      n->vignette = v;
    } else if (!vp && stroke && n->vignette) {
      // The new paint is no vignette paint, so the geometry made for the earlier one is dropped.
      // This applies to stroked references; with a null stroke the vignette stays.
      VIG* old = static_cast<VIG*>(n->vignette);
      VIG_delete(&old);
      n->vignette = nullptr;
    }
  }
  if (a & ATTR_EDIT_OPACITY) n->opacity = t->opacity;
  // The old field is cleared before the template's is merged in. A bare OR would mix them: 5
  // replaced by 2 would come out as 7.
  if (a & ATTR_EDIT_BLEND) n->flags = (n->flags & ~PAINTREF_BLEND_MASK) | (t->flags & PAINTREF_BLEND_MASK);
  for (const FlagBit& f : kFlagBits)
    if (a & f.mask) n->flags = (n->flags & ~f.flag) | (t->flags & f.flag);
  // Runs after the paint step, so a vignette asked for explicitly wins over the one derived there.
  if (a & ATTR_EDIT_VIGNETTE) {
    VIG* old = static_cast<VIG*>(n->vignette);
    VIG_delete(&old);
    n->vignette = t->vignette ? VIG_copy(static_cast<const VIG*>(t->vignette)) : nullptr;
  }
  if (a & ATTR_EDIT_ALPHA_VIGNETTE) {
    ALFVIG* old = static_cast<ALFVIG*>(n->alpha_vignette);
    ALFVIG_delete(&old);
    n->alpha_vignette = t->alpha_vignette ? ALFVIG_copy(static_cast<const ALFVIG*>(t->alpha_vignette)) : nullptr;
  }
  // Comes last, once the fields have their final values, so that nothing cached from the earlier
  // ones survives the edit.
  PAINTREF_empty_cache(n);
}

void ApplyStrokePart(STROKE* n, const STROKE* t, std::int32_t a) {
  if (a & ATTR_EDIT_WIDTH) n->width = t->width;
  if (a & ATTR_EDIT_MITER) n->miter_limit = t->miter_limit;
  if (a & ATTR_EDIT_CAP) n->cap = t->cap;
  if (a & ATTR_EDIT_JOIN) n->join = t->join;
  if (a & ATTR_EDIT_ALIGNMENT) n->side = t->side;
  if (a & ATTR_EDIT_STROKE_VIGNETTE) {
    ALFVIG* old = static_cast<ALFVIG*>(n->width_vignette);
    ALFVIG_delete(&old);
    n->width_vignette = t->width_vignette ? ALFVIG_copy(static_cast<const ALFVIG*>(t->width_vignette)) : nullptr;
  }
  if (a & ATTR_EDIT_PEN) {
    MAT_free(&n->matrix);
    n->matrix = MAT_copy(t->matrix);
  }
  if (a & ATTR_EDIT_DASH) {
    // A template without dashes turns the stroke solid. The adjustment step below then finds no
    // dash and does nothing.
    if (!t->dash) {
      DASH_delete(&n->dash);
    } else {
      if (!n->dash) n->dash = DASH_new(t->dash->count);
      DASH_assign_lengths(n->dash, t->dash);
    }
  }
  // Must follow the dash step, so that a dash created there also receives its adjustment.
  if ((a & ATTR_EDIT_DASH_ADJUST) && n->dash) {
    if (t->dash) {
      DASH_assign_adaptation(n->dash, t->dash);
    } else {
      DASH_set_auto_adapt(n->dash, 0);
      DASH_set_adapt_black_white(n->dash, 0);
      DASH_set_adapt_at_corner(n->dash, 0);
    }
  }
}

}  // namespace

// Tests just the aspects whose bits are set in e->match, and each one must agree. A mask of 0
// therefore matches any attribute, provided the record carries a template.
int ATTR_matches(ATTR* a, const ATTR_EDIT* e) {
  if (!a || !e || !e->attribute) return 0;
  ATTR* t = e->attribute;
  const std::int32_t m = e->match;
  if ((m & ATTR_EDIT_CLASS) && ATTR_class(a) != ATTR_class(t)) return 0;
  if (!PaintRefsMatch(ATTR_get_paint_ref(a), ATTR_get_paint_ref(t), m)) return 0;
  if (m & ATTR_EDIT_DEFINITION) {
    // Definitions are compared by pointer, and both attributes need a slot: two empty slots match,
    // a missing slot does not.
    if (!ATTR_get_definition_ref(a) || !ATTR_get_definition_ref(t) || Definition(a) != Definition(t)) return 0;
  }
  if (!StrokesMatch(StrokeOf(a), StrokeOf(t), m)) return 0;
  if ((m & ATTR_EDIT_RUNAROUND) && ATTR_is_runaround(a)) {
    const RUNAROUND* x = reinterpret_cast<const RUNAROUND*>(a);
    const RUNAROUND* y = reinterpret_cast<const RUNAROUND*>(t);
    if (!ATTR_is_runaround(t) || x->Type != y->Type || x->Distance != y->Distance) return 0;
  }
  return 1;
}

// Edits a reference in place. Passing no stroke makes a new vignette come from the paint's own
// geometry. A null reference, record or template leaves everything as it was.
void PAINTREF_apply_edit(PAINTREF* r, const ATTR_EDIT* e) {
  const PAINTREF* t = e && e->attribute ? ATTR_get_paint_ref(e->attribute) : nullptr;
  if (r && t) ApplyPaintPart(r, t, e->apply, nullptr);
}

// The edit is made on a copy, which then takes the cursor's place in the chain. An object that
// does not accept the template is left unchanged.
void ATTR_apply_edit(OBJ* o, ATTR* cursor, const ATTR_EDIT* e) {
  ATTR* t = e->attribute;
  if (!o || !cursor || !t || !OBJ_accepts_attribute(o, t)) return;
  const std::int32_t a = e->apply;
  ATTR* n = nullptr;
  if ((a & ATTR_EDIT_CLASS) && ATTR_class(cursor) != ATTR_class(t)) {
    // A change of class takes the whole template, so the other apply bits have no effect on this
    // path.
    n = ATTR_copy(t);
  } else {
    n = ATTR_copy(cursor);
    PAINTREF* pn = ATTR_get_paint_ref(n);
    const PAINTREF* pt = ATTR_get_paint_ref(t);
    STROKE* sn = StrokeOf(n);
    const STROKE* st = StrokeOf(t);
    if (pn && pt) {
      // The paint part runs before the stroke part, so sn still has its old width here. Changing
      // width 1 to 5 together with the paint must shape the vignette for 5, hence the template's
      // stroke when the width bit is set.
      const STROKE* shape = sn ? ((a & ATTR_EDIT_WIDTH) && st ? st : sn) : nullptr;
      ApplyPaintPart(pn, pt, a, shape);
    }
    if (a & ATTR_EDIT_DEFINITION) ATTR_set_definition(n, Definition(t));
    if (sn && st) ApplyStrokePart(sn, st, a);
    if ((a & ATTR_EDIT_RUNAROUND) && ATTR_is_runaround(n) && ATTR_is_runaround(t)) {
      RUNAROUND* x = reinterpret_cast<RUNAROUND*>(n);
      const RUNAROUND* y = reinterpret_cast<const RUNAROUND*>(t);
      // The type goes with the main bit; distance and the alpha values each need their own.
      x->Type = y->Type;
      if (a & ATTR_EDIT_RUNAROUND_DISTANCE) x->Distance = y->Distance;
      if (a & ATTR_EDIT_RUNAROUND_ALPHA) x->Alpha = y->Alpha;
      if (a & ATTR_EDIT_RUNAROUND_ALPHA_VALUE) x->AlphaValue = y->AlphaValue;
    }
  }
  // The cursor leaves the chain here, which is why the loops in OBJ_apply_attribute_edits read its
  // next pointer beforehand.
  ATTR_replace(cursor, n);
}

void OBJ_insert_edit_template(OBJ* o, ATTR* cursor, const ATTR_EDIT* e) {
  if (!o || !e->attribute || !OBJ_accepts_attribute(o, e->attribute)) return;
  ATTR* copy = ATTR_copy(e->attribute);
  if (cursor) {
    // The caller's cursor stays put, so successive inserts keep record order: X then Y at B gives
    // X, Y, B.
    ATTR_insert_before(cursor, copy);
  } else {
    OBJ_append_attribute(o, copy);
  }
}

namespace {
// The search includes the starting attribute, and a null start finds nothing.
ATTR* FirstMatch(ATTR* from, const ATTR_EDIT* e) {
  for (ATTR* a = from; a; a = a->next)
    if (ATTR_matches(a, e)) return a;
  return nullptr;
}
}  // namespace

// Runs the records in order over one chain, sharing a cursor between them. On a chain A, B, C, two
// REPLACE_NEXT records that match anything edit A and then B. A search that fails leaves the
// cursor where it was.
void OBJ_apply_attribute_edits(OBJ* o, ATTR_EDIT* first) {
  if (!o) return;
  ATTR* cursor = OBJ_get_attributes(o);
  for (ATTR_EDIT* e = first; e; e = e->next) {
    switch (e->operation) {
      case ATTR_EDIT_REPLACE_NEXT:
      case ATTR_EDIT_REPLACE_OR_INSERT:
        if (ATTR* m = FirstMatch(cursor, e)) {
          // The cursor moves past the match before the edit, so the next record does not search
          // the replacement again.
          cursor = m->next;
          ATTR_apply_edit(o, m, e);
        } else if (e->operation == ATTR_EDIT_REPLACE_OR_INSERT) {
          OBJ_insert_edit_template(o, cursor, e);
        }
        break;
      case ATTR_EDIT_DELETE_ALL:
        for (ATTR* a = OBJ_get_attributes(o); a;) {
          // Saved first, since a may be deleted in the next step.
          ATTR* next = a->next;
          if (ATTR_matches(a, e)) ATTR_remove_and_delete(a);
          a = next;
        }
        // The old cursor may be among the deleted attributes, so later records start again from
        // the head.
        cursor = OBJ_get_attributes(o);
        break;
      case ATTR_EDIT_DELETE_NEXT:
        if (ATTR* m = FirstMatch(cursor, e)) {
          cursor = m->next;
          ATTR_remove_and_delete(m);
        }
        break;
      case ATTR_EDIT_REPLACE_ALL:
        for (ATTR* a = OBJ_get_attributes(o); a;) {
          // Taking next first also keeps the loop from visiting the replacement, which could match
          // and be edited again.
          ATTR* next = a->next;
          if (ATTR_matches(a, e)) ATTR_apply_edit(o, a, e);
          a = next;
        }
        cursor = OBJ_get_attributes(o);
        break;
      case ATTR_EDIT_INSERT:
        OBJ_insert_edit_template(o, cursor, e);
        break;
      default:
        break;
    }
  }
}

// Descends until it meets objects that accept attributes and edits those. Their children are not
// visited, and the change is announced even if no record matched.
void OBJ_apply_attribute_edits_deep(OBJ* o, ATTR_EDIT* first) {
  if (!o) return;
  if (OBJ_accepts_attributes(o)) {
    OBJ_apply_attribute_edits(o, first);
    // The head is fetched again because the edits may have replaced or removed the first
    // attribute.
    OBJ_attributes_changed(o, OBJ_get_attributes(o));
    send_object_message(161, o);
    return;
  }
  for (OBJ* k = o->first_child; k; k = k->next) OBJ_apply_attribute_edits_deep(k, first);
}

// ---------------------------------------------------------------- attribute copies

ATTR* ATTR_copy_without_paint(ATTR* a) {
  // Without a paint reference there is nothing to leave out, so a plain copy does.
  if (!ATTR_get_paint_ref(a)) return ATTR_copy(a);
  const STROKE* s = StrokeOf(a);
  // Starting from a new attribute of the matching kind and carrying over definition and stroke
  // leaves the paint at its initial state.
  ATTR* n = s ? STROKEPAINT_new() : FILLPAINT_new();
  ATTR_set_definition(n, Definition(a));
  if (s) STROKE_assign(StrokeOf(n), s);
  return n;
}

// The result is a fill even when the source is a stroke: paint reference and definition carry
// over, the stroke settings do not.
ATTR* ATTR_fill_copy(ATTR* a) {
  ATTR* n = FILLPAINT_new();
  if (const PAINTREF* r = ATTR_get_paint_ref(a)) PAINTREF_assign(ATTR_get_paint_ref(n), r);
  ATTR_set_definition(n, Definition(a));
  return n;
}

// Unlike ATTR_copy_without_paint, this copies the whole attribute and then clears its paint
// reference, if it has one. Null gives null.
ATTR* ATTR_copy_fresh(ATTR* a) {
  if (!a) return nullptr;
  ATTR* n = ATTR_copy(a);
  if (PAINTREF* r = n ? ATTR_get_paint_ref(n) : nullptr) PAINTREF_clear(r);
  return n;
}
