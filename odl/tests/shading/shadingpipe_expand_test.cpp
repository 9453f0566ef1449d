// The per-type expansions of the shading pipe, called directly on a recording next component:
// axial end clips and the forwarded shading, nested radial clips and the cone's extension
// regions and clip outline, the forwarded shading's preparation (apex, sampled functions), the
// arc helpers, and the mesh walks of function-based grids, triangle meshes and patch meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "shading_test_support.h"
#include "shadingpipe.h"
#include "shadingpipe_mesh.h"

using namespace shadingtest;

namespace {

// An expansion's records over a recorder: one colour component held by colorant 1 (or n by
// 1..n), the device box given.
struct Direct {
  std::vector<std::string> ops;
  ODL_TEnvironment* env = ODL_ContextAddRef(new ODL_TEnvironment());
  Recorder* sink;
  ShRenderer renderer;
  ShRenderContext context;
  ZRMShading* shading;
  Direct(ZRMShading* s, double x0 = -50, double y0 = -50, double x1 = 150, double y1 = 50) : shading(s) {
    ODL_PrepareEnvironment(nullptr, nullptr, env);
    sink = static_cast<Recorder*>(ODL_ConsumerAddRef(new Recorder(ODL_ContextAddRef(env), &ops)));
    const int n = s->GetNumberOfColorComponents();
    DefineProcessColours(sink, n);
    for (int i = 0; i < n; ++i) renderer.colorants.push_back(i + 1);
    renderer.colorants.push_back(0);
    renderer.next = sink;
    renderer.n = n;
    const double box[4] = {x0, y0, x1, y1};
    std::copy(box, box + 4, renderer.box);
    context.shading = s;
    context.inputComponents = context.outputComponents = n;
    ops.clear();
  }
  ~Direct() {
    ZRM_ShadingRelease(shading);
    ODL_ConsumerRelease(sink);
    ODL_ContextRelease(env);
  }
  ShRenderSettings Settings(int32_t clip = 1) {
    ShRenderSettings s;
    ShFillSettings(s, renderer, context, clip);
    return s;
  }
  int Count(const std::string& prefix) const {
    int k = 0;
    for (const auto& s : ops) k += s.rfind(prefix, 0) == 0;
    return k;
  }
};

// The mesh of a function-based shading of f under a uniform scale, as the function-based walk
// leaves it at 2400 dpi.
struct FunctionMesh {
  ZRMFunction* f;
  Direct d;
  ShRenderSettings s;
  Mesh mesh;
  FunctionMesh(ZRMFunction* function, double scale)
      : f(function),
        d(ZRM_ShadingAddRef(new ZRMFuncBasedShading(1, &f, 1))),
        s(Scaled(d, scale).Settings()),
        mesh(1, d.sink, 1, d.renderer.colorants.data(), 2400, s.flatness) {
    ShMeshFunctionBased(s, mesh);
  }
  static Direct& Scaled(Direct& d, double scale) {
    const double m[6] = {scale, 0, 0, scale, 0, 0};
    std::copy(m, m + 6, d.context.matrix);
    return d;
  }
};

}  // namespace

TEST(ShadingExpansion, AxialExtendedBothEnds) {
  Direct d(Axial(0, 0, 100, 0, true, true));
  ShExpandAxial(d.renderer, d.context, 1);
  const std::vector<std::string> want = {"GstateSave",     "SetShadingColor 2", "ObjectLineart 5 3 1 1",
                                         "Moveto -50 -50", "Lineto -50 50",     "Lineto 150 50",
                                         "Lineto 150 -50", "Render 3",          "FlushObject 1 7",
                                         "GstateRestore"};
  EXPECT_EQ(d.ops, want);
  // The forwarded copy: extended, without Background and BBox.
  ASSERT_TRUE(d.sink->lastShading);
  const auto& a = static_cast<const ZRMAxialShading&>(*d.sink->lastShading);
  EXPECT_TRUE(a.GetExtend(0) && a.GetExtend(1));
  EXPECT_EQ(a.GetBBox(), nullptr);
  EXPECT_EQ(a.GetBackground(), nullptr);
}

