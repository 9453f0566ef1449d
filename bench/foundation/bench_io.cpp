// Reading text files and walking folders: the foundation library's text reader
// against std::getline on an std::ifstream, and the folder iterator against
// std::filesystem::directory_iterator, side by side. The data are made once in
// a scratch folder ($TMPDIR) and removed at exit.
#include "foundation/GBin2TextStream.h"
#include "foundation/GFile.h"
#include "foundation/GFileSystemIterator.h"
#include "foundation/GLibrary.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {
struct Scratch {
  std::string dir;
  std::string textFile;
  std::string folder;
  Scratch() {
    GLibraryStart();
    const char* tmp = std::getenv("TMPDIR");
    dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/fdnbenchXXXXXX";
    if (!mkdtemp(dir.data())) std::abort();
    textFile = dir + "/text.txt";
    folder = dir + "/files";
  }
  ~Scratch() { std::filesystem::remove_all(dir); }

  // About 100 MB of lines of 20 to 120 printable characters.
  void MakeText() {
    if (std::filesystem::exists(textFile)) return;
    std::ofstream out(textFile, std::ios::binary);
    std::mt19937 rng(11);
    std::string line;
    size_t written = 0;
    while (written < 100u * 1000 * 1000) {
      line.assign(20 + rng() % 101, 'x');
      for (char& c : line) c = char(' ' + rng() % 95);
      line += '\n';
      out << line;
      written += line.size();
    }
  }
  // 100,000 empty files in one folder.
  void MakeFolder() {
    if (std::filesystem::exists(folder)) return;
    std::filesystem::create_directory(folder);
    for (int i = 0; i < 100000; ++i) std::ofstream(folder + "/file" + std::to_string(i) + ".dat");
  }
};
Scratch& Data() {
  static Scratch s;
  return s;
}

void BM_ReadLines_GBin2TextStream(benchmark::State& state) {
  Data().MakeText();
  GPathName path;
  path.SetFileSystemPath(Data().textFile);
  for (auto _ : state) {
    GFileInStream file(path);
    GBufferedInStreamDecorator dec(file, int32_t(state.range(0)));
    GBin2TextStream text(dec, GUTF8Encoding::GetInstance());
    GString line;
    int64_t lines = 0, units = 0;
    while (text.ReadLine(line)) {
      ++lines;
      units += line.GetLength();
    }
    benchmark::DoNotOptimize(units);
    state.counters["lines"] = double(lines);
  }
}
BENCHMARK(BM_ReadLines_GBin2TextStream)
    ->Arg(1024)
    ->Arg(65536)
    ->Arg(0x80000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_ReadLines_StdGetline(benchmark::State& state) {
  Data().MakeText();
  for (auto _ : state) {
    std::ifstream in(Data().textFile, std::ios::binary);
    std::string line;
    int64_t lines = 0, units = 0;
    while (std::getline(in, line)) {
      ++lines;
      units += int64_t(line.size());
    }
    benchmark::DoNotOptimize(units);
    state.counters["lines"] = double(lines);
  }
}
BENCHMARK(BM_ReadLines_StdGetline)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IterateFolder_GFileSystemIterator(benchmark::State& state) {
  Data().MakeFolder();
  GPathName path;
  path.SetFileSystemPath(Data().folder);
  for (auto _ : state) {
    int64_t n = 0;
    for (GFileSystemIterator it(path, 1, 0); it.IsValid(); it.Next()) n += it.GetCurrent()->GetPath().GetLength() > 0;
    benchmark::DoNotOptimize(n);
    state.counters["entries"] = double(n);
  }
}
BENCHMARK(BM_IterateFolder_GFileSystemIterator)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_IterateFolder_StdDirectoryIterator(benchmark::State& state) {
  Data().MakeFolder();
  for (auto _ : state) {
    int64_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(Data().folder))
      n += e.is_regular_file() && !e.path().native().empty();
    benchmark::DoNotOptimize(n);
    state.counters["entries"] = double(n);
  }
}
BENCHMARK(BM_IterateFolder_StdDirectoryIterator)->Unit(benchmark::kMillisecond)->Iterations(5);
}  // namespace
