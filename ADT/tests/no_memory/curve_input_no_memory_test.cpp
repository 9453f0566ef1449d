// The curve approximation's input engine when memory runs out: the program's allocator can be
// told to refuse one size of request, as the system's allocator does when memory is exhausted.
#include "../../../imageio/tests/refusing_allocator.h"

#include <ADT/CurveApprox.h>
#include <ADT/Exception.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "../engine_recorder.h"

namespace {

TEST(CurveInputNoMemory, RefusedReversalBufferRaisesOutOfMemory) {
  CurveApprox::TApproxStore store(10.0, 0.5);
  adt_test::TIntRecorder rec;
  CurveApprox::TInputEngine in(store, rec);
  // Given from its upper end, the curve is flattened backward through the reversal buffer.
  const std::array<ADT::TDoublePoint, 4> c{ADT::TDoublePoint{0, 100}, {100, 100}, {100, 0}, {0, 0}};
  const std::int32_t n = store.StepsFor(c);
  ASSERT_GT(n, 2);
  in.Start(true);
  in.MoveTo(c[0].x, c[0].y);
  bool raised = false;
  {
    qxtest::Refused refused(static_cast<std::size_t>(n) * sizeof(ADT::TDoublePoint), true);
    try {
      in.CurveTo(c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y);
    } catch (const ADT::TMemoryException& e) {
      raised = true;
      EXPECT_STREQ(e.Message(), "out of memory");
      EXPECT_NE(std::strstr(e.SourceFile(), "ADT/array"), nullptr);
    }
  }
  EXPECT_TRUE(raised);
  // With memory back, the same engine flattens curves again.
  rec.Clear();
  in.MoveTo(c[0].x, c[0].y);
  in.CurveTo(c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y);
  in.EndOpen();
  EXPECT_EQ(rec.events.back(), "EO");
}

}  // namespace
