// The shading visitors on every shading type: gray to CMYK gives (0, 0, 0, 1 - gray), the
// transform visitor gives the transformer applied to the old colours within 1/255, slicing keeps
// the chosen components in order; packed mesh data converted record by record keeps its geometry
// when unpacked again; the dimension and data errors as a table.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "odl/zrm_shadingvisitor.h"
#include "odl/zrm_stringdatasource.h"
#include "zrm_test_transformer.h"

namespace {

const double kDomain[2] = {0, 1};

// Packed mesh records: 8-bit flags and coordinates and components, colours as given.
struct Records {
  // The calls append in stream order, so the order in which a test makes them is the layout of its
  // packed data.
  std::vector<uint8_t> bytes;
  void Flag(int f) { bytes.push_back(static_cast<uint8_t>(f)); }
  void Point(int x, int y) { bytes.insert(bytes.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y)}); }
  void Colour(const std::vector<int>& c) {
    for (int v : c) bytes.push_back(static_cast<uint8_t>(v));
  }
  // The 8 marks all bits of the last byte as used, so 16 bytes give a stream of 128 bits. The
  // meshes are read after their Records has gone out of scope, so the source must not depend on
  // `bytes` once it is built.
  ZRMStringDataSource* Source() const { return new ZRMStringDataSource(bytes.data(), bytes.size(), 8); }
};

// The range 0 to 255 for x and y makes an 8-bit coordinate decode to its own byte value, while a
// component byte b decodes to b / 255. For n = 1 the result has six entries: a pair each for x, y
// and the component.
std::vector<double> Decode(int n) {
  std::vector<double> d = {0, 255, 0, 255};
  for (int i = 0; i < n; ++i) d.insert(d.end(), {0, 1});
  return d;
}

// The mesh shadings of n components without functions: colours from colour(vertex).
std::vector<std::unique_ptr<ZRMShading>> Meshes(int n) {
  // As 37 is odd, different vertices get different bytes in a given component, so a swapped vertex
  // or component shows up in the comparisons. Vertex 1 gives 48, 139, 230. The modulus keeps the
  // value in a byte: component 2 of vertex 2 is 267 - 256 = 11.
  auto colour = [n](int v) {
    std::vector<int> c;
    for (int k = 0; k < n; ++k) c.push_back((37 * v + 91 * k + 11) % 256);
    return c;
  };
  const std::vector<double> d = Decode(n);
  // The tests index the result: 0 is the free-form mesh, 1 the lattice, 2 the Coons and 3 the
  // tensor-product patch mesh. A further mesh therefore belongs at the end.
  std::vector<std::unique_ptr<ZRMShading>> out;
  {
    Records r;  // a triangle, then one more by flag 1
    r.Flag(0), r.Point(10, 10), r.Colour(colour(0));
    r.Flag(0), r.Point(200, 20), r.Colour(colour(1));
    r.Flag(0), r.Point(100, 200), r.Colour(colour(2));
    // Flag 1 reuses the last two vertices of the triangle before, so this single record makes a
    // second triangle of vertices 1, 2 and 3.
    r.Flag(1), r.Point(220, 230), r.Colour(colour(3));
    out.emplace_back(new ZRMFreeFormGouraudTriangleMeshShading(n, r.Source(), 8, 8, 8, d.data(), nullptr, 0));
  }
  {
    Records r;  // two rows of three vertices
    // Lattice vertices carry no flag; the row length alone tells which are neighbours. The columns
    // lie at x = 20, 110, 200 and the rows at y = 20, 170, all within a byte.
    for (int v = 0; v < 6; ++v) r.Point(20 + 90 * (v % 3), 20 + 150 * (v / 3)), r.Colour(colour(v));
    // Here the 3 is the number of vertices per row, in the place where the other meshes take a
    // third bit width.
    out.emplace_back(new ZRMLatticeFormGouraudTriangleMeshShading(n, r.Source(), 8, 8, 3, d.data(), nullptr, 0));
  }
  for (int tensor = 0; tensor < 2; ++tensor) {
    Records r;  // a patch, then one sharing an edge (flag 2)
    r.Flag(0);
    // The largest index, 15, gives the point (205, 35), so no coordinate overflows its byte.
    for (int i = 0; i < (tensor ? 16 : 12); ++i) r.Point(10 + 13 * i, 200 - 11 * i);
    for (int c = 0; c < 4; ++c) r.Colour(colour(c));
    r.Flag(2);
    // A patch with a flag other than 0 takes four boundary points and two corner colours from its
    // predecessor. That leaves 12 - 4 = 8 or 16 - 4 = 12 points and two colours to write.
    for (int i = 0; i < (tensor ? 12 : 8); ++i) r.Point(30 + 7 * i, 40 + 9 * i);
    for (int c = 0; c < 2; ++c) r.Colour(colour(4 + c));
    if (tensor)
      out.emplace_back(new ZRMTensorProductPatchMeshShading(n, r.Source(), 8, 8, 8, d.data(), nullptr, 0));
    else
      out.emplace_back(new ZRMCoonsPatchMeshShading(n, r.Source(), 8, 8, 8, d.data(), nullptr, 0));
  }
  return out;
}

