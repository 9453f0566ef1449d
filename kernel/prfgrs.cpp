// Paint references of native files: the old paint modes of files before version 500 kept on an
// attribute as a reader tag until the attribute is complete, and the test of a plain fill that
// the contour sections draw without further work.
#include <cstdint>

#include "alfvig.h"
#include "attr.h"
#include "grsapi.h"
#include "grssections.h"
#include "object.h"
#include "paint.h"
#include "paintattr.h"
#include "superclass.h"
#include "tags.h"

namespace {

constexpr const char* kReaderKey = "QUOROLDSTUFFREADER";

// The reader tag of the attribute with the subkey (among its sub-attributes), null when none.
TAG* ReaderTag(ATTR* a, const char* subkey) {
  const int key = TAG_name_id(kReaderKey), sub = TAG_name_id(subkey);
  if (!a || !key || !sub) return nullptr;
  for (ATTR* x = ATTR_sub_attributes(a); x; x = x->next) {
    if (!ATTR_is_tag(x)) continue;
    auto* t = reinterpret_cast<TAG*>(x);
    if (t->key == key && t->subkey == sub) return t;
  }
  return nullptr;
}

// Old paint modes that stand for themselves; every other value is 0.
int OldMode(int m) { return m == 1 || m == 2 || m == 3 || m == 4 || m == 6 || m == 7 ? m : 0; }

}  // namespace

void GRS_set_old_paint_mode(ATTR* attribute, int mode) {
  if (!attribute) return;
  if (TAG* t = ReaderTag(attribute, "PMode")) {
    t->kind = TAG_INT;
    t->value.integer = OldMode(mode);
    return;
  }
  TAG* t =
      TAG_new(nullptr, kReaderKey, "PMode", TAG_INT, reinterpret_cast<void*>(static_cast<intptr_t>(OldMode(mode))));
  GRS_append_sub_tag(attribute, t);
}

int GRS_old_paint_mode(ATTR* attribute) {
  const TAG* t = ReaderTag(attribute, "PMode");
  return t && t->kind == TAG_INT ? OldMode(t->value.integer) : -1;
}

int GRS_apply_old_mode(OBJ* object, ATTR* attribute) {
  if (object && OBJ_is_ctobj(object)) return 0;
  TAG* t = ReaderTag(attribute, "PMode");
  PAINTREF* ref = attribute ? ATTR_get_paint_ref(attribute) : nullptr;
  if (!t || !ref) return 0;
  const int mode = t->kind == TAG_INT ? OldMode(t->value.integer) : 0;
  ATTR_remove_and_delete(&t->attr);
  int changed = 0;
  // Before version 410 an old mode other than 0 and 4 painted opaquely whatever the opacity.
  if (grs_get_version() < 410 && mode != 0 && mode != 4 && PAINTREF_is_transparent(ref, 0)) {
    ref->opacity = 1.0f;
    if (ref->alpha_vignette) {
      auto* v = static_cast<ALFVIG*>(ref->alpha_vignette);
      ALFVIG_delete(&v);
      ref->alpha_vignette = nullptr;
    }
    changed = 1;
  }
  // The mode alone: 6 overprints, every other mode paints normally.
  const uint32_t before = ref->flags;
  if (mode == 6)
    ref->flags |= PAINTREF_OVERPRINT;
  else
    ref->flags &= ~PAINTREF_OVERPRINT;
  return changed || ref->flags != before ? 1 : 0;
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
