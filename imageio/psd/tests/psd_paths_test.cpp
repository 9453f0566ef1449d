// Photoshop paths as line-work masks: subpaths with holes, boolean operations and open ends
// give the regions of the planar map, checked point by point against the shapes drawn; a path
// of a Photoshop file comes through the factory knot by knot.
#include <psd/psd_acq.h>
#include <psd/psd_file.h>
#include <psd/psd_paths.h>

#include <acquire/acq_pipe.h>
#include <iobase/iob_buffer.h>
#include <iobase/iob_utils.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// Records of a path, 26 bytes each, points as fractions (vertical, horizontal).
class PathRecords {
 public:
  // A length record: selector 0 (closed) or 3 (open), the boolean operation, the fill rule.
  void Length(std::uint16_t selector, std::uint16_t count, std::int16_t operation, std::int16_t rule) {
    Word(selector);
    Word(count);
    Word(static_cast<std::uint16_t>(operation));
    Word(static_cast<std::uint16_t>(rule));
    Pad();
  }
  // A corner knot: all three points on the anchor.
  void Corner(std::uint16_t selector, double v, double h) { Knot(selector, v, h, v, h, v, h); }
  void Knot(std::uint16_t selector, double v0, double h0, double v1, double h1, double v2, double h2) {
    Word(selector);
    for (double f : {v0, h0, v1, h1, v2, h2}) Fixed(f);
    Pad();
  }
  // A closed rectangle of four unlinked corners, top-left first.
  void Rectangle(std::int16_t operation, std::int16_t rule, double top, double left, double bottom, double right) {
    Length(0, 4, operation, rule);
    Corner(2, top, left);
    Corner(2, top, right);
    Corner(2, bottom, right);
    Corner(2, bottom, left);
  }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  void Word(std::uint16_t w) {
    bytes_.push_back(static_cast<std::uint8_t>(w >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(w));
  }
  void Fixed(double f) {
    const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(f * 16777216.0)));
    for (int b = 3; b >= 0; --b) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
  }
  void Pad() {
    while (bytes_.size() % 26) bytes_.push_back(0);
  }
  std::vector<std::uint8_t> bytes_;
};

using Regions = std::vector<PSD_TKnotList>;

// Even-odd inside test of a point against every contour of every region (the regions do not
// overlap, and a region's holes are its further contours).
bool Inside(const Regions& regions, double v, double h) {
  bool in = false;
  for (const PSD_TKnotList& r : regions) {
    std::vector<std::pair<double, double>> ring;
    auto flush = [&]() {
      for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const auto [vi, hi] = ring[i];
        const auto [vj, hj] = ring[j];
        if ((vi > v) != (vj > v) && h < (hj - hi) * (v - vi) / (vj - vi) + hi) in = !in;
      }
      ring.clear();
    };
    for (const ACQ_TKnotRecord& k : r) {
      if (k.kind == PSD_kKnotMoveTo && !ring.empty()) flush();
      if (k.kind == PSD_kKnotMoveTo || k.kind == PSD_kKnotLinkLineTo) ring.emplace_back(k.v1, k.h1);
      if (k.kind == PSD_kKnotClose && !ring.empty()) flush();
    }
    if (!ring.empty()) flush();
  }
  return in;
}

// The mask against the shape at sample points of the image (rows x columns real units), away
// from the shape's edges by more than a grid cell.
void ExpectMask(const Regions& regions, double rows, double columns, const std::function<int(double, double)>& shape,
                const std::string& what) {
  int checked = 0;
  for (double v = 0.25; v < rows; v += 1.0) {
    for (double h = 0.25; h < columns; h += 1.0) {
      const int expected = shape(v / rows, h / columns);
      if (expected < 0) continue;  // on an edge
      ASSERT_EQ(Inside(regions, v, h), expected == 1) << what << " at v " << v << " h " << h;
      ++checked;
    }
  }
  EXPECT_GT(checked, static_cast<int>(rows * columns / 2)) << what;
}

