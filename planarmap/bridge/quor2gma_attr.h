// Kernel attributes for the planar map: the element, group and soft-mask attributes the kernel
// walker gives its paths, groups and soft masks. They wrap kernel attributes and paint
// references, derive the engine's three coverage levels from the kernel's transparency
// settings, decide whether two paths paint alike, and give the result builders the kernel
// attribute back.
#pragma once

#include <cstdint>

#include "input/Attributes.h"

struct ATTR;
struct PAINTREF;
struct OBJ;
struct SGL;
struct BLENDCOMP_ITEM;
struct ALFVIG;
struct VIG;

namespace GeoMapper {
class TFill;
}

// Bits of a paint's transparency mask.
enum : std::int32_t {
  kQUOR2GMA_BlendOrOverprint = 1,
  kQUOR2GMA_Transparent = 2,       // transparent, alpha is not shape
  kQUOR2GMA_ShapeTransparent = 4,  // transparent, alpha is shape
};

// The engine's levels from a transparency mask and the two invisibility answers.
std::int32_t QUOR2GMA_CompositingLevel(std::int32_t mask);
std::int32_t QUOR2GMA_OpacityLevel(std::int32_t mask, bool invisible);
std::int32_t QUOR2GMA_ShapeLevel(std::int32_t mask, bool shapeInvisible);
// The level of an opacity value: 0 for 0, 2 for 1, 1 otherwise.
std::int32_t QUOR2GMA_OpacityValueLevel(double opacity);
// The opacity level a soft mask of the alpha vignette gives: 1 for a vignette placed at a
// position other than 0 and 1, the level of its end opacity at position 1, else the level of
// its start opacity.
std::int32_t QUOR2GMA_SoftMaskLevel(const ALFVIG* vignette);
// Both paints solid with the same inks, every value within the tolerance (values of at most
// 0.0001 must be at most 0.0001 in the other), in both directions: the kernel's SOLID_similar
// of the two references' solid paints.
bool QUOR2GMA_SolidSimilar(const PAINTREF* a, const PAINTREF* b, double tolerance);
// The result records of a sub-map's fill (the kernel's planar-map records): its component tree
// depth first, an element by its kernel attribute (value: its entry's index), a group with an
// attribute by its paint reference and object with its children's records in its own list, a
// soft mask's records in a list under its node's record; a record without a list of its own gets
// an empty one and the level 1.0. Null without a fill. Freed with QUOR2GMA_FreeOpacityList.
SGL* QUOR2GMA_OpacityList(const GeoMapper::TFill* fill);
void QUOR2GMA_FreeOpacityList(SGL** list);

class QUOR2GMA_TElementAttributeBase : public GeoMapper::TElementAttribute {
 public:
  int GetCompositingLevel() const override { return QUOR2GMA_CompositingLevel(GetTransparencyMask()); }
  int GetOpacityLevel() const override { return QUOR2GMA_OpacityLevel(GetTransparencyMask(), IsInvisible()); }
  int GetShapeLevel() const override { return QUOR2GMA_ShapeLevel(GetTransparencyMask(), IsShapeInvisible()); }
  bool IsEquivalent(const GeoMapper::TElementAttribute& /*other*/) const override { return false; }
  virtual std::int32_t GetTransparencyMask() const = 0;
  // Two attributes of the same class that may share one element attribute.
  virtual bool IsSameAs(const QUOR2GMA_TElementAttributeBase& other) const = 0;
  bool IsEqual(const QUOR2GMA_TElementAttributeBase& other) const;
  virtual bool IsInvisible() const { return false; }
  virtual bool IsShapeInvisible() const { return false; }
  virtual bool IsZeroOpacity() const { return IsInvisible() || IsShapeInvisible(); }
  // The kernel attribute behind the element (null for none).
  virtual ATTR* KernelAttribute() const { return nullptr; }
  virtual bool IsPlacedImage() const { return false; }
  // A new result record for the kernel attribute (value: mode, user value: data); the caller
  // frees it (BLENDCOMP_item_free).
  virtual BLENDCOMP_ITEM* NewResultRecord(std::int32_t mode, void* data) const;

