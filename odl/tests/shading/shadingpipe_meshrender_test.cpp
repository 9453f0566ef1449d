// The mesh's raster output: one image object per mesh, its negotiation with the next component
// (requests, refusals, the bounded number of offers, the region of interest held inside the
// raster), the interleavings and the transfer functions, as tables of cases.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shading_test_support.h"
#include "shadingpipe_mesh.h"

using namespace shadingtest;

namespace {

// A next component that answers image offers from a script and keeps the data it receives.
class ImageSink : public ODL_TBase {
 public:
  explicit ImageSink(ODL_TEnvironment* env) : ODL_TBase(env) {}
  const char* ClassName() const override { return "ImageSink"; }
  std::vector<int32_t> answers;  // one per offer; the last repeats
  int32_t organisation = ODL_PIXEL_INTERLEAVED;
  int32_t roi[4] = {0, 0, -1, -1};  // top, bottom, left, right; -1 leaves the offer's
  std::vector<std::string> ops;
  std::vector<std::vector<uint8_t>> data;
  std::vector<uint32_t> requests;
  double itm[6] = {0, 0, 0, 0, 0, 0};
  uint32_t rows = 0, columns = 0, planes = 0;

  void SetColor(int32_t n, const int32_t* c, const double* v) override {
    ODL_TBase::SetColor(n, c, v);
    ops.push_back("SetColor " + std::to_string(n) + " " + std::to_string(c[0]) + ":" + Num(v[0]));
  }
  int32_t ObjectImage(uint32_t, const char*, int32_t type, const double* m, uint32_t n, uint32_t request, uint32_t,
                      const OfferedDataMode* offered, RequestedDataMode* requested, const ImageHints*) override {
    EXPECT_EQ(type, ODL_SINGLE_TONE);
    requests.push_back(request);
    std::copy(m, m + 6, itm);
    rows = offered->rows, columns = offered->columns, planes = n;
    EXPECT_EQ(offered->organisation, ODL_PIXEL_INTERLEAVED);
    for (uint32_t k = 0; k < n; ++k) EXPECT_EQ(offered->colorIndex[k], k + 1);
    requested->organisation = organisation;
    if (roi[2] != -1) {
      requested->top = roi[0], requested->bottom = roi[1], requested->left = roi[2], requested->right = roi[3];
    }
    const size_t at = std::min<size_t>(request, answers.size() - 1);
    ops.push_back("ObjectImage " + std::to_string(request));
    return answers[at];
  }
  void Binary(int64_t length, const void* bytes) override {
    const auto* b = static_cast<const uint8_t*>(bytes);
    data.emplace_back(b, b + length);
  }
  void EndObjectImage() override { ops.push_back("EndObjectImage"); }
  void FlushObject(int32_t kind, uint32_t id) override {
    ops.push_back("FlushObject " + std::to_string(kind) + " " + std::to_string(id));
  }
};

struct Fixture {
  ODL_TEnvironment* env = ODL_ContextAddRef(new ODL_TEnvironment());
  ImageSink* sink;
  Fixture() {
    ODL_PrepareEnvironment(nullptr, nullptr, env);
    sink = static_cast<ImageSink*>(ODL_ConsumerAddRef(new ImageSink(ODL_ContextAddRef(env))));
  }
  ~Fixture() {
    ODL_ConsumerRelease(sink);
    ODL_ContextRelease(env);
  }
};

// A square of side 40 device pixels at 180 lines per inch (R = 180, flatness 180 / 480): one
// quad whose components are flat 0.2, 0.6, 1.0 (as many as n).
std::unique_ptr<Mesh> Square(ImageSink* sink, int n) {
  static const int32_t colorants[3] = {3, 5, 7};
  auto mesh = std::make_unique<Mesh>(1, sink, n, colorants, 180, 180.0 / 480);
  const double values[3] = {0.2, 0.6, 1.0};
  const double corners[4][2] = {{0, 0}, {40, 0}, {40, 40}, {0, 40}};
  int32_t v[4];
  for (int i = 0; i < 4; ++i) v[i] = mesh->DefineVertex(corners[i][0], corners[i][1], values);
  mesh->DefineQuad(v[0], v[1], v[2], v[3]);
  return mesh;
}

}  // namespace

TEST(MeshRender, Negotiation) {
  struct Case {
    const char* what;
    std::vector<int32_t> answers;
    std::vector<std::string> want;  // after the SetColor lines
    size_t rows;                    // Binary calls
  } cases[] = {
      {"accepted as object 0", {0}, {"ObjectImage 0", "EndObjectImage"}, 40},
      {"refused", {-1}, {"ObjectImage 0"}, 0},
      {"one request, then object 7",
       {-2, 7},
       {"ObjectImage 0", "ObjectImage 1", "EndObjectImage", "FlushObject 2 7"},
       40},
  };
  for (const Case& k : cases) {
    Fixture f;
    f.sink->answers = k.answers;
    Square(f.sink, 1)->Render();
    ASSERT_GE(f.sink->ops.size(), 1u) << k.what;
    EXPECT_EQ(f.sink->ops[0], "SetColor 1 3:100") << k.what;
    EXPECT_EQ(std::vector<std::string>(f.sink->ops.begin() + 1, f.sink->ops.end()), k.want) << k.what;
    EXPECT_EQ(f.sink->data.size(), k.rows) << k.what;
  }
  // A consumer that keeps asking is offered the image 200 times; then nothing more is sent.
  Fixture f;
  f.sink->answers = {-3};
  Square(f.sink, 1)->Render();
  ASSERT_EQ(f.sink->requests.size(), 200u);
  EXPECT_EQ(f.sink->requests.back(), 199u);
  EXPECT_EQ(f.sink->data.size(), 0u);
  EXPECT_EQ(f.sink->ops.back(), "ObjectImage 199");
  // A mesh without pieces emits nothing, not even its colours.
  Fixture e;
  e.sink->answers = {0};
  const int32_t colorants[1] = {1};
  Mesh empty(1, e.sink, 1, colorants, 180, 180.0 / 480);
  const double v[1] = {0.5};
  empty.DefineVertex(0, 0, v);
  empty.Render();
  EXPECT_TRUE(e.sink->ops.empty());
}

