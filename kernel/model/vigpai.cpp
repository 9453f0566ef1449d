// VIGNET paints, the paint-flag update and the paint-change propagation.
#include "model/vigpai.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "containers/kheap.h"
#include "document/kmessage.h"
#include "model/alfvig.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/klist.h"
#include "reuse/reuse_msg.h"
#include "tools/cocosfm.h"
#include "tools/ptb.h"
#include "tools/solid.h"

namespace {

// Builds, copies, compares and queries gradient paints, and keeps the flags of solid and gradient
// paints up to date. The constructors go through Make, which joins a stop list, a geometry and a
// profile into one record, and most readers of the stops go through ForStops.
// PAI_install_update_flags must run before PAI_update_flags can reach the flag updates here; it
// also registers the message handlers. On message 111 the ink changes are flushed, unclassified
// paints are classified, and changed paints are announced with their parts first. The class
// record, the ramp calculator, the remembered colour state and the timing counters are shared by
// the whole process.
OBJ_PCLASS* gClass = nullptr;
void (*gRampCalculator)(PAINT*) = nullptr;
// The last state number for which message 124 was sent; PAI_forget_state puts it back to 0, so the
// next non-zero state is announced again.
int gRememberedColourState = 0;
// The time spent asking whether the nil paint must be refreshed (seconds) and how often it was
// asked, over the process.
double gNilCheckTime = 0;
int gNilChecks = 0;

constexpr int kRampEntries = 256;

// A record with its ramps allocated and nothing else.
VIGPAI* Allocate() {
  // Zeroed memory matters: the second ramp, the renderer table and the stop values stay null until
  // something provides them, and the size and reserve code tests for that.
  VIGPAI* v = static_cast<VIGPAI*>(KRN_calloc(sizeof(VIGPAI)));
  PAI_init(&v->p, VIGPAI_class_init());
  v->ramp = static_cast<std::uint32_t*>(KRN_calloc(kRampEntries * sizeof(std::uint32_t)));
  v->byte_ramp = static_cast<std::uint8_t*>(KRN_calloc(kRampEntries));
  return v;
}

constexpr int kMaxStopValues = 65536;
// NaN marks a stop without a value, which leaves 0 and negative numbers usable as real values. It
// must be tested with isnan, since NaN compares unequal to itself.
constexpr double kNoStopValue = std::numeric_limits<double>::quiet_NaN();

// Grows the stop values to count entries (the new ones without a value).
void ReserveStopValues(VIGPAI* v, int count) {
  // The array grows but never shrinks, so values already set survive a smaller request.
  if (count <= v->stop_value_count) return;
  double* values = static_cast<double*>(KRN_alloc(sizeof(double) * static_cast<std::size_t>(count)));
  // Growing from 2 to 5 entries keeps 0 and 1 and fills 2, 3 and 4 with NaN.
  for (int i = 0; i < count; ++i) values[i] = i < v->stop_value_count ? v->stop_values[i] : kNoStopValue;
  KRN_free(v->stop_values);
  v->stop_values = values;
  v->stop_value_count = count;
}

// The target takes the source's stop values from stop index first on (the joined stops of a blend).
void CopyStopValues(VIGPAI* to, const VIGPAI* from, int first) {
  if (!from || from->stop_value_count <= 0) return;
  // With first 3 and two source values, the target is grown to at least 5 entries and receives
  // them at 3 and 4; any new entries before them stay without a value.
  ReserveStopValues(to, first + from->stop_value_count);
  for (int i = 0; i < from->stop_value_count; ++i) to->stop_values[first + i] = from->stop_values[i];
}

// The new paint takes over all three arguments, and FreeSlot deletes them with it, so callers pass
// copies or fresh objects.
PAINT* Make(KLIST* stops, VIG* geometry, VIGPRO* profile) {
  VIGPAI* v = Allocate();
  v->stops = stops;
  v->geometry = geometry;
  v->profile = profile;
  return &v->p;
}

// Calls fn for the stops in order until it returns false. A null paint, another class of paint or
// a missing stop list means no calls at all, so callers need no checks of their own.
template <typename Fn>
void ForStops(PAINT* p, Fn fn) {
  if (!p || !PAI_is_vignette(p) || !VIGPAI_of(p)->stops) return;
  KLIST_ITER it;
  KLIST_iter_first(&it, VIGPAI_of(p)->stops);
  for (void* h = nullptr; KLIST_iter_next(&it, &h);)
    if (!fn(static_cast<PAINT_HANDLE*>(h))) return;
}

// The copies of a's stops followed by the copies of b's stops (b may be a single stop).
KLIST* JoinStops(PAINT* a_vignette, PAINT_HANDLE* a, PAINT* b_vignette, PAINT_HANDLE* b) {
  // A null vignette argument means that side is a single stop, whose handle is copied directly.
  // Copying every handle leaves both inputs with their own stops.
  KLIST* stops = KLIST_new();
  auto add = [stops](PAINT_HANDLE* h) {
    KLIST_append(stops, PAI_handle_copy(h));
    return true;
  };
  if (a_vignette) {
    ForStops(a_vignette, add);
  } else {
    add(a);
  }
  if (b_vignette) {
    ForStops(b_vignette, add);
  } else {
    add(b);
  }
  return stops;
}

KLIST* CopyStops(PAINT* p, PAINT_HANDLE* (*copy)(PAINT_HANDLE*, double), double level) {
  KLIST* stops = KLIST_new();
  ForStops(p, [&](PAINT_HANDLE* h) {
    KLIST_append(stops, copy(h, level));
    return true;
  });
  return stops;
}

// ---------------------------------------------------------------- class slots

PAINT* CopySlot(PAINT* p) {
  VIGPAI* s = VIGPAI_of(p);
  // A missing stop list becomes an empty one in the copy. The ramps are not carried over here:
  // Make gives the copy fresh, zero-filled ones.
  PAINT* copy = Make(s->stops ? PAI_handle_list_copy(s->stops) : KLIST_new(),
                     s->geometry ? VIG_copy(s->geometry) : nullptr, s->profile ? VIGPRO_copy(s->profile) : nullptr);
  CopyStopValues(VIGPAI_of(copy), s, 0);
  return copy;
}

void FreeSlot(PAINT** p) {
  VIGPAI* v = VIGPAI_of(*p);
  PAI_handle_list_delete(&v->stops);
  VIG_delete(&v->geometry);
  VIGPRO_delete(&v->profile);
  KRN_free(v->ramp);
  KRN_free(v->second_ramp);
  KRN_free(v->byte_ramp);
  KRN_free(v->renderer_table);
  KRN_free(v->stop_values);
  KRN_free(v, sizeof(VIGPAI));
  *p = nullptr;
}

int HandleSize(void* h) { return PAI_handle_size(static_cast<PAINT_HANDLE*>(h)); }

int SizeSlot(PAINT* p) {
  VIGPAI* v = VIGPAI_of(p);
  int size = v->stops ? KLIST_size(v->stops, &HandleSize) : 0;
  if (v->geometry) size += VIG_size(v->geometry);
  if (v->profile) size += VIGPRO_size(v->profile);
  // 256 entries of 4 bytes each.
  if (v->ramp) size += 1024;
  if (v->second_ramp) size += 1024;
  if (v->byte_ramp) size += 256;
  if (v->renderer_table) size += 4 * v->renderer_count;
  if (v->stop_values) size += static_cast<int>(sizeof(double)) * v->stop_value_count;
  return size + 168;
}

// Counts the record, geometry and profile but, unlike SizeSlot, leaves out the stops, ramps,
// renderer table and stop values.
int OwnSizeSlot(PAINT* p) {
  VIGPAI* v = VIGPAI_of(p);
  int size = static_cast<int>(sizeof(VIGPAI));
  if (v->geometry) size += VIG_size(v->geometry);
  if (v->profile) size += VIGPRO_size(v->profile);
  return size;
}

void Indent(int depth) {
  for (int i = 0; i < depth; ++i) KRN_print("  ");
}

void PrintSlot(PAINT* p, int depth) {
  VIGPAI* v = VIGPAI_of(p);
  KRN_print("VIGNET %d\n", v->profile ? v->profile->kind : 0);
  if (p->name) {
    Indent(depth + 1);
    KRN_print("NAME=%s\n", p->name);
  }
  ForStops(p, [depth](PAINT_HANDLE* h) {
    // Returning true skips an empty handle and goes on with the next stop; false would end the
    // printing of stops.
    if (!h->paint) return true;
    PAI_handle_print(h, depth + 1);
    if (PAI_is_solid(h->paint) && SOLID_of(h->paint)->opacity < 1.0)
      KRN_print(" A=%8.3f\n", SOLID_of(h->paint)->opacity);
    return true;
  });
  if (v->geometry) VIG_print(v->geometry, depth + 1);
}

int EqualSlot(PAINT* a, PAINT* b) {
  VIGPAI* x = VIGPAI_of(a);
  VIGPAI* y = VIGPAI_of(b);
  // Presence is compared before content, so the call on the next line gets either two geometries
  // or none. The profiles are handled the same way.
  if ((x->geometry == nullptr) != (y->geometry == nullptr)) return 0;
  if (x->geometry && !VIG_equal(x->geometry, y->geometry)) return 0;
  if ((x->profile == nullptr) != (y->profile == nullptr)) return 0;
  if (x->profile && !VIGPRO_equal(x->profile, y->profile)) return 0;
  const int n = VIGPAI_stop_count(a);
  if (n != VIGPAI_stop_count(b)) return 0;
  for (int i = 0; i < n; ++i) {
    if (!PAI_handle_equal(VIGPAI_stop(a, i), VIGPAI_stop(b, i))) return 0;
    double va = 0, vb = 0;
    const int ha = VIGPAI_stop_value(a, i, &va);
    // A stop with a value differs from one without, and two present values must be exactly equal.
    // When neither stop has one, the numbers are not compared.
    if (ha != VIGPAI_stop_value(b, i, &vb) || (ha && va != vb)) return 0;
  }
  return 1;
}

int SubPaintsSlot(PAINT* p, int index, PAINT_HANDLE** part) {
  PAINT_HANDLE* h = VIGPAI_stop(p, index);
  // The 0 past the last stop is what ends the loop over the parts in PAI_propagate_changed.
  if (!h) return 0;
  *part = h;
  return 1;
}

}  // namespace

