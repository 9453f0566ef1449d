// The expansions of axial, function-based, triangle-mesh and patch-mesh shadings in the shading
// pipe's device space: an axial shading leaves as a shading colour clipped at the ends that do
// not extend; the others become the Gouraud pieces of one mesh, clipped to their outline where
// asked, rendered into one image object.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "odl/odl_baseclass.h"
#include "odl/zrm_function.h"
#include "odl/zrm_meshshading.h"
#include "odl/zrm_shading.h"
#include "shadingpipe.h"
#include "shadingpipe_mesh.h"

namespace {

// The colour mode of a mesh walk: with functions every vertex carries t (mode 2), else its n
// components (mode 0).
int32_t MeshMode(const ZRMShading& shading) { return shading.GetNumberOfFunctions() > 0 ? 2 : 0; }

// The values of one mesh-element colour as the mode wants them.
std::vector<double> ElementValues(const ShRenderContext& context, const ZRMMeshElement& element, int colour,
                                  int32_t mode) {
  // Mode 2 returns t alone, so the functions are evaluated later, at each vertex the definer
  // makes. Converting here would leave only end colours to blend, and the bends of the function
  // between them would be lost.
  const int channels = element.GetNumberOfChannels();
  const double* c = element.GetColor(colour);
  if (mode == 2) return {c[0]};
  std::vector<double> values(static_cast<size_t>(channels));
  // Direct colours are converted once, here, which is why the walks use a mode 0 definer that
  // takes the values as they are.
  ShConvertColor(context, c, values.data());
  return values;
}

}  // namespace

void ShFillSettings(ShRenderSettings& settings, ShRenderer& renderer, ShRenderContext& context, int32_t clip) {
  settings.renderer = &renderer;
  settings.context = &context;
  settings.clip = clip;
  const double* bbox = context.shading->GetBBox();
  std::memcpy(settings.box, bbox ? bbox : renderer.box, sizeof settings.box);
  // One 480th of the resolution, but at least one device unit: 2400 gives 5 and 300 gives 1. The
  // size limits below follow as four times that, 20 and 4.
  settings.flatness = std::max(1.0, renderer.resolutionX / (4 * 120));
  settings.smallX = settings.smallY = 4 * settings.flatness;
  settings.resolution = renderer.resolutionX;
  settings.flags = 0;
}

// Only clips and one box fill are sent, no mesh. The colour itself is set up by
// ShPrepareForwardedShading, and the clips cut away what lies beyond an end that does not extend.
// The third parameter is ignored.
void ShExpandAxial(ShRenderer& renderer, ShRenderContext& context, int32_t) {
  const auto& shading = static_cast<const ZRMAxialShading&>(*context.shading);
  ODL_TBase* next = renderer.next;
  const double* m = context.matrix;
  const double x0 = shading.GetX0(), y0 = shading.GetY0(), x1 = shading.GetX1(), y1 = shading.GetY1();
  double p0x, p0y, p1x, p1y;
  ShMap(m, x0, y0, p0x, p0y);
  ShMap(m, x1, y1, p1x, p1y);
  // (wx, wy) is the device direction of the lines of equal colour. The perpendicular is taken in
  // shading space and then mapped without the translation, because a skewing matrix does not keep
  // right angles. For an axis from (0, 0) to (10, 0) and the identity matrix it is (0, -10), a
  // vertical line.
  const double wx = m[0] * (y1 - y0) + m[2] * (x0 - x1), wy = m[1] * (y1 - y0) + m[3] * (x0 - x1);
  // An axis of no length (or a matrix that collapses it) has no iso-lines: nothing is painted.
  if (!(std::fabs(wx) > 0 || std::fabs(wy) > 0)) return;
  const double* b = renderer.box;
  // True when the equal-colour lines run more across than up, so that they are followed to the
  // left and right sides of the box, otherwise to the other two. Dividing by the larger component
  // keeps the slope within -1 to 1 and never divides by zero.
  const bool sides = std::fabs(wx) > std::fabs(wy);
  double a0[2], b0[2], a1[2], b1[2];
  if (sides) {
    const double s = wy / wx;
    // a0 and b0 are where the line through the start point meets the two opposite box sides; a1
    // and b1 are the same for the end point. Both lines share one slope, so comparing them at a
    // single side tells which way the axis runs.
    a0[0] = b[0], a0[1] = p0y + s * (b[0] - p0x);
    b0[0] = b[2], b0[1] = p0y + s * (b[2] - p0x);
    a1[0] = b[0], a1[1] = p1y + s * (b[0] - p1x);
    b1[0] = b[2], b1[1] = p1y + s * (b[2] - p1x);
  } else {
    const double s = wx / wy;
    a0[0] = p0x + s * (b[1] - p0y), a0[1] = b[1];
    b0[0] = p0x + s * (b[3] - p0y), b0[1] = b[3];
    a1[0] = p1x + s * (b[1] - p1y), a1[1] = b[1];
    b1[0] = p1x + s * (b[3] - p1y), b1[1] = b[3];
  }
  // Nothing has been sent to the next component before this point, so the early return for an
  // empty axis leaves its graphics state untouched.
  next->GstateSave();
  ShPrepareForwardedShading(next, &shading, m);
  int clips = 0;
  // Clips to the part of the box on the reference's side of the line a-e. With a box from 0 to
  // 100, a start line at y = 80 and an end line at y = 20, the polygon closes along y = 0 and
  // keeps 0 to 80. An object that cannot be opened adds no clip and is not counted.
  auto endClip = [&](const double* a, const double* e, const double* reference) {
    const int32_t id = ShOpenLineart(next, 5, ODL_CONSUME_NZW_CLIP);
    if (id < 0) return;
    next->Moveto(a[0], a[1]);
    next->Lineto(e[0], e[1]);
    if (sides) {
      const double y = a[1] > reference[1] ? b[1] : b[3];
      next->Lineto(b[2], y);
      next->Lineto(b[0], y);
    } else {
      const double x = a[0] > reference[0] ? b[0] : b[2];
      next->Lineto(x, b[3]);
      next->Lineto(x, b[1]);
    }
    next->ClosePath();
    next->NZWClip();
    ShFlushLineart(next, id);
    ++clips;
  };
  // Each end uses the other end's line as its reference. With neither end extended both clips
  // apply, and what remains is the strip between the two lines.
  if (!shading.GetExtend(0)) endClip(a0, b0, a1);
  if (!shading.GetExtend(1)) endClip(a1, b1, a0);
  ShFillBoxUnderClips(next, renderer.box, clips);
}

