// The bitmap contour tracer: the vertex order of small cases, and masks traced
// through the base consumer's image path, filled back with Cairo (no
// antialiasing, non-zero winding), giving exactly the mask's set pixels; the
// inverted data type traces the inverse. Masks are random (holes, runs that
// touch at corners), ImageMagick text and a G4 TIFF of text.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "odl/bmtrace.h"
#include "odl/odl_baseclass.h"

namespace {

using Points = std::vector<std::pair<int, int>>;

void Collect(void* consumer, const bmtrace_node* first) {
  auto* out = static_cast<std::vector<Points>*>(consumer);
  out->emplace_back();
  for (const bmtrace_node* n = first; n; n = n->next) out->back().push_back({n->column, n->row});
}

// Rows of transitions for a mask given as strings ('#' set).
std::vector<Points> TraceRows(int width, const std::vector<std::string>& rows,
                              std::vector<size_t>* handedAt = nullptr) {
  std::vector<Points> out;
  BMTracer t;
  EXPECT_EQ(t.Begin(int(rows.size()), width, &out, &Collect), 0);
  for (const std::string& r : rows) {
    std::vector<int32_t> tr;
    char cur = '.';
    for (int x = 0; x < int(r.size()); ++x)
      if (r[size_t(x)] != cur) {
        tr.push_back(x);
        cur = r[size_t(x)];
      }
    EXPECT_EQ(t.Row(tr.data(), int32_t(tr.size())), 0);
    if (handedAt) handedAt->push_back(out.size());
  }
  EXPECT_EQ(t.End(), 0);
  return out;
}

// A consumer that keeps the path its image path draws.
class PathCatcher : public ODL_TBase {
 public:
  PathCatcher() : ODL_TBase(nullptr) {}
  const char* ClassName() const override { return "PathCatcher"; }
  void Moveto(double x, double y) override {
    polygons.push_back({{x, y}});
    ODL_TBase::Moveto(x, y);
  }
  void Lineto(double x, double y) override {
    polygons.back().push_back({x, y});
    ODL_TBase::Lineto(x, y);
  }
  void ClosePath() override {
    ++closed;
    ODL_TBase::ClosePath();
  }
  std::vector<std::vector<std::pair<double, double>>> polygons;
  int closed = 0;
};

struct Mask {
  int w = 0, h = 0;
  std::vector<uint8_t> bits;  // rows of (w + 7) / 8 bytes, most significant bit first
  int Stride() const { return (w + 7) / 8; }
  bool At(int x, int y) const { return (bits[size_t(y * Stride() + x / 8)] >> (7 - x % 8)) & 1; }
  void Set(int x, int y) { bits[size_t(y * Stride() + x / 8)] |= uint8_t(0x80 >> (x % 8)); }
};

// The mask's rows through ObjectImagePath / BinaryImagePath / EndObjectImagePath.
PathCatcher* Trace(const Mask& m, int32_t dataType) {
  auto* c = new PathCatcher();
  ODL_ConsumerAddRef(c);
  OfferedDataMode offered{};
  offered.rows = uint32_t(m.h);
  offered.columns = uint32_t(m.w);
  offered.bitsPerSample = 1;
  offered.dataType = dataType;
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  RequestedDataMode requested{};
  EXPECT_GE(c->ObjectImagePath(0, nullptr, 0, identity, 1, 0, 0, &offered, &requested, nullptr), 0);
  for (int y = 0; y < m.h; ++y) EXPECT_EQ(c->BinaryImagePath(m.Stride(), &m.bits[size_t(y * m.Stride())]), 0);
  c->EndObjectImagePath();
  return c;
}

// Fills the polygons with Cairo and compares every pixel with the mask.
void ExpectFillsBack(const Mask& m, const PathCatcher& c, bool inverse, const std::string& what) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, m.w, m.h);
  cairo_t* cr = cairo_create(s);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  for (const auto& p : c.polygons) {
    cairo_move_to(cr, p[0].first, p[0].second);
    for (size_t i = 1; i < p.size(); ++i) cairo_line_to(cr, p[i].first, p[i].second);
    cairo_close_path(cr);
  }
  cairo_fill(cr);
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  int wrong = 0;
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) {
      const bool want = m.At(x, y) != inverse;
      const bool got = data[y * stride + x] != 0;
      if (want != got && ++wrong <= 5) ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") want " << want;
    }
  EXPECT_EQ(wrong, 0) << what;
  EXPECT_EQ(c.closed, int(c.polygons.size())) << what;
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

void ExpectBothWays(const Mask& m, const std::string& what) {
  PathCatcher* c = Trace(m, ODL_BASIC);
  ExpectFillsBack(m, *c, false, what);
  // Outlines run with the set pixels on their right (rows downwards): every
  // vertex joins a horizontal and a vertical segment.
  for (const auto& p : c->polygons) {
    ASSERT_GE(p.size(), 4u) << what;
    for (size_t i = 0; i < p.size(); ++i) {
      const auto& a = p[i];
      const auto& b = p[(i + 1) % p.size()];
      EXPECT_TRUE(a.first == b.first || a.second == b.second) << what;
    }
  }
  ODL_ConsumerRelease(c);
  for (int32_t type : {ODL_BASIC_INVERTED, ODL_REDUCED_INVERTED, ODL_RLE_INVERTED}) {
    PathCatcher* inv = Trace(m, type);
    ExpectFillsBack(m, *inv, true, what + " inverted");
    ODL_ConsumerRelease(inv);
  }
}

}  // namespace

