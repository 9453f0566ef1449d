// Stroke outlines into the merge engine: merges of objects with strokes and fills give regions
// whose attribute sets are those an oracle gives at random points (a round stroke covers the
// points within half its width of the path, a fill the points its contours wind around), the
// batching of many stroked contours, the contourizer, and errors leaving no context behind.
#include "geometry/mrgobj.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <random>
#include <vector>

#include "compositing/worktime.h"
#include "geometry/merge.h"
#include "geometry/setop_i.h"
#include "model/attr.h"
#include "model/blendobj.h"
#include "model/bxo.h"
#include "model/cmbobj.h"
#include "libgro/ctmgr.h"
#include "compositing/cttools.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/paintattr.h"
#include "model/refobj.h"
#include "model/superclass.h"
#include "model/xlib.h"
#include "setop_objects.h"
#include "tools/contour.h"

namespace {

using setoptest::Path;
using setoptest::Pt;
using setoptest::Raised;

class StrokeFeed : public setoptest::TObjectTest {};

constexpr double kGrid = 0.001;

// The merge output: per attribute group its set's members and its rings (x, y).
struct Group {
  std::vector<int> members;
  std::vector<std::vector<Pt>> rings;
};
std::vector<Group>* gGroups = nullptr;

void OBegin(ATTRSET, int, int, ATTRSET) {}
void OAttr(ATTRSET set, int) {
  Group g;
  for (int a = 0; a < 16; ++a)
    if (ATTRSET_contains(&set, a)) g.members.push_back(a);
  gGroups->push_back(g);
}
void OContour() { gGroups->back().rings.emplace_back(); }
void OPoint(std::int32_t s, std::int32_t c) { gGroups->back().rings.back().push_back(Pt{c * kGrid, s * kGrid}); }
void OEnd(int, int) {}

std::vector<Group> MergeOut() {
  std::vector<Group> out;
  gGroups = &out;
  merge(OBegin, OAttr, OContour, OPoint, OEnd, OEnd);
  gGroups = nullptr;
  return out;
}

// Crossing parity of a point over rings.
bool Inside(const std::vector<std::vector<Pt>>& rings, Pt p) {
  bool in = false;
  for (const auto& r : rings)
    for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++)
      if ((r[i].y > p.y) != (r[j].y > p.y) && p.x < (r[j].x - r[i].x) * (p.y - r[i].y) / (r[j].y - r[i].y) + r[i].x)
        in = !in;
  return in;
}

// The members of the region holding p, empty outside every region.
std::vector<int> RegionAt(const std::vector<Group>& groups, Pt p) {
  std::vector<int> at;
  for (const Group& g : groups)
    if (Inside(g.rings, p)) at.insert(at.end(), g.members.begin(), g.members.end());
  return at;
}

double SegmentDistance(Pt p, Pt a, Pt b) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

double PathDistance(const Path& path, bool closed, Pt p) {
  double d = 1e300;
  for (std::size_t i = 1; i < path.size(); ++i) d = std::min(d, SegmentDistance(p, path[i - 1], path[i]));
  if (closed) d = std::min(d, SegmentDistance(p, path.back(), path.front()));
  return d;
}

// A contour object of open (or closed) polylines painted by a round stroke of the width.
OBJ* Stroked(const std::vector<Path>& paths, bool closed, double width, ATTR** stroke_out) {
  OBJ* o = setoptest::Polylines(paths, closed);
  ATTR* a = STROKEPAINT_new();
  STROKE& s = reinterpret_cast<STROKEPAINT*>(a)->stroke;
  s.width = static_cast<float>(width);
  s.cap = 0;   // round
  s.join = 0;  // round
  s.miter_limit = 4;
  OBJ_append_attribute(o, a);
  *stroke_out = a;
  return o;
}

Path RandomPath(std::mt19937& rng, int n) {
  std::uniform_real_distribution<double> u(0, 20);
  Path p;
  for (int i = 0; i < n; ++i) p.push_back(Pt{u(rng), u(rng)});
  return p;
}