TEST(ShadingExpansion, AxialEndClipsKeepTheBand) {
  Direct d(Axial(0, 0, 100, 0, false, false));
  ShExpandAxial(d.renderer, d.context, 1);
  const std::vector<std::string> want = {"GstateSave",
                                         "SetShadingColor 2",
                                         "ObjectLineart 5 7 1 1",
                                         "Moveto 0 -50",
                                         "Lineto 0 50",
                                         "Lineto 150 50",
                                         "Lineto 150 -50",
                                         "ClosePath",
                                         "NZWClip",
                                         "FlushObject 1 7",
                                         "ObjectLineart 5 7 1 1",
                                         "Moveto 100 -50",
                                         "Lineto 100 50",
                                         "Lineto -50 50",
                                         "Lineto -50 -50",
                                         "ClosePath",
                                         "NZWClip",
                                         "FlushObject 1 7",
                                         "ObjectLineart 5 3 1 1",
                                         "Moveto -50 -50",
                                         "Lineto -50 50",
                                         "Lineto 150 50",
                                         "Lineto 150 -50",
                                         "Render 3",
                                         "FlushObject 1 7",
                                         "PopClip",
                                         "PopClip",
                                         "GstateRestore"};
  EXPECT_EQ(d.ops, want);
  // Iso-lines more horizontal than vertical are cut at the left and right sides.
  Direct v(Axial(0, 0, 0, 100, false, true), -50, -50, 50, 150);
  ShExpandAxial(v.renderer, v.context, 1);
  EXPECT_EQ(v.ops[3], "Moveto -50 0");
  EXPECT_EQ(v.ops[4], "Lineto 50 0");
  EXPECT_EQ(v.ops[5], "Lineto 50 150");  // the side of the other end
  EXPECT_EQ(v.Count("PopClip"), 1);
  // Refused clips are not popped; an axis of no length paints nothing.
  Direct r(Axial(0, 0, 100, 0, false, false));
  r.sink->lineartAnswer = -1;
  ShExpandAxial(r.renderer, r.context, 1);
  EXPECT_EQ(r.Count("PopClip"), 0);
  EXPECT_EQ(r.Count("Render"), 0);
  EXPECT_EQ(r.Count("GstateSave"), r.Count("GstateRestore"));
  Direct z(Axial(5, 5, 5, 5, false, false));
  ShExpandAxial(z.renderer, z.context, 1);
  EXPECT_TRUE(z.ops.empty());
}

TEST(ShadingExpansion, RadialNestedCircles) {
  struct Case {
    bool e0, e1;
    int eoClips, nzwClips;
  } cases[] = {{false, false, 1, 1}, {true, true, 0, 0}, {true, false, 0, 1}, {false, true, 1, 0}};
  for (const Case& k : cases) {
    Direct d(Radial(50, 0, 10, 50, 0, 40, k.e0, k.e1));
    ShExpandRadial(d.renderer, d.context, 1);
    EXPECT_EQ(d.Count("EOClip"), k.eoClips) << k.e0 << k.e1;
    EXPECT_EQ(d.Count("NZWClip"), k.nzwClips) << k.e0 << k.e1;
    EXPECT_EQ(d.Count("PopClip"), k.eoClips + k.nzwClips);
    EXPECT_EQ(d.Count("Render 3"), 1);
    EXPECT_EQ(d.Count("SetShadingColor 3"), 1);
    EXPECT_EQ(d.Count("GstateSave"), d.Count("GstateRestore"));
    // Each circle is a move and four curves.
    EXPECT_EQ(d.Count("Curveto"), 4 * (k.eoClips + k.nzwClips));
  }
  // The forwarded shading: the inner circle made the apex, its colour kept up to the old circle.
  Direct d(Radial(50, 0, 10, 60, 0, 40, true, true));
  ShExpandRadial(d.renderer, d.context, 1);
  ASSERT_TRUE(d.sink->lastShading);
  auto& f = static_cast<ZRMRadialShading&>(*d.sink->lastShading);
  EXPECT_EQ(f.GetR0(), 0);
  EXPECT_NEAR(f.GetX0(), (40 * 50 - 10 * 60) / 30.0, 1e-12);
  for (double u : {0.0, 0.1, 0.2, 0.25, 0.5, 0.75, 1.0}) {
    double c;
    f.EvalFunction(&u, &c);
    const double want = u <= 0.25 ? 0 : (u - 0.25) / 0.75;
    EXPECT_NEAR(c, want, 5e-3) << u;  // sampled at 256 points when no vignette holds it
  }
}

