// Radial shadings in the shading pipe: nested circles leave as a prepared shading colour with
// clips for the ends that do not extend; a cone is painted as flat extension regions and a
// Gouraud mesh of wedges clipped to its outline. Also the forwarding of axial and radial
// shadings as shading colours and the path helpers the expansions share.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "odl/odl_baseclass.h"
#include "odl/zrm_function.h"
#include "odl/zrm_shading.h"
#include "odl/zrm_vignette.h"
#include "shadingpipe.h"
#include "shadingpipe_mesh.h"

namespace {

// Degrees to radians as the radial geometry has always done it (the sagitta test of the wedge
// chain uses the full value).
constexpr double kPi = 3.1415926535;
// Compared with lengths in the shading's own space, before the matrix: a large radius up to this
// paints nothing, centres this close count as one point, and circles that miss being nested by
// less than this still count as nested.
constexpr double kTolerance = 1e-5;
// Bisections of one wedge range: past this the wedge is taken as flat (a matrix that makes
// every sagitta large, or not a number, would otherwise never end the recursion).
constexpr int kWedgeDepthMax = 24;

double Radians(double degrees) { return degrees * kPi / 180; }

void MapTo(ODL_TBase* next, const double m[6], double x, double y, bool move) {
  double ox, oy;
  ShMap(m, x, y, ox, oy);
  if (move)
    next->Moveto(ox, oy);
  else
    next->Lineto(ox, oy);
}

// The walk of one cone: its circles in the normalised frame, the transform to device space and
// the vertex definer of the mesh.
struct Cone {
  ShRenderer* renderer;
  ShRenderContext* context;
  ShRenderSettings* settings;
  ODL_TBase* next;
  // Suffix s is the smaller circle and l the larger, whichever of them is circle 0 of the shading.
  // Both centres lie on y = 0 in this frame, so an x and a radius describe a circle, and ts and tl
  // are the parameters that go with them.
  double xs, rs, ts, xl, rl, tl;
  double D[6];
  // What the vertex values mean to the definer: 0 is finished output colour, 1 is input colour
  // still to be converted, 2 is the bare parameter, evaluated per vertex.
  int32_t mode;
  std::vector<double> smallValues, largeValues;  // the vertex values of ts and tl
  ShVertexDefiner definer;
  // Set when the small radius is zero: the small vertices then all fall on one point and a quad
  // would have a side of no length.
  bool triangles;

  // The last radial edge of a chain. The next piece starts from these same vertex indices, so
  // neighbouring wedges share their edge.
  struct ChainEnd {
    ShCorner small, large;
  };

  ShCorner Vertex(double x, double y, const std::vector<double>& values) const {
    ShCorner c;
    ShMap(D, x, y, c.point.x, c.point.y);
    c.values = values;
    c.index = definer.define(c.point, c.values.data());
    return c;
  }

  // Joins the chain's last edge to a new one. In mode 0 the end colours suffice and the piece goes
  // straight to the mesh; in the other modes it is subdivided until its edges are linearly
  // coloured.
  void Piece(const ChainEnd& previous, const ShCorner& large, const ShCorner& small) const {
    if (triangles) {
      const ShCorner corners[3] = {small, previous.large, large};
      if (mode == 0)
        definer.mesh->DefineTriangle(corners[0].index, corners[1].index, corners[2].index);
      else
        ShSubdivideTriangle(corners, definer, 0);
      return;
    }
    if (mode == 0) {
      definer.mesh->DefineQuad(previous.small.index, previous.large.index, large.index, small.index);
      return;
    }
    // Corners run small, large, large, small, so edges 1-2 and 3-0 have equal values at both ends
    // and test as linear. Splits therefore fall on the radial edges 0-1 and 2-3, which cuts the
    // wedge between the two circles.
    ShCell cell;
    cell.corner[0] = previous.small;
    cell.corner[1] = previous.large;
    cell.corner[2] = large;
    cell.corner[3] = small;
    cell.definer = &definer;
    cell.settings = settings;
    ShSubdivideCellByEdges(cell, 0);
  }

