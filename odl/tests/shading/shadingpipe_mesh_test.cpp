// The mesh accumulator, the mesh clip's outlines (counter-clockwise triangles and quads, folded
// quads, crossing edges) and the subdivision rules (curve flatness, patch halving with its depth
// limits, colour spacing, triangle splits, grid cells) as tables of cases.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "shading_test_support.h"
#include "shadingpipe.h"
#include "shadingpipe_mesh.h"

using namespace shadingtest;

namespace {

struct Sink {
  std::vector<std::string> ops;
  ODL_TEnvironment* env = ODL_ContextAddRef(new ODL_TEnvironment());
  Recorder* rec;
  Sink() {
    ODL_PrepareEnvironment(nullptr, nullptr, env);
    rec = static_cast<Recorder*>(ODL_ConsumerAddRef(new Recorder(ODL_ContextAddRef(env), &ops)));
  }
  ~Sink() {
    ODL_ConsumerRelease(rec);
    ODL_ContextRelease(env);
  }
};

// The settings of a one-component expansion at 2400 dpi over a shading (or none).
struct Settings {
  ShRenderer renderer;
  ShRenderContext context;
  ShRenderSettings settings;
  explicit Settings(ZRMShading* shading, ODL_TBase* next) {
    renderer.next = next;
    renderer.n = 1;
    renderer.colorants = {1, 0};
    context.shading = shading;
    context.inputComponents = context.outputComponents = 1;
    ShFillSettings(settings, renderer, context, 1);
  }
};

}  // namespace

TEST(ShadingMesh, Accumulator) {
  Sink sink;
  const int32_t colorants[1] = {1};
  Mesh quads(1, sink.rec, 1, colorants, 2400, 5);
  EXPECT_EQ(quads.LinesPerInch(), 180);
  const double v[1] = {0.5};
  EXPECT_EQ(quads.DefineVertex(1.5, -1.5, v), 0);
  EXPECT_EQ(quads.DefineVertex(10, 20, v), 1);
  EXPECT_EQ(quads.VertexX(0), 158);   // 1.5 * 254000 / 2400 = 158.75, truncated
  EXPECT_EQ(quads.VertexY(0), -158);  // toward zero
  const int32_t* b = quads.Bounds();
  EXPECT_EQ(std::vector<int32_t>(b, b + 4), (std::vector<int32_t>{158, -158, 1058, 2116}));
  EXPECT_EQ(quads.DefineQuad(0, 1, 1, 0), 0);
  EXPECT_THROW(quads.DefineTriangle(0, 1, 1), std::logic_error);
  Mesh triangles(0, sink.rec, 1, colorants, 1200, 2.5);
  EXPECT_EQ(triangles.LinesPerInch(), 180);
  EXPECT_THROW(triangles.DefineQuad(0, 1, 1, 0), std::logic_error);
  // An empty mesh emits nothing.
  Mesh empty(0, sink.rec, 1, colorants, 2400, 5);
  empty.Render();
  EXPECT_TRUE(sink.ops.empty());
}

TEST(ShadingMesh, ClipOutlines) {
  struct Case {
    const char* what;
    std::vector<double> quad;  // 6 numbers: a triangle
    std::vector<std::string> want;
  } cases[] = {
      {"clockwise triangle", {0, 0, 0, 1, 1, 0}, {"Moveto 0 0", "Lineto 1 0", "Lineto 0 1", "ClosePath"}},
      {"counter-clockwise square",
       {0, 0, 1, 0, 1, 1, 0, 1},
       {"Moveto 0 0", "Lineto 1 0", "Lineto 1 1", "Lineto 0 1", "ClosePath"}},
      {"clockwise square",
       {0, 0, 0, 1, 1, 1, 1, 0},
       {"Moveto 0 0", "Lineto 1 0", "Lineto 1 1", "Lineto 0 1", "ClosePath"}},
      {"bow-tie",
       {0, 0, 1, 1, 1, 0, 0, 1},
       {"Moveto 0 0", "Lineto 0.5 0.5", "Lineto 1 0", "Lineto 1 1", "Lineto 0.5 0.5", "Lineto 0 1", "ClosePath"}},
      {"collinear", {0, 0, 1, 0, 2, 0, 3, 0}, {"Moveto 0 0", "Lineto 1 0", "Lineto 2 0", "Lineto 3 0", "ClosePath"}},
  };
  for (const Case& k : cases) {
    Sink sink;
    MeshClip clip(sink.rec, nullptr, k.quad.size() == 6);
    sink.ops.clear();
    const double* q = k.quad.data();
    if (k.quad.size() == 6)
      clip.DefineTriangle(q[0], q[1], q[2], q[3], q[4], q[5]);
    else
      clip.DefineQuad(q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7]);
    EXPECT_EQ(sink.ops, k.want) << k.what;
  }
}

