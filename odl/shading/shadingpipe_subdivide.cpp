// The subdivision of shading pieces for the Gouraud mesh: patches are halved until their edges are
// flat and short or evenly coloured, triangles until their edges are linearly coloured, grid
// cells and wedges until their colour is linear enough; depth limits end every recursion.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "odl/zrm_shading.h"
#include "shadingpipe_mesh.h"

namespace {

constexpr int kPatchDepthMax = 10;
constexpr int kTriangleDepthMax = 20;
constexpr int kCellDepthMax = 20;

double Tolerance(const ShVertexDefiner& definer) { return definer.settings->context->tolerance; }

int32_t MeshComponents(const ShVertexDefiner& definer) { return definer.settings->renderer->n; }

bool Small(const ShVertexDefiner& definer, const ShPoint& p, const ShPoint& q) {
  return std::fabs(q.x - p.x) < definer.settings->smallX && std::fabs(q.y - p.y) < definer.settings->smallY;
}

// The vertex colours of two sets of values and of their mean: the edge is linear when the mean
// of the colours is within the tolerance of the colour of the mean.
bool ShEdgeColourIsLinear(const ShVertexDefiner& definer, const std::vector<double>& vp, const std::vector<double>& vq,
                          const ShPoint& p, const ShPoint& q) {
  if (Small(definer, p, q) || definer.mode == 0) return true;
  const size_t n = static_cast<size_t>(MeshComponents(definer));
  std::vector<double> cp(n), cq(n), cm(n), mean(vp.size());
  for (size_t i = 0; i < vp.size(); ++i) mean[i] = (vp[i] + vq[i]) / 2;
  definer.Colour(vp.data(), cp.data());
  definer.Colour(vq.data(), cq.data());
  definer.Colour(mean.data(), cm.data());
  const double tau = Tolerance(definer);
  for (size_t k = 0; k < n; ++k)
    if (std::fabs((cp[k] + cq[k]) / 2 - cm[k]) > tau) return false;
  return true;
}

ShPoint Mid(const ShPoint& a, const ShPoint& b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// The patch as a 4 x 4 grid g[s][f] and back.
constexpr int kGrid[4][4] = {{0, 1, 2, 3}, {11, 12, 13, 4}, {10, 15, 14, 5}, {9, 8, 7, 6}};

// Splits the cubic a b c d at its midpoint into a l1 l2 m and m r1 r2 d.
void SplitCubic(const ShPoint in[4], ShPoint left[4], ShPoint right[4]) {
  const ShPoint ab = Mid(in[0], in[1]), bc = Mid(in[1], in[2]), cd = Mid(in[2], in[3]);
  const ShPoint abc = Mid(ab, bc), bcd = Mid(bc, cd), m = Mid(abc, bcd);
  left[0] = in[0], left[1] = ab, left[2] = abc, left[3] = m;
  right[0] = m, right[1] = bcd, right[2] = cd, right[3] = in[3];
}

// The patch colour at (s, f) from the whole patch's corner values.
std::vector<double> PatchColour(const ShPatch& patch, double s, double f) {
  std::vector<double> out(patch.colours[0].size());
  for (size_t k = 0; k < out.size(); ++k)
    out[k] = (1 - s) * ((1 - f) * patch.colours[0][k] + f * patch.colours[1][k]) +
             s * (f * patch.colours[2][k] + (1 - f) * patch.colours[3][k]);
  return out;
}

// Halves the patch: across f (alongF, the curves in f split; halves by f) or across s. The
// first half is the one with the smaller parameter.
void SplitPatch(const ShPatch& patch, bool alongF, const ShVertexDefiner& definer, ShPatch& first, ShPatch& second) {
  first = patch;
  second = patch;
  for (int line = 0; line < 4; ++line) {
    ShPoint curve[4], left[4], right[4];
    for (int k = 0; k < 4; ++k) curve[k] = alongF ? patch.P[kGrid[line][k]] : patch.P[kGrid[k][line]];
    SplitCubic(curve, left, right);
    for (int k = 0; k < 4; ++k) {
      (alongF ? first.P[kGrid[line][k]] : first.P[kGrid[k][line]]) = left[k];
      (alongF ? second.P[kGrid[line][k]] : second.P[kGrid[k][line]]) = right[k];
    }
  }
  // Edge and corner numbering: E0 (K0 K1), E1 (K1 K2), E2 (K3 K2), E3 (K0 K3). A split across f
  // cuts E0 and E2; the first half's new edge is E1, the second's E3. Across s it cuts E3 and
  // E1; the first half's new edge is E2, the second's E0.
  const int cut[2] = {alongF ? 0 : 3, alongF ? 2 : 1};
  // The corners of each cut edge: (start, end) along the split parameter.
  const int ends[2][2] = {{alongF ? 0 : 0, alongF ? 1 : 3}, {alongF ? 3 : 1, alongF ? 2 : 2}};
  const int newFirst = alongF ? 1 : 2, newSecond = alongF ? 3 : 0;
  const double mid = alongF ? (patch.f0 + patch.f1) / 2 : (patch.s0 + patch.s1) / 2;
  if (alongF) {
    first.f1 = mid;
    second.f0 = mid;
  } else {
    first.s1 = mid;
    second.s0 = mid;
  }
  for (int e = 0; e < 2; ++e) {
    const int edge = cut[e], a = ends[e][0], b = ends[e][1];
    // The new corner of this cut edge: the end b of the first half, the start a of the second.
    ShPoint corner = first.P[alongF ? kGrid[edge == 0 ? 0 : 3][3] : kGrid[3][edge == 3 ? 0 : 3]];
    if (patch.final_[edge]) {
      corner = Mid(patch.K[a], patch.K[b]);
      first.K[b] = corner;
      first.frozen[b] = true;
      second.K[a] = corner;
      second.frozen[a] = true;
    } else {
      first.flat[edge] = first.final_[edge] = false;
      second.flat[edge] = second.final_[edge] = false;
      first.frozen[b] = second.frozen[a] = false;
    }
    if (definer.mesh) {
      const double s = alongF ? (edge == 0 ? patch.s0 : patch.s1) : mid;
      const double f = alongF ? mid : (edge == 3 ? patch.f0 : patch.f1);
      const std::vector<double> values = PatchColour(patch, s, f);
      const int32_t index = definer.define(corner, values.data());
      first.I[b] = index;
      second.I[a] = index;
    }
  }
  first.flat[newFirst] = first.final_[newFirst] = false;
  second.flat[newSecond] = second.final_[newSecond] = false;
}
void ShPatchSplitAlong(const ShPatch& patch, const ShVertexDefiner& definer, ShPatch& first, ShPatch& second) {
  SplitPatch(patch, true, definer, first, second);
}
void ShPatchSplitAcross(const ShPatch& patch, const ShVertexDefiner& definer, ShPatch& first, ShPatch& second) {
  SplitPatch(patch, false, definer, first, second);
}

bool Flat(const ShPatch& p, int a, int b, int c, int d, double flatness) {
  return ShCurveIsFlat(p.P[a], p.P[b], p.P[c], p.P[d], flatness);
}

void Freeze(ShPatch& p, int corner, int point) {
  if (!p.frozen[corner]) {
    p.K[corner] = p.P[point];
    p.frozen[corner] = true;
  }
}

// The colour spacing test of the edge S -> E with inner points U (next to S) and W.
bool Spacing(const ShPatch& patch, const ShVertexDefiner& definer, int S, int U, int W, int E, double ss, double fs,
             double se, double fe) {
  const ShPoint &s = patch.P[S], &u = patch.P[U], &w = patch.P[W], &e = patch.P[E];
  const bool xAxis = std::fabs(e.x - s.x) > std::fabs(e.y - s.y);
  const double span = xAxis ? e.x - s.x : e.y - s.y;
  if (span == 0) return true;
  const double u1 = ((xAxis ? u.x : u.y) - (xAxis ? s.x : s.y)) / span;
  const double u2 = ((xAxis ? w.x : w.y) - (xAxis ? s.x : s.y)) / span;
  const std::vector<double> cs = PatchColour(patch, ss, fs), ce = PatchColour(patch, se, fe);
  const double tau = Tolerance(definer);
  for (size_t k = 0; k < cs.size(); ++k) {
    const double delta = ce[k] - cs[k];
    if (std::fabs(delta * (1.0 / 3 - u1)) > tau || std::fabs(delta * (2.0 / 3 - u2)) > tau) return false;
  }
  return true;
}

// Splits the cell's two opposite edges at their midpoints (acrossOneTwo: edges 1-2 and 3-0, else
// 0-1 and 2-3) and hands both halves, the one holding corner 0 first, to the handler.
void ShSplitQuad(void (*handler)(const ShCell&, int), const ShCell& cell, int depth, bool linear, bool acrossOneTwo) {
  const ShVertexDefiner& definer = *cell.definer;
  const int a0 = acrossOneTwo ? 1 : 0, a1 = acrossOneTwo ? 2 : 1, b0 = acrossOneTwo ? 3 : 2, b1 = acrossOneTwo ? 0 : 3;
  ShCorner na, nb;
  na.point = Mid(cell.corner[a0].point, cell.corner[a1].point);
  nb.point = Mid(cell.corner[b0].point, cell.corner[b1].point);
  ShCell first = cell, second = cell;
  // The parameter box: edges 0-1 and 2-3 run along y, edges 1-2 and 3-0 along x.
  if (cell.hasBox) {
    if (acrossOneTwo) {
      const double xm = (cell.box[0] + cell.box[2]) / 2;
      first.box[2] = xm;
      second.box[0] = xm;
    } else {
      const double ym = (cell.box[1] + cell.box[3]) / 2;
      first.box[3] = ym;
      second.box[1] = ym;
    }
  }
  if (linear || !cell.hasBox) {
    const size_t m = cell.corner[0].values.size();
    na.values.resize(m);
    nb.values.resize(m);
    for (size_t k = 0; k < m; ++k) {
      na.values[k] = (cell.corner[a0].values[k] + cell.corner[a1].values[k]) / 2;
      nb.values[k] = (cell.corner[b0].values[k] + cell.corner[b1].values[k]) / 2;
    }
  } else {
    const ZRMShading& shading = *definer.settings->context->shading;
    const size_t n = static_cast<size_t>(shading.GetNumberOfColorComponents());
    const double xm = (cell.box[0] + cell.box[2]) / 2, ym = (cell.box[1] + cell.box[3]) / 2;
    // Corner k of the box: 0 (x0, y0), 1 (x0, y1), 2 (x1, y1), 3 (x1, y0).
    const double pa[2] = {acrossOneTwo ? xm : cell.box[0], acrossOneTwo ? cell.box[3] : ym};
    const double pb[2] = {acrossOneTwo ? xm : cell.box[2], acrossOneTwo ? cell.box[1] : ym};
    std::vector<double> raw(n);
    na.values.resize(n);
    nb.values.resize(n);
    shading.EvalFunction(pa, raw.data());
    ShConvertColor(*definer.settings->context, raw.data(), na.values.data());
    shading.EvalFunction(pb, raw.data());
    ShConvertColor(*definer.settings->context, raw.data(), nb.values.data());
  }
  na.index = definer.define(na.point, na.values.data());
  nb.index = definer.define(nb.point, nb.values.data());
  if (acrossOneTwo) {
    // Halves (0, 1, na, nb) and (nb, na, 2, 3).
    first.corner[2] = na;
    first.corner[3] = nb;
    second.corner[0] = nb;
    second.corner[1] = na;
  } else {
    // Halves (0, na, nb, 3) and (na, 1, 2, nb).
    first.corner[1] = na;
    first.corner[2] = nb;
    second.corner[0] = na;
    second.corner[3] = nb;
  }
  handler(first, depth);
  handler(second, depth);
}

bool SmallCell(const ShCell& cell) {
  for (int k = 0; k < 4; ++k)
    if (!Small(*cell.definer, cell.corner[k].point, cell.corner[(k + 1) % 4].point)) return false;
  return true;
}

double L1(const ShCell& cell, int k) {
  const ShPoint &p = cell.corner[k].point, &q = cell.corner[(k + 1) % 4].point;
  return std::fabs(q.x - p.x) + std::fabs(q.y - p.y);
}

}  // namespace

bool ShCurveIsFlat(const ShPoint& a, const ShPoint& b, const ShPoint& c, const ShPoint& d, double flatness) {
  if (a.x == b.x && a.y == b.y && c.x == d.x && c.y == d.y) return true;
  const double x0 = std::min(a.x, d.x) - flatness, x1 = std::max(a.x, d.x) + flatness;
  const double y0 = std::min(a.y, d.y) - flatness, y1 = std::max(a.y, d.y) + flatness;
  auto inside = [&](const ShPoint& p) { return p.x > x0 && p.x < x1 && p.y > y0 && p.y < y1; };
  if (!inside(b) || !inside(c)) return false;
  const double h = std::max(std::fabs(d.y - a.y), std::fabs(a.x - d.x));
  if (h == 0) return true;
  auto distance = [&](const ShPoint& p) {
    return std::fabs((d.y - a.y) * (p.x - a.x) + (a.x - d.x) * (p.y - a.y)) / h;
  };
  return distance(b) <= flatness && distance(c) <= flatness;
}

int32_t ShVertexDefiner::define(const ShPoint& point, const double* values) const {
  if (!mesh) return -1;
  std::vector<double> colour(static_cast<size_t>(mesh->Components()));
  Colour(values, colour.data());
  return mesh->DefineVertex(point.x, point.y, colour.data());
}

void ShVertexDefiner::Colour(const double* values, double* out) const {
  const ShRenderContext& context = *settings->context;
  if (mode == 0) {
    std::memcpy(out, values, static_cast<size_t>(n) * sizeof(double));
  } else if (mode == 1) {
    ShConvertColor(context, values, out);
  } else {
    std::vector<double> raw(static_cast<size_t>(context.shading->GetNumberOfColorComponents()));
    ShEvalColor(context, values[0], raw.data());
    ShConvertColor(context, raw.data(), out);
  }
}

void ShSubdividePatch(ShPatch& patch, const ShVertexDefiner& definer, MeshClip* clip, int depthA, int depthB) {
  const double b = definer.settings->flatness;
  const double smallX = definer.settings->smallX, smallY = definer.settings->smallY;
  auto shortChord = [&](const ShPoint& p, const ShPoint& q) {
    return std::fabs(q.x - p.x) < smallX && std::fabs(q.y - p.y) < smallY;
  };
  // Phase one: the edges in f (E0 at s0, E2 at s1).
  {
    const bool deep = depthA + 1 > kPatchDepthMax;
    if (!patch.final_[0]) {
      patch.flat[0] = deep || Flat(patch, 0, 1, 2, 3, b);
      if (deep || (patch.flat[0] && (clip || shortChord(patch.P[0], patch.P[3])))) {
        patch.final_[0] = true;
        Freeze(patch, 0, 0);
        Freeze(patch, 1, 3);
      }
    }
    if (!patch.final_[2]) {
      patch.flat[2] = deep || Flat(patch, 9, 8, 7, 6, b);
      if (deep || (patch.flat[2] && (clip || shortChord(patch.P[9], patch.P[6])))) {
        patch.final_[2] = true;
        Freeze(patch, 3, 9);
        Freeze(patch, 2, 6);
      }
    }
    if (!deep &&
        !(patch.final_[0] && patch.final_[2] && Flat(patch, 4, 13, 12, 11, b) && Flat(patch, 5, 14, 15, 10, b))) {
      ShPatch first, second;
      ShPatchSplitAlong(patch, definer, first, second);
      ShSubdividePatch(first, definer, clip, depthA + 1, depthB);
      ShSubdividePatch(second, definer, clip, depthA + 1, depthB);
      return;
    }
  }
  // Phase two: the edges in s (E3 at f0, E1 at f1).
  {
    const bool deep = depthB + 1 > kPatchDepthMax;
    if (!patch.final_[3]) {
      patch.flat[3] = deep || Flat(patch, 0, 11, 10, 9, b);
      if (deep || (patch.flat[3] && (clip || shortChord(patch.P[9], patch.P[0]) ||
                                     Spacing(patch, definer, 9, 10, 11, 0, patch.s1, patch.f0, patch.s0, patch.f0)))) {
        patch.final_[3] = true;
        Freeze(patch, 0, 0);
        Freeze(patch, 3, 9);
      }
    }
    if (!patch.final_[1]) {
      patch.flat[1] = deep || Flat(patch, 3, 4, 5, 6, b);
      if (deep || (patch.flat[1] && (clip || shortChord(patch.P[3], patch.P[6]) ||
                                     Spacing(patch, definer, 3, 4, 5, 6, patch.s0, patch.f1, patch.s1, patch.f1)))) {
        patch.final_[1] = true;
        Freeze(patch, 1, 3);
        Freeze(patch, 2, 6);
      }
    }
    if (!deep &&
        !(patch.final_[1] && patch.final_[3] && Flat(patch, 2, 13, 14, 7, b) && Flat(patch, 1, 12, 15, 8, b))) {
      ShPatch first, second;
      ShPatchSplitAcross(patch, definer, first, second);
      ShSubdividePatch(first, definer, clip, depthA, depthB + 1);
      ShSubdividePatch(second, definer, clip, depthA, depthB + 1);
      return;
    }
  }
  if (clip)
    clip->DefineQuad(patch.K[0].x, patch.K[0].y, patch.K[1].x, patch.K[1].y, patch.K[2].x, patch.K[2].y, patch.K[3].x,
                     patch.K[3].y);
  else if (definer.mesh)
    definer.mesh->DefineQuad(patch.I[0], patch.I[1], patch.I[2], patch.I[3]);
}

namespace {

// The triangle c with the squared lengths L of the edges opposite its corners: its longest edge
// is halved until every edge is linearly coloured; the first half goes down the recursion, the
// second goes on in the loop.
void SubdivideTriangle(ShCorner c[3], double L[3], const ShVertexDefiner& definer, int depth) {
  for (int d = depth;; ++d) {
    if (d + 1 > kTriangleDepthMax ||
        (ShEdgeColourIsLinear(definer, c[0].values, c[1].values, c[0].point, c[1].point) &&
         ShEdgeColourIsLinear(definer, c[1].values, c[2].values, c[1].point, c[2].point) &&
         ShEdgeColourIsLinear(definer, c[2].values, c[0].values, c[2].point, c[0].point))) {
      if (definer.mesh) definer.mesh->DefineTriangle(c[0].index, c[1].index, c[2].index);
      return;
    }
    const int apex = L[0] < L[1] ? (L[1] < L[2] ? 2 : 1) : (L[0] < L[2] ? 2 : 0);
    const int b = (apex + 1) % 3, e = (apex + 2) % 3;
    ShCorner m;
    m.point = Mid(c[b].point, c[e].point);
    m.values.resize(c[b].values.size());
    for (size_t k = 0; k < m.values.size(); ++k) m.values[k] = (c[b].values[k] + c[e].values[k]) / 2;
    m.index = definer.define(m.point, m.values.data());
    const double split = L[apex], half = split / 4, median = (L[b] + L[e]) / 2 - split / 4;
    ShCorner first[3] = {c[apex], c[b], m};
    double firstLengths[3] = {half, median, L[e]};
    SubdivideTriangle(first, firstLengths, definer, d + 1);
    ShCorner second[3] = {c[apex], std::move(m), c[e]};
    const double secondLengths[3] = {half, L[b], median};
    for (int k = 0; k < 3; ++k) {
      c[k] = std::move(second[k]);
      L[k] = secondLengths[k];
    }
  }
}

}  // namespace

void ShSubdivideTriangle(const ShCorner corners[3], const ShVertexDefiner& definer, int depth) {
  auto squared = [](const ShPoint& p, const ShPoint& q) {
    return (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
  };
  ShCorner c[3] = {corners[0], corners[1], corners[2]};
  double L[3] = {squared(c[1].point, c[2].point), squared(c[2].point, c[0].point), squared(c[0].point, c[1].point)};
  SubdivideTriangle(c, L, definer, depth);
}

void ShSubdivideCellByCentre(const ShCell& cell, int depth) {
  const ShVertexDefiner& definer = *cell.definer;
  if (depth + 1 < kCellDepthMax && !SmallCell(cell) && cell.hasBox) {
    const ZRMShading& shading = *definer.settings->context->shading;
    const size_t n = static_cast<size_t>(shading.GetNumberOfColorComponents());
    const double centre[2] = {(cell.box[0] + cell.box[2]) / 2, (cell.box[1] + cell.box[3]) / 2};
    std::vector<double> colour(n);
    shading.EvalFunction(centre, colour.data());
    const double tau = Tolerance(definer);
    for (size_t k = 0; k < n && k < cell.corner[0].values.size(); ++k) {
      const double mean =
          (cell.corner[0].values[k] + cell.corner[1].values[k] + cell.corner[2].values[k] + cell.corner[3].values[k]) /
          4;
      if (std::fabs(colour[k] - mean) > tau) {
        ShSplitQuad(ShSubdivideCellByCentre, cell, depth + 1, false,
                    L1(cell, 1) + L1(cell, 3) > L1(cell, 0) + L1(cell, 2));
        return;
      }
    }
  }
  if (definer.mode == 0) {
    if (definer.mesh)
      definer.mesh->DefineQuad(cell.corner[0].index, cell.corner[1].index, cell.corner[2].index, cell.corner[3].index);
    return;
  }
  ShSubdivideCellByEdges(cell, depth + 1);
}

void ShSubdivideCellByEdges(const ShCell& cell, int depth) {
  const ShVertexDefiner& definer = *cell.definer;
  if (depth + 1 < kCellDepthMax && !SmallCell(cell)) {
    for (int k = 0; k < 4; ++k) {
      const ShCorner &p = cell.corner[k], &q = cell.corner[(k + 1) % 4];
      if (!ShEdgeColourIsLinear(definer, p.values, q.values, p.point, q.point)) {
        ShSplitQuad(ShSubdivideCellByEdges, cell, depth + 1, true, k == 1 || k == 3);
        return;
      }
    }
  }
  if (definer.mesh)
    definer.mesh->DefineQuad(cell.corner[0].index, cell.corner[1].index, cell.corner[2].index, cell.corner[3].index);
}
