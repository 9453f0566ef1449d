// The shading model: a PDF smooth shading (types 1 to 7) held in memory with its number of colour
// components, optional background and bounding box, anti-alias flag, colour functions and the
// geometry of its type; no colour space (components are numbered 1 to n, ZRMColorInfo says what
// they stand for). Shadings are shared by a plain reference count: the holder whose Release
// returns true destroys the shading. Misuse and bad parameters throw std::logic_error with a
// message that begins with the class and operation. This header holds the base and the
// function-based, axial and radial shadings; the mesh shadings are in zrm_meshshading.h.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "odl/zrm_function.h"

class ZRMFuncBasedShading;
class ZRMAxialShading;
class ZRMRadialShading;
class ZRMFreeFormGouraudTriangleMeshShading;
class ZRMLatticeFormGouraudTriangleMeshShading;
class ZRMCoonsPatchMeshShading;
class ZRMTensorProductPatchMeshShading;

// The visitor protocol of shadings: one Visit per class, from type 7 down to type 1; the base
// Visits do nothing.
class ZRMShadingVisitor {
 public:
  virtual ~ZRMShadingVisitor() = default;
  virtual void Visit(ZRMTensorProductPatchMeshShading&) {}
  virtual void Visit(ZRMCoonsPatchMeshShading&) {}
  virtual void Visit(ZRMLatticeFormGouraudTriangleMeshShading&) {}
  virtual void Visit(ZRMFreeFormGouraudTriangleMeshShading&) {}
  virtual void Visit(ZRMRadialShading&) {}
  virtual void Visit(ZRMAxialShading&) {}
  virtual void Visit(ZRMFuncBasedShading&) {}
};

class ZRMShading {
 public:
  ZRMShading& operator=(const ZRMShading&) = delete;
  virtual ZRMShading* Clone() const = 0;
  virtual ~ZRMShading();
  virtual bool IsEqual(const ZRMShading& other) const;
  virtual void Accept(ZRMShadingVisitor& visitor) = 0;
  virtual bool IsValid() const;

  void AddRef() { ++refCount_; }
  // True exactly when the count went from 1 to 0: the caller then destroys the shading.
  bool Release() { return --refCount_ == 0; }
  int32_t GetRefCount() const { return refCount_; }

  int GetShadingType() const { return type_; }
  int GetNumberOfColorComponents() const { return n_; }
  const double* GetBackground() const { return background_.empty() ? nullptr : background_.data(); }
  void SetBackground(const double* values);
  const double* GetBBox() const { return bbox_.empty() ? nullptr : bbox_.data(); }
  void SetBBox(const double* values);
  bool GetAntiAlias() const { return antiAlias_; }
  void SetAntiAlias(bool antiAlias) { antiAlias_ = antiAlias; }
  int GetNumberOfFunctions() const { return static_cast<int>(functions_.size()); }
  ZRMFunction* GetFunction(int index) const;
  // Destroys the held functions, then adopts the number given (none for a null array and 0).
  void SetFunctions(ZRMFunction* const* functions, int number);
  // The colour at the shading's parameter values (t, or x and y for function-based shadings).
  void EvalFunction(const double* input, double* output) const;
  // Fails unless the functions are one m-in, n-out function or n m-in, 1-out functions.
  void FunctionsSanityCheck(ZRMFunction* const* functions, int number, int m) const;

 protected:
  ZRMShading(int type, int n);
  ZRMShading(const ZRMShading& other);
  // The constructors' common steps: functions required (missingMessage names the constructor),
  // none null, their dimensions for m inputs, then adoption.
  void AdoptRequiredFunctions(const char* missingMessage, ZRMFunction* const* functions, int number, int m);

 private:
  int32_t refCount_ = 0;
  int32_t type_;
  int32_t n_;
  std::vector<double> background_;
  std::vector<double> bbox_;
  bool antiAlias_ = false;
  std::vector<std::unique_ptr<ZRMFunction>> functions_;
};

