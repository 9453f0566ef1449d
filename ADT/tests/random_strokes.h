// Test helper: random stroke jobs (a contour of lines and curves, open or closed, with a join,
// a cap, a width and maybe a dash pattern), the same for a seed on every platform, for the
// tests that stroke many paths on several threads and compare with one thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace adt_test {

struct TStrokeJob {
  struct TStep {
    bool curve = false;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, x = 0, y = 0;  // controls (curves), end
  };
  double startX = 0, startY = 0;
  std::vector<TStep> steps;
  bool closed = false;
  int join = 0;  // 0 round, 1 miter, 2 bevel, 3 clipped miter
  int cap = 0;   // 0 round, 1 square, 2 butt, 3 cut, 4 cut perpendicular
  double halfWidth = 1;
  double miterLimit = 4;
  std::vector<double> dash;  // empty: solid
  double dashPhase = 0;
  int side = 0;  // 0 both sides, -1 and 1 one side's band
};

// Job index of a seed: the joins and caps go round with the index, so every pair is met in
// any 20 jobs in a row; the rest is drawn from the seed.
inline TStrokeJob RandomStrokeJob(std::uint32_t seed, int index) {
  std::mt19937 g(seed * 2654435761u + static_cast<std::uint32_t>(index));
  auto uniform = [&g](double a, double b) { return std::uniform_real_distribution<double>(a, b)(g); };
  auto pick = [&g](int n) { return std::uniform_int_distribution<int>(0, n - 1)(g); };
  TStrokeJob job;
  job.join = index % 4;
  job.cap = (index / 4) % 5;
  job.closed = pick(2) == 1;
  job.halfWidth = uniform(0.2, 6.0);
  job.miterLimit = uniform(1.0, 10.0);
  job.side = pick(4) == 0 ? (pick(2) ? 1 : -1) : 0;
  double x = uniform(0, 200), y = uniform(0, 200);
  job.startX = x;
  job.startY = y;
  const int steps = 2 + pick(14);
  for (int i = 0; i < steps; ++i) {
    TStrokeJob::TStep s;
    s.curve = pick(3) == 0;
    const double nx = std::clamp(x + uniform(-60, 60), -20.0, 220.0);
    const double ny = std::clamp(y + uniform(-60, 60), -20.0, 220.0);
    if (s.curve) {
      s.x1 = x + uniform(-50, 50);
      s.y1 = y + uniform(-50, 50);
      s.x2 = nx + uniform(-50, 50);
      s.y2 = ny + uniform(-50, 50);
    }
    s.x = nx;
    s.y = ny;
    job.steps.push_back(s);
    x = nx;
    y = ny;
  }
  if (pick(2) == 0) {
    const int entries = 1 + pick(4);
    for (int i = 0; i < entries; ++i) job.dash.push_back(uniform(0.5, 25.0));
    job.dashPhase = uniform(0, 30);
  }
  return job;
}

}  // namespace adt_test