TEST(ShadingExpansion, RadialEdgeCases) {
  // A large radius of 1e-5 paints nothing; nor do nested circles of equal radius.
  Direct tiny(Radial(0, 0, 0, 0, 0, 1e-5, true, true));
  ShExpandRadial(tiny.renderer, tiny.context, 1);
  EXPECT_TRUE(tiny.ops.empty());
  Direct equal(Radial(10, 10, 5, 10, 10, 5, true, true));
  ShExpandRadial(equal.renderer, equal.context, 1);
  EXPECT_TRUE(equal.ops.empty());
  // Circle 1 smaller: forwarded with the circles exchanged and the domain reversed.
  Direct swapped(Radial(50, 0, 40, 50, 0, 0, true, true));
  ShExpandRadial(swapped.renderer, swapped.context, 1);
  ASSERT_TRUE(swapped.sink->lastShading);
  auto& s = static_cast<ZRMRadialShading&>(*swapped.sink->lastShading);
  EXPECT_EQ(s.GetR0(), 0);
  EXPECT_EQ(s.GetR1(), 40);
  double t = 0, c = 0;
  s.EvalFunction(&t, &c);
  EXPECT_NEAR(c, 1, 1e-6);
  ZRMShading* outward = Radial(0, 0, 5, 0, 0, 1, true, true);
  EXPECT_THROW(RadialShadingMakeInnerCircleAPoint(*outward), std::logic_error);
  ZRM_ShadingRelease(outward);
}

TEST(ShadingExpansion, RadialConeExtensionsAndOutline) {
  // Two separate circles: the extended ends are flat regions in the end colours; the cone is
  // clipped to its outline (two pieces when the large end does not extend).
  Direct d(Radial(0, 0, 5, 100, 0, 20, false, false), -50, -50, 200, 50);
  MessageLog log(d.env);
  ShExpandRadial(d.renderer, d.context, 1);
  EXPECT_EQ(d.Count("SetColor"), 1);                   // the image's colour 1: the colorant at 100 %
  EXPECT_EQ(d.Count("ObjectLineart 0 7 1 0 box"), 1);  // the mesh clip
  EXPECT_EQ(d.Count("ClosePath"), 2);                  // sweeps one and two
  EXPECT_EQ(d.Count("NZWClip"), 1);
  EXPECT_EQ(d.Count("PopClip"), 1);
  EXPECT_EQ(d.Count("ObjectImage - 1 1 0"), 1);  // the wedges' raster
  Direct e(Radial(0, 0, 5, 100, 0, 20, true, true), -50, -50, 200, 50);
  ShExpandRadial(e.renderer, e.context, 1);
  EXPECT_EQ(e.Count("ObjectLineart 0 3 1 0"), 2);
  EXPECT_EQ(e.Count("SetColor 1 1:100"), 2);  // the large end at t = 1, the image's colour 1
  EXPECT_EQ(e.Count("SetColor 1 1:0"), 1);    // the small end at t = 0
  EXPECT_EQ(e.Count("Render 3"), 2);
  EXPECT_EQ(e.Count("ClosePath"), 3);  // two regions and sweep two's outline
  EXPECT_EQ(e.Count("GstateSave"), e.Count("GstateRestore"));
  // Without a clip request no mesh clip is made.
  Direct n(Radial(0, 0, 5, 100, 0, 20, false, false), -50, -50, 200, 50);
  ShExpandRadial(n.renderer, n.context, 0);
  EXPECT_EQ(n.Count("NZWClip"), 0);
}