class ZRMFuncBasedShading : public ZRMShading {
 public:
  // Adopts the functions when construction succeeds; on failure they stay with the caller.
  ZRMFuncBasedShading(int n, ZRMFunction* const* functions, int number);
  ZRMFuncBasedShading(const ZRMFuncBasedShading& other);
  ZRMShading* Clone() const override;
  bool IsEqual(const ZRMShading& other) const override;
  void Accept(ZRMShadingVisitor& visitor) override;

  const double* GetDomain() const { return domain_; }
  void SetDomain(const double* values);
  const double* GetMatrix() const { return matrix_; }
  void SetMatrix(const double* values);

 private:
  double domain_[4] = {0, 1, 0, 1};
  double matrix_[6] = {1, 0, 0, 1, 0, 0};
};

class ZRMAxialShading : public ZRMShading {
 public:
  ZRMAxialShading(int n, const double* coords, ZRMFunction* const* functions, int number);
  ZRMAxialShading(const ZRMAxialShading& other);
  ZRMShading* Clone() const override;
  // Equal when the axes give the same colour field: same direction and length, the other start
  // on the perpendicular through this start.
  bool IsEqual(const ZRMShading& other) const override;
  void Accept(ZRMShadingVisitor& visitor) override;
  bool IsValid() const override;

  const double* GetCoords() const { return coords_; }
  double GetX0() const { return coords_[0]; }
  double GetY0() const { return coords_[1]; }
  double GetX1() const { return coords_[2]; }
  double GetY1() const { return coords_[3]; }
  void SetCoords(const double* values);
  const double* GetDomain() const { return domain_; }
  void SetDomain(const double* values);
  const bool* GetExtend() const { return extend_; }
  bool GetExtend(int index) const;
  void SetExtend(const bool* values);
  void SetExtend(bool before, bool after);

 private:
  double coords_[4];
  double domain_[2] = {0, 1};
  bool extend_[2] = {false, false};
};

class ZRMRadialShading : public ZRMShading {
 public:
  ZRMRadialShading(int n, const double* coords, ZRMFunction* const* functions, int number);
  ZRMRadialShading(const ZRMRadialShading& other);
  ZRMShading* Clone() const override;
  bool IsEqual(const ZRMShading& other) const override;
  void Accept(ZRMShadingVisitor& visitor) override;
  bool IsValid() const override;

  const double* GetCoords() const { return coords_; }
  double GetX0() const { return coords_[0]; }
  double GetY0() const { return coords_[1]; }
  double GetR0() const { return coords_[2]; }
  double GetX1() const { return coords_[3]; }
  double GetY1() const { return coords_[4]; }
  double GetR1() const { return coords_[5]; }
  void SetX0(double v) { coords_[0] = v; }
  void SetY0(double v) { coords_[1] = v; }
  void SetR0(double v) { coords_[2] = v; }
  void SetX1(double v) { coords_[3] = v; }
  void SetY1(double v) { coords_[4] = v; }
  void SetR1(double v) { coords_[5] = v; }
  const double* GetDomain() const { return domain_; }
  double GetDomain(int index) const;
  void SetDomain(const double* values);
  void SetDomain(double t0, double t1);
  const bool* GetExtend() const { return extend_; }
  bool GetExtend(int index) const;
  void SetExtend(const bool* values);
  void SetExtend(bool before, bool after);

 private:
  double coords_[6];
  double domain_[2] = {0, 1};
  bool extend_[2] = {false, false};
};

// The stream's helpers for a counted shading handle: add a reference; drop one and destroy the
// shading when none is left (a shading handed over without a reference, count 0, included).
inline ZRMShading* ZRM_ShadingAddRef(ZRMShading* shading) {
  if (shading) shading->AddRef();
  return shading;
}
inline void ZRM_ShadingRelease(ZRMShading* shading) {
  if (!shading) return;
  shading->Release();
  if (shading->GetRefCount() <= 0) delete shading;
}
