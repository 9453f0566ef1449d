// Font look-ups by name over the system fonts: fontdb_findFontPS and fontdb_findFontStd for
// every Type 1 font of the system mirror, beside fontconfig's FcFontMatch for the same
// PostScript names; and fontdb_init with its first look-up beside FcInitLoadConfigAndFonts
// with its first match. The mirror and fontconfig's caches are warm (made once before), so the
// figures compare start-up and look-up, not scanning. The figure is a ratio.
#include <fontconfig/fontconfig.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fontdb/FontDirDatabase.h"
#include "fontdb/FontMapping.h"
#include "fontdb/fontdb.h"

namespace {

struct Setup {
  std::vector<std::string> names;  // PostScript names of the Type 1 fonts
  std::vector<std::string> specs;  // their specifications (of copies in a job's folder)
  std::string job;
  Setup() {
    const std::string root = std::filesystem::temp_directory_path().string() + "/qx_bench_fontdb";
    std::filesystem::create_directories(root + "/job");
    std::filesystem::create_directories(root + "/central");
    ::setenv("TEMP", root.c_str(), 1);
    ::unsetenv("QX_TMP");
    ::setenv("QX_DATA_FONTS", (root + "/central").c_str(), 1);
    job = root + "/job/";
    fontdb_setSystemFonts(1);
    fontdb_init();
    FontDirDatabase* mirror = fontdb_database()->GetDirectory(3, nullptr, nullptr, false);
    if (mirror)
      for (FontEntry* e : mirror->entries)
        if (e->typeCode == kFontTypeType1 && e->active) names.push_back(e->postScriptName);
    // Specifications name a job's folder: the fonts are copied next to the job once.
    for (const std::string& n : names) {
      const int32_t nr = fontdb_findFontPS(n.c_str(), nullptr, 0);
      char spec[FONTDB_SPEC_SIZE];
      if (nr > 0 && fontdb_getFontSpec(nr, job.c_str(), 1, spec) > 0) specs.push_back(spec);
    }
    fontdb_flush(1, job.c_str());
    fontdb_exit();
    fontdb_init();  // kept open for the look-up benchmarks
    FcInit();
  }
};

Setup& TheSetup() {
  static Setup s;
  return s;
}

void BM_FindFontPS(benchmark::State& state) {
  Setup& s = TheSetup();
  fontdb_database()->GetDirectory(3, nullptr, nullptr, false);
  size_t found = 0;
  for (auto _ : state)
    for (const std::string& n : s.names) found += fontdb_findFontPS(n.c_str(), nullptr, 0) > 0;
  state.counters["fonts"] = double(s.names.size());
  state.SetItemsProcessed(int64_t(state.iterations() * s.names.size()));
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_FindFontPS)->Unit(benchmark::kMicrosecond);

void BM_FindFontStd(benchmark::State& state) {
  Setup& s = TheSetup();
  size_t found = 0;
  for (auto _ : state)
    for (const std::string& spec : s.specs) found += fontdb_findFontStd(spec.c_str(), s.job.c_str(), nullptr) > 0;
  state.counters["fonts"] = double(s.specs.size());
  state.SetItemsProcessed(int64_t(state.iterations() * s.specs.size()));
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_FindFontStd)->Unit(benchmark::kMicrosecond);

void BM_FcFontMatch(benchmark::State& state) {
  Setup& s = TheSetup();
  size_t found = 0;
  for (auto _ : state)
    for (const std::string& n : s.names) {
      FcPattern* p = FcPatternCreate();
      FcPatternAddString(p, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(n.c_str()));
      FcConfigSubstitute(nullptr, p, FcMatchPattern);
      FcDefaultSubstitute(p);
      FcResult r;
      FcPattern* m = FcFontMatch(nullptr, p, &r);
      found += m != nullptr;
      if (m) FcPatternDestroy(m);
      FcPatternDestroy(p);
    }
  state.SetItemsProcessed(int64_t(state.iterations() * s.names.size()));
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_FcFontMatch)->Unit(benchmark::kMicrosecond);

void BM_InitAndFirstLookup(benchmark::State& state) {
  Setup& s = TheSetup();
  fontdb_exit();
  const char* name = s.names.empty() ? "NimbusSans-Regular" : s.names.front().c_str();
  for (auto _ : state) {
    fontdb_init();
    benchmark::DoNotOptimize(fontdb_findFontPS(name, nullptr, 0));
    fontdb_exit();
  }
  fontdb_init();
}
BENCHMARK(BM_InitAndFirstLookup)->Unit(benchmark::kMillisecond);

void BM_FcInitAndFirstMatch(benchmark::State& state) {
  Setup& s = TheSetup();
  const char* name = s.names.empty() ? "NimbusSans-Regular" : s.names.front().c_str();
  for (auto _ : state) {
    FcConfig* config = FcInitLoadConfigAndFonts();
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(name));
    FcConfigSubstitute(config, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult r;
    FcPattern* m = FcFontMatch(config, p, &r);
    if (m) FcPatternDestroy(m);
    FcPatternDestroy(p);
    FcConfigDestroy(config);
  }
}
BENCHMARK(BM_FcInitAndFirstMatch)->Unit(benchmark::kMillisecond);

}  // namespace
