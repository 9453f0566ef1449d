// A classic colour group of 10 000 colours (general file and one process file): opened,
// changed in one value of each file and written back through the colour database, side by
// side with copying the same bytes (read whole, written to a temporary file and renamed).
#include "cdbi.h"
#include "tlibrary.h"
#include "tprocfac.h"

#include <reuse/rdb.h>
#include <reuse/reuse_error.h>

#include <benchmark/benchmark.h>

#include "bench_scratch.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kColours = 10'000;

// A private copy of the test data with a generated group in it. The constructor writes the
// configuration and group files before it opens the library, and the destructor deletes the whole
// temporary folder.
struct Tree {
  std::string root;
  std::string folder;  // database folder in the writable tree
  std::shared_ptr<TCMSLibrary> facade;
  TLibraryRef library;

  Tree() {
    std::string tmpl = QX_BenchScratch() + "/qxcms_classic_benchXXXXXX";
    root = std::string(mkdtemp(tmpl.data())) + "/cms";
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
    // Appended, so the sections copied from the test data stay. The temporary stream closes at the
    // end of the statement, which puts the text on disk before the library is opened.
    std::ofstream(root + "/w/cmn/qxcms_proc.res", std::ios::app)
        << "[cmyk]\ntype=print\nnrinks=4\nkink=3\nwenc=0\nbenc=100\ncdb_supp=1\n";
    folder = root + "/w/bench";
    fs::create_directories(folder);
    // Colours are laid out 25 to a 5 by 5 block, and the division rounds up: 10,000 colours give
    // 400 blocks, matching i / 25 running from 0 to 399 below.
    std::ofstream(folder + "/cdb_group.res")
        << "[_internal_]\n[gr_global]\ndate=now\nnrog=1\nmtnr=101\n"
        << "[gr_big]\nuwp=0\nwp=0\nnroc=" << kColours << "\nnrop=" << (kColours + 24) / 25
        << "\nn2groc=0\nabbr=0\npsx=1\npsy=1\nmncx=5\nmncy=5\n"
           "type_nr=101\nsupproc=cmyk\n";
    // Both streams close when the constructor returns, so the two files are complete only from
    // then on.
    std::ofstream gen(folder + "/cdb_big_gen.res"), cmyk(folder + "/cdb_big_cmyk.res");
    gen << "[_internal_]\n[global]\ndate=now\n";
    cmyk << "[_internal_]\n[global]\ndate=now\n";
    for (int i = 0; i < kColours; ++i) {
      // Colour 138 has slot 13, so its line ends in row 2, column 3, block 5.
      const int slot = i % 25;
      gen << "[Colour%20" << i << "]\ncepm=cmyk 1 " << i << " " << slot / 5 << " " << slot % 5 << " " << i / 25 << "\n";
      // Each value stays within 0 to 99 and the set repeats every 100 colours; colour 138 gets 38,
      // 66, 94 and 14.
      cmyk << "[Colour%20" << i << "]\nv= " << i % 100 << ".000 " << (i * 7) % 100 << ".000 " << (i * 13) % 100
           << ".000 " << (i * 3) % 100 << ".000 \n";
    }
    int32_t status = 0;
    facade = TLibraryFactory::Instance().Open(root, "", &status, false, true);
    library = facade ? facade->GetLibrary() : nullptr;
  }
  ~Tree() {
    // Members are destroyed only after this body, so both references are dropped by hand, library
    // first, before the files beneath them are removed.
    library.reset();
    facade.reset();
    fs::remove_all(fs::path(root).parent_path());
  }
};

// Built on the first call, ahead of the timed loop, and shared by both benchmarks.
Tree& tree() {
  static Tree t;
  return t;
}

void BM_ClassicGroupLoadAndFlush(benchmark::State& state) {
  Tree& t = tree();
  reuse_set_error_mode(REUSE_ERRMODE_KEEP_LAST);
  int n = 0;
  for (auto _ : state) {
    CDB_DATA* cdb = cdb_data_new(t.library, "bench");
    if (!cdb || cdb_open_write(cdb) != 1) {
      state.SkipWithError("cannot open the colour database");
      break;
    }
    CDB_OPEN_FILE* gen = cdbi_open_gen_file(cdb, "big");
    CDB_OPEN_FILE* cmyk = cdbi_open_file(cdb, "big", "cmyk", 0);
    // Failure shows as null or as the CDBI_FILE_MISSING marker; both must be ruled out before rdb
    // is read through the pointers.
    if (!gen || gen == CDBI_FILE_MISSING || !cmyk || cmyk == CDBI_FILE_MISSING) {
      state.SkipWithError("cannot open the group");
      break;
    }
    // One change in each file, so that closing writes both whole.
    const std::string date = "run " + std::to_string(++n);
    rdb_set_value(gen->rdb, "global", "date", date.c_str());
    rdb_set_value(cmyk->rdb, "global", "date", date.c_str());
    if (cdbi_close(cdb) != 0) state.SkipWithError("cannot write the group");
    cdb_data_release(cdb);
  }
  state.SetItemsProcessed(state.iterations() * kColours);
}
BENCHMARK(BM_ClassicGroupLoadAndFlush)->Unit(benchmark::kMillisecond);

void BM_CopyTheSameBytes(benchmark::State& state) {
  Tree& t = tree();
  for (auto _ : state) {
    for (const char* name : {"/cdb_group.res", "/cdb_big_gen.res", "/cdb_big_cmyk.res"}) {
      const std::string path = t.folder + name;
      std::ifstream in(path, std::ios::binary);
      // The extra parentheses round the first argument keep this from being parsed as a function
      // declaration.
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      benchmark::DoNotOptimize(bytes.data());
      const std::string tmp = path + ".tmp";
      {
        // The inner block closes the stream, so all bytes are written out before the rename.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
      }
      fs::rename(tmp, path);
    }
  }
  // Counted in colours, not bytes, so the rate compares directly with the load and flush row.
  state.SetItemsProcessed(state.iterations() * kColours);
}
BENCHMARK(BM_CopyTheSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
