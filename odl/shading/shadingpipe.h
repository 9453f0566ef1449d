// The records of one shading expansion in the shading pipe and the per-type expansions. Every
// expansion works in the pipe's device space (the user space that the pipe's objectshading has
// set up) and emits to the renderer's next component. Misuse throws std::logic_error; the
// exceptions propagate out of the pipe operation that started the expansion.
#pragma once

#include <cstdint>
#include <vector>

class ODL_TBase;
class ZRMFunction;
class ZRMShading;

// The receiver of an expansion: the next component, the colorant of each colour component
// (colour number i holds it at 100 percent; the list ends with 0), the device resolution and
// the fill area in device space.
struct ShRenderer {
  ODL_TBase* next = nullptr;
  std::vector<int32_t> colorants;  // n + 1 entries, the last 0
  int32_t n = 0;
  double resolutionX = 2400, resolutionY = 2400;
  double box[4] = {0, 0, 0, 0};
  // What can be seen in device space (the fill area), when known: mesh rasters are made of
  // this part only, so a mesh whose points lie far off it costs no more than the area.
  double visible[4] = {0, 0, 0, 0};
  bool hasVisible = false;
};

// The shading and how its colours are produced: components made by its functions and wanted
// (equal: the pipe converts no colour), the direct-colour flag, the colour tolerance, the matrix
// from shading space into device space and the transfer functions (one per component, or none).
struct ShRenderContext {
  ZRMShading* shading = nullptr;
  int32_t inputComponents = 0;
  int32_t outputComponents = 0;
  int32_t direct = 1;
  double tolerance = 0.02;
  double matrix[6] = {1, 0, 0, 1, 0, 0};
  ZRMFunction* const* transfer = nullptr;
};

// The settings every per-type expansion fills from the renderer and the context.
struct ShRenderSettings {
  ShRenderer* renderer = nullptr;
  ShRenderContext* context = nullptr;
  int32_t clip = 0;              // 1: clip the image to the exact outline of the pieces
  double box[4] = {0, 0, 0, 0};  // the shading's BBox when it has one, else the renderer's box
  double flatness = 5;           // max(1, R / (4 * 120))
  double smallX = 20, smallY = 20;
  double resolution = 2400;
  uint8_t flags = 0;
};

// Fills the settings: box, flatness from the renderer's x resolution, small-edge limits.
void ShFillSettings(ShRenderSettings& settings, ShRenderer& renderer, ShRenderContext& context, int32_t clip);

// The per-type expansions.
void ShExpandAxial(ShRenderer& renderer, ShRenderContext& context, int32_t clip);
void ShExpandFunctionBased(ShRenderer& renderer, ShRenderContext& context, int32_t clip);
void ShExpandTriangleMesh(ShRenderer& renderer, ShRenderContext& context, int32_t clip);
void ShExpandPatchMesh(ShRenderer& renderer, ShRenderContext& context, int32_t clip);
void ShExpandRadial(ShRenderer& renderer, ShRenderContext& context, int32_t clip);

// The sample grid of a function-based shading's first function: 2 x 2 when it is linear
// (a sampled function of Size [2 2] and order 1), a sampled function's Size (at least 2 each),
// 11 x 11 for a calculator function; any other type throws.
void DetermineSampleGrid(const ZRMShading& shading, int& nx, int& ny, bool& linear);

// The forwarded form of an axial or radial shading set as the next component's colour: a copy
// with both ends extended, without Background and BBox, a nested radial one with its inner circle
// made the cone's apex, its functions sampled when no kernel vignette can express it.
void ShPrepareForwardedShading(ODL_TBase* next, const ZRMShading* shading, const double matrix[6]);
// Requires R0 <= R1 and R0 < R1 (equal radii have no apex): the inner circle becomes the apex
// of the cone through both circles, painted with the colour of t0 up to the old circle.
void RadialShadingMakeInnerCircleAPoint(ZRMShading& shading);
// Axial and radial only: the functions become one sampled function of 256 samples over [0 1].
void ShadingReplaceFunctionsWithSampledFunctions(ZRMShading& shading);
// Every function has one input over the domain and is an exponential function with N = 1 or a
// sampled function of Size 2 (true for no function).
bool ShFunctionsAreLinear(const ZRMShading& shading, const double domain[2]);
// Opens a lineart object over box (consumed as a nonzero fill) and sends its four corners;
// the object's id (negative: refused, nothing sent).
int32_t ShFillBox(ODL_TBase* next, const double box[4]);
// Fills box as ShFillBox does and renders it, then pops the clips pushed for it and restores
// the graphics state saved before them.
void ShFillBoxUnderClips(ODL_TBase* next, const double box[4], int clips);
// Opens a lineart object of the length and consumption, never reused (vector: 1 when its paths
// are vectors); the object's id (negative: refused).
int32_t ShOpenLineart(ODL_TBase* next, uint32_t length, int32_t consume, int32_t vector = 1);
// Flushes the lineart object of id when the consumer numbered it (id > 0).
void ShFlushLineart(ODL_TBase* next, int32_t id);
// An arc of the circle (centre, radius) from start to end degrees as Moveto or Lineto and up to
// four Curveto, every point mapped through m.
void ShArc(ODL_TBase* next, double cx, double cy, double radius, double start, double end, bool counterClockwise,
           bool move, const double m[6]);
// The Bezier segment of one arc of at most 90 degrees: its two inner control points and its end.
void ShArcSegment(double cx, double cy, double radius, double a0, double a1, double out[6]);
// The n components of the shading's functions at t.
void ShEvalColor(const ShRenderContext& context, double t, double* out);
// Sets colour 1 of the next component to the shading's colour at t (the renderer's colorants).
void ShSetColorAt(const ShRenderer& renderer, const ShRenderContext& context, double t);
// Copies the n components (the pipe converts no colour; any conversion is refused).
void ShConvertColor(const ShRenderContext& context, const double* in, double* out);

// Matrix helpers of the expansions: (x, y) mapped through m.
inline void ShMap(const double m[6], double x, double y, double& ox, double& oy) {
  ox = m[0] * x + m[2] * y + m[4];
  oy = m[1] * x + m[3] * y + m[5];
}
