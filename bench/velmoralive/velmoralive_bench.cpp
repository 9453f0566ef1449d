// Synchronising 20 libraries of 1 000 spot inks from the loopback service over TLS, beside
// fetching and unpacking the same 20 files with libcurl and zlib alone (the floor). The
// synchronisation also asks for the library list and each library's file address, stores
// each library as an ink book and rewrites the cache file; the ink books are those of the
// test double, whose import here only keeps the text (no CxF3 reading), so that the figure
// is that of the client.
#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <string>

#include "VelmoraLiveConnectAPI.h"
#include "cloud_server.h"
#include "folder_ink_book_store.h"
#include "platform/http/http.h"
#include "platform/os/os.h"
#include "reuse/reuse_error.h"
#include "sample_library.h"

namespace {

constexpr int kLibraries = 20;
constexpr int kInks = 1000;

struct Fixture {
  std::string root;
  qxtest::CloudServer server;
  bool ok = false;
  Fixture() {
    reuse_set_error_mode(REUSE_ERRMODE_KEEP_LAST);  // the first cache read reports its missing user
    std::string t = std::string(QX_BENCH_TMP_DIR) + "/syncXXXXXX";
    if (!::mkdtemp(t.data())) return;
    root = t;
    const std::string libraries = root + "/libraries";
    qxos::MakeDirectories(libraries);
    std::string list;
    for (int i = 0; i < kLibraries; ++i) {
      const std::string id = "lib" + std::to_string(i);
      const std::string text = qxtest::MakeSampleLibraryText("Library " + std::to_string(i), kInks, 1, unsigned(i));
      if (!qxos::WriteFileAtomically(libraries + "/" + id + ".cxf", text.data(), text.size(), false)) return;
      list += std::string(i ? ", " : "") + "{\"id\": \"" + id + "\", \"name\": \"Library " + std::to_string(i) +
              "\", \"revision\": 1, \"status\": 1, \"file\": \"" + id + ".cxf\"}";
    }
    std::string error;
    if (!server.Start(root + "/service", libraries, &error, {}, 3600)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return;
    }
    server.Configure("{\"libraries\": [" + list + "]}");
    qxhttp::SetExtraCaFile(server.caFile());
    ok = true;
  }
};

bool FetchAndUnpack(const Fixture& f, int library, std::string& text);

Fixture& Shared() {
  static Fixture f;
  static const bool warm = [] {
    // The service packs each file at its first request and keeps it: warm that up first, so
    // that neither side of the comparison pays for the service's packing.
    std::string text;
    for (int i = 0; f.ok && i < kLibraries; ++i)
      if (!FetchAndUnpack(f, i, text)) return false;
    return true;
  }();
  if (!warm) f.ok = false;
  return f;
}

void BM_SyncAllLibraries(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) return state.SkipWithError("no loopback service");
  int run = 0;
  std::size_t books = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_shared<qxtest::FolderInkBookStore>(f.root + "/cms" + std::to_string(run++));
    store->parseCxF3 = false;
    state.ResumeTiming();
    if (VelmoraLive_Init(store, "bench", "bench", f.server.baseUrl().c_str(), "QKV-CBVNEW", "", 0, "", "", false, true) !=
            0 ||
        VelmoraLive_SyncAllLibraries(nullptr) != 0)
      return state.SkipWithError("synchronisation failed");
    VelmoraLive_End();
    state.PauseTiming();
    books = store->AllBooks().size();
    qxos::RemoveTree(f.root + "/cms" + std::to_string(run - 1));
    state.ResumeTiming();
  }
  if (books != kLibraries) state.SkipWithError("not every library became a book");
}
BENCHMARK(BM_SyncAllLibraries)->Unit(benchmark::kMillisecond)->Iterations(3);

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

bool FetchAndUnpack(const Fixture& f, int library, std::string& text) {
  CURL* c = curl_easy_init();
  std::string body;
  const std::string url = f.server.baseUrl() + "/files/lib" + std::to_string(library) + ".cxf.gz";
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CAINFO, f.server.caFile().c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  const CURLcode rc = curl_easy_perform(c);
  curl_easy_cleanup(c);
  return rc == CURLE_OK && Gunzip(body, text);
}

void BM_CurlDownloadAndUnpackFloor(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) return state.SkipWithError("no loopback service");
  std::size_t unpacked = 0;
  for (auto _ : state) {
    for (int i = 0; i < kLibraries; ++i) {
      std::string text;
      if (!FetchAndUnpack(f, i, text)) return state.SkipWithError("download failed");
      unpacked = text.size();
      benchmark::DoNotOptimize(text);
    }
  }
  state.counters["unpacked_bytes_per_library"] = double(unpacked);
}
BENCHMARK(BM_CurlDownloadAndUnpackFloor)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
