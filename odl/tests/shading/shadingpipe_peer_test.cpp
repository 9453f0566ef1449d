// The shading pipe against Ghostscript: the PostScript shfill pages of testdata/odl rendered by
// Ghostscript's tiffsep at the pipe's raster resolution (72 dpi, antialiasing off) and the same
// shadings built in the model and expanded by the pipe into a consumer that paints what reaches
// it (fills in flat colours or in the forwarded shading colour, under its clips; paths filled by
// Cairo). Axial and nested radial shadings: every plate within three levels for 99 % of the
// pixels away from edges and within one level on average. Meshes: the clip path of the pieces'
// outlines covers the pixels Ghostscript paints, differing only along edges.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../odl_tiffsep_support.h"
#include "shading_test_support.h"
#include "shadingpipe.h"
#include "odl/zrm_vignette.h"
#include "vuro/pagedevice_baseclass.h"

using namespace shadingtest;

namespace {

constexpr int kSize = 200;  // the pages are 200 x 200 points, rendered at 72 dpi

using Plane = std::vector<uint8_t>;  // kSize x kSize, top row first

using odltest::HaveGhostscript;

// The ink plates (255 full) of a page rendered by tiffsep, Cyan Magenta Yellow Black.
std::vector<Plane> GhostscriptPlates(const std::string& page) {
  odltest::TiffsepPlates plates =
      odltest::RenderTiffsep(std::string(QX_TESTDATA_DIR) + "/odl/" + page, 72, {"Cyan", "Magenta", "Yellow", "Black"});
  if (plates.width != uint32_t(kSize) || plates.height != uint32_t(kSize)) return {};
  return std::move(plates.planes);
}

// The colour of a forwarded (extended) axial or radial shading at a point of shading space;
// false where a radial shading paints nothing.
bool ForwardedColour(const ZRMShading& shading, double x, double y, double* out) {
  double s = 0;
  const double* domain = nullptr;
  if (shading.GetShadingType() == 2) {
    const auto& a = static_cast<const ZRMAxialShading&>(shading);
    const double dx = a.GetX1() - a.GetX0(), dy = a.GetY1() - a.GetY0();
    s = ((x - a.GetX0()) * dx + (y - a.GetY0()) * dy) / (dx * dx + dy * dy);
    domain = a.GetDomain();
  } else {
    const auto& r = static_cast<const ZRMRadialShading&>(shading);
    const double cx = r.GetX1() - r.GetX0(), cy = r.GetY1() - r.GetY0(), dr = r.GetR1() - r.GetR0();
    const double px = x - r.GetX0(), py = y - r.GetY0();
    const double A = cx * cx + cy * cy - dr * dr, B = px * cx + py * cy + r.GetR0() * dr;
    const double C = px * px + py * py - r.GetR0() * r.GetR0();
    if (std::fabs(A) < 1e-12) {
      s = C / (2 * B);
    } else {
      const double disc = B * B - A * C;
      if (disc < 0) return false;
      // The larger parameter whose radius is not negative wins.
      const double s1 = (B + std::sqrt(disc)) / A, s2 = (B - std::sqrt(disc)) / A;
      s = std::max(s1, s2);
      if (r.GetR0() + s * dr < 0) s = std::min(s1, s2);
    }
    if (r.GetR0() + s * dr < 0) return false;
    domain = r.GetDomain();
  }
  s = std::clamp(s, 0.0, 1.0);
  const double t = domain[0] + s * (domain[1] - domain[0]);
  shading.EvalFunction(&t, out);
  return true;
}

// The next component that paints: fills in colour 1 or the shading colour, under the clips.
class Painter : public ODL_TBase {
 public:
  explicit Painter(ODL_TEnvironment* env) : ODL_TBase(env) {
    const int32_t all = 8191;
    Option("REGISTER_CC", &all, ODL_TYPE_INT);
    // A page device at 72 dpi: device units are the plates' pixels.
    VURO_Object* dict = VURO_New(VURO_DictClass());
    VURO_Object* array = VURO_New(VURO_ArrayClass());
    VURO_ArPutDoubleAt(array, 72, -2);
    VURO_ArPutDoubleAt(array, 72, -2);
    VURO_DiPutStringKey(dict, array, kVURO_ObjectCopy, ODL_PD_HWRESOLUTION);
    VURO_PdSetDict(GetPageDevice(), dict);
    VURO_Destruct(dict);
    for (auto& p : plates) p.assign(kSize * kSize, 0);
    painted.assign(kSize * kSize, 0);
    paints.push_back({});
  }
  const char* ClassName() const override { return "Painter"; }

  std::vector<Plane> plates = std::vector<Plane>(4);
  Plane painted;
  std::vector<Plane> clipsMade;  // every clip's own coverage, in order