TEST(ShadingMesh, FoldedQuadFollowsItsParabola) {
  // One reflex corner, no zero turn: exactly one curve, its controls two thirds toward the corner.
  Sink sink;
  MeshClip clip(sink.rec, nullptr, false);
  sink.ops.clear();
  clip.DefineQuad(0, 0, 4, 0, 1, 1, 0, 4);
  int curves = 0;
  for (const auto& s : sink.ops) curves += s.rfind("Curveto", 0) == 0;
  EXPECT_EQ(curves, 1);
  const std::vector<std::string> want = {"Moveto 0 0",        "Lineto 4 0",
                                         "Lineto 3 0.333333", "Curveto 1.66667 0.777778 0.777778 1.66667 0.333333 3",
                                         "Lineto 0 4",        "ClosePath"};
  EXPECT_EQ(sink.ops, want);
  // Lifecycle: Close clips and flushes; End pops without a second flush.
  clip.Close();
  EXPECT_EQ(clip.State(), 2);
  sink.ops.clear();
  clip.End();
  EXPECT_EQ(sink.ops, std::vector<std::string>{"PopClip"});
  // A refused clip object is never flushed, its path still sent.
  Sink refused;
  refused.rec->lineartAnswer = -1;
  MeshClip none(refused.rec, nullptr, true);
  none.DefineTriangle(0, 0, 1, 0, 0, 1);
  none.Close();
  none.End();
  for (const auto& s : refused.ops) EXPECT_NE(s.rfind("FlushObject", 0), 0u) << s;
}

TEST(ShadingMesh, CurveFlatness) {
  struct Case {
    ShPoint a, b, c, d;
    bool want;
  } cases[] = {
      {{0, 0}, {0, 0}, {1000, 0}, {1000, 0}, true},  // coinciding handles, however long
      {{0, 0}, {30, 4}, {60, -4}, {90, 0}, true},    // within 5 of the chord
      {{0, 0}, {30, 6}, {60, 0}, {90, 0}, false},    // 6 away
      {{0, 0}, {-6, 0}, {60, 0}, {90, 0}, false},    // outside the widened box
      {{5, 5}, {6, 6}, {4, 4}, {5, 5}, true},        // no chord
      {{0, 0}, {10, 100}, {20, 100}, {30, 0}, false},
  };
  for (const Case& k : cases) EXPECT_EQ(ShCurveIsFlat(k.a, k.b, k.c, k.d, 5), k.want) << k.b.x << " " << k.b.y;
}

TEST(ShadingMesh, PatchSubdivisionTable) {
  Sink sink;
  ZRMShading* shading = Axial(0, 0, 1, 0, true, true);
  Settings s(shading, sink.rec);
  struct Case {
    const char* what;
    double width, height;
    double c0, c1;  // colours at p00 and p30 (s direction), the others equal
    double u1, u2;  // inner points of E3 and E1 along s
    size_t minQuads, maxQuads;
  } cases[] = {
      {"small flat square", 10, 10, 0.5, 0.5, 1.0 / 3, 2.0 / 3, 1, 1},
      {"long in f", 100, 10, 0.5, 0.5, 1.0 / 3, 2.0 / 3, 8, 8},
      {"long in s, evenly spaced", 10, 100, 0, 1, 1.0 / 3, 2.0 / 3, 1, 1},
      {"long in s, bunched controls", 10, 100, 0, 1, 0.2, 0.8, 2, 64},
      // f is halved ten times at most; s is final at once (evenly spaced, one colour).
      {"huge", 1e7, 1e7, 0.5, 0.5, 1.0 / 3, 2.0 / 3, 1024, 1024},
  };
  for (const Case& k : cases) {
    const int32_t colorants[1] = {1};
    Mesh mesh(1, sink.rec, 1, colorants, 2400, s.settings.flatness);
    ShVertexDefiner definer{&mesh, 0, 1, &s.settings};
    ShPatch patch;
    const double fs[12] = {0, 1.0 / 3, 2.0 / 3, 1, 1, 1, 1, 2.0 / 3, 1.0 / 3, 0, 0, 0};
    const double ss[12] = {0, 0, 0, 0, k.u1, k.u2, 1, 1, 1, 1, k.u2, k.u1};
    for (int i = 0; i < 12; ++i) patch.P[i] = {fs[i] * k.width, ss[i] * k.height};
    // Interior points on the bilinear square.
    patch.P[12] = {k.width / 3, k.height / 3};
    patch.P[13] = {2 * k.width / 3, k.height / 3};
    patch.P[14] = {2 * k.width / 3, 2 * k.height / 3};
    patch.P[15] = {k.width / 3, 2 * k.height / 3};
    patch.colours[0] = {k.c0};
    patch.colours[1] = {k.c0};
    patch.colours[2] = {k.c1};
    patch.colours[3] = {k.c1};
    const int corners[4] = {0, 3, 6, 9};
    for (int c = 0; c < 4; ++c) patch.I[c] = definer.define(patch.P[corners[c]], patch.colours[c].data());
    ShSubdividePatch(patch, definer, nullptr, 0, 0);
    const size_t quads = mesh.Quads().size() / 4;
    EXPECT_GE(quads, k.minQuads) << k.what;
    EXPECT_LE(quads, k.maxQuads) << k.what;
    // Each split defines only its two new corners: vertices = 4 + 2 * splits = 2 * quads + 2.
    EXPECT_EQ(static_cast<size_t>(mesh.VertexCount()), 2 * quads + 2) << k.what;
  }
  ZRM_ShadingRelease(shading);
}