TEST_F(StrokeFeed, RegionsAgreeWithTheOracleAtRandomPoints) {
  std::mt19937 rng(74);
  std::uniform_real_distribution<double> u(-2, 22);
  for (int round = 0; round < 4; ++round) {
    const double width = 1.0 + round * 0.75;
    // Random polylines, self-crossing ones too, open in even rounds and closed in odd ones.
    const bool closed = round % 2 == 1;
    const std::vector<Path> paths{RandomPath(rng, 4 + round), RandomPath(rng, 3)};
    ATTR* stroke = nullptr;
    OBJ* stroked = Keep(Stroked(paths, closed, width, &stroke));
    // A filled square under the stroke, attribute 1; the stroke is attribute 2.
    const Path square{{3, 3}, {15, 3}, {15, 15}, {3, 15}};
    OBJ* fill = Keep(setoptest::Polygons({square}, 0));
    ATTRSET one, two;
    ATTRSET_init_one(&one, 1);
    ATTRSET_init_one(&two, 2);
    mergeinit();
    MRGOBJ_feed(fill, kGrid, 2 * kGrid, one, 1, 0);
    MRG_add_attribute_area(stroked, stroke, kGrid, 2 * kGrid, two, 2, 0);
    const auto groups = MergeOut();
    ASSERT_TRUE(mrg__idle());
    int checked = 0;
    for (int k = 0; k < 3000; ++k) {
      const Pt p{u(rng), u(rng)};
      double d = 1e300;
      for (const Path& path : paths) d = std::min(d, PathDistance(path, closed, p));
      const double margin = 0.02 + width * 0.01;  // flattening of the round parts and the grid
      if (std::fabs(d - width / 2) < margin) continue;
      if (std::fabs(p.x - 3) < margin || std::fabs(p.x - 15) < margin || std::fabs(p.y - 3) < margin ||
          std::fabs(p.y - 15) < margin)
        continue;
      std::vector<int> expected;
      if (p.x > 3 && p.x < 15 && p.y > 3 && p.y < 15) expected.push_back(1);
      if (d < width / 2) expected.push_back(2);
      EXPECT_EQ(RegionAt(groups, p), expected) << "round " << round << " at " << p.x << "," << p.y;
      ++checked;
    }
    EXPECT_GT(checked, 2000);
    ATTRSET_free(&one);
    ATTRSET_free(&two);
  }
}

TEST_F(StrokeFeed, StrokesOfBoxesAndTheObjectsFirstStroke) {
  // A box's stroke: the outline of its four edges; the strokes walk takes the first stroke.
  OBJ* box = Keep(BXO_new(LWQ_FPoint{2, 2}, LWQ_FPoint{10, 0}, LWQ_FPoint{0, 6}));
  ATTR* a = STROKEPAINT_new();
  reinterpret_cast<STROKEPAINT*>(a)->stroke.width = 2;
  OBJ_append_attribute(box, a);
  ATTRSET set;
  ATTRSET_init_one(&set, 3);
  mergeinit();
  MRGOBJ_feed_strokes(box, kGrid, 2 * kGrid, set, 1, 0);
  const auto groups = MergeOut();
  EXPECT_EQ(RegionAt(groups, Pt{2, 5}), std::vector<int>{3});
  EXPECT_EQ(RegionAt(groups, Pt{7, 8.9}), std::vector<int>{3});
  EXPECT_TRUE(RegionAt(groups, Pt{7, 5}).empty());  // inside the frame
  EXPECT_TRUE(RegionAt(groups, Pt{7, 9.5}).empty());
  ATTRSET_free(&set);
}

TEST_F(StrokeFeed, ManyContoursAreMergedInBatches) {
  struct Case {
    int contours;
    int batch_size;
    int batches;
  };
  const Case cases[] = {{24, 0, 0}, {25, 5, 5}, {36, 6, 6}, {50, 7, 7}};
  for (const Case& c : cases) {
    std::vector<Path> paths;
    for (int i = 0; i < c.contours; ++i) paths.push_back(Path{{i * 1.0, 0}, {i * 1.0 + 0.5, 3}});
    ATTR* stroke = nullptr;
    OBJ* o = Keep(Stroked(paths, false, 0.2, &stroke));
    ATTRSET set;
    ATTRSET_init_one(&set, 1);
    mergeinit();
    MRGOBJ_feed_attribute(o, stroke, kGrid, 2 * kGrid, set, 1, 0);
    const MRGOBJ_STROKE_STATS stats = MRGOBJ_last_stroke_stats();
    EXPECT_EQ(stats.batch_size, c.batch_size) << c.contours;
    EXPECT_EQ(stats.batches, c.batches) << c.contours;
    const auto groups = MergeOut();
    ASSERT_EQ(groups.size(), 1u);
    std::size_t rings = 0;
    for (const auto& g : groups) rings += g.rings.size();
    EXPECT_EQ(rings, static_cast<std::size_t>(c.contours));  // one outline per separate stroke
    ATTRSET_free(&set);
  }
}