  // Adds the wedge ending at theta degrees and its reflection in the x axis. The small point is
  // the large one scaled by rs / rl about the centres, so both have the same angle: with xl = 10,
  // rl = 4, xs = -10, rs = 2 and theta 0, large x is 14 and small x is -8. rl must not be zero,
  // which ShExpandRadial ensures by returning early.
  void Wedge(double theta, ChainEnd& chain, ChainEnd& mirror) const {
    const double c = std::cos(Radians(theta)), s = std::sin(Radians(theta));
    const double plx = xl + rl * c, ply = rl * s;
    const double psx = xs + (plx - xl) * rs / rl, psy = ply * rs / rl;
    for (int side = 0; side < 2; ++side) {
      ChainEnd& end = side == 0 ? chain : mirror;
      const double sign = side == 0 ? 1 : -1;
      ShCorner large = Vertex(plx, sign * ply, largeValues);
      ShCorner small = Vertex(psx, sign * psy, smallValues);
      Piece(end, large, small);
      // The chain end may move on only after Piece has used the previous edge.
      end.large = std::move(large);
      end.small = std::move(small);
    }
  }

  // Compares the arc's midpoint with the chord's midpoint, which lies at radius rl * cos(h), after
  // both are mapped through D. A quarter arc (h = 45) of radius 100 under an identity matrix is
  // off by about 29.3, so it is halved. The small circle needs no test of its own, since it has
  // the same angles and no larger radius.
  void Bisect(double t0, double t1, ChainEnd& chain, ChainEnd& mirror, int depth) const {
    const double h = (t1 - t0) / 2, mu = t0 + h;
    const double cm = std::cos(mu * M_PI / 180), sm = std::sin(mu * M_PI / 180);
    double ax, ay, bx, by;
    ShMap(D, xl + rl * cm, rl * sm, ax, ay);
    const double ch = std::cos(h * M_PI / 180);
    ShMap(D, xl + rl * ch * cm, rl * ch * sm, bx, by);
    if (depth >= kWedgeDepthMax || std::hypot(ax - bx, ay - by) <= settings->flatness) {
      Wedge(t1, chain, mirror);
      return;
    }
    // The halves must run in this order, because the chain ends carry the last edge from one wedge
    // to the next.
    Bisect(t0, mu, chain, mirror, depth + 1);
    Bisect(mu, t1, chain, mirror, depth + 1);
  }

  // Walks from a0 to a1 in the given sense, first moving a1 by whole turns until it lies on that
  // side of a0.
  void Chain(double a0, double a1, bool counterClockwise) const {
    if (counterClockwise)
      while (a1 < a0) a1 += 360;
    else
      while (a1 > a0) a1 -= 360;
    const double sign = a0 == 0 ? 1 : -1;  // the chains start at 0 or 180 degrees
    ChainEnd chain;
    chain.small = Vertex(xs + sign * rs, 0, smallValues);
    chain.large = Vertex(xl + sign * rl, 0, largeValues);
    // The starting edge lies on the axis and is its own reflection, so both chains begin with the
    // same two mesh vertices.
    ChainEnd mirror = chain;
    Bisect(a0, a1, chain, mirror, 0);
  }
};

}  // namespace

void ShEvalColor(const ShRenderContext& context, double t, double* out) { context.shading->EvalFunction(&t, out); }

// Passes the components through unchanged and throws when the component counts differ. memmove
// lets in and out be the same array.
void ShConvertColor(const ShRenderContext& context, const double* in, double* out) {
  const int32_t n = context.shading->GetNumberOfColorComponents();
  if (context.inputComponents != context.outputComponents || context.inputComponents != n)
    throw std::logic_error("ShConvertColor: the shadingpipe does not support color conversion.");
  std::memmove(out, in, static_cast<size_t>(n) * sizeof(double));
}

// Sets a flat colour for parameter t. Components are scaled by 100, so 0.25 is sent as 25, and the
// array has one more element than there are components, left at zero.
void ShSetColorAt(const ShRenderer& renderer, const ShRenderContext& context, double t) {
  const size_t n = static_cast<size_t>(context.shading->GetNumberOfColorComponents());
  std::vector<double> raw(n), values(n + 1, 0.0);
  ShEvalColor(context, t, raw.data());
  ShConvertColor(context, raw.data(), values.data());
  for (size_t i = 0; i < n; ++i) values[i] *= 100;
  renderer.next->SetColor(1, renderer.colorants.data(), values.data());
}

