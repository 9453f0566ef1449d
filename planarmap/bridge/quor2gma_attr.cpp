// Kernel attributes for the planar map (see quor2gma_attr.h).
#include "bridge/quor2gma_attr.h"

#include <cmath>
#include <cstring>
#include <typeinfo>

#include "build/Fill.h"
#include "containers/sgenlist.h"
#include "geometry/blendcomp.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/superclass.h"
#include "tools/objtools.h"
#include "tools/solid.h"

// Tells the planar map how kernel paints behave: whether they are transparent, invisible or
// varying, and when two of them may count as the same. Element attributes wrap a kernel attribute
// and group attributes a paint reference with a matrix, either borrowed or copied, and the
// destructors release only the copies. An attribute built from a fill also holds an opacity list,
// a tree of records that AddRecords and RecordOf make by calling each other. That list makes an
// element attribute transparent and varying, and each result record receives a deep copy of it.
std::int32_t QUOR2GMA_CompositingLevel(std::int32_t mask) { return (mask & kQUOR2GMA_BlendOrOverprint) != 0 ? 1 : 2; }
// Without the transparency flag the result is 2 and invisible is not looked at; with it, 0 means
// nothing shows and 1 means partly transparent.
std::int32_t QUOR2GMA_OpacityLevel(std::int32_t mask, bool invisible) {
  if ((mask & kQUOR2GMA_Transparent) == 0) return 2;
  return invisible ? 0 : 1;
}
// The same scale as for opacity, driven by the shape flag instead.
std::int32_t QUOR2GMA_ShapeLevel(std::int32_t mask, bool shapeInvisible) {
  if ((mask & kQUOR2GMA_ShapeTransparent) == 0) return 2;
  return shapeInvisible ? 0 : 1;
}
std::int32_t QUOR2GMA_OpacityValueLevel(double opacity) {
  if (opacity == 0) return 0;
  return opacity == 1 ? 2 : 1;
}

namespace {

// Callers take null to mean that there is no solid paint, whether the reference, its paint or the
// solid itself is missing.
PAINT* SolidOf(const PAINTREF* ref) {
  return ref != nullptr && ref->paint != nullptr ? PAI_handle_solid(ref->paint) : nullptr;
}

// The attribute paints with a definition (its definition slot holds one).
bool HasDefinition(ATTR* a) {
  // The slot can be absent or present but empty, and both mean no definition.
  void* const* slot = static_cast<void* const*>(ATTR_get_definition_ref(a));
  return slot != nullptr && *slot != nullptr;
}

const VIG* GeometryOf(const ALFVIG* v) { return v != nullptr ? v->vignette : nullptr; }
// Missing geometry counts as excluded, so callers may pass the result of GeometryOf without a null
// check.
bool ExcludedVignetteType(const VIG* v) { return v == nullptr || v->VigGeoType == 7 || v->VigGeoType == 9; }

}  // namespace

bool QUOR2GMA_SolidSimilar(const PAINTREF* a, const PAINTREF* b, double tolerance) {
  return SOLID_similar(SolidOf(a), SolidOf(b), tolerance) != 0;
}

bool QUOR2GMA_TElementAttributeBase::IsEqual(const QUOR2GMA_TElementAttributeBase& other) const {
  if (this == &other) return true;
  // The exact types must match before IsSameAs runs, so a wrapper never equals the bare attribute
  // it wraps.
  return typeid(*this) == typeid(other) && IsSameAs(other);
}

// ---------------------------------------------------------------- element attribute

