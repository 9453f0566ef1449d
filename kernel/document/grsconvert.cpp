// Conversion of a document tree between native format versions (see grsconvert.h).
#include "document/grsconvert.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQGeometry.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/vigstack.h"
#include "containers/sgenlist.h"
#include "document/ionames.h"
#include "geometry/ictio.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/objbox.h"
#include "model/object.h"
#include "model/patdef.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/smallobj.h"
#include "model/superclass.h"
#include "model/tags.h"
#include "model/vigpai.h"
#include "reuse/lwq_messages.h"
#include "reuse/reuse_msg.h"
#include "tools/attrtools.h"
#include "tools/ctlist.h"
#include "tools/objtools.h"
#include "tools/ptb.h"
#include "tools/seprec.h"
#include "model/ptra.h"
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

// ---------------------------------------------------------------- own vignette geometry
// An attribute painted by a VIGNET paint lays out the paint's own geometry unless a vignette
// modifier drives it; it gets a copy of that geometry in its paint reference (the attributes
// the modifiers drive get theirs when the modifiers' geometry moves).
int GiveGeometryOn(OBJ* object, void* data) {
  auto* count = static_cast<int*>(data);
  // A modifier's fill is not painted: it names the paint whose vignettes the modifier lays out.
  if (OBJ_is_vigobj(object)) return 1;
  for (ATTR* a = OBJ_get_attributes(object); a; a = a->next) {
    PAINTREF* ref = ATTR_get_paint_ref(a);
    PAINT* paint = ref && !ref->vignette ? PAI_handle_vignette(ref->paint) : nullptr;
    if (!paint || !VIGPAI_of(paint)->geometry || ATTR_find_vigobj(a)) continue;
    ATTR_fix_vignette(a);
    if (ref->vignette) ++*count;
  }
  return 1;
}

void GiveVignetteGeometry(OBJ* root, const Conversion&) { GRS_give_vignette_geometry(root); }

// ---------------------------------------------------------------- writing below 300
// Version 300 has neither free pattern transforms, nor the geometric vignette types 4 and above
// 9, nor opacity ramps other than a plain one, nor sampled colour ramps or gap shapes other than
// a midpoint: what it cannot express is expanded into objects or rendered into CT images.

// The pattern definition the attribute paints with, or null.
OBJ* PatternOf(ATTR* a) {
  void* const* slot = static_cast<void* const*>(ATTR_get_definition_ref(a));
  OBJ* definition = slot ? static_cast<OBJ*>(*slot) : nullptr;
  return definition && OBJ_is_patdef(definition) ? definition : nullptr;
}

// The attribute paints with a pattern that version 300 cannot express.
bool HasInexpressiblePattern(ATTR* a) {
  OBJ* pattern = PatternOf(a);
  return pattern && !GRS_pattern_expressible(pattern);
}

bool HasInexpressiblePatternAttribute(OBJ* o) {
  for (ATTR* a = OBJ_get_attributes(o); a; a = a->next)
    if (HasInexpressiblePattern(a)) return true;
  return false;
}

// The object's box with its attributes' extents, else its plain box, else the unit box.
LWQ_FBox ObjectBox(OBJ* o) {
  LWQ_FBox box{};
  BOX_get_visual_bbox(&box, o);
  if (LWQ_BoxIsEmpty(&box)) BOX_get_bbox(&box, o);
  if (LWQ_BoxIsEmpty(&box)) LWQ_BoxFromOrigin(&box, 0, 0, 1, 1);
  return box;
}

// A copy of the object with a copy of the one attribute.
OBJ* CopyWithAttribute(OBJ* o, ATTR* a) {
  OBJ* copy = OBJ_copy(o);
  OBJ_set_attributes(copy, ATTR_copy(a));
  return copy;
}

// The object leaves the tree and the replacement takes its place.
void ReplaceObject(OBJ* o, OBJ* replacement) {
  OBJ_insert_before(o, replacement);
  OBJ_remove_and_delete(o);
}

// One object per attribute: with one attribute the object that attribute gives, else a group of
// them in which the attributes keep their painting order (children paint from the last).
template <typename F>
OBJ* PerAttribute(OBJ* o, F make) {
  ATTR* first = OBJ_get_attributes(o);
  if (first && !first->next) return make(first);
  OBJ* group = COMBI_new();
  for (ATTR* a = first; a; a = a->next)
    if (OBJ* part = make(a)) OBJ_insert_first(group, part);
  return group;
}