// Callers treat a negative result as a refusal and send no path; zero or more means the path is to
// be sent.
int32_t ShOpenLineart(ODL_TBase* next, uint32_t length, int32_t consume, int32_t vector) {
  LineartHints hints = {{0, 0, 0, 0}, length, consume, ODL_REUSE_NEVER, 0, vector};
  return next->ObjectLineart(0, 0, 0, &hints);
}

// An id of 0 is drawn like the others but has nothing to flush, hence the test for greater than
// zero.
void ShFlushLineart(ODL_TBase* next, int32_t id) {
  if (id > 0) next->FlushObject(ODL_OBJ_LINEART, static_cast<uint32_t>(id));
}

// Sends just the path. Rendering and flushing are left to the caller, who must do neither when the
// id is negative.
int32_t ShFillBox(ODL_TBase* next, const double box[4]) {
  const int32_t id = ShOpenLineart(next, 5, ODL_CONSUME_NZW_FILL, 1);
  if (id < 0) return id;
  next->Moveto(box[0], box[1]);
  next->Lineto(box[0], box[3]);
  next->Lineto(box[2], box[3]);
  next->Lineto(box[2], box[1]);
  return id;
}

// Ends what the caller began: it pops the given number of clips and restores one graphics state,
// even if the box itself was refused. The caller must have saved the state before clipping and
// must count just the clips it really set.
void ShFillBoxUnderClips(ODL_TBase* next, const double box[4], int clips) {
  const int32_t id = ShFillBox(next, box);
  if (id >= 0) {
    next->Render(ODL_NZW_FILL);
    ShFlushLineart(next, id);
  }
  for (int i = 0; i < clips; ++i) next->PopClip();
  next->GstateRestore();
}

// Builds one cubic that keeps the arc's end points and end tangents and passes through its
// midpoint. Setting the cubic at 1/2 equal to that midpoint gives l0 * t0 + l1 * t1 = 4/3 * (2m -
// p0 - p3), solved here by Cramer's rule. For a unit circle from 0 to 90 degrees l0 is 0.5523 and
// l1 is -0.5523, giving control points (1, 0.5523) and (0.5523, 1).
void ShArcSegment(double cx, double cy, double radius, double a0, double a1, double out[6]) {
  const double r0 = Radians(a0), r1 = Radians(a1), rm = Radians((a0 + a1) / 2);
  const double p0x = cx + radius * std::cos(r0), p0y = cy + radius * std::sin(r0);
  const double p3x = cx + radius * std::cos(r1), p3y = cy + radius * std::sin(r1);
  const double mx = cx + radius * std::cos(rm), my = cy + radius * std::sin(rm);
  const double t0x = -std::sin(r0), t0y = std::cos(r0), t1x = -std::sin(r1), t1y = std::cos(r1);
  const double vx = 4.0 / 3.0 * (2 * mx - p0x - p3x), vy = 4.0 / 3.0 * (2 * my - p0y - p3y);
  const double det = t0x * t1y - t1x * t0y;
  double l0 = 0, l1 = 0;
  // det is the sine of the sweep. When it is zero the tangents are parallel and the control points
  // stay on the end points.
  if (det != 0) {
    l0 = (vx * t1y - t1x * vy) / det;
    l1 = (t0x * vy - vx * t0y) / det;
  }
  out[0] = p0x + l0 * t0x;
  out[1] = p0y + l0 * t0y;
  out[2] = p3x + l1 * t1x;
  out[3] = p3y + l1 * t1y;
  out[4] = p3x;
  out[5] = p3y;
}