namespace {

// The records of a component's children (and, for elements and attributed groups, of their soft
// masks) into a list; plain groups are looked through.
void AddRecords(const GeoMapper::TFill::TComponent& node, SGL* into, std::int32_t& index);

// Makes one record for an element or a group and, through AddRecords, the records below it. The
// index is shared by the whole walk and only elements use up a number: a group of two elements
// followed by a third element gives 0 and 1 inside the group and 2 after it.
BLENDCOMP_ITEM* RecordOf(const GeoMapper::TFill::TComponent& c, std::int32_t& index) {
  BLENDCOMP_ITEM* record = nullptr;
  if (c.Kind() == GeoMapper::Input::kElementKind) {
    const auto* e = static_cast<const GeoMapper::Input::TElement*>(c.object);
    // An element whose attribute is missing or of a foreign type still gets a blank record, so the
    // numbering stays in step with the elements.
    const auto* a = dynamic_cast<const QUOR2GMA_TElementAttributeBase*>(e->Attribute());
    const std::int32_t mode = index++;
    record = a != nullptr ? a->NewResultRecord(mode, nullptr)
                          : PMREC_new(nullptr, nullptr, nullptr, nullptr, 0, 0, mode, nullptr, nullptr, 0);
  } else {
    const auto* g = c.object != nullptr ? static_cast<const GeoMapper::Input::TGroup*>(c.object) : nullptr;
    const auto* a = g != nullptr ? dynamic_cast<const QUOR2GMA_TGroupAttribute*>(g->Attribute()) : nullptr;
    record = a != nullptr ? a->NewResultRecord(nullptr)
                          : PMREC_new(nullptr, nullptr, nullptr, nullptr, 1, 0, 0, nullptr, nullptr, 0);
    // If the group's attribute handed over an opacity list, items already holds that copy and the
    // children are added after it.
    if (record->items == nullptr) record->items = SGL_new_ptrlist();
    AddRecords(c, record->items, index);
  }
  // Masks come after the children, so their elements take the numbers that follow. Each mask
  // becomes one record in items2 with its own elements below it.
  if (!c.masks.empty()) {
    record->items2 = SGL_new_ptrlist();
    for (const auto& m : c.masks) {
      BLENDCOMP_ITEM* mask = PMREC_new(nullptr, nullptr, nullptr, nullptr, 1, 0, 0, nullptr, nullptr, 0);
      AddRecords(*m, mask->items, index);
      SGL_add_ptr(record->items2, mask);
    }
  }
  // Only an element can get here without items, since the group branch has made a list by now. It
  // receives an empty list and full level; one that carries an opacity list keeps the level set
  // with it.
  if (record->items == nullptr) {
    record->items = SGL_new_ptrlist();
    record->level = 1.0;
  }
  return record;
}

void AddRecords(const GeoMapper::TFill::TComponent& node, SGL* into, std::int32_t& index) {
  for (const auto& child : node.children) {
    const GeoMapper::TFill::TComponent& c = *child;
    if (c.Kind() == GeoMapper::Input::kGroupKind) {
      const auto* g = static_cast<const GeoMapper::Input::TGroup*>(c.object);
      // A plain group adds no level: its children go into the same list in their place. A root
      // holding E1, a plain group of E2 and E3, and E4 yields four records side by side, numbered
      // 0 to 3.
      if (g == nullptr || g->Attribute() == nullptr || g->Attribute()->IsPlain()) {
        AddRecords(c, into, index);
        continue;
      }
    }
    if (c.Kind() != GeoMapper::Input::kElementKind && c.Kind() != GeoMapper::Input::kGroupKind) continue;
    SGL_add_ptr(into, RecordOf(c, index));
  }
}

// Has the form the list deletion expects: it is given the address of the stored pointer, frees the
// record and clears the slot.
void FreeRecord(void** held) {
  auto* r = static_cast<BLENDCOMP_ITEM*>(*held);
  BLENDCOMP_item_free(&r);
  *held = nullptr;
}

// A deep copy of an opacity list, record by record.
SGL* CopyRecords(const SGL* list) {
  SGL* copy = SGL_new_ptrlist();
  SGL_iterator it;
  // The iterator wants a list that is not const; the walk here only reads it.
  SGL_iter_first(&it, const_cast<SGL*>(list));
  void* p = nullptr;
  try {
    while (SGL_next_ptr(&it, &p)) SGL_add_ptr(copy, BLENDCOMP_item_copy(static_cast<const BLENDCOMP_ITEM*>(p)));
  } catch (...) {
    // If one copy fails, the records copied so far are freed with the new list before the
    // exception goes on.
    SGL_delete_ptrlist_with(&copy, &FreeRecord);
    throw;
  }
  return copy;
}

// The record takes a copy of the opacity list (replacing any sub-list it has) and the opacity.
void HandOverList(BLENDCOMP_ITEM* record, const SGL* list, double opacity) {
  // Without a list the record keeps its items and level as they were made.
  if (list == nullptr) return;
  SGL* copy = nullptr;
  try {
    copy = CopyRecords(list);
  } catch (...) {
    // The callers hold the new record by a plain pointer and would lose it when the exception
    // passes through them, so it is freed here.
    BLENDCOMP_item_free(&record);
    throw;
  }
  // The old sub-list goes only after the copy has succeeded.
  if (record->items != nullptr) SGL_delete_ptrlist_with(&record->items, &FreeRecord);
  record->items = copy;
  record->level = opacity;
}

}  // namespace