  void Moveto(double x, double y) override {
    Point(x, y);
    path_.push_back({0, {dx_, dy_}});
    ODL_TBase::Moveto(x, y);
  }
  void Lineto(double x, double y) override {
    Point(x, y);
    path_.push_back({1, {dx_, dy_}});
    ODL_TBase::Lineto(x, y);
  }
  void Curveto(double x1, double y1, double x2, double y2, double x3, double y3) override {
    Segment s{2, {}};
    Point(x1, y1);
    s.p[0] = dx_, s.p[1] = dy_;
    Point(x2, y2);
    s.p[2] = dx_, s.p[3] = dy_;
    Point(x3, y3);
    s.p[4] = dx_, s.p[5] = dy_;
    path_.push_back(s);
    ODL_TBase::Curveto(x1, y1, x2, y2, x3, y3);
  }
  void ClosePath() override {
    path_.push_back({3, {}});
    ODL_TBase::ClosePath();
  }
  void GstateSave() override {
    ODL_TBase::GstateSave();
    paints.push_back(paints.back());
  }
  void GstateRestore() override {
    ODL_TBase::GstateRestore();
    if (paints.size() > 1) paints.pop_back();
  }
  void SetColor(int32_t n, const int32_t* c, const double* v) override {
    ODL_TBase::SetColor(n, c, v);
    if (n >= 1 && n < 8) colourColorant_[n] = c[0] >= 1 && c[0] <= 4 && c[1] == 0 && v[0] == 100 ? c[0] : 0;
    if (n != 1) return;
    Paint& p = paints.back();
    p.shading.reset();
    for (double& f : p.flat) f = 0;
    for (int i = 0; c[i] != 0; ++i)
      if (c[i] >= 1 && c[i] <= 4) p.flat[c[i] - 1] = v[i] / 100;
  }
  std::shared_ptr<ZRMShading> forwarded;
  double forwardedMatrix[6] = {1, 0, 0, 1, 0, 0};

  void SetShadingColor(ZRMShading* s, const double m[6]) override {
    forwarded.reset(s->Clone());
    ODL_ConcatMatrix(forwardedMatrix, m, GetMatrix());
    Paint& p = paints.back();
    p.shading.reset(s->Clone());
    double pattern[6];
    ODL_ConcatMatrix(pattern, m, GetMatrix());
    ODL_InvertMatrix(p.inverse, pattern);
    ODL_TBase::SetShadingColor(s, m);
  }
  // Images (the meshes' rasters): plane k paints the colorant of colour k + 1 under the clip.
  Plane imaged;
  int32_t ObjectImage(uint32_t, const char*, int32_t, const double* itm, uint32_t planes, uint32_t, uint32_t,
                      const OfferedDataMode* offered, RequestedDataMode* requested, const ImageHints*) override {
    ODL_ConcatMatrix(imageMatrix_, itm, GetMatrix());
    imagePlanes_ = planes;
    imageRows_ = offered->rows;
    imageColumns_ = offered->columns;
    requested->organisation = ODL_PIXEL_INTERLEAVED;
    imageData_.clear();
    return 0;
  }
  void Binary(int64_t length, const void* bytes) override {
    const auto* b = static_cast<const uint8_t*>(bytes);
    imageData_.insert(imageData_.end(), b, b + length);
  }
  void EndObjectImage() override {
    if (imaged.empty()) imaged.assign(kSize * kSize, 0);
    double inverse[6];
    ODL_InvertMatrix(inverse, imageMatrix_);
    const size_t stride = static_cast<size_t>(imageColumns_) * imagePlanes_;
    if (imageData_.size() < stride * imageRows_) return;
    for (int r = 0; r < kSize; ++r)
      for (int x = 0; x < kSize; ++x) {
        const size_t i = static_cast<size_t>(r * kSize + x);
        if (!clips_.empty() && !clips_.back()[i]) continue;
        double u, v;
        ShMap(inverse, x + 0.5, kSize - r - 0.5, u, v);
        const double column = std::floor(u), row = std::floor(v);
        if (column < 0 || row < 0 || column >= imageColumns_ || row >= imageRows_) continue;
        const uint8_t* sample =
            &imageData_[static_cast<size_t>(row) * stride + static_cast<size_t>(column) * imagePlanes_];
        for (int k = 0; k < 4; ++k) plates[static_cast<size_t>(k)][i] = 0;
        for (uint32_t k = 0; k < imagePlanes_ && k + 1 < 8; ++k)
          if (colourColorant_[k + 1]) plates[static_cast<size_t>(colourColorant_[k + 1] - 1)][i] = sample[k];
        painted[i] = 1;
        imaged[i] = 1;
      }
  }

