// The shading visitors: each builds a new shading of the visited one's type (the source is never
// changed): gray to CMYK (0, 0, 0, 1 - gray), colours through a colour transformer, and a slice
// of the colour components in their order. Functions go through the matching function visitor;
// packed mesh data is converted record by record, never unpacked.
#pragma once

#include <memory>
#include <vector>

#include "odl/zrm_functionvisitor.h"
#include "odl/zrm_meshshading.h"
#include "odl/zrm_shading.h"

class ZRMStringDataSource;

// The conversion shared by the three visitors; each supplies its dimension check, component
// count, function, decode, vertex colour and background conversions.
class ZRMShadingConvertVisitor : public ZRMShadingVisitor {
 public:
  ~ZRMShadingConvertVisitor() override;
  void Visit(ZRMTensorProductPatchMeshShading& shading) override;
  void Visit(ZRMCoonsPatchMeshShading& shading) override;
  void Visit(ZRMLatticeFormGouraudTriangleMeshShading& shading) override;
  void Visit(ZRMFreeFormGouraudTriangleMeshShading& shading) override;
  void Visit(ZRMRadialShading& shading) override;
  void Visit(ZRMAxialShading& shading) override;
  void Visit(ZRMFuncBasedShading& shading) override;
  // The built shading (reference count 0) or null; the caller owns it.
  ZRMShading* TakeShading() { return result_.release(); }

 protected:
  // Throws the visitor's logic error when the shading (described by kind) does not fit.
  virtual void Check(const ZRMShading& shading, const char* kind, bool mesh) const = 0;
  virtual int Components(const ZRMShading& shading) const = 0;
  virtual std::vector<std::unique_ptr<ZRMFunction>> ConvertFunctions(const ZRMShading& shading) = 0;
  // The decode array of a mesh without functions (the x and y ranges come first).
  virtual std::vector<double> ColourDecode(const ZRMMeshShading& shading) const = 0;
  // One vertex colour without functions: read from in at position, written to out.
  virtual void ConvertColour(const ZRMMeshShading& shading, const ZRMStringDataSource& in, uint64_t& position,
                             ZRMStringDataSource& out) const = 0;
  virtual std::vector<double> Background(const ZRMShading& shading) const = 0;
  // The new stream's capacity for a source of the given bits.
  virtual uint64_t Capacity(const ZRMShading& shading, uint64_t bits) const = 0;
  // "ZRMShadingGrayToCMYKVisitor::ConvertDataSource()" and the like.
  virtual const char* DataOperation() const = 0;
  // True when the records of a mesh with functions are walked one by one (and so checked) rather
  // than copied whole; ConvertColour then copies each vertex's value t.
  virtual bool WalksRecordsWithFunctions() const { return false; }

 private:
  template <typename S>
  void VisitMesh(S& shading, const char* kind, int flagOrRow);
  std::unique_ptr<ZRMStringDataSource> ConvertData(const ZRMMeshShading& shading, int flagOrRow) const;
  void Finish(const ZRMShading& source, ZRMShading* built);

  std::unique_ptr<ZRMShading> result_;
};

class ZRMShadingGrayToCMYKVisitor : public ZRMShadingConvertVisitor {
 protected:
  void Check(const ZRMShading& shading, const char* kind, bool mesh) const override;
  int Components(const ZRMShading&) const override { return 4; }
  std::vector<std::unique_ptr<ZRMFunction>> ConvertFunctions(const ZRMShading& shading) override;
  std::vector<double> ColourDecode(const ZRMMeshShading& shading) const override;
  void ConvertColour(const ZRMMeshShading& shading, const ZRMStringDataSource& in, uint64_t& position,
                     ZRMStringDataSource& out) const override;
  std::vector<double> Background(const ZRMShading& shading) const override;
  uint64_t Capacity(const ZRMShading&, uint64_t bits) const override { return 4 * bits; }
  const char* DataOperation() const override { return "ZRMShadingGrayToCMYKVisitor::ConvertDataSource()"; }
};

class ZRMShadingTransformVisitor : public ZRMShadingConvertVisitor {
 public:
  // The transformer must outlive the visitor; forceSampling goes to the function visitors.
  ZRMShadingTransformVisitor(const ZRMTransformer& transformer, bool forceSampling)
      : transformer_(&transformer), force_(forceSampling) {}

 protected:
  void Check(const ZRMShading& shading, const char* kind, bool mesh) const override;
  int Components(const ZRMShading&) const override { return transformer_->GetOutputDimension(); }
  std::vector<std::unique_ptr<ZRMFunction>> ConvertFunctions(const ZRMShading& shading) override;
  std::vector<double> ColourDecode(const ZRMMeshShading& shading) const override;
  void ConvertColour(const ZRMMeshShading& shading, const ZRMStringDataSource& in, uint64_t& position,
                     ZRMStringDataSource& out) const override;
  std::vector<double> Background(const ZRMShading& shading) const override;
  uint64_t Capacity(const ZRMShading& shading, uint64_t bits) const override;
  const char* DataOperation() const override { return "ZRMShadingTransformVisitor::ConvertDataSource()"; }

 private:
  const ZRMTransformer* transformer_;
  bool force_;
};

class ZRMShadingSlicingVisitor : public ZRMShadingConvertVisitor {
 public:
  // One entry per colour component of the shadings it accepts (copied).
  explicit ZRMShadingSlicingVisitor(const std::vector<bool>& mask) : mask_(mask) {}

 protected:
  void Check(const ZRMShading& shading, const char* kind, bool mesh) const override;
  int Components(const ZRMShading& shading) const override;
  std::vector<std::unique_ptr<ZRMFunction>> ConvertFunctions(const ZRMShading& shading) override;
  std::vector<double> ColourDecode(const ZRMMeshShading& shading) const override;
  void ConvertColour(const ZRMMeshShading& shading, const ZRMStringDataSource& in, uint64_t& position,
                     ZRMStringDataSource& out) const override;
  std::vector<double> Background(const ZRMShading& shading) const override;
  uint64_t Capacity(const ZRMShading&, uint64_t bits) const override { return bits; }
  const char* DataOperation() const override { return "ZRMShadingSlicingVisitor::SliceDataSource()"; }
  bool WalksRecordsWithFunctions() const override { return true; }

 private:
  std::vector<bool> mask_;
};