// Sends the start point as a moveto or lineto, then curves of at most 90 degrees. From 270 to 90
// counterclockwise the difference -180 becomes a sweep of 180, drawn as two curves ending at 450
// degrees.
void ShArc(ODL_TBase* next, double cx, double cy, double radius, double start, double end, bool counterClockwise,
           bool move, const double m[6]) {
  double s = std::fmod(start, 360);
  if (s < 0) s += 360;
  MapTo(next, m, cx + radius * std::cos(Radians(s)), cy + radius * std::sin(Radians(s)), move);
  if (start == end) return;
  double sweep = std::fmod((end - start) * (counterClockwise ? 1 : -1), 360);
  if (sweep < 0) sweep += 360;
  // Equal angles have already returned, so a zero here means whole turns apart, such as 0 to 360,
  // and stands for the full circle.
  if (sweep == 0) sweep = 360;
  // An infinite or NaN sweep must stop before the conversion to int, which is undefined for such
  // values.
  if (!std::isfinite(sweep)) return;
  const int segments = static_cast<int>(std::ceil(sweep / 90));
  const double step = sweep / segments * (counterClockwise ? 1 : -1);
  for (int i = 0; i < segments; ++i) {
    double c[6];
    ShArcSegment(cx, cy, radius, s + i * step, s + (i + 1) * step, c);
    double p[6];
    for (int k = 0; k < 3; ++k) ShMap(m, c[2 * k], c[2 * k + 1], p[2 * k], p[2 * k + 1]);
    next->Curveto(p[0], p[1], p[2], p[3], p[4], p[5]);
  }
}