TEST(MeshRender, ImageGeometryAndInterleavings) {
  struct Case {
    const char* what;
    int n;
    int32_t organisation;
    size_t calls, length;
  } cases[] = {
      {"one component asked pixel-interleaved: plane rows", 1, ODL_PIXEL_INTERLEAVED, 40, 40},
      {"pixel", 3, ODL_PIXEL_INTERLEAVED, 40, 120},
      {"line", 3, ODL_LINE_INTERLEAVED, 120, 40},
      {"plane", 3, ODL_PLANE_INTERLEAVED, 120, 40},
  };
  for (const Case& k : cases) {
    Fixture f;
    f.sink->answers = {0};
    f.sink->organisation = k.organisation;
    std::unique_ptr<Mesh> mesh = Square(f.sink, k.n);
    mesh->Render();
    EXPECT_EQ(f.sink->planes, static_cast<uint32_t>(k.n)) << k.what;
    // 40 device pixels at R = 180 and 180 lines per inch: 40 x 40 samples over the box.
    EXPECT_EQ(f.sink->rows, 40u);
    EXPECT_EQ(f.sink->columns, 40u);
    const double scale = 254000.0 / 180;
    const int32_t* b = mesh->Bounds();
    EXPECT_NEAR(f.sink->itm[0], (b[2] - b[0] + 1) / scale / 40, 1e-12);
    EXPECT_NEAR(f.sink->itm[3], (b[3] - b[1] + 1) / scale / 40, 1e-12);
    EXPECT_EQ(f.sink->itm[4], b[0] / scale);
    ASSERT_EQ(f.sink->data.size(), k.calls) << k.what;
    const uint8_t want[3] = {51, 153, 255};
    for (size_t call = 0; call < k.calls; ++call) {
      ASSERT_EQ(f.sink->data[call].size(), k.length) << k.what;
      for (size_t i = 0; i < k.length; ++i) {
        // The component of each byte by the interleaving; the noise moves a sample by one level.
        const size_t component = k.n == 1                                  ? 0
                                 : k.organisation == ODL_PIXEL_INTERLEAVED ? i % 3
                                 : k.organisation == ODL_LINE_INTERLEAVED  ? call % 3
                                                                           : call / 40;
        EXPECT_NEAR(f.sink->data[call][i], want[component], 1) << k.what << " call " << call << " byte " << i;
      }
    }
  }
}

TEST(MeshRender, RegionOfInterestAndTransfer) {
  struct Case {
    int32_t roi[4];  // top, bottom, left, right as the consumer writes them
    size_t rows, width;
  } cases[] = {
      {{10, 20, 5, 15}, 10, 10},
      {{-10, 500, -3, 900}, 40, 40},  // held inside the raster
      {{30, 10, 20, 5}, 0, 0},        // reversed: empty
  };
  for (const Case& k : cases) {
    Fixture f;
    f.sink->answers = {0};
    std::copy(k.roi, k.roi + 4, f.sink->roi);
    Square(f.sink, 1)->Render();
    ASSERT_EQ(f.sink->data.size(), k.rows) << k.roi[0];
    for (const auto& row : f.sink->data) EXPECT_EQ(row.size(), k.width);
    EXPECT_EQ(f.sink->ops.back(), "EndObjectImage");
  }
  // Transfer: s becomes trunc(255 - 255 t(v)) with v = (255 - s) / 255; the identity keeps s
  // (up to the truncation), an inverting function mirrors it.
  for (bool identity : {true, false}) {
    Fixture plain, transferred;
    plain.sink->answers = transferred.sink->answers = {0};
    Square(plain.sink, 1)->Render();
    std::unique_ptr<ZRMFunction> f(identity ? Exponential({0}, {1}) : Exponential({1}, {0}));
    ZRMFunction* functions[1] = {f.get()};
    std::unique_ptr<Mesh> mesh = Square(transferred.sink, 1);
    mesh->SetTransferFunctions(functions);
    mesh->Render();
    ASSERT_EQ(plain.sink->data.size(), transferred.sink->data.size());
    for (size_t r = 0; r < plain.sink->data.size(); ++r)
      for (size_t i = 0; i < plain.sink->data[r].size(); ++i) {
        const int s = plain.sink->data[r][i], t = transferred.sink->data[r][i];
        if (identity)
          EXPECT_NEAR(t, s, 1);
        else
          EXPECT_NEAR(t, 255 - s, 1);
      }
  }
}
