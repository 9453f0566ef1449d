/*
 * Times a keyed resource file (topics holding items) and a file archive, with plain stream copies
 * as the yardstick for the archive. The resource benchmarks write 100,000 generated items, or
 * reload them and look each one up. The archive and stream benchmarks share a generated corpus of
 * 100 MB, and count the same number of bytes per iteration so that their rates compare. Those that
 * read build their input before the timed loop. Each benchmark works in its own temporary folder
 * and removes it at the end.
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "reuse/filepacker.h"
#include "reuse/rdb.h"

namespace fs = std::filesystem;

namespace {

// mkdtemp replaces the six X characters in place, so it needs the string's own writable buffer,
// and creates the folder under that unique name.
std::string make_temp_dir() {
  std::string t = (fs::temp_directory_path() / "qxbenchXXXXXX").string();
  return ::mkdtemp(t.data());
}

constexpr int kTopics = 10000;
constexpr int kItems = 10;

// Adds 10,000 topics of 10 items under file number fno, which rdb_create reports. The reload
// benchmark builds the same names again, so both must keep the same formats.
void fill(RDB* h, int fno) {
  char topic[32], item[16], value[64];
  for (int t = 0; t < kTopics; ++t) {
    std::snprintf(topic, sizeof topic, "colour_%05d", t);
    rdb_add_topic(h, fno, topic, nullptr);
    for (int i = 0; i < kItems; ++i) {
      std::snprintf(item, sizeof item, "item%d", i);
      // The values carry leading, trailing and doubled blanks: t = 1234 and i = 5 give " 1234.005
      // 5.234 ".
      std::snprintf(value, sizeof value, " %d.%03d  %d.%03d ", t, i, i, t % 1000);
      rdb_add_item(h, topic, item, value, nullptr);
    }
  }
}

// Create a resource file of 10 000 topics of 10 items and flush it.
void BM_RdbCreateAndFlush(benchmark::State& state) {
  std::string dir = make_temp_dir();
  std::string path = dir + "/big.res";
  for (auto _ : state) {
    int fno = 0;
    // Every iteration creates the file at the same path, so the size read after the loop is that
    // of the last one.
    RDB* h = rdb_create(path.c_str(), &fno);
    fill(h, fno);
    if (!rdb_flush(h)) state.SkipWithError("flush failed");
    rdb_close(h);
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(path));
  fs::remove_all(dir);
}
BENCHMARK(BM_RdbCreateAndFlush)->Unit(benchmark::kMillisecond);

// Reload that file and read every item.
void BM_RdbReloadAndReadAll(benchmark::State& state) {
  std::string dir = make_temp_dir();
  std::string path = dir + "/big.res";
  int fno = 0;
  RDB* h = rdb_create(path.c_str(), &fno);
  fill(h, fno);
  rdb_flush(h);
  rdb_close(h);
  char topic[32], item[16];
  for (auto _ : state) {
    // Opening is inside the loop, so loading the file is timed along with the look-ups.
    RDB* r = rdb_open(path.c_str(), &fno);
    long found = 0;
    for (int t = 0; t < kTopics; ++t) {
      std::snprintf(topic, sizeof topic, "colour_%05d", t);
      for (int i = 0; i < kItems; ++i) {
        std::snprintf(item, sizeof item, "item%d", i);
        // The comparison adds 1 for an item that is present and 0 for one that is not; the total
        // must reach 100,000.
        found += rdb_get_value(r, topic, item) != nullptr;
      }
    }
    if (found != kTopics * kItems) state.SkipWithError("items missing");
    rdb_close(r);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_RdbReloadAndReadAll)->Unit(benchmark::kMillisecond);

// 1 000 files of 100 000 bytes (100 MB) made once per benchmark.
struct Corpus {
  // Root of the corpus. The inputs lie under src and the benchmarks write their results beside it,
  // so the destructor clears both.
  std::string dir;
  // Paths relative to src, in creation order. They also serve as entry names in the archive and as
  // target paths for the copies.
  std::vector<std::string> names;
  Corpus() {
    dir = make_temp_dir();
    fs::create_directories(dir + "/src");
    std::mt19937 rng(7);
    std::string data(100000, '\0');
    for (int i = 0; i < 1000; ++i) {
      // Random content leaves a compressor practically nothing to gain.
      for (auto& c : data) c = static_cast<char>(rng());
      // Spreads the files over ten folders of 100: i = 237 becomes "sub7/entry237.bin".
      std::string n = "sub" + std::to_string(i % 10) + "/entry" + std::to_string(i) + ".bin";
      fs::create_directories(fs::path(dir + "/src/" + n).parent_path());
      std::ofstream(dir + "/src/" + n, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
      names.push_back(n);
    }
  }
  ~Corpus() { fs::remove_all(dir); }
};

// Must match the file count and file size in Corpus, or the reported rates are wrong.
constexpr double kBytes = 1000.0 * 100000.0;

void BM_FilePackerPack(benchmark::State& state) {
  Corpus c;
  std::string archive = c.dir + "/all.fpk";
  for (auto _ : state) {
    FilePacker* a = FilePacker_Open(archive.c_str(), FILEPACKER_CREATE, "bench");
    for (const auto& n : c.names)
      if (FilePacker_Add(a, (c.dir + "/src/" + n).c_str(), n.c_str())) state.SkipWithError("add failed");
    // Closing is inside the timed loop, so whatever the archive writes at that point counts
    // towards packing.
    if (FilePacker_Close(a)) state.SkipWithError("close failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_FilePackerPack)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FilePackerExtract(benchmark::State& state) {
  Corpus c;
  std::string archive = c.dir + "/all.fpk";
  FilePacker* a = FilePacker_Open(archive.c_str(), FILEPACKER_CREATE, "bench");
  for (const auto& n : c.names) FilePacker_Add(a, (c.dir + "/src/" + n).c_str(), n.c_str());
  FilePacker_Close(a);
  for (auto _ : state) {
    FilePacker* r = FilePacker_Open(archive.c_str(), FILEPACKER_READ, nullptr);
    // Extraction goes on until a call returns non-zero. The end of the archive and an error both
    // stop it, so the count is what tells a full run from a short one.
    int n = 0;
    while (FilePacker_ExtractToFolder(r, (c.dir + "/out").c_str(), nullptr) == 0) ++n;
    FilePacker_Close(r);
    if (n != 1000) state.SkipWithError("entries missing");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_FilePackerExtract)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same bytes copied with std::ofstream: the files into one file, then back into files.
void BM_OfstreamCopyInto(benchmark::State& state) {
  Corpus c;
  std::vector<char> buf(100000);
  for (auto _ : state) {
    // The stream closes at the end of each iteration, so its last flush is timed.
    std::ofstream out(c.dir + "/all.bin", std::ios::binary);
    for (const auto& n : c.names) {
      std::ifstream in(c.dir + "/src/" + n, std::ios::binary);
      // The buffer is exactly one corpus file long, so a single read takes it whole.
      in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
      out.write(buf.data(), in.gcount());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_OfstreamCopyInto)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OfstreamCopyOut(benchmark::State& state) {
  Corpus c;
  std::vector<char> buf(100000);
  {
    // The inner block closes the stream, so all the data is in the file before the timed loop
    // reads it.
    std::ofstream out(c.dir + "/all.bin", std::ios::binary);
    for (const auto& n : c.names) {
      std::ifstream in(c.dir + "/src/" + n, std::ios::binary);
      in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
      out.write(buf.data(), in.gcount());
    }
  }
  for (auto _ : state) {
    std::ifstream in(c.dir + "/all.bin", std::ios::binary);
    for (const auto& n : c.names) {
      // The joined file has no boundaries of its own. Splitting it relies on the equal file size
      // and on names being walked in the order used for writing.
      in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
      fs::path p = c.dir + "/copy/" + n;
      // Creates the folder on first use and does nothing when it exists; its cost is part of the
      // timing.
      fs::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary).write(buf.data(), in.gcount());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_OfstreamCopyOut)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
