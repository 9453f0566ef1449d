#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "ZADaduBase/LWQContour.h"

namespace {

struct TCapture {
  std::vector<std::vector<std::pair<float, float>>> contours;
  int closes = 0;
};

void OnMove(float x, float y, void* u) { static_cast<TCapture*>(u)->contours.push_back({{x, y}}); }
void OnLine(float x, float y, void* u) { static_cast<TCapture*>(u)->contours.back().push_back({x, y}); }
void OnClose(void* u) { ++static_cast<TCapture*>(u)->closes; }

double Area(const std::vector<std::pair<float, float>>& c) {
  double a = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    auto [x0, y0] = c[i];
    auto [x1, y1] = c[(i + 1) % c.size()];
    a += double(x0) * y1 - double(x1) * y0;
  }
  return a / 2;
}

TEST(ContourPipeline, StrokesThroughTheTransform) {
  TCapture cap;
  LWQ_TMatrix scale2{0, 0, 2, 0, 0, 2};
  LWQ_ContourSetScale(0.5);
  LWQ_ContourSetStroke(2.0, /*butt*/ 2, 0, 4.0);  // half-width 1
  LWQ_ContourBeginTransformed(OnMove, OnLine, OnClose, &scale2, &cap);
  LWQ_ContourMoveTo(0, 0);
  LWQ_ContourLineTo(10, 0);
  LWQ_ContourEndOpen();
  ASSERT_EQ(cap.contours.size(), 1u);
  EXPECT_EQ(cap.closes, 1);
  EXPECT_NEAR(std::fabs(Area(cap.contours[0])), 20.0 * 4, 1e-3);
}

TEST(ContourPipeline, BeginKeepsTheMatrixAndStrokeEndsThePath) {
  TCapture cap;
  LWQ_TMatrix shift{5, 0, 1, 0, 0, 1};
  LWQ_ContourSetScale(1.0);
  LWQ_ContourSetStroke(1.0, 2, 0, 4.0);  // half-width 1
  LWQ_ContourSetMatrix(&shift);
  LWQ_ContourBegin(OnMove, OnLine, OnClose, &cap);
  LWQ_ContourMoveTo(0, 0);
  LWQ_ContourLineTo(10, 0);
  EXPECT_TRUE(cap.contours.empty());  // the open contour has not ended yet
  LWQ_ContourStroke(-1);
  ASSERT_EQ(cap.contours.size(), 1u);
  float xmin = 1e9f, xmax = -1e9f;
  for (auto [x, y] : cap.contours[0]) {
    xmin = std::min(xmin, x);
    xmax = std::max(xmax, x);
  }
  EXPECT_NEAR(xmin, 5.0f, 1e-3);  // shifted by the matrix
  EXPECT_NEAR(xmax, 15.0f, 1e-3);
  EXPECT_NEAR(std::fabs(Area(cap.contours[0])), 20.0, 1e-3);
  LWQ_ContourStroke(-1);  // nothing left: nothing more comes out
  EXPECT_EQ(cap.contours.size(), 1u);
  LWQ_ContourSetMatrix(nullptr);
}

TEST(ContourPipeline, DashesAndVariableWidth) {
  TCapture cap;
  LWQ_ContourSetScale(0.5);
  LWQ_ContourSetStroke(2.0, 2, 0, 4.0);
  LWQ_ContourSetDash({10, 5}, 0);
  LWQ_ContourBeginTransformed(OnMove, OnLine, OnClose, nullptr, &cap);
  LWQ_ContourMoveTo(0, 0);
  LWQ_ContourLineTo(30, 0);
  LWQ_ContourEndOpen();
  EXPECT_EQ(cap.contours.size(), 2u);  // [15, 25] and [0, 10]; the empty dash at 30 vanishes
  LWQ_ContourSetDash({}, 0);

  // The width callback sees (x, -y): our y was negated on entry.
  static float seenY = 0;
  LWQ_ContourSetWidthCallback(
      [](float, float y, void*) -> double {
        seenY = y;
        return 0.5;
      },
      nullptr);
  cap = {};
  LWQ_ContourBeginTransformed(OnMove, OnLine, OnClose, nullptr, &cap);
  LWQ_ContourMoveTo(0, 7);
  LWQ_ContourLineTo(10, 7);
  LWQ_ContourEndOpen();
  EXPECT_FLOAT_EQ(seenY, 7.0f);
  ASSERT_EQ(cap.contours.size(), 1u);
  EXPECT_NEAR(std::fabs(Area(cap.contours[0])), 10.0, 1e-3);
  LWQ_ContourSetWidthCallback(nullptr, nullptr);

  TStrokeVarlwFunctor none;
  EXPECT_EQ(none.Distance({1, 2}), 0.0);
}

