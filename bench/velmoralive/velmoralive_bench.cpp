// The cloud synchronisation from the loopback service over TLS, beside fetching and unpacking
// the same files with libcurl and zlib alone (the floor):
//  - BM_SyncIntoColourDatabase: the whole road (QuorCloudSync_Run, no colour look-up) into a
//    fresh copy of the test colour database below a temporary common-documents folder: the
//    library list, each library's file address, the download, the CxF3 import into a
//    temporary ink book, storing it as the library's book and rewriting the cache file.
//  - BM_CurlDownloadAndUnpackFloor: libcurl and zlib alone.
// Arguments: libraries, spot inks per library. Each service holds the libraries of one ink
// count; a benchmark lists the first libraries of it.
#include <benchmark/benchmark.h>

#include "bench_scratch.h"

#include <curl/curl.h>
#include <zlib.h>

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "QuorCloudSync.h"
#include "cloud_server.h"
#include "platform/http/http.h"
#include "platform/os/os.h"
#include "reuse/reuse_error.h"
#include "sample_library.h"
#include "tcms_base.h"
#include "tidb_base.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLibraries = 20;

bool FetchAndUnpack(const std::string& baseUrl, const std::string& caFile, int library, std::string& text);

// kLibraries libraries of one ink count behind their own loopback service.
struct Fixture {
  std::string root;
  qxtest::CloudServer server;
  bool ok = false;
  explicit Fixture(int inks) {
    reuse_set_error_mode(REUSE_ERRMODE_KEEP_LAST);  // the first cache read reports its missing user
    std::string t = std::string(QX_BenchScratch()) + "/syncXXXXXX";
    if (!::mkdtemp(t.data())) return;
    root = t;
    const std::string libraries = root + "/libraries";
    qxos::MakeDirectories(libraries);
    for (int i = 0; i < kLibraries; ++i) {
      const std::string text = qxtest::MakeSampleLibraryText("Library " + std::to_string(i), inks, 1, unsigned(i));
      if (!qxos::WriteFileAtomically(libraries + "/lib" + std::to_string(i) + ".cxf", text.data(), text.size(), false))
        return;
    }
    std::string error;
    if (!server.Start(root + "/service", libraries, &error, {}, 3600)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return;
    }
    qxhttp::SetExtraCaFile(server.caFile());
    // The service packs each file at its first request and keeps it: warm that up first, so
    // that neither side of the comparison pays for the service's packing.
    std::string text;
    for (int i = 0; i < kLibraries; ++i)
      if (!FetchAndUnpack(server.baseUrl(), server.caFile(), i, text)) return;
    ok = true;
  }
  ~Fixture() {
    server.Stop();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // The service lists the first count libraries.
  bool List(int count) const {
    std::string list;
    for (int i = 0; i < count; ++i) {
      const std::string id = "lib" + std::to_string(i);
      list += std::string(i ? ", " : "") + "{\"id\": \"" + id + "\", \"name\": \"Library " + std::to_string(i) +
              "\", \"revision\": 1, \"status\": 1, \"file\": \"" + id + ".cxf\"}";
    }
    qxhttp::SetExtraCaFile(server.caFile());
    return server.Configure("{\"libraries\": [" + list + "]}");
  }
};

// The fixture of an ink count, made at its first use and kept to the end of the program.
Fixture* Shared(benchmark::State& state) {
  static std::map<int, std::unique_ptr<Fixture>> fixtures;
  const int inks = int(state.range(1));
  auto& f = fixtures[inks];
  if (!f) f = std::make_unique<Fixture>(inks);
  if (!f->ok || state.range(0) > kLibraries || !f->List(int(state.range(0)))) {
    state.SkipWithError("no loopback service");
    return nullptr;
  }
  return f.get();
}

void Count(benchmark::State& state) {
  state.counters["inks"] =
      benchmark::Counter(double(state.range(0) * state.range(1)), benchmark::Counter::kIsIterationInvariantRate);
}

// Minor page faults of this process so far: each is a page the kernel had to map (and zero)
// for a fresh allocation, a cost that timings on a shared machine hide.
long MinorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

void CountFaults(benchmark::State& state, long faults) {
  state.counters["faults_per_library"] = double(faults) / double(state.iterations() * state.range(0));
}

void BM_SyncIntoColourDatabase(benchmark::State& state) {
  Fixture* f = Shared(state);
  if (!f) return;
  const int libraries = int(state.range(0));
  int run = 0;
  long faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string common = f->root + "/common" + std::to_string(run++);
    const std::string cmsRoot = VelmoraLive::CmsDataFolder(common);
    std::error_code ec;
    fs::create_directories(fs::path(cmsRoot).parent_path(), ec);
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", cmsRoot, fs::copy_options::recursive, ec);
    fs::create_directories(cmsRoot + "/w/idb", ec);
    if (ec) return state.SkipWithError("no copy of the colour database");
    std::ostringstream out;
    VelmoraLive::CloudSyncResult r;
    const long before = MinorFaults();
    state.ResumeTiming();
    const int32_t result =
        VelmoraLive::QuorCloudSync_Run({common, f->server.baseUrl(), "bench", "bench", "", ""}, out, &r);
    state.PauseTiming();
    faults += MinorFaults() - before;
    if (result != 0 || r.libraries != libraries) {
      std::fprintf(stderr, "%s", out.str().c_str());
      return state.SkipWithError("synchronisation failed");
    }
    fs::remove_all(common, ec);
    state.ResumeTiming();
  }
  Count(state);
  CountFaults(state, faults);
}

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

bool Gunzip(const std::string& in, std::string& out) {
  z_stream z{};
  if (inflateInit2(&z, 31) != Z_OK) return false;
  out.clear();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = uInt(in.size());
  int rc = Z_OK;
  char buffer[1 << 16];
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

bool FetchAndUnpack(const std::string& baseUrl, const std::string& caFile, int library, std::string& text) {
  CURL* c = curl_easy_init();
  std::string body;
  const std::string url = baseUrl + "/files/lib" + std::to_string(library) + ".cxf.gz";
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  const CURLcode rc = curl_easy_perform(c);
  curl_easy_cleanup(c);
  return rc == CURLE_OK && Gunzip(body, text);
}

void BM_CurlDownloadAndUnpackFloor(benchmark::State& state) {
  Fixture* f = Shared(state);
  if (!f) return;
  std::size_t unpacked = 0;
  const long before = MinorFaults();
  for (auto _ : state) {
    for (int i = 0; i < int(state.range(0)); ++i) {
      std::string text;
      if (!FetchAndUnpack(f->server.baseUrl(), f->server.caFile(), i, text))
        return state.SkipWithError("download failed");
      unpacked = text.size();
      benchmark::DoNotOptimize(text);
    }
  }
  state.counters["unpacked_bytes_per_library"] = double(unpacked);
  Count(state);
  CountFaults(state, MinorFaults() - before);
}

// {libraries, inks per library}
#define QX_SYNC_SIZES ->Args({kLibraries, 1000})->Args({2, 10000})->Args({kLibraries, 10000})
BENCHMARK(BM_CurlDownloadAndUnpackFloor) QX_SYNC_SIZES->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SyncIntoColourDatabase) QX_SYNC_SIZES->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
