// The kernel object walker (see quor2gma_stack.h).
#include "bridge/quor2gma_stack.h"

#include <algorithm>

#include "bridge/quor2gma_attr.h"
#include "bridge/quor2gma_factory.h"
#include "model/attr.h"
#include "model/bxo.h"
#include "model/ctxt.h"
#include "model/cntobj.h"
#include "model/layer.h"
#include "model/object.h"
#include "model/superclass.h"
#include "tools/contour.h"

namespace {

// The object's group settings add nothing to a group of the inherited knockout flag.
bool GroupIsNeutral(const OBJ* object, bool inheritedKnockout) {
  const PAINTREF* g = object->group;
  if (g == nullptr) return true;
  const bool knockout = (g->flags & PAINTREF_KNOCKOUT) != 0;
  return g->opacity == 1.0f && g->alpha_vignette == nullptr && (g->flags & PAINTREF_BLEND_MASK) == 0 &&
         (g->flags & PAINTREF_ISOLATED) == 0 && knockout == inheritedKnockout;
}

// An object the walker made for a walk of its own, deleted on every path.
struct TGenerated {
  OBJ* object;
  explicit TGenerated(OBJ* o) : object(o) {}
  ~TGenerated() {
    if (object != nullptr) OBJ_delete(&object);
  }
  TGenerated(const TGenerated&) = delete;
  TGenerated& operator=(const TGenerated&) = delete;
};

}  // namespace

QUOR2GMA_TStack::QUOR2GMA_TStack(const QUOR2GMA_TStackOptions& options, bool ownList, const LWQ_TMatrix* matrix,
                                 CurveApprox::TApproxStore* store)
    : fOptions(options), fStore(store), fShare(ownList) {
  if (matrix != nullptr)
    fMatrix = *matrix;
  else
    LWQ_MatrixIdentity(&fMatrix);
  if (fStore == nullptr) {
    CurveApprox::CreateApproxStore(fOwnStore, options.precision, options.tolerance, true, false);
    fStore = fOwnStore.get();
  }
  fGroup = GetRoot()->NewGroup(true);
  if (fOptions.clipEnabled != 0) {
    GeoMapper::Input::TPath* path = fGroup->NewHardMask();
    CurveApprox::TInputEngine input(*fStore, *path);
    if (fOptions.clipObject != nullptr) {
      QUOR2GMA_FeedClosedContours(fOptions.clipObject, input, &fMatrix);
      QUOR2GMA_MeasureObject(fOptions.clipObject, fClipBox);
      fHasClipBox = fClipBox[1] >= fClipBox[0] && fClipBox[3] >= fClipBox[2];
    } else {
      std::copy(fOptions.clipBox, fOptions.clipBox + 4, fClipBox);
      fHasClipBox = fClipBox[1] >= fClipBox[0] && fClipBox[3] >= fClipBox[2];
      CurveApprox::AddRectangleContour(input, fClipBox[0], fClipBox[1], fClipBox[2], fClipBox[3], true);
    }
    path->Finish();
  }
  PushGroupState();
}

QUOR2GMA_TStack::~QUOR2GMA_TStack() = default;

void QUOR2GMA_TStack::Keep(GeoMapper::TAttributeBase* attribute) { fOwned.emplace_back(attribute); }

bool QUOR2GMA_TStack::IsSelected(OBJ* object, int pass) const {
  const std::int32_t mode = pass == 1 ? fOptions.primarySelection : fOptions.secondarySelection;
  OBJ* subject = fInsideDefinition && fTop != nullptr ? fTop : object;
  switch (mode) {
    case 0:
      return pass == 1;
    case 1:
      return OBJ_selection_state(subject) == 1;
    default:
      return false;
  }
}

bool QUOR2GMA_TStack::SelectsChildren(OBJ* object, int pass) const {
  if (OBJ_is_leaf(object)) return false;
  OBJ_ITER it;
  OBJ_child_iter_first(&it, object);
  OBJ* child = nullptr;
  while (OBJ_child_iter_next(&it, &child)) {
    if (IsSelected(child, pass)) return true;
  }
  return false;
}

bool QUOR2GMA_TStack::IsExcluded(OBJ* container) const {
  if (!OBJ_is_layer(container)) return false;
  return !LAYER_is_printable(container) || (fOptions.skipTrapLayers != 0 && LAYER_is_trap_layer(container));
}