TEST(ContourPipeline, BadInputIsAbsorbed) {
  TCapture cap;
  LWQ_ContourSetStroke(2.0, 0, 0, 4.0);
  LWQ_ContourBeginTransformed(OnMove, OnLine, OnClose, nullptr, &cap);
  LWQ_ContourLineTo(5, 5);  // before any MoveTo
  LWQ_ContourClose();
  LWQ_ContourMoveTo(0, 0);
  LWQ_ContourLineTo(NAN, 1);
  LWQ_ContourLineTo(INFINITY, 1);
  LWQ_ContourCurveTo(NAN, 0, 1, 1, 2, 2);
  LWQ_ContourEndOpen();
  for (const auto& c : cap.contours)
    for (auto [x, y] : c) EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
}

TEST(ContourPipeline, ReplayRecords) {
  std::vector<ADT::TContourRecord> recs = {{0, 0, ADT::kRecStartClosed},
                                           {0, 0, ADT::kRecMoveTo},
                                           {10, 0, ADT::kRecLineTo},
                                           {10, 10, ADT::kRecLineTo},
                                           {0, 0, 99},
                                           {0, 0, ADT::kRecEndClose}};
  ADT::TDoubleContourBuffer buffer;
  ReplayContourRecords(recs, buffer);
  recs.erase(recs.begin() + 4);
  EXPECT_EQ(buffer.Records(), recs);
}

}  // namespace

namespace {

TEST(ContourPipeline, FillsPassCurvesFlattened) {
  TCapture cap;
  LWQ_ContourSetStroke(0.0, 0, 0, 4.0);  // no stroke: the path itself
  LWQ_ContourBeginTransformed(OnMove, OnLine, OnClose, nullptr, &cap);
  LWQ_ContourMoveTo(0, 0);
  LWQ_ContourCurveTo(0, 40, 40, 40, 40, 0);
  LWQ_ContourClose();
  ASSERT_EQ(cap.contours.size(), 1u);
  EXPECT_EQ(cap.closes, 1);
  EXPECT_GT(cap.contours[0].size(), 5u);
  // y negated on entry: the arch lies below the x axis.
  for (auto [x, y] : cap.contours[0]) EXPECT_LE(y, 0.0f);
  EXPECT_EQ(cap.contours[0].back().first, 40.0f);
}

}  // namespace