// 1 inside the rectangle, 0 outside, -1 within `e` of its edge (fractions).
int InRect(double v, double h, double top, double left, double bottom, double right, double e = 0.02) {
  if (v > top + e && v < bottom - e && h > left + e && h < right - e) return 1;
  if (v < top - e || v > bottom + e || h < left - e || h > right + e) return 0;
  return -1;
}

int Combine(int a, int b, const std::function<bool(bool, bool)>& op) {
  if (a < 0 || b < 0) return -1;
  return op(a == 1, b == 1) ? 1 : 0;
}

constexpr double kRows = 100, kColumns = 200;  // pixel units at resolution 1: grid scale 2

Regions Build(const PathRecords& p) {
  return PSD_TLWMaskTransfer::BuildMask(p.Bytes().data(), static_cast<std::uint32_t>(p.Bytes().size()), kRows, kColumns,
                                        2.0);
}

TEST(PsdPathMask, RectangleIsOneRegionOnTheHalfPixelGrid) {
  PathRecords p;
  p.Length(6, 0, 0, 0);  // a fill-rule record first, skipped
  p.Rectangle(-1, 0, 0.1, 0.2, 0.6, 0.7);
  const Regions r = Build(p);
  ASSERT_EQ(r.size(), 1u);
  ASSERT_GE(r[0].size(), 5u);  // a move, a line per side (the last back to the start), the close
  EXPECT_EQ(r[0].front().kind, PSD_kKnotMoveTo);
  EXPECT_EQ(r[0].back().kind, PSD_kKnotClose);
  for (std::size_t i = 1; i + 1 < r[0].size(); ++i) EXPECT_EQ(r[0][i].kind, PSD_kKnotLinkLineTo);
  for (const ACQ_TKnotRecord& k : r[0]) {
    if (k.kind == PSD_kKnotClose) continue;
    EXPECT_EQ(k.v1 * 2, std::round(k.v1 * 2));
    EXPECT_EQ(k.h1 * 2, std::round(k.h1 * 2));
    EXPECT_TRUE(std::fabs(k.v1 - 10) < 1 || std::fabs(k.v1 - 60) < 1) << k.v1;
    EXPECT_TRUE(std::fabs(k.h1 - 40) < 1 || std::fabs(k.h1 - 140) < 1) << k.h1;
  }
  ExpectMask(
      r, kRows, kColumns, [](double v, double h) { return InRect(v, h, 0.1, 0.2, 0.6, 0.7); }, "rectangle");
}

