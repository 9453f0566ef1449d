// The art-level export of gradient meshes: a mesh becomes one tensor-product patch mesh shading
// (type 7) clipped to its outer boundary, its colour components the process plates and spot
// inks it really uses; mixed inks of the ink manager are expanded into the inks they are made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "aiodl/odlp_aiclass.h"
#include "qxhost/ai_types.h"

// The patch data of a type 7 shading from the host's patch records: flags of 8 bits, coordinates
// of 32 bits, components of 8 bits. Records (each 33 + 4 x components reals: the flag, 16 points
// x then y, the four corners' values) are taken through Add; the points are quantised against
// the decode ranges, which start as the given bounds and grow to hold every point.
class ODLPAI_MeshPatchData {
 public:
  // xy: x minimum, x maximum, y minimum, y maximum.
  ODLPAI_MeshPatchData(const double xy[4], size_t components);
  // False for a record of another size than the first, or too many patches. The first record's
  // size corrects the component count when it disagrees with the one counted.
  bool Add(const AIReal* record, size_t size);
  // Hardens a point before it is stored (the host's soft coordinates into document ones).
  void SetPointConverter(bool (*convert)(AIRealPoint*)) { convert_ = convert; }

  size_t Components() const { return components_; }
  size_t Patches() const { return points_.size() / 32; }
  // Corner value of a patch (corner 0 to 3, component): the byte sent, value x 255 truncated.
  uint8_t& Byte(size_t patch, size_t corner, size_t component) {
    return bytes_[(patch * 4 + corner) * components_ + component];
  }
  double PointX(size_t patch, size_t point) const { return points_[patch * 32 + 2 * point]; }
  double PointY(size_t patch, size_t point) const { return points_[patch * 32 + 2 * point + 1]; }
  const double* XY() const { return xy_; }
  // Keeps the components of the list (in that order), each the largest of its sources' bytes
  // times their weights.
  struct Source {
    size_t component;
    double weight;
  };
  void Remap(const std::vector<std::vector<Source>>& components);
  // The stream: per patch the flag 0, 16 points as big-endian 32-bit integers, the corner bytes.
  std::vector<uint8_t> Stream() const;

 private:
  double xy_[4];
  size_t components_;
  bool first_ = true;
  bool (*convert_)(AIRealPoint*) = nullptr;
  std::vector<float> points_;  // the 32 coordinates of every patch, as sent to the host's 32-bit floats
  std::vector<uint8_t> bytes_;
};

// Sends the mesh: 0, 'err!' when the host cannot convert it into patches (or gives none).
int32_t ExportMeshArt(ODLP_TAI* exporter, AIArtHandle mesh);
// Gives back the host's patch conversion suite, held from its first use (at the plug-in's end).
void ODLPAI_ReleaseMeshSuite();
// Installs the mesh exporter in the art walk's slot.
void ODLPAI_InstallMeshExporter();