void DetermineSampleGrid(const ZRMShading& shading, int& nx, int& ny, bool& linear) {
  const ZRMFunction& f = *shading.GetFunction(0);
  linear = false;
  if (f.GetFunctionType() == 0) {
    const auto& sampled = static_cast<const ZRMSampledFunction&>(f);
    // A two by two table with order 1 is bilinear over the whole domain, so a single quad
    // reproduces it and no subdivision is needed.
    if (sampled.GetSize(0) == 2 && sampled.GetSize(1) == 2 && sampled.GetOrder() == 1) {
      linear = true;
      nx = ny = 2;
      return;
    }
    // One grid point per sample, but at least two, because the caller divides by nx - 1 and ny -
    // 1.
    nx = std::max(2, sampled.GetSize(0));
    ny = std::max(2, sampled.GetSize(1));
    return;
  }
  if (f.GetFunctionType() == 4) {
    // A calculator function has no samples to follow, so each axis gets a fixed ten steps; a
    // domain of 0 to 1 is stepped by 0.1 before subdivision refines the cells.
    nx = ny = 11;
    return;
  }
  throw std::logic_error("Shadingpipe: DetermineSampleGrid(): unexpected function type.");
}

void ShMeshFunctionBased(const ShRenderSettings& settings, Mesh& mesh) {
  const ShRenderContext& context = *settings.context;
  const auto& shading = static_cast<const ZRMFuncBasedShading&>(*context.shading);
  int nx = 2, ny = 2;
  bool linear = false;
  DetermineSampleGrid(shading, nx, ny, linear);
  const double* domain = shading.GetDomain();
  // The domain is ordered x0, x1, y0, y1, unlike the cell box further down, which is x0, y0, x1,
  // y1.
  const double x0 = domain[0], x1 = domain[1], y0 = domain[2], y1 = domain[3];
  const double dx = (x1 - x0) / (nx - 1), dy = (y1 - y0) / (ny - 1);
  double T[6];
  ODL_ConcatMatrix(T, shading.GetMatrix(), context.matrix);
  const int32_t n = mesh.Components();
  const ShVertexDefiner definer{&mesh, linear ? 0 : 1, n, &settings};

  // One grid corner: device point, colour, vertex.
  auto corner = [&](double x, double y) {
    ShCorner c;
    const double in[2] = {x, y};
    c.values.resize(static_cast<size_t>(n));
    shading.EvalFunction(in, c.values.data());
    ShMap(T, x, y, c.point.x, c.point.y);
    c.index = definer.define(c.point, c.values.data());
    return c;
  };
  std::vector<ShCorner> previous, row;
  // The first grid row is defined ahead of the loop. Each later row is defined once and kept for
  // the next pass, so neighbouring cells share vertices: a 3 by 3 grid makes 9 vertices for its 4
  // cells.
  for (int i = 0; i < nx; ++i) previous.push_back(corner(x0 + i * dx, y0));
  for (int j = 1; j < ny; ++j) {
    const double y = y0 + j * dy;
    row.clear();
    row.push_back(corner(x0, y));
    for (int i = 1; i < nx; ++i) {
      row.push_back(corner(x0 + i * dx, y));
      // The references are taken after push_back, which may move row's storage. The order runs
      // round the cell, (i-1, j-1), (i-1, j), (i, j), (i, j-1), as quads and cells expect.
      const ShCorner& c0 = previous[static_cast<size_t>(i - 1)];
      const ShCorner& c1 = row[static_cast<size_t>(i - 1)];
      const ShCorner& c2 = row[static_cast<size_t>(i)];
      const ShCorner& c3 = previous[static_cast<size_t>(i)];
      if (linear) {
        mesh.DefineQuad(c0.index, c1.index, c2.index, c3.index);
        continue;
      }
      ShCell cell;
      cell.corner[0] = c0;
      cell.corner[1] = c1;
      cell.corner[2] = c2;
      cell.corner[3] = c3;
      cell.hasBox = true;
      // The box is in the shading's domain, not in device space, and spans the same cell as the
      // four corners.
      cell.box[0] = x0 + (i - 1) * dx;
      cell.box[1] = y - dy;
      cell.box[2] = x0 + i * dx;
      cell.box[3] = y;
      cell.definer = &definer;
      cell.settings = &settings;
      ShSubdivideCellByCentre(cell, 0);
    }
    previous.swap(row);
  }
}