TEST(ShadingExpansion, ArcHelpers) {
  Direct d(Axial(0, 0, 1, 0, true, true));
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  ShArc(d.sink, 0, 0, 10, 0, 360, true, true, identity);
  EXPECT_EQ(d.Count("Moveto"), 1);
  EXPECT_EQ(d.Count("Curveto"), 4);
  d.ops.clear();
  ShArc(d.sink, 0, 0, 10, 30, 30, true, true, identity);
  EXPECT_EQ(d.ops, std::vector<std::string>{"Moveto 8.66025 5"});
  d.ops.clear();
  ShArc(d.sink, 0, 0, 10, 10, 200, false, false, identity);  // clockwise: 170 degrees the other way
  EXPECT_EQ(d.Count("Lineto"), 1);
  EXPECT_EQ(d.Count("Curveto"), 2);
  // A segment passes through the arc's midpoint at parameter 1/2.
  for (double span : {10.0, 45.0, 90.0}) {
    double c[6];
    ShArcSegment(1, 2, 10, 20, 20 + span, c);
    const double a0 = 20 * 3.1415926535 / 180, am = (20 + span / 2) * 3.1415926535 / 180;
    const double p0x = 1 + 10 * std::cos(a0), p0y = 2 + 10 * std::sin(a0);
    const double mx = (p0x + 3 * c[0] + 3 * c[2] + c[4]) / 8, my = (p0y + 3 * c[1] + 3 * c[3] + c[5]) / 8;
    EXPECT_NEAR(mx, 1 + 10 * std::cos(am), 1e-9) << span;
    EXPECT_NEAR(my, 2 + 10 * std::sin(am), 1e-9) << span;
  }
}

TEST(ShadingExpansion, SampledReplacementAndLinearity) {
  ZRMShading* s = Axial(0, 0, 1, 0, true, true, 3);
  ShadingReplaceFunctionsWithSampledFunctions(*s);
  ASSERT_EQ(s->GetNumberOfFunctions(), 1);
  const auto& f = static_cast<const ZRMSampledFunction&>(*s->GetFunction(0));
  EXPECT_EQ(f.GetDataSource()->GetByteCount(), 3072u);
  EXPECT_EQ(f.GetSize(0), 256);
  for (double t : {0.0, 0.3, 1.0}) {
    double c[3];
    s->EvalFunction(&t, c);
    for (double v : c) EXPECT_NEAR(v, t, 1e-6);
  }
  ZRM_ShadingRelease(s);
  const double domain[4] = {0, 1, 0, 1}, range[2] = {0, 1};
  ZRMFunction* calc = new ZRMPSCalcFunction(2, 1, domain, range, "{ add 2 div }");
  ZRMFuncBasedShading fb(1, &calc, 1);
  EXPECT_THROW(ShadingReplaceFunctionsWithSampledFunctions(fb), std::logic_error);
  struct Case {
    ZRMFunction* f;
    bool want;
  } cases[] = {
      {Exponential({0}, {1}), true},
      {Exponential({0}, {1}, 2), false},
      {Sampled2D(2, 1, {0, 255}), false},  // two inputs
  };
  for (const Case& k : cases) {
    ZRMFunction* f = k.f;
    const double coords[4] = {0, 0, 1, 0};
    if (f->GetInputDimension() != 1) {
      delete f;
      continue;
    }
    ZRMAxialShading a(1, coords, &f, 1);
    const double d[2] = {0, 1};
    EXPECT_EQ(ShFunctionsAreLinear(a, d), k.want);
    const double wide[2] = {-1, 1};
    EXPECT_FALSE(ShFunctionsAreLinear(a, wide));  // the function's domain does not cover it
  }
}