OBJ_PCLASS* VIGPAI_class_init() {
  // Allocate comes through here for each new record, so all of them share the one class object.
  // Its update_flags slot is not filled here but in PAI_install_update_flags.
  if (gClass) return gClass;
  gClass = CLS_new_paint_class();
  gClass->copy = &CopySlot;
  gClass->free = &FreeSlot;
  gClass->size = &SizeSlot;
  gClass->print = &PrintSlot;
  gClass->equal = &EqualSlot;
  gClass->sub_paints = &SubPaintsSlot;
  gClass->own_size = &OwnSizeSlot;
  gClass->is_composite = 1;
  return gClass;
}

// ---------------------------------------------------------------- constructors

PAINT* VIGPAI_new_empty() { return Make(KLIST_new(), VIG_new_with_modifier(), VIGPRO_new()); }

PAINT* VIGNET_new(int kind) {
  VIGPRO* profile = VIGPRO_new_default();
  profile->kind = kind;
  return Make(KLIST_new(), VIG_new_with_modifier(), profile);
}

PAINT* VIGPAI_new_two_stops(PAINT_HANDLE* a, PAINT_HANDLE* b) {
  // VIG_new is used here, whereas the constructors without stops use VIG_new_with_modifier.
  return Make(JoinStops(nullptr, a, nullptr, b), VIG_new(), VIGPRO_new_even(2));
}