 protected:
  std::uint8_t fReserved = 0;
};

class QUOR2GMA_TElementAttribute : public QUOR2GMA_TElementAttributeBase {
 public:
  // With copy the attribute is copied, the copy's owner set to `owner`, and owned.
  QUOR2GMA_TElementAttribute(ATTR* attribute, bool copy, OBJ* owner = nullptr, const GeoMapper::TFill* fill = nullptr);
  ~QUOR2GMA_TElementAttribute() override;
  QUOR2GMA_TElementAttribute(const QUOR2GMA_TElementAttribute&) = delete;
  QUOR2GMA_TElementAttribute& operator=(const QUOR2GMA_TElementAttribute&) = delete;

  bool IsEquivalent(const GeoMapper::TElementAttribute& other) const override;
  std::int32_t GetTransparencyMask() const override;
  bool IsSameAs(const QUOR2GMA_TElementAttributeBase& other) const override;
  // As IsSameAs with solid paints compared by QUOR2GMA_SolidSimilar, blend modes and
  // overprint flags not compared.
  bool IsSimilar(const QUOR2GMA_TElementAttribute& other, double tolerance) const;
  bool IsInvisible() const override;
  bool IsShapeInvisible() const override;
  bool IsZeroOpacity() const override;
  // With an opacity list the record holds a copy of it and the opacity.
  BLENDCOMP_ITEM* NewResultRecord(std::int32_t mode, void* data) const override;
  bool IsTransparent() const;
  // The kernel's compositing level of the paint reference (0 without an attribute).
  std::int32_t GetPaintCompositingLevel() const;
  bool IsVarying() const;
  std::int32_t CountVariations() const;
  bool HasVaryingPaint() const;
  bool HasVaryingVignette() const;
  bool IsUniform() const;
  // The kernel's vignette description of the paint for the attribute's owner
  // (PAINTREF_get_vignette_info in element form; an opacity list stands in for the alpha
  // vignette). The caller deletes the copies.
  bool GetVignetteInfo(VIG** vignette, VIG** second, std::int32_t* kind) const;
  ATTR* KernelAttribute() const override { return fAttribute; }
  bool IsPlacedImage() const override;
  const PAINTREF* PaintReference() const;

 private:
  bool SameUpToPaints(const QUOR2GMA_TElementAttribute& other) const;
  ATTR* fAttribute;
  std::int32_t fOwned = 0;
  SGL* fOpacityList = nullptr;  // records of a vignette walk's fill
  double fOpacity = -1.0;

 public:
  const SGL* OpacityList() const { return fOpacityList; }
};

// ---------------------------------------------------------------- wrappers
// While a sub-tree is flattened into a map of its own, the sub-walker's attributes are wrappers
// of the attributes the flattening walker made for the same paints: the sub-map merges regions
// by the wrappers, and the regions brought back get the attributes the wrappers stand for.
class QUOR2GMA_TWrapperAttributeBase : public virtual GeoMapper::TAttributeBase {
 public:
  explicit QUOR2GMA_TWrapperAttributeBase(const GeoMapper::TAttributeBase* wrapped) : fWrapped(wrapped) {}
  const GeoMapper::TAttributeBase* Wrapped() const { return fWrapped; }
  // The attribute this wrapper stands for in the flattening walker (set on first use) and the
  // uses counted so far.
  const GeoMapper::TAttributeBase* StandsFor() const { return fStandsFor; }
  void SetStandsFor(const GeoMapper::TAttributeBase* attribute) { fStandsFor = attribute; }
  std::int32_t UseCount() const { return fUseCount; }
  void Use() { ++fUseCount; }

 private:
  const GeoMapper::TAttributeBase* fWrapped;
  const GeoMapper::TAttributeBase* fStandsFor = nullptr;
  std::int32_t fUseCount = 0;
};

