// Paint references of native files: the old paint modes of files before version 500, kept for
// an attribute until the attribute is complete and then turned into the kernel's blend byte,
// overprint flag and, for the knock-out modes, a paint of their own; the mode the writers of
// old versions write; and the test of a plain fill that the contour sections draw without
// further work.
#include <cstdint>
#include <unordered_map>

#include "model/alfvig.h"
#include "model/attr.h"
#include "document/grsapi.h"
#include "document/grssections.h"
#include "document/iotools.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "tools/attrtools.h"
#include "tools/ptb.h"
#include "tools/solid.h"
#include "model/superclass.h"
#include "model/tags.h"
#include "model/vigpai.h"

namespace {

constexpr const char* kReaderKey = "QUOROLDSTUFFREADER";
constexpr const char* kWriterKey = "QUOROLDSTUFFWRITER";

// The old paint mode of each attribute being read, from its ATTR_PAINT to its close. It is
// kept beside the attribute rather than as a tag on it: a tag would put its key and subkey
// into the kernel's name table, and so into the string table of every later write.
std::unordered_map<const ATTR*, int>& PendingModes() {
  static std::unordered_map<const ATTR*, int> modes;
  return modes;
}

// A reader tag of the attribute with the subkey (among its sub-attributes), null when none.
TAG* ReaderTag(ATTR* a, const char* subkey) {
  const int key = TAG_name_id(kReaderKey), sub = TAG_name_id(subkey);
  if (!a || key <= 0 || sub <= 0) return nullptr;
  for (ATTR* x = ATTR_sub_attributes(a); x; x = x->next) {
    if (!ATTR_is_tag(x)) continue;
    auto* t = reinterpret_cast<TAG*>(x);
    if (t->key == key && t->subkey == sub) return t;
  }
  return nullptr;
}

// Old paint modes that stand for themselves; every other value is 0.
int OldMode(int m) { return m == 1 || m == 2 || m == 3 || m == 4 || m == 6 || m == 7 ? m : 0; }

// The slot of the paint table a paint handle read from a file copies (its mother), else itself.
PAINT_HANDLE* SlotOf(PAINT_HANDLE* h) { return h && h->paint && h->paint->mother ? h->paint->mother : h; }

// A handle of the attribute's own on a slot of the paint table, as the reader gives them.
PAINT_HANDLE* OwnHandle(PAINT_HANDLE* slot) { return PTB_own_handle(slot); }

// Mode 1 paints only where the paint has ink, with nothing in it: a SOLID of the paint's inks
// (of every stop of a vignette paint) at tint 0, merged into the document's paint table and
// made once for each paint of the file.
PAINT_HANDLE* ZeroInkSlot(PAINT_HANDLE* paint) {
  PAINT_HANDLE* slot = SlotOf(paint);
  if (!slot || !slot->paint) return nullptr;
  if (grs_cache_a_contains(slot)) return static_cast<PAINT_HANDLE*>(grs_cache_a_lookup(slot));
  PAINT* solid = SOLID_new();
  PAI_merge_inks(solid, slot->paint);
  PAINT_HANDLE* h = PAI_handle_new(solid);
  PAINT_HANDLE* merged = PTB_add_paint(&h);
  if (merged) PAI_mark_used(merged);
  grs_cache_a_add(slot, merged);
  return merged;
}

// A character's VIGNET paint in a file before version 410 paints in its first stop: a copy of
// that stop's SOLID, marked as a stop copy, merged into the document's paint table and made
// once for each paint of the file.
PAINT_HANDLE* StopCopySlot(PAINT_HANDLE* paint) {
  PAINT_HANDLE* slot = SlotOf(paint);
  if (!slot || !slot->paint || !PAI_is_vignette(slot->paint)) return nullptr;
  if (grs_cache_d_contains(slot)) return static_cast<PAINT_HANDLE*>(grs_cache_d_lookup(slot));
  PAINT_HANDLE* first = VIGPAI_stop_count(slot->paint) > 0 ? VIGPAI_stop(slot->paint, 0) : nullptr;
  PAINT_HANDLE* merged = nullptr;
  if (first && first->paint && PAI_is_solid(first->paint)) {
    PAINT* copy = SOLID_copy(first->paint);
    copy->flags |= PAI_STOP_COPY;
    PAINT_HANDLE* h = PAI_handle_new(copy);
    merged = PTB_add_paint(&h);
    if (merged) PAI_mark_used(merged);
  }
  grs_cache_d_add(slot, merged);
  return merged;
}

}  // namespace

int GRS_old_mode_of(const PAINTREF* ref) {
  if (!ref) return 0;
  return PMODE_from_blend(static_cast<int>(ref->flags & PAINTREF_BLEND_MASK),
                          (ref->flags & PAINTREF_OVERPRINT) ? 1 : 0);
}

void GRS_old_mode_flags(int m, PAINTREF* ref) {
  if (!ref) return;
  const int blend = PMODE_to_blend(m);  // -2 for an unknown mode: painted normally
  const uint32_t b = blend < 0 ? 0u : static_cast<uint32_t>(blend);
  ref->flags = (ref->flags & ~(PAINTREF_BLEND_MASK | PAINTREF_OVERPRINT)) | (b & PAINTREF_BLEND_MASK) |
               (PMODE_overprint(m) ? static_cast<uint32_t>(PAINTREF_OVERPRINT) : 0u);
}

PAINT_HANDLE* GRS_old_mode_slot(int m, PAINT_HANDLE* paint) {
  // The knock-out modes paint the loading document's knock-out paint: the nil paint of the
  // document the load routes its paints to.
  if (m == 2 || m == 3) return IO_get_nil_paint();
  if (m != 1) return nullptr;
  PAINT_HANDLE* slot = ZeroInkSlot(paint);
  return slot ? slot : IO_get_nil_paint();
}