PAINT* VIGPAI_blend(PAINT_HANDLE* a, PAINT_HANDLE* b) {
  PAINT* va = PAI_handle_vignette(a);
  PAINT* vb = PAI_handle_vignette(b);
  // From here on at least one side is a vignette, so the last branch below can rely on vb being
  // set.
  if (!va && !vb) return VIGPAI_new_two_stops(a, b);
  KLIST* stops = JoinStops(va, a, vb, b);
  const VIGPRO* pa = va ? VIGPAI_of(va)->profile : nullptr;
  const VIGPRO* pb = vb ? VIGPAI_of(vb)->profile : nullptr;
  VIGPRO* even = nullptr;
  // A vignette without a profile counts as an even one over its stops.
  if (va && !pa) pa = even = VIGPRO_new_even(VIGPAI_stop_count(va));
  VIGPRO* even_b = nullptr;
  if (vb && !pb) pb = even_b = VIGPRO_new_even(VIGPAI_stop_count(vb));
  VIGPRO* profile;
  const VIG* geometry;
  if (va && vb) {
    profile = VIGPRO_join(pa, 0.0, 1.0 / 3.0, pb, 2.0 / 3.0, 1.0);
    // When both have one, the second vignette's geometry is dropped; only its stops, profile and
    // stop values enter the result.
    geometry = VIGPAI_of(va)->geometry;
  } else if (va) {
    profile = VIGPRO_extend_end(pa, 0.0, 0.5, 1.0);
    geometry = VIGPAI_of(va)->geometry;
  } else {
    profile = VIGPRO_extend_start(0.0, pb, 0.5, 1.0);
    geometry = VIGPAI_of(vb)->geometry;
  }
  // The temporary even profiles can go only now, because pa and pb may point at them during the
  // join.
  VIGPRO_delete(&even);
  VIGPRO_delete(&even_b);
  // The geometry is copied because the source vignette still owns its own.
  PAINT* joined = Make(stops, geometry ? VIG_copy(geometry) : VIG_new(), profile);
  // The stop values follow their stops: those of a first, then those of b after a's stops.
  if (va) CopyStopValues(VIGPAI_of(joined), VIGPAI_of(va), 0);
  // If a has 3 stops, b's value 0 lands at index 3. If a is a single solid stop it takes index 0,
  // so b's values start at 1.
  if (vb) CopyStopValues(VIGPAI_of(joined), VIGPAI_of(vb), va ? VIGPAI_stop_count(va) : 1);
  return joined;
}