  void NZWClip() override { Clip(CAIRO_FILL_RULE_WINDING); }
  void EOClip() override { Clip(CAIRO_FILL_RULE_EVEN_ODD); }
  int32_t PopClip() override {
    if (!clips_.empty()) clips_.pop_back();
    return ODL_TBase::PopClip();
  }
  void Render(int32_t mode) override {
    if (mode == ODL_NZW_FILL || mode == ODL_EO_FILL) {
      const Plane area = Fill(mode == ODL_EO_FILL ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
      const Paint& p = paints.back();
      for (int r = 0; r < kSize; ++r)
        for (int x = 0; x < kSize; ++x) {
          const size_t i = static_cast<size_t>(r * kSize + x);
          if (!area[i] || (!clips_.empty() && !clips_.back()[i])) continue;
          double c[4] = {p.flat[0], p.flat[1], p.flat[2], p.flat[3]};
          if (p.shading) {
            double sx, sy;
            ShMap(p.inverse, x + 0.5, kSize - r - 0.5, sx, sy);
            if (!ForwardedColour(*p.shading, sx, sy, c)) continue;
          }
          for (int k = 0; k < 4; ++k)
            plates[static_cast<size_t>(k)][i] = static_cast<uint8_t>(std::lround(std::clamp(c[k], 0.0, 1.0) * 255));
          painted[i] = 1;
        }
    }
    path_.clear();
    ODL_TBase::Render(mode);
  }

 private:
  struct Segment {
    int kind;  // 0 move, 1 line, 2 curve, 3 close
    double p[6];
  };
  struct Paint {
    double flat[4] = {0, 0, 0, 0};
    std::shared_ptr<ZRMShading> shading;
    double inverse[6] = {1, 0, 0, 1, 0, 0};
  };
  std::vector<Paint> paints;

  void Point(double x, double y) { ODL_TBase::Transform(x, y, &dx_, &dy_); }
  // The pixels whose centres the path covers under the rule.
  Plane Fill(cairo_fill_rule_t rule) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, rule);
    for (const Segment& s : path_) {
      if (s.kind == 0) cairo_move_to(cr, s.p[0], kSize - s.p[1]);
      if (s.kind == 1) cairo_line_to(cr, s.p[0], kSize - s.p[1]);
      if (s.kind == 2) cairo_curve_to(cr, s.p[0], kSize - s.p[1], s.p[2], kSize - s.p[3], s.p[4], kSize - s.p[5]);
      if (s.kind == 3) cairo_close_path(cr);
    }
    cairo_fill(cr);
    cairo_surface_flush(surface);
    Plane out(kSize * kSize, 0);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int r = 0; r < kSize; ++r)
      for (int x = 0; x < kSize; ++x) out[static_cast<size_t>(r * kSize + x)] = data[r * stride + x] ? 1 : 0;
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return out;
  }
  void Clip(cairo_fill_rule_t rule) {
    Plane area = Fill(rule);
    clipsMade.push_back(area);
    if (!clips_.empty())
      for (size_t i = 0; i < area.size(); ++i) area[i] = area[i] && clips_.back()[i];
    clips_.push_back(std::move(area));
    path_.clear();
    ODL_TBase::NZWClip();
  }

  std::vector<Segment> path_;
  std::vector<Plane> clips_;
  int32_t colourColorant_[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  double imageMatrix_[6] = {1, 0, 0, 1, 0, 0};
  uint32_t imagePlanes_ = 0, imageRows_ = 0, imageColumns_ = 0;
  std::vector<uint8_t> imageData_;
  double dx_ = 0, dy_ = 0;
};

// A shading pipe at 72 dpi in front of a painter, on a 200 x 200 page, colours 1..4 the
// process inks.
struct PaintChain {
  ODL_TEnvironment* env = ODL_ContextAddRef(new ODL_TEnvironment());
  Painter* painter;
  ODL_TPipeShading* pipe;
  // resolution: the pipe's; 192 dpi gives its meshes 72 lines per inch, the plates' pixels.
  explicit PaintChain(int32_t resolution = 72) {
    ODL_PrepareEnvironment(nullptr, nullptr, env);
    painter = static_cast<Painter*>(ODL_ConsumerAddRef(new Painter(ODL_ContextAddRef(env))));
    pipe = ODL_NewPipeShading(ODL_ContextAddRef(env));
    pipe->Link(ODL_ConsumerAddRef(painter));
    pipe->Option("LwResolution", &resolution, ODL_TYPE_INT);
    double hw[6];
    pipe->SetMatrix(pipe->GetHWResolution(hw));
    const double media[4] = {0, 0, kSize, kSize};
    ODL_SetPageBox(pipe, "MediaBox", media);
    DefineProcessColours(pipe, 4);
  }
  ~PaintChain() {
    ODL_ConsumerRelease(pipe);
    ODL_ConsumerRelease(painter);
    ODL_ContextRelease(env);
  }
};

// Pixels whose 5 x 5 neighbourhood lies wholly inside or wholly outside the mask.
bool AwayFromEdges(const Plane& mask, int x, int r) {
  const uint8_t v = mask[static_cast<size_t>(r * kSize + x)];
  for (int dr = -2; dr <= 2; ++dr)
    for (int dx = -2; dx <= 2; ++dx) {
      const int xx = x + dx, rr = r + dr;
      if (xx < 0 || rr < 0 || xx >= kSize || rr >= kSize) continue;
      if (mask[static_cast<size_t>(rr * kSize + xx)] != v) return false;
    }
  return true;
}

// Every plate within `levels` (three) of the peer's for 99 % of the pixels away from the edges of
// what either painted, and within one level on average.
void ExpectPlatesAgree(const std::vector<Plane>& ours, const Plane& painted, const Plane& covered,
                       const std::vector<Plane>& theirs, const std::string& what, int levels = 3) {
  for (int k = 0; k < 4; ++k) {
    size_t counted = 0, close = 0;
    double sum = 0;
    int worst = 0;
    for (int r = 0; r < kSize; ++r)
      for (int x = 0; x < kSize; ++x) {
        const size_t i = static_cast<size_t>(r * kSize + x);
        if (!AwayFromEdges(painted, x, r) || !AwayFromEdges(covered, x, r)) continue;
        const int delta = std::abs(ours[static_cast<size_t>(k)][i] - theirs[static_cast<size_t>(k)][i]);
        ++counted;
        close += delta <= levels;
        sum += delta;
        worst = std::max(worst, delta);
      }
    ASSERT_GT(counted, 1000u) << what;
    EXPECT_GE(static_cast<double>(close) / counted, 0.99) << what << " plate " << k << " worst " << worst;
    EXPECT_LE(sum / counted, 1.0) << what << " plate " << k;
    std::printf("[ peer   ] %s plate %d: mean %.3f, worst %d levels over %zu pixels\n", what.c_str(), k, sum / counted,
                worst, counted);
  }
}