TEST(ShadingExpansion, FunctionBasedGrids) {
  const double domain[4] = {0, 1, 0, 1}, range[2] = {0, 1};
  // A bilinear 2 x 2 sampled function: one quad with the four corner colours.
  {
    FunctionMesh m(Sampled2D(2, 2, {0, 51, 102, 255}), 100);
    Mesh& mesh = m.mesh;
    ASSERT_EQ(mesh.Quads().size(), 4u);
    ASSERT_EQ(mesh.VertexCount(), 4);
    const double want[4] = {0, 102 / 255.0, 1, 51 / 255.0};  // (0,0), (0,1), (1,1), (1,0)
    const int32_t far = static_cast<int32_t>(100 * 254000.0 / 2400);
    const int32_t xs[4] = {0, 0, far, far}, ys[4] = {0, far, far, 0};
    for (int k = 0; k < 4; ++k) {
      const int32_t v = mesh.Quads()[static_cast<size_t>(k)];
      EXPECT_NEAR(mesh.VertexValue(v, 0), want[k], 1e-9);
      EXPECT_EQ(mesh.VertexX(v), xs[k]);
      EXPECT_EQ(mesh.VertexY(v), ys[k]);
    }
  }
  // A calculator function: 11 x 11 grid, 100 cells; linear, so none is split.
  {
    FunctionMesh m(new ZRMPSCalcFunction(2, 1, domain, range, "{ add 2 div }"), 1000);
    Mesh& mesh = m.mesh;
    EXPECT_EQ(mesh.Quads().size(), 400u);
    EXPECT_EQ(mesh.VertexCount(), 121);
  }
  // A curved calculator function: cells whose centre leaves the corners' mean are split.
  {
    FunctionMesh m(new ZRMPSCalcFunction(2, 1, domain, range, "{ mul }"), 1000);
    Mesh& mesh = m.mesh;
    EXPECT_EQ(mesh.Quads().size(), 400u) << "x*y is bilinear: the centre equals the mean";
  }
  // Size [1 5]: a 2 x 5 grid.
  {
    FunctionMesh m(Sampled2D(1, 5, {0, 0, 0, 0, 0}), 1);
    Mesh& mesh = m.mesh;
    EXPECT_EQ(mesh.VertexCount(), 10);
    EXPECT_EQ(mesh.Quads().size(), 16u);
  }
}

TEST(ShadingExpansion, FunctionBasedDomainClipUnderRotation) {
  const double domain[4] = {0, 1, 0, 1}, range[2] = {0, 1};
  for (double degrees : {0.0, 30.0}) {
    ZRMFunction* f = new ZRMPSCalcFunction(2, 1, domain, range, "{ add 2 div }");
    Direct d(ZRM_ShadingAddRef(new ZRMFuncBasedShading(1, &f, 1)));
    const double r = degrees * M_PI / 180;
    const double m[6] = {100 * std::cos(r), 100 * std::sin(r), -100 * std::sin(r), 100 * std::cos(r), 0, 0};
    std::copy(m, m + 6, d.context.matrix);
    ShExpandFunctionBased(d.renderer, d.context, 1);
    EXPECT_EQ(d.Count("ObjectLineart 4 7 1 1"), degrees != 0 ? 1 : 0) << degrees;
    EXPECT_EQ(d.Count("PopClip"), degrees != 0 ? 1 : 0) << degrees;
  }
}