double RingArea(const std::vector<Pt>& r) {
  double a = 0;
  for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) a += (r[j].x + r[i].x) * (r[j].y - r[i].y);
  return a / 2;
}

// The object's area fed into a fresh context under the nonzero rule and merged out; the area
// its rings hold.
std::vector<Group> FedArea(OBJ* o, ATTRSET set, double* area) {
  mergeinit();
  mrg__env(1, 1, nullptr);
  MRGOBJ_feed(o, kGrid, 2 * kGrid, set, 1, 0);
  std::vector<Group> groups = MergeOut();
  *area = 0;
  for (const auto& g : groups)
    for (const auto& r : g.rings) *area += std::fabs(RingArea(r));
  return groups;
}

TEST_F(StrokeFeed, ContourizedStrokes) {
  // A closed square stroked 2 wide with miter joins: the ring between 12 x 12 and 8 x 8.
  ATTR* stroke = nullptr;
  OBJ* square = Keep(Stroked({Path{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}, true, 2, &stroke));
  STROKE& s = reinterpret_cast<STROKEPAINT*>(stroke)->stroke;
  s.join = 1;
  OBJ* r = Keep(MRGOBJ_contourize_stroke(square, &s));
  ASSERT_NE(r, nullptr);
  double area = 0;
  for (const auto& c : setoptest::Read(r)) {
    std::vector<Pt> pts;
    for (const auto& p : c.points) pts.push_back(Pt{p.x, p.y});
    area += std::fabs(RingArea(pts));
    EXPECT_TRUE(c.closed);
  }
  EXPECT_NEAR(area, 144.0 + 64.0, 0.05);  // the outer and the inner ring, even-odd
  EXPECT_TRUE(mrg__idle());
  // Nothing to stroke: an empty contour object.
  OBJ* empty = Keep(CNTOBJ_new());
  OBJ* none = Keep(MRGOBJ_contourize_stroke(empty, &s));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(CNTOBJ_contour_count(none), 0);
}

TEST_F(StrokeFeed, AnErrorLeavesNoMergeContextBehind) {
  ATTR* stroke = nullptr;
  std::vector<Path> paths;
  for (int i = 0; i < 30; ++i) paths.push_back(Path{{i * 1.0, 0}, {i * 1.0, 3}});
  paths.push_back(Path{{0, 0}, {5e6, 1}});  // off the 32-bit merge grid
  OBJ* o = Keep(Stroked(paths, false, 0.5, &stroke));
  ATTRSET set;
  ATTRSET_init_one(&set, 1);
  mergeinit();
  EXPECT_EQ(Raised([&] { MRGOBJ_feed_attribute(o, stroke, kGrid, 2 * kGrid, set, 1, 0); }), 4297);
  EXPECT_TRUE(mrg__idle());
  EXPECT_EQ(Raised([&] {
              OBJ* r = MRGOBJ_contourize_stroke(o, &reinterpret_cast<STROKEPAINT*>(stroke)->stroke);
              OBJ_delete(&r);
            }),
            4297);
  EXPECT_TRUE(mrg__idle());
  // The shared stroke pipeline keeps nothing of the outline the error cut short.
  ATTR* next = nullptr;
  OBJ* line = Keep(Stroked({Path{{0, 0}, {10, 0}}}, false, 2, &next));
  reinterpret_cast<STROKEPAINT*>(next)->stroke.cap = 2;  // butt
  OBJ* r = Keep(MRGOBJ_contourize_stroke(line, &reinterpret_cast<STROKEPAINT*>(next)->stroke));
  double area = 0;
  for (const auto& c : setoptest::Read(r)) {
    std::vector<Pt> pts;
    for (const auto& p : c.points) pts.push_back(Pt{p.x, p.y});
    area += std::fabs(RingArea(pts));
  }
  EXPECT_NEAR(area, 20.0, 1e-3);
  ATTRSET_free(&set);
}

// A cancel at each progress report of a stroke feed (in batches) and of a contourizing: 4300,
// no merge context, progress range or outline left behind (the sanitizer's leak check).
int gStopAt = 0, gReports = 0;
int StopAt(double) { return ++gReports == gStopAt ? 0 : 1; }

TEST_F(StrokeFeed, ACancelAtEveryProgressStepLeavesNothingBehind) {
  std::vector<Path> paths;
  for (int i = 0; i < 25; ++i) paths.push_back(Path{{i * 1.0, 0}, {i * 1.0 + 0.5, 3}});
  ATTR* stroke = nullptr;
  OBJ* o = Keep(Stroked(paths, false, 0.2, &stroke));
  const STROKE* s = &reinterpret_cast<STROKEPAINT*>(stroke)->stroke;
  ATTRSET set;
  ATTRSET_init_one(&set, 1);
  WT_HOOKS hooks{};
  hooks.report = &StopAt;
  WT_set_hooks(&hooks);
  for (const bool contourize : {false, true}) {
    int cancels = 0;
    for (gStopAt = 1; gStopAt < 80; ++gStopAt) {
      gReports = 0;
      WT_init(1);
      usleep(220 * 1000);  // the progress display is asked only after its delay
      if (!contourize) mergeinit();
      const int code = Raised([&] {
        if (contourize) {
          OBJ* r = MRGOBJ_contourize_stroke(o, s);
          OBJ_delete(&r);
        } else {
          MRGOBJ_feed_attribute(o, stroke, kGrid, 2 * kGrid, set, 1, 0);
        }
      });
      if (code == 0) {
        if (!contourize) {
          EXPECT_EQ(MergeOut().size(), 1u);
        }
        WT_end_time();
        break;
      }
      ++cancels;
      EXPECT_EQ(code, 4300) << gStopAt;
      // A cancel after the feed's own contexts went into the caller's leaves the caller's
      // context to the caller.
      if (!contourize) mergefree(0);
      EXPECT_TRUE(mrg__idle()) << gStopAt;
      EXPECT_EQ(WT_depth(), 0) << gStopAt;
    }
    EXPECT_GE(cancels, 2) << contourize;
  }
  WT_set_hooks(nullptr);
  ATTRSET_free(&set);
}

// A reference to a placed file: LC and LP line art fills its placement (the reference's
// corners); other placed files add nothing.
TEST_F(StrokeFeed, PlacedLineArtFeedsItsCorners) {
  struct Case {
    int kind;
    double area;
  };
  for (const Case& c : {Case{6, 200}, Case{7, 200}, Case{2, 0}, Case{8, 0}}) {
    OBJ* xlib = XLIB_new(nullptr, 0);
    XLIB* x = XLIB_of(xlib);
    x->page_count = 1;  // the header known: no file is looked for
    x->header_complete = 1;
    x->file_kind = c.kind;
    x->bleed = x->trim = LWQ_FBox{0, 10, 0, 20};
    LWQ_TMatrix m;
    LWQ_MatrixTranslate(&m, 5, 5);
    OBJ* ref = Keep(REFOBJ_new(&m, XLIBDEF_new(xlib)));
    ATTRSET set;
    ATTRSET_init_one(&set, 2);
    double area = 0;
    const auto groups = FedArea(ref, set, &area);
    EXPECT_NEAR(area, c.area, 1e-6) << c.kind;
    if (c.area > 0) {
      EXPECT_EQ(RegionAt(groups, Pt{14.9, 24.9}), std::vector<int>{2});
      EXPECT_TRUE(RegionAt(groups, Pt{4.9, 10}).empty());
    }
    // The definition's area, as the visible-area output enters a plainly painted reference,
    // is the same.
    mergeinit();
    mrg__env(1, 1, nullptr);
    MRG_add_definition_area(ref, kGrid, 2 * kGrid, set, 1, 0);
    double definition_area = 0;
    for (const auto& g : MergeOut())
      for (const auto& r : g.rings) definition_area += std::fabs(RingArea(r));
    EXPECT_NEAR(definition_area, c.area, 1e-6) << c.kind;
    ATTRSET_free(&set);
  }
}

// A grey CT image with a mask plane whose pixels form a ring with a notch, and a lone pixel, some
// of them faint; 10 units a pixel at 254 units per inch, so one pixel a millimetre.
constexpr int kMaskLines = 12, kMaskPixels = 16;
std::uint8_t MaskValue(int n, int i) {
  if (n == 10 && i == 13) return 1;  // lone and faint
  const bool ring = n >= 1 && n <= 8 && i >= 1 && i <= 10 && !(n >= 4 && n <= 5 && i >= 4 && i <= 7);
  if (!ring || (n == 1 && i == 5)) return 0;  // the hole and a notch in the top edge
  return std::uint8_t(n == 8 ? 1 + 25 * i : 255);
}

// The merge of a CT object is the hard mask of its image (the renderer's mask outline, traced
// a pixel wider and straightened), placed by the object: at points of a quarter-pixel grid away
// from the outline the regions hold the set exactly where the outline holds the point, every
// pixel of the mask among them, and the areas agree; the attribute feed gives the same.
TEST_F(StrokeFeed, CtObjectsFeedTheHardMaskOfTheirImage) {
  std::filesystem::create_directories(QX_TEST_TMP_DIR);
  const std::string path = std::string(QX_TEST_TMP_DIR) + "/mrgobj_mask_" + std::to_string(::getpid()) + ".ct";
  CTM_FILE* f = CTM_create(path.c_str(), kMaskLines, kMaskPixels, kMaskLines * 10, kMaskPixels * 10, 254, 0x10, 1);
  ASSERT_NE(f, nullptr);
  std::vector<std::uint8_t> grey(kMaskPixels, 128), mask(kMaskPixels, 0);
  for (int n = 0; n < kMaskLines; ++n) {
    for (int i = 0; i < kMaskPixels; ++i) mask[std::size_t(i)] = MaskValue(n, i);
    CTM_write_pixels(f, grey.data(), mask.data());
  }
  ASSERT_EQ(CTM_finish(&f), 1);
  OBJ* def = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  CTDEF_analyse(def);
  LWQ_TMatrix m;
  LWQ_MatrixTranslate(&m, 100, 50);
  OBJ* ct = Keep(CTOBJ_new(&m, def));  // owns the definition
  ATTR* fill = FILLPAINT_new();
  OBJ_append_attribute(ct, fill);
  // The hard mask's outline, placed: its rings and area.
  OBJ* outline = Keep(CT_get_mask_contour(ct, 0));
  ASSERT_NE(outline, nullptr);
  std::vector<std::vector<Pt>> rings;
  double maskArea = 0;
  for (const auto& c : setoptest::Read(outline)) {
    std::vector<Pt> r;
    for (const auto& p : c.points) r.push_back(Pt{p.x, p.y});
    maskArea += RingArea(r);
    rings.push_back(r);
  }
  maskArea = std::fabs(maskArea);
  auto nearOutline = [&](Pt p) {
    for (const auto& r : rings)
      for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++)
        if (SegmentDistance(p, r[j], r[i]) < 0.01) return true;
    return false;
  };
  ATTRSET set;
  ATTRSET_init_one(&set, 3);
  for (bool attribute : {false, true}) {
    SCOPED_TRACE(attribute ? "through the attribute" : "area");
    std::vector<Group> groups;
    double area = 0;
    if (attribute) {
      mergeinit();
      mrg__env(1, 1, nullptr);
      MRGOBJ_feed_attribute(ct, fill, kGrid, 2 * kGrid, set, 1, 0);
      groups = MergeOut();
      for (const auto& g : groups)
        for (const auto& r : g.rings) area += std::fabs(RingArea(r));
    } else {
      groups = FedArea(ct, set, &area);
    }
    EXPECT_NEAR(area, maskArea, 1e-3);
    int wrong = 0;
    for (double y = 48.125; y < 52.0 + kMaskLines; y += 0.25)
      for (double x = 98.125; x < 102.0 + kMaskPixels; x += 0.25) {
        const Pt p{x, y};
        if (nearOutline(p)) continue;
        const std::vector<int> want = Inside(rings, p) ? std::vector<int>{3} : std::vector<int>{};
        if (RegionAt(groups, p) != want && wrong++ < 5) ADD_FAILURE() << "point " << x << ", " << y;
      }
    EXPECT_EQ(wrong, 0);
    for (int n = 0; n < kMaskLines; ++n)
      for (int i = 0; i < kMaskPixels; ++i)
        if (MaskValue(n, i) != 0) {
          EXPECT_EQ(RegionAt(groups, Pt{100 + i + 0.5, 50 + n + 0.5}), std::vector<int>{3}) << n << ", " << i;
        }
    // Far from every mask pixel (three pixels in both directions) nothing is fed.
    EXPECT_TRUE(RegionAt(groups, Pt{100 + 15.5, 50 + 0.5}).empty());
    EXPECT_TRUE(RegionAt(groups, Pt{96.5, 55.5}).empty());
  }
  ATTRSET_free(&set);
  std::filesystem::remove(path);
}