PAINT* VIGPAI_copy_at_level(PAINT* p, double level) {
  // The cast is unchecked, so the caller must pass a vignette; the same holds for
  // VIGPAI_opaque_copy and VIGPAI_append_stop.
  VIGPAI* s = VIGPAI_of(p);
  // Every stop handle is copied at the given level, while the geometry and profile are copied as
  // they are. The order of the stops is kept, so the stop values can be taken over index by index.
  PAINT* copy = Make(CopyStops(p, &PAI_handle_copy_at_level, level), s->geometry ? VIG_copy(s->geometry) : nullptr,
                     s->profile ? VIGPRO_copy(s->profile) : nullptr);
  CopyStopValues(VIGPAI_of(copy), s, 0);
  return copy;
}

PAINT* VIGPAI_opaque_copy(PAINT* p) {
  VIGPAI* s = VIGPAI_of(p);
  PAINT* copy = Make(s->stops ? PAI_handle_list_opaque_copy(s->stops) : KLIST_new(),
                     s->geometry ? VIG_copy(s->geometry) : nullptr, s->profile ? VIGPRO_copy(s->profile) : nullptr);
  CopyStopValues(VIGPAI_of(copy), s, 0);
  return copy;
}

void VIGPAI_set_stop_value(PAINT* p, int index, double value) {
  if (!p || !PAI_is_vignette(p) || index < 0 || index >= kMaxStopValues) return;
  VIGPAI* v = VIGPAI_of(p);
  // Clearing an entry past the end has nothing to do, and returning here avoids growing the array
  // just to hold another NaN.
  if (std::isnan(value) && index >= v->stop_value_count) return;
  // The index is not compared with the number of stops, so a value may be set before its stop is
  // appended. Setting index 4 on a paint without values makes 5 entries, the first four NaN.
  ReserveStopValues(v, index + 1);
  v->stop_values[index] = value;
}

