// The replacement of CT objects for the renderer's per-attribute cache: a warped image rendered
// flat and masked by its frame, opacities moved into one carrier, alpha vignettes rendered as soft
// masks, and images painted under blend-free overprint converted into images of their paint.
#include <utility>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQGeometry.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/cttools.h"
#include "compositing/ict.h"
#include "geometry/blendcomp.h"
#include "geometry/ictio.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/objbox.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/ptra.h"
#include "model/superclass.h"
#include "tools/attrtools.h"
#include "tools/objtools.h"
#include "tools/ptb.h"
#include "tools/render.h"
#include "tools/seprec.h"

namespace {

// One separation per ink while a conversion renders; the mode before it back on every path.
struct SeparationModeScope {
  int saved = SEP_set_mode(1);
  SeparationModeScope() = default;
  SeparationModeScope(const SeparationModeScope&) = delete;
  SeparationModeScope& operator=(const SeparationModeScope&) = delete;
  ~SeparationModeScope() { SEP_set_mode(saved); }
};

struct Owned {
  OBJ* object = nullptr;
  Owned() = default;
  explicit Owned(OBJ* o) : object(o) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (object) OBJ_delete(&object);
  }
  OBJ* release() { return std::exchange(object, nullptr); }
};

struct OwnedAttr {
  ATTR* attribute = nullptr;
  OwnedAttr() = default;
  OwnedAttr(const OwnedAttr&) = delete;
  OwnedAttr& operator=(const OwnedAttr&) = delete;
  ~OwnedAttr() {
    if (attribute) ATTR_delete(&attribute);
  }
};

// The box of the frame, or false when it has none.
bool FrameBox(OBJ* frame, LWQ_FBox* box) { return frame && BOX_get_bbox(box, frame) && box->xmax > box->xmin; }

// The frame as the masking contour of a replacement group (after the image).
void AppendMask(OBJ* group, OBJ* frame) {
  OBJ_append_attribute(frame, FILLMASK_new());
  OBJ_insert_last(group, frame);
}

void DeleteAlpha(PAINTREF* r) {
  if (!r || !r->alpha_vignette) return;
  ALFVIG* v = static_cast<ALFVIG*>(r->alpha_vignette);
  ALFVIG_delete(&v);
  r->alpha_vignette = nullptr;
}

// The warped image flat at the object's resolution over its frame, snapped with one pixel of
// margin, as a CT object at the snapped corner with the attribute and channel paints of the
// object; the frame masks it. Kernel error 4398 when no image is made.
OBJ* FlattenWarp(OBJ* object, ATTR* attribute) {
  OBJ* def = CTOBJ_of(object)->definition;
  CTDEF* d = CTDEF_of(def);
  Owned frame(CT_get_frame_contour(object));
  LWQ_FBox box;
  const double resolution = OBJ_get_resolution(object);
  if (!FrameBox(frame.object, &box) || !(resolution > 0)) LWQ_Raise("cttools", __LINE__, 4398);
  ICT_Image* loaded = nullptr;
  ICT_Image* source = d->image;
  if (!source) source = loaded = ICTIO_load_definition(def);
  struct Free {
    ICT_Image** image;
    ~Free() {
      if (*image) ICT_delete(image);
    }
  } freeLoaded{&loaded};
  if (!source) LWQ_Raise("cttools", __LINE__, 4398);
  blendcomp_reset();
  blendcomp_set_resolution(resolution);
  blendcomp_set_oversampling(0);
  blendcomp_snap_box(&box, 1);
  blendcomp_set_origin(&box);
  blendcomp_set_depth(d->bits ? static_cast<int>(d->bits) : 8);
  blendcomp_set_coverage(0, nullptr, nullptr);
  ICT_Image* flat =
      blendcomp_warp_image(source, d->image ? d->channel_selector : 0, &CTOBJ_of(object)->matrix, d->warp);
  if (!flat) LWQ_Raise("cttools", __LINE__, 4398);
  OBJ* made = CTDEF_new_from_image(flat);
  CTDEF_of(made)->flags = (CTDEF_of(made)->flags & ~7u) | (d->flags & 7u);
  LWQ_TMatrix at;
  LWQ_MatrixIdentity(&at);
  at.tx = box.xmin;
  at.ty = box.ymin;
  Owned group(COMBI_new());
  OBJ* placed = CTOBJ_new(&at, made);
  OBJ_insert_last(group.object, placed);
  OBJ_append_attribute(placed, ATTR_copy(attribute));
  for (int c = 0; c < CTOBJ_of(object)->channel_count; ++c)
    if (PAINT_HANDLE* h = CTOBJ_get_channel_paint(object, c)) CTOBJ_set_channel_paint(placed, c, h);
  AppendMask(group.object, frame.release());
  return group.release();
}

}  // namespace

