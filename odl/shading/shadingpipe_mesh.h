// The Gouraud pieces of one shading expansion: the mesh accumulator (vertices with their colour
// components, triangles or quads) and its raster output, the clip path of the pieces' outlines,
// and the subdivision of patches, triangles and grid cells into pieces that are straight and
// linearly coloured enough. All coordinates are device coordinates of the renderer.
#pragma once

#include <cstdint>
#include <vector>

#include "shadingpipe.h"

class ODL_TBase;
class ZRMFunction;

// One mesh per expanded shading: kind 1 holds quads, kind 0 triangles. Vertices are kept in
// integer units of 1/254000 inch (coordinates truncated toward zero).
class Mesh {
 public:
  Mesh(int32_t kind, ODL_TBase* next, int32_t n, const int32_t* colorants, double resolution, double flatness);

  // The vertex's zero-based index; values holds n components in 0..1.
  int32_t DefineVertex(double x, double y, const double* values);
  int32_t DefineQuad(int32_t a, int32_t b, int32_t c, int32_t d);
  int32_t DefineTriangle(int32_t a, int32_t b, int32_t c);
  // One function per component (an entry may be null), or none; the caller keeps them.
  void SetTransferFunctions(ZRMFunction* const* functions) { transfer_ = functions; }
  // Limits the raster to a box of device space (the visible part of the page).
  void SetVisible(const double box[4]);
  // Rasterises the pieces and emits them to the next component as one image object: the part
  // of their bounds inside the visible box, nothing when none of it is visible.
  void Render();

  int32_t Kind() const { return kind_; }
  int32_t Components() const { return n_; }
  int32_t VertexCount() const { return static_cast<int32_t>(x_.size()); }
  int32_t VertexX(int32_t i) const { return x_[static_cast<size_t>(i)]; }
  int32_t VertexY(int32_t i) const { return y_[static_cast<size_t>(i)]; }
  double VertexValue(int32_t i, int32_t k) const { return values_[static_cast<size_t>(i * n_ + k)]; }
  const std::vector<int32_t>& Triangles() const { return triangles_; }
  const std::vector<int32_t>& Quads() const { return quads_; }
  double Scale() const { return scale_; }
  double LinesPerInch() const { return linesPerInch_; }
  ZRMFunction* const* TransferFunctions() const { return transfer_; }
  const int32_t* Bounds() const { return bounds_; }  // minX, minY, maxX, maxY
  // The part of the bounds the raster covers (the bounds within the visible box).
  const int32_t* Region() const { return region_; }

 private:
  int32_t kind_;
  ODL_TBase* next_;
  int32_t n_;
  std::vector<int32_t> colorants_;
  int32_t bounds_[4] = {2147483647, 2147483647, -2147483647, -2147483647};
  int32_t region_[4] = {0, 0, -1, -1};
  int32_t visible_[4] = {-2147483647, -2147483647, 2147483647, 2147483647};
  double scale_;
  double linesPerInch_;
  std::vector<int32_t> x_, y_;
  std::vector<double> values_;
  std::vector<int32_t> triangles_, quads_;
  ZRMFunction* const* transfer_ = nullptr;
};

// The clip path of a mesh: the union of the pieces' outlines, each sent counter-clockwise, as one
// lineart object consumed as a nonzero clip on the next component.
class MeshClip {
 public:
  // box: the settings' box, or null; vector: the caller sends straight pieces only.
  MeshClip(ODL_TBase* next, const double* box, bool vector);
  void DefineTriangle(double x0, double y0, double x1, double y1, double x2, double y2);
  // The outline of the bilinear image of the quad P0 P1 P2 P3 (a fold follows its parabola).
  void DefineQuad(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3);
  void Close();
  void End();

  int32_t ObjectID() const { return id_; }
  int32_t State() const { return state_; }

 private:
  ODL_TBase* target_;
  ODL_TBase* next_;
  int32_t id_ = -1;
  int32_t state_ = 0;
  bool vector_;
};

struct ShPoint {
  double x = 0, y = 0;
};

// Defines the vertices of an expansion: mode 0 takes the values as they are, mode 1 converts them
// (ShConvertColor), mode 2 evaluates the shading's functions at the one value t. A definer
// without mesh (clip-only passes) defines nothing and answers -1.
struct ShVertexDefiner {
  Mesh* mesh = nullptr;
  int32_t mode = 0;
  int32_t n = 0;  // values per vertex
  const ShRenderSettings* settings = nullptr;

  int32_t define(const ShPoint& point, const double* values) const;
  // The vertex colour (the mesh's n components) of the values by the mode.
  void Colour(const double* values, double* out) const;
};

// A triangle corner or a quad corner: device point, its values (n of the definer), its vertex.
struct ShCorner {
  ShPoint point;
  std::vector<double> values;
  int32_t index = -1;
};

// A Coons or tensor-product patch during subdivision: 16 control points (boundary P0..P11 from
// p00 round, interior P12..P15 = p11, p12, p22, p21), its parameter box, frozen corners and edge
// flags, its four corner values (at p00, p03, p33, p30) and their vertices.
struct ShPatch {
  ShPoint P[16];
  double s0 = 0, f0 = 0, s1 = 1, f1 = 1;
  ShPoint K[4];
  bool frozen[4] = {false, false, false, false};
  bool flat[4] = {false, false, false, false};
  bool final_[4] = {false, false, false, false};
  std::vector<double> colours[4];  // the whole patch's corner values (each half keeps them)
  int32_t I[4] = {-1, -1, -1, -1};
};

// A quad cell of a function-based grid or a radial wedge: corners in cyclic order, optionally its
// box in shading parameters (x0, y0, x1, y1).
struct ShCell {
  ShCorner corner[4];
  bool hasBox = false;
  double box[4] = {0, 0, 0, 0};
  const ShVertexDefiner* definer = nullptr;
  const ShRenderSettings* settings = nullptr;
};

// The flatness test of the cubic Bezier a b c d with tolerance flatness (device units).
bool ShCurveIsFlat(const ShPoint& a, const ShPoint& b, const ShPoint& c, const ShPoint& d, double flatness);

// The subdivision entry points: each defines the pieces it ends with in the definer's mesh
// (or, for a patch with a clip, their outlines in the clip).
void ShSubdividePatch(ShPatch& patch, const ShVertexDefiner& definer, MeshClip* clip, int depthA, int depthB);
void ShSubdivideTriangle(const ShCorner corners[3], const ShVertexDefiner& definer, int depth);
void ShSubdivideCellByCentre(const ShCell& cell, int depth);
void ShSubdivideCellByEdges(const ShCell& cell, int depth);

// The mesh walks of the expansions: the pieces of a function-based grid, of a triangle mesh and
// of a patch mesh defined in mesh (the outlines in the clip, when given).
void ShMeshFunctionBased(const ShRenderSettings& settings, Mesh& mesh);
void ShMeshTriangles(const ShRenderSettings& settings, Mesh& mesh, MeshClip* clip);
void ShMeshPatches(const ShRenderSettings& settings, Mesh& mesh, MeshClip* clip);