int VIGPAI_stop_value(PAINT* p, int index, double* value) {
  if (!p || !PAI_is_vignette(p) || index < 0) return 0;
  const VIGPAI* v = VIGPAI_of(p);
  if (index >= v->stop_value_count || std::isnan(v->stop_values[index])) return 0;
  // The output is written only on success, and value may be null when just the presence matters.
  if (value) *value = v->stop_values[index];
  return 1;
}

void VIGPAI_append_stop(PAINT* p, PAINT_HANDLE* stop) {
  VIGPAI* v = VIGPAI_of(p);
  if (!v->stops) v->stops = KLIST_new();
  PAINT_HANDLE* copy = PAI_handle_copy(stop);
  KLIST_append(v->stops, copy);
  // The stop's paint is linked to the object that owns the gradient. Without an owner the field is
  // left as it was.
  if (copy->paint && p->owner) copy->paint->composite = p->owner;
}

int VIGPAI_stop_count(PAINT* p) {
  return p && PAI_is_vignette(p) && VIGPAI_of(p)->stops ? VIGPAI_of(p)->stops->count : 0;
}

// Walks the list from the start on each call, so the cost grows with the index. A negative index
// matches no position and gives null, like one past the end.
PAINT_HANDLE* VIGPAI_stop(PAINT* p, int index) {
  PAINT_HANDLE* found = nullptr;
  int i = 0;
  ForStops(p, [&](PAINT_HANDLE* h) {
    if (i++ != index) return true;
    found = h;
    return false;
  });
  return found;
}

void VIGNET_iter_stops(KLIST_ITER* it, PAINT* p) {
  // The iterator is set in both cases, so the caller can step through it without checking the
  // paint first.
  if (p && PAI_is_vignette(p) && VIGPAI_of(p)->stops)
    KLIST_iter_first(it, VIGPAI_of(p)->stops);
  else
    KLIST_iter_empty(it);
}

PAINT* VIGPAI_stop_solid(PAINT* p, int index) {
  PAINT_HANDLE* h = VIGPAI_stop(p, index);
  return h && h->paint && PAI_is_solid(h->paint) ? h->paint : nullptr;
}

// ---------------------------------------------------------------- queries

int VIGPAI_two_stops(PAINT* p, PAINT_HANDLE** first, PAINT_HANDLE** second) {
  if (VIGPAI_stop_count(p) != 2) return 0;
  if (first) *first = VIGPAI_stop(p, 0);
  if (second) *second = VIGPAI_stop(p, 1);
  return 1;
}

int VIGPAI_has_transparent_stop(PAINT* p) {
  int found = 0;
  ForStops(p, [&](PAINT_HANDLE* h) {
    // Stops that are empty or not solid are passed over, so they count as not transparent. The
    // walk ends at the first hit.
    if (h->paint && PAI_is_solid(h->paint) && SOLID_of(h->paint)->opacity < 1.0) found = 1;
    return !found;
  });
  return found;
}

namespace {
// Every stop a SOLID and each the same as the first by same(first, stop).
int StopsAgree(PAINT* p, int (*same)(PAINT*, PAINT*)) {
  if (!p || !PAI_is_vignette(p)) return 0;
  PAINT* first = nullptr;
  int agree = 1;
  ForStops(p, [&](PAINT_HANDLE* h) {
    if (!h->paint || !PAI_is_solid(h->paint)) {
      agree = 0;
    } else if (!first) {
      // Later stops are compared with the first, not with their neighbour, so small differences
      // cannot add up. With a tolerance of 0.0001, opacities 0.5, 0.50009 and 0.50018 fail at the
      // third, although each neighbouring pair would pass.
      first = h->paint;
    } else if (!same(first, h->paint)) {
      agree = 0;
    }
    return agree != 0;
  });
  return agree;
}
}  // namespace

int VIGPAI_stops_same_opacity(PAINT* p) { return StopsAgree(p, &SOLID_same_opacity); }
int VIGPAI_stops_same_colour(PAINT* p) { return StopsAgree(p, &SOLID_same_tints); }

