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

#include "pdflib/pde.h"

namespace {

// The file, written once: the content is uncompressed so both sides tokenize the same bytes.
const std::string& MillionOperatorFile() {
  static const std::string path = [] {
    std::string content;
    int ops = 0;
    for (int i = 0; ops < 1'000'000; ++i) {
      const int x = i % 500, y = (i / 500) % 700;
      content += "q " + std::to_string(i % 7 + 1) + " w " + std::to_string(x) + " " + std::to_string(y) + " m " +
                 std::to_string(x + 5) + " " + std::to_string(y + 3) + " l 0." + std::to_string(i % 10) +
                 " 0 0 RG S Q\n";
      ops += 7;
    }
    const std::string file =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/pdflib-million.pdf";
    std::string pdf = "%PDF-1.4\n";
    std::string offsets[4];
    auto obj = [&](int n, const std::string& body) {
      offsets[n - 1] = std::to_string(pdf.size());
      pdf += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    };
    obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Contents 4 0 R >>");
    obj(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 5\n0000000000 65535 f \n";
    for (const std::string& o : offsets) pdf += std::string(10 - o.size(), '0') + o + " 00000 n \n";
    pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::ofstream(file, std::ios::binary) << pdf;
    return file;
  }();
  return path;
}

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