// The objects below root (not root itself, which has no place to be replaced in) that pass the
// test, collected before any is replaced.
std::vector<OBJ*> Collect(OBJ* root, int (*test)(OBJ*)) {
  std::vector<OBJ*> out;
  SGL* list = SGL_new_ptrlist();
  struct Free {
    SGL** list;
    ~Free() { SGL_free_ptrlist(list); }
  } free_list{&list};
  OBJ_collect(test, root, list);
  SGL_each_ptr<OBJ>(list, [&](OBJ* o) {
    if (o != root && o->parent) out.push_back(o);
  });
  return out;
}

void ExpandPatterns(OBJ* root) {
  const std::vector<OBJ*> painted = Collect(root, [](OBJ* x) { return HasInexpressiblePatternAttribute(x) ? 1 : 0; });
  for (OBJ* o : painted) {
    ReplaceObject(o, PerAttribute(o, [o](ATTR* a) {
                    if (!HasInexpressiblePattern(a)) return CopyWithAttribute(o, a);
                    return OBJ_expand_pattern(o, a, PatternOf(a), ATTR_get_paint_ref(a),
                                              static_cast<STROKE*>(ATTR_get_stroke(a)));
                  }));
  }
  // The definitions nothing paints with any more are not written.
  if (painted.empty()) return;
  if (OBJ* document = OBJ_is_document(root) ? root : OBJ_get_document(root)) PATDEF_cleanup_document(document);
}

// A geometric vignette type version 300 does not have.
bool InexpressibleType(const VIG* v) { return v && (v->VigGeoType == 4 || v->VigGeoType > 9); }

// The rendered image written as a new CT file of the output folder (temporary and rename, as the
// CT writer writes) and loaded back as a CT definition of the document's CT list; null when the
// file cannot be written or loaded.
OBJ* WriteAndLoadCt(OBJ* object, OBJ* internal) {
  ICT_Image* image = internal ? CTDEF_get_image(internal) : nullptr;
  if (!image) return nullptr;
  char path[kIO_NameRecord];
  IO_make_image_file_name(path, sizeof path, ".ct");
  LWQ_Trace(0x400, 16, "CT_WRITE %s\n", path);
  if (!ICTIO_save(image, path)) return nullptr;
  OBJ* document = OBJ_get_document(object);
  OBJ* list = document ? CTLIST_of(document) : CTLIST_current();
  return list ? CTLIST_get(list, path, 0, 0, nullptr, 0, 0, 0) : CTDEF_load_unlisted(path, 0);
}

// The image-based alpha vignette that stands for the alpha vignette over the box: its opacity
// rendered into a CT file, opacities 0 and 1 through the image placed on the box (P00 the top
// left corner, P10 the top right, P01 the bottom left). Null when nothing could be rendered.
ALFVIG* ImageAlphaVignette(OBJ* o, ATTR* a, const ALFVIG* alpha, LWQ_FBox box, double resolution) {
  ALFVIG* scratch = ALFVIG_copy(alpha);
  ALFVIG* made = nullptr;
  if (ALFVIG_render_mask(o, a, &box, resolution, scratch, 0)) {
    if (OBJ* definition = WriteAndLoadCt(o, VIG_get_ct_definition(scratch->vignette))) {
      made = ALFVIG_new(0, 1);
      if (!made->vignette) made->vignette = VIG_new();
      VIG_set_ct_definition(made->vignette, definition);
      const LWQ_FPoint frame[3] = {{box.xmin, box.ymax}, {box.xmax, box.ymax}, {box.xmin, box.ymin}};
      VIG_set_geometry(made->vignette, frame, 3);
    }
  }
  ALFVIG_delete(&scratch);
  return made;
}

double Resolution(OBJ* o, const Conversion& c) {
  return c.resolution > 0 ? static_cast<double>(c.resolution) : OBJ_get_resolution(o);
}