// The cases of the brief: a hole by the even-odd rule inside one path object, a difference,
// operations after the first, and an open subpath closed by a straight edge.
TEST(PsdPathMask, BooleanCasesGiveThePlanarMapsRegions) {
  struct Case {
    const char* name;
    std::function<void(PathRecords&)> records;
    std::function<int(double, double)> shape;
    std::size_t regions;
  };
  const std::vector<Case> cases = {
      {"hole",
       [](PathRecords& p) {
         p.Rectangle(-1, 1, 0.1, 0.1, 0.9, 0.9);
         p.Rectangle(-1, 0, 0.3, 0.3, 0.7, 0.7);  // same object: a hole by even-odd
       },
       [](double v, double h) {
         return Combine(InRect(v, h, 0.1, 0.1, 0.9, 0.9), InRect(v, h, 0.3, 0.3, 0.7, 0.7),
                        [](bool a, bool b) { return a && !b; });
       },
       1},
      {"non-zero keeps the inner square filled",
       [](PathRecords& p) {
         p.Rectangle(-1, 2, 0.1, 0.1, 0.9, 0.9);
         p.Rectangle(-1, 0, 0.3, 0.3, 0.7, 0.7);  // same direction: winding 2 inside
       },
       [](double v, double h) { return InRect(v, h, 0.1, 0.1, 0.9, 0.9); }, 1},
      {"difference first masks all but the subpath", [](PathRecords& p) { p.Rectangle(2, 1, 0.25, 0.25, 0.75, 0.75); },
       [](double v, double h) {
         const int r = InRect(v, h, 0.25, 0.25, 0.75, 0.75);
         return r < 0 ? -1 : 1 - r;
       },
       1},
      {"union then difference",
       [](PathRecords& p) {
         p.Rectangle(1, 1, 0.1, 0.1, 0.6, 0.6);
         p.Rectangle(1, 1, 0.4, 0.4, 0.9, 0.9);
         p.Rectangle(2, 1, 0.2, 0.2, 0.5, 0.8);
       },
       [](double v, double h) {
         const int u = Combine(InRect(v, h, 0.1, 0.1, 0.6, 0.6), InRect(v, h, 0.4, 0.4, 0.9, 0.9),
                               [](bool a, bool b) { return a || b; });
         return Combine(u, InRect(v, h, 0.2, 0.2, 0.5, 0.8), [](bool a, bool b) { return a && !b; });
       },
       1},
      {"intersection and exclusive or",
       [](PathRecords& p) {
         p.Rectangle(1, 1, 0.1, 0.1, 0.6, 0.6);
         p.Rectangle(3, 1, 0.3, 0.3, 0.9, 0.9);  // AND: 0.3..0.6
         p.Rectangle(0, 1, 0.4, 0.4, 0.5, 0.5);  // XOR: a hole in it
       },
       [](double v, double h) {
         const int a = Combine(InRect(v, h, 0.1, 0.1, 0.6, 0.6), InRect(v, h, 0.3, 0.3, 0.9, 0.9),
                               [](bool x, bool y) { return x && y; });
         return Combine(a, InRect(v, h, 0.4, 0.4, 0.5, 0.5), [](bool x, bool y) { return x != y; });
       },
       1},
      {"open subpath closed by a straight edge",
       [](PathRecords& p) {
         p.Length(3, 3, -1, 1);
         p.Corner(5, 0.1, 0.1);
         p.Corner(5, 0.1, 0.9);
         p.Corner(5, 0.9, 0.1);
       },
       [](double v, double h) {
         // The triangle below the top edge and left of the diagonal from (0.1, 0.9) to (0.9, 0.1).
         const double d = (v - 0.1) + (h - 0.1) - 0.8;
         if (v > 0.12 && h > 0.12 && d < -0.03) return 1;
         if (v < 0.08 || h < 0.08 || d > 0.03) return 0;
         return -1;
       },
       1},
  };
  for (const Case& c : cases) {
    PathRecords p;
    c.records(p);
    const Regions r = Build(p);
    EXPECT_EQ(r.size(), c.regions) << c.name;
    ExpectMask(r, kRows, kColumns, c.shape, c.name);
  }
}

TEST(PsdPathMask, CurvesAreFlattenedInsideTheirHull) {
  // A closed curve through four linked knots whose handles bulge out by a third of the radius.
  PathRecords p;
  p.Length(0, 4, -1, 1);
  const double cv = 0.5, ch = 0.5, rv = 0.3, rh = 0.3, k = 0.5523;
  p.Knot(1, cv - rv, ch - k * rh, cv - rv, ch, cv - rv, ch + k * rh);  // top
  p.Knot(1, cv - k * rv, ch + rh, cv, ch + rh, cv + k * rv, ch + rh);  // right
  p.Knot(1, cv + rv, ch + k * rh, cv + rv, ch, cv + rv, ch - k * rh);  // bottom
  p.Knot(1, cv + k * rv, ch - rh, cv, ch - rh, cv - k * rv, ch - rh);  // left
  const Regions r = Build(p);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_GT(r[0].size(), 20u);  // many lines, not a diamond of four
  ExpectMask(
      r, kRows, kColumns,
      [&](double v, double h) {
        const double d = std::hypot((v - cv) / rv, (h - ch) / rh);
        return d < 0.96 ? 1 : d > 1.04 ? 0 : -1;
      },
      "ellipse");
}