// The axial, radial and function-based shadings with one function of n outputs.
std::vector<std::unique_ptr<ZRMShading>> Smooth(int n) {
  std::vector<double> c0, c1;
  // With three components the ends are 0.1 to 0.9, 0.3 to 0.6 and 0.5 to 0.3. The slopes differ,
  // so a test that got two components the wrong way round would fail.
  for (int k = 0; k < n; ++k) c0.push_back(0.1 + 0.2 * k), c1.push_back(0.9 - 0.3 * k);
  // The tests don't delete a function after giving it to a shading, so each shading needs one of
  // its own and not a shared pointer.
  auto function = [&] {
    ZRMFunction* f = new ZRMExponentialFunction(1, n, kDomain, c0.data(), c1.data());
    return f;
  };
  std::vector<std::unique_ptr<ZRMShading>> out;
  // One array serves two layouts. The axial shading reads four values, an axis from (0, 0) to (5,
  // 100); the radial one reads six, a circle of radius 5 at (0, 0) and one of radius 80 at (100,
  // 50).
  const double coords[6] = {0, 0, 5, 100, 50, 80};
  ZRMFunction* f = function();
  out.emplace_back(new ZRMAxialShading(n, coords, &f, 1));
  f = function();
  out.emplace_back(new ZRMRadialShading(n, coords, &f, 1));
  // The range has room for four outputs, which limits n for this function.
  const double domain[4] = {0, 1, 0, 1}, range[8] = {0, 1, 0, 1, 0, 1, 0, 1};
  // The code drops y, then leaves a multiple of x below x for each component, and drops x at the
  // end. For n = 3 the outputs are 0.2x, 0.3x and 0.4x.
  std::string code = "{ pop";
  for (int k = 0; k < n; ++k) code += " dup " + std::to_string(0.2 + 0.1 * k) + " mul exch";
  code += " pop }";
  f = new ZRMPSCalcFunction(2, n, domain, range, code);
  out.emplace_back(new ZRMFuncBasedShading(n, &f, 1));
  return out;
}

std::unique_ptr<ZRMShading> Visited(ZRMShadingConvertVisitor& v, ZRMShading& s) {
  // The visitor keeps the result of the visit until TakeShading hands it over; from then on the
  // unique_ptr owns it.
  s.Accept(v);
  return std::unique_ptr<ZRMShading>(v.TakeShading());
}

// Every element's geometry equal and each colour checked by expect(old, new).
void CompareMeshes(ZRMShading& a, ZRMShading& b, const std::function<void(const double*, const double*)>& expect) {
  // The casts are unchecked, so both shadings must be of a mesh type; CompareAll sees to that for
  // the first one, and the tests that go through it expect the type to be kept.
  auto& m = static_cast<ZRMMeshShading&>(a);
  auto& n = static_cast<ZRMMeshShading&>(b);
  ASSERT_EQ(m.GetNumberOfElements(), n.GetNumberOfElements());
  // Without this, two empty meshes would pass with nothing compared.
  ASSERT_GT(m.GetNumberOfElements(), 0);
  for (int e = 0; e < m.GetNumberOfElements(); ++e) {
    const ZRMMeshElement &x = m.GetElement(e), &y = n.GetElement(e);
    for (int p = 0; p < x.GetNumberOfControlPoints(); ++p) {
      // Exact equality is right because a visitor has to keep the coordinate bits, and equal bits
      // under equal ranges decode to equal doubles.
      EXPECT_EQ(x.GetControlPointX(p), y.GetControlPointX(p));
      EXPECT_EQ(x.GetControlPointY(p), y.GetControlPointY(p));
    }
    for (int c = 0; c < x.GetNumberOfColors(); ++c) expect(x.GetColor(c), y.GetColor(c));
  }
}