ZRMFunction* Exp4(std::vector<double> c0, std::vector<double> c1, double n) {
  const double d[2] = {0, 1};
  return new ZRMExponentialFunction(n, 4, d, c0.data(), c1.data());
}

// The shadings of the pages, built in the model with the same numbers.
ZRMShading* PageShading(const std::string& page) {
  const double d[2] = {0, 1};
  if (page == "shfill_axial.ps") {
    const double coords[4] = {30, 40, 170, 120};
    ZRMFunction* f = Exp4({0, 0.2, 1, 0}, {1, 0.8, 0, 0.5}, 1);
    auto* s = new ZRMAxialShading(4, coords, &f, 1);
    return ZRM_ShadingAddRef(s);
  }
  if (page == "shfill_axial_extend.ps") {
    const double coords[4] = {60, 100, 140, 60}, bounds[1] = {0.4}, encode[4] = {0, 1, 0, 1};
    std::vector<std::unique_ptr<ZRMFunction>> parts;
    parts.emplace_back(Exp4({0, 0, 0, 0}, {1, 0, 0.5, 0}, 1));
    parts.emplace_back(Exp4({1, 0, 0.5, 0}, {0, 1, 0, 0.3}, 2));
    ZRMFunction* f = new ZRMStitchingFunction(std::move(parts), d, bounds, encode);
    auto* s = new ZRMAxialShading(4, coords, &f, 1);
    s->SetExtend(true, true);
    return ZRM_ShadingAddRef(s);
  }
  if (page == "shfill_radial.ps") {
    const double coords[6] = {90, 100, 15, 110, 90, 80}, range[8] = {0, 1, 0, 1, 0, 1, 0, 1};
    ZRMFunction* f = new ZRMPSCalcFunction(1, 4, d, range, "{ dup dup mul exch 1 exch sub 0.5 0.25 }");
    return ZRM_ShadingAddRef(new ZRMRadialShading(4, coords, &f, 1));
  }
  if (page == "shfill_radial_extend.ps") {
    const double coords[6] = {100, 100, 60, 80, 110, 10}, range[8] = {0, 1, 0, 1, 0, 1, 0, 1};
    const uint8_t samples[12] = {0xFF, 0, 0, 0, 0x80, 0x80, 0x80, 0, 0, 0xFF, 0x40, 0x80};
    const int size[1] = {3};
    ZRMFunction* f = new ZRMSampledFunction(1, 4, size, 8, d, range,
                                            std::make_unique<ZRMStringDataSource>(samples, sizeof samples, 8));
    auto* s = new ZRMRadialShading(4, coords, &f, 1);
    s->SetExtend(true, true);
    return ZRM_ShadingAddRef(s);
  }
  return nullptr;
}

}  // namespace

TEST(ShadingPipePeer, AxialAndNestedRadialAgreeWithGhostscript) {
  if (!HaveGhostscript()) GTEST_SKIP() << "no Ghostscript";
  for (const char* page :
       {"shfill_axial.ps", "shfill_axial_extend.ps", "shfill_radial.ps", "shfill_radial_extend.ps"}) {
    const std::vector<Plane> theirs = GhostscriptPlates(page);
    ASSERT_EQ(theirs.size(), 4u) << page;
    PaintChain chain;
    if (std::string(page) == "shfill_axial_extend.ps") {
      // 20 30 150 120 rectclip
      LineartHints hints = {{0, 0, 0, 0}, 4, ODL_CONSUME_NZW_CLIP, ODL_REUSE_NEVER, 0, 1};
      chain.pipe->ObjectLineart(0, 0, 0, &hints);
      chain.pipe->Moveto(20, 30);
      chain.pipe->Lineto(170, 30);
      chain.pipe->Lineto(170, 150);
      chain.pipe->Lineto(20, 150);
      chain.pipe->ClosePath();
      chain.pipe->NZWClip();
    }
    chain.pipe->ObjectShading(PageShading(page));
    // Ghostscript's coverage: where any plate has ink, or where the painter painted.
    Plane covered(kSize * kSize, 0);
    for (size_t i = 0; i < covered.size(); ++i)
      covered[i] = chain.painter->painted[i] || theirs[0][i] || theirs[1][i] || theirs[2][i] || theirs[3][i];
    ExpectPlatesAgree(chain.painter->plates, chain.painter->painted, covered, theirs, page);
  }
}