// Group states carry the group; whether transparency applies is read from the chain of
// attributed groups.
bool QUOR2GMA_TStack::TransparencyApplies() const {
  if (fOptions.ignoreTransparency != 0) return false;
  for (const GeoMapper::Input::TGroup* g = fGroup; g != nullptr;) {
    const GeoMapper::TGroupAttribute* a = g->Attribute();
    if (a != nullptr && !a->IsPlain()) return a->GetInheritedFlag() == 0;
    const GeoMapper::Input::TObject* owner = g->Owner();
    g = owner != nullptr && owner->Kind() == 2 ? static_cast<const GeoMapper::Input::TGroup*>(owner) : nullptr;
    if (owner != nullptr && owner->Kind() != 2) return true;  // the content of a soft mask
  }
  return GetTopInheritedFlag() == 0;
}

void QUOR2GMA_TStack::PushGroupState() {
  TGroupState s{fGroup, {fClipBox[0], fClipBox[1], fClipBox[2], fClipBox[3]}, fHasClipBox};
  fStates.push_back(s);
}

void QUOR2GMA_TStack::PopGroupState() {
  if (fStates.size() <= 1) return;  // the state of the walk's own group stays
  fStates.pop_back();
  const TGroupState& s = fStates.back();
  fGroup = s.group;
  std::copy(s.clipBox, s.clipBox + 4, fClipBox);
  fHasClipBox = s.hasClipBox;
}

void QUOR2GMA_TStack::PushMask(OBJ* object) {
  if (OBJ_is_cntobj(object)) {
    fGroup = fGroup->NewGroup(fOptions.order != 1);
    GeoMapper::Input::TPath* path = fGroup->NewHardMask();
    {
      CurveApprox::TInputEngine input(*fStore, *path);
      QUOR2GMA_FeedClosedContours(object, input, &fMatrix);
    }
    path->Finish();
    path->SetWindingRule(QUOR2GMA_WindingRule(CNTOBJ_of(object)->fill_rule));
    double box[4];
    QUOR2GMA_MeasureObject(object, box);
    if (box[1] >= box[0] && box[3] >= box[2]) {
      if (fHasClipBox) {
        fClipBox[0] = std::max(fClipBox[0], box[0]);
        fClipBox[1] = std::min(fClipBox[1], box[1]);
        fClipBox[2] = std::max(fClipBox[2], box[2]);
        fClipBox[3] = std::min(fClipBox[3], box[3]);
      } else {
        std::copy(box, box + 4, fClipBox);
        fHasClipBox = true;
      }
    }
  }
  PushGroupState();
}

void QUOR2GMA_TStack::PushMasksOf(OBJ* object) {
  auto push = [&](OBJ* o) {
    if (!OBJ_accepts_attributes(o) || !(IsSelected(o, 1) || IsSelected(o, 0))) return;
    OBJ_ITER it;
    OBJ_attr_iter_last(&it, o);
    ATTR* a = nullptr;
    while (ATTR_iter_next(&it, &a)) {
      if (ATTR_is_mask(a)) PushMask(o);
    }
  };
  if (OBJ_accepts_attributes(object)) return push(object);
  if (OBJ_is_leaf(object)) return;
  OBJ_ITER it;
  OBJ_child_iter_last(&it, object);
  OBJ* child = nullptr;
  while (OBJ_child_iter_next(&it, &child)) push(child);
}

void QUOR2GMA_TStack::PopMasksOf(OBJ* object) {
  auto pop = [&](OBJ* o) {
    if (!OBJ_accepts_attributes(o) || !(IsSelected(o, 1) || IsSelected(o, 0))) return;
    OBJ_ITER it;
    OBJ_attr_iter_first(&it, o);
    ATTR* a = nullptr;
    while (ATTR_iter_next(&it, &a)) {
      if (ATTR_is_mask(a)) PopGroupState();
    }
  };
  if (OBJ_accepts_attributes(object)) return pop(object);
  if (OBJ_is_leaf(object)) return;
  OBJ_ITER it;
  OBJ_child_iter_first(&it, object);
  OBJ* child = nullptr;
  while (OBJ_child_iter_next(&it, &child)) pop(child);
}

const GeoMapper::TGroupAttribute* QUOR2GMA_TStack::NewGroupAttribute(const PAINTREF* paint, OBJ* object, bool copy) {
  auto* a = new QUOR2GMA_TGroupAttribute(paint, nullptr, object, copy);
  Keep(a);
  return a;
}

const GeoMapper::TElementAttribute* QUOR2GMA_TStack::NewElementAttribute(ATTR* attribute, bool copy) {
  auto* a = new QUOR2GMA_TElementAttribute(attribute, copy);
  Keep(a);
  return a;
}