// Null means that no fill was given. A fill without components gives an empty list that is not
// null, and the attributes test only for null, so such an element attribute still counts as
// transparent and varying.
SGL* QUOR2GMA_OpacityList(const GeoMapper::TFill* fill) {
  if (fill == nullptr) return nullptr;
  SGL* list = SGL_new_ptrlist();
  std::int32_t index = 0;
  try {
    AddRecords(fill->Root(), list, index);
  } catch (...) {
    QUOR2GMA_FreeOpacityList(&list);
    throw;
  }
  return list;
}

void QUOR2GMA_FreeOpacityList(SGL** list) {
  if (list == nullptr || *list == nullptr) return;
  SGL_delete_ptrlist_with(list, &FreeRecord);
}

QUOR2GMA_TElementAttribute::QUOR2GMA_TElementAttribute(ATTR* attribute, bool copy, OBJ* owner,
                                                       const GeoMapper::TFill* fill)
    : fAttribute(attribute) {
  fOpacityList = QUOR2GMA_OpacityList(fill);
  // Without a copy the kernel attribute stays borrowed and must outlive this object; with one,
  // fOwned tells the destructor to delete it.
  if (copy && attribute != nullptr) {
    fAttribute = ATTR_copy(attribute);
    // The copy needs the owner because IsPlacedImage and GetVignetteInfo look it up through the
    // attribute.
    fAttribute->owner = owner;
    fOwned = 1;
  }
}

QUOR2GMA_TElementAttribute::~QUOR2GMA_TElementAttribute() {
  QUOR2GMA_FreeOpacityList(&fOpacityList);
  if (fOwned != 0 && fAttribute != nullptr) {
    // The owner was only lent to the copy, so it is taken off before the attribute is deleted.
    fAttribute->owner = nullptr;
    ATTR_delete(&fAttribute);
  }
}

const PAINTREF* QUOR2GMA_TElementAttribute::PaintReference() const {
  return fAttribute != nullptr ? ATTR_get_paint_ref(fAttribute) : nullptr;
}

// Sets at most one of the two transparency flags, depending on whether alpha means shape, and adds
// the blend flag independently. A transparent paint with alpha as shape and overprint gives
// ShapeTransparent together with BlendOrOverprint. The opacity list plays no part here.
std::int32_t QUOR2GMA_TElementAttribute::GetTransparencyMask() const {
  const PAINTREF* ref = PaintReference();
  if (ref == nullptr) return 0;
  std::int32_t mask = 0;
  if (ATTR_is_transparent(fAttribute))
    mask = (ref->flags & PAINTREF_ALPHA_IS_SHAPE) != 0 ? kQUOR2GMA_ShapeTransparent : kQUOR2GMA_Transparent;
  if (ATTR_has_blend_or_overprint(fAttribute)) mask |= kQUOR2GMA_BlendOrOverprint;
  return mask;
}

bool QUOR2GMA_TElementAttribute::IsZeroOpacity() const {
  const PAINTREF* ref = PaintReference();
  return ref != nullptr && ref->opacity == 0.0f;
}
// Zero opacity makes a paint either invisible or shape invisible, never both: the alpha-is-shape
// flag picks which of this and IsShapeInvisible can be true.
bool QUOR2GMA_TElementAttribute::IsInvisible() const {
  const PAINTREF* ref = PaintReference();
  return ref != nullptr && (ref->flags & PAINTREF_ALPHA_IS_SHAPE) == 0 && IsZeroOpacity();
}
bool QUOR2GMA_TElementAttribute::IsShapeInvisible() const {
  const PAINTREF* ref = PaintReference();
  return ref != nullptr && (ref->flags & PAINTREF_ALPHA_IS_SHAPE) != 0 && IsZeroOpacity();
}
bool QUOR2GMA_TElementAttribute::IsTransparent() const {
  if (fAttribute == nullptr) return false;
  if (fOpacityList != nullptr) return true;
  return ATTR_is_transparent_ex(fAttribute, 0) != 0;
}

