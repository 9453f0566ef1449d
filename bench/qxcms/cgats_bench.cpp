// CGATS.17 reading and writing of a real characterisation file (FOGRA39L.ti3 of
// icc-profiles-free, 1617 sets of 11 fields), side by side with lcms2's CGATS reader and
// writer over the same bytes. Each benchmark runs 1000 iterations; compare the times of the
// Qx and Lcms2 rows of the same kind for the ratio.
#include "tcgats.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads the file from disk on the first call only; later calls return the same bytes, so every
// benchmark here parses identical input. A file that cannot be opened leaves the string empty.
const std::string& Fogra39() {
  static const std::string bytes = [] {
    std::ifstream in("/usr/share/color/icc/FOGRA39L.ti3", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }();
  return bytes;
}

void QxRead(benchmark::State& state) {
  const std::string& b = Fogra39();
  for (auto _ : state) {
    // Built and destroyed inside the loop, so the time covers parsing and teardown, as the load
    // and free do in Lcms2Read.
    TCgats c(b.data(), b.size());
    if (c.GetError() != 0 || c.GetNrOfSamples(0) != 1617) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(c.GetTable(0));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}

void Lcms2Read(benchmark::State& state) {
  const std::string& b = Fogra39();
  for (auto _ : state) {
    // The null context selects lcms2's default global context.
    cmsHANDLE h = cmsIT8LoadFromMem(nullptr, b.data(), cmsUInt32Number(b.size()));
    if (!h || cmsIT8GetPropertyDbl(h, "NUMBER_OF_SETS") != 1617) state.SkipWithError("read failed");
    cmsIT8Free(h);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}

void QxWrite(benchmark::State& state) {
  // Parsed once outside the loop, so only writing is timed.
  TCgats c(Fogra39().data(), Fogra39().size());
  for (auto _ : state) {
    // A new string on each pass, so its growth from empty is part of the measured cost.
    std::string out;
    if (c.Write(out) != 0) state.SkipWithError("write failed");
    benchmark::DoNotOptimize(out.data());
  }
}

void Lcms2Write(benchmark::State& state) {
  cmsHANDLE h = cmsIT8LoadFromMem(nullptr, Fogra39().data(), cmsUInt32Number(Fogra39().size()));
  std::vector<char> buf;
  for (auto _ : state) {
    cmsUInt32Number n = 0;
    // With a null buffer lcms2 only works out the size needed and puts it in n; the second call
    // fills the buffer. The time therefore covers both passes.
    if (!cmsIT8SaveToMem(h, nullptr, &n)) state.SkipWithError("write failed");
    // The size is the same on each pass, so only the first one has to allocate.
    buf.resize(n);
    cmsIT8SaveToMem(h, buf.data(), &n);
    benchmark::DoNotOptimize(buf.data());
  }
  cmsIT8Free(h);
}

void QxReadWrite(benchmark::State& state) {
  const std::string& b = Fogra39();
  for (auto _ : state) {
    TCgats c(b.data(), b.size());
    std::string out;
    c.Write(out);
    benchmark::DoNotOptimize(out.data());
  }
}

void Lcms2ReadWrite(benchmark::State& state) {
  const std::string& b = Fogra39();
  // Kept across iterations, so its storage is reused, while QxReadWrite starts with a new string
  // each time.
  std::vector<char> buf;
  for (auto _ : state) {
    cmsHANDLE h = cmsIT8LoadFromMem(nullptr, b.data(), cmsUInt32Number(b.size()));
    cmsUInt32Number n = 0;
    cmsIT8SaveToMem(h, nullptr, &n);
    buf.resize(n);
    cmsIT8SaveToMem(h, buf.data(), &n);
    cmsIT8Free(h);
    benchmark::DoNotOptimize(buf.data());
  }
}

}  // namespace

BENCHMARK(QxRead)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Lcms2Read)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(QxWrite)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Lcms2Write)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(QxReadWrite)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Lcms2ReadWrite)->Iterations(1000)->Unit(benchmark::kMicrosecond);
