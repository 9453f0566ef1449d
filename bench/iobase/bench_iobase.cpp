/*
 * Times two ways of summing the bytes of a 256 MiB file, an IOB_IBuffer against fread, and two
 * ways of opening it and touching one byte, a reopen while another buffer is held against plain
 * open and mmap. All four work on the one file that BigFile makes at its first call. The two
 * benchmarks that use the buffer start the iobase module before they open anything.
 */
#include <benchmark/benchmark.h>

#include <iobase/iob_buffer.h>
#include <iobase/iob_module.h>

#include <QXTypes/qx_turl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Has to stay a multiple of the 1 MiB chunk: BigFile writes whole chunks, 256 here, so another
// size would leave a file longer than the byte count reported.
constexpr std::size_t kFileSize = 256u << 20;

// The summed file, made once in a temporary folder and removed at exit.
const std::string& BigFile() {
  static const std::string path = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "iobbenchXXXXXX").string();
    if (!mkdtemp(dir.data())) std::abort();
    const std::string file = dir + "/big.bin";
    std::vector<unsigned char> chunk(1u << 20);
    // 131 * i alone repeats every 256 bytes; the shifted term moves the pattern on by one every
    // 512, so byte 0 is 0 and byte 512 is 1.
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<unsigned char>(i * 131 + (i >> 9));
    std::FILE* f = std::fopen(file.c_str(), "wb");
    for (std::size_t done = 0; done < kFileSize; done += chunk.size()) std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fclose(f);
    // The exit handler is a lambda without captures, so it needs a static. Being built before
    // atexit is called, the string is destroyed only after the handler has run.
    static const std::string keep = dir;
    std::atexit([] { std::filesystem::remove_all(keep); });
    return file;
  }();
  return path;
}

std::uint64_t Sum(const unsigned char* p, std::size_t n) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += p[i];
  return sum;
}

void BM_SumThroughURLBuffer(benchmark::State& state) {
  if (!__QX_INITIALIZATION_FUNCTION_IOBASE__()) state.SkipWithError("no start");
  const QX_TURL url = QX_TURL::FromLocalName(QX_TString(BigFile().c_str()));
  for (auto _ : state) {
    std::unique_ptr<IOB_IBuffer> buffer(IOB_OpenURLBuffer(url, 0, 0, 0));
    benchmark::DoNotOptimize(Sum(buffer->Data(), buffer->Size()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_SumThroughURLBuffer)->Unit(benchmark::kMillisecond);

void BM_SumThroughFread(benchmark::State& state) {
  // Allocated and zeroed before the loop, so the timing covers no first touch of this memory.
  std::vector<unsigned char> bytes(kFileSize);
  for (auto _ : state) {
    std::FILE* f = std::fopen(BigFile().c_str(), "rb");
    const std::size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    benchmark::DoNotOptimize(Sum(bytes.data(), n));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_SumThroughFread)->Unit(benchmark::kMillisecond);

// A second open of a file that is open already: served by the mapping cache.
void BM_CachedReopen(benchmark::State& state) {
  if (!__QX_INITIALIZATION_FUNCTION_IOBASE__()) state.SkipWithError("no start");
  const QX_TURL url = QX_TURL::FromLocalName(QX_TString(BigFile().c_str()));
  // Stays open for the whole loop, so that each open below meets a file that is already open.
  std::unique_ptr<IOB_IBuffer> held(IOB_OpenURLBuffer(url, 0, 0, 0));
  for (auto _ : state) {
    std::unique_ptr<IOB_IBuffer> buffer(IOB_OpenURLBuffer(url, 0, 0, 0));
    // One byte at offset 4096, the same one that BM_OpenAndMmap reads.
    benchmark::DoNotOptimize(buffer->Data()[4096]);
  }
}
BENCHMARK(BM_CachedReopen)->Unit(benchmark::kMicrosecond);

void BM_OpenAndMmap(benchmark::State& state) {
  for (auto _ : state) {
    const int fd = open(BigFile().c_str(), O_RDONLY | O_CLOEXEC);
    void* view = mmap(nullptr, kFileSize, PROT_READ, MAP_SHARED, fd, 0);
    benchmark::DoNotOptimize(static_cast<const unsigned char*>(view)[4096]);
    munmap(view, kFileSize);
    close(fd);
  }
}
BENCHMARK(BM_OpenAndMmap)->Unit(benchmark::kMicrosecond);

}  // namespace