const GeoMapper::TElementAttribute* QUOR2GMA_TStack::ShareAttribute(const GeoMapper::TElementAttribute* attribute) {
  if (!fShare) return attribute;
  const auto* k = dynamic_cast<const QUOR2GMA_TElementAttributeBase*>(attribute);
  if (k != nullptr && fOptions.attributeSharing == 2) {
    for (const GeoMapper::TElementAttribute* e : fAttributes) {
      const auto* ek = dynamic_cast<const QUOR2GMA_TElementAttributeBase*>(e);
      if (ek != nullptr && ek->IsEqual(*k)) return e;  // the new one stays in fOwned, unused
    }
  } else if (k != nullptr && fOptions.attributeSharing == 1 && !fAttributes.empty()) {
    const auto* ek = dynamic_cast<const QUOR2GMA_TElementAttributeBase*>(fAttributes.back());
    if (ek != nullptr && ek->IsEqual(*k)) return fAttributes.back();
  }
  fAttributes.push_back(attribute);
  return attribute;
}

void QUOR2GMA_TStack::WalkTop(OBJ* object, bool groups, bool generated) {
  if (object == nullptr) return;
  if (!OBJ_is_leaf(object) && IsExcluded(object)) return;
  if (!fInsideDefinition && !generated) fTop = object;
  WalkObject(object, groups, generated);
}

void QUOR2GMA_TStack::WalkObject(OBJ* object, bool groups, bool generated) {
  bool makeGroup = false;
  const PAINTREF* paint = nullptr;
  if (groups && fOptions.primaryAttribute == nullptr) {
    // The inherited knockout flag of the nearest attributed group around.
    bool inherited = false;
    for (const GeoMapper::Input::TGroup* g = fGroup; g != nullptr;) {
      const GeoMapper::TGroupAttribute* a = g->Attribute();
      if (a != nullptr && !a->IsPlain()) {
        inherited = a->GetInheritedFlag() != 0;
        break;
      }
      const GeoMapper::Input::TObject* owner = g->Owner();
      g = owner != nullptr && owner->Kind() == 2 ? static_cast<const GeoMapper::Input::TGroup*>(owner) : nullptr;
    }
    if (!GroupIsNeutral(object, inherited)) {
      paint = object->group;
      if (paint != nullptr && paint->opacity == 0.0f && fOptions.ignoreTransparency == 0) {
        if ((paint->flags & PAINTREF_ALPHA_IS_SHAPE) != 0) return;
        if (TransparencyApplies()) return;
      }
      makeGroup = true;
    }
  }
  WalkAttributes(object, generated, makeGroup, paint);
}

void QUOR2GMA_TStack::WalkAttributes(OBJ* object, bool generated, bool makeGroup, const PAINTREF* paint) {
  if (!fInsideDefinition && !generated) fTop = object;
  const bool attributes = OBJ_accepts_attributes(object) != 0;
  if (makeGroup) {
    const auto* g = static_cast<const QUOR2GMA_TGroupAttribute*>(NewGroupAttribute(paint, object, generated));
    if (TransparencyApplies() ? g->IsZeroOpacity() : g->IsShapeInvisible()) {
      EndGroup();
      return;
    }
    if (fOptions.order == 1 && attributes) PopMasksOf(object);
    fGroup = fGroup->NewGroup(g, fOptions.order != 1);
    PushGroupState();
    if (fOptions.order == 1 && attributes) PushMasksOf(object);
  }
  if (attributes) {
    if (IsSelected(object, 1) || IsSelected(object, 0) || SelectsChildren(object, 1) || SelectsChildren(object, 0)) {
      OBJ_ITER it;
      if (fOptions.order == 1)
        OBJ_attr_iter_first(&it, object);
      else
        OBJ_attr_iter_last(&it, object);
      ATTR* a = nullptr;
      while (ATTR_iter_next(&it, &a)) {
        if (OBJ_is_blend(object) && fOptions.skipBlends != 0 && ATTR_get_paint_ref(a) != nullptr) continue;
        if (ATTR_is_mask(a)) {
          if (fOptions.order == 1)
            PopGroupState();
          else
            PushMask(object);
        } else {
          Dispatch(object, a, generated);
        }
      }
    }
  } else if (!OBJ_is_leaf(object) && !IsExcluded(object)) {
    const TGroupState saved{fGroup, {fClipBox[0], fClipBox[1], fClipBox[2], fClipBox[3]}, fHasClipBox};
    if (IsSelected(object, 1)) WalkChildren(object, generated);
    fGroup = saved.group;
    std::copy(saved.clipBox, saved.clipBox + 4, fClipBox);
    fHasClipBox = saved.hasClipBox;
  }
  if (makeGroup) {
    if (fOptions.order != 1 && attributes) PopMasksOf(object);
    PopGroupState();
    if (fOptions.order != 1 && attributes) PushMasksOf(object);
    EndGroup();
  }
}

