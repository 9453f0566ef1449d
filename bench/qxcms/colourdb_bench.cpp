// Colour-name lookup in an ink book: 100 000 names looked up in a book of 10 000 inks through
// the ink database (book, then its group by name, without letter case), beside a
// std::unordered_map over the same names as the peer.
#include "tidb.h"
#include "tlibrary.h"

#include <benchmark/benchmark.h>

#include "bench_scratch.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kInks = 10000;
constexpr int kLookups = 100000;

struct Book {
  std::string root;
  TLibraryRef lib;
  std::unique_ptr<TIdb> db;
  std::vector<std::string> names;    // the book's inks
  std::vector<std::string> queries;  // the names looked up, in random order
  std::unordered_map<std::string, TObj*> peer;

  Book() {
    std::string tmpl = QX_BenchScratch() + "/qxcms_bench_XXXXXX";
    root = mkdtemp(tmpl.data());
    for (const char* sub : {"r/idb", "w/idb"}) std::filesystem::create_directories(root + "/" + sub);
    lib = TLibrary::Create(root, "");
    db = std::make_unique<TIdb>(lib.get());
    db->CreateBook("Bench", nullptr, kInks / 100, 10, 10, 0);
    int32_t page = 0, column = 0, row = 0;
    for (int i = 0; i < kInks; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "QX %05d Coated", i);
      names.emplace_back(name);
      const TInkColor c{"lab", {50.0 + i % 40, double(i % 100) - 50, double(i % 70) - 35}};
      TInk ink(lib.get(), c);
      db->AddObjectToBook("Bench", page, column, row, &ink, name, false);
      if (++row == 10) {
        row = 0;
        if (++column == 10) {
          column = 0;
          ++page;
        }
      }
    }
    for (const std::string& n : names) {
      TObj* o = nullptr;
      db->GetObjectFromBook("Bench", n.c_str(), &o);
      peer.emplace(n, o);
    }
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, kInks - 1);
    for (int i = 0; i < kLookups; ++i) queries.push_back(names[size_t(pick(rng))]);
  }
  ~Book() {
    db.reset();
    lib.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

Book& book() {
  static Book b;
  return b;
}

void BM_InkBookLookup(benchmark::State& state) {
  Book& b = book();
  for (auto _ : state) {
    size_t found = 0;
    for (const std::string& q : b.queries) {
      TObj* o = nullptr;
      b.db->GetObjectFromBook("Bench", q.c_str(), &o);
      found += o != nullptr;
    }
    if (found != b.queries.size()) state.SkipWithError("a name was not found");
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kLookups);
}
BENCHMARK(BM_InkBookLookup)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapLookup(benchmark::State& state) {
  Book& b = book();
  for (auto _ : state) {
    size_t found = 0;
    for (const std::string& q : b.queries) {
      auto it = b.peer.find(q);
      found += it != b.peer.end() && it->second;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kLookups);
}
BENCHMARK(BM_UnorderedMapLookup)->Unit(benchmark::kMillisecond);

}  // namespace