void CompareSmooth(ZRMShading& a, ZRMShading& b, const std::function<void(const double*, const double*)>& expect) {
  EXPECT_EQ(a.GetShadingType(), b.GetShadingType());
  for (double t : {0.0, 0.3, 0.77, 1.0}) {
    // The function-based shading reads both inputs, the axial and radial ones just the first.
    // Taking 1 - t for the second keeps it in the domain and different from t.
    const double in[2] = {t, 1 - t};
    double x[8], y[8];
    a.EvalFunction(in, x);
    b.EvalFunction(in, y);
    expect(x, y);
  }
}

void CompareAll(ZRMShading& a, ZRMShading& b, const std::function<void(const double*, const double*)>& expect) {
  // Shading types 4 to 7 are the meshes; types 1 to 3 have colours that can be compared by
  // evaluating their functions.
  if (a.GetShadingType() >= 4)
    CompareMeshes(a, b, expect);
  else
    CompareSmooth(a, b, expect);
}

}  // namespace

TEST(ZRMShadingVisitor, GrayToCMYKOnEveryType) {
  auto shadings = Smooth(1);
  for (auto& m : Meshes(1)) shadings.push_back(std::move(m));
  for (auto& s : shadings) {
    const double background[1] = {0.4}, box[4] = {1, 2, 3, 4};
    s->SetBackground(background);
    s->SetBBox(box);
    s->SetAntiAlias(true);
    ZRMShadingGrayToCMYKVisitor v;
    std::unique_ptr<ZRMShading> out = Visited(v, *s);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->GetShadingType(), s->GetShadingType());
    EXPECT_EQ(out->GetNumberOfColorComponents(), 4);
    // Nobody has taken a reference yet, so the unique_ptr can be the sole owner of the new
    // shading.
    EXPECT_EQ(out->GetRefCount(), 0);
    EXPECT_TRUE(out->GetAntiAlias());
    EXPECT_EQ(out->GetBBox()[2], 3);
    EXPECT_NEAR(out->GetBackground()[3], 0.6, 1e-12);
    EXPECT_EQ(out->GetBackground()[0], 0);
    // The tight tolerance holds for the 8-bit meshes too, since inverting a byte loses nothing:
    // gray 48 / 255 becomes 207 / 255.
    CompareAll(*s, *out, [&](const double* g, const double* c) {
      EXPECT_NEAR(c[0], 0, 1e-9) << s->GetShadingType();
      EXPECT_NEAR(c[1], 0, 1e-9);
      EXPECT_NEAR(c[2], 0, 1e-9);
      EXPECT_NEAR(c[3], 1 - g[0], 1e-9) << s->GetShadingType();
    });
  }
}

TEST(ZRMShadingVisitor, TransformOnEveryType) {
  const TestTransformer transformer;
  auto shadings = Smooth(3);
  for (auto& m : Meshes(3)) shadings.push_back(std::move(m));
  // Both values of the flag must give the same colours within the tolerance, so the expectations
  // don't depend on it.
  for (bool force : {false, true})
    for (auto& s : shadings) {
      ZRMShadingTransformVisitor v(transformer, force);
      std::unique_ptr<ZRMShading> out = Visited(v, *s);
      ASSERT_TRUE(out);
      EXPECT_EQ(out->GetNumberOfColorComponents(), 4);
      CompareAll(*s, *out, [&](const double* rgb, const double* c) {
        double want[4];
        transformer.Transform(rgb, want);
        // The result may be rounded to its sample width, hence one 8-bit step. Vertex 0 has the
        // bytes 11, 102, 193, so the last output should be their mean, 102 / 255 = 0.4.
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(c[k], want[k], 1.0 / 255) << s->GetShadingType() << " output " << k;
      });
    }
  // A shading with one function per component gets one sampled function.
  ZRMFunction* f[3];
  // The three components run from 0 to 1, 0.1 to 0.8 and 0.2 to 0.6, each in a function with one
  // output.
  for (int k = 0; k < 3; ++k) {
    const double c0[1] = {0.1 * k}, c1[1] = {1 - 0.2 * k};
    f[k] = new ZRMExponentialFunction(1, 1, kDomain, c0, c1);
  }
  const double coords[4] = {0, 0, 100, 0};
  ZRMAxialShading axial(3, coords, f, 3);
  ZRMShadingTransformVisitor v(transformer, false);
  std::unique_ptr<ZRMShading> out = Visited(v, axial);
  ASSERT_EQ(out->GetNumberOfFunctions(), 1);
  // Function type 0 is a sampled function.
  EXPECT_EQ(out->GetFunction(0)->GetFunctionType(), 0);
  CompareSmooth(axial, *out, [&](const double* rgb, const double* c) {
    double want[4];
    transformer.Transform(rgb, want);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(c[k], want[k], 1.0 / 255);
  });
}

