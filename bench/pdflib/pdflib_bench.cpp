// Interpreting a page of one million operators (paths, colours, q/Q, line widths) against
// `mutool trace` of the same file; the peak memory of each side is reported as a counter (ours
// of this process, mutool's as /usr/bin/time reports it).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "million_page.h"
#include "pdflib/pde.h"

namespace {

void PeakMemory(benchmark::State& state) {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["peak_rss_mb"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_PdflibInterpret(benchmark::State& state) {
  const std::string& file = MillionOperatorFile();
  ASPathName p = ASFileSysCreatePathName(nullptr, ASAtomFromString("Cstring"), file.c_str(), nullptr);
  PDDoc doc = PDDocOpenEx(p, nullptr, nullptr, nullptr, false);
  ASFileSysReleasePath(nullptr, p);
  for (auto _ : state) {
    PDPage page = PDDocAcquirePage(doc, 0);
    PDEContent c = PDPageAcquirePDEContent(page, 0);
    benchmark::DoNotOptimize(PDEContentGetNumElems(c));
    PDPageReleasePDEContent(page, 0);
    PDPageRelease(page);
  }
  PDDocClose(doc);
  PeakMemory(state);
}
BENCHMARK(BM_PdflibInterpret)->Unit(benchmark::kMillisecond)->Iterations(3);

// Runs mutool trace on the file with its output discarded, under /usr/bin/time; mutool's peak
// resident memory in kilobytes as time reports it, or -1 when it could not run or failed.
// (wait4 on a child we spawn would report at least our own peak: a child's high-water mark
// starts from the memory of the process it was forked from, and time's is small.)
long RunMutool(const std::string& file) {
  const std::string report = file + ".time";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string args[] = {"/usr/bin/time", "-f", "%M", "-o", report, "mutool", "trace", file};
  char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(),
                  args[5].data(), args[6].data(), args[7].data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, "/usr/bin/time", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  long kb = -1;
  std::ifstream(report) >> kb;
  std::remove(report.c_str());
  return kb;
}

void BM_MutoolTrace(benchmark::State& state) {
  long peak = 0;
  for (auto _ : state) {
    const long kb = RunMutool(MillionOperatorFile());
    if (kb < 0) {
      state.SkipWithError("mutool trace failed");
      break;
    }
    peak = std::max(peak, kb);
  }
  state.counters["peak_rss_mb"] = static_cast<double>(peak) / 1024.0;
}
BENCHMARK(BM_MutoolTrace)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