namespace {

double SignedAreaOf(const TCapture& cap) {
  double a = 0;
  for (const auto& c : cap.contours) a += Area(c);
  return a;
}

TCapture StrokeLine(int alignment) {
  TCapture cap;
  LWQ_ContourEnd();                      // scale 1
  LWQ_ContourSetStroke(2.0, 2, 0, 4.0);  // half width 2
  LWQ_ContourSetAlignment(alignment);
  LWQ_ContourBeginTransformed(OnMove, OnLine, OnClose, nullptr, &cap);
  LWQ_ContourMoveTo(0, 0);
  LWQ_ContourLineTo(10, 0);
  LWQ_ContourEnd();
  return cap;
}

TEST(ContourPipeline, AlignmentStrokesOneSide) {
  const TCapture both = StrokeLine(0);
  const TCapture left = StrokeLine(-1), right = StrokeLine(1);
  ASSERT_FALSE(both.contours.empty());
  ASSERT_FALSE(left.contours.empty());
  ASSERT_FALSE(right.contours.empty());
  // Both sides of a butt-capped line of length 10 and half width 2 cover 40; one side 20,
  // on opposite sides of the path.
  EXPECT_NEAR(std::fabs(SignedAreaOf(both)), 40.0, 1e-3);
  EXPECT_NEAR(std::fabs(SignedAreaOf(left)), 20.0, 1e-3);
  EXPECT_NEAR(std::fabs(SignedAreaOf(right)), 20.0, 1e-3);
  float lmax = -1e9, rmax = -1e9;
  for (const auto& c : left.contours)
    for (auto [x, y] : c) lmax = std::max(lmax, std::fabs(y) < 1e-4f ? lmax : y);
  for (const auto& c : right.contours)
    for (auto [x, y] : c) rmax = std::max(rmax, std::fabs(y) < 1e-4f ? rmax : y);
  EXPECT_NE(lmax > 0, rmax > 0);
}

TEST(ContourPipeline, EndResetsTheStrokeSetUp) {
  // After an end, a plain pipeline passes the path through unchanged (no stroke, no dash).
  LWQ_ContourSetStroke(2.0, 2, 0, 4.0);
  LWQ_ContourSetDash({1.0, 1.0}, 0.0);
  LWQ_ContourSetDashAdjust(1, 0.0, 0, 0);
  LWQ_ContourEnd();
  TCapture cap;
  LWQ_ContourBeginTransformed(OnMove, OnLine, OnClose, nullptr, &cap);
  LWQ_ContourMoveTo(0, 0);
  LWQ_ContourLineTo(10, 0);
  LWQ_ContourLineTo(10, 10);
  LWQ_ContourClose();
  LWQ_ContourEnd();
  ASSERT_EQ(cap.contours.size(), 1u);
  EXPECT_NEAR(std::fabs(Area(cap.contours[0])), 50.0, 1e-4);
}

TEST(ContourPipeline, DashAdjustFitsDashesToTheContour) {
  // A dash of 3 on 3 over a line of 20: without adjustment the last dash is cut to 2; laid out
  // to end on a whole dash (end position 3), the four dashes are equal and the line is
  // 3.5 periods.
  auto dashLengths = [](int mode) {
    TCapture cap;
    LWQ_ContourEnd();
    LWQ_ContourSetStroke(0.2, 2, 0, 4.0);
    LWQ_ContourSetDash({3.0, 3.0}, 0.0);
    LWQ_ContourSetDashAdjust(mode, 3.0, 0, 0);
    LWQ_ContourBeginTransformed(OnMove, OnLine, OnClose, nullptr, &cap);
    LWQ_ContourMoveTo(0, 0);
    LWQ_ContourLineTo(20, 0);
    LWQ_ContourEnd();
    std::vector<float> lengths;
    for (const auto& c : cap.contours) {
      float lo = 1e9f, hi = -1e9f;
      for (auto [x, y] : c) lo = std::min(lo, x), hi = std::max(hi, x);
      lengths.push_back(hi - lo);
    }
    std::sort(lengths.begin(), lengths.end());
    return lengths;
  };
  const std::vector<float> plain = dashLengths(0);
  ASSERT_EQ(plain.size(), 4u);
  EXPECT_NEAR(plain.front(), 2.0, 1e-3);
  EXPECT_NEAR(plain.back(), 3.0, 1e-3);
  // Mode 1 scales the dashes only (4 d + 3 x 3 = 20), mode 3 dashes and gaps (7 d = 20).
  const struct {
    int mode;
    double dash;
  } cases[] = {{1, 11.0 / 4.0}, {3, 20.0 / 7.0}};
  for (const auto& c : cases) {
    const std::vector<float> fitted = dashLengths(c.mode);
    ASSERT_EQ(fitted.size(), 4u) << c.mode;
    for (float l : fitted) EXPECT_NEAR(l, c.dash, 1e-3) << c.mode;
  }
}

// The stroke sides of a closed counter-clockwise square (0, 0) .. (10, 10), half width 2 with
// round joins, output in the caller's coordinates (the pipeline's y negation undone): side 1
// gives the offset outside alone, reversed (clockwise), the square grown by 2 with round
// corners; side 2 the offset inside alone, along the path, the square (2, 2) .. (8, 8); other
// values the stroke of both sides. An end returns to both sides.
TEST(ContourPipeline, StrokeSidesOfAClosedContourGiveItsOffsets) {
  auto stroke = [](int side, bool end) {
    TCapture cap;
    LWQ_ContourEnd();
    const LWQ_TMatrix flip{0, 0, 1, 0, 0, -1};
    LWQ_ContourStroker().SetTolerance(0.001);
    LWQ_ContourSetStroke(2.0, 0, 0, 4.0);
    LWQ_ContourSetStrokeSide(side);
    if (end) {
      LWQ_ContourEnd();
      LWQ_ContourSetStroke(2.0, 0, 0, 4.0);
    }
    LWQ_ContourBeginTransformed(OnMove, OnLine, OnClose, &flip, &cap);
    LWQ_ContourMoveTo(0, 0);
    LWQ_ContourLineTo(10, 0);
    LWQ_ContourLineTo(10, 10);
    LWQ_ContourLineTo(0, 10);
    LWQ_ContourClose();
    LWQ_ContourEnd();
    LWQ_ContourStroker().SetTolerance(1.0);
    return cap;
  };
  auto bounds = [](const TCapture& cap) {
    float lo = 1e9f, hi = -1e9f;
    for (const auto& c : cap.contours)
      for (auto [x, y] : c) lo = std::min({lo, x, y}), hi = std::max({hi, x, y});
    return std::pair<float, float>{lo, hi};
  };
  const double grown = 14.0 * 14.0 - (4.0 - M_PI) * 4.0;  // the corners rounded with radius 2
  const TCapture outside = stroke(1, false);
  ASSERT_EQ(outside.contours.size(), 1u);
  EXPECT_NEAR(SignedAreaOf(outside), -grown, 0.05);
  EXPECT_NEAR(bounds(outside).first, -2.0, 1e-4);
  EXPECT_NEAR(bounds(outside).second, 12.0, 1e-4);
  const TCapture inside = stroke(2, false);
  ASSERT_EQ(inside.contours.size(), 1u);
  // The inner offset runs through the square's corners (its joins on the inner side), which
  // add no area to the winding inside (2, 2) .. (8, 8): its signed area is the inner square's
  // less the four corner squares' that wind the other way.
  EXPECT_NEAR(SignedAreaOf(inside), 36.0 - 4 * 4.0, 1e-3);
  for (int side : {0, 3, -1}) {
    const TCapture both = stroke(side, false);
    EXPECT_EQ(both.contours.size(), 2u) << side;
    // The two offsets together, each as the one-sided strokes give it.
    EXPECT_NEAR(SignedAreaOf(both), SignedAreaOf(outside) + SignedAreaOf(inside), 1e-3) << side;
  }
  EXPECT_EQ(stroke(1, true).contours.size(), 2u);
}

}  // namespace
