// Conversion of a document tree between native format versions (see grsconvert.h).
#include "document/grsconvert.h"

#include <cstring>
#include <vector>

#include "compositing/vigstack.h"
#include "containers/sgenlist.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/smallobj.h"
#include "model/superclass.h"
#include "model/tags.h"
#include "model/vigpai.h"
#include "tools/objtools.h"
#include "tools/selection.h"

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

// ---------------------------------------------------------------- vignette modifiers (old files)
// Files up to 210 placed a vignette modifier (VIGOBJ) among a group's children to lay out the
// vignettes of the siblings painted after it (children paint from the last to the first, so
// those before it in the list) until the group ends. From 210 on each attribute carries its own
// geometry, so the modifiers' geometry moves into the attributes and the modifiers go.

// The attributes of one object under the overrides in force: a VIGNET paint without geometric
// vignette whose paint a modifier overrides gets the paint's geometry under that modifier, a
// stroke without alpha vignette gets one from the current stroke modifier; both in one copy of
// the attribute that replaces it.
void ConvertAttributes(OBJ* o) {
  for (ATTR* a = OBJ_get_attributes(o); a;) {
    ATTR* next = a->next;
    ATTR* copy = nullptr;
    PAINTREF* ref = ATTR_get_paint_ref(a);
    PAINT* paint = ref && !ref->vignette ? PAI_handle_vignette(ref->paint) : nullptr;
    VIG* geometry = paint ? VIGPAI_of(paint)->geometry : nullptr;
    if (OBJ* modifier = geometry ? VIGSTACK_modifier_for(paint) : nullptr) {
      copy = ATTR_copy(a);
      ATTR_get_paint_ref(copy)->vignette = VIG_copy_under_modifier(geometry, modifier, o);
    }
    auto* stroke = static_cast<STROKE*>(ATTR_get_stroke(a));
    if (OBJ* modifier = stroke && !stroke->width_vignette ? VIGSTACK_current_modifier() : nullptr) {
      if (!copy) copy = ATTR_copy(a);
      if (auto* copied = static_cast<STROKE*>(ATTR_get_stroke(copy)))
        copied->width_vignette = ALFVIG_new_from_modifier(modifier, o);
    }
    if (copy) ATTR_replace(a, copy);
    a = next;
  }
}

// The walk as the renderer draws the tree: a modifier installs its override and is not
// entered, an object with attributes is converted, any other object's children are walked from
// the last to the first and the overrides pushed among them go when they are done. An explicit
// stack of groups, so that no nesting depth exhausts the call stack.
void WalkModifiers(OBJ* root) {
  struct Group {
    OBJ* next_child;
    VIGSTACK_ENTRY* mark;
  };
  std::vector<Group> groups;
  auto visit = [&groups](OBJ* o) {
    if (OBJ_is_vigobj(o)) {
      VIGSTACK_push(o);
    } else if (OBJ_get_attributes(o)) {
      ConvertAttributes(o);
    } else if (!OBJ_is_leaf(o) && o->first_child) {
      groups.push_back(Group{OBJ_last_child(o), VIGSTACK_top()});
    }
  };
  visit(root);
  while (!groups.empty()) {
    Group& g = groups.back();
    OBJ* c = g.next_child;
    if (!c) {
      VIGSTACK_pop_to(g.mark);
      groups.pop_back();
      continue;
    }
    g.next_child = c->previous;
    visit(c);
  }
}

// A modifier that leaves the document after the walk: one whose fill is a VIGNET paint, or one
// without fill. One inside another modifier goes with that one, so it is not listed twice.
int IsMovedModifier(OBJ* o) {
  if (!OBJ_is_vigobj(o)) return 0;
  for (OBJ* p = o->parent; p; p = p->parent)
    if (OBJ_is_vigobj(p)) return 0;
  ATTR* fill = OBJ_get_fillpaint(o);
  if (!fill) return 1;
  PAINTREF* ref = ATTR_get_paint_ref(fill);
  return ref && PAI_handle_vignette(ref->paint) ? 1 : 0;
}

void MoveVignetteGeometry(OBJ* root, const Conversion&) { GRS_move_vignette_geometry(root); }

// One step: it runs when the source version lies in [source_min, source_max] and the target in
// [target_min, target_max].
struct Step {
  int source_min, source_max;
  int target_min, target_max;
  void (*run)(OBJ* root, const Conversion& c);
};

// The steps in the order they run.
constexpr Step kSteps[] = {
    {0, 210, 210, 1 << 30, MoveVignetteGeometry},
    {0, 320, 0, 1 << 30, ClearPrerip},
};

}  // namespace

int GRS_clear_prerip_tags(OBJ* root) {
  int count = 0;
  if (root) OBJ_for_all(ClearPreripOn, root, &count);
  return count;
}

int GRS_move_vignette_geometry(OBJ* root) {
  if (!root || OBJ_is_vigobj(root)) return 0;
  {
    // The overrides of the walk and the conversion mode end with it, however it ends.
    struct Scope {
      VIGSTACK_ENTRY* mark = VIGSTACK_top();
      int mode = KRN_set_conversion_mode(1);
      ~Scope() {
        VIGSTACK_pop_to(mark);
        KRN_set_conversion_mode(mode);
      }
    } scope;
    WalkModifiers(root);
  }
  SGL* modifiers = SGL_new_ptrlist();
  struct Free {
    SGL** list;
    ~Free() { SGL_free_ptrlist(list); }
  } free_list{&modifiers};
  OBJ_collect(IsMovedModifier, root, modifiers);
  const int count = SGL_count(modifiers);
  if (count == 0) return 0;
  if (!KRN_batch_drawing()) {
    SEL_report_edited_list(modifiers);
    SGL_each_ptr<OBJ>(modifiers, [](OBJ* m) { VIGSTACK_reset_modifier(m); });
    SEL_report_edited_list(modifiers);
  }
  SGL_each_ptr<OBJ>(modifiers, [root](OBJ* m) { OBJ_apply_vigobj(m, root); });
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
