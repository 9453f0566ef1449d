// The offset and dash engines on several threads at once: each thread's engine gives what one
// engine gives alone, whatever the other threads stroke meanwhile (the engines keep all their
// state, scratch included, in the engine).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "ADT/OffsetEngine.h"
#include "outline_collector.h"
#include "random_strokes.h"

namespace {

using adt_test::TStrokeJob;

constexpr std::uint32_t kSeed = 113;
constexpr int kJobs = 240;
constexpr int kThreads = 4;

// Every point, flag and count the engine emitted, in order.
std::vector<double> Outline(const adt_test::TOutlineCollector& out) {
  std::vector<double> v;
  for (const adt_test::TContour& c : out.contours) {
    v.push_back(c.closed ? 1 : 0);
    v.push_back(c.lines);
    v.push_back(c.curves);
    for (const ADT::TDoublePoint& p : c.points) {
      v.push_back(p.x);
      v.push_back(p.y);
    }
  }
  return v;
}

int OffsetMode(const TStrokeJob& job, int index) {
  if (index % 9 == 8) return Offset::kModeLeftOffset + (index / 9) % 2;  // the one-sided offsets alone
  return job.side == 0 ? Offset::kModeStroke : (job.side < 0 ? Offset::kModeLeftHalf : Offset::kModeRightHalf);
}

ADT::TDoublePoint P(double x, double y) { return {x, y}; }

// Strokes job index with the engine, set up from scratch for it.
std::vector<double> Stroke(Offset::TEngine& engine, adt_test::TOutlineCollector& out, int index) {
  const TStrokeJob job = adt_test::RandomStrokeJob(kSeed, index);
  out.contours.clear();
  engine.SetDistance(job.halfWidth);
  engine.SetTolerance(0.05);
  engine.SetJoin(job.join, job.miterLimit);
  engine.SetCaps(job.cap);
  engine.SetOffsetMode(OffsetMode(job, index));
  engine.SetDashPhase(job.dashPhase);
  engine.SetDash(job.dash);
  engine.MoveTo(P(job.startX, job.startY));
  for (const TStrokeJob::TStep& s : job.steps) {
    if (s.curve)
      engine.CurveTo(P(s.x1, s.y1), P(s.x2, s.y2), P(s.x, s.y));
    else
      engine.LineTo(P(s.x, s.y));
  }
  if (job.closed)
    engine.EndClose();
  else
    engine.EndOpen();
  return Outline(out);
}

TEST(OffsetEngineThreads, EachThreadsEngineGivesWhatOneEngineGivesAlone) {
  // One engine per job on this thread first.
  std::vector<std::vector<double>> expected(kJobs);
  for (int i = 0; i < kJobs; ++i) {
    adt_test::TOutlineCollector out;
    Offset::TEngine engine(&out, true);
    expected[i] = Stroke(engine, out, i);
  }
  int empty = 0;
  for (const auto& e : expected) empty += e.empty();
  ASSERT_LT(empty, kJobs / 10);  // the jobs do stroke something

  // Then four threads, one engine each kept from job to job, each in an order of its own.
  std::vector<std::vector<std::vector<double>>> got(kThreads, std::vector<std::vector<double>>(kJobs));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &got] {
      std::vector<int> order(kJobs);
      for (int i = 0; i < kJobs; ++i) order[i] = i;
      std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<std::uint32_t>(t + 1)));
      adt_test::TOutlineCollector out;
      Offset::TEngine engine(&out, true);
      for (int i : order) got[t][i] = Stroke(engine, out, i);
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kJobs; ++i) EXPECT_EQ(got[t][i], expected[i]) << "thread " << t << ", job " << i;
}

}  // namespace
