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
// Both paints solid with the same inks, every value within the tolerance (values of at most
// 0.0001 must be at most 0.0001 in the other), in both directions.
bool QUOR2GMA_SolidSimilar(const PAINTREF* a, const PAINTREF* b, double tolerance);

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

 protected:
  std::uint8_t fReserved = 0;
};

class QUOR2GMA_TElementAttribute : public QUOR2GMA_TElementAttributeBase {
 public:
  // With copy the attribute is copied, the copy's owner set to `owner`, and owned.
  QUOR2GMA_TElementAttribute(ATTR* attribute, bool copy, OBJ* owner = nullptr);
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
  bool IsTransparent() const;
  ATTR* KernelAttribute() const override { return fAttribute; }
  bool IsPlacedImage() const override;
  const PAINTREF* PaintReference() const;

 private:
  bool SameUpToPaints(const QUOR2GMA_TElementAttribute& other) const;
  ATTR* fAttribute;
  std::int32_t fOwned = 0;
  void* fOpacityList = nullptr;  // records of a vignette walk's fill (not made yet)
  double fOpacity = -1.0;
};

class QUOR2GMA_TGroupAttribute : public GeoMapper::TGroupAttribute {
 public:
  // With copy the paint reference and the matrix are copied and owned, and the object is not
  // kept; otherwise both are borrowed and the object is kept.
  QUOR2GMA_TGroupAttribute(const PAINTREF* paint, const double* matrix, OBJ* object, bool copy);
  ~QUOR2GMA_TGroupAttribute() override;
  QUOR2GMA_TGroupAttribute(const QUOR2GMA_TGroupAttribute&) = delete;
  QUOR2GMA_TGroupAttribute& operator=(const QUOR2GMA_TGroupAttribute&) = delete;

  bool IsPlain() const override { return fPaint == nullptr; }
  int GetLocalFlag() const override;
  int GetInheritedFlag() const override;
  int GetCompositingLevel() const override { return QUOR2GMA_CompositingLevel(GetTransparencyMask()); }
  int GetOpacityLevel() const override { return QUOR2GMA_OpacityLevel(GetTransparencyMask(), IsInvisible()); }
  int GetShapeLevel() const override { return QUOR2GMA_ShapeLevel(GetTransparencyMask(), IsShapeInvisible()); }
  virtual bool IsShapeInvisible() const;
  virtual bool IsInvisible() const;
  virtual bool IsZeroOpacity() const;
  virtual bool IsTransparent() const;
  virtual std::int32_t GetTransparencyMask() const;
  const PAINTREF* Paint() const { return fPaint; }
  OBJ* Object() const { return fObject; }

 private:
  PAINTREF* fPaint = nullptr;
  double* fMatrix = nullptr;
  std::int32_t fOwned = 0;
  OBJ* fObject = nullptr;
};

class QUOR2GMA_TSoftMaskAttribute : public GeoMapper::TSoftMaskAttribute {
 public:
  explicit QUOR2GMA_TSoftMaskAttribute(const PAINTREF* paint);
  int GetShapeLevel() const override { return fShapeLevel; }
  int GetOpacityLevel() const override { return fOpacityLevel; }
  int AffectsShape() const override { return fAffectsShape; }
  int AffectsOpacity() const override { return fAffectsOpacity; }

 private:
  std::int32_t fShapeLevel = 2;
  std::int32_t fOpacityLevel = 2;
  std::uint8_t fAffectsShape = 0;
  std::uint8_t fAffectsOpacity = 0;
};