int VIGPAI_is_simple_axial(PAINT* p) {
  if (VIGPAI_stop_count(p) != 2) return 0;
  VIGPAI* v = VIGPAI_of(p);
  if (!v->geometry || !v->profile) return 0;
  // The axis query fills these, but only its success counts: the result is 1 when there is an axis
  // and the profile is linear.
  int kind = 0;
  LWQ_FPoint start, end;
  return VIG_get_axis(v->geometry, nullptr, &kind, &start, &end) && VIGPRO_is_linear(v->profile) ? 1 : 0;
}

double VIGPAI_first_stop_opacity(PAINT* p) {
  PAINT* s = VIGPAI_stop_solid(p, 0);
  return s ? SOLID_of(s)->opacity : 1.0;
}

// ---------------------------------------------------------------- paint flags

void SOLID_update_flags(PAINT* p) {
  // A classified paint is skipped, so whoever needs a new classification must clear that flag
  // first.
  if (!p || !PAI_is_solid(p) || (p->flags & PAI_CLASSIFIED)) return;
  std::int32_t found = 0;
  for (int i = 0; SOLID_ENTRY* e = SOLID_entry(p, i); ++i) {
    if (INK_is_opaque(e->ink)) found |= PAI_OPAQUE_INK;
    if (INK_is_technical(e->ink)) found |= PAI_TECHNICAL_INK;
  }
  // Both ink bits are cleared before the new ones are set, otherwise a removed ink would leave its
  // bit behind. Flags 0x620 with only an opaque ink found become 0x220, and the changed mark 0x20
  // survives.
  p->flags = (p->flags & ~(PAI_OPAQUE_INK | PAI_TECHNICAL_INK)) | found;
  SOLID_display_rgb(p);
  // Set last, once the ink bits and the display colour have been dealt with.
  p->flags |= PAI_CLASSIFIED;
}

void VIGPAI_update_flags(PAINT* p) {
  if (!p || !PAI_is_vignette(p)) return;
  // The stops are updated even when the gradient itself is already classified, because a stop's
  // flag can be cleared on its own.
  ForStops(p, [](PAINT_HANDLE* h) {
    if (h->paint && PAI_is_solid(h->paint)) SOLID_update_flags(h->paint);
    return true;
  });
  if (p->flags & PAI_CLASSIFIED) return;
  // Runs after the stops have been updated. Without a calculator the paint is still marked
  // classified, so one installed later does not see it until the flag is cleared.
  if (gRampCalculator) gRampCalculator(p);
  p->flags |= PAI_CLASSIFIED;
}

void VIGPAI_set_ramp_calculator(void (*calculate)(PAINT*)) { gRampCalculator = calculate; }

void PAI_update_flags(PAINT* p) {
  if (p && PAI_class(p)->update_flags) PAI_class(p)->update_flags(p);
}

// ---------------------------------------------------------------- propagation

int PAI_propagate_changed(PAINT_HANDLE* h) {
  // An unchanged composite returns here, so its parts are not visited; a changed stop is announced
  // this way only if the composite is marked as well.
  if (!h || !h->paint || !(h->paint->flags & PAI_CHANGED)) return 0;
  PAINT* p = h->paint;
  if (PAI_is_solid(p)) {
    send_object_message(129, h);
  } else if (PAI_class(p)->sub_paints) {
    PAINT_HANDLE* part = nullptr;
    // Each part checks its own mark, so unchanged stops stay silent, and the changed ones send
    // their messages before the composite's 128 below.
    for (int i = 0; PAI_class(p)->sub_paints(p, i, &part); ++i) PAI_propagate_changed(part);
  }
  send_object_message(128, h);
  // With the mark gone, a later visit through another handle of the same paint returns 0 and sends
  // nothing.
  p->flags &= ~PAI_CHANGED;
  return 1;
}

namespace {
// An unclassified paint gets its flags first (its display colour and ink flags); the update is
// no change of the paint, so it is announced only when something marked it changed.
void Classify(PAINT_HANDLE* h) {
  if (h && h->paint && !(h->paint->flags & PAI_CLASSIFIED)) PAI_handle_propagate(h);
}
}  // namespace