bool QUOR2GMA_TElementAttribute::IsPlacedImage() const {
  // A placed image whose definition holds no continuous-tone image data (line art, copydot).
  OBJ* owner = fAttribute != nullptr ? ATTR_get_owner(fAttribute) : nullptr;
  return owner != nullptr && OBJ_is_ctobj(owner) && OBJ_is_image_data(owner) == 0;
}

BLENDCOMP_ITEM* QUOR2GMA_TElementAttributeBase::NewResultRecord(std::int32_t mode, void* data) const {
  return PMREC_new(KernelAttribute(), nullptr, nullptr, nullptr, 0, 0, mode, data, nullptr, 0);
}

BLENDCOMP_ITEM* QUOR2GMA_TElementAttribute::NewResultRecord(std::int32_t mode, void* data) const {
  BLENDCOMP_ITEM* record = PMREC_new(fAttribute, nullptr, nullptr, nullptr, 0, 0, mode, data, nullptr, 0);
  // The record gets its own copy of the list, so freeing the record leaves this attribute's list
  // alone.
  HandOverList(record, fOpacityList, fOpacity);
  return record;
}

std::int32_t QUOR2GMA_TElementAttribute::GetPaintCompositingLevel() const {
  return fAttribute != nullptr ? PAINTREF_compositing_level(PaintReference()) : 0;
}
bool QUOR2GMA_TElementAttribute::IsVarying() const {
  if (fOpacityList != nullptr) return true;
  return fAttribute != nullptr && ATTR_is_varying(fAttribute, 0) != 0;
}
std::int32_t QUOR2GMA_TElementAttribute::CountVariations() const {
  return fAttribute != nullptr ? ATTR_count_variations(fAttribute, fOpacityList != nullptr ? 1 : 0) : 0;
}
bool QUOR2GMA_TElementAttribute::HasVaryingPaint() const {
  // A placed image counts as varying whatever its paint reference says.
  return IsPlacedImage() || PAINTREF_has_varying_paint(PaintReference()) != 0;
}
bool QUOR2GMA_TElementAttribute::HasVaryingVignette() const {
  return PAINTREF_has_varying_vignette(PaintReference()) != 0;
}
bool QUOR2GMA_TElementAttribute::IsUniform() const {
  // One positive answer is enough to refuse, so neither a placed image nor an attribute with an
  // opacity list is ever uniform.
  return !(CountVariations() > 0 || HasVaryingVignette() || IsVarying() || HasVaryingPaint());
}

bool QUOR2GMA_TElementAttribute::GetVignetteInfo(VIG** vignette, VIG** second, std::int32_t* kind) const {
  // Starts at 0 so that kind receives a defined value even if the lookup does not set one.
  int k = 0;
  OBJ* owner = fAttribute != nullptr ? ATTR_get_owner(fAttribute) : nullptr;
  const int found =
      PAINTREF_get_vignette_info(PaintReference(), owner, vignette, second, &k, 0, fOpacityList != nullptr);
  if (kind != nullptr) *kind = k;
  return found != 0;
}

// Compares opacity and alpha vignette and rules out placed images and paints with a definition.
// The paints themselves and the blend and overprint flags are left to the callers.
bool QUOR2GMA_TElementAttribute::SameUpToPaints(const QUOR2GMA_TElementAttribute& o) const {
  if (fAttribute == nullptr || o.fAttribute == nullptr || IsPlacedImage() || o.IsPlacedImage()) return false;
  const PAINTREF* a = PaintReference();
  const PAINTREF* b = o.PaintReference();
  if (a == nullptr || b == nullptr) return false;
  // Paints with a definition are expanded or walked on their own: never shared.
  if (HasDefinition(fAttribute) || HasDefinition(o.fAttribute)) return false;
  if (a->opacity != b->opacity) return false;
  const ALFVIG* va = static_cast<const ALFVIG*>(a->alpha_vignette);
  const ALFVIG* vb = static_cast<const ALFVIG*>(b->alpha_vignette);
  // Either both paints have an alpha vignette or neither has.
  if ((va == nullptr) != (vb == nullptr)) return false;
  if (va != nullptr) {
    if (ExcludedVignetteType(GeometryOf(va)) || ExcludedVignetteType(GeometryOf(vb)) || !ALFVIG_equal(va, vb))
      return false;
  }
  return true;
}