void QUOR2GMA_TStack::WalkChildren(OBJ* container, bool generated) {
  OBJ_ITER it;
  OBJ* child = nullptr;
  if (fOptions.order == 1) {
    PushMasksOf(container);
    OBJ_child_iter_first(&it, container);
    while (OBJ_child_iter_next(&it, &child)) WalkTop(child, true, generated);
  } else {
    OBJ_child_iter_last(&it, container);
    while (OBJ_child_iter_next(&it, &child)) WalkTop(child, true, generated);
    PopMasksOf(container);
  }
}

void QUOR2GMA_TStack::Dispatch(OBJ* object, ATTR* attribute, bool generated) {
  if (!fInsideDefinition && !generated) fTop = object;
  if (!AcceptObject(object)) return;
  if (OBJ_is_cntobj(object)) {
    WalkContourObject(object, attribute, generated);
  } else if (OBJ_is_box(object)) {
    WalkBox(object, attribute, generated);
  } else if (OBJ_is_ctobj(object)) {
    WalkImage(object, attribute, generated);
  } else if (OBJ_is_textobj(object)) {
    WalkText(object, attribute, generated);
  } else if (OBJ_is_blend(object)) {
    if (fOptions.skipBlends == 0) WalkBlend(object, attribute, generated);
  } else if (OBJ_is_refobj(object)) {
    WalkReference(object, attribute, generated);
  } else if (OBJ_is_bmpobj(object)) {
    if (fOptions.skipImages == 0) WalkBitmap(object, attribute, generated);
  }
}

void QUOR2GMA_TStack::WalkContourObject(OBJ* object, ATTR* attribute, bool generated) {
  const bool s1 = IsSelected(object, 1) || SelectsChildren(object, 1);
  const bool s0 = IsSelected(object, 0) || SelectsChildren(object, 0);
  const PAINTREF* ref = ATTR_get_paint_ref(attribute);
  if (ref == nullptr) return;
  // Only fill paints cover the contours' area; the outlines of strokes are not fed yet.
  if (!ATTR_is_fillpaint(attribute)) return;
  if (fOptions.primaryAttribute != nullptr) {
    if (s1) StartPath(fOptions.primaryAttribute, object);
  } else if (s1) {
    WalkPaint(object, attribute, generated);
  }
  if (s0 && fOptions.secondaryAttribute != nullptr) StartPath(fOptions.secondaryAttribute, object);
}

void QUOR2GMA_TStack::WalkPaint(OBJ* object, ATTR* attribute, bool generated) {
  const PAINTREF* ref = ATTR_get_paint_ref(attribute);
  if (ref == nullptr) return;
  if (ref->opacity == 0.0f && fOptions.ignoreTransparency == 0 &&
      ((ref->flags & PAINTREF_ALPHA_IS_SHAPE) != 0 || TransparencyApplies()))
    return;
  const auto* made = static_cast<const QUOR2GMA_TElementAttribute*>(NewElementAttribute(attribute, generated));
  if (TransparencyApplies() ? made->IsZeroOpacity() : made->IsShapeInvisible()) return;
  GeoMapper::Input::TGroup* group = fGroup;
  StartPath(ShareAttribute(made), object);
  fGroup = group;
  EndGroup();
}

void QUOR2GMA_TStack::StartPath(const GeoMapper::TElementAttribute* attribute, OBJ* object) {
  GeoMapper::Input::TPath* path = fGroup->NewPathElement(attribute, fOptions.order != 1);
  {
    CurveApprox::TInputEngine input(*fStore, *path);
    QUOR2GMA_FeedClosedContours(object, input, &fMatrix);
  }
  path->Finish();
  path->SetWindingRule(QUOR2GMA_WindingRule(CNTOBJ_of(object)->fill_rule));
}

void QUOR2GMA_TStack::WalkBox(OBJ* box, ATTR* attribute, bool generated) {
  float c[8];
  BXO_get_corners(box, c);
  const TGenerated outline(CNTOBJ_new());
  OBJ* contour = CNT_new_curve();
  CNT_moveto(contour, LWQ_FPoint{c[0], c[1]});
  for (int i = 1; i < 4; ++i) CNT_lineto(contour, LWQ_FPoint{c[2 * i], c[2 * i + 1]});
  CNT_close(contour);
  CNTOBJ_append_contour(outline.object, contour);
  WalkContourObject(outline.object, attribute, generated);
}

void QUOR2GMA_TStack::WalkText(OBJ* text, ATTR* /*attribute*/, bool /*generated*/) {
  const bool inside = fInsideText;
  fInsideText = true;
  try {
    const TGenerated outlines(CTXT_to_outlines(text));
    if (outlines.object != nullptr) WalkTop(outlines.object, false, true);
  } catch (...) {
    fInsideText = inside;
    throw;
  }
  fInsideText = inside;
}