void PAI_propagate_on_change(void*) {
  // Pending ink changes are flushed before the paints are walked below.
  INKDB_flush_changed();
  const int state = COCOSFM_state_number();
  // The colour state is checked before the test for a current paint table, so message 124 goes out
  // even when there is none.
  if (state != gRememberedColourState) {
    send_message(124);
    gRememberedColourState = state;
  }
  if (!PTB_current()) return;
  PAINT_HANDLE* nil = PTB_get_nil_paint();
  bool changed = false;
  KLIST_ITER it;
  PTB_iter_ink_paints(&it);
  for (void* h = nullptr; KLIST_iter_next(&it, &h);) {
    PAINT_HANDLE* handle = static_cast<PAINT_HANDLE*>(h);
    // The nil paint is left for after this loop, so it is announced behind the other ink paints
    // and does not pass through Classify.
    if (handle == nil) continue;
    Classify(handle);
    if (PAI_propagate_changed(handle)) changed = true;
  }
  if (PAI_propagate_changed(nil)) changed = true;
  PTB_iter_palette_paints(&it);
  for (void* h = nullptr; KLIST_iter_next(&it, &h);) {
    PAINT_HANDLE* handle = static_cast<PAINT_HANDLE*>(h);
    Classify(handle);
    // The result is ignored on purpose: changed palette paints send their own messages but do not
    // lead to the 164 below, which depends on the ink paints and the nil paint.
    PAI_propagate_changed(handle);
  }
  if (changed) send_message(164);
}

void PAI_check_nil_paint(void*) {
  if (!PTB_current()) return;
  const auto start = std::chrono::steady_clock::now();
  // Only this test is timed; fetching the nil paint and sending messages stay outside the
  // measurement. Without a current table neither the time nor the count changes.
  const bool refresh = PTB_nil_needs_refresh() != 0;
  gNilCheckTime += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ++gNilChecks;
  PAINT_HANDLE* nil = PTB_get_nil_paint();
  if (refresh && nil && nil->paint && PAI_handle_has_level(nil)) send_object_message(128, nil);
  // Sent whether or not a refresh was needed, as long as there is a current table.
  send_message(164);
}

double PAI_nil_check_time() { return gNilCheckTime; }
int PAI_nil_check_count() { return gNilChecks; }

void PAI_forget_state(void*) { gRememberedColourState = 0; }
int PAI_remembered_colour_state() { return gRememberedColourState; }

void PAI_refresh_all_flags() {
  if (!PTB_current()) return;
  // Classified again from their inks through the flag update, which is no change of the paint:
  // nothing is announced at the next message 111 for it.
  auto refresh = [](KLIST_ITER* it) {
    for (void* h = nullptr; KLIST_iter_next(it, &h);) {
      PAINT_HANDLE* handle = static_cast<PAINT_HANDLE*>(h);
      if (!handle->paint) continue;
      // The flag has to go first, because SOLID_update_flags returns at once for a classified
      // paint. The changed mark is not touched here.
      handle->paint->flags &= ~PAI_CLASSIFIED;
      PAI_handle_propagate(handle);
    }
  };
  KLIST_ITER it;
  // One iterator serves both walks, which works because the first is finished before it is set
  // again.
  PTB_iter_ink_paints(&it);
  refresh(&it);
  PTB_iter_palette_paints(&it);
  refresh(&it);
}

void PAI_install_update_flags() {
  // Both class getters return the class record itself, so filling the slot here takes effect for
  // paints that already exist.
  PAI_init_solid_class()->update_flags = &SOLID_update_flags;
  VIGPAI_class_init()->update_flags = &VIGPAI_update_flags;
  add_standing_message_handler(111, &PAI_propagate_on_change);
  // The nil paint check answers two messages, 111 and 174, while the propagation of changes
  // answers only 111.
  add_standing_message_handler(111, &PAI_check_nil_paint);
  add_standing_message_handler(131, &PAI_forget_state);
  add_standing_message_handler(174, &PAI_check_nil_paint);
}
