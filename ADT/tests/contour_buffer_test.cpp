/*
 * Checks that contour steps kept as records replay in the order they came, that the real buffer
 * and an engine writing to a caller's vector store equal records, and that buffers touch only
 * through a common vertex. Each test feeds steps in and compares the records, a recorder's text or
 * the box limits. Segment ids go in as well but leave no trace in either records or text.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ADT/ContourBuffer.h"
#include "ADT/ContourFiles.h"
#include "ADT/ContourTools.h"
#include "engine_recorder.h"

namespace {

using adt_test::TRecorder;

TEST(ContourBuffers, IntegerBufferRecordsAndReplays) {
  ADT::TIntContourBuffer b;
  b.Start(false);
  b.MoveTo(std::int32_t{0}, std::int32_t{0});
  b.SegmentId(4, true);
  b.LineTo(std::int32_t{100}, std::int32_t{0});
  b.LineTo(std::int32_t{0}, std::int32_t{100});
  b.EndClose();
  // Six calls give five records, because SegmentId adds none.
  ASSERT_EQ(b.Records().size(), 5u);
  EXPECT_EQ(b.Records()[0].code, ADT::kRecStartClosed);
  EXPECT_EQ(b.Records()[4].code, ADT::kRecEndClose);
  TRecorder r;
  ADT::Replay(b, r);
  EXPECT_EQ(r.Text(), "S0 M(0,0) L(100,0) L(0,100) EC");

  ADT::TIntContourBuffer c;
  // One curve takes three records. Halves round away from zero: 0.5 gives 1, -0.5 gives -1 and 2.5
  // gives 3, while 1.4 gives 1.
  c.CurveTo(ADT::TDoublePoint{0.5, -0.5}, ADT::TDoublePoint{1.4, 2.5}, ADT::TDoublePoint{3, 4});
  ASSERT_EQ(c.Records().size(), 3u);
  EXPECT_EQ(c.Records()[0], (ADT::TIntContourRecord{1, -1, ADT::kRecControl1}));
  EXPECT_EQ(c.Records()[1], (ADT::TIntContourRecord{1, 3, ADT::kRecControl2}));
  EXPECT_EQ(c.Records()[2].code, ADT::kRecCurveEnd);
}

TEST(ContourBuffers, RealBufferAndBufferEngineAgree) {
  std::vector<ADT::TContourRecord> owned;
  ADT::TDoubleContourBufferEngine engine(&owned);
  ADT::TDoubleContourBuffer buffer;
  for (ADT::TContourEngine* e :
       {static_cast<ADT::TContourEngine*>(&engine), static_cast<ADT::TContourEngine*>(&buffer)}) {
    e->Start(false);
    e->MoveTo(0.0, 0.0);
    e->SegmentId(1, true);
    e->LineTo(1.0, 0.0);
    e->CurveTo(1.0, 1.0, 0.5, 1.5, 0.0, 1.0);
    e->TangentTo(-1.0, 0.0);
    e->EndClose();
  }
  EXPECT_EQ(owned, buffer.Records());
  TRecorder r;
  ADT::ReplayRecords(owned, r);
  EXPECT_EQ(r.Text(), "S0 M(0,0) L(1,0) C(1,1)(0.5,1.5)(0,1) T(-1,0) EC");
}

TEST(ContourBuffers, TouchesNeedsACommonVertex) {
  auto square = [](std::int32_t x, std::int32_t y) {
    auto b = std::make_unique<ADT::TIntContourBuffer>(x, y, false);
    b->ExtendBox(x + 10, y);
    b->ExtendBox(x + 10, y + 10);
    b->ExtendBox(x, y + 10);
    b->EndClose();
    return b;
  };
  auto a = square(0, 0);
  EXPECT_TRUE(ADT::Touches(*a, *square(10, 10)));  // shared corner
  EXPECT_FALSE(ADT::Touches(*a, *square(10, 5)));  // edge interior only
  EXPECT_FALSE(ADT::Touches(ADT::TIntContourBuffer(), *a));
  ADT::TIntContourBuffer curve(0, 0, true);
  // The box covers control points as well as ends: 60 and -40 come from the second control point,
  // though the curve ends at (5,5).
  curve.ExtendBox(50, 50, 60, -40, 5, 5);
  EXPECT_EQ(curve.xmax, 60);
  EXPECT_EQ(curve.ymin, -40);
}

}  // namespace