TEST(ShadingExpansion, TriangleMeshWalk) {
  // Two triangles of a free-form mesh, 8-bit flags, 32-bit coordinates, 8-bit colours.
  Packer p;
  const double tri[6][3] = {{0, 0, 0}, {100, 0, 255}, {0, 100, 128}, {100, 100, 0}, {100, 0, 255}, {0, 100, 10}};
  for (int v = 0; v < 6; ++v) {
    p.U8(0);
    p.Coordinate(tri[v][0], 0, 1000);
    p.Coordinate(tri[v][1], 0, 1000);
    p.U8(tri[v][2]);
  }
  const double decode[6] = {0, 1000, 0, 1000, 0, 1};
  auto* shading = new ZRMFreeFormGouraudTriangleMeshShading(1, p.Source(), 32, 8, 8, decode, nullptr, 0);
  Direct d(ZRM_ShadingAddRef(shading));
  ShRenderSettings s = d.Settings();
  Mesh mesh(0, d.sink, 1, d.renderer.colorants.data(), 2400, s.flatness);
  MeshClip clip(d.sink, s.box, true);
  ShMeshTriangles(s, mesh, &clip);
  EXPECT_EQ(mesh.Triangles().size(), 6u);
  EXPECT_EQ(mesh.VertexCount(), 6);
  EXPECT_NEAR(mesh.VertexValue(1, 0), 1, 1e-9);
  EXPECT_EQ(mesh.VertexX(1), static_cast<int32_t>(100 * 254000.0 / 2400));
  // The second triangle is clockwise: its outline is sent the other way round.
  EXPECT_EQ(d.Count("ClosePath"), 2);
  EXPECT_EQ(d.ops[1], "Moveto 0 0");
  EXPECT_EQ(d.ops[2], "Lineto 100 0");
  EXPECT_EQ(d.ops[5], "Moveto 100 100");
  EXPECT_EQ(d.ops[6], "Lineto 0 100");
  clip.Close();
  clip.End();
  EXPECT_EQ(d.ops.back(), "PopClip");
}

TEST(ShadingExpansion, PatchMeshWalk) {
  // One Coons patch: a flat bilinear square of 10 device units with one colour is one quad; the
  // same patch 100 units wide along f is halved until its f edges are shorter than 20.
  struct Case {
    double width, height;
    size_t quads;
  } cases[] = {{10, 10, 1}, {100, 10, 8}};
  for (const Case& k : cases) {
    Packer p;
    p.U8(0);
    // The boundary p00 p01 p02 p03 p13 p23 p33 p32 p31 p30 p20 p10: f along x, s along y.
    const double fs[12] = {0, 1.0 / 3, 2.0 / 3, 1, 1, 1, 1, 2.0 / 3, 1.0 / 3, 0, 0, 0};
    const double ss[12] = {0, 0, 0, 0, 1.0 / 3, 2.0 / 3, 1, 1, 1, 1, 2.0 / 3, 1.0 / 3};
    for (int i = 0; i < 12; ++i) {
      p.Coordinate(fs[i] * k.width, 0, 1000);
      p.Coordinate(ss[i] * k.height, 0, 1000);
    }
    for (int c = 0; c < 4; ++c) p.U8(128);
    const double decode[6] = {0, 1000, 0, 1000, 0, 1};
    auto* shading = new ZRMCoonsPatchMeshShading(1, p.Source(), 32, 8, 8, decode, nullptr, 0);
    Direct d(ZRM_ShadingAddRef(shading));
    ShRenderSettings s = d.Settings();
    Mesh mesh(1, d.sink, 1, d.renderer.colorants.data(), 2400, s.flatness);
    ShMeshPatches(s, mesh, nullptr);
    EXPECT_EQ(mesh.Quads().size() / 4, k.quads) << k.width;
    // With a clip the outline pieces go to it first (a clip finishes edges once they are flat).
    MeshClip clip(d.sink, s.box, false);
    Mesh again(1, d.sink, 1, d.renderer.colorants.data(), 2400, s.flatness);
    d.ops.clear();
    ShMeshPatches(s, again, &clip);
    EXPECT_EQ(static_cast<size_t>(d.Count("ClosePath")), 1u) << k.width;
    EXPECT_EQ(again.Quads().size() / 4, k.quads);
    clip.End();
    EXPECT_EQ(d.ops[d.ops.size() - 2], "Render 1");  // never closed: ended without painting
    EXPECT_EQ(d.ops.back(), "FlushObject 1 7");
  }
}