// The alpha vignettes of each attribute that version 300 cannot express are re-made image-based
// in a copy of the attribute that replaces it; a rendering that fails keeps a copy of the old one.
int ImageAlphaOn(OBJ* o, void* data) {
  const Conversion& c = *static_cast<const Conversion*>(data);
  for (ATTR* a = OBJ_get_attributes(o); a;) {
    ATTR* next = a->next;
    PAINTREF* ref = ATTR_get_paint_ref(a);
    auto* stroke = static_cast<STROKE*>(ATTR_get_stroke(a));
    auto* fill_alpha = ref ? static_cast<ALFVIG*>(ref->alpha_vignette) : nullptr;
    auto* stroke_alpha = stroke ? static_cast<ALFVIG*>(stroke->width_vignette) : nullptr;
    const bool fill_remade = !GRS_alpha_vignette_expressible(fill_alpha);
    const bool stroke_remade = !GRS_alpha_vignette_expressible(stroke_alpha);
    if (fill_remade || stroke_remade) {
      const LWQ_FBox box = ObjectBox(o);
      const double resolution = Resolution(o, c);
      auto remade = [&](ALFVIG* old) {
        ALFVIG* made = ImageAlphaVignette(o, a, old, box, resolution);
        if (made) return made;
        LWQ_DebugBreak();
        return ALFVIG_copy(old);
      };
      ATTR* copy = ATTR_copy(a);
      if (fill_remade) {
        PAINTREF* copied = ATTR_get_paint_ref(copy);
        ALFVIG* made = remade(fill_alpha);
        auto* held = static_cast<ALFVIG*>(copied->alpha_vignette);
        ALFVIG_delete(&held);
        copied->alpha_vignette = made;
        PAINTREF_empty_cache(copied);
      }
      if (stroke_remade) {
        auto* copied = static_cast<STROKE*>(ATTR_get_stroke(copy));
        ALFVIG* made = remade(stroke_alpha);
        auto* held = static_cast<ALFVIG*>(copied->width_vignette);
        ALFVIG_delete(&held);
        copied->width_vignette = made;
      }
      ATTR_replace(a, copy);
    }
    a = next;
  }
  return 1;
}

// The attribute is a VIGNET paint that version 300 cannot express on an object that takes it.
bool InexpressibleVignette(OBJ* o, ATTR* a) {
  PAINTREF* ref = ATTR_get_paint_ref(a);
  PAINT* paint = ref ? PAI_handle_vignette(ref->paint) : nullptr;
  if (!paint || !OBJ_accepts_attribute(o, a)) return false;
  return InexpressibleType(static_cast<const VIG*>(ref->vignette)) || !GRS_vignette_stops_expressible(paint);
}

bool HasInexpressibleVignette(OBJ* o) {
  for (ATTR* a = OBJ_get_attributes(o); a; a = a->next)
    if (InexpressibleVignette(o, a)) return true;
  return false;
}

// The object as the attribute paints it, rendered into a CT image placed by a CT object (the
// nil paint with the attribute's blend, overprint when the attribute has it or has no paint
// reference), followed by a copy of the object masked by the attribute's shape. When nothing
// could be rendered, a copy of the object with the attribute.
OBJ* FlattenAttribute(OBJ* o, ATTR* a, double resolution) {
  OBJ* placed = nullptr;
  // The image takes the document's separations, one per ink (separation mode 1).
  struct Separations {
    PTRA* list = PTRA_new(8);
    ~Separations() { PTRA_delete(&list); }
  } document;
  {
    const int saved = SEP_set_mode(1);
    PTRA_ITER it;
    SEP_iter_mode(&it, 1);
    void* s = nullptr;
    while (PTRA_iter_next(&it, &s))
      if (s) PTRA_push(document.list, s);
    SEP_set_mode(saved);
  }
  try {
    placed = OBJ_render_to_ct_into(o, a, 0, resolution, document.list);
  } catch (const LWQ_EKernelError&) {
    placed = nullptr;
  } catch (const LWQ_TSystemException&) {
    placed = nullptr;
  }
  if (placed) {
    OBJ* internal = CTOBJ_of(placed)->definition;
    if (OBJ* definition = WriteAndLoadCt(o, internal)) {
      CTOBJ_set_definition(placed, definition);
      PAINTREF* own = ATTR_get_paint_ref(a);
      if (PAINTREF* ref = ATTR_get_paint_ref(OBJ_get_fillpaint(placed))) {
        ref->flags &= ~(PAINTREF_BLEND_MASK | PAINTREF_OVERPRINT);
        if (own) ref->flags |= own->flags & PAINTREF_BLEND_MASK;
        if (!own || (own->flags & PAINTREF_OVERPRINT)) ref->flags |= PAINTREF_OVERPRINT;
        PAINTREF_empty_cache(ref);
      }
    } else {
      OBJ_delete(&placed);
    }
  }
  if (!placed) {
    // A mask left alone would clip the siblings painted before it and the attribute's paint
    // would be lost: the object keeps the attribute, written as the old version can.
    LWQ_DebugBreak();
    return CopyWithAttribute(o, a);
  }
  OBJ* masked = OBJ_copy(o);
  ATTR* mask = nullptr;
  if (ATTR_is_strokepaint(a)) {
    mask = STROKEMASK_new();
    if (auto* stroke = static_cast<STROKE*>(ATTR_get_stroke(a)))
      STROKE_assign(&reinterpret_cast<STROKEMASK*>(mask)->stroke, stroke);
  } else {
    mask = FILLMASK_new();
  }
  OBJ_set_attributes(masked, mask);
  OBJ* group = COMBI_new();
  OBJ_insert_last(group, placed);
  OBJ_insert_last(group, masked);
  return group;
}

