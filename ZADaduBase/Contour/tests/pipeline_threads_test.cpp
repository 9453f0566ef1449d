// The contour pipeline on several threads at once: each thread strokes, offsets and dashes
// through a pipeline of its own, under an exception mode of its own, and gets what one thread
// gets alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "ADT/OffsetEngine.h"
#include "ZADaduBase/LWQContour.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include "random_strokes.h"

namespace {

using adt_test::TStrokeJob;

constexpr std::uint32_t kSeed = 2027;
constexpr int kJobs = 240;
constexpr int kThreads = 4;

void OnMove(float x, float y, void* u) {
  auto& v = *static_cast<std::vector<float>*>(u);
  v.insert(v.end(), {-1.0f, x, y});
}
void OnLine(float x, float y, void* u) {
  auto& v = *static_cast<std::vector<float>*>(u);
  v.insert(v.end(), {x, y});
}
void OnClose(void* u) { static_cast<std::vector<float>*>(u)->push_back(-2.0f); }

// A half width that varies along the path (the stroke vignettes' callback).
double Wavy(float x, float y, void* base) {
  return *static_cast<const double*>(base) * (1.25 + 0.75 * std::sin(0.05 * double(x) + 0.03 * double(y)));
}

// Strokes job index through the calling thread's pipeline, set up as the kernel sets it up
// before a stroke and reset by its end, under the exception mode the job pushes.
std::vector<float> Stroke(int index, bool* modeKept) {
  const TStrokeJob job = adt_test::RandomStrokeJob(kSeed, index);
  const int depth = LWQ_ExceptionModeDepth();
  LWQ_TExceptionModeScope mode(index % 2);
  std::vector<float> out;
  LWQ_ContourSetScale(index % 3 == 0 ? 0.5 : 1.0);
  LWQ_ContourSetStroke(job.halfWidth, job.cap, job.join, job.miterLimit);
  LWQ_ContourStroker().SetTolerance(0.05);
  LWQ_ContourSetDash(job.dash, job.dashPhase);
  if (index % 11 == 10)
    LWQ_ContourSetStrokeSide(1 + (index / 11) % 2);  // the one-sided offsets alone
  else
    LWQ_ContourSetAlignment(job.side);
  if (index % 7 == 3) LWQ_ContourSetDashAdjust(1 + index % 3, 0, index % 4, index % 2);
  if (index % 5 == 4) LWQ_ContourSetWidthCallback(&Wavy, const_cast<double*>(&job.halfWidth));
  const LWQ_TMatrix matrix{3.0, -2.0, 1.5, 0.25, -0.25, 0.75};
  LWQ_ContourBeginTransformed(OnMove, OnLine, OnClose, index % 4 == 1 ? &matrix : nullptr, &out);
  LWQ_ContourMoveTo(float(job.startX), float(job.startY));
  for (const TStrokeJob::TStep& s : job.steps) {
    if (s.curve)
      LWQ_ContourCurveTo(float(s.x1), float(s.y1), float(s.x2), float(s.y2), float(s.x), float(s.y));
    else
      LWQ_ContourLineTo(float(s.x), float(s.y));
  }
  if (job.closed)
    LWQ_ContourClose();
  else
    LWQ_ContourEndOpen();
  LWQ_ContourEnd(0);
  LWQ_ContourSetMatrix(nullptr);
  *modeKept = *modeKept && LWQ_GetExceptionMode() == index % 2 && LWQ_ExceptionModeDepth() == depth + 1;
  return out;
}

TEST(ContourPipelineThreads, EachThreadStrokesWhatOneThreadStrokesAlone) {
  std::vector<std::vector<float>> expected(kJobs);
  bool kept = true;
  for (int i = 0; i < kJobs; ++i) expected[i] = Stroke(i, &kept);
  EXPECT_TRUE(kept);
  int empty = 0;
  for (const auto& e : expected) empty += e.empty();
  ASSERT_LT(empty, kJobs / 10);  // the jobs do stroke something

  // Four threads, each in an order of its own; each keeps a few modes of its own pushed
  // throughout, so that their stacks differ in depth while they stroke.
  std::vector<std::vector<std::vector<float>>> got(kThreads, std::vector<std::vector<float>>(kJobs));
  std::vector<int> modesKept(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &got, &modesKept] {
      for (int k = 0; k <= t; ++k) LWQ_PushExceptionMode(k % 2);
      std::vector<int> order(kJobs);
      for (int i = 0; i < kJobs; ++i) order[i] = i;
      std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<std::uint32_t>(t + 7)));
      bool ok = LWQ_ExceptionModeDepth() == t + 1;
      for (int i : order) got[t][i] = Stroke(i, &ok);
      ok = ok && LWQ_GetExceptionMode() == t % 2 && LWQ_ExceptionModeDepth() == t + 1;
      for (int k = 0; k <= t; ++k) LWQ_PopExceptionMode();
      modesKept[t] = ok && LWQ_GetExceptionMode() == 1 && LWQ_ExceptionModeDepth() == 0;
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(modesKept[t]) << "thread " << t;
    for (int i = 0; i < kJobs; ++i) EXPECT_EQ(got[t][i], expected[i]) << "thread " << t << ", job " << i;
  }
}

// A thread's pipeline and mode start as the process's did, whatever another thread set; and
// what a thread sets stays its own.
TEST(ContourPipelineThreads, ANewThreadStartsFromTheDefaults) {
  const double defaultTolerance = [] {
    ADT::TDoubleContourBuffer sink;
    return Offset::TEngine(&sink, true).Tolerance();
  }();
  LWQ_TExceptionModeScope mode(0);
  const int depth = LWQ_ExceptionModeDepth();
  const LWQ_TMatrix shift{7, 9, 1, 0, 0, 1};
  LWQ_ContourSetMatrix(&shift);
  LWQ_ContourStroker().SetTolerance(0.125);

  std::barrier meet(kThreads);
  std::vector<int> fresh(kThreads, 0), own(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      LWQ_TMatrix m;
      LWQ_ContourGetMatrix(&m);
      fresh[t] = LWQ_GetExceptionMode() == 1 && LWQ_ExceptionModeDepth() == 0 &&
                 LWQ_ContourStroker().Tolerance() == defaultTolerance && m.tx == 0 && m.ty == 0 && m.a == 1 && m.d == 1;
      LWQ_PushExceptionMode(t % 2);
      LWQ_ContourStroker().SetTolerance(0.5 + t);
      meet.arrive_and_wait();  // every thread has set its own before any reads back
      own[t] = LWQ_GetExceptionMode() == t % 2 && LWQ_ExceptionModeDepth() == 1 &&
               LWQ_ContourStroker().Tolerance() == 0.5 + t;
      LWQ_PopExceptionMode();
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(fresh[t]) << "thread " << t;
    EXPECT_TRUE(own[t]) << "thread " << t;
  }
  LWQ_TMatrix m;
  LWQ_ContourGetMatrix(&m);
  EXPECT_EQ(m.tx, 7);
  EXPECT_EQ(m.ty, 9);
  EXPECT_EQ(LWQ_ContourStroker().Tolerance(), 0.125);
  EXPECT_EQ(LWQ_GetExceptionMode(), 0);
  EXPECT_EQ(LWQ_ExceptionModeDepth(), depth);
  LWQ_ContourSetMatrix(nullptr);
  LWQ_ContourStroker().SetTolerance(defaultTolerance);
}

}  // namespace
