// The reading of a CxF3 library of spot inks as the cloud service delivers it, 1000 inks
// with five tints each:
//  - BM_ReadDocumentFast: the single-pass reader (ZRCXF_ReadDocumentFast), spectra resampled;
//  - BM_ReadDocumentFastNonAscii: the same on a library whose ink names go beyond ASCII;
//  - BM_ReadDocumentElementClasses: the element classes reading the same text and the
//    document taken from them (ZRCXF_DocumentFromBinding), the reader the import falls back to.
#include <benchmark/benchmark.h>

#include <string>

#include "ZRCxF_Document.h"
#include "cxf3_core.h"
#include "sample_library.h"

namespace {

const std::string& Library() {
  static const std::string text = qxtest::MakeSampleLibraryText("Library 0", 1000, 1, 0u);
  return text;
}

// The same with ink names beyond ASCII.
const std::string& NonAsciiLibrary() {
  static const std::string text = qxtest::MakeSampleLibraryText("Biblioth\xC3\xA8que \xE2\x82\xAC", 1000, 1, 0u);
  return text;
}

void ReadFast(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    ZRCXF_Document doc;
    if (!ZRCXF_ReadDocumentFast(text, doc)) state.SkipWithError("not taken by the single-pass reader");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
void BM_ReadDocumentFast(benchmark::State& state) { ReadFast(state, Library()); }
BENCHMARK(BM_ReadDocumentFast)->Unit(benchmark::kMillisecond);
void BM_ReadDocumentFastNonAscii(benchmark::State& state) { ReadFast(state, NonAsciiLibrary()); }
BENCHMARK(BM_ReadDocumentFastNonAscii)->Unit(benchmark::kMillisecond);

void BM_ReadDocumentElementClasses(benchmark::State& state) {
  const std::string& text = Library();
  for (auto _ : state) {
    lmx::elmx_error code = -1;
    cc::CxF root(cc::CxF::ConstructFromString, text, &code);
    if (code != 0) state.SkipWithError("read failed");
    ZRCXF_Document doc = ZRCXF_DocumentFromBinding(root);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadDocumentElementClasses)->Unit(benchmark::kMillisecond);

}  // namespace