bool QUOR2GMA_TElementAttribute::IsSameAs(const QUOR2GMA_TElementAttributeBase& other) const {
  const auto* o = dynamic_cast<const QUOR2GMA_TElementAttribute*>(&other);
  if (o == nullptr) return false;
  // Lists are compared by address, and the constructor builds a new one from each fill, so two
  // attributes built from fills differ even when their lists hold equal records. This comes before
  // the shortcut for a shared kernel attribute, which alone would ignore the lists.
  if ((fOpacityList != nullptr) != (o->fOpacityList != nullptr) ||
      (fOpacityList != nullptr && fOpacityList != o->fOpacityList))
    return false;
  if (fAttribute != nullptr && fAttribute == o->fAttribute) return true;
  const PAINTREF* a = PaintReference();
  const PAINTREF* b = o->PaintReference();
  if (a == nullptr || b == nullptr || a->paint == nullptr || b->paint == nullptr) return false;
  if (!PAINT_equal(a->paint->paint, b->paint->paint)) return false;
  if ((a->flags & PAINTREF_BLEND_MASK) != (b->flags & PAINTREF_BLEND_MASK)) return false;
  if ((a->flags & PAINTREF_OVERPRINT) != (b->flags & PAINTREF_OVERPRINT)) return false;
  if (!SameUpToPaints(*o)) return false;
  const bool sa = SolidOf(a) != nullptr, sb = SolidOf(b) != nullptr;
  // Two solids need no further test, because PAINT_equal has already accepted them.
  if (sa && sb) return true;
  if (sa != sb) return false;
  const VIG* ga = static_cast<const VIG*>(a->vignette);
  const VIG* gb = static_cast<const VIG*>(b->vignette);
  // Paints that are both not solid match only through equal vignettes of a type that is not
  // excluded; with no vignette they are never the same here.
  return ga != nullptr && gb != nullptr && !ExcludedVignetteType(ga) && !ExcludedVignetteType(gb) && VIG_equal(ga, gb);
}

// Looser than IsSameAs: solids may differ within the tolerance, and the opacity lists and the
// blend and overprint flags are not compared.
bool QUOR2GMA_TElementAttribute::IsSimilar(const QUOR2GMA_TElementAttribute& o, double tolerance) const {
  if (fAttribute != nullptr && fAttribute == o.fAttribute) return true;
  if (!SameUpToPaints(o)) return false;
  return QUOR2GMA_SolidSimilar(PaintReference(), o.PaintReference(), tolerance);
}

bool QUOR2GMA_TElementAttribute::IsEquivalent(const GeoMapper::TElementAttribute& other) const {
  const auto* o = dynamic_cast<const QUOR2GMA_TElementAttribute*>(&other);
  if (o == nullptr || fAttribute == nullptr || o->fAttribute == nullptr) return false;
  if (IsPlacedImage() || o->IsPlacedImage()) return false;
  if (HasDefinition(fAttribute) || HasDefinition(o->fAttribute)) return false;
  const PAINTREF* a = PaintReference();
  const PAINTREF* b = o->PaintReference();
  if (a == nullptr || b == nullptr || ATTR_is_transparent(fAttribute) || ATTR_is_transparent(o->fAttribute))
    return false;
  const std::uint32_t blend = a->flags & PAINTREF_BLEND_MASK;
  // Both sides must agree on blend value and overprint, so the tests below need to read only the
  // flags of a.
  if (blend != (b->flags & PAINTREF_BLEND_MASK) || (a->flags & PAINTREF_OVERPRINT) != (b->flags & PAINTREF_OVERPRINT))
    return false;
  PAINT* pa = SolidOf(a);
  PAINT* pb = SolidOf(b);
  if (pa == nullptr || pb == nullptr) return false;
  // Just two combinations can succeed. Blend value 0 with overprint asks for the same inks, and
  // blend value 1 without overprint asks for solids within 0.0001. Blend value 0 without
  // overprint, for one, falls through to false.
  if (blend == 0 && (a->flags & PAINTREF_OVERPRINT) != 0) return SOLID_same_inks(pa, pb) != 0;
  if (blend == 1 && (a->flags & PAINTREF_OVERPRINT) == 0) return QUOR2GMA_SolidSimilar(a, b, 0.0001);
  return false;
}

// ---------------------------------------------------------------- wrapper element attribute