// True when the colour at any parameter in the domain is a straight blend of the two end colours,
// which lets the cone skip subdivision. Accepted are exponential functions with exponent 1 and
// sampled functions with two samples. The function's domain has to cover the shading's, as input
// clamped at a nearer limit would put a bend in the ramp.
bool ShFunctionsAreLinear(const ZRMShading& shading, const double domain[2]) {
  const double lo = std::min(domain[0], domain[1]), hi = std::max(domain[0], domain[1]);
  for (int i = 0; i < shading.GetNumberOfFunctions(); ++i) {
    const ZRMFunction& f = *shading.GetFunction(i);
    if (f.GetInputDimension() != 1 || f.GetDomainLo(0) > lo || f.GetDomainHi(0) < hi) return false;
    if (f.GetFunctionType() == 2) {
      if (static_cast<const ZRMExponentialFunction&>(f).GetN() != 1) return false;
    } else if (f.GetFunctionType() == 0) {
      if (static_cast<const ZRMSampledFunction&>(f).GetSize(0) != 2) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Extends the cone back to where its radius reaches zero and makes that point circle 0. The new
// domain is 0 to 1: below r0 / r1 the start colour is held, above it the old functions run over t0
// to t1. With r0 = 1, r1 = 4, x0 = 0 and x1 = 6 the apex is at x = -2 and the bound is 0.25, where
// the new shading has x = 0 and radius 1, the old inner circle.
void RadialShadingMakeInnerCircleAPoint(ZRMShading& shading) {
  auto& r = static_cast<ZRMRadialShading&>(shading);
  const double r0 = r.GetR0(), r1 = r.GetR1();
  if (r0 > r1) throw std::logic_error("RadialShadingMakeInnerCircleAPoint(): R0 > R1 is not supported.");
  if (r0 == r1) throw std::logic_error("RadialShadingMakeInnerCircleAPoint(): circles of equal radius have no apex.");
  const double t0 = r.GetDomain(0), t1 = r.GetDomain(1);
  const int n = r.GetNumberOfColorComponents();
  std::vector<double> start(static_cast<size_t>(n));
  r.EvalFunction(&t0, start.data());
  const int count = r.GetNumberOfFunctions();
  const double unit[2] = {0, 1};
  const double bound = r0 / r1;
  const double encode[4] = {0, 1, t0, t1};
  std::vector<std::unique_ptr<ZRMFunction>> made;
  for (int i = 0; i < count; ++i) {
    // A single function supplies all the components at once; otherwise there is one function per
    // component, and each constant part takes its own entry of the start colour.
    const int outputs = count == 1 ? n : 1;
    const double* c = count == 1 ? start.data() : &start[static_cast<size_t>(i)];
    std::vector<std::unique_ptr<ZRMFunction>> parts;
    parts.emplace_back(new ZRMExponentialFunction(1, outputs, unit, c, c));
    parts.emplace_back(r.GetFunction(i)->Clone());
    made.emplace_back(new ZRMStitchingFunction(std::move(parts), unit, &bound, encode));
  }
  const double x0 = r.GetX0(), y0 = r.GetY0(), x1 = r.GetX1(), y1 = r.GetY1();
  r.SetX0((r1 * x0 - r0 * x1) / (r1 - r0));
  r.SetY0((r1 * y0 - r0 * y1) / (r1 - r0));
  r.SetR0(0);
  r.SetDomain(0, 1);
  std::vector<ZRMFunction*> raw;
  for (auto& f : made) raw.push_back(f.release());
  r.SetFunctions(raw.data(), static_cast<int>(raw.size()));
}

void ShadingReplaceFunctionsWithSampledFunctions(ZRMShading& shading) {
  const int type = shading.GetShadingType();
  if (type != 2 && type != 3)
    throw std::logic_error(
        "ODL shadingpipe: ShadingReplaceFunctionsWithSampledFunctions: expected an axial or a radial shading.");
  const double* domain = type == 2 ? static_cast<ZRMAxialShading&>(shading).GetDomain()
                                   : static_cast<ZRMRadialShading&>(shading).GetDomain();
  // Copied out because domain points into the shading, whose domain is replaced below.
  const double t0 = domain[0], t1 = domain[1];
  const int n = shading.GetNumberOfColorComponents();
  auto data = std::make_unique<ZRMStringDataSource>();
  std::vector<double> colour(static_cast<size_t>(n));
  for (int i = 0; i < 256; ++i) {
    // Dividing by 255 puts the first and last samples exactly on the domain's ends. For a domain
    // of 2 to 4, sample 51 is taken at 2.4, which the new domain of 0 to 1 reaches at 0.2.
    const double t = t0 + (t1 - t0) * i / 255;
    shading.EvalFunction(&t, colour.data());
    for (double x : colour) {
      // NaN becomes 0 and the rest is clamped to 0..1, so the scaled value fits in 32 bits.
      const double clamped = std::isnan(x) ? 0 : std::min(1.0, std::max(0.0, x));
      data->AppendBits(static_cast<uint32_t>(std::llround(clamped * 4294967295.0)), 32);
    }
  }
  data->SetBitsPerItem(8);
  const int size[1] = {256};
  const double unit[2] = {0, 1};
  std::vector<double> range;
  for (int i = 0; i < n; ++i) range.insert(range.end(), {0, 1});
  ZRMFunction* sampled = new ZRMSampledFunction(1, n, size, 32, unit, range.data(), std::move(data));
  shading.SetFunctions(&sampled, 1);
  if (type == 2)
    static_cast<ZRMAxialShading&>(shading).SetDomain(unit);
  else
    static_cast<ZRMRadialShading&>(shading).SetDomain(0, 1);
}

// Works on a clone, leaving the caller's shading as it was. Background and box are dropped and
// both ends extended, so limits such as an end that does not extend must be imposed by the
// caller's clips.
void ShPrepareForwardedShading(ODL_TBase* next, const ZRMShading* shading, const double matrix[6]) {
  ZRMShading* copy = shading->Clone();
  struct Hold {
    ZRMShading* s;
    ~Hold() { ZRM_ShadingRelease(s); }
  } hold{ZRM_ShadingAddRef(copy)};
  copy->SetBackground(nullptr);
  copy->SetBBox(nullptr);
  if (copy->GetShadingType() == 2) {
    static_cast<ZRMAxialShading*>(copy)->SetExtend(true, true);
  } else if (copy->GetShadingType() == 3) {
    auto* r = static_cast<ZRMRadialShading*>(copy);
    r->SetExtend(true, true);
    // Exchanges the circles so that circle 0 is the smaller, as the apex step requires. The domain
    // is reversed with them, so each circle keeps its parameter and colour.
    if (r->GetR0() > r->GetR1()) {
      const double x0 = r->GetX0(), y0 = r->GetY0(), r0 = r->GetR0();
      const double t0 = r->GetDomain(0), t1 = r->GetDomain(1);
      r->SetX0(r->GetX1());
      r->SetY0(r->GetY1());
      r->SetR0(r->GetR1());
      r->SetX1(x0);
      r->SetY1(y0);
      r->SetR1(r0);
      r->SetDomain(t1, t0);
    }
    if (r->GetR0() > 0 && r->GetR1() > 0) RadialShadingMakeInnerCircleAPoint(*r);
  }
  // A kernel vignette keeps the functions; anything else travels with sampled functions.
  if (!ODL_MakeDeviceShading(next, copy, matrix)) ShadingReplaceFunctionsWithSampledFunctions(*copy);
  next->SetShadingColor(ZRM_ShadingAddRef(copy), matrix);
}

// Sorts the circles by size, moves them to a frame with both centres on the x axis, then takes one
// of two routes: nested circles become a shading colour filling the box under clips, while a cone
// gets its flat extension regions first and its mesh after them.
void ShExpandRadial(ShRenderer& renderer, ShRenderContext& context, int32_t clip) {
  auto& shading = static_cast<ZRMRadialShading&>(*context.shading);
  ODL_TBase* next = renderer.next;
  const bool zeroSmall = shading.GetR1() >= shading.GetR0();
  const double t0 = shading.GetDomain(0), t1 = shading.GetDomain(1);
  double xs = zeroSmall ? shading.GetX0() : shading.GetX1(), ys = zeroSmall ? shading.GetY0() : shading.GetY1();
  double xl = zeroSmall ? shading.GetX1() : shading.GetX0(), yl = zeroSmall ? shading.GetY1() : shading.GetY0();
  const double rs = zeroSmall ? shading.GetR0() : shading.GetR1(), rl = zeroSmall ? shading.GetR1() : shading.GetR0();
  const double ts = zeroSmall ? t0 : t1, tl = zeroSmall ? t1 : t0;
  const bool extendSmall = shading.GetExtend(zeroSmall ? 0 : 1), extendLarge = shading.GetExtend(zeroSmall ? 1 : 0);
  // Written as a negated comparison so that a NaN radius also returns here.
  if (!(rl > kTolerance)) return;

  // The normalised frame: the centres' midpoint at the origin, the large centre on +x.
  double N[6] = {1, 0, 0, 1, -(xs + xl) / 2, -(ys + yl) / 2};
  // Centres (0, 0) and (6, 8) end up at (-5, 0) and (5, 0). Coinciding centres have no direction
  // to turn to and are just moved to the origin.
  const double dist = std::hypot(xl - xs, yl - ys);
  if (dist > kTolerance) {
    const double c = (xl - xs) / dist, s = (yl - ys) / dist;
    const double rotation[6] = {c, -s, s, c, 0, 0};
    ODL_ConcatMatrix(N, N, rotation);
  }
  double nsx, nsy, nlx, nly;
  ShMap(N, xs, ys, nsx, nsy);
  ShMap(N, xl, yl, nlx, nly);
  xs = nsx;
  xl = nlx;
  const double d = xl - xs;
  double Ninv[6], D[6], Dinv[6];
  ODL_InvertMatrix(Ninv, N);
  ODL_ConcatMatrix(D, Ninv, context.matrix);
  ODL_InvertMatrix(Dinv, D);

  ShRenderSettings settings;
  ShFillSettings(settings, renderer, context, clip);

  // The large circle contains the small one when d is at most rl - rs: with radii 5 and 2, d = 3
  // is nested and d = 4 is a cone.
  if (rl - rs + kTolerance >= d) {
    // Circles of equal radius nested in each other have no apex to paint from: the shading is
    // not valid and paints nothing.
    if (rs == rl) return;
    // The matching restore is in ShFillBoxUnderClips, along with the pops for the clips counted
    // here.
    next->GstateSave();
    ShPrepareForwardedShading(next, &shading, context.matrix);
    int clips = 0;
    if (!(extendSmall && extendLarge)) {
      if (!extendSmall && rs > 0) {
        const int32_t id = ShOpenLineart(next, 5, ODL_CONSUME_EO_CLIP, 1);
        if (id >= 0) {
          ShArc(next, xs, 0, rs, 0, 360, true, true, D);
          next->ClosePath();
          // Has to be read while the path holds the circle alone. The rectangle added next
          // encloses both the circle and the box with a margin of 1, so under the even-odd rule
          // the circle becomes a hole.
          const double* b = next->GetPathBBox();
          double lx, ly, ux, uy;
          next->ITransform(b[0], b[1], &lx, &ly);
          next->ITransform(b[2], b[3], &ux, &uy);
          const double* box = renderer.box;
          const double lowX = std::min({lx, ux, box[0]}) - 1, lowY = std::min({ly, uy, box[1]}) - 1;
          const double highX = std::max({lx, ux, box[2]}) + 1, highY = std::max({ly, uy, box[3]}) + 1;
          next->Moveto(lowX, lowY);
          next->Lineto(highX, lowY);
          next->Lineto(highX, highY);
          next->Lineto(lowX, highY);
          next->ClosePath();
          next->EOClip();
          ShFlushLineart(next, id);
          ++clips;
        }
      }
      if (!extendLarge) {
        const int32_t id = ShOpenLineart(next, 0, ODL_CONSUME_NZW_CLIP, 0);
        if (id >= 0) {
          // Within the tolerance band the small circle can stick out slightly: radii 5 and 2 with
          // d = 3.000005 exceed by 0.000005. The widened radius keeps it inside the clip.
          ShArc(next, xl, 0, d > rl - rs ? rl + kTolerance : rl, 0, 360, true, true, D);
          next->ClosePath();
          next->NZWClip();
          ShFlushLineart(next, id);
          ++clips;
        }
      }
    }
    ShFillBoxUnderClips(next, renderer.box, clips);
    return;
  }

  // The cone.
  const int32_t n = renderer.n;
  // The initialisers are positional and must follow the order of the fields in Cone.
  Cone cone{&renderer, &context, &settings, next, xs, rs, ts, xl, rl, tl, {}, 0, {}, {}, {}, false};
  std::memcpy(cone.D, D, sizeof D);
  const double domain[2] = {t0, t1};
  if (ShFunctionsAreLinear(shading, domain)) {
    const bool convert = context.inputComponents != context.outputComponents;
    cone.mode = convert ? 1 : 0;
    for (int end = 0; end < 2; ++end) {
      std::vector<double> raw(static_cast<size_t>(n)), values(static_cast<size_t>(n));
      ShEvalColor(context, end == 0 ? ts : tl, raw.data());
      if (convert)
        values = raw;
      else
        ShConvertColor(context, raw.data(), values.data());
      (end == 0 ? cone.smallValues : cone.largeValues) = values;
    }
  } else {
    cone.mode = 2;
    cone.smallValues = {ts};
    cone.largeValues = {tl};
  }
  // Here d exceeds rl - rs, so cosv is at least 0 and below 1 and sinv is not zero. The tangent
  // points sit at 180 - alpha and 180 + alpha on both circles: radii 4 and 1 with d = 6 give cosv
  // 0.5, alpha 60, and angles 120 and 240.
  const double cosv = (rl - rs) / d, sinv = std::sqrt(1 - cosv * cosv);
  const double alpha = std::atan2(sinv, cosv) * 180 / kPi;

  if (shading.GetExtend(0) || shading.GetExtend(1)) {
    double xmin = 0, xmax = 0;
    const double* b = renderer.box;
    const double cx[4] = {b[0], b[2], b[0], b[2]}, cy[4] = {b[1], b[1], b[3], b[3]};
    for (int i = 0; i < 4; ++i) {
      double x, y;
      ShMap(Dinv, cx[i], cy[i], x, y);
      if (i == 0 || x < xmin) xmin = x;
      if (i == 0 || x > xmax) xmax = x;
    }
    // The upper tangent line is y = k * x + m, and the lower one is its reflection. For radii 4
    // and 1 centred at 3 and -3, k is about 0.577 and m about 2.887.
    const double k = (rl - rs) / (sinv * d), m = rl / sinv - xl * k;
    // These starting values describe empty regions, and the tests before the region calls reject
    // them unless the box reaches far enough to replace them.
    double qlx = xl - rl, qly = 0, qsx = xs + rs, qsy = 0;
    if (xmax > xl - rl) {
      qlx = std::max(xmax, xl + rl);
      qly = k * qlx + m;
    }
    if (xmin < xs + rs && rs > 0) {
      const double y = k * xmin + m;
      if (y >= 0) {
        qsx = xmin;
        qsy = y;
      } else {
        // The tangents have met before the box's edge, so the region ends at their crossing: x =
        // -5 for the circles above. Equal radii do not get here, since then k is 0 and y is
        // positive, so the divisor is not zero.
        qsx = xs + (xs - xl) * rs / (rl - rs);
        qsy = 0;
      }
    }
    // Fills the area between the two tangents from qx to the circle. A true ccw takes the arc
    // through 180 degrees and false the one through 0, which decides whether the disc's near or
    // far side bounds the region.
    auto region = [&](double t, double qx, double qy, double cxr, double r, bool ccw) {
      next->GstateSave();
      ShSetColorAt(renderer, context, t);
      const int32_t id = ShOpenLineart(next, 0, ODL_CONSUME_NZW_FILL, 0);
      if (id >= 0) {
        MapTo(next, D, qx, qy, true);
        ShArc(next, cxr, 0, r, 180 - alpha, 180 + alpha, ccw, false, D);
        MapTo(next, D, qx, -qy, false);
        next->ClosePath();
        next->Render(ODL_NZW_FILL);
        ShFlushLineart(next, id);
      }
      next->GstateRestore();
    };
    const bool e0 = shading.GetExtend(0), e1 = shading.GetExtend(1);
    if (zeroSmall) {
      if (e1 && qlx > xl - rl && rl > 0) region(t1, qlx, qly, xl, rl, true);
      if (e0 && xs + rs > qsx && rs > 0) region(t0, qsx, qsy, xs, rs, e1);
    } else {
      if (e1 && xs + rs > qsx && rs > 0) region(t1, qsx, qsy, xs, rs, false);
      if (e0 && qlx > xl - rl && rl > 0) region(t0, qlx, qly, xl, rl, !e1);
    }
  }

  cone.triangles = rs / rl == 0;
  Mesh mesh(cone.triangles ? 0 : 1, next, n, renderer.colorants.data(), renderer.resolutionX, settings.flatness);
  cone.definer.mesh = &mesh;
  cone.definer.mode = cone.mode;
  // In mode 2 a vertex carries the parameter alone, whatever the number of colour components.
  cone.definer.n = cone.mode == 2 ? 1 : n;
  cone.definer.settings = &settings;
  std::unique_ptr<MeshClip> meshClip;
  if (settings.clip == 1) meshClip = std::make_unique<MeshClip>(next, settings.box, false);
  // Sweep one, skipped where circle 1 extends. With circle 1 the larger it covers the arcs facing
  // +x: for alpha 60 the chain runs from 0 to 120 and its mirror covers the other half, matching
  // the outline arc from 240 through 360 to 120.
  if (!shading.GetExtend(1) && (zeroSmall || rs != 0)) {
    if (meshClip) {
      ShArc(next, xl, 0, rl, 180 + alpha, 180 - alpha, zeroSmall, true, D);
      ShArc(next, xs, 0, rs, 180 - alpha, 180 + alpha, !zeroSmall, false, D);
      next->ClosePath();
    }
    cone.Chain(zeroSmall ? 0 : 180, 180 - alpha, zeroSmall);
  }
  if (meshClip) {
    // The outline of sweep two's wedges: the arcs on the other side of the tangent points, in the
    // same sense as sweep one's outline (retracing sweep one's arcs the other way would cancel
    // its band under the nonzero rule and leave these wedges unclipped).
    ShArc(next, xl, 0, rl, 180 + alpha, 180 - alpha, !zeroSmall, true, D);
    ShArc(next, xs, 0, rs, 180 - alpha, 180 + alpha, zeroSmall, false, D);
    next->ClosePath();
  }
  cone.Chain(zeroSmall ? 180 : 0, 180 - alpha, !zeroSmall);
  // The clip outline is closed before the mesh is rendered and ended after it, so the mesh is
  // painted while the clip is in place.
  if (meshClip) meshClip->Close();
  mesh.Render();
  if (meshClip) meshClip->End();
}