OBJ* OBJ_convert_for_paint(OBJ* object, ATTR* attribute, int keepAlpha) {
  if (!object || !attribute) return nullptr;
  LWQ_FBox box;
  const double resolution = OBJ_get_resolution(object);
  if (!BOX_get_bbox(&box, object) || !(box.xmax > box.xmin) || !(box.ymax > box.ymin) || !(resolution > 0))
    return nullptr;
  // The object painted by the attribute without blend, overprint and shape flag: those belong to
  // the stand-in's own paint.
  Owned source(OBJ_copy(object));
  if (!source.object) return nullptr;
  OBJ_delete_attributes(source.object);
  ATTR* paint = ATTR_copy(attribute);
  if (PAINTREF* r = ATTR_get_paint_ref(paint)) {
    r->flags &= ~(PAINTREF_BLEND_MASK | PAINTREF_OVERPRINT | PAINTREF_ALPHA_IS_SHAPE);
    if (!keepAlpha) DeleteAlpha(r);
    PAINTREF_empty_cache(r);
  }
  OBJ_append_attribute(source.object, paint);
  const SeparationModeScope separations;
  const LWQ_TExceptionModeScope mode(0);
  PTRA* used = PTRA_new(8);
  struct FreeList {
    PTRA** list;
    ~FreeList() { PTRA_delete(list); }
  } freeUsed{&used};
  PTRA_ITER it;
  SEP_iter_used_by_object(&it, source.object);
  void* sep = nullptr;
  while (PTRA_iter_next(&it, &sep)) PTRA_push(used, sep);
  // Content that names no separation of its own (a process image without channel paints) is
  // rendered into every separation of the mode.
  if (PTRA_count(used) == 0)
    if (PTRA* all = SEP_list(1)) {
      PTRA_ITER every;
      PTRA_iter_init(&every, all);
      while (PTRA_iter_next(&every, &sep)) PTRA_push(used, sep);
    }
  if (PTRA_count(used) == 0) return nullptr;
  blendcomp_reset();
  blendcomp_set_objects(used);
  blendcomp_set_resolution(resolution);
  blendcomp_set_oversampling(0);
  blendcomp_snap_box(&box, 0);
  blendcomp_set_origin(&box);
  blendcomp_set_mode(17);
  blendcomp_set_coverage(1, nullptr, nullptr);
  ICT_Image* image = blendcomp_render_source(source.object, nullptr);
  if (!image) return nullptr;
  LWQ_TMatrix at;
  LWQ_MatrixIdentity(&at);
  at.tx = box.xmin;
  at.ty = box.ymin;
  return CTOBJ_new(&at, CTDEF_new_from_image(image));
}