TEST(ShadingMesh, TriangleSubdivision) {
  Sink sink;
  // A curved function along t: mode 2 splits edges whose colour leaves linear.
  ZRMShading* curved = Axial(0, 0, 1, 0, true, true, 1);
  {
    ZRMFunction* f = Exponential({0}, {1}, 3);
    curved->SetFunctions(&f, 1);
  }
  Settings s(curved, sink.rec);
  const int32_t colorants[1] = {1};
  struct Case {
    int32_t mode;
    ShPoint p[3];
    double t[3];
    bool split;
  } cases[] = {
      {0, {{0, 0}, {1000, 0}, {0, 1000}}, {0, 1, 0.5}, false},  // mode 0: defined directly
      {2, {{0, 0}, {1000, 0}, {0, 1000}}, {0, 0, 0}, false},    // one colour: linear
      {2, {{0, 0}, {1000, 0}, {0, 1000}}, {0, 1, 0.5}, true},   // t^3 over a large triangle
      {2, {{0, 0}, {10, 0}, {0, 10}}, {0, 1, 0.5}, false},      // small edges count as linear
  };
  for (const Case& k : cases) {
    Mesh mesh(0, sink.rec, 1, colorants, 2400, s.settings.flatness);
    ShVertexDefiner definer{&mesh, k.mode, 1, &s.settings};
    ShCorner c[3];
    for (int i = 0; i < 3; ++i) {
      c[i].point = k.p[i];
      c[i].values = {k.t[i]};
      c[i].index = definer.define(c[i].point, c[i].values.data());
    }
    if (k.mode == 0)
      mesh.DefineTriangle(c[0].index, c[1].index, c[2].index);
    else
      ShSubdivideTriangle(c, definer, 0);
    EXPECT_EQ(mesh.Triangles().size() > 3, k.split) << k.mode << " " << k.t[1];
    if (k.split) {
      // Every vertex value of mode 2 is the colour of its t: the mesh holds t^3 at the corners.
      EXPECT_NEAR(mesh.VertexValue(1, 0), 1, 1e-12);
    }
  }
  // With L0 = L1 > L2 the edge opposite corner 0 is split first: the first new vertex lies
  // halfway between corners 1 and 2.
  {
    Mesh mesh(0, sink.rec, 1, colorants, 2400, s.settings.flatness);
    ShVertexDefiner definer{&mesh, 2, 1, &s.settings};
    ShCorner c[3];
    const ShPoint p[3] = {{0, 0}, {1000, 0}, {500, 1000}};
    for (int i = 0; i < 3; ++i) {
      c[i].point = p[i];
      c[i].values = {i == 0 ? 0.0 : 1.0};
      c[i].index = definer.define(c[i].point, c[i].values.data());
    }
    // L0 = L1 = 1.25e6 > L2 = 1e6.
    ShSubdivideTriangle(c, definer, 0);
    ASSERT_GT(mesh.VertexCount(), 3);
    EXPECT_EQ(mesh.VertexX(3), static_cast<int32_t>(750 * 254000.0 / 2400));
    EXPECT_EQ(mesh.VertexY(3), static_cast<int32_t>(500 * 254000.0 / 2400));
  }
  ZRM_ShadingRelease(curved);
}

// A mesh with a point far off the visible box (damaged mesh data) is rasterised over the
// visible part only: at 180 lines per inch a box of 100 device units at 2400 dpi is 8 rows of 8
// samples, not the 750,000 rows the whole mesh would take. A mesh wholly outside emits nothing.
TEST(ShadingMesh, RasterIsBoundedByTheVisibleBox) {
  Sink sink;
  const int32_t colorants[1] = {1};
  const double v[1] = {0.5};
  const double visible[4] = {0, 0, 100, 100};
  Mesh far(0, sink.rec, 1, colorants, 2400, 5);
  far.SetVisible(visible);
  far.DefineTriangle(far.DefineVertex(0, 0, v), far.DefineVertex(100, 0, v), far.DefineVertex(0, 1e7, v));
  far.Render();
  std::size_t rows = 0;
  for (const std::string& op : sink.ops) {
    if (op.rfind("Binary ", 0) != 0) continue;
    ++rows;
    EXPECT_LE(std::stol(op.substr(7)), 9) << op;
  }
  EXPECT_GE(rows, 1u);
  EXPECT_LE(rows, 9u);
  sink.ops.clear();
  Mesh outside(0, sink.rec, 1, colorants, 2400, 5);
  outside.SetVisible(visible);
  outside.DefineTriangle(outside.DefineVertex(1e6, 1e6, v), outside.DefineVertex(2e6, 1e6, v),
                         outside.DefineVertex(1e6, 2e6, v));
  outside.Render();
  EXPECT_TRUE(sink.ops.empty());
}