TEST(ZRMShadingVisitor, SlicingKeepsTheChosenComponents) {
  auto shadings = Smooth(3);
  for (auto& m : Meshes(3)) shadings.push_back(std::move(m));
  for (const std::vector<bool>& mask : {std::vector<bool>{true, false, true}, std::vector<bool>{false, true, false}})
    for (auto& s : shadings) {
      ZRMShadingSlicingVisitor v(mask);
      std::unique_ptr<ZRMShading> out = Visited(v, *s);
      ASSERT_TRUE(out);
      // The mask becomes a list of old indices: {true, false, true} gives 0 and 2, so new
      // component 1 is compared with old component 2.
      std::vector<int> kept;
      for (int k = 0; k < 3; ++k)
        if (mask[static_cast<size_t>(k)]) kept.push_back(k);
      EXPECT_EQ(out->GetNumberOfColorComponents(), static_cast<int>(kept.size()));
      CompareAll(*s, *out, [&](const double* all, const double* some) {
        for (size_t j = 0; j < kept.size(); ++j) EXPECT_NEAR(some[j], all[kept[j]], 1e-9) << s->GetShadingType();
      });
    }
  // Visiting twice and taking once gives the second result.
  auto meshes = Meshes(3);
  ZRMShadingSlicingVisitor v(std::vector<bool>{true, true, false});
  // This visit makes an axial shading, type 2, so finding type 4 below proves that the second
  // visit replaced it.
  shadings[0]->Accept(v);
  meshes[0]->Accept(v);
  std::unique_ptr<ZRMShading> out(v.TakeShading());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->GetShadingType(), 4);
  EXPECT_EQ(v.TakeShading(), nullptr);
}