TEST(BmTrace, SmallCasesGiveTheirVerticesInOrder) {
  std::vector<size_t> at;
  auto one = TraceRows(10, {"..........", "..........", ".....#...."}, &at);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], (Points{{5, 3}, {5, 2}, {6, 2}, {6, 3}}));
  EXPECT_EQ(at, (std::vector<size_t>{0, 0, 0}));  // handed over by the end, at row 3

  auto diag = TraceRows(3, {"#..", ".#."});
  ASSERT_EQ(diag.size(), 1u);
  EXPECT_EQ(diag[0], (Points{{1, 2}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}}));
  EXPECT_EQ(TraceRows(3, {".#.", "#.."}).size(), 1u);

  at.clear();
  auto ring = TraceRows(3, {"###", "#.#", "###"}, &at);
  ASSERT_EQ(ring.size(), 2u);
  EXPECT_EQ(ring[0], (Points{{2, 2}, {2, 1}, {1, 1}, {1, 2}}));
  EXPECT_EQ(ring[1], (Points{{0, 3}, {0, 0}, {3, 0}, {3, 3}}));
  EXPECT_EQ(at, (std::vector<size_t>{0, 0, 1}));  // the hole in row 2, the outline at the end

  at.clear();
  auto u = TraceRows(5, {"#...#", "#...#", "#####", "....."}, &at);
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(at, (std::vector<size_t>{0, 0, 0, 1}));

  EXPECT_TRUE(TraceRows(4, {"....", "...."}).empty());
  EXPECT_TRUE(TraceRows(4, {}).empty());
}

TEST(BmTrace, OddCountsAndBadTransitions) {
  struct Case {
    std::vector<int32_t> row;
    Points want;
  } cases[] = {
      {{2}, {{2, 1}, {2, 0}, {4, 0}, {4, 1}}},           // an open run ends at the width
      {{1, 3, 4}, {{1, 1}, {1, 0}, {3, 0}, {3, 1}}},     // a start at the width is dropped
      {{1, 9}, {{1, 1}, {1, 0}, {4, 0}, {4, 1}}},        // beyond the width is clamped
      {{-5, 2}, {{0, 1}, {0, 0}, {2, 0}, {2, 1}}},       // before the first column too
      {{1, 3, 2, 4}, {{1, 1}, {1, 0}, {4, 0}, {4, 1}}},  // going backwards: taken at 3, gap cancels
  };
  for (const Case& k : cases) {
    std::vector<Points> out;
    BMTracer t;
    ASSERT_EQ(t.Begin(1, 4, &out, &Collect), 0);
    EXPECT_EQ(t.Row(k.row.data(), int32_t(k.row.size())), 0);
    EXPECT_EQ(t.End(), 0);
    ASSERT_EQ(out.size(), 1u) << k.row.size();
    EXPECT_EQ(out[0], k.want);
  }
  // The process-wide tracer, and a row before any tracing.
  std::vector<Points> out;
  EXPECT_EQ(bmtrace_row(nullptr, 0), 1);
  ASSERT_EQ(bmtrace_begin(1, 4, &out, &Collect), 0);
  const int32_t row[] = {0, 4};
  EXPECT_EQ(bmtrace_row(row, 2), 0);
  EXPECT_EQ(bmtrace_end(), 0);
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(bmtrace_end(), 1);
}

TEST(BmTrace, RandomMasksFillBackExactly) {
  std::mt19937 rng(20261230);
  for (int round = 0; round < 60; ++round) {
    Mask m;
    m.w = 1 + int(rng() % 70);
    m.h = 1 + int(rng() % 50);
    m.bits.assign(size_t(m.Stride() * m.h), 0);
    const int density = 20 + int(rng() % 60);
    const bool checker = round % 5 == 0;  // runs touching only at corners everywhere
    for (int y = 0; y < m.h; ++y)
      for (int x = 0; x < m.w; ++x)
        if (checker ? (x + y) % 2 == 0 : int(rng() % 100) < density) m.Set(x, y);
    // Padding bits past the width are set, so the row's end is not read as mask.
    for (int y = 0; y < m.h; ++y)
      for (int x = m.w; x < m.Stride() * 8; ++x) m.bits[size_t(y * m.Stride() + x / 8)] |= uint8_t(0x80 >> (x % 8));
    ExpectBothWays(m, "round " + std::to_string(round));
  }
  // Filled blocks with holes of every size.
  Mask m;
  m.w = 40;
  m.h = 30;
  m.bits.assign(size_t(m.Stride() * m.h), 0);
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x)
      if (!((x % 8 > 1 && x % 8 < 2 + y % 6) && y % 7 > 1)) m.Set(x, y);
  ExpectBothWays(m, "holes");
}