void ShExpandFunctionBased(ShRenderer& renderer, ShRenderContext& context, int32_t clip) {
  const auto& shading = static_cast<const ZRMFuncBasedShading&>(*context.shading);
  ODL_TBase* next = renderer.next;
  ShRenderSettings settings;
  ShFillSettings(settings, renderer, context, clip);
  // Kind 1 is required here: DefineQuad throws on a triangle mesh.
  Mesh mesh(1, next, renderer.n, renderer.colorants.data(), renderer.resolutionX, settings.flatness);
  ShMeshFunctionBased(settings, mesh);
  const double* domain = shading.GetDomain();
  const double x0 = domain[0], x1 = domain[1], y0 = domain[2], y1 = domain[3];
  double T[6];
  ODL_ConcatMatrix(T, shading.GetMatrix(), context.matrix);
  bool clipped = false;
  // The mesh leaves as an upright image covering its bounds. A rotated or skewed domain does not
  // fill that rectangle, so it is clipped to its true outline; a square turned by 45 degrees
  // covers only half of its bounds. Without rotation or skew the domain is the rectangle itself.
  if (T[1] != 0 || T[2] != 0) {
    const int32_t id = ShOpenLineart(next, 4, ODL_CONSUME_NZW_CLIP);
    if (id >= 0) {
      const double xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
      for (int k = 0; k < 4; ++k) {
        double px, py;
        ShMap(T, xs[k], ys[k], px, py);
        if (k == 0)
          next->Moveto(px, py);
        else
          next->Lineto(px, py);
      }
      next->ClosePath();
      next->NZWClip();
      ShFlushLineart(next, id);
      clipped = true;
    }
  }
  mesh.Render();
  // The clip has to stay until the image has been sent, and is popped only if it was opened.
  if (clipped) next->PopClip();
}