namespace {

bool HaveMutool() { return std::system("mutool -v > /dev/null 2>&1 && command -v ps2pdf > /dev/null 2>&1") == 0; }

// The plates of the second peer: the page made a PDF by pdfwrite, drawn by mutool at 72 dpi
// without antialiasing into a CMYK PAM (none when that fails).
std::vector<Plane> MutoolPlates(const std::string& page) {
  const std::string folder = std::string(QX_TEST_TMP_DIR) + "/mudraw-" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  const std::string command = "ps2pdf '" + std::string(QX_TESTDATA_DIR) + "/odl/" + page + "' '" + folder +
                              "/page.pdf' > /dev/null 2>&1 && mutool draw -q -r 72 -A 0 -c cmyk -o '" + folder +
                              "/page.pam' '" + folder + "/page.pdf' > /dev/null 2>&1";
  std::vector<Plane> plates;
  if (std::system(command.c_str()) == 0) {
    std::FILE* f = std::fopen((folder + "/page.pam").c_str(), "rb");
    if (f) {
      std::string header;
      char line[128];
      while (std::fgets(line, sizeof line, f) && std::string(line) != "ENDHDR\n") header += line;
      std::vector<uint8_t> pixels(kSize * kSize * 4);
      if (header.find("WIDTH 200") != std::string::npos &&
          std::fread(pixels.data(), 1, pixels.size(), f) == pixels.size()) {
        plates.assign(4, Plane(kSize * kSize, 0));
        for (size_t i = 0; i < kSize * kSize; ++i)
          for (size_t k = 0; k < 4; ++k) plates[k][i] = pixels[4 * i + k];
      }
      std::fclose(f);
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return plates;
}

// Where any plate has ink.
Plane Inked(const std::vector<Plane>& plates) {
  Plane out(kSize * kSize, 0);
  if (plates.size() != 4) return {};
  for (size_t i = 0; i < out.size(); ++i) out[i] = plates[0][i] || plates[1][i] || plates[2][i] || plates[3][i];
  return out;
}

Plane MutoolCoverage(const std::string& page) { return Inked(MutoolPlates(page)); }

// The mesh pages of testdata/odl: their DataSource arrays (records of flag for types 4, 6 and 7,
// points, CMYK colours).
struct MeshPage {
  const char* file;
  int type, points, colours;
  std::vector<double> numbers;
};

std::vector<MeshPage> MeshPages() {
  return {
      {"shfill_triangles.ps", 4, 1, 1, {0, 20,  20,  0.2, 0.5, 1,   0.3, 0, 120, 30,  1,   0.2, 0.3, 0.3,
                                        0, 40,  150, 0.5, 1,   0.2, 0.3, 0, 130, 60,  0.3, 0.3, 1,   0.9,
                                        0, 180, 180, 1,   1,   0.2, 0.2, 0, 90,  170, 0.2, 0.8, 0.5, 0.6}},
      {"shfill_lattice.ps", 5, 1, 1, {20,  20,  0.2, 0.5, 1,   0.3, 100, 30,  1,   0.2, 0.3, 0.3, 180, 20,
                                      0.5, 1,   0.2, 0.3, 30,  100, 0.3, 0.3, 1,   0.9, 110, 90,  1,   1,
                                      0.2, 0.2, 170, 110, 0.2, 0.8, 0.5, 0.6, 20,  180, 0.9, 0.2, 0.2, 0.2,
                                      90,  150, 0.4, 0.4, 0.4, 0.4, 180, 180, 0.2, 1,   1,   0.2}},
      {"shfill_coons.ps", 6, 12, 4, {0,   30,  30,  60,  10,  120, 50,  170, 30,  190, 80,  160, 130, 170,
                                     170, 120, 150, 60,  190, 30,  170, 10,  120, 50,  70,  0.2, 0.4, 1,
                                     0.2, 1,   0.3, 0.3, 0.2, 0.4, 1,   0.2, 0.2, 0.3, 0.3, 0.6, 1}},
      {"shfill_tensor.ps", 7, 16, 4, {0,   20,  20,  70,  10,  130, 30,  180, 20,  170, 80,  190, 130,
                                      180, 180, 130, 170, 70,  190, 20,  180, 30,  130, 10,  70,  60,
                                      60,  140, 60,  140, 140, 60,  140, 0.2, 0.4, 1,   0.2, 1,   0.3,
                                      0.3, 0.2, 0.4, 1,   0.2, 0.2, 0.3, 0.3, 0.6, 1}},
  };
}

// The page's shading built in the model from the same data (one reference, handed over).
ZRMShading* MeshPageShading(const MeshPage& page) {
  const double decode[12] = {0, 200, 0, 200, 0, 1, 0, 1, 0, 1, 0, 1};
  // The same data packed: 8-bit flags, 32-bit coordinates over [0 200], 8-bit components.
  Packer p;
  const size_t record = (page.type == 5 ? 0 : 1) + 2 * page.points + 4 * page.colours;
  for (size_t at = 0; at + record <= page.numbers.size(); at += record) {
    const double* v = &page.numbers[at];
    if (page.type != 5) p.U8(*v++);
    for (int i = 0; i < 2 * page.points; ++i) p.Coordinate(*v++, 0, 200);
    for (int i = 0; i < 4 * page.colours; ++i) p.U8(std::lround(*v++ * 255));
  }
  ZRMShading* shading = nullptr;
  if (page.type == 4) shading = new ZRMFreeFormGouraudTriangleMeshShading(4, p.Source(), 32, 8, 8, decode, nullptr, 0);
  if (page.type == 5)
    shading = new ZRMLatticeFormGouraudTriangleMeshShading(4, p.Source(), 32, 8, 3, decode, nullptr, 0);
  if (page.type == 6) shading = new ZRMCoonsPatchMeshShading(4, p.Source(), 32, 8, 8, decode, nullptr, 0);
  if (page.type == 7) shading = new ZRMTensorProductPatchMeshShading(4, p.Source(), 32, 8, 8, decode, nullptr, 0);
  return ZRM_ShadingAddRef(shading);
}

// Our clip against a peer's painted pixels: they may differ only along edges.
void ExpectCoverage(const Plane& ours, const Plane& theirs, const std::string& what) {
  size_t painted = 0, differing = 0;
  for (int r = 0; r < kSize; ++r)
    for (int x = 0; x < kSize; ++x) {
      const size_t i = static_cast<size_t>(r * kSize + x);
      painted += theirs[i];
      if (ours[i] == theirs[i]) continue;
      ++differing;
      EXPECT_FALSE(AwayFromEdges(ours, x, r) && AwayFromEdges(theirs, x, r)) << what << " at " << x << "," << r;
    }
  ASSERT_GT(painted, 2000u) << what;
  EXPECT_LT(static_cast<double>(differing) / painted, 0.05) << what;
}

}  // namespace

TEST(ShadingPipePeer, MeshClipCoversWhatThePeersPaint) {
  if (!HaveGhostscript()) GTEST_SKIP() << "no Ghostscript";
  const bool mutool = HaveMutool();
  for (const MeshPage& page : MeshPages()) {
    const std::vector<Plane> theirs = GhostscriptPlates(page.file);
    ASSERT_EQ(theirs.size(), 4u) << page.file;
    ZRMShading* shading = MeshPageShading(page);
    PaintChain chain;
    {
      MessageLog log(chain.env);
      chain.pipe->ObjectShading(shading);
    }
    ASSERT_EQ(chain.painter->clipsMade.size(), 1u) << page.file;
    const Plane& ours = chain.painter->clipsMade[0];
    Plane gs(kSize * kSize, 0);
    for (size_t i = 0; i < gs.size(); ++i) gs[i] = theirs[0][i] || theirs[1][i] || theirs[2][i] || theirs[3][i];
    ExpectCoverage(ours, gs, std::string(page.file) + " (Ghostscript)");
    if (mutool) {
      const Plane mu = MutoolCoverage(page.file);
      ASSERT_EQ(mu.size(), ours.size()) << page.file;
      ExpectCoverage(ours, mu, std::string(page.file) + " (mutool)");
    }
  }
}

// The forwarded shading colours of axial and nested radial shadings as the consumer keeps them:
// their kernel vignette parameters, turned back into a shading, give the forwarded shading's
// colours at points all over the page.
TEST(ShadingPipePeer, ForwardedShadingsEvaluateLikeTheirVignettes) {
  struct Case {
    ZRMShading* shading;
  } cases[] = {
      {Axial(30, 40, 170, 120, false, false, 4)},           {Axial(100, 10, 100, 190, true, false, 4)},
      {Radial(100, 100, 0, 100, 100, 80, false, false, 4)}, {Radial(90, 100, 15, 110, 90, 80, false, true, 4)},
      {Radial(100, 100, 60, 80, 110, 10, true, true, 4)},
  };
  struct Release {
    Case* cases;
    size_t n;
    ~Release() {
      for (size_t i = 0; i < n; ++i) ZRM_ShadingRelease(cases[i].shading);
    }
  } release{cases, sizeof cases / sizeof cases[0]};
  for (const Case& k : cases) {
    PaintChain chain;
    ShRenderer renderer;
    renderer.next = chain.painter;
    renderer.n = 4;
    renderer.colorants = {1, 2, 3, 4, 0};
    const double box[4] = {0, 0, kSize, kSize};
    std::copy(box, box + 4, renderer.box);
    ShRenderContext context;
    context.shading = k.shading;
    context.inputComponents = context.outputComponents = 4;
    // The painter holds colours 1..4 as the process inks (the chain declared them downstream).
    if (k.shading->GetShadingType() == 2)
      ShExpandAxial(renderer, context, 1);
    else
      ShExpandRadial(renderer, context, 1);
    ASSERT_TRUE(chain.painter->forwarded);
    const std::shared_ptr<const ZRMGROVignetteParams> params =
        ODL_MakeDeviceShading(chain.painter, chain.painter->forwarded.get(), chain.painter->forwardedMatrix);
    // Every forwarded shading has a kernel vignette form: the functions stay or are sampled.
    ASSERT_TRUE(params) << k.shading->GetShadingType();
    {
      ZRMColorInfo colours;
      double m[6];
      std::unique_ptr<ZRMShading> back(ZRMShadingFromGROVignetteParams(*params, box, colours, m));
      ASSERT_TRUE(back);
      double inverse[6], forwardedInverse[6];
      ODL_InvertMatrix(inverse, m);
      ODL_InvertMatrix(forwardedInverse, chain.painter->forwardedMatrix);
      for (int y = 5; y < kSize; y += 17)
        for (int x = 3; x < kSize; x += 13) {
          double a[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0}, sx, sy;
          ShMap(forwardedInverse, x, y, sx, sy);
          const bool paintsA = ForwardedColour(*chain.painter->forwarded, sx, sy, a);
          ShMap(inverse, x, y, sx, sy);
          const bool paintsB = ForwardedColour(*back, sx, sy, b);
          ASSERT_EQ(paintsA, paintsB) << x << "," << y;
          // The vignette's colour j is colorant colours.Find100PercentColorant(j + 1).
          for (int j = 0; j < back->GetNumberOfColorComponents(); ++j) {
            const int32_t colorant = colours.Find100PercentColorant(j + 1);
            ASSERT_GE(colorant, 1);
            EXPECT_NEAR(b[j], a[colorant - 1], 1.0 / 255) << x << "," << y << " colorant " << colorant;
          }
        }
    }
  }
}

// A cone (circles apart): the pipe's clip of the wedges together with the flat extension regions
// it paints covers what Ghostscript paints, differing only along edges.
TEST(ShadingPipePeer, ConeCoverageAgreesWithGhostscript) {
  if (!HaveGhostscript()) GTEST_SKIP() << "no Ghostscript";
  struct Page {
    const char* file;
    double coords[6];
    bool extend0, extend1;
  } pages[] = {
      {"shfill_cone.ps", {50, 60, 15, 140, 120, 40}, false, false},
      {"shfill_cone_extend.ps", {60, 50, 10, 130, 140, 30}, true, true},
      {"shfill_cone_reversed.ps", {140, 120, 40, 50, 60, 15}, false, true},
  };
  for (const Page& page : pages) {
    const std::vector<Plane> theirs = GhostscriptPlates(page.file);
    ASSERT_EQ(theirs.size(), 4u) << page.file;
    ZRMFunction* f = Exp4({0.2, 0.3, 1, 0.1}, {1, 0.2, 0.3, 0.4}, 1);
    auto* shading = new ZRMRadialShading(4, page.coords, &f, 1);
    shading->SetExtend(page.extend0, page.extend1);
    PaintChain chain;
    {
      MessageLog log(chain.env);
      chain.pipe->ObjectShading(ZRM_ShadingAddRef(shading));
    }
    ASSERT_EQ(chain.painter->clipsMade.size(), 1u) << page.file;
    Plane ours = chain.painter->clipsMade[0];
    for (size_t i = 0; i < ours.size(); ++i) ours[i] = ours[i] || chain.painter->painted[i];
    Plane gs(kSize * kSize, 0);
    for (size_t i = 0; i < gs.size(); ++i) gs[i] = theirs[0][i] || theirs[1][i] || theirs[2][i] || theirs[3][i];
    ExpectCoverage(ours, gs, page.file);
    // The extension regions carry the end colours where the wedges do not reach.
    if (page.extend0 && page.extend1) {
      size_t flat = 0;
      for (size_t i = 0; i < ours.size(); ++i) flat += chain.painter->painted[i];
      EXPECT_GT(flat, 1000u) << page.file;
    }
  }
}

// A shading colour filling a path (PatternType 2 in PostScript, SetShadingColor and a lineart in
// the stream): the path becomes the clip of the forwarded shading.
TEST(ShadingPipePeer, ShadingColourPaintAgreesWithGhostscript) {
  if (!HaveGhostscript()) GTEST_SKIP() << "no Ghostscript";
  for (const char* page : {"shfill_pattern_fill.ps", "shfill_pattern_mask.ps"}) {
    const std::vector<Plane> theirs = GhostscriptPlates(page);
    ASSERT_EQ(theirs.size(), 4u) << page;
    PaintChain chain;
    const double coords[4] = {20, 20, 180, 160}, identity[6] = {1, 0, 0, 1, 0, 0};
    ZRMFunction* f = Exp4({1, 0, 0.3, 0}, {0, 0.7, 1, 0.2}, 1);
    auto* shading = new ZRMAxialShading(4, coords, &f, 1);
    shading->SetExtend(true, true);
    // With both ends extended a kernel vignette holds the shading and the pipe would pass the
    // paint on untouched; a BBox the size of the page takes that form away, so the paint goes
    // through the pipe's clip and forwarding.
    const double bbox[4] = {0, 0, 200, 200};
    shading->SetBBox(bbox);
    chain.pipe->SetShadingColor(ZRM_ShadingAddRef(shading), identity);
    if (std::string(page) == "shfill_pattern_fill.ps") {
      LineartHints hints = {{0, 0, 0, 0}, 5, ODL_CONSUME_NZW_FILL, ODL_REUSE_NEVER, 0, 1};
      ASSERT_GE(chain.pipe->ObjectLineart(0, 0, 0, &hints), 0);
      chain.pipe->Moveto(100, 180);
      chain.pipe->Lineto(180, 120);
      chain.pipe->Lineto(150, 30);
      chain.pipe->Lineto(50, 30);
      chain.pipe->Lineto(20, 120);
      chain.pipe->ClosePath();
      chain.pipe->Render(ODL_NZW_FILL);
    } else {
      // The mask offered in run-length data is asked for again as Basic data, then traced by the
      // painter into the path that clips the shading.
      const uint8_t rows[8] = {0xF0, 0xF0, 0xCC, 0xCC, 0x3C, 0x3C, 0xFF, 0x81};
      const double itm[6] = {20, 0, 0, -20, 20, 180};
      OfferedDataMode offered = {8, 8, 1, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_RLE, nullptr};
      RequestedDataMode requested = ODL_DefaultRequestedMode(offered);
      ASSERT_EQ(chain.pipe->ObjectImage(0, "mask", ODL_IMAGE_MASK, itm, 1, 0, 0, &offered, &requested, nullptr),
                ODL_RequestDataTypeChange);
      offered.dataType = requested.dataType;
      ASSERT_EQ(chain.pipe->ObjectImage(0, "mask", ODL_IMAGE_MASK, itm, 1, 1, 0, &offered, &requested, nullptr), 0);
      for (uint8_t row : rows) chain.pipe->Binary(1, &row);
      chain.pipe->EndObject();
    }
    Plane gs(kSize * kSize, 0);
    for (size_t i = 0; i < gs.size(); ++i) gs[i] = theirs[0][i] || theirs[1][i] || theirs[2][i] || theirs[3][i];
    ExpectCoverage(chain.painter->painted, gs, page);
    for (int k = 0; k < 4; ++k) {
      size_t counted = 0, close = 0;
      for (int r = 0; r < kSize; ++r)
        for (int x = 0; x < kSize; ++x) {
          const size_t i = static_cast<size_t>(r * kSize + x);
          if (!AwayFromEdges(chain.painter->painted, x, r) || !chain.painter->painted[i]) continue;
          ++counted;
          close += std::abs(chain.painter->plates[static_cast<size_t>(k)][i] - theirs[static_cast<size_t>(k)][i]) <= 3;
        }
      ASSERT_GT(counted, 1000u) << page;
      EXPECT_GE(static_cast<double>(close) / counted, 0.99) << page << " plate " << k;
    }
  }
}

// The rasters of the meshes (function-based grids, triangle meshes, patch meshes, cones) at the
// pipe's raster resolution (the pipe at 192 dpi has 72 lines per inch, the plates' pixels),
// painted under their clips: every plate agrees with Ghostscript's tiffsep, and for types 4 to
// 7 with mutool's drawing of the PDF that pdfwrite makes of the page.
TEST(ShadingPipePeer, RasterColoursAgreeWithThePeers) {
  if (!HaveGhostscript()) GTEST_SKIP() << "no Ghostscript";
  const bool mutool = HaveMutool();
  struct Case {
    std::string file;
    ZRMShading* shading;
    bool secondPeer;
    int levels = 3;
  };
  std::vector<Case> cases;
  {
    const double d[4] = {0, 1, 0, 1}, range[8] = {0, 1, 0, 1, 0, 1, 0, 1}, m[6] = {160, 0, 0, 140, 20, 30};
    ZRMFunction* f = new ZRMPSCalcFunction(2, 4, d, range, "{ 2 copy add 2 div dup mul 0.1 }");
    auto* s = new ZRMFuncBasedShading(4, &f, 1);
    s->SetDomain(d);
    s->SetMatrix(m);
    cases.push_back({"shfill_function.ps", ZRM_ShadingAddRef(s), false});
  }
  // The strongly curved Coons patch: the subdivision stops when a piece's colours are within the
  // colour tolerance (0.02, five levels) of linear, so near its bent corner the pieces lie up to
  // five levels off (98.4 % of the pixels within three of both peers).
  for (const MeshPage& page : MeshPages())
    cases.push_back({page.file, MeshPageShading(page), true, page.type == 6 ? 5 : 3});
  struct Cone {
    const char* file;
    double coords[6];
    bool extend0, extend1;
  } cones[] = {
      {"shfill_cone.ps", {50, 60, 15, 140, 120, 40}, false, false},
      {"shfill_cone_extend.ps", {60, 50, 10, 130, 140, 30}, true, true},
      {"shfill_cone_reversed.ps", {140, 120, 40, 50, 60, 15}, false, true},
  };
  for (const Cone& c : cones) {
    ZRMFunction* f = Exp4({0.2, 0.3, 1, 0.1}, {1, 0.2, 0.3, 0.4}, 1);
    auto* s = new ZRMRadialShading(4, c.coords, &f, 1);
    s->SetExtend(c.extend0, c.extend1);
    cases.push_back({c.file, ZRM_ShadingAddRef(s), false});
  }
  for (const Case& k : cases) {
    const std::vector<Plane> theirs = GhostscriptPlates(k.file);
    ASSERT_EQ(theirs.size(), 4u) << k.file;
    PaintChain chain(192);
    {
      MessageLog log(chain.env);
      chain.pipe->ObjectShading(k.shading);
    }
    ASSERT_FALSE(chain.painter->imaged.empty()) << k.file << ": no raster";
    Plane covered = Inked(theirs);
    for (size_t i = 0; i < covered.size(); ++i) covered[i] = covered[i] || chain.painter->painted[i];
    ExpectPlatesAgree(chain.painter->plates, chain.painter->painted, covered, theirs, k.file + " (Ghostscript)",
                      k.levels);
    if (mutool && k.secondPeer) {
      const std::vector<Plane> mu = MutoolPlates(k.file);
      ASSERT_EQ(mu.size(), 4u) << k.file;
      Plane both = Inked(mu);
      for (size_t i = 0; i < both.size(); ++i) both[i] = both[i] || chain.painter->painted[i];
      ExpectPlatesAgree(chain.painter->plates, chain.painter->painted, both, mu, k.file + " (mutool)", k.levels);
    }
  }
}
