// 100 000 look-ups of book colours by name in a colour database of 20 books of 1 000 inks:
// through the kernel's ink-book suite (the search order of the host's book-colour road), and
// the same search straight through the colour-management API (the two preferred books, the
// database's own name resolution, then every book in the suite's order). The ratio of the two
// is the suite's cost; the goal is within 1.5x.
#include <benchmark/benchmark.h>

#include "bench_scratch.h"
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "VornInkBookSuite.h"
#include "idb_ink.h"
#include "qxhost/host.h"
#include "tcms_base.h"
#include "tidb_base.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"

namespace fs = std::filesystem;

namespace {

constexpr int kBooks = 20, kPages = 10, kColumns = 10, kRows = 10;  // 1 000 inks a book
constexpr int kLookups = 100000;

std::string BookName(int b) {
  char n[32];
  std::snprintf(n, sizeof n, "Bench Book %02d", b);
  return n;
}
std::string InkName(int b, int i) {
  char n[48];
  std::snprintf(n, sizeof n, "Bench %02d-%04d", b, i);
  return n;
}

struct Database {
  std::string root;
  std::vector<std::string> names;  // the names looked up, in a fixed random order
  std::vector<std::string> books;  // the books in the suite's search order
  bool ready = false;
  std::string why = "the colour database could not be made";  // what failed when not ready
};

// Makes the colour database below a fresh common-documents folder, then starts the suite's
// host side as the kernel plug-in runs it.
Database& Db() {
  static Database db = [] {
    Database d;
    fs::create_directories(QX_BenchScratch());
    std::string t = std::string(QX_BenchScratch()) + "/inkbookXXXXXX";
    const std::string folder = ::mkdtemp(t.data());
    ::setenv("QX_COMMON_DOCUMENTS", folder.c_str(), 1);
    d.root = folder + "/VelmoraLIVE/qx_data_cms_tarvel_v010";
    fs::create_directories(fs::path(d.root).parent_path());
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", d.root, fs::copy_options::recursive);
    fs::create_directories(d.root + "/w/idb");
    if (TCMS_InitCMSRootDirSpec(d.root.c_str()) != 0) {
      d.why = "no colour database in " + d.root;
      return d;
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> a(-60, 60), l(20, 90);
    for (int b = 0; b < kBooks; ++b) {
      const std::string book = BookName(b);
      // Option 2: kept in an "sc_" position file, the kind the suite lists (that of the
      // cloud libraries' books).
      if (TIDB_CreateBookEx(book.c_str(), nullptr, kPages, kColumns, kRows, 2) != 0) {
        d.why = "the book \"" + book + "\" could not be created";
        return d;
      }
      int i = 0;
      for (int p = 0; p < kPages; ++p)
        for (int c = 0; c < kColumns; ++c)
          for (int r = 0; r < kRows; ++r, ++i) {
            const double lab[3] = {l(rng), a(rng), a(rng)};
            const std::string name = InkName(b, i);
            TInk* ink = TInk_NewFromProcData("lab", lab, 0, name.c_str(), nullptr);
            if (!ink) {
              d.why = "the ink \"" + name + "\" could not be made";
              return d;
            }
            TIDB_PutInkAtPosition(book.c_str(), p, c, r, ink, nullptr, false);
            TCMS_ObjDelete(ink);
          }
      if (TIDB_FlushBook(book.c_str()) != 0) {
        d.why = "the book \"" + book + "\" could not be written";
        return d;
      }
    }
    while (TCMS_IsInitialized()) TCMS_Exit();

    qxhost::Host& host = qxhost::Host::instance();
    host.configure(qxhost::HostSettings{});
    ZRW_AISuiteManager& m = ZRW_AISuiteManager::Instance();
    m.SetBasicSuite(host.basicSuite());
    for (const char* name : {kAIDocumentSuite, kAIDictionarySuite, kAIEntrySuite, kAIArraySuite, kAIUserSuite,
                             kAINotifierSuite, kAIColorConversionSuite, kAISwatchListSuite, kAICustomColorSuite})
      m.Require(name);
    m.AcquireAll();
    host.openDocument(host.newDocument(612, 792, kDocCMYKColor));
    VornInkBookSuiteImpl::Create(nullptr);
    const VornInkBookSuite& s = VornInkBookSuite_Procedures();
    for (ASInt32 i = 0; i < s.CountBooks(); ++i) d.books.push_back(s.GetBookName(i));

    // Nine of ten names are in some book, evenly over the books; one of ten is in none.
    std::uniform_int_distribution<int> book(0, kBooks - 1), ink(0, kPages * kColumns * kRows - 1), miss(0, 9);
    for (int n = 0; n < 4096; ++n)
      d.names.push_back(miss(rng) == 0 ? "Unknown " + std::to_string(n) : InkName(book(rng), ink(rng)));
    d.ready = TCMS_IsInitialized() && d.books.size() >= size_t(kBooks);
    if (!TCMS_IsInitialized())
      d.why = "the suite's start did not open the colour database";
    else if (!d.ready)
      d.why = "the suite lists " + std::to_string(d.books.size()) + " books, not the " + std::to_string(kBooks) +
              " written";
    return d;
  }();
  return db;
}

bool HasInk(const char* book, const char* name) {
  int32_t p, c, r;
  return TIDB_GetInkPosition(book, &p, &c, &r, name) == 0;  // -1 also for a missing book
}

// The suite's search, straight through the colour-management API.
bool ApiLookup(const Database& d, const char* name, char* book, char* ink) {
  for (const char* preferred : {"RidedezAdizaz", "designer"})
    if (HasInk(preferred, name)) {
      std::snprintf(book, 256, "%s", preferred);
      return true;
    }
  book[0] = ink[0] = '\0';
  TIDB_FindInkByName(name, nullptr, book, ink);
  if (book[0]) return true;
  for (const std::string& b : d.books)
    if (HasInk(b.c_str(), name)) {
      std::snprintf(book, 256, "%s", b.c_str());
      return true;
    }
  return false;
}

void BM_InkBookSuiteFindBookOfColor(benchmark::State& state) {
  Database& d = Db();
  if (!d.ready) {
    state.SkipWithError(d.why.c_str());
    return;
  }
  const VornInkBookSuite& s = VornInkBookSuite_Procedures();
  size_t i = 0, found = 0;
  for (auto _ : state) {
    char book[256], ink[256];
    s.FindBookOfColor(d.names[i++ & 4095].c_str(), book, ink);
    found += book[0] != '\0';
    benchmark::DoNotOptimize(book[0]);
  }
  state.counters["found"] = double(found) / double(i);
}
BENCHMARK(BM_InkBookSuiteFindBookOfColor)->Iterations(kLookups);

void BM_ColourManagementApiFindInk(benchmark::State& state) {
  Database& d = Db();
  if (!d.ready) {
    state.SkipWithError(d.why.c_str());
    return;
  }
  size_t i = 0, found = 0;
  for (auto _ : state) {
    char book[256], ink[256];
    found += ApiLookup(d, d.names[i++ & 4095].c_str(), book, ink);
    benchmark::DoNotOptimize(book[0]);
  }
  state.counters["found"] = double(found) / double(i);
}
BENCHMARK(BM_ColourManagementApiFindInk)->Iterations(kLookups);

}  // namespace