TEST(PsdPathMask, QuarterCirclesFlattenByTheirRadius) {
  const double k = 0.5523;
  auto quarter = [&](double r) { return PSD_CurveSteps(r, 0, r, k * r, k * r, r, 0, r); };
  EXPECT_EQ(quarter(100), 10);
  EXPECT_EQ(quarter(1000), 33);
  EXPECT_EQ(quarter(2), 1);
}

TEST(PsdPathMask, EdgeCasesEndCleanly) {
  // No knot records: no regions; knots before any length record are ignored.
  PathRecords none;
  none.Corner(2, 0.1, 0.1);
  EXPECT_TRUE(Build(none).empty());
  EXPECT_TRUE(PSD_TLWMaskTransfer::BuildMask(nullptr, 0, kRows, kColumns, 2).empty());
  // A cut record at the end is not read.
  PathRecords cut;
  cut.Rectangle(-1, 1, 0.1, 0.1, 0.5, 0.5);
  std::vector<std::uint8_t> bytes = cut.Bytes();
  bytes.resize(bytes.size() + 13, 0xFF);
  EXPECT_EQ(
      PSD_TLWMaskTransfer::BuildMask(bytes.data(), static_cast<std::uint32_t>(bytes.size()), kRows, kColumns, 2).size(),
      1u);
  // Fractions of +-128 in a huge image leave the planar map's range: a clear error.
  PathRecords far;
  far.Rectangle(-1, 1, -127, -127, 127, 127);
  EXPECT_THROW(PSD_TLWMaskTransfer::BuildMask(far.Bytes().data(), static_cast<std::uint32_t>(far.Bytes().size()), 1e6,
                                              1e6, 2000),
               PSD_EACQ);
}

// ---- Through a Photoshop file ---------------------------------------------------------------

std::string Dir() {
  const std::string dir = std::string(QX_TEST_TMP_DIR) + "/psdpaths-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  return dir;
}

QX_TURL Url(const std::string& path) { return QX_TURL::FromLocalName(QX_TString(path.c_str())); }

// A grey Photoshop file of w x h with one path resource 2000 named "Ring", named as the
// clipping path too (the composite then lists its paths as masks).
std::vector<std::uint8_t> PsdWithPath(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& path) {
  std::vector<std::uint8_t> f;
  auto be16 = [&](std::uint32_t v) {
    f.push_back(static_cast<std::uint8_t>(v >> 8));
    f.push_back(static_cast<std::uint8_t>(v));
  };
  auto be32 = [&](std::uint32_t v) {
    be16(v >> 16);
    be16(v & 0xFFFF);
  };
  f.insert(f.end(), {'8', 'B', 'P', 'S'});
  be16(1);
  f.insert(f.end(), 6, 0);
  be16(1);
  be32(h);
  be32(w);
  be16(8);
  be16(1);  // grayscale
  be32(0);
  const std::vector<std::uint8_t> clip = {4, 'R', 'i', 'n', 'g', 0, 1, 0};
  be32(static_cast<std::uint32_t>(12 + 4 + path.size() + 12 + clip.size()));
  f.insert(f.end(), {'8', 'B', 'I', 'M', 0x07, 0xD0, 4, 'R', 'i', 'n', 'g', 0});
  be32(static_cast<std::uint32_t>(path.size()));
  f.insert(f.end(), path.begin(), path.end());
  f.insert(f.end(), {'8', 'B', 'I', 'M', 0x0B, 0xB7, 0, 0});  // 2999, no name
  be32(7);
  f.insert(f.end(), clip.begin(), clip.end());
  be32(0);  // no layers
  be16(0);  // raw
  f.insert(f.end(), std::size_t{w} * h, 0x80);
  return f;
}