TEST(ZRMShadingVisitor, DimensionAndDataErrors) {
  const TestTransformer transformer;
  const std::vector<double> d1 = Decode(1);
  // The vertices differ in their flags alone, so a case fails or passes by its flags.
  auto freeForm = [&](std::vector<int> flags) {
    Records r;
    for (int f : flags) r.Flag(f), r.Point(1, 2), r.Colour({7});
    return std::make_unique<ZRMFreeFormGouraudTriangleMeshShading>(1, r.Source(), 8, 8, 8, d1.data(), nullptr, 0);
  };
  struct Case {
    std::function<std::unique_ptr<ZRMShading>()> make;
    int visitor;  // 0 gray to CMYK, 1 transform, 2 slicing with a mask of two
    // An empty message stands for a visit that must succeed.
    std::string message;
  } cases[] = {
      {[] { return std::move(Smooth(3)[0]); }, 0,
       "ZRMShadingGrayToCMYKVisitor::Visit(): the number of color components in the visited axial shading should be "
       "1."},
      {[] { return std::move(Meshes(3)[2]); }, 0,
       "ZRMShadingGrayToCMYKVisitor::Visit(): the number of color components in the visited Coons patch mesh shading "
       "should be 1."},
      {[] { return std::move(Smooth(1)[2]); }, 1,
       "ZRMShadingTransformVisitor::Visit(): the number of color components in the visited function-based shading "
       "should be the same as the dimension of the input color space of the color convertor."},
      {[] { return std::move(Meshes(1)[1]); }, 1,
       "ZRMShadingTransformVisitor::Visit(): the number of color components in the visited lattice-form Gouraud shaded "
       "triangle mesh shading does not match the input dimension of the color convertor."},
      {[] { return std::move(Meshes(3)[3]); }, 2,
       "ZRMShadingSlicingVisitor::Visit(): the dimensions of the shading visitor and the number of color components in "
       "the visited Tensor-product patch mesh shading are not compatible."},
      {[] { return std::move(Smooth(1)[0]); }, 2,
       "ZRMShadingSlicingVisitor::Visit(): the dimensions of the shading visitor and the number of color components in "
       "the visited axial shading are not compatible."},
      // A first flag of 3 fails; a second vertex's flag 3 is copied unchecked.
      {[&] { return freeForm({3}); }, 0,
       "ZRMShadingGrayToCMYKVisitor::ConvertDataSource(): encountered a Type 4 Shading with an invalid data stream "
       "(flag=3 is not allowed!)"},
      {[&] { return freeForm({5}); }, 0,
       "ZRMShadingGrayToCMYKVisitor::ConvertDataSource(): got an unexpected value for 'flag'"},
      {[&] {
         return freeForm({0, 3, 3});
       },
       0, ""},
      // Two vertices per row of 8-bit coordinates and a component: 48-bit rows; 7 bytes fail.
      {[&] {
         const uint8_t bytes[7] = {1, 2, 3, 4, 5, 6, 7};
         return std::make_unique<ZRMLatticeFormGouraudTriangleMeshShading>(1, new ZRMStringDataSource(bytes, 7, 8), 8,
                                                                           8, 2, d1.data(), nullptr, 0);
       },
       0, "ZRMShadingGrayToCMYKVisitor::ConvertDataSource(): invalid shading data stream"},
  };
  for (const Case& k : cases) {
    std::unique_ptr<ZRMShading> s = k.make();
    std::unique_ptr<ZRMShadingConvertVisitor> v;
    if (k.visitor == 0) v = std::make_unique<ZRMShadingGrayToCMYKVisitor>();
    if (k.visitor == 1) v = std::make_unique<ZRMShadingTransformVisitor>(transformer, false);
    if (k.visitor == 2) v = std::make_unique<ZRMShadingSlicingVisitor>(std::vector<bool>{true, false});
    try {
      s->Accept(*v);
      // Reaching this line means that Accept did not throw, which is right just for the case with
      // the empty message.
      EXPECT_EQ(k.message, "") << "no error";
      std::unique_ptr<ZRMShading> out(v->TakeShading());
      EXPECT_TRUE(out);
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), k.message);
      // After a failed visit the visitor must hold no half-made shading.
      EXPECT_EQ(v->TakeShading(), nullptr);
    }
  }
  // Slicing walks the records of a mesh with functions too (the value t of each vertex copied), so
  // a bad flag fails there; the other visitors copy such a stream whole.
  const std::vector<double> d6 = {0, 255, 0, 255, 0, 1};
  auto functional = [&](std::vector<int> flags) {
    Records r;
    for (int f : flags) r.Flag(f), r.Point(1, 2), r.Colour({7});
    const double c0[2] = {0, 0}, c1[2] = {1, 1};
    ZRMFunction* f = new ZRMExponentialFunction(1, 2, kDomain, c0, c1);
    return std::make_unique<ZRMFreeFormGouraudTriangleMeshShading>(2, r.Source(), 8, 8, 8, d6.data(), &f, 1);
  };
  {
    auto bad = functional({3});
    ZRMShadingSlicingVisitor slicing(std::vector<bool>{true, false});
    try {
      bad->Accept(slicing);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "ZRMShadingSlicingVisitor::SliceDataSource(): encountered a Type 4 Shading with an invalid data "
                "stream (flag=3 is not allowed!)");
    }
    EXPECT_EQ(slicing.TakeShading(), nullptr);
    // The same visitor is used again after its failure. Flag 1 in the fourth record is valid
    // because a full triangle comes before it.
    auto good = functional({0, 0, 0, 1});
    good->Accept(slicing);
    std::unique_ptr<ZRMShading> out(slicing.TakeShading());
    ASSERT_TRUE(out);
    const auto& mesh = static_cast<const ZRMMeshShading&>(*out);
    const auto& source = static_cast<const ZRMMeshShading&>(*good);
    ASSERT_EQ(mesh.GetDataSource()->GetByteCount(), source.GetDataSource()->GetByteCount());
    for (uint64_t at = 0; at < 8 * source.GetDataSource()->GetByteCount(); at += 8) {
      // ReadBits advances the position it is given, so the two reads need copies of their own and
      // the loop variable stays at the byte being compared.
      uint64_t a = at, b = at;
      EXPECT_EQ(mesh.GetDataSource()->ReadBits(a, 8), source.GetDataSource()->ReadBits(b, 8)) << at;
    }
    // The stream is unchanged, so the drop from two components to one has to come from the sliced
    // function.
    EXPECT_EQ(mesh.GetNumberOfColorComponents(), 1);
  }
  // A mask that selects nothing fails in the shading's constructor.
  auto axial = std::move(Smooth(2)[0]);
  ZRMShadingSlicingVisitor none(std::vector<bool>{false, false});
  EXPECT_ANY_THROW(axial->Accept(none));
}