std::int32_t QUOR2GMA_TWrapperElementAttribute::GetTransparencyMask() const {
  // Switching transparency off hides the whole mask, the blend and overprint flag included.
  return fTransparencyOff != 0 ? 0 : fElement->GetTransparencyMask();
}

bool QUOR2GMA_TWrapperElementAttribute::IsEquivalent(const GeoMapper::TElementAttribute& other) const {
  const auto* o = dynamic_cast<const QUOR2GMA_TWrapperElementAttribute*>(&other);
  return o != nullptr && fElement->IsEquivalent(*o->fElement);
}

bool QUOR2GMA_TWrapperElementAttribute::IsSameAs(const QUOR2GMA_TElementAttributeBase& other) const {
  const auto* o = dynamic_cast<const QUOR2GMA_TWrapperElementAttribute*>(&other);
  if (o == nullptr) return false;
  // Unless wrapped elements are to be compared, a wrapper is the same only as itself.
  if (fCompareWrapped == 0) return this == o;
  const auto* a = dynamic_cast<const QUOR2GMA_TElementAttribute*>(fElement);
  const auto* b = dynamic_cast<const QUOR2GMA_TElementAttribute*>(o->fElement);
  // Close solids are accepted first, within 0.04. Whatever fails that, such as equal vignettes or
  // wrapped elements of another type, still gets the exact comparison below.
  if (a != nullptr && b != nullptr && a->IsSimilar(*b, 0.04)) return true;
  return fElement->IsEqual(*o->fElement);
}

// ---------------------------------------------------------------- group attribute

QUOR2GMA_TGroupAttribute::QUOR2GMA_TGroupAttribute(const PAINTREF* paint, const double* matrix, OBJ* object, bool copy,
                                                   const GeoMapper::TFill* fill) {
  fOpacityList = QUOR2GMA_OpacityList(fill);
  // A copying attribute owns its paint and matrix and does not store the object. A borrowing one
  // keeps all three pointers, which must stay valid as long as it is used.
  if (copy) {
    fOwned = 1;
    if (paint != nullptr) fPaint = PAINTREF_copy(paint);
    if (matrix != nullptr) {
      fMatrix = new double[6];
      std::memcpy(fMatrix, matrix, 6 * sizeof(double));
    }
  } else {
    // The const is cast away because the same fields also hold owned copies; the destructor
    // touches them only when fOwned is set.
    fPaint = const_cast<PAINTREF*>(paint);
    fMatrix = const_cast<double*>(matrix);
    fObject = object;
  }
}

QUOR2GMA_TGroupAttribute::~QUOR2GMA_TGroupAttribute() {
  QUOR2GMA_FreeOpacityList(&fOpacityList);
  if (fOwned != 0) {
    if (fPaint != nullptr) PAINTREF_delete(&fPaint);
    delete[] fMatrix;
  }
}

int QUOR2GMA_TGroupAttribute::GetLocalFlag() const {
  return fPaint != nullptr && (fPaint->flags & PAINTREF_ISOLATED) != 0 ? 1 : 0;
}
int QUOR2GMA_TGroupAttribute::GetInheritedFlag() const {
  return fPaint != nullptr && (fPaint->flags & PAINTREF_KNOCKOUT) != 0 ? 1 : 0;
}
bool QUOR2GMA_TGroupAttribute::IsZeroOpacity() const { return fPaint != nullptr && fPaint->opacity == 0.0f; }
bool QUOR2GMA_TGroupAttribute::IsShapeInvisible() const {
  return fPaint != nullptr && (fPaint->flags & PAINTREF_ALPHA_IS_SHAPE) != 0 && IsZeroOpacity();
}
bool QUOR2GMA_TGroupAttribute::IsInvisible() const {
  return fPaint != nullptr && (fPaint->flags & PAINTREF_ALPHA_IS_SHAPE) == 0 && IsZeroOpacity();
}
bool QUOR2GMA_TGroupAttribute::IsTransparent() const {
  if (fPaint != nullptr && fOpacityList != nullptr) return true;
  return fPaint != nullptr && PAINTREF_is_transparent(fPaint, 0) != 0;
}
bool QUOR2GMA_TGroupAttribute::IsShapeUniform() const {
  // A paint whose alpha does not mean shape leaves the shape uniform even if its opacity varies.
  return fPaint == nullptr || (fPaint->flags & PAINTREF_ALPHA_IS_SHAPE) == 0 || IsUniform();
}
bool QUOR2GMA_TGroupAttribute::IsUniform() const { return !IsVarying() && CountVariations() < 1; }
std::int32_t QUOR2GMA_TGroupAttribute::GetPaintCompositingLevel() const {
  return fPaint != nullptr ? PAINTREF_compositing_level(fPaint) : 0;
}
bool QUOR2GMA_TGroupAttribute::IsVarying() const {
  if (fPaint == nullptr) return false;
  // For a group with a paint, the opacity list alone is enough to count as varying.
  return fOpacityList != nullptr || PAINTREF_is_varying(fPaint, 0) != 0;
}
std::int32_t QUOR2GMA_TGroupAttribute::CountVariations() const {
  return PAINTREF_count_variations(fPaint, fOpacityList != nullptr ? 1 : 0);
}
bool QUOR2GMA_TGroupAttribute::GetVignetteInfo(VIG** vignette, VIG** second, std::int32_t* kind) const {
  int k = 0;
  const int found = PAINTREF_get_vignette_info(fPaint, fObject, vignette, second, &k, 1, fOpacityList != nullptr);
  if (kind != nullptr) *kind = k;
  return found != 0;
}

