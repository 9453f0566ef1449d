// The batch run's output copy: a batch file writing 100 MB, run by the runner with its log
// (no window), against the same file run by sh with its output redirected into a file (the
// peer: `sh SCRIPT > file 2>&1`). The figure is the ratio of the two.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "stagerun/run.h"
#include "stagerun/stagerun.h"

extern char** environ;

namespace {

constexpr long long kBytes = 100'000'000;

// A scratch folder holding the batch file.
const std::string& Folder() {
  static const std::string folder = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/stagerun_bench.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::ofstream(pattern + "/write.sh") << "yes 'copying the colour data of the press profiles' | head -c " << kBytes
                                          << "\n";
    return pattern + "/";
  }();
  return folder;
}

void Stagerun(benchmark::State& state) {
  for (auto _ : state) {
    stagerun::Environment env = stagerun::Environment::FromProcess();
    stagerun::Settings settings;
    const stagerun::ReadResult r = stagerun::ReadSettings(
        {Folder() + "Stagerun", "-xwrite.sh", "-l" + Folder() + "logs", "-bbench"}, Folder(), env, settings);
    if (r.status != stagerun::ReadStatus::kOk) state.SkipWithError(r.detail.c_str());
    mkdir((Folder() + "logs").c_str(), 0755);
    std::system(("rm -f " + Folder() + "logs/*.log").c_str());
    if (stagerun::RunBatch(settings, env, nullptr) != 0) state.SkipWithError("run failed");
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void ShIntoAFile(benchmark::State& state) {
  for (auto _ : state) {
    const std::string out = Folder() + "ref";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string script = Folder() + "write.sh";
    char sh[] = "/bin/sh";
    char* argv[] = {sh, const_cast<char*>(script.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ) != 0) state.SkipWithError("spawn");
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

}  // namespace

BENCHMARK(Stagerun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ShIntoAFile)->Unit(benchmark::kMillisecond)->UseRealTime();