class QUOR2GMA_TWrapperElementAttribute : public QUOR2GMA_TElementAttributeBase, public QUOR2GMA_TWrapperAttributeBase {
 public:
  // transparencyOff: the transparency mask is 0; compareWrapped: wrappers of similar paints
  // (solid inks within 0.04) are the same.
  QUOR2GMA_TWrapperElementAttribute(const QUOR2GMA_TElementAttributeBase* wrapped, std::uint8_t transparencyOff,
                                    std::uint8_t compareWrapped)
      : QUOR2GMA_TWrapperAttributeBase(wrapped),
        fElement(wrapped),
        fTransparencyOff(transparencyOff),
        fCompareWrapped(compareWrapped) {}
  const QUOR2GMA_TElementAttributeBase* WrappedElement() const { return fElement; }
  std::int32_t GetTransparencyMask() const override;
  bool IsEquivalent(const GeoMapper::TElementAttribute& other) const override;
  bool IsSameAs(const QUOR2GMA_TElementAttributeBase& other) const override;
  bool IsInvisible() const override { return false; }
  bool IsShapeInvisible() const override { return fElement->IsShapeInvisible(); }
  bool IsZeroOpacity() const override { return fElement->IsZeroOpacity(); }
  ATTR* KernelAttribute() const override { return fElement->KernelAttribute(); }
  BLENDCOMP_ITEM* NewResultRecord(std::int32_t mode, void* data) const override {
    return fElement->NewResultRecord(mode, data);
  }

 private:
  const QUOR2GMA_TElementAttributeBase* fElement;
  std::uint8_t fTransparencyOff;
  std::uint8_t fCompareWrapped;
};

class QUOR2GMA_TGroupAttribute : public GeoMapper::TGroupAttribute {
 public:
  // With copy the paint reference and the matrix are copied and owned, and the object is not
  // kept; otherwise both are borrowed and the object is kept.
  QUOR2GMA_TGroupAttribute(const PAINTREF* paint, const double* matrix, OBJ* object, bool copy,
                           const GeoMapper::TFill* fill = nullptr);
  ~QUOR2GMA_TGroupAttribute() override;
  QUOR2GMA_TGroupAttribute(const QUOR2GMA_TGroupAttribute&) = delete;
  QUOR2GMA_TGroupAttribute& operator=(const QUOR2GMA_TGroupAttribute&) = delete;

  bool IsPlain() const override { return fPaint == nullptr; }
  int GetLocalFlag() const override;
  int GetInheritedFlag() const override;
  int GetCompositingLevel() const override { return QUOR2GMA_CompositingLevel(GetTransparencyMask()); }
  int GetOpacityLevel() const override { return QUOR2GMA_OpacityLevel(GetTransparencyMask(), IsInvisible()); }
  int GetShapeLevel() const override { return QUOR2GMA_ShapeLevel(GetTransparencyMask(), IsShapeInvisible()); }
  // Group attributes are never shared: equal only to themselves, different from every other.
  bool IsEqual(const GeoMapper::TGroupAttribute& other) const override { return this == &other; }
  bool IsDifferent(const GeoMapper::TGroupAttribute& other) const override { return !IsEqual(other); }
  virtual bool IsShapeInvisible() const;
  virtual bool IsInvisible() const;
  virtual bool IsZeroOpacity() const;
  virtual bool IsTransparent() const;
  virtual std::int32_t GetTransparencyMask() const;
  virtual bool IsShapeUniform() const;
  virtual bool IsUniform() const;
  virtual std::int32_t GetPaintCompositingLevel() const;
  virtual bool IsVarying() const;
  virtual std::int32_t CountVariations() const;
  // The kernel's vignette description of the group's paint for the group's object, in group
  // form. The caller deletes the copies.
  virtual bool GetVignetteInfo(VIG** vignette, VIG** second, std::int32_t* kind) const;
  // A new result record for the paint reference, matrix and object (value 0, user value data,
  // an empty sub-list); with an opacity list the record holds a copy of it and the opacity.
  virtual BLENDCOMP_ITEM* NewResultRecord(void* data) const;
  virtual const PAINTREF* Paint() const { return fPaint; }
  virtual const SGL* OpacityList() const { return fOpacityList; }
  OBJ* Object() const { return fObject; }