PAINT_HANDLE* GRS_paint_slot(PAINT_HANDLE* handle) { return SlotOf(handle); }

int GRS_convert_old_mode_char(int m, PAINT_HANDLE* paint, PAINT_HANDLE** new_paint, int* new_mode) {
  PAINT_HANDLE* slot = GRS_old_mode_slot(m, paint);
  if (!slot && m >= 0 && grs_get_version() < 410) {
    if (PAINT_HANDLE* copy = StopCopySlot(paint)) {
      PAINTREF flags;
      PAINTREF_reset(&flags);
      GRS_old_mode_flags(m, &flags);
      *new_paint = copy;
      *new_mode = GRS_old_mode_of(&flags);
      return 1;
    }
  }
  if (!slot) return 0;
  PAINTREF flags;
  PAINTREF_reset(&flags);
  flags.flags = m == 3 ? 0u : static_cast<uint32_t>(PAINTREF_OVERPRINT);
  *new_paint = slot;
  *new_mode = GRS_old_mode_of(&flags);
  return 1;
}

int GRS_convert_old_mode_paint(int m, PAINT_HANDLE* paint, PAINTREF* out) {
  if (!out) return 0;
  PAINT_HANDLE* slot = GRS_old_mode_slot(m, paint);
  if (!slot) return 0;
  out->flags = (out->flags & ~(PAINTREF_BLEND_MASK | PAINTREF_OVERPRINT)) |
               (m == 3 ? 0u : static_cast<uint32_t>(PAINTREF_OVERPRINT));
  PAINT_HANDLE* own = OwnHandle(slot);
  if (own) {
    if (out->paint) PAI_handle_delete(&out->paint);
    out->paint = own;
  }
  return 1;
}

int GRS_written_old_mode(const PAINTREF* ref, OBJ* owner) {
  if (owner) {
    const TAG* t = TAG_find(owner, kWriterKey, "PMode");
    if (t && t->kind == TAG_INT) return OldMode(t->value.integer);
  }
  return OldMode(GRS_old_mode_of(ref));
}

void GRS_set_old_paint_mode(ATTR* attribute, int mode) {
  if (attribute) PendingModes()[attribute] = OldMode(mode);
}

void GRS_forget_old_paint_mode(ATTR* attribute) {
  if (attribute) PendingModes().erase(attribute);
}

void GRS_forget_old_paint_modes() { PendingModes().clear(); }

int GRS_old_paint_mode(ATTR* attribute) {
  if (!attribute) return -1;
  auto& modes = PendingModes();
  if (auto it = modes.find(attribute); it != modes.end()) return it->second;
  // Readers of other sections may still give the mode as a reader tag.
  const TAG* t = ReaderTag(attribute, "PMode");
  return t && t->kind == TAG_INT ? OldMode(t->value.integer) : -1;
}

int GRS_apply_old_mode_to(ATTR* attribute) {
  PAINTREF* ref = attribute ? ATTR_get_paint_ref(attribute) : nullptr;
  const int mode = GRS_old_paint_mode(attribute);
  if (mode < 0) return 0;
  GRS_forget_old_paint_mode(attribute);
  if (TAG* t = ReaderTag(attribute, "PMode")) ATTR_remove_and_delete(&t->attr);
  if (!ref) return 0;
  const uint32_t flags = ref->flags;
  const float opacity = ref->opacity;
  const void* alpha = ref->alpha_vignette;
  // Before version 410 an old mode other than 0 and 4 painted opaquely whatever the opacity.
  if (grs_get_version() < 410 && mode != 0 && mode != 4 && PAINTREF_is_transparent(ref, 0)) {
    ref->opacity = 1.0f;
    if (ref->alpha_vignette) {
      auto* v = static_cast<ALFVIG*>(ref->alpha_vignette);
      ALFVIG_delete(&v);
      ref->alpha_vignette = nullptr;
    }
  }
  const bool repainted = GRS_convert_old_mode_paint(mode, ref->paint, ref) != 0;
  if (!repainted) GRS_old_mode_flags(mode, ref);
  return repainted || ref->flags != flags || ref->opacity != opacity || ref->alpha_vignette != alpha ? 1 : 0;
}

int GRS_apply_old_mode(OBJ* object, ATTR* attribute) {
  // CT objects convert the modes of their attributes at their own close.
  if (object && OBJ_is_ctobj(object)) return 0;
  return GRS_apply_old_mode_to(attribute);
}

int GRS_is_simple_fill(ATTR* attribute) {
  if (!attribute || !ATTR_is_fillpaint(attribute)) return 0;
  if (ATTR_sub_attributes(attribute)) {
    // Reader tags are no sub-attributes of the fill's own.
    for (ATTR* x = ATTR_sub_attributes(attribute); x; x = x->next) {
      if (!ATTR_is_tag(x)) return 0;
      const TAG* t = reinterpret_cast<const TAG*>(x);
      if (t->key != TAG_name_id(kReaderKey)) return 0;
    }
  }
  const auto* f = reinterpret_cast<const FILLPAINT*>(attribute);
  if (f->definition || f->ref.vignette || f->ref.alpha_vignette) return 0;
  if (f->ref.opacity < 1.0f) return 0;
  if (f->ref.paint && f->ref.paint->paint && PAI_is_vignette(f->ref.paint->paint)) return 0;
  if (grs_get_version() < 200) {
    const int mode = GRS_old_paint_mode(attribute);
    if (mode != -1 && mode != 0 && mode != 4 && mode != 6) return 0;
  }
  return 1;
}
