// The mesh shadings of types 4 to 7 (free-form and lattice-form Gouraud triangle meshes, Coons and
// tensor-product patch meshes) with their packed vertex data, and the mesh elements (triangles
// and patches) that the data unpacks into on first demand. Constructor misuse throws
// std::logic_error; a data stream that cannot be unpacked throws std::runtime_error (flags and
// row layout) or the data source's out-of-range std::logic_error (a record cut short, trailing
// bits after the last record).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "odl/zrm_shading.h"
#include "odl/zrm_stringdatasource.h"

// One unpacked cell: a triangle (3 points, colour k at point k) or a patch (16 points: the
// boundary p00 p01 p02 p03 p13 p23 p33 p32 p31 p30 p20 p10, then the interior p11 p12 p22 p21;
// colours at p00, p03, p33, p30). Each colour has the element's channel count of values.
class ZRMMeshElement {
 public:
  ZRMMeshElement(bool triangle, int channels);

  int GetNumberOfControlPoints() const { return triangle_ ? 3 : 16; }
  int GetNumberOfColors() const { return triangle_ ? 3 : 4; }
  int GetNumberOfChannels() const { return channels_; }
  bool IsTriangle() const { return triangle_; }
  double GetControlPointX(int point) const;
  double GetControlPointY(int point) const;
  void SetControlPoint(int point, double x, double y);
  const double* GetColor(int point) const;
  double GetColor(int point, int channel) const;
  void SetColor(int point, int channel, double value);
  // Points 12 to 15 of a Coons patch from its twelve boundary points (bilinearly blended).
  void CalculateImplicitControlPoints();

 private:
  int channels_;
  bool triangle_;
  std::vector<double> x_, y_;
  std::vector<std::vector<double>> colors_;
};

class ZRMMeshShading : public ZRMShading {
 public:
  bool IsEqual(const ZRMShading& other) const override;
  // Appends the elements of the whole stream and marks the shading unpacked.
  virtual void UnpackDataSource() = 0;

  int GetBitsPerCoordinate() const { return bitsPerCoordinate_; }
  int GetBitsPerComponent() const { return bitsPerComponent_; }
  const double* GetDecode() const { return decode_.data(); }
  ZRMStringDataSource* GetDataSource() const { return data_.get(); }
  bool GetNoClip() const { return noClip_; }
  void SetNoClip(bool noClip) { noClip_ = noClip; }
  void SetClipFlag(bool flag) { SetNoClip(flag); }
  bool IsUnpacked() const { return unpacked_; }
  // The number of colour values per vertex: 1 (the parameter t) with functions, else n.
  int GetValuesPerVertex() const { return GetNumberOfFunctions() > 0 ? 1 : GetNumberOfColorComponents(); }
  int GetNumberOfElements();
  // Throws std::out_of_range for an index outside the elements.
  const ZRMMeshElement& GetElement(int index);

 protected:
  // Unpacks when the shading is still packed, from an empty list.
  void UnpackOnDemand();
  // The common construction steps; own is the class's own field check, run before anything is
  // adopted (the caller keeps data and functions when any step fails).
  ZRMMeshShading(int type, int n, ZRMStringDataSource* data, int bitsPerCoordinate, int bitsPerComponent,
                 const double* decode, ZRMFunction* const* functions, int number, void (*own)(int), int ownValue);
  ZRMMeshShading(const ZRMMeshShading& other);

  // Reading of the packed records: coordinates, vertex colours and flags.
  void ReadPoint(uint64_t& position, ZRMMeshElement& element, int point) const;
  void ReadColor(uint64_t& position, ZRMMeshElement& element, int colour) const;
  uint32_t ReadFlag(uint64_t& position, int bitsPerFlag) const;
  // Shared walk of the patch meshes (types 6 and 7).
  void UnpackPatches(int bitsPerFlag, bool tensor, const char* firstFlagMessage);

  std::vector<ZRMMeshElement> elements_;
  bool unpacked_ = false;

 private:
  int32_t bitsPerCoordinate_;
  int32_t bitsPerComponent_;
  std::vector<double> decode_;
  std::unique_ptr<ZRMStringDataSource> data_;
  bool noClip_ = false;
};

class ZRMFreeFormGouraudTriangleMeshShading : public ZRMMeshShading {
 public:
  ZRMFreeFormGouraudTriangleMeshShading(int n, ZRMStringDataSource* data, int bitsPerCoordinate, int bitsPerComponent,
                                        int bitsPerFlag, const double* decode, ZRMFunction* const* functions,
                                        int number);
  ZRMShading* Clone() const override;
  bool IsEqual(const ZRMShading& other) const override;
  void Accept(ZRMShadingVisitor& visitor) override;
  void UnpackDataSource() override;
  int GetBitsPerFlag() const { return bitsPerFlag_; }

 private:
  int32_t bitsPerFlag_;
};

class ZRMLatticeFormGouraudTriangleMeshShading : public ZRMMeshShading {
 public:
  ZRMLatticeFormGouraudTriangleMeshShading(int n, ZRMStringDataSource* data, int bitsPerCoordinate,
                                           int bitsPerComponent, int verticesPerRow, const double* decode,
                                           ZRMFunction* const* functions, int number);
  ZRMShading* Clone() const override;
  bool IsEqual(const ZRMShading& other) const override;
  void Accept(ZRMShadingVisitor& visitor) override;
  void UnpackDataSource() override;
  int GetVerticesPerRow() const { return verticesPerRow_; }

 private:
  int32_t verticesPerRow_;
};

class ZRMCoonsPatchMeshShading : public ZRMMeshShading {
 public:
  ZRMCoonsPatchMeshShading(int n, ZRMStringDataSource* data, int bitsPerCoordinate, int bitsPerComponent,
                           int bitsPerFlag, const double* decode, ZRMFunction* const* functions, int number);
  ZRMShading* Clone() const override;
  bool IsEqual(const ZRMShading& other) const override;
  void Accept(ZRMShadingVisitor& visitor) override;
  void UnpackDataSource() override;
  int GetBitsPerFlag() const { return bitsPerFlag_; }

 private:
  int32_t bitsPerFlag_;
};

class ZRMTensorProductPatchMeshShading : public ZRMMeshShading {
 public:
  ZRMTensorProductPatchMeshShading(int n, ZRMStringDataSource* data, int bitsPerCoordinate, int bitsPerComponent,
                                   int bitsPerFlag, const double* decode, ZRMFunction* const* functions, int number);
  ZRMShading* Clone() const override;
  bool IsEqual(const ZRMShading& other) const override;
  void Accept(ZRMShadingVisitor& visitor) override;
  void UnpackDataSource() override;
  int GetBitsPerFlag() const { return bitsPerFlag_; }

 private:
  int32_t bitsPerFlag_;
};