// The walks, watched through the contour class's area feed: a group's children from the last to
// the first at the caller's level, a blend's steps at levels 1, 2, 3 in step order, and an open
// contour that adds nothing.
struct FeedCall {
  OBJ* contour;
  unsigned level;
};
std::vector<FeedCall>* gFeedCalls = nullptr;
void RecordFeed(OBJ* c, double, double, ATTRSET, unsigned level, int) { gFeedCalls->push_back(FeedCall{c, level}); }

TEST_F(StrokeFeed, WalksTakeChildrenLastFirstAndBlendStepsByLevel) {
  using Feed = void (*)(OBJ*, double, double, ATTRSET, unsigned, int);
  Feed& feed = KRN_classes.contour->merge_feed;
  const Feed real = feed;
  std::vector<FeedCall> calls;
  gFeedCalls = &calls;
  feed = &RecordFeed;
  struct Restore {
    Feed& slot;
    Feed value;
    ~Restore() {
      slot = value;
      gFeedCalls = nullptr;
    }
  } restore{feed, real};
  ATTRSET set;
  ATTRSET_init_one(&set, 1);

  OBJ* group = Keep(COMBI_new());
  std::vector<OBJ*> contours;
  for (int i = 0; i < 3; ++i) {
    OBJ* o = setoptest::Polygons({Path{{i * 5.0, 0}, {i * 5.0 + 2, 0}, {i * 5.0 + 2, 2}}}, 0);
    contours.push_back(OBJ_first_child(o));
    OBJ_insert_last(group, o);
  }
  MRGOBJ_feed(group, kGrid, 2 * kGrid, set, 7, 0);
  ASSERT_EQ(calls.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(calls[i].contour, contours[2 - i]) << i;
    EXPECT_EQ(calls[i].level, 7u) << i;
  }

  // A blend of two squares and one in-between: three steps, each in the blend's own context.
  calls.clear();
  OBJ* blend = Keep(BLO_new());
  OBJ_insert_last(blend, setoptest::Polygons({Path{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}, 0));
  OBJ_insert_last(blend, setoptest::Polygons({Path{{20, 0}, {24, 0}, {24, 4}, {20, 4}}}, 0));
  BLO_set_count(blend, 1);
  mergeinit();
  MRGOBJ_feed(blend, kGrid, 2 * kGrid, set, 7, 0);
  MergeOut();
  ASSERT_EQ(calls.size(), 3u);
  for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(calls[i].level, i + 1) << i;
  ATTRSET_free(&set);
}

TEST_F(StrokeFeed, AnOpenContourAddsNoArea) {
  OBJ* open = Keep(setoptest::Polylines({Path{{0, 0}, {10, 0}, {10, 10}}}, false));
  OBJ* closed = Keep(setoptest::Polylines({Path{{0, 0}, {10, 0}, {10, 10}}}, true));
  ATTRSET set;
  ATTRSET_init_one(&set, 1);
  double area = 0;
  EXPECT_TRUE(FedArea(open, set, &area).empty());
  FedArea(closed, set, &area);
  EXPECT_NEAR(area, 50, 1e-6);
  ATTRSET_free(&set);
}

}  // namespace
