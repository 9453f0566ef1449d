// Conversion of a document tree between native format versions (see grsconvert.h).
#include "document/grsconvert.h"

#include <cstring>

#include "model/attr.h"
#include "model/object.h"
#include "model/tags.h"

namespace {

struct Conversion {
  int target;
  int source;
  int resolution;
};

int ClearPreripOn(OBJ* object, void* data) {
  auto* count = static_cast<int*>(data);
  if (!OBJ_has_tags(object)) return 1;
  OBJ_ITER it{};
  OBJ_tag_iter_first(&it, object);
  ATTR* a = nullptr;
  while (ATTR_iter_next(&it, &a)) {
    if (!ATTR_is_tag(a)) continue;
    auto* t = reinterpret_cast<TAG*>(a);
    const char* sub = TAG_get_subkey_name(t);
    if (t->kind == TAG_INT && t->value.integer == 1 && sub && !std::strcmp(sub, "prerip")) {
      t->value.integer = 0;
      ++*count;
    }
  }
  return 1;
}

// Files up to 320 kept a "prerip" mark of 1 on objects that a later step had already ripped;
// the kernel rips them again, so the mark is cleared.
void ClearPrerip(OBJ* root, const Conversion&) { GRS_clear_prerip_tags(root); }

// One step: it runs when the source version lies in [source_min, source_max] and the target in
// [target_min, target_max].
struct Step {
  int source_min, source_max;
  int target_min, target_max;
  void (*run)(OBJ* root, const Conversion& c);
};

// The steps in the order they run. Vignette geometry and pattern or transparency conversions
// of older versions have no place here: the kernel has no vignette paints, pattern expansion
// or flattening renderer, so a document never holds what they would convert.
constexpr Step kSteps[] = {
    {0, 320, 0, 1 << 30, ClearPrerip},
};

}  // namespace

int GRS_clear_prerip_tags(OBJ* root) {
  int count = 0;
  if (root) OBJ_for_all(ClearPreripOn, root, &count);
  return count;
}

int GRS_convert_document(OBJ* root, int target, int source, int resolution) {
  if (!root || target == source) return 0;
  const Conversion c{target, source, resolution};
  int ran = 0;
  for (const Step& s : kSteps) {
    if (source < s.source_min || source > s.source_max || target < s.target_min || target > s.target_max) continue;
    s.run(root, c);
    ++ran;
  }
  return ran;
}