TEST(BmTrace, ImageMagickTextFillsBackExactly) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bmtrace_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  int traced = 0;
  for (int size : {9, 17, 40, 96}) {
    const std::string file = (dir / ("text" + std::to_string(size) + ".pbm")).string();
    const std::string cmd = "convert -size " + std::to_string(size * 6) + "x" + std::to_string(size * 2) +
                            " xc:white -fill black -pointsize " + std::to_string(size) + " -annotate +4+" +
                            std::to_string(size * 3 / 2) + " 'Ag@8#&Bw' -monochrome pbm:" + file + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) continue;
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    Mask m;
    in >> magic >> m.w >> m.h;
    in.get();
    if (magic != "P4" || m.w <= 0 || m.h <= 0) continue;
    m.bits.resize(size_t(m.Stride() * m.h));
    in.read(reinterpret_cast<char*>(m.bits.data()), std::streamsize(m.bits.size()));
    ASSERT_TRUE(in) << file;
    ExpectBothWays(m, "text " + std::to_string(size));
    ++traced;
  }
  // A G4-compressed TIFF of text (tiffcp -c g4), decoded by ImageMagick.
  const std::string tif = (dir / "text.tif").string(), g4 = (dir / "g4.tif").string(), pbm = (dir / "g4.pbm").string();
  const std::string cmd =
      "convert -size 420x90 xc:white -fill black -pointsize 50 -annotate +6+64 'Qx#Rg' "
      "-monochrome -type bilevel -depth 1 -compress none " +
      tif + " 2>/dev/null && tiffcp -c g4 " + tif + " " + g4 + " 2>/dev/null && convert " + g4 + " pbm:" + pbm +
      " 2>/dev/null";
  const bool made = std::system(cmd.c_str()) == 0;
  EXPECT_TRUE(made) << cmd;
  if (made) {
    std::ifstream in(pbm, std::ios::binary);
    std::string magic;
    Mask m;
    in >> magic >> m.w >> m.h;
    in.get();
    ASSERT_EQ(magic, "P4");
    m.bits.resize(size_t(m.Stride() * m.h));
    in.read(reinterpret_cast<char*>(m.bits.data()), std::streamsize(m.bits.size()));
    ASSERT_TRUE(in);
    ExpectBothWays(m, "G4 TIFF");
    ++traced;
  }
  std::filesystem::remove_all(dir);
  EXPECT_EQ(traced, 5);  // four sizes of text and the G4 TIFF
}

TEST(BmTrace, ImagePathMapsCornersThroughTheImageMatrix) {
  auto* c = new PathCatcher();
  ODL_ConsumerAddRef(c);
  OfferedDataMode offered{};
  offered.rows = 2;
  offered.columns = 10;
  offered.bitsPerSample = 1;
  offered.dataType = ODL_BASIC;
  const double m[6] = {2, 0, 0.5, -1, 10, 20};
  RequestedDataMode requested{};
  EXPECT_EQ(c->BinaryImagePath(1, "\xff"), 0);  // no image path open: nothing
  ASSERT_GE(c->ObjectImagePath(0, nullptr, 0, m, 1, 0, 0, &offered, &requested, nullptr), 0);
  const uint8_t rows[2][2] = {{0x00, 0x00}, {0x04, 0x00}};  // pixel (5, 1)
  for (const auto& r : rows) EXPECT_EQ(c->BinaryImagePath(2, r), 0);
  EXPECT_TRUE(c->polygons.empty());  // handed over only when the path ends
  c->EndObjectImagePath();
  ASSERT_EQ(c->polygons.size(), 1u);
  auto at = [&](double x, double y) { return std::make_pair(2 * x + 0.5 * y + 10, -y + 20); };
  EXPECT_EQ(c->polygons[0], (std::vector<std::pair<double, double>>{at(5, 2), at(5, 1), at(6, 1), at(6, 2)}));
  EXPECT_EQ(c->closed, 1);
  // Chunks without data, of a negative length or longer than a row read no byte beyond the row.
  c->polygons.clear();
  ASSERT_GE(c->ObjectImagePath(0, nullptr, 0, m, 1, 0, 0, &offered, &requested, nullptr), 0);
  EXPECT_EQ(c->BinaryImagePath(4, nullptr), 0);
  EXPECT_EQ(c->BinaryImagePath(-3, rows[1]), 0);
  const uint8_t set[2] = {0xFF, 0xFF};
  EXPECT_EQ(c->BinaryImagePath(INT64_MAX, set), 0);
  c->EndObjectImagePath();
  ASSERT_EQ(c->polygons.size(), 1u);
  EXPECT_EQ(c->polygons[0], (std::vector<std::pair<double, double>>{at(0, 3), at(0, 2), at(10, 2), at(10, 3)}));
  ODL_ConsumerRelease(c);
}