TEST(PsdPathMask, FactoryDeliversThePathKnotByKnot) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  PathRecords p;
  p.Rectangle(-1, 1, 0.1, 0.1, 0.9, 0.9);
  p.Rectangle(-1, 0, 0.3, 0.3, 0.7, 0.7);
  const std::vector<std::uint8_t> f = PsdWithPath(40, 20, p.Bytes());
  const std::string psd = Dir() + "/ring.psd";
  std::ofstream(psd, std::ios::binary)
      .write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));

  IOB_TMemoryBuffer head(f.data(), static_cast<QX_TUInt32>(f.size()), 0);
  PSD_TFTD plugin;
  IOB_TImageTicket composite;
  composite.File = Url(psd);
  ASSERT_EQ(plugin.ImageInfo(head, composite, IOB_TImageTicket::kFullInfo, 0, 0x7F), 0);
  composite.SetFileInformation(composite.File, IOB_GetFileInfo(composite.File));
  PSD_TFactory factory(composite);
  ASSERT_EQ(factory.LWMaskFlags().number, 1u);
  ACQ_LWMaskRequest request;
  ACQ_InitLWMaskRequest(request, factory.LWMaskFlags());
  std::unique_ptr<ACQ_TLWMaskTransfer> mask(factory.LWMask(request));
  EXPECT_EQ(std::string(mask->DataInfo()->name.ToUTF8()), "Ring");
  EXPECT_EQ(mask->DataInfo()->transfertype, ACQ_cKnotByKnot);
  Regions got(1);
  ACQ_TKnotRecord k;
  while (mask->GetNext(k)) got[0].push_back(k);
  ASSERT_FALSE(got[0].empty());
  ExpectMask(
      got, 20, 40,
      [](double v, double h) {
        return Combine(InRect(v, h, 0.1, 0.1, 0.9, 0.9, 0.04), InRect(v, h, 0.3, 0.3, 0.7, 0.7, 0.04),
                       [](bool a, bool b) { return a && !b; });
      },
      "file");
  // Restart delivers the same knots again.
  ASSERT_TRUE(mask->Restart());
  std::size_t n = 0;
  while (mask->GetNext(k)) {
    ASSERT_LT(n, got[0].size());
    EXPECT_EQ(k.kind, got[0][n].kind);
    EXPECT_EQ(k.v1, got[0][n].v1);
    ++n;
  }
  EXPECT_EQ(n, got[0].size());
  // The same through the pipe's creator by name.
  ASSERT_TRUE(ACQ_HasLWMaskTransfer(QX_TString("PSD_TLWMaskTransfer")));
  std::unique_ptr<ACQ_TLWMaskTransfer> named(ACQ_CreateLWMaskTransfer(QX_TString("PSD_TLWMaskTransfer"), factory, 0));
  ASSERT_TRUE(named->GetNext(k));
  // A mask index past the list is refused.
  request.index = 1;
  EXPECT_THROW(factory.LWMask(request), ACQ_EProducerCannotSetRequestedParameters);
}

TEST(PsdPathMask, MissingPathIsRefused) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  PathRecords p;
  p.Rectangle(-1, 1, 0.1, 0.1, 0.9, 0.9);
  const std::vector<std::uint8_t> f = PsdWithPath(8, 8, p.Bytes());
  const std::string psd = Dir() + "/other.psd";
  std::ofstream(psd, std::ios::binary)
      .write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
  IOB_TMemoryBuffer head(f.data(), static_cast<QX_TUInt32>(f.size()), 0);
  PSD_TFTD plugin;
  IOB_TImageTicket mask;
  mask.File = Url(psd);
  ASSERT_EQ(plugin.ImageInfo(head, mask, IOB_TImageTicket::kFullInfo, 1, 0x7F), 0);
  ASSERT_EQ(mask.ImageSubtype, 3);
  mask.ExtendedInfoDict->Set("PSD.MaskToShow", QX_TAny(QX_TInt32{2001}));
  mask.SetFileInformation(mask.File, IOB_GetFileInfo(mask.File));
  PSD_TFactory factory(mask);
  try {
    PSD_TLWMaskTransfer t(&factory, 0);
    FAIL() << "no exception";
  } catch (const PSD_EACQWrongPathID& e) {
    EXPECT_EQ(std::string(e.GetMessage().ToUTF8()), "No path with matching ID found");
  }
}

}  // namespace