OBJ* CTOBJ_replacement(OBJ* object, ATTR* attribute, int position, int* first, int* second) {
  if (first) *first = 0;
  if (second) *second = 0;
  if (!object || !OBJ_is_ctobj(object) || !attribute) return nullptr;
  OBJ* def = CTOBJ_of(object)->definition;
  PAINTREF* ref = ATTR_get_paint_ref(attribute);
  if (!def || !ref) return nullptr;
  if (position == 0) {
    if (first) *first = 1;
    return nullptr;
  }
  if (second) *second = 1;
  int v = 0, o = 0, s = 0, a = 0;
  PAINTREF_analyse(ref, object, &v, &o, &s, &a, nullptr);
  const bool m = RENDER_replacement_mode() != 0;
  Owned group;
  OwnedAttr working;  // the working attribute once it differs from the object's
  ATTR* w = attribute;

  if (CTDEF_of(def)->warp) group.object = FlattenWarp(object, attribute);

  // Constant opacities moved into one carrier: the alpha vignette, the paint or the opacity.
  if (m && (a == 1 || s == 1 || (o == 1 && ((s > 1 && a < 2) || ((a == 2 || a == 3) && s <= 1))))) {
    const int kind = (a == 2 || a == 3) ? 6 : (s > 1 ? 7 : 8);
    if (kind == 6) o = s = 0;
    if (kind == 7) o = 0;
    if (kind != 6 && a < 4) a = 0;
    if (kind == 8) s = 0;
    working.attribute = ATTR_copy_fresh(attribute);
    PAINTREF_transfer_opacity(attribute, ATTR_get_paint_ref(working.attribute), kind, a < 4 ? 1 : 0);
    w = working.attribute;
  }

  LWQ_FBox box;
  const bool hasBox = BOX_get_bbox(&box, object) && box.xmax > box.xmin && box.ymax > box.ymin;
  const double resolution = OBJ_get_resolution(object);
  auto own = [&] {
    if (!working.attribute) working.attribute = ATTR_copy(attribute);
    w = working.attribute;
    return ATTR_get_paint_ref(w);
  };

  // An alpha vignette no output expresses becomes a soft mask.
  if (a == 3 && hasBox) {
    PAINTREF* r = own();
    if (r->alpha_vignette) PAINTREF_alpha_to_mask(object, w, &box, resolution, static_cast<ALFVIG*>(r->alpha_vignette));
    a = 0;
  }

  PAINTREF* wr = ATTR_get_paint_ref(w);
  const bool plainOverprint =
      !(wr->flags & PAINTREF_BLEND_MASK) && (wr->flags & PAINTREF_OVERPRINT) && CTDEF_has_alpha(def);
  OBJ* converted = nullptr;
  if (plainOverprint && ((s == 3 && (!m || a == 4)) || (m && (s >= 1 || (a >= 1 && a <= 3))))) {
    OBJ* subject = group.object ? OBJ_first_child(group.object) : object;
    Owned made(OBJ_convert_for_paint(subject, w, (!m || a == 4) ? 1 : 0));
    Owned frame(CT_get_frame_contour(object));
    if (made.object && frame.object) {
      // The stand-in paints its pixels with the nil paint under the old blend, overprint and
      // shape flags and the old alpha vignette.
      ATTR* fill = FILLPAINT_new_with(PAI_handle_copy(PTB_get_nil_paint()));
      PAINTREF* fr = ATTR_get_paint_ref(fill);
      fr->flags |= wr->flags & (PAINTREF_BLEND_MASK | PAINTREF_OVERPRINT | PAINTREF_ALPHA_IS_SHAPE);
      if (wr->alpha_vignette) fr->alpha_vignette = ALFVIG_copy(static_cast<ALFVIG*>(wr->alpha_vignette));
      OBJ_append_attribute(made.object, fill);
      Owned replaced(COMBI_new());
      converted = made.object;
      OBJ_insert_last(replaced.object, made.release());
      AppendMask(replaced.object, frame.release());
      if (group.object) OBJ_delete(&group.object);
      group.object = replaced.release();
      if (working.attribute) ATTR_delete(&working.attribute);
      w = fill;
      wr = fr;
    }
  }

  // Opacity and vignettes rendered into one reference over the object's box.
  if (m && (s == 3 || a == 3 || (s == 2 && a == 2)) && hasBox) {
    PAINTREF* r = converted ? wr : own();
    PAINTREF made;
    PAINTREF_reset(&made);
    if (PAINTREF_convert_vignettes(w, &box, resolution, &made)) {
      PAINTREF_clear(r);
      *r = made;
    } else {
      PAINTREF_clear(&made);
    }
    o = s = 0;
    a = 2;
  }

  // The working attribute goes to the flattened image of a warp, else to a copy of the object.
  if (group.object && !converted && working.attribute) {
    OBJ* placed = OBJ_first_child(group.object);
    OBJ_delete_attributes(placed);
    w = working.attribute;
    OBJ_append_attribute(placed, std::exchange(working.attribute, nullptr));
  }
  if (!group.object && working.attribute) {
    group.object = OBJ_copy(object);
    if (group.object) {
      OBJ_delete_attributes(group.object);
      w = working.attribute;
      OBJ_append_attribute(group.object, std::exchange(working.attribute, nullptr));
    }
  }
  OBJ* result = group.object;
  if (!result) return nullptr;
  // The alpha vignette moves to the replacement's own reference as a shape.
  if (w != attribute && m && a > 0 && (s > 0 || plainOverprint)) {
    PAINTREF* r = ATTR_get_paint_ref(w);
    if (r && r->alpha_vignette) {
      if (!result->group) result->group = PAINTREF_new();
      DeleteAlpha(result->group);
      result->group->alpha_vignette = std::exchange(r->alpha_vignette, nullptr);
      result->group->flags |= PAINTREF_ALPHA_IS_SHAPE;
    }
  }
  return group.release();
}