BLENDCOMP_ITEM* QUOR2GMA_TGroupAttribute::NewResultRecord(void* data) const {
  // The cast below views the array of six doubles as a matrix, so the build must stop if that type
  // ever changes size.
  static_assert(sizeof(LWQ_TMatrix) == 6 * sizeof(double), "a matrix is six doubles");
  BLENDCOMP_ITEM* record =
      PMREC_new(nullptr, fPaint, reinterpret_cast<const LWQ_TMatrix*>(fMatrix), fObject, 1, 0, 0, data, nullptr, 0);
  HandOverList(record, fOpacityList, fOpacity);
  return record;
}

std::int32_t QUOR2GMA_TGroupAttribute::GetTransparencyMask() const {
  if (fPaint == nullptr) return 0;
  std::int32_t mask = 0;
  if (PAINTREF_is_transparent(fPaint, 0))
    mask = (fPaint->flags & PAINTREF_ALPHA_IS_SHAPE) != 0 ? kQUOR2GMA_ShapeTransparent : kQUOR2GMA_Transparent;
  // Any blend value other than 0 sets the flag, and so does overprint alone.
  if ((fPaint->flags & (PAINTREF_BLEND_MASK | PAINTREF_OVERPRINT)) != 0) mask |= kQUOR2GMA_BlendOrOverprint;
  return mask;
}

// ---------------------------------------------------------------- soft-mask attribute

std::int32_t QUOR2GMA_SoftMaskLevel(const ALFVIG* v) {
  // A vignette placed at a position of its own covers the object with its end opacity at
  // position 1 and with opacities in between elsewhere; otherwise its start opacity decides.
  const VIG* g = v != nullptr ? v->vignette : nullptr;
  // Position 1 with end opacity 0 gives level 0, and position 0.5 gives 1 whatever the opacities
  // are. With no position, or position 0, a start opacity of 1 gives 2.
  if (g != nullptr && VIG_has_position(g) != 0 && VIG_get_position(g) != 0.0)
    return VIG_get_position(g) == 1.0 ? QUOR2GMA_OpacityValueLevel(ALFVIG_end_opacity(v)) : 1;
  return QUOR2GMA_OpacityValueLevel(ALFVIG_start_opacity(v));
}

QUOR2GMA_TSoftMaskAttribute::QUOR2GMA_TSoftMaskAttribute(const PAINTREF* paint) {
  const ALFVIG* v = paint != nullptr ? static_cast<const ALFVIG*>(paint->alpha_vignette) : nullptr;
  // Without an alpha vignette the levels and both affects flags keep their initial values.
  if (v == nullptr) return;
  const std::int32_t c = QUOR2GMA_SoftMaskLevel(v);
  // One vignette acts on shape or on opacity, never on both, so just one level and its flag are
  // set.
  if ((paint->flags & PAINTREF_ALPHA_IS_SHAPE) != 0) {
    fShapeLevel = c;
    fAffectsShape = 1;
  } else {
    fOpacityLevel = c;
    fAffectsOpacity = 1;
  }
}