 private:
  PAINTREF* fPaint = nullptr;
  double* fMatrix = nullptr;
  std::int32_t fOwned = 0;
  OBJ* fObject = nullptr;
  SGL* fOpacityList = nullptr;
  double fOpacity = -1.0;
};

class QUOR2GMA_TSoftMaskAttribute : public GeoMapper::TSoftMaskAttribute {
 public:
  explicit QUOR2GMA_TSoftMaskAttribute(const PAINTREF* paint);
  ~QUOR2GMA_TSoftMaskAttribute() override = default;
  int GetShapeLevel() const override { return fShapeLevel; }
  int GetOpacityLevel() const override { return fOpacityLevel; }
  int AffectsShape() const override { return fAffectsShape; }
  int AffectsOpacity() const override { return fAffectsOpacity; }
  // Soft masks are never shared: equal only to themselves, different from every other.
  bool IsEqual(const GeoMapper::TSoftMaskAttribute& other) const override { return this == &other; }
  bool IsDifferent(const GeoMapper::TSoftMaskAttribute& other) const override { return !IsEqual(other); }

 private:
  std::int32_t fShapeLevel = 2;
  std::int32_t fOpacityLevel = 2;
  std::uint8_t fAffectsShape = 0;
  std::uint8_t fAffectsOpacity = 0;
};

class QUOR2GMA_TWrapperGroupAttribute : public QUOR2GMA_TGroupAttribute, public QUOR2GMA_TWrapperAttributeBase {
 public:
  explicit QUOR2GMA_TWrapperGroupAttribute(const QUOR2GMA_TGroupAttribute* wrapped)
      : QUOR2GMA_TGroupAttribute(nullptr, nullptr, nullptr, false),
        QUOR2GMA_TWrapperAttributeBase(wrapped),
        fGroup(wrapped) {}
  const QUOR2GMA_TGroupAttribute* WrappedGroup() const { return fGroup; }
  bool IsPlain() const override { return fGroup->IsPlain(); }
  int GetLocalFlag() const override { return fGroup->GetLocalFlag(); }
  int GetInheritedFlag() const override { return fGroup->GetInheritedFlag(); }
  bool IsShapeInvisible() const override { return fGroup->IsShapeInvisible(); }
  bool IsInvisible() const override { return fGroup->IsInvisible(); }
  bool IsZeroOpacity() const override { return fGroup->IsZeroOpacity(); }
  bool IsTransparent() const override { return fGroup->IsTransparent(); }
  std::int32_t GetTransparencyMask() const override { return fGroup->GetTransparencyMask(); }
  const PAINTREF* Paint() const override { return fGroup->Paint(); }
  bool GetVignetteInfo(VIG** vignette, VIG** second, std::int32_t* kind) const override {
    return fGroup->GetVignetteInfo(vignette, second, kind);
  }
  BLENDCOMP_ITEM* NewResultRecord(void* data) const override { return fGroup->NewResultRecord(data); }
  const SGL* OpacityList() const override { return fGroup->OpacityList(); }

 private:
  const QUOR2GMA_TGroupAttribute* fGroup;
};

class QUOR2GMA_TWrapperSoftMaskAttribute : public QUOR2GMA_TSoftMaskAttribute, public QUOR2GMA_TWrapperAttributeBase {
 public:
  explicit QUOR2GMA_TWrapperSoftMaskAttribute(const QUOR2GMA_TSoftMaskAttribute* wrapped)
      : QUOR2GMA_TSoftMaskAttribute(nullptr), QUOR2GMA_TWrapperAttributeBase(wrapped), fMask(wrapped) {}
  const QUOR2GMA_TSoftMaskAttribute* WrappedMask() const { return fMask; }
  int GetShapeLevel() const override { return fMask->GetShapeLevel(); }
  int GetOpacityLevel() const override { return fMask->GetOpacityLevel(); }
  int AffectsShape() const override { return fMask->AffectsShape(); }
  int AffectsOpacity() const override { return fMask->AffectsOpacity(); }

 private:
  const QUOR2GMA_TSoftMaskAttribute* fMask;
};