void FlattenVignettes(OBJ* root, const Conversion& c) {
  for (OBJ* o : Collect(root, [](OBJ* x) { return HasInexpressibleVignette(x) ? 1 : 0; })) {
    const double resolution = Resolution(o, c);
    ReplaceObject(o, PerAttribute(o, [o, resolution](ATTR* a) {
                    if (!InexpressibleVignette(o, a)) return CopyWithAttribute(o, a);
                    return FlattenAttribute(o, a, resolution);
                  }));
  }
}

void WriteBelow300(OBJ* root, const Conversion& c) {
  ExpandPatterns(root);
  Conversion copy = c;
  OBJ_for_all(ImageAlphaOn, root, &copy);
  FlattenVignettes(root, c);
}

// One step: it runs when the source version lies in [source_min, source_max] and the target in
// [target_min, target_max].
struct Step {
  int source_min, source_max;
  int target_min, target_max;
  void (*run)(OBJ* root, const Conversion& c);
};

// The steps in the order they run.
constexpr Step kSteps[] = {
    {0, 1 << 30, 0, 1 << 30, GiveVignetteGeometry},
    {0, 210, 210, 1 << 30, MoveVignetteGeometry},
    {300, 1 << 30, 0, 299, WriteBelow300},
    {0, 320, 0, 1 << 30, ClearPrerip},
};

}  // namespace

int GRS_give_vignette_geometry(OBJ* root) {
  int count = 0;
  if (root) OBJ_for_all(GiveGeometryOn, root, &count);
  return count;
}

int GRS_pattern_expressible(OBJ* pattern) {
  if (!pattern || !OBJ_is_patdef(pattern)) return 1;
  LWQ_TMatrix m;
  PATDEF_get_matrix(pattern, &m);
  double tx = 0, ty = 0, sx = 0, sy = 0, rotation = 0, skew = 0;
  LWQ_MatrixDecompose(&m, &tx, &ty, &sx, &sy, &rotation, &skew);
  const double tolerance = LWQ_Tolerance();
  if (std::fabs(skew) > tolerance || std::fabs(sx - sy) > tolerance) return 0;
  const int kind = PATDEF_tiling_kind(pattern);
  if (kind >= 1 && kind <= 5) return 1;
  if (!(PATDEF_of(pattern)->pattern_flags & 4)) return 0;
  return std::fabs(std::remainder(rotation, 2 * M_PI)) <= tolerance ? 1 : 0;
}

int GRS_alpha_vignette_expressible(const ALFVIG* alpha) {
  if (!alpha) return 1;
  if (InexpressibleType(alpha->vignette)) return 0;
  return !alpha->profile || VIGPRO_is_plain(alpha->profile) ? 1 : 0;
}

int GRS_vignette_stops_expressible(PAINT* paint) {
  const VIGPRO* profile = paint && PAI_is_vignette(paint) ? VIGPAI_of(paint)->profile : nullptr;
  if (!profile) return 1;
  if (profile->kind == 1) return 0;
  if (profile->kind != 2 || !profile->shapes) return 1;
  // The gap shapes are the list's own cells; a circular list ends after count of them.
  const VIGSHAPE* shape = static_cast<const VIGSHAPE*>(profile->shapes->first);
  for (std::uint32_t i = 0; shape && i < profile->shapes->count; ++i, shape = shape->next)
    if (shape->kind & ~2) return 0;
  return 1;
}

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