void ShMeshTriangles(const ShRenderSettings& settings, Mesh& mesh, MeshClip* meshClip) {
  const ShRenderContext& context = *settings.context;
  auto& shading = static_cast<ZRMMeshShading&>(*context.shading);
  const int32_t mode = MeshMode(shading);
  // With functions a vertex carries the single value t, otherwise the mesh's n components; the
  // length of corners[k].values has to agree with this.
  const ShVertexDefiner definer{&mesh, mode, mode == 2 ? 1 : mesh.Components(), &settings};
  const int count = shading.GetNumberOfElements();
  for (int e = 0; e < count; ++e) {
    const ZRMMeshElement& element = shading.GetElement(e);
    ShCorner corners[3];
    for (int k = 0; k < 3; ++k) {
      ShMap(context.matrix, element.GetControlPointX(k), element.GetControlPointY(k), corners[k].point.x,
            corners[k].point.y);
      corners[k].values = ElementValues(context, element, k, mode);
      corners[k].index = definer.define(corners[k].point, corners[k].values.data());
    }
    // The clip gets the whole element as one contour, whatever pieces the triangle is later split
    // into.
    if (meshClip)
      meshClip->DefineTriangle(corners[0].point.x, corners[0].point.y, corners[1].point.x, corners[1].point.y,
                               corners[2].point.x, corners[2].point.y);
    // Direct colours vary linearly over the triangle, so one Gouraud piece is exact. A function of
    // t can bend between the corners, so that case is subdivided first.
    if (mode == 0)
      mesh.DefineTriangle(corners[0].index, corners[1].index, corners[2].index);
    else
      ShSubdivideTriangle(corners, definer, 0);
  }
}

namespace {

// Renders a mesh shading: the elements defined by `define` into a mesh of the kind (0 triangles,
// 1 patches), clipped to their outline when the settings ask for it; triangle meshes take the
// context's transfer functions.
void ShExpandMesh(ShRenderer& renderer, ShRenderContext& context, int32_t clip, int kind,
                  void (*define)(const ShRenderSettings&, Mesh&, MeshClip*)) {
  ShRenderSettings settings;
  ShFillSettings(settings, renderer, context, clip);
  Mesh mesh(kind, renderer.next, renderer.n, renderer.colorants.data(), renderer.resolutionX, settings.flatness);
  if (renderer.hasVisible) mesh.SetVisible(renderer.visible);
  std::unique_ptr<MeshClip> meshClip;
  // The clip object is opened on the next component before the walk, because its contours are sent
  // while the mesh only collects its pieces. Triangles have straight outlines, hence the vector
  // flag for kind 0.
  if (settings.clip == 1) meshClip = std::make_unique<MeshClip>(renderer.next, settings.box, kind == 0);
  define(settings, mesh, meshClip.get());
  // Close makes the finished path the active clip and has to come before Render; End pops it and
  // has to come after.
  if (meshClip) meshClip->Close();
  if (kind == 0) mesh.SetTransferFunctions(context.transfer);
  mesh.Render();
  if (meshClip) meshClip->End();
}

}  // namespace

void ShExpandTriangleMesh(ShRenderer& renderer, ShRenderContext& context, int32_t clip) {
  ShExpandMesh(renderer, context, clip, 0, ShMeshTriangles);
}

void ShMeshPatches(const ShRenderSettings& settings, Mesh& mesh, MeshClip* meshClip) {
  const ShRenderContext& context = *settings.context;
  auto& shading = static_cast<ZRMMeshShading&>(*context.shading);
  const int32_t mode = MeshMode(shading);
  const ShVertexDefiner definer{&mesh, mode, mode == 2 ? 1 : mesh.Components(), &settings};
  // This definer has no mesh, so the outline pass creates no vertices and the mesh pass alone
  // fills the mesh.
  const ShVertexDefiner outline{nullptr, mode, definer.n, &settings};
  const int count = shading.GetNumberOfElements();
  for (int e = 0; e < count; ++e) {
    const ZRMMeshElement& element = shading.GetElement(e);
    ShPatch patch;
    for (int k = 0; k < 16; ++k)
      ShMap(context.matrix, element.GetControlPointX(k), element.GetControlPointY(k), patch.P[k].x, patch.P[k].y);
    for (int k = 0; k < 4; ++k) patch.colours[k] = ElementValues(context, element, k, mode);
    if (meshClip) {
      // Subdivision takes the patch by non-const reference, so the outline pass works on a copy
      // and the mesh pass starts from the patch as read.
      ShPatch copy = patch;
      ShSubdividePatch(copy, outline, meshClip, 0, 0);
    }
    // The corners sit at every third boundary point, in the order p00, p03, p33, p30, which is
    // also the order of the four colours.
    static const int kCorner[4] = {0, 3, 6, 9};
    for (int k = 0; k < 4; ++k) patch.I[k] = definer.define(patch.P[kCorner[k]], patch.colours[k].data());
    ShSubdividePatch(patch, definer, nullptr, 0, 0);
  }
}

void ShExpandPatchMesh(ShRenderer& renderer, ShRenderContext& context, int32_t clip) {
  ShExpandMesh(renderer, context, clip, 1, ShMeshPatches);
}
